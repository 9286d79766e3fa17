// The designer window on a copy of the picking-sheet template "rose.rp3" in a scratch folder,
// driven as a person drives it: mouse and keys injected into the message queue, dialogs and
// message boxes answered from the message loop.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptview.h"
#include "report/designer/rptdesigner.h"
#include "report/designer/rptdesignworkspace.h"
#include "tests/report/designer/settingshome.h"
#include "tests/support/keys.h"

namespace fs = std::filesystem;

// The timers of DesignerLater; the fixture frees them after each test, fired or not.
inline std::vector<TTimer*>& DesignerLaterTimers() {
  static std::vector<TTimer*> timers;
  return timers;
}

// Runs F from the message loop once it turns (inside a modal window or a menu's loop).
inline void DesignerLater(std::function<void()> F) {
  auto* t = new TTimer(nullptr);
  t->SetInterval(1);
  t->SetOnTimer([t, F](TObject*) {
    t->SetEnabled(false);
    F();
  });
  DesignerLaterTimers().push_back(t);
}

inline void CtrlKey(UINT Vk) {
  InjectKey(VK_CONTROL, true);
  Key(Vk);
  InjectKey(VK_CONTROL, false);
}

// Types into the focused edit box of a file dialog, replacing its text, and confirms.
inline void TypeFileName(const std::string& Name) {
  CtrlKey('A');
  InjectText(Name);
  Key(VK_RETURN);
}

// The text of the message box that is the active form now ("" when none is).
inline std::string ActiveBoxText() {
  TCustomForm* f = Screen()->ActiveForm();
  if (!f) return "";
  for (int i = 0; i < f->ControlCount(); ++i)
    if (auto* l = dynamic_cast<TLabel*>(f->Controls(i))) return l->Caption();
  return "";
}

inline std::string ReadWholeFile(const fs::path& P) {
  std::ifstream in(P, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A report's file text as the report writes it.
inline std::string ReportText(TrptReport* R) {
  TStringStream s;
  R->SaveToStream(&s);
  return s.DataString();
}

// "" when two report texts are equal, else their first differing lines.
inline std::string FirstDifference(const std::string& A, const std::string& B) {
  std::istringstream a(A), b(B);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, la)), moreB = static_cast<bool>(std::getline(b, lb));
    if (!moreA && !moreB) return "";
    if (!moreA || !moreB || la != lb)
      return "line " + std::to_string(line) + ":\n  " + (moreA ? la : "(end)") + "\n  " + (moreB ? lb : "(end)");
  }
}

class DesignerWindowFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    // A file dialog that accepts a file leaves the process in that file's folder, as the
    // program's dialogs do; the next case must not start in this case's removed folder.
    StartFolder = fs::current_path();
    // A case of a table is named "Case/N": the folder is one name, so that removing it leaves
    // nothing behind.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    Dir = fs::temp_directory_path() / ("rptdesigner_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Settings = std::make_unique<TSettingsHome>(Dir / "home");
    Rose = Dir / "rose.rp3";
    fs::copy_file(SourceRose(), Rose);
    Report = std::make_unique<TrptReport>(nullptr);
    ASSERT_TRUE(Report->LoadFromFile(Rose.string()));
    Open();
  }
  void TearDown() override {
    for (TTimer* t : DesignerLaterTimers()) delete t;
    DesignerLaterTimers().clear();
    Form.reset();
    Report.reset();
    Pump();
    ResetInputState();
    Settings.reset();
    std::error_code ec;
    fs::current_path(StartFolder, ec);
    fs::remove_all(Dir);
  }

  void Open() {
    Form = std::make_unique<TrptDesignerForm>(nullptr, Report.get());
    Form->SetBounds(0, 0, 1100, 900);
    Form->Show();
    Pump();
  }

  void Pump() { Application()->ProcessMessages(); }
  static fs::path SourceRose() {
    const char* src = std::getenv("ORVANTA_SOURCE_DIR");
    return fs::path(src ? src : ".") / "data" / "rose.rp3";
  }

  // Screen point of a document point of the design surface.
  POINT At(double X, double Y) {
    TrptDesignerWorkspace* ws = Form->Workspace;
    POINT p{static_cast<int>(X * ws->Scale + 0.5), static_cast<int>(Y * ws->Scale + 0.5)};
    ::ClientToScreen(ws->Handle(), &p);
    return p;
  }
  void Down(double X, double Y) {
    AdvanceMessageClock(1000);  // separate presses, never a double click
    POINT p = At(X, Y);
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(p.x, p.y, 0, true);
    Pump();
  }
  void MoveTo(double X, double Y) {
    POINT p = At(X, Y);
    InjectMouseMove(p.x, p.y);
    Pump();
  }
  void Up(double X, double Y) {
    POINT p = At(X, Y);
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(p.x, p.y, 0, false);
    Pump();
  }
  void Drag(double X0, double Y0, double X1, double Y1) {
    Down(X0, Y0);
    for (int i = 1; i <= 4; ++i) MoveTo(X0 + (X1 - X0) * i / 4, Y0 + (Y1 - Y0) * i / 4);
    Up(X1, Y1);
  }
  // A click with the left button on an object of the surface, at its middle.
  void ClickObject(TrptComponent* C) {
    const double x = C->GetAbsLeft() + C->Width() / 2, y = C->GetAbsTop() + C->Height() / 2;
    Down(x, y);
    Up(x, y);
  }
  void Press(UINT Vk, TShiftState Shift = TShiftState{}) {
    if (Shift.Contains(ssCtrl)) InjectKey(VK_CONTROL, true);
    if (Shift.Contains(ssShift)) InjectKey(VK_SHIFT, true);
    Key(Vk);
    if (Shift.Contains(ssShift)) InjectKey(VK_SHIFT, false);
    if (Shift.Contains(ssCtrl)) InjectKey(VK_CONTROL, false);
    Pump();
  }
  TrptComponent* Find(const std::string& Name) { return Report->FindObject(Name); }
  // Answers the message box that shows next with a key (Enter: Yes or OK, 'N': No, Escape:
  // Cancel), keeping its text and caption.
  void AnswerBox(UINT Answer) {
    DesignerLater([this, Answer] {
      BoxText = ActiveBoxText();
      BoxCaption = Screen()->ActiveForm() ? Screen()->ActiveForm()->Caption() : std::string();
      if (Answer == 'N') {
        Key(VK_TAB);
        Key(VK_SPACE);
      } else {
        Key(Answer);
      }
    });
  }
  std::string BoxText, BoxCaption;

  fs::path Dir, Rose;
  fs::path StartFolder;  // the working folder before the case
  std::unique_ptr<TrptReport> Report;
  std::unique_ptr<TrptDesignerForm> Form;
  std::unique_ptr<TSettingsHome> Settings;
};
