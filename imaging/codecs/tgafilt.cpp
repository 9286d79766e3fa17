// TGA codec (see tgafilt.h).
#include "imaging/codecs/tgafilt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecutil.h"
#include "imaging/codecs/iequantizer.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iecolor.h"
#include "imaging/core/iemask.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/ieutils.h"
#include "imaging/io/iebytes.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int kExtSize = 495;
const char kSignature[] = "TRUEVISION-XFILE.";

bool KnownType(int t) { return t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11; }
bool KnownDepth(int d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }

TIERGBPixel From555(uint16_t v) {
  return TIERGBPixel{static_cast<uint8_t>((v & 0x1F) << 3), static_cast<uint8_t>(((v >> 5) & 0x1F) << 3),
                     static_cast<uint8_t>(((v >> 10) & 0x1F) << 3)};
}

std::string FieldText(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n)); }

// One decoded unit: a colour with its alpha, or (1-bit images) one byte of eight pixels.
struct TUnit {
  TIERGBPixel C{0, 0, 0};
  uint8_t A = 255;
  uint8_t Byte = 0;
};

// One read: the header's fields, the colour map and the run-length state that crosses rows.
struct TTgaRead {
  explicit TTgaRead(TIECodecReader& Reader) : R(Reader) {}
  TIECodecReader& R;
  int Type = 0, Depth = 0, Desc = 0, W = 0, H = 0;
  bool Mapped = false;
  int MapFirst = 0, MapLen = 0, MapBits = 0;
  TIERGBPixel Pal[256];
  uint8_t PalAlpha[256];
  bool MapAlpha = false;
  // A run-length packet cut at a row end continues on the next row.
  int Pending = 0;
  bool PendingRun = false;
  TUnit RunValue;
};

// Version 2: the footer's signature, then the extension area it points to (author, date, image
// name, background, aspect ratio, gamma). The parameters keep their defaults without one.
void TgaReadExtension(TStream* Stream, int64_t Start, int64_t Size, TIOParamsVals& P) {
  if (Size - Start < 18 + 26) return;
  uint8_t f[26];
  Stream->SetPosition(Size - 26);
  if (Stream->Read(f, 26) != 26 || FieldText(f + 8, 18) != kSignature) return;
  const int64_t ext = Start + IELE32(f);
  uint8_t e[kExtSize];
  if (IELE32(f) == 0 || ext + kExtSize > Size) return;
  Stream->SetPosition(ext);
  if (Stream->Read(e, kExtSize) != kExtSize) return;
  P.TGA_Author = FieldText(e + 2, 41);
  const int mo = IELE16(e + 367), dd = IELE16(e + 369), yy = IELE16(e + 371);
  const int hh = IELE16(e + 373), mi = IELE16(e + 375), ss = IELE16(e + 377);
  TDateTime d, t;
  if (mo && dd && yy && yy < 2500 && mo <= 12 && dd <= 31 && hh < 24 && mi < 60 && ss < 60 &&
      TryEncodeDate(static_cast<Word>(yy), static_cast<Word>(mo), static_cast<Word>(dd), d) &&
      TryEncodeTime(static_cast<Word>(hh), static_cast<Word>(mi), static_cast<Word>(ss), 0, t))
    P.TGA_Date = d + t;
  P.TGA_ImageName = FieldText(e + 379, 41);
  P.TGA_Background = TIERGBPixel{e[473], e[472], e[471]};
  if (IELE16(e + 474) && IELE16(e + 476)) P.TGA_AspectRatio = double(IELE16(e + 474)) / IELE16(e + 476);
  if (IELE16(e + 478) && IELE16(e + 480)) P.TGA_Gamma = double(IELE16(e + 478)) / IELE16(e + 480);
}

