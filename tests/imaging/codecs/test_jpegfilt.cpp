// JPEG codec: round trips, scaled decoding, colour spaces, resolution, markers, metadata, damaged
// and crafted files, the error table and the writer's EXIF rewrite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>

#include "codectest.h"
#include "tests/imaging/core/imgtestutil.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/iesmall.h"
#include "imaging/io/ieexif.h"
#include "imaging/io/iemarkers.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/ieparams.h"

namespace {

std::vector<uint8_t> Encode(TIEBitmap& bmp, TIOParamsVals& p) {
  TMemoryStream out;
  TTestProgress pr;
  JpegWriteImage(&out, &bmp, p, pr.Rec);
  EXPECT_FALSE(pr.Aborted());
  return Bytes(out);
}

std::vector<uint8_t> Encode(TIEBitmap& bmp, int quality = 90, int colorSpace = 2) {
  TIOParamsVals p;
  p.JPEG_Quality = quality;
  p.JPEG_ColorSpace = static_cast<uint8_t>(colorSpace);
  return Encode(bmp, p);
}

struct TDecoded {
  TIEBitmap Bitmap;
  TIOParamsVals Params;
  bool Aborted = false;
  int Rows = 0;
};

std::unique_ptr<TDecoded> Decode(const std::vector<uint8_t>& data, bool preview = false, bool native = false,
                                 int maxRows = -1, std::function<void(TIOParamsVals&)> setup = nullptr) {
  auto d = std::make_unique<TDecoded>();
  if (setup) setup(d->Params);
  TMemoryStream s;
  Load(s, data);
  TTestProgress pr;
  d->Rows = JpegReadImage(&s, nullptr, &d->Bitmap, d->Params, pr.Rec, preview, false, true, false, true, true, maxRows,
                          native);
  d->Aborted = pr.Aborted();
  return d;
}

// Offset of the first marker with this code after SOI, or -1.
int FindMarker(const std::vector<uint8_t>& j, uint8_t code) {
  size_t i = 2;
  while (i + 4 <= j.size() && j[i] == 0xFF) {
    if (j[i + 1] == code) return static_cast<int>(i);
    if (j[i + 1] == 0xDA) break;
    i += 2 + (j[i + 2] << 8 | j[i + 3]);
  }
  return -1;
}

std::vector<uint8_t> RemoveSegment(std::vector<uint8_t> j, uint8_t code) {
  int at = FindMarker(j, code);
  if (at >= 0) j.erase(j.begin() + at, j.begin() + at + 2 + (j[at + 2] << 8 | j[at + 3]));
  return j;
}

}  // namespace

TEST(Jpeg, RoundTripQualitiesKeepPsnrBoundsAndOrder) {
  TIEBitmap src;
  MakePhoto(src, 160, 120);
  struct Case { int quality; double minPsnr; } cases[] = {{30, 30}, {60, 33}, {95, 40}};
  double lastPsnr = 0;
  size_t lastSize = 0;
  for (auto c : cases) {
    auto j = Encode(src, c.quality);
    auto d = Decode(j);
    ASSERT_FALSE(d->Aborted) << c.quality;
    ASSERT_EQ(d->Bitmap.Width(), 160);
    ASSERT_EQ(d->Bitmap.PixelFormat(), ie24RGB);
    double psnr = PSNR(src, d->Bitmap);
    EXPECT_GT(psnr, c.minPsnr) << c.quality;
    EXPECT_GT(psnr, lastPsnr) << c.quality;
    EXPECT_GT(j.size(), lastSize) << c.quality;
    lastPsnr = psnr;
    lastSize = j.size();
    EXPECT_EQ(d->Rows, 120);
    EXPECT_EQ(d->Params.JPEG_ColorSpace, 2);
    EXPECT_EQ(d->Params.SamplesPerPixel, 3);
  }
}

TEST(Jpeg, WriterOptionsProgressiveOptimisedSubsamplingDctMethods) {
  TIEBitmap src;
  MakePhoto(src, 96, 64);
  struct Case { bool progressive; bool optimal; int subsampling; int dct; int smooth; } cases[] = {
      {false, false, 0, 0, 0}, {true, false, 1, 1, 0}, {false, true, 2, 2, 20}, {true, true, 1, 0, 0}};
  for (auto c : cases) {
    TIOParamsVals p;
    p.JPEG_Quality = 85;
    p.JPEG_Progressive = c.progressive;
    p.JPEG_OptimalHuffman = c.optimal;
    p.JPEG_ChromaSubsampling = static_cast<uint8_t>(c.subsampling);
    p.JPEG_DCTMethod = static_cast<uint8_t>(c.dct);
    p.JPEG_Smooth = c.smooth;
    auto j = Encode(src, p);
    auto d = Decode(j, false, false, -1, [&](TIOParamsVals& q) { q.JPEG_DCTMethod = static_cast<uint8_t>(c.dct); });
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.JPEG_Progressive, c.progressive);
    EXPECT_GT(PSNR(src, d->Bitmap), 30);
    // Sampling factors of the luminance component in the SOF.
    int sof = FindMarker(j, c.progressive ? 0xC2 : 0xC0);
    ASSERT_GE(sof, 0);
    static const int factors[3] = {0x21, 0x22, 0x11};
    EXPECT_EQ(j[sof + 11], factors[c.subsampling]);
  }
}

TEST(Jpeg, AutomaticScalePicksLargestReductionAtLeastTheRequest) {
  TIEBitmap src;
  src.Allocate(4000, 3000, ie8g);
  src.Fill(128);
  TIOParamsVals wp;
  wp.JPEG_Quality = 10;
  wp.JPEG_ColorSpace = 1;
  auto j = Encode(src, wp);
  struct Case { int scale; int w, h; int used; } cases[] = {
      {0, 160, 120, 8}, {0, 1000, 1000, 2}, {0, 5000, 5000, 1}, {0, 0, 0, 1}, {0, 1000, 0, 1},
      {2, 0, 0, 2}, {3, 0, 0, 4}, {4, 0, 0, 8}, {1, 160, 120, 1}, {9, 0, 0, 1}};
  for (auto c : cases) {
    auto d = Decode(j, true, false, -1, [&](TIOParamsVals& p) {
      p.JPEG_Scale = static_cast<uint8_t>(c.scale);
      p.Width = c.w;
      p.Height = c.h;
    });
    EXPECT_EQ(d->Params.JPEG_Scale_Used, c.used) << c.scale << " " << c.w << "x" << c.h;
    EXPECT_EQ(d->Params.Width, 4000);  // preview: full size
    EXPECT_TRUE(d->Bitmap.IsEmpty());
  }
  auto d = Decode(j, false, false, -1, [](TIOParamsVals& p) {
    p.JPEG_Scale = 0;
    p.Width = 160;
    p.Height = 120;
    p.JPEG_DCTMethod = 1;
  });
  EXPECT_EQ(d->Bitmap.Width(), 500);
  EXPECT_EQ(d->Bitmap.Height(), 375);
  EXPECT_EQ(d->Params.Width, 500);
  EXPECT_EQ(d->Params.OriginalWidth, 4000);
  EXPECT_EQ(d->Params.OriginalHeight, 3000);
}

