// The designer window's edit, page, view and search commands.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/strutils.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textsearch.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptdmp.h"
#include "report/core/rptlimits.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "report/designer/rptcodeeditor.h"
#include "report/designer/rptconneditor.h"
#include "report/designer/rptdatatree.h"
#include "report/designer/rptdesignabout.h"
#include "report/designer/rptdesigner.h"
#include "report/designer/rptdesignrulers.h"
#include "report/designer/rptdesignworkspace.h"
#include "report/designer/rptinspector.h"
#include "report/designer/rptnewitem.h"
#include "report/designer/rptnewnames.h"
#include "report/designer/rptoptionseditor.h"
#include "report/designer/rptreporttree.h"
#include "report/designer/rptreportworkspace.h"
#include "report/designer/rptundo.h"
#include "report/output/rptdock.h"
#include "report/output/rptsearch.h"

// ---- file-menu commands that are page commands ----

void TrptDesignerForm::NewItemCmdExecute() {
  if (CheckOp(drDontCreateReport)) rptShowNewItems(this);
}

void TrptDesignerForm::NewPageCmdExecute() {
  if (!Report || !CheckOp(drDontCreatePage) || !CheckObjectRoom(1)) return;
  BeginReload();
  TrptReportPage* page =
      Report->DotMatrixReport ? new TrptDMPPage(Report) : new TrptReportPage(Report);
  page->SetParent(Report);
  rptGiveNewName(page);
  page->SetDefaults();
  page->IsDesigning = true;
  RebuildPageTabs(Report->PageCount() - 1);
  SetModified(true);
}

void TrptDesignerForm::NewDialogCmdExecute() {
  if (!Report || !CheckOp(drDontCreatePage) || !CheckObjectRoom(1)) return;
  BeginReload();
  auto* page = new TrptDialogPage(Report);
  page->SetParent(Report);
  rptGiveNewName(page);
  page->SetBounds(265, 150, 300, 200);
  page->IsDesigning = true;
  RebuildPageTabs(Report->PageCount() - 1);
  SetModified(true);
}

void TrptDesignerForm::ExitCmdExecute() { Close(); }

void TrptDesignerForm::DeletePageCmdExecute() {
  if (!Report || !Page || Report->PageCount() <= 1 || !CheckOp(drDontDeletePage)) return;
  TrptPage* page = Page;
  BeginReload();
  TrptCustomDesigner::SetPage(nullptr);
  if (auto* rp = dynamic_cast<TrptReportPage*>(page); rp && rp->SubReport()) delete rp->SubReport();
  delete page;
  RebuildPageTabs(0);
  SetModified(true);
}

// ---- edit commands ----

void TrptDesignerForm::RestoreUndoneState() {
  // The state brought back is modified unless it is the one its file holds; its file name came
  // back with it.
  Modified = !UndoBuffer->RestoredSaved();
  Report->Modified = Modified;
  UpdateCaption();
  UpdateControls();
}

void TrptDesignerForm::UndoCmdExecute() {
  if (!Page) {
    CodeWindow->Undo();
    return;
  }
  if (IsPreviewDesigner || UndoBuffer->UndoCount() < 2) return;
  // A state of more objects than a report file gives back (a report made so by a program) is
  // not brought back: its snapshot would load cut.
  if (!CheckObjectRoom(UndoBuffer->UndoObjects() - rptObjectCount(Report))) return;
  const int index = CurrentPageIndex();
  BeginReload();
  UndoBuffer->AddRedo(Report);
  UndoBuffer->Undo(Report);
  CodeWindow->SetLines(Report->ScriptText());
  RebuildPageTabs(index);
  RestoreUndoneState();
}

void TrptDesignerForm::RedoCmdExecute() {
  if (!Page || IsPreviewDesigner || UndoBuffer->RedoCount() == 0) return;
  if (!CheckObjectRoom(UndoBuffer->RedoObjects() - rptObjectCount(Report))) return;
  const int index = CurrentPageIndex();
  BeginReload();
  UndoBuffer->Redo(Report);
  UndoBuffer->AddUndo(Report);
  CodeWindow->SetLines(Report->ScriptText());
  RebuildPageTabs(index);
  RestoreUndoneState();
}

