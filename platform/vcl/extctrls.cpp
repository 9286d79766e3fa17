// Extended controls: panel, paint box, timer.
#include "platform/vcl/extctrls.h"

#include <algorithm>
#include <memory>

#include "platform/rtl/typinfo.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/ctlcolor.h"

// Visual and timing controls for forms: a bevelled panel that can hold children, light graphic
// controls that draw on their canvas, and a timer driven by a hidden window. Property setters
// store the value and then trigger what depends on it: a repaint, a realignment of children, or a
// restart of the system timer. Painting reads the stored fields afresh each time. Where a control
// owns a picture, pen or brush, that object's change notice leads back to a repaint, and the link
// is cut in the destructor.
ORV_CLASS_IMPL(TCustomPanel, TCustomControl)
ORV_CLASS_IMPL(TPanel, TCustomPanel)
ORV_CLASS_IMPL(TPaintBox, TGraphicControl)
ORV_CLASS_IMPL(TTimer, TComponent)

// ---- TCustomPanel ----
TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 185;
  FHeight = 41;
  ControlStyle() += csAcceptsControls;
  SetColor(clBtnFace);
}

// Bevel and border values feed the inset in AlignControls, so these setters realign the children
// as well as repaint. Alignment and ShowCaption affect only the drawing.
void TCustomPanel::SetBevelInner(TBevelCut Value) { FBevelInner = Value; Realign(); Invalidate(); }
void TCustomPanel::SetBevelOuter(TBevelCut Value) { FBevelOuter = Value; Realign(); Invalidate(); }
void TCustomPanel::SetBevelWidth(int Value) { FBevelWidth = Value; Realign(); Invalidate(); }
void TCustomPanel::SetBorderWidth(int Value) { FBorderWidth = Value; Realign(); Invalidate(); }
void TCustomPanel::SetAlignment(TAlignment Value) { FAlignment = Value; Invalidate(); }
void TCustomPanel::SetShowCaption(bool Value) { FShowCaption = Value; Invalidate(); }

void TCustomPanel::AlignControls(TControl* AControl, RECT& Rect) {
  // Must equal the total that Paint strips from its rectangle, or children would cover the bevels.
  // With bsSingle, BorderWidth 4 and two bevels of width 2 it is 1 + 4 + 2 + 2 = 9. A bvSpace
  // bevel counts too.
  int inset = (FBorderStyle != bsNone ? 1 : 0) + FBorderWidth + (FBevelOuter != bvNone ? FBevelWidth : 0) + (FBevelInner != bvNone ? FBevelWidth : 0);
  InflateRect(&Rect, -inset, -inset);
  TCustomControl::AlignControls(AControl, Rect);
}

void TCustomPanel::Paint() {
  HDC dc = Canvas()->Handle();
  RECT r = ClientRect();
  // The parent chooses the background and the caption's colour.
  ParentCtlColor(Handle(), WM_CTLCOLORSTATIC, dc, &r);
  // Keeps the text colour as it stands after the parent's answer; it is set again just before the
  // caption is drawn.
  const COLORREF text = GetTextColor(dc);
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvNone) return;
    for (int i = 0; i < FBevelWidth; ++i) {
      // Each pass draws a ring one pixel wide and moves inwards. bvSpace draws nothing but still
      // takes its width, which keeps the result in step with AlignControls.
      if (cut != bvSpace) DrawEdge(dc, &r, cut == bvLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
      InflateRect(&r, -1, -1);
    }
  };
  if (FBorderStyle != bsNone) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  bevel(FBevelOuter);
  InflateRect(&r, -FBorderWidth, -FBorderWidth);
  bevel(FBevelInner);
  if (!FShowCaption || Caption().empty()) return;
  // Left alignment adds no flag, because DT_LEFT is zero. By now r has shrunk to the area inside
  // the bevels, so the caption is placed within that.
  UINT flags = DT_SINGLELINE | DT_VCENTER | (FAlignment == taCenter ? UINT(DT_CENTER) : FAlignment == taRightJustify ? UINT(DT_RIGHT) : 0u);
  HGDIOBJ old = SelectObject(dc, Font()->Handle());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text);
  DrawText(dc, Caption().c_str(), -1, &r, flags);
  // Puts the previous font back, so the canvas's DC is not left holding the panel's font.
  SelectObject(dc, old);
}

