// Tree view scrolling sideways: the horizontal bar while the widest visible row is wider than the
// client area (none with TVS_NOHSCROLL), WM_HSCROLL moving the painted rows and what the mouse
// hits, and the keys (selection brought into view, Ctrl+Left and Ctrl+Right). And the scroll
// ranges kept through a whole branch opened, closed or sorted: the rows are walked once, after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/graphics.h"
#include "platform/win/commctrl.h"
#include "tests/platform/vcl/formtest.h"
#include "tests/platform/vcl/painttest.h"
#include "tests/platform/vcl/vcltest.h"

namespace {

// The tree's scroll bar Bar (SB_HORZ or SB_VERT): range, page and place.
SCROLLINFO ScrollInfo(TTreeView* tv, int Bar) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(tv->Handle(), Bar, &si);
  return si;
}

// A folder name far wider than the tree.
const char* const kLongName = "二〇二六年十二月十二日 北京市朝阳区摄影棚 客户选片 第三组 精修照片文件夹";

class TNoHScrollTree : public TTreeView {
public:
  using TTreeView::TTreeView;

protected:
  void CreateParams(TCreateParams& P) override {
    TTreeView::CreateParams(P);
    P.Style |= TVS_NOHSCROLL;
  }
};

class TreeViewHScroll : public FormTestBase {
protected:
  // A tree 200 x 120 with images (a red square before each text) and the nodes
  // root > one > two > (medium, long name); root > three > x; and the roots a, b and c.
  template <class T = TTreeView>
  T* NewTree() {
    auto* tv = new T(Form);
    tv->SetParent(Form);
    tv->SetBounds(0, 0, 200, 120);
    tv->SetHideSelection(false);
    tv->SetImages(SquareImages(Form, {clRed}));
    Form->Show();
    Run();
    Root = tv->Items()->Add(nullptr, "root");
    One = tv->Items()->AddChild(Root, "one");
    Two = tv->Items()->AddChild(One, "two");
    Medium = tv->Items()->AddChild(Two, "Medium folder name");
    Long = tv->Items()->AddChild(Two, kLongName);
    Three = tv->Items()->AddChild(Root, "three");
    tv->Items()->AddChild(Three, "x");
    for (const char* s : {"a", "b", "c"}) tv->Items()->Add(nullptr, s);
    for (int i = 0; i < tv->Items()->Count(); ++i) tv->Items()->Item(i)->SetImageIndex(0);
    Run();
    return tv;
  }
  static SCROLLINFO HorzInfo(TTreeView* tv) { return ScrollInfo(tv, SB_HORZ); }
  static bool HorzBar(TTreeView* tv) { return (GetWindowLong(tv->Handle(), GWL_STYLE) & WS_HSCROLL) != 0; }
  // Where the red image of the row at Y is painted; -1 when it is not.
  static int ImageX(TTreeView* tv, int Y) {
    TPaintShot shot(tv->Handle());
    return shot.FirstX(RGB(255, 0, 0), Y);
  }
  TTreeNode *Root = nullptr, *One = nullptr, *Two = nullptr, *Medium = nullptr, *Long = nullptr, *Three = nullptr;
};

TEST_F(TreeViewHScroll, TheBarShowsWhileTheWidestVisibleRowIsWiderThanTheView) {
  auto* tv = NewTree();
  EXPECT_FALSE(HorzBar(tv));  // the long row is hidden in a closed node
  Long->MakeVisible();
  Run();
  ASSERT_TRUE(HorzBar(tv));
  SCROLLINFO si = HorzInfo(tv);
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(static_cast<int>(si.nPage), tv->ClientWidth());
  // The range is the long row's width: its text box ends there when not scrolled.
  tv->Perform(WM_HSCROLL, SB_LEFT, 0);
  EXPECT_EQ(si.nMax + 1, Long->DisplayRect(true).right);
  EXPECT_GT(si.nMax + 1, tv->ClientWidth());
  // The range follows the font and the texts.
  tv->Font()->SetSize(tv->Font()->Size() * 2);
  Run();
  EXPECT_GT(HorzInfo(tv).nMax, si.nMax);
  EXPECT_EQ(HorzInfo(tv).nMax + 1, Long->DisplayRect(true).right);
  Long->SetText("short");
  Run();
  EXPECT_LT(HorzInfo(tv).nMax + 1, si.nMax + 1);
  EXPECT_EQ(HorzInfo(tv).nMax + 1, std::max(Long->DisplayRect(true).right, Medium->DisplayRect(true).right));
  Long->SetText(kLongName);
  tv->Font()->SetSize(tv->Font()->Size() / 2);
  Run();
  EXPECT_EQ(HorzInfo(tv).nMax, si.nMax);
  // Closing the node hides the row again: no bar.
  One->Collapse(false);
  Run();
  EXPECT_FALSE(HorzBar(tv));
  // A tree that never scrolls sideways shows no bar whatever its rows.
  auto* flat = NewTree<TNoHScrollTree>();
  Long->MakeVisible();
  Run();
  EXPECT_FALSE(HorzBar(flat));
  flat->Perform(WM_HSCROLL, SB_PAGERIGHT, 0);
  EXPECT_EQ(HorzInfo(flat).nPos, 0);
  EXPECT_EQ(ImageX(flat, 8), flat->Indent());  // the root's image where it always is
}

