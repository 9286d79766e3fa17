#include "platform/rtl/readbudget.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The open budget of this thread: the coded ranges as disjoint [start, end) intervals keyed by
// start, their total, the bytes it holds in the process's pool, and the work it may do. The
// fields below the line are the pool's, read and written under its lock.
struct TReadBudgetState {
  int Depth = 0;
  int64_t Base = 0;
  std::map<int64_t, int64_t> Ranges;
  int64_t Unique = 0;
  int64_t Peak = 0;     // the most it held at once
  double Granted = 0;   // units of work the pictures admitted allow
  double Work = 0;      // units spent
  // ----
  int64_t Held = 0;      // bytes held in the pool now
  bool Waiting = false;  // a declaration of it waits for memory
  int64_t Need = 0;      // the bytes it waits for
  uint64_t Ticket = 0;   // when it began to wait
};

// Every open budget's bytes, held together to the memory limit. Never destroyed: a thread may
// close its budget while the program exits.
struct TReadBudgetPool {
  std::mutex Lock;
  std::condition_variable Changed;
  int64_t Held = 0, Peak = 0;
  uint64_t Tickets = 0, Waits = 0, WaitRefusals = 0;
  std::vector<TReadBudgetState*> Holders;  // budgets holding bytes
  std::vector<TReadBudgetState*> Waiters;  // budgets with a declaration waiting
};

TReadBudgetPool& ReadBudgetPool() {
  static TReadBudgetPool* pool = new TReadBudgetPool;
  return *pool;
}

// What Read makes of the pool, under its lock.
template <class F>
auto ReadBudgetLocked(F&& Read) {
  TReadBudgetPool& p = ReadBudgetPool();
  std::lock_guard<std::mutex> lock(p.Lock);
  return Read(p);
}

thread_local TReadBudgetState gReadBudget;
// All the work counted on this thread, and by every thread, in every budget (for tests and
// measurements).
thread_local double tReadBudgetWorkSpent = 0;
std::atomic<double> gReadBudgetWorkSpent{0};
thread_local std::string gReadBudgetRefusal;
thread_local uint64_t gReadBudgetRefusals = 0;
thread_local const TReadBudget::TStop* tReadBudgetStop = nullptr;
thread_local TReadBudget::TSurvey* tReadBudgetSurvey = nullptr;
// The memory limit of the process (TReadBudget::TLimit changes it for every thread).
std::atomic<int64_t> gReadBudgetLimit{ReadBudgetMemoryLimitBytes};
std::atomic<TReadBudget::TWaitHook> gReadBudgetWaitHook{nullptr};
// The need of a budget whose thread waits for other readings (TWaitingOnOthers): no memory given
// back ever meets it.
constexpr int64_t kReadBudgetNever = int64_t(1) << 61;
// How long a wait sleeps before it looks at its stop flag again (a set flag wakes nobody).
constexpr std::chrono::milliseconds kReadBudgetStopLook{50};

// 1234567 as "1,234,567".
std::string ReadBudgetGrouped(int64_t V) {
  std::string d = std::to_string(V < 0 ? -V : V), out;
  for (size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) out += ',';
    out += d[i];
  }
  return V < 0 ? "-" + out : out;
}

// Adds [From, To) to the disjoint intervals, merging what it touches.
void ReadBudgetAdd(TReadBudgetState& S, int64_t From, int64_t To) {
  if (To <= From) return;
  auto it = S.Ranges.upper_bound(From);
  if (it != S.Ranges.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= From) {
      if (prev->second >= To) return;
      From = prev->first;
      S.Unique -= prev->second - prev->first;
      it = S.Ranges.erase(prev);
    }
  }
  while (it != S.Ranges.end() && it->first <= To) {
    To = std::max(To, it->second);
    S.Unique -= it->second - it->first;
    it = S.Ranges.erase(it);
  }
  S.Ranges.emplace(From, To);
  S.Unique += To - From;
}

bool ReadBudgetRefuse(const std::string& What, const std::string& Why) {
  gReadBudgetRefusal = What.empty() ? Why : What + ": " + Why;
  ++gReadBudgetRefusals;
  return false;
}

// Megapixels as a person reads them: "0.4", "9.5", "42", "1,200".
std::string ReadBudgetMegapixels(double Pixels) {
  const double mp = Pixels / 1e6;
  if (mp < 9.95) {
    char b[16];
    std::snprintf(b, sizeof b, "%.1f", std::max(mp, 0.1));
    return b;
  }
  return ReadBudgetGrouped(static_cast<int64_t>(std::llround(mp)));
}

