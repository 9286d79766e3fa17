// The program's start: the splash window, the main window made and readied while the splash
// shows its two seconds (on the pretend clock), and a start without the settings database, which
// ends the program (so that test runs last: it leaves the application terminated).
#include <chrono>
#include <thread>

#include "app/formstar.h"
#include "app/maincontrols.h"
#include "app/programstart.h"
#include "app/seemain.h"
#include "apptest.h"
#include "imaging/views/iemview.h"
#include "platform/vcl/extctrls.h"
#include "windowtest.h"

using namespace apptest;

namespace {

class Startup : public AppFolder {
protected:
  void TearDown() override {
    Application()->ProcessMessages();
    DestroyAllThreadWindows();
    AppFolder::TearDown();
  }
  // The splash window while it exists (shown or not), else null.
  static TFormstar* Splash() {
    for (int i = 0; i < Screen()->FormCount(); ++i)
      if (auto* f = dynamic_cast<TFormstar*>(Screen()->Forms(i))) return f;
    return nullptr;
  }
};

}  // namespace

TEST_F(Startup, SplashIsBorderlessCentredAndSizedToItsPicture) {
  Install({kSplashFileName});
  TFormstar splash(nullptr);
  splash.Show();
  EXPECT_EQ(splash.BorderStyle(), bsNone);
  EXPECT_EQ(splash.ClientWidth(), 480);
  EXPECT_EQ(splash.ClientHeight(), 300);
  EXPECT_EQ(splash.Left(), (Screen()->Width() - splash.Width()) / 2);
  EXPECT_EQ(splash.Top(), (Screen()->Height() - splash.Height()) / 2);
  TBitmap* picture = splash.Image1->Picture()->Bitmap();
  ASSERT_EQ(picture->Width(), 480);
  // The picture is there: its corners are the dark blue of the background, not blank.
  TColor corner = picture->Canvas()->Pixels(2, 2);
  EXPECT_LT(GetRValue(corner), 60);
  EXPECT_GT(GetBValue(corner), GetRValue(corner));
}

TEST_F(Startup, SplashWithoutItsPictureIsAPlainPanel) {
  TFormstar splash(nullptr);
  EXPECT_EQ(splash.ClientWidth(), 480);
  EXPECT_EQ(splash.ClientHeight(), 300);
  EXPECT_EQ(splash.Image1->Picture()->Bitmap()->Width(), 0);
}

TEST_F(Startup, AMainWindowThatCannotBeMadeLeavesNothingBehindForTheNextOne) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(2));
  const int forms = Screen()->FormCount();
  // The grid's thumbnail stores are made in TMPDIR: a folder that is not there makes the
  // construction fail half-way, with the customer bar, the left panel and its buttons made.
  setenv("TMPDIR", (Root + "/gone").c_str(), 1);
  TFormSeeMain* failed = nullptr;
  EXPECT_THROW(failed = new TFormSeeMain(nullptr), EInOutError);
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(Screen()->FormCount(), forms);
  Application()->ProcessMessages();
  // The same process makes the window again and works with it.
  setenv("TMPDIR", (Root + "/tmp").c_str(), 1);
  std::filesystem::create_directories(Root + "/tmp");
  auto* form = new TFormSeeMain(nullptr);
  form->SetCommandLine({shoot + "/"});
  form->FinishCreate();
  form->Show();
  Application()->ProcessMessages();
  EXPECT_EQ(TreeSelectedFolder(form->dir1), shoot);
  EXPECT_EQ(GridImageCount(form->ImageryMView1), 2);
  delete form;
  EXPECT_EQ(Screen()->FormCount(), forms);
}

