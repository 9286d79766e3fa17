// Forms, the application object, the screen, and the message boxes built from forms.
#include "platform/vcl/forms.h"

#include <algorithm>
#include <cctype>

#include "platform/rtl/filer.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/threads.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"

// Runs top-level windows, the message pump that feeds them and the screen data they share. A form
// joins the screen's list when it is constructed and leaves it when destroyed; modal loops,
// broadcasts and lookups by name work from that list. The application takes messages from the
// queue, offers them to its handlers and dispatches the rest, and a form's WndProc deals with
// activation, closing, menus and dialog keys before the base class. A modal form runs a nested
// loop over the same pump, and a release asked for meanwhile waits until that loop has ended.
ORV_CLASS_IMPL(TCustomForm, TWinControl)
ORV_CLASS_IMPL(TForm, TCustomForm)
ORV_CLASS_IMPL(TApplication, TComponent)
ORV_CLASS_IMPL(TApplicationEvents, TComponent)
ORV_CLASS_IMPL(TScreen, TComponent)

namespace {
// Both stay null until the accessors below are first called. The name lookup registered by TScreen
// reads gScreen directly, so a lookup does not create a screen.
TApplication* gApplication = nullptr;
TScreen* gScreen = nullptr;
}  // namespace

TApplication* Application() {
  if (!gApplication) {
    gApplication = new TApplication(nullptr);
    // A thread that queues work for the main thread must wake it from the WaitMessage in
    // HandleMessage. The empty WM_NULL does that, and the next turn of the loop runs
    // CheckSynchronize.
    SetWakeMainThread([] { PostThreadMessage(MainThreadID, WM_NULL, 0, 0); });
  }
  return gApplication;
}

// Made on demand, so a form constructed before TApplication::Initialize still finds a list to
// join.
TScreen* Screen() {
  if (!gScreen) gScreen = new TScreen(nullptr);
  return gScreen;
}

// ---- TCustomForm ----
TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner), FCanvas(std::make_unique<TControlCanvas>()) {
  FCanvas->SetControl(this);
  ControlStyle().Include(csDisplayDragImage);  // drag images show over forms
  SetVisible(false);
  SetColor(clBtnFace);
  FLeft = 0;
  FTop = 0;
  FWidth = 320;
  FHeight = 240;
  Font()->SetName("Tahoma");
  // A negative height gives the character height in pixels: 8 points at 96 dpi is 8 * 96 / 72 =
  // 10.67, rounded to 11.
  Font()->SetHeight(-11);
  // From here on ShowModal, NotifyForms and the lookup by name can reach the form; the destructor
  // takes it out again.
  Screen()->AddForm(this);
}

// Lives on the stack of ShowModal and so outlasts the form. The destructor sets Freed through
// FModalLoop, and the loop reads it before it touches any member.
struct TCustomForm::TModalLoop {
  bool Freed = false;
};

TCustomForm::~TCustomForm() {
  // Freed from inside its own modal loop (by a handler the loop ran): the loop ends without
  // touching the form again.
  if (FModalLoop) FModalLoop->Freed = true;
  // Pairs with OnCreate: a form that FinishCreate did not run for gets no OnDestroy. The handler
  // runs while the owned components still exist.
  if (FCreated && OnDestroy) OnDestroy(this);
  // CreateParams, PlaceForm and Run use the main form's pointer, so it must not outlive the form.
  if (Application()->MainForm() == this) Application()->SetMainForm(nullptr);
  Screen()->RemoveForm(this);
  // Done here rather than left to the base destructors: a virtual call the components make back to
  // the form still reaches the overrides of this class.
  DestroyComponents();
  FCanvas->SetControl(nullptr);
}

void TCustomForm::Publish(TPublisher<TCustomForm>& P) {
  P.Prop("Icon", &TCustomForm::Icon, &TCustomForm::SetIcon);
  // The setter takes a TBorderStyle; the published type name differs from it and is therefore
  // given by hand.
  P.Prop("BorderStyle", &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle).Type("TFormBorderStyle").Default(bsSizeable);
  P.Prop("Position", &TCustomForm::Position, &TCustomForm::SetPosition).Default(poDesigned);
  P.Prop("WindowState", &TCustomForm::WindowState, &TCustomForm::SetWindowState).Default(wsNormal);
  P.Prop("BorderIcons", &TCustomForm::BorderIcons, &TCustomForm::SetBorderIcons)
      .Default(TBorderIcons{biSystemMenu, biMinimize, biMaximize});
  P.Prop("FormStyle", &TCustomForm::FormStyle, &TCustomForm::SetFormStyle).Default(fsNormal);
  P.Prop("KeyPreview", &TCustomForm::KeyPreview, &TCustomForm::SetKeyPreview).Default(false);
  P.Prop("Menu", &TCustomForm::Menu, &TCustomForm::SetMenu);
  P.Prop("ActiveControl", &TCustomForm::ActiveControl, &TCustomForm::SetActiveControl);
  // Stored(false) keeps the client size out of what is written, while a form description that
  // names it can still set it.
  P.Prop("ClientWidth", &TCustomForm::ClientWidth, &TCustomForm::SetClientWidth).Stored(false);
  P.Prop("ClientHeight", &TCustomForm::ClientHeight, &TCustomForm::SetClientHeight).Stored(false);
  P.Event("OnCreate", &TCustomForm::OnCreate).Type("TNotifyEvent");
  P.Event("OnDestroy", &TCustomForm::OnDestroy).Type("TNotifyEvent");
  P.Event("OnShow", &TCustomForm::OnShow).Type("TNotifyEvent");
  P.Event("OnHide", &TCustomForm::OnHide).Type("TNotifyEvent");
  P.Event("OnActivate", &TCustomForm::OnActivate).Type("TNotifyEvent");
  P.Event("OnDeactivate", &TCustomForm::OnDeactivate).Type("TNotifyEvent");
  P.Event("OnPaint", &TCustomForm::OnPaint).Type("TNotifyEvent");
  P.Event("OnClose", &TCustomForm::OnClose).Type("TCloseEvent");
  P.Event("OnCloseQuery", &TCustomForm::OnCloseQuery).Type("TCloseQueryEvent");
  P.Event("OnShortCut", &TCustomForm::OnShortCut).Type("TShortCutEvent");
}

