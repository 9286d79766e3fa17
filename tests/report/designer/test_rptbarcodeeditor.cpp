// The barcode editor dialog run modally and driven from inside its loop: what it shows of the
// object, OK writing every field, Cancel writing none, the zoom steps, a zoom that is no number,
// the expression button and the drawn sample.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/graphics.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"
#include "report/core/rptbarcodeview.h"
#include "report/core/rptres.h"
#include "report/designer/rptbarcodeeditor.h"
#include "inspectortest.h"

namespace {

class BarcodeEditorTest : public ::testing::Test, public ReportObjects {
protected:
  void SetUp() override {
    ResetInputState();
    Designer = std::make_unique<TTestDesigner>(Report.get());
    View = new TrptBarCodeView(Report.get());
    View->SetName("BarCode1");
    View->SetParent(Band);
    View->Expression = "[Code]";
    View->BarType = bcCode39;
    View->CalcCheckSum = false;
    View->ShowText = true;
    View->Zoom = 1;
    View->Rotation = 45;
  }
  void TearDown() override {
    Designer.reset();
    Application()->ProcessMessages();
    ResetInputState();
  }
  void Pump() { Application()->ProcessMessages(); }
  void ClickAt(TControl* C, int X, int Y) {
    AdvanceMessageClock(1000);
    POINT p = C->ClientToScreen(POINT{X, Y});
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(p.x, p.y, 0, true);
    Pump();
    InjectMouseButton(p.x, p.y, 0, false);
    Pump();
  }
  void Click(TControl* C) { ClickAt(C, 5, C->Height() / 2); }
  // Shows the dialog on the object and runs Steps from inside its modal loop.
  int Run(std::function<void(TrptBarcodeEditorForm*)> Steps) {
    TrptBarcodeEditorForm f(Designer.get());
    f.Barcode = View;
    auto* t = new TTimer(&f);
    t->SetInterval(1);
    t->SetOnTimer([t, &f, Steps](TObject*) {
      t->SetEnabled(false);
      Steps(&f);
    });
    return f.ShowModal();
  }
  struct TState {
    std::string Expression;
    TrptBarcodeType BarType;
    bool CalcCheckSum, ShowText;
    Extended Zoom;
    int Rotation;
    bool operator==(const TState&) const = default;
  };
  TState State() const {
    return {View->Expression, View->BarType, View->CalcCheckSum, View->ShowText, View->Zoom, View->Rotation};
  }

