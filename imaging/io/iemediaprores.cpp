// The key frames of ProRes streams as the media graph reads them while indexing (see
// iemediaprores.h). A packet is one frame: its size and tag, a frame header (its dimensions, the
// interlace mode, the quantisation matrices it carries), then one picture, or two (the fields of an
// interlaced frame), each a picture header, a table of its slices' sizes and the slices, each a
// header (its quantiser and the sizes of its planes' data) and the coefficients' codes of its
// luma and chroma blocks, then, in a frame with alpha, its alpha's codes (not walked: see
// ProResSliceReads). The decoder refuses a frame whose headers or slice tables do not read,
// or a picture none of whose slices decodes: so a packet is whole here only where all of those
// read and each picture has a slice whose codes walk clean, more strictly than the decoder reads
// them. A slice that fails alone is left as other memory and the frame reported damaged, which
// sends a seek to the reading from the first packet (see TIEMediaGraph::DecodeAgain).
#include "imaging/io/iemediaprores.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using iemedia::TKeyHeaders;
using iemedia::TKeyPicture;
using iemedia::TProResFrame;

uint32_t ProResBe16(const uint8_t* P) { return (uint32_t(P[0]) << 8) | P[1]; }
uint32_t ProResBe32(const uint8_t* P) { return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3]; }

// The bits of a plane's data, most significant first; zeros past its end.
struct TProResBits {
  const uint8_t* Data;
  size_t Bits;    // the data's bits
  size_t At = 0;  // the next bit
  // The 32 bits from the next (zeros past the end).
  uint32_t Peek() const {
    const size_t byte = At >> 3, bytes = Bits >> 3;
    uint64_t v = 0;
    if (byte + 8 <= bytes) {
      std::memcpy(&v, Data + byte, 8);
      if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    } else {
      for (size_t k = 0; k < 8; ++k) v = (v << 8) | (byte + k < bytes ? Data[byte + k] : 0u);
    }
    return static_cast<uint32_t>((v << (At & 7)) >> 32);
  }
  // A codeword of Codebook (its Rice order in the top three bits, its exponential-Golomb order in
  // the next three, the count of Rice prefixes before the switch in the lowest two): a prefix of
  // zeros ended by a one, up to the switch a Rice code, past it an exponential-Golomb code. False
  // for one longer than the decoder reads (31 bits).
  bool Code(uint8_t Codebook, unsigned& Value) {
    const unsigned switchBits = Codebook & 3u, rice = Codebook >> 5, exp = (Codebook >> 2) & 7u;
    const uint32_t buf = Peek();
    const unsigned q = buf == 0 ? 31 : unsigned(std::countl_zero(buf));
    if (q > switchBits) {
      const unsigned bits = exp - switchBits + (q << 1);
      if (bits > 31) return false;
      Value = (buf >> (32 - bits)) - (1u << exp) + ((switchBits + 1) << rice);
      At += bits;
    } else if (rice) {
      Value = (q << rice) + ((buf << (q + 1)) >> (32 - rice));
      At += q + 1 + rice;
    } else {
      Value = q;
      At += q + 1;
    }
    return true;
  }
  bool Over() const { return At > Bits; }
};

// The codebooks of the DC coefficients after the first (by the size of the difference before)
// and of the AC coefficients' runs and levels (by the run and the level before).
constexpr uint8_t kProResDcCodebook[7] = {0x04, 0x28, 0x28, 0x4D, 0x4D, 0x70, 0x70};
constexpr uint8_t kProResRunCodebook[16] = {0x06, 0x06, 0x05, 0x05, 0x04, 0x29, 0x29, 0x29,
                                            0x29, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x4C};
constexpr uint8_t kProResLevelCodebook[10] = {0x04, 0x0A, 0x05, 0x06, 0x04, 0x28, 0x28, 0x28, 0x28, 0x4C};

// Whether the codes of a plane's Blocks blocks (a power of two) walk clean through its Size bytes:
// the DC coefficients (the first of its own codebook, the others as differences), then the AC
// coefficients as runs and levels over the blocks interleaved by position, every code within the
// data, no run past the last position, and nothing but zero bits after the last code (fewer than
// 32: the decoder reads more as another code, which it refuses).
bool ProResPlaneWalks(const uint8_t* Data, size_t Size, unsigned Blocks) {
  TProResBits bits{Data, Size * 8};
  unsigned code = 0;
  if (!bits.Code(0xB8, code)) return false;
  code = 5;
  for (unsigned b = 1; b < Blocks; ++b)
    if (!bits.Code(kProResDcCodebook[code < 6 ? code : 6], code)) return false;
  if (bits.Over()) return false;
  const size_t last = size_t(64) * Blocks;
  size_t position = Blocks - 1;
  unsigned run = 4, level = 2;
  for (;;) {
    const size_t left = bits.Bits - bits.At;
    if (left == 0 || (left < 32 && (bits.Peek() >> (32 - left)) == 0)) return true;
    if (!bits.Code(kProResRunCodebook[run < 15 ? run : 15], run)) return false;
    position += run + 1;
    if (position >= last) return false;
    if (!bits.Code(kProResLevelCodebook[level < 9 ? level : 9], level)) return false;
    ++level;
    ++bits.At;  // the sign
    if (bits.Over()) return false;
  }
}

