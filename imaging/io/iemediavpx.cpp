// The key frames of VP8 and VP9 streams as the media graph reads them while indexing (see
// iemediavpx.h). VP9:
// Each packet's frame headers are read as far as they tell whether it is a key frame, and its
// structure is checked whole without decoding its data as far as its decoder checks it before it
// decodes a frame (and refuses the frame otherwise): the superframe index, the uncompressed
// header, the compressed header and the tiles with their marker bits. A frame refused so shows
// nothing, and the frames after it in a reading from the first packet are one on: such a packet
// is a suspect, and so is a frame of another size than the stream's (damage to its size fields).
// Damage inside the data its decoder decodes as it comes, from the same references in a run from
// the key frame before as in a reading from the first packet. VP8: each frame's tag,
// a key frame's start code and size, and its first partition's header fields as far as the count
// of token partitions, whose sizes must fit the packet (its decoder refuses the frame otherwise).
// A key frame resets the probabilities, segmentation and loop filter deltas and refreshes every
// reference, so a decoder started at one decodes what a reading from the first packet does, but
// for rows its decoder leaves undecoded where the data of a frame runs out (see MarksPictures).
#include "imaging/io/iemediavpx.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/io/iemediaheaders.h"

namespace {

using iemedia::TBits;
using iemedia::TKeyHeaders;
using iemedia::TKeyPicture;

// VP9: the sizes of the pictures in the eight reference slots, which a frame's size may be taken
// from (its tiles depend on it), and the stream's (0 where it is not known).
struct TVp9State {
  uint32_t Width[8] = {}, Height[8] = {};
  bool Known[8] = {};
  uint32_t StreamWidth = 0, StreamHeight = 0;
};

// A VP9 frame's uncompressed header, read to its compressed header's size, then that header and the
// tiles within Size. Key: a key frame; Shown: it or the frame it shows again is shown.
bool Vp9Frame(const uint8_t* Data, size_t Size, TVp9State& State, bool& Key, bool& Shown) {
  Key = false;
  Shown = false;
  TBits b{Data, Size};
  if (b.Get(2) != 2) return false;
  const uint32_t low = b.Get(1), profile = (b.Get(1) << 1) | low;
  if (profile == 3 && b.Get(1) != 0) return false;
  if (b.Get(1)) {  // shows a frame decoded before
    b.Get(3);
    Shown = true;
    return !b.Failed;
  }
  const bool key = b.Get(1) == 0;
  Shown = b.Get(1) != 0;
  const bool resilient = b.Get(1) != 0;
  const auto sync = [&b] { return b.Get(8) == 0x49 && b.Get(8) == 0x83 && b.Get(8) == 0x42; };
  const auto colour = [&b, profile] {
    if (profile >= 2) b.Get(1);
    if (b.Get(3) != 7) {  // not RGB
      b.Get(1);
      if (profile == 1 || profile == 3) b.Get(3);
    } else if (profile == 1 || profile == 3) {
      b.Get(1);
    }
  };
  uint32_t width = 0, height = 0, refresh = 0;
  const auto frameSize = [&] {
    width = b.Get(16) + 1;
    height = b.Get(16) + 1;
  };
  const auto renderSize = [&b] {
    if (b.Get(1)) b.Get(32);
  };
  if (key) {
    if (!sync()) return false;
    colour();
    frameSize();
    renderSize();
    refresh = 0xFF;
  } else {
    const bool intra = !Shown && b.Get(1) != 0;
    if (!resilient) b.Get(2);
    if (intra) {
      if (!sync()) return false;
      if (profile > 0) colour();
      refresh = b.Get(8);
      frameSize();
      renderSize();
    } else {
      refresh = b.Get(8);
      uint32_t refs[3];
      for (uint32_t& r : refs) {
        r = b.Get(3);
        b.Get(1);
      }
      bool found = false;
      for (const uint32_t r : refs) {
        if (b.Get(1)) {
          if (!State.Known[r]) return false;
          width = State.Width[r];
          height = State.Height[r];
          found = true;
          break;
        }
      }
      if (!found) frameSize();
      renderSize();
      b.Get(1);                 // high-precision motion vectors
      if (!b.Get(1)) b.Get(2);  // the interpolation filter
    }
  }
  if (!resilient) b.Get(2);
  b.Get(2);       // the frame context
  b.Get(6 + 3);   // loop filter level, sharpness
  if (b.Get(1) && b.Get(1))  // loop filter deltas, updated
    for (int i = 0; i < 6; ++i)
      if (b.Get(1)) b.Get(6 + 1);
  b.Get(8);  // the base quantiser
  for (int i = 0; i < 3; ++i)
    if (b.Get(1)) b.Get(4 + 1);
  if (b.Get(1)) {  // segmentation
    if (b.Get(1)) {
      for (int i = 0; i < 7; ++i)
        if (b.Get(1)) b.Get(8);
      if (b.Get(1))
        for (int i = 0; i < 3; ++i)
          if (b.Get(1)) b.Get(8);
    }
    if (b.Get(1)) {
      b.Get(1);
      static constexpr int kBits[4] = {8, 6, 2, 0};
      static constexpr bool kSigned[4] = {true, true, false, false};
      for (int s = 0; s < 8; ++s)
        for (int f = 0; f < 4; ++f)
          if (b.Get(1)) b.Get(kBits[f] + (kSigned[f] ? 1 : 0));
    }
  }
  // Tiles: their columns from the picture's width in superblocks.
  const uint32_t superblocks = (((width + 7) >> 3) + 7) >> 3;
  uint32_t minLog2 = 0, maxLog2 = 1;
  while ((64u << minLog2) < superblocks) ++minLog2;
  while ((superblocks >> maxLog2) >= 4) ++maxLog2;
  --maxLog2;
  uint32_t columns = minLog2;
  while (columns < maxLog2 && b.Get(1)) ++columns;
  uint32_t rows = b.Get(1);
  if (rows) rows += b.Get(1);
  const size_t compressed = b.Get(16);
  if (b.Failed || width == 0 || height == 0 || compressed == 0) return false;
  // A frame of another size than the stream's: damage to its size fields reads as well as a
  // change of size, and its decoder makes of it a picture of that size from data coded for
  // another, or refuses it (a key frame of 48 rows whose damage read 1999: its decoder takes
  // heights up to 704, eleven rows of superblocks, from that data): a suspect either way.
  if (State.StreamWidth > 0 && (width != State.StreamWidth || height != State.StreamHeight)) return false;
  size_t at = (b.At + 7) / 8;
  // The compressed header and each tile begin with a boolean decoder's marker bit, which is 0 (a
  // first byte below 0x80): its decoder refuses the frame otherwise.
  if (compressed > Size - at || Data[at] >= 0x80) return false;
  at += compressed;
  const size_t tiles = (size_t(1) << columns) << rows;
  for (size_t t = 0; t + 1 < tiles; ++t) {
    if (Size - at < 4) return false;
    const size_t s = (size_t(Data[at]) << 24) | (size_t(Data[at + 1]) << 16) | (size_t(Data[at + 2]) << 8) | Data[at + 3];
    at += 4;
    if (s == 0 || s > Size - at || Data[at] >= 0x80) return false;
    at += s;
  }
  if (at >= Size || Data[at] >= 0x80) return false;  // the last tile
  for (int r = 0; r < 8; ++r)
    if ((refresh >> r) & 1) {
      State.Width[r] = width;
      State.Height[r] = height;
      State.Known[r] = true;
    }
  Key = key;
  return true;
}

// A VP9 packet: one frame, or a superframe (its index at its end gives each frame's size: a hidden
// frame and a shown one). A key frame where its first frame is a shown key frame.
TKeyPicture Vp9Packet(const uint8_t* Data, size_t Size, TVp9State& State) {
  TKeyPicture p;
  p.Whole = false;
  p.Shown = false;
  if (Size == 0) return p;
  const uint8_t marker = Data[Size - 1];
  size_t frames = 1, bytes = 0;
  if ((marker & 0xE0) == 0xC0) {
    frames = (marker & 7) + 1;
    bytes = ((marker >> 3) & 3) + 1;
    const size_t index = 2 + bytes * frames;
    if (index > Size || Data[Size - index] != marker) frames = 1, bytes = 0;  // not an index
  }
  size_t sizes[8] = {Size};
  if (bytes > 0) {
    const size_t index = 2 + bytes * frames;
    const uint8_t* s = Data + Size - index + 1;
    size_t total = 0;
    for (size_t f = 0; f < frames; ++f) {
      size_t v = 0;
      for (size_t k = 0; k < bytes; ++k) v |= size_t(s[f * bytes + k]) << (8 * k);
      sizes[f] = v;
      total += v;
    }
    if (total != Size - index) return p;
  }
  size_t at = 0;
  for (size_t f = 0; f < frames; ++f) {
    bool key = false, shown = false;
    if (sizes[f] == 0 || !Vp9Frame(Data + at, sizes[f], State, key, shown)) return p;
    if (f == 0) p.Key = key && shown;
    p.Shown = p.Shown || shown;
    at += sizes[f];
  }
  p.Whole = true;
  return p;
}

class TVp9Keys : public TKeyHeaders {
public:
  TVp9Keys(int Width, int Height) {
    if (Width > 0 && Height > 0) FVp9.StreamWidth = uint32_t(Width), FVp9.StreamHeight = uint32_t(Height);
  }
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    TKeyPicture p = !Data || Size == 0 ? TKeyPicture{false, false, false} : Vp9Packet(Data, Size, FVp9);
    if (!FRead) FGaveUp = !p.Key;
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    // A packet that does not read whole is no key frame, and shows what its decoder makes of it:
    // its place stays (the decoding around it at Open tells).
    if (!p.Whole) p.Key = false, p.Shown = true;
    return p;
  }

private:
  TVp9State FVp9;
};

