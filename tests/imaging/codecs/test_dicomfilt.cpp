// DICOM reader: files of our own making turned by dcmtk's tools into every transfer syntax read,
// windowing and stretch, MONOCHROME1, multi-frame files frame by frame, the tag list, the lossless
// JPEG decoder, and hostile files.
#include <gtest/gtest.h>

#include <algorithm>

#include "codectest.h"
#include "imaging/codecs/dicomfilt.h"
#include "imaging/core/iestreams.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/imageryio.h"

namespace {

// One element of a file built here (explicit VR little endian).
struct TDcmElement {
  // Both halves of the tag go out low byte first, group before element, so (0028,0010) becomes the
  // bytes 28 00 10 00. The tests that search or patch finished files rely on that byte order.
  uint16_t Group, Element;
  std::string VR;
  std::vector<uint8_t> Value;
};

std::vector<uint8_t> DcmText(const std::string& s, char pad = ' ') {
  std::vector<uint8_t> v(s.begin(), s.end());
  if (v.size() & 1) v.push_back(static_cast<uint8_t>(pad));
  return v;
}
std::vector<uint8_t> DcmU16(uint16_t x) { return {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8)}; }

// Explicit VR has two header forms. The four VRs tested here take two reserved zero bytes and a
// 32-bit length, 12 header bytes in all; the others take a 16-bit length and 8 header bytes. A VR
// put in the wrong form would shift every element after it, and a value in the short form must
// stay below 65536 bytes.
void DcmPutElement(std::vector<uint8_t>& out, const TDcmElement& e) {
  Put16(out, e.Group);
  Put16(out, e.Element);
  out.push_back(static_cast<uint8_t>(e.VR[0]));
  out.push_back(static_cast<uint8_t>(e.VR[1]));
  if (e.VR == "OB" || e.VR == "OW" || e.VR == "SQ" || e.VR == "UN") {
    Put16(out, 0);
    Put32(out, static_cast<uint32_t>(e.Value.size()));
  } else {
    Put16(out, static_cast<uint32_t>(e.Value.size()));
  }
  out.insert(out.end(), e.Value.begin(), e.Value.end());
}

// The picture of a test file: grey (1 sample, 8 or 16 bits) or RGB (3 samples of 8 bits).
struct TDcmPicture {
  // BitsStored is the part of BitsAllocated that carries the sample; DcmFile derives the high bit
  // from it as BitsStored - 1. Signed goes straight into the pixel representation element
  // (0028,0103): 1 means two's complement.
  int Width = 0, Height = 0, Samples = 1, BitsAllocated = 8, BitsStored = 8, Signed = 0, Frames = 1;
  // 0 keeps the three samples of a pixel together, 1 stores one whole plane after another. It is
  // written only when Samples is 3, and Pixels must already be in the matching order.
  int Planar = 0;
  std::string Photometric = "MONOCHROME2";
  // These are the texts of DS elements, so a test can write several values in one ("40\50") or an
  // odd number format. Width_ is the window width of (0028,1051), not the picture's Width.
  std::string Centre, Width_, Intercept, Slope;  // empty: not written
  std::string PixelVR;  // empty: OW above 8 bits, else OB
  std::vector<uint8_t> Pixels;  // native pixel data, little endian
};

// Builds a whole explicit little-endian file: preamble, "DICM", the file meta group, then the data
// set. Elements are pushed in ascending tag order, as the format demands, so a new one has to go
// in at its place. Width and height are not checked against Pixels, which lets a test declare a
// size its data do not have.
std::vector<uint8_t> DcmFile(const TDcmPicture& p) {
  const std::string sop = "1.2.840.10008.5.1.4.1.1.7", inst = "1.2.3.4.5.6.7";
  std::vector<TDcmElement> meta = {
      {0x0002, 0x0001, "OB", {0, 1}},
      {0x0002, 0x0002, "UI", DcmText(sop, '\0')},
      {0x0002, 0x0003, "UI", DcmText(inst, '\0')},
      {0x0002, 0x0010, "UI", DcmText("1.2.840.10008.1.2.1", '\0')},
      {0x0002, 0x0012, "UI", DcmText("1.2.3.4", '\0')},
  };
  // The meta elements are serialised into their own buffer first, because the group length element
  // that precedes them must hold their total size.
  std::vector<uint8_t> metaBytes;
  for (auto& e : meta) DcmPutElement(metaBytes, e);
  // 128 zero bytes and the four letters put the first element at offset 132, the number the tests
  // use to cut the preamble off or to leave it undamaged.
  std::vector<uint8_t> out(128, 0);
  out.insert(out.end(), {'D', 'I', 'C', 'M'});
  std::vector<uint8_t> len;
  // The group length counts the bytes that follow its own element, so the 12 bytes of (0002,0000)
  // itself are not included.
  Put32(len, static_cast<uint32_t>(metaBytes.size()));
  DcmPutElement(out, {0x0002, 0x0000, "UL", len});
  out.insert(out.end(), metaBytes.begin(), metaBytes.end());
  std::vector<TDcmElement> ds = {
      {0x0008, 0x0016, "UI", DcmText(sop, '\0')},
      {0x0008, 0x0018, "UI", DcmText(inst, '\0')},
      {0x0008, 0x0064, "CS", DcmText("WSD")},
      {0x0010, 0x0010, "PN", DcmText("Test^Patient")},
      {0x0010, 0x0020, "LO", DcmText("ID1")},
      {0x0020, 0x000D, "UI", DcmText("1.2.3.4.5.1", '\0')},
      {0x0020, 0x000E, "UI", DcmText("1.2.3.4.5.2", '\0')},
      {0x0028, 0x0002, "US", DcmU16(static_cast<uint16_t>(p.Samples))},
      {0x0028, 0x0004, "CS", DcmText(p.Photometric)},
  };
  if (p.Samples == 3) ds.push_back({0x0028, 0x0006, "US", DcmU16(static_cast<uint16_t>(p.Planar))});
  // A single-frame file carries no frame count, so the reader has to take the absence of this
  // element as one frame.
  if (p.Frames > 1) ds.push_back({0x0028, 0x0008, "IS", DcmText(std::to_string(p.Frames))});
  ds.push_back({0x0028, 0x0010, "US", DcmU16(static_cast<uint16_t>(p.Height))});
  ds.push_back({0x0028, 0x0011, "US", DcmU16(static_cast<uint16_t>(p.Width))});
  ds.push_back({0x0028, 0x0100, "US", DcmU16(static_cast<uint16_t>(p.BitsAllocated))});
  ds.push_back({0x0028, 0x0101, "US", DcmU16(static_cast<uint16_t>(p.BitsStored))});
  // High bit: the stored bits lie at the bottom of the allocated word, so 12 stored bits give 11.
  ds.push_back({0x0028, 0x0102, "US", DcmU16(static_cast<uint16_t>(p.BitsStored - 1))});
  ds.push_back({0x0028, 0x0103, "US", DcmU16(static_cast<uint16_t>(p.Signed))});
  if (!p.Centre.empty()) ds.push_back({0x0028, 0x1050, "DS", DcmText(p.Centre)});
  if (!p.Width_.empty()) ds.push_back({0x0028, 0x1051, "DS", DcmText(p.Width_)});
  if (!p.Intercept.empty()) ds.push_back({0x0028, 0x1052, "DS", DcmText(p.Intercept)});
  if (!p.Slope.empty()) ds.push_back({0x0028, 0x1053, "DS", DcmText(p.Slope)});
  // Pixel data has the highest tag used here and therefore comes last. One test depends on that
  // when it cuts the file off at this element.
  ds.push_back({0x7FE0, 0x0010, !p.PixelVR.empty() ? p.PixelVR : p.BitsAllocated > 8 ? "OW" : "OB", p.Pixels});
  for (auto& e : ds) DcmPutElement(out, e);
  return out;
}

