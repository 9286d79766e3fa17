// A form holding one script editor, shown headless and focused, with key, text and mouse input
// injected as a person gives it; shared by the script editor's test files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"
#include "report/designer/rptcodeeditor.h"

class CodeEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    Form = new TForm(nullptr);
    Form->SetBounds(20, 20, 520, 340);
    Ed = new TrptSyntaxMemo(Form);
    Ed->SetParent(Form);
    Ed->SetAlign(alClient);
    Form->Show();
    Run();
    Ed->SetFocus();
    Run();
  }
  void TearDown() override {
    delete Form;
    Application()->ProcessMessages();
    DestroyAllThreadWindows();
  }
  static void Run() { Application()->ProcessMessages(); }

  // Lines separated by "\n" in, the editor's text with "\n" line ends out.
  void SetText(const std::string& T) { Ed->SetLinesText(T); }
  std::string GetText() const {
    std::string r;
    for (int i = 0; i < Ed->LineCount(); ++i) {
      if (i > 0) r += "\n";
      r += Ed->Line(i);
    }
    return r;
  }

  // Plays a key script: plain characters are typed; "{Name}" is a key, with "C-", "S-" or "CS-"
  // before the name for Ctrl, Shift or both (names: Left Right Up Down Home End PgUp PgDn Back
  // Del Ins Enter Tab, or a letter or digit).
  void Play(const std::string& Keys) {
    for (size_t i = 0; i < Keys.size(); ++i) {
      if (Keys[i] != '{') {
        InjectText(std::string(1, Keys[i]));
        Run();
        continue;
      }
      const size_t close = Keys.find('}', i);
      std::string name = Keys.substr(i + 1, close - i - 1);
      i = close;
      bool ctrl = false, shift = false;
      const size_t dash = name.find('-');
      if (dash != std::string::npos) {
        const std::string mods = name.substr(0, dash);
        ctrl = mods.find('C') != std::string::npos;
        shift = mods.find('S') != std::string::npos;
        name = name.substr(dash + 1);
      }
      UINT vk = 0;
      if (name == "Left") vk = VK_LEFT;
      else if (name == "Right") vk = VK_RIGHT;
      else if (name == "Up") vk = VK_UP;
      else if (name == "Down") vk = VK_DOWN;
      else if (name == "Home") vk = VK_HOME;
      else if (name == "End") vk = VK_END;
      else if (name == "PgUp") vk = VK_PRIOR;
      else if (name == "PgDn") vk = VK_NEXT;
      else if (name == "Back") vk = VK_BACK;
      else if (name == "Del") vk = VK_DELETE;
      else if (name == "Ins") vk = VK_INSERT;
      else if (name == "Enter") vk = VK_RETURN;
      else if (name == "Tab") vk = VK_TAB;
      else vk = static_cast<UINT>(name[0]);
      if (ctrl) InjectKey(VK_CONTROL, true);
      if (shift) InjectKey(VK_SHIFT, true);
      InjectKey(vk, true);
      InjectKey(vk, false);
      if (shift) InjectKey(VK_SHIFT, false);
      if (ctrl) InjectKey(VK_CONTROL, false);
      Run();
    }
  }

  POINT ScreenAt(int X, int Y) { return Ed->ClientToScreen(POINT{X, Y}); }
  // The client point in the middle of the cell of (column, line) with the view unscrolled.
  POINT CellCentre(int Column, int Line) {
    return POINT{Ed->GutterWidth() + (Column - 1) * Ed->CharWidth() + Ed->CharWidth() / 2,
                 (Line - 1) * Ed->CharHeight() + Ed->CharHeight() / 2};
  }
  void Click(POINT Client, bool Down) {
    const POINT s = ScreenAt(Client.x, Client.y);
    InjectMouseMove(s.x, s.y);
    InjectMouseButton(s.x, s.y, 0, Down);
    Run();
  }
  void MoveTo(POINT Client) {
    const POINT s = ScreenAt(Client.x, Client.y);
    InjectMouseMove(s.x, s.y);
    Run();
  }

  TForm* Form = nullptr;
  TrptSyntaxMemo* Ed = nullptr;
};
