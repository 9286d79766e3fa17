// PSD codec: layered documents written by ImageMagick read with their layers, our documents read
// back by ImageMagick and by ourselves, PackBits rows, resources, and broken files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codectest.h"
#include "imaging/codecs/iecodecs.h"
#include "imaging/codecs/psdfilt.h"
#include "imaging/core/iestreams.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/lists.h"

namespace {

// The layers of one read, freed with the object.
struct TPsdRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params;
  TList Layers;
  bool Aborted = false;
  // Gtest's ASSERT macros return from the test at once, so the layers are released here rather
  // than at the end of each test. PsdReadBytes fills the list, and the tests only borrow what
  // Layer returns.
  ~TPsdRead() { PsdFreeLayers(&Layers); }
  // The list holds untyped pointers, hence the cast. Nothing here checks the index, so the tests
  // assert Layers.Count() before they call it.
  TIEPsdLayer* Layer(int i) { return static_cast<TIEPsdLayer*>(Layers.Items(i)); }
};

// Reads one document from memory with a fresh stream and progress record, and leaves the results
// in R. LoadLayers asks for the layers instead of the composite, and Native keeps the file's own
// pixel format where the default gives 24-bit RGB.
void PsdReadBytes(const std::vector<uint8_t>& Data, TPsdRead& R, bool LoadLayers, bool Native = false) {
  TMemoryStream s;
  Load(s, Data);
  TTestProgress p;
  // An input to the reader, so it has to be set before the call; the other Params fields the tests
  // look at are filled in by the read.
  R.Params.IsNativePixelFormat = Native;
  PsdReadImage(&s, &R.Bitmap, R.Params, &R.Layers, LoadLayers, p.Rec);
  R.Aborted = p.Aborted();
}

// Writes to a memory stream and returns its bytes. Layers may be null for a document of the merged
// image alone, and both images stay the caller's to free. A refused write shows as an empty result
// with Aborted set, so a test that expects success starts its flag at true and needs it cleared.
std::vector<uint8_t> PsdWriteBytes(TIEBitmap* Merged, TList* Layers, TIOParamsVals& P, bool* Aborted = nullptr) {
  TMemoryStream s;
  TTestProgress p;
  PsdWriteImage(&s, P, p.Rec, Layers, Merged);
  if (Aborted != nullptr) *Aborted = p.Aborted();
  return Bytes(s);
}

// Makes a 24-bit layer of one colour with its top left corner at (left, top). The caller owns it
// until it joins a list, which PsdFreeLayers then empties together with the bitmaps.
TIEPsdLayer* PsdNewLayer(int w, int h, TIERGBPixel c, int left, int top) {
  auto* L = new TIEPsdLayer();
  L->Bitmap = new TIEBitmap(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) L->Bitmap->SetPixelRGB(x, y, c);
  L->Left = left;
  L->Top = top;
  return L;
}

// The operands run in order: the format list is only asked for once both tools are found. grep -q
// gives its verdict through the exit status, so an ImageMagick built without PSD support skips the
// tests instead of failing them.
bool PsdHaveMagick() { return HaveTool("convert") && HaveTool("identify") && RunTool("convert -list format | grep -q PSD"); }

// Big-endian appends for hand-made documents.
void PsdPutBE16(std::vector<uint8_t>& v, uint32_t x) {
  // The casts keep the low eight bits, so whatever x holds above bit 15 is dropped. PsdPutBE32
  // counts on that when it passes the whole value for its low half: 0x00C80001 goes out as 00 C8,
  // then 00 01.
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
void PsdPutBE32(std::vector<uint8_t>& v, uint32_t x) {
  PsdPutBE16(v, x >> 16);
  PsdPutBE16(v, x);
}

// A 2 x 1 grey document with the given resource section and raw composite rows.
std::vector<uint8_t> PsdTinyGrey(const std::vector<uint8_t>& Resources) {
  // The order is fixed: signature, version 1 and six reserved bytes make 12 bytes, and the five
  // fields that follow bring the header to 26. Height comes before width, so the 1 is the row
  // count and the 2 the samples in a row.
  std::vector<uint8_t> v = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  PsdPutBE16(v, 1);
  PsdPutBE32(v, 1);
  PsdPutBE32(v, 2);
  PsdPutBE16(v, 8);
  PsdPutBE16(v, 1);
  // Three length-prefixed sections follow the header: colour data (empty), resources, and layers
  // (empty). Each length must match its section exactly, since the reader finds the composite by
  // stepping over them.
  PsdPutBE32(v, 0);
  PsdPutBE32(v, static_cast<uint32_t>(Resources.size()));
  v.insert(v.end(), Resources.begin(), Resources.end());
  PsdPutBE32(v, 0);
  // Compression 0 means raw samples, so the two pixels follow as plain bytes, 10 and then 200.
  PsdPutBE16(v, 0);
  v.push_back(10);
  v.push_back(200);
  return v;
}

}  // namespace

