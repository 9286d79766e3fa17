// Pictures read into a box, as the thumbnail grid reads them (JPEG_Scale 0 and the box in Width x
// Height): files written by netpbm, ImageMagick, libtiff's tools and OpenJPEG in every layout of
// PNG, BMP, PNM, TIFF and JPEG 2000
// read into a box equal the picture read whole and fitted into the box as the grid fits it
// (JPEG 2000 through its resolution levels, close to it); and at real sizes, the small files that
// declare hundreds of megapixels load into the box within a memory limit the whole picture would
// pass many times over, holding what the box needs.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "codectest.h"
#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/jp2filt.h"
#include "imaging/codecs/pngfilt.h"
#include "imaging/codecs/pnmfilt.h"
#include "imaging/core/iegeom.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/ieresample.h"
#include "tests/support/manyscans.h"

namespace {

// A read of Bytes through the IO front end by content: whole, or into a BoxW x BoxH box.
struct TBoxRead {
  TIEBitmap Bitmap;
  TImageryIO Io{nullptr};
  bool Aborted = false;
  TBoxRead(const std::vector<uint8_t>& Bytes, int BoxW, int BoxH) {
    Box(BoxW, BoxH);
    TMemoryStream s;
    Load(s, Bytes);
    Io.LoadFromStream(&s);
    Aborted = Io.Aborting.load() || Bitmap.IsEmpty();
  }
  // The same from a file opened as a stream (read a block at a time, not in memory).
  TBoxRead(const std::string& Path, int BoxW, int BoxH) {
    Box(BoxW, BoxH);
    TFileStream s(Path, fmOpenRead);
    Io.LoadFromStream(&s);
    Aborted = Io.Aborting.load() || Bitmap.IsEmpty();
  }
  void Box(int BoxW, int BoxH) {
    Io.AttachBitmap(&Bitmap);
    if (BoxW > 0) {
      Io.Params->JPEG_Scale = 0;
      Io.Params->Width = BoxW;
      Io.Params->Height = BoxH;
    }
  }
};

// The picture fitted into the box as the thumbnail grid fits a picture it read whole.
void RbFitted(TIEBitmap& Whole, int BoxW, int BoxH, TIEBitmap& Out) {
  TIEBitmap* a = Whole.HasAlphaChannel() ? Whole.GetAlphaChannel() : nullptr;
  TIEFitRows fit(Whole.Width(), Whole.Height(), Whole.PixelFormat(), a != nullptr, BoxW, BoxH, &Out);
  ASSERT_TRUE(fit.Ready());
  for (int y = 0; y < Whole.Height(); ++y) fit.Push(Whole.Scanline(y), a != nullptr ? a->Scanline(y) : nullptr);
  fit.Finish();
}

// Pixels (and alpha) that differ.
int64_t RbDiffs(TIEBitmap& A, TIEBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat() ||
      A.HasAlphaChannel() != B.HasAlphaChannel())
    return -1;
  int64_t n = 0;
  const size_t bytes = (static_cast<size_t>(A.Width()) * A.BitCount() + 7) / 8;
  for (int y = 0; y < A.Height(); ++y) {
    const uint8_t *a = A.Scanline(y), *b = B.Scanline(y);
    for (size_t i = 0; i < bytes; ++i) n += a[i] != b[i];
    if (A.HasAlphaChannel()) {
      const uint8_t *p = A.GetAlphaChannel()->Scanline(y), *q = B.GetAlphaChannel()->Scanline(y);
      for (int x = 0; x < A.Width(); ++x) n += p[x] != q[x];
    }
  }
  return n;
}

