// The preview control, its page workspace and page list.
#include "report/output/rptpreview.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/strutils.h"
#include "platform/rtl/textsearch.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/wingdi.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptpagesetup.h"
#include "report/output/rptprintdlg.h"
#include "report/output/rptsearch.h"
#include "report/output/rptuitexts.h"

// Shows the finished pages of a report in a scrolling window, with an outline tree beside them and
// commands to print, save, export, search and edit. The page list lays pages out in unscaled
// units, and the zoom is applied when a rectangle or position is asked for. After pages or the
// column count change, the list is rebuilt first, then zoom and scroll ranges are worked out from
// it, then the page number is set. Scrolling sets the page number and setting the page number
// scrolls, so FDisableScroll keeps one from triggering the other.
ORV_CLASS_IMPL(TrptPreviewWorkspace, TrptScrollWin)
ORV_CLASS_IMPL(TrptPreview, TrptCustomPreview)

namespace {

// Rounds half to even, as the layout rules ask.
int RoundEven(Extended V) { return static_cast<int>(std::nearbyint(V)); }

constexpr TColor kGray = 0x00808080;
// Outline node data: the page (from 1) in the low 20 bits, half the top above them. Kept in
// 64 bits so tall pages never overflow.
constexpr int64_t kOutlinePageBits = int64_t{1} << 20;

}  // namespace

// One state for the whole program, created on first use and shared by every preview. It holds the
// text, the last match and the record counters, while the page being searched is kept per
// workspace in SearchPage.
TrptSearchState& rptSearchState() {
  static TrptSearchState state;
  return state;
}

// ---- page list ----

void TrptPageList::Clear() {
  FItems.clear();
  MaxWidth = 0;
}

// Appends a page after the last one, filling a row up to ColumnCount before starting the next.
// ColumnCount must therefore be set before the first page is added, since earlier pages are not
// laid out again. Sizes are held to 0..65535.
void TrptPageList::AddPage(int Width, int Height) {
  TrptPageItem item;
  item.Width = std::clamp(Width, 0, 65535);
  item.Height = std::clamp(Height, 0, 65535);
  if (FItems.empty()) {
    item.Column = 0;
    item.Top = 10;
  } else {
    const TrptPageItem& last = FItems.back();
    if (last.Column < ColumnCount - 1) {
      item.Column = last.Column + 1;
      item.Top = last.Top;
    } else {
      // The new row starts below the tallest page of the row before it, found by walking back to
      // that row's column 0. With pages 1123 and 794 high at Top 10, the next row begins at 10 +
      // 1123 + 10 = 1143.
      int tallest = 0;
      for (size_t i = FItems.size(); i-- > 0;) {
        tallest = std::max(tallest, FItems[i].Height);
        if (FItems[i].Column == 0) break;
      }
      item.Column = 0;
      item.Top = last.Top + tallest + 10;
    }
  }
  FItems.push_back(item);
  // Measures the row the new page belongs to, counting a gap of 10 after each page: two pages 794
  // wide give 1608. MaxWidth only grows here, and Clear resets it.
  int rowWidth = 0;
  for (size_t i = FItems.size(); i-- > 0;) {
    rowWidth += FItems[i].Width + 10;
    if (FItems[i].Column == 0) break;
  }
  MaxWidth = std::max(MaxWidth, rowWidth);
}

// Gives the page's rectangle in scaled pixels from the top left of the whole layout; callers
// subtract OffsetX and OffsetY to get window coordinates. The vertical place comes from the stored
// Top, the horizontal one is worked out here because it depends on the window's width.
RECT TrptPageList::GetPageBounds(int Index, int ClientWidth, Extended Scale) const {
  RECT r{};
  if (Index < 0 || Index >= Count()) {
    // An index outside the list, such as 0 while it is empty, still gets a rectangle of a default
    // page size, so callers can scroll by it without checking first.
    const int w = RoundEven(794 * Scale), h = RoundEven(1123 * Scale);
    r.top = RoundEven(10 * Scale);
    r.left = ClientWidth >= 794 * Scale ? RoundEven((ClientWidth - 794 * Scale) / 2) : 10;
    r.right = r.left + w;
    r.bottom = r.top + h;
    return r;
  }
  const TrptPageItem& item = FItems[static_cast<size_t>(Index)];
  int rowWidth = item.Width, before = 0;
  if (ColumnCount >= 2) {
    // Goes back to the first page of the row, then adds up the row's width, and in before the part
    // of it to the left of this page. The gap of 10 counts only between pages here.
    int first = Index;
    while (first > 0 && FItems[static_cast<size_t>(first)].Column > 0) --first;
    rowWidth = 0;
    for (int i = first; i < Count(); ++i) {
      if (i > first && FItems[static_cast<size_t>(i)].Column == 0) break;
      if (i > first) rowWidth += 10;
      rowWidth += FItems[static_cast<size_t>(i)].Width;
      if (i < Index) before += FItems[static_cast<size_t>(i)].Width + 10;
    }
  }
  // The row as a whole is centred; one wider than the window starts at 10 instead. Two pages 794
  // wide make a row of 1598; at scale 0.5 in a window of 1000 the row starts at (1000 - 799) / 2 =
  // 100.5, rounded to 100, and the second page at 100 + 804 * 0.5 = 502.
  const int start = ClientWidth >= rowWidth * Scale ? RoundEven((ClientWidth - rowWidth * Scale) / 2) : 10;
  r.left = start + RoundEven(before * Scale);
  r.top = RoundEven(item.Top * Scale);
  r.right = r.left + RoundEven(item.Width * Scale);
  r.bottom = r.top + RoundEven(item.Height * Scale);
  return r;
}

// Gives the right and bottom extent of the layout, from which the scroll ranges are set. An empty
// list gives 0, 0.
POINT TrptPageList::GetMaxBounds(Extended Scale) const {
  if (FItems.empty()) return POINT{0, 0};
  RECT last = GetPageBounds(Count() - 1, 0, Scale);
  // The bottom of the last row: its tallest page.
  int bottom = last.bottom;
  for (int i = Count() - 1; i >= 0; --i) {
    const TrptPageItem& it = FItems[static_cast<size_t>(i)];
    bottom = std::max(bottom, RoundEven(it.Top * Scale) + RoundEven(it.Height * Scale));
    if (it.Column == 0) break;
  }
  return POINT{RoundEven(MaxWidth * Scale), bottom};
}

