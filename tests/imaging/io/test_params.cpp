// The image parameter set: defaults, the paired setters, reset rules and copying.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/iemarkers.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/strings.h"

// Drives TIOParamsVals through its constructor, setters, resets and copies, then reads the fields
// back. Small tests pin single rules, such as which fields move together or what a reset leaves
// alone. One large test instead walks a table, ParamsRows, where each row knows how to change a
// parameter and how to compare it between two sets, so the same rows check both that the source
// changed and that the copy followed. The tests build their own sets and share no fixture; the LZW
// hook test alone replaces process-wide variables, and it puts them back at its end.
TEST(IOParams, DefaultsOfAFreeStandingSet) {
  TIOParamsVals p;
  // Integers, flags and floating-point values are all widened to double so that one table and one
  // loop can check them.
  struct Case {
    const char* Name;
    double Got, Want;
  } cases[] = {
      {"BitsPerSample", double(p.BitsPerSample), 8},
      {"SamplesPerPixel", double(p.SamplesPerPixel), 3},
      {"TIFF_SubIndex", double(p.TIFF_SubIndex), -1},
      {"TIFF_PhotometInterpret", double(p.TIFF_PhotometInterpret), 2},
      {"TIFF_GetTile", double(p.TIFF_GetTile), -1},
      {"TIFF_PageNumber", double(p.TIFF_PageNumber), -1},
      {"TIFF_Orientation", double(p.TIFF_Orientation), 1},
      {"EXIF_Orientation", double(p.EXIF_Orientation), 0},
      {"TIFF_JPEGQuality", double(p.TIFF_JPEGQuality), 80},
      {"TIFF_ByteOrder", double(p.TIFF_ByteOrder), 1},
      {"GIF_Action", double(p.GIF_Action), 2},
      {"JPEG_Quality", double(p.JPEG_Quality), 80},
      {"JPEG_ColorSpace", double(p.JPEG_ColorSpace), 2},
      {"JPEG_Scale", double(p.JPEG_Scale), 1},
      {"JPEG_ChromaSubsampling", double(p.JPEG_ChromaSubsampling), 1},
      {"J2000_Rate", p.J2000_Rate, 1.0},
      {"PCX_Version", double(p.PCX_Version), 5},
      {"PNG_Compression", double(p.PNG_Compression), 5},
      {"TGA_Compressed", double(p.TGA_Compressed), 1},
      {"TGA_Gamma", p.TGA_Gamma, 2.2},
      {"PS_PaperHeight", double(p.PS_PaperHeight), 842},
      {"PDF_Compression", double(p.PDF_Compression), 2},
      {"RAW_Gamma", p.RAW_Gamma, 0.6},
      {"RAW_QuickInterpolate", double(p.RAW_QuickInterpolate), 1},
      {"BMPRAW_RowAlign", double(p.BMPRAW_RowAlign), 8},
      {"PSD_ReplaceLayers", double(p.PSD_ReplaceLayers), 1},
      {"HDP_ImageQuality", p.HDP_ImageQuality, 0.9},
      {"EXIF_Rating", double(p.EXIF_Rating), -1},
      {"EXIF_DigitalZoomRatio", p.EXIF_DigitalZoomRatio, -1.0},
      {"ICO_Sizes[0]", double(p.ICO_Sizes[0].Width), 64},
      {"ICO_Sizes[1]", double(p.ICO_Sizes[1].Width), 0},
      {"ICO_BitCount[0]", double(p.ICO_BitCount[0]), 8},
      {"DpiX", double(p.DpiX), 0},
  };
  // EXPECT_DOUBLE_EQ allows a few units in the last place, and being an EXPECT it lets the loop go
  // on, so one run reports all the wrong defaults by name.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.Got, c.Want) << c.Name;
  EXPECT_EQ(p.GIF_Version, "GIF89a");
  EXPECT_EQ(p.PS_Title, "No Title");
  EXPECT_EQ(p.ICO_Background, (TIERGBPixel{255, 255, 255}));
  // Only a lower bound is possible here: the default depends on the day of the run, so an exact
  // number would hold for one day only.
  EXPECT_GT(p.TGA_Date, 40000.0);  // today
}

// With no owner there is no bitmap to take a size from, so a reset has to leave the size and
// resolution as the caller set them.
TEST(IOParams, FreeStandingSetKeepsSizeAndDpiThroughReset) {
  TIOParamsVals p;
  p.Width = 640;
  p.SetDpiX(72);
  // The hot spot and the quality are moved off their defaults to show that the reset really ran;
  // without them, a reset that did nothing would pass the width and DPI checks too.
  p.CUR_XHotSpot = 5;
  p.CUR_YHotSpot = 6;
  p.JPEG_Quality = 12;
  p.SetDefaultParams();
  EXPECT_EQ(p.Width, 640);
  EXPECT_EQ(p.DpiX, 72);
  EXPECT_EQ(p.CUR_XHotSpot, 0);
  EXPECT_EQ(p.CUR_YHotSpot, 0);
  EXPECT_EQ(p.JPEG_Quality, 80);
}

