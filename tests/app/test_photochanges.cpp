// Changes to a photo's file or name and its catalog rows that must agree whatever stops the
// program: batch rename (also of names that go round), the rename of one photo, the crop's save
// and the rotation, each stopped at every step in a child process, then the folder opened again
// and every photo's picks checked by what the photo shows, not by its name.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "app/formcrop.h"
#include "app/maincontrols.h"
#include "app/photorename.h"
#include "app/photosave.h"
#include "app/renamedialog.h"
#include "app/seemain.h"
#include "apptest.h"
#include "colouredphotos.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/imageryio.h"
#include "imaging/views/imageryview.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/stdctrls.h"
#include "tests/support/rerun.h"

using namespace apptest;

// ---- the plan of the file renames ----

namespace {

// Plays Plan over a folder holding Old (names compared without regard to case, as the catalog
// and some media compare them): every step must take a name that is there to a name that is
// not; afterwards photo k must have New[k]. Answers the number of temporary names used.
int PlayPlan(const std::vector<std::string>& Old, const std::vector<std::string>& New,
             const std::vector<TPhotoMove>& Plan, const std::string& Trace) {
  std::map<std::string, size_t> folder;  // name key -> photo
  for (size_t k = 0; k < Old.size(); ++k) folder[LowerCase(Old[k])] = k;
  folder["outside.jpg"] = Old.size();
  int temporaries = 0;
  for (const TPhotoMove& m : Plan) {
    auto from = folder.find(LowerCase(m.From));
    EXPECT_NE(from, folder.end()) << Trace << ": " << m.From << " is not there";
    if (from == folder.end()) return -1;
    const size_t photo = from->second;
    EXPECT_NE(photo, Old.size()) << Trace << ": the file outside the list moved";
    folder.erase(from);
    const bool free = folder.emplace(LowerCase(m.To), photo).second;
    EXPECT_TRUE(free) << Trace << ": " << m.To << " was taken";
    if (m.To.rfind("orvanta-rename-", 0) == 0) ++temporaries;
  }
  for (size_t k = 0; k < Old.size(); ++k) {
    auto at = folder.find(LowerCase(New[k]));
    EXPECT_TRUE(at != folder.end() && at->second == k) << Trace << ": " << New[k];
  }
  EXPECT_EQ(folder.size(), Old.size() + 1) << Trace;
  return temporaries;
}

// The number of cycles among the moves of a permutation of names (names that stay, also in
// another case, left out).
int Cycles(const std::vector<std::string>& Old, const std::vector<std::string>& New) {
  std::map<std::string, std::string> next;
  for (size_t k = 0; k < Old.size(); ++k)
    if (LowerCase(Old[k]) != LowerCase(New[k])) next[LowerCase(Old[k])] = LowerCase(New[k]);
  std::set<std::string> seen;
  int cycles = 0;
  for (const auto& [start, unused] : next) {
    if (seen.count(start)) continue;
    std::string n = start;
    while (next.count(n) && !seen.count(n)) {
      seen.insert(n);
      n = next[n];
    }
    if (n == start) ++cycles;
  }
  return cycles;
}

}  // namespace

