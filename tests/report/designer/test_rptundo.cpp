// Undo snapshots of a report (with their bounds) and the designer clipboard: copy, admission
// and placement rules, and the round trip through the system clipboard.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/clipbrd.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdmp.h"
#include "report/core/rptservices.h"
#include "report/core/rptview.h"
#include "report/designer/rptundo.h"

namespace {

// The designer window as the clipboard sees it: report, page, objects and selection.
class UndoTestDesigner : public TrptCustomDesigner {
public:
  explicit UndoTestDesigner(TrptReport* R) : TrptCustomDesigner(nullptr, R, false) {}
  std::vector<std::string> CodeLines() override { return {}; }
  bool EditExpression(std::string&) override { return false; }
  void BeginReload() override {}
  void RebuildPageTabs(int) override {}
  void RebuildFromReport() override {}
  void RefreshDataTree() override {}
  void RepaintWorkspace() override {}
  void Show(TrptPage* P) {
    Page = P;
    Objects = P->GetAllObjects();
    SelectedObjects = {P};
  }
};

// A push button on a dialog page.
class TUndoTestButton : public TrptDialogControl {
  ORV_CLASS(TUndoTestButton, TrptDialogControl)
public:
  explicit TUndoTestButton(TComponent* AOwner) : TrptDialogControl(AOwner) { SetControl(new TButton(nullptr)); }
};
ORV_CLASS_IMPL(TUndoTestButton, TrptDialogControl)

struct UndoReport {
  std::unique_ptr<TrptReport> Report = std::make_unique<TrptReport>(nullptr);
  TrptReportPage* Page;
  TrptMasterData* Band;
  TrptMemoView* A;
  TrptMemoView* B;
  UndoReport() {
    Page = new TrptReportPage(Report.get());
    Page->SetName("Page1");
    Page->SetParent(Report.get());
    Band = new TrptMasterData(Report.get());
    Band->SetName("MasterData1");
    Band->SetParent(Page);
    Band->SetBounds(0, 100, 700, 80);
    A = Memo("MemoA", 10, 5, "alpha");
    B = Memo("MemoB", 200, 30, "beta");
  }
  TrptMemoView* Memo(const std::string& Name, double L, double T, const std::string& Text) {
    auto* m = new TrptMemoView(Report.get());
    m->SetName(Name);
    m->SetParent(Band);
    m->SetBounds(L, T, 100, 20);
    m->SetText(Text);
    return m;
  }
};

double LeftOf(TrptReport* R, const std::string& Name) {
  TrptComponent* c = R->FindObject(Name);
  return c ? static_cast<double>(c->Left()) : -1;
}

}  // namespace

TEST(RptUndo, UndoReturnsToTheOpenedStateAndRedoToTheChange) {
  UndoReport r;
  TrptUndoBuffer u;
  u.AddUndo(r.Report.get());  // the report as opened
  EXPECT_EQ(u.UndoCount(), 1);  // nothing to undo yet
  r.A->SetLeft(77);
  u.AddUndo(r.Report.get());
  u.ClearRedo();
  ASSERT_EQ(u.UndoCount(), 2);
  // Undo as the window does it: the current state goes to the redo list first.
  u.AddRedo(r.Report.get());
  u.Undo(r.Report.get());
  EXPECT_EQ(u.UndoCount(), 1);
  EXPECT_EQ(LeftOf(r.Report.get(), "MemoA"), 10);
  // Objects are recreated by the reload; they are found again by name.
  EXPECT_NE(r.Report->FindObject("MemoB"), nullptr);
  u.Redo(r.Report.get());
  u.AddUndo(r.Report.get());
  EXPECT_EQ(LeftOf(r.Report.get(), "MemoA"), 77);
  EXPECT_EQ(u.RedoCount(), 0);
  // Undo again, then a new change: the redo list is cleared.
  u.AddRedo(r.Report.get());
  u.Undo(r.Report.get());
  EXPECT_EQ(u.RedoCount(), 1);
  r.Report->FindObject("MemoB")->SetLeft(5);
  u.AddUndo(r.Report.get());
  u.ClearRedo();
  EXPECT_EQ(u.RedoCount(), 0);
  EXPECT_EQ(u.UndoCount(), 2);
}

