// Multi-image input: lazy entries, insertion points, parameter sets in step with the grid, the
// multi-image loaders and their failure handling.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "imaging/core/iestreams.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/iemio.h"
#include "imaging/io/imageryio.h"
#include "imaging/io/ieacquire.h"
#include "iotestcodecs.h"
#include "sanetest.h"

using namespace iotest;

namespace {

// A grid that keeps what it is given and announces its changes to its listeners.
class TTestGrid : public TTestView, public TIEMultiImageTarget {
public:
  struct TItem {
    TIEBitmap Picture;
    std::string FileName, BottomText, Unreadable;
    int Delay = 0;
    bool LoadedFromFile = false;
  };
  std::vector<std::unique_ptr<TItem>> Items;
  int Selected = -1;
  int Kind = 0, I = 0, J = 0;
  int Locks = 0;

  void Announce(int k, int i, int j = 0) {
    Kind = k;
    I = i;
    J = j;
    CallListeners();
  }
  int ImageCount() override { return int(Items.size()); }
  int SelectedImage() override { return Selected; }
  void InsertImageEx(int Index) override {
    Items.insert(Items.begin() + std::min<size_t>(Index, Items.size()), std::make_unique<TItem>());
    if (Selected >= Index) ++Selected;
    Announce(1, Index);
  }
  int AppendImage() override {
    Items.push_back(std::make_unique<TItem>());
    Selected = int(Items.size()) - 1;
    Announce(1, Selected);
    return Selected;
  }
  void DeleteImage(int Index) override {
    Items.erase(Items.begin() + Index);
    Announce(2, Index);
  }
  void SetImage(int Index, TIEBitmap* B) override { Items[Index]->Picture.Assign(B); }
  void SetImageFileName(int Index, const std::string& N) override { Items[Index]->FileName = N; }
  void SetImageBottomText(int Index, const std::string& T) override { Items[Index]->BottomText = T; }
  void SetImageDelayTime(int Index, int Ms) override { Items[Index]->Delay = Ms; }
  void SetImageUnreadable(int Index, const std::string& Why) override { Items[Index]->Unreadable = Why; }
  void SetImageBackground(int, TColor) override {}
  void LoadImageFromFile(int Index, const std::string& F) override {
    Items[Index]->FileName = F;
    Items[Index]->LoadedFromFile = true;
  }
  void LoadImageFromStream(int Index, TStream*) override { Items[Index]->LoadedFromFile = true; }
  void GetLastChange(int& k, int& i, int& j) override {
    k = Kind;
    i = I;
    j = J;
  }
  void Update() override {}
  void LockPaint() override { ++Locks; }
  int UnlockPaint() override { return --Locks; }
  void Move(int From, int To) {
    auto it = std::move(Items[From]);
    Items.erase(Items.begin() + From);
    Items.insert(Items.begin() + To, std::move(it));
    Announce(3, From, To);
  }
};

std::atomic<int> Reads{0};
void CountingJpegRead(TStream* S, TStream* S2, TIEBitmap* B, const TIEReadOptions& O, TIEProgressRec& Rec,
                      TIOParamsVals& IO) {
  ++Reads;
  FakeJpegRead(S, S2, B, O, Rec, IO);
}

// A stand-in multi-image reader in the ICO slot: "ICOS" + count, then count pixel chunks.
int IcoCount(TStream* S) {
  char tag[4];
  uint8_t n = 0;
  if (S->Read(tag, 4) != 4 || std::memcmp(tag, "ICOS", 4) != 0 || S->Read(&n, 1) != 1) return 0;
  return n;
}
void IcoRead(TStream* S, TIEBitmap* B, TIOParamsVals& P, const TIEReadOptions& O, TIEMask*&, TIEProgressRec& Rec) {
  const bool Preview = O.Preview;
  int n = IcoCount(S);
  if (P.ICO_ImageIndex >= n) return Rec.Abort();
  for (int k = 0; k <= P.ICO_ImageIndex; ++k)
    if (!ReadPixels(S, B, P, Preview)) return Rec.Abort();
}

}  // namespace