// The largest difference of a channel between two pictures of one size.
int RbWorst(TIEBitmap& A, TIEBitmap& B) {
  int worst = 0;
  for (int y = 0; y < A.Height(); ++y)
    for (int x = 0; x < A.Width(); ++x) {
      const TIERGBPixel p = A.GetPixelAsRGB(x, y), q = B.GetPixelAsRGB(x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return worst;
}

std::string RbPath(const std::string& Name) { return CodecTestDir() + "/inbox_" + Name; }

// The source pictures the tools convert: a photo; the photo with an alpha ramp and holes (a PAM
// file), and with every alpha value 0 (an alpha that some formats take as none); the photo cut to sixteen colours; a page of black marks, and of red ones.
void RbSources(int W, int H) {
  TIEBitmap photo;
  MakePhoto(photo, W, H);
  WriteFileBytes(RbPath("photo.ppm"), MakePpm(photo));
  const std::string head = "P7\nWIDTH " + std::to_string(W) + "\nHEIGHT " + std::to_string(H) +
                           "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<uint8_t> pam(head.begin(), head.end()), clear = pam;
  TIEBitmap poster;
  poster.Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const TIERGBPixel p = photo.GetPixelAsRGB(x, y);
      const uint8_t a = (x % 40 < 20 && y % 30 < 15) ? 0 : static_cast<uint8_t>(255 * x / W);
      pam.insert(pam.end(), {p.r, p.g, p.b, a});
      clear.insert(clear.end(), {p.r, p.g, p.b, 0});
      poster.SetPixelRGB(x, y, PixRGB(p.r / 64 * 85, p.g < 128 ? 0 : 255, p.b < 128 ? 0 : 255));
    }
  WriteFileBytes(RbPath("alpha.pam"), pam);
  WriteFileBytes(RbPath("clear.pam"), clear);
  WriteFileBytes(RbPath("poster.ppm"), MakePpm(poster));
  TIEBitmap page, red;
  page.Allocate(W, H, ie24RGB);
  page.Fill(0xFFFFFF);
  red.Assign(&page);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if ((x / 3 + y / 7) % 5 == 0 || (x * x + y) % 23 == 0) {
        page.SetPixelRGB(x, y, PixRGB(0, 0, 0));
        red.SetPixelRGB(x, y, PixRGB(255, 0, 0));
      }
  WriteFileBytes(RbPath("page.ppm"), MakePpm(page));
  WriteFileBytes(RbPath("red.ppm"), MakePpm(red));
}

struct TRbCase {
  const char* Name;
  const char* Source;  // photo.ppm, alpha.pam, clear.pam, poster.ppm, page.ppm or red.ppm
  // A shell command of netpbm's or ImageMagick's tools from IN to OUT, or "ours N": this
  // library's BMP writer, run-length coded at N bits, or "ours-tga N": its TGA writer (top
  // row first, run-length coded) at N bits.
  const char* Make;
  bool Reduces;  // read row by row into the box; else read whole (the grid fits it)
};

// Every layout the readers reduce row by row, and one they read whole.
const TRbCase kRbCases[] = {
    {"png-bilevel", "page.ppm", "ppmtopgm IN | pgmtopbm -threshold | pnmtopng > OUT", true},
    {"png-palette-1bit", "red.ppm", "convert IN -define png:bit-depth=1 -define png:color-type=3 png:OUT", true},
    {"png-palette-4bit", "poster.ppm", "convert IN -define png:color-type=3 png:OUT", true},
    {"png-grey", "photo.ppm", "ppmtopgm IN | pnmtopng > OUT", true},
    {"png-rgb", "photo.ppm", "pnmtopng IN > OUT", true},
    {"png-rgb16", "photo.ppm", "pnmdepth 65535 IN | pnmtopng > OUT", true},
    {"png-rgba", "alpha.pam", "convert IN png32:OUT", true},
    {"png-grey-alpha", "alpha.pam", "convert IN -colorspace gray -define png:color-type=4 png:OUT", true},
    {"png-interlaced", "photo.ppm", "pnmtopng -interlace IN > OUT", true},
    {"png-interlaced-bilevel", "page.ppm", "ppmtopgm IN | pgmtopbm -threshold | pnmtopng -interlace > OUT", true},
    {"png-interlaced-palette-1bit", "red.ppm",
     "convert IN -interlace PNG -define png:bit-depth=1 -define png:color-type=3 png:OUT", true},
    {"png-interlaced-palette-4bit", "poster.ppm", "convert IN -interlace PNG -define png:color-type=3 png:OUT", true},
    {"png-interlaced-grey", "photo.ppm", "ppmtopgm IN | pnmtopng -interlace > OUT", true},
    {"png-interlaced-rgb16", "photo.ppm", "pnmdepth 65535 IN | pnmtopng -interlace > OUT", true},
    {"png-interlaced-rgba", "alpha.pam", "convert IN -interlace PNG png32:OUT", true},
    {"png-interlaced-grey-alpha", "alpha.pam",
     "convert IN -interlace PNG -colorspace gray -define png:color-type=4 png:OUT", true},
    {"pnm-p1", "page.ppm", "ppmtopgm IN | pgmtopbm -threshold | pnmtoplainpnm > OUT", true},
    {"pnm-p2", "photo.ppm", "ppmtopgm IN | pnmtoplainpnm > OUT", true},
    {"pnm-p3", "photo.ppm", "pnmtoplainpnm IN > OUT", true},
    {"pnm-p4", "page.ppm", "ppmtopgm IN | pgmtopbm -threshold > OUT", true},
    {"pnm-p5", "photo.ppm", "ppmtopgm IN > OUT", true},
    {"pnm-p6", "photo.ppm", "pnmdepth 255 IN > OUT", true},
    {"pnm-p6-16bit", "photo.ppm", "pnmdepth 65535 IN > OUT", true},
    {"bmp-bilevel", "page.ppm", "ppmtobmp -bpp=1 IN > OUT", true},
    {"bmp-4bit", "poster.ppm", "ppmtobmp -bpp=4 IN > OUT", true},
    {"bmp-8bit", "poster.ppm", "ppmtobmp -bpp=8 IN > OUT", true},
    {"bmp-24bit", "photo.ppm", "ppmtobmp -bpp=24 IN > OUT", true},
    {"bmp-32bit-alpha", "alpha.pam", "convert IN -define bmp:format=bmp4 bmp:OUT", true},
    {"bmp-32bit-clear", "clear.pam", "convert IN -define bmp:format=bmp4 bmp:OUT", true},
    {"bmp-rle8", "poster.ppm", "ours 8", true},
    {"bmp-rle4", "poster.ppm", "ours 4", true},
    {"tiff-none", "photo.ppm", "pamtotiff -none IN > OUT", true},
    {"tiff-lzw-rows", "photo.ppm", "pamtotiff -lzw -rowsperstrip 7 IN > OUT", true},
    {"tiff-deflate", "photo.ppm", "pamtotiff -flate -predictor 2 IN > OUT", true},
    {"tiff-packbits-grey", "photo.ppm", "ppmtopgm IN | pamtotiff -packbits > OUT", true},
    {"tiff-g4", "page.ppm", "ppmtopgm IN | pgmtopbm -threshold | pamtotiff -g4 > OUT", true},
    {"tiff-jpeg", "photo.ppm", "convert IN -compress jpeg -define tiff:rows-per-strip=24 tiff:OUT", true},
    {"tiff-rgb16", "photo.ppm", "pnmdepth 65535 IN | pamtotiff -flate > OUT", true},
    {"tiff-palette", "poster.ppm", "pamtotiff -lzw IN > OUT", true},
    {"tga-rgb", "photo.ppm", "convert IN tga:OUT", true},
    {"tga-rgb-rle", "photo.ppm", "convert IN -compress RLE tga:OUT", true},
    {"tga-rgba", "alpha.pam", "convert IN tga:OUT", true},
    {"tga-rgba-rle", "alpha.pam", "convert IN -compress RLE tga:OUT", true},
    {"tga-rgba-clear", "clear.pam", "convert IN tga:OUT", true},
    {"tga-mapped-rle", "poster.ppm", "ppmtotga -cmap IN > OUT", true},
    {"tga-grey-rle", "photo.ppm", "ppmtopgm IN | ppmtotga -mono > OUT", true},
    {"tga-grey", "photo.ppm", "ppmtopgm IN | ppmtotga -mono -norle > OUT", true},
    {"tga-bilevel-ours", "page.ppm", "ours-tga 1", true},
    {"tga-rgb-ours", "photo.ppm", "ours-tga 24", true},
    {"pcx-bilevel", "page.ppm", "ppmtopgm IN | pgmtopbm -threshold | ppmtopcx > OUT", true},
    {"pcx-planes", "poster.ppm", "ppmtopcx -planes 4 IN > OUT", true},
    {"pcx-packed", "poster.ppm", "ppmtopcx -packed IN > OUT", true},
    {"pcx-8bit", "poster.ppm", "ppmtopcx -8bit IN > OUT", true},
    {"pcx-24bit", "photo.ppm", "ppmtopcx -24bit IN > OUT", true},
    {"psd-rgb", "photo.ppm", "convert IN psd:OUT", true},
    {"psd-rgb-raw", "photo.ppm", "convert IN -compress None psd:OUT", true},
    {"psd-rgb16", "photo.ppm", "convert IN -depth 16 psd:OUT", true},
    {"psd-rgba", "alpha.pam", "convert IN psd:OUT", true},
    {"psd-grey", "photo.ppm", "convert IN -colorspace gray psd:OUT", true},
    {"psd-palette", "poster.ppm", "convert IN -type Palette psd:OUT", true},
    {"psd-bilevel", "page.ppm", "convert IN -monochrome -depth 1 psd:OUT", true},
    {"psd-cmyk", "photo.ppm", "convert IN -colorspace CMYK psd:OUT", true},
    {"tiff-tiles", "photo.ppm", "pamtotiff -lzw IN > OUT.strips && tiffcp -t -w 32 -l 32 OUT.strips OUT", true},
    {"tiff-tiles-bilevel", "page.ppm",
     "ppmtopgm IN | pgmtopbm -threshold | pamtotiff -g4 > OUT.strips && tiffcp -t -w 64 -l 16 OUT.strips OUT", true},
    {"tiff-tiles-grey", "photo.ppm",
     "ppmtopgm IN | pamtotiff -flate > OUT.strips && tiffcp -t -w 48 -l 80 OUT.strips OUT", true},
    {"tiff-tiles-jpeg", "photo.ppm",
     "convert IN -compress jpeg -define tiff:tile-geometry=64x64 tiff:OUT", true},
    {"tiff-rgba", "alpha.pam", "convert IN -compress lzw tiff:OUT", true},
    {"tiff-rgba-tiles", "alpha.pam", "convert IN -compress zip -define tiff:tile-geometry=32x48 tiff:OUT", true},
    {"tiff-grey-alpha", "alpha.pam", "convert IN -colorspace gray -compress lzw tiff:OUT", true},
};

// The case's file.
bool RbMakeCase(const TRbCase& C) {
  const std::string make = C.Make, in = RbPath(C.Source), out = RbPath(C.Name);
  if (make.rfind("ours", 0) == 0) {
    const bool tga = make.rfind("ours-tga ", 0) == 0;
    const int bits = std::atoi(make.c_str() + make.find(' ') + 1);
    TIEBitmap picture;
    TImageryIO io(nullptr);
    io.AttachBitmap(&picture);
    io.LoadFromFile(in);
    io.Params->BMP_Compression = 1;
    io.Params->TGA_Compressed = true;
    io.Params->BitsPerSample = tga && bits == 24 ? 8 : bits;
    io.Params->SamplesPerPixel = tga && bits == 24 ? 3 : 1;
    const std::string named = out + (tga ? ".tga" : ".bmp");
    io.SaveToFile(named);
    return !io.Aborting.load() && std::rename(named.c_str(), out.c_str()) == 0;
  }
  std::string command = make;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"IN", in}, {"OUT", out}})
    for (size_t at = 0; (at = command.find(from, at)) != std::string::npos; at += to.size() + 2)
      command.replace(at, from.size(), "'" + to + "'");
  return RunTool(command);
}

