// Common controls: status bar, progress bar, page control with tab sheets.
#include "platform/vcl/comctrls.h"

#include <algorithm>
#include <memory>

#include "platform/rtl/typinfo.h"
// Draws and drives a status bar, a progress bar and a tabbed page control with GDI calls. Setters
// store a value and invalidate, and painting later reads the stored state back. The page control
// holds plain pointers to its sheets: a sheet joins or leaves through SetPageControl, which keeps
// the sheet's FPageControl and the control's FPages in step. Page changes go through SetActivePage
// to ShowPage, which hides one sheet and shows another; OnChanging and OnChange run in
// SelectNextPage and the mouse handling, not when SetActivePage is called directly.
ORV_CLASS_IMPL(TStatusPanel, TCollectionItem)
ORV_CLASS_IMPL(TStatusPanels, TCollection)
ORV_CLASS_IMPL(TStatusBar, TCustomControl)
ORV_CLASS_IMPL(TProgressBar, TWinControl)
ORV_CLASS_IMPL(TTabSheet, TWinControl)
ORV_CLASS_IMPL(TPageControl, TCustomControl)

namespace {
// Measures with f selected into dc and puts the old font back, so the caller's DC is unchanged.
// The size starts at zero, so a failed measurement gives 0.
int TextWidthOf(HDC dc, TFont* f, const std::string& s) {
  HGDIOBJ old = SelectObject(dc, f->Handle());
  SIZE sz{0, 0};
  GetTextExtentPoint32(dc, s.c_str(), static_cast<int>(s.size()), &sz);
  SelectObject(dc, old);
  return sz.cx;
}
}  // namespace

// ---- TStatusBar ----
TStatusBar::TStatusBar(TComponent* AOwner) : TCustomControl(AOwner), FPanels(std::make_unique<TStatusPanels>(this)) {
  FHeight = 19;
  SetColor(clBtnFace);
  SetAlign(alBottom);
}

// The panels go while the bar is still whole (their last change notice repaints it).
TStatusBar::~TStatusBar() { FPanels.reset(); }

// The collection owns the panel, so the reference dangles after ClearPanels. Plain writes to the
// panel's fields do not repaint the bar; later text changes go through SetPanelText.
TStatusPanel& TStatusBar::AddPanel() {
  TStatusPanel* p = FPanels->Add();
  Invalidate();
  return *p;
}

void TStatusBar::ClearPanels() {
  FPanels->Clear();
  Invalidate();
}

void TStatusBar::SetSimpleText(const std::string& Value) {
  FSimpleText = Value;
  Invalidate();
}

void TStatusBar::SetSimplePanel(bool Value) {
  FSimplePanel = Value;
  Invalidate();
}

void TStatusBar::SetPanelText(int Index, const std::string& Value) {
  Panels(Index).Text = Value;
  Invalidate();
}

void TStatusBar::SetSizeGrip(bool Value) {
  FSizeGrip = Value;
  Invalidate();
}

bool TStatusBar::GripShown() {
  if (!FSizeGrip || !HandleAllocated()) return false;
  // The frame that matters belongs to the top-level window, however deep the bar is nested in it.
  HWND root = GetAncestor(Handle(), GA_ROOT);
  LONG_PTR style = GetWindowLongPtr(root, GWL_STYLE);
  return (style & WS_THICKFRAME) && !(style & WS_MAXIMIZE);
}

