// The key frames of JPEG 2000 streams as the media graph reads them while indexing (see
// iemediaj2k.h). A packet is one picture: a code stream (SOC, the image and tile size segment
// SIZ, coding style and quantisation segments, then tile-parts, each SOT, its length Psot, SOD and
// the tile's data, then EOC), or a JP2 file whose last box holds one. A tile's data (over its
// tile-parts) is a sequence of packets, one for each layer of each precinct of each resolution of
// each component, in the progression order its coding style names, each a header (which
// code-blocks it carries, their zero bit-planes, coding passes and data lengths, coded bit by bit
// with tag trees) and the code-blocks' data. The decoder refuses a picture whose structure does
// not read, a packet header whose lengths run past the tile among it; so a packet is whole here
// only where all of it reads as an encoder writes it, more strictly than the decoder reads it.
// Damage in the code-blocks' coded data the decoder passes over without a word, giving a picture
// of the packet's own bytes (nothing of the pictures before kept).
#include "imaging/io/iemediaj2k.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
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

// The most tile-parts of a tile the decoder reads: it refuses a picture with a tile of more.
constexpr int kJ2kMostTileParts = 32;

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

// A progression volume: the packets of resolutions [Rs, Re), components [Cs, Ce) and layers below
// Layers in the order Progression (a POC's entry, or the coding style's whole progression).
struct TJ2kVolume {
  int Rs = 0, Cs = 0, Layers = 0, Re = 0, Ce = 0, Progression = 0;
};

// Reads a POC's entries (Size bytes at P, of a code stream of Components components) onto V;
// false where they do not read.
bool J2kVolumes(const uint8_t* P, size_t Size, size_t Components, std::vector<TJ2kVolume>& V) {
  const size_t c = Components < 257 ? 1 : 2, entry = 5 + 2 * c;
  if (Size == 0 || Size % entry != 0) return false;
  for (size_t at = 0; at < Size; at += entry) {
    const uint8_t* e = P + at;
    TJ2kVolume v;
    v.Rs = e[0];
    v.Cs = int(c == 1 ? e[1] : J2kBe16(e + 1));
    v.Layers = int(J2kBe16(e + 1 + c));
    v.Re = e[3 + c];
    v.Ce = int(c == 1 ? e[4 + c] : J2kBe16(e + 4 + c));
    if (v.Ce == 0) v.Ce = c == 1 ? 256 : 16384;
    v.Progression = e[4 + 2 * c];
    if (v.Rs >= v.Re || v.Cs >= v.Ce || v.Layers == 0 || v.Progression > 4) return false;
    V.push_back(v);
  }
  return true;
}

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
  // The tile-parts' lengths (TLM segments, in order): each one's tile (-1 where the segment names
  // none: the tiles in order, a tile-part each) and its Psot.
  bool Tlm = false;
  int TlmNext = 0;  // the next segment's index
  std::vector<std::pair<int, uint32_t>> TileParts;
  std::vector<TJ2kVolume> Volumes;  // the main header's progression changes (POC), none without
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

// A precinct of a resolution: its part of each of the resolution's bands (none of a band it does
// not reach).
struct TJ2kPrecinct {
  std::vector<TJ2kBand> Bands;
};

// A resolution of a tile-component: its precincts, Across x Down in rows, the first the
// (X0, Y0)th of the grid of precincts of 2^Ppx x 2^Ppy from the resolution's origin.
struct TJ2kResolution {
  int Ppx = 15, Ppy = 15;
  uint32_t X0 = 0, Y0 = 0, Across = 0, Down = 0;
  std::vector<TJ2kPrecinct> Precincts;
};

// A precinct in the tile's order of packets: its component, resolution and index, and where the
// position-driven orders meet it (the first point of the tile's reference grid within it).
struct TJ2kVisit {
  uint32_t C, R, K;
  uint64_t Y, X;
};

// The walk of one tile's packets, over its tile-parts.
class TJ2kTile {
public:
  TJ2kTile(const TJ2kHeader& H, uint32_t Tile) : FHeader(H), FTile(Tile) {}