TEST(PsdCodec, ReadsImageMagickLayersWithPositionNameAndAlpha) {
  if (!PsdHaveMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string f = CodecTestDir() + "/magick_layers.psd";
  // Three images go in, but the first, the red 40 x 30 canvas, becomes the composite and only the
  // other two are expected as layers. The -repage offsets are the positions looked for below, and
  // 50% alpha is 127.5 of 255, hence 128 with a tolerance of 1.
  ASSERT_TRUE(RunTool("convert -size 40x30 xc:red \\( -size 20x10 xc:blue -set label 'Blue one' -repage +5+6 \\) "
                      "\\( -size 10x8 xc:lime -alpha set -channel A -evaluate set 50% +channel -set label Half "
                      "-repage +2+3 \\) -depth 8 '" + f + "'"));
  const std::vector<uint8_t> data = ReadFileBytes(f);
  {
    TPsdRead r;
    PsdReadBytes(data, r, true);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Layers.Count(), 2);
    EXPECT_TRUE(r.Bitmap.IsEmpty());  // layers read: no composite
    struct Want { int w, h, left, top; const char* name; TIERGBPixel c; int alpha; } want[] = {
        {20, 10, 5, 6, "Blue one", PixRGB(0, 0, 255), 255}, {10, 8, 2, 3, "Half", PixRGB(0, 255, 0), 128}};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      TIEPsdLayer* L = r.Layer(i);
      ASSERT_EQ(L->Bitmap->Width(), want[i].w);
      ASSERT_EQ(L->Bitmap->Height(), want[i].h);
      EXPECT_EQ(L->Left, want[i].left);
      EXPECT_EQ(L->Top, want[i].top);
      EXPECT_EQ(L->Name, want[i].name);
      EXPECT_TRUE(L->Visible);
      EXPECT_FALSE(L->IsMask);
      EXPECT_EQ(L->Bitmap->PixelFormat(), ie24RGB);
      // The last pixel of the last row is compared: it only comes out right if the whole channel
      // was unpacked at the right width and height.
      EXPECT_TRUE(L->Bitmap->GetPixelRGB(want[i].w - 1, want[i].h - 1) == want[i].c);
      // An opaque layer may come without a transparency channel.
      EXPECT_NEAR(L->Bitmap->HasAlphaChannel() ? L->Bitmap->GetAlpha(1, 1) : 255, want[i].alpha, 1);
    }
  }
  {
    TPsdRead r;
    // The same bytes without asking for layers: the list stays empty although the file has two,
    // and the composite is filled in. Pixel (39, 29) lies outside both patches, which end at (24,
    // 15) and (11, 10), so it shows the red canvas.
    PsdReadBytes(data, r, false);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Layers.Count(), 0);
    ASSERT_EQ(r.Bitmap.Width(), 40);
    ASSERT_EQ(r.Bitmap.Height(), 30);
    EXPECT_TRUE(r.Bitmap.GetPixelRGB(39, 29) == PixRGB(255, 0, 0));
  }
}

TEST(PsdCodec, SixteenBitDocumentsAsRgbOrNative) {
  if (!PsdHaveMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string f = CodecTestDir() + "/magick16.psd";
  // The gradient runs from top to bottom over four rows, so rows 0 and 3 hold its exact end
  // colours: pure blue, and full red with half green.
  ASSERT_TRUE(RunTool("convert -size 6x4 gradient:'rgb(0%,0%,100%)-rgb(100%,50%,0%)' -depth 16 '" + f + "'"));
  const std::vector<uint8_t> data = ReadFileBytes(f);
  struct Case { bool native; TIEPixelFormat pf; } cases[] = {{false, ie24RGB}, {true, ieRGB48}};
  for (auto c : cases) {
    TPsdRead r;
    PsdReadBytes(data, r, false, c.native);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.PixelFormat(), c.pf);
    // The depth reported is the file's, not the bitmap's: 16 is expected even when the samples
    // were reduced to a 24-bit bitmap.
    EXPECT_EQ(r.Params.BitsPerSample, 16);
    const TIERGBPixel top = r.Bitmap.GetPixelAsRGB(0, 0), bottom = r.Bitmap.GetPixelAsRGB(0, 3);
    EXPECT_EQ(top.b, 255);
    EXPECT_EQ(top.r, 0);
    EXPECT_EQ(bottom.r, 255);
    EXPECT_NEAR(bottom.g, 128, 1);
  }
}

