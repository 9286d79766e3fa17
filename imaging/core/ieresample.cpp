// The resamplers. Each works row by row through the bitmap's row access, so file-located images
// are processed one row window at a time; intermediate results live in plain row stores.
//
// Inner loops run over whole rows with the channel count as a template parameter (1 for grey
// and alpha, 3 for 24-bit colour). The hot paths of thumbnail making (the filter resampler's two
// passes, fast linear and area-average reductions) are written with SSE2 operations, which every
// x86-64 processor has, in integer arithmetic that gives exactly the bytes of the plain rules;
// other processors take plain loops.
#include "imaging/core/ieresample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/core/iebitmap.h"
#include "imaging/core/iedib.h"
#include "imaging/core/iegeom.h"
#include "imaging/core/ieutils.h"

namespace {


inline double RoundEven(double v) { return std::nearbyint(v); }  // default rounding: halves to even
inline uint8_t Clamp8(int v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<uint8_t>(v)); }

double Sinc(double t) {
  if (t == 0) return 1;
  t *= std::numbers::pi;
  return std::sin(t) / t;
}

bool IsKernelFilter(TResampleFilter f) { return f >= rfTriangle && f <= rfLinear; }

// ---- contributor lists ----

struct TContributors {
  std::vector<int> start;    // first pair of each destination index (size n + 1)
  std::vector<int> index;    // source index of each pair
  std::vector<int> weight;   // weight in 1/256
};

// Lists for dN destination indexes over sN source indexes at scale `scale`.
TContributors BuildContributors(int dN, int sN, double scale, TResampleFilter filter) {
  TContributors c;
  const double radius = IEFilterRadius(filter);
  double width = radius, s = 1;
  if (scale < 1) {
    width = radius / scale;
    s = 1 / scale;
  }
  c.start.reserve(static_cast<size_t>(dN) + 1);
  c.index.reserve(static_cast<size_t>(dN) * static_cast<size_t>(2 * width + 1));
  c.weight.reserve(c.index.capacity());
  for (int i = 0; i < dN; ++i) {
    c.start.push_back(static_cast<int>(c.index.size()));
    const double centre = i / scale;
    const int left = IEFloor(centre - width), right = IECeil(centre + width);
    for (int j = left; j <= right; ++j) {
      const double wv = s == 1 ? IEFilterWeight(filter, centre - j) * 256 : IEFilterWeight(filter, (centre - j) / s) * 256 / s;
      const int weight = static_cast<int>(RoundEven(wv));
      if (weight == 0) continue;
      int n = j < 0 ? -j : (j >= sN ? 2 * sN - j - 1 : j);
      n = std::clamp(n, 0, sN - 1);
      c.index.push_back(n);
      c.weight.push_back(weight);
    }
  }
  c.start.push_back(static_cast<int>(c.index.size()));
  return c;
}

inline uint8_t Finish(int32_t A, int32_t S) {
  if (S != 0) return Clamp8(A / S);
  return Clamp8(static_cast<int>(static_cast<uint32_t>(A) >> 8));
}

// Reads source row y as N channels of bytes: ie1g bits as 0/255 (N = 1), otherwise the row.
template <int N>
const uint8_t* SourceRow(TIEBitmap* src, int y, std::vector<uint8_t>& buf) {
  const uint8_t* s = src->Scanline(y);
  if (src->PixelFormat() != ie1g) return s;
  const int w = src->Width();
  for (int x = 0; x < w; ++x) buf[x] = IEGetBit(s, x) ? 255 : 0;
  return buf.data();
}

// Horizontal contributors in fixed-width form, for a pass that reads each destination's taps as
// one run of a source row padded by mirroring on both sides: destination i reads Taps values from
// padded column Base[i] on, with Weight[i * Taps + k] (zero where the list above has no pair), so
// the inner loop has no index table and no bounds. Weights are whole 1/256 units of at most 256
// in magnitude, so they fit 16 bits. Sum holds each destination's S.
struct TPaddedContributors {
  int Taps = 0, Pad = 0;
  std::vector<int> Base, Sum;
  std::vector<int16_t> Weight;
};

// TapMultiple rounds the run length up (the extra weights are 0), so that the pass reads whole
// vectors of taps.
TPaddedContributors BuildPaddedContributors(int dN, int sN, double scale, TResampleFilter filter, int TapMultiple) {
  TPaddedContributors c;
  const double radius = IEFilterRadius(filter);
  double width = radius, s = 1;
  if (scale < 1) {
    width = radius / scale;
    s = 1 / scale;
  }
  std::vector<int> left(static_cast<size_t>(dN)), right(static_cast<size_t>(dN));
  int lowest = 0, highest = sN - 1;
  for (int i = 0; i < dN; ++i) {
    const double centre = i / scale;
    left[i] = IEFloor(centre - width);
    right[i] = IECeil(centre + width);
    c.Taps = std::max(c.Taps, right[i] - left[i] + 1);
    lowest = std::min(lowest, left[i]);
  }
  c.Taps = (c.Taps + TapMultiple - 1) / TapMultiple * TapMultiple;
  for (int i = 0; i < dN; ++i) highest = std::max(highest, left[i] + c.Taps - 1);  // every run fits
  c.Pad = std::max(-lowest, highest - (sN - 1));
  c.Base.resize(static_cast<size_t>(dN));
  c.Sum.assign(static_cast<size_t>(dN), 0);
  c.Weight.assign(static_cast<size_t>(dN) * c.Taps, 0);
  for (int i = 0; i < dN; ++i) {
    const double centre = i / scale;
    c.Base[i] = left[i] + c.Pad;
    for (int j = left[i]; j <= right[i]; ++j) {
      const double wv = s == 1 ? IEFilterWeight(filter, centre - j) * 256 : IEFilterWeight(filter, (centre - j) / s) * 256 / s;
      const int weight = static_cast<int>(RoundEven(wv));
      c.Weight[static_cast<size_t>(i) * c.Taps + (j - left[i])] = static_cast<int16_t>(weight);
      c.Sum[i] += weight;
    }
  }
  return c;
}

// The source index of padded column k: mirrored at both edges, then limited to the row.
inline int MirroredIndex(int j, int sN) {
  const int n = j < 0 ? -j : (j >= sN ? 2 * sN - j - 1 : j);
  return std::clamp(n, 0, sN - 1);
}

// clamp(trunc(A / S)) through a float division: A and S are integers with |A| < 2^24 (exact as
// floats) and 0 < S <= 65536, so a quotient that is not a whole number lies at least 1/S >= 2^-16
// from one, while the correctly rounded float quotient is off by at most half a unit in the last
// place, 2^-17 below 256: truncation never crosses a whole number before the clamp applies.
inline bool ScaledFinishApplies(int S) { return S > 0 && S <= 65536; }

// The horizontal pass's scratch image, kept per thread between calls so that a large resample
// does not pay a fresh block (and its page faults) each time; very large stores are given back.
thread_local std::vector<uint8_t> ScratchStore;
constexpr size_t KeptScratchBytes = size_t(64) << 20;
// Bytes readable past the end of the scratch image and of the padded rows: the vector loops read
// and write whole vectors at the ends of rows.
constexpr size_t Slack = 64;

// The next source row of a memory image, fetched into the cache a piece at a time while the
// current row is processed (the passes are busy computing, the memory would otherwise be waited
// for at the start of each row). Rows of other locations are not touched: asking for one may
// replace the window that holds the current row.
struct TRowPrefetch {
  const uint8_t* Row = nullptr;
  size_t Lines = 0, Done = 0, Credit = 0;
  TRowPrefetch(TIEBitmap* src, int y) {
    if (src->Location() != ieMemory || y < 0 || y >= src->Height()) return;
    Row = src->Scanline(y);
    Lines = (static_cast<size_t>(src->RowLen()) + 63) / 64;
  }
  // One of `of` equal steps through the row (called `of` times): fetches the step's cache lines.
  void Step(size_t of) {
    for (Credit += Lines; Credit >= of; Credit -= of) __builtin_prefetch(Row + 64 * Done++);
  }
};

// Source row y mirror-padded by P pixels on both sides into f (N bytes per pixel).
template <int N>
void PadRow(const uint8_t* s, int sW, int P, uint8_t* f) {
  for (int k = 0; k < P; ++k)
    for (int ch = 0; ch < N; ++ch) f[k * N + ch] = s[MirroredIndex(k - P, sW) * N + ch];
  std::memcpy(f + static_cast<size_t>(P) * N, s, static_cast<size_t>(sW) * N);
  for (int k = sW + P; k < sW + 2 * P; ++k)
    for (int ch = 0; ch < N; ++ch) f[k * N + ch] = s[MirroredIndex(k - P, sW) * N + ch];
}

#if defined(__SSE2__)

// clamp(trunc(A / S)) of four sums at once (see ScaledFinishApplies).
inline __m128i FinishVec(__m128i A, __m128 S) {
  __m128 q = _mm_div_ps(_mm_cvtepi32_ps(A), S);
  q = _mm_min_ps(_mm_max_ps(q, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  return _mm_cvttps_epi32(q);
}

// The horizontal passes take their sums two taps at a time with 16-bit multiply-adds (bytes
// times weights of at most 2^15 in magnitude, exact in 32 bits), from the row widened to 16 bits.
//
// Three channels: the row is laid out as pairs, Q[6x .. 6x + 5] = (c0[x], c0[x + 1], c1[x],
// c1[x + 1], c2[x], c2[x + 1]); eight values read at 6x then give, multiplied by a weight pair, the
// three channels' two-tap sums in lanes 0 to 2 (lane 3 is unused). Runs have an even length.
// One channel: the row as 16-bit values, read eight taps at a time, the four lanes summed at the end.
//
// WidenStep lays out the sixteen bytes from row byte k (reading N == 3 ? 19 : 16 bytes at p).
template <int N>
inline void WidenStep(const uint8_t* p, int k, int16_t* Q) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (N == 3) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3));
    const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
    __m128i* q = reinterpret_cast<__m128i*>(Q + 2 * k);
    _mm_storeu_si128(q, _mm_unpacklo_epi8(lo, zero));
    _mm_storeu_si128(q + 1, _mm_unpackhi_epi8(lo, zero));
    _mm_storeu_si128(q + 2, _mm_unpacklo_epi8(hi, zero));
    _mm_storeu_si128(q + 3, _mm_unpackhi_epi8(hi, zero));
  } else {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Q + k), _mm_unpacklo_epi8(a, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Q + k + 8), _mm_unpackhi_epi8(a, zero));
  }
}

// Destination i's sums over its run of T taps of the widened row Q, from pixel base on with the
// weights w (N == 3: the three channels in lanes 0 to 2; N == 1: the sum in lane 0).
template <int N>
inline __m128i TapSums(const int16_t* Q, int base, const int16_t* w, int T) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (N == 3) {
    const int16_t* q = Q + 6 * base;
    __m128i a0 = zero, a1 = zero;
    int k = 0;
    for (; k + 4 <= T; k += 4) {
      const __m128i wv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + k));
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 6 * k));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 6 * k + 12));
      a0 = _mm_add_epi32(a0, _mm_madd_epi16(v0, _mm_shuffle_epi32(wv, 0x00)));
      a1 = _mm_add_epi32(a1, _mm_madd_epi16(v1, _mm_shuffle_epi32(wv, 0x55)));
    }
    if (k < T) {  // a last pair of taps
      int32_t pair;
      std::memcpy(&pair, w + k, sizeof pair);
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 6 * k));
      a0 = _mm_add_epi32(a0, _mm_madd_epi16(v0, _mm_set1_epi32(pair)));
    }
    return _mm_add_epi32(a0, a1);
  } else {
    const int16_t* q = Q + base;
    __m128i a0 = zero;
    for (int k = 0; k < T; k += 8)
      a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k))));
    a0 = _mm_add_epi32(a0, _mm_shuffle_epi32(a0, 0x4E));
    return _mm_add_epi32(a0, _mm_shuffle_epi32(a0, 0xB1));
  }
}

