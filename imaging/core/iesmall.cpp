// Small components and drawing helpers of the imaging library.
#include "imaging/core/iesmall.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/ieblur.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/iestreams.h"
#include "imaging/core/ietransform.h"
#include "imaging/core/ierotate.h"
#include "imaging/core/ieutils.h"
#include "platform/rtl/sysutils.h"
#include "platform/win/gdi_user.h"

// Draws straight into 24-bit bitmaps and supplies helpers around them. The palette picker keeps a
// borrowed colour array plus a selection: MouseMove turns a point into an index, Paint outlines
// that cell, and Click turns the index into ChosenColor. The shadow painters check the pixel
// format, then either fill, darken what is there or write greys, clipped to the bitmap.
// IEBellCurve supplies the levels from which the stripe and texture backgrounds are built row by
// row. Orientation is done with in-place flips where possible and budgeted quarter turns
// otherwise.
ORV_CLASS_IMPL(TImageryPaletteDialog, TObject)
ORV_CLASS_IMPL(TIEScrollBarParams, TObject)
ORV_CLASS_IMPL(TIEMouseWheelParams, TObject)

TImageryPaletteDialog::TImageryPaletteDialog() = default;

// Keeps the pointer and copies nothing, so the caller's array must stay valid while the picker
// paints or takes clicks. An earlier selection survives a palette change as long as its index
// still exists.
void TImageryPaletteDialog::SetPalette(const TIERGBPixel* APalette, int ACount) {
  FPalette = APalette;
  // At most 256 entries makes 8 rows of 32 cells.
  Count = std::clamp(ACount, 0, 256);
  if (Selected >= Count) Selected = -1;
}

void TImageryPaletteDialog::Paint(TIEBitmap* Canvas) {
  if (!Canvas || Canvas->PixelFormat() != ie24RGB || !FPalette) return;
  for (int i = 0; i < Count; ++i) {
    const int col = i % 32, row = i / 32;
    // Entry 33 is column 1, row 1, so x1 = y1 = 17 and x2 = y2 = 32. FillRect includes both
    // corners, so the cell covers 17 to 31 and pixel 32 stays free as the gap before its
    // neighbour.
    const int x1 = col * 16 + 1, y1 = row * 16 + 1, x2 = col * 16 + 16, y2 = row * 16 + 16;
    const TIERGBPixel c = FPalette[i];
    // Red sits in the low byte of a TColor: r 0x11, g 0x22, b 0x33 give 0x332211.
    const TColor fill = c.r | (c.g << 8) | (c.b << 16);
    Canvas->FillRect(x1, y1, x2 - 1, y2 - 1, fill);
    const double outline = i == Selected ? 0 : 0xFFFFFF;
    Canvas->FillRect(x1, y1, x2 - 1, y1, outline);
    Canvas->FillRect(x1, y2 - 1, x2 - 1, y2 - 1, outline);
    Canvas->FillRect(x1, y1, x1, y2 - 1, outline);
    Canvas->FillRect(x2 - 1, y1, x2 - 1, y2 - 1, outline);
  }
}

bool TImageryPaletteDialog::MouseMove(int x, int y) {
  // Inverse of the cell layout in Paint: (20, 18) gives 19 / 16 = 1 and 17 / 16 = 1, hence entry
  // 33. Division truncates towards zero, so x = 0 would also land in column 0; the x < 1 and y < 1
  // tests below rule that out.
  const int i = (x - 1) / 16 + ((y - 1) / 16) * 32;
  // Columns beyond the 32nd would wrap into the next row; they hold no cell.
  if ((x - 1) / 16 >= 32 || x < 1 || y < 1) return false;
  // Off the cells the last selection stays, so a click there still chooses it. An unchanged entry
  // answers false to save a repaint.
  if (i < 0 || i >= Count || i == Selected) return false;
  Selected = i;
  return true;
}

bool TImageryPaletteDialog::Click() {
  // Selected and Count are public and may have been changed since the last MouseMove, so the range
  // is tested again before the array is read.
  if (Selected < 0 || Selected >= Count || !FPalette) return false;
  const TIERGBPixel c = FPalette[Selected];
  ChosenColor = c.r | (c.g << 8) | (c.b << 16);
  ModalResult = 1;
  return true;
}

