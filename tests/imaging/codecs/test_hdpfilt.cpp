// HD Photo codec: the header test, lossless files of ours decoded by jxrlib's JxrDecApp and
// files of JxrEncApp read by us, every pixel layout in and out (native and 24-bit), the property
// bag of the defaults, lossy quality, the codec missing, damaged files and the front end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codectest.h"
#include "imaging/codecs/hdpfilt.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"

namespace {

// Declared first in a test so that IEWICInit has run, and set IEWICAvailable, before the codec is
// used. The property bag test does without it because it never touches the codec.
struct THdpTestStart {
  THdpTestStart() { IEWICInit(); }
};

// The abort flag is copied into the result because the progress object lives only as long as this
// call. Callers must look at Aborted before trusting the bitmap.
std::unique_ptr<TRead> HdpTestRead(const std::vector<uint8_t>& data, bool native = false) {
  auto r = std::make_unique<TRead>();
  r->Params.IsNativePixelFormat = native;
  TMemoryStream s;
  Load(s, data);
  TTestProgress pr;
  HdPhotoReadImage(&s, &r->Bitmap, r->Params, pr.Rec, false);
  r->Aborted = pr.Aborted();
  return r;
}

// A failed write raises no test error here: a caller that cares passes aborted, the others rely on
// what they do with the returned bytes.
std::vector<uint8_t> HdpTestWrite(TIEBitmap& bmp, TIOParamsVals& p, bool* aborted = nullptr) {
  TMemoryStream s;
  TTestProgress pr;
  HdPhotoWriteImage(&s, &bmp, p, pr.Rec);
  if (aborted != nullptr) *aborted = pr.Aborted();
  return Bytes(s);
}

// One static object serves every caller, since HdpTestWrite needs a reference it may modify. Only
// HDP_Lossless is set again on each call, so a change to another field would carry over into later
// tests.
TIOParamsVals& HdpTestLossless() {
  static TIOParamsVals p;
  p.HDP_Lossless = true;
  return p;
}

std::string HdpTestPath(const std::string& name) { return CodecTestDir() + "/hdp_" + name; }

bool HdpHaveTools() { return HaveTool("JxrDecApp") && HaveTool("JxrEncApp"); }

bool HdpSameBytes(TIEBitmap& a, TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  // Counts the bytes that hold pixels, leaving out row padding. One-bit rows round up, so 19
  // pixels give (19 + 7) / 8 = 3 bytes; a 48-bit row of 19 pixels gives 114. The unused bits of a
  // last one-bit byte are compared too, so callers must clear them.
  const size_t n = a.PixelFormat() == ie1g ? (a.Width() + 7) / 8 : size_t(a.Width()) * IEBitsPerPixel[a.PixelFormat()] / 8;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Scanline(y), b.Scanline(y), n) != 0) return false;
  return true;
}

}  // namespace