void TPanel::Publish(TPublisher<TPanel>& P) {
  // The defaults repeat the field initialisers in the class; change both together.
  P.Prop("BevelInner", &TPanel::BevelInner, &TPanel::SetBevelInner).Default(bvNone);
  P.Prop("BevelOuter", &TPanel::BevelOuter, &TPanel::SetBevelOuter).Default(bvRaised);
  P.Prop("BevelWidth", &TPanel::BevelWidth, &TPanel::SetBevelWidth).Default(1);
  P.Prop("BorderWidth", &TPanel::BorderWidth, &TPanel::SetBorderWidth);
  P.Prop("Alignment", &TPanel::Alignment, &TPanel::SetAlignment).Default(taCenter);
  P.Prop("BorderStyle", &TPanel::BorderStyle, &TPanel::SetBorderStyle).Default(bsNone);
  P.Prop("ShowCaption", &TPanel::ShowCaption, &TPanel::SetShowCaption).Default(true);
}

// ---- TPaintBox ----
TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) {
  FWidth = 105;
  FHeight = 105;
}

void TPaintBox::Paint() {
  // Font and brush colour are set before every OnPaint, so a handler starts from the control's own
  // values whatever it did to them last time.
  Canvas()->Font()->Assign(Font());
  Canvas()->Brush()->SetColor(Color());
  if (OnPaint) OnPaint(this);
}

