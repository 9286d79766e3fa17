// The thumbnail grid: loading of pictures (see iemview.h).
//
// Three roads lead to a stored picture:
// - synchronous (LoadImageNow): while a visible cell is painted, always for a grid whose
//   ThreadPoolSize is 0 (the main window's), for the selected image and for frames of
//   multi-frame files;
// - the cells one paint loads synchronously are first decoded in parallel by a few workers
//   (TIEPrefetchBatch); the paint then stores and draws them one by one in display order, so the
//   events keep the order of the synchronous road and only the decoding overlaps;
// - asynchronous: the loader thread (TIEStarter) starts queued loads on IO components of their own
//   (at most ThreadPoolSize at a time); each finishes in LoadFinished on its IO worker.
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/codecs/ieicofilt.h"
#include "imaging/core/iegeom.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/ieresample.h"
#include "imaging/core/iestreams.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieinit.h"
#include "imaging/io/ieparams.h"
#include "imaging/views/iemview.h"
#include "imaging/views/iemview_internal.h"
#include "imaging/views/ievirtualimagelist.h"

ORV_CLASS_IMPL(TIEStarter, TThread)

// ---------------------------------------------------------------- shared pieces

std::string IELowerExtension(const std::string& Name) {
  const size_t dot = Name.find_last_of('.'), slash = Name.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string e = Name.substr(dot);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

bool IESplitFrameName(const std::string& Name, std::string& File, int& Frame) {
  const size_t p = Name.find("::");
  if (p == std::string::npos) {
    File = Name;
    Frame = 0;
    return false;
  }
  File = Name.substr(0, p);
  const std::string n = Name.substr(p + 2);
  // A frame number that is not a number is frame 0.
  Frame = 0;
  if (!n.empty() && n.size() < 10 && std::all_of(n.begin(), n.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      }))
    Frame = std::stoi(n);
  return true;
}

void IEThumbnailParams(TIOParamsVals* P, TIEStoreType StoreType, int ThumbWidth, int ThumbHeight) {
  if (StoreType == ietThumb) {
    // Reduced-size JPEG decoding with the fast integer transform, and the embedded EXIF thumbnail
    // for thumbnails up to 200 x 200.
    const bool small = ThumbWidth <= 200 && ThumbHeight <= 200;
    P->JPEG_Scale = 0;
    P->SetGetExifThumbnail(small);
    P->JPEG_DCTMethod = 1;
    P->Width = ThumbWidth;
    P->Height = ThumbHeight;
    P->SetRAW_GetExifThumbnail(small);
  } else {
    P->JPEG_Scale = 1;
  }
  // Pictures are shown upright, turned by their EXIF orientation: a decoded picture by the
  // reader, an embedded EXIF thumbnail by the EXIF loader, so a camera's portrait photo looks
  // the same whichever the grid shows.
  P->SetEnableAdjustOrientation(true);
}

std::unique_ptr<TIEBitmap> IEFitThumbnail(TIEBitmap* Bitmap, int ThumbWidth, int ThumbHeight,
                                          bool AllTo24) {
  const int w = Bitmap->Width(), h = Bitmap->Height();
  int nw = ThumbWidth, nh = ThumbHeight;
  if (w > 0 && h > 0) IEFitSize(w, h, ThumbWidth, ThumbHeight, nw, nh);
  if (w == nw && h == nh) return nullptr;
  auto out = std::make_unique<TIEBitmap>();
  out->SetLocation(ieMemory);
  const bool hasAlpha = Bitmap->HasAlphaChannel();
  // A reduction is what the readers make row by row for a load that asks for the thumbnail size:
  // the same code, so a picture reduced while it is read equals the picture read whole and
  // fitted here.
  if (IEFitReducesByRows(w, h, Bitmap->PixelFormat(), ThumbWidth, ThumbHeight)) {
    TIEBitmap* a = hasAlpha ? Bitmap->GetAlphaChannel() : nullptr;
    TIEFitRows fit(w, h, Bitmap->PixelFormat(), hasAlpha, ThumbWidth, ThumbHeight, out.get());
    if (!fit.Ready()) return nullptr;
    for (int y = 0; y < h; ++y) fit.Push(Bitmap->Scanline(y), a != nullptr ? a->Scanline(y) : nullptr);
    fit.Finish();
    if (a != nullptr) out->GetAlphaChannel()->Full = a->Full;
    return out;
  }
  if (hasAlpha && Bitmap->PixelFormat() == ie24RGB)
    IEFillTransparentPixels(Bitmap, TIERGBPixel{128, 128, 128});
  TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf == ie1g) {
    if (!out->Allocate(nw, nh, ie24RGB)) return nullptr;
    IEShrinkBWToGray(Bitmap, 0, 0, w - 1, h - 1, out.get());
  } else if (pf == ie24RGB || AllTo24) {
    TIEBitmap converted;
    TIEBitmap* src = Bitmap;
    if (pf != ie24RGB) {
      converted.SetLocation(ieMemory);
      converted.Assign(Bitmap);
      converted.RemoveAlphaChannel(false);
      converted.SetPixelFormat(ie24RGB);
      src = &converted;
    }
    if (!out->Allocate(nw, nh, ie24RGB)) return nullptr;
    IEResampleColor(src, out.get(), rfFastLinear, {}, nullptr);
  } else {
    if (!out->Allocate(nw, nh, pf)) return nullptr;
    if (pf == ie8p) Bitmap->CopyPaletteTo(out.get());
    IEStretch(Bitmap, out.get(), nullptr, {});
  }
  if (hasAlpha) {
    TIEBitmap* a = Bitmap->GetAlphaChannel();
    TIEBitmap* b = out->GetAlphaChannel();
    IEResampleGray8(a, b, rfFastLinear);
    b->Full = a->Full;
  }
  return out;
}

int IELoadFrame(TImageryIO* IO, int Frame) {
  const std::string file = IO->Params->FileName;
  TIEFileFormatInfo* info = IEFindFileFormatInfoByExt(IELowerExtension(file));
  if (info != nullptr && info->FileType != 0 && info->FileType != ioAVI && info->FileType != 22 &&
      info->FileType != 23) {
    IO->Params->SetImageIndex(Frame);
    IO->LoadFromFileAuto(file);
    IO->Params->FileName = file;
    return info->FileType == ioGIF ? IO->Params->GIF_DelayTime * 10 : 0;
  }
  // Video and media files: through the IO's media file, opened once per IO.
  if (!IO->IsOpenMediaFile()) IO->OpenMediaFile(file);
  IO->LoadFromMediaFile(Frame);
  IO->Params->FileName = file;
  return IO->Params->MEDIAFILE_FrameDelayTime * 10;
}

// Loads a plain file (not a frame) through IO into its attached target; metafiles have no
// renderer here and fail like an unreadable file.
static void LoadPlainFile(TImageryIO* IO, const std::string& Name) {
  const std::string e = IELowerExtension(Name);
  if (e == ".emf" || e == ".wmf") {
    IO->Aborting.store(true);
    return;
  }
  IO->LoadFromFileAuto(Name);
}

// ---------------------------------------------------------------- background threads

double IEThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void IELowerThreadPriority() {
  // Linux keeps a nice value for every thread: the calling one yields to the process's other
  // threads (the user-interface thread answers input while the workers decode) and still gets
  // three times the share of the machine's background work run under plain nice.
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::min(now + kIEWorkerNiceness, 19));
}