// The files the writer makes are recognised by their first directory's HD Photo tags; a bare
// header is not enough.
TEST(HdpCodec, DetectsTheHeaderAndKeepsThePosition) {
  THdpTestStart start;
  if (!IEWICAvailable) GTEST_SKIP() << "no HD Photo library";
  TIEBitmap bmp;
  bmp.Allocate(9, 7, ie24RGB);
  // The three refused inputs are a header with nothing behind it, one with 42 where HD Photo has
  // 0xBC, and one that ends after three bytes.
  struct Case { std::vector<uint8_t> data; bool hdp; } cases[] = {
      {HdpTestWrite(bmp, HdpTestLossless()), true}, {{'I', 'I', 0xBC, 1, 0, 0}, false},
      {{'I', 'I', 42, 0, 8, 0}, false}, {{'I', 'I', 0xBC}, false}};
  for (auto& c : cases) {
    TMemoryStream s;
    Load(s, c.data);
    EXPECT_EQ(HdPhotoDetect(&s), c.hdp);
    // Detection must leave the stream where it was whatever the answer, even when the data end
    // inside the header, so that a reader can start from the same place.
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(HdpCodec, DefaultOptionsMakeTheirPropertyBag) {
  TIOParamsVals p;
  TIEWICWriter w;
  // Only quality and losslessness come from the parameters; the other expected values are the
  // writer's own defaults.
  w.ImageQuality = p.HDP_ImageQuality;
  w.Lossless = p.HDP_Lossless;
  const TIEWICPropertyBag bag = w.MakePropertyBag();
  using V = TIEWICVarType;
  struct Want { const char* name; double value; V type; } want[] = {
      {"ImageQuality", 0.9f, V::VT_R4},       {"Lossless", 0, V::VT_BOOL},     {"HorizontalTileSlices", 0, V::VT_UI2},
      {"VerticalTileSlices", 0, V::VT_UI2}, {"FrequencyOrder", 1, V::VT_BOOL}, {"TiffCompressionMethod", 1, V::VT_UI1}};
  // Has to stop the test on a mismatch, because the loop below uses the bag's size to index want.
  ASSERT_EQ(bag.size(), std::size(want));
  for (size_t i = 0; i < bag.size(); ++i) {
    EXPECT_EQ(bag[i].Name, want[i].name);
    // An exact comparison: the expected 0.9f is a float widened to double, about 0.89999998, so a
    // bag value kept as the double 0.9 would fail.
    EXPECT_EQ(bag[i].Value, want[i].value) << want[i].name;
    EXPECT_EQ(bag[i].VarType, want[i].type) << want[i].name;
  }
  w.UseCodecOptions = true;
  EXPECT_EQ(w.MakePropertyBag().size(), std::size(want) + 4);
}

TEST(HdpCodec, LosslessFilesMatchJxrlibsTools) {
  THdpTestStart start;
  if (!HdpHaveTools()) GTEST_SKIP() << "JxrDecApp is not installed";
  TIEBitmap photo;
  MakePhoto(photo, 40, 24);
  const auto ours = HdpTestWrite(photo, HdpTestLossless());
  WriteFileBytes(HdpTestPath("ours.wdp"), ours);
  // First direction: our writer, the tool's decoder. The second half of the test swaps the roles,
  // so an error that our reader and writer share cannot cancel itself out.
  ASSERT_TRUE(RunTool("JxrDecApp -i '" + HdpTestPath("ours.wdp") + "' -o '" + HdpTestPath("ours.pnm") + "' >/dev/null"));
  EXPECT_EQ(CountDiffs(photo, ParseNetpbm(ReadFileBytes(HdpTestPath("ours.pnm")))), 0);

  WriteFileBytes(HdpTestPath("tool.pnm"), MakePpm(photo));
  ASSERT_TRUE(RunTool("JxrEncApp -i '" + HdpTestPath("tool.pnm") + "' -o '" + HdpTestPath("tool.jxr") +
                      "' -q 1 >/dev/null"));
  auto r = HdpTestRead(ReadFileBytes(HdpTestPath("tool.jxr")));
  ASSERT_FALSE(r->Aborted);
  EXPECT_EQ(r->Params.Width, 40);
  EXPECT_EQ(r->Params.OriginalHeight, 24);
  // 99 is the figure expected for a pixel-exact match, which the tool's -q 1 makes possible.
  EXPECT_EQ(PSNR(photo, r->Bitmap), 99);
}

TEST(HdpCodec, EveryLayoutRoundTrips) {
  THdpTestStart start;
  // bits and samples are what the reader must report for each layout when it reads in native
  // format.
  struct Case { TIEPixelFormat format; int bits, samples; } cases[] = {
      {ie8g, 8, 1}, {ie16g, 16, 1}, {ieCMYK, 8, 4}, {ieRGB48, 16, 3}, {ie1g, 1, 1}, {ie24RGB, 8, 3}};
  for (auto c : cases) {
    TIEBitmap src;
    src.Allocate(19, 11, c.format);
    for (int y = 0; y < 11; ++y) {
      uint8_t* row = src.Scanline(y);
      const int n = c.format == ie1g ? 3 : 19 * IEBitsPerPixel[c.format] / 8;
      // Neighbouring bytes differ, so swapped channels or swapped 16-bit halves show up in the
      // byte comparison. For i = 5, y = 2: 185 + 22 = 207, XOR 1 gives 206.
      for (int i = 0; i < n; ++i) row[i] = static_cast<uint8_t>((i * 37 + y * 11) ^ (i >> 2));
    }
    // 19 pixels fill two bytes and three bits of the third, which 0xE0 keeps. Stray bits below
    // them would be compared by HdpSameBytes although they belong to no pixel.
    if (c.format == ie1g)
      for (int y = 0; y < 11; ++y) src.Scanline(y)[2] &= 0xE0;  // only the 19 pixels' bits
    // Starts as true so that the assertion passes only if the helper really stored a false.
    bool aborted = true;
    const auto file = HdpTestWrite(src, HdpTestLossless(), &aborted);
    ASSERT_FALSE(aborted) << int(c.format);
    auto native = HdpTestRead(file, true);
    ASSERT_FALSE(native->Aborted) << int(c.format);
    EXPECT_TRUE(HdpSameBytes(src, native->Bitmap)) << int(c.format);
    EXPECT_EQ(native->Params.BitsPerSample, c.bits) << int(c.format);
    EXPECT_EQ(native->Params.SamplesPerPixel, c.samples) << int(c.format);
    auto plain = HdpTestRead(file, false);
    ASSERT_FALSE(plain->Aborted);
    EXPECT_EQ(plain->Bitmap.PixelFormat(), c.format == ie1g ? ie1g : ie24RGB) << int(c.format);
    if (c.format == ie16g) {
      // The 8-bit grey is the high byte of the 16-bit sample. Pixel 3 occupies bytes 6 and 7, low
      // byte first, so byte 7 is the one to match; in row 4 the pattern puts 46 there.
      EXPECT_EQ(plain->Bitmap.GetPixelAsRGB(3, 4).g, native->Bitmap.Scanline(4)[7]);
    }
  }
}

TEST(HdpCodec, QualityBelowOneIsLossy) {
  THdpTestStart start;
  TIEBitmap photo;
  MakePhoto(photo, 64, 48);
  TIOParamsVals lossy;
  lossy.HDP_ImageQuality = 0.5;
  const auto small = HdpTestWrite(photo, lossy);
  const auto full = HdpTestWrite(photo, HdpTestLossless());
  ASSERT_FALSE(small.empty());
  EXPECT_LT(small.size(), full.size());
  auto r = HdpTestRead(small);
  ASSERT_FALSE(r->Aborted);
  // The two bounds together say that the picture is still close to the source, yet not identical
  // to it.
  EXPECT_GT(PSNR(photo, r->Bitmap), 25);
  EXPECT_LT(PSNR(photo, r->Bitmap), 99);
}

TEST(HdpCodec, WithoutTheCodecNothingIsReadOrWritten) {
  THdpTestStart start;
  TIEBitmap photo;
  MakePhoto(photo, 8, 8);
  // Must be written before the flag is cleared, since the writer refuses to work without the codec
  // as well.
  const auto file = HdpTestWrite(photo, HdpTestLossless());
  IEWICAvailable = false;
  TRead r;
  // The 2 x 2 bitmap is a marker: a width still at 2 after the read shows that the failure left
  // the caller's image alone.
  r.Bitmap.Allocate(2, 2, ie24RGB);
  TMemoryStream s;
  Load(s, file);
  TTestProgress pr;
  HdPhotoReadImage(&s, &r.Bitmap, r.Params, pr.Rec, false);
  EXPECT_TRUE(pr.Aborted());
  EXPECT_EQ(r.Bitmap.Width(), 2);
  bool aborted = false;
  EXPECT_TRUE(HdpTestWrite(photo, HdpTestLossless(), &aborted).empty());
  EXPECT_TRUE(aborted);
  // IEWICAvailable is shared by the whole process, so it is set up again for whatever runs next.
  IEWICInit();
  EXPECT_TRUE(IEWICAvailable);
}

TEST(HdpCodec, DamagedFilesAbortCleanly) {
  THdpTestStart start;
  TIEBitmap photo;
  MakePhoto(photo, 32, 32);
  const auto good = HdpTestWrite(photo, HdpTestLossless());
  std::vector<std::vector<uint8_t>> bad = {{'I', 'I', 0xBC, 1}, std::vector<uint8_t>(good.begin(), good.begin() + 40),
                                           std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)};
  std::vector<uint8_t> noisy(good);
  // XOR with a nonzero value changes each byte it touches: 30, 39, 48 and so on, leaving the first
  // 30 bytes intact.
  for (size_t i = 30; i < noisy.size(); i += 9) noisy[i] ^= 0x3C;
  bad.push_back(noisy);
  for (size_t i = 0; i < bad.size(); ++i) {
    TRead r;
    r.Bitmap.Allocate(3, 3, ie24RGB);
    TMemoryStream s;
    Load(s, bad[i]);
    TTestProgress pr;
    HdPhotoReadImage(&s, &r.Bitmap, r.Params, pr.Rec, false);
    // Only the first two inputs are certain to fail. The half file and the noisy one may still
    // decode to something; for them the rule is just that an abort keeps the 3 x 3 bitmap.
    if (i < 2) {
      EXPECT_TRUE(pr.Aborted()) << i;
    }
    if (pr.Aborted()) {
      EXPECT_EQ(r.Bitmap.Width(), 3) << i;
    }
  }
}

TEST(HdpCodec, FrontEndLoadsAndSavesByExtension) {
  THdpTestStart start;
  IEInitFileFormats();
  TIEBitmap photo;
  MakePhoto(photo, 25, 15);
  const std::string name = HdpTestPath("fe.wdp");
  TIEBitmap target;
  // The front end works on target, while photo stays apart as the reference for the final
  // comparison.
  target.Assign(&photo);
  TImageryIO io(nullptr);
  io.AttachBitmap(&target);
  io.Params->HDP_Lossless = true;
  io.SaveToFile(name);
  ASSERT_FALSE(io.Aborting.load());
  EXPECT_EQ(IEFindFileFormat(name, true), ioHDP);
  // Emptied so that the pixels compared below can only have come from the file.
  target.FreeImage();
  io.LoadFromFile(name);
  ASSERT_FALSE(io.Aborting.load());
  EXPECT_EQ(io.Params->FileType, ioHDP);
  EXPECT_EQ(PSNR(photo, target), 99);
  IEFreeFileFormats();
}

TEST(HdpCodec, DeepAndGreyFilesOfOursDecodeAlikeWithJxrDecApp) {
  THdpTestStart start;
  if (!HdpHaveTools()) GTEST_SKIP() << "JxrDecApp is not installed";
  struct Case { TIEPixelFormat format; int r, g, b; } cases[] = {{ieRGB48, 0xE0, 0x80, 0x20}, {ie8g, 0x5A, 0x5A, 0x5A}};
  for (auto c : cases) {
    TIEBitmap src;
    src.Allocate(10, 6, c.format);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        if (c.format == ieRGB48) {
          uint16_t* p = reinterpret_cast<uint16_t*>(src.Scanline(y)) + 3 * x;
          // Each channel gets its own low byte, so exchanged channels or bytes are noticed: red is
          // 0xE011, green 0x8022, blue 0x2033.
          p[0] = static_cast<uint16_t>(c.r << 8 | 0x11), p[1] = static_cast<uint16_t>(c.g << 8 | 0x22);
          p[2] = static_cast<uint16_t>(c.b << 8 | 0x33);
        } else {
          src.Scanline(y)[x] = static_cast<uint8_t>(c.g);
        }
      }
    const std::string name = HdpTestPath("deep" + std::to_string(int(c.format)));
    WriteFileBytes(name + ".wdp", HdpTestWrite(src, HdpTestLossless()));
    ASSERT_TRUE(RunTool("JxrDecApp -i '" + name + ".wdp' -o '" + name + ".pnm' >/dev/null"));
    const auto out = ReadFileBytes(name + ".pnm");
    if (c.format == ieRGB48) {
      // The tool writes 16-bit samples in the machine's own (little-endian) order.
      const std::string head = "P6\n10 6\n65535\n";
      // Guarantees the three samples read below. One pixel is enough to check, as the whole
      // picture has a single colour.
      ASSERT_GT(out.size(), head.size() + 6);
      ASSERT_EQ(std::string(out.begin(), out.begin() + head.size()), head);
      EXPECT_EQ(Get16(out, head.size()), c.r << 8 | 0x11);
      EXPECT_EQ(Get16(out, head.size() + 2), c.g << 8 | 0x22);
      EXPECT_EQ(Get16(out, head.size() + 4), c.b << 8 | 0x33);
    } else {
      const TRgbImage ref = ParseNetpbm(out);
      ASSERT_EQ(ref.Width, 10);
      EXPECT_EQ(ref.At(4, 3).g, c.g);
    }
  }
}

