// The key frames of codings whose every picture the media graph reads while indexing a clip to
// know where a decoder may start: Motion JPEG (each picture its own random-access point, its
// markers read), (see iemediavpx.h) VP8 and VP9, whose frame headers say which frames are key
// frames, (see iemediaprores.h) ProRes, each picture its own random-access point, its headers
// read and the codes of a slice of each picture walked (luma and chroma: a slice's alpha, where
// it has one, its decoder writes whole from the packet's bytes unless its data is empty), (see
// iemediadv.h) DV, each picture its own random-access point, the fields naming its system read,
// (see iemedialossless.h) HuffYUV, PNG and UT Video, each picture its own random-access point
// where its size (and tables), its chunks and their CRCs or its planes and the codes of its
// slices say its decoder decodes it from its own bytes, and FFV1 with slice CRCs, whose first coded bit tells
// its key frames, or of its first two versions, whose key frames' headers its decoder takes, (see iemediah263.h) H.263, its version 2, Flash Video's, the second MPEG-4
// variant and Windows Media Video 7 and 8, whose picture headers say which pictures are intra
// (the third MPEG-4 variant's say only which are suspects: its first packet is its one key
// frame), (see iemediaraw.h) uncompressed video, each packet its own key frame where it is of the
// clip's frame size, (see iemediaqtrle.h) QuickTime RLE, whose packets that write every pixel are
// key frames, (see iemediacinepak.h) Cinepak and MS Video 1, whose packets' blocks are walked: a
// key frame where every block is coded from the packet's own bytes, (see iemediatheora.h)
// Theora, whose frame headers say which frames are intra, the structure before their coefficients
// walked, (see iemediasvq1.h) Sorenson Video 1, whose picture headers say which pictures are
// intra, the codes of all their blocks walked, and (see iemediaj2k.h) JPEG 2000, each picture its
// own random-access point, its main header, tile-parts and the headers of the packets within its
// tiles read (the code-blocks' data lengths within each tile). Other intra-only codings are not
// read so: FFV1 of its third version without slice CRCs; and DNxHD, whose decoder refuses a packet for damage in the
// coded data of any of its rows, which no header shows (the frames after it one on: a decoder
// started at a far frame's own packet cannot know how many were refused before it). Internal to
// the media graph (its reader and index).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace iemedia {

// The bits of a packet, most significant first (the Theora and Sorenson Video 1 readers'); zeros
// past its end, and Over once one is taken.
struct TPeekBits {
  const uint8_t* Data;
  size_t Size;    // bytes
  size_t At = 0;  // the next bit
  bool Over = false;
  uint64_t Cache = 0;           // the 64 bits from the byte at CacheAt
  size_t CacheAt = SIZE_MAX;    // in bits, a byte's first
  // The 32 bits from the next (zeros past the end).
  uint32_t Peek() {
    if (At < CacheAt || At - CacheAt > 32) {
      CacheAt = At & ~size_t(7);
      const size_t byte = At >> 3;
      Cache = 0;
      for (size_t k = 0; k < 8; ++k) Cache = (Cache << 8) | (byte + k < Size ? Data[byte + k] : 0u);
    }
    return static_cast<uint32_t>((Cache << (At - CacheAt)) >> 32);
  }
  void Skip(int N) {
    At += size_t(N);
    Over = Over || At > Size * 8;
  }
  uint32_t Get(int N) {
    if (N == 0) return 0;
    const uint32_t v = Peek() >> (32 - N);
    Skip(N);
    return v;
  }
  uint32_t Bit() { return Get(1); }
};

// Where the pictures of a run from a key frame are looked at for rows their decoder left undecoded
// without a word (see TKeyHeaders::MarksPictures): none; the last macroblock of each row of
// macroblocks of the luma (a decoder that writes macroblocks row by row and may stop in any row);
// the end of the last line of every plane (one that writes each plane's lines in turn, the planes
// one after another or their lines side by side, and stops only between two lines).
enum class TPictureMarks { None, RowEnds, LastLines };

// What a packet's headers say of it.
struct TKeyPicture {
  // Its structure reads whole; else it is a suspect (its picture may not decode, or decode to
  // another count of frames than the packet's one).
  bool Whole = true;
  // A decoder started at it gives the pictures a reading from the first packet gives from there.
  bool Key = false;
  bool Shown = true;  // it shows a frame (not a hidden one)
  // A decoder started at the last key frame before it shows its frame; false where it shows
  // nothing for it (a picture that needs one from before that key frame, which a reading from the
  // first packet has): its frame is sought from an earlier key frame.
  bool KeyBeforeShows = true;
};