// VP8: the boolean decoder of a frame's first partition, as far as its header fields. Past the
// partition's end it reads zeros and sets Over.
struct TVp8Bools {
  const uint8_t* Data;
  size_t Size, At = 0;
  uint32_t Value = 0, Range = 255;
  int Count = 0;  // the bits shifted out of Value since its last byte came in
  bool Over = false;
  TVp8Bools(const uint8_t* D, size_t S) : Data(D), Size(S) {
    Value = (uint32_t(Next()) << 8) | Next();
  }
  uint8_t Next() {
    if (At < Size) return Data[At++];
    Over = true;
    return 0;
  }
  bool Bool(uint32_t Probability) {
    const uint32_t split = 1 + (((Range - 1) * Probability) >> 8);
    bool bit = false;
    if (Value >= (split << 8)) {
      Range -= split;
      Value -= split << 8;
      bit = true;
    } else {
      Range = split;
    }
    while (Range < 128) {
      Value <<= 1;
      Range <<= 1;
      if (++Count == 8) {
        Count = 0;
        Value |= Next();
      }
    }
    return bit;
  }
  uint32_t Literal(int Bits) {
    uint32_t v = 0;
    while (Bits-- > 0) v = (v << 1) | uint32_t(Bool(128));
    return v;
  }
  void Signed(int Bits) { Literal(Bits + 1); }  // a magnitude and its sign
  void Flagged(int Bits, int Times, bool Sign) {  // Times values, each after a bit saying it is there
    for (int i = 0; i < Times; ++i)
      if (Bool(128)) Literal(Bits + (Sign ? 1 : 0));
  }
};

