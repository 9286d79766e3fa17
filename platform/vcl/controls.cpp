// Controls: message routing, geometry and alignment, painting of windowed and graphic controls,
// mouse and keyboard handling, focus and tab order, in-program drag and drop.
#include "platform/vcl/controls.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/rtl/strutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/ctlcolor.h"
#include "platform/vcl/dock.h"
#include "platform/vcl/dragimg.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/menus.h"
#include "platform/win/gdi_surface.h"

// Turns window messages into virtual calls and events for a tree of controls, and keeps stored
// bounds in step with parents and windows. A message enters at VclWindowProc, which finds the
// control by a window property and calls its WindowProc hook; TWinControl::WndProc then handles
// it, passes mouse input to graphic children, or falls back to TControl::WndProc and
// DefaultHandler. SetBounds asks the parent to realign, and the parent calls SetBounds on its
// children in turn. Windows are made on demand, the parent's before the child's. Drag and hover
// state lives in file-level variables, so destructors must clear it.
ORV_CLASS_IMPL(TControlCanvas, TCanvas)
ORV_CLASS_IMPL(TSizeConstraints, TPersistent)
ORV_CLASS_IMPL(TControl, TComponent)
ORV_CLASS_IMPL(TWinControl, TControl)
ORV_CLASS_IMPL(TCustomControl, TWinControl)
ORV_CLASS_IMPL(TGraphicControl, TControl)

namespace {

// Name of the window property that holds the TWinControl pointer of a window. The pointer does not
// own the control; it is set while the window is being made and removed again at WM_NCDESTROY.
const char* const kControlProp = "OrvControl";
// Set by BeginDrag as soon as a drag is armed, which can be before the mouse has moved far enough
// to start it; gDragActive tells the two stages apart. It is a plain pointer, so the control's
// destructor resets it.
TControl* gDragControl = nullptr;
// Cursor position at BeginDrag in screen coordinates. The mouse-move code converts its point to
// the screen before comparing, so both sides use the same origin.
POINT gDragStart{0, 0};
// Distance in pixels before an armed drag becomes active. A negative value means the system's
// SM_CXDRAG, which is then used for both axes.
int gDragThreshold = -1;
bool gDragActive = false;
// The control that last received CM_MOUSEENTER, either a windowed control or a graphic child. It
// is kept so that the matching CM_MOUSELEAVE can be sent when the mouse goes elsewhere.
TControl* gMouseOver = nullptr;

// The walk starts at the control itself, so a form returns itself. The result is null when the
// chain ends without a form, and callers have to test for that.
TCustomForm* FormOf(const TControl* c) {
  while (c && !c->Is<TCustomForm>()) c = c->Parent();
  return const_cast<TCustomForm*>(static_cast<const TCustomForm*>(c));
}

// The drag image follows the cursor (shown from the first move of the drag on), but only over a
// control that displays drag images: those whose ControlStyle has csDisplayDragImage (forms
// set it). Over anything else only the drag cursor shows; the image comes back when
// the cursor returns over such a control.
void ShowDragImageOver(TDragImageList* Images, TControl* Over, POINT Screen) {
  // A null Over, meaning that no control of this program is under the cursor, counts as a place
  // where the image is hidden.
  bool show = Over && Over->ControlStyle().Contains(csDisplayDragImage);
  // The first move starts the image at the cursor position. If the cursor is not over a displaying
  // control at that moment, the image is hidden at once and later moves bring it back.
  if (!Images->Dragging()) {
    Images->BeginDrag(nullptr, Screen.x, Screen.y);
    if (!show) Images->HideDragImage();
    return;
  }
  // Hiding comes before the move and showing after it, so the image is not drawn at the new
  // position over a control that does not display it.
  if (!show) Images->HideDragImage();
  Images->DragMove(Screen.x, Screen.y);  // only moves the position while hidden
  if (show) Images->ShowDragImage();
}

}  // namespace

// The key flags of a mouse message have no bit for Alt, so that one is read from the keyboard
// state. For example, MK_SHIFT with MK_LBUTTON gives ssShift and ssLeft, plus ssAlt if Alt is
// down.
TShiftState KeysToShiftState(WORD Keys) {
  TShiftState s;
  if (Keys & MK_SHIFT) s += ssShift;
  if (Keys & MK_CONTROL) s += ssCtrl;
  if (Keys & MK_LBUTTON) s += ssLeft;
  if (Keys & MK_RBUTTON) s += ssRight;
  if (Keys & MK_MBUTTON) s += ssMiddle;
  if (GetKeyState(VK_MENU) < 0) s += ssAlt;
  return s;
}

// Alt comes from bit 29 of the key message, the context code, and so belongs to this very message.
// Shift and Ctrl are not in the message and are read from the keyboard state.
TShiftState KeyDataToShiftState(LPARAM KeyData) {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s += ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s += ssCtrl;
  if (KeyData & (1 << 29)) s += ssAlt;
  return s;
}

// Returns null for a dead handle and for a window without the property, such as one of another
// program. Callers use this to tell their own controls from other windows.
TWinControl* FindControl(HWND Handle) {
  if (!Handle || !IsWindow(Handle)) return nullptr;
  return static_cast<TWinControl*>(GetProp(Handle, kControlProp));
}

// Null while a drag is armed but has not yet passed its threshold. TControl::Dragging is already
// true in that stage, so the two answers can differ.
TControl* DragControl() { return gDragActive ? gDragControl : nullptr; }

// The key-down message whose handlers already ran in this dispatch: controls that handle keys
// themselves run DoKeyDown first and pass the rest on to TWinControl::WndProc, which must not
// run the handlers a second time. Each dispatch starts clear and puts back the outer value.
static thread_local const TMessage* gKeyDownDone = nullptr;

namespace {
// Saved is initialised before the constructor body clears the variable, so it holds the outer
// value. VclWindowProc and Perform each open such a scope, which lets a key-down sent from inside
// another key-down run its own handlers.
struct TKeyDownScope {
  const TMessage* Saved = gKeyDownDone;
  TKeyDownScope() { gKeyDownDone = nullptr; }
  ~TKeyDownScope() { gKeyDownDone = Saved; }
};
}  // namespace

// The control whose window CreateWnd is making on this thread: the window's first message
// (WM_GETMINMAXINFO comes before WM_NCCREATE) already finds its control.
thread_local TWinControl* gCreatingControl = nullptr;

// ---- The window procedure of every control window ----
LRESULT VclWindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* c = static_cast<TWinControl*>(GetProp(Wnd, kControlProp));
  // The test for an empty FHandle keeps another window, made while this control is still in
  // creation, from being bound to it: once the control has its handle, a further WM_GETMINMAXINFO
  // finds no match here.
  if (!c && Msg == WM_GETMINMAXINFO && gCreatingControl && !gCreatingControl->FHandle) {
    c = gCreatingControl;
    SetProp(Wnd, kControlProp, c);
    c->FHandle = Wnd;
  }
  // Binds windows whose first message was not WM_GETMINMAXINFO. The creation parameter is the
  // pointer that CreateWindowHandle passes as the last argument of CreateWindowEx.
  if (!c && Msg == WM_NCCREATE) {
    // The control rides in on the creation parameters; its handle is known from here on.
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(LParam);
    c = static_cast<TWinControl*>(cs->lpCreateParams);
    if (c) {
      SetProp(Wnd, kControlProp, c);
      c->FHandle = Wnd;
    }
  }
  // Messages that arrive before the window is bound, or after WM_NCDESTROY has unbound it, have no
  // control to go to and get the system's default handling.
  if (!c) return DefWindowProc(Wnd, Msg, WParam, LParam);
  TMessage m{Msg, WParam, LParam, 0};
  {
    // The key-down marker compares message addresses, so it must not outlive m; the inner block
    // ends the scope as soon as the handler returns.
    TKeyDownScope scope;
    if (c->WindowProc) c->WindowProc(m);
    else c->WndProc(m);
  }
  // This runs after the control has handled the message, so its handlers still see a valid
  // FHandle. The comparison guards a control that already has a different window by now, whose
  // handle must stay.
  if (Msg == WM_NCDESTROY) {
    // The window is gone (perhaps destroyed from outside): the control forgets it.
    RemoveProp(Wnd, kControlProp);
    if (c->FHandle == Wnd) c->FHandle = nullptr;
  }
  return m.Result;
}

// ---- TControlCanvas ----
TControlCanvas::~TControlCanvas() { FreeHandle(); }

// The device context belongs to the old control's window, so it is given back before the pointer
// changes. With a null control CreateHandle does nothing, which is how the owning controls'
// destructors switch the canvas off.
void TControlCanvas::SetControl(TControl* Value) {
  if (FControl == Value) return;
  FreeHandle();
  FControl = Value;
}

// The drawing objects are deselected while the device context is still valid, and ReleaseDC needs
// the window it was taken from, hence FWindowHandle. A device context lent by a paint is not in
// FDeviceContext and is not released here.
void TControlCanvas::FreeHandle() {
  if (!FDeviceContext) return;
  DeselectHandles();
  SetHandle(nullptr);
  ReleaseDC(FWindowHandle, FDeviceContext);
  FDeviceContext = nullptr;
  FWindowHandle = nullptr;
}

// Gives the canvas a device context for drawing outside a paint. A graphic control has no window,
// so it borrows its parent's and shifts the origin: for a control at (20, 10), drawing at (0, 0)
// lands on the parent's client point (20, 10).
void TControlCanvas::CreateHandle() {
  if (!FControl) return;
  HWND w = nullptr;
  POINT org{0, 0};
  RECT clip{0, 0, FControl->Width(), FControl->Height()};
  if (auto* wc = dynamic_cast<TWinControl*>(FControl)) {
    w = wc->Handle();
  } else if (FControl->Parent()) {
    w = FControl->Parent()->Handle();
    org = POINT{FControl->Left(), FControl->Top()};
  }
  // Without a window to draw on, as for a graphic control that has no parent, the canvas handle
  // stays empty.
  if (!w) return;
  // A paint lends the canvas its own DC and takes it back, which leaves the handle empty but
  // the DC taken here before still held: give that one back before taking another.
  if (FDeviceContext) ReleaseDC(FWindowHandle, FDeviceContext);
  FDeviceContext = GetDC(w);
  FWindowHandle = w;
  // The origin has to move first, because IntersectClipRect takes logical coordinates: the clip
  // (0, 0, width, height) then covers the control's own area and not the parent's top left corner.
  SetViewportOrgEx(FDeviceContext, org.x, org.y, nullptr);
  IntersectClipRect(FDeviceContext, clip.left, clip.top, clip.right, clip.bottom);
  SetHandle(FDeviceContext);
}

