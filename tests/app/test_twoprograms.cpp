// Two programs on one shoot folder. The first program to open a folder holds it (an advisory
// lock the kernel lets go when the program ends, kill -9 too); a second program opening it
// meanwhile shows it read-only, says that it is in use, settles nothing of it and refuses every
// change. Generated from fixed seeds: a program A runs a photo operation (rename, rotation, crop,
// delete of a requirement, copy-out, append, pick) and, at a chosen step of it, a second program
// B opens the folder and tries an operation of its own; either may be killed on the way, and a
// third program then finds the folder free and works in it (and may be killed too). Opened
// once more, the folder holds every photo once, each with exactly the rows its operations left
// it, and nothing of the operations is left behind.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/copyout.h"
#include "app/formcrop.h"
#include "app/formutil.h"
#include "app/maincontrols.h"
#include "app/photorename.h"
#include "app/photosave.h"
#include "app/renamedialog.h"
#include "app/requirementdialogs.h"
#include "app/seemain.h"
#include "apptest.h"
#include "colouredphotos.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/imageryio.h"
#include "imaging/views/imageryview.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/filectrl.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "tests/support/rerun.h"

using namespace apptest;

namespace {

constexpr int kTwoPhotos = 12;
constexpr char kTwoAppended[] = "Frame";
constexpr char kTwoInUse[] = "is in use by another program";

// The rows photo Id has in the shoot as made ("type|requirement text"; "|" a bare pick): none,
// a bare pick, one requirement or two, by Id modulo 4.
std::vector<std::string> TwoRows(int Id) {
  const std::string id = std::to_string(Id);
  switch (Id % 4) {
    case 0: return {};
    case 1: return {"|"};
    case 2: return {"Album|Album  [Quantity]2  [Size]8x10 " + id};
    default: return {"Album|Album  [Quantity]1  [Size]5x7 " + id, "Print|Print  [Quantity]3  [Size]4x6 " + id};
  }
}

// The photo operations, each over the photos it chooses (by what they show).
enum class TTwoOp { Rename, Rotate, Crop, Delete, Copy, Append, Pick, Count };
const char* const kTwoOpNames[] = {"rename", "rotate", "crop", "delete", "copy", "append", "pick"};
// The photos an operation chooses (by what they show; none: every photo).
std::vector<int> TwoChosen(TTwoOp Op) {
  switch (Op) {
    case TTwoOp::Crop: return {5};
    case TTwoOp::Delete: return {3};
    case TTwoOp::Append: return {2};
    default: return {};  // the copy-out takes the picked photos whatever is chosen
  }
}

// One generated case: A's operation, the step of it at which B opens the folder (0: before it
// begins; past its last step: after it ends, A still holding the folder), B's operation, and
// who is killed: A right after B has gone, B once the folder is open, and the program C that
// opens the folder after A (and does B's operation), at a step of its own (0: never).
struct TTwoCase {
  TTwoOp OpA, OpB;
  int At = 0;
  bool KillA = false, KillB = false;
  int KillC = 0;
  std::string Trace() const {
    return std::string(kTwoOpNames[static_cast<int>(OpA)]) + " at " + std::to_string(At) + " with " +
           kTwoOpNames[static_cast<int>(OpB)] + (KillA ? ", A killed" : "") + (KillB ? ", B killed" : "") +
           (KillC ? ", C killed at " + std::to_string(KillC) : "");
  }
};

// Per operation: B opens the folder at a step among the operation's first ones and A goes on
// (the reported route), then a case drawn whole (step and kills); the rename, whose interrupted
// steps another program could play on, also with B opening the folder before it begins.
std::vector<TTwoCase> TwoCases(unsigned Seed) {
  std::mt19937 random(Seed);
  std::vector<TTwoCase> cases;
  for (int op = 0; op < static_cast<int>(TTwoOp::Count); ++op) {
    const int count = op == static_cast<int>(TTwoOp::Rename) ? 3 : 2;
    for (int i = 0; i < count; ++i) {
      TTwoCase c;
      c.OpA = static_cast<TTwoOp>(op);
      c.OpB = static_cast<TTwoOp>(random() % static_cast<unsigned>(TTwoOp::Count));
      if (i == 0) {
        c.At = static_cast<int>(random() % 20) + 1;
      } else if (i == 1) {
        c.At = static_cast<int>(random() % 40) + 1;
        c.KillA = random() % 2 == 0;
        c.KillB = random() % 4 == 0;
        c.KillC = c.KillA && random() % 2 == 0 ? static_cast<int>(random() % 30) + 1 : 0;
      }
      cases.push_back(c);
    }
  }
  return cases;
}

// The child's counting of its steps: change steps of photos and names, and the points where
// an operation lets messages run between photos.
int gTwoSteps = 0;
std::function<void()> gTwoAtStep;
void TwoStep() {
  ++gTwoSteps;
  if (gTwoAtStep) gTwoAtStep();
}

class TwoPrograms : public AppFolder {
protected:
  void TearDown() override {
    Close();
    AppFolder::TearDown();
  }
  void Close() { FreeWindow(Form); }
  void Create(const std::string& Shoot) {
    Close();
    Form = new TFormSeeMain(nullptr);
    Form->SetCommandLine({Shoot + "/"});
    Form->FinishCreate();
    Form->Show();
    Application()->ProcessMessages();
  }