// Horizontal pass of one padded row f of npx pixels (readable 19 bytes past them).
template <int N>
void HorizontalRow(const uint8_t* f, int npx, const TPaddedContributors& hc, const std::vector<float>& sumF,
                   int16_t* Q, uint8_t* d, int dW, TRowPrefetch& next) {
  for (int k = 0; k < N * npx; k += 16) WidenStep<N>(f + k, k, Q);
  const int T = hc.Taps;
  const int16_t* W = hc.Weight.data();
  for (int i = 0; i < dW; ++i) {
    next.Step(static_cast<size_t>(dW));
    const __m128i A = TapSums<N>(Q, hc.Base[i], W + static_cast<size_t>(i) * T, T);
    if constexpr (N == 3) {
      if (ScaledFinishApplies(hc.Sum[i])) {
        __m128i v = FinishVec(A, _mm_set1_ps(sumF[i]));
        v = _mm_packs_epi32(v, v);
        v = _mm_packus_epi16(v, v);
        const uint32_t px = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
        std::memcpy(d + 3 * i, &px, 4);  // the fourth byte is overwritten by the next pixel or is slack
      } else {
        alignas(16) int32_t a[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(a), A);
        for (int ch = 0; ch < 3; ++ch) d[3 * i + ch] = Finish(a[ch], hc.Sum[i]);
      }
    } else {
      const int32_t a = _mm_cvtsi128_si32(A);
      if (ScaledFinishApplies(hc.Sum[i])) {
        const float q = std::clamp(static_cast<float>(a) / sumF[i], 0.0f, 255.0f);
        d[i] = static_cast<uint8_t>(static_cast<int>(q));
      } else {
        d[i] = Finish(a, hc.Sum[i]);
      }
    }
  }
}

// Vertical pass of one destination row: out[i] for i < rowN from the scratch rows rows[k] with
// weights w[k], two rows at a time, sixteen columns at a time (the bytes of the two rows
// interleaved and widened give the pairs of a 16-bit multiply-add). Up to 64 pairs of rows are
// summed in registers; longer lists (strong reductions) add their groups up in acc. out and acc
// have room for rowN rounded up to 16 (the rows are readable that far).
void VerticalRow(const uint8_t* const* rows, const int* w, int n, int rowN, int32_t* acc, uint8_t* out) {
  constexpr int Group = 64;
  const __m128i zero = _mm_setzero_si128();
  const int pairs = (n + 1) / 2, groups = (pairs + Group - 1) / Group;
  int32_t S = 0;
  for (int k = 0; k < n; ++k) S += w[k];
  const bool scaled = ScaledFinishApplies(S);
  const __m128 sf = _mm_set1_ps(static_cast<float>(S));
  if (groups == 0) std::fill(acc, acc + rowN, 0);
  alignas(16) __m128i wp[Group];
  const uint8_t* ra[Group];
  const uint8_t* rb[Group];
  for (int g = 0; g < groups; ++g) {
    const int p0 = g * Group, np = std::min(pairs - p0, Group);
    for (int p = 0; p < np; ++p) {
      const int k = 2 * (p0 + p);
      const int w1 = k + 1 < n ? w[k + 1] : 0;
      wp[p] = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(w[k]) & 0xFFFF) | (static_cast<uint32_t>(w1) << 16)));
      ra[p] = rows[k];
      rb[p] = k + 1 < n ? rows[k + 1] : rows[k];  // read with weight 0
    }
    const bool last = g == groups - 1;
    for (int x = 0; x < rowN; x += 16) {
      __m128i* a = reinterpret_cast<__m128i*>(acc + x);
      __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
      if (g > 0) {
        s0 = _mm_loadu_si128(a);
        s1 = _mm_loadu_si128(a + 1);
        s2 = _mm_loadu_si128(a + 2);
        s3 = _mm_loadu_si128(a + 3);
      }
      for (int p = 0; p < np; ++p) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ra[p] + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb[p] + x));
        const __m128i lo = _mm_unpacklo_epi8(va, vb), hi = _mm_unpackhi_epi8(va, vb);
        s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), wp[p]));
        s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), wp[p]));
        s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), wp[p]));
        s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), wp[p]));
      }
      if (last && scaled) {
        const __m128i v01 = _mm_packs_epi32(FinishVec(s0, sf), FinishVec(s1, sf));
        const __m128i v23 = _mm_packs_epi32(FinishVec(s2, sf), FinishVec(s3, sf));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(v01, v23));
      } else {
        _mm_storeu_si128(a, s0);
        _mm_storeu_si128(a + 1, s1);
        _mm_storeu_si128(a + 2, s2);
        _mm_storeu_si128(a + 3, s3);
      }
    }
  }
  if (!scaled)
    for (int i = 0; i < rowN; ++i) out[i] = Finish(acc[i], S);
}

#else

// Portable forms of the two passes: the same sums in plain integer loops.
template <int N>
void HorizontalRow(const uint8_t* f, int, const TPaddedContributors& hc, const std::vector<float>&, int16_t*,
                   uint8_t* d, int dW, TRowPrefetch&) {
  const int T = hc.Taps;
  for (int i = 0; i < dW; ++i) {
    const uint8_t* px = f + static_cast<size_t>(hc.Base[i]) * N;
    const int16_t* w = hc.Weight.data() + static_cast<size_t>(i) * T;
    for (int ch = 0; ch < N; ++ch) {
      int32_t A = 0;
      for (int k = 0; k < T; ++k) A += w[k] * px[k * N + ch];
      d[i * N + ch] = Finish(A, hc.Sum[i]);
    }
  }
}

void VerticalRow(const uint8_t* const* rows, const int* w, int n, int rowN, int32_t* acc, uint8_t* out) {
  std::fill(acc, acc + rowN, 0);
  int32_t S = 0;
  for (int k = 0; k < n; ++k) {
    S += w[k];
    for (int i = 0; i < rowN; ++i) acc[i] += w[k] * rows[k][i];
  }
  for (int i = 0; i < rowN; ++i) out[i] = Finish(acc[i], S);
}

#endif

// Two-pass kernel resampler. N channels in the source rows; OutN channels written per pixel
// (3 from 1 for the black-and-white variant).
template <int N, int OutN>
void KernelResample(TIEBitmap* src, TIEBitmap* dst, TResampleFilter filter, TIEProgress* prog) {
  const int sW = src->Width(), sH = src->Height(), dW = dst->Width(), dH = dst->Height();
  if (sW == 0 || sH == 0 || dW == 0 || dH == 0 || (sW < 2 && sH < 2)) return;
  const double sx = (sW == 1 || dW == 1) ? double(dW) / sW : double(dW - 1) / (sW - 1);
  const double sy = (sH == 1 || dH == 1) ? double(dH) / sH : double(dH - 1) / (sH - 1);
  const double total = sH + dH + 0.5;
  const int rowN = dW * N;
  const size_t scratchBytes = static_cast<size_t>(rowN) * sH + Slack;
  // Taken out of the thread's store for the call, so that a resample started from a progress
  // event gets a store of its own. Its contents are never read before being written.
  std::vector<uint8_t> store;
  store.swap(ScratchStore);
  if (store.size() < scratchBytes) store.resize(scratchBytes);
  uint8_t* scratch = store.data();
  {
    const TPaddedContributors hc = BuildPaddedContributors(dW, sW, sx, filter, N == 3 ? 2 : 8);
    std::vector<float> sumF(hc.Sum.begin(), hc.Sum.end());
    std::vector<uint8_t> rowbuf(static_cast<size_t>(sW));
    // The mirror-padded source row (N bytes per pixel) and its 16-bit form.
    const int npx = sW + 2 * hc.Pad;
    std::vector<uint8_t> padded(static_cast<size_t>(npx) * N + Slack, 0);
    std::vector<int16_t> wide(static_cast<size_t>(npx) * 2 * N + Slack, 0);
    for (int y = 0; y < sH; ++y) {
      TRowPrefetch next(src, y + 1);
      PadRow<N>(SourceRow<N>(src, y, rowbuf), sW, hc.Pad, padded.data());
      HorizontalRow<N>(padded.data(), npx, hc, sumF, wide.data(), scratch + static_cast<size_t>(y) * rowN, dW, next);
      if (prog) prog->Changed(static_cast<int>((y + 1) * 100 / total));
    }
  }
  const TContributors vc = BuildContributors(dH, sH, sy, filter);
  const size_t rowV = (static_cast<size_t>(rowN) + 15) / 16 * 16;
  std::vector<int32_t> acc(rowV);
  std::vector<uint8_t> out(rowV);
  std::vector<const uint8_t*> rows;
  for (int r = 0; r < dH; ++r) {
    const int first = vc.start[r], n = vc.start[r + 1] - first;
    rows.clear();
    for (int k = 0; k < n; ++k) rows.push_back(scratch + static_cast<size_t>(vc.index[first + k]) * rowN);
    VerticalRow(rows.data(), vc.weight.data() + first, n, rowN, acc.data(), out.data());
    uint8_t* d = dst->Scanline(r);
    if constexpr (OutN == N) {
      std::memcpy(d, out.data(), static_cast<size_t>(rowN));
    } else {
      for (int i = 0; i < dW; ++i) d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = out[i];
    }
    if (prog) prog->Changed(static_cast<int>((sH + r + 1) * 100 / total));
  }
  if (store.capacity() <= KeptScratchBytes) ScratchStore.swap(store);
}

// ---- fast linear ----

struct TFastCols {
  std::vector<int> pos, frac, last;
};
TFastCols FastColumns(int dN, double ratio) {
  TFastCols c;
  c.pos.resize(dN);
  c.frac.resize(dN);
  c.last.resize(dN);
  for (int i = 0; i < dN; ++i) {
    const double t = i / ratio;
    c.pos[i] = static_cast<int>(t);
    c.frac[i] = static_cast<int>((t - c.pos[i]) * 131072);
    c.last[i] = static_cast<int>(std::min(i + 1, dN - 1) / ratio + 1e-10);
  }
  return c;
}

// The averaging spans of a reduction as fixed-width runs: destination i sums the source columns
// pos .. min(last, sW - 1) with weight 1, and S is the span's length, so that the two-pass
// filter resampler's row passes compute the integer averages.
TPaddedContributors SpanContributors(const TFastCols& cols, int dW, int sW, int TapMultiple) {
  TPaddedContributors c;
  std::vector<int> len(static_cast<size_t>(dW));
  int highest = sW - 1;
  for (int i = 0; i < dW; ++i) {
    len[i] = std::min(cols.last[i], sW - 1) - cols.pos[i] + 1;
    c.Taps = std::max(c.Taps, len[i]);
  }
  c.Taps = (c.Taps + TapMultiple - 1) / TapMultiple * TapMultiple;
  for (int i = 0; i < dW; ++i) highest = std::max(highest, cols.pos[i] + c.Taps - 1);
  c.Pad = highest - (sW - 1);
  c.Base.resize(static_cast<size_t>(dW));
  c.Sum = len;
  c.Weight.assign(static_cast<size_t>(dW) * c.Taps, 0);
  for (int i = 0; i < dW; ++i) {
    c.Base[i] = cols.pos[i] + c.Pad;
    std::fill_n(c.Weight.begin() + static_cast<ptrdiff_t>(i) * c.Taps, len[i], int16_t(1));
  }
  return c;
}