namespace {
// Takes a child out of its parent's lists (and the parent form's active and focused control)
// without realigning or repainting the parent, which keeps its layout. For destructors, which
// must not throw, when RemoveControl failed part way: the parent's realignment needed a window
// that could not be made, say.
void VclDropChild(std::vector<TControl*>& Controls, std::vector<TWinControl*>& Tabs, TControl*& MouseControl,
                  TCustomForm* Form, TControl* Child) {
  Controls.erase(std::remove(Controls.begin(), Controls.end(), Child), Controls.end());
  if (MouseControl == Child) MouseControl = nullptr;
  // When ~TControl calls this, the object is no longer a TWinControl, so the cast gives null and
  // the tab list and form are left alone. ~TWinControl makes its own call for windowed controls,
  // while the cast still works.
  if (auto* w = dynamic_cast<TWinControl*>(Child)) {
    Tabs.erase(std::remove(Tabs.begin(), Tabs.end(), w), Tabs.end());
    if (Form) Form->ControlRemoving(w);
  }
}
}  // namespace

// ---- TControl ----
TControl::TControl(TComponent* AOwner) : TComponent(AOwner), FFont(std::make_unique<TFont>()) {
  // Perform and VclWindowProc call this hook rather than WndProc, so code that replaces it sees
  // messages first. WndProc is looked up when a message arrives, so the lambda reaches the
  // override of the finished object.
  WindowProc = [this](TMessage& M) { WndProc(M); };
  // A change made directly to the font ends the link with the parent's font. ParentFontChanged
  // takes this handler off while it copies, or following the parent would clear the flag that asks
  // for it.
  FFont->OnChange = [this](TObject*) {
    FParentFont = false;
    FontChanged();
  };
}

TControl::~TControl() {
  // A dying drag source ends the drag image and drops the drag state without a call to DoEndDrag,
  // so OnEndDrag is not raised from the destructor.
  if (gDragControl == this) {
    if (TDragImageList* images = GetDragImages()) images->EndDrag();
    gDragControl = nullptr;
    gDragActive = false;
  }
  TDockAccess::ControlDestroying(this);
  if (gMouseOver == this) gMouseOver = nullptr;
  // A destructor must not throw: a parent that cannot realign now keeps its layout, and this
  // control still leaves its lists.
  if (FParent) {
    // RemoveControl clears FParent before it notifies and realigns. If it throws after that point
    // the control is already out of the lists, which is why the handler tests FParent again before
    // dropping the child by hand.
    try {
      FParent->RemoveControl(this);
    } catch (const std::exception&) {
      if (FParent) {
        VclDropChild(FParent->FControls, FParent->FTabList, FParent->FMouseControl, nullptr, this);
        FParent = nullptr;
      }
    }
  }
}

// Zero stands for no limit in all four values; CheckNewSize applies a limit when it is greater
// than zero.
void TSizeConstraints::Publish(TPublisher<TSizeConstraints>& P) {
  P.Prop("MaxHeight", &TSizeConstraints::MaxHeight).Type("TConstraintSize").Default(0);
  P.Prop("MaxWidth", &TSizeConstraints::MaxWidth).Type("TConstraintSize").Default(0);
  P.Prop("MinHeight", &TSizeConstraints::MinHeight).Type("TConstraintSize").Default(0);
  P.Prop("MinWidth", &TSizeConstraints::MinWidth).Type("TConstraintSize").Default(0);
}

// Copies the four limits without resizing anything; they take effect the next time the control's
// bounds are set. A source of another type is left to the base class.
void TSizeConstraints::Assign(TPersistent* Source) {
  auto* c = dynamic_cast<TSizeConstraints*>(Source);
  if (!c) return TPersistent::Assign(Source);
  MinWidth = c->MinWidth, MinHeight = c->MinHeight, MaxWidth = c->MaxWidth, MaxHeight = c->MaxHeight;
}

// The usual published control properties and events. Defaults are the values the constructor
// gives, so the filer leaves out exactly what a freshly made control already has.
void TControl::Publish(TPublisher<TControl>& P) {
  P.Prop("Left", &TControl::Left, &TControl::SetLeft);
  P.Prop("Top", &TControl::Top, &TControl::SetTop);
  P.Prop("Width", &TControl::Width, &TControl::SetWidth);
  P.Prop("Height", &TControl::Height, &TControl::SetHeight);
  P.Prop("Align", &TControl::Align, &TControl::SetAlign).Default(alNone);
  P.Prop("Anchors", &TControl::Anchors, &TControl::SetAnchors).Type(SetTypeInfo("TAnchors", TypeInfo<TAnchorKind>())).Default(TAnchors{akLeft, akTop});
  P.Prop("BiDiMode", &TControl::BiDiMode, &TControl::SetBiDiMode).Default(bdLeftToRight).Stored(&TControl::IsBiDiModeStored);
  P.Prop("Caption", &TControl::Caption, &TControl::SetCaption).Type("TCaption");
  P.Prop("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Stored(&TControl::IsColorStored);
  // A sub-object read and written through its own properties ("Constraints.MinWidth").
  P.Prop("Constraints", +[](TControl& C) { return &C.Constraints(); },
         +[](TControl& C, TSizeConstraints* V) { if (V) C.Constraints().Assign(V); });
  P.Prop("Cursor", &TControl::Cursor, &TControl::SetCursor).Type("TCursor").Default(crDefault);
  P.Prop("DragCursor", &TControl::DragCursor, &TControl::SetDragCursor).Type("TCursor").Default(crDrag);
  P.Prop("DragKind", &TControl::DragKind, &TControl::SetDragKind).Default(dkDrag);
  P.Prop("DragMode", &TControl::DragMode, &TControl::SetDragMode).Default(dmManual);
  P.Prop("Enabled", &TControl::Enabled, &TControl::SetEnabled).Default(true);
  P.Prop("Visible", &TControl::Visible, &TControl::SetVisible).Default(true);
  P.Prop("Font", &TControl::Font, &TControl::SetFont).Stored(&TControl::IsFontStored);
  P.Prop("HelpContext", &TControl::HelpContext, &TControl::SetHelpContext).Type("THelpContext").Default(0);
  P.Prop("ParentBiDiMode", &TControl::ParentBiDiMode, &TControl::SetParentBiDiMode).Default(true);
  P.Prop("ParentFont", &TControl::ParentFont, &TControl::SetParentFont).Default(true);
  P.Prop("ParentColor", &TControl::ParentColor, &TControl::SetParentColor).Default(false);
  P.Prop("Hint", &TControl::Hint, &TControl::SetHint);
  P.Prop("ShowHint", &TControl::ShowHint, &TControl::SetShowHint).Stored(&TControl::IsShowHintStored);
  P.Prop("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint).Default(true);
  P.Prop("PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu);
  P.Prop("Action", &TControl::Action, &TControl::SetAction);
  P.Event("OnClick", &TControl::OnClick).Type("TNotifyEvent");
  P.Event("OnConstrainedResize", &TControl::OnConstrainedResize).Type("TConstrainedResizeEvent");
  P.Event("OnContextPopup", &TControl::OnContextPopup).Type("TContextPopupEvent");
  P.Event("OnDblClick", &TControl::OnDblClick).Type("TNotifyEvent");
  P.Event("OnDragDrop", &TControl::OnDragDrop).Type("TDragDropEvent");
  P.Event("OnDragOver", &TControl::OnDragOver).Type("TDragOverEvent");
  P.Event("OnEndDock", &TControl::OnEndDock).Type("TEndDragEvent");
  P.Event("OnEndDrag", &TControl::OnEndDrag).Type("TEndDragEvent");
  P.Event("OnMouseDown", &TControl::OnMouseDown).Type("TMouseEvent");
  P.Event("OnMouseEnter", &TControl::OnMouseEnter).Type("TNotifyEvent");
  P.Event("OnMouseLeave", &TControl::OnMouseLeave).Type("TNotifyEvent");
  P.Event("OnMouseMove", &TControl::OnMouseMove).Type("TMouseMoveEvent");
  P.Event("OnMouseUp", &TControl::OnMouseUp).Type("TMouseEvent");
  P.Event("OnMouseWheel", &TControl::OnMouseWheel).Type("TMouseWheelEvent");
  P.Event("OnResize", &TControl::OnResize).Type("TNotifyEvent");
  P.Event("OnStartDock", &TControl::OnStartDock).Type("TStartDockEvent");
  P.Event("OnStartDrag", &TControl::OnStartDrag).Type("TStartDragEvent");
}

// Climbs while the flag is on and a parent exists, then uses the stored value of the control where
// it stops. A child that follows a panel whose own flag is off gets the panel's value.
TBiDiMode TControl::BiDiMode() const {
  return FParentBiDiMode && FParent ? static_cast<const TControl*>(FParent)->BiDiMode() : FBiDiMode;
}

TComponent* TControl::GetParentComponent() const { return FParent; }

// A component that is not a windowed control cannot hold children, so it is ignored. The same goes
// for null, which leaves the present parent in place.
void TControl::SetParentComponent(TComponent* Value) {
  if (auto* w = dynamic_cast<TWinControl*>(Value)) SetParent(w);
}

// Both checks come before any change, so a refused parent leaves the control where it was. A null
// parent passes them and detaches the control. The old parent has dropped the control and
// realigned before the new one takes it.
void TControl::SetParent(TWinControl* AParent) {
  if (FParent == AParent) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  // Nor one of its own children: the parent chain would close into a ring that every walk up
  // it (fonts, colours, visibility, coordinates) follows forever.
  for (TControl* p = AParent; p; p = p->Parent())
    if (p == this) throw EInvalidOperation("A control cannot have one of its children as its parent");
  if (FParent) FParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

TCustomForm* TControl::GetParentForm() const { return FormOf(this); }

// CheckNewSize runs first, so the comparison uses the size the control would really get: with
// MaxWidth 100, asking 150 for a control that is 100 wide changes nothing. The early return also
// ends the round trip when the parent's realignment sets bounds the control already has.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (!CheckNewSize(AWidth, AHeight)) return;
  bool sized = AWidth != FWidth || AHeight != FHeight;
  if (ALeft == FLeft && ATop == FTop && !sized) return;
  // The control may leave its old area, which its own Invalidate below no longer covers, so the
  // parent is repainted before the fields change.
  if (Visible() && FParent) FParent->Invalidate();
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  Invalidate();
  RequestAlign();
  if (sized) Resize();
}

// Adjusts both sizes in place and returns false when the resize is refused. Negative sizes become
// zero. The maximum is applied after the minimum and wins a conflict: with a minimum of 80 and a
// maximum of 50, a request for 60 goes to 80 and then to 50.
bool TControl::CheckNewSize(int& NewWidth, int& NewHeight) {
  NewWidth = std::max(0, NewWidth);
  NewHeight = std::max(0, NewHeight);
  // OnConstrainedResize may change the limits for this one resize.
  struct { int MinWidth, MinHeight, MaxWidth, MaxHeight; } c{FConstraints.MinWidth, FConstraints.MinHeight,
                                                             FConstraints.MaxWidth, FConstraints.MaxHeight};
  if (OnConstrainedResize) OnConstrainedResize(this, c.MinWidth, c.MinHeight, c.MaxWidth, c.MaxHeight);
  if (c.MinWidth > 0) NewWidth = std::max(NewWidth, c.MinWidth);
  if (c.MaxWidth > 0) NewWidth = std::min(NewWidth, c.MaxWidth);
  if (c.MinHeight > 0) NewHeight = std::max(NewHeight, c.MinHeight);
  if (c.MaxHeight > 0) NewHeight = std::min(NewHeight, c.MaxHeight);
  // The event works on copies, and its values are taken over only when it allows the resize. They
  // are not held against the limits a second time. While the control is loading the event is not
  // raised, so stored sizes go through.
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->OnCanResize && !(ComponentState().Contains(csLoading))) {
    bool resize = true;
    int nw = NewWidth, nh = NewHeight;
    w->OnCanResize(this, nw, nh, resize);
    if (!resize) return false;
    NewWidth = nw;
    NewHeight = nh;
  }
  return true;
}

RECT TControl::ClientRect() { return RECT{0, 0, FWidth, FHeight}; }

// The difference between the outer and the client size is what borders take up, and it is added to
// the request. With a width of 200 and a client width of 184, asking for 300 sets the width to
// 316.
void TControl::SetClientWidth(int Value) { SetWidth(Value + (FWidth - ClientWidth())); }
void TControl::SetClientHeight(int Value) { SetHeight(Value + (FHeight - ClientHeight())); }

// A windowed control asks its window, and Handle makes that window if there is none yet. A graphic
// control adds its position to the parent's origin: a parent at screen point (100, 50) and a child
// at (10, 5) give (110, 55).
POINT TControl::ClientOrigin() {
  if (auto* w = dynamic_cast<TWinControl*>(this)) {
    POINT p{0, 0};
    ::ClientToScreen(w->Handle(), &p);
    return p;
  }
  if (!FParent) return POINT{FLeft, FTop};
  POINT p = FParent->ClientOrigin();
  return POINT{p.x + FLeft, p.y + FTop};
}

POINT TControl::ClientToScreen(POINT P) {
  POINT o = ClientOrigin();
  return POINT{P.x + o.x, P.y + o.y};
}

POINT TControl::ScreenToClient(POINT P) {
  POINT o = ClientOrigin();
  return POINT{P.x - o.x, P.y - o.y};
}

void TControl::SetAlign(TAlign Value) {
  if (FAlign == Value) return;
  FAlign = Value;
  RequestAlign();
}

void TControl::RequestAlign() {
  if (FParent) FParent->Realign();
}

// True only when the whole chain up to the topmost control is visible and that one is a windowed
// control with a visible window. HandleAllocated is tested before Handle, so the question never
// makes a window.
bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->Parent()) {
    if (!c->Visible()) return false;
    if (!c->Parent()) {
      auto* w = dynamic_cast<const TWinControl*>(c);
      return w && w->HandleAllocated() && IsWindowVisible(const_cast<TWinControl*>(w)->Handle());
    }
  }
  return false;
}