// A 12-bit signed CT-like picture: values -1024..1000 in a pattern, per frame shifted.
TDcmPicture DcmCtPicture(int w, int h, int frames = 1) {
  TDcmPicture p;
  p.Width = w;
  p.Height = h;
  p.BitsAllocated = 16;
  p.BitsStored = 12;
  p.Signed = 1;
  p.Frames = frames;
  for (int f = 0; f < frames; ++f)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The modulus keeps the values between -1000 and 999, within the signed 12-bit range of
        // -2048 to 2047. At x = 1, y = 0 in frame 0 the value is -1000 + 97 = -903, and each later
        // frame moves the pattern on by 400.
        const int v = -1000 + (x * 97 + y * 31 + f * 400) % 2000;
        // Going through int16_t leaves the four unused high bits as copies of the sign: -1000 is
        // stored as 0xFC18. DcmExpectedWindow relies on this when it reads the whole word as a
        // signed number.
        Put16(p.Pixels, static_cast<uint16_t>(static_cast<int16_t>(v)));
      }
  return p;
}

// The pattern wraps at 256 and moves by 80 from frame to frame, so frames differ and a reader that
// returns the wrong one is caught.
TDcmPicture DcmGrey8(int w, int h, int frames = 1) {
  TDcmPicture p;
  p.Width = w;
  p.Height = h;
  p.Frames = frames;
  for (int f = 0; f < frames; ++f)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.Pixels.push_back(static_cast<uint8_t>(x * 9 + y * 5 + f * 80));
  // Each frame spans 0..255, so the stretch of compressed 8-bit data leaves it as it is.
  for (int f = 0; f < frames; ++f) {
    // The second pixel of each frame becomes 0 and the last but one 255; for frame 1 of a 10 x 6
    // picture these are the indexes 61 and 118. A frame needs at least two pixels, and with
    // exactly three both writes hit the same pixel, leaving just the 255.
    p.Pixels[static_cast<size_t>(f) * w * h + 1] = 0;
    p.Pixels[static_cast<size_t>(f + 1) * w * h - 2] = 255;
  }
  return p;
}

TDcmPicture DcmRgb8(int w, int h, int planar) {
  TDcmPicture p;
  p.Width = w;
  p.Height = h;
  p.Samples = 3;
  p.Planar = planar;
  p.Photometric = "RGB";
  p.Pixels.resize(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The top left pixel is 0, 0, 0 and the blue of the bottom right one is forced to 255, so
      // the samples span the full byte range. Red and green wrap at 256: x = 16 gives 320, stored
      // as 64.
      const uint8_t c[3] = {static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 30), static_cast<uint8_t>(x == w - 1 && y == h - 1 ? 255 : x * y)};
      for (int s = 0; s < 3; ++s) {
        const size_t i = static_cast<size_t>(y) * w + x;
        // With planes, sample s starts at s * w * h; interleaved, pixel i starts at i * 3. Both
        // orders describe the same picture, so the two readings can be compared directly.
        p.Pixels[planar ? s * static_cast<size_t>(w) * h + i : i * 3 + s] = c[s];
      }
    }
  return p;
}

struct TDcmRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params;
  bool Aborted = false;
};

// Goes straight to DicomReadImage, without the IO component or the format registry. The abort flag
// belongs to the local progress object and is copied out after the read, so callers check
// r.Aborted before they look at the bitmap. With preview set, only parameters and tags are
// expected.
void DcmReadBytes(const std::vector<uint8_t>& data, TDcmRead& r, int index = 0, bool preview = false) {
  TMemoryStream s;
  Load(s, data);
  TTestProgress p;
  r.Params.ImageIndex = index;
  DicomReadImage(&s, r.Params, &r.Bitmap, preview, p.Rec);
  r.Aborted = p.Aborted();
}

// Covers the three tools most tests share. Tests that also run dcmcjpls or dcm2pnm ask for those
// separately.
bool DcmHaveTools() { return HaveTool("dcmconv") && HaveTool("dcmcrle") && HaveTool("dcmcjpeg"); }

// Writes data to a file, runs the dcmtk command line (IN and OUT replaced) and reads the result.
std::vector<uint8_t> DcmConvert(const std::vector<uint8_t>& data, const std::string& tool, const std::string& name) {
  const std::string in = CodecTestDir() + "/" + name + "_in.dcm", out = CodecTestDir() + "/" + name + "_out.dcm";
  WriteFileBytes(in, data);
  // An output left by an earlier run must go first, or it could be taken for the result of this
  // one.
  std::remove(out.c_str());
  if (!RunTool(tool + " '" + in + "' '" + out + "'")) return {};
  return ReadFileBytes(out);
}

bool DcmSamePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  // Only the bytes that hold pixels are compared, because the padding at the end of a row may
  // differ: 17 pixels of 24 bits are 51 bytes. The rounding up covers formats of less than a byte
  // per pixel.
  const size_t n = static_cast<size_t>((a.Width() * a.BitCount() + 7) / 8);
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Scanline(y), b.Scanline(y), n) != 0) return false;
  return true;
}