// A VP8 packet, one frame: its tag, a key frame's start code and size (the stream's, Width x
// Height, else it is a suspect), then its first partition's header fields up to the count of token
// partitions, and each partition within the packet, as its decoder checks them before it decodes
// the frame. A key frame where a shown key frame reads whole and either keeps segmentation off or
// sends its segment map (the decoder takes the frame before's map otherwise). Bits: a key frame's
// colour space and clamping type (two bits, -1 for another frame).
TKeyPicture Vp8Packet(const uint8_t* Data, size_t Size, int Width, int Height, int& Bits) {
  Bits = -1;
  TKeyPicture p{false, false, true};
  if (!Data || Size < 3) return p;
  const uint32_t tag = Data[0] | (uint32_t(Data[1]) << 8) | (uint32_t(Data[2]) << 16);
  const bool key = (tag & 1) == 0;
  const uint32_t version = (tag >> 1) & 7;
  p.Shown = ((tag >> 4) & 1) != 0;
  const size_t first = tag >> 5;
  size_t at = 3;
  if (key) {
    if (Size < 10 || Data[3] != 0x9D || Data[4] != 0x01 || Data[5] != 0x2A) return p;
    const int w = (Data[6] | (Data[7] << 8)) & 0x3FFF, h = (Data[8] | (Data[9] << 8)) & 0x3FFF;
    if (w != Width || h != Height) return p;
    at = 10;
  }
  if (version > 3 || first == 0 || first > Size - at) return p;
  TVp8Bools b{Data + at, first};
  const int bits = key ? int(b.Literal(2)) : -1;  // colour space, clamping
  bool segmentMap = true;
  if (b.Bool(128)) {  // segmentation
    segmentMap = b.Bool(128);
    if (b.Bool(128)) {  // the segments' values
      b.Bool(128);
      b.Flagged(7, 4, true);  // quantisers
      b.Flagged(6, 4, true);  // loop filter levels
    }
    if (segmentMap) b.Flagged(8, 3, false);  // the map's probabilities
  }
  b.Literal(1 + 6 + 3);  // filter type, level, sharpness
  if (b.Bool(128) && b.Bool(128)) b.Flagged(6, 8, true);  // loop filter deltas, updated
  const size_t partitions = size_t(1) << b.Literal(2);
  if (b.Over) return p;
  at += first;
  if (Size - at < 3 * (partitions - 1)) return p;
  const uint8_t* sizes = Data + at;
  at += 3 * (partitions - 1);
  for (size_t k = 0; k + 1 < partitions; ++k) {
    const size_t s = sizes[3 * k] | (size_t(sizes[3 * k + 1]) << 8) | (size_t(sizes[3 * k + 2]) << 16);
    if (s == 0 || s > Size - at) return p;
    at += s;
  }
  if (at >= Size) return p;  // the last partition: the rest, not empty
  p.Whole = true;
  p.Key = key && p.Shown && segmentMap;
  Bits = bits;
  return p;
}

