// TIFF codec: pages made by libtiff's tools decode as libtiff decodes them; our pages read back
// in libtiff's tools with the same pixels; the numeric cases of strips, LZW and fax codes; and
// hostile files that must fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "codectest.h"
#include "imaging/codecs/tifccitt.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/tifinternal.h"
#include "imaging/codecs/tiflzw.h"
#include "imaging/core/iemask.h"
#include "imaging/io/iemetadata.h"

namespace {

// ---- files ----

std::string TifDir() {
  static const std::string d = CodecTestDir() + "/tiff";
  static bool made = std::system(("mkdir -p '" + d + "'").c_str()) == 0;
  (void)made;
  return d;
}

bool TifToolsPresent() {
  return HaveTool("tiffcp") && HaveTool("tiff2rgba") && HaveTool("tifftopnm") && HaveTool("convert") &&
         HaveTool("tiffinfo") && HaveTool("tiffdump");
}

// Reads page Page of a TIFF file with our reader.
void TifReadFile(const std::string& Name, TRead& R, bool Native = false, int Page = 0, bool IgnoreAlpha = false) {
  TMemoryStream s;
  Load(s, ReadFileBytes(Name));
  TTestProgress p;
  int pages = 0;
  R.Params.TIFF_ImageIndex = Page;
  R.Params.IsNativePixelFormat = Native;
  TiffReadImage(&R.Bitmap, &s, pages, false, IgnoreAlpha, false, R.Mask, false, p.Rec, R.Params);
  R.Aborted = p.Aborted();
}

// libtiff's own decode of a file as red, green, blue.
TRgbImage TifReference(const std::string& Name) {
  const std::string rgba = Name + ".rgba.tif", ppm = Name + ".ref.ppm";
  if (!RunTool("tiff2rgba -c none -n '" + Name + "' '" + rgba + "'")) return {};
  if (!RunTool("tifftopnm '" + rgba + "' > '" + ppm + "'")) return {};
  return ParseNetpbm(ReadFileBytes(ppm));
}

int MaxDiff(TIEBitmap& B, const TRgbImage& Ref) {
  int m = 0;
  for (int y = 0; y < Ref.Height; ++y)
    for (int x = 0; x < Ref.Width; ++x) {
      const TIERGBPixel p = B.GetPixelAsRGB(x, y), q = Ref.At(x, y);
      m = std::max({m, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return m;
}

// A photo with a bilevel twin and a few-colour twin, written as PPM for the tools.
const std::string& TifSourcePpm() {
  static const std::string name = [] {
    TIEBitmap b;
    MakePhoto(b, 37, 23);
    const std::string n = TifDir() + "/src.ppm";
    WriteFileBytes(n, MakePpm(b));
    return n;
  }();
  return name;
}

// ---- hand-built TIFFs (little-endian), independent of the codec ----

struct TTifTestEntry {
  uint16_t Tag, Type;
  uint32_t Count;
  std::vector<uint8_t> Data;  // value bytes
};

std::vector<uint8_t> TifShorts(std::initializer_list<uint32_t> V) {
  std::vector<uint8_t> b;
  for (uint32_t x : V) Put16(b, x);
  return b;
}
std::vector<uint8_t> TifLongs(std::initializer_list<uint32_t> V) {
  std::vector<uint8_t> b;
  for (uint32_t x : V) Put32(b, x);
  return b;
}

// A file: header, Pixels at offset 8, the directory with its data after it. Entries whose data
// are "@pixels" placeholders are not needed: the caller gives offsets itself (8 = pixels).
std::vector<uint8_t> TifBuild(std::vector<TTifTestEntry> Es, const std::vector<uint8_t>& Pixels, uint32_t Next = 0) {
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 0, 0, 0, 0};
  f.insert(f.end(), Pixels.begin(), Pixels.end());
  if (f.size() % 2) f.push_back(0);
  std::vector<uint8_t> extra;
  const uint32_t dir = uint32_t(f.size());
  const uint32_t dataAt = dir + 2 + uint32_t(Es.size()) * 12 + 4;
  Put16(f, uint32_t(Es.size()));
  for (auto& e : Es) {
    Put16(f, e.Tag);
    Put16(f, e.Type);
    Put32(f, e.Count);
    if (e.Data.size() <= 4) {
      std::vector<uint8_t> v = e.Data;
      v.resize(4, 0);
      f.insert(f.end(), v.begin(), v.end());
    } else {
      Put32(f, dataAt + uint32_t(extra.size()));
      extra.insert(extra.end(), e.Data.begin(), e.Data.end());
    }
  }
  Put32(f, Next);
  f.insert(f.end(), extra.begin(), extra.end());
  f[4] = uint8_t(dir), f[5] = uint8_t(dir >> 8), f[6] = uint8_t(dir >> 16), f[7] = uint8_t(dir >> 24);
  return f;
}

// An uncompressed 8-bit RGB page of W x H with the given pixels at offset 8.
std::vector<TTifTestEntry> TifRgbEntries(uint32_t W, uint32_t H, uint32_t Samples, uint32_t ByteCount) {
  return {{256, 4, 1, TifLongs({W})},   {257, 4, 1, TifLongs({H})},
          {258, 3, 1, TifShorts({8})},  {259, 3, 1, TifShorts({1})},
          {262, 3, 1, TifShorts({2})},  {273, 4, 1, TifLongs({8})},
          {277, 3, 1, TifShorts({Samples})}, {278, 4, 1, TifLongs({H})},
          {279, 4, 1, TifLongs({ByteCount})}};
}

void TifReadBytes(const std::vector<uint8_t>& File, TRead& R) {
  TMemoryStream s;
  Load(s, File);
  TTestProgress p;
  int pages = 0;
  TiffReadImage(&R.Bitmap, &s, pages, false, false, false, R.Mask, false, p.Rec, R.Params);
  R.Aborted = p.Aborted();
  R.Params.ImageCount = pages;
}

// ---------------------------------------------------------------- differential reading

struct TTifCase {
  const char* Name;
  const char* Make;     // convert options for the base file
  const char* Tiffcp;   // tiffcp options ("" = the base as convert wrote it)
  int Tolerance;        // largest channel difference allowed
  bool Cmyk;            // compare through the plain CMYK formula
};

const TTifCase kTifCases[] = {
    {"rgb8", "-depth 8", "", 0, false},
    {"rgb8_lzw", "-depth 8", "-c lzw", 0, false},
    {"rgb8_lzw_pred", "-depth 8", "-c lzw:2", 0, false},
    {"rgb8_lzw_pred_lsb", "-depth 8", "-c lzw:2 -f lsb2msb", 0, false},
    {"rgb8_zip_pred", "-depth 8", "-c zip:2", 0, false},
    {"rgb8_zip", "-depth 8", "-c zip", 0, false},
    {"rgb8_packbits", "-depth 8", "-c packbits", 0, false},
    {"rgb8_tiles_lzw", "-depth 8", "-t -w 16 -l 16 -c lzw", 0, false},
    {"rgb8_planar", "-depth 8", "-p separate", 0, false},
    {"rgb8_planar_lzw_pred", "-depth 8", "-p separate -c lzw:2", 0, false},
    {"rgb8_bigendian", "-depth 8", "-B -c lzw:2", 0, false},
    {"rgb8_strips", "-depth 8", "-r 5 -c packbits", 0, false},
    {"rgb8_jpeg", "-depth 8", "-c jpeg", 12, false},
    {"rgb8_jpeg_rgb", "-depth 8", "-c jpeg:r", 12, false},
    {"rgb8_jpeg_rgb_strips", "-depth 8", "-r 8 -c jpeg:r", 12, false},
    {"rgb16", "-depth 16", "", 0, false},
    {"rgb16_be_lzw_pred", "-depth 16", "-B -c lzw:2", 0, false},
    {"rgb16_zip_pred", "-depth 16", "-c zip:2", 0, false},
    {"grey8", "-colorspace Gray -depth 8", "", 0, false},
    {"grey8_tiles", "-colorspace Gray -depth 8", "-t -w 16 -l 16 -c zip", 0, false},
    {"grey4", "-colorspace Gray -depth 4", "", 0, false},
    {"grey2", "-colorspace Gray -depth 2", "-c packbits", 0, false},
    {"grey16_be_pred", "-colorspace Gray -depth 16", "-B -c zip:2", 0, false},
    {"palette8", "-colors 40 -type Palette", "-c lzw", 0, false},
    {"palette4", "-colors 12 -type Palette -depth 4", "", 0, false},
    {"bilevel", "-monochrome -depth 1", "", 0, false},
    {"bilevel_g3", "-monochrome -depth 1", "-c g3", 0, false},
    {"bilevel_g3_2d", "-monochrome -depth 1", "-c g3:2d", 0, false},
    {"bilevel_g3_fill", "-monochrome -depth 1", "-c g3:2d:fill", 0, false},
    {"bilevel_g4", "-monochrome -depth 1", "-c g4", 0, false},
    {"bilevel_g4_lsb", "-monochrome -depth 1", "-c g4 -f lsb2msb", 0, false},
    {"bilevel_g4_tiles", "-monochrome -depth 1", "-t -w 16 -l 16 -c g4", 0, false},
    {"bilevel_packbits", "-monochrome -depth 1", "-c packbits", 0, false},
    {"bilevel_lzw", "-monochrome -depth 1", "-c lzw", 0, false},
    {"cmyk", "-colorspace CMYK", "", 1, true},
    {"cmyk_lzw", "-colorspace CMYK", "-c lzw:2", 1, true},
    {"cmyk_planar", "-colorspace CMYK", "-p separate", 1, true},
};

class TiffDifferential : public ::testing::TestWithParam<TTifCase> {};

TEST_P(TiffDifferential, DecodesAsLibtiff) {
  if (!TifToolsPresent()) GTEST_SKIP() << "libtiff tools or convert not installed";
  const TTifCase& c = GetParam();
  const std::string base = TifDir() + "/" + c.Name + ".base.tif", file = TifDir() + "/" + c.Name + ".tif";
  ASSERT_TRUE(RunTool("convert '" + TifSourcePpm() + "' " + c.Make + " -compress none '" + base + "'"));
  if (*c.Tiffcp) ASSERT_TRUE(RunTool(std::string("tiffcp ") + c.Tiffcp + " '" + base + "' '" + file + "'"));
  else ASSERT_TRUE(RunTool("cp '" + base + "' '" + file + "'"));
  const TRgbImage ref = TifReference(file);
  ASSERT_EQ(ref.Width, 37);
  TRead r;
  TifReadFile(file, r, c.Cmyk);
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap.Width(), 37);
  ASSERT_EQ(r.Bitmap.Height(), 23);
  if (c.Cmyk) {
    ASSERT_EQ(r.Bitmap.PixelFormat(), ieCMYK);
    // libtiff's plain formula on the inverted bytes the bitmap holds (255 = no ink)
    int worst = 0;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        const uint8_t* p = r.Bitmap.Scanline(y) + 4 * x;
        const int rr = p[0] * p[3] / 255, gg = p[1] * p[3] / 255, bb = p[2] * p[3] / 255;
        const TIERGBPixel q = ref.At(x, y);
        worst = std::max({worst, std::abs(rr - q.r), std::abs(gg - q.g), std::abs(bb - q.b)});
      }
    EXPECT_LE(worst, c.Tolerance);
  } else {
    EXPECT_LE(MaxDiff(r.Bitmap, ref), c.Tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TiffDifferential, ::testing::ValuesIn(kTifCases),
                         [](const ::testing::TestParamInfo<TTifCase>& i) { return std::string(i.param.Name); });

TEST(TiffReaderAlpha, UnassociatedAlphaGoesToTheMask) {
  if (!TifToolsPresent()) GTEST_SKIP() << "libtiff tools or convert not installed";
  // RGBA: a gradient alpha over the photo
  TIEBitmap b;
  MakePhoto(b, 37, 23);
  std::vector<uint8_t> px;
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      const TIERGBPixel p = b.GetPixelRGB(x, y);
      px.insert(px.end(), {p.r, p.g, p.b, uint8_t(x * 7)});
    }
  auto es = TifRgbEntries(37, 23, 4, uint32_t(px.size()));
  es.push_back({338, 3, 1, TifShorts({2})});
  const std::string file = TifDir() + "/rgba.tif";
  WriteFileBytes(file, TifBuild(es, px));
  TRead r;
  TifReadFile(file, r);
  ASSERT_FALSE(r.Aborted);
  ASSERT_NE(r.Mask, nullptr);
  EXPECT_FALSE(r.Mask->Full);
  const TRgbImage ref = TifReference(file);  // premultiplied by libtiff
  ASSERT_EQ(ref.Width, 37);
  int worst = 0;
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      const int a = r.Mask->GetScanline(y)[x];
      ASSERT_EQ(a, x * 7);
      const TIERGBPixel p = r.Bitmap.GetPixelRGB(x, y), q = ref.At(x, y);
      worst = std::max({worst, std::abs(p.r * a / 255 - q.r), std::abs(p.b * a / 255 - q.b)});
    }
  EXPECT_LE(worst, 1);
  // ignoring alpha gives the same colours and no mask
  TRead n;
  TifReadFile(file, n, false, 0, true);
  EXPECT_EQ(n.Mask, nullptr);
  EXPECT_EQ(n.Bitmap.GetPixelRGB(5, 5).r, r.Bitmap.GetPixelRGB(5, 5).r);
}

TEST(TiffReaderAlpha, AssociatedAlphaIsUndoneAndClamped) {
  // colour 200 over alpha 100 cannot be premultiplied: undoing it must stop at 255, not wrap
  std::vector<uint8_t> px = {200, 100, 50, 100, 40, 20, 10, 200};
  auto es = TifRgbEntries(2, 1, 4, 8);
  es.push_back({338, 3, 1, TifShorts({1})});
  TRead r;
  TifReadBytes(TifBuild(es, px), r);
  ASSERT_FALSE(r.Aborted);
  ASSERT_NE(r.Mask, nullptr);
  const TIERGBPixel a = r.Bitmap.GetPixelRGB(0, 0), b = r.Bitmap.GetPixelRGB(1, 0);
  EXPECT_EQ(a.r, 255);
  EXPECT_EQ(a.g, 255);
  EXPECT_EQ(a.b, 127);
  EXPECT_EQ(b.r, 51);
  EXPECT_EQ(r.Mask->GetScanline(0)[0], 100);
}

// ---------------------------------------------------------------- writing

struct TTifWriteCase {
  const char* Name;
  int Compression;  // TIFF_Compression
  int Bits, Samples;
  TIEPixelFormat Format;
  int Tolerance;
};

const TTifWriteCase kTifWriteCases[] = {
    {"none", 0, 8, 3, ie24RGB, 0},      {"lzw", 5, 8, 3, ie24RGB, 0},     {"packbits", 8, 8, 3, ie24RGB, 0},
    {"deflate", 9, 8, 3, ie24RGB, 0},   {"jpeg", 7, 8, 3, ie24RGB, 12},   {"mh", 1, 1, 1, ie1g, 0},
    {"g3", 2, 1, 1, ie1g, 0},           {"g3_2d", 3, 1, 1, ie1g, 0},      {"g4", 4, 1, 1, ie1g, 0},
    {"bilevel_lzw", 5, 1, 1, ie1g, 0},  {"grey8", 5, 8, 1, ie8g, 0},      {"rgb48", 9, 16, 3, ieRGB48, 0},
    {"palette4", 0, 4, 1, ie24RGB, 0},  {"float", 5, 8, 3, ie32f, 0},
};

class TiffWriterRoundTrip : public ::testing::TestWithParam<TTifWriteCase> {};

TEST_P(TiffWriterRoundTrip, LibtiffReadsTheSamePixels) {
  if (!TifToolsPresent()) GTEST_SKIP() << "libtiff tools or convert not installed";
  const TTifWriteCase& c = GetParam();
  TIEBitmap src;
  if (c.Format == ie24RGB && c.Bits == 4) MakeFewColors(src, 37, 23, 12);
  else MakePhoto(src, 37, 23);
  if (c.Format != ie24RGB) src.SetPixelFormat(c.Format);
  TIOParamsVals p;
  p.TIFF_Compression = uint8_t(c.Compression);
  p.BitsPerSample = c.Bits;
  p.SamplesPerPixel = c.Samples;
  p.TIFF_FillOrder = 1;
  TMemoryStream s;
  TTestProgress pr;
  EXPECT_EQ(TiffWriteImage(&s, false, &src, pr.Rec, p), 1);
  ASSERT_FALSE(pr.Aborted());
  const std::string file = TifDir() + "/w_" + c.Name + ".tif";
  WriteFileBytes(file, Bytes(s));
  EXPECT_TRUE(RunTool("tiffinfo -D '" + file + "' > /dev/null"));
  EXPECT_TRUE(RunTool("tiffdump '" + file + "' | grep -q StripOffsets"));
  const TRgbImage ref = TifReference(file);
  ASSERT_EQ(ref.Width, 37);
  EXPECT_LE(MaxDiff(src, ref), c.Tolerance);
  // and our reader agrees
  TRead r;
  TifReadFile(file, r);
  ASSERT_FALSE(r.Aborted);
  EXPECT_LE(MaxDiff(r.Bitmap, ref), 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, TiffWriterRoundTrip, ::testing::ValuesIn(kTifWriteCases),
                         [](const ::testing::TestParamInfo<TTifWriteCase>& i) { return std::string(i.param.Name); });

TEST(TiffWriterStrips, StripsOfAboutHalfAMegabyte) {
  // 1000 rows of 3000 bytes: 5 strips of 200 rows; 1001 rows: 6 strips
  for (auto [rows, strips] : {std::pair{1000, 5}, std::pair{1001, 6}}) {
    TIEBitmap b(1000, rows, ie24RGB);
    b.Fill(0);
    TIOParamsVals p;
    TMemoryStream s;
    TTestProgress pr;
    TiffWriteImage(&s, false, &b, pr.Rec, p);
    TTIFFDirectory d;
    d.Stream = &s;
    int n;
    ASSERT_TRUE(TiffReadDirectory(0, Get32(Bytes(s), 4), d, n));
    EXPECT_EQ(TiffGetIntArray(d, 273).size(), size_t(strips)) << rows;
    EXPECT_EQ(TiffGetInt(d, 278, 0), 200);
  }
}

TEST(TiffWriterStrips, OneSampleOfADepthRowsCannotHoldIsWrittenAsEightBits) {
  // Parameters of a page read may ask for one sample of any depth; grey rows are packed in 1 to
  // 8 bits or stored in 16, anything else is written as 8 bits.
  for (auto [asked, written] : {std::pair{24, 8}, std::pair{12, 8}, std::pair{0, 8}, std::pair{-3, 8},
                                std::pair{16, 16}, std::pair{4, 4}}) {
    SCOPED_TRACE(asked);
    TIEBitmap b(6, 3, ie24RGB);
    b.Fill(0x808080);
    TIOParamsVals p;
    p.SamplesPerPixel = 1;
    p.BitsPerSample = asked;
    p.TIFF_PhotometInterpret = 1;
    TMemoryStream s;
    TTestProgress pr;
    EXPECT_EQ(TiffWriteImage(&s, false, &b, pr.Rec, p), 1);
    TTIFFDirectory d;
    d.Stream = &s;
    int n;
    ASSERT_TRUE(TiffReadDirectory(0, Get32(Bytes(s), 4), d, n));
    EXPECT_EQ(TiffGetInt(d, 277, 0), 1);
    EXPECT_EQ(TiffGetInt(d, 258, 0), written);
    TRead r;
    TifReadBytes(Bytes(s), r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap.GetPixelAsRGB(5, 2).g, written == 4 ? 136 : 128);
  }
}

TEST(TiffWriterAlpha, PartlyTransparentRgbGetsAnAlphaSampleWithoutPredictor) {
  TIEBitmap b;
  MakePhoto(b, 20, 10);
  TIEBitmap* a = b.GetAlphaChannel();
  for (int x = 0; x < 20; ++x) a->Scanline(3)[x] = uint8_t(x * 10);
  TIOParamsVals p;
  p.TIFF_Compression = 5;
  TMemoryStream s;
  TTestProgress pr;
  TiffWriteImage(&s, false, &b, pr.Rec, p);
  TTIFFDirectory d;
  d.Stream = &s;
  int n;
  ASSERT_TRUE(TiffReadDirectory(0, Get32(Bytes(s), 4), d, n));
  EXPECT_EQ(TiffGetInt(d, 277, 0), 4);
  EXPECT_EQ(TiffGetIntArray(d, 258), (std::vector<int32_t>{8, 8, 8, 8}));
  EXPECT_EQ(TiffGetInt(d, 338, 0), 2);  // unassociated: the colour is not premultiplied
  EXPECT_EQ(TiffFindTag(d, 317), -1);
  TRead r;
  TifReadBytes(Bytes(s), r);
  ASSERT_NE(r.Mask, nullptr);
  EXPECT_EQ(r.Mask->GetScanline(3)[7], 70);
  // without alpha: predictor 2
  TIEBitmap o;
  MakePhoto(o, 20, 10);
  TMemoryStream s2;
  TiffWriteImage(&s2, false, &o, pr.Rec, p);
  d.Stream = &s2;
  ASSERT_TRUE(TiffReadDirectory(0, Get32(Bytes(s2), 4), d, n));
  EXPECT_EQ(TiffGetInt(d, 317, 0), 2);
}

TEST(TiffWriterPages, InsertFirstAndAppendLast) {
  TMemoryStream s;
  TTestProgress pr;
  for (int i = 0; i < 3; ++i) {
    TIEBitmap b(8 + i, 4, ie24RGB);
    b.Fill(0);
    TIOParamsVals p;
    p.TIFF_ImageIndex = i;
    if (i == 0) TiffWriteImage(&s, false, &b, pr.Rec, p);
    else {
      s.SetPosition(0);
      EXPECT_EQ(TiffWriteImage(&s, true, &b, pr.Rec, p), i + 1);
    }
  }
  TIEBitmap first(20, 4, ie24RGB), last(30, 4, ie24RGB);
  first.Fill(0), last.Fill(0);
  TIOParamsVals p0, p99;
  p0.TIFF_ImageIndex = 0;
  p99.TIFF_ImageIndex = 99;
  s.SetPosition(0);
  EXPECT_EQ(TiffWriteImage(&s, true, &first, pr.Rec, p0), 4);
  s.SetPosition(0);
  EXPECT_EQ(TiffWriteImage(&s, true, &last, pr.Rec, p99), 5);
  ASSERT_FALSE(pr.Aborted());
  s.SetPosition(0);
  EXPECT_EQ(TiffPageCount(&s), 5);
  const int widths[5] = {20, 8, 9, 10, 30};
  for (int i = 0; i < 5; ++i) {
    TRead r;
    r.Params.TIFF_ImageIndex = i;
    TifReadBytes(Bytes(s), r);
    EXPECT_EQ(r.Bitmap.Width(), widths[i]) << i;
  }
  // deleting page 1 leaves 4 pages, the second now 9 wide
  s.SetPosition(0);
  ASSERT_TRUE(TiffDeletePage(&s, 1));
  s.SetPosition(0);
  EXPECT_EQ(TiffPageCount(&s), 4);
  TRead r;
  r.Params.TIFF_ImageIndex = 1;
  TifReadBytes(Bytes(s), r);
  EXPECT_EQ(r.Bitmap.Width(), 9);
  // inserting into a stream that is not a little-endian TIFF fails
  TMemoryStream bad;
  Load(bad, {'M', 'M', 0, 42, 0, 0, 0, 8});
  TTestProgress pb;
  EXPECT_EQ(TiffWriteImage(&bad, true, &first, pb.Rec, p0), 0);
  EXPECT_TRUE(pb.Aborted());
}

TEST(TiffWriterExif, SignedRationalsAreWrittenSigned) {
  TIEBitmap b(4, 4, ie24RGB);
  b.Fill(0);
  TIOParamsVals p;
  p.EXIF_HasEXIFData = true;
  p.EXIF_BrightnessValue = -1.5;
  p.EXIF_ExposureBiasValue = -0.25;
  p.EXIF_Make = "Orvanta";
  p.EXIF_GPSVersionID = "2.2.0.0";
  p.EXIF_GPSLatitudeRef = "N";
  TMemoryStream s;
  TTestProgress pr;
  TiffWriteImage(&s, false, &b, pr.Rec, p);
  TTIFFDirectory d;
  d.Stream = &s;
  int n;
  ASSERT_TRUE(TiffReadDirectory(0, Get32(Bytes(s), 4), d, n));
  TTIFFDirectory e = d;
  ASSERT_TRUE(TiffReadDirectory(0, uint32_t(TiffGetInt(d, 34665, 0)), e, n));
  const int i = TiffFindTag(e, 37379);
  ASSERT_GE(i, 0);
  EXPECT_EQ(e.Entries[i].Type, 10);
  EXPECT_DOUBLE_EQ(TiffGetRational(e, 37379), -1.5);
  TRead r;
  TifReadBytes(Bytes(s), r);
  EXPECT_TRUE(r.Params.EXIF_HasEXIFData);
  EXPECT_DOUBLE_EQ(r.Params.EXIF_BrightnessValue, -1.5);
  EXPECT_DOUBLE_EQ(r.Params.EXIF_ExposureBiasValue, -0.25);
  EXPECT_EQ(r.Params.EXIF_Make, "Orvanta");
  EXPECT_EQ(r.Params.EXIF_GPSVersionID, "2.2.0.0");
  EXPECT_EQ(r.Bitmap.Width(), 4);
}

TEST(TiffWriterExif, MakerNoteEntriesPointIntoTheFileAndReadBackAlone) {
  TIEBitmap b(4, 4, ie24RGB);
  b.Fill(0);
  TIOParamsVals p;
  p.EXIF_HasEXIFData = true;
  p.EXIF_Make = "Orvanta";
  // Two entries: a SHORT pair held in the entry and 10 bytes of text after the table.
  const std::vector<uint8_t> note = {2, 0,                                              //
                                     1, 0, 3, 0, 2, 0, 0, 0, 0x34, 0x12, 0x78, 0x56,   //
                                     2, 0, 2, 0, 10, 0, 0, 0, 26, 0, 0, 0,             //
                                     'm', 'a', 'k', 'e', 'r', ' ', 'n', 'o', 't', 0};
  p.EXIF_MakerNote->Data()->WriteBuffer(note.data(), int64_t(note.size()));
  p.EXIF_MakerNote->Update();
  TMemoryStream s;
  TTestProgress pr;
  TiffWriteImage(&s, false, &b, pr.Rec, p);
  ASSERT_FALSE(pr.Aborted());
  const auto file = Bytes(s);
  TTIFFDirectory d;
  d.Stream = &s;
  int n;
  ASSERT_TRUE(TiffReadDirectory(0, Get32(file, 4), d, n));
  TTIFFDirectory e = d;
  ASSERT_TRUE(TiffReadDirectory(0, uint32_t(TiffGetInt(d, 34665, 0)), e, n));
  const int i = TiffFindTag(e, 37500);
  ASSERT_GE(i, 0);
  // In the file the text entry's offset is the text's position in the file.
  const uint32_t at = Get32(std::vector<uint8_t>(e.Entries[i].Value, e.Entries[i].Value + 4), 0);
  ASSERT_LT(at + 26, file.size());
  const uint32_t textAt = Get32(file, at + 2 + 12 + 8);
  ASSERT_LT(textAt + 10, file.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[textAt])), "maker not");
  // Read back, the note is a self-contained directory again.
  TRead r;
  TifReadBytes(file, r);
  TIETagsHandler* h = r.Params.EXIF_MakerNote;
  ASSERT_EQ(h->TagCount(), 2);
  EXPECT_EQ(h->GetTagEntry(0).ValueOrOffset, 0x56781234u);
  ASSERT_EQ(h->Data()->Size(), int64_t(note.size()));
  EXPECT_EQ(std::memcmp(h->Data()->Memory(), note.data(), note.size()), 0);
}