// The 16-bit window and stretch computed here from the stored values, for comparison.
std::vector<uint16_t> DcmExpectedWindow(const TDcmPicture& p, double centre, double width, double intercept) {
  std::vector<double> w;
  for (size_t i = 0; i + 1 < p.Pixels.size() && w.size() < static_cast<size_t>(p.Width) * p.Height; i += 2) {
    const double v = static_cast<int16_t>(p.Pixels[i] | p.Pixels[i + 1] << 8) + intercept;
    const double c = centre - 0.5, s = width - 1;
    // The limits are truncated to whole numbers. Centre 40 and width 400 give c = 39.5 and s =
    // 399, hence lo = -160 and hi = 239; a value of 40 then becomes (0.5 / 399 + 0.5) * 65535,
    // about 32849.6.
    const double lo = std::trunc(c - s / 2), hi = std::trunc(c + s / 2);
    w.push_back(v <= lo ? 0 : v >= hi ? 65535 : ((v - c) / s + 0.5) * 65535);
  }
  std::vector<uint16_t> t;
  // The fraction is dropped here, before the minimum and maximum are taken, and again after the
  // stretch. The test compares exact values, so rounding instead, or merging the two steps, would
  // give other numbers.
  for (double x : w) t.push_back(static_cast<uint16_t>(std::trunc(x)));
  const int mn = *std::min_element(t.begin(), t.end()), mx = *std::max_element(t.begin(), t.end());
  for (auto& x : t) x = static_cast<uint16_t>(std::trunc((x - mn) * (65535.0 / (mx - mn))));
  return t;
}

}  // namespace

TEST(DicomReader, CtWindowUsesTheFirstCentreAndStretches) {
  TDcmPicture p = DcmCtPicture(24, 16);
  p.Intercept = "-24";
  p.Width_ = "400";
  // A centre with two values must use the first, and "40,0" with a comma must still count as 40.
  // The case "50" makes sure that the second value of the first case would have given a different
  // centre.
  struct Case { std::string centre; double used; } cases[] = {{"40\\50", 40}, {"40", 40}, {"50", 50}, {"40,0", 40}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.centre);
    p.Centre = c.centre;
    TDcmRead r;
    DcmReadBytes(DcmFile(p), r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie16g);
    // The parameters report the 12 bits stored, not the 16 allocated.
    EXPECT_EQ(r.Params.BitsPerSample, 12);
    const std::vector<uint16_t> want = DcmExpectedWindow(p, c.used, 400, -24);
    int mn = 65535, mx = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) {
        const uint16_t v = reinterpret_cast<uint16_t*>(r.Bitmap.Scanline(y))[x];
        ASSERT_EQ(v, want[static_cast<size_t>(y) * 24 + x]) << x << "," << y;
        mn = std::min<int>(mn, v);
        mx = std::max<int>(mx, v);
      }
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 65535);
  }
}

// Two divisions are at stake: by width - 1 in the window and by maximum - minimum in the stretch.
// By the formula in DcmExpectedWindow, centre 100 and width 1 put both limits at 99, so every
// value is settled by a comparison and the quotient is never needed.
TEST(DicomReader, DegenerateWindowsAndFlatImagesNeverDivideByZero) {
  // Width 0 and 1 (threshold windows), and pictures whose samples all come out equal.
  struct Case { std::string centre, width; bool flat; } cases[] = {
      {"100", "0", false}, {"100", "1", false}, {"100", "1", true}, {"", "", true}, {"5", "-1", true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.centre + "/" + c.width);
    TDcmPicture p = DcmCtPicture(8, 4);
    // The fill works on bytes, so each 16-bit sample becomes 0x0707, which is 1799.
    if (c.flat) std::fill(p.Pixels.begin(), p.Pixels.end(), 7);
    p.Centre = c.centre;
    p.Width_ = c.width;
    TDcmRead r;
    DcmReadBytes(DcmFile(p), r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.Width(), 8);
    if (!c.flat) {
      // A threshold: every sample is 0 or 65535.
      for (int x = 0; x < 8; ++x) {
        const uint16_t v = reinterpret_cast<uint16_t*>(r.Bitmap.Scanline(1))[x];
        EXPECT_TRUE(v == 0 || v == 65535) << v;
      }
    } else {
      // The value itself is left open; what matters is that a flat picture stays flat.
      const uint16_t first = reinterpret_cast<uint16_t*>(r.Bitmap.Scanline(0))[0];
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(reinterpret_cast<uint16_t*>(r.Bitmap.Scanline(y))[x], first);
    }
  }
}

// The native file is read once as the reference, and every conversion of it must give exactly the
// same bitmap. That holds because the listed syntaxes are all lossless: implicit and big-endian,
// RLE, and lossless JPEG with several predictors (+sv picks the predictor).
TEST(DicomReader, EveryTransferSyntaxReadsTheSameImage) {
  if (!DcmHaveTools()) GTEST_SKIP() << "dcmtk is not installed";
  struct Source { const char* name; TDcmPicture pic; } sources[] = {
      {"ct16", DcmCtPicture(21, 13)}, {"grey8", DcmGrey8(19, 11)}, {"rgb8", DcmRgb8(17, 9, 0)}};
  sources[0].pic.Centre = "40";
  sources[0].pic.Width_ = "400";
  const char* tools[] = {"dcmconv +ti", "dcmconv +tb", "dcmcrle", "dcmcjpeg +e1", "dcmcjpeg +el +sv 1",
                         "dcmcjpeg +el +sv 4", "dcmcjpeg +el +sv 5", "dcmcjpeg +el +sv 6", "dcmcjpeg +el +sv 7"};
  for (auto& s : sources) {
    const std::vector<uint8_t> native = DcmFile(s.pic);
    TDcmRead ref;
    DcmReadBytes(native, ref);
    ASSERT_FALSE(ref.Aborted) << s.name;
    ASSERT_FALSE(ref.Bitmap.IsEmpty()) << s.name;
    for (const char* tool : tools) {
      SCOPED_TRACE(std::string(s.name) + " " + tool);
      const std::vector<uint8_t> conv = DcmConvert(native, tool, s.name);
      ASSERT_FALSE(conv.empty());
      TDcmRead r;
      DcmReadBytes(conv, r);
      ASSERT_FALSE(r.Aborted);
      EXPECT_TRUE(DcmSamePixels(ref.Bitmap, r.Bitmap));
    }
  }
  // Compressed 8-bit grey is stretched to the full range; native 8-bit data are not.
  TDcmPicture narrow = DcmGrey8(8, 4);
  // This moves the values into 10..88, including the 0 and 255 that DcmGrey8 planted. If the
  // reader then returns exactly 0 and 255 as the extremes, it must have stretched them.
  for (auto& v : narrow.Pixels) v = static_cast<uint8_t>(10 + v % 100);
  const std::vector<uint8_t> rle = DcmConvert(DcmFile(narrow), "dcmcrle", "narrow");
  for (const auto* data : {&rle}) {
    TDcmRead r;
    DcmReadBytes(*data, r);
    ASSERT_FALSE(r.Aborted);
    int mn = 255, mx = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        mn = std::min<int>(mn, r.Bitmap.Scanline(y)[x]);
        mx = std::max<int>(mx, r.Bitmap.Scanline(y)[x]);
      }
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 255);
  }
  // Baseline JPEG is lossy: close to the native picture.
  TDcmPicture g = DcmGrey8(32, 24);
  const std::vector<uint8_t> base = DcmConvert(DcmFile(g), "dcmcjpeg +eb +q 95", "base");
  ASSERT_FALSE(base.empty());
  TDcmRead ref, r;
  DcmReadBytes(DcmFile(g), ref);
  DcmReadBytes(base, r);
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap.Width(), 32);
  // Both bitmaps are brought to one pixel format before PSNR compares them, whatever format the
  // JPEG decoder delivered.
  ref.Bitmap.SetPixelFormat(ie24RGB);
  r.Bitmap.SetPixelFormat(ie24RGB);
  EXPECT_GT(PSNR(ref.Bitmap, r.Bitmap), 30);
}

