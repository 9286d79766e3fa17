// Where the program reads and writes: the installation is only read (every test of the program
// runs over a read-only one); what the program writes lies in the user's folders, first copied
// from the installed file, or in a work folder of its own process, made when needed, gone when
// the process ends and removed by the next start when the process was killed, never while it
// lives. Generated from fixed seeds: two programs started from one installation, each on a shoot
// of its own, run print staging, the simulation, the copy-out, the settings window or the
// spreadsheet export, the second one started at a chosen step of the first one's operation and
// either of them perhaps killed; each program ends with only its own photos.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/copyout.h"
#include "app/formdayin2.h"
#include "app/formsettings.h"
#include "app/formutil.h"
#include "app/maincontrols.h"
#include "app/printstaging.h"
#include "app/programfiles.h"
#include "app/seemain.h"
#include "app/settings.h"
#include "app/simulation.h"
#include "apptest.h"
#include "colouredphotos.h"
#include "platform/rtl/filereplace.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/db.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/spreadsheet.h"
#include "report/core/rptclass.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/output/rptpreview.h"
#include "tests/support/rerun.h"
#include "tests/support/tools.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// The work folders in Base (names "work-...").
std::vector<std::string> WorkFoldersIn(const std::string& Base) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Base, ec))
    if (e.path().filename().string().rfind("work-", 0) == 0) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class ProgramFiles : public AppFolder {};

}  // namespace

// The fixture every test of the program runs over: its installation cannot be written, by
// anyone, and a write that got through all the same is found.
TEST_F(ProgramFiles, TheInstallationOfEveryTestIsReadOnly) {
  ASSERT_TRUE(Installation.StopsWrites()) << "this file system lets the superuser write a read-only folder";
  EXPECT_FALSE(std::ofstream(Prog + "new.txt").is_open());
  EXPECT_FALSE(std::ofstream(Prog + "sysset.dll", std::ios::app).is_open());
  EXPECT_NE(::rename((Prog + "thumb.png").c_str(), (Prog + "moved.png").c_str()), 0);
  EXPECT_EQ(Installation.Changes(), "");
  // A change made all the same (with the lock lifted behind the fixture's back) is told.
  Installation.Unlock();
  WriteFile(Prog + "stray.txt", "x");
  EXPECT_EQ(Installation.Changes(), "changed: " + Root + "/prog\nmade: " + Prog + "stray.txt\n");
  fs::remove(Prog + "stray.txt");
  Installation.Lock(Root + "/prog");
}

// Each file the program writes lies in its place: the user's settings and data folders (first
// copied from the installed file, which stays as it was; a copy there already is kept) or the
// work folder of this process. A name not in the list is refused, and a needed file the
// installation lacks is named.
TEST_F(ProgramFiles, EachFileTheProgramWritesLiesInItsPlace) {
  Install({"dayin.dll", "xiaoguomulu.dll"});
  ChangeInstallation([&] { WriteFile(Prog + "Set.dat", "[Options]\r\nys=70\r\n"); });
  const std::string work = Root + "/runtime/orvanta/work-" + std::to_string(::getpid()) + "/";
  const struct {
    const char* Name;
    std::string Place;
    bool Copied;
  } cases[] = {
      {"dayin.dll", work, true},          {"xiaoguomulu.dll", work, true},
      {"photo", work, false},             {"temp.swf", work, false},
      {"OK.swf", work, false},            {"Set.dat", Root + "/config/orvanta/", true},
      {"sysset.dll", Root + "/data/orvanta/", true},
  };
  ASSERT_EQ(std::size(cases), kProgramFileCount);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = WritableFile(c.Name);
    EXPECT_EQ(path, c.Place + c.Name);
    EXPECT_EQ(fs::exists(path), c.Copied);
    if (c.Copied) {
      EXPECT_EQ(ReadFile(path), ReadFile(Prog + c.Name));
      EXPECT_EQ(::access(path.c_str(), W_OK), 0);
    }
  }
  EXPECT_EQ(ProgramPlaceFolder(TProgramPlace::Work), work);
  // A copy the user has is the user's: kept as it is.
  WriteFile(Root + "/config/orvanta/Set.dat", "[Options]\r\nys=40\r\n");
  EXPECT_EQ(ReadFile(WritableFile(kSetDatFileName)), "[Options]\r\nys=40\r\n");
  // Nothing of the copies is left beside them.
  for (const std::string& folder : {work, Root + "/config/orvanta/", Root + "/data/orvanta/"})
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().find(".orvanta-part-"), std::string::npos) << e.path();
  EXPECT_THROW(WritableFile("rose.rp3"), EProgramFileError);
  // A settings file the installation does not bring is simply not there yet; a needed database
  // it lacks is told with its name.
  fs::remove(Root + "/config/orvanta/Set.dat");
  ChangeInstallation([&] {
    fs::remove(Prog + "Set.dat");
    fs::remove(Prog + "sysset.dll");
  });
  EXPECT_FALSE(fs::exists(WritableFile(kSetDatFileName)));
  fs::remove(Root + "/data/orvanta/sysset.dll");
  try {
    WritableFile(kSettingsDbFileName);
    ADD_FAILURE() << "no error without the installed settings database";
  } catch (const EProgramFileError& E) {
    EXPECT_NE(E.Message().find(Prog + "sysset.dll"), std::string::npos) << E.Message();
    EXPECT_NE(E.Message().find("missing"), std::string::npos) << E.Message();
  }
  EXPECT_FALSE(fs::exists(Root + "/data/orvanta/sysset.dll"));
}