// VisibleChanging runs with the old value and CM_VISIBLECHANGED with the new one. The parent is
// invalidated because a hidden graphic control's own Invalidate does nothing, and it realigns
// because hidden children take no room in the layout.
void TControl::SetVisible(bool Value) {
  if (FVisible == Value) return;
  VisibleChanging();
  FVisible = Value;
  Perform(CM_VISIBLECHANGED, Value, 0);
  if (FParent) FParent->Invalidate();
  RequestAlign();
}

void TControl::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  Perform(CM_ENABLEDCHANGED, 0, 0);
  Invalidate();
}

std::string TControl::GetText() const { return FText; }

void TControl::SetTextBuf(const std::string& Value) { FText = Value; }

// SetTextBuf just stores the text; CM_TEXTCHANGED makes the change visible. TControl answers it
// with a repaint, and TWinControl also passes the text on to its window.
void TControl::SetText(const std::string& Value) {
  if (GetText() == Value) return;
  SetTextBuf(Value);
  Perform(CM_TEXTCHANGED, 0, 0);
}

// A new colour ends the link with the parent's colour. An equal colour returns early and leaves
// FParentColor as it is.
void TControl::SetColor(TColor Value) {
  if (FColor == Value) return;
  FColor = Value;
  FParentColor = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentFont(bool Value) {
  FParentFont = Value;
  if (Value && FParent) ParentFontChanged();
}

void TControl::SetParentColor(bool Value) {
  FParentColor = Value;
  if (Value && FParent) ParentColorChanged();
}

void TControl::ParentFontChanged() {
  if (!FParentFont || !FParent) return;
  // The handler is taken off during the copy, since it would clear FParentFont. FontChanged then
  // reports the change once, and in a windowed control that message carries the font on to the
  // children that follow it.
  auto saved = FFont->OnChange;
  FFont->OnChange = nullptr;
  FFont->Assign(FParent->Font());
  FFont->OnChange = saved;
  FontChanged();
}

void TControl::ParentColorChanged() {
  if (!FParentColor || !FParent) return;
  // The field is written directly because SetColor would clear FParentColor. The flag is set once
  // more after the message, so a handler that cleared it does not end the link.
  FColor = FParent->Color();
  Perform(CM_COLORCHANGED, 0, 0);
  FParentColor = true;
}

void TControl::FontChanged() { Perform(CM_FONTCHANGED, 0, 0); }

void TControl::SetCursor(TCursor Value) {
  FCursor = Value;
  Perform(CM_CURSORCHANGED, 0, 0);
}

// FreeNotification makes sure that Notification hears when the menu is freed, even if another
// component owns it, and the pointer can then be cleared.
void TControl::SetPopupMenu(TPopupMenu* Value) {
  FPopupMenu = Value;
  if (Value) FreeNotification(Value);
}

// Windows knows capture by window only. A graphic control therefore has it when the parent's
// window holds the capture and the parent's FMouseControl names this control.
bool TControl::MouseCapture() const {
  HWND cap = GetCapture();
  if (!cap) return false;
  if (auto* w = dynamic_cast<const TWinControl*>(this)) return w->HandleAllocated() && w->FHandle == cap;
  return FParent && FParent->HandleAllocated() && FParent->FHandle == cap && FParent->FMouseControl == this;
}

void TControl::SetMouseCapture(bool Value) {
  if (MouseCapture() == Value) return;
  if (!Value) {
    ReleaseCapture();
    return;
  }
  if (auto* w = dynamic_cast<TWinControl*>(this)) {
    ::SetCapture(w->Handle());
  } else if (FParent) {
    // FMouseControl names the child before the parent's window takes the capture, so ChildMouse
    // can send the captured messages to it. On release the field may keep its value, as ChildMouse
    // reads it only while the window holds the capture.
    FParent->FMouseControl = this;
    ::SetCapture(FParent->Handle());
  }
}

// Delivers a message directly, without the window system, so it works for graphic controls and for
// controls without a window. The call returns after the handlers have run.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  TKeyDownScope scope;
  if (WindowProc) WindowProc(m);
  else WndProc(m);
  return m.Result;
}

void TControl::Changed() { Perform(CM_CHANGED, 0, reinterpret_cast<LPARAM>(this)); }

// A left press sets csClicked, and the release turns it into Click. For a press the order is
// DblClick, then MouseDown; for a release it is Click, then MouseUp. A release that ends a drag
// calls EndDrag and does not count as a click.
void TControl::MouseMessage(TMessage& M, TMouseButton Button, bool Down, bool Double) {
  TShiftState s = KeysToShiftState(static_cast<WORD>(M.WParam));
  int x = GET_X_LPARAM(M.LParam), y = GET_Y_LPARAM(M.LParam);
  if (Double) s += ssDouble;
  if (Down) {
    if (Button == mbLeft) {
      FControlState += csLButtonDown; FControlState += csClicked;
      // Automatic mode only arms the drag here. It becomes active once a mouse move passes the
      // threshold, and the release then reaches EndDrag.
      if (FDragMode == dmAutomatic) BeginDrag(false);
    }
    if (Double && Button == mbLeft && FControlStyle.Contains(csDoubleClicks)) DblClick();
    MouseDown(Button, s, x, y);
    return;
  }
  // The flag is read before it is cleared, so a release without an earlier left press here gives
  // no click. Both flags are gone before Click runs a handler, which may run a message loop of its
  // own.
  bool click = Button == mbLeft && FControlState.Contains(csClicked);
  FControlState -= csLButtonDown; FControlState -= csClicked;
  if (gDragControl == this) {
    EndDrag(true);
    click = false;
  }
  if (click && FControlStyle.Contains(csClickEvents)) {
    RECT r = ClientRect();
    // A control that captures the mouse also hears releases outside its area, and those must not
    // click. PtInRect leaves out the right and bottom edges: in a control 75 wide, x = 74 clicks
    // and x = 75 does not.
    if (PtInRect(&r, POINT{x, y})) Click();
  }
  MouseUp(Button, s, x, y);
}