// Counterpart of the free-standing case: a set reached through a TImageryIO takes its size from
// that object's bitmap and its resolution from the library-wide defaults.
TEST(IOParams, OwnedSetTakesOwnerSizeAndLibraryDpi) {
  TImageryIO io(nullptr);
  io.IEBitmap()->Allocate(33, 22, ie24RGB);
  // A resolution set by hand beforehand, so that the check after the reset shows it being
  // replaced, where a free-standing set would have kept it.
  io.Params->SetDpiX(10);
  io.Params->SetDefaultParams();
  EXPECT_EQ(io.Params->Width, 33);
  EXPECT_EQ(io.Params->Height, 22);
  EXPECT_EQ(io.Params->DpiX, IEDefaultDpiX);
  EXPECT_EQ(io.Params->DpiY, IEDefaultDpiY);
}

TEST(IOParams, PairedSettersKeepTheirFieldsTogether) {
  TIOParamsVals p;
  // The whole-number DPI is cut off, not rounded: 299.9 gives DpiX 299, while the EXIF field keeps
  // the full 299.9.
  p.SetEXIF_XResolution(299.9);
  EXPECT_EQ(p.DpiX, 299);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution, 299.9);
  // The pairing also works in the other direction: setting the integer DPI writes the EXIF
  // resolution as a double.
  p.SetDpiY(150);
  EXPECT_DOUBLE_EQ(p.EXIF_YResolution, 150.0);
  p.SetEXIF_Orientation(6);
  EXPECT_EQ(p.TIFF_Orientation, 6);
  // One call has to reach the general index and that of each format, because a reader looks at its
  // own format's field.
  p.SetImageIndex(4);
  for (int v : {p.ImageIndex, p.TIFF_ImageIndex, p.DCX_ImageIndex, p.GIF_ImageIndex, p.ICO_ImageIndex, p.CUR_ImageIndex})
    EXPECT_EQ(v, 4);
  // The frame counts of AVI and media files belong to the same group as the image counts, so they
  // follow this setter as well.
  p.SetImageCount(7);
  for (int v : {p.ImageCount, p.TIFF_ImageCount, p.AVI_FrameCount, p.GIF_ImageCount, p.MEDIAFILE_FrameCount})
    EXPECT_EQ(v, 7);
  // Both flags are tested in one expression, so the check fails if the setter reaches only one of
  // them.
  p.SetGetExifThumbnail(true);
  EXPECT_TRUE(p.GetThumbnail && p.JPEG_GetExifThumbnail);
}

TEST(IOParams, ResetEXIFClearsTheExifSideAndTheFirstExifMarkerOnly) {
  TIOParamsVals p;
  // The paired setter puts 3 in both orientation fields, which lets the checks after the reset
  // tell the two apart.
  p.SetEXIF_Orientation(3);
  p.EXIF_Make = "Maker";
  p.EXIF_Contrast = 2;
  p.EXIF_HasEXIFData = true;
  // The text holds zero bytes, so its length must be passed explicitly: four letters, two zeros
  // and three more letters make 9, without the closing zero of the literal.
  const char exif[] = "Exif\0\0abc";
  p.JPEG_MarkerList->AddMarker(0xE1, exif, 9);
  // Same marker type and same data but one byte shorter, so the length tells which of the two
  // markers is left after the reset.
  p.JPEG_MarkerList->AddMarker(0xE1, exif, 8);
  p.ResetEXIF();
  EXPECT_EQ(p.EXIF_Orientation, 0);
  // ResetEXIF clears its own orientation without going through the paired setter; the TIFF value
  // stays at 3 until a full reset puts it back to 1.
  EXPECT_EQ(p.TIFF_Orientation, 3);
  EXPECT_EQ(p.EXIF_Make, "");
  EXPECT_EQ(p.EXIF_Contrast, -1);
  EXPECT_FALSE(p.EXIF_HasEXIFData);
  // An ASSERT, because the next check reads entry 0 and needs it to exist. The length 8 there
  // shows that the first marker, of length 9, was the one removed.
  ASSERT_EQ(p.JPEG_MarkerList->GetCount(), 1);
  EXPECT_EQ(p.JPEG_MarkerList->GetMarkerLength(0), 8);
  p.SetDefaultParams();
  EXPECT_EQ(p.TIFF_Orientation, 1);
  EXPECT_EQ(p.EXIF_Orientation, 0);  // the EXIF reset runs after the orientation setter
}

