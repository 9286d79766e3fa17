// Vector-object files: round trips of every object kind through IEV and ALL streams, the layout of
// a small stream, older versions, detection by content, loading through the IO front end, and
// damaged streams refused with the view's objects kept.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "imaging/codecs/iezlib.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/streams.h"
#include "vecttest.h"
#include "tests/support/tempfolder.h"

namespace {

using vecttest::AddFullObject;
using vecttest::VectFixture;

// Handles belong to one view, so each record is looked up through its own view's handle. Plain
// values use EXPECT, so one run lists all their differences. ASSERT is kept for the checks that a
// later dereference or index relies on, and it leaves only this function, so a caller's loop goes
// on to the next pair.
void VectFilesExpectSame(TImageryVect* A, int ha, TImageryVect* B, int hb) {
  const TIEVObject& a = *A->GetObjectRecord(ha);
  const TIEVObject& b = *B->GetObjectRecord(hb);
  SCOPED_TRACE("kind " + std::to_string(a.Kind));
  EXPECT_EQ(a.Kind, b.Kind);
  EXPECT_EQ(a.X1, b.X1);
  EXPECT_EQ(a.Y1, b.Y1);
  EXPECT_EQ(a.X2, b.X2);
  EXPECT_EQ(a.Y2, b.Y2);
  EXPECT_EQ(a.Transparency, b.Transparency);
  EXPECT_EQ(a.KeepAspect, b.KeepAspect);
  EXPECT_EQ(a.SoftShadow.Enabled, b.SoftShadow.Enabled);
  EXPECT_EQ(a.SoftShadow.Radius, b.SoftShadow.Radius);
  EXPECT_EQ(a.SoftShadow.OffsetX, b.SoftShadow.OffsetX);
  EXPECT_EQ(a.SoftShadow.OffsetY, b.SoftShadow.OffsetY);
  EXPECT_EQ(a.SoftShadow.Intensity, b.SoftShadow.Intensity);
  EXPECT_EQ(a.SoftShadow.ShadowColor.r, b.SoftShadow.ShadowColor.r);
  EXPECT_EQ(a.SoftShadow.ShadowColor.b, b.SoftShadow.ShadowColor.b);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Tag, b.Tag);
  EXPECT_EQ(a.PenColor, b.PenColor);
  EXPECT_EQ(a.PenStyle, b.PenStyle);
  EXPECT_EQ(a.PenWidth, b.PenWidth);
  EXPECT_EQ(a.BrushColor, b.BrushColor);
  EXPECT_EQ(a.BrushStyle, b.BrushStyle);
  EXPECT_EQ(a.Style, b.Style);
  EXPECT_EQ(a.Highlight, b.Highlight);
  EXPECT_EQ(a.FontQuality, b.FontQuality);
  EXPECT_EQ(a.TextEditable, b.TextEditable);
  EXPECT_EQ(a.UserDataLength, b.UserDataLength);
  // The lengths must match before the bytes are compared, or memcmp could read past the shorter
  // buffer. A mismatch has already been reported just above.
  if (a.UserDataLength > 0 && b.UserDataLength == a.UserDataLength) {
    EXPECT_EQ(0, std::memcmp(a.UserData, b.UserData, static_cast<size_t>(a.UserDataLength)));
  }
  EXPECT_EQ(a.LabelBrushColor, b.LabelBrushColor);
  EXPECT_EQ(a.LabelBrushStyle, b.LabelBrushStyle);
  EXPECT_EQ(a.LabelPosition, b.LabelPosition);
  EXPECT_EQ(a.LabelBorder, b.LabelBorder);
  EXPECT_EQ(a.BeginShape, b.BeginShape);
  EXPECT_EQ(a.EndShape, b.EndShape);
  EXPECT_EQ(a.ShapeWidth, b.ShapeWidth);
  EXPECT_EQ(a.ShapeLength, b.ShapeLength);
  EXPECT_EQ(a.ArcStart, b.ArcStart);
  EXPECT_EQ(a.ArcEnd, b.ArcEnd);
  EXPECT_EQ(a.BitmapBorder, b.BitmapBorder);
  EXPECT_EQ(a.Text, b.Text);
  // Both fonts must be present or both absent, since the next line tests only a.Font before
  // reading b.Font. The comparison covers the whole LOGFONT, including bytes of the face name
  // after its terminator.
  ASSERT_EQ(a.Font != nullptr, b.Font != nullptr);
  if (a.Font) { EXPECT_EQ(0, std::memcmp(a.Font.get(), b.Font.get(), sizeof(LOGFONT))); }
  EXPECT_EQ(a.TextAlign, b.TextAlign);
  EXPECT_EQ(a.AutoSize, b.AutoSize);
  ASSERT_EQ(a.CurvePoints.size(), b.CurvePoints.size());
  for (size_t i = 0; i < a.CurvePoints.size(); ++i) {
    EXPECT_EQ(a.CurvePoints[i].X, b.CurvePoints[i].X);
    EXPECT_EQ(a.CurvePoints[i].Y, b.CurvePoints[i].Y);
  }
  EXPECT_EQ(a.CharAngle, b.CharAngle);
  EXPECT_EQ(a.MemoCharFormat, b.MemoCharFormat);
  ASSERT_EQ(a.MemoFormats.size(), b.MemoFormats.size());
  for (size_t i = 0; i < a.MemoFormats.size(); ++i) EXPECT_EQ(a.MemoFormats[i].ToBytes(), b.MemoFormats[i].ToBytes());
  EXPECT_EQ(a.MemoFixedFont, b.MemoFixedFont);
  EXPECT_EQ(a.MemoLineSpacing, b.MemoLineSpacing);
  EXPECT_EQ(a.MemoBorderColor, b.MemoBorderColor);
  EXPECT_EQ(a.MemoBorderStyle, b.MemoBorderStyle);
  EXPECT_EQ(a.MemoLineHeight, b.MemoLineHeight);
  EXPECT_EQ(a.MemoHasBitmap, b.MemoHasBitmap);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.MemoMargins[i], b.MemoMargins[i]);
  EXPECT_EQ(a.MemoTextBrushStyle, b.MemoTextBrushStyle);
  EXPECT_EQ(a.RulerUnit, b.RulerUnit);
  EXPECT_EQ(a.RulerType, b.RulerType);
  ASSERT_EQ(a.Points.size(), b.Points.size());
  for (size_t i = 0; i < a.Points.size(); ++i) {
    EXPECT_EQ(a.Points[i].X, b.Points[i].X);
    EXPECT_EQ(a.Points[i].Y, b.Points[i].Y);
  }
  EXPECT_EQ(a.PointsBounds.Right, b.PointsBounds.Right);
  EXPECT_EQ(a.PointsBounds.Bottom, b.PointsBounds.Bottom);
  EXPECT_EQ(a.Closed, b.Closed);
  // The three corner points are compared only for the angle kind. The hand-made stream further
  // down likewise carries them for that kind alone.
  if (a.Kind == iekANGLE)
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(a.AnglePoints[i].X, b.AnglePoints[i].X);
      EXPECT_EQ(a.AnglePoints[i].Y, b.AnglePoints[i].Y);
    }
  // Pictures are fetched through the view by handle, not from the record, so this also checks that
  // each loaded object is linked to the right picture.
  TIEBitmap* ba = A->GetObjectBitmap(ha);
  TIEBitmap* bb = B->GetObjectBitmap(hb);
  ASSERT_EQ(ba != nullptr, bb != nullptr);
  if (ba != nullptr) {
    ASSERT_EQ(ba->Width(), bb->Width());
    ASSERT_EQ(ba->Height(), bb->Height());
    // A coarse grid is enough to tell pictures apart. For a 26 by 12 picture it reads rows 0 and 7
    // and columns 0, 5, 10, 15, 20 and 25, which is 12 samples.
    for (int y = 0; y < ba->Height(); y += 7)
      for (int x = 0; x < ba->Width(); x += 5) {
        EXPECT_EQ(ba->GetPixelRGB(x, y).r, bb->GetPixelRGB(x, y).r);
        EXPECT_EQ(ba->GetPixelRGB(x, y).g, bb->GetPixelRGB(x, y).g);
      }
  }
}