namespace {

// The thread that gives freed heap memory back to the system. Giving it back walks every heap
// arena and returns its free pages page range by page range, each return interrupting every core
// that runs the process; on the user-interface thread that was almost half of a page's paint. It
// runs here instead, at most once every kTrimGap and only when asked since the last time. The
// state is never destroyed: the thread may be trimming while the program exits.
struct TIEHeapTrimmer {
  static constexpr std::chrono::milliseconds kTrimGap{1000};
  std::mutex Lock;
  std::condition_variable Cond;
  bool Asked = false;
  bool Started = false;
  std::function<void()> Trim;
  uint64_t Trims = 0;
  std::condition_variable TrimmedCond;

  void Loop() {
    IELowerThreadPriority();
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
      Cond.wait(lock, [this] { return Asked; });
      Asked = false;
      std::function<void()> trim = Trim;
      lock.unlock();
      if (trim)
        trim();
      else
        DefaultTrim();
      lock.lock();
      ++Trims;
      TrimmedCond.notify_all();
      // Requests made meanwhile are kept and served after the gap, all as one.
      const auto until = std::chrono::steady_clock::now() + kTrimGap;
      while (std::chrono::steady_clock::now() < until) Cond.wait_until(lock, until);
    }
  }
  static void DefaultTrim() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  }
};

TIEHeapTrimmer& HeapTrimmer() {
  static TIEHeapTrimmer* trimmer = new TIEHeapTrimmer;
  return *trimmer;
}

}  // namespace

void IETrimHeapInBackground() {
  TIEHeapTrimmer& t = HeapTrimmer();
  std::lock_guard<std::mutex> lock(t.Lock);
  t.Asked = true;
  if (!t.Started) {
    t.Started = true;
    std::thread([&t] { t.Loop(); }).detach();
  }
  t.Cond.notify_all();
}

std::function<void()> IESetHeapTrim(std::function<void()> Trim) {
  TIEHeapTrimmer& t = HeapTrimmer();
  std::lock_guard<std::mutex> lock(t.Lock);
  std::swap(t.Trim, Trim);
  return Trim;
}

uint64_t IEWaitForHeapTrims(uint64_t Count) {
  TIEHeapTrimmer& t = HeapTrimmer();
  std::unique_lock<std::mutex> lock(t.Lock);
  t.TrimmedCond.wait(lock, [&t, Count] { return t.Trims >= Count; });
  return t.Trims;
}

// ---------------------------------------------------------------- parallel decoding of a paint

namespace {

// The decoding threads the batches of every grid share. A thread started and ended per batch
// cost the painting thread its creation and, at its end, the return of its stack to the system,
// whose page-table flush interrupts every core of the process. The threads run at the lowered
// priority (IELowerThreadPriority, set once as each starts) and wait for work between batches;
// a batch asks for some of their time (one turn of its Work per thread it asks for), and takes
// back what has not begun when it ends. Never destroyed, as the heap trimmer: a thread may still
// be waiting while the program exits.
struct TIEDecodePool {
  std::mutex Lock;
  std::condition_variable Cond;
  std::vector<TIEPrefetchBatch*> Turns;  // turns asked for, oldest first
  int Idle = 0;
  // The hold (IEHoldDecoding): counts under Lock, Held = Holds > 0 && Lifts == 0 for a look
  // without the lock at every row.
  int Holds = 0, Lifts = 0;
  std::atomic<bool> Held{false};
  std::condition_variable HoldCond;

  void ChangeHold(int HoldsBy, int LiftsBy) {
    std::lock_guard<std::mutex> lock(Lock);
    Holds += HoldsBy;
    Lifts += LiftsBy;
    Held.store(Holds > 0 && Lifts == 0);
    if (!Held.load()) HoldCond.notify_all();
  }
  int Stopped = 0;  // threads at a hold point now
  std::atomic<uint64_t> Finished{0};  // pictures the threads finished
  std::atomic<uint64_t> Begun{0};     // pictures the threads began
  std::atomic<int> Running{0};        // pictures being decoded now
  void HoldPoint(const std::atomic<bool>* Aborting) {
    if (!Held.load()) return;
    std::unique_lock<std::mutex> lock(Lock);
    ++Stopped;
    HoldCond.wait(lock, [&] { return !Held.load() || (Aborting != nullptr && Aborting->load()); });
    --Stopped;
  }
  // A held thread's picture was told to stop: it looks again.
  void Nudge() {
    std::lock_guard<std::mutex> lock(Lock);
    HoldCond.notify_all();
  }

  void Ask(TIEPrefetchBatch* Batch, int Count) {
    std::lock_guard<std::mutex> lock(Lock);
    Turns.insert(Turns.end(), static_cast<size_t>(Count), Batch);
    for (int missing = static_cast<int>(Turns.size()) - Idle; missing > 0; --missing) {
      ++Idle;
      std::thread([this] { Loop(); }).detach();
    }
    Cond.notify_all();
  }
  // The turns of Batch not begun yet, taken back; how many.
  int TakeBack(TIEPrefetchBatch* Batch) {
    std::lock_guard<std::mutex> lock(Lock);
    const auto n = std::count(Turns.begin(), Turns.end(), Batch);
    Turns.erase(std::remove(Turns.begin(), Turns.end(), Batch), Turns.end());
    return static_cast<int>(n);
  }
  void Loop() {
    IELowerThreadPriority();
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
      Cond.wait(lock, [this] { return !Turns.empty(); });
      TIEPrefetchBatch* batch = Turns.front();
      Turns.erase(Turns.begin());
      --Idle;
      ++Working;
      lock.unlock();
      batch->RunTurn();  // the batch is not touched after this: it may be gone
      lock.lock();
      if (--Working == 0) WorkCond.notify_all();
    }
  }
  // Called by a turn whose work is done, before its batch hears of it: the thread counts as idle
  // from then on, so a batch started as soon as the one before has ended finds it waiting and
  // starts no thread of its own.
  void TurnEnding() {
    std::lock_guard<std::mutex> lock(Lock);
    ++Idle;
  }
  // Waits until no thread runs a turn and none is waiting to be run, or Limit has passed. The
  // turns of batches that were abandoned (a grid closed while its pictures decoded) end on their
  // own; decoding held for input is lifted meanwhile.
  void WaitForTurns(std::chrono::milliseconds Limit) {
    TIEDecodingLift lift;
    std::unique_lock<std::mutex> lock(Lock);
    WorkCond.wait_for(lock, Limit, [this] { return Working == 0 && Turns.empty(); });
  }
  int Working = 0;  // threads running a turn (from taking it to leaving its batch)
  std::condition_variable WorkCond;
};

TIEDecodePool& DecodePool() {
  static TIEDecodePool* pool = new TIEDecodePool;
  return *pool;
}

// The imaging library's last shut-down waits for the decoding threads' turns: a grid closed while
// its pictures decoded leaves them to end on their own (TIEPrefetchBatch::Abandon), still reading
// through the format tables the shut-down frees.
const bool kDrainInstalled = (IESetLibraryDrain(&IEWaitForDecodingThreads), true);

// A reading that waits for memory other readings hold lets the decoding threads held for the
// user's input go on meanwhile: what they hold comes back only as they finish.
void IEBudgetWaitLifts(bool Begins) { DecodePool().ChangeHold(0, Begins ? 1 : -1); }
const bool kBudgetWaitInstalled = (TIEReadBudget::SetWaitHook(&IEBudgetWaitLifts), true);

}  // namespace