// The 18-byte header and the image identifier. False for types, depths and colour maps this
// reader does not take.
bool TgaReadHeader(TTgaRead& T, TIOParamsVals& P) {
  uint8_t h[18];
  if (T.R.Read(h, 18) != 18) return false;
  P.TGA_XPos = IELE16(h + 8);
  P.TGA_YPos = IELE16(h + 10);
  T.Type = h[2], T.Depth = h[16], T.Desc = h[17];
  T.W = IELE16(h + 12), T.H = IELE16(h + 14);
  // Packed 4-bit pixels have no reader: refused like unknown depths.
  if (!KnownType(T.Type) || !KnownDepth(T.Depth) || T.Depth == 4 || T.W == 0 || T.H == 0) return false;
  T.Mapped = h[1] == 1;
  T.MapFirst = IELE16(h + 3), T.MapLen = IELE16(h + 5), T.MapBits = h[7];
  // A colour map past the 256 entries an 8-bit index can reach is refused.
  if (T.Mapped &&
      (T.MapFirst + T.MapLen > 256 || !(T.MapBits == 15 || T.MapBits == 16 || T.MapBits == 24 || T.MapBits == 32)))
    return false;
  char id[256] = {};
  T.R.Read(id, h[0]);
  P.TGA_Descriptor = std::string(id, strnlen(id, h[0]));
  return true;
}

// The colour map (or the grey ramp, or black and white). False when the map is cut short.
bool TgaReadColorMap(TTgaRead& T, TIOParamsVals& P) {
  for (int i = 0; i < 256; ++i) {
    T.Pal[i] = TIERGBPixel{static_cast<uint8_t>((i & 3) * 64 + 60), static_cast<uint8_t>(((i >> 2) & 7) * 32 + 28),
                           static_cast<uint8_t>((i >> 5) * 32 + 28)};
    T.PalAlpha[i] = 255;
  }
  if (!T.Mapped) {
    P.SetColorMap(nullptr, 0);
    if (T.Depth == 8) {
      for (int i = 0; i < 256; ++i) T.Pal[i] = TIERGBPixel{uint8_t(i), uint8_t(i), uint8_t(i)};
      P.TGA_GrayLevel = true;
    } else if (T.Depth == 1) {
      T.Pal[0] = TIERGBPixel{0, 0, 0};
      T.Pal[1] = TIERGBPixel{255, 255, 255};
    }
    return true;
  }
  for (int i = 0; i < T.MapLen; ++i) {
    uint8_t e[4] = {};
    const int bytes = (T.MapBits + 7) / 8;
    if (T.R.Read(e, bytes) != bytes) return false;
    TIERGBPixel& c = T.Pal[T.MapFirst + i];
    if (bytes == 2)
      c = From555(IELE16(e));
    else
      c = TIERGBPixel{e[0], e[1], e[2]};
    if (bytes == 4) T.PalAlpha[T.MapFirst + i] = e[3];
  }
  T.MapAlpha = T.MapBits == 32;
  P.SetColorMap(T.Pal, T.MapLen);
  P.ColorMapCount = T.MapLen;
  P.TGA_GrayLevel = false;
  return true;
}

// The parameters the header gives.
void TgaReadParams(const TTgaRead& T, TIOParamsVals& P) {
  P.TGA_Compressed = T.Type >= 9;
  P.Width = P.OriginalWidth = T.W;
  P.Height = P.OriginalHeight = T.H;
  P.SetDpiX(IEDefaultDpiX);
  P.SetDpiY(IEDefaultDpiY);
  P.SetImageCount(1);
  switch (T.Depth) {
    case 1: P.BitsPerSample = 1, P.SamplesPerPixel = 1; break;
    case 8: P.BitsPerSample = 8, P.SamplesPerPixel = 1; break;
    case 16: P.BitsPerSample = 5, P.SamplesPerPixel = 3; break;
    case 24: P.BitsPerSample = 8, P.SamplesPerPixel = 3; break;
    default: P.BitsPerSample = 8, P.SamplesPerPixel = 4; break;
  }
}

