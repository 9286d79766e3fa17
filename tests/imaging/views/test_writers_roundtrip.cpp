// Every writer of the library against its reader: each format the format table saves and reads,
// in each of its codings, the layer file's writer in each way it stores images, and the
// layers-and-objects and vector-object writers, x content (flat, gradient, noise, text on white)
// x sizes. Every file loads back: equal pixels, or for lossy writers a picture of the same size
// and close to the one written. A format the table saves and the table below does not name fails
// EveryWriterIsInTheTable.
//
// The read bounds' edges: flat content is what every coding packs densest, so the flat files are
// where a reader's bound of pixels per byte is met; the large cases are genuine pictures at real
// sizes (a white 8000 x 8000 picture, a white A4 page at 1200 dpi as a fax, a flat layer of
// 8192 x 2000 stored raw and deflated), packed as densely as the library's writers pack them. And
// the memory limit's edge, for every writer: a file loads with the limit at exactly the bytes
// its read declares, and one byte below it is refused, the refusal naming the picture's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/ieutils.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieformattable.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"
#include "imaging/views/imageryvect.h"
#include "imaging/views/imageryview.h"
#include "platform/rtl/streams.h"
#include "tests/support/tempfolder.h"

namespace {

enum class TRtContent { Flat, Gradient, Noise, Text };
const char* const kRtContentNames[] = {"flat", "gradient", "noise", "text on white"};

// How a writer's file comes back.
enum class TRtFidelity {
  Exact,    // the same pixels
  Palette,  // the same pixels when the picture has at most 256 colours, else close to them
  Lossy,    // the same size, close pixels
};

// How the file is written and read.
enum class TRtRoute {
  Format,   // SaveToFile with the format record's save route; LoadFromFileFormat
  Layers,   // the view's layer writer with Storage; its layer loader
  All,      // the vector view's layers-and-objects writer with Storage; its loader
  Objects,  // the vector view's object writer, the picture as a bitmap object; its loader
};

struct TRtWriter {
  const char* Name;
  TRtRoute Route;
  int32_t Format;   // the format id (Format route), or the layer images' storage
  bool Bilevel;     // written from a 1-bit picture (the fax codings, WBMP)
  TRtFidelity Back;
  int MaxSide;      // the largest side the writer keeps (icons, WBMP), 0: any
  std::function<void(TIOParamsVals&)> Setup;
};

void RtNone(TIOParamsVals&) {}

const std::vector<TRtWriter>& RtWriters() {
  auto tiff = [](uint8_t Compression) {
    return [Compression](TIOParamsVals& P) { P.TIFF_Compression = Compression; };
  };
  auto fax = [](uint8_t Compression) {
    return [Compression](TIOParamsVals& P) {
      P.TIFF_Compression = Compression;
      P.BitsPerSample = 1;
      P.SamplesPerPixel = 1;
    };
  };
  static const std::vector<TRtWriter> writers = {
      {"TIFF uncompressed", TRtRoute::Format, ioTIFF, false, TRtFidelity::Exact, 0, tiff(0)},
      {"TIFF LZW", TRtRoute::Format, ioTIFF, false, TRtFidelity::Exact, 0, tiff(5)},
      {"TIFF PackBits", TRtRoute::Format, ioTIFF, false, TRtFidelity::Exact, 0, tiff(8)},
      {"TIFF deflate", TRtRoute::Format, ioTIFF, false, TRtFidelity::Exact, 0, tiff(9)},
      {"TIFF JPEG", TRtRoute::Format, ioTIFF, false, TRtFidelity::Lossy, 0, tiff(7)},
      {"TIFF modified Huffman", TRtRoute::Format, ioTIFF, true, TRtFidelity::Exact, 0, fax(1)},
      {"TIFF Group 3", TRtRoute::Format, ioTIFF, true, TRtFidelity::Exact, 0, fax(2)},
      {"TIFF Group 3 two-dimensional", TRtRoute::Format, ioTIFF, true, TRtFidelity::Exact, 0, fax(3)},
      {"TIFF Group 4", TRtRoute::Format, ioTIFF, true, TRtFidelity::Exact, 0, fax(4)},
      {"TIFF 1-bit deflate", TRtRoute::Format, ioTIFF, true, TRtFidelity::Exact, 0, fax(9)},
      {"GIF", TRtRoute::Format, ioGIF, false, TRtFidelity::Palette, 0, RtNone},
      {"GIF interlaced", TRtRoute::Format, ioGIF, false, TRtFidelity::Palette, 0,
       [](TIOParamsVals& P) { P.GIF_Interlaced = true; }},
      {"JPEG", TRtRoute::Format, ioJPEG, false, TRtFidelity::Lossy, 0, RtNone},
      {"JPEG progressive", TRtRoute::Format, ioJPEG, false, TRtFidelity::Lossy, 0,
       [](TIOParamsVals& P) { P.JPEG_Progressive = true; }},
      {"PCX", TRtRoute::Format, ioPCX, false, TRtFidelity::Exact, 0, RtNone},
      {"BMP", TRtRoute::Format, ioBMP, false, TRtFidelity::Exact, 0, RtNone},
      {"BMP run-length", TRtRoute::Format, ioBMP, false, TRtFidelity::Palette, 0,
       [](TIOParamsVals& P) {
         P.BitsPerSample = 8;
         P.SamplesPerPixel = 1;
         P.BMP_Compression = 1;
       }},
      {"ICO", TRtRoute::Format, ioICO, false, TRtFidelity::Exact, 256, RtNone},
      {"PNG", TRtRoute::Format, ioPNG, false, TRtFidelity::Exact, 0, RtNone},
      {"PNG interlaced", TRtRoute::Format, ioPNG, false, TRtFidelity::Exact, 0,
       [](TIOParamsVals& P) { P.PNG_Interlaced = true; }},
      {"PNG 1-bit", TRtRoute::Format, ioPNG, true, TRtFidelity::Exact, 0,
       [](TIOParamsVals& P) {
         P.BitsPerSample = 1;
         P.SamplesPerPixel = 1;
       }},
      {"TGA run-length", TRtRoute::Format, ioTGA, false, TRtFidelity::Exact, 0, RtNone},
      {"TGA", TRtRoute::Format, ioTGA, false, TRtFidelity::Exact, 0, [](TIOParamsVals& P) { P.TGA_Compressed = false; }},
      {"PNM", TRtRoute::Format, ioPXM, false, TRtFidelity::Exact, 0, RtNone},
      {"WBMP", TRtRoute::Format, ioWBMP, true, TRtFidelity::Exact, 255, RtNone},
      {"JPEG 2000", TRtRoute::Format, ioJP2, false, TRtFidelity::Lossy, 0, RtNone},
      {"JPEG 2000 code stream", TRtRoute::Format, ioJ2K, false, TRtFidelity::Lossy, 0, RtNone},
      {"DCX", TRtRoute::Format, ioDCX, false, TRtFidelity::Exact, 0, RtNone},
      {"PSD", TRtRoute::Format, ioPSD, false, TRtFidelity::Exact, 0, RtNone},
      {"HD Photo", TRtRoute::Format, ioHDP, false, TRtFidelity::Lossy, 0, RtNone},
      {"HD Photo lossless", TRtRoute::Format, ioHDP, false, TRtFidelity::Exact, 0,
       [](TIOParamsVals& P) { P.HDP_Lossless = true; }},
      {"layers raw deflated", TRtRoute::Layers, -1, false, TRtFidelity::Exact, 0, RtNone},
      {"layers raw", TRtRoute::Layers, -2, false, TRtFidelity::Exact, 0, RtNone},
      {"layers PNG", TRtRoute::Layers, ioPNG, false, TRtFidelity::Exact, 0, RtNone},
      {"layers JPEG", TRtRoute::Layers, ioJPEG, false, TRtFidelity::Lossy, 0, RtNone},
      {"layers and objects", TRtRoute::All, -1, false, TRtFidelity::Exact, 0, RtNone},
      {"layers and objects PNG", TRtRoute::All, ioPNG, false, TRtFidelity::Exact, 0, RtNone},
      {"vector objects", TRtRoute::Objects, 0, false, TRtFidelity::Exact, 0, RtNone},
  };
  return writers;
}

// The formats the table saves through the IO component that have no reader in the library: a
// document for a printer or a viewer.
const std::set<int32_t> kRtWriteOnly = {ioPS, ioPDF};

// ---- pictures ----

// Content of W x H in 24-bit pixels (from a fixed seed for the noise and the text).
void RtMake(TIEBitmap& B, TRtContent Content, int W, int H) {
  B.Allocate(W, H, ie24RGB);
  if (Content == TRtContent::Flat) {
    B.Fill(0xFFFFFF);
    return;
  }
  std::mt19937 random(20261215u);
  std::vector<uint8_t> row(size_t(W) * 3);
  for (int y = 0; y < H; ++y) {
    if (Content == TRtContent::Gradient) {
      for (int x = 0; x < W; ++x) {
        row[size_t(x) * 3] = uint8_t(128 + (x + y) % 64);  // blue
        row[size_t(x) * 3 + 1] = uint8_t(int64_t(y) * 255 / std::max(1, H - 1));
        row[size_t(x) * 3 + 2] = uint8_t(int64_t(x) * 255 / std::max(1, W - 1));
      }
    } else if (Content == TRtContent::Noise) {
      for (uint8_t& b : row) b = uint8_t(random());
    }
    if (Content != TRtContent::Text) std::copy(row.begin(), row.end(), B.Scanline(y));
  }
  if (Content != TRtContent::Text) return;
  // Lines of words on white: glyphs of 7 x 11 pixels of black strokes, a pixel apart, words of
  // 2 to 9 of them, lines 18 rows apart within margins.
  B.Fill(0xFFFFFF);
  for (int top = 4; top + 11 < H; top += 18) {
    int x = 3;
    while (x + 8 < W) {
      const int letters = 2 + int(random() % 8);
      for (int k = 0; k < letters && x + 8 < W; ++k, x += 8) {
        const uint32_t strokes = random();
        for (int gy = 0; gy < 11; ++gy)
          for (int gx = 0; gx < 7; ++gx) {
            const bool ink = (gx == 0 && (strokes & 1)) || (gx == 6 && (strokes & 2)) || (gy == 0 && (strokes & 4)) ||
                             (gy == 5 && (strokes & 8)) || (gy == 10 && (strokes & 16)) ||
                             (gx == gy * 6 / 10 && (strokes & 32));
            if (ink) std::fill_n(B.Scanline(top + gy) + size_t(x + gx) * 3, 3, uint8_t(0));
          }
      }
      x += 6;
    }
  }
}

// The bilevel picture of B (dark pixels black), 1 bit a pixel.
void RtBilevel(TIEBitmap& B) {
  TIEBitmap bits;
  bits.Allocate(B.Width(), B.Height(), ie1g);
  for (int y = 0; y < B.Height(); ++y) {
    const uint8_t* s = B.Scanline(y);
    uint8_t* d = bits.Scanline(y);
    std::fill_n(d, bits.RowLen(), uint8_t(0));
    for (int x = 0; x < B.Width(); ++x)
      if (int(s[3 * x]) + s[3 * x + 1] + s[3 * x + 2] >= 384) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
  }
  B.Assign(&bits);
}

bool RtFewColours(TIEBitmap& B) {
  if (B.PixelFormat() != ie24RGB) return true;
  std::set<uint32_t> seen;
  for (int y = 0; y < B.Height(); ++y) {
    const uint8_t* s = B.Scanline(y);
    for (int x = 0; x < B.Width(); ++x) {
      seen.insert(uint32_t(s[3 * x]) | uint32_t(s[3 * x + 1]) << 8 | uint32_t(s[3 * x + 2]) << 16);
      if (seen.size() > 256) return false;
    }
  }
  return true;
}

// Compares the picture read back with the one written: equal rows, or (Close) the same size and
// every 8 x 8 block's mean within a small distance of the original's (lossy codings keep a block's
// mean however they treat its detail).
void RtExpectBack(TIEBitmap& Written, TIEBitmap& Read, bool Close) {
  ASSERT_EQ(Read.Width(), Written.Width());
  ASSERT_EQ(Read.Height(), Written.Height());
  const TIEPixelFormat pf = Written.PixelFormat();
  if (Read.PixelFormat() != pf) {
    if (pf == ie1g && !Close) {
      Read.SetPixelFormat(ie24RGB);
      TIEBitmap bits;
      bits.Assign(&Read);
      RtBilevel(bits);
      Read.Assign(&bits);
    } else {
      Read.SetPixelFormat(pf);
    }
  }
  ASSERT_EQ(Read.PixelFormat(), pf);
  const int W = Written.Width(), H = Written.Height();
  if (!Close) {
    const size_t bytes = pf == ie1g ? size_t(W + 7) / 8 : size_t(W) * 3;
    for (int y = 0; y < H; ++y) {
      const uint8_t* a = Written.Scanline(y);
      const uint8_t* b = Read.Scanline(y);
      if (std::equal(a, a + bytes - (pf == ie1g && W % 8 ? 1 : 0), b)) {
        if (pf != ie1g || W % 8 == 0) continue;
        const uint8_t mask = uint8_t(0xFF << (8 - W % 8));
        if ((a[bytes - 1] & mask) == (b[bytes - 1] & mask)) continue;
      }
      FAIL() << "row " << y << " differs";
    }
    return;
  }
  double total = 0, worst = 0;
  int blocks = 0;
  for (int by = 0; by < H; by += 8)
    for (int bx = 0; bx < W; bx += 8) {
      for (int c = 0; c < 3; ++c) {
        double sa = 0, sb = 0;
        int n = 0;
        for (int y = by; y < std::min(H, by + 8); ++y)
          for (int x = bx; x < std::min(W, bx + 8); ++x, ++n) {
            sa += Written.Scanline(y)[3 * x + c];
            sb += Read.Scanline(y)[3 * x + c];
          }
        const double d = std::fabs(sa - sb) / n;
        total += d;
        worst = std::max(worst, d);
      }
      ++blocks;
    }
  EXPECT_LE(total / (3.0 * blocks), 6.0) << "blocks' means on average";
  EXPECT_LE(worst, 48.0) << "the farthest block's mean";
}

// ---- writing and reading ----

class WritersRoundTrip : public ::testing::Test {
protected:
  void SetUp() override {
    IEImagingStartup();
    ASSERT_TRUE(Folder.Made());
  }
  void TearDown() override { IEImagingShutdown(); }