// ---------------------------------------------------------------- coders

TEST(TiffLzwCoder, ClearThenTheEntryBeingDefined) {
  // 9-bit codes Clear (256), 65, 258, End (257)
  std::vector<uint8_t> bits;
  uint64_t acc = 0;
  int n = 0;
  for (int c : {256, 65, 258, 257}) {
    acc = (acc << 9) | uint64_t(c);
    n += 9;
  }
  acc <<= (40 - n);
  for (int i = 4; i >= 0; --i) bits.push_back(uint8_t(acc >> (8 * i)));
  void* ctx = nullptr;
  const uint8_t* row = TiffLzwDecompress(bits.data(), 3, ctx, int(bits.size()));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 3), (std::vector<uint8_t>{65, 65, 65}));
  TiffLzwDecompress(nullptr, 0, ctx, 0);
  EXPECT_EQ(ctx, nullptr);
  // a code above the next free code makes the call return nothing
  std::vector<uint8_t> bad = {0x80, 0x10, 0x7F, 0xFF, 0x00};  // Clear, 65, then 511
  ctx = nullptr;
  EXPECT_EQ(TiffLzwDecompress(bad.data(), 4, ctx, int(bad.size())), nullptr);
  TiffLzwDecompress(nullptr, 0, ctx, 0);
}