TEST(RptUndo, HistoryIsBoundedInCountAndMemoryDroppingTheOldest) {
  UndoReport r;
  TrptUndoBuffer u;
  u.MaxCount = 3;
  for (int i = 1; i <= 10; ++i) {
    r.Report->FindObject("MemoA")->SetLeft(i);
    u.AddUndo(r.Report.get());
  }
  EXPECT_EQ(u.UndoCount(), 3);
  u.AddRedo(r.Report.get());
  u.Undo(r.Report.get());
  u.AddRedo(r.Report.get());
  u.Undo(r.Report.get());
  EXPECT_EQ(LeftOf(r.Report.get(), "MemoA"), 8);  // 8, 9 and 10 were kept
  EXPECT_EQ(u.UndoCount(), 1);
  // A memory bound of two and a half snapshots keeps two of them.
  TrptUndoBuffer m;
  m.AddUndo(r.Report.get());
  const int64_t one = m.MemoryUsed();
  m.MaxMemory = one * 5 / 2;
  for (int i = 0; i < 6; ++i) {
    r.Report->FindObject("MemoA")->SetLeft(100 + i);
    m.AddUndo(r.Report.get());
  }
  EXPECT_EQ(m.UndoCount(), 2);
  EXPECT_LE(m.MemoryUsed(), m.MaxMemory);
  m.AddRedo(r.Report.get());
  m.Undo(r.Report.get());
  EXPECT_EQ(LeftOf(r.Report.get(), "MemoA"), 104);
  EXPECT_LE(m.MemoryUsed(), m.MaxMemory);
  m.Redo(r.Report.get());
  m.AddUndo(r.Report.get());
  EXPECT_EQ(LeftOf(r.Report.get(), "MemoA"), 105);
  // Even a bound smaller than one snapshot keeps the current state.
  TrptUndoBuffer tiny;
  tiny.MaxMemory = 1;
  tiny.AddUndo(r.Report.get());
  tiny.AddUndo(r.Report.get());
  EXPECT_EQ(tiny.UndoCount(), 1);
}

TEST(RptClipboard, ABandWithoutSelectedChildrenTravelsWithAllOfThemIntoAnotherReport) {
  UndoReport src;
  UndoTestDesigner d1(src.Report.get());
  d1.Show(src.Page);
  d1.SelectedObjects = {src.Band};
  TrptClipboard c1(&d1);
  std::string text = c1.CopyText();
  ASSERT_EQ(text.rfind(std::string("#RP3 clipboard#") + "\n\r", 0), 0u);
  EXPECT_NE(text.find("<TrptMasterData"), std::string::npos);
  EXPECT_NE(text.find("alpha"), std::string::npos);
  EXPECT_NE(text.find("beta"), std::string::npos);
  // Another report with its own MemoA: the pasted objects get names of their own.
  UndoReport dst;
  UndoTestDesigner d2(dst.Report.get());
  d2.Show(dst.Page);
  size_t before = d2.Objects.size();
  TrptClipboard c2(&d2);
  c2.PasteText(text);
  ASSERT_EQ(d2.Objects.size(), before + 3);
  TrptComponent* band = d2.Objects[before];
  EXPECT_TRUE(dynamic_cast<TrptMasterData*>(band));
  EXPECT_EQ(band->Parent(), dst.Page);
  ASSERT_EQ(d2.SelectedObjects.size(), 1u);
  EXPECT_EQ(d2.SelectedObjects[0], band);
  for (size_t i = before + 1; i < d2.Objects.size(); ++i) {
    EXPECT_EQ(d2.Objects[i]->Parent(), band);
    EXPECT_NE(d2.Objects[i]->Name(), "MemoA");
  }
  // The children sit where they sat in their band.
  EXPECT_DOUBLE_EQ(static_cast<double>(d2.Objects[before + 1]->Top()), 5);
  EXPECT_DOUBLE_EQ(static_cast<double>(d2.Objects[before + 2]->Left()), 200);
}