// Cases that return are finished with the message; the rest goes to DefaultHandler. Coordinates in
// mouse messages are relative to this control, because ChildMouse shifts them for graphic
// children.
void TControl::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_LBUTTONDOWN: MouseMessage(M, mbLeft, true, false); return;
    case WM_LBUTTONDBLCLK: MouseMessage(M, mbLeft, true, true); return;
    case WM_RBUTTONDOWN: MouseMessage(M, mbRight, true, false); return;
    case WM_RBUTTONDBLCLK: MouseMessage(M, mbRight, true, true); return;
    case WM_MBUTTONDOWN: MouseMessage(M, mbMiddle, true, false); return;
    case WM_LBUTTONUP: MouseMessage(M, mbLeft, false, false); return;
    case WM_RBUTTONUP: {
      MouseMessage(M, mbRight, false, false);
      // The popup menu of the control (or of a parent) opens on the right button.
      POINT p{GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)};
      // A handler that sets this flag suppresses the parents' menus as well. Otherwise the search
      // goes from this control upwards and the first menu found wins, still opened at the clicked
      // point and with this control as its source.
      bool handled = false;
      if (OnContextPopup) OnContextPopup(this, p, handled);
      if (!handled)
        for (TControl* c = this; c; c = c->Parent())
          if (c->PopupMenu()) {
            POINT s = ClientToScreen(p);
            PopupMenuAt(c->PopupMenu(), this, s.x, s.y);
            break;
          }
      return;
    }
    case WM_MBUTTONUP: MouseMessage(M, mbMiddle, false, false); return;
    case WM_MOUSEMOVE: {
      int x = GET_X_LPARAM(M.LParam), y = GET_Y_LPARAM(M.LParam);
      // Turns an armed drag into an active one. With a threshold of 4 and a start at (100, 100), a
      // move to (103, 102) does nothing, and a move to (104, 100) starts the drag, since one axis
      // is enough.
      if (gDragControl == this && !gDragActive) {
        POINT s = ClientToScreen(POINT{x, y});
        int t = gDragThreshold < 0 ? GetSystemMetrics(SM_CXDRAG) : gDragThreshold;
        if (std::abs(s.x - gDragStart.x) >= t || std::abs(s.y - gDragStart.y) >= t) gDragActive = true;
      }
      // A drag that the docking code takes over skips the drop-target search below, but the
      // control still gets its MouseMove.
      if (gDragActive && gDragControl == this && TDockAccess::DockDragMove(this, ClientToScreen(POINT{x, y}))) {
        MouseMove(KeysToShiftState(static_cast<WORD>(M.WParam)), x, y);
        return;
      }
      if (gDragActive && gDragControl == this) {
        POINT s = ClientToScreen(POINT{x, y});
        // The source holds the capture, so it gets the moves wherever the cursor is and has to
        // look for the target itself: first the window under the cursor, then that window's child
        // at the point, and the window's own control if there is none.
        HWND under = WindowFromPoint(s);
        TWinControl* target = FindControl(under);
        TControl* dst = nullptr;
        if (target) {
          TControl* t = target->ControlAtPos(target->ScreenToClient(s), false, true);
          dst = t ? t : target;
        }
        if (TDragImageList* images = GetDragImages()) ShowDragImageOver(images, dst, s);
        // Over a window that is not a control here there is nobody to ask, and the cursor shape is
        // left as it was.
        if (dst) {
          POINT dc = dst->ScreenToClient(s);
          bool accept = false;
          dst->DragOver(this, dc.x, dc.y, dsDragMove, accept);
          ::SetCursor(CursorHandle(accept ? FDragCursor : TCursor(crNoDrop)));
        }
      }
      MouseMove(KeysToShiftState(static_cast<WORD>(M.WParam)), x, y);
      return;
    }
    case CM_MOUSEENTER:
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case CM_MOUSELEAVE:
      if (OnMouseLeave) OnMouseLeave(this);
      return;
    // A plain control only needs repainting for these four. TWinControl handles the colour, font
    // and text messages itself, since it must also update its children or its window.
    case CM_FONTCHANGED:
    case CM_COLORCHANGED:
    case CM_TEXTCHANGED:
    case CM_ENABLEDCHANGED:
      Invalidate();
      return;
    case CM_PARENTFONTCHANGED: ParentFontChanged(); return;
    case CM_PARENTCOLORCHANGED: ParentColorChanged(); return;
    case CM_HITTEST: M.Result = HTCLIENT; return;
    case CM_DOCKCLIENT:
    case CM_UNDOCKCLIENT:
    case CM_FLOAT: TDockAccess::Message(this, M); return;
  }
  DefaultHandler(M);
}

// Answers the text messages from FText. The buffer size in wParam includes the closing zero: for
// "Hello" and a size of 4, "Hel" is copied, the zero goes to index 3 and the result is 3. A zero
// size or a null buffer writes nothing.
void TControl::DefaultHandler(TMessage& M) {
  if (M.Msg == WM_GETTEXT && M.WParam > 0 && M.LParam) {
    std::string t = GetText();
    size_t n = std::min(t.size(), static_cast<size_t>(M.WParam - 1));
    std::copy(t.begin(), t.begin() + static_cast<ptrdiff_t>(n), reinterpret_cast<char*>(M.LParam));
    reinterpret_cast<char*>(M.LParam)[n] = 0;
    M.Result = static_cast<LRESULT>(n);
  } else if (M.Msg == WM_GETTEXTLENGTH) {
    M.Result = static_cast<LRESULT>(GetText().size());
  } else if (M.Msg == WM_SETTEXT) {
    // Stores the text directly and does not send CM_TEXTCHANGED. TWinControl answers that message
    // by setting the window text, which arrives here again, so sending it from here would start
    // another round.
    FText = M.LParam ? reinterpret_cast<const char*>(M.LParam) : "";
    M.Result = TRUE;
  }
}

// A graphic control is drawn by its parent, so its rectangle in the parent's window is marked for
// repainting. Without a parent window, or while hidden, there is nothing to mark.
void TControl::Invalidate() {
  if (!FParent || !FParent->HandleAllocated() || !FVisible) return;
  RECT r = BoundsRect();
  InvalidateRect(FParent->FHandle, &r, TRUE);
}

void TControl::Update() {
  if (FParent) FParent->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

// The order of FControls is the z-order, with the last child on top: PaintControls goes forwards
// through it and ControlAtPos backwards. The window order is changed to match. The tab order has
// its own list and stays the same.
void TControl::BringToFront() {
  if (!FParent) return;
  auto& v = FParent->FControls;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  v.push_back(this);
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated())
    SetWindowPos(w->FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Invalidate();
}

void TControl::SendToBack() {
  if (!FParent) return;
  auto& v = FParent->FControls;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  v.insert(v.begin(), this);
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated())
    SetWindowPos(w->FHandle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The whole parent is repainted, because the siblings that this control covered now have to show
  // above it.
  FParent->Invalidate();
}

// The drag state is set before the start handlers run, so Dragging is already true inside them.
// Immediate skips the threshold. The capture comes last and brings later moves and the release to
// this control even when the cursor is elsewhere.
void TControl::BeginDrag(bool Immediate, int Threshold) {
  gDragControl = this;
  GetCursorPos(&gDragStart);
  gDragThreshold = Threshold;
  gDragActive = Immediate;
  if (FDragKind == dkDock) {
    TDockAccess::BeginDockDrag(this);
  } else if (OnStartDrag) {
    TDragObject* object = nullptr;  // the drag is described by the control itself
    OnStartDrag(this, object);
  }
  SetMouseCapture(true);
}

void TControl::EndDrag(bool Drop) {
  if (gDragControl != this) return;
  // The state is copied and cleared before anything else runs. Releasing the capture and the
  // handlers below can cause further calls, and a second EndDrag then returns at the first test.
  bool active = gDragActive;
  gDragControl = nullptr;
  gDragActive = false;
  SetMouseCapture(false);
  if (TDragImageList* images = GetDragImages()) images->EndDrag();
  if (TDockAccess::EndDockDrag(this, Drop && active)) return;
  TObject* target = nullptr;
  POINT s;
  GetCursorPos(&s);
  POINT tp{0, 0};
  // A drop needs both the request and a drag that passed its threshold. The target is searched for
  // as during the moves and asked once more through DragOver; it becomes the target only if it
  // accepts.
  if (Drop && active) {
    TWinControl* w = FindControl(WindowFromPoint(s));
    if (w) {
      POINT c = w->ScreenToClient(s);
      TControl* t = w->ControlAtPos(c, false, true);
      TControl* dst = t ? t : w;
      tp = dst->ScreenToClient(s);
      bool accept = false;
      dst->DragOver(this, tp.x, tp.y, dsDragLeave, accept);
      if (accept) {
        dst->DragDrop(this, tp.x, tp.y);
        target = dst;
      }
    }
  }
  // This is reached for drags that the docking code did not take, also after a cancel or a
  // refusal. The target is null in those cases, which is how OnEndDrag can tell them from a
  // finished drop.
  DoEndDrag(target, tp.x, tp.y);
}

bool TControl::Dragging() const { return gDragControl == this; }

void TControl::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) {
  // With a handler the answer starts as true, so a handler that leaves Accept alone accepts the
  // drag. A control without a handler refuses everything.
  Accept = static_cast<bool>(OnDragOver);
  if (OnDragOver) OnDragOver(this, Source, X, Y, State, Accept);
}

void TControl::DragDrop(TObject* Source, int X, int Y) {
  if (OnDragDrop) OnDragDrop(this, Source, X, Y);
}

void TControl::DoEndDrag(TObject* Target, int X, int Y) {
  if (OnEndDrag) OnEndDrag(this, Target, X, Y);
}

// An assigned OnClick takes the place of the action: the action link is executed only when there
// is no handler.
void TControl::Click() {
  if (OnClick) OnClick(this);
  else if (FActionLink) FActionLink->Execute();
}

TAction* TControl::Action() const { return FActionLink ? FActionLink->Action() : nullptr; }

// The link is made when the first action is assigned and kept from then on, so a later null goes
// to the link, which has to let go of its action. Assigning null to a control that never had an
// action makes nothing.
void TControl::SetAction(TAction* Value) {
  if (!FActionLink) {
    if (!Value) return;
    FActionLink = std::make_unique<TActionLink>(this, [this](TAction* A) { ActionChange(A, FActionLink->CheckDefaults()); });
  }
  FActionLink->SetAction(Value);
}

// When CheckDefaults is true, a value is copied only where the control still has its initial one.
// A stored caption "Save" stays although the action says "Save file", and a control stored as
// disabled is not enabled.
void TControl::ActionChange(TAction* Sender, bool CheckDefaults) {
  const bool keep = CheckDefaults;  // loading: what was stored wins
  if (!keep || Caption().empty()) SetCaption(Sender->Caption());
  if (!keep || Enabled()) SetEnabled(Sender->Enabled());
  if (!keep || Visible()) SetVisible(Sender->Visible());
  if (!keep || Hint().empty()) SetHint(Sender->Hint());
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && FActionLink) FActionLink->Removed(AComponent);
  // A freed popup menu must not stay referenced (it would be shown, or streamed, later).
  if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
// The result tells the wheel code in TWinControl::WndProc whether to stop or to offer the turn to
// the parent.
bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, POINT MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  return handled;
}
void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// ---- TWinControl ----
TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner), FBrush(std::make_unique<TBrush>()) {
  FBrush->SetColor(Color());
}

TWinControl::~TWinControl() {
  TDockAccess::SiteDestroying(this);
  // Owned components go first, and an owned child takes itself out of FControls as it dies. The
  // loop below then meets children with other owners; each SetParent(nullptr) shortens the list,
  // which is what ends the loop.
  DestroyComponents();
  // Children that belong to other owners lose their parent now.
  while (!FControls.empty()) FControls.back()->SetParent(nullptr);
  // Leave the parent while still a windowed control, so the tab order and the form's focused
  // and active control forget this one (TControl's destructor no longer can). A destructor must
  // not throw: when the parent cannot realign now (its window cannot be made, say), it keeps its
  // layout, and this control is still taken out of its list.
  if (FParent) {
    try {
      FParent->RemoveControl(this);
    } catch (const std::exception&) {
      if (FParent) {
        VclDropChild(FParent->FControls, FParent->FTabList, FParent->FMouseControl, FParent->GetParentForm(), this);
        FParent = nullptr;
      }
    }
  }
  // Destroying the window still sends messages to this object, now handled at TWinControl's level,
  // so the window has to go while the members are alive.
  DestroyHandle();
}