// A picture whose reading never ends (a pipe no one writes, a share that went away) would hold the
// program's exit for ever: after ten seconds the shut-down goes on without it.
void IEWaitForDecodingThreads() { DecodePool().WaitForTurns(std::chrono::seconds(10)); }
void IEHoldDecoding() { DecodePool().ChangeHold(1, 0); }
void IEReleaseDecoding() { DecodePool().ChangeHold(-1, 0); }
bool IEDecodingHeld() { return DecodePool().Held.load(); }
int IEDecodingThreadsHeld() {
  TIEDecodePool& pool = DecodePool();
  std::lock_guard<std::mutex> lock(pool.Lock);
  return pool.Stopped;
}
uint64_t IEDecodingsFinished() { return DecodePool().Finished.load(); }
uint64_t IEDecodingsBegun() { return DecodePool().Begun.load(); }
int IEDecodingsRunning() { return DecodePool().Running.load(); }
void IEDecodingHoldPoint(const std::atomic<bool>* Aborting) { DecodePool().HoldPoint(Aborting); }
TIEDecodingLift::TIEDecodingLift() { DecodePool().ChangeHold(0, 1); }
TIEDecodingLift::~TIEDecodingLift() { DecodePool().ChangeHold(0, -1); }

namespace {

// The input hook's hold: at most one at a time, taken and given back on the user-interface thread.
bool gIEInputHold = false;

void IEInputAnswering(bool Answering) {
  if (Answering == gIEInputHold) return;
  gIEInputHold = Answering;
  if (Answering)
    IEHoldDecoding();
  else
    IEReleaseDecoding();
}

}  // namespace

bool IEAnsweringInput() { return gIEInputHold; }

void IEHoldDecodingForInput() {
  static const bool installed = [] {
    SetInputAnswerHook(&IEInputAnswering);
    return true;
  }();
  (void)installed;
}

TIEPrefetchBatch::TIEPrefetchBatch(std::vector<std::unique_ptr<TJob>> Jobs, int Threads,
                                   std::function<void()> OnJobDone)
    : FJobs(std::move(Jobs)), FOnJobDone(std::move(OnJobDone)) {
  Threads = std::max(1, std::min<int>(Threads, static_cast<int>(FJobs.size())));
  FTurns = Threads;
  IEHoldDecodingForInput();
  DecodePool().Ask(this, Threads);
}

void TIEPrefetchBatch::RunTurn() {
  Work();
  DecodePool().TurnEnding();
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(FLock);
    --FTurns;
    FDoneCond.notify_all();
    last = FAbandoned && FTurns == 0;
  }
  if (last) delete this;
}

void TIEPrefetchBatch::Abandon(TIEPrefetchBatch* Batch) {
  if (Batch == nullptr) return;
  Batch->FCancel.store(true);
  Batch->AbortDecoding(true);
  const int taken = DecodePool().TakeBack(Batch);
  {
    std::lock_guard<std::mutex> lock(Batch->FLock);
    Batch->FTurns -= taken;
    if (Batch->FTurns > 0) {
      Batch->FAbandoned = true;
      return;
    }
  }
  delete Batch;
}

void TIEPrefetchBatchEnd::operator()(TIEPrefetchBatch* Batch) const {
  TIEPrefetchBatch::Abandon(Batch);
}

// A running turn is waited for only after its decoding was told to stop: the user-interface thread,
// which ends batches, would otherwise wait for a whole photo decoded by a thread that yields to it.
void TIEPrefetchBatch::StopWorkers(bool AbortAll) {
  FCancel.store(true);
  AbortDecoding(AbortAll);
  const int taken = DecodePool().TakeBack(this);
  TIEDecodingLift lift;  // a turn held at a row of a picture not told to stop finishes it
  std::unique_lock<std::mutex> lock(FLock);
  FTurns -= taken;
  FDoneCond.wait(lock, [this] { return FTurns == 0; });
}

void TIEPrefetchBatch::AbortDecoding(bool All) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    for (auto& j : FJobs)
      if (j && !j->Done && j->IO && (All || j->Forgotten.load())) j->IO->Aborting.store(true);
  }
  // A thread held at a row of a picture told to stop ends it now.
  DecodePool().Nudge();
}

std::vector<std::unique_ptr<TIEPrefetchBatch::TJob>> TIEPrefetchBatch::TakeFinished() {
  FCancel.store(true);
  AbortDecoding(false);
  const int taken = DecodePool().TakeBack(this);
  std::lock_guard<std::mutex> lock(FLock);
  FTurns -= taken;
  // The finished jobs' results move to jobs of their own; the jobs stay where they are (a turn
  // still running looks at the others' Done), marked taken.
  std::vector<std::unique_ptr<TJob>> finished;
  for (auto& j : FJobs) {
    if (!j->Done || j->Taken || j->Forgotten.load()) continue;
    auto t = std::make_unique<TJob>();
    t->Record = j->Record;
    t->File = j->File;
    t->IsFrame = j->IsFrame;
    t->Frame = j->Frame;
    t->Background = j->Background;
    t->StoreType = j->StoreType;
    t->ThumbWidth = j->ThumbWidth;
    t->ThumbHeight = j->ThumbHeight;
    t->AutoAdjustDPI = j->AutoAdjustDPI;
    t->AreaWidth = j->AreaWidth;
    t->AreaHeight = j->AreaHeight;
    t->IO = std::move(j->IO);
    t->Target = std::move(j->Target);
    t->Fitted = std::move(j->Fitted);
    t->Shown = std::move(j->Shown);
    t->Delay = j->Delay;
    t->Failed = j->Failed;
    t->Done = true;
    j->Taken = true;
    finished.push_back(std::move(t));
  }
  return finished;
}

TIEPrefetchBatch::~TIEPrefetchBatch() {
  StopWorkers(true);
  // Each worker decoded in a heap arena of its own, which keeps what the decoding freed; given
  // back (off this thread), memory stays with the stored thumbnails instead of growing with the
  // workers.
  IETrimHeapInBackground();
}

void TIEPrefetchBatch::Work() {
  for (;;) {
    // No new picture is begun while decoding is held.
    IEDecodingHoldPoint(&FCancel);
    const size_t i = FNext.fetch_add(1);
    if (i >= FJobs.size() || FCancel.load()) return;
    TJob& job = *FJobs[i];
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (job.Done) continue;  // decoded by an earlier batch
    }
    Run(job);
    bool prefix = true;  // every job before this one has finished: the next paint can take it
    {
      std::lock_guard<std::mutex> lock(FLock);
      job.Done = true;
      FDoneCond.notify_all();
      for (size_t k = 0; k < i && prefix; ++k) prefix = FJobs[k]->Done || FJobs[k]->Forgotten.load();
    }
    // A job finished ahead of an earlier one waits for that one's paint (pictures are stored in
    // display order), so it asks for none.
    if (prefix && FOnJobDone && !FCancel.load()) FOnJobDone();
    ++DecodePool().Finished;
  }
}

