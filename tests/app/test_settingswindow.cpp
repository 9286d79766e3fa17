// The settings window and the about box over the shipped databases: tabs and texts, the lists
// (a type typed and saved with Enter reaches the append dialog; deleting leaves catalog rows
// alone), the studio record, the random switches with the grid menu, the quality in "Set.dat",
// and how the windows look.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/formsettings.h"
#include "app/requirementdialogs.h"
#include "platform/rtl/inifiles.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/dbgrids.h"
#include "platform/vcl/menus.h"
#include "tests/support/unprivileged.h"
#include "windowtest.h"

using namespace apptest;
using namespace windowtest;

namespace {

class SettingsWindow : public ShootWindow {
protected:
  // Opens the settings window from its button and runs Body inside it.
  void InSettings(const std::function<void(TFormsysset*)>& Body) {
    bool ran = false;
    Later([&] {
      auto* s = dynamic_cast<TFormsysset*>(Form->SettingsWindow());
      ASSERT_NE(s, nullptr);
      ran = true;
      Application()->ProcessMessages();
      Body(s);
      s->Close();
    });
    Click(Form->BitBtn5);
    Application()->ProcessMessages();
    EXPECT_TRUE(ran);
  }
  std::vector<std::string> Settings(const std::string& Sql, const char* Col) {
    auto c = Open(WritableFile(kSettingsDbFileName));
    return Column(c.get(), Sql, Col);
  }
  static void Type(TWinControl* Box, const std::string& Text) {
    Box->SetFocus();
    InjectText(Text);
    Application()->ProcessMessages();
  }
  static void Enter() {
    Key(VK_RETURN);
    Application()->ProcessMessages();
  }
  // One of the window's three lists: its table and column in the settings database, its tab,
  // edit box, grid, buttons and query, and what its messages call one of its names.
  struct TList {
    const char* Table;
    const char* Column;
    TTabSheet* TFormsysset::*Tab;
    TDBEdit* TFormsysset::*Edit;
    TDBGrid* TFormsysset::*Grid;
    TButton* TFormsysset::*Save;
    TButton* TFormsysset::*Delete;
    TADOQuery* TFormsysset::*Query;
    const char* What;
    std::string Sql() const { return std::string("select * from ") + Table + " order by id"; }
  };
  // Types each of Names in turn into list L's box as a new row and presses its Save; answers
  // the messages shown.
  std::vector<std::string> SaveEachName(const TList& L, const std::vector<std::string>& Names) {
    TMessageBoxes boxes;
    InSettings([&](TFormsysset* s) {
      s->PageControl1->SetActivePage(s->*L.Tab);
      Application()->ProcessMessages();
      TADOQuery* q = s->*L.Query;
      for (const std::string& name : Names) {
        SCOPED_TRACE(name);
        if (q->State() != dsInsert) q->Append();
        q->FieldByName(L.Column)->SetAsString("");
        Type(s->*L.Edit, name);
        Click(s->*L.Save);
        Application()->ProcessMessages();
      }
      q->Cancel();
    });
    return boxes.Texts;
  }
  static constexpr TList kLists[] = {
      {"yongtu", "yongtu", &TFormsysset::TabSheet1, &TFormsysset::DBEdit1, &TFormsysset::DBGrid1,
       &TFormsysset::Button1, &TFormsysset::Button2, &TFormsysset::ADOQuery1, "usage type"},
      {"asize", "asize", &TFormsysset::TabSheet2, &TFormsysset::DBEdit2, &TFormsysset::DBGrid2,
       &TFormsysset::Button5, &TFormsysset::Button6, &TFormsysset::ADOQuery2, "size"},
      {"xiupian", "xiangmu", &TFormsysset::TabSheet3, &TFormsysset::DBEdit3, &TFormsysset::DBGrid3,
       &TFormsysset::Button3, &TFormsysset::Button4, &TFormsysset::ADOQuery3, "design requirement"},
  };
};

}  // namespace

