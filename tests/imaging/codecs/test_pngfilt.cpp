// PNG codec: reading every colour type and depth (files made with libpng), palette, tRNS, bKGD,
// pHYs and text; writing every colour type; the thumbnail frame; damaged files.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codectest.h"
#include "imaging/codecs/pngfilt.h"
#include "imaging/core/iemask.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/strings.h"

namespace {

struct TPngLayout {
  int w = 8, h = 6, depth = 8, type = PNG_COLOR_TYPE_RGB;
  bool interlace = false;
  std::vector<png_color> palette;
  std::vector<png_byte> trnsIndex;  // palette transparency
  bool bkgd = false;
  png_color_16 bk{};
  png_uint_32 ppm = 0;
  std::vector<std::pair<std::string, std::string>> texts;
  // Sample value of channel c at (x, y), in the file's depth.
  std::function<int(int x, int y, int c)> sample = [](int x, int y, int c) { return (x * 31 + y * 17 + c * 50) & 0xFF; };
};

void WriteFn(png_structp png, png_bytep data, png_size_t n) {
  static_cast<TMemoryStream*>(png_get_io_ptr(png))->Write(data, static_cast<int64_t>(n));
}
void FlushFn(png_structp) {}

// Writes the layout's rows (every pass of an interlaced picture) once the header is written.
void WriteRows(png_structp png, png_infop info, const TPngLayout& s) {
  const int channels = png_get_channels(png, info);
  const int passes = png_set_interlace_handling(png);
  std::vector<png_byte> row(static_cast<size_t>(s.w) * channels * 2 + 8);
  for (int p = 0; p < passes; ++p)
    for (int y = 0; y < s.h; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < s.w; ++x)
        for (int c = 0; c < channels; ++c) {
          const int v = s.sample(x, y, c);
          if (s.depth == 16) {
            row[(x * channels + c) * 2] = static_cast<png_byte>(v >> 8);
            row[(x * channels + c) * 2 + 1] = static_cast<png_byte>(v);
          } else if (s.depth == 8) {
            row[x * channels + c] = static_cast<png_byte>(v);
          } else {
            const int bit = x * s.depth;
            row[bit / 8] |= static_cast<png_byte>((v & ((1 << s.depth) - 1)) << (8 - s.depth - bit % 8));
          }
        }
      png_write_row(png, row.data());
    }
}

std::vector<uint8_t> MakePng(const TPngLayout& s) {
  TMemoryStream out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, WriteFn, FlushFn);
  png_set_IHDR(png, info, s.w, s.h, s.depth, s.type, s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.trnsIndex.empty()) png_set_tRNS(png, info, s.trnsIndex.data(), static_cast<int>(s.trnsIndex.size()), nullptr);
  if (s.bkgd) png_set_bKGD(png, info, &s.bk);
  if (s.ppm) png_set_pHYs(png, info, s.ppm, s.ppm, PNG_RESOLUTION_METER);
  std::vector<png_text> texts;
  for (auto& t : s.texts) {
    png_text pt{};
    pt.compression = PNG_TEXT_COMPRESSION_NONE;
    pt.key = const_cast<char*>(t.first.c_str());
    pt.text = const_cast<char*>(t.second.c_str());
    pt.text_length = t.second.size();
    texts.push_back(pt);
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  png_write_info(png, info);
  WriteRows(png, info, s);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return Bytes(out);
}

std::unique_ptr<TRead> PngRead(const std::vector<uint8_t>& data, bool native = false, bool preview = false) {
  auto r = std::make_unique<TRead>();
  r->Params.IsNativePixelFormat = native;
  TMemoryStream s;
  Load(s, data);
  TTestProgress pr;
  PngReadImage(&s, &r->Bitmap, r->Params, preview, pr.Rec);
  r->Aborted = pr.Aborted();
  return r;
}

std::vector<uint8_t> PngWrite(TIEBitmap& bmp, TIOParamsVals& p, TIEMask* mask = nullptr) {
  TMemoryStream out;
  TTestProgress pr;
  PngWriteImage(&out, &bmp, p, mask, pr.Rec);
  EXPECT_FALSE(pr.Aborted());
  return Bytes(out);
}

}  // namespace

