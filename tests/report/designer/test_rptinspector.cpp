// The object inspector driven as a person drives it: rows clicked, values typed and confirmed
// with Enter, value lists dropped down and picked from, sub-rows opened, Boolean boxes clicked,
// event handlers made in the script; wrong values refused; and a golden picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/lists.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/graphics.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"
#include "report/core/rptdataset.h"
#include "report/core/rptpropeditors.h"
#include "report/core/rptres.h"
#include "report/core/rptstyles.h"
#include "report/designer/rptdesignselectors.h"
#include "report/designer/rptinspector.h"
#include "inspectortest.h"

namespace fs = std::filesystem;

namespace {

class InspectorTest : public ::testing::Test, public ReportObjects {
protected:
  void SetUp() override {
    ResetInputState();
    Designer = std::make_unique<TTestDesigner>(Report.get());
    Insp = new TrptObjectInspector(Designer.get());
    Insp->SetBounds(100, 100, 260, 560);
    Insp->OnModify = [this](TObject*) { ++Modifies; };
    Insp->OnSelect = [this](TObject*) { ++Selects; };
    Sel = {Memo};
    Insp->SetObjects(&Sel);
    Insp->Show();
    Pump();
  }
  void TearDown() override {
    Designer.reset();
    Pump();
    ResetInputState();
  }
  void Pump() { Application()->ProcessMessages(); }
  void Show(std::vector<TrptComponent*> Objects) {
    Sel = std::move(Objects);
    Insp->SetObjects(&Sel);
    Pump();
  }
  int Row(const std::string& Path) {
    const int r = Insp->FindRow(Path);
    EXPECT_GE(r, 0) << "no row " << Path;
    return r;
  }
  void ClickAt(TControl* C, int X, int Y, bool Separate = true) {
    if (Separate) AdvanceMessageClock(1000);
    POINT p = C->ClientToScreen(POINT{X, Y});
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(p.x, p.y, 0, true);
    Pump();
    InjectMouseButton(p.x, p.y, 0, false);
    Pump();
  }
  int RowY(int R) { return R * Insp->RowHeight() + Insp->RowHeight() / 2; }
  // Makes the row current with a click on its name, as a person does.
  void Select(const std::string& Path) {
    const int r = Row(Path);
    Insp->SetItemIndex(r);  // scrolls it into view
    Pump();
    ClickAt(Insp->PB, Insp->SplitterPos() - 8, RowY(r));
    ASSERT_EQ(Insp->ItemIndex(), r);
    ASSERT_TRUE(Insp->Edit1->Focused());
  }
  void Key(UINT Vk) {
    InjectKey(Vk, true);
    InjectKey(Vk, false);
    Pump();
  }
  void TypeEnter(const std::string& Text) {
    InjectText(Text);
    Pump();
    Key(VK_RETURN);
  }
  void Expand(const std::string& Path) {
    const int r = Row(Path);
    Insp->SetItemIndex(r);
    Pump();
    ClickAt(Insp->PB, Insp->RowLevel(r) * 12 + 6, RowY(r));
    ASSERT_TRUE(Insp->RowItem(r)->Expanded) << Path;
  }