TEST_F(SettingsWindow, HasItsTabsInOrder) {
  OpenShoot(1);
  InSettings([&](TFormsysset* s) {
    EXPECT_EQ(s->Caption(), "Setting");
    std::vector<std::string> visible;
    for (int i = 0; i < s->PageControl1->PageCount(); ++i)
      if (s->PageControl1->Pages(i)->TabVisible())
        visible.push_back(s->PageControl1->Pages(i)->Caption());
    EXPECT_EQ(visible, (std::vector<std::string>{"Production requirements", "Size Set",
                                                 "Design requirements", "Company Set",
                                                 "Random arrange", "Notice", "Save Quality"}));
    EXPECT_EQ(s->PageControl1->ActivePage(), s->TabSheet1);
    EXPECT_EQ(s->CheckBox1->Caption(), "1.Random Arrange.Use Hot key \"CTRL+L.\"");
    EXPECT_EQ(s->CheckBox2->Caption(), "2.Auto Random arrange.");
    EXPECT_EQ(s->DBGrid1->Columns()->Items(0)->Title()->Caption(), "Type set");
    EXPECT_FALSE(s->Button9->Enabled());
    // No "ys" yet: the list shows 50.
    EXPECT_EQ(s->ComboBox1->Text(), "50");
    EXPECT_EQ(s->ADOQuery1->State(), dsInsert);
  });
}

TEST_F(SettingsWindow, TypeSavedWithEnterIsOfferedByTheAppendDialog) {
  OpenShoot(1);
  InSettings([&](TFormsysset* s) {
    Type(s->DBEdit1, "Canvas");
    Enter();  // to "Save"
    EXPECT_EQ(s->ActiveControl(), s->Button1);
    Enter();  // "Save"
    EXPECT_EQ(s->ADOQuery1->State(), dsInsert);
    s->Button1Click(s->Button1);  // an untouched blank row is dropped
  });
  EXPECT_EQ(Settings("select * from yongtu order by id", "yongtu"),
            (std::vector<std::string>{"Album", "Print", "Frame", "Poster", "Calendar", "Canvas"}));
  TFormbeizhu2 d(nullptr, Form->ADOConnection1, Form->ADOConnection2);
  d.FillLists();
  EXPECT_EQ(d.ComboBox1->Items()->ToVector().back(), "Canvas");
}

TEST_F(SettingsWindow, SizesAndDesignsAreAddedAndDeleted) {
  OpenShoot(1);
  InSettings([&](TFormsysset* s) {
    s->ADOQuery2->FieldByName("asize")->SetAsString("16x20");
    s->Button5Click(s->Button5);
    s->ADOQuery3->FieldByName("xiangmu")->SetAsString("Vignette");
    s->Button3Click(s->Button3);
    // Delete on the pending blank row deletes nothing.
    s->Button4Click(s->Button4);
    s->Button6Click(s->Button6);
    // The first design requirement and the first size.
    s->ADOQuery3->Cancel();
    s->ADOQuery3->First();
    s->Button4Click(s->Button4);
    s->ADOQuery2->Cancel();
    s->ADOQuery2->First();
    s->Button6Click(s->Button6);
  });
  EXPECT_EQ(Settings("select * from asize order by id", "asize"),
            (std::vector<std::string>{"5x7", "6x8", "8x10", "10x12", "12x18", "16x20"}));
  EXPECT_EQ(Settings("select * from xiupian order by id", "xiangmu"),
            (std::vector<std::string>{"Black and white", "Sepia", "Remove background", "Slimming",
                                      "Vignette"}));
}

TEST_F(SettingsWindow, DeletingAUsageTypeLeavesCatalogRowsAlone) {
  OpenShoot(1);
  {
    auto c = Open(Shoot + "/ImageTag.dll");
    c->Execute("insert into pic (fname, dalei) values ('IMG_0001.jpg', 'Album')");
  }
  InSettings([&](TFormsysset* s) {
    s->ADOQuery1->Cancel();
    s->ADOQuery1->First();
    s->Button2Click(s->Button2);
  });
  EXPECT_EQ(Settings("select * from yongtu order by id", "yongtu"),
            (std::vector<std::string>{"Print", "Frame", "Poster", "Calendar"}));
  auto c = Open(Shoot + "/ImageTag.dll");
  EXPECT_EQ(Column(c.get(), "select * from pic", "dalei"), std::vector<std::string>{"Album"});
}

