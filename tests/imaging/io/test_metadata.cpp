// XMP markers, DICOM tags, the maker-note tag table and the colour-conversion routine.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/iecmykprofile.h"
#include "imaging/io/iecolor.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/iexmp.h"
#include "platform/rtl/streams.h"

TEST(XMP, MarkerSizesAndRoundTrip) {
  TIOParamsVals p;
  std::vector<uint8_t> b;
  IESaveXMPToMarker(&p, b);
  EXPECT_EQ(b.size(), 29u);
  EXPECT_EQ(IECheckXMPMarker(b.data(), int(b.size())), nullptr);  // fewer than 30 bytes
  p.XMP_Info = "<x:xmpmeta/>";
  IESaveXMPToMarker(&p, b);
  TIOParamsVals q;
  ASSERT_TRUE(IELoadXMPFromMarker(b.data(), int(b.size()), &q));
  EXPECT_EQ(q.XMP_Info, "<x:xmpmeta/>");
  std::string notXmp(40, 'x');
  EXPECT_FALSE(IELoadXMPFromMarker(notXmp.data(), 40, &q));
  // the identifier without any zero byte: no packet start
  std::string noZero = std::string("http://ns.adobe.com/xap/1.0/") + "abc";
  EXPECT_EQ(IECheckXMPMarker(noZero.data(), int(noZero.size())), nullptr);
}

TEST(DICOMTags, AddAndAssignCopyTheData) {
  TIEDICOMTags t;
  EXPECT_EQ(t.AddTag(0x10, 0x20, -1, nullptr, "PN"), 0);
  EXPECT_TRUE(t.GetTag(0).Data.empty());
  std::string v = "Doe^John";
  EXPECT_EQ(t.AddTag(0x10, 0x10, int(v.size()), v.data(), "PNX"), 1);
  EXPECT_EQ(t.GetTag(1).VR, "");  // only two-letter representations are kept
  TIEDICOMTags c;
  c.Assign(&t);
  ASSERT_EQ(c.Count(), 2);
  EXPECT_NE(c.GetTag(1).Data.data(), t.GetTag(1).Data.data());
  EXPECT_EQ(std::string(c.GetTag(1).Data.begin(), c.GetTag(1).Data.end()), v);
  EXPECT_EQ(c.IndexOf(0x10, 0x10), 1);
}

TEST(MakerNote, TagTableListsOnlyEntriesInsideTheData) {
  TIETagsHandler h;
  const uint8_t two[] = {3, 0, 1, 0, 3, 0, 1, 0, 0, 0, 5, 0, 0, 0, 2, 0, 2, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0};
  h.Data()->WriteBuffer(two, sizeof two);  // says 3 entries, holds 2
  h.Update();
  ASSERT_EQ(h.TagCount(), 2);
  EXPECT_EQ(h.GetTagEntry(0).Tag, 1);
  EXPECT_EQ(h.GetTagEntry(1).Type, 2);
  h.Clear();
  EXPECT_EQ(h.TagCount(), 0);
}

TEST(ConvertColor, FormulaRoutes) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Src;
    int SK, DK;
    std::vector<uint8_t> Want;
  } cases[] = {
      {"rgb to bgr", {10, 20, 30}, 0, 1, {30, 20, 10}},
      {"bgr to grey white", {255, 255, 255}, 1, 5, {255}},
      {"bgr to grey green", {0, 255, 0}, 1, 5, {181}},
      {"cmyk no ink is white", {255, 255, 255, 255}, 2, 1, {255, 255, 255}},
      {"bgr black to cmyk", {0, 0, 0}, 1, 2, {0, 0, 0, 1}},
      {"rgb48 le", {0x11, 0xAA, 0x22, 0xBB, 0x33, 0xCC}, 6, 1, {0xCC, 0xBB, 0xAA}},
      {"rgb48 be", {0xAA, 0x11, 0xBB, 0x22, 0xCC, 0x33}, 7, 1, {0xCC, 0xBB, 0xAA}},
      {"ycbcr grey", {128, 128, 128}, 8, 1, {128, 128, 128}},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> out(c.Want.size(), 0x77);
    IEConvertColorFunction(c.Src.data(), c.SK, out.data(), nullptr, 1, c.DK);
    EXPECT_EQ(out, c.Want) << c.Name;
  }
  uint8_t keep[3] = {1, 2, 3};
  const uint8_t src[3] = {9, 9, 9};
  IEConvertColorFunction(src, 4, keep, nullptr, 1, 2);  // unsupported pair
  EXPECT_EQ(keep[0], 1);
}