TEST(DicomReader, BigEndianEightBitSamplesStoredAsWordsAreSwappedBack) {
  // 8-bit pictures whose pixel data are 16-bit words (VR OW): a big-endian file stores each
  // pair of samples swapped, and the reader swaps them back.
  if (!DcmHaveTools()) GTEST_SKIP() << "dcmtk is not installed";
  struct Source { const char* name; TDcmPicture pic; } sources[] = {
      {"rgb8_ow", DcmRgb8(17, 9, 0)}, {"rgb8_planar_ow", DcmRgb8(16, 9, 1)}, {"grey8_ow", DcmGrey8(18, 11)}};
  for (auto& s : sources) {
    SCOPED_TRACE(s.name);
    // The VR decides how a big-endian file stores these bytes: OB data have no byte order, while
    // OW data are swapped in pairs. With the default OB for 8-bit pictures this test would not
    // reach the swap.
    s.pic.PixelVR = "OW";
    const std::vector<uint8_t> native = DcmFile(s.pic);
    TDcmRead ref;
    DcmReadBytes(native, ref);
    ASSERT_FALSE(ref.Aborted);
    const std::vector<uint8_t> big = DcmConvert(native, "dcmconv +tb", s.name);
    ASSERT_FALSE(big.empty());
    TDcmRead r;
    DcmReadBytes(big, r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_TRUE(DcmSamePixels(ref.Bitmap, r.Bitmap));
    // and dcmtk's own reading of the big-endian file agrees
    const std::string back = CodecTestDir() + "/" + s.name + "_back.dcm";
    // Uses the _out.dcm file that DcmConvert left behind, so the name has to match the one passed
    // to it above.
    ASSERT_TRUE(RunTool("dcmconv +te '" + CodecTestDir() + "/" + s.name + "_out.dcm' '" + back + "'"));
    TDcmRead again;
    DcmReadBytes(ReadFileBytes(back), again);
    EXPECT_TRUE(DcmSamePixels(ref.Bitmap, again.Bitmap));
  }
}

// An implicit file stores no VRs, so the reader has to supply them from its dictionary; the
// explicit file brings its own. Rows, columns and bits allocated must come out as US with the same
// bytes either way.
TEST(DicomReader, ImplicitAndExplicitGiveTheSameTagList) {
  if (!DcmHaveTools()) GTEST_SKIP() << "dcmtk is not installed";
  TDcmPicture p = DcmGrey8(4, 3);
  const std::vector<uint8_t> expl = DcmFile(p);
  const std::vector<uint8_t> impl = DcmConvert(expl, "dcmconv +ti", "implicit");
  TDcmRead a, b;
  DcmReadBytes(expl, a, 0, true);
  DcmReadBytes(impl, b, 0, true);
  ASSERT_FALSE(a.Aborted);
  ASSERT_FALSE(b.Aborted);
  EXPECT_TRUE(a.Bitmap.IsEmpty());  // preview: parameters and tags only
  EXPECT_EQ(a.Params.Width, 4);
  EXPECT_EQ(b.Params.Height, 3);
  const TIEDICOMTags* ta = a.Params.DICOM_Tags;
  const TIEDICOMTags* tb = b.Params.DICOM_Tags;
  for (uint16_t e : {0x0010, 0x0011, 0x0100}) {
    const int ia = ta->IndexOf(0x0028, e), ib = tb->IndexOf(0x0028, e);
    ASSERT_GE(ia, 0);
    ASSERT_GE(ib, 0);
    EXPECT_EQ(ta->GetTag(ia).VR, "US");
    EXPECT_EQ(tb->GetTag(ib).VR, "US");
    EXPECT_EQ(ta->GetTag(ia).Data, tb->GetTag(ib).Data);
  }
  const int name = tb->IndexOf(0x0010, 0x0010);
  ASSERT_GE(name, 0);
  const std::vector<uint8_t>& d = tb->GetTag(name).Data;
  // The name has an even number of characters, so no padding gets into this comparison.
  EXPECT_EQ(std::string(d.begin(), d.end()), "Test^Patient");
  EXPECT_GE(ta->IndexOf(0x7FE0, 0x0010), 0);
}

TEST(DicomReader, MultiFrameFilesFrameByFrame) {
  if (!DcmHaveTools()) GTEST_SKIP() << "dcmtk is not installed";
  const TDcmPicture p = DcmGrey8(10, 6, 3);
  const std::vector<uint8_t> native = DcmFile(p);
  // The frames as single pictures, for comparison.
  std::vector<TIEBitmap> frames(3);
  for (int f = 0; f < 3; ++f) {
    TDcmPicture one = DcmGrey8(10, 6);
    // A frame is 10 x 6 = 60 bytes. The copy replaces everything DcmGrey8 put into the single
    // picture, including its 0 and 255, with those of frame f.
    std::copy(p.Pixels.begin() + f * 60, p.Pixels.begin() + (f + 1) * 60, one.Pixels.begin());
    TDcmRead r;
    DcmReadBytes(DcmFile(one), r);
    frames[static_cast<size_t>(f)].Assign(&r.Bitmap);
  }
  // The options +ot and -ot write the file with and without an offset table. Without one, the
  // reader has to find the frames from the fragments themselves.
  struct Case { const char* tool; bool native; } cases[] = {
      {nullptr, true}, {"dcmcrle +ot", false}, {"dcmcrle -ot", false}, {"dcmcjpeg +e1 +ot", false},
      {"dcmcjpeg +e1 -ot", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.tool != nullptr ? c.tool : "native");
    const std::vector<uint8_t> data = c.tool != nullptr ? DcmConvert(native, c.tool, "multi") : native;
    ASSERT_FALSE(data.empty());
    TMemoryStream s;
    Load(s, data);
    s.SetPosition(0);
    EXPECT_EQ(DicomFrameCount(&s), 3);
    // Counting the frames must leave the stream where it was, so that a read can follow on the
    // same stream.
    EXPECT_EQ(s.Position(), 0);
    // Index 9 lies past the end. For the compressed files it must give the last frame, index 2,
    // and not an error.
    for (int index : {0, 1, 2, 9}) {
      TDcmRead r;
      DcmReadBytes(data, r, index);
      ASSERT_FALSE(r.Aborted) << index;
      EXPECT_EQ(r.Params.ImageCount, 3);
      // Native data always give the first frame; others the frame asked for, the last at most.
      const int want = c.native ? 0 : std::min(index, 2);
      EXPECT_TRUE(DcmSamePixels(r.Bitmap, frames[static_cast<size_t>(want)])) << index;
    }
  }
}

TEST(DicomReader, PhotometricAndPlanarVariants) {
  TDcmRead interleaved, planar;
  DcmReadBytes(DcmFile(DcmRgb8(7, 5, 0)), interleaved);
  DcmReadBytes(DcmFile(DcmRgb8(7, 5, 1)), planar);
  ASSERT_EQ(interleaved.Bitmap.PixelFormat(), ie24RGB);
  // At x = 3, y = 2 the pattern gives red 3 * 20 = 60, green 2 * 30 = 60 and blue 3 * 2 = 6.
  EXPECT_TRUE(interleaved.Bitmap.GetPixelRGB(3, 2) == PixRGB(60, 60, 6));
  EXPECT_TRUE(DcmSamePixels(interleaved.Bitmap, planar.Bitmap));

  TDcmPicture m1 = DcmGrey8(6, 2);
  TDcmRead normal, inverted;
  DcmReadBytes(DcmFile(m1), normal);
  // The trailing space is the padding a file would carry, since the bare word has 11 letters; the
  // reader must recognise the name in spite of it.
  m1.Photometric = "MONOCHROME1 ";
  DcmReadBytes(DcmFile(m1), inverted);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(inverted.Bitmap.Scanline(1)[x], 255 - normal.Bitmap.Scanline(1)[x]);

  // Fewer bits stored than a byte: shifted to the top of the byte.
  TDcmPicture six = DcmGrey8(4, 1);
  // Six stored bits leave two free, so samples are shifted left by 2: 63 becomes 252 and 1 becomes
  // 4.
  six.BitsStored = 6;
  six.Pixels = {0, 1, 32, 63};
  TDcmRead r;
  DcmReadBytes(DcmFile(six), r);
  EXPECT_EQ(r.Bitmap.Scanline(0)[3], 252);
  EXPECT_EQ(r.Bitmap.Scanline(0)[1], 4);
}

TEST(DicomReader, DetectionAndFilesWithoutPreamble) {
  const std::vector<uint8_t> file = DcmFile(DcmGrey8(5, 4));
  TMemoryStream s;
  Load(s, file);
  EXPECT_TRUE(DicomDetect(&s));
  EXPECT_EQ(s.Position(), 0);
  // The same elements from offset 0, without preamble and "DICM".
  const std::vector<uint8_t> bare(file.begin() + 132, file.end());
  Load(s, bare);
  EXPECT_FALSE(DicomDetect(&s));
  TDcmRead r;
  DcmReadBytes(bare, r);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Bitmap.Width(), 5);
  // Column 2 of row 3 is pixel 17, which neither of the two planted extremes (pixels 1 and 18)
  // touches, so the plain pattern value 33 is expected.
  EXPECT_EQ(r.Bitmap.Scanline(3)[2], 2 * 9 + 3 * 5);
}