  // p2.jpg ... p13.jpg showing photos 0 ... 11 (a rename with the prefix "p" is a chain onto
  // p1.jpg ... p12.jpg), with their rows.
  std::string MakeTwoShoot(const std::string& Folder) {
    std::filesystem::create_directories(Folder);
    for (int k = 0; k < kTwoPhotos; ++k) WriteColouredPhoto(Folder + "/" + NameBefore(k), k);
    PrepareCatalog(Folder, Prog);
    auto c = Open(Folder + "/ImageTag.dll");
    c->Execute("begin");
    for (int k = 0; k < kTwoPhotos; ++k)
      for (const std::string& row : TwoRows(k)) {
        const size_t bar = row.find('|');
        if (bar == 0)
          c->Execute("insert into pic (fname) values ('" + NameBefore(k) + "')");
        else
          c->Execute("insert into pic (fname, dalei, yongtu) values ('" + NameBefore(k) + "', '" +
                     row.substr(0, bar) + "', '" + row.substr(bar + 1) + "')");
      }
    c->Execute("commit");
    return Folder;
  }
  static std::string NameBefore(int K) { return "p" + std::to_string(K + 2) + ".jpg"; }
  static std::string NameAfter(int K) { return "p" + std::to_string(K + 1) + ".jpg"; }

  // The files of Shoot but the catalog, and the photo each shows.
  static void ReadShoot(const std::string& Shoot, std::set<std::string>& Files, std::map<int, std::string>& NameOf) {
    for (const auto& e : std::filesystem::directory_iterator(Shoot)) {
      const std::string n = e.path().filename().string();
      if (n == "ImageTag.dll") continue;
      Files.insert(n);
      const int id = IdOfPhoto(e.path().string());
      if (id >= 0) {
        EXPECT_TRUE(NameOf.emplace(id, n).second) << n << " shows photo " << id << " again";
      }
    }
  }

  // Selects the grid's photo that shows photo Id, as a click does (the first photo when the
  // program cannot tell which it is now), or every photo when Ids is empty.
  void SelectPhotos(const std::vector<int>& Ids) {
    if (Ids.empty()) {
      GridSelectAll(Form->ImageryMView1);
      return;
    }
    std::set<std::string> files;
    std::map<int, std::string> nameOf;
    ReadShoot(Form->CurrentFolder(), files, nameOf);
    const int index = GridIndexOfFile(Form->ImageryMView1,
                                      IncludeTrailingPathDelimiter(Form->CurrentFolder()) + nameOf[Ids.front()]);
    GridSetSelectedImage(Form->ImageryMView1, std::max(index, 0));
  }

