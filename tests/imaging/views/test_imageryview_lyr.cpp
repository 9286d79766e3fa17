// Layer files of the single-image view: round trips of every stored field with each kind of image
// storage, older versions, detection by content, loading through the IO companion, and damaged
// files refused with the view left as it was.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/codecs/iezlib.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/streams.h"
#include "viewtest.h"
#include "tests/support/flatpng.h"
#include "tests/support/tempfolder.h"

namespace {

using viewtest::ViewFixture;

// Every field a layer file keeps, with the image.
struct LyrTestLayerState {
  bool Visible, ShowBox, ClipToImage, Locked, MagnifyEnabled, UseResampleFilter, IsMask, Selectable, DimOutside;
  // Width and Height are the layer's size override, which can differ from the size of its bitmap
  // kept in BW and BH.
  int32_t Opacity, Left, Top, Width, Height, UserDataSize;
  double MagnifyRate;
  uint8_t MagnifyShape, MagnifySource, BlendMode;
  TResampleFilter ResampleFilter;
  std::string Name, UserData;
  int BW, BH;
  TIEPixelFormat PF;
  // Pixels holds the rows one after another without their padding. Alpha has one byte a pixel, and
  // stays empty when the bitmap has no alpha channel.
  std::vector<uint8_t> Pixels, Alpha;
};

// Copies the layer by value, image and user data included, so a state taken before a load can
// still be compared after the load has replaced the layer.
LyrTestLayerState LyrTestCapture(TIELayer* L) {
  LyrTestLayerState s{};
  s.Visible = L->Visible;
  s.ShowBox = L->ShowBox;
  s.ClipToImage = L->ClipToImage;
  s.Locked = L->Locked;
  s.MagnifyEnabled = L->MagnifyEnabled;
  s.UseResampleFilter = L->UseResampleFilter;
  s.IsMask = L->IsMask;
  s.Selectable = L->Selectable;
  s.DimOutside = L->DimOutside;
  s.Opacity = L->Opacity;
  s.Left = L->Left;
  s.Top = L->Top;
  s.Width = L->Width;
  s.Height = L->Height;
  s.UserDataSize = L->UserDataSize;
  s.MagnifyRate = L->MagnifyRate;
  s.MagnifyShape = L->MagnifyShape;
  s.MagnifySource = L->MagnifySource;
  s.BlendMode = L->BlendMode;
  s.ResampleFilter = L->ResampleFilter;
  s.Name = L->Name;
  // Assigned with its length, because user data may contain zero bytes.
  if (L->UserDataSize > 0) s.UserData.assign(static_cast<const char*>(L->UserData), L->UserDataSize);
  TIEBitmap* b = L->Bitmap;
  s.BW = b->Width();
  s.BH = b->Height();
  s.PF = b->PixelFormat();
  // The bytes of a row that hold pixels: 12 pixels of 24 bits give 36, 9 pixels of 8 bits give 9.
  // Padding after them carries no image data and must not take part in the comparison.
  const int bytes = b->Width() * IEBitsPerPixel[b->PixelFormat()] / 8;
  for (int y = 0; y < b->Height(); ++y)
    s.Pixels.insert(s.Pixels.end(), b->Scanline(y), b->Scanline(y) + bytes);
  if (b->HasAlphaChannel())
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x) s.Alpha.push_back(b->GetAlpha(x, y));
  return s;
}

// Compares field by field, so that a failure names the field, and the trace adds the layer's
// index. Rates are compared exactly, since the file stores the eight bytes of the double.
void LyrTestExpectSame(const LyrTestLayerState& a, const LyrTestLayerState& b, bool WithAlpha, int Index) {
  SCOPED_TRACE("layer " + std::to_string(Index));
  EXPECT_EQ(a.Visible, b.Visible);
  EXPECT_EQ(a.ShowBox, b.ShowBox);
  EXPECT_EQ(a.ClipToImage, b.ClipToImage);
  EXPECT_EQ(a.Locked, b.Locked);
  EXPECT_EQ(a.MagnifyEnabled, b.MagnifyEnabled);
  EXPECT_EQ(a.UseResampleFilter, b.UseResampleFilter);
  EXPECT_EQ(a.IsMask, b.IsMask);
  EXPECT_EQ(a.Selectable, b.Selectable);
  EXPECT_EQ(a.DimOutside, b.DimOutside);
  EXPECT_EQ(a.Opacity, b.Opacity);
  EXPECT_EQ(a.Left, b.Left);
  EXPECT_EQ(a.Top, b.Top);
  EXPECT_EQ(a.Width, b.Width);
  EXPECT_EQ(a.Height, b.Height);
  EXPECT_EQ(a.MagnifyRate, b.MagnifyRate);
  EXPECT_EQ(a.MagnifyShape, b.MagnifyShape);
  EXPECT_EQ(a.MagnifySource, b.MagnifySource);
  EXPECT_EQ(a.BlendMode, b.BlendMode);
  EXPECT_EQ(a.ResampleFilter, b.ResampleFilter);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.UserDataSize, b.UserDataSize);
  EXPECT_EQ(a.UserData, b.UserData);
  EXPECT_EQ(a.BW, b.BW);
  EXPECT_EQ(a.BH, b.BH);
  EXPECT_EQ(a.PF, b.PF);
  // Compared inside EXPECT_TRUE, so that a difference prints one short message and not two whole
  // pixel arrays.
  EXPECT_TRUE(a.Pixels == b.Pixels) << "pixels differ";
  if (WithAlpha) { EXPECT_TRUE(a.Alpha == b.Alpha) << "alpha differs"; }
}

