// TImageryVect: the object store, the shared bitmap table, selection, copies, object undo, the
// extended-class registry, properties and events, and the vector unit's start-up (see
// imageryvect.h).
#include "imaging/views/imageryvect.h"
#include "imaging/views/ietextcontrol.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/core/iefontstyle.h"
#include "imaging/core/imageryproc.h"
#include "platform/rtl/lists.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/menus.h"
#include "platform/win/winuser.h"

// Keeps vector objects as records in FObjects, where a handle is an index, and keeps the order of
// those handles apart in FDrawingOrder. A new record goes through AddObjectRecord, which copies
// the data, makes room, appends the record and only then takes a reference in the counted table
// FBitmapSlots. Setters reach records through Rec, which throws on a bad handle, while
// GetObjectRecord answers null. Growing FObjects moves the records, so references to them do not
// outlive an addition. Object undo stores streams of the whole object set, taken before a change,
// and IEVectInit and IEVectFree bracket the unit's global state.
ORV_CLASS_IMPL(TImageryVect, TImageryView)
ORV_CLASS_IMPL(TIEVExtendedObject, TObject)

UINT IEVectClipboardFormat = 0;
// Filled by IEVectInit with Ctrl+letter shortcuts in the order of its key list; all entries are
// zero until then.
int IEMemoShortCuts[12] = {};

namespace {

// One registry entry. The name finds the class when an instance is created, and the class finds
// the name in the reverse lookup; both searches stop at the first match.
struct TVectExtendedClass {
  std::string Name;
  TClass Class;
};
// The process-wide registry of extended-object classes (made by the unit's start-up).
std::vector<TVectExtendedClass>* VectExtendedClasses = nullptr;

// Kinds whose box is a start and an end point (never ordered).
bool VectIsPointPairKind(TIEVObjectKind k) { return k == iekLINE || k == iekRULER || k == iekLINELABEL; }

// Swaps each axis on its own, so (50,5)-(10,40) becomes (10,5)-(50,40). It must not be used on
// point-pair kinds, where the swap would change which end is the start, or even the slope of the
// line.
void VectOrderBox(TIEVObject& o) {
  if (o.X1 > o.X2) std::swap(o.X1, o.X2);
  if (o.Y1 > o.Y2) std::swap(o.Y1, o.Y2);
}

// Same size, both or neither with alpha, identical rows and alpha rows.
bool VectSameBitmap(TIEBitmap* a, TIEBitmap* b) {
  // Null never matches, so the emptied slots of the bitmap table drop out of the search in
  // SetObjectBitmap.
  if (a == nullptr || b == nullptr) return false;
  if (a->Width() != b->Width() || a->Height() != b->Height() || a->PixelFormat() != b->PixelFormat()) return false;
  if (a->HasAlphaChannel() != b->HasAlphaChannel()) return false;
  // Rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes. Unused bits in the
  // last byte are compared too; a difference there only costs a shared slot, never a wrong match.
  const int bytes = (a->Width() * IEBitsPerPixel[a->PixelFormat()] + 7) / 8;
  for (int y = 0; y < a->Height(); ++y)
    if (std::memcmp(a->Scanline(y), b->Scanline(y), static_cast<size_t>(bytes)) != 0) return false;
  if (a->HasAlphaChannel()) {
    TIEBitmap* aa = a->GetAlphaChannel();
    TIEBitmap* ba = b->GetAlphaChannel();
    for (int y = 0; y < aa->Height(); ++y)
      if (std::memcmp(aa->Scanline(y), ba->Scanline(y), static_cast<size_t>(aa->Width())) != 0) return false;
  }
  // Equal index rows mean equal pictures only if the colours agree, so palettes are compared as
  // well, up to the length of the shorter one.
  if (a->PixelFormat() == ie8p) {
    for (int i = 0; i < std::min(a->PaletteLength(), b->PaletteLength()); ++i) {
      const TIERGBPixel pa = a->GetPaletteEntry(i), pb = b->GetPaletteEntry(i);
      if (pa.r != pb.r || pa.g != pb.g || pa.b != pb.b) return false;
    }
  }
  return true;
}

}  // namespace

TIEVObject::TIEVObject(TIEVObject&&) noexcept = default;
TIEVObject& TIEVObject::operator=(TIEVObject&&) noexcept = default;
TIEVObject::~TIEVObject() {
  // A positive length marks the data as owned by the record and allocated with malloc. With a
  // length of 0 the pointer stays the caller's and is left alone.
  if (UserDataLength > 0) std::free(UserData);
}

// Upper bound for a font height, taken from the canvas: twice the larger clip side plus 64, at
// most 1048576. A clip of 800 x 600 gives 2 * 800 + 64 = 1664, an empty clip 64. The sums are done
// in 64 bits so that extreme clip coordinates cannot overflow.
int IEVFontHeightLimit(TCanvas* Canvas) {
  if (Canvas == nullptr) return 64;
  const RECT r = Canvas->ClipRect();
  const int64_t w = std::max<int64_t>(int64_t{r.right} - r.left, 0), h = std::max<int64_t>(int64_t{r.bottom} - r.top, 0);
  return static_cast<int>(std::min<int64_t>(2 * std::max(w, h) + 64, 1 << 20));
}

// Plain table lookup; a value of 7 or more lies outside the table and gives 0.
uint8_t IEVFontOutputQuality(uint8_t FontQuality) {
  static const uint8_t map[7] = {4, 5, 6, 0, 1, 3, 2};
  return FontQuality < 7 ? map[FontQuality] : 0;
}

// Makes a new instance through the factory of the object's actual class, so a derived object
// yields the same derived class. Only Value is carried over here; owner, record and handle are set
// by AddObjectRecord once the copy has its place. Null means the class has no factory or the
// factory made something else, and the new record then has no extended instance.
TIEVExtendedObject* TIEVExtendedObject::Clone() {
  TObject* o = ClassType()->Factory != nullptr ? ClassType()->Factory(nullptr) : nullptr;
  auto* e = dynamic_cast<TIEVExtendedObject*>(o);
  if (e == nullptr) {
    delete o;
    return nullptr;
  }
  e->Value = Value;
  return e;
}

// ================================================================ construction

