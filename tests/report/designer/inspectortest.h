// A stand-in for the designer window (the designer base with a code editor and a units choice)
// and a report with a page, a band and a text object, for the inspector and editor tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptservices.h"
#include "report/core/rptview.h"
#include "report/designer/rptcodeeditor.h"
#include "report/designer/rptdesigneditors.h"

class TTestDesigner : public TrptCustomDesigner, public TrptDesignerServices {
public:
  explicit TTestDesigner(TrptReport* R) : TrptCustomDesigner(nullptr, R, false) {
    SetBounds(0, 0, 500, 300);
    Code = new TrptSyntaxMemo(this);
    Code->SetParent(this);
    Code->SetAlign(alClient);
  }
  std::vector<std::string> CodeLines() override {
    std::vector<std::string> v;
    for (int i = 0; i < Code->LineCount(); ++i) v.push_back(Code->Line(i));
    return v;
  }
  bool EditExpression(std::string& Expr) override {
    ++ExpressionEdits;
    if (ExpressionAnswer.empty()) return false;
    Expr = ExpressionAnswer;
    return true;
  }
  void BeginReload() override {}
  void RebuildPageTabs(int) override {}
  void RebuildFromReport() override {}
  void RefreshDataTree() override {}
  void RepaintWorkspace() override {}
  void SetPage(TrptPage* Value) override {
    TrptCustomDesigner::SetPage(Value);
    if (!Value) ++CodeTabShown;
  }
  int DesignerUnits() override { return Units; }
  TrptSyntaxMemo* CodeWindow() override { return Code; }

  TrptSyntaxMemo* Code = nullptr;
  int Units = 0;
  int CodeTabShown = 0;
  int ExpressionEdits = 0;
  std::string ExpressionAnswer;
};

class ReportObjects {
public:
  ReportObjects() {
    Report = std::make_unique<TrptReport>(nullptr);
    Page = new TrptReportPage(Report.get());
    Page->SetName("Page1");
    Page->SetParent(Report.get());
    Page->SetPaperWidth(210);
    Page->SetPaperHeight(297);
    Band = new TrptMasterData(Report.get());
    Band->SetName("MasterData1");
    Band->SetParent(Page);
    Band->SetBounds(0, 100, 718, 40);
    Memo = new TrptMemoView(Report.get());
    Memo->SetName("Memo1");
    Memo->SetParent(Band);
    Memo->SetBounds(20, 10, 120, 20);
    Memo->SetText("Hello");
  }
  std::unique_ptr<TrptReport> Report;
  TrptReportPage* Page = nullptr;
  TrptMasterData* Band = nullptr;
  TrptMemoView* Memo = nullptr;
};

// Answers the next message box with Enter from the modal loop, keeping its text.
inline void AnswerMessageBox(TComponent* Owner, std::vector<std::string>* Texts) {
  auto* t = new TTimer(Owner);
  t->SetInterval(1);
  t->SetOnTimer([t, Texts](TObject*) {
    TCustomForm* f = Screen()->ActiveForm();
    // Message boxes are plain forms holding a label and buttons.
    if (!f || f->ClassName() != std::string("TForm")) return;
    std::string text;
    for (int i = 0; i < f->ControlCount(); ++i)
      if (auto* l = dynamic_cast<TLabel*>(f->Controls(i))) text = l->Caption();
    if (text.empty()) return;
    Texts->push_back(text);
    t->SetEnabled(false);
    InjectKey(VK_RETURN, true);
    InjectKey(VK_RETURN, false);
  });
}