  // Sets up the tile's resolutions, their precincts and bands and the order of its packets (by
  // the progression volumes Volumes: the coding style's one progression where no POC gives
  // them); false where the tile does not read, or is of a geometry not walked (Walked then
  // false). Blocks counts the code-blocks and precincts, no more than Most; Packets the packets
  // (of the tiles so far), no more than Bytes (each takes a byte at least).
  bool Make(uint64_t& Blocks, uint64_t Most, uint64_t& Packets, uint64_t Bytes, const std::vector<TJ2kVolume>& Volumes,
            bool& Walked) {
    bool positions = false;  // a position-driven order
    for (const TJ2kVolume& v : Volumes) {
      positions = positions || v.Progression >= 2;
      FVolumes.push_back(v.Progression);
    }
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
        res.Ppx = s.Pp[r] & 15;
        res.Ppy = s.Pp[r] >> 4;
        if (r > 0 && (res.Ppx == 0 || res.Ppy == 0)) return false;
        if (rx0 >= rx1 || ry0 >= ry1) continue;  // no precincts: no packets
        res.X0 = rx0 >> res.Ppx;
        res.Y0 = ry0 >> res.Ppy;
        res.Across = J2kCeilShift(rx1, res.Ppx) - res.X0;
        res.Down = J2kCeilShift(ry1, res.Ppy) - res.Y0;
        const uint64_t precincts = uint64_t(res.Across) * res.Down;
        Blocks += precincts;
        Packets += precincts * uint64_t(h.Layers);
        if (Blocks > Most || Packets > Bytes) return false;
        res.Precincts.resize(size_t(precincts));
        // A precinct's part of a band: 2^sx x 2^sy of the band's grid; the code-blocks' size within
        // it no larger.
        const int sx = r > 0 ? res.Ppx - 1 : res.Ppx, sy = r > 0 ? res.Ppy - 1 : res.Ppy;
        const int xcb = std::min(s.Xcb, sx), ycb = std::min(s.Ycb, sy);
        const int bands = r == 0 ? 1 : 3;
        for (int b = 0; b < bands; ++b) {
          // The band's place: the LL band of the lowest resolution, else HL, LH, HH.
          const int xob = r == 0 ? 0 : (b == 0 || b == 2), yob = r == 0 ? 0 : (b == 1 || b == 2);
          const int n = r == 0 ? s.Levels : s.Levels - r + 1;
          const uint64_t ox = n > 0 ? (uint64_t(xob) << (n - 1)) : 0, oy = n > 0 ? (uint64_t(yob) << (n - 1)) : 0;
          const uint64_t bx0 = cx0 > ox ? J2kCeilShift(uint32_t(cx0 - ox), n) : 0;
          const uint64_t bx1 = cx1 > ox ? J2kCeilShift(uint32_t(cx1 - ox), n) : 0;
          const uint64_t by0 = cy0 > oy ? J2kCeilShift(uint32_t(cy0 - oy), n) : 0;
          const uint64_t by1 = cy1 > oy ? J2kCeilShift(uint32_t(cy1 - oy), n) : 0;
          // The band's magnitude bit-planes: its guard bits and exponent, less one.
          const size_t index = r == 0 ? 0 : size_t(3 * (r - 1) + 1 + b);
          int exponent = 0;
          if (s.QuantStyle == 1)
            exponent = s.Exponents[0] - s.Levels + n;
          else if (index < s.Exponents.size())
            exponent = s.Exponents[index];
          else
            return false;
          for (uint32_t j = 0; j < res.Down; ++j)
            for (uint32_t i = 0; i < res.Across; ++i) {
              TJ2kBand& band = res.Precincts[size_t(j) * res.Across + i].Bands.emplace_back();
              band.Planes = s.Guard + exponent - 1;
              // The precinct's part of the band, its code-blocks clipped to it.
              const uint64_t px0 = std::max(bx0, uint64_t(res.X0 + i) << sx), px1 = std::min(bx1, uint64_t(res.X0 + i + 1) << sx);
              const uint64_t py0 = std::max(by0, uint64_t(res.Y0 + j) << sy), py1 = std::min(by1, uint64_t(res.Y0 + j + 1) << sy);
              if (px0 < px1 && py0 < py1) {
                band.W = uint32_t(((px1 + (uint64_t(1) << xcb) - 1) >> xcb) - (px0 >> xcb));
                band.H = uint32_t(((py1 + (uint64_t(1) << ycb) - 1) >> ycb) - (py0 >> ycb));
              }
              Blocks += uint64_t(band.W) * band.H;
            }
          if (Blocks > Most) return false;
        }
        // Where the position-driven orders meet each precinct: the first point of the reference
        // grid in it, the tile's edge for the first column and row. A first column or row that
        // begins on the precinct grid past the tile's edge (the tile's edge off the grid of the
        // reference, the resolution's on it) the decoder meets elsewhere in one of these orders:
        // not walked.
        const uint64_t firstX = (uint64_t(res.X0) * comp.Dx) << (res.Ppx + down);
        const uint64_t firstY = (uint64_t(res.Y0) * comp.Dy) << (res.Ppy + down);
        if (positions && (firstX > tx0 || firstY > ty0)) {
          Walked = false;
          return false;
        }
        for (uint32_t j = 0; j < res.Down; ++j)
          for (uint32_t i = 0; i < res.Across; ++i)
            FVisits.push_back({uint32_t(c), uint32_t(r), j * res.Across + i,
                               j == 0 ? ty0 : (uint64_t(res.Y0 + j) * comp.Dy) << (res.Ppy + down),
                               i == 0 ? tx0 : (uint64_t(res.X0 + i) * comp.Dx) << (res.Ppx + down)});
      }
    }
    // The packets in order: each volume's precincts (its resolutions and components) in its
    // order, the layers round them as its progression says, each precinct's layers in turn (a
    // packet an earlier volume gave not again); every packet of the tile once.
    // (Each volume goes round its layers and precincts: no more of that than Most either.)
    if (Volumes.size() * uint64_t(h.Layers) * FVisits.size() > Most) return false;
    std::vector<int> next(FVisits.size(), 0);  // each precinct's next layer
    std::vector<uint32_t> chosen;
    for (size_t n = 0; n < Volumes.size(); ++n) {
      const TJ2kVolume& vol = Volumes[n];
      chosen.clear();
      for (uint32_t k = 0; k < FVisits.size(); ++k) {
        const TJ2kVisit& v = FVisits[k];
        if (int(v.R) >= vol.Rs && int(v.R) < vol.Re && int(v.C) >= vol.Cs && int(v.C) < vol.Ce) chosen.push_back(k);
      }
      auto order = [&](uint32_t Ka, uint32_t Kb) {
        const TJ2kVisit &a = FVisits[Ka], &b = FVisits[Kb];
        switch (vol.Progression) {
          case 2:  // resolution, position, component, layer
            return std::tie(a.R, a.Y, a.X, a.C, a.K) < std::tie(b.R, b.Y, b.X, b.C, b.K);
          case 3:  // position, component, resolution, layer
            return std::tie(a.Y, a.X, a.C, a.R, a.K) < std::tie(b.Y, b.X, b.C, b.R, b.K);
          case 4:  // component, position, resolution, layer
            return std::tie(a.C, a.Y, a.X, a.R, a.K) < std::tie(b.C, b.Y, b.X, b.R, b.K);
          default:  // (layer,) resolution, (layer,) component, position
            return std::tie(a.R, a.C, a.K) < std::tie(b.R, b.C, b.K);
        }
      };
      std::sort(chosen.begin(), chosen.end(), order);
      const int layers = std::min(vol.Layers, h.Layers);
      auto add = [&](uint32_t K, int L) {
        if (next[K] != L) return;
        ++next[K];
        FPackets.push_back({K, L, uint32_t(n)});
      };
      if (vol.Progression == 0) {
        for (int l = 0; l < layers; ++l)
          for (const uint32_t k : chosen) add(k, l);
      } else if (vol.Progression == 1) {
        for (size_t first = 0, last = 0; first < chosen.size(); first = last) {
          while (last < chosen.size() && FVisits[chosen[last]].R == FVisits[chosen[first]].R) ++last;
          for (int l = 0; l < layers; ++l)
            for (size_t k = first; k < last; ++k) add(chosen[k], l);
        }
      } else {
        for (const uint32_t k : chosen)
          for (int l = 0; l < layers; ++l) add(k, l);
      }
    }
    if (FPackets.size() != uint64_t(h.Layers) * FVisits.size()) return false;
    for (auto& comp : FResolutions)
      for (auto& res : comp)
        for (TJ2kPrecinct& precinct : res.Precincts)
          for (TJ2kBand& band : precinct.Bands) {
            band.Inclusion.Make(band.W, band.H);
            band.Zeros.Make(band.W, band.H);
            band.Blocks.assign(size_t(band.W) * band.H, TJ2kBlock{});
          }
    return true;
  }

  // Reads the packets of a tile-part from Data[At, End): each header, its code-blocks' data within
  // the tile-part, the last ending at End.
  bool Part(const uint8_t* Data, size_t At, size_t End, bool& Walked) {
    // A tile-part after the tile's first begins where the progression's outermost loop moves on
    // (a volume, layer, resolution, position or component of its own, as a digital cinema
    // stream's tile-part a component): splits within it are not walked here.
    if (FNext > 0 && At < End && !Done() && Outer(FPackets[FNext]) == Outer(FPackets[FNext - 1])) {
      Walked = false;
      return false;
    }
    while (At < End && !Done()) {
      const TJ2kPacket& p = FPackets[FNext++];
      const TJ2kVisit& v = FVisits[p.Visit];
      if (!Packet(Data, At, End, FResolutions[v.C][v.R].Precincts[v.K], p.Layer)) return false;
    }
    return At == End;
  }
  // Whether every packet of the tile was read.
  bool Done() const { return FNext >= FPackets.size(); }

