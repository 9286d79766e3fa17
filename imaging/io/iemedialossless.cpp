// The key frames of HuffYUV, FFV1, PNG and UT Video streams as the media graph reads them while
// indexing (see iemedialossless.h). Every packet of HuffYUV, PNG and UT Video is its own
// random-access point, FFV1's key frames are; a packet whose structure does not say it decodes as its encoder wrote it is a
// suspect (decoded at opening; a seek whose run would meet it reads from the first packet), and
// each packet a decoder started at a key frame is sent is read so again (DecodesWhole).
#include "imaging/io/iemedialossless.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

#include "imaging/io/iemediaffmpeg.h"

namespace {

using iemedia::TFfv1Frame;
using iemedia::TKeyCoding;
using iemedia::TKeyHeaders;
using iemedia::TKeyPicture;
using iemedia::TPngPicture;
using iemedia::TUtVideoShape;

uint32_t LosslessBe24(const uint8_t* P) { return (uint32_t(P[0]) << 16) | (uint32_t(P[1]) << 8) | P[2]; }
uint32_t LosslessBe32(const uint8_t* P) { return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3]; }
uint32_t LosslessLe32(const uint8_t* P) { return (uint32_t(P[3]) << 24) | (uint32_t(P[2]) << 16) | (uint32_t(P[1]) << 8) | P[0]; }

// The tables of FFV1's CRC-32, eight bytes at a time (most significant bit first, polynomial
// 0x04C11DB7, which zlib does not compute; PNG's is zlib's own crc32).
using TLosslessCrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr TLosslessCrcTables LosslessFfv1CrcTables() {
  TLosslessCrcTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[0][b] = c;
  }
  for (size_t k = 1; k < 8; ++k)
    for (size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
  return t;
}
constexpr TLosslessCrcTables kLosslessFfv1Crc = LosslessFfv1CrcTables();

// PNG's CRC of Size bytes at Data.
uint32_t LosslessPngCrc(const uint8_t* Data, size_t Size) {
  return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), Data, Size));
}

// FFV1's CRC of Size bytes at Data (zeros before, none inverted): zero over a slice and its
// trailer as written.
uint32_t LosslessFfv1Crc(const uint8_t* Data, size_t Size) {
  const auto& t = kLosslessFfv1Crc;
  uint32_t c = 0;
  for (; Size >= 8; Data += 8, Size -= 8) {
    c ^= LosslessBe32(Data);
    c = t[7][c >> 24] ^ t[6][(c >> 16) & 255] ^ t[5][(c >> 8) & 255] ^ t[4][c & 255] ^ t[3][Data[4]] ^ t[2][Data[5]] ^
        t[1][Data[6]] ^ t[0][Data[7]];
  }
  for (; Size > 0; ++Data, --Size) c = (c << 8) ^ t[0][(c >> 24) ^ *Data];
  return c;
}

// HuffYUV: every packet its own random-access point, decoded from nothing but its bytes and the
// stream's tables where HuffyuvPacketWhole says so (a key frame), a suspect where not. In the
// extended form's context mode each packet carries its own tables (none carry from the packet
// before), which must read as complete codes too (HuffyuvPacketTables).
class THuffyuvKeys : public TKeyHeaders {
public:
  THuffyuvKeys(int Width, int Height, iemedia::THuffyuvContextTables Tables) : FWidth(Width), FHeight(Height), FTables(Tables) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    const bool whole = Whole(Data, Size);
    if (!FRead) FGaveUp = !whole;
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    return {whole, whole, true};
  }
  bool DecodesWhole(const uint8_t* Data, size_t Size) const override { return FGaveUp || Whole(Data, Size); }

private:
  bool Whole(const uint8_t* Data, size_t Size) const {
    return iemedia::HuffyuvPacketWhole(Size, FWidth, FHeight) &&
           (FTables.Tables == 0 || iemedia::HuffyuvPacketTables(Data, Size, FTables.Tables, FTables.Lengths));
  }
  int FWidth, FHeight;
  iemedia::THuffyuvContextTables FTables;  // the tables each packet carries (the context mode), none else
};

