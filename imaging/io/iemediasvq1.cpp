// The key frames of Sorenson Video 1 as the media graph reads them while indexing (see
// iemediasvq1.h). A picture: a 22-bit frame code (0x20, as its encoder writes it), an 8-bit
// temporal reference (its decoder does not look at it), the kind (2 bits: 0 intra, 1 inter, 2
// inter and droppable); an intra picture's five bits not looked at and a 3-bit size code (seven
// fixed sizes, or a 12-bit width and height); then two bits, clear. Then the blocks of each
// plane: an intra block a tree, each node a bit (split in two, but at the last level) or a leaf:
// its count of stages (a code of the level's table), and unless it says none a mean and four bits
// a stage; an inter block a kind (kept; one vector; four vectors; intra), each vector two
// components, then (but kept or intra) a tree of the difference, with inter tables.
#include "imaging/io/iemediasvq1.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using iemedia::TKeyHeaders;
using iemedia::TKeyPicture;
using iemedia::TSvq1Frame;

using TSvq1Bits = iemedia::TPeekBits;

// A table of codes, each length's codes one run of values: per length, its first code and count
// (a count of 0 where none is of that length). Found by decoding pictures made bit by bit: each
// table's codes are every code its decoder took, whose lengths sum to a whole code (but the
// vectors', which leaves codes of eleven zeros and more out).
struct TSvq1Run {
  uint8_t Length;
  uint32_t First, Count;
};
constexpr TSvq1Run kSvq1IntraMeans[] = {{4, 14, 2},  {6, 52, 4},  {7, 61, 43}, {8, 37, 85}, {9, 22, 52},
                                        {10, 13, 31}, {11, 1, 25}, {12, 1, 1},  {14, 1, 3},  {15, 1, 1},
                                        {16, 1, 1},  {17, 1, 1},  {19, 3, 1},  {20, 0, 6}};
constexpr TSvq1Run kSvq1InterMeans[] = {{1, 1, 1},    {3, 3, 1},    {4, 5, 1},    {5, 6, 4},    {6, 8, 4},    {7, 9, 7},
                                        {8, 11, 7},   {9, 12, 10},  {10, 14, 10}, {11, 15, 13}, {12, 18, 12}, {13, 19, 17},
                                        {14, 21, 17}, {15, 23, 19}, {16, 26, 20}, {17, 31, 21}, {18, 37, 25}, {19, 45, 29},
                                        {20, 73, 17}, {21, 131, 15}, {22, 0, 262}};
constexpr TSvq1Run kSvq1Vectors[] = {{1, 1, 1}, {3, 2, 2},  {4, 2, 2},   {5, 2, 2},   {7, 6, 2},
                                     {8, 6, 6}, {10, 18, 6}, {11, 8, 28}, {12, 4, 12}, {13, 4, 4}};

// The lengths of Table's codes by their first eight bits (0 for a longer code or none).
struct TSvq1Short {
  uint8_t Length[256] = {};
};
template <size_t N>
TSvq1Short Svq1Shorts(const TSvq1Run (&Table)[N]) {
  TSvq1Short s;
  for (const TSvq1Run& r : Table)
    if (r.Length <= 8)
      for (uint32_t c = r.First; c < r.First + r.Count; ++c)
        for (uint32_t low = 0; low < (1u << (8 - r.Length)); ++low) s.Length[(c << (8 - r.Length)) | low] = r.Length;
  return s;
}

// Takes a code of Table (whose lengths by their first eight bits are Short); false where the bits
// are none of its codes.
template <size_t N>
bool Svq1Code(TSvq1Bits& B, const TSvq1Run (&Table)[N], const TSvq1Short& Short) {
  const uint32_t bits = B.Peek();
  if (const int length = Short.Length[bits >> 24]) {
    B.Get(length);
    return true;
  }
  for (const TSvq1Run& r : Table) {
    const uint32_t v = bits >> (32 - r.Length);
    if (v >= r.First && v - r.First < r.Count) {
      B.Get(r.Length);
      return true;
    }
  }
  return false;
}