TEST(HdpCodec, BlueGreenRedAlphaFilesKeepTheirAlpha) {
  // A 32-bit BGRA file made by JxrEncApp (-c 22) from a TIFF with alpha: the colours and the
  // alpha channel come back as JxrDecApp decodes them (into a TIFF with unassociated alpha).
  THdpTestStart start;
  if (!HdpHaveTools() || !HaveTool("convert")) GTEST_SKIP() << "jxrlib's tools or ImageMagick not installed";
  const std::string tif = HdpTestPath("bgra.tif"), jxr = HdpTestPath("bgra.jxr");
  // Alpha grows with the column as i/24, giving 0 at column 0 and 23/24 of 255, about 244, at
  // column 23; the limits at the end of the test leave room around these.
  ASSERT_TRUE(RunTool("convert -size 24x10 gradient:red-blue -alpha set -channel A -fx 'i/24' +channel -depth 8 '" +
                      tif + "'"));
  ASSERT_TRUE(RunTool("JxrEncApp -i '" + tif + "' -o '" + jxr + "' -c 22 -q 1 >/dev/null"));
  const std::string back = HdpTestPath("bgra_back.tif");
  ASSERT_TRUE(RunTool("JxrDecApp -i '" + jxr + "' -o '" + back + "' -c 22 >/dev/null"));
  TRead ref;
  {
    TMemoryStream s;
    Load(s, ReadFileBytes(back));
    TTestProgress p;
    int pages = 0;
    // The TIFF reader delivers alpha as a separate mask, whereas the HD Photo reader attaches it
    // to the bitmap, so colours and alpha are compared in two steps below.
    TiffReadImage(&ref.Bitmap, &s, pages, false, false, false, ref.Mask, false, p.Rec, ref.Params);
    ASSERT_FALSE(p.Aborted());
    ASSERT_NE(ref.Mask, nullptr);
  }
  for (bool native : {false, true}) {
    SCOPED_TRACE(native);
    auto r = HdpTestRead(ReadFileBytes(jxr), native);
    ASSERT_FALSE(r->Aborted);
    ASSERT_EQ(r->Bitmap.PixelFormat(), ie24RGB);
    ASSERT_EQ(r->Bitmap.Width(), 24);
    ASSERT_TRUE(r->Bitmap.HasAlphaChannel());
    EXPECT_TRUE(HdpSameBytes(r->Bitmap, ref.Bitmap));
    TIEBitmap* a = r->Bitmap.GetAlphaChannel();
    int diffs = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 24; ++x) diffs += a->Scanline(y)[x] != ref.Mask->GetScanline(y)[x];
    EXPECT_EQ(diffs, 0);
    EXPECT_LT(a->Scanline(0)[0], 16);  // the gradient starts transparent
    EXPECT_GT(a->Scanline(0)[23], 230);
  }
}