#if defined(__SSE2__)
// Averages of spans of at most five 24-bit pixels (reductions down to a quarter): destination i
// is the integer average of the pixels pos[i] .. pos[i] + len[i] - 1 of row s. Sixteen bytes read
// at the span's start hold all its pixels; the bytes past the span are masked off, the three
// channels' sums gathered with shifts, and the division by the length is a 16-bit multiply by
// ceil(65536 / len), which truncates exactly for sums of at most 255 x len (len <= 16). A length
// of 1 takes the sum itself.
struct TShortSpans {
  __m128i Mask[6][2], Mul[6], Keep[6];
  TShortSpans() {
    for (int n = 0; n <= 5; ++n) {
      alignas(16) int16_t m[16];
      for (int b = 0; b < 16; ++b) m[b] = b < 3 * n ? int16_t(-1) : int16_t(0);
      Mask[n][0] = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
      Mask[n][1] = _mm_load_si128(reinterpret_cast<const __m128i*>(m + 8));
      Mul[n] = _mm_set1_epi16(static_cast<int16_t>(n > 1 ? (65536 + n - 1) / n : 0));
      Keep[n] = _mm_set1_epi16(static_cast<int16_t>(n == 1 ? -1 : 0));
    }
  }
};

void ShortSpanRow(const uint8_t* s, int sW, const int* pos, const uint8_t* len, int dW, uint8_t* d, TRowPrefetch& next) {
  static const TShortSpans t;
  const __m128i zero = _mm_setzero_si128();
  // The last pixels again with room behind them, for spans whose sixteen bytes pass the row's end.
  const int tailStart = std::max(0, sW - 8);
  alignas(16) uint8_t tail[3 * 8 + 16] = {};
  std::memcpy(tail, s + 3 * tailStart, static_cast<size_t>(sW - tailStart) * 3);
  for (int i = 0; i < dW; ++i) {
    next.Step(static_cast<size_t>(dW));
    const int p = pos[i], n = len[i];
    const uint8_t* at = p <= sW - 6 ? s + 3 * p : tail + 3 * (p - tailStart);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // w0 = R0 G0 B0 R1 G1 B1 R2 G2, w1 = B2 R3 G3 B3 R4 G4 B4 (16-bit lanes)
    const __m128i w0 = _mm_and_si128(_mm_unpacklo_epi8(v, zero), t.Mask[n][0]);
    const __m128i w1 = _mm_and_si128(_mm_unpackhi_epi8(v, zero), t.Mask[n][1]);
    const __m128i p01 = _mm_add_epi16(w0, _mm_srli_si128(w0, 6));
    const __m128i p34 = _mm_srli_si128(_mm_add_epi16(w1, _mm_srli_si128(w1, 6)), 2);
    const __m128i p2 = _mm_or_si128(_mm_srli_si128(w0, 12), _mm_slli_si128(w1, 4));
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(p01, p34), p2);
    const __m128i q = _mm_or_si128(_mm_mulhi_epu16(sum, t.Mul[n]), _mm_and_si128(sum, t.Keep[n]));
    const uint32_t px = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(q, q)));
    std::memcpy(d + 3 * i, &px, 4);  // the fourth byte is overwritten by the next pixel or is slack
  }
}
#endif

#if defined(__SSE2__)
// Integer averages of n <= 16 rows (the vertical spans of a reduction down to a sixteenth):
// 16-bit sums, divided by a multiply by ceil(65536 / n) as above. out has room for rowN rounded up
// to 16 (the rows are readable that far).
void ShortSpanRows(const uint8_t* const* rows, int n, int rowN, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i mul = _mm_set1_epi16(static_cast<int16_t>(n > 1 ? (65536 + n - 1) / n : 0));
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(n == 1 ? -1 : 0));
  for (int x = 0; x < rowN; x += 16) {
    __m128i lo = zero, hi = zero;
    for (int k = 0; k < n; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
    }
    lo = _mm_or_si128(_mm_mulhi_epu16(lo, mul), _mm_and_si128(lo, keep));
    hi = _mm_or_si128(_mm_mulhi_epu16(hi, mul), _mm_and_si128(hi, keep));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
  }
}
#endif

// The averaging of a reduction's spans across a row: short spans (up to five pixels, 24-bit) by
// ShortSpanRow, others as the filter resampler's row pass with weights of one.
struct TFastSpans {
  TPaddedContributors Spans;
  std::vector<float> SpanF;
  std::vector<uint8_t> Padded;
  std::vector<int16_t> Wide;
  std::vector<uint8_t> SpanLen;
  bool Short = false;
};

template <int N>
TFastSpans FastSpans(const TFastCols& cols, int dW, int sW) {
  TFastSpans f;
  f.Spans = SpanContributors(cols, dW, sW, N == 3 ? 2 : 8);
#if defined(__SSE2__)
  if constexpr (N == 3) {
    f.Short = *std::max_element(f.Spans.Sum.begin(), f.Spans.Sum.end()) <= 5;
    f.SpanLen.assign(f.Spans.Sum.begin(), f.Spans.Sum.end());
  }
#endif
  f.SpanF.assign(f.Spans.Sum.begin(), f.Spans.Sum.end());
  f.Padded.assign(static_cast<size_t>(sW + 2 * f.Spans.Pad) * N + Slack, 0);
  f.Wide.assign(static_cast<size_t>(sW + 2 * f.Spans.Pad) * 2 * N + Slack, 0);
  return f;
}

// Row s (sW pixels of N bytes) averaged over the spans into d (dW pixels, writable a byte past).
template <int N>
void FastSpanRow(TFastSpans& f, const TFastCols& cols, const uint8_t* s, int sW, uint8_t* d, int dW, TRowPrefetch& next) {
  if (f.Short) {
#if defined(__SSE2__)
    ShortSpanRow(s, sW, cols.pos.data(), f.SpanLen.data(), dW, d, next);
#endif
    return;
  }
  PadRow<N>(s, sW, f.Spans.Pad, f.Padded.data());
  HorizontalRow<N>(f.Padded.data(), sW + 2 * f.Spans.Pad, f.Spans, f.SpanF, f.Wide.data(), d, dW, next);
}

// The first and the last source row of destination row j's span in a reduction by ry.
inline int FastSpanFirst(int j, double ry) { return static_cast<int>(j / ry); }
inline int FastSpanLast(int j, double ry, int dH, int sH) {
  return std::min(static_cast<int>(std::min(j + 1, dH - 1) / ry), sH - 1);
}

// The integer average of the span's rows (each rowN bytes, readable to rowN rounded up to 16)
// into out; acc and out have room for rowN rounded up to 16.
void FastSpanAverage(const std::vector<const uint8_t*>& rows, int rowN, int32_t* acc, uint8_t* out) {
#if defined(__SSE2__)
  if (rows.size() <= 16) {
    ShortSpanRows(rows.data(), static_cast<int>(rows.size()), rowN, out);
    return;
  }
#endif
  std::vector<int> ones(rows.size(), 1);
  VerticalRow(rows.data(), ones.data(), static_cast<int>(rows.size()), rowN, acc, out);
}

// N channels in, OutN channels out (3 from 1 for bits); Interp forces interpolation in both
// directions (the black-and-white variant). A reduction on both sides averages spans as the
// rows come (TIERowReducer), holding a few rows of the reduced width.
template <int N, int OutN>
void FastLinear(TIEBitmap* src, TIEBitmap* dst, TIEProgress* prog, bool forceInterp) {
  const int sW = src->Width(), sH = src->Height(), dW = dst->Width(), dH = dst->Height();
  if (sW == 0 || sH == 0 || dW == 0 || dH == 0) return;
  const double rx = double(dW) / sW, ry = double(dH) / sH;
  const double total = sH + dH + 0.5;
  const bool hInterp = forceInterp || rx > 1, vInterp = forceInterp || ry > 1;
  if constexpr (OutN == N) {
    if (!hInterp && !vInterp) {
      TIERowReducer reducer(sW, sH, N == 3 ? ie24RGB : ie8g, dst);
      for (int y = 0; y < sH; ++y) {
        reducer.Push(src->Scanline(y));
        if (prog) prog->Report(static_cast<int>(y * 100 / total));
      }
      if (prog) prog->Report(static_cast<int>((sH + dH - 1) * 100 / total));
      return;
    }
  }
  const TFastCols cols = FastColumns(dW, rx);
  const int rowN = dW * N;
  // The scratch image comes from the thread's store, as for the filter resampler.
  std::vector<uint8_t> store;
  store.swap(ScratchStore);
  if (store.size() < static_cast<size_t>(rowN) * sH + Slack) store.resize(static_cast<size_t>(rowN) * sH + Slack);
  uint8_t* scratch = store.data();
  std::vector<uint8_t> rowbuf(static_cast<size_t>(sW));
  // Reductions on one side average spans: the filter resampler's row pass with weights of 1.
  TFastSpans spans;
  if (!hInterp) spans = FastSpans<N>(cols, dW, sW);
  for (int y = 0; y < sH; ++y) {
    TRowPrefetch next(src, y + 1);
    const uint8_t* s = SourceRow<N>(src, y, rowbuf);
    uint8_t* d = scratch + static_cast<size_t>(y) * rowN;
    if (hInterp) {
      for (int i = 0; i < dW; ++i) {
        const int p = cols.pos[i], q = std::min(p + 1, sW - 1), f = cols.frac[i];
        for (int ch = 0; ch < N; ++ch) {
          const int a = s[p * N + ch], b = s[q * N + ch];
          d[i * N + ch] = static_cast<uint8_t>(a + (((b - a) * f) >> 17));
        }
      }
    } else {
      FastSpanRow<N>(spans, cols, s, sW, d, dW, next);
    }
    if (prog) prog->Report(static_cast<int>(y * 100 / total));
  }
  const size_t rowV = (static_cast<size_t>(rowN) + 15) / 16 * 16;
  std::vector<int32_t> acc(rowV);
  std::vector<uint8_t> out(rowV);
  std::vector<const uint8_t*> rows;
  for (int j = 0; j < dH; ++j) {
    if (vInterp) {
      const double t = j / ry;
      const int p = std::min(static_cast<int>(t), sH - 1), f = static_cast<int>((t - static_cast<int>(t)) * 131072);
      const int q = p + 1 >= sH ? p : p + 1;
      const uint8_t* a = scratch + static_cast<size_t>(p) * rowN;
      const uint8_t* b = scratch + static_cast<size_t>(q) * rowN;
      for (int i = 0; i < rowN; ++i) out[i] = static_cast<uint8_t>(a[i] + (((b[i] - a[i]) * f) >> 17));
    } else {
      const int p = FastSpanFirst(j, ry), l = FastSpanLast(j, ry, dH, sH);
      rows.clear();
      for (int r = p; r <= l; ++r) rows.push_back(scratch + static_cast<size_t>(r) * rowN);
      FastSpanAverage(rows, rowN, acc.data(), out.data());
    }
    uint8_t* d = dst->Scanline(j);
    if constexpr (OutN == N) {
      std::memcpy(d, out.data(), static_cast<size_t>(rowN));
    } else {
      for (int i = 0; i < dW; ++i) d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = out[i];
    }
    if (prog) prog->Report(static_cast<int>((sH + j) * 100 / total));
  }
  if (store.capacity() <= KeptScratchBytes) ScratchStore.swap(store);
}