// Bytes in whole megabytes (2^20), rounded up or down.
std::string ReadBudgetMegabytes(double Bytes, bool Up) {
  const double mb = Bytes / double(int64_t(1) << 20);
  return ReadBudgetGrouped(static_cast<int64_t>(Up ? std::ceil(mb) : std::floor(mb)));
}

// Bytes of a declaration, whole: what the pool counts.
int64_t ReadBudgetWhole(double Bytes) {
  if (!(Bytes > 0)) return 0;
  return Bytes >= 9e18 ? int64_t(9e18) : static_cast<int64_t>(std::ceil(Bytes));
}

// The start of a refusal: "The picture is 17 megapixels and needs 64 MB" (Many: "The pictures
// are ...").
// A size of no pixels (memory kept after a part): "The picture needs 64 MB".
std::string ReadBudgetNeeds(double Pixels, double Bytes, bool Many) {
  const std::string mb = ReadBudgetMegabytes(Bytes, true) + " MB";
  if (!(Pixels > 0)) return std::string(Many ? "The pictures need " : "The picture needs ") + mb;
  return std::string(Many ? "The pictures are " : "The picture is ") + ReadBudgetMegapixels(Pixels) +
         " megapixels and need" + (Many ? "" : "s") + " " + mb;
}

// The refusal of a declaration past the limit beside what its own reading holds (Held).
std::string ReadBudgetPastLimit(double Pixels, double Bytes, bool Many, int64_t Held, int64_t Limit) {
  std::string why = ReadBudgetNeeds(Pixels, Bytes, Many) + ", more than the ";
  if (Held > 0)
    why += ReadBudgetMegabytes(static_cast<double>(std::max<int64_t>(Limit - Held, 0)), false) + " MB left of the ";
  return why + ReadBudgetMegabytes(static_cast<double>(Limit), false) +
         " MB of memory the pictures of one file may take";
}

void ReadBudgetSetPeaks(TReadBudgetPool& P, TReadBudgetState& S) {
  S.Peak = std::max(S.Peak, S.Held);
  P.Peak = std::max(P.Peak, P.Held);
}

// Gives Bytes of S's back to the pool. Caller holds the pool's lock.
void ReadBudgetGiveBackLocked(TReadBudgetPool& P, TReadBudgetState& S, int64_t Bytes) {
  Bytes = std::min(Bytes, S.Held);
  if (Bytes <= 0) return;
  S.Held -= Bytes;
  P.Held -= Bytes;
  if (S.Held == 0) P.Holders.erase(std::remove(P.Holders.begin(), P.Holders.end(), &S), P.Holders.end());
  P.Changed.notify_all();
}

void ReadBudgetGiveBack(TReadBudgetState& S, int64_t Bytes) {
  if (Bytes <= 0) return;
  TReadBudgetPool& p = ReadBudgetPool();
  std::lock_guard<std::mutex> lock(p.Lock);
  ReadBudgetGiveBackLocked(p, S, Bytes);
}

// Whether a budget other than S that holds memory will go on and, sooner or later, give some
// back: one not waiting, or waiting for what fits now. Caller holds the pool's lock.
bool ReadBudgetOthersGoOn(const TReadBudgetPool& P, const TReadBudgetState& S, int64_t Limit) {
  for (const TReadBudgetState* h : P.Holders)
    if (h != &S && (!h->Waiting || P.Held + h->Need <= Limit)) return true;
  return false;
}

// Whether a budget that holds memory waits for other readings (TWaitingOnOthers). Caller holds
// the pool's lock.
bool ReadBudgetHolderWaitsOnOthers(const TReadBudgetPool& P) {
  for (const TReadBudgetState* h : P.Holders)
    if (h->Waiting && h->Need >= kReadBudgetNever) return true;
  return false;
}

// Whether a declaration that waits began to wait before Ticket.
bool ReadBudgetEarlierWaiter(const TReadBudgetPool& P, uint64_t Ticket) {
  for (const TReadBudgetState* w : P.Waiters)
    if (w->Ticket < Ticket) return true;
  return false;
}

