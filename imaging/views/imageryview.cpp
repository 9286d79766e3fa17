// The single-image view: state, properties, layout, messages, companions, zoom, origin, scroll
// bars, wheel and coordinates (see imageryview.h).
#include "imaging/views/imageryview.h"

#include <algorithm>
#include <cmath>

#include "imaging/io/imageryio.h"
#include "imaging/views/iegdiplus.h"
#include "imaging/views/ietransitions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/win/gdi_user.h"

// Keeps one image on screen from a small state: a zoom percentage per axis, a view origin in
// zoomed pixels and the image size. Most setters store a value, note a reason in FUpdateReason and
// call Update, whose Layout settles automatic zoom, selection mask, origin and scroll bars, then
// rebuilds extents, visible rectangle and zoom tables and invalidates the window. Those three
// depend on each other in that order, so code that changes zoom or size must refresh them in the
// same order. Scroll and wheel messages end in the origin and zoom setters, and coordinate
// conversion reads the tables. FLockUpdate holds back the layout, while FLockPaint holds back the
// repaint in SetViewOrigin.
ORV_CLASS_IMPL(TImageryView, TIEView)

int TImageryView::ScreenBitsPerPixel = 32;
int TImageryView::ScreenDpiX = 96;
int TImageryView::ScreenDpiY = 96;
// FrameMargins and Layout use the edge sizes as margins for the cropped background style;
// FrameMargins also uses them for a 3D border and takes the border sizes for a flat one.
int TImageryView::EdgeWidth = 2;
int TImageryView::EdgeHeight = 2;
int TImageryView::BorderWidth = 1;
int TImageryView::BorderHeight = 1;
bool TImageryView::RemoteSession = false;

namespace {

// Round half to even.
int ViewNearest(double v) { return static_cast<int>(std::nearbyint(v)); }

bool ViewDesigning(const TComponent* c) { return c->ComponentState().Contains(csDesigning); }

}  // namespace

// Adds a vertex and widens the bounding box to hold it. A point with both coordinates equal to
// IESelBreak separates polygons: it is stored in the list but returns before the bounds, which it
// would otherwise stretch to the marker value.
void TIESelectionPolygon::Add(int x, int y) {
  // Room grows by 64 points at a time, so a long freehand outline does not reallocate on each
  // point.
  if (Points.size() == Points.capacity()) Points.reserve(Points.size() + 64);
  Points.push_back(TIEPoint{x, y});
  if (x == IESelBreak && y == IESelBreak) return;
  Left = std::min(Left, x);
  Top = std::min(Top, y);
  Right = std::max(Right, x);
  Bottom = std::max(Bottom, y);
}

// ---------------------------------------------------------------- creation

TImageryView::TImageryView(TComponent* AOwner) : TIEView(AOwner) {
  // Starting with one lock makes Layout return at once while the members below are still being
  // created. UnlockUpdate on the last line drops the lock and asks for the first layout.
  FLockUpdate = 1;
  FLegacyBitmap = true;
  FBitmap = new TBitmap();
  FBitmap->SetPixelFormat(pf24bit);
  GdiPlusLoad();
  FIEBitmap = new TIEBitmap();
  // FIEBitmap works on the pixels of FBitmap, so the two are views of one image and must be
  // created in this order.
  FIEBitmap->EncapsulateTBitmap(FBitmap, true);
  FIEBitmap->EncapsulatedBitmap = false;  // the image owns its class-library bitmap
  FImageWidth = FIEBitmap->Width();
  FImageHeight = FIEBitmap->Height();
  // Layer 0 carries the main image. It is locked and shows no box, and FLayersCurrent starts on
  // it.
  auto* layer0 = new TIELayer(this, true, FIEBitmap);
  layer0->ShowBox = false;
  layer0->Locked = true;
  FLayers.push_back(layer0);
  FLayersCurrent = 0;
  // The bitmap has to exist before the size is set, because SetBounds allocates and fills it when
  // the view is in a designer or loading.
  SetWidth(105);
  SetHeight(105);
  SetDpi(IEDefaultDpiX, IEDefaultDpiY);
  IERegisterViewCursors();
  SetViewCursor(1785);
  FSel.Clear();
  FSel.Color1 = 0;
  FSel.Color2 = 0xFFFFFF;
  FMask = std::make_unique<TIEMask>();
  // The mask needs at least one pixel per side, so an empty image still gets a 1 x 1 mask of one
  // bit per pixel.
  FMask->AllocateBits(std::max(FImageWidth, 1), std::max(FImageHeight, 1), 1);
  FSelectionOptions = TIESelectionOptions{iesoAnimated, iesoSizeable, iesoMoveable, iesoCanScroll};
  if (!ViewDesigning(this)) {
    FBackBuffer = std::make_unique<TIEBitmap>();
    FBackBuffer->SetLocation(ieTBitmap);
    FBackBuffer->Allocate(10, 10, ie24RGB);
  }
  FHScrollBarParams = std::make_unique<TIEScrollBarParams>();
  FVScrollBarParams = std::make_unique<TIEScrollBarParams>();
  FMouseWheelParams = std::make_unique<TIEMouseWheelParams>();
  FWallPaper = std::make_unique<TPicture>();
  UnlockUpdate();
}

// Tears down in dependency order: the timer first, then the helpers that point back at this view,
// then the layers. The link to a navigator is cut on both sides, so neither view keeps a pointer
// to a destroyed one.
TImageryView::~TImageryView() {
  delete FSmoothTimer;
  FSmoothTimer = nullptr;
  SyncLayers();
  delete FTransition;
  FTransition = nullptr;
  SetNavigator(nullptr);
  if (FNavigatorOwner != nullptr) {
    FNavigatorOwner->FNavigator = nullptr;
    FNavigatorOwner = nullptr;
  }
  delete FIO;
  FIO = nullptr;
  delete FProc;
  FProc = nullptr;
  FBackBuffer.reset();
  delete FSelTimer;
  FSelTimer = nullptr;
  FMask.reset();
  // Layers go from the last to the first, so layer 0 with the main image is freed at the end.
  // FIEBitmap and FBitmap are then just set to null and not deleted here: FIEBitmap was handed to
  // layer 0 and owns FBitmap.
  for (auto it = FLayers.rbegin(); it != FLayers.rend(); ++it) delete *it;
  FLayers.clear();
  FIEBitmap = nullptr;
  FBitmap = nullptr;
  FSavedSelections.clear();
  FWallPaper.reset();
  GdiPlusUnload();
}

void TImageryView::CreateParams(TCreateParams& Params) {
  TIEView::CreateParams(Params);
  // Windows sends WM_LBUTTONDBLCLK just to window classes with this style, and WndProc relies on
  // that message to close a polygon selection.
  Params.WindowClass.style |= CS_DBLCLKS;
}

