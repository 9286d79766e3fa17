// PSD documents through the view's IO companion: a document's layers become the view's layers,
// and the view's layers are saved as a layered document with their flattened image.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "imaging/codecs/psdfilt.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/lists.h"
#include "platform/rtl/streams.h"
#include "viewtest.h"
#include "tests/support/tempfolder.h"

namespace {

using viewtest::ViewFixture;

class ImageryViewPsd : public ViewFixture {
protected:
  void SetUp() override {
    ViewFixture::SetUp();
    Dir = Folder.Path();
  }
  void TearDown() override {
    ViewFixture::TearDown();
  }
  // Works on the current layer, because GetIEBitmap returns that layer's bitmap. Right after
  // AddLayer this is the new layer, so the layers filled before keep their pixels.
  void FillCurrent(int W, int H, TIERGBPixel C) {
    View->GetIEBitmap()->Allocate(W, H, ie24RGB);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) View->GetIEBitmap()->SetPixelRGB(x, y, C);
    View->Update();
  }
  TTestFolder Folder{"orv_viewpsd_"};
  std::string Dir;
};

// The pixel's fields are stored blue first, so the arguments are turned round: (200, 0, 0) becomes
// {0, 0, 200}, which is red.
TIERGBPixel PsdViewRGB(int r, int g, int b) {
  return TIERGBPixel{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}

}  // namespace

TEST_F(ImageryViewPsd, SavedLayersLoadBackAsTheViewsLayers) {
  FillCurrent(40, 30, PsdViewRGB(200, 0, 0));
  const int l = View->AddLayer();
  FillCurrent(10, 8, PsdViewRGB(0, 0, 220));
  View->GetLayer(l)->Left = 5;
  View->GetLayer(l)->Top = 6;
  View->GetLayer(l)->Opacity = 255;
  View->GetLayer(l)->Name = "Blue";
  View->SetLayersCurrent(0);
  TImageryIO* io = View->GetIO();
  const std::string f = Dir + "/layers.psd";
  io->SaveToFile(f);
  ASSERT_FALSE(io->Aborting.load());
  // The view's layers are left as they were.
  ASSERT_EQ(View->GetLayersCount(), 2);
  // Saving must neither enlarge the layer to the 40 x 30 canvas nor leave an alpha channel on it.
  EXPECT_EQ(View->GetLayer(l)->Bitmap->Width(), 10);
  EXPECT_FALSE(View->GetLayer(l)->Bitmap->HasAlphaChannel());

  // The document: two layers, and a composite showing both.
  {
    // The codec reads the file directly, so the composite is checked without the view's own
    // loading. The abort flag is a local that has to outlive the call, since the record holds only
    // its address.
    TFileStream fs(f, fmOpenRead);
    TIEBitmap composite;
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TIEProgressRec rec;
    rec.Aborting = &abort;
    PsdReadImage(&fs, &composite, p, nullptr, false, rec);
    ASSERT_FALSE(abort.load());
    ASSERT_EQ(composite.Width(), 40);
    // The blue layer covers columns 5 to 14 and rows 6 to 13. (6, 7) lies within it, while (30,
    // 20) lies outside and shows the red base.
    EXPECT_TRUE(composite.GetPixelRGB(6, 7) == PsdViewRGB(0, 0, 220));
    EXPECT_TRUE(composite.GetPixelRGB(30, 20) == PsdViewRGB(200, 0, 0));
  }

  View->ClearLayers();
  // A 3 x 3 picture stands in the view before loading, so the sizes and colours checked below can
  // come only from the file.
  FillCurrent(3, 3, PsdViewRGB(1, 1, 1));
  io->Params->PSD_LoadLayers = true;
  io->LoadFromFile(f);
  ASSERT_FALSE(io->Aborting.load());
  ASSERT_EQ(View->GetLayersCount(), 2);
  EXPECT_EQ(View->LayersCurrent(), 0);
  TIELayer* base = View->GetLayer(0);
  ASSERT_EQ(base->Bitmap->Width(), 40);
  EXPECT_TRUE(base->Bitmap->GetPixelRGB(0, 0) == PsdViewRGB(200, 0, 0));
  EXPECT_TRUE(base->Locked);
  TIELayer* top = View->GetLayer(1);
  EXPECT_EQ(top->Left, 5);
  EXPECT_EQ(top->Top, 6);
  EXPECT_EQ(top->Name, "Blue");
  ASSERT_EQ(top->Bitmap->Width(), 10);
  ASSERT_EQ(top->Bitmap->Height(), 8);
  // (9, 7) is the last pixel of the 10 x 8 layer.
  EXPECT_TRUE(top->Bitmap->GetPixelRGB(9, 7) == PsdViewRGB(0, 0, 220));
  EXPECT_EQ(View->GetIEBitmap(), base->Bitmap);

  // Without layers asked for, the composite alone replaces the image.
  View->ClearLayers();
  io->Params->PSD_LoadLayers = false;
  io->LoadFromFile(f);
  ASSERT_FALSE(io->Aborting.load());
  EXPECT_EQ(View->GetLayersCount(), 1);
  // Blue at (6, 7) proves that the composite was loaded, as the base layer alone is red there.
  EXPECT_TRUE(View->GetIEBitmap()->GetPixelRGB(6, 7) == PsdViewRGB(0, 0, 220));
}

TEST_F(ImageryViewPsd, LayersNotCoveringTheDocumentLieOverATransparentCanvas) {
  TIEBitmap merged(40, 30, ie24RGB);
  // The merged picture is opaque green and differs from the layer, so the base canvas checked
  // below cannot have been taken from it unnoticed.
  merged.Fill(0x00FF00);
  TList layers;
  auto* L = new TIEPsdLayer();
  L->Bitmap = new TIEBitmap(10, 8, ie24RGB);
  L->Bitmap->Fill(0xFF0000);
  L->Left = 5;
  L->Top = 6;
  layers.Add(L);
  const std::string f = Dir + "/small_layer.psd";
  {
    // The inner block closes the stream before the view opens the same file.
    TFileStream fs(f, fmCreate);
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TIEProgressRec rec;
    rec.Aborting = &abort;
    PsdWriteImage(&fs, p, rec, &layers, &merged);
    ASSERT_FALSE(abort.load());
  }
  // The layers are needed until the write has returned, so they are freed only after it; the list
  // itself is a local.
  PsdFreeLayers(&layers);
  TImageryIO* io = View->GetIO();
  io->Params->PSD_LoadLayers = true;
  io->LoadFromFile(f);
  ASSERT_FALSE(io->Aborting.load());
  // One document layer gives two view layers here: a canvas of the document's size is put below
  // it. In the test above the lowest layer covers the whole document and serves as the base
  // itself.
  ASSERT_EQ(View->GetLayersCount(), 2);
  TIEBitmap* base = View->GetLayer(0)->Bitmap;
  ASSERT_EQ(base->Width(), 40);
  ASSERT_EQ(base->Height(), 30);
  ASSERT_TRUE(base->HasAlphaChannel());
  // (20, 20) is outside the layer's columns 5 to 14 and rows 6 to 13, so the canvas must be fully
  // transparent there.
  EXPECT_EQ(base->GetAlpha(20, 20), 0);
  EXPECT_EQ(View->GetLayer(1)->Left, 5);
  EXPECT_EQ(View->GetLayer(1)->Bitmap->Width(), 10);
}