// The work folder lies under $XDG_RUNTIME_DIR, else the user's cache folder, else the temporary
// folder; a process makes one, named after it, and it goes with EndWorkFolder (the process's end).
TEST_F(ProgramFiles, TheWorkFolderIsNamedAfterTheProcessAndGoesWithIt) {
  const std::string pid = std::to_string(::getpid());
  const std::string runtime = Root + "/runtime/orvanta/work-" + pid + "/";
  EXPECT_EQ(ProgramPlaceFolder(TProgramPlace::Work), runtime);
  EXPECT_TRUE(fs::is_directory(runtime));
  struct stat st {};
  ASSERT_EQ(::stat(runtime.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  WriteFile(runtime + "scratch", "x");
  EndWorkFolder();
  EXPECT_FALSE(fs::exists(runtime));
  EXPECT_EQ(WorkFoldersIn(Root + "/runtime/orvanta"), std::vector<std::string>{});
  // Without a runtime folder: the user's cache folder.
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(ProgramPlaceFolder(TProgramPlace::Work), Root + "/cache/orvanta/work-" + pid + "/");
  // A folder the environment moves to gives a new one; the old one goes.
  setenv("XDG_RUNTIME_DIR", (Root + "/runtime").c_str(), 1);
  EXPECT_EQ(ProgramPlaceFolder(TProgramPlace::Work), runtime);
  EXPECT_EQ(WorkFoldersIn(Root + "/cache/orvanta"), std::vector<std::string>{});
  // A folder removed under the program is made again.
  fs::remove_all(runtime);
  EXPECT_EQ(WritableFile("photo"), runtime + "photo");
  EXPECT_TRUE(fs::is_directory(runtime));
}

// A program killed leaves its work folder; the next program that starts removes it. A program
// that lives keeps its own, whoever starts meanwhile; it ends, and its folder goes with it.
TEST_F(ProgramFiles, AKilledProgramsFolderGoesAtTheNextStartALivingOnesStays) {
  const char* order = std::getenv("ORVANTA_WORK_FOLDER_CHILD");
  if (order) {
    const std::string role = std::string(order).substr(0, 1), root = std::string(order).substr(2);
    Installation.Unlock();
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    SetProgramFolder(root + "/prog/");
    const std::string staging = WritableFile(kStagingDbFileName);
    WriteFile(ExtractFilePath(staging) + "mine", std::to_string(::getpid()));
    if (role == "K") ::kill(::getpid(), SIGKILL);
    // "L": lives until told to end through the pipe, then ends as a program does.
    const int pipe = ::open((root + "/pipe").c_str(), O_RDONLY);
    char c;
    while (::read(pipe, &c, 1) > 0) {
    }
    std::exit(0);
  }
  Install({"dayin.dll"});
  const std::string base = Root + "/runtime/orvanta/";
  const std::string order1 = "K|" + Root;
  const pid_t killed = StartThisCaseAgain("ORVANTA_WORK_FOLDER_CHILD", order1, Root, "", Root);
  ASSERT_GT(killed, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_EQ(WorkFoldersIn(base), std::vector<std::string>{"work-" + std::to_string(killed)});
  // A living program: started, it holds its folder while this one starts.
  ASSERT_EQ(::mkfifo((Root + "/pipe").c_str(), 0600), 0);
  const pid_t living = StartThisCaseAgain("ORVANTA_WORK_FOLDER_CHILD", "L|" + Root, Root, "", Root);
  ASSERT_GT(living, 0);
  // Opened for writing once the child reads it: its folder is made by then.
  const int pipe = ::open((Root + "/pipe").c_str(), O_WRONLY);
  ASSERT_GE(pipe, 0);
  const std::string own = "work-" + std::to_string(::getpid());
  StartWorkFolder();  // this program's start
  // Both, in the sorted order WorkFoldersIn gives (the names sort as text: "work-10012" before
  // "work-9988").
  std::vector<std::string> both{own, "work-" + std::to_string(living)};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(WorkFoldersIn(base), both);
  EXPECT_EQ(ReadFile(base + "work-" + std::to_string(living) + "/mine"), std::to_string(living));
  EXPECT_EQ(SweepGoneWorkFolders(), 0);
  ::close(pipe);
  ASSERT_EQ(::waitpid(living, &status, 0), living);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(WorkFoldersIn(base), std::vector<std::string>{own});
}

// A program ended by SIGTERM (a kill, a shutdown), SIGHUP (its session ends) or SIGINT removes its
// work folder as a normal end does, and still ends by that signal.
TEST_F(ProgramFiles, AProgramEndedByASignalRemovesItsWorkFolder) {
  if (const char* order = std::getenv("ORVANTA_SIGNALLED_CHILD")) {
    const std::string o = order;
    const size_t bar = o.find('|');
    const int signal = std::stoi(o.substr(0, bar));
    const std::string root = o.substr(bar + 1);
    Installation.Unlock();
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    SetProgramFolder(root + "/prog/");
    EndWorkFolderOnSignals();
    const std::string staging = WritableFile(kStagingDbFileName);
    WriteFile(ExtractFilePath(staging) + "mine", std::to_string(::getpid()));
    ::kill(::getpid(), signal);
    for (;;) ::pause();
  }
  Install({"dayin.dll"});
  const std::string base = Root + "/runtime/orvanta/";
  const std::string own = "work-" + std::to_string(::getpid());
  StartWorkFolder();
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    const pid_t child =
        StartThisCaseAgain("ORVANTA_SIGNALLED_CHILD", std::to_string(signal) + "|" + Root, Root, "", Root);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    // Gone without a later start sweeping it; this program's own stays.
    EXPECT_EQ(WorkFoldersIn(base), std::vector<std::string>{own});
  }
}

// The user's first copy of the settings database killed at each step of its making: the name
// holds no file or the whole copy, and the next start makes or keeps it whole and leaves nothing
// of the killed one.
TEST_F(ProgramFiles, AFirstCopyKilledAnywhereLeavesNoPartOfIt) {
  if (const char* order = std::getenv("ORVANTA_FIRST_COPY_CHILD")) {
    const std::string root = std::string(order).substr(2);
    static int killAt = 0;
    killAt = order[0] - '0';
    Installation.Unlock();
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    SetProgramFolder(root + "/prog/");
    SetFileReplaceStepHook([](int Step) {
      if (Step == killAt) ::kill(::getpid(), SIGKILL);
    });
    WritableFile(kSettingsDbFileName);
    ::_exit(3);
  }
  const std::string own = Root + "/data/orvanta/sysset.dll";
  for (int step = 0; step <= 2; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    TTestFolder::Remove(Root + "/data/orvanta");
    const pid_t child = StartThisCaseAgain("ORVANTA_FIRST_COPY_CHILD", std::to_string(step) + "|" + Root, Root, "", Root);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    if (fs::exists(own)) {
      EXPECT_EQ(ReadFile(own), ReadFile(Prog + "sysset.dll"));
    }
    EXPECT_EQ(fs::exists(own), step == 2);
    // The next start: the copy whole, nothing else.
    EXPECT_EQ(ReadFile(WritableFile(kSettingsDbFileName)), ReadFile(Prog + "sysset.dll"));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(Root + "/data/orvanta")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"sysset.dll"});
  }
}