// The indexes are written together, one format's after another, so the last (the cursor's) is
// what every index of the copy holds.
TEST(IOParams, AssignLeavesEveryImageIndexAtTheSourcesCursorIndex) {
  // Two values are needed. With 2, the TIFF index of the source is also 2, so that pass alone
  // could not tell which field was used; with 0, no other source index matches. The pass with 2 in
  // turn shows that the result is not simply a reset to zero.
  for (const int cursor : {0, 2}) {
    TIOParamsVals s, d;
    s.GIF_ImageIndex = 3;
    s.TIFF_ImageIndex = 2;
    s.ICO_ImageIndex = 1;
    s.DCX_ImageIndex = 4;
    s.ImageIndex = 5;
    s.CUR_ImageIndex = cursor;
    // Starts the target at 9, a value no source index has, so that an index the copy skipped would
    // show up.
    d.SetImageIndex(9);
    d.Assign(&s);
    for (int v : {d.ImageIndex, d.TIFF_ImageIndex, d.DCX_ImageIndex, d.GIF_ImageIndex, d.ICO_ImageIndex, d.CUR_ImageIndex})
      EXPECT_EQ(v, cursor);
  }
}

TEST(IOParams, AssignCopiesValuesListsPaletteAndOptionalObjects) {
  TIOParamsVals s, d;
  s.FileName = "a.jpg";
  s.JPEG_Quality = 33;
  s.TIFF_PageName = "page";
  s.EXIF_GPSDestLatitudeRef = "N";
  s.EXIF_GPSDestLongitudeRef = "W";
  s.SetEXIF_WhitePoint(1, 0.5);
  s.GIF_Comments->Add("hello");
  s.IPTC_Info->AddBufferItem(2, 120, 3, "abc");
  const TIERGBPixel pal[2] = {{1, 2, 3}, {4, 5, 6}};
  s.SetColorMap(pal, 2);
  // The getter creates the profile when there is none, so the source now owns one holding three
  // raw bytes.
  s.GetInputICCProfile()->LoadFromBuffer("xyz", 3);
  // Set only to show later that this counter stays behind: the target must still read 0.
  s.JPEG_WarningTot = 5;
  // the target has a thumbnail and annotations the source lacks
  d.EnsureEXIFBitmap()->Allocate(4, 4, ie24RGB);
  // These getters are called for their side effect of creating the objects, giving the copy
  // something to remove.
  d.GetImagingAnnot();
  d.GetDefaultICCProfile();
  d.Assign(&s);
  EXPECT_EQ(d.FileName, "a.jpg");
  EXPECT_EQ(d.JPEG_Quality, 33);
  EXPECT_EQ(d.TIFF_PageName, "page");
  EXPECT_EQ(d.EXIF_GPSDestLatitudeRef, "N");
  EXPECT_EQ(d.EXIF_GPSDestLongitudeRef, "W");
  EXPECT_DOUBLE_EQ(d.GetEXIF_WhitePoint(1), 0.5);
  EXPECT_EQ(d.GIF_Comments->Count(), 1);
  EXPECT_EQ(d.IPTC_Info->GetCount(), 1);
  ASSERT_EQ(d.ColorMapCount, 2);
  // The pointers must differ while the contents agree: the copy has a palette array of its own, so
  // changing or freeing one set's palette does not disturb the other's.
  EXPECT_NE(d.ColorMap, s.ColorMap);
  EXPECT_EQ(d.ColorMap[1], pal[1]);
  // The OrNil form only looks. The plain getter would create a missing profile and so hide a
  // failed copy.
  ASSERT_NE(d.InputICCProfileOrNil(), nullptr);
  EXPECT_EQ(d.InputICCProfileOrNil()->Raw.size(), 3u);
  // For annotations and the default profile, absence is copied too: what the target had is dropped
  // when the source has none. The EXIF thumbnail follows a different rule, checked just below.
  EXPECT_EQ(d.ImagingAnnotOrNil(), nullptr);
  EXPECT_EQ(d.DefaultICCProfileOrNil(), nullptr);
  ASSERT_NE(d.EXIF_Bitmap, nullptr);  // kept: the source has none
  EXPECT_EQ(d.EXIF_Bitmap->Width(), 4);
  EXPECT_EQ(d.JPEG_WarningTot, 0);  // not copied
}

