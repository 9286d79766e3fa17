// The designer window from the keyboard: the shown page has the keys from the start, the arrow
// keys with and without modifiers edit the selection and leave the focus on the page, the host
// form of a dialog page hands its keys to the design surface, and the menus open with Alt.
#include "tests/report/designer/designerwindowtest.h"

#include <algorithm>

#include "platform/vcl/actnlist.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/comctrls_misc.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptres.h"
#include "report/designer/rptdesignrulers.h"
#include "report/designer/rptinspector.h"
#include "report/designer/rptreporttree.h"

namespace {

class DesignerKeysTest : public DesignerWindowFixture {
protected:
  // Alt held with the key: a system key, as the keyboard gives it.
  void AltPress(UINT Vk) {
    InjectKey(VK_MENU, true);
    Key(Vk);
    InjectKey(VK_MENU, false);
    Pump();
  }
  std::vector<TrptComponent*> Bands() {
    std::vector<TrptComponent*> out;
    for (TrptComponent* c : Page()->Objects) out.push_back(c);
    return out;
  }
  TrptPage* Page() { return Report->PageAt(0); }
};

}  // namespace

// The window opens on the first page with the keys on it: Select All takes the page's bands,
// Ctrl+Down moves them and Shift+Down makes them higher by a grid step (each change reported
// when the key comes up); the focus stays on the page. Horizontal bands do not move sideways:
// drawing puts them back at the page's left edge.
TEST_F(DesignerKeysTest, ThePageShownAtTheStartTakesTheKeys) {
  ASSERT_EQ(Form->Page, Page());
  EXPECT_EQ(GetFocus(), Form->ScrollBox->Handle());
  Press('A', TShiftState{ssCtrl});
  const std::vector<TrptComponent*> bands = Bands();
  ASSERT_EQ(Form->SelectedObjects, bands);
  std::vector<double> tops, heights;
  for (TrptComponent* b : bands) {
    tops.push_back(b->Top());
    heights.push_back(b->Height());
  }
  const double step = Form->Workspace->GridX;
  ASSERT_GT(step, 0);
  Form->Modified = false;
  Press(VK_DOWN, TShiftState{ssCtrl});
  EXPECT_TRUE(Form->Modified);
  Press(VK_DOWN, TShiftState{ssShift});
  for (size_t i = 0; i < bands.size(); ++i) {
    SCOPED_TRACE(bands[i]->Name());
    EXPECT_NEAR(bands[i]->Top(), tops[i] + step, 1e-6);
    EXPECT_NEAR(bands[i]->Height(), heights[i] + step, 1e-6);
  }
  Press(VK_RIGHT, TShiftState{ssCtrl});
  Form->Workspace->Repaint();
  for (TrptComponent* b : bands) EXPECT_EQ(b->Left(), 0) << b->Name();
  EXPECT_EQ(GetFocus(), Form->ScrollBox->Handle());
  // Undo takes the last change back (the report is read again from its snapshot).
  const std::string first = bands[0]->Name();
  Press('Z', TShiftState{ssCtrl});
  ASSERT_NE(Find(first), nullptr);
  EXPECT_NEAR(Find(first)->Height(), heights[0] + step, 1e-6);
}