namespace {

// ---- two programs started from one installation ----

enum class TInstOp { Print, Simulation, CopyOut, Settings, Export, Count };
const char* const kInstOpNames[] = {"print staging", "simulation", "copy-out", "settings", "export"};
constexpr int kInstPhotos = 5;
constexpr int kInstOps = static_cast<int>(TInstOp::Count);

// One generated case: A's operation and B's, the step of A's operation at which B starts (B
// runs its operation whole meanwhile, A waiting; -k: at step k of A's start, the first start of
// the user, while A makes the user's copy of the settings database and before that copy takes
// its name), and who is killed: A right
// after B has ended, or B at a step of its own.
struct TInstCase {
  int N = 0;  // its place among the cases
  TInstOp OpA, OpB;
  int At = 0;
  bool KillA = false;
  int KillB = 0;  // B's step it is killed at (0: never)
  std::string Trace() const {
    return std::string(kInstOpNames[static_cast<int>(OpA)]) + " with " + kInstOpNames[static_cast<int>(OpB)] +
           (At < 0 ? " started at step " + std::to_string(-At) + " of A's first start"
                   : " started at step " + std::to_string(At)) +
           (KillA ? ", A killed" : "") + (KillB ? ", B killed at step " + std::to_string(KillB) : "");
  }
  std::string Order(const std::string& Role, const std::string& Root) const {
    return Role + "|" + std::to_string(N) + "|" + std::to_string(static_cast<int>(OpA)) + "|" +
           std::to_string(static_cast<int>(OpB)) + "|" + std::to_string(At) + "|" + std::to_string(KillA) + "|" +
           std::to_string(KillB) + "|" + Root;
  }
};

// The steps each operation has on a shoot of kInstPhotos photos (fewer would do no harm: B is
// started after the operation at the latest).
const int kInstOpSteps[] = {8, 24, 26, 3, 3};

// Every operation of A beside every operation of B, B started at a step drawn from A's operation;
// per operation of A a case with A killed and one with B killed; and per operation
// of B one started during A's first start.
std::vector<TInstCase> InstCases(unsigned Seed) {
  std::mt19937 random(Seed);
  std::vector<TInstCase> cases;
  auto add = [&](int A, int B) -> TInstCase& {
    TInstCase c;
    c.N = static_cast<int>(cases.size());
    c.OpA = static_cast<TInstOp>(A);
    c.OpB = static_cast<TInstOp>(B);
    c.At = static_cast<int>(random() % static_cast<unsigned>(kInstOpSteps[A])) + 1;
    cases.push_back(c);
    return cases.back();
  };
  for (int a = 0; a < kInstOps; ++a)
    for (int b = 0; b < kInstOps; ++b) add(a, b);
  for (int a = 0; a < kInstOps; ++a) {
    add(a, static_cast<int>(random() % kInstOps)).KillA = true;
    TInstCase& c = add(a, static_cast<int>(random() % kInstOps));
    c.KillB = static_cast<int>(random() % static_cast<unsigned>(kInstOpSteps[static_cast<int>(c.OpB)] + 1)) + 1;
  }
  for (int b = 0; b < kInstOps; ++b) add(static_cast<int>(random() % kInstOps), b).At = -static_cast<int>(random() % 2) - 1;
  return cases;
}

// The child's steps: a photo done by an operation (the points where it lets messages run), each
// step of a file replacement (a copy of an installed file, a settings file, a workbook, a copied
// photo), and the showing of the simulation's movie.
int gInstSteps = 0;
std::function<void()> gInstAtStep;
void InstStep() {
  ++gInstSteps;
  if (gInstAtStep) gInstAtStep();
}
void InstReplaceStep(int) { InstStep(); }

// The photos of a movie the simulation spliced: each slot's picture, found through the length
// the splice patched into the slot's field.
std::vector<std::string> MoviePhotos(const std::string& Movie, const std::vector<TSimTemplateRow>& Rows) {
  std::vector<std::string> photos;
  size_t at = 0;
  int64_t inTemplate = 0;
  for (const TSimTemplateRow& r : Rows) {
    const int64_t field = static_cast<int64_t>(at) + (r.Offset - 5 - inTemplate);
    at += r.D.size();
    inTemplate += static_cast<int64_t>(r.D.size());
    if (!r.HasSlot()) continue;
    if (field < 0 || static_cast<size_t>(field) + 4 > Movie.size()) return {};
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<uint8_t>(Movie[static_cast<size_t>(field + i)]);
    if (length < 2 || at + length - 2 > Movie.size()) return {};
    photos.push_back(Movie.substr(at, length - 2));
    at += length - 2;
    inTemplate += r.PictureSize;
  }
  return photos;
}

class OneInstallation : public AppFolder {
protected:
  void SetUp() override {
    AppFolder::SetUp();
    Install({"dayin.dll", "rose.rp3", "xiaoguomulu.dll", "xiaoguotu"});
    WriteFile(Root + "/config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + Root + "/documents\"\n");
    // The system values a first start sets, set already: the programs' starts only read the
    // settings store then (a write holds its lock across the replacement's steps, where A may
    // start B and wait for it).
    WriteSystemShortDateFormat("yyyy-MM-dd");
    WriteExplorerHidden(2);
  }
  void TearDown() override {
    Close();
    AppFolder::TearDown();
  }
  void Close() { FreeWindow(Form); }

