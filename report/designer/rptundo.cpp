// Undo snapshots of the report and the designer clipboard.
#include "report/designer/rptundo.h"

#include <algorithm>
#include <limits>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/clipbrd.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdmp.h"
#include "report/core/rptlimits.h"
#include "report/core/rptservices.h"
#include "report/core/rptxmlserializer.h"
#include "report/designer/rptnewnames.h"

const char* const rptClipboardHeader = "#RP3 clipboard#";

// ---- TrptUndoBuffer ----

ORV_CLASS_IMPL(TrptUndoBuffer, TObject)

TrptUndoBuffer::TrptUndoBuffer() = default;
TrptUndoBuffer::~TrptUndoBuffer() = default;

int64_t TrptUndoBuffer::MemoryUsed() const {
  int64_t n = 0;
  for (const auto& m : FUndo) n += m.State->Size();
  for (const auto& m : FRedo) n += m.State->Size();
  return n;
}

int64_t TrptUndoBuffer::UndoObjects() const { return FUndo.size() < 2 ? 0 : FUndo[FUndo.size() - 2].Objects; }
int64_t TrptUndoBuffer::RedoObjects() const { return FRedo.empty() ? 0 : FRedo.back().Objects; }

void TrptUndoBuffer::Trim(size_t KeepUndo, size_t KeepRedo) {
  // Redo states are the furthest from the current one: the oldest of them go first, then the
  // oldest undo states. The current state (the last undo snapshot) always stays, and so does
  // what the step under way needs: the state an undo returns to, the snapshot just taken.
  auto over = [&] { return MemoryUsed() > MaxMemory; };
  size_t maxCount = static_cast<size_t>(std::max(1, MaxCount));
  while (FRedo.size() > std::max(KeepRedo, maxCount)) FRedo.erase(FRedo.begin());
  while (FUndo.size() > std::max(KeepUndo, maxCount)) FUndo.erase(FUndo.begin());
  while (over() && FRedo.size() > KeepRedo) FRedo.erase(FRedo.begin());
  while (over() && FUndo.size() > KeepUndo) FUndo.erase(FUndo.begin());
}

void TrptUndoBuffer::AddUndo(TrptReport* Report, bool Saved) {
  if (Saved)
    for (std::vector<TSnapshot>* list : {&FUndo, &FRedo})
      for (TSnapshot& s : *list)
        if (s.Report == FReport) {
          s.State->SetFileName(Report->FileName);
          s.Saved = false;
        }
  FUndo.push_back(TSnapshot{std::make_unique<TrptReportState>(Report), rptObjectCount(Report), FReport, Saved});
  Trim(1, 0);
}

void TrptUndoBuffer::AddRedo(TrptReport* Report) {
  const bool saved = !FUndo.empty() && FUndo.back().Saved;
  const int report = FUndo.empty() ? FReport : FUndo.back().Report;
  FRedo.push_back(TSnapshot{std::make_unique<TrptReportState>(Report), rptObjectCount(Report), report, saved});
  Trim(2, 1);
}

void TrptUndoBuffer::Restore(TSnapshot& S, TrptReport* Report) {
  // The report's file goes with its state: undoing a New brings back the file the report was,
  // its name and the version it stated.
  S.State->Restore(Report);
  FRestoredSaved = S.Saved;
  FReport = S.Report;
}

void TrptUndoBuffer::Undo(TrptReport* Report) {
  if (FUndo.size() < 2) return;
  Restore(FUndo[FUndo.size() - 2], Report);
  FUndo.pop_back();
}

void TrptUndoBuffer::Redo(TrptReport* Report) {
  if (FRedo.empty()) return;
  Restore(FRedo.back(), Report);
  FRedo.pop_back();
}

void TrptUndoBuffer::ClearUndo() { FUndo.clear(); }
void TrptUndoBuffer::ClearRedo() { FRedo.clear(); }

// ---- TrptClipboard ----

ORV_CLASS_IMPL(TrptClipboard, TObject)

TrptClipboard::TrptClipboard(TrptCustomDesigner* ADesigner) : FDesigner(ADesigner) {}

std::string TrptClipboard::CopyText() {
  std::string text = std::string(rptClipboardHeader) + "\n\r";
  TrptPage* page = FDesigner->Page;
  TrptReport* report = FDesigner->Report;
  if (!page) return text;
  const auto& sel = FDesigner->SelectedObjects;
  auto selected = [&](TrptComponent* c) { return std::find(sel.begin(), sel.end(), c) != sel.end(); };
  // The least absolute left and top of the selection (starting above any coordinate, so objects
  // far out on a large page keep their places relative to each other).
  Extended minLeft = std::numeric_limits<double>::max(), minTop = std::numeric_limits<double>::max();
  for (TrptComponent* c : sel) {
    if (c == page || dynamic_cast<TrptReport*>(c)) continue;
    minLeft = std::min(minLeft, c->GetAbsLeft());
    minTop = std::min(minTop, c->GetAbsTop());
  }
  if (minLeft == std::numeric_limits<double>::max()) return text;
  TStringStream out;
  TrptXMLSerializer ser(&out);
  ser.RefRoot = report;
  auto write = [&](TrptComponent* c) {
    TrptComponent* copy = dynamic_cast<TrptComponent*>(c->ClassType()->Factory(page));
    if (!copy) return;
    // The copy carries what the object keeps of an unknown kind (Assign and WriteComponent write
    // it as a save does), and the object's name: a paste keeps it where the report has none of
    // that name (a cut and paste moves the object).
    copy->Assign(c);
    copy->SetLeft(copy->Left() - minLeft);
    copy->SetTop(c->GetAbsTop() - minTop);
    ser.RefRoot = report;
    ser.WriteComponent(copy, c->Name());
    delete copy;
  };
  std::vector<TrptComponent*> all = page->GetAllObjects();
  for (TrptComponent* c : all) {
    if (!selected(c)) continue;
    write(c);
    if (c->IsBand()) {
      bool childSelected = false;
      for (TrptComponent* ch : c->Objects)
        if (selected(ch)) childSelected = true;
      if (!childSelected)
        for (TrptComponent* ch : std::vector<TrptComponent*>(c->Objects)) write(ch);
    }
  }
  return text + out.DataString();
}