// After a click the arrows pick the neighbour, Ctrl moves, Shift sizes and Alt moves against
// the neighbour; Tab and Shift+Tab step the selection on and back and leave the focus on the
// page; Delete deletes and Ctrl+Z brings it back.
TEST_F(DesignerKeysTest, ArrowsEditTheSelectionAndTheFocusStaysOnThePage) {
  TrptComponent* m17 = Find("Memo17");
  ClickObject(Find("Memo15"));
  EXPECT_EQ(GetFocus(), Form->ScrollBox->Handle());
  Press(VK_RIGHT);
  ASSERT_EQ(Form->SelectedObjects.size(), 1u);
  TrptComponent* m16 = Form->SelectedObjects.front();
  ASSERT_EQ(m16, Find("Memo16"));
  Press(VK_TAB);
  EXPECT_NE(Form->SelectedObjects, std::vector<TrptComponent*>{m16});
  Press(VK_TAB, TShiftState{ssShift});
  EXPECT_EQ(GetFocus(), Form->ScrollBox->Handle());
  EXPECT_EQ(Form->SelectedObjects, std::vector<TrptComponent*>{m16});

  const double step = Form->Workspace->GridX, width = m16->Width();
  Form->Modified = false;
  Press(VK_LEFT, TShiftState{ssShift});
  EXPECT_NEAR(m16->Width(), width - step, 1e-6);
  EXPECT_TRUE(Form->Modified);
  AltPress(VK_RIGHT);
  const double against = m17->Left() - m16->Width();
  EXPECT_NEAR(m16->Left(), against, 1e-6);
  Press(VK_LEFT, TShiftState{ssCtrl});
  EXPECT_NEAR(m16->Left(), against - step, 1e-6);
  EXPECT_EQ(GetFocus(), Form->ScrollBox->Handle());

  Press(VK_DELETE);
  EXPECT_EQ(Find("Memo16"), nullptr);
  Press('Z', TShiftState{ssCtrl});
  ASSERT_NE(Find("Memo16"), nullptr);
  EXPECT_NEAR(Find("Memo16")->Left(), against - step, 1e-6);
}

// From the keyboard alone: the window opens with the page selected, and Tab takes every object
// of the page in turn, in the page's list order (the report tree's), the inspector showing each
// and the focus staying on the page; past the last it starts again, Shift+Tab goes back. The
// object Tab took is then moved with Ctrl+arrow and sized with Shift+arrow, each change undone
// by Ctrl+Z.
TEST_F(DesignerKeysTest, TabSelectsEachObjectOfThePageAndTheInspectorFollows) {
  ASSERT_EQ(Form->SelectedObjects, std::vector<TrptComponent*>{Page()});
  std::vector<TrptComponent*> objects;  // the window's list holds the page and the report: no stops
  for (TrptComponent* c : Form->Objects)
    if (c != Page() && c != Report.get()) objects.push_back(c);
  ASSERT_GT(objects.size(), 3u);
  for (TrptComponent* c : objects) ASSERT_EQ(c->GroupIndex, 0) << c->Name();
  auto shown = [this] { return Form->Inspector->ObjectsCB->Text(); };
  for (size_t i = 0; i <= objects.size(); ++i) {
    TrptComponent* want = objects[i % objects.size()];
    Press(VK_TAB);
    ASSERT_EQ(Form->SelectedObjects, std::vector<TrptComponent*>{want})
        << i << ": " << Form->SelectedObjects.front()->Name() << " for " << want->Name() << " of " << objects.size();
    EXPECT_EQ(shown().rfind(want->Name() + ":", 0), 0u) << shown();
  }
  EXPECT_EQ(GetFocus(), Form->ScrollBox->Handle());
  Press(VK_TAB, TShiftState{ssShift});  // from the first back to the last
  EXPECT_EQ(Form->SelectedObjects, std::vector<TrptComponent*>{objects.back()});
  Press(VK_TAB, TShiftState{ssShift});
  EXPECT_EQ(Form->SelectedObjects, std::vector<TrptComponent*>{objects[objects.size() - 2]});
  // Tab on to the first text object, then move and size it.
  TrptComponent* memo = nullptr;
  for (int i = 0; i < static_cast<int>(objects.size()) && !memo; ++i) {
    Press(VK_TAB);
    if (dynamic_cast<TrptMemoView*>(Form->SelectedObjects.front())) memo = Form->SelectedObjects.front();
  }
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(shown().rfind(memo->Name() + ":", 0), 0u) << shown();
  const std::string name = memo->Name();
  const double left = memo->Left(), width = memo->Width(), step = Form->Workspace->GridX;
  Form->Modified = false;
  Press(VK_RIGHT, TShiftState{ssCtrl});
  EXPECT_NEAR(memo->Left(), left + step, 1e-6);
  EXPECT_TRUE(Form->Modified);
  Press(VK_RIGHT, TShiftState{ssShift});
  EXPECT_NEAR(memo->Width(), width + step, 1e-6);
  Press('Z', TShiftState{ssCtrl});
  Press('Z', TShiftState{ssCtrl});
  ASSERT_NE(Find(name), nullptr);
  EXPECT_NEAR(Find(name)->Left(), left, 1e-6);
  EXPECT_NEAR(Find(name)->Width(), width, 1e-6);
  EXPECT_EQ(GetFocus(), Form->ScrollBox->Handle());
}

