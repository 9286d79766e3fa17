// PNM, WBMP and raw pixel codecs (see pnmfilt.h).
#include "imaging/codecs/pnmfilt.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecutil.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iedib.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/ieutils.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iecolor.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

namespace {

// How many times the pixels its data can give a file's header may declare: a file cut short
// (a download or a copy that stopped) shows the rows it holds.
constexpr double kPnmCutShare = 16;

bool IsAlnum(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The next header token: a run of letters and digits (the character ending it is consumed), or a
// comment "#text" (trimmed) running to the end of its line. Empty at the end of the stream.
// AtEnd, when given, tells whether the stream ended the token (no character after it: a header
// cut there may have lost the rest of its last number).
std::string Token(TIECodecReader& R, bool* AtEnd = nullptr) {
  int c;
  do {
    c = R.Get();
  } while (c >= 0 && !IsAlnum(c) && c != '#');
  std::string t;
  if (c < 0) return t;
  if (c == '#') {
    while ((c = R.Get()) >= 0 && c != '\n' && c != '\r') t.push_back(static_cast<char>(c));
    size_t a = 0, b = t.size();
    while (a < b && std::isspace(static_cast<unsigned char>(t[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(t[b - 1]))) --b;
    return "#" + t.substr(a, b - a);
  }
  t.push_back(static_cast<char>(c));
  while ((c = R.Get()) >= 0 && IsAlnum(c)) t.push_back(static_cast<char>(c));
  if (AtEnd != nullptr) *AtEnd = c < 0;
  return t;
}

// A decimal token as a number, Default when it is not one or does not fit 31 bits.
int64_t Number(const std::string& T, int64_t Default) {
  int64_t v = 0;
  auto r = std::from_chars(T.data(), T.data() + T.size(), v);
  if (r.ec != std::errc() || r.ptr != T.data() + T.size() || v < 0 || v > 0x7FFFFFFF) return Default;
  return v;
}

// Reads a multi-byte integer of at most MaxBytes bytes; -1 when it is cut short or longer.
int64_t MultiByte(TIECodecReader& R, int MaxBytes) {
  int64_t v = 0;
  for (int i = 0; i < MaxBytes; ++i) {
    const int c = R.Get();
    if (c < 0) return -1;
    v = (v << 7) | (c & 0x7F);
    if (!(c & 0x80)) return v;
  }
  return -1;
}

void PutMultiByte(std::vector<uint8_t>& Out, uint32_t V) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(V & 0x7F);
    V >>= 7;
  } while (V != 0);
  while (n > 1) Out.push_back(groups[--n] | 0x80);
  Out.push_back(groups[0]);
}

}  // namespace

bool PnmDetect(TStream* Stream) {
  const int64_t start = Stream->Position();
  bool result = false;
  try {
    TIECodecReader R(Stream, 1024);
    std::string magic;
    int64_t w = -1, h = -1;
    int state = 0;  // 0 magic, 1 width, 2 height, 3 maximum
    for (int i = 0; i < 501; ++i) {
      const std::string t = Token(R);
      if (t.empty()) break;
      if (t[0] == '#') continue;
      if (state == 0) {
        if (t.size() != 2 || t[0] != 'P' || t[1] < '1' || t[1] > '6') break;
        magic = t;
        state = 1;
      } else if (state == 1) {
        w = Number(t, -1);
        state = 2;
      } else if (state == 2) {
        h = Number(t, -1);
        if (magic == "P1" || magic == "P4") break;
        state = 3;
      } else {
        break;
      }
    }
    result = !magic.empty() && w > 0 && h > 0;
  } catch (...) {
    result = false;
  }
  Stream->SetPosition(start);
  return result;
}

namespace {

// How many samples of a PNM form one byte of its data gives at least: each sample as bytes (or a
// bit) or, in the text forms, as at least one digit and a separator (a digit alone per pixel in
// P1).
double PnmSamplesPerByte(char Kind, bool Wide) {
  const double sampleBytes = Wide ? 2 : 1;
  switch (Kind) {
    case '1': return 1;
    case '2': return 0.5;
    case '3': return 1.0 / 6;
    case '4': return 8;
    case '5': return 1 / sampleBytes;
    default: return 1 / (3 * sampleBytes);
  }
}

// Maximums other than 255 are scaled to 0..255.
inline uint8_t PnmScaled(int64_t V, int64_t MaxV) { return static_cast<uint8_t>(std::min<int64_t>(255, V * 255 / MaxV)); }

// The row converters of the binary forms take their values as arguments, so that they stay in
// registers while the row's bytes are stored.

// A P6 row of 16-bit samples kept as they are.
void PnmNative48Row(const uint8_t* Line, uint8_t* Row, int W) {
  auto* out = reinterpret_cast<uint16_t*>(Row);
  for (int i = 0; i < W * 3; ++i) out[i] = static_cast<uint16_t>(Line[2 * i] << 8 | Line[2 * i + 1]);
}

// A P5 row into grey pixels.
void PnmGreyRow(const uint8_t* Line, uint8_t* Row, int W, bool Wide, int64_t MaxV) {
  auto* px = reinterpret_cast<TIERGBPixel*>(Row);
  for (int x = 0; x < W; ++x) {
    // Samples wider than a byte are read as 16-bit values; every maximum other than 255
    // is scaled to 0..255.
    const int64_t v = Wide ? (Line[2 * x] << 8 | Line[2 * x + 1]) : Line[x];
    const uint8_t g = MaxV == 255 ? static_cast<uint8_t>(v) : PnmScaled(v, MaxV);
    px[x] = TIERGBPixel{g, g, g};
  }
}

// A P6 row into blue-green-red pixels.
void PnmRgbRow(const uint8_t* Line, uint8_t* Row, int W, bool Wide, int64_t MaxV) {
  auto* px = reinterpret_cast<TIERGBPixel*>(Row);
  for (int x = 0; x < W; ++x) {
    uint8_t s[3];
    for (int k = 0; k < 3; ++k) {
      if (Wide) {
        s[k] = Line[(3 * x + k) * 2];  // the high byte of the 16-bit sample
      } else {
        const uint8_t v = Line[3 * x + k];
        s[k] = MaxV == 255 ? v : PnmScaled(v, MaxV);  // maximums below 255 are scaled as well
      }
    }
    px[x] = TIERGBPixel{s[2], s[1], s[0]};
  }
}

// One read of a PNM picture: the header, the parameters it gives, whether the file can hold what
// it declares, then the pixels of its form. Each step that returns false ends the read as failed.
class TPnmRead {
public:
  TPnmRead(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, TIEProgressRec& Progress)
      : FStream(Stream), FR(Stream), FBitmap(Bitmap), FP(P), FProgress(Progress), FBox(IEReadBoxOf(P)) {}