// Every kind but the extended one (which needs a registered class).
const TIEVObjectKind kVectFilesKinds[] = {iekLINE,  iekBOX,  iekELLIPSE,  iekARC,  iekBITMAP,
                                          iekTEXT,  iekRULER, iekPOLYLINE, iekANGLE, iekMEMO, iekLINELABEL};

class VectFilesTest : public VectFixture {
protected:
  // Adds every kind; the bitmap objects get a picture of their own.
  void AddEveryKind(TImageryVect* V) {
    // A different seed for each object gives each one its own values, so records swapped or
    // shifted on loading show up as differences.
    int seed = 1;
    for (TIEVObjectKind k : kVectFilesKinds) {
      const int h = AddFullObject(V, k, seed++);
      if (k == iekBITMAP || k == iekMEMO) {
        TIEBitmap b;
        // The seed was already advanced by the call above. The bitmap object is added with seed 5,
        // so its picture is 26 wide with picture seed 78; the memo is added with 10 and gets width
        // 31 and seed 143. The different widths reveal exchanged pictures.
        vecttest::MakePicture(b, 20 + seed, 12, seed * 13);
        V->SetObjectBitmap(h, &b);
      }
      if (k == iekBOX) {
        // The five bytes have no terminator, so the length set below is the only record of where
        // the data ends.
        void* data = std::malloc(5);
        std::memcpy(data, "hello", 5);
        V->SetObjectUserData(h, data);
        V->SetObjectUserDataLength(h, 5);
      }
    }
  }
};