// Takes Bytes into S's holding: at once when they fit beside what every reading holds; else,
// when they fit beside what S holds, once other readings have given enough back. A reading that
// holds nothing yet lines up behind declarations already waiting; one that holds memory does not
// (those ahead may wait for it). False, with the refusal set, when the bytes pass the limit
// beside S's own, when S holds memory and every other holder waits for more than fits, or when
// the thread was stopped while it waited.
bool ReadBudgetTake(TReadBudgetState& S, const std::string& What, double Pixels, int64_t Bytes) {
  if (Bytes <= 0) return true;
  TReadBudgetPool& p = ReadBudgetPool();
  std::unique_lock<std::mutex> lock(p.Lock);
  int64_t limit = TReadBudget::MemoryLimit();
  if (S.Held + Bytes > limit)
    return ReadBudgetRefuse(What, ReadBudgetPastLimit(Pixels, double(Bytes), false, S.Held, limit));
  const uint64_t ticket = ++p.Tickets;
  bool waiting = false;
  auto stopWaiting = [&] {
    if (!waiting) return;
    waiting = false;
    S.Waiting = false;
    S.Need = 0;
    p.Waiters.erase(std::remove(p.Waiters.begin(), p.Waiters.end(), &S), p.Waiters.end());
    p.Changed.notify_all();
    lock.unlock();
    if (TReadBudget::TWaitHook hook = gReadBudgetWaitHook.load()) hook(false);
    lock.lock();
  };
  for (;;) {
    limit = TReadBudget::MemoryLimit();
    if (S.Held + Bytes > limit) {
      stopWaiting();
      return ReadBudgetRefuse(What, ReadBudgetPastLimit(Pixels, double(Bytes), false, S.Held, limit));
    }
    const bool fits = p.Held + Bytes <= limit;
    if (fits && (S.Held > 0 || !ReadBudgetEarlierWaiter(p, ticket))) break;
    const bool stopped = TReadBudget::TStop::Stopped();
    // Nothing will be given back when no other holder goes on: a holder that waits then is
    // refused (the last to wait closes the circle); one that holds nothing waits for holders
    // that resolve their circle themselves, unless one of them waits on other threads' readings,
    // perhaps this one.
    const bool endless =
        !fits && !ReadBudgetOthersGoOn(p, S, limit) && (S.Held > 0 || ReadBudgetHolderWaitsOnOthers(p));
    if (stopped || endless) {
      const int64_t others = p.Held - S.Held;
      ++p.WaitRefusals;
      stopWaiting();
      std::string why = ReadBudgetNeeds(Pixels, double(Bytes), false);
      if (stopped)
        why += "; the reading was stopped while it waited for memory other pictures being read hold";
      else
        why += ", more than the " + ReadBudgetMegabytes(double(std::max<int64_t>(limit - S.Held - others, 0)), false) +
               " MB of the " + ReadBudgetMegabytes(double(limit), false) +
               " MB of memory left while other pictures being read hold " + ReadBudgetMegabytes(double(others), true) +
               " MB and wait for more";
      return ReadBudgetRefuse(What, why);
    }
    if (!waiting) {
      waiting = true;
      ++p.Waits;
      S.Waiting = true;
      S.Need = Bytes;
      S.Ticket = ticket;
      p.Waiters.push_back(&S);
      lock.unlock();
      if (TReadBudget::TWaitHook hook = gReadBudgetWaitHook.load()) hook(true);
      lock.lock();
      continue;
    }
    p.Changed.wait_for(lock, kReadBudgetStopLook);
  }
  if (S.Held == 0) p.Holders.push_back(&S);
  S.Held += Bytes;
  p.Held += Bytes;
  ReadBudgetSetPeaks(p, S);
  stopWaiting();
  return true;
}

void ReadBudgetNotifyLimit() {
  TReadBudgetPool& p = ReadBudgetPool();
  std::lock_guard<std::mutex> lock(p.Lock);
  p.Changed.notify_all();
}

}  // namespace

TReadBudget::TLimit::TLimit(int64_t Bytes) : FSaved(gReadBudgetLimit.exchange(std::max<int64_t>(Bytes, 0))) {
  ReadBudgetNotifyLimit();
}

TReadBudget::TLimit::~TLimit() {
  gReadBudgetLimit.store(FSaved);
  ReadBudgetNotifyLimit();
}

TReadBudget::TScope::TScope() {
  if (gReadBudget.Depth++ == 0) {
    gReadBudget.Base = 0;
    gReadBudget.Ranges.clear();
    gReadBudget.Unique = 0;
    gReadBudget.Peak = 0;
    gReadBudget.Granted = 0;
    gReadBudget.Work = 0;
  }
}

TReadBudget::TScope::~TScope() {
  if (--gReadBudget.Depth > 0) return;
  gReadBudget.Ranges.clear();
  ReadBudgetGiveBack(gReadBudget, gReadBudget.Held);
}