// The headers of the key frames of an FFV1 stream of its first two versions, which carry the
// stream's layout (coder, colour space, depth, chroma planes and subsampling, context tables) in
// each key frame, coded as its picture data is. The decoder itself reads them: it takes a header
// or refuses the packet, and gives a picture in the layout the header names. The stream's
// pictures' size is the container's, not the header's, so the decoder here makes pictures of 16 x
// 16 (smaller where the stream's are): it reads the header as for the stream's size and decodes
// a few hundred samples after it, not a whole picture. Each key frame is sent with its first
// bytes only, as many as a header of any layout takes many times over (a header damaged into one
// longer still would read the decoder's zero padding after them).
class TFfv1HeaderProbe {
public:
  TFfv1HeaderProbe(int Width, int Height) {
    using iemedia::FF;
    const AVCodec* decoder = iemedia::FFmpegLoad() ? FF.avcodec_find_decoder(AV_CODEC_ID_FFV1) : nullptr;
    if (!decoder || !(FCodec = FF.avcodec_alloc_context3(decoder))) return;
    FCodec->width = Width > 0 ? std::min(Width, 16) : 16;
    FCodec->height = Height > 0 ? std::min(Height, 16) : 16;
    FCodec->thread_count = 1;
    FPacket = FF.av_packet_alloc();
    FFrame = FF.av_frame_alloc();
    if (!FPacket || !FFrame || FF.avcodec_open2(FCodec, decoder, nullptr) < 0) FF.avcodec_free_context(&FCodec);
  }
  ~TFfv1HeaderProbe() {
    using iemedia::FF;
    if (FF.Loaded) {
      FF.av_frame_free(&FFrame);
      FF.av_packet_free(&FPacket);
      FF.avcodec_free_context(&FCodec);
    }
  }
  TFfv1HeaderProbe(const TFfv1HeaderProbe&) = delete;
  TFfv1HeaderProbe& operator=(const TFfv1HeaderProbe&) = delete;
  // Whether the decoder takes the header of the key frame at Data (Size bytes), and the pixel
  // format of the picture it gives.
  bool Reads(const uint8_t* Data, size_t Size, int& Format) {
    using iemedia::FF;
    if (!FCodec) return false;
    // The longest header of any layout is some 200 bytes (a custom table of the coder's states and
    // every context table); the most its symbols can take, damaged, some 10 KB.
    constexpr size_t kHeaderBytes = 65536;
    const size_t bytes = std::min(Size, kHeaderBytes);
    FF.av_packet_unref(FPacket);
    if (FF.av_new_packet(FPacket, static_cast<int>(bytes)) < 0) return false;
    std::memcpy(FPacket->data, Data, bytes);
    const bool taken = FF.avcodec_send_packet(FCodec, FPacket) >= 0 && FF.avcodec_receive_frame(FCodec, FFrame) >= 0;
    if (taken) Format = FFrame->format;
    FF.av_frame_unref(FFrame);
    FF.av_packet_unref(FPacket);
    return taken;
  }

private:
  AVCodecContext* FCodec = nullptr;
  AVPacket* FPacket = nullptr;
  AVFrame* FFrame = nullptr;
};

