// The one door of photo bytes (app/photobytes.h): a photo another program rewrites while it is
// read is never taken cut or mixed. A second writer rewrites the file at a chosen read of the
// door (its read hook, so the moment is the same on any machine), in every way a person's tools
// rewrite a file: cut to nothing and written anew in place (an editor, a sync client), written
// over longer or shorter, left cut, or replaced by a rename; once, or again while it is read once
// more or while the door waits for it to settle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/photobytes.h"
#include "app/photoidentity.h"
#include "tests/support/tempfolder.h"

namespace {

namespace fs = std::filesystem;

// The file's bytes, read in one piece.
std::string PhotoBytesText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary | std::ios::ate);
  if (!in) return std::string();
  std::string s(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  return s;
}

// Size bytes of noise: a piece of one pool made once (a test's own loops run unoptimised), from
// a place Random chooses.
std::string PhotoBytesNoise(std::mt19937& Random, size_t Size) {
  static const std::string pool = [] {
    std::mt19937 fill(1);
    std::string s((4u << 20) + 4096, '\0');
    for (size_t i = 0; i + 4 <= s.size(); i += 4) {
      const uint32_t w = fill();
      std::memcpy(&s[i], &w, 4);
    }
    return s;
  }();
  return pool.substr(Random() % (pool.size() - Size), Size);
}

// The file's modification time set back a day: a rewrite now always gives it a new one, as on a
// photo copied from a card long before it is picked.
void PhotoBytesAge(const std::string& Path) {
  struct stat st;
  ASSERT_EQ(::stat(Path.c_str(), &st), 0);
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[0].tv_sec -= 86400;
  times[1].tv_sec -= 86400;
  ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), times, 0), 0);
}

// How the second writer rewrites the photo.
enum class TRewrite {
  InPlace,        // cut to nothing, then the new bytes written (the same inode)
  InPlaceLonger,  // the same, longer
  InPlaceShorter, // the same, shorter
  LeftCut,        // cut to nothing and half written: a writer still at work
  ToNothing,      // cut to nothing
  Renamed,        // a new file written beside it and renamed over it (another inode)
};
const TRewrite kRewrites[] = {TRewrite::InPlace,   TRewrite::InPlaceLonger, TRewrite::InPlaceShorter,
                              TRewrite::LeftCut,   TRewrite::ToNothing,     TRewrite::Renamed};
const char* const kRewriteNames[] = {"in place", "longer", "shorter", "left cut", "to nothing", "renamed"};

// Whether the writer is at work again while the door reads the photo once more.
enum class TAgain { Never, AtSecondRead, WhileSettling };
const char* const kAgainNames[] = {"never", "at the second read", "while it settles"};

// Gives the file a modification time of its own, as a rewrite a clock tick after the last one
// gets (the same tick is the case of ARewriteThatKeepsTheTimeOfARecentFileIsMetByItsBytes).
void PhotoBytesNewTime(const std::string& Path) {
  static time_t next = ::time(nullptr) - 3 * 86400;
  const timespec times[2] = {{next, 0}, {next, 0}};
  ++next;
  ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), times, 0), 0);
}

// Rewrites Path as How says, with bytes of Random; answers the file's content after.
std::string PhotoBytesRewrite(const std::string& Path, TRewrite How, size_t Size, std::mt19937& Random) {
  size_t size = Size;
  if (How == TRewrite::InPlaceLonger) size = Size + 1500;
  if (How == TRewrite::InPlaceShorter) size = Size / 3;
  if (How == TRewrite::ToNothing) size = 0;
  std::string fresh = PhotoBytesNoise(Random, std::max<size_t>(size, 1));
  fresh.resize(size);
  if (How == TRewrite::LeftCut) fresh.resize(size / 2);
  if (How == TRewrite::Renamed) {
    std::ofstream(Path + ".new", std::ios::binary) << fresh;
    PhotoBytesNewTime(Path + ".new");
    fs::rename(Path + ".new", Path);
    return fresh;
  }
  const int fd = ::open(Path.c_str(), O_WRONLY | O_TRUNC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, fresh.data(), fresh.size()), static_cast<ssize_t>(fresh.size()));
  ::close(fd);
  PhotoBytesNewTime(Path);
  return fresh;
}