TEST(Png, ReadsEveryColourTypeAndDepth) {
  std::vector<png_color> pal16;
  for (int i = 0; i < 16; ++i) pal16.push_back(png_color{static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 16), 7});
  struct Case {
    const char* name;
    int type, depth;
    bool native;
    TIEPixelFormat pf;
    int spp;
    bool alpha;
  } cases[] = {
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, ie1g, 1, false},
      {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, ie24RGB, 1, false},
      {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false, ie24RGB, 1, false},
      {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, ie24RGB, 1, false},
      {"grey 8 native", PNG_COLOR_TYPE_GRAY, 8, true, ie8g, 1, false},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, ie24RGB, 1, false},
      {"grey 16 native", PNG_COLOR_TYPE_GRAY, 16, true, ie16g, 1, false},
      {"grey alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, ie24RGB, 2, true},
      {"grey alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, ie24RGB, 2, true},
      {"rgb 8", PNG_COLOR_TYPE_RGB, 8, false, ie24RGB, 3, false},
      {"rgb 16", PNG_COLOR_TYPE_RGB, 16, false, ie24RGB, 3, false},
      {"rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, ie24RGB, 4, true},
      {"rgba 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, ie24RGB, 4, true},
      {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, ie24RGB, 1, false},
      {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, ie24RGB, 1, false},
      {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, ie24RGB, 1, false},
      {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, ie24RGB, 1, false},
      {"palette 8 native", PNG_COLOR_TYPE_PALETTE, 8, true, ie8p, 1, false},
  };
  for (bool interlace : {false, true})
    for (auto& c : cases) {
      TPngLayout s;
      s.w = 13;
      s.h = 9;
      s.type = c.type;
      s.depth = c.depth;
      s.interlace = interlace;
      const int maxv = (1 << c.depth) - 1;
      if (c.type == PNG_COLOR_TYPE_PALETTE) s.palette.assign(pal16.begin(), pal16.begin() + std::min(16, maxv + 1));
      const int palN = static_cast<int>(s.palette.size());
      s.sample = [&](int x, int y, int ch) {
        if (c.type == PNG_COLOR_TYPE_PALETTE) return (x + y) % palN;
        if (ch == 3 || (c.type == PNG_COLOR_TYPE_GRAY_ALPHA && ch == 1)) return x == 0 ? 0 : maxv;  // alpha
        return ((x * 7 + y * 3 + ch * 5) % (maxv + 1));
      };
      auto r = PngRead(MakePng(s), c.native);
      SCOPED_TRACE(std::string(c.name) + (interlace ? " interlaced" : ""));
      ASSERT_FALSE(r->Aborted);
      EXPECT_EQ(r->Bitmap.PixelFormat(), c.pf);
      EXPECT_EQ(r->Params.SamplesPerPixel, c.spp);
      EXPECT_EQ(r->Params.BitsPerSample, c.depth);
      EXPECT_EQ(r->Params.PNG_Interlaced, interlace);
      EXPECT_EQ(r->Bitmap.HasAlphaChannel(), c.alpha);
      // Every pixel against the source sample, as 8-bit colour.
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
          TIERGBPixel got = r->Bitmap.GetPixelAsRGB(x, y);
          TIERGBPixel want;
          if (c.type == PNG_COLOR_TYPE_PALETTE) {
            png_color pc = s.palette[s.sample(x, y, 0)];
            want = PixRGB(pc.red, pc.green, pc.blue);
          } else if (c.depth == 16) {
            // 16-bit samples keep their high byte.
            auto hi = [&](int ch) { return s.sample(x, y, ch) >> 8; };
            bool colour = c.type & PNG_COLOR_MASK_COLOR;
            want = colour ? PixRGB(hi(0), hi(1), hi(2)) : PixRGB(hi(0), hi(0), hi(0));
          } else {
            int scale = 255 / maxv;
            auto v = [&](int ch) { return s.sample(x, y, ch) * scale; };
            bool colour = c.type & PNG_COLOR_MASK_COLOR;
            want = colour ? PixRGB(v(0), v(1), v(2)) : PixRGB(v(0), v(0), v(0));
          }
          ASSERT_EQ(got, want) << x << "," << y;
          if (c.alpha) {
            ASSERT_EQ(r->Bitmap.GetAlphaChannel()->Scanline(y)[x], x == 0 ? 0 : 255);
          }
        }
      if (c.type == PNG_COLOR_TYPE_PALETTE) {
        EXPECT_EQ(r->Params.ColorMapCount, palN);
      }
    }
}

TEST(Png, PaletteTransparencyBackgroundResolutionAndText) {
  TPngLayout s;
  s.type = PNG_COLOR_TYPE_PALETTE;
  s.palette = {{10, 20, 30}, {200, 100, 50}, {0, 0, 255}};
  s.trnsIndex = {0};
  s.bkgd = true;
  s.bk.index = 1;
  s.ppm = 3780;
  s.texts = {{"Title", "Frame"}, {"Author", "Studio"}};
  s.sample = [](int x, int, int) { return x % 3; };
  auto r = PngRead(MakePng(s));
  ASSERT_FALSE(r->Aborted);
  EXPECT_TRUE(r->Bitmap.HasAlphaChannel());
  EXPECT_EQ(r->Bitmap.GetAlphaChannel()->Scanline(0)[0], 0);
  EXPECT_EQ(r->Bitmap.GetAlphaChannel()->Scanline(0)[1], 255);
  EXPECT_EQ(r->Params.PNG_Background, PixRGB(200, 100, 50));
  EXPECT_EQ(r->Params.DpiX, 96);
  ASSERT_EQ(r->Params.PNG_TextKeys->Count(), 2);
  EXPECT_EQ(r->Params.PNG_TextKeys->Get(1), "Author");
  EXPECT_EQ(r->Params.PNG_TextValues->Get(1), "Studio");
  // Native format ignores the transparency.
  auto n = PngRead(MakePng(s), true);
  EXPECT_EQ(n->Bitmap.PixelFormat(), ie8p);
  EXPECT_FALSE(n->Bitmap.HasAlphaChannel());
  EXPECT_EQ(n->Bitmap.GetPaletteEntry(2), PixRGB(0, 0, 255));
  // 16-bit background, no pHYs: the default resolution.
  TPngLayout s16;
  s16.depth = 16;
  s16.bkgd = true;
  s16.bk.red = 65535, s16.bk.green = 32896, s16.bk.blue = 0;
  auto r16 = PngRead(MakePng(s16), false, true);
  EXPECT_EQ(r16->Params.PNG_Background, PixRGB(255, 128, 0));
  EXPECT_EQ(r16->Params.DpiX, IEDefaultDpiX);
  EXPECT_TRUE(r16->Bitmap.IsEmpty());  // parameters only
  EXPECT_EQ(r16->Params.Width, 8);
}

TEST(Png, ThumbnailFrameLoadsWithAlpha) {
  // The thumbnail frame: RGB with alpha, an opaque border around a see-through middle.
  TPngLayout s;
  s.w = 120;
  s.h = 100;
  s.type = PNG_COLOR_TYPE_RGB_ALPHA;
  s.sample = [&](int x, int y, int c) {
    bool border = x < 6 || y < 6 || x >= 114 || y >= 94;
    if (c == 3) return border ? 255 : 0;
    return c == 0 ? 90 : 60;
  };
  TMemoryStream file;
  auto bytes = MakePng(s);
  auto r = PngRead(bytes);
  ASSERT_FALSE(r->Aborted);
  EXPECT_EQ(r->Bitmap.PixelFormat(), ie24RGB);
  ASSERT_TRUE(r->Bitmap.HasAlphaChannel());
  EXPECT_FALSE(r->Bitmap.GetAlphaChannel()->Full);
  EXPECT_EQ(r->Params.SamplesPerPixel, 4);
  EXPECT_EQ(r->Params.BitsPerSample, 8);
  EXPECT_EQ(r->Bitmap.GetAlphaChannel()->Scanline(50)[60], 0);
  EXPECT_EQ(r->Bitmap.GetAlphaChannel()->Scanline(2)[60], 255);
  EXPECT_EQ(r->Bitmap.GetPixelRGB(2, 2), PixRGB(90, 60, 60));
}

TEST(Png, WritesEveryColourTypeAndReadsItBack) {
  TIEBitmap photo;
  MakePhoto(photo, 33, 21);
  TIEBitmap few;  // 5 colours: an exact palette
  few.Allocate(33, 21, ie24RGB);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 33; ++x) few.SetPixelRGB(x, y, PixRGB((x / 7) * 50, 255 - (x / 7) * 50, 30));
  TIEBitmap two;
  two.Allocate(33, 21, ie24RGB);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 33; ++x) two.SetPixelRGB(x, y, (x + y) % 3 ? PixRGB(250, 240, 200) : PixRGB(20, 30, 90));
  TIEBitmap grey8;
  grey8.Allocate(33, 21, ie8g);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 33; ++x) grey8.Scanline(y)[x] = static_cast<uint8_t>(x * 7 + y);
  TIEBitmap grey16;
  grey16.Allocate(33, 21, ie16g);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 33; ++x) reinterpret_cast<uint16_t*>(grey16.Scanline(y))[x] = static_cast<uint16_t>((x * 7 + y) << 8);
  struct Case {
    const char* name;
    TIEBitmap* bmp;
    int spp, bps;
    bool interlaced;
    int fileSpp, fileBps;
    double minPsnr;
  } cases[] = {
      {"rgb", &photo, 3, 8, false, 3, 8, 99},       {"rgb interlaced", &photo, 3, 8, true, 3, 8, 99},
      {"palette exact", &few, 1, 8, false, 1, 8, 99}, {"palette quantized", &photo, 1, 8, false, 1, 8, 28},
      {"palette from 4 bits", &few, 1, 4, false, 1, 8, 99}, {"grey 8", &grey8, 1, 8, false, 1, 8, 99},
      {"grey 16", &grey16, 1, 16, false, 1, 16, 99},  {"two colours 1 bit", &two, 1, 1, false, 1, 1, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p;
    p.SamplesPerPixel = c.spp;
    p.BitsPerSample = c.bps;
    p.PNG_Interlaced = c.interlaced;
    p.PNG_Filter = 2;
    p.SetDpiX(150);
    p.SetDpiY(150);
    auto bytes = PngWrite(*c.bmp, p);
    auto r = PngRead(bytes);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.SamplesPerPixel, c.fileSpp);
    EXPECT_EQ(r->Params.BitsPerSample, c.fileBps);
    EXPECT_EQ(r->Params.PNG_Interlaced, c.interlaced);
    EXPECT_EQ(r->Params.DpiX, 150);
    EXPECT_GE(PSNR(*c.bmp, r->Bitmap), c.minPsnr);
  }
  // Two colours at 1 bit: a grey file whose 0 bits are the darker colour (read back as black).
  TIOParamsVals p;
  p.SamplesPerPixel = 1;
  p.BitsPerSample = 1;
  auto r = PngRead(PngWrite(two, p));
  EXPECT_EQ(r->Bitmap.PixelFormat(), ie1g);
  EXPECT_EQ(r->Bitmap.GetPixelAsRGB(0, 0), PixRGB(0, 0, 0));
  EXPECT_EQ(r->Bitmap.GetPixelAsRGB(1, 0), PixRGB(255, 255, 255));
  // More than two colours at 1 bit: the container's conversion, a threshold at the grey level of
  // the image's average colour (here 40): 30 is black, 50 and 60 are white.
  TIEBitmap three;
  three.Allocate(4, 1, ie24RGB);
  const int greys[4] = {20, 30, 50, 60};
  for (int x = 0; x < 4; ++x) three.SetPixelRGB(x, 0, PixRGB(greys[x], greys[x], greys[x]));
  auto t = PngRead(PngWrite(three, p));
  ASSERT_EQ(t->Bitmap.PixelFormat(), ie1g);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(t->Bitmap.GetPixelAsRGB(x, 0).r, x < 2 ? 0 : 255) << x;
  EXPECT_EQ(three.PixelFormat(), ie24RGB);  // the caller's image is not converted
}