// ---- area resampler with bilinear or bicubic evaluation ----

inline double CubicK(double d) {  // |d| <= 1
  const double a = std::fabs(d);
  return a * a * a - 2 * d * d + 1;
}
inline double CubicKK(double d) {  // 1 < |d| <= 2
  const double a = std::fabs(d);
  return -a * a * a + 5 * d * d - 8 * a + 4;
}
inline double Cubic(double pm1, double p0, double p1, double p2, double t, double maxv) {
  const double v = pm1 * CubicKK(t + 1) + p0 * CubicK(t) + p1 * CubicK(t - 1) + p2 * CubicKK(t - 2);
  return v < 0 ? 0 : (v > maxv ? maxv : v);
}

struct TSegment {
  int c;          // source column
  double len;     // length in source pixels
  double f;       // fraction for the point evaluation
  bool endsDest;  // the segment closes a destination pixel
};

// The area average's horizontal sums of one 24-bit row: rowD receives the row as doubles, then
// hsum[3i + ch] is the sum over destination column i's Runs segments (offsets sc, lengths sl) of
// length x value, added in the segments' order. A pixel is handled as a vector of four doubles
// (the fourth lane is the next pixel's first channel, summed and dropped), products and sums
// separately rounded as in scalar code; where the processor has 256-bit vectors a second version
// uses them. While the sums are taken, the next row (when given) is fetched into the cache.
// a[i] += h[i] x height for the n accumulators of a row.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void AreaAddRow(double* __restrict a, const double* __restrict h, double height, size_t n) {
  for (size_t i = 0; i < n; ++i) a[i] += h[i] * height;
}

typedef double TDouble4 __attribute__((vector_size(32)));
typedef int32_t TInt4 __attribute__((vector_size(16)));
typedef uint8_t TByte16 __attribute__((vector_size(16)));

// The finish of an 8-bit row, eight values at a time: Round(a[i] / norm) limited to 0..255, the
// rounding to the even neighbour as below, with the comparisons of std::max and std::min. Returns
// how many values it wrote. Where the processor has 256-bit vectors, four divisions go at once.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
size_t AreaFinishRow8(const double* a, size_t n, double norm, uint8_t* d) {
  auto four = [norm](const double* p) {
    TDouble4 v;
    std::memcpy(&v, p, sizeof v);
    v = v / norm;
    v = v < 0 ? 0 : v;
    v = v > 255 ? 255 : v;
    v = (v + 0x1p52) - 0x1p52;
    return reinterpret_cast<TByte16>(__builtin_convertvector(v, TInt4));
  };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const TByte16 b = __builtin_shufflevector(four(a + i), four(a + i + 4), 0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0, 0,
                                              0, 0);
    std::memcpy(d + i, &b, 8);
  }
  return i;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void AreaRowSums3(const uint8_t* row, TRowPrefetch& next, int sW, const int* sc, const double* sl, int Runs, int dW,
                  double* rowD, double* hsum) {
  for (int k = 0; k < 3 * sW; ++k) rowD[k] = row[k];
  for (int i = 0; i < dW; ++i, sc += Runs, sl += Runs) {
    next.Step(static_cast<size_t>(dW));
    TDouble4 h = {0, 0, 0, 0};
    for (int k = 0; k < Runs; ++k) {
      TDouble4 v;
      std::memcpy(&v, rowD + sc[k], sizeof v);
      h += sl[k] * v;
    }
    std::memcpy(hsum + 3 * static_cast<size_t>(i), &h, sizeof h);  // the fourth lane is overwritten next
  }
}

// ---- the area average's horizontal sums in whole numbers ----

// Where the segment lengths are multiples of 2^-Shift (gx a fraction over a power of two, as
// 6000 / 1600 = 15/4, whose multiples the walk adds up exactly), the double sums of the walk round
// nothing: each length x value and each running sum of a column is a multiple of 2^-Shift far
// below 2^53 x 2^-Shift. A column's sum is then exactly 2^-Shift times the whole-number sum of
// (length x 2^Shift) x value, which 16-bit multiply-adds give; the segments on the same source
// column are merged (whole numbers add in any order). The runs start at each column's first
// source pixel with a nonzero weight; Pad pixels of weight 0 follow the row, so that every run
// has Taps taps.
//
// Three channels whose runs are at most five pixels long, with weights not below 0 and sums below
// 2^16 (reductions up to 4x, as 6000 to 1600), also get Short: sixteen 16-bit weights per
// destination for the sixteen bytes read at its first pixel (weight k x 3 + ch for channel ch of
// its pixel k, 0 past the run), for the short-run sums below.
struct TAreaWholeSpans {
  int Shift = 0;
  TPaddedContributors Runs;
  std::vector<int16_t> Short;
};

bool AreaWholeSpans(const std::vector<TSegment>& segs, int sW, int dW, int N, TAreaWholeSpans& out) {
  const int TapMultiple = N == 3 ? 2 : 8;
  constexpr int MaxShift = 14;  // weights of at most 1.0001 x 2^14 fit 16 bits
  int shift = 0;
  for (; shift <= MaxShift; ++shift) {
    bool whole = true;
    for (const TSegment& sg : segs) {
      const double m = std::ldexp(sg.len, shift);
      if (m != std::trunc(m) || std::fabs(m) > 32767) {
        whole = false;
        break;
      }
    }
    if (whole) break;
  }
  if (shift > MaxShift) return false;
  std::vector<int> lo(static_cast<size_t>(dW), sW), hi(static_cast<size_t>(dW), -1);
  int dc = 0;
  for (const TSegment& sg : segs) {
    const int i = std::min(dc, dW - 1);
    if (sg.len != 0) {
      lo[i] = std::min(lo[i], sg.c);
      hi[i] = std::max(hi[i], sg.c);
    }
    if (sg.endsDest) ++dc;
  }
  TPaddedContributors& c = out.Runs;
  c.Taps = 1;
  for (int i = 0; i < dW; ++i) {
    if (hi[i] < 0) lo[i] = hi[i] = 0;
    c.Taps = std::max(c.Taps, hi[i] - lo[i] + 1);
  }
  const int longestRun = c.Taps;
  c.Taps = (c.Taps + TapMultiple - 1) / TapMultiple * TapMultiple;
  int highest = sW - 1;
  for (int i = 0; i < dW; ++i) highest = std::max(highest, lo[i] + c.Taps - 1);
  c.Pad = highest - (sW - 1);
  c.Base = lo;
  c.Sum.assign(static_cast<size_t>(dW), 0);
  std::vector<int> weight(static_cast<size_t>(dW) * c.Taps, 0);
  std::vector<int64_t> magnitude(static_cast<size_t>(dW), 0);
  dc = 0;
  for (const TSegment& sg : segs) {
    const int i = std::min(dc, dW - 1);
    const int m = static_cast<int>(std::ldexp(sg.len, shift));
    if (m != 0) {
      weight[static_cast<size_t>(i) * c.Taps + (sg.c - lo[i])] += m;
      magnitude[i] += m < 0 ? -m : m;
    }
    if (sg.endsDest) ++dc;
  }
  // Merged weights within 16 bits, and every partial sum of a column within 32 bits.
  for (int w : weight)
    if (w < -32768 || w > 32767) return false;
  for (int64_t m : magnitude)
    if (m * 255 >= (int64_t(1) << 31)) return false;
  c.Weight.assign(weight.begin(), weight.end());
  out.Shift = shift;
  out.Short.clear();
  if (N == 3 && longestRun <= 5 && std::all_of(weight.begin(), weight.end(), [](int w) { return w >= 0; }) &&
      *std::max_element(magnitude.begin(), magnitude.end()) * 255 < 65536) {
    out.Short.assign(static_cast<size_t>(dW) * 16, 0);
    for (int i = 0; i < dW; ++i)
      for (int k = 0; k < longestRun; ++k)
        for (int ch = 0; ch < 3; ++ch)
          out.Short[static_cast<size_t>(i) * 16 + 3 * k + ch] =
              static_cast<int16_t>(weight[static_cast<size_t>(i) * c.Taps + k]);
  }
  return true;
}

#if defined(__SSE2__)
// The whole-number sums of one source row of sW pixels (N channels) into h[N * i + ch] (h has
// room for one value more). The row is widened straight from the source; its last bytes, and the
// Pad pixels after them, come from a copy with zeros behind it.
template <int N>
void AreaWholeRowSums(const uint8_t* s, int sW, const TPaddedContributors& hc, int16_t* Q, std::vector<uint8_t>& tail,
                      int32_t* h, int dW, TRowPrefetch& next) {
  const int bytes = N * sW, total = N * (sW + hc.Pad);
  constexpr int Reach = N == 3 ? 19 : 16;
  int k = 0;
  for (; k < total && k + Reach <= bytes; k += 16) WidenStep<N>(s + k, k, Q);
  if (k < total) {
    const size_t need = static_cast<size_t>(total - k) + 32;
    if (tail.size() < need) tail.resize(need);
    std::fill(tail.begin(), tail.end(), uint8_t(0));
    if (bytes > k) std::memcpy(tail.data(), s + k, static_cast<size_t>(bytes - k));
    for (int t = k; t < total; t += 16) WidenStep<N>(tail.data() + (t - k), t, Q);
  }
  const int T = hc.Taps;
  const int16_t* W = hc.Weight.data();
  for (int i = 0; i < dW; ++i) {
    next.Step(static_cast<size_t>(dW));
    const __m128i A = TapSums<N>(Q, hc.Base[i], W + static_cast<size_t>(i) * T, T);
    if constexpr (N == 3)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 3 * static_cast<size_t>(i)), A);  // lane 3 is overwritten next
    else
      h[i] = _mm_cvtsi128_si32(A);
  }
}

// The whole-number sums of one 24-bit row from TAreaWholeSpans::Short into h[3i + ch] (h has room
// for one value more), as the fast linear reduction's short spans: sixteen bytes read at the run's
// first pixel hold all of it; multiplied by the weights (16-bit products and sums, exact below
// 2^16), the five pixels' channels are gathered with shifts.
void AreaShortRowSums3(const uint8_t* s, int sW, const TAreaWholeSpans& sp, uint16_t* h, int dW, TRowPrefetch& next) {
  const __m128i zero = _mm_setzero_si128();
  // The last pixels again with room behind them, for runs whose sixteen bytes pass the row's end.
  const int tailStart = std::max(0, sW - 8);
  alignas(16) uint8_t tail[3 * 8 + 16] = {};
  std::memcpy(tail, s + 3 * tailStart, static_cast<size_t>(sW - tailStart) * 3);
  const int* base = sp.Runs.Base.data();
  const int16_t* weight = sp.Short.data();
  for (int i = 0; i < dW; ++i, weight += 16) {
    next.Step(static_cast<size_t>(dW));
    const int p = base[i];
    const uint8_t* at = p <= sW - 6 ? s + 3 * p : tail + 3 * (p - tailStart);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // w0 = R0 G0 B0 R1 G1 B1 R2 G2, w1 = B2 R3 G3 B3 R4 G4 B4 (16-bit lanes, weighted)
    const __m128i w0 =
        _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight)));
    const __m128i w1 =
        _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + 8)));
    const __m128i p01 = _mm_add_epi16(w0, _mm_srli_si128(w0, 6));
    const __m128i p34 = _mm_srli_si128(_mm_add_epi16(w1, _mm_srli_si128(w1, 6)), 2);
    const __m128i p2 = _mm_or_si128(_mm_srli_si128(w0, 12), _mm_slli_si128(w1, 4));
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(p01, p34), p2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(h + 3 * static_cast<size_t>(i)), sum);  // lane 3 is overwritten next
  }
}
#else
template <int N>
void AreaWholeRowSums(const uint8_t* s, int sW, const TPaddedContributors& hc, int16_t*, std::vector<uint8_t>&,
                      int32_t* h, int dW, TRowPrefetch&) {
  const int T = hc.Taps;
  for (int i = 0; i < dW; ++i) {
    const int16_t* w = hc.Weight.data() + static_cast<size_t>(i) * T;
    const int n = std::min(T, sW - hc.Base[i]);  // the taps past the row have weight 0
    for (int ch = 0; ch < N; ++ch) {
      int32_t A = 0;
      for (int k = 0; k < n; ++k) A += w[k] * s[(hc.Base[i] + k) * N + ch];
      h[N * i + ch] = A;
    }
  }
}
#endif