TImageryVect::TImageryVect(TComponent* AOwner) : TImageryView(AOwner) {
  // The whole set-up runs under the update lock, which is released at the end without a refresh.
  LockUpdate();
  FObjGripImage = std::make_unique<TPicture>();
  // The template.
  FTemplate.X1 = 0;
  // The template is the record behind IEV_TEMPLATE. It lies outside FObjects, so clearing the
  // objects leaves it in place.
  FTemplate.Y1 = 0;
  FTemplate.X2 = 63;
  FTemplate.Y2 = 63;
  FTemplate.Kind = iekNONE;
  FTemplate.Transparency = 255;
  FTemplate.PenColor = Canvas()->Font()->Color();
  FTemplate.PenStyle = psSolid;
  FTemplate.PenWidth = 1;
  FTemplate.BrushColor = clWhite;
  FTemplate.BrushStyle = bsClear;
  FTemplate.ShapeWidth = 10;
  FTemplate.ShapeLength = 20;
  FTemplate.LabelBrushColor = clWhite;
  FTemplate.LabelBrushStyle = bsSolid;
  FTemplate.LabelPosition = 1;
  FTemplate.LabelBorder = 1;
  FTemplate.ArcStart = 0;
  FTemplate.ArcEnd = 2 * M_PI;
  // Must be set before the bitmap is assigned below: SetObjectBitmap releases whatever slot the
  // record named before.
  FTemplate.BitmapSlot = -1;
  {
    // The template's font is the canvas font with just the face name replaced, kept as a LOGFONT;
    // the colour, which a LOGFONT cannot hold, went into PenColor above.
    TFont f;
    f.Assign(Canvas()->Font());
    f.SetName("Arial");
    FTemplate.Font = std::make_unique<LOGFONT>(f.LogFont());
  }
  FTemplate.FontQuality = 0;
  FTemplate.TextAlign = 0;
  FTemplate.MemoFixedFont = true;
  FTemplate.CharAngle = -10;
  FTemplate.TextEditable = true;
  FTemplate.MemoBorderColor = clWhite;
  FTemplate.Style = ievsSelectable | ievsMoveable | ievsSizeable | ievsVisible;
  // SetMUnit keeps this in step with the view's unit later on.
  FTemplate.RulerUnit = FMUnit;
  FTemplate.RulerType = 2;
  FTemplate.AnglePoints[0] = {0, 0};
  FTemplate.AnglePoints[1] = {50, 0};
  FTemplate.AnglePoints[2] = {50, 50};
  FTemplate.SoftShadow = TIEVSoftShadow{};
  // The bitmap table is still empty here, so the template's bitmap gets slot 0.
  SetObjectBitmapFromIcon(IEV_TEMPLATE, "IDI_HAND", 64, 64);
  // The measure hint.
  FMeasureHintBitmap = std::make_unique<TIEBitmap>();
  FMeasureHintFont = std::make_unique<TFont>();
  FMeasureHintFont->SetStyle(TFontStyles{fsBold});
  FMeasureHintFont->SetColor(clBlack);
  FMeasureHintBrush = std::make_unique<TBrush>();
  FMeasureHintBrush->SetColor(0x60FFFF);
  FMeasureHintBrush->SetStyle(bsSolid);
  // The grips.
  FGripPen = std::make_unique<TPen>();
  FGripPen->SetColor(clBlack);
  FGripPen->SetStyle(psSolid);
  FGripPen->SetWidth(1);
  FGripBrush = std::make_unique<TBrush>();
  FGripBrush->SetStyle(bsSolid);
  FGripBrush->SetColor(0xBAFFFF);
  // The fast-paint timer (its tick belongs to the drawing code).
  FFastPaintTimer = new TTimer(nullptr);
  FFastPaintTimer->SetEnabled(false);
  FFastPaintTimer->SetInterval(50);
  FFastPaintTimer->SetOnTimer([this](TObject* Sender) { FastPaintTimerTick(Sender); });
  UpdateUnitFactors();
  UnlockUpdateNoRefresh();
}

TImageryVect::~TImageryVect() {
  FDestroying = true;
  // The text edit ends first, while the edited record still exists.
  EndTextEdit();
  FTextEditing = -1;
  delete FFastPaintTimer;
  FFastPaintTimer = nullptr;
  // Records are freed before the slot table is cleared, because FreeObjectData gives each bitmap
  // reference back through ReleaseSlot.
  for (TIEVObject& o : FObjects) FreeObjectData(o);
  FObjects.clear();
  FDrawingOrder.clear();
  FreeObjectData(FTemplate);
  FSelection.clear();
  FBitmapSlots.clear();
  ClearObjUndo();
}

void TImageryVect::Publish(TPublisher<TImageryVect>& P) {
  using G = TImageryVect;
  P.Prop("MUnit", &G::MUnit, &G::SetMUnit).Default(ieuPIXELS);
  P.Prop("FloatDigits", &G::FloatDigits, &G::SetFloatDigits).Default(2);
  P.Prop("FloatPrecision", &G::FloatPrecision, &G::SetFloatPrecision).Default(15);
  P.Prop("ShareBitmaps", &G::GetShareBitmaps, &G::SetShareBitmaps).Default(true);
  P.Prop("ZoomObjectsWidth", &G::ZoomObjectsWidth, &G::SetZoomObjectsWidth).Default(true);
  P.Prop("ObjUndoLimit", &G::GetObjUndoLimit, &G::SetObjUndoLimit).Default(1);
  P.Prop("ObjAutoUndo", &G::GetObjAutoUndo, &G::SetObjAutoUndo).Default(false);
  P.Prop("ObjUndoMode", &G::GetObjUndoMode, &G::SetObjUndoMode).Default(ieumSeparated);
  P.Prop("ObjAntialias", &G::ObjAntialias, &G::SetObjAntialias).Default(true);
  P.Prop("SelectOnMouseDown", &G::GetSelectOnMouseDown, &G::SetSelectOnMouseDown).Default(true);
  P.Prop("ObjGripImage", &G::ObjGripImage, &G::SetObjGripImage);
  P.Event("OnSelectObject", &G::OnSelectObject).Type("TNotifyEvent");
  P.Event("OnUserSelectObject", &G::OnUserSelectObject).Type("TIEUserSelectObject");
  P.Event("OnUserDeselectObject", &G::OnUserDeselectObject).Type("TIEUserSelectObject");
  P.Event("OnNewObject", &G::OnNewObject).Type("TIEVNewObject");
  P.Event("OnObjectMoveResize", &G::OnObjectMoveResize).Type("TIEVObjectMoveResizeEvent");
  P.Event("OnObjectClick", &G::OnObjectClick).Type("TIEVObjectClickEvent");
  P.Event("OnObjectDblClick", &G::OnObjectDblClick).Type("TIEVObjectClickEvent");
  P.Event("OnObjectOver", &G::OnObjectOver).Type("TIEVObjectClickEvent");
  P.Event("OnVectorialChanged", &G::OnVectorialChanged).Type("TNotifyEvent");
  P.Event("OnBeforeVectorialChanged", &G::OnBeforeVectorialChanged).Type("TNotifyEvent");
  P.Event("OnMeasureHint", &G::OnMeasureHint).Type("TIEVMeasureHintEvent");
  P.Event("OnDragLenEnd", &G::OnDragLenEnd).Type("TIEVDragLenEndEvent");
}

// ================================================================ the object store

TIEVObject& TImageryVect::Rec(int hobj) {
  // The special handles are resolved first. Anything left that is no valid index throws
  // std::out_of_range from at(): a negative handle turns into a huge size_t, which also covers
  // IEV_LAST_ADDED while nothing has been added.
  if (hobj == IEV_TEMPLATE) return FTemplate;
  if (hobj == IEV_LAST_ADDED) hobj = FLastAdded;
  return FObjects.at(static_cast<size_t>(hobj));
}