TEST(RptClipboard, OnlySelectedChildrenOfASelectedBandAreCopied) {
  UndoReport src;
  UndoTestDesigner d(src.Report.get());
  d.Show(src.Page);
  d.SelectedObjects = {src.Band, src.B};
  std::string text = TrptClipboard(&d).CopyText();
  EXPECT_EQ(text.find("alpha"), std::string::npos);
  EXPECT_NE(text.find("beta"), std::string::npos);
  // Copied alone, objects are placed from the least absolute left and top of the selection.
  d.SelectedObjects = {src.A, src.B};
  text = TrptClipboard(&d).CopyText();
  d.SelectedObjects = {src.Page};
  TrptClipboard(&d).PasteText(text);
  ASSERT_EQ(d.SelectedObjects.size(), 2u);
  EXPECT_DOUBLE_EQ(static_cast<double>(d.SelectedObjects[0]->Left()), 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(d.SelectedObjects[0]->Top()), 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(d.SelectedObjects[1]->Left()), 190);
  EXPECT_DOUBLE_EQ(static_cast<double>(d.SelectedObjects[1]->Top()), 25);
}

TEST(RptClipboard, AdmissionRulesDropWhatDoesNotBelongOnThePage) {
  RegisterClasses({TUndoTestButton::StaticClass()});
  UndoReport r;
  auto* header = new TrptPageHeader(r.Report.get());
  header->SetName("PageHeader1");
  header->SetParent(r.Page);
  header->SetBounds(0, 0, 700, 40);
  auto* dlg = new TrptDialogPage(r.Report.get());
  dlg->SetName("Dialog1");
  dlg->SetParent(r.Report.get());
  auto* button = new TUndoTestButton(r.Report.get());
  button->SetName("Button1");
  button->SetParent(dlg);
  button->SetBounds(10, 10, 75, 25);
  auto* dmp = new TrptDMPPage(r.Report.get());
  dmp->SetName("DMPPage1");
  dmp->SetParent(r.Report.get());
  UndoTestDesigner d(r.Report.get());
  struct Case {
    TrptPage* From;
    TrptComponent* What;
    TrptPage* To;
    bool Admitted;
  };
  const Case cases[] = {
      {r.Page, header, r.Page, false},  // a second page header
      {r.Page, r.A, dlg, false},        // a memo on a dialog page
      {dlg, button, r.Page, false},     // a dialog button on a report page
      {r.Page, r.A, dmp, false},        // a memo on a dot-matrix page
      {dlg, button, dlg, true},
      {r.Page, r.A, r.Page, true},
  };
  for (const Case& c : cases) {
    d.Show(c.From);
    d.SelectedObjects = {c.What};
    std::string text = TrptClipboard(&d).CopyText();
    d.Show(c.To);
    size_t before = d.Objects.size();
    TrptClipboard(&d).PasteText(text);
    EXPECT_EQ(d.Objects.size(), before + (c.Admitted ? 1 : 0)) << c.What->Name() << " to " << c.To->Name();
    ASSERT_EQ(d.SelectedObjects.size(), 1u);
    if (!c.Admitted) { EXPECT_EQ(d.SelectedObjects[0], c.To); }
  }
}

TEST(RptClipboard, RoundTripThroughTheSystemClipboardAndAnUnreadableElement) {
  UndoReport r;
  UndoTestDesigner d(r.Report.get());
  d.Show(r.Page);
  d.SelectedObjects = {r.A};
  TrptClipboard cb(&d);
  cb.Copy();
  EXPECT_TRUE(cb.PasteAvailable());
  size_t before = d.Objects.size();
  cb.Paste();
  EXPECT_EQ(d.Objects.size(), before + 1);
  EXPECT_EQ(static_cast<TrptMemoView*>(d.Objects.back())->Memo()->Strings(0), "alpha");
  Clipboard()->SetAsText("plain words");
  EXPECT_FALSE(cb.PasteAvailable());
  // An element that makes no object ends the paste; what came before it stays.
  std::string text = cb.CopyText();
  text += "<TNoSuchClass l=\"1\"/>" + text.substr(text.find('<'));
  before = d.Objects.size();
  cb.PasteText(text);
  EXPECT_EQ(d.Objects.size(), before + 1);
}