  // Writes Picture with W; the file's name.
  std::string Write(const TRtWriter& W, TIEBitmap& Picture) {
    const std::string file = Folder / "written";
    switch (W.Route) {
      case TRtRoute::Format: {
        const TIEFormatRecord* r = IEFormatRecordOf(W.Format);
        TImageryIO io(nullptr);
        io.IEBitmap()->Assign(&Picture);
        io.Params->Width = Picture.Width();
        io.Params->Height = Picture.Height();
        io.Params->BitsPerSample = Picture.PixelFormat() == ie1g ? 1 : 8;
        io.Params->SamplesPerPixel = Picture.PixelFormat() == ie1g ? 1 : 3;
        if (W.Format == ioICO) {
          for (auto& s : io.Params->ICO_Sizes) s = TIEIcoSize{0, 0};
          for (auto& b : io.Params->ICO_BitCount) b = 0;
          io.Params->ICO_Sizes[0] = TIEIcoSize{Picture.Width(), Picture.Height()};
          io.Params->ICO_BitCount[0] = 24;
        }
        W.Setup(*io.Params);
        r->SaveFile(&io, file);
        EXPECT_FALSE(io.Aborting.load()) << "written";
        break;
      }
      case TRtRoute::Layers: {
        TImageryView view(nullptr);
        view.GetIEBitmap()->Assign(&Picture);
        view.Update();
        TFileStream fs(file, fmCreate);
        view.SaveLayersToStream(&fs, W.Format);
        break;
      }
      case TRtRoute::All:
      case TRtRoute::Objects: {
        TImageryVect view(nullptr);
        view.GetIEBitmap()->Assign(&Picture);
        view.Update();
        TIEVObject o;
        o.Kind = iekBITMAP;
        o.X1 = 1;
        o.Y1 = 2;
        o.X2 = 30;
        o.Y2 = 40;
        view.SetObjectBitmap(view.AddObjectRecord(o), &Picture);
        TFileStream fs(file, fmCreate);
        if (W.Route == TRtRoute::All)
          view.SaveToStreamAll(&fs, W.Format);
        else
          view.SaveToStreamIEV(&fs);
        break;
      }
    }
    return file;
  }