// A slice of a picture: its data and its macroblocks.
struct TProResSlice {
  const uint8_t* Data;
  size_t Size;
  unsigned Macroblocks;
};

// Whether a slice's header reads (its size, a quantiser, each plane's data nonempty and within the
// slice: a slice without chroma data leaves its chroma as other memory without a word), and with
// Walk whether its luma's and chroma's codes walk clean too. A slice of a frame with alpha
// (Alpha) has a header of eight bytes or more (its second chroma data's size written too: a
// shorter one leaves no alpha data), the alpha data the rest of the slice. Its alpha is not walked: the decoder never
// fails it nor reports it, and writes the slice's whole alpha from the packet's bytes alone
// whatever they hold, unless the alpha data is empty, which leaves the slice's alpha as the memory
// the decoder reuses held without a word (so it does not read here). Found by experiment: the 292
// packets of six clips of ffmpeg's two encoders (8- and 16-bit alpha, 4444 and 4444 XQ, 136x88
// and 400x240), each rebuilt 45 times with the alpha data of every slice or of some replaced
// (emptied, cut short, cut short and zero-filled, lengthened, bits flipped, zeros, ones, random
// bytes of its length, of twice it, of 300 to 3,300 bytes mostly zero or mostly one bits, one to
// three bytes), each decoded alone into buffers filled with zeros and after another such packet
// into buffers filled with ones: the pictures differed only where some slice's alpha data was
// empty, never in luma or chroma, and no decoder reported damage. A slice whose luma or chroma
// fails leaves its alpha as reused memory too (with the damage reported: see the walk).
bool ProResSliceReads(const TProResSlice& S, int Chroma, bool Alpha, bool Walk) {
  if (S.Size < 6) return false;
  const size_t header = S.Data[0] >> 3;
  if (header < 6 || header > S.Size || S.Data[1] == 0) return false;
  const size_t y = ProResBe16(S.Data + 2), u = ProResBe16(S.Data + 4);
  if (y == 0 || u == 0 || header + y + u >= S.Size) return false;
  const size_t v = header > 7 ? ProResBe16(S.Data + 6) : S.Size - header - y - u;
  if (v == 0 || header + y + u + v > S.Size) return false;
  if (Alpha && header + y + u + v == S.Size) return false;
  if (!Walk) return true;
  const unsigned chromaBlocks = S.Macroblocks * (Chroma == 3 ? 4 : 2);
  const uint8_t* plane = S.Data + header;
  return ProResPlaneWalks(plane, y, S.Macroblocks * 4) && ProResPlaneWalks(plane + y, u, chromaBlocks) &&
         ProResPlaneWalks(plane + y + u, v, chromaBlocks);
}

// How many slices of each picture are walked until one walks clean.
constexpr int kProResWalked = 4;