// Hands the layer a block from malloc and keeps no pointer to it. An earlier block would not be
// released here, so call it on a layer that has no user data yet.
void LyrTestSetUser(TIELayer* L, const std::string& Text) {
  L->UserData = std::malloc(Text.size());
  std::memcpy(L->UserData, Text.data(), Text.size());
  L->UserDataSize = static_cast<int32_t>(Text.size());
}

// Copies the whole stream from its first byte, wherever its position is, and leaves that position
// alone.
std::vector<uint8_t> LyrTestBytes(TMemoryStream& M) {
  const auto* p = static_cast<const uint8_t*>(M.Memory());
  return std::vector<uint8_t>(p, p + M.Size());
}

// Overwrites four bytes in place, low byte first, as the file stores its numbers: 6 becomes 06 00
// 00 00. At + 4 must not pass the end of D. The value goes through uint32_t so that negative
// numbers shift as plain bits.
void LyrTestPut32(std::vector<uint8_t>& D, size_t At, int32_t V) {
  const uint32_t u = static_cast<uint32_t>(V);
  for (int i = 0; i < 4; ++i) D[At + i] = static_cast<uint8_t>(u >> (8 * i));
}

// The reverse of LyrTestPut32. The bytes are gathered unsigned, and the last cast brings back
// negative values such as the storage kinds -1 and -2.
int32_t LyrTestGet32(const std::vector<uint8_t>& D, size_t At) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(D[At + i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// The picture storage set up while a load runs (IEStorageObserver), in bytes.
int64_t gLyrTestStorage = 0;
// Counts what is set up and ignores negative amounts, so a later release cannot hide an
// allocation. A total of 0 therefore means that no storage was set up since the last reset.
void LyrTestObserve(int64_t Bytes) { gLyrTestStorage += std::max<int64_t>(Bytes, 0); }

void LyrTestAppend32(std::string& S, uint32_t V) {
  for (int i = 0; i < 4; ++i) S += static_cast<char>(V >> (8 * i));
}

// A layer file (version 6, images in PNG) of Layers layers, each the same 1-bit PNG of W x H.
void LyrTestWriteOneBitPngLayers(TMemoryStream& M, int Layers, int W, int H) {
  // One PNG is built and then appended once for each layer, so the file grows only by its few
  // packed bytes a layer while the declared pixels add up.
  const std::string png = flatpng::OneBitPalettePng(W, H);
  std::string s("IMAGERYLAYERS", 13);
  LyrTestAppend32(s, 6);
  LyrTestAppend32(s, uint32_t(ioPNG));
  LyrTestAppend32(s, uint32_t(Layers));
  // The records come before the images, and each ends with the position of its image, which is not
  // known yet. These are the places to fill in later.
  std::vector<size_t> offsets;
  for (int i = 0; i < Layers; ++i) {
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end.
    s += std::string("\x01\x00", 2);  // visible, no box
    LyrTestAppend32(s, 255);         // opacity
    LyrTestAppend32(s, 0);           // left
    LyrTestAppend32(s, 0);           // top
    s += std::string("\x00\x00\x00", 3);  // clip, locked, magnify
    s += std::string("\0\0\0\0\0\0\xF0\x3F", 8);  // magnify rate 1.0
    s += std::string("\x00\x00\x00", 3);  // shape, source, blend
    LyrTestAppend32(s, uint32_t(W));
    LyrTestAppend32(s, uint32_t(H));
    s += std::string("\x00\x00", 2);  // filter, use it
    LyrTestAppend32(s, 0);              // name
    LyrTestAppend32(s, 0);              // user data
    s += std::string("\x00\x01\x00", 3);  // mask, selectable, dim outside
    offsets.push_back(s.size());
    // Eight zero bytes hold the place of the image position. They complete a record of 57 bytes,
    // as name and user data are empty.
    s.append(8, '\0');
  }
  for (int i = 0; i < Layers; ++i) {
    const uint64_t at = s.size();
    // Writes the image position into its record, low byte first. The position counts from the
    // start of the string, which is also the start of the stream.
    for (int b = 0; b < 8; ++b) s[offsets[size_t(i)] + size_t(b)] = static_cast<char>(at >> (8 * b));
    s += png;
  }
  // Drops what the stream held before. The write leaves the position at the end, so the caller
  // must go back to 0 before loading.
  M.SetSize(0);
  M.WriteBuffer(s.data(), int64_t(s.size()));
}

// Builds the three layers that the tests save, captures them, and puts a different view in their
// place, so that a load which did nothing cannot pass for one that worked.
class ImageryViewLyr : public ViewFixture {
protected:
  void SetUp() override {
    ViewFixture::SetUp();
    Dir = Folder.Path();
  }
  void TearDown() override {
    ViewFixture::TearDown();
  }
  // Three layers whose every stored field differs from a new layer's: a coordinate picture, a
  // half-transparent gradient with a size override, and an 8-bit grey mask.
  void BuildLayers() {
    // Layer 0 is the 40 x 30 base. Only its name and opacity are changed, and tests that compute
    // byte positions rely on the name having four letters.
    Load(40, 30);
    TIELayer* L0 = View->GetLayer(0);
    L0->Name = "Base";
    L0->Opacity = 250;
    const int a = View->AddLayer();
    TIEBitmap* b = View->GetIEBitmap();
    b->Allocate(12, 10, ie24RGB);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) {
        // TIERGBPixel is filled in the order blue, green, red, so red is the constant 99. The
        // largest values, 11 x 20 = 220 and 9 x 25 = 225, still fit a byte.
        b->SetPixelRGB(x, y, TIERGBPixel{static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 25), 99});
        // As y stays below 10, x * 10 + y differs for each pixel, from 0 to 119, so a swapped row
        // or column shows up in the comparison.
        b->SetAlpha(x, y, static_cast<uint8_t>(x * 10 + y));
      }
    TIELayer* L1 = View->GetLayer(a);
    L1->Visible = false;
    L1->ShowBox = false;
    L1->Opacity = 128;
    L1->Left = -7;
    L1->Top = 9;
    L1->ClipToImage = true;
    L1->Locked = true;
    L1->MagnifyEnabled = true;
    L1->MagnifyRate = 3.25;
    L1->MagnifyShape = 1;
    L1->MagnifySource = 0;
    L1->BlendMode = 4;
    // The override of 24 x 15 differs from the bitmap's 12 x 10, so a loader that mixes up the two
    // sizes is caught.
    L1->Width = 24;
    L1->Height = 15;
    L1->ResampleFilter = rfLanczos3;
    L1->UseResampleFilter = true;
    L1->Name = "Gradient layer";
    // Ten bytes with a zero in the middle: user data is a block with a length and must not be cut
    // at the zero.
    LyrTestSetUser(L1, std::string("user\0block", 10));
    L1->Selectable = false;
    L1->DimOutside = true;
    const int m = View->AddLayer();
    TIEBitmap* mb = View->GetIEBitmap();
    mb->Allocate(9, 7, ie8g);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) mb->SetPixel8(x, y, static_cast<uint8_t>(x * 28 + y));
    View->GetLayer(m)->IsMask = true;
    View->GetLayer(m)->Visible = false;
    View->GetLayer(m)->Left = 3;
    // Layer 0 is made current so that a test can tell whether saving puts the current layer back,
    // and whether loading moves it to the last layer.
    View->SetLayersCurrent(0);
  }
  // Returns copies in layer order, so index i here is layer i of the view at the time of the call.
  std::vector<LyrTestLayerState> CaptureAll() {
    View->SyncLayers();
    std::vector<LyrTestLayerState> all;
    for (int i = 0; i < View->GetLayersCount(); ++i) all.push_back(LyrTestCapture(View->GetLayer(i)));
    return all;
  }
  // A different view state that loading must replace (or, when refused, keep).
  void Scramble() {
    View->ClearLayers();
    Load(17, 13, false);
    View->GetLayer(0)->Name = "Other";
    const int l = View->AddLayer();
    View->GetLayer(l)->Name = "Kept";
    View->GetLayer(l)->Left = 2;
    View->SetLayersCurrent(0);
  }
  TTestFolder Folder{"orv_viewlyr_"};
  std::string Dir;
};

