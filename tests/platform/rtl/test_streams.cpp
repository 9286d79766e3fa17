// Streams: memory, string, bytes, handle and file streams; share modes; short transfers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/tempfolder.h"

namespace {

// Runs the stream classes against real memory, files and a pipe, and pins down their positions,
// sizes and error texts. Each test gets its own temporary folder from the fixture, and file tests
// build their names below it. Content is mostly compared through one helper that rewinds a stream
// and reads it whole, which leaves the position at the end. File tests close a stream by ending
// its scope before they reopen the same name, because share modes apply within one process too.
class StreamsTest : public ::testing::Test {
protected:
  TTestFolder Folder{"orv-streams-"};
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test works with an empty folder
    // name.
    ASSERT_TRUE(Folder.Made());
    dir = Folder.Path();
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  // Sizes the string from Size(), rewinds and fetches everything with ReadBuffer, so a short read
  // throws instead of returning padded text. It needs a seekable stream and leaves the position at
  // the end.
  static std::string ReadAll(TStream& s) {
    std::string out(static_cast<size_t>(s.Size()), '\0');
    s.SetPosition(0);
    s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
    return out;
  }
  std::string dir;
};

TEST_F(StreamsTest, MemoryStreamRoundTripSeekAndGrow) {
  TMemoryStream m;
  const int32_t values[] = {1, -2, 0x7FFFFFFF};
  m.WriteBuffer(values, sizeof values);
  EXPECT_EQ(m.Size(), 12);
  EXPECT_EQ(m.Position(), 12);
  EXPECT_GE(m.Capacity(), m.Size());

  int32_t back[3] = {};
  m.Seek(0, soBeginning);
  m.ReadBuffer(back, sizeof back);
  EXPECT_EQ(std::memcmp(values, back, sizeof values), 0);

  // Seeking past the end and writing fills the gap with zeros.
  m.Seek(4, soEnd);
  // The position is 12 + 4 = 16 here, so the two bytes land at 16 and 17 and the size becomes 18.
  m.WriteBuffer("xy", 2);
  EXPECT_EQ(m.Size(), 18);
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  // The OR is zero only if all four gap bytes are zero.
  EXPECT_EQ(p[12] | p[13] | p[14] | p[15], 0);
  EXPECT_EQ(p[16], 'x');
  EXPECT_EQ(m.Seek(-2, soCurrent), 16);
  EXPECT_EQ(m.Seek(-1, soFromEnd), 17);  // the old integer origins work on every stream

  // Shrinking pulls the position back to the new end.
  m.SetSize(5);
  EXPECT_EQ(m.Size(), 5);
  EXPECT_EQ(m.Position(), 5);
  // A target before the start is refused, while one past the end was accepted above.
  EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);

  // Growing again within the capacity shows zeros, not the bytes cut off before.
  m.SetSize(18);
  // Byte 16 held 'x' before the cut to 5, so a stale block would show up here.
  EXPECT_EQ(static_cast<const uint8_t*>(m.Memory())[16], 0);

  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(m.Memory(), nullptr);
}

TEST_F(StreamsTest, ShortReadsAndWritesThroughBufferCallsAreErrors) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  m.SetPosition(1);
  char buf[8];
  EXPECT_EQ(m.Read(buf, 8), 2);  // Read reports the short count ...
  m.SetPosition(1);
  // The position is set again first because the short Read above had moved it to the end.
  EXPECT_THROW(m.ReadBuffer(buf, 3), EReadError);  // ... ReadBuffer refuses it
  try {
    m.SetPosition(3);
    m.ReadBuffer(buf, 1);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }

  // A custom memory stream over a fixed block reads it but never writes.
  struct FixedStream : TCustomMemoryStream {
    // The stream works directly on the caller's block, so the array has to outlive it.
    explicit FixedStream(char* p) { SetPointer(p, 4); }
  };
  char fixed[4] = {'w', 'x', 'y', 'z'};
  FixedStream f(fixed);
  EXPECT_EQ(ReadAll(f), "wxyz");
  EXPECT_THROW(f.WriteBuffer("a", 1), EWriteError);
  // A request for zero bytes is met in full, so there is no short write to report.
  EXPECT_NO_THROW(f.WriteBuffer("a", 0));
}