// FFV1 with slice CRCs: a packet whose slices all read whole is as its encoder wrote it, a key
// frame where its first bit says so; one whose slices do not, or that has another count of slices
// than the first packet (its decoder refuses more than the stream's extra data allows), a suspect.
// FFV1 of its first two versions (a stream without extra data, whose packets have no CRCs): a
// packet whose first bit says it is a key frame is one where the decoder takes its header (see
// TFfv1HeaderProbe) in the first key frame's pixel format, a suspect where not, and so are the packets
// after it up to the next key frame taken so (the decoder refuses them, having no key frame to go
// on from). Damage in the coded data of any other packet gives a picture made from the packets
// since its key frame alone, but where the coder runs past the packet's end: the decoder then
// leaves the lines after as the memory it reuses held, which only a reading from the first packet
// gives as ffmpeg does. A run from a key frame looks for such lines (MarksPictures). Another
// stream (a later version without slice CRCs, whose decoder refuses packets for damage in their
// data) is read from its first packet as before.
class TFfv1Keys : public TKeyHeaders {
public:
  TFfv1Keys(int Width, int Height, bool Extra) : FWidth(Width), FHeight(Height), FExtra(Extra) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    const bool key = Size >= 2 && KeyBit(Data);
    if (!FRead) {
      FRead = true;
      const TFfv1Frame f = iemedia::Ffv1Frame(Data, Size);
      FCrcs = f.Whole && f.Key;
      FSlices = f.Slices;
      if (!FCrcs && !FExtra && key) {
        FProbe = std::make_unique<TFfv1HeaderProbe>(FWidth, FHeight);
        FGroupWhole = FProbe->Reads(Data, Size, FFormat);
      }
      FGaveUp = !FCrcs && !FGroupWhole;
      if (FGaveUp) FProbe.reset();
      if (!FGaveUp && !FCrcs) return {true, true, true};
    }
    if (FGaveUp) return {true, ContainerKey, true};
    if (!FCrcs) {
      int format = -1;
      if (key) FGroupWhole = FProbe->Reads(Data, Size, format) && format == FFormat;
      return {FGroupWhole, key && FGroupWhole, true};
    }
    const TFfv1Frame f = iemedia::Ffv1Frame(Data, Size);
    const bool whole = f.Whole && f.Slices == FSlices;
    return {whole, whole && f.Key, true};
  }
  // A slice whose CRC fails is filled from the picture before without a word; without CRCs the
  // damage shows only in what the decoder leaves undecoded (MarksPictures).
  bool DecodesWhole(const uint8_t* Data, size_t Size) const override {
    if (FGaveUp || !FCrcs) return true;
    const TFfv1Frame f = iemedia::Ffv1Frame(Data, Size);
    return f.Whole && f.Slices == FSlices;
  }
  // The decoder writes each plane's lines in turn, the planes one after another (or, of RGB, their
  // lines side by side), and stops only between lines.
  iemedia::TPictureMarks MarksPictures() const override {
    return FRead && !FGaveUp && !FCrcs ? iemedia::TPictureMarks::LastLines : iemedia::TPictureMarks::None;
  }

private:
  // The first bit the range coder decodes, of even odds (its state 128): one where the first two
  // bytes are at least half their range.
  static bool KeyBit(const uint8_t* Data) { return ((uint32_t(Data[0]) << 8) | Data[1]) >= 0x7F80; }

  int FWidth, FHeight;
  bool FExtra;          // the stream has extra data (a later version's layout)
  bool FCrcs = false;   // its packets' slices have CRCs
  int FSlices = 0;
  std::unique_ptr<TFfv1HeaderProbe> FProbe;  // without CRCs: the reader of key frames' headers
  bool FGroupWhole = false;  // without CRCs: the last key frame's header was taken
  int FFormat = -1;  // the pixel format of the first key frame's picture
};

// PNG: every packet its own random-access point where its chunks read whole and its header and
// transparency are the first packet's (one whose header differs may be refused however its CRCs
// read; the decoder may keep a transparency from the packets before), a suspect where not. A stream whose first packet does not read so is read from its first packet as before.
class TPngKeys : public TKeyHeaders {
public:
  TPngKeys(int Width, int Height) : FWidth(Width), FHeight(Height) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    const TPngPicture p = iemedia::PngPicture(Data, Size);
    if (!FRead) {
      FGaveUp = !p.Whole || int(LosslessBe32(p.Header)) != FWidth || int(LosslessBe32(p.Header + 4)) != FHeight;
      std::memcpy(FHeader, p.Header, sizeof FHeader);
      FTransparency = p.Transparency;
    }
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    const bool whole = Same(p);
    return {whole, whole, true};
  }
  bool DecodesWhole(const uint8_t* Data, size_t Size) const override { return FGaveUp || Same(iemedia::PngPicture(Data, Size)); }