// One unit of the depth: a colour with its alpha, or a byte of eight 1-bit pixels.
inline bool TgaReadUnit(TTgaRead& T, TUnit& u) {
  uint8_t b[4];
  switch (T.Depth) {
    case 1:
      if (T.R.Read(b, 1) != 1) return false;
      u.Byte = b[0];
      return true;
    case 8:
      if (T.R.Read(b, 1) != 1) return false;
      u.C = T.Pal[b[0]];
      u.A = T.MapAlpha ? T.PalAlpha[b[0]] : 255;
      return true;
    case 16:
      if (T.R.Read(b, 2) != 2) return false;
      u.C = From555(IELE16(b));
      return true;
    case 24:
      if (T.R.Read(b, 3) != 3) return false;
      u.C = TIERGBPixel{b[0], b[1], b[2]};
      return true;
    default:
      if (T.R.Read(b, 4) != 4) return false;
      u.C = TIERGBPixel{b[0], b[1], b[2]};
      u.A = b[3];
      return true;
  }
}

// The units of one row, plain or from run-length packets. False when the data end first.
bool TgaReadLine(TTgaRead& T, std::vector<TUnit>& Line) {
  const int units = static_cast<int>(Line.size());
  if (T.Type < 9) {
    for (int n = 0; n < units; ++n)
      if (!TgaReadUnit(T, Line[n])) return false;
    return true;
  }
  int n = 0;
  while (n < units) {
    if (T.Pending == 0) {
      const int c = T.R.Get();
      if (c < 0) return false;
      T.Pending = (c & 0x7F) + 1;
      T.PendingRun = (c & 0x80) != 0;
      if (T.PendingRun && !TgaReadUnit(T, T.RunValue)) return false;
    }
    const int take = std::min(T.Pending, units - n);
    for (int k = 0; k < take; ++k) {
      if (T.PendingRun)
        Line[n++] = T.RunValue;
      else if (!TgaReadUnit(T, Line[n++]))
        return false;
    }
    T.Pending -= take;
  }
  return true;
}

// The rows into the bitmap, or reduced into a box (and the alpha into Alpha, or beside the
// reduced rows, when wanted). Rows the data never reached are cleared, never left as the bitmap
// held them, and the read is aborted.
void TgaReadRows(TTgaRead& T, TIEReadRows& Rows, TIEBitmap* Bitmap, TIEMask* Alpha, bool WantAlpha,
                 TIEProgressRec& Progress) {
  const int W = T.W, H = T.H;
  const bool bits = T.Depth == 1;
  const int units = bits ? (W + 7) / 8 : W;
  std::vector<TUnit> line(units);
  const bool topDown = (T.Desc & 0x20) != 0, rightToLeft = (T.Desc & 0x10) != 0;
  Progress.Per = 100.0 / H;
  bool ok = true;
  int done = 0;
  for (; done < H && !Progress.IsAborting(); ++done) {
    ok = TgaReadLine(T, line);
    if (!ok) break;
    if (rightToLeft && !bits) std::reverse(line.begin(), line.end());
    const int y = topDown ? done : H - 1 - done;
    uint8_t* row = Rows.Row(y);
    if (bits) {
      for (int i = 0; i < units; ++i) row[i] = line[i].Byte;
      if (W % 8) row[units - 1] &= static_cast<uint8_t>(0xFF00 >> (W % 8));
    } else {
      auto* px = reinterpret_cast<TIERGBPixel*>(row);
      for (int x = 0; x < W; ++x) px[x] = line[x].C;
      uint8_t* m = !WantAlpha ? nullptr : Rows.Reduced() ? Rows.AlphaRow(y) : Alpha->GetScanline(y);
      if (m != nullptr)
        for (int x = 0; x < W; ++x) m[x] = line[x].A;
    }
    Rows.Done(y);
    Progress.Val = done + 1;
    Progress.Report();
  }
  if (ok) return;
  for (int d = done; d < H && !Rows.Reduced(); ++d) {
    const int y = topDown ? d : H - 1 - d;
    std::memset(Bitmap->Scanline(y), 0, Bitmap->RowLen());
  }
  Progress.Abort();
}