namespace {

// Moves a field away from any value it had, whatever its type.
void Bump(bool& V) { V = !V; }
// Appending changes the text whether it was empty or not, so the row does not depend on the
// field's default.
void Bump(std::string& V) { V += "~"; }
// The step has a fraction, so a value that passed through an integer on its way to the copy would
// no longer compare equal.
void Bump(double& V) { V += 1.5; }
// Each channel moves by a different step, so swapped channels show up. The bytes wrap at 256: the
// white default of ICO_Background becomes b 0, g 1, r 2.
void Bump(TIERGBPixel& V) { V = TIERGBPixel{uint8_t(V.b + 1), uint8_t(V.g + 2), uint8_t(V.r + 3)}; }
// Takes the integer fields of every width. A bool is integral as well, but the plain overload for
// bool wins because a non-template is preferred on an equal match. Doubles and function pointers
// fail the constraint and go to their own overloads.
template <class T>
  requires std::is_integral_v<T>
void Bump(T& V) {
  // The sum is computed as at least an int, so it is cast back to the field's type. EXIF_Rating
  // goes from -1 to 2 and JPEG_Quality from 80 to 83.
  V = static_cast<T>(V + 3);
}
// Function-pointer fields take a routine of their own shape.
template <class R, class... A>
R ParamsTestHook(A...) {
  // For a void routine the return is dropped at compile time; for one that returns a pointer, R{}
  // is a null pointer.
  if constexpr (!std::is_void_v<R>) return R{};
}
// The compiler deduces the return and parameter types from the field itself and uses them to pick
// the matching ParamsTestHook, so a hook field with a new signature needs no further overload.
template <class R, class... A>
void Bump(R (*&V)(A...)) {
  V = &ParamsTestHook<R, A...>;
}

// One parameter under test. Change alters it on a set and Same compares it between two sets; both
// are plain function pointers, so the lambdas in the table must not capture anything.
struct TParamsRow {
  const char* Name;
  void (*Change)(TIOParamsVals&);
  bool (*Same)(const TIOParamsVals&, const TIOParamsVals&);
};
// Builds a row from a bare field name, which also becomes the text shown on failure. It writes the
// field directly, past any setter, so a paired field listed this way would not bring its partner
// along.
#define PLAIN(f) \
  TParamsRow { #f, [](TIOParamsVals& p) { Bump(p.f); }, [](const TIOParamsVals& a, const TIOParamsVals& b) { return a.f == b.f; } }
// Element i grows by i + 1, so elements that began equal end up different and a copy that mixed up
// their order is noticed. The count must not exceed the real array length, since both lambdas run
// over n elements.
#define ARRAY(f, n)                                                                                  \
  TParamsRow {                                                                                       \
    #f, [](TIOParamsVals& p) { for (int i = 0; i < (n); ++i) p.f[i] = p.f[i] + i + 1; },             \
        [](const TIOParamsVals& a, const TIOParamsVals& b) { return std::equal(a.f, a.f + (n), b.f); } \
  }

// Every parameter of the set: plain fields, arrays and those written through setters (which keep
// pairs of fields together). Not here, as the set's description leaves them out of a copy: the
// owner, JPEG_WarningTot, JPEG_WarningCode, MEDIAFILE_FrameCount, MEDIAFILE_FrameDelayTime; the
// owned objects have tests of their own above.
const std::vector<TParamsRow>& ParamsRows() {
  // Built on the first call and then shared. Row order matters for paired fields, because all
  // changes land on one set: the DpiX row sets 7, then the EXIF_XResolution row sets 300.5 and
  // thereby moves DpiX to 300. Both still differ from their defaults, which is all the rows need.
  static const std::vector<TParamsRow> rows = {
      PLAIN(BitsPerSample), PLAIN(FileName), PLAIN(SamplesPerPixel), PLAIN(Width), PLAIN(Height), PLAIN(FileType),
      PLAIN(ImageCount), PLAIN(EnableAdjustOrientation), PLAIN(OriginalWidth),
      PLAIN(OriginalHeight), PLAIN(TIFF_Compression), PLAIN(TIFF_SubIndex),
      PLAIN(TIFF_PhotometInterpret), PLAIN(TIFF_PlanarConf), PLAIN(TIFF_XPos), PLAIN(TIFF_YPos), PLAIN(TIFF_GetTile),
      PLAIN(TIFF_Partial), PLAIN(TIFF_DocumentName), PLAIN(TIFF_ImageDescription), PLAIN(TIFF_PageName),
      PLAIN(TIFF_PageNumber), PLAIN(TIFF_PageCount), PLAIN(TIFF_LZWDecompFunc), PLAIN(TIFF_LZWCompFunc),
      PLAIN(TIFF_EnableAdjustOrientation), PLAIN(TIFF_JPEGQuality), PLAIN(TIFF_JPEGColorSpace),
      PLAIN(TIFF_ZIPCompression), PLAIN(TIFF_ImageCount), PLAIN(TIFF_FillOrder), PLAIN(TIFF_ByteOrder),
      PLAIN(GIF_Version), PLAIN(GIF_XPos), PLAIN(GIF_YPos),
      PLAIN(GIF_DelayTime), PLAIN(GIF_FlagTranspColor), PLAIN(GIF_TranspColor), PLAIN(GIF_Interlaced),
      PLAIN(GIF_WinWidth), PLAIN(GIF_WinHeight), PLAIN(GIF_Background), PLAIN(GIF_Ratio), PLAIN(GIF_Action),
      PLAIN(GIF_LZWDecompFunc), PLAIN(GIF_LZWCompFunc), PLAIN(GIF_ImageCount), PLAIN(JPEG_ColorSpace),
      PLAIN(JPEG_Quality), PLAIN(JPEG_DCTMethod), PLAIN(JPEG_ChromaSubsampling), PLAIN(JPEG_OptimalHuffman),
      PLAIN(JPEG_Smooth), PLAIN(JPEG_Progressive), PLAIN(JPEG_Scale), PLAIN(JPEG_Scale_Used),
      PLAIN(JPEG_EnableAdjustOrientation), PLAIN(J2000_ColorSpace), PLAIN(J2000_Rate), PLAIN(J2000_ProgressionOrder),
      PLAIN(PCX_Version), PLAIN(PCX_Compression), PLAIN(BMP_Version), PLAIN(BMP_Compression),
      PLAIN(BMP_HandleTransparency), PLAIN(ICO_Background),
      PLAIN(CUR_XHotSpot), PLAIN(CUR_YHotSpot), PLAIN(CUR_Background), PLAIN(PNG_Interlaced), PLAIN(PNG_Background),
      PLAIN(PNG_Filter), PLAIN(PNG_Compression), PLAIN(TGA_XPos), PLAIN(TGA_YPos), PLAIN(TGA_Compressed),
      PLAIN(TGA_Descriptor), PLAIN(TGA_Author), PLAIN(TGA_Date), PLAIN(TGA_ImageName), PLAIN(TGA_Background),
      PLAIN(TGA_AspectRatio), PLAIN(TGA_Gamma), PLAIN(TGA_GrayLevel), PLAIN(EXIF_HasEXIFData),
      PLAIN(EXIF_ImageDescription), PLAIN(EXIF_Make), PLAIN(EXIF_Model), PLAIN(EXIF_ResolutionUnit),
      PLAIN(EXIF_Software), PLAIN(EXIF_Artist), PLAIN(EXIF_DateTime), PLAIN(EXIF_YCbCrPositioning),
      PLAIN(EXIF_Copyright), PLAIN(EXIF_ExposureTime), PLAIN(EXIF_FNumber), PLAIN(EXIF_ExposureProgram),
      PLAIN(EXIF_ExifVersion), PLAIN(EXIF_DateTimeOriginal), PLAIN(EXIF_DateTimeDigitized),
      PLAIN(EXIF_CompressedBitsPerPixel), PLAIN(EXIF_ShutterSpeedValue), PLAIN(EXIF_ApertureValue),
      PLAIN(EXIF_BrightnessValue), PLAIN(EXIF_ExposureBiasValue), PLAIN(EXIF_MaxApertureValue),
      PLAIN(EXIF_SubjectDistance), PLAIN(EXIF_MeteringMode), PLAIN(EXIF_LightSource), PLAIN(EXIF_Flash),
      PLAIN(EXIF_FocalLength), PLAIN(EXIF_SubsecTime), PLAIN(EXIF_SubsecTimeOriginal),
      PLAIN(EXIF_SubsecTimeDigitized), PLAIN(EXIF_FlashPixVersion), PLAIN(EXIF_ColorSpace),
      PLAIN(EXIF_PixelXDimension), PLAIN(EXIF_PixelYDimension), PLAIN(EXIF_RelatedSoundFile),
      PLAIN(EXIF_FocalPlaneXResolution), PLAIN(EXIF_FocalPlaneYResolution), PLAIN(EXIF_FocalPlaneResolutionUnit),
      PLAIN(EXIF_ExposureIndex), PLAIN(EXIF_SensingMethod), PLAIN(EXIF_FileSource), PLAIN(EXIF_SceneType),
      PLAIN(EXIF_UserComment), PLAIN(EXIF_UserCommentCode), PLAIN(EXIF_Rating), PLAIN(EXIF_XPTitle),
      PLAIN(EXIF_XPComment), PLAIN(EXIF_XPAuthor), PLAIN(EXIF_XPKeywords), PLAIN(EXIF_XPSubject),
      PLAIN(EXIF_ExposureMode), PLAIN(EXIF_WhiteBalance), PLAIN(EXIF_DigitalZoomRatio),
      PLAIN(EXIF_FocalLengthIn35mmFilm), PLAIN(EXIF_SceneCaptureType), PLAIN(EXIF_GainControl), PLAIN(EXIF_Contrast),
      PLAIN(EXIF_Saturation), PLAIN(EXIF_Sharpness), PLAIN(EXIF_SubjectDistanceRange), PLAIN(EXIF_ImageUniqueID),
      PLAIN(EXIF_GPSVersionID), PLAIN(EXIF_GPSLatitudeRef), PLAIN(EXIF_GPSLatitudeDegrees),
      PLAIN(EXIF_GPSLatitudeMinutes), PLAIN(EXIF_GPSLatitudeSeconds), PLAIN(EXIF_GPSLongitudeRef),
      PLAIN(EXIF_GPSLongitudeDegrees), PLAIN(EXIF_GPSLongitudeMinutes), PLAIN(EXIF_GPSLongitudeSeconds),
      PLAIN(EXIF_GPSAltitudeRef), PLAIN(EXIF_GPSAltitude), PLAIN(EXIF_GPSTimeStampHour),
      PLAIN(EXIF_GPSTimeStampMinute), PLAIN(EXIF_GPSTimeStampSecond), PLAIN(EXIF_GPSSatellites),
      PLAIN(EXIF_GPSStatus), PLAIN(EXIF_GPSMeasureMode), PLAIN(EXIF_GPSDOP), PLAIN(EXIF_GPSSpeedRef),
      PLAIN(EXIF_GPSSpeed), PLAIN(EXIF_GPSTrackRef), PLAIN(EXIF_GPSTrack), PLAIN(EXIF_GPSImgDirectionRef),
      PLAIN(EXIF_GPSImgDirection), PLAIN(EXIF_GPSMapDatum), PLAIN(EXIF_GPSDestLatitudeRef),
      PLAIN(EXIF_GPSDestLatitudeDegrees), PLAIN(EXIF_GPSDestLatitudeMinutes), PLAIN(EXIF_GPSDestLatitudeSeconds),
      PLAIN(EXIF_GPSDestLongitudeRef), PLAIN(EXIF_GPSDestLongitudeDegrees), PLAIN(EXIF_GPSDestLongitudeMinutes),
      PLAIN(EXIF_GPSDestLongitudeSeconds), PLAIN(EXIF_GPSDestBearingRef), PLAIN(EXIF_GPSDestBearing),
      PLAIN(EXIF_GPSDestDistanceRef), PLAIN(EXIF_GPSDestDistance), PLAIN(EXIF_GPSDateStamp), PLAIN(AVI_FrameCount),
      PLAIN(AVI_FrameDelayTime), PLAIN(PS_PaperWidth), PLAIN(PS_PaperHeight), PLAIN(PS_Compression), PLAIN(PS_Title),
      PLAIN(PDF_PaperWidth), PLAIN(PDF_PaperHeight), PLAIN(PDF_Compression), PLAIN(PDF_Title), PLAIN(PDF_Author),
      PLAIN(PDF_Subject), PLAIN(PDF_Keywords), PLAIN(PDF_Creator), PLAIN(PDF_Producer), PLAIN(RAW_HalfSize),
      PLAIN(RAW_Gamma), PLAIN(RAW_Bright), PLAIN(RAW_RedScale), PLAIN(RAW_BlueScale), PLAIN(RAW_QuickInterpolate),
      PLAIN(RAW_UseAutoWB), PLAIN(RAW_UseCameraWB), PLAIN(RAW_FourColorRGB), PLAIN(RAW_Camera),
      PLAIN(RAW_GetExifThumbnail), PLAIN(RAW_AutoAdjustColors), PLAIN(BMPRAW_ChannelOrder), PLAIN(BMPRAW_Planar),
      PLAIN(BMPRAW_RowAlign), PLAIN(BMPRAW_DataStart), PLAIN(PSD_LoadLayers), PLAIN(PSD_ReplaceLayers),
      PLAIN(HDP_ImageQuality), PLAIN(HDP_Lossless), PLAIN(XMP_Info), PLAIN(IsNativePixelFormat),
      PLAIN(DCX_ImageCount),
      ARRAY(EXIF_WhitePoint, 2), ARRAY(EXIF_PrimaryChromaticities, 6), ARRAY(EXIF_YCbCrCoefficients, 3),
      ARRAY(EXIF_ReferenceBlackWhite, 6), ARRAY(EXIF_ISOSpeedRatings, 2), ARRAY(ICO_BitCount, IEMaxIcoImages),
      {"ICO_Sizes", [](TIOParamsVals& p) { p.ICO_Sizes[3] = TIEIcoSize{48, 40}; },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         // Compares every slot, not just the used ones. The change goes into slot 3, behind slot 1
         // whose default width is 0, so a copy that stopped at the first empty size would miss it.
         // Width 48 and height 40 differ, so a swap would show too.
         return std::equal(a.ICO_Sizes, a.ICO_Sizes + IEMaxIcoImages, b.ICO_Sizes,
                           [](const TIEIcoSize& x, const TIEIcoSize& y) { return x.Width == y.Width && x.Height == y.Height; });
       }},
      {"DpiX", [](TIOParamsVals& p) { p.SetDpiX(p.DpiX + 7); }, [](const TIOParamsVals& a, const TIOParamsVals& b) { return a.DpiX == b.DpiX; }},
      {"DpiY", [](TIOParamsVals& p) { p.SetDpiY(p.DpiY + 9); }, [](const TIOParamsVals& a, const TIOParamsVals& b) { return a.DpiY == b.DpiY; }},
      {"EXIF_XResolution", [](TIOParamsVals& p) { p.SetEXIF_XResolution(300.5); },
       [](const TIOParamsVals& a, const TIOParamsVals& b) { return a.EXIF_XResolution == b.EXIF_XResolution; }},
      {"EXIF_YResolution", [](TIOParamsVals& p) { p.SetEXIF_YResolution(200.25); },
       [](const TIOParamsVals& a, const TIOParamsVals& b) { return a.EXIF_YResolution == b.EXIF_YResolution; }},
      {"TIFF_Orientation and EXIF_Orientation", [](TIOParamsVals& p) { p.SetTIFF_Orientation(6); },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         // The setter writes two fields, so the copy passes only if both of them match.
         return a.TIFF_Orientation == b.TIFF_Orientation && a.EXIF_Orientation == b.EXIF_Orientation;
       }},
      {"the image indexes", [](TIOParamsVals& p) { p.SetImageIndex(5); },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         // The indexes cannot be changed one by one here, since Assign gives them all the source's
         // cursor index. SetImageIndex makes all six equal to 5 first, and then a correct copy
         // matches in each.
         return a.ImageIndex == b.ImageIndex && a.TIFF_ImageIndex == b.TIFF_ImageIndex &&
                a.DCX_ImageIndex == b.DCX_ImageIndex && a.GIF_ImageIndex == b.GIF_ImageIndex &&
                a.ICO_ImageIndex == b.ICO_ImageIndex && a.CUR_ImageIndex == b.CUR_ImageIndex;
       }},
      {"JPEG_GetExifThumbnail and GetThumbnail", [](TIOParamsVals& p) { p.SetGetExifThumbnail(true); },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         // Reads both flags, as the one setter in this row is expected to switch them on together.
         return a.JPEG_GetExifThumbnail == b.JPEG_GetExifThumbnail && a.GetThumbnail == b.GetThumbnail;
       }},
  };
  return rows;
}
#undef PLAIN
#undef ARRAY

}  // namespace