TEST_F(VectFilesTest, EveryKindRoundTripsThroughIevAndAll) {
  AddEveryKind(View);
  // This differs from the 1.0 that an untouched view writes, so a scale lost on the way cannot
  // pass unnoticed. 2.5 is exact in binary, which allows the plain equality check after loading.
  View->SetScaleFactor(2.5);
  vecttest::MakePicture(*View->GetIEBitmap(), 50, 40, 3);  // the layers part needs an image
  View->Update();
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "ALL" : "IEV");
    TMemoryStream s;
    if (all) {
      View->SaveToStreamAll(&s, -1);
    } else {
      View->SaveToStreamIEV(&s);
    }
    TImageryVect other(nullptr);
    // Saving leaves the position behind the written data, so the stream has to be rewound before
    // it is read.
    s.SetPosition(0);
    ASSERT_TRUE(all ? other.LoadFromStreamAll(&s) : other.LoadFromStreamIEV(&s));
    // The count must match before the loop, which uses the first view's indices on both views.
    // Objects are paired by drawing order because handles need not agree between two views.
    ASSERT_EQ(other.ObjectsCount(), View->ObjectsCount());
    EXPECT_EQ(other.ScaleFactor(), 2.5);
    for (int i = 0; i < View->ObjectsCount(); ++i)
      VectFilesExpectSame(View, View->GetObjectAtDrawingOrder(i), &other, other.GetObjectAtDrawingOrder(i));
  }
}

TEST_F(VectFilesTest, EmptyViewWritesTheTemplateSlotWithoutImage) {
  TMemoryStream s;
  View->SaveToStreamIEV(&s);
  // The fixed part of the stream is magic at 0, total length at 4, scale at 8, slot count at 16
  // and the first slot at 20. With no picture in that slot, the deflated objects start at 24.
  // Fields are copied out with memcpy, which needs no alignment.
  const uint8_t* p = static_cast<const uint8_t*>(s.Memory());
  ASSERT_GE(s.Size(), 24);
  EXPECT_EQ(0, std::memcmp(p, "IEVQ", 4));
  int32_t len, n, r;
  double scale;
  std::memcpy(&len, p + 4, 4);
  std::memcpy(&scale, p + 8, 8);
  std::memcpy(&n, p + 16, 4);
  std::memcpy(&r, p + 20, 4);
  // The stored length counts the whole stream, including the magic and the length field itself.
  EXPECT_EQ(len, s.Size());
  EXPECT_EQ(scale, 1.0);
  // The template has a slot even when the view holds no objects, and a zero there means that no
  // image follows.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(r, 0);
  void* out = nullptr;
  int outSize = 0;
  // The deflated part of an empty view unpacks to four bytes, the object count alone. The output
  // buffer is allocated by the call and has to be released with free here.
  ZDecompressBuffer(p + 24, static_cast<int>(s.Size() - 24), out, 0, outSize);
  ASSERT_EQ(outSize, 4);
  int32_t count;
  std::memcpy(&count, out, 4);
  std::free(out);
  EXPECT_EQ(count, 0);
}

TEST_F(VectFilesTest, TwoObjectsSharingAPictureWriteOneSlot) {
  TIEBitmap b;
  vecttest::MakePicture(b, 9, 9, 40);
  for (int i = 0; i < 2; ++i) View->SetObjectBitmap(AddFullObject(View, iekBITMAP, i), &b);
  TMemoryStream s;
  View->SaveToStreamIEV(&s);
  const uint8_t* p = static_cast<const uint8_t*>(s.Memory());
  int32_t n, r0, r1;
  std::memcpy(&n, p + 16, 4);
  // Separate copies for the two objects would have made this three slots.
  ASSERT_EQ(n, 2);  // the template's own and the shared picture
  std::memcpy(&r0, p + 20, 4);
  EXPECT_EQ(r0, 0);
  // An empty slot is just its four-byte number, so the second slot starts at 24. Its own number is
  // followed directly by the PNG data at 28.
  std::memcpy(&r1, p + 24, 4);
  EXPECT_EQ(r1, 2);
  EXPECT_EQ(0, std::memcmp(p + 28, "\x89PNG", 4));
}

