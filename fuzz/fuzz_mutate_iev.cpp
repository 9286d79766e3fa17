// Structure-aware mutation of vector-object files (see fuzz_mutate.h). The object records of an
// IEV stream of the current version are inflated and read field by field, in the layout the
// view writes them; a few of them are changed where drawing cost lives (the box and the
// vertices, the number of vertices and characters, pen widths, arrow heads and shadows, font
// heights, the order of the records), and the records are written and deflated again.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_mutate.h"
#include "imaging/codecs/iezlib.h"
#include "imaging/core/iestreams.h"
#include "imaging/views/imageryvect.h"
#include "platform/rtl/streams.h"

namespace {

constexpr uint8_t kMutIevVersion = 'Q';
constexpr size_t kMutIevFontSize = 60;      // a stored LOGFONT
constexpr size_t kMutIevFormatSize = 280;   // a stored memo character format
constexpr size_t kMutIevMaxInflated = 16u << 20;
constexpr int kMutIevMaxDepth = 16;

// One object record with every field the current version stores, in its order.
struct TMutIevRec {
  int32_t Head[5] = {0, 0, 0, 0, 0};  // handle, X1, Y1, X2, Y2
  uint8_t Kind = 0, Keep = 0, ShadowOn = 0;
  double Radius = 0;
  int32_t ShadowX = 0, ShadowY = 0, ShadowI = 0;
  uint8_t ShadowC[3] = {0, 0, 0};
  std::string Name;
  int32_t Tag = 0, PenColor = 0;
  uint8_t PenStyle = 0;
  int32_t PenWidth = 0, BrushColor = 0;
  uint8_t BrushStyle = 0, Style = 0;
  int32_t Transparency = 0;
  uint8_t Highlight = 0, FontQuality = 0;
  std::string User;
  int32_t Nested = 0;
  int32_t LabelColor = 0;
  uint8_t LabelStyle = 0, LabelPos = 0, LabelBorder = 0;
  uint8_t Begin = 0, End = 0;
  int32_t ShapeW = 0, ShapeL = 0;
  double Arc[2] = {0, 0};
  int32_t Slot = 0;
  uint8_t SlotBorder = 0, Align = 0, AutoSize = 0;
  std::string Text;
  uint8_t HasFont = 0;
  std::string Font;
  std::vector<double> Curve;  // x, y pairs
  int32_t CharAngle = 0;
  uint8_t HasFormats = 0;
  std::vector<int32_t> CharFormat;
  std::vector<std::string> Formats;
  uint8_t Fixed = 0;
  int32_t Spacing = 0, BorderColor = 0;
  uint8_t BorderStyle = 0;
  int32_t LineHeight = 0;
  uint8_t HasBitmap = 0;
  double Margins[4] = {0, 0, 0, 0};
  uint8_t TextBrush = 0, Editable = 0, RulerUnit = 0, RulerType = 0;
  std::vector<int32_t> Points;  // x, y pairs
  int32_t Bounds[4] = {0, 0, 0, 0};
  uint8_t Closed = 0;
  int32_t Angle[6] = {0, 0, 0, 0, 0, 0};
  std::vector<TMutIevRec> Kids;
};

// Reads fields from the inflated records; a field past the end marks the parse failed.
struct TMutIevIn {
  const std::vector<uint8_t>& B;
  size_t At = 0;
  bool Ok = true;
  static constexpr bool Reading = true;
  void Raw(void* P, size_t N) {
    if (!Ok || N > B.size() - At) {
      Ok = false;
      std::memset(P, 0, N);
      return;
    }
    std::memcpy(P, B.data() + At, N);
    At += N;
  }
  void I32(int32_t& V) { Raw(&V, 4); }
  void U8(uint8_t& V) { Raw(&V, 1); }
  void F64(double& V) { Raw(&V, 8); }
  void Blob(std::string& S, size_t N) {
    if (!Ok || N > B.size() - At) {
      Ok = false;
      return;
    }
    S.assign(reinterpret_cast<const char*>(B.data() + At), N);
    At += N;
  }
  void Str(std::string& S) {
    int32_t n = 0;
    I32(n);
    if (n < 0) Ok = false;
    if (Ok) Blob(S, static_cast<size_t>(n));
  }
  // A count of elements of Each bytes: refused when the data left cannot hold them.
  bool Count(int32_t& N, size_t Each) {
    I32(N);
    if (N < 0 || static_cast<size_t>(N) > (B.size() - At) / std::max<size_t>(Each, 1)) Ok = false;
    return Ok;
  }
  void Fail() { Ok = false; }
};

struct TMutIevOut {
  std::vector<uint8_t>& B;
  bool Ok = true;
  static constexpr bool Reading = false;
  void Raw(const void* P, size_t N) {
    const auto* p = static_cast<const uint8_t*>(P);
    B.insert(B.end(), p, p + N);
  }
  void I32(const int32_t& V) { Raw(&V, 4); }
  void U8(const uint8_t& V) { Raw(&V, 1); }
  void F64(const double& V) { Raw(&V, 8); }
  void Blob(const std::string& S, size_t) { Raw(S.data(), S.size()); }
  void Str(const std::string& S) {
    const int32_t n = static_cast<int32_t>(S.size());
    I32(n);
    Raw(S.data(), S.size());
  }
  bool Count(int32_t& N, size_t) {
    I32(N);
    return true;
  }
  void Fail() {}
};

template <class IO> void MutIevFont(IO& io, TMutIevRec& r) {
  io.U8(r.HasFont);
  if (r.HasFont) io.Blob(r.Font, kMutIevFontSize);
}

// Both directions of one record: what the view writes, in its order (its reader's fields for the
// current version).
template <class IO> void MutIevWalk(IO& io, TMutIevRec& r, int Depth) {
  for (int32_t& v : r.Head) io.I32(v);
  io.U8(r.Kind);
  if (r.Kind >= IEVObjectKindCount || Depth > kMutIevMaxDepth) return io.Fail();
  io.U8(r.Keep);
  io.U8(r.ShadowOn);
  io.F64(r.Radius);
  io.I32(r.ShadowX);
  io.I32(r.ShadowY);
  io.I32(r.ShadowI);
  for (uint8_t& c : r.ShadowC) io.U8(c);
  io.Str(r.Name);
  io.I32(r.Tag);
  io.I32(r.PenColor);
  io.U8(r.PenStyle);
  io.I32(r.PenWidth);
  io.I32(r.BrushColor);
  io.U8(r.BrushStyle);
  io.U8(r.Style);
  io.I32(r.Transparency);
  io.U8(r.Highlight);
  io.U8(r.FontQuality);
  io.Str(r.User);
  const uint8_t k = r.Kind;
  if (k == iekNONE && !io.Count(r.Nested, 40)) return;
  if (k == iekLINELABEL) {
    io.I32(r.LabelColor);
    io.U8(r.LabelStyle);
    io.U8(r.LabelPos);
    io.U8(r.LabelBorder);
  }
  if (k == iekLINE || k == iekLINELABEL) {
    io.U8(r.Begin);
    io.U8(r.End);
    io.I32(r.ShapeW);
    io.I32(r.ShapeL);
  }
  if (k == iekARC) io.F64(r.Arc[0]), io.F64(r.Arc[1]);
  if (k == iekBITMAP) {
    io.I32(r.Slot);
    io.U8(r.SlotBorder);
    io.Str(r.Text);
  }
  if (k == iekTEXT || k == iekLINELABEL || k == iekEXTENDED) {
    io.U8(r.Align);
    io.U8(r.AutoSize);
    io.Str(r.Text);
    MutIevFont(io, r);
    int32_t n = static_cast<int32_t>(r.Curve.size() / 2);
    if (!io.Count(n, 16)) return;
    if (IO::Reading) r.Curve.assign(static_cast<size_t>(n) * 2, 0.0);
    for (double& v : r.Curve) io.F64(v);
    if (n > 0) io.I32(r.CharAngle);
  }
  if (k == iekMEMO) {
    io.Str(r.Text);
    MutIevFont(io, r);
    io.U8(r.HasFormats);
    if (r.HasFormats && !r.Text.empty()) {
      if (IO::Reading) r.CharFormat.assign(r.Text.size(), 0);
      for (int32_t& f : r.CharFormat) io.I32(f);
    }
    int32_t nf = static_cast<int32_t>(r.Formats.size());
    if (!io.Count(nf, kMutIevFormatSize)) return;
    if (IO::Reading) r.Formats.assign(static_cast<size_t>(nf), std::string());
    for (std::string& f : r.Formats) io.Blob(f, kMutIevFormatSize);
    io.U8(r.Fixed);
    io.U8(r.AutoSize);
    io.I32(r.Spacing);
    io.I32(r.BorderColor);
    io.U8(r.BorderStyle);
    io.U8(r.Align);
    io.I32(r.LineHeight);
    io.U8(r.HasBitmap);
    if (r.HasBitmap) {
      io.I32(r.Slot);
      io.U8(r.SlotBorder);
    }
    for (double& m : r.Margins) io.F64(m);
    io.U8(r.TextBrush);
  }
  io.U8(r.Editable);
  if (k == iekRULER) {
    io.U8(r.RulerUnit);
    io.U8(r.RulerType);
    MutIevFont(io, r);
  }
  if (k == iekPOLYLINE) {
    int32_t n = static_cast<int32_t>(r.Points.size() / 2);
    if (!io.Count(n, 8)) return;
    if (IO::Reading) r.Points.assign(static_cast<size_t>(n) * 2, 0);
    for (int32_t& v : r.Points) io.I32(v);
    for (int32_t& v : r.Bounds) io.I32(v);
    io.U8(r.Closed);
  }
  if (k == iekANGLE) {
    for (int32_t& v : r.Angle) io.I32(v);
    MutIevFont(io, r);
  }
  if (k == iekEXTENDED) {
    uint8_t has = 0;
    io.U8(has);
    if (has) return io.Fail();  // an extended class's own data cannot be walked here
  }
  if (k == iekNONE) {
    if (IO::Reading) r.Kids.assign(static_cast<size_t>(r.Nested), TMutIevRec());
    for (TMutIevRec& kid : r.Kids) {
      if (!io.Ok) return;
      MutIevWalk(io, kid, Depth + 1);
    }
  }
}

// Makes counts that follow from other fields agree with them before a record is written.
void MutIevSettle(TMutIevRec& r) {
  r.Nested = static_cast<int32_t>(r.Kids.size());
  if (r.HasFont && r.Font.size() != kMutIevFontSize) r.Font.resize(kMutIevFontSize, '\0');
  if (r.Kind == iekMEMO && r.HasFormats && !r.Text.empty()) {
    r.CharFormat.resize(r.Text.size(), 0);
    const int32_t nf = static_cast<int32_t>(r.Formats.size());
    for (int32_t& f : r.CharFormat)
      if (nf > 0 && (f < 0 || f >= nf)) f = 0;
  }
  for (TMutIevRec& kid : r.Kids) MutIevSettle(kid);
}

struct TMutIevFile {
  std::string Prefix;  // a layer stream in front (ALL files)
  double Scale = 1;
  std::string Slots;   // the slot count and the shared bitmaps, as they are
  std::vector<TMutIevRec> Records;
};

bool MutIevReadInt(const uint8_t* D, size_t Size, size_t At, int32_t& V) {
  if (At + 4 > Size) return false;
  std::memcpy(&V, D + At, 4);
  return true;
}

// The end of the shared bitmaps (each a PNG file after its reference count), or 0.
size_t MutIevSlotsEnd(const uint8_t* D, size_t Size, size_t At) {
  int32_t n = 0;
  if (!MutIevReadInt(D, Size, At, n) || n < 0 || static_cast<size_t>(n) > Size / 4) return 0;
  At += 4;
  for (int32_t i = 0; i < n; ++i) {
    int32_t refs = 0;
    if (!MutIevReadInt(D, Size, At, refs)) return 0;
    At += 4;
    if (refs <= 0) continue;
    if (At + 8 > Size || std::memcmp(D + At, "\x89PNG\r\n\x1A\n", 8) != 0) return 0;
    At += 8;
    for (;;) {
      if (At + 8 > Size) return 0;
      const uint32_t len = static_cast<uint32_t>(D[At]) << 24 | static_cast<uint32_t>(D[At + 1]) << 16 |
                           static_cast<uint32_t>(D[At + 2]) << 8 | D[At + 3];
      const bool end = std::memcmp(D + At + 4, "IEND", 4) == 0;
      if (len > Size || At + 12 + len > Size) return 0;
      At += 12 + len;
      if (end) break;
    }
  }
  return At;
}

bool MutIevParse(const uint8_t* D, size_t Size, TMutIevFile& F) {
  size_t at = 0;
  if (Size >= 4 && std::memcmp(D, "IEV", 3) != 0) {
    int32_t p = 0;
    if (!MutIevReadInt(D, Size, 0, p) || p < 4 || static_cast<size_t>(p) + 4 > Size) return false;
    at = static_cast<size_t>(p);
  }
  if (at + 20 > Size || std::memcmp(D + at, "IEV", 3) != 0 || D[at + 3] != kMutIevVersion) return false;
  F.Prefix.assign(reinterpret_cast<const char*>(D), at);
  std::memcpy(&F.Scale, D + at + 8, 8);
  const size_t slots = at + 16;
  const size_t body = MutIevSlotsEnd(D, Size, slots);
  if (body == 0) return false;
  F.Slots.assign(reinterpret_cast<const char*>(D + slots), body - slots);
  std::vector<uint8_t> inflated;
  try {
    TIEMemStream ms(D + body, static_cast<int64_t>(Size - body));
    TZDecompressionStream z(&ms);
    uint8_t buf[65536];
    for (;;) {
      const int64_t got = z.Read(buf, sizeof buf);
      if (got <= 0) break;
      inflated.insert(inflated.end(), buf, buf + got);
      if (inflated.size() > kMutIevMaxInflated) return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  TMutIevIn in{inflated};
  int32_t count = 0;
  if (!in.Count(count, 40)) return false;
  F.Records.assign(static_cast<size_t>(count), TMutIevRec());
  for (TMutIevRec& r : F.Records) {
    MutIevWalk(in, r, 0);
    if (!in.Ok) return false;
  }
  return true;
}

// The inflated records of F.
std::vector<uint8_t> MutIevRecords(TMutIevFile& F) {
  std::vector<uint8_t> out;
  TMutIevOut o{out};
  int32_t count = static_cast<int32_t>(F.Records.size());
  o.I32(count);
  for (TMutIevRec& r : F.Records) {
    MutIevSettle(r);
    MutIevWalk(o, r, 0);
  }
  return out;
}

// The file of F around the given inflated records.
std::string MutIevFileBytes(const TMutIevFile& F, const std::vector<uint8_t>& Records) {
  TMemoryStream s;
  s.WriteBuffer("IEV", 3);
  const uint8_t v = kMutIevVersion;
  s.WriteBuffer(&v, 1);
  const int32_t zero = 0;
  s.WriteBuffer(&zero, 4);
  s.WriteBuffer(&F.Scale, 8);
  s.WriteBuffer(F.Slots.data(), static_cast<int64_t>(F.Slots.size()));
  {
    TZCompressionStream z(&s, 1);
    if (!Records.empty()) z.WriteBuffer(Records.data(), static_cast<int64_t>(Records.size()));
    z.Finish();
  }
  const int32_t total = static_cast<int32_t>(s.Size());
  std::string out = F.Prefix;
  out.append(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  std::memcpy(&out[F.Prefix.size() + 4], &total, 4);
  return out;
}

// ---------------------------------------------------------------- the changes

using TMutIevRng = std::mt19937;

template <class T, size_t N> T MutIevPick(TMutIevRng& G, const T (&V)[N]) { return V[G() % N]; }

// Coordinates near the picture's edges (96 x 64, twice that supersampled), the drawing's bands of
// 64 rows, and the limits the drawing and the file reader keep.
int32_t MutIevCoord(TMutIevRng& G) {
  static const int32_t v[] = {0,      -1,      1,       63,          64,         65,        95,
                              96,     97,      127,     128,         129,        191,       192,
                              193,    -64,     -65,     -4096,       4096,       32767,     32768,
                              -32768, 65535,   65536,   -65536,      1 << 20,    (1 << 23) - 1,
                              1 << 23, -(1 << 23), (1 << 24) - 1, 1 << 24, -(1 << 24), (1 << 24) + 1,
                              3604531, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
  switch (G() % 3) {
    case 0: return MutIevPick(G, v);
    case 1: return static_cast<int32_t>(static_cast<int64_t>(MutIevPick(G, v)) + static_cast<int32_t>(G() % 7) - 3);
    default: return static_cast<int32_t>(G() % 400) - 100;
  }
}

int32_t MutIevSize(TMutIevRng& G) {
  static const int32_t v[] = {0, 1, 2, 3, 7, 8, 64, 255, 256, 257, 1023, 1024, 1025, 4095, 4096, 4097, 65536,
                              1 << 20, std::numeric_limits<int32_t>::max(), -1, -4096,
                              std::numeric_limits<int32_t>::min()};
  return G() % 4 == 0 ? static_cast<int32_t>(G() % 300) : MutIevPick(G, v);
}

int32_t MutIevFontHeight(TMutIevRng& G) {
  static const int32_t v[] = {-1, -8, -12, -100, -500, -1000, -1023, -1024, -1025, -4096, -65536,
                              std::numeric_limits<int32_t>::min(), 0, 1, 12, 1024, 1025, 100000,
                              std::numeric_limits<int32_t>::max()};
  return MutIevPick(G, v);
}

double MutIevDouble(TMutIevRng& G) {
  static const double v[] = {0, 0.5, 1, -1, 1e-300, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), 99.9, 100, 101, 255, 256, 257, 1000, 1001,
                             3.14159265, 6.2831853, -6.2831853};
  return G() % 3 == 0 ? (static_cast<double>(G() % 20000) - 10000) / 100.0 : MutIevPick(G, v);
}

// Text of Count characters: ideographs, emoji, Latin letters and control characters.
std::string MutIevText(TMutIevRng& G, size_t Count) {
  static const char* const pieces[] = {"\xe4\xb8\xad", "\xe6\x96\x87", "\xe6\xbc\xa2", "\xe3\x81\x82",
                                       "\xf0\x9f\x98\x80", "W", "i", " ", "\n", "\t", "\r\n", "\x01"};
  const int mode = static_cast<int>(G() % 3);
  std::string s;
  for (size_t i = 0; i < Count; ++i) s += pieces[mode == 0 ? G() % 12 : mode == 1 ? G() % 5 : (i % 40 == 39 ? 8 : 0)];
  return s;
}

// Count points (x, y pairs) of a dense path: zig-zags across the picture's edges and bands,
// stars from far off through the picture, a spray over and around it, or one point repeated.
std::vector<int32_t> MutIevPath(TMutIevRng& G, size_t Count, int64_t Far) {
  std::vector<int32_t> p(Count * 2);
  const int mode = static_cast<int>(G() % 4);
  const int32_t a = MutIevCoord(G), b = MutIevCoord(G);
  for (size_t i = 0; i < Count; ++i) {
    int64_t x = 0, y = 0;
    switch (mode) {
      case 0:  // zig-zag down across the top edge and the first band boundary
        x = -8 + static_cast<int64_t>(i % 112);
        y = (i % 2) ? -3 - static_cast<int64_t>(i % 5) : 60 + static_cast<int64_t>(i % 70);
        break;
      case 1:  // a star: far off, then the picture's centre
        x = (i % 2) ? 48 : ((i / 2) % 2 ? Far : -Far);
        y = (i % 2) ? 32 : ((i / 4) % 2 ? Far : -Far);
        break;
      case 2:  // a spray over the picture and just beyond it
        x = static_cast<int64_t>(G() % 240) - 72;
        y = static_cast<int64_t>(G() % 200) - 68;
        break;
      default:  // one point (a or b) again and again
        x = a;
        y = b;
        break;
    }
    p[2 * i] = static_cast<int32_t>(std::clamp<int64_t>(x, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    p[2 * i + 1] = static_cast<int32_t>(std::clamp<int64_t>(y, std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max()));
  }
  return p;
}

size_t MutIevCountChoice(TMutIevRng& G) {
  static const size_t v[] = {0, 1, 2, 3, 4, 16, 100, 256, 1000, 2000, 5000, 20000, 100000};
  return MutIevPick(G, v);
}

void MutIevAllRecords(std::vector<TMutIevRec>& In, std::vector<TMutIevRec*>& Out) {
  for (TMutIevRec& r : In) {
    Out.push_back(&r);
    MutIevAllRecords(r.Kids, Out);
  }
}

void MutIevSetFontHeight(TMutIevRec& r, TMutIevRng& G) {
  if (!r.HasFont || r.Font.size() != kMutIevFontSize) {
    r.HasFont = 1;
    r.Font.assign(kMutIevFontSize, '\0');
    std::memcpy(&r.Font[28], "DejaVu Sans", 11);
  }
  const int32_t h = MutIevFontHeight(G);
  std::memcpy(&r.Font[G() % 4 == 0 ? 4 : 0], &h, 4);  // lfHeight, now and then lfWidth
  for (std::string& f : r.Formats)
    if (f.size() == kMutIevFormatSize && G() % 2) std::memcpy(&f[260], &h, 4);
}

// One change to one record or to the order of the records. False when nothing could be changed.
bool MutIevChange(TMutIevFile& F, TMutIevRng& G) {
  std::vector<TMutIevRec*> all;
  MutIevAllRecords(F.Records, all);
  if (all.empty()) return false;
  TMutIevRec& r = *all[G() % all.size()];
  switch (G() % 10) {
    case 0:
    case 1: {  // the box, a vertex, an angle point or the vertices' bounds
      const int32_t v = MutIevCoord(G);
      const size_t where = G() % 4;
      if (where == 0 || (r.Points.empty() && r.Kind != iekANGLE)) r.Head[1 + G() % 4] = v;
      else if (where == 1 && !r.Points.empty()) r.Points[G() % r.Points.size()] = v;
      else if (where == 2 && r.Kind == iekANGLE) r.Angle[G() % 6] = v;
      else r.Bounds[G() % 4] = v;
      return true;
    }
    case 2: {  // the whole box spanning or crossing the picture
      static const int32_t boxes[][4] = {{-10, -10, 110, 80},    {0, 0, 96, 64},        {-5, 60, 100, 70},
                                         {90, -5, 100, 130},     {-70000, 20, 70000, 40}, {40, -70000, 50, 70000},
                                         {-(1 << 24), -(1 << 24), 1 << 24, 1 << 24}};
      const auto& b = boxes[G() % 7];
      std::copy(b, b + 4, r.Head + 1);
      return true;
    }
    case 3: {  // the number of vertices or curve points: a dense path
      const size_t n = MutIevCountChoice(G);
      const int32_t far = MutIevCoord(G);
      const bool text = r.Kind == iekTEXT || r.Kind == iekLINELABEL;
      if (r.Kind == iekPOLYLINE || (r.Kind != iekNONE && (!text || G() % 2))) {
        r.Kind = iekPOLYLINE;  // any other kind becomes a polyline
        r.Points = MutIevPath(G, n, far);
        int32_t lo[2] = {0, 0}, hi[2] = {1, 1};
        for (size_t i = 0; i < r.Points.size(); ++i) {
          lo[i % 2] = std::min(lo[i % 2], r.Points[i]);
          hi[i % 2] = std::max(hi[i % 2], r.Points[i]);
        }
        r.Bounds[0] = lo[0], r.Bounds[1] = lo[1], r.Bounds[2] = hi[0], r.Bounds[3] = hi[1];
        r.Closed = static_cast<uint8_t>(G() % 2);
        if (G() % 2) std::copy(lo, lo + 2, r.Head + 1), std::copy(hi, hi + 2, r.Head + 3);
        return true;
      }
      if (text) {
        r.Curve.assign(std::min<size_t>(n, 4000) * 2, 0.0);
        for (size_t i = 0; i < r.Curve.size(); ++i)
          r.Curve[i] = G() % 4 == 0 ? MutIevDouble(G) : (i % 2 ? (i % 4 == 1 ? -0.2 : 1.2) : double(i) / r.Curve.size());
        return true;
      }
      return false;
    }
    case 4: {  // the number of characters
      if (r.Kind != iekTEXT && r.Kind != iekMEMO && r.Kind != iekLINELABEL && r.Kind != iekBITMAP &&
          r.Kind != iekEXTENDED)
        return false;
      static const size_t counts[] = {0, 1, 10, 100, 500, 2000, 8000};
      r.Text = MutIevText(G, MutIevPick(G, counts));
      return true;
    }
    case 5: {  // pen width, arrow heads, shadow, memo line sizes
      const int32_t v = MutIevSize(G);
      switch (G() % 7) {
        case 0: r.PenWidth = v; break;
        case 1: r.ShapeW = v; break;
        case 2: r.ShapeL = v; break;
        case 3: r.ShadowX = v, r.ShadowOn = 1; break;
        case 4: r.ShadowY = v, r.ShadowOn = 1; break;
        case 5: r.Spacing = v; break;
        default: r.LineHeight = v; break;
      }
      if (G() % 3 == 0) r.PenStyle = static_cast<uint8_t>(G() % 7);
      return true;
    }
    case 6:  // font height
      MutIevSetFontHeight(r, G);
      return true;
    case 7: {  // levels, styles and doubles the drawing reads
      switch (G() % 6) {
        case 0: r.Radius = MutIevDouble(G), r.ShadowOn = 1; break;
        case 1: r.Arc[G() % 2] = MutIevDouble(G); break;
        case 2: r.Margins[G() % 4] = MutIevDouble(G); break;
        case 3: r.Transparency = MutIevSize(G); break;
        case 4: r.BorderStyle = static_cast<uint8_t>(G() % 7), r.BrushStyle = static_cast<uint8_t>(G() % 8); break;
        default: r.Begin = static_cast<uint8_t>(G() % 3), r.End = static_cast<uint8_t>(G() % 3); break;
      }
      return true;
    }
    default: {  // the order of the records: swap, repeat, drop or reverse
      std::vector<TMutIevRec>& list = F.Records;
      if (list.empty()) return false;
      const size_t i = G() % list.size(), j = G() % list.size();
      switch (G() % 4) {
        case 0: std::swap(list[i], list[j]); break;
        case 1:
          if (list.size() < 256) list.insert(list.begin() + static_cast<std::ptrdiff_t>(j), list[i]);
          break;
        case 2: list.erase(list.begin() + static_cast<std::ptrdiff_t>(i)); break;
        default: std::reverse(list.begin(), list.end()); break;
      }
      return true;
    }
  }
}

}  // namespace

namespace orvfuzz {

size_t MutateVectorObjects(uint8_t* Data, size_t Size, size_t MaxSize, unsigned Seed, TByteMutator Bytes) {
  TMutIevRng g(Seed);
  TMutIevFile f;
  if (g() % 8 == 0 || !MutIevParse(Data, Size, f)) return Bytes(Data, Size, MaxSize);
  std::vector<uint8_t> records;
  if (g() % 4 == 0) {
    // The fuzzer's byte mutation inside the inflated records, which it cannot reach through
    // the deflated bytes.
    records = MutIevRecords(f);
    const size_t room = records.size() + 256;
    const size_t used = records.size();
    records.resize(room);
    records.resize(Bytes(records.data(), used, room));
  } else {
    bool changed = false;
    const int steps = 1 + static_cast<int>(g() % 3);
    for (int i = 0; i < steps; ++i) changed |= MutIevChange(f, g);
    if (!changed) return Bytes(Data, Size, MaxSize);
    records = MutIevRecords(f);
  }
  std::string out;
  try {
    out = MutIevFileBytes(f, records);
  } catch (const std::exception&) {
    return Bytes(Data, Size, MaxSize);
  }
  if (out.size() > MaxSize) return Bytes(Data, Size, MaxSize);
  std::memcpy(Data, out.data(), out.size());
  return out.size();
}

}  // namespace orvfuzz