TEST(TiffLzwCoder, LongDataRoundTripRowByRow) {
  // past the 4093-code limit (Clear codes inside the stream), through every code width, and
  // far enough (3 MB) for the row decoder to drop the decoded bytes no entry refers to
  std::vector<uint8_t> data(3000000);
  uint32_t seed = 7;
  for (size_t i = 0; i < data.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    data[i] = uint8_t((seed >> 16) % 7 + (i / 1000) % 3);
  }
  TMemoryStream s;
  void* ctx = nullptr;
  const int rowBytes = 1000;
  for (size_t i = 0; i < data.size(); i += rowBytes) TiffLzwCompress(&data[i], rowBytes, &s, ctx);
  TiffLzwCompress(nullptr, 0, &s, ctx);
  EXPECT_EQ(ctx, nullptr);
  const std::vector<uint8_t> code = Bytes(s);
  ctx = nullptr;
  for (size_t i = 0; i < data.size(); i += rowBytes) {
    const uint8_t* row = TiffLzwDecompress(code.data(), rowBytes, ctx, int(code.size()));
    ASSERT_NE(row, nullptr) << i;
    ASSERT_EQ(std::memcmp(row, &data[i], rowBytes), 0) << i;
  }
  TiffLzwDecompress(nullptr, 0, ctx, 0);
}

// An LZW code stream written by hand: every code at the width a decoder reads it with. The table
// grows by one entry with each code except Clear, End and the first code after a Clear (or at
// the start); a decoder reads 10 bits once the next free entry is 511, 11 bits from 1023 and 12
// bits from 2047 (one code before the table fills the narrower width).
struct TLzwCodeStream {
  std::vector<uint8_t> Bytes;
  uint64_t Acc = 0;
  int AccBits = 0;
  int NextFree = 258;
  bool First = true;
  void Code(int C) {
    const int width = NextFree >= 2047 ? 12 : NextFree >= 1023 ? 11 : NextFree >= 511 ? 10 : 9;
    Acc = (Acc << width) | uint64_t(C);
    AccBits += width;
    while (AccBits >= 8) {
      Bytes.push_back(uint8_t(Acc >> (AccBits - 8)));
      AccBits -= 8;
    }
    if (C == 256) {
      NextFree = 258;
      First = true;
    } else if (C != 257) {
      if (!First) ++NextFree;
      First = false;
    }
  }
  std::vector<uint8_t> Finish() {
    if (AccBits > 0) Bytes.push_back(uint8_t(Acc << (8 - AccBits)));
    AccBits = 0;
    return Bytes;
  }
};

// Literal bytes for the long streams.
uint8_t LzwLiteral(int I) { return uint8_t(I * 37 + I / 256); }

struct TLzwCase {
  const char* Name;
  // the codes (a negative value -n cuts the stream to n bytes at that point), and the bytes they
  // decode to
  std::vector<int> (*Codes)();
  std::vector<uint8_t> (*Expected)();
  bool Fault;  // an impossible code or a full table
};

std::vector<uint8_t> LzwText(const char* S) { return std::vector<uint8_t>(S, S + std::strlen(S)); }

const TLzwCase kLzwCases[] = {
    {"entry_being_defined", [] { return std::vector<int>{256, 'A', 258, 257}; }, [] { return LzwText("AAA"); },
     false},
    {"entries_of_entries", [] { return std::vector<int>{256, 'a', 'b', 258, 260, 259, 257}; },
     [] { return LzwText("ababababa"); }, false},
    {"no_leading_clear", [] { return std::vector<int>{'h', 'i', 258, 257}; }, [] { return LzwText("hihi"); }, false},
    {"widths_9_to_12",
     // literals through every width, then entries of two literals each at 12 bits (entry e holds
     // literals e - 258 and e - 257)
     [] {
       std::vector<int> c = {256};
       for (int i = 0; i < 2200; ++i) c.push_back(LzwLiteral(i));
       for (int e : {258, 510, 511, 1022, 1023, 2046, 2047, 2100}) c.push_back(e);
       c.push_back(257);
       return c;
     },
     [] {
       std::vector<uint8_t> b;
       for (int i = 0; i < 2200; ++i) b.push_back(LzwLiteral(i));
       for (int e : {258, 510, 511, 1022, 1023, 2046, 2047, 2100}) {
         b.push_back(LzwLiteral(e - 258));
         b.push_back(LzwLiteral(e - 257));
       }
       return b;
     },
     false},
    {"clear_at_ten_bits",
     [] {
       std::vector<int> c = {256};
       for (int i = 0; i < 600; ++i) c.push_back(LzwLiteral(i));
       for (int x : {256, int('x'), int('y'), 258, 257}) c.push_back(x);
       return c;
     },
     [] {
       std::vector<uint8_t> b;
       for (int i = 0; i < 600; ++i) b.push_back(LzwLiteral(i));
       for (char x : std::string("xyxy")) b.push_back(uint8_t(x));
       return b;
     },
     false},
    {"full_table_then_clear",
     [] {
       std::vector<int> c = {256};
       for (int i = 0; i < 3839; ++i) c.push_back(LzwLiteral(i));  // entries up to 4095
       for (int x : {256, int('z'), 257}) c.push_back(x);
       return c;
     },
     [] {
       std::vector<uint8_t> b;
       for (int i = 0; i < 3839; ++i) b.push_back(LzwLiteral(i));
       b.push_back('z');
       return b;
     },
     false},
    {"ends_mid_code", [] { return std::vector<int>{256, 'a', 'b', 'c', 'd', -5}; }, [] { return LzwText("abc"); },
     false},
    {"end_code_ends", [] { return std::vector<int>{256, 'a', 'b', 257, 'c', 'd'}; }, [] { return LzwText("ab"); },
     false},
    {"code_above_next_free", [] { return std::vector<int>{256, 'A', 300, 257}; }, [] { return LzwText("A"); }, true},
    {"first_code_not_a_byte", [] { return std::vector<int>{258, 'A', 257}; }, [] { return LzwText(""); }, true},
    {"table_overflow",
     [] {
       std::vector<int> c = {256};
       for (int i = 0; i < 3840; ++i) c.push_back(LzwLiteral(i));  // one code past entry 4095
       c.push_back(257);
       return c;
     },
     [] {
       std::vector<uint8_t> b;
       for (int i = 0; i < 3839; ++i) b.push_back(LzwLiteral(i));
       return b;
     },
     true},
};

std::vector<uint8_t> LzwStream(const std::vector<int>& Codes) {
  TLzwCodeStream s;
  for (int c : Codes) {
    if (c >= 0) {
      s.Code(c);
      continue;
    }
    std::vector<uint8_t> b = s.Finish();
    b.resize(size_t(-c));
    return b;
  }
  return s.Finish();
}

class TiffLzwCases : public ::testing::TestWithParam<TLzwCase> {};

TEST_P(TiffLzwCases, StripAndRowDecodersAgree) {
  const TLzwCase& c = GetParam();
  const std::vector<uint8_t> code = LzwStream(c.Codes()), want = c.Expected();
  // the whole strip at once: more room than the data fill, and one byte less than they do
  for (size_t room : {want.size() + 5, want.size() > 0 ? want.size() - 1 : 0}) {
    SCOPED_TRACE(room);
    std::vector<uint8_t> out(room + kTiffLzwSlack, 0xEE);
    bool failed = false;
    const size_t got = TiffLzwDecodeStrip(code.data(), code.size(), out.data(), room, failed);
    if (c.Fault && room > want.size()) {
      EXPECT_TRUE(failed);
      EXPECT_LE(got, want.size());
    } else {
      EXPECT_FALSE(failed);
      ASSERT_EQ(got, std::min(room, want.size()));
    }
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + std::ptrdiff_t(got)),
              std::vector<uint8_t>(want.begin(), want.begin() + std::ptrdiff_t(got)));
  }
  // row by row (7 bytes a row): the rows past the data are zero; a fault returns no row
  const int rowBytes = 7;
  void* ctx = nullptr;
  std::vector<uint8_t> rows;
  bool faulted = false;
  for (size_t r = 0; r < (want.size() + 2 * rowBytes) / rowBytes; ++r) {
    const uint8_t* row = TiffLzwDecompress(code.data(), rowBytes, ctx, int(code.size()));
    if (row == nullptr) {
      faulted = true;
      break;
    }
    rows.insert(rows.end(), row, row + rowBytes);
  }
  TiffLzwDecompress(nullptr, 0, ctx, 0);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(faulted, c.Fault);
  std::vector<uint8_t> expect = want;
  expect.resize(faulted ? rows.size() : (want.size() + 2 * rowBytes) / rowBytes * rowBytes, 0);
  EXPECT_EQ(rows, expect);
}

// The strip decoder asked for one byte more at a time: every code that writes bytes ends a step,
// so the decoder's state (the first code still to come, a full table, each code width, the entry
// being defined) is stored and taken up again after each of them.
TEST_P(TiffLzwCases, StripDecoderOneByteAStep) {
  const TLzwCase& c = GetParam();
  const std::vector<uint8_t> code = LzwStream(c.Codes()), want = c.Expected();
  TTiffLzwStripDecoder d;
  const size_t room = want.size() + 5;
  d.Start(code.data(), code.size(), room);
  std::vector<uint8_t> got;
  for (;;) {
    const size_t upto = got.size() + 1;
    const size_t held = d.DecodeTo(upto);
    for (size_t i = got.size(); i < held; ++i) got.push_back(*d.Bytes(i));
    d.Release(got.size());
    if (held < upto) break;  // the data ended, or a fault
  }
  EXPECT_EQ(d.Failed(), c.Fault);
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Streams, TiffLzwCases, ::testing::ValuesIn(kLzwCases),
                         [](const ::testing::TestParamInfo<TLzwCase>& i) { return std::string(i.param.Name); });

// A plain reference decoder over the codes themselves (strings kept whole in the table): the
// bytes the codes stand for up to the End code, and whether a code was impossible.
std::vector<uint8_t> LzwReference(const std::vector<int>& Codes, bool& Fault) {
  std::vector<std::vector<uint8_t>> table(4096);
  std::vector<uint8_t> out, prev;
  int next = 258;
  bool started = false;
  Fault = false;
  for (int c : Codes) {
    if (c < 0) break;
    if (c == 256) {
      next = 258;
      started = false;
      continue;
    }
    if (c == 257) break;
    std::vector<uint8_t> s;
    if (!started) {
      if (c > 255) return Fault = true, out;
      s = {uint8_t(c)};
      started = true;
    } else {
      if (next >= 4096 || c > next) return Fault = true, out;
      if (c < 256) s = {uint8_t(c)};
      else if (c < next) s = table[size_t(c)];
      else s = prev, s.push_back(prev[0]);
      table[size_t(next)] = prev;
      table[size_t(next++)].push_back(s[0]);
    }
    out.insert(out.end(), s.begin(), s.end());
    prev = s;
  }
  return out;
}