  // Runs Op on the open folder through the menu item a person chooses, its dialogs answered.
  void RunOperation(TTwoOp Op) {
    SelectPhotos(TwoChosen(Op));
    switch (Op) {
      case TTwoOp::Rename:
        WhenActive<TFormRename>([](TFormRename* Dialog) {
          Dialog->RB2->SetChecked(true);
          Dialog->RB2Click(nullptr);
          Dialog->Edit1->SetText("p");
          Dialog->Button1Click(nullptr);
        });
        Form->N28->Click();
        break;
      case TTwoOp::Rotate: Form->N11->Click(); break;
      case TTwoOp::Crop:
        WhenActive<TFormcutimage>([](TFormcutimage* Crop) {
          Crop->cen1->SelectionBase = iesbBitmap;
          Crop->cen1->SelectRect(4, 4, 30, 20, 0);
          Crop->cen1->SelectionBase = iesbClientArea;
          Crop->ImageryView1DblClick(Crop->cen1);
          Crop->Button2Click(Crop->Button2);
          if (Screen()->ActiveForm() == Crop) Crop->Close();
        });
        Form->N23->Click();
        break;
      case TTwoOp::Delete:
        WhenActive<TFormbeizhu3>([](TFormbeizhu3* Dialog) {
          Dialog->Button3Click(nullptr);  // the first row, "Do you want to delete this memo?": yes
          Dialog->Close();
        });
        Form->N10->SetEnabled(true);
        Form->N10->Click();
        break;
      case TTwoOp::Copy: {
        const std::string out = Root + "/out";
        std::filesystem::create_directories(out);
        WhenActive<TFormDaoChushezhi>([out](TFormDaoChushezhi* Tips) {
          WhenActive<TFormdaochuPATH>([out](TFormdaochuPATH* Dialog) {
            Dialog->Edit1->SetText(out);
            Dialog->Button2Click(nullptr);
            Dialog->Close();
          });
          Tips->BitBtn1Click(nullptr);
        });
        Form->N31->Click();
        break;
      }
      case TTwoOp::Append:
        WhenActive<TFormbeizhu2>([](TFormbeizhu2* Dialog) {
          Dialog->ComboBox1->SetText(kTwoAppended);
          Dialog->Button1Click(nullptr);
        });
        Form->N7->SetEnabled(true);
        Form->N7->Click();
        break;
      case TTwoOp::Pick:
        Form->N1->SetEnabled(true);
        Form->N1->Click();
        break;
      case TTwoOp::Count: break;
    }
    Application()->ProcessMessages();
  }

  // Starts this case again as Role over Shoot and answers its exit: the exit code, or -9 when it
  // was killed.
  int RunChild(const std::string& Role, const TTwoCase& C, const std::string& Shoot) {
    const std::string temp = Root + "/child" + std::to_string(++FChildren);
    std::filesystem::create_directories(temp);
    const std::string order = Role + "|" + std::to_string(static_cast<int>(C.OpA)) + "|" +
                              std::to_string(static_cast<int>(C.OpB)) + "|" + std::to_string(C.At) + "|" +
                              std::to_string(C.KillA) + std::to_string(C.KillB) + "|" + std::to_string(C.KillC) +
                              "|" + Shoot;
    const pid_t child = StartThisCaseAgain("ORVANTA_TWO_PROGRAMS", order, temp, temp + "/output.txt", Root);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    const std::string said = ReadFile(temp + "/output.txt");
    std::error_code ec;
    std::filesystem::remove_all(temp, ec);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return -9;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    if (code != 0) std::fprintf(stderr, "%s said:\n%s\n", Role.c_str(), said.substr(said.size() > 3000 ? said.size() - 3000 : 0).c_str());
    return code;
  }