TIEVObject* TImageryVect::GetObjectRecord(int hobj) {
  // The counterpart of Rec for handles that may be invalid: it answers null instead of throwing.
  // The pointer is good only until the array grows or is cleared.
  if (hobj == IEV_ALL_OBJECTS || hobj == IEV_NO_OBJECT) return nullptr;
  if (hobj == IEV_LAST_ADDED && FLastAdded < 0) return nullptr;
  if (hobj >= static_cast<int>(FObjects.size())) return nullptr;
  if (hobj < IEV_NO_OBJECT) return nullptr;
  return &Rec(hobj);
}

void TImageryVect::ReserveForAddition() {
  // Room is made in steps, checked whenever the count is a multiple of IEV_GROWTH_STEP, which
  // includes the empty list. Callers must fetch record references again after this call.
  if (FObjects.size() % IEV_GROWTH_STEP == 0) {
    // The memo editor holds the edited record's text and formats: it lets go before they move.
    if (FTextEditing >= 0 && FObjects.size() == FObjects.capacity()) {
      EndTextEdit();
      FTextEditing = -1;
    }
    FObjects.reserve(FObjects.capacity() + IEV_GROWTH_RECORDS);
    // The records moved: extended instances follow their records.
    for (TIEVObject& o : FObjects)
      if (o.Extended) o.Extended->Record = &o;
  }
  if (FDrawingOrder.size() % IEV_GROWTH_STEP == 0) FDrawingOrder.reserve(FDrawingOrder.capacity() + IEV_GROWTH_RECORDS);
}

// Appends a copy of S and returns its handle, the index in FObjects. The copy owns its own font,
// text and points; user data is not carried over. The new object goes to the end of the drawing
// order and becomes IEV_LAST_ADDED.
int TImageryVect::AddObjectRecord(const TIEVObject& S) {
  // The copy is made in full before the array grows: Source may be one of the array's records.
  TIEVObject o;
  o.X1 = S.X1;
  o.Y1 = S.Y1;
  o.X2 = S.X2;
  o.Y2 = S.Y2;
  o.Kind = S.Kind;
  o.Transparency = S.Transparency;
  o.KeepAspect = S.KeepAspect;
  o.BeginShape = S.BeginShape;
  o.EndShape = S.EndShape;
  o.ShapeWidth = S.ShapeWidth;
  o.ShapeLength = S.ShapeLength;
  o.LabelBrushColor = S.LabelBrushColor;
  o.LabelBrushStyle = S.LabelBrushStyle;
  o.LabelPosition = S.LabelPosition;
  o.LabelBorder = S.LabelBorder;
  o.LabelRect = S.LabelRect;
  o.PenColor = S.PenColor;
  o.PenStyle = S.PenStyle;
  o.PenWidth = S.PenWidth;
  o.BrushColor = S.BrushColor;
  o.BrushStyle = S.BrushStyle;
  o.Highlight = S.Highlight;
  o.ArcStart = S.ArcStart;
  o.ArcEnd = S.ArcEnd;
  // The copy holds no counted reference yet, so it must not name the source's slot; the slot is
  // assigned once the record is in the array.
  o.BitmapSlot = -1;
  o.BitmapBorder = S.BitmapBorder;
  o.FontQuality = S.FontQuality;
  o.TextAlign = S.TextAlign;
  o.AutoSize = S.AutoSize;
  o.MemoFixedFont = S.MemoFixedFont;
  o.CharAngle = S.CharAngle;
  o.TextEditable = S.TextEditable;
  o.MemoLineSpacing = S.MemoLineSpacing;
  o.MemoBorderColor = S.MemoBorderColor;
  o.MemoBorderStyle = S.MemoBorderStyle;
  o.MemoLineHeight = S.MemoLineHeight;
  o.MemoHasBitmap = S.MemoHasBitmap;
  std::memcpy(o.MemoMargins, S.MemoMargins, sizeof o.MemoMargins);
  o.MemoTextBrushStyle = S.MemoTextBrushStyle;
  o.Tag = S.Tag;
  o.Style = S.Style;
  o.RulerUnit = S.RulerUnit;
  o.RulerType = S.RulerType;
  o.Closed = S.Closed;
  o.DragStartBox = S.DragStartBox;
  o.DrawnBounds = S.DrawnBounds;
  o.DrawnMargin = S.DrawnMargin;
  o.SoftShadow = S.SoftShadow;
  o.Name = S.Name;
  switch (S.Kind) {
    case iekTEXT:
    case iekLINELABEL:
    case iekEXTENDED:
      o.Text = S.Text;
      if (S.Font) o.Font = std::make_unique<LOGFONT>(*S.Font);
      o.CurvePoints = S.CurvePoints;
      break;
    case iekMEMO:
      o.Text = S.Text;
      if (S.Font) o.Font = std::make_unique<LOGFONT>(*S.Font);
      // The per-character indexes and the format table belong together, so they are copied as a
      // pair or not at all.
      if (!S.MemoCharFormat.empty()) {
        o.MemoCharFormat = S.MemoCharFormat;
        o.MemoFormats = S.MemoFormats;
      }
      break;
    case iekRULER:
    case iekANGLE:
      if (S.Font) o.Font = std::make_unique<LOGFONT>(*S.Font);
      break;
    default: break;
  }
  // Polylines carry their points and the bounds those points were recorded in; every other kind
  // carries the three angle points, and its polyline fields are reset.
  if (S.Kind == iekPOLYLINE) {
    o.Points = S.Points;
    o.PointsBounds = S.PointsBounds;
  } else {
    std::memcpy(o.AnglePoints, S.AnglePoints, sizeof o.AnglePoints);
    o.Points.clear();
    o.PointsBounds = TIERect{0, 0, 0, 0};
    o.Closed = false;
  }
  // Bitmap objects keep the kept text (not drawn).
  if (S.Kind == iekBITMAP) o.Text = S.Text;
  // From here on the stored box has X1 <= X2 and Y1 <= Y2, except for kinds whose corners are a
  // start and an end, and for polylines, whose box is tied to PointsBounds.
  if (!VectIsPointPairKind(o.Kind) && o.Kind != iekPOLYLINE) VectOrderBox(o);
  std::unique_ptr<TIEVExtendedObject> ext;
  if (S.Extended) {
    ext.reset(S.Extended->Clone());
    if (ext) ext->Owner = this;
  }
  // Read before the array grows: S may be a record of this array and would dangle afterwards.
  const int sourceSlot = S.BitmapSlot;
  const bool takesSlot = S.Kind == iekBITMAP || (S.Kind == iekMEMO && S.MemoHasBitmap);

  ReserveForAddition();
  const int h = static_cast<int>(FObjects.size());
  FObjects.push_back(std::move(o));
  FDrawingOrder.push_back(h);
  FLastAdded = h;
  TIEVObject& n = FObjects.back();
  // With sharing on this adds a reference to the source's slot, otherwise it makes a copy in a
  // slot of its own. It reaches the record by handle, so the record must already be in the array.
  if (takesSlot) SetObjectBitmapSlot(h, sourceSlot);
  if (ext) {
    n.Extended = std::move(ext);
    // The back pointer is set only now, to the record's final place; ReserveForAddition repairs it
    // when the array moves later.
    n.Extended->Record = &n;
    n.Extended->SetHandle(h);
  }
  return h;
}

