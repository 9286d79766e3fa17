// File utilities: search and masks, attributes, copies and renames, path names, file times,
// temporary files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/rtl/filesweep.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/inifiles.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rerun.h"
#include "tests/support/tempfolder.h"

namespace {

class FileUtilsTest : public ::testing::Test {
protected:
  TTestFolder Folder{"orv-files-"};
  void SetUp() override {
    ASSERT_TRUE(Folder.Made());
    dir = Folder.Path() + "/";
  }
  void Make(const std::string& name, const std::string& content = "x") const {
    std::ofstream(dir + name) << content;
  }
  std::string Slurp(const std::string& name) const {
    std::ifstream in(dir + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Find(const std::string& mask, int attr) const {
    std::vector<std::string> names;
    TSearchRec sr;
    if (FindFirst(dir + mask, attr, sr) == 0) {
      do names.push_back(sr.Name);
      while (FindNext(sr) == 0);
      FindClose(sr);
    }
    return names;
  }
  std::string dir;
};

TEST(MatchesMask, CaseInsensitiveWildcardsAndSets) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  const Case cases[] = {
      {"IMG_0001.JPG", "*.jpg", true},   {"img_0001.jpg", "*.JPG", true},
      {"photo.jpeg", "*.jpg", false},    {"a.jpg.bak", "*.jpg", false},
      {"abc", "a?c", true},              {"ac", "a?c", false},
      {"x1.txt", "x[0-9].txt", true},    {"xa.txt", "x[0-9].txt", false},
      {"xa.txt", "x[!0-9].txt", true},   {"B.txt", "[abc].TXT", true},
      {"[.txt", "[.txt", true},          {"anything", "*", true},
      {"", "*", true},                   {"", "?", false},
      {"a*b", "a*b", true},              {"aXXbYYb", "a*b", true},
      {"abcabd", "*ab?", true},          {"abcab", "*ab?", false},
      {"x.JPG.jpg", "*.jpg", true},      {"ab", "a**b*", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
  // Many stars against a long name that almost matches stay quick.
  EXPECT_FALSE(MatchesMask(std::string(5000, 'a'), "*a*a*a*a*a*a*a*a*b"));
}

TEST_F(FileUtilsTest, FindFirstMasksHiddenFilesAndFolders) {
  Make("b.JPG");
  Make("a.jpg");
  Make("c.txt");
  Make(".hidden.jpg");
  Make("stored.jpg");
  ASSERT_TRUE(CreateDir(dir + "sub.jpg"));
  const int stored = FileSetAttr(dir + "stored.jpg", faHidden);
  const bool xattrs = stored == 0 && (FileGetAttr(dir + "stored.jpg") & faHidden);

  std::vector<std::string> plain = {"a.jpg", "b.JPG"};
  if (!xattrs) plain.push_back("stored.jpg");  // file system without extended attributes
  EXPECT_EQ(Find("*.jpg", 0), plain);
  EXPECT_EQ(Find("*.jpg", faHidden).size(), plain.size() + (xattrs ? 2 : 1));
  EXPECT_EQ(Find("*.JPG", faDirectory).back(), "sub.jpg");
  EXPECT_EQ(Find("*.*", faAnyFile).size(), 6u);  // "." and ".." are never listed
  EXPECT_EQ(Find("*.png", faAnyFile), std::vector<std::string>{});

  TSearchRec sr;
  ASSERT_EQ(FindFirst(dir + "c.TXT", faAnyFile, sr), 0);
  EXPECT_EQ(sr.Name, "c.txt");
  EXPECT_EQ(sr.Size, 1);
  EXPECT_EQ(sr.Attr & (faDirectory | faHidden), 0);
  EXPECT_NEAR(sr.TimeStamp, FileDateToDateTime(sr.Time), 2.0 / 86400);
  EXPECT_NE(FindNext(sr), 0);
  FindClose(sr);
  ASSERT_EQ(FindFirst(dir + ".hidden.jpg", faHidden, sr), 0);
  EXPECT_TRUE(sr.Attr & faHidden);
  FindClose(sr);
  EXPECT_NE(FindFirst(dir + "nofolder/*", faAnyFile, sr), 0);
}

TEST_F(FileUtilsTest, AttributesSetAndClear) {
  Make("f.txt");
  const std::string f = dir + "f.txt";
  EXPECT_EQ(FileGetAttr(f) & (faReadOnly | faHidden | faDirectory), 0);
  EXPECT_EQ(FileGetAttr(dir + "none"), -1);
  EXPECT_TRUE(FileGetAttr(dir) & faDirectory);

  ASSERT_TRUE(FileSetReadOnly(f, true));
  EXPECT_TRUE(FileGetAttr(f) & faReadOnly);
  if (geteuid() != 0) {  // root may write anyway
    EXPECT_THROW((TFileStream{f, fmOpenWrite}), EFOpenError);
  }
  ASSERT_EQ(FileSetAttr(f, 0), 0);
  EXPECT_FALSE(FileGetAttr(f) & faReadOnly);

  if (FileSetAttr(f, faHidden | faSysFile) == 0 && (FileGetAttr(f) & faHidden)) {
    EXPECT_EQ(FileGetAttr(f) & (faHidden | faSysFile), faHidden | faSysFile);
    ASSERT_EQ(FileSetAttr(f, 0), 0);
    EXPECT_EQ(FileGetAttr(f) & (faHidden | faSysFile), 0);
  }
  EXPECT_NE(FileSetAttr(dir + "none", 0), 0);
}

TEST_F(FileUtilsTest, ExistsCopyRenameDeleteAndFolders) {
  Make("src.txt", "content");
  EXPECT_TRUE(FileExists(dir + "src.txt"));
  EXPECT_FALSE(FileExists(dir));  // a folder is not a file
  EXPECT_TRUE(DirectoryExists(dir));
  EXPECT_FALSE(DirectoryExists(dir + "src.txt"));

  EXPECT_TRUE(CopyFile(dir + "src.txt", dir + "dst.txt", true));
  EXPECT_EQ(Slurp("dst.txt"), "content");
  Make("dst.txt", "other");
  EXPECT_FALSE(CopyFile(dir + "src.txt", dir + "dst.txt", true));  // no overwrite
  EXPECT_EQ(Slurp("dst.txt"), "other");
  EXPECT_TRUE(CopyFile(dir + "src.txt", dir + "dst.txt", false));
  EXPECT_EQ(Slurp("dst.txt"), "content");
  EXPECT_FALSE(CopyFile(dir + "missing", dir + "x", false));
  EXPECT_FALSE(FileExists(dir + "x"));

  EXPECT_FALSE(RenameFile(dir + "src.txt", dir + "dst.txt"));  // target exists: nothing changes
  EXPECT_EQ(Slurp("src.txt"), "content");
  EXPECT_TRUE(RenameFile(dir + "src.txt", dir + "moved.txt"));
  EXPECT_FALSE(FileExists(dir + "src.txt"));

  EXPECT_TRUE(DeleteFile(dir + "moved.txt"));
  EXPECT_FALSE(DeleteFile(dir + "moved.txt"));

  EXPECT_TRUE(ForceDirectories(dir + "one/two/three/"));
  EXPECT_TRUE(DirectoryExists(dir + "one/two/three"));
  EXPECT_TRUE(ForceDirectories(dir + "one/two"));  // already there
  EXPECT_THROW(ForceDirectories(""), EInOutError);
  EXPECT_FALSE(ForceDirectories(dir + "dst.txt/below"));  // a file is in the way
  EXPECT_FALSE(DeleteFile(dir + "one"));
  EXPECT_FALSE(RemoveDir(dir + "one"));  // not empty
  EXPECT_TRUE(RemoveDir(dir + "one/two/three"));
  EXPECT_FALSE(CreateDir(dir + "one"));  // exists
}

TEST_F(FileUtilsTest, ForceDirectoriesLeavesTheCauseOfTheFailedCreationInErrno) {
  // A link to nothing stands where the folder would be made: the creation fails because the
  // name exists, and the check that follows (which finds no folder behind the link) must not
  // replace that cause, which callers put in their messages.
  ASSERT_EQ(::symlink((dir + "nowhere").c_str(), (dir + "link").c_str()), 0);
  errno = 0;
  EXPECT_FALSE(ForceDirectories(dir + "link"));
  EXPECT_EQ(errno, EEXIST);
  errno = 0;
  EXPECT_FALSE(ForceDirectories(dir + "link/below"));
  EXPECT_EQ(errno, EEXIST);
}

TEST(PathNames, SplitAndCombine) {
  struct Case {
    const char* name;
    const char* path;
    const char* dir;
    const char* file;
    const char* ext;
  };
  const Case cases[] = {
      {"/a/b/c.txt", "/a/b/", "/a/b", "c.txt", ".txt"},
      {"c.tar.gz", "", "", "c.tar.gz", ".gz"},
      {"/a.b/c", "/a.b/", "/a.b", "c", ""},
      {"/root.txt", "/", "/", "root.txt", ".txt"},
      {"/a/b/", "/a/b/", "/a/b", "", ""},
      {".profile", "", "", ".profile", ".profile"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileDir(c.name), c.dir) << c.name;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
  }
  EXPECT_EQ(ChangeFileExt("/a.b/c", ".jpg"), "/a.b/c.jpg");
  EXPECT_EQ(ChangeFileExt("/x/c.tmp", ".jpg"), "/x/c.jpg");
  EXPECT_EQ(ChangeFileExt("/x/c.tmp", ""), "/x/c");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/x"), "/x/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/x/"), "/x/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/x/"), "/x");
  EXPECT_TRUE(IsPathDelimiter("/x/", 3));
  EXPECT_FALSE(IsPathDelimiter("/x/", 4));
  EXPECT_EQ(ExpandFileName("/a/./b/../c//d"), "/a/c/d");
  EXPECT_EQ(ExpandFileName("/../.."), "/");
  EXPECT_EQ(ExpandFileName("rel/x"), GetCurrentDir() + "/rel/x");
  EXPECT_EQ(ExtractRelativePath("/a/b/base.txt", "/a/c/d.txt"), "../c/d.txt");
  EXPECT_EQ(ExtractRelativePath("/a/b/", "/a/b/e/f.txt"), "e/f.txt");
  EXPECT_EQ(ExtractRelativePath("/a/b/", "/z/f.txt"), "/z/f.txt");
}

TEST(CommandLine, ProgramPathAndArguments) {
  EXPECT_EQ(ExtractFileName(ParamStr(0)), "platform_rtl_tests");  // the folder's test program
  EXPECT_EQ(ParamStr(0)[0], '/');
  EXPECT_GE(ParamCount(), 0);
  EXPECT_EQ(ParamStr(ParamCount() + 1), "");
  EXPECT_EQ(ParamStr(-1), "");
}

TEST_F(FileUtilsTest, CurrentFolderAndFileTimes) {
  const std::string before = GetCurrentDir();
  ASSERT_TRUE(SetCurrentDir(dir));
  EXPECT_EQ(IncludeTrailingPathDelimiter(GetCurrentDir()), dir);
  Make("t.txt", "12345");
  EXPECT_TRUE(FileExists("t.txt"));
  EXPECT_EQ(ExpandFileName("t.txt"), dir + "t.txt");
  EXPECT_FALSE(SetCurrentDir(dir + "missing"));
  ASSERT_TRUE(SetCurrentDir(before));

  const std::string t = dir + "t.txt";
  EXPECT_EQ(FileSize(t), 5);
  EXPECT_EQ(FileSize(dir + "none"), -1);
  EXPECT_EQ(FileAge(dir + "none"), -1);

  // 2024-02-29 13:45:10 in the local zone, known TDateTime 45351 + fraction.
  const TDateTime when = 45351.0 + (13 * 3600 + 45 * 60 + 10) / 86400.0;
  ASSERT_TRUE(FileSetDate(t, when));
  TDateTime back = 0;
  ASSERT_TRUE(FileAge(t, back));
  EXPECT_NEAR(back, when, 1e-6);
  const int packed = FileAge(t);
  EXPECT_EQ(packed, DateTimeToFileDate(when));
  EXPECT_EQ(static_cast<unsigned>(packed) >> 16, (44u << 9) | (2u << 5) | 29u);
  EXPECT_EQ(packed & 0xFFFF, (13 << 11) | (45 << 5) | 5);
  EXPECT_DOUBLE_EQ(FileDateToDateTime(packed), when);
  EXPECT_THROW(FileDateToDateTime(0), EConvertError);  // month 0
}

TEST_F(FileUtilsTest, TemporaryFileNamesAndExclusiveCreation) {
  // "ietemp-" + eight upper-case hex digits, the first 0 to 7 + ".tmp".
  auto wellFormed = [](const std::string& n) {
    if (n.size() != 19 || n.compare(0, 7, "ietemp-") != 0 || n.compare(15, 4, ".tmp") != 0)
      return false;
    if (n[7] < '0' || n[7] > '7') return false;
    for (int i = 8; i < 15; ++i)
      if (!std::isdigit(static_cast<unsigned char>(n[i])) && (n[i] < 'A' || n[i] > 'F')) return false;
    return true;
  };
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string n = GetTempFileName(dir, "ietemp");
    EXPECT_EQ(ExtractFilePath(n), dir);
    EXPECT_TRUE(wellFormed(ExtractFileName(n))) << n;
    EXPECT_EQ(FileSize(n), 0);
    names.insert(n);
  }
  EXPECT_EQ(names.size(), 20u);

  std::string unique = UniqueTempFileName("rp", dir);
  EXPECT_FALSE(FileExists(unique));
  EXPECT_EQ(ExtractFilePath(UniqueTempFileName("rp")), GetTempPath());

  // A name that exists is never opened, so its content survives.
  Make("taken.tmp", "precious");
  EXPECT_THROW(TTemporaryFileStream{dir + "taken.tmp"}, EInOutError);
  EXPECT_EQ(Slurp("taken.tmp"), "precious");
}

// A file of mode 0444 is read-only also for the superuser, who may write anything: its
// content is not replaced although the folder allows the rename. A writable one is.
TEST_F(FileUtilsTest, ReplaceFileContentKeepsAReadOnlyFile) {
  Make("ro.rp3", "old");
  Make("rw.rp3", "old");
  ASSERT_EQ(::chmod((dir + "ro.rp3").c_str(), 0444), 0);
  EXPECT_TRUE(FileIsReadOnly(dir + "ro.rp3"));
  EXPECT_FALSE(FileIsReadOnly(dir + "rw.rp3"));
  errno = 0;
  EXPECT_FALSE(ReplaceFileContent(dir + "ro.rp3", "new"));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(Slurp("ro.rp3"), "old");
  struct stat st;
  ASSERT_EQ(::stat((dir + "ro.rp3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_TRUE(ReplaceFileContent(dir + "rw.rp3", "new"));
  EXPECT_EQ(Slurp("rw.rp3"), "new");
  EXPECT_EQ(Find("*", faAnyFile).size(), 2u);  // nothing left beside them
}

// A file written through a symbolic link: the file the link names gets the content (keeping
// its mode, the new file made in its own folder), the link stays a link, and nothing is left
// in either folder. As a table over the shapes a link takes: absolute and relative, a chain, a
// link into another folder, a dangling link (the file is made where it points), and over the
// writers that replace a file by renaming (the content replacement and the INI file).
TEST_F(FileUtilsTest, ReplacingThroughALinkWritesTheFileItNamesAndKeepsTheLink) {
  struct TShape {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Links;  // link -> what it holds, in order
    std::string Target;                                      // the file the first link reaches
    bool Exists;
  };
  const std::vector<TShape> shapes = {
      {"absolute", {{"a/link.ini", "@/b/real.ini"}}, "b/real.ini", true},
      {"relative", {{"a/link.ini", "../b/real.ini"}}, "b/real.ini", true},
      {"beside", {{"a/link.ini", "real.ini"}}, "a/real.ini", true},
      {"chain", {{"a/link.ini", "../b/step.ini"}, {"b/step.ini", "@/c/real.ini"}}, "c/real.ini", true},
      {"dangling", {{"a/link.ini", "../b/new.ini"}}, "b/new.ini", false},
  };
  const char* writers[] = {"ReplaceFileContent", "TIniFile", "TMemIniFile"};
  for (const char* writer : writers) {
    for (const TShape& shape : shapes) {
      SCOPED_TRACE(std::string(writer) + " " + shape.Name);
      const std::string root = dir + writer + "-" + shape.Name + "/";
      for (const char* f : {"a", "b", "c"}) std::filesystem::create_directories(root + f);
      if (shape.Exists) {
        std::ofstream(root + shape.Target) << "[Options]\nold=1\n";
        ASSERT_EQ(::chmod((root + shape.Target).c_str(), 0640), 0);
      }
      for (const auto& [link, to] : shape.Links)
        ASSERT_EQ(::symlink((to[0] == '@' ? root + to.substr(2) : to).c_str(), (root + link).c_str()), 0);
      const std::string path = root + shape.Links.front().first;
      std::string reached;
      ASSERT_TRUE(FollowFileLinks(path, reached));
      EXPECT_EQ(std::filesystem::weakly_canonical(reached), std::filesystem::weakly_canonical(root + shape.Target));
      if (std::string(writer) == "ReplaceFileContent") {
        ASSERT_TRUE(ReplaceFileContent(path, "[Options]\nnew=2\n"));
      } else if (std::string(writer) == "TIniFile") {
        TIniFile ini(path);
        ini.WriteInteger("Options", "new", 2);
      } else {
        TMemIniFile ini(path);
        ini.WriteInteger("Options", "new", 2);
        ini.UpdateFile();
      }
      for (const auto& [link, to] : shape.Links)
        EXPECT_TRUE(std::filesystem::is_symlink(root + link)) << link << " is no link any more";
      std::ifstream in(root + shape.Target);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      EXPECT_NE(text.find("new=2"), std::string::npos) << text;
      struct stat st;
      ASSERT_EQ(::stat((root + shape.Target).c_str(), &st), 0);
      if (shape.Exists) {
        EXPECT_EQ(st.st_mode & 07777, 0640u);
      }
      // Nothing beside the links or the file: only what the shape made.
      size_t entries = 0;
      for (const char* f : {"a", "b", "c"})
        for (const auto& e : std::filesystem::directory_iterator(root + f)) {
          (void)e;
          ++entries;
        }
      EXPECT_EQ(entries, shape.Links.size() + 1);
    }
  }
}

// Links that cannot be written through: a loop is refused (ELOOP), a link to a read-only file
// keeps that file, a link into a folder that does not exist fails; the links stay as they were.
// A replacement's leftovers are looked for beside the file the link names.
TEST_F(FileUtilsTest, ReplacingThroughALinkThatCannotBeWrittenChangesNothing) {
  ASSERT_EQ(::symlink("loop2", (dir + "loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", (dir + "loop2").c_str()), 0);
  errno = 0;
  std::string error;
  EXPECT_FALSE(ReplaceFileContent(dir + "loop1", "new", &error));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(error, "the link " + dir + "loop1 cannot be followed: it leads round in a loop or through too many links");
  std::string reached;
  EXPECT_FALSE(FollowFileLinks(dir + "loop1", reached));
  Make("ro.rp3", "old");
  ASSERT_EQ(::chmod((dir + "ro.rp3").c_str(), 0444), 0);
  ASSERT_EQ(::symlink("ro.rp3", (dir + "ro-link.rp3").c_str()), 0);
  errno = 0;
  EXPECT_FALSE(ReplaceFileContent(dir + "ro-link.rp3", "new"));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(Slurp("ro.rp3"), "old");
  ASSERT_EQ(::symlink("nowhere/r.rp3", (dir + "lost.rp3").c_str()), 0);
  EXPECT_FALSE(ReplaceFileContent(dir + "lost.rp3", "new"));
  for (const char* l : {"loop1", "loop2", "ro-link.rp3", "lost.rp3"})
    EXPECT_TRUE(std::filesystem::is_symlink(dir + l)) << l;
  // What a killed replacement left goes with the next replacement through a link, beside the
  // file the link names.
  std::filesystem::create_directories(dir + "sub");
  std::ofstream(dir + "sub/r.rp3") << "r";
  std::ofstream(dir + "sub/.r.rp3-0A1B2C3D.tmp") << "partial";
  ASSERT_EQ(::symlink("sub/r.rp3", (dir + "r.rp3").c_str()), 0);
  EXPECT_TRUE(ReplaceFileContent(dir + "r.rp3", "new"));
  EXPECT_FALSE(FileExists(dir + "sub/.r.rp3-0A1B2C3D.tmp"));
  EXPECT_EQ(Slurp("sub/r.rp3"), "new");
}

// The sweep deletes the regular files whose names match, in the folder given with or without
// its closing delimiter; a matching link (its target stays), folder or pipe stays, and so do
// the files that do not match.
TEST_F(FileUtilsTest, DeleteMatchingFilesTakesOnlyMatchingRegularFiles) {
  for (const std::string& sub : {std::string("with/"), std::string("without")}) {
    SCOPED_TRACE(sub);
    const std::string folder = dir + sub;
    const std::string base = IncludeTrailingPathDelimiter(folder);
    std::filesystem::create_directories(base + "~dir");
    std::ofstream(base + "~one") << "1";
    std::ofstream(base + "~two") << "2";
    std::ofstream(base + "keep") << "k";
    ASSERT_EQ(::symlink("keep", (base + "~link").c_str()), 0);
    ASSERT_EQ(::mkfifo((base + "~pipe").c_str(), 0600), 0);
    EXPECT_EQ(DeleteMatchingFiles(folder, [](const std::string& n) { return n[0] == '~'; }), 2);
    EXPECT_FALSE(FileExists(base + "~one"));
    EXPECT_FALSE(FileExists(base + "~two"));
    EXPECT_TRUE(FileExists(base + "keep"));
    EXPECT_TRUE(std::filesystem::is_symlink(base + "~link"));
    EXPECT_TRUE(std::filesystem::is_directory(base + "~dir"));
    EXPECT_TRUE(std::filesystem::is_fifo(base + "~pipe"));
    EXPECT_EQ(DeleteMatchingFiles(folder, [](const std::string& n) { return n[0] == '~'; }), 0);
  }
  EXPECT_EQ(DeleteMatchingFiles(dir + "missing", [](const std::string&) { return true; }), 0);
}

// A nameless scratch file holds what is written to it and is never seen in its folder, so
// nothing of it can stay behind a killed process; a folder that cannot be written raises.
TEST_F(FileUtilsTest, NamelessFileStreamLeavesNothingInItsFolder) {
  {
    TNamelessFileStream s(dir);
    EXPECT_EQ(s.FileName(), "");
    const std::string text(100000, 'x');
    s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    EXPECT_EQ(s.Size(), 100000);
    EXPECT_TRUE(Find("*", faAnyFile).empty());
    s.SetPosition(99990);
    char back[10];
    s.ReadBuffer(back, 10);
    EXPECT_EQ(std::string(back, 10), std::string(10, 'x'));
  }
  EXPECT_TRUE(Find("*", faAnyFile).empty());
  EXPECT_THROW(TNamelessFileStream(dir + "missing"), EInOutError);
}

TEST_F(FileUtilsTest, TemporaryFileStreamIsDeletedOnClose) {
  std::string name;
  {
    TTemporaryFileStream t("ICACHE", dir);
    name = t.FileName();
    EXPECT_EQ(ExtractFilePath(name), dir);
    EXPECT_TRUE(FileExists(name));
    t.WriteBuffer("cache", 5);
    t.SetPosition(0);
    char buf[5];
    t.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "cache");
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);  // private to the user
  }
  EXPECT_FALSE(FileExists(name));
  {
    TTemporaryFileStream named(dir + "given.tmp");
    EXPECT_TRUE(FileExists(dir + "given.tmp"));
  }
  EXPECT_FALSE(FileExists(dir + "given.tmp"));
  EXPECT_THROW((TTemporaryFileStream{"p", dir + "missing-folder"}), EInOutError);
}

TEST(TempPath, FollowsTmpdir) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(GetTempPath(), "/var/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(GetTempPath(), "/tmp/");
  if (old) setenv("TMPDIR", saved.c_str(), 1);
}

}  // namespace

// A test that leaves the process working inside its own folder (a file dialog moves there) must
// not leave it in a removed folder when the folder goes: every later case of the program that
// starts itself again would stop at once, the working folder gone. Removing the folder moves the
// process to the temporary folder, and a case started again from a removed working folder runs.
TEST(TestFolderRemoval, TheProcessLeavesTheFolderItWorksInBeforeItGoes) {
  namespace fs = std::filesystem;
  if (std::getenv("ORVANTA_CWD_GONE")) {
    char cwd[4096];
    ::_exit(::getcwd(cwd, sizeof cwd) != nullptr ? 0 : 3);
  }
  const fs::path before = fs::current_path();
  {
    TTestFolder folder("orv_cwd_");
    ASSERT_TRUE(folder.Made());
    fs::create_directories(folder / "inner");
    fs::current_path(folder / "inner");
  }
  std::error_code ec;
  const fs::path now = fs::current_path(ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(now, fs::canonical(TTestFolder::Base()));
  // A working folder removed by other means: the case started again still runs.
  TTestFolder temp("orv_cwd_child_");
  ASSERT_TRUE(temp.Made());
  const std::string gone = temp / "gone";
  fs::create_directories(gone);
  fs::current_path(gone);
  fs::remove_all(gone);
  const pid_t child = StartThisCaseAgain("ORVANTA_CWD_GONE", "1", temp.Path());
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  fs::current_path(before);
}