TEST(Png, WritesAlphaAsRgbaOrAsTransparentPaletteEntry) {
  TIEBitmap photo;
  MakePhoto(photo, 24, 16);
  TIEMask mask;
  mask.AllocateBits(24, 16, 8);
  mask.Fill(255);
  for (int y = 0; y < 16; ++y) mask.SetPixel(3, y, 0);
  for (int y = 0; y < 16; ++y) mask.SetPixel(4, y, 128);
  mask.UpdateAllSetFlag();
  TIOParamsVals p;
  p.PNG_Background = PixRGB(200, 100, 50);
  auto r = PngRead(PngWrite(photo, p, &mask));
  EXPECT_EQ(r->Params.SamplesPerPixel, 4);
  ASSERT_TRUE(r->Bitmap.HasAlphaChannel());
  EXPECT_EQ(r->Bitmap.GetAlphaChannel()->Scanline(5)[3], 0);
  EXPECT_EQ(r->Bitmap.GetAlphaChannel()->Scanline(5)[4], 128);
  EXPECT_EQ(r->Params.PNG_Background, PixRGB(200, 100, 50));  // bKGD written and read back
  // One sample per pixel: palette whose entry 0 is transparent and holds the background.
  TIOParamsVals q;
  q.SamplesPerPixel = 1;
  q.BitsPerSample = 8;
  q.PNG_Background = PixRGB(200, 100, 50);
  auto pr = PngRead(PngWrite(photo, q, &mask), true);
  EXPECT_EQ(pr->Bitmap.PixelFormat(), ie8p);
  EXPECT_EQ(pr->Bitmap.Scanline(5)[3], 0);
  EXPECT_EQ(pr->Bitmap.Scanline(5)[4], 0);  // partly transparent becomes transparent
  EXPECT_NE(pr->Bitmap.Scanline(5)[10], 0);
  EXPECT_EQ(pr->Bitmap.GetPaletteEntry(0), PixRGB(200, 100, 50));
  EXPECT_EQ(pr->Params.PNG_Background, PixRGB(200, 100, 50));
  auto pa = PngRead(PngWrite(photo, q, &mask));
  ASSERT_TRUE(pa->Bitmap.HasAlphaChannel());
  EXPECT_EQ(pa->Bitmap.GetAlphaChannel()->Scanline(5)[3], 0);
  // A mask that is all 255 writes no alpha.
  TIEMask opaque;
  opaque.AllocateBits(24, 16, 8);
  opaque.Fill(255);
  auto o = PngRead(PngWrite(photo, p, &opaque));
  EXPECT_EQ(o->Params.SamplesPerPixel, 3);
}

TEST(Png, TextChunksAndProgressOverAllPasses) {
  TIEBitmap photo;
  MakePhoto(photo, 10, 10);
  TIOParamsVals p;
  p.PNG_TextKeys->Add("Comment");
  p.PNG_TextValues->Add("picked");
  p.PNG_Interlaced = true;
  TMemoryStream out;
  TTestProgress pr;
  std::vector<int> reports;
  pr.Rec.Data = &reports;
  pr.Rec.Callback = [](void* d, TObject*, int per) { static_cast<std::vector<int>*>(d)->push_back(per); };
  PngWriteImage(&out, &photo, p, nullptr, pr.Rec);
  EXPECT_EQ(pr.Rec.Val, 70);  // 7 passes x 10 rows
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 100);
  auto r = PngRead(Bytes(out));
  ASSERT_EQ(r->Params.PNG_TextKeys->Count(), 1);
  EXPECT_EQ(r->Params.PNG_TextValues->Get(0), "picked");
}

