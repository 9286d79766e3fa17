// IECreateFileW: creation dispositions, wide names, and sharing between handles.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/io/iecreatefile.h"
#include "tests/support/tempfolder.h"

namespace {

// Opens files through IECreateFileW in a test folder and judges the outcome by the returned handle
// and by the size found on disk. The fixture turns short names into full wide paths, prepares
// files with known text and measures them afterwards. A valid handle is a file descriptor, which
// the tests close themselves.
class CreateFileWTest : public ::testing::Test {
protected:
  // A fatal failure here makes the test framework skip the test body, so no test runs with an
  // empty Dir.
  void SetUp() override {
    ASSERT_TRUE(Folder.Made());
    Dir = Folder.Path();
  }
  // Widens byte by byte, which is right for ASCII only; a name with other characters has to be
  // appended as UTF-16, as the wide name test does.
  std::u16string Wide(const std::string& Name) const {
    const std::string full = Dir + "/" + Name;
    return std::u16string(full.begin(), full.end());
  }
  void MakeFile(const std::string& Name, const std::string& Text) const {
    FILE* f = std::fopen((Dir + "/" + Name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(Text.c_str(), f);
    std::fclose(f);
  }
  // -1 means there is no such file, which keeps it apart from an empty one with size 0.
  long SizeOf(const std::string& Name) const {
    struct stat st;
    return ::stat((Dir + "/" + Name).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }
  TTestFolder Folder{"orv_createfile_"};
  std::string Dir;
};

}  // namespace

TEST_F(CreateFileWTest, CreationDispositions) {
  // exists: whether the file is there before; ok: a handle; size: the file's size afterwards.
  struct Case { uint32_t disposition; bool exists, ok; long size; } cases[] = {
      {IECreateNew, false, true, 0},       {IECreateNew, true, false, 5},
      {IECreateAlways, true, true, 0},     {IECreateAlways, false, true, 0},
      {IEOpenExisting, true, true, 5},     {IEOpenExisting, false, false, -1},
      {IEOpenAlways, false, true, 0},      {IEOpenAlways, true, true, 5},
      {IETruncateExisting, true, true, 0}, {IETruncateExisting, false, false, -1},
      {99, true, false, 5}};
  // A new name for each row, so a file left by one case can't count as existing in the next.
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "f" + std::to_string(n++);
    SCOPED_TRACE(name);
    if (c.exists) MakeFile(name, "hello");
    const intptr_t h = IECreateFileW(Wide(name), IEGenericRead | IEGenericWrite, 0, 0, 0, c.disposition, nullptr);
    EXPECT_EQ(h != IEInvalidFileHandle, c.ok);
    if (h != IEInvalidFileHandle) ::close(static_cast<int>(h));
    EXPECT_EQ(SizeOf(name), c.size);
  }
}

TEST_F(CreateFileWTest, WideNamesReachTheFileSystemAsUtf8) {
  // "é" and the musical G clef (a surrogate pair).
  const std::string full = Dir + "/";
  std::u16string name(full.begin(), full.end());
  name += u"caf\u00e9_\U0001D11E.txt";
  const intptr_t h = IECreateFileW(name, IEGenericWrite, 0, 0, 0, IECreateAlways, nullptr);
  ASSERT_NE(h, IEInvalidFileHandle);
  ::close(static_cast<int>(h));
  // U+00E9 becomes two bytes, and the surrogate pair becomes the single code point U+1D11E in four
  // bytes. Size 0 instead of -1 proves that a file of exactly these bytes exists.
  EXPECT_EQ(SizeOf("caf\xC3\xA9_\xF0\x9D\x84\x9E.txt"), 0);
}

TEST_F(CreateFileWTest, SharingBetweenHandles) {
  MakeFile("s", "x");
  struct Case { uint32_t access1, share1, access2, share2; bool second; } cases[] = {
      {IEGenericRead, IEFileShareRead, IEGenericRead, IEFileShareRead, true},
      {IEGenericRead | IEGenericWrite, 0, IEGenericRead, IEFileShareRead, false},
      {IEGenericRead, IEFileShareRead, IEGenericWrite, 0, false},
      {IEGenericWrite, IEFileShareWrite | IEFileShareRead, IEGenericWrite, IEFileShareWrite, true}};
  for (const auto& c : cases) {
    // Both handles of a row are closed before the next one starts; one left open would bring its
    // sharing limits into the following case.
    const intptr_t a = IECreateFileW(Wide("s"), c.access1, c.share1, 0, 0, IEOpenExisting, nullptr);
    ASSERT_NE(a, IEInvalidFileHandle);
    const intptr_t b = IECreateFileW(Wide("s"), c.access2, c.share2, 0, 0, IEOpenExisting, nullptr);
    EXPECT_EQ(b != IEInvalidFileHandle, c.second) << c.access1 << " " << c.share1;
    if (b != IEInvalidFileHandle) ::close(static_cast<int>(b));
    ::close(static_cast<int>(a));
  }
}