// Binary search for the last page whose scaled top is at or above Position; it relies on tops
// never decreasing along the list. Only the vertical position counts, so pages sharing a row are
// not told apart. The result is -1 for an empty list or a position above the first page.
int TrptPageList::FindPage(int Position, bool Exact, Extended Scale) const {
  int lo = 0, hi = Count() - 1, found = -1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const TrptPageItem& it = FItems[static_cast<size_t>(mid)];
    // Without Exact a page is already taken when its top is within a fifth of its height below
    // Position. For pages 1000 high at scale 1 the second top is 1020, so the second page is
    // reported from position 820 on, while Exact waits until 1020.
    const int slack = Exact ? 0 : RoundEven(Scale * it.Height / 5);
    if (Position + slack >= it.Top * Scale) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

// ---- workspace ----

TrptPreviewWorkspace::TrptPreviewWorkspace(TrptPreview* APreview) : TrptScrollWin(APreview), FPreview(APreview) {
  SetColor(kGray);
  LargeChange = 300;
  SmallChange = 8;
}

TrptPreviewWorkspace::~TrptPreviewWorkspace() = default;

// Drops the recorded page. It has to go whenever the pages change, because FindText reuses the
// recording for as long as the page number matches.
void TrptPreviewWorkspace::ClearSearchCache() {
  FSearchMetafile.reset();
  FSearchMetafilePage = -1;
}

// Sets the page sizes and ranges from the layout at the current zoom, leaving 10 pixels free after
// the last page. Call it after every change of zoom or page list; Resize renews the page sizes
// alone.
void TrptPreviewWorkspace::UpdateScrollBars() {
  POINT size = FPageList.GetMaxBounds(FPreview->Zoom());
  SetHPageSize(ClientWidth());
  SetVPageSize(ClientHeight());
  SetHRange(FPageList.Count() ? size.x + 10 : 0);
  SetVRange(FPageList.Count() ? size.y + 10 : 0);
  // Keep the positions within the new ranges.
  SetHPos(HorzPosition());
  SetVPos(VertPosition());
}

void TrptPreviewWorkspace::Resize() {
  TrptScrollWin::Resize();
  SetHPageSize(ClientWidth());
  SetVPageSize(ClientHeight());
}

void TrptPreviewWorkspace::WndProc(TMessage& Message) {
  // Over the client area the control's own cursor is set, the one MouseMove picks for the object
  // under the mouse. Result 1 tells Windows that the message is dealt with, so the cursor is not
  // set again.
  if (Message.Msg == WM_SETCURSOR && Message.LParam != 0 && LOWORD(static_cast<uint64_t>(Message.LParam)) == HTCLIENT) {
    ::SetCursor(CursorHandle(Cursor()));
    Message.Result = 1;
    return;
  }
  if (Message.Msg == WM_GETDLGCODE) {  // the arrows scroll the pages, as in the preview itself
    Message.Result = DLGC_WANTARROWS;
    return;
  }
  TrptScrollWin::WndProc(Message);
}

void TrptPreviewWorkspace::KeyDown(WORD& Key, TShiftState Shift) {
  TrptScrollWin::KeyDown(Key, Shift);
  // Keys the base class left over go on to the preview, so its shortcuts also work while the pages
  // have the focus. A Key of 0 means that it has been used up.
  if (Key != 0) FPreview->KeyDown(Key, Shift);
}

// Draws in two steps to avoid flicker: first the grey around the pages, with the pages cut out of
// the clip region, then each visible page over its own area. While locked or without pages it
// fills the window with grey and asks for no page.
void TrptPreviewWorkspace::Paint() {
  TCanvas* c = Canvas();
  const RECT client = ClientRect();
  TrptCustomPreviewPages* pages = FPreview->PreviewPages;
  if (FPreview->Locked() || FPageList.Count() == 0 || !pages) {
    c->Brush()->SetColor(kGray);
    c->Brush()->SetStyle(bsSolid);
    c->FillRect(client);
    return;
  }
  const Extended zoom = FPreview->Zoom();
  // Only pages up to 20 places before or after the one at the top of the window are tested for
  // visibility, so painting a long report does not walk the whole list.
  const int first = FPageList.FindPage(OffsetY, false, zoom);
  std::vector<std::pair<int, RECT>> visible;
  for (int i = first - 20; i <= first + 20; ++i) {
    if (i < 0) continue;
    if (i >= FPageList.Count()) break;
    RECT r = FPageList.GetPageBounds(i, client.right, zoom);
    OffsetRect(&r, -OffsetX, -OffsetY);
    // One pixel more at the bottom for the second frame line drawn below the page; the drawing
    // loop takes it off again.
    r.bottom += 1;
    if (r.top > client.bottom || r.bottom < 0 || r.right < 0 || r.left > client.right) continue;
    visible.emplace_back(i, r);
  }
  HDC dc = c->Handle();
  const int saved = SaveDC(dc);
  // The cut-out is one pixel smaller on each side than the page's rectangle, so the grey fill
  // reaches under the frame lines. RestoreDC must bring the old clip region back before the pages
  // are drawn, or they would be clipped away.
  for (auto& [i, r] : visible) ExcludeClipRect(dc, r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  c->Brush()->SetColor(kGray);
  c->Brush()->SetStyle(bsSolid);
  c->FillRect(client);
  RestoreDC(dc, saved);
  TrptSearchState& search = rptSearchState();
  for (auto& [i, r0] : visible) {
    RECT r = r0;
    r.bottom -= 1;
    c->Pen()->SetColor(clBlack);
    c->Pen()->SetWidth(1);
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetMode(pmCopy);
    c->Brush()->SetColor(clWhite);
    c->Brush()->SetStyle(bsSolid);
    c->Rectangle(r);
    // Rectangle leaves out its right and bottom edge, so these lines lie just outside the frame
    // and make those two sides look thicker, like a shadow.
    c->Polyline({POINT{r.left + 1, r.bottom}, POINT{r.right, r.bottom}, POINT{r.right, r.top + 1}});
    pages->DrawPage(i, c, zoom, zoom, r.left, r.top);
    // Marks the match by inverting it: a white pen in XOR mode, one line for each pixel row. The
    // bounds were recorded at scale 1, so they are multiplied by the zoom here. The pen goes back
    // to copy mode afterwards because the next page is drawn with the same canvas.
    if (search.Found && i == SearchPage) {
      c->Pen()->SetColor(clWhite);
      c->Pen()->SetMode(pmXor);
      const int top = RoundEven(search.Bounds.top * zoom), bottom = RoundEven(search.Bounds.bottom * zoom);
      const int left = RoundEven(search.Bounds.left * zoom), right = RoundEven(search.Bounds.right * zoom);
      for (int y = top; y <= bottom; ++y) {
        c->MoveTo(r.left + left - 1, r.top + y);
        c->LineTo(r.left + right + 1, r.top + y);
      }
      c->Pen()->SetMode(pmCopy);
    }
  }
}

void TrptPreviewWorkspace::HorzScrolled() {
  const int pos = HorzPosition();
  // Moves the pixels already on the screen and invalidates just the uncovered strip. OffsetX is
  // the position the screen shows, so it is updated after the difference has been taken; Paint and
  // the mouse handlers count from it.
  if (HandleAllocated()) ScrollWindowEx(Handle(), OffsetX - pos, 0, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_ERASE);
  OffsetX = pos;
}

void TrptPreviewWorkspace::VertScrolled() {
  const int pos = VertPosition();
  if (HandleAllocated()) ScrollWindowEx(Handle(), 0, OffsetY - pos, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_ERASE);
  OffsetY = pos;
  // Code that scrolls by itself sets FDisableScroll first, so that the page number it has chosen
  // is not replaced by the one found at the new position.
  if (FDisableScroll) return;
  // The guard is also held while the page number is reported, so a handler that sets the page in
  // response does not scroll the view under the user's hand.
  FDisableScroll = true;
  FPreview->SetPageNoEx(FPageList.FindPage(OffsetY, false, FPreview->Zoom()) + 1, false, true);
  FDisableScroll = false;
}

namespace {

// A text record holds the searched text as the designer's Find matches it (TTextSearch: without
// MatchCase through full case folding, whole characters only).
struct TSearchEnum {
  const TTextSearch& Search;
  TrptSearchState* State;
};

// Called for each record of the page's metafile. RecordNo counts all records, text or not, and
// records up to LastFoundRecord are passed over, so a repeated search goes on behind the last
// match. A record yields one match at most, however often it holds the text, and text split
// between two records is not found.
int SearchRecord(HDC, HANDLETABLE*, const ENHMETARECORD* Rec, int, LPARAM Data) {
  auto* e = reinterpret_cast<TSearchEnum*>(Data);
  TrptSearchState& s = *e->State;
  if (Rec->iType == EMR_EXTTEXTOUTA || Rec->iType == EMR_EXTTEXTOUTW) {
    TTextMatch match;
    if (s.RecordNo > s.LastFoundRecord && e->Search.FindNext(GetEnhMetaRecordText(Rec), 0, match)) {
      const auto* r = reinterpret_cast<const EMREXTTEXTOUTW*>(Rec);
      s.Found = true;
      // The ANSI and the wide text record have the same layout, so one cast serves both. The
      // bounds are those of the whole record, not of the matched letters alone.
      s.Bounds = r->rclBounds;
      s.LastFoundRecord = s.RecordNo;
      ++s.RecordNo;
      // 0 ends the enumeration, 1 lets it go on to the next record.
      return 0;
    }
  }
  ++s.RecordNo;
  return 1;
}

}  // namespace

// Searches from SearchPage on by recording each page into a metafile and looking through its text
// records. After a match in record 12 of a page, the next call counts from 0 again, skips up to 12
// and goes on at 13; when the page has no more, LastFoundRecord returns to -1 and the next page is
// searched from its start.
bool TrptPreviewWorkspace::FindText() {
  TrptSearchState& s = rptSearchState();
  s.Found = false;
  TrptCustomPreviewPages* pages = FPreview->PreviewPages;
  if (!pages || s.Text.empty()) return false;
  const TTextSearch search(s.Text, s.CaseSensitive);
  TSearchEnum e{search, &s};
  const int count = pages->PageCount();
  while (SearchPage >= 0 && SearchPage < count) {
    // The recording is kept between calls, so going on within the same page does not draw it
    // again.
    if (FSearchMetafilePage != SearchPage || !FSearchMetafile) {
      FSearchMetafile = std::make_unique<TMetafile>();
      int w = 0, h = 0;
      pages->PageSizeAt(SearchPage, w, h);
      // At least 1 by 1, so a page of size 0 still gives a metafile with a valid size.
      FSearchMetafile->SetWidth(std::max(w, 1));
      FSearchMetafile->SetHeight(std::max(h, 1));
      HDC screen = GetDC(nullptr);
      {
        // The canvas lives in a block of its own because a metafile canvas hands its recording to
        // the metafile when it is destroyed. That must happen before the handle is enumerated, and
        // before the screen context it refers to is released.
        TMetafileCanvas canvas(FSearchMetafile.get(), screen);
        pages->DrawPage(SearchPage, &canvas, 1.0, 1.0, 0, 0);
      }
      ReleaseDC(nullptr, screen);
      FSearchMetafilePage = SearchPage;
    }
    s.RecordNo = 0;
    // No device context is passed, since the records are just looked at and nothing is played.
    EnumEnhMetaFile(nullptr, FSearchMetafile->Handle(), SearchRecord, &e, nullptr);
    if (s.Found) break;
    s.LastFoundRecord = -1;
    ++SearchPage;
  }
  if (!s.Found) {
    // Nothing further: stay on the last page searched so that "again" finds nothing more.
    SearchPage = std::max(0, std::min(SearchPage, count - 1));
    return false;
  }
  const Extended zoom = FPreview->Zoom();
  RECT r = FPageList.GetPageBounds(SearchPage, ClientWidth(), zoom);
  const int mTop = RoundEven(s.Bounds.top * zoom), mBottom = RoundEven(s.Bounds.bottom * zoom);
  const int mLeft = RoundEven(s.Bounds.left * zoom), mRight = RoundEven(s.Bounds.right * zoom);
  // Scrolls only when the match is not wholly in the window, and then puts its bottom 20 pixels
  // above the window's lower edge. With the match ending at 1500 and a window 600 high the
  // position becomes 1500 - 600 + 20 = 920.
  if (r.top + mTop < OffsetY || r.top + mBottom > OffsetY + ClientHeight())
    SetVPos(r.top + mBottom - ClientHeight() + 20);
  if (r.left + mLeft < OffsetX || r.left + mRight > OffsetX + ClientWidth())
    SetHPos(r.left + mRight - ClientWidth() + 20);
  Invalidate();
  return true;
}

void TrptPreviewWorkspace::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TrptScrollWin::MouseDown(Button, Shift, X, Y);
  if (CanFocus() && !Focused()) SetFocus();  // a click into the pages gives them the keys
  if (FPageList.Count() == 0 || FPreview->Locked()) return;
  if (Button == mbLeft) {
    FDragging = true;
    FLastX = X;
    FLastY = Y;
  }
}

void TrptPreviewWorkspace::MouseMove(TShiftState Shift, int X, int Y) {
  TrptScrollWin::MouseMove(Shift, X, Y);
  if (FPageList.Count() == 0 || FPreview->Locked() || !FPreview->PreviewPages) return;
  if (FDragging) {
    if (FPreview->Tool() == ptHand) {
      // The pages follow the mouse: moving left from 200 to 180 raises the position by 20. The
      // last point is renewed each time, so every move adds just its own distance.
      SetHPos(HorzPosition() + (FLastX - X));
      SetVPos(VertPosition() + (FLastY - Y));
      FLastX = X;
      FLastY = Y;
    }
    return;
  }
  // Exact, because the slack used for the page number would hand the mouse to the next page while
  // it is still over this one. Above the first page there is none, and the cursor stays as it is.
  const int page = FPageList.FindPage(Y + OffsetY, true, FPreview->Zoom());
  if (page < 0) return;
  RECT r = FPageList.GetPageBounds(page, ClientWidth(), FPreview->Zoom());
  // ProcessMouse gets the variable by reference and may change it; starting from the tool's cursor
  // brings that back when the mouse leaves an object.
  int cursor = DefaultCursor;
  FPreview->PreviewPages->ProcessMouse(page, X, Y, 0, 0, FPreview->Zoom(), r.left - OffsetX, r.top - OffsetY, false,
                                       cursor);
  SetCursor(static_cast<TCursor>(cursor));
}

void TrptPreviewWorkspace::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TrptScrollWin::MouseUp(Button, Shift, X, Y);
  // Comes before the checks, so the click is reported even when there are no pages or the preview
  // is locked.
  if (FPreview->OnClick) FPreview->OnClick(FPreview);
  if (FPageList.Count() == 0 || FPreview->Locked() || !FPreview->PreviewPages) return;
  FDragging = false;
  // With the zoom tool a click only changes the zoom, left for closer and right for farther, and
  // does not reach the objects on the page.
  if (FPreview->Tool() == ptZoom) {
    if (Button == mbLeft) FPreview->SetZoom(FPreview->Zoom() + 0.25);
    if (Button == mbRight) FPreview->SetZoom(FPreview->Zoom() - 0.25);
    return;
  }
  const int page = FPageList.FindPage(Y + OffsetY, true, FPreview->Zoom());
  if (page < 0) return;
  RECT r = FPageList.GetPageBounds(page, ClientWidth(), FPreview->Zoom());
  int cursor = DefaultCursor;
  const int button = Button == mbLeft ? 1 : Button == mbRight ? 2 : 3;
  // The keys are passed as bits: Shift 1, Ctrl 2, Alt 4, so Ctrl with Alt gives 6. The button is 1
  // for left, 2 for right and 3 for any other.
  int shift = 0;
  if (Shift.Contains(ssShift)) shift |= 1;
  if (Shift.Contains(ssCtrl)) shift |= 2;
  if (Shift.Contains(ssAlt)) shift |= 4;
  FPreview->PreviewPages->ProcessMouse(page, X, Y, button, shift, FPreview->Zoom(), r.left - OffsetX, r.top - OffsetY,
                                       true, cursor);
  SetCursor(static_cast<TCursor>(cursor));
}