TEST(Png, DetectAndHostileFilesFailCleanly) {
  TIEBitmap photo;
  MakePhoto(photo, 20, 20);
  TIOParamsVals p;
  auto good = PngWrite(photo, p);
  TMemoryStream s;
  Load(s, good);
  EXPECT_TRUE(PngDetect(&s));
  EXPECT_EQ(s.Position(), 0);
  auto bad = good;
  bad[16 + 3] = 0xFF;  // width far beyond any sane size, CRC now wrong too
  auto crc = good;
  crc[30] ^= 0x40;
  std::vector<uint8_t> huge = good;
  // IHDR of 100000 x 100000 with a correct CRC.
  {
    TPngLayout hs;
    hs.w = 1;
    hs.h = 1;
    huge = MakePng(hs);
    huge[16] = 0, huge[17] = 1, huge[18] = 0x86, huge[19] = 0xA0;
    huge[20] = 0, huge[21] = 1, huge[22] = 0x86, huge[23] = 0xA0;
    uint32_t c = static_cast<uint32_t>(crc32(0, &huge[12], 17));
    huge[29] = c >> 24, huge[30] = c >> 16, huge[31] = c >> 8, huge[32] = c;
  }
  struct Case { const char* name; std::vector<uint8_t> data; } cases[] = {
      {"empty", {}},
      {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
      {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"truncated data", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"bad width", bad},
      {"bad crc", crc},
      {"huge dimensions", huge},
      {"not png", std::vector<uint8_t>(64, 0x42)},
  };
  for (auto& c : cases) {
    auto r = PngRead(c.data);
    EXPECT_TRUE(r->Aborted) << c.name;
  }
}

// A file cut short aborts and leaves no row of the target as it was before the read (the target
// is reused when size and format match), whether rows come in order or in interlaced passes.
TEST(Png, ACutFileLeavesNoStaleRows) {
  for (bool interlace : {false, true}) {
    for (int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
      SCOPED_TRACE(testing::Message() << "interlace " << interlace << " type " << type);
      TPngLayout layout;
      layout.w = 48;
      layout.h = 48;
      layout.type = type;
      layout.interlace = interlace;
      // Samples that do not compress away, all in 0x10..0x7F.
      layout.sample = [](int x, int y, int c) { return 0x10 + int((uint32_t(x * 73 + y * 151 + c * 29) * 2654435761u) >> 25) % 0x70; };
      auto png = MakePng(layout);
      png.resize(png.size() * 6 / 10);
      TRead r;
      r.Bitmap.Allocate(48, 48, ie24RGB);
      for (int y = 0; y < 48; ++y) std::memset(r.Bitmap.Scanline(y), 0xEE, r.Bitmap.RowLen());
      if (type == PNG_COLOR_TYPE_RGB_ALPHA) r.Bitmap.GetAlphaChannel()->Fill(0xEE);
      TMemoryStream s;
      Load(s, png);
      TTestProgress pr;
      PngReadImage(&s, &r.Bitmap, r.Params, false, pr.Rec);
      EXPECT_TRUE(pr.Aborted());
      int stale = 0;
      for (int y = 0; y < 48; ++y) {
        const uint8_t* row = r.Bitmap.Scanline(y);
        for (int i = 0; i < 48 * 3; ++i) stale += row[i] == 0xEE;
        if (r.Bitmap.HasAlphaChannel())
          for (int x = 0; x < 48; ++x) stale += r.Bitmap.GetAlphaChannel()->Scanline(y)[x] == 0xEE;
      }
      EXPECT_EQ(stale, 0);
    }
  }
}

namespace {

struct TRefImage {
  int w = 0, h = 0, channels = 0;
  size_t rowBytes = 0;
  std::vector<uint8_t> pixels;  // rows as libpng hands them out with the reader's transforms
  bool ok = false;
};

void RefReadFn(png_structp png, png_bytep data, png_size_t n) {
  auto* s = static_cast<TMemoryStream*>(png_get_io_ptr(png));
  if (s->Read(data, static_cast<int64_t>(n)) != static_cast<int64_t>(n)) png_error(png, "short");
}

// libpng's own row-by-row reading with the transforms that give the reader's pixel form:
// blue-green-red (or blue-green-red-alpha), grey and palette expanded, 16 bits to their high
// byte, tRNS to alpha; 1-bit grey and 1-bit palette as stored; native grey and palette as they
// are (16-bit grey swapped).
TRefImage RefDecode(const std::vector<uint8_t>& data, bool native) {
  TRefImage r;
  TMemoryStream s;
  Load(s, data);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, [](png_structp, png_const_charp) {});
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    r.ok = false;
    return r;
  }
  png_set_read_fn(png, &s, RefReadFn);
  png_read_info(png, info);
  const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
  const bool grey = type == PNG_COLOR_TYPE_GRAY, palette = type == PNG_COLOR_TYPE_PALETTE;
  if (native && (depth == 8 || depth == 16) && (grey || palette)) {
    if (depth == 16) png_set_swap(png);
  } else {
    if (palette && depth >= 2) png_set_expand(png);
    if (grey && depth >= 2 && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16) png_set_strip_16(png);
    if (depth >= 2 && depth < 8) png_set_packing(png);
    if ((grey || type == PNG_COLOR_TYPE_GRAY_ALPHA) && depth > 1) png_set_gray_to_rgb(png);
    if (depth > 1) {
      png_set_bgr(png);
      if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    }
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  r.w = static_cast<int>(png_get_image_width(png, info));
  r.h = static_cast<int>(png_get_image_height(png, info));
  r.channels = png_get_channels(png, info);
  r.rowBytes = png_get_rowbytes(png, info);
  r.pixels.assign(r.rowBytes * r.h, 0);
  std::vector<png_bytep> rows(r.h);
  for (int y = 0; y < r.h; ++y) rows[y] = &r.pixels[r.rowBytes * y];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  r.ok = true;
  return r;
}

// Writes a picture of the layout with the given filter choice (libpng's PNG_FILTER_* flags) and
// image data cut into chunks of at most IdatSize bytes; a text chunk follows the image data.
std::vector<uint8_t> MakeFilteredPng(const TPngLayout& s, int Filters, int IdatSize, const std::vector<png_byte>& TrnsColour) {
  TMemoryStream out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, WriteFn, FlushFn);
  png_set_compression_buffer_size(png, static_cast<size_t>(IdatSize));
  png_set_filter(png, 0, Filters);
  png_set_check_for_invalid_index(png, 0);  // indexes past the palette are written as they are
  png_set_IHDR(png, info, s.w, s.h, s.depth, s.type, s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.trnsIndex.empty()) png_set_tRNS(png, info, s.trnsIndex.data(), static_cast<int>(s.trnsIndex.size()), nullptr);
  if (!TrnsColour.empty()) {
    png_color_16 key{};
    key.gray = key.red = TrnsColour[0];
    key.green = TrnsColour.size() > 1 ? TrnsColour[1] : 0;
    key.blue = TrnsColour.size() > 2 ? TrnsColour[2] : 0;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  WriteRows(png, info, s);
  png_text t{};
  t.compression = PNG_TEXT_COMPRESSION_NONE;
  t.key = const_cast<char*>("Comment");
  t.text = const_cast<char*>("after the image data");
  t.text_length = std::strlen(t.text);
  png_set_text(png, info, &t, 1);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return Bytes(out);
}

}  // namespace