// a[i] += (h[i] x 2^-Shift) x height for the n accumulators of a row, given height x 2^-Shift:
// scaling by a power of two is exact, so the product rounds as the walk's does.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void AreaAddWholeRow(double* __restrict a, const int32_t* __restrict h, double scaledHeight, size_t n) {
  for (size_t i = 0; i < n; ++i) a[i] += static_cast<double>(h[i]) * scaledHeight;
}
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void AreaAddShortRow(double* __restrict a, const uint16_t* __restrict h, double scaledHeight, size_t n) {
  for (size_t i = 0; i < n; ++i) a[i] += static_cast<double>(h[i]) * scaledHeight;
}

template <typename T, int N>
void AreaResample(TIEBitmap* src, TIEBitmap* dst, bool bicubic, TIEProgress* prog) {
  const int sW = src->Width(), sH = src->Height(), dW = dst->Width(), dH = dst->Height();
  if (sW == 0 || sH == 0 || dW == 0 || dH == 0) return;
  const double maxv = sizeof(T) == 1 ? 255 : 65535;
  const double gx = double(sW) / dW, gy = double(sH) / dH;
  const bool twoD = gx < 1 && gy < 1, hOnly = gx < 1 && gy >= 1, vOnly = gx >= 1 && gy < 1;
  // Horizontal segments (the same for every vertical segment).
  std::vector<TSegment> segs;
  segs.reserve(static_cast<size_t>(sW) + dW + 2);
  {
    int c = 0, done = 0;
    double X = 0, J = 0;
    while (done < dW) {
      if (c + 1 + 0.0001 >= J + gx) {
        segs.push_back({std::min(c, sW - 1), J + gx - X, J + gx - c, true});
        X = J + gx;
        J += gx;
        ++done;
      } else {
        segs.push_back({std::min(c, sW - 1), c + 1 - X, 1, false});
        X = c + 1;
        ++c;
      }
    }
  }
  // Four rows kept by index (previous, current, next, after-next), each read once.
  std::vector<std::vector<T>> cache(4, std::vector<T>(static_cast<size_t>(sW) * N));
  int cached[4] = {-1, -1, -1, -1};
  auto row = [&](int k) -> const T* {
    k = std::clamp(k, 0, sH - 1);
    for (int i = 0; i < 4; ++i)
      if (cached[i] == k) return cache[i].data();
    int slot = 0;  // replace the lowest row index
    for (int i = 1; i < 4; ++i)
      if (cached[i] < cached[slot]) slot = i;
    std::memcpy(cache[slot].data(), src->Scanline(k), static_cast<size_t>(sW) * N * sizeof(T));
    cached[slot] = k;
    return cache[slot].data();
  };
  std::vector<double> acc(static_cast<size_t>(dW) * N, 0.0);
  const double norm = gx * gy;
  // Plain area average (shrinking both ways, the thumbnail case): the value of a segment is the
  // current pixel, so each source row is reduced once to per-destination-column sums of
  // length x value, and each vertical segment adds those sums times its height.
  const bool area = !twoD && !hOnly && !vOnly;
  // One double more in each than the row holds: the three-channel sums read and write pixels as
  // four doubles.
  std::vector<double> hsum(area ? acc.size() + 1 : 0), rowD(area ? static_cast<size_t>(sW) * N + 1 : 0);
  // Each destination column's run of segments as Runs column offsets and lengths, so that a
  // column's sums stay in registers and the loop has a fixed count: the segments are added in the
  // walk's order, and shorter runs end in segments of length 0, which add +0 and change nothing.
  int Runs = 0;
  std::vector<int> segCol;
  std::vector<double> segLen;
  // Or, where they are exact, the sums in whole numbers (8-bit channels).
  TAreaWholeSpans whole;
  bool wholeSums = false;
  if constexpr (sizeof(T) == 1) wholeSums = area && AreaWholeSpans(segs, sW, dW, N, whole);
#if defined(__SSE2__)
  const bool shortSums = wholeSums && !whole.Short.empty();
#else
  const bool shortSums = false;
#endif
  std::vector<int32_t> hsumWhole(wholeSums && !shortSums ? acc.size() + 1 : 0);
  std::vector<uint16_t> hsumShort(shortSums ? acc.size() + 1 : 0);
  std::vector<int16_t> wideRow(wholeSums ? static_cast<size_t>(sW + whole.Runs.Pad) * 2 * N + Slack : 0);
  std::vector<uint8_t> wideTail;
  if (area && !wholeSums) {
    std::vector<int> colStart{0};
    for (size_t k = 0; k < segs.size(); ++k)
      if (segs[k].endsDest && static_cast<int>(colStart.size()) < dW) colStart.push_back(static_cast<int>(k + 1));
    while (static_cast<int>(colStart.size()) < dW + 1) colStart.push_back(static_cast<int>(segs.size()));
    colStart[dW] = static_cast<int>(segs.size());
    for (int i = 0; i < dW; ++i) Runs = std::max(Runs, colStart[i + 1] - colStart[i]);
    segCol.assign(static_cast<size_t>(dW) * Runs, 0);
    segLen.assign(segCol.size(), 0.0);
    for (int i = 0; i < dW; ++i)
      for (int k = 0; k < Runs; ++k) {
        const int g = std::min(colStart[i] + k, colStart[i + 1] - 1);
        segCol[static_cast<size_t>(i) * Runs + k] = g >= colStart[i] ? segs[g].c * N : 0;
        if (colStart[i] + k < colStart[i + 1]) segLen[static_cast<size_t>(i) * Runs + k] = segs[g].len;
      }
  }
  int hsumRow = -1;
  const std::vector<TSegment> none;
  const std::vector<TSegment>& pointSegs = area ? none : segs;
  int j = 0, remaining = dH;
  double Y = 0, E = 0;
  while (remaining > 0) {
    double height, fy;
    bool endsDest;
    if (j + 1 + 0.0001 >= E + gy) {
      height = E + gy - Y;
      fy = E + gy - j;
      E += gy;
      Y = E;
      endsDest = true;
    } else {
      height = j + 1 - Y;
      fy = 1;
      Y = j + 1;
      endsDest = false;
    }
    if (area) {
      if (hsumRow != j) {
        // Only this row is needed.
        const T* cur = reinterpret_cast<const T*>(src->Scanline(std::clamp(j, 0, sH - 1)));
        bool summed = false;
        if constexpr (sizeof(T) == 1) {
          if (wholeSums) {
            TRowPrefetch next(src, j + 1);
#if defined(__SSE2__)
            if (shortSums)
              AreaShortRowSums3(cur, sW, whole, hsumShort.data(), dW, next);
            else
#endif
              AreaWholeRowSums<N>(cur, sW, whole.Runs, wideRow.data(), wideTail, hsumWhole.data(), dW, next);
            summed = true;
          }
        }
        if (!summed) {
          if constexpr (sizeof(T) == 1 && N == 3) {
            TRowPrefetch next(src, j + 1);
            AreaRowSums3(cur, next, sW, segCol.data(), segLen.data(), Runs, dW, rowD.data(), hsum.data());
          } else {
            double* rd = rowD.data();
            for (int k = 0; k < sW * N; ++k) rd[k] = cur[k];
            const int* sc = segCol.data();
            const double* sl = segLen.data();
            for (int i = 0; i < dW; ++i, sc += Runs, sl += Runs) {
              double h[N] = {};
              for (int k = 0; k < Runs; ++k) {
                const double* px = rd + sc[k];
                for (int ch = 0; ch < N; ++ch) h[ch] += sl[k] * px[ch];
              }
              for (int ch = 0; ch < N; ++ch) hsum[static_cast<size_t>(i) * N + ch] = h[ch];
            }
          }
        }
        hsumRow = j;
      }
      if (shortSums)
        AreaAddShortRow(acc.data(), hsumShort.data(), std::ldexp(height, -whole.Shift), acc.size());
      else if (wholeSums)
        AreaAddWholeRow(acc.data(), hsumWhole.data(), std::ldexp(height, -whole.Shift), acc.size());
      else
        AreaAddRow(acc.data(), hsum.data(), height, acc.size());
    }
    // The four rows of the point evaluations (none for the area average).
    const T* prev = area ? nullptr : row(j - 1);
    const T* cur = area ? nullptr : row(j);
    const T* next = area ? nullptr : row(j + 1);
    const T* after = area ? nullptr : row(j + 2);
    int dc = 0;
    for (const TSegment& sg : pointSegs) {
      const double wgt = sg.len * height;
      const int c = sg.c, cm = std::max(c - 1, 0), c1 = std::min(c + 1, sW - 1), c2 = std::min(c + 2, sW - 1);
      const double fx = sg.f;
      double* a = acc.data() + static_cast<size_t>(std::min(dc, dW - 1)) * N;
      for (int ch = 0; ch < N; ++ch) {
        double v;
        if (twoD) {
          if (bicubic) {
            auto hcub = [&](const T* r) {
              return RoundEven(Cubic(r[cm * N + ch], r[c * N + ch], r[c1 * N + ch], r[c2 * N + ch], fx, maxv));
            };
            v = Cubic(hcub(prev), hcub(cur), hcub(next), hcub(after), fy, maxv);
          } else {
            v = (1 - fy) * ((1 - fx) * cur[c * N + ch] + fx * cur[c1 * N + ch]) +
                fy * ((1 - fx) * next[c * N + ch] + fx * next[c1 * N + ch]);
          }
        } else if (hOnly) {
          v = bicubic ? Cubic(cur[cm * N + ch], cur[c * N + ch], cur[c1 * N + ch], cur[c2 * N + ch], fx, maxv)
                      : (1 - fx) * cur[c * N + ch] + fx * cur[c1 * N + ch];
        } else if (vOnly) {
          v = bicubic ? Cubic(prev[c * N + ch], cur[c * N + ch], next[c * N + ch], after[c * N + ch], fy, maxv)
                      : (1 - fy) * cur[c * N + ch] + fy * next[c * N + ch];
        } else {
          v = cur[c * N + ch];
        }
        a[ch] += v * wgt;
      }
      if (sg.endsDest) ++dc;
    }
    if (endsDest) {
      const int r = dH - remaining;
      T* d = reinterpret_cast<T*>(dst->Scanline(r));
      // Round(v) limited to 0..maxv, as Round(limited v); the rounding to the even neighbour adds
      // and takes away 2^52 (whole numbers only beyond it), which the compiler vectorises.
      double* a = acc.data();
      const size_t n = acc.size();
      size_t i = 0;
      if constexpr (sizeof(T) == 1) i = AreaFinishRow8(a, n, norm, d);
      for (; i < n; ++i) {
        const double v = std::min(std::max(a[i] / norm, 0.0), maxv);
        d[i] = static_cast<T>(static_cast<int32_t>((v + 0x1p52) - 0x1p52));
      }
      std::fill(a, a + n, 0.0);
      --remaining;
      if (prog) prog->Report(static_cast<int>((r + 1.0) / dH * 100));
    } else {
      ++j;
    }
  }
}

