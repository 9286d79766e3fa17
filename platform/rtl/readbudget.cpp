#include "platform/rtl/readbudget.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>

namespace {

// The open budget of this thread: the coded ranges as disjoint [start, end) intervals keyed by
// start, their total, and the bytes built so far.
struct TReadBudgetState {
  int Depth = 0;
  int64_t Base = 0;
  std::map<int64_t, int64_t> Ranges;
  int64_t Unique = 0;
  double Built = 0;
  double Granted = 0;  // units of work the pictures admitted allow
  double Work = 0;     // units spent
};

thread_local TReadBudgetState gReadBudget;
// All the work counted on this thread, in every budget (for tests and measurements).
thread_local double tReadBudgetWorkSpent = 0;
thread_local std::string gReadBudgetRefusal;
thread_local uint64_t gReadBudgetRefusals = 0;
// The memory limit of every thread (TReadBudget::TLimit changes it for the whole process: the
// readers of one load may run on worker threads).
std::atomic<int64_t> gReadBudgetLimit{ReadBudgetMemoryLimitBytes};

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

}  // namespace

TReadBudget::TLimit::TLimit(int64_t Bytes) : FSaved(gReadBudgetLimit.exchange(std::max<int64_t>(Bytes, 0))) {}

TReadBudget::TLimit::~TLimit() { gReadBudgetLimit.store(FSaved); }

TReadBudget::TScope::TScope() {
  if (gReadBudget.Depth++ == 0) {
    gReadBudget.Base = 0;
    gReadBudget.Ranges.clear();
    gReadBudget.Unique = 0;
    gReadBudget.Built = 0;
    gReadBudget.Granted = 0;
    gReadBudget.Work = 0;
  }
}

TReadBudget::TScope::~TScope() {
  if (--gReadBudget.Depth == 0) gReadBudget.Ranges.clear();
}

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
  // the size as the refusals word it, made only for a refusal (an admitted picture, the rule,
  // costs no text: small files are read by the hundred)
  auto size = [&] { return std::to_string(Width) + " x " + std::to_string(Height) + " pixels"; };
  if (pixels > static_cast<double>(int64_t(1) << 30))
    return ReadBudgetRefuse(What, "The header declares " + size() + ", more than any picture read may have");
  if (pixels > (static_cast<double>(CodedBytes) + 1024) * PixelsPerByte)
    return ReadBudgetRefuse(What, "The header declares " + size() + ", more than its " +
                                      ReadBudgetGrouped(CodedBytes) + " bytes of data can hold");
  const double built = pixels * std::max(BytesPerPixel, 0.0);
  // Judged alone without an open budget, as if the file held only this picture.
  TReadBudgetState alone;
  TReadBudgetState& s = gReadBudget.Depth > 0 ? gReadBudget : alone;
  if (gReadBudget.Depth > 0 && CodedAt >= 0) ReadBudgetAdd(s, s.Base + CodedAt, s.Base + CodedAt + CodedBytes);
  // The memory limit, over every picture of the file: what a person is told is the picture's
  // size and what it needs beside what the limit leaves.
  const double limit = static_cast<double>(MemoryLimit());
  if (s.Built + built > limit) {
    std::string why = "The picture is " + ReadBudgetMegapixels(pixels) + " megapixels and needs " +
                      ReadBudgetMegabytes(built, true) + " MB, more than the ";
    if (s.Built > 0) why += ReadBudgetMegabytes(std::max(limit - s.Built, 0.0), false) + " MB left of the ";
    why += ReadBudgetMegabytes(limit, false) + " MB of memory the pictures of one file may take";
    return ReadBudgetRefuse(What, why);
  }
  s.Built += built;
  s.Granted += pixels * ReadBudgetWorkPerPixel;
  return true;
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
  return true;
}

double TReadBudget::WorkSpent() { return tReadBudgetWorkSpent; }

const std::string& TReadBudget::Refusal() { return gReadBudgetRefusal; }

uint64_t TReadBudget::Refusals() { return gReadBudgetRefusals; }

int64_t TReadBudget::MemoryLimit() { return gReadBudgetLimit.load(); }

bool TReadBudget::Open() { return gReadBudget.Depth > 0; }

int64_t TReadBudget::CodedBytes() { return gReadBudget.Depth > 0 ? gReadBudget.Unique : 0; }

double TReadBudget::BuiltBytes() { return gReadBudget.Depth > 0 ? gReadBudget.Built : 0; }