// Every pixel and alpha value the reader gives is the one libpng's own reading gives with the
// same transforms, over colour types, depths, interlacing, transparency, every filter, image data
// in one chunk or cut into many small ones, widths around the pixel and byte boundaries and real
// sizes, noisy content (every filter path taken) and palette indexes past the palette. The
// stream stands just after the picture's end (bytes following it are not taken).
TEST(Png, ReadsWhatLibpngReadsOverATableOfKinds) {
  struct Kind {
    const char* name;
    int type, depth;
    bool native;
    bool trns;
  } kinds[] = {
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, false},      {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, false},
      {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false, false},      {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, false},
      {"grey 8 tRNS", PNG_COLOR_TYPE_GRAY, 8, false, true},  {"grey 8 native", PNG_COLOR_TYPE_GRAY, 8, true, false},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, false},    {"grey 16 tRNS", PNG_COLOR_TYPE_GRAY, 16, false, true},
      {"grey 16 native", PNG_COLOR_TYPE_GRAY, 16, true, false},
      {"grey alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
      {"grey alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
      {"rgb 8", PNG_COLOR_TYPE_RGB, 8, false, false},        {"rgb 8 tRNS", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"rgb 16", PNG_COLOR_TYPE_RGB, 16, false, false},      {"rgb 16 tRNS", PNG_COLOR_TYPE_RGB, 16, false, true},
      {"rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, {"rgba 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
      {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, false}, {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
      {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, true},  {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
      {"palette 8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, true},
      {"palette 8 native", PNG_COLOR_TYPE_PALETTE, 8, true, true},
  };
  struct Shape {
    int w, h;
  } shapes[] = {{1, 3}, {7, 5}, {33, 17}, {1531, 24}};
  struct Coding {
    const char* name;
    int filters, idat;
  } codings[] = {
      {"all filters", PNG_ALL_FILTERS, 8192}, {"none", PNG_FILTER_NONE, 8192}, {"sub", PNG_FILTER_SUB, 8192},
      {"up", PNG_FILTER_UP, 8192},            {"average", PNG_FILTER_AVG, 8192}, {"paeth", PNG_FILTER_PAETH, 8192},
      {"paeth, small chunks", PNG_FILTER_PAETH, 37},
  };
  for (const Kind& k : kinds)
    for (bool interlace : {false, true})
      for (const Shape& sh : shapes)
        for (const Coding& co : codings) {
          // Keeps the table quick: the real-sized width with each filter alone, and interlaced
          // with libpng's choice of filters; the one-pixel width with that choice only.
          const bool allFilters = co.filters == PNG_ALL_FILTERS;
          if ((sh.w > 100 && interlace != allFilters) || (sh.w == 1 && !allFilters)) continue;
          SCOPED_TRACE(testing::Message() << k.name << (interlace ? " interlaced " : " ") << sh.w << "x" << sh.h << " "
                                          << co.name);
          TPngLayout s;
          s.w = sh.w;
          s.h = sh.h;
          s.type = k.type;
          s.depth = k.depth;
          s.interlace = interlace;
          const int maxv = (1 << k.depth) - 1;
          if (k.type == PNG_COLOR_TYPE_PALETTE) {
            // Fewer entries than the depth allows (from 4 bits): some indexes lie past the palette.
            const int n = k.depth >= 4 ? maxv * 3 / 4 : maxv + 1;
            for (int i = 0; i < n; ++i)
              s.palette.push_back(png_color{static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i * 11),
                                            static_cast<png_byte>(i * 5 + 3)});
            if (k.trns)
              for (int i = 0; i < n / 2; ++i) s.trnsIndex.push_back(static_cast<png_byte>(i * 29));
          }
          // Noise (every filter has something to do), with smooth stretches (runs of the key).
          s.sample = [&](int x, int y, int c) {
            uint32_t v = static_cast<uint32_t>(x * 73856093u ^ y * 19349663u ^ c * 83492791u) * 2654435761u;
            v ^= v >> 15;
            if ((x / 5 + y) % 4 == 0) return (c == 3 || (k.type == PNG_COLOR_TYPE_GRAY_ALPHA && c == 1)) ? maxv : 0;
            return static_cast<int>(v % (maxv + 1));
          };
          std::vector<png_byte> key;
          if (k.trns && k.type != PNG_COLOR_TYPE_PALETTE) key.assign(k.type == PNG_COLOR_TYPE_RGB ? 3 : 1, 0);
          auto png = MakeFilteredPng(s, co.filters, co.idat, key);
          TRefImage ref = RefDecode(png, k.native);
          ASSERT_TRUE(ref.ok);
          // Bytes after the picture stay in the stream.
          std::vector<uint8_t> withTail = png;
          withTail.insert(withTail.end(), {'t', 'a', 'i', 'l'});
          TRead r;
          r.Params.IsNativePixelFormat = k.native;
          TMemoryStream st;
          Load(st, withTail);
          TTestProgress pr;
          PngReadImage(&st, &r.Bitmap, r.Params, false, pr.Rec);
          ASSERT_FALSE(pr.Aborted());
          EXPECT_EQ(st.Position(), static_cast<int64_t>(png.size()));
          ASSERT_EQ(r.Bitmap.Width(), ref.w);
          ASSERT_EQ(r.Bitmap.Height(), ref.h);
          const bool alpha = ref.channels == 4;
          ASSERT_EQ(r.Bitmap.HasAlphaChannel(), alpha);
          int wrong = 0;
          for (int y = 0; y < ref.h; ++y) {
            const uint8_t* want = &ref.pixels[ref.rowBytes * y];
            const uint8_t* got = r.Bitmap.Scanline(y);
            if (alpha) {
              const uint8_t* a = r.Bitmap.GetAlphaChannel()->Scanline(y);
              for (int x = 0; x < ref.w; ++x)
                wrong += std::memcmp(got + 3 * x, want + 4 * x, 3) != 0 || a[x] != want[4 * x + 3];
            } else if (k.type == PNG_COLOR_TYPE_PALETTE && k.depth == 1 && !k.native) {
              // 1-bit palette: the first two palette colours.
              for (int x = 0; x < ref.w; ++x) {
                const png_color& pc = s.palette[(want[x >> 3] >> (7 - (x & 7))) & 1];
                wrong += got[3 * x] != pc.blue || got[3 * x + 1] != pc.green || got[3 * x + 2] != pc.red;
              }
            } else if (k.depth == 1) {
              for (int x = 0; x < ref.w; ++x) wrong += ((got[x >> 3] ^ want[x >> 3]) >> (7 - (x & 7)) & 1) != 0;
            } else {
              wrong += std::memcmp(got, want, ref.rowBytes) != 0;
            }
          }
          EXPECT_EQ(wrong, 0);
        }
}

// Rows with alpha are split into the picture and its alpha channel as libpng hands each row out,
// 16 pixels at a time and the rest one by one: every width from 1 to 40 and a real one, each
// filter, RGBA and grey with alpha, loaded one after another into one bitmap (as the viewer
// loads: the alpha channel is dropped before every second load, as the loader does, and kept
// otherwise: a picture of the last one's size then keeps its channel, whose old values must all
// be replaced; RGB pictures between them).
TEST(Png, RowsWithAlphaSplitAtEveryWidthIntoAReusedBitmap) {
  std::vector<int> widths;
  for (int w = 1; w <= 40; ++w) widths.push_back(w);
  widths.push_back(1531);
  const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};
  const int types[] = {PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB};
  TIEBitmap bitmap;
  int loads = 0;
  for (int w : widths)
    for (int f : filters)
      for (int round = 0; round < 2; ++round)
        for (int type : types) {
          SCOPED_TRACE(testing::Message() << "width " << w << " filter " << f << " type " << type << " round " << round);
          TPngLayout s;
          s.w = w;
          s.h = 5;
          s.type = type;
          const int seed = ++loads;
          s.sample = [&](int x, int y, int c) {
            uint32_t v = static_cast<uint32_t>(x * 73856093u ^ y * 19349663u ^ c * 83492791u ^ seed * 2246822519u);
            v *= 2654435761u;
            return static_cast<int>((v ^ v >> 15) & 0xFF);
          };
          const auto png = MakeFilteredPng(s, f, 8192, {});
          const TRefImage ref = RefDecode(png, false);
          ASSERT_TRUE(ref.ok);
          TMemoryStream st;
          Load(st, png);
          TIOParamsVals params;
          TTestProgress pr;
          if (seed % 2 == 0) bitmap.RemoveAlphaChannel(false, 0xFFFFFF);
          PngReadImage(&st, &bitmap, params, false, pr.Rec);
          ASSERT_FALSE(pr.Aborted());
          ASSERT_EQ(bitmap.Width(), w);
          const bool alpha = type != PNG_COLOR_TYPE_RGB;
          ASSERT_EQ(ref.channels, alpha ? 4 : 3);
          if (alpha) {
            ASSERT_TRUE(bitmap.HasAlphaChannel());
          }
          int wrong = 0;
          for (int y = 0; y < ref.h; ++y) {
            const uint8_t* want = &ref.pixels[ref.rowBytes * y];
            const uint8_t* got = bitmap.Scanline(y);
            if (!alpha) {
              wrong += std::memcmp(got, want, ref.rowBytes) != 0;
              continue;
            }
            const uint8_t* a = bitmap.GetAlphaChannel()->Scanline(y);
            for (int x = 0; x < w; ++x) wrong += std::memcmp(got + 3 * x, want + 4 * x, 3) != 0 || a[x] != want[4 * x + 3];
          }
          EXPECT_EQ(wrong, 0);
          if (alpha) {
            EXPECT_FALSE(bitmap.GetAlphaChannel()->Full);
          }
        }
}

namespace {

// Offset of the first chunk of the type (its length field), or -1.
int64_t FindChunk(const std::vector<uint8_t>& png, const char* type) {
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint32_t len = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], type, 4) == 0) return static_cast<int64_t>(at);
    at += 12 + len;
  }
  return -1;
}

}  // namespace