// Each parameter is changed on the source (all of them on one set, as a reader fills them), and
// each must read the same on a set the source was assigned to.
TEST(IOParams, AssignCopiesEveryParameter) {
  // Three sets: the source is changed, the copy receives it, and the untouched one keeps the
  // defaults as a reference.
  TIOParamsVals source, copy, untouched;
  for (const TParamsRow& r : ParamsRows()) r.Change(source);
  // Guards the test itself: a row whose change had no effect would compare equal after the copy
  // even if Assign skipped that field. This must run on the source before the result of the copy
  // means anything.
  for (const TParamsRow& r : ParamsRows()) EXPECT_FALSE(r.Same(source, untouched)) << r.Name << " kept its default";
  copy.Assign(&source);
  for (const TParamsRow& r : ParamsRows()) EXPECT_TRUE(r.Same(source, copy)) << r.Name << " was not copied";
}

// The narrow copy: settings that steer how a file is written come across, while the file name and
// the metadata of the source stay out of the target.
TEST(IOParams, AssignCompressionInfoCopiesOnlyWriterSettings) {
  TIOParamsVals s, d;
  s.JPEG_Quality = 40;
  s.PNG_Filter = 2;
  s.TIFF_Compression = 5;
  s.FileName = "x";
  s.EXIF_Make = "m";
  d.AssignCompressionInfo(&s);
  EXPECT_EQ(d.JPEG_Quality, 40);
  EXPECT_EQ(d.PNG_Filter, 2);
  EXPECT_EQ(d.TIFF_Compression, 5);
  EXPECT_EQ(d.FileName, "");
  EXPECT_EQ(d.EXIF_Make, "");
}