private:
  bool Same(const TPngPicture& P) const {
    return P.Whole && std::memcmp(P.Header, FHeader, sizeof FHeader) == 0 && P.Transparency == FTransparency;
  }
  int FWidth, FHeight;
  bool FTransparency = false;
  uint8_t FHeader[13] = {};
};

// UT Video: every packet its own random-access point where UtVideoPacketWhole says it decodes as
// its encoder wrote it, a suspect where not.
class TUtVideoKeys : public TKeyHeaders {
public:
  explicit TUtVideoKeys(const TUtVideoShape& Shape) : FShape(Shape) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    const bool whole = iemedia::UtVideoPacketWhole(Data, Size, FShape);
    if (!FRead) FGaveUp = !whole;
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    return {whole, whole, true};
  }
  bool DecodesWhole(const uint8_t* Data, size_t Size) const override { return FGaveUp || iemedia::UtVideoPacketWhole(Data, Size, FShape); }

private:
  TUtVideoShape FShape;
};

// The lengths of a UT Video plane's codes as its slices' bits tell them. The codes are canonical:
// the longest first from all zeros, each length's codes one after another, so that a code's
// length follows from where its bits, read as a number left-justified in 32 bits, lie among the
// first codes of each length (the smallest length whose first code is at most the number).
class TUtVideoCodes {
public:
  static constexpr int kTableBits = 10;
  // From the plane's 256 lengths (255 a symbol not coded); false where they make no complete code
  // of lengths 1 to 32 (the decoder refuses such a plane, or reads a plane of one value).
  bool Build(const uint8_t* Lengths) {
    int counts[33] = {};
    for (int s = 0; s < 256; ++s) {
      if (Lengths[s] == 255) continue;
      if (Lengths[s] == 0 || Lengths[s] > 32) return false;
      ++counts[Lengths[s]];
    }
    uint64_t at = 0;  // the next code, left-justified in 32 bits
    for (int l = 32; l >= 1; --l) {
      FFirst[l] = at;
      at += uint64_t(counts[l]) << (32 - l);
      if (at > (uint64_t(1) << 32)) return false;  // more codes than the lengths leave room for
    }
    if (at != (uint64_t(1) << 32)) return false;  // a code with gaps (or of one symbol)
    FFirst[0] = uint64_t(1) << 32;
    // The lengths of the codes the first kTableBits bits tell (each such length's codes fill whole
    // entries), 0 where a longer code begins so.
    std::memset(FTable, 0, sizeof FTable);
    for (int l = 1; l <= kTableBits; ++l)
      std::memset(FTable + (FFirst[l] >> (32 - kTableBits)), l, size_t((FFirst[l - 1] - FFirst[l]) >> (32 - kTableBits)));
    // The whole codes in the first w bits of any bits x, for each w up to kTableBits (at FRun[2^w
    // + x]): their count in the high half, the bits they take in the low one. The first code's
    // length l, then the codes in the w - l bits after it.
    FRun[1] = 0;
    for (int w = 1; w <= kTableBits; ++w) {
      uint8_t* run = FRun + (size_t(1) << w);
      const uint8_t* shorter = FRun;
      for (uint32_t x = 0; x < (1u << w); ++x) {
        const int l = FTable[x << (kTableBits - w)];
        if (l == 0 || l > w) {
          run[x] = 0;
          continue;
        }
        const uint8_t rest = shorter[(size_t(1) << (w - l)) + (x & ((1u << (w - l)) - 1))];
        run[x] = uint8_t((((rest >> 4) + 1) << 4) | ((rest & 15) + l));
      }
    }
    return true;
  }
  // The length of the code whose bits begin Bits (left-justified).
  int Length(uint32_t Bits) const {
    const int l = FTable[Bits >> (32 - kTableBits)];
    return l ? l : Slow(Bits);
  }
  // The whole codes in the kTableBits bits that begin Bits: their count (high half) and bits.
  uint8_t Run(uint32_t Bits) const { return FRun[(size_t(1) << kTableBits) + (Bits >> (32 - kTableBits))]; }

private:
  int Slow(uint32_t Bits) const {
    int l = 1;
    while (Bits < FFirst[l]) ++l;
    return l;
  }
  uint64_t FFirst[33] = {};
  uint8_t FTable[1u << kTableBits] = {};
  uint8_t FRun[2u << kTableBits] = {};
};