void TStatusBar::Paint() {
  HDC dc = Canvas()->Handle();
  RECT r = ClientRect();
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(r);
  HGDIOBJ old = SelectObject(dc, Font()->Handle());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorToRGB(Font()->Color()));
  // Takes the rectangle by value, so shrinking it for the text leaves the caller's copy alone.
  // DT_NOPREFIX makes an ampersand in the text show as itself.
  auto cell = [&](RECT c, const std::string& text, TAlignment a) {
    DrawEdge(dc, &c, BDR_SUNKENOUTER, BF_RECT);
    InflateRect(&c, -3, -1);
    UINT f = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (a == taCenter ? UINT(DT_CENTER) : a == taRightJustify ? UINT(DT_RIGHT) : 0u);
    DrawText(dc, text.c_str(), -1, &c, f);
  };
  if (FSimplePanel || PanelCount() == 0) {
    cell(RECT{0, 2, r.right, r.bottom}, FSimpleText, taLeftJustify);
  } else {
    int x = 0;
    for (int i = 0; i < PanelCount(); ++i) {
      const TStatusPanel& p = Panels(i);
      // The last panel runs to the right edge whatever its Width; the lower bound of 0 covers
      // earlier panels that already pass that edge. In a bar 200 wide with three panels of 50, the
      // third starts at 100 and gets w = 100.
      int w = i + 1 == PanelCount() ? std::max(0, static_cast<int>(r.right) - x) : p.Width;
      // The cell ends 2 pixels short of the next panel's start, which leaves a gap between the
      // sunken edges.
      cell(RECT{x, 2, x + w - 2, r.bottom}, p.Text, p.Alignment);
      x += w;
    }
  }
  SelectObject(dc, old);
  if (GripShown()) {
    // Three pairs of diagonal lines (highlight above shadow) in the corner square.
    const int size = GetSystemMetrics(SM_CXVSCROLL);
    RECT g{r.right - size, r.bottom - size, r.right, r.bottom};
    FillRect(dc, &g, GetSysColorBrush(COLOR_BTNFACE));
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ keep = SelectObject(dc, dark);
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) {
        // Two shadow lines then a highlight line, each from the right edge down to the bottom.
        const int e = 4 * k + 2 + j;
        // The offsets e run 2, 3, 4, then 6, 7, 8, then 10, 11, 12; the skipped 5 and 9 separate
        // the groups. LineTo leaves out its end point, so the last pixel drawn is on the bottom
        // row.
        SelectObject(dc, j == 2 ? light : dark);
        MoveToEx(dc, r.right - 1, r.bottom - 1 - e, nullptr);
        LineTo(dc, r.right - 2 - e, r.bottom);
      }
    // The pens must be out of the DC before they are deleted.
    SelectObject(dc, keep);
    DeleteObject(light);
    DeleteObject(dark);
  }
}

// ---- TProgressBar ----
TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner) {
  FWidth = 150;
  FHeight = 16;
  SetColor(clBtnFace);
}

void TProgressBar::SetMin(int Value) {
  FMin = Value;
  // Min pushes Max up rather than being refused, since std::clamp in SetPosition needs Min <= Max.
  // With 0..100 at 30, SetMin(120) gives the range 120..120 and position 120.
  if (FMax < FMin) FMax = FMin;
  SetPosition(FPosition);
}

void TProgressBar::SetMax(int Value) {
  FMax = Value;
  // The mirror of SetMin: a Max below Min pulls Min down with it, and the position is clamped
  // again.
  if (FMin > FMax) FMin = FMax;
  SetPosition(FPosition);
}

void TProgressBar::SetPosition(int Value) {
  FPosition = std::clamp(Value, FMin, FMax);
  Invalidate();
}

void TProgressBar::WndProc(TMessage& M) {
  switch (M.Msg) {
    case PBM_SETPOS: {
      // The message answers with the position before the change, so it is read before SetPosition
      // overwrites it.
      int old = FPosition;
      SetPosition(static_cast<int>(M.WParam));
      M.Result = old;
      return;
    }
    case PBM_GETPOS: M.Result = FPosition; return;
    case PBM_SETRANGE:
      FMin = LOWORD(M.LParam);
      FMax = HIWORD(M.LParam);
      SetPosition(FPosition);
      return;
  }
  TWinControl::WndProc(M);
}

void TProgressBar::PaintWindow(HDC DC) {
  RECT r = ClientRect();
  RECT e = r;
  DrawEdge(DC, &e, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  int span = FMax - FMin;
  // The product is taken in 64 bits, as width times position can overflow an int. For 0..100 at 25
  // and an inner width of 148 the fill is 148 * 25 / 100 = 37 pixels. An empty range draws no fill
  // and avoids dividing by zero.
  int w = span > 0 ? static_cast<int>(static_cast<int64_t>(e.right - e.left) * (FPosition - FMin) / span) : 0;
  RECT fill{e.left, e.top, e.left + w, e.bottom};
  FillRect(DC, &fill, GetSysColorBrush(COLOR_HIGHLIGHT));
}

// ---- TTabSheet ----
TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
  // A sheet starts hidden; ShowPage makes it visible when it becomes the active page.
  SetVisible(false);
  SetAlign(alClient);
  SetColor(clBtnFace);
  ControlStyle() += csAcceptsControls;
}