// Every assignment of the names 1..n to a list drawn from those names and others, in every
// order (n up to 6), and a few large shuffles: the plan never renames onto a name that is there,
// gives every photo its new name and steps aside once per cycle of names.
TEST(PhotoRenamePlan, EveryOrderOfNamesThatGoRound) {
  const auto taken = [](const std::string& N) { return LowerCase(N) == "outside.jpg"; };
  for (int n = 1; n <= 6; ++n) {
    // Old names: each of 1..n is drawn from the targets or from names of its own (a1.jpg ...),
    // in every order; some targets in another case.
    std::vector<std::string> pool;
    for (int i = 1; i <= n; ++i) pool.push_back(std::to_string(i) + (i % 3 == 0 ? ".JPG" : ".jpg"));
    for (int i = 1; i <= n; ++i) pool.push_back("a" + std::to_string(i) + ".jpg");
    std::vector<std::string> newNames;
    for (int i = 1; i <= n; ++i) newNames.push_back(std::to_string(i) + ".jpg");
    for (int mask = 0; mask < (1 << n); ++mask) {
      std::vector<std::string> old;
      for (int i = 0; i < n; ++i) old.push_back(pool[static_cast<size_t>((mask >> i) & 1 ? i : n + i)]);
      std::sort(old.begin(), old.end());
      do {
        std::string trace = "n=" + std::to_string(n) + ":";
        for (const auto& o : old) trace += " " + o;
        const auto plan = PlanPhotoRenames(old, newNames, taken);
        const int temporaries = PlayPlan(old, newNames, plan, trace);
        EXPECT_EQ(temporaries, Cycles(old, newNames)) << trace;
        if (HasFailure()) return;
      } while (std::next_permutation(old.begin(), old.end()));
    }
  }
  // 2,000 photos numbered 1..2000 renumbered in a shuffled order, and with a prefix.
  std::mt19937 random(7);
  for (const std::string prefix : {"", "IMG_"}) {
    std::vector<std::string> old, newNames;
    for (int i = 1; i <= 2000; ++i) {
      old.push_back(prefix + std::to_string(i) + ".jpg");
      newNames.push_back(std::to_string(i) + ".jpg");
    }
    std::shuffle(old.begin(), old.end(), random);
    const auto plan = PlanPhotoRenames(old, newNames, taken);
    EXPECT_EQ(PlayPlan(old, newNames, plan, "2000 " + prefix), Cycles(old, newNames));
  }
}

// ---- the folder stopped at every step ----

