// The thumbnail grid under key and wheel sequences while a shoot loads: whatever the order and
// length of End, Home, the page and arrow keys and the wheel, and however the decoding goes
// between them, every cell of the screen the sequence ends on gets its picture, and nothing is
// left held or waiting.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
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

enum TStep { kEnd, kHome, kPageDown, kWheel, kUp, kDown, kPageUp, kLeft, kRight, kWheelUp };
constexpr int kStepKinds = 10;
const char* const kStepNames[] = {"End", "Home", "Page_Down", "wheel", "Up", "Down", "Page_Up", "Left", "Right", "wheel up"};

// Every sequence of Length steps among End, Home, Page_Down and the wheel.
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

  // How a grid is made: its size; the road of its loads (PoolSize 0: decoded in parallel by the
  // paints, which wait LimitMs at most; otherwise the loader thread with that many loads at once);
  // a hatched background, so that every paint draws every cell on screen, or a plain one, whose
  // paints draw only the cells that changed; with SlowDrawing, drawing a cell that has its
  // picture takes the paint past its wait limit (as on a busy machine or with the program's cell
  // hooks), so a paint comes to the first cell still waiting for its picture only after its time
  // is up.
  struct TGridKind {
    int Width = 230, Height = 230;
    int PoolSize = 0;
    int LimitMs = kLimitMs;
    bool Hatched = true;
    bool SlowDrawing = false;
    int DecodeThreads = 0;  // 0: as many as the test may use cores (8 at most)
    bool Caching = false;   // display thumbnails kept for the cells
  };
  // A grid as a window shows a shoot: lazy entries, decoded in parallel by the paints, which
  // wait Limit ms at most; a hatched background.
  void NewGrid(bool SlowDrawing) {
    TGridKind kind;
    kind.SlowDrawing = SlowDrawing;
    NewGrid(kind);
  }
  void NewGrid(const TGridKind& Kind) {
    delete Grid;
    Run();
    Grid = new TImageryMView(Form);
    Grid->SetParent(Form);
    Grid->SetBorderStyle(TIEBorderStyle::bsNone);
    Grid->SetBounds(0, 0, Kind.Width, Kind.Height);
    Grid->SetStoreType(ietThumb);
    Grid->SetGridWidth(-1);
    Grid->SetThreadPoolSize(Kind.PoolSize);
    Grid->SetParallelDecoding(true);
    Grid->SetPaintWaitLimit(Kind.LimitMs);
    if (Kind.Hatched) Grid->SetBackgroundStyle(iebsCross);
    Grid->SetDecodeThreads(Kind.DecodeThreads);
    Grid->SetEnableImageCaching(Kind.Caching);
    FSpentThisPaint = false;
    if (Kind.SlowDrawing) {
      const int limit = Kind.LimitMs;
      Grid->OnBeforeImageDraw = [this, limit](TObject*, int Idx, int, int, TCanvas*) {
        if (FSpentThisPaint || !Loaded(Idx)) return;
        FSpentThisPaint = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit + 1);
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
    if (Step == kWheel || Step == kWheelUp) {
      const POINT s = Grid->ClientToScreen(POINT{Grid->ClientWidth() / 2, Grid->ClientHeight() / 2});
      InjectMouseWheel(s.x, s.y, Step == kWheel ? -WHEEL_DELTA : WHEEL_DELTA);
      return;
    }
    static const UINT keys[] = {VK_END, VK_HOME, VK_NEXT, 0, VK_UP, VK_DOWN, VK_PRIOR, VK_LEFT, VK_RIGHT};
    InjectKey(keys[Step], true);
    InjectKey(keys[Step], false);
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
  static constexpr uint32_t kGeneratedSeeds = 48;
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

// The sequences of the reports, with quick and slow drawing: End, Home, End, and long bursts of
// End, Home, three Page_Down, the wheel (or Up), End, Home and two Page_Down, three times.
TEST_F(MViewKeySequences, EndHomeEndAndALongBurstLoadTheLastScreen) {
  std::vector<std::vector<TStep>> sequences{{kEnd, kHome, kEnd}};
  for (TStep turn : {kWheel, kUp}) {
    std::vector<TStep> burst;
    for (int i = 0; i < 3; ++i)
      for (TStep t : {kEnd, kHome, kPageDown, kPageDown, kPageDown, turn, kEnd, kHome, kPageDown, kPageDown})
        burst.push_back(t);
    sequences.push_back(burst);
  }
  for (const std::vector<TStep>& steps : sequences)
    for (bool apart : {false, true})
      for (bool slow : {false, true})
        EXPECT_EQ(Play(steps, apart, slow), "")
            << Describe(steps) << (apart ? ", decoded between the steps" : ", decoding held")
            << (slow ? ", slow drawing" : "");
}

// Sequences of keys and wheel clicks made from fixed seeds, up to 30 steps long, on grids of every
// kind, with what happens between two steps drawn too: the next step comes before the last one
// was read, or once it was answered with the decoding held, or after a few pictures more were
// decoded (read or not), or after everything under way was decoded and time passed. The screen
// the sequence ends on always gets all its pictures.
class MViewGeneratedKeySequences : public MViewKeySequences {
protected:
  enum TGap { kTogether, kAnswered, kSomeDecoded, kAllDecoded };

  static TGridKind KindOf(uint32_t Seed) {
    TGridKind k;
    k.Width = 436;
    k.Height = 340;
    switch (Seed % 6) {
      case 0: k.SlowDrawing = true; break;                   // every paint draws every cell, slowly
      case 1: k.Hatched = false; break;                      // paints of the changed cells
      case 2: k.Hatched = false; k.SlowDrawing = true; k.LimitMs = 50; break;
      case 3: k.Hatched = false; k.PoolSize = 5; k.LimitMs = 0; break;  // the loader thread's road
      case 4: k.Width = k.Height = 230; break;
      default: k.LimitMs = 0; break;                         // paints wait for every picture
    }
    // One, two or the machine's decoding threads; display thumbnails now and then.
    k.DecodeThreads = static_cast<int>(Seed / 6 % 3);
    k.Caching = Seed % 7 == 0;
    return k;
  }
  static std::string DescribeKind(const TGridKind& K) {
    return std::to_string(K.Width) + " x " + std::to_string(K.Height) +
           (K.PoolSize > 0 ? ", loader thread" : ", decoded by the paints, wait limit " + std::to_string(K.LimitMs)) +
           (K.Hatched ? ", hatched" : ", plain") + (K.SlowDrawing ? ", slow drawing" : "") +
           (K.DecodeThreads > 0 ? ", " + std::to_string(K.DecodeThreads) + " decoding threads" : "") +
           (K.Caching ? ", display thumbnails" : "");
  }

  // Whether nothing is being decoded or loaded for the grid.
  bool Idle() { return !Grid->DecodingAhead() && Grid->LoadsInFlight().empty() && Grid->QueuedLoads().empty(); }
  // Pictures finished so far: decoded by the paints' threads, stored by the loader thread's loads.
  uint64_t Finished() {
    uint64_t stored = 0;
    for (int i = 0; i < Grid->GetImageCount(); ++i) stored += Grid->HasStoredPicture(i) ? 1 : 0;
    return IEDecodingsFinished() + stored;
  }
  // Lets Count more pictures be finished while no message is read (fewer when all is done first);
  // false when none was finished for a minute although something was under way.
  bool LetDecode(uint64_t Count) {
    const uint64_t target = Finished() + Count;
    uint64_t last = Finished();
    auto progress = std::chrono::steady_clock::now();
    while (Finished() < target && !Idle()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (Finished() != last) {
        last = Finished();
        progress = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - progress > std::chrono::seconds(60)) {
        return false;
      }
    }
    return true;
  }

  // Plays the sequence of Seed; an empty text when its last screen was loaded.
  std::string PlaySeed(uint32_t Seed, std::string* Played) {
    std::mt19937 rng(Seed);
    const TGridKind kind = KindOf(Seed);
    NewGrid(kind);
    *Played = DescribeKind(kind) + ":";
    IEHoldDecoding();
    bool held = true;
    auto release = [&] {
      if (held) IEReleaseDecoding();
      held = false;
    };
    auto hold = [&] {
      if (!held) IEHoldDecoding();
      held = true;
    };
    std::string problem;
    if (!Pump({})) problem = "the first paint did not end";
    const int length = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < length && problem.empty(); ++i) {
      const TStep step = static_cast<TStep>(rng() % kStepKinds);
      const TGap gap = i + 1 == length ? kAnswered : static_cast<TGap>(rng() % 4);
      *Played += std::string(" ") + kStepNames[step];
      Press(step);
      const std::string at = " after step " + std::to_string(i + 1);
      switch (gap) {
        case kTogether:
          *Played += ",";
          break;
        case kAnswered:
          *Played += ";";
          if (!Pump({})) problem = "no answer" + at;
          break;
        case kSomeDecoded: {
          const uint64_t count = 1 + rng() % 6;
          const bool read = rng() % 2 == 0;
          *Played += " (" + std::to_string(count) + " decoded" + (read ? ", read);" : ");");
          release();
          if (!LetDecode(count)) problem = "the decoding stood still" + at;
          hold();
          if (read && problem.empty() && !Pump({})) problem = "no answer" + at;
          break;
        }
        case kAllDecoded: {
          const DWORD pause = rng() % 1001;
          *Played += " (all decoded, " + std::to_string(pause) + " ms);";
          release();
          if (!Pump([this] { return Idle(); })) problem = "the decoding did not end" + at;
          AdvanceMessageClock(pause);
          hold();
          break;
        }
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
};

TEST_F(MViewGeneratedKeySequences, EverySequenceEndsOnALoadedScreen) {
  int failures = 0;
  for (uint32_t seed = 1; seed <= kGeneratedSeeds; ++seed) {
    std::string played;
    const std::string problem = PlaySeed(seed, &played);
    EXPECT_EQ(problem, "") << "seed " << seed << ", " << played;
    if (!problem.empty() && ++failures >= 3) return;
  }
}

}  // namespace
