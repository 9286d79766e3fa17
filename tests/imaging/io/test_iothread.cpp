// Deferred loads and saves on worker threads: the messages posted to a view with a parent
// window, events on the worker otherwise, one call at a time per component, buffers that outlive
// the call, and waiting for workers.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "imaging/core/iestreams.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/imageryio.h"
#include "iotestcodecs.h"
#include "platform/rtl/threads.h"

using namespace iotest;

namespace {

// Add runs on worker threads through the PostMessage hook, so the lock guards the vector. The
// tests read Messages without it, which holds only once WaitThreads has returned and no worker can
// still post.
struct TPosted {
  std::mutex M;
  std::vector<std::pair<uint32_t, uintptr_t>> Messages;
  void Add(uint32_t Msg, uintptr_t W) {
    std::lock_guard<std::mutex> g(M);
    Messages.push_back({Msg, W});
  }
};

// Installs a window link under which the given view has a parent window.
struct TLink {
  TPosted Posted;
  // The hooks are global and the second captures this, so the link must outlive the workers that
  // post. Declaring it before the TImageryIO gives that: the component is destroyed first, and its
  // destructor waits for them. With nullptr, no real view has a parent.
  explicit TLink(TIEView* WithParent) {
    IEViewWindowLink.HasParentWindow = [WithParent](TIEView* v) { return v == WithParent; };
    IEViewWindowLink.PostMessage = [this](TIEView*, uint32_t Msg, uintptr_t W, intptr_t) { Posted.Add(Msg, W); };
  }
  // Puts default hooks back, so that later tests do not call into a dead link.
  ~TLink() { IEViewWindowLink = TIEViewWindowLink(); }
};

// A reader that records how many reads run at once.
std::atomic<int> Active{0}, MaxActive{0};
void SlowBmpRead(TStream* S, TIEBitmap* B, int64_t Size, const TIEReadOptions& O, TIEMask*& A, TIEProgressRec& Rec,
                 TIOParamsVals& P) {
  int now = ++Active;
  int prev = MaxActive.load();
  // Raises MaxActive to now unless another thread has stored as much or more. A failed exchange
  // reloads prev: with now 2 and prev 1, a rival's 3 lands in prev and the loop ends.
  while (now > prev && !MaxActive.compare_exchange_weak(prev, now)) {
  }
  // Holds the read open, so that a second worker let in too early would overlap and push MaxActive
  // to 2.
  Sleep(5);
  FakeBmpRead(S, B, Size, O, A, Rec, P);
  --Active;
}

}  // namespace

class IOThread : public ::testing::Test {
protected:
  // The width checks for 6 rely on this 6 x 4 pattern. Only a.jpg and a.bmp are written here; a
  // test naming another file must write it or expect an open failure.
  void SetUp() override {
    IEInitFileFormats();
    TImageryIO out(nullptr);
    MakePattern(out.IEBitmap(), 6, 4);
    out.SaveToFile(Dir / "a.jpg");
    out.SaveToFile(Dir / "a.bmp");
  }
  void TearDown() override { IEFreeFileFormats(); }
  TFakeCodecs Codecs;
  TTempDir Dir;
};

TEST_F(IOThread, DeferredLoadPostsItsMessagesInOrder) {
  TTestView view;
  TLink link(&view);
  TImageryIO io(nullptr);
  io.SetAttachedImagery(&view);
  io.AsyncMode = true;
  std::atomic<int> direct{0};
  io.OnProgress = [&](TObject*, int) { ++direct; };
  io.OnFinishWork = [&](TObject*) { ++direct; };
  io.LoadFromFile(Dir / "a.jpg");
  io.WaitThreads(false);
  EXPECT_EQ(direct.load(), 0);  // everything went through the window
  // The whole vector is compared, so a missing, extra or reordered message fails the test.
  std::vector<std::pair<uint32_t, uintptr_t>> want = {
      {IEM_PROGRESS, 100}, {IEM_UPDATE, 0}, {IEM_PROGRESS, 100}, {IEM_FINISHWORK, 0}};
  EXPECT_EQ(link.Posted.Messages, want);
  EXPECT_EQ(view.Image.Width(), 6);
  // The message numbers the window side dispatches on.
  EXPECT_EQ(IEM_PROGRESS, 8027u);
  EXPECT_EQ(IEM_FINISHWORK, 8028u);
  EXPECT_EQ(IEM_UPDATE, 8024u);
}

TEST_F(IOThread, WithoutAParentWindowTheEventsRunOnTheWorker) {
  TTestView view;
  TLink link(nullptr);  // no view has a parent
  TImageryIO io(nullptr);
  io.SetAttachedImagery(&view);
  io.AsyncMode = true;
  std::atomic<TThreadID> finishThread{0};
  std::atomic<int> finishes{0};
  io.OnFinishWork = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &io);
    finishThread = GetCurrentThreadId();
    ++finishes;
  };
  io.LoadFromFileJpeg(Dir / "a.jpg");
  io.WaitThreads(false);
  EXPECT_EQ(finishes.load(), 1);
  // A different thread id proves that the handler ran neither inside the load call nor inside the
  // wait.
  EXPECT_NE(finishThread.load(), GetCurrentThreadId());
  EXPECT_TRUE(link.Posted.Messages.empty());
}

TEST_F(IOThread, AnOwnedTargetNeverDefers) {
  TImageryIO io(nullptr);
  io.AsyncMode = true;
  io.LoadFromFile(Dir / "a.jpg");
  // There is no WaitThreads here: without an attached view or bitmap the load goes into the
  // component's own bitmap within the call, despite AsyncMode.
  EXPECT_EQ(io.RunningThreads(), 0);
  EXPECT_EQ(io.IEBitmap()->Width(), 6);  // loaded before the call returned
}

