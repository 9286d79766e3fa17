// Every change the program makes to a shoot folder's catalog or photos, beside each way the
// folder can stand: held by this program, held by another program, read-only. The commands' own
// early refusals (the messages they give before a dialog opens) are turned off, so what refuses
// is the door each change goes through: the catalog's connection, whose write guard follows the
// folder's lock, and the photo writers, which take the token only the held lock gives. Held, every
// change is made; otherwise it is refused with a message naming the folder and why, and the
// catalog and every file of the folder stay exactly as they were.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/copyout.h"
#include "app/folderlock.h"
#include "app/formcrop.h"
#include "app/formnewmax.h"
#include "app/maincontrols.h"
#include "app/memodialog.h"
#include "app/renamedialog.h"
#include "app/requirementdialogs.h"
#include "app/seemain.h"
#include "apptest.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "tests/support/readonlyfolder.h"
#include "windowtest.h"

using namespace apptest;
using namespace windowtest;

namespace {

// How the shoot folder stands when the program opens it.
enum class TDoorHold { Held, InUse, ReadOnly };

// The photos, one per change so that the changes do not depend on each other's order, and the
// rows each starts with ("" a bare pick, else a usage type).
struct TDoorPhoto {
  const char* Name;
  std::vector<const char*> Rows;
};
const TDoorPhoto kDoorPhotos[] = {
    {"pick.jpg", {}},           {"unpick.jpg", {""}},       {"append.jpg", {""}},
    {"modify.jpg", {"Album"}},  {"delete.jpg", {"Album", "Print"}},
    {"rotate.jpg", {}},         {"crop.jpg", {}},           {"vpick.jpg", {}},
    {"vunpick.jpg", {""}},      {"vappend.jpg", {"Album"}}, {"vcomment.jpg", {}},
    {"vrotate.jpg", {}},        {"vmirror.jpg", {}},
};

// Closes every window of class T that becomes the active one while it lives.
template <class T>
class TDoorCloser {
public:
  TDoorCloser() {
    FTimer = new TTimer(Application());
    FTimer->SetInterval(1);
    FTimer->SetOnTimer([](TObject*) {
      if (auto* w = dynamic_cast<T*>(Screen()->ActiveForm())) w->Close();
    });
  }
  ~TDoorCloser() { delete FTimer; }

private:
  TTimer* FTimer;
};

class FolderDoors : public AppFolder, public ::testing::WithParamInterface<TDoorHold> {
protected:
  void SetUp() override {
    AppFolder::SetUp();
    TFormSeeMain::SetEarlyRefusals(false);
  }
  void TearDown() override {
    Close();
    ReadOnly.Unlock();
    TFormSeeMain::SetEarlyRefusals(true);
    AppFolder::TearDown();
  }
  void Close() { FreeWindow(Form); }

  // The shoot: the photos with their rows, a memo, a comment and the rows of a photo that is no
  // longer in the folder.
  void MakeDoorShoot(const std::string& Name) {
    Shoot = Root + "/shoots/" + Name;
    std::filesystem::create_directories(Shoot);
    const TColor colors[] = {clRed, clLime, clBlue, clYellow, clFuchsia, clAqua};
    int k = 0;
    for (const TDoorPhoto& p : kDoorPhotos) WriteJpeg(Shoot + "/" + p.Name, 96, 64, colors[k++ % 6]);
    PrepareCatalog(Shoot, Prog);
    auto c = Open(Shoot + "/ImageTag.dll");
    c->Execute("begin");
    for (const TDoorPhoto& p : kDoorPhotos)
      for (const char* row : p.Rows)
        c->Execute(*row ? "insert into pic (fname, dalei, yongtu) values ('" + std::string(p.Name) + "', '" + row +
                              "', '" + row + "  [Quantity]1  [Size]5x7')"
                        : "insert into pic (fname) values ('" + std::string(p.Name) + "')");
    c->Execute("insert into pic (fname, dalei, yongtu) values ('gone.jpg', 'Album', 'Album  [Quantity]1  [Size]5x7')");
    c->Execute("insert into beizhu (beizhu) values ('first memo')");
    c->Execute("insert into miaoshu (pic, miaoshu) values ('vappend.jpg', 'fine')");
    c->Execute("commit");
  }