// ---- TTimer ----
LRESULT TTimer::WndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_TIMER) {
    // The window's user data holds the owning TTimer. It is null during CreateWindowEx and again
    // once the destructor has cleared it, hence the check.
    auto* t = reinterpret_cast<TTimer*>(GetWindowLongPtr(w, GWLP_USERDATA));
    if (t && t->OnTimer) t->OnTimer(t);
    return 0;
  }
  if (m == WM_NCDESTROY) {
    // If the window is destroyed before the timer object, the handle is dropped, so UpdateTimer
    // and the destructor leave it alone.
    if (auto* t = reinterpret_cast<TTimer*>(GetWindowLongPtr(w, GWLP_USERDATA))) t->FWindow = nullptr;
  }
  return DefWindowProc(w, m, wp, lp);
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &TTimer::WndProc;
  wc.lpszClassName = "TTimerWindow";
  WNDCLASSA existing;
  // The first timer registers the window class; later ones find it already there.
  if (!GetClassInfo(nullptr, wc.lpszClassName, &existing)) RegisterClass(&wc);
  // Without WS_VISIBLE and with no size, the window never shows; it exists to receive WM_TIMER. No
  // timer is started here, since OnTimer is still empty.
  FWindow = CreateWindowEx(0, "TTimerWindow", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  SetWindowLongPtr(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TTimer::~TTimer() {
  if (FWindow && IsWindow(FWindow)) {
    KillTimer(FWindow, 1);
    // Cleared before DestroyWindow, so the WM_NCDESTROY sent during it finds no object to write
    // to.
    SetWindowLongPtr(FWindow, GWLP_USERDATA, 0);
    DestroyWindow(FWindow);
  }
}

void TTimer::Publish(TPublisher<TTimer>& P) {
  P.Prop("Enabled", &TTimer::Enabled, &TTimer::SetEnabled).Default(true);
  P.Prop("Interval", &TTimer::Interval, &TTimer::SetInterval).Default(1000);
  P.Prop("OnTimer", &TTimer::OnTimer, &TTimer::SetOnTimer).Type("TNotifyEvent");
}

// Brings the system timer in line with the fields. It always stops the old timer first, so any
// change starts a full new period: going from 1000 to 250 fires 250 ms from now. With Enabled off,
// Interval 0 or no handler, nothing runs.
void TTimer::UpdateTimer() {
  if (!FWindow || !IsWindow(FWindow)) return;
  KillTimer(FWindow, 1);
  if (FEnabled && FInterval > 0 && OnTimer) SetTimer(FWindow, 1, FInterval, nullptr);
}

void TTimer::SetEnabled(bool Value) { FEnabled = Value; UpdateTimer(); }
void TTimer::SetInterval(UINT Value) { FInterval = Value; UpdateTimer(); }
// Assign handlers through this setter; writing the public OnTimer field directly does not reach
// UpdateTimer.
void TTimer::SetOnTimer(TNotifyEvent Value) { OnTimer = std::move(Value); UpdateTimer(); }

ORV_CLASS_IMPL(TSplitter, TGraphicControl)
ORV_CLASS_IMPL(TBevel, TGraphicControl)

// ---- TSplitter ----
TSplitter::TSplitter(TComponent* AOwner) : TGraphicControl(AOwner) {
  FWidth = 3;
  FHeight = 100;
  SetAlign(alLeft);
  SetCursor(crHSplit);
}

TControl* TSplitter::FindControl() const {
  // Without an aligned side there is no neighbour to resize.
  if (!Parent() || Align() == alNone || Align() == alClient) return nullptr;
  // The aligned control whose edge touches the splitter's opposite edge.
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    TControl* c = Parent()->Controls(i);
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    RECT b = c->BoundsRect();
    switch (Align()) {
      // The edges must be equal to the pixel: a left-aligned control spanning 0 to 100 matches a
      // splitter whose Left is 100. The first match in the parent's order wins.
      case alLeft: if (b.right == Left()) return c; break;
      case alRight: if (b.left == Left() + Width()) return c; break;
      case alTop: if (b.bottom == Top()) return c; break;
      case alBottom: if (b.top == Top() + Height()) return c; break;
      default: break;
    }
  }
  return nullptr;
}

void TSplitter::Paint() {
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(ClientRect());
}

void TSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  FTarget = FindControl();
  if (!FTarget) return;
  FDragging = true;
  // Kept in screen coordinates because the splitter itself may move during the drag, which would
  // shift client coordinates under a still mouse.
  FDownAt = ClientToScreen(POINT{X, Y});
  bool horz = Align() == alLeft || Align() == alRight;
  // MouseMove works from this starting size and the total distance, so rounding or clamping on one
  // move does not carry into the next.
  FStartSize = horz ? FTarget->Width() : FTarget->Height();
}

void TSplitter::MouseMove(TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!FDragging || !FTarget) return;
  POINT p = ClientToScreen(POINT{X, Y});
  int d = (Align() == alLeft || Align() == alRight) ? p.x - FDownAt.x : p.y - FDownAt.y;
  // On the right and bottom the neighbour lies beyond the splitter and grows as the mouse moves
  // back. With alRight, a start size of 200 and a move from x 500 to 470, d turns from -30 into 30
  // and the size becomes 230.
  if (Align() == alRight || Align() == alBottom) d = -d;
  int size = std::max(FMinSize, FStartSize + d);
  // Leave at least MinSize for the client-aligned rest.
  int room = (Align() == alLeft || Align() == alRight) ? Parent()->ClientWidth() : Parent()->ClientHeight();
  // In a parent 400 wide with MinSize 30 the limit is 370. The inner max covers small parents: at
  // 50 wide the limit would be 20, so 30 is used.
  size = std::min(size, std::max(FMinSize, room - FMinSize));
  if (Align() == alLeft || Align() == alRight) FTarget->SetWidth(size);
  else FTarget->SetHeight(size);
}

void TSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The flag is read and cleared before the inherited handler and OnMoved run, so they see the
  // drag as finished. OnMoved fires only if a drag had begun, even when the size ended unchanged.
  bool was = FDragging;
  FDragging = false;
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (was && OnMoved) OnMoved(this);
}

// ---- TBevel ----
TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) {
  FWidth = 50;
  FHeight = 50;
}

void TBevel::Paint() {
  HDC dc = Canvas()->Handle();
  RECT r = ClientRect();
  // Style matters only for bsBox; the frame and the lines are etched either way, and bsSpacer just
  // occupies space.
  UINT edge = FStyle == bsLowered ? EDGE_SUNKEN : EDGE_RAISED;
  switch (FShape) {
    case bsBox: DrawEdge(dc, &r, edge, BF_RECT); break;
    case bsFrame: DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT); break;
    case bsTopLine: DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP); break;
    case bsBottomLine: DrawEdge(dc, &r, EDGE_ETCHED, BF_BOTTOM); break;
    case bsLeftLine: DrawEdge(dc, &r, EDGE_ETCHED, BF_LEFT); break;
    case bsRightLine: DrawEdge(dc, &r, EDGE_ETCHED, BF_RIGHT); break;
    case bsSpacer: break;
  }
}

ORV_CLASS_IMPL(TImage, TGraphicControl)
ORV_CLASS_IMPL(TShape, TGraphicControl)

// ---- TImage ----
TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), FPicture(std::make_unique<TPicture>()) {
  FWidth = 105;
  FHeight = 105;
  FPicture->OnChange = [this](TObject*) {
    // While Transparent is off, a changed picture keeps its graphic's own setting.
    if (FTransparent) ApplyTransparent();
    Invalidate();
  };
}

void TImage::SetTransparent(bool Value) {
  FTransparent = Value;
  // Called for false as well, so switching off reaches the graphic too.
  ApplyTransparent();
  Invalidate();
}

// Only when it differs, so that the graphic's change notice coming back ends here.
void TImage::ApplyTransparent() {
  TGraphic* g = FPicture->Graphic();
  if (g && g->Transparent() != FTransparent) g->SetTransparent(FTransparent);
}

// The handler captures this, so it is removed before the members are destroyed.
TImage::~TImage() { FPicture->OnChange = nullptr; }