namespace {
// The factor must lie between 0 and 1, or the product may not fit a byte. The result is truncated,
// not rounded.
inline void Darken(TIERGBPixel& p, double f) {
  p.r = static_cast<uint8_t>(p.r * f);
  p.g = static_cast<uint8_t>(p.g * f);
  p.b = static_cast<uint8_t>(p.b * f);
}
inline bool Inside(TIEBitmap* b, int x, int y) { return x >= 0 && y >= 0 && x < b->Width() && y < b->Height(); }
inline void PutGrey(TIEBitmap* b, int x, int y, int v) {
  if (!Inside(b, x, y)) return;
  const uint8_t g = static_cast<uint8_t>(std::clamp(v, 0, 255));
  b->SetPixelRGB(x, y, TIERGBPixel{g, g, g});
}
}  // namespace

// The band is x1..x2 by y1..y2 with both ends included, and its width w also serves as the
// distance by which styles 1 and 2 start below y1, so the shadow looks shifted down from the
// picture.
void IEDrawShadowRight(TIEBitmap* Bitmap, int x1, int y1, int x2, int y2, int Style, TColor Color) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w <= 0 || h <= 0) return;
  if (Style == 1) {
    Bitmap->FillRect(std::max(x1, 0), std::max(y1 + w, 0), std::min(x2 - 1, Bitmap->Width() - 1),
                     std::min(y2, Bitmap->Height() - 1), Color);
  } else if (Style == 2) {
    for (int k = 0; k < w; ++k) {
      // Darkest next to the picture: at k = 0, d is 3 and f = exp(-1.6), about 0.20; at the outer
      // edge d nears 0 and f nears exp(-0.1), about 0.90. Each column further out also reaches one
      // row lower, which slants the lower end.
      const double d = (w - k) / (w / 3.0), f = std::exp(-0.1 - d * d / 6);
      for (int y = y1 + w; y <= y2 - w + k + 3; ++y)
        if (Inside(Bitmap, x1 + k, y)) Darken(*Bitmap->GetRGBPixelPtr(x1 + k, y), f);
    }
  } else if (Style == 3) {
    int start = 0;
    for (int i = 0; i <= h; ++i) {
      // The level down the band falls from about 255 at the top to 12 at i = h. Across the band
      // the second term rises from 93 to about 255, and the lighter of the two is drawn, so both
      // the top end and the outer edge fade to white.
      const int v = std::min(255, std::max(0, static_cast<int>(std::exp(double(h - 3 * i) / h) / M_E * 255)));
      // Cuts the lower corner diagonally: with w = 10 and h = 100 the first column skipped is at i
      // = 92, and by i = 100 nine are skipped.
      if (i > h - w + 1) ++start;
      for (int k = start; k <= w; ++k)
        PutGrey(Bitmap, x1 + k, y1 + i, std::max(v, static_cast<int>(std::exp(double(k) / w) / M_E * 255)));
    }
  }
}

// Same three styles as IEDrawShadowRight with the axes exchanged: h is now the band's thickness
// and the shift to the right. A change to one painter needs its twin in the other, or the bands no
// longer match at the corner.
void IEDrawShadowBottom(TIEBitmap* Bitmap, int x1, int y1, int x2, int y2, int Style, TColor Color) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w <= 0 || h <= 0) return;
  if (Style == 1) {
    Bitmap->FillRect(std::max(x1 + h, 0), std::max(y1, 0), std::min(x2, Bitmap->Width() - 1),
                     std::min(y2 - 1, Bitmap->Height() - 1), Color);
  } else if (Style == 2) {
    for (int k = 0; k < h; ++k) {
      // d is negative here, but only its square is used, so the fade equals that of the right
      // band.
      const double d = (k - h) / (h / 3.0), f = std::exp(-0.1 - d * d / 6);
      for (int x = x1 + h; x <= x2 - h + k + 1; ++x)
        if (Inside(Bitmap, x, y1 + k)) Darken(*Bitmap->GetRGBPixelPtr(x, y1 + k), f);
    }
  } else if (Style == 3) {
    int start = 0;
    for (int i = 0; i <= w; ++i) {
      const int v = std::min(255, std::max(0, static_cast<int>(std::exp(double(w - 3 * i) / w) / M_E * 255)));
      if (i > w - h + 1) ++start;
      for (int k = start; k <= h; ++k)
        PutGrey(Bitmap, x1 + i, y1 + k, std::max(v, static_cast<int>(std::exp(double(k) / h) / M_E * 255)));
    }
  }
}