// Leaves the page control so that FPages keeps no pointer to a destroyed sheet. Does nothing when
// the page control went first, since its destructor has cleared FPageControl.
TTabSheet::~TTabSheet() { SetPageControl(nullptr); }

// The old control drops the sheet while FPageControl still names it, because RemovePage looks up
// the index through it. The new parent is set before InsertPage, which may show the sheet at once.
void TTabSheet::SetPageControl(TPageControl* Value) {
  if (FPageControl == Value) return;
  if (FPageControl) FPageControl->RemovePage(this);
  SetParent(Value);
  if (Value) Value->InsertPage(this);
}

void TTabSheet::SetTabVisible(bool Value) {
  FTabVisible = Value;
  // Only the tab row changes: an active sheet stays active when its tab is hidden.
  if (FPageControl) FPageControl->Invalidate();
}

int TTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  auto& v = FPageControl->FPages;
  return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
}

// ---- TPageControl ----
TPageControl::TPageControl(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 289;
  FHeight = 193;
  FTabStop = true;
  SetColor(clBtnFace);
}

TPageControl::~TPageControl() {
  // The sheets may outlive this control, so each forgets it; otherwise their destructors would
  // call RemovePage on a dead object.
  for (TTabSheet* p : FPages) p->FPageControl = nullptr;
}

void TPageControl::InsertPage(TTabSheet* Page) {
  Page->FPageControl = this;
  FPages.push_back(Page);
  // The first sheet added becomes active by itself; later ones stay hidden until chosen.
  if (!FActivePage) SetActivePage(Page);
  Invalidate();
}

void TPageControl::RemovePage(TTabSheet* Page) {
  // The index is read before the erase, while the sheet can still be found in FPages.
  int i = Page->PageIndex();
  FPages.erase(std::remove(FPages.begin(), FPages.end(), Page), FPages.end());
  Page->FPageControl = nullptr;
  if (FActivePage == Page) {
    // Cleared first so that ShowPage does not hide the leaving sheet or run its OnHide. The sheet
    // that moved into the freed index takes over, or the new last one: from A, B, C, removing
    // active B (1) activates C, and removing active C (2) gives min(2, 1) = 1, which is B.
    FActivePage = nullptr;
    if (!FPages.empty()) SetActivePage(FPages[std::min(static_cast<size_t>(std::max(i, 0)), FPages.size() - 1)]);
  }
  Invalidate();
}

// OnHide runs while FActivePage is still the old sheet, OnShow when it is already the new one.
// Null leaves no page shown.
void TPageControl::ShowPage(TTabSheet* Page) {
  if (FActivePage && FActivePage != Page) {
    FActivePage->SetVisible(false);
    if (FActivePage->OnHide) FActivePage->OnHide(FActivePage);
  }
  FActivePage = Page;
  if (Page) {
    Page->BringToFront();
    Page->SetVisible(true);
    if (Page->OnShow) Page->OnShow(Page);
  }
  Realign();
  Invalidate();
}

void TPageControl::SetActivePage(TTabSheet* Page) {
  // A sheet of another page control is ignored; null is accepted and deactivates the current page.
  if (Page && Page->FPageControl != this) return;
  if (Page == FActivePage) return;
  ShowPage(Page);
}

int TPageControl::ActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(int Value) {
  // An index out of range means no active page, not an error.
  SetActivePage(Value >= 0 && Value < PageCount() ? FPages[static_cast<size_t>(Value)] : nullptr);
}

// Keeps the sheets below the tab row and inside the raised edge: a rectangle of 0, 0, 289, 193
// becomes 4, 24, 285, 189.
void TPageControl::AlignControls(TControl* AControl, RECT& Rect) {
  Rect.top += TabHeight();
  InflateRect(&Rect, -4, -4);
  TCustomControl::AlignControls(AControl, Rect);
}

// Adds up the widths of the visible tabs from x = 2, measured on the screen DC in the control's
// font. With a first caption 30 pixels wide, that tab spans 2 to 48 and the next starts at 48. A
// hidden tab or a bad index gives an empty rectangle.
RECT TPageControl::TabRect(int PageIndex) {
  HDC dc = GetDC(nullptr);
  int x = 2;
  RECT out{0, 0, 0, 0};
  for (int i = 0; i < PageCount(); ++i) {
    TTabSheet* p = FPages[static_cast<size_t>(i)];
    if (!p->TabVisible()) continue;
    int w = TextWidthOf(dc, Font(), p->Caption()) + 16;
    if (i == PageIndex) out = RECT{x, 2, x + w, TabHeight()};
    x += w;
  }
  ReleaseDC(nullptr, dc);
  return out;
}