// ---- black-and-white projections ----

void Project(TIEBitmap* src, TIEBitmap* dst, bool blackOnWhite, TIEProgress* prog) {
  const int sW = src->Width(), sH = src->Height();
  if (dst->PixelFormat() != ie1g) dst->Allocate(dst->Width(), dst->Height(), ie1g);
  const int dW = dst->Width(), dH = dst->Height();
  if (sW == 0 || sH == 0 || dW == 0 || dH == 0) return;
  const uint8_t sAccess = src->Access, dAccess = dst->Access;
  src->Access = iaRead;
  dst->Access = iaWrite;
  std::vector<int> cs(static_cast<size_t>(dW));
  for (int k = 0; k < dW; ++k) cs[k] = static_cast<int>(double(sW) / dW * k);
  const double d = double(sH) / dH;
  const bool bits = src->PixelFormat() == ie1g;
  std::vector<uint8_t> out(static_cast<size_t>((dW + 7) / 8));
  for (int j = 0; j < dH; ++j) {
    std::fill(out.begin(), out.end(), blackOnWhite ? 255 : 0);
    const int r0 = j == 0 ? 0 : static_cast<int>(d * (j - 1)), r1 = std::min(j == 0 ? 0 : static_cast<int>(d * j), sH - 1);
    for (int r = r0; r <= r1; ++r) {
      const uint8_t* s = src->Scanline(r);
      for (int k = 0; k < dW; ++k) {
        const bool already = IEGetBit(out.data(), k) != blackOnWhite;
        if (already) continue;
        const int c0 = k == 0 ? 0 : cs[k - 1], c1 = std::min(k == 0 ? 0 : cs[k], sW - 1);
        for (int c = c0; c <= c1; ++c) {
          bool hit;
          if (bits) {
            hit = IEGetBit(s, c) != blackOnWhite;
          } else {
            const uint8_t* p = s + 3 * c;
            hit = blackOnWhite ? (p[0] < 128 && p[1] < 128 && p[2] < 128) : (p[0] > 128 && p[1] > 128 && p[2] > 128);
          }
          if (hit) {
            IESetBit(out.data(), k, !blackOnWhite);
            break;
          }
        }
      }
    }
    std::memcpy(dst->Scanline(j), out.data(), out.size());
    if (prog) prog->Report(static_cast<int>(j * 100 / (dH + 0.5)));
  }
  src->Access = sAccess;
  dst->Access = dAccess;
}

}  // namespace

// ---- reduction row by row ----

// Both reductions keep a ring of the last rows given, in the form the destination rows are made
// of: for the span averages the rows averaged across (dW pixels), for the 1-bit spans each row's
// count of set bits in every destination column's span. Destination row j needs the source rows
// Lo(j) .. Hi(j), which grow with j; it is made once they have all come.
struct TIERowReducer::TImpl {
  bool Bits = false, BottomUp = false;
  int N = 3;  // bytes a pixel of the span averages
  int SW = 0, SH = 0, DW = 0, DH = 0;
  TIEBitmap* Dest = nullptr;
  int First = 0, Last = 0;  // the source rows needed
  int Given = 0;            // rows given
  int Next = 0;             // the next destination row to make
  int Ring = 1;             // rows kept
  size_t Stride = 0;        // bytes of a kept row
  std::vector<uint8_t> Kept;
  // span averages
  double Ry = 1;
  TFastCols Cols;
  TFastSpans Spans;
  std::vector<int32_t> Acc;
  std::vector<uint8_t> Out;
  // 1-bit spans (IEShrinkBWToGray's)
  int Y1 = 0;
  double Yr = 1;
  int Iy = 0;
  std::vector<int> Left, Right;
  std::vector<uint64_t> Words;   // the row as 64-bit words, first pixel in the top bit
  std::vector<int32_t> Before;   // set bits before each word
  std::vector<const uint8_t*> Rows;

  int Lo(int j) const {
    if (!Bits) return FastSpanFirst(j, Ry);
    return std::clamp(Y1 + std::clamp(static_cast<int>(j * Yr - Yr / 2), 0, SH - 1), 0, SH - 1);
  }
  int Hi(int j) const {
    if (!Bits) return FastSpanLast(j, Ry, DH, SH);
    return std::clamp(Y1 + std::clamp(static_cast<int>(j * Yr + Iy / 2.0), 0, SH - 1), 0, SH - 1);
  }
  uint8_t* Slot(int y) { return Kept.data() + static_cast<size_t>(y % Ring) * Stride; }

  // Whole: the rows given are all the source's (those no destination row needs are taken and
  // not used); else the rows the destination needs.
  void Setup(bool Whole) {
    int most = 1;
    for (int j = 0; j < DH; ++j) most = std::max(most, Hi(j) - Lo(j) + 1);
    Ring = most + 1;
    First = Whole || DH == 0 ? 0 : Lo(0);
    Last = Whole || DH == 0 ? SH - 1 : Hi(DH - 1);
    Next = BottomUp ? DH - 1 : 0;
    Kept.assign(static_cast<size_t>(Ring) * Stride, 0);
  }

  // The set bits of the word-laid row from bit A to bit B - 1.
  int32_t BitsBefore(int X) const {
    const int w = X >> 6, b = X & 63;
    return Before[static_cast<size_t>(w)] + (b == 0 ? 0 : __builtin_popcountll(Words[static_cast<size_t>(w)] >> (64 - b)));
  }

  void Take(const uint8_t* Row, int y) {
    uint8_t* slot = Slot(y);
    if (Bits) {
      auto* counts = reinterpret_cast<int32_t*>(slot);
      if (Row == nullptr) {
        std::fill(counts, counts + DW, 0);
        return;
      }
      // The needed columns as words, the first pixel in the top bit; bits past the row are zero.
      const int from = Left.empty() ? 0 : Left.front(), to = Right.empty() ? 0 : Right.back();
      const int w0 = from >> 6, w1 = to >> 6;
      const int bytes = (SW + 7) / 8;
      for (int w = w0; w <= w1; ++w) {
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k) {
          const int at = w * 8 + k;
          v = v << 8 | (at < bytes ? Row[at] : 0);
        }
        if ((w + 1) * 64 > SW) v &= ~uint64_t(0) << ((w + 1) * 64 - SW > 63 ? 63 : (w + 1) * 64 - SW);
        Words[static_cast<size_t>(w)] = v;
      }
      int32_t n = 0;
      for (int w = w0; w <= w1 + 1 && w < static_cast<int>(Before.size()); ++w) {
        Before[static_cast<size_t>(w)] = n;
        if (w <= w1) n += __builtin_popcountll(Words[static_cast<size_t>(w)]);
      }
      for (int j = 0; j < DW; ++j) counts[j] = BitsBefore(Right[j] + 1) - BitsBefore(Left[j]);
      return;
    }
    if (Row == nullptr) {
      std::memset(slot, 0, Stride);
      return;
    }
    TRowPrefetch none(Dest, -1);
    if (N == 3)
      FastSpanRow<3>(Spans, Cols, Row, SW, slot, DW, none);
    else
      FastSpanRow<1>(Spans, Cols, Row, SW, slot, DW, none);
  }

  void Make(int j) {
    const int lo = Lo(j), hi = Hi(j);
    uint8_t* d = Dest->Scanline(j);
    if (Bits) {
      // IEShrinkBWToGray: the rows top .. bottom of the rectangle (each clamped to the source),
      // the columns left .. right of each destination column.
      const int top = std::clamp(static_cast<int>(j * Yr - Yr / 2), 0, SH - 1);
      const int bottom = std::clamp(static_cast<int>(j * Yr + Iy / 2.0), 0, SH - 1);
      const int rows = bottom - top + 1;
      std::vector<int32_t>& ones = Acc;
      std::fill(ones.begin(), ones.begin() + DW, 0);
      for (int r = top; r <= bottom; ++r) {
        const auto* counts = reinterpret_cast<const int32_t*>(Slot(std::clamp(Y1 + r, 0, SH - 1)));
        for (int i = 0; i < DW; ++i) ones[static_cast<size_t>(i)] += counts[i];
      }
      for (int i = 0; i < DW; ++i) {
        const int n = rows * (Right[i] - Left[i] + 1);
        d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = static_cast<uint8_t>(n ? 255 * ones[static_cast<size_t>(i)] / n : 0);
      }
      return;
    }
    Rows.clear();
    for (int r = lo; r <= hi; ++r) Rows.push_back(Slot(r));
    FastSpanAverage(Rows, DW * N, Acc.data(), Out.data());
    std::memcpy(d, Out.data(), static_cast<size_t>(DW) * N);
  }

  void Give(const uint8_t* Row, bool Again = false) {
    if (Given > Last - First) return;  // past what the destination needs
    const int y = BottomUp ? Last - Given : First + Given;
    if (Again && Given > 0)
      std::memcpy(Slot(y), Slot(BottomUp ? y + 1 : y - 1), Stride);
    else
      Take(Again ? nullptr : Row, y);
    ++Given;
    if (BottomUp) {
      for (; Next >= 0 && Lo(Next) >= y; --Next) Make(Next);
    } else {
      for (; Next < DH && Hi(Next) <= y; ++Next) Make(Next);
    }
  }
};

TIERowReducer::TIERowReducer(int Width, int Height, TIEPixelFormat Format, TIEBitmap* Dest, bool BottomUp)
    : FImpl(std::make_unique<TImpl>()) {
  if (Format == ie1g) {
    TIERowReducer whole(Width, Height, 0, 0, Width - 1, Height - 1, Dest, BottomUp);
    FImpl.swap(whole.FImpl);
    return;
  }
  TImpl& m = *FImpl;
  m.BottomUp = BottomUp;
  m.N = Format == ie24RGB ? 3 : 1;
  m.SW = std::max(Width, 1);
  m.SH = std::max(Height, 1);
  m.Dest = Dest;
  m.DW = Dest->Width();
  m.DH = Dest->Height();
  m.Ry = double(m.DH) / m.SH;
  m.Cols = FastColumns(m.DW, double(m.DW) / m.SW);
  m.Spans = m.N == 3 ? FastSpans<3>(m.Cols, m.DW, m.SW) : FastSpans<1>(m.Cols, m.DW, m.SW);
  const size_t rowV = (static_cast<size_t>(m.DW) * m.N + 15) / 16 * 16;
  m.Acc.assign(rowV, 0);
  m.Out.assign(rowV, 0);
  m.Stride = rowV + 16;
  m.Setup(true);
}