// Registers the properties and events for streaming. A default marks a value that need not be
// saved and does not set it, so each one must match what a new view really holds; the cursor 1785
// and the four selection options, for instance, repeat the constructor.
void TImageryView::Publish(TPublisher<TImageryView>& P) {
  using G = TImageryView;
  P.Prop("Background", &G::Background, &G::SetBackground).Type("TColor").Default(clBtnFace);
  P.Prop("LegacyBitmap", &G::LegacyBitmap, &G::SetLegacyBitmap).Default(true);
  P.Prop("DoubleBuffer", &G::GetDoubleBuffer, &G::SetDoubleBuffer).Default(true);
  P.Prop("DelayZoomFilter", &G::GetDelayZoomFilter, &G::SetDelayZoomFilter).Default(false);
  P.Prop("ScrollBars", &G::ScrollBars, &G::SetScrollBars).Default(ssBoth);
  P.Prop("FlatScrollBars", &G::FlatScrollBars, &G::SetFlatScrollBars).Default(false);
  P.Prop("Center", &G::Center, &G::SetCenter).Default(true);
  P.Prop("AutoFit", &G::AutoFit, &G::SetAutoFit).Default(false);
  P.Prop("AutoStretch", &G::AutoStretch, &G::SetAutoStretch).Default(false);
  P.Prop("AutoShrink", &G::AutoShrink, &G::SetAutoShrink).Default(false);
  P.Prop("BackgroundStyle", &G::BackgroundStyle, &G::SetBackgroundStyle).Default(iebsSolid);
  P.Prop("WallPaper", &G::WallPaper, &G::SetWallPaper);
  P.Prop("WallPaperStyle", &G::WallPaperStyle, &G::SetWallPaperStyle).Default(iewoNormal);
  P.Prop("EnableAlphaChannel", &G::EnableAlphaChannel, &G::SetEnableAlphaChannel).Default(true);
  P.Prop("MouseInteract", &G::MouseInteract, &G::SetMouseInteract)
      .Type(SetTypeInfo("TIEMouseInteract", TypeInfo<TIEMouseInteractItems>()))
      .Default(TIEMouseInteract{});
  P.Prop("SelectionBase", &G::GetSelectionBase, &G::SetSelectionBase).Default(iesbClientArea);
  P.Prop("SelectionOptions", &G::SelectionOptions, &G::SetSelectionOptions)
      .Type(SetTypeInfo("TIESelectionOptions", TypeInfo<TIESelectionOption>()))
      .Default(TIESelectionOptions{iesoAnimated, iesoSizeable, iesoMoveable, iesoCanScroll});
  P.Prop("EnableInteractionHints", &G::GetEnableInteractionHints, &G::SetEnableInteractionHints).Default(true);
  P.Prop("DrawVersion", &G::DrawVersion, &G::SetDrawVersion).Default(false);
  P.Prop("Cursor", &G::IdleCursor, &G::SetViewCursor).Type("TCursor").Default(1785);
  P.Prop("ImageryVersion", &G::ImageryVersion, &G::SetImageryVersion);
  P.Event("OnViewChange", &G::OnViewChange).Type("TViewChangeEvent");
  P.Event("OnViewChanging", &G::OnViewChanging).Type("TViewChangingEvent");
  P.Event("OnImageChange", &G::OnImageChange).Type("TNotifyEvent");
  P.Event("OnSelectionChange", &G::OnSelectionChange).Type("TNotifyEvent");
  P.Event("OnSelectionChanging", &G::OnSelectionChanging).Type("TNotifyEvent");
  P.Event("OnBeforeSelectionChange", &G::OnBeforeSelectionChange).Type("TNotifyEvent");
  P.Event("OnMouseInSel", &G::OnMouseInSel).Type("TNotifyEvent");
  P.Event("OnZoomIn", &G::OnZoomIn).Type("TIEZoomEvent");
  P.Event("OnZoomOut", &G::OnZoomOut).Type("TIEZoomEvent");
  P.Event("OnPaint", &G::OnPaint).Type("TNotifyEvent");
  P.Event("OnDrawBackBuffer", &G::OnDrawBackBuffer).Type("TNotifyEvent");
  // These two events go through setters, unlike the plain fields above, because a handler must
  // also reach the IO and processing companions if they already exist.
  P.Prop("OnProgress", &G::GetOnProgress, &G::SetOnProgress).Type("TIEProgressEvent");
  P.Prop("OnFinishWork", &G::GetOnFinishWork, &G::SetOnFinishWork).Type("TNotifyEvent");
}

// ---------------------------------------------------------------- companions

TImageryIO* TImageryView::GetIO() {
  if (FIO == nullptr) {
    FIO = new TImageryIO(this);
    FIO->SetAttachedImagery(this);
    FIO->OnProgress = FOnProgress;
    FIO->OnFinishWork = FOnFinishWork;
  }
  return FIO;
}

// Works like GetIO, with the undo event as a third handler to pass on.
TImageryProc* TImageryView::GetProc() {
  if (FProc == nullptr) {
    FProc = new TImageryProc(this);
    FProc->SetAttachedImagery(this);
    FProc->OnProgress = FOnProgress;
    FProc->OnFinishWork = FOnFinishWork;
    FProc->OnSaveUndo = FOnSaveUndo;
  }
  return FProc;
}

void TImageryView::SetOnProgress(const TIEProgressEvent& Value) {
  FOnProgress = Value;
  if (FIO) FIO->OnProgress = Value;
  if (FProc) FProc->OnProgress = Value;
}

void TImageryView::SetOnFinishWork(const TNotifyEvent& Value) {
  FOnFinishWork = Value;
  if (FIO) FIO->OnFinishWork = Value;
  if (FProc) FProc->OnFinishWork = Value;
}

void TImageryView::SetOnSaveUndo(const TIESaveUndoEvent& Value) {
  FOnSaveUndo = Value;
  if (FProc) FProc->OnSaveUndo = Value;
}

// The transition object holds this handler itself, so assigning one creates the object. The
// getters do not create it and return an empty handler while there is none.
void TImageryView::SetOnTransitionStop(const TNotifyEvent& Value) {
  if (FTransition == nullptr) FTransition = new TIETransitionEffects(this);
  FTransition->OnTransitionStop = Value;
}

void TImageryView::SetOnTransitionStep(const TIETransitionStepEvent& Value) {
  if (FTransition == nullptr) FTransition = new TIETransitionEffects(this);
  FTransition->OnTransitionStep = Value;
}

TNotifyEvent TImageryView::GetOnTransitionStop() const {
  return FTransition ? FTransition->OnTransitionStop : TNotifyEvent();
}

TIETransitionStepEvent TImageryView::GetOnTransitionStep() const {
  return FTransition ? FTransition->OnTransitionStep : TIETransitionStepEvent();
}

// ---------------------------------------------------------------- image

TIEBitmap* TImageryView::GetAlphaChannel() { return FIEBitmap->GetAlphaChannel(); }
bool TImageryView::HasAlphaChannel() { return FIEBitmap->HasAlphaChannel(); }
// The current background colour is passed along for the merge, and the view is laid out again
// because its look changes.
void TImageryView::RemoveAlphaChannel(bool Merge) {
  FIEBitmap->RemoveAlphaChannel(Merge, Background());
  Update();
}

// A 1 x 1 bitmap, which is what Blank leaves behind, counts as empty. An image of 1 x 500 does
// not, since both sides must be below 2.
bool TImageryView::IsEmpty() { return FIEBitmap->Width() < 2 && FIEBitmap->Height() < 2; }

void TImageryView::ImageChange() {
  TIEView::ImageChange();
  if (OnImageChange) OnImageChange(this);
}

// Copies from another view, with background and resolution, or from a class-library bitmap; other
// sources go to the base class. Null clears the picture and returns early, so ImageChange is not
// called on that path.
void TImageryView::Assign(TPersistent* Source) {
  if (Source == nullptr) {
    ClearImage();
    return;
  }
  if (auto* v = dynamic_cast<TImageryView*>(Source)) {
    FIEBitmap->Assign(v->GetIEBitmap());
    // The base setter is called on purpose: this class's own SetBackground would run a layout and
    // report an image change before the copy is complete.
    TIEView::SetBackground(v->Background());
    SetDpi(v->DpiX(), v->DpiY());
  } else if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    FIEBitmap->CopyFromTBitmap(b);
    // Bitmaps end up as 1-bit or 24-bit RGB. A 32-bit or palette bitmap is therefore converted
    // after copying.
    if (FIEBitmap->PixelFormat() != ie1g && FIEBitmap->PixelFormat() != ie24RGB) FIEBitmap->SetPixelFormat(ie24RGB);
  } else {
    TIEView::Assign(Source);
    return;
  }
  Update();
  ImageChange();
}

// Paints the image in the background colour and drops its alpha channel, but keeps its size. Blank
// is the call that also shrinks it.
void TImageryView::ClearImage() {
  FIEBitmap->Fill(Background());
  if (FIEBitmap->HasAlphaChannel()) FIEBitmap->RemoveAlphaChannel(false, Background());
  Update();
}

void TImageryView::Blank() {
  // A running transition is stopped before the bitmap it may be showing is reallocated.
  if (FTransition) FTransition->Stop();
  // The pixel format survives the reset, except that a bitmap without one becomes 24-bit RGB.
  FIEBitmap->Allocate(1, 1, FIEBitmap->PixelFormat() == ieNone ? ie24RGB : FIEBitmap->PixelFormat());
  ClearImage();
}

