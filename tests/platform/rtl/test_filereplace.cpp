// Replacing a file (TFileReplacement and the writers on it): links followed, owner, group and
// mode kept, refusals that name their cause and change nothing, kills that leave only whole
// files, and the one sweep of what killed writers left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/filereplace.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/inifiles.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/fileaccess.h"
#include "tests/support/rerun.h"
#include "tests/support/syscallfaults.h"
#include "tests/support/tempfolder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadReplaced(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The entries of a folder, links not followed, sorted.
std::vector<std::string> EntriesOf(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ReplaceUmask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// One writer that replaces a file: Write gives the new content ("[Options]\nnew=2\n" holds
// "new=2") and answers whether it succeeded, with the cause when it did not.
struct TReplaceWriter {
  const char* Name;
  std::function<bool(const std::string& Path, std::string& Error)> Write;
};

const std::vector<TReplaceWriter>& ReplaceWriters() {
  static const std::vector<TReplaceWriter> writers = {
      {"ReplaceFileContent",
       [](const std::string& Path, std::string& Error) { return ReplaceFileContent(Path, "[Options]\nnew=2\n", &Error); }},
      {"by name",  // a library that is given the temporary file's name and writes it itself
       [](const std::string& Path, std::string& Error) {
         TFileReplacement file(Path);
         if (!file.Begin()) {
           Error = file.ErrorText();
           return false;
         }
         std::ofstream(file.TempName(), std::ios::binary | std::ios::trunc) << "[Options]\nnew=2\n";
         if (file.Commit()) return true;
         Error = file.ErrorText();
         return false;
       }},
      {"TIniFile",
       [](const std::string& Path, std::string& Error) {
         try {
           TIniFile ini(Path);
           ini.WriteInteger("Options", "new", 2);
           return true;
         } catch (const Exception& e) {
           Error = e.Message();
           return false;
         }
       }},
      {"TMemIniFile",
       [](const std::string& Path, std::string& Error) {
         try {
           TMemIniFile ini(Path);
           ini.WriteInteger("Options", "new", 2);
           ini.UpdateFile();
           return true;
         } catch (const Exception& e) {
           Error = e.Message();
           return false;
         }
       }},
  };
  return writers;
}

const char kOldIni[] = "[Options]\nold=1\n";

// A shape of what a name stands for. Made in a folder of its own with subfolders a and b: Name
// is what the writer is given, Target the file it should reach.
struct TReplaceShape {
  const char* What;
  std::string Name, Target;
  std::function<void(const std::string& Root)> Make;
  int Refused;        // 0 when the write succeeds, else the cause (errno)
  const char* Says;   // what the text of a refusal holds
  bool OtherOwner;    // the target belongs to another user (tests run as the superuser)
};

void MakeFile(const std::string& Path, const char* Content = kOldIni, mode_t Mode = 0640) {
  std::ofstream(Path, std::ios::binary) << Content;
  ::chmod(Path.c_str(), Mode);
}

const std::vector<TReplaceShape>& ReplaceShapes() {
  static const std::vector<TReplaceShape> shapes = {
      {"plain", "a/r.ini", "a/r.ini", [](const std::string& R) { MakeFile(R + "a/r.ini"); }, 0, "", false},
      {"new file", "a/r.ini", "a/r.ini", [](const std::string&) {}, 0, "", false},
      {"absolute link", "a/r.ini", "b/r.ini",
       [](const std::string& R) {
         MakeFile(R + "b/r.ini");
         fs::create_symlink(R + "b/r.ini", R + "a/r.ini");
       },
       0, "", false},
      {"relative chain", "a/r.ini", "b/r.ini",
       [](const std::string& R) {
         MakeFile(R + "b/r.ini");
         fs::create_symlink("s.ini", R + "a/r.ini");
         fs::create_symlink("../b/r.ini", R + "a/s.ini");
       },
       0, "", false},
      {"dangling link", "a/r.ini", "b/new.ini",
       [](const std::string& R) { fs::create_symlink("../b/new.ini", R + "a/r.ini"); }, 0, "", false},
      {"other owner through a link", "a/r.ini", "b/r.ini",
       [](const std::string& R) {
         MakeFile(R + "b/r.ini");
         ::chown((R + "b/r.ini").c_str(), 12345, 12345);
         ::chmod((R + "b/r.ini").c_str(), 0640);
         fs::create_symlink("../b/r.ini", R + "a/r.ini");
       },
       0, "", true},
      {"loop", "a/r.ini", "a/r.ini",
       [](const std::string& R) {
         fs::create_symlink("s.ini", R + "a/r.ini");
         fs::create_symlink("r.ini", R + "a/s.ini");
       },
       ELOOP, "cannot be followed", false},
      {"hard link", "a/r.ini", "a/r.ini",
       [](const std::string& R) {
         MakeFile(R + "a/r.ini");
         fs::create_hard_link(R + "a/r.ini", R + "b/second.ini");
       },
       EMLINK, "other names", false},
      {"read-only file", "a/r.ini", "a/r.ini", [](const std::string& R) { MakeFile(R + "a/r.ini", kOldIni, 0444); },
       EACCES, "is read-only", false},
      {"link into a missing folder", "a/r.ini", "c/r.ini",
       [](const std::string& R) { fs::create_symlink("../c/r.ini", R + "a/r.ini"); }, ENOENT, "cannot be written",
       false},
      {"read-only folder", "a/r.ini", "a/r.ini",
       [](const std::string& R) {
         MakeFile(R + "a/r.ini");
         ::chmod((R + "a").c_str(), 0555);
       },
       EACCES, "cannot be written", false},
  };
  return shapes;
}

class FileReplaceTest : public ::testing::Test {
protected:
  // The flushes to the disk, which the other suites leave out, are made here.
  void SetUp() override {
    ASSERT_TRUE(Folder.Made());
    setenv("ORVANTA_FILE_FLUSH", "1", 1);
  }
  void TearDown() override { setenv("ORVANTA_FILE_FLUSH", "0", 1); }
  TTestFolder Folder{"orv-replace-"};
};

}  // namespace

