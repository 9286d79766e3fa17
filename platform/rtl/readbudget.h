// The work a file may make its readers do, counted in one place for every page, frame, entry and
// layer read from it, by every reader of pictures: the imaging library's codecs, the class
// library's bitmap and the skins' pictures.
//
// Before a reader allocates or decodes a picture it declares what it will build (pixels, and the
// bytes each pixel costs in everything it allocates for them) and which bytes of the file hold the
// coded data behind it, with the most pixels its coding can give per byte. The budget refuses:
//  - a picture above 2^30 pixels;
//  - a picture whose pixels its own coded bytes cannot hold (PixelsPerByte per byte, with a
//    kilobyte allowed for a file cut short). Each reader derives PixelsPerByte from what its
//    coding can expand to at most, so that no file the format can honestly hold is refused;
//  - and a picture that, beside what the file's reading holds already, would hold more than the
//    memory limit (MemoryLimit()). That refusal names the limit: "The picture is 800 megapixels
//    and needs 2,289 MB, more than the 2,048 MB of memory ...".
// Each byte of the file counts once however many pages, entries or layers point at it, so
// pictures that share one piece of data are bounded by that piece once.
// A refusal says why, with the reader's name for what it was building.
//
// Memory is counted while it is held: what a reading declared is held until its budget closes,
// or until the part of the file it belongs to ends (TPart: a layer, a page, an entry), when what
// the part built on the way (an inflated stream, a decoder's rows) is given back and only what
// its result keeps stays counted. So a file is held to the limit by what it holds at once, not
// by the sum of everything it built and freed: a document of layers the library held in memory
// and saved is read back layer by layer within the memory it takes.
//
// The limit is the process's, not each reading's: every thread's open budget holds its bytes in
// one pool, so decodes running side by side (the thumbnail grid decodes eight cells at once)
// hold no more than the limit together. A declaration that would pass the limit alone, beside
// what its own reading holds, is refused at once. One that fits alone but not beside what other
// readings hold waits until they give memory back, never for its own; a reading that holds
// memory and waits while every other holder waits too (none would ever give back), or one that
// would wait only for holders waiting on other threads' readings (TWaitingOnOthers), is refused
// instead, so waits end. While a thread waits, the hook SetWaitHook installs is told (decoding
// threads held for the user's input are let go, so what they hold comes back), and a wait ends
// with a refusal when the thread's stop flag (TStop) is set.
//
// The work a reader does over what it built (a progressive JPEG passes over all its blocks once
// a scan, however few bytes the scan holds) is counted in the same budget: ReadBudgetFreeWork
// units for the file, ReadBudgetWorkPerPixel for each pixel of the pictures declared, and
// ReadBudgetWorkPerCodedByte per byte of coded picture data, each byte once however many
// pictures share it.
//
// The budget is opened where decoding starts, by the decoder itself, whoever calls it; a scope
// opened inside another joins it, so a container (a movie, a layer file, a multi-page file) opens
// one around all its pictures and they share it. headers.read_budget (tests/headers) reads the
// compiled libraries and fails on a function that can be called from elsewhere and reaches a
// decoder without passing one that opens the budget.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Bytes the pictures being read may make their readers hold at once, whatever their coding: a
// coding can hold a flat picture in next to nothing (a white 8000 x 8000 picture is 342 bytes of
// JPEG 2000, a white fax page a bit a row), so a file's size is no bound on what it honestly
// holds, and memory is. 2 GiB holds a 24-bit picture of 715 megapixels, a 100-megapixel camera
// RAW file with the library's buffers (19 bytes a pixel), or a layer file of sixteen 1-bit
// layers of 42 megapixels each built as 24-bit pixels.
inline constexpr int64_t ReadBudgetMemoryLimitBytes = int64_t(2) << 30;
// Units of work (for JPEG: the blocks a scan passes over) a file may cost however few bytes it
// holds; the units each pixel declared allows (sixteen passes over its 8 x 8 block: a genuine
// progressive picture, of ten scans or so, passes over each block a few times, and a flat one
// holds a few bytes a scan); and the units per byte of coded picture data (a photograph's scans
// are a few passes over its blocks per byte).
inline constexpr double ReadBudgetFreeWork = double(1 << 22);
inline constexpr double ReadBudgetWorkPerPixel = 16.0 / 64;
inline constexpr double ReadBudgetWorkPerCodedByte = 64;