TEST(Jpeg, ColourSpacesAndNativeFormats) {
  TIEBitmap src;
  MakePhoto(src, 64, 48);
  struct Case { int space; bool native; TIEPixelFormat pf; int spp; int fileSpace; } cases[] = {
      {1, false, ie24RGB, 1, 1}, {1, true, ie8g, 1, 1},   {0, false, ie24RGB, 3, 0},
      {3, false, ie24RGB, 4, 3}, {3, true, ieCMYK, 4, 3}, {4, false, ie24RGB, 4, 4}};
  for (auto c : cases) {
    auto j = Encode(src, 95, c.space);
    auto d = Decode(j, false, c.native);
    ASSERT_FALSE(d->Aborted) << c.space;
    EXPECT_EQ(d->Bitmap.PixelFormat(), c.pf) << c.space;
    EXPECT_EQ(d->Params.SamplesPerPixel, c.spp) << c.space;
    EXPECT_EQ(d->Params.JPEG_ColorSpace, c.fileSpace) << c.space;
    if (c.space == 1) {
      TIERGBPixel p = d->Bitmap.GetPixelAsRGB(10, 10);
      EXPECT_TRUE(p.r == p.g && p.g == p.b);
    } else {
      // Colours survive: stored RGB is swapped back, CMYK converts through 255 = no ink.
      EXPECT_GT(PSNR(src, d->Bitmap), 30) << c.space;
    }
    if (c.space >= 3) {
      EXPECT_GE(FindMarker(j, 0xEE), 0);  // Adobe marker
      if (c.space == 3) {
        EXPECT_GE(FindMarker(j, 0xE0), 0);  // and JFIF
      }
    }
  }
}

TEST(Jpeg, ResolutionFromJfifExifOrTheDefault) {
  TIEBitmap src;
  MakePhoto(src, 32, 32);
  TIOParamsVals wp;
  wp.SetDpiX(72);
  wp.SetDpiY(72);
  auto j72 = Encode(src, wp);
  int app0 = FindMarker(j72, 0xE0);
  ASSERT_EQ(app0, 2);
  auto unitCm = j72;
  unitCm[app0 + 11] = 2;
  unitCm[app0 + 12] = 0, unitCm[app0 + 13] = 118, unitCm[app0 + 14] = 0, unitCm[app0 + 15] = 118;
  auto aspect = j72;
  aspect[app0 + 11] = 0;
  aspect[app0 + 12] = 0, aspect[app0 + 13] = 1, aspect[app0 + 14] = 0, aspect[app0 + 15] = 1;
  auto noJfif = RemoveSegment(j72, 0xE0);
  // An EXIF block with 300 dots per inch.
  TIOParamsVals ep;
  ep.EXIF_HasEXIFData = true;
  ep.SetEXIF_XResolution(300);
  ep.SetEXIF_YResolution(300);
  ep.EXIF_ResolutionUnit = 2;
  ep.EXIF_Make = "Test";
  std::vector<uint8_t> exif;
  IESaveEXIFToStandardBuffer(&ep, exif, true);
  ASSERT_TRUE(IEIsEXIFMarker(exif.data(), static_cast<int>(exif.size())));
  TIOParamsVals xp;
  xp.JPEG_MarkerList->AddMarker(0xE1, exif.data(), static_cast<int>(exif.size()));
  auto withExif = Encode(src, xp);
  auto aspectExif = withExif;
  aspectExif[app0 + 11] = 0;
  aspectExif[app0 + 12] = 0, aspectExif[app0 + 13] = 1, aspectExif[app0 + 14] = 0, aspectExif[app0 + 15] = 1;
  auto aspect23 = j72;
  aspect23[app0 + 11] = 0;
  aspect23[app0 + 12] = 0, aspect23[app0 + 13] = 2, aspect23[app0 + 14] = 0, aspect23[app0 + 15] = 3;
  auto j72Exif = withExif;  // a real JFIF density beside an EXIF block of 300: the density stands
  j72Exif[app0 + 11] = 1;
  j72Exif[app0 + 12] = 0, j72Exif[app0 + 13] = 72, j72Exif[app0 + 14] = 0, j72Exif[app0 + 15] = 72;
  // The codec keeps an aspect ratio as it is (1 x 1 for no JFIF header); the front end's CheckDPI
  // replaces values below 2 with the library default afterwards.
  struct Case { const char* name; std::vector<uint8_t>* data; int dpiX, dpiY; } cases[] = {
      {"jfif 72", &j72, 72, 72},          {"jfif cm 118", &unitCm, 299, 299}, {"aspect only", &aspect, 1, 1},
      {"aspect 2:3", &aspect23, 2, 3},    {"no jfif", &noJfif, 1, 1},         {"aspect + exif", &aspectExif, 300, 300},
      {"jfif 72 + exif", &j72Exif, 72, 72}};
  for (auto& c : cases) {
    auto d = Decode(*c.data, true);
    EXPECT_FALSE(d->Aborted) << c.name;
    EXPECT_EQ(d->Params.DpiX, c.dpiX) << c.name;
    EXPECT_EQ(d->Params.DpiY, c.dpiY) << c.name;
  }
  auto d = Decode(j72, true);
  EXPECT_DOUBLE_EQ(d->Params.EXIF_XResolution, 72);
}

TEST(Jpeg, MarkersAreKeptExceptTheFirstApp0AndWrittenBack) {
  TIEBitmap src;
  MakePhoto(src, 40, 30);
  TIOParamsVals p;
  const char comment[] = "shoot 42";
  p.JPEG_MarkerList->AddMarker(0xFE, comment, sizeof comment);
  const char app0[] = "SECOND";
  p.JPEG_MarkerList->AddMarker(0xE0, app0, sizeof app0);
  auto j = Encode(src, p);
  auto d = Decode(j);
  TIEMarkerList& ml = *d->Params.JPEG_MarkerList;
  ASSERT_EQ(ml.GetCount(), 2);
  int com = ml.IndexOf(0xFE), a0 = ml.IndexOf(0xE0);
  ASSERT_GE(com, 0);
  ASSERT_GE(a0, 0);
  EXPECT_EQ(0, std::memcmp(ml.GetMarkerData(com), comment, sizeof comment));
  EXPECT_EQ(0, std::memcmp(ml.GetMarkerData(a0), app0, sizeof app0));
  // Saving the loaded parameters writes them again after the library's own header.
  auto again = Encode(d->Bitmap, d->Params);
  auto d2 = Decode(again);
  EXPECT_EQ(d2->Params.JPEG_MarkerList->GetCount(), 2);
}

TEST(Jpeg, JunkBeforeTheStartAndFindEnd) {
  TIEBitmap src;
  MakePhoto(src, 16, 16);
  auto j = Encode(src);
  for (int junk : {0, 100, 149, 150, 300}) {
    std::vector<uint8_t> v(junk, 0x11);
    v.insert(v.end(), j.begin(), j.end());
    auto d = Decode(v);
    EXPECT_EQ(d->Aborted, junk >= 150) << junk;
    TMemoryStream s;
    Load(s, v);
    EXPECT_EQ(JpegFindStart(&s), junk < 150 ? junk : -1);
    EXPECT_EQ(s.Position(), 0);
  }
  std::vector<uint8_t> v = j;
  v.insert(v.end(), {1, 2, 3, 4});
  TMemoryStream s;
  Load(s, v);
  EXPECT_EQ(JpegFindEnd(&s), static_cast<int32_t>(j.size()));
  EXPECT_EQ(s.Position(), 0);
}

