// Pieces the files of the thumbnail grid share (not part of its interface).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/views/iemview.h"
#include "platform/rtl/readbudget.h"

// Posted to the grid's window by the decoding workers of a paint when the pictures of cells a
// paint left empty can be stored: the grid then asks for paints of those cells.
constexpr uint32_t IEM_CELLSREADY = 8029;

// Holds a critical section for a scope.
class TIELock {
public:
  explicit TIELock(TCriticalSection& CS) : FCS(CS) { FCS.Enter(); }
  ~TIELock() { FCS.Leave(); }
  TIELock(const TIELock&) = delete;
  TIELock& operator=(const TIELock&) = delete;

private:
  TCriticalSection& FCS;
};

// Marks a handler of the mouse, wheel, keys or scroll bars for its duration: OnViewChange,
// OnImageSelect and OnImageDeselect are raised only then.
struct TImageryMView::TUserAction {
  explicit TUserAction(TImageryMView* G) : Grid(G) { ++Grid->FUserAction; }
  ~TUserAction() { --Grid->FUserAction; }
  TUserAction(const TUserAction&) = delete;
  TUserAction& operator=(const TUserAction&) = delete;
  TImageryMView* Grid;
};

// ".jpg" of "/a/b.JPG"; empty without extension.
std::string IELowerExtension(const std::string& Name);
// Splits "file::n" into the file and frame n (0 when n is not a number); false for a plain name
// (then File is the name and Frame 0).
bool IESplitFrameName(const std::string& Name, std::string& File, int& Frame);
// What the info text of a page or frame of a multi-page file ("file::n" of a TIFF, DCX or GIF)
// that could not be read says: "Page 62 cannot be read" (with Refusal, why the read budget
// refused it, when it did); empty for other images.
std::string IEUnreadablePageText(const std::string& Name, const std::string& Refusal);
// The parameters every load gets: thumbnail mode (reduced JPEG scale, fast transform, EXIF
// thumbnails up to 200 x 200) for StoreType ietThumb, full scale otherwise; no orientation change.
void IEThumbnailParams(TIOParamsVals* P, TIEStoreType StoreType, int ThumbWidth, int ThumbHeight);
// The picture fitted into ThumbWidth x ThumbHeight for storing, or nil when it already has the
// fitted size. 1-bit pictures are averaged into grey, 24-bit ones resampled (fast linear), others
// stretched by nearest pixel in their own format (AllTo24: converted to 24 bits and resampled);
// an alpha channel is resampled alongside. Fully transparent pixels of Bitmap become grey.
std::unique_ptr<TIEBitmap> IEFitThumbnail(TIEBitmap* Bitmap, int ThumbWidth, int ThumbHeight,
                                          bool AllTo24);
// The stored picture Picture fitted into a cell's picture area of AreaWidth x AreaHeight, as a
// cell draws it: its proportions kept (IEFitSize), resampled with rfNone, a 1-bit picture that
// is reduced averaged into 24 bits (rfFastLinear); its size in Width, Height. Nil when Picture
// is empty or the fitted picture cannot be allocated.
std::unique_ptr<TIEBitmap> IEFitCellPicture(TIEBitmap* Picture, int AreaWidth, int AreaHeight);
// A caption shortened by characters until it fits Width on Canvas (its font set): side 0 keeps the
// start and puts "..." behind (first dropping 2 characters), side 1 keeps the end and puts "..."
// in front (first dropping 1). A one-character caption, or a step that would leave nothing, stays.
std::string IEShortenCaption(TCanvas* Canvas, const std::string& Caption, int Width, uint8_t Side);
// Loads frame Frame of the file named by IO's parameter set; returns its display time in ms.
int IELoadFrame(TImageryIO* IO, int Frame);

// The CPU time the calling thread has used, in milliseconds.
double IEThreadCpuMs();
// How often a paint waiting for a picture looks whether input waits for the window.
constexpr std::chrono::milliseconds kIEInputLookMs{3};
// How much nicer than the process the decoding threads run (IELowerThreadPriority).
constexpr int kIEWorkerNiceness = 5;
// Makes the calling thread yield to the user-interface thread: its nice value goes up by
// kIEWorkerNiceness (at most 19).
void IELowerThreadPriority();
// Asks the background trimming thread to give the heap's free memory back to the system; it
// trims at most once a second, requests meanwhile served together after the gap.
void IETrimHeapInBackground();
// Replaces what a trim does (empty: malloc_trim); gives back the one in place (tests).
std::function<void()> IESetHeapTrim(std::function<void()> Trim);
// Waits until the trimming thread has trimmed Count times since the program began; the count.
uint64_t IEWaitForHeapTrims(uint64_t Count);