// The walk of a UT Video slice's codes: Count codes of Codes in Size bytes, each 32-bit word of
// them little-endian, its bits read from the most significant. The words are copied most
// significant byte first to Bits (with eight zero bytes after them), so that any bit's next 57
// are one load away; the codes are walked a run of whole codes at a time while more than a run's
// codes remain, then one at a time. The slice fits where the bits they take are at most its own.
struct TUtVideoWalk {
  const TUtVideoCodes* Codes = nullptr;
  const uint8_t* Bits = nullptr;
  size_t Place = 0;   // where its bytes are among all the walks' (Bits once they are all copied)
  uint64_t Size = 0;  // in bits
  uint64_t At = 0;    // bits taken
  size_t N = 0, Count = 0;

  uint32_t Window() const {
    uint64_t w;
    std::memcpy(&w, Bits + (At >> 3), 8);
    return uint32_t((__builtin_bswap64(w) << (At & 7)) >> 32);
  }
  // A run of whole codes (or one longer code); false once fewer than a run's codes remain or the
  // bits ran out.
  bool Run() {
    if (N + TUtVideoCodes::kTableBits > Count || At > Size) return false;
    const uint32_t w = Window();
    const uint8_t run = Codes->Run(w);
    if (run != 0) {
      N += run >> 4;
      At += run & 15;
    } else {
      At += uint64_t(Codes->Length(w));
      ++N;
    }
    return true;
  }
  // The codes left one at a time: whether the slice fits.
  bool Fits() {
    for (; N < Count && At <= Size; ++N) At += uint64_t(Codes->Length(Window()));
    return N == Count && At <= Size;
  }
};

// Whether every one of Walks fits, walked three at a time side by side (each walk's steps wait on
// the one before; three walks keep the processor busy the while).
bool UtVideoWalksFit(std::vector<TUtVideoWalk>& Walks) {
  TUtVideoWalk* lanes[3] = {};
  size_t next = 0;
  for (;;) {
    bool any = false;
    for (TUtVideoWalk*& lane : lanes) {
      while (!lane && next < Walks.size()) lane = &Walks[next++];
      if (!lane) continue;
      any = true;
      if (!lane->Run()) {
        if (!lane->Fits()) return false;
        lane = nullptr;
      }
    }
    if (!any) return true;
  }
}

}  // namespace