void TIEPrefetchBatch::Run(TJob& Job) {
  if (Job.Forgotten.load()) return;
  struct TRunning {
    TRunning() {
      ++DecodePool().Begun;
      ++DecodePool().Running;
    }
    ~TRunning() { --DecodePool().Running; }
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;
  } running;
  // The picture decoded and its thumbnail count in the process's read budget while this thread
  // holds them, beside what the other threads decode; a wait for memory the others hold ends
  // when the picture is told to stop.
  const TIEReadBudget::TScope budget;
  auto made = std::make_unique<TImageryIO>(nullptr);
  Job.Target = std::make_unique<TIEBitmap>();
  TImageryIO* io = made.get();
  io->SetBackground(Job.Background);
  io->AttachBitmap(Job.Target.get());
  io->AutoAdjustDPI = Job.AutoAdjustDPI;
  // The reader reports its progress every few rows: there a picture whose cell has gone (or whose
  // batch ends) stops, and the thread stops while decoding is held. The stop is taken from the job
  // as well as from the IO's flag: a load clears that flag as it begins, after the file is opened,
  // so a cell that left the screen meanwhile would otherwise be decoded whole.
  io->OnProgress = [this, &Job, io](TObject*, int) {
    if (Job.Forgotten.load() || FCancel.load()) io->Aborting.store(true);
    IEDecodingHoldPoint(&io->Aborting);
  };
  IEThumbnailParams(io->Params, Job.StoreType, Job.ThumbWidth, Job.ThumbHeight);
  io->Aborting.store(false);
  const TIEReadBudget::TStop stop(&io->Aborting), forgotten(&Job.Forgotten), cancelled(&FCancel);
  {
    // Published under the lock, so that forgetting the job or ending the batch stops it.
    std::lock_guard<std::mutex> lock(FLock);
    Job.IO = std::move(made);
    if (Job.Forgotten.load() || FCancel.load()) io->Aborting.store(true);
  }
  const uint64_t refusals = TIEReadBudget::Refusals();
  try {
    if (Job.IsFrame) {
      io->Params->FileName = Job.File;
      Job.Delay = IELoadFrame(io, Job.Frame);
    } else {
      LoadPlainFile(io, Job.File);
    }
  } catch (...) {
    io->Aborting.store(true);
  }
  Job.Failed = io->Aborting.load();
  if (Job.Failed && TIEReadBudget::Refusals() != refusals) Job.Refusal = TIEReadBudget::Refusal();
  if (Job.StoreType != ietThumb) return;
  // The grid drops the decoded EXIF thumbnail of the parameter set in thumbnail mode
  // (TakeLoadedPicture); dropped here, the paint that stores the picture does not copy it first.
  delete io->Params->EXIF_Bitmap;
  io->Params->EXIF_Bitmap = nullptr;
  if (Job.Failed) return;
  Job.Fitted = IEFitThumbnail(Job.Target.get(), Job.ThumbWidth, Job.ThumbHeight, false);
  // The whole picture goes once the thumbnail is made: the paint stores the thumbnail, and the
  // memory it held is given back to the read budget with this thread's (the other threads'
  // decodings wait for it), not kept until the paint comes.
  if (Job.Fitted) Job.Target->FreeImage(true);
  // What the paint will draw of it, made here so that the paint only copies it. Pictures with an
  // alpha channel are left to the paint (fitting grey-fills their transparent pixels in place).
  TIEBitmap* stored = Job.Fitted ? Job.Fitted.get() : Job.Target.get();
  if (Job.AreaWidth > 0 && Job.AreaHeight > 0 && stored->PixelFormat() == ie24RGB &&
      !stored->HasAlphaChannel())
    Job.Shown = IEFitCellPicture(stored, Job.AreaWidth, Job.AreaHeight);
}

TIEPrefetchBatch::TJob* TIEPrefetchBatch::Wait(TIEImageInfo* Record) {
  TJob* job = nullptr;
  for (auto& j : FJobs)
    if (j->Record == Record && !j->Forgotten.load() && !j->Taken) job = j.get();
  if (job == nullptr) return nullptr;
  TIEDecodingLift lift;
  std::unique_lock<std::mutex> lock(FLock);
  FDoneCond.wait(lock, [job] { return job->Done; });
  job->Taken = true;
  return job;
}

TIEPrefetchBatch::TJob* TIEPrefetchBatch::Find(TIEImageInfo* Record) {
  for (auto& j : FJobs)
    if (j->Record == Record && !j->Forgotten.load() && !j->Taken) return j.get();
  return nullptr;
}

bool TIEPrefetchBatch::WaitUntil(TJob* Job, std::chrono::steady_clock::time_point Deadline) {
  TIEDecodingLift lift;
  std::unique_lock<std::mutex> lock(FLock);
  return FDoneCond.wait_until(lock, Deadline, [Job] { return Job->Done; });
}

bool TIEPrefetchBatch::IsDone(TJob* Job) {
  std::lock_guard<std::mutex> lock(FLock);
  return Job->Done;
}

bool TIEPrefetchBatch::HasUntaken() {
  std::lock_guard<std::mutex> lock(FLock);
  return std::any_of(FJobs.begin(), FJobs.end(),
                     [](const auto& j) { return j->Done && !j->Taken && !j->Forgotten.load(); });
}

bool TIEPrefetchBatch::Busy() {
  std::lock_guard<std::mutex> lock(FLock);
  return std::any_of(FJobs.begin(), FJobs.end(),
                     [](const auto& j) { return !j->Done && !j->Forgotten.load(); });
}

void TIEPrefetchBatch::Forget(TIEImageInfo* Record) {
  for (auto& j : FJobs)
    if (j->Record == Record) j->Forgotten.store(true);
  AbortDecoding(false);
}

void TIEPrefetchBatch::ForgetAllBut(const std::vector<TIEImageInfo*>& Keep) {
  for (auto& j : FJobs)
    if (std::find(Keep.begin(), Keep.end(), j->Record) == Keep.end()) j->Forgotten.store(true);
  AbortDecoding(false);
}

void TIEPrefetchBatch::ForgetIf(const std::function<bool(TIEImageInfo*)>& Gone) {
  bool any = false;
  for (auto& j : FJobs)
    if (!j->Forgotten.load() && !j->Taken && Gone(j->Record)) {
      j->Forgotten.store(true);
      any = true;
    }
  if (any) AbortDecoding(false);
}

std::vector<TIEImageInfo*> TIEPrefetchBatch::Pending() {
  std::lock_guard<std::mutex> lock(FLock);
  std::vector<TIEImageInfo*> pending;
  for (auto& j : FJobs)
    if (!j->Done && !j->Forgotten.load()) pending.push_back(j->Record);
  return pending;
}

void TImageryMView::ForgetPrefetch(TIEImageInfo* Info) {
  if (FPrefetch) FPrefetch->Forget(Info);
}

std::vector<int> TImageryMView::CellsDecoding() {
  std::vector<int> cells;
  if (!FPrefetch) return cells;
  for (TIEImageInfo* record : FPrefetch->Pending())
    for (int idx = 0; idx < GetImageCount(); ++idx)
      if (ImageInfo(idx) == record) {
        cells.push_back(idx);
        break;
      }
  return cells;
}

void TImageryMView::DropOffScreenDecoding() {
  UpdateScreenSnapshot();
  if (FPrefetch) {
    // A job already handed to a paint is the paint's; the others of cells that left the screen
    // go at once, not at the next paint: on a busy machine a burst of wheel clicks may be read
    // and answered long before the paint that follows it, and the workers meanwhile decoded the
    // rows scrolled past.
    TIELock lock(FThreadCS);
    FPrefetch->ForgetIf([this](TIEImageInfo* Record) { return !RecordOnScreen(Record); });
  }
  if (FThreadPoolSize == 0) return;
  std::vector<TImageryIO*> toFree;
  {
    TIELock lock(FThreadCS);
    PruneQueue();
    PruneInFlight(toFree);
  }
  FreeIOs(toFree);
}