RECT TImage::DestRect() {
  int pw = FPicture->Width(), ph = FPicture->Height();
  int cw = Width(), ch = Height();
  int w = pw, h = ph;
  // Stretch scales both up and down. Proportional alone only shrinks a picture that does not fit;
  // smaller ones keep their size.
  if (FStretch || (FProportional && (pw > cw || ph > ch))) {
    if (FProportional && pw > 0 && ph > 0) {
      // Fit inside keeping the aspect ratio.
      if (static_cast<int64_t>(cw) * ph > static_cast<int64_t>(ch) * pw) {
        // The control is relatively wider than the picture, so height is the limit. A 100 by 200
        // picture in a 300 by 100 control becomes 50 by 100. The 64-bit products avoid overflow
        // with large sizes.
        h = ch;
        w = static_cast<int>(static_cast<int64_t>(ch) * pw / ph);
      } else {
        // Width is the limit: a 400 by 300 picture in a 200 by 200 control becomes 200 by 150, and
        // Center then puts it at y 25.
        w = cw;
        h = static_cast<int>(static_cast<int64_t>(cw) * ph / pw);
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  int x = 0, y = 0;
  if (FCenter) {
    // Negative when an unscaled picture is larger than the control, so its middle part shows.
    x = (cw - w) / 2;
    y = (ch - h) / 2;
  }
  return RECT{x, y, x + w, y + h};
}

void TImage::Paint() {
  if (!FPicture->Graphic() || FPicture->Graphic()->Empty()) return;
  Canvas()->StretchDraw(DestRect(), FPicture->Graphic());
}

// ---- TShape ----
TShape::TShape(TComponent* AOwner) : TGraphicControl(AOwner), FPen(std::make_unique<TPen>()), FBrush(std::make_unique<TBrush>()) {
  FWidth = 65;
  FHeight = 65;
  // Editing the pen or brush in place repaints the shape without going through a setter here.
  FPen->OnChange = [this](TObject*) { Invalidate(); };
  FBrush->OnChange = [this](TObject*) { Invalidate(); };
}

TShape::~TShape() {
  FPen->OnChange = nullptr;
  FBrush->OnChange = nullptr;
}

void TShape::Paint() {
  TCanvas* c = Canvas();
  c->Pen()->Assign(FPen.get());
  c->Brush()->Assign(FBrush.get());
  int pw = std::max(1, FPen->Width());
  // The outline straddles its path, so the box is inset by half the pen width to keep thick lines
  // inside. With Width 65 and a pen of 3, x is 1 and w is 63. A pen width of 0 counts as 1.
  int x = pw / 2, y = pw / 2, w = Width() - pw + 1, h = Height() - pw + 1;
  if (FShape == stSquare || FShape == stRoundSquare || FShape == stCircle) {
    // Equal-sided shapes use the shorter side and are centred along the longer: with w 65 and h
    // 45, the side is 45 and x moves by 10.
    int s = std::min(w, h);
    x += (w - s) / 2;
    y += (h - s) / 2;
    w = h = s;
  }
  switch (FShape) {
    case stRectangle: case stSquare: c->Rectangle(x, y, x + w, y + h); break;
    case stRoundRect: case stRoundSquare: c->RoundRect(x, y, x + w, y + h, std::min(w, h) / 4, std::min(w, h) / 4); break;
    case stEllipse: case stCircle: c->Ellipse(x, y, x + w, y + h); break;
  }
}

// ---- Published properties ----

void TPaintBox::Publish(TPublisher<TPaintBox>& P) {
  P.Event("OnPaint", &TPaintBox::OnPaint).Type("TNotifyEvent");
}

void TSplitter::Publish(TPublisher<TSplitter>& P) {
  // Align and Cursor are inherited; their defaults are restated to match what the constructor
  // sets.
  P.Redeclare("Align").Default(alLeft);
  P.Redeclare("Cursor").Default(crHSplit);
  P.Prop("MinSize", &TSplitter::MinSize, &TSplitter::SetMinSize).Type("NaturalNumber").Default(30);
  P.Event("OnMoved", &TSplitter::OnMoved).Type("TNotifyEvent");
}

void TBevel::Publish(TPublisher<TBevel>& P) {
  P.Prop("Shape", &TBevel::Shape, &TBevel::SetShape).Default(bsBox);
  P.Prop("Style", &TBevel::Style, &TBevel::SetStyle).Default(bsLowered);
}

void TImage::Publish(TPublisher<TImage>& P) {
  P.Prop("Center", &TImage::Center, &TImage::SetCenter).Default(false);
  // Assigns into the image's own TPicture instead of replacing the pointer, so the object carrying
  // the OnChange handler stays the same.
  P.Prop("Picture", &TImage::Picture, +[](TImage& I, TPicture* V) { I.Picture()->Assign(V); });
  P.Prop("Proportional", &TImage::Proportional, &TImage::SetProportional).Default(false);
  P.Prop("Stretch", &TImage::Stretch, &TImage::SetStretch).Default(false);
  P.Prop("Transparent", &TImage::Transparent, &TImage::SetTransparent).Default(false);
}

void TShape::Publish(TPublisher<TShape>& P) {
  // As with TImage's Picture, the owned brush and pen stay in place and receive the new value.
  P.Prop("Brush", &TShape::Brush, +[](TShape& S, TBrush* V) { S.Brush()->Assign(V); });
  P.Prop("Pen", &TShape::Pen, +[](TShape& S, TPen* V) { S.Pen()->Assign(V); });
  P.Prop("Shape", &TShape::Shape, &TShape::SetShape).Default(stRectangle);
}