// ---- preview ----

TrptPreview::TrptPreview(TComponent* AOwner) : TrptCustomPreview(AOwner) {
  rptInstallPreviewTexts();
  SetBounds(0, 0, 100, 100);
  FOutline = new TTreeView(this);
  FOutline->SetParent(this);
  FOutline->SetAlign(alLeft);
  FOutline->SetWidth(120);
  FOutline->SetReadOnly(true);
  FOutline->SetHideSelection(false);
  FOutline->OnClick = [this](TObject* S) { OutlineClick(S); };
  FSplitter = new TSplitter(this);
  FSplitter->SetParent(this);
  FSplitter->SetAlign(alLeft);
  // Controls aligned to the left are ordered by their left edge, so the splitter must begin to the
  // right of the outline to stay on that side of it.
  FSplitter->SetLeft(FOutline->Width() + 1);
  FSplitter->SetWidth(2);
  FSplitter->SetMinSize(1);
  FWorkspace = new TrptPreviewWorkspace(this);
  FWorkspace->SetParent(this);
  FWorkspace->SetAlign(alClient);
  FMessagePanel = new TPanel(this);
  FMessagePanel->SetVisible(false);
  FMessagePanel->SetParent(this);
  FMessagePanel->SetBounds(0, 0, 260, 75);
  FMessageLabel = new TLabel(FMessagePanel);
  FMessageLabel->SetParent(FMessagePanel);
  FMessageLabel->SetAutoSize(false);
  FMessageLabel->SetAlignment(taCenter);
  FMessageLabel->SetBounds(4, 20, 255, 20);
  FCancelB = new TButton(FMessagePanel);
  FCancelB->SetParent(FMessagePanel);
  FCancelB->SetBounds(92, 44, 75, 25);
  FCancelB->SetCaption(rptGet("clCancel"));
  FCancelB->SetVisible(false);
  FCancelB->OnClick = [this](TObject*) { Cancel(); };
  SetOutlineVisible(false);
}