// Every writer that replaces a file, over every shape of what its name stands for: where the
// write succeeds, the file the name reaches holds the new content with the old file's mode,
// owner and group (a new file: 0666 less the umask), the links stay links and nothing else is
// left in the folders; where it is refused, the cause is named, every file and link is as it
// was, and nothing is left either.
TEST_F(FileReplaceTest, EveryWriterOverEveryShapeOfTheName) {
  const bool root = ::geteuid() == 0;
  for (const TReplaceWriter& writer : ReplaceWriters()) {
    for (const TReplaceShape& shape : ReplaceShapes()) {
      const std::string what = std::string(writer.Name) + ", " + shape.What;
      SCOPED_TRACE(what);
      if (shape.OtherOwner && !root) continue;              // only the superuser may give a file away
      if (std::string(shape.What) == "read-only folder" && root) continue;  // the superuser writes anyway
      const std::string R = Folder.Path() + "/" + std::to_string(&shape - ReplaceShapes().data()) + writer.Name + "/";
      fs::create_directories(R + "a");
      fs::create_directories(R + "b");
      shape.Make(R);
      const std::vector<std::string> beforeA = EntriesOf(R + "a"), beforeB = EntriesOf(R + "b");
      struct stat before {};
      const bool existed = ::stat((R + shape.Target).c_str(), &before) == 0;
      std::string error;
      const bool ok = writer.Write(R + shape.Name, error);
      ::chmod((R + "a").c_str(), 0755);
      EXPECT_EQ(ok, shape.Refused == 0) << error;
      // Nothing beside what the shape made, and the file a successful write made anew.
      for (const char* sub : {"a", "b"}) {
        std::vector<std::string> expected = *sub == 'a' ? beforeA : beforeB;
        if (ok && !existed && shape.Target[0] == *sub) expected.push_back(shape.Target.substr(2));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(EntriesOf(R + sub), expected) << sub;
      }
      if (shape.Refused) {
        if (writer.Name[0] != 'T') {  // the INI files say only that they could not write
          EXPECT_NE(error.find(shape.Says), std::string::npos) << error;
        }
        if (existed) {
          EXPECT_EQ(ReadReplaced(R + shape.Target), kOldIni);
        }
        if (std::string(shape.What) == "hard link") {
          EXPECT_EQ(ReadReplaced(R + "b/second.ini"), kOldIni);
        }
        continue;
      }
      const std::string text = ReadReplaced(R + shape.Target);
      EXPECT_NE(text.find("new=2"), std::string::npos) << text;
      struct stat after {};
      ASSERT_EQ(::stat((R + shape.Target).c_str(), &after), 0);
      EXPECT_EQ(after.st_mode & 07777, existed ? before.st_mode & 07777 : 0666 & ~ReplaceUmask());
      if (existed) {
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
      }
      if (shape.OtherOwner) {
        EXPECT_EQ(after.st_uid, 12345u);
        EXPECT_EQ(after.st_gid, 12345u);
      }
    }
  }
}

// A dropped replacement, or one whose commit fails, removes its temporary file and keeps the
// old file; the file's extended attributes (the stored hidden bit among them) come over to the
// new file.
TEST_F(FileReplaceTest, DroppedOrFailedLeavesTheOldFileAndKeepsAttributes) {
  const std::string dir = Folder.Path() + "/";
  MakeFile(dir + "r.rp3", "old");
  {
    TFileReplacement file(dir + "r.rp3");
    ASSERT_TRUE(file.Begin()) << file.ErrorText();
    EXPECT_EQ(ExtractFilePath(file.TempName()), dir);
    EXPECT_TRUE(file.Write("new", 3));
    EXPECT_EQ(EntriesOf(dir).size(), 2u);
  }
  EXPECT_EQ(EntriesOf(dir), std::vector<std::string>{"r.rp3"});
  EXPECT_EQ(ReadReplaced(dir + "r.rp3"), "old");
  // A folder took the file's place meanwhile: the rename is refused, nothing is left.
  {
    TFileReplacement file(dir + "d");
    ASSERT_TRUE(file.Begin());
    fs::create_directories(dir + "d/inside");
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.ErrorCode(), EISDIR);
    EXPECT_NE(file.ErrorText().find("is a folder"), std::string::npos) << file.ErrorText();
  }
  EXPECT_EQ(EntriesOf(dir), (std::vector<std::string>{"d", "r.rp3"}));
  // The hidden bit kept in an extended attribute, where the file system keeps them.
  if (FileSetAttr(dir + "r.rp3", faHidden) == 0 && (FileGetAttr(dir + "r.rp3") & faHidden)) {
    ASSERT_TRUE(ReplaceFileContent(dir + "r.rp3", "new"));
    EXPECT_TRUE(FileGetAttr(dir + "r.rp3") & faHidden);
    EXPECT_EQ(ReadReplaced(dir + "r.rp3"), "new");
  }
}

