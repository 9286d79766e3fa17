// The key frames of JPEG 2000 streams as the media graph reads them while indexing (see
// iemediaj2k.h). A packet is one picture: a code stream (SOC, the image and tile size segment
// SIZ, coding style and quantisation segments, then tile-parts, each SOT, its length Psot, SOD and
// the tile's data, then EOC), or a JP2 file whose last box holds one. A tile's data is a sequence
// of packets in the progression order its coding style names, each a header (which code-blocks it
// carries, their zero bit-planes, coding passes and data lengths, coded bit by bit with tag trees)
// and the code-blocks' data. The decoder refuses a picture whose structure does not read, a
// packet header whose lengths run past the tile among it; so a packet is whole here only where all
// of it reads as an encoder writes it, more strictly than the decoder reads it. Damage in the
// code-blocks' coded data the decoder passes over without a word, giving a picture of the packet's
// own bytes (nothing of the pictures before kept).
#include "imaging/io/iemediaj2k.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using iemedia::TJ2kFrame;
using iemedia::TKeyHeaders;
using iemedia::TKeyPicture;

uint32_t J2kBe16(const uint8_t* P) { return (uint32_t(P[0]) << 8) | P[1]; }
uint32_t J2kBe32(const uint8_t* P) { return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3]; }
uint32_t J2kCeilDiv(uint32_t A, uint32_t B) { return uint32_t((uint64_t(A) + B - 1) / B); }
uint32_t J2kCeilShift(uint32_t A, int Shift) { return uint32_t((uint64_t(A) + (uint64_t(1) << Shift) - 1) >> Shift); }

// The most code-blocks a packet's tiles may hold for each of its bytes (past a first 64 Ki): more
// are no picture an encoder writes, and would only cost time and memory to walk.
constexpr uint64_t kJ2kBlocksPerByte = 16;

// The bits of a packet header: most significant first, a byte after 0xFF giving seven (its top bit
// a stuffed zero).
struct TJ2kBits {
  const uint8_t* Data;
  size_t At, End;
  int Left = 0;         // bits of the current byte not read
  uint8_t Byte = 0;     // the current byte
  bool Stuff = false;   // the current byte is 0xFF: the next gives seven bits
  bool Over = false;    // a bit past End was asked for
  unsigned Bit() {
    if (Left == 0) {
      if (At >= End) {
        Over = true;
        return 0;
      }
      Byte = Data[At++];
      Left = Stuff ? 7 : 8;
      Stuff = Byte == 0xFF;
    }
    return (Byte >> --Left) & 1u;
  }
  unsigned Bits(int N) {
    unsigned v = 0;
    while (N-- > 0) v = (v << 1) | Bit();
    return v;
  }
  // Where the packet header ends: past its last byte, and past the byte of stuffed bits after it
  // where that byte is 0xFF.
  size_t HeaderEnd() const { return Stuff ? At + 1 : At; }
};

// A tag tree over a grid of code-blocks: each node the least value of its four children, decoded
// from the root down as far as a threshold asks.
class TJ2kTagTree {
public:
  void Make(uint32_t W, uint32_t H) {
    FNodes.clear();
    // Each level's nodes in rows, the leaves first, the root last.
    size_t first = 0;
    for (;;) {
      const size_t count = size_t(W) * H;
      const size_t parentFirst = first + count;
      const uint32_t pw = (W + 1) / 2;
      for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
          FNodes.push_back({INT_MAX, 0, count == 1 ? -1 : int(parentFirst + size_t(y / 2) * pw + x / 2)});
      if (count <= 1) break;
      first = parentFirst;
      W = pw;
      H = (H + 1) / 2;
    }
  }
  // Whether the leaf's value is below Threshold, reading what bits that takes.
  bool Below(TJ2kBits& Bits, size_t Leaf, int Threshold) {
    int path[40];
    int depth = 0;
    for (int n = int(Leaf); n >= 0 && depth < 40; n = FNodes[size_t(n)].Parent) path[depth++] = n;
    int low = 0;
    while (depth > 0) {
      TNode& node = FNodes[size_t(path[--depth])];
      if (low > node.Low)
        node.Low = low;
      else
        low = node.Low;
      while (low < Threshold && low < node.Value) {
        if (Bits.Bit()) {
          node.Value = low;
          break;
        }
        ++low;
      }
      node.Low = low;
      if (Bits.Over) return false;
    }
    return FNodes[Leaf].Value < Threshold;
  }
  int Value(size_t Leaf) const { return FNodes[Leaf].Value; }

private:
  struct TNode {
    int Value, Low, Parent;
  };
  std::vector<TNode> FNodes;
};