// Writes an IEV stream of an older version by hand: no bitmaps, one record of kind Kind.
std::string VectFilesOldStream(char Version, uint8_t Kind, bool WithFont) {
  // Version characters are compared by their ASCII order, in which digits come before ':', then
  // '<', '=', '@' and the letters. Each test below adds a field from the version that introduced
  // it: '@' gets the fields guarded by '<', '=' and '@', but not those guarded by 'A' or later.
  // The body is collected uncompressed first because it is deflated as one piece.
  TMemoryStream body;
  auto i32 = [&](int32_t v) { body.WriteBuffer(&v, 4); };
  auto u8 = [&](uint8_t v) { body.WriteBuffer(&v, 1); };
  auto f64 = [&](double v) { body.WriteBuffer(&v, 8); };
  // The object count comes first, as in the empty stream checked above, and the fields of the
  // single record follow.
  i32(1);
  if (Version >= '<') i32(0);
  i32(10), i32(20), i32(30), i32(40);
  u8(Kind);
  if (Version >= 'M') u8(0);
  // The comma operator runs its operands from left to right, so the bytes land in the order
  // written, and the whole list depends on the one condition.
  if (Version >= '=') u8(0), f64(3.0), i32(2), i32(2);  // the values older files default to
  i32(0);  // name
  i32(7);  // tag
  i32(0xFF), u8(0), i32(2), i32(0xFFFFFF), u8(1), u8(15);
  if (Version >= '=') i32(255);
  if (Version >= '@') u8(0);
  if (Version >= 'I') i32(0);
  if (Version >= 'J') u8(1);
  // Fields of a particular kind come after the common ones. The font flag of a ruler exists from
  // 'A' on, while that of an angle arrives only with 'K'.
  if (Kind == iekRULER) {
    u8(ieuCENTIMETERS), u8(1);
    if (Version >= 'A') u8(WithFont ? 1 : 0);
  }
  if (Kind == iekANGLE) {
    // The six numbers are three points stored as x and y pairs: (1, 2), (3, 4) and (5, 6).
    for (int v : {1, 2, 3, 4, 5, 6}) i32(v);
    if (Version >= 'K') u8(0);
  }
  TMemoryStream packed;
  {
    TZCompressionStream z(&packed, 2);
    z.WriteBuffer(body.Memory(), body.Size());
    // Finish writes out the remaining compressed data. Without it the packed stream would lack its
    // end when it is appended below.
    z.Finish();
  }
  std::string s = std::string("IEV") + Version;
  // This is the place of the total length, left at zero. The loads in the next test still have to
  // succeed with it.
  s.append(4, '\0');
  // Version '1' keeps the scale as a four-byte integer and the others used here as an eight-byte
  // double, so the slot count sits at offset 12 in the first and 16 in the rest.
  if (Version == '1') {
    const int32_t scale = 3;
    s.append(reinterpret_cast<const char*>(&scale), 4);
  } else {
    const double scale = 3.0;
    s.append(reinterpret_cast<const char*>(&scale), 8);
  }
  s.append(4, '\0');  // no bitmap slots
  s.append(static_cast<const char*>(packed.Memory()), static_cast<size_t>(packed.Size()));
  return s;
}