const TSvq1Short kSvq1IntraShort = Svq1Shorts(kSvq1IntraMeans), kSvq1InterShort = Svq1Shorts(kSvq1InterMeans),
                 kSvq1VectorShort = Svq1Shorts(kSvq1Vectors);

// A count of stages: its code (Length bits) and the count (-1: the block is left undrawn, an
// inter block's difference none).
struct TSvq1Stages {
  uint8_t Length;
  uint8_t Code;
  int8_t Stages;
};
// Per level of the tree (0, blocks of 8 pixels, to 5, 16 x 16), intra and inter. The 16 x 16 and
// 16 x 8 levels have a code of none and of a mean alone: any other its decoder refuses.
constexpr TSvq1Stages kSvq1IntraStages[6][8] = {
    {{5, 1, -1}, {1, 1, 0}, {3, 3, 1}, {3, 2, 2}, {4, 3, 3}, {4, 2, 4}, {5, 0, 5}, {4, 1, 6}},
    {{4, 1, -1}, {2, 3, 0}, {3, 5, 1}, {3, 4, 2}, {3, 3, 3}, {3, 2, 4}, {4, 0, 5}, {3, 1, 6}},
    {{5, 1, -1}, {1, 1, 0}, {3, 3, 1}, {5, 0, 2}, {4, 3, 3}, {3, 2, 4}, {4, 2, 5}, {4, 1, 6}},
    {{6, 1, -1}, {1, 1, 0}, {2, 1, 1}, {6, 0, 2}, {4, 3, 3}, {4, 2, 4}, {5, 1, 5}, {4, 1, 6}},
    {{6, 1, -1}, {1, 1, 0}},
    {{7, 1, -1}, {1, 1, 0}},
};
constexpr TSvq1Stages kSvq1InterStages[6][8] = {
    {{2, 3, -1}, {3, 5, 0}, {3, 4, 1}, {3, 3, 2}, {3, 2, 3}, {3, 1, 4}, {4, 1, 5}, {4, 0, 6}},
    {{2, 3, -1}, {3, 5, 0}, {3, 4, 1}, {3, 3, 2}, {3, 2, 3}, {3, 1, 4}, {4, 1, 5}, {4, 0, 6}},
    {{1, 1, -1}, {3, 3, 0}, {3, 2, 1}, {4, 3, 2}, {4, 2, 3}, {4, 1, 4}, {5, 1, 5}, {5, 0, 6}},
    {{1, 1, -1}, {3, 3, 0}, {3, 2, 1}, {4, 3, 2}, {4, 2, 3}, {4, 1, 4}, {5, 1, 5}, {5, 0, 6}},
    {{1, 1, -1}, {3, 3, 0}},
    {{1, 1, -1}, {2, 1, 0}},
};

// The count of stages at Level; -2 where the bits are no code of it.
int Svq1StagesCode(TSvq1Bits& B, int Level, bool Intra) {
  const uint32_t bits = B.Peek();
  for (const TSvq1Stages& s : (Intra ? kSvq1IntraStages : kSvq1InterStages)[Level]) {
    if (s.Length == 0) break;
    if ((bits >> (32 - s.Length)) == s.Code) {
      B.Get(s.Length);
      return s.Stages;
    }
  }
  return -2;
}

