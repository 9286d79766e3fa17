// Shared by the program's tests: a fresh folder under the temporary folder (TMPDIR, else /tmp) for each test with
//   prog/      the program's installation: the shipped databases and thumb.png copied from the build, read-only
//              for the whole test (a test that installs more, or another version, does it through
//              ChangeInstallation), and found unchanged at its end
//   config/    XDG_CONFIG_HOME (the program's settings store and "Set.dat"), data/ XDG_DATA_HOME (the settings
//              database), cache/ XDG_CACHE_HOME, runtime/ XDG_RUNTIME_DIR (the work folders), home/ HOME
//   shoots/    shoot folders made by the test
// and helpers to make shoot folders, open databases, answer message boxes and drive windows.
// Everything runs on the headless display.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/programfiles.h"
#include "app/settings.h"
#include "imaging/codecs/iecodecs.h"
#include "platform/rtl/fileutils.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/winuser.h"
#include "tests/support/readonlyfolder.h"
#include "tests/support/tempfolder.h"

namespace apptest {

// The folder the build puts the shipped files in (beside the executable).
inline std::string ShippedDir() {
  if (const char* b = std::getenv("ORVANTA_BINARY_DIR")) return std::string(b) + "/app/";
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  return (exe.parent_path() / "../../app/").lexically_normal().string();
}

inline std::string SourceDir() {
  const char* s = std::getenv("ORVANTA_SOURCE_DIR");
  return s ? s : ".";
}

inline std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

inline void Key(UINT vk) {
  InjectKey(vk, true);
  InjectKey(vk, false);
}

// Runs F from a timer once the current modal loop (or message loop) gets to it.
inline void Later(std::function<void()> F) {
  auto* t = new TTimer(Application());
  t->SetInterval(1);
  t->SetOnTimer([t, F](TObject*) {
    t->SetEnabled(false);
    F();
  });
}

// A click with the left button at a point of a control's client area.
inline void ClickAt(TControl* C, int X, int Y) {
  POINT s = C->ClientToScreen(POINT{X, Y});
  InjectMouseButton(s.x, s.y, 0, true);
  InjectMouseButton(s.x, s.y, 0, false);
}
inline void Click(TControl* C) { ClickAt(C, C->Width() / 2, C->Height() / 2); }

// The text of the message box that is the active form now ("" when none is).
inline std::string MessageBoxText() {
  TCustomForm* f = Screen()->ActiveForm();
  if (!f) return "";
  for (int i = 0; i < f->ControlCount(); ++i)
    if (auto* l = dynamic_cast<TLabel*>(f->Controls(i))) return l->Caption();
  return "";
}

// Answers every message box that shows while it lives (Enter: OK, or Yes), keeping their texts.
// A box answered is marked through its Tag, not remembered by its address: the next box may be
// made where the last one was freed, and must still be answered.
class TMessageBoxes {
public:
  explicit TMessageBoxes(UINT Answer = VK_RETURN) {
    FTimer = new TTimer(Application());
    FTimer->SetInterval(1);
    FTimer->SetOnTimer([this, Answer](TObject*) {
      TCustomForm* f = Screen()->ActiveForm();
      if (!f || f->Tag() == kAnswered || f->ClassName() != std::string("TForm") || !f->Visible()) return;
      bool box = false;
      for (int i = 0; i < f->ControlCount(); ++i)
        if (dynamic_cast<TButton*>(f->Controls(i))) box = true;
      if (!box || MessageBoxText().empty()) return;
      f->SetTag(kAnswered);
      Texts.push_back(MessageBoxText());
      if (Answer == 'N') {
        Key(VK_TAB);
        Key(VK_SPACE);
      } else {
        Key(Answer);
      }
    });
  }
  ~TMessageBoxes() { delete FTimer; }
  std::vector<std::string> Texts;

private:
  static constexpr int kAnswered = 0x0A45;  // the Tag of a box answered (boxes start at 0)
  TTimer* FTimer;
};

// Expects the message boxes Boxes answered to have shown Told alone, or none when Told is empty.
inline void ExpectTold(const TMessageBoxes& Boxes, const std::string& Told) {
  if (Told.empty()) {
    EXPECT_TRUE(Boxes.Texts.empty()) << Boxes.Texts.front();
  } else {
    ASSERT_EQ(Boxes.Texts.size(), 1u);
    EXPECT_EQ(Boxes.Texts[0], Told);
  }
}

// Makes Paths unchangeable even for a privileged user (immutable flag) while it lives; Locked()
// is false where the file system has no such flag.
class TImmutable {
public:
  explicit TImmutable(std::vector<std::string> Paths) : FPaths(std::move(Paths)) {
    for (const std::string& p : FPaths)
      if (std::system(("chattr +i '" + p + "' 2>/dev/null").c_str()) != 0) return;
    FLocked = !std::ofstream(FPaths.back() + "/probe").is_open();
  }
  ~TImmutable() {
    for (const std::string& p : FPaths) std::system(("chattr -i '" + p + "' 2>/dev/null").c_str());
  }
  bool Locked() const { return FLocked; }

private:
  std::vector<std::string> FPaths;
  bool FLocked = false;
};

class AppFolder : public ::testing::Test {
protected:
  void SetUp() override {
    // The program starts the imaging library before its windows; so do the tests, once.
    static const bool imaging = (IEImagingStartup(), true);
    (void)imaging;
    ResetInputState();
    // Under the temporary folder (TMPDIR when set). The main window's folder tree lists the
    // folders on the way there with their neighbours, which other processes add and remove.
    ASSERT_TRUE(Folder.Made());
    Root = Folder.Path();
    Prog = Root + "/prog/";
    for (const char* d : {"/prog", "/config", "/data", "/home", "/shoots", "/cache", "/runtime"})
      std::filesystem::create_directories(Root + d);
    setenv("XDG_CONFIG_HOME", (Root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (Root + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (Root + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (Root + "/runtime").c_str(), 1);
    setenv("HOME", (Root + "/home").c_str(), 1);
    for (const char* f : {"ImageTag.dll", "sysset.dll", "thumb.png"})
      std::filesystem::copy_file(ShippedDir() + f, Prog + f);
    SetProgramFolder(Prog);
    Installation.Lock(Root + "/prog");
    Cwd = std::filesystem::current_path();
    const char* tmp = std::getenv("TMPDIR");
    HadTmpDir = tmp != nullptr;
    TmpDir = tmp ? tmp : "";
  }
  void TearDown() override {
    // A test that points TMPDIR into its folder must not leave the next test a folder that is
    // gone (the thumbnail stores of every later window go there).
    if (HadTmpDir)
      setenv("TMPDIR", TmpDir.c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::filesystem::current_path(Cwd);
    EndWorkFolder();
    SetProgramFolder("");
    EXPECT_EQ(Installation.Changes(), "") << "the program wrote into its installation";
    Installation.Unlock();
  }

  // Changes the installation, as installing another version would: it is writable while Change
  // runs, and read-only again after. What the program wrote there before fails the test.
  void ChangeInstallation(const std::function<void()>& Change) {
    EXPECT_EQ(Installation.Changes(), "") << "the program wrote into its installation";
    Installation.Unlock();
    Change();
    Installation.Lock(Root + "/prog");
  }
  // Installs the build's files (or folders) Names beside the others.
  void Install(const std::vector<std::string>& Names) {
    ChangeInstallation([&] {
      for (const std::string& n : Names)
        std::filesystem::copy(ShippedDir() + n, Prog + n, std::filesystem::copy_options::recursive);
    });
  }

  // A shoot folder with the given photo files (their content does not matter to the windows).
  std::string MakeShoot(const std::string& Name, const std::vector<std::string>& Files) {
    std::string dir = Root + "/shoots/" + Name;
    std::filesystem::create_directories(dir);
    for (const std::string& f : Files) WriteFile(dir + "/" + f, "jpeg");
    return dir;
  }
  static std::vector<std::string> Numbered(int Count) {
    std::vector<std::string> names;
    for (int i = 1; i <= Count; ++i) {
      char n[32];
      std::snprintf(n, sizeof n, "IMG_%04d.jpg", i);
      names.push_back(n);
    }
    return names;
  }
  static std::unique_ptr<TADOConnection> Open(const std::string& File) {
    auto c = std::make_unique<TADOConnection>();
    c->SetLoginPrompt(false);
    c->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + File);
    c->Open();
    return c;
  }
  // The values of Column in the rows of Sql, in the order returned.
  static std::vector<std::string> Column(TADOConnection* C, const std::string& Sql,
                                         const std::string& Name) {
    TADOQuery q;
    q.SetConnection(C);
    q.SetSQLText(Sql);
    q.Open();
    std::vector<std::string> out;
    for (; !q.Eof(); q.Next()) out.push_back(q.FieldByName(Name)->AsString());
    return out;
  }
  // Sets a switch of the user's settings database (made from the installed one when absent).
  void SetSwitch(const std::string& Table, const std::string& Column, bool On) {
    auto c = Open(WritableFile(kSettingsDbFileName));
    c->Execute("update " + Table + " set " + Column + "=" + (On ? "1" : "0"));
  }

  TTestFolder Folder{"orv_app_"};  // removed after TearDown, read-only parts included
  TReadOnlyFolder Installation;    // Prog, read-only (let go before Folder is removed)
  std::string Root, Prog;
  std::filesystem::path Cwd;
  bool HadTmpDir = false;
  std::string TmpDir;
};

// Frees a window a test made (null: nothing) and what it left on the thread (a message box's
// timer made before the next window is kept: nothing is freed when no window is open).
template <class T>
void FreeWindow(T*& Window) {
  if (!Window) return;
  delete Window;
  Window = nullptr;
  Application()->ProcessMessages();
  DestroyAllThreadWindows();
}

// Runs F on the window of class T once it is the active window (an operation's dialog has
// opened), from a timer of whatever loop runs then. A window that never comes fails the case
// instead of leaving it waiting.
template <class T>
void WhenActive(std::function<void(T*)> F) {
  auto* timer = new TTimer(Application());
  auto ticks = std::make_shared<int>(0);
  timer->SetInterval(1);
  timer->SetOnTimer([timer, F, ticks](TObject*) {
    if (auto* w = dynamic_cast<T*>(Screen()->ActiveForm())) {
      timer->SetEnabled(false);
      F(w);
      return;
    }
    if (++*ticks < 60000) return;  // far more ticks than the window takes to open
    timer->SetEnabled(false);
    ADD_FAILURE() << "the operation's window did not open";
    if (TCustomForm* f = Screen()->ActiveForm()) f->Close();
  });
}

}  // namespace apptest