TEST_F(VectFilesTest, OlderVersionsTakeTheDefaultsOfTheirTime) {
  // The font height expected depends on the kind: 12 for a ruler and 10 for an angle. The ruler
  // cases are older than 'A' and the angle cases older than 'K', so their streams hold no font
  // flag and the loader has to supply the font.
  struct Case {
    char Version;
    uint8_t Kind;
    int FontHeight;  // 0: no font expected
  } cases[] = {{'<', iekBOX, 0}, {'5', iekRULER, 12}, {'@', iekRULER, 12}, {':', iekANGLE, 10}, {'J', iekANGLE, 10},
               {'1', iekELLIPSE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("version ") + c.Version);
    const std::string bytes = VectFilesOldStream(c.Version, c.Kind, false);
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    // The same view takes one case after another. A count of one after each load shows that
    // loading replaces the earlier objects instead of adding to them.
    ASSERT_TRUE(View->LoadFromStreamIEV(&s));
    ASSERT_EQ(View->ObjectsCount(), 1);
    const TIEVObject& o = *View->GetObjectRecord(0);
    EXPECT_EQ(o.Kind, c.Kind);
    EXPECT_EQ(o.Tag, 7);
    EXPECT_EQ(View->ScaleFactor(), 3.0);
    EXPECT_FALSE(o.SoftShadow.Enabled);
    // For versions before '=' these shadow values and the transparency come from the loader,
    // because the stream has no such fields. For '@' and 'J' the stream carries the same numbers,
    // so one set of expectations serves all cases.
    EXPECT_EQ(o.SoftShadow.Radius, 3.0);
    EXPECT_EQ(o.SoftShadow.OffsetX, 2);
    EXPECT_EQ(o.SoftShadow.OffsetY, 2);
    EXPECT_EQ(o.Transparency, 255);
    EXPECT_TRUE(o.TextEditable);
    if (c.FontHeight != 0) {
      ASSERT_TRUE(o.Font);
      EXPECT_EQ(o.Font->lfHeight, c.FontHeight);
      EXPECT_STREQ(o.Font->lfFaceName, "Arial");
    }
    // The last of the six integers written is the Y of the third point.
    if (c.Kind == iekANGLE) { EXPECT_EQ(o.AnglePoints[2].Y, 6); }
    if (c.Kind == iekRULER) { EXPECT_EQ(o.RulerUnit, ieuCENTIMETERS); }
  }
}

TEST_F(VectFilesTest, LoadingKeepsTheTemplateBitmap) {
  TIEBitmap b;
  vecttest::MakePicture(b, 17, 11, 99);
  // The template's picture goes into the first slot of the stream, the one that holds zero when
  // there is no picture.
  View->SetObjectBitmap(IEV_TEMPLATE, &b);
  AddFullObject(View, iekBOX, 1);
  TMemoryStream s;
  View->SaveToStreamIEV(&s);
  s.SetPosition(0);
  ASSERT_TRUE(View->LoadFromStreamIEV(&s));
  // The bitmap is looked up again after the load, and a pixel is compared as well as the width, so
  // an empty bitmap of the right size would not pass.
  TIEBitmap* t = View->GetObjectBitmap(IEV_TEMPLATE);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Width(), 17);
  EXPECT_EQ(t->GetPixelRGB(3, 4).r, b.GetPixelRGB(3, 4).r);
}