// Right and Bottom are exclusive. The shadow is first drawn as a white block in a grey mask with a
// margin, blurred, and then used to darken the pixels around the frame.
void IEDrawSoftShadowFrame(TIEBitmap* Bitmap, int Left, int Top, int Right, int Bottom) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Right <= Left || Bottom <= Top) return;
  const int64_t area = int64_t(Right - Left + 11) * (Bottom - Top + 11);
  if (area > int64_t(1) << 31) return;
  TIEBitmap m;
  m.SetLocation(ieMemory);
  if (!m.Allocate(Right - Left + 11, Bottom - Top + 11, ie8g)) return;
  m.Fill(0);
  // For a 100 x 50 frame the mask is 111 x 61 and the block spans 5..107 by 5..57. Mask pixel 5
  // stands for Left, so the block reaches past the frame at the right and bottom and the shadow
  // leans that way.
  m.FillRect(5, 5, Right - Left + 7, Bottom - Top + 7, 255);
  IEGaussBlurRect(&m, 0, 0, m.Width() - 1, m.Height() - 1, 2.5);
  for (int y = Top - 5; y <= Bottom + 5; ++y)
    for (int x = Left - 5; x <= Right + 5; ++x) {
      // The frame's own pixels are skipped, so the picture may be drawn before its shadow.
      if (!Inside(Bitmap, x, y) || (x >= Left && x < Right && y >= Top && y < Bottom)) continue;
      const int mx = x - Left + 5, my = y - Top + 5;
      if (mx < 0 || my < 0 || mx >= m.Width() || my >= m.Height()) continue;
      // Mask 0 leaves the pixel as it is, 51 gives a factor of 0.8, and 255 gives black.
      Darken(*Bitmap->GetRGBPixelPtr(x, y), 1 - m.GetPixel8(mx, my) / 255.0);
    }
}

// Samples a Gaussian at x from -1 up to just below 1 and scales it so that the greatest sample
// becomes exactly High. Low is the level the tails approach, not one they must reach. Sigma must
// not be zero, or the values become NaN.
void IEBellCurve(int Count, double Low, double High, double* Values, double Sigma) {
  if (Count <= 0 || !Values) return;
  std::vector<double> g(static_cast<size_t>(Count));
  double gmax = -100000;
  for (int i = 0; i < Count; ++i) {
    const double x = double(i) / Count * 2 - 1;
    g[i] = std::exp(-Sigma * Sigma * x * x / 2) / (Sigma * std::sqrt(2 * M_PI));
    gmax = std::max(gmax, g[i]);
  }
  for (int i = 0; i < Count; ++i) Values[i] = g[i] / gmax * (High - Low) + Low;
}

void IEMakeStripeBitmap(TIEBitmap* Bitmap, int Width, int Height) {
  if (!Bitmap || !Bitmap->Allocate(Width, Height, ie24RGB)) return;
  double lv[4];
  // The four levels come out as 240, 251, 255 and 251 after truncation, repeated every four rows.
  IEBellCurve(4, 130, 255, lv, 0.5);
  for (int y = 0; y < Height; ++y) {
    const uint8_t g = static_cast<uint8_t>(lv[y % 4]);
    std::fill_n(reinterpret_cast<TIERGBPixel*>(Bitmap->Scanline(y)), Width, TIERGBPixel{g, g, g});
  }
}

void IEMakeTextureBitmap(TIEBitmap* Bitmap, int Width, int Height) {
  if (!Bitmap || !Bitmap->Allocate(Width, Height, ie24RGB)) return;
  std::vector<double> col(static_cast<size_t>(Width));
  IEBellCurve(Width, 160, 208, col.data(), 3);
  // The fixed seed makes the texture the same on each call with the same size. The order of the
  // draws matters too: another call to rnd in between changes the whole pattern.
  std::mt19937 rnd(12345);
  int offset = 0, counter = 0, limit = static_cast<int>(rnd() % static_cast<unsigned>(Width)) + 100;
  for (int y = 0; y < Height; ++y) {
    TIERGBPixel* r = reinterpret_cast<TIERGBPixel*>(Bitmap->Scanline(y));
    for (int x = 0; x < Width; ++x) {
      const uint8_t g = static_cast<uint8_t>(std::min(255, static_cast<int>(col[x]) + offset));
      r[x] = TIERGBPixel{g, g, g};
      // A brightness offset of 0 to 10 holds for limit + 1 pixels and runs on from one row into
      // the next, which gives irregular streaks instead of columns.
      if (++counter > limit) {
        offset = static_cast<int>(rnd() % 11);
        counter = 0;
        limit = static_cast<int>(rnd() % static_cast<unsigned>(Width)) + 100;
      }
    }
  }
}

void IEYCbCrToRGB(TIERGBPixel& Dest, int Y, int Cb, int Cr) {
  // Truncates, then clamps. Y 100, Cb 128, Cr 200 gives red 200.9, stored as 200, green 48.6,
  // stored as 48, and blue 100.
  auto lim = [](double v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255)); };
  Dest.r = lim(Y + 1.402 * (Cr - 128));
  Dest.g = lim(Y - 0.34414 * (Cb - 128) - 0.71414 * (Cr - 128));
  Dest.b = lim(Y + 1.772 * (Cb - 128));
}