// Empties a record's owned data but leaves the record itself in place. Slot, pointer and length
// are reset so that a second call, or the record's destructor, does not release anything twice.
void TImageryVect::FreeObjectData(TIEVObject& Obj) {
  if (Obj.BitmapSlot >= 0) ReleaseSlot(Obj.BitmapSlot);
  Obj.BitmapSlot = -1;
  Obj.Name.clear();
  Obj.Font.reset();
  Obj.Text.clear();
  Obj.MemoCharFormat.clear();
  Obj.MemoFormats.clear();
  Obj.CurvePoints.clear();
  Obj.Points.clear();
  Obj.DrawnPoints.clear();
  Obj.SoftShadow = TIEVSoftShadow{};
  Obj.Extended.reset();
  if (Obj.UserDataLength > 0) std::free(Obj.UserData);
  Obj.UserData = nullptr;
  Obj.UserDataLength = 0;
}

void TImageryVect::ClearObjects() {
  // Editing ends before the snapshot, and the snapshot comes before any record is freed; taken
  // later it would hold an empty object set.
  CancelInteraction();
  FNewPolyline = -1;
  FNewAngle = -1;
  AutoUndoSnapshot();
  for (TIEVObject& o : FObjects) FreeObjectData(o);
  FSelection.clear();
  FObjects.clear();
  FObjects.shrink_to_fit();
  FDrawingOrder.clear();
  FDrawingOrder.shrink_to_fit();
  FLastAdded = -1;
  // Only the template's bitmap survives. No record is left at this point, so no object can name a
  // slot that has gone.
  ClearBitmapSlots(true);
  DoVectorialChanged();
  Update();
}

void TImageryVect::SetObjectUserData(int hobj, void* Data) {
  // Stores the pointer as given, without copying the data. Whether the record will free it depends
  // on the length set through SetObjectUserDataLength.
  Rec(hobj).UserData = Data;
  if (hobj != IEV_TEMPLATE) Update();
}

void TImageryVect::SetObjectUserDataLength(int hobj, int32_t Length) {
  // A positive length hands the data over to the record, which later calls std::free on it, so the
  // pointer must come from malloc or a relative. Use 0 for data that the caller keeps.
  Rec(hobj).UserDataLength = Length;
  if (hobj != IEV_TEMPLATE) Update();
}

void TImageryVect::SetObjectFont(int hobj, TFont* Font) {
  TIEVObject& o = Rec(hobj);
  o.Font = std::make_unique<LOGFONT>(Font->LogFont());
  // A LOGFONT has no colour field, so the font's colour is kept as the object's pen colour.
  o.PenColor = Font->Color();
  if (hobj != IEV_TEMPLATE) Update();
}

TFontStyles TImageryVect::GetObjectFontStyle(int hobj) { return IELogFontStyle(Rec(hobj).Font.get()); }

// Appends a point and widens the box to hold it. Points (10,10) and (30,5) give the box
// 10,5,30,10. A point equal to the last one is dropped, so a repeated position adds no zero-length
// segment; the same position later in the line is allowed. Nothing is repainted here.
void TImageryVect::AddPolylinePoint(int hobj, int x, int y) {
  TIEVObject& o = Rec(hobj);
  if (!o.Points.empty() && o.Points.back().X == x && o.Points.back().Y == y) return;
  // The first point sets the box rather than widening it, or the box's former corner would be
  // taken in.
  if (o.Points.empty()) {
    o.X1 = o.X2 = x;
    o.Y1 = o.Y2 = y;
  } else {
    o.X1 = std::min(o.X1, x);
    o.Y1 = std::min(o.Y1, y);
    o.X2 = std::max(o.X2, x);
    o.Y2 = std::max(o.Y2, y);
  }
  o.Points.push_back(TIEPoint{x, y});
  // Box and point bounds are made equal, which means a scale of 1 between the raw points and the
  // box.
  o.PointsBounds = TIERect{o.X1, o.Y1, o.X2, o.Y2};
}

// Shrinks or widens the box to the present points without changing the scale at which they appear.
// With PointsBounds 0..100 and a box of 0..200 the scale is 2; if the largest raw x is now 60, the
// box ends at 120 and the bounds at 60, and 120 / 60 is still 2.
void TImageryVect::RefitPolyline(TIEVObject& o) {
  if (o.Points.empty()) return;
  const TIERect pb = o.PointsBounds;
  // A line with no width or height in its raw points has no ratio to take; 1.0 avoids the division
  // by zero.
  const double sx = pb.Right != pb.Left ? static_cast<double>(o.X2 - o.X1) / (pb.Right - pb.Left) : 1.0;
  const double sy = pb.Bottom != pb.Top ? static_cast<double>(o.Y2 - o.Y1) / (pb.Bottom - pb.Top) : 1.0;
  int minX = 2147483647, minY = 2147483647, maxX = -2147483647, maxY = -2147483647;
  int rminX = 2147483647, rminY = 2147483647, rmaxX = -2147483647, rmaxY = -2147483647;
  for (const TIEPoint& p : o.Points) {
    // Maps a raw point into the box: the offset from the old bounds is scaled, rounded and added
    // to the box corner. PointsBounds and the box must both still hold their old values while the
    // loop runs, hence the local extremes.
    const int mx = o.X1 + static_cast<int>(std::nearbyint((p.X - pb.Left) * sx));
    const int my = o.Y1 + static_cast<int>(std::nearbyint((p.Y - pb.Top) * sy));
    minX = std::min(minX, mx);
    minY = std::min(minY, my);
    maxX = std::max(maxX, mx);
    maxY = std::max(maxY, my);
    rminX = std::min(rminX, p.X);
    rminY = std::min(rminY, p.Y);
    rmaxX = std::max(rmaxX, p.X);
    rmaxY = std::max(rmaxY, p.Y);
  }
  o.X1 = minX;
  o.Y1 = minY;
  o.X2 = maxX;
  o.Y2 = maxY;
  o.PointsBounds = TIERect{rminX, rminY, rmaxX, rmaxY};
}