  // The customer and the shoot of a program: A's photos are 0 ... 4, B's 5 ... 9.
  static std::string Customer(const std::string& Role) { return Role == "A" ? "Alice" : "Bobby"; }
  std::string ShootOf(const std::string& Role) const {
    return Root + "/shoots/" + (Role == "A" ? "80013578-" : "80013579-") + Customer(Role);
  }
  static int FirstId(const std::string& Role) { return Role == "A" ? 0 : kInstPhotos; }
  static std::string PhotoName(const std::string& Role, int K) {
    return (Role == "A" ? "a" : "b") + std::to_string(K + 1) + ".jpg";
  }
  // Every photo picked with one requirement.
  void MakeShoot(const std::string& Role) {
    const std::string shoot = ShootOf(Role);
    fs::create_directories(shoot);
    for (int k = 0; k < kInstPhotos; ++k) WriteColouredPhoto(shoot + "/" + PhotoName(Role, k), FirstId(Role) + k);
    PrepareCatalog(shoot, Prog);
    auto c = Open(shoot + "/ImageTag.dll");
    for (int k = 0; k < kInstPhotos; ++k)
      c->Execute("insert into pic (fname, dalei, yongtu) values ('" + PhotoName(Role, k) +
                 "', 'Album', 'Album  [Quantity]1  [Size]5x7')");
  }

