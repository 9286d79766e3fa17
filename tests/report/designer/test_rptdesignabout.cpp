// The designer's about box: its texts, the links it opens, and closing it with OK or Escape.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/vcl/extctrls.h"
#include "platform/win/shellapi.h"
#include "platform/win/winuser.h"
#include "report/core/rptres.h"
#include "report/designer/rptdesignabout.h"
#include "report/designer/rptdesigntexts.h"

namespace {

// Runs F once the modal loop is running.
void AboutLater(std::function<void()> F) {
  // The application owns the timer, so nothing here deletes it. It fires once messages are being
  // processed, that is, inside the ShowModal that follows.
  auto* t = new TTimer(Application());
  t->SetInterval(1);
  t->SetOnTimer([t, F](TObject*) {
    // Switched off before F runs, so that F runs once even if it lets further messages through.
    t->SetEnabled(false);
    F();
  });
}

void AboutClick(TControl* C) {
  // Time passes before each click so that two clicks in a row are not taken for a double click.
  AdvanceMessageClock(1000);
  POINT s = C->ClientToScreen(POINT{C->Width() / 2, C->Height() / 2});
  InjectMouseMove(s.x, s.y);
  InjectMouseButton(s.x, s.y, 0, true);
  InjectMouseButton(s.x, s.y, 0, false);
}

class AboutTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    // The recorded requests are global; without this the count of three in the links test could
    // include those of another test.
    ClearShellRequests();
    About = std::make_unique<TrptAboutForm>(nullptr);
  }
  void TearDown() override {
    About.reset();
    Application()->ProcessMessages();
    ResetInputState();
  }
  std::unique_ptr<TrptAboutForm> About;
};

}  // namespace

TEST_F(AboutTest, TextsComeFromTheDesignerTable) {
  rptInstallDesignerTexts();
  EXPECT_EQ(About->Caption(), rptGet("2600"));
  EXPECT_EQ(About->Label4->Caption(), rptGet("2601"));
  EXPECT_EQ(About->Label6->Caption(), rptGet("2602"));
  EXPECT_EQ(About->Label8->Caption(), rptGet("2603"));
  EXPECT_FALSE(About->Label4->Caption().empty());
  EXPECT_EQ(About->Label2->Caption(), "Version 3.15");
  EXPECT_EQ(About->Label1->Caption(), "ZozoDezidu");
  EXPECT_EQ(About->ClientWidth(), 261);
  EXPECT_EQ(About->ClientHeight(), 265);
  EXPECT_EQ(About->Label5->Font()->Color(), clNavy);
  EXPECT_EQ(About->Label9->Cursor(), crHandPoint);
}

TEST_F(AboutTest, OkClosesWithOkAndEscapeWithCancel) {
  AboutLater([this] { AboutClick(About->Button1); });
  EXPECT_EQ(About->ShowModal(), mrOk);
  // The same form is shown a second time, so the result of the first run must not linger: mrOk has
  // to become mrCancel.
  AboutLater([] { InjectKey(VK_ESCAPE, true); InjectKey(VK_ESCAPE, false); });
  EXPECT_EQ(About->ShowModal(), mrCancel);
}

TEST_F(AboutTest, LinksOpenTheWebPageAndMailAddresses) {
  // Each step schedules the next one from inside the modal loop, so the clicks happen one at a
  // time and in a fixed order, which the indexes of the requests below rely on. The last step
  // clicks OK, as otherwise ShowModal would not return.
  AboutLater([this] {
    AboutClick(About->Label5);
    AboutLater([this] {
      AboutClick(About->Label7);
      AboutLater([this] {
        AboutClick(About->Label9);
        AboutLater([this] { AboutClick(About->Button1); });
      });
    });
  });
  EXPECT_EQ(About->ShowModal(), mrOk);
  auto r = ShellRequests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].Verb, "open");
  EXPECT_EQ(r[0].Target, About->Label5->Caption());
  EXPECT_EQ(r[1].Target, "mailto:" + About->Label7->Caption());
  EXPECT_EQ(r[2].Target, "mailto:" + About->Label9->Caption());
  // The request is recorded without being launched, so the test opens no browser.
  EXPECT_FALSE(r[0].Launched);
}