TEST_F(TreeViewHScroll, ScrollMessagesMoveThePaintedRowsAndWhatTheMouseHits) {
  auto* tv = NewTree();
  Long->MakeVisible();
  tv->Perform(WM_HSCROLL, SB_LEFT, 0);
  Run();
  const int image0 = ImageX(tv, 8);  // the root's image in the first row
  const int text0 = Root->DisplayRect(true).left;
  ASSERT_GE(image0, 0);
  const SCROLLINFO si = HorzInfo(tv);
  const int maxPos = si.nMax + 1 - static_cast<int>(si.nPage);
  struct Step {
    WORD code;
    int thumb;
    int pos;  // -1: somewhere between the ends, checked by the moved image
  } steps[] = {
      {SB_LINERIGHT, 0, -1}, {SB_LINELEFT, 0, 0},     {SB_PAGERIGHT, 0, -1}, {SB_THUMBPOSITION, 40, 40},
      {SB_RIGHT, 0, maxPos}, {SB_LINERIGHT, 0, maxPos}, {SB_LEFT, 0, 0},     {SB_LINELEFT, 0, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "code " << s.code);
    tv->Perform(WM_HSCROLL, MAKEWPARAM(s.code, s.thumb), 0);
    const int pos = HorzInfo(tv).nPos;
    if (s.pos >= 0) {
      EXPECT_EQ(pos, s.pos);
    } else {
      EXPECT_GT(pos, 0);
    }
    // The rows are painted that far to the left, and the text boxes are reported there.
    EXPECT_EQ(Root->DisplayRect(true).left, text0 - pos);
    EXPECT_EQ(ImageX(tv, 8), image0 - pos >= 0 ? image0 - pos : -1);
  }
  // The "+" of the closed node "three" (the sixth row) is hit where it is painted now.
  tv->Perform(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 10), 0);
  ASSERT_EQ(HorzInfo(tv).nPos, 10);
  const int rowY = 5 * tv->ItemHeight() + tv->ItemHeight() / 2;
  const int buttonX = tv->Indent() + tv->Indent() - tv->Indent() / 2;  // its button's column, not scrolled
  ClickAt(tv, buttonX - 10, rowY);
  Run();
  EXPECT_TRUE(Three->Expanded());
}

TEST_F(TreeViewHScroll, KeysBringTheSelectionIntoViewAndCtrlArrowsScroll) {
  auto* tv = NewTree();
  One->Expand(true);
  tv->SetFocus();
  tv->SetSelected(Two);
  Run();
  EXPECT_EQ(HorzInfo(tv).nPos, 0);
  // The medium row ends past the view's right edge, but not by its indent.
  const RECT medium = Medium->DisplayRect(true);
  ASSERT_GT(medium.right, tv->ClientWidth());
  ASSERT_LT(medium.right - tv->ClientWidth(), 3 * tv->Indent());
  // Down to it: its text's end comes into view.
  Key(VK_DOWN);
  Run();
  ASSERT_EQ(tv->Selected(), Medium);
  EXPECT_EQ(HorzInfo(tv).nPos, medium.right - tv->ClientWidth());
  EXPECT_EQ(Medium->DisplayRect(true).right, tv->ClientWidth());
  // Down to the long row, wider than the view: its start shows, from the column of its button.
  Key(VK_DOWN);
  Run();
  ASSERT_EQ(tv->Selected(), Long);
  const int pos = HorzInfo(tv).nPos;
  EXPECT_EQ(pos, 3 * tv->Indent());  // the root's column, then one per level, less the button's
  EXPECT_EQ(Long->DisplayRect(true).left, Medium->DisplayRect(true).left);
  EXPECT_GT(Long->DisplayRect(true).right, tv->ClientWidth());
  // Ctrl+Left and Ctrl+Right scroll a little without changing the selection.
  InjectKey(VK_CONTROL, true);
  Key(VK_LEFT);
  InjectKey(VK_CONTROL, false);
  Run();
  EXPECT_LT(HorzInfo(tv).nPos, pos);
  EXPECT_GT(HorzInfo(tv).nPos, pos - 20);
  EXPECT_EQ(tv->Selected(), Long);
  InjectKey(VK_CONTROL, true);
  Key(VK_RIGHT);
  InjectKey(VK_CONTROL, false);
  Run();
  EXPECT_EQ(HorzInfo(tv).nPos, pos);
  // Back up to the root: the rows come back to the left edge.
  Key(VK_HOME);
  Run();
  EXPECT_EQ(tv->Selected(), Root);
  EXPECT_EQ(HorzInfo(tv).nPos, 0);
  // A click selects the long row where the mouse is: the rows stay put.
  const int longY = 4 * tv->ItemHeight() + tv->ItemHeight() / 2;
  ClickAt(tv, Long->DisplayRect(true).left + 5, longY);
  Run();
  EXPECT_EQ(tv->Selected(), Long);
  EXPECT_EQ(HorzInfo(tv).nPos, 0);
}