  // Starts this case again as Role and answers its exit code, or -9 when it was killed.
  int RunChild(const std::string& Role, const TInstCase& C) {
    const std::string temp = Root + "/child-" + Role + std::to_string(++FChildren);
    fs::create_directories(temp);
    const pid_t child = StartThisCaseAgain("ORVANTA_ONE_INSTALLATION", C.Order(Role, Root), temp,
                                           temp + "/output.txt", Root);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    const std::string said = ReadFile(temp + "/output.txt");
    TTestFolder::Remove(temp);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return -9;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    if (code != 0)
      std::fprintf(stderr, "%s said:\n%s\n", Role.c_str(), said.substr(said.size() > 3000 ? said.size() - 3000 : 0).c_str());
    return code;
  }

  // What a program's operation gave, as key=value lines in the results folder.
  void Record(const std::string& Role, const std::string& Key, const std::string& Value) {
    std::ofstream(FResults + "/" + Role + ".txt", std::ios::app) << Key << "=" << Value << "\n";
  }
  std::map<std::string, std::string> Results(const std::string& Role) const {
    std::map<std::string, std::string> out;
    std::istringstream in(ReadFile(FResults + "/" + Role + ".txt"));
    for (std::string line; std::getline(in, line);) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }

  // Runs Op in the open window as a person does, and records what it gave.
  void RunOperation(TInstOp Op, const std::string& Role, const std::string& Case) {
    switch (Op) {
      case TInstOp::Print: {
        Form->BitBtn3->OnClick(Form->BitBtn3);
        Application()->ProcessMessages();
        std::set<std::string> names;
        for (int i = 0; i < Screen()->FormCount(); ++i)
          if (auto* w = dynamic_cast<TFormdayin2*>(Screen()->Forms(i))) {
            auto* pages = static_cast<TrptPreviewPages*>(w->fr1->PreviewPages());
            for (int p = 0; p < w->rptP1->GetPageCount(); ++p)
              for (TrptComponent* c : pages->PageAt(p)->Objects)
                if (auto* m = dynamic_cast<TrptCustomMemoView*>(c)) {
                  const std::string t = Trim(m->Text());
                  if (t.size() > 4 && t.compare(t.size() - 4, 4, ".jpg") == 0) names.insert(t);
                }
          }
        std::string joined;
        for (const std::string& n : names) joined += n + ";";
        Record(Role, "sheet", joined);
        break;
      }
      case TInstOp::Simulation: {
        Form->Button1Click(nullptr);
        Application()->ProcessMessages();
        GridSelectAll(Form->ImageryMView1);
        GridSetSelectedImage(Form->ImageryMView3, 0);
        ShowSimulationMovie = [this, Role](TFormSeeMain*) {
          InstStep();  // the movie is read by its window after the drop's end
          const std::string templ = GridCaption(Form->ImageryMView3, GridSelectedImage(Form->ImageryMView3)).Text;
          const std::string movie = ReadFile(WritableFile(kSimMovieFileName));
          std::vector<TSimTemplateRow> rows;
          auto c = Open(InstalledFile(std::string(kSimTemplateFolder) + "/" + templ));
          TADOQuery q;
          q.SetConnection(c.get());
          q.SetSQLText("select * from a2");
          q.Open();
          for (; !q.Eof(); q.Next()) {
            TSimTemplateRow r;
            for (auto [field, column] : {std::pair{&r.A, "a"}, std::pair{&r.B, "b"}, std::pair{&r.C, "c"}})
              if (!q.FieldByName(column)->IsNull()) *field = q.FieldByName(column)->AsString();
            if (!q.FieldByName("d")->IsNull()) r.D = static_cast<TBlobField*>(q.FieldByName("d"))->AsBytes();
            rows.push_back(r);
          }
          SimCheckTemplate(rows, templ);
          std::string ids;
          int k = 0;
          for (const std::string& photo : MoviePhotos(movie, rows)) {
            const std::string file = FResults + "/" + Role + "-slot" + std::to_string(k++) + ".jpg";
            WriteFile(file, photo);
            ids += std::to_string(IdOfPhoto(file)) + ";";
          }
          Record(Role, "movie", ids);
        };
        // Dropped over no thumbnail: on the template selected.
        Form->ImageryMView3DragDrop(Form->ImageryMView3, Form->ImageryMView1, 1, Form->ImageryMView3->ClientHeight() - 2);
        Application()->ProcessMessages();
        ShowSimulationMovie = nullptr;
        break;
      }
      case TInstOp::CopyOut: {
        const std::string out = Root + "/out/" + Case;
        fs::create_directories(out);
        WhenActive<TFormDaoChushezhi>([this, out, Role](TFormDaoChushezhi* Tips) {
          WhenActive<TFormdaochuPATH>([this, out, Role](TFormdaochuPATH* Dialog) {
            Dialog->Edit1->SetText(out);
            Dialog->Button2Click(nullptr);
            Record(Role, "copy", Dialog->OutputFolder());
            Dialog->Close();
          });
          Tips->BitBtn1Click(nullptr);
        });
        Form->N31->Click();
        Application()->ProcessMessages();
        break;
      }
      case TInstOp::Settings: {
        const std::string type = "Type " + Role + " " + Case;
        Later([this, type] {
          auto* s = dynamic_cast<TFormsysset*>(Form->SettingsWindow());
          ASSERT_NE(s, nullptr);
          Application()->ProcessMessages();
          s->DBEdit1->SetFocus();
          InjectText(type);
          Application()->ProcessMessages();
          s->Button1Click(s->Button1);
          s->ComboBox1->SetText("70");
          s->Button11Click(s->Button11);
          s->Close();
        });
        Click(Form->BitBtn5);
        Application()->ProcessMessages();
        Record(Role, "type", type);
        break;
      }
      case TInstOp::Export:
        Form->n32->Click();
        Application()->ProcessMessages();
        Record(Role, "workbook", LastSpreadsheetFile());
        break;
      case TInstOp::Count: break;
    }
  }