// Reports the owned components that have no parent (menus, for one) first, then the child controls
// through the base class. A component with a parent is skipped here because its parent reports it;
// otherwise it would come twice.
void TCustomForm::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  for (int i = 0; i < ComponentCount(); ++i) {
    TComponent* c = Components(i);
    if (!c->HasParent()) Proc(c);
  }
  TWinControl::GetChildren(Proc, Root);
}

void TCustomForm::FinishCreate() {
  if (FCreated) return;
  // Set before the handler runs, so a nested call from OnCreate does not fire the event again.
  FCreated = true;
  DoCreate();
}

void TCustomForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TCustomForm::Loaded() {
  TWinControl::Loaded();
  // Aligned children depend on the final size of the form and on one another, so the layout is
  // done after the base class has finished loading.
  Realign();
}

// Converts the text to the binary stream format in memory, then reads it into this existing form
// instead of creating a new one.
void TCustomForm::LoadFromText(const std::string& Text) {
  TStringStream in(Text);
  TMemoryStream bin;
  ObjectTextToBinary(&in, &bin);
  // The conversion leaves the stream at its end; without going back to the start the reader would
  // find no data.
  bin.SetPosition(0);
  TReader r(&bin, 4096);
  r.ReadRootComponent(this);
}

// Starts from the base class's child-control settings and turns them into those of a top-level
// window. The MDI and parent blocks at the end override what was set before them, so the order
// matters. ClientRect also calls this with no window, just to learn the styles, so it must not
// change the state of the form.
void TCustomForm::CreateParams(TCreateParams& P) {
  TWinControl::CreateParams(P);
  // Without WS_VISIBLE a top-level window is made hidden, and SetVisible can place it and run
  // OnShow before showing it.
  P.Style &= ~(WS_CHILD | WS_VISIBLE | WS_TABSTOP);
  P.WndParent = nullptr;
  switch (FBorderStyle) {
    case bsNone: P.Style |= WS_POPUP; break;
    case bsSingle: case bsToolWindow: P.Style |= WS_CAPTION | WS_BORDER; break;
    case bsSizeable: case bsSizeToolWin: P.Style |= WS_CAPTION | WS_THICKFRAME; break;
    case bsDialog: P.Style |= WS_POPUP | WS_CAPTION; P.ExStyle |= WS_EX_DLGMODALFRAME; break;
  }
  if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) P.ExStyle |= WS_EX_TOOLWINDOW;
  // Windows draws the caption buttons only together with WS_SYSMENU, so without biSystemMenu the
  // other icons have no effect. Dialogs and tool windows get no minimise or maximise button
  // whatever BorderIcons says.
  if (FBorderStyle != bsNone && FBorderIcons.Contains(biSystemMenu)) {
    P.Style |= WS_SYSMENU;
    if (FBorderStyle != bsDialog && FBorderStyle != bsToolWindow && FBorderStyle != bsSizeToolWin) {
      if (FBorderIcons.Contains(biMinimize)) P.Style |= WS_MINIMIZEBOX;
      if (FBorderIcons.Contains(biMaximize)) P.Style |= WS_MAXIMIZEBOX;
    }
  }
  if (FFormStyle == fsStayOnTop) P.ExStyle |= WS_EX_TOPMOST;
  // Makes the main form's window the owner: Windows keeps an owned window above its owner and
  // hides it when the owner is minimised. While the main form has no window yet, the form stays
  // unowned.
  if (Application()->MainForm() && Application()->MainForm() != this && Application()->MainForm()->HandleAllocated())
    P.WndParent = Application()->MainForm()->Handle();
  if (FFormStyle == fsMDIChild && !Parent()) {
    // A document window: a child of the MDI form's client window, always with a caption.
    P.Style = (P.Style & ~WS_POPUP) | WS_CHILD | WS_CLIPSIBLINGS | WS_CAPTION;
    P.ExStyle = (P.ExStyle & ~(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME)) | WS_EX_MDICHILD;
    TCustomForm* mf = MDIParentForm();
    P.WndParent = mf ? mf->ClientHandle() : nullptr;
    // CW_USEDEFAULT leaves the value to Windows. poDefault gives up both place and size, the two
    // other styles one of them each.
    if (FPosition == poDefault || FPosition == poDefaultPosOnly) P.X = P.Y = CW_USEDEFAULT;
    if (FPosition == poDefault || FPosition == poDefaultSizeOnly) P.Width = P.Height = CW_USEDEFAULT;
  }
  if (Parent()) {
    // Inside another control (docked, for one) the form is a child window; a docked form has no
    // frame of its own, its dock site draws a grabber for it.
    if (HostDockSite()) P.Style &= ~(WS_CAPTION | WS_THICKFRAME | WS_BORDER | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    P.Style = (P.Style & ~WS_POPUP) | WS_CHILD | WS_CLIPSIBLINGS;
    if (Visible()) P.Style |= WS_VISIBLE;
    P.ExStyle &= ~(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME);
    P.WndParent = Parent()->Handle();
  }
}

void TCustomForm::SetParent(TWinControl* AParent) {
  // Between top-level and child the window's kind changes: it is made again for the new place.
  TWinControl* old = Parent();
  if ((old == nullptr) != (AParent == nullptr)) DestroyHandle();
  TWinControl::SetParent(AParent);
  // Leaving a parent that is being destroyed, the form waits to be shown again.
  if (!AParent && Visible() && !(old && old->ComponentState().Contains(csDestroying))) {
    // Clears just the flag, without OnHide, so that the next call goes through the whole showing
    // again: new window, placement, OnShow.
    TControl::SetVisible(false);
    SetVisible(true);
  }
}

RECT TCustomForm::ClientRect() {
  if (HandleAllocated()) return TWinControl::ClientRect();
  TCreateParams p;
  CreateParams(p);
  // With no window yet, the frame is measured by letting the API grow an empty rectangle. If it
  // comes back as left -8, top -31, right 8, bottom 8, a form of 320 by 240 has a client area of
  // 304 by 201. A form smaller than its frame gives 0, not a negative size.
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, p.Style, FMenu != nullptr, p.ExStyle);
  return RECT{0, 0, std::max(0, Width() - (frame.right - frame.left)), std::max(0, Height() - (frame.bottom - frame.top))};
}