void TrptDesignerForm::CutCmdExecute() {
  if (!Page) {
    CodeWindow->CutToClipboard();
    return;
  }
  TrptComponent* first = SelectedObjects.empty() ? nullptr : SelectedObjects.front();
  if (!first || first == Page) return;
  Clipboard->Copy();
  // The surface's delete reports the change itself (one undo snapshot); a second snapshot of
  // the same state would make the first Undo after a cut seem to do nothing.
  const int snapshots = UndoBuffer->UndoCount();
  Workspace->DeleteObjects();
  if (UndoBuffer->UndoCount() == snapshots) SetModified(true);
}

void TrptDesignerForm::CopyCmdExecute() {
  if (!Page) {
    CodeWindow->CopyToClipboard();
    return;
  }
  TrptComponent* first = SelectedObjects.empty() ? nullptr : SelectedObjects.front();
  if (!first || first == Page) return;
  Clipboard->Copy();
  PasteCmd->SetEnabled(Clipboard->PasteAvailable());
}

void TrptDesignerForm::PasteCmdExecute() {
  if (!Page) {
    CodeWindow->PasteFromClipboard();
    return;
  }
  if (!Clipboard->PasteAvailable() || !Clipboard->Paste()) return;
  Objects.clear();
  for (TrptComponent* c : Page->GetAllObjects()) Objects.push_back(c);
  Objects.push_back(Report);
  Objects.push_back(Page);
  Workspace->BringToFront();
  Workspace->UpdateView();
  OnSelectionChanged(this);
  TrptComponent* first = SelectedObjects.empty() ? nullptr : SelectedObjects.front();
  if (dynamic_cast<TrptDialogComponent*>(first)) {
    SetModified(true);
  } else if (first && first != Page) {
    // The pasted objects follow the mouse; the change is recorded when they are dropped.
    static_cast<TDesignerWorkspace*>(Workspace)->BeginMoveAfterPaste();
  }
}

void TrptDesignerForm::DeleteCmdExecute() {
  TrptComponent* first = SelectedObjects.empty() ? nullptr : SelectedObjects.front();
  if (Page && first && first != Page) Workspace->DeleteObjects();
}

void TrptDesignerForm::SelectAllCmdExecute() {
  if (!Page || Objects.size() <= 2) return;
  TrptComponent* container = Page;
  if (SelectedObjects.size() == 1) {
    TrptComponent* one = SelectedObjects.front();
    if (dynamic_cast<TrptBand*>(one)) container = one;
    else if (one->Parent() && dynamic_cast<TrptBand*>(one->Parent())) container = one->Parent();
  }
  if (!container->Objects.empty()) SelectedObjects = container->Objects;
  OnSelectionChanged(this);
}

void TrptDesignerForm::GroupCmdExecute() {
  if (!Page || SelectedObjects.empty() || SelectedObjects.front() == Page) return;
  Workspace->GroupSelection();
}

void TrptDesignerForm::UngroupCmdExecute() {
  if (!Page || SelectedObjects.empty() || SelectedObjects.front() == Page) return;
  Workspace->UngroupSelection();
}

void TrptDesignerForm::EditCmdExecute() {
  if (Page && SelectedObjects.size() == 1) Workspace->EditObject();
}

void TrptDesignerForm::BringToFrontCmdExecute() {
  if (!Page || SelectedObjects.empty() || SelectedObjects.front() == Page) return;
  for (TrptComponent* c : std::vector<TrptComponent*>(SelectedObjects)) {
    if (c == Page || c == Report || c->Restrictions.Contains(rfDontMove) || !c->Parent()) continue;
    auto& kids = c->Parent()->Objects;
    kids.erase(std::remove(kids.begin(), kids.end(), c), kids.end());
    kids.push_back(c);
  }
  ReloadObjects();
  SetModified(true);
}

void TrptDesignerForm::SendToBackCmdExecute() {
  if (!Page || SelectedObjects.empty() || SelectedObjects.front() == Page) return;
  for (TrptComponent* c : std::vector<TrptComponent*>(SelectedObjects)) {
    if (c == Page || c == Report || c->Restrictions.Contains(rfDontMove) || !c->Parent()) continue;
    auto& kids = c->Parent()->Objects;
    kids.erase(std::remove(kids.begin(), kids.end(), c), kids.end());
    kids.insert(kids.begin(), c);
  }
  ReloadObjects();
  SetModified(true);
}

// ---- report menu: the dialogs of the report's data, variables, styles and options ----
// Each is a dialog of its own; the commands keep their places and their enabled states.

void TrptDesignerForm::OptionsMIClick() { rptShowDesignerOptions(this); }
void TrptDesignerForm::ConnectionsMIClick() { rptShowConnections(Report); }