// A component's coding style (from COD, or COC for it) and quantisation (QCD, or QCC for it).
struct TJ2kStyle {
  int Levels = 0;
  int Xcb = 0, Ycb = 0;  // code-block width and height, log2
  int Blocks = 0;        // the code-block style's flags
  bool Precincts = false;
  uint8_t Pp[33] = {};   // each resolution's precinct size (log2 width in the low nibble, height in the high)
  int Guard = 0;
  int QuantStyle = -1;                // 0 none, 1 scalar derived, 2 scalar expounded
  std::vector<int> Exponents;        // each subband's exponent (one only where derived)
};

// The main header of a code stream as far as this reader walks it.
struct TJ2kHeader {
  uint32_t Xsiz = 0, Ysiz = 0, XOsiz = 0, YOsiz = 0, XTsiz = 0, YTsiz = 0, XTOsiz = 0, YTOsiz = 0;
  uint32_t TilesX = 0, TilesY = 0;
  struct TComponent {
    int Depth = 0;
    uint32_t Dx = 1, Dy = 1;
    TJ2kStyle Style;
  };
  std::vector<TComponent> Components;
  int Progression = 0, Layers = 0;
  bool Sop = false, Eph = false;
};

// Reads a COD's or COC's coding style parameters (the levels on) into S; false where they do not
// read or are ones this reader does not walk (Walked then false).
bool J2kCodingStyle(const uint8_t* P, size_t Size, bool Precincts, TJ2kStyle& S, bool& Walked) {
  if (Size < 5) return false;
  S.Levels = P[0];
  S.Xcb = (P[1] & 15) + 2;
  S.Ycb = (P[2] & 15) + 2;
  S.Blocks = P[3];
  S.Precincts = Precincts;
  if (S.Levels > 32 || P[1] > 8 || P[2] > 8 || S.Xcb + S.Ycb > 12 || P[4] > 1) return false;
  // Code-blocks whose passes each have a length of their own (arithmetic coding bypass, a
  // termination at every pass) have packet headers of several lengths a code-block.
  if (S.Blocks & 0x05) Walked = false;
  if (S.Blocks & ~0x3F) return false;
  if (Precincts) {
    if (Size < 5 + size_t(S.Levels) + 1) return false;
    for (int r = 0; r <= S.Levels; ++r) S.Pp[r] = P[5 + r];
  } else {
    for (int r = 0; r <= S.Levels; ++r) S.Pp[r] = 0xFF;
  }
  return true;
}

// Reads a QCD's or QCC's quantisation parameters (Sqcd on) into S.
bool J2kQuantisation(const uint8_t* P, size_t Size, TJ2kStyle& S) {
  if (Size < 1) return false;
  S.Guard = P[0] >> 5;
  S.QuantStyle = P[0] & 31;
  S.Exponents.clear();
  if (S.QuantStyle == 0) {
    for (size_t i = 1; i < Size; ++i) S.Exponents.push_back(P[i] >> 3);
  } else if (S.QuantStyle == 1 || S.QuantStyle == 2) {
    if ((Size - 1) % 2 != 0 || Size < 3) return false;
    for (size_t i = 1; i + 1 < Size; i += 2) S.Exponents.push_back(int(J2kBe16(P + i) >> 11));
    if (S.QuantStyle == 1 && S.Exponents.size() != 1) return false;
  } else {
    return false;
  }
  return true;
}

// A code-block as the packets of a tile read it.
struct TJ2kBlock {
  bool Included = false;
  int Lblock = 3;
  int Passes = 0;
  int Zero = 0;
};