class TReadBudget {
public:
  // While it lives, the memory limit of the process is Bytes rather than
  // ReadBudgetMemoryLimitBytes: a process with a smaller memory of its own (a fuzzer), and tests
  // that reach the limit's edge with pictures of a few megabytes. Limits nest.
  class TLimit {
  public:
    explicit TLimit(int64_t Bytes);
    ~TLimit();
    TLimit(const TLimit&) = delete;
    TLimit& operator=(const TLimit&) = delete;

  private:
    int64_t FSaved;
  };

  // Opens the budget of the file read on this thread until the scope ends. A scope opened while
  // another is open joins it, so the IO layer's scope around a whole file (every page of it) and
  // each reader's own scope share one budget. What the budget holds is given back when its
  // outermost scope ends. Without any open scope each declaration is judged alone and holds
  // nothing.
  class TScope {
  public:
    TScope();
    ~TScope();
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;
  };
  // One part of the file read inside the open budget (a layer, a page, an entry): what is declared
  // while it lives is given back when it ends, all but what Keep says the part's result holds on
  // to after it (its picture), which stays counted until the budget closes. Parts nest. Without
  // an open budget a part does nothing.
  class TPart {
  public:
    TPart();
    ~TPart();
    TPart(const TPart&) = delete;
    TPart& operator=(const TPart&) = delete;
    // The part's result holds Bytes more after the part. False, with Refusal() set, when that is
    // more than the part declared and the budget cannot take the difference.
    bool Keep(const std::string& What, double Bytes);

  private:
    bool FOpen = false;
    int64_t FStart = 0;  // what the budget held when the part began
    int64_t FKept = 0;
  };
  // While it lives, a wait of this thread's declarations for memory other readings hold ends as
  // soon as *Stop is set (the person moved on, the read was cancelled): the declaration is
  // refused. Stops nest, and every flag of the open ones is watched; null watches nothing.
  class TStop {
  public:
    explicit TStop(const std::atomic<bool>* Stop);
    ~TStop();
    TStop(const TStop&) = delete;
    TStop& operator=(const TStop&) = delete;
    // Whether a flag of this thread's open stops is set.
    static bool Stopped();

  private:
    const std::atomic<bool>* FStop;
    const TStop* FOuter;
  };
  // While it lives, this thread waits for what other readings do (a decoding thread's picture):
  // the memory its budget holds is taken as not coming back until then, so a reading that would
  // wait for that memory, and hold it up, is refused instead. Put around every wait of a thread
  // that may hold a budget for work other threads read pictures for.
  class TWaitingOnOthers {
  public:
    TWaitingOnOthers();
    ~TWaitingOnOthers();
    TWaitingOnOthers(const TWaitingOnOthers&) = delete;
    TWaitingOnOthers& operator=(const TWaitingOnOthers&) = delete;

  private:
    bool FMarked = false;
  };
  // While it lives, declarations on this thread are only noted, never held: Admit notes the first
  // picture declared (its pixels and bytes, or that it would be refused whatever else is held)
  // and answers false, so the reader stops before it builds anything. A container learns from
  // its parts' own readers what each would build, before it decodes any.
  class TSurvey {
  public:
    TSurvey();
    ~TSurvey();
    TSurvey(const TSurvey&) = delete;
    TSurvey& operator=(const TSurvey&) = delete;
    bool Declared() const { return FDeclared; }
    // The declaration would be refused beside nothing (beyond 2^30 pixels, its coding's density
    // or the memory limit alone); Refusal() says why.
    bool Refused() const { return FRefused; }
    double Pixels() const { return FPixels; }
    double Bytes() const { return FBytes; }