TEST_F(SettingsWindow, StudioRecordIsSaved) {
  OpenShoot(1);
  TMessageBoxes boxes;
  InSettings([&](TFormsysset* s) {
    s->PageControl1->SetActivePage(s->TabSheet4);
    s->DBEdit4->SetFocus();
    Key(VK_END);
    Type(s->DBEdit4, " North");
    s->Button7Click(s->Button7);
  });
  EXPECT_EQ(Settings("select * from gs", "GSname"), std::vector<std::string>{"Photo Studio North"});
  EXPECT_EQ(boxes.Texts, std::vector<std::string>{"Save successfully!"});
}

TEST_F(SettingsWindow, RandomSwitchesAreSavedAndHideTheMenuItemAtOnce) {
  OpenShoot(1);
  TMessageBoxes boxes;
  InSettings([&](TFormsysset* s) {
    s->PageControl1->SetActivePage(s->TabSheet5);
    Application()->ProcessMessages();
    EXPECT_FALSE(s->CheckBox1->Checked());
    EXPECT_FALSE(s->CheckBox2->Checked());
    ASSERT_NE(s->Label10, nullptr);
    EXPECT_EQ(s->Label10->Parent(), s->TabSheet8);
    s->CheckBox1->SetChecked(true);
    s->CheckBox2->SetChecked(true);
    s->Button8Click(s->Button8);
  });
  EXPECT_EQ(Settings("select * from dir1path", "dir1"), std::vector<std::string>{"True"});
  EXPECT_EQ(Settings("select * from ths", "luan"), std::vector<std::string>{"True"});
  Form->PopupMenu1Popup(Form->PopupMenu1);
  EXPECT_FALSE(Form->N9->Visible());
  // Shown again, the tab reads the saved switches.
  InSettings([&](TFormsysset* s) {
    s->PageControl1->SetActivePage(s->TabSheet1);
    s->PageControl1->SetActivePage(s->TabSheet5);
    EXPECT_TRUE(s->CheckBox1->Checked());
    EXPECT_TRUE(s->CheckBox2->Checked());
  });
}

TEST_F(SettingsWindow, QualityGoesToTheSettingsFileAndIgnoresTyping) {
  OpenShoot(1);
  InSettings([&](TFormsysset* s) {
    s->PageControl1->SetActivePage(s->TabSheet9);
    Type(s->ComboBox1, "7");
    EXPECT_EQ(s->ComboBox1->Text(), "50");
    s->ComboBox1->SetItemIndex(7);
    s->Button11Click(s->Button11);
  });
  EXPECT_EQ(Form->SettingsFile()->ReadInteger("Options", "ys", 0), 80);
  // The window is kept and reads the settings again at each showing: the value saved is shown.
  InSettings([&](TFormsysset* s) { EXPECT_EQ(s->ComboBox1->Text(), "80"); });
  EXPECT_EQ(Form->SettingsWindow() != nullptr, true);
}

TEST_F(SettingsWindow, HiddenThumbnailTabCopiesTheWidthAndSaves) {
  OpenShoot(1);
  TMessageBoxes boxes;
  InSettings([&](TFormsysset* s) {
    EXPECT_FALSE(s->TabSheet7->TabVisible());
    EXPECT_FALSE(s->TabSheet6->TabVisible());
    s->PageControl1->SetActivePage(s->TabSheet7);
    s->DBEdit7->SetFocus();
    s->DBEdit7->SelectAll();
    Type(s->DBEdit7, "188");
    // Leaving the width box copies the width into the height.
    s->DBEdit8->SetFocus();
    Application()->ProcessMessages();
    EXPECT_EQ(s->DBEdit8->Text(), "188");
    s->Button10Click(s->Button10);
  });
  EXPECT_EQ(Settings("select * from ths", "w"), std::vector<std::string>{"188"});
  EXPECT_EQ(Settings("select * from ths", "h"), std::vector<std::string>{"188"});
  EXPECT_EQ(boxes.Texts, std::vector<std::string>{"Save successfully!"});
}

TEST_F(SettingsWindow, NoticeIsCentredOnItsTab) {
  OpenShoot(1);
  InSettings([&](TFormsysset* s) {
    s->PageControl1->SetActivePage(s->TabSheet8);
    s->PageControl1->SetActivePage(s->TabSheet1);
    s->PageControl1->SetActivePage(s->TabSheet8);
    ASSERT_NE(s->Label10, nullptr);
    EXPECT_EQ(s->TabSheet8->ControlCount(), 1);
    EXPECT_EQ(s->Label10->Caption(), TFormsysset::NoticeText());
    EXPECT_EQ(s->Label10->Left(), (s->TabSheet8->Width() - s->Label10->Width()) / 2);
    EXPECT_EQ(s->Label10->Top(), s->TabSheet8->Height() / 2 - 100);
  });
}

