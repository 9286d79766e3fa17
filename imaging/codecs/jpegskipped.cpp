// The scans a progressive JPEG's 1/8 decoding leaves out, checked whole (see jpegskipped.h).
//
// The check decodes the Huffman codes of those scans without keeping a coefficient: an AC scan
// that brings coefficients first is walked code by code; a refining scan needs to know which
// coefficients earlier scans made non-zero (each takes a correction bit), kept as one 64-bit mask
// a block. Its cost is a third to two thirds of what the library spends decoding the same scans
// (bench/imaging/README.md), so the thumbnail of a whole file still costs less than the library's
// own 1/8 decoding.
#include "imaging/codecs/jpegskipped.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "imaging/codecs/iecodecutil.h"
#include "imaging/core/iereadbudget.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int kSkippedLook = 9;  // bits of a code found in one look-up

std::atomic<uint64_t> SkippedWhole{0};

// The decoding of one AC Huffman table.
struct TSkippedHuff {
  bool Defined = false;
  // (length << 8) | symbol for the codes of up to kSkippedLook bits, by their first bits; 0 for a
  // longer code.
  std::array<uint16_t, 1 << kSkippedLook> Look{};
  std::array<int32_t, 18> MaxCode{};    // the largest code of each length, -1 for none
  std::array<int32_t, 18> ValOffset{};  // a code's symbol index: code + ValOffset[length]
  std::array<uint8_t, 256> Vals{};
};

// Builds the table of a DHT's counts and symbols; false where the library refuses the table.
bool SkippedMakeHuff(const uint8_t* Bits, const uint8_t* Vals, TSkippedHuff& H) {
  int count = 0;
  for (int l = 1; l <= 16; ++l) count += Bits[l];
  if (count > 256) return false;
  H = TSkippedHuff{};
  std::memcpy(H.Vals.data(), Vals, size_t(count));
  int32_t code = 0;
  int p = 0;
  for (int l = 1; l <= 16; ++l) {
    if (Bits[l] != 0) {
      H.ValOffset[size_t(l)] = p - code;
      for (int i = 0; i < Bits[l]; ++i, ++p, ++code) {
        // The codes of a length must fit in it, the code of all ones left free (the library's
        // own check).
        if (code >= (1 << l) - 1) return false;
        if (l <= kSkippedLook) {
          const int spread = 1 << (kSkippedLook - l);
          for (int j = 0; j < spread; ++j) H.Look[size_t((code << (kSkippedLook - l)) | j)] = uint16_t(l << 8 | Vals[p]);
        }
      }
      H.MaxCode[size_t(l)] = code - 1;
    } else {
      H.MaxCode[size_t(l)] = -1;
    }
    code <<= 1;
  }
  H.MaxCode[17] = 0x7FFFFFFF;
  H.Defined = true;
  return true;
}

// The bits of one restart interval's entropy-coded data (0xFF 0x00 already made 0xFF), most
// significant first; past the data it reads zero bits and counts them.
struct TSkippedBits {
  const uint8_t* At;
  const uint8_t* End;
  uint64_t Buf = 0;
  int Have = 0;       // bits in Buf, from its top
  int64_t Used = 0;   // bits taken
  int64_t Total = 0;  // bits of the data

  TSkippedBits(const uint8_t* Data, size_t Size) : At(Data), End(Data + Size), Total(int64_t(Size) * 8) {}
  void Fill() {
    if (End - At >= 8) {
      // Eight bytes at once, as many whole ones taken as the buffer has room for.
      uint64_t w;
      std::memcpy(&w, At, 8);
      w = __builtin_bswap64(w);
      const int take = (63 - Have) >> 3;
      Buf |= (w >> Have) & ~(~uint64_t(0) >> (Have + take * 8));
      At += take;
      Have += take * 8;
      return;
    }
    while (Have <= 56) {
      const uint64_t b = At < End ? *At++ : 0;
      Buf |= b << (56 - Have);
      Have += 8;
    }
  }
  uint32_t Peek(int N) {
    if (Have < N) Fill();
    return uint32_t(Buf >> (64 - N));
  }
  void Drop(int N) {
    Buf = N >= 64 ? 0 : Buf << N;
    Have -= N;
    Used += N;
  }
  uint32_t Get(int N) {
    if (N == 0) return 0;
    const uint32_t v = Peek(N);
    Drop(N);
    return v;
  }
  // Passes over N bits (the correction bits of a refining scan, up to 63).
  void Pass(int N) {
    if (N > 56) {
      Pass(32);
      N -= 32;
    }
    if (Have < N) Fill();
    Drop(N);
  }
  bool Overrun() const { return Used > Total; }
  // Symbol of the next code, or -1 for a code no table holds.
  int Decode(const TSkippedHuff& H) {
    const uint16_t e = H.Look[Peek(kSkippedLook)];
    if (e != 0) {
      Drop(e >> 8);
      return e & 0xFF;
    }
    const int32_t bits = int32_t(Peek(16));
    for (int l = kSkippedLook + 1; l <= 16; ++l) {
      const int32_t c = bits >> (16 - l);
      if (c <= H.MaxCode[size_t(l)]) {
        Drop(l);
        return H.Vals[size_t(c + H.ValOffset[size_t(l)]) & 0xFF];
      }
    }
    return -1;
  }
};