// A bottom-up BMP turned top-down: the rows reversed and the height negated.
std::vector<uint8_t> RbTopDown(const std::vector<uint8_t>& Bmp) {
  std::vector<uint8_t> out = Bmp;
  const uint32_t offset = Get32(Bmp, 10);
  const int32_t w = static_cast<int32_t>(Get32(Bmp, 18)), h = static_cast<int32_t>(Get32(Bmp, 22));
  const int bits = Get16(Bmp, 28);
  const size_t row = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
  for (int y = 0; y < h; ++y)
    std::copy_n(Bmp.begin() + offset + static_cast<int64_t>(row) * (h - 1 - y), row,
                out.begin() + offset + static_cast<int64_t>(row) * y);
  const uint32_t negative = static_cast<uint32_t>(-h);
  for (int i = 0; i < 4; ++i) out[22 + i] = static_cast<uint8_t>(negative >> (8 * i));
  return out;
}

// An uncompressed TGA stored bottom row first turned top row first: the rows reversed and the
// descriptor's top-first bit set; empty for any other TGA.
std::vector<uint8_t> RbTopDownTga(const std::vector<uint8_t>& Tga) {
  if (Tga.size() < 18 || (Tga[2] != 1 && Tga[2] != 2 && Tga[2] != 3) || (Tga[17] & 0x30) != 0) return {};
  const int w = Get16(Tga, 12), h = Get16(Tga, 14), depth = Tga[16];
  const size_t offset = 18 + Tga[0] + (Tga[1] == 1 ? Get16(Tga, 5) * ((Tga[7] + 7) / 8) : 0);
  const size_t row = (static_cast<size_t>(w) * depth + 7) / 8;
  if (offset + row * h > Tga.size()) return {};
  std::vector<uint8_t> out = Tga;
  for (int y = 0; y < h; ++y)
    std::copy_n(Tga.begin() + static_cast<int64_t>(offset + row * (h - 1 - y)), row,
                out.begin() + static_cast<int64_t>(offset + row * y));
  out[17] |= 0x20;
  return out;
}