void TWinControl::Publish(TPublisher<TWinControl>& P) {
  P.Prop("BevelEdges", &TWinControl::BevelEdges, &TWinControl::SetBevelEdges).Type(SetTypeInfo("TBevelEdges", TypeInfo<TBevelEdge>())).Default(TBevelEdges{beLeft, beTop, beRight, beBottom});
  P.Prop("BevelKind", &TWinControl::BevelKind, &TWinControl::SetBevelKind).Default(bkNone);
  P.Prop("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder).Type("TTabOrder").Default(-1);
  P.Prop("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop).Default(false);
  P.Prop("DockSite", &TWinControl::DockSite, &TWinControl::SetDockSite).Default(false);
  P.Prop("DoubleBuffered", &TWinControl::DoubleBuffered, &TWinControl::SetDoubleBuffered).Default(false);
  P.Prop("UseDockManager", &TWinControl::UseDockManager, &TWinControl::SetUseDockManager).Default(true);
  P.Event("OnEnter", &TWinControl::OnEnter).Type("TNotifyEvent");
  P.Event("OnExit", &TWinControl::OnExit).Type("TNotifyEvent");
  P.Event("OnKeyDown", &TWinControl::OnKeyDown).Type("TKeyEvent");
  P.Event("OnKeyPress", &TWinControl::OnKeyPress).Type("TKeyPressEvent");
  P.Event("OnKeyUp", &TWinControl::OnKeyUp).Type("TKeyEvent");
  P.Event("OnCanResize", &TWinControl::OnCanResize).Type("TCanResizeEvent");
  P.Event("OnDockDrop", &TWinControl::OnDockDrop).Type("TDockDropEvent");
  P.Event("OnDockOver", &TWinControl::OnDockOver).Type("TDockOverEvent");
  P.Event("OnGetSiteInfo", &TWinControl::OnGetSiteInfo).Type("TGetSiteInfoEvent");
  P.Event("OnUnDock", &TWinControl::OnUnDock).Type("TUnDockEvent");
}

// Whether a window existed is noted first, because inserting into the new parent can already make
// one. An existing window moves to the new parent's window, or is destroyed when no parent is
// left. A visible control without a window gets one if the new parent has its own.
void TWinControl::SetParent(TWinControl* AParent) {
  bool hadHandle = HandleAllocated();
  TControl::SetParent(AParent);
  if (hadHandle) {
    if (AParent && AParent->HandleAllocated()) ::SetParent(FHandle, AParent->Handle());
    else if (!AParent && !FParentWindow) DestroyHandle();
  } else if (AParent && AParent->HandleAllocated() && Visible()) {
    Handle();
  }
}

// Collects what the window is made from out of the stored fields, so a window that is made again
// gets the present text, bounds and state. The window class is named after the control's class,
// and CreateWnd registers it on first use.
void TWinControl::CreateParams(TCreateParams& P) {
  P.Caption = GetText();
  P.Style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  if (FParent || FParentWindow) P.Style |= WS_CHILD;
  if (Visible() && !FParentWindow && FParent) P.Style |= WS_VISIBLE;
  if (!Enabled()) P.Style |= WS_DISABLED;
  if (FTabStop) P.Style |= WS_TABSTOP;
  P.X = FLeft;
  P.Y = FTop;
  P.Width = FWidth;
  P.Height = FHeight;
  // Asking the parent for its handle makes the parent's window if needed, as a child window cannot
  // be created without one.
  P.WndParent = FParent ? FParent->Handle() : FParentWindow;
  P.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  P.WindowClass.lpfnWndProc = VclWindowProc;
  P.WindowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  P.WinClassName = ClassName();
}

void TWinControl::CreateWindowHandle(const TCreateParams& P) {
  FHandle = CreateWindowEx(P.ExStyle, P.WinClassName.c_str(), P.Caption.c_str(), P.Style, P.X, P.Y,
                           P.Width, P.Height, P.WndParent, nullptr, nullptr, this);
}

void TWinControl::CreateWnd() {
  TCreateParams p;
  CreateParams(p);
  WNDCLASSA existing;
  // A class name is registered once and then reused. Either way existing describes the class in
  // use, so the procedure comparison below works for new, known and standard classes alike.
  if (!GetClassInfo(nullptr, p.WinClassName.c_str(), &existing)) {
    p.WindowClass.lpszClassName = p.WinClassName.c_str();
    RegisterClass(&p.WindowClass);
    existing = p.WindowClass;
  }
  // A class of someone else's (a standard class such as "#32770"): the control subclasses the
  // window once it exists and passes on what it does not handle to the class's procedure.
  bool foreign = existing.lpfnWndProc != VclWindowProc;
  // DefaultHandler sends unhandled messages to this procedure. For a standard class it is the
  // class's own, which gives the control its built-in behaviour.
  FDefWndProc = foreign ? existing.lpfnWndProc : DefWindowProc;
  // Creating one window can lead to the creation of another, so the outer value is saved and put
  // back, also when an exception passes. A foreign class starts with its own window procedure, so
  // no control is announced for it.
  TWinControl* outer = gCreatingControl;
  gCreatingControl = foreign ? nullptr : this;
  try {
    CreateWindowHandle(p);
  } catch (...) {
    gCreatingControl = outer;
    throw;
  }
  gCreatingControl = outer;
  // Callers can rely on a window after CreateWnd returns; failure is reported as an exception and
  // not as a null handle.
  if (!FHandle) throw EOutOfResources("Error creating window");
  if (foreign) {
    // The property must be in place before the procedure is replaced, or the first message through
    // VclWindowProc would find no control and get default handling.
    SetProp(FHandle, kControlProp, this);
    SetWindowLongPtr(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(VclWindowProc));
  }
}

void TWinControl::CreateHandle() {
  if (FHandle) return;
  // While this flag is set, WM_SIZE and WM_MOVE do not call UpdateBounds. The sizes reported in
  // the middle of creation therefore do not overwrite the stored bounds.
  FControlState += csCreating;
  CreateWnd();
  FControlState -= csCreating;
  // Children with windows get theirs in z-order (bottom first, each placed on top).
  for (TControl* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w->Visible()) w->HandleNeeded();
  // Now that the window exists, ClientRect gives its real client area without borders, so the
  // children are laid out again.
  Realign();
}

// Making the parent's window also makes those of its visible children, this one perhaps among
// them. CreateHandle returns at once in that case, so the control does not get two windows.
HWND TWinControl::Handle() {
  if (!FHandle) {
    if (FParent) FParent->HandleNeeded();
    CreateHandle();
  }
  return FHandle;
}

void TWinControl::DestroyWnd() { DestroyWindow(FHandle); }

// Child windows go first, each through its own control. The handle is kept in a local because
// WM_NCDESTROY clears FHandle during DestroyWnd. If the window still exists afterwards, its
// property is removed so it no longer points to this control.
void TWinControl::DestroyHandle() {
  if (!FHandle) return;
  FControlState += csDestroyingHandle;
  for (TControl* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
  HWND h = FHandle;
  DestroyWnd();
  if (IsWindow(h)) RemoveProp(h, "OrvControl");
  FHandle = nullptr;
  FControlState -= csDestroyingHandle;
}

// For changes that CreateParams can apply only to a new window. The child windows are destroyed
// too, and the visible ones are made again by CreateHandle. Without a window nothing happens, as
// the next one is made from current values anyway.
void TWinControl::RecreateWnd() {
  if (!FHandle) return;
  DestroyHandle();
  HandleNeeded();
}

// FParent is set first, because the font and colour steps read it; they change nothing unless the
// child follows its parent. The child goes to the end of both lists, so it is on top and last in
// the tab order.
void TWinControl::InsertControl(TControl* AControl) {
  AControl->FParent = this;
  FControls.push_back(AControl);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) FTabList.push_back(w);
  AControl->ParentFontChanged();
  AControl->ParentColorChanged();
  Perform(CM_CONTROLLISTCHANGE, reinterpret_cast<WPARAM>(AControl), TRUE);
  Realign();
  AControl->Invalidate();
}

void TWinControl::RemoveControl(TControl* AControl) {
  // This comes first because a graphic control finds the window to repaint through FParent, which
  // is cleared further down.
  AControl->Invalidate();
  if (FMouseControl == AControl) FMouseControl = nullptr;
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), w), FTabList.end());
    if (TCustomForm* f = GetParentForm()) f->ControlRemoving(w);
  }
  FControls.erase(std::remove(FControls.begin(), FControls.end(), AControl), FControls.end());
  // The link is cut before the notification and the realignment. If either of them throws, the
  // control is already detached, and the destructors rely on that.
  AControl->FParent = nullptr;
  Perform(CM_CONTROLLISTCHANGE, reinterpret_cast<WPARAM>(AControl), FALSE);
  Realign();
}