TEST(Jpeg, TruncatedFileCountsWarningsAndRowLimitStopsQuietly) {
  TIEBitmap src;
  MakePhoto(src, 64, 64);
  auto j = Encode(src);
  std::vector<uint8_t> cut(j.begin(), j.begin() + j.size() * 2 / 3);
  auto d = Decode(cut);
  EXPECT_FALSE(d->Aborted);
  EXPECT_EQ(d->Rows, 64);
  EXPECT_GT(d->Params.JPEG_WarningTot, 0);
  // "Corrupt JPEG data: premature end of data segment" or "Premature end of JPEG file".
  EXPECT_TRUE(d->Params.JPEG_WarningCode == 117 || d->Params.JPEG_WarningCode == 120) << d->Params.JPEG_WarningCode;
  auto part = Decode(j, false, false, 20);
  EXPECT_FALSE(part->Aborted);
  EXPECT_EQ(part->Rows, 20);
  auto empty = Decode({});
  EXPECT_TRUE(empty->Aborted);
}

TEST(Jpeg, CraftedFilesReachTheirMessages) {
  TIEBitmap src;
  MakePhoto(src, 16, 16);
  auto j = Encode(src);
  TIEBitmap grey;
  grey.Allocate(16, 16, ie8g);
  grey.Fill(100);
  auto g = Encode(grey, 90, 1);
  const int sof = FindMarker(j, 0xC0), dqt = FindMarker(j, 0xDB), dht = FindMarker(j, 0xC4), sos = FindMarker(j, 0xDA);
  ASSERT_TRUE(sof > 0 && dqt > 0 && dht > 0 && sos > 0);
  auto patch = [&](std::vector<uint8_t> v, int at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) v[at++] = b;
    return v;
  };
  std::vector<uint8_t> sos1 = j;
  for (size_t i = 2; i + 1 < sos1.size(); ++i)
    if (sos1[i] == 0xFF && sos1[i + 1] == 0xDA) {
      sos1[i + 5] = 9;  // first component id of the scan
      break;
    }
  // A frame of two components: a colour space the codec cannot name.
  const int gsof = FindMarker(g, 0xC0);
  std::vector<uint8_t> twoComp(g.begin(), g.begin() + gsof);
  const uint8_t sof2[] = {0xFF, 0xC0, 0, 14, 8, 0, 16, 0, 16, 2, 1, 0x11, 0, 2, 0x11, 0};
  twoComp.insert(twoComp.end(), sof2, sof2 + sizeof sof2);
  twoComp.insert(twoComp.end(), g.begin() + gsof + 2 + (g[gsof + 2] << 8 | g[gsof + 3]), g.end());
  // A second frame header right after the first.
  const int sofLen = 2 + (j[sof + 2] << 8 | j[sof + 3]);
  std::vector<uint8_t> twoSof(j.begin(), j.begin() + sof + sofLen);
  twoSof.insert(twoSof.end(), j.begin() + sof, j.end());
  // Every table read, the frame read, then the end of the image instead of a scan.
  std::vector<uint8_t> noScan(j.begin(), j.begin() + sos);
  noScan.insert(noScan.end(), {0xFF, 0xD9});
  // A frame of eleven components, one more than the library takes.
  std::vector<uint8_t> elevenComp(j.begin(), j.begin() + sof);
  const uint8_t sof11[] = {0xFF, 0xC0, 0, 41, 8, 0, 16, 0, 16, 11};
  elevenComp.insert(elevenComp.end(), sof11, sof11 + sizeof sof11);
  for (uint8_t id = 1; id <= 11; ++id) elevenComp.insert(elevenComp.end(), {id, 0x11, 0});
  elevenComp.insert(elevenComp.end(), j.begin() + sof + sofLen, j.end());
  struct Case { const char* name; std::vector<uint8_t> data; int code; } cases[] = {
      {"scan names an undefined huffman table", patch(j, sos + 6, {0x22}), 50},
      {"eleven components", elevenComp, 26},
      {"huffman counts beyond 256", patch(j, dht + 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 8},
      {"two sof", twoSof, 58},
      {"no sos", noScan, 59},
      {"undefined quantization table", patch(j, sof + 12, {3}), 52},
      {"sof type", patch(j, sof + 1, {0xC3}), 60},
      {"dqt index", patch(j, dqt + 4, {0x05}), 31},
      {"dht index", patch(j, dht + 4, {0x05}), 30},
      {"precision", patch(j, sof + 4, {12}), 15},
      {"sampling", patch(j, sof + 11, {0x00}), 18},
      {"sos component", sos1, 5},
      {"two soi", {0xFF, 0xD8, 0xFF, 0xD8, 0xFF, 0xD9}, 61},
      {"no image", {0xFF, 0xD8, 0xFF, 0xD9}, 51},
      {"sos before sof", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}, 62},
      {"bad length", patch(j, sof + 2, {0, 5}), 11},
      {"unknown colour space", twoComp, 10},
      {"huge dimensions", patch(j, sof + 5, {0xFF, 0xDC, 0xFF, 0xDC}), 41},
      {"truncated header", std::vector<uint8_t>(j.begin(), j.begin() + sof + 6), 11},
  };
  for (auto& c : cases) {
    auto d = Decode(c.data);
    EXPECT_TRUE(d->Aborted) << c.name;
    EXPECT_EQ(JpegLastErrorText(), IEJpegMessageText(c.code)) << c.name;
    if (c.code == 10) {
      EXPECT_TRUE(d->Bitmap.IsEmpty());  // no undefined pixels
    }
  }
}

TEST(Jpeg, MessageTableAndLibraryMapping) {
  struct { int code; const char* text; } cases[] = {
      {-1, "Corrupted"}, {124, "Corrupted"}, {0, "Bogus message code ?"}, {73, ""}, {74, ""},
      {41, "Maximum supported image dimension is ? pixels"}, {67, "Application transferred too few scanlines"},
      {123, "Application transferred too many scanlines"}};
  for (auto c : cases) EXPECT_STREQ(IEJpegMessageText(c.code), c.text) << c.code;
  // Every classic message of the linked library lands on its own table entry.
  std::set<int> seen;
  for (int lib = 0; lib < 200; ++lib) {
    int t = IEJpegTableCode(lib);
    if (t < 0) continue;
    bool fresh = seen.insert(t).second;
    if (t != 1 && t != 118) {
      EXPECT_TRUE(fresh) << lib;  // only the two messages mapped by meaning share an entry
    }
  }
  EXPECT_EQ(seen.size(), 124u);
}

TEST(Jpeg, WriterErrorsRaiseWithTheTableText) {
  TIEBitmap wide;
  wide.Allocate(70000, 1, ie24RGB);
  wide.Fill(0);
  TIOParamsVals p;
  TMemoryStream out;
  TTestProgress pr;
  try {
    JpegWriteImage(&out, &wide, p, pr.Rec);
    FAIL();
  } catch (const EIEJpegException& e) {
    EXPECT_STREQ(e.what(), "Maximum supported image dimension is ? pixels");
  }
  EXPECT_TRUE(pr.Aborted());
  TIEBitmap empty;
  TTestProgress pr2;
  JpegWriteImage(&out, &empty, p, pr2.Rec);
  EXPECT_TRUE(pr2.Aborted());
}