namespace iemedia {

bool HuffyuvPacketWhole(size_t Size, int Width, int Height) {
  return Size % 4 == 0 && Size * 8 >= size_t(Width) * size_t(Height) && Size > 0;
}

bool HuffyuvPacketTables(const uint8_t* Data, size_t Size, int Tables, int Lengths) {
  if (!Data || Tables <= 0 || Lengths <= 0) return false;
  // The packet's bits: its 32-bit words little-endian, each read from its most significant bit
  // (zeros past its last whole word); N of them, at most 8, from the two words that hold them.
  const size_t words = Size / 4;
  const uint64_t bits = uint64_t(words) * 32;
  uint64_t at = 0;
  const auto word = [&](uint64_t W) { return W < words ? uint64_t(LosslessLe32(Data + W * 4)) : 0; };
  const auto get = [&](int N) {
    const uint64_t pair = (word(at / 32) << 32) | word(at / 32 + 1);
    const uint32_t v = uint32_t((pair << (at % 32)) >> (64 - N));
    at += uint64_t(N);
    return v;
  };
  for (int t = 0; t < Tables; ++t) {
    // Lengths lengths, in runs: a count of three bits (zero: of eight bits after the length) and
    // a length of five; the lengths past zero a complete code (each length l a 2^-l share of the
    // whole). A table of no code at all its decoder takes, but what it then gives is not known:
    // such a packet is a suspect too.
    uint64_t share = 0;
    for (int n = 0; n < Lengths;) {
      uint32_t repeat = get(3);
      const uint32_t length = get(5);
      if (repeat == 0) repeat = get(8);
      if (n + int(repeat) > Lengths || at > bits) return false;
      n += int(repeat);
      if (length > 0) share += uint64_t(repeat) << (32 - length);
    }
    if (share != (uint64_t(1) << 32)) return false;
  }
  return true;
}

THuffyuvContextTables HuffyuvContextTables(int Format) {
  switch (Format) {
    // 8 bits: a table of each plane (packed RGB, which its decoder gives as BGR0 or BGRA, three).
    case AV_PIX_FMT_YUV420P: case AV_PIX_FMT_YUV422P: case AV_PIX_FMT_YUV444P: case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_YUV410P: case AV_PIX_FMT_YUV440P: case AV_PIX_FMT_GBRP: case AV_PIX_FMT_BGR0: case AV_PIX_FMT_BGRA:
      return {3, 256};
    case AV_PIX_FMT_YUVA420P: case AV_PIX_FMT_YUVA422P: case AV_PIX_FMT_YUVA444P: case AV_PIX_FMT_GBRAP:
      return {4, 256};
    case AV_PIX_FMT_GRAY8:
      return {1, 256};
    // Wider samples: tables of 2^bits lengths, of 2^14 for 16 bits.
    case AV_PIX_FMT_YUV420P9LE: case AV_PIX_FMT_YUV422P9LE: case AV_PIX_FMT_YUV444P9LE: case AV_PIX_FMT_GBRP9LE:
      return {3, 1 << 9};
    case AV_PIX_FMT_YUV420P10LE: case AV_PIX_FMT_YUV422P10LE: case AV_PIX_FMT_YUV444P10LE: case AV_PIX_FMT_GBRP10LE:
      return {3, 1 << 10};
    case AV_PIX_FMT_YUV420P12LE: case AV_PIX_FMT_YUV422P12LE: case AV_PIX_FMT_YUV444P12LE: case AV_PIX_FMT_GBRP12LE:
      return {3, 1 << 12};
    case AV_PIX_FMT_YUV420P14LE: case AV_PIX_FMT_YUV422P14LE: case AV_PIX_FMT_YUV444P14LE: case AV_PIX_FMT_GBRP14LE:
    case AV_PIX_FMT_YUV420P16LE: case AV_PIX_FMT_YUV422P16LE: case AV_PIX_FMT_YUV444P16LE: case AV_PIX_FMT_GBRP16LE:
      return {3, 1 << 14};
    case AV_PIX_FMT_YUVA420P9LE: case AV_PIX_FMT_YUVA422P9LE: case AV_PIX_FMT_YUVA444P9LE:
      return {4, 1 << 9};
    case AV_PIX_FMT_YUVA420P10LE: case AV_PIX_FMT_YUVA422P10LE: case AV_PIX_FMT_YUVA444P10LE:
      return {4, 1 << 10};
    case AV_PIX_FMT_YUVA420P16LE: case AV_PIX_FMT_YUVA422P16LE: case AV_PIX_FMT_YUVA444P16LE:
      return {4, 1 << 14};
    case AV_PIX_FMT_GRAY16LE:
      return {1, 1 << 14};
    default:
      return {};
  }
}

TUtVideoShape UtVideoShape(int Width, int Height, int Format, const uint8_t* Extra, size_t ExtraSize) {
  TUtVideoShape shape;
  // The encoder's extra data: its version, the pictures' original format, the size of the frame
  // information (4), and flags: the slices less one in the top byte, the Huffman coding in bit 0.
  if (!Extra || ExtraSize != 16 || LosslessLe32(Extra + 8) != 4) return shape;
  const uint32_t flags = LosslessLe32(Extra + 12);
  if ((flags & 0x00FFFFFFu) != 1) return shape;
  int planes = 3, shiftX = 0, shiftY = 0;
  if (Format == AV_PIX_FMT_YUV420P) shiftX = shiftY = 1;
  else if (Format == AV_PIX_FMT_YUV422P) shiftX = 1;
  else if (Format == AV_PIX_FMT_GBRAP) planes = 4;
  else if (Format != AV_PIX_FMT_YUV444P && Format != AV_PIX_FMT_GBRP) return shape;
  if (Width <= 0 || Height <= 0 || Width % (1 << shiftX) != 0 || Height % (1 << shiftY) != 0) return shape;
  shape.Width = Width;
  shape.Height = Height;
  shape.Planes = planes;
  shape.ShiftX = shiftX;
  shape.ShiftY = shiftY;
  shape.Slices = int(flags >> 24) + 1;
  return shape;
}

bool UtVideoPacketWhole(const uint8_t* Data, size_t Size, const TUtVideoShape& Shape) {
  if (!Data || Shape.Planes == 0) return false;
  const size_t slices = size_t(Shape.Slices);
  TUtVideoCodes codes[4];
  std::vector<TUtVideoWalk> walks;
  walks.reserve(slices * 4);
  std::vector<uint8_t> bits;
  bits.reserve(Size + 8 * slices * 4);
  size_t at = 0;
  for (int p = 0; p < Shape.Planes; ++p) {
    const bool chroma = p > 0 && p < 3 && Shape.ShiftY + Shape.ShiftX > 0;
    const int shiftX = chroma ? Shape.ShiftX : 0, shiftY = chroma ? Shape.ShiftY : 0;
    if (Size - at < 256 + 4 * slices) return false;
    const uint8_t* lengths = Data + at;
    const uint8_t* ends = lengths + 256;
    const uint8_t* data = ends + 4 * slices;
    const size_t room = Size - at - 256 - 4 * slices;
    // The decoder reads the lengths in order of the symbols: one of zero makes a plane of that one
    // value (its slices not read), one of 33 to 254 before it a plane it refuses.
    int one = -1;
    for (int s = 0; s < 256 && one < 0; ++s) {
      if (lengths[s] == 0) one = s;
      else if (lengths[s] > 32 && lengths[s] != 255) return false;
    }
    if (one < 0 && !codes[p].Build(lengths)) return false;
    size_t from = 0;
    const size_t width = size_t(Shape.Width) >> shiftX;
    // Each slice's rows: the luma rows from Height * i / Slices on, rounded down to whole chroma
    // rows.
    const int step = (1 << Shape.ShiftY) - 1;
    size_t rowFrom = 0;
    for (size_t i = 0; i < slices; ++i) {
      const size_t end = LosslessLe32(ends + 4 * i);
      if (end < from || end > room || (end - from) % 4 != 0) return false;
      const size_t rowTo = ((size_t(Shape.Height) * (i + 1) / slices) & ~size_t(step)) >> shiftY;
      if (one < 0) {
        if (end == from) return false;  // an empty slice of a coded plane
        // The slice's words, most significant byte first, then eight zero bytes.
        const size_t place = bits.size();
        bits.resize(place + (end - from) + 8);
        uint8_t* b = bits.data() + place;
        for (size_t k = from; k < end; k += 4, b += 4) {
          b[0] = data[k + 3];
          b[1] = data[k + 2];
          b[2] = data[k + 1];
          b[3] = data[k];
        }
        std::memset(b, 0, 8);
        TUtVideoWalk walk;
        walk.Codes = &codes[p];
        walk.Place = place;
        walk.Size = uint64_t(end - from) * 8;
        walk.Count = (rowTo - rowFrom) * width;
        walks.push_back(walk);
      }
      from = end;
      rowFrom = rowTo;
    }
    at += 256 + 4 * slices + from;
  }
  // The frame information: the prediction in bits 8 and 9, nothing else.
  if (Size - at < 4 || (LosslessLe32(Data + at) & ~0x300u) != 0) return false;
  for (TUtVideoWalk& walk : walks) walk.Bits = bits.data() + walk.Place;
  return UtVideoWalksFit(walks);
}

TFfv1Frame Ffv1Frame(const uint8_t* Data, size_t Size) {
  TFfv1Frame f;
  if (!Data || Size < 2) return f;
  // Each slice is followed by its size (three bytes), an error byte (zero as written) and the
  // CRC that makes the CRC of the slice and its trailer zero; the slices end at the packet's end
  // and the first begins at its start.
  constexpr size_t trailer = 8;
  size_t end = Size;
  int slices = 0;
  while (end > 0) {
    if (end < trailer || slices >= 4096) return f;
    const size_t size = LosslessBe24(Data + end - trailer) + trailer;
    if (size > end || size == trailer || Data[end - 5] != 0 || LosslessFfv1Crc(Data + end - size, size) != 0) return f;
    end -= size;
    ++slices;
  }
  f.Whole = true;
  f.Slices = slices;
  // The first bit the range coder decodes, of even odds (its state 128): one where the first two
  // bytes are at least half their range.
  f.Key = ((uint32_t(Data[0]) << 8) | Data[1]) >= 0x7F80;
  return f;
}

TPngPicture PngPicture(const uint8_t* Data, size_t Size) {
  TPngPicture p;
  static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!Data || Size < 8 + 25 + 12 || std::memcmp(Data, signature, 8) != 0) return p;
  size_t at = 8;
  bool header = false, data = false, palette = false, ended = false;
  while (at < Size && !ended) {
    if (Size - at < 12) return p;
    const size_t length = LosslessBe32(Data + at);
    if (length > Size - at - 12) return p;
    const uint8_t* type = Data + at + 4;
    if (LosslessPngCrc(type, length + 4) != LosslessBe32(type + 4 + length)) return p;
    const bool isHeader = std::memcmp(type, "IHDR", 4) == 0;
    if (isHeader != !header) return p;  // the header first, and once
    if (isHeader) {
      if (length != 13) return p;
      std::memcpy(p.Header, type + 4, 13);
      header = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      data = true;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      palette = true;
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      p.Transparency = true;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    } else if (std::memcmp(type, "fdAT", 4) == 0 || std::memcmp(type, "fcTL", 4) == 0 || std::memcmp(type, "acTL", 4) == 0) {
      return p;  // an animation's chunks
    }
    at += length + 12;
  }
  // A palette picture carries its palette (the decoder keeps the one before otherwise).
  p.Whole = ended && at == Size && data && (p.Header[9] != 3 || palette);
  return p;
}