int TImageryMView::DecodeThreadCount() const {
  if (FDecodeThreads > 0) return FDecodeThreads;
  // The processors this thread may run on (a program given two cores of eight decodes on two
  // threads), not the machine's: more decoding threads than cores only share them, so every
  // picture of a screen comes late, the first with the last, and the painting thread waits
  // behind more of them.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores == 0 ? 2 : cores, 1, 8);
}

void TImageryMView::StartPrefetch(const std::vector<int>& Indexes) {
  // Pictures an earlier batch finished after the last paint (their cells were left empty) are
  // stored by this paint, never decoded again: that would double the work, and read a file that
  // may have changed or, like a pipe, cannot be read twice.
  std::vector<std::unique_ptr<TIEPrefetchBatch::TJob>> finished;
  if (FPrefetch && FPaintWaitLimit > 0) {
    std::vector<TIEImageInfo*> keep;
    for (int idx : Indexes) keep.push_back(ImageInfo(idx));
    FPrefetch->ForgetAllBut(keep);
    // The batch of an earlier paint still decodes: it goes on with the cells still on screen;
    // the others are started when it has finished (its end asks for a paint).
    if (FPrefetch->Busy()) return;
    finished = FPrefetch->TakeFinished();
  }
  FPrefetch.reset();
  // Only the synchronous road is decoded ahead, and only while its events need no ordering
  // among the loads themselves (no progress of each load, no pictures asked by ID).
  if (!FParallelDecoding || FThreadPoolSize != 0 || OnIOProgress) return;
  std::vector<std::unique_ptr<TIEPrefetchBatch::TJob>> jobs;
  size_t toDecode = 0;
  for (int idx : Indexes) {
    TIEImageInfo* info = ImageInfo(idx);
    if (info == nullptr || info->Image != nullptr || info->CacheImage != nullptr ||
        info->Name.empty())
      continue;
    if (info->ID >= 0 && (OnImageIDRequest || OnImageIDRequestEx)) continue;
    auto done = std::find_if(finished.begin(), finished.end(),
                             [info](const auto& j) { return j && j->Record == info; });
    if (done != finished.end()) {
      jobs.push_back(std::move(*done));
      continue;
    }
    auto job = std::make_unique<TIEPrefetchBatch::TJob>();
    job->Record = info;
    job->IsFrame = IESplitFrameName(info->Name, job->File, job->Frame);
    job->Background = info->Background;
    job->StoreType = FStoreType;
    job->ThumbWidth = FThumbWidth;
    job->ThumbHeight = FThumbHeight;
    job->AutoAdjustDPI = FMIO != nullptr && FMIO->AutoAdjustDPI;
    // Only a grid without display thumbnails keeps the fitted picture with the cell.
    if (!FEnableImageCaching && FStoreType == ietThumb) {
      job->AreaWidth = FPictureArea.Width;
      job->AreaHeight = FPictureArea.Height;
    }
    jobs.push_back(std::move(job));
    ++toDecode;
  }
  if (toDecode < 2 && toDecode == jobs.size()) return;
  std::function<void()> done;
  if (FPaintWaitLimit > 0 && HandleAllocated()) {
    // A finished cell that a paint left empty is drawn by a later paint of its own cell, which
    // the grid asks for on the user-interface thread (where the cells' places are known).
    const HWND wnd = FHandle;
    done = [wnd] { PostMessage(wnd, IEM_CELLSREADY, 0, 0); };
  }
  const int threads = static_cast<int>(std::min<size_t>(std::max<size_t>(toDecode, 1), DecodeThreadCount()));
  FPrefetch.reset(new TIEPrefetchBatch(std::move(jobs), threads, std::move(done)));
}

std::vector<int> TImageryMView::CellsOnScreen() {
  UpdateScreenSnapshot();
  std::vector<int> onScreen;
  TIELock lock(FThreadCS);
  for (int idx = 0; idx < GetImageCount(); ++idx)
    if (IsCellOnScreen(idx)) onScreen.push_back(idx);
  return onScreen;
}

void TImageryMView::DecodeScreenAhead() {
  if (FPaintWaitLimit <= 0 || FThreadPoolSize != 0 || !HandleAllocated()) return;
  if (FPrefetch && FPrefetch->Busy()) return;
  const std::vector<int> onScreen = CellsOnScreen();
  StartPrefetch(onScreen);
}

int TImageryMView::StoreDecodedAhead() {
  if (FPaintWaitLimit <= 0 || !FPrefetch || !HandleAllocated()) return 0;
  const std::vector<int> onScreen = CellsOnScreen();
  int stored = 0;
  for (int idx : onScreen) {
    TIEImageInfo* info = ImageInfo(idx);
    if (info == nullptr || info->Image != nullptr || info->CacheImage != nullptr) continue;
    TIEPrefetchBatch::TJob* job = FPrefetch->Find(info);
    if (job == nullptr || !FPrefetch->IsDone(job) || job->Failed) break;
    LoadImageNow(idx);  // takes the finished job: no waiting, no reading
    ++stored;
  }
  return stored;
}

bool TImageryMView::DecodingAhead() {
  return FPrefetch && FPrefetch->Busy();
}

bool TImageryMView::PaintMayLeaveCell(TIEImageInfo* Info,
                                      std::chrono::steady_clock::time_point Deadline) {
  if (FPaintWaitLimit <= 0 || !FPrefetch) return false;
  TIEPrefetchBatch::TJob* job = FPrefetch->Find(Info);
  // A cell the running batch does not decode waits for the batch's end (and a paint after it).
  if (job == nullptr) return FPrefetch->Busy();
  // A paint past its time stores no more pictures, finished or not: storing and drawing a
  // screen of them at once kept input waiting. The rest come in the next paints, which the
  // paint asks for when it ends (LeftFinishedCells), with input handled in between. Its time is
  // the wait limit, and a fifth of it of the painting thread's own work (a busy machine
  // stretches the wall time, not that): a screen of pictures that were all ready is stored over
  // a few short paints. The first finished picture a paint comes to is always stored, however
  // long the paint took to come to it: a paint whose time went on drawing the cells before it (a
  // busy machine, slow cell hooks, a background that makes every paint draw every cell) would
  // otherwise store nothing, and neither would any paint it asks for, which draws the same cells
  // first: the screen would never load.
  //
  // A key, a click or the wheel waiting for the window ends the paint's time too, also while it
  // waits for a picture: the input is answered first, and the paints after it store the rest.
  auto leave = [this, job] {
    if (FPrefetch->IsDone(job)) FLeftFinishedCells = true;
    return true;
  };
  const bool stored = FPaintStoredCells > 0;
  const bool spent = stored && IEThreadCpuMs() - FPaintCpuStart >= FPaintWaitLimit / 5.0;
  const bool late = stored && std::chrono::steady_clock::now() >= Deadline;
  if (spent || late || GetInputState()) return leave();
  // The paint that answers input (a page down, the wheel) is not kept waiting for pictures: it
  // shows the cells' new places at once, and the pictures follow in the paints after it.
  if (IEAnsweringInput() && !FPrefetch->IsDone(job)) return true;
  for (;;) {
    const auto slice = std::min(Deadline, std::chrono::steady_clock::now() + kIEInputLookMs);
    if (FPrefetch->WaitUntil(job, slice)) break;
    if (std::chrono::steady_clock::now() >= Deadline) return true;
    if (GetInputState()) return leave();
  }
  ++FPaintStoredCells;
  return false;
}

