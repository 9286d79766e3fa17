// The key frames of Theora as the media graph reads them while indexing (see iemediatheora.h).
// The stream's headers: the identification header (its version, its size in macro blocks, its
// chroma format) and the setup header (the loop filter's limits, the quantisers' scales and base
// matrices and their ranges, then 80 Huffman trees of the coefficients' tokens). A data packet: a
// zero bit, the frame's kind (0 intra), up to three quantiser indices, an intra frame's three
// reserved bits (its decoder does not look at them); an inter frame's coded flags (super blocks
// partly coded and wholly coded, as long runs, then the blocks of the partly coded ones, as short
// runs), macro block modes (a scheme, an alphabet of its own for scheme 0, each coded macro
// block's mode) and motion vectors; with more than one quantiser index, each coded block's index
// as long runs; then the tokens of the coefficients, index by index over every coded block in
// coded order (super blocks in rows, the blocks of each along its curve, luma then chroma), two
// tables chosen at the first two indices, end-of-block runs that carry from block to block.
#include "imaging/io/iemediatheora.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

using iemedia::TKeyHeaders;
using iemedia::TKeyPicture;
using iemedia::TTheoraFrame;
using iemedia::TTheoraStream;

using TTheoraBits = iemedia::TPeekBits;

// The bits the value X takes (0 for 0).
int TheoraIlog(uint32_t X) {
  int n = 0;
  while (X) ++n, X >>= 1;
  return n;
}

uint32_t TheoraBe16(const uint8_t* P) { return (uint32_t(P[0]) << 8) | P[1]; }

// The three headers of the extra data: each after its 16-bit length (the Ogg demuxer's, whose
// first header, the identification header, is 42 bytes), or Xiph-laced (Matroska's).
bool TheoraHeaders(const uint8_t* Extra, size_t Size, const uint8_t* Header[3], size_t Length[3]) {
  if (!Extra) return false;
  if (Size >= 6 && TheoraBe16(Extra) == 42) {
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
      if (Size - at < 2) return false;
      Length[i] = TheoraBe16(Extra + at);
      at += 2;
      if (Length[i] > Size - at) return false;
      Header[i] = Extra + at;
      at += Length[i];
    }
    return true;
  }
  if (Size < 3 || Extra[0] != 2) return false;
  size_t at = 1;
  for (int i = 0; i < 2; ++i) {
    Length[i] = 0;
    while (at < Size && Extra[at] == 255) Length[i] += 255, ++at;
    if (at >= Size) return false;
    Length[i] += Extra[at++];
  }
  if (Length[0] > Size - at || Length[1] > Size - at - Length[0]) return false;
  Header[0] = Extra + at;
  Header[1] = Header[0] + Length[0];
  Header[2] = Header[1] + Length[1];
  Length[2] = Size - at - Length[0] - Length[1];
  return true;
}

bool TheoraHeaderIs(const uint8_t* Header, size_t Length, uint8_t Type) {
  return Length >= 7 && Header[0] == Type && std::memcmp(Header + 1, "theora", 6) == 0;
}

// Reads a Huffman tree of the setup header into Nodes (a node's index, or a leaf -1 - token, at
// Link); false where it does not read (more than 32 tokens, a code longer than 32 bits).
bool TheoraTree(TTheoraBits& B, std::vector<TTheoraStream::TNode>& Nodes, int16_t& Link, int Depth, int& Leaves) {
  if (B.Over || Depth > 32) return false;
  if (B.Bit()) {
    if (++Leaves > 32) return false;
    Link = static_cast<int16_t>(-1 - int(B.Get(5)));
    return !B.Over;
  }
  Link = static_cast<int16_t>(Nodes.size());
  Nodes.emplace_back();
  const size_t node = Nodes.size() - 1;
  int16_t zero = 0, one = 0;
  if (!TheoraTree(B, Nodes, zero, Depth + 1, Leaves) || !TheoraTree(B, Nodes, one, Depth + 1, Leaves)) return false;
  Nodes[node].Next[0] = zero;
  Nodes[node].Next[1] = one;
  return true;
}