TrptPreview::~TrptPreview() {
  // The report may outlive the preview; its pointer is cleared only if it still refers to this one
  // and not to another preview.
  if (Report && Report->Preview() == this) Report->SetPreview(nullptr);
}

void TrptPreview::Notification(TComponent* AComponent, TOperation Operation) {
  TrptCustomPreview::Notification(AComponent, Operation);
  // The report is being destroyed. Clear comes first because it works through PreviewPages; after
  // that both pointers are dropped so that later commands find nothing to work on.
  if (Operation == opRemove && AComponent == Report) {
    Clear();
    Report = nullptr;
    PreviewPages = nullptr;
  }
}

void TrptPreview::WndProc(TMessage& Message) {
  // Claims that the background is erased without doing so, which avoids flicker behind the child
  // controls.
  if (Message.Msg == WM_ERASEBKGND) {
    Message.Result = 1;
    return;
  }
  if (Message.Msg == WM_GETDLGCODE) {
    Message.Result = DLGC_WANTARROWS;
    return;
  }
  TrptCustomPreview::WndProc(Message);
}

bool TrptPreview::OutlineVisible() const { return FOutline->Visible(); }

void TrptPreview::SetOutlineVisible(bool Value) {
  FOutline->SetVisible(Value);
  FSplitter->SetVisible(Value);
  if (Value) FSplitter->SetLeft(FOutline->Left() + FOutline->Width() + 1);
}