// The markers of a JPEG picture (a Motion JPEG packet), read without decoding its scans: SOI
// first, each marker segment's length within the packet, one frame header (SOF), the scans and
// their entropy-coded data up to EOI, a restart interval's length, and none of JPEG-LS's markers
// (which its decoder reads, and refuses the picture for, in any picture). Width and Height are the frame header's; Tables whether it
// defines every quantisation table its components use (the decoder keeps the tables of the
// pictures before otherwise), Huffman whether it defines Huffman tables; Fields whether another
// picture follows its EOI (an interlaced clip's second field); Coding the frame header's marker
// (0xC0 baseline ... 0xC3 lossless, 0 none).
struct TJpegMarkers {
  bool Whole = false;
  bool Tables = false, Huffman = false, Fields = false;
  int Coding = 0;
  int Width = 0, Height = 0;
};
TJpegMarkers JpegMarkers(const uint8_t* Data, size_t Size);
// Whether the baseline scans of a JPEG picture that defines its Huffman tables decode: every
// block's codes are in its tables and its coefficients within the block, up to the units its
// frame header counts (restart markers where its interval says). True for a picture it does not
// walk (progressive, lossless, arithmetic coding, the decoder's own tables).
bool JpegScansDecode(const uint8_t* Data, size_t Size);

// The codings whose key frames TKeyHeaders reads.
enum class TKeyCoding {
  Jpeg, Vp8, Vp9, ProRes, Dv, Huffyuv, Ffv1, Png, UtVideo,
  H263, Flv, Msmpeg4v2,  // (see iemediah263.h) H.263 and version 2, Flash Video's, the MPEG-4 variants
  Msmpeg4v3,             // (its first packet its one key frame)
  Wmv1, Wmv2,            // Windows Media Video 7 and 8
  Raw,                   // (see iemediaraw.h) uncompressed video
  Qtrle,                 // (see iemediaqtrle.h) QuickTime RLE
  Cinepak, MsVideo1, MsVideo1Pal8,  // (see iemediacinepak.h) Cinepak, MS Video 1 15-bit and 8-bit
  Theora,                // (see iemediatheora.h)
  Svq1,                  // (see iemediasvq1.h) Sorenson Video 1
  Jpeg2000               // (see iemediaj2k.h)
};

// The readers of a stream's pictures for its key frames.
class TKeyHeaders {
public:
  // The reader for a stream of FFmpeg's codec Codec (an AVCodecID) whose pictures are Width x
  // Height (as its parameters say), whose extra data is Extra (ExtraSize bytes), whose pictures
  // are in Format (an AVPixelFormat, -1 unknown: uncompressed video's) and whose coded pixels are
  // Depth bits (QuickTime RLE's; 0 unknown); nil for a coding none reads.
  static std::unique_ptr<TKeyHeaders> For(int Codec, int Width, int Height, const uint8_t* Extra = nullptr, size_t ExtraSize = 0,
                                          int Format = -1, int Depth = 0);
  // The reader of Coding (Width x Height: a Motion JPEG, VP8, HuffYUV, PNG or UT Video clip's
  // pictures; Raw: 24-bit raw video's; Qtrle: 24-bit QuickTime RLE's; Extra and ExtraSize its
  // extra data, Theora's headers, Windows Media Video 8's flags; Format its pixel format: UT
  // Video's); nil where such a stream is not read (see iemedialossless.h, iemediah263.h,
  // iemediatheora.h).
  static std::unique_ptr<TKeyHeaders> Make(TKeyCoding Coding, int Width, int Height, const uint8_t* Extra = nullptr,
                                           size_t ExtraSize = 0, int Format = -1);
  virtual ~TKeyHeaders() = default;
  // Reads the next packet in decode order, ContainerKey as its container marks it.
  virtual TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) = 0;
  // Whether the packets read so far were read (the first one was a key frame as this reader knows
  // them): a clip whose first packet is not takes its key frames and damage as before.
  bool Any() const { return FRead && !FGaveUp; }
  // A seek's decoder is made anew rather than flushed: the coding's decoder keeps what pictures
  // before gave it (Motion JPEG's tables) through a flush.
  virtual bool FreshDecoder() const { return false; }
  // Whether the coding's decoder guesses from the pictures it decoded (a score it keeps) whether
  // the encoder padded each picture's data, and takes junk after a damaged picture's data for
  // padding without a word once it guessed so: a decoder started at a key frame, which guesses
  // anew, is made without the guess (it then says so of all such junk, more often than a reading
  // from the first packet does, which only sends a seek there). With FreshDecoder.
  virtual bool GuessesPadding() const { return false; }
  // Whether the packet's picture decodes whole as far as its reader can tell; false where its
  // decoder would meet damage it passes over without a word (a Motion JPEG scan whose codes do
  // not decode: the decoder leaves the rest of the picture as the memory it reuses held, which
  // only a reading from the first packet gives as ffmpeg does). Asked of each packet a decoder
  // started at a key frame is sent.
  virtual bool DecodesWhole(const uint8_t*, size_t) const { return true; }
  // Whether and how a run from a key frame looks at each picture for rows its decoder left
  // undecoded without a word (VP8's, whose bool-coded data ran out; FFV1's without slice CRCs,
  // whose coder ran past its packet): the pictures of such a run are filled with a pattern before
  // it decodes into them, and one that still holds it where it looks met damage (see
  // iemedia::TPicturePool::Unwritten).
  virtual TPictureMarks MarksPictures() const { return TPictureMarks::None; }

protected:
  bool FRead = false;    // a packet was read
  bool FGaveUp = false;  // the first packet was not a key frame: nothing is read
};

}  // namespace iemedia