// A subband of a precinct: its code-blocks (a grid of W x H), their tag trees and the bit-planes
// its quantisation gives it.
struct TJ2kBand {
  uint32_t W = 0, H = 0;
  int Planes = 0;
  TJ2kTagTree Inclusion, Zeros;
  std::vector<TJ2kBlock> Blocks;
};

// A resolution of a tile-component: whether it has a precinct (one at most here) and its bands.
struct TJ2kResolution {
  bool Present = false;
  std::vector<TJ2kBand> Bands;
};

// The walk of one tile's packets.
class TJ2kTile {
public:
  TJ2kTile(const TJ2kHeader& H, uint32_t Tile) : FHeader(H), FTile(Tile) {}

  // Sets up the tile's resolutions and bands; false where a resolution has more than one
  // precinct (Walked then false) or the tile does not read. Blocks counts the code-blocks.
  bool Make(bool& Walked, uint64_t& Blocks) {
    const TJ2kHeader& h = FHeader;
    const uint32_t p = FTile % h.TilesX, q = FTile / h.TilesX;
    const uint32_t tx0 = std::max(h.XTOsiz + p * h.XTsiz, h.XOsiz), tx1 = std::min(h.XTOsiz + (p + 1) * h.XTsiz, h.Xsiz);
    const uint32_t ty0 = std::max(h.YTOsiz + q * h.YTsiz, h.YOsiz), ty1 = std::min(h.YTOsiz + (q + 1) * h.YTsiz, h.Ysiz);
    if (tx0 >= tx1 || ty0 >= ty1) return false;
    FResolutions.resize(h.Components.size());
    for (size_t c = 0; c < h.Components.size(); ++c) {
      const auto& comp = h.Components[c];
      const TJ2kStyle& s = comp.Style;
      const uint32_t cx0 = J2kCeilDiv(tx0, comp.Dx), cx1 = J2kCeilDiv(tx1, comp.Dx);
      const uint32_t cy0 = J2kCeilDiv(ty0, comp.Dy), cy1 = J2kCeilDiv(ty1, comp.Dy);
      FResolutions[c].resize(size_t(s.Levels) + 1);
      for (int r = 0; r <= s.Levels; ++r) {
        TJ2kResolution& res = FResolutions[c][size_t(r)];
        const int down = s.Levels - r;
        const uint32_t rx0 = J2kCeilShift(cx0, down), rx1 = J2kCeilShift(cx1, down);
        const uint32_t ry0 = J2kCeilShift(cy0, down), ry1 = J2kCeilShift(cy1, down);
        const int ppx = s.Pp[r] & 15, ppy = s.Pp[r] >> 4;
        if (rx0 >= rx1 || ry0 >= ry1) continue;  // no precinct: no packets
        const uint64_t across = J2kCeilShift(rx1, ppx) - (rx0 >> ppx), down2 = J2kCeilShift(ry1, ppy) - (ry0 >> ppy);
        if (across * down2 != 1) {
          Walked = false;
          return false;
        }
        res.Present = true;
        // The code-blocks' size within the precinct: no larger than a precinct's band.
        const int xcb = std::min(s.Xcb, r > 0 ? ppx - 1 : ppx), ycb = std::min(s.Ycb, r > 0 ? ppy - 1 : ppy);
        if (xcb < 0 || ycb < 0) return false;
        const int bands = r == 0 ? 1 : 3;
        res.Bands.resize(size_t(bands));
        for (int b = 0; b < bands; ++b) {
          // The band's place: the LL band of the lowest resolution, else HL, LH, HH.
          const int xob = r == 0 ? 0 : (b == 0 || b == 2), yob = r == 0 ? 0 : (b == 1 || b == 2);
          const int n = r == 0 ? s.Levels : s.Levels - r + 1;
          const uint64_t ox = n > 0 ? (uint64_t(xob) << (n - 1)) : 0, oy = n > 0 ? (uint64_t(yob) << (n - 1)) : 0;
          const uint32_t bx0 = uint32_t(cx0 > ox ? J2kCeilShift(uint32_t(cx0 - ox), n) : 0);
          const uint32_t bx1 = uint32_t(cx1 > ox ? J2kCeilShift(uint32_t(cx1 - ox), n) : 0);
          const uint32_t by0 = uint32_t(cy0 > oy ? J2kCeilShift(uint32_t(cy0 - oy), n) : 0);
          const uint32_t by1 = uint32_t(cy1 > oy ? J2kCeilShift(uint32_t(cy1 - oy), n) : 0);
          TJ2kBand& band = res.Bands[size_t(b)];
          if (bx0 < bx1 && by0 < by1) {
            band.W = J2kCeilShift(bx1, xcb) - (bx0 >> xcb);
            band.H = J2kCeilShift(by1, ycb) - (by0 >> ycb);
          }
          // The band's magnitude bit-planes: its guard bits and exponent, less one.
          const size_t index = r == 0 ? 0 : size_t(3 * (r - 1) + 1 + b);
          int exponent = 0;
          if (s.QuantStyle == 1)
            exponent = s.Exponents[0] - s.Levels + n;
          else if (index < s.Exponents.size())
            exponent = s.Exponents[index];
          else
            return false;
          band.Planes = s.Guard + exponent - 1;
          Blocks += uint64_t(band.W) * band.H;
        }
      }
    }
    return true;
  }