  private:
    friend class TReadBudget;
    TSurvey* FSaved;
    bool FDeclared = false, FRefused = false;
    double FPixels = 0, FBytes = 0;
  };
  // While it lives, the positions declared are offsets from Base in the stream the window was
  // opened over: a container hands an embedded picture to another reader in a stream of its own.
  class TWindow {
  public:
    explicit TWindow(int64_t Base);
    ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

  private:
    int64_t FSaved;
  };

  // Counts the bytes [At, At + Count) of the stream as coded picture data (a byte added again
  // counts once).
  static void AddCoded(int64_t At, int64_t Count);
  // Declares Width x Height pixels at BytesPerPixel bytes each (all the reader allocates for them:
  // 1/8 for one-bit storage, 3 for 24-bit pixels, more with planes and copies made on the way),
  // backed by the coded bytes [CodedAt, CodedAt + CodedBytes) of the stream (added as AddCoded
  // does), of a coding that gives at most PixelsPerByte pixels per byte. The bytes are held in
  // the open budget (waiting, when other readings hold the memory, until they give it back).
  // False, with Refusal() set, when the budget refuses. What names what is built ("RLE pixels",
  // "layer 3").
  static bool Admit(const std::string& What, int64_t Width, int64_t Height, double BytesPerPixel, int64_t CodedAt,
                    int64_t CodedBytes, double PixelsPerByte);
  // Before any of them is built: whether pictures of Pixels in all, which will hold Bytes, could
  // be held beside what the open budget holds, judged against the memory limit alone (what other
  // readings hold passes). Holds nothing. False, with Refusal() set, naming What ("16 layers"),
  // when they could not: a container whose headers declare more than the limit is refused before
  // it decodes anything.
  static bool Foresee(const std::string& What, double Pixels, double Bytes);
  // Counts Units of work a reader is about to do over the pictures it declared (see above). False,
  // with Refusal() set, once the file's work passes what its pictures and bytes allow; without an
  // open scope the work is judged against one picture's free units alone.
  static bool Spend(const std::string& What, double Units);
  // All the work this thread's readers have counted so far, in every budget, refused work aside
  // (a reader stops at a refusal): what decoding cost, for tests and measurements.
  static double WorkSpent();
  // The same, counted by every thread of the process.
  static double WorkSpentInProcess();
  // Why the last refusal of this thread refused; empty before any.
  static const std::string& Refusal();
  // How many refusals this thread has had: a caller tells whether its own read was refused by
  // the count before and after it.
  static uint64_t Refusals();
  // The bytes the pictures being read may hold at once (ReadBudgetMemoryLimitBytes, or a
  // TLimit's).
  static int64_t MemoryLimit();
  // Whether a scope is open on this thread.
  static bool Open();
  // The coded bytes counted so far in the open budget (0 without one).
  static int64_t CodedBytes();
  // The bytes the open budget holds now, and the most it has held at once (0 without one).
  static double HeldBytes();
  static double BuiltBytes();
  // The bytes every open budget of the process holds now, and the most they held at once since
  // ResetProcessPeak (for tests and measurements).
  static int64_t ProcessHeldBytes();
  static int64_t ProcessPeakBytes();
  static void ResetProcessPeak();
  // How many declarations of the process waited for memory others held, and how many were
  // refused because every reading that held memory waited too or the thread was stopped.
  static uint64_t Waits();
  static uint64_t WaitRefusals();
  // Told as a thread begins a wait for memory others hold (true) and ends it (false), on that
  // thread, outside the budget's lock; answers the hook it replaces.
  using TWaitHook = void (*)(bool Begins);
  static TWaitHook SetWaitHook(TWaitHook Hook);
};
