// Structure-aware mutation of metafiles (see fuzz_mutate.h). The records are read as type, size
// and 32-bit parameters; a few are changed where playback cost lives (coordinates against the
// picture frame, the number of vertices and characters, pen widths, font heights, the header's
// frame and device size, the order of the records, new shape, pen, font and text records), and
// the file is written with its header's byte and record counts made to fit.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_mutate.h"
#include "platform/win/wingdi.h"

namespace {

// The record's size is not kept: MutEmfBytes works it out from P, so a change may grow or shrink P
// without further bookkeeping. Counts and offsets inside P still have to be kept in step by
// whoever resizes it.
struct TMutEmfRec {
  uint32_t Type = 0;
  std::vector<int32_t> P;  // the parameters (the record's bytes after type and size)
};

using TMutEmfRng = std::mt19937;

// The fewest parameters a header may have. MutEmfParse refuses shorter ones and no change resizes
// the header, so the indexes below can be used on R[0].P without a check.
constexpr size_t kMutEmfHeaderInts = (sizeof(ENHMETAHEADER) - 8) / 4;
// Parameter indexes of the header record.
constexpr size_t kMutEmfFrame = 4, kMutEmfBytes = 10, kMutEmfRecords = 11, kMutEmfHandles = 12,
                 kMutEmfDevice = 16, kMutEmfMillimetres = 18;
// Parameter indexes of a wide-character text record.
constexpr size_t kMutEmfTextRef = 7, kMutEmfTextChars = 9, kMutEmfTextOffString = 10, kMutEmfTextOptions = 11,
                 kMutEmfTextRect = 12, kMutEmfTextOffDx = 16, kMutEmfTextInts = 17;

// Splits the file into records and accepts it when they fill it exactly and the first is a full
// header. On false, Out may hold the records read so far, so the caller must not use it.
bool MutEmfParse(const uint8_t* D, size_t Size, std::vector<TMutEmfRec>& Out) {
  size_t at = 0;
  while (at + 8 <= Size) {
    uint32_t type = 0, size = 0;
    std::memcpy(&type, D + at, 4);
    std::memcpy(&size, D + at + 4, 4);
    // A size below 8 would not cover type and size, and 0 would keep the loop in place. Comparing
    // with Size - at rather than adding to at cannot overflow.
    if (size < 8 || size % 4 || size > Size - at) return false;
    TMutEmfRec r;
    r.Type = type;
    r.P.resize((size - 8) / 4);
    if (!r.P.empty()) std::memcpy(r.P.data(), D + at + 8, size - 8);
    Out.push_back(std::move(r));
    at += size;
  }
  // One to seven bytes left after the last record end the loop with at short of Size, which fails
  // here.
  return at == Size && !Out.empty() && Out[0].Type == EMR_HEADER && Out[0].P.size() >= kMutEmfHeaderInts;
}

// Needs R[0] to be the header, as MutEmfParse leaves it. The totals are written into that header
// first, because the loop below then copies it out like the other records.
std::vector<uint8_t> MutEmfBytes(std::vector<TMutEmfRec>& R) {
  size_t total = 0;
  for (const TMutEmfRec& r : R) total += 8 + 4 * r.P.size();
  R[0].P[kMutEmfBytes] = static_cast<int32_t>(total);
  R[0].P[kMutEmfRecords] = static_cast<int32_t>(R.size());
  std::vector<uint8_t> out;
  out.reserve(total);
  for (const TMutEmfRec& r : R) {
    const uint32_t size = static_cast<uint32_t>(8 + 4 * r.P.size());
    const auto* t = reinterpret_cast<const uint8_t*>(&r.Type);
    const auto* s = reinterpret_cast<const uint8_t*>(&size);
    out.insert(out.end(), t, t + 4);
    out.insert(out.end(), s, s + 4);
    const auto* p = reinterpret_cast<const uint8_t*>(r.P.data());
    out.insert(out.end(), p, p + 4 * r.P.size());
  }
  return out;
}

template <class T, size_t N> T MutEmfPick(TMutEmfRng& G, const T (&V)[N]) { return V[G() % N]; }

// The picture frame in the records' device units (left, top, right, bottom), as playback maps it.
struct TMutEmfFrame {
  double L = 0, T = 0, R = 100, B = 100;
};

// The header gives the frame in hundredths of a millimetre and the device in pixels and
// millimetres. A device of 1920 pixels over 480 mm gives 1920 / 48000 = 0.04 pixels per unit, so a
// right edge of 2540 becomes 101.6. A zero millimetre size, which a header change can produce,
// falls back to 96 pixels per inch instead of dividing by zero. Nothing orders the edges, so R may
// be less than L.
TMutEmfFrame MutEmfFrameOf(const TMutEmfRec& H) {
  TMutEmfFrame f;
  const int32_t* p = H.P.data();
  const double dpx = p[kMutEmfMillimetres] ? double(p[kMutEmfDevice]) / (p[kMutEmfMillimetres] * 100.0) : 96 / 2540.0;
  const double dpy =
      p[kMutEmfMillimetres + 1] ? double(p[kMutEmfDevice + 1]) / (p[kMutEmfMillimetres + 1] * 100.0) : 96 / 2540.0;
  f.L = p[kMutEmfFrame] * dpx;
  f.T = p[kMutEmfFrame + 1] * dpy;
  f.R = p[kMutEmfFrame + 2] * dpx;
  f.B = p[kMutEmfFrame + 3] * dpy;
  return f;
}

// Converting a double outside the int32_t range is undefined, so the value is clamped first: 3e9
// becomes 2147483647. NaN, the one value unequal to itself, becomes 0.
int32_t MutEmfClamp(double V) {
  if (!(V == V)) return 0;
  return static_cast<int32_t>(std::clamp(V, double(std::numeric_limits<int32_t>::min()),
                                         double(std::numeric_limits<int32_t>::max())));
}

// A coordinate on the frame's edges or just beside them, far beyond them up to the limits
// playback keeps (16,384 and 65,536 device pixels), or anywhere.
int32_t MutEmfCoord(TMutEmfRng& G, const TMutEmfFrame& F, bool Vertical) {
  const double lo = Vertical ? F.T : F.L, hi = Vertical ? F.B : F.R;
  static const double far[] = {16383, 16384, 16385, 65535, 65536, 65537, 1 << 20, 1e9, 3e9};
  switch (G() % 5) {
    // The cast to int comes before the subtraction because G() is unsigned and would wrap; the
    // offset runs from -3 to 3.
    case 0: return MutEmfClamp((G() % 2 ? lo : hi) + static_cast<int>(G() % 7) - 3);
    case 1: return MutEmfClamp(lo + (hi - lo) * (G() % 1000) / 1000.0);
    case 2: return MutEmfClamp((G() % 2 ? -1 : 1) * MutEmfPick(G, far));
    // Up to 99 frame widths or heights outside either edge. A factor of 0 gives the edge itself.
    case 3: return MutEmfClamp((G() % 2 ? lo - (hi - lo) * (G() % 100) : hi + (hi - lo) * (G() % 100)));
    default: return static_cast<int32_t>(G());
  }
}

// One time in four a plain size from 0 to 599, otherwise a value on or beside a power of two or at
// the limits of int32_t, negatives included.
int32_t MutEmfSize(TMutEmfRng& G) {
  static const int32_t v[] = {0, 1, 2, 3, 16, 255, 256, 257, 1023, 1024, 4095, 4096, 4097, 65536, 1 << 24,
                              std::numeric_limits<int32_t>::max(), -1, -4096, std::numeric_limits<int32_t>::min()};
  return G() % 4 == 0 ? static_cast<int32_t>(G() % 600) : MutEmfPick(G, v);
}

// By the Windows convention a negative height measures the characters, a positive one the cell,
// and 0 asks for a default, so the list has both signs. MutEmfChange also uses these values for a
// font's width.
int32_t MutEmfFontHeight(TMutEmfRng& G) {
  static const int32_t v[] = {-1, -12, -100, -250, -1000, -4096, -4097, -65536, -14000000,
                              std::numeric_limits<int32_t>::min(), 0, 12, 4096, 100000,
                              std::numeric_limits<int32_t>::max()};
  return MutEmfPick(G, v);
}

// Count vertices of a dense path against the frame: a zig-zag across its top and bottom edges, a
// star from far off through its middle, a spray over it and just beyond, or one point repeated.
std::vector<int32_t> MutEmfPath(TMutEmfRng& G, const TMutEmfFrame& F, size_t Count) {
  std::vector<int32_t> p(Count * 2);
  const int mode = static_cast<int>(G() % 4);
  // At least 1, so that an empty or inverted frame still spreads the vertices instead of
  // collapsing or mirroring them.
  const double w = std::max(F.R - F.L, 1.0), h = std::max(F.B - F.T, 1.0);
  const int32_t fx = MutEmfCoord(G, F, false), fy = MutEmfCoord(G, F, true);
  for (size_t i = 0; i < Count; ++i) {
    double x = 0, y = 0;
    switch (mode) {
      // With a frame from 0 to 100 on both axes, vertex 0 is (-10, 105) and vertex 1 is (-8, -10),
      // so each segment crosses the full height. x starts over after 97 vertices, having reached
      // 110.
      case 0:
        x = F.L - w * 0.1 + w * 1.2 * double(i % 97) / 96.0;
        y = (i % 2) ? F.T - h * 0.05 * double(1 + i % 3) : F.B + h * 0.05 * double(1 + i % 3);
        break;
      // Even vertices share the one point picked before the loop and odd ones sit in the middle,
      // so the path runs back and forth along a single segment.
      case 1:
        x = (i % 2) ? (F.L + F.R) / 2 : fx;
        y = (i % 2) ? (F.T + F.B) / 2 : fy;
        break;
      case 2:
        x = F.L - w * 0.5 + w * 2 * double(G() % 1000) / 1000.0;
        y = F.T - h * 0.5 + h * 2 * double(G() % 1000) / 1000.0;
        break;
      default:
        x = fx;
        y = fy;
        break;
    }
    p[2 * i] = MutEmfClamp(x);
    p[2 * i + 1] = MutEmfClamp(y);
  }
  return p;
}

// Builds the parameters of a wide-character text record: 17 fixed integers, the string padded to
// four bytes, then the optional advances. For 5 characters with spacing the string takes (10 + 3)
// / 4 = 3 integers, so it starts at byte 76, the advances start at index 20 or byte 88, and the
// record has 25 parameters. Reference point, options and rectangle stay 0 for the caller to fill
// in.
std::vector<int32_t> MutEmfText(TMutEmfRng& G, size_t Count, bool Spacing) {
  static const char16_t chars[] = {u'\u4E2D', u'\u6587', u'\u6F22', u'\u3042', u'W', u'i', u' ', u'\n', u'\t', 0xD83D};
  std::u16string s;
  const int mode = static_cast<int>(G() % 3);
  for (size_t i = 0; i < Count; ++i) {
    if (mode == 0) s += u'\u4E2D';
    else if (mode == 1 && G() % 8 == 0) s += u"\U0001F600";
    else s += chars[G() % 10];
  }
  // Count is in UTF-16 units and an emoji adds two, so the string can be longer than Count.
  // Cutting it back may split the last pair, leaving half a surrogate pair at the end.
  s.resize(Count);
  std::vector<int32_t> out(kMutEmfTextInts + (Count * 2 + 3) / 4 + (Spacing ? Count : 0), 0);
  std::memcpy(reinterpret_cast<uint8_t*>(out.data()) + 4 * (kMutEmfTextInts), s.data(), Count * 2);
  out[kMutEmfTextChars] = static_cast<int32_t>(Count);
  // Offsets count from the start of the record, hence the 8 bytes for type and size.
  out[kMutEmfTextOffString] = static_cast<int32_t>(8 + 4 * (kMutEmfTextInts));
  if (Spacing) {
    const size_t at = kMutEmfTextInts + (Count * 2 + 3) / 4;
    out[kMutEmfTextOffDx] = static_cast<int32_t>(8 + 4 * at);
    const int32_t step = G() % 3 == 0 ? MutEmfSize(G) : 8;
    for (size_t i = 0; i < Count; ++i) out[at + i] = step;
  }
  return out;
}

// Caps the count so that the elements, at Each bytes apiece, fill at most half of MaxSize: with
// 4096 bytes and 8-byte vertices, 16384 becomes 256. Text advances are not counted in this, so
// MutateMetafile still checks the final size.
size_t MutEmfCount(TMutEmfRng& G, size_t MaxSize, size_t Each) {
  static const size_t v[] = {0, 1, 2, 3, 4, 16, 100, 500, 1000, 4096, 8000, 16384, 16385};
  const size_t n = MutEmfPick(G, v);
  return std::min(n, MaxSize / std::max<size_t>(Each, 1) / 2);
}

// Parameter indexes that are coordinates (even: x, odd: y) of a record of this type.
void MutEmfCoordIndexes(const TMutEmfRec& R, std::vector<size_t>& Out) {
  // Stops at the record's real end, so a truncated record yields fewer indexes or none.
  auto range = [&](size_t From, size_t To) {
    for (size_t i = From; i < To && i < R.P.size(); ++i) Out.push_back(i);
  };
  switch (R.Type) {
    case EMR_RECTANGLE: case EMR_ELLIPSE: case EMR_EXCLUDECLIPRECT: case EMR_INTERSECTCLIPRECT:
    case EMR_FILLRECT_PRIVATE: case EMR_ROUNDRECT: range(0, 4); break;
    case EMR_ARC: case EMR_CHORD: case EMR_PIE: range(0, 8); break;
    case EMR_MOVETOEX: case EMR_LINETO: case EMR_SETPIXELV: case EMR_BITBLT: case EMR_STRETCHBLT:
    case EMR_STRETCHDIBITS: range(0, 2); break;
    case EMR_POLYLINE: case EMR_POLYGON: range(1, R.P.size()); break;
    case EMR_POLYPOLYGON:
      // The vertices follow the part count and one vertex count per part. A negative part count
      // would wrap when cast to size_t, so it is skipped; one too large just gives an empty range.
      if (!R.P.empty() && R.P[0] >= 0) range(1 + static_cast<size_t>(R.P[0]), R.P.size());
      break;
    case EMR_FILLRGN: range(0, R.P.size() & ~size_t(1)); break;
    case EMR_EXTTEXTOUTW:
      range(kMutEmfTextRef, kMutEmfTextRef + 2);
      range(kMutEmfTextRect, kMutEmfTextRect + 4);
      break;
    default: break;
  }
}

// A new record: a shape, a polyline, a pen or a font with its selection, or a text.
void MutEmfInsert(std::vector<TMutEmfRec>& R, TMutEmfRng& G, const TMutEmfFrame& F, size_t MaxSize) {
  // From 1 to R.size() - 1, which keeps the header first and the last record last. With a header
  // alone it is 1, the end of the list.
  const size_t at = 1 + G() % std::max<size_t>(R.size() - 1, 1);
  // The handle count is the low 16 bits of its parameter. Slot 0 belongs to the metafile itself,
  // so index runs from 1 to handles - 1, and the minimum of 2 keeps the modulus below from being
  // zero.
  const int32_t handles = std::max<int32_t>(R[0].P[kMutEmfHandles] & 0xFFFF, 2);
  const int32_t index = 1 + static_cast<int32_t>(G() % static_cast<uint32_t>(handles - 1));
  std::vector<TMutEmfRec> add;
  auto coords = [&](size_t N) {
    std::vector<int32_t> p(N);
    for (size_t i = 0; i < N; ++i) p[i] = MutEmfCoord(G, F, i % 2 == 1);
    return p;
  };
  switch (G() % 6) {
    case 0: {
      static const uint32_t shapes[] = {EMR_RECTANGLE, EMR_ELLIPSE, EMR_ROUNDRECT, EMR_ARC, EMR_CHORD, EMR_PIE,
                                        EMR_INTERSECTCLIPRECT, EMR_EXCLUDECLIPRECT, EMR_FILLRECT_PRIVATE};
      TMutEmfRec r{MutEmfPick(G, shapes), {}};
      r.P = coords(r.Type == EMR_ARC || r.Type == EMR_CHORD || r.Type == EMR_PIE ? 8 : 4);
      if (r.Type == EMR_ROUNDRECT) r.P.push_back(MutEmfSize(G)), r.P.push_back(MutEmfSize(G));
      add.push_back(std::move(r));
      break;
    }
    case 1: {
      TMutEmfRec r{G() % 2 ? EMR_POLYLINE : EMR_POLYGON, {}};
      const size_t n = MutEmfCount(G, MaxSize, 8);
      r.P.push_back(static_cast<int32_t>(n));
      const std::vector<int32_t> path = MutEmfPath(G, F, n);
      r.P.insert(r.P.end(), path.begin(), path.end());
      add.push_back(std::move(r));
      break;
    }
    case 2:
      add.push_back(TMutEmfRec{EMR_CREATEPEN, {index, static_cast<int32_t>(G() % 6), MutEmfSize(G), 0, 0x0000FF}});
      // Without the selection the new pen would not be used by the records after it.
      add.push_back(TMutEmfRec{EMR_SELECTOBJECT, {index}});
      break;
    case 3: {
      TMutEmfRec r{EMR_EXTCREATEFONTINDIRECTW, std::vector<int32_t>(1 + sizeof(LOGFONTA) / 4, 0)};
      r.P[0] = index;
      r.P[1] = MutEmfFontHeight(G);
      // P[1] onwards is the LOGFONTA, so P[1] is the height and P[5] the weight, 400 being normal.
      // The zero fill ends the face name copied next.
      r.P[5] = 400;
      std::memcpy(reinterpret_cast<uint8_t*>(&r.P[1]) + offsetof(LOGFONTA, lfFaceName), "DejaVu Sans", 11);
      add.push_back(std::move(r));
      add.push_back(TMutEmfRec{EMR_SELECTOBJECT, {index}});
      break;
    }
    case 4: {
      const size_t n = MutEmfCount(G, MaxSize, 2);
      // Advances add four bytes per character, so they are left out above 4096 characters.
      TMutEmfRec r{EMR_EXTTEXTOUTW, MutEmfText(G, n, G() % 3 == 0 && n <= 4096)};
      r.P[kMutEmfTextRef] = MutEmfCoord(G, F, false);
      r.P[kMutEmfTextRef + 1] = MutEmfCoord(G, F, true);
      if (G() % 2) {
        r.P[kMutEmfTextOptions] = ETO_CLIPPED;
        const std::vector<int32_t> box = coords(4);
        std::copy(box.begin(), box.end(), r.P.begin() + kMutEmfTextRect);
      }
      add.push_back(std::move(r));
      break;
    }
    default:
      // No matching restore is added, so the records that follow draw inside the new clip until
      // the file restores the state itself.
      add.push_back(TMutEmfRec{EMR_SAVEDC, {}});
      add.push_back(TMutEmfRec{EMR_INTERSECTCLIPRECT, coords(4)});
      break;
  }
  R.insert(R.begin() + static_cast<std::ptrdiff_t>(std::min(at, R.size())), add.begin(), add.end());
}

// Applies one random change and returns false when it does not fit the picked record or list. True
// means a change was applied, not that the bytes differ: swapping a record with itself also
// counts. The frame is worked out anew on each call, so a later step sees an earlier step's
// header.
bool MutEmfChange(std::vector<TMutEmfRec>& R, TMutEmfRng& G, size_t MaxSize) {
  const TMutEmfFrame f = MutEmfFrameOf(R[0]);
  // Refers into R, so it must not be used after R gains or loses records. The cases that use it
  // alter just the record's own parameters.
  TMutEmfRec& r = R[G() % R.size()];
  switch (G() % 9) {
    case 0:
    case 1: {  // a coordinate
      std::vector<size_t> at;
      MutEmfCoordIndexes(r, at);
      if (at.empty()) return false;
      const size_t i = at[G() % at.size()];
      // In these two types the vertex count at index 0 shifts the pairs, putting x at odd indexes
      // and y at even ones. Index 1 therefore asks for a horizontal coordinate.
      r.P[i] = MutEmfCoord(G, f, i % 2 == (r.Type == EMR_POLYLINE || r.Type == EMR_POLYGON ? 0u : 1u));
      return true;
    }
    case 2: {  // the number of vertices or characters
      if (r.Type == EMR_POLYLINE || r.Type == EMR_POLYGON) {
        const size_t n = MutEmfCount(G, MaxSize, 8);
        r.P.assign(1, static_cast<int32_t>(n));
        const std::vector<int32_t> path = MutEmfPath(G, f, n);
        r.P.insert(r.P.end(), path.begin(), path.end());
        return true;
      }
      if (r.Type == EMR_POLYPOLYGON) {
        const size_t n = MutEmfCount(G, MaxSize, 8), parts = 1 + G() % 4;
        r.P.assign(1, static_cast<int32_t>(parts));
        // The first part takes the remainder so that the counts add up to n: 10 vertices in 3
        // parts become 4, 3 and 3.
        for (size_t i = 0; i < parts; ++i) r.P.push_back(static_cast<int32_t>(n / parts + (i == 0 ? n % parts : 0)));
        const std::vector<int32_t> path = MutEmfPath(G, f, n);
        r.P.insert(r.P.end(), path.begin(), path.end());
        return true;
      }
      if (r.Type == EMR_EXTTEXTOUTW && r.P.size() >= kMutEmfTextInts) {
        const size_t n = MutEmfCount(G, MaxSize, 2);
        std::vector<int32_t> p = MutEmfText(G, n, G() % 3 == 0 && n <= 4096);
        // Keeps the nine parameters before the character count, then the options and the
        // rectangle. Count and offsets must come from the new text, since they describe its
        // layout.
        std::copy(r.P.begin(), r.P.begin() + static_cast<std::ptrdiff_t>(kMutEmfTextChars), p.begin());
        p[kMutEmfTextOptions] = r.P[kMutEmfTextOptions];
        std::copy(r.P.begin() + kMutEmfTextRect, r.P.begin() + kMutEmfTextRect + 4, p.begin() + kMutEmfTextRect);
        r.P = std::move(p);
        return true;
      }
      return false;
    }
    case 3:  // a pen's width
      // Each pen met has an even chance of being taken, so earlier ones are likelier, and the
      // search can fail even when there are pens.
      for (TMutEmfRec& x : R)
        if (x.Type == EMR_CREATEPEN && x.P.size() >= 5 && G() % 2 == 0) {
          x.P[2] = MutEmfSize(G);
          return true;
        }
      return false;
    case 4:  // a font's height or width
      for (TMutEmfRec& x : R)
        if (x.Type == EMR_EXTCREATEFONTINDIRECTW && x.P.size() >= 3 && G() % 2 == 0) {
          x.P[G() % 4 == 0 ? 2 : 1] = MutEmfFontHeight(G);
          return true;
        }
      return false;
    case 5: {  // the header's frame, device size or handle count: the scale of everything
      int32_t* p = R[0].P.data();
      switch (G() % 4) {
        case 0: p[kMutEmfFrame + G() % 4] = MutEmfCoord(G, f, false); break;
        // Leaves the frame 0 to 2 hundredths of a millimetre wide, so its scale becomes extreme or
        // degenerate.
        case 1: p[kMutEmfFrame + 2] = MutEmfClamp(double(p[kMutEmfFrame]) + G() % 3); break;
        // The four parameters from here are the device's width and height in pixels, then in
        // millimetres.
        case 2: p[kMutEmfDevice + G() % 4] = MutEmfSize(G); break;
        default: p[kMutEmfHandles] = static_cast<int32_t>(G() % 3 == 0 ? 0xFFFF : G() % 16); break;
      }
      return true;
    }
    case 6:
      MutEmfInsert(R, G, f, MaxSize);
      return true;
    default: {  // the order of the records between the header and the last
      if (R.size() < 3) return false;
      // i and j run from 1 to R.size() - 2, so the header and the closing record keep their
      // places; with 5 records they are 1 to 3.
      const size_t n = R.size() - 2;
      const size_t i = 1 + G() % n, j = 1 + G() % n;
      switch (G() % 4) {
        case 0: std::swap(R[i], R[j]); break;
        case 1:
          // Inserting an element of the same vector is allowed, as insert copes with the aliasing.
          // The limit keeps repeated mutation from growing the list without end.
          if (R.size() < 4096) R.insert(R.begin() + static_cast<std::ptrdiff_t>(j), R[i]);
          break;
        case 2: R.erase(R.begin() + static_cast<std::ptrdiff_t>(i)); break;
        default: std::reverse(R.begin() + 1, R.end() - 1); break;
      }
      return true;
    }
  }
}

}  // namespace

namespace orvfuzz {

size_t MutateMetafile(uint8_t* Data, size_t Size, size_t MaxSize, unsigned Seed, TByteMutator Bytes) {
  TMutEmfRng g(Seed);
  std::vector<TMutEmfRec> records;
  // Data is left untouched until the final copy, so each fallback to Bytes works on the original
  // input.
  if (g() % 8 == 0 || !MutEmfParse(Data, Size, records)) return Bytes(Data, Size, MaxSize);
  bool changed = false;
  const int steps = 1 + static_cast<int>(g() % 3);
  // The |= does not short-circuit, so later steps run even after one has succeeded.
  for (int i = 0; i < steps; ++i) changed |= MutEmfChange(records, g, MaxSize);
  if (!changed) return Bytes(Data, Size, MaxSize);
  const std::vector<uint8_t> out = MutEmfBytes(records);
  if (out.size() > MaxSize) return Bytes(Data, Size, MaxSize);
  std::memcpy(Data, out.data(), out.size());
  return out.size();
}

}  // namespace orvfuzz