TEST(TiffLzwCoder, RandomStreamsDecodeAsTheReference) {
  // streams of random literals, entries and entries being defined, some with Clear codes, some
  // ending in an impossible code; decoded whole into buffers with no room to spare (the
  // sanitizer sees any write past them) and row by row
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    TLzwCodeStream s;
    std::vector<int> codes;
    auto put = [&](int c) {
      codes.push_back(c);
      s.Code(c);
    };
    if (rng() % 4 != 0) put(256);
    const int n = 1 + int(rng() % 6000);
    for (int i = 0; i < n; ++i) {
      if (s.NextFree >= 4094 || rng() % 1500 == 0) put(256);
      if (s.First || rng() % 2 == 0) put(int(rng() % 256));
      else put(258 + int(rng() % uint32_t(s.NextFree - 258 + 1)));
    }
    if (rng() % 5 == 0) put(s.NextFree + 1 + int(rng() % 20) > 4095 ? 4095 : s.NextFree + 1 + int(rng() % 20));
    if (rng() % 2 == 0) put(257);
    std::vector<uint8_t> code = s.Finish();
    if (rng() % 6 == 0) code.resize(code.size() * (rng() % 100) / 100);
    // what the kept bytes hold: the codes that fit whole in them
    std::vector<int> kept;
    {
      TLzwCodeStream t;
      for (int c : codes) {
        const int width = t.NextFree >= 2047 ? 12 : t.NextFree >= 1023 ? 11 : t.NextFree >= 511 ? 10 : 9;
        if (int64_t(t.Bytes.size()) * 8 + t.AccBits + width > int64_t(code.size()) * 8) break;
        t.Code(c);
        kept.push_back(c);
      }
    }
    bool fault = false;
    const std::vector<uint8_t> want = LzwReference(kept, fault);
    const size_t room = rng() % 3 == 0 ? want.size() * (rng() % 100) / 100 : want.size() + rng() % 50;
    std::vector<uint8_t> out(room + kTiffLzwSlack);
    bool failed = false;
    const size_t got = TiffLzwDecodeStrip(code.data(), code.size(), out.data(), room, failed);
    EXPECT_EQ(failed, fault && room > want.size());
    ASSERT_EQ(got, failed ? want.size() : std::min(room, want.size()));
    ASSERT_TRUE(std::equal(out.begin(), out.begin() + std::ptrdiff_t(got), want.begin()));
    // row by row
    const int rowBytes = 1 + int(rng() % 700);
    void* ctx = nullptr;
    size_t at = 0;
    for (;;) {
      const uint8_t* row = TiffLzwDecompress(code.data(), rowBytes, ctx, int(code.size()));
      if (row == nullptr) {
        EXPECT_TRUE(fault);
        EXPECT_LE(at, want.size());
        break;
      }
      for (int i = 0; i < rowBytes; ++i, ++at) ASSERT_EQ(row[i], at < want.size() ? want[at] : 0) << at;
      if (at >= want.size() + size_t(rowBytes)) break;
    }
    TiffLzwDecompress(nullptr, 0, ctx, 0);
  }
}

// Streams whose codes mostly name the entries made just before them (and the entry being
// defined), so strings grow to every length from 1 to past 16 bytes and are copied from bytes
// written a code or two earlier (the decoder copies strings of up to 8 bytes as one 8-byte
// word, longer ones in 16-byte chunks); Clear codes when the table is full, so every code width from 9 to 12
// bits is met. Decoded whole (the buffer cut one byte short, and with room) and by the strip
// decoder in steps of 1 to 13 bytes, so that steps end inside and between strings of every kind.
TEST(TiffLzwCoder, StringsOfEveryLengthNearTheirSourceDecodeAsTheReference) {
  std::mt19937 rng(4711);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    TLzwCodeStream s;
    std::vector<int> codes;
    std::vector<int> lens(4096, 0);
    int prevLen = 0;
    std::vector<int> seen(64, 0);  // strings met by length (the last counts all longer)
    auto put = [&](int c) {
      const bool first = s.First;
      codes.push_back(c);
      s.Code(c);
      if (c == 256) return;
      const int len = c < 256 ? 1 : c == s.NextFree - 1 && !first ? prevLen + 1 : lens[size_t(c)];
      if (!first) lens[size_t(s.NextFree - 1)] = prevLen + 1;
      ++seen[size_t(std::min(len, 63))];
      prevLen = len;
    };
    put(256);
    for (int i = 0; i < 20000; ++i) {
      if (s.NextFree >= 4094) put(256);
      const uint32_t pick = rng() % 100;
      if (s.First || s.NextFree <= 262 || pick < uint32_t(15 + round * 2)) {
        put(int(rng() % 4));  // few literals: strings repeat and grow
      } else if (pick < 88) {
        put(s.NextFree - 1 - int(rng() % 4));  // an entry made a code or a few before
      } else {
        put(s.NextFree);  // the entry being defined
      }
    }
    put(257);
    const std::vector<uint8_t> code = s.Finish();
    bool fault = true;
    const std::vector<uint8_t> want = LzwReference(codes, fault);
    ASSERT_FALSE(fault);
    for (int len = 1; len <= 20; ++len) EXPECT_GT(seen[size_t(len)], 0) << len;
    for (size_t room : {want.size() - 1, want.size() + 3}) {
      std::vector<uint8_t> out(room + kTiffLzwSlack);
      bool failed = true;
      const size_t got = TiffLzwDecodeStrip(code.data(), code.size(), out.data(), room, failed);
      EXPECT_FALSE(failed);
      ASSERT_EQ(got, std::min(room, want.size()));
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::ptrdiff_t(got), want.begin()));
    }
    TTiffLzwStripDecoder d;
    d.Start(code.data(), code.size(), want.size());
    size_t pos = 0;
    while (pos < want.size()) {
      const size_t upto = pos + 1 + rng() % 13;
      const size_t got = d.DecodeTo(upto);
      ASSERT_GE(got, std::min(upto, want.size()));  // whole strings: may be more than asked
      ASSERT_LE(got, want.size());
      for (size_t i = pos; i < got; ++i) ASSERT_EQ(*d.Bytes(i), want[i]) << i;
      pos = got;
      d.Release(pos);
    }
    EXPECT_FALSE(d.Failed());
  }
}

// The decoder's main loop takes up to four codes from one load of the data and runs while their
// strings fit in the room and its loads lie inside the data; near either end it decodes a code at
// a time. Streams of literals, entries made a few codes before, entries being defined and longer
// strings (in one stream mostly over 8 bytes: the strip decoder then copies in 16-byte chunks from
// its next step on), with Clear codes at each code width (9 to 12 bits), just as the width grows
// and once the table is full, decoded whole with rooms that put the hand-over at every kind of place
// (16 KB or so before the room's end, the string cut at it), with the data cut in each of their
// last 20 bytes (the hand-over near the data's end), and by the strip decoder in steps of 1 to
// 5000 bytes.
TEST(TiffLzwCoder, MainLoopAndItsEdgesDecodeAsTheReference) {
  struct TStreamCase {
    uint32_t Seed;
    std::vector<int> ClearAt;  // Clear codes when the next free code reaches these
    int Literals;              // percent of literal codes
  };
  const TStreamCase cases[] = {
      {11, {300, 700, 1500, 3000}, 30},  // a Clear at each width
      {12, {4094}, 10},                  // the table filled each time
      {13, {2047, 1023, 511}, 60},       // a Clear just as the width grows
      {14, {4094}, 1},                   // strings mostly long (the decoder then copies 16 bytes first)
  };
  for (const TStreamCase& sc : cases) {
    SCOPED_TRACE(sc.Seed);
    std::mt19937 rng(sc.Seed);
    TLzwCodeStream s;
    std::vector<int> codes;
    auto put = [&](int c) {
      codes.push_back(c);
      s.Code(c);
    };
    put(256);
    for (int i = 0; i < 30000; ++i) {
      if (s.NextFree >= 4094 ||
          std::find(sc.ClearAt.begin(), sc.ClearAt.end(), s.NextFree) != sc.ClearAt.end())
        put(256);
      const int pick = int(rng() % 100);
      if (s.First || s.NextFree <= 264 || pick < sc.Literals) put(int(rng() % 8));
      else if (pick < 90) put(s.NextFree - 1 - int(rng() % 6));
      else if (pick < 96) put(s.NextFree);  // the entry being defined
      else put(258 + int(rng() % uint32_t(s.NextFree - 258)));
    }
    put(257);
    const std::vector<uint8_t> code = s.Finish();
    bool fault = true;
    const std::vector<uint8_t> want = LzwReference(codes, fault);
    ASSERT_FALSE(fault);
    ASSERT_GT(want.size(), size_t(40000));
    const size_t n = want.size();
    for (size_t room : {n + 40, n, n - 1, n - 4096, n - 16383, n - 16384, n - 16385, n - 20000, n / 2, size_t(16385),
                        size_t(16384), size_t(4096)}) {
      SCOPED_TRACE(room);
      std::vector<uint8_t> out(room + kTiffLzwSlack);
      bool failed = true;
      const size_t got = TiffLzwDecodeStrip(code.data(), code.size(), out.data(), room, failed);
      EXPECT_FALSE(failed);
      ASSERT_EQ(got, std::min(room, n));
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::ptrdiff_t(got), want.begin()));
    }
    for (size_t cut = 1; cut <= 20; ++cut) {
      SCOPED_TRACE(cut);
      const std::vector<uint8_t> part(code.begin(), code.end() - std::ptrdiff_t(cut));
      // the codes wholly in the bytes kept
      TLzwCodeStream t;
      std::vector<int> kept;
      for (int c : codes) {
        const int width = t.NextFree >= 2047 ? 12 : t.NextFree >= 1023 ? 11 : t.NextFree >= 511 ? 10 : 9;
        if (int64_t(t.Bytes.size()) * 8 + t.AccBits + width > int64_t(part.size()) * 8) break;
        t.Code(c);
        kept.push_back(c);
      }
      const std::vector<uint8_t> keptWant = LzwReference(kept, fault);
      std::vector<uint8_t> out(n + 40 + kTiffLzwSlack);
      bool failed = true;
      const size_t got = TiffLzwDecodeStrip(part.data(), part.size(), out.data(), n + 40, failed);
      EXPECT_FALSE(failed);
      ASSERT_EQ(got, keptWant.size());
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::ptrdiff_t(got), keptWant.begin()));
    }
    TTiffLzwStripDecoder d;
    d.Start(code.data(), code.size(), n);
    size_t pos = 0;
    while (pos < n) {
      const size_t upto = pos + 1 + (rng() % 2 == 0 ? rng() % 5 : rng() % 5000);
      const size_t got = d.DecodeTo(upto);
      ASSERT_GE(got, std::min(upto, n));
      ASSERT_LE(got, n);
      for (size_t i = pos; i < got; ++i) ASSERT_EQ(*d.Bytes(i), want[i]) << i;
      pos = got;
      d.Release(pos);
    }
    EXPECT_FALSE(d.Failed());
  }
}

// Random streams long enough for the strip decoder to drop and move what its table no longer
// refers to (hundreds of kilobytes), with Clear codes, sometimes an impossible code or cut
// data, decoded in steps of random size, each step's bytes compared and then released. One
// decoder serves every stream.
TEST(TiffLzwCoder, StripDecoderInStepsDecodesAsTheReference) {
  std::mt19937 rng(77);
  TTiffLzwStripDecoder d;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    TLzwCodeStream s;
    std::vector<int> codes;
    auto put = [&](int c) {
      codes.push_back(c);
      s.Code(c);
    };
    put(256);
    const int n = 60000 + int(rng() % 120000);
    for (int i = 0; i < n; ++i) {
      if (s.NextFree >= 4094 || rng() % 3000 == 0) put(256);
      if (s.First || rng() % 3 == 0) put(int(rng() % 256));
      else put(258 + int(rng() % uint32_t(s.NextFree - 258 + 1)));
    }
    if (round % 3 == 1) put(s.NextFree + 5);  // impossible
    put(257);
    std::vector<uint8_t> code = s.Finish();
    if (round % 4 == 3) {
      // cut: only the codes wholly in the bytes kept count
      code.resize(code.size() * 2 / 3);
      TLzwCodeStream t;
      std::vector<int> kept;
      for (int c : codes) {
        const int width = t.NextFree >= 2047 ? 12 : t.NextFree >= 1023 ? 11 : t.NextFree >= 511 ? 10 : 9;
        if (int64_t(t.Bytes.size()) * 8 + t.AccBits + width > int64_t(code.size()) * 8) break;
        t.Code(c);
        kept.push_back(c);
      }
      codes = kept;
    }
    bool fault = false;
    const std::vector<uint8_t> want = LzwReference(codes, fault);
    ASSERT_GT(want.size(), size_t(150000));  // past the decoder's first buffer
    const size_t room = round % 2 == 0 ? want.size() + 100 : want.size() * 3 / 4;
    d.Start(code.data(), code.size(), room);
    size_t pos = 0;
    for (;;) {
      const size_t upto = std::min(room, pos + 1 + rng() % 40000);
      const size_t got = d.DecodeTo(upto);
      ASSERT_GE(got, pos);
      ASSERT_LE(got, room);
      for (size_t i = pos; i < got; ++i) ASSERT_EQ(*d.Bytes(i), want[i]) << i;
      pos = got;
      d.Release(pos);
      if (got < upto || got == room || d.Failed()) break;
    }
    EXPECT_EQ(d.Failed(), fault && room > want.size());
    EXPECT_EQ(pos, std::min(room, want.size()));
  }
}