// Shifts the box by the offset. Polyline points stay as recorded, since their place follows from
// the box and PointsBounds, as in RefitPolyline. Repainting is left to the caller.
void TImageryVect::MoveObject(int hobj, int dx, int dy) {
  TIEVObject& o = Rec(hobj);
  o.X1 += dx;
  o.Y1 += dy;
  o.X2 += dx;
  o.Y2 += dy;
  // Angle points are absolute positions and have to move with the box. A point still marked
  // IEV_UNSET is skipped, because adding an offset would make it look placed.
  if (o.Kind == iekANGLE)
    for (TIEPoint& p : o.AnglePoints)
      if (p.X != IEV_UNSET) {
        p.X += dx;
        p.Y += dy;
      }
}

// ================================================================ shared bitmaps

void TImageryVect::ReleaseSlot(int Slot) {
  if (Slot < 0 || Slot >= static_cast<int>(FBitmapSlots.size())) return;
  TBitmapSlot& s = FBitmapSlots[static_cast<size_t>(Slot)];
  // The last reference frees the bitmap but leaves the slot in the table, because removing it
  // would renumber the slots that other records name. A count of 0, as PutSlotBitmap leaves it, is
  // treated the same way.
  if (s.RefCount <= 1) {
    s.Bitmap.reset();
    s.RefCount = 0;
  } else {
    --s.RefCount;
  }
}

// Puts a copy of the bitmap in the first empty slot, or in a new one at the end, and returns its
// index with a count of 1 for the caller's record. Emptied slots are reused this way, so the table
// does not grow with each replaced picture.
int TImageryVect::NewSlotWithCopy(TIEBitmap* Bitmap) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(Bitmap);
  for (size_t i = 0; i < FBitmapSlots.size(); ++i)
    if (!FBitmapSlots[i].Bitmap) {
      FBitmapSlots[i].Bitmap = std::move(copy);
      FBitmapSlots[i].RefCount = 1;
      return static_cast<int>(i);
    }
  FBitmapSlots.push_back(TBitmapSlot{std::move(copy), 1});
  return static_cast<int>(FBitmapSlots.size()) - 1;
}

void TImageryVect::SetObjectBitmap(int hobj, TIEBitmap* Bitmap) {
  TIEVObject& o = Rec(hobj);
  // The new slot is found before the old reference goes: Bitmap may be the old slot's own.
  int slot = -1;
  if (Bitmap != nullptr) {
    // With sharing on, a slot of equal content gains a reference instead of a second copy being
    // stored. The search runs from the highest index down.
    if (ShareBitmaps)
      for (int i = static_cast<int>(FBitmapSlots.size()) - 1; i >= 0; --i)
        if (VectSameBitmap(FBitmapSlots[static_cast<size_t>(i)].Bitmap.get(), Bitmap)) {
          slot = i;
          ++FBitmapSlots[static_cast<size_t>(i)].RefCount;
          break;
        }
    if (slot < 0) slot = NewSlotWithCopy(Bitmap);
  }
  const int old = o.BitmapSlot;
  o.BitmapSlot = slot;
  // Released last. If the object is given the picture it already has, the count goes from 1 to 2
  // and back to 1, and the bitmap survives.
  if (old >= 0) ReleaseSlot(old);
}

void TImageryVect::SetObjectBitmapSlot(int hobj, int Slot) {
  TIEVObject& o = Rec(hobj);
  // Catches negative, out-of-range and emptied slots before any count is touched.
  if (Slot < 0 || Slot >= static_cast<int>(FBitmapSlots.size()) || !FBitmapSlots[static_cast<size_t>(Slot)].Bitmap) {
    // A negative slot is just stored; a slot that holds no bitmap names nothing.
    const int old = o.BitmapSlot;
    o.BitmapSlot = Slot < 0 ? Slot : -1;
    // When the old slot equals the requested one, that slot holds no bitmap, so there is nothing
    // to release.
    if (old >= 0 && old != Slot) ReleaseSlot(old);
    return;
  }
  int slot = Slot;
  if (ShareBitmaps)
    ++FBitmapSlots[static_cast<size_t>(Slot)].RefCount;
  else
    slot = NewSlotWithCopy(FBitmapSlots[static_cast<size_t>(Slot)].Bitmap.get());
  // As in SetObjectBitmap, the new reference is taken before the old one is given back, so
  // assigning the same slot again does not free it.
  const int old = o.BitmapSlot;
  o.BitmapSlot = slot;
  if (old >= 0) ReleaseSlot(old);
}

void TImageryVect::SetObjectBitmapFromIcon(int hobj, const char* /*IconResource*/, int Width, int Height) {
  // System icons are not available on this platform: the bitmap stays as created (the rule for
  // an icon that cannot be loaded) and is still assigned.
  TIEBitmap b;
  // Sizes below 1 are raised to 1, so the bitmap always has at least one pixel.
  b.Allocate(std::max(Width, 1), std::max(Height, 1), ie24RGB);
  b.Fill(0);
  SetObjectBitmap(hobj, &b);
  if (hobj != IEV_TEMPLATE) Update();
}

// Closes the gaps left by freed slots and renumbers every user of the table. Slots A, empty, C
// give the map 0, -1, 1, so a record naming slot 2 now names slot 1. Counts travel with their
// slots, and a record that named an empty or missing slot ends with -1.
void TImageryVect::CompactBitmapSlots() {
  std::vector<int> map(FBitmapSlots.size(), -1);
  std::vector<TBitmapSlot> kept;
  for (size_t i = 0; i < FBitmapSlots.size(); ++i)
    if (FBitmapSlots[i].Bitmap) {
      map[i] = static_cast<int>(kept.size());
      kept.push_back(std::move(FBitmapSlots[i]));
    }
  FBitmapSlots = std::move(kept);
  auto renumber = [&](TIEVObject& o) {
    if (o.BitmapSlot >= 0) o.BitmapSlot = o.BitmapSlot < static_cast<int>(map.size()) ? map[static_cast<size_t>(o.BitmapSlot)] : -1;
  };
  // The template names slots as well and must be renumbered along with the objects.
  renumber(FTemplate);
  for (TIEVObject& o : FObjects) renumber(o);
}

// Drops the whole table, optionally saving the template's bitmap, which moves to slot 0 with a
// count of 1. Slot numbers in object records are not touched, so the objects must be freed first,
// as ClearObjects does.
void TImageryVect::ClearBitmapSlots(bool KeepTemplateBitmap) {
  std::unique_ptr<TIEBitmap> keep;
  if (KeepTemplateBitmap && FTemplate.BitmapSlot >= 0 &&
      FTemplate.BitmapSlot < static_cast<int>(FBitmapSlots.size()))
    keep = std::move(FBitmapSlots[static_cast<size_t>(FTemplate.BitmapSlot)].Bitmap);
  FBitmapSlots.clear();
  FTemplate.BitmapSlot = -1;
  if (keep) {
    FBitmapSlots.push_back(TBitmapSlot{std::move(keep), 1});
    FTemplate.BitmapSlot = 0;
  }
}

// Replaces the table with Count empty slots for PutSlotBitmap to fill; a negative Count gives an
// empty table. Records are not adjusted to the new table.
void TImageryVect::ResetBitmapSlots(int Count) {
  FBitmapSlots.clear();
  FBitmapSlots.resize(static_cast<size_t>(std::max(Count, 0)));
}