  std::unique_ptr<TTestDesigner> Designer;
  TrptObjectInspector* Insp = nullptr;
  std::vector<TrptComponent*> Sel;
  int Modifies = 0, Selects = 0;
};

std::string Prop(TObject* O, const std::string& Name) {
  Variant v = GetPropValue(O, Name, true);
  return v.AsString();
}

// Every kind of property of a text object, a band and a page: typed, confirmed with Enter and
// found in the object (centimetres on screen, document units and millimetres inside).
TEST_F(InspectorTest, TypedValuesReachMemoBandAndPage) {
  struct Case {
    int Object;  // 0 memo, 1 band, 2 page
    const char* Path;
    const char* Typed;
    std::function<bool(InspectorTest*)> Holds;
  };
  const Case cases[] = {
      {0, "Left", "2.54", [](InspectorTest* T) { return std::fabs(double(T->Memo->Left()) - 96) < 1e-6; }},
      {0, "Width", "1,27", [](InspectorTest* T) { return std::fabs(double(T->Memo->Width()) - 48) < 1e-6; }},
      {0, "Name", "Total", [](InspectorTest* T) { return T->Memo->Name() == "Total"; }},
      {0, "Rotation", "90", [](InspectorTest* T) { return T->Memo->Rotation() == 90; }},
      {0, "TagStr", "north wing", [](InspectorTest* T) { return T->Memo->TagStr == "north wing"; }},
      {0, "HAlign", "haCenter", [](InspectorTest* T) { return T->Memo->HAlign == haCenter; }},
      {0, "GapX", "3.5", [](InspectorTest* T) { return std::fabs(double(T->Memo->GapX) - 3.5) < 1e-9; }},
      {0, "Cursor", "crHandPoint", [](InspectorTest* T) { return T->Memo->Cursor == crHandPoint; }},
      {1, "Height", "2.54", [](InspectorTest* T) { return std::fabs(double(T->Band->Height()) - 96) < 1e-6; }},
      {1, "Columns", "3", [](InspectorTest* T) { return T->Band->Columns == 3; }},
      {1, "Stretched", "True", [](InspectorTest* T) { return T->Band->Stretched; }},
      {1, "ColumnWidth", "1", [](InspectorTest* T) { return std::fabs(double(T->Band->ColumnWidth) - 96 / 2.54) < 1e-6; }},
      {2, "PaperWidth", "25", [](InspectorTest* T) { return std::fabs(double(T->Page->PaperWidth()) - 250) < 1e-9; }},
      {2, "TopMargin", "2", [](InspectorTest* T) { return std::fabs(double(T->Page->TopMargin) - 20) < 1e-9; }},
      {2, "Columns", "2", [](InspectorTest* T) { return T->Page->Columns() == 2; }},
      {2, "Duplex", "dmVertical", [](InspectorTest* T) { return T->Page->Duplex == dmVertical; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    TrptComponent* o = c.Object == 0 ? static_cast<TrptComponent*>(Memo)
                       : c.Object == 1 ? static_cast<TrptComponent*>(Band)
                                       : static_cast<TrptComponent*>(Page);
    Show({o});
    const int before = Modifies;
    Select(c.Path);
    TypeEnter(c.Typed);
    EXPECT_TRUE(c.Holds(this));
    EXPECT_EQ(Modifies, before + 1);
  }
}

// Measures show in the designer's units: whole numbers plainly, others with two decimals.
TEST_F(InspectorTest, MeasuresShowInTheDesignersUnits) {
  struct Case {
    int Units;
    int Object;
    const char* Path;
    double Value;
    const char* Shown;
  };
  const Case cases[] = {
      {1, 0, "Left", 96, "1"},          {0, 0, "Left", 37.7953, "1.00"}, {0, 0, "Width", 10, "0.26"},
      {2, 0, "Top", 17, "17"},          {3, 0, "Top", 34, "2"},          {3, 0, "Left", 19.2, "2"},
      {0, 2, "PaperWidth", 210, "21"},  {2, 2, "PaperWidth", 210, "793.70"}, {1, 2, "LeftMargin", 25.4, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Path) + " " + c.Shown);
    Designer->Units = c.Units;
    TrptComponent* o = c.Object == 0 ? static_cast<TrptComponent*>(Memo) : static_cast<TrptComponent*>(Page);
    SetFloatProp(o, c.Path, c.Value);
    Show({o});
    Insp->SetItemIndex(Row(c.Path));
    EXPECT_EQ(Insp->Edit1->Text(), c.Shown);
  }
  // Typed in inches, stored in document units.
  Designer->Units = 1;
  Show({Memo});
  Select("Top");
  TypeEnter("0.5");
  EXPECT_NEAR(double(Memo->Top()), 48, 1e-9);
}

// A value that does not parse is refused: the property keeps its value, the box shows it again,
// nothing is reported as modified, and the message names the property.
TEST_F(InspectorTest, WrongValuesAreRefusedAndNamed) {
  auto* data = new TrptUserDataSet(Report.get());
  data->SetName("Orders");
  Report->DataSets()->Add(data);
  struct Case {
    const char* Path;
    const char* Typed;
  };
  const Case cases[] = {{"Left", "abc"},       {"Height", "2 cm"},     {"HAlign", "middle"}, {"Rotation", "ninety"},
                        {"DataSet", "Nope"},    {"Color", "reddish"},
                        // Measures no page can hold: a negative size, a place far off any page.
                        {"Height", "-2"},       {"Width", "-0.01"},     {"Left", "1e30"},     {"Top", "-1e30"},
                        {"Width", "1e300"},     {"Left", "100000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    Show({Memo});
    const std::string before = Prop(Memo, c.Path);
    Select(c.Path);
    const std::string shown = Insp->Edit1->Text();
    const int modifies = Modifies;
    std::vector<std::string> texts;
    AnswerMessageBox(Insp, &texts);
    TypeEnter(c.Typed);
    EXPECT_EQ(Prop(Memo, c.Path), before);
    EXPECT_EQ(Insp->Edit1->Text(), shown);
    EXPECT_EQ(Modifies, modifies);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(std::string(c.Path) + ": ", 0), 0u) << texts[0];
  }
  // A place left of the page is a place all the same.
  Select("Left");
  TypeEnter("-1");
  EXPECT_NEAR(double(Memo->Left()), -96 / 2.54, 1e-6);
  // A data set the report has is taken.
  Select("DataSet");
  TypeEnter("Orders");
  EXPECT_EQ(Memo->DataSet(), data);
}

// Counts and sizes no report can use are refused as typed: the property keeps its value, nothing
// is reported as modified, and the message names the property and the value. Sane values in the
// same rows are taken.
TEST_F(InspectorTest, ImpossibleCountsAndSizesAreRefusedAndNamed) {
  struct Case {
    int Object;  // 0 memo, 1 band, 2 page
    const char* Path;
    const char* Typed;
    bool Refused;
  };
  const Case cases[] = {
      {0, "GapX", "-5", true},          {0, "GapX", "1e9", true},          {0, "GapX", "4", false},
      {0, "GapY", "-0.5", true},        {0, "CharSpacing", "1e9", true},   {0, "CharSpacing", "1.5", false},
      {0, "LineSpacing", "5000", true}, {0, "ParagraphGap", "-3", true},   {0, "Rotation", "100000", true},
      {0, "Font.Size", "0", true},      {0, "Font.Size", "-1", true},      {0, "Font.Size", "100000", true},
      {0, "Font.Size", "72", false},    {1, "Columns", "100000", true},    {1, "Columns", "-2", true},
      {1, "RowCount", "2000000000", true}, {1, "RowCount", "20", false},  {2, "Columns", "100000", true},
      {2, "Columns", "3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Path) + " " + c.Typed);
    TrptComponent* o = c.Object == 0 ? static_cast<TrptComponent*>(Memo)
                       : c.Object == 1 ? static_cast<TrptComponent*>(Band)
                                       : static_cast<TrptComponent*>(Page);
    Show({o});
    const std::string path = c.Path, name = path.substr(path.rfind('.') + 1);
    if (path.find('.') != std::string::npos && !Insp->RowItem(Row(path.substr(0, path.find('.'))))->Expanded)
      Expand(path.substr(0, path.find('.')));
    TObject* holder = o;
    if (path.rfind("Font.", 0) == 0) holder = o->Font();
    const std::string before = Prop(holder, name);
    Select(path);
    const int modifies = Modifies;
    std::vector<std::string> texts;
    AnswerMessageBox(Insp, &texts);
    TypeEnter(c.Typed);
    if (c.Refused) {
      EXPECT_EQ(Prop(holder, name), before);
      EXPECT_EQ(Modifies, modifies);
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].rfind(name + ": ", 0), 0u) << texts[0];
      EXPECT_NE(texts[0].find(std::string("'") + c.Typed + "'"), std::string::npos) << texts[0];
    } else {
      EXPECT_EQ(texts.size(), 0u);
      EXPECT_EQ(std::stod(Prop(holder, name)), std::stod(c.Typed));
      EXPECT_EQ(Modifies, modifies + 1);
    }
  }
}

// Enumerations and other value lists drop down below the box, the current value marked; a
// click on an entry sets it. Eight entries show whole, more scroll in eight rows. A press on the
// button while the list is open only closes it.
TEST_F(InspectorTest, ValueListsDropDownAndPick) {
  struct Case {
    const char* Path;
    int Entries;
    int Rows;
  };
  for (const Case& c : {Case{"HAlign", 4, 4}, Case{"BrushStyle", 8, 8}, Case{"Cursor", 23, 8}}) {
    SCOPED_TRACE(c.Path);
    Select(c.Path);
    rptPopupFormCloseTime = 0;  // no list closed just before
    ClickAt(Insp->ComboBtn, 7, 7);
    TListBox* list = Insp->ValueList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Count(), c.Entries);
    EXPECT_EQ(list->Items()->Strings(list->ItemIndex()), Insp->Edit1->Text());
    EXPECT_EQ(Insp->ValuePopup()->ClientHeight(), c.Rows * Insp->RowHeight() + 2);
    // Pressing the button again closes the list without opening a new one.
    ClickAt(Insp->ComboBtn, 7, 7, false);
    EXPECT_EQ(Insp->ValueList(), nullptr);
  }
  Select("HAlign");
  rptPopupFormCloseTime = 0;
  ClickAt(Insp->ComboBtn, 7, 7);
  TListBox* list = Insp->ValueList();
  ASSERT_TRUE(list);
  const int i = list->Items()->IndexOf("haRight");
  RECT r = list->ItemRect(i);
  ClickAt(list, r.left + 10, (r.top + r.bottom) / 2);
  EXPECT_EQ(Memo->HAlign, haRight);
  EXPECT_EQ(Insp->ValueList(), nullptr);
  EXPECT_EQ(Insp->Edit1->Text(), "haRight");
}