// Reads a string of NBits flags coded as long runs (a run of 4129 followed by a bit of its own,
// any other by the other bit) into Flags; false where a run goes past NBits or the bits run out.
bool TheoraLongRuns(TTheoraBits& B, size_t NBits, std::vector<uint8_t>& Flags) {
  Flags.assign(NBits, 0);
  if (NBits == 0) return true;
  uint32_t bit = B.Bit();
  size_t at = 0;
  for (;;) {
    static constexpr int kStart[7] = {1, 2, 4, 6, 10, 18, 34}, kBits[7] = {0, 1, 1, 2, 3, 4, 12};
    int k = 0;
    while (k < 6 && B.Bit()) ++k;
    const size_t run = size_t(kStart[k]) + B.Get(kBits[k]);
    if (B.Over || run > NBits - at) return false;
    std::fill(Flags.begin() + std::ptrdiff_t(at), Flags.begin() + std::ptrdiff_t(at + run), uint8_t(bit));
    at += run;
    if (at == NBits) return true;
    bit = run == 4129 ? B.Bit() : bit ^ 1u;
  }
}

// The same of short runs (up to 30, each followed by the other bit).
bool TheoraShortRuns(TTheoraBits& B, size_t NBits, std::vector<uint8_t>& Flags) {
  Flags.assign(NBits, 0);
  if (NBits == 0) return true;
  uint32_t bit = B.Bit();
  size_t at = 0;
  for (;;) {
    static constexpr int kStart[6] = {1, 3, 5, 7, 11, 15}, kBits[6] = {1, 1, 1, 2, 2, 4};
    int k = 0;
    while (k < 5 && B.Bit()) ++k;
    const size_t run = size_t(kStart[k]) + B.Get(kBits[k]);
    if (B.Over || run > NBits - at) return false;
    std::fill(Flags.begin() + std::ptrdiff_t(at), Flags.begin() + std::ptrdiff_t(at + run), uint8_t(bit));
    at += run;
    if (at == NBits) return true;
    bit ^= 1u;
  }
}

// The macro block modes of the alphabets of schemes 1 to 6, by index: the modes 2 (a motion
// vector), 6 (golden frame, a motion vector) and 7 (four motion vectors) read vectors.
constexpr uint8_t kTheoraAlphabets[6][8] = {{3, 4, 2, 0, 1, 5, 6, 7}, {3, 4, 0, 2, 1, 5, 6, 7}, {3, 2, 4, 0, 1, 5, 6, 7},
                                            {3, 2, 0, 4, 1, 5, 6, 7}, {0, 3, 4, 2, 1, 5, 6, 7}, {0, 5, 3, 4, 2, 1, 6, 7}};

// Passes over a motion vector's component: Mode 1 six bits, 0 a code of 3 to 8 bits.
void TheoraVector(TTheoraBits& B, bool Fixed) {
  if (Fixed) {
    B.Get(6);
    return;
  }
  const uint32_t head = B.Get(3);
  if (head <= 2) return;                  // 0, 1, -1
  if (head == 3 || head == 4) B.Get(1);   // 2, 3 and their negatives
  else if (head == 5) B.Get(3);           // 4 to 7
  else if (head == 6) B.Get(4);           // 8 to 15
  else B.Get(5);                          // 16 to 31
}

// The tables a packet's reading fills, kept from packet to packet (a thread's own).
struct TTheoraScratch {
  std::vector<uint8_t> Coded, Partly, Wholly, Flags, Next;
  std::vector<std::pair<uint8_t, uint8_t>> Modes;
  std::vector<int> List, Active;
};
thread_local TTheoraScratch TheoraScratch;