// Damaged image data fails the read on every route (colour rows, rows with alpha split off,
// expanded palette rows, interlaced rows): a wrong IDAT CRC, a wrong CRC of IEND, no IEND; a wrong CRC
// of an ancillary chunk after the image data is only skipped.
TEST(Png, DamagedImageDataFailsOnEveryRoute) {
  struct Route {
    const char* name;
    int type;
    bool interlace;
  } routes[] = {{"rgb", PNG_COLOR_TYPE_RGB, false}, {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, false},
                {"palette", PNG_COLOR_TYPE_PALETTE, false}, {"rgb interlaced", PNG_COLOR_TYPE_RGB, true}};
  for (const Route& ro : routes) {
    TPngLayout s;
    s.w = 300;
    s.h = 40;
    s.type = ro.type;
    s.interlace = ro.interlace;
    if (ro.type == PNG_COLOR_TYPE_PALETTE)
      for (int i = 0; i < 256; ++i) s.palette.push_back(png_color{static_cast<png_byte>(i), 0, static_cast<png_byte>(255 - i)});
    s.sample = [](int x, int y, int c) { return int((uint32_t(x * 73 + y * 151 + c * 29) * 2654435761u) >> 24); };
    const auto good = MakeFilteredPng(s, PNG_ALL_FILTERS, 1000, {});
    const int64_t idat = FindChunk(good, "IDAT"), text = FindChunk(good, "tEXt"), iend = FindChunk(good, "IEND");
    ASSERT_GT(idat, 0);
    ASSERT_GT(text, idat);
    ASSERT_GT(iend, text);
    auto idatCrc = good;
    idatCrc[idat + 8 + good[idat + 3] / 2] ^= 0x10;  // inside the first IDAT's data
    auto iendCrc = good;
    iendCrc[iend + 9] ^= 0x01;
    const std::vector<uint8_t> noIend(good.begin(), good.begin() + iend);
    auto textCrc = good;
    textCrc[text + 9] ^= 0x01;
    struct Case {
      const char* name;
      const std::vector<uint8_t>& data;
      bool aborts;
    } cases[] = {{"good", good, false},
                 {"IDAT CRC", idatCrc, true},
                 {"IEND CRC", iendCrc, true},
                 {"no IEND", noIend, true},
                 {"text CRC", textCrc, false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ro.name) + ": " + c.name);
      auto r = PngRead(c.data);
      EXPECT_EQ(r->Aborted, c.aborts);
    }
  }
}