// Sub-rows: a set's elements and an object's parts; a Boolean row toggles with a click on its
// box.
TEST_F(InspectorTest, SetElementsSubPropertiesAndBooleanBoxes) {
  Expand("Frame");
  Expand("Frame.Typ");
  Select("Frame.Typ.ftLeft");
  TypeEnter("True");
  EXPECT_TRUE(Memo->Frame()->Typ.Contains(ftLeft));
  Select("Frame.Width");
  TypeEnter("2.5");
  EXPECT_NEAR(double(Memo->Frame()->Width), 2.5, 1e-9);
  Expand("Restrictions");
  Select("Restrictions.rfDontMove");
  TypeEnter("True");
  EXPECT_TRUE(Memo->Restrictions.Contains(rfDontMove));
  EXPECT_EQ(Insp->FindRow("Typ"), -1);  // sub-rows are found through their parent only

  // The box of a Boolean row: a click toggles it, whichever row is current.
  const bool wrap = Memo->WordWrap;
  const int modifies = Modifies;
  const int r = Row("WordWrap");
  Insp->SetItemIndex(r);      // into view
  Insp->SetItemIndex(r - 1);  // the box shows on rows that are not current
  Pump();
  ClickAt(Insp->PB, Insp->SplitterPos() + 7, RowY(r));
  EXPECT_EQ(Memo->WordWrap, !wrap);
  EXPECT_EQ(Modifies, modifies + 1);
  ClickAt(Insp->PB, Insp->SplitterPos() + 7, RowY(r));
  EXPECT_EQ(Memo->WordWrap, wrap);

  // A double click on a row with sub-rows folds it again.
  const int frame = Row("Frame");
  Insp->SetItemIndex(frame);  // into view
  Pump();
  ClickAt(Insp->PB, 40, RowY(frame));
  ClickAt(Insp->PB, 40, RowY(frame), false);
  EXPECT_FALSE(Insp->RowItem(frame)->Expanded);
  EXPECT_EQ(Insp->FindRow("Frame.Width"), -1);
}