void TrptDesignerForm::AboutMIClick() {
  std::unique_ptr<TrptAboutForm> about(new TrptAboutForm(this));
  about->ShowModal();
}

// ---- view menu ----

bool TrptDesignerForm::ToolbarShown(int Tag) const {
  TrptToolBar* bars[] = {StandardTB, TextTB, FrameTB, AlignTB, ExtraToolsTB};
  if (Tag >= 0 && Tag < 5) return bars[Tag] && bars[Tag]->IsVisible();
  TForm* windows[] = {Inspector, DataTree, ReportTree};
  if (Tag >= 5 && Tag <= 7) return windows[Tag - 5] && windows[Tag - 5]->Visible();
  return false;
}

void TrptDesignerForm::UpdateToolbarsChecks() {
  TMenuItem* items[] = {StandardMI, TextMI, FrameMI, AlignmentMI, ToolsMI, InspectorMI, DataTreeMI, ReportTreeMI};
  for (int i = 0; i < 8; ++i)
    if (items[i]) items[i]->SetChecked(ToolbarShown(i));
}

void TrptDesignerForm::ToolbarsItemClick(TMenuItem* Item) {
  // The item toggles what is shown now, whatever its check says: F11 reaches the inspector's
  // item without the submenu having been opened.
  const int tag = Item->Tag();
  const bool show = !ToolbarShown(tag);
  Item->SetChecked(show);
  TrptToolBar* bars[] = {StandardTB, TextTB, FrameTB, AlignTB, ExtraToolsTB};
  if (tag >= 0 && tag < 5) {
    TrptToolBar* bar = bars[tag];
    if (bar->Floating()) {
      if (bar->FloatWindow()) bar->FloatWindow()->SetVisible(show);
      bar->SetVisible(show);
    } else if (auto* dock = dynamic_cast<TrptDock*>(bar->Parent())) {
      // A bar hidden from here comes back where it was (its row, closed meanwhile, opens again),
      // so that hiding and showing leaves the layout as it was; one hidden otherwise (the stored
      // layout) goes to a row of its own below the others.
      if (!show) {
        HiddenBarPlace[tag] = POINT{bar->Left(), bar->Top()};
        HiddenBarPlaced[tag] = true;
        bar->SetIsVisible(false);
      } else if (HiddenBarPlaced[tag]) {
        HiddenBarPlaced[tag] = false;
        const POINT p = HiddenBarPlace[tag];
        const bool horz = dock->Horizontal();
        const RECT want{p.x, p.y, p.x + bar->Width(), p.y + bar->Height()};
        std::vector<TrptToolBar*> others;
        bool taken = false;
        for (int i = 0; i < dock->ControlCount(); ++i)
          if (auto* t = dynamic_cast<TrptToolBar*>(dock->Controls(i)); t && t != bar && t->Visible()) {
            others.push_back(t);
            RECT common{};
            const RECT r = t->BoundsRect();
            if (IntersectRect(&common, &want, &r)) taken = true;
          }
        if (taken)
          for (TrptToolBar* t : others) {
            if (horz && t->Top() >= p.y) t->SetTop(t->Top() + dock->RowSize);
            if (!horz && t->Left() >= p.x) t->SetLeft(t->Left() + dock->RowSize);
          }
        bar->DockAt(dock, p.x, p.y);
        bar->SetIsVisible(true);
      } else {
        bar->DockTo(dock);
        bar->SetIsVisible(true);
      }
      dock->ArrangeToolbars();
    } else {
      bar->SetIsVisible(show);
    }
    return;
  }
  TForm* windows[] = {Inspector, DataTree, ReportTree};
  if (tag < 5 || tag > 7) return;
  TForm* w = windows[tag - 5];
  if (!w) return;
  // A docked tool window is hidden and shown in its dock site, so that the layout (and what
  // is stored of it) stays as it was; a floating one is hidden or shown where it floats.
  w->SetVisible(show);
}

void TrptDesignerForm::ShowRulersMIClick() {
  ShowRulers = !ShowRulers;
  ShowRulersMI->SetChecked(ShowRulers);
  TopRuler->SetVisible(ShowRulers);
  LeftRuler->SetVisible(ShowRulers);
}

void TrptDesignerForm::ShowGuidesMIClick() {
  ShowGuides = !ShowGuides;
  ShowGuidesMI->SetChecked(ShowGuides);
  static_cast<TDesignerWorkspace*>(Workspace)->SetShowGuides(ShowGuides);
}