  // The children's side. A opens the folder (it holds it), runs its operation and starts B at
  // step At; B opens the folder while A holds it and tries its operation; C opens the folder
  // after A and runs B's operation. Exit codes: 0 as expected, 5 B found the folder free, 6 B
  // was not told it is in use, 7 C found the folder held, 8 B ended badly.
  [[noreturn]] void InChild(const std::string& Order) {
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      const size_t bar = Order.find('|', at);
      if (bar == std::string::npos || f.size() == 6) {
        f.push_back(Order.substr(at));
        break;
      }
      f.push_back(Order.substr(at, bar - at));
      at = bar + 1;
    }
    TTwoCase c;
    c.OpA = static_cast<TTwoOp>(std::stoi(f[1]));
    c.OpB = static_cast<TTwoOp>(std::stoi(f[2]));
    c.At = std::stoi(f[3]);
    c.KillA = f[4][0] == '1';
    c.KillB = f[4][1] == '1';
    c.KillC = std::stoi(f[5]);
    const std::string role = f[0], shoot = f[6];
    TMessageBoxes boxes;
    SetPhotoChangeStepHook(TwoStep);
    SetPhotoOperationYieldHook(TwoStep);
    if (role == "A") {
      bool started = false;
      auto startB = [&] {
        if (started) return;
        started = true;
        const int b = RunChild("B", c, shoot);
        if (b != (c.KillB ? -9 : 0)) ::_exit(b == -9 ? 8 : b == 0 ? 8 : b);
        if (c.KillA) ::kill(::getpid(), SIGKILL);
      };
      Create(shoot);
      if (Form->FolderInUse()) ::_exit(7);
      gTwoAtStep = [&] {
        if (gTwoSteps == c.At) startB();
      };
      if (c.At == 0) startB();
      RunOperation(c.OpA);
      gTwoAtStep = nullptr;
      startB();  // after the operation when it had fewer steps
      Close();
      ::_exit(0);
    }
    if (role == "B") {
      Create(shoot);
      if (!Form->FolderInUse()) ::_exit(5);
      if (c.KillB) ::kill(::getpid(), SIGKILL);
      RunOperation(c.OpB);
      int told = 0;
      for (const std::string& t : boxes.Texts) told += t.find(kTwoInUse) != std::string::npos;
      // Told when the folder opened and when the change was refused.
      if (told < 2) {
        for (const std::string& t : boxes.Texts) std::fprintf(stderr, "told: %s\n", t.c_str());
        ::_exit(6);
      }
      Close();
      ::_exit(0);
    }
    // C: the folder is free once A is gone; C settles what A left and works in it.
    gTwoAtStep = [&] {
      if (gTwoSteps == c.KillC) ::kill(::getpid(), SIGKILL);
    };
    Create(shoot);
    if (Form->FolderInUse()) ::_exit(7);
    RunOperation(c.OpB);
    Close();
    ::_exit(0);
  }