// The cases of a family of readers: those whose names start with one of its prefixes (a
// registration each, so that no one suite takes long).
class ReadInBoxLayouts : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ReadInBoxLayouts, EveryLayoutReadIntoABoxEqualsTheWholePictureFitted) {
  if (!HaveTool("convert") || !HaveTool("pnmtopng") || !HaveTool("tiffcp"))
    GTEST_SKIP() << "ImageMagick, netpbm or libtiff's tools are not installed";
  TImagingStarted imaging;
  struct TSize {
    int W, H, BoxW, BoxH;
  };
  // wide, tall, odd sizes; boxes that reduce a little and a lot; a box larger than the picture
  const TSize sizes[] = {{333, 211, 64, 48}, {97, 640, 160, 120}, {1000, 37, 120, 120}, {120, 90, 160, 160}};
  for (const TSize& z : sizes) {
    RbSources(z.W, z.H);
    for (const TRbCase& c : kRbCases) {
      const std::string name = c.Name;
      if (std::none_of(GetParam().begin(), GetParam().end(),
                       [&](const std::string& Prefix) { return name.rfind(Prefix, 0) == 0; }))
        continue;
      SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(z.W) + "x" + std::to_string(z.H) + " into " +
                   std::to_string(z.BoxW) + "x" + std::to_string(z.BoxH));
      ASSERT_TRUE(RbMakeCase(c));
      const std::string out = RbPath(c.Name);
      std::vector<std::vector<uint8_t>> files{ReadFileBytes(out)};
      if (std::string(c.Make).find("ppmtobmp") != std::string::npos || std::string(c.Name).rfind("bmp-32", 0) == 0)
        files.push_back(RbTopDown(files[0]));
      if (std::string(c.Name).rfind("tga", 0) == 0 && !RbTopDownTga(files[0]).empty())
        files.push_back(RbTopDownTga(files[0]));
      for (const std::vector<uint8_t>& file : files) {
        TBoxRead whole(file, 0, 0), boxed(file, z.BoxW, z.BoxH);
        ASSERT_FALSE(whole.Aborted);
        ASSERT_FALSE(boxed.Aborted);
        EXPECT_EQ(boxed.Io.Params->OriginalWidth, z.W);
        EXPECT_EQ(boxed.Io.Params->OriginalHeight, z.H);
        const bool reduces = c.Reduces && IEFitReducesByRows(z.W, z.H, whole.Bitmap.PixelFormat(), z.BoxW, z.BoxH);
        if (!reduces) {
          EXPECT_EQ(RbDiffs(boxed.Bitmap, whole.Bitmap), 0);
          continue;
        }
        TIEBitmap fitted;
        RbFitted(whole.Bitmap, z.BoxW, z.BoxH, fitted);
        EXPECT_EQ(RbDiffs(boxed.Bitmap, fitted), 0);
        if (std::string(c.Name).find("interlaced") != std::string::npos) {
          // the passes' decoders each reading the file as a stream of its own
          TBoxRead streamed(out, z.BoxW, z.BoxH);
          EXPECT_EQ(RbDiffs(streamed.Bitmap, fitted), 0);
        }
        EXPECT_EQ(boxed.Io.Params->Width, fitted.Width());
        EXPECT_EQ(boxed.Io.Params->Height, fitted.Height());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Png, ReadInBoxLayouts, ::testing::Values(std::vector<std::string>{"png-"}));
INSTANTIATE_TEST_SUITE_P(BmpPnm, ReadInBoxLayouts, ::testing::Values(std::vector<std::string>{"bmp-", "pnm-"}));
INSTANTIATE_TEST_SUITE_P(TgaPcxPsd, ReadInBoxLayouts,
                         ::testing::Values(std::vector<std::string>{"tga-", "pcx-", "psd-"}));
INSTANTIATE_TEST_SUITE_P(Tiff, ReadInBoxLayouts, ::testing::Values(std::vector<std::string>{"tiff-"}));

// JPEG 2000 in a box is decoded at the resolution level that still covers the box and then
// fitted: not the same filter as fitting the whole picture (the wavelet's low band, not span
// averages), but the same picture within a few levels.
TEST(ReadInBox, Jpeg2000IsDecodedAtTheLevelThatCoversTheBox) {
  if (!HaveTool("opj_compress")) GTEST_SKIP() << "OpenJPEG's tools are not installed";
  TImagingStarted imaging;
  RbSources(1200, 700);
  const std::string j2k = RbPath("photo.j2k");
  ASSERT_TRUE(RunTool("opj_compress -i " + RbPath("photo.ppm") + " -o " + j2k + " -n 6 >/dev/null"));
  const std::vector<uint8_t> file = ReadFileBytes(j2k);
  TBoxRead whole(file, 0, 0), boxed(file, 160, 120);
  ASSERT_FALSE(whole.Aborted);
  ASSERT_FALSE(boxed.Aborted);
  // 1200 x 700 fitted into 160 x 120 is 160 x 93: three halvings (150 x 88) would not cover
  // it, two (300 x 175) do.
  EXPECT_EQ(boxed.Bitmap.Width(), 300);
  EXPECT_EQ(boxed.Bitmap.Height(), 175);
  EXPECT_EQ(boxed.Io.Params->OriginalWidth, 1200);
  EXPECT_EQ(boxed.Io.Params->OriginalHeight, 700);
  TIEBitmap a, b;
  RbFitted(whole.Bitmap, 160, 120, a);
  RbFitted(boxed.Bitmap, 160, 120, b);
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  EXPECT_LE(RbWorst(a, b), 12);
  EXPECT_GT(PSNR(a, b), 38);
}

// ---- real sizes ----

// A 1-bit palette PNG of W x H, white but for a black square in the middle, written by libpng a
// row at a time (never held whole), each pass's rows in turn when Interlaced.
std::vector<uint8_t> RbHugePng(int W, int H, bool Interlaced = false) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, W, H, 1, PNG_COLOR_TYPE_PALETTE, Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{255, 255, 255}, {0, 0, 0}};
  png_set_PLTE(png, info, palette, 2);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  std::vector<uint8_t> white((W + 7) / 8, 0), marked = white;
  for (int x = W / 4; x < 3 * W / 4; ++x) marked[x >> 3] |= uint8_t(0x80 >> (x & 7));
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < H; ++y) png_write_row(png, (y > H / 4 && y < 3 * H / 4 ? marked : white).data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// An 8-bit run-length BMP of W x H: a few rows of runs, then the end of the picture (the rest
// colour 0 of its table, blue).
std::vector<uint8_t> RbHugeRleBmp(int W, int H) {
  std::vector<uint8_t> codes;
  for (int row = 0; row < 8; ++row) {
    for (int x = 0; x < W; x += 255) codes.insert(codes.end(), {uint8_t(std::min(255, W - x)), 1});
    codes.insert(codes.end(), {0, 0});
  }
  codes.insert(codes.end(), {0, 1});
  std::vector<uint8_t> v = {'B', 'M'};
  Put32(v, uint32_t(14 + 40 + 8 + codes.size()));
  Put32(v, 0);
  Put32(v, 14 + 40 + 8);
  Put32(v, 40);
  Put32(v, uint32_t(W));
  Put32(v, uint32_t(H));
  Put16(v, 1);
  Put16(v, 8);
  Put32(v, 1);
  Put32(v, uint32_t(codes.size()));
  Put32(v, 2835);
  Put32(v, 2835);
  Put32(v, 2);
  Put32(v, 0);
  v.insert(v.end(), {255, 0, 0, 0, 255, 255, 255, 0});  // blue, white
  v.insert(v.end(), codes.begin(), codes.end());
  return v;
}

// A run-length TGA of W x H stored bottom row first, 1-bit (Depth 1) or 24-bit: each row's units
// in runs of 128, white, but for a band of black (1-bit) or of orange (24-bit) across the middle.
std::vector<uint8_t> RbHugeRleTga(int W, int H, int Depth) {
  std::vector<uint8_t> v(18, 0);
  v[2] = Depth == 1 ? 11 : 10;
  v[12] = uint8_t(W), v[13] = uint8_t(W >> 8), v[14] = uint8_t(H), v[15] = uint8_t(H >> 8);
  v[16] = uint8_t(Depth);
  const int units = Depth == 1 ? (W + 7) / 8 : W;
  for (int stored = 0; stored < H; ++stored) {
    const bool band = stored > H / 3 && stored < 2 * H / 3;
    for (int x = 0; x < units; x += 128) {
      v.push_back(uint8_t(0x80 | (std::min(128, units - x) - 1)));
      if (Depth == 1)
        v.push_back(band ? 0x00 : 0xFF);
      else
        v.insert(v.end(), {uint8_t(band ? 0 : 255), uint8_t(band ? 128 : 255), 255});
    }
  }
  return v;
}

// A run-length 1-bit PCX of W x H (W a multiple of 16): white lines in runs of 63 bytes, a band of
// black ones across the middle.
std::vector<uint8_t> RbHugePcx(int W, int H) {
  std::vector<uint8_t> v(128, 0);
  const int bpl = W / 8;
  v[0] = 10, v[1] = 5, v[2] = 1, v[3] = 1;
  v[8] = uint8_t(W - 1), v[9] = uint8_t((W - 1) >> 8), v[10] = uint8_t(H - 1), v[11] = uint8_t((H - 1) >> 8);
  v[65] = 1, v[66] = uint8_t(bpl), v[67] = uint8_t(bpl >> 8);
  for (int y = 0; y < H; ++y) {
    const uint8_t value = y > H / 3 && y < 2 * H / 3 ? 0x00 : 0xFF;
    for (int x = 0; x < bpl; x += 63) v.insert(v.end(), {uint8_t(0xC0 | std::min(63, bpl - x)), value});
  }
  return v;
}

// A PackBits PSD of W x H: a bitmap-mode document (Depth 1, white but for a black band across the
// middle) or an 8-bit RGB one (white, an orange band), no layers.
std::vector<uint8_t> RbHugePsd(int W, int H, int Depth) {
  const int channels = Depth == 1 ? 1 : 3;
  std::vector<uint8_t> v = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, uint8_t(channels)};
  auto be32 = [&](uint32_t x) { v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)}); };
  be32(uint32_t(H));
  be32(uint32_t(W));
  v.insert(v.end(), {0, uint8_t(Depth), 0, uint8_t(Depth == 1 ? 0 : 3)});
  be32(0), be32(0), be32(0);  // colour mode data, resources, layers
  v.insert(v.end(), {0, 1});  // PackBits
  const int rawLen = Depth == 1 ? (W + 7) / 8 : W;
  // a row of one value: runs of 128 bytes (two bytes each)
  auto rowCodes = [&](uint8_t value) {
    std::vector<uint8_t> codes;
    for (int x = 0; x < rawLen; x += 128) codes.insert(codes.end(), {uint8_t(257 - std::min(128, rawLen - x)), value});
    return codes;
  };
  const size_t rowBytes = rowCodes(0).size();
  for (int i = 0; i < channels * H; ++i) v.insert(v.end(), {uint8_t(rowBytes >> 8), uint8_t(rowBytes)});
  const uint8_t band[3] = {255, 128, 0};
  for (int c = 0; c < channels; ++c)
    for (int y = 0; y < H; ++y) {
      const bool in = y > H / 3 && y < 2 * H / 3;
      // bitmap mode: a set bit is black
      const std::vector<uint8_t> codes = rowCodes(Depth == 1 ? (in ? 0xFF : 0x00) : in ? band[c] : 255);
      v.insert(v.end(), codes.begin(), codes.end());
    }
  return v;
}