int TrptPreview::GetPageCount() { return PreviewPages ? PreviewPages->PageCount() : 0; }

void TrptPreview::SetPageNo(int Value) { SetPageNoEx(Value, true, true); }

// Scroll moves the view to the page, Fire reports the change. VertScrolled passes false for
// Scroll, since there the view has already moved.
void TrptPreview::SetPageNoEx(int Value, bool Scroll, bool Fire) {
  // The lower limit comes first, so that without pages the upper one wins and gives 0: a Value of
  // 0 becomes 1 with five pages and 0 with none.
  Value = std::max(Value, 1);
  Value = std::min(Value, GetPageCount());
  FPageNo = Value;
  if (Scroll && !FWorkspace->FDisableScroll && Value > 0) {
    // Near the end of the report the view may not be able to go as far as this page's top. The
    // guard keeps VertScrolled from then replacing the chosen number with the page at the top of
    // the window.
    FWorkspace->FDisableScroll = true;
    RECT r = FWorkspace->FPageList.GetPageBounds(Value - 1, FWorkspace->ClientWidth(), FZoom);
    FWorkspace->SetVPos(r.top - 10);
    FWorkspace->FDisableScroll = false;
  }
  if (Fire) DoPageChanged();
}

void TrptPreview::DoPageChanged() {
  if (OnPageChanged) OnPageChanged(this, FPageNo);
}

void TrptPreview::First() { SetPageNo(1); }
void TrptPreview::Next() { SetPageNo(FPageNo + 1); }
void TrptPreview::Prior() { SetPageNo(FPageNo - 1); }
void TrptPreview::Last() { SetPageNo(GetPageCount()); }

void TrptPreview::SetZoom(Extended Value) {
  // Taken before FZoom changes, because the spot is measured with the old zoom and layout.
  const TViewSpot spot = ViewSpot();
  FZoom = Value < 0.25 ? 0.25 : Value;
  if (FZoomMode == zmManyPages) {
    // UpdatePageList chooses the column count by the mode, so the mode changes first. Only leaving
    // the two-column view needs a new layout here; otherwise the list holds for any zoom.
    FZoomMode = zmDefault;
    UpdatePageList();
  }
  FZoomMode = zmDefault;
  UpdatePages();
  RestoreViewSpot(spot);
}

void TrptPreview::SetZoomMode(TrptZoomMode Value) {
  const TViewSpot spot = ViewSpot();
  FZoomMode = Value;
  UpdatePageList();
  UpdatePages();
  RestoreViewSpot(spot);
}

TrptPreview::TViewSpot TrptPreview::ViewSpot() const {
  if (FPageNo < 1 || FPageNo > FWorkspace->FPageList.Count()) return {};
  RECT r = FWorkspace->FPageList.GetPageBounds(FPageNo - 1, FWorkspace->ClientWidth(), FZoom);
  // The offset is stored in unscaled units. At zoom 1 with the page top at 1000 and the position
  // at 1190 it is 200; at zoom 1.5 the top is 1500 and RestoreViewSpot sets 1500 - 10 + 300 =
  // 1790.
  return {FPageNo, (FWorkspace->VertPosition() + 10 - r.top) / FZoom};
}

void TrptPreview::RestoreViewSpot(const TViewSpot& Spot) {
  // A new zoom or layout keeps the current page on the screen: the spot of the page that was 10
  // pixels below the window's top (where a page shown from its top begins) stays there.
  if (FLocked || Spot.Page < 1 || Spot.Page > FWorkspace->FPageList.Count() || FWorkspace->FDisableScroll) return;
  RECT r = FWorkspace->FPageList.GetPageBounds(Spot.Page - 1, FWorkspace->ClientWidth(), FZoom);
  FWorkspace->FDisableScroll = true;
  FWorkspace->SetVPos(r.top - 10 + static_cast<int>(std::lround(Spot.Offset * FZoom)));
  FWorkspace->FDisableScroll = false;
}

void TrptPreview::SetTool(int Value) {
  FTool = Value;
  // DefaultCursor is also where the mouse handlers start from before an object on the page may
  // choose another cursor.
  FWorkspace->DefaultCursor = static_cast<TCursor>(Value == ptHand ? 50 : Value == ptZoom ? 51 : crDefault);
  FWorkspace->SetCursor(FWorkspace->DefaultCursor);
}

// Rebuilds the layout from the prepared pages. It also drops the recorded search page and turns
// off FindNext, since both refer to the pages as they were. Scroll ranges are left alone, so
// UpdatePages has to follow.
void TrptPreview::UpdatePageList() {
  FFindAgainAllowed = false;
  FWorkspace->ClearSearchCache();
  TrptPageList& list = FWorkspace->FPageList;
  list.Clear();
  if (!PreviewPages) return;
  list.ColumnCount = FZoomMode == zmManyPages ? 2 : 1;
  const int count = PreviewPages->PageCount();
  for (int i = 0; i < count; ++i) {
    int w = 0, h = 0;
    PreviewPages->PageSizeAt(i, w, h);
    list.AddPage(w, h);
  }
}

// Works out the zoom for the modes that fit the page to the window, then the scroll ranges. It
// does nothing while locked or without pages, which is why Clear sets the ranges to 0 itself.
void TrptPreview::UpdatePages() {
  if (FLocked || GetPageCount() == 0) return;
  int w = 0, h = 0;
  // The size of the current page decides; FPageNo may still be 0, in which case the first page is
  // used.
  PreviewPages->PageSizeAt(std::max(FPageNo, 1) - 1, w, h);
  if (w > 0 && h > 0) {
    switch (FZoomMode) {
      // With a window 620 high and a page 1000 high this gives 600 / 1000 = 0.6. The two-page mode
      // divides by twice the page width: 1632 - 32 over 2 * 800 is 1.
      case zmWholePage: FZoom = (FWorkspace->ClientHeight() - 20) / static_cast<Extended>(h); break;
      case zmPageWidth: FZoom = (FWorkspace->Width() - 52) / static_cast<Extended>(w); break;
      case zmManyPages: FZoom = (FWorkspace->ClientWidth() - 32) / (2.0 * w); break;
      default: break;
    }
  }
  FWorkspace->UpdateScrollBars();
  FWorkspace->Invalidate();
  if (OnZoomChange) OnZoomChange(this);
}