TEST_F(VectFilesTest, DamagedStreamsAreRefusedAndTheObjectsKept) {
  AddFullObject(View, iekTEXT, 1);
  AddFullObject(View, iekPOLYLINE, 2);
  TMemoryStream good;
  View->SaveToStreamIEV(&good);
  const std::string bytes(static_cast<const char*>(good.Memory()), static_cast<size_t>(good.Size()));
  TImageryVect other(nullptr);
  // This line object is the marker for the checks below: seed 5 gives it the tag 1005, and its
  // kind occurs nowhere in the damaged streams.
  AddFullObject(&other, iekLINE, 5);
  // Foreign selects the expected kind of refusal. An unknown magic or version makes the load
  // return false, since the stream is simply not of this format, while a known header with broken
  // contents throws. The header cut at 18 bytes ends inside the slot count at 16 to 19, and the
  // negative count puts -1 in those four bytes.
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Foreign;
  } cases[] = {
      {"foreign magic", "XYZQ" + bytes.substr(4), true},
      {"version beyond the newest", "IEVR" + bytes.substr(4), true},
      {"truncated header", bytes.substr(0, 18), false},
      {"truncated objects", bytes.substr(0, bytes.size() - 12), false},
      {"negative slot count", bytes.substr(0, 16) + std::string("\xFF\xFF\xFF\xFF", 4) + bytes.substr(20), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream s;
    s.WriteBuffer(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
    s.SetPosition(0);
    if (c.Foreign) {
      EXPECT_FALSE(other.LoadFromStreamIEV(&s));
    } else {
      EXPECT_THROW(other.LoadFromStreamIEV(&s), EIEVectorFileError);
    }
    // The same view goes through all the cases, so a refusal that dropped or added an object would
    // be caught at once.
    ASSERT_EQ(other.ObjectsCount(), 1);
    EXPECT_EQ(other.GetObjectRecord(0)->Kind, iekLINE);
    EXPECT_EQ(other.GetObjectRecord(0)->Tag, 1005);
  }
}

TEST_F(VectFilesTest, DetectorsAndTheirBounds) {
  AddFullObject(View, iekELLIPSE, 1);
  TMemoryStream iev, all;
  View->SaveToStreamIEV(&iev);
  View->SaveToStreamAll(&all, -1);
  iev.SetPosition(0);
  all.SetPosition(0);
  // No rewind stands between the detector calls, so each one relies on the previous one having put
  // the position back to zero.
  EXPECT_TRUE(IevDetect(&iev));
  EXPECT_FALSE(AllDetect(&iev));
  EXPECT_TRUE(AllDetect(&all));
  EXPECT_FALSE(IevDetect(&all));
  EXPECT_EQ(IEFindStreamFormat(&iev), ioIEV);
  EXPECT_EQ(IEFindStreamFormat(&all), ioALL);
  EXPECT_EQ(iev.Position(), 0);
  // An offset beyond the end of the stream.
  all.SetPosition(0);
  // An ALL stream starts with a four-byte offset. Size plus one is the smallest value that points
  // past the end, and overwriting the field in place leaves the size unchanged.
  const int32_t beyond = static_cast<int32_t>(all.Size()) + 1;
  all.WriteBuffer(&beyond, 4);
  all.SetPosition(0);
  EXPECT_FALSE(AllDetect(&all));
  // The position must be restored when detection fails too, or another detector would start
  // reading at the wrong place.
  EXPECT_EQ(all.Position(), 0);
}

TEST_F(VectFilesTest, TheIOFrontEndLoadsIevFilesIntoAnyView) {
  // The record is filled by hand so that its extent is known exactly, which the image size and the
  // pixel checks below depend on.
  TIEVObject line;
  line.Kind = iekLINE;
  line.X1 = 10;
  line.Y1 = 20;
  line.X2 = 5;
  line.Y2 = 40;
  line.Style = ievsVisible;
  line.Transparency = 255;
  line.PenWidth = 3;
  line.PenColor = 0x000000;
  View->AddObjectRecord(line);
  TTestFolder folder("vect_io_");
  ASSERT_TRUE(folder.Made());
  const std::string file = folder / "objects.iev";
  View->SaveToFileIEV(file);
  EXPECT_EQ(IEFindFileFormat(file, true), ioIEV);
  // A plain bitmap target: an image of the objects' extent.
  TIEBitmap target;
  {
    TImageryIO io(nullptr);
    io.AttachBitmap(&target);
    io.LoadFromFile(file);
    EXPECT_FALSE(io.Aborting.load());
  }
  // The image reaches from the origin to the farthest coordinate inclusive: the larger of 10 and 5
  // plus one is 11, and the larger of 20 and 40 plus one is 41.
  EXPECT_EQ(target.Width(), 11);
  EXPECT_EQ(target.Height(), 41);
  {
    // The objects are burnt into the white image: the line's pixels are dark, a far corner white.
    TIEBitmap* rgb = &target;
    ASSERT_EQ(rgb->GetPixelFormat(), ie24RGB);
    // Row 30 is halfway down the line, where x is 7.5. With a pen width of 3, pixel 7 is covered;
    // it starts at byte 21, at three bytes per pixel.
    const uint8_t* mid = rgb->Scanline(30) + 7 * 3;  // on the line from (10, 20) to (5, 40)
    // The sum only has to stay below mid grey, so the check does not demand pure black.
    EXPECT_LT(int(mid[0]) + mid[1] + mid[2], 3 * 128);
    const uint8_t* corner = rgb->Scanline(2) + 1 * 3;
    EXPECT_EQ(int(corner[0]) + corner[1] + corner[2], 3 * 255);
  }
  // An attached vector view takes the objects themselves.
  TImageryVect other(nullptr);
  {
    TImageryIO io(nullptr);
    io.SetAttachedImagery(&other);
    io.LoadFromFile(file);
    EXPECT_FALSE(io.Aborting.load());
  }
  ASSERT_EQ(other.ObjectsCount(), 1);
  // X2 is smaller than X1 in this line, so the check also shows that the end points are not sorted
  // on the way.
  EXPECT_EQ(other.GetObjectRecord(0)->X2, 5);
  // A damaged file is not loaded and leaves the target as it was.
  ASSERT_EQ(truncate(file.c_str(), 30), 0);
  {
    TImageryIO io(nullptr);
    io.SetAttachedImagery(&other);
    // The front end reports the damage through Aborting and lets no exception out, unlike the
    // direct stream load, which throws for broken contents.
    io.LoadFromFile(file);
    EXPECT_TRUE(io.Aborting.load());
  }
  EXPECT_EQ(other.ObjectsCount(), 1);
}

}  // namespace