  // Reads the tile's packets from Data[At, End): each header, its code-blocks' data within the
  // tile, the last ending at End.
  bool Walk(const uint8_t* Data, size_t At, size_t End) {
    const TJ2kHeader& h = FHeader;
    for (auto& comp : FResolutions)
      for (auto& res : comp)
        for (TJ2kBand& band : res.Bands) {
          band.Inclusion.Make(band.W, band.H);
          band.Zeros.Make(band.W, band.H);
          band.Blocks.assign(size_t(band.W) * band.H, TJ2kBlock{});
        }
    int levels = 0;
    for (const auto& comp : h.Components) levels = std::max(levels, comp.Style.Levels);
    const int components = int(h.Components.size());
    FIndex = 0;
    auto packet = [&](int L, int R, int C) {
      if (R > h.Components[size_t(C)].Style.Levels) return true;
      TJ2kResolution& res = FResolutions[size_t(C)][size_t(R)];
      return !res.Present || Packet(Data, At, End, res, L);
    };
    switch (h.Progression) {
      case 0:  // layer, resolution, component, position
        for (int l = 0; l < h.Layers; ++l)
          for (int r = 0; r <= levels; ++r)
            for (int c = 0; c < components; ++c)
              if (!packet(l, r, c)) return false;
        break;
      case 1:  // resolution, layer, component, position
        for (int r = 0; r <= levels; ++r)
          for (int l = 0; l < h.Layers; ++l)
            for (int c = 0; c < components; ++c)
              if (!packet(l, r, c)) return false;
        break;
      case 2:  // resolution, position, component, layer
        for (int r = 0; r <= levels; ++r)
          for (int c = 0; c < components; ++c)
            for (int l = 0; l < h.Layers; ++l)
              if (!packet(l, r, c)) return false;
        break;
      default:  // position, component, resolution, layer; component, position, resolution, layer
        for (int c = 0; c < components; ++c)
          for (int r = 0; r <= levels; ++r)
            for (int l = 0; l < h.Layers; ++l)
              if (!packet(l, r, c)) return false;
        break;
    }
    return At == End;
  }

private:
  // Reads a packet of layer L of a resolution's one precinct at At, moving At past it.
  bool Packet(const uint8_t* Data, size_t& At, size_t End, TJ2kResolution& Res, int L) {
    if (FHeader.Sop) {
      if (End - At < 6 || J2kBe16(Data + At) != 0xFF91 || J2kBe16(Data + At + 2) != 4 ||
          J2kBe16(Data + At + 4) != (FIndex & 0xFFFF))
        return false;
      At += 6;
    }
    ++FIndex;
    TJ2kBits bits{Data, At, End};
    uint64_t body = 0;
    if (bits.Bit()) {
      for (TJ2kBand& band : Res.Bands) {
        for (size_t k = 0; k < band.Blocks.size(); ++k) {
          TJ2kBlock& block = band.Blocks[k];
          bool first = false;
          if (!block.Included) {
            if (!band.Inclusion.Below(bits, k, L + 1)) {
              if (bits.Over) return false;
              continue;
            }
            first = true;
          } else if (!bits.Bit()) {
            continue;
          }
          if (first) {
            int t = 1;
            while (!band.Zeros.Below(bits, k, t)) {
              if (bits.Over || ++t > 64) return false;
            }
            block.Zero = band.Zeros.Value(k);
            block.Included = true;
          }
          // The count of coding passes.
          int passes = 1;
          if (bits.Bit()) {
            passes = 2;
            if (bits.Bit()) {
              const unsigned two = bits.Bits(2);
              passes = 3 + int(two);
              if (two == 3) {
                const unsigned five = bits.Bits(5);
                passes = 6 + int(five);
                if (five == 31) passes = 37 + int(bits.Bits(7));
              }
            }
          }
          while (bits.Bit()) {
            if (++block.Lblock > 32 || bits.Over) return false;
          }
          int log2 = 0;
          while ((2 << log2) <= passes) ++log2;
          const int lengthBits = block.Lblock + log2;
          if (lengthBits > 31) return false;
          body += bits.Bits(lengthBits);
          block.Passes += passes;
          // No more passes than the band's bit-planes below the zero ones hold.
          if (bits.Over || block.Passes > 3 * (band.Planes - block.Zero) - 2) return false;
        }
      }
    }
    if (bits.Over) return false;
    At = bits.HeaderEnd();
    if (At > End) return false;
    if (FHeader.Eph) {
      if (End - At < 2 || J2kBe16(Data + At) != 0xFF92) return false;
      At += 2;
    }
    if (body > End - At) return false;
    At += size_t(body);
    return true;
  }