  // The child's side. A opens its shoot and runs its operation, starting B at step At; B opens
  // its own shoot and runs its operation whole (perhaps killed on the way). Exit codes: 0 as
  // expected, 8 B ended otherwise than planned, 9 the window could not open its shoot.
  [[noreturn]] void InChild(const std::string& Order) {
    std::vector<std::string> f;
    std::istringstream in(Order);
    for (std::string part; f.size() < 7 && std::getline(in, part, '|');) f.push_back(part);
    std::string root;
    std::getline(in, root);
    TInstCase c;
    c.N = std::stoi(f[1]);
    c.OpA = static_cast<TInstOp>(std::stoi(f[2]));
    c.OpB = static_cast<TInstOp>(std::stoi(f[3]));
    c.At = std::stoi(f[4]);
    c.KillA = f[5] == "1";
    c.KillB = std::stoi(f[6]);
    const std::string role = f[0];
    // The installation, the user's folders and the shoots are the first test's: one user
    // started both programs from one installation.
    Installation.Unlock();
    Root = root;
    Prog = root + "/prog/";
    FResults = root + "/results";
    SetProgramFolder(Prog);
    for (const char* v : {"XDG_CONFIG_HOME=config", "XDG_DATA_HOME=data", "XDG_CACHE_HOME=cache",
                          "XDG_RUNTIME_DIR=runtime", "HOME=home"}) {
      const std::string s = v;
      setenv(s.substr(0, s.find('=')).c_str(), (root + "/" + s.substr(s.find('=') + 1)).c_str(), 1);
    }
    TMessageBoxes boxes;
    SetPhotoOperationYieldHook(InstStep);
    SetFileReplaceStepHook(InstReplaceStep);
    const std::string caseName = "case" + std::to_string(c.N);
    const TInstOp op = role == "A" ? c.OpA : c.OpB;
    bool started = false;
    auto startB = [&] {
      if (started) return;
      started = true;
      const int b = RunChild("B", c);
      if (b != (c.KillB ? -9 : 0)) ::_exit(8);
      if (c.KillA) ::kill(::getpid(), SIGKILL);
    };
    int opStart = 0;
    bool inOperation = false;
    if (role == "A")
      gInstAtStep = [&] {
        if (c.At < 0 ? !inOperation && gInstSteps >= -c.At : inOperation && gInstSteps - opStart >= c.At) startB();
      };
    else
      gInstAtStep = [&] {
        if (c.KillB && gInstSteps >= c.KillB) ::kill(::getpid(), SIGKILL);
      };
    Form = new TFormSeeMain(nullptr);
    Form->SetCommandLine({ShootOf(role) + "/"});
    Form->FinishCreate();
    Form->Show();
    Application()->ProcessMessages();
    if (GridImageCount(Form->ImageryMView1) != kInstPhotos) ::_exit(9);
    if (role == "A" && c.At == 0) startB();
    opStart = gInstSteps;
    inOperation = true;
    RunOperation(op, role, caseName);
    if (role == "A") startB();  // after the operation when it had fewer steps
    if (role == "B" && c.KillB) ::kill(::getpid(), SIGKILL);
    for (const std::string& t : boxes.Texts) Record(role, "told", t);
    Close();
    // As the program ends: its work folder goes.
    EndWorkFolder();
    ::_exit(0);
  }