TEST(PsdCodec, ImageMagickReadsOurLayeredDocument) {
  if (!PsdHaveMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  TIEBitmap merged(30, 20, ie24RGB);
  MakePhoto(merged, 30, 20);
  TList layers;
  TIEPsdLayer* base = PsdNewLayer(30, 20, PixRGB(0, 0, 0), 0, 0);
  // The black fill from PsdNewLayer is replaced by the merged picture, so the base layer and the
  // composite hold the same pixels.
  base->Bitmap->Assign(&merged);
  layers.Add(base);
  TIEPsdLayer* top = PsdNewLayer(12, 7, PixRGB(10, 200, 30), 4, 9);
  // One pixel off both centre lines breaks the flat colour. Without it, a patch that was mirrored,
  // or had its rows swapped, would still compare equal.
  top->Bitmap->SetPixelRGB(3, 2, PixRGB(250, 5, 7));
  top->Name = "Green patch";
  layers.Add(top);
  TIOParamsVals p;
  bool aborted = true;
  const std::vector<uint8_t> data = PsdWriteBytes(&merged, &layers, p, &aborted);
  ASSERT_FALSE(aborted);
  const std::string dir = CodecTestDir(), f = dir + "/ours_layers.psd";
  WriteFileBytes(f, data);

  // Layer 2 (index 2 in ImageMagick's list, after the composite) at its place with its pixels.
  const std::string geo = dir + "/geo.txt";
  ASSERT_TRUE(RunTool("identify -format '%w %h %X %Y %l\\n' '" + f + "' > '" + geo + "'"));
  const std::vector<uint8_t> g = ReadFileBytes(geo);
  const std::string text(g.begin(), g.end());
  EXPECT_NE(text.find("12 7 +4 +9 Green patch"), std::string::npos) << text;
  // Turning alpha off makes ImageMagick write the stored colours as they are, with no transparency
  // mixed in, so the pixels can be compared for equality.
  ASSERT_TRUE(RunTool("convert '" + f + "[2]' -alpha off -depth 8 '" + dir + "/layer2.ppm'"));
  TRgbImage l2 = ParseNetpbm(ReadFileBytes(dir + "/layer2.ppm"));
  ASSERT_EQ(l2.Width, 12);
  ASSERT_EQ(l2.Height, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_TRUE(l2.At(x, y) == top->Bitmap->GetPixelRGB(x, y)) << x << "," << y;
  // The composite equals the merged image.
  ASSERT_TRUE(RunTool("convert '" + f + "[0]' -alpha off -depth 8 '" + dir + "/comp.ppm'"));
  TRgbImage c = ParseNetpbm(ReadFileBytes(dir + "/comp.ppm"));
  ASSERT_EQ(c.Width, 30);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_TRUE(c.At(x, y) == merged.GetPixelRGB(x, y)) << x << "," << y;
  // Freed last because the loop over layer 2 still reads top->Bitmap.
  PsdFreeLayers(&layers);
}

TEST(PsdCodec, RoundTripKeepsLayerFieldsMaskAndResources) {
  TIEBitmap merged(16, 12, ie24RGB);
  merged.Fill(0);
  TList layers;
  layers.Add(PsdNewLayer(16, 12, PixRGB(1, 2, 3), 0, 0));
  // Left is negative on purpose: a layer may begin outside the canvas, so the position has to
  // survive as a signed number.
  TIEPsdLayer* a = PsdNewLayer(5, 4, PixRGB(200, 100, 50), -2, 7);
  a->Opacity = 77;
  a->Visible = false;
  a->Name = "hidden";
  // Only pixel (2, 1) is given an alpha value. The read must return 33 there and 255 at (0, 0),
  // which nobody sets.
  a->Bitmap->GetAlphaChannel()->Scanline(1)[2] = 33;
  layers.Add(a);
  auto* m = new TIEPsdLayer();
  // A mask is an entry of its own in the list, an 8-bit grey bitmap placed right after the layer
  // it goes with. It has to come back at the same index, 2, with its own position instead of being
  // merged into that layer.
  m->IsMask = true;
  m->Bitmap = new TIEBitmap(3, 2, ie8g);
  m->Bitmap->Fill(0);
  m->Bitmap->Scanline(1)[2] = 180;
  m->Left = 1;
  m->Top = 8;
  layers.Add(m);
  // A displayed size other than the bitmap's is baked into the written pixels.
  TIEPsdLayer* s = PsdNewLayer(2, 2, PixRGB(9, 9, 9), 3, 3);
  s->Width = 6;
  s->Height = 4;
  layers.Add(s);
  TIOParamsVals p;
  p.SetDpiX(300);
  p.SetDpiY(150);
  p.XMP_Info = "<x:xmpmeta/>";
  const std::vector<uint8_t> data = PsdWriteBytes(&merged, &layers, p);
  // The layers go before the read starts, so everything checked below can only have come from the
  // written bytes.
  PsdFreeLayers(&layers);

  TPsdRead r;
  PsdReadBytes(data, r, true);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Params.DpiX, 300);
  EXPECT_EQ(r.Params.DpiY, 150);
  EXPECT_EQ(r.Params.XMP_Info, "<x:xmpmeta/>");
  ASSERT_EQ(r.Layers.Count(), 4);
  TIEPsdLayer* ra = r.Layer(1);
  EXPECT_EQ(ra->Left, -2);
  EXPECT_EQ(ra->Top, 7);
  EXPECT_EQ(ra->Opacity, 77);
  EXPECT_FALSE(ra->Visible);
  EXPECT_EQ(ra->Name, "hidden");
  EXPECT_TRUE(ra->Bitmap->GetPixelRGB(4, 3) == PixRGB(200, 100, 50));
  EXPECT_EQ(ra->Bitmap->GetAlpha(2, 1), 33);
  EXPECT_EQ(ra->Bitmap->GetAlpha(0, 0), 255);
  TIEPsdLayer* rm = r.Layer(2);
  ASSERT_TRUE(rm->IsMask);
  EXPECT_FALSE(rm->Visible);
  EXPECT_EQ(rm->Left, 1);
  EXPECT_EQ(rm->Top, 8);
  ASSERT_EQ(rm->Bitmap->PixelFormat(), ie8g);
  ASSERT_EQ(rm->Bitmap->Width(), 3);
  EXPECT_EQ(rm->Bitmap->Scanline(1)[2], 180);
  EXPECT_EQ(rm->Bitmap->Scanline(0)[0], 0);
  EXPECT_EQ(r.Layer(3)->Bitmap->Width(), 6);
  EXPECT_EQ(r.Layer(3)->Bitmap->Height(), 4);
}

TEST(PsdCodec, PixelFormatsRoundTrip) {
  struct Case { TIEPixelFormat pf; int bits; int channels; } cases[] = {
      {ie1g, 1, 1}, {ie8g, 8, 1}, {ie16g, 16, 1}, {ie24RGB, 8, 3}, {ieRGB48, 16, 3}, {ieCMYK, 8, 4}, {ieCIELab, 8, 3}};
  for (auto c : cases) {
    SCOPED_TRACE(static_cast<int>(c.pf));
    TIEBitmap b(10, 3, c.pf);
    for (int y = 0; y < 3; ++y) {
      uint8_t* row = b.Scanline(y);
      // The cast wraps the sum modulo 256, which gives neighbouring bytes different values. RowLen
      // covers any padding at the end of the row as well, and that part is left out of the
      // comparison below.
      for (int i = 0; i < b.RowLen(); ++i) row[i] = static_cast<uint8_t>(i * 37 + y * 11);
    }
    TIOParamsVals p;
    bool aborted = true;
    const std::vector<uint8_t> data = PsdWriteBytes(&b, nullptr, p, &aborted);
    ASSERT_FALSE(aborted);
    TPsdRead r;
    // Native format is needed here: without it the samples would be converted to 24-bit RGB and
    // could not be compared byte for byte.
    PsdReadBytes(data, r, false, true);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params.BitsPerSample, c.bits);
    EXPECT_EQ(r.Params.SamplesPerPixel, c.channels);
    ASSERT_EQ(r.Bitmap.PixelFormat(), c.pf);
    ASSERT_EQ(r.Bitmap.Width(), 10);
    // Bytes of a row that hold pixels, rounded up: 10 pixels take 2 bytes at 1 bit, 30 at 24 bits
    // and 60 at 48 bits. Anything after them is padding, which the format does not carry.
    const int used = (10 * b.BitCount() + 7) / 8;
    for (int y = 0; y < 3; ++y) {
      if (c.pf == ie1g) {
        // The last byte holds the tenth pixel in bits 7 and 6; padding bits are not kept.
        EXPECT_EQ(r.Bitmap.Scanline(y)[0], b.Scanline(y)[0]);
        EXPECT_EQ(r.Bitmap.Scanline(y)[1] & 0xC0, b.Scanline(y)[1] & 0xC0);
      } else {
        EXPECT_EQ(std::memcmp(r.Bitmap.Scanline(y), b.Scanline(y), static_cast<size_t>(used)), 0) << y;
      }
    }
  }
}