// In a designer or while loading, the image is reallocated to the control's size and filled with
// the background, so earlier pixels are lost. At run time the image is left alone and just the
// control changes size.
void TImageryView::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TIEView::SetBounds(ALeft, ATop, AWidth, AHeight);
  const TComponentState st = ComponentState();
  if (st.Contains(csDesigning) || st.Contains(csLoading)) {
    FIEBitmap->Allocate(std::max(AWidth, 1), std::max(AHeight, 1), ie24RGB);
    FIEBitmap->Fill(Background());
  }
}

// ---------------------------------------------------------------- locks

int TImageryView::UnlockUpdate() {
  if (FLockUpdate > 0) --FLockUpdate;
  if (FLockUpdate == 0) Update();
  return FLockUpdate;
}

// For callers that refresh the view themselves afterwards or want no layout yet. Changes made
// under the lock stay unapplied until something else calls Update.
int TImageryView::UnlockUpdateNoRefresh() {
  if (FLockUpdate > 0) --FLockUpdate;
  return FLockUpdate;
}

int TImageryView::UnlockPaint() {
  if (FLockPaint > 0) --FLockPaint;
  if (FLockPaint == 0) Update();
  return FLockPaint;
}

// SetZoom and the ChangeZoom methods use this form because they have already laid out the view and
// request the repaint themselves.
int TImageryView::UnlockPaintNoRefresh() {
  if (FLockPaint > 0) --FLockPaint;
  return FLockPaint;
}

// ---------------------------------------------------------------- layout

bool TImageryView::HasParentWindow() { return GetParentForm() != nullptr || Parent() != nullptr || ParentWindow() != nullptr; }

// Client width, or 50 while there is no window to measure. The HandleAllocated test keeps a size
// query from creating the window. The scroll and zoom arithmetic relies on this fallback to run
// before the control is shown.
int TImageryView::GetExtentX() { return HasParentWindow() && HandleAllocated() ? ClientWidth() : 50; }

int TImageryView::GetExtentY() { return HasParentWindow() && HandleAllocated() ? ClientHeight() : 50; }

// Change is 0 for a moved origin and 1 for a new zoom. The navigator is synchronised after the
// handler, so it also picks up what the handler altered.
void TImageryView::DoViewChange(int Change) {
  if (OnViewChange) OnViewChange(this, Change);
  if (FNavigator != nullptr) SyncNavigator();
}

// Called before a value is stored. Change is 0 for the horizontal origin, 1 for the vertical one
// and 2 for the zoom, a different numbering from DoViewChange.
void TImageryView::DoViewChanging(int Change, double Value) {
  if (OnViewChanging) OnViewChanging(this, Change, Value);
}

void TImageryView::Relayout() {
  // Showing or hiding a scroll bar in Layout resizes the client area, and the resulting WM_SIZE
  // would start a second layout inside the first one.
  if (FLayoutInProgress) return;
  if (FTransition) FTransition->Stop();
  FUpdateReason = 4;
  Update();
}

void TImageryView::Update() { Layout(false); }

// Gives the margin on one side, so callers subtract it twice. The three framed background styles
// decide by themselves; other styles take the margin from the border kind.
void TImageryView::FrameMargins(int& mx, int& my) {
  switch (FBackgroundStyle) {
    case iebsCropped:
      mx = EdgeWidth;
      my = EdgeHeight;
      return;
    case iebsCropShadow:
      mx = my = 5;
      return;
    case iebsSoftShadow:
      mx = my = 9;
      return;
    default:
      break;
  }
  if (BorderStyle() == TIEBorderStyle::bsNone) {
    mx = my = 0;
  } else if (Ctl3D()) {
    mx = EdgeWidth;
    my = EdgeHeight;
  } else {
    mx = BorderWidth;
    my = BorderHeight;
  }
}

// The arguments just decide whether to fit, by testing the axis with the larger ratio of image to
// area. The zoom itself comes from GetFitZoom, which reads the stored image size. An image of 2000
// x 500 in an area of 1000 x 1000 gives ratios 2 and 0.5, so width decides, the image exceeds the
// area, and it is fitted if Shrink is set or stays at 100 if not. An exact match counts as not
// exceeding.
double TImageryView::GetAutoZoom(int ImageWidth, int ImageHeight, bool Shrink, bool Stretch, int AvailWidth,
                                 int AvailHeight) {
  if (ImageWidth == 0 || ImageHeight == 0 || AvailWidth == 0 || AvailHeight == 0) return 100;
  const double rx = double(ImageWidth) / AvailWidth, ry = double(ImageHeight) / AvailHeight;
  const bool exceeds = rx >= ry ? ImageWidth > AvailWidth : ImageHeight > AvailHeight;
  double z = 100;
  if (exceeds)
    z = Shrink ? GetFitZoom() : 100;
  else
    z = Stretch ? GetFitZoom() : 100;
  if (!std::isfinite(z)) return 100;
  return z;
}

// Returns the largest percentage at which both sides fit inside the frame. With margins of 2, a
// control of 1004 x 504 and an image of 2000 x 500, the axes allow 1000 / 20 = 50 and 500 / 5 =
// 100, so the result is 50.
double TImageryView::GetFitZoom() {
  int mx = 0, my = 0;
  FrameMargins(mx, my);
  if (FImageWidth <= 0 || FImageHeight <= 0) return 100;
  const double zx = (Width() - 2 * mx) / (FImageWidth / 100.0);
  const double zy = (Height() - 2 * my) / (FImageHeight / 100.0);
  return std::min(zx, zy);
}

// Must follow each change of FZoomX or FZoomY, since conversions and scrolling read the derived
// factors. Both zooms have to be non-zero because the inverses divide by them.
void TImageryView::RefreshFactors() {
  FZoomDX = FZoomX / 100;
  FZoomInvX = 100 / FZoomX;
  FZoomDY = FZoomY / 100;
  FZoomInvY = 100 / FZoomY;
}

double TImageryView::LimitZoom(double Value, bool Horizontal) const {
  // The zoomed image must fit in IEMaxZoomedExtent pixels: beyond that the extents, origins and
  // zoom tables would leave 32-bit ranges or memory.
  const int size = std::max(Horizontal ? FImageWidth : FImageHeight, 1);
  // Solves size * zoom / 100 = IEMaxZoomedExtent for the zoom. Each axis has its own limit, so a
  // long narrow image can end with different zooms per axis. There is no lower limit here, and
  // callers must reject values that are not positive.
  const double limit = double(IEMaxZoomedExtent) * 100.0 / size;
  return std::min(Value, limit);
}