class TVp8Keys : public TKeyHeaders {
public:
  TVp8Keys(int Width, int Height) : FWidth(Width), FHeight(Height) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    int bits = -1;
    TKeyPicture p = Vp8Packet(Data, Size, FWidth, FHeight, bits);
    if (!FRead) {
      FGaveUp = !p.Key;
      FBits = bits;
    }
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    // A key frame whose colour space or clamping type is not the first key frame's (encoders
    // write both zero): its decoder on several threads takes the clamping to the frames after it
    // otherwise than on one, without a word, so it is damage.
    if (bits >= 0 && bits != FBits) p.Whole = false;
    // As VP9's: a suspect shows what its decoder makes of it.
    if (!p.Whole) p.Key = false, p.Shown = true;
    return p;
  }
  // The pictures of a run from a key frame are looked at for rows left undecoded, a hidden frame's
  // (an alternate reference, which never comes out) once a picture after it does.
  iemedia::TPictureMarks MarksPictures() const override { return iemedia::TPictureMarks::RowEnds; }

private:
  int FWidth, FHeight;
  int FBits = -1;  // the first key frame's colour space and clamping type
};

}  // namespace

namespace iemedia {

std::unique_ptr<TKeyHeaders> VpxKeys(TKeyCoding Coding, int Width, int Height) {
  if (Coding == TKeyCoding::Vp8) return std::make_unique<TVp8Keys>(Width, Height);
  return Coding == TKeyCoding::Vp9 ? std::make_unique<TVp9Keys>(Width, Height) : nullptr;
}

}  // namespace iemedia