TEST(Jpeg, PalettedAndOneBitSourcesWriteTheir24BitConversion) {
  TIEBitmap pal;
  pal.Allocate(20, 20, ie8p);
  for (int i = 0; i < 256; ++i) pal.SetPaletteEntry(i, PixRGB(i, 255 - i, 0));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) pal.Scanline(y)[x] = static_cast<uint8_t>(x < 10 ? 0 : 255);
  auto d = Decode(Encode(pal, 95));
  TIERGBPixel left = d->Bitmap.GetPixelRGB(2, 10), right = d->Bitmap.GetPixelRGB(17, 10);
  EXPECT_LT(left.r, 30);
  EXPECT_GT(left.g, 220);
  EXPECT_GT(right.r, 220);
  EXPECT_LT(right.g, 30);
}

TEST(Jpeg, IccChunksAreCheckedBeforeTheyAreJoined) {
  auto chunk = [](int seq, int count, const std::vector<uint8_t>& body, bool terminated = true) {
    std::vector<uint8_t> d = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E'};
    d.push_back(terminated ? 0 : 'X');
    d.push_back(static_cast<uint8_t>(seq));
    d.push_back(static_cast<uint8_t>(count));
    d.insert(d.end(), body.begin(), body.end());
    return d;
  };
  std::vector<uint8_t> a(100, 'a'), b(80, 'b');
  TIEBitmap src;
  MakePhoto(src, 8, 8);
  auto build = [&](std::vector<std::vector<uint8_t>> chunks) {
    TIOParamsVals p;
    for (auto& c : chunks) p.JPEG_MarkerList->AddMarker(0xE2, c.data(), static_cast<int>(c.size()));
    return Encode(src, p);
  };
  struct Case { const char* name; std::vector<std::vector<uint8_t>> chunks; size_t size; } cases[] = {
      {"two chunks", {chunk(1, 2, a), chunk(2, 2, b)}, 180},
      {"out of order", {chunk(2, 2, b), chunk(1, 2, a)}, 180},
      {"duplicate", {chunk(1, 2, a), chunk(1, 2, a)}, 0},
      {"sequence 0", {chunk(0, 2, a), chunk(2, 2, b)}, 0},
      {"sequence beyond count", {chunk(3, 2, a), chunk(1, 2, b)}, 0},
      {"missing chunk", {chunk(1, 3, a), chunk(2, 3, b)}, 0},
      {"too short", {std::vector<uint8_t>{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1}}, 0},
      {"no terminator", {chunk(1, 1, a, false)}, 0},
  };
  for (auto& c : cases) {
    auto j = build(c.chunks);
    TMemoryStream s;
    Load(s, j);
    TIOParamsVals p;
    JpegReadICCProfile(&s, p);
    EXPECT_EQ(s.Position(), 0);
    TIEICC* icc = p.InputICCProfileOrNil();
    size_t got = icc ? icc->Raw.size() : 0;
    EXPECT_EQ(got, c.size) << c.name;
    if (c.size == 180) {
      EXPECT_EQ(icc->Raw[0], 'a');
      EXPECT_EQ(icc->Raw[179], 'b');
    }
  }
}

TEST(Jpeg, WriterRewritesExifForRotatedPixels) {
  // A 40 x 20 photo whose EXIF says "turn 90 degrees" (orientation 6) and holds a thumbnail.
  TIEBitmap src;
  MakePhoto(src, 40, 20);
  TIOParamsVals ep;
  ep.EXIF_HasEXIFData = true;
  ep.SetEXIF_Orientation(6);
  ep.EXIF_PixelXDimension = 40;
  ep.EXIF_PixelYDimension = 20;
  ep.SetEXIF_XResolution(72);
  ep.SetEXIF_YResolution(72);
  ep.EXIF_ResolutionUnit = 2;
  TIEBitmap* thumb = ep.EnsureEXIFBitmap();
  MakePhoto(*thumb, 8, 16);  // upright, as the photo is shown
  std::vector<uint8_t> exif;
  IESaveEXIFToStandardBuffer(&ep, exif, true);
  TIOParamsVals wp;
  wp.JPEG_MarkerList->AddMarker(0xE1, exif.data(), static_cast<int>(exif.size()));
  wp.EXIF_Orientation = 6;
  auto j = Encode(src, wp);
  auto d = Decode(j, false, false, -1, [](TIOParamsVals& p) { p.JPEG_EnableAdjustOrientation = true; });
  ASSERT_FALSE(d->Aborted);
  EXPECT_EQ(d->Bitmap.Width(), 20);  // turned
  EXPECT_EQ(d->Bitmap.Height(), 40);
  EXPECT_EQ(d->Params.EXIF_Orientation, 1);
  // Saved again: the block says orientation 1, the new size, and has no stale thumbnail.
  auto again = Encode(d->Bitmap, d->Params);
  auto d2 = Decode(again, true);
  EXPECT_EQ(d2->Params.EXIF_Orientation, 1);
  EXPECT_EQ(d2->Params.EXIF_PixelXDimension, 20);
  EXPECT_EQ(d2->Params.EXIF_PixelYDimension, 40);
  EXPECT_TRUE(d2->Params.EXIF_Bitmap == nullptr || d2->Params.EXIF_Bitmap->IsEmpty());
  // Unchanged pixels keep their thumbnail.
  auto d3 = Decode(j, true);
  ASSERT_NE(d3->Params.EXIF_Bitmap, nullptr);
  EXPECT_EQ(d3->Params.EXIF_Bitmap->Width(), 8);
  EXPECT_EQ(d3->Params.EXIF_Bitmap->Height(), 16);
  auto same = Encode(src, d3->Params);
  auto d4 = Decode(same, true);
  ASSERT_NE(d4->Params.EXIF_Bitmap, nullptr);
  EXPECT_EQ(d4->Params.EXIF_Bitmap->Width(), 8);
  // The thumbnail shortcut returns it as the image.
  auto t = Decode(j, false, false, -1, [](TIOParamsVals& p) { p.SetGetExifThumbnail(true); });
  EXPECT_EQ(t->Bitmap.Width(), 8);
  EXPECT_EQ(t->Bitmap.Height(), 16);
}