// A control contains itself. A null argument gives false.
bool TWinControl::ContainsControl(TControl* Control) const {
  for (TControl* c = Control; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

// Pos is in this control's client coordinates. The walk goes from the last child to the first, so
// of two overlapping children the upper one is found. Hidden children, and disabled ones unless
// allowed, are passed over, and the child below them can be returned.
TControl* TWinControl::ControlAtPos(POINT Pos, bool AllowDisabled, bool AllowWinControls) {
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    bool isWin = dynamic_cast<TWinControl*>(c) != nullptr;
    if (isWin && !AllowWinControls) continue;
    if (!c->Visible() || (!c->Enabled() && !AllowDisabled)) continue;
    RECT r = c->BoundsRect();
    if (PtInRect(&r, Pos)) return c;
  }
  return nullptr;
}

// Calls to DisableAlign and EnableAlign nest: after two of the first, the level goes from 2 to 1
// without effect and then from 1 to 0, which realigns. A surplus call is held at zero and also
// realigns.
void TWinControl::EnableAlign() {
  if (--FAlignLevel <= 0) {
    FAlignLevel = 0;
    Realign();
  }
}

// A request made while alignment is off is dropped, not queued; EnableAlign makes up for it with
// one full pass. During loading and destruction the children keep their positions.
void TWinControl::Realign() {
  if (FAlignLevel > 0 || ComponentState().Contains(csLoading) || ComponentState().Contains(csDestroying)) return;
  AlignAll();
}

void TWinControl::AlignAll() {
  RECT r = ClientRect();
  // Each SetBounds on a child asks this control to realign again, and the raised level makes those
  // requests return. The level is lowered directly at the end, because EnableAlign would start
  // another pass.
  DisableAlign();
  AlignControls(nullptr, r);
  TDockAccess::LayoutSite(this);
  --FAlignLevel;
}

// Each aligned child takes a strip off Rect and leaves the rest to those after it. In a 300 by 200
// area a top child 30 high leaves the part from y = 30, a left child 80 wide then leaves the part
// from x = 80, and a client child gets 220 by 170.
void TWinControl::AlignControls(TControl*, RECT& Rect) {
  // Top, bottom, left, right, then client; within each, in child order, as the original does.
  static const TAlign order[] = {alTop, alBottom, alLeft, alRight, alClient};
  for (TAlign a : order)
    for (TControl* c : FControls) {
      if (c->Align() != a || !c->Visible()) continue;
      int w = c->Width(), h = c->Height();
      switch (a) {
        case alTop:
          c->SetBounds(Rect.left, Rect.top, Rect.right - Rect.left, h);
          // The height is read again after SetBounds, since size limits may have changed it. Using
          // the requested value would leave a gap or an overlap with the next child.
          Rect.top += c->Height();
          break;
        case alBottom:
          c->SetBounds(Rect.left, Rect.bottom - h, Rect.right - Rect.left, h);
          Rect.bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(Rect.left, Rect.top, w, Rect.bottom - Rect.top);
          Rect.left += c->Width();
          break;
        case alRight:
          c->SetBounds(Rect.right - w, Rect.top, w, Rect.bottom - Rect.top);
          Rect.right -= c->Width();
          break;
        // Rect is not reduced here, so several client-aligned children get the same rectangle and
        // lie on top of each other.
        case alClient:
          c->SetBounds(Rect.left, Rect.top, Rect.right - Rect.left, Rect.bottom - Rect.top);
          break;
        default: break;
      }
    }
}

// Children that are not aligned keep their distance to the anchored sides when this control
// grows or shrinks by dx, dy: anchored to both sides they stretch, to the far side only they
// move, to neither they stay centred. The usual [akLeft, akTop] leaves them where they are.
void TWinControl::AnchorChildren(int dx, int dy) {
  // Positions read from a stored form already fit its final size; following the size changes
  // during loading would shift them.
  if (ComponentState().Contains(csLoading)) return;
  for (TControl* c : FControls) {
    if (c->Align() != alNone) continue;
    const TAnchors a = c->Anchors();
    // Handles one axis. For a growth of 20, a child at 50 with a size of 100 becomes 120 wide if
    // tied to both sides, moves to 70 if tied to the far side only, and moves to 60 if tied to
    // neither.
    auto follow = [](bool nearSide, bool farSide, int delta, int& pos, int& size) {
      if (nearSide && farSide) size += delta;
      else if (farSide) pos += delta;
      else if (!nearSide) pos += delta / 2;
    };
    int l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
    follow(a.Contains(akLeft), a.Contains(akRight), dx, l, w);
    follow(a.Contains(akTop), a.Contains(akBottom), dy, t, h);
    if (l != c->Left() || t != c->Top() || w != c->Width() || h != c->Height()) c->SetBounds(l, t, w, h);
  }
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (!CheckNewSize(AWidth, AHeight)) return;
  bool sized = AWidth != FWidth || AHeight != FHeight;
  if (ALeft == FLeft && ATop == FTop && !sized) return;
  const int dx = AWidth - FWidth, dy = AHeight - FHeight;
  // The fields change before the window does. The WM_SIZE and WM_MOVE that SetWindowPos causes
  // then reach UpdateBounds, which finds the size already stored and does not move the children or
  // raise Resize a second time.
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  if (sized) AnchorChildren(dx, dy);
  if (FHandle) {
    RECT wr;
    GetWindowRect(FHandle, &wr);
    if (wr.right - wr.left != AWidth || wr.bottom - wr.top != AHeight || true)
      SetWindowPos(FHandle, nullptr, ALeft, ATop, AWidth, AHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // A pure move also asks the parent to realign, which puts an aligned control back in its place.
  // The control's own children and OnResize only matter when the size has changed.
  RequestAlign();
  if (sized) {
    Realign();
    Resize();
  }
}

// The opposite direction to SetBounds: the window was moved or sized, by the user for example, and
// the fields follow it. Limits are not applied, because the window already has this size.
void TWinControl::UpdateBounds() {
  if (!FHandle) return;
  RECT r;
  GetWindowRect(FHandle, &r);
  // GetWindowRect gives screen coordinates, but Left and Top of a child are relative to the
  // parent's client area. A window at (130, 90) in a parent whose client area starts at (100, 50)
  // is stored as (30, 40). Top-level windows keep screen coordinates.
  if (GetParent(FHandle) && (GetWindowLongPtr(FHandle, GWL_STYLE) & WS_CHILD)) {
    POINT p{r.left, r.top};
    ::ScreenToClient(GetParent(FHandle), &p);
    OffsetRect(&r, p.x - r.left, p.y - r.top);
  }
  bool sized = r.right - r.left != FWidth || r.bottom - r.top != FHeight;
  const int dx = r.right - r.left - FWidth, dy = r.bottom - r.top - FHeight;
  FLeft = r.left;
  FTop = r.top;
  FWidth = r.right - r.left;
  FHeight = r.bottom - r.top;
  if (sized) {
    AnchorChildren(dx, dy);
    Realign();
    Resize();
  }
}

// With a window this is its real client area, which can be smaller than Width and Height because
// of borders. Before that the stored size has to serve.
RECT TWinControl::ClientRect() {
  if (!FHandle) return TControl::ClientRect();
  RECT r;
  GetClientRect(FHandle, &r);
  return r;
}

void TWinControl::Invalidate() {
  if (FHandle) InvalidateRect(FHandle, nullptr, TRUE);
}

void TWinControl::Update() {
  if (FHandle) UpdateWindow(FHandle);
}

// A control without a window gets one only if it is visible and its parent already has one;
// otherwise this waits until the parent's window is made. A child is shown without activation, so
// appearing does not take the focus away.
void TWinControl::UpdateShowing() {
  if (!FHandle) {
    if (Visible() && (FParent ? FParent->HandleAllocated() : false)) HandleNeeded();
    return;
  }
  ShowWindow(FHandle, Visible() ? (FParent ? SW_SHOWNOACTIVATE : SW_SHOW) : SW_HIDE);
}

void TWinControl::SetVisible(bool Value) {
  if (Visible() == Value) return;
  TControl::SetVisible(Value);
  if (FParent || FHandle) UpdateShowing();
}

void TWinControl::SetEnabled(bool Value) {
  if (Enabled() == Value) return;
  TControl::SetEnabled(Value);
  if (FHandle) EnableWindow(FHandle, Value);
}

// A hidden or disabled control anywhere up the chain blocks the focus for everything inside it.
// Outside a form the answer is no. The window need not exist yet.
bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return GetParentForm() != nullptr;
}

bool TWinControl::Focused() const { return FHandle && GetFocus() == FHandle; }

// Inside a form the form does the focusing. Without a form the window gets the focus directly, and
// Handle makes it first if necessary.
void TWinControl::SetFocus() {
  TCustomForm* f = GetParentForm();
  if (f && f != this) f->FocusControl(this);
  else if (f == this) f->SetFocus();
  else ::SetFocus(Handle());
}

int TWinControl::TabOrder() const {
  if (!FParent) return -1;
  auto& v = FParent->FTabList;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

// The control leaves the list before the value is limited, so the range fits the remaining
// entries. For A, B, C, moving A to 5 gives a list of two, a position of 2 and the order B, C, A.
void TWinControl::SetTabOrder(int Value) {
  if (!FParent) return;
  auto& v = FParent->FTabList;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  Value = std::clamp(Value, 0, static_cast<int>(v.size()));
  v.insert(v.begin() + Value, this);
}

void TWinControl::SetTabStop(bool Value) {
  FTabStop = Value;
  if (FHandle) {
    // CreateParams reads FTabStop only when the window is made, so an existing window needs its
    // style bit changed here.
    LONG_PTR s = GetWindowLongPtr(FHandle, GWL_STYLE);
    SetWindowLongPtr(FHandle, GWL_STYLE, Value ? (s | WS_TABSTOP) : (s & ~static_cast<LONG_PTR>(WS_TABSTOP)));
  }
}

// Puts each control directly before its own descendants. If A holds a1 and a2 and is followed by
// B, the result is A, a1, a2, B. Controls that cannot take the focus are included; FindNextControl
// sorts them out.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) {
  for (TWinControl* c : FTabList) {
    List.push_back(c);
    c->GetTabOrderList(List);
  }
}

TWinControl* TWinControl::FindNextControl(TWinControl* Cur, bool GoForward, bool CheckTabStop, bool CheckParent) {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  auto it = std::find(list.begin(), list.end(), Cur);
  // If Cur is not in the list, the start is chosen so that the first step lands on an end:
  // forwards from the last entry to index 0, backwards from 0 to the last. In a list of three,
  // forwards from index 2 also wraps to 0.
  size_t start = it == list.end() ? (GoForward ? list.size() - 1 : 0) : static_cast<size_t>(it - list.begin());
  size_t n = list.size();
  for (size_t k = 1; k <= n; ++k) {
    size_t i = GoForward ? (start + k) % n : (start + n - k) % n;
    TWinControl* c = list[i];
    // Back at the starting control after a full round: no other control qualifies, and the result
    // is null.
    if (c == Cur) break;
    if ((!CheckTabStop || c->TabStop()) && (!CheckParent || c->Parent() == this) && c->CanFocus()) return c;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* Cur, bool GoForward, bool CheckTabStop) {
  if (TWinControl* n = FindNextControl(Cur, GoForward, CheckTabStop, false)) n->SetFocus();
}

// Reports only the children that Root owns; a child that belongs to another owner is left out
// although it sits in this control.
void TWinControl::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  for (TControl* c : FControls)
    if (c->Owner() == Root) Proc(c);
}

void TWinControl::PaintWindow(HDC) {}

// Draws the graphic children from First upwards, or all of them for null, bottom one first so that
// upper ones cover lower ones. Windowed children are passed over, since they get their own
// WM_PAINT.
void TWinControl::PaintControls(HDC DC, TControl* First) {
  auto it = First ? std::find(FControls.begin(), FControls.end(), First) : FControls.begin();
  for (; it != FControls.end(); ++it) {
    auto* g = dynamic_cast<TGraphicControl*>(*it);
    if (!g || !g->Visible()) continue;
    RECT r = g->BoundsRect();
    RECT clip;
    GetClipBox(DC, &clip);
    RECT inter;
    // A child that lies wholly outside the area being painted is not called, which spares its
    // paint handler.
    if (!IntersectRect(&inter, &r, &clip)) continue;
    int saved = SaveDC(DC);
    // The clip is set while the coordinates are still the parent's, as r is. Then the origin
    // moves: for a child at (40, 20), its own (0, 0) is drawn at the parent's (40, 20). RestoreDC
    // undoes both before the next child.
    IntersectClipRect(DC, r.left, r.top, r.right, r.bottom);
    POINT old;
    OffsetWindowOrgEx(DC, -r.left, -r.top, &old);
    // Through the control's WindowProc, so that whatever stands in front of it sees the paint.
    g->Perform(WM_PAINT, reinterpret_cast<WPARAM>(DC), 0);
    RestoreDC(DC, saved);
  }
}

// The typed character is made upper case before the comparison, so n and N are treated alike. A
// caption without an accelerator gives 0 and matches nothing, and neither does a character from
// 0x80 up.
bool IsAccel(WPARAM CharCode, const std::string& Caption) {
  const int letter = MnemonicOf(Caption);
  return letter != 0 && CharCode < 0x80 && letter == std::toupper(static_cast<int>(CharCode));
}

// Draws the control, frame and children included, into another device context with its top left
// corner at (X, Y). The window is made if needed, since it has to answer WM_PRINT itself. SaveDC
// and RestoreDC give the caller the origin back.
void TWinControl::PaintTo(HDC DC, int X, int Y) {
  if (!DC) return;
  HWND h = Handle();
  int saved = SaveDC(DC);
  OffsetViewportOrgEx(DC, X, Y, nullptr);
  SendMessage(h, WM_PRINT, reinterpret_cast<WPARAM>(DC), PRF_NONCLIENT | PRF_ERASEBKGND | PRF_CLIENT | PRF_CHILDREN);
  RestoreDC(DC, saved);
}

void TWinControl::PaintTo(TCanvas* Canvas, int X, int Y) {
  if (!Canvas) return;
  Canvas->Lock();
  PaintTo(Canvas->Handle(), X, Y);
  Canvas->Unlock();
}

// A device context in wParam belongs to the caller: it is drawn on directly, without BeginPaint
// and without a buffer. With none given, BeginPaint supplies one, and EndPaint must follow to mark
// the window as painted.
void TWinControl::PaintHandler(TMessage& M) {
  PAINTSTRUCT ps;
  HDC dc = reinterpret_cast<HDC>(M.WParam);
  bool own = dc == nullptr;
  if (own) dc = BeginPaint(FHandle, &ps);
  if (FDoubleBuffered && own) {
    // The buffer covers only what the paint can change: the box of the window's clip (the update
    // region less the child windows), not the whole client area. Its device origin is moved so
    // that client coordinates, brush patterns and the clip box read as on a client-sized buffer.
    RECT r = ClientRect();
    RECT box{};
    GetClipBox(dc, &box);
    // When nothing needs painting, a box of one pixel keeps the bitmap's width and height above
    // zero, and the steps below run as usual.
    if (!IntersectRect(&box, &box, &r)) box = RECT{0, 0, 1, 1};
    const int w = box.right - box.left, h = box.bottom - box.top;
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bm = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = SelectObject(mem, bm);
    // The buffer is drawn only where the window's DC shows it (the update region less the child
    // windows): a form whose panels cover it has only the strips between them erased and copied,
    // not the whole box around them (a full-screen form's first paint filled eight megabytes).
    HRGN shown = CreateRectRgn(0, 0, 0, 0);
    const bool limited = GetSurfaceDCVisible(dc, shown);
    // The region is in the window's client coordinates and the buffer starts at the box's corner.
    // With a box that starts at x = 40, a strip at 40 has to move to 0.
    if (limited) OffsetRgn(shown, -box.left, -box.top);
    SetSurfaceDCVisible(mem, limited ? shown : nullptr, POINT{-box.left, -box.top});
    DeleteObject(shown);
    // The background is drawn into the buffer as well, so erasing and drawing reach the screen in
    // a single copy and the bare background does not show in between.
    Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(mem), reinterpret_cast<LPARAM>(mem));
    PaintWindow(mem);
    PaintControls(mem, nullptr);
    TDockAccess::PaintSite(this, mem);
    BitBlt(dc, box.left, box.top, w, h, mem, box.left, box.top, SRCCOPY);
    // A bitmap has to be taken out of its device context before it is deleted, so the old one is
    // put back first.
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
  } else {
    PaintWindow(dc);
    PaintControls(dc, nullptr);
    TDockAccess::PaintSite(this, dc);
  }
  if (own) EndPaint(FHandle, &ps);
}

void TWinControl::ChildMouse(TMessage& M) {
  // Mouse messages over (or captured by) a graphic child go to that child.
  POINT p{GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)};
  TControl* target = nullptr;
  // A child that holds the mouse gets the messages even when the cursor is outside its rectangle;
  // this is how it hears a release elsewhere.
  if (GetCapture() == FHandle && FMouseControl) target = FMouseControl;
  else target = ControlAtPos(p, false);
  if (M.Msg == WM_MOUSEMOVE || M.Msg == WM_LBUTTONDOWN) {
    TControl* over = target ? target : this;
    // The mouse has passed to another control: the old one hears the leave before the new one
    // hears the enter. This control counts as the one under the mouse when no child is.
    // TrackMouseEvent works once per request, so it is asked for again on each change.
    if (over != gMouseOver) {
      if (gMouseOver) gMouseOver->Perform(CM_MOUSELEAVE, 0, 0);
      gMouseOver = over;
      over->Perform(CM_MOUSEENTER, 0, 0);
      TRACKMOUSEEVENT tme;
      tme.dwFlags = TME_LEAVE;
      tme.hwndTrack = FHandle;
      TrackMouseEvent(&tme);
    }
  }
  // No child takes the message. M stays unchanged, and WndProc goes on to handle it as this
  // control's own.
  if (!target) return;
  bool down = M.Msg == WM_LBUTTONDOWN || M.Msg == WM_RBUTTONDOWN || M.Msg == WM_MBUTTONDOWN ||
              M.Msg == WM_LBUTTONDBLCLK || M.Msg == WM_RBUTTONDBLCLK;
  bool up = M.Msg == WM_LBUTTONUP || M.Msg == WM_RBUTTONUP || M.Msg == WM_MBUTTONUP;
  if (down && target->ControlStyle().Contains(csCaptureMouse)) {
    FMouseControl = target;
    ::SetCapture(FHandle);
  }
  // The release lets the mouse go before the child hears it (and clicks): a modal window or a
  // nested message loop its click runs gets the mouse like any other window. A drag keeps the
  // mouse until the release ends it.
  if (up && FMouseControl == target && GetCapture() == FHandle && !target->Dragging()) {
    FMouseControl = nullptr;
    ReleaseCapture();
  }
  TMessage cm = M;
  // The point is made relative to the child: (50, 40) for a child at (30, 25) becomes (20, 15). A
  // captured mouse can give negative values; -20 is packed as 0xFFEC and is read back as -20 by
  // GET_X_LPARAM.
  cm.LParam = MAKELPARAM(static_cast<WORD>(p.x - target->Left()), static_cast<WORD>(p.y - target->Top()));
  target->WindowProc(cm);
  M.Result = 0;
  M.Msg = 0;  // taken
}