// A file that refuses the bytes (here grown past the size the process may write) raises the
// write error with the system's cause after it.
TEST_F(StreamsTest, AWriteTheFileRefusesNamesTheCause) {
  TFileStream f(Folder.Path() + "/cut.bin", fmCreate);
  const std::string bytes(5000, 'x');
  TFileSizeLimit limit(1000);
  ASSERT_TRUE(limit.Set());
  try {
    // 5000 bytes against a limit of 1000: the system's refusal supplies the text after the colon.
    f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error: File too large");
  }
}

TEST_F(StreamsTest, StringAndBytesStreams) {
  TStringStream s("héllo");
  EXPECT_EQ(s.Position(), 0);
  // Counts are in bytes: "é" is C3 A9, so two bytes end in the middle of it.
  EXPECT_EQ(s.ReadString(2), "h\xC3");
  // The position is 2 after the read; without this seek the text would overwrite what follows.
  s.Seek(0, soEnd);
  s.WriteString(" world");
  EXPECT_EQ(s.DataString(), "héllo world");
  s.SetPosition(100);
  // Reading from beyond the end gives an empty string, not an EReadError.
  EXPECT_EQ(s.ReadString(5), "");

  TBytesStream b(std::vector<uint8_t>{0, 1, 2, 255});
  EXPECT_EQ(b.Size(), 4);
  b.SetPosition(4);
  uint8_t more = 7;
  b.WriteBuffer(&more, 1);
  EXPECT_EQ(b.Bytes(), (std::vector<uint8_t>{0, 1, 2, 255, 7}));
}

TEST_F(StreamsTest, CopyFromWholeAndPartial) {
  TStringStream src("0123456789");
  src.SetPosition(7);
  TMemoryStream dst;
  // The source stands at 7, yet a count of 0 copies all 10 bytes.
  EXPECT_EQ(dst.CopyFrom(&src, 0), 10);  // 0 = everything from the start
  EXPECT_EQ(ReadAll(dst), "0123456789");

  src.SetPosition(2);
  TStringStream part;
  // A count other than 0 starts at the source's current position, here 2.
  EXPECT_EQ(part.CopyFrom(&src, 3), 3);
  EXPECT_EQ(part.DataString(), "234");
  src.SetPosition(8);
  // Only two bytes remain from position 8, so a request for five is an error and not a partial
  // copy.
  EXPECT_THROW(part.CopyFrom(&src, 5), EReadError);
}

TEST_F(StreamsTest, FileStreamCreateReopenAndMemoryStreamFiles) {
  const std::string name = Path("data.bin");
  {
    TFileStream f(name, fmCreate);
    EXPECT_EQ(f.FileName(), name);
    f.WriteBuffer("first line\n", 11);
  }
  {
    TFileStream f(name, fmOpenReadWrite | fmShareExclusive);
    EXPECT_EQ(f.Size(), 11);
    EXPECT_EQ(f.Seek(1, soFromBeginning), 1);
    f.Seek(0, soEnd);
    f.WriteBuffer("second", 6);
    // 11 + 6 = 17 bytes are cut to 15, which drops "nd" and pulls the position back from 17.
    f.SetSize(15);
    EXPECT_EQ(f.Size(), 15);
    EXPECT_EQ(f.Position(), 15);
  }
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(ReadAll(m), "first line\nseco");

  m.SaveToFile(Path("copy.bin"));
  TFileStream copy(Path("copy.bin"), fmOpenRead);
  EXPECT_EQ(ReadAll(copy), "first line\nseco");
  char c;
  // ReadAll left the position at the end, where plain Read returns 0 without throwing.
  EXPECT_EQ(copy.Read(&c, 1), 0);
  EXPECT_THROW(copy.WriteBuffer("x", 1), EWriteError);  // opened for reading only

  // fmCreate empties an existing file.
  { TFileStream again(name, fmCreate); }
  // The inner scope has closed the stream, so the size comes from the file system itself.
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
}