bool TImageryMView::TakeLeftFinishedCells() {
  const bool left = FLeftFinishedCells;
  FLeftFinishedCells = false;
  return left;
}

void TImageryMView::EndPrefetch() {
  // A batch whose cells a paint left empty goes on decoding them for the next paints, and keeps
  // the pictures it finished for them.
  if (FPaintWaitLimit > 0 && FPrefetch && (FPrefetch->Busy() || FPrefetch->HasUntaken())) return;
  FPrefetch.reset();
}

// ---------------------------------------------------------------- storing

void TImageryMView::ThumbnailParams(TIOParamsVals* Params) const {
  IEThumbnailParams(Params, FStoreType, FThumbWidth, FThumbHeight);
}

void TImageryMView::SetImageBitmap(int idx, TIEBitmap* Bitmap) {
  if (Bitmap == nullptr) return;
  TIELock lock(FThreadCS);
  TIEImageInfo* info = ImageInfo(idx);
  if (info == nullptr) return;
  const bool selected = idx == FSelectedItem;
  if (selected) FSelectedBitmap = nullptr;  // its fetch record goes with the stored picture
  FreeRecordPictures(info);
  std::unique_ptr<TIEBitmap> fitted;
  if (FStoreType == ietThumb) fitted = IEFitThumbnail(Bitmap, FThumbWidth, FThumbHeight, false);
  info->Image = FImageList->AddBitmap(fitted ? fitted.get() : Bitmap);
  FImageList->SetOriginalWidth(info->Image, Bitmap->Width());
  FImageList->SetOriginalHeight(info->Image, Bitmap->Height());
  if (selected) CallListeners();
}

void TImageryMView::SetImageTBitmap(int idx, TBitmap* Bitmap) {
  if (Bitmap == nullptr) return;
  TIEBitmap wrap;
  wrap.EncapsulateTBitmap(Bitmap, true);
  SetImageBitmap(idx, &wrap);
}

void TImageryMView::TakeLoadedPicture(int idx, TImageryIO* IO, TIEBitmap* Picture,
                                      bool CreateInput) {
  TImageryMIO* mio = CreateInput ? GetMIO() : FMIO;
  if (mio != nullptr) {
    if (TIOParamsVals* p = mio->GetParams(idx)) {
      p->Assign(IO->Params);
      // In thumbnail mode the grid keeps the picture itself; the decoded EXIF thumbnail of the
      // photo would only be a second copy of it per image.
      if (FStoreType == ietThumb && p->EXIF_Bitmap != nullptr) {
        delete p->EXIF_Bitmap;
        p->EXIF_Bitmap = nullptr;
      }
    }
  }
  if (TIEImageInfo* info = ImageInfo(idx)) info->Background = IO->GetBackground();
  SetImageBitmap(idx, Picture);
  SetImageOriginalWidth(idx, IO->Params->OriginalWidth);
  SetImageOriginalHeight(idx, IO->Params->OriginalHeight);
}

std::string IEUnreadablePageText(const std::string& Name, const std::string& Refusal) {
  std::string file;
  int frame = 0;
  if (!IESplitFrameName(Name, file, frame)) return {};
  const TIEFileFormatInfo* info = IEFindFileFormatInfoByExt(IELowerExtension(file));
  if (info == nullptr || (info->FileType != ioTIFF && info->FileType != ioGIF && info->FileType != ioDCX)) return {};
  std::string why = (info->FileType == ioGIF ? "Frame " : "Page ") + std::to_string(frame + 1) + " cannot be read";
  if (!Refusal.empty()) why += ": " + Refusal;
  return why;
}

void TImageryMView::NameUnreadablePage(int idx, const std::string& Refusal) {
  const std::string why = IEUnreadablePageText(GetImageFileName(idx), Refusal);
  if (TIEImageInfo* info = ImageInfo(idx); info != nullptr && !why.empty()) info->InfoText->SetCaption(why);
}

void TImageryMView::SetImageUnreadable(int Index, const std::string& Why) {
  if (ImageInfo(Index) == nullptr) return;
  TIEBitmap wrong;
  DoWrongImage(&wrong, Index);
  SetImageBitmap(Index, &wrong);
  if (TIEImageInfo* info = ImageInfo(Index)) info->InfoText->SetCaption(Why);
}

void TImageryMView::DoWrongImage(TIEBitmap* OutBitmap, int idx) {
  if (OutBitmap == nullptr) return;
  bool handled = false;
  if (OnWrongImage) {
    OutBitmap->Allocate(FThumbWidth, FThumbHeight, ie24RGB);
    OnWrongImage(this, OutBitmap, idx, handled);
  }
  if (handled) return;
  std::string file;
  int frame = 0;
  IESplitFrameName(GetImageFileName(idx), file, frame);
  ShellIconToBitmap(file, OutBitmap);
}

// ---------------------------------------------------------------- synchronous loads

bool TImageryMView::CanReload(TIEImageInfo* Info) {
  return !Info->Name.empty() || (Info->ID >= 0 && (OnImageIDRequest || OnImageIDRequestEx));
}

TImageryIO* TImageryMView::GetFrameIO(const std::string& Name, int& Frame) {
  std::string file;
  IESplitFrameName(Name, file, Frame);
  for (TImageryIO* io : FFrameIOs)
    if (io->Params->FileName == file) return io;
  auto* io = new TImageryIO(this);
  io->Params->FileName = file;
  FFrameIOs.push_back(io);
  return io;
}

int TImageryMView::LoadFrame(TImageryIO* IO, int Frame) { return IELoadFrame(IO, Frame); }

void TImageryMView::FreeFrameIOs() {
  for (TImageryIO* io : FFrameIOs) delete io;
  FFrameIOs.clear();
}