// ---------------------------------------------------------------- round trips

struct LyrTestStorage {
  const char* Name;
  // Requested is passed to SaveLayersToStream, Stored is what the header must then say. -1 packs
  // raw bitmaps with deflate, -2 stores them plain, and other values name an image format.
  int32_t Requested, Stored;
  bool KeepsAlpha;
};

// Joins the layer helpers with the storage kind, so the test body runs once for each entry of the
// list below.
class ImageryViewLyrStorage : public ImageryViewLyr, public ::testing::WithParamInterface<LyrTestStorage> {};

TEST_P(ImageryViewLyrStorage, EveryFieldAndImageComesBack) {
  const LyrTestStorage st = GetParam();
  BuildLayers();
  const auto before = CaptureAll();
  TMemoryStream m;
  // Data before the layer stream: image offsets are absolute positions of the stream.
  m.WriteBuffer("prefix!", 7);
  View->SaveLayersToStream(&m, st.Requested);
  EXPECT_EQ(View->LayersCurrent(), 0) << "the current layer is restored";
  // Still on after the save. If it were left off, later requests could make layer 1 current,
  // although it is not selectable.
  EXPECT_TRUE(View->HonourSelectable);
  const auto bytes = LyrTestBytes(m);
  ASSERT_GT(bytes.size(), 32u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[7]), 13), "IMAGERYLAYERS");
  // After the prefix of 7 bytes and the magic of 13, the version is at 20, the storage kind at 24
  // and the layer count at 28, so the header ends at 32.
  EXPECT_EQ(LyrTestGet32(bytes, 20), 6);
  EXPECT_EQ(LyrTestGet32(bytes, 24), st.Stored);
  EXPECT_EQ(LyrTestGet32(bytes, 28), 3);

  Scramble();
  // The load starts at the magic, not at the start of the stream, while the image positions in the
  // records still count from byte 0.
  m.SetPosition(7);
  ASSERT_TRUE(View->LoadLayersFromStream(&m));
  ASSERT_EQ(View->GetLayersCount(), 3);
  EXPECT_EQ(View->LayersCurrent(), 2) << "the last layer read is current";
  const auto after = CaptureAll();
  // Captured before the save and after the load, with the scrambled view in between, so equal
  // states can only have come through the stream.
  for (int i = 0; i < 3; ++i) LyrTestExpectSame(before[i], after[i], st.KeepsAlpha, i);
  EXPECT_EQ(View->GetIEBitmap(), View->GetLayer(2)->Bitmap);
}

// The last kind asks for TIFF and expects PNG in the header. The entry's name becomes the end of
// the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, ImageryViewLyrStorage,
                         ::testing::Values(LyrTestStorage{"RawDeflated", -1, -1, true},
                                           LyrTestStorage{"RawPlain", -2, -2, true},
                                           LyrTestStorage{"Png", ioPNG, ioPNG, true},
                                           LyrTestStorage{"TiffAsPng", ioTIFF, ioPNG, true}),
                         [](const ::testing::TestParamInfo<LyrTestStorage>& I) { return std::string(I.param.Name); });

