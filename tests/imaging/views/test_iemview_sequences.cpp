// The thumbnail grid under key and wheel sequences while a shoot loads: whatever the order of
// End, Home, Page_Down and the wheel, and however the decoding goes between them, every cell of
// the screen the sequence ends on gets its picture, and nothing is left held or waiting.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gridtest.h"
#include "imaging/views/iemview_internal.h"

namespace {

using gridtest::GridFixture;
using gridtest::TTempFolder;

// Posts a message to Wnd once Limit has passed, unless ended before: a wait for the grid's next
// message never outlasts it (a grid that posts nothing any more fails the case instead of
// hanging the test).
class TWatchdog {
public:
  TWatchdog(HWND Wnd, std::chrono::seconds Limit)
      : FThread([this, Wnd, Limit] {
          std::unique_lock<std::mutex> lock(FLock);
          if (!FCond.wait_for(lock, Limit, [this] { return FEnded; })) {
            FExpired = true;
            PostMessage(Wnd, WM_NULL, 0, 0);
          }
        }) {}
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FEnded = true;
    }
    FCond.notify_all();
    FThread.join();
  }
  bool Expired() {
    std::lock_guard<std::mutex> lock(FLock);
    return FExpired;
  }

private:
  std::mutex FLock;
  std::condition_variable FCond;
  bool FEnded = false, FExpired = false;
  std::thread FThread;
};

enum TStep { kEnd, kHome, kPageDown, kWheel };
const char* const kStepNames[] = {"End", "Home", "Page_Down", "wheel"};

// Every sequence of Length steps.
std::vector<std::vector<TStep>> AllSequences(int Length) {
  std::vector<std::vector<TStep>> out;
  int total = 1;
  for (int i = 0; i < Length; ++i) total *= 4;
  for (int code = 0; code < total; ++code) {
    std::vector<TStep> s;
    for (int i = 0, c = code; i < Length; ++i, c /= 4) s.push_back(static_cast<TStep>(c % 4));
    out.push_back(s);
  }
  return out;
}

std::string Describe(const std::vector<TStep>& Steps) {
  std::string s;
  for (TStep t : Steps) s += std::string(s.empty() ? "" : ", ") + kStepNames[t];
  return s;
}

class MViewKeySequences : public GridFixture {
protected:
  // 240 photos of 1200 x 900 (eight pictures, each under 30 names), made once for the suite.
  void SetUp() override {
    GridFixture::SetUp();
    if (!Names.empty()) return;
    Folder = new TTempFolder;
    const std::vector<std::string> pictures = Folder->Photos(8, 1200, 900);
    for (int i = 0; i < 240; ++i) {
      char n[32];
      std::snprintf(n, sizeof n, "shot%03d.jpg", i);
      std::filesystem::create_hard_link(pictures[static_cast<size_t>(i % 8)], Folder->File(n));
      Names.push_back(Folder->File(n));
    }
  }
  static void TearDownTestSuite() {
    delete Folder;
    Folder = nullptr;
    Names.clear();
  }

