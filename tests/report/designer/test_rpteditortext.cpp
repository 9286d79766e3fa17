// The text, system text, expression, display-format and lines dialogs: what they insert and
// build, what they show when opened, and their OK and Cancel paths through the modal loop.
#include <gtest/gtest.h>

#include "platform/rtl/inifiles.h"
#include "platform/rtl/strutils.h"
#include "report/core/rptres.h"
#include "report/designer/rpteditortext.h"
#include "tests/report/designer/dialogtest.h"

namespace {

using TextDialogs = DialogFixture;

// The delimiter string holds the opening and closing marks, split at its comma: "<%,%>" gives "<%"
// and "%>". A lone reference trades its angle brackets for the delimiters, so "<Page#>" becomes
// "<%Page#%>". "<a> + <b>" also begins with "<" and ends with ">", but it is two references in a
// larger expression and must keep its brackets.
TEST(TextDialogHelpers, ExpressionsTakeTheObjectsDelimiters) {
  struct Case {
    const char *Delims, *Expr, *Want;
  } cases[] = {
      {"[,]", "<Customers.\"Company\">", "[Customers.\"Company\"]"},
      {"[,]", "<a> + <b>", "[<a> + <b>]"},
      {"[,]", "1 + 2", "[1 + 2]"},
      {"<%,%>", "<Page#>", "<%Page#%>"},
  };
  for (const Case& c : cases) EXPECT_EQ(rptDelimitExpression(c.Delims, c.Expr), c.Want) << c.Expr;
}

// The tag is a space, "#", a letter for the kind and the format string. For numbers the point in
// the string is replaced by the separator, so "%2.2n" with "," gives " #n%2,2n". Date and boolean
// strings go in unchanged, and the text kind gives no tag even when a format string is set.
TEST(TextDialogHelpers, FormatTagsByKind) {
  struct Case {
    TrptFormatKind Kind;
    const char *Str, *Sep, *Want;
  } cases[] = {
      {fkNumeric, "%2.2n", ",", " #n%2,2n"},
      {fkNumeric, "%2.2f", ".", " #n%2.2f"},
      {fkDateTime, "dd mmm yyyy", "", " #ddd mmm yyyy"},
      {fkBoolean, "No,Yes", "", " #bNo,Yes"},
      {fkText, "%g", "", ""},
  };
  for (const Case& c : cases) {
    TrptFormat f;
    f.Kind = c.Kind;
    f.FormatStr = c.Str;
    f.DecimalSeparator = c.Sep;
    EXPECT_EQ(rptFormatTag(f), c.Want) << c.Str;
  }
}

TEST_F(TextDialogs, MemoDialogInsertsExpressionsAndFormatsAndKeepsItsWordWrap) {
  // This stands in for the expression editor, so clicking ExprB opens no second window and hands
  // back a fixed expression.
  rptDialogServices().EditExpression = [](TComponent*, std::string& E) {
    E = "<Customers.\"Amount\">";
    return true;
  };
  TrptMemoEditorForm f(nullptr);
  f.MemoView = Memo;
  const std::string before = Memo->Text();
  std::string shown;
  const TModalResult r = RunModal(&f, [&] {
    shown = f.Memo->Text();
    // Seven is the length of "Total: ", so the caret stands after the space and before the line
    // break.
    f.Memo->SetSelStart(7);
    f.ExprB->Click();
    TrptFormat fmt;
    fmt.Kind = fkNumeric;
    fmt.FormatStr = "%2.2n";
    fmt.DecimalSeparator = ",";
    f.InsertFormatTag(fmt);  // the caret is right after "]": the tag goes inside
    // One click switches word wrap on, and the second dialog below has to open in that state.
    f.WordWrapB->Click();
    f.OkB->Click();
  });
  EXPECT_EQ(r, mrOk);
  EXPECT_EQ(shown, "Total: \r\n");
  // The expression has lost its angle brackets, and the tag stands before the closing "]", where
  // it belongs to that expression.
  EXPECT_EQ(f.Memo->Text(), "Total: [Customers.\"Amount\" #n%2,2n]\r\n");
  EXPECT_EQ(Memo->Text(), before);  // the caller copies the text
  // The word-wrap choice is stored and comes back in the next dialog.
  TrptMemoEditorForm g(nullptr);
  g.MemoView = Memo;
  RunModal(&g, [&] { g.CancelB->Click(); });
  EXPECT_TRUE(g.WordWrapB->Down());
  EXPECT_TRUE(g.Memo->WordWrap());
  // With wrapping on, no line runs past the right edge, so only the vertical bar is expected.
  EXPECT_EQ(g.Memo->ScrollBars(), ssVertical);
}

// Ctrl+Enter must act as OK and Escape as Cancel while the memo has the focus, where a plain Enter
// would be text input.
TEST_F(TextDialogs, MemoDialogKeysCloseIt) {
  struct Case {
    bool Ctrl;
    UINT Key;
    TModalResult Want;
  } cases[] = {{true, VK_RETURN, mrOk}, {false, VK_ESCAPE, mrCancel}};
  for (const Case& c : cases) {
    TrptStringsEditorForm f(nullptr);
    const TModalResult r = RunModal(&f, [&] {
      f.Memo->SetFocus();
      // Ctrl goes down before the key and comes up after it, so the form sees the combination and
      // the next case starts with Ctrl released.
      if (c.Ctrl) InjectKey(VK_CONTROL, true);
      InjectKey(c.Key, true);
      InjectKey(c.Key, false);
      if (c.Ctrl) InjectKey(VK_CONTROL, false);
    });
    EXPECT_EQ(r, c.Want) << c.Key;
  }
}

// The last argument adds 1 for counting invisible bands and 2 for a running total: running alone
// gives 2, both give 3. It is written only after a band, so the MAX case drops its checked
// invisible flag. With no dataset and field, the free expression is used, and with nothing chosen
// the parentheses stay empty.
TEST_F(TextDialogs, AggregateTextsAreBuiltFromTheChoices) {
  struct Case {
    const char *Function, *DataSet, *Field, *Band, *Expr;
    bool Invisible, Running;
    const char* Want;
  } cases[] = {
      {"SUM", "Customers", "Amount", "MasterData1", "", false, true, "[SUM(<Customers.\"Amount\">,MasterData1,2)]"},
      {"COUNT", "", "", "MasterData1", "", true, true, "[COUNT(MasterData1,3)]"},
      {"SUM", "", "", "", "<Orders.\"Total\"> * 2", false, false, "[SUM(<Orders.\"Total\"> * 2)]"},
      {"COUNT", "", "", "", "", false, false, "[COUNT()]"},
      {"MAX", "Orders", "Total", "", "", true, false, "[MAX(<Orders.\"Total\">)]"},
  };
  for (const Case& c : cases) {
    TrptSysMemoEditorForm f(nullptr);
    // This must be set before the form is shown, because the checks after the loop expect the
    // reduced layout.
    f.AggregateOnly = true;
    f.Report = Report.get();
    f.Page = Page;
    const TModalResult r = RunModal(&f, [&] {
      f.FunctionCB->SetItemIndex(f.FunctionCB->Items()->IndexOf(c.Function));
      f.DataSetCB->SetText(c.DataSet);
      // The change handler is called directly, as a user's choice would call it, and before the
      // field is filled in, since the field list depends on the dataset.
      f.DataSetChanged();
      f.DataFieldCB->SetText(c.Field);
      f.DataBandCB->SetText(c.Band);
      f.ExpressionE->SetText(c.Expr);
      f.CountInvisibleCB->SetChecked(c.Invisible);
      f.RunningTotalCB->SetChecked(c.Running);
      f.OkB->Click();
    });
    EXPECT_EQ(r, mrOk);
    EXPECT_EQ(f.Text, c.Want);
    EXPECT_EQ(f.Caption(), rptGet("agAggregate"));
    // With the system variable group hidden, the aggregate panel moves up to the top edge and the
    // form shrinks to end 33 pixels below the top of the Cancel button.
    EXPECT_FALSE(f.SysVarGB->Visible());
    EXPECT_EQ(f.AggregatePanel->Top(), 4);
    EXPECT_EQ(f.ClientHeight(), f.CancelB->Top() + 33);
  }
}

// A text that is a known system variable opens the dialog on that choice, other text opens it on
// free text, and an empty text falls back to the system variable choice.
TEST_F(TextDialogs, SystemTextOpensOnItsKindAndTheBandFillsTheDataSet) {
  struct Case {
    const char* Text;
    bool SysVar;
  } cases[] = {{"[PAGE#]\r\n", true}, {"Printed by me\r\n", false}, {"", true}};
  // The report is passed as owner and frees the band, so nothing is deleted here.
  auto* band2 = new TrptMasterData(Report.get());
  band2->SetName("MasterData2");
  band2->SetParent(Page);
  band2->SetDataSet(Orders);
  for (const Case& c : cases) {
    TrptSysMemoEditorForm f(nullptr);
    f.Text = c.Text;
    f.Report = Report.get();
    f.Page = Page;
    RunModal(&f, [&] {
      EXPECT_EQ(f.SysVarRB->Checked(), c.SysVar) << c.Text;
      EXPECT_EQ(f.TextRB->Checked(), !c.SysVar) << c.Text;
      // Choosing a band over a user dataset leaves the dataset alone; any other dataset comes
      // in with its fields.
      f.DataBandCB->SetText("MasterData2");
      f.DataBandChanged();
      // The box was empty before the band was chosen and has to stay empty.
      EXPECT_EQ(f.DataSetCB->Text(), "");
      f.DataBandCB->SetText("MasterData1");
      f.DataBandChanged();
      EXPECT_EQ(f.DataSetCB->Text(), "Customers");
      EXPECT_EQ(f.DataFieldCB->Items()->Count(), 2);
      f.CancelB->Click();
    });
    // The empty text also selects the system variable choice but names no variable, so the check
    // on the box is skipped for it.
    if (c.SysVar && c.Text[0]) { EXPECT_EQ(f.SysVarCB->Text(), "[PAGE#]"); }
    // The trailing line break of the memo text is dropped when it is shown in the single-line box.
    if (!c.SysVar) { EXPECT_EQ(f.TextE->Text(), "Printed by me"); }
    EXPECT_EQ(f.Text, c.Text);  // Cancel builds nothing
  }
}

TEST_F(TextDialogs, FormatDialogShowsTheFormatAndReturnsTheChoice) {
  TrptFormatEditorForm f(nullptr);
  // The caller fills Format() before the dialog opens and reads the result from the same object
  // after OK.
  f.Format()->Kind = fkNumeric;
  f.Format()->FormatStr = "%2.2n";
  f.Format()->DecimalSeparator = ",";
  const TModalResult r = RunModal(&f, [&] {
    // The numeric category is entry 1, and "%2.2n" is entry 2 of its four formats, so both lists
    // must open on the stored format.
    EXPECT_EQ(f.CategoryLB->ItemIndex(), 1);
    EXPECT_EQ(f.FormatLB->Items()->Count(), 4);
    EXPECT_EQ(f.FormatLB->ItemIndex(), 2);
    EXPECT_EQ(f.SeparatorE->Text(), ",");
    EXPECT_TRUE(f.SeparatorE->Enabled());
    // The text category lists nothing and takes no separator.
    f.CategoryLB->SetItemIndex(0);
    // Setting the index in code is followed by a direct call of the handler, which refills the
    // format list and updates the separator controls.
    f.CategoryChanged();
    EXPECT_EQ(f.FormatLB->Items()->Count(), 0);
    EXPECT_FALSE(f.SeparatorE->Enabled());
    EXPECT_FALSE(f.SeparatorL->Enabled());
    f.CategoryLB->SetItemIndex(2);
    f.CategoryChanged();
    // Entry 3 of the date and time list is "hh:mm". Choosing it copies the string to the edit box,
    // which is what OK stores.
    f.FormatLB->SetItemIndex(3);
    f.FormatChanged();
    EXPECT_EQ(f.FormatE->Text(), "hh:mm");
    f.OkB->Click();
  });
  EXPECT_EQ(r, mrOk);
  EXPECT_EQ(f.Format()->Kind, fkDateTime);
  EXPECT_EQ(f.Format()->FormatStr, "hh:mm");
  // Passing through the text category disabled the separator box but did not clear it, so the ","
  // survives the change of kind.
  EXPECT_EQ(f.Format()->DecimalSeparator, ",");

  TrptFormatEditorForm g(nullptr);
  g.Format()->Kind = fkBoolean;
  g.Format()->FormatStr = "_,x";
  RunModal(&g, [&] {
    g.FormatE->SetText("changed");
    g.CancelB->Click();
  });
  // The edit went only into the controls, so after Cancel the format still holds what the caller
  // put there.
  EXPECT_EQ(g.Format()->FormatStr, "_,x");
  EXPECT_EQ(g.Format()->Kind, fkBoolean);

  // A separator beyond ASCII (a full-width comma, a middle dot) is kept whole, never cut to its
  // first byte; of a longer text the first character is taken.
  for (const char* typed : {"\xEF\xBC\x8C", "\xC2\xB7", "\xEF\xBC\x8Cx", ";"}) {
    TrptFormatEditorForm h(nullptr);
    h.Format()->Kind = fkNumeric;
    RunModal(&h, [&] {
      h.SeparatorE->SetText(typed);
      h.OkB->Click();
    });
    const std::string t = typed;
    // CharLength counts positions from 1 and gives the bytes of the character there. For the
    // full-width comma followed by "x" that is 3 of the 4 bytes, so the "x" is dropped.
    EXPECT_EQ(h.Format()->DecimalSeparator, t.substr(0, static_cast<size_t>(CharLength(t, 1)))) << typed;
  }
}

// A data tree that is a panel with one chosen item.
class FakeTree : public TrptDataTreeLink {
public:
  // The panel belongs to the component passed in and not to this object, which only keeps a plain
  // pointer to it.
  explicit FakeTree(TComponent* Owner) : Panel(new TPanel(Owner)) {}
  TWinControl* Tabs() override { return Panel; }
  // The heights and the number of updates are recorded so that the test can check what the editor
  // asked of its tree.
  void SetHintHeights(int H, int L) override { Heights = {H, L}; }
  void UpdateItems() override { ++Updates; }
  // This is the text the editor inserts when an item is double-clicked.
  std::string GetFieldName() override { return Item; }
  bool IsTree(TObject* Source) override { return Source == Panel; }
  TPanel* Panel;
  std::pair<int, int> Heights{0, 0};
  int Updates = 0;
  std::string Item = "<Orders.\"Total\">";
};

TEST_F(TextDialogs, ExpressionEditorTakesItemsFromTheDataTreeAndIsTheDefaultEditor) {
  FakeTree* tree = nullptr;
  rptDialogServices().CreateDataTree = [&](TComponent* Owner) {
    auto t = std::make_unique<FakeTree>(Owner);
    // Ownership moves to the editor with the return. The plain pointer is for use only while the
    // editor is open, which is why the callback below copies what it needs into locals.
    tree = t.get();
    return std::unique_ptr<TrptDataTreeLink>(std::move(t));
  };
  // Without a designer window, the expression editor itself answers; it shows the given text.
  TForm owner(nullptr);
  std::string shown;
  int updates = 0;
  std::pair<int, int> heights{0, 0};
  bool onForm = false;
  // The callback has to be queued before the call that opens the editor, because that call returns
  // only once the dialog is closed.
  Later([&] {
    auto* f = Active<TrptExprEditorForm>();
    ASSERT_NE(f, nullptr);
    shown = f->ExprMemo->Text();
    updates = tree->Updates;
    heights = tree->Heights;
    onForm = tree->Panel->Parent() == f;
    f->ExprMemo->SetText("1 + ");
    // Four is the length of "1 + ", so the item chosen in the tree lands at the end of the text.
    f->ExprMemo->SetSelStart(4);
    // Calling the handler directly stands for a double click in the tree.
    tree->OnDblClick();
    f->OkB->Click();
  });
  EXPECT_EQ(rptDialogEditExpression(&owner, "x"), "1 + <Orders.\"Total\">");
  EXPECT_EQ(shown, "x");
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(heights, std::make_pair(60, 17));
  EXPECT_TRUE(onForm);
}

// The insert buttons open their dialogs; what those return goes in at the caret.
TEST_F(TextDialogs, MemoDialogInsertsAggregatesAndFormatsFromTheirDialogs) {
  TrptMemoEditorForm f(nullptr);
  f.MemoView = Memo;
  RunModal(&f, [&] {
    f.Memo->SetText("");
    // Each callback is queued before the click that opens its dialog, since the click does not
    // return until that dialog closes.
    Later([&] {
      auto* a = Active<TrptSysMemoEditorForm>();
      ASSERT_NE(a, nullptr);
      EXPECT_TRUE(a->AggregateOnly);
      a->FunctionCB->SetItemIndex(a->FunctionCB->Items()->IndexOf("COUNT"));
      a->DataBandCB->SetText("MasterData1");
      a->OkB->Click();
    });
    f.AggregateB->Click();
    // A band with neither box checked gives no number after it.
    EXPECT_EQ(f.Memo->Text(), "[COUNT(MasterData1)]");
    Later([&] {
      auto* d = Active<TrptFormatEditorForm>();
      ASSERT_NE(d, nullptr);
      d->CategoryLB->SetItemIndex(1);
      d->CategoryChanged();
      // Entry 1 of the numeric list is "%2.2f", which becomes "#n%2,2f" with the comma typed
      // below.
      d->FormatLB->SetItemIndex(1);
      d->FormatChanged();
      d->SeparatorE->SetText(",");
      d->OkB->Click();
    });
    f.FormatB->Click();
    // The caret was left right after "]", so the tag again goes inside the brackets.
    EXPECT_EQ(f.Memo->Text(), "[COUNT(MasterData1) #n%2,2f]");
    // A cancelled format inserts nothing.
    Later([&] { Active<TrptFormatEditorForm>()->CancelB->Click(); });
    f.FormatB->Click();
    EXPECT_EQ(f.Memo->Text(), "[COUNT(MasterData1) #n%2,2f]");
    f.CancelB->Click();
  });
}

// The dialog is shown without a modal loop, and Pump handles the waiting messages so that the
// window is painted before it is compared with the stored picture.
TEST_F(TextDialogs, GoldenFormatDialog) {
  TrptFormatEditorForm f(nullptr);
  f.Format()->Kind = fkNumeric;
  f.Format()->FormatStr = "%2.2f";
  f.Show();
  Pump();
  ExpectGolden(f.Handle(), "dialog_format.png");
}

}  // namespace