// An 8-bit RGB page of 400 x 60 pixels in one LZW strip of 72,000 bytes (the reader decodes and
// converts it some 32 KB of rows at a time), every byte a literal code, Clear codes between:
// read whole, with the horizontal predictor, cut part way, and with an impossible code in row
// 45 (after rows were converted: the strip fails whole, so none of its rows stays).
TEST(TiffReaderLzw, LongStripReadAFewRowsAtATime) {
  const int W = 400, H = 60, rowBytes = W * 3;
  auto byteAt = [](int I) { return uint8_t(I * 7 + I / 1200 * 3); };
  const struct {
    const char* Name;
    bool Predictor;
    int CutPercent;     // 0: not cut
    int ImpossibleAt;   // the pixel byte before which an impossible code stands (-1: none)
  } cases[] = {{"whole", false, 0, -1},
               {"whole_predictor", true, 0, -1},
               {"cut", false, 60, -1},
               {"cut_predictor", true, 45, -1},
               {"impossible_code", false, 0, 45 * rowBytes + 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLzwCodeStream st;
    std::vector<int> codes;
    auto put = [&](int v) {
      codes.push_back(v);
      st.Code(v);
    };
    put(256);
    for (int i = 0; i < W * H * 3; ++i) {
      if (i == c.ImpossibleAt) put(4000);
      if (st.NextFree >= 4000) put(256);
      put(byteAt(i));
    }
    put(257);
    std::vector<uint8_t> data = st.Finish();
    int decoded = W * H * 3;  // the pixel bytes the data give
    if (c.CutPercent > 0) {
      data.resize(data.size() * size_t(c.CutPercent) / 100);
      TLzwCodeStream t;
      decoded = 0;
      for (int v : codes) {
        const int width = t.NextFree >= 2047 ? 12 : t.NextFree >= 1023 ? 11 : t.NextFree >= 511 ? 10 : 9;
        if (int64_t(t.Bytes.size()) * 8 + t.AccBits + width > int64_t(data.size()) * 8) break;
        t.Code(v);
        if (v < 256) ++decoded;
      }
    }
    auto es = TifRgbEntries(W, H, 3, uint32_t(data.size()));
    es[3] = {259, 3, 1, TifShorts({5})};
    if (c.Predictor) es.push_back({317, 3, 1, TifShorts({2})});
    TRead r;
    TifReadBytes(TifBuild(es, data), r);
    const bool fails = c.ImpossibleAt >= 0;
    EXPECT_EQ(r.Aborted, fails);
    ASSERT_EQ(r.Bitmap.Width(), W);
    ASSERT_EQ(r.Bitmap.Height(), H);
    if (!fails) {
      EXPECT_EQ(r.Params.TIFF_Partial, c.CutPercent > 0);
    }
    for (int y = 0; y < H; ++y) {
      // the row as stored: the bytes decoded, the rest of the row the data end in zero, rows
      // past it zero (and every row of a strip that fails)
      std::vector<uint8_t> row(size_t(rowBytes), 0);
      for (int i = 0; i < rowBytes; ++i) {
        const int at = y * rowBytes + i;
        if (!fails && at < decoded) row[size_t(i)] = byteAt(at);
      }
      const bool reached = !fails && y * rowBytes < decoded;
      if (c.Predictor && reached)
        for (int i = 3; i < rowBytes; ++i) row[size_t(i)] = uint8_t(row[size_t(i)] + row[size_t(i) - 3]);
      const uint8_t* got = r.Bitmap.Scanline(y);
      for (int x = 0; x < W; ++x) {
        ASSERT_EQ(got[3 * x + 2], row[size_t(3 * x)]) << x << "," << y;
        ASSERT_EQ(got[3 * x + 1], row[size_t(3 * x + 1)]) << x << "," << y;
        ASSERT_EQ(got[3 * x], row[size_t(3 * x + 2)]) << x << "," << y;
      }
    }
  }
}

// An 8-bit RGB page of 4 x 6 pixels in three LZW strips of two rows (12 bytes a row), pixel
// bytes v(i) = i * 5 + 1. Strip 1 ends half way through its second row; strip 2 is as given.
std::vector<uint8_t> TifLzwThreeStrips(const std::vector<int>& Strip2) {
  auto px = [](int I) { return int(uint8_t(I * 5 + 1)); };
  std::vector<int> s0 = {256}, s1 = {256};
  for (int i = 0; i < 24; ++i) s0.push_back(px(i));
  s0.push_back(257);
  for (int i = 24; i < 42; ++i) s1.push_back(px(i));
  s1.push_back(257);
  const std::vector<uint8_t> a = LzwStream(s0), b = LzwStream(s1), c = LzwStream(Strip2);
  std::vector<uint8_t> data = a;
  data.insert(data.end(), b.begin(), b.end());
  data.insert(data.end(), c.begin(), c.end());
  auto es = TifRgbEntries(4, 6, 3, 0);
  es[3] = {259, 3, 1, TifShorts({5})};
  es[5] = {273, 4, 3, TifLongs({8, uint32_t(8 + a.size()), uint32_t(8 + a.size() + b.size())})};
  es[7] = {278, 4, 1, TifLongs({2})};
  es[8] = {279, 4, 3, TifLongs({uint32_t(a.size()), uint32_t(b.size()), uint32_t(c.size())})};
  return TifBuild(es, data);
}

TEST(TiffReaderLzw, ReusedBitmapKeepsNoOldRows) {
  // The bitmap already holds a page of the same size, filled with 0x5A: the rows the strips give
  // are written, the half row and the rows past a damaged strip are zero, never the old bytes.
  std::vector<int> good = {256}, bad = {256, 7, 300, 257};
  for (int i = 48; i < 72; ++i) good.push_back(uint8_t(i * 5 + 1));
  good.push_back(257);
  const struct {
    const char* Name;
    std::vector<int> Strip2;
    bool Aborts;
  } cases[] = {{"last_strip_good", good, false}, {"last_strip_impossible_code", bad, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    ASSERT_TRUE(r.Bitmap.Allocate(4, 6, ie24RGB));
    for (int y = 0; y < 6; ++y) std::memset(r.Bitmap.Scanline(y), 0x5A, size_t(r.Bitmap.RowLen()));
    TifReadBytes(TifLzwThreeStrips(c.Strip2), r);
    EXPECT_EQ(r.Aborted, c.Aborts);
    ASSERT_EQ(r.Bitmap.Height(), 6);
    EXPECT_TRUE(r.Params.TIFF_Partial || c.Aborts);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 4; ++x) {
        const int i = (y * 4 + x) * 3;
        // rows 0 to 2 and the first two pixels of row 3 decoded; row 3's rest zero; rows 4
        // and 5 from the last strip, or zero when it fails
        const bool decoded = i < 42 || (y >= 4 && !c.Aborts);
        const TIERGBPixel p = r.Bitmap.GetPixelRGB(x, y);
        EXPECT_EQ(p.r, decoded ? uint8_t(i * 5 + 1) : 0) << x << "," << y;
        EXPECT_EQ(p.g, decoded ? uint8_t((i + 1) * 5 + 1) : 0) << x << "," << y;
        EXPECT_EQ(p.b, decoded ? uint8_t((i + 2) * 5 + 1) : 0) << x << "," << y;
      }
  }
}

TEST(TiffCcittCoder, LongRunUsesTheLargestMakeUpCode) {
  // a white row of 2600 pixels: make-up 2560 (000000011111) then terminating 40 (00101001)
  std::vector<uint8_t> row(2600 / 8 + 1, 0);
  TMemoryStream s;
  TTestProgress p;
  IECCITTEncodeRowMH(row.data(), 2600, &s, 1, p.Rec);
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0x01, 0xF2, 0x90}));
  std::vector<uint8_t> out(row.size(), 0);
  const std::vector<uint8_t> code = Bytes(s);
  EXPECT_EQ(IECCITTDecodeRowMH(out.data(), code.data(), int64_t(code.size()), 1, 2600), 3);
  for (int x = 0; x < 2600; ++x) ASSERT_TRUE(out[size_t(x / 8)] & (0x80 >> (x & 7))) << x;
}

TEST(TiffCcittCoder, FillOrderTwoRoundTripsOnlyWithFillOrderTwo) {
  // widths with and without a partial last byte
  for (const int w : {61, 64}) {
    SCOPED_TRACE(w);
    TIEBitmap b;
    MakePhoto(b, w, 9);
    b.SetPixelFormat(ie1g);
    const int rb = (w + 7) / 8;
    TMemoryStream s;
    TTestProgress p;
    TIECCITTEncodeState st;
    for (int y = 0; y < 9; ++y) IECCITTEncodeRowG4(b.Scanline(y), w, &s, 2, p.Rec, st);
    IECCITTEncodeRowG4(nullptr, w, &s, 2, p.Rec, st);
    const std::vector<uint8_t> code = Bytes(s);
    auto decode = [&](int Fill) {
      std::vector<uint8_t> ref(static_cast<size_t>(rb), 0xFF), row(static_cast<size_t>(rb));
      int64_t bit = 0;
      int same = 0;
      for (int y = 0; y < 9; ++y) {
        bit = IECCITTDecodeRow2D(row.data(), code.data(), int64_t(code.size()), false, Fill, bit, ref.data(), w);
        bool eq = true;
        for (int x = 0; x < w; ++x) {
          const bool black = (b.Scanline(y)[x / 8] >> (7 - x % 8)) & 1;  // encoder convention: 1 black
          const bool white = (row[size_t(x / 8)] >> (7 - x % 8)) & 1;    // decoder convention: 1 white
          eq = eq && black != white;
        }
        same += eq;
      }
      return same;
    };
    EXPECT_EQ(decode(2), 9);
    EXPECT_LT(decode(1), 9);
  }
}