// The densest coding is a run packet: a count byte and one unit (a pixel, or eight pixels of a
// 1-bit image) for 128 units. An image needing more units than the data left could give that way
// (a kilobyte allowed for a cut file) is not in the file: a few header bytes must not make a
// picture, a mask and an alpha channel of many megapixels.
bool TgaReadPlausible(const TTgaRead& T, int64_t Remaining, const TIEReadRows& Rows) {
  if (!IEPlausibleImageSize(T.W, T.H, Remaining)) return false;
  const bool bits = T.Depth == 1;
  const int unitBytes = bits ? 1 : (T.Depth + 7) / 8;
  const int64_t declaredUnits = int64_t(bits ? (T.W + 7) / 8 : T.W) * T.H;
  if (declaredUnits > (std::max<int64_t>(Remaining, 0) + 1024) / (1 + unitBytes) * 128) return false;
  // built: the picture, its mask and its alpha channel (reduced into a box: what the box's
  // picture and its rows hold, and the row of units read)
  return IECodingCanHold(T.W, T.H, Remaining, 65536,
                         Rows.BytesPerPixel(bits ? 0.125 : 5, double(bits ? (T.W + 7) / 8 : T.W) * sizeof(TUnit)),
                         "TGA image");
}

}  // namespace

bool TgaDetect(TStream* Stream) {
  const int64_t start = Stream->Position();
  uint8_t h[18];
  const bool ok = Stream->Read(h, 18) == 18;
  Stream->SetPosition(start);
  return ok && KnownType(h[2]) && KnownDepth(h[16]) && h[1] <= 1 && IELE16(h + 12) != 0 && IELE16(h + 14) != 0;
}

void TgaReadImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, bool NoAlpha, TIEMask*& AlphaMask,
                  bool Preview, TIEProgressRec& Progress) {
  const TIEReadBudget::TScope budget;
  const TIEReadBox box = IEReadBoxOf(P);
  try {
    const int64_t s = Stream->Position();
    const int64_t size = Stream->Size();
    P.TGA_Author.clear();
    P.TGA_ImageName.clear();
    P.TGA_Date = Now();
    P.TGA_Background = TIERGBPixel{0, 0, 0};
    P.TGA_AspectRatio = 1.0;
    P.TGA_Gamma = 2.2;
    TgaReadExtension(Stream, s, size, P);

    Stream->SetPosition(s);
    TIECodecReader R(Stream);
    TTgaRead T(R);
    if (!TgaReadHeader(T, P) || !TgaReadColorMap(T, P)) return Progress.Abort();
    TgaReadParams(T, P);
    if (Preview) return;

    // Rows reduced into a box the load asked for come bottom first unless the file says top
    // first; an alpha whose values are all zero is no alpha (known at the end).
    const bool wantAlpha = !NoAlpha && (T.Depth == 32 || T.MapAlpha);
    TIEReadRows rows(box, T.W, T.H, T.Depth == 1 ? ie1g : ie24RGB, wantAlpha, (T.Desc & 0x20) == 0);
    rows.AlphaUnlessAllZero();
    if (!TgaReadPlausible(T, size - R.Position(), rows)) return Progress.Abort();
    if (!rows.Allocate(Bitmap)) return Progress.Abort();
    if (rows.Reduced()) {
      TgaReadRows(T, rows, Bitmap, nullptr, wantAlpha, Progress);
      rows.Finish(P);
      return;
    }
    if (wantAlpha) {
      if (AlphaMask == nullptr) AlphaMask = new TIEMask();
      AlphaMask->AllocateBits(T.W, T.H, 8);
      AlphaMask->Fill(255);
      AlphaMask->Full = false;
    }
    TgaReadRows(T, rows, Bitmap, AlphaMask, wantAlpha, Progress);
    if (wantAlpha) {
      AlphaMask->RecalcBounds();
      AlphaMask->UpdateAllSetFlag();
      if (AlphaMask->IsEmpty()) {  // every value 0: the image counts as opaque
        delete AlphaMask;
        AlphaMask = nullptr;
      }
    }
  } catch (...) {
    Progress.Abort();
  }
}