namespace {

TEST_F(VectFilesTest, AllStreamsLiveAtPositionZeroOnly) {
  AddFullObject(View, iekBOX, 1);
  vecttest::MakePicture(*View->GetIEBitmap(), 20, 10, 3);
  View->Update();
  TMemoryStream s;
  // Writing leaves the position at 4, and that alone makes the save below throw. The size and
  // bytes checked afterwards show that it refuses before writing anything.
  s.WriteBuffer("keep", 4);
  EXPECT_THROW(View->SaveToStreamAll(&s, -1), EIEVectorFileError);
  ASSERT_EQ(s.Size(), 4);
  EXPECT_EQ(0, std::memcmp(s.Memory(), "keep", 4));
  TMemoryStream all;
  all.WriteBuffer("pad!", 4);
  // After the rewind the same kind of stream is accepted, and the save writes over the four bytes.
  all.SetPosition(0);
  View->SaveToStreamAll(&all, -1);
  TImageryVect other(nullptr);
  all.SetPosition(4);
  // Loading away from position zero returns false, whereas saving there throws.
  EXPECT_FALSE(other.LoadFromStreamAll(&all));
  all.SetPosition(0);
  EXPECT_TRUE(other.LoadFromStreamAll(&all));
  EXPECT_EQ(other.ObjectsCount(), 1);
  EXPECT_EQ(other.GetIEBitmap()->Width(), 20);
}

}  // namespace

namespace {

// Every prefix of a stream holding every kind, and every single byte flipped in its deflated
// section: the load either succeeds or is refused with the target's objects kept.
TEST_F(VectFilesTest, EveryTruncationAndByteFlipIsRefusedSoundly) {
  AddEveryKind(View);
  TMemoryStream good;
  View->SaveToStreamIEV(&good);
  const std::string bytes(static_cast<const char*>(good.Memory()), static_cast<size_t>(good.Size()));
  TImageryVect other(nullptr);
  AddFullObject(&other, iekLINE, 5);
  // Each attempt expects the view to hold just the marker object with tag 1005 and has to leave it
  // that way for the next one. An ASSERT in here ends only this attempt, not the loops that call
  // it.
  auto attempt = [&](const std::string& b) {
    TMemoryStream s;
    s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    s.SetPosition(0);
    bool loaded = false;
    try {
      loaded = other.LoadFromStreamIEV(&s);
    } catch (const EIEVectorFileError&) {
      loaded = false;
    }
    if (!loaded) {
      ASSERT_EQ(other.ObjectsCount(), 1);
      ASSERT_EQ(other.GetObjectRecord(0)->Tag, 1005);
    } else {
      // A damaged stream may still load, for instance when a flip changes nothing the reader
      // checks. The marker is then put back so that the next attempt starts from the same state.
      other.ClearObjects();
      AddFullObject(&other, iekLINE, 5);
    }
  };
  // Lengths run 0, 3, 6 and so on. Any three neighbouring lengths include a multiple of three, so
  // each four-byte field gets at least one cut inside it.
  for (size_t n = 0; n < bytes.size(); n += 3) attempt(bytes.substr(0, n));
  // The deflated section starts after the last PNG image.
  const size_t packed = bytes.rfind("IEND") + 8;
  ASSERT_LT(packed, bytes.size());
  for (size_t i = packed; i < bytes.size(); ++i) {
    std::string b = bytes;
    // XOR with a nonzero constant changes any byte value, for example 0x00 into 0x5A, so no pass
    // tests the undamaged stream.
    b[i] = static_cast<char>(b[i] ^ 0x5A);
    attempt(b);
  }
}

}  // namespace

namespace {

// Objects with sizes far beyond any picture, written as they are (the writer keeps any value).
struct AbsurdCase {
  // The name serves both as the trace label and as a file name further down, so it has to stay
  // valid as one.
  const char* Name;
  TIEVObjectKind Kind;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*Set)(TIEVObject&);
};