void TrptPreview::UpdateOutline() {
  TTreeNodes* items = FOutline->Items();
  items->BeginUpdate();
  items->Clear();
  TrptCustomOutline* outline = PreviewPages ? PreviewPages->Outline() : nullptr;
  if (outline) {
    // The outline is read through a current level: EnterItem goes down into an item and LevelUp
    // comes back. Each call must be paired, or the rest of the loop would read items of another
    // level.
    outline->LevelRoot();
    std::function<void(TTreeNode*)> add = [&](TTreeNode* Parent) {
      const int n = outline->ItemCount();
      for (int i = 0; i < n; ++i) {
        std::string text;
        int page = 0, top = 0;
        outline->ReadItem(i, text, page, top);
        // Page index 2 and top 301 give 3 + 150 * 1048576 = 157286403, which OutlineClick takes
        // apart into page 3 and top 300. Halving loses the last unit of an odd top.
        const int64_t data = int64_t{page} + 1 + int64_t{top / 2} * kOutlinePageBits;
        TTreeNode* node = items->AddChildObject(Parent, text, reinterpret_cast<void*>(static_cast<intptr_t>(data)));
        outline->EnterItem(i);
        add(node);
        outline->LevelUp();
      }
    };
    add(nullptr);
  }
  items->EndUpdate();
  if (Report && Report->PreviewOptions()->OutlineExpand) FOutline->FullExpand();
  // Expanding the nodes can scroll the tree, so the first node is brought back to the top at the
  // end.
  if (items->Count() > 0) FOutline->SetTopItem(items->GetFirstNode());
}

void TrptPreview::OutlineClick(TObject*) {
  TTreeNode* node = FOutline->Selected();
  if (!node) return;
  const int64_t data = static_cast<int64_t>(reinterpret_cast<intptr_t>(node->Data()));
  ScrollToPosition(static_cast<int>(data % kOutlinePageBits), static_cast<int>((data / kOutlinePageBits) * 2));
  // The focus leaves the tree, so the arrow keys scroll the pages again and no longer move through
  // the outline.
  if (CanFocus()) SetFocus();
}

// Scrolls to a height on a page, counted from 1; numbers past either end go to the last or first
// page. FDisableScroll is not set, so the page number follows from the new position.
void TrptPreview::ScrollToPosition(int PageN, int Top) {
  const int count = GetPageCount();
  PageN = std::min(PageN, count);
  const int index = PageN <= 0 ? 0 : PageN - 1;
  int offset = 0;
  if (Top != 0 && PreviewPages) {
    Extended margin = 0;
    if (auto* page = dynamic_cast<TrptReportPage*>(PreviewPages->PageAt(index))) margin = page->TopMargin;
    // Top is counted from below the page's top margin. With Top 100, a margin of 10 and zoom 1 the
    // offset is 100 + 37.7953, rounded to 138. A Top of 0 means the upper edge of the page itself,
    // without the margin.
    offset = RoundEven((Top + margin * 3.77953) * FZoom);
  }
  RECT r = FWorkspace->FPageList.GetPageBounds(index, FWorkspace->ClientWidth(), FZoom);
  FWorkspace->SetVPos(r.top + offset - 10);
}

void TrptPreview::Reinitialize() {
  TrptSearchState& s = rptSearchState();
  s.Found = false;
  s.LastFoundRecord = -1;
  FWorkspace->SearchPage = 0;
  FFindAgainAllowed = false;
  if (Report) FWorkspace->SetDoubleBuffered(Report->PreviewOptions()->DoubleBuffered);
  UpdatePageList();
  UpdatePages();
  UpdateOutline();
  First();
}

// A flag and not a counter: the first EndUpdate unlocks, however many calls came before. While it
// is set, Paint shows plain grey and UpdatePages does nothing.
void TrptPreview::BeginUpdate() { FLocked = true; }

void TrptPreview::EndUpdate() {
  HideMessagePanel();
  // Must come before UpdatePages, which returns at once while locked. The page number goes to 1
  // without scrolling or an event, so callers that need the current page have to use FPageNo
  // before this call.
  FLocked = false;
  SetPageNoEx(1, false, false);
  UpdatePages();
  FWorkspace->Invalidate();
}

void TrptPreview::BeginProgress(TrptReport*, int, int) {
  // Clear does nothing while FRunning is set, so the old pages must go before the flag is raised.
  Clear();
  FRunning = true;
  if (OnButtonsChange) OnButtonsChange(this);
}

// Called as pages are finished, with Progress as the index of the page from 0. Pages enter the
// layout in the final pass only.
void TrptPreview::UpdateProgress(TrptReport*, int, int Progress) {
  if (!PreviewPages) return;
  if (PreviewPages->Engine && PreviewPages->Engine->FinalPass) {
    int w = 0, h = 0;
    PreviewPages->PageSizeAt(Progress, w, h);
    FWorkspace->FPageList.AddPage(w, h);
  }
  if (Progress == 0) {
    FOutline->Items()->Clear();
    SetPageNo(1);
    UpdatePages();
    // FRefreshStep has two uses: after the first page it holds the start time, after the second
    // the number of pages between refreshes. A second page done in 3 ms gives a refresh every 50
    // pages, in 7 ms every 20, and a slower one every 5.
    FRefreshStep = static_cast<int>(GetTickCount());
  } else if (Progress == 1) {
    const int elapsed = static_cast<int>(GetTickCount()) - FRefreshStep;
    FRefreshStep = elapsed < 5 ? 50 : elapsed < 10 ? 20 : 5;
    SetPageNo(1);
    UpdatePages();
  } else if (FRefreshStep > 0 && Progress % FRefreshStep == 0) {
    DoPageChanged();
    FWorkspace->UpdateScrollBars();
  }
  // Lets the window paint and take input during the run. Commands can therefore be called in the
  // middle of it, which is why most of them return at once while FRunning is set.
  if (Application()) Application()->ProcessMessages();
}

void TrptPreview::EndProgress(TrptReport*, int, int) {
  FRunning = false;
  DoPageChanged();
  FWorkspace->UpdateScrollBars();
  UpdatePages();
  UpdateOutline();
  if (OnButtonsChange) OnButtonsChange(this);
}

