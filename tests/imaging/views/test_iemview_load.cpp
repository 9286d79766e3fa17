// The thumbnail grid's loading: on demand while painting, in display order, with OnAllDisplayed;
// lazy "::0" entries; fitting to the thumbnail size; unreadable files; explicit loads and saving;
// the parallel decoding of a paint; the loader thread.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "gridtest.h"
#include "imaging/io/ieinit.h"
#include "imaging/io/ieparams.h"
#include "imaging/views/iemview_internal.h"
#include "imaging/views/ievirtualimagelist.h"
#include "platform/rtl/streams.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"

namespace {

using gridtest::GridFixture;
using gridtest::TTempFolder;

// A job of a 100 x 100 thumbnail for each photo; job i's record is &Records[i].
std::vector<std::unique_ptr<TIEPrefetchBatch::TJob>> ThumbnailJobs(
    const std::vector<std::string>& Names, std::vector<int>& Records) {
  Records.assign(Names.size(), 0);
  std::vector<std::unique_ptr<TIEPrefetchBatch::TJob>> jobs;
  for (size_t i = 0; i < Names.size(); ++i) {
    auto job = std::make_unique<TIEPrefetchBatch::TJob>();
    job->Record = reinterpret_cast<TIEImageInfo*>(&Records[i]);
    job->File = Names[i];
    job->StoreType = ietThumb;
    job->ThumbWidth = job->ThumbHeight = 100;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// Writes the bytes of Photo into the named pipe Pipe once a reader has opened it (a reader that
// never comes makes the caller's check fail after 30 s instead of hanging the test). The reader
// may close the pipe before the last bytes are written: the write then fails with EPIPE instead
// of raising SIGPIPE, which would end the whole test program.
void WritePhotoIntoPipe(const std::string& Pipe, const std::string& Photo) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  std::ifstream in(Photo, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int fd = -1;
  for (int i = 0; i < 3000 && fd < 0; ++i) {
    fd = open(Pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (fd < 0) return;
  fcntl(fd, F_SETFL, 0);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

class MViewLoad : public GridFixture {
protected:
  void SetUp() override {
    GridFixture::SetUp();
    Grid->SetStoreType(ietThumb);
    Grid->SetGridWidth(-1);
  }
  // Visible cells of a 436 x 340 grid of 100 x 100 cells: 4 columns, 3 full and one partial row
  // (16 cells), as long as no scroll bar narrows it.
  bool WaitFor(const std::function<bool()>& Done, int Ms = 30000) {
    for (int t = 0; t < Ms; t += 10) {
      Run();
      if (Done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Done();
  }
  // Whether every cell on screen has its picture stored.
  bool ScreenStored() const {
    for (int i = 0; i < Grid->GetImageCount(); ++i)
      if (Grid->IsCellOnScreen(i) && !Grid->HasStoredPicture(i)) return false;
    return true;
  }
  // Adds Idx to Order when the cell is drawn with its picture for the first time: the order in
  // which the pictures were stored.
  void NoteStored(std::vector<int>& Order, int Idx) {
    if (Grid->HasStoredPicture(Idx) && std::find(Order.begin(), Order.end(), Idx) == Order.end())
      Order.push_back(Idx);
  }
  void RecordStoringOrder(std::vector<int>& Order) {
    Grid->OnImageDraw = [this, &Order](TObject*, int idx, int, int, TCanvas*) { NoteStored(Order, idx); };
  }
  // The cells 0 .. Count - 1: the first cells in display order.
  static std::vector<int> FirstCells(int Count) {
    std::vector<int> cells(static_cast<size_t>(Count));
    std::iota(cells.begin(), cells.end(), 0);
    return cells;
  }
  // A pipe standing in for a stuck photo: once a case has written what it meant to, any later
  // reading of it (a paint trying the cell again) gets an empty file at once, until the grid is
  // gone, instead of waiting for a writer for ever (and the grid's end with it).
  void AnswerPipeReaders(const std::string& Pipe) { AnswerPipeReaders(std::vector<std::string>{Pipe}); }
  void AnswerPipeReaders(const std::vector<std::string>& Pipes) {
    FAnswerer = std::thread([this, Pipes] {
      while (!FStopAnswering.load()) {
        for (const std::string& pipe : Pipes) {
          const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void TearDown() override {
    GridFixture::TearDown();
    FStopAnswering.store(true);
    if (FAnswerer.joinable()) FAnswerer.join();
  }
  TTempFolder Folder;

private:
  std::thread FAnswerer;
  std::atomic<bool> FStopAnswering{false};
};

TEST_F(MViewLoad, WithoutLoaderThreadsEveryVisibleImageLoadsInDisplayOrderDuringThePaint) {
  for (bool parallel : {false, true}) {
    Grid->Clear();
    Grid->SetThreadPoolSize(0);
    Grid->SetParallelDecoding(parallel);
    AddLazy(Folder.Photos(30));
    std::vector<int> drawn;
    std::vector<std::string> problems;
    std::vector<bool> storedBefore;
    auto remember = [&] {
      storedBefore.clear();
      for (int i = 0; i < Grid->GetImageCount(); ++i)
        storedBefore.push_back(Grid->HasStoredPicture(i));
    };
    int allDisplayed = 0;
    Grid->OnBeforeImageDraw = [&](TObject*, int idx, int, int, TCanvas*) {
      drawn.push_back(idx);
      // Stored before its cell is drawn, and the next one not yet: loads follow the cells.
      if (!Grid->HasStoredPicture(idx)) problems.push_back("not loaded: " + std::to_string(idx));
      if (Grid->IsCellOnScreen(idx + 1) && !storedBefore[idx + 1] &&
          Grid->HasStoredPicture(idx + 1))
        problems.push_back("loaded ahead: " + std::to_string(idx + 1));
    };
    Grid->OnAllDisplayed = [&](TObject*) { ++allDisplayed; };
    remember();
    PaintNow();
    EXPECT_TRUE(problems.empty()) << problems.front();
    ASSERT_FALSE(drawn.empty());
    for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i], static_cast<int>(i));
    EXPECT_EQ(allDisplayed, 1);
    for (int i = 0; i < Grid->GetImageCount(); ++i)
      EXPECT_EQ(Grid->HasStoredPicture(i), Grid->IsCellOnScreen(i)) << "image " << i;
    EXPECT_TRUE(Grid->QueuedLoads().empty());
    PaintNow();
    EXPECT_EQ(allDisplayed, 1) << "once per completion";
    // Scrolling shows new cells: they load during the next paint, and OnAllDisplayed follows.
    Grid->SetViewY(2 * 104);
    problems.clear();
    remember();
    PaintNow();
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(allDisplayed, 2);
    Grid->OnBeforeImageDraw = nullptr;
    Grid->OnAllDisplayed = nullptr;
  }
}

TEST_F(MViewLoad, ParallelDecodingStoresTheSamePicturesAsOneByOne) {
  const auto names = Folder.Photos(16, 400, 300);
  std::vector<std::vector<uint8_t>> pictures[2];
  for (int pass = 0; pass < 2; ++pass) {
    Grid->Clear();
    Grid->SetThreadPoolSize(0);
    Grid->SetParallelDecoding(pass == 1);
    AddLazy(names);
    PaintNow();
    for (int i = 0; i < Grid->GetImageCount() && Grid->IsCellOnScreen(i); ++i) {
      ASSERT_TRUE(Grid->HasStoredPicture(i)) << i;
      TIEBitmap* b = Grid->GetImagePicture(i);
      std::vector<uint8_t> bytes;
      for (int y = 0; y < b->Height(); ++y)
        bytes.insert(bytes.end(), b->Scanline(y), b->Scanline(y) + b->Width() * 3);
      pictures[pass].push_back(bytes);
      Grid->ReleaseImagePicture(i);
      EXPECT_EQ(Grid->GetImageOriginalWidth(i), 400);
      EXPECT_EQ(Grid->GetImageOriginalHeight(i), 300);
      EXPECT_EQ(Grid->GetImageWidth(i), 100);
      EXPECT_EQ(Grid->GetImageHeight(i), 75);
    }
  }
  EXPECT_EQ(pictures[0].size(), 12u);
  EXPECT_EQ(pictures[0], pictures[1]);
}

// A paint stores finished pictures only while its time lasts (the paint wait limit): storing and
// drawing a whole screen of them in one paint kept input waiting. A paint whose time is up before
// it comes to its first empty cell still stores that one finished picture (else no paint after it
// would store any). The cells it leaves are stored by the paints it asks for, in display order,
// each picture decoded once.
TEST_F(MViewLoad, APaintPastItsTimeLeavesFinishedPicturesToTheNextPaints) {
  const auto names = Folder.Photos(12, 400, 300);
  Grid->SetThreadPoolSize(0);
  Grid->SetParallelDecoding(true);
  Grid->SetPaintWaitLimit(1);
  // The cells in the order they were first drawn with their pictures: the order of storing.
  std::vector<int> storedOrder;
  RecordStoringOrder(storedOrder);
  AddLazy(names);
  PaintNow();
  // Every picture decoded, no paint meanwhile.
  for (int i = 0; i < 3000 && Grid->DecodingAhead(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(Grid->DecodingAhead());
  const size_t before = storedOrder.size();
  ASSERT_LT(before, 11u) << "the first paint stored nearly every picture within its millisecond";
  // This paint's time is up before its first cell (the hook outlasts the wait limit).
  bool slowed = false;
  Grid->OnDrawProgress = [&](TObject*, int, int) {
    if (!slowed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    slowed = true;
  };
  PaintNow();
  Grid->OnDrawProgress = nullptr;
  EXPECT_EQ(storedOrder.size(), before + 1)
      << "a paint past its time stored other than its first finished picture";
  // The paints it asked for store the rest, in display order.
  ASSERT_TRUE(WaitFor([&] { return storedOrder.size() >= 12; }));
  EXPECT_EQ(storedOrder, FirstCells(12));
  Grid->OnImageDraw = nullptr;
}

// A paint's time is also a fifth of its wait limit of the painting thread's own work: once it has
// worked that long it stores no further pictures (the first it comes to is always stored), and
// the paints it asks for store the rest, in display order. A busy machine stretches the wall
// time of a paint, but not this.
TEST_F(MViewLoad, APaintThatWorkedAFifthOfItsWaitLimitLeavesTheRestToTheNextPaints) {
  const auto names = Folder.Photos(12, 200, 150);
  Grid->SetThreadPoolSize(0);
  Grid->SetParallelDecoding(true);
  Grid->SetPaintWaitLimit(500);  // 100 ms of the painting thread's work
  std::vector<int> storedOrder;
  bool worked = false;
  Grid->OnImageDraw = [&](TObject*, int idx, int, int, TCanvas*) {
    NoteStored(storedOrder, idx);
    // The first cell's drawing takes the paint past its work.
    for (const double start = IEThreadCpuMs(); !worked && IEThreadCpuMs() - start < 110;) {
    }
    worked = true;
  };
  AddLazy(names);
  PaintNow();
  EXPECT_EQ(storedOrder, std::vector<int>{0});
  ASSERT_TRUE(WaitFor([&] { return storedOrder.size() >= 12; }));
  EXPECT_EQ(storedOrder, FirstCells(12));
  Grid->OnImageDraw = nullptr;
}

// The workers of a paint decode at a higher nice value than the thread that paints, so the window
// answers input while they work; the heap is given back after the batch by the trimming thread,
// never by the paint (it walked every heap arena and interrupted every core on the way).
TEST_F(MViewLoad, DecodingWorkersYieldToThePaintingThreadAndTheHeapIsTrimmedOffIt) {
  const auto names = Folder.Photos(8, 200, 150);
  const int paintNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  std::mutex lock;
  std::condition_variable told;
  std::vector<int> workerNices;
  std::vector<std::thread::id> trimmedOn;
  auto oldTrim = IESetHeapTrim([&] {
    std::lock_guard<std::mutex> g(lock);
    trimmedOn.push_back(std::this_thread::get_id());
  });
  const uint64_t trims = IEWaitForHeapTrims(0);
  {
    std::vector<int> records;
    auto jobs = ThumbnailJobs(names, records);
    TIEPrefetchBatch batch(std::move(jobs), 4, [&] {
      std::lock_guard<std::mutex> g(lock);
      workerNices.push_back(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))));
      told.notify_all();
    });
    for (int& r : records) {
      TIEPrefetchBatch::TJob* job = batch.Wait(reinterpret_cast<TIEImageInfo*>(&r));
      ASSERT_NE(job, nullptr);
      EXPECT_FALSE(job->Failed);
    }
    // The job finished last finds every one before it finished and reports; the batch's end
    // would silence a report not made yet.
    std::unique_lock<std::mutex> g(lock);
    told.wait(g, [&] { return !workerNices.empty(); });
  }
  // The grid's own batch ends inside its paint.
  Grid->SetThreadPoolSize(0);
  Grid->SetParallelDecoding(true);
  AddLazy(names);
  PaintNow();
  EXPECT_TRUE(Grid->HasStoredPicture(0));
  // A trim an earlier case asked for may have been under way with the trim before this case's
  // when the count was read: it counts, but did not call the hook. The batches' own request is
  // then still waiting, and served by the trim after it.
  IEWaitForHeapTrims(trims + 1);
  bool hooked = false;
  {
    std::lock_guard<std::mutex> g(lock);
    hooked = !trimmedOn.empty();
  }
  if (!hooked) IEWaitForHeapTrims(trims + 2);
  IESetHeapTrim(oldTrim);
  std::lock_guard<std::mutex> g(lock);
  ASSERT_FALSE(workerNices.empty());
  for (int nice : workerNices) EXPECT_EQ(nice, std::min(paintNice + kIEWorkerNiceness, 19));
  ASSERT_FALSE(trimmedOn.empty());
  for (std::thread::id t : trimmedOn) EXPECT_NE(t, std::this_thread::get_id());
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), paintNice);
}

// What a hidden grid decoded ahead is stored without a paint (a program's start stores it while
// its splash shows), in display order up to the first cell whose picture has not come (here a
// pipe no one writes yet) or could not be read (the pipe, once written: a paint shows those, and
// the cells after them).
TEST_F(MViewLoad, AHiddenGridStoresWhatItDecodedAheadInDisplayOrderUpToTheFirstUnfinished) {
  auto names = Folder.Photos(30, 400, 300);
  const std::string stuck = Folder.File("stuck.jpg");
  ASSERT_EQ(mkfifo(stuck.c_str(), 0600), 0);
  names[2] = stuck;
  Form->Hide();
  Run();
  Grid->SetThreadPoolSize(0);
  Grid->SetParallelDecoding(true);
  Grid->SetPaintWaitLimit(20);
  AddLazy(names);
  EXPECT_EQ(Grid->StoreDecodedAhead(), 0);  // nothing decoding ahead
  Grid->DecodeScreenAhead();
  std::vector<int> visible;
  for (int i = 0; i < Grid->GetImageCount(); ++i)
    if (Grid->IsCellOnScreen(i)) visible.push_back(i);
  ASSERT_GT(visible.size(), 3u);
  int stored = 0;
  EXPECT_TRUE(WaitFor([&] {
    stored += Grid->StoreDecodedAhead();
    return Grid->HasStoredPicture(1);
  }));
  EXPECT_EQ(stored, 2);
  for (int i = 2; i < Grid->GetImageCount(); ++i) EXPECT_FALSE(Grid->HasStoredPicture(i)) << i;
  std::thread writer([&] { WritePhotoIntoPipe(stuck, names[0]); });
  EXPECT_TRUE(WaitFor([&] { return !Grid->DecodingAhead(); }));
  writer.join();
  AnswerPipeReaders(stuck);
  EXPECT_EQ(Grid->StoreDecodedAhead(), 0);
  for (int i = 2; i < Grid->GetImageCount(); ++i) EXPECT_FALSE(Grid->HasStoredPicture(i)) << i;
  for (int i = 0; i < 2; ++i) std::filesystem::remove(names[i]);
  Form->Show();
  EXPECT_TRUE(WaitFor([&] {
    return std::all_of(visible.begin(), visible.end(), [&](int i) { return Grid->HasStoredPicture(i); });
  }));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Grid->GetImageOriginalWidth(i), 400) << i;
}

// A grid's batch is ended without waiting for its decodings: the thread that ends it (the
// user-interface thread, between two paints of a wheel burst) would wait for a thread that yields
// to it to come to its next row. A decoding that cannot stop (here it opens a pipe no one writes
// yet) keeps the batch until it ends, and then the batch goes.
TEST_F(MViewLoad, AnAbandonedBatchEndsWithoutWaitingForItsDecodings) {
  const auto names = Folder.Photos(1, 200, 150);
  const std::string stuck = Folder.File("stuck.jpg");
  ASSERT_EQ(mkfifo(stuck.c_str(), 0600), 0);
  ASSERT_TRUE(WaitFor([] { return IEDecodingsRunning() == 0; }));
  const uint64_t finished = IEDecodingsFinished();
  std::vector<int> records;
  auto* batch = new TIEPrefetchBatch(ThumbnailJobs({stuck}, records), 1);
  ASSERT_TRUE(WaitFor([] { return IEDecodingsRunning() == 1; }));
  TIEPrefetchBatch::Abandon(batch);  // returns while the decoding is still under way
  EXPECT_EQ(IEDecodingsRunning(), 1);
  EXPECT_EQ(IEDecodingsFinished(), finished);
  std::thread writer([&] { WritePhotoIntoPipe(stuck, names[0]); });
  EXPECT_TRUE(WaitFor([] { return IEDecodingsRunning() == 0; }));
  writer.join();
  AnswerPipeReaders(stuck);
  // The pool's thread is free for the next batch.
  std::vector<int> more;
  {
    TIEPrefetchBatch next(ThumbnailJobs(names, more), 1);
    TIEPrefetchBatch::TJob* job = next.Wait(reinterpret_cast<TIEImageInfo*>(&more[0]));
    ASSERT_NE(job, nullptr);
    EXPECT_FALSE(job->Failed);
  }
}

// The decoding threads wait for the next batch when one ends: the next batch starts none of its
// own (starting and ending threads for every batch cost the painting thread their creation and
// the return of their stacks to the system). A thread counts as waiting from the end of its work,
// before its batch hears that it ended: counted only when back at its wait, a batch started at
// once after the last one found it busy and started another (on one core, every time).
TEST_F(MViewLoad, TheDecodingThreadsServeOneBatchAfterAnother) {
  const auto names = Folder.Photos(8, 200, 150);
  auto threads = [] {
    std::vector<std::string> t;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
      t.push_back(e.path().filename().string());
    return t;
  };
  auto decode = [&] {
    std::mutex lock;
    std::vector<std::string> workers;
    std::vector<int> records;
    auto jobs = ThumbnailJobs(names, records);
    TIEPrefetchBatch batch(std::move(jobs), 4, [&] {
      std::lock_guard<std::mutex> g(lock);
      workers.push_back(std::to_string(syscall(SYS_gettid)));
    });
    for (int& r : records) {
      TIEPrefetchBatch::TJob* job = batch.Wait(reinterpret_cast<TIEImageInfo*>(&r));
      EXPECT_TRUE(job != nullptr && !job->Failed);
    }
    std::lock_guard<std::mutex> g(lock);
    return workers;
  };
  decode();
  const std::vector<std::string> after = threads();
  const std::vector<std::string> workers = decode();
  ASSERT_FALSE(workers.empty());
  for (const std::string& w : workers)
    EXPECT_NE(std::find(after.begin(), after.end(), w), after.end()) << "thread " << w << " is new";
}

// The imaging library's last shut-down waits for the decodings a closed grid left running (its
// batch abandoned while a picture was being read): freed under them, the format tables were read
// after their end. Here the decoding reads a pipe no one writes until the shut-down has begun.
TEST(MViewLoadShutdown, TheLastShutDownWaitsForTheDecodingsOfAnAbandonedBatch) {
  IEImagingStartup();
  TTempFolder folder;
  const auto names = folder.Photos(1, 200, 150);
  const std::string stuck = folder.File("stuck.jpg");
  ASSERT_EQ(mkfifo(stuck.c_str(), 0600), 0);
  for (int i = 0; i < 3000 && IEDecodingsRunning() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(IEDecodingsRunning(), 0);
  const uint64_t finished = IEDecodingsFinished();
  std::vector<int> records;
  auto* batch = new TIEPrefetchBatch(ThumbnailJobs({stuck}, records), 1);
  for (int i = 0; i < 3000 && IEDecodingsRunning() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(IEDecodingsRunning(), 1);
  TIEPrefetchBatch::Abandon(batch);  // returns while the decoding reads the pipe
  static std::atomic<bool> drainBegun;
  drainBegun.store(false);
  IESetLibraryDrain([] {
    drainBegun.store(true);
    IEWaitForDecodingThreads();
  });
  std::atomic<uint64_t> finishedAtShutDown{0};
  std::string markerAtShutDown = "not yet";
  std::thread shutDown([&] {
    IEImagingShutdown();
    finishedAtShutDown.store(IEDecodingsFinished());
    markerAtShutDown = IELibraryMarker();
  });
  while (!drainBegun.load()) std::this_thread::yield();
  WritePhotoIntoPipe(stuck, names[0]);
  shutDown.join();
  IESetLibraryDrain(&IEWaitForDecodingThreads);
  EXPECT_EQ(markerAtShutDown, "");
  EXPECT_EQ(finishedAtShutDown.load(), finished + 1) << "the decoding ended before the library was freed";
  EXPECT_EQ(IEDecodingsRunning(), 0);
}

// The grid decodes on as many threads as there are cores its painting thread may run on, not as
// the machine has: a program held to two cores of eight decoded on eight threads, which only
// shared the two, so the first picture of a screen came with the last and the painting thread
// waited behind them all. Every cell here is a pipe no one writes yet, so each decoding thread
// stays at its first picture: the decodings under way are the threads at work.
TEST_F(MViewLoad, TheGridDecodesOnAsManyThreadsAsItsThreadHasCores) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  const auto photos = Folder.Photos(2, 200, 150);
  {
    // Threads the pool starts inherit the cores of the thread that asks for them: two waiting
    // threads started here serve the cases below, which then start none held to their cores.
    std::vector<int> records;
    TIEPrefetchBatch warm(ThumbnailJobs(photos, records), 2);
    for (int& r : records) ASSERT_NE(warm.Wait(reinterpret_cast<TIEImageInfo*>(&r)), nullptr);
  }
  std::vector<std::string> allPipes;
  for (const int cores : {1, 2}) {
    if (static_cast<size_t>(cores) > cpus.size()) break;
    SCOPED_TRACE(std::to_string(cores) + " cores");
    std::vector<std::string> pipes;
    for (int i = 0; i < 6; ++i) {
      pipes.push_back(Folder.File("pipe" + std::to_string(cores) + "_" + std::to_string(i) + ".jpg"));
      ASSERT_EQ(mkfifo(pipes.back().c_str(), 0600), 0);
      allPipes.push_back(pipes.back());
    }
    ASSERT_TRUE(WaitFor([] { return IEDecodingsRunning() == 0; }));
    Grid->Clear();
    Grid->SetThreadPoolSize(0);
    Grid->SetParallelDecoding(true);
    Grid->SetPaintWaitLimit(20);
    AddLazy(pipes);
    {
      cpu_set_t held;
      CPU_ZERO(&held);
      for (int i = 0; i < cores; ++i) CPU_SET(cpus[static_cast<size_t>(i)], &held);
      ASSERT_EQ(sched_setaffinity(0, sizeof held, &held), 0);
      Grid->DecodeScreenAhead();
      ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    }
    ASSERT_TRUE(Grid->DecodingAhead());
    EXPECT_TRUE(WaitFor([&] { return IEDecodingsRunning() >= cores; }));
    // Time for more threads to begin pictures, were there more.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(IEDecodingsRunning(), cores);
    std::vector<std::thread> writers;
    for (const std::string& pipe : pipes) writers.emplace_back([&photos, pipe] { WritePhotoIntoPipe(pipe, photos[0]); });
    EXPECT_TRUE(WaitFor([&] { return !Grid->DecodingAhead(); }));
    for (std::thread& w : writers) w.join();
    EXPECT_TRUE(WaitFor([&] { return IEDecodingsRunning() == 0; }));
  }
  AnswerPipeReaders(allPipes);
  Grid->Clear();
}

// A key waiting for the window ends a paint's time at once, however long its wait limit: the paint
// stores no picture, finished or not, and returns, so the key is answered first; the paints after
// it store every picture in display order.
TEST_F(MViewLoad, APaintWithInputWaitingLeavesThePicturesToThePaintsAfterIt) {
  const auto names = Folder.Photos(12, 200, 150);
  Grid->SetThreadPoolSize(0);
  Grid->SetParallelDecoding(true);
  Grid->SetPaintWaitLimit(600000);  // the paint would wait for every picture
  std::vector<int> storedOrder;
  RecordStoringOrder(storedOrder);
  AddLazy(names);
  SetFocus(Grid->Handle());
  InjectKey(VK_END, true);
  ASSERT_TRUE(GetInputState());
  PaintNow();
  EXPECT_TRUE(storedOrder.empty()) << "a paint stored " << storedOrder.size() << " pictures with a key waiting";
  for (int i = 0; i < 12; ++i) EXPECT_FALSE(Grid->HasStoredPicture(i)) << i;
  // The key is read (it moves nothing: a paint is sent before it is handled, as below).
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_FALSE(GetInputState());
  ASSERT_TRUE(WaitFor([&] { return storedOrder.size() >= 12; }));
  EXPECT_EQ(storedOrder, FirstCells(12));
  InjectKey(VK_END, false);
  Run();
  Grid->OnImageDraw = nullptr;
}

// Held, the decoding threads stop (at a row or before a picture) and finish nothing until released;
// released, every picture is decoded whole. A picture told to stop is not held, and the end of a
// batch never waits for threads held for it.
TEST_F(MViewLoad, HeldDecodingThreadsFinishNothingUntilReleased) {
  const auto names = Folder.Photos(8, 400, 300);
  std::atomic<int> finished{0};
  std::vector<int> records;
  IEHoldDecoding();
  {
    TIEPrefetchBatch batch(ThumbnailJobs(names, records), 4, [&] { ++finished; });
    ASSERT_TRUE(WaitFor([] { return IEDecodingThreadsHeld() == 4; }));
    EXPECT_EQ(finished.load(), 0);
    for (int& r : records) EXPECT_FALSE(batch.IsDone(batch.Find(reinterpret_cast<TIEImageInfo*>(&r))));
    IEReleaseDecoding();
    for (int& r : records) {
      TIEPrefetchBatch::TJob* job = batch.Wait(reinterpret_cast<TIEImageInfo*>(&r));
      ASSERT_NE(job, nullptr);
      EXPECT_FALSE(job->Failed);
      ASSERT_TRUE(job->Target);
      EXPECT_GT(job->Target->Width(), 0);
    }
  }
  // Ended while held: the batch's end lifts the hold for its own threads, which stop.
  IEHoldDecoding();
  {
    TIEPrefetchBatch batch(ThumbnailJobs(names, records), 4);
    ASSERT_TRUE(WaitFor([] { return IEDecodingThreadsHeld() == 4; }));
  }
  EXPECT_EQ(IEDecodingThreadsHeld(), 0);
  // A paint's wait for a picture lifts the hold while it waits: the paint stores its pictures.
  Grid->SetThreadPoolSize(0);
  Grid->SetParallelDecoding(true);
  Grid->SetPaintWaitLimit(600000);
  AddLazy(names);
  PaintNow();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(Grid->HasStoredPicture(i)) << i;
  EXPECT_TRUE(IEDecodingHeld());
  IEReleaseDecoding();
  EXPECT_FALSE(IEDecodingHeld());
}

// A grid of 200 photos, its first screen's decodings asked for (not painted) and then the grid
// scrolled by ten wheel clicks, each answered but none painted. Fills Screen with the cells on
// screen before the clicks; Check runs after each click.
class MViewLoadScroll : public MViewLoad {
protected:
  void StartFirstScreen(const std::vector<std::string>& Names, std::vector<int>& Screen) {
    Grid->SetThreadPoolSize(0);
    Grid->SetParallelDecoding(true);
    Grid->SetPaintWaitLimit(20);
    AddLazy(Names);
    Screen.clear();
    for (int i = 0; i < Grid->GetImageCount(); ++i)
      if (Grid->IsCellOnScreen(i)) Screen.push_back(i);
    ASSERT_GE(Screen.size(), 6u);
    ASSERT_EQ(Screen, FirstCells(static_cast<int>(Screen.size())));
    Grid->DecodeScreenAhead();
  }
  void ScrollTenRows() {
    SetFocus(Grid->Handle());
    const POINT at = Grid->ClientToScreen(POINT{50, 50});
    for (int click = 0; click < 10; ++click) {
      InjectMouseWheel(at.x, at.y, -WHEEL_DELTA);
      MSG m;
      ASSERT_TRUE(PeekMessage(&m, nullptr, WM_MOUSEWHEEL, WM_MOUSEWHEEL, PM_REMOVE));
      DispatchMessage(&m);  // answered; its paint has not run
      for (int idx : Grid->CellsDecoding())
        EXPECT_TRUE(Grid->IsCellOnScreen(idx))
            << "cell " << idx << " left the screen at click " << click + 1 << " and is still to be decoded";
    }
  }
  // Waits, without handling messages (no paint runs), until no picture is being decoded.
  static bool WaitForNoDecodingRunning() {
    for (int i = 0; i < 12000 && IEDecodingsRunning() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return IEDecodingsRunning() == 0;
  }
  // Releases the decoding, lets the paints show the last screen and checks that its cells alone
  // were decoded since Begun, each once.
  void ShowLastScreen(uint64_t Begun, const std::vector<int>& FirstScreen) {
    IEReleaseDecoding();
    std::vector<int> visible;
    for (int i = 0; i < Grid->GetImageCount(); ++i)
      if (Grid->IsCellOnScreen(i)) visible.push_back(i);
    ASSERT_FALSE(visible.empty());
    ASSERT_TRUE(WaitFor([&] {
      return std::all_of(visible.begin(), visible.end(), [&](int i) { return Grid->HasStoredPicture(i); });
    }));
    EXPECT_LE(IEDecodingsBegun() - Begun, visible.size());
    for (int i : FirstScreen) EXPECT_FALSE(Grid->HasStoredPicture(i)) << i;
  }
};

// The decoding of a cell is dropped as soon as the cell leaves the screen, not at the paint after
// the scroll, which a busy machine may run long after a burst of wheel clicks was answered: a
// decoding not begun is never begun. Here the decoding threads are held before the first screen's
// pictures; after each click every cell still to decode is on screen, and once released the
// threads decode the last screen's pictures alone.
TEST_F(MViewLoadScroll, DecodingsOfCellsLeavingTheScreenAreDroppedBeforeTheyBegin) {
  const auto photos = Folder.Photos(4, 400, 300);
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back(photos[static_cast<size_t>(i) % photos.size()]);
  IEHoldDecoding();
  const uint64_t begun = IEDecodingsBegun();
  std::vector<int> firstScreen;
  StartFirstScreen(names, firstScreen);
  EXPECT_EQ(Grid->CellsDecoding(), firstScreen);
  ScrollTenRows();
  for (int i : firstScreen) EXPECT_FALSE(Grid->IsCellOnScreen(i)) << i;
  EXPECT_TRUE(Grid->CellsDecoding().empty());
  EXPECT_EQ(IEDecodingsBegun(), begun);
  ShowLastScreen(begun, firstScreen);
}

// A decoding under way when its cell leaves the screen stops at its next row, and is not held
// there. The first cell's photo is a pipe no one writes yet: its decoding has begun and waits for
// the file to open while the others finish. The threads are then held and the grid scrolled; the
// photo comes whole through the pipe, and its decoding stops at its first row although decoding is
// held. (A load clears its stop flag as it begins, after the file opened: a cell that left the
// screen while its file opened was decoded whole.)
TEST_F(MViewLoadScroll, ADecodingUnderWayOfACellLeavingTheScreenStopsAtItsNextRow) {
  const auto photos = Folder.Photos(4, 400, 300);
  const std::string stuck = Folder.File("stuck.jpg");
  ASSERT_EQ(mkfifo(stuck.c_str(), 0600), 0);
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back(photos[static_cast<size_t>(i) % photos.size()]);
  names[0] = stuck;
  // Two decoding threads whatever the machine's cores: one stays at the stuck cell while the
  // other decodes the rest of the screen (with one, the rest would wait behind the stuck cell).
  Grid->SetDecodeThreads(2);
  std::vector<int> firstScreen;
  StartFirstScreen(names, firstScreen);
  for (int i = 0; i < 12000 && !(Grid->CellsDecoding() == std::vector<int>{0} && IEDecodingsRunning() == 1); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(Grid->CellsDecoding(), std::vector<int>{0});
  ASSERT_EQ(IEDecodingsRunning(), 1);
  IEHoldDecoding();
  const uint64_t begun = IEDecodingsBegun();
  ScrollTenRows();
  EXPECT_TRUE(Grid->CellsDecoding().empty());
  std::thread writer([&] { WritePhotoIntoPipe(stuck, photos[1]); });
  const bool stopped = WaitForNoDecodingRunning();
  writer.join();
  AnswerPipeReaders(stuck);
  EXPECT_TRUE(stopped) << "the decoding of a cell off screen waits at its next row";
  EXPECT_TRUE(IEDecodingHeld());
  ShowLastScreen(begun, firstScreen);
}

// The pictures of rows scrolled away stay stored: scrolling back shows them at once, without
// decoding any again, as long as they are within some hundred images of the screen; farther
// away they are released.
TEST_F(MViewLoadScroll, PicturesOfRowsScrolledAwayAreShownOnTheWayBackWithoutDecoding) {
  const auto photos = Folder.Photos(4, 200, 150);
  std::vector<std::string> names;
  for (int i = 0; i < 800; ++i) names.push_back(photos[static_cast<size_t>(i) % photos.size()]);
  std::vector<int> firstScreen;
  StartFirstScreen(names, firstScreen);
  ASSERT_TRUE(WaitFor([&] { return ScreenStored(); }));
  ScrollTenRows();
  ASSERT_TRUE(WaitFor([&] { return ScreenStored(); }));
  for (int i : firstScreen) ASSERT_FALSE(Grid->IsCellOnScreen(i)) << i;
  const uint64_t begun = IEDecodingsBegun();
  Grid->SetViewY(0);
  PaintNow();
  for (int i : firstScreen) EXPECT_TRUE(Grid->HasStoredPicture(i)) << i;
  Run();
  EXPECT_EQ(IEDecodingsBegun(), begun);
  // Far enough away, they go.
  Grid->SetViewY(Grid->GetImageY(Grid->GetImageCount() - 1));
  ASSERT_TRUE(WaitFor([&] { return ScreenStored(); }));
  for (int i : firstScreen) EXPECT_FALSE(Grid->HasStoredPicture(i)) << i;
}

// The cells of rows scrolled away also keep the copies of their pictures fitted to the cells (as
// the program's grid, which keeps no display thumbnails): the paint that shows them again after a
// burst of wheel clicks copies them, fitting none again from its stored picture.
TEST_F(MViewLoadScroll, CellsScrolledAwayKeepTheirFittedPicturesForTheWayBack) {
  const auto photos = Folder.Photos(4, 200, 150);
  std::vector<std::string> names;
  for (int i = 0; i < 800; ++i) names.push_back(photos[static_cast<size_t>(i) % photos.size()]);
  Grid->SetEnableImageCaching(false);
  std::vector<int> firstScreen;
  StartFirstScreen(names, firstScreen);
  ASSERT_TRUE(WaitFor([&] { return ScreenStored(); }));
  PaintNow();
  ScrollTenRows();
  ASSERT_TRUE(WaitFor([&] { return ScreenStored(); }));
  PaintNow();
  int firstNow = -1;
  for (int i = 0; i < Grid->GetImageCount() && firstNow < 0; ++i)
    if (Grid->IsCellOnScreen(i)) firstNow = i;
  ASSERT_GT(firstNow - firstScreen.back(), 15) << "the first screen lies farther than the nearest rows";
  Grid->SetViewY(0);
  PaintNow();
  EXPECT_EQ(Grid->PaintedCells(), static_cast<int>(firstScreen.size()));
  EXPECT_EQ(Grid->CellsFittedInPaint(), 0);
  for (int i : firstScreen) EXPECT_TRUE(Grid->HasStoredPicture(i)) << i;
}

// The grid's decoding is held from a key the window takes until the window was presented after
// it: the window answers with the process's share of the machine.
TEST_F(MViewLoad, DecodingIsHeldFromAKeyUntilItsAnswerIsPresented) {
  const auto names = Folder.Photos(4, 200, 150);
  Grid->SetThreadPoolSize(0);
  Grid->SetParallelDecoding(true);
  AddLazy(names);
  PaintNow();  // the first batch installs the hold for input
  Run();
  SetFocus(Grid->Handle());
  EXPECT_FALSE(IEDecodingHeld());
  InjectKey(VK_END, true);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_TRUE(IEDecodingHeld());
  DispatchMessage(&m);
  EXPECT_TRUE(IEDecodingHeld());
  Run();  // the queue runs dry: the windows are presented
  EXPECT_FALSE(IEDecodingHeld());
  // A pointer move is no input to answer.
  POINT s = Grid->ClientToScreen(POINT{5, 5});
  InjectMouseMove(s.x, s.y);
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
  EXPECT_FALSE(IEDecodingHeld());
  InjectKey(VK_END, false);
  Run();
  EXPECT_FALSE(IEDecodingHeld());
}

// The paint that answers a key shows the cells at once: it waits for no picture (however long its
// wait limit), and the paints after the answer store every picture in display order.
TEST_F(MViewLoad, ThePaintAnsweringAKeyWaitsForNoPicture) {
  const auto names = Folder.Photos(12, 200, 150);
  Grid->SetThreadPoolSize(0);
  Grid->SetParallelDecoding(true);
  Grid->SetPaintWaitLimit(600000);
  std::vector<int> storedOrder;
  RecordStoringOrder(storedOrder);
  IEHoldDecodingForInput();
  AddLazy(names);
  SetFocus(Grid->Handle());
  InjectKey(VK_HOME, true);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  ASSERT_TRUE(IEAnsweringInput());
  DispatchMessage(&m);
  PaintNow();  // the workers are held: no picture is finished
  EXPECT_TRUE(storedOrder.empty()) << "the answer's paint stored " << storedOrder.size() << " pictures";
  ASSERT_TRUE(WaitFor([&] { return storedOrder.size() >= 12; }));
  EXPECT_FALSE(IEAnsweringInput());
  EXPECT_EQ(storedOrder, FirstCells(12));
  InjectKey(VK_HOME, false);
  Run();
  Grid->OnImageDraw = nullptr;
}

// With a paint wait limit a paint does not wait for a photo whose reading is stuck (a pipe no one
// writes yet): it returns with that cell and every later one empty, so pictures are still
// stored in display order; once the photo comes, the paints its decoding asks for store the
// rest, and OnAllDisplayed follows once.
TEST_F(MViewLoad, PaintWaitLimitLeavesCellsBehindAStuckPhotoForLaterPaintsInDisplayOrder) {
  auto names = Folder.Photos(12);
  const std::string stuck = Folder.File("stuck.jpg");
  ASSERT_EQ(mkfifo(stuck.c_str(), 0600), 0);
  names[2] = stuck;
  Grid->SetThreadPoolSize(0);
  Grid->SetParallelDecoding(true);
  Grid->SetPaintWaitLimit(20);
  AddLazy(names);
  std::vector<std::string> problems;
  std::vector<int> storedOrder;
  int allDisplayed = 0;
  Grid->OnBeforeImageDraw = [&](TObject*, int idx, int, int, TCanvas*) {
    if (Grid->HasStoredPicture(idx)) {
      if (std::find(storedOrder.begin(), storedOrder.end(), idx) == storedOrder.end())
        storedOrder.push_back(idx);
      return;
    }
    for (int j = idx + 1; j < Grid->GetImageCount(); ++j)
      if (Grid->HasStoredPicture(j)) problems.push_back("stored ahead: " + std::to_string(j));
  };
  Grid->OnAllDisplayed = [&](TObject*) { ++allDisplayed; };
  PaintNow();  // returns although photo 2 cannot be read yet
  EXPECT_FALSE(Grid->HasStoredPicture(2));
  for (int i = 3; i < 12; ++i) EXPECT_FALSE(Grid->HasStoredPicture(i)) << i;
  EXPECT_EQ(allDisplayed, 0);
  // The photo arrives through the pipe.
  std::thread writer([&] { WritePhotoIntoPipe(stuck, names[5]); });
  EXPECT_TRUE(WaitFor([&] { return allDisplayed > 0; }));
  writer.join();
  AnswerPipeReaders(stuck);
  Run();
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(allDisplayed, 1);
  std::vector<int> visible;
  for (int i = 0; i < Grid->GetImageCount(); ++i) {
    EXPECT_EQ(Grid->HasStoredPicture(i), Grid->IsCellOnScreen(i)) << i;
    if (Grid->IsCellOnScreen(i)) visible.push_back(i);
  }
  EXPECT_EQ(storedOrder, visible);
  Grid->OnBeforeImageDraw = nullptr;
  Grid->OnAllDisplayed = nullptr;
}

// A grid whose window is not shown yet decodes the cells on its screen when asked (a program's
// first screen while its splash shows), and only those; once shown, its paints store the pictures
// decoded ahead without reading any photo again (here the photos are gone by then).
TEST_F(MViewLoad, AHiddenGridDecodesItsScreenAheadAndItsPaintsStoreThatWithoutReadingAgain) {
  const auto names = Folder.Photos(30, 400, 300);
  Form->Hide();
  Run();
  Grid->SetThreadPoolSize(0);
  Grid->SetParallelDecoding(true);
  Grid->SetPaintWaitLimit(20);
  AddLazy(names);
  // Held, so that the small photos are not all decoded before the look.
  IEHoldDecoding();
  Grid->DecodeScreenAhead();
  EXPECT_TRUE(Grid->DecodingAhead());
  IEReleaseDecoding();
  for (int i = 0; i < 3000 && Grid->DecodingAhead(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(Grid->DecodingAhead());
  for (int i = 0; i < Grid->GetImageCount(); ++i) EXPECT_FALSE(Grid->HasStoredPicture(i)) << i;
  for (const std::string& n : names) std::filesystem::remove(n);
  Form->Show();
  std::vector<int> visible;
  for (int i = 0; i < Grid->GetImageCount(); ++i)
    if (Grid->IsCellOnScreen(i)) visible.push_back(i);
  ASSERT_FALSE(visible.empty());
  ASSERT_LT(visible.size(), names.size());
  ASSERT_TRUE(WaitFor([&] {
    return std::all_of(visible.begin(), visible.end(), [&](int i) { return Grid->HasStoredPicture(i); });
  }));
  for (int i : visible) EXPECT_EQ(Grid->GetImageOriginalWidth(i), 400) << i;
  for (int i = 0; i < Grid->GetImageCount(); ++i)
    if (!Grid->IsCellOnScreen(i)) {
      EXPECT_FALSE(Grid->HasStoredPicture(i)) << i;
    }
}

// A paint's batch that finishes between two paints (its last cell was left empty) hands its
// pictures to the next paint: none is read again. The stuck photo is a pipe, which cannot be
// read twice: a second reader would wait for a writer for ever, so every later opening of the
// pipe is answered (and counted) by a watcher.
TEST_F(MViewLoad, PicturesDecodedAheadAndFinishedBetweenPaintsAreNotReadAgain) {
  auto names = Folder.Photos(12);
  const std::string stuck = Folder.File("stuck.jpg");
  ASSERT_EQ(mkfifo(stuck.c_str(), 0600), 0);
  names[11] = stuck;  // the last visible cell: its decoding ends last
  Grid->SetThreadPoolSize(0);
  Grid->SetParallelDecoding(true);
  Grid->SetPaintWaitLimit(20);
  AddLazy(names);
  PaintNow();
  ASSERT_TRUE(WaitFor([&] { return Grid->HasStoredPicture(10); }));
  EXPECT_FALSE(Grid->HasStoredPicture(11));
  ASSERT_TRUE(Grid->DecodingAhead());
  // The photo comes while no paint runs, and the batch finishes.
  std::thread writer([&] { WritePhotoIntoPipe(stuck, names[5]); });
  writer.join();
  for (int i = 0; i < 3000 && Grid->DecodingAhead(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(Grid->DecodingAhead());
  std::atomic<bool> stop{false};
  std::atomic<int> reopened{0};
  std::thread watcher([&] {
    while (!stop.load()) {
      const int fd = open(stuck.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ++reopened;
        close(fd);  // the reader sees an empty file
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int allDisplayed = 0;
  Grid->OnAllDisplayed = [&](TObject*) { ++allDisplayed; };
  const bool displayed = WaitFor([&] { return allDisplayed > 0; });
  stop.store(true);
  watcher.join();
  AnswerPipeReaders(stuck);
  EXPECT_TRUE(displayed);
  EXPECT_EQ(reopened.load(), 0) << "the photo the batch read was read again";
  EXPECT_TRUE(Grid->HasStoredPicture(11));
  EXPECT_FALSE(Grid->DecodingAhead());
  Grid->OnAllDisplayed = nullptr;
}

TEST_F(MViewLoad, LazyEntriesAreNeverQueuedAndLeaveNoIOBehind) {
  Grid->SetThreadPoolSize(5);
  AddLazy(Folder.Photos(12));
  EXPECT_EQ(Grid->GetImageFileName(0).substr(Grid->GetImageFileName(0).size() - 3), "::0");
  EXPECT_FALSE(Grid->RequestLoad(0)) << "frames load synchronously";
  PaintNow();
  EXPECT_TRUE(Grid->QueuedLoads().empty());
  EXPECT_TRUE(Grid->LoadsInFlight().empty());
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(Grid->HasStoredPicture(i)) << i;
  EXPECT_EQ(Grid->FrameIOCount(), 0)
      << "the IO of a one-picture file is released once its thumbnail is stored";
  EXPECT_EQ(Grid->GetImageBottomText(3)->Caption(), "photo003.jpg");
}

TEST_F(MViewLoad, SmallThumbnailsComeFromTheEmbeddedExifThumbnail) {
  // A blue photo whose EXIF thumbnail is red: the grid shows red for thumbnails up to 200 x 200.
  TIEBitmap photo(640, 480, ie24RGB), thumb(160, 120, ie24RGB);
  photo.Fill(0xFF0000);
  thumb.Fill(0x0000FF);
  const std::string name = Folder.File("exif.jpg");
  {
    TImageryIO io(nullptr);
    io.AttachBitmap(&photo);
    io.Params->EXIF_HasEXIFData = true;
    io.Params->EnsureEXIFBitmap()->Assign(&thumb);
    io.SaveToFile(name);
    io.AttachBitmap(nullptr);
  }
  for (int size : {100, 300}) {
    Grid->Clear();
    Grid->SetThumbWidth(size);
    Grid->SetThumbHeight(size);
    AddLazy({name});
    ASSERT_TRUE(Grid->LoadImageNow(0));
    TIEBitmap* b = Grid->GetImagePicture(0);
    const TIERGBPixel p = b->GetPixelRGB(b->Width() / 2, b->Height() / 2);
    if (size == 100)
      EXPECT_GT(p.r, 200) << "the EXIF thumbnail";
    else
      EXPECT_GT(p.b, 200) << "the photo itself";
    Grid->ReleaseImagePicture(0);
    EXPECT_EQ(Grid->GetImageOriginalWidth(0), 640);
    // The image's parameter set keeps the photo's data but not a second copy of its thumbnail.
    TIOParamsVals* params = Grid->GetMIO()->GetParams(0);
    EXPECT_TRUE(params->EXIF_HasEXIFData);
    EXPECT_EQ(params->EXIF_Bitmap, nullptr);
  }
}

// A camera's EXIF thumbnail stands for the photo only when it has the photo's shape as both are
// shown (the orientation applied): a landscape or square thumbnail of an upright photo, or one
// whose proportions are off by more than a few per cent, is not used, and the photo is decoded
// instead. Every road of the grid to a thumbnail (the paint's own load, the parallel decoding,
// the loader thread and the explicit loads) shows the same. The photo is blue, its thumbnail red.
TEST_F(MViewLoad, AnExifThumbnailOfAnotherShapeThanThePhotoIsNotUsed) {
  struct TShape {
    int W, H;  // as stored in the file
  };
  const TShape photos[] = {{640, 480}, {480, 480}};
  // The thumbnails as shown (the file holds them turned back by the orientation).
  const TShape thumbs[] = {{160, 120}, {120, 160}, {120, 120}, {160, 116}, {160, 107}, {116, 160}};
  const int orientations[] = {1, 3, 6, 8, 5};
  struct TCase {
    std::string Name;
    int ShownW, ShownH;  // the photo as shown
    bool ThumbFits;
  };
  std::vector<TCase> cases;
  TIEBitmap thumb;
  for (const TShape& ph : photos)
    for (const TShape& th : thumbs)
      for (int o : orientations) {
        TIEBitmap photo(ph.W, ph.H, ie24RGB);
        photo.Fill(0xFF0000);
        thumb.Allocate(th.W, th.H, ie24RGB);
        thumb.Fill(0x0000FF);
        TCase c;
        c.Name = Folder.File("exif_" + std::to_string(cases.size()) + ".jpg");
        const bool turned = o >= 5;
        c.ShownW = turned ? ph.H : ph.W;
        c.ShownH = turned ? ph.W : ph.H;
        // Fits: the shorter side within 5 % of what the photo's proportions make of the longer.
        const int tl = std::max(th.W, th.H), ts = std::min(th.W, th.H);
        const double expected = th.W >= th.H ? double(tl) * c.ShownH / c.ShownW : double(tl) * c.ShownW / c.ShownH;
        c.ThumbFits = std::abs(ts - expected) <= 0.05 * expected;
        TImageryIO io(nullptr);
        io.AttachBitmap(&photo);
        io.Params->EXIF_HasEXIFData = true;
        io.Params->SetEXIF_Orientation(o);
        io.Params->EnsureEXIFBitmap()->Assign(&thumb);
        io.SaveToFile(c.Name);
        io.AttachBitmap(nullptr);
        cases.push_back(c);
      }
  // Whether the picture stored for image I is the thumbnail (red) or the photo (blue, upright).
  auto check = [&](int I, const TCase& C, const std::string& Road) {
    SCOPED_TRACE(Road + " " + C.Name);
    ASSERT_TRUE(Grid->HasStoredPicture(I));
    TIEBitmap* b = Grid->GetImagePicture(I);
    ASSERT_NE(b, nullptr);
    const TIERGBPixel p = b->GetPixelRGB(b->Width() / 2, b->Height() / 2);
    if (C.ThumbFits) {
      EXPECT_GT(p.r, 200) << "the EXIF thumbnail";
    } else {
      EXPECT_GT(p.b, 200) << "the photo itself";
    }
    // Either way the picture is upright: the photo's shape, within a pixel of rounding.
    const double shown = double(C.ShownW) / C.ShownH, stored = double(b->Width()) / b->Height();
    EXPECT_NEAR(stored, shown, shown * 0.06) << b->Width() << " x " << b->Height();
    Grid->ReleaseImagePicture(I);
  };
  const int n = static_cast<int>(cases.size());
  std::vector<std::string> names;
  for (const TCase& c : cases) names.push_back(c.Name);
  // The paint's own loads, one by one and decoded in parallel.
  for (bool parallel : {false, true}) {
    Grid->Clear();
    Grid->SetThreadPoolSize(0);
    Grid->SetParallelDecoding(parallel);
    AddLazy(names);
    for (int i = 0; i < n; ++i) {
      Grid->SetViewY(Grid->GetImageY(i));
      PaintNow();
      check(i, cases[static_cast<size_t>(i)], parallel ? "parallel" : "one by one");
    }
  }
  // The loader thread.
  Grid->Clear();
  Grid->SetThreadPoolSize(2);
  for (int i = 0; i < n; ++i) {
    Grid->InsertImageKeepSelection(i);
    Grid->SetImageFileName(i, names[static_cast<size_t>(i)]);
  }
  for (int i = 0; i < n; ++i) {
    Grid->SetViewY(Grid->GetImageY(i));
    PaintNow();
    ASSERT_TRUE(WaitFor([&] { return Grid->HasStoredPicture(i); })) << i;
    check(i, cases[static_cast<size_t>(i)], "loader thread");
  }
  EXPECT_TRUE(WaitFor([&] { return Grid->LoadsInFlight().empty(); }));
  // Explicit loads.
  Grid->Clear();
  for (int i = 0; i < n; ++i) {
    Grid->InsertImageKeepSelection(i);
    ASSERT_TRUE(Grid->LoadImageFromFile(i, names[static_cast<size_t>(i)], 0));
    check(i, cases[static_cast<size_t>(i)], "explicit");
  }
}

TEST_F(MViewLoad, AFrameNumberThatIsNotANumberLoadsFrameZero) {
  const auto names = Folder.Photos(1);
  Grid->InsertImageKeepSelection(0);
  Grid->SetImageFileName(0, names[0] + "::abc");
  EXPECT_TRUE(Grid->LoadImageNow(0));
  EXPECT_TRUE(Grid->HasStoredPicture(0));
  EXPECT_EQ(Grid->GetImageOriginalWidth(0), 160);
}

TEST_F(MViewLoad, PicturesAreFittedToTheThumbnailSize) {
  Grid->SetThreadPoolSize(0);
  for (int i = 0; i < 3; ++i) Grid->InsertImageKeepSelection(i);
  TIEBitmap wide(50, 25, ie24RGB), exact(100, 100, ie24RGB), tall(10, 300, ie24RGB);
  wide.Fill(0x336699);
  gridtest::MakePhoto(exact, 100, 100, 3);
  Grid->SetImageBitmap(0, &wide);
  Grid->SetImageBitmap(1, &exact);
  Grid->SetImageBitmap(2, &tall);
  EXPECT_EQ(Grid->GetImageWidth(0), 100);
  EXPECT_EQ(Grid->GetImageHeight(0), 50) << "enlarged";
  EXPECT_EQ(Grid->GetImageOriginalWidth(0), 50) << "the size of the picture that was given";
  EXPECT_EQ(Grid->GetImageWidth(2), 3);
  EXPECT_EQ(Grid->GetImageHeight(2), 100);
  TIEBitmap* back = Grid->GetImagePicture(1);
  bool same = true;
  for (int y = 0; y < 100; ++y) same &= std::memcmp(back->Scanline(y), exact.Scanline(y), 300) == 0;
  EXPECT_TRUE(same) << "the exact size is stored without resampling";
  Grid->ReleaseImagePicture(1);
  // Normal store type keeps pictures as they are.
  Grid->SetStoreType(ietNormal);
  Grid->SetImageBitmap(0, &tall);
  EXPECT_EQ(Grid->GetImageHeight(0), 300);
}

TEST_F(MViewLoad, AnUnreadableFileGetsItsIconOrThePictureOfOnWrongImage) {
  const std::string broken = Folder.File("broken.jpg");
  std::ofstream(broken) << "this is not a picture";
  Grid->InsertImageKeepSelection(0);
  Grid->SetImageFileName(0, broken);
  EXPECT_FALSE(Grid->LoadImageNow(0));
  EXPECT_TRUE(Grid->HasStoredPicture(0)) << "the shell icon stands in";
  int calls = 0;
  Grid->OnWrongImage = [&](TObject*, TIEBitmap* Out, int idx, bool& Handled) {
    ++calls;
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(Out->Width(), 100);
    Out->Fill(0x0000FF);
    Handled = true;
  };
  Grid->UpdateImage(0);
  EXPECT_FALSE(Grid->HasStoredPicture(0));
  EXPECT_FALSE(Grid->LoadImageNow(0));
  EXPECT_EQ(calls, 1);
  TIEBitmap* b = Grid->GetImagePicture(0);
  EXPECT_EQ(b->GetPixelRGB(50, 50).r, 255);
  Grid->ReleaseImagePicture(0);
}

TEST_F(MViewLoad, RemoveCorruptedTakesUnreadableImagesOutWhilePainting) {
  auto names = Folder.Photos(3);
  const std::string broken = Folder.File("broken.jpg");
  std::ofstream(broken) << "garbage";
  names.insert(names.begin() + 1, broken);
  Grid->SetThreadPoolSize(0);
  Grid->SetRemoveCorrupted(true);
  AddLazy(names);
  PaintNow();
  ASSERT_EQ(Grid->GetImageCount(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Grid->GetImageFileName(i).find("broken"), std::string::npos);
  EXPECT_EQ(Grid->GetMIO()->GetParamsCount(), 3);
}

TEST_F(MViewLoad, SavingAnImageNeverShownLoadsItAtThumbnailSizeWithItsOwnQuality) {
  const auto names = Folder.Photos(2, 400, 300);
  Grid->Hide();
  Grid->SetThumbWidth(150);
  Grid->SetThumbHeight(150);
  AddLazy(names);
  Grid->GetMIO()->GetParams(1)->JPEG_Quality = 60;
  TMemoryStream low, high;
  Grid->SaveImageToStream(1, &low, ioJPEG);
  Grid->GetMIO()->GetParams(1)->JPEG_Quality = 95;
  Grid->SaveImageToStream(1, &high, ioJPEG);
  ASSERT_GT(low.Size(), 100);
  EXPECT_LT(low.Size(), high.Size()) << "the quality put into the image's parameter set applies";
  TImageryIO io(nullptr);
  TIEBitmap back;
  io.AttachBitmap(&back);
  low.SetPosition(0);
  io.LoadFromStream(&low);
  EXPECT_EQ(back.Width(), 150);
  EXPECT_EQ(back.Height(), 112);
  io.AttachBitmap(nullptr);
}

TEST_F(MViewLoad, EveryImageBecomesOnePageOfADocument) {
  const auto names = Folder.Photos(3, 200, 100);
  Grid->Hide();
  AddLazy(names);  // never shown: each picture is loaded for its page
  Grid->GetMIO()->GetParams(0)->PDF_Title = "Contact sheet";
  TMemoryStream pdf, ps;
  Grid->GetMIO()->SaveToStreamPDF(&pdf);
  EXPECT_FALSE(Grid->GetMIO()->Aborting.load());
  Grid->GetMIO()->SaveToStreamPS(&ps);
  EXPECT_FALSE(Grid->GetMIO()->Aborting.load());
  const std::string a(static_cast<const char*>(pdf.Memory()), static_cast<size_t>(pdf.Size()));
  const std::string b(static_cast<const char*>(ps.Memory()), static_cast<size_t>(ps.Size()));
  EXPECT_NE(a.find("/Count 3"), std::string::npos);
  EXPECT_NE(a.find("/Title (Contact sheet)"), std::string::npos);
  EXPECT_NE(a.find("/lm3 Do"), std::string::npos);
  EXPECT_NE(b.find("%%Pages: 3     \r\n"), std::string::npos);
  EXPECT_NE(b.find("%%Page: 3 3\r\n"), std::string::npos);
  EXPECT_EQ(Grid->GetImageCount(), 3);
}

TEST_F(MViewLoad, ExplicitLoadsFromFilesAndStreams) {
  const auto names = Folder.Photos(1);
  Grid->InsertImageKeepSelection(0);
  Grid->InsertImageKeepSelection(1);
  EXPECT_TRUE(Grid->LoadImageFromFile(0, names[0], 0));
  EXPECT_EQ(Grid->GetImageWidth(0), 100);
  EXPECT_EQ(Grid->GetImageFileName(0), "") << "the record's file name is not changed";
  TMemoryStream junk;
  junk.WriteBuffer("not an image at all", 19);
  junk.SetPosition(0);
  EXPECT_FALSE(Grid->LoadImageFromStream(1, &junk, 0)) << "a stream of no known format fails";
  EXPECT_FALSE(Grid->LoadImageFromFile(5, names[0], 0));
  TFileStream fs(names[0], fmOpenRead);
  EXPECT_TRUE(Grid->LoadImageFromStream(1, &fs, 0));
  EXPECT_EQ(Grid->GetImageOriginalWidth(1), 160);
}

TEST_F(MViewLoad, TheLoaderThreadLoadsVisibleCellsAndTheSelectedImageLoadsAtOnce) {
  Grid->SetThreadPoolSize(2);
  const auto names = Folder.Photos(40);
  for (int i = 0; i < 40; ++i) {
    Grid->InsertImageKeepSelection(i);
    Grid->SetImageFileName(i, names[i]);
  }
  Grid->SetSelectedImage(5);
  int allDisplayed = 0;
  Grid->OnAllDisplayed = [&](TObject*) { ++allDisplayed; };
  PaintNow();
  EXPECT_TRUE(Grid->HasStoredPicture(5)) << "the selected image is loaded during the paint";
  EXPECT_TRUE(WaitFor([&] {
    for (int i = 0; i < 40; ++i)
      if (Grid->IsCellOnScreen(i) && !Grid->HasStoredPicture(i)) return false;
    return true;
  }));
  EXPECT_TRUE(WaitFor([&] { return allDisplayed == 1; })) << "the finished loads repaint the grid";
  EXPECT_FALSE(Grid->HasStoredPicture(39)) << "off screen: not loaded";
  EXPECT_TRUE(WaitFor([&] { return Grid->LoadsInFlight().empty(); }));
}

}  // namespace

TEST_F(MViewLoad, JpegTwoThousandAndHdPhotoFilesShowAsThumbnails) {
  TIEBitmap photo(120, 80, ie24RGB);
  photo.Fill(0x2080E0);  // red 0xE0, green 0x80, blue 0x20
  std::vector<std::string> names;
  for (const char* ext : {"jp2", "j2k", "wdp"}) {
    names.push_back(Folder.File(std::string("rich.") + ext));
    TImageryIO io(nullptr);
    io.AttachBitmap(&photo);
    io.Params->HDP_Lossless = true;
    io.SaveToFile(names.back());
    ASSERT_FALSE(io.Aborting.load()) << ext;
    io.AttachBitmap(nullptr);
  }
  AddLazy(names);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Grid->LoadImageNow(i)) << names[i];
    EXPECT_EQ(Grid->GetImageOriginalWidth(i), 120) << names[i];
    TIEBitmap* b = Grid->GetImagePicture(i);
    const TIERGBPixel p = b->GetPixelRGB(b->Width() / 2, b->Height() / 2);
    EXPECT_NEAR(p.r, 0xE0, 3) << names[i];
    EXPECT_NEAR(p.b, 0x20, 3) << names[i];
    Grid->ReleaseImagePicture(i);
  }
}

// Frames of a video file load through one media file per file, kept open for its next frames;
// a frame the file does not have gets the wrong-image picture.
TEST_F(MViewLoad, VideoFramesLoadThroughTheFilesMediaFile) {
  const std::string clip = Folder.File("clip.mkv");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x24:rate=20 -frames:v 5 -c:v ffv1 " +
                         clip).c_str()), 0);
  int wrong = 0;
  Grid->OnWrongImage = [&](TObject*, TIEBitmap*, int, bool&) { ++wrong; };
  const char* frames[] = {"::0", "::4", "::9"};
  for (int i = 0; i < 3; ++i) {
    Grid->InsertImageKeepSelection(i);
    Grid->SetImageFileName(i, clip + frames[i]);
  }
  for (int i = 0; i < 3; ++i) Grid->LoadImageNow(i);
  EXPECT_EQ(wrong, 1);  // frame 9 of 5
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Grid->HasStoredPicture(i));
    EXPECT_EQ(Grid->GetImageOriginalWidth(i), 32);
  }
  // The two frames differ (testsrc moves).
  TIEBitmap a, b;
  a.Assign(Grid->GetImagePicture(0));
  Grid->ReleaseImagePicture(0);
  b.Assign(Grid->GetImagePicture(1));
  Grid->ReleaseImagePicture(1);
  ASSERT_GT(a.Width(), 0);
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.PixelFormat(), ie24RGB);
  bool differ = false;
  for (int y = 0; y < a.Height() && !differ; ++y)
    differ = std::memcmp(a.Scanline(y), b.Scanline(y), static_cast<size_t>(a.Width()) * 3) != 0;
  EXPECT_TRUE(differ);
}

// A picture that arrives after the paint that left its cell empty (decoded by the paint's
// workers, or loaded by the loader thread) has that cell drawn alone, and the window then looks
// exactly as a paint of the whole grid makes it.
TEST_F(MViewLoad, APictureArrivingLaterRedrawsItsCellAlone) {
  struct TRoad {
    const char* Name;
    int ThreadPoolSize;
    int PaintWaitLimit;
  } const roads[] = {{"decoded by the paint's workers", 0, 20}, {"the loader thread", 2, 0}};
  std::vector<std::string> pipes;
  for (const TRoad& road : roads) {
    SCOPED_TRACE(road.Name);
    Grid->Clear();
    auto names = Folder.Photos(12);
    const std::string stuck = Folder.File("stuck" + std::to_string(pipes.size()) + ".jpg");
    pipes.push_back(stuck);
    ASSERT_EQ(mkfifo(stuck.c_str(), 0600), 0);
    names[11] = stuck;  // the last visible cell
    Grid->SetThreadPoolSize(road.ThreadPoolSize);
    Grid->SetParallelDecoding(true);
    Grid->SetPaintWaitLimit(road.PaintWaitLimit);
    if (road.ThreadPoolSize == 0) {
      AddLazy(names);
    } else {
      // Plain file names: frames of a file ("::0") always load synchronously.
      for (int i = 0; i < 12; ++i) {
        Grid->InsertImageKeepSelection(i);
        Grid->SetImageFileName(i, names[static_cast<size_t>(i)]);
      }
    }
    std::vector<int> drawn;
    Grid->OnImageDraw = [&](TObject*, int idx, int, int, TCanvas*) { drawn.push_back(idx); };
    PaintNow();
    // Every other cell has its picture, and no load but the stuck one is still finishing.
    ASSERT_TRUE(WaitFor([&] {
      for (int i = 0; i < 11; ++i)
        if (!Grid->HasStoredPicture(i)) return false;
      return Grid->LoadsInFlight().size() <= 1;
    }));
    Run();
    ASSERT_FALSE(Grid->HasStoredPicture(11));
    drawn.clear();
    std::thread writer([&] { WritePhotoIntoPipe(stuck, names[5]); });
    EXPECT_TRUE(WaitFor([&] { return Grid->HasStoredPicture(11) && !drawn.empty(); }));
    writer.join();
    for (int i = 0; i < 5; ++i) Run();
    EXPECT_EQ(drawn, std::vector<int>{11});
    EXPECT_EQ(Grid->PaintedCells(), 1);
    // The window as a whole paint shows it.
    HBITMAP part = RenderWindowToBitmap(Grid->Handle());
    PaintNow();
    HBITMAP whole = RenderWindowToBitmap(Grid->Handle());
    ASSERT_TRUE(part && whole);
    EXPECT_EQ(ComparePixels(*GetBitmapSurface(part), *GetBitmapSurface(whole), 0), 0);
    DeleteObject(part);
    DeleteObject(whole);
    Grid->OnImageDraw = nullptr;
  }
  // Later openings of the pipes (none is expected) find them empty.
  AnswerPipeReaders(pipes);
}

// A row of cells that counts as on screen while it lies under the grid's border, just below the
// client area, gets its pictures when the paints that follow a late picture are paints of parts:
// nothing of it shows, but it is stored as a paint of everything stores it.
TEST_F(MViewLoad, ARowUnderTheBorderIsStoredByThePaintsOfParts) {
  Grid->SetBorderStyle(TIEBorderStyle::bsSingle);
  Grid->SetThreadPoolSize(0);
  Grid->SetParallelDecoding(true);
  Grid->SetPaintWaitLimit(20);
  auto names = Folder.Photos(40);
  const std::string stuck = Folder.File("stuck.jpg");
  ASSERT_EQ(mkfifo(stuck.c_str(), 0600), 0);
  AddLazy(names);
  Run();
  const int columns = Grid->ColumnCount();
  ASSERT_GT(columns, 0);
  // Row 4 begins right below the client area.
  const int row4 = 4 * columns;
  Grid->SetViewY(Grid->GetImageY(row4) - Grid->ClientHeight());
  ASSERT_TRUE(Grid->IsCellOnScreen(row4));
  ASSERT_GE(Grid->GetImageY(row4) - Grid->ViewY(), Grid->ClientHeight());
  // The first photo of row 3 comes late: the cells after it wait for it.
  Grid->Clear();
  names[static_cast<size_t>(3 * columns)] = stuck;
  AddLazy(names);
  Run();
  Grid->SetViewY(Grid->GetImageY(row4) - Grid->ClientHeight());
  PaintNow();
  ASSERT_FALSE(Grid->HasStoredPicture(row4));
  std::thread writer([&] { WritePhotoIntoPipe(stuck, names[5]); });
  const bool stored = WaitFor([&] { return ScreenStored(); });
  writer.join();
  AnswerPipeReaders(stuck);
  EXPECT_TRUE(stored);
  EXPECT_TRUE(Grid->HasStoredPicture(row4));
}
