// The designer's registrations: which editor each report property gets, the palette's basic
// objects and categories, and the data editors' rewriting of a text object's field reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/lists.h"
#include "report/core/rptdataset.h"
#include "report/core/rptres.h"
#include "report/core/rptpropeditors.h"
#include "report/core/rptregistry.h"
#include "inspectortest.h"

namespace {

// Checks what the designer registers by asking the finished property lists and the global object
// registry instead of the registration code. EditorOf builds the list of one object, follows a
// dotted path through the nested lists and returns the class name of the editor found there, or an
// empty string if the path leads nowhere. The tests call rptRegisterDesignerEditors first, since
// both the editors and the palette entries come from it. The last test goes further and sets
// values through the editors, then reads the text object they change.
std::string EditorOf(TObject* O, const std::string& Path) {
  std::unique_ptr<TrptPropertyList> list(rptBuildPropertyList({O}, nullptr));
  TStringList parts;
  // Splits the path at its dots. For "Frame.Style" the first round has a = 0 and b = 5, the second
  // a = 6 and b = 11, the length; then a becomes 12 and the loop ends.
  for (size_t a = 0, b; a <= Path.size(); a = b + 1) {
    b = Path.find('.', a);
    if (b == std::string::npos) b = Path.size();
    parts.Add(Path.substr(a, b - a));
  }
  TrptPropertyList* l = list.get();
  TrptPropertyItem* item = nullptr;
  for (int i = 0; i < parts.Count(); ++i) {
    // A property without nested properties leaves l null, so a path that goes on below it gives
    // the same empty answer as an unknown name.
    if (!l) return "";
    item = l->Find(parts.Strings(i));
    if (!item) return "";
    // A bare pointer into the parent's item; the outermost list owns the whole chain and lives
    // until the function returns.
    l = item->SubProperty.get();
  }
  return item->Editor->ClassName();
}

TEST(DesignerEditors, EachReportPropertyGetsItsEditor) {
  rptRegisterDesignerEditors();
  ReportObjects r;
  auto* shape = new TrptShapeView(r.Report.get());
  shape->SetParent(r.Band);
  struct Case {
    TObject* Object;
    const char* Path;
    const char* Editor;
  };
  // An empty editor name means that the property must be absent from the list. The same name can
  // differ by object: ColumnWidth has an editor on the band but is left out on the page.
  const Case cases[] = {
      {r.Memo, "Left", "TrptLocSizeXProperty"},        {r.Memo, "Top", "TrptLocSizeYProperty"},
      {r.Memo, "Width", "TrptLocSizeXProperty"},       {r.Memo, "Height", "TrptLocSizeYProperty"},
      {r.Memo, "Memo", "TrptMemoProperty"},            {r.Memo, "Frame", "TrptFrameProperty"},
      {r.Memo, "DataSet", "TrptDataSetProperty"},      {r.Memo, "DataField", "TrptDataFieldProperty"},
      {r.Memo, "DisplayFormat", "TrptDisplayFormatProperty"}, {r.Memo, "BrushStyle", "TrptBrushProperty"},
      {r.Memo, "WordWrap", "TrptBooleanProperty"},     {r.Memo, "Frame.Style", "TrptFrameStyleProperty"},
      {r.Memo, "Color", "TrptColorProperty"},          {r.Memo, "Font", "TrptFontProperty"},
      {r.Memo, "OnBeforePrint", "TrptEventProperty"},  {r.Band, "ColumnWidth", "TrptLocSizeXProperty"},
      {r.Band, "ColumnGap", "TrptLocSizeXProperty"},   {r.Band, "OnAfterCalcHeight", "TrptEventProperty"},
      {r.Page, "PaperWidth", "TrptPaperXProperty"},    {r.Page, "PaperHeight", "TrptPaperYProperty"},
      {r.Page, "LeftMargin", "TrptPaperXProperty"},    {r.Page, "BottomMargin", "TrptPaperYProperty"},
      {r.Page, "BackPicture", "TrptPictureProperty"},  {r.Page, "HGuides", ""},
      {r.Page, "ColumnWidth", ""},                     {r.Memo, "GroupIndex", ""},
      {r.Memo, "Font.Height", ""},                     {shape, "BrushStyle", "TrptBrushProperty"},
  };
  for (const Case& c : cases) EXPECT_EQ(EditorOf(c.Object, c.Path), c.Editor) << c.Path;
}

TEST(DesignerEditors, PaletteHoldsTheBasicObjectsAndTwoCategories) {
  rptRegisterDesignerEditors();
  rptRegisterDesignerEditors();  // once only
  struct Entry {
    const char* Class;  // "" for a category
    int Image;
    int Flags;
    const char* Category;
    const char* Hint;
  };
  // The order counts, as the entries are compared by position. One class may appear several times
  // and is then told apart by its flags: TrptShapeView runs from 0 to 4, and TrptLineView is both
  // a basic object with 0 and a "Draw" entry with 1.
  const std::vector<Entry> want = {
      {"TrptMemoView", 2, 0, "", ""},           {"TrptPictureView", 3, 0, "", ""},
      {"TrptSubreport", 4, 0, "", ""},          {"TrptLineView", 5, 0, "", ""},
      {"TrptSysMemoView", 32, 0, "", ""},       {"", 6, 0, "Draw", "obCatDraw"},
      {"", 21, 0, "Other", "obCatOther"},       {"TrptLineView", 7, 1, "Draw", "obDiagLine"},
      {"TrptShapeView", 8, 0, "Draw", "obRect"}, {"TrptShapeView", 9, 1, "Draw", "obRoundRect"},
      {"TrptShapeView", 10, 2, "Draw", "obEllipse"}, {"TrptShapeView", 11, 3, "Draw", "obTrian"},
      {"TrptShapeView", 31, 4, "Draw", "obDiamond"},
  };
  // The designer's entries, in registration order, among those other units made.
  struct Got {
    std::string Class;
    int Image, Flags;
    std::string Category, Hint;
  };
  std::vector<Got> got;
  const std::vector<std::string> ours = {"TrptMemoView", "TrptPictureView", "TrptSubreport", "TrptLineView",
                                         "TrptSysMemoView", "TrptShapeView"};
  // The registry is global and may hold entries of other units, so a fixed count or fixed indexes
  // would not do.
  TrptObjectCollection& o = rptObjectRegistry();
  for (int i = 0; i < o.Count(); ++i) {
    const TrptObjectItem& e = o.GetItems(i);
    const std::string cls = e.ClassRef ? e.ClassRef->Name : "";
    // An entry without a class is a category and is picked by its name; any other entry is picked
    // by its class.
    if (cls.empty() ? (e.CategoryName == "Draw" || e.CategoryName == "Other")
                    : std::find(ours.begin(), ours.end(), cls) != ours.end())
      got.push_back({cls, e.ButtonImageIndex, e.Flags, e.CategoryName, e.ButtonHint});
  }
  // Must stop the test on a mismatch, because the loop below indexes got by the size of want.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].Class, want[i].Class);
    EXPECT_EQ(got[i].Image, want[i].Image);
    EXPECT_EQ(got[i].Flags, want[i].Flags);
    EXPECT_EQ(got[i].Category, want[i].Category);
    EXPECT_EQ(got[i].Hint, want[i].Hint);
  }
}