class MIO : public ::testing::Test {
protected:
  void SetUp() override {
    IEInitFileFormats();
    Reads = 0;
    IECodecs.JpegReadImage = &CountingJpegRead;
    IECodecs.IcoImageCount = &IcoCount;
    IECodecs.IcoReadImage = &IcoRead;
    mio.SetAttachedMView(&grid);
  }
  void TearDown() override { IEFreeFileFormats(); }
  TFakeCodecs Codecs;
  TTempDir Dir;
  TTestGrid grid;
  TImageryMIO mio{nullptr};
};

TEST_F(MIO, LazyEntriesOpenNoFile) {
  mio.LoadFromFiles(" /shoot/a.jpg |/shoot/b.jpg|", false, true);
  ASSERT_EQ(grid.ImageCount(), 2);
  EXPECT_EQ(grid.Items[0]->FileName, "/shoot/a.jpg::0");
  EXPECT_EQ(grid.Items[0]->BottomText, "a.jpg");
  EXPECT_EQ(grid.Items[1]->FileName, "/shoot/b.jpg::0");
  EXPECT_EQ(Reads.load(), 0);
  EXPECT_EQ(mio.GetParamsCount(), 2);
  EXPECT_EQ(grid.Locks, 0);
}

// With real files present: the two files themselves (not their folder, which any process
// listing the temporary folder opens) are watched for opens while the lazy entries are made.
TEST_F(MIO, LazyEntriesOfExistingFilesOpenNothing) {
  TIEBitmap b;
  MakePattern(&b, 4, 3);
  for (const char* n : {"a.jpg", "b.jpg"}) {
    TFileStream f(Dir / n, fmCreate);
    WritePixels(&f, &b);
  }
  const int fd = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(fd, 0);
  for (const char* n : {"a.jpg", "b.jpg"}) ASSERT_GE(inotify_add_watch(fd, (Dir / n).c_str(), IN_OPEN | IN_ACCESS), 0);
  auto opens = [fd] {
    alignas(inotify_event) char buf[4096];
    int events = 0;
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) ++events;
    return events;
  };
  mio.LoadFromFiles(Dir / "a.jpg" + "|" + Dir / "b.jpg", false, true);
  ASSERT_EQ(grid.ImageCount(), 2);
  EXPECT_EQ(grid.Items[1]->FileName, Dir / "b.jpg" + "::0");
  EXPECT_FALSE(grid.Items[0]->LoadedFromFile);
  EXPECT_TRUE(grid.Items[0]->Picture.IsEmpty());
  EXPECT_EQ(Reads.load(), 0);
  EXPECT_EQ(opens(), 0) << "a lazy entry opened its file";
  { TFileStream f(Dir / "a.jpg", fmOpenRead); }  // the watch does see an open
  EXPECT_GT(opens(), 0);
  ::close(fd);
}

TEST_F(MIO, NonLazyNamesAreLoadedByTheGridAtTheInsertionPoint) {
  mio.LoadFromFiles("/x/one.jpg|/x/two.jpg", false, false);
  ASSERT_EQ(grid.ImageCount(), 2);
  EXPECT_TRUE(grid.Items[0]->LoadedFromFile);
  EXPECT_EQ(grid.Items[1]->BottomText, "two.jpg");
  grid.Selected = 1;
  mio.LoadFromFile("/x/three.jpg");
  EXPECT_EQ(grid.Items[1]->FileName, "/x/three.jpg");  // inserted before the selected image
}

TEST_F(MIO, ParameterSetsFollowTheGrid) {
  mio.LoadFromFiles("a|b|c", false, true);
  mio.GetParams(0)->JPEG_Quality = 11;
  mio.GetParams(2)->JPEG_Quality = 33;
  grid.Move(0, 2);
  EXPECT_EQ(mio.GetParams(2)->JPEG_Quality, 11);
  grid.DeleteImage(0);
  EXPECT_EQ(mio.GetParamsCount(), 2);
  EXPECT_EQ(mio.GetParams(0)->JPEG_Quality, 33);
  EXPECT_EQ(mio.GetParams(-1), nullptr);
  EXPECT_EQ(mio.GetParams(2), nullptr);
  grid.InsertImageEx(0);  // a new set takes the compression settings of the set it displaces
  EXPECT_EQ(mio.GetParams(0)->JPEG_Quality, 33);
}