  // Opens Shoot once more and checks it: every photo once, under the names before or after the
  // rename all, with the rows its operations may have left it (what an operation that ran,
  // wholly or not at all, leaves); no row of a file that is not there; nothing pending.
  void ExpectShoot(const TTwoCase& C, const std::string& Shoot, bool RanB) {
    TMessageBoxes boxes;
    Create(Shoot);
    Application()->ProcessMessages();
    for (const std::string& t : boxes.Texts) EXPECT_EQ(t.find(kTwoInUse), std::string::npos) << t;
    EXPECT_FALSE(Form->FolderInUse());
    std::set<std::string> files;
    std::map<int, std::string> nameOf;
    ReadShoot(Shoot, files, nameOf);
    EXPECT_EQ(files.size(), static_cast<size_t>(kTwoPhotos)) << "left behind or lost: " << *files.rbegin();
    EXPECT_EQ(nameOf.size(), files.size()) << "a file shows no photo of the shoot";
    std::set<std::string> before, after;
    for (int k = 0; k < kTwoPhotos; ++k) {
      before.insert(NameBefore(k));
      after.insert(NameAfter(k));
    }
    const bool renames = C.OpA == TTwoOp::Rename || (RanB && C.OpB == TTwoOp::Rename);
    EXPECT_TRUE(files == before || (renames && files == after)) << *files.begin() << " ... " << *files.rbegin();
    std::map<std::string, std::vector<std::string>> rows;
    {
      auto c = Open(Shoot + "/ImageTag.dll");
      TADOQuery q;
      q.SetConnection(c.get());
      q.SetSQLText("select * from pic order by id");
      q.Open();
      for (; !q.Eof(); q.Next())
        rows[q.FieldByName("fname")->AsString()].push_back(q.FieldByName("dalei")->AsString() + "|" +
                                                           q.FieldByName("yongtu")->AsString());
      EXPECT_FALSE(PhotoRenamesPending(c.get()));
    }
    std::vector<TTwoOp> ran = {C.OpA};
    if (RanB) ran.push_back(C.OpB);
    for (int id = 0; id < kTwoPhotos; ++id) {
      auto at = nameOf.find(id);
      if (at == nameOf.end()) {
        ADD_FAILURE() << "photo " << id << " is gone";
        continue;
      }
      std::vector<std::string> have = rows[at->second], want = TwoRows(id);
      std::sort(have.begin(), have.end());
      std::sort(want.begin(), want.end());
      const auto chose = [&](TTwoOp Op) {
        const std::vector<int> ids = TwoChosen(Op);
        return std::count(ran.begin(), ran.end(), Op) > 0 &&
               (ids.empty() || std::find(ids.begin(), ids.end(), id) != ids.end());
      };
      std::vector<std::vector<std::string>> allowed = {want};
      if (chose(TTwoOp::Pick) && want.empty()) allowed.push_back({"|"});
      if (chose(TTwoOp::Delete)) {
        // Each delete takes one row away: any rows may be left but as many as deletes ran fewer.
        const size_t times = static_cast<size_t>(std::count(ran.begin(), ran.end(), TTwoOp::Delete));
        for (unsigned kept = 0; kept < (1u << want.size()); ++kept) {
          std::vector<std::string> less;
          for (size_t r = 0; r < want.size(); ++r)
            if (kept & (1u << r)) less.push_back(want[r]);
          if (less.size() + times >= want.size()) allowed.push_back(less);
        }
      }
      if (chose(TTwoOp::Append)) {
        const std::string added = std::string(kTwoAppended) + "|" + kTwoAppended + "  [Quantity]  [Size]";
        const size_t times = static_cast<size_t>(std::count(ran.begin(), ran.end(), TTwoOp::Append));
        std::vector<std::string> more = want;
        for (size_t i = 0; i < times; ++i) {
          more.push_back(added);
          std::sort(more.begin(), more.end());
          allowed.push_back(more);
        }
      }
      EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), have) != allowed.end())
          << "photo " << id << " now " << at->second << " has " << have.size() << " rows"
          << (have.empty() ? "" : ", the first " + have.front());
    }
    for (const auto& [name, held] : rows) EXPECT_TRUE(files.count(name)) << "rows of " << name << ", which is not there";
    EXPECT_EQ(Form->ListBox1->Items()->Count(), kTwoPhotos);
    Close();
  }

  TFormSeeMain* Form = nullptr;
  int FChildren = 0;
};

// The cases run as two suites of their own (part P takes the cases whose place is P modulo
// kTwoParts), so that no one part runs for long.
constexpr size_t kTwoParts = 2;
class TwoProgramsParts : public TwoPrograms, public ::testing::WithParamInterface<size_t> {};

}  // namespace