  // Reads File as W wrote it into Read (the layer, or the bitmap object's picture); false when
  // the read was refused.
  bool Read(const TRtWriter& W, const std::string& File, TIEBitmap& Read) {
    switch (W.Route) {
      case TRtRoute::Format: {
        TImageryIO io(nullptr);
        io.AttachBitmap(&Read);
        io.LoadFromFileFormat(File, W.Format);
        io.AttachBitmap(nullptr);
        return !io.Aborting.load() && Read.Width() > 0;
      }
      case TRtRoute::Layers: {
        TImageryView view(nullptr);
        TFileStream fs(File, fmOpenRead);
        if (!view.LoadLayersFromStream(&fs)) return false;
        Read.Assign(view.GetLayer(0)->Bitmap);
        return true;
      }
      case TRtRoute::All:
      case TRtRoute::Objects: {
        TImageryVect view(nullptr);
        TFileStream fs(File, fmOpenRead);
        try {
          if (!(W.Route == TRtRoute::All ? view.LoadFromStreamAll(&fs) : view.LoadFromStreamIEV(&fs))) return false;
        } catch (const Exception&) {
          return false;
        }
        if (view.ObjectsCount() != 1) return false;
        TIEBitmap* object = view.GetObjectBitmap(view.GetObjectAtDrawingOrder(0));
        if (object == nullptr) return false;
        if (W.Route == TRtRoute::All) {
          // the layer and the object's picture are both the picture written
          TIEBitmap layer;
          layer.Assign(view.GetLayer(0)->Bitmap);
          TIEBitmap again;
          again.Assign(object);
          RtExpectBack(layer, again, false);
        }
        Read.Assign(object);
        return true;
      }
    }
    return false;
  }