class PhotoBytesDoor : public ::testing::Test {
protected:
  void TearDown() override { SetPhotoReadHook(nullptr); }
  TTestFolder Folder{"orv_photobytes_"};
};

}  // namespace

// Every size around the block boundaries, each way of rewriting, at the first, a middle and the
// last read (the one that finds the end), once or at every read, into memory and into a copy:
// what is kept is always the whole file as it was while it was read, and a photo rewritten at
// every read is not taken at all, with the cause, leaving no copy behind.
TEST_F(PhotoBytesDoor, AReadThatMeetsARewriteIsDroppedAndTheFileReadOnceMore) {
  ASSERT_TRUE(Folder.Made());
  std::mt19937 random(122);
  const std::string photo = Folder / "IMG_0001.JPG";
  const std::string copy = Folder / "copy/IMG_0001.JPG";
  fs::create_directories(Folder / "copy");
  int cases = 0;
  // Small files in small reads, and one of more than two digest blocks in reads of one.
  struct TShape {
    size_t Size, Block;
  };
  std::vector<TShape> shapes;
  for (const size_t size : {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(4099)})
    for (const size_t block : {size_t(1024), size_t(4096)}) shapes.push_back({size, block});
  shapes.push_back({(size_t(2) << 20) + 5, size_t(1) << 20});
  for (const TShape& shape : shapes) {
    {
      const size_t size = shape.Size, block = shape.Block;
      const int reads = static_cast<int>(size / block) + 1;  // the last one finds the end
      for (const TRewrite how : kRewrites) {
        for (const int at : {0, reads / 2, reads - 1}) {
          for (const TAgain again : {TAgain::Never, TAgain::AtSecondRead, TAgain::WhileSettling}) {
            for (const bool toFile : {false, true}) {
              const bool always = again != TAgain::Never;
              SCOPED_TRACE(std::to_string(size) + " bytes in blocks of " + std::to_string(block) + ", " +
                           kRewriteNames[static_cast<int>(how)] + " at read " + std::to_string(at) + ", again " +
                           kAgainNames[static_cast<int>(again)] + (toFile ? ", copied" : ""));
              ++cases;
              std::ofstream(photo, std::ios::binary | std::ios::trunc) << PhotoBytesNoise(random, size);
              PhotoBytesAge(photo);
              const TPhotoIdentity chosen = TPhotoIdentity::Of(photo, true);
              std::string now = PhotoBytesText(photo);
              int hooked = 0, settling = 0;
              SetPhotoReadHook([&](const std::string& Path, int Attempt, int64_t Offset) {
                EXPECT_EQ(Path, photo);
                EXPECT_LT(Attempt, 2);
                // At read `at` of the first read of the photo; and, with the writer still at work,
                // at the start of the second, or while the door waits for it to settle.
                bool act = false;
                if (Attempt == 0)
                  act = Offset >= 0 && static_cast<int>(Offset / static_cast<int64_t>(block)) == at;
                else if (again == TAgain::AtSecondRead)
                  act = Offset == 0;
                else if (again == TAgain::WhileSettling)
                  act = Offset < 0 && ++settling == 3;
                if (!act || hooked > Attempt) return;  // once in each read
                ++hooked;
                // The second rewrite writes the other way of the first (what was cut is written).
                const TRewrite second = how == TRewrite::ToNothing || how == TRewrite::LeftCut ? TRewrite::InPlace : how;
                now = PhotoBytesRewrite(photo, Attempt == 0 ? how : second, size, random);
              });
              TPhotoBytesInMemory memory;
              TPhotoCopyFile file(copy);
              TPhotoBytesTarget& target = toFile ? static_cast<TPhotoBytesTarget&>(file) : memory;
              bool taken = false;
              std::string cause;
              try {
                ReadPhotoBytes(photo, chosen, "since the operation began", target, block);
                taken = true;
              } catch (const EPhotoChangedError& E) {
                cause = E.Message();
              }
              SetPhotoReadHook(nullptr);
              EXPECT_EQ(hooked, always ? 2 : 1);
              if (always) {
                EXPECT_FALSE(taken);
                EXPECT_EQ(cause, kPhotoChangedWhileCopied);
                EXPECT_TRUE(memory.Bytes().empty());
                EXPECT_FALSE(fs::exists(copy));
              } else {
                ASSERT_TRUE(taken) << cause;
                // The file as it was after the rewrite, whole.
                EXPECT_EQ(toFile ? PhotoBytesText(copy) : memory.Bytes(), now);
              }
              // Nothing else is left beside the copy.
              for (const auto& e : fs::directory_iterator(Folder / "copy"))
                EXPECT_EQ(e.path().filename().string(), "IMG_0001.JPG");
              fs::remove(copy);
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(cases, 11 * 6 * 3 * 3 * 2);
}

// A read that meets no change keeps the chosen file's bytes; a photo that is not the chosen file
// any more when the read opens it (changed, replaced, gone) is not read, with the cause as the
// identity tells it; one that cannot be read is told with the system's words.
TEST_F(PhotoBytesDoor, APhotoThatIsNoLongerTheOneChosenIsNotRead) {
  ASSERT_TRUE(Folder.Made());
  std::mt19937 random(7);
  const std::string photo = Folder / "IMG_0002.jpg";
  std::ofstream(photo, std::ios::binary) << PhotoBytesNoise(random, 5000);
  PhotoBytesAge(photo);
  TPhotoIdentity chosen = TPhotoIdentity::Of(photo, true);
  TPhotoBytesInMemory memory;
  const TPhotoIdentity read = ReadPhotoBytes(photo, chosen, "since the operation began", memory);
  EXPECT_EQ(memory.Bytes(), PhotoBytesText(photo));
  EXPECT_EQ(read.ChangeAt(photo, "since"), "");
  // Changed before the read opens it.
  std::ofstream(photo, std::ios::binary | std::ios::app) << "more";
  try {
    ReadPhotoBytes(photo, chosen, "since the operation began", memory);
    ADD_FAILURE() << "a changed photo was read";
  } catch (const EPhotoChangedError& E) {
    EXPECT_EQ(E.Message(), "it was changed by another program since the operation began");
  }
  // Gone.
  chosen = TPhotoIdentity::Of(photo, true);
  fs::remove(photo);
  try {
    ReadPhotoBytes(photo, chosen, "since the operation began", memory);
    ADD_FAILURE() << "a gone photo was read";
  } catch (const EPhotoChangedError& E) {
    EXPECT_EQ(E.Message(), "it is no longer in the folder (deleted or renamed by another program)");
  }
  // A folder in its place is no plain file.
  fs::create_directories(photo);
  try {
    ReadPhotoBytes(photo, TPhotoIdentity::Of(photo), "since", memory);
    ADD_FAILURE() << "a folder was read";
  } catch (const EPhotoChangedError&) {
    ADD_FAILURE() << "told as a change";
  } catch (const EPhotoReadError& E) {
    EXPECT_EQ(E.Message(), "it is no plain file");
  }
}

// A file saved within the same tick of the clock keeps its time: its bytes decide. A rewrite of
// the same size whose time is put back as it was is still met, by the digest of the bytes read.
TEST_F(PhotoBytesDoor, ARewriteThatKeepsTheTimeOfARecentFileIsMetByItsBytes) {
  ASSERT_TRUE(Folder.Made());
  std::mt19937 random(11);
  const std::string photo = Folder / "IMG_0003.jpg";
  std::ofstream(photo, std::ios::binary) << PhotoBytesNoise(random, 9000);
  struct stat before;
  ASSERT_EQ(::stat(photo.c_str(), &before), 0);
  const TPhotoIdentity chosen = TPhotoIdentity::Of(photo, true);
  ASSERT_TRUE(chosen.HasDigest());
  std::string now;
  SetPhotoReadHook([&](const std::string&, int Attempt, int64_t Offset) {
    if (Attempt != 0 || Offset != 4096) return;
    now = PhotoBytesRewrite(photo, TRewrite::InPlace, 9000, random);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
  });
  TPhotoBytesInMemory memory;
  ReadPhotoBytes(photo, chosen, "since the operation began", memory, 4096);
  EXPECT_EQ(memory.Bytes(), now);
}