// Turning a photo upright builds the turned picture beside the one read, so the copy counts in
// the read budget while both are held: a photo whose turn does not fit fails with the budget's
// refusal instead of holding twice what was declared. A flip is made in place and needs no room.
TEST(Jpeg, TurningUprightCountsTheTurnedCopyInTheReadBudget) {
  TIEBitmap src;
  MakePhoto(src, 1024, 768);  // 2.25 MB of pixels as read
  for (int o : {1, 2, 3, 5, 6, 8}) {
    TIOParamsVals ep;
    ep.EXIF_HasEXIFData = true;
    ep.SetEXIF_Orientation(o);
    std::vector<uint8_t> exif;
    IESaveEXIFToStandardBuffer(&ep, exif, true);
    TIOParamsVals wp;
    wp.JPEG_MarkerList->AddMarker(0xE1, exif.data(), static_cast<int>(exif.size()));
    wp.EXIF_Orientation = o;
    const auto j = Encode(src, wp);
    const bool turns = o >= 5;
    for (const int64_t limit : {int64_t(3) << 20, int64_t(6) << 20}) {
      SCOPED_TRACE("orientation " + std::to_string(o) + ", limit " + std::to_string(limit >> 20) + " MB");
      const TIEReadBudget::TLimit held(limit);
      const uint64_t refusals = TIEReadBudget::Refusals();
      auto d = Decode(j, false, false, -1, [](TIOParamsVals& p) { p.JPEG_EnableAdjustOrientation = true; });
      const bool fits = !turns || limit >= (int64_t(6) << 20);
      EXPECT_EQ(d->Aborted, !fits);
      if (!fits) {
        ASSERT_NE(TIEReadBudget::Refusals(), refusals);
        EXPECT_NE(TIEReadBudget::Refusal().find("the picture turned upright"), std::string::npos)
            << TIEReadBudget::Refusal();
        continue;
      }
      EXPECT_EQ(TIEReadBudget::Refusals(), refusals);
      EXPECT_EQ(d->Bitmap.Width(), turns ? 768 : 1024);
      EXPECT_EQ(d->Bitmap.Height(), turns ? 1024 : 768);
      EXPECT_EQ(d->Params.EXIF_Orientation, 1);
    }
  }
}

// The thumbnail shortcut hands out an EXIF thumbnail only when it has the photo's shape, both as
// shown (the orientation applied; the EXIF loader turns the thumbnail): a landscape or square
// thumbnail of an upright photo, or proportions off by more than a few per cent, cannot be the
// photo's, and the photo is decoded instead. The parameters say what was read either way.
TEST(Jpeg, TheThumbnailShortcutTakesOnlyAThumbnailOfThePhotosShape) {
  struct TShape {
    int W, H;
  };
  const TShape photos[] = {{64, 48}, {48, 64}, {48, 48}};  // as stored
  const TShape thumbs[] = {{32, 24}, {24, 32}, {24, 24}, {160, 116}, {160, 107}, {116, 160}, {31, 24}};
  for (const TShape& ph : photos)
    for (const TShape& th : thumbs)
      for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(std::to_string(ph.W) + "x" + std::to_string(ph.H) + " thumbnail " + std::to_string(th.W) + "x" +
                     std::to_string(th.H) + " orientation " + std::to_string(o));
        TIEBitmap src(ph.W, ph.H, ie24RGB);
        src.Fill(0xFF0000);  // blue
        TIOParamsVals ep;
        ep.EXIF_HasEXIFData = true;
        ep.SetEXIF_Orientation(o);
        ep.EnsureEXIFBitmap()->Allocate(th.W, th.H, ie24RGB);
        ep.EXIF_Bitmap->Fill(0x0000FF);  // red
        std::vector<uint8_t> exif;
        IESaveEXIFToStandardBuffer(&ep, exif, true);
        TIOParamsVals wp;
        wp.JPEG_MarkerList->AddMarker(0xE1, exif.data(), static_cast<int>(exif.size()));
        wp.EXIF_Orientation = o;
        auto j = Encode(src, wp);
        const int shownW = o >= 5 ? ph.H : ph.W, shownH = o >= 5 ? ph.W : ph.H;
        // The same shape: equal proportions within 5 % (or a pixel of rounding).
        const double ratio = (double(th.W) / th.H) / (double(shownW) / shownH);
        const bool fits = std::abs(ratio - 1) < 0.05;
        for (bool adjust : {false, true}) {
          auto d = Decode(j, false, false, -1, [adjust](TIOParamsVals& p) {
            p.SetGetExifThumbnail(true);
            p.JPEG_EnableAdjustOrientation = adjust;
          });
          ASSERT_FALSE(d->Aborted);
          const TIERGBPixel mid = d->Bitmap.GetPixelAsRGB(d->Bitmap.Width() / 2, d->Bitmap.Height() / 2);
          if (fits) {
            EXPECT_EQ(d->Bitmap.Width(), th.W);
            EXPECT_EQ(d->Bitmap.Height(), th.H);
            EXPECT_GT(mid.r, 200);
          } else {
            EXPECT_EQ(d->Bitmap.Width(), adjust ? shownW : ph.W);
            EXPECT_EQ(d->Bitmap.Height(), adjust ? shownH : ph.H);
            EXPECT_GT(mid.b, 200);
            EXPECT_EQ(d->Params.EXIF_Orientation, adjust ? 1 : o);
          }
          EXPECT_EQ(d->Params.OriginalWidth, ph.W);
          EXPECT_EQ(d->Params.OriginalHeight, ph.H);
          EXPECT_TRUE(d->Params.JPEG_GetExifThumbnail);
        }
      }
}

namespace {

// A 32 x 16 thumbnail of four plain quarters (red, green / blue, white), so every turn and
// mirror is told apart; JPEG keeps plain 8 x 8 blocks exact enough.
void MakeQuarters(TIEBitmap& B) {
  B.Allocate(32, 16, ie24RGB);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      const int q = (y >= 8 ? 2 : 0) + (x >= 16 ? 1 : 0);
      const TIERGBPixel c[4] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};  // b, g, r
      static_cast<TIERGBPixel*>(B.GetScanline(y))[x] = c[q];
    }
}

// Whether A and B (of the same size) have the same colour at the middle of each quarter.
bool SameQuarters(TIEBitmap& A, TIEBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
  TIEBitmap a, b;
  a.Assign(&A);
  b.Assign(&B);
  a.SetPixelFormat(ie24RGB);
  b.SetPixelFormat(ie24RGB);
  for (int qy = 0; qy < 2; ++qy)
    for (int qx = 0; qx < 2; ++qx) {
      const int x = a.Width() / 4 + qx * a.Width() / 2, y = a.Height() / 4 + qy * a.Height() / 2;
      const TIERGBPixel p = static_cast<TIERGBPixel*>(a.GetScanline(y))[x];
      const TIERGBPixel q = static_cast<TIERGBPixel*>(b.GetScanline(y))[x];
      if (std::abs(p.r - q.r) > 60 || std::abs(p.g - q.g) > 60 || std::abs(p.b - q.b) > 60) return false;
    }
  return true;
}

// Sets the orientation entry (tag 274) of an "Exif" block in place.
bool PatchOrientation(std::vector<uint8_t>& Block, int Orientation) {
  const bool ii = Block[6] == 'I';
  for (size_t i = 6; i + 10 <= Block.size(); ++i) {
    const bool tag = ii ? (Block[i] == 0x12 && Block[i + 1] == 0x01 && Block[i + 2] == 3 && Block[i + 3] == 0)
                        : (Block[i] == 0x01 && Block[i + 1] == 0x12 && Block[i + 2] == 0 && Block[i + 3] == 3);
    if (!tag) continue;
    Block[ii ? i + 8 : i + 9] = static_cast<uint8_t>(Orientation);
    return true;
  }
  return false;
}

}  // namespace