TIERowReducer::TIERowReducer(int Width, int Height, int X1, int Y1, int X2, int Y2, TIEBitmap* Dest, bool BottomUp)
    : FImpl(std::make_unique<TImpl>()) {
  TImpl& m = *FImpl;
  m.Bits = true;
  m.BottomUp = BottomUp;
  m.SW = std::max(Width, 1);
  m.SH = std::max(Height, 1);
  m.Dest = Dest;
  m.DW = Dest->Width();
  m.DH = Dest->Height();
  m.Y1 = Y1;
  const double xr = double(X2 - X1 + 1) / m.DW;
  m.Yr = double(Y2 - Y1 + 1) / m.DH;
  m.Iy = static_cast<int>(m.Yr);
  m.Left.resize(static_cast<size_t>(m.DW));
  m.Right.resize(static_cast<size_t>(m.DW));
  for (int j = 0; j < m.DW; ++j) {
    m.Left[static_cast<size_t>(j)] = std::clamp(X1 + static_cast<int>(j * xr - xr / 2), 0, m.SW - 1);
    m.Right[static_cast<size_t>(j)] = std::clamp(X1 + static_cast<int>(j * xr + xr / 2), 0, m.SW - 1);
  }
  const size_t words = static_cast<size_t>(m.SW) / 64 + 2;
  m.Words.assign(words, 0);
  m.Before.assign(words + 1, 0);
  m.Acc.assign(static_cast<size_t>(m.DW), 0);
  m.Stride = static_cast<size_t>(m.DW) * sizeof(int32_t);
  m.Setup(!(X1 > 0 || Y1 > 0 || X2 < m.SW - 1 || Y2 < m.SH - 1));
}

TIERowReducer::~TIERowReducer() = default;

int TIERowReducer::FirstRow() const { return FImpl->First; }
int TIERowReducer::LastRow() const { return FImpl->Last; }
void TIERowReducer::Push(const uint8_t* Row) { FImpl->Give(Row); }
void TIERowReducer::PushZero() { FImpl->Give(nullptr); }
void TIERowReducer::Repeat() { FImpl->Give(nullptr, true); }
int TIERowReducer::Pushed() const { return FImpl->Given; }
bool TIERowReducer::Done() const { return FImpl->BottomUp ? FImpl->Next < 0 : FImpl->Next >= FImpl->DH; }

int64_t TIERowReducer::HeldBytes() const {
  const TImpl& m = *FImpl;
  return static_cast<int64_t>(m.Kept.size() + m.Out.size() + m.Spans.Padded.size() + 2 * m.Spans.Wide.size() +
                              8 * m.Words.size() + 4 * (m.Acc.size() + m.Before.size() + m.Left.size() + m.Right.size()) +
                              12 * m.Cols.pos.size() + 2 * m.Spans.Spans.Weight.size() + 8 * m.Spans.Spans.Base.size());
}

bool IEFitReducesByRows(int Width, int Height, TIEPixelFormat Format, int BoxWidth, int BoxHeight) {
  if (Width <= 0 || Height <= 0 || BoxWidth <= 0 || BoxHeight <= 0 || (Format != ie1g && Format != ie24RGB))
    return false;
  int w = BoxWidth, h = BoxHeight;
  IEFitSize(Width, Height, BoxWidth, BoxHeight, w, h);
  return w <= Width && h <= Height && (w < Width || h < Height);
}

int64_t TIEFitRows::DestBytes(int Width, int Height, bool Alpha, int BoxWidth, int BoxHeight) {
  int w = BoxWidth, h = BoxHeight;
  IEFitSize(Width, Height, BoxWidth, BoxHeight, w, h);
  return (int64_t(w) * 3 + 3) / 4 * 4 * h + (Alpha ? int64_t(w) * h : 0);
}

int64_t TIEFitRows::MostHeldBytes(int Width, int Height, bool Alpha, int BoxWidth, int BoxHeight) {
  int w = BoxWidth, h = BoxHeight;
  IEFitSize(Width, Height, BoxWidth, BoxHeight, w, h);
  // Each reducer keeps the rows of one destination row's span and one more, each at most four
  // bytes a destination pixel with its slack, and tables of a few words a source or destination
  // column (a padded row, its 16-bit form and the spans' weights: some 20 bytes a source column);
  // the fitting keeps a row of the source.
  const int64_t ring = (int64_t(Height) / std::max(h, 1) + 3) * (int64_t(w) * 4 + 48);
  const int64_t tables = int64_t(Width) * 24 + int64_t(w) * 64 + 512;
  return DestBytes(Width, Height, Alpha, BoxWidth, BoxHeight) + (ring + tables) * (Alpha ? 2 : 1) + int64_t(Width) * 3;
}

TIEFitRows::TIEFitRows(int Width, int Height, TIEPixelFormat Format, bool Alpha, int BoxWidth, int BoxHeight,
                       TIEBitmap* Dest, bool BottomUp)
    : FDest(Dest), FHeight(Height), FWidth(Width) {
  int w = BoxWidth, h = BoxHeight;
  IEFitSize(Width, Height, BoxWidth, BoxHeight, w, h);
  FWithAlpha = Alpha;
  FGreyFill = Alpha && Format == ie24RGB;
  FRowBytes = Format == ie1g ? (static_cast<size_t>(Width) + 7) / 8 : static_cast<size_t>(Width) * 3;
  Dest->RemoveAlphaChannel(false);
  if (!Dest->Allocate(w, h, ie24RGB)) return;
  FColour = std::make_unique<TIERowReducer>(Width, Height, Format, Dest, BottomUp);
  if (Alpha) {
    TIEBitmap* a = Dest->GetAlphaChannel();
    if (a == nullptr) return;
    FAlpha = std::make_unique<TIERowReducer>(Width, Height, ie8g, a, BottomUp);
  }
  FWork.reset(new uint8_t[std::max(FRowBytes, static_cast<size_t>(Width)) + 16]());
  FReady = true;
}

TIEFitRows::~TIEFitRows() = default;

void TIEFitRows::Push(uint8_t* Row, const uint8_t* AlphaRow) {
  if (!FReady || FPushed >= FHeight) return;
  ++FPushed;
  FLastWasBlank = false;
  if (FAlpha) {
    if (AlphaRow == nullptr) {
      std::memset(FWork.get(), 255, static_cast<size_t>(FWidth));
      FAlpha->Push(FWork.get());
    } else {
      for (int x = 0; x < FWidth && FOpaque; ++x) FOpaque = AlphaRow[x] == 255;
      if (FGreyFill) {
        auto* p = reinterpret_cast<TIERGBPixel*>(Row);
        for (int x = 0; x < FWidth; ++x)
          if (AlphaRow[x] == 0) p[x] = TIERGBPixel{128, 128, 128};
      }
      FAlpha->Push(AlphaRow);
    }
  }
  FColour->Push(Row);
}

void TIEFitRows::PushBlank(const uint8_t* Blank) {
  if (!FReady || FPushed >= FHeight) return;
  ++FPushed;
  if (FLastWasBlank && FLastBlank == Blank) {
    FColour->Repeat();
    if (FAlpha) FAlpha->Repeat();
    return;
  }
  FLastWasBlank = true;
  FLastBlank = Blank;
  if (FAlpha) {
    // Transparent; its pixels grey, as any transparent pixel of a 24-bit picture.
    FOpaque = false;
    FAlpha->PushZero();
    if (FGreyFill) {
      auto* p = reinterpret_cast<TIERGBPixel*>(FWork.get());
      for (int x = 0; x < FWidth; ++x) p[x] = TIERGBPixel{128, 128, 128};
      FColour->Push(FWork.get());
      return;
    }
  }
  if (Blank == nullptr)
    FColour->PushZero();
  else
    FColour->Push(Blank);
}

int TIEFitRows::Pushed() const { return FPushed; }

void TIEFitRows::Finish(const uint8_t* Blank) {
  if (!FReady) return;
  while (FPushed < FHeight) PushBlank(Blank);
  if (FAlpha) FDest->GetAlphaChannel()->Full = FOpaque;
}

int64_t TIEFitRows::Refit(TIEBitmap* Source, TIEBitmap* Dest, int X0, int Y0, int X1, int Y1) {
  const int sW = Source->Width(), sH = Source->Height(), dW = Dest->Width(), dH = Dest->Height();
  if (sW <= 0 || sH <= 0 || dW <= 0 || dH <= 0 || dW > sW || dH > sH || Source->PixelFormat() != ie24RGB) return 0;
  X0 = std::max(X0, 0), Y0 = std::max(Y0, 0), X1 = std::min(X1, sW - 1), Y1 = std::min(Y1, sH - 1);
  if (X0 > X1 || Y0 > Y1) return 0;
  TIEBitmap* sa = Source->HasAlphaChannel() ? Source->GetAlphaChannel() : nullptr;
  TIEBitmap* da = sa != nullptr && Dest->HasAlphaChannel() ? Dest->GetAlphaChannel() : nullptr;
  // The spans of rfFastLinear's reduction (as TIERowReducer takes them): destination column i
  // averages source columns pos .. last, row j source rows Lo .. Hi, integer averages of integer
  // averages; transparent pixels count as grey (128, 128, 128).
  const double ry = double(dH) / sH;
  const TFastCols cols = FastColumns(dW, double(dW) / sW);
  auto last = [&](int i) { return std::min(cols.last[static_cast<size_t>(i)], sW - 1); };
  int i0 = 0, i1 = dW - 1, j0 = 0, j1 = dH - 1;
  while (i0 < dW && last(i0) < X0) ++i0;
  while (i1 >= 0 && cols.pos[static_cast<size_t>(i1)] > X1) --i1;
  while (j0 < dH && FastSpanLast(j0, ry, dH, sH) < Y0) ++j0;
  while (j1 >= 0 && FastSpanFirst(j1, ry) > Y1) --j1;
  int64_t read = 0;
  std::vector<int> rowSum(static_cast<size_t>(std::max(0, i1 - i0 + 1)) * 4);
  for (int j = j0; j <= j1; ++j) {
    const int p = FastSpanFirst(j, ry), l = FastSpanLast(j, ry, dH, sH);
    std::fill(rowSum.begin(), rowSum.end(), 0);
    for (int r = p; r <= l; ++r) {
      const auto* s = reinterpret_cast<const TIERGBPixel*>(Source->Scanline(r));
      const uint8_t* a = sa != nullptr ? sa->Scanline(r) : nullptr;
      for (int i = i0; i <= i1; ++i) {
        const int from = cols.pos[static_cast<size_t>(i)], to = last(i), n = to - from + 1;
        int b = 0, g = 0, rr = 0, al = 0;
        for (int x = from; x <= to; ++x) {
          const bool clear = a != nullptr && a[x] == 0;
          b += clear ? 128 : s[x].b;
          g += clear ? 128 : s[x].g;
          rr += clear ? 128 : s[x].r;
          al += a != nullptr ? a[x] : 255;
        }
        int* sum = &rowSum[static_cast<size_t>(i - i0) * 4];
        sum[0] += b / n, sum[1] += g / n, sum[2] += rr / n, sum[3] += al / n;
        read += n;
      }
    }
    auto* d = reinterpret_cast<TIERGBPixel*>(Dest->Scanline(j));
    uint8_t* dal = da != nullptr ? da->Scanline(j) : nullptr;
    const int rows = l - p + 1;
    for (int i = i0; i <= i1; ++i) {
      const int* sum = &rowSum[static_cast<size_t>(i - i0) * 4];
      d[i] = TIERGBPixel{static_cast<uint8_t>(sum[0] / rows), static_cast<uint8_t>(sum[1] / rows),
                         static_cast<uint8_t>(sum[2] / rows)};
      if (dal != nullptr) dal[i] = static_cast<uint8_t>(sum[3] / rows);
    }
  }
  return read;
}