  // The header's values (magic, width, height and, but for bitmaps, the maximum), its comments
  // into the parameters. A header cut short is refused: its last number may have lost digits (a
  // maximum of 255 cut to 25), and no pixel follows it.
  bool ReadHeader() {
    FP.PXM_Comments->Clear();
    std::string magic;
    int64_t w = -1, h = -1;
    int need = 4;  // magic, width, height, maximum
    int got = 0;
    bool headerCut = false;  // the file ended right after the last value read
    while (got < need) {
      const std::string t = Token(FR, &headerCut);
      if (t.empty()) break;
      if (t[0] == '#') {
        FP.PXM_Comments->Add(t.substr(1));
        continue;
      }
      switch (got++) {
        case 0:
          magic = t;
          if (magic == "P1" || magic == "P4") {
            FMaxV = 1;
            need = 3;
          }
          break;
        case 1: w = Number(t, -1); break;
        case 2: h = Number(t, -1); break;
        default: FMaxV = Number(t, -1); break;
      }
    }
    if (headerCut || w <= 0 || h <= 0 || w > 0xFFFFFF || h > 0xFFFFFF) return false;
    FW = static_cast<int>(w);
    FH = static_cast<int>(h);
    FKind = magic.size() == 2 && magic[0] == 'P' ? magic[1] : 0;
    return true;
  }