// Colours by name or number and from their list; the font's parts; help texts by class.
TEST_F(InspectorTest, ColoursFontsAndHelpTexts) {
  Select("Color");
  TypeEnter("clRed");
  EXPECT_EQ(Memo->Color, clRed);
  TypeEnter("$00FF00");
  EXPECT_EQ(Memo->Color, 0xFF00);
  Insp->RowItem(Insp->ItemIndex())->Editor->GetValues();
  EXPECT_GE(Insp->RowItem(Insp->ItemIndex())->Editor->Values()->IndexOf("clBlue"), 0);

  Expand("Font");
  Select("Font.Size");
  TypeEnter("14");
  EXPECT_EQ(Memo->Font()->Size(), 14);
  Select("Font.Name");
  TypeEnter("Arial");
  EXPECT_EQ(Memo->Font()->Name(), "Arial");
  Select("Font.Color");
  TypeEnter("clBlue");
  EXPECT_EQ(Memo->Font()->Color(), clBlue);
  EXPECT_EQ(Insp->DescrL->Caption(), "文本的颜色。");  // the font's own text for Color
  Expand("Font.Style");
  Select("Font.Style.fsBold");
  TypeEnter("True");
  EXPECT_TRUE(Memo->Font()->Style().Contains(fsBold));
  EXPECT_EQ(Insp->FindRow("Font.Height"), -1);  // hidden

  Select("Left");
  EXPECT_EQ(Insp->PropL->Caption(), "Left");
  EXPECT_EQ(Insp->DescrL->Caption(), "对象的左边座标");
  Select("TagStr");
  EXPECT_EQ(Insp->DescrL->Caption(), "对象的标记字符串。");
  // a property the hint table has no text for shows its key
  int untold = -1;
  for (int i = 0; i < Insp->RowCount() && untold < 0; ++i)
    if (Insp->RowLevel(i) == 0 && rptGet("prop" + Insp->RowItem(i)->Editor->GetName()) ==
                                      "prop" + Insp->RowItem(i)->Editor->GetName())
      untold = i;
  ASSERT_GE(untold, 0);
  Insp->SetItemIndex(untold);
  EXPECT_EQ(Insp->DescrL->Caption(), "prop" + Insp->RowItem(untold)->Editor->GetName());
}