// Walks the tokens of the coded blocks Coded (their indices in coded order, those below the
// stream's LumaBlocks of the luma plane): those of the DC coefficients and the choice of the AC
// coefficients' tables (Dc set where they walk), then with All the rest; false where a token goes
// past a block's last coefficient or the bits run out.
bool TheoraTokens(TTheoraBits& B, const TTheoraStream& S, const std::vector<int>& Coded, bool All, bool& Dc) {
  Dc = false;
  // The coded blocks (by their place in Coded) not yet ended, in coded order, and the next
  // coefficient of each.
  std::vector<int>& active = TheoraScratch.Active;
  active.resize(Coded.size());
  for (size_t k = 0; k < Coded.size(); ++k) active[k] = int(k);
  std::vector<uint8_t>& next = TheoraScratch.Next;
  next.assign(Coded.size(), 0);
  size_t ends = 0;  // blocks the current end-of-block run still ends
  uint32_t luma = 0, chroma = 0;
  for (int ti = 0; ti < 64 && (ti <= 1 || !active.empty()); ++ti) {
    if (ti <= 1) {
      luma = B.Get(4);
      chroma = B.Get(4);
    }
    if (ti == 1) {
      // Its decoder refuses a frame whose bits run out before here.
      Dc = !B.Over;
      if (!Dc || !All) return Dc;
    }
    const int group = ti == 0 ? 0 : ti <= 5 ? 1 : ti <= 14 ? 2 : ti <= 27 ? 3 : 4;
    size_t kept = 0;
    for (const int k : active) {
      if (next[size_t(k)] != ti) {
        active[kept++] = k;
        continue;
      }
      if (ends > 0) {
        --ends;
        continue;
      }
      const int table = 16 * group + int(Coded[size_t(k)] < S.LumaBlocks ? luma : chroma);
      int token;
      const uint16_t fast = S.Fast[table][B.Peek() >> 24];
      if (fast != 0) {
        B.Skip((fast >> 8) & 0x3F);
        token = fast & 0xFF;
      } else {
        const std::vector<TTheoraStream::TNode>& tree = S.Trees[table];
        int16_t node = 0;
        do {
          node = tree[size_t(node)].Next[B.Bit()];
          if (B.Over) return false;
        } while (node >= 0);
        token = -1 - node;
      }
      int advance = 1;
      static constexpr uint8_t kEobBits[7] = {0, 0, 0, 2, 3, 4, 12};
      static constexpr uint8_t kEobStart[7] = {1, 2, 3, 4, 8, 16, 0};
      if (token < 7) {
        const uint32_t run = kEobStart[token] + B.Get(kEobBits[token]);
        ends = token == 6 && run == 0 ? SIZE_MAX : run - 1;  // 0: every block left
        continue;
      }
      if (token == 7) advance = int(B.Get(3)) + 1;
      else if (token == 8) advance = int(B.Get(6)) + 1;
      else if (token <= 12) advance = 1;
      else if (token <= 16) B.Get(1);
      else if (token <= 22) {
        static constexpr uint8_t kBits[6] = {2, 3, 4, 5, 6, 10};
        B.Get(kBits[token - 17]);
      } else if (token <= 27) {
        B.Get(1);
        advance = token - 21;
      } else if (token == 28) {
        B.Get(1);
        advance = int(B.Get(2)) + 7;
      } else if (token == 29) {
        B.Get(1);
        advance = int(B.Get(3)) + 11;
      } else if (token == 30) {
        B.Get(2);
        advance = 2;
      } else {
        B.Get(2);
        advance = int(B.Get(1)) + 3;
      }
      if (B.Over || ti + advance > 64) return false;
      next[size_t(k)] = static_cast<uint8_t>(ti + advance);
      if (ti + advance < 64) active[kept++] = k;
    }
    active.resize(kept);
  }
  return !B.Over;
}