void TImageryVect::PutSlotBitmap(int Slot, std::unique_ptr<TIEBitmap> Bitmap) {
  FBitmapSlots.at(static_cast<size_t>(Slot)).Bitmap = std::move(Bitmap);
  // Storing a bitmap counts no user; the count starts at 0. A slot outside the table throws on the
  // line above.
  FBitmapSlots.at(static_cast<size_t>(Slot)).RefCount = 0;
}

TIEBitmap* TImageryVect::GetSlotBitmap(int Slot) const {
  // Out-of-range slots, including the -1 of an object without a bitmap, give null. The table keeps
  // ownership of what is returned.
  if (Slot < 0 || Slot >= static_cast<int>(FBitmapSlots.size())) return nullptr;
  return FBitmapSlots[static_cast<size_t>(Slot)].Bitmap.get();
}

int TImageryVect::GetSlotRefCount(int Slot) const {
  if (Slot < 0 || Slot >= static_cast<int>(FBitmapSlots.size())) return 0;
  return FBitmapSlots[static_cast<size_t>(Slot)].RefCount;
}

TIEBitmap* TImageryVect::GetObjectBitmap(int hobj) {
  TIEVObject* o = GetObjectRecord(hobj);
  return o != nullptr ? GetSlotBitmap(o->BitmapSlot) : nullptr;
}

// ================================================================ selection

void TImageryVect::AddToSelection(int hobj) {
  // The alias is turned into a real index first, so the selection list holds plain indexes that
  // IsObjectSelected can compare.
  if (hobj == IEV_LAST_ADDED) hobj = FLastAdded;
  TIEVObject* o = GetObjectRecord(hobj);
  // The template has a record but a negative handle, so the sign test keeps it out of the
  // selection.
  if (o == nullptr || hobj < 0 || (o->Style & ievsSelectable) == 0) return;
  FSelection.push_back(hobj);
}

// Same tests as AddToSelection, but followed by the event. Neither looks for an existing entry; a
// caller that may meet a selected object asks IsObjectSelected first, as SelectObjectsInRect does.
void TImageryVect::SelectObject(int hobj) {
  if (hobj == IEV_LAST_ADDED) hobj = FLastAdded;
  TIEVObject* o = GetObjectRecord(hobj);
  if (o == nullptr || hobj < 0 || (o->Style & ievsSelectable) == 0) return;
  FSelection.push_back(hobj);
  if (OnSelectObject) OnSelectObject(this);
}

bool TImageryVect::IsObjectSelected(int hobj) {
  if (hobj == IEV_LAST_ADDED) hobj = FLastAdded;
  return std::find(FSelection.begin(), FSelection.end(), hobj) != FSelection.end();
}

void TImageryVect::DeselectObject(int hobj) {
  if (hobj == IEV_LAST_ADDED) hobj = FLastAdded;
  auto it = std::find(FSelection.begin(), FSelection.end(), hobj);
  // An object that was not selected causes no event.
  if (it == FSelection.end()) return;
  FSelection.erase(it);
  if (OnSelectObject) OnSelectObject(this);
}

void TImageryVect::ClearSelection() {
  FSelection.clear();
  if (OnSelectObject) OnSelectObject(this);
}

void TImageryVect::ClearSelectionAndUpdate() {
  ClearSelection();
  Update();
}

// Adds the objects that lie wholly inside the rectangle, edges included: a box from 10 to 20 fits
// Left 10 and Right 20, but not Right 19. The existing selection is kept and OnSelectObject is not
// raised, because AddToSelection does the adding.
void TImageryVect::SelectObjectsInRect(int hobj, int Left, int Top, int Right, int Bottom) {
  auto test = [&](int h) {
    TIEVObject& o = FObjects[static_cast<size_t>(h)];
    // Lines and rulers may be stored with their ends in either order, so the corners are sorted
    // for the test.
    const int x1 = std::min(o.X1, o.X2), x2 = std::max(o.X1, o.X2);
    const int y1 = std::min(o.Y1, o.Y2), y2 = std::max(o.Y1, o.Y2);
    if (x1 >= Left && x2 <= Right && y1 >= Top && y2 <= Bottom && !IsObjectSelected(h)) AddToSelection(h);
  };
  if (hobj == IEV_ALL_OBJECTS) {
    for (int h : FDrawingOrder) test(h);
  } else {
    if (hobj == IEV_LAST_ADDED) hobj = FLastAdded;
    if (hobj >= 0 && hobj < static_cast<int>(FObjects.size())) test(hobj);
  }
}

RECT TImageryVect::GetSelectionBounds() {
  // Starts inverted so that the first object sets the edges. With nothing selected it is returned
  // as it is, left and top at the image size and right and bottom at 0, so callers must expect an
  // inverted rectangle.
  RECT r{ImageWidth(), ImageHeight(), 0, 0};
  for (int h : FSelection) {
    const TIEVObject& o = FObjects[static_cast<size_t>(h)];
    r.left = std::min<LONG>(r.left, std::min(o.X1, o.X2));
    r.top = std::min<LONG>(r.top, std::min(o.Y1, o.Y2));
    r.right = std::max<LONG>(r.right, std::max(o.X1, o.X2));
    r.bottom = std::max<LONG>(r.bottom, std::max(o.Y1, o.Y2));
  }
  return r;
}

// The extent always starts at 0,0, and its right and bottom lie one past the largest coordinate: a
// box ending at 63 gives 64. The sum is made in 64 bits and clamped, so a coordinate at the
// integer limit does not wrap.
RECT TImageryVect::GetObjectsExtent() {
  if (FObjects.empty()) return RECT{0, 0, 0, 0};
  int64_t right = INT64_MIN, bottom = INT64_MIN;
  for (const TIEVObject& o : FObjects) {
    right = std::max<int64_t>(right, std::max(o.X1, o.X2));
    bottom = std::max<int64_t>(bottom, std::max(o.Y1, o.Y2));
  }
  return RECT{0, 0, static_cast<LONG>(std::clamp<int64_t>(right + 1, INT32_MIN, INT32_MAX)),
              static_cast<LONG>(std::clamp<int64_t>(bottom + 1, INT32_MIN, INT32_MAX))};
}

// ================================================================ copies

int TImageryVect::CopyObjectTo(int hobj, TImageryVect* Target) {
  if (Target == nullptr) return IEV_NO_OBJECT;
  TIEVObject& src = Rec(hobj);
  TIEBitmap* bmp = nullptr;
  if (src.Kind == iekBITMAP || (src.Kind == iekMEMO && src.MemoHasBitmap)) bmp = GetSlotBitmap(src.BitmapSlot);
  // The copy must not name a slot of this view in the target: the bitmap is given its own slot.
  const int slot = src.BitmapSlot;
  src.BitmapSlot = -1;
  int h;
  // If the addition throws, the source gets its slot back; otherwise it would lose its picture
  // while the slot still counted the reference.
  try {
    h = Target->AddObjectRecord(src);
  } catch (...) {
    src.BitmapSlot = slot;
    throw;
  }
  src.BitmapSlot = slot;
  if (bmp != nullptr) {
    TIEVObject& n = Target->FObjects[static_cast<size_t>(h)];
    // The new record's slot is -1 at this point, so it can be overwritten without releasing
    // anything.
    n.BitmapSlot = Target->NewSlotWithCopy(bmp);
  }
  Target->Update();
  return h;
}