TEST(PsdCodec, PaletteImagesMarkIndex255Transparent) {
  TIEBitmap b(4, 2, ie8p);
  // Each entry has three different components, so swapped palette planes would show: entry 200 is
  // (200, 55, 100).
  for (int i = 0; i < 256; ++i) b.SetPaletteEntry(i, PixRGB(i, 255 - i, i / 2));
  for (int x = 0; x < 4; ++x) {
    // Row 0 holds indexes 0, 60, 120 and 180. Row 1 holds 3, 255, 3, 3, so exactly one pixel
    // there, x = 1, must come back with alpha 0 and its neighbours with 255.
    b.Scanline(0)[x] = static_cast<uint8_t>(x * 60);
    b.Scanline(1)[x] = x == 1 ? 255 : 3;
  }
  TIOParamsVals p;
  const std::vector<uint8_t> data = PsdWriteBytes(&b, nullptr, p);
  TPsdRead r;
  PsdReadBytes(data, r, false, true);
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie8p);
  EXPECT_TRUE(r.Bitmap.GetPaletteEntry(200) == PixRGB(200, 55, 100));
  EXPECT_EQ(r.Bitmap.Scanline(0)[2], 120);
  ASSERT_TRUE(r.Bitmap.HasAlphaChannel());
  for (int x = 0; x < 4; ++x) EXPECT_EQ(r.Bitmap.GetAlpha(x, 1), x == 1 ? 0 : 255) << x;
  // Without layers in the file's list, an image without a list still has one layer holding it.
  TPsdRead withLayers;
  PsdReadBytes(data, withLayers, true, true);
  ASSERT_EQ(withLayers.Layers.Count(), 1);
  EXPECT_EQ(withLayers.Layer(0)->Bitmap->Width(), 4);
  // One layer fills the list even when layers are not asked for, and the composite comes too.
  TPsdRead single;
  PsdReadBytes(data, single, false, true);
  EXPECT_EQ(single.Layers.Count(), 1);
  EXPECT_EQ(single.Bitmap.Width(), 4);
}

TEST(PsdCodec, PackBitsRows) {
  // A header byte n below 128 means n + 1 literal bytes; above 128 it means 257 - n copies of the
  // next byte. 200 sevens become 128 (0x81) and 72 (1 - 72 wraps to 185, and 257 - 185 = 72).
  // Three equal bytes stay literal, while the four nines become a run, 0xFD.
  struct Case { std::vector<uint8_t> row; std::vector<uint8_t> packed; } cases[] = {
      {std::vector<uint8_t>(200, 7), {0x81, 7, static_cast<uint8_t>(1 - 72), 7}},
      {{5, 5, 5}, {2, 5, 5, 5}},
      {{1, 2, 9, 9, 9, 9, 3}, {1, 1, 2, 0xFD, 9, 0, 3}},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> out;
    PsdPackBitsRow(c.row.data(), static_cast<int>(c.row.size()), out);
    EXPECT_EQ(out, c.packed);
  }
  // A literal run never exceeds 128 bytes.
  std::vector<uint8_t> row(300);
  // The values count up and wrap from 255 to 0, so no two neighbours are equal and no run can
  // start. The 300 bytes split into literals of 128, 128 and 44, each with one header byte: 303
  // bytes in all, with headers at 0, 129 and 258, the last one 44 - 1 = 43.
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> out;
  PsdPackBitsRow(row.data(), 300, out);
  ASSERT_EQ(out.size(), 303u);
  EXPECT_EQ(out[0], 127);
  EXPECT_EQ(out[129], 127);
  EXPECT_EQ(out[258], 43);
}

TEST(PsdCodec, ResourcesWithNamesAndDefaults) {
  // A named resource (odd name length, odd data) before the resolution resource.
  std::vector<uint8_t> res = {'8', 'B', 'I', 'M', 0x03, 0xE8, 3, 'a', 'b', 'c', 0, 0, 0, 3, 1, 2, 3, 0,
                              '8', 'B', 'I', 'M', 0x03, 0xED, 0, 0};
  // Resolutions are 16.16 fixed point, so 72 is stored as 72 << 16, and the word 0x00010001 after
  // each packs two 16-bit unit codes. Four words make the 16 bytes announced. The reader gets here
  // only by skipping the pad byte after the first resource's three data bytes; otherwise the
  // signature would be one byte off.
  PsdPutBE32(res, 16);
  for (uint32_t v : {72u << 16, 0x00010001u, 200u << 16, 0x00010001u}) PsdPutBE32(res, v);
  // The second document has no resources at all, and 96 is then expected for both directions.
  struct Case { std::vector<uint8_t> resources; int dpiX, dpiY; } cases[] = {{res, 72, 200}, {{}, 96, 96}};
  for (auto& c : cases) {
    TPsdRead r;
    PsdReadBytes(PsdTinyGrey(c.resources), r, false, true);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params.DpiX, c.dpiX);
    EXPECT_EQ(r.Params.DpiY, c.dpiY);
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie8g);
    EXPECT_EQ(r.Bitmap.Scanline(0)[1], 200);
  }
}