  // Opens the program on the shoot standing as Hold has it (the caller answers its messages).
  void OpenAs(TDoorHold Hold) {
    if (Hold == TDoorHold::InUse) {
      ASSERT_TRUE(Other.Take(Shoot));
    }
    if (Hold == TDoorHold::ReadOnly) {
      ReadOnly.Lock(Shoot);
      if (!ReadOnly.StopsWrites()) GTEST_SKIP() << "the folder cannot be made read-only here";
    }
    Form = new TFormSeeMain(nullptr);
    Form->SetCommandLine({Shoot + "/"});
    Form->FinishCreate();
    Form->Show();
    Application()->ProcessMessages();
    ASSERT_EQ(Form->CurrentFolder(), Shoot);
    ASSERT_EQ(Form->FolderInUse(), Hold == TDoorHold::InUse);
    ASSERT_EQ(Form->ReadOnlyFolder(), Hold != TDoorHold::Held);
  }

  // What the folder holds: every file with its size and a digest of its bytes, and every row of
  // the catalog's tables.
  std::string Look() const {
    std::string look;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Shoot)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      const std::string bytes = ReadFile(Shoot + "/" + n);
      look += n + " " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>()(bytes)) + "\n";
    }
    TADOConnection c;
    c.SetLoginPrompt(false);
    c.SetMode(cmRead);
    c.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + Shoot + "/ImageTag.dll");
    std::vector<std::string> tables;
    c.GetTableNames(tables);
    for (const std::string& t : tables) {
      TADOQuery q;
      q.SetConnection(&c);
      q.SetSQLText("select * from " + t + " order by rowid");
      q.Open();
      for (; !q.Eof(); q.Next()) {
        look += t + ":";
        for (int f = 0; f < q.FieldCount(); ++f) look += " " + q.Fields()->Fields(f)->AsString();
        look += "\n";
      }
    }
    return look;
  }

  int IndexOf(const std::string& Name) const {
    return GridIndexOfFile(Form->ImageryMView1, IncludeTrailingPathDelimiter(Shoot) + Name);
  }
  void Select(const std::string& Name) { GridSetSelectedImage(Form->ImageryMView1, IndexOf(Name)); }
  // Runs Step, keeping what it raised as what the program told.
  void Told(const std::function<void()>& Step) {
    try {
      Step();
    } catch (const Exception& E) {
      Said.push_back(E.Message());
    }
  }
  // Runs F on the dialog T once it is active, then closes it when F left it open.
  template <class T>
  void InDialog(const std::function<void(T*)>& F) {
    WhenActive<T>([this, F](T* Dialog) {
      Told([&] { F(Dialog); });
      if (Screen()->ActiveForm() == Dialog) Dialog->Close();
    });
  }
  // The photo Name open in the viewer, Body run inside it.
  void InDoorViewer(const std::string& Name, const std::function<void(TFormNewMax*)>& Body) {
    InViewer(Form, IndexOf(Name), [&](TFormNewMax* V) { Told([&] { Body(V); }); });
  }

  // The changes, each as a person makes it (with its dialog answered), its early refusal off.
  struct TDoorChange {
    const char* Name;
    std::function<void()> Make;
  };
  std::vector<TDoorChange> Changes() {
    return {
        {"pick", [this] { Select("pick.jpg"); Told([this] { Form->N1->SetEnabled(true); Form->N1->Click(); }); }},
        {"unpick", [this] { Select("unpick.jpg"); Told([this] { Form->N2->SetEnabled(true); Form->N2->Click(); }); }},
        {"append requirements",
         [this] {
           Select("append.jpg");
           InDialog<TFormbeizhu2>([](TFormbeizhu2* D) {
             D->ComboBox1->SetText("Frame");
             D->Button1Click(nullptr);
           });
           Told([this] { Form->N7->SetEnabled(true); Form->N7->Click(); });
         }},
        {"modify a requirement",
         [this] {
           Select("modify.jpg");
           InDialog<TFormbeizhu3>([this](TFormbeizhu3* D) {
             InDialog<TFormbeizhu4>([](TFormbeizhu4* E) {
               E->ComboBox4->SetText("5");
               E->Button1Click(nullptr);
             });
             D->Button4Click(nullptr);
           });
           Told([this] { Form->N10->SetEnabled(true); Form->N10->Click(); });
         }},
        {"delete a requirement",
         [this] {
           Select("delete.jpg");
           InDialog<TFormbeizhu3>([](TFormbeizhu3* D) { D->Button3Click(nullptr); });  // "delete this memo?": yes
           Told([this] { Form->N10->SetEnabled(true); Form->N10->Click(); });
         }},
        {"memo",
         [this] {
           InDialog<TFormbeizhu>([](TFormbeizhu* D) {
             D->ADOQuery1->FieldByName("beizhu")->SetAsString("second memo");
             D->Button1Click(nullptr);
           });
           Told([this] { Form->BitBtn1->Click(); });
         }},
        {"rotate", [this] { Select("rotate.jpg"); Told([this] { Form->N11->Click(); }); }},
        {"crop",
         [this] {
           InCrop(Form, IndexOf("crop.jpg"), [this](TFormcutimage* C) {
             CutPicture(C, 4, 4, 40, 30);
             Told([&] { C->Button2Click(C->Button2); });  // "Do you save?": yes
           });
         }},
        {"viewer pick", [this] { InDoorViewer("vpick.jpg", [](TFormNewMax* V) { V->N7Click(V->N7); }); }},
        {"viewer unpick", [this] { InDoorViewer("vunpick.jpg", [](TFormNewMax* V) { V->N8Click(V->N8); }); }},
        {"viewer append",
         [this] {
           InDoorViewer("vappend.jpg", [this](TFormNewMax* V) {
             InDialog<TFormbeizhu2>([](TFormbeizhu2* D) {
               D->ComboBox1->SetText("Frame");
               D->Button1Click(nullptr);
             });
             V->N16Click(V->N16);
           });
         }},
        {"viewer comment",
         [this] {
           InDoorViewer("vcomment.jpg", [](TFormNewMax* V) {
             V->DBMemo1->SetText("a comment");
             V->BitBtn1Click(V->BitBtn1);
           });
         }},
        {"viewer rotate", [this] { InDoorViewer("vrotate.jpg", [](TFormNewMax* V) { V->N901Click(V->N901); }); }},
        {"viewer mirror", [this] { InDoorViewer("vmirror.jpg", [](TFormNewMax* V) { V->N3Click(V->N3); }); }},
        {"copy-out removing the rows of a photo gone",
         [this] {
           const TDoorCloser<TFormDaoChushezhi> close;  // the copy itself is not this test's
           Told([this] { Form->N31->Click(); });        // "Remove their picks ...?": yes
           Application()->ProcessMessages();
         }},
        {"rename",
         [this] {
           GridSelectAll(Form->ImageryMView1);
           InDialog<TFormRename>([](TFormRename* D) {
             D->RB2->SetChecked(true);
             D->RB2Click(nullptr);
             D->Edit1->SetText("q");
             D->Button1Click(nullptr);
           });
           Told([this] { Form->N28->Click(); });
         }},
    };
  }

  // What the program told (boxes and exceptions) beyond the opening's "its picks are shown".
  std::vector<std::string> Refusals(const std::vector<std::string>& Boxes) const {
    std::vector<std::string> all = Boxes;
    all.insert(all.end(), Said.begin(), Said.end());
    std::vector<std::string> out;
    for (const std::string& t : all)
      if (t.find("its picks are shown") == std::string::npos && t != "Tip:Do you save ?" &&
          t != "Do you want to delete this memo?" && t.find("Remove their picks") == std::string::npos)
        out.push_back(t);
    return out;
  }
  // Whether Texts holds the refusal Hold calls for: the folder named, and why.
  bool RefusedAsHeld(TDoorHold Hold, const std::vector<std::string>& Texts) const {
    const std::string why = Hold == TDoorHold::InUse ? "is in use by another program" : "read-only";
    for (const std::string& t : Texts)
      if (t.find(Shoot) != std::string::npos && t.find(why) != std::string::npos) return true;
    return false;
  }

  TFormSeeMain* Form = nullptr;
  std::string Shoot;
  TShootFolderLock Other;    // another program's hold on the shoot
  TReadOnlyFolder ReadOnly;  // the shoot made read-only
  std::vector<std::string> Said;
};

}  // namespace