void TImageryVect::CopyAllObjectsTo(TImageryVect* Target) {
  if (Target == this) return;  // copying onto itself would grow the list it walks
  // Walking the drawing order keeps the stacking and renumbers the handles: an order of 2, 0, 1
  // arrives in an empty target as handles 0, 1, 2.
  for (size_t i = 0; i < FDrawingOrder.size(); ++i) CopyObjectTo(FDrawingOrder[i], Target);
}

void TImageryVect::Assign(TPersistent* Source) {
  // The base part is copied first for any source. Null then clears the objects, another
  // TImageryVect replaces them, and any other kind of source leaves them alone.
  TImageryView::Assign(Source);
  if (Source == nullptr) {
    ClearObjects();
    return;
  }
  if (auto* v = dynamic_cast<TImageryVect*>(Source)) {
    if (v == this) return;
    ClearObjects();
    v->CopyAllObjectsTo(this);
    FScaleFactor = v->FScaleFactor;
    UpdateUnitFactors();
    DoVectorialChanged();
    Update();
  }
}

// ================================================================ extended objects

void IEVRegisterExtendedClass(const std::string& Name, TClass Class) {
  // Made on demand, so a class may register before IEVectInit has run; IEVectInit keeps a registry
  // that already exists.
  if (VectExtendedClasses == nullptr) VectExtendedClasses = new std::vector<TVectExtendedClass>();
  VectExtendedClasses->push_back(TVectExtendedClass{Name, Class});
}

int IEVExtendedClassCount() { return VectExtendedClasses != nullptr ? static_cast<int>(VectExtendedClasses->size()) : 0; }

TIEVExtendedObject* TImageryVect::CreateExtendedObject(const std::string& Name) {
  if (VectExtendedClasses == nullptr) return nullptr;
  for (const TVectExtendedClass& e : *VectExtendedClasses)
    if (e.Name == Name) {
      // The first entry with the name decides. If its class has no factory, or the factory makes
      // something else, the result is null and later entries are not tried.
      TObject* o = e.Class != nullptr && e.Class->Factory != nullptr ? e.Class->Factory(this) : nullptr;
      auto* x = dynamic_cast<TIEVExtendedObject*>(o);
      if (x == nullptr) {
        delete o;
        return nullptr;
      }
      x->Owner = this;
      // The instance belongs to no object yet: no record and handle -1 until it is attached to
      // one.
      x->Record = nullptr;
      x->SetHandle(-1);
      x->Value = 0;
      return x;
    }
  return nullptr;
}

std::string TImageryVect::GetExtendedObjectName(const TIEVExtendedObject* Instance) {
  if (Instance == nullptr || VectExtendedClasses == nullptr) return {};
  // Needs the exact class; an instance of an unregistered descendant gives an empty name, even if
  // its base class is registered.
  for (const TVectExtendedClass& e : *VectExtendedClasses)
    if (e.Class == Instance->ClassType()) return e.Name;
  return {};
}

// ================================================================ object undo

void TImageryVect::SaveObjUndo() {
  // A limit of 0 or less turns object undo off: no stream is written and no event is raised.
  if (ObjUndoLimit <= 0) return;
  auto s = std::make_unique<TMemoryStream>();
  SaveToStreamIEV(s.get());
  while (!FObjUndo.empty() && static_cast<int>(FObjUndo.size()) >= ObjUndoLimit) FObjUndo.erase(FObjUndo.begin());
  // The newest state is at the back. With a limit of 3 and 3 states stored, the oldest at the
  // front was dropped above before this one goes in.
  FObjUndo.push_back(std::move(s));
  if (TIESaveUndoEvent e = GetOnSaveUndo()) e(this, ieuObject);
}

void TImageryVect::ClearObjUndo() { FObjUndo.clear(); }

void TImageryVect::DropLastObjUndo() {
  if (!FObjUndo.empty()) FObjUndo.pop_back();
}

void TImageryVect::AutoUndoSnapshot() {
  // Cleared before the early return, so that a later DropAutoUndoSnapshot cannot remove an older
  // state when no snapshot was taken this time.
  FUndoSnapshotTaken = false;
  if (!ObjAutoUndo) return;
  if (ObjUndoMode == ieumSeparated)
    SaveObjUndo();
  else
    GetProc()->SaveUndo(ieuObject);
  FUndoSnapshotTaken = true;
}

void TImageryVect::DropAutoUndoSnapshot() {
  if (!FUndoSnapshotTaken) return;
  // Cleared at once, so a second call does not drop a further state.
  FUndoSnapshotTaken = false;
  if (ObjUndoMode == ieumSeparated) {
    DropLastObjUndo();
    return;
  }
  TImageryProc* proc = GetProc();
  // The shared undo list also holds entries from other sources; only the first object entry found
  // from index 0 is removed.
  for (int i = 0; i < proc->GetUndoCount(); ++i)
    if (proc->GetUndoSource(i) == ieuObject) {
      proc->ClearUndoAt(i);
      return;
    }
}

// ================================================================ interaction state

void TImageryVect::CancelInteraction() {
  FExtendedUnderMouse = -1;
  FNewObjectKind = iekNONE;
  FDragGrip = 0;
  FDragging = false;
  // The editor is closed while FTextEditing still names the edited record. The repaint happens
  // only when there was an editor to close.
  if (FTextEditing >= 0) {
    EndTextEdit();
    FTextEditing = -1;
    Update();
  }
}

void TImageryVect::SetMouseInteractVt(TIEMouseInteractVt Value) {
  FMouseInteractVt = Value;
  // A polyline or an angle left half placed stays as it is.
  FNewPolyline = -1;
  FNewAngle = -1;
  CancelInteraction();
}

void TImageryVect::SetMouseInteract(TIEMouseInteract Value) {
  // An empty set leaves the object modes alone.
  if (!Value.Empty()) {
    // The view's own modes replace the creation and editing modes of the objects.
    uint32_t bits = FMouseInteractVt.Bits();
    // The constant covers bits 2 to 14; the bit of mivNewExtended is cleared separately. The
    // remaining bits are kept.
    bits &= ~(0x7FFCu | (1u << mivNewExtended));
    FMouseInteractVt = TIEMouseInteractVt::FromBits(bits);
  }
  CancelInteraction();
  TImageryView::SetMouseInteract(Value);
}

// ================================================================ properties