namespace {

// The API bar of a main menu shown on Wnd (the menu redraws that window's bar when it changes).
HMENU BarFor(TMainMenu* Menu, HWND Wnd) {
  // A null menu gives a null bar, which makes the API's SetMenu remove the bar from the window.
  if (!Menu) return nullptr;
  Menu->SetWindowHandle(Wnd);
  Menu->Rebuild();
  return Menu->Handle();
}

}  // namespace

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
  // A new window starts without a bar, so it is attached again each time the window is made, as
  // after RecreateWnd. An MDI child window cannot carry a bar of its own; its menu shows in the
  // MDI form's.
  if (FMenu && FFormStyle != fsMDIChild) ::SetMenu(FHandle, BarFor(FMenu, FHandle));
  if (FFormStyle == fsMDIForm) CreateMDIClient();
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  // The menu is being destroyed: the pointer is dropped and the window's bar goes with it, since
  // the bar's handle belongs to that menu.
  if (Operation == opRemove && AComponent == FMenu) {
    FMenu = nullptr;
    if (HandleAllocated() && FFormStyle != fsMDIChild) ::SetMenu(FHandle, nullptr);
  }
  if (Operation == opRemove && AComponent == FWindowMenu) FWindowMenu = nullptr;
}

void TCustomForm::SetMenu(TMainMenu* Value) {
  FMenu = Value;
  // Asks the menu to announce its destruction, which arrives in Notification. A menu owned by
  // another form or data module could otherwise go while FMenu still points at it.
  if (Value) Value->FreeNotification(this);
  if (HandleAllocated() && FFormStyle == fsMDIChild) {
    // A document's menu shows merged into the MDI form's while the document is active.
    if (TCustomForm* mf = MDIParentForm(); mf && mf->ActiveMDIChild() == this) MDIChildActivated(true);
  } else if (HandleAllocated()) {
    ::SetMenu(FHandle, BarFor(Value, FHandle));
    UpdateBounds();
  }
}

void TCustomForm::SetBorderStyle(TBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  // The border is part of the styles that CreateParams works out, so a change needs a new window.
  RecreateWnd();
}