// A program holds the folder it opened; a second one opening it meanwhile (at a generated step
// of the first one's operation) is told it is in use and changes nothing; the folder is free
// again once the holder is killed, and the next program settles what it left.
TEST_P(TwoProgramsParts, ASecondProgramOnAHeldFolderChangesNothing) {
  if (const char* order = std::getenv("ORVANTA_TWO_PROGRAMS")) InChild(order);
  const std::string pristine = MakeTwoShoot(Root + "/shoots/pristine");
  const std::vector<TTwoCase> cases = TwoCases(96);
  for (size_t n = GetParam(); n < cases.size(); n += kTwoParts) {
    const TTwoCase& c = cases[n];
    SCOPED_TRACE(c.Trace());
    const std::string shoot = Root + "/shoots/case" + std::to_string(n);
    std::filesystem::copy(pristine, shoot, std::filesystem::copy_options::recursive);
    const int a = RunChild("A", c, shoot);
    ASSERT_EQ(a, c.KillA ? -9 : 0) << "A's exit";
    bool ranB = false;
    if (c.KillA) {
      const int third = RunChild("C", c, shoot);
      ASSERT_TRUE(third == 0 || (c.KillC && third == -9)) << "C's exit " << third;
      ranB = true;
    }
    ExpectShoot(c, shoot, ranB);
    if (HasFailure()) return;
    std::filesystem::remove_all(shoot);
  }
}
INSTANTIATE_TEST_SUITE_P(Part1, TwoProgramsParts, ::testing::Values(size_t{0}));
INSTANTIATE_TEST_SUITE_P(Part2, TwoProgramsParts, ::testing::Values(size_t{1}));

// One lock holds a folder at a time; its holder may take it again, and once let go it is free.
TEST_F(TwoPrograms, AFolderIsHeldByOneLockAtATime) {
  const std::string shoot = MakeTwoShoot(Root + "/shoots/free");
  TShootFolderLock first, second;
  EXPECT_TRUE(first.Take(shoot));
  EXPECT_FALSE(second.Take(shoot)) << "held twice";
  EXPECT_TRUE(first.Take(shoot + "/")) << "taken again by its holder";
  first.Release();
  EXPECT_TRUE(second.Take(shoot));
  EXPECT_EQ(second.Folder(), shoot);
  second.Release();
  EXPECT_EQ(second.Folder(), "");
}

// A program that moves to a folder without photos lets the shoot it had open go, as a move to a
// folder with photos does: another program opening that shoot then holds it and may change it.
TEST_F(TwoPrograms, AMoveToAFolderWithoutPhotosLetsThePreviousShootGo) {
  if (const char* shoot = std::getenv("ORVANTA_EMPTY_MOVE")) {
    TMessageBoxes boxes;  // "in use by another program"
    Create(shoot);
    ::_exit(Form->FolderInUse() ? 7 : 0);
  }
  const std::string first = MakeTwoShoot(Root + "/shoots/first");
  const std::string second = MakeTwoShoot(Root + "/shoots/second");
  const std::string empty = Root + "/shoots/empty";
  std::filesystem::create_directories(empty);
  // Exit 0 when another program finds Shoot free, 7 when it finds it in use.
  auto another = [&](const std::string& Shoot) {
    const std::string temp = Root + "/child" + std::to_string(++FChildren);
    std::filesystem::create_directories(temp);
    const pid_t child = StartThisCaseAgain("ORVANTA_EMPTY_MOVE", Shoot, temp, "", Root);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    TTestFolder::Remove(temp);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  };
  Create(first);
  ASSERT_FALSE(Form->FolderInUse());
  EXPECT_EQ(another(first), 7);
  TreeSetSelectedFolder(Form->dir1, empty);
  Application()->ProcessMessages();
  ASSERT_EQ(Form->CurrentFolder(), empty);
  EXPECT_EQ(Form->FileListBox1->Items()->Count(), 0);
  EXPECT_EQ(another(first), 0) << "the shoot left for a folder without photos is still held";
  // Back on the shoot, it is held again; a move to a shoot with photos lets it go as well.
  TreeSetSelectedFolder(Form->dir1, first);
  Application()->ProcessMessages();
  EXPECT_FALSE(Form->FolderInUse());
  EXPECT_EQ(another(first), 7);
  TreeSetSelectedFolder(Form->dir1, second);
  Application()->ProcessMessages();
  EXPECT_EQ(another(first), 0);
  EXPECT_EQ(another(second), 7);
}