TEST(TiffCcittCoder, WideRowsOfManyChangesRoundTripThroughTwoDimensionalCoding) {
  // Rows a megapixel wide (1 = black): thousands of changes packed at the start against a white
  // reference line (vertical and horizontal codes), a white row under them (pass codes), the
  // changes moved by one pixel (vertical codes), and runs of random lengths over the whole width.
  const int w = 1 << 20;
  const size_t rb = size_t(w) / 8;
  std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(rb, 0));
  for (int x = 0; x < 6000; x += 2) rows[0][size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
  for (int x = 1; x < 6001; x += 2) rows[2][size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
  std::mt19937 rnd(7);
  for (int x = 0, black = 0; x < w; black ^= 1) {
    const int run = 1 + int(rnd() % 300);
    for (int i = x; i < std::min(w, x + run); ++i)
      if (black) rows[3][size_t(i / 8)] |= uint8_t(0x80 >> (i % 8));
    x += run;
  }
  TMemoryStream s;
  TTestProgress p;
  TIECCITTEncodeState st;
  for (const auto& row : rows) IECCITTEncodeRowG4(row.data(), w, &s, 1, p.Rec, st);
  IECCITTEncodeRowG4(nullptr, w, &s, 1, p.Rec, st);
  ASSERT_FALSE(p.Aborted());
  const std::vector<uint8_t> code = Bytes(s);
  std::vector<uint8_t> ref(rb, 0xFF), out(rb);
  int64_t bit = 0;
  for (size_t y = 0; y < rows.size(); ++y) {
    SCOPED_TRACE(y);
    bit = IECCITTDecodeRow2D(out.data(), code.data(), int64_t(code.size()), false, 1, bit, ref.data(), w);
    // the decoder's rows hold 1 for white: each byte is the complement of the encoded one
    size_t wrong = 0;
    for (size_t i = 0; i < rb; ++i) wrong += out[i] != uint8_t(~rows[y][i]);
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(TiffCcittCoder, ReferenceLineIsSearchedByItsChangesNotItsPixels) {
  // Rows of 16 megapixels with a handful of changes each (1 = black), coded in a few dozen
  // bytes: runs near the start, a white row (pass codes over them), the runs moved by a pixel
  // (vertical codes); each row ends in one code whose b1 is the row's end. Finding b1 and b2
  // costs a few steps a code, so the steps are bounded by the code's bits, not the width; a walk
  // over the reference line's pixels takes millions a row.
  const int w = 1 << 24;
  const size_t rb = size_t(w) / 8;
  auto run = [&](std::vector<uint8_t>& Row, int From, int To) {
    for (int x = From; x < To; ++x) Row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
  };
  std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(rb, 0));
  run(rows[0], 3, 40), run(rows[0], 1000, 1003), run(rows[0], 2000, 2100);
  run(rows[2], 4, 41), run(rows[2], 1001, 1004), run(rows[2], 2001, 2101);
  run(rows[3], 5, 6), run(rows[3], 1002, 1005), run(rows[3], 1500, 1577);
  TMemoryStream s;
  TTestProgress p;
  TIECCITTEncodeState st;
  for (const auto& row : rows) IECCITTEncodeRowG4(row.data(), w, &s, 1, p.Rec, st);
  IECCITTEncodeRowG4(nullptr, w, &s, 1, p.Rec, st);
  ASSERT_FALSE(p.Aborted());
  const std::vector<uint8_t> code = Bytes(s);
  std::vector<uint8_t> ref(rb, 0xFF), out(rb);
  int64_t bit = 0;
  const int64_t before = IECCITTReferenceSteps();
  for (size_t y = 0; y < rows.size(); ++y) {
    SCOPED_TRACE(y);
    bit = IECCITTDecodeRow2D(out.data(), code.data(), int64_t(code.size()), false, 1, bit, ref.data(), w);
    size_t wrong = 0;
    for (size_t i = 0; i < rb; ++i) wrong += out[i] != uint8_t(~rows[y][i]);
    EXPECT_EQ(wrong, 0u);
  }
  const int64_t steps = IECCITTReferenceSteps() - before;
  EXPECT_GT(steps, 0);
  EXPECT_LE(code.size(), 64u);
  EXPECT_LE(steps, 8 * int64_t(code.size()) * 8) << code.size() << " bytes of code";
}

// A fax page's rows are decoded and converted one at a time into a bitmap the page is read into
// again: the rows its strip gives are the page's, whole (the padding bits of each last byte
// clear), and the rows no strip reaches are zero, never the bytes the bitmap held.
TEST(TiffCcittCoder, ReusedBitmapGetsTheFaxRowsAndZeroPastThem) {
  const int w = 13, h = 6, coded = 4;  // one strip of 4 rows; rows 4 and 5 have none
  TIEBitmap want(w, coded, ie1g);
  std::mt19937 rnd(5);
  for (int y = 0; y < coded; ++y)
    for (int x = 0; x < w; ++x)
      if (rnd() & 1) want.Scanline(y)[x >> 3] |= uint8_t(0x80 >> (x & 7));
  const struct {
    const char* Name;
    int Compression;
    uint32_t T4;
  } codings[] = {{"mh", 2, 0}, {"g3", 3, 0}, {"g3_2d", 3, 1}, {"g4", 4, 0}};
  for (const auto& c : codings) {
    SCOPED_TRACE(c.Name);
    // coded as the writer codes rows (1 = black); black-is-zero, so the bitmap gets them as coded
    TMemoryStream s;
    TTestProgress p;
    TIECCITTEncodeState st;
    for (int y = 0; y <= coded; ++y) {
      const uint8_t* row = y < coded ? want.Scanline(y) : nullptr;
      if (c.Compression == 2) IECCITTEncodeRowMH(row, w, &s, 1, p.Rec);
      else if (c.Compression == 4) IECCITTEncodeRowG4(row, w, &s, 1, p.Rec, st);
      else if (c.T4 & 1) IECCITTEncodeRowG3_2D(row, w, &s, 1, p.Rec, st);
      else IECCITTEncodeRowG3(row, w, &s, 1, p.Rec, st);
    }
    const std::vector<uint8_t> code = Bytes(s);
    std::vector<TTifTestEntry> es = {{256, 4, 1, TifLongs({w})},
                                     {257, 4, 1, TifLongs({h})},
                                     {258, 3, 1, TifShorts({1})},
                                     {259, 3, 1, TifShorts({uint32_t(c.Compression)})},
                                     {262, 3, 1, TifShorts({1})},
                                     {273, 4, 1, TifLongs({8})},
                                     {277, 3, 1, TifShorts({1})},
                                     {278, 4, 1, TifLongs({coded})},
                                     {279, 4, 1, TifLongs({uint32_t(code.size())})}};
    if (c.Compression == 3) es.push_back({292, 4, 1, TifLongs({c.T4})});
    TRead r;
    ASSERT_TRUE(r.Bitmap.Allocate(w, h, ie1g));
    for (int y = 0; y < h; ++y) std::memset(r.Bitmap.Scanline(y), 0x5A, size_t(r.Bitmap.RowLen()));
    TifReadBytes(TifBuild(es, code), r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie1g);
    ASSERT_EQ(r.Bitmap.Height(), h);
    EXPECT_TRUE(r.Params.TIFF_Partial);
    for (int y = 0; y < h; ++y) {
      const uint8_t* got = r.Bitmap.Scanline(y);
      for (int i = 0; i < r.Bitmap.RowLen(); ++i) {
        const uint8_t pixels = i < (w + 7) / 8 ? uint8_t(0xFF << (i == w / 8 ? 8 - w % 8 : 0)) : 0;
        const uint8_t expect = y < coded ? uint8_t(want.Scanline(y)[i] & pixels) : 0;
        EXPECT_EQ(got[i], expect) << "row " << y << " byte " << i;
      }
    }
  }
}

// A one-bit palette page of black and white (either way round) is read as a one-bit bitmap, an
// eighth of a byte a pixel, the same picture the 24-bit read gave; two other colours stay 24-bit.
TEST(TiffReader, BlackAndWhitePaletteIsReadAtOneBit) {
  const int w = 13, h = 3;
  const std::vector<uint8_t> rows = {0xA5, 0x38, 0x0F, 0xF0, 0xFF, 0x00};  // two bytes a row
  const struct {
    const char* Name;
    std::vector<uint32_t> Map;  // reds, greens, blues of index 0 and 1 (16 bits)
    TIEPixelFormat Format;
    TIERGBPixel Colour[2];
  } cases[] = {
      {"black_white", {0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF}, ie1g, {{0, 0, 0}, {255, 255, 255}}},
      {"white_black", {0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0}, ie1g, {{255, 255, 255}, {0, 0, 0}}},
      {"blue_cyan", {0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF}, ie24RGB, {{255, 0, 0}, {255, 255, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> map;
    for (uint32_t v : c.Map) Put16(map, v);
    const std::vector<TTifTestEntry> es = {{256, 4, 1, TifLongs({w})},      {257, 4, 1, TifLongs({h})},
                                           {258, 3, 1, TifShorts({1})},     {259, 3, 1, TifShorts({1})},
                                           {262, 3, 1, TifShorts({3})},     {273, 4, 1, TifLongs({8})},
                                           {277, 3, 1, TifShorts({1})},     {278, 4, 1, TifLongs({h})},
                                           {279, 4, 1, TifLongs({6})},      {320, 3, 6, map}};
    TRead r;
    TifReadBytes(TifBuild(es, rows), r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.Width(), w);
    ASSERT_EQ(r.Bitmap.Height(), h);
    EXPECT_EQ(r.Bitmap.PixelFormat(), c.Format);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int index = (rows[size_t(y * 2 + x / 8)] >> (7 - x % 8)) & 1;
        const TIERGBPixel want = c.Colour[index], got = r.Bitmap.GetPixelAsRGB(x, y);
        wrong += got.r != want.r || got.g != want.g || got.b != want.b;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Every width 1-64 and height 1-16 of random two-colour pictures, in each fax coding, read back by
// libtiff: every page decodes without a word (no short or long row, no tag of another coding) and
// gives our pixels. The pages go into one file so the tools start once.
TEST(TiffCcittCoder, EverySmallSizeReadsBackInLibtiff) {
  if (!TifToolsPresent()) GTEST_SKIP() << "libtiff tools or convert not installed";
  struct TCoding {
    const char* Name;
    int Compression;
  } const codings[] = {{"mh", 1}, {"g3", 2}, {"g3_2d", 3}, {"g4", 4}};
  std::mt19937 rnd(1234);
  for (const TCoding& c : codings) {
    SCOPED_TRACE(c.Name);
    TMemoryStream s;
    TTestProgress pr;
    std::vector<std::unique_ptr<TIEBitmap>> pages;
    for (int w = 1; w <= 64; ++w)
      for (int h = 1; h <= 16; ++h) {
        auto b = std::make_unique<TIEBitmap>(w, h, ie1g);
        // runs of random lengths, a third of the rows all one colour
        for (int y = 0; y < h; ++y) {
          const int kind = int(rnd() % 3);
          bool on = rnd() & 1;
          for (int x = 0; x < w;) {
            const int run = kind == 0 ? w : 1 + int(rnd() % 5);
            uint8_t* row = b->Scanline(y);
            for (int i = x; i < std::min(w, x + run); ++i)
              row[i >> 3] = on ? uint8_t(row[i >> 3] | (0x80 >> (i & 7))) : uint8_t(row[i >> 3] & ~(0x80 >> (i & 7)));
            x += run;
            on = !on;
          }
        }
        TIOParamsVals p;
        p.TIFF_Compression = uint8_t(c.Compression);
        p.BitsPerSample = 1;
        p.SamplesPerPixel = 1;
        p.TIFF_ImageIndex = 1 << 20;  // appended
        s.SetPosition(0);
        ASSERT_GT(TiffWriteImage(&s, !pages.empty(), b.get(), pr.Rec, p), 0);
        pages.push_back(std::move(b));
      }
    ASSERT_FALSE(pr.Aborted());
    const std::string file = TifDir() + "/fax_sizes_" + c.Name + ".tif", plain = file + ".none.tif";
    WriteFileBytes(file, Bytes(s));
    // libtiff decodes every page; whatever it says about the data or the tags is a fault here
    std::string said;
    FILE* tool = ::popen(("tiffcp -c none '" + file + "' '" + plain + "' 2>&1").c_str(), "r");
    ASSERT_NE(tool, nullptr);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, tool)) > 0;) said.append(buf, n);
    EXPECT_EQ(::pclose(tool), 0);
    EXPECT_EQ(said.substr(0, 2000), "");
    // libtiff's pixels (the uncompressed copy), and ours from the coded file
    const std::vector<uint8_t> files[2] = {ReadFileBytes(plain), Bytes(s)};
    for (const std::vector<uint8_t>& f : files)
      for (size_t i = 0; i < pages.size(); ++i) {
        TIEBitmap& want = *pages[i];
        TRead r;
        r.Params.TIFF_ImageIndex = int(i);
        TifReadBytes(f, r);
        ASSERT_FALSE(r.Aborted) << i;
        ASSERT_EQ(r.Bitmap.Width(), want.Width());
        ASSERT_EQ(r.Bitmap.Height(), want.Height());
        int wrong = 0;
        for (int y = 0; y < want.Height(); ++y)
          for (int x = 0; x < want.Width(); ++x) wrong += r.Bitmap.GetPixelAsRGB(x, y).r != want.GetPixelAsRGB(x, y).r;
        EXPECT_EQ(wrong, 0) << (&f == files ? "libtiff " : "ours ") << want.Width() << "x" << want.Height();
      }
  }
}

// ---------------------------------------------------------------- directories and detection

TEST(TiffDirectories, LoopsOfAnyLengthEnd) {
  // three directories chained 0 -> 1 -> 2 -> 0
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const uint32_t offs[3] = {8, 26, 44};
  for (int k = 0; k < 3; ++k) {
    Put16(f, 1);
    Put16(f, 256), Put16(f, 4), Put32(f, 1), Put32(f, uint32_t(10 + k));
    Put32(f, offs[(k + 1) % 3]);
  }
  TMemoryStream s;
  Load(s, f);
  TTIFFDirectory d;
  d.Stream = &s;
  int n = 0;
  EXPECT_TRUE(TiffReadDirectory(2, 8, d, n));
  EXPECT_EQ(TiffGetInt(d, 256, 0), 12);
  EXPECT_FALSE(TiffReadDirectory(5, 8, d, n));
  EXPECT_EQ(n, 3);
  s.SetPosition(0);
  EXPECT_EQ(TiffPageCount(&s), 3);
}

TEST(TiffDirectories, BigEndianShortInTheEntry) {
  std::vector<uint8_t> f = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0, 0, 3, 0, 0, 0, 1, 0, 37, 0, 0, 0, 0, 0, 0};
  TMemoryStream s;
  Load(s, f);
  TTIFFDirectory d;
  d.Stream = &s;
  d.LittleEndian = false;
  int n;
  ASSERT_TRUE(TiffReadDirectory(0, 8, d, n));
  EXPECT_EQ(TiffGetInt(d, 256, 0), 37);
  EXPECT_EQ(TiffGetIntAt(d, 256, 0, 0), 37);
}

TEST(TiffDetection, TiffRawAndHdPhoto) {
  const auto rgb = TifBuild(TifRgbEntries(2, 1, 3, 6), {1, 2, 3, 4, 5, 6});
  TMemoryStream s;
  Load(s, rgb);
  s.SetPosition(0);
  EXPECT_TRUE(TiffDetect(&s));
  EXPECT_FALSE(CameraRawTiffDetect(&s));
  EXPECT_FALSE(HdPhotoDetect(&s));
  EXPECT_EQ(s.Position(), 0);
  // without a width: not TIFF
  auto es = TifRgbEntries(2, 1, 3, 6);
  es.erase(es.begin());
  Load(s, TifBuild(es, {1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(TiffDetect(&s));
  // a DNG version tag makes camera raw
  es = TifRgbEntries(2, 1, 3, 6);
  es.push_back({50706, 1, 4, {1, 4, 0, 0}});
  Load(s, TifBuild(es, {1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(CameraRawTiffDetect(&s));
  // HD Photo's five tags
  std::vector<TTifTestEntry> hd;
  for (uint16_t t : {48129, 48256, 48257, 48320, 48321}) hd.push_back({t, 4, 1, TifLongs({1})});
  Load(s, TifBuild(hd, {}));
  EXPECT_TRUE(HdPhotoDetect(&s));
  hd.pop_back();
  Load(s, TifBuild(hd, {}));
  EXPECT_FALSE(HdPhotoDetect(&s));
  // big-endian with 0xBA at offset 8, and a 7-byte stream
  Load(s, {'M', 'M', 0, 42, 0, 0, 0, 8, 0xBA, 0, 0});
  EXPECT_FALSE(TiffDetect(&s));
  Load(s, {'I', 'I', 42, 0, 8, 0, 0});
  s.SetPosition(3);
  EXPECT_FALSE(TiffDetect(&s));
  EXPECT_FALSE(HdPhotoDetect(&s));
  EXPECT_EQ(s.Position(), 3);
}

// ---------------------------------------------------------------- hostile files

struct TTifHostile {
  const char* Name;
  std::vector<uint8_t> (*Make)();
  bool MustAbort;
};

const TTifHostile kTifHostile[] = {
    {"strip_past_end",
     [] { return TifBuild(TifRgbEntries(40, 40, 3, 4800), std::vector<uint8_t>(300, 7)); }, false},
    {"huge_strip_count",
     [] {
       auto es = TifRgbEntries(40, 40, 3, 4800);
       es[5] = {273, 4, 0x40000000u, TifLongs({8})};
       es[8] = {279, 4, 0x40000000u, TifLongs({100})};
       return TifBuild(es, std::vector<uint8_t>(64, 7));
     },
     false},
    {"huge_size",
     [] { return TifBuild(TifRgbEntries(100000, 100000, 3, 64), std::vector<uint8_t>(64, 7)); }, true},
    {"eleven_planes",
     [] {
       auto es = TifRgbEntries(4, 4, 11, 16);
       es.push_back({284, 3, 1, TifShorts({2})});
       return TifBuild(es, std::vector<uint8_t>(200, 7));
     },
     true},
    {"unequal_bits",
     [] {
       auto es = TifRgbEntries(4, 4, 3, 48);
       es[2] = {258, 3, 3, TifShorts({8, 8, 4})};
       return TifBuild(es, std::vector<uint8_t>(48, 7));
     },
     true},
    {"lzw_garbage",
     [] {
       auto es = TifRgbEntries(30, 30, 3, 200);
       es[3] = {259, 3, 1, TifShorts({5})};
       std::vector<uint8_t> g(200);
       for (size_t i = 0; i < g.size(); ++i) g[i] = uint8_t(i * 37 + 11);
       g[0] = 0x80;
       return TifBuild(es, g);
     },
     false},
    {"truncated_fax",
     [] {
       auto es = TifRgbEntries(100, 50, 1, 5000);
       es[2] = {258, 3, 1, TifShorts({1})};
       es[3] = {259, 3, 1, TifShorts({4})};
       es[4] = {262, 3, 1, TifShorts({0})};
       return TifBuild(es, std::vector<uint8_t>(10, 0x55));
     },
     false},
    {"deflate_truncated",
     [] {
       auto es = TifRgbEntries(30, 30, 3, 20);
       es[3] = {259, 3, 1, TifShorts({8})};
       return TifBuild(es, {0x78, 0x9C, 0x63, 0x60, 0x18, 0x05, 0xA3, 0x60, 0x14});
     },
     false},
    {"tiles_past_end",
     [] {
       auto es = TifRgbEntries(64, 64, 3, 0);
       es.erase(es.begin() + 8);
       es.erase(es.begin() + 7);
       es.erase(es.begin() + 5);
       es.push_back({322, 3, 1, TifShorts({16})});
       es.push_back({323, 3, 1, TifShorts({16})});
       es.push_back({324, 4, 16, std::vector<uint8_t>(64, 0xFF)});
       es.push_back({325, 4, 16, std::vector<uint8_t>(64, 0x7F)});
       std::sort(es.begin(), es.end(), [](auto& a, auto& b) { return a.Tag < b.Tag; });
       return TifBuild(es, std::vector<uint8_t>(30, 1));
     },
     false},
};

class TiffHostile : public ::testing::TestWithParam<TTifHostile> {};

TEST_P(TiffHostile, FailsCleanly) {
  TRead r;
  TifReadBytes(GetParam().Make(), r);
  if (GetParam().MustAbort) {
    EXPECT_TRUE(r.Aborted);
  }
  EXPECT_LE(int64_t(r.Bitmap.Width()) * r.Bitmap.Height(), int64_t(1) << 20);
}

INSTANTIATE_TEST_SUITE_P(Files, TiffHostile, ::testing::ValuesIn(kTifHostile),
                         [](const ::testing::TestParamInfo<TTifHostile>& i) { return std::string(i.param.Name); });

TEST(TiffReaderRows, FourBitGreyScalesBySeventeen) {
  std::vector<uint8_t> px = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  auto es = TifRgbEntries(16, 1, 1, 8);
  es[2] = {258, 3, 1, TifShorts({4})};
  es[4] = {262, 3, 1, TifShorts({1})};
  TRead r;
  r.Params.IsNativePixelFormat = true;
  TifReadBytes(TifBuild(es, px), r);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(r.Bitmap.GetPixelAsRGB(x, 0).g, x * 17);
}

// Uncompressed 8-bit RGB pages of every width from 1 to 40 pixels (the reader turns red, green,
// blue into the bitmap's blue, green, red four pixels a step where it can, the last pixels one
// by one): every pixel as the file holds it, none of a row's neighbours touched.
TEST(TiffReaderRows, RgbRowsOfEveryWidth) {
  std::mt19937 rng(31);
  for (uint32_t w = 1; w <= 40; ++w) {
    SCOPED_TRACE(w);
    const uint32_t h = 3;
    std::vector<uint8_t> px(size_t(w) * h * 3);
    for (uint8_t& b : px) b = uint8_t(rng());
    TRead r;
    TifReadBytes(TifBuild(TifRgbEntries(w, h, 3, uint32_t(px.size())), px), r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.Width(), int(w));
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* f = &px[(size_t(y) * w + x) * 3];
        const uint8_t* b = r.Bitmap.Scanline(int(y)) + 3 * x;
        ASSERT_EQ(b[0], f[2]) << x << "," << y;
        ASSERT_EQ(b[1], f[1]) << x << "," << y;
        ASSERT_EQ(b[2], f[0]) << x << "," << y;
      }
  }
}

TEST(TiffReaderRows, PackBitsRunCrossingTheRowEnd) {
  // row of 4 bytes; a run of 6 bytes is consumed whole, the next row starts after it
  std::vector<uint8_t> data = {uint8_t(-5), 9, 0x01, 1, 2};  // run 6 x 9, then literal 1, 2
  uint8_t row[4];
  int64_t used = 0;
  EXPECT_TRUE(TiffPackBitsRow(data.data(), int64_t(data.size()), used, row, 4, false));
  EXPECT_EQ(used, 2);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 4), (std::vector<uint8_t>{9, 9, 9, 9}));
  std::vector<uint8_t> enc;
  const uint8_t src[10] = {1, 2, 3, 3, 3, 3, 3, 3, 4, 5};
  TiffPackBitsEncodeRow(src, 10, enc);
  uint8_t back[10];
  used = 0;
  EXPECT_TRUE(TiffPackBitsRow(enc.data(), int64_t(enc.size()), used, back, 10, false));
  EXPECT_EQ(std::memcmp(back, src, 10), 0);
}

TEST(TiffMutations, DamagedPagesFailCleanly) {
  // our writer's pages in several compressions, bytes flipped (mostly in the directory and its
  // data at the end of the file) and files cut at pseudo-random places (fixed seeds)
  const struct { int Compression; TIEPixelFormat Format; int Bits, Samples; } pages[] = {
      {5, ie24RGB, 8, 3}, {4, ie1g, 1, 1}, {3, ie1g, 1, 1}, {9, ie24RGB, 8, 3}, {8, ie8g, 8, 1}, {0, ie24RGB, 4, 1}};
  int k = 0;
  for (const auto& pg : pages) {
    SCOPED_TRACE(k);
    TIEBitmap b;
    MakePhoto(b, 21, 13);
    b.SetPixelFormat(pg.Format);
    TIOParamsVals p;
    p.TIFF_Compression = uint8_t(pg.Compression);
    p.BitsPerSample = pg.Bits;
    p.SamplesPerPixel = pg.Samples;
    TMemoryStream out;
    TTestProgress pr;
    TiffWriteImage(&out, false, &b, pr.Rec, p);
    const std::vector<uint8_t> good = Bytes(out);
    std::mt19937 rng(4321 + k++);
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> bad = good;
      if (round % 4 == 0) {
        bad.resize(rng() % bad.size());
      } else {
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int f = 0; f < flips; ++f) {
          const size_t tail = std::min<size_t>(220, bad.size());
          const size_t at = (rng() % 4) ? bad.size() - 1 - rng() % tail : rng() % bad.size();
          bad[at] = static_cast<uint8_t>(rng());
        }
      }
      TRead r;
      EXPECT_NO_THROW(TifReadBytes(bad, r)) << round;
    }
  }
}

TEST(TiffExifCopy, EnterAnExistingPage) {
  TIEBitmap b;
  MakePhoto(b, 12, 7);
  TIOParamsVals w;
  w.TIFF_Compression = 5;
  TMemoryStream src;
  TTestProgress pr;
  TiffWriteImage(&src, false, &b, pr.Rec, w);
  TIOParamsVals e;
  e.EXIF_HasEXIFData = true;
  e.EXIF_Make = "Maker";
  e.EXIF_ExposureTime = 0.008;
  e.EXIF_GPSVersionID = "2.2.0.0";
  e.EXIF_GPSLatitudeRef = "N";
  TMemoryStream dst;
  src.SetPosition(0);
  EXPECT_TRUE(ExifTagCopy(&src, &dst, "", e, 0, ""));
  TRead r;
  TifReadBytes(Bytes(dst), r);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Params.EXIF_Make, "Maker");
  EXPECT_DOUBLE_EQ(r.Params.EXIF_ExposureTime, 0.008);
  EXPECT_EQ(r.Params.EXIF_GPSLatitudeRef, "N");
  EXPECT_TRUE(r.Params.EXIF_HasEXIFData);
  EXPECT_EQ(CountDiffs(r.Bitmap, ParseNetpbm(MakePpm(b))), 0);
}

TEST(TiffOldStyleJpeg, WrittenAndReadBack) {
  // compression 6: one JPEG stream pointed at by the interchange-format tags
  TIEBitmap b;
  MakePhoto(b, 40, 24);
  TIOParamsVals w;
  w.TIFF_Compression = 6;
  w.TIFF_JPEGQuality = 95;
  TMemoryStream s;
  TTestProgress pr;
  TiffWriteImage(&s, false, &b, pr.Rec, w);
  ASSERT_FALSE(pr.Aborted());
  TTIFFDirectory d;
  d.Stream = &s;
  int n;
  ASSERT_TRUE(TiffReadDirectory(0, Get32(Bytes(s), 4), d, n));
  EXPECT_EQ(TiffGetInt(d, 259, 0), 6);
  const std::vector<uint8_t> file = Bytes(s);
  const uint32_t at = uint32_t(TiffGetInt(d, 513, 0));
  ASSERT_LT(at + 1, file.size());
  EXPECT_EQ(file[at], 0xFF);
  EXPECT_EQ(file[at + 1], 0xD8);
  TRead r;
  TifReadBytes(file, r);
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap.Width(), 40);
  EXPECT_GT(PSNR(r.Bitmap, b), 30);
}

}  // namespace

// ---------------------------------------------------------------- alpha kinds, wide samples, damage

TEST(TiffWriterAlpha, HalfTransparentPageKeepsItsColoursInEveryReader) {
  if (!TifToolsPresent()) GTEST_SKIP() << "libtiff tools or convert not installed";
  TIEBitmap b;
  MakePhoto(b, 37, 23);
  TIEBitmap* a = b.GetAlphaChannel();
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) a->Scanline(y)[x] = uint8_t(60 + (x + y) % 3 * 40);
  TIOParamsVals p;
  p.TIFF_Compression = 5;
  TMemoryStream s;
  TTestProgress pr;
  TiffWriteImage(&s, false, &b, pr.Rec, p);
  ASSERT_FALSE(pr.Aborted());
  const std::string file = TifDir() + "/half_transparent.tif";
  WriteFileBytes(file, Bytes(s));
  // our reader gives the colours back as they were
  TRead r;
  TifReadFile(file, r);
  ASSERT_FALSE(r.Aborted);
  ASSERT_NE(r.Mask, nullptr);
  int worst = 0;
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      ASSERT_EQ(r.Mask->GetScanline(y)[x], a->Scanline(y)[x]);
      const TIERGBPixel p0 = b.GetPixelRGB(x, y), p1 = r.Bitmap.GetPixelRGB(x, y);
      worst = std::max({worst, std::abs(p0.r - p1.r), std::abs(p0.g - p1.g), std::abs(p0.b - p1.b)});
    }
  EXPECT_EQ(worst, 0);
  // libtiff premultiplies unassociated alpha for its RGBA output: colour x alpha / 255
  const TRgbImage ref = TifReference(file);
  ASSERT_EQ(ref.Width, 37);
  worst = 0;
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      const int al = a->Scanline(y)[x];
      const TIERGBPixel p0 = b.GetPixelRGB(x, y), q = ref.At(x, y);
      worst = std::max({worst, std::abs(p0.r * al / 255 - q.r), std::abs(p0.g * al / 255 - q.g),
                        std::abs(p0.b * al / 255 - q.b)});
    }
  EXPECT_LE(worst, 1);
}