// Choosing a data set or a field for a text object bound to a field rewrites its text to the
// field reference; the data set list leaves out a data set's own name.
TEST(DesignerEditors, DataSetAndFieldRewriteTheFieldReference) {
  rptRegisterDesignerEditors();
  ReportObjects r;
  auto* orders = new TrptUserDataSet(r.Report.get());
  orders->SetName("Orders");
  orders->Fields()->SetText("code\nqty");
  auto* items = new TrptUserDataSet(r.Report.get());
  items->SetName("Items");
  r.Report->DataSets()->Add(orders);
  r.Report->DataSets()->Add(items);
  // The field is bound before there is a data set, so that choosing one later has a field name to
  // build the reference from.
  r.Memo->DataField = "qty";
  std::unique_ptr<TrptPropertyList> list(rptBuildPropertyList({r.Memo}, nullptr));
  // Both editors belong to the list and stay usable as long as it lives. They are kept across the
  // changes below, so GetValue has to report the object's present state.
  TrptPropertyEditor* ds = list->Find("DataSet")->Editor.get();
  TrptPropertyEditor* field = list->Find("DataField")->Editor.get();
  EXPECT_EQ(ds->GetValue(), rptGet("prNotAssigned"));
  // The editor takes the name as text, finds the data set and rewrites the memo, so "Orders" with
  // the field "qty" becomes [Orders."qty"].
  ds->SetValue("Orders");
  EXPECT_EQ(r.Memo->DataSet(), orders);
  EXPECT_EQ(r.Memo->Memo()->Strings(0), "[Orders.\"qty\"]");
  EXPECT_EQ(ds->GetValue(), "Orders");
  // Fills the list that Values returns, so it has to come first; the two entries are "code" and
  // "qty".
  field->GetValues();
  EXPECT_EQ(field->Values()->Count(), 2);
  field->SetValue("code");
  EXPECT_EQ(r.Memo->Memo()->Strings(0), "[Orders.\"code\"]");
  // An empty text removes the data set from the object.
  ds->SetValue("");
  EXPECT_EQ(r.Memo->DataSet(), nullptr);

  std::unique_ptr<TrptPropertyList> own(rptBuildPropertyList({r.Band}, nullptr));
  TrptPropertyEditor* bandDs = own->Find("DataSet")->Editor.get();
  bandDs->GetValues();
  // The band is not a data set itself, so both Orders and Items are offered.
  EXPECT_EQ(bandDs->Values()->Count(), 2);
}

}  // namespace