  // What a program that was not killed must have got: only its own photos, all of them.
  void ExpectOwn(TInstOp Op, const std::string& Role, const std::string& Other) {
    SCOPED_TRACE(Role);
    const std::map<std::string, std::string> r = Results(Role);
    std::set<int> own, theirs;
    for (int k = 0; k < kInstPhotos; ++k) {
      own.insert(FirstId(Role) + k);
      theirs.insert(FirstId(Other) + k);
    }
    switch (Op) {
      case TInstOp::Print: {
        std::string want;
        std::set<std::string> names;
        for (int k = 0; k < kInstPhotos; ++k) names.insert(PhotoName(Role, k));
        for (const std::string& n : names) want += n + ";";
        EXPECT_EQ(r.count("sheet") ? r.at("sheet") : "<none>", want) << "the picking sheet";
        break;
      }
      case TInstOp::Simulation: {
        ASSERT_TRUE(r.count("movie")) << "no movie was shown";
        std::istringstream ids(r.at("movie"));
        int slots = 0;
        for (std::string id; std::getline(ids, id, ';'); ++slots)
          EXPECT_TRUE(own.count(std::stoi(id))) << "the movie shows photo " << id;
        EXPECT_GT(slots, 0);
        break;
      }
      case TInstOp::CopyOut: {
        ASSERT_TRUE(r.count("copy"));
        const std::string out = r.at("copy");
        EXPECT_NE(out.find(Customer(Role)), std::string::npos) << out;
        std::set<int> copied;
        for (const auto& e : fs::recursive_directory_iterator(out))
          if (e.path().extension() == ".jpg") copied.insert(IdOfPhoto(e.path().string()));
        EXPECT_EQ(copied, own) << out;
        break;
      }
      case TInstOp::Settings: {
        ASSERT_TRUE(r.count("type"));
        auto c = Open(Root + "/data/orvanta/sysset.dll");
        const std::vector<std::string> types = Column(c.get(), "select * from yongtu", "yongtu");
        EXPECT_TRUE(std::find(types.begin(), types.end(), r.at("type")) != types.end()) << r.at("type") << " was lost";
        break;
      }
      case TInstOp::Export: {
        ASSERT_TRUE(r.count("workbook"));
        const std::string book = r.at("workbook");
        ASSERT_FALSE(book.empty());
        // The workbook's texts, as a spreadsheet program reads them.
        const std::string dump = Root + "/sheet-" + Role + ".txt";
        const std::string cmd = PythonCommand() + " -c \"import sys,zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1])"
                                ".read('xl/sharedStrings.xml').decode())\" '" + book + "' > '" + dump + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const std::string texts = ReadFile(dump);
        EXPECT_NE(texts.find(Customer(Role)), std::string::npos) << book;
        EXPECT_EQ(texts.find(Customer(Other)), std::string::npos) << book << " is " << Other << "'s";
        for (int k = 0; k < kInstPhotos; ++k) {
          EXPECT_NE(texts.find(PhotoName(Role, k)), std::string::npos) << book;
          EXPECT_EQ(texts.find(PhotoName(Other, k)), std::string::npos) << book;
        }
        break;
      }
      case TInstOp::Count: break;
    }
  }

