// The read budget's memory, counted while it is held and shared by every thread of the process:
// what a part of a file built on the way is given back at the part's end, what its result keeps
// stays counted until the budget closes; a declaration that passes the limit beside its own
// reading's bytes is refused at once, one that passes it only beside other readings' waits for
// them to give memory back, and a reading that holds memory while every other holder waits is
// refused rather than left waiting for ever. Many threads from fixed seeds check that the
// process never holds more than the limit, counted in the budget's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <latch>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/readbudget.h"

namespace {

constexpr int64_t kPoolMB = int64_t(1) << 20;
constexpr double kPoolAny = std::numeric_limits<double>::infinity();

// Declares a picture of Megabytes (a 1024-pixel-wide picture of one byte a pixel) under What.
bool PoolAdmitMB(const std::string& What, int64_t Megabytes) {
  return TReadBudget::Admit(What, 1024, Megabytes * 1024, 1, -1, 0, kPoolAny);
}

// The wait hook of these tests: it counts the waits begun and those still going on, so a case
// knows (from the budget itself, not from the time) that a thread waits.
struct TPoolWaitLog {
  std::mutex Lock;
  std::condition_variable Changed;
  int Begun = 0, Waiting = 0;
};
TPoolWaitLog gPoolWaitLog;

void PoolLogWait(bool Begins) {
  std::lock_guard<std::mutex> lock(gPoolWaitLog.Lock);
  if (Begins) {
    ++gPoolWaitLog.Begun;
    ++gPoolWaitLog.Waiting;
  } else {
    --gPoolWaitLog.Waiting;
  }
  gPoolWaitLog.Changed.notify_all();
}

// Installs the hook for the case's life, from a count of none.
class TPoolHookedWaits {
public:
  TPoolHookedWaits() : FSaved(TReadBudget::SetWaitHook(&PoolLogWait)) {
    std::lock_guard<std::mutex> lock(gPoolWaitLog.Lock);
    gPoolWaitLog.Begun = gPoolWaitLog.Waiting = 0;
  }
  ~TPoolHookedWaits() { TReadBudget::SetWaitHook(FSaved); }
  TPoolHookedWaits(const TPoolHookedWaits&) = delete;
  TPoolHookedWaits& operator=(const TPoolHookedWaits&) = delete;
  // Until Count waits have begun; false only against a hang.
  static bool UntilBegun(int Count) {
    std::unique_lock<std::mutex> lock(gPoolWaitLog.Lock);
    return gPoolWaitLog.Changed.wait_for(lock, std::chrono::minutes(2), [&] { return gPoolWaitLog.Begun >= Count; });
  }
  static int Waiting() {
    std::lock_guard<std::mutex> lock(gPoolWaitLog.Lock);
    return gPoolWaitLog.Waiting;
  }

private:
  TReadBudget::TWaitHook FSaved;
};

// Waits (against a hang only) until the promise of Future is kept.
bool PoolUntilSet(std::future<void>& Future) {
  return Future.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
}

TEST(ReadBudgetPool, MemoryIsCountedWhileItIsHeld) {
  const TReadBudget::TLimit limit(100 * kPoolMB);
  ASSERT_EQ(TReadBudget::ProcessHeldBytes(), 0);
  {
    const TReadBudget::TScope budget;
    ASSERT_TRUE(PoolAdmitMB("picture", 30));
    {
      // a layer: its inflated stream (40 MB) and its bitmap (20 MB); the stream is freed
      TReadBudget::TPart part;
      ASSERT_TRUE(PoolAdmitMB("stream", 40));
      ASSERT_TRUE(PoolAdmitMB("bitmap", 20));
      EXPECT_EQ(TReadBudget::HeldBytes(), 90.0 * kPoolMB);
      ASSERT_TRUE(part.Keep("bitmap", 20.0 * kPoolMB));
    }
    EXPECT_EQ(TReadBudget::HeldBytes(), 50.0 * kPoolMB);
    EXPECT_EQ(TReadBudget::BuiltBytes(), 90.0 * kPoolMB) << "the most held at once";
    EXPECT_EQ(TReadBudget::ProcessHeldBytes(), 50 * kPoolMB);
    // Four more such layers fit, one after the other, though they built 240 MB in all.
    for (int i = 0; i < 4; ++i) {
      TReadBudget::TPart part;
      ASSERT_TRUE(PoolAdmitMB("stream", 40 - 10 * i)) << i;
      ASSERT_TRUE(PoolAdmitMB("bitmap", 10)) << i;
      ASSERT_TRUE(part.Keep("bitmap", 10.0 * kPoolMB));
    }
    EXPECT_EQ(TReadBudget::HeldBytes(), 90.0 * kPoolMB);
    // A part that fails keeps nothing.
    {
      TReadBudget::TPart part;
      ASSERT_TRUE(PoolAdmitMB("stream", 5));
    }
    EXPECT_EQ(TReadBudget::HeldBytes(), 90.0 * kPoolMB);
    // Beside what this reading holds, 20 MB more pass the limit: refused at once, naming what is
    // left, and nothing changes.
    const uint64_t waits = TReadBudget::Waits();
    EXPECT_FALSE(PoolAdmitMB("layer 7", 20));
    EXPECT_EQ(TReadBudget::Refusal(),
              "layer 7: The picture is 21 megapixels and needs 20 MB, more than the 10 MB left of the 100 MB of "
              "memory the pictures of one file may take");
    EXPECT_EQ(TReadBudget::Waits(), waits) << "a reading never waits for its own memory";
    EXPECT_EQ(TReadBudget::HeldBytes(), 90.0 * kPoolMB);
    // A nested scope joins the open one: what it holds stays until the outermost ends.
    {
      const TReadBudget::TScope inner;
      ASSERT_TRUE(PoolAdmitMB("inner", 10));
    }
    EXPECT_EQ(TReadBudget::HeldBytes(), 100.0 * kPoolMB);
  }
  EXPECT_EQ(TReadBudget::ProcessHeldBytes(), 0) << "all given back as the budget closes";
  EXPECT_EQ(TReadBudget::HeldBytes(), 0);
}

// What a part keeps beyond what it declared is taken then, within the limit.
TEST(ReadBudgetPool, KeepingMoreThanAPartDeclaredTakesTheDifference) {
  const TReadBudget::TLimit limit(100 * kPoolMB);
  const TReadBudget::TScope budget;
  {
    TReadBudget::TPart part;
    ASSERT_TRUE(PoolAdmitMB("decoded", 10));
    ASSERT_TRUE(part.Keep("copy", 30.0 * kPoolMB));
    EXPECT_EQ(TReadBudget::HeldBytes(), 30.0 * kPoolMB);
    EXPECT_FALSE(part.Keep("second copy", 80.0 * kPoolMB));
    EXPECT_EQ(TReadBudget::Refusal(),
              "second copy: The picture needs 80 MB, more than the 70 MB left of the 100 MB of memory the pictures "
              "of one file may take");
  }
  EXPECT_EQ(TReadBudget::HeldBytes(), 30.0 * kPoolMB);
  // Without a budget a part does nothing and keeps anything.
}

TEST(ReadBudgetPool, ForeseeingJudgesHeadersAgainstTheLimitAlone) {
  const TReadBudget::TLimit limit(100 * kPoolMB);
  EXPECT_TRUE(TReadBudget::Foresee("3 layers", 3e7, 90.0 * kPoolMB));
  EXPECT_FALSE(TReadBudget::Foresee("16 layers", 681574400, 101.0 * kPoolMB));
  EXPECT_EQ(TReadBudget::Refusal(),
            "16 layers: The pictures are 682 megapixels and need 101 MB, more than the 100 MB of memory the pictures "
            "of one file may take");
  const TReadBudget::TScope budget;
  ASSERT_TRUE(PoolAdmitMB("first", 40));
  EXPECT_FALSE(TReadBudget::Foresee("2 layers", 2e6, 61.0 * kPoolMB));
  EXPECT_EQ(TReadBudget::HeldBytes(), 40.0 * kPoolMB) << "foreseeing holds nothing";
}

TEST(ReadBudgetPool, ASurveyNotesWhatAReaderWouldDeclare) {
  const TReadBudget::TLimit limit(100 * kPoolMB);
  const TReadBudget::TScope budget;
  {
    const TReadBudget::TSurvey survey;
    EXPECT_FALSE(TReadBudget::Admit("page", 2000, 1000, 3, 0, 100, kPoolAny)) << "the reader stops before it builds";
    EXPECT_FALSE(TReadBudget::Admit("second", 10, 10, 3, 0, 100, kPoolAny));
    EXPECT_TRUE(survey.Declared());
    EXPECT_FALSE(survey.Refused());
    EXPECT_EQ(survey.Pixels(), 2e6);
    EXPECT_EQ(survey.Bytes(), 6e6);
  }
  {
    const TReadBudget::TSurvey survey;
    EXPECT_FALSE(TReadBudget::Admit("dense", 100000, 10000, 0.125, 0, 100, 8));
    EXPECT_TRUE(survey.Refused());
    EXPECT_NE(TReadBudget::Refusal().find("bytes of data can hold"), std::string::npos) << TReadBudget::Refusal();
  }
  EXPECT_EQ(TReadBudget::HeldBytes(), 0);
  EXPECT_TRUE(PoolAdmitMB("after", 10));
}

// A reading that fits alone but not beside another's memory waits until the other gives it back.
TEST(ReadBudgetPool, AReadingWaitsForMemoryOthersHold) {
  const TReadBudget::TLimit limit(100 * kPoolMB);
  const TPoolHookedWaits hooked;
  TReadBudget::ResetProcessPeak();
  auto first = std::make_unique<TReadBudget::TScope>();
  ASSERT_TRUE(PoolAdmitMB("first file", 60));
  std::atomic<bool> admitted{false};
  bool answer = false;
  std::thread second([&] {
    const TReadBudget::TScope budget;
    answer = PoolAdmitMB("second file", 60);
    admitted.store(true);
  });
  ASSERT_TRUE(TPoolHookedWaits::UntilBegun(1));
  EXPECT_FALSE(admitted.load()) << "it waits while the first holds its memory";
  first.reset();  // the first reading ends
  second.join();
  EXPECT_TRUE(answer) << TReadBudget::Refusal();
  EXPECT_EQ(TPoolHookedWaits::Waiting(), 0);
  EXPECT_EQ(TReadBudget::ProcessPeakBytes(), 60 * kPoolMB) << "never both at once";
  EXPECT_EQ(TReadBudget::ProcessHeldBytes(), 0);
}

// Two readings that each hold memory and each wait for the other's would wait for ever: the one
// that would close the circle is refused instead, and the other goes on once it gave back.
TEST(ReadBudgetPool, AWaitNoHolderWouldEndIsRefused) {
  const TReadBudget::TLimit limit(100 * kPoolMB);
  const TPoolHookedWaits hooked;
  const uint64_t refusalsBefore = TReadBudget::WaitRefusals();
  auto first = std::make_unique<TReadBudget::TScope>();
  ASSERT_TRUE(PoolAdmitMB("first, page 1", 60));
  std::promise<void> secondHolds;
  std::future<void> secondHeld = secondHolds.get_future();
  bool answer = false;
  std::thread second([&] {
    const TReadBudget::TScope budget;
    ASSERT_TRUE(PoolAdmitMB("second, page 1", 30));
    secondHolds.set_value();
    answer = PoolAdmitMB("second, page 2", 20);  // 110 MB with the first's: it waits
  });
  ASSERT_TRUE(PoolUntilSet(secondHeld));
  ASSERT_TRUE(TPoolHookedWaits::UntilBegun(1));
  // The first now asks for what only the second could give back, while the second waits for it.
  EXPECT_FALSE(PoolAdmitMB("first, page 2", 30));
  EXPECT_EQ(TReadBudget::Refusal(),
            "first, page 2: The picture is 31 megapixels and needs 30 MB, more than the 10 MB of the 100 MB of memory "
            "left while other pictures being read hold 30 MB and wait for more");
  EXPECT_EQ(TReadBudget::WaitRefusals(), refusalsBefore + 1);
  first.reset();  // the refused reading stops and gives its memory back
  second.join();
  EXPECT_TRUE(answer) << "the second went on";
  EXPECT_EQ(TReadBudget::ProcessHeldBytes(), 0);
}

// A thread holding a budget that waits for what another thread reads (a paint waiting for a
// decoding thread's picture) keeps its memory until then: the other thread, which would wait for
// that memory, is refused at once instead, and the first thread's wait ends. While a holder that
// goes on exists, the other waits for it as ever.
TEST(ReadBudgetPool, AReadingWaitedOnDoesNotWaitForTheWaiter) {
  const TReadBudget::TLimit limit(100 * kPoolMB);
  const TReadBudget::TScope budget;
  ASSERT_TRUE(PoolAdmitMB("the viewer's picture", 60));
  bool answer = true;
  std::string refusal;
  {
    const TReadBudget::TWaitingOnOthers waiting;
    std::thread worker([&] {
      const TReadBudget::TScope own;
      answer = PoolAdmitMB("cell 1", 60);
      refusal = TReadBudget::Refusal();
    });
    worker.join();  // what the paint waits for
  }
  EXPECT_FALSE(answer);
  EXPECT_EQ(refusal,
            "cell 1: The picture is 63 megapixels and needs 60 MB, more than the 40 MB of the 100 MB of memory left "
            "while other pictures being read hold 60 MB and wait for more");
  // With a third reading that goes on and gives its memory back, the worker waits for it.
  const TPoolHookedWaits hooked;
  std::promise<void> holds, release;
  std::future<void> held = holds.get_future(), released = release.get_future();
  std::thread other([&] {
    const TReadBudget::TScope own;
    ASSERT_TRUE(PoolAdmitMB("third", 30));
    holds.set_value();
    PoolUntilSet(released);
  });
  ASSERT_TRUE(PoolUntilSet(held));
  {
    const TReadBudget::TWaitingOnOthers waiting;
    std::thread worker([&] {
      const TReadBudget::TScope own;
      answer = PoolAdmitMB("cell 2", 30);
    });
    ASSERT_TRUE(TPoolHookedWaits::UntilBegun(1));
    release.set_value();
    worker.join();
  }
  other.join();
  EXPECT_TRUE(answer) << TReadBudget::Refusal();
}

// A stop flag set while a reading waits ends the wait with a refusal.
TEST(ReadBudgetPool, AStoppedReadingStopsWaiting) {
  const TReadBudget::TLimit limit(100 * kPoolMB);
  const TPoolHookedWaits hooked;
  const TReadBudget::TScope first;
  ASSERT_TRUE(PoolAdmitMB("first", 80));
  std::atomic<bool> stop{false};
  std::string refusal;
  bool answer = true;
  std::thread second([&] {
    const std::atomic<bool> never{false};
    const TReadBudget::TStop outer(&never), inner(nullptr), stopped(&stop);
    const TReadBudget::TScope budget;
    answer = PoolAdmitMB("cell 4", 40);
    refusal = TReadBudget::Refusal();
  });
  ASSERT_TRUE(TPoolHookedWaits::UntilBegun(1));
  stop.store(true);
  second.join();
  EXPECT_FALSE(answer);
  EXPECT_EQ(refusal,
            "cell 4: The picture is 42 megapixels and needs 40 MB; the reading was stopped while it waited for memory "
            "other pictures being read hold");
  EXPECT_EQ(TReadBudget::HeldBytes(), 80.0 * kPoolMB);
}

// Many readings on many threads, their pictures and parts drawn from fixed seeds, some of them
// larger than half the limit: the process never holds more than the limit, each thread's
// holding is what it declared less what its parts gave back, a declaration is refused alone
// exactly when it passes the limit beside its own reading's bytes, any other refusal is one of
// the waits no holder would have ended, and every thread finishes.
TEST(ReadBudgetPool, ManyThreadsShareOneLimit) {
  constexpr int64_t kLimit = 256 * kPoolMB;
  constexpr int kThreads = 8, kReadings = 200;
  const TReadBudget::TLimit limit(kLimit);
  TReadBudget::ResetProcessPeak();
  const uint64_t waitRefusalsBefore = TReadBudget::WaitRefusals(), waitsBefore = TReadBudget::Waits();
  std::atomic<int> finished{0};
  std::atomic<int64_t> aloneRefusals{0}, otherRefusals{0}, admitted{0};
  std::vector<std::string> faults(kThreads);
  // Against a hang only: a deadlock ends the program naming it, far beyond any honest run.
  std::mutex doneLock;
  std::condition_variable doneCond;
  std::thread guard([&] {
    std::unique_lock<std::mutex> lock(doneLock);
    if (!doneCond.wait_for(lock, std::chrono::minutes(5), [&] { return finished.load() == kThreads; })) {
      std::fprintf(stderr, "ManyThreadsShareOneLimit: %d of %d threads still waiting: a deadlock\n",
                   kThreads - finished.load(), kThreads);
      std::abort();
    }
  });
  std::vector<std::thread> threads;
  std::latch start(kThreads);  // all begin together
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      std::mt19937 random(20261216u + unsigned(t));
      auto draw = [&](int From, int To) { return std::uniform_int_distribution<int>(From, To)(random); };
      auto fault = [&](const std::string& What) {
        if (faults[size_t(t)].empty()) faults[size_t(t)] = What;
      };
      for (int r = 0; r < kReadings; ++r) {
        const TReadBudget::TScope budget;
        int64_t held = 0;  // what this reading holds, by its own count
        const int parts = draw(1, 4);
        for (int p = 0; p < parts; ++p) {
          TReadBudget::TPart part;
          const int64_t start = held;
          int64_t declared = 0;
          const int pictures = draw(1, 3);
          bool refused = false;
          for (int k = 0; k < pictures && !refused; ++k) {
            // mostly a few megabytes, sometimes more than half the limit
            const int64_t mb = draw(0, 9) == 0 ? draw(100, 200) : draw(1, 40);
            const bool alone = held + mb * kPoolMB > kLimit;
            if (PoolAdmitMB("picture", mb)) {
              if (alone) fault("admitted past the limit beside its own reading");
              held += mb * kPoolMB;
              declared += mb * kPoolMB;
              ++admitted;
            } else {
              refused = true;
              ++(alone ? aloneRefusals : otherRefusals);
            }
            if (TReadBudget::HeldBytes() != double(held)) fault("held differs from what was declared");
          }
          if (refused) {
            held = start;
            continue;  // the part ends keeping nothing
          }
          const int64_t keep = declared * draw(0, 4) / 4;
          if (!part.Keep("result", double(keep))) fault("keeping less than declared was refused");
          held = start + keep;
        }
        if (TReadBudget::HeldBytes() != double(held)) fault("held differs after the parts");
      }
      {
        std::lock_guard<std::mutex> lock(doneLock);
        ++finished;
      }
      doneCond.notify_all();
    });
  for (std::thread& t : threads) t.join();
  guard.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[size_t(t)], "") << "thread " << t;
  EXPECT_LE(TReadBudget::ProcessPeakBytes(), kLimit);
  EXPECT_EQ(TReadBudget::ProcessHeldBytes(), 0);
  EXPECT_EQ(uint64_t(otherRefusals.load()), TReadBudget::WaitRefusals() - waitRefusalsBefore)
      << "every refusal is alone or of a wait no holder would end";
  EXPECT_GT(aloneRefusals.load(), 0) << "the seeds reach the limit alone";
  EXPECT_GT(admitted.load(), kThreads * kReadings);
  // How often readings waited depends on how the threads ran; that they may is the point.
  std::printf("%llu waits, %lld refused alone, %lld refused waiting, %lld admitted\n",
              static_cast<unsigned long long>(TReadBudget::Waits() - waitsBefore),
              static_cast<long long>(aloneRefusals.load()), static_cast<long long>(otherRefusals.load()),
              static_cast<long long>(admitted.load()));
}

}  // namespace