// Samples the lookup at its edges: ordinary elements, a group length, the pixel data, an item tag,
// which has no VR in the format, and a private group (odd group number) that must get an answer
// too.
TEST(DicomReader, DictionaryRows) {
  struct Case { uint16_t g, e; const char* vr; } cases[] = {{0x0002, 0x0010, "UI"}, {0x0028, 0x0010, "US"},
                                                           {0x0028, 0x1050, "DS"}, {0x7FE0, 0x0000, "UL"},
                                                           {0x7FE0, 0x0010, "xs"}, {0xFFFE, 0xE000, "!!"},
                                                           {0x0009, 0x0010, "xs"}};
  for (auto& c : cases) EXPECT_STREQ(IEDicomLookupVR(c.g, c.e), c.vr) << std::hex << c.g << "," << c.e;
  int n = 0;
  const TIEDicomDictEntry* d = IEDicomDictionary(n);
  for (int i = 1; i < n; ++i) {
    // Group and element are joined into one 32-bit key. Strictly ascending keys mean that the
    // table is sorted and holds no tag twice.
    EXPECT_LT(static_cast<uint32_t>(d[i - 1].Group) << 16 | d[i - 1].Element,
              static_cast<uint32_t>(d[i].Group) << 16 | d[i].Element);
  }
}

TEST(DicomReader, HostileFilesFailCleanly) {
  // Nested undefined-length sequences far beyond any real file.
  std::vector<uint8_t> nested = DcmFile(DcmGrey8(2, 2));
  // Keeps just the preamble and "DICM"; the elements that follow are written by hand.
  std::vector<uint8_t> deep(nested.begin(), nested.begin() + 132);
  // Each round opens a sequence and an item inside it, both of undefined length and neither ever
  // closed, so every round lies inside the one before. At 20 bytes a round, a file of about 100 KB
  // asks for 5000 levels.
  for (int i = 0; i < 5000; ++i) {
    Put16(deep, 0x0008);
    Put16(deep, 0x1115);
    deep.insert(deep.end(), {'S', 'Q', 0, 0});
    Put32(deep, 0xFFFFFFFF);
    Put16(deep, 0xFFFE);
    Put16(deep, 0xE000);
    Put32(deep, 0xFFFFFFFF);
  }
  TDcmRead r;
  DcmReadBytes(deep, r);
  EXPECT_TRUE(r.Aborted);

  // Rows and columns far beyond the data: nothing allocated, the read fails.
  TDcmPicture big = DcmGrey8(2, 2);
  // Both numbers fit their 16-bit elements, but the product, 3,600,000,000, exceeds a signed
  // 32-bit integer, while the file holds 4 bytes of pixels.
  big.Width = 60000;
  big.Height = 60000;
  TDcmRead b;
  DcmReadBytes(DcmFile(big), b);
  EXPECT_TRUE(b.Aborted);
  EXPECT_TRUE(b.Bitmap.IsEmpty());

  // Every prefix of an RLE and a lossless file, and damaged copies: a clean result or the abort
  // flag, under the sanitizers.
  std::vector<std::vector<uint8_t>> files = {DcmFile(DcmCtPicture(6, 5))};
  if (DcmHaveTools()) {
    files.push_back(DcmConvert(files[0], "dcmcrle", "hostile"));
    files.push_back(DcmConvert(files[0], "dcmcjpeg +e1", "hostile"));
  }
  for (const auto& f : files) {
    // Starts at n = 0, so an empty stream is among the prefixes. There is nothing to expect here
    // beyond a normal return, as a cut file may fail or still give a picture.
    for (size_t n = 0; n < f.size(); n += 7) {
      TDcmRead t;
      DcmReadBytes(std::vector<uint8_t>(f.begin(), f.begin() + static_cast<long>(n)), t, 0);
    }
    // Damage starts behind the preamble and "DICM", so each copy gets as far as the element
    // parser. The read asks for frame 1 of a single-frame file, which takes it through the index
    // limit as well.
    for (size_t at = 132; at < f.size(); at += 3) {
      for (uint8_t v : {0x00, 0x80, 0xFF}) {
        std::vector<uint8_t> bad = f;
        bad[at] = v;
        TDcmRead t;
        DcmReadBytes(bad, t, 1);
      }
    }
  }
}