TEST_F(MIO, MultiImageStreamMakesOneImagePerImage) {
  TMemoryStream ms;
  ms.WriteBuffer("ICOS\3", 5);
  TIEBitmap b;
  for (int k = 0; k < 3; ++k) {
    MakePattern(&b, 4 + k, 2);
    WritePixels(&ms, &b);
  }
  ms.SetPosition(0);
  std::vector<int> progress;
  int finishes = 0;
  mio.OnProgress = [&](TObject*, int p) { progress.push_back(p); };
  mio.OnFinishWork = [&](TObject*) { ++finishes; };
  mio.LoadFromStreamICO(&ms);
  ASSERT_EQ(grid.ImageCount(), 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(grid.Items[k]->Picture.Width(), 4 + k);
    EXPECT_EQ(grid.Items[k]->Delay, 100);
    EXPECT_EQ(mio.GetParams(k)->FileType, ioICO);
    EXPECT_EQ(mio.GetParams(k)->ICO_ImageIndex, k);
  }
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(progress, (std::vector<int>{0, 33, 66, 100}));
}

// An image that cannot be read keeps its place and is named; the images after it are read in
// turn (here, behind the damage, none can be), and the load ends with Aborting set.
TEST_F(MIO, BadImageIsNamedAndLoadingGoesOn) {
  TMemoryStream ms;
  ms.WriteBuffer("ICOS\3", 5);
  TIEBitmap b;
  MakePattern(&b, 4, 2);
  WritePixels(&ms, &b);
  ms.WriteBuffer("junk", 4);  // the second image is damaged
  ms.SetPosition(0);
  int finishes = 0;
  mio.OnFinishWork = [&](TObject*) { ++finishes; };
  mio.LoadFromStreamICO(&ms);
  EXPECT_TRUE(mio.Aborting.load());
  ASSERT_EQ(grid.ImageCount(), 3);
  EXPECT_EQ(mio.GetParamsCount(), 3);
  EXPECT_EQ(grid.Items[0]->Picture.Width(), 4);
  EXPECT_EQ(grid.Items[0]->Unreadable, "");
  EXPECT_EQ(grid.Items[1]->Unreadable, "Image 2 of 3 cannot be read");
  EXPECT_EQ(grid.Items[2]->Unreadable, "Image 3 of 3 cannot be read");
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(grid.Locks, 0);
}

TEST_F(MIO, MissingGridOrMissingFile) {
  TImageryMIO lone(nullptr);
  TMemoryStream ms;
  lone.LoadFromStreamICO(&ms);  // nothing without a grid
  lone.LoadFromFiles("a.jpg", false, true);
  EXPECT_EQ(lone.GetParamsCount(), 0);
  EXPECT_THROW(mio.LoadFromFileICO(Dir / "missing.ico"), EFOpenError);
  mio.LoadFromFile("   ");
  EXPECT_TRUE(mio.Aborting.load());
}

TEST_F(MIO, VideoFramesFillTheGrid) {
  const std::string clip = Dir / "clip.mkv";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x24:rate=20 -frames:v 7 "
                         "-c:v ffv1 " + clip).c_str()), 0);
  // Each frame's own pixels, as the graph gives them, to compare with what the grid received.
  std::vector<std::vector<uint8_t>> frames;
  {
    TIEDirectShow ds;
    ds.FileInput = clip;
    ds.EnableSampleGrabber = true;
    ASSERT_TRUE(ds.Connect());
    ds.SetTimeFormat(tfFrame);
    for (int k = 0; k < 7; ++k) {
      TIEBitmap b;
      ASSERT_TRUE(ds.SetPosition(k));
      ASSERT_TRUE(ds.GetSample(&b));
      std::vector<uint8_t> px;
      for (int y = 0; y < 24; ++y) {
        auto* row = static_cast<const uint8_t*>(b.Scanline(y));
        px.insert(px.end(), row, row + 32 * 3);
      }
      frames.push_back(std::move(px));
    }
  }
  ASSERT_NE(frames[0], frames[1]);
  grid.AppendImage();  // the frames go in at the selected image, before it
  int finishes = 0;
  mio.OnFinishWork = [&](TObject*) { ++finishes; };
  mio.LoadFromFile(clip);
  EXPECT_FALSE(mio.Aborting.load());
  EXPECT_EQ(finishes, 1);
  ASSERT_EQ(grid.ImageCount(), 8);
  EXPECT_EQ(mio.GetParamsCount(), 8);
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    TIEBitmap& pic = grid.Items[k]->Picture;
    ASSERT_EQ(pic.Width(), 32);
    ASSERT_EQ(pic.Height(), 24);
    EXPECT_EQ(pic.PixelFormat(), ie24RGB);
    EXPECT_EQ(grid.Items[k]->Delay, 50);
    for (int y = 0; y < 24; ++y)
      EXPECT_EQ(std::memcmp(pic.Scanline(y), frames[k].data() + y * 32 * 3, 32 * 3), 0);
    EXPECT_EQ(mio.GetParams(k)->FileName, clip);
    EXPECT_EQ(mio.GetParams(k)->Width, 32);
  }
  EXPECT_EQ(grid.Items[7]->Picture.Width(), 0);  // the earlier image moved behind them
  EXPECT_EQ(grid.Locks, 0);
}