// On a dialog page (the keys on its host form) Tab and Shift+Tab step through the page's
// controls too, and the focus stays on the host form.
TEST_F(DesignerKeysTest, TabStepsThroughTheControlsOfADialogPage) {
  Form->NewDialogCmd->Execute();
  Pump();
  ASSERT_NE(Form->DialogForm, nullptr);
  std::vector<TrptComponent*> made;
  for (int i = 0; i < 3; ++i) {
    auto* c = new TrptMemoView(Form->Page);
    c->SetParent(Form->Page);
    c->SetName("Text" + std::to_string(i + 1));
    c->SetBounds(40, 40 + 40 * i, 80, 24);
    made.push_back(c);
  }
  Form->ReloadObjects();
  Pump();
  Down(300, 300);
  Up(300, 300);
  ASSERT_EQ(GetFocus(), Form->DialogForm->Handle());
  // The window's list holds the page and the report: no stops of the page.
  std::vector<TrptComponent*> order;
  for (TrptComponent* c : Form->Objects)
    if (c != Form->Page && c != Report.get()) order.push_back(c);
  ASSERT_EQ(order.size(), 3u);
  Press(VK_TAB);
  EXPECT_EQ(Form->SelectedObjects, std::vector<TrptComponent*>{order[0]});
  Press(VK_TAB);
  EXPECT_EQ(Form->SelectedObjects, std::vector<TrptComponent*>{order[1]});
  Press(VK_TAB, TShiftState{ssShift});
  Press(VK_TAB, TShiftState{ssShift});
  EXPECT_EQ(Form->SelectedObjects, std::vector<TrptComponent*>{order[2]});
  EXPECT_EQ(GetFocus(), Form->DialogForm->Handle());
  const double top = order[2]->Top();
  Press(VK_DOWN, TShiftState{ssCtrl});
  EXPECT_EQ(order[2]->Top(), top + Form->Workspace->GridY);
}

// A dialog page: a click leaves its host form without an active control, and the host form
// hands every key to the design surface (moving, sizing, deleting, each change reported) after
// running the editing shortcuts; with the focus elsewhere in the window the keys reach the
// surface first.
TEST_F(DesignerKeysTest, TheDialogPageTakesItsKeysThroughItsHostForm) {
  Form->NewDialogCmd->Execute();
  Pump();
  ASSERT_NE(Form->DialogForm, nullptr);
  auto* c = new TrptMemoView(Form->Page);
  c->SetParent(Form->Page);
  c->SetName("Text1");
  c->SetBounds(40, 40, 80, 24);
  Form->ReloadObjects();
  Pump();
  ClickObject(c);
  ASSERT_EQ(Form->SelectedObjects, std::vector<TrptComponent*>{c});
  EXPECT_EQ(GetFocus(), Form->DialogForm->Handle());
  const double step = Form->Workspace->GridX;
  ASSERT_EQ(step, Form->Grid4);
  Form->Modified = false;
  Press(VK_RIGHT, TShiftState{ssCtrl});
  EXPECT_EQ(c->Left(), 40 + step);
  EXPECT_TRUE(Form->Modified);
  Press(VK_DOWN, TShiftState{ssShift});
  EXPECT_EQ(c->Height(), 24 + step);
  Press(VK_DELETE);
  EXPECT_EQ(Find("Text1"), nullptr);
  Press('Z', TShiftState{ssCtrl});
  ASSERT_NE(Find("Text1"), nullptr);
  EXPECT_EQ(Find("Text1")->Height(), 24 + step);
  EXPECT_EQ(GetFocus(), Form->DialogForm->Handle());
  Press('Y', TShiftState{ssCtrl});
  EXPECT_EQ(Find("Text1"), nullptr);
  Press('Z', TShiftState{ssCtrl});
  TrptComponent* back = Find("Text1");
  ASSERT_NE(back, nullptr);

  ClickObject(back);
  Form->Tab->SetFocus();
  ASSERT_TRUE(Form->Tab->Focused());
  const int tab = Form->Tab->TabIndex();
  Press(VK_LEFT, TShiftState{ssCtrl});
  EXPECT_EQ(back->Left(), 40);
  EXPECT_EQ(Form->Tab->TabIndex(), tab);
}