TEST(DicomReader, LosslessDecoderRefusesBrokenStreams) {
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> words;
  int w, h, c, p;
  // Only 0xFF bytes, with no start-of-image marker.
  const std::vector<uint8_t> tooShort(20, 0xFF);
  EXPECT_FALSE(LosslessJpegDecode(tooShort.data(), 20, bytes, words, w, h, c, p));
  // A valid start: the image marker, then a lossless frame header (FF C3) of length 11 for 8-bit
  // samples, 4 rows, 4 columns and one component. Only zeros follow, so no scan ever begins and
  // the decoder must give up at the end of the data.
  std::vector<uint8_t> noSos = {0xFF, 0xD8, 0xFF, 0xC3, 0, 11, 8, 0, 4, 0, 4, 1, 1, 0x11, 0};
  noSos.resize(40, 0);
  EXPECT_FALSE(LosslessJpegDecode(noSos.data(), 40, bytes, words, w, h, c, p));
}

TEST(DicomReader, FrontEndLoadsByExtensionAndContent) {
  // LoadFromFile and IEFindStreamFormat choose among the registered formats, so registration comes
  // before them and is undone at the end.
  IEInitFileFormats();
  const std::string f = CodecTestDir() + "/front.dcm";
  WriteFileBytes(f, DcmFile(DcmGrey8(6, 5)));
  TImageryIO io{nullptr};
  TIEBitmap target;
  io.AttachBitmap(&target);
  io.LoadFromFile(f);
  ASSERT_FALSE(io.Aborting.load());
  EXPECT_EQ(io.Params->FileType, ioDICOM);
  ASSERT_EQ(target.Width(), 6);
  EXPECT_GE(io.Params->DICOM_Tags->IndexOf(0x0028, 0x0010), 0);
  TIEWideFileStream fs(f, fmOpenRead);
  // The stream is handed over without its file name, so the format must be found from the content,
  // whereas the load above could go by the extension.
  EXPECT_EQ(IEFindStreamFormat(&fs), ioDICOM);
  IEFreeFileFormats();
}

namespace {

// RGB of 16 or 32 bits per sample, pixel-interleaved little-endian words.
TDcmPicture DcmRgbWide(int w, int h, int bits) {
  TDcmPicture p;
  p.Width = w;
  p.Height = h;
  p.Samples = 3;
  p.Photometric = "RGB";
  p.BitsAllocated = p.BitsStored = bits;
  for (int i = 0; i < w * h * 3; ++i) {
    // The unsigned multiplication wraps and scatters the values over all 32 bits; the inner loop
    // then writes the low 2 or 4 bytes of each, lowest first.
    const uint32_t v = static_cast<uint32_t>(i * 2654435761u);
    for (int b = 0; b < bits / 8; ++b) p.Pixels.push_back(static_cast<uint8_t>(v >> (8 * b)));
  }
  return p;
}

// A dose grid: one 32-bit sample per pixel.
TDcmPicture DcmDose32(int w, int h) {
  TDcmPicture p;
  p.Width = w;
  p.Height = h;
  p.BitsAllocated = p.BitsStored = 32;
  // From the third pixel on (80000) the values no longer fit 16 bits, so these samples really need
  // their 32.
  for (int i = 0; i < w * h; ++i) Put32(p.Pixels, static_cast<uint32_t>(i * 40000));
  return p;
}

// A 12-bit grey picture of unsigned samples, as extended JPEG takes it.
TDcmPicture DcmGrey12(int w, int h) {
  TDcmPicture p;
  p.Width = w;
  p.Height = h;
  p.BitsAllocated = 16;
  p.BitsStored = 12;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Put16(p.Pixels, static_cast<uint16_t>((x * 211 + y * 97) % 4096));
  return p;
}

// Reads the PGM or PPM that dcm2pnm writes (maximum 255) into rows of grey or red-green-blue bytes.
bool DcmReadPnm(const std::string& File, int& W, int& H, int& Channels, std::vector<uint8_t>& Pixels) {
  const std::vector<uint8_t> d = ReadFileBytes(File);
  std::string head(d.begin(), d.begin() + static_cast<long>(std::min<size_t>(d.size(), 64)));
  int max = 0, used = 0;
  char kind = 0;
  // The %n stores how many characters the header took and is not counted in the result, hence 4.
  // For "P5", "19 11" and "255" on separate lines, used is 12; one whitespace byte follows, so the
  // samples start at offset 13.
  if (std::sscanf(head.c_str(), "P%c %d %d %d%n", &kind, &W, &H, &max, &used) != 4 || max != 255) return false;
  Channels = kind == '5' ? 1 : kind == '6' ? 3 : 0;
  const size_t n = static_cast<size_t>(W) * H * Channels;
  // Checks the kind and the length before anything is copied. On failure the width and height may
  // already have been overwritten, so the caller must not use them.
  if (Channels == 0 || d.size() < used + 1 + n) return false;
  Pixels.assign(d.begin() + used + 1, d.begin() + static_cast<long>(used + 1 + n));
  return true;
}

}  // namespace