  const TJ2kHeader& FHeader;
  uint32_t FTile;
  uint32_t FIndex = 0;  // the packets read so far (SOP's count)
  std::vector<std::vector<TJ2kResolution>> FResolutions;
};

// Reads the main header at Data[At, End) (SIZ on, past SOC) into H, up to the first SOT (At then
// there); the segments every packet must share added to Header.
bool J2kMainHeader(const uint8_t* Data, size_t& At, size_t End, TJ2kHeader& H, std::string& Header, bool& Walked) {
  if (End - At < 4 || J2kBe16(Data + At) != 0xFF51) return false;
  const size_t lsiz = J2kBe16(Data + At + 2);
  if (lsiz < 41 || lsiz > End - At - 2) return false;
  const uint8_t* s = Data + At + 4;
  H.Xsiz = J2kBe32(s + 2), H.Ysiz = J2kBe32(s + 6), H.XOsiz = J2kBe32(s + 10), H.YOsiz = J2kBe32(s + 14);
  H.XTsiz = J2kBe32(s + 18), H.YTsiz = J2kBe32(s + 22), H.XTOsiz = J2kBe32(s + 26), H.YTOsiz = J2kBe32(s + 30);
  const size_t components = J2kBe16(s + 34);
  if (components == 0 || components > 4 || lsiz != 38 + 3 * components) return false;
  if (H.Xsiz <= H.XOsiz || H.Ysiz <= H.YOsiz || H.XTsiz == 0 || H.YTsiz == 0 || H.XTOsiz > H.XOsiz || H.YTOsiz > H.YOsiz ||
      uint64_t(H.XTOsiz) + H.XTsiz <= H.XOsiz || uint64_t(H.YTOsiz) + H.YTsiz <= H.YOsiz || H.Xsiz > 65535 || H.Ysiz > 65535)
    return false;
  H.TilesX = J2kCeilDiv(H.Xsiz - H.XTOsiz, H.XTsiz);
  H.TilesY = J2kCeilDiv(H.Ysiz - H.YTOsiz, H.YTsiz);
  if (uint64_t(H.TilesX) * H.TilesY > 65535) return false;
  H.Components.resize(components);
  for (size_t c = 0; c < components; ++c) {
    const uint8_t* p = s + 36 + 3 * c;
    H.Components[c].Depth = (p[0] & 0x7F) + 1;
    H.Components[c].Dx = p[1];
    H.Components[c].Dy = p[2];
    if (H.Components[c].Depth > 16 || p[1] == 0 || p[2] == 0) return false;
  }
  Header.append(reinterpret_cast<const char*>(Data + At), lsiz + 2);
  At += lsiz + 2;
  bool coded = false, quantised = false;
  for (;;) {
    if (End - At < 4 || Data[At] != 0xFF) return false;
    const uint32_t marker = J2kBe16(Data + At);
    if (marker == 0xFF90) break;
    const size_t length = J2kBe16(Data + At + 2);
    if (length < 2 || length > End - At - 2) return false;
    const uint8_t* p = Data + At + 4;
    const size_t size = length - 2;
    if (marker == 0xFF52) {  // COD: every component's coding style
      if (coded || size < 5) return false;
      coded = true;
      H.Progression = p[1];
      H.Layers = int(J2kBe16(p + 2));
      H.Sop = (p[0] & 2) != 0;
      H.Eph = (p[0] & 4) != 0;
      if (H.Progression > 4 || H.Layers == 0 || (p[0] & ~7) != 0 || p[4] > 1) return false;
      for (auto& comp : H.Components)
        if (!J2kCodingStyle(p + 5, size - 5, (p[0] & 1) != 0, comp.Style, Walked)) return false;
    } else if (marker == 0xFF53) {  // COC: one component's, after COD
      const size_t index = components < 257 ? p[0] : J2kBe16(p);
      const size_t skip = components < 257 ? 1 : 2;
      if (!coded || index >= components || size < skip + 6) return false;
      if (!J2kCodingStyle(p + skip + 1, size - skip - 1, (p[skip] & 1) != 0, H.Components[index].Style, Walked)) return false;
    } else if (marker == 0xFF5C) {  // QCD
      if (quantised) return false;
      quantised = true;
      for (auto& comp : H.Components)
        if (!J2kQuantisation(p, size, comp.Style)) return false;
    } else if (marker == 0xFF5D) {  // QCC: one component's, after QCD
      const size_t index = components < 257 ? p[0] : J2kBe16(p);
      const size_t skip = components < 257 ? 1 : 2;
      if (!quantised || index >= components || size < skip + 1 || !J2kQuantisation(p + skip, size - skip, H.Components[index].Style))
        return false;
    } else if (marker == 0xFF64) {  // COM: not shared
      At += length + 2;
      continue;
    } else {
      // Regions of interest, progression changes, packed packet headers, tile-part lengths and
      // the rest: not walked here.
      Walked = false;
      return false;
    }
    Header.append(reinterpret_cast<const char*>(Data + At), length + 2);
    At += length + 2;
  }
  if (!coded || !quantised) return false;
  for (const auto& comp : H.Components) {
    const TJ2kStyle& s = comp.Style;
    if (s.QuantStyle != 1 && s.Exponents.size() < size_t(3 * s.Levels + 1)) return false;
  }
  return true;
}