// Brings the derived state in line with image, size and properties. Nested marks the one repeat
// run after scroll bars changed the client area; it keeps that run from starting another.
void TImageryView::Layout(bool Nested) {
  if (FLockUpdate > 0 || ViewDesigning(this)) return;
  {
    TComponentState st = ComponentState();
    // This flag merely says that other components want to hear of the view's destruction, which is
    // normal in use. Other state flags, such as loading or destroying, put the layout off.
    st.Exclude(csFreeNotification);
    if (!st.Empty()) return;
  }
  FLayoutInProgress = true;
  try {
    // 3. render caches
    if (LayersDropCacheIndex >= 0 && LayersDropCacheIndex < GetLayersCount()) {
      TIELayer* l = GetLayer(LayersDropCacheIndex);
      delete l->RenderCache;
      l->RenderCache = nullptr;
    } else {
      for (TIELayer* l : FLayers) {
        delete l->RenderCache;
        l->RenderCache = nullptr;
      }
    }
    LayersDropCacheIndex = -1;
    // 4.
    SyncLayers();
    // 5. automatic zoom
    if ((FAutoFit || FAutoStretch || FAutoShrink) && FImageWidth != 0 && FImageHeight != 0) {
      // The handler gets the zoom still in force, as the new one has not been worked out yet.
      DoViewChanging(2, FZoomX);
      int mx = 0, my = 0;
      switch (FBackgroundStyle) {
        case iebsCropped:
          mx = EdgeWidth;
          my = EdgeHeight;
          break;
        case iebsCropShadow:
          mx = my = 5;
          break;
        case iebsSoftShadow:
          mx = my = 9;
          break;
        default:
          mx = (Width() - ClientWidth()) / 2;
          my = (Height() - ClientHeight()) / 2;
          break;
      }
      double z = 100;
      // A 1 x 1 image, the empty state, stays at 100 instead of being blown up to fill the window.
      if (FImageWidth > 1 || FImageHeight > 1)
        z = GetAutoZoom(FImageWidth, FImageHeight, FAutoShrink || FAutoFit, FAutoStretch || FAutoFit,
                        ClientWidth() - 2 * mx, ClientHeight() - 2 * my);
      // A very large image is not fitted below 1 percent, so it may remain scrollable even in
      // automatic mode.
      if (z < 1) z = 1;
      FZoomX = LimitZoom(z, true);
      FZoomY = LimitZoom(z, false);
      RefreshFactors();
      UpdateVisibleRect();
      UpdateZoomTables();
      DoViewChange(1);
      FFilterDelay = FOutlineDelay = 0;
    }
    // 6. selection mask follows the image size
    if (FImageWidth != FLastImageWidth || FImageHeight != FLastImageHeight) {
      FLastImageWidth = FImageWidth;
      FLastImageHeight = FImageHeight;
      const int w = std::max(FImageWidth, 1), h = std::max(FImageHeight, 1);
      if (FMask->Width != w || FMask->Height != h) {
        // A live selection is resized with the image and its bounds worked out again. Without one,
        // a blank mask is allocated, keeping its bit depth or starting with 1 bit.
        if (FSelected) {
          FMask->Resize(w, h);
          FMask->RecalcBounds();
          FMask->UpdateAllSetFlag();
        } else {
          FMask->AllocateBits(w, h, FMask->BitsPerPixel == 0 ? 1 : FMask->BitsPerPixel);
        }
      }
    }
    // 7. alpha channel of another size
    if (FIEBitmap->HasAlphaChannel()) {
      TIEBitmap* a = FIEBitmap->GetAlphaChannel();
      if (a->Width() != FIEBitmap->Width() || a->Height() != FIEBitmap->Height()) {
        // An alpha channel that no longer matches the image is replaced by a fully opaque one,
        // since its old values belong to other pixels.
        a->Allocate(FIEBitmap->Width(), FIEBitmap->Height(), ie8g);
        a->Fill(255);
      }
    }
    // 8. origin and scroll bars
    if (HandleAllocated() && HasParentWindow()) {
      const int cw = ClientWidth(), ch = ClientHeight();
      UpdateExtents();
      int maxX = 0, maxY = 0;
      GetMaxViewOrigin(maxX, maxY);
      bool moved = false;
      // A smaller image, a lower zoom or a larger window can leave the origin past the new
      // maximum. It is pulled back before the scroll bars are set, because their thumb positions
      // are computed from it.
      if (FViewX > maxX) {
        DoViewChanging(0, maxX);
        FViewX = maxX;
        moved = true;
      }
      if (FViewY > maxY) {
        DoViewChanging(1, maxY);
        FViewY = maxY;
        moved = true;
      }
      if (moved) DoViewChange(0);
      try {
        LayoutScrollBars();
      } catch (...) {
        // a failing scroll bar never stops the layout
      }
      // A bar that appears or vanishes changes the client area, which alters the extents, the
      // largest origin and perhaps the fitted zoom. One nested pass recomputes them with the new
      // size.
      if ((ClientWidth() != cw || ClientHeight() != ch) && !Nested) {
        FNestedLayout = true;
        Layout(true);
        FNestedLayout = false;
      }
    }
    // 9.
    UpdateExtents();
    UpdateVisibleRect();
    UpdateZoomTables();
    FBackBufferStale = true;
    FFullRepaint = true;
    if (HandleAllocated() && HasParentWindow() && !FSuppressInvalidate) Invalidate();
    // 10.
    if (FNavigator != nullptr && FNavigator->FLockPaint == 0) {
      // Only a layout without a stated reason makes the navigator lay itself out again. A zoom,
      // centring or appearance change just synchronises it.
      if (FUpdateReason == 0) FNavigator->Update();
      SyncNavigator();
    }
  } catch (...) {
    // Without this reset, one exception would make the view ignore later WM_SIZE messages for
    // good.
    FLayoutInProgress = false;
    throw;
  }
  FUpdateReason = 0;
  FLayoutInProgress = false;
}

// Each bar has the fixed range 0 to 65535, and Scale is the number of zoomed pixels per unit. With
// a client width of 500 and a largest origin of 1500, Scale is 2000 / 65536, the page 16384, and
// an origin of 750 puts the thumb at 24576. ScrollMessage multiplies by the same Scale to get back
// to 750. The range suits the 16-bit position that scroll messages carry.
void TImageryView::LayoutScrollBars() {
  int maxX = 0, maxY = 0;
  GetMaxViewOrigin(maxX, maxY);
  auto bar = [&](int Bar, bool Present, int Max, int Client, int Origin, double& Scale, bool& Shown) {
    if (!Present) return;
    // With nothing to scroll the bar is hidden, but just when it was shown, which avoids needless
    // window calls and size messages.
    if (Max < 1) {
      if (Shown) ShowScrollBar(FHandle, Bar, FALSE);
      Shown = false;
      return;
    }
    Shown = true;
    Scale = (Client + Max) / 65536.0;
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 65535;
    si.nPage = static_cast<UINT>(Client / Scale);
    si.nPos = static_cast<int>(Origin / Scale);
    SetScrollInfo(FHandle, Bar, &si, TRUE);
    ShowScrollBar(FHandle, Bar, TRUE);
    EnableScrollBar(FHandle, Bar, ESB_ENABLE_BOTH);
  };
  bar(SB_HORZ, FScrollBars == ssHorizontal || FScrollBars == ssBoth, maxX, ClientWidth(), FViewX, FHScale,
      FHBarShown);
  bar(SB_VERT, FScrollBars == ssVertical || FScrollBars == ssBoth, maxY, ClientHeight(), FViewY, FVScale,
      FVBarShown);
}

// ---------------------------------------------------------------- property setters

void TImageryView::SetZoomFilter(TResampleFilter Value) {
  // The saved filter is set even when the active one already matches, so that an explicit choice
  // also replaces an older saved value.
  FSavedZoomFilter = Value;
  if (Value != FZoomFilter) {
    FZoomFilter = Value;
    Update();
  }
}

void TImageryView::SetScrollBars(TScrollStyle Value) {
  FScrollBars = Value;
  if (HandleAllocated()) {
    // A bar the new style lacks must be hidden here, because LayoutScrollBars returns at once for
    // such a bar and would leave it on screen.
    if (Value != ssHorizontal && Value != ssBoth && FHBarShown) {
      ShowScrollBar(FHandle, SB_HORZ, FALSE);
      FHBarShown = false;
    }
    if (Value != ssVertical && Value != ssBoth && FVBarShown) {
      ShowScrollBar(FHandle, SB_VERT, FALSE);
      FVBarShown = false;
    }
  }
  FUpdateReason = 4;
  Update();
}

void TImageryView::SetFlatScrollBars(bool Value) {
  if (Value == FFlatScrollBars) return;
  FFlatScrollBars = Value;
  if (!HandleAllocated()) return;
  // Flat bars look like the plain ones here; both are hidden until the next layout shows them.
  if (Value) {
    SetScrollRange(FHandle, SB_HORZ, 0, 65535, FALSE);
    SetScrollRange(FHandle, SB_VERT, 0, 65535, FALSE);
    ShowScrollBar(FHandle, SB_BOTH, FALSE);
    FHBarShown = FVBarShown = false;
  }
}

void TImageryView::SetCenter(bool Value) {
  if (Value == FCenter) return;
  FCenter = Value;
  FUpdateReason = 1;
  Update();
}

void TImageryView::SetAutoFit(bool Value) {
  FAutoFit = Value;
  Update();
}

void TImageryView::SetAutoStretch(bool Value) {
  FAutoStretch = Value;
  Update();
}

void TImageryView::SetAutoShrink(bool Value) {
  FAutoShrink = Value;
  Update();
}

void TImageryView::SetBackground(TColor Value) {
  TIEView::SetBackground(Value);
  // In a designer the image stands for the empty control, so it is repainted in the new colour.
  if (ViewDesigning(this)) FIEBitmap->Fill(Value);
  FUpdateReason = 4;
  Update();
  ImageChange();
  if (ViewDesigning(this)) Invalidate();
}

void TImageryView::SetBackgroundStyle(TIEBackgroundStyle Value) {
  FBackgroundStyle = Value;
  if (HandleAllocated()) Invalidate();
  FUpdateReason = 4;
  Update();
}