// With a dialog page shown (the keys on its host form) the window's shortcuts still work: F11
// hides and shows the inspector, Ctrl+E shows the code tab, and Alt+X closes the window after
// the save question (answered No).
TEST_F(DesignerKeysTest, TheWindowShortcutsWorkOnADialogPage) {
  Form->NewDialogCmd->Execute();
  Pump();
  TrptPage* dialog = Form->Page;
  ASSERT_NE(Form->DialogForm, nullptr);
  auto focusPage = [this] {
    Down(20, 20);
    Up(20, 20);
    ASSERT_EQ(GetFocus(), Form->DialogForm->Handle());
  };
  focusPage();
  ASSERT_TRUE(Form->Inspector->Visible());
  Press(VK_F11);
  EXPECT_FALSE(Form->Inspector->Visible());
  Press(VK_F11);
  EXPECT_TRUE(Form->Inspector->Visible());
  EXPECT_EQ(Form->Page, dialog);
  Press('E', TShiftState{ssCtrl});
  EXPECT_EQ(Form->Page, nullptr);
  EXPECT_EQ(Form->DialogForm, nullptr);
  Form->SetPage(dialog);
  Pump();
  focusPage();
  ASSERT_TRUE(Form->Modified);
  std::string question;
  DesignerLater([&question] {
    question = ActiveBoxText();
    Key(VK_TAB);  // No
    Key(VK_SPACE);
  });
  AltPress('X');
  EXPECT_NE(question.find("?"), std::string::npos) << question;
  EXPECT_TRUE(Form->Finished);
  EXPECT_FALSE(Form->Visible());
}

// With the keys in a docked tool window (the report tree, the inspector's value box) the window's
// shortcuts that are no editing keys still work: F11 hides and shows the inspector, Ctrl+E shows
// the code tab; the value box keeps Ctrl+C and Ctrl+V for its text.
TEST_F(DesignerKeysTest, TheWindowShortcutsWorkFromTheToolWindows) {
  ASSERT_TRUE(Form->ReportTree && Form->ReportTree->Tree);
  Form->ReportTree->Tree->SetFocus();
  Pump();
  ASSERT_TRUE(Form->ReportTree->Tree->Focused());
  Press(VK_F11);
  EXPECT_FALSE(Form->Inspector->Visible());
  Press(VK_F11);
  EXPECT_TRUE(Form->Inspector->Visible());
  Form->ReportTree->Tree->SetFocus();
  Pump();
  Press('E', TShiftState{ssCtrl});
  EXPECT_EQ(Form->Page, nullptr);
  Form->SetPage(Report->PageAt(0));
  Pump();
  ClickObject(Find("Memo16"));
  const size_t objects = Form->Objects.size();
  TrptObjectInspector* oi = Form->Inspector;
  oi->SetItemIndex(oi->FindRow("Name"));
  Pump();
  oi->Edit1->SetFocus();
  Pump();
  ASSERT_TRUE(oi->Edit1->Focused());
  Press('C', TShiftState{ssCtrl});
  Press(VK_END);
  Press('V', TShiftState{ssCtrl});
  EXPECT_EQ(oi->Edit1->Text(), "Memo16Memo16");
  EXPECT_EQ(Form->Objects.size(), objects);  // nothing pasted on the page
}