// A tiled RGB TIFF of W x H (multiples of 64), deflate tiles of 64 x 64, white but for a row of
// orange tiles across the middle; each tile has its own bytes, as a writer gives them.
std::vector<uint8_t> RbHugeTiledTiff(int W, int H) {
  const int t = 64, across = W / t, down = H / t, n = across * down;
  auto tile = [&](uint8_t R, uint8_t G, uint8_t B) {
    std::vector<uint8_t> raw(static_cast<size_t>(t) * t * 3);
    for (size_t i = 0; i < raw.size(); i += 3) raw[i] = R, raw[i + 1] = G, raw[i + 2] = B;
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> z(len);
    compress2(z.data(), &len, raw.data(), static_cast<uLong>(raw.size()), 9);
    z.resize(len);
    return z;
  };
  const std::vector<uint8_t> white = tile(255, 255, 255), orange = tile(255, 128, 0);
  std::vector<uint8_t> v = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const uint32_t entries = 11, bits = 8 + 2 + entries * 12 + 4, offsets = bits + 6, counts = offsets + 4 * n;
  uint32_t data = counts + 4 * n;
  Put16(v, entries);
  auto entry = [&](uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
    Put16(v, Tag), Put16(v, Type), Put32(v, Count), Put32(v, Value);
  };
  entry(256, 4, 1, uint32_t(W));
  entry(257, 4, 1, uint32_t(H));
  entry(258, 3, 3, bits);
  entry(259, 3, 1, 8);  // deflate
  entry(262, 3, 1, 2);  // RGB
  entry(277, 3, 1, 3);
  entry(284, 3, 1, 1);
  entry(322, 3, 1, uint32_t(t));
  entry(323, 3, 1, uint32_t(t));
  entry(324, 4, uint32_t(n), offsets);
  entry(325, 4, uint32_t(n), counts);
  Put32(v, 0);
  Put16(v, 8), Put16(v, 8), Put16(v, 8);
  auto tileOf = [&](int i) -> const std::vector<uint8_t>& { return i / across == down / 2 ? orange : white; };
  for (int i = 0; i < n; ++i) {
    Put32(v, data);
    data += uint32_t(tileOf(i).size());
  }
  for (int i = 0; i < n; ++i) Put32(v, uint32_t(tileOf(i).size()));
  for (int i = 0; i < n; ++i) v.insert(v.end(), tileOf(i).begin(), tileOf(i).end());
  return v;
}

