// GIF codec (see giffilt.h).
#include "imaging/codecs/giffilt.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/giflzw.h"
#include "imaging/codecs/iecodecutil.h"
#include "imaging/codecs/iequantizer.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iecolor.h"
#include "imaging/core/iemask.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/io/iebytes.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

namespace {

void GifSay(TIEProgressRec& Progress, int Per) {
  if (Progress.Callback == nullptr) return;
  Progress.LastPer = Per;
  Progress.Callback(Progress.Data, Progress.Sender, Per);
}

// Reads a colour table of Count file entries (red, green, blue) into blue-green-red entries.
bool ReadTable(TStream* S, int Count, TIERGBPixel* Out) {
  uint8_t raw[768];
  if (S->Read(raw, Count * 3) != Count * 3) return false;
  for (int i = 0; i < Count; ++i) Out[i] = TIERGBPixel{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
  return true;
}

// Skips data sub-blocks up to the zero length or the end of the stream.
void SkipSubBlocks(TStream* S, int64_t Size) {
  for (;;) {
    uint8_t len = 0;
    if (S->Read(&len, 1) != 1 || len == 0) return;
    const int64_t to = S->Position() + len;
    if (to >= Size) {
      S->SetPosition(Size);
      return;
    }
    S->SetPosition(to);
  }
}

// The most pixels LZW data of this many bytes can fill: a code of b bits stands for at most 2^b
// pixels (no string is longer than the table holds entries), at most 4,096 for the widest codes
// of 12 bits, so no bit of data gives more than 4,096 / 12 pixels.
int64_t GifMostPixelsFor(int64_t DataBytes) { return (std::max<int64_t>(DataBytes, 0) * 8 / 12 + 1) * 4096; }

// A logical screen up to this area is always kept as the file gives it, while all the frames
// composed on it (each a copy of the whole screen) together stay within kGifComposedKept.
constexpr int64_t kGifScreenAlwaysKept = int64_t(1) << 22;
constexpr int64_t kGifComposedKept = int64_t(1) << 24;
// A logical screen that the frames reach is kept up to this area even when their data could not
// fill it.
constexpr int64_t kGifReachedScreenKept = int64_t(1) << 23;

// One read: the stream, the parameters, the last graphic control extension of the frame asked
// for, the global table, and the frames' extent measured on the way (see GifReadScreenCut).
struct TGifRead {
  TGifRead(TStream* Stream, TIOParamsVals& Params, TIEProgressRec& Prog)
      : S(Stream), Size(Stream->Size()), P(Params), Progress(Prog), Target(Params.GIF_ImageIndex) {}
  TStream* S;
  int64_t Size;
  TIOParamsVals& P;
  TIEProgressRec& Progress;
  int Target = 0;
  int Frame = 0;
  uint8_t Gce[6] = {};  // size byte, packed, delay (2), transparent index, terminator
  uint8_t Control[6] = {};  // the graphic control seen since the last frame, whichever frame is read
  TIEGifWalk* Walk = nullptr;  // recording the walk, when the caller keeps one
  TIERGBPixel Global[256] = {};
  int GlobalBits = 0;  // 0: no global table
  // How far the frames that their image data could fill reach to the right and down (the data
  // measured as the bytes from the code size byte to where the frame's reading stopped).
  // Also the widest and the tallest frame and the image data of all frames together.
  int64_t ReachW = 0, ReachH = 0, Widest = 0, Tallest = 0, AllData = 0;

  void Reach(const uint8_t* Desc, int64_t DataBytes) {
    const int64_t fw = IELE16(Desc + 4), fh = IELE16(Desc + 6);
    Widest = std::max(Widest, fw);
    Tallest = std::max(Tallest, fh);
    AllData += std::max<int64_t>(DataBytes, 0);
    // a frame without pixels covers nothing, wherever it is placed
    if (fw == 0 || fh == 0 || fw * fh > GifMostPixelsFor(DataBytes)) return;
    ReachW = std::max(ReachW, IELE16(Desc) + fw);
    ReachH = std::max(ReachH, IELE16(Desc + 2) + fh);
  }
  // Skips a frame's image data (the code size byte and the sub-blocks), measuring its extent.
  bool SkipFrameData(const uint8_t* Desc) {
    const int64_t dataStart = S->Position();
    uint8_t m = 0;
    if (S->Read(&m, 1) != 1) return false;
    SkipSubBlocks(S, Size);
    Reach(Desc, S->Position() - dataStart);
    return true;
  }
};

// The header, the logical screen and the global table. False (the abort flag set) when the
// stream is not a GIF or the table is cut short.
bool GifReadScreen(TGifRead& G) {
  TIOParamsVals& P = G.P;
  uint8_t h[13];
  if (G.S->Read(h, 13) != 13 || std::memcmp(h, "GIF", 3) != 0) return G.Progress.Abort(), false;
  P.GIF_Version.assign(reinterpret_cast<const char*>(h), 6);
  P.GIF_WinWidth = IELE16(h + 6);
  P.GIF_WinHeight = IELE16(h + 8);
  // The logical screen becomes the canvas animated frames are composed on. A screen far larger
  // than the file could describe is forged; it is taken as absent (the canvas then covers the
  // frames) rather than allocated for every frame composed.
  if (!IEPlausibleImageSize(P.GIF_WinWidth, P.GIF_WinHeight, G.Size)) P.GIF_WinWidth = P.GIF_WinHeight = 0;
  P.GIF_Ratio = h[12];
  P.SetDpiX(IEDefaultDpiX);
  P.SetDpiY(IEDefaultDpiY);
  P.SamplesPerPixel = 1;
  if (h[10] & 0x80) {
    G.GlobalBits = (h[10] & 7) + 1;
    if (!ReadTable(G.S, 1 << G.GlobalBits, G.Global)) return G.Progress.Abort(), false;
    P.GIF_Background = G.Global[h[11]];
  }
  if (G.S->Position() >= G.Size) G.Progress.Abort();
  return true;
}

// An extension block: the graphic control of the frame asked for, comments, the rest skipped.
// False when the stream ends inside it.
bool GifReadExtension(TGifRead& G) {
  uint8_t label = 0;
  if (G.S->Read(&label, 1) != 1) return false;
  if (label == 0xF9 && (G.Frame == G.Target || G.Walk != nullptr)) {
    // The size byte and up to four data bytes; whatever follows is skipped as sub-blocks
    // (normally just the terminator).
    uint8_t len = 0;
    if (G.S->Read(&len, 1) != 1) return false;
    uint8_t data[255] = {};
    const int64_t got = G.S->Read(data, len);
    if (got < len) return false;
    std::memset(G.Control, 0, sizeof(G.Control));
    G.Control[0] = len;
    std::memcpy(G.Control + 1, data, 4);
    if (G.Frame == G.Target) std::memcpy(G.Gce, G.Control, sizeof(G.Gce));
    SkipSubBlocks(G.S, G.Size);
  } else if (label == 0xFE) {
    for (;;) {
      uint8_t len = 0;
      if (G.S->Read(&len, 1) != 1 || len == 0) break;
      char text[256];
      const int64_t got = G.S->Read(text, len);
      if (got <= 0) break;
      const std::string line(text, strnlen(text, static_cast<size_t>(got)));
      if (!line.empty()) G.P.GIF_Comments->Add(line);
      if (got < len) break;
    }
  } else {
    SkipSubBlocks(G.S, G.Size);
  }
  return true;
}

// The table the frame uses: its own, else the global one; a frame with neither is shown through
// a grey ramp so that its pixels keep their order of brightness. Returns its bits.
int GifFrameTable(const TGifRead& G, const TIERGBPixel* Local, int LocalBits, TIERGBPixel* Table) {
  if (LocalBits) {
    std::memcpy(Table, Local, sizeof(TIERGBPixel) * 256);
    return LocalBits;
  }
  if (G.GlobalBits) {
    std::memcpy(Table, G.Global, sizeof(TIERGBPixel) * 256);
    return G.GlobalBits;
  }
  for (int i = 0; i < 256; ++i) Table[i] = TIERGBPixel{uint8_t(i), uint8_t(i), uint8_t(i)};
  return 8;
}

// The frame's LZW data into Indexes (w x h). False (the abort flag set unless only stopped) when
// the data cannot fill the frame or the decoder reads nothing. Sizes are checked against the data
// before anything is allocated.
bool GifDecodeFrame(TGifRead& G, const uint8_t* Desc, std::vector<uint8_t>& Indexes) {
  const int w = IELE16(Desc + 4), hh = IELE16(Desc + 6);
  // The frame's own image data: its code size byte and sub-blocks, up to their terminator.
  // Extensions after it (a comment of many kilobytes) are not its codes.
  const int64_t at = G.S->Position();
  uint8_t codeSize = 0;
  if (G.S->Read(&codeSize, 1) == 1) SkipSubBlocks(G.S, G.Size);
  const int64_t own = G.S->Position() - at;
  G.S->SetPosition(at);
  // LZW codes are at least 3 bits wide and none stands for more than 4,096 pixels, so the data
  // cannot fill a larger frame: such a header is forged, and converting its hundreds of
  // megabytes of empty pixels would hold the reader for seconds. Built: the indexes, the
  // bitmap and the mask.
  if (w == 0 || hh == 0 || int64_t(w) * hh > GifMostPixelsFor(own) ||
      !TIEReadBudget::Admit("GIF frame", w, hh, 5, at, own, 4096.0 * 8 / 12))
    return G.Progress.Abort(), false;
  Indexes.assign(static_cast<size_t>(w) * hh, 0);
  const int64_t before = G.S->Position();
  TGIFLZWDecompFunc decode = G.P.GIF_LZWDecompFunc != nullptr ? G.P.GIF_LZWDecompFunc : IEGifLzwDecompressHook;
  if (decode != nullptr) decode(G.S, hh, w, Indexes.data(), (Desc[8] & 0x40) != 0);
  if (G.S->Position() == before) return G.Progress.Abort(), false;
  G.Reach(Desc, G.S->Position() - before);
  GifSay(G.Progress, 70);
  return !G.Progress.IsAborting();
}

// Whether the table is black then white, two entries.
bool GifBlackAndWhite(const TIERGBPixel* Table, int TableBits) {
  return TableBits == 1 && Table[0].r == 0 && Table[0].g == 0 && Table[0].b == 0 && Table[1].r == 255 &&
         Table[1].g == 255 && Table[1].b == 255;
}

// The decoded indexes into the bitmap (1-bit for a black and white table, else paletted or
// 24-bit), and the transparent index into AlphaMask unless NoMask. False when the bitmap cannot
// be allocated.
bool GifFillBitmap(TGifRead& G, TIEBitmap* Bitmap, const std::vector<uint8_t>& Indexes, const TIERGBPixel* Table,
                   int TableBits, int w, int hh, TIEMask*& AlphaMask, bool NoMask) {
  const TIEPixelFormat fmt = GifBlackAndWhite(Table, TableBits) ? ie1g : (G.P.IsNativePixelFormat ? ie8p : ie24RGB);
  if (!Bitmap->Allocate(w, hh, fmt)) return G.Progress.Abort(), false;
  const bool buildMask = !NoMask && (G.Gce[1] & 1) != 0;
  const uint8_t transIndex = G.Gce[4];
  if (buildMask) {
    if (AlphaMask == nullptr) AlphaMask = new TIEMask();
    AlphaMask->AllocateBits(w, hh, 8);
    AlphaMask->Fill(255);
  }
  if (fmt == ie8p) {
    // Indexes past the table show entry values that are black (the table is zero-filled).
    for (int i = 0; i < 256; ++i) Bitmap->SetPaletteEntry(i, Table[i]);
  }
  for (int y = 0; y < hh; ++y) {
    const uint8_t* src = Indexes.data() + static_cast<size_t>(y) * w;
    uint8_t* row = Bitmap->Scanline(y);
    if (fmt == ie1g) {
      std::memset(row, 0, (w + 7) / 8);
      for (int x = 0; x < w; ++x)
        if (src[x] == 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else if (fmt == ie8p) {
      std::memcpy(row, src, w);
    } else {
      auto* px = reinterpret_cast<TIERGBPixel*>(row);
      for (int x = 0; x < w; ++x) px[x] = Table[src[x]];  // past the table: black
    }
    if (buildMask) {
      uint8_t* mrow = AlphaMask->GetScanline(y);
      for (int x = 0; x < w; ++x)
        if (src[x] == transIndex) mrow[x] = 0;
    }
  }
  if (buildMask) {
    AlphaMask->RecalcBounds();
    AlphaMask->UpdateAllSetFlag();
    if (AlphaMask->Full) {
      delete AlphaMask;
      AlphaMask = nullptr;
    }
  }
  return true;
}

// The frame asked for, its descriptor Desc and its table read: its parameters, and (unless
// Preview) its pixels. False when reading ends here.
bool GifReadTargetFrame(TGifRead& G, const uint8_t* Desc, const TIERGBPixel* Local, int LocalBits,
                        TIEBitmap* Bitmap, bool Preview, TIEMask*& AlphaMask, bool NoMask) {
  TIOParamsVals& P = G.P;
  GifSay(G.Progress, 30);
  if (G.Progress.IsAborting()) return false;
  const int w = IELE16(Desc + 4), hh = IELE16(Desc + 6);
  TIERGBPixel table[256] = {};
  const int tableBits = GifFrameTable(G, Local, LocalBits, table);
  P.GIF_TranspColor = table[G.Gce[4]];
  P.GIF_XPos = IELE16(Desc);
  P.GIF_YPos = IELE16(Desc + 2);
  P.GIF_DelayTime = IELE16(G.Gce + 2);
  P.GIF_FlagTranspColor = (G.Gce[1] & 1) != 0;
  P.GIF_Interlaced = (Desc[8] & 0x40) != 0;
  P.GIF_Action = static_cast<uint8_t>((G.Gce[1] >> 2) & 7);
  P.Width = P.OriginalWidth = w;
  P.Height = P.OriginalHeight = hh;

  std::vector<uint8_t> indexes;
  if (Preview) {
    const int64_t dataStart = G.S->Position();
    uint8_t m = 0;
    if (G.S->Read(&m, 1) == 1) SkipSubBlocks(G.S, G.Size);
    G.Reach(Desc, G.S->Position() - dataStart);
  } else if (!GifDecodeFrame(G, Desc, indexes)) {
    return false;
  }
  P.BitsPerSample = tableBits;
  P.SetColorMap(table, 1 << tableBits);
  return Preview || GifFillBitmap(G, Bitmap, indexes, table, tableBits, w, hh, AlphaMask, NoMask);
}

// Animated frames are composed on a canvas of the logical screen. A large screen that reaches
// beyond everything the frames' data could cover would only add background, yet the canvas and
// every composed copy would be allocated and filled at its full size: it is cut to the frames'
// reach (a file of a few kilobytes could otherwise cost gigabytes). The canvas takes the larger
// of the screen and the frames in each direction, so a screen wide but of no height (or the
// reverse) counts with the frames' extent in the other direction.
// The canvas also grows to the widest and to the tallest frame, which may be two different
// frames: a wide, short frame and a narrow, tall one of a few hundred bytes each would make a
// canvas of billions of pixels. Frames that grow the canvas beyond the screen to more than all
// their data together could fill are refused, as the file's frames cannot be composed. A screen
// the frames reach is kept up to kGifReachedScreenKept; a larger one must be one the frames' data
// could fill too (a small frame placed far off on a screen of a few kilobytes' file made a canvas
// of 248 megapixels, copied for every frame composed).
// Each frame is composed on a copy of the screen: fifteen frames of 9 x 7 pixels on a screen of
// 2.7 megapixels in a file of 5 KB were 40 megapixels composed. A screen is cut to the frames'
// reach as well when all its composed frames together exceed kGifComposedKept.
void GifReadScreenCut(TGifRead& G) {
  TIOParamsVals& P = G.P;
  const int64_t kept = std::max<int64_t>(P.GIF_WinWidth, G.ReachW) * std::max<int64_t>(P.GIF_WinHeight, G.ReachH);
  if (kept > kGifScreenAlwaysKept || (G.Frame > 1 && kept * G.Frame > kGifComposedKept)) {
    P.GIF_WinWidth = static_cast<int>(std::min<int64_t>(P.GIF_WinWidth, G.ReachW));
    P.GIF_WinHeight = static_cast<int>(std::min<int64_t>(P.GIF_WinHeight, G.ReachH));
  }
  const int64_t screen = int64_t(P.GIF_WinWidth) * P.GIF_WinHeight;
  const int64_t canvas =
      std::max<int64_t>(P.GIF_WinWidth, G.Widest) * std::max<int64_t>(P.GIF_WinHeight, G.Tallest);
  const int64_t fillable = std::max(kGifScreenAlwaysKept, GifMostPixelsFor(G.AllData));
  if (G.Frame > 1 && canvas > fillable && (canvas > screen || canvas > kGifReachedScreenKept)) G.Progress.Abort();
}

// One frame: its descriptor at the stream's position (after the 0x2C), its local table, and its
// data read (the frame asked for) or skipped. False when reading ends here.
bool GifReadFrame(TGifRead& G, TIEBitmap* Bitmap, bool Preview, TIEMask*& AlphaMask, bool NoMask) {
  uint8_t d[9];
  if (G.S->Read(d, 9) != 9) return false;
  TIERGBPixel local[256] = {};
  int localBits = 0;
  if (d[8] & 0x80) {
    localBits = (d[8] & 7) + 1;
    if (!ReadTable(G.S, 1 << localBits, local)) return false;
  }
  return G.Frame != G.Target ? G.SkipFrameData(d)
                             : GifReadTargetFrame(G, d, local, localBits, Bitmap, Preview, AlphaMask, NoMask);
}

// The frame asked for straight from a walk recorded by an earlier read, and what that walk
// found of the whole file. The file's comments went to the parameters of the read that walked it
// and are not added again: a caller reading every frame holds them once, not once a frame (a
// thousand frames behind a megabyte of comments were a gigabyte of copies).
void GifReadFromWalk(TGifRead& G, const TIEGifWalk& W, TIEBitmap* Bitmap, bool Preview, TIEMask*& AlphaMask,
                     bool NoMask) {
  G.Frame = G.Target;
  std::memcpy(G.Gce, W.Controls.data() + 6 * static_cast<size_t>(G.Target), sizeof(G.Gce));
  G.S->SetPosition(W.FrameAt[static_cast<size_t>(G.Target)]);
  GifReadFrame(G, Bitmap, Preview, AlphaMask, NoMask);
  G.Frame = static_cast<int>(W.FrameAt.size());
  G.ReachW = W.ReachW;
  G.ReachH = W.ReachH;
  G.Widest = W.Widest;
  G.Tallest = W.Tallest;
  G.AllData = W.AllData;
}

}  // namespace

void GifReadImage(TStream* Stream, TIEBitmap* Bitmap, int& FrameCount, TIOParamsVals& P,
                  TIEProgressRec& Progress, bool Preview, TIEMask*& AlphaMask, bool NoMask, TIEGifWalk* Walk) {
  FrameCount = 0;
  const TIEReadBudget::TScope budget;
  try {
    GifSay(Progress, 0);
    if (Progress.IsAborting()) return;
    TGifRead G(Stream, P, Progress);
    if (!GifReadScreen(G)) return;
    if (Walk != nullptr && Walk->Known && G.Target >= 0 && size_t(G.Target) < Walk->FrameAt.size()) {
      GifReadFromWalk(G, *Walk, Bitmap, Preview, AlphaMask, NoMask);
    } else {
      if (Walk != nullptr) *Walk = TIEGifWalk{};
      G.Walk = Walk;
      bool ended = false;  // at the trailer or the end of the stream
      while (!Progress.IsAborting()) {
        uint8_t tag = 0;
        if (Stream->Read(&tag, 1) != 1 || tag == 0x3B) {  // the end of the stream counts as the trailer
          ended = true;
          break;
        }
        if (tag == 0x21) {
          if (!GifReadExtension(G)) {
            ended = true;  // the stream ends inside the extension
            break;
          }
          continue;
        }
        if (tag != 0x2C) continue;  // any other byte is ignored
        if (Walk != nullptr) {
          Walk->FrameAt.push_back(Stream->Position());
          Walk->Controls.insert(Walk->Controls.end(), G.Control, G.Control + sizeof(G.Control));
        }
        std::memset(G.Control, 0, sizeof(G.Control));
        if (!GifReadFrame(G, Bitmap, Preview, AlphaMask, NoMask)) {
          // Unless the frame asked for failed (the abort flag), the stream ended inside this
          // frame: the walk has seen all the file holds, without the frame that is not there, so
          // that the reads of the frames before it do not walk the whole file again each.
          if (Walk != nullptr) {
            Walk->FrameAt.pop_back();
            Walk->Controls.resize(Walk->Controls.size() - sizeof(G.Control));
          }
          ended = true;
          break;
        }
        ++G.Frame;
      }
      if (Walk != nullptr) {
        // Only a walk that reached the end of the file stands for it (a frame asked for that
        // failed ends it early, with the abort flag).
        Walk->Known = ended && !Progress.IsAborting() && Walk->FrameAt.size() == size_t(G.Frame);
        Walk->ReachW = G.ReachW;
        Walk->ReachH = G.ReachH;
        Walk->Widest = G.Widest;
        Walk->Tallest = G.Tallest;
        Walk->AllData = G.AllData;
      }
    }
    GifReadScreenCut(G);
    FrameCount = G.Frame;
    P.SetImageCount(G.Frame);
    P.GIF_ImageCount = G.Frame;
    if (!Progress.IsAborting()) GifSay(Progress, 100);
  } catch (...) {
    Progress.Abort();
  }
}

void GifWriteImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, TIEProgressRec& Progress) {
  GifSay(Progress, 0);
  if (Progress.IsAborting() || Bitmap == nullptr || Bitmap->IsEmpty()) return;
  bool failed = false;
  auto write = [&](const void* d, int64_t n) { IECodecWrite(Stream, d, n, failed, Progress); };
  const int bps = std::clamp(P.BitsPerSample, 1, 8);
  const int w = Bitmap->Width(), h = Bitmap->Height();
  const bool hasAlpha = Bitmap->HasAlphaChannel();
  TIEBitmap* alpha = hasAlpha ? Bitmap->GetAlphaChannel() : nullptr;

  // The source: ie1g for one bit (two colours kept as they are), else ie24RGB.
  TIEWorkingBitmap work(Bitmap);
  TIERGBPixel pal[256] = {};
  TIERGBPixel two[2] = {TIERGBPixel{0, 0, 0}, TIERGBPixel{255, 255, 255}};
  TIEBitmap* src = bps == 1 ? work.To1Bit(two) : work.To24();

  int n = 1 << bps;
  if (hasAlpha) {
    n -= 1;
    P.GIF_FlagTranspColor = true;
  }
  std::vector<uint8_t> indexes(static_cast<size_t>(w) * h, 0);
  std::unique_ptr<TIEQuantizer> quant;
  int palCount = n;
  if (src->PixelFormat() == ie1g) {
    pal[0] = two[0];
    pal[1] = two[1];
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = src->Scanline(y);
      for (int x = 0; x < w; ++x) indexes[static_cast<size_t>(y) * w + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
  } else {
    quant = std::make_unique<TIEQuantizer>(src, pal, std::max(1, n));
    if (quant->HasExactColors()) palCount = std::min(n, quant->ExactCount());
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const TIERGBPixel*>(src->Scanline(y));
      for (int x = 0; x < w; ++x) {
        int i = quant->GetColorIndex(row[x]);
        if (i < 0 || i >= n) i = IENearestPaletteIndex(pal, std::max(1, palCount), row[x]);
        indexes[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(i);
      }
    }
  }
  if (alpha != nullptr)
    for (int y = 0; y < h; ++y) {
      const uint8_t* a = alpha->Scanline(y);
      for (int x = 0; x < w; ++x)
        if (a[x] != 255) indexes[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(n);
    }
  // Colour index of a parameter colour: the quantizer's when it knows it, else the nearest entry.
  auto indexOf = [&](TIERGBPixel c) {
    int i = quant ? quant->GetColorIndex(c) : -1;
    if (i < 0 || i >= n) i = IENearestPaletteIndex(pal, std::max(1, std::min(palCount, n)), c);
    return i;
  };
  GifSay(Progress, 30);
  if (Progress.IsAborting()) return;

  std::string version = P.GIF_Version.size() >= 6 ? P.GIF_Version.substr(0, 6) : std::string("GIF89a");
  std::vector<uint8_t> head(version.begin(), version.end());
  auto put16 = [&](int v) {
    head.push_back(static_cast<uint8_t>(v & 0xFF));
    head.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  };
  put16(w);
  put16(h);
  head.push_back(static_cast<uint8_t>(0x80 | (bps - 1) << 4 | (bps - 1)));
  head.push_back(static_cast<uint8_t>(indexOf(P.GIF_Background)));
  head.push_back(0);
  for (int i = 0; i < (1 << bps); ++i) {  // unused and transparent entries stay black
    head.push_back(pal[i].r);
    head.push_back(pal[i].g);
    head.push_back(pal[i].b);
  }
  const int transIndex = hasAlpha ? n : indexOf(P.GIF_TranspColor);
  head.insert(head.end(), {0x21, 0xF9, 0x04});
  head.push_back(static_cast<uint8_t>((P.GIF_Action & 7) << 2 | (P.GIF_FlagTranspColor ? 1 : 0)));
  put16(P.GIF_DelayTime);
  head.push_back(static_cast<uint8_t>(transIndex));
  head.push_back(0);
  head.push_back(0x2C);
  put16(P.GIF_XPos);
  put16(P.GIF_YPos);
  put16(w);
  put16(h);
  head.push_back(P.GIF_Interlaced ? 0x40 : 0);
  write(head.data(), static_cast<int64_t>(head.size()));
  GifSay(Progress, 70);
  if (Progress.IsAborting()) return;

  TGIFLZWCompFunc encode = P.GIF_LZWCompFunc != nullptr ? P.GIF_LZWCompFunc : IEGifLzwCompressHook;
  if (encode == nullptr) return Progress.Abort();
  encode(Stream, h, w, bps, indexes.data(), P.GIF_Interlaced);

  // Comments: each line in sub-blocks of at most 255 characters; empty lines are skipped (a zero
  // length would end the extension).
  std::vector<uint8_t> tail = {0x21, 0xFE};
  for (int i = 0; i < P.GIF_Comments->Count(); ++i) {
    const std::string line = P.GIF_Comments->Strings(i);
    for (size_t at = 0; at < line.size(); at += 255) {
      const size_t len = std::min<size_t>(255, line.size() - at);
      tail.push_back(static_cast<uint8_t>(len));
      tail.insert(tail.end(), line.begin() + at, line.begin() + at + len);
    }
  }
  tail.push_back(0);
  tail.push_back(0x3B);
  write(tail.data(), static_cast<int64_t>(tail.size()));
  if (!Progress.IsAborting()) GifSay(Progress, 100);
}

namespace {

void GifReadHook(TStream* Stream, TIEBitmap* Bitmap, int& FrameCount, const TIEReadOptions& O, TIEMask*& AlphaMask,
                 TIEProgressRec& Progress, TIOParamsVals& IOParams) {
  GifReadImage(Stream, Bitmap, FrameCount, IOParams, Progress, O.Preview, AlphaMask, O.NoMask, O.GifWalk);
}

}  // namespace

void IERegisterGifCodec() {
  IEGifLzwDecompressHook = GifLzwDecompress;
  IEGifLzwCompressHook = GifLzwCompress;
  IECodecs.GifReadImage = GifReadHook;
  IECodecs.GifWriteImage = GifWriteImage;
}