int TPageControl::IndexOfTabAt(int X, int Y) {
  for (int i = 0; i < PageCount(); ++i) {
    if (!FPages[static_cast<size_t>(i)]->TabVisible()) continue;
    RECT r = TabRect(i);
    // PtInRect leaves out the right and bottom edges, so a point on the border of two tabs belongs
    // to the right one.
    if (PtInRect(&r, POINT{X, Y})) return i;
  }
  return -1;
}

void TPageControl::SelectNextPage(bool GoForward) {
  int n = PageCount();
  if (n == 0) return;
  int cur = ActivePageIndex();
  for (int k = 1; k <= n; ++k) {
    // Wraps in both directions; adding n repairs the negative remainder in C++. With 3 pages,
    // forward from 2 gives 3 % 3 = 0, and back from 0 gives (-1 + 3) % 3 = 2.
    int i = ((cur + (GoForward ? k : -k)) % n + n) % n;
    if (FPages[static_cast<size_t>(i)]->TabVisible()) {
      bool allow = true;
      if (OnChanging) OnChanging(this, allow);
      // A refusal ends the search; the tabs after it are not tried.
      if (!allow) return;
      SetActivePageIndex(i);
      if (OnChange) OnChange(this);
      return;
    }
  }
}

void TPageControl::WndProc(TMessage& M) {
  if (M.Msg == WM_SETFOCUS || M.Msg == WM_KILLFOCUS) Invalidate();  // the focus rectangle
  if (M.Msg == WM_LBUTTONDOWN) {
    int i = IndexOfTabAt(GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam));
    if (i >= 0 && i != ActivePageIndex()) {
      bool allow = true;
      // The handler is asked before anything changes, so a refusal leaves the page as it was. The
      // click then still reaches the inherited handling.
      if (OnChanging) OnChanging(this, allow);
      if (allow) {
        SetActivePageIndex(i);
        if (OnChange) OnChange(this);
      }
    }
  }
  if (M.Msg == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0 && M.WParam == VK_TAB) {
    // A negative GetKeyState means the key is down, so without Shift the pages go forward.
    SelectNextPage(GetKeyState(VK_SHIFT) >= 0);
    return;
  }
  if (M.Msg == CM_DIALOGKEY && M.WParam == VK_TAB && GetKeyState(VK_CONTROL) < 0 && HandleAllocated()) {
    // Ctrl+Tab from a control on a page (the form offers it to every control) turns the page as
    // from the tabs; the focus comes to the tabs, since the page that held it is hidden now.
    HWND focus = GetFocus();
    // Only for focus inside this control's children; with the focus on the tabs themselves, the
    // WM_KEYDOWN branch does the work.
    if (focus != nullptr && focus != FHandle && IsChild(FHandle, focus)) {
      const int before = ActivePageIndex();
      SelectNextPage(GetKeyState(VK_SHIFT) >= 0);
      // If OnChanging refused, the page is still shown and the focus stays where it was.
      if (ActivePageIndex() != before && CanFocus()) SetFocus();
      M.Result = 1;
      return;
    }
  }
  TCustomControl::WndProc(M);
}