namespace {

// Taken while the program starts, before any test runs: whether jxrlib came with it.
const bool kJxrlibAtStart = LibraryMapped("/libjxrglue.so");

}  // namespace

// jxrlib is not loaded with the program, nor by the imaging library's start-up (which finds it
// and registers the format) and pictures of the common formats: the first HD Photo file (made
// here by a child process) loads it, and is read as before, to the pixel.
TEST(HdpCodecLibrary, ComesWithTheFirstHdPhotoFileOnly) {
  EXPECT_FALSE(kJxrlibAtStart);
  TIEBitmap photo;
  MakePhoto(photo, 24, 16);
  // Writing the file in this process would load the library and defeat the check that it is not
  // yet mapped.
  const std::vector<uint8_t> file = MadeApart("photo.wdp", [&photo] {
    IEWICInit();
    return HdpTestWrite(photo, HdpTestLossless());
  });
  ASSERT_FALSE(file.empty());
  TImagingStarted started;
  EXPECT_TRUE(IEWICAvailable);
  EXPECT_TRUE(ReadCommonPictures());
  // Start-up has found the codec by now, yet must not have mapped it. This needs a process in
  // which no HD Photo file has been coded before, as a library that stays mapped would fail it.
  EXPECT_FALSE(LibraryMapped("/libjxrglue.so"));
  // The file is read while this object is constructed, so the checks just before and after it pin
  // the loading of the library to this one step.
  TReadByContent read(file);
  EXPECT_TRUE(LibraryMapped("/libjxrglue.so"));
  ASSERT_FALSE(read.Io.Aborting.load());
  EXPECT_EQ(read.Io.Params->FileType, ioHDP);
  TIEBitmap& bitmap = read.Bitmap;
  EXPECT_EQ(PSNR(photo, bitmap), 99);  // lossless
}