void TImageryView::SetWallPaper(TPicture* Value) {
  if (!FWallPaper) FWallPaper = std::make_unique<TPicture>();
  FWallPaper->Assign(Value);
  FUpdateReason = 4;
  Update();
}

void TImageryView::SetWallPaperStyle(TIEWallPaperStyle Value) {
  if (Value == FWallPaperStyle) return;
  FWallPaperStyle = Value;
  FUpdateReason = 4;
  Update();
}

void TImageryView::SetEnableAlphaChannel(bool Value) {
  FEnableAlphaChannel = Value;
  Update();
}

void TImageryView::SetDrawVersion(bool Value) {
  FDrawVersion = Value;
  if (HandleAllocated()) Paint();
}

// Just stores the pattern; no repaint is requested, so a caller who wants it shown at once must
// ask for one.
void TImageryView::SetChessboardStyle(int Size, TBrushStyle BrushStyle) {
  FChessboardSize = Size;
  FChessboardBrush = BrushStyle;
}

// ---------------------------------------------------------------- zoom

void TImageryView::LoadDelays(bool Both) {
  if (DelayZoomFilter && FZoomFilter != rfNone && (FZoomX != 100 || (Both && FZoomY != 100))) FFilterDelay = 4;
  FOutlineDelay = 2;
}

// Sets one zoom for both axes and keeps the image point at the view's centre in place. The
// changing event also fires for values that are then refused. If AutoFit, AutoStretch or
// AutoShrink is on, the layout replaces the requested zoom with the automatic one.
void TImageryView::SetZoom(double Value) {
  DoViewChanging(2, Value);
  // Written as a negation so that NaN is refused together with zero and negative values.
  if (!(Value > 0)) return;
  if (Value == FZoomX && Value == FZoomY) return;
  LoadDelays(true);
  LockPaint();
  if (FNavigator) FNavigator->LockPaint();
  SetZoomKeepCentre(Value);
  FUpdateReason = 2;
  Update();
  // A finished layout clears FUpdateReason, so it is set again before the second pass; otherwise
  // that pass would count as one without a reason.
  FUpdateReason = 2;
  Update();
  UpdateVisibleRect();
  UpdateZoomTables();
  UnlockPaintNoRefresh();
  if (FNavigator) FNavigator->UnlockPaintNoRefresh();
  if (HandleAllocated()) Invalidate();
  DoViewChange(1);
}

// Finds the image point under the centre, then the origin that puts it back there at the new zoom.
// With an area 400 wide, origin 300, no offset and zoom 100, the centre is image column 500; at
// 200 percent the origin becomes 500 * 2 - 200 = 800. It must run before the stored zoom changes,
// as the old one is needed for the first step.
void TImageryView::SetZoomKeepCentre(double Value) {
  const int cx = GetExtentX() / 2, cy = GetExtentY() / 2;
  const double zx = LimitZoom(Value, true), zy = LimitZoom(Value, false);
  const double bx = std::nearbyint((cx + FViewX - FOffsetX) * 100.0 / FZoomX);
  const double by = std::nearbyint((cy + FViewY - FOffsetY) * 100.0 / FZoomY);
  const double nx = bx * zx / 100 - cx, ny = by * zy / 100 - cy;
  FZoomX = zx;
  FZoomY = zy;
  RefreshFactors();
  UpdateExtents();
  int maxX = 0, maxY = 0;
  GetMaxViewOrigin(maxX, maxY);
  // Limiting happens while the value is still a double, so a huge one cannot overflow the
  // conversion to int.
  FViewX = static_cast<int>(std::clamp(std::trunc(nx), 0.0, double(maxX)));
  FViewY = static_cast<int>(std::clamp(std::trunc(ny), 0.0, double(maxY)));
}

// Changes the horizontal zoom alone and keeps the centre column in place. It raises no event and
// requests no repaint, and it expects a positive value; ChangeZoomX adds the check, the events and
// the layout.
void TImageryView::SetZoomX(double Value) {
  const int cx = GetExtentX() / 2;
  const double z = LimitZoom(Value, true);
  const double bx = std::nearbyint((cx + FViewX - FOffsetX) * 100.0 / FZoomX);
  const double nx = bx * z / 100 - cx;
  FZoomX = z;
  RefreshFactors();
  UpdateExtents();
  int maxX = 0, maxY = 0;
  GetMaxViewOrigin(maxX, maxY);
  FViewX = static_cast<int>(std::clamp(std::trunc(nx), 0.0, double(maxX)));
}

void TImageryView::SetZoomY(double Value) {
  const int cy = GetExtentY() / 2;
  const double z = LimitZoom(Value, false);
  const double by = std::nearbyint((cy + FViewY - FOffsetY) * 100.0 / FZoomY);
  const double ny = by * z / 100 - cy;
  FZoomY = z;
  RefreshFactors();
  UpdateExtents();
  int maxX = 0, maxY = 0;
  GetMaxViewOrigin(maxX, maxY);
  FViewY = static_cast<int>(std::clamp(std::trunc(ny), 0.0, double(maxY)));
}

// Follows the same steps as SetZoom for one axis. The other axis keeps its zoom, which can leave
// the picture with unequal zooms.
void TImageryView::ChangeZoomX(double Value) {
  DoViewChanging(2, Value);
  if (!(Value > 0) || Value == FZoomX) return;
  if (DelayZoomFilter && FZoomFilter != rfNone && FZoomX != 100) FFilterDelay = 4;
  FOutlineDelay = 2;
  LockPaint();
  SetZoomX(Value);
  FUpdateReason = 2;
  Update();
  FUpdateReason = 2;
  Update();
  UpdateVisibleRect();
  UpdateZoomTables();
  UnlockPaintNoRefresh();
  if (HandleAllocated()) Invalidate();
  DoViewChange(1);
}

void TImageryView::ChangeZoomY(double Value) {
  DoViewChanging(2, Value);
  if (!(Value > 0) || Value == FZoomY) return;
  if (DelayZoomFilter && FZoomFilter != rfNone && FZoomY != 100) FFilterDelay = 4;
  FOutlineDelay = 2;
  LockPaint();
  SetZoomY(Value);
  FUpdateReason = 2;
  Update();
  FUpdateReason = 2;
  Update();
  UpdateVisibleRect();
  UpdateZoomTables();
  UnlockPaintNoRefresh();
  if (HandleAllocated()) Invalidate();
  DoViewChange(1);
}

// Works out how far the origin may go: zoomed size minus drawing area, with zero meaning that the
// axis does not scroll. For a 1000 x 800 image at 200 percent in a 500 x 500 area with scroll
// bars, the width is 2000, raised to 2002 by one spare column, and MaxX is 1502.
void TImageryView::GetMaxViewOrigin(int& MaxX, int& MaxY) {
  const int ex = GetExtentX(), ey = GetExtentY();
  // The product is kept in 64 bits because the spare column may push a size at the zoom limit past
  // it.
  auto zoomed = [](int size, double zoom) { return static_cast<int64_t>(std::trunc(size * zoom / 100)); };
  int64_t w = zoomed(FImageWidth, FZoomX), h = zoomed(FImageHeight, FZoomY);
  if (FZoomX != FZoomY) {
    // The spare column or row is added once the image is more than 10 pixels too large, so its
    // last pixel can be scrolled fully into view.
    if (w > ex + 10) w = zoomed(FImageWidth + 1, FZoomX);
    if (h > ey + 10) h = zoomed(FImageHeight + 1, FZoomY);
  } else if ((w > ex + 10 || h > ey + 10) && FScrollBars != ssNone) {
    w = zoomed(FImageWidth + 1, FZoomX);
    h = zoomed(FImageHeight + 1, FZoomY);
  }
  MaxX = MaxY = 0;
  if (w < 1 || h < 1) return;
  int64_t mx = w - ex, my = h - ey;
  // With the extra column a deep zoom (one image pixel wider than the drawing area) would let the
  // origin pass the image's end and show nothing: the origin stops at the last pixel's start.
  mx = std::min<int64_t>(mx, std::max<int64_t>(zoomed(FImageWidth, FZoomX) - 1, 0));
  my = std::min<int64_t>(my, std::max<int64_t>(zoomed(FImageHeight, FZoomY) - 1, 0));
  // An overlap smaller than one image pixel is not worth scrolling. At 400 percent, 3 spare pixels
  // are 0.75 of a column and become 0.
  if (mx < 0 || std::trunc(mx * 100 / FZoomX) == 0) mx = 0;
  if (my < 0 || std::trunc(my * 100 / FZoomY) == 0) my = 0;
  if (FZoomX != FZoomY) {
    // Width and Height include the space the scroll bars take. An image that fits the whole
    // control therefore needs no scrolling, and bars cannot stay up merely because they narrowed
    // the client area themselves.
    if (w <= Width()) mx = 0;
    if (h <= Height()) my = 0;
  } else if (w <= Width() && h <= Height()) {
    mx = my = 0;
  }
  MaxX = static_cast<int>(std::min<int64_t>(mx, 2147483647));
  MaxY = static_cast<int>(std::min<int64_t>(my, 2147483647));
}