void TrptDesignerForm::DeleteGuidesMIClick() {
  auto* rp = dynamic_cast<TrptReportPage*>(Page);
  if (!rp) return;
  rp->ClearGuides();
  Workspace->Invalidate();
  SetModified(true);
}

// ---- find and replace ----

void TrptDesignerForm::FindMIClick() {
  std::unique_ptr<TrptSearchDialog> dlg(new TrptSearchDialog(this));
  FindReplace = false;
  if (Page) dlg->TopCB->SetEnabled(false);
  dlg->ReplacePanel->SetVisible(false);
  if (dlg->ShowModal() != mrOk) return;
  FindTextValue = dlg->TextE->Text();
  FindCaseSensitive = dlg->CaseCB->Checked();
  FindPosition = (!Page && !dlg->TopCB->Checked()) ? CodeWindow->CaretOffset() : 0;
  FindReplaceAll = false;
  FindNextMI->SetEnabled(true);
  FindText();
}

void TrptDesignerForm::ReplaceMIClick() {
  std::unique_ptr<TrptSearchDialog> dlg(new TrptSearchDialog(this));
  FindReplace = true;
  if (Page) dlg->TopCB->SetEnabled(false);
  dlg->ReplacePanel->SetVisible(true);
  if (dlg->ShowModal() != mrOk) return;
  FindTextValue = dlg->TextE->Text();
  ReplaceTextValue = dlg->ReplaceE->Text();
  FindCaseSensitive = dlg->CaseCB->Checked();
  FindPosition = (!Page && !dlg->TopCB->Checked()) ? CodeWindow->CaretOffset() : 0;
  FindReplaceAll = false;
  FindNextMI->SetEnabled(true);
  FindText();
}

void TrptDesignerForm::FindNextMIClick() {
  if (FindNextMI->Enabled()) FindText();
}

namespace {

// The replace question: the text above the buttons Yes, No, Cancel and All.
int AskReplace(const std::string& Text) {
  std::unique_ptr<TForm> f(new TForm(nullptr));
  f->SetBorderStyle(bsDialog);
  f->SetPosition(poScreenCenter);
  f->SetCaption(rptGet("mbConfirm"));
  auto* l = new TLabel(f.get());
  l->SetParent(f.get());
  l->SetCaption(Text);
  l->SetBounds(16, 18, 0, 0);
  l->SetAutoSize(true);
  const int bw = 75, gap = 8, n = 4;
  const int buttonsW = n * bw + (n - 1) * gap;
  const int cw = std::max(buttonsW + 32, l->Left() + l->Width() + 16);
  const int ch = l->Top() + l->Height() + 16 + 25 + 12;
  f->SetClientWidth(cw);
  f->SetClientHeight(ch);
  const struct {
    const char* Caption;
    int Result;
  } defs[] = {{"&Yes", mrYes}, {"&No", mrNo}, {"Cancel", mrCancel}, {"&All", mrAll}};
  int x = (cw - buttonsW) / 2;
  TButton* first = nullptr;
  for (const auto& d : defs) {
    auto* b = new TButton(f.get());
    b->SetParent(f.get());
    b->SetCaption(d.Caption);
    b->SetBounds(x, ch - 25 - 12, bw, 25);
    b->SetModalResult(d.Result);
    b->SetDefault(d.Result == mrYes);
    b->SetCancel(d.Result == mrCancel);
    if (!first) first = b;
    x += bw + gap;
  }
  f->SetActiveControl(first);
  const int r = f->ShowModal();
  return r == mrNone ? mrCancel : r;
}

}  // namespace

bool TrptDesignerForm::ReplaceConfirmed() {
  if (FindReplaceAll) return true;
  const int answer = AskReplace(Format(rptGet("dsReplace"), {FindTextValue}));
  if (answer == mrAll) FindReplaceAll = true;
  return answer == mrYes || answer == mrAll;
}