#include "imaging/core/iebitmap.h"
#include "imaging/io/ieiohelpers.h"

TEST(Orientation, EveryValueShowsTheImageUpright) {
  // a 3 x 2 image: A B C / D E F; each case lists the rows after the turn
  const TIERGBPixel A{1, 0, 0}, B{2, 0, 0}, C{3, 0, 0}, D{4, 0, 0}, E{5, 0, 0}, F{6, 0, 0};
  struct Case {
    int Orientation;
    std::vector<std::vector<TIERGBPixel>> Rows;
  } cases[] = {
      {1, {{A, B, C}, {D, E, F}}}, {2, {{C, B, A}, {F, E, D}}}, {3, {{F, E, D}, {C, B, A}}},
      {4, {{D, E, F}, {A, B, C}}}, {5, {{A, D}, {B, E}, {C, F}}}, {6, {{D, A}, {E, B}, {F, C}}},
      {7, {{F, C}, {E, B}, {D, A}}}, {8, {{C, F}, {B, E}, {A, D}}},
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    b.Allocate(3, 2, ie24RGB);
    auto* r0 = reinterpret_cast<TIERGBPixel*>(b.Scanline(0));
    auto* r1 = reinterpret_cast<TIERGBPixel*>(b.Scanline(1));
    r0[0] = A; r0[1] = B; r0[2] = C;
    r1[0] = D; r1[1] = E; r1[2] = F;
    IOApplyOrientation(&b, c.Orientation);
    ASSERT_EQ(b.Height(), int(c.Rows.size())) << c.Orientation;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x)
        EXPECT_EQ(reinterpret_cast<TIERGBPixel*>(b.Scanline(y))[x], c.Rows[y][x]) << c.Orientation << " " << x << "," << y;
  }
}

TEST(Orientation, TheAlphaChannelTurnsWithThePixels) {
  // 3 x 2, alpha 10 20 30 / 40 50 60; orientation 6 (a quarter turn clockwise) gives 2 x 3
  TIEBitmap b;
  b.Allocate(3, 2, ie8g);
  const uint8_t alpha[2][3] = {{10, 20, 30}, {40, 50, 60}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      b.Scanline(y)[x] = uint8_t(x + 3 * y);
      b.GetAlphaChannel()->Scanline(y)[x] = alpha[y][x];
    }
  IOApplyOrientation(&b, 6);
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 3);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  ASSERT_TRUE(b.HasAlphaChannel());
  const uint8_t want[3][2] = {{40, 10}, {50, 20}, {60, 30}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(b.GetAlphaChannel()->Scanline(y)[x], want[y][x]) << x << "," << y;
      EXPECT_EQ(reinterpret_cast<TIERGBPixel*>(b.Scanline(y))[x].r, want[y][x] / 10 - 1) << x << "," << y;
    }
}

TEST(ICC, TransformsAreCachedAndMarkTheProfileApplied) {
  TIEICC bad;
  bad.LoadFromBuffer("not a profile", 13);
  EXPECT_FALSE(bad.IsValid());
  TIOParamsVals p;
  p.GetInputICCProfile()->LoadSRGB();
  ASSERT_TRUE(p.GetInputICCProfile()->IsValid());
  IEColorManagement = true;
  const uint8_t rgb[6] = {10, 20, 30, 200, 100, 50};
  uint8_t bgr[6] = {};
  IEConvertColorFunction(rgb, 0, bgr, &p, 2, 1);
  IEColorManagement = false;
  EXPECT_TRUE(p.GetInputICCProfile()->HasTransform());
  // sRGB to sRGB: the colours stay (within rounding), channels swapped to blue, green, red
  EXPECT_NEAR(bgr[0], 30, 1);
  EXPECT_NEAR(bgr[2], 10, 1);
  EXPECT_NEAR(bgr[3], 50, 1);
  TIEBitmap b;
  b.Allocate(2, 1, ie24RGB);
  std::memcpy(b.Scanline(0), rgb, 6);
  EXPECT_TRUE(p.GetInputICCProfile()->TransformBitmap(&b, ie24RGB, p.GetOutputICCProfile()));
  EXPECT_TRUE(p.GetInputICCProfile()->Applied);
  EXPECT_FALSE(p.GetInputICCProfile()->HasTransform());
  EXPECT_NEAR(b.Scanline(0)[3], 200, 1);
  TMemoryStream ms;
  p.GetInputICCProfile()->SaveToStream(&ms, false);
  EXPECT_EQ(ms.Size(), int64_t(4 + p.GetInputICCProfile()->Raw.size()));
}