// Each change in turn (in an order drawn from a fixed seed; the rename, which renames every
// photo, last): held, it changes the folder; in use or read-only, it is refused with the folder
// named and why, and the folder stays as it was.
TEST_P(FolderDoors, EveryChangeGoesThroughTheFoldersLock) {
  const TDoorHold hold = GetParam();
  MakeDoorShoot("80013578-John");
  {
    TMessageBoxes opening;  // "... its picks are shown, but nothing can be changed"
    OpenAs(hold);
    Application()->ProcessMessages();
  }
  if (IsSkipped() || HasFatalFailure()) return;
  std::vector<TDoorChange> changes = Changes();
  std::shuffle(changes.begin(), changes.end() - 1, std::mt19937(117u + static_cast<unsigned>(hold)));
  for (const TDoorChange& change : changes) {
    SCOPED_TRACE(change.Name);
    const std::string before = Look();
    Said.clear();
    std::vector<std::string> told;
    {
      TMessageBoxes boxes;
      change.Make();
      Application()->ProcessMessages();
      told = Refusals(boxes.Texts);
    }
    EXPECT_EQ(Screen()->ActiveForm(), Form) << "a window of the change was left open";
    const std::string after = Look();
    if (hold == TDoorHold::Held) {
      EXPECT_NE(after, before) << "the change was not made";
      EXPECT_FALSE(RefusedAsHeld(TDoorHold::InUse, told) || RefusedAsHeld(TDoorHold::ReadOnly, told))
          << told.front();
    } else {
      EXPECT_EQ(after, before) << "a refused change reached the folder";
      EXPECT_TRUE(RefusedAsHeld(hold, told)) << (told.empty() ? std::string("nothing was told") : told.back());
    }
  }
}