// Reads a code stream at Data[At, End) into F.
bool J2kCodeStream(const uint8_t* Data, size_t At, size_t End, TJ2kFrame& F) {
  if (End - At < 2 || J2kBe16(Data + At) != 0xFF4F) return false;
  At += 2;
  TJ2kHeader h;
  F.Walked = true;
  if (!J2kMainHeader(Data, At, End, h, F.Header, F.Walked) || !F.Walked) return false;
  F.Width = int(h.Xsiz - h.XOsiz);
  F.Height = int(h.Ysiz - h.YOsiz);
  F.Components = int(h.Components.size());
  F.Tiles = int(h.TilesX * h.TilesY);
  std::vector<bool> seen(size_t(F.Tiles), false);
  uint64_t blocks = 0;
  int tiles = 0;
  const uint64_t mostBlocks = (uint64_t(End - At) + 65536) * kJ2kBlocksPerByte;
  while (End - At >= 2 && J2kBe16(Data + At) == 0xFF90) {
    // SOT: its tile, the tile-part's length from SOT, its index and count (one a tile).
    if (End - At < 14 || J2kBe16(Data + At + 2) != 10) return false;
    const uint32_t tile = J2kBe16(Data + At + 4), psot = J2kBe32(Data + At + 6);
    const uint8_t part = Data[At + 10], parts = Data[At + 11];
    if (tile >= uint32_t(F.Tiles) || seen[tile] || part != 0 || parts > 1) {
      F.Walked = F.Walked && part == 0 && parts <= 1;
      return false;
    }
    seen[tile] = true;
    const size_t end = psot == 0 ? End - 2 : At + psot;
    if (psot != 0 && (psot < 14 || psot > End - At)) return false;
    size_t at = At + 12;
    // The tile-part header: comments only.
    for (;;) {
      if (end - at < 2 || Data[at] != 0xFF) return false;
      const uint32_t marker = J2kBe16(Data + at);
      if (marker == 0xFF93) break;
      if (marker != 0xFF64) {
        F.Walked = false;
        return false;
      }
      if (end - at < 4) return false;
      const size_t length = J2kBe16(Data + at + 2);
      if (length < 2 || length > end - at - 2) return false;
      at += length + 2;
    }
    at += 2;
    TJ2kTile t(h, tile);
    if (!t.Make(F.Walked, blocks) || blocks > mostBlocks || !t.Walk(Data, at, end)) return false;
    ++tiles;
    At = end;
  }
  return tiles == F.Tiles && End - At == 2 && J2kBe16(Data + At) == 0xFFD9;
}