// Every node of a branch opened, closed or sorted whole (and the whole tree so, inside the nodes'
// BeginUpdate or not) is one change of the rows: the view walks them once, after the last node,
// not once for each node (a walk takes every visible row, so a branch of n nodes took some n * n
// steps: the designer's tree of a large report, opened whole on every change, took seconds). Seen
// from the handlers of the nodes opened or closed on the way: the vertical range each reads is
// the one before the branch, and after it the range counts the rows.
class TreeViewBranches : public FormTestBase {
protected:
  // Roots r0 .. r2, each a chain of Depth nodes with two leaves at every level, all closed.
  TTreeView* NewTree(int Depth) {
    auto* tv = new TTreeView(Form);
    tv->SetParent(Form);
    tv->SetBounds(0, 0, 200, 120);
    Form->Show();
    Run();
    tv->Items()->BeginUpdate();
    for (int r = 0; r < 3; ++r) {
      TTreeNode* n = tv->Items()->Add(nullptr, "r" + std::to_string(r));
      for (int d = 0; d < Depth; ++d) {
        tv->Items()->AddChild(n, "leaf a");
        tv->Items()->AddChild(n, "leaf b");
        n = tv->Items()->AddChild(n, "level " + std::to_string(d));
      }
    }
    tv->Items()->EndUpdate();
    Run();
    return tv;
  }
  static int VertMax(TTreeView* tv) { return ScrollInfo(tv, SB_VERT).nMax; }
};

TEST_F(TreeViewBranches, AWholeBranchIsOneChangeOfTheRows) {
  constexpr int kDepth = 40;
  constexpr int kRows = 3 * (3 * kDepth + 1);  // every node, all open
  struct TCase {
    const char* Name;
    bool Open;  // the tree opened whole first
    int Events;  // OnExpanded or OnCollapsed calls
    int RowsAfter;
    std::function<void(TTreeView*)> Change;
  };
  const TCase cases[] = {
      {"a root opened whole", false, kDepth, 3 * kDepth + 3, [](TTreeView* tv) { tv->Items()->GetFirstNode()->Expand(true); }},
      {"the tree opened whole", false, 3 * kDepth, kRows, [](TTreeView* tv) { tv->FullExpand(); }},
      {"the tree opened whole inside BeginUpdate", false, 3 * kDepth, kRows,
       [](TTreeView* tv) {
         tv->Items()->BeginUpdate();
         tv->FullExpand();
         tv->Items()->EndUpdate();
       }},
      {"a root closed whole", true, kDepth, kRows - 3 * kDepth, [](TTreeView* tv) { tv->Items()->GetFirstNode()->Collapse(true); }},
      {"the tree closed whole", true, 3 * kDepth, 3, [](TTreeView* tv) { tv->FullCollapse(); }},
      {"the tree sorted", true, 0, kRows, [](TTreeView* tv) { tv->AlphaSort(true); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTreeView* tv = NewTree(kDepth);
    if (c.Open) tv->FullExpand();
    Run();
    const int before = VertMax(tv);
    int events = 0, seenOther = 0;
    auto seen = [&](TObject*, TTreeNode*) {
      ++events;
      if (VertMax(tv) != before) ++seenOther;
    };
    tv->OnExpanded = seen;
    tv->OnCollapsed = seen;
    c.Change(tv);
    EXPECT_EQ(events, c.Events);
    EXPECT_EQ(seenOther, 0) << "handlers that saw the rows walked before the branch's end";
    EXPECT_EQ(VertMax(tv), c.RowsAfter - 1) << "the range after the change";
    delete tv;
  }
}

}  // namespace