TEST_F(SettingsWindow, LooksLikeItsGoldenImages) {
  OpenShoot(1);
  InSettings([&](TFormsysset* s) {
    ExpectLooksLike(s, "settings.png");
    s->PageControl1->SetActivePage(s->TabSheet5);
    ExpectLooksLike(s, "settings_random.png");
  });
}

TEST_F(SettingsWindow, AboutBoxShowsTheProductAndItsHomePage) {
  OpenShoot(1);
  bool ran = false;
  Later([&] {
    auto* a = dynamic_cast<TFormAbout*>(Screen()->ActiveForm());
    ASSERT_NE(a, nullptr);
    ran = true;
    EXPECT_EQ(a->Caption(), "About");
    EXPECT_EQ(a->Label1->Caption(), "Orvanta 1.0");
    EXPECT_TRUE(a->Label1->Font()->Style().Contains(fsBold));
    EXPECT_EQ(a->Label5->Caption(), kHomePage);
    EXPECT_TRUE(a->Label5->Font()->Style().Contains(fsUnderline));
    EXPECT_EQ(a->Label5->Cursor(), crHandPoint);
    EXPECT_EQ(a->Button2->Caption(), "Home page");
    ExpectLooksLike(a, "about.png");
    a->Close();
  });
  Click(Form->BitBtn6);
  Application()->ProcessMessages();
  EXPECT_TRUE(ran);
}