void TrptPreview::ShowMessagePanel(const std::string& Text) {
  FMessagePanel->SetBounds((Width() - 260) / 2, (Height() - 75) / 3, 260, 75);
  FMessageLabel->SetCaption(Text);
  FMessagePanel->Show();
  FMessagePanel->BringToFront();
  // Paints the panel at once, because the load or save that follows keeps messages from being
  // handled until it is done.
  FMessagePanel->Update();
}

void TrptPreview::HideMessagePanel() {
  FMessagePanel->Hide();
  FCancelB->Hide();
}

void TrptPreview::Print() {
  if (FRunning || !PreviewPages) return;
  // Page numbers count from 1 here and from 0 in the prepared pages. It is set before EndUpdate
  // puts FPageNo back to 1.
  PreviewPages->ShownPage = FPageNo - 1;
  try {
    if (Report)
      rptPrintPreparedPages(PreviewPages, Report, FPageNo - 1, Report->PrintOptions()->ShowDialog);
  } catch (...) {
    // The view is restored on failure as well, and the exception then goes on to the caller.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TrptPreview::Export(TrptCustomExportFilter* Filter) {
  if (FRunning || !PreviewPages) return;
  PreviewPages->ShownPage = FPageNo - 1;
  // An export's progress windows disable the form that was active when they opened, which need
  // not be the one they re-enable (activation moves while dialogs come and go); the form holding
  // this preview takes input again afterwards, whichever window hosts the preview.
  auto enableHost = [this] {
    if (TCustomForm* f = GetParentForm()) f->SetEnabled(true);
  };
  try {
    PreviewPages->Export(Filter);
  } catch (...) {
    EndUpdate();
    enableHost();
    throw;
  }
  EndUpdate();
  enableHost();
}

void TrptPreview::EditPageSettings() {
  if (FRunning || !PreviewPages || GetPageCount() == 0) return;
  auto* page = dynamic_cast<TrptReportPage*>(PreviewPages->PageAt(FPageNo - 1));
  if (!page) return;
  std::unique_ptr<TrptPageSettingsForm> dlg(new TrptPageSettingsForm(nullptr));
  dlg->Page = page;
  dlg->Report = Report;
  if (dlg->ShowModal() != mrOk) return;
  // For all pages, the settings are copied to the report's own pages and the report is prepared
  // again. Otherwise only this prepared page is replaced. Report pages of another kind have no
  // paper settings and are skipped.
  if (dlg->ApplyToAll()) {
    for (int i = 0; Report && i < Report->PageCount(); ++i) {
      auto* rp = dynamic_cast<TrptReportPage*>(Report->PageAt(i));
      if (!rp) continue;
      rp->SetOrientation(page->Orientation());
      rp->SetPaperWidth(page->PaperWidth());
      rp->SetPaperHeight(page->PaperHeight());
      rp->SetPaperSize(page->PaperSize());
      rp->LeftMargin = page->LeftMargin;
      rp->RightMargin = page->RightMargin;
      rp->TopMargin = page->TopMargin;
      rp->BottomMargin = page->BottomMargin;
    }
    if (Report) Report->PrepareReport(true);
  } else {
    BeginUpdate();
    try {
      PreviewPages->ReplacePage(FPageNo - 1, page);
      // The new paper size changes the place of this page and of those after it, so the layout is
      // rebuilt before EndUpdate works out the scroll ranges.
      UpdatePageList();
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
  }
}

void TrptPreview::ScrollByWheel(int Delta, bool Horizontal, bool ZoomKey) {
  if (Delta == 0) return;
  // Only the direction of the wheel counts, not how far it turned. Each call moves 20 pixels or
  // changes the zoom by 0.1, and the wheel does not go below 0.3.
  const int sign = Delta > 0 ? 1 : -1;
  if (ZoomKey) {
    SetZoom(std::max(0.3, FZoom + sign / 10.0));
    return;
  }
  if (Horizontal)
    FWorkspace->SetHPos(FWorkspace->HorzPosition() - sign * 20);
  else
    FWorkspace->SetVPos(FWorkspace->VertPosition() - sign * 20);
}

// Ignored during a run, since the engine is still filling the pages.
void TrptPreview::Clear() {
  if (FRunning) return;
  BeginUpdate();
  try {
    if (PreviewPages) PreviewPages->Clear();
    UpdatePageList();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  UpdateOutline();
  // With no pages left the number becomes 0. The ranges are set here because UpdatePages returned
  // before reaching the scroll bars.
  SetPageNo(0);
  FWorkspace->SetHRange(0);
  FWorkspace->SetVRange(0);
}

void TrptPreview::Save() {
  if (FRunning || !PreviewPages) return;
  TSaveDialog dlg(Application());
  rptLocalizeFileDialog(&dlg);
  dlg.SetFilter(rptGet("clFP3files") + " (*.pp3)|*.pp3");
  // Prepared pages are written under ".pp3" whatever was typed: the dialog asks about that file.
  dlg.SetDefaultExt(".pp3");
  dlg.SetForceDefaultExt(true);
  dlg.Options() += ofOverwritePrompt;
  // The user's documents folder, as the exports offer (the working folder may be a program's
  // installation).
  dlg.SetInitialDir(rptDocumentsFolder());
  if (!dlg.Execute()) return;
  // Paints over the area the dialog covered before the file work blocks the window.
  FWorkspace->Repaint();
  SaveToFile(dlg.FileName());
}

void TrptPreview::SaveToFile(const std::string& Name) {
  if (FRunning || !PreviewPages) return;
  BeginUpdate();
  ShowMessagePanel(rptGet("clSaving"));
  try {
    PreviewPages->SaveToFile(Name);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TrptPreview::Load() {
  if (FRunning || !PreviewPages) return;
  TOpenDialog dlg(Application());
  rptLocalizeFileDialog(&dlg);
  dlg.Options().Include(ofHideReadOnly);
  dlg.SetFilter(rptGet("clFP3files") + " (*.pp3)|*.pp3");
  if (!dlg.Execute()) return;
  FWorkspace->Repaint();
  LoadFromFile(dlg.FileName());
}

void TrptPreview::LoadFromFile(const std::string& Name) {
  if (FRunning || !PreviewPages) return;
  BeginUpdate();
  ShowMessagePanel(rptGet("clLoading"));
  // A missing or damaged file leaves the pages as they are; the view is laid out again anyway.
  try {
    PreviewPages->LoadFromFile(Name);
    if (Report) SetOutlineVisible(Report->PreviewOptions()->OutlineVisible);
  } catch (...) {
    // The same steps as after a successful load, then the error goes on to the caller. The layout
    // is rebuilt before EndUpdate, which computes the scroll ranges from it, and the page is set
    // after it, once the view is unlocked.
    UpdateOutline();
    UpdatePageList();
    EndUpdate();
    SetPageNo(1);
    throw;
  }
  UpdateOutline();
  UpdatePageList();
  EndUpdate();
  SetPageNo(1);
}

// Starts a new search; FindNext goes on from the state it leaves. LastFoundRecord is -1 so that
// even record 0 of the first page can match.
bool TrptPreview::FindText(const std::string& Text, bool CaseSensitive, bool FromTop) {
  TrptSearchState& s = rptSearchState();
  s.Text = Text;
  s.CaseSensitive = CaseSensitive;
  FWorkspace->SearchPage = FromTop ? 0 : std::max(FPageNo - 1, 0);
  s.LastFoundRecord = -1;
  const bool found = FWorkspace->FindText();
  FFindAgainAllowed = true;
  return found;
}

void TrptPreview::Find() {
  if (FRunning || !PreviewPages) return;
  std::unique_ptr<TrptSearchDialog> dlg(new TrptSearchDialog(nullptr));
  if (dlg->ShowModal() != mrOk) return;
  FindText(dlg->TextE->Text(), dlg->CaseCB->Checked(), dlg->TopCB->Checked());
}

void TrptPreview::FindNext() {
  // Not allowed before a first search or after the page list was rebuilt, because the stored
  // record number may then belong to a different page.
  if (FFindAgainAllowed) FWorkspace->FindText();
}

void TrptPreview::AddPage() {
  if (FRunning || !PreviewPages) return;
  PreviewPages->InsertBlankPage(FPageNo - 1);
  UpdatePageList();
  UpdatePages();
  // Limits the number to the new page count and scrolls to that page in the new layout.
  SetPageNo(FPageNo);
}

void TrptPreview::DeletePage() {
  if (FRunning || !PreviewPages || GetPageCount() == 0) return;
  PreviewPages->DeletePage(FPageNo - 1);
  if (FPageNo >= GetPageCount()) SetPageNo(FPageNo - 1);
  UpdatePageList();
  DoPageChanged();
  UpdatePages();
}

void TrptPreview::EditPage() {
  if (FRunning || !PreviewPages || !Report || GetPageCount() == 0) return;
  // The prepared page as a free-standing copy in a temporary report; the designer edits it.
  TrptPage* prepared = PreviewPages->PageAt(FPageNo - 1);
  if (!prepared) return;
  TrptReport temp(nullptr);
  auto* page = new TrptReportPage(&temp);
  page->SetParent(&temp);
  page->AssignWithChildren(prepared);
  std::vector<TrptComponent*> all = page->GetAllObjects();
  for (TrptComponent* obj : all) {
    auto* v = dynamic_cast<TrptView*>(obj);
    if (v) {
      // The copy already holds its finished contents, so its links to the data are cut.
      v->DataField.clear();
      v->SetDataSet(nullptr);
    }
    if (obj->Parent() != page) {
      // Absolute positions are read before the parent changes: an object at 15 in a band at 200
      // lands at 215 on the page. The parent's font is turned off first, so the object does not
      // take over the page's.
      const Extended l = obj->GetAbsLeft(), t = obj->GetAbsTop();
      obj->SetParentFont(false);
      obj->SetParent(page);
      obj->SetLeft(l);
      obj->SetTop(t);
      // These alignments were relative to the old parent; on the page they would move or stretch
      // the object.
      if (v && (v->Align == baBottom || v->Align == baClient)) v->Align = baNone;
    }
  }
  // Bands go last, after their contents have moved to the page, since deleting a band would delete
  // what it still holds. The loop runs over a copy because each deletion changes the page's own
  // list.
  for (TrptComponent* obj : std::vector<TrptComponent*>(page->Objects))
    if (dynamic_cast<TrptBand*>(obj)) delete obj;
  // Nothing is written back unless the designer reports a change; the temporary report and its
  // page vanish at the end of the method.
  if (temp.DesignPreparedPage()) {
    BeginUpdate();
    try {
      PreviewPages->ReplacePage(FPageNo - 1, temp.PageAt(0));
      UpdatePageList();
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
  }
}

void TrptPreview::EditTemplate() {
  if (FRunning || !Report) return;
  Report->DesignReport();
}

void TrptPreview::Cancel() {
  // This only asks the report to stop; FRunning stays set until EndProgress.
  if (Report) Report->SetTerminated(true);
}

void TrptPreview::CancelIfRunning() {
  if (FRunning) Cancel();
}

// Also receives the keys the workspace passes on. The steps of 300 and 8 are those of the
// workspace's scroll bars, and with Ctrl the page keys go by whole pages.
void TrptPreview::KeyDown(WORD& Key, TShiftState Shift) {
  TrptCustomPreview::KeyDown(Key, Shift);
  const bool ctrl = Shift.Contains(ssCtrl);
  TrptScrollWin* w = FWorkspace;
  switch (Key) {
    case VK_PRIOR:
      if (ctrl) SetPageNo(FPageNo - 1);
      else w->SetVPos(w->VertPosition() - 300);
      break;
    case VK_NEXT:
      if (ctrl) SetPageNo(FPageNo + 1);
      else w->SetVPos(w->VertPosition() + 300);
      break;
    case VK_END: Last(); break;
    case VK_HOME: First(); break;
    case VK_LEFT: w->SetHPos(w->HorzPosition() - 8); break;
    case VK_RIGHT: w->SetHPos(w->HorzPosition() + 8); break;
    case VK_UP: w->SetVPos(w->VertPosition() - 8); break;
    case VK_DOWN: w->SetVPos(w->VertPosition() + 8); break;
    default: break;
  }
  // A shortcut works only if its button is among the report's preview options; without a report
  // the set is empty and none of them does anything.
  const TrptPreviewButtons buttons = Report ? Report->PreviewOptions()->Buttons : TrptPreviewButtons();
  if (Key == VK_F3 && buttons.Contains(pbFind)) FindNext();
  if (ctrl && Key == 'P' && buttons.Contains(pbPrint)) Print();
  if (ctrl && Key == 'S' && buttons.Contains(pbSave)) Save();
  if (ctrl && Key == 'F' && buttons.Contains(pbFind)) Find();
}