// The Report menu opened from the keyboard (its first row highlighted) shows the caption of
// every row, also of Variables, the row drawn with its picture right after the highlighted one:
// the row's text part holds text-coloured pixels, about as many as the Styles row.
TEST_F(DesignerKeysTest, TheReportMenuFromTheKeyboardShowsEveryCaption) {
  ASSERT_EQ(Form->VariablesMI->Caption(), rptTextById(2425));
  int variables = -1, styles = -1;
  DesignerLater([&] {
    HMENU menu = Form->ReportMenu->Handle();
    // Text pixels of a row: dark ones right of the picture column.
    auto textPixels = [menu](int Pos) {
      RECT r;
      if (!GetMenuItemRect(nullptr, menu, static_cast<UINT>(Pos), &r)) return -1;
      HWND popup = WindowFromPoint(POINT{r.left + 1, r.top + 1});
      RECT wr;
      GetWindowRect(popup, &wr);
      HBITMAP bm = RenderWindowToBitmap(popup);
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(dc, bm);
      int n = 0;
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left + 24; x < r.right - 4; ++x) {
          const COLORREF c = GetPixel(dc, x - wr.left, y - wr.top);
          if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 128) ++n;
        }
      SelectObject(dc, old);
      DeleteDC(dc);
      DeleteObject(bm);
      return n;
    };
    variables = textPixels(Form->ReportMenu->IndexOf(Form->VariablesMI));
    styles = textPixels(Form->ReportMenu->IndexOf(Form->ReportStylesMI));
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
  });
  AltPress('R');
  ASSERT_GT(styles, 10);
  EXPECT_GT(variables, styles / 2);
}

// The menu bar from the keyboard: Alt with the marked letter opens that menu and the marked
// letter of an item runs it; F10 highlights the bar for the arrows.
TEST_F(DesignerKeysTest, MenusOpenFromTheKeyboard) {
  ClickObject(Find("Memo16"));
  // The keys go in together: the menu's own loop reads those after the first.
  InjectKey(VK_MENU, true);
  Key('E');
  InjectKey(VK_MENU, false);
  Key('A');
  Pump();
  EXPECT_EQ(Form->SelectedObjects, Find("MasterData2")->Objects);
  Press(VK_DELETE);
  ASSERT_EQ(Find("Memo16"), nullptr);
  Key(VK_F10);
  Key(VK_RIGHT);
  Key(VK_DOWN);
  Key('U');
  Pump();
  EXPECT_NE(Find("Memo16"), nullptr);
  EXPECT_EQ(GetFocus(), Form->ScrollBox->Handle());
}

// Cut is one change: one Ctrl+Z brings the cut object back, and Ctrl+V pastes it again (the
// pasted object follows the mouse until a click drops it; Escape drops it altogether).
TEST_F(DesignerKeysTest, CutIsUndoneByOneUndo) {
  ClickObject(Find("Memo16"));
  const size_t before = Form->Objects.size();
  Press('X', TShiftState{ssCtrl});
  EXPECT_EQ(Find("Memo16"), nullptr);
  EXPECT_EQ(Form->Objects.size(), before - 1);
  Press('Z', TShiftState{ssCtrl});
  EXPECT_NE(Find("Memo16"), nullptr);
  EXPECT_EQ(Form->Objects.size(), before);
  Press('V', TShiftState{ssCtrl});
  EXPECT_EQ(Form->Objects.size(), before + 1);
  Press(VK_ESCAPE);
  EXPECT_EQ(Form->Objects.size(), before);
  EXPECT_EQ(GetFocus(), Form->ScrollBox->Handle());
}