// What a stopped program left (a rename the catalog holds unfinished, the scraps of a photo
// save) is settled only by the program holding the folder, when it opens it.
TEST_P(FolderDoors, WhatAStoppedProgramLeftIsSettledOnlyByTheHolder) {
  const TDoorHold hold = GetParam();
  MakeDoorShoot("5550123-Anna");
  {
    auto c = Open(Shoot + "/ImageTag.dll");
    c->Execute("insert into orvanta_renames (step, fromname, toname, undo) values (1, 'pick.jpg', 'q1.jpg', 0)");
  }
  WriteFile(Shoot + "/.orvanta-save-rotate.jpg", "half a photo");
  const std::string before = Look();
  TMessageBoxes boxes;
  OpenAs(hold);
  if (IsSkipped() || HasFatalFailure()) return;
  Application()->ProcessMessages();
  const std::string after = Look();
  if (hold == TDoorHold::Held) {
    EXPECT_FALSE(std::filesystem::exists(Shoot + "/.orvanta-save-rotate.jpg"));
    EXPECT_TRUE(std::filesystem::exists(Shoot + "/q1.jpg"));
    EXPECT_FALSE(std::filesystem::exists(Shoot + "/pick.jpg"));
  } else {
    EXPECT_EQ(after, before) << "what was left was settled by a program that does not hold the folder";
    EXPECT_TRUE(RefusedAsHeld(hold, Refusals(boxes.Texts))) << "the unfinished rename was not told";
  }
}

INSTANTIATE_TEST_SUITE_P(Held, FolderDoors, ::testing::Values(TDoorHold::Held));
INSTANTIATE_TEST_SUITE_P(InUse, FolderDoors, ::testing::Values(TDoorHold::InUse));
INSTANTIATE_TEST_SUITE_P(ReadOnly, FolderDoors, ::testing::Values(TDoorHold::ReadOnly));