// A row typed and saved is deleted at once, in each of the three lists, picked in its grid as
// the user picks it: a click on it, Up from the blank row below it, or the keys down to the
// last row and once more. The window shows it gone, so does the settings database, and no
// other row went instead.
TEST_F(SettingsWindow, ARowJustSavedCanBeDeletedAtOnce) {
  OpenShoot(1);
  enum TPick { kClick, kUp, kDownPastTheEnd };
  for (const TList& l : kLists)
    for (TPick pick : {kClick, kUp, kDownPastTheEnd}) {
      SCOPED_TRACE(std::string(l.Table) + " " + std::to_string(pick));
      const std::string sql = l.Sql();
      const std::vector<std::string> before = Settings(sql, l.Column);
      TMessageBoxes boxes;
      std::vector<std::string> shown;  // the list in the window after the delete
      InSettings([&](TFormsysset* s) {
        s->PageControl1->SetActivePage(s->*l.Tab);
        Application()->ProcessMessages();
        Type(s->*l.Edit, "Mug");
        Click(s->*l.Save);
        Application()->ProcessMessages();
        TDBGrid* grid = s->*l.Grid;
        TADOQuery* q = s->*l.Query;
        // The grid's row that shows "Mug".
        int row = -1;
        for (int r = 0; r < grid->DataLink()->RowCount(); ++r)
          if (grid->DataLink()->CellText(r, 0) == "Mug") row = r;
        ASSERT_GE(row, 0);
        const RECT cell = grid->CellRect(1, row + 1);  // below the titles
        if (pick == kClick) {
          ClickAt(grid, (cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
        } else if (pick == kUp) {
          grid->SetFocus();
          Key(VK_UP);
        } else {
          const RECT first = grid->CellRect(1, 1);
          ClickAt(grid, (first.left + first.right) / 2, (first.top + first.bottom) / 2);
          for (int r = 0; r <= row; ++r) Key(VK_DOWN);
        }
        Application()->ProcessMessages();
        EXPECT_EQ(q->FieldByName(l.Column)->AsString(), "Mug");
        Click(s->*l.Delete);
        Application()->ProcessMessages();
        for (int r = 0; r < grid->DataLink()->RowCount(); ++r)
          shown.push_back(grid->DataLink()->CellText(r, 0));
      });
      EXPECT_EQ(Settings(sql, l.Column), before);
      std::vector<std::string> want = before;
      want.push_back("");  // the blank row for the next entry
      EXPECT_EQ(shown, want);
      EXPECT_TRUE(boxes.Texts.empty());
    }
}

// A name a list holds already is not saved a second time, in each of the three lists: typed
// again (in another letter case, with blanks around it) and saved, it is refused with a message
// naming it and the row stays being typed, so a new name typed over it is saved. A row edited
// keeps its own name; given the name of another row it is refused too.
TEST_F(SettingsWindow, ANameTheListHoldsIsNotSavedTwice) {
  OpenShoot(1);
  // A name of each list, typed again, and the name as the list holds it (which the message
  // names).
  const char* const typedAgain[][2] = {{" album ", "Album"}, {"8X10", "8x10"}, {"Sepia", "Sepia"}};
  for (const TList& l : kLists) {
    SCOPED_TRACE(l.Table);
    const std::string sql = l.Sql();
    const std::vector<std::string> before = Settings(sql, l.Column);
    const char* const again = typedAgain[&l - kLists][0];
    const std::string held = typedAgain[&l - kLists][1];
    TMessageBoxes boxes;
    InSettings([&](TFormsysset* s) {
      s->PageControl1->SetActivePage(s->*l.Tab);
      Application()->ProcessMessages();
      TADOQuery* q = s->*l.Query;
      Type(s->*l.Edit, again);
      Click(s->*l.Save);
      Application()->ProcessMessages();
      EXPECT_EQ(q->State(), dsInsert);
      EXPECT_EQ(q->FieldByName(l.Column)->AsString(), again);
      // Saved again as it is: refused again.
      Click(s->*l.Save);
      Application()->ProcessMessages();
      // A new name over it is saved.
      q->FieldByName(l.Column)->SetAsString("Mug");
      Click(s->*l.Save);
      Application()->ProcessMessages();
      // The first row edited: its own name (another case) is kept, the name of the row after it
      // refused.
      q->Cancel();
      q->First();
      const std::string own = q->FieldByName(l.Column)->AsString();
      q->Next();
      const std::string next = q->FieldByName(l.Column)->AsString();
      q->First();
      q->Edit();
      q->FieldByName(l.Column)->SetAsString(next);
      Click(s->*l.Save);
      Application()->ProcessMessages();
      EXPECT_EQ(q->State(), dsEdit);
      q->FieldByName(l.Column)->SetAsString(own);
      Click(s->*l.Save);
      Application()->ProcessMessages();
      EXPECT_EQ(q->State(), dsInsert);
      const std::string told = std::string("The ") + l.What + " \"";
      EXPECT_EQ(boxes.Texts, (std::vector<std::string>{told + held + "\" is in the list already.",
                                                       told + held + "\" is in the list already.",
                                                       told + next + "\" is in the list already."}));
    });
    std::vector<std::string> want = before;
    want.push_back("Mug");
    EXPECT_EQ(Settings(sql, l.Column), want);
  }
}

// A look-alike of a name the list holds, refused by Save, stays being typed; a click on another
// row of the list's grid, which posts the row being typed, refuses it again with the same message
// instead of saving it, and so does a click with a look-alike typed and Save never pressed.
TEST_F(SettingsWindow, ALookAlikeIsRefusedAlsoWhenTheGridMovesOffIt) {
  OpenShoot(1);
  const std::string ideographic = "\xE3\x80\x80";
  for (const TList& l : kLists) {
    SCOPED_TRACE(l.Table);
    const std::string sql = l.Sql();
    const std::vector<std::string> before = Settings(sql, l.Column);
    ASSERT_GE(before.size(), 2u);
    const std::string held = before.front();
    const std::string told = std::string("The ") + l.What + " \"" + held + "\" is in the list already.";
    TMessageBoxes boxes;
    InSettings([&](TFormsysset* s) {
      s->PageControl1->SetActivePage(s->*l.Tab);
      Application()->ProcessMessages();
      TDBGrid* grid = s->*l.Grid;
      // The first row of the grid, below its title row.
      auto clickFirstRow = [&] {
        ClickAt(grid, grid->Width() / 2, grid->DefaultRowHeight() + grid->DefaultRowHeight() / 2);
        Application()->ProcessMessages();
      };
      Type(s->*l.Edit, held + ideographic);
      Click(s->*l.Save);
      Application()->ProcessMessages();
      clickFirstRow();
      // Typed again without Save.
      (s->*l.Query)->FieldByName(l.Column)->SetAsString("");
      Type(s->*l.Edit, ideographic + held);
      clickFirstRow();
    });
    EXPECT_EQ(boxes.Texts, (std::vector<std::string>{told, told, told}));
    EXPECT_EQ(Settings(sql, l.Column), before);
  }
}

// Names that only look different are one name: typed with white space that Chinese input
// methods type (the ideographic space U+3000, a no-break space), in full-width letters and
// digits, with an invisible format character, each is refused in each list with the message
// naming the row it matches as the list holds it; a name of white space alone is not saved at
// all; a new name typed with blanks around it is kept without them, and its look-alikes are
// refused after it.
TEST_F(SettingsWindow, LookAlikeNamesAreOneName) {
  OpenShoot(1);
  const std::string ideographic = "\xE3\x80\x80", noBreak = "\xC2\xA0", zeroWidth = "\xE2\x80\x8B";
  const std::string album = "\xE7\x9B\xB8\xE5\x86\x8C";  // "相册"
  // The new name, then its look-alikes and those of a name the list held, as typed.
  struct TTyped {
    std::string Text, Told;  // Told: the name the message gives ("" : saved, or nothing at all)
  };
  for (const TList& l : kLists) {
    SCOPED_TRACE(l.Table);
    const std::string sql = l.Sql();
    const std::vector<std::string> before = Settings(sql, l.Column);
    ASSERT_FALSE(before.empty());
    const std::string held = before.front();
    // The held name in full-width forms (ASCII letters and digits move by U+FEE0).
    std::string wide;
    for (unsigned char c : held)
      wide += c > 0x20 && c < 0x7F ? Utf8Of(static_cast<char32_t>(c) + 0xFEE0) : std::string(1, static_cast<char>(c));
    const std::vector<TTyped> typed = {
        {ideographic + album + ideographic, ""},
        {album + ideographic, album},
        {noBreak + album, album},
        {album + zeroWidth, album},
        {ideographic, ""},
        {ideographic + noBreak + " ", ""},
        {wide, held},
        {ideographic + AnsiLowerCase(held), held},
    };
    std::vector<std::string> names, told;
    for (const TTyped& t : typed) {
      names.push_back(t.Text);
      if (!t.Told.empty()) told.push_back(std::string("The ") + l.What + " \"" + t.Told + "\" is in the list already.");
    }
    EXPECT_EQ(SaveEachName(l, names), told);
    std::vector<std::string> want = before;
    want.push_back(album);
    EXPECT_EQ(Settings(sql, l.Column), want);
  }
}

// A look-alike is refused with the name of the row it matches as the list holds it, however
// different the name typed looks ("1寸" beside "①寸", "STRASSE" beside "Straße", full-width digits
// beside plain ones); a name longer than the list's column in the settings database is refused
// with a message instead of being kept whole, and one of exactly that length is kept.
TEST_F(SettingsWindow, ARefusalNamesTheRowItMatchesAndNamesLongerThanTheColumnAreRefused) {
  OpenShoot(1);
  const std::string cun = "\xE5\xAF\xB8";                                    // "寸"
  const std::string circled = "\xE2\x91\xA0" + cun, plain = "1" + cun;       // "①寸", "1寸"
  const std::string sharp = "Stra\xC3\x9F" "e";                              // "Straße"
  const std::string wide = "\xEF\xBC\x91\xEF\xBC\x91\xEF\xBD\x98\xEF\xBC\x91\xEF\xBC\x94";  // "１１ｘ１４"
  for (const TList& l : kLists) {
    SCOPED_TRACE(l.Table);
    const std::string sql = l.Sql();
    const std::vector<std::string> before = Settings(sql, l.Column);
    // The columns' widths in characters (sysset.sql): sizes 30, the other lists 100.
    const int most = std::string(l.Table) == "asize" ? 30 : 100;
    std::string longest, tooLong;
    for (int i = 0; i < most; ++i) longest += cun;
    tooLong = longest + "x";
    const std::string the = std::string("The ") + l.What;
    struct TTyped {
      std::string Text, Told;  // Told: the message ("" when the name is saved)
    };
    const std::vector<TTyped> typed = {
        {circled, ""},
        {plain, the + " \"" + circled + "\" is in the list already."},
        {sharp, ""},
        {"STRASSE", the + " \"" + sharp + "\" is in the list already."},
        {"11x14", ""},
        {wide, the + " \"11x14\" is in the list already."},
        {tooLong, the + " typed has " + std::to_string(most + 1) + " characters: the list keeps " + l.What +
                      "s of at most " + std::to_string(most) + " characters."},
        {longest, ""},
    };
    std::vector<std::string> names, told;
    for (const TTyped& t : typed) {
      names.push_back(t.Text);
      if (!t.Told.empty()) told.push_back(t.Told);
    }
    EXPECT_EQ(SaveEachName(l, names), told);
    std::vector<std::string> want = before;
    for (const std::string& n : {circled, sharp, std::string("11x14"), longest}) want.push_back(n);
    EXPECT_EQ(Settings(sql, l.Column), want);
  }
}

// The user's settings folder cannot be written (its mode; run as an ordinary user): "Set.dat"
// there is read all the same (the window shows its quality 90 and a rotation saves at 90), and a
// Save that cannot be written is told with the folder and the cause, the file keeping 90.
TEST_F(SettingsWindow, SettingsThatCannotBeWrittenAreReadAndASaveIsTold) {
  if (!RunsWithoutPassingOverPermissions()) return;
  const std::string folder = Root + "/config/orvanta";
  std::filesystem::create_directories(folder);
  WriteFile(folder + "/Set.dat", "[Options]\r\nys=90\r\n");
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  OpenShoot(2);
  TMessageBoxes boxes;
  InSettings([&](TFormsysset* s) {
    s->PageControl1->SetActivePage(s->TabSheet9);
    EXPECT_EQ(s->ComboBox1->Text(), "90");
    s->ComboBox1->SetItemIndex(6);  // 70
    s->Button11Click(s->Button11);
    // Not kept: the box shows what the settings hold.
    EXPECT_EQ(s->ComboBox1->Text(), "90");
  });
  EXPECT_EQ(boxes.Texts, std::vector<std::string>{"The settings cannot be saved in the folder " + folder +
                                                  "/: Permission denied."});
  EXPECT_EQ(ReadFile(folder + "/Set.dat"), "[Options]\r\nys=90\r\n");
  // A rotation saves at the quality read: the luminance table's first step is 3 at 90 (16 at 50).
  GridSetSelectedImage(Form->ImageryMView1, 0);
  Form->N11Click(nullptr);
  const std::string turned = ReadFile(Photo(0));
  int step = -1;
  for (size_t i = 2; i + 5 < turned.size() && step < 0; ++i)
    if (static_cast<uint8_t>(turned[i]) == 0xFF && static_cast<uint8_t>(turned[i + 1]) == 0xDB)
      step = static_cast<uint8_t>(turned[i + 5]);
  EXPECT_EQ(step, 3);
  ::chmod(folder.c_str(), 0755);
}

// The lists and the quality are read again each time the window shows: what a second program
// saved in the settings database and "Set.dat" while the window was closed is there.
TEST_F(SettingsWindow, EachShowingReadsWhatAnotherProgramSaved) {
  OpenShoot(1);
  InSettings([&](TFormsysset* s) {
    EXPECT_EQ(s->ComboBox1->Text(), "50");
  });
  // The second program, with the same settings.
  {
    auto c = Open(WritableFile(kSettingsDbFileName));
    c->Execute("insert into yongtu (yongtu) values ('Canvas print')");
    c->Execute("insert into asize (asize) values ('30x40')");
  }
  WriteFile(Root + "/config/orvanta/Set.dat", "[Options]\r\nys=60\r\n");
  InSettings([&](TFormsysset* s) {
    std::vector<std::string> types, sizes;
    for (s->ADOQuery1->First(); !s->ADOQuery1->Eof(); s->ADOQuery1->Next())
      types.push_back(s->ADOQuery1->FieldByName("yongtu")->AsString());
    for (s->ADOQuery2->First(); !s->ADOQuery2->Eof(); s->ADOQuery2->Next())
      sizes.push_back(s->ADOQuery2->FieldByName("asize")->AsString());
    EXPECT_NE(std::find(types.begin(), types.end(), "Canvas print"), types.end());
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), "30x40"), sizes.end());
    EXPECT_EQ(s->ComboBox1->Text(), "60");
  });
}