// Fills Fast (by a code's first eight bits: 0x8000, its length, its token) with the codes of up
// to eight bits of the tree Nodes below Link, whose code so far is Code of Length bits.
void TheoraFastCodes(const std::vector<TTheoraStream::TNode>& Nodes, int16_t Link, uint32_t Code, int Length, uint16_t* Fast) {
  if (Length > 8) return;
  if (Link < 0) {
    const uint32_t from = Code << (8 - Length), span = 1u << (8 - Length);
    for (uint32_t f = from; f < from + span; ++f) Fast[f] = static_cast<uint16_t>(0x8000 | (Length << 8) | (-1 - Link));
    return;
  }
  for (uint32_t bit = 0; bit < 2; ++bit)
    TheoraFastCodes(Nodes, Nodes[size_t(Link)].Next[bit], (Code << 1) | bit, Length + 1, Fast);
}

// Theora: a data packet is a key frame where it is an intra frame whose structure reads whole and
// no header packet before it named the stream's identity or setup (its decoder takes them anew,
// and refuses the packets after it where they do not read). A packet whose structure does not
// read is a suspect.
class TTheoraKeys : public TKeyHeaders {
public:
  explicit TTheoraKeys(TTheoraStream Stream) : FStream(std::move(Stream)) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    const TTheoraFrame f = iemedia::TheoraFrame(FStream, Data, Size, false);
    TKeyPicture p;
    p.Whole = f.Whole;
    p.Key = f.Whole && f.Intra && !FBroken;
    FBroken = FBroken || (f.Header && (f.HeaderType == 0x80 || f.HeaderType == 0x82));
    if (!FRead) FGaveUp = !p.Key;
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    return p;
  }
  // A decoder that was sent a header packet naming the identity or setup keeps what it made of
  // it through a flush (refusing every packet after where it did not read): once the clip has
  // one, a seek's decoder is a new one. Otherwise it is flushed: started at an intra frame, a
  // flushed decoder gives what a new one gives.
  bool FreshDecoder() const override { return FBroken; }
  // Every coded block's tokens walk within the packet: its decoder leaves the blocks it does not
  // reach as the memory it reuses held, without a word.
  bool DecodesWhole(const uint8_t* Data, size_t Size) const override {
    return FGaveUp || iemedia::TheoraFrame(FStream, Data, Size, true).TokensWalk;
  }

private:
  TTheoraStream FStream;
  bool FBroken = false;  // a header packet that names the identity or setup was met
};

}  // namespace