namespace {

// A profile made by lcms2: grey with the sRGB tone curve, or sRGB; as a version 2 profile its
// "desc" and "cprt" tags are of the text description and text types.
std::vector<uint8_t> IccBytes(bool Grey, const char* Description, const char* Copyright) {
  cmsHPROFILE h;
  if (Grey) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    h = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
  } else {
    h = cmsCreate_sRGBProfile();
  }
  cmsSetProfileVersion(h, 2.1);
  for (auto [sig, text] : {std::pair{cmsSigProfileDescriptionTag, Description}, std::pair{cmsSigCopyrightTag, Copyright}}) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(h, sig, mlu);
    cmsMLUfree(mlu);
  }
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(h, nullptr, &size);
  std::vector<uint8_t> data(size);
  cmsSaveProfileToMem(h, data.data(), &size);
  cmsCloseProfile(h);
  return data;
}

void PutBE32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

}  // namespace

// Assign is Clear, a copy of the bytes, and opening them: the applied flag does not travel.
TEST(ICC, AssignCopiesTheBytesAndClearsTheAppliedFlag) {
  const std::vector<uint8_t> bytes = IccBytes(false, "Mine", "Ours");
  TIEICC a, srgb;
  a.LoadFromBuffer(bytes.data(), int(bytes.size()));
  srgb.LoadSRGB();
  const uint8_t px[3] = {10, 20, 30};
  uint8_t out[3];
  ASSERT_TRUE(a.Transform(px, 1, out, 1, 1, &srgb));
  a.FreeTransform();
  ASSERT_TRUE(a.Applied);
  TIEICC b;
  b.Assign(&a);
  EXPECT_FALSE(b.Applied);
  EXPECT_TRUE(b.IsValid());
  EXPECT_EQ(b.Raw, bytes);
  EXPECT_EQ(b.Description, "Mine");
  EXPECT_EQ(b.Copyright, "Ours");
  // Its own transform works from the copy.
  EXPECT_TRUE(b.Transform(px, 1, out, 1, 1, &srgb));
}

// The built-in sRGB profile is open without bytes; a copy of it copies nothing and opens nothing.
TEST(ICC, SRGBHasNoBytesAndAssignFromItOpensNothing) {
  TIEICC srgb;
  srgb.LoadSRGB();
  EXPECT_TRUE(srgb.IsValid());
  EXPECT_TRUE(srgb.Raw.empty());
  TMemoryStream ms;
  srgb.SaveToStream(&ms, false);
  EXPECT_EQ(ms.Size(), 4);
  const std::vector<uint8_t> bytes = IccBytes(true, "Grey", "Free");
  TIEICC t;
  t.LoadFromBuffer(bytes.data(), int(bytes.size()));
  ASSERT_TRUE(t.IsValid());
  t.Assign(&srgb);
  EXPECT_TRUE(t.Raw.empty());
  EXPECT_FALSE(t.IsValid());
  EXPECT_EQ(t.Description, "");
  // A copied parameter set keeps sRGB as its output profile, so its colour route still works.
  TIOParamsVals p, q;
  p.GetOutputICCProfile();
  q.Assign(&p);
  ASSERT_NE(q.OutputICCProfileOrNil(), nullptr);
  EXPECT_TRUE(q.OutputICCProfileOrNil()->IsValid());
  EXPECT_TRUE(q.OutputICCProfileOrNil()->IsBuiltInSRGB());
  // The bytes of the built-in profile, for files that embed it, open as a profile.
  const std::vector<uint8_t> data = IESRGBProfileData();
  TIEICC fromData;
  fromData.LoadFromBuffer(data.data(), int(data.size()));
  EXPECT_TRUE(fromData.IsValid());
}