// A load that yields no picture is a failure that names its cause: pixels in a layout or transfer
// syntax not decoded here, or no pixel data at all. Reading the parameters alone still works.
TEST(DicomReader, LoadsWithoutAPictureFailWithTheirReason) {
  if (!DcmHaveTools() || !HaveTool("dcmcjpls")) GTEST_SKIP() << "dcmtk is not installed";
  // An element whose VR is not two capital letters: its VR and length bytes read as a 4-byte
  // length (786,688) that runs into the pixel data, and the walk never meets the pixel data element.
  TDcmPicture big = DcmGrey8(1000, 800);
  // With zeros throughout, the place where the walk lands cannot look like another pixel data
  // element.
  std::fill(big.Pixels.begin(), big.Pixels.end(), 0);
  std::vector<uint8_t> badVr = DcmFile(big);
  {
    const uint8_t name[] = {0x10, 0x00, 0x10, 0x00, 'P', 'N'};
    auto at = std::search(badVr.begin(), badVr.end(), std::begin(name), std::end(name));
    ASSERT_NE(at, badVr.end());
    // The four bytes after the tag are now 00 01 0C 00, where 0C is the low length byte of the
    // 12-character name. Read as one little-endian number they give 0x000C0100, which is 786,688
    // and less than the 800,000 pixel bytes.
    at[4] = 0x00;
    at[5] = 0x01;
  }
  std::vector<uint8_t> noPixels = DcmFile(DcmGrey8(4, 3));
  {
    const uint8_t pixels[] = {0xE0, 0x7F, 0x10, 0x00};
    // Cuts from the pixel data tag to the end of the file, leaving a complete data set without
    // that element.
    noPixels.erase(std::search(noPixels.begin(), noPixels.end(), std::begin(pixels), std::end(pixels)), noPixels.end());
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    std::string why;
  } cases[] = {
      {"12-bit extended JPEG", DcmConvert(DcmFile(DcmGrey12(16, 8)), "dcmcjpeg +ee", "ext12"),
       "DICOM: JPEG frames of 12-bit samples are not supported"},
      {"16-bit RGB RLE", DcmConvert(DcmFile(DcmRgbWide(6, 4, 16)), "dcmcrle", "rgb16"),
       "DICOM: RLE pixels of 3 samples of 16 bits are not supported"},
      {"32-bit RGB RLE", DcmConvert(DcmFile(DcmRgbWide(6, 4, 32)), "dcmcrle", "rgb32"),
       "DICOM: RLE pixels of 3 samples of 32 bits are not supported"},
      {"32-bit dose", DcmFile(DcmDose32(5, 4)), "DICOM: native pixels of 1 sample of 32 bits are not supported"},
      {"JPEG-LS", DcmConvert(DcmFile(DcmGrey8(8, 6)), "dcmcjpls", "jpls"),
       "DICOM: compressed pixel data of the transfer syntax 1.2.840.10008.1.2.4.80 (JPEG-LS lossless) are not "
       "supported"},
      {"bad VR", badVr, "DICOM: the file has no pixel data"},
      {"no pixel data", noPixels, "DICOM: the file has no pixel data"},
  };
  IEInitFileFormats();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.data.empty());
    TDcmRead r;
    DcmReadBytes(c.data, r);
    EXPECT_TRUE(r.Aborted);
    EXPECT_TRUE(r.Bitmap.IsEmpty());
    // The text belongs to the latest read, and a read that succeeds empties it. It therefore has
    // to be checked before the IO component or the preview below reads again.
    EXPECT_EQ(DicomLastErrorText(), c.why);
    // Through the IO component: the load is an error, not an empty image.
    const std::string f = CodecTestDir() + "/nopicture.dcm";
    WriteFileBytes(f, c.data);
    TImageryIO io{nullptr};
    TIEBitmap target;
    io.AttachBitmap(&target);
    io.LoadFromFileDICOM(f);
    EXPECT_TRUE(io.Aborting.load());
    // Parameters alone are read without complaint.
    TDcmRead pre;
    DcmReadBytes(c.data, pre, 0, true);
    EXPECT_FALSE(pre.Aborted);
    EXPECT_EQ(DicomLastErrorText(), "");
  }
  IEFreeFileFormats();
  // A good read leaves no reason behind.
  TDcmRead good;
  DcmReadBytes(DcmFile(DcmGrey8(4, 3)), good);
  EXPECT_FALSE(good.Aborted);
  EXPECT_EQ(DicomLastErrorText(), "");
}

// The deflated transfer syntax: everything after the file meta group is deflated; it reads as its
// native twin does, and as dcmtk's own dcm2pnm renders it.
TEST(DicomReader, DeflatedFilesReadLikeTheirNativeTwins) {
  if (!DcmHaveTools() || !HaveTool("dcm2pnm")) GTEST_SKIP() << "dcmtk is not installed";
  struct Source { const char* name; TDcmPicture pic; bool pnm; } sources[] = {
      {"ct16", DcmCtPicture(21, 13), false}, {"grey8", DcmGrey8(19, 11), true}, {"rgb8", DcmRgb8(17, 9, 0), true},
      {"rgb8_planar", DcmRgb8(16, 9, 1), true}};
  sources[0].pic.Centre = "40";
  sources[0].pic.Width_ = "400";
  for (auto& s : sources) {
    SCOPED_TRACE(s.name);
    const std::vector<uint8_t> native = DcmFile(s.pic);
    const std::vector<uint8_t> deflated = DcmConvert(native, "dcmconv +td", s.name);
    ASSERT_FALSE(deflated.empty());
    const std::string uid = "1.2.840.10008.1.2.1.99";
    // The meta group is not deflated, so the transfer syntax can be found as plain text. This
    // proves that the tool really deflated the file and the comparison is not native against
    // native.
    ASSERT_NE(std::search(deflated.begin(), deflated.end(), uid.begin(), uid.end()), deflated.end());
    TDcmRead ref, r;
    DcmReadBytes(native, ref);
    DcmReadBytes(deflated, r);
    ASSERT_FALSE(ref.Aborted);
    ASSERT_FALSE(r.Aborted) << DicomLastErrorText();
    EXPECT_TRUE(DcmSamePixels(ref.Bitmap, r.Bitmap));
    EXPECT_EQ(r.Params.Width, s.pic.Width);
    const TIEDICOMTags* tags = r.Params.DICOM_Tags;
    const int name = tags->IndexOf(0x0010, 0x0010);
    ASSERT_GE(name, 0);
    EXPECT_EQ(std::string(tags->GetTag(name).Data.begin(), tags->GetTag(name).Data.end()), "Test^Patient");
    // The CT picture stops here: it is read into a 16-bit bitmap, and DcmReadPnm takes 8-bit
    // samples only.
    if (!s.pnm) continue;
    // dcmtk's rendering of the deflated file, pixel for pixel.
    const std::string pnm = CodecTestDir() + "/" + s.name + ".pnm";
    ASSERT_TRUE(RunTool("dcm2pnm '" + CodecTestDir() + "/" + s.name + "_out.dcm' '" + pnm + "'"));
    int w = 0, h = 0, ch = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(DcmReadPnm(pnm, w, h, ch, px));
    ASSERT_EQ(w, r.Bitmap.Width());
    ASSERT_EQ(h, r.Bitmap.Height());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* row = r.Bitmap.Scanline(y);
        const size_t o = (static_cast<size_t>(y) * w + x) * ch;
        if (ch == 1) {
          ASSERT_EQ(row[x], px[o]) << x << "," << y;
        } else {
          // The bitmap keeps its bytes as blue, green, red and the PPM as red, green, blue, so the
          // first and third are compared crosswise.
          ASSERT_EQ(row[3 * x + 2], px[o]) << x << "," << y;
          ASSERT_EQ(row[3 * x + 1], px[o + 1]) << x << "," << y;
          ASSERT_EQ(row[3 * x], px[o + 2]) << x << "," << y;
        }
      }
  }
  // A damaged deflated stream: an error with its reason, never an empty image.
  std::vector<uint8_t> bad = DcmConvert(DcmFile(DcmGrey8(19, 11)), "dcmconv +td", "bad");
  // Also keeps the start index below from wrapping, as it is an unsigned size less 200.
  ASSERT_GT(bad.size(), 400u);
  for (size_t i = bad.size() - 200; i < bad.size(); ++i) bad[i] = static_cast<uint8_t>(i * 7);
  TDcmRead b;
  DcmReadBytes(bad, b);
  EXPECT_TRUE(b.Aborted);
  // Finding the prefix at position 0 is enough; the rest of the message is left open.
  EXPECT_EQ(DicomLastErrorText().rfind("DICOM: ", 0), 0u) << DicomLastErrorText();
}