  // Writes Content of W x H with the writer and reads it back.
  void RoundTrip(const TRtWriter& W, TRtContent Content, int Width, int Height) {
    SCOPED_TRACE(std::string(W.Name) + ", " + kRtContentNames[int(Content)] + ", " + std::to_string(Width) + " x " +
                 std::to_string(Height));
    TIEBitmap picture;
    RtMake(picture, Content, Width, Height);
    if (W.Bilevel) RtBilevel(picture);
    const bool close = W.Back == TRtFidelity::Lossy || (W.Back == TRtFidelity::Palette && !RtFewColours(picture));
    const std::string file = Write(W, picture);
    TIEBitmap back;
    ASSERT_TRUE(Read(W, file, back)) << TIEReadBudget::Refusal();
    RtExpectBack(picture, back, close);
  }

  TTestFolder Folder{"orv_roundtrip_"};
};

// Every format the format table saves through the IO component is written by the table above,
// or has no reader to read it back.
TEST_F(WritersRoundTrip, EveryWriterIsInTheTable) {
  std::set<int32_t> written;
  for (const TRtWriter& w : RtWriters())
    if (w.Route == TRtRoute::Format) written.insert(w.Format);
  int saved = 0;
  for (const TIEFormatRecord& r : IEFormatRecords()) {
    if (r.SaveFile == nullptr || r.CanWrite == nullptr || !r.CanWrite(IECodecs)) continue;
    ++saved;
    const bool readable = r.CanRead != nullptr && r.CanRead(IECodecs);
    if (kRtWriteOnly.count(r.FileType)) {
      EXPECT_FALSE(readable) << r.FullName << " is read now: it belongs in the round trip";
      continue;
    }
    EXPECT_TRUE(written.count(r.FileType)) << r.FullName << " (id " << r.FileType << ") is saved but not round-tripped";
  }
  EXPECT_GE(saved, 17);
}

// Every writer, every content, at a small odd size and at a photo's screen size; the writers in
// three parts (every third of the table each), which CTest runs side by side.
class WritersRoundTripContent : public WritersRoundTrip, public ::testing::WithParamInterface<int> {};

TEST_P(WritersRoundTripContent, EveryWriterEveryContent) {
  const std::vector<TRtWriter>& writers = RtWriters();
  for (size_t i = size_t(GetParam()); i < writers.size(); i += 3) {
    const TRtWriter& w = writers[i];
    for (TRtContent c : {TRtContent::Flat, TRtContent::Gradient, TRtContent::Noise, TRtContent::Text})
      for (const auto& [width, height] : {std::pair{37, 23}, std::pair{640, 480}}) {
        const int side = w.MaxSide > 0 ? std::min(w.MaxSide, width) : width;
        RoundTrip(w, c, side, w.MaxSide > 0 ? std::min(w.MaxSide, height) : height);
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Part1, WritersRoundTripContent, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(Part2, WritersRoundTripContent, ::testing::Values(1));
INSTANTIATE_TEST_SUITE_P(Part3, WritersRoundTripContent, ::testing::Values(2));

// The memory limit's edge, for every writer: with the limit at exactly what its read declares the
// file loads; a byte below, it is refused, and the refusal names the picture in megapixels.
TEST_F(WritersRoundTrip, EveryReaderMeetsTheMemoryLimitAtItsEdge) {
  for (const TRtWriter& w : RtWriters()) {
    SCOPED_TRACE(w.Name);
    TIEBitmap picture;
    RtMake(picture, TRtContent::Gradient, w.MaxSide > 0 ? w.MaxSide : 700, w.MaxSide > 0 ? w.MaxSide : 500);
    if (w.Bilevel) RtBilevel(picture);
    const std::string file = Write(w, picture);
    double built = 0;
    {
      const TIEReadBudget::TScope budget;
      TIEBitmap back;
      ASSERT_TRUE(Read(w, file, back));
      built = TIEReadBudget::BuiltBytes();
    }
    ASSERT_GE(built, double(picture.Width()) * picture.Height() / 8) << "the read declares what it builds";
    const int64_t edge = int64_t(std::ceil(built));
    {
      const TIEReadBudget::TLimit limit(edge);
      TIEBitmap back;
      EXPECT_TRUE(Read(w, file, back)) << TIEReadBudget::Refusal();
    }
    {
      const TIEReadBudget::TLimit limit(edge - 1);
      const uint64_t refusals = TIEReadBudget::Refusals();
      TIEBitmap back;
      EXPECT_FALSE(Read(w, file, back));
      EXPECT_GT(TIEReadBudget::Refusals(), refusals);
      EXPECT_NE(TIEReadBudget::Refusal().find("The picture is "), std::string::npos) << TIEReadBudget::Refusal();
      EXPECT_NE(TIEReadBudget::Refusal().find(" megapixels and needs "), std::string::npos)
          << TIEReadBudget::Refusal();
    }
  }
}

// Genuine pictures at real sizes, flat, which their codings pack densest: each loads.
struct TRtLarge {
  const char* Writer;
  int Width, Height;
};

class WritersRoundTripLarge : public WritersRoundTrip, public ::testing::WithParamInterface<TRtLarge> {};

void PrintTo(const TRtLarge& L, std::ostream* Out) { *Out << L.Writer << " " << L.Width << " x " << L.Height; }

TEST_P(WritersRoundTripLarge, FlatPictureLoads) {
  const TRtLarge& large = GetParam();
  const TRtWriter* writer = nullptr;
  for (const TRtWriter& w : RtWriters())
    if (std::string(w.Name) == large.Writer) writer = &w;
  ASSERT_NE(writer, nullptr) << large.Writer;
  RoundTrip(*writer, TRtContent::Flat, large.Width, large.Height);
}

// A white 8000 x 8000 picture as PNG and as a deflated TIFF, a white A4 page at 1200 dpi as a
// Group 4 fax and at 600 dpi as a 1-bit PNG, and flat layers stored raw and deflated.
INSTANTIATE_TEST_SUITE_P(Deflate, WritersRoundTripLarge,
                         ::testing::Values(TRtLarge{"PNG", 8000, 8000}, TRtLarge{"TIFF deflate", 8000, 8000},
                                           TRtLarge{"PNG 1-bit", 4960, 7016}));
INSTANTIATE_TEST_SUITE_P(Runs, WritersRoundTripLarge,
                         ::testing::Values(TRtLarge{"TIFF Group 4", 9920, 14032},
                                           TRtLarge{"layers raw deflated", 8192, 2000},
                                           TRtLarge{"layers raw deflated", 4000, 3000},
                                           TRtLarge{"BMP run-length", 6000, 4000}));

// Documents of many layers at real sizes, as the library holds them and saves them, in every
// layout of the layer file: 24 white layers of 4000 x 3000 with an alpha channel (48 MB each,
// 1,152 MB in all, a few kilobytes a layer where the layout packs) come back whole. The read
// holds each layer once it is read and gives back what its reading built on the way, so what it
// held at once (the read budget's count, in bytes) is the layers, the view's copy of the first
// and one layer's reading, never the sum of everything it built. (The document written holds
// its layers in one block of pixels and one of alpha, which every layer's bitmap wraps from a
// row of its own: the case pays for the gigabyte once, where the read makes it.)
class WritersRoundTripLayers : public WritersRoundTrip, public ::testing::WithParamInterface<const char*> {};

TEST_P(WritersRoundTripLayers, TwentyFourLayersOfTwelveMegapixelsComeBack) {
  constexpr int kLayers = 24, kW = 4000, kH = 3000;
  const TRtWriter* writer = nullptr;
  for (const TRtWriter& w : RtWriters())
    if (std::string(w.Name) == GetParam()) writer = &w;
  ASSERT_NE(writer, nullptr) << GetParam();
  // Each layer white, its alpha channel opaque but for a square of half-transparent pixels
  // (an alpha channel all opaque is not written by every layout), a row apart on each layer,
  // and each layer named and placed apart, so a layer read in another's place shows.
  constexpr int kSquareX = 97, kSquareRow = 61;
  std::vector<int> squareY(kLayers, -1);  // the square's top row on each layer
  auto name = [](int Layer) { return "layer " + std::to_string(Layer + 1); };
  const std::string file = Folder / "layers";
  {
    // Layer i wraps the blocks from their row i, so the square of the alpha block is on another
    // row of each layer.
    const size_t pixelRow = size_t(IERowLength(kW, 24)), alphaRow = size_t(IERowLength(kW, 8));
    std::vector<uint8_t> pixels(pixelRow * (kH + kLayers), 0xFF), alpha(alphaRow * (kH + kLayers), 255);
    for (int y = kSquareRow; y < kSquareRow + 10; ++y)
      std::memset(alpha.data() + alphaRow * y + kSquareX, 128, 10);
    TImageryView view(nullptr);
    view.GetIEBitmap()->Allocate(1, 1, ie24RGB);
    for (int i = 1; i < kLayers; ++i) view.AddLayer();
    for (int i = 0; i < kLayers; ++i) {
      TIELayer* layer = view.GetLayer(i);
      layer->Name = name(i);
      layer->Left = 5 * i;
      layer->Top = 3 * i;
      TIEBitmap* b = layer->Bitmap;
      b->EncapsulateMemory(pixels.data() + pixelRow * i, kW, kH, ie24RGB);
      auto* a = new TIEBitmap();
      a->EncapsulateMemory(alpha.data() + alphaRow * i, kW, kH, ie8g);
      b->AttachAlphaChannel(a);
      for (int y = 0; y < kH && squareY[size_t(i)] < 0; ++y)
        if (b->GetAlpha(kSquareX, y) == 128) squareY[size_t(i)] = y;
      ASSERT_GT(squareY[size_t(i)], 0) << name(i);
      if (i > 0) {
        ASSERT_NE(squareY[size_t(i)], squareY[size_t(i) - 1]) << name(i);
      }
    }
    view.SetLayersCurrent(0);
    TFileStream fs(file, fmCreate);
    view.SaveLayersToStream(&fs, writer->Format);
  }
  const bool keepsAlpha = writer->Format != ioJPEG;
  const double layerBytes = double(kW) * kH * (keepsAlpha ? 4 : 3);
  TImageryView back(nullptr);
  const TIEReadBudget::TScope budget;
  {
    TFileStream fs(file, fmOpenRead);
    ASSERT_TRUE(back.LoadLayersFromStream(&fs)) << TIEReadBudget::Refusal();
  }
  ASSERT_EQ(back.GetLayersCount(), kLayers);
  EXPECT_GE(TIEReadBudget::BuiltBytes(), (kLayers + 1) * layerBytes) << "every layer and the view's copy counted";
  EXPECT_LE(TIEReadBudget::BuiltBytes(), (kLayers + 2) * layerBytes + 4.0 * kW * kH)
      << "beyond the layers held, one layer's reading at a time";
  const std::vector<uint8_t> white(size_t(kW) * 3, 0xFF);
  for (int i = 0; i < kLayers; ++i) {
    SCOPED_TRACE("layer " + std::to_string(i + 1));
    EXPECT_EQ(back.GetLayer(i)->Name, name(i));
    EXPECT_EQ(back.GetLayer(i)->Left, 5 * i);
    EXPECT_EQ(back.GetLayer(i)->Top, 3 * i);
    TIEBitmap* b = back.GetLayer(i)->Bitmap;
    ASSERT_EQ(b->Width(), kW);
    ASSERT_EQ(b->Height(), kH);
    ASSERT_EQ(b->PixelFormat(), ie24RGB);
    for (int y = 0; y < kH; ++y) {
      const uint8_t* row = b->Scanline(y);
      if (std::memcmp(row, white.data(), white.size()) == 0) continue;
      ASSERT_EQ(writer->Back, TRtFidelity::Lossy) << "row " << y << " is not white";
      for (int x = 0; x < kW * 3; ++x) ASSERT_GE(row[x], 250) << "row " << y << ", byte " << x;
    }
    ASSERT_EQ(b->HasAlphaChannel(), keepsAlpha);
    if (!keepsAlpha) continue;
    const int sy = squareY[size_t(i)];
    EXPECT_EQ(b->GetAlpha(kSquareX, sy - 1), 255);
    EXPECT_EQ(b->GetAlpha(kSquareX, sy), 128);
    EXPECT_EQ(b->GetAlpha(kSquareX + 9, sy + 9), 128);
    EXPECT_EQ(b->GetAlpha(kSquareX + 10, sy), 255);
    EXPECT_EQ(b->GetAlpha(kSquareX, sy + 10), 255);
    EXPECT_EQ(b->GetAlpha(kW - 1, kH - 1), 255);
  }
}

// One layout a suite, so CTest runs them side by side.
INSTANTIATE_TEST_SUITE_P(RawDeflated, WritersRoundTripLayers, ::testing::Values("layers raw deflated"));
INSTANTIATE_TEST_SUITE_P(Raw, WritersRoundTripLayers, ::testing::Values("layers raw"));
INSTANTIATE_TEST_SUITE_P(Png, WritersRoundTripLayers, ::testing::Values("layers PNG"));
INSTANTIATE_TEST_SUITE_P(Jpeg, WritersRoundTripLayers, ::testing::Values("layers JPEG"));

}  // namespace