std::unique_ptr<TKeyHeaders> LosslessKeys(TKeyCoding Coding, int Width, int Height, const uint8_t* Extra, size_t ExtraSize,
                                          int Format) {
  if (Coding == TKeyCoding::Huffyuv) {
    // The extended form's context mode (its extra data's third byte): tables in every packet, as
    // many and as long as its pixel format says (a format not known is not read).
    if (Extra && ExtraSize >= 4 && (Extra[2] & 0x40) != 0) {
      const THuffyuvContextTables tables = HuffyuvContextTables(Format);
      if (tables.Tables == 0) return nullptr;
      return std::make_unique<THuffyuvKeys>(Width, Height, tables);
    }
    return std::make_unique<THuffyuvKeys>(Width, Height, THuffyuvContextTables{});
  }
  if (Coding == TKeyCoding::Ffv1) return std::make_unique<TFfv1Keys>(Width, Height, Extra && ExtraSize > 0);
  if (Coding == TKeyCoding::Png) return std::make_unique<TPngKeys>(Width, Height);
  if (Coding == TKeyCoding::UtVideo) {
    const TUtVideoShape shape = UtVideoShape(Width, Height, Format, Extra, ExtraSize);
    if (shape.Planes == 0) return nullptr;
    return std::make_unique<TUtVideoKeys>(shape);
  }
  return nullptr;
}

}  // namespace iemedia