// A file cut at any point keeps every pixel decoded before the cut and clears every other one
// (a reused target keeps nothing of its own), in order and interlaced, for 24-bit with and
// without alpha, 1-bit grey and native 8-bit palette targets.
TEST(Png, ACutFileKeepsDecodedPixelsAndClearsTheRest) {
  struct Kind {
    const char* name;
    int type, depth;
    bool native;
  } kinds[] = {{"rgb", PNG_COLOR_TYPE_RGB, 8, false},
               {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
               {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false},
               {"palette native", PNG_COLOR_TYPE_PALETTE, 8, true}};
  for (const Kind& k : kinds)
    for (bool interlace : {false, true}) {
      TPngLayout s;
      s.w = 203;
      s.h = 61;
      s.type = k.type;
      s.depth = k.depth;
      s.interlace = interlace;
      if (k.type == PNG_COLOR_TYPE_PALETTE)
        for (int i = 0; i < 256; ++i) s.palette.push_back(png_color{static_cast<png_byte>(i), 1, 2});
      const int maxv = (1 << k.depth) - 1;
      // Noise (the image data spans many chunks), never zero, so a cleared pixel tells itself
      // apart from a decoded one (1-bit grey: noise of both values).
      s.sample = [&](int x, int y, int c) {
        uint32_t v = static_cast<uint32_t>(x * 73856093u ^ y * 19349663u ^ c * 83492791u) * 2654435761u;
        v ^= v >> 15;
        return k.depth == 1 ? static_cast<int>(v & 1) : 1 + static_cast<int>(v % maxv);
      };
      const auto png = MakeFilteredPng(s, PNG_ALL_FILTERS, 2000, {});
      auto full = PngRead(png, k.native);
      ASSERT_FALSE(full->Aborted);
      const int bits = full->Bitmap.BitCount();
      // Cuts inside the image data (from the first IDAT to IEND).
      const int64_t from = FindChunk(png, "IDAT") + 8, to = FindChunk(png, "IEND");
      ASSERT_GT(from, 8);
      int keptAll = 0, clearedAll = 0;
      for (int tenths : {1, 4, 7, 9}) {
        SCOPED_TRACE(testing::Message() << k.name << (interlace ? " interlaced" : "") << " cut at " << tenths << "/10");
        const std::vector<uint8_t> cut(png.begin(), png.begin() + from + (to - from) * tenths / 10);
        TRead r;
        r.Params.IsNativePixelFormat = k.native;
        r.Bitmap.Allocate(s.w, s.h, full->Bitmap.PixelFormat());
        for (int y = 0; y < s.h; ++y) std::memset(r.Bitmap.Scanline(y), 0xEE, r.Bitmap.RowLen());
        if (k.type == PNG_COLOR_TYPE_RGB_ALPHA) r.Bitmap.GetAlphaChannel()->Fill(0xEE);
        TMemoryStream st;
        Load(st, cut);
        TTestProgress pr;
        PngReadImage(&st, &r.Bitmap, r.Params, false, pr.Rec);
        EXPECT_TRUE(pr.Aborted());
        int kept = 0, cleared = 0, other = 0;
        for (int y = 0; y < s.h; ++y) {
          const uint8_t* got = r.Bitmap.Scanline(y);
          const uint8_t* want = full->Bitmap.Scanline(y);
          for (int x = 0; x < s.w; ++x) {
            int g, wv;
            if (bits == 1) {
              g = got[x >> 3] >> (7 - (x & 7)) & 1;
              wv = want[x >> 3] >> (7 - (x & 7)) & 1;
            } else {
              const int n = bits / 8;
              g = 0, wv = 0;
              for (int i = 0; i < n; ++i) g = g << 8 | got[x * n + i], wv = wv << 8 | want[x * n + i];
            }
            if (k.type == PNG_COLOR_TYPE_RGB_ALPHA) {
              g = g << 8 | r.Bitmap.GetAlphaChannel()->Scanline(y)[x];
              wv = wv << 8 | full->Bitmap.GetAlphaChannel()->Scanline(y)[x];
            }
            if (g == wv)
              ++kept;
            else if (g == 0)
              ++cleared;
            else
              ++other;
          }
        }
        EXPECT_EQ(other, 0);
        keptAll += kept;
        clearedAll += cleared;
      }
      EXPECT_GT(keptAll, 0) << k.name << (interlace ? " interlaced" : "");
      EXPECT_GT(clearedAll, 0);
    }
}

namespace {

uint64_t PngFnv1a(const std::vector<uint8_t>& Data) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : Data) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// Every byte of every row set from a pattern (grey levels only when Grey), and a palette for ie8p.
void PngPatterned(TIEBitmap& B, int W, int H, TIEPixelFormat F, int Seed, bool Grey) {
  B.Allocate(W, H, F);
  for (int y = 0; y < H; ++y) {
    uint8_t* row = B.Scanline(y);
    for (int i = 0; i < B.RowLen(); ++i) {
      const int k = Grey && F == ie24RGB ? i / 3 : i;
      row[i] = static_cast<uint8_t>(k * 37 + y * 11 + Seed * 5 + (k * y) / 3);
    }
  }
  if (F == ie8p)
    for (int i = 0; i < 256; ++i) B.SetPaletteEntry(i, PixRGB(i, (i * 7) & 0xFF, 255 - i));
}

}  // namespace