// The program's start: the main window is made while the splash shows, its folder opened and its
// first screen's thumbnails decoded; the splash stays its two seconds on the message clock,
// counted from its showing (the making counts towards them), and is freed before the window
// shows, which then opens nothing again.
TEST_F(Startup, TheMainWindowIsMadeAndItsFirstScreenDecodedWhileTheSplashShowsItsTwoSeconds) {
  const std::string shoot = Root + "/shoots/80013578-John";
  std::filesystem::create_directories(shoot);
  const std::vector<std::string> names = Numbered(3);
  for (const std::string& n : names) windowtest::WriteJpeg(shoot + "/" + n, 400, 300, clBlue);
  AdvanceMessageClock(0);  // the pretend clock: it moves only by the waits below
  TProgramStart start;
  start.CommandLine = std::vector<std::string>{shoot + "/"};
  std::vector<uint32_t> waits;
  start.Wait = [&](uint32_t Ms) {
    waits.push_back(Ms);
    auto* main = dynamic_cast<TFormSeeMain*>(Application()->MainForm());
    ASSERT_NE(main, nullptr);
    ASSERT_NE(Splash(), nullptr);
    EXPECT_TRUE(IsWindowVisible(Splash()->Handle()));
    EXPECT_FALSE(main->Visible());
    EXPECT_EQ(main->CurrentFolder(), shoot);
    EXPECT_EQ(GridImageCount(main->ImageryMView1), 3);
    EXPECT_EQ(main->Label88a->Caption(), "Current folder have 3 Photos");
    EXPECT_TRUE(FileExists(shoot + "/ImageTag.dll"));
    EXPECT_EQ(Application()->Title(), "orvanta 1.0");
    if (waits.size() == 1) {
      // The first screen's thumbnails were asked for before the window shows.
      auto* grid = static_cast<TImageryMView*>(main->ImageryMView1);
      EXPECT_EQ(grid->PaintWaitLimit(), kGridPaintWaitLimit);
      for (int i = 0; i < 3000 && GridDecodingAhead(main->ImageryMView1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_FALSE(GridDecodingAhead(main->ImageryMView1));
      for (int i = 0; i < 3; ++i) EXPECT_FALSE(grid->HasStoredPicture(i)) << i;
    }
    // A wait may end early: the splash stays until its time has passed.
    AdvanceMessageClock(std::min<uint32_t>(Ms, 700));
  };
  TFormSeeMain* main = StartProgram(start);
  EXPECT_EQ(waits, (std::vector<uint32_t>{2000, 1300, 600}));
  EXPECT_EQ(Splash(), nullptr);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(Application()->MainForm(), main);
  EXPECT_FALSE(main->Visible());
  // What was decoded is stored before the window shows: its first paint only draws.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(static_cast<TImageryMView*>(main->ImageryMView1)->HasStoredPicture(i)) << i;
  // Shown, the window draws what was decoded: the photos are not read again (they are gone),
  // nor is the folder opened again.
  for (const std::string& n : names) std::filesystem::remove(shoot + "/" + n);
  main->Show();
  auto* grid = static_cast<TImageryMView*>(main->ImageryMView1);
  for (int i = 0; i < 3000 && !grid->HasStoredPicture(2); ++i) {
    Application()->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(grid->HasStoredPicture(i)) << i;
    EXPECT_EQ(grid->GetImageOriginalWidth(i), 400) << i;
  }
  EXPECT_EQ(main->Label88a->Caption(), "Current folder have 3 Photos");
  EXPECT_EQ(GridImageCount(main->ImageryMView1), 3);
  delete main;
}

// The grid's decoding workers are held from the splash's end until the application first goes
// idle with the main window shown (its first paint presented): the window's first showing has the
// process's share of the cores. While the splash shows they decode; a window freed before it was
// shown lets them go too.
TEST_F(Startup, TheDecodingIsHeldFromTheSplashsEndUntilTheShownMainWindowFirstGoesIdle) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(3));
  AdvanceMessageClock(0);
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "freed unshown");
    TProgramStart start;
    start.CommandLine = std::vector<std::string>{shoot + "/"};
    std::vector<bool> heldInSplash;
    start.Wait = [&](uint32_t Ms) {
      heldInSplash.push_back(ThumbnailDecodingHeld());
      AdvanceMessageClock(Ms);
    };
    TFormSeeMain* main = StartProgram(start);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(heldInSplash, std::vector<bool>{false});
    EXPECT_EQ(Splash(), nullptr);
    EXPECT_TRUE(ThumbnailDecodingHeld());
    if (shown) {
      Application()->Idle();  // idle before the window shows: still held
      EXPECT_TRUE(ThumbnailDecodingHeld());
      // Meanwhile the grid's paints wait for no picture.
      auto* grid = static_cast<TImageryMView*>(main->ImageryMView1);
      EXPECT_LE(grid->PaintWaitLimit(), 1);
      main->Show();
      Application()->ProcessMessages();
      EXPECT_TRUE(ThumbnailDecodingHeld());
      Application()->Idle();
      EXPECT_FALSE(ThumbnailDecodingHeld());
      EXPECT_EQ(grid->PaintWaitLimit(), kGridPaintWaitLimit);
      Application()->Idle();  // released once only
      EXPECT_FALSE(ThumbnailDecodingHeld());
    }
    delete main;
    EXPECT_FALSE(ThumbnailDecodingHeld());
    Application()->ProcessMessages();
  }
}

// The screenshot mode does not wait for the splash, and the window it makes opens its folder
// the same way.
TEST_F(Startup, TheScreenshotStartWaitsForNoSplash) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(2));
  TProgramStart start;
  start.Screenshot = true;
  start.CommandLine = std::vector<std::string>{shoot + "/"};
  int waits = 0;
  start.Wait = [&](uint32_t) { ++waits; };
  TFormSeeMain* main = StartProgram(start);
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(Splash(), nullptr);
  EXPECT_FALSE(ThumbnailDecodingHeld());  // its one paint waits for every thumbnail
  EXPECT_EQ(static_cast<TImageryMView*>(main->ImageryMView1)->PaintWaitLimit(), 0);
  main->Show();
  Application()->ProcessMessages();
  EXPECT_EQ(TreeSelectedFolder(main->dir1), shoot);
  EXPECT_EQ(GridImageCount(main->ImageryMView1), 2);
  delete main;
}

TEST_F(Startup, WithoutItsSettingsDatabaseTheProgramEnds) {
  ChangeInstallation([&] { std::filesystem::remove(Prog + "sysset.dll"); });
  const std::string shoot = MakeShoot("80013578-John", Numbered(2));
  auto* form = new TFormSeeMain(nullptr);
  form->SetCommandLine({shoot + "/"});
  form->FinishCreate();
  EXPECT_TRUE(Application()->Terminated());
  EXPECT_FALSE(form->ADOConnection2->Connected());
  delete form;
  // Ended without the closing steps: nothing was written.
  EXPECT_FALSE(FileExists(Root + "/config/orvanta/Set.dat"));
  EXPECT_FALSE(FileExists(shoot + "/ImageTag.dll"));
}