// Copies the picture into the form's own icon, so the caller keeps its object. Null replaces the
// icon with an empty one.
void TCustomForm::SetIcon(TIcon* Value) {
  if (Value)
    FIcon->Assign(Value);
  else
    FIcon = std::make_unique<TIcon>();
  // A skinned caption draws the icon itself: let its frame be painted again.
  if (HandleAllocated()) RedrawWindow(FHandle, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

void TCustomForm::SetBorderIcons(TBorderIcons Value) {
  if (FBorderIcons == Value) return;
  FBorderIcons = Value;
  RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle Value) {
  if (FFormStyle == Value) return;
  // Takes in both the old and the new style, and so is computed before the assignment: going from
  // fsMDIChild to fsNormal needs a new window as much as the way back.
  const bool mdi = FFormStyle == fsMDIChild || FFormStyle == fsMDIForm || Value == fsMDIChild || Value == fsMDIForm;
  FFormStyle = Value;
  // Document windows and MDI forms are made differently: the window is made again.
  if (mdi && HandleAllocated()) {
    RecreateWnd();
    return;
  }
  // Between the remaining styles just the topmost state differs, and that can be changed on a live
  // window.
  if (HandleAllocated())
    SetWindowPos(FHandle, Value == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

TWindowState TCustomForm::WindowState() const {
  // While a window exists, Windows is asked, because the user can maximise or restore it at any
  // time. The stored value answers before the window is made.
  if (!FHandle) return FWindowState;
  if (IsIconic(FHandle)) return wsMinimized;
  if (IsZoomed(FHandle)) return wsMaximized;
  return wsNormal;
}

void TCustomForm::SetWindowState(TWindowState Value) {
  FWindowState = Value;
  // ShowWindow on a hidden form would put it on the screen past SetVisible and without OnShow. The
  // state is just stored, and SetVisible applies it at the next showing.
  if (!FHandle || !Visible()) return;
  ShowWindow(FHandle, Value == wsMaximized ? SW_SHOWMAXIMIZED : Value == wsMinimized ? SW_MINIMIZE : SW_RESTORE);
}

void TCustomForm::SetActiveControl(TWinControl* Value) {
  // Null is allowed and clears the active control. The form itself or a control outside it would
  // make later focus calls go astray, so both raise an error.
  if (Value && (Value == this || !ContainsControl(Value))) throw EInvalidOperation("Invalid control for this form");
  FActiveControl = Value;
  // An inactive form must not pull the focus to itself; its WM_ACTIVATE handling gives the focus
  // to this control later.
  if (Value && FActive && Value->CanFocus()) Value->SetFocus();
}

// Works out the place that FPosition asks for and moves the form if it differs. SetVisible calls
// this at each showing, so a centred form that was moved and then hidden is centred again. A form
// of 320 by 240 on a screen of 1920 by 1080 goes to (1920 - 320) / 2 = 800 and (1080 - 240) / 2 =
// 420.
void TCustomForm::PlaceForm() {
  if (Parent() || FFormStyle == fsMDIChild) return;  // a form inside another control stays where it is put
  RECT wa = Screen()->WorkAreaRect();
  int l = FLeft, t = FTop;
  switch (FPosition) {
    case poScreenCenter:
    case poDesktopCenter:
      l = (Screen()->Width() - FWidth) / 2;
      t = (Screen()->Height() - FHeight) / 2;
      break;
    case poMainFormCenter:
    case poOwnerFormCenter: {
      // An owner that is not a form (the application, for one) makes the cast give null, and the
      // main form takes its place. The main form itself, or a program without one, falls back to
      // the centre of the screen.
      TCustomForm* o = FPosition == poOwnerFormCenter ? dynamic_cast<TCustomForm*>(Owner()) : nullptr;
      if (!o) o = Application()->MainForm();
      if (o && o != this) {
        // With the other form at left 100 and 800 wide, a form 320 wide goes to 100 + (800 - 320)
        // / 2 = 340.
        l = o->Left() + (o->Width() - FWidth) / 2;
        t = o->Top() + (o->Height() - FHeight) / 2;
      } else {
        l = (Screen()->Width() - FWidth) / 2;
        t = (Screen()->Height() - FHeight) / 2;
      }
      break;
    }
    case poDefault:
    case poDefaultPosOnly:
      l = wa.left + 40;
      t = wa.top + 40;
      break;
    default: break;
  }
  if (l != FLeft || t != FTop) SetBounds(l, t, FWidth, FHeight);
}

void TCustomForm::SetVisible(bool Value) {
  // A form marked visible is still shown again if it has no window or its window is hidden. Hiding
  // an already hidden form does nothing, so OnHide is not repeated.
  if (Visible() == Value && (!Value || (FHandle && IsWindowVisible(FHandle)))) return;
  if (Value) {
    // The order counts: OnShow runs with the window made and placed and the flag set, and
    // ShowWindow comes after it.
    HandleNeeded();
    PlaceForm();
    TControl::SetVisible(true);
    DoShow();
    int cmd = FWindowState == wsMaximized ? SW_SHOWMAXIMIZED : FWindowState == wsMinimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
    ShowWindow(FHandle, cmd);
    // The MDI client window decides which document is active, so the request goes to the parent
    // window. A minimised document is not brought forward.
    if (FFormStyle == fsMDIChild && FWindowState != wsMinimized && GetParent(FHandle))
      SendMessage(GetParent(FHandle), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(FHandle), 0);
    // The first showing picks the first control in tab order; a control chosen earlier is kept.
    // The focus moves at once only if this window is already the active one, otherwise WM_ACTIVATE
    // sees to it.
    if (!FActiveControl) {
      if (TWinControl* first = FindNextControl(nullptr, true, true, false)) FActiveControl = first;
    }
    if (GetActiveWindow() == FHandle && FActiveControl && FActiveControl->CanFocus()) FActiveControl->SetFocus();
  } else {
    DoHide();
    TControl::SetVisible(false);
    if (FHandle) ShowWindow(FHandle, SW_HIDE);
  }
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::Show() {
  SetVisible(true);
  // SetVisible returns early for a form already on the screen; it is still raised above the others
  // here.
  if (FHandle) BringWindowToTop(FHandle);
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || FModal) throw EInvalidOperation("Cannot make a visible window modal");
  // Every other enabled top-level window of the program is disabled while the form runs.
  std::vector<HWND> disabled;
  // Windows that are already disabled are left out of the list. With nested modal forms the inner
  // one therefore does not enable, on leaving, what the outer one had disabled.
  for (int i = 0; i < Screen()->FormCount(); ++i) {
    TCustomForm* f = Screen()->Forms(i);
    if (f != this && f->HandleAllocated() && IsWindowEnabled(f->Handle())) {
      EnableWindow(f->Handle(), FALSE);
      disabled.push_back(f->Handle());
    }
  }
  auto enableOthers = [&disabled] {
    // A form may have been destroyed while the loop ran, so each handle is tested before use.
    for (HWND h : disabled)
      if (IsWindow(h)) EnableWindow(h, TRUE);
  };
  HWND prevActive = GetActiveWindow();
  TModalLoop loop;
  FModalLoop = &loop;
  FModal = true;
  FModalResult = mrNone;
  Application()->ModalStarted();
  try {
    Show();
    SetActiveWindow(Handle());
    while (FModalResult == mrNone) {
      Application()->HandleMessage();
      // Must come straight after HandleMessage: if a handler freed the form, each member access
      // below would touch dead memory. The loop variable lives on the stack and can still be read.
      if (loop.Freed) break;
      // A program that is ending closes the form as if it had been cancelled.
      if (Application()->Terminated()) FModalResult = mrCancel;
      if (FModalResult != mrNone) {
        // Closing may be refused (OnCloseQuery) or turned into something else (OnClose).
        TModalResult mr = FModalResult;
        if (!CloseQuery()) {
          FModalResult = mrNone;
          continue;
        }
        TCloseAction action = caHide;
        if (OnClose) OnClose(this, action);
        if (action == caNone) {
          FModalResult = mrNone;
          continue;
        }
        // The handlers above may have changed FModalResult; the value that started the closing is
        // the one returned.
        FModalResult = mr;
        if (action == caFree) FReleasePending = true;
      }
      // A form hidden some other way, such as Hide called from a handler, ends the loop as
      // cancelled. Otherwise the other windows would stay disabled with no dialog left to close.
      if (FHandle && !IsWindowVisible(FHandle) && FModalResult == mrNone) FModalResult = mrCancel;
    }
  } catch (...) {
    // The program's other windows must be usable again before the exception travels on. The form's
    // members are reset if the form still exists.
    enableOthers();
    Application()->ModalFinished();
    if (!loop.Freed) {
      FModal = false;
      FModalLoop = nullptr;
    }
    throw;
  }
  // The others are enabled before this form hides: when the active window goes, Windows activates
  // an enabled one, and with none left in the program another program would come to the front.
  enableOthers();
  if (loop.Freed) {
    // The form went while its loop ran: nothing of it is left to hide or free.
    if (prevActive && IsWindow(prevActive)) SetActiveWindow(prevActive);
    Application()->ModalFinished();
    return mrCancel;
  }
  if (prevActive && IsWindow(prevActive)) SetActiveWindow(prevActive);
  Hide();
  Application()->ModalFinished();
  FModal = false;
  FModalLoop = nullptr;
  // Copied first, because Release deletes the form at once when it has no window.
  const TModalResult result = FModalResult;
  // A release asked for while the loop ran (caFree, or Release from a handler) frees the form
  // now that no loop of it is left.
  if (FReleasePending) {
    FReleasePending = false;
    Release();
  }
  return result;
}

bool TCustomForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TCustomForm::Close() {
  // Just sets the result here. The loop in ShowModal asks CloseQuery and OnClose when it sees it,
  // so asking here as well would run the handlers twice.
  if (FModal) {
    FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  // A document window is minimised (or, without a minimise button, stays) unless OnClose says otherwise.
  TCloseAction action = (Application()->MainForm() == this) ? caFree
                        : FFormStyle == fsMDIChild ? (FBorderIcons.Contains(biMinimize) ? caMinimize : caNone)
                                                   : caHide;
  if (OnClose) OnClose(this, action);
  switch (action) {
    case caNone: return;
    case caHide: Hide(); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    case caFree:
      // Closing the main form ends the program, and the form is hidden but not released. Other
      // forms are hidden and then released.
      if (Application()->MainForm() == this) Application()->Terminate();
      Hide();
      if (Application()->MainForm() != this) Release();
      break;
  }
}

void TCustomForm::Release() {
  if (FModal) {
    // Its modal loop is still on the stack: freed when the loop has ended.
    FReleasePending = true;
    return;
  }
  // Posting lets the handler that asked for the release, and the calls below it, finish before the
  // form goes. Without a window no message can arrive, so the form is deleted at once and the
  // caller must not use it afterwards.
  if (HandleAllocated()) PostMessage(FHandle, CM_RELEASE, 0, 0);
  else delete this;
}

void TCustomForm::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  ::SetFocus(Handle());
}

void TCustomForm::FocusControl(TWinControl* Control) {
  // Unlike SetActiveControl, this ignores an unsuitable control instead of raising an error.
  if (!Control || !Control->CanFocus()) return;
  FActiveControl = Control;
  if (Visible()) ::SetFocus(Control->Handle());
}

namespace {
// Offers an accelerator character to the controls below Parent until one takes it: in each
// parent its graphic controls (labels) first, then its windowed controls in tab order, each
// before its own children. So when two captions share a letter ("&Yes" and "&YesToAll"), the
// first in tab order wins.
LRESULT OfferDialogChar(TWinControl* Parent, WPARAM W, LPARAM L) {
  std::vector<TControl*> graphic;
  std::vector<TWinControl*> windowed;
  for (int i = 0; i < Parent->ControlCount(); ++i) {
    TControl* c = Parent->Controls(i);
    if (auto* w = dynamic_cast<TWinControl*>(c)) windowed.push_back(w);
    else graphic.push_back(c);
  }
  // The stable sort keeps controls with equal tab orders in the order of Controls(), so the winner
  // does not change from one call to the next.
  std::stable_sort(windowed.begin(), windowed.end(),
                   [](TWinControl* a, TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
  for (TControl* c : graphic)
    if (LRESULT r = c->Perform(CM_DIALOGCHAR, W, L)) return r;
  for (TWinControl* w : windowed) {
    if (LRESULT r = w->Perform(CM_DIALOGCHAR, W, L)) return r;
    if (LRESULT r = OfferDialogChar(w, W, L)) return r;
  }
  return 0;
}
}  // namespace

bool TCustomForm::SetFocusedControl(TWinControl* Control) {
  if (Control == this) {
    // The form itself got the focus: pass it on to the active control.
    if (FActiveControl && FActiveControl != this && FActiveControl->CanFocus()) {
      PostMessage(FActiveControl->Handle(), WM_NULL, 0, 0);
      ::SetFocus(FActiveControl->Handle());
      return true;
    }
    return false;
  }
  TWinControl* old = FFocusedControl;
  if (old == Control) return true;
  // Stored before the notices go out: a CM_EXIT or CM_ENTER handler that moves the focus again
  // enters this method anew and must find the current state.
  FFocusedControl = Control;
  FActiveControl = Control;
  // CM_EXIT for the controls being left, CM_ENTER for the controls being entered.
  if (old) {
    // Goes up from the old control and stops at the first parent that also holds the new one. From
    // an edit in panel A to an edit in panel B, the first edit and then A are left, then B and its
    // edit are entered. Within one panel, just the edits are told.
    for (TWinControl* c = old; c && c != this && !c->ContainsControl(Control); c = c->Parent()) c->Perform(CM_EXIT, 0, 0);
  }
  std::vector<TWinControl*> entering;
  for (TWinControl* c = Control; c && c != this && !(old && c->ContainsControl(old)); c = c->Parent()) entering.push_back(c);
  // Collected from the inside outwards and sent in reverse, so a container is entered before the
  // control in it.
  for (auto it = entering.rbegin(); it != entering.rend(); ++it) (*it)->Perform(CM_ENTER, 0, 0);
  // Every control of the form learns which control has the focus now (default buttons redraw).
  if (FFocusedControl == Control) Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(Control));
  return true;
}

// Clears the pointers also when the control that goes is a parent of the active or focused one,
// since they would otherwise point at a control no longer on the form.
void TCustomForm::ControlRemoving(TWinControl* Control) {
  if (FActiveControl && Control->ContainsControl(FActiveControl)) FActiveControl = nullptr;
  if (FFocusedControl && Control->ContainsControl(FFocusedControl)) FFocusedControl = nullptr;
}

bool TCustomForm::IsShortCut(const TMessage& KeyMessage) {
  WORD key = static_cast<WORD>(KeyMessage.WParam);
  // A modifier pressed alone is no shortcut; its state counts together with the key that follows
  // it.
  if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) return false;
  // The application's handler, then the form's, may take the key before menus and actions.
  TWMKey msg{KeyMessage.Msg, key, KeyMessage.LParam, 0};
  bool handled = false;
  if (Application()->OnShortCut) Application()->OnShortCut(msg, handled);
  if (!handled && OnShortCut) OnShortCut(msg, handled);
  if (handled) return true;
  TShortCut sc = ::ShortCut(key, KeyDataToShiftState(KeyMessage.LParam));
  if (FMenu && FMenu->IsShortCut(sc)) return true;
  // Multiple-document forms: a document's keys also reach the MDI form's menu, and the MDI
  // form's the document menu merged into its bar.
  if (FMenu && FMenu->Merged() && FMenu->Merged()->IsShortCut(sc)) return true;
  if (FFormStyle == fsMDIChild)
    if (TCustomForm* mf = MDIParentForm(); mf && mf->Menu() && mf->Menu()->IsShortCut(sc)) return true;
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* list = dynamic_cast<TActionList*>(Components(i)); list && list->IsShortCut(sc)) return true;
  return false;
}

// Returns true when the key is used up: a shortcut took it, or the key handler set it to 0.
// Another value set by the handler is written back, so the message goes on with the replaced key.
bool TCustomForm::DoKeyDown(TMessage& M) {
  if (IsShortCut(M)) return true;
  WORD key = static_cast<WORD>(M.WParam);
  KeyDown(key, KeyDataToShiftState(M.LParam));
  M.WParam = key;
  return key == 0;
}

bool TCustomForm::DoKeyUp(TMessage& M) {
  WORD key = static_cast<WORD>(M.WParam);
  KeyUp(key, KeyDataToShiftState(M.LParam));
  M.WParam = key;
  return key == 0;
}

bool TCustomForm::DoKeyPress(TMessage& M) {
  // The handler works with a single char, so codes from 0x80 up go on without being offered to it.
  if (M.WParam >= 0x80) return false;
  char ch = static_cast<char>(M.WParam);
  KeyPress(ch);
  // The cast through unsigned char prevents sign extension: a handler's 0xE9 stays 0xE9 in WParam
  // instead of becoming a huge number.
  M.WParam = static_cast<unsigned char>(ch);
  return ch == 0;
}

void TCustomForm::PaintWindow(HDC DC) {
  if (!OnPaint) return;
  FCanvas->Lock();
  // The canvas borrows the device context for the length of OnPaint. The handle is taken away
  // afterwards, because the context is no longer valid once painting ends.
  FCanvas->SetHandle(DC);
  FCanvas->Font()->Assign(Font());
  OnPaint(this);
  FCanvas->SetHandle(nullptr);
  FCanvas->Unlock();
}

void TCustomForm::Activate() {
  if (OnActivate) OnActivate(this);
}

void TCustomForm::Deactivate() {
  if (OnDeactivate) OnDeactivate(this);
}

// Cases that return keep the message from TWinControl; those that break let the base class handle
// it as well.
void TCustomForm::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_ACTIVATE: {
      // The high word of WParam tells whether the window is minimised, so the low word alone is
      // compared.
      bool active = LOWORD(M.WParam) != WA_INACTIVE;
      FActive = active;
      if (active) {
        Activate();
        if (FActiveControl && FActiveControl->CanFocus()) ::SetFocus(FActiveControl->Handle());
        else ::SetFocus(FHandle);
      } else {
        Deactivate();
      }
      M.Result = 0;
      return;
    }
    case WM_CLOSE:
      // The default handling of WM_CLOSE destroys the window at once. The message ends here, and
      // Close decides what happens.
      Close();
      return;
    case WM_MDIACTIVATE:
      if (FFormStyle == fsMDIChild) {
        // LParam is the window being activated. When it is another document nothing is done here,
        // as that document gets the same message and shows its own menu. Null means that no
        // document is left active.
        HWND activated = reinterpret_cast<HWND>(M.LParam);
        if (activated == FHandle) MDIChildActivated(true);
        else if (!activated) MDIChildActivated(false);
      }
      break;
    case WM_NCLBUTTONDOWN:
      if (M.WParam == HTMENU && FMenu) {
        RECT wr;
        GetWindowRect(FHandle, &wr);
        // Turns screen coordinates into window coordinates: a click at x 500 in a window whose
        // left edge is at 480 gives 20. The macros keep the sign, which matters on monitors to the
        // left of or above the primary one.
        POINT p{GET_X_LPARAM(M.LParam) - wr.left, GET_Y_LPARAM(M.LParam) - wr.top};
        FMenu->OpenItem(FHandle, FMenu->ItemAt(FHandle, p));
        return;
      }
      break;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of a system command itself, so they are masked off before
      // the comparison.
      if ((M.WParam & 0xFFF0) == SC_KEYMENU && FMenu && FMenu->KeyMenu(FHandle, static_cast<char>(M.LParam))) {
        M.Result = 0;
        return;
      }
      if ((M.WParam & 0xFFF0) == SC_KEYMENU && M.LParam) {
        // Alt and a character no menu item takes: the controls may claim it as their
        // accelerator (CM_DIALOGCHAR, the character in WParam; non-zero result: taken).
        if (OfferDialogChar(this, static_cast<WPARAM>(M.LParam), 0)) {
          M.Result = 0;
          return;
        }
      }
      break;
    case WM_COMMAND:
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
    case WM_MENUSELECT:
    case WM_MENUCHAR:
      if (MenuOwnerMessage(M)) return;
      break;
    case CM_RELEASE:
      // Posted before the form went into a modal loop that is still running (a nested loop
      // reads it): the loop frees the form when it ends.
      if (FModal) {
        FReleasePending = true;
        return;
      }
      // No member may be used after this, so the case must return and not fall out to the base
      // class.
      delete this;
      return;
    case CM_DIALOGCHAR:
      // An accelerator: the first control whose caption has it takes it.
      M.Result = OfferDialogChar(this, M.WParam, M.LParam);
      return;
    case CM_DIALOGKEY: {
      UINT key = static_cast<UINT>(M.WParam);
      // GetKeyState sets the high bit while a key is down, which makes the value negative.
      bool shift = GetKeyState(VK_SHIFT) < 0;
      // With Ctrl held, Tab is not taken here and goes on to the controls further down.
      if (key == VK_TAB && GetKeyState(VK_CONTROL) >= 0) {
        SelectNext(FActiveControl, !shift, true);
        M.Result = 1;
        return;
      }
      // The four arrow codes follow one another (left, up, right, down), so the range test covers
      // them. Right and down go forward, left and up back.
      if (key >= VK_LEFT && key <= VK_DOWN && FActiveControl) {
        // Arrows move among the siblings of the active control (a group of radio buttons); a
        // radio button reached this way is checked.
        TWinControl* from = FActiveControl;
        TWinControl* group = from->Parent() ? from->Parent() : this;
        if (TWinControl* next = group->FindNextControl(from, key == VK_RIGHT || key == VK_DOWN, false, true)) {
          next->SetFocus();
          // The radio button is checked only if it really got the focus, since a focus handler may
          // have moved it elsewhere.
          if (auto* radio = dynamic_cast<TRadioButton*>(next); radio && radio->Focused()) radio->SetChecked(true);
        }
        M.Result = 1;
        return;
      }
      // Enter and Escape go to the default and cancel buttons (any control may claim them).
      std::vector<TWinControl*> all;
      GetTabOrderList(all);
      for (TWinControl* c : all)
        if (c->Perform(CM_DIALOGKEY, M.WParam, M.LParam)) {
          M.Result = 1;
          return;
        }
      M.Result = 0;
      return;
    }
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(M.LParam);
      // A constraint of 0 means no limit and leaves the value Windows has filled in.
      if (Constraints().MinWidth) mm->ptMinTrackSize.x = Constraints().MinWidth;
      if (Constraints().MinHeight) mm->ptMinTrackSize.y = Constraints().MinHeight;
      if (Constraints().MaxWidth) mm->ptMaxTrackSize.x = Constraints().MaxWidth;
      if (Constraints().MaxHeight) mm->ptMaxTrackSize.y = Constraints().MaxHeight;
      return;
    }
    case WM_SIZE:
      // Follows what the user does with the caption buttons, so a form that is hidden and shown
      // again returns in the same state.
      if (M.WParam == SIZE_MAXIMIZED) FWindowState = wsMaximized;
      else if (M.WParam == SIZE_MINIMIZED) FWindowState = wsMinimized;
      else FWindowState = wsNormal;
      break;
  }
  TWinControl::WndProc(M);
}