// Extended JPEG with 8-bit samples decodes like baseline.
TEST(DicomReader, EightBitExtendedJpegDecodes) {
  if (!DcmHaveTools()) GTEST_SKIP() << "dcmtk is not installed";
  TDcmPicture g = DcmGrey8(32, 24);
  const std::vector<uint8_t> ext = DcmConvert(DcmFile(g), "dcmcjpeg +ee +q 95", "ext8");
  ASSERT_FALSE(ext.empty());
  const std::string uid = "1.2.840.10008.1.2.4.51";
  // Makes sure that the tool wrote the extended process and not baseline, which would decode just
  // as well and prove nothing.
  ASSERT_NE(std::search(ext.begin(), ext.end(), uid.begin(), uid.end()), ext.end());
  TDcmRead ref, r;
  DcmReadBytes(DcmFile(g), ref);
  DcmReadBytes(ext, r);
  ASSERT_FALSE(r.Aborted) << DicomLastErrorText();
  ASSERT_EQ(r.Bitmap.Width(), 32);
  ref.Bitmap.SetPixelFormat(ie24RGB);
  r.Bitmap.SetPixelFormat(ie24RGB);
  EXPECT_GT(PSNR(ref.Bitmap, r.Bitmap), 30);
}

namespace {

// Where the US value of element (0028, Element) is in an explicit little-endian file; 0 when
// it is not there.
size_t DcmUsValueAt(const std::vector<uint8_t>& f, uint8_t Element) {
  for (size_t i = 0; i + 10 <= f.size(); ++i)
    if (f[i] == 0x28 && f[i + 1] == 0 && f[i + 2] == Element && f[i + 3] == 0 && f[i + 4] == 'U' &&
        f[i + 5] == 'S' && f[i + 6] == 2 && f[i + 7] == 0)
      return i + 8;
  return 0;
}

}  // namespace

TEST(DicomReader, CompressedFramesAreBoundedByWhatTheirCodingHolds) {
  // A flat picture of 512 x 512 in run-length data (a two-byte packet gives at most 128 bytes)
  // and in lossless JPEG (a bit a sample at least) reads; the same data declaring 4096 x 4096
  // (run-length, through the rows and columns) or 8192 x 8192 (lossless, through its frame
  // header) cannot hold that and are refused before anything is allocated.
  if (!DcmHaveTools()) GTEST_SKIP() << "dcmtk is not installed";
  TDcmPicture flat = DcmGrey8(512, 512);
  // With all samples equal the data compress about as far as each coding allows. The 512 x 512
  // picture holds 262,144 samples: at least 4096 bytes in run-length packets, or 32,768 bytes at
  // one bit a sample. The honest files thus lie close to the limit and must still be accepted.
  for (auto& v : flat.Pixels) v = 0x40;
  const std::vector<uint8_t> native = DcmFile(flat);
  const std::vector<uint8_t> rle = DcmConvert(native, "dcmcrle", "flatrle");
  const std::vector<uint8_t> lossless = DcmConvert(native, "dcmcjpeg +el +sv 1", "flatll");
  ASSERT_FALSE(rle.empty());
  ASSERT_FALSE(lossless.empty());
  for (const auto* file : {&rle, &lossless}) {
    TDcmRead r;
    DcmReadBytes(*file, r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap.Width(), 512);
  }
  std::vector<uint8_t> bigRle = rle;
  for (uint8_t e : {0x10, 0x11}) {
    const size_t at = DcmUsValueAt(bigRle, e);
    ASSERT_GT(at, 0u);
    // Low byte first, so 00 10 is 0x1000. The 16,777,216 samples now declared would need at least
    // 262,144 bytes of packets.
    bigRle[at] = 0x00, bigRle[at + 1] = 0x10;  // 4096
  }
  std::vector<uint8_t> bigLossless = lossless;
  size_t sof = 0;
  // Finds the lossless frame header inside the pixel data. From its marker, two length bytes and
  // one precision byte lead to the rows at offset 5 and the columns at offset 7, both high byte
  // first, unlike the DICOM elements around them.
  for (size_t i = 0; i + 9 < bigLossless.size(); ++i)
    if (bigLossless[i] == 0xFF && bigLossless[i + 1] == 0xC3) {
      sof = i;
      break;
    }
  ASSERT_GT(sof, 0u);
  bigLossless[sof + 5] = 0x20, bigLossless[sof + 6] = 0x00;  // 8192 rows
  bigLossless[sof + 7] = 0x20, bigLossless[sof + 8] = 0x00;  // 8192 columns
  // In the lossless copy the DICOM rows and columns still say 512; only the JPEG header claims
  // more. Its 67,108,864 samples would need 8 MB even at one bit each.
  for (const auto* file : {&bigRle, &bigLossless}) {
    TDcmRead r;
    DcmReadBytes(*file, r);
    EXPECT_TRUE(r.Aborted) << (file == &bigRle ? "run-length" : "lossless");
    EXPECT_TRUE(r.Bitmap.IsEmpty());
  }
}