private:
  // A packet: its precinct's visit, its layer and the progression volume that gives it.
  struct TJ2kPacket {
    uint32_t Visit;
    int Layer;
    uint32_t Volume;
  };

  // The progression's outermost loop's place at a packet: its volume, and its layer, resolution,
  // position or component as the volume's order says.
  std::tuple<uint32_t, uint64_t, uint64_t> Outer(const TJ2kPacket& P) const {
    const TJ2kVisit& v = FVisits[P.Visit];
    switch (FVolumes[P.Volume]) {
      case 0: return {P.Volume, uint64_t(P.Layer), 0};
      case 3: return {P.Volume, v.Y, v.X};
      case 4: return {P.Volume, v.C, 0};
      default: return {P.Volume, v.R, 0};
    }
  }

  // Reads a packet of layer L of a precinct at At, moving At past it.
  bool Packet(const uint8_t* Data, size_t& At, size_t End, TJ2kPrecinct& Precinct, int L) {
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
      for (TJ2kBand& band : Precinct.Bands) {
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
  std::vector<TJ2kVisit> FVisits;
  std::vector<int> FVolumes;         // each volume's progression order
  std::vector<TJ2kPacket> FPackets;  // in order
  size_t FNext = 0;                  // the next packet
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
    } else if (marker == 0xFF5F) {  // POC: progression changes, each tile's
      if (!J2kVolumes(p, size, components, H.Volumes)) return false;
    } else if (marker == 0xFF64) {  // COM: not shared
      At += length + 2;
      continue;
    } else if (marker == 0xFF55) {  // TLM: the tile-parts' lengths, each picture's own
      // Its index, then each tile-part's tile (none, one byte or two) and length (two bytes or four).
      if (size < 2 || p[0] != (H.TlmNext & 0xFF) || (p[1] & 0x8F) != 0 || ((p[1] >> 4) & 3) == 3) return false;
      const size_t tileBytes = (p[1] >> 4) & 3, lengthBytes = (p[1] & 0x40) ? 4 : 2, entry = tileBytes + lengthBytes;
      if ((size - 2) % entry != 0) return false;
      for (size_t e = 2; e < size; e += entry) {
        const int tile = tileBytes == 0 ? -1 : tileBytes == 1 ? p[e] : int(J2kBe16(p + e));
        H.TileParts.emplace_back(tile, lengthBytes == 4 ? J2kBe32(p + e + tileBytes) : J2kBe16(p + e + tileBytes));
      }
      H.Tlm = true;
      ++H.TlmNext;
      At += length + 2;
      continue;
    } else {
      // Regions of interest, packed packet headers, packets' lengths and the rest: not walked
      // here.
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
  // Each tile's walk (made at its first tile-part), its tile-parts read and their count (0 where
  // its tile-parts do not say).
  std::vector<std::unique_ptr<TJ2kTile>> tiles(size_t(F.Tiles));
  std::vector<int> parts(size_t(F.Tiles), 0), counts(size_t(F.Tiles), -1);
  std::vector<std::pair<int, uint32_t>> read;  // each tile-part's tile and Psot
  uint64_t blocks = 0, packets = 0;
  const uint64_t mostBlocks = (uint64_t(End - At) + 65536) * kJ2kBlocksPerByte, bytes = End - At;
  while (End - At >= 2 && J2kBe16(Data + At) == 0xFF90) {
    // SOT: its tile, the tile-part's length from SOT, its index within the tile and the tile's
    // count of them (0 unknown), the same in each of the tile's.
    if (End - At < 14 || J2kBe16(Data + At + 2) != 10) return false;
    const uint32_t tile = J2kBe16(Data + At + 4), psot = J2kBe32(Data + At + 6);
    const int part = Data[At + 10], count = Data[At + 11];
    if (tile >= uint32_t(F.Tiles) || part != parts[tile] || part >= kJ2kMostTileParts || (count != 0 && part >= count) ||
        (counts[tile] >= 0 && counts[tile] != count) || (tiles[tile] && tiles[tile]->Done()))
      return false;
    counts[tile] = count;
    ++parts[tile];
    read.emplace_back(int(tile), psot);
    const size_t end = psot == 0 ? End - 2 : At + psot;
    if (psot != 0 && (psot < 14 || psot > End - At)) return false;
    size_t at = At + 12;
    // The tile-part header: comments, and in a tile's first the tile's progression changes (POC,
    // in place of the main header's).
    std::vector<TJ2kVolume> volumes;
    for (;;) {
      if (end - at < 2 || Data[at] != 0xFF) return false;
      const uint32_t marker = J2kBe16(Data + at);
      if (marker == 0xFF93) break;
      if (marker != 0xFF64 && (marker != 0xFF5F || part != 0)) {
        F.Walked = false;
        return false;
      }
      if (end - at < 4) return false;
      const size_t length = J2kBe16(Data + at + 2);
      if (length < 2 || length > end - at - 2) return false;
      if (marker == 0xFF5F && !J2kVolumes(Data + at + 4, length - 2, h.Components.size(), volumes)) return false;
      at += length + 2;
    }
    at += 2;
    if (!tiles[tile]) {
      if (volumes.empty()) volumes = h.Volumes;
      if (volumes.empty()) {
        TJ2kVolume all;
        all.Layers = h.Layers;
        all.Re = 33;
        all.Ce = int(h.Components.size());
        all.Progression = h.Progression;
        volumes.push_back(all);
      }
      tiles[tile] = std::make_unique<TJ2kTile>(h, tile);
      if (!tiles[tile]->Make(blocks, mostBlocks, packets, bytes, volumes, F.Walked)) return false;
    }
    // The tile's packets go on from its tile-part before; its last tile-part ends them.
    if (!tiles[tile]->Part(Data, at, end, F.Walked) || (part + 1 == count && !tiles[tile]->Done())) return false;
    At = end;
  }
  for (size_t t = 0; t < tiles.size(); ++t)
    if (!tiles[t] || !tiles[t]->Done() || (counts[t] > 0 && parts[t] != counts[t])) return false;
  // The tile-part lengths, where given, are those of the tile-parts read.
  if (h.Tlm) {
    if (h.TileParts.size() != read.size()) return false;
    for (size_t k = 0; k < read.size(); ++k) {
      const int tile = h.TileParts[k].first >= 0 ? h.TileParts[k].first : int(k);  // (none: the tiles in order)
      if (h.TileParts[k].second != read[k].second || tile != read[k].first) return false;
    }
  }
  return End - At == 2 && J2kBe16(Data + At) == 0xFFD9;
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