  TFormSeeMain* Form = nullptr;
  std::string FResults;
  int FChildren = 0;
};

// The cases run as four suites of their own (part P takes the cases whose place is P modulo
// kInstParts), so that no one part runs for long.
constexpr size_t kInstParts = 4;
class OneInstallationParts : public OneInstallation, public ::testing::WithParamInterface<size_t> {};

}  // namespace

// Two programs started from one read-only installation, the second at a step of the first one's
// operation, either perhaps killed: each ends with only its own photos (the sheet, the movie,
// the copies, the workbook), the settings each saved are kept, the installation stays as it was,
// and the next start leaves no work folder behind.
TEST_P(OneInstallationParts, EachProgramGetsOnlyItsOwnPhotos) {
  if (const char* order = std::getenv("ORVANTA_ONE_INSTALLATION")) InChild(order);
  MakeShoot("A");
  MakeShoot("B");
  const std::vector<TInstCase> cases = InstCases(113);
  for (size_t n = GetParam(); n < cases.size(); n += kInstParts) {
    const TInstCase& c = cases[n];
    SCOPED_TRACE(c.Trace());
    FResults = Root + "/results";
    TTestFolder::Remove(FResults);
    fs::create_directories(FResults);
    if (c.At < 0) {
      // The user's first start: no settings of theirs yet.
      fs::remove(Root + "/data/orvanta/sysset.dll");
      fs::remove(Root + "/config/orvanta/Set.dat");
    }
    const int a = RunChild("A", c);
    ASSERT_EQ(a, c.KillA ? -9 : 0) << "A's exit";
    if (!c.KillA) ExpectOwn(c.OpA, "A", "B");
    if (!c.KillB) ExpectOwn(c.OpB, "B", "A");
    for (const char* role : {"A", "B"})
      for (const auto& [key, value] : Results(role))
        EXPECT_TRUE(key != "told" || value.find("cannot") == std::string::npos) << role << " was told: " << value;
    EXPECT_EQ(Installation.Changes(), "") << "a program wrote into its installation";
    // The next start removes what a killed program left; nothing else is left.
    StartWorkFolder();
    EndWorkFolder();
    EXPECT_EQ(WorkFoldersIn(Root + "/runtime/orvanta"), std::vector<std::string>{});
    if (HasFailure()) return;
  }
}
INSTANTIATE_TEST_SUITE_P(Part1, OneInstallationParts, ::testing::Values(size_t{0}));
INSTANTIATE_TEST_SUITE_P(Part2, OneInstallationParts, ::testing::Values(size_t{1}));
INSTANTIATE_TEST_SUITE_P(Part3, OneInstallationParts, ::testing::Values(size_t{2}));
INSTANTIATE_TEST_SUITE_P(Part4, OneInstallationParts, ::testing::Values(size_t{3}));