// The hint table holds 209 keys, each with its text: Chinese but for the last, the band's English
// text; every key reaches the inspector's resources.
TEST_F(InspectorTest, TheHintTableHasATextForEveryKey) {
  std::vector<std::pair<std::string, std::string>> lines;
  const std::string table = rptInspectorHintLines();
  for (size_t at = 0; at < table.size();) {
    size_t end = table.find("\r\n", at);
    if (end == std::string::npos) end = table.size();
    const std::string line = table.substr(at, end - at);
    const size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 209u);
  std::set<std::string> keys;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& [key, text] = lines[i];
    SCOPED_TRACE(key);
    EXPECT_EQ(key.rfind("prop", 0), 0u);
    EXPECT_TRUE(keys.insert(key).second);
    ASSERT_FALSE(text.empty());
    // Chinese: the first character takes three bytes in UTF-8
    if (i + 1 < lines.size()) {
      EXPECT_EQ(static_cast<unsigned char>(text[0]) & 0xF0, 0xE0);
    }
    EXPECT_EQ(rptGet(key), text);
  }
  EXPECT_EQ(lines.front().first, "propActive");
  EXPECT_EQ(lines.back().first, "propKeepHeader");
  EXPECT_EQ(lines.back().second, "Determines whether the band will be printed together with its header");
  EXPECT_EQ(rptGet("propName"), "对象名称");
  EXPECT_EQ(rptGet("propColor.TFont"), "文本的颜色。");
}