// The EXIF thumbnail is read upright: turned by the photo's orientation, as the photo is. It is
// written back in the stored form the orientation describes, so a file read and saved again
// keeps it as it was.
TEST(Jpeg, TheExifThumbnailIsReadUprightAndWrittenAsStored) {
  TIEBitmap stored;
  MakeQuarters(stored);
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    TIEBitmap upright;
    upright.Assign(&stored);
    IEApplyOrientation(&upright, o);
    // Reading: a block holding the stored thumbnail, whose orientation says o.
    TIOParamsVals w;
    w.EXIF_HasEXIFData = true;
    w.SetEXIF_Orientation(1);
    w.EnsureEXIFBitmap()->Assign(&stored);
    std::vector<uint8_t> block;
    IESaveEXIFToStandardBuffer(&w, block, true);
    ASSERT_TRUE(PatchOrientation(block, o));
    TIOParamsVals r;
    ASSERT_TRUE(IELoadEXIFFromStandardBuffer(block.data(), static_cast<int>(block.size()), &r));
    EXPECT_EQ(r.EXIF_Orientation, o);
    ASSERT_NE(r.EXIF_Bitmap, nullptr);
    EXPECT_TRUE(SameQuarters(*r.EXIF_Bitmap, upright));
    // Writing: what was read goes back as stored (read as orientation 1, it is the stored one).
    std::vector<uint8_t> again;
    IESaveEXIFToStandardBuffer(&r, again, true);
    ASSERT_TRUE(PatchOrientation(again, 1));
    TIOParamsVals plain;
    ASSERT_TRUE(IELoadEXIFFromStandardBuffer(again.data(), static_cast<int>(again.size()), &plain));
    ASSERT_NE(plain.EXIF_Bitmap, nullptr);
    EXPECT_TRUE(SameQuarters(*plain.EXIF_Bitmap, stored));
  }
}

TEST(Jpeg, ProceduralDecodingMatchesTheReader) {
  TIEBitmap src;
  MakePhoto(src, 50, 30);
  auto j = Encode(src, 80);
  auto ref = Decode(j);
  struct TFeed {
    const std::vector<uint8_t>* Data;
    size_t At = 0;
  } feed{&j};
  // Fed by a routine of the caller, 100 bytes at a time, then through a stream source.
  for (bool ownFill : {true, false}) {
    TMemoryStream s;
    Load(s, j);
    TIEJpegDecompressor* d = IEJpegAllocDecompressor();
    IEJpegCreateErrorManager(d);
    IEJpegCreate(d);
    if (ownFill) {
      IEJpegReplaceFillRoutine(d, [](TIEJpegDecompressor* D, void* U) {
        auto* f = static_cast<TFeed*>(U);
        size_t n = std::min<size_t>(100, f->Data->size() - f->At);
        if (n == 0) return false;
        IEJpegSetInputBuffer(D, f->Data->data() + f->At, n);
        f->At += n;
        return true;
      }, &feed);
    } else {
      IEJpegSetStreamSource(d, &s);
    }
    EXPECT_EQ(IEJpegReadHeader(d, true), 1);  // JPEG_HEADER_OK
    ASSERT_TRUE(IEJpegStart(d));
    EXPECT_EQ(IEJpegOutputWidth(d), 50);
    EXPECT_EQ(IEJpegOutputComponents(d), 3);
    uint8_t** rows = IEJpegAllocSampleArray(d, 50 * 3, 1);
    double diff = 0;
    while (IEJpegOutputScanline(d) < IEJpegOutputHeight(d)) {
      int y = IEJpegOutputScanline(d);
      ASSERT_EQ(IEJpegReadScanlines(d, rows, 1), 1);
      for (int x = 0; x < 50; ++x) {
        TIERGBPixel p = ref->Bitmap.GetPixelRGB(x, y);  // the library gives red, green, blue here
        diff += std::abs(rows[0][3 * x] - p.r) + std::abs(rows[0][3 * x + 2] - p.b);
      }
    }
    EXPECT_EQ(diff, 0) << ownFill;
    EXPECT_TRUE(IEJpegFinish(d));
    IEJpegDestroy(d);
    IEJpegFreeErrorManager(d);
    IEJpegFreeDecompressor(d);
  }
  // Errors raise with the table's text.
  std::vector<uint8_t> junk = {0x00, 0x11, 0x22, 0x33};
  TMemoryStream s;
  Load(s, junk);
  TIEJpegDecompressor* d = IEJpegAllocDecompressor();
  IEJpegCreate(d);
  IEJpegSetStreamSource(d, &s);
  try {
    IEJpegReadHeader(d, true);
    ADD_FAILURE();
  } catch (const EIEJpegException& e) {
    EXPECT_STREQ(e.what(), "Not a JPEG file: starts with ?");
  }
  IEJpegFreeDecompressor(d);
}

TEST(Jpeg, ProgressAbortAndRawYCbCr) {
  TIEBitmap src;
  src.Allocate(64, 64, ie24RGB);
  src.Fill(0x808080);
  auto j = Encode(src, 95);
  TIEBitmap bmp;
  TIOParamsVals p;
  TMemoryStream s;
  Load(s, j);
  TTestProgress pr;
  struct TState { std::atomic<bool>* Abort; std::vector<int> Seen; } st{&pr.Abort, {}};
  pr.Rec.Data = &st;
  pr.Rec.Callback = [](void* d, TObject*, int per) {
    auto* s = static_cast<TState*>(d);
    s->Seen.push_back(per);
    if (per >= 50) s->Abort->store(true);  // another party stops the read
  };
  int rows = JpegReadImage(&s, nullptr, &bmp, p, pr.Rec, false, false, false, false, false, false, -1, false);
  EXPECT_TRUE(pr.Aborted());
  EXPECT_EQ(rows, 32);
  ASSERT_FALSE(st.Seen.empty());
  EXPECT_EQ(st.Seen.back(), 50);
  // Raw YCbCr: pure red gives Y 76, Cb 85, Cr 255 in byte order.
  TIEBitmap red;
  red.Allocate(32, 32, ie24RGB);
  red.Fill(0x0000FF);
  TIEBitmap raw;
  TIOParamsVals q;
  Load(s, Encode(red, 95));
  TTestProgress pr2;
  JpegReadImage(&s, nullptr, &raw, q, pr2.Rec, false, true, false, false, false, false, -1, false);
  ASSERT_FALSE(pr2.Aborted());
  const uint8_t* px = raw.Scanline(10) + 30;
  EXPECT_NEAR(px[0], 76, 2);
  EXPECT_NEAR(px[1], 85, 2);
  EXPECT_NEAR(px[2], 255, 2);
}