// A flat 11900 x 11900 colour JPEG 2000 code stream of 120 bytes, five decomposition levels.
const uint8_t kRbFlatJ2k[120] = {
    0xff, 0x4f, 0xff, 0x51, 0x00, 0x2f, 0x00, 0x00, 0x00, 0x00, 0x2e, 0x7c, 0x00, 0x00, 0x2e, 0x7c, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2e, 0x7c, 0x00, 0x00, 0x2e, 0x7c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x03, 0x07, 0x01, 0x01, 0x07, 0x01, 0x01, 0x07, 0x01, 0x01, 0xff, 0x52, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x05, 0x04, 0x04, 0x00, 0x01, 0xff, 0x5c, 0x00, 0x13, 0x40, 0x48, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50,
    0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0xff, 0x90, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xff, 0x93,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xd9};

struct TRbHuge {
  const char* Name;
  std::vector<uint8_t> (*Make)();
  int W, H;
  int64_t Limit;  // the memory limit the read into the box stays within (the whole picture not)
  double Held;    // the most bytes its reader may declare it holds
};

// Read into a 160 x 120 box under a memory limit the whole picture passes many times over: the
// read opens inside a budget of the test's, whose count of the bytes the reader declared it holds
// stays within a few megabytes (JPEG 2000: the decoder still sets up every code block of the
// picture, counted as the work of 4 KB each); read whole under the same limit, each is refused.
TEST(ReadInBox, SmallFilesOfHundredsOfMegapixelsLoadIntoTheBoxWithinAFewMegabytes) {
  TImagingStarted imaging;
  const TRbHuge cases[] = {
      {"1-bit palette PNG", [] { return RbHugePng(32768, 16443); }, 32768, 16443, int64_t(48) << 20, 4e6},
      {"interlaced 1-bit palette PNG", [] { return RbHugePng(16384, 16384, true); }, 16384, 16384, int64_t(48) << 20,
       4e6},
      {"run-length BMP", [] { return RbHugeRleBmp(30000, 20000); }, 30000, 20000, int64_t(48) << 20, 4e6},
      {"1-bit run-length TGA", [] { return RbHugeRleTga(32768, 16384, 1); }, 32768, 16384, int64_t(48) << 20, 4e6},
      {"24-bit run-length TGA", [] { return RbHugeRleTga(12000, 8000, 24); }, 12000, 8000, int64_t(64) << 20, 4e6},
      {"1-bit PCX", [] { return RbHugePcx(32768, 16384); }, 32768, 16384, int64_t(48) << 20, 6e6},
      {"bitmap-mode PSD", [] { return RbHugePsd(32768, 16384, 1); }, 32768, 16384, int64_t(48) << 20, 4e6},
      {"RGB PSD", [] { return RbHugePsd(8000, 6000, 8); }, 8000, 6000, int64_t(64) << 20, 4e6},
      {"tiled TIFF", [] { return RbHugeTiledTiff(16384, 12288); }, 16384, 12288, int64_t(48) << 20, 8e6},
      {"flat JPEG 2000", [] { return std::vector<uint8_t>(kRbFlatJ2k, kRbFlatJ2k + 120); }, 11900, 11900,
       int64_t(512) << 20, 4e6 + 105000.0 * 4096},
  };
  for (const TRbHuge& c : cases) {
    SCOPED_TRACE(c.Name);
    const TReadBudget::TLimit limit(c.Limit);
    const std::vector<uint8_t> file = c.Make();
    double built = 0;
    {
      const TReadBudget::TScope budget;
      TBoxRead boxed(file, 160, 120);
      built = TReadBudget::BuiltBytes();
      ASSERT_FALSE(boxed.Aborted) << TReadBudget::Refusal();
      EXPECT_EQ(boxed.Io.Params->OriginalWidth, c.W);
      EXPECT_EQ(boxed.Io.Params->OriginalHeight, c.H);
      int fw = 160, fh = 120;
      IEFitSize(c.W, c.H, 160, 120, fw, fh);
      EXPECT_GE(boxed.Bitmap.Width(), fw);
      EXPECT_LE(boxed.Bitmap.Width(), 4 * fw);
      EXPECT_GE(boxed.Bitmap.Height(), fh);
    }
    EXPECT_GT(built, 0);
    EXPECT_LT(built, c.Held);
    const uint64_t refusals = TReadBudget::Refusals();
    TBoxRead whole(file, 0, 0);
    EXPECT_TRUE(whole.Aborted);
    EXPECT_GT(TReadBudget::Refusals(), refusals);
  }
}