TEST_F(MIO, NotAVideoAddsNothing) {
  WriteFile(Dir / "fake.avi", std::vector<uint8_t>(3000, 7));
  WriteFile(Dir / "fake.mov", std::vector<uint8_t>(3000, 7));
  int finishes = 0;
  mio.OnFinishWork = [&](TObject*) { ++finishes; };
  for (const char* name : {"fake.avi", "fake.mov"}) {
    mio.LoadFromFile(Dir / name);
    EXPECT_TRUE(mio.Aborting.load());
  }
  EXPECT_EQ(finishes, 2);
  EXPECT_EQ(grid.ImageCount(), 0);
  EXPECT_EQ(grid.Locks, 0);
}

// Scanning into the grid: every page of the test scanner's feeder (it holds ten), or one page
// with the feeder off, each through HandleAcquiredBitmap at the insertion point.
TEST_F(MIO, AcquiredPagesFillTheGrid) {
  ConfigureTestScanner(1, "");
  EXPECT_TRUE(mio.TWainParams->FeederEnabled);  // the grid takes every page by default
  struct {
    bool Feeder;
    int Pages;
  } const cases[] = {{true, 10}, {false, 1}};
  std::vector<int> after;
  int finishes = 0;
  mio.OnAfterAcquireBitmap = [&](TObject*, int Index) { after.push_back(Index); };
  mio.OnFinishWork = [&](TObject*) { ++finishes; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Feeder);
    while (grid.ImageCount() > 0) grid.DeleteImage(0);
    grid.AppendImage();  // selected: the pages go in before it
    mio.TWainParams->FeederEnabled = c.Feeder;
    after.clear();
    finishes = 0;
    ASSERT_TRUE(mio.Acquire()) << mio.GetWIAParams()->LastError();
    EXPECT_FALSE(mio.Aborting.load());
    EXPECT_EQ(finishes, 1);
    ASSERT_EQ(grid.ImageCount(), c.Pages + 1);
    ASSERT_EQ(static_cast<int>(after.size()), c.Pages);
    for (int k = 0; k < c.Pages; ++k) {
      EXPECT_EQ(after[k], k);
      TIEBitmap& pic = grid.Items[k]->Picture;
      EXPECT_EQ(pic.Width(), 157);  // 80 mm at 50 dpi
      EXPECT_EQ(pic.Height(), 196);
      EXPECT_EQ(pic.PixelFormat(), ie24RGB);
      EXPECT_EQ(grid.Items[k]->Delay, 100);
      EXPECT_EQ(mio.GetParams(k)->Width, 157);
      EXPECT_EQ(mio.GetParams(k)->DpiX, 50);
    }
    EXPECT_EQ(grid.Items[c.Pages]->Picture.Width(), 0);
  }
  // An abort stops the transfer: what came before stays, nothing more is added.
  while (grid.ImageCount() > 0) grid.DeleteImage(0);
  mio.TWainParams->FeederEnabled = true;
  mio.OnProgress = [&](TObject*, int Per) {
    if (grid.ImageCount() == 2 && Per >= 50 && Per < 100) mio.Aborting = true;
  };
  EXPECT_FALSE(mio.Acquire());
  EXPECT_TRUE(mio.Aborting.load());
  EXPECT_EQ(grid.ImageCount(), 2);
}