TEST_F(IOThread, DeferredCountFunctionsAnswerMinusOne) {
  TIEBitmap target;
  TImageryIO io(nullptr);
  io.AttachBitmap(&target);
  io.AsyncMode = true;
  // The call returns before the worker has a count to give, so even these files, which do not
  // exist, give -1 and not an error.
  EXPECT_EQ(io.LoadFromFileTIFF(Dir / "a.tif"), -1);
  EXPECT_EQ(io.LoadFromFileGIF(Dir / "a.gif"), -1);
  io.WaitThreads(false);
  EXPECT_TRUE(io.Aborting.load());  // the missing files failed inside the workers
}

TEST_F(IOThread, OpenFailuresInsideWorkers) {
  TIEBitmap target;
  TImageryIO io(nullptr);
  io.AttachBitmap(&target);
  io.AsyncMode = true;
  std::atomic<int> finishes{0};
  io.OnFinishWork = [&](TObject*) { ++finishes; };
  io.LoadFromFileJpeg(Dir / "missing.jpg");
  io.WaitThreads(false);
  EXPECT_TRUE(io.Aborting.load());
  // The JPEG route fires the finish event even when the open fails. The BMP route below only sets
  // Aborting, so the count stays at 1.
  EXPECT_EQ(finishes.load(), 1);
  // Cleared by hand, or the flag left by the JPEG load would satisfy the next check.
  io.Aborting.store(false);
  io.LoadFromFileBMP(Dir / "missing.bmp");
  io.WaitThreads(false);
  EXPECT_TRUE(io.Aborting.load());
  EXPECT_EQ(finishes.load(), 1);
}

TEST_F(IOThread, ConcurrentDeferredCallsRunOneAtATime) {
  IECodecs.BmpReadImage = &SlowBmpRead;
  // Both counters are shared with another test that uses the same slow reader.
  Active = 0;
  MaxActive = 0;
  TIEBitmap target;
  TImageryIO io(nullptr);
  io.AttachBitmap(&target);
  io.AsyncMode = true;
  std::atomic<int> finishes{0};
  io.OnFinishWork = [&](TObject*) { ++finishes; };
  for (int i = 0; i < 6; ++i) io.LoadFromFileBMP(Dir / "a.bmp");
  io.WaitThreads(false);
  EXPECT_EQ(finishes.load(), 6);
  EXPECT_EQ(MaxActive.load(), 1);
  EXPECT_EQ(target.Width(), 6);
}

TEST_F(IOThread, ABufferLoadKeepsItsDataUntilTheWorkerHasReadIt) {
  TIEBitmap target;
  TImageryIO io(nullptr);
  io.AttachBitmap(&target);
  io.AsyncMode = true;
  {
    TImageryIO out(nullptr);
    MakePattern(out.IEBitmap(), 11, 3);
    TMemoryStream ms;
    out.SaveToStream(&ms, ioBMP);
    auto* copy = new std::vector<uint8_t>(static_cast<uint8_t*>(ms.Memory()), static_cast<uint8_t*>(ms.Memory()) + ms.Size());
    io.LoadFromBuffer(copy->data(), int64_t(copy->size()), 0);
    // A worker still reading the caller's block would find zeros or freed memory and could not
    // produce width 11, which no fixture file has.
    std::fill(copy->begin(), copy->end(), 0);  // the caller reuses and frees its block at once
    delete copy;
  }
  io.WaitThreads(false);
  EXPECT_FALSE(io.Aborting.load());
  EXPECT_EQ(target.Width(), 11);
}

TEST_F(IOThread, DestroyWaitsForWorkersAndWaitThreadsCanAbort) {
  IECodecs.BmpReadImage = &SlowBmpRead;
  TIEBitmap target;
  // Declared outside the block because handlers can still run while the component's destructor
  // waits.
  std::atomic<int> finishes{0};
  {
    TImageryIO io(nullptr);
    io.AttachBitmap(&target);
    io.AsyncMode = true;
    io.OnFinishWork = [&](TObject*) { ++finishes; };
    for (int i = 0; i < 3; ++i) io.LoadFromFileBMP(Dir / "a.bmp");
  }  // the destructor returns only after every worker has finished
  EXPECT_EQ(finishes.load(), 3);
  TImageryIO io(nullptr);
  io.AttachBitmap(&target);
  io.AsyncMode = true;
  io.LoadFromFileBMP(Dir / "a.bmp");
  io.WaitThreads(true);
  EXPECT_TRUE(io.Aborting.load());
  EXPECT_EQ(io.RunningThreads(), 0);
}

TEST_F(IOThread, TheVideoRouteRunsWhollyOnTheWorker) {
  TIEBitmap target;
  TImageryIO io(nullptr);
  io.AttachBitmap(&target);
  io.AsyncMode = true;
  std::atomic<int> finishes{0};
  std::atomic<TThreadID> where{0};
  io.OnFinishWork = [&](TObject*) {
    ++finishes;
    where = GetCurrentThreadId();
  };
  // A RIFF header whose size of 4 covers just the form type, with no chunk after it: enough for
  // the load to report ioAVI, but with no frame to give. The finish event still fires once.
  WriteFile(Dir / "clip.avi", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '});
  io.LoadFromFile(Dir / "clip.avi");
  io.WaitThreads(false);
  EXPECT_EQ(finishes.load(), 1);
  EXPECT_NE(where.load(), GetCurrentThreadId());
  EXPECT_EQ(io.Params->FileType, ioAVI);
  EXPECT_TRUE(io.Aborting.load());  // a header without any frame
}