  // The size, resolution and sample layout; false for a form or a maximum no reader takes.
  bool TakeParameters() {
    FP.SetColorMap(nullptr, 0);
    FP.Width = FP.OriginalWidth = FW;
    FP.Height = FP.OriginalHeight = FH;
    FP.SetDpiX(IEDefaultDpiX);
    FP.SetDpiY(IEDefaultDpiY);
    if (FKind < '1' || FKind > '6' || FMaxV <= 0 || FMaxV > 65535) return false;
    FBits = FKind == '1' || FKind == '4';
    FWide = FMaxV > 255;
    const bool grey = FKind == '2' || FKind == '5';
    FP.BitsPerSample = FBits ? 1 : (FKind == '6' && FWide ? 16 : 8);
    FP.SamplesPerPixel = FBits || grey ? 1 : 3;
    if (FKind == '5' && FWide) FP.BitsPerSample = 16;
    return true;
  }

  // A file cut short shows the rows it holds, the rest cleared: its header may declare up to
  // kPnmCutShare times the pixels the rest of the file can give (a file cut to a sixteenth of
  // its data still loads). A header declaring more is refused before the picture is allocated,
  // so the picture is never more than that many times the file's size. A file cut before its
  // first whole row holds no row: refused, as a file with no pixels. The binary forms are judged
  // by their bytes before anything is allocated, the text forms by the samples read.
  bool DataCanHold() {
    const int64_t dataBytes = FStream->Size() - FR.Position();
    FNative48 = FKind == '6' && FWide && FP.IsNativePixelFormat;
    const int64_t sampleBytes = FWide ? 2 : 1;
    const int64_t binaryRow = FKind == '4' ? (int64_t(FW) + 7) / 8 : int64_t(FW) * (FKind == '6' ? 3 : 1) * sampleBytes;
    // Rows in order, reduced into a box the load asked for but for native 48-bit colour.
    FRows = std::make_unique<TIEReadRows>(FBox, FW, FH, FBits ? ie1g : FNative48 ? ieRGB48 : ie24RGB, false, false,
                                          !FNative48);
    // built: one bit a pixel for bitmaps, else at most 48-bit colour (reduced: the box's picture
    // and its rows, and the row read)
    if (!IECodingCanHold(FW, FH, dataBytes, PnmSamplesPerByte(FKind, FWide) * kPnmCutShare,
                         FRows->BytesPerPixel(FBits ? 0.125 : FWide ? 6 : 3, double(binaryRow)), "PNM image"))
      return false;
    return !((FKind == '4' || FKind == '5' || FKind == '6') && dataBytes < binaryRow);
  }

  // The pixels of the header's form.
  bool ReadPixels() {
    const bool read = FBits ? ReadBitmap() : ReadColour();
    if (read) FRows->Finish(FP);
    return read;
  }

private:
  // P1 and P4: a one-bit picture.
  bool ReadBitmap() {
    if (!FRows->Allocate(FBitmap)) return false;
    ClearRows();
    if (FKind == '1') {
      if (!ReadPlainBits()) return false;
    } else {
      ReadRawBits();
    }
    // Row padding past the width stays clear.
    if (FW % 8 && !FRows->Reduced()) {
      const int rowBytes = (FW + 7) / 8;
      for (int y = 0; y < FH; ++y) FBitmap->Scanline(y)[rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (FW % 8));
    }
    return true;
  }