// The thumbnail resource is the picture when asked for, as long as it has the document's shape:
// one of another shape (within a few per cent) cannot be the document's, which is read instead.
TEST(PsdCodec, ThumbnailResourceInsteadOfTheImage) {
  // The document is twice as wide as it is high. Of the thumbnails below, 8 x 4 and 20 x 10 share
  // that ratio of 2 and are used; 4 x 8 (0.5), 6 x 6 (1) and 12 x 4 (3) do not, so the 20 x 10
  // image is expected.
  TIEBitmap b(20, 10, ie24RGB);
  MakePhoto(b, 20, 10);
  struct TCase {
    int W, H;
    bool Used;
  } cases[] = {{8, 4, true}, {20, 10, true}, {4, 8, false}, {6, 6, false}, {12, 4, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
    TIOParamsVals p;
    p.EXIF_Bitmap = new TIEBitmap(c.W, c.H, ie24RGB);
    p.EXIF_Bitmap->Fill(0);
    const std::vector<uint8_t> data = PsdWriteBytes(&b, nullptr, p);
    TMemoryStream s;
    Load(s, data);
    TTestProgress pr;
    TIEBitmap out;
    TIOParamsVals rp;
    rp.GetThumbnail = true;
    PsdReadImage(&s, &out, rp, nullptr, false, pr.Rec);
    ASSERT_FALSE(pr.Aborted());
    EXPECT_EQ(out.Width(), c.Used ? c.W : 20);
    EXPECT_EQ(out.Height(), c.Used ? c.H : 10);
    // Params go on describing the document: the width is 20 even when the bitmap returned is the 8
    // x 4 thumbnail.
    EXPECT_EQ(rp.Width, 20);
  }
}

TEST(PsdCodec, RefusedFormatsAndBrokenFilesFailCleanly) {
  TIEBitmap f(3, 3, ie32f);
  TIOParamsVals p;
  bool aborted = false;
  // The writer has no PSD form for 32-bit float pixels. It must abort before anything reaches the
  // stream, so that no half document is left behind.
  EXPECT_TRUE(PsdWriteBytes(&f, nullptr, p, &aborted).empty());
  EXPECT_TRUE(aborted);

  // Every prefix and a set of damaged copies of a layered document: each read either succeeds or
  // sets the abort flag; the sanitizers watch the rest.
  TIEBitmap b(9, 5, ie24RGB);
  MakePhoto(b, 9, 5);
  TList layers;
  layers.Add(PsdNewLayer(9, 5, PixRGB(1, 2, 3), 0, 0));
  layers.Add(PsdNewLayer(4, 3, PixRGB(4, 5, 6), 2, 1));
  const std::vector<uint8_t> good = PsdWriteBytes(&b, &layers, p);
  PsdFreeLayers(&layers);
  // Prefixes grow by three bytes from the empty file. Below 26 bytes even the header is
  // incomplete, so the read has to abort; beyond that either outcome is accepted, since a document
  // cut in its pixel data may still give a picture.
  for (size_t n = 0; n < good.size(); n += 3) {
    TPsdRead r;
    PsdReadBytes(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)), r, true);
    if (n < 26) {
      EXPECT_TRUE(r.Aborted) << n;
    }
  }
  // The damage starts after the 26-byte header, so the sizes and the mode stay valid and the
  // reader goes on into the sections. The values 0x00, 0x7F and 0xFF turn lengths and counts into
  // zero, large positive and negative or huge numbers.
  for (size_t at = 26; at < good.size(); at += 5) {
    for (uint8_t v : {0x00, 0x7F, 0xFF}) {
      std::vector<uint8_t> bad = good;
      bad[at] = v;
      TPsdRead r;
      PsdReadBytes(bad, r, true);
    }
  }
  // A layer rectangle far larger than the data: refused before any allocation.
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(good[at] << 24 | good[at + 1] << 16 | good[at + 2] << 8 | good[at + 3]);
  };
  // The colour data length stands at 26 with its data from 30, so this lands on the length of the
  // resources. The next step passes those and lands on the length of the layer section. From
  // there, 10 bytes (section length 4, layer info length 4, layer count 2) lead to the first layer
  // record.
  size_t pos = 30 + be32(26);
  pos += 4 + be32(pos);
  const size_t record = pos + 10;
  std::vector<uint8_t> huge = good;
  // The record opens with top, left, bottom and right, four bytes each. Writing 0x3FFFFFFF over
  // the last two makes a layer of 1073741823 pixels each way; the value stays positive as a signed
  // number, so a check for negative sizes alone would not stop it.
  for (size_t i : {record + 8, record + 12}) {  // bottom and right
    huge[i] = 0x3F;
    huge[i + 1] = huge[i + 2] = huge[i + 3] = 0xFF;
  }
  TPsdRead hr;
  PsdReadBytes(huge, hr, true);
  EXPECT_TRUE(hr.Aborted);
  TMemoryStream s;
  Load(s, huge);
  // Detection still accepts the document, whose damage lies beyond the header, and has to leave
  // the stream at its start so that a reader can follow.
  EXPECT_TRUE(PsdDetect(&s));
  EXPECT_EQ(s.Position(), 0);
}

TEST(PsdCodec, FrontEndLoadsAndSavesByExtension) {
  // The formats have to be registered first: SaveToFile, LoadFromFile and IEFindStreamFormat are
  // used below without naming a format.
  IEInitFileFormats();
  TImageryIO io{nullptr};
  TIEBitmap target;
  io.AttachBitmap(&target);
  MakePhoto(target, 14, 9);
  TIEBitmap original;
  // A copy is taken because target is both the source of the save and the destination of the load.
  original.Assign(&target);
  const std::string f = CodecTestDir() + "/front.psd";
  io.SaveToFile(f);
  ASSERT_FALSE(io.Aborting.load());
  // Emptied before loading, so the size and the pixels checked below cannot be left over from
  // MakePhoto.
  target.FreeImage();
  io.LoadFromFile(f);
  ASSERT_FALSE(io.Aborting.load());
  EXPECT_EQ(io.Params->FileType, ioPSD);
  ASSERT_EQ(target.Width(), 14);
  EXPECT_DOUBLE_EQ(PSNR(original, target), 99);
  TIEWideFileStream fs(f, fmOpenRead);
  // This call is handed the open stream and no extension, while the load above had the file name
  // to go by.
  EXPECT_EQ(IEFindStreamFormat(&fs), ioPSD);
  IEFreeFileFormats();
}