namespace {

// What the catalog holds of photo Id: its rows (usage type, requirement) and its comment.
std::vector<std::string> ExpectedRows(int Id) {
  switch (Id % 4) {
    case 0: return {};
    case 1: return {"|"};  // a bare pick
    case 2: return {"Album|Album  [Quantity]2  [Size]8x10 " + std::to_string(Id)};
    default:
      return {"Album|Album  [Quantity]1  [Size]5x7 " + std::to_string(Id),
              "Print|Print  [Quantity]3  [Size]4x6 " + std::to_string(Id)};
  }
}
std::string ExpectedComment(int Id) { return Id % 3 == 0 ? "comment " + std::to_string(Id) : ""; }

// The steps the program passes through before it is stopped: set in the child from its
// order, counted by the hook.
int gKillAt = 0, gSteps = 0;
void CountAndKill() {
  if (++gSteps == gKillAt) ::kill(::getpid(), SIGKILL);
}

// What a stopped change is: its name, the shoot's photos, and what it does in the child.
struct TChange {
  std::string Name;
  std::vector<std::string> Photos;  // photo k shows Id k
  std::vector<std::string> Renamed;  // the names after the rename (empty: names stay)
  std::vector<int> KillAt;  // the steps to stop at ({} : every step until it finishes)
};

class PhotoChanges : public AppFolder {
protected:
  void TearDown() override {
    Close();
    AppFolder::TearDown();
  }
  void Close() {
    delete Form;
    Form = nullptr;
    Application()->ProcessMessages();
    DestroyAllThreadWindows();
  }
  void Create(const std::string& Shoot) {
    Close();
    Form = new TFormSeeMain(nullptr);
    Form->SetCommandLine({Shoot + "/"});
    Form->FinishCreate();
    Form->Show();
    Application()->ProcessMessages();
  }
  // A shoot of the given photos with their rows and comments.
  std::string MakeColouredShoot(const std::string& Folder, const std::vector<std::string>& Photos) {
    std::filesystem::create_directories(Folder);
    for (size_t k = 0; k < Photos.size(); ++k)
      WriteColouredPhoto(Folder + "/" + Photos[k], static_cast<int>(k));
    PrepareCatalog(Folder, Prog);
    auto c = Open(Folder + "/ImageTag.dll");
    c->Execute("begin");
    for (size_t k = 0; k < Photos.size(); ++k) {
      for (const std::string& row : ExpectedRows(static_cast<int>(k))) {
        const size_t bar = row.find('|');
        const std::string type = row.substr(0, bar), text = row.substr(bar + 1);
        if (type.empty())
          c->Execute("insert into pic (fname) values ('" + Photos[k] + "')");
        else
          c->Execute("insert into pic (fname, dalei, yongtu) values ('" + Photos[k] + "', '" + type +
                     "', '" + text + "')");
      }
      if (!ExpectedComment(static_cast<int>(k)).empty())
        c->Execute("insert into miaoshu (pic, miaoshu) values ('" + Photos[k] + "', '" +
                   ExpectedComment(static_cast<int>(k)) + "')");
    }
    c->Execute("commit");
    return Folder;
  }
  // A run of this case again in a child process that does Change in Shoot and is stopped at
  // step KillAt (or, for "open", opens Shoot with the hook set).
  struct TRun {
    std::string Change, Shoot;
    int KillAt;
  };
  // Starts the runs together (each works in a folder of its own) and waits for them all; for
  // each, true when it was stopped, false when it finished.
  std::vector<bool> RunChildren(const std::vector<TRun>& Runs) {
    struct TChild {
      pid_t Pid;
      std::string Temp;
    };
    std::vector<TChild> children;
    for (const TRun& run : Runs) {
      const std::string childTemp = Root + "/child" + std::to_string(++FChildren);
      std::filesystem::create_directories(childTemp);
      // The folder the window last opened (the current folder) may be gone by now.
      const pid_t child = StartThisCaseAgain("ORVANTA_PHOTO_CHANGE",
                                             run.Change + "|" + std::to_string(run.KillAt) + "|" + run.Shoot,
                                             childTemp, childTemp + "/output.txt", Root);
      if (child < 0) ADD_FAILURE() << "fork";
      children.push_back({child, childTemp});
    }
    std::vector<bool> stopped;
    for (size_t i = 0; i < children.size(); ++i) {
      int status = 0;
      if (children[i].Pid > 0) {
        EXPECT_EQ(::waitpid(children[i].Pid, &status, 0), children[i].Pid);
      }
      const std::string said = ReadFile(children[i].Temp + "/output.txt");
      std::error_code ec;
      std::filesystem::remove_all(children[i].Temp, ec);
      stopped.push_back(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      if (stopped.back()) continue;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << Runs[i].Change << " at " << Runs[i].KillAt << ":\n"
          << said.substr(said.size() > 3000 ? said.size() - 3000 : 0);
    }
    return stopped;
  }
  bool RunChild(const std::string& Change, const std::string& Shoot, int KillAt) {
    return RunChildren({{Change, Shoot, KillAt}})[0];
  }
  // Stops Change at each of Points in turn (a few children at a time), each in a copy of
  // Pristine, and checks each folder opened again; stops at the first that finished. Answers
  // whether one finished.
  bool StopAtEach(const TChange& C, const std::string& Change, const std::string& Pristine,
                  const std::vector<int>& Points, bool Finished, const std::string& Trace) {
    const size_t kTogether = 4;
    for (size_t first = 0; first < Points.size(); first += kTogether) {
      std::vector<TRun> runs;
      for (size_t i = first; i < Points.size() && i < first + kTogether; ++i) {
        const std::string work = Pristine + "-" + Change + "-" + std::to_string(Points[i]);
        std::filesystem::copy(Pristine, work, std::filesystem::copy_options::recursive);
        runs.push_back({Change, work, Points[i]});
      }
      const std::vector<bool> stopped = RunChildren(runs);
      for (size_t i = 0; i < runs.size(); ++i) {
        ExpectAgreement(C, runs[i].Shoot, Trace + " stopped at step " + std::to_string(runs[i].KillAt),
                        Finished || !stopped[i]);
        if (HasFailure()) return false;
      }
      for (const TRun& r : runs) std::filesystem::remove_all(r.Shoot);
      if (std::find(stopped.begin(), stopped.end(), false) != stopped.end()) return true;
    }
    return false;
  }
  // The child's side: the change Change of the table, in Shoot, stopped at step KillAt.
  void InChild(const std::string& Order) {
    const size_t bar1 = Order.find('|'), bar2 = Order.find('|', bar1 + 1);
    const std::string change = Order.substr(0, bar1);
    gKillAt = std::stoi(Order.substr(bar1 + 1, bar2 - bar1 - 1));
    const std::string shoot = Order.substr(bar2 + 1);
    SetPhotoChangeStepHook(CountAndKill);
    if (change == "open") {
      Create(shoot);  // what the opening settles is counted
      ::_exit(0);
    }
    // The rename dialog alone needs only the catalog; the commands need the window.
    const bool window = change == "crop" || change == "rotate" || change == "batch";
    SetPhotoChangeStepHook(nullptr);
    TShootFolderLock lock;
    TADOConnection catalog;
    if (window) {
      Create(shoot);
    } else {
      if (!lock.Take(shoot)) ::_exit(5);
      OpenCatalog(&catalog, shoot, lock);
    }
    SetPhotoChangeStepHook(CountAndKill);
    TMessageBoxes boxes;
    const TChange& c = FindChange(change);
    if (change == "crop") {
      GridSetSelectedImage(Form->ImageryMView1, 1);
      Later([this] {
        auto* crop = dynamic_cast<TFormcutimage*>(Form->CropWindow());
        if (!crop) ::_exit(3);
        crop->cen1->SelectionBase = iesbBitmap;
        crop->cen1->SelectRect(4, 4, 30, 20, 0);
        crop->cen1->SelectionBase = iesbClientArea;
        crop->ImageryView1DblClick(crop->cen1);
        crop->Button2Click(crop->Button2);
        if (Form->CropWindow() == crop) crop->Close();
      });
      CropSelectedPhoto(Form);
    } else if (change == "rotate") {
      GridSelectAll(Form->ImageryMView1);
      Form->N11Click(nullptr);
    } else if (change == "batch") {
      // The command as the studio gives it: every photo selected, "Prefix+Id".
      GridSelectAll(Form->ImageryMView1);
      Later([] {
        auto* dialog = dynamic_cast<TFormRename*>(Screen()->ActiveForm());
        if (!dialog) ::_exit(3);
        dialog->RB2->SetChecked(true);
        dialog->RB2Click(nullptr);
        dialog->Edit1->SetText("john#");
        dialog->Button1Click(nullptr);
      });
      Form->N28Click(nullptr);
    } else {
      // The dialog over the photos in the table's list order (the selection order).
      TFormRename dialog(nullptr, &catalog, shoot, lock);
      for (const std::string& n : ListOrder(c)) dialog.lbb->Items()->Add(n);
      if (change == "single") {
        dialog.RB2->SetChecked(true);
        dialog.RB2Click(nullptr);
        dialog.Edit1->SetText("john#");
      }
      dialog.Button1Click(nullptr);
    }
    // Only the crop's question may have been asked.
    for (const std::string& t : boxes.Texts) {
      if (t == "Tip:Do you save ?") continue;
      std::fprintf(stderr, "told: %s\n", t.c_str());
      std::fflush(stderr);
      ::_exit(4);
    }
    ::_exit(0);
  }
  // The names listed in the rename dialog: the photos whose name changes, in the order that
  // gives each its new name.
  static std::vector<std::string> ListOrder(const TChange& C) {
    std::vector<std::pair<std::string, std::string>> byNew;
    for (size_t k = 0; k < C.Photos.size(); ++k)
      if (C.Renamed[k] != C.Photos[k]) byNew.push_back({C.Renamed[k], C.Photos[k]});
    std::sort(byNew.begin(), byNew.end(), [](const auto& A, const auto& B) {
      return std::stoi(A.first.substr(A.first.find_first_of("0123456789"))) <
             std::stoi(B.first.substr(B.first.find_first_of("0123456789")));
    });
    std::vector<std::string> list;
    for (const auto& p : byNew) list.push_back(p.second);
    return list;
  }
  static const std::vector<TChange>& Changes() {
    static const std::vector<TChange> changes = [] {
      std::vector<TChange> t;
      // 200 photos renamed "Prefix+Id" in display order, stopped around the list's transaction,
      // among the file renames and around the rows' transaction. (Each change's first steps
      // write the list as the batch's do: the others are stopped there only where it matters
      // to them.)
      TChange batch{"batch", {}, {}, {2, 3, 4, 100, 203, 204, 205}};
      for (int i = 1; i <= 200; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "IMG_%04d.jpg", i);
        batch.Photos.push_back(n);
        batch.Renamed.push_back("john#" + std::to_string(i) + ".jpg");
      }
      t.push_back(batch);
      // Selected as 5, 4, 2 to become 1, 2, 3 (2 is renamed away first), beside photos that
      // keep their names.
      t.push_back({"chain",
                   {"2.jpg", "4.jpg", "5.jpg", "6.jpg", "IMG_0007.jpg"},
                   {"3.jpg", "2.jpg", "1.jpg", "6.jpg", "IMG_0007.jpg"},
                   {3, 4, 5, 6, 7, 8, 9, 10}});
      // 2 and 4 swap their names (through a temporary name), x and y take 1 and 3.
      t.push_back({"cycle",
                   {"x.jpg", "4.jpg", "y.jpg", "2.jpg", "8.jpg"},
                   {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "8.jpg"},
                   {}});
      t.push_back({"single", {"IMG_0001.jpg", "IMG_0002.jpg"}, {"john#1.jpg", "IMG_0002.jpg"}, {3, 4, 5, 6}});
      t.push_back({"crop", {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"}, {}, {}});
      t.push_back({"rotate", {"IMG_0001.jpg", "IMG_0002.jpg"}, {}, {}});
      return t;
    }();
    return changes;
  }
  static const TChange& FindChange(const std::string& Name) {
    for (const TChange& c : Changes())
      if (c.Name == Name) return c;
    std::abort();
  }

  // Every photo by what it shows (NameOf): its rows and comment under the name it has now; no
  // row names a file that is not there (Files).
  void ExpectRowsFollowPhotos(const TChange& C, const std::string& Shoot,
                              const std::set<std::string>& files, const std::map<int, std::string>& nameOf) {
    auto c = Open(Shoot + "/ImageTag.dll");
    std::map<std::string, std::vector<std::string>> rows;
    std::map<std::string, std::string> comments;
    {
      TADOQuery q;
      q.SetConnection(c.get());
      q.SetSQLText("select * from pic order by id");
      q.Open();
      for (; !q.Eof(); q.Next())
        rows[q.FieldByName("fname")->AsString()].push_back(q.FieldByName("dalei")->AsString() + "|" +
                                                           q.FieldByName("yongtu")->AsString());
      q.Close();
      q.SetSQLText("select * from miaoshu");
      q.Open();
      for (; !q.Eof(); q.Next()) comments[q.FieldByName("pic")->AsString()] = q.FieldByName("miaoshu")->AsString();
    }
    for (size_t id = 0; id < C.Photos.size(); ++id) {
      auto at = nameOf.find(static_cast<int>(id));
      if (at == nameOf.end()) {
        ADD_FAILURE() << "photo " << id << " (" << C.Photos[id] << ") is gone";
        continue;
      }
      std::vector<std::string> want = ExpectedRows(static_cast<int>(id)), have = rows[at->second];
      std::sort(want.begin(), want.end());
      std::sort(have.begin(), have.end());
      EXPECT_EQ(have, want) << "photo " << id << " now " << at->second;
      EXPECT_EQ(comments[at->second], ExpectedComment(static_cast<int>(id))) << "photo " << id;
    }
    for (const auto& [name, held] : rows) {
      if (held.empty()) continue;
      EXPECT_TRUE(files.count(name)) << "rows of " << name << ", which is not there";
    }
    for (const auto& [name, text] : comments) EXPECT_TRUE(files.count(name)) << "comment of " << name;
  }
  // The files of Shoot but the catalog, and the photo each shows (files that show none are left
  // out of the second).
  static void ReadFolder(const std::string& Shoot, std::set<std::string>& Files,
                         std::map<int, std::string>& NameOf) {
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

  // Opens Shoot as the program does and checks that files and rows agree: every photo is there
  // once, under its old names all or its new names all, with exactly its own rows and comment;
  // no row names a file that is not there; nothing of the change is left behind.
  void ExpectAgreement(const TChange& C, const std::string& Shoot, const std::string& Trace,
                       bool Finished) {
    SCOPED_TRACE(Trace);
    TMessageBoxes boxes;
    Create(Shoot);
    Application()->ProcessMessages();
    EXPECT_TRUE(boxes.Texts.empty()) << boxes.Texts.front();
    std::set<std::string> files;
    std::map<int, std::string> nameOf;
    ReadFolder(Shoot, files, nameOf);
    EXPECT_EQ(nameOf.size(), files.size()) << "a file shows no photo of the shoot";
    EXPECT_EQ(files.size(), C.Photos.size());
    const std::set<std::string> before(C.Photos.begin(), C.Photos.end());
    const std::set<std::string> after(C.Renamed.begin(), C.Renamed.end());
    if (C.Renamed.empty() || !Finished) {
      EXPECT_TRUE(files == before || (!C.Renamed.empty() && files == after)) << *files.begin();
    } else {
      EXPECT_EQ(files, after);
    }
    ExpectRowsFollowPhotos(C, Shoot, files, nameOf);
    // Nothing pending, nothing of the change left behind; the window lists every photo.
    EXPECT_FALSE(PhotoRenamesPending(Form->ADOConnection1));
    EXPECT_EQ(Form->ListBox1->Items()->Count(), static_cast<int>(C.Photos.size()));
  }

  TFormSeeMain* Form = nullptr;
  int FChildren = 0;
};

}  // namespace

// The stops below run a child process per step: the work is split into parts, each a suite of
// its own, so that no one part runs for long. Part P takes the changes of the table whose place
// in it is P modulo kPhotoChangeParts, and the settling of the names that go round counts as
// one more change after the table's.
namespace {
constexpr int kPhotoChangeParts = 5;
class PhotoChangeStops : public PhotoChanges, public ::testing::WithParamInterface<int> {};
}  // namespace

// Each change of the table is stopped at every step, or at the steps the table names, in a
// child process as kill -9 would stop it, and its folder opened again: files and rows agree, and
// the folder is wholly renamed or as it was. Names that go round are also stopped with a photo
// under its temporary name and after a group of steps, and then the opening that settles them
// is stopped at every step of its own.
TEST_P(PhotoChangeStops, StoppedAtAnyStepFilesAndRowsAgreeWhenTheFolderOpens) {
  if (const char* order = std::getenv("ORVANTA_PHOTO_CHANGE")) InChild(order);
  const size_t part = static_cast<size_t>(GetParam());
  for (size_t at = 0; at < Changes().size(); ++at) {
    if (at % kPhotoChangeParts != part) continue;
    const TChange& c = Changes()[at];
    SCOPED_TRACE(c.Name);
    const std::string pristine = MakeColouredShoot(Root + "/shoots/" + c.Name, c.Photos);
    if (c.KillAt.empty()) {
      std::vector<int> every(100);
      std::iota(every.begin(), every.end(), 1);
      EXPECT_TRUE(StopAtEach(c, c.Name, pristine, every, false, ""));
    } else {
      // Stopped at the table's steps, and once not stopped at all.
      EXPECT_FALSE(StopAtEach(c, c.Name, pristine, c.KillAt, false, ""));
      EXPECT_TRUE(StopAtEach(c, c.Name, pristine, {1000000}, true, ""));
    }
    if (HasFailure()) return;
  }
  // The names that go round, stopped on the way, and the opening that settles them stopped too.
  if (Changes().size() % kPhotoChangeParts != part) return;
  const TChange& cycle = FindChange("cycle");
  if (!std::filesystem::exists(Root + "/shoots/cycle")) MakeColouredShoot(Root + "/shoots/cycle", cycle.Photos);
  for (int first : {6, 9}) {
    const std::string stoppedRename = Root + "/shoots/cycle-stopped-" + std::to_string(first);
    std::filesystem::copy(Root + "/shoots/cycle", stoppedRename, std::filesystem::copy_options::recursive);
    ASSERT_TRUE(RunChild("cycle", stoppedRename, first));
    std::vector<int> every(40);
    std::iota(every.begin(), every.end(), 1);
    EXPECT_TRUE(StopAtEach(cycle, "open", stoppedRename, every, true,
                           "rename stopped at " + std::to_string(first) + ", its settling"));
  }
}
INSTANTIATE_TEST_SUITE_P(Part1, PhotoChangeStops, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(Part2, PhotoChangeStops, ::testing::Values(1));
INSTANTIATE_TEST_SUITE_P(Part3, PhotoChangeStops, ::testing::Values(2));
INSTANTIATE_TEST_SUITE_P(Part4, PhotoChangeStops, ::testing::Values(3));
INSTANTIATE_TEST_SUITE_P(Part5, PhotoChangeStops, ::testing::Values(4));

namespace {

// Files made in the folder at a step of the rename, as another program might.
int gBlockAt = 0, gBlockSteps = 0;
std::vector<std::string> gBlockFiles;
void BlockAtStep() {
  if (++gBlockSteps != gBlockAt) return;
  for (const std::string& f : gBlockFiles) std::ofstream(f) << "in the way";
}

}  // namespace

// A step that cannot be done (a file of its new name appeared, made here at a step of the run)
// undoes the steps before it, last first: every photo has its old name again. When a photo
// cannot go back either, it keeps the name it has (a temporary one too) and its rows follow;
// the user is told which. Rows always follow the photos.
TEST_F(PhotoChanges, ARenameStepThatCannotBeDoneIsUndone) {
  const TChange& cycle = FindChange("cycle");
  // The steps: 3 to write the list, x -> 1 (4), y -> 3 (5), 4 -> temporary (6), their rows (7,
  // 8), 2 -> 4 (9), its rows (10, 11), temporary -> 2 (12), its rows.
  struct TCase {
    int At;
    std::vector<std::string> Block;
    std::vector<std::string> After;  // the photos' names afterwards
    std::string Told;
  };
  const std::vector<TCase> cases = {
      {4, {"3.jpg"}, cycle.Photos, "The file y.jpg cannot be renamed to 3.jpg"},
      {4, {"3.jpg", "x.jpg"}, {"1.jpg", "4.jpg", "y.jpg", "2.jpg", "8.jpg"}, "x.jpg -> 1.jpg"},
      {8, {"4.jpg"}, {"1.jpg", "orvanta-rename-1-4.jpg", "3.jpg", "2.jpg", "8.jpg"},
       "orvanta-rename-1-4.jpg"},
      {8, {"1.jpg.tmp"}, cycle.Renamed, ""},  // nothing in the way: done
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const TCase& t = cases[i];
    const std::string shoot = MakeColouredShoot(Root + "/shoots/blocked" + std::to_string(i), cycle.Photos);
    Create(shoot);
    gBlockAt = t.At;
    gBlockSteps = 0;
    gBlockFiles.clear();
    for (const std::string& b : t.Block) gBlockFiles.push_back(shoot + "/" + b);
    SetPhotoChangeStepHook(BlockAtStep);
    TMessageBoxes boxes;
    {
      TFormRename dialog(nullptr, Form->ADOConnection1, shoot, Form->FolderLock());
      for (const std::string& n : ListOrder(cycle)) dialog.lbb->Items()->Add(n);
      dialog.Button1Click(nullptr);
    }
    SetPhotoChangeStepHook(nullptr);
    Application()->ProcessMessages();
    if (t.Told.empty()) {
      EXPECT_TRUE(boxes.Texts.empty()) << boxes.Texts.front();
    } else {
      ASSERT_EQ(boxes.Texts.size(), 1u);
      EXPECT_NE(boxes.Texts[0].find(t.Told), std::string::npos) << boxes.Texts[0];
    }
    std::set<std::string> files;
    std::map<int, std::string> nameOf;
    ReadFolder(shoot, files, nameOf);
    for (size_t k = 0; k < cycle.Photos.size(); ++k)
      EXPECT_EQ(nameOf[static_cast<int>(k)], t.After[k]) << "photo " << k;
    ExpectRowsFollowPhotos(cycle, shoot, files, nameOf);
    auto c = Open(shoot + "/ImageTag.dll");
    EXPECT_FALSE(PhotoRenamesPending(c.get()));
    // Opened again, the folder has nothing left to settle.
    Create(shoot);
    Application()->ProcessMessages();
    EXPECT_EQ(boxes.Texts.size(), t.Told.empty() ? 0u : 1u);
  }
}