// The bits set in X, without a call: the build targets processors that may lack the instruction
// (std::popcount becomes a call into the compiler's library there), and a refining scan counts
// the correction bits of every code.
int SkippedBits(uint64_t X) {
  X = X - ((X >> 1) & 0x5555555555555555ull);
  X = (X & 0x3333333333333333ull) + ((X >> 2) & 0x3333333333333333ull);
  X = (X + (X >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return int((X * 0x0101010101010101ull) >> 56);
}

// Coefficients K to Se of a block's mask (none when K is past Se).
uint64_t SkippedBand(int K, int Se) {
  if (K > Se || K > 63) return 0;
  const uint64_t upTo = Se >= 63 ? ~uint64_t(0) : (uint64_t(1) << (Se + 1)) - 1;
  return upTo & ~((uint64_t(1) << K) - 1);
}

// One scan left out: its band, successive approximation, table and blocks.
struct TSkippedScan {
  int Ss = 0, Se = 0, Ah = 0, Al = 0;
  uint64_t Band = 0;  // coefficients Ss to Se
  const TSkippedHuff* Huff = nullptr;
  uint64_t* Masks = nullptr;  // the component's blocks' masks
  int64_t Blocks = 0;
  unsigned RestartInterval = 0;
};

// The first scan of a band: false for a code no table holds or a run past the band.
bool SkippedFirstBlock(TSkippedBits& B, const TSkippedScan& S, uint64_t& Mask, uint32_t& EobRun) {
  if (EobRun > 0) {
    --EobRun;
    return true;
  }
  for (int k = S.Ss; k <= S.Se;) {
    const int sym = B.Decode(*S.Huff);
    if (sym < 0) return false;
    const int r = sym >> 4, s = sym & 15;
    if (s != 0) {
      k += r;
      if (k > S.Se) return false;
      B.Get(s);
      Mask |= uint64_t(1) << k;
      ++k;
    } else if (r == 15) {
      k += 16;  // sixteen zeros, and a coefficient of the band after them
      if (k > S.Se) return false;
    } else {
      EobRun = (uint32_t(1) << r) + B.Get(r) - 1;
      break;
    }
  }
  return true;
}

// A refining scan: a new coefficient of size 1 with its sign, the coefficients already non-zero
// passed on the way with a correction bit each; false for a bad code or a run past the band. Left
// holds the band's coefficients still to come, so each step is a few operations on masks.
bool SkippedRefineBlock(TSkippedBits& B, const TSkippedScan& S, uint64_t& Mask, uint32_t& EobRun) {
  uint64_t left = S.Band;
  if (EobRun == 0) {
    while (left != 0) {
      const int sym = B.Decode(*S.Huff);
      if (sym < 0) return false;
      const int r = sym >> 4;
      const int s = sym & 15;
      if (s != 0) {
        if (s != 1) return false;
        B.Get(1);
      } else if (r != 15) {
        EobRun = (uint32_t(1) << r) + B.Get(r);
        break;
      }
      // The coefficient after r zero ones (the 16th for a run of zeros).
      uint64_t zeros = ~Mask & left;
      for (int n = r; n > 0 && zeros != 0; --n) zeros &= zeros - 1;
      if (zeros == 0) return false;
      const uint64_t at = zeros & (0 - zeros);
      const uint64_t passed = left & (at - 1);
      B.Pass(SkippedBits(Mask & passed));
      if (s != 0) Mask |= at;
      left &= ~(passed | at);
    }
  }
  if (EobRun > 0) {
    B.Pass(SkippedBits(Mask & left));
    --EobRun;
  }
  return true;
}

// The blocks First to First + Count of a scan from one interval's data: exactly, with no whole
// byte left over and no run beyond them.
bool SkippedInterval(const uint8_t* Data, size_t Size, const TSkippedScan& S, int64_t First, int64_t Count) {
  TSkippedBits bits(Data, Size);
  uint32_t eob = 0;
  const bool first = S.Ah == 0;
  for (int64_t b = First; b < First + Count; ++b) {
    uint64_t& mask = S.Masks[b];
    if (!(first ? SkippedFirstBlock(bits, S, mask, eob) : SkippedRefineBlock(bits, S, mask, eob))) return false;
    if (bits.Overrun()) return false;
  }
  return eob == 0 && bits.Total - bits.Used < 8;
}

// The scan's entropy-coded data Raw: split at its restart markers (in order, where the interval
// puts them), each interval checked.
bool SkippedData(const std::vector<uint8_t>& Raw, const TSkippedScan& S) {
  const int64_t perInterval = S.RestartInterval > 0 ? int64_t(S.RestartInterval) : S.Blocks;
  const int64_t intervals = S.Blocks == 0 ? 0 : (S.Blocks + perInterval - 1) / perInterval;
  std::vector<uint8_t> data;
  data.reserve(Raw.size());
  int64_t interval = 0;
  size_t i = 0;
  const size_t n = Raw.size();
  for (;;) {
    // up to the next 0xFF
    const void* ff = i < n ? std::memchr(Raw.data() + i, 0xFF, n - i) : nullptr;
    const size_t stop = ff == nullptr ? n : size_t(static_cast<const uint8_t*>(ff) - Raw.data());
    data.insert(data.end(), Raw.begin() + long(i), Raw.begin() + long(stop));
    i = stop;
    size_t j = i + 1;
    while (j < n && Raw[j] == 0xFF) ++j;  // fill bytes
    const bool last = i >= n;
    if (!last && j < n && Raw[j] == 0x00) {
      data.push_back(0xFF);
      i = j + 1;
      continue;
    }
    if (!last && (j >= n || Raw[j] < 0xD0 || Raw[j] > 0xD7)) return false;  // no marker belongs here
    // An interval ends: at a restart marker, or at the end of the scan.
    if (interval >= intervals) return false;
    if (!last && (Raw[j] != 0xD0 + (interval & 7) || interval + 1 >= intervals)) return false;
    if (last && interval + 1 != intervals) return false;
    const int64_t first = interval * perInterval;
    if (!SkippedInterval(data.data(), data.size(), S, first, std::min(perInterval, S.Blocks - first))) return false;
    if (last) return true;
    data.clear();
    ++interval;
    i = j + 1;
  }
}

// The walk's state: the tables, the restart interval, each component's progression (-1: not
// begun, else the bit its coefficients are known from) and masks.
struct TSkippedWalk {
  const jpeg_decompress_struct& Info;
  std::array<TSkippedHuff, NUM_HUFF_TBLS> Ac{};
  unsigned RestartInterval = 0;
  std::vector<std::array<int, 64>> CoefBits;
  std::vector<std::vector<uint64_t>> Masks;

  explicit TSkippedWalk(const jpeg_decompress_struct& I)
      : Info(I), RestartInterval(I.restart_interval), CoefBits(size_t(I.num_components)), Masks(size_t(I.num_components)) {
    for (auto& c : CoefBits) c.fill(-1);
  }

  int IndexOf(int Id) const {
    for (int c = 0; c < Info.num_components; ++c)
      if (Info.comp_info[c].component_id == Id) return c;
    return -1;
  }
  // A scan's progression as the library keeps it (the first scan's too).
  void Progress(const std::vector<int>& Components, int Ss, int Se, int Al) {
    for (const int c : Components)
      if (c >= 0)
        for (int k = Ss; k <= std::min(Se, 63); ++k) CoefBits[size_t(c)][size_t(k)] = Al;
  }
  // A DHT segment's AC tables; false for one the library refuses.
  bool Tables(const std::vector<uint8_t>& Seg) {
    for (size_t i = 0; i < Seg.size();) {
      if (i + 17 > Seg.size()) return false;
      const int cls = Seg[i] >> 4, id = Seg[i] & 15;
      uint8_t bits[17] = {0};
      int count = 0;
      for (int l = 1; l <= 16; ++l) count += bits[l] = Seg[i + size_t(l)];
      if (cls > 1 || id >= NUM_HUFF_TBLS || count > 256 || i + 17 + size_t(count) > Seg.size()) return false;
      if (cls == 1 && !SkippedMakeHuff(bits, Seg.data() + i + 17, Ac[size_t(id)])) return false;
      i += 17 + size_t(count);
    }
    return true;
  }
};

}  // namespace

TJpegSkippedCheck JpegSkippedScansCheck(TStream* S, int64_t From, int64_t End, const jpeg_decompress_struct& Info,
                                        const std::vector<std::pair<int64_t, int64_t>>& Skipped) {
  if (Skipped.empty()) return TJpegSkippedCheck::Whole;
  const TIEReadBudget::TScope budget;  // the reader's own, which it joins
  TSkippedWalk w(Info);
  for (int t = 0; t < NUM_HUFF_TBLS; ++t)
    if (const JHUFF_TBL* h = Info.ac_huff_tbl_ptrs[t])
      if (!SkippedMakeHuff(h->bits, h->huffval, w.Ac[size_t(t)])) return TJpegSkippedCheck::NotWhole;
  {
    std::vector<int> first;
    for (int i = 0; i < Info.comps_in_scan; ++i) first.push_back(Info.cur_comp_info[i]->component_index);
    w.Progress(first, Info.Ss, Info.Se, Info.Al);
  }
  const int64_t was = S->Position();
  struct TKeep {
    TStream* S;
    int64_t At;
    ~TKeep() { S->SetPosition(At); }
  } keep{S, was};
  S->SetPosition(From);
  TIECodecReader r(S, 65536);
  size_t next = 0;  // the next stretch left out
  std::vector<uint8_t> seg, raw;
  for (int ff = r.SkipPast(0xFF); ff >= 0 && r.Position() <= End; ff = r.SkipPast(0xFF)) {
    const int64_t markerAt = r.Position() - 1;
    int m = r.Get();
    while (m == 0xFF) m = r.Get();
    if (m < 0 || m == 0xD9) break;
    if (m == 0x00 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) continue;  // within a scan's data
    const int hi = r.Get(), lo = r.Get();
    if (lo < 0 || (hi << 8 | lo) < 2) return TJpegSkippedCheck::NotWhole;
    seg.resize(size_t((hi << 8 | lo) - 2));
    if (r.Read(seg.data(), int64_t(seg.size())) != int64_t(seg.size())) return TJpegSkippedCheck::NotWhole;
    if (m == 0xC4 && !w.Tables(seg)) return TJpegSkippedCheck::NotWhole;
    if (m == 0xDD) {
      if (seg.size() < 2) return TJpegSkippedCheck::NotWhole;
      w.RestartInterval = unsigned(seg[0]) << 8 | seg[1];
    }
    if (m != 0xDA) continue;
    // A scan: its components and parameters.
    if (seg.empty() || seg.size() < size_t(1 + 2 * seg[0] + 3)) return TJpegSkippedCheck::NotWhole;
    const int ns = seg[0];
    std::vector<int> comps;
    for (int i = 0; i < ns; ++i) comps.push_back(w.IndexOf(seg[size_t(1 + 2 * i)]));
    const int ss = seg[size_t(1 + 2 * ns)], se = seg[size_t(2 + 2 * ns)];
    const int ah = seg[size_t(3 + 2 * ns)] >> 4, al = seg[size_t(3 + 2 * ns)] & 15;
    const bool leftOut = next < Skipped.size() && Skipped[next].first == markerAt;
    if (!leftOut) {
      w.Progress(comps, ss, se, al);
      continue;
    }
    // A scan left out: one component's AC band, in its place in the progression, on a table.
    const int c = comps.size() == 1 ? comps[0] : -1;
    if (c < 0 || ss < 1 || se > 63 || ss > se || ah > 13 || al > 13 || (ah != 0 && al != ah - 1))
      return TJpegSkippedCheck::NotWhole;
    std::array<int, 64>& bits = w.CoefBits[size_t(c)];
    if (bits[0] < 0) return TJpegSkippedCheck::NotWhole;  // no DC scan before it
    for (int k = ss; k <= se; ++k) {
      if (ah != std::max(bits[size_t(k)], 0)) return TJpegSkippedCheck::NotWhole;
      bits[size_t(k)] = al;
    }
    if ((seg[2] & 15) >= NUM_HUFF_TBLS || !w.Ac[size_t(seg[2] & 15)].Defined) return TJpegSkippedCheck::NotWhole;
    const TSkippedHuff& huff = w.Ac[size_t(seg[2] & 15)];
    const jpeg_component_info& ci = Info.comp_info[c];
    TSkippedScan scan;
    scan.Ss = ss;
    scan.Se = se;
    scan.Ah = ah;
    scan.Al = al;
    scan.Band = SkippedBand(ss, se);
    scan.Huff = &huff;
    scan.Blocks = int64_t(ci.width_in_blocks) * ci.height_in_blocks;
    scan.RestartInterval = w.RestartInterval;
    // The library's decoding of the scan would spend its blocks.
    if (!TIEReadBudget::Spend("JPEG frame", double(scan.Blocks))) return TJpegSkippedCheck::OverBudget;
    std::vector<uint64_t>& masks = w.Masks[size_t(c)];
    if (masks.empty()) masks.assign(size_t(scan.Blocks), 0);
    scan.Masks = masks.data();
    const int64_t bytes = Skipped[next].second - r.Position();
    if (bytes < 0) return TJpegSkippedCheck::NotWhole;
    raw.resize(size_t(bytes));
    if (r.Read(raw.data(), bytes) != bytes || !SkippedData(raw, scan)) return TJpegSkippedCheck::NotWhole;
    ++next;
  }
  if (next != Skipped.size()) return TJpegSkippedCheck::NotWhole;
  SkippedWhole += next;
  return TJpegSkippedCheck::Whole;
}

uint64_t JpegSkippedScansWhole() { return SkippedWhole.load(); }