TEST(Jpeg, ColourManagementAppliesTheEmbeddedProfileAndDropsItsChunks) {
  TIEICC srgb;
  const std::vector<uint8_t> srgbData = IESRGBProfileData();
  srgb.LoadFromBuffer(srgbData.data(), static_cast<int>(srgbData.size()));
  ASSERT_TRUE(srgb.IsValid());
  std::vector<uint8_t> chunk = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  chunk.insert(chunk.end(), srgb.Raw.begin(), srgb.Raw.end());
  TIEBitmap src;
  MakePhoto(src, 40, 30);
  TIOParamsVals p;
  p.JPEG_MarkerList->AddMarker(0xE2, chunk.data(), static_cast<int>(chunk.size()));
  auto j = Encode(src, p);
  struct Case { bool management; int app2Left; } cases[] = {{false, 1}, {true, 0}};
  for (auto c : cases) {
    IEColorManagement = c.management;
    auto d = Decode(j);
    IEColorManagement = false;
    ASSERT_FALSE(d->Aborted);
    ASSERT_NE(d->Params.InputICCProfileOrNil(), nullptr);
    EXPECT_EQ(d->Params.InputICCProfileOrNil()->Raw.size(), srgb.Raw.size());
    int app2 = 0;
    for (int i = 0; i < d->Params.JPEG_MarkerList->GetCount(); ++i) app2 += d->Params.JPEG_MarkerList->GetMarkerType(i) == 0xE2;
    EXPECT_EQ(app2, c.app2Left) << c.management;
    EXPECT_GT(PSNR(src, d->Bitmap), 30) << c.management;  // sRGB to sRGB keeps the colours
  }
}

TEST(Jpeg, ExifRewriteKeepsUnchangedBlocksAndRefusesBrokenOnes) {
  TIOParamsVals ep;
  ep.EXIF_HasEXIFData = true;
  ep.SetEXIF_Orientation(3);
  ep.EXIF_PixelXDimension = 40;
  ep.EXIF_PixelYDimension = 20;
  MakePhoto(*ep.EnsureEXIFBitmap(), 8, 4);
  std::vector<uint8_t> exif;
  IESaveEXIFToStandardBuffer(&ep, exif, true);
  struct Case { const char* name; int orientation, w, h; bool changed, dropped; } cases[] = {
      {"same pixels", 3, 40, 20, false, false}, {"orientation unknown to the caller", 0, 40, 20, false, false},
      {"turned", 1, 20, 40, true, true},        {"cropped", 3, 30, 20, true, true}};
  for (auto& c : cases) {
    auto block = exif;
    bool dropped = true;
    ASSERT_TRUE(JpegPatchExifForPixels(block, c.orientation, c.w, c.h, &dropped)) << c.name;
    EXPECT_EQ(block != exif, c.changed) << c.name;
    EXPECT_EQ(dropped, c.dropped) << c.name;
    EXPECT_EQ(block.size(), exif.size()) << c.name;  // never grows
  }
  // Broken blocks are refused untouched: not EXIF, unknown byte order, directory offsets outside.
  auto outside = exif;
  outside[6 + 4] = 0xFF, outside[6 + 5] = 0xFF, outside[6 + 6] = 0xFF, outside[6 + 7] = 0x7F;
  if (outside[6] == 'M') std::reverse(outside.begin() + 10, outside.begin() + 14);
  auto order = exif;
  order[6] = 'X';
  std::vector<std::vector<uint8_t>> broken = {{'E', 'x', 'i', 'f', 0, 0}, order, outside,
                                              std::vector<uint8_t>(exif.begin(), exif.begin() + 12)};
  for (auto& b : broken) {
    auto copy = b;
    EXPECT_FALSE(JpegPatchExifForPixels(copy, 1, 1, 1));
    EXPECT_EQ(copy, b);
  }
}

TEST(Jpeg, TablesFromASecondStream) {
  // The TIFF route: quantization and Huffman tables in an abbreviated stream of their own.
  TIEBitmap src;
  MakePhoto(src, 32, 24);
  auto full = Encode(src, 85);
  std::vector<uint8_t> tables = {0xFF, 0xD8}, image = full;
  for (uint8_t code : {0xDB, 0xC4}) {
    int at;
    while ((at = FindMarker(image, code)) >= 0) {
      int len = 2 + (image[at + 2] << 8 | image[at + 3]);
      tables.insert(tables.end(), image.begin() + at, image.begin() + at + len);
      image.erase(image.begin() + at, image.begin() + at + len);
    }
  }
  tables.insert(tables.end(), {0xFF, 0xD9});
  auto alone = Decode(image);
  EXPECT_TRUE(alone->Aborted);  // no tables: the image cannot decode
  TMemoryStream ts, is;
  Load(ts, tables);
  Load(is, image);
  TIEBitmap bmp;
  TIOParamsVals p;
  TTestProgress pr;
  int rows = JpegReadImage(&is, &ts, &bmp, p, pr.Rec, false, false, false, true, false, false, -1, false);
  EXPECT_FALSE(pr.Aborted());
  EXPECT_EQ(rows, 24);
  auto ref = Decode(full);
  EXPECT_EQ(PSNR(ref->Bitmap, bmp), 99);
}

TEST(Jpeg, IptcAndXmpMetadataFromTheirMarkers) {
  TIEBitmap src;
  MakePhoto(src, 16, 16);
  TIOParamsVals p;
  TIEIPTCInfoList iptc;
  const char caption[] = "wedding";
  iptc.AddBufferItem(2, 120, sizeof caption - 1, caption);
  std::vector<uint8_t> app13;
  iptc.SaveToStandardBuffer(app13, true);
  p.JPEG_MarkerList->AddMarker(0xED, app13.data(), static_cast<int>(app13.size()));
  std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta>rating 5</x:xmpmeta>";
  p.JPEG_MarkerList->AddMarker(0xE1, xmp.data(), static_cast<int>(xmp.size()));
  auto d = Decode(Encode(src, p), true);
  ASSERT_EQ(d->Params.IPTC_Info->GetCount(), 1);
  EXPECT_EQ(d->Params.IPTC_Info->GetItem(0).DataSet, 120);
  EXPECT_EQ(d->Params.XMP_Info, "<x:xmpmeta>rating 5</x:xmpmeta>");
}

// Decoding into a bitmap that held another picture: the rows decoded are the photo's and every
// other row is white, whatever was in the memory before (the same picture's storage kept, or a
// class-library picture made anew without being filled).
TEST(Jpeg, RowsNotDecodedAreWhiteInAReusedBitmap) {
  TIEBitmap src;
  MakePhoto(src, 48, 40);
  const auto colour = Encode(src);
  TIEBitmap grey;
  grey.Allocate(48, 40, ie8g);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x) grey.Scanline(y)[x] = static_cast<uint8_t>(x * 5 + y);
  const auto greyJpeg = Encode(grey, 90, 1);
  struct Case {
    const char* Name;
    TIELocation Location;
    int OldWidth, OldHeight;  // the picture the bitmap held
    bool Grey;                // a greyscale file decoded natively
    int MaxRows;
  } cases[] = {
      {"same size, memory, row limit", ieMemory, 48, 40, false, 15},
      {"same size, class-library picture, row limit", ieTBitmap, 48, 40, false, 15},
      {"other size, class-library picture, row limit", ieTBitmap, 30, 20, false, 15},
      {"other size, class-library picture, whole", ieTBitmap, 30, 20, false, -1},
      {"same size, class-library picture, grey, row limit", ieTBitmap, 48, 40, true, 7},
      {"same size, memory, grey, row limit", ieMemory, 48, 40, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto& data = c.Grey ? greyJpeg : colour;
    const TIEPixelFormat pf = c.Grey ? ie8g : ie24RGB;
    const size_t rowBytes = 48u * (c.Grey ? 1 : 3);
    auto whole = Decode(data, false, c.Grey);
    ASSERT_EQ(whole->Bitmap.PixelFormat(), pf);
    TIEBitmap b;
    b.SetLocation(c.Location);
    ASSERT_TRUE(b.Allocate(c.OldWidth, c.OldHeight, pf));
    for (int y = 0; y < c.OldHeight; ++y)
      std::memset(b.Scanline(y), 0x12, static_cast<size_t>(c.OldWidth) * (c.Grey ? 1 : 3));
    TIOParamsVals p;
    TMemoryStream s;
    Load(s, data);
    TTestProgress pr;
    const int rows = JpegReadImage(&s, nullptr, &b, p, pr.Rec, false, false, true, false, true, true,
                                   c.MaxRows, c.Grey);
    ASSERT_FALSE(pr.Aborted());
    ASSERT_EQ(b.Width(), 48);
    ASSERT_EQ(b.Height(), 40);
    ASSERT_EQ(b.PixelFormat(), pf);
    EXPECT_EQ(rows, c.MaxRows < 0 ? 40 : c.MaxRows);
    const std::vector<uint8_t> white(rowBytes, 0xFF);
    for (int y = 0; y < 40; ++y) {
      const uint8_t* want = y < rows ? whole->Bitmap.Scanline(y) : white.data();
      EXPECT_EQ(std::memcmp(b.Scanline(y), want, rowBytes), 0) << "row " << y;
    }
  }
}