// ---- TApplication ----
TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

TApplication::~TApplication() = default;

// Makes sure the screen exists, and with it the lookup of forms by name, before forms are loaded.
void TApplication::Initialize() { Screen(); }

void TApplication::Run() {
  if (FMainForm && FShowMainForm) FMainForm->Show();
  while (!FTerminated) {
    HandleMessage();
    // A main form whose window was never made does not end the program; one that has a window and
    // is hidden does.
    if (FMainForm && FMainForm->HandleAllocated() && !IsWindowVisible(FMainForm->Handle()) && !FMainForm->Visible()) {
      // The main form went away (closed): the program ends.
      if (!FMainForm->Visible()) FTerminated = true;
    }
  }
}

void TApplication::Terminate() {
  FTerminated = true;
  // The flag ends the loops in this class. WM_QUIT also wakes a waiting loop and ends those
  // Windows runs itself, such as that of a message box.
  PostQuitMessage(0);
}

// The application's own handler comes first, then the event components in the order they were
// added, until one reports the message handled. The size is read at each turn, as a handler may
// add or remove components.
bool TApplication::DispatchOnMessage(MSG& Msg) {
  bool handled = false;
  if (OnMessage) OnMessage(Msg, handled);
  for (size_t i = 0; i < FEvents.size() && !handled; ++i)
    if (FEvents[i]->OnMessage) FEvents[i]->OnMessage(Msg, handled);
  return handled;
}