bool TWinControl::DoKeyDown(TMessage& M) {
  TCustomForm* f = GetParentForm();
  // Marks this message by its address before anything else runs, so TWinControl::WndProc does not
  // repeat the handlers when a derived control passes the same message on.
  gKeyDownDone = &M;
  // Menu shortcuts come before the key handlers of the control and the form.
  if (f && f->IsShortCut(M)) return true;
  WORD key = static_cast<WORD>(M.WParam);
  TShiftState s = KeyDataToShiftState(M.LParam);
  // With KeyPreview the form hears the key before the control. The test against this keeps the
  // form from previewing its own keys and running its handler twice.
  if (f && f != this && f->KeyPreview() && f->DoKeyDown(M)) return true;
  KeyDown(key, s);
  // The handler may replace the key, and the rest of the processing then works with the new one. A
  // key set to zero is swallowed, which the true result tells the caller.
  M.WParam = key;
  return key == 0;
}

bool TWinControl::DoKeyUp(TMessage& M) {
  TCustomForm* f = GetParentForm();
  if (f && f != this && f->KeyPreview() && f->DoKeyUp(M)) return true;
  WORD key = static_cast<WORD>(M.WParam);
  KeyUp(key, KeyDataToShiftState(M.LParam));
  M.WParam = key;
  return key == 0;
}

bool TWinControl::DoKeyPress(TMessage& M) {
  TCustomForm* f = GetParentForm();
  // The form's handler writes its result into M, and the character is read from there afterwards,
  // so the control's handler sees what the form has left.
  if (f && f != this && f->KeyPreview() && f->DoKeyPress(M)) return true;
  char ch = M.WParam < 0x80 ? static_cast<char>(M.WParam) : '\0';
  if (M.WParam >= 0x80) return false;  // non-ASCII characters pass on unchanged
  KeyPress(ch);
  // The cast to unsigned char keeps a character from 0x80 up, set by the handler, from being
  // sign-extended: 0xE9 stays 0xE9 and does not become a huge value.
  M.WParam = static_cast<unsigned char>(ch);
  return ch == 0;
}