bool TImageryMView::LoadImageNow(int idx) {
  TIELock lock(FThreadCS);
  TIEImageInfo* info = ImageInfo(idx);
  if (info == nullptr) return true;
  if (info->ID >= 0 && OnImageIDRequest) {
    TBitmap* bmp = nullptr;
    OnImageIDRequest(this, info->ID, bmp);
    SetImageTBitmap(idx, bmp);
    return true;
  }
  if (info->ID >= 0 && OnImageIDRequestEx) {
    TIEBitmap* bmp = nullptr;
    OnImageIDRequestEx(this, info->ID, bmp);
    SetImageBitmap(idx, bmp);
    return true;
  }
  if (info->Name.empty()) return true;

  // Decoded ahead by the paint's workers: only the storing is left.
  if (FPrefetch) {
    if (TIEPrefetchBatch::TJob* job = FPrefetch->Wait(info)) {
      if (job->IsFrame) info->DTime = job->Delay;
      TIEBitmap* picture = job->Fitted ? job->Fitted.get() : job->Target.get();
      if (job->Failed) {
        DoWrongImage(job->Target.get(), idx);
        picture = job->Target.get();
        NameUnreadablePage(idx, job->Refusal);
      }
      TakeLoadedPicture(idx, job->IO.get(), picture, true);
      // The picture the worker fitted to the cells: kept for the cell when the stored picture
      // is the one it was made from (stored as it came, the thumbnails' size unchanged since).
      info = ImageInfo(idx);
      if (job->Shown && !job->Failed && info != nullptr && info->Image != nullptr &&
          !FEnableImageCaching && FStoreType == ietThumb && job->ThumbWidth == FThumbWidth &&
          job->ThumbHeight == FThumbHeight &&
          FImageList->GetWidth(info->Image) == picture->Width() &&
          FImageList->GetHeight(info->Image) == picture->Height()) {
        info->Shown = std::move(job->Shown);
        info->ShownFrom = info->Image;
      }
      job->IO->AttachBitmap(nullptr);
      job->IO.reset();
      job->Target.reset();
      job->Fitted.reset();
      job->Shown.reset();
      return !job->Failed;
    }
  }

  int frame = 0;
  const bool isFrame = info->Name.find("::") != std::string::npos;
  TImageryIO* io = isFrame ? GetFrameIO(info->Name, frame) : FIO;
  TIEBitmap target;
  io->SetBackground(info->Background);
  io->AttachBitmap(&target);
  io->OnProgress = OnIOProgress;
  ThumbnailParams(io->Params);
  if (FMIO != nullptr) io->AutoAdjustDPI = FMIO->AutoAdjustDPI;
  io->Aborting.store(false);
  const std::string name = info->Name;
  const uint64_t refusals = TIEReadBudget::Refusals();
  try {
    if (isFrame)
      info->DTime = LoadFrame(io, frame);
    else
      LoadPlainFile(io, name);
  } catch (...) {
    io->Aborting.store(true);
  }
  const bool ok = !io->Aborting.load();
  if (!ok) {
    DoWrongImage(&target, idx);
    NameUnreadablePage(idx, TIEReadBudget::Refusals() != refusals ? TIEReadBudget::Refusal() : std::string());
  }
  TakeLoadedPicture(idx, io, &target, true);
  io->AttachBitmap(nullptr);
  io->OnProgress = nullptr;
  // The IO of a file that holds one picture has done its work: keeping one per photo would make
  // memory grow with every photo seen. Multi-frame files keep theirs for the next frames.
  if (isFrame && io->Params->ImageCount <= 1) {
    FFrameIOs.erase(std::remove(FFrameIOs.begin(), FFrameIOs.end(), io), FFrameIOs.end());
    delete io;
  }
  return ok;
}

bool TImageryMView::LoadImageFromFile(int idx, const std::string& FileName, int ImageIndex) {
  return ExplicitLoad(
      idx, [&](TImageryIO* io) { io->LoadFromFileAuto(FileName); }, ImageIndex);
}

bool TImageryMView::LoadImageFromStream(int idx, TStream* Stream, int ImageIndex) {
  return ExplicitLoad(
      idx,
      [&](TImageryIO* io) {
        // A stream of no known format is a failed load, not an empty success.
        if (Stream == nullptr || IEFindStreamFormat(Stream) == 0) {
          io->Aborting.store(true);
          return;
        }
        io->LoadFromStream(Stream);
      },
      ImageIndex);
}

bool TImageryMView::ExplicitLoad(int idx, const std::function<void(TImageryIO*)>& Load,
                                 int ImageIndex) {
  if (idx < 0 || idx >= GetImageCount()) return false;
  bool ok;
  {
    TIELock lock(FThreadCS);
    TIEImageInfo* info = ImageInfo(idx);
    TIEBitmap target;
    FIO->SetBackground(info->Background);
    FIO->AttachBitmap(&target);
    FIO->OnProgress = OnIOProgress;
    FIO->AutoAdjustDPI = GetMIO()->AutoAdjustDPI;
    FIO->Params->SetImageIndex(ImageIndex);
    ThumbnailParams(FIO->Params);
    FIO->Aborting.store(false);
    try {
      Load(FIO);
    } catch (...) {
      FIO->Aborting.store(true);
    }
    ok = !FIO->Aborting.load();
    if (!ok) DoWrongImage(&target, idx);
    TakeLoadedPicture(idx, FIO, &target, true);
    FIO->AttachBitmap(nullptr);
    FIO->OnProgress = nullptr;
  }
  DropDisplayThumbnail(idx);
  Relayout(false);
  return ok;
}

void TImageryMView::SaveImageToStream(int idx, TStream* Stream, int FileType) {
  if (ImageInfo(idx) == nullptr || Stream == nullptr) return;
  if (TIOParamsVals* p = GetMIO()->GetParams(idx)) FIO->Params->Assign(p);
  TIEBitmap* picture = GetImagePicture(idx);
  if (picture == nullptr) return;
  FIO->AttachBitmap(picture);
  try {
    FIO->SaveToStream(Stream, FileType);
  } catch (...) {
    FIO->AttachBitmap(nullptr);
    ReleaseImagePicture(idx);
    throw;
  }
  FIO->AttachBitmap(nullptr);
  ReleaseImagePicture(idx);
}

void TImageryMView::UpdateImage(int idx) {
  {
    TIELock lock(FThreadCS);
    TIEImageInfo* info = ImageInfo(idx);
    if (info == nullptr || !CanReload(info) || info->Image == nullptr) return;
    if (idx == FSelectedItem) FSelectedBitmap = nullptr;
    FreeRecordPictures(info);
  }
  Relayout(false);
}

TIEBitmap* TImageryMView::GetImagePicture(int idx) {
  TIELock lock(FThreadCS);
  TIEImageInfo* info = ImageInfo(idx);
  if (info == nullptr) return nullptr;
  if (info->Image == nullptr) LoadImageNow(idx);
  info = ImageInfo(idx);
  if (info == nullptr || info->Image == nullptr) return nullptr;
  // The picture may be changed through the bitmap handed out: what was fitted to the cell from
  // it is made anew.
  DropShownPicture(info);
  return FImageList->GetBitmap(info->Image);
}

void TImageryMView::ReleaseImagePicture(int idx) {
  {
    TIELock lock(FThreadCS);
    TIEImageInfo* info = ImageInfo(idx);
    if (info == nullptr || info->Image == nullptr) return;
    if (idx == FSelectedItem && FSelectedBitmap != nullptr && !info->Image->Fetched)
      FSelectedBitmap = nullptr;
    FImageList->ReleaseEntryBitmap(info->Image, true);
    if (idx == FSelectedItem && !info->Image->Fetched) FSelectedBitmap = nullptr;
  }
  DropDisplayThumbnail(idx);
}

TIEBitmap* TImageryMView::GetIEBitmap() {
  if (FSelectedItem < 0) return nullptr;
  if (FSelectedBitmap == nullptr) FSelectedBitmap = GetImagePicture(FSelectedItem);
  return FSelectedBitmap;
}

TBitmap* TImageryMView::GetBitmap() {
  TIEBitmap* b = GetIEBitmap();
  return b != nullptr ? b->GetTBitmap() : nullptr;
}

// ---------------------------------------------------------------- asynchronous loads

bool TImageryMView::InLookAhead(int idx) const {
  return std::find(FLookAhead.begin(), FLookAhead.end(), idx) != FLookAhead.end();
}

void TImageryMView::PruneQueue() {
  FLoadQueue.erase(
      std::remove_if(FLoadQueue.begin(), FLoadQueue.end(),
                     [&](int idx) { return !IsCellOnScreen(idx) && !InLookAhead(idx); }),
      FLoadQueue.end());
}

void TImageryMView::PruneInFlight(std::vector<TImageryIO*>& ToFree) {
  for (auto it = FInFlight.begin(); it != FInFlight.end();) {
    TImageryIO* io = *it;
    if (io->Tag == -1) {
      ToFree.push_back(io);
      it = FInFlight.erase(it);
      continue;
    }
    if (io->Tag >= 0 && !IsCellOnScreen(io->Tag) && !InLookAhead(io->Tag)) {
      io->Tag = -2;
      io->Aborting.store(true);
    }
    ++it;
  }
}