// A flat layer, which deflate packs close to its densest (a white 1000 x 1000 layer is some 3 KB),
// comes back from the file the view wrote, at every size: the loader holds deflated rows to what
// deflate can expand to, not to that with an alpha channel counted in that the layer has not.
TEST_F(ImageryViewLyr, AFlatLayerTheViewWroteLoadsAgain) {
  // Deflate reaches at most about 1032 to 1. The smallest size has 3,000,000 bytes of pixels,
  // which need some 2,900 bytes at the least, so the saved layer is close to that limit.
  for (const auto& [w, h] : {std::pair{1000, 1000}, std::pair{2000, 2000}, std::pair{4000, 3000}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    View->ClearLayers();
    View->GetIEBitmap()->Allocate(w, h, ie24RGB);
    View->GetIEBitmap()->Fill(0xFFFFFF);
    View->Update();
    const std::string file = Dir + "/white.lyr";
    {
      // The inner block closes the file before the load opens it again.
      TFileStream fs(file, fmCreate);
      View->SaveLayersToStream(&fs, -1);
    }
    Scramble();
    ASSERT_TRUE(View->LoadLayersFromFile(file));
    ASSERT_EQ(View->GetLayersCount(), 1);
    TIEBitmap* b = View->GetLayer(0)->Bitmap;
    ASSERT_EQ(b->Width(), w);
    ASSERT_EQ(b->Height(), h);
    // Samples the corners, the middles of the edges and the centre, which shows a load that
    // stopped part of the way without reading millions of pixels.
    for (int y : {0, h / 2, h - 1})
      for (int x : {0, w / 2, w - 1}) EXPECT_EQ(b->GetPixelRGB(x, y), (TIERGBPixel{255, 255, 255})) << x << "," << y;
  }
}

// The layers of a file share one read budget, which counts what they hold: eight PNG layers of
// 3 MB each and the view's copy of the first (27 MB) are more than a limit of 20 MB, and the
// file is refused from its headers, before any layer is decoded (no picture storage is set up),
// with the view left as it was. Under a limit of 30 MB the file loads: each layer's decoding
// gives back what it built on the way, so what the load held at once is the layers, the copy
// and one layer's decoding.
TEST_F(ImageryViewLyr, TheLayersOfAFileShareOneBudget) {
  View->ClearLayers();
  View->GetIEBitmap()->Allocate(1000, 1000, ie24RGB);
  View->GetIEBitmap()->Fill(0xFFFFFF);
  for (int i = 1; i < 8; ++i) {
    View->AddLayer();
    View->GetIEBitmap()->Allocate(1000, 1000, ie24RGB);
    // Another colour for each layer, so the images are not copies of one another.
    View->GetIEBitmap()->Fill(TColor(0x102030 * i));
  }
  View->SetLayersCurrent(0);
  TMemoryStream m;
  View->SaveLayersToStream(&m, ioPNG);
  Scramble();
  {
    // The limit holds until the end of the block, so the next block can set its own.
    const TIEReadBudget::TLimit limit(int64_t(20) << 20);
    m.SetPosition(0);
    gLyrTestStorage = 0;
    // The observer is global. It is set just before the load and cleared right after it, so that
    // only storage from the load is counted.
    IEStorageObserver = &LyrTestObserve;
    EXPECT_FALSE(View->LoadLayersFromStream(&m));
    IEStorageObserver = nullptr;
    EXPECT_EQ(gLyrTestStorage, 0) << "no layer was decoded";
    // Nine pictures of 3,000,000 bytes are 27,000,000, or 25.7 when a megabyte is 1,048,576 bytes,
    // shown as 26. The megapixels count the eight layers without the copy.
    EXPECT_EQ(TIEReadBudget::Refusal(),
              "8 layers: The pictures are 8.0 megapixels and need 26 MB, more than the 20 MB of memory the pictures "
              "of one file may take");
    ASSERT_EQ(View->GetLayersCount(), 2);
    EXPECT_EQ(View->GetLayer(1)->Name, "Kept");
  }
  {
    const TIEReadBudget::TLimit limit(int64_t(30) << 20);
    // Opened by the test around the load, so that what the load built can still be read from the
    // budget after it returns.
    const TIEReadBudget::TScope budget;
    m.SetPosition(0);
    ASSERT_TRUE(View->LoadLayersFromStream(&m)) << TIEReadBudget::Refusal();
    EXPECT_EQ(View->GetLayersCount(), 8);
    EXPECT_GE(TIEReadBudget::BuiltBytes(), 27e6) << "every layer and the copy counted";
    // The allowance of 6,000,000 bytes is two pictures of this size. Keeping the decoding buffers
    // of all eight layers would go past it.
    EXPECT_LE(TIEReadBudget::BuiltBytes(), 27e6 + 6e6) << "one layer's decoding at a time";
  }
  m.SetPosition(0);
  // Both blocks have ended, so the same stream now loads under the limit that applied before the
  // test.
  ASSERT_TRUE(View->LoadLayersFromStream(&m));
  EXPECT_EQ(View->GetLayersCount(), 8);
}

// Layer files of 1-bit palette PNG layers packed at deflate's floor (a layer of 8192 x 5200, 128
// MB as the 24-bit pixels it is read into, in 5 KB), as a fuzzer made them: their headers are
// surveyed before any layer is decoded, and files whose layers together declare more than the
// memory limit are refused at once, at the program's own limit, without setting up any picture
// storage. A file within the limit loads, every layer in its colours.
TEST_F(ImageryViewLyr, LayersDeclaringMoreThanTheLimitAreRefusedFromTheirHeaders) {
  struct TCase {
    int Layers, Width, Height;
    int64_t Limit;
    const char* Refusal;  // empty: the file loads
  };
  // A layer of 8192 x 5200 takes 127,795,200 bytes. Sixteen of them are 1,950 MB and would fit
  // into 2,048, but the view's copy of the first makes it 2,072. In the same way eight small
  // layers are 61 MB, and 69 with the copy, which is over 64 and under 80.
  const TCase cases[] = {
      {24, 8192, 5200, IEReadBudgetMemoryLimitBytes,
       "24 layers: The pictures are 1,022 megapixels and need 3,047 MB, more than the 2,048 MB of memory the "
       "pictures of one file may take"},
      {16, 8192, 5200, IEReadBudgetMemoryLimitBytes,
       "16 layers: The pictures are 682 megapixels and need 2,072 MB, more than the 2,048 MB of memory the pictures "
       "of one file may take"},
      {8, 2048, 1300, int64_t(64) << 20,
       "8 layers: The pictures are 21 megapixels and need 69 MB, more than the 64 MB of memory the pictures of one "
       "file may take"},
      {8, 2048, 1300, int64_t(80) << 20, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Layers) + " layers of " + std::to_string(c.Width) + " x " + std::to_string(c.Height));
    TMemoryStream m;
    LyrTestWriteOneBitPngLayers(m, c.Layers, c.Width, c.Height);
    Scramble();
    // Set after Scramble, so that the limit covers the load and not the building of the view it
    // must leave alone.
    const TIEReadBudget::TLimit limit(c.Limit);
    m.SetPosition(0);
    gLyrTestStorage = 0;
    IEStorageObserver = &LyrTestObserve;
    // Taken before the load, because the check is on the difference: a file refused from its
    // headers must add no decoding work.
    const double work = TIEReadBudget::WorkSpent();
    const bool loaded = View->LoadLayersFromStream(&m);
    IEStorageObserver = nullptr;
    // An empty text marks the case that loads. For the others the loop goes on after the checks of
    // the refusal.
    if (*c.Refusal != 0) {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(TIEReadBudget::Refusal(), c.Refusal);
      EXPECT_EQ(gLyrTestStorage, 0) << "no layer was decoded";
      EXPECT_EQ(TIEReadBudget::WorkSpent(), work);
      EXPECT_EQ(View->GetLayersCount(), 2) << "the view as it was";
      continue;
    }
    ASSERT_TRUE(loaded) << TIEReadBudget::Refusal();
    ASSERT_EQ(View->GetLayersCount(), c.Layers);
    for (int i = 0; i < c.Layers; ++i) {
      TIEBitmap* b = View->GetLayer(i)->Bitmap;
      ASSERT_EQ(b->Width(), c.Width);
      ASSERT_EQ(b->Height(), c.Height);
      // The last pixel of the last row is there only if the whole image was decoded. The expected
      // colour is listed as blue, green, red.
      EXPECT_EQ(b->GetPixelAsRGB(c.Width - 1, c.Height - 1), (TIERGBPixel{flatpng::kBlue, flatpng::kGreen, flatpng::kRed}))
          << "layer " << i;
    }
  }
}