// The dialog rows (memo text, frame, display format) open their dialog with Enter; only OK
// changes the object.
TEST_F(InspectorTest, DialogRowsChangeTheObjectOnlyOnOK) {
  bool answer = false;
  int opened = 0;
  TrptEditorDialogHooks saved = rptEditorDialogs();
  rptEditorDialogs().EditMemo = [&](TrptCustomDesigner* D, TrptComponent* O, TStrings* Lines) {
    ++opened;
    EXPECT_EQ(D, Designer.get());
    EXPECT_EQ(O, Memo);
    EXPECT_EQ(Lines->Strings(0), "Hello");
    Lines->SetText("Bye");
    return answer;
  };
  rptEditorDialogs().EditFrame = [&](TrptCustomDesigner*, TrptFrame* F) {
    ++opened;
    F->Typ = TrptFrameTypes{ftTop, ftBottom};
    return answer;
  };
  rptEditorDialogs().EditFormat = [&](TrptCustomDesigner*, TrptFormat* F) {
    ++opened;
    F->FormatStr = "%2.2f";
    return answer;
  };
  for (bool ok : {false, true}) {
    answer = ok;
    for (const char* path : {"Memo", "Frame", "DisplayFormat"}) {
      SCOPED_TRACE(std::string(path) + (ok ? " OK" : " Cancel"));
      const int modifies = Modifies;
      Select(path);
      EXPECT_TRUE(Insp->EditPanel->Visible());
      EXPECT_TRUE(Insp->Edit1->ReadOnly());
      Key(VK_RETURN);
      EXPECT_EQ(Modifies, modifies + (ok ? 1 : 0));
    }
    EXPECT_EQ(Memo->Memo()->Strings(0) == "Bye", ok) << Memo->Text();
    EXPECT_EQ(Memo->Frame()->Typ.Contains(ftTop), ok);
    EXPECT_EQ(Memo->DisplayFormat()->FormatStr == "%2.2f", ok);
  }
  EXPECT_EQ(opened, 6);
  rptEditorDialogs() = saved;
}

// Events sit on their own tab; editing one names the handler after the object and the event,
// writes an empty handler into the script in the report's language and puts the caret inside.
TEST_F(InspectorTest, EditingAnEventCreatesItsHandler) {
  struct Case {
    const char* Language;
    const char* Script;
    int HeaderIndex;
    const char* Header;
  };
  const Case cases[] = {
      {"PascalScript", "begin\n\nend.", 0, "procedure Memo1OnBeforePrint(Sender: TrptComponent);"},
      {"JScript", "var total = 0;\nShowTotal();", 1, "function Memo1OnBeforePrint(Sender)"},
  };
  EXPECT_EQ(Insp->FindRow("OnBeforePrint"), -1);  // not among the properties
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Language);
    Memo->OnBeforePrint.clear();
    Report->ScriptLanguage = c.Language;
    Designer->Code->SetLinesText(c.Script);
    const int lines = Designer->Code->LineCount();
    Show({Memo});
    Insp->SetActiveTab(1);
    EXPECT_EQ(Insp->FindRow("Left"), -1);
    const int shown = Designer->CodeTabShown;
    const int modifies = Modifies;
    Select("OnBeforePrint");
    // A second press on the value right after the one that picked the row opens the editor.
    ClickAt(Insp->Edit1, 5, 5, false);
    EXPECT_EQ(Memo->OnBeforePrint, "Memo1OnBeforePrint");
    EXPECT_EQ(Insp->Edit1->Text(), "Memo1OnBeforePrint");
    ASSERT_EQ(Designer->Code->LineCount(), lines + 5);
    EXPECT_EQ(Designer->Code->Line(c.HeaderIndex), c.Header);
    EXPECT_EQ(Designer->CodeTabShown, shown + 1);
    EXPECT_EQ(Designer->Code->CaretPos().x, 3);
    EXPECT_EQ(Designer->Code->CaretPos().y, c.HeaderIndex + 3);
    EXPECT_EQ(Modifies, modifies + 1);
    // The handler is now in the row's value list; editing again only goes to it.
    TrptPropertyEditor* e = Insp->RowItem(Insp->ItemIndex())->Editor.get();
    e->GetValues();
    EXPECT_EQ(e->Values()->IndexOf("Memo1OnBeforePrint"), 0);
    Insp->SetFocus();
    Select("OnBeforePrint");
    ClickAt(Insp->Edit1, 5, 5, false);
    EXPECT_EQ(Designer->Code->LineCount(), lines + 5);
    EXPECT_EQ(Designer->Code->CaretPos().x, 1);
    EXPECT_EQ(Designer->Code->CaretPos().y, c.HeaderIndex + 3);
    Insp->SetActiveTab(0);
  }
}