TEST_F(StreamsTest, OpenAndCreateErrorsNameTheFileAndTheReason) {
  const std::string missing = Path("missing.txt");
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  const std::string nofolder = Path("no/such/folder.txt");
  try {
    // Creating a file does not create the folders leading to it.
    TFileStream f(nofolder, fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + nofolder + "\". No such file or directory");
  }
  // The system lets a folder be opened for reading, so the stream has to reject it itself. The
  // extra parentheses keep the comma in the braces from splitting the macro's arguments.
  EXPECT_THROW((TFileStream{dir, fmOpenRead}), EFOpenError);  // a folder is not a file
}

TEST_F(StreamsTest, ShareModesBetweenOpenStreams) {
  struct Case {
    uint16_t first, second;
    bool secondOpens;
  };
  // Two readers that both deny writing get along. A second stream is refused when it wants to
  // write against a deny-write, or when either side asks for exclusive use.
  const Case cases[] = {
      {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false},
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareExclusive, false},
      {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
      {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyWrite, false},
      {fmCreate | fmShareExclusive, fmOpenRead, false},
  };
  const std::string name = Path("shared.txt");
  for (const Case& c : cases) {
    { TFileStream init(name, fmCreate); init.WriteBuffer("keep", 4); }
    // Stays open until the iteration ends, so the second open meets its lock; it is closed before
    // the next row recreates the file.
    TFileStream first(name, c.first);
    if (c.secondOpens) {
      EXPECT_NO_THROW((TFileStream{name, c.second})) << std::hex << c.first << " " << c.second;
    } else {
      try {
        TFileStream second(name, c.second);
        ADD_FAILURE() << "opened: " << std::hex << c.first << " " << c.second;
      } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message().find("in use by another process"), std::string::npos);
      }
    }
  }
  // A create refused by a share lock leaves the existing content alone.
  { TFileStream init(name, fmCreate); init.WriteBuffer("keep", 4); }
  TFileStream holder(name, fmOpenRead | fmShareDenyWrite);
  // The lock must be won before the file is emptied; the other order would destroy "keep" and then
  // fail.
  EXPECT_THROW((TFileStream{name, fmCreate}), EFCreateError);
  EXPECT_EQ(ReadAll(holder), "keep");
}

TEST_F(StreamsTest, HandleStreamLeavesTheDescriptorOpen) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    THandleStream w(fds[1]);
    w.WriteBuffer("pipe", 4);
    EXPECT_EQ(w.Handle(), fds[1]);
  }
  EXPECT_EQ(write(fds[1], "!", 1), 1);  // still open after the stream went away
  // With the last write end closed, the reader below meets end of file after five bytes instead of
  // waiting for a sixth.
  close(fds[1]);
  THandleStream r(fds[0]);
  // One byte more than the expected text, zeroed, so the comparison finds a terminator.
  char buf[6] = {};
  EXPECT_EQ(r.Read(buf, 6), 5);
  EXPECT_STREQ(buf, "pipe!");
  EXPECT_THROW(r.Seek(0, soBeginning), EStreamError);  // pipes cannot seek
  close(fds[0]);
}

TEST_F(StreamsTest, ClassesAreRegisteredInTheObjectModel) {
  std::unique_ptr<TStream> s(new TStringStream("x"));
  // Asked through a base pointer, so the name must come from the object's real class.
  EXPECT_EQ(s->ClassName(), "TStringStream");
  EXPECT_TRUE(s->Is<TMemoryStream>());
  EXPECT_TRUE(s->Is<TStream>());
  EXPECT_FALSE(s->Is<THandleStream>());
}

}  // namespace