namespace iemedia {

TTheoraStream TheoraStream(const uint8_t* Extra, size_t ExtraSize) {
  TTheoraStream s;
  const uint8_t* header[3] = {};
  size_t length[3] = {};
  if (!TheoraHeaders(Extra, ExtraSize, header, length) || !TheoraHeaderIs(header[0], length[0], 0x80) ||
      !TheoraHeaderIs(header[2], length[2], 0x82))
    return s;
  // The identification header: the version (3.2 here: its decoder reads 3.2.0 as 3.2.1, while a
  // version before 3.2 has another identification header and frame header, see iemediatheora.h),
  // the size in macro blocks, and past the picture's place, rates and aspect, the chroma format.
  TTheoraBits id{header[0], length[0], 7 * 8};
  const uint32_t major = id.Get(8), minor = id.Get(8);
  id.Get(8);  // the revision
  s.MbWidth = int(id.Get(16));
  s.MbHeight = int(id.Get(16));
  id.Get(24), id.Get(24), id.Get(8), id.Get(8);  // the picture's size and place
  id.Get(32), id.Get(32), id.Get(24), id.Get(24);  // the frame rate, the aspect
  id.Get(8), id.Get(24), id.Get(6), id.Get(5);     // colour space, bit rate, quality, key frame shift
  s.Format = int(id.Get(2));
  // Frames up to some 8K pictures (the reader's tables a packet are as large as its blocks).
  if (id.Over || major != 3 || minor != 2 || s.MbWidth == 0 || s.MbHeight == 0 || s.Format == 1 ||
      int64_t(s.MbWidth) * s.MbHeight > (1 << 18))
    return s;
  // The setup header: the loop filter's limits, the quantisers' scales, base matrices and ranges,
  // then the Huffman trees.
  TTheoraBits b{header[2], length[2], 7 * 8};
  const int limitBits = int(b.Get(3));
  for (int q = 0; q < 64; ++q) b.Get(limitBits);
  for (int scale = 0; scale < 2; ++scale) {
    const int bits = int(b.Get(4)) + 1;
    for (int q = 0; q < 64; ++q) b.Get(bits);
  }
  const uint32_t matrices = b.Get(9) + 1;
  if (matrices > 384) return s;
  for (uint32_t m = 0; m < matrices * 64 && !b.Over; ++m) b.Get(8);
  const int matrixBits = TheoraIlog(matrices - 1);
  for (int kind = 0; kind < 2; ++kind)
    for (int plane = 0; plane < 3; ++plane) {
      const bool fresh = (kind == 0 && plane == 0) || b.Bit();
      if (!fresh) {
        if (kind > 0) b.Bit();  // copied from the other kind's or the plane before's
        continue;
      }
      uint32_t q = 0;
      if (b.Get(matrixBits) >= matrices) return s;
      while (q < 63 && !b.Over) {
        q += b.Get(TheoraIlog(62 - q)) + 1;
        if (b.Get(matrixBits) >= matrices) return s;
      }
      if (q > 63) return s;
    }
  for (int t = 0; t < 80; ++t) {
    int leaves = 0;
    int16_t root = 0;
    if (!TheoraTree(b, s.Trees[t], root, 0, leaves)) return s;
    TheoraFastCodes(s.Trees[t], root, 0, 0, s.Fast[t]);
  }
  if (b.Over) return s;
  // The super blocks of each plane in coded order (rows of them, from the frame's first row), the
  // blocks in each, and for the luma plane's the macro blocks in each (its quadrants of 2 x 2
  // blocks that lie within the frame).
  const int widths[3] = {2 * s.MbWidth, s.Format == 3 ? 2 * s.MbWidth : s.MbWidth, s.Format == 3 ? 2 * s.MbWidth : s.MbWidth};
  const int heights[3] = {2 * s.MbHeight, s.Format == 0 ? s.MbHeight : 2 * s.MbHeight, s.Format == 0 ? s.MbHeight : 2 * s.MbHeight};
  for (int plane = 0; plane < 3; ++plane) {
    for (int y = 0; y < heights[plane]; y += 4)
      for (int x = 0; x < widths[plane]; x += 4) {
        const int w = std::min(4, widths[plane] - x), h = std::min(4, heights[plane] - y);
        s.SuperBlocks.push_back(static_cast<uint8_t>(w * h));
        if (plane == 0) s.MacroBlocks.push_back(static_cast<uint8_t>(((w + 1) / 2) * ((h + 1) / 2)));
        s.Blocks += w * h;
      }
    if (plane == 0) {
      s.LumaSuperBlocks = int(s.SuperBlocks.size());
      s.LumaBlocks = s.Blocks;
    }
  }
  s.Read = true;
  return s;
}

TTheoraFrame TheoraFrame(const TTheoraStream& S, const uint8_t* Data, size_t Size, bool Tokens) {
  TTheoraFrame f;
  if (!S.Read || !Data || Size == 0) return f;
  if (Data[0] & 0x80) {
    f.Header = true;
    f.HeaderType = Data[0];
    return f;
  }
  TTheoraBits b{Data, Size, 1};
  f.Intra = b.Bit() == 0;
  b.Get(6);
  int indices = 1;
  while (indices < 3 && b.Bit()) b.Get(6), ++indices;
  const size_t blocks = size_t(S.Blocks);
  TTheoraScratch& scratch = TheoraScratch;
  std::vector<uint8_t>& coded = scratch.Coded;  // each block in coded order
  coded.assign(blocks, 1);
  if (f.Intra) {
    b.Get(3);
  } else {
    // The coded flags: super blocks partly coded, then of the others those wholly coded, then the
    // blocks of the partly coded ones.
    const size_t supers = S.SuperBlocks.size();
    std::vector<uint8_t>&partly = scratch.Partly, &wholly = scratch.Wholly, &flags = scratch.Flags;
    if (!TheoraLongRuns(b, supers, partly)) return f;
    size_t others = 0, inPartly = 0;
    for (size_t k = 0; k < supers; ++k) {
      others += partly[k] ? 0 : 1;
      inPartly += partly[k] ? S.SuperBlocks[k] : 0;
    }
    if (!TheoraLongRuns(b, others, wholly) || !TheoraShortRuns(b, inPartly, flags)) return f;
    size_t at = 0, other = 0, flag = 0;
    for (size_t k = 0; k < supers; ++k) {
      const uint8_t whole = partly[k] ? 0 : wholly[other++];
      for (int i = 0; i < S.SuperBlocks[k]; ++i, ++at) coded[at] = partly[k] ? flags[flag++] : whole;
    }
    // The modes of the macro blocks with a coded luma block, then their motion vectors.
    const uint32_t scheme = b.Get(3);
    uint8_t alphabet[8] = {};
    if (scheme == 0) {
      for (uint8_t mode = 0; mode < 8; ++mode) alphabet[b.Get(3)] = mode;
    } else if (scheme < 7) {
      std::memcpy(alphabet, kTheoraAlphabets[scheme - 1], 8);
    }
    std::vector<std::pair<uint8_t, uint8_t>>& modes = scratch.Modes;  // each coded macro block's mode and coded blocks
    modes.clear();
    at = 0;
    for (int k = 0; k < S.LumaSuperBlocks; ++k)
      for (int m = 0; m < S.MacroBlocks[size_t(k)]; ++m, at += 4) {
        const int count = coded[at] + coded[at + 1] + coded[at + 2] + coded[at + 3];
        if (count == 0) continue;
        uint8_t mode;
        if (scheme == 7) {
          mode = static_cast<uint8_t>(b.Get(3));
        } else {
          int index = 0;
          while (index < 7 && b.Bit()) ++index;
          mode = alphabet[index];
        }
        modes.emplace_back(mode, static_cast<uint8_t>(count));
      }
    const bool fixed = b.Bit() != 0;
    for (const auto& [mode, count] : modes) {
      const int vectors = mode == 2 || mode == 6 ? 1 : mode == 7 ? count : 0;
      for (int v = 0; v < vectors; ++v) TheoraVector(b, fixed), TheoraVector(b, fixed);
    }
    if (b.Over) return f;
  }
  // Each coded block's quantiser index, where the frame has more than one.
  size_t count = 0;
  for (const uint8_t c : coded) count += c;
  std::vector<uint8_t>& flags = scratch.Flags;
  for (int pass = 0; pass + 1 < indices; ++pass) {
    if (!TheoraLongRuns(b, count, flags)) return f;
    count = size_t(std::count(flags.begin(), flags.end(), uint8_t(1)));
  }
  if (b.Over) return f;
  // The DC coefficients' tokens (its decoder refuses a frame whose bits run out in them).
  std::vector<int>& list = scratch.List;
  list.clear();
  for (size_t k = 0; k < blocks; ++k)
    if (coded[k]) list.push_back(int(k));
  bool dc = false;
  const bool walks = TheoraTokens(b, S, list, Tokens, dc);
  f.Whole = dc;
  f.TokensWalk = Tokens && walks;
  f.TokensEnd = b.At;
  return f;
}

std::unique_ptr<TKeyHeaders> TheoraKeys(const uint8_t* Extra, size_t ExtraSize) {
  TTheoraStream s = TheoraStream(Extra, ExtraSize);
  if (!s.Read) return nullptr;
  return std::make_unique<TTheoraKeys>(std::move(s));
}

}  // namespace iemedia