// The object box follows renames and picks; the same row stays current across objects; an
// empty selection shows nothing; hidden properties never show.
TEST_F(InspectorTest, ObjectBoxSelectionAndHiddenRows) {
  Insp->SetObjectsList({Page, Band, Memo});
  Show({Memo});
  EXPECT_EQ(Insp->ObjectsCB->Text(), "Memo1: TrptMemoView");
  Select("Name");
  TypeEnter("Total");
  EXPECT_EQ(Insp->ObjectsCB->Text(), "Total: TrptMemoView");

  Select("Height");
  Show({Band});
  EXPECT_EQ(Insp->RowName(Insp->ItemIndex()), "Height");
  Show({Page});  // a page has no Height: the first row
  EXPECT_EQ(Insp->ItemIndex(), 0);

  const int at = Insp->ObjectsCB->Items()->IndexOf("MasterData1: TrptMasterData");
  ASSERT_GE(at, 0);
  Insp->ObjectsCB->SetFocus();
  Insp->ObjectsCB->SetItemIndex(at);
  Insp->ObjectsCB->OnSelect(Insp->ObjectsCB);
  ASSERT_EQ(Sel.size(), 1u);
  EXPECT_EQ(Sel[0], Band);
  EXPECT_EQ(Selects, 1);

  for (const char* hidden : {"HGuides", "VGuides", "PaperSize", "Bin", "ColumnWidth", "DataSetName"}) {
    Show({Page});
    EXPECT_EQ(Insp->FindRow(hidden), -1) << hidden;
  }
  Show({Memo});
  EXPECT_EQ(Insp->FindRow("GroupIndex"), -1);
  EXPECT_EQ(Insp->FindRow("DataSetName"), -1);
  Show({Report.get()});
  EXPECT_EQ(Insp->FindRow("Name"), -1);
  EXPECT_EQ(Insp->FindRow("ScriptLanguage"), -1);

  // Two objects: only what both have; writing sets both.
  auto* memo2 = new TrptMemoView(Report.get());
  memo2->SetName("Memo2");
  memo2->SetParent(Band);
  Show({Memo, memo2});
  EXPECT_EQ(Insp->ObjectsCB->ItemIndex(), -1);
  Select("Top");
  TypeEnter("1");
  EXPECT_NEAR(double(Memo->Top()), 96 / 2.54, 1e-6);
  EXPECT_NEAR(double(memo2->Top()), 96 / 2.54, 1e-6);

  Show({});
  EXPECT_EQ(Insp->RowCount(), 0);
  EXPECT_FALSE(Insp->Edit1->Visible());
  EXPECT_FALSE(Insp->EditPanel->Visible());
  EXPECT_FALSE(Insp->ComboPanel->Visible());
  EXPECT_EQ(Insp->ObjectsCB->ItemIndex(), -1);
}

TEST(InspectorOwner, OnlyADesignerOwnsTheInspector) {
  TForm f(nullptr);
  try {
    TrptObjectInspector i(&f);
    FAIL() << "created without a designer";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The Owner of the object inspector should be TrptCustomDesigner");
  }
}

// The inspector over a text object with its frame open, compared with its golden picture
// (written anew with ORVANTA_UPDATE_GOLDEN).
TEST_F(InspectorTest, GoldenPicture) {
  Memo->Color = clYellow;
  Memo->Frame()->Typ = TrptFrameTypes{ftLeft, ftTop};
  Show({Memo});
  Expand("Frame");
  Select("Left");
  Insp->PB->Invalidate();
  Pump();
  HideCaret(Insp->Edit1->Handle());
  HBITMAP shot = RenderWindowToBitmap(Insp->Handle());
  ASSERT_TRUE(shot);
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  const std::string golden = std::string(src ? src : ".") + "/tests/report/designer/golden/inspector.png";
  if (std::getenv("ORVANTA_UPDATE_GOLDEN")) {
    fs::create_directories(fs::path(golden).parent_path());
    SaveBitmapToPng(shot, golden);
  }
  HBITMAP want = LoadPngToBitmap(golden);
  ASSERT_TRUE(want) << "missing golden image " << golden;
  EXPECT_LE(ComparePixels(*GetBitmapSurface(shot), *GetBitmapSurface(want), 24), 20);
  DeleteObject(want);
  DeleteObject(shot);
}

}  // namespace