// CommitNew puts a file under its name only while no file has it: two writers making the same
// new file at once, the second keeps the first one's and leaves nothing of its own; through a
// link to a missing file the file is made where the link points.
TEST_F(FileReplaceTest, ANewFileTakesItsNameOnlyWhileNoFileHasIt) {
  const std::string dir = Folder.Path() + "/";
  TFileReplacement first(dir + "settings.db"), second(dir + "settings.db");
  ASSERT_TRUE(first.Begin()) << first.ErrorText();
  ASSERT_TRUE(second.Begin()) << second.ErrorText();
  EXPECT_TRUE(first.Write("first", 5));
  EXPECT_TRUE(second.Write("second", 6));
  ASSERT_TRUE(second.CommitNew()) << second.ErrorText();
  EXPECT_FALSE(first.CommitNew());
  EXPECT_EQ(first.ErrorCode(), EEXIST);
  EXPECT_NE(first.ErrorText().find("exists already"), std::string::npos) << first.ErrorText();
  EXPECT_EQ(ReadReplaced(dir + "settings.db"), "second");
  EXPECT_EQ(EntriesOf(dir), std::vector<std::string>{"settings.db"});
  struct stat st {};
  ASSERT_EQ(::stat((dir + "settings.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~ReplaceUmask());
  // Through a link to a file that is not there yet.
  fs::create_directories(dir + "store");
  fs::create_symlink("store/linked.db", dir + "linked.db");
  TFileReplacement linked(dir + "linked.db");
  ASSERT_TRUE(linked.Begin()) << linked.ErrorText();
  EXPECT_TRUE(linked.Write("linked", 6));
  ASSERT_TRUE(linked.CommitNew()) << linked.ErrorText();
  EXPECT_TRUE(fs::is_symlink(dir + "linked.db"));
  EXPECT_EQ(ReadReplaced(dir + "store/linked.db"), "linked");
  EXPECT_EQ(EntriesOf(dir + "store"), std::vector<std::string>{"linked.db"});
}

namespace {

// A failure late in a replacement, after the temporary file is written: reading the old file's
// mode, giving the temporary that mode, or flushing the folder after the rename.
struct TLateFault {
  const char* What;
  TFaultedCall Call;
  bool Placed;       // the new content is in place when it is met
  const char* Says;  // what the cause says
};
const TLateFault kLateFaults[] = {
    {"the old file's mode cannot be read", TFaultedCall::Stat, false, "mode"},
    {"the temporary cannot take the mode", TFaultedCall::Fchmod, false, "mode"},
    {"the folder cannot be flushed", TFaultedCall::Fsync, true, "could not be flushed"},
};

// The fault of the case under way, armed as the temporary file is made (step 0): from then on
// the call fails for the file replaced (the mode read), any temporary (the mode set) or its
// folder (the flush).
const TLateFault* gLateFault = nullptr;
std::string gLateTarget, gLateFolder;
void ArmLateFault(int Step) {
  if (Step != 0 || !gLateFault) return;
  const TFaultedCall call = gLateFault->Call;
  ArmSyscallFault(call, EIO, [call](const std::string& Path) {
    if (call == TFaultedCall::Stat) return Path == gLateTarget;
    if (call == TFaultedCall::Fchmod) return Path.find("/.orvanta-part-") != std::string::npos;
    return Path == gLateFolder;
  });
}

}  // namespace

// Every writer, over an old file of mode 0640, meeting a failure late in its replacement: the
// write says it failed and why. Before the rename the old file stays as it was, with its mode;
// after it (the folder's flush) the file has the new content with the old mode. Nothing else is
// left either way.
TEST_F(FileReplaceTest, LateFailuresAreReportedAndTheOldModeKept) {
  TSyscallFaultsArmed disarm;
  for (const TReplaceWriter& writer : ReplaceWriters())
    for (const TLateFault& fault : kLateFaults) {
      SCOPED_TRACE(std::string(writer.Name) + ", " + fault.What);
      const std::string dir = Folder.Path() + "/" + std::to_string(&fault - kLateFaults) + writer.Name;
      fs::create_directories(dir);
      gLateTarget = dir + "/r.ini";
      gLateFolder = dir;
      MakeFile(gLateTarget, kOldIni, 0640);
      gLateFault = &fault;
      SetFileReplaceStepHook(ArmLateFault);
      std::string error;
      const bool ok = writer.Write(gLateTarget, error);
      SetFileReplaceStepHook(nullptr);
      gLateFault = nullptr;
      const int met = SyscallFaultsMet();
      DisarmSyscallFaults();
      EXPECT_GE(met, 1);
      EXPECT_FALSE(ok);
      if (writer.Name[0] != 'T') {  // the INI files say only that they could not write
        EXPECT_NE(error.find(fault.Says), std::string::npos) << error;
      }
      EXPECT_EQ(ReadReplaced(gLateTarget).find("new=2") != std::string::npos, fault.Placed);
      struct stat st {};
      ASSERT_EQ(::stat(gLateTarget.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      EXPECT_EQ(EntriesOf(dir), std::vector<std::string>{"r.ini"});
    }
}

// A temporary file keeps the end of a long name (its extension) and stays within the longest
// name a folder entry may have, cut at a character boundary.
TEST_F(FileReplaceTest, TheTemporaryNameKeepsTheExtensionOfALongName) {
  std::string name;
  while (name.size() < 240) name += "\xE7\x85\xA7";  // a three-byte character
  name += ".jpg";
  TFileReplacement file(Folder.Path() + "/" + name);
  ASSERT_TRUE(file.Begin()) << file.ErrorText();
  const std::string temp = ExtractFileName(file.TempName());
  EXPECT_LE(temp.size(), 255u);
  EXPECT_EQ(temp.compare(0, 14, ".orvanta-part-"), 0) << temp;
  EXPECT_EQ(ExtractFileExt(temp), ".jpg");
  const size_t cut = temp.find('-', temp.find('-', 14) + 1) + 1;
  EXPECT_NE(static_cast<unsigned char>(temp[cut]) & 0xC0, 0x80u);  // no half character
  std::ofstream(file.TempName()) << "x";
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadReplaced(Folder.Path() + "/" + name), "x");
}

// The sweep: temporaries of a process that is gone go; those of this process and of a running
// one stay, and so do files that only look alike. The temporary names of earlier versions of the
// system go too: the photo saves' and copies' at once, the exports' part files of a gone
// process, and a replaced content's ".NAME-XXXXXXXX.tmp" beside its NAME.
TEST_F(FileReplaceTest, TheSweepTakesOnlyWhatAGoneWriterLeft) {
  const std::string dir = Folder.Path() + "/";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string gone = std::to_string(child), self = std::to_string(::getpid());
  MakeFile(dir + "r.rp3", "r");
  const std::vector<std::string> removed = {
      ".orvanta-part-" + gone + "-0-r.rp3", ".orvanta-part-" + gone + "-17-IMG 1.jpg",
      ".orvanta-save-IMG_0001.jpg",          ".orvanta-copy-IMG_0002.jpg",
      "r.pdf.~" + gone + "-3.part",          ".r.rp3-0A1B2C3D.tmp"};
  const std::vector<std::string> kept = {
      ".orvanta-part-" + self + "-0-r.rp3",   // this process's own, perhaps being written
      ".orvanta-part-1-0-r.rp3",              // a process that runs and started before it
      ".orvanta-part-" + gone + "-x-r.rp3",   ".orvanta-part-" + gone + "-r.rp3",
      ".orvanta-part-" + gone,                "orvanta-part-" + gone + "-0-r.rp3",
      "r.pdf.~" + self + "-3.part",           "r.pdf.~1-3.part",
      ".s.rp3-0A1B2C3D.tmp",                  ".r.rp3-0a1b2c3d.tmp",
      ".r.rp3-0A1B2C.tmp",                    ".orvanta-save-"};
  for (const std::string& n : removed) MakeFile(dir + n, "partial");
  for (const std::string& n : kept) MakeFile(dir + n, "other");
  fs::create_directories(dir + ".orvanta-part-" + gone + "-1-folder");  // not a file: stays
  EXPECT_EQ(DeleteReplaceLeftovers(Folder.Path()), static_cast<int>(removed.size()));
  for (const std::string& n : removed) EXPECT_FALSE(fs::exists(dir + n)) << n;
  for (const std::string& n : kept) EXPECT_TRUE(fs::exists(dir + n)) << n;
  EXPECT_TRUE(fs::is_directory(dir + ".orvanta-part-" + gone + "-1-folder"));
  EXPECT_EQ(DeleteReplaceLeftovers(dir), 0);
}

// A replacement killed at every point (as kill -9 would: while the temporary file is written,
// right after it is made, before and after the rename): the file's name holds the old file or
// the whole new one, with the owner and mode of the old one; what the killed writer left is
// only its temporary file, which the next replacement in the folder sweeps, leaving nothing
// but the file.
TEST_F(FileReplaceTest, AReplacementKilledAnywhereLeavesOnlyWholeFiles) {
  std::string content;
  for (int i = 0; content.size() < 100000; ++i) content += "line " + std::to_string(i) + "\n";
  if (const char* order = std::getenv("ORVANTA_KILLED_REPLACE")) {
    const std::string o = order;
    const size_t bar = o.find('|');
    const long point = std::stol(o.substr(0, bar));
    static int killAt;
    if (point < 0) {
      killAt = static_cast<int>(-point - 1);
      SetFileReplaceStepHook([](int Step) {
        if (Step == killAt) ::kill(::getpid(), SIGKILL);
      });
    } else {
      KillThisProcessPastFileSize(static_cast<rlim_t>(point));
    }
    ReplaceFileContent(o.substr(bar + 1), content);
    ::_exit(0);
  }
  const bool root = ::geteuid() == 0;
  const std::string dir = Folder.Path() + "/", real = dir + "real/", links = dir + "links/";
  // Killed past a size (1 byte, 30,000), or at step 0, 1 or 2.
  for (const long point : {1L, 30000L, -1L, -2L, -3L}) {
    SCOPED_TRACE("kill point " + std::to_string(point));
    fs::remove_all(real);
    fs::remove_all(links);
    fs::create_directories(real);
    fs::create_directories(links);
    MakeFile(real + "r.txt", "the old file", 0604);
    if (root) {
      ASSERT_EQ(::chown((real + "r.txt").c_str(), 12345, 23456), 0);
    }
    fs::create_symlink("../real/r.txt", links + "r.txt");
    const std::string childTemp = dir + "child";
    fs::create_directories(childTemp);
    const pid_t child = StartThisCaseAgain("ORVANTA_KILLED_REPLACE", std::to_string(point) + "|" + links + "r.txt", childTemp);
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::string now = ReadReplaced(real + "r.txt");
    EXPECT_TRUE(now == "the old file" || now == content) << now.size();
    EXPECT_EQ(now == content, point == -3L);
    struct stat st {};
    ASSERT_EQ(::stat((real + "r.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    if (root) {
      EXPECT_EQ(st.st_uid, 12345u);
      EXPECT_EQ(st.st_gid, 23456u);
    }
    EXPECT_TRUE(fs::is_symlink(links + "r.txt"));
    EXPECT_EQ(EntriesOf(links), std::vector<std::string>{"r.txt"});
    // In the child's temporary folder only its own test folder (the kill left it).
    for (const std::string& n : EntriesOf(childTemp)) EXPECT_EQ(n.rfind("orv-replace-", 0), 0u) << n;
    // The killed writer's temporary file, and nothing else, until the next replacement.
    const std::vector<std::string> left = EntriesOf(real);
    EXPECT_EQ(left.size(), point == -3L ? 1u : 2u);
    for (const std::string& n : left)
      EXPECT_TRUE(n == "r.txt" || n.rfind(".orvanta-part-" + std::to_string(child) + "-", 0) == 0) << n;
    ASSERT_TRUE(ReplaceFileContent(links + "r.txt", "again"));
    EXPECT_EQ(EntriesOf(real), std::vector<std::string>{"r.txt"});
    EXPECT_EQ(ReadReplaced(real + "r.txt"), "again");
    fs::remove_all(childTemp);
  }
}

// The journal of the folders a process makes temporary files in: a child that keeps one replaces
// a file whole in one folder and in another, then is killed (as kill -9 would) just after making
// its temporary file in a third, whose name holds a line end. The journal names the three folders,
// each once, with absolute paths, in the order they were first written. Swept through it, the
// folders lose what the gone writer left (also an older leftover of it), while a running writer's
// temporary files, this process's among them, stay; a line a kill cut and a folder that is gone
// are skipped.
TEST_F(FileReplaceTest, TheJournalNamesWhereAKilledWriterLeftItsFilesForTheSweep) {
  if (const char* order = std::getenv("ORVANTA_JOURNALED_REPLACE")) {
    const std::string dir = order;
    SetReplaceJournal(dir + "journal");
    ReplaceFileContent(dir + "plain/done.txt", "whole");
    ReplaceFileContent(dir + "plain/again.txt", "whole");
    ReplaceFileContent(dir + "gone/g.txt", "whole");
    SetFileReplaceStepHook([](int Step) {
      if (Step == 0) ::kill(::getpid(), SIGKILL);
    });
    ReplaceFileContent(dir + "new\nline/r.txt", "never whole");
    ::_exit(0);
  }
  EXPECT_EQ(ReplaceJournal(), "");  // none unless a program sets one
  const std::string dir = Folder.Path() + "/", killedIn = dir + "new\nline/";
  for (const char* f : {"plain", "gone", "new\nline", "cut", "child"}) fs::create_directories(dir + f);
  const pid_t child = StartThisCaseAgain("ORVANTA_JOURNALED_REPLACE", dir, dir + "child");
  ASSERT_GE(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  fs::remove_all(dir + "child");
  EXPECT_EQ(ReadReplaced(dir + "journal"), dir + "plain/\n" + dir + "gone/\n" + dir + "new\\nline/\n");
  const std::vector<std::string> killed = EntriesOf(killedIn);
  ASSERT_EQ(killed.size(), 1u);
  EXPECT_EQ(killed[0].rfind(".orvanta-part-" + std::to_string(child) + "-", 0), 0u) << killed[0];
  // Beside it, a running writer's temporary files; in the first folder what an earlier kill of
  // the same writer left; a folder named on a line a kill cut, holding what the writer left.
  const std::string gone = ".orvanta-part-" + std::to_string(child) + "-99-old.txt";
  const std::vector<std::string> running = {".orvanta-part-1-0-r.txt",
                                            ".orvanta-part-" + std::to_string(::getpid()) + "-0-r.txt"};
  for (const std::string& n : running) MakeFile(killedIn + n, "running");
  MakeFile(dir + "plain/" + gone, "partial");
  MakeFile(dir + "cut/" + gone, "partial");
  std::ofstream(dir + "journal", std::ios::app) << dir << "cut/";
  fs::remove_all(dir + "gone");
  EXPECT_EQ(SweepReplaceJournal(dir + "journal"), 2);
  std::vector<std::string> expected = running;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(EntriesOf(killedIn), expected);
  EXPECT_EQ(EntriesOf(dir + "plain"), (std::vector<std::string>{"again.txt", "done.txt"}));
  EXPECT_EQ(EntriesOf(dir + "cut"), std::vector<std::string>{gone});
  EXPECT_EQ(SweepReplaceJournal(dir + "missing-journal"), 0);
}

// The folder probe answers whether a file can be made in a folder by making one, by either
// route (a nameless file, or the replacements' temporary file where the file system has no
// nameless files): a folder that can be written (also read-only by its mode bits for the
// superuser, who may write it) yes; a folder the user may not write, a missing folder and a
// file no. Whatever the answer, the folder holds afterwards what it held before, and the
// nameless route never gives the probe a name in it (a kill could leave nothing there).
TEST_F(FileReplaceTest, TheFolderProbeAnswersByMakingAFileAndLeavesNothing) {
  if (const char* order = std::getenv("ORVANTA_PROBE_AS_USER")) {
    // The child's part: the probe as an ordinary user; the exit code is the answer.
    const std::string o = order;
    const bool nameless = o[0] == '1';
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(FolderTakesNewFiles(o.substr(1), nameless) ? 0 : 1);
  }
  const std::string dir = Folder.Path() + "/";
  fs::create_directories(dir + "open");
  fs::create_directories(dir + "locked");
  fs::create_directories(dir + "child");
  MakeFile(dir + "open/kept.txt", "kept", 0644);
  MakeFile(dir + "plain.txt", "a file", 0644);
  ::chmod(Folder.Path().c_str(), 0755);
  ::chmod((dir + "open").c_str(), 0777);
  ::chmod((dir + "locked").c_str(), 0555);
  ::chmod((dir + "child").c_str(), 0777);
  const bool root = ::geteuid() == 0;
  // Whether another user reaches the test folder: every folder above it open for passing.
  bool reachable = true;
  for (fs::path p = fs::path(Folder.Path()).parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) reachable = false;
  }
  // What an ordinary user gets (a child that gives up the superuser's rights), -1 when that
  // cannot be tried here (not the superuser, or the folder is out of the other user's reach).
  auto asUser = [&](const std::string& Path, bool Nameless) {
    if (!root || !reachable) return -1;
    const pid_t child = StartThisCaseAgain("ORVANTA_PROBE_AS_USER", std::string(Nameless ? "1" : "0") + Path, dir + "child");
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
    return WEXITSTATUS(status) == 0 ? 1 : 0;
  };
  struct Case {
    const char* What;
    std::string Path;
    bool Want;      // for this process
    int WantUser;   // for an ordinary user (-1: not asked)
  };
  const std::vector<Case> cases = {
      {"a folder open to all", dir + "open", true, 1},
      {"the same with a trailing delimiter", dir + "open/", true, -1},
      {"a folder read-only by its mode", dir + "locked", root, 0},
      {"a missing folder", dir + "missing", false, -1},
      {"a file", dir + "plain.txt", false, -1},
  };
  for (const bool nameless : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.What) + (nameless ? ", nameless" : ", named"));
      const std::vector<std::string> before = EntriesOf(dir + "open"), beforeLocked = EntriesOf(dir + "locked");
      EXPECT_EQ(FolderTakesNewFiles(c.Path, nameless), c.Want);
      if (c.WantUser >= 0) {
        const int user = asUser(c.Path, nameless);
        if (user >= 0) {
          EXPECT_EQ(user, c.WantUser);
        }
      }
      EXPECT_EQ(EntriesOf(dir + "open"), before);
      EXPECT_EQ(EntriesOf(dir + "locked"), beforeLocked);
    }
  }
  if (root && reachable) {
    EXPECT_EQ(asUser(dir + "open", true), 1);
  }
}

// A probe killed while its file exists (as kill -9 would) leaves nothing by the nameless route,
// and by the other only a replacement's temporary file, which the next probe (or replacement)
// in the folder sweeps; the next probe also sweeps the empty probe files earlier versions left
// (".orvanta-probe-" and six letters or digits), nothing else.
TEST_F(FileReplaceTest, AFolderProbeKilledLeavesNothingTheSweepDoesNotTake) {
  if (const char* order = std::getenv("ORVANTA_KILLED_PROBE")) {
    SetFileReplaceStepHook([](int Step) {
      if (Step == 0) ::kill(::getpid(), SIGKILL);
    });
    const std::string o = order;
    FolderTakesNewFiles(o.substr(1), o[0] == '1');
    ::_exit(0);
  }
  const std::string dir = Folder.Path() + "/", probed = dir + "probed/", childTemp = dir + "child";
  for (const bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless" : "named");
    fs::remove_all(probed);
    fs::create_directories(probed);
    fs::create_directories(childTemp);
    MakeFile(probed + "kept.txt", "kept", 0644);
    const pid_t child = StartThisCaseAgain("ORVANTA_KILLED_PROBE", std::string(nameless ? "1" : "0") + probed, childTemp);
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<std::string> left = EntriesOf(probed);
    if (nameless) {
      EXPECT_EQ(left, std::vector<std::string>{"kept.txt"});
    } else {
      ASSERT_EQ(left.size(), 2u);
      EXPECT_EQ(left[0].rfind(".orvanta-part-" + std::to_string(child) + "-", 0), 0u) << left[0];
    }
    // What earlier versions left beside it: the empty probes go, the look-alikes stay.
    MakeFile(probed + ".orvanta-probe-aB3xY9", "", 0600);
    MakeFile(probed + ".orvanta-probe-Zz0000", "", 0600);
    MakeFile(probed + ".orvanta-probe-full00", "not a probe", 0600);
    MakeFile(probed + ".orvanta-probe-abc", "", 0600);
    EXPECT_TRUE(FolderTakesNewFiles(probed, nameless));
    EXPECT_EQ(EntriesOf(probed),
              (std::vector<std::string>{".orvanta-probe-abc", ".orvanta-probe-full00", "kept.txt"}));
    fs::remove_all(childTemp);
  }
}

// A replacement reads its folder (the sweep of what killed writers left) the first time this
// process replaces a file there, and again only when the folder has changed by another's hand:
// saves one after another into a folder of many files read it once, so their cost does not grow
// with the folder. A leftover of a gone writer that appears later (the folder changes) still goes
// at the next replacement, and so does one that a running writer left once that writer is gone.
TEST(FileReplaceSweepTest, AFolderIsReadAgainOnlyWhenAnotherChangedIt) {
  TTestFolder folder("orv-sweep-");
  ASSERT_TRUE(folder.Made());
  // A folder one level down: the kernel counts every process's reads, and the program's tests
  // running beside this one show the temporary folder's folders in their folder trees, reading
  // each to see whether it holds folders (never the folders inside those).
  const std::string dir = folder.Path() + "/photos/";
  fs::create_directories(dir);
  for (int i = 0; i < 300; ++i) MakeFile(dir + "photo" + std::to_string(i) + ".jpg", "p");
  // How often the folder's entries are read while Act runs.
  auto readsOfFolder = [&](const std::function<void()>& Act) {
    const TFileAccessCount n = CountFileAccess(dir, Act);
    EXPECT_TRUE(n.Watched);
    return n.Reads;
  };
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(gone, &status, 0), gone);
  const std::string leftover = ".orvanta-part-" + std::to_string(gone) + "-0-r.rp3";
  MakeFile(dir + leftover, "cut");
  EXPECT_GT(readsOfFolder([&] { ASSERT_TRUE(ReplaceFileContent(dir + "r.rp3", "first")); }), 0);
  EXPECT_FALSE(fs::exists(dir + leftover));
  // Saves of this process alone, the failed and dropped ones among them: no reading.
  EXPECT_EQ(readsOfFolder([&] {
              for (int i = 0; i < 50; ++i) ASSERT_TRUE(ReplaceFileContent(dir + "r.rp3", "save " + std::to_string(i)));
              TFileReplacement dropped(dir + "r.rp3");
              ASSERT_TRUE(dropped.Begin());
              ASSERT_TRUE(FolderTakesNewFiles(dir, false));
            }),
            0);
  // Another's hand made a leftover: the next save reads the folder and takes it.
  MakeFile(dir + leftover, "cut");
  EXPECT_GT(readsOfFolder([&] { ASSERT_TRUE(ReplaceFileContent(dir + "r.rp3", "again")); }), 0);
  EXPECT_FALSE(fs::exists(dir + leftover));
  EXPECT_EQ(readsOfFolder([&] { ASSERT_TRUE(ReplaceFileContent(dir + "r.rp3", "once more")); }), 0);
  // A running writer's temporary file stays, and the folder is read at each save until that
  // writer is gone; then its file goes.
  int toChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t running = ::fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    char c;
    (void)!::read(toChild[0], &c, 1);
    ::_exit(0);
  }
  const std::string its = ".orvanta-part-" + std::to_string(running) + "-0-s.rp3";
  MakeFile(dir + its, "being written");
  EXPECT_GT(readsOfFolder([&] { ASSERT_TRUE(ReplaceFileContent(dir + "r.rp3", "beside a writer")); }), 0);
  EXPECT_TRUE(fs::exists(dir + its));
  EXPECT_GT(readsOfFolder([&] { ASSERT_TRUE(ReplaceFileContent(dir + "r.rp3", "still beside it")); }), 0);
  EXPECT_TRUE(fs::exists(dir + its));
  ASSERT_EQ(::write(toChild[1], "x", 1), 1);
  ASSERT_EQ(::waitpid(running, &status, 0), running);
  ::close(toChild[0]);
  ::close(toChild[1]);
  EXPECT_GT(readsOfFolder([&] { ASSERT_TRUE(ReplaceFileContent(dir + "r.rp3", "it is gone")); }), 0);
  EXPECT_FALSE(fs::exists(dir + its));
  EXPECT_EQ(readsOfFolder([&] { ASSERT_TRUE(ReplaceFileContent(dir + "r.rp3", "alone again")); }), 0);
  EXPECT_EQ(ReadReplaced(dir + "r.rp3"), "alone again");
  EXPECT_EQ(EntriesOf(dir).size(), 301u);
}

namespace {

// The three files of a set's tests, their old and new contents.
const char* const kSetNames[] = {"page.1.bmp", "page.2.bmp", "page.3.bmp"};
std::string SetOld(int I) { return "old picture " + std::to_string(I) + "\n"; }
std::string SetNew(int I) { return std::string(40000 + I, static_cast<char>('a' + I)); }

// Writes the set's three files into Dir (each an Add, its bytes, Written) and commits them;
// false at the first failure (a thrown step counts as one).
bool WriteSet(const std::string& Dir) {
  try {
    TFileReplacementSet set;
    for (int i = 0; i < 3; ++i) {
      TFileReplacement* f = set.Add(Dir + kSetNames[i]);
      const std::string content = SetNew(i);
      if (!f || !f->Write(content.data(), content.size()) || !set.Written(f)) return false;
    }
    return set.Commit([](const std::string& Text) { ADD_FAILURE() << Text; });
  } catch (...) {
    return false;
  }
}

// Where a set's step hook acts: at Step of the Nth file (counting from 0) that reaches it.
int gSetStep = -1, gSetNth = 0, gSetSeen = 0;
bool gSetKills = false;
void SetStepHook(int Step) {
  if (Step != gSetStep || gSetSeen++ != gSetNth) return;
  if (gSetKills) ::kill(::getpid(), SIGKILL);
  throw std::runtime_error("the disk failed");
}

}  // namespace

// A set of files over old files of their names: written whole, all take their names together;
// a failure at any step of any of them (the temporary made, written and readied, or about to take
// its name after others took theirs) leaves every old file as it was, the very same file, and
// nothing else in the folder.
TEST_F(FileReplaceTest, ASetIsReplacedWholeOrNotAtAll) {
  const std::string dir = Folder.Path() + "/";
  auto makeOld = [&] {
    for (int i = 0; i < 3; ++i) MakeFile(dir + kSetNames[i], SetOld(i).c_str(), 0640);
  };
  auto inode = [](const std::string& Path) {
    struct stat st {};
    ::stat(Path.c_str(), &st);
    return st.st_ino;
  };
  for (const int step : {0, 1, 3, 4})
    for (int nth = 0; nth < 3; ++nth) {
      SCOPED_TRACE("step " + std::to_string(step) + " of file " + std::to_string(nth));
      makeOld();
      std::vector<ino_t> before;
      for (const char* n : kSetNames) before.push_back(inode(dir + n));
      gSetStep = step;
      gSetNth = nth;
      gSetSeen = 0;
      gSetKills = false;
      SetFileReplaceStepHook(SetStepHook);
      EXPECT_FALSE(WriteSet(dir));
      SetFileReplaceStepHook(nullptr);
      EXPECT_EQ(gSetSeen, nth + 1);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadReplaced(dir + kSetNames[i]), SetOld(i)) << i;
        EXPECT_EQ(inode(dir + kSetNames[i]), before[static_cast<size_t>(i)]) << i;
        struct stat st {};
        ASSERT_EQ(::stat((dir + kSetNames[i]).c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
      }
      EXPECT_EQ(EntriesOf(dir), std::vector<std::string>(std::begin(kSetNames), std::end(kSetNames)));
    }
  // Done, over old files and where there were none: every new file, with the old one's mode.
  makeOld();
  fs::remove(dir + kSetNames[1]);
  ASSERT_TRUE(WriteSet(dir));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadReplaced(dir + kSetNames[i]), SetNew(i)) << i;
  struct stat st {};
  ASSERT_EQ(::stat((dir + kSetNames[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(EntriesOf(dir), std::vector<std::string>(std::begin(kSetNames), std::end(kSetNames)));
  // Undone where a file had none before: it goes again.
  makeOld();
  fs::remove(dir + kSetNames[0]);
  gSetStep = 3;
  gSetNth = 2;
  gSetSeen = 0;
  SetFileReplaceStepHook(SetStepHook);
  EXPECT_FALSE(WriteSet(dir));
  SetFileReplaceStepHook(nullptr);
  EXPECT_EQ(EntriesOf(dir), std::vector<std::string>(std::begin(kSetNames) + 1, std::end(kSetNames)));
  // A file named twice keeps its later content alone.
  {
    TFileReplacementSet set;
    for (const std::string& content : {std::string("first"), std::string("second")}) {
      TFileReplacement* f = set.Add(dir + kSetNames[2]);
      ASSERT_NE(f, nullptr);
      ASSERT_TRUE(f->Write(content.data(), content.size()));
      ASSERT_TRUE(set.Written(f));
    }
    EXPECT_EQ(set.FileNames(), std::vector<std::string>{dir + kSetNames[2]});
    ASSERT_TRUE(set.Commit(nullptr));
  }
  EXPECT_EQ(ReadReplaced(dir + kSetNames[2]), "second");
  EXPECT_EQ(EntriesOf(dir), std::vector<std::string>(std::begin(kSetNames) + 1, std::end(kSetNames)));
}

// Late in a set, once every file is in place: the copies of the old contents that cannot be
// removed (tried twice) are told of, each naming its file and the hidden copy, and the set is
// done; a folder that cannot be flushed fails the commit with the files in place.
TEST_F(FileReplaceTest, ASetTellsOfWhatStaysAndOfAFolderNotFlushed) {
  TSyscallFaultsArmed disarm;
  const std::string dir = Folder.Path() + "/";
  for (int i = 0; i < 3; ++i) MakeFile(dir + kSetNames[i], SetOld(i).c_str(), 0640);
  static std::string folder;
  folder = Folder.Path();
  SetFileReplaceStepHook([](int Step) {
    // As the first file is about to take its name: from then on no copy of an old content goes.
    if (Step == 3)
      ArmSyscallFault(TFaultedCall::Unlink, EBUSY,
                      [](const std::string& Path) { return Path.find("/.orvanta-part-") != std::string::npos; });
  });
  std::vector<std::string> told;
  {
    TFileReplacementSet set;
    for (int i = 0; i < 3; ++i) {
      TFileReplacement* f = set.Add(dir + kSetNames[i]);
      const std::string content = SetNew(i);
      ASSERT_TRUE(f && f->Write(content.data(), content.size()) && set.Written(f));
    }
    EXPECT_TRUE(set.Commit([&](const std::string& Text) { told.push_back(Text); })) << set.ErrorText();
  }
  SetFileReplaceStepHook(nullptr);
  EXPECT_EQ(SyscallFaultsMet(), 6);  // each copy tried twice
  DisarmSyscallFaults();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadReplaced(dir + kSetNames[i]), SetNew(i)) << i;
  ASSERT_EQ(told.size(), 3u);
  std::vector<std::string> hidden;
  for (const std::string& e : EntriesOf(dir))
    if (e.rfind(".orvanta-part-", 0) == 0) hidden.push_back(e);
  ASSERT_EQ(hidden.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(told[static_cast<size_t>(i)]);
    EXPECT_NE(told[static_cast<size_t>(i)].find(dir + kSetNames[i] + " has its new content"), std::string::npos);
    EXPECT_NE(told[static_cast<size_t>(i)].find("could not be removed"), std::string::npos);
    const std::string copy = ExtractFileName(told[static_cast<size_t>(i)].substr(told[static_cast<size_t>(i)].find(dir + ".orvanta-part-")));
    EXPECT_NE(std::find(hidden.begin(), hidden.end(), copy.substr(0, copy.find(' '))), hidden.end()) << copy;
  }
  for (const std::string& h : hidden) fs::remove(dir + h);

  // The folder's flush fails after the files took their names.
  for (int i = 0; i < 3; ++i) MakeFile(dir + kSetNames[i], SetOld(i).c_str(), 0640);
  ArmSyscallFault(TFaultedCall::Fsync, EIO, [](const std::string& Path) { return Path == folder; });
  {
    TFileReplacementSet set;
    for (int i = 0; i < 3; ++i) {
      TFileReplacement* f = set.Add(dir + kSetNames[i]);
      const std::string content = SetNew(i);
      ASSERT_TRUE(f && f->Write(content.data(), content.size()) && set.Written(f));
    }
    EXPECT_FALSE(set.Commit(nullptr));
    EXPECT_EQ(set.ErrorCode(), EIO);
    EXPECT_NE(set.ErrorText().find("could not be flushed"), std::string::npos) << set.ErrorText();
  }
  EXPECT_EQ(SyscallFaultsMet(), 1);
  DisarmSyscallFaults();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadReplaced(dir + kSetNames[i]), SetNew(i)) << i;
  EXPECT_EQ(EntriesOf(dir), std::vector<std::string>(std::begin(kSetNames), std::end(kSetNames)));
}

// A set killed (as kill -9 would) partway through writing any of its files, as it readies one,
// or as each takes its name (before and after its old file is kept under a second name): every name holds its whole old file or its whole new one (new
// only for those put in place before the kill), and the next replacement in the folder leaves
// nothing else there; a file whose old content the set kept under a second name is replaced
// again as usual.
TEST_F(FileReplaceTest, ASetKilledAnywhereLeavesOnlyWholeFiles) {
  if (const char* order = std::getenv("ORVANTA_KILLED_SET")) {
    const std::string o = order;
    const size_t a = o.find('|'), b = o.find('|', a + 1);
    const int step = std::stoi(o.substr(0, a));
    gSetNth = std::stoi(o.substr(a + 1, b - a - 1));
    gSetKills = true;
    gSetSeen = 0;
    if (step >= 100) {
      // Past a size within the Nth file: its temporary's making sets the limit.
      static rlim_t limit;
      limit = static_cast<rlim_t>(step - 100);
      gSetStep = 0;
      SetFileReplaceStepHook([](int Step) {
        if (Step == 0 && gSetSeen++ == gSetNth) KillThisProcessPastFileSize(limit);
      });
    } else {
      gSetStep = step;
      SetFileReplaceStepHook(SetStepHook);
    }
    WriteSet(o.substr(b + 1));
    ::_exit(0);
  }
  const std::string dir = Folder.Path() + "/", files = dir + "files/", childTemp = dir + "child";
  for (const int step : {100, 100 + 20000, 1, 3, 4})
    for (int nth = 0; nth < 3; ++nth) {
      SCOPED_TRACE("step " + std::to_string(step) + " of file " + std::to_string(nth));
      fs::remove_all(files);
      fs::create_directories(files);
      for (int i = 0; i < 3; ++i) MakeFile(files + kSetNames[i], SetOld(i).c_str(), 0644);
      fs::create_directories(childTemp);
      const pid_t child = StartThisCaseAgain("ORVANTA_KILLED_SET",
                                             std::to_string(step) + "|" + std::to_string(nth) + "|" + files, childTemp);
      ASSERT_GE(child, 0);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadReplaced(files + kSetNames[i]), (step == 3 || step == 4) && i < nth ? SetNew(i) : SetOld(i)) << i;
      for (const std::string& n : EntriesOf(files))
        EXPECT_TRUE(std::find(std::begin(kSetNames), std::end(kSetNames), n) != std::end(kSetNames) ||
                    n.rfind(".orvanta-part-" + std::to_string(child) + "-", 0) == 0)
            << n;
      ASSERT_TRUE(ReplaceFileContent(files + kSetNames[nth], "again"));
      EXPECT_EQ(EntriesOf(files), std::vector<std::string>(std::begin(kSetNames), std::end(kSetNames)));
      EXPECT_EQ(ReadReplaced(files + kSetNames[nth]), "again");
      fs::remove_all(childTemp);
    }
}