  // P1: a digit a pixel, 1 black. The row the file ends in is not shown in part; no whole row at
  // all is no picture.
  bool ReadPlainBits() {
    int x = 0, y = 0;
    for (int c; y < FH && (c = FR.Get()) >= 0;) {
      if (c != '0' && c != '1') continue;
      if (c == '0') FRows->Row(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      if (++x == FW) {
        FRows->Done(y);
        x = 0;
        ++y;
        if (y < FH) Say(y);
      }
    }
    if (y < FH && !FRows->Reduced()) std::memset(FBitmap->Scanline(y), 0, FBitmap->RowLen());
    return y > 0;
  }

  // P4: packed rows, 1 black.
  void ReadRawBits() {
    const int rowBytes = (FW + 7) / 8;
    for (int y = 0; y < FH; ++y) {
      uint8_t* row = FRows->Row(y);
      const int64_t n = FR.Read(row, rowBytes);
      if (n < rowBytes) {
        if (!FRows->Reduced()) std::memset(row, 0, FBitmap->RowLen());  // a row cut short is not shown in part
        break;
      }
      for (int i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
      FRows->Done(y);
      Say(y + 1);
    }
  }

  // P2, P3, P5 and P6: grey or colour pixels, 16-bit colour kept when native formats are asked
  // for.
  bool ReadColour() {
    if (!FRows->Allocate(FBitmap)) return false;
    ClearRows();
    if (FKind == '2' || FKind == '3') return ReadTextSamples();
    ReadBinarySamples();
    return true;
  }

  // P2 and P3: the samples as decimal numbers. The row the file ends in is not shown in part; no
  // whole row at all is no picture.
  bool ReadTextSamples() {
    const int per = FKind == '2' ? 1 : 3;
    for (int y = 0; y < FH; ++y) {
      if (!ReadTextRow(reinterpret_cast<TIERGBPixel*>(FRows->Row(y)), per)) {
        if (!FRows->Reduced()) std::memset(FBitmap->Scanline(y), 0, FBitmap->RowLen());
        return y > 0;
      }
      FRows->Done(y);
      Say(y + 1);
    }
    return true;
  }

  // One row of Per samples a pixel; false when the file ends inside it.
  bool ReadTextRow(TIERGBPixel* Px, int Per) {
    for (int x = 0; x < FW; ++x) {
      uint8_t s[3] = {0, 0, 0};
      for (int k = 0; k < Per; ++k) {
        const std::string t = Token(FR);
        if (t.empty()) return false;
        s[k] = t[0] == '#' ? 0 : PnmScaled(Number(t, 0), FMaxV);
      }
      Px[x] = Per == 1 ? TIERGBPixel{s[0], s[0], s[0]} : TIERGBPixel{s[2], s[1], s[0]};
    }
    return true;
  }

  // P5 and P6: the samples as bytes (two, high first, above a maximum of 255). A row cut short
  // is not shown in part.
  void ReadBinarySamples() {
    const int bytesPerSample = FWide ? 2 : 1;
    const int samples = FKind == '5' ? 1 : 3;
    std::vector<uint8_t> line(static_cast<size_t>(FW) * samples * bytesPerSample);
    for (int y = 0; y < FH; ++y) {
      const int64_t n = FR.Read(line.data(), static_cast<int64_t>(line.size()));
      if (n < static_cast<int64_t>(line.size())) break;
      uint8_t* row = FRows->Row(y);
      if (FNative48) PnmNative48Row(line.data(), row, FW);
      else if (FKind == '5') PnmGreyRow(line.data(), row, FW, FWide, FMaxV);
      else PnmRgbRow(line.data(), row, FW, FWide, FMaxV);
      FRows->Done(y);
      Say(y + 1);
    }
  }

  void ClearRows() {
    if (FRows->Reduced()) return;
    for (int y = 0; y < FH; ++y) std::memset(FBitmap->Scanline(y), 0, FBitmap->RowLen());
  }

  // Rows done, as the share of the picture.
  void Say(int Done) { IECodecSay(FProgress, static_cast<int>(int64_t(Done) * 100 / FH)); }

  TStream* FStream;
  TIECodecReader FR;
  TIEBitmap* FBitmap;
  TIOParamsVals& FP;
  TIEProgressRec& FProgress;
  TIEReadBox FBox;                     // taken before the header's size is written in
  std::unique_ptr<TIEReadRows> FRows;  // where the rows go
  char FKind = 0;    // '1' to '6', 0 for a magic that is no PNM form
  int FW = 0, FH = 0;
  int64_t FMaxV = -1;
  bool FBits = false;      // P1, P4
  bool FWide = false;      // samples of two bytes
  bool FNative48 = false;  // P6 of two bytes kept as 48-bit colour
};

}  // namespace

void PnmReadImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, TIEProgressRec& Progress, bool Preview) {
  const TIEReadBudget::TScope budget;
  try {
    TPnmRead read(Stream, Bitmap, P, Progress);
    if (!read.ReadHeader() || !read.TakeParameters()) return Progress.Abort();
    if (Preview) return;
    if (!read.DataCanHold() || !read.ReadPixels()) return Progress.Abort();
  } catch (...) {
    Progress.Abort();
  }
}

void PnmWriteImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, TIEProgressRec& Progress) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  bool failed = false;
  auto write = [&](const void* d, int64_t n) { IECodecWrite(Stream, d, n, failed, Progress); };
  const int W = Bitmap->Width(), H = Bitmap->Height();
  std::string comments;
  for (int i = 0; i < P.PXM_Comments->Count(); ++i) comments += "\n# " + P.PXM_Comments->Strings(i) + "\n";
  auto header = [&](const char* magic, const char* maxText) {
    const std::string t = std::string(magic) + " " + comments + std::to_string(W) + " " + std::to_string(H) + maxText + "\n";
    write(t.data(), static_cast<int64_t>(t.size()));
  };
  auto progress = [&](int done) { IECodecSay(Progress, static_cast<int>(int64_t(done) * 100 / H)); };
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  // Rows of a format other than the case needs come from a converted copy.
  std::unique_ptr<TIEBitmap> conv;
  auto source = [&](TIEPixelFormat want) -> TIEBitmap* {
    if (Bitmap->PixelFormat() == want) return Bitmap;
    conv.reset(IEConvertedCopy(Bitmap, want));
    return conv.get();
  };
  if ((P.BitsPerSample == 1 && P.SamplesPerPixel == 1) || pf == ie1g) {
    TIEBitmap* s = source(ie1g);
    header("P4", "");
    const int rowBytes = (W + 7) / 8;
    std::vector<uint8_t> line(rowBytes);
    for (int y = 0; y < H; ++y) {
      IECopyBilevelRowInverted(line.data(), s->Scanline(y), W);
      write(line.data(), rowBytes);
      progress(y + 1);
    }
  } else if (P.BitsPerSample == 8 && P.SamplesPerPixel == 1) {
    TIEBitmap* s = source(ie24RGB);
    header("P5", " 255");
    std::vector<uint8_t> line(W);
    for (int y = 0; y < H; ++y) {
      IEConvertColorFunction(s->Scanline(y), 1, line.data(), &P, W, 5);
      write(line.data(), W);
      progress(y + 1);
    }
  } else if ((P.BitsPerSample == 16 && P.SamplesPerPixel == 3 && pf == ie24RGB) || pf == ieRGB48) {
    header("P6", " 65535");
    std::vector<uint8_t> line(static_cast<size_t>(W) * 6);
    for (int y = 0; y < H; ++y) {
      const uint8_t* row = Bitmap->Scanline(y);
      for (int x = 0; x < W; ++x)
        for (int k = 0; k < 3; ++k) {
          uint16_t v;
          if (pf == ieRGB48)
            v = reinterpret_cast<const uint16_t*>(row)[3 * x + k];
          else
            v = static_cast<uint16_t>(row[3 * x + 2 - k] * 257);  // red, green, blue from blue-first
          line[6 * x + 2 * k] = static_cast<uint8_t>(v >> 8);
          line[6 * x + 2 * k + 1] = static_cast<uint8_t>(v & 0xFF);
        }
      write(line.data(), static_cast<int64_t>(line.size()));
      progress(y + 1);
    }
  } else if ((P.BitsPerSample == 8 && P.SamplesPerPixel == 3) || pf == ie24RGB) {
    TIEBitmap* s = source(ie24RGB);
    header("P6", " 255");
    std::vector<uint8_t> line(static_cast<size_t>(W) * 3);
    for (int y = 0; y < H; ++y) {
      const uint8_t* row = s->Scanline(y);
      for (int x = 0; x < W; ++x) {
        line[3 * x] = row[3 * x + 2];
        line[3 * x + 1] = row[3 * x + 1];
        line[3 * x + 2] = row[3 * x];
      }
      write(line.data(), static_cast<int64_t>(line.size()));
      progress(y + 1);
    }
  }
}

void WbmpReadImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, TIEProgressRec& Progress, bool Preview) {
  // The reader opens the read budget itself, whoever calls it (joining one open around a file).
  const TIEReadBudget::TScope budget;
  try {
    TIECodecReader R(Stream);
    const int64_t type = MultiByte(R, 4), fixed = MultiByte(R, 4);
    const int64_t w = MultiByte(R, 4), h = MultiByte(R, 4);
    // Sides are taken whole (up to 28 bits), never modulo 256.
    if (type != 0 || fixed != 0 || w <= 0 || h <= 0 || w > 0xFFFFFF || h > 0xFFFFFF) return Progress.Abort();
    P.BitsPerSample = 1;
    P.SamplesPerPixel = 1;
    P.Width = P.OriginalWidth = static_cast<int32_t>(w);
    P.Height = P.OriginalHeight = static_cast<int32_t>(h);
    P.SetDpiX(IEDefaultDpiX);
    P.SetDpiY(IEDefaultDpiY);
    P.SetColorMap(nullptr, 0);
    if (Preview) return;
    const int W = static_cast<int>(w), H = static_cast<int>(h);
    const int rowBytes = (W + 7) / 8;
    if (int64_t(rowBytes) * H > Stream->Size() - R.Position() + rowBytes) return Progress.Abort();
    if (!IECodingCanHold(W, H, Stream->Size() - R.Position(), 8, 0.125, "WBMP image")) return Progress.Abort();
    if (!Bitmap->Allocate(W, H, ie1g)) return Progress.Abort();
    for (int y = 0; y < H; ++y) {
      uint8_t* row = Bitmap->Scanline(y);
      std::memset(row, 0, Bitmap->RowLen());
      R.Read(row, rowBytes);
      IECodecSay(Progress, static_cast<int>(int64_t(y) * 100 / H));
    }
  } catch (...) {
    Progress.Abort();
  }
}

void WbmpWriteImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals&, TIEProgressRec& Progress) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  std::unique_ptr<TIEBitmap> work;
  TIEBitmap* s = Bitmap;
  if (s->PixelFormat() != ie1g) {
    work.reset(IEConvertedCopy(Bitmap, ie1g));
    s = work.get();
  }
  int W = s->Width(), H = s->Height();
  if (W > 255 || H > 255) {
    if (W > H) {
      H = std::max(1, static_cast<int>(int64_t(H) * 255 / W));
      W = 255;
    } else {
      W = std::max(1, static_cast<int>(int64_t(W) * 255 / H));
      H = 255;
    }
    std::unique_ptr<TIEBitmap> small(IEResampleCopy(s, W, H));
    work = std::move(small);
    s = work.get();
  }
  bool failed = false;
  std::vector<uint8_t> head = {0, 0};
  PutMultiByte(head, static_cast<uint32_t>(W));
  PutMultiByte(head, static_cast<uint32_t>(H));
  IECodecWrite(Stream, head.data(), static_cast<int64_t>(head.size()), failed, Progress);
  const int rowBytes = (W + 7) / 8;
  std::vector<uint8_t> line(static_cast<size_t>(rowBytes));
  for (int y = 0; y < H; ++y) {
    IECopyBilevelRow(line.data(), s->Scanline(y), W);
    IECodecWrite(Stream, line.data(), rowBytes, failed, Progress);
    IECodecSay(Progress, static_cast<int>(int64_t(y) * 100 / H));
  }
}