int64_t TIEFitRows::HeldBytes() const {
  return (FColour ? FColour->HeldBytes() : 0) + (FAlpha ? FAlpha->HeldBytes() : 0) +
         (FWork ? static_cast<int64_t>(std::max(FRowBytes, static_cast<size_t>(FWidth))) + 16 : 0);
}

double IEFilterRadius(TResampleFilter Filter) {
  switch (Filter) {
    case rfBell:
      return 1.5;
    case rfBSpline:
    case rfMitchell:
      return 2.0;
    case rfLanczos3:
      return 3.0;
    default:
      return 1.0;
  }
}

double IEFilterWeight(TResampleFilter Filter, double x) {
  const double a = std::fabs(x);
  switch (Filter) {
    case rfTriangle:
      return a < 1 ? 1 - a : 0;
    case rfHermite:
      return a < 1 ? (2 * a - 3) * x * x + 1 : 0;
    case rfBell:
      if (a < 0.5) return 0.75 - x * x;
      if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
      return 0;
    case rfBSpline:
      if (a < 1) return 0.5 * a * a * a - x * x + 2.0 / 3.0;
      if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
      return 0;
    case rfLanczos3:
      return a < 3 ? Sinc(x) * Sinc(x / 3) : 0;
    case rfMitchell:
      if (a < 1) return (7 * a * a * a - 12 * x * x + 16.0 / 3.0) / 6;
      if (a < 2) return (-(7.0 / 3.0) * a * a * a + 12 * x * x - 20 * a + 32.0 / 3.0) / 6;
      return 0;
    case rfNearest:
      return (x > -0.5 && x <= 0.5) ? 1 : 0;
    case rfLinear:
      if (x >= -1 && x < 0) return x + 1;
      if (x >= 0 && x < 1) return 1 - x;
      return 0;
    default:
      return 0;
  }
}

void IEResampleColor(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
                     TObject* Sender) {
  if (!Source || !Dest || Source->IsEmpty()) return;
  TIEProgress progress(Sender, OnProgress);
  TIEProgress* prog = progress.Active() ? &progress : nullptr;
  const TIEPixelFormat pf = Source->PixelFormat();
  const bool bilinear = Filter == rfBilinear, bicubic = Filter == rfBicubic;
  if ((bilinear || bicubic) && (pf == ie24RGB || pf == ie8g)) {
    if (Dest->PixelFormat() != pf) return;
    if (pf == ie24RGB)
      AreaResample<uint8_t, 3>(Source, Dest, bicubic, prog);
    else
      AreaResample<uint8_t, 1>(Source, Dest, bicubic, prog);
    return;
  }
  if ((bilinear || bicubic) && (pf == ieRGB48 || pf == ie16g)) {
    if (Dest->PixelFormat() != pf) return;
    if (pf == ieRGB48)
      AreaResample<uint16_t, 3>(Source, Dest, bicubic, prog);
    else
      AreaResample<uint16_t, 1>(Source, Dest, bicubic, prog);
    return;
  }
  if (pf == ie8g) {
    IEResampleGray8(Source, Dest, Filter);
    return;
  }
  if (pf != ie24RGB) return;
  if (Filter == rfFastLinear) {
    if (Dest->PixelFormat() != ie24RGB) return;
    if (Source->Width() == Dest->Width() && Source->Height() == Dest->Height()) {
      Dest->Assign(Source);
      return;
    }
    FastLinear<3, 3>(Source, Dest, prog, false);
  } else if (Filter == rfProjectBW || Filter == rfProjectWB) {
    Project(Source, Dest, Filter == rfProjectBW, prog);
  } else if (IsKernelFilter(Filter)) {
    if (Dest->PixelFormat() != ie24RGB) return;
    KernelResample<3, 3>(Source, Dest, Filter, prog);
  }
}

void IEResampleGray8(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter) {
  if (!Source || !Dest || Source->IsEmpty() || Source->BitCount() != 8 || Dest->BitCount() != 8) return;
  if (Filter == rfFastLinear || Filter == rfBilinear || Filter == rfBicubic || Filter == rfProjectBW ||
      Filter == rfProjectWB) {
    if (Source->Width() == Dest->Width() && Source->Height() == Dest->Height()) {
      Dest->Assign(Source);
      return;
    }
    FastLinear<1, 1>(Source, Dest, nullptr, false);
  } else if (IsKernelFilter(Filter)) {
    KernelResample<1, 1>(Source, Dest, Filter, nullptr);
  }
}

void IEResampleBW(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter) {
  if (!Source || !Dest || Source->IsEmpty() || Source->PixelFormat() != ie1g) return;
  const int sW = Source->Width(), sH = Source->Height(), dW = Dest->Width(), dH = Dest->Height();
  if (Filter == rfFastLinear || Filter == rfBilinear || Filter == rfBicubic) {
    if (sW == dW && sH == dH) {
      Dest->Assign(Source);
      return;
    }
    if (Dest->PixelFormat() != ie24RGB || dW == 0 || dH == 0) return;
    if (double(dW) / sW >= 1 || double(dH) / sH >= 1)
      FastLinear<1, 3>(Source, Dest, nullptr, true);
    else
      IEShrinkBWToGray(Source, 0, 0, sW - 1, sH - 1, Dest);
  } else if (Filter == rfProjectBW || Filter == rfProjectWB) {
    Project(Source, Dest, Filter == rfProjectBW, nullptr);
  } else if (IsKernelFilter(Filter)) {
    if (Dest->PixelFormat() != ie24RGB) return;
    KernelResample<1, 3>(Source, Dest, Filter, nullptr);
  }
}

void IEShrinkBWToGray(TIEBitmap* Source, int x1, int y1, int x2, int y2, TIEBitmap* Dest) {
  if (!Source || !Dest || Source->IsEmpty() || Dest->IsEmpty()) return;
  if (Source->PixelFormat() != ie1g || Dest->PixelFormat() != ie24RGB) return;
  TIERowReducer reducer(Source->Width(), Source->Height(), x1, y1, x2, y2, Dest);
  for (int y = reducer.FirstRow(); y <= reducer.LastRow(); ++y) reducer.Push(Source->Scanline(y));
}

TIEBitmap* IEStretch(TIEBitmap* Source, TIEBitmap* Dest, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Source || !Dest || Source->IsEmpty() || Dest->IsEmpty()) return Dest;
  if (Source->PixelFormat() != Dest->PixelFormat()) return Dest;
  const int sW = Source->Width(), sH = Source->Height(), dW = Dest->Width(), dH = Dest->Height();
  const TIEPixelFormat pf = Source->PixelFormat();
  const int bpp = IEBytesPerPixel(pf);
  std::vector<int> cols(static_cast<size_t>(dW));
  const double fx = double(sW) / dW, fy = double(sH) / dH;
  for (int x = 0; x < dW; ++x) cols[x] = std::min(static_cast<int>(x * fx), sW - 1);
  if (pf == ie8p) Source->CopyPaletteTo(Dest);
  const uint8_t sAccess = Source->Access, dAccess = Dest->Access;
  Source->Access = iaRead;
  Dest->Access = iaWrite;
  TIEProgress prog(Sender, OnProgress);
  for (int y = 0; y < dH; ++y) {
    const int sy = std::min(static_cast<int>(y * fy), sH - 1);
    const uint8_t* s = Source->Scanline(sy);
    uint8_t* d = Dest->Scanline(y);
    switch (bpp) {
      case 0:
        std::memset(d, 0, static_cast<size_t>((dW + 7) / 8));
        for (int x = 0; x < dW; ++x)
          if (IEGetBit(s, cols[x])) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        break;
      case 1:
        for (int x = 0; x < dW; ++x) d[x] = s[cols[x]];
        break;
      case 2:
        for (int x = 0; x < dW; ++x) reinterpret_cast<uint16_t*>(d)[x] = reinterpret_cast<const uint16_t*>(s)[cols[x]];
        break;
      case 4:
        for (int x = 0; x < dW; ++x) reinterpret_cast<uint32_t*>(d)[x] = reinterpret_cast<const uint32_t*>(s)[cols[x]];
        break;
      default:
        for (int x = 0; x < dW; ++x) std::memcpy(d + x * bpp, s + cols[x] * bpp, static_cast<size_t>(bpp));
    }
    prog.Changed(static_cast<int>(y * 100 / (dH + 0.5)));
  }
  Source->Access = sAccess;
  Dest->Access = dAccess;
  return Dest;
}

void IEFillTransparentPixels(TIEBitmap* Bitmap, TIERGBPixel Color) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || !Bitmap->HasAlphaChannel()) return;
  TIEBitmap* alpha = Bitmap->GetAlphaChannel();
  const int w = std::min(Bitmap->Width(), alpha->Width()), h = std::min(Bitmap->Height(), alpha->Height());
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = alpha->Scanline(y);
    TIERGBPixel* p = reinterpret_cast<TIERGBPixel*>(Bitmap->Scanline(y));
    for (int x = 0; x < w; ++x)
      if (a[x] == 0) p[x] = Color;
  }
}

namespace {
// True when IEResampleColor has a method for this filter and source format.
bool ColorResamplerHandles(TIEPixelFormat pf, TResampleFilter f) {
  if (pf == ie24RGB || pf == ie8g) return true;
  if (pf == ieRGB48 || pf == ie16g) return f == rfBilinear || f == rfBicubic;
  return false;
}
}  // namespace

void IEResample(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter, TObject* Sender,
                const TIEProgressEvent& OnProgress) {
  if (!Source || !Dest || Source->IsEmpty()) return;
  const bool hasAlpha = Source->HasAlphaChannel();
  if (hasAlpha) IEFillTransparentPixels(Source, TIERGBPixel{128, 128, 128});
  const TIEPixelFormat pf = Source->PixelFormat();
  if (Filter == rfNone) {
    IEStretch(Source, Dest, Sender, OnProgress);
  } else if (pf == ie1g) {
    const TIEPixelFormat df = (Filter == rfProjectBW || Filter == rfProjectWB) ? ie1g : ie24RGB;
    if (Dest->PixelFormat() != df) Dest->Allocate(Dest->Width(), Dest->Height(), df);
    IEResampleBW(Source, Dest, Filter);
  } else if (ColorResamplerHandles(pf, Filter) || Filter == rfProjectBW || Filter == rfProjectWB) {
    IEResampleColor(Source, Dest, Filter, OnProgress, Sender);
  } else {
    // A format the filter has no method for is resampled as 24-bit colour and converted back, so
    // that the result is the scaled picture in the source's format rather than untouched pixels.
    TIEBitmap src24, dst24;
    src24.SetLocation(Source->Location() == ieFile ? ieFile : ieMemory);
    src24.Assign(Source);
    src24.RemoveAlphaChannel(false);
    src24.SetPixelFormat(ie24RGB);
    dst24.SetLocation(Dest->Location() == ieFile ? ieFile : ieMemory);
    if (dst24.Allocate(Dest->Width(), Dest->Height(), ie24RGB)) {
      IEResampleColor(&src24, &dst24, Filter, OnProgress, Sender);
      dst24.PaletteUsed = Source->PixelFormat() == ie8p ? Source->PaletteUsed : 256;
      dst24.SetPixelFormat(pf);
      Dest->CopyImageFrom(&dst24);
    }
  }
  if (hasAlpha) {
    TIEBitmap* sa = Source->GetAlphaChannel();
    TIEBitmap* da = Dest->GetAlphaChannel();
    if (sa && da) {
      if (Filter == rfNone)
        IEStretch(sa, da, nullptr, nullptr);
      else
        IEResampleGray8(sa, da, Filter);
      da->Full = sa->Full;
    }
  }
}