// TransformBitmap takes the format it makes: grey, RGB, CMYK, 48-bit RGB and CIELab, in and out.
TEST(ICC, TransformBitmapConvertsBetweenFormats) {
  const std::vector<uint8_t> greyBytes = IccBytes(true, "Grey", "Free");
  TIEICC grey, srgb;
  grey.LoadFromBuffer(greyBytes.data(), int(greyBytes.size()));
  srgb.LoadSRGB();
  ASSERT_TRUE(grey.IsValid());
  // Grey to grey through the same profile keeps the values.
  TIEBitmap g;
  g.Allocate(4, 2, ie8g);
  const uint8_t values[4] = {0, 60, 180, 255};
  for (int y = 0; y < 2; ++y) std::memcpy(g.Scanline(y), values, 4);
  g.GetAlphaChannel()->Scanline(1)[2] = 77;
  ASSERT_TRUE(grey.TransformBitmap(&g, ie8g, &grey));
  EXPECT_TRUE(grey.Applied);
  EXPECT_FALSE(grey.HasTransform());
  ASSERT_EQ(g.PixelFormat(), ie8g);
  for (int x = 0; x < 4; ++x) EXPECT_NEAR(g.Scanline(1)[x], values[x], 1) << x;
  EXPECT_EQ(g.GetAlphaChannel()->Scanline(1)[2], 77);  // the alpha channel stays
  // Grey to sRGB colour: neutral, black stays black and white stays white.
  grey.Clear();
  EXPECT_FALSE(grey.Applied);
  grey.LoadFromBuffer(greyBytes.data(), int(greyBytes.size()));
  ASSERT_TRUE(grey.TransformBitmap(&g, ie24RGB, &srgb));
  ASSERT_EQ(g.PixelFormat(), ie24RGB);
  EXPECT_EQ(g.Width(), 4);
  const TIERGBPixel* row = reinterpret_cast<const TIERGBPixel*>(g.Scanline(0));
  EXPECT_LE(row[0].r, 1);
  EXPECT_GE(row[3].g, 254);
  for (int x = 0; x < 4; ++x) {
    EXPECT_NEAR(row[x].r, row[x].g, 2) << x;
    EXPECT_NEAR(row[x].b, row[x].g, 2) << x;
  }
  EXPECT_LT(row[1].g, row[2].g);
  // sRGB colour to grey, to 48-bit RGB and to CIELab; CIELab back to sRGB colour.
  TIEBitmap c;
  c.Allocate(2, 1, ie24RGB);
  reinterpret_cast<TIERGBPixel*>(c.Scanline(0))[0] = TIERGBPixel{0, 0, 255};  // red
  reinterpret_cast<TIERGBPixel*>(c.Scanline(0))[1] = TIERGBPixel{255, 255, 255};
  TIEBitmap toGrey, wide, lab;
  toGrey.Assign(&c);
  wide.Assign(&c);
  lab.Assign(&c);
  TIEICC s2;
  s2.LoadSRGB();
  ASSERT_TRUE(s2.TransformBitmap(&toGrey, ie8g, &grey));
  EXPECT_GE(toGrey.Scanline(0)[1], 254);
  EXPECT_GT(toGrey.Scanline(0)[0], 60);
  EXPECT_LT(toGrey.Scanline(0)[0], 200);
  s2.Clear();
  s2.LoadSRGB();
  ASSERT_TRUE(s2.TransformBitmap(&wide, ieRGB48, &srgb));
  ASSERT_EQ(wide.PixelFormat(), ieRGB48);
  const uint16_t* w16 = reinterpret_cast<const uint16_t*>(wide.Scanline(0));
  EXPECT_GE(w16[0], 65000);  // red
  EXPECT_LE(w16[1], 600);
  // CIELab through a Lab profile.
  TIEICC labProfile;
  {
    cmsHPROFILE h = cmsCreateLab2Profile(nullptr);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::vector<uint8_t> data(size);
    cmsSaveProfileToMem(h, data.data(), &size);
    cmsCloseProfile(h);
    labProfile.LoadFromBuffer(data.data(), int(data.size()));
  }
  ASSERT_TRUE(labProfile.IsValid());
  s2.Clear();
  s2.LoadSRGB();
  ASSERT_TRUE(s2.TransformBitmap(&lab, ieCIELab, &labProfile));
  ASSERT_EQ(lab.PixelFormat(), ieCIELab);
  const TIECIELabPixel* l = reinterpret_cast<const TIECIELabPixel*>(lab.Scanline(0));
  EXPECT_GT(l[0].a, 40);  // red: a strongly positive
  EXPECT_GE(l[1].l, 253);  // white: full lightness, no colour
  EXPECT_NEAR(l[1].a, 0, 2);
  EXPECT_NEAR(l[1].b, 0, 2);
  ASSERT_TRUE(labProfile.TransformBitmap(&lab, ie24RGB, &srgb));
  const TIERGBPixel* back = reinterpret_cast<const TIERGBPixel*>(lab.Scanline(0));
  EXPECT_NEAR(back[0].r, 255, 6);
  EXPECT_NEAR(back[0].g, 0, 12);
  EXPECT_NEAR(back[1].b, 255, 3);
  // sRGB colour to CMYK through the built-in press profile: white is no ink (255 in the inverted
  // bytes), red has magenta and yellow but little cyan; and back.
  std::vector<uint8_t> cmykBytes;
  ASSERT_TRUE(IEBuiltInCMYKProfile(cmykBytes));
  TIEICC cmyk;
  cmyk.LoadFromBuffer(cmykBytes.data(), int(cmykBytes.size()));
  ASSERT_TRUE(cmyk.IsValid());
  TIEBitmap press;
  press.Assign(&c);
  s2.Clear();
  s2.LoadSRGB();
  ASSERT_TRUE(s2.TransformBitmap(&press, ieCMYK, &cmyk));
  ASSERT_EQ(press.PixelFormat(), ieCMYK);
  const uint8_t* ink = press.Scanline(0);
  EXPECT_GT(ink[0], 200);  // red: little cyan
  EXPECT_LT(ink[1], 80);   // much magenta
  EXPECT_LT(ink[2], 80);   // much yellow
  for (int i = 4; i < 8; ++i) EXPECT_GE(ink[i], 250) << i;  // white: no ink
  ASSERT_TRUE(cmyk.TransformBitmap(&press, ie24RGB, &srgb));
  const TIERGBPixel* fromPress = reinterpret_cast<const TIERGBPixel*>(press.Scanline(0));
  EXPECT_GT(fromPress[0].r, 180);
  EXPECT_LT(fromPress[0].g, 90);
  EXPECT_GE(fromPress[1].g, 240);
  // Formats without a pixel kind: false, and the bitmap stays as it was.
  TIEBitmap mono;
  mono.Allocate(8, 1, ie1g);
  mono.Scanline(0)[0] = 0xA5;
  s2.Clear();
  s2.LoadSRGB();
  EXPECT_FALSE(s2.TransformBitmap(&mono, ie24RGB, &srgb));
  EXPECT_EQ(mono.PixelFormat(), ie1g);
  EXPECT_EQ(mono.Scanline(0)[0], 0xA5);
  EXPECT_FALSE(s2.TransformBitmap(&c, ie8p, &srgb));
  EXPECT_EQ(c.PixelFormat(), ie24RGB);
  EXPECT_FALSE(s2.Applied);
}