TReadBudget::TPart::TPart() {
  if (gReadBudget.Depth == 0) return;
  FOpen = true;
  FStart = gReadBudget.Held;
}

TReadBudget::TPart::~TPart() {
  if (!FOpen || gReadBudget.Depth == 0) return;
  ReadBudgetGiveBack(gReadBudget, gReadBudget.Held - (FStart + FKept));
}

bool TReadBudget::TPart::Keep(const std::string& What, double Bytes) {
  const int64_t bytes = ReadBudgetWhole(Bytes);
  if (!FOpen || gReadBudget.Depth == 0 || bytes == 0) return true;
  // What the part declared covers what it keeps; more than that is taken now.
  const int64_t more = FStart + FKept + bytes - gReadBudget.Held;
  if (more > 0 && !ReadBudgetTake(gReadBudget, What, 0, more)) return false;
  FKept += bytes;
  return true;
}

TReadBudget::TStop::TStop(const std::atomic<bool>* Stop) : FStop(Stop), FOuter(tReadBudgetStop) {
  tReadBudgetStop = this;
}

TReadBudget::TStop::~TStop() { tReadBudgetStop = FOuter; }

bool TReadBudget::TStop::Stopped() {
  for (const TStop* s = tReadBudgetStop; s != nullptr; s = s->FOuter)
    if (s->FStop != nullptr && s->FStop->load()) return true;
  return false;
}

TReadBudget::TWaitingOnOthers::TWaitingOnOthers() {
  TReadBudgetState& s = gReadBudget;
  if (s.Depth == 0) return;
  TReadBudgetPool& p = ReadBudgetPool();
  std::lock_guard<std::mutex> lock(p.Lock);
  if (s.Held == 0 || s.Waiting) return;
  FMarked = true;
  s.Waiting = true;
  s.Need = kReadBudgetNever;
  p.Changed.notify_all();
}

TReadBudget::TWaitingOnOthers::~TWaitingOnOthers() {
  if (!FMarked) return;
  TReadBudgetPool& p = ReadBudgetPool();
  std::lock_guard<std::mutex> lock(p.Lock);
  gReadBudget.Waiting = false;
  gReadBudget.Need = 0;
  p.Changed.notify_all();
}

TReadBudget::TSurvey::TSurvey() : FSaved(tReadBudgetSurvey) { tReadBudgetSurvey = this; }

TReadBudget::TSurvey::~TSurvey() { tReadBudgetSurvey = FSaved; }

TReadBudget::TWindow::TWindow(int64_t Base) : FSaved(gReadBudget.Base) { gReadBudget.Base += Base; }

TReadBudget::TWindow::~TWindow() { gReadBudget.Base = FSaved; }

void TReadBudget::AddCoded(int64_t At, int64_t Count) {
  if (gReadBudget.Depth == 0 || Count <= 0 || At < 0) return;
  ReadBudgetAdd(gReadBudget, gReadBudget.Base + At, gReadBudget.Base + At + Count);
}

bool TReadBudget::Admit(const std::string& What, int64_t Width, int64_t Height, double BytesPerPixel,
                          int64_t CodedAt, int64_t CodedBytes, double PixelsPerByte) {
  if (Width <= 0 || Height <= 0) return true;
  if (CodedBytes < 0) CodedBytes = 0;
  const double pixels = static_cast<double>(Width) * static_cast<double>(Height);
  TSurvey* survey = tReadBudgetSurvey;
  // A survey notes the first picture declared, and whether it would be refused alone.
  auto note = [&](bool Refused) {
    if (survey != nullptr && !survey->FDeclared) {
      survey->FDeclared = true;
      survey->FRefused = Refused;
      survey->FPixels = pixels;
      survey->FBytes = pixels * std::max(BytesPerPixel, 0.0);
    }
    return false;
  };
  // the size as the refusals word it, made only for a refusal (an admitted picture, the rule,
  // costs no text: small files are read by the hundred)
  auto size = [&] { return std::to_string(Width) + " x " + std::to_string(Height) + " pixels"; };
  if (pixels > static_cast<double>(int64_t(1) << 30)) {
    ReadBudgetRefuse(What, "The header declares " + size() + ", more than any picture read may have");
    return note(true);
  }
  if (pixels > (static_cast<double>(CodedBytes) + 1024) * PixelsPerByte) {
    ReadBudgetRefuse(What, "The header declares " + size() + ", more than its " + ReadBudgetGrouped(CodedBytes) +
                               " bytes of data can hold");
    return note(true);
  }
  const double built = pixels * std::max(BytesPerPixel, 0.0);
  const int64_t limit = MemoryLimit();
  if (survey != nullptr) {
    const bool alone = built > static_cast<double>(limit);
    if (alone) ReadBudgetRefuse(What, ReadBudgetPastLimit(pixels, built, false, 0, limit));
    return note(alone);
  }
  TReadBudgetState& s = gReadBudget;
  if (s.Depth == 0) {
    // Judged alone without an open budget, as if the file held only this picture; nothing held.
    if (built > static_cast<double>(limit))
      return ReadBudgetRefuse(What, ReadBudgetPastLimit(pixels, built, false, 0, limit));
    return true;
  }
  if (CodedAt >= 0) ReadBudgetAdd(s, s.Base + CodedAt, s.Base + CodedAt + CodedBytes);
  // The memory limit, over what every reading holds: what a person is told is the picture's
  // size and what it needs beside what the limit leaves.
  if (!ReadBudgetTake(s, What, pixels, ReadBudgetWhole(built))) return false;
  s.Granted += pixels * ReadBudgetWorkPerPixel;
  return true;
}