bool TImageryView::IsScrollable() {
  int mx = 0, my = 0;
  GetMaxViewOrigin(mx, my);
  return mx > 0 || my > 0;
}

// Moves the thumbs without touching range or page. It divides by the scales LayoutScrollBars
// stored, so it fits after moves that leave zoom and size unchanged.
void TImageryView::MoveThumbs() {
  if (!HandleAllocated()) return;
  if (FScrollBars == ssHorizontal || FScrollBars == ssBoth)
    SetScrollPos(FHandle, SB_HORZ, static_cast<int>(FViewX / FHScale), TRUE);
  if (FScrollBars == ssVertical || FScrollBars == ssBoth)
    SetScrollPos(FHandle, SB_VERT, static_cast<int>(FViewY / FVScale), TRUE);
}

// Moves the view without a layout, so visible rectangle, tables and thumbs are refreshed here by
// hand. The changing events carry the requested values, before they are limited to the range given
// by GetMaxViewOrigin.
void TImageryView::SetViewOrigin(int X, int Y) {
  DoViewChanging(0, X);
  DoViewChanging(1, Y);
  if (X == FViewX && Y == FViewY) return;
  int maxX = 0, maxY = 0;
  GetMaxViewOrigin(maxX, maxY);
  X = std::clamp(X, 0, maxX);
  Y = std::clamp(Y, 0, maxY);
  // Asking to go past the edge while already there ends here, without a repaint or a change event.
  if (X == FViewX && Y == FViewY) return;
  FViewX = X;
  FViewY = Y;
  LoadDelays(true);
  FBackBufferStale = true;
  FFullRepaint = true;
  UpdateVisibleRect();
  UpdateZoomTables();
  if (HandleAllocated() && FLockPaint == 0) Invalidate();
  DoViewChange(0);
  if (FSelected) DrawSelection(nullptr, true);
  MoveThumbs();
}

void TImageryView::Fit() {
  if (FImageWidth == 0 || FImageHeight == 0) return;
  if (HandleAllocated()) {
    // The bars are hidden first so that the client area grows to the full size on which GetFitZoom
    // bases its result.
    if (FHBarShown) ShowScrollBar(FHandle, SB_HORZ, FALSE);
    if (FVBarShown) ShowScrollBar(FHandle, SB_VERT, FALSE);
    FHBarShown = FVBarShown = false;
  }
  SetZoom(GetFitZoom());
}

// Zooms and then scrolls so that the image point under x, y stays there, or moves to the middle if
// Centre is set. Painting is locked to hide the position between the two steps.
void TImageryView::ZoomAt(int x, int y, bool Centre, double ZoomVal) {
  if (FNavigator) FNavigator->LockPaint();
  DoViewChanging(2, x);
  DoViewChanging(2, y);
  LockPaint();
  // The point must be converted before SetZoom, while tables and origin still describe what the
  // user sees.
  const int bx = ScreenToBitmapX(x), by = ScreenToBitmapY(y);
  SetZoom(ZoomVal);
  // The factors are read back instead of derived from ZoomVal, because LimitZoom or an automatic
  // mode may have settled on another zoom.
  const double fx = FZoomDX, fy = FZoomDY;
  int nx, ny;
  if (Centre) {
    nx = static_cast<int>(std::trunc(bx * fx - GetExtentX() / 2));
    ny = static_cast<int>(std::trunc(by * fy - GetExtentY() / 2));
  } else {
    // Adding fx brings the end of the column to the cursor. Column 100 under x = 100 at 200
    // percent gives 200 - 100 + 2 = 102, so the column covers 98 and 99 on screen.
    nx = static_cast<int>(std::trunc(bx * fx - x + fx));
    ny = static_cast<int>(std::trunc(by * fy - y + fy));
  }
  SetViewOrigin(nx, ny);
  UnlockPaint();
  UpdateVisibleRect();
  UpdateZoomTables();
  if (FNavigator) FNavigator->UnlockPaintNoRefresh();
  DoViewChange(1);
}

void TImageryView::ZoomSelection(bool Uniform, bool FireZoomIn) {
  if (!FSelected) return;
  // The bounds are read before Deselect drops them. The right and bottom edges belong to the
  // selection, hence the + 1 in the sizes.
  const int l = SelX1(), t = SelY1(), r = SelX2(), b = SelY2();
  const int w = r - l + 1, h = b - t + 1;
  if (l < 0 || t < 0 || w < 2 || h < 2) return;
  Deselect();
  // The tighter axis decides. A selection of 200 x 100 in a control of 800 x 600 allows 400 and
  // 600 percent, so 400 is used.
  double z = std::min(Height() / (h / 100.0), Width() / (w / 100.0));
  if (FireZoomIn && OnZoomIn) OnZoomIn(this, z);
  if (Uniform) {
    SetZoom(z);
  } else {
    ChangeZoomX(Width() / (w / 100.0));
    ChangeZoomY(Height() / (h / 100.0));
  }
  // Centres the zoomed selection: its start minus half the space left over. At 400 percent,
  // columns 100 to 299 start at 400 and fill an 800 wide area, giving origin 400; if the selection
  // is narrower than the area, the origin moves back by half the gap.
  const int vx = static_cast<int>(std::trunc(l * FZoomX / 100)) -
                 (GetExtentX() - static_cast<int>(std::trunc(w * FZoomX / 100))) / 2;
  const int vy = static_cast<int>(std::trunc(t * FZoomY / 100)) -
                 (GetExtentY() - static_cast<int>(std::trunc(h * FZoomY / 100))) / 2;
  SetViewOrigin(vx, vy);
}

// ---------------------------------------------------------------- extents, visible area, tables

void TImageryView::UpdateExtents() {
  // A picture shrunk below half a pixel on one side (a line of 1 x 4000 fitted to a screen of
  // 800 rows) keeps one pixel there: rounded to none it would not be drawn at all.
  FExtentX = ViewNearest(FImageWidth * FZoomX / 100);
  FExtentY = ViewNearest(FImageHeight * FZoomY / 100);
  if (FImageWidth > 0 && FImageHeight > 0) {
    FExtentX = std::max(FExtentX, 1);
    FExtentY = std::max(FExtentY, 1);
  }
  // Offsets are rebuilt from zero on each call and stay there unless Center is on and the image is
  // smaller than the area. An image 400 wide in an area of 1000 gets an offset of 300.
  FOffsetX = FOffsetY = 0;
  if (ViewDesigning(this)) {
    FVisibleExtentX = std::min(FExtentX, Width());
    FVisibleExtentY = std::min(FExtentY, Height());
    return;
  }
  const int ex = GetExtentX(), ey = GetExtentY();
  FVisibleExtentX = std::min(FExtentX, ex);
  FVisibleExtentY = std::min(FExtentY, ey);
  if (FCenter) {
    if (FVisibleExtentX < ex) FOffsetX = (ex - FVisibleExtentX) / 2;
    if (FVisibleExtentY < ey) FOffsetY = (ey - FVisibleExtentY) / 2;
  }
}