bool TrptDesignerForm::FindWorkGoesOn(size_t Done, size_t Total) {
  MSG m;
  // An Escape held, or one waiting anywhere among the keys typed meanwhile (behind others too,
  // which stay and are typed after the work): the Escape is taken, its release does nothing.
  const bool escape = (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0 || TakeWaitingKeyDown(VK_ESCAPE);
  if (escape) {
    FindStopped = true;
    return false;
  }
  const int percent = Total > 0 ? static_cast<int>(std::min<size_t>(Done, Total) * 100 / Total) : 0;
  StatusBar->Panels(2).Text = FindTextValue + ": " + std::to_string(percent) + "%";
  StatusBar->Invalidate();
  while (PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessage(&m);
  return true;
}

void TrptDesignerForm::FindText() {
  // One step: the next match from where the last step ended. A replacement moves that point
  // past the text it wrote (the next object, or the caret after the written text), so a
  // replacement that contains the searched text is never searched again. "All" (given now or
  // before) replaces every match from this one on in one pass: on the code tab the new text is
  // assembled once and written back once (one undo step), on a page every object's new text is
  // made first and then all are set; the report is marked modified once. A long search calls
  // FindWorkGoesOn now and then; Escape there stops it with nothing of the pass changed.
  FindStopped = false;
  const std::string panelText = StatusBar->Panels(2).Text;
  TTextSearch search(FindTextValue, FindCaseSensitive);
  search.Progress = [this](size_t Done, size_t Total) { return FindWorkGoesOn(Done, Total); };
  bool found = false;
  bool replaced = false;
  if (Page) {
    const int n = static_cast<int>(Objects.size());
    const int first = std::max(FindPosition, 0);
    // The object's text with every match replaced; false when the search was stopped.
    auto replacedText = [&](TrptCustomMemoView* M, std::string& Out) {
      size_t count = 0, last = 0;
      return search.ReplaceAll(M->Text(), ReplaceTextValue, 0, Out, count, last) && count > 0;
    };
    int hit = -1;
    TTextMatch match;
    for (int i = first; i < n && !FindStopped; ++i) {
      if (i > first && (i - first) % FindObjectStep == 0 && !FindWorkGoesOn(static_cast<size_t>(i - first),
                                                                             static_cast<size_t>(n - first)))
        break;
      auto* m = dynamic_cast<TrptCustomMemoView*>(Objects[static_cast<size_t>(i)]);
      if (m && search.FindNext(m->Text(), 0, match)) {
        hit = i;
        break;
      }
    }
    if (hit >= 0 && !FindStopped) {
      found = true;
      auto* m = static_cast<TrptCustomMemoView*>(Objects[static_cast<size_t>(hit)]);
      SelectedObjects.assign({m});
      OnSelectionChanged(this);
      FindPosition = hit + 1;
      if (FindReplace && ReplaceConfirmed()) {
        // Yes replaces every match of this object; All those of every object from it on.
        std::vector<std::pair<TrptCustomMemoView*, std::string>> changes;
        const int last = FindReplaceAll ? n : hit + 1;
        for (int i = hit; i < last && !FindStopped; ++i) {
          if (i > hit && (i - hit) % FindObjectStep == 0 &&
              !FindWorkGoesOn(static_cast<size_t>(i - hit), static_cast<size_t>(last - hit)))
            break;
          auto* o = dynamic_cast<TrptCustomMemoView*>(Objects[static_cast<size_t>(i)]);
          std::string text;
          if (o && replacedText(o, text)) changes.emplace_back(o, std::move(text));
        }
        if (!FindStopped) {
          for (auto& c : changes) c.first->SetText(c.second);
          replaced = !changes.empty();
          FindPosition = last;
          if (FindReplaceAll && replaced && changes.back().first != m) {
            SelectedObjects.assign({changes.back().first});
            OnSelectionChanged(this);
          }
        }
      }
    }
  } else {
    found = CodeWindow->Find(search, FindPosition);
    if (found && FindReplace && ReplaceConfirmed()) {
      if (FindReplaceAll) {
        // From the match on, in one pass.
        const int count = CodeWindow->ReplaceAll(search, ReplaceTextValue, CodeWindow->MatchOffset());
        replaced = count > 0;
      } else {
        CodeWindow->ReplaceMatch(ReplaceTextValue);
        replaced = true;
      }
      if (replaced) FindPosition = CodeWindow->ReplacedEndOffset();
    }
  }
  if (StatusBar->Panels(2).Text != panelText) {
    StatusBar->Panels(2).Text = panelText;
    StatusBar->Invalidate();
  }
  if (replaced) SetModified(true);
  if (!found && !FindStopped)
    Application()->MessageBox(Format(rptGet("dsTextNotFound"), {FindTextValue}), rptGet("mbInfo"),
                              MB_OK | MB_ICONINFORMATION);
}