void TWinControl::KeyDown(WORD& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(WORD& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

// Docking code gets the first look at a message. In the switch, a case that returns is finished;
// messages that leave it go through ChildMouse if they come from the mouse and then to
// TControl::WndProc.
void TWinControl::WndProc(TMessage& M) {
  if (FDockManager && IsMouseMessage(M.Msg) && TDockAccess::SiteMouse(this, M)) return;  // grabbers
  if (M.Msg == WM_NCLBUTTONDOWN && M.WParam == HTCAPTION && TDockAccess::CaptionDrag(this)) return;
  switch (M.Msg) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC: {
      // A child control of ours asks for its colours: its own Color and Font colour.
      TWinControl* c = FindControl(reinterpret_cast<HWND>(M.LParam));
      // A window that is not a direct child of this control gets no colours from here; the message
      // goes on to the default handling.
      if (!c || c->FParent != this) break;
      HDC dc = reinterpret_cast<HDC>(M.WParam);
      SetTextColor(dc, ColorToRGB(c->Enabled() ? c->Font()->Color() : clGrayText));
      SetBkColor(dc, ColorToRGB(c->Color()));
      // The brush handed out stays the property of the child's FBrush. It therefore remains valid
      // while the child paints, and the receiver must not delete it.
      c->FBrush->SetColor(c->Color());
      M.Result = reinterpret_cast<LRESULT>(c->FBrush->Handle());
      return;
    }
    case WM_PAINT:
      PaintHandler(M);
      return;
    case WM_PRINTCLIENT:
      // Painting into a given DC: the control's own WM_PAINT with that DC (so descendants and
      // WindowProc hooks that paint on WM_PAINT answer it too).
      if (M.WParam) M.Result = Perform(WM_PAINT, M.WParam, 0);
      return;
    case WM_ERASEBKGND: {
      if (!M.WParam) return;
      RECT r;
      // Only the part open for drawing is filled, with the control's present colour. The result 1
      // tells the system that the background is done.
      GetClipBox(reinterpret_cast<HDC>(M.WParam), &r);
      FBrush->SetColor(Color());
      ::FillRect(reinterpret_cast<HDC>(M.WParam), &r, FBrush->Handle());
      M.Result = 1;
      return;
    }
    case WM_SIZE:
    case WM_MOVE:
      if (!FControlState.Contains(csCreating)) UpdateBounds();
      DefaultHandler(M);
      return;
    case WM_SETFOCUS:
      if (TCustomForm* f = GetParentForm()) f->SetFocusedControl(this);
      DefaultHandler(M);
      return;
    case WM_KILLFOCUS:
      DefaultHandler(M);
      return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      // The second test is skipped when a derived control has already run DoKeyDown on this very
      // message. The key is read afterwards, because a handler may have replaced it.
      if (gKeyDownDone != &M && DoKeyDown(M)) return;
      UINT key = static_cast<UINT>(M.WParam);
      // The Menu key and Shift+F10 ask the focused control for its context menu, as a context
      // menu message from the keyboard (coordinates -1, -1).
      if (key == VK_APPS || (key == VK_F10 && GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) >= 0 &&
                             GetKeyState(VK_MENU) >= 0)) {
        SendMessage(FHandle, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(FHandle), static_cast<LPARAM>(0xFFFFFFFF));
        M.Result = 0;
        return;
      }
      bool special = key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE || (key >= VK_PRIOR && key <= VK_DOWN);
      if (special && M.Msg == WM_KEYDOWN) {
        // The control says, for this very key, whether it wants it (wParam the key, lParam the
        // message), as a dialog asks its controls.
        MSG km{FHandle, M.Msg, M.WParam, M.LParam, 0, {0, 0}};
        LRESULT code = Perform(WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(&km));
        bool arrows = key >= VK_LEFT && key <= VK_DOWN;
        bool wants = Perform(CM_WANTSPECIALKEY, key, M.LParam) != 0 || (code & DLGC_WANTALLKEYS) ||
                     (arrows && (code & DLGC_WANTARROWS)) || (key == VK_TAB && (code & DLGC_WANTTAB));
        // Tab, the arrows, Enter and Escape go to the form as dialog keys unless the control asked
        // for them. Page Up, Page Down, Home and End are in the range queried above but are not
        // offered to the form.
        if (!wants && (key == VK_TAB || arrows || key == VK_RETURN || key == VK_ESCAPE)) {
          if (TCustomForm* f = GetParentForm(); f && f->Perform(CM_DIALOGKEY, key, M.LParam)) return;
        }
      }
      DefaultHandler(M);
      return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (DoKeyUp(M)) return;
      DefaultHandler(M);
      return;
    case WM_SYSCHAR:
      // Alt+character: a control whose caption has that accelerator takes it before the menu bar.
      if (M.LParam & (1 << 29)) {
        if (TCustomForm* f = GetParentForm(); f && f->Perform(CM_DIALOGCHAR, M.WParam, M.LParam)) {
          M.Result = 0;
          return;
        }
      }
      DefaultHandler(M);
      return;
    case WM_CHAR:
      if (DoKeyPress(M)) return;
      // A control that takes no characters itself (a button, a check box, a radio button) lets
      // a plain letter act as an accelerator, as Alt+letter does everywhere: "N" answers "&No".
      // It is asked as for a key (wParam the character, lParam the message).
      if (M.WParam >= 0x20) {
        MSG cm{FHandle, M.Msg, M.WParam, M.LParam, 0, {0, 0}};
        const LRESULT code = Perform(WM_GETDLGCODE, M.WParam, reinterpret_cast<LPARAM>(&cm));
        if (!(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS))) {
          if (TCustomForm* f = GetParentForm(); f && f->Perform(CM_DIALOGCHAR, M.WParam, M.LParam)) {
            M.Result = 0;
            return;
          }
        }
      }
      DefaultHandler(M);
      return;
    case WM_MOUSEWHEEL: {
      POINT p{GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)};
      TShiftState s = KeysToShiftState(LOWORD(M.WParam));
      int delta = GET_WHEEL_DELTA_WPARAM(M.WParam);
      // The turn is offered to this control and then to each parent until one takes it. The result
      // is set even if none does, and the message does not reach the default procedure, which
      // would pass it up the parent windows again.
      for (TControl* c = this; c; c = c->Parent())
        if (c->DoMouseWheel(s, delta, p)) {
          M.Result = 1;
          return;
        }
      M.Result = 1;
      return;
    }
    case WM_MOUSELEAVE:
      // The mouse may already be over a control of another window when this arrives. That control
      // has been entered by then and must not be told that the mouse left.
      if (gMouseOver && (gMouseOver == this || gMouseOver->Parent() == this)) {
        gMouseOver->Perform(CM_MOUSELEAVE, 0, 0);
        gMouseOver = nullptr;
      }
      return;
    case WM_SETCURSOR: {
      // Windows passes this message up through parent windows, so wParam is compared to make sure
      // that the cursor is over this window and not a child window. The screen-wide cursor wins
      // over that of the graphic child or this control; crDefault leaves the choice to the window
      // class.
      if (reinterpret_cast<HWND>(M.WParam) == FHandle && LOWORD(M.LParam) == HTCLIENT) {
        POINT p;
        GetCursorPos(&p);
        p = ScreenToClient(p);
        TControl* c = ControlAtPos(p, false);
        TCursor cur = (c ? c : this)->Cursor();
        if (Screen() && Screen()->Cursor() != crDefault) cur = Screen()->Cursor();
        if (cur != crDefault) {
          ::SetCursor(CursorHandle(cur));
          M.Result = 1;
          return;
        }
      }
      DefaultHandler(M);
      return;
    }
    case WM_CONTEXTMENU: {
      // From the keyboard (-1, -1): the popup menu of this control, or of the nearest parent
      // with one, opens at the control's keyboard point. The mouse's right button opens menus
      // on its own (WM_RBUTTONUP).
      const bool keyboard = static_cast<DWORD>(M.LParam) == 0xFFFFFFFF;
      if (!keyboard || reinterpret_cast<HWND>(M.WParam) != FHandle) return;
      POINT p = KeyboardPopupPoint();
      bool handled = false;
      if (OnContextPopup) OnContextPopup(this, p, handled);
      if (!handled)
        for (TControl* c = this; c; c = c->Parent())
          if (c->PopupMenu()) {
            POINT s = ClientToScreen(p);
            PopupMenuAt(c->PopupMenu(), this, s.x, s.y);
            break;
          }
      M.Result = 1;
      return;
    }
    // Zero means that the control asks for no special keys, so Tab, arrows, Enter and Escape go to
    // the form and letters act as accelerators. A control that wants them has to answer with the
    // matching flags.
    case WM_GETDLGCODE:
      M.Result = 0;
      return;
    case CM_COLORCHANGED:
      // The brush is brought up to date before the children are told. Each child takes over the
      // colour only if its FParentColor is set, and then passes the news on to its own children.
      FBrush->SetColor(Color());
      for (TControl* c : FControls) c->Perform(CM_PARENTCOLORCHANGED, 0, 0);
      Invalidate();
      return;
    case CM_FONTCHANGED:
      for (TControl* c : FControls) c->Perform(CM_PARENTFONTCHANGED, 0, 0);
      Invalidate();
      return;
    case CM_TEXTCHANGED:
      // SetWindowText comes back as WM_SETTEXT, and DefaultHandler stores the same text without
      // sending CM_TEXTCHANGED, so the exchange ends there.
      if (FHandle) SetWindowText(FHandle, GetText().c_str());
      Invalidate();
      return;
    // The loop walks over a copy of the child list, so a handler that adds or removes children
    // does not upset the iteration.
    case CM_FOCUSCHANGED:
      // Broadcast down the tree (LParam: the control that has the focus).
      for (TControl* c : std::vector<TControl*>(FControls)) c->Perform(M.Msg, M.WParam, M.LParam);
      return;
    case CM_ENTER:
      if (OnEnter) OnEnter(this);
      return;
    case CM_EXIT:
      if (OnExit) OnExit(this);
      return;
  }
  // ChildMouse sets the message number to zero when a graphic child took the message. Otherwise
  // this control handles it in the base class.
  if (IsMouseMessage(M.Msg)) {
    ChildMouse(M);
    if (M.Msg == 0) return;
  }
  TControl::WndProc(M);
}

// The control's own text is what counts, so reading it never asks the window. A new text is also
// given to DefWindowProc, which keeps the window's copy and a visible title in step.
void TWinControl::DefaultHandler(TMessage& M) {
  if (M.Msg == WM_SETTEXT || M.Msg == WM_GETTEXT || M.Msg == WM_GETTEXTLENGTH) {
    TControl::DefaultHandler(M);
    if (M.Msg == WM_SETTEXT && FHandle) InvalidateRect(FHandle, nullptr, TRUE);
    if (M.Msg == WM_SETTEXT && FHandle) DefWindowProc(FHandle, M.Msg, M.WParam, M.LParam);
    return;
  }
  // Without a window there is no procedure to call, and the message ends here with its result
  // unchanged. Otherwise it goes to the procedure that CreateWnd noted.
  if (!FHandle) return;
  WNDPROC p = FDefWndProc ? FDefWndProc : DefWindowProc;
  M.Result = CallWindowProc(p, FHandle, M.Msg, M.WParam, M.LParam);
}

// ---- TCustomControl ----
TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner), FCanvas(std::make_unique<TControlCanvas>()) {
  // The link lets code draw on the canvas outside a paint: the canvas then takes a device context
  // from this control's window through CreateHandle.
  FCanvas->SetControl(this);
}

// This runs before ~TWinControl destroys the window, so a device context that the canvas still
// holds is given back while its window exists.
TCustomControl::~TCustomControl() { FCanvas->SetControl(nullptr); }

void TCustomControl::Paint() {
  if (OnPaint) OnPaint(this);
}

// Lends the canvas the device context of the paint. Font and brush are set from the control first,
// so each Paint starts with the control's own look whatever an earlier one selected. The handle is
// taken back because the device context ends with the paint.
void TCustomControl::PaintWindow(HDC DC) {
  FCanvas->Lock();
  FCanvas->SetHandle(DC);
  FCanvas->Font()->Assign(Font());
  FCanvas->Brush()->SetColor(Color());
  Paint();
  FCanvas->SetHandle(nullptr);
  FCanvas->Unlock();
}

// ---- TGraphicControl ----
TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), FCanvas(std::make_unique<TControlCanvas>()) {
  FCanvas->SetControl(this);
}

TGraphicControl::~TGraphicControl() { FCanvas->SetControl(nullptr); }

void TGraphicControl::Paint() {}

void TGraphicControl::WndProc(TMessage& M) {
  // The parent paints its graphic controls with a WM_PAINT whose wParam is its device context,
  // already clipped to the control and moved to its origin.
  if (M.Msg == WM_PAINT && M.WParam) {
    FCanvas->Lock();
    FCanvas->SetHandle(reinterpret_cast<HDC>(M.WParam));
    Paint();
    FCanvas->SetHandle(nullptr);
    FCanvas->Unlock();
    M.Result = 0;
    return;
  }
  TControl::WndProc(M);
}

// ---- Cursors ----
HCURSOR CursorHandle(TCursor Cursor) { return Screen() ? Screen()->Cursors(Cursor) : LoadCursor(nullptr, IDC_ARROW); }

// Lets a window ask its parent for colours with one of the WM_CTLCOLOR messages, which
// TWinControl::WndProc answers for its children. The brush belongs to whoever answered and must
// not be deleted. The result is null without a parent or device context, and nothing is filled
// then.
HBRUSH ParentCtlColor(HWND wnd, UINT msg, HDC dc, const RECT* fill) {
  HWND parent = GetParent(wnd);
  if (!parent || !dc) return nullptr;
  auto br = reinterpret_cast<HBRUSH>(SendMessage(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(wnd)));
  if (br && fill) ::FillRect(dc, fill, br);
  return br;
}

// Needs a parent: FParent is used without a test, so callers have to make sure there is one.
bool TControl::ParentShowHintValue() const { return FParent->ShowHint(); }