void TrptClipboard::Copy() { Clipboard()->SetAsText(CopyText()); }

bool TrptClipboard::PasteAvailable() {
  try {
    TClipboard* cb = Clipboard();
    if (!cb->HasFormat(CF_TEXT)) return false;
    std::string t = cb->AsText();
    return t.rfind(rptClipboardHeader, 0) == 0;
  } catch (...) {
    return false;
  }
}

namespace {
bool ClipIsSingletonBand(TrptComponent* c) {
  return dynamic_cast<TrptReportTitle*>(c) || dynamic_cast<TrptReportSummary*>(c) ||
         dynamic_cast<TrptPageHeader*>(c) || dynamic_cast<TrptPageFooter*>(c) ||
         dynamic_cast<TrptColumnHeader*>(c) || dynamic_cast<TrptColumnFooter*>(c);
}
}  // namespace

bool TrptClipboard::PasteText(const std::string& Text) {
  TrptPage* page = FDesigner->Page;
  TrptReport* report = FDesigner->Report;
  auto& sel = FDesigner->SelectedObjects;
  if (!page || !report) {
    sel.clear();
    return true;
  }
  // Everything after the header line, lines joined by CR LF.
  TStringList lines;
  lines.SetText(Text);
  std::string body;
  for (int i = 1; i < lines.Count(); ++i) body += lines.Strings(i) + "\r\n";
  TStringStream in(body);
  in.SetPosition(0);
  TrptXMLSerializer ser(&in);
  ser.RefRoot = report;
  bool dialogPage = dynamic_cast<TrptDialogPage*>(page) != nullptr;
  bool dmpPage = dynamic_cast<TrptDMPPage*>(page) != nullptr;
  // The objects are read and admitted first, none of them placed yet: a paste the report has no
  // room for is refused whole, leaving the page as it was.
  std::vector<TrptComponent*> pasted;
  for (;;) {
    TrptComponent* obj = nullptr;
    try {
      obj = ser.ReadComponent(report);
    } catch (const std::exception&) {
      break;  // an element that makes no object ends the paste
    }
    if (!obj) break;
    if (ClipIsSingletonBand(obj)) {
      bool exists = false;
      for (TrptComponent* o : page->GetAllObjects())
        if (o->ClassType() == obj->ClassType()) exists = true;
      for (TrptComponent* o : pasted)
        if (o->ClassType() == obj->ClassType()) exists = true;
      if (exists) {
        delete obj;
        continue;
      }
    }
    bool isControl = dynamic_cast<TrptDialogControl*>(obj) != nullptr;
    bool isNonVisual = dynamic_cast<TrptDialogComponent*>(obj) != nullptr;
    bool isDmp = dynamic_cast<TrptDMPMemoView*>(obj) || dynamic_cast<TrptDMPLineView*>(obj);
    bool admit = true;
    if (isControl && !dialogPage) admit = false;
    if (!isControl && !isNonVisual && dialogPage) admit = false;
    if (isDmp && !dmpPage) admit = false;
    if (!obj->IsBand() && !isDmp && dmpPage) admit = false;
    if (!admit) {
      delete obj;
      continue;
    }
    // Made with the report as its owner, the object hangs below the report until it is placed.
    obj->SetParent(nullptr);
    pasted.push_back(obj);
  }
  if (!FDesigner->CheckObjectRoom(static_cast<int64_t>(pasted.size()))) {
    for (TrptComponent* obj : pasted) delete obj;
    return false;
  }
  sel.clear();
  TrptNewNames names;
  for (size_t k = 0; k < pasted.size(); ++k) {
    TrptComponent* obj = pasted[k];
    if (obj->IsBand()) {
      obj->SetParent(page);
    } else {
      // The last band pasted before the object whose height holds the object's top.
      TrptComponent* host = nullptr;
      for (size_t j = k; j-- > 0;) {
        TrptComponent* b = pasted[j];
        if (b->IsBand() && obj->Top() >= b->Top() && obj->Top() < b->Top() + b->Height()) {
          host = b;
          break;
        }
      }
      if (host) {
        obj->SetParent(host);
        obj->SetTop(obj->Top() - host->Top());
      } else {
        obj->SetParent(page);
      }
    }
    names.Give(obj, true);
    obj->GroupIndex = 0;
    FDesigner->Objects.push_back(obj);
    if (obj->Parent() == page) sel.push_back(obj);
  }
  if (sel.empty()) sel.push_back(page);
  return true;
}

bool TrptClipboard::Paste() {
  std::string text;
  try {
    text = Clipboard()->AsText();
  } catch (...) {
    return false;
  }
  if (text.rfind(rptClipboardHeader, 0) != 0) return false;
  return PasteText(text);
}