TEST(TiffReaderWideSamples, FloatAndThirtyTwoBitPagesConvertToEightBits) {
  if (!TifToolsPresent()) GTEST_SKIP() << "libtiff tools or convert not installed";
  struct TCase {
    const char* Name;
    const char* Make;
    const char* Tiffcp;
  };
  const TCase cases[] = {
      {"float_rgb", "-depth 32 -define quantum:format=floating-point", ""},
      {"float_rgb_be_zip", "-depth 32 -define quantum:format=floating-point", "-B -c zip"},
      {"float_grey", "-colorspace Gray -depth 32 -define quantum:format=floating-point", ""},
      {"double_rgb", "-depth 64 -define quantum:format=floating-point", ""},
      {"int32_rgb", "-depth 32", ""},
      {"int32_rgb_lzw_pred", "-depth 32", "-c lzw:2"},
      {"int32_rgb_planar", "-depth 32 -interlace Plane", ""},
      {"int32_grey_be", "-colorspace Gray -depth 32", "-B"},
  };
  // the 8-bit source: each wide sample holds the 8-bit value scaled up, so it comes back exactly
  const std::string src = TifSourcePpm();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string base = TifDir() + "/" + c.Name + ".base.tif", file = TifDir() + "/" + c.Name + ".tif";
    // (ImageMagick complains of a predictor tag it cannot set for floating-point pages, and still
    // writes the page)
    ASSERT_TRUE(RunTool("convert '" + src + "' " + c.Make + " '" + base + "'; test -s '" + base + "'"));
    if (*c.Tiffcp) ASSERT_TRUE(RunTool(std::string("tiffcp ") + c.Tiffcp + " '" + base + "' '" + file + "'"));
    else ASSERT_TRUE(RunTool("cp '" + base + "' '" + file + "'"));
    const std::string refName = file + ".ppm";
    ASSERT_TRUE(RunTool("convert '" + file + "' -depth 8 ppm:'" + refName + "'"));
    const TRgbImage ref = ParseNetpbm(ReadFileBytes(refName));
    ASSERT_EQ(ref.Width, 37);
    TRead r;
    TifReadFile(file, r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_FALSE(r.Params.TIFF_Partial);
    ASSERT_EQ(r.Bitmap.Width(), 37);
    EXPECT_LE(MaxDiff(r.Bitmap, ref), 1);
  }
}