TEST_F(ImageryViewLyr, PngImagesAreRealPngFiles) {
  BuildLayers();
  TMemoryStream m;
  // TIFF is requested on purpose: the images must be stored as PNG all the same.
  View->SaveLayersToStream(&m, ioTIFF);
  const auto bytes = LyrTestBytes(m);
  // The first layer image starts at the offset kept at the end of layer 0's record.
  const size_t nameAt = 25 + 38;
  const int32_t nameLen = LyrTestGet32(bytes, nameAt);
  // Skips the name length and the name, the length of the empty user data, and the three flags: 63
  // + 4 + 4 + 4 + 0 + 3 = 78.
  const size_t offsetAt = nameAt + 4 + nameLen + 4 + 0 + 3;
  // Reads the low half of the eight-byte position, which is enough for a stream this small.
  const int32_t offset = LyrTestGet32(bytes, offsetAt);
  ASSERT_GT(offset, 0);
  ASSERT_LT(static_cast<size_t>(offset) + 8, bytes.size());
  EXPECT_EQ(std::memcmp(&bytes[static_cast<size_t>(offset)], "\x89PNG\r\n\x1A\n", 8), 0);
}

TEST_F(ImageryViewLyr, AVersionTwoStreamLoadsWithNewLayerDefaults) {
  // Version 2 records: no magnifier source, filters, name, user data, mask, selectable or dim flags.
  TIEBitmap img;
  viewtest::MakeCoordPicture(img, 6, 5);
  TMemoryStream raw;
  img.SaveRaw(&raw);
  TMemoryStream m;
  auto put32 = [&](int32_t v) { m.WriteBuffer(&v, 4); };
  auto put8 = [&](uint8_t v) { m.WriteBuffer(&v, 1); };
  m.WriteBuffer("IMAGERYLAYERS", 13);
  put32(2);
  // Storage kind -2, so each image is a length followed by a plain raw bitmap.
  put32(-2);
  put32(2);
  std::vector<int64_t> offsets;
  for (int i = 0; i < 2; ++i) {
    put8(1);   // visible
    put8(0);   // box
    put32(200);
    // Left is 0 and then 4, top 0 and then 3, so the checks on layer 1 cannot be met by the values
    // of layer 0.
    put32(i * 4);
    put32(i * 3);
    put8(0);
    put8(i == 0);  // locked
    put8(0);
    const double rate = 2.5;
    m.WriteBuffer(&rate, 8);
    put8(1);  // shape
    put8(0);  // blend
    put32(0);
    put32(0);
    // The image position is filled in later. Its eight bytes are written as two zero halves, of
    // which only the low one is replaced.
    offsets.push_back(m.Position());
    put32(0);
    put32(0);
  }
  for (int64_t at : offsets) {
    // The stream is at its end here, so this is where the image begins. The code goes back to fill
    // in the record, and must seek to the end again before it writes the length and the bitmap.
    const int32_t here = static_cast<int32_t>(m.Position());
    m.SetPosition(at);
    put32(here);
    m.Seek(0, soEnd);
    put32(static_cast<int32_t>(raw.Size()));
    m.WriteBuffer(raw.Memory(), raw.Size());
  }
  // Gives the view three layers with other values first. The source 0, the name and the filter of
  // the old layer 1 must not survive into the new one.
  BuildLayers();
  m.SetPosition(0);
  ASSERT_TRUE(View->LoadLayersFromStream(&m));
  ASSERT_EQ(View->GetLayersCount(), 2);
  TIELayer* L1 = View->GetLayer(1);
  EXPECT_EQ(L1->Opacity, 200);
  EXPECT_EQ(L1->Left, 4);
  EXPECT_EQ(L1->Top, 3);
  EXPECT_EQ(L1->MagnifyRate, 2.5);
  EXPECT_EQ(L1->MagnifyShape, 1);
  EXPECT_EQ(L1->MagnifySource, 1) << "new-layer default";
  EXPECT_EQ(L1->ResampleFilter, rfNone);
  EXPECT_FALSE(L1->UseResampleFilter);
  EXPECT_EQ(L1->Name, "");
  EXPECT_EQ(L1->UserDataSize, 0);
  EXPECT_FALSE(L1->IsMask);
  EXPECT_TRUE(L1->Selectable);
  EXPECT_FALSE(L1->DimOutside);
  EXPECT_EQ(L1->Bitmap->Width(), 6);
  EXPECT_TRUE(L1->Bitmap->GetPixelRGB(5, 4) == img.GetPixelRGB(5, 4));
  EXPECT_EQ(View->GetLayer(0)->Bitmap->Width(), 6);
}