// Fills one sample of each kind of information a file can bring, plus one save setting that has to
// survive the reset.
TEST(IOParams, ResetInfoClearsWhatAReadFills) {
  TIOParamsVals p;
  p.IPTC_Info->AddBufferItem(2, 5, 1, "a");
  p.PNG_TextKeys->Add("k");
  p.XMP_Info = "<x/>";
  p.TGA_Author = "me";
  // Called only to bring the profile into being, so that the reset has one to remove.
  p.GetInputICCProfile();
  p.JPEG_Quality = 10;
  p.ResetInfo();
  EXPECT_EQ(p.IPTC_Info->GetCount(), 0);
  EXPECT_EQ(p.PNG_TextKeys->Count(), 0);
  EXPECT_EQ(p.XMP_Info, "");
  EXPECT_EQ(p.TGA_Author, "");
  // The reset removes the profile object altogether rather than emptying it; the OrNil accessor is
  // needed to see that, as the plain getter would make a new one.
  EXPECT_EQ(p.InputICCProfileOrNil(), nullptr);
  EXPECT_EQ(p.JPEG_Quality, 10);  // a save setting stays
}

TEST(IOParams, OutputProfileIsCreatedOnceHoldingSRGB) {
  TIOParamsVals p;
  TIEICC* a = p.GetOutputICCProfile();
  // The second call must return the same object, so a pointer taken earlier still refers to the
  // profile the set uses.
  EXPECT_EQ(p.GetOutputICCProfile(), a);
  EXPECT_TRUE(a->IsValid());
  // The built-in sRGB profile: open, with no bytes of its own.
  EXPECT_TRUE(a->IsBuiltInSRGB());
  // Validity therefore cannot be judged by the raw bytes: this profile is valid with Raw empty,
  // whereas a profile loaded from a buffer keeps its bytes there.
  EXPECT_TRUE(a->Raw.empty());
}