TEST(TiffReaderWideSamples, SixteenBitFloatIsRefused) {
  // two half-precision samples: no converter for them, so the page is refused, not left unset
  std::vector<uint8_t> px = {0x00, 0x3C, 0x00, 0x38};
  auto es = TifRgbEntries(2, 1, 1, 4);
  for (auto& e : es)
    if (e.Tag == 258) e.Data = TifShorts({16});
    else if (e.Tag == 262) e.Data = TifShorts({1});
  es.push_back({339, 3, 1, TifShorts({3})});
  std::sort(es.begin(), es.end(), [](const TTifTestEntry& x, const TTifTestEntry& y) { return x.Tag < y.Tag; });
  TRead r;
  TifReadBytes(TifBuild(es, px), r);
  EXPECT_TRUE(r.Aborted);
}

namespace {

// Pages made by libtiff's tools in the layouts whose damaged strips once left rows unset: Group 4
// and two-dimensional Group 3 fax, deflate with predictor, separate planes, YCbCr JPEG.
struct TTifDamageCase {
  const char* Name;
  const char* Make;
  const char* Tiffcp;
};
const TTifDamageCase kTifDamageCases[] = {
    {"g4", "-monochrome -depth 1", "-r 8 -c g4"},
    {"g3_2d", "-monochrome -depth 1", "-r 8 -c g3:2d"},
    {"zip_pred", "-depth 8", "-r 8 -c zip:2"},
    {"planar_zip", "-depth 8", "-r 8 -p separate -c zip"},
    {"ycbcr_jpeg", "-depth 8", "-r 16 -c jpeg"},
    {"lzw_pred", "-depth 8", "-r 8 -c lzw:2"},
};

// Offset of the value (or value array) of tag Tag in the first directory of a little-endian
// file, with its count and type; 0 when absent.
size_t TifEntryValues(const std::vector<uint8_t>& F, uint16_t Tag, uint32_t& Count, uint16_t& Type) {
  const uint32_t dir = Get32(F, 4);
  const uint16_t n = Get16(F, dir);
  for (uint16_t i = 0; i < n; ++i) {
    const size_t e = dir + 2 + size_t(i) * 12;
    if (Get16(F, e) != Tag) continue;
    Type = Get16(F, e + 2);
    Count = Get32(F, e + 4);
    const size_t bytes = size_t(Count) * (Type == 3 ? 2 : 4);
    return bytes <= 4 ? e + 8 : Get32(F, e + 8);
  }
  return 0;
}

uint32_t TifValueAt(const std::vector<uint8_t>& F, size_t At, uint16_t Type, uint32_t I) {
  return Type == 3 ? Get16(F, At + 2 * I) : Get32(F, At + 4 * I);
}

// The damaged twins of one page: every strip cut to three quarters of its bytes (as a file cut
// short), and bytes of every strip's second half overwritten (fixed seed).
std::vector<std::pair<std::string, std::vector<uint8_t>>> TifDamagedTwins(const std::vector<uint8_t>& Good) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  uint32_t nOff = 0, nCnt = 0;
  uint16_t tOff = 0, tCnt = 0;
  const size_t offs = TifEntryValues(Good, 273, nOff, tOff), cnts = TifEntryValues(Good, 279, nCnt, tCnt);
  if (offs == 0 || cnts == 0 || nOff != nCnt) return out;
  std::vector<uint8_t> cut = Good, flipped = Good;
  std::mt19937 rng(77);
  for (uint32_t i = 0; i < nCnt; ++i) {
    const uint32_t at = TifValueAt(Good, offs, tOff, i), n = TifValueAt(Good, cnts, tCnt, i);
    const uint32_t shorter = n * 3 / 4;
    if (tCnt == 3) {
      cut[cnts + 2 * i] = uint8_t(shorter);
      cut[cnts + 2 * i + 1] = uint8_t(shorter >> 8);
    } else {
      for (int k = 0; k < 4; ++k) cut[cnts + 4 * i + k] = uint8_t(shorter >> (8 * k));
    }
    for (uint32_t k = n / 2; k < n; k += 1 + rng() % 3) flipped[at + k] = uint8_t(rng());
  }
  out.emplace_back("cut", cut);
  out.emplace_back("flipped", flipped);
  return out;
}

// Every pixel byte of a read (its size, format, rows and alpha rows), for comparing two reads.
std::vector<uint8_t> TifPixelBytes(TRead& R) {
  std::vector<uint8_t> v;
  Put32(v, uint32_t(R.Bitmap.Width()));
  Put32(v, uint32_t(R.Bitmap.Height()));
  v.push_back(uint8_t(R.Bitmap.PixelFormat()));
  v.push_back(R.Aborted ? 1 : 0);
  v.push_back(R.Params.TIFF_Partial ? 1 : 0);
  // the pixels of each row (not the padding after them; bits past the width of a 1-bit row
  // masked off)
  const int64_t bits = int64_t(R.Bitmap.Width()) * R.Bitmap.BitCount();
  for (int y = 0; y < R.Bitmap.Height(); ++y) {
    const uint8_t* row = R.Bitmap.Scanline(y);
    v.insert(v.end(), row, row + bits / 8);
    if (bits % 8) v.push_back(uint8_t(row[bits / 8] & (0xFF00 >> (bits % 8))));
  }
  if (R.Mask != nullptr)
    for (int y = 0; y < R.Mask->Height; ++y) {
      const uint8_t* row = R.Mask->GetScanline(y);
      v.insert(v.end(), row, row + R.Mask->Width);
    }
  return v;
}

// The fixture files of the heap-fill check (made once per program).
const std::vector<std::string>& TifDamagedFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> f;
    for (const TTifDamageCase& c : kTifDamageCases) {
      const std::string base = TifDir() + "/dmg_" + c.Name + ".base.tif", good = TifDir() + "/dmg_" + c.Name + ".tif";
      if (!RunTool("convert '" + TifSourcePpm() + "' " + c.Make + " -compress none '" + base + "'") ||
          !RunTool(std::string("tiffcp ") + c.Tiffcp + " '" + base + "' '" + good + "'"))
        continue;
      for (auto& [kind, bytes] : TifDamagedTwins(ReadFileBytes(good))) {
        const std::string name = TifDir() + "/dmg_" + c.Name + "_" + kind + ".tif";
        WriteFileBytes(name, bytes);
        f.push_back(name);
      }
    }
    return f;
  }();
  return files;
}

}  // namespace

TEST(TiffReaderDamage, CutStripsAreFilledAndTheLoadSaysItIsPartial) {
  if (!TifToolsPresent()) GTEST_SKIP() << "libtiff tools or convert not installed";
  for (const TTifDamageCase& c : kTifDamageCases) {
    SCOPED_TRACE(c.Name);
    const std::string base = TifDir() + "/part_" + c.Name + ".base.tif", good = TifDir() + "/part_" + c.Name + ".tif";
    ASSERT_TRUE(RunTool("convert '" + TifSourcePpm() + "' " + c.Make + " -compress none '" + base + "'"));
    ASSERT_TRUE(RunTool(std::string("tiffcp ") + c.Tiffcp + " '" + base + "' '" + good + "'"));
    TRead whole;
    TifReadFile(good, whole);
    ASSERT_FALSE(whole.Aborted);
    EXPECT_FALSE(whole.Params.TIFF_Partial);
    const auto twins = TifDamagedTwins(ReadFileBytes(good));
    ASSERT_EQ(twins.size(), 2u);
    TRead cut;
    TifReadBytes(twins[0].second, cut);
    EXPECT_TRUE(cut.Params.TIFF_Partial);
    ASSERT_EQ(cut.Bitmap.Height(), 23);
    // the rows every strip lost are black (zero bytes), not whatever the memory held
    if (cut.Bitmap.PixelFormat() == ie24RGB) {
      const TIERGBPixel p = cut.Bitmap.GetPixelRGB(36, 7);  // last row of the first strip
      if (std::string(c.Name) != "ycbcr_jpeg") {
        EXPECT_EQ(p.r + p.g + p.b, 0);
      }
    }
  }
}

namespace {

// The file names of a list written one per line, each line ended by a newline.
std::vector<std::string> TifListedNames(const std::vector<uint8_t>& List) {
  std::vector<std::string> names;
  std::string name;
  for (uint8_t ch : List) {
    if (ch != '\n') {
      name += char(ch);
      continue;
    }
    names.push_back(name);
    name.clear();
  }
  return names;
}

// Decodes the files listed in ORV_TIFF_DUMP_IN into ORV_TIFF_DUMP_OUT: the child process of the
// test below, started with a chosen heap fill byte. It is registered only in that child (when
// the variable is set), so it is not one of the program's cases.
class TifDumpPixels : public ::testing::Test {
public:
  void TestBody() override {
    const std::vector<uint8_t> list = ReadFileBytes(std::getenv("ORV_TIFF_DUMP_IN"));
    const std::string out = std::getenv("ORV_TIFF_DUMP_OUT");
    int k = 0;
    for (const std::string& name : TifListedNames(list)) {
      TRead r;
      TifReadFile(name, r);
      WriteFileBytes(out + "." + std::to_string(k++), TifPixelBytes(r));
    }
  }
};

const bool kTifDumpRegistered =
    std::getenv("ORV_TIFF_DUMP_IN") != nullptr && std::getenv("ORV_TIFF_DUMP_OUT") != nullptr &&
    (::testing::RegisterTest("TiffReaderHeapFill", "DumpPixels", nullptr, nullptr, __FILE__, __LINE__,
                             []() -> ::testing::Test* { return new TifDumpPixels; }),
     true);

}  // namespace

TEST(TiffReaderHeapFill, SameBytesUnderTwoHeapFillBytes) {
  // Every damaged page decodes to the same pixels whatever the heap held: the reader is run in
  // two child processes whose fresh heap blocks are filled with 90 and with 165.
  if (!TifToolsPresent()) GTEST_SKIP() << "libtiff tools or convert not installed";
  const auto& files = TifDamagedFiles();
  ASSERT_EQ(files.size(), 2 * std::size(kTifDamageCases));
  std::vector<uint8_t> list;
  for (const std::string& f : files) {
    list.insert(list.end(), f.begin(), f.end());
    list.push_back('\n');
  }
  // and the wide-sample pages
  for (const char* make : {"-depth 32 -define quantum:format=floating-point", "-depth 32"}) {
    const std::string f = TifDir() + "/fill_wide_" + std::to_string(list.size()) + ".tif";
    ASSERT_TRUE(RunTool("convert '" + TifSourcePpm() + "' " + make + " '" + f + "'; test -s '" + f + "'"));
    list.insert(list.end(), f.begin(), f.end());
    list.push_back('\n');
  }
  const std::string listName = TifDir() + "/fill_list.txt";
  WriteFileBytes(listName, list);
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> names;
  for (int fill : {90, 165}) {
    const std::string out = TifDir() + "/fill_" + std::to_string(fill) + ".bin";
    const std::string cmd = "ASAN_OPTIONS='" + std::string(asan != nullptr ? asan : "") +
                            ":malloc_fill_byte=" + std::to_string(fill) +
                            ":max_malloc_fill_size=1073741824' ORV_TIFF_DUMP_IN='" + listName +
                            "' ORV_TIFF_DUMP_OUT='" + out +
                            "' '" + self + "' --gtest_filter=TiffReaderHeapFill.DumpPixels > /dev/null";
    ASSERT_TRUE(RunTool(cmd)) << cmd;
    names.push_back(out);
  }
  int k = 0;
  for (const std::string& name : TifListedNames(list)) {
    SCOPED_TRACE(name);
    const auto a = ReadFileBytes(names[0] + "." + std::to_string(k)), b = ReadFileBytes(names[1] + "." + std::to_string(k));
    ++k;
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
  }
}

namespace {

// Leaves a large stretch of the stack below the caller holding 0xA5 bytes, so that a callee's
// locals that are never set show as such rather than as the zeros of a fresh stack.
__attribute__((noinline)) void TifDirtyStack() {
  volatile uint8_t junk[256 * 1024];
  for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 0xA5;
}

}  // namespace

TEST(TiffWriterPalette, EntriesNoColourTakesAreBlack) {
  // Three colours written as an 8-bit palette page: the colour map has 256 entries, of which
  // only the first three are the picture's; the rest are black, never what memory held.
  TIEBitmap b(9, 4, ie24RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) b.SetPixelRGB(x, y, PixRGB(x % 3 * 100, 20, 200));
  TIOParamsVals p;
  p.SamplesPerPixel = 1;
  p.BitsPerSample = 8;
  p.TIFF_PhotometInterpret = 3;
  TMemoryStream s;
  TTestProgress pr;
  TifDirtyStack();
  ASSERT_EQ(TiffWriteImage(&s, false, &b, pr.Rec, p), 1);
  const std::vector<uint8_t> f = Bytes(s);
  uint32_t count = 0;
  uint16_t type = 0;
  const size_t at = TifEntryValues(f, 320, count, type);
  ASSERT_NE(at, 0u);
  ASSERT_EQ(count, 768u);
  int set = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (i % 256 >= 3) EXPECT_EQ(TifValueAt(f, at, type, i), 0u) << "entry " << i % 256 << " of channel " << i / 256;
    else set += TifValueAt(f, at, type, i) != 0;
  EXPECT_GT(set, 0);
}