bool TReadBudget::Foresee(const std::string& What, double Pixels, double Bytes) {
  const int64_t held = gReadBudget.Depth > 0 ? gReadBudget.Held : 0;
  const int64_t limit = MemoryLimit();
  if (static_cast<double>(held) + Bytes <= static_cast<double>(limit)) return true;
  return ReadBudgetRefuse(What, ReadBudgetPastLimit(Pixels, Bytes, true, held, limit));
}

bool TReadBudget::Spend(const std::string& What, double Units) {
  if (!(Units > 0)) return true;
  const bool open = gReadBudget.Depth > 0;
  const double coded = open ? static_cast<double>(gReadBudget.Unique) : 0;
  const double allowed = ReadBudgetFreeWork + (open ? gReadBudget.Granted : 0) + ReadBudgetWorkPerCodedByte * coded;
  const double spent = (open ? gReadBudget.Work : 0) + Units;
  if (spent > allowed)
    return ReadBudgetRefuse(What, "decoding it takes more than " + ReadBudgetGrouped(static_cast<int64_t>(allowed)) +
                                      " steps, more than its " + ReadBudgetGrouped(static_cast<int64_t>(coded)) +
                                      " bytes of picture data allow");
  if (open) gReadBudget.Work = spent;
  tReadBudgetWorkSpent += Units;
  gReadBudgetWorkSpent.fetch_add(Units);
  return true;
}

double TReadBudget::WorkSpent() { return tReadBudgetWorkSpent; }

double TReadBudget::WorkSpentInProcess() { return gReadBudgetWorkSpent.load(); }

const std::string& TReadBudget::Refusal() { return gReadBudgetRefusal; }

uint64_t TReadBudget::Refusals() { return gReadBudgetRefusals; }

int64_t TReadBudget::MemoryLimit() { return gReadBudgetLimit.load(); }

bool TReadBudget::Open() { return gReadBudget.Depth > 0; }

int64_t TReadBudget::CodedBytes() { return gReadBudget.Depth > 0 ? gReadBudget.Unique : 0; }

double TReadBudget::HeldBytes() {
  if (gReadBudget.Depth == 0) return 0;
  return ReadBudgetLocked([](TReadBudgetPool&) { return static_cast<double>(gReadBudget.Held); });
}

double TReadBudget::BuiltBytes() { return gReadBudget.Depth > 0 ? static_cast<double>(gReadBudget.Peak) : 0; }

int64_t TReadBudget::ProcessHeldBytes() {
  return ReadBudgetLocked([](TReadBudgetPool& P) { return P.Held; });
}

int64_t TReadBudget::ProcessPeakBytes() {
  return ReadBudgetLocked([](TReadBudgetPool& P) { return P.Peak; });
}

void TReadBudget::ResetProcessPeak() {
  ReadBudgetLocked([](TReadBudgetPool& P) { P.Peak = P.Held; });
}

uint64_t TReadBudget::Waits() {
  return ReadBudgetLocked([](TReadBudgetPool& P) { return P.Waits; });
}

uint64_t TReadBudget::WaitRefusals() {
  return ReadBudgetLocked([](TReadBudgetPool& P) { return P.WaitRefusals; });
}

TReadBudget::TWaitHook TReadBudget::SetWaitHook(TWaitHook Hook) { return gReadBudgetWaitHook.exchange(Hook); }