void TImageryVect::SetMUnit(TIEUnits Value) {
  FMUnit = Value;
  // New rulers take their unit from the template; rulers already placed keep their own.
  FTemplate.RulerUnit = Value;
  UpdateUnitFactors();
  RefreshMeasureHint(IEV_UNSET, IEV_UNSET);
}

void TImageryVect::SetFloatDigits(int Value) {
  FFloatDigits = Value;
  RefreshMeasureHint(IEV_UNSET, IEV_UNSET);
}

void TImageryVect::SetFloatPrecision(int Value) {
  FFloatPrecision = Value;
  RefreshMeasureHint(IEV_UNSET, IEV_UNSET);
}

void TImageryVect::SetZoomObjectsWidth(bool Value) {
  FZoomObjectsWidth = Value;
  Update();
}

void TImageryVect::SetBitmapResampleFilter(TResampleFilter Value) {
  FBitmapResampleFilter = Value;
  Update();
}

void TImageryVect::SetObjAntialias(bool Value) {
  if (Value == FObjAntialias) return;
  FObjAntialias = Value;
  Update();
}

void TImageryVect::SetObjGripImage(TPicture* Value) {
  FObjGripImage->Assign(Value);
  // Grips are sized to half the larger side of the image: 16 x 10 gives 8. An empty picture leaves
  // GripSize as it was.
  if (FObjGripImage->Graphic() != nullptr && (FObjGripImage->Width() > 0 || FObjGripImage->Height() > 0))
    GripSize = std::max(FObjGripImage->Width(), FObjGripImage->Height()) / 2;
}

void TImageryVect::SetScaleFactor(double Value) {
  FScaleFactor = Value;
  UpdateUnitFactors();
  RefreshMeasureHint(IEV_UNSET, IEV_UNSET);
  Update();
}

// ================================================================ events

void TImageryVect::DoVectorialChanged() {
  FChangedMark = true;
  // Opens a new round for DoVectorialChangedOnce, which raises the event once and then stays
  // silent until this method runs again.
  FChangedOnceRaised = false;
  if (OnVectorialChanged) OnVectorialChanged(this);
}

void TImageryVect::DoVectorialChangedOnce() {
  if (FChangedOnceRaised) return;
  FChangedOnceRaised = true;
  if (OnVectorialChanged) OnVectorialChanged(this);
}

void TImageryVect::DoObjectMoveResize(int hobj, int Grip, int& OffsetX, int& OffsetY) {
  // The top bit is masked off, so the handler sees a non-negative grip: 0x80000001 arrives as 1.
  // The offsets go by reference, which lets the handler change the movement.
  if (OnObjectMoveResize) OnObjectMoveResize(this, hobj, Grip & 0x7FFFFFFF, OffsetX, OffsetY);
}

void TImageryVect::DoObjectClick(int hobj) {
  if (OnObjectClick) OnObjectClick(this, hobj);
}

void TImageryVect::DoObjectDblClick(int hobj) {
  if (OnObjectDblClick) OnObjectDblClick(this, hobj);
}

void TImageryVect::DoObjectOver(int hobj) {
  if (OnObjectOver) OnObjectOver(this, hobj);
}

void TImageryVect::DoNewObject(int hobj) {
  if (OnNewObject) OnNewObject(this, hobj);
}

void TImageryVect::DoUserSelectObject(int hobj) {
  if (OnUserSelectObject) OnUserSelectObject(this, hobj);
}

void TImageryVect::DoUserDeselectObject(int hobj) {
  if (OnUserDeselectObject) OnUserDeselectObject(this, hobj);
}

// ================================================================ view operations

void TImageryVect::Update() {
  TImageryView::Update();
  // The in-place editor is brought up to date after the base update.
  UpdateTextEditor();
}

void TImageryVect::DoViewChange(int Change) {
  TImageryView::DoViewChange(Change);
  if (IsTextEditing()) UpdateTextEditor();
}

void TImageryVect::SetDpiX(int Value) {
  // The base setter goes first, then the unit factors, then the hint and the repaint that depend
  // on them. SetDpiY keeps the same order.
  TImageryView::SetDpiX(Value);
  UpdateUnitFactors();
  RefreshMeasureHint(IEV_UNSET, IEV_UNSET);
  Update();
}

void TImageryVect::SetDpiY(int Value) {
  TImageryView::SetDpiY(Value);
  UpdateUnitFactors();
  RefreshMeasureHint(IEV_UNSET, IEV_UNSET);
  Update();
}

void TImageryVect::ShiftMouseCoords(int dx, int dy) {
  TImageryView::ShiftMouseCoords(dx, dy);
  // The view's own recorded mouse position must shift with the base's, or the two would disagree
  // by dx and dy.
  FMouseX += dx;
  FMouseY += dy;
}

void TImageryVect::SelectRect(int x1, int y1, int x2, int y2, int Op) { TImageryView::SelectRect(x1, y1, x2, y2, Op); }

void TImageryVect::AddSelectionPoint(int x, int y) { TImageryView::AddSelectionPoint(x, y); }

void TImageryVect::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    // A resize ends any drag or text edit, then still reaches the base handler below.
    case WM_SIZE: CancelInteraction(); break;
    case WM_GETDLGCODE:
      Message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;  // arrow keys and characters come here
      return;
    case WM_SETFOCUS:
      // The base handles the focus first; done later, it could disturb the focus just passed to
      // the editor.
      TImageryView::WndProc(Message);
      // An open in-place editor takes the focus on.
      if (IsTextEditing()) {
        TWinControl* editor = nullptr;
        if (FTextEditor != nullptr && FTextEditor->Visible()) editor = FTextEditor;
        // Checked second, so the memo editor wins if both are visible.
        if (FMemoEditor != nullptr && FMemoEditor->Visible()) editor = FMemoEditor;
        if (editor != nullptr && editor->CanFocus()) editor->SetFocus();
      }
      return;
    default: break;
  }
  TImageryView::WndProc(Message);
}

// ================================================================ unit start-up

void IEVectInit() {
  // Registering the same name gives the same format number in every process of the session, which
  // lets separate programs exchange the data.
  IEVectClipboardFormat = RegisterClipboardFormat("IMAGERY VECT");
  const char keys[12] = {'L', 'E', 'R', 'J', 'C', 'X', 'V', 'F', 'B', 'I', 'U', 'G'};
  for (int i = 0; i < 12; ++i) IEMemoShortCuts[i] = ShortCut(static_cast<WORD>(keys[i]), TShiftState{ssCtrl});
  if (VectExtendedClasses == nullptr) VectExtendedClasses = new std::vector<TVectExtendedClass>();
  IEInstallVectorFileHooks(true);
}

void IEVectFree() {
  // The hooks are removed before the registry goes. The pointer is then set to null, which the
  // lookups test for, so a late call finds no classes instead of freed memory.
  IEInstallVectorFileHooks(false);
  delete VectExtendedClasses;
  VectExtendedClasses = nullptr;
}