TEST_F(ImageryViewLyr, ACountOfZeroLeavesLayerZeroAlone) {
  BuildLayers();
  const auto before = CaptureAll();
  TMemoryStream m;
  m.WriteBuffer("IMAGERYLAYERS", 13);
  // Version 6, raw deflated storage and no layers: a complete header of 25 bytes with nothing
  // after it.
  const int32_t h[3] = {6, -1, 0};
  m.WriteBuffer(h, 12);
  m.SetPosition(0);
  EXPECT_FALSE(LyrDetect(&m)) << "detection wants a layer";
  // There is no rewind before this, so it also depends on LyrDetect having put the position back.
  EXPECT_TRUE(View->LoadLayersFromStream(&m));
  // Layers 1 and 2 are gone, while layer 0 keeps the pixels it had. An empty layer list counts as
  // a successful load.
  ASSERT_EQ(View->GetLayersCount(), 1);
  EXPECT_TRUE(LyrTestCapture(View->GetLayer(0)).Pixels == before[0].Pixels);
}

// ---------------------------------------------------------------- detection

TEST_F(ImageryViewLyr, DetectionByContentRestoresThePosition) {
  BuildLayers();
  TMemoryStream good;
  good.WriteBuffer("xyz", 3);
  View->SaveLayersToStream(&good, -1);
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    int64_t At;
    bool Expected;
  };
  std::vector<uint8_t> foreign = LyrTestBytes(good);
  // Byte 5 is the third letter of the magic, since three bytes of other data come first.
  foreign[5] = 'X';
  std::vector<uint8_t> noLayers = LyrTestBytes(good);
  // The layer count follows the magic, the version and the storage kind: 13 + 4 + 4 = 21 bytes
  // into the layer data.
  LyrTestPut32(noLayers, 3 + 21, 0);
  std::vector<uint8_t> shortHeader = LyrTestBytes(good);
  // Leaves 17 of the 25 header bytes. The magic is whole, so the result rests on the length alone.
  shortHeader.resize(20);
  const Case cases[] = {
      {"layer file after other data", LyrTestBytes(good), 3, true},
      {"foreign magic", foreign, 3, false},
      {"no layers", noLayers, 3, false},
      {"shorter than a header", shortHeader, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryStream s;
    s.WriteBuffer(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
    s.SetPosition(c.At);
    EXPECT_EQ(LyrDetect(&s), c.Expected);
    EXPECT_EQ(s.Position(), c.At);
    // Compared with the expected answer in both directions, so the general search must also not
    // report ioLYR for the three bad streams.
    EXPECT_EQ(IEFindStreamFormat(&s) == ioLYR, c.Expected);
    EXPECT_EQ(s.Position(), c.At);
  }
}

// ---------------------------------------------------------------- through the IO companion

TEST_F(ImageryViewLyr, TheIOCompanionLoadsALayerFileIntoTheView) {
  BuildLayers();
  const auto before = CaptureAll();
  const std::string f = Dir + "/picture.lyr";
  {
    TFileStream fs(f, fmCreate);
    View->SaveLayersToStream(&fs, -1);
  }
  Scramble();
  TImageryIO* io = View->GetIO();
  io->LoadFromFile(f);
  // The companion reports failure through Aborting and not through a return value, so this is
  // checked before the layers.
  EXPECT_FALSE(io->Aborting.load());
  EXPECT_EQ(io->Params->FileType, ioLYR);
  ASSERT_EQ(View->GetLayersCount(), 3);
  for (int i = 0; i < 3; ++i) LyrTestExpectSame(before[i], LyrTestCapture(View->GetLayer(i)), true, i);
  // The size reported is that of layer 0, not the 9 x 7 of the last layer.
  EXPECT_EQ(io->Params->Width, 40);
  EXPECT_EQ(io->Params->Height, 30);

  // By content from a stream, too.
  Scramble();
  TFileStream fs(f, fmOpenRead | fmShareDenyWrite);
  // A stream has no file name, so here the format can only be found from the content.
  io->LoadFromStream(&fs);
  EXPECT_FALSE(io->Aborting.load());
  ASSERT_EQ(View->GetLayersCount(), 3);
  EXPECT_EQ(View->GetLayer(1)->Name, "Gradient layer");
}

TEST_F(ImageryViewLyr, WithoutAViewTheLayersAreFlattenedIntoTheTarget) {
  Load(40, 30);
  const int l = View->AddLayer();
  View->GetIEBitmap()->Allocate(10, 10, ie24RGB);
  View->GetIEBitmap()->Fill(0x0000FF);  // red
  View->GetLayer(l)->Left = 5;
  View->GetLayer(l)->Top = 4;
  const std::string f = Dir + "/flat.lyr";
  {
    TFileStream fs(f, fmCreate);
    View->SaveLayersToStream(&fs, -2);
  }
  // Built without a view, so there are no layers to load into and the result goes to the attached
  // bitmap as one picture.
  TImageryIO io(nullptr);
  TIEBitmap target;
  io.AttachBitmap(&target);
  bool finished = false;
  io.OnFinishWork = [&](TObject*) { finished = true; };
  io.LoadFromFile(f);
  EXPECT_FALSE(io.Aborting.load());
  EXPECT_TRUE(finished);
  ASSERT_EQ(target.Width(), 40);
  ASSERT_EQ(target.Height(), 30);
  // The red layer covers x 5 to 14 and y 4 to 13. In the order blue, green, red the triple stands
  // for red.
  EXPECT_TRUE(target.GetPixelRGB(6, 5) == (TIERGBPixel{0, 0, 255}));
  TIEBitmap coord;
  viewtest::MakeCoordPicture(coord, 40, 30);
  // Outside the red layer the base must come through unchanged.
  EXPECT_TRUE(target.GetPixelRGB(30, 20) == coord.GetPixelRGB(30, 20));
}

// ---------------------------------------------------------------- damaged files

TEST_F(ImageryViewLyr, DamagedFilesAreRefusedWithTheViewUnchanged) {
  BuildLayers();
  TMemoryStream m1, m2, m3;
  View->SaveLayersToStream(&m1, -1);
  View->SaveLayersToStream(&m2, -2);
  View->SaveLayersToStream(&m3, ioPNG);
  const auto deflated = LyrTestBytes(m1), plain = LyrTestBytes(m2), png = LyrTestBytes(m3);
  // Positions in layer 0's record ("Base", no user data).
  const size_t nameAt = 25 + 38, userAt = nameAt + 4 + 4, offsetAt = userAt + 4 + 3;
  const size_t image0 = static_cast<size_t>(LyrTestGet32(deflated, offsetAt));
  const size_t image0Plain = static_cast<size_t>(LyrTestGet32(plain, offsetAt));
  // Layer 1's record ("Gradient layer", 10 bytes of user data), then layer 2's ("", none).
  const size_t record1 = 38 + 4 + 14 + 4 + 10 + 3 + 8;
  const size_t offset2At = offsetAt + 8 + record1 + 38 + 4 + 0 + 4 + 3;
  const size_t image2 = static_cast<size_t>(LyrTestGet32(deflated, offset2At));
  // Guards the arithmetic above. If the record layout or the test layers change, the test stops
  // here and does not damage the wrong bytes.
  ASSERT_GT(image2, image0);
  ASSERT_LT(image2, deflated.size());
  // The width field of layer 0's plain raw bitmap (after its palette).
  const size_t widthAt = image0Plain + 4 + 20 + 3 * static_cast<size_t>(LyrTestGet32(plain, image0Plain + 4 + 16));

  // A deflated raw bitmap whose header claims 60000 x 60000 pixels, in a dozen bytes.
  std::vector<uint8_t> huge = deflated;
  {
    TMemoryStream raw;
    raw.WriteBuffer("TIEBITMAPRAW", 12);
    const int32_t zero = 0, side = 60000;
    raw.WriteBuffer(&zero, 4);
    raw.WriteBuffer(&zero, 4);
    // The fixed fields after an empty palette: width at 0, height at 4 and pixel format at 8, with
    // the rest zero. No rows follow, although the size claimed would need 10.8 billion bytes.
    uint8_t fields[55] = {};
    std::memcpy(fields, &side, 4);
    std::memcpy(fields + 4, &side, 4);
    fields[8] = ie24RGB;
    raw.WriteBuffer(fields, 55);
    TMemoryStream packed;
    {
      // The block ends the compression stream, which writes out its last data, before the packed
      // size is read.
      TZCompressionStream z(&packed, 2);
      z.WriteBuffer(raw.Memory(), raw.Size());
    }
    // Cut where the image of layer 2 begins and given the new one, so layers 0 and 1 are intact
    // and the bad image is met last.
    huge.resize(image2);
    const int32_t n = static_cast<int32_t>(packed.Size());
    huge.insert(huge.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
    const auto* p = static_cast<const uint8_t*>(packed.Memory());
    huge.insert(huge.end(), p, p + packed.Size());
  }
  // Takes the bytes by value, as do the two helpers after it, so each case has its own copy and
  // the good files stay intact for the end of the test.
  auto with = [](std::vector<uint8_t> d, size_t at, int32_t v) {
    LyrTestPut32(d, at, v);
    return d;
  };
  auto cut = [](std::vector<uint8_t> d, size_t n) {
    d.resize(n);
    return d;
  };
  auto flip = [](std::vector<uint8_t> d, size_t from, size_t n) {
    // XOR with a value other than zero changes each byte it touches, so the damage is certain. The
    // range stops at the end of the data.
    for (size_t i = from; i < from + n && i < d.size(); ++i) d[i] ^= 0x5A;
    return d;
  };
  std::vector<uint8_t> badFilter = deflated;
  // The filter is the byte at 36 in a record, after the two numbers of the size override.
  badFilter[25 + 36] = 200;
  std::vector<uint8_t> image2Cut = flip(deflated, image2 + 4 + 8, 6);
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
  };
  // In the header the storage kind is at 17 and the count at 21. Within a record, which starts at
  // 25, left is at 6, top at 10 and the width override at 28. Each case spoils one thing in a file
  // that otherwise loads.
  const Case cases[] = {
      {"cut inside the records", cut(deflated, 40)},
      {"cut inside the last image", cut(deflated, deflated.size() - 12)},
      {"cut inside a plain image", cut(plain, plain.size() - 30)},
      {"cut inside a PNG image", cut(png, png.size() - 40)},
      {"layer count beyond the records", with(deflated, 21, 0x7FFFFFFF)},
      {"negative layer count", with(deflated, 21, -5)},
      {"image format of no reader", with(deflated, 17, 999)},
      {"image format of the layer file itself", with(deflated, 17, ioLYR)},
      {"name longer than the file", with(deflated, nameAt, 0x7FFFFFF0)},
      {"negative name length", with(deflated, nameAt, -1)},
      {"user data longer than the file", with(deflated, userAt, 0x7FFFFFF0)},
      {"negative size override", with(deflated, 25 + 28, -3)},
      {"size override beyond any zoomed extent", with(deflated, 25 + 28, 0x40000000)},
      {"position beyond any zoomed extent", with(deflated, 25 + 6, 0x7FFFFFF0)},
      {"negative position beyond any zoomed extent", with(deflated, 25 + 10, -0x7FFFFFF0)},
      {"resampling filter out of range", badFilter},
      {"image offset beyond the end", with(deflated, offsetAt, 0x7FFFFFF0)},
      {"image offset inside the header", with(deflated, offsetAt, 3)},
      {"image offset with a high word", with(deflated, offsetAt + 4, 1)},
      {"raw length beyond the end", with(deflated, image0, 0x7FFFFFF0)},
      {"negative raw length", with(plain, image0Plain, -9)},
      {"plain raw bitmap with a foreign magic", flip(plain, image0Plain + 4, 3)},
      {"plain raw bitmap larger than its rows", with(plain, widthAt, 5000)},
      {"damaged deflate data", flip(deflated, image0 + 4 + 2, 40)},
      {"damaged deflate data of the last layer", image2Cut},
      {"deflated bitmap claiming 60000 x 60000", huge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Done again for each case, so a load that changed the view cannot affect the case after it.
    Scramble();
    const auto before = CaptureAll();
    TMemoryStream s;
    s.WriteBuffer(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
    s.SetPosition(0);
    EXPECT_FALSE(View->LoadLayersFromStream(&s));
    // An assertion, because the loop below would index past the end if fewer layers were left.
    ASSERT_EQ(View->GetLayersCount(), 2);
    const auto after = CaptureAll();
    for (int i = 0; i < 2; ++i) LyrTestExpectSame(before[i], after[i], true, i);
    EXPECT_EQ(View->LayersCurrent(), 0);
  }
  // The intact files load (the cases above fail for their damage alone).
  for (const auto* good : {&deflated, &plain, &png}) {
    TMemoryStream s;
    s.WriteBuffer(good->data(), static_cast<int64_t>(good->size()));
    s.SetPosition(0);
    EXPECT_TRUE(View->LoadLayersFromStream(&s));
    EXPECT_EQ(View->GetLayersCount(), 3);
  }
}

TEST_F(ImageryViewLyr, ForeignAndVersionlessStreamsAreRefused) {
  BuildLayers();
  TMemoryStream good;
  View->SaveLayersToStream(&good, -2);
  auto bytes = LyrTestBytes(good);
  for (int32_t version : {0, -1}) {
    SCOPED_TRACE(version);
    Scramble();
    // The version follows the 13 bytes of the magic. Both values are written to the same place,
    // and the rest of the file stays valid.
    LyrTestPut32(bytes, 13, version);
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    EXPECT_FALSE(View->LoadLayersFromStream(&s));
    EXPECT_EQ(View->GetLayersCount(), 2);
    EXPECT_EQ(View->GetLayer(1)->Name, "Kept");
  }
  TMemoryStream png;
  TIEBitmap b(4, 4, ie24RGB);
  TImageryIO io(nullptr);
  io.AttachBitmap(&b);
  io.SaveToStream(&png, ioPNG);
  png.SetPosition(0);
  EXPECT_FALSE(View->LoadLayersFromStream(&png));
  // With a foreign magic the position is put back, so the caller can offer the same stream to
  // another reader.
  EXPECT_EQ(png.Position(), 0);
  EXPECT_EQ(View->GetLayer(1)->Name, "Kept");
}

TEST_F(ImageryViewLyr, TheIOCompanionReportsADamagedFile) {
  BuildLayers();
  TMemoryStream m;
  View->SaveLayersToStream(&m, -1);
  auto bytes = LyrTestBytes(m);
  // Takes 20 bytes off the last image. Header and records stay whole, so the damage lies only in
  // the image data.
  bytes.resize(bytes.size() - 20);
  const std::string f = Dir + "/damaged.lyr";
  {
    TFileStream fs(f, fmCreate);
    fs.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  Scramble();
  TImageryIO* io = View->GetIO();
  io->LoadFromFile(f);
  // The file still looks like a layer file, so the failure has to reach the caller through
  // Aborting, with the two layers from Scramble in place.
  EXPECT_TRUE(io->Aborting.load());
  EXPECT_EQ(View->GetLayersCount(), 2);
  EXPECT_EQ(View->GetLayer(1)->Name, "Kept");
}

}  // namespace