// The written bytes of a table of pictures (every source format, every output layout, with and
// without an alpha mask, interlaced or not, each filter, texts) stay exactly what they were: the
// writer's steps may be rearranged, never its output.
TEST(Png, WrittenBytesStayTheSame) {
  struct TCase {
    const char* Name;
    size_t Size;
    uint64_t Hash;
  };
  const std::vector<TCase> want = {
      {"1g 3x8", 139, 0x83bdef02cba5ece7ull},
      {"1g 3x8 mask", 185, 0x789fabdb18040182ull},
      {"1g 1x1", 117, 0xc589cc9bfad9d282ull},
      {"1g 1x1 mask", 115, 0xab7e9b23d4c2343cull},
      {"1g 1x4", 148, 0xfb93d77d696ac510ull},
      {"1g 1x4 mask", 930, 0xb47ae845bb4c56ebull},
      {"1g 1x8", 123, 0x50dd3e82f25ddd37ull},
      {"1g 1x8 mask", 925, 0x5333bf97a99b3e00ull},
      {"1g 1x16", 131, 0xa8675dba3d239cb8ull},
      {"1g 1x16 mask", 994, 0x71ba71ddeac5cbd8ull},
      {"8g 3x8", 136, 0x74c9a5da5bacf365ull},
      {"8g 3x8 mask", 345, 0xf214a639d6f650a3ull},
      {"8g 1x1", 108, 0xbfb027348b509e8bull},
      {"8g 1x1 mask", 115, 0x80fd300d5f136f3aull},
      {"8g 1x4", 175, 0x12d68bb2b832749aull},
      {"8g 1x4 mask", 965, 0x1ecce0d44da359f9ull},
      {"8g 1x8", 131, 0x9300db228e86cc98ull},
      {"8g 1x8 mask", 969, 0x4c168aef40a5d0e3ull},
      {"8g 1x16", 131, 0x74ecb060fb42c56cull},
      {"8g 1x16 mask", 994, 0xb00e422e776eabb8ull},
      {"16g 3x8", 182, 0xe7c44b7993c43575ull},
      {"16g 3x8 mask", 217, 0x6670e7777e954048ull},
      {"16g 1x1", 109, 0x003184f0ffd25b1full},
      {"16g 1x1 mask", 125, 0xf6921092fb2edec5ull},
      {"16g 1x4", 163, 0x145d52cb142f4ad1ull},
      {"16g 1x4 mask", 954, 0xe76f386a13523ce8ull},
      {"16g 1x8", 147, 0x42d74101f878b4e5ull},
      {"16g 1x8 mask", 965, 0x7441f30d8467e2e0ull},
      {"16g 1x16", 140, 0xf0dd8b58863bcd5aull},
      {"16g 1x16 mask", 1000, 0xa7c4f61f03c1e7c7ull},
      {"8p 3x8", 165, 0x855c0340741b5bfaull},
      {"8p 3x8 mask", 372, 0x4bea8ffba91bc884ull},
      {"8p 1x1", 117, 0x9498fd0a5f3f2601ull},
      {"8p 1x1 mask", 116, 0x4c78c35b91e3c1c2ull},
      {"8p 1x4", 951, 0xdf9cf82f2d08985bull},
      {"8p 1x4 mask", 968, 0x28e74467f05d135full},
      {"8p 1x8", 910, 0xb949d96b76f146f5ull},
      {"8p 1x8 mask", 939, 0x1e039e95b5418077ull},
      {"8p 1x16", 928, 0x306e9e81c9f32e4eull},
      {"8p 1x16 mask", 994, 0x43ae6157d7119c8bull},
      {"24 3x8", 138, 0x571daa2597d6db22ull},
      {"24 3x8 mask", 308, 0x6b6783a335909dacull},
      {"24 1x1", 110, 0x6cba81f5eb78475bull},
      {"24 1x1 mask", 112, 0x1e9130e932eacdd3ull},
      {"24 1x4", 941, 0x22c0e6ba566cb2d2ull},
      {"24 1x4 mask", 932, 0x893c36b498aa72eaull},
      {"24 1x8", 919, 0x77257c23cb2eded8ull},
      {"24 1x8 mask", 968, 0xe9ffcf35df552d5bull},
      {"24 1x16", 894, 0x732cba11bc4905d3ull},
      {"24 1x16 mask", 994, 0x02d70b5d25b4a612ull},
      {"24grey 3x8", 190, 0xbbb51d06bd5d21b1ull},
      {"24grey 3x8 mask", 347, 0x1b5d4e0de37b49c2ull},
      {"24grey 1x1", 108, 0x58af5d0746251499ull},
      {"24grey 1x1 mask", 124, 0xda725fff4be27997ull},
      {"24grey 1x4", 154, 0x18c5d7cfee276c7bull},
      {"24grey 1x4 mask", 965, 0xe955f1d95aaf113bull},
      {"24grey 1x8", 146, 0x841cbf5fc7c62175ull},
      {"24grey 1x8 mask", 953, 0x580f2e6d83fbf7f1ull},
      {"24grey 1x16", 131, 0x0ba1106ff559a32dull},
      {"24grey 1x16 mask", 1000, 0x1a5c24c98a7856abull},
  };
  const std::pair<const char*, TIEPixelFormat> formats[] = {
      {"1g", ie1g}, {"8g", ie8g}, {"16g", ie16g}, {"8p", ie8p}, {"24", ie24RGB}, {"24grey", ie24RGB},
  };
  const std::pair<int, int> layouts[] = {{3, 8}, {1, 1}, {1, 4}, {1, 8}, {1, 16}};
  std::vector<std::pair<std::string, std::vector<uint8_t>>> got;
  int n = 0;
  for (auto [name, f] : formats)
    for (auto [spp, bps] : layouts)
      for (bool masked : {false, true}) {
        ++n;
        const int w = n % 2 ? 7 : 13, h = 5;
        TIEBitmap b;
        PngPatterned(b, w, h, f, n, std::string(name) == "24grey");
        TIEMask mask;
        mask.AllocateBits(w, h, 8);
        mask.Fill(255);
        for (int y = 0; y < h; ++y) mask.SetPixel((y * 3) % w, y, y * 60);
        mask.UpdateAllSetFlag();
        TIOParamsVals p;
        p.SamplesPerPixel = spp;
        p.BitsPerSample = bps;
        p.PNG_Interlaced = n % 3 == 0;
        p.PNG_Filter = static_cast<uint8_t>(n % 4);
        p.PNG_Compression = n % 10;
        p.PNG_Background = PixRGB(200, static_cast<uint8_t>(n), 50);
        p.SetDpiX(72 + n);
        p.SetDpiY(300);
        if (n % 5 == 0) {
          p.PNG_TextKeys->Add("Comment " + std::to_string(n));
          p.PNG_TextValues->Add("picked");
        }
        got.emplace_back(std::string(name) + " " + std::to_string(spp) + "x" + std::to_string(bps) +
                             (masked ? " mask" : ""),
                         PngWrite(b, p, masked ? &mask : nullptr));
      }
  std::string table;
  for (auto& [name, bytes] : got) {
    char line[160];
    std::snprintf(line, sizeof line, "      {\"%s\", %zu, 0x%016llxull},\n", name.c_str(), bytes.size(),
                  static_cast<unsigned long long>(PngFnv1a(bytes)));
    table += line;
  }
  ASSERT_EQ(want.size(), got.size()) << table;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(got[i].first);
    EXPECT_EQ(want[i].Name, got[i].first);
    EXPECT_EQ(want[i].Size, got[i].second.size());
    EXPECT_EQ(want[i].Hash, PngFnv1a(got[i].second));
  }
}

// 8-bit red-green-blue rows, whose red and blue the reader swaps in place four pixels a step, at
// every width from 1 to 40 pixels (every length of the steps' tail) and grey rows made
// red-green-blue, each sample where the file has it.
TEST(Png, RgbRowsSwappedInPlaceAtEveryWidth) {
  for (const int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_GRAY}) {
    for (int w = 1; w <= 40; ++w) {
      TPngLayout s;
      s.w = w;
      s.h = 3;
      s.type = type;
      auto r = PngRead(MakePng(s));
      ASSERT_FALSE(r->Aborted) << w;
      ASSERT_EQ(r->Bitmap.Width(), w);
      int wrong = 0;
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < w; ++x) {
          const bool grey = type == PNG_COLOR_TYPE_GRAY;
          const TIERGBPixel want = PixRGB(s.sample(x, y, 0), s.sample(x, y, grey ? 0 : 1), s.sample(x, y, grey ? 0 : 2));
          wrong += r->Bitmap.GetPixelRGB(x, y) != want;
        }
      EXPECT_EQ(wrong, 0) << (type == PNG_COLOR_TYPE_RGB ? "RGB" : "grey") << ", " << w << " pixels";
    }
  }
}