TEST(PsdCodec, IndexedLayersUseTheDocumentPalette) {
  TIEBitmap merged(4, 4, ie8p);
  for (int i = 0; i < 256; ++i) merged.SetPaletteEntry(i, PixRGB(i, 0, 255 - i));
  merged.Fill(0);
  TList layers;
  // An RGB layer whose colour is entry 77 of the document's palette.
  layers.Add(PsdNewLayer(3, 2, PixRGB(77, 0, 178), 1, 1));
  TIOParamsVals p;
  const std::vector<uint8_t> data = PsdWriteBytes(&merged, &layers, p);
  PsdFreeLayers(&layers);
  TPsdRead r;
  PsdReadBytes(data, r, true, true);
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Layers.Count(), 1);
  TIEBitmap* b = r.Layer(0)->Bitmap;
  ASSERT_EQ(b->PixelFormat(), ie8p);
  // Row 1, column 2 is the last pixel of the 3 x 2 layer.
  EXPECT_EQ(b->Scanline(1)[2], 77);
  EXPECT_TRUE(b->GetPaletteEntry(77) == PixRGB(77, 0, 178));
}

// A layer shown larger than its bitmap is stretched into the document's format: a filter that
// makes 1-bit pixels 24-bit or gives indexed pixels a palette of their own changes neither the
// rows written (one bit a pixel) nor the colours (the document's palette).
TEST(PsdCodec, StretchedLayersKeepTheDocumentFormat) {
  struct TCase {
    TIEPixelFormat Format;
    bool Filtered;
  } cases[] = {{ie1g, true}, {ie1g, false}, {ie8p, true}, {ie8p, false}, {ie24RGB, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.Format)) + (c.Filtered ? " filtered" : " plain"));
    TIEBitmap merged(21, 9, c.Format);
    for (int i = 0; i < 256; ++i) merged.SetPaletteEntry(i, PixRGB(i, 0, 255 - i));
    merged.Fill(0);
    TList layers;
    TIEPsdLayer* L = PsdNewLayer(5, 3, PixRGB(77, 0, 178), 1, 1);
    // A 5 x 3 bitmap shown at 19 x 7. At one bit a pixel a row of 19 takes 3 bytes, but 57 at 24
    // bits, so rows written in the filter's format would not fit the document.
    L->Width = 19;
    L->Height = 7;
    L->UseResampleFilter = c.Filtered;
    L->ResampleFilter = rfFastLinear;
    layers.Add(L);
    TIOParamsVals p;
    bool aborted = true;
    const std::vector<uint8_t> data = PsdWriteBytes(&merged, &layers, p, &aborted);
    PsdFreeLayers(&layers);
    ASSERT_FALSE(aborted);
    TPsdRead r;
    PsdReadBytes(data, r, true, true);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Layers.Count(), 1);
    TIEBitmap* b = r.Layer(0)->Bitmap;
    ASSERT_EQ(b->PixelFormat(), c.Format);
    EXPECT_EQ(b->Width(), 19);
    EXPECT_EQ(b->Height(), 7);
    if (c.Format == ie8p) {
      // Pixel (9, 3) is the centre of the 19 x 7 layer, far from its edges. The index itself is
      // compared, since a palette of the filter's own could show the same colour under another
      // number.
      EXPECT_EQ(b->Scanline(3)[9], 77);
    } else {
      const TIERGBPixel px = b->GetPixelRGB(9, 3);
      // A 1-bit pixel cannot hold this colour. The sum cannot pass 178 + 255 + 178 = 611, so the
      // limit of 1000 accepts any pixel there, and the format and size checks decide that case.
      // The 24-bit layer may be off by 6 over the three components together.
      EXPECT_LE(std::abs(px.r - 77) + std::abs(px.g - 0) + std::abs(px.b - 178), c.Format == ie1g ? 1000 : 6);
    }
  }
}

namespace {

// A grey document of Width x Height whose composite is Rows (compression Comp, for PackBits with
// a row count of RowBytes each) followed by Data.
std::vector<uint8_t> PsdGreyComposite(uint32_t Width, uint32_t Height, int Comp, int RowCounts, uint16_t RowBytes,
                                      const std::vector<uint8_t>& Data) {
  std::vector<uint8_t> v = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  PsdPutBE16(v, 1);
  PsdPutBE32(v, Height);
  PsdPutBE32(v, Width);
  PsdPutBE16(v, 8);
  PsdPutBE16(v, 1);
  PsdPutBE32(v, 0);
  PsdPutBE32(v, 0);
  PsdPutBE32(v, 0);
  PsdPutBE16(v, static_cast<uint32_t>(Comp));
  // The number of row counts and their value are given apart from Height and Data, so a case can
  // announce more packed bytes than it carries.
  for (int i = 0; i < RowCounts; ++i) PsdPutBE16(v, RowBytes);
  v.insert(v.end(), Data.begin(), Data.end());
  return v;
}

}  // namespace