namespace {

// One write: the stream, the pixels to write and the layout chosen for them.
struct TTgaWrite {
  TTgaWrite(TStream* S, TIOParamsVals& Params, TIEProgressRec& Prog) : Stream(S), P(Params), Progress(Prog) {}
  TStream* Stream;
  TIOParamsVals& P;
  TIEProgressRec& Progress;
  bool Failed = false;
  int W = 0, H = 0;
  TIEBitmap* Src = nullptr;
  int Depth = 24;                 // 1, 4, 8, 24 or 32 (24 and the alpha mask)
  TIERGBPixel Pal[256] = {};
  std::unique_ptr<TIEQuantizer> Quant;
  bool Compressed = false;
  bool Grey8 = false;             // 8-bit grey levels instead of palette indexes
  bool HasMap = false;
  int64_t Start = 0;

  void Write(const void* D, int64_t N) { IECodecWrite(Stream, D, N, Failed, Progress); }
  uint8_t IndexOf(TIERGBPixel C) const {
    int i = Quant->GetColorIndex(C);
    if (i < 0 || i >= (1 << Depth)) i = IENearestPaletteIndex(Pal, 1 << Depth, C);
    return static_cast<uint8_t>(i);
  }
};

// The depth, palette and compression the parameters and the bitmap ask for; the alpha mask is
// written (32 bits) when it is an 8-bit mask of the bitmap's size that is not all opaque.
void TgaWriteLayout(TTgaWrite& T, TIEWorkingBitmap& Work, TIEMask* AlphaMask) {
  TIOParamsVals& P = T.P;
  T.Depth = T.Src->PixelFormat() == ie1g ? 1 : 24;
  T.Compressed = P.TGA_Compressed;
  T.Grey8 = P.SamplesPerPixel == 1 && P.BitsPerSample == 8 && P.TGA_GrayLevel;
  if (P.SamplesPerPixel == 1 && (P.BitsPerSample == 1 || P.BitsPerSample == 4 || P.BitsPerSample == 8)) {
    if (P.BitsPerSample == 1) {
      T.Src = Work.To1Bit();
      T.Depth = 1;
      T.Compressed = false;
    } else {
      T.Src = Work.To24();  // quantizing needs colour pixels
      T.Depth = P.BitsPerSample;
      if (!T.Grey8) {
        T.Quant = std::make_unique<TIEQuantizer>(T.Src, T.Pal, 1 << T.Depth);
        P.SetColorMap(T.Pal, 1 << T.Depth);
      }
      if (T.Depth == 4) T.Compressed = false;
    }
  } else if (T.Depth == 24 && AlphaMask != nullptr && !AlphaMask->Full && AlphaMask->Width == T.W &&
             AlphaMask->Height == T.H && AlphaMask->BitsPerPixel == 8) {
    T.Depth = 32;
    T.Compressed = false;
  } else if (T.Depth == 1) {
    T.Compressed = false;
  }
  P.TGA_Compressed = T.Compressed;
  T.HasMap = (T.Depth == 4 || T.Depth == 8) && !T.Grey8;
}

// The header, the image id (the descriptor, with its zero byte) and the colour map.
void TgaWriteHeader(TTgaWrite& T) {
  const TIOParamsVals& P = T.P;
  const int depth = T.Depth;
  const std::string id = P.TGA_Descriptor.substr(0, 254);
  uint8_t h[18] = {};
  h[0] = static_cast<uint8_t>(id.size() + 1);
  h[1] = T.HasMap ? 1 : 0;
  int type = depth == 1 || T.Grey8 ? 3 : (T.HasMap ? 1 : 2);
  if (T.Compressed) type += 8;
  h[2] = static_cast<uint8_t>(type);
  if (T.HasMap) {
    IEPutLE16(h + 5, 1u << depth);
    h[7] = 24;
  }
  IEPutLE16(h + 8, static_cast<uint32_t>(P.TGA_XPos));
  IEPutLE16(h + 10, static_cast<uint32_t>(P.TGA_YPos));
  IEPutLE16(h + 12, static_cast<uint32_t>(T.W));
  IEPutLE16(h + 14, static_cast<uint32_t>(T.H));
  h[16] = static_cast<uint8_t>(depth);
  h[17] = static_cast<uint8_t>(0x20 | (depth == 32 ? 8 : 0));
  T.Write(h, 18);
  T.Write(id.c_str(), static_cast<int64_t>(id.size() + 1));
  if (T.HasMap) {
    std::vector<uint8_t> map;
    for (int i = 0; i < (1 << depth); ++i) map.insert(map.end(), {T.Pal[i].b, T.Pal[i].g, T.Pal[i].r});
    T.Write(map.data(), static_cast<int64_t>(map.size()));
  }
}

// Row y as stored, uncompressed.
void TgaWriteRowPixels(const TTgaWrite& T, TIEMask* AlphaMask, int Y, std::vector<uint8_t>& Row) {
  const int W = T.W;
  const uint8_t* line = T.Src->Scanline(Y);
  Row.clear();
  if (T.Depth == 1) {
    Row.assign((W + 7) / 8, 0);
    IECopyBilevelRow(Row.data(), line, W);
  } else if (T.Depth == 4) {
    Row.assign((W + 1) / 2, 0);
    const auto* px = reinterpret_cast<const TIERGBPixel*>(line);
    for (int x = 0; x < W; ++x) Row[x / 2] |= static_cast<uint8_t>(T.IndexOf(px[x]) << ((x & 1) ? 0 : 4));
  } else if (T.Depth == 8) {
    const auto* px = reinterpret_cast<const TIERGBPixel*>(line);
    for (int x = 0; x < W; ++x) Row.push_back(T.Grey8 ? static_cast<uint8_t>(IERGBToGray(px[x])) : T.IndexOf(px[x]));
  } else if (T.Depth == 24) {
    Row.assign(line, line + static_cast<size_t>(W) * 3);
  } else {
    const uint8_t* m = AlphaMask->GetScanline(Y);
    for (int x = 0; x < W; ++x) Row.insert(Row.end(), {line[3 * x], line[3 * x + 1], line[3 * x + 2], m[x]});
  }
}

// A stored row of W pixels of Bpp bytes as run-length packets: runs of two or more equal pixels
// (up to 128), raw packets (up to 127 pixels) between them.
void TgaWriteRunLengths(const std::vector<uint8_t>& Row, int W, int Bpp, std::vector<uint8_t>& Out) {
  Out.clear();
  auto same = [&](int a, int b) { return std::memcmp(&Row[a * Bpp], &Row[b * Bpp], Bpp) == 0; };
  int x = 0;
  while (x < W) {
    int run = 1;
    while (x + run < W && run < 128 && same(x, x + run)) ++run;
    if (run >= 2) {
      Out.push_back(static_cast<uint8_t>((run - 1) | 0x80));
      Out.insert(Out.end(), Row.begin() + x * Bpp, Row.begin() + (x + 1) * Bpp);
      x += run;
      continue;
    }
    int n = 0;
    while (x + n < W && n < 127 && (x + n + 1 >= W || !same(x + n, x + n + 1))) ++n;
    if (n == 0) n = 1;
    Out.push_back(static_cast<uint8_t>(n - 1));
    Out.insert(Out.end(), Row.begin() + x * Bpp, Row.begin() + (x + n) * Bpp);
    x += n;
  }
}

// The extension area (author, date, image name, background, aspect ratio, gamma), then the
// footer pointing to it.
void TgaWriteExtension(TTgaWrite& T) {
  const TIOParamsVals& P = T.P;
  const int64_t extPos = T.Stream->Position();
  uint8_t e[kExtSize] = {};
  IEPutLE16(e, kExtSize);
  std::memcpy(e + 2, P.TGA_Author.c_str(), std::min<size_t>(40, P.TGA_Author.size()));
  Word yy = 0, mo = 0, dd = 0, hh = 0, mi = 0, ss = 0, ms = 0;
  if (P.TGA_Date > 0) {
    DecodeDate(P.TGA_Date, yy, mo, dd);
    DecodeTime(P.TGA_Date, hh, mi, ss, ms);
  }
  IEPutLE16(e + 367, mo);
  IEPutLE16(e + 369, dd);
  IEPutLE16(e + 371, yy);
  IEPutLE16(e + 373, hh);
  IEPutLE16(e + 375, mi);
  IEPutLE16(e + 377, ss);
  std::memcpy(e + 379, P.TGA_ImageName.c_str(), std::min<size_t>(40, P.TGA_ImageName.size()));
  e[471] = P.TGA_Background.r;
  e[472] = P.TGA_Background.g;
  e[473] = P.TGA_Background.b;
  auto ratio = [](double v) {
    if (!(v > 0)) return 0u;
    return static_cast<uint32_t>(std::min(65535.0, std::trunc(v * 10000)));
  };
  IEPutLE16(e + 474, ratio(P.TGA_AspectRatio));
  IEPutLE16(e + 476, 10000);
  IEPutLE16(e + 478, ratio(P.TGA_Gamma));
  IEPutLE16(e + 480, 10000);
  T.Write(e, kExtSize);
  uint8_t f[26] = {};
  IEPutLE32(f, static_cast<uint32_t>(extPos - T.Start));
  std::memcpy(f + 8, kSignature, sizeof(kSignature));  // with its zero byte
  T.Write(f, 26);
}

}  // namespace

void TgaWriteImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, TIEMask* AlphaMask,
                   TIEProgressRec& Progress) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  TTgaWrite T(Stream, P, Progress);
  T.W = Bitmap->Width();
  T.H = Bitmap->Height();
  TIEWorkingBitmap work(Bitmap);
  // Formats other than ie1g and ie24RGB are written from a 24-bit copy.
  if (Bitmap->PixelFormat() != ie1g && Bitmap->PixelFormat() != ie24RGB) work.To24();
  T.Src = work.Get();
  TgaWriteLayout(T, work, AlphaMask);
  T.Start = Stream->Position();
  TgaWriteHeader(T);

  const int bpp = T.Depth == 24 ? 3 : (T.Depth == 32 ? 4 : 1);
  std::vector<uint8_t> row, out;
  Progress.Per = 100.0 / T.H;
  Progress.Val = 0;
  for (int y = 0; y < T.H && !Progress.IsAborting(); ++y) {
    TgaWriteRowPixels(T, AlphaMask, y, row);
    if (T.Compressed && (T.Depth == 8 || T.Depth == 24)) {
      TgaWriteRunLengths(row, T.W, bpp, out);
      T.Write(out.data(), static_cast<int64_t>(out.size()));
    } else {
      T.Write(row.data(), static_cast<int64_t>(row.size()));
    }
    Progress.Val = y + 1;
    Progress.Report();
  }
  TgaWriteExtension(T);
}

namespace {

void TgaReadHook(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, const TIEReadOptions& O,
                 TIEMask*& AlphaMask, TIEProgressRec& Progress) {
  TgaReadImage(Stream, Bitmap, IOParams, O.NoMask, AlphaMask, O.Preview, Progress);
}

}  // namespace

void IERegisterTgaCodec() {
  IECodecs.TgaDetect = TgaDetect;
  IECodecs.TgaReadImage = TgaReadHook;
  IECodecs.TgaWriteImage = TgaWriteImage;
}