void TImageryMView::FreeIOs(std::vector<TImageryIO*>& IOs) {
  // Outside the lock: deleting an IO waits for its worker, which may be waiting for the lock in
  // LoadFinished.
  for (TImageryIO* io : IOs) {
    io->WaitThreads(false);
    TIEBitmap* target = io->IEBitmap();
    io->AttachBitmap(nullptr);
    delete io;
    delete target;
  }
  IOs.clear();
}

bool TImageryMView::RequestLoad(int idx) {
  TIEImageInfo* info = ImageInfo(idx);
  if (info == nullptr) return true;
  if (info->Name.find("::") != std::string::npos) return false;  // frames load synchronously
  std::vector<TImageryIO*> toFree;
  bool result = true;
  {
    TIELock lock(FThreadCS);
    UpdateScreenSnapshot();
    if (info->Image == nullptr) {
      PruneQueue();
      const bool queued = std::find(FLoadQueue.begin(), FLoadQueue.end(), idx) != FLoadQueue.end();
      const bool running = std::any_of(FInFlight.begin(), FInFlight.end(),
                                       [&](TImageryIO* io) { return io->Tag == idx; });
      if (!queued && !running) {
        PruneInFlight(toFree);
        if ((info->ID >= 0 && (OnImageIDRequest || OnImageIDRequestEx)) || info->Name.empty())
          result = false;
        else
          FLoadQueue.push_back(idx);
      }
    }
  }
  FStarter->Wake();
  FreeIOs(toFree);
  return result;
}

void TImageryMView::StartQueuedLoads() {
  while (!FStarter->Terminated() && !FLoadQueue.empty() &&
         static_cast<int>(FInFlight.size()) < std::max(FThreadPoolSize, 0)) {
    const int idx = FLoadQueue.front();
    FLoadQueue.erase(FLoadQueue.begin());
    TIEImageInfo* info = ImageInfo(idx);
    if (info == nullptr || info->Image != nullptr) continue;
    auto* target = new TIEBitmap();
    auto* io = new TImageryIO(nullptr);
    io->Tag = idx;
    FInFlight.push_back(io);
    io->AttachBitmap(target);
    io->SetBackground(info->Background);
    ThumbnailParams(io->Params);
    io->OnFinishWork = [this](TObject* Sender) { LoadFinished(Sender); };
    io->AsyncMode = true;
    const std::string name = info->Name;
    try {
      const std::string e = IELowerExtension(name);
      if (e == ".emf" || e == ".wmf") {
        io->Aborting.store(true);
        LoadFinished(io);
      } else {
        io->LoadFromFileAuto(name);
      }
    } catch (...) {
      // Failed before a worker took it: finish it here, as a failed load.
      io->Aborting.store(true);
      if (io->Tag != -1) LoadFinished(io);
    }
  }
}

void TImageryMView::LoadFinished(TObject* Sender) {
  auto* io = static_cast<TImageryIO*>(Sender);
  TIEBitmap* target = io->IEBitmap();
  if (FDestroying || target == nullptr) {
    {
      TIELock lock(FThreadCS);
      io->Tag = -1;
    }
    FStarter->Wake();
    return;
  }
  {
    TIELock lock(FThreadCS);
    if (io->Aborting.load() && io->Tag >= 0) DoWrongImage(target, io->Tag);
  }
  // Fitting needs no lock: the target is this load's own.
  std::unique_ptr<TIEBitmap> fitted;
  if (FStoreType == ietThumb) fitted = IEFitThumbnail(target, FThumbWidth, FThumbHeight, true);
  RECT cell{0, 0, 0, 0};
  {
    TIELock lock(FThreadCS);
    if (io->Tag >= 0 && io->Tag < GetImageCount()) {
      TakeLoadedPicture(io->Tag, io, fitted ? fitted.get() : target, false);
      // Only the cell that has its picture now is painted again; the view origin is the one the
      // user-interface thread last published (a scroll after it repaints everything anyway).
      cell = CellRect(ImageInfo(io->Tag), FScreen.ViewX, FScreen.ViewY, CellMargin());
    }
  }
  // The load counts as in flight until its cell has been asked to repaint: whoever sees it gone
  // (LoadsInFlight) also finds that repaint already queued.
  if (HandleAllocated() && !IsRectEmpty(&cell)) InvalidateRect(FHandle, &cell, FALSE);
  {
    TIELock lock(FThreadCS);
    io->Tag = -1;
  }
  FStarter->Wake();
}

void TImageryMView::CancelLoads() {
  {
    TIELock lock(FThreadCS);
    FLoadQueue.clear();
    FLookAhead.clear();
    for (TImageryIO* io : FInFlight) {
      if (io->Tag >= 0) io->Tag = -2;
      if (io->Tag == -2) io->Aborting.store(true);
    }
  }
  // Waits for the running loads to end, at most about one second; what still runs then is
  // discarded when it finishes (its index is gone).
  for (int i = 0; i < 100; ++i) {
    std::vector<TImageryIO*> toFree;
    bool empty;
    {
      TIELock lock(FThreadCS);
      PruneInFlight(toFree);
      empty = FInFlight.empty();
    }
    FreeIOs(toFree);
    if (empty) break;
    Sleep(10);
  }
}

void TImageryMView::DropPendingLoad(int idx) {
  TIELock lock(FThreadCS);
  FLoadQueue.erase(std::remove(FLoadQueue.begin(), FLoadQueue.end(), idx), FLoadQueue.end());
  FLookAhead.erase(std::remove(FLookAhead.begin(), FLookAhead.end(), idx), FLookAhead.end());
  for (TImageryIO* io : FInFlight)
    if (io->Tag == idx) {
      io->Tag = -2;
      io->Aborting.store(true);
      break;
    }
}

std::vector<int> TImageryMView::QueuedLoads() {
  TIELock lock(FThreadCS);
  return FLoadQueue;
}

std::vector<int> TImageryMView::LoadsInFlight() {
  TIELock lock(FThreadCS);
  std::vector<int> out;
  for (TImageryIO* io : FInFlight) out.push_back(io->Tag);
  return out;
}

// ---------------------------------------------------------------- TIEStarter

TIEStarter::TIEStarter(TImageryMView* Grid) : TThread(true), FGrid(Grid) {}

TIEStarter::~TIEStarter() { Stop(); }

void TIEStarter::Wake() {
  if (Terminated()) return;
  if (!FStarted.exchange(true)) Start();
  FWake.SetEvent();
}

void TIEStarter::Stop() {
  Terminate();
  FWake.SetEvent();
  if (FStarted && !Finished()) WaitFor();
}

void TIEStarter::Execute() {
  while (!Terminated()) {
    std::vector<TImageryIO*> toFree;
    bool idle;
    {
      TIELock lock(FGrid->FThreadCS);
      FGrid->PruneInFlight(toFree);
      FGrid->PruneQueue();
      FGrid->StartQueuedLoads();
      idle = FGrid->FLoadQueue.empty() && FGrid->FInFlight.empty();
    }
    FGrid->FreeIOs(toFree);
    if (Terminated()) break;
    // The wake-up event keeps a signal given while the thread was busy, so a request made
    // between the check above and the wait is never lost. While loads run, their end wakes it;
    // the 50 ms turn also prunes loads whose cells scrolled away.
    FWake.WaitFor(idle ? INFINITE : 50);
  }
}