// A JPEG read into a box is decoded at the DCT scale that covers it and declares to the read
// budget that scale's pixels, not the whole picture's: a 16384 x 8192 photo (400 MB whole) loads
// for a 160 x 120 cell under a limit of 48 MB, as its eighth.
TEST(ReadInBox, JpegDeclaresThePixelsOfTheScaleItDecodes) {
  TImagingStarted imaging;
  const std::vector<uint8_t> file = GreyJpeg(16384, 8192, 200, [](jpeg_compress_struct&) {});
  const TReadBudget::TLimit limit(int64_t(48) << 20);
  double built = 0;
  {
    const TReadBudget::TScope budget;
    TBoxRead boxed(file, 160, 120);
    built = TReadBudget::BuiltBytes();
    ASSERT_FALSE(boxed.Aborted) << TReadBudget::Refusal();
    EXPECT_EQ(boxed.Bitmap.Width(), 2048);
    EXPECT_EQ(boxed.Bitmap.Height(), 1024);
    EXPECT_EQ(boxed.Bitmap.GetPixelAsRGB(1000, 500), (TIERGBPixel{200, 200, 200}));
  }
  EXPECT_GE(built, 2048.0 * 1024 * 3);
  EXPECT_LT(built, 8e6);
  TBoxRead whole(file, 0, 0);
  EXPECT_TRUE(whole.Aborted);
}

}  // namespace