const AbsurdCase kAbsurdCases[] = {
    {"transparency-beyond-any-level", iekTEXT, [](TIEVObject& o) { o.Transparency = 0x7FFFFFFF; }},
    {"memo-margins-of-1e269", iekMEMO,
     [](TIEVObject& o) {
       o.Transparency = 100;  // drawn through the work bitmaps
       for (double& m : o.MemoMargins) m = 1e269;
     }},
    {"arrow-heads-of-two-billion-pixels", iekLINE,
     [](TIEVObject& o) {
       o.BeginShape = 1;
       o.EndShape = 2;
       o.ShapeWidth = 2000000000;
       o.ShapeLength = 2000000000;
       o.PenWidth = 2000000000;
     }},
    {"polyline-vertices-scaled-beyond-int", iekPOLYLINE,
     [](TIEVObject& o) {
       // The bounds are one unit wide while the box below is 32000000 wide. Scaling a vertex at
       // 16000000 from one to the other gives about 5.12e14, far beyond an int.
       o.Points = {{0, 0}, {16000000, 1}, {1, 16000000}};
       o.PointsBounds = TIERect{0, 0, 1, 1};
       // These corners are large but still accepted by the loader, unlike the 2000000000 in the
       // last test, so this case gets as far as the drawing.
       o.X1 = o.Y1 = -16000000;
       o.X2 = o.Y2 = 16000000;
     }},
    {"shadow-offsets-near-2-to-the-30", iekBOX,
     [](TIEVObject& o) {
       o.SoftShadow.Enabled = true;
       // 2 to the 30 fits an int, but doubling it does not, so arithmetic on offsets kept at this
       // size could easily overflow.
       o.SoftShadow.OffsetX = 1 << 30;
       o.SoftShadow.OffsetY = -(1 << 30);
       o.SoftShadow.Radius = 1e300;
       o.SoftShadow.Intensity = 0x7FFFFFFF;
     }},
};

TEST_F(VectFilesTest, AbsurdSizesAreHeldOnLoadAndDrawnWithinTheView) {
  for (const AbsurdCase& c : kAbsurdCases) {
    SCOPED_TRACE(c.Name);
    TImageryVect w(nullptr);
    const int h = AddFullObject(&w, c.Kind, 1);
    // The record is changed in place after it was added, so the extreme values reach the writer as
    // they are.
    c.Set(*w.GetObjectRecord(h));
    TMemoryStream s;
    w.SaveToStreamIEV(&s);
    // Files are written only when this variable is set, so an ordinary run leaves nothing behind.
    if (const char* dir = std::getenv("ORVANTA_WRITE_IEV_REGRESSIONS")) {
      // Keeps the stream as a regression input of the fuzz target.
      TFileStream f(std::string(dir) + "/" + c.Name + ".iev", fmCreate);
      f.WriteBuffer(s.Memory(), s.Size());
    }
    s.SetPosition(0);
    TImageryVect r(nullptr);
    r.GetIEBitmap()->Allocate(96, 64, ie24RGB);
    ASSERT_TRUE(r.LoadFromStreamIEV(&s));
    const TIEVObject& o = *r.GetObjectRecord(0);
    // Sizes out of range are pulled into limits while the load succeeds. The checks run for all
    // cases, and fields that a case leaves alone have to be within the limits as well.
    EXPECT_GE(o.Transparency, 0);
    EXPECT_LE(o.Transparency, 255);
    EXPECT_LE(o.ShapeWidth, 4096);
    EXPECT_LE(o.ShapeLength, 4096);
    EXPECT_LE(o.PenWidth, 4096);
    // One case uses a negative offset, which would pass an upper limit without the absolute value.
    EXPECT_LE(std::abs(o.SoftShadow.OffsetX), 4096);
    EXPECT_LE(o.SoftShadow.Radius, 256.0);
    EXPECT_LE(o.SoftShadow.Intensity, 100);
    for (double m : o.MemoMargins) EXPECT_LE(std::abs(m), 100.0);
    // Drawing (any overflow is reported by the sanitizers of the test build).
    TIEBitmap canvas;
    canvas.Allocate(96, 64, ie24RGB);
    canvas.Fill(0x406080);
    // Both values of the flag are drawn onto the same canvas. Only success is checked, not the
    // pixels.
    EXPECT_TRUE(r.CopyObjectsToBitmap(&canvas, false));
    EXPECT_TRUE(r.CopyObjectsToBitmap(&canvas, true));
  }
}

TEST_F(VectFilesTest, CoordinatesBeyondAnyPictureAreRefused) {
  TImageryVect w(nullptr);
  const int h = AddFullObject(&w, iekBOX, 1);
  // The value fits a 32-bit integer, so it is stored unchanged and the refusal has to come from
  // the loader. Coordinates are not pulled into a limit the way the sizes above are.
  w.GetObjectRecord(h)->X2 = 2000000000;
  TMemoryStream s;
  w.SaveToStreamIEV(&s);
  s.SetPosition(0);
  // The view holds a line while the stream holds a box, so the kind checked at the end tells the
  // kept object from a loaded one.
  AddFullObject(View, iekLINE, 5);
  EXPECT_THROW(View->LoadFromStreamIEV(&s), EIEVectorFileError);
  ASSERT_EQ(View->ObjectsCount(), 1);
  EXPECT_EQ(View->GetObjectRecord(0)->Kind, iekLINE);
}

}  // namespace