// Reads a ProRes packet (see ProResFrame): with All set, every slice's codes walked, counted in
// Slices and Clean; else those of a picture's first slices until one walks clean. False where its
// structure does not read (Frame then as far as it read).
bool ProResRead(const uint8_t* Data, size_t Size, TProResFrame& Frame, bool All, int& Slices, int& Clean) {
  Frame = {};
  if (!Data || Size < 28 || ProResBe32(Data) != Size || Data[4] != 'i' || Data[5] != 'c' || Data[6] != 'p' || Data[7] != 'f')
    return false;
  const uint8_t* h = Data + 8;
  const size_t rest = Size - 8;
  const size_t header = ProResBe16(h);
  if (header < 20 || header > rest || ProResBe16(h + 2) > 1) return false;
  Frame.Width = int(ProResBe16(h + 8));
  Frame.Height = int(ProResBe16(h + 10));
  Frame.Chroma = h[12] >> 6;
  const int interlace = (h[12] >> 2) & 3;
  const int alpha = h[17] & 15;
  Frame.Alpha = alpha != 0;
  Frame.Pictures = interlace == 0 ? 1 : 2;
  const unsigned matrices = h[19] & 3u;
  if (Frame.Width == 0 || Frame.Height == 0 || Frame.Chroma < 2 || interlace == 3 || alpha > 2 ||
      20 + 64 * size_t(std::popcount(matrices)) > header)
    return false;
  const unsigned mbWidth = (unsigned(Frame.Width) + 15) >> 4;
  const unsigned mbHeight = interlace ? (unsigned(Frame.Height) + 31) >> 5 : (unsigned(Frame.Height) + 15) >> 4;
  size_t at = header;
  for (int picture = 0; picture < Frame.Pictures; ++picture) {
    // The picture header: its size, the picture's (header, slice table and slices), the slices'
    // width in macroblocks (a power of two up to eight; one row high).
    const uint8_t* p = h + at;
    const size_t left = rest - at;
    if (left < 8) return false;
    const size_t pictureHeader = p[0] >> 3, pictureSize = ProResBe32(p + 1);
    const unsigned log2Width = p[7] >> 4;
    if (pictureHeader < 8 || pictureHeader > left || pictureSize > left || log2Width > 3 || (p[7] & 15) != 0) return false;
    // The slices: each row of macroblocks in slices of the width, then of halves for what is left
    // (as the decoder counts them: the count the header writes is not read).
    const unsigned perRow = (mbWidth >> log2Width) + unsigned(std::popcount(mbWidth & ((1u << log2Width) - 1)));
    const size_t count = size_t(perRow) * mbHeight;
    if (count == 0 || pictureHeader + 2 * count > pictureSize) return false;
    const uint8_t* table = p + pictureHeader;
    size_t data = pictureHeader + 2 * count;
    bool clean = false;
    int walked = 0;
    unsigned mbX = 0, width = 1u << log2Width;
    for (size_t s = 0; s < count; ++s) {
      while (mbWidth - mbX < width) width >>= 1;
      const size_t size = ProResBe16(table + 2 * s);
      if (size > pictureSize - data) return false;
      const TProResSlice slice{p + data, size, width};
      const bool walk = All || (!clean && walked < kProResWalked);
      if (!ProResSliceReads(slice, Frame.Chroma, Frame.Alpha, false)) return false;
      if (walk) {
        ++walked;
        const bool walks = ProResSliceReads(slice, Frame.Chroma, Frame.Alpha, true);
        clean = clean || walks;
        ++Slices;
        Clean += walks;
      }
      data += size;
      mbX += width;
      if (mbX == mbWidth) mbX = 0, width = 1u << log2Width;
    }
    if (data != pictureSize) return false;
    if (!clean && !All) return false;
    at += pictureSize;
  }
  return true;
}

// ProRes: every packet its own random-access point (a frame of its own, nothing kept from the
// frames before), a key frame where its structure reads whole and its frame is one of the clip's
// size, pixel format and interlace as its first packet's.
class TProResKeys : public TKeyHeaders {
public:
  TProResKeys(int Width, int Height) : FWidth(Width), FHeight(Height) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    const TProResFrame f = iemedia::ProResFrame(Data, Size);
    TKeyPicture p;
    const bool same = f.Width == FWidth && f.Height == FHeight && (!FRead || (f.Chroma == FChroma && f.Alpha == FAlpha));
    if (!FRead) {
      // A first frame that does not read: the clip is read from its first packet.
      FGaveUp = !f.Whole || !same;
      FChroma = f.Chroma;
      FAlpha = f.Alpha;
    }
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    p.Whole = f.Whole && same;
    p.Key = p.Whole;
    return p;
  }
  // Every slice's codes walk clean: a slice that fails is left as the memory the decoder reuses
  // held, which it reports as damage on one thread, but a decoder on several may not (see
  // TIEMediaGraph::ThreadedDamageUnreported).
  bool DecodesWhole(const uint8_t* Data, size_t Size) const override {
    int slices = 0, clean = 0;
    return FGaveUp || (iemedia::ProResSlicesWalk(Data, Size, slices, clean) && clean == slices);
  }

private:
  int FWidth, FHeight;
  int FChroma = 0;
  bool FAlpha = false;
};

}  // namespace

namespace iemedia {

TProResFrame ProResFrame(const uint8_t* Data, size_t Size) {
  TProResFrame f;
  int slices = 0, clean = 0;
  f.Whole = ProResRead(Data, Size, f, false, slices, clean);
  return f;
}

bool ProResSlicesWalk(const uint8_t* Data, size_t Size, int& Slices, int& Clean) {
  TProResFrame f;
  Slices = Clean = 0;
  return ProResRead(Data, Size, f, true, Slices, Clean);
}

std::unique_ptr<TKeyHeaders> ProResKeys(int Width, int Height) { return std::make_unique<TProResKeys>(Width, Height); }

}  // namespace iemedia