TEST(PsdCodec, CompositeLargerThanTheDataCanHoldIsRefused) {
  // A flat 1024-sample row packs into 8 runs of 128 (16 bytes): the most PackBits can pack.
  std::vector<uint8_t> flat;
  // Each pair 0x81, 7 stands for 257 - 129 = 128 sevens. Eight pairs make one row, so 64 rows of
  // 1024 samples come from just 1024 bytes.
  for (int y = 0; y < 64; ++y)
    for (int r = 0; r < 8; ++r) flat.insert(flat.end(), {0x81, 7});
  struct Case {
    const char* Name;
    uint32_t Width, Height;
    int Comp, RowCounts;
    uint16_t RowBytes;
    std::vector<uint8_t> Data;
    bool Read;
  };
  // The limit must fall between honest and impossible files. Data at the best PackBits ratio, 2
  // bytes for 128 samples, is read, and so are 256 raw samples of which only 100 are there.
  // Refused are 4096 x 2048 = 8388608 raw samples backed by 16 bytes, and rows of 8388617 samples
  // in 2 packed bytes, which can give 128 at the most.
  const Case cases[] = {
      {"flat PackBits rows", 1024, 64, 1, 64, 16, flat, true},
      {"raw rows cut short", 16, 16, 0, 0, 0, std::vector<uint8_t>(100, 9), true},
      {"megapixels from a few raw bytes", 4096, 2048, 0, 0, 0, std::vector<uint8_t>(16, 9), false},
      {"eight million samples a row, packed", 8388617, 7, 1, 7, 2, {0x81, 1, 0x81, 1}, false},
      {"rows with an unknown compression", 4096, 4096, 2, 0, 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPsdRead r;
    PsdReadBytes(PsdGreyComposite(c.Width, c.Height, c.Comp, c.RowCounts, c.RowBytes, c.Data), r, false, true);
    EXPECT_EQ(r.Aborted, !c.Read);
    if (c.Read) {
      EXPECT_EQ(r.Bitmap.Width(), static_cast<int>(c.Width));
      EXPECT_EQ(r.Bitmap.Height(), static_cast<int>(c.Height));
    } else {
      // A refusal must also leave the bitmap without pixels, which shows that the announced size
      // was not allocated.
      EXPECT_EQ(r.Bitmap.Width() * r.Bitmap.Height(), 0);
    }
  }
  // The flat document decodes to its one value.
  TPsdRead r;
  PsdReadBytes(PsdGreyComposite(1024, 64, 1, 64, 16, flat), r, false, true);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie8g);
  // The last sample of the last row: it is 7 only if every run before it was given its full
  // length.
  EXPECT_EQ(r.Bitmap.Scanline(63)[1023], 7);
}

namespace {

// 64-bit FNV-1a: each byte is mixed in by XOR and then multiplied, with the product wrapping
// modulo 2^64. The stored hashes depend on these constants and on that order, so neither can
// change without a new table.
uint64_t PsdFnv1a(const std::vector<uint8_t>& Data) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : Data) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// Every byte of every row (padding included) set from a pattern, and a palette for ie8p.
void PsdPatterned(TIEBitmap& B, int W, int H, TIEPixelFormat F, int Seed) {
  B.Allocate(W, H, F);
  for (int y = 0; y < H; ++y) {
    uint8_t* row = B.Scanline(y);
    // The product term makes rows differ by more than a constant: i = 3, y = 2 and Seed = 1 give
    // 111 + 22 + 5 + 2 = 140. The padding is filled too, so that any of it reaching the file
    // alters the hash. The formula is part of the expected hashes.
    for (int i = 0; i < B.RowLen(); ++i) row[i] = static_cast<uint8_t>(i * 37 + y * 11 + Seed * 5 + (i * y) / 3);
  }
  if (F == ie8p)
    for (int i = 0; i < 256; ++i) B.SetPaletteEntry(i, PixRGB(i, (i * 7) & 0xFF, 255 - i));
}

TIEPsdLayer* PsdPatternedLayer(int W, int H, TIEPixelFormat F, int Seed, int Left, int Top) {
  auto* L = new TIEPsdLayer();
  L->Bitmap = new TIEBitmap();
  PsdPatterned(*L->Bitmap, W, H, F, Seed);
  L->Left = Left;
  L->Top = Top;
  return L;
}

// A layered document of the merged format F: a full layer, a hidden translucent named layer with
// alpha and its mask, a layer shown larger than its bitmap (filtered or not), an empty layer.
std::vector<uint8_t> PsdLayeredBytes(TIEPixelFormat F, int W, int H, bool Filtered) {
  TIEBitmap merged;
  PsdPatterned(merged, W, H, F, 1);
  TList layers;
  layers.Add(PsdPatternedLayer(W, H, F, 2, 0, 0));
  // This layer is 24-bit whatever F is, so for the other formats the writer has to convert it.
  // With W = 9 and H = 7 it is 5 x 4, and its left edge lies 3 pixels outside the canvas.
  TIEPsdLayer* a = PsdPatternedLayer(W / 2 + 1, H / 2 + 1, ie24RGB, 3, -3, 2);
  a->Opacity = 91;
  a->Visible = false;
  a->Name = "odd";
  for (int y = 0; y < a->Bitmap->Height(); ++y)
    for (int x = 0; x < a->Bitmap->Width(); ++x) a->Bitmap->GetAlphaChannel()->Scanline(y)[x] = static_cast<uint8_t>(x * 40 + y);
  layers.Add(a);
  TIEPsdLayer* m = PsdPatternedLayer(W / 3 + 1, H / 3 + 1, ie8g, 4, 1, 1);
  m->IsMask = true;
  layers.Add(m);
  TIEPsdLayer* s = PsdPatternedLayer(3, 2, ie24RGB, 5, 2, 3);
  // The 3 x 2 bitmap is shown a little larger than the document itself, 11 x 8 for W = 9 and H =
  // 7, so both the stretching and a layer reaching past the canvas go into the hash.
  s->Width = W + 2;
  s->Height = H + 1;
  s->UseResampleFilter = Filtered;
  s->ResampleFilter = rfFastLinear;
  s->Name = "stretched layer";
  layers.Add(s);
  // Bitmap is not set for this layer: the writer has to cope with an entry that has a name but no
  // pixels.
  auto* e = new TIEPsdLayer();
  e->Name = "empty";
  layers.Add(e);
  TIOParamsVals p;
  p.SetDpiX(300);
  p.SetDpiY(72);
  p.XMP_Info = "<x:xmpmeta>odd</x:xmpmeta>";
  std::vector<uint8_t> data = PsdWriteBytes(&merged, &layers, p);
  PsdFreeLayers(&layers);
  return data;
}

}  // namespace