namespace {
// Four routines with the exact signatures of the hooks. Only their addresses are compared and no
// image is read or written here, so the bodies can be empty.
void GifDecomp(TStream*, int, int, uint8_t*, bool) {}
void GifComp(TStream*, int, int, int, const uint8_t*, bool) {}
uint8_t* TiffDecomp(const uint8_t*, int, void*&, int) { return nullptr; }
void TiffComp(const uint8_t*, int, TStream*, void*&) {}
}  // namespace

// Every new or reset parameter set takes the process-wide LZW hooks as they are at that moment.
TEST(IOParams, DefaultsCopyTheFourLZWHooks) {
  // The hooks are global to the process, so the present ones are saved first and restored last;
  // otherwise sets created by later tests would pick up the empty routines. The checks in between
  // are EXPECTs, which do not leave the function on failure, so the restoring lines are still
  // reached.
  const auto gd = IEGifLzwDecompressHook;
  const auto gc = IEGifLzwCompressHook;
  const auto td = IETiffLzwDecompressHook;
  const auto tc = IETiffLzwCompressHook;
  IEGifLzwDecompressHook = nullptr;
  IEGifLzwCompressHook = nullptr;
  IETiffLzwDecompressHook = nullptr;
  IETiffLzwCompressHook = nullptr;
  // Created while the hooks are null, so it starts without routines and can later show what a
  // reset picks up.
  TIOParamsVals before;
  EXPECT_EQ(before.GIF_LZWDecompFunc, nullptr);
  EXPECT_EQ(before.TIFF_LZWCompFunc, nullptr);
  IEGifLzwDecompressHook = &GifDecomp;
  IEGifLzwCompressHook = &GifComp;
  IETiffLzwDecompressHook = &TiffDecomp;
  IETiffLzwCompressHook = &TiffComp;
  // A fresh set made after the hooks were installed: the constructor path.
  TIOParamsVals p;
  EXPECT_EQ(p.GIF_LZWDecompFunc, &GifDecomp);
  EXPECT_EQ(p.GIF_LZWCompFunc, &GifComp);
  EXPECT_EQ(p.TIFF_LZWDecompFunc, &TiffDecomp);
  EXPECT_EQ(p.TIFF_LZWCompFunc, &TiffComp);
  // The reset path: the older set, whose fields were null until now, reads the hooks again and
  // ends up with the same four routines as the new one.
  before.SetDefaultParams();
  EXPECT_EQ(before.GIF_LZWDecompFunc, &GifDecomp);
  EXPECT_EQ(before.GIF_LZWCompFunc, &GifComp);
  EXPECT_EQ(before.TIFF_LZWDecompFunc, &TiffDecomp);
  EXPECT_EQ(before.TIFF_LZWCompFunc, &TiffComp);
  IEGifLzwDecompressHook = gd;
  IEGifLzwCompressHook = gc;
  IETiffLzwDecompressHook = td;
  IETiffLzwCompressHook = tc;
}