// A large picture decoded into the memory of one freed before it (kept for the next picture)
// comes out byte for byte as decoded into new memory: whole, up to a row limit (the rest
// white), greyscale natively, odd widths whose rows end in bytes the decoder never writes.
TEST(Jpeg, DecodingIntoAFreedPicturesMemoryGivesTheSameImage) {
  TKeptBlocksScope kept;
  struct Case {
    int Width, Height;
    bool Grey;
    int MaxRows;
  } cases[] = {{1501, 1000, false, -1}, {1501, 1000, false, 333}, {1504, 999, false, -1},
               {4099, 1024, true, -1},  {4099, 1024, true, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << (c.Grey ? " grey" : "") << " rows " << c.MaxRows);
    TIEBitmap src;
    if (c.Grey) {
      src.Allocate(c.Width, c.Height, ie8g);
      for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x) src.Scanline(y)[x] = static_cast<uint8_t>((x * 3) ^ y);
    } else {
      MakePhoto(src, c.Width, c.Height);
    }
    const auto data = Encode(src, 90, c.Grey ? 1 : 2);
    auto decode = [&](TIEBitmap& into) {
      TIOParamsVals p;
      TMemoryStream s;
      Load(s, data);
      TTestProgress pr;
      const int rows = JpegReadImage(&s, nullptr, &into, p, pr.Rec, false, false, true, false, true, true, c.MaxRows,
                                     c.Grey);
      EXPECT_FALSE(pr.Aborted());
      EXPECT_EQ(rows, c.MaxRows < 0 ? c.Height : c.MaxRows);
    };
    IEReleaseKeptBlocks();
    TIEBitmap fresh;
    decode(fresh);
    ASSERT_EQ(IEKeptBlockCount(), 0);
    const uint8_t* freedBits = nullptr;
    {
      TIEBitmap old(c.Width, c.Height, c.Grey ? ie8g : ie24RGB);
      for (int y = 0; y < c.Height; ++y) std::memset(old.Scanline(y), 0x5A, static_cast<size_t>(old.RowLen()));
      freedBits = old.Bits();
    }
    TIEBitmap reused;
    decode(reused);
    EXPECT_EQ(reused.Bits(), freedBits) << "the freed picture's memory is taken";
    ASSERT_EQ(reused.RowLen(), fresh.RowLen());
    ASSERT_EQ(reused.Height(), fresh.Height());
    int differing = 0;
    for (int y = 0; y < c.Height; ++y)
      differing += std::memcmp(reused.Scanline(y), fresh.Scanline(y), static_cast<size_t>(fresh.RowLen())) != 0;
    EXPECT_EQ(differing, 0) << "rows differing";
  }
}

namespace {

// Where the last scan header (SOS) of a JPEG begins; -1 when there is none.
int64_t JpegTestLastScan(const std::vector<uint8_t>& j) {
  int64_t last = -1;
  for (size_t i = 2; i + 1 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == 0xDA) last = static_cast<int64_t>(i);
  return last;
}

}  // namespace

TEST(Jpeg, ScansAreBoundedByTheirData) {
  // A flat grey progressive picture of 1024 x 1024 whose last scan is repeated: each repeat is a
  // few bytes (one run of empty blocks) but makes the decoder pass over all 16,384 blocks again.
  // A few repeats read; a thousand, which would hold the reader for seconds, are refused.
  TIEBitmap flat;
  flat.Allocate(1024, 1024, ie8g);
  flat.Fill(0x80);
  TIOParamsVals p;
  p.JPEG_Quality = 90;
  p.JPEG_Progressive = true;
  const std::vector<uint8_t> j = Encode(flat, p);
  const int64_t last = JpegTestLastScan(j);
  ASSERT_GT(last, 0);
  ASSERT_EQ(j[j.size() - 2], 0xFF);
  ASSERT_EQ(j[j.size() - 1], 0xD9);
  const std::vector<uint8_t> scan(j.begin() + last, j.end() - 2);
  for (int repeats : {0, 4, 1000}) {
    std::vector<uint8_t> v(j.begin(), j.end() - 2);
    for (int i = 0; i < repeats; ++i) v.insert(v.end(), scan.begin(), scan.end());
    v.insert(v.end(), {0xFF, 0xD9});
    ASSERT_LT(v.size(), 64u * 1024) << repeats;
    const auto d = Decode(v);
    EXPECT_EQ(d->Aborted, repeats == 1000) << repeats << " repeats, " << v.size() << " bytes";
    if (repeats < 1000) {
      EXPECT_EQ(d->Bitmap.Width(), 1024);
      EXPECT_NEAR(d->Bitmap.GetPixelAsRGB(1023, 1023).g, 0x80, 2);
    }
  }
}

TEST(Jpeg, BytesAfterTheEndOfImageAreNotData) {
  // A small picture whose frame header declares 8000 x 8000 pixels: its kilobyte of coded data
  // cannot hold them, and 200 KB after its end-of-image marker must not make it. The picture as
  // written, with the same bytes after it, reads as before.
  TIEBitmap src;
  MakePhoto(src, 64, 48);
  const std::vector<uint8_t> j = Encode(src, 90);
  const int sof = FindMarker(j, 0xC0);
  ASSERT_GE(sof, 0);
  for (bool forged : {false, true}) {
    std::vector<uint8_t> v = j;
    if (forged) {
      v[size_t(sof) + 5] = 8000 >> 8, v[size_t(sof) + 6] = 8000 & 0xFF;
      v[size_t(sof) + 7] = 8000 >> 8, v[size_t(sof) + 8] = 8000 & 0xFF;
    }
    v.insert(v.end(), 200 * 1024, 0x5A);
    const auto d = Decode(v);
    EXPECT_EQ(d->Aborted, forged);
    if (!forged) {
      EXPECT_EQ(d->Bitmap.Width(), 64);
      EXPECT_GT(PSNR(src, d->Bitmap), 30);
    }
  }
}