// The written bytes of a table of documents (every format, odd and even widths, with and without
// layers, masks, stretched and empty layers, resources) stay exactly what they were: the writer's
// steps may be rearranged, never its output.
TEST(PsdCodec, WrittenBytesStayTheSame) {
  // As a program writes them: the library started (its colour reducer and CMYK route in place),
  // whatever the cases before this one left started or ended.
  struct TStarted {
    TStarted() { IEImagingStartup(); }
    // In a destructor, so the library is also shut down when the ASSERT on the table size leaves
    // the test early.
    ~TStarted() { IEImagingShutdown(); }
  } started;
  struct TCase {
    const char* Name;
    size_t Size;
    uint64_t Hash;
  };
  // The order is that of the loops below: nine formats at three widths, then the nine again at two
  // layered widths, 27 + 18 = 45 rows. The comparison goes by position, so a new format or width
  // needs its rows at the matching place.
  const std::vector<TCase> want = {
      {"1g 1", 172, 0x60e99f4e683936a7ull},
      {"1g 7", 172, 0x41c802b924f1a417ull},
      {"1g 33", 212, 0x8da417c4343bd82bull},
      {"8g 1", 200, 0xd55500357dedf256ull},
      {"8g 7", 260, 0x1d2f636820dcaab6ull},
      {"8g 33", 520, 0x0b0225dc9e32a162ull},
      {"16g 1", 215, 0x0e9895ab6d6d9cc5ull},
      {"16g 7", 331, 0x3aa67e74d77e26eaull},
      {"16g 33", 851, 0xd5a478defd74d5b9ull},
      {"8p 1", 982, 0xdc6b32344aeb0780ull},
      {"8p 7", 1042, 0x7af6da622325db00ull},
      {"8p 33", 1302, 0x2591b78bb921b14cull},
      {"24 1", 296, 0x2183ff1df1253911ull},
      {"24 7", 476, 0xaaf977d9ab89d568ull},
      {"24 33", 1256, 0x585e04d088b04521ull},
      {"32 1", 316, 0xad7398987873cd6full},
      {"32 7", 496, 0x47b3cb7425150d94ull},
      {"32 33", 1276, 0x95971c46d2328c83ull},
      {"48 1", 331, 0x61a3cbc78c7bf448ull},
      {"48 7", 687, 0x7c7cde03e2332e93ull},
      {"48 33", 2247, 0x8c6230675c170264ull},
      {"cmyk 1", 344, 0xd61a0b61bb3711faull},
      {"cmyk 7", 584, 0xf310f7e0844d704cull},
      {"cmyk 33", 1624, 0x287545c58f14522eull},
      {"lab 1", 296, 0xb93d98896d20bbe3ull},
      {"lab 7", 476, 0xe513a7d6aa63bdd2ull},
      {"lab 33", 1256, 0x0cf31eb039fd7e53ull},
      {"1g layered 9", 539, 0xb5c856bb2a076876ull},
      {"1g layered 20", 578, 0x9666446826f30d06ull},
      {"8g layered 9", 786, 0xe93183a421467ea1ull},
      {"8g layered 20", 1077, 0xe595160cbeb000e5ull},
      {"16g layered 9", 1083, 0xb8de20a646f942e8ull},
      {"16g layered 20", 1585, 0x19c6819810485018ull},
      {"8p layered 9", 1568, 0xdbc4e91fdc0eb814ull},
      {"8p layered 20", 1859, 0x8d7dfdde2c3c61bdull},
      {"24 layered 9", 1394, 0x7bac18af1ed68241ull},
      {"24 layered 20", 2201, 0x074a7a928f134dc2ull},
      {"32 layered 9", 1422, 0xe5703d2ab1cb6063ull},
      {"32 layered 20", 2229, 0xefce23a891aaa2a3ull},
      {"48 layered 9", 1815, 0xbca375608b17f208ull},
      {"48 layered 20", 3597, 0x14b899f2f05c5a3cull},
      {"cmyk layered 9", 1662, 0x19b7ed1ddc610eaaull},
      {"cmyk layered 20", 2638, 0x2c3aa61eb6cb57bcull},
      {"lab layered 9", 1394, 0x1c6b1cd5ebf39b94ull},
      {"lab layered 20", 2195, 0xa6b53b157aa39475ull},
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> got;
  const std::pair<const char*, TIEPixelFormat> formats[] = {
      {"1g", ie1g},     {"8g", ie8g},       {"16g", ie16g},   {"8p", ie8p},      {"24", ie24RGB},
      {"32", ie32RGB},  {"48", ieRGB48},    {"cmyk", ieCMYK}, {"lab", ieCIELab},
  };
  // Widths 1, 7 and 33 leave the last byte of a 1-bit row partly used (33 pixels take 5 bytes),
  // and the width is also the seed of the pattern.
  for (auto [name, f] : formats)
    for (int w : {1, 7, 33}) {
      TIEBitmap b;
      PsdPatterned(b, w, 5, f, w);
      TIOParamsVals p;
      got.emplace_back(std::string(name) + " " + std::to_string(w), PsdWriteBytes(&b, nullptr, p));
    }
  // Only the width of 20 uses the resampling filter, so both ways of stretching a layer are
  // covered without doubling the table.
  for (auto [name, f] : formats)
    for (int w : {9, 20})
      got.emplace_back(std::string(name) + " layered " + std::to_string(w), PsdLayeredBytes(f, w, 7, w == 20));
  std::string table;
  for (auto& [name, bytes] : got) {
    char line[160];
    // Each line is printed in the form of the rows of want, so the text shown on a mismatch in
    // number can be compared with the table, or put in its place once a change of output is
    // intended.
    std::snprintf(line, sizeof line, "      {\"%s\", %zu, 0x%016llxull},\n", name.c_str(), bytes.size(),
                  static_cast<unsigned long long>(PsdFnv1a(bytes)));
    table += line;
  }
  // An ASSERT, because the loop below indexes want by positions in got and would run past its end
  // if it were shorter.
  ASSERT_EQ(want.size(), got.size()) << table;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(got[i].first);
    EXPECT_EQ(want[i].Name, got[i].first);
    EXPECT_EQ(want[i].Size, got[i].second.size());
    EXPECT_EQ(want[i].Hash, PsdFnv1a(got[i].second));
  }
}