bool IEApplyOrientation(TIEBitmap* Bitmap, int Orientation) {
  if (!Bitmap || Bitmap->IsEmpty()) return true;
  // Quarter turns take the alpha channel along (the flips already do, in place). A turn builds
  // the turned picture beside the one read: the copy is declared in the open read budget for as
  // long as both are held.
  auto turn = [&](double angle) {
    const TIEReadBudget::TPart part;
    if (!IEAdmitCopyOf("the picture turned upright", *Bitmap)) return false;
    // IERotateGeneral is called separately for the alpha channel, whereas IEFlipBitmap mirrors it
    // by itself.
    IERotateGeneral(Bitmap, 0, nullptr, nullptr, angle);
    if (Bitmap->HasAlphaChannel()) IERotateGeneral(Bitmap->GetAlphaChannel(), 0, nullptr, nullptr, angle);
    return true;
  };
  switch (Orientation) {
    case 2: IEFlipBitmap(Bitmap, 0); break;
    // Both flips together make a half turn, in place and so without asking the budget.
    case 3: IEFlipBitmap(Bitmap, 1); IEFlipBitmap(Bitmap, 0); break;
    case 4: IEFlipBitmap(Bitmap, 1); break;
    // 5 is the transpose and 7 the transverse: a clockwise turn then a left-right flip maps
    // (x, y) to (y, x), the counter-clockwise one to (H-1-y, W-1-x).
    case 5: if (!turn(-90)) return false; IEFlipBitmap(Bitmap, 0); break;
    // In 5 and 7 the turn comes first, so a refusal returns before any pixel has moved. For a 3 x
    // 2 picture with orientation 5, (2, 0) turns to (1, 2) and flips to (0, 2).
    case 6: return turn(-90);
    case 7: if (!turn(90)) return false; IEFlipBitmap(Bitmap, 0); break;
    case 8: return turn(90);
    default: break;
  }
  return true;
}

bool IEDirectoryExists(const std::string& Path) {
  struct stat st{};
  return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Works from the outermost folder inwards, as mkdir makes one level only: "data/out/x" recurses to
// "data/out", then "data", and creates them on the way back. Since a failed mkdir is silent, a
// caller that depends on the folder must ask IEDirectoryExists afterwards.
void IEForceDirectories(const std::string& Path) {
  if (Path.empty()) throw EIEException("Cannot Create Directory");
  std::string p = Path;
  if (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  if (p.size() <= 2 || IEDirectoryExists(p)) return;
  const size_t sep = p.find_last_of("/\\");
  // Without a separator the parent equals p itself, which the next test uses to end the recursion.
  const std::string parent = sep == std::string::npos ? p : p.substr(0, sep);
  if (!parent.empty() && parent != p) IEForceDirectories(parent);
  ::mkdir(p.c_str(), 0777);  // a folder that cannot be made is not reported
}

int IEGetURLTypeA(const std::string& Name) {
  std::string l = Name.substr(0, 8);
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (l.rfind("http://", 0) == 0) return 1;
  if (l.rfind("https://", 0) == 0) return 2;
  if (l.rfind("ftp://", 0) == 0) return 3;
  return 0;
}

int IEGetURLType(const std::u16string& Name) {
  std::string a;
  // Characters outside ASCII become '?', which occurs in none of the prefixes, so they cannot
  // produce a match by being cut to a byte.
  for (size_t i = 0; i < Name.size() && i < 8; ++i) a += Name[i] < 128 ? static_cast<char>(Name[i]) : '?';
  return IEGetURLTypeA(a);
}

bool IEIsRemoteSession() { return GetSystemMetrics(SM_REMOTESESSION) != 0; }

bool IEIsMMXSupported() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}

double IEStrToFloatDef(const std::string& Text, double Default) {
  Extended v;
  if (TryStrToFloat(Text, v)) return static_cast<double>(v);
  std::string t = Text;
  // Only the first separator is exchanged, and a comma is preferred to a dot. Where the locale
  // uses a dot, "1,5" fails above and is read as "1.5"; where it uses a comma, "1.5" is retried as
  // "1,5".
  const size_t comma = t.find(',');
  if (comma != std::string::npos) {
    t[comma] = '.';
  } else {
    const size_t dot = t.find('.');
    if (dot == std::string::npos) return Default;
    t[dot] = ',';
  }
  if (TryStrToFloat(t, v)) return static_cast<double>(v);
  return Default;
}