// Moves an origin back to the first screen pixel of the image column it falls in, so drawing
// starts on a whole column. At 400 percent, origin 10 lies in column 2, which starts at 8, and 8
// is returned. Until tables exist, or beyond the zoomed image, v comes back unchanged apart from
// negative values becoming 0.
int TImageryView::SnapOrigin(int v, bool Vertical) {
  if (v < 0) v = 0;
  const std::vector<int>& s2i = Vertical ? FS2IY : FS2IX;
  const std::vector<int>& i2s = Vertical ? FI2SY : FI2SX;
  const int zoomed = Vertical ? FExtentY : FExtentX;
  if (FTables && v < zoomed && v < static_cast<int>(s2i.size())) {
    const int col = s2i[static_cast<size_t>(v)];
    if (col >= 0 && col < static_cast<int>(i2s.size())) return i2s[static_cast<size_t>(col)];
  }
  return v;
}

// Works out which image columns and rows are visible and how many screen pixels they cover. For an
// image 1000 wide at 400 percent with 501 visible pixels and origin 10, the snapped origin 8 gives
// column 2 and 125 columns.
void TImageryView::UpdateVisibleRect() {
  auto axis = [&](bool Vertical, int& Src, int& SrcW, int& DstW) {
    const int img = Vertical ? FImageHeight : FImageWidth;
    const int zoomed = Vertical ? FExtentY : FExtentX;
    const int vis = Vertical ? FVisibleExtentY : FVisibleExtentX;
    const double zoom = Vertical ? FZoomY : FZoomX;
    const double f = zoom / 100;
    const int sv = SnapOrigin(Vertical ? FViewY : FViewX, Vertical);
    if (zoomed <= 0 || img <= 0) {
      Src = SrcW = DstW = 0;
      return;
    }
    Src = ViewNearest(double(sv) * img / zoomed);
    SrcW = ViewNearest(double(img) / zoomed * vis);
    // Start and width are rounded separately and may overshoot the image together. One column is
    // taken off first, and a larger overshoot is cut at the image's end.
    if (Src + SrcW > img) SrcW -= 1;
    if (Src + SrcW > img) SrcW = img - Src;
    if (SrcW < 0) SrcW = 0;
    if (zoom <= 100) {
      DstW = vis;
    } else {
      DstW = static_cast<int>(std::trunc(SrcW * f));
      // Whole columns may fall short of the area: 125 columns at 400 percent cover 500 of 501
      // pixels. One more is added if the image has it, so DstW becomes 504 and may exceed the
      // visible extent.
      if (DstW < vis && Src + SrcW + 1 <= img) {
        SrcW += 1;
        DstW = static_cast<int>(std::trunc(SrcW * f));
      }
    }
  };
  axis(false, FVisible.SrcX, FVisible.SrcW, FVisible.DstW);
  axis(true, FVisible.SrcY, FVisible.SrcH, FVisible.DstH);
}

// Builds two lookups per axis: zoomed pixel to image column, and image column to its first zoomed
// pixel. They are kept until zoom, image size or visible size changes; a change of origin alone
// does not need new ones.
void TImageryView::UpdateZoomTables() {
  const int vw = FVisible.DstW, vh = FVisible.DstH;
  if (vw <= 0 || vh <= 0 || FImageWidth <= 0 || FImageHeight <= 0) {
    // Nothing is visible, so the tables are emptied and their key is set to values no real view
    // has, which forces a rebuild later.
    FTables = false;
    FS2IX.clear();
    FS2IY.clear();
    FI2SX.clear();
    FI2SY.clear();
    FTabZoomX = FTabZoomY = 0;
    FTabW = FTabH = FTabImgW = FTabImgH = -1;
    return;
  }
  if (FTables && FTabZoomX == FZoomX && FTabZoomY == FZoomY && FTabW == vw && FTabH == vh &&
      FTabImgW == FImageWidth && FTabImgH == FImageHeight)
    return;
  auto build = [](std::vector<int>& s2i, std::vector<int>& i2s, int zoomed, int vis, int img, double zoom) {
    // The table runs one visible width past the zoomed image, so a lookup near the end stays
    // inside it. Entries beyond the image name its last column.
    const int64_t j = int64_t(zoomed) + vis;
    s2i.assign(static_cast<size_t>(j + 1), 0);
    const int64_t n = static_cast<int64_t>(std::trunc((j + 1) * 100.0 / zoom)) + 1;
    i2s.assign(static_cast<size_t>(n), 0);
    if (zoom > 100) {
      // Counting down lets the lowest pixel write last and win. At 400 percent, pixels 11 to 8 all
      // belong to column 2, and its entry ends as 8.
      for (int64_t x = j; x >= 0; --x) {
        const int64_t col = static_cast<int64_t>(std::trunc(x * 100.0 / zoom));
        if (col < n) i2s[static_cast<size_t>(col)] = static_cast<int>(x);
        s2i[static_cast<size_t>(x)] = static_cast<int>(std::min<int64_t>(col, img - 1));
      }
    } else {
      // When shrinking, several columns share a pixel and counting down keeps the first one. At 50
      // percent, columns 21 and 20 both fall on pixel 10, which ends up pointing at 20.
      for (int64_t k = n - 1; k >= 0; --k) {
        const int64_t x = static_cast<int64_t>(std::trunc(k * zoom / 100));
        i2s[static_cast<size_t>(k)] = static_cast<int>(x);
        if (x <= j) s2i[static_cast<size_t>(x)] = static_cast<int>(std::min<int64_t>(k, img - 1));
      }
    }
  };
  build(FS2IX, FI2SX, FExtentX, vw, FImageWidth, FZoomX);
  build(FS2IY, FI2SY, FExtentY, vh, FImageHeight, FZoomY);
  FTables = true;
  FTabZoomX = FZoomX;
  FTabZoomY = FZoomY;
  FTabW = vw;
  FTabH = vh;
  FTabImgW = FImageWidth;
  FTabImgH = FImageHeight;
  // The visible rectangle depends on the snapped origin, which the new tables define.
  UpdateVisibleRect();
}

// Inside the visible part the answer comes from the table, so it agrees with the snapped drawing.
// With 400 percent, origin 10 snapped to 8 and no offset, x = 5 looks up pixel 13 and gives column
// 3. Elsewhere it is computed and may lie outside the image, so callers must check the range.
int TImageryView::ScreenToBitmapX(int x) {
  x -= FOffsetX;
  const int sv = SnapOrigin(FViewX, false);
  if (FTables && x >= 0 && x < FVisible.DstW && sv + x < static_cast<int>(FS2IX.size()))
    return FS2IX[static_cast<size_t>(sv + x)];
  return static_cast<int>(std::trunc(x * 100.0 / FZoomX + FVisible.SrcX));
}

int TImageryView::ScreenToBitmapY(int y) {
  y -= FOffsetY;
  const int sv = SnapOrigin(FViewY, true);
  if (FTables && y >= 0 && y < FVisible.DstH && sv + y < static_cast<int>(FS2IY.size()))
    return FS2IY[static_cast<size_t>(sv + y)];
  return static_cast<int>(std::trunc(y * 100.0 / FZoomY + FVisible.SrcY));
}

// Returns the left edge of column c on screen. At 400 percent with the origin snapped to 8 and no
// offset, column 3 starts at 12 and gives 4. The test allows n equal to visCols, so the edge just
// after the last visible column can also be looked up; columns farther out are computed.
int TImageryView::BitmapToScreenX(int c) {
  const int sv = SnapOrigin(FViewX, false);
  const int n = c - FVisible.SrcX;
  const int visCols = static_cast<int>(std::trunc(FVisible.DstW * 100.0 / FZoomX));
  if (FTables && n >= 0 && n <= visCols && c < static_cast<int>(FI2SX.size()))
    return FI2SX[static_cast<size_t>(c)] - sv + FOffsetX;
  return ViewNearest((ViewNearest(-sv * 100.0 / FZoomX) + c) * FZoomDX + FOffsetX);
}

int TImageryView::BitmapToScreenY(int c) {
  const int sv = SnapOrigin(FViewY, true);
  const int n = c - FVisible.SrcY;
  const int visRows = static_cast<int>(std::trunc(FVisible.DstH * 100.0 / FZoomY));
  if (FTables && n >= 0 && n <= visRows && c < static_cast<int>(FI2SY.size()))
    return FI2SY[static_cast<size_t>(c)] - sv + FOffsetY;
  return ViewNearest((ViewNearest(-sv * 100.0 / FZoomY) + c) * FZoomDY + FOffsetY);
}

// ---------------------------------------------------------------- scroll bars and wheel