// Reads a JPEG 2000 packet: a bare code stream, or a JP2 file (its signature box, a file type box,
// a header box and others, then the contiguous code stream box, ending where the packet does).
bool J2kRead(const uint8_t* Data, size_t Size, TJ2kFrame& F) {
  F = {};
  if (!Data || Size < 16) return false;
  static constexpr uint8_t kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (std::equal(kSignature, kSignature + 12, Data)) {
    F.Jp2 = true;
    size_t at = 0;
    bool header = false;
    while (Size - at >= 8) {
      uint64_t length = J2kBe32(Data + at);
      const uint32_t type = J2kBe32(Data + at + 4);
      size_t content = 8;
      if (length == 1) {
        if (Size - at < 16) return false;
        length = (uint64_t(J2kBe32(Data + at + 8)) << 32) | J2kBe32(Data + at + 12);
        content = 16;
      } else if (length == 0) {
        length = Size - at;
      }
      if (length < content || length > Size - at) return false;
      if (type == 0x6A703263) {  // 'jp2c': the code stream, the last box
        if (!header || at + length != Size) return false;
        F.Header.append(reinterpret_cast<const char*>(Data), at);
        return J2kCodeStream(Data, at + content, Size, F);
      }
      header = header || type == 0x6A703268;  // 'jp2h'
      at += size_t(length);
    }
    return false;
  }
  return J2kCodeStream(Data, 0, Size, F);
}

// JPEG 2000: every packet its own random-access point (a picture of its own, nothing kept from the
// packets before), a key frame where its structure reads whole and shares its first packet's
// header bytes (size, coding styles, quantisation, a JP2 file's boxes).
class TJ2kKeys : public TKeyHeaders {
public:
  TJ2kKeys(int Width, int Height) : FWidth(Width), FHeight(Height) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    TJ2kFrame f;
    const bool whole = J2kRead(Data, Size, f);
    if (!FRead) {
      // A first picture that does not read, or of styles not walked: the clip is read from its
      // first packet.
      FGaveUp = !whole || f.Width != FWidth || f.Height != FHeight;
      FHeader = f.Header;
    }
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    TKeyPicture p;
    p.Whole = whole && f.Header == FHeader;
    p.Key = p.Whole;
    return p;
  }

private:
  int FWidth, FHeight;
  std::string FHeader;
};

}  // namespace

namespace iemedia {

TJ2kFrame J2kFrame(const uint8_t* Data, size_t Size) {
  TJ2kFrame f;
  f.Whole = J2kRead(Data, Size, f);
  return f;
}

std::unique_ptr<TKeyHeaders> J2kKeys(int Width, int Height) { return std::make_unique<TJ2kKeys>(Width, Height); }

}  // namespace iemedia