  std::unique_ptr<TTestDesigner> Designer;
  TrptBarCodeView* View = nullptr;
};

TEST_F(BarcodeEditorTest, OKWritesEveryField) {
  Designer->ExpressionAnswer = "[Orders.\"code\"]";
  const int result = Run([this](TrptBarcodeEditorForm* F) {
    // What the dialog shows of the object: rotation 45 is none of the buttons, so 0°.
    EXPECT_EQ(F->CodeE->Text(), "[Code]");
    EXPECT_EQ(F->TypeCB->Items()->Count(), 23);
    EXPECT_EQ(F->TypeCB->Items()->Strings(0), "2_5_interleaved");
    EXPECT_EQ(F->TypeCB->Items()->Strings(22), "EAN128C");
    EXPECT_EQ(F->TypeCB->ItemIndex(), int(bcCode39));
    EXPECT_FALSE(F->CalcCheckSumCB->Checked());
    EXPECT_TRUE(F->ViewTextCB->Checked());
    EXPECT_EQ(F->ZoomE->Text(), "1");
    EXPECT_TRUE(F->Rotation0RB->Checked());
    Click(F->CodeEBtn);
    EXPECT_EQ(Designer->ExpressionEdits, 1);
    Click(F->CalcCheckSumCB);
    Click(F->ViewTextCB);
    Click(F->Rotation270RB);
    F->TypeCB->SetItemIndex(int(bcCodeEAN13));
    F->UpDown1->Step(btNext);
    F->UpDown1->Step(btNext);
    Click(F->OkB);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(View->Expression, "[Orders.\"code\"]");
  EXPECT_EQ(View->BarType, bcCodeEAN13);
  EXPECT_TRUE(View->CalcCheckSum);
  EXPECT_FALSE(View->ShowText);
  EXPECT_NEAR(double(View->Zoom), 1.2, 1e-9);
  EXPECT_EQ(View->Rotation, 270);

  // Confirmed without changes, the object of rotation 45 is saved with rotation 0.
  View->Rotation = 45;
  EXPECT_EQ(Run([](TrptBarcodeEditorForm* F) { F->OkB->Click(); }), mrOk);
  EXPECT_EQ(View->Rotation, 0);
}

TEST_F(BarcodeEditorTest, CancelLeavesTheObjectAsItWas) {
  const TState before = State();
  const int result = Run([this](TrptBarcodeEditorForm* F) {
    F->CodeE->SetText("[Other]");
    Click(F->CalcCheckSumCB);
    Click(F->Rotation90RB);
    F->TypeCB->SetItemIndex(0);
    F->UpDown1->Step(btPrev);
    F->ExamplePB->Invalidate();
    Pump();
    Click(F->CancelB);
  });
  EXPECT_EQ(result, mrCancel);
  EXPECT_TRUE(State() == before);
}

// A zoom that is no number keeps the dialog open with a message naming the field; nothing is
// written, not even the fields that were right.
TEST_F(BarcodeEditorTest, AZoomThatIsNoNumberIsRefused) {
  const TState before = State();
  std::vector<std::string> texts;
  bool stillOpen = false;
  const int result = Run([&](TrptBarcodeEditorForm* F) {
    F->CodeE->SetText("[Other]");
    F->ZoomE->SetText("big");
    AnswerMessageBox(F, &texts);
    Click(F->OkB);
    stillOpen = F->Visible() && F->ModalResult() == mrNone;
    Click(F->CancelB);
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(result, mrCancel);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find(rptTextById(3503)), std::string::npos) << texts[0];
  EXPECT_TRUE(State() == before);
}

TEST_F(BarcodeEditorTest, ZoomSteps) {
  struct Case {
    const char* Start;
    bool Up;
    const char* After;
  };
  const Case cases[] = {{"0.1", false, "1"}, {"1", true, "1.1"}, {"1", false, "0.9"}, {"2,5", true, "2.6"},
                        {"0.05", false, "1"}};
  TrptBarcodeEditorForm f(Designer.get());
  for (const Case& c : cases) {
    f.ZoomE->SetText(c.Start);
    f.UpDown1->Step(c.Up ? btNext : btPrev);
    EXPECT_EQ(f.ZoomE->Text(), c.After) << c.Start;
  }
}

// The sample: bars drawn in black on white, turned with the rotation buttons.
TEST_F(BarcodeEditorTest, SampleFollowsTypeAndRotation) {
  auto darkColumns = [](TrptBarcodeEditorForm* F, bool Rows) {
    HBITMAP shot = RenderWindowToBitmap(F->Handle());
    TGdiSurface* s = GetBitmapSurface(shot);
    POINT o = F->ScreenToClient(F->ExamplePB->ClientToScreen(POINT{0, 0}));
    // Window and client origin differ by the frame; measure inside the sample's box.
    POINT w{0, 0};
    ::ClientToScreen(F->Handle(), &w);
    RECT wr;
    GetWindowRect(F->Handle(), &wr);
    const int dx = w.x - wr.left + o.x, dy = w.y - wr.top + o.y;
    int changes = 0;
    const int n = Rows ? 200 : F->ExamplePB->Width();
    bool last = false;
    for (int i = 0; i < n; ++i) {
      const int x = Rows ? F->ExamplePB->Width() / 2 : i, y = Rows ? i : 110;
      const uint8_t* p = s->Row(dy + y) + 4 * (dx + x);
      const bool dark = p[0] < 80 && p[1] < 80 && p[2] < 80;
      if (dark != last) ++changes;
      last = dark;
    }
    DeleteObject(shot);
    return changes;
  };
  Run([&](TrptBarcodeEditorForm* F) {
    Pump();
    EXPECT_GT(darkColumns(F, false), 20);  // bars across
    Click(F->Rotation90RB);
    Pump();
    EXPECT_GT(darkColumns(F, true), 20);  // bars down
    EXPECT_LT(darkColumns(F, false), 10);
    Click(F->CancelB);
  });
}

}  // namespace
