// Open, save and colour dialogs, driven by injected keys and clicks from a timer inside their
// modal loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/printers.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "tests/platform/vcl/vcltest.h"

namespace {

namespace fs = std::filesystem;

void SelectAllAndType(const std::string& s) {
  InjectKey(VK_CONTROL, true);
  Key('A');
  InjectKey(VK_CONTROL, false);
  InjectText(s);
}

void Later(std::function<void()> f) {
  auto* t = new TTimer(Application());
  t->SetInterval(1);
  t->SetOnTimer([t, f](TObject*) {
    t->SetEnabled(false);
    f();
  });
}

class DialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    Cwd = fs::current_path();
    Dir = fs::temp_directory_path() / ("orv_dlg_" + std::to_string(::getpid()));
    fs::create_directories(Dir / "sub");
    std::ofstream(Dir / "a.jpg") << "x";
    std::ofstream(Dir / "b.png") << "x";
  }
  void TearDown() override {
    fs::current_path(Cwd);
    fs::remove_all(Dir);
    DestroyAllThreadWindows();
  }
  fs::path Dir, Cwd;
};

}  // namespace

TEST_F(DialogTest, OpenDialogReturnsTheTypedFileAndRefusesMissingOnes) {
  TOpenDialog d(nullptr);
  d.SetInitialDir(Dir.string());
  d.SetFilter("JPEG files|*.jpg|All files|*.*");
  d.Options() += ofFileMustExist;
  Later([] {
    SelectAllAndType("a.jpg");
    Key(VK_RETURN);
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(d.FileName(), (Dir / "a.jpg").string());
  EXPECT_EQ(d.Files()->Count(), 1);
  // A missing file brings a warning box (answered with Enter); then the dialog is cancelled.
  bool warned = false;
  Later([&] {
    SelectAllAndType("missing.jpg");
    Key(VK_RETURN);
    Later([&] {
      warned = Screen()->ActiveForm() && Screen()->ActiveForm()->Caption() == "Open";
      Key(VK_RETURN);
      Later([] { Key(VK_ESCAPE); });
    });
  });
  EXPECT_FALSE(d.Execute());
  EXPECT_TRUE(warned);
  EXPECT_EQ(d.FileName(), (Dir / "a.jpg").string());
}

TEST_F(DialogTest, SaveDialogAddsTheDefaultExtensionAndAsksBeforeReplacing) {
  TSaveDialog d(nullptr);
  d.SetInitialDir(Dir.string());
  d.SetDefaultExt("jpg");
  d.Options() += ofOverwritePrompt;
  Later([] {
    SelectAllAndType("new");
    Key(VK_RETURN);
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(d.FileName(), (Dir / "new.jpg").string());
  // "a" becomes a.jpg, which exists: the question is answered No, then Yes.
  Later([] {
    SelectAllAndType("a");
    Key(VK_RETURN);
    Later([] {
      Key(VK_TAB);  // to "No"
      Key(VK_SPACE);
      Later([] {
        Key(VK_RETURN);
        Later([] { Key(VK_RETURN); });  // Yes is the default button
      });
    });
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(d.FileName(), (Dir / "a.jpg").string());
  EXPECT_EQ(d.ResolveName("/x", "/abs/file"), "/abs/file.jpg");
  EXPECT_EQ(d.ResolveName("/x", "rel.png"), "/x/rel.png");
}

// A dialog given the texts of another language shows them: its caption and buttons, the name of
// its "all files" filter, its question before replacing a file and that question's buttons, and
// its warning about a missing file.
TEST_F(DialogTest, FileDialogsSpeakTheTextsTheyAreGiven) {
  auto shown = [] {
    std::vector<std::string> r;
    TCustomForm* f = Screen()->ActiveForm();
    if (!f) return r;
    r.push_back(f->Caption());
    for (int i = 0; i < f->ControlCount(); ++i) {
      if (auto* b = dynamic_cast<TButton*>(f->Controls(i))) r.push_back(b->Caption());
      if (auto* l = dynamic_cast<TLabel*>(f->Controls(i))) r.push_back(l->Caption());
      if (auto* c = dynamic_cast<TComboBox*>(f->Controls(i)))
        if (c->Items()->Count() > 0) r.push_back(c->Items()->Strings(0));
    }
    return r;
  };
  auto chinese = [](TOpenDialog& D) {
    TFileDialogTexts& t = D.Texts();
    t.OpenCaption = "打开";
    t.SaveCaption = "另存为";
    t.OpenButton = "打开(&O)";
    t.SaveButton = "保存(&S)";
    t.CancelButton = "取消";
    t.AllFiles = "所有文件";
    t.NotFound = "%s\n找不到文件。";
    t.Replace = "%s 已存在。\n要替换它吗?";
    t.OkButton = "确定";
    t.YesButton = "是(&Y)";
    t.NoButton = "否(&N)";
  };
  TSaveDialog d(nullptr);
  chinese(d);
  d.SetInitialDir(Dir.string());
  d.SetDefaultExt("jpg");
  d.Options() += ofOverwritePrompt;
  std::vector<std::string> dialog, box;
  Later([&] {
    dialog = shown();
    SelectAllAndType("a");
    Key(VK_RETURN);
    Later([&] {
      box = shown();
      Key('N');  // the accelerator of "否(&N)"
      Later([] { Key(VK_ESCAPE); });
    });
  });
  EXPECT_FALSE(d.Execute());
  const std::vector<std::string> wantDialog = {"另存为", Dir.string(), "所有文件", "保存(&S)", "取消"};
  EXPECT_EQ(dialog, wantDialog);
  const std::vector<std::string> wantBox = {"另存为", (Dir / "a.jpg").string() + " 已存在。\n要替换它吗?", "是(&Y)", "否(&N)"};
  EXPECT_EQ(box, wantBox);
  // The open dialog and its warning.
  TOpenDialog o(nullptr);
  chinese(o);
  o.SetInitialDir(Dir.string());
  o.Options() += ofFileMustExist;
  Later([&] {
    dialog = shown();
    SelectAllAndType("missing.jpg");
    Key(VK_RETURN);
    Later([&] {
      box = shown();
      Key(VK_RETURN);
      Later([] { Key(VK_ESCAPE); });
    });
  });
  EXPECT_FALSE(o.Execute());
  EXPECT_EQ(dialog.front(), "打开");
  EXPECT_NE(std::find(dialog.begin(), dialog.end(), "打开(&O)"), dialog.end());
  const std::vector<std::string> wantWarning = {"打开", (Dir / "missing.jpg").string() + "\n找不到文件。", "确定"};
  EXPECT_EQ(box, wantWarning);
}

TEST_F(DialogTest, TypingAFolderNameOpensTheFolder) {
  TOpenDialog d(nullptr);
  d.SetInitialDir(Dir.string());
  std::ofstream(Dir / "sub" / "c.jpg") << "x";
  Later([] {
    SelectAllAndType("sub");
    Key(VK_RETURN);
    InjectText("c.jpg");
    Key(VK_RETURN);
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(d.FileName(), (Dir / "sub" / "c.jpg").string());
}

// The working folder an earlier dialog left the process in may have been removed since: the
// next dialog starts in the home folder instead of failing, and a typed full name opens.
TEST_F(DialogTest, ADialogStartsInTheHomeFolderWhenTheWorkingFolderIsGone) {
  const fs::path gone = Dir / "gone", home = Dir / "sub";
  fs::create_directories(gone);
  fs::current_path(gone);
  fs::remove(gone);
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  TOpenDialog d(nullptr);
  Later([this] {
    SelectAllAndType((Dir / "a.jpg").string());
    Key(VK_RETURN);
  });
  bool accepted = false;
  EXPECT_NO_THROW(accepted = d.Execute());
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
  else unsetenv("HOME");
  EXPECT_TRUE(accepted);
  EXPECT_EQ(d.FileName(), (Dir / "a.jpg").string());
  std::error_code ec;
  EXPECT_EQ(fs::current_path(ec), home) << "the dialog showed the home folder";
}

TEST_F(DialogTest, ColorDialogPicksTheClickedColour) {
  TColorDialog d(nullptr);
  Later([] {
    TCustomForm* f = Screen()->ActiveForm();
    ASSERT_TRUE(f);
    POINT p = f->ClientToScreen(POINT{8 + 24 * 1 + 10, 8 + 10});  // second cell: red 85
    InjectMouseButton(p.x, p.y, 0, true);
    InjectMouseButton(p.x, p.y, 0, false);
    Later([] { Key(VK_RETURN); });
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(d.Color(), static_cast<TColor>(RGB(85, 0, 0)));
  Later([] { Key(VK_ESCAPE); });
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(d.Color(), static_cast<TColor>(RGB(85, 0, 0)));
}

namespace {

TTreeView* TreeOfActiveForm() {
  TCustomForm* f = Screen()->ActiveForm();
  if (!f) return nullptr;
  for (int i = 0; i < f->ControlCount(); ++i)
    if (auto* t = dynamic_cast<TTreeView*>(f->Controls(i))) return t;
  return nullptr;
}

std::vector<std::string> ChildTexts(TTreeNode* n) {
  std::vector<std::string> out;
  for (int i = 0; i < n->Count(); ++i) out.push_back(n->Item(i)->Text());
  return out;
}

}  // namespace

TEST_F(DialogTest, SelectDirectoryWalksTheFolderTreeWithKeys) {
  fs::create_directories(Dir / "sub" / "deep");
  fs::create_directories(Dir / ".hidden" / "inner");
  fs::create_directories(Dir / "Zed");
  struct Case {
    std::string start;              // relative to Dir; "" = the root
    std::vector<UINT> keys;         // typed before Enter
    std::string want;               // relative to Dir
  } cases[] = {
      {"", {}, ""},
      {"", {VK_DOWN}, "sub"},
      {"", {VK_DOWN, VK_DOWN}, "Zed"},
      {"sub", {VK_RIGHT, VK_DOWN}, "sub/deep"},
      {"sub/deep", {VK_UP, VK_UP}, ""},
      {"../", {VK_DOWN}, "sub"},  // outside the root: starts at the root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start + " -> " + c.want);
    std::string d = c.start.empty() ? "" : (Dir / c.start).string();
    std::vector<std::string> rootChildren;
    std::string caption;
    Later([&] {
      if (TTreeView* t = TreeOfActiveForm()) {
        rootChildren = ChildTexts(t->Items()->GetFirstNode());
        caption = Screen()->ActiveForm()->Caption();
        char cls[32] = {};
        GetClassName(Screen()->ActiveForm()->Handle(), cls, 32);
        caption += std::string("/") + cls;
      }
      for (UINT k : c.keys) Key(k);
      Key(VK_RETURN);
    });
    ASSERT_TRUE(SelectDirectory("Pick a folder", Dir.string(), d));
    EXPECT_EQ(fs::path(d), c.want.empty() ? Dir : Dir / c.want);
    EXPECT_EQ(caption, "Pick a folder/#32770");
    EXPECT_EQ(rootChildren, (std::vector<std::string>{"sub", "Zed"}));
  }
}

TEST_F(DialogTest, SelectDirectoryCancelKeepsTheFolderAndRefusesAMissingRoot) {
  std::string d = (Dir / "sub").string();
  Later([] { Key(VK_DOWN); Key(VK_ESCAPE); });
  EXPECT_FALSE(SelectDirectory("", Dir.string(), d));
  EXPECT_EQ(d, (Dir / "sub").string());
  EXPECT_FALSE(SelectDirectory("", (Dir / "nope").string(), d));
  EXPECT_EQ(d, (Dir / "sub").string());
}

namespace {

template <class T>
T* Find(const char* name) {
  TCustomForm* f = Screen()->ActiveForm();
  return f ? dynamic_cast<T*>(f->FindComponent(name)) : nullptr;
}

void ClickOn(TControl* c) {
  ASSERT_TRUE(c);
  POINT p = c->ClientToScreen(POINT{6, 6});
  InjectMouseButton(p.x, p.y, 0, true);
  InjectMouseButton(p.x, p.y, 0, false);
}

}  // namespace

TEST_F(DialogTest, FontDialogTakesFamilySizeStylesAndKeepsTheColour) {
  std::vector<std::string> fams = TFontDialog::FontFamilies();
  auto arial = std::find(fams.begin(), fams.end(), "Arial");
  ASSERT_NE(arial, fams.end());
  ASSERT_NE(arial + 1, fams.end());
  EXPECT_TRUE(std::is_sorted(fams.begin(), fams.end(), [](auto& a, auto& b) { return CompareText(a, b) < 0; }));
  TFontDialog d(nullptr);
  d.Font()->SetName("Arial");
  d.Font()->SetSize(10);
  d.Font()->SetColor(clRed);
  d.Font()->SetStyle(TFontStyles{fsItalic});
  int shownIndex = -2;
  std::string shownColor;
  Later([&] {
    auto* list = Find<TListBox>("FamilyList");
    ASSERT_TRUE(list);
    shownIndex = list->ItemIndex();
    auto* combo = Find<TComboBox>("ColorCombo");
    shownColor = combo->Items()->Strings(combo->ItemIndex());
    ClickOn(Find<TCheckBox>("BoldCheck"));
    ClickOn(list);  // the click selects the first row; Home/Down make the choice explicit
    Key(VK_HOME);
    for (auto i = fams.begin(); i != arial + 1; ++i) Key(VK_DOWN);
    ClickOn(Find<TEdit>("SizeEdit"));
    SelectAllAndType("14");
    Key(VK_RETURN);
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(shownIndex, arial - fams.begin());
  EXPECT_EQ(shownColor, "Red");
  EXPECT_EQ(d.Font()->Name(), *(arial + 1));
  EXPECT_EQ(d.Font()->Size(), 14);
  EXPECT_EQ(d.Font()->Style(), (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(d.Font()->Color(), clRed);
}

TEST_F(DialogTest, FontDialogRefusesBadSizesAndCancelRestoresTheFont) {
  struct Case {
    std::string typed;
    bool limit;
  } cases[] = {{"abc", false}, {"0", false}, {"99999", false}, {"14", true}, {"6", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TFontDialog d(nullptr);
    d.Font()->SetName("Arial");
    d.Font()->SetSize(10);
    if (c.limit) {
      d.Options() += fdLimitSize;
      d.SetMinFontSize(8);
      d.SetMaxFontSize(12);
    }
    bool warned = false;
    Later([&] {
      TCustomForm* dlg = Screen()->ActiveForm();
      ClickOn(Find<TEdit>("SizeEdit"));
      SelectAllAndType(c.typed);
      Key(VK_RETURN);
      Later([&, dlg] {
        warned = Screen()->ActiveForm() && Screen()->ActiveForm() != dlg;
        Key(VK_RETURN);  // closes the warning
        Later([] { Key(VK_ESCAPE); });
      });
    });
    EXPECT_FALSE(d.Execute());
    EXPECT_TRUE(warned);
    EXPECT_EQ(d.Font()->Size(), 10);
  }
}

TEST_F(DialogTest, FontDialogApplyButtonReportsTheChoiceBeforeCancel) {
  TFontDialog d(nullptr);
  d.Font()->SetSize(10);
  int applied = 0;
  HWND applyWnd = nullptr;
  d.OnApply = [&](TObject*, HWND w) {
    applied = d.Font()->Size();
    applyWnd = w;
  };
  bool hadApply = true;
  Later([&] {
    hadApply = Find<TButton>("ApplyButton") != nullptr;
    Key(VK_ESCAPE);
  });
  EXPECT_FALSE(d.Execute());
  EXPECT_FALSE(hadApply);  // no Apply button without fdApplyButton
  EXPECT_EQ(applied, 0);
  d.Options() += fdApplyButton;
  Later([] {
    ClickOn(Find<TEdit>("SizeEdit"));
    SelectAllAndType("20");
    ClickOn(Find<TButton>("ApplyButton"));
    Key(VK_ESCAPE);
  });
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(applied, 20);
  EXPECT_NE(applyWnd, nullptr);
  EXPECT_EQ(d.Font()->Size(), 10);
}

TEST_F(DialogTest, FontDialogListsTheFamiliesOfTheKindsItsOptionsAsk) {
  // Made-up families of every kind, so each filter has something to drop.
  std::vector<TFontFamilyInfo> all = {
      {"Mono", true, true, true, false},      // fixed-pitch TrueType
      {"Sans", false, true, true, false},     // proportional TrueType
      {"Bitmap", true, false, false, false},  // a fixed-pitch bitmap screen font
      {"Outline", false, true, false, false}, // scalable, not TrueType
      {"Printer", false, false, false, true}, // resident in the printer
  };
  using V = std::vector<std::string>;
  struct TCase {
    const char* Name;
    TFontDialogOptions Options;
    TFontDialogDevice Device;
    V Want;
  } cases[] = {
      {"screen", {}, fdScreen, {"Mono", "Sans", "Bitmap", "Outline"}},
      {"printer", {}, fdPrinter, {"Mono", "Sans", "Outline", "Printer"}},
      {"both", {}, fdBoth, {"Mono", "Sans", "Bitmap", "Outline", "Printer"}},
      {"what you see is what you get", {fdWysiwyg}, fdBoth, {"Mono", "Sans", "Outline"}},
      {"TrueType only", {fdTrueTypeOnly}, fdBoth, {"Mono", "Sans"}},
      {"fixed pitch only", {fdFixedPitchOnly}, fdScreen, {"Mono", "Bitmap"}},
      {"scalable only", {fdScalableOnly}, fdScreen, {"Mono", "Sans", "Outline"}},
      {"fixed pitch scalable", {fdFixedPitchOnly, fdScalableOnly}, fdBoth, {"Mono"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFontDialog d(nullptr);
    d.Options() = c.Options;
    d.SetDevice(c.Device);
    EXPECT_EQ(d.OfferedFamilies(all), c.Want);
  }
}

TEST_F(DialogTest, FontDialogReadsFixedPitchFromTheInstalledFonts) {
  std::vector<TFontFamilyInfo> infos = TFontDialog::FontFamilyInfos();
  auto info = [&](const char* name) {
    auto it = std::find_if(infos.begin(), infos.end(), [&](auto& f) { return f.Name == name; });
    return it == infos.end() ? TFontFamilyInfo{} : *it;
  };
  ASSERT_EQ(info("Courier New").Name, "Courier New");
  EXPECT_TRUE(info("Courier New").FixedPitch);
  EXPECT_FALSE(info("Arial").FixedPitch);
  EXPECT_TRUE(info("Arial").Scalable);
  // The dialog with fdFixedPitchOnly lists the first and not the second.
  TFontDialog d(nullptr);
  d.Options() += fdFixedPitchOnly;
  std::vector<std::string> listed;
  Later([&] {
    auto* list = Find<TListBox>("FamilyList");
    ASSERT_TRUE(list);
    for (int i = 0; i < list->Items()->Count(); ++i) listed.push_back(list->Items()->Strings(i));
    Key(VK_ESCAPE);
  });
  EXPECT_FALSE(d.Execute());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Courier New"), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), "Arial"), listed.end());
}

TEST_F(DialogTest, FontDialogKnowsTheKindsOfTheShippedFamilies) {
  // Every shipped family is a TrueType outline family; the pitch is the font file's.
  std::vector<TFontFamilyInfo> infos = TFontDialog::FontFamilyInfos();
  struct TCase {
    const char* Name;
    bool FixedPitch;
  } cases[] = {
      {"Courier New", true},      {"Terminal", true}, {"DejaVu Sans Mono", true}, {"Arial", false},
      {"Times New Roman", false}, {"Tahoma", false},  {"SimSun", false},          {"宋体", false}};
  TFontDialog d(nullptr);
  d.Options() = TFontDialogOptions{fdTrueTypeOnly, fdScalableOnly, fdFixedPitchOnly};
  std::vector<std::string> offered = d.OfferedFamilies(infos);
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    auto it = std::find_if(infos.begin(), infos.end(),
                           [&](const TFontFamilyInfo& f) { return f.Name == k.Name; });
    ASSERT_NE(it, infos.end());
    EXPECT_EQ(it->FixedPitch, k.FixedPitch);
    EXPECT_TRUE(it->TrueType);
    EXPECT_TRUE(it->Scalable);
    EXPECT_FALSE(it->Device);
    EXPECT_EQ(std::find(offered.begin(), offered.end(), k.Name) != offered.end(), k.FixedPitch);
  }
}

TEST_F(DialogTest, FontDialogOffersSizesWithinItsLimits) {
  using V = std::vector<int>;
  struct TCase {
    bool Limit;
    int Min, Max;
    V Want;
  } cases[] = {
      {false, 8, 12, {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72}},  // limits off
      {true, 8, 12, {8, 9, 10, 11, 12}},
      {true, 30, 0, {36, 48, 72}},  // no upper limit
      {true, 0, 9, {8, 9}},         // no lower limit
      {true, 13, 13, {13}},         // no usual size fits: the limits themselves
      {true, 29, 35, {29, 35}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Limit << " " << c.Min << ".." << c.Max);
    TFontDialog d(nullptr);
    if (c.Limit) d.Options() += fdLimitSize;
    d.SetMinFontSize(c.Min);
    d.SetMaxFontSize(c.Max);
    EXPECT_EQ(d.OfferedSizes(), c.Want);
  }
  // The size list shows them, and choosing one from it is accepted.
  TFontDialog d(nullptr);
  d.Font()->SetSize(10);
  d.Options() += fdLimitSize;
  d.SetMinFontSize(10);
  d.SetMaxFontSize(16);
  std::vector<std::string> shown;
  int selected = -2;
  Later([&] {
    auto* list = Find<TListBox>("SizeList");
    ASSERT_TRUE(list);
    for (int i = 0; i < list->Items()->Count(); ++i) shown.push_back(list->Items()->Strings(i));
    selected = list->ItemIndex();
    ClickOn(list);  // the first row, 10
    Key(VK_END);    // 16
    Key(VK_RETURN);
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(shown, (std::vector<std::string>{"10", "11", "12", "14", "16"}));
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(d.Font()->Size(), 16);
}

TEST_F(DialogTest, PrintDialogChecksThePageRange) {
  struct Case {
    std::string from, to;
    bool accepted;
  } cases[] = {{"2", "5", true}, {"10", "10", true}, {"0", "5", false},
               {"3", "11", false}, {"6", "4", false}, {"x", "4", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + ".." + c.to);
    TPrintDialog d(nullptr);
    d.Options() += poPageNums;
    d.SetMinPage(1);
    d.SetMaxPage(10);
    d.SetFromPage(1);
    d.SetToPage(1);
    bool warned = false;
    Later([&] {
      TCustomForm* dlg = Screen()->ActiveForm();
      ClickOn(Find<TEdit>("FromEdit"));
      SelectAllAndType(c.from);
      ClickOn(Find<TEdit>("ToEdit"));
      SelectAllAndType(c.to);
      Key(VK_RETURN);
      if (!c.accepted)
        Later([&, dlg] {
          warned = Screen()->ActiveForm() && Screen()->ActiveForm() != dlg;
          Key(VK_RETURN);
          Later([] { Key(VK_ESCAPE); });
        });
    });
    EXPECT_EQ(d.Execute(), c.accepted);
    EXPECT_EQ(warned, !c.accepted);
    EXPECT_EQ(d.PrintRange(), c.accepted ? prPageNums : prAllPages);
    EXPECT_EQ(d.FromPage(), c.accepted ? std::stoi(c.from) : 1);
    EXPECT_EQ(d.ToPage(), c.accepted ? std::stoi(c.to) : 1);
  }
}

TEST_F(DialogTest, PrintDialogTakesCopiesCollateAndPrintToFile) {
  // The PDF file printer comes first (CUPS queues, where a server runs, follow it).
  ASSERT_FALSE(TPrintDialog::Printers().empty());
  ASSERT_EQ(TPrintDialog::Printers().front(), "PDF file");
  TPrintDialog d(nullptr);
  d.Options() += poPrintToFile;
  bool pagesEnabled = true, selectionEnabled = true;
  Later([&] {
    pagesEnabled = Find<TRadioButton>("PagesRadio")->Enabled();
    selectionEnabled = Find<TRadioButton>("SelectionRadio")->Enabled();
    ClickOn(Find<TCheckBox>("CollateCheck"));
    ClickOn(Find<TCheckBox>("PrintToFileCheck"));
    ClickOn(Find<TEdit>("CopiesEdit"));
    SelectAllAndType("3");
    Key(VK_RETURN);
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_FALSE(pagesEnabled);
  EXPECT_FALSE(selectionEnabled);
  EXPECT_EQ(d.Copies(), 3);
  EXPECT_TRUE(d.Collate());
  EXPECT_TRUE(d.PrintToFile());
  EXPECT_EQ(d.PrintRange(), prAllPages);
  // OK made the printer shown (the current one) Printer()'s printer.
  EXPECT_EQ(d.PrinterName(), TPrintDialog::Printers()[static_cast<size_t>(Printer()->PrinterIndex())]);
  EXPECT_EQ(d.PrinterIndex(), Printer()->PrinterIndex());
  // Zero copies are refused; Cancel keeps the earlier answers.
  Later([] {
    ClickOn(Find<TEdit>("CopiesEdit"));
    SelectAllAndType("0");
    Key(VK_RETURN);
    Later([] {
      Key(VK_RETURN);
      Later([] { Key(VK_ESCAPE); });
    });
  });
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(d.Copies(), 3);
}

TEST_F(DialogTest, EveryDialogRunsThroughTheCommonBase) {
  TOpenDialog open(nullptr);
  TSaveDialog save(nullptr);
  TColorDialog color(nullptr);
  TFontDialog font(nullptr);
  TPrintDialog print(nullptr);
  TPrinterSetupDialog setup(nullptr);
  TCommonDialog* all[] = {&open, &save, &color, &font, &print, &setup};
  for (TCommonDialog* d : all) {
    SCOPED_TRACE(d->ClassName());
    EXPECT_TRUE(d->InheritsFrom(TCommonDialog::StaticClass()));
    std::string shownClass;
    int shows = 0, closes = 0;
    d->OnShow = [&](TObject*) { ++shows; };
    d->OnClose = [&](TObject*) { ++closes; };
    Later([&] {
      char cls[32] = {};
      if (TCustomForm* f = Screen()->ActiveForm()) GetClassName(f->Handle(), cls, 32);
      shownClass = cls;
      Key(VK_ESCAPE);
    });
    EXPECT_FALSE(d->Execute());
    EXPECT_EQ(shownClass, "#32770");
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(closes, 1);
    d->OnShow = nullptr;
    d->OnClose = nullptr;
  }
  Later([] { Key(VK_RETURN); });
  EXPECT_TRUE(setup.Execute());
  EXPECT_EQ(setup.PrinterIndex(), Printer()->PrinterIndex());  // the current printer, kept
}

namespace {

// What a save dialog did with one typed name: the question it asked ("" when none) and the name
// it gave back ("" when it was not accepted). A question is answered No, and the dialog then
// cancelled.
struct DialogsSaveOutcome {
  std::string Question, Chosen;
};

DialogsSaveOutcome DialogsSaveTyped(TSaveDialog& D, const std::string& Typed) {
  DialogsSaveOutcome r;
  TComponent timers(nullptr);  // frees a timer that never fired with the case
  Later(&timers, [&] {
    SelectAllAndType(Typed);
    Key(VK_RETURN);
    Later(&timers, [&] {
      // The box asking, not the dialog (which has the name's edit box).
      TCustomForm* f = Screen()->ActiveForm();
      if (!f) return;
      std::string text;
      for (int i = 0; i < f->ControlCount(); ++i) {
        if (dynamic_cast<TEdit*>(f->Controls(i))) return;
        if (auto* l = dynamic_cast<TLabel*>(f->Controls(i))) text = l->Caption();
      }
      r.Question = text;
      Key('N');
      Later(&timers, [] { Key(VK_ESCAPE); });
    });
  });
  D.SetFileName("");
  if (D.Execute()) r.Chosen = D.FileName();
  return r;
}

}  // namespace

// Every kind of save dialog the program has, with every kind of typed name: the dialog asks
// about the very files the save will write, and only when one of them exists, and gives back
// the name it asked about. A name whose extension the dialog changes never has the question
// asked about the typed name while another file is replaced.
TEST_F(DialogTest, SaveDialogsAskAboutTheFileTheyWillReallyWrite) {
  enum Kind { AddsExt, ForcesExt, WritesPages };
  struct Setup {
    const char* Name;
    Kind How;
    const char* Ext;
  };
  // As the program sets them: a report, prepared pages, a printer file, a workbook (forced); a
  // PDF, a dictionary (added); page pictures, one file per page (forced, two pages written).
  const Setup setups[] = {{"report", ForcesExt, ".rp3"}, {"workbook", ForcesExt, ".xlsx"},
                          {"pdf", AddsExt, ".pdf"},      {"dictionary", AddsExt, "fd3"},
                          {"pictures", WritesPages, ".bmp"}};
  enum Present { Nothing, TheTarget, OnlyTheTyped };
  for (const Setup& s : setups) {
    const std::string ext = s.Ext[0] == '.' ? s.Ext : std::string(".") + s.Ext;
    std::string upper = ext;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The extension typed in capitals is the one written, and the one asked about.
    for (const std::string& typed : {std::string("sales"), std::string("sales.final"), "sales" + ext, "SALES" + upper}) {
      for (Present present : {Nothing, TheTarget, OnlyTheTyped}) {
        SCOPED_TRACE(std::string(s.Name) + " " + typed + " present " + std::to_string(present));
        const fs::path folder = Dir / "table";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string target =
            (folder / ((s.How == AddsExt && typed == "sales.final") || typed == "SALES" + upper ? typed : "sales" + ext))
                .string();
        std::vector<std::string> written = {target};
        if (s.How == WritesPages) written = {ChangeFileExt(target, ".1" + ext), ChangeFileExt(target, ".2" + ext)};
        if (present == TheTarget)
          for (const std::string& w : written) std::ofstream(w) << "keep";
        if (present == OnlyTheTyped) std::ofstream(folder / typed) << "keep";
        TSaveDialog d(nullptr);
        d.SetInitialDir(folder.string());
        d.SetDefaultExt(s.Ext);
        d.SetForceDefaultExt(s.How != AddsExt);
        if (s.How == WritesPages)
          d.WrittenFiles = [&ext](const std::string& Chosen) {
            return std::vector<std::string>{ChangeFileExt(Chosen, ".1" + ext), ChangeFileExt(Chosen, ".2" + ext)};
          };
        d.Options() += ofOverwritePrompt;
        EXPECT_EQ(d.ResolveName(folder.string(), typed), target);
        // The files the save writes that exist, each named in the one question.
        std::string existing;
        for (const std::string& w : written)
          if (fs::exists(w)) existing += (existing.empty() ? "" : "\n") + w;
        const DialogsSaveOutcome got = DialogsSaveTyped(d, typed);
        if (existing.empty()) {
          EXPECT_EQ(got.Question, "");
          EXPECT_EQ(got.Chosen, target);
        } else {
          EXPECT_EQ(got.Question, existing + " already exists.\nDo you want to replace it?");
          EXPECT_EQ(got.Chosen, "");
        }
        // Nothing was written or removed by asking.
        if (present == OnlyTheTyped) {
          EXPECT_TRUE(fs::exists(folder / typed));
        }
      }
    }
  }
}

// Any other save's name that starts with a dot makes a hidden file: the dialog asks first. No
// keeps it open with nothing written; Yes takes the name.
TEST_F(DialogTest, ASaveNamedWithALeadingDotIsAskedAbout) {
  const fs::path folder = Dir / "hidden";
  fs::create_directories(folder);
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    TSaveDialog d(nullptr);
    d.SetInitialDir(folder.string());
    d.SetDefaultExt(".rp3");
    d.SetForceDefaultExt(true);
    d.Options() += ofOverwritePrompt;
    std::string box;
    TComponent timers(nullptr);
    Later(&timers, [&] {
      SelectAllAndType(".notes");
      Key(VK_RETURN);
      Later(&timers, [&] {
        if (TCustomForm* f = Screen()->ActiveForm())
          for (int i = 0; i < f->ControlCount(); ++i)
            if (auto* l = dynamic_cast<TLabel*>(f->Controls(i))) box = l->Caption();
        if (yes) {
          Key(VK_RETURN);
        } else {
          Key(VK_TAB);
          Key(VK_SPACE);
          Later(&timers, [&] { Key(VK_ESCAPE); });
        }
      });
    });
    d.SetFileName("");
    EXPECT_EQ(d.Execute(), yes);
    const std::string hidden = (folder / ".notes.rp3").string();
    EXPECT_EQ(box, hidden +
                       "\nThe name begins with a dot: the file will be hidden, and neither this dialog nor a file "
                       "manager lists it.\nSave it under this name?");
    if (yes) {
      EXPECT_EQ(d.FileName(), hidden);
    }
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

// A save's name that is the extension alone (".rp3", ".RP3", also with a blank or dots around
// it) would be a hidden file with no name before its extension, which the dialog's own list never
// shows: the dialog says that a name is missing and stays open, asking nothing about ".rp3.rp3"
// or any other file.
TEST_F(DialogTest, ASaveNamedOnlyByTheExtensionIsRefused) {
  const fs::path folder = Dir / "bare";
  fs::create_directories(folder);
  for (const std::string& typed : {std::string(".rp3"), std::string(".RP3"), std::string(".rp3 "), std::string(".rp3."),
                                   std::string(".RP3."), std::string("..rp3"), std::string("...")}) {
    SCOPED_TRACE(typed);
    std::ofstream(folder / typed) << "keep";
    TSaveDialog d(nullptr);
    d.SetInitialDir(folder.string());
    d.SetDefaultExt(".rp3");
    d.SetForceDefaultExt(true);
    d.Options() += ofOverwritePrompt;
    EXPECT_EQ(d.ResolveName(folder.string(), typed), (folder / typed).string());
    std::string box;
    bool dialogStayed = false;
    TComponent timers(nullptr);
    Later(&timers, [&] {
      SelectAllAndType(typed);
      Key(VK_RETURN);
      Later(&timers, [&] {
        if (TCustomForm* f = Screen()->ActiveForm())
          for (int i = 0; i < f->ControlCount(); ++i)
            if (auto* l = dynamic_cast<TLabel*>(f->Controls(i))) box = l->Caption();
        Key(VK_RETURN);  // OK
        Later(&timers, [&] {
          // Back in the dialog, which has the name's edit box.
          if (TCustomForm* f = Screen()->ActiveForm())
            for (int i = 0; i < f->ControlCount(); ++i)
              if (dynamic_cast<TEdit*>(f->Controls(i))) dialogStayed = true;
          Key(VK_ESCAPE);
        });
      });
    });
    d.SetFileName("");
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(box, (folder / typed).string() + "\nType a name before the extension.");
    EXPECT_TRUE(dialogStayed);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder), fs::directory_iterator()).size(), 1u);
    fs::remove(folder / typed);
  }
}