// Handles at most one message without waiting. False means the queue was empty; WM_QUIT counts as
// a message and sets FTerminated.
bool TApplication::ProcessMessage(MSG& Msg) {
  if (!PeekMessage(&Msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (Msg.message == WM_QUIT) {
    FTerminated = true;
    return true;
  }
  // Caught for each message, so one failing handler does not end the loop around it.
  try {
    if (Msg.message == WM_MOUSEMOVE) HintMouseMessage(Msg);
    // A press hides the hint (shown or waiting for its pause): the menu or window the press
    // opens must not lie under it. The control stays current, so the hint comes again only
    // after the mouse has left its part.
    switch (Msg.message) {
      case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
      case WM_NCLBUTTONDOWN: case WM_NCRBUTTONDOWN:
      case WM_KEYDOWN: case WM_SYSKEYDOWN:
        HideHintWindow();
        break;
      default:
        break;
    }
    if (!DispatchOnMessage(Msg)) {
      TranslateMessage(&Msg);
      DispatchMessage(&Msg);
    }
  } catch (const Exception& e) {
    HandleException(this, e);
  }
  return true;
}

// Empties the queue without sleeping, for use inside long work. Other handlers run during the
// call, possibly the caller's own again.
void TApplication::ProcessMessages() {
  MSG m;
  CheckSynchronize();
  while (ProcessMessage(m)) {
    if (FTerminated) break;
  }
}

void TApplication::Idle() {
  bool done = true;
  if (OnIdle) OnIdle(this, done);
  for (auto* e : FEvents)
    if (e->OnIdle) e->OnIdle(this, done);
  CheckSynchronize();
}

// One turn of the pump: queued thread work, then a single message, or with none waiting the idle
// handlers and a sleep until something arrives.
void TApplication::HandleMessage() {
  MSG m;
  try {
    CheckSynchronize();
  } catch (const Exception& e) {
    HandleException(this, e);
  }
  if (ProcessMessage(m)) return;
  Idle();
  // After termination there may be no further message to wake the thread, so it must not sleep.
  if (!FTerminated) WaitMessage();
}

void TApplication::ShowException(const Exception& E) {
  std::string msg = E.Message();
  // "File not found" is shown as "File not found."; a text that ends with a full stop stays as it
  // is.
  if (!msg.empty() && msg.back() != '.') msg += ".";
  ::MessageBox(nullptr, msg, FTitle, MB_OK | MB_ICONSTOP);
}

void TApplication::HandleException(TObject* Sender, const Exception& E) {
  if (OnException) {
    OnException(Sender, E);
    return;
  }
  // Just the first component with a handler gets the exception, unlike OnMessage, which goes down
  // the list until one takes the message.
  for (auto* ev : FEvents)
    if (ev->OnException) {
      ev->OnException(Sender, E);
      return;
    }
  // EAbort is silent by default, but the handlers above have had it like any other exception.
  if (dynamic_cast<const EAbort*>(&E)) return;
  ShowException(E);
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, UINT Flags) {
  // Owned by the active form, the box disables that form while it is open. With none active it has
  // no owner.
  TCustomForm* f = Screen()->ActiveForm();
  return ::MessageBox(f && f->HandleAllocated() ? f->Handle() : nullptr, Text, Caption, Flags);
}

void TApplication::AddEvents(TApplicationEvents* E) { FEvents.push_back(E); }
// The list holds plain pointers, so a component has to leave it before it dies; the destructor of
// TApplicationEvents does this.
void TApplication::RemoveEvents(TApplicationEvents* E) {
  FEvents.erase(std::remove(FEvents.begin(), FEvents.end(), E), FEvents.end());
}

void TApplication::NotifyForms(UINT Msg) {
  // Perform calls the form directly instead of going through the queue, so hidden forms and those
  // without a window are told too.
  for (int i = 0; i < Screen()->FormCount(); ++i) Screen()->Forms(i)->Perform(Msg, 0, 0);
}

TApplicationEvents::TApplicationEvents(TComponent* AOwner) : TComponent(AOwner) { Application()->AddEvents(this); }
TApplicationEvents::~TApplicationEvents() { Application()->RemoveEvents(this); }

// ---- TScreen ----
TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {
  // Every living form is a global component under its Name (dock layouts and references in
  // streams find forms this way); a form that is gone is no longer in the list.
  RegisterFindGlobalComponentProc([](const std::string& Name) -> TComponent* {
    // An empty name must not match the forms that have none.
    if (Name.empty() || !gScreen) return nullptr;
    for (int i = 0; i < gScreen->FormCount(); ++i)
      if (CompareText(gScreen->Forms(i)->Name(), Name) == 0) return gScreen->Forms(i);
    return nullptr;
  });
}
TScreen::~TScreen() = default;

void TScreen::RemoveForm(TCustomForm* F) { FForms.erase(std::remove(FForms.begin(), FForms.end(), F), FForms.end()); }

TCustomForm* TScreen::ActiveForm() const {
  // GetActiveWindow knows the calling thread's windows alone, so the result is null while another
  // program is in front. HandleAllocated is tested first because asking for Handle could create a
  // window.
  HWND a = GetActiveWindow();
  for (TCustomForm* f : FForms)
    if (f->HandleAllocated() && const_cast<TCustomForm*>(f)->Handle() == a) return f;
  return nullptr;
}

TWinControl* TScreen::ActiveControl() const {
  TCustomForm* f = ActiveForm();
  return f ? f->ActiveControl() : nullptr;
}

void TScreen::SetCursor(TCursor Value) {
  // FCursor keeps crDefault as it was set, while the arrow is what appears on the screen.
  FCursor = Value;
  ::SetCursor(Cursors(Value == crDefault ? int(crArrow) : int(Value)));
}

HCURSOR TScreen::Cursors(int Index) const {
  // Registered cursors win over the built-in ones, even under a built-in number. An index known to
  // neither gives the arrow, and crNone gives null, which shows no cursor.
  auto it = FCursors.find(Index);
  if (it != FCursors.end()) return it->second;
  LPCSTR id = IDC_ARROW;
  switch (Index) {
    case crNone: return nullptr;
    case crCross: id = IDC_CROSS; break;
    case crIBeam: id = IDC_IBEAM; break;
    case crSizeNESW: id = IDC_SIZENESW; break;
    case crSizeNS: case crVSplit: id = IDC_SIZENS; break;
    case crSizeNWSE: id = IDC_SIZENWSE; break;
    case crSizeWE: case crHSplit: id = IDC_SIZEWE; break;
    case crUpArrow: id = IDC_UPARROW; break;
    case crHourGlass: case crSQLWait: id = IDC_WAIT; break;
    case crNo: case crNoDrop: id = IDC_NO; break;
    case crAppStart: id = IDC_APPSTARTING; break;
    case crHelp: id = IDC_HELP; break;
    case crHandPoint: id = IDC_HAND; break;
    case crSizeAll: id = IDC_SIZEALL; break;
  }
  return LoadCursor(nullptr, id);
}

void TScreen::SetCursors(int Index, HCURSOR Handle) {
  // A null handle removes the entry, and the built-in cursor for that index shows again. The old
  // cursor is not destroyed here.
  if (Handle) FCursors[Index] = Handle;
  else FCursors.erase(Index);
}

// Width and Height measure the primary monitor; the Desktop functions measure the rectangle around
// all monitors.
int TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
int TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }

RECT TScreen::WorkAreaRect() const {
  RECT r;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

// Can be negative: a monitor 1920 wide to the left of the primary one gives -1920.
int TScreen::DesktopLeft() const { return GetSystemMetrics(SM_XVIRTUALSCREEN); }
int TScreen::DesktopTop() const { return GetSystemMetrics(SM_YVIRTUALSCREEN); }
int TScreen::DesktopWidth() const { return GetSystemMetrics(SM_CXVIRTUALSCREEN); }
int TScreen::DesktopHeight() const { return GetSystemMetrics(SM_CYVIRTUALSCREEN); }

RECT TMonitor::BoundsRect() const {
  MONITORINFO mi;
  return GetMonitorInfo(FHandle, &mi) ? mi.rcMonitor : RECT{0, 0, 0, 0};
}

RECT TMonitor::WorkareaRect() const {
  MONITORINFO mi;
  return GetMonitorInfo(FHandle, &mi) ? mi.rcWork : RECT{0, 0, 0, 0};
}

bool TMonitor::Primary() const {
  MONITORINFO mi;
  return GetMonitorInfo(FHandle, &mi) && (mi.dwFlags & MONITORINFOF_PRIMARY);
}

// Keeps the TMonitor objects while the handles and their order are unchanged, so pointers handed
// out earlier stay good. After a change the whole list is made anew, and older pointers are no
// longer valid.
void TScreen::RefreshMonitors() const {
  std::vector<HMONITOR> handles;
  // The API takes a plain function, so the lambda cannot capture the vector and gets it through
  // the LPARAM. Returning TRUE asks for the next monitor.
  EnumDisplayMonitors(nullptr, nullptr, [](HMONITOR m, HDC, RECT*, LPARAM p) -> BOOL {
    reinterpret_cast<std::vector<HMONITOR>*>(p)->push_back(m);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&handles));
  bool same = handles.size() == FMonitors.size();
  for (size_t i = 0; same && i < handles.size(); ++i) same = FMonitors[i]->Handle() == handles[i];
  if (same) return;
  FMonitors.clear();
  for (size_t i = 0; i < handles.size(); ++i)
    FMonitors.push_back(std::make_unique<TMonitor>(handles[i], static_cast<int>(i)));
}

TMonitor* TScreen::FindMonitor(HMONITOR Handle) const {
  // The API gives null when mdNull was asked for and no monitor matches; this passes it on.
  if (!Handle) return nullptr;
  RefreshMonitors();
  for (const auto& m : FMonitors)
    if (m->Handle() == Handle) return m.get();
  return nullptr;
}

int TScreen::MonitorCount() const {
  RefreshMonitors();
  return static_cast<int>(FMonitors.size());
}

TMonitor* TScreen::Monitors(int Index) const {
  // Refreshed before the test, so the index is checked against the monitors present now: 0 to
  // MonitorCount() - 1.
  RefreshMonitors();
  if (Index < 0 || Index >= static_cast<int>(FMonitors.size()))
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FMonitors[static_cast<size_t>(Index)].get();
}

namespace {
DWORD MonitorFlags(TMonitorDefaultTo Default) {
  switch (Default) {
    case mdNull: return MONITOR_DEFAULTTONULL;
    case mdPrimary: return MONITOR_DEFAULTTOPRIMARY;
    case mdNearest: break;
  }
  return MONITOR_DEFAULTTONEAREST;
}
}  // namespace

TMonitor* TScreen::PrimaryMonitor() const {
  // The primary monitor has its top left corner at (0, 0), so this point lies on it.
  return FindMonitor(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

TMonitor* TScreen::MonitorFromPoint(POINT Point, TMonitorDefaultTo Default) const {
  return FindMonitor(::MonitorFromPoint(Point, MonitorFlags(Default)));
}

TMonitor* TScreen::MonitorFromRect(const RECT& Rect, TMonitorDefaultTo Default) const {
  return FindMonitor(::MonitorFromRect(&Rect, MonitorFlags(Default)));
}

TMonitor* TScreen::MonitorFromWindow(HWND Handle, TMonitorDefaultTo Default) const {
  return FindMonitor(::MonitorFromWindow(Handle, MonitorFlags(Default)));
}