void TPageControl::Paint() {
  HDC dc = Canvas()->Handle();
  RECT r = ClientRect();
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(r);
  RECT body{0, TabHeight(), r.right, r.bottom};
  DrawEdge(dc, &body, EDGE_RAISED, BF_RECT);
  HGDIOBJ old = SelectObject(dc, Font()->Handle());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorToRGB(Font()->Color()));
  for (int i = 0; i < PageCount(); ++i) {
    if (!FPages[static_cast<size_t>(i)]->TabVisible()) continue;
    RECT t = TabRect(i);
    bool active = FPages[static_cast<size_t>(i)] == FActivePage;
    if (active) InflateRect(&t, 2, 2);
    // The active tab reaches one pixel into the body and paints over the top row of its edge, so
    // tab and page look joined.
    t.bottom = TabHeight() + (active ? 1 : 0);
    FillRect(dc, &t, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &t, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    DrawText(dc, FPages[static_cast<size_t>(i)]->Caption().c_str(), -1, &t, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    if (active && Focused()) {
      // The focused page control marks its active tab.
      RECT f = t;
      InflateRect(&f, -3, -3);
      DrawFocusRect(dc, &f);
    }
  }
  SelectObject(dc, old);
}

// Window class "msctls_statusbar32", the name other code (the skinners) looks for.
void TStatusBar::CreateParams(TCreateParams& P) {
  TCustomControl::CreateParams(P);
  P.WinClassName = "msctls_statusbar32";
}

// Window class "msctls_progress32", the name other code (the skinners) looks for.
void TProgressBar::CreateParams(TCreateParams& P) {
  TWinControl::CreateParams(P);
  P.WinClassName = "msctls_progress32";
}

// ---- Published properties ----

void TTabSheet::SetParentComponent(TComponent* Value) {
  if (auto* pages = dynamic_cast<TPageControl*>(Value)) SetPageControl(pages);
  else TWinControl::SetParentComponent(Value);
}

void TStatusPanel::Publish(TPublisher<TStatusPanel>& P) {
  P.Prop("Alignment", &TStatusPanel::Alignment).Default(taLeftJustify);
  P.Prop("Text", &TStatusPanel::Text);
  P.Prop("Width", &TStatusPanel::Width);
}

void TStatusPanel::Assign(TPersistent* Source) {
  auto* s = dynamic_cast<TStatusPanel*>(Source);
  if (!s) return TCollectionItem::Assign(Source);
  Text = s->Text;
  Width = s->Width;
  Alignment = s->Alignment;
  // One notice after all three fields are copied, so the bar does not repaint with a half-copied
  // panel.
  Changed(false);
}

void TStatusPanels::Update(TCollectionItem*) {
  // The owner may be null or something other than a status bar, hence the checked cast. The whole
  // bar is repainted, whichever item changed.
  if (auto* bar = dynamic_cast<TStatusBar*>(GetOwner())) bar->Invalidate();
}

void TStatusBar::Publish(TPublisher<TStatusBar>& P) {
  P.Redeclare("Align").Default(alBottom);
  // Hands out the bar's own collection; FPanels keeps the ownership.
  P.Prop("Panels", +[](TStatusBar& B) { return B.FPanels.get(); });
  P.Prop("SimplePanel", &TStatusBar::SimplePanel, &TStatusBar::SetSimplePanel).Default(false);
  P.Prop("SimpleText", &TStatusBar::SimpleText, &TStatusBar::SetSimpleText);
  P.Prop("SizeGrip", &TStatusBar::SizeGrip, &TStatusBar::SetSizeGrip).Default(true);
}

void TProgressBar::Publish(TPublisher<TProgressBar>& P) {
  // The defaults here repeat the field initializers and must change with them. The range is listed
  // before Position, since SetPosition clamps to the range in force: 150 set before Max is raised
  // to 200 would end as 100.
  P.Prop("Min", &TProgressBar::Min, &TProgressBar::SetMin).Default(0);
  P.Prop("Max", &TProgressBar::Max, &TProgressBar::SetMax).Default(100);
  P.Prop("Position", &TProgressBar::Position, &TProgressBar::SetPosition).Default(0);
}

void TTabSheet::Publish(TPublisher<TTabSheet>& P) {
  P.Redeclare("Align").Default(alClient);
  // Only the active page is shown; the page control decides, so visibility is not streamed.
  P.Redeclare("Visible").Stored(false);
  P.Prop("TabVisible", &TTabSheet::TabVisible, &TTabSheet::SetTabVisible).Default(true);
  P.Event("OnHide", &TTabSheet::OnHide).Type("TNotifyEvent");
  P.Event("OnShow", &TTabSheet::OnShow).Type("TNotifyEvent");
}

void TPageControl::Publish(TPublisher<TPageControl>& P) {
  P.Redeclare("TabStop").Default(true);
  // SetActivePage ignores a sheet that has not joined this control, so the value takes effect only
  // once the sheet is one of its pages.
  P.Prop("ActivePage", &TPageControl::ActivePage, &TPageControl::SetActivePage);
  P.Event("OnChange", &TPageControl::OnChange).Type("TNotifyEvent");
  P.Event("OnChanging", &TPageControl::OnChanging).Type("TTabChangingEvent");
}