// Holding the decoding threads: while held (IEHoldDecoding more often than IEReleaseDecoding),
// every decoding thread stops at its next row, and none begins a new picture, so the
// user-interface thread has the process's share of the machine while it answers input; released,
// they go on where they stopped. A picture told to stop (its batch ends, its cell left the
// screen) is not held. The user-interface thread's own waits for a picture lift the hold while
// they wait (TIEDecodingLift), or they would wait for threads held for them; a read budget the
// waiting thread holds is taken meanwhile as waiting on the decoding threads' readings, so a
// decoding thread is refused rather than left waiting for its memory.
void IEHoldDecoding();
void IEReleaseDecoding();
// Whether the decoding threads are held now (held and not lifted); how many stand held.
bool IEDecodingHeld();
int IEDecodingThreadsHeld();
// How many pictures the decoding threads have finished (decoded, failed or stopped) since the
// program began.
uint64_t IEDecodingsFinished();
// How many pictures the decoding threads have begun to decode since the program began, and how
// many they are decoding now (begun and not yet finished, stopped or failed).
uint64_t IEDecodingsBegun();
int IEDecodingsRunning();
// Waits until the decoding threads run no turn and none is asked for (decoding held for input is
// lifted meanwhile), at most ten seconds: the turns of abandoned batches end on their own. The
// imaging library's last shut-down calls it before it frees anything (IESetLibraryDrain).
void IEWaitForDecodingThreads();
// Stops the calling decoding thread while decoding is held, until released, lifted or *Aborting.
void IEDecodingHoldPoint(const std::atomic<bool>* Aborting);
class TIEDecodingLift {
public:
  TIEDecodingLift();
  ~TIEDecodingLift();
  TIEDecodingLift(const TIEDecodingLift&) = delete;
  TIEDecodingLift& operator=(const TIEDecodingLift&) = delete;

private:
  TReadBudget::TWaitingOnOthers FWaiting;
};
// Holds the decoding threads from each key, button or wheel message the user-interface thread
// takes until its windows were presented after it (installed with the first batch).
void IEHoldDecodingForInput();
// Whether the user-interface thread is answering such input now (the hold for it is on).
bool IEAnsweringInput();

// The parallel decoding of the cells one paint loads synchronously. Workers (threads shared by
// every batch, at a lowered priority) take the jobs in display order and decode each into
// bitmaps of its own (no lock, no grid state); the paint waits for each job when it reaches that
// cell and stores the result itself.
class TIEPrefetchBatch {
public:
  // A grid's batch is ended through Abandon.
  struct TEnd {
    void operator()(TIEPrefetchBatch* Batch) const { Abandon(Batch); }
  };
  struct TJob {
    TIEImageInfo* Record = nullptr;  // identity only: never read by the workers
    std::string File;
    bool IsFrame = false;
    int Frame = 0;
    TColor Background = 0;
    TIEStoreType StoreType = ietNormal;
    int ThumbWidth = 0, ThumbHeight = 0;
    bool AutoAdjustDPI = false;
    // The picture area of the grid's cells as last drawn (0: none): the worker fits a 24-bit
    // picture without alpha to it as well, which the paint then keeps for its cell.
    int AreaWidth = 0, AreaHeight = 0;
    // Results.
    std::unique_ptr<TImageryIO> IO;
    std::unique_ptr<TIEBitmap> Target, Fitted, Shown;
    int Delay = 0;
    bool Failed = false;
    std::string Refusal;  // why the read budget refused the picture, when it did
    bool Done = false;   // under the batch's lock
    bool Taken = false;  // by the paint (user-interface thread only)
    std::atomic<bool> Forgotten{false};
  };

  // OnJobDone (optional) runs on a worker after each finished job.
  // Jobs already Done (handed over by an earlier batch) are not decoded again.
  TIEPrefetchBatch(std::vector<std::unique_ptr<TJob>> Jobs, int Threads,
                   std::function<void()> OnJobDone = {});
  // Jobs not started are dropped; running ones are told to stop decoding and waited for.
  ~TIEPrefetchBatch();
  // Ends the batch without waiting (what a grid's batch is ended with, on the user-interface
  // thread): jobs not started are dropped, running ones are told to stop decoding, and the last
  // of them deletes the batch. The decoding threads yield to the user-interface thread, so
  // waiting for one to come to its next row kept a paint waiting behind the machine's load.
  static void Abandon(TIEPrefetchBatch* Batch);
  // The finished job of Record (waiting for it), or nil when the batch has none for it.
  TJob* Wait(TIEImageInfo* Record);
  // The job of Record still to be handed out, or nil (does not wait).
  TJob* Find(TIEImageInfo* Record);
  // Waits for Job until Deadline; whether it is finished.
  bool WaitUntil(TJob* Job, std::chrono::steady_clock::time_point Deadline);
  // Whether a job not forgotten is still decoding or waiting for a worker.
  bool Busy();
  // Whether a job not forgotten has finished and was not handed out yet.
  bool HasUntaken();
  // Whether Job has finished decoding.
  bool IsDone(TJob* Job);
  // The record is gone: its job is not decoded or no longer handed out, and a decoding of it
  // under way stops at its next row.
  void Forget(TIEImageInfo* Record);
  // Forgets the jobs of every record not among Keep.
  void ForgetAllBut(const std::vector<TIEImageInfo*>& Keep);
  // Forgets the jobs, not forgotten yet, whose record Gone names (it is called with live records
  // only).
  void ForgetIf(const std::function<bool(TIEImageInfo*)>& Gone);
  // The records of the jobs neither finished nor forgotten, in the batch's order.
  std::vector<TIEImageInfo*> Pending();
  // Ends the workers without waiting for them (jobs not started are dropped, running ones are
  // told to stop) and hands over the finished jobs that are neither taken nor forgotten, for a
  // later batch to give to the paints.
  std::vector<std::unique_ptr<TJob>> TakeFinished();
  // One turn of a decoding thread at the batch's jobs (called by the shared decoding threads).
  void RunTurn();

private:
  void Work();
  // Ends the turns: those not begun are taken back; running ones are told to stop decoding
  // (forgotten jobs only, or every job with AbortAll) and waited for.
  void StopWorkers(bool AbortAll);
  // Tells the decodings under way of forgotten jobs (All: of every job) to stop.
  void AbortDecoding(bool All);
  void Run(TJob& Job);

  std::vector<std::unique_ptr<TJob>> FJobs;
  int FTurns = 0;  // asked for and not ended (under FLock)
  bool FAbandoned = false;  // deleted by the turn that ends last (under FLock)
  std::atomic<size_t> FNext{0};
  std::atomic<bool> FCancel{false};
  std::mutex FLock;
  std::condition_variable FDoneCond;
  std::function<void()> FOnJobDone;
};