  // A grid as a window shows a shoot: lazy entries, decoded in parallel by the paints, which
  // wait Limit ms at most; a hatched background, so that every paint draws every cell on screen.
  // With SlowDrawing, drawing a cell that has its picture takes the paint past its wait limit
  // (as on a busy machine or with the program's cell hooks), so a paint comes to the first cell
  // still waiting for its picture only after its time is up.
  void NewGrid(bool SlowDrawing) {
    delete Grid;
    Run();
    Grid = new TImageryMView(Form);
    Grid->SetParent(Form);
    Grid->SetBorderStyle(TIEBorderStyle::bsNone);
    Grid->SetBounds(0, 0, 230, 230);
    Grid->SetStoreType(ietThumb);
    Grid->SetGridWidth(-1);
    Grid->SetThreadPoolSize(0);
    Grid->SetParallelDecoding(true);
    Grid->SetPaintWaitLimit(kLimitMs);
    Grid->SetBackgroundStyle(iebsCross);
    FSpentThisPaint = false;
    if (SlowDrawing) {
      Grid->OnBeforeImageDraw = [this](TObject*, int Idx, int, int, TCanvas*) {
        if (FSpentThisPaint || !Loaded(Idx)) return;
        FSpentThisPaint = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs + 1);
        while (std::chrono::steady_clock::now() < until) {
        }
      };
      Grid->OnDrawProgress = [this](TObject*, int Percent, int) {
        if (Percent == 100) FSpentThisPaint = false;
      };
    }
    std::string list;
    for (const std::string& n : Names) list += (list.empty() ? "" : "|") + n;
    Grid->GetMIO()->LoadFromFiles(list, false, true);
    SetFocus(Grid->Handle());
  }

  bool Loaded(int Idx) { return Grid->HasStoredPicture(Idx) || Grid->HasDisplayThumbnail(Idx); }
  std::vector<int> CellsOnScreen() {
    std::vector<int> cells;
    for (int i = 0; i < Grid->GetImageCount(); ++i)
      if (Grid->IsCellOnScreen(i)) cells.push_back(i);
    return cells;
  }
  bool ScreenLoaded() {
    const std::vector<int> cells = CellsOnScreen();
    return !cells.empty() && std::all_of(cells.begin(), cells.end(), [this](int i) { return Loaded(i); });
  }

  // Handles the messages that come until Done holds (Done empty: until the queue is empty);
  // false when more than kMessageBudget messages came first (paints that keep asking for paints
  // without storing) or, waiting for a message, none came within a minute.
  bool Pump(const std::function<bool()>& Done) {
    TWatchdog dog(Grid->Handle(), std::chrono::seconds(60));
    for (int handled = 0;;) {
      MSG m;
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
        if (++handled > kMessageBudget) return false;
        if (Done && Done()) return true;
      }
      if (!Done || Done()) return true;
      if (dog.Expired()) return false;
      WaitMessage();
    }
  }

  void Press(TStep Step) {
    if (Step == kWheel) {
      const POINT s = Grid->ClientToScreen(POINT{Grid->ClientWidth() / 2, Grid->ClientHeight() / 2});
      InjectMouseWheel(s.x, s.y, -WHEEL_DELTA);
      return;
    }
    const UINT vk = Step == kEnd ? VK_END : Step == kHome ? VK_HOME : VK_NEXT;
    InjectKey(vk, true);
    InjectKey(vk, false);
  }

  // Plays Steps on a new grid whose first screen is painted but not loaded: with Apart, each step
  // comes after the decoding its answer started has finished (and 300 ms of the message clock);
  // otherwise the steps come one after the other with the decoding held all along, each answered
  // (painted and presented) before the next. Then the decoding goes on: every cell of the screen
  // the sequence ends on must get its picture. An empty text when it did.
  std::string Play(const std::vector<TStep>& Steps, bool Apart, bool SlowDrawing) {
    NewGrid(SlowDrawing);
    IEHoldDecoding();
    bool held = true;
    auto release = [&] {
      if (held) IEReleaseDecoding();
      held = false;
    };
    std::string problem;
    if (!Pump({})) problem = "the first paint did not end";
    for (size_t i = 0; i < Steps.size() && problem.empty(); ++i) {
      Press(Steps[i]);
      if (!Pump({})) problem = "step " + std::to_string(i + 1) + " was not answered";
      if (Apart && problem.empty()) {
        release();
        if (!Pump([this] { return !Grid->DecodingAhead(); }))
          problem = "the decoding after step " + std::to_string(i + 1) + " did not end";
        AdvanceMessageClock(300);
        IEHoldDecoding();
        held = true;
      }
    }
    release();
    if (problem.empty() && !Pump([this] { return ScreenLoaded(); })) {
      const std::vector<int> cells = CellsOnScreen();
      const auto missing = std::count_if(cells.begin(), cells.end(), [this](int c) { return !Loaded(c); });
      problem = std::to_string(missing) + " of the " + std::to_string(cells.size()) +
                " cells on screen never got their pictures";
    }
    if (problem.empty() && !Pump({})) problem = "the paints did not stop once the screen was loaded";
    if (problem.empty() && (IEDecodingHeld() || IEAnsweringInput())) problem = "decoding left held";
    return problem;
  }

  static constexpr int kLimitMs = 1;
  static constexpr int kMessageBudget = 600;
  static TTempFolder* Folder;
  static std::vector<std::string> Names;
  bool FSpentThisPaint = false;
};

TTempFolder* MViewKeySequences::Folder = nullptr;
std::vector<std::string> MViewKeySequences::Names;

// Every order of three steps, each with the decoding held throughout and with the decoding
// finishing between the steps. The drawing of the cells outlasts a paint's wait limit, so every
// paint but the first of a screen comes to its first empty cell with its time spent: it still
// stores that cell's picture, or no later paint would either.
TEST_F(MViewKeySequences, EveryOrderOfThreeStepsLoadsTheLastScreen) {
  int failures = 0;
  for (const std::vector<TStep>& steps : AllSequences(3))
    for (bool apart : {false, true}) {
      const std::string problem = Play(steps, apart, true);
      EXPECT_EQ(problem, "") << Describe(steps) << (apart ? ", decoded between the steps" : ", decoding held");
      if (!problem.empty() && ++failures >= 3) return;
    }
}

// The sequences of four steps play as a suite of their own (CTest gives each suite its own time).
class MViewKeySequencesOfFour : public MViewKeySequences {};

// Every order of four steps with the decoding held, the drawing outlasting the wait limit.
TEST_F(MViewKeySequencesOfFour, EveryOrderOfFourStepsLoadsTheLastScreen) {
  int failures = 0;
  for (const std::vector<TStep>& steps : AllSequences(4)) {
    const std::string problem = Play(steps, false, true);
    EXPECT_EQ(problem, "") << Describe(steps) << ", decoding held";
    if (!problem.empty() && ++failures >= 3) return;
  }
}

// The sequences of the report, with quick and slow drawing: End, Home, End, and a long burst of
// End, Home, three Page_Down, the wheel, End, Home and two Page_Down, three times.
TEST_F(MViewKeySequences, EndHomeEndAndALongBurstLoadTheLastScreen) {
  std::vector<TStep> burst;
  for (int i = 0; i < 3; ++i)
    for (TStep t : {kEnd, kHome, kPageDown, kPageDown, kPageDown, kWheel, kEnd, kHome, kPageDown, kPageDown})
      burst.push_back(t);
  for (const std::vector<TStep>& steps : {std::vector<TStep>{kEnd, kHome, kEnd}, burst})
    for (bool apart : {false, true})
      for (bool slow : {false, true})
        EXPECT_EQ(Play(steps, apart, slow), "")
            << Describe(steps) << (apart ? ", decoded between the steps" : ", decoding held")
            << (slow ? ", slow drawing" : "");
}

}  // namespace