// Walks a 16 x 16 block's tree, breadth first; false where a code is none of its table's or an
// intra leaf is left undrawn.
bool Svq1Block(TSvq1Bits& B, bool Intra) {
  uint8_t levels[63];  // a full tree of six levels: 1 + 2 + ... + 32
  int count = 1, next = 0;
  levels[0] = 5;
  while (next < count) {
    const int level = levels[next++];
    if (level > 0 && B.Get(1)) {
      levels[count++] = uint8_t(level - 1);
      levels[count++] = uint8_t(level - 1);
      continue;
    }
    const int stages = Svq1StagesCode(B, level, Intra);
    if (stages == -2 || (stages == -1 && Intra)) return false;
    if (stages == -1) continue;
    if (!(Intra ? Svq1Code(B, kSvq1IntraMeans, kSvq1IntraShort) : Svq1Code(B, kSvq1InterMeans, kSvq1InterShort))) return false;
    B.Get(4 * stages);
    if (B.Over) return false;
  }
  return !B.Over;
}

// The sizes of the seven fixed size codes.
constexpr int kSvq1Sizes[7][2] = {{160, 120}, {128, 96}, {176, 144}, {352, 288}, {704, 576}, {240, 180}, {320, 240}};

// SVQ1: a packet is whole where its codes walk (Svq1Frame), a key frame where it is also intra. A
// clip whose first packet is not is read from its first packet.
class TSvq1Keys : public TKeyHeaders {
public:
  TSvq1Keys(int Width, int Height) : FWidth(Width), FHeight(Height) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    const TSvq1Frame f = iemedia::Svq1Frame(Data, Size, FWidth, FHeight);
    TKeyPicture p;
    p.Whole = f.Whole;
    p.Key = f.Whole && f.Kind == 0;
    if (!FRead) FGaveUp = !p.Key;
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    return p;
  }

private:
  int FWidth, FHeight;
};

}  // namespace

namespace iemedia {

TSvq1Frame Svq1Frame(const uint8_t* Data, size_t Size, int Width, int Height) {
  TSvq1Frame f;
  if (!Data || Width < 4 || Height < 4) return f;
  TSvq1Bits b{Data, Size};
  if (b.Get(22) != 0x20) return f;
  b.Get(8);
  const int kind = int(b.Get(2));
  if (kind == 3) return f;
  f.Kind = kind;
  if (kind == 0) {
    b.Get(5);
    const uint32_t code = b.Get(3);
    int w = 0, h = 0;
    if (code == 7) {
      w = int(b.Get(12));
      h = int(b.Get(12));
    } else {
      w = kSvq1Sizes[code][0];
      h = kSvq1Sizes[code][1];
    }
    if (w != Width || h != Height) return f;
  }
  if (b.Get(2) != 0 || b.Over) return f;
  // The planes' 16 x 16 blocks: the luma's, then each chroma plane's, a quarter of its width and
  // height (rounded down).
  const int widths[3] = {Width, Width / 4, Width / 4}, heights[3] = {Height, Height / 4, Height / 4};
  for (int plane = 0; plane < 3; ++plane) {
    const int blocks = ((widths[plane] + 15) / 16) * ((heights[plane] + 15) / 16);
    for (int k = 0; k < blocks; ++k) {
      if (kind == 0) {
        if (!Svq1Block(b, true)) return f;
        continue;
      }
      // Kept (1), one vector (01), four (001), intra (000).
      const uint32_t head = b.Peek() >> 29;
      if (head >= 4) {
        b.Get(1);
        continue;
      }
      if (head == 0) {
        b.Get(3);
        if (!Svq1Block(b, true)) return f;
        continue;
      }
      const int vectors = head >= 2 ? 1 : 4;
      b.Get(head >= 2 ? 2 : 3);
      for (int v = 0; v < 2 * vectors; ++v)
        if (!Svq1Code(b, kSvq1Vectors, kSvq1VectorShort)) return f;
      if (!Svq1Block(b, false)) return f;
    }
  }
  if (b.Over) return f;
  f.Whole = true;
  f.End = b.At;
  return f;
}

std::unique_ptr<TKeyHeaders> Svq1Keys(int Width, int Height) {
  if (Width < 4 || Height < 4) return nullptr;
  return std::make_unique<TSvq1Keys>(Width, Height);
}

}  // namespace iemedia