void TImageryView::ScrollMessage(bool Vertical, WPARAM WParam) {
  const int code = LOWORD(WParam);
  const unsigned pos = static_cast<uint16_t>(HIWORD(WParam));
  const TIEScrollBarParams& p = Vertical ? *FVScrollBarParams : *FHScrollBarParams;
  const int origin = Vertical ? FViewY : FViewX;
  const double factor = Vertical ? FZoomDY : FZoomDX;
  const double scale = Vertical ? FVScale : FHScale;
  // A step counts image pixels, each at least one screen pixel. At 250 percent the factor is cut
  // to 2, so a LineStep of 3 moves 6 pixels. A step of -1 selects the default: one image pixel per
  // line, the whole drawing area per page.
  const int line = std::max(static_cast<int>(std::trunc(factor)), 1) * (p.LineStep == -1 ? 1 : p.LineStep);
  const int page = p.PageStep == -1 ? (Vertical ? GetExtentY() : GetExtentX())
                                    : std::max(static_cast<int>(std::trunc(factor)), 1) * p.PageStep;
  int maxX = 0, maxY = 0;
  GetMaxViewOrigin(maxX, maxY);
  int v = origin;
  switch (code) {
    case SB_LINEUP:
      v = origin - line;
      break;
    case SB_LINEDOWN:
      v = origin + line;
      break;
    case SB_PAGEUP:
      v = origin - page;
      break;
    case SB_PAGEDOWN:
      v = origin + page;
      break;
    case SB_TOP:
      v = 0;
      break;
    case SB_BOTTOM:
      v = Vertical ? maxY : maxX;
      break;
    case SB_THUMBPOSITION:
      v = ViewNearest(pos * scale);
      break;
    case SB_THUMBTRACK:
      // Without Tracking the view stays still during the drag and moves when SB_THUMBPOSITION
      // arrives on release.
      if (p.Tracking) v = ViewNearest(pos * scale);
      break;
    default:
      break;
  }
  if (Vertical)
    SetViewY(v);
  else
    SetViewX(v);
}

// Scrolls for Action 1 and zooms for Action 2. With AutoFit on the wheel does nothing, since the
// next layout would undo a zoom and a fitted image has nothing to scroll.
void TImageryView::DoMouseWheelAction(int Delta, int x, int y, bool Ctrl) {
  const TIEMouseWheelParams& p = *FMouseWheelParams;
  if (p.Action == 0 || FAutoFit) return;
  // A positive Delta, the wheel turned away from the user, gives -1: towards the start of the
  // image, or a lower zoom. InvertDirection swaps both.
  int d = Delta < 1 ? 1 : -1;
  if (p.InvertDirection) d = -d;
  if (p.Action == 1) {
    int maxX = 0, maxY = 0;
    GetMaxViewOrigin(maxX, maxY);
    // The wheel scrolls sideways with Ctrl held, or when the image overflows in width alone.
    const bool horizontal = Ctrl || (maxX > 0 && maxY == 0);
    const int extent = horizontal ? GetExtentX() : GetExtentY();
    const double factor = horizontal ? FZoomDX : FZoomDY;
    int step;
    // Kind 1 is a percentage of the drawing area, so Step 15 in 500 pixels moves 75. Kind 0 counts
    // image pixels, as the scroll bar steps do.
    if (p.StepKind == 1)
      step = std::max(ViewNearest(extent * p.Step / 100.0), 1);
    else if (p.StepKind == 0)
      step = p.Step * std::max(static_cast<int>(std::trunc(factor)), 1);
    else
      return;
    if (horizontal)
      SetViewX(FViewX + d * step);
    else
      SetViewY(FViewY + d * step);
  } else if (p.Action == 2) {
    double z;
    // Kind 0 adds percentage points. Otherwise the step is relative: at 200 percent, Step 10
    // changes the zoom by 20. The minimum of one point keeps low zooms from getting stuck where
    // the step rounds to 0.
    if (p.StepKind == 0)
      z = FZoomX + d * p.Step;
    else
      z = FZoomX + d * std::max(ViewNearest(p.Step * FZoomX / 100), 1);
    if (z > FZoomX && OnZoomIn) OnZoomIn(this, z);
    if (z < FZoomX && OnZoomOut) OnZoomOut(this, z);
    if (p.ZoomAtMouse)
      ZoomAt(x, y, false, z);
    else
      SetZoom(z);
  }
}

// ---------------------------------------------------------------- messages

void TImageryView::WndProc(TMessage& M) {
  switch (M.Msg) {
    case IEM_UPDATE:
      Update();
      return;
    case IEM_DSHOWNEWFRAME: {
      // LParam is the posting graph; a message that outlived it is dropped.
      auto* ds = reinterpret_cast<TIEDirectShow*>(M.LParam);
      if (!TIEDirectShow::IsAlive(ds)) return;
      ds->AcceptNextFrame = false;  // frames shown meanwhile post nothing
      if (ds->IsConnected() && OnDShowNewFrame) OnDShowNewFrame(this);
      if (TIEDirectShow::IsAlive(ds)) ds->AcceptNextFrame = true;  // the handler may have freed it
      return;
    }
    case IEM_DSHOWEVENT: {
      auto* ds = reinterpret_cast<TIEDirectShow*>(M.LParam);
      if (TIEDirectShow::IsAlive(ds) && ds->IsConnected() && OnDShowEvent) OnDShowEvent(this);
      return;
    }
    case IEM_PROGRESS:
      if (FOnProgress) FOnProgress(this, static_cast<int>(LOWORD(M.WParam)));
      return;
    case IEM_FINISHWORK:
      if (FOnFinishWork) FOnFinishWork(this);
      return;
    case WM_SIZE:
      TIEView::WndProc(M);
      if (!FLayoutInProgress) Relayout();
      return;
    case WM_ERASEBKGND:
      // The base class is not called, so the background is not filled before each paint, which
      // would make the image flicker.
      M.Result = 0;
      return;
    case WM_HSCROLL:
    case WM_VSCROLL:
      TIEView::WndProc(M);
      ScrollMessage(M.Msg == WM_VSCROLL, M.WParam);
      M.Result = 0;
      return;
    case WM_MOUSEWHEEL: {
      TIEView::WndProc(M);
      // The wheel message gives screen coordinates, which are negative on a monitor left of or
      // above the main one, so they are read as signed. They are turned into client coordinates
      // for ZoomAt.
      POINT p{static_cast<short>(LOWORD(M.LParam)), static_cast<short>(HIWORD(M.LParam))};
      ::ScreenToClient(FHandle, &p);
      const bool ctrl = (LOWORD(M.WParam) & MK_CONTROL) != 0;
      DoMouseWheelAction(static_cast<short>(HIWORD(M.WParam)), p.x, p.y, ctrl);
      M.Result = 0;
      return;
    }
    case WM_LBUTTONDBLCLK:
      TIEView::WndProc(M);
      // A double click closes a polygon being drawn point by point; a lasso is excluded. The Shift
      // state is passed on to EndPolygon.
      if (FPolyOpen && !FLasso) EndPolygon((LOWORD(M.WParam) & MK_SHIFT) != 0);
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      TIEView::WndProc(M);
      Invalidate();
      return;
    case CM_WANTSPECIALKEY: {
      TIEView::WndProc(M);
      bool handled = false;
      if (OnSpecialKey) {
        TShiftState shift;
        // GetKeyState returns a negative value while a key is held down.
        if (GetKeyState(VK_SHIFT) < 0) shift.Include(ssShift);
        if (GetKeyState(VK_CONTROL) < 0) shift.Include(ssCtrl);
        if (GetKeyState(VK_MENU) < 0) shift.Include(ssAlt);
        OnSpecialKey(this, static_cast<int>(M.WParam), shift, handled);
      }
      // A result of 1 tells the class library that the control wants the key, so it is not used
      // for dialog navigation.
      if (handled) M.Result = 1;
      return;
    }
    case 0x0311:  // the palette changed
      Invalidate();
      return;
    default:
      break;
  }
  TIEView::WndProc(M);
}

void TImageryView::Notification(TComponent* AComponent, TOperation Operation) {
  TIEView::Notification(AComponent, Operation);
  // The navigator is being destroyed, and DoViewChange and Layout would otherwise keep calling it
  // through this pointer.
  if (Operation == opRemove && AComponent == FNavigator) FNavigator = nullptr;
}
