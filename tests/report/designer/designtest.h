// A design surface on a form, over a report page with a page header, a data band and a few
// objects; input goes in as injected mouse and key messages, as a person would give it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptview.h"
#include "report/designer/rptdesignrulers.h"
#include "report/designer/rptdesignworkspace.h"

// Builds a report in memory, puts an editing surface over its page and lets tests drive that
// surface through queued input. SetUp must create the report first, because the surface holds
// plain pointers to the report's objects. Mouse helpers turn document points into screen points,
// inject messages and pump the loop, so a test can check the selection, the objects or the change
// count right after a call. Objects inserted by a gesture go through the OnInsert handler set
// here, which adds them to both the report and the surface's lists.
class DesignFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    Report = std::make_unique<TrptReport>(nullptr);
    Page = new TrptReportPage(Report.get());
    Page->SetName("Page1");
    Page->SetParent(Report.get());
    Header = new TrptPageHeader(Report.get());
    Header->SetName("PageHeader1");
    Header->SetParent(Page);
    // The header covers 0 to 60 and the data band 120 to 240, which leaves an empty strip 60 high
    // between them.
    Header->SetBounds(0, 0, 718, 60);
    Data = new TrptMasterData(Report.get());
    Data->SetName("MasterData1");
    Data->SetParent(Page);
    Data->SetBounds(0, 120, 718, 120);
    Data->SetRowCount(3);
    Memo = AddMemo(Data, "Memo1", 20, 10, 120, 20, "Hello");
    Memo2 = AddMemo(Data, "Memo2", 200, 10, 120, 20, "World");
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 900, 700);
    // The designer windows scroll box: it takes the pages keys and hands them to the surface.
    Box = new TrptScrollBox(Form.get());
    Box->SetParent(Form.get());
    Box->SetAlign(alClient);
    Ws = new TrptDesignerWorkspace(Form.get());
    Ws->SetParent(Box);
    Ws->Page = Page;
    Ws->Objects->clear();
    // The surface works on this copy of the object list, so an object a test adds later, for
    // example with AddMemo, must also be pushed into Objects.
    for (TrptComponent* c : Page->GetAllObjects()) Ws->Objects->push_back(c);
    Ws->SelectedObjects->assign({Page});
    Ws->SetShowBandCaptions(true);
    Ws->SetOrigin(POINT{10, 10});
    // The sizes fit together: 794 less 38 on the left and 38 on the right gives 718, the width of
    // both bands.
    Ws->SetPageDimensions(794, 1123, RECT{38, 38, 38, 38});
    Ws->OnModify = [this](TrptDesignerWorkspace*) { ++Modifies; };
    // Stands in for the designer's insertion step. The new object is owned by the report, takes
    // the rectangle the surface reports and becomes the sole selection. Line classes keep the
    // insertion mode, so several can be drawn in a row; for other classes SetInsertion with a null
    // class ends it.
    Ws->OnInsert = [this](TrptDesignerWorkspace* W) {
      auto* obj = dynamic_cast<TrptComponent*>(W->InsertClass->Factory(Report.get()));
      obj->SetParent(Page);
      obj->SetBounds(W->InsertLeft, W->InsertTop, W->InsertWidth, W->InsertHeight);
      obj->MakeUniqueName();
      obj->IsDesigning = true;
      W->Objects->push_back(obj);
      W->SelectedObjects->assign({obj});
      W->ModifiedInGesture = true;
      if (!W->InsertClass->InheritsFrom(TrptCustomLineView::StaticClass())) W->SetInsertion(nullptr, 0, 0, 0);
    };
    Form->Show();
    Application()->ProcessMessages();
  }
  // The form goes before the report, since the surface on it still points to the page and its
  // objects, and its handlers use Report.
  void TearDown() override {
    Form.reset();
    Report.reset();
    Application()->ProcessMessages();
    ResetInputState();
  }

  TrptMemoView* AddMemo(TrptComponent* Parent, const std::string& Name, double L, double T, double W, double H,
                        const std::string& Text) {
    auto* m = new TrptMemoView(Report.get());
    m->SetName(Name);
    m->SetParent(Parent);
    m->SetBounds(L, T, W, H);
    m->SetText(Text);
    return m;
  }

  // Device point of a document point of the surface, in screen coordinates.
  POINT Screen(double X, double Y) {
    // Adding 0.5 before the cast rounds non-negative values to the nearest pixel: X = 15 at scale
    // 1.5 gives 22.5, then 23.0, so pixel 23. The surface's origin is not added here.
    POINT p{static_cast<int>(X * Ws->Scale + 0.5), static_cast<int>(Y * Ws->Scale + 0.5)};
    ::ClientToScreen(Ws->Handle(), &p);
    return p;
  }
  void Pump() { Application()->ProcessMessages(); }
  void Move(double X, double Y) {
    POINT p = Screen(X, Y);
    InjectMouseMove(p.x, p.y);
    Pump();
  }
  void Down(double X, double Y, int Button = 0) {
    AdvanceMessageClock(1000);  // separate presses, never a double click
    POINT p = Screen(X, Y);
    // The move comes first so that the pointer is already at the point when the button message is
    // handled.
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(p.x, p.y, Button, true);
    Pump();
  }
  void Up(double X, double Y, int Button = 0) {
    POINT p = Screen(X, Y);
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(p.x, p.y, Button, false);
    Pump();
  }
  void Click(double X, double Y) {
    Down(X, Y);
    Up(X, Y);
  }
  void Drag(double X0, double Y0, double X1, double Y1, int Steps = 4) {
    Down(X0, Y0);
    // The points are evenly spaced and the last is the end point: from 0 to 100 in 4 steps, 25,
    // 50, 75 and 100. With Steps at 0 the only movement is the one Up makes before releasing.
    for (int i = 1; i <= Steps; ++i) Move(X0 + (X1 - X0) * i / Steps, Y0 + (Y1 - Y0) * i / Steps);
    Up(X1, Y1);
  }
  // A key pressed here stays down through later mouse calls, as a modifier during a drag must; the
  // test releases it with a second call passing false.
  void Hold(UINT Vk, bool Pressed) {
    InjectKey(Vk, Pressed);
    Pump();
  }
  void Key(UINT Vk) {
    InjectKey(Vk, true);
    InjectKey(Vk, false);
    Pump();
  }
  // The report as a file and read back into a fresh report.
  std::unique_ptr<TrptReport> SavedAndReloaded() {
    TMemoryStream m;
    Report->SaveToStream(&m);
    // Saving leaves the position at the end of the stream, so it is set back to the start before
    // loading.
    m.SetPosition(0);
    auto r = std::make_unique<TrptReport>(nullptr);
    r->LoadFromStream(&m);
    return r;
  }
  // Returns the surface's own list, not a copy, so changing it changes the selection.
  std::vector<TrptComponent*>& Sel() { return *Ws->SelectedObjects; }

  // Declared before Form, so that member destruction, which runs in reverse, also frees the form
  // first.
  std::unique_ptr<TrptReport> Report;
  TrptReportPage* Page = nullptr;
  TrptPageHeader* Header = nullptr;
  TrptMasterData* Data = nullptr;
  TrptMemoView* Memo = nullptr;
  TrptMemoView* Memo2 = nullptr;
  std::unique_ptr<TForm> Form;
  TrptScrollBox* Box = nullptr;
  TrptDesignerWorkspace* Ws = nullptr;
  int Modifies = 0;
};