void RawPixelsRead(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, TIEProgressRec& Progress) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  try {
    const int W = Bitmap->Width(), H = Bitmap->Height();
    const TIEPixelFormat pf = Bitmap->PixelFormat();
    TIECodecReader R(Stream);
    R.Skip(std::max(0, P.RAWPIXELS_HeaderSize));
    const int align = P.RAWPIXELS_RowAlign > 0 ? P.RAWPIXELS_RowAlign : 8;
    const bool planarKind = pf == ie24RGB || pf == ieCMYK || pf == ieRGB48;
    const bool interleaved = pf == ie1g || pf == ie8p || pf == ie8g || pf == ie16g || pf == ie32f ||
                             (planarKind && P.RAWPIXELS_Planar == 0);
    if (interleaved) {
      const int64_t srcLen = IERowLength(W, Bitmap->BitCount(), align);
      const int64_t n = std::min<int64_t>(srcLen, Bitmap->RowLen());
      for (int y = 0; y < H; ++y) {
        R.Read(Bitmap->Scanline(y), n);
        if (srcLen > n) R.Skip(srcLen - n);
        IECodecSay(Progress, static_cast<int>(int64_t(y) * 100 / H));
      }
    } else if (planarKind && P.RAWPIXELS_Planar == 1) {
      const int planes = pf == ieCMYK ? 4 : 3;
      const int sampleBytes = pf == ieRGB48 ? 2 : 1;
      const int64_t planeRow = IERowLength(W, 8 * sampleBytes, align);
      std::vector<uint8_t> line(static_cast<size_t>(std::max<int64_t>(planeRow, int64_t(W) * sampleBytes)));
      IECodecSay(Progress, 0);
      for (int k = 0; k < planes; ++k) {
        for (int y = 0; y < H; ++y) {
          std::fill(line.begin(), line.end(), 0);
          R.Read(line.data(), planeRow);
          uint8_t* row = Bitmap->Scanline(y);
          for (int x = 0; x < W; ++x)
            std::memcpy(row + (static_cast<size_t>(x) * planes + k) * sampleBytes,
                        line.data() + static_cast<size_t>(x) * sampleBytes, sampleBytes);
        }
        IECodecSay(Progress, (k + 1) * 100 / planes);
      }
    } else {
      return;  // other layouts and formats read nothing
    }
    if ((pf == ie24RGB || pf == ieRGB48) && P.RAWPIXELS_ChannelOrder == 0) {
      for (int y = 0; y < H; ++y) {
        uint8_t* row = Bitmap->Scanline(y);
        if (pf == ie24RGB) {
          for (int x = 0; x < W; ++x) std::swap(row[3 * x], row[3 * x + 2]);
        } else {
          auto* s = reinterpret_cast<uint16_t*>(row);
          for (int x = 0; x < W; ++x) std::swap(s[3 * x], s[3 * x + 2]);
        }
      }
    }
    R.Sync();
  } catch (...) {
    Progress.Abort();
  }
}

void IERegisterPnmCodec() {
  IECodecs.PnmDetect = PnmDetect;
  IECodecs.PnmReadImage = PnmReadImage;
  IECodecs.PnmWriteImage = PnmWriteImage;
  IECodecs.WbmpReadImage = WbmpReadImage;
  IECodecs.WbmpWriteImage = WbmpWriteImage;
  IECodecs.RawPixelsRead = RawPixelsRead;
}