// The "desc" and "cprt" texts: of a version 2 profile, and of tag tables built here.
TEST(ICC, DescriptionAndCopyrightTexts) {
  const std::vector<uint8_t> bytes = IccBytes(false, "Studio sRGB", "Copyright Nobody");
  TIEICC icc;
  icc.LoadFromBuffer(bytes.data(), int(bytes.size()));
  EXPECT_EQ(icc.Description, "Studio sRGB");
  EXPECT_EQ(icc.Copyright, "Copyright Nobody");
  // A table of two tags: "desc" (text at 12 bytes in) and "cprt" (text at 8 bytes in).
  auto table = [](uint32_t count, uint32_t descOffset, uint32_t cprtSize, bool terminated) {
    std::vector<uint8_t> v(128, 0);
    PutBE32(v, count);
    v.insert(v.end(), {'d', 'e', 's', 'c'});
    PutBE32(v, descOffset);
    PutBE32(v, 30);
    v.insert(v.end(), {'c', 'p', 'r', 't'});
    PutBE32(v, 186);
    PutBE32(v, cprtSize);
    // 156: the description tag
    v.insert(v.end(), {'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 6, 'H', 'e', 'l', 'l', 'o', 0});
    v.resize(186, 0);
    v.insert(v.end(), {'t', 'e', 'x', 't', 0, 0, 0, 0, 'R', 'i', 'g', 'h', 't', 's'});
    if (terminated) v.push_back(0);
    return v;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* desc;
    const char* cprt;
  } cases[] = {
      {"both", table(2, 156, 20, true), "Hello", "Rights"},
      {"count above 1000", table(1001, 156, 20, true), "", ""},
      {"count negative", table(0x80000000u, 156, 20, true), "", ""},
      {"desc offset past the end stops the walk", table(2, 5000, 20, true), "", ""},
      {"cprt of 1000 bytes is passed over", table(2, 156, 1000, true), "Hello", ""},
      {"text not ended inside the profile", table(2, 156, 20, false), "Hello", ""},
      {"one tag counted", table(1, 156, 20, true), "Hello", ""},
      {"100 bytes", std::vector<uint8_t>(100, 'x'), "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEICC t;
    t.LoadFromBuffer(c.data.data(), int(c.data.size()));
    EXPECT_FALSE(t.IsValid());  // no profile the engine opens, yet the texts are read
    EXPECT_EQ(t.Description, c.desc);
    EXPECT_EQ(t.Copyright, c.cprt);
  }
  // Clear forgets them; Assign reads them again.
  TIEICC copy;
  copy.Assign(&icc);
  EXPECT_EQ(copy.Description, "Studio sRGB");
  icc.Clear();
  EXPECT_EQ(icc.Description, "");
  EXPECT_EQ(icc.Copyright, "");
}
