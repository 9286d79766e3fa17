// The load and save methods of TImageryIO: the per-format members (file and stream variants),
// the stream headers, the JPEG marker preparation, the GIF frame composition, the generic entry
// points (by extension, by content, by FileType, from a memory block), parameter-only reads and
// the text export.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <utility>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iegeom.h"
#include "imaging/core/iemask.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/ieresample.h"
#include "imaging/core/iestreams.h"
#include "imaging/core/ieview.h"
#include "imaging/io/iebytes.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/ieexif.h"
#include "imaging/io/ieformattable.h"
#include "imaging/io/ieiohelpers.h"
#include "imaging/io/ieiothread.h"
#include "imaging/io/iemarkers.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/iexmp.h"
#include "imaging/io/imageryio.h"
#include "imaging/io/ieurl.h"
#include "platform/rtl/filereplace.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr uint16_t kOpenRead = fmOpenRead | fmShareDenyWrite;
constexpr uint16_t kCreate = 65535;

// The file a detection opened (LoadFromFileAuto, ParamsFromFile), handed to the load it starts on
// the same thread, so the file is opened and read once. Loads deferred to the worker thread open
// the file themselves.
struct TImageryIOHandOver {
  const TImageryIO* IO = nullptr;
  std::string FileName;
  std::unique_ptr<TStream> Stream;
};
thread_local TImageryIOHandOver tImageryIOHandOver;

// Offers Stream to the loads of IO's FileName for the scope's life; what no load took is closed.
struct TImageryIOHandOverScope {
  TImageryIOHandOverScope(const TImageryIO* IO, const std::string& FileName, std::unique_ptr<TStream> Stream) {
    tImageryIOHandOver = {IO, FileName, std::move(Stream)};
  }
  ~TImageryIOHandOverScope() { tImageryIOHandOver = {}; }
  TImageryIOHandOverScope(const TImageryIOHandOverScope&) = delete;
  TImageryIOHandOverScope& operator=(const TImageryIOHandOverScope&) = delete;
};

// The stream a load of FileName reads: the one its detection opened, else the file opened now.
std::unique_ptr<TStream> ImageryIOOpenForLoad(const TImageryIO* IO, const std::string& FileName) {
  TImageryIOHandOver& h = tImageryIOHandOver;
  if (h.Stream != nullptr && h.IO == IO && h.FileName == FileName) {
    std::unique_ptr<TStream> s = std::move(h.Stream);
    s->SetPosition(0);
    return s;
  }
  return IEOpenFileForReading(FileName, kOpenRead);
}

void WriteHeader(TStream* S, const char* Magic, int32_t Length) {
  uint8_t h[12] = {};
  std::memcpy(h, Magic, std::min<size_t>(4, std::strlen(Magic)));
  IEPutLE32(h + 8, uint32_t(Length));
  S->WriteBuffer(h, 12);
}

int32_t HeaderLength(const uint8_t* h) {
  return int32_t(IELE32(h + 8));
}

std::string LowerExt(const std::string& FileName) {
  size_t slash = FileName.find_last_of('/');
  size_t dot = FileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string e = FileName.substr(dot);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

bool StartsWithNoCase(const std::string& s, const char* p) {
  size_t n = std::strlen(p);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != p[i]) return false;
  return true;
}

// Runs Body and then Finish, also when Body raises (the exception continues afterwards).
template <class B, class F> void Protected(B&& Body, F&& Finish) {
  try {
    Body();
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
}

// The identity of the file named Name (device, inode, size, modification time), or "" when it
// cannot be had.
std::string GifFileIdentity(const std::string& Name) {
  struct stat st {};
  if (::stat(Name.c_str(), &st) != 0) return {};
  return "file:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

// ================================================================ reader and writer calls

int TImageryIO::CallReader(int32_t ft, TStream* S, TIEBitmap* B, bool Preview, TIEProgressRec& Rec, TIEMask*& Alpha,
                           int64_t DataSize) {
  Alpha = nullptr;
  const TIEFormatRecord* f = IEFormatRecordOf(ft);
  if (f == nullptr || f->Read == nullptr || !f->CanRead(IECodecs)) {
    Rec.Abort();  // format not available
    return 0;
  }
  return f->Read(IECodecs, {S, B, *Params, Rec, Alpha, Preview, NativePixelFormat(), DataSize, FAttachedImagery});
}

void TImageryIO::CallWriter(int32_t ft, TStream* S, TIEProgressRec& Rec) {
  const TIEFormatRecord* f = IEFormatRecordOf(ft);
  if (f == nullptr || f->Write == nullptr) {
    Rec.Abort();
    return;
  }
  f->Write(IECodecs, {S, FIEBitmap, *Params, Rec, FAttachedImagery});
}

// ================================================================ load frame

// Steps shared by every built-in load once the stream is ready: progress record, alpha dropped,
// stream headers (stream loads of JPEG, TIFF, PCX), the reader, the alpha mask, DPI checks.
// Returns the reader's count (TIFF pages) or 0; -2 when an expected header is missing.
int TImageryIO::RunLoad(int32_t ft, TStream* S, const std::string& FileName, bool FileShape) {
  const TIEFormatRecord* tr = IEFormatRecordOf(ft);
  TIEProgressRec rec;
  FillProgress(rec);
  // The last picture's alpha channel is set aside rather than freed: a picture of its size whose
  // reader hands its alpha as a mask takes it back (loading photos of one size into one bitmap
  // then makes no new pages for their alpha); any other load frees it at the end.
  std::unique_ptr<TIEBitmap> spareAlpha(FIEBitmap->DetachAlphaChannel());
  if (ft == ioPNG && FileShape) Params->PNG_Background = {uint8_t(Background() >> 16), uint8_t(Background() >> 8),
                                                          uint8_t(Background())};
  int64_t start = S->Position();
  int64_t dataSize = 0;
  int64_t endAfter = -1;  // where the stream is left after a headed image
  std::unique_ptr<TStream> buffered;
  TStream* src = S;
  uint8_t h[12] = {};
  if (!FileShape && ft == ioJPEG) {
    if (S->Read(h, 12) == 12 && std::memcmp(h, "JFIF", 4) == 0)
      endAfter = start + 12 + HeaderLength(h);
    else
      S->SetPosition(start);
  } else if (!FileShape && ft == ioTIFF && StreamHeaders) {
    if (S->Read(h, 12) != 12 || std::memcmp(h, "TIFF", 4) != 0) return -2;
    endAfter = start + 12 + HeaderLength(h);
  } else if (!FileShape && ft == ioPCX && StreamHeaders) {
    if (S->Read(h, 12) < 4 || std::memcmp(h, "PCX", 3) != 0) return -2;
    if (h[3] == '2') {
      dataSize = HeaderLength(h);
      endAfter = start + 12 + dataSize;
    } else {
      S->SetPosition(start + 4);
      dataSize = S->Size() - (start + 4);
    }
  }
  if (ft == ioPCX && dataSize == 0) dataSize = S->Size() - S->Position();
  // A header length that does not fit the stream is cut to what the stream holds.
  const int64_t streamSize = S->Size();
  if (endAfter >= 0) endAfter = std::clamp<int64_t>(endAfter, start + 12, streamSize);
  dataSize = std::clamp<int64_t>(dataSize, 0, std::max<int64_t>(0, streamSize - S->Position()));
  if (ft == ioTIFF || (ft == ioJPEG && FileShape)) {
    // offsets of a TIFF count from where its data start; JPEG files read through a buffer
    buffered = std::make_unique<TIEBufferedReadStream>(S, 8192, true);
    src = buffered.get();
  }
  TIEMask* alpha = nullptr;
  int count = CallReader(ft, src, FIEBitmap, false, rec, alpha, ft == ioBMP ? 0 : dataSize);
  buffered.reset();
  if (alpha != nullptr) {
    if (tr != nullptr && tr->Alpha) {
      // Every pixel of the channel is written from a mask of the picture's size.
      if (spareAlpha != nullptr && !FIEBitmap->HasAlphaChannel() && alpha->Width == FIEBitmap->Width() &&
          alpha->Height == FIEBitmap->Height() && spareAlpha->Width() == FIEBitmap->Width() &&
          spareAlpha->Height() == FIEBitmap->Height() && spareAlpha->PixelFormat() == ie8g) {
        spareAlpha->Full = true;  // as a new channel is: opaque until a pixel says otherwise
        FIEBitmap->AttachAlphaChannel(spareAlpha.release());
      }
      IOMaskToAlpha(alpha, FIEBitmap);
    }
    delete alpha;
  }
  if (endAfter >= 0) S->SetPosition(endAfter);
  if (ft == ioPNG) SetBackground(TColor(Params->PNG_Background.r) << 16 | TColor(Params->PNG_Background.g) << 8 |
                                 TColor(Params->PNG_Background.b));
  if (tr == nullptr || !tr->NoCheckDPI) CheckDPI();
  if (AutoAdjustDPI && (tr == nullptr || !tr->NoAdjustDPI)) AdjustDPI();
  (void)FileName;
  return count;
}

// Own frame: Aborting set before the open, the finish runs also when the open fails.
void TImageryIO::LoadFileOwnFrame(int32_t ft, const std::string& FileName) {
  const TIEFormatRecord* tr = IEFormatRecordOf(ft);
  Aborting.store(true);
  std::unique_ptr<TStream> fs;
  Protected(
      [&] {
        if (!MakeConsistentBitmap(0)) return;
        Params->ResetInfo();
        fs = ImageryIOOpenForLoad(this, FileName);
        Aborting.store(false);
        RunLoad(ft, fs.get(), FileName, true);
        Params->FileName = FileName;
        Params->FileType = ft;
        if (!tr->NoViewDPIFile) UpdateViewDPI();
        Update();
      },
      [&] {
        fs.reset();
        DoFinishWork();
      });
}

// The stream body of every member: the whole frame on the caller's stream, with the finish.
static int LoadStreamBody(TImageryIO* IO, int32_t ft, TStream* S);

int TImageryIO::LoadFileWrapped(int32_t ft, const std::string& FileName) {
  // The file's identity, taken before and after its opening (a file replaced between them is
  // known by its bytes).
  const std::string before = ft == ioGIF ? GifFileIdentity(FileName) : std::string();
  // A failing open raises before any finish.
  std::unique_ptr<TStream> fs = ImageryIOOpenForLoad(this, FileName);
  int r;
  if (ft == ioGIF)
    r = LoadGIFBody(fs.get(), !before.empty() && GifFileIdentity(FileName) == before ? before : std::string());
  else
    r = LoadStreamBody(this, ft, fs.get());
  Params->FileName = FileName;
  return r;
}

// Friend-free access to the private pieces the stream body needs goes through this helper.
struct TImageryIO::TLoadSpec {
  static int Body(TImageryIO* IO, int32_t ft, TStream* S) {
    const TIEFormatRecord* tr = IEFormatRecordOf(ft);
    IO->Aborting.store(false);
    int result = 0;
    Protected(
        [&] {
          if (!IO->MakeConsistentBitmap(0)) return;
          IO->Params->ResetInfo();
          result = IO->RunLoad(ft, S, std::string(), false);
          if (result == -2) {  // missing stream header: target untouched
            IO->Aborting.store(true);
            result = 0;
            return;
          }
          IO->Params->FileName.clear();
          IO->Params->FileType = ft;
          if (!tr->NoViewDPIStream) IO->UpdateViewDPI();
          IO->Update();
        },
        [&] { IO->DoFinishWork(); });
    return result;
  }
};

static int LoadStreamBody(TImageryIO* IO, int32_t ft, TStream* S) { return TImageryIO::TLoadSpec::Body(IO, ft, S); }

// ================================================================ GIF composition

namespace {

// An animated GIF read a frame at a time. The thumbnail grid reads an animation a frame at a time,
// each frame with a reader of its own (its paint's workers several at once), and each frame is
// the frames before it composed on the screen: read anew each time, the frames of an animation of
// N frames were decoded N * N / 2 times, and even with the canvas of an earlier read taken up,
// each read copied the whole screen in and out and fitted it to its cell, work of the screen for
// a frame of a few pixels. A track keeps, for the same bytes (the file's identity, else their
// hash), the walk of the file, the canvas composed up to its latest frame, and for a load into a
// box (the grid's) the canvas fitted into the box, kept in step by fitting again only what each
// frame changed (TIEFitRows::Refit). A read of a later frame composes from there: its work is the
// frames' own (their pixels, and what their change reaches in the box), and the box's picture
// copied out. The fitted pictures of the frames composed last are kept with their parameters, for
// the reads of frames behind (the grid's workers take the cells of a screen in no set order); a
// read of an earlier frame than those composes from the first again. Kept: kGifTracks tracks,
// their canvases at most kGifTrackBytes in all.
constexpr size_t kGifTracks = 4;
constexpr int64_t kGifTrackBytes = int64_t(64) << 20;
constexpr size_t kGifRecentFrames = 48;

struct TIEGifRecent {
  int Frame = -1;
  std::unique_ptr<TIEBitmap> Fitted;
  std::unique_ptr<TIOParamsVals> Params;
};

struct TIEGifTrack {
  std::string Key;
  std::mutex Lock;  // held by the read composing on it
  int FrameCount = 0;
  TIEGifWalk Walk;
  std::string Comments;
  TIEGifCanvas Canvas;
  int Frame = -1;  // the frame the canvas shows
  int BoxW = 0, BoxH = 0;
  TIEBitmap Fitted;  // the canvas fitted into the box (a reduction), when one is asked
  bool FittedValid = false;
  std::vector<TIEGifRecent> Recent;
  uint64_t Used = 0;
  // Back to before the first frame.
  void Restart() {
    Canvas.Reset();
    Frame = -1;
    FittedValid = false;
  }
};

class TIEGifTracks {
public:
  // The track of Key (made when there is none); the caller locks it.
  std::shared_ptr<TIEGifTrack> Take(const std::string& Key) {
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& t : FTracks)
      if (t->Key == Key) {
        t->Used = ++FClock;
        return t;
      }
    auto t = std::make_shared<TIEGifTrack>();
    t->Key = Key;
    t->Used = ++FClock;
    FTracks.push_back(t);
    Trim();
    return t;
  }
  // After a read: tracks beyond the kept number or bytes go, the least used first (a read still
  // holding one keeps it alive until it ends).
  void Trim() {
    for (;;) {
      int64_t bytes = 0;
      for (const auto& t : FTracks) bytes += t->Canvas.Bytes();
      if (FTracks.size() <= kGifTracks && bytes <= kGifTrackBytes) return;
      FTracks.erase(std::min_element(FTracks.begin(), FTracks.end(), [](const auto& a, const auto& b) { return a->Used < b->Used; }));
    }
  }
  void Settle() {
    std::lock_guard<std::mutex> lock(FLock);
    Trim();
  }

private:
  std::mutex FLock;
  std::vector<std::shared_ptr<TIEGifTrack>> FTracks;
  uint64_t FClock = 0;
};

TIEGifTracks& GifTracks() {
  static TIEGifTracks kept;
  return kept;
}

// A hash of the stream's bytes from Start to its end (its position kept).
uint64_t GifBytesHash(TStream* S, int64_t Start, int64_t& Length) {
  const int64_t was = S->Position();
  S->SetPosition(Start);
  uint64_t h = 0xcbf29ce484222325ull;
  std::vector<uint8_t> buf(size_t(1) << 16);
  Length = 0;
  for (;;) {
    const int64_t n = S->Read(buf.data(), static_cast<int64_t>(buf.size()));
    if (n <= 0) break;
    for (int64_t i = 0; i < n; ++i) h = (h ^ buf[static_cast<size_t>(i)]) * 0x100000001b3ull;
    Length += n;
  }
  S->SetPosition(was);
  return h;
}

// Work units of passes over Pixels pixels (the read budget counts a block of 64 a unit).
double GifWork(int64_t Pixels) { return double(Pixels) / 64; }

}  // namespace

int TImageryIO::LoadGIFBody(TStream* S, const std::string& Identity) {
  Aborting.store(false);
  int result = 0;
  Protected(
      [&] {
        if (!MakeConsistentBitmap(0)) return;
        // The frames read, the canvas composed and fitted: one budget for the read.
        const TIEReadBudget::TScope budget;
        // A load into a box (the thumbnail grid's): taken before the frames' reads write their
        // sizes into the parameters.
        const int boxW = Params->JPEG_Scale == 0 ? Params->Width : 0, boxH = Params->JPEG_Scale == 0 ? Params->Height : 0;
        Params->ResetInfo();
        TIEProgressRec rec;
        FillProgress(rec);
        FIEBitmap->RemoveAlphaChannel(false, 0xFFFFFF);
        const int64_t start = S->Position();
        const int N = Params->GIF_ImageIndex;
        TIEProgressRec silent = rec;
        silent.Callback = nullptr;
        if (!IECanReadFormat(ioGIF)) {
          Aborting.store(true);
          return;
        }
        std::string key = Identity;
        if (key.empty()) {
          int64_t length = 0;
          const uint64_t hash = GifBytesHash(S, start, length);
          key = "bytes:" + std::to_string(hash) + ":" + std::to_string(length);
        }
        key += "@" + std::to_string(start);
        std::shared_ptr<TIEGifTrack> track = GifTracks().Take(key);
        std::unique_lock<std::mutex> hold(track->Lock);
        TIEGifTrack& t = *track;
        const bool boxed = boxW > 0 && boxH > 0;
        if (boxed && (t.BoxW != boxW || t.BoxH != boxH)) {
          t.BoxW = boxW, t.BoxH = boxH;
          t.FittedValid = false;
          t.Recent.clear();
        }
        // A frame composed a moment ago for another reader: its fitted picture and parameters.
        if (boxed && N <= t.Frame) {
          for (const TIEGifRecent& r : t.Recent)
            if (r.Frame == N) {
              Params->Assign(r.Params.get());
              FIEBitmap->Assign(r.Fitted.get());
              TIEReadBudget::Spend("GIF frame", GifWork(int64_t(FIEBitmap->Width()) * FIEBitmap->Height()));
              result = t.FrameCount;
              return;
            }
        }
        if (N <= t.Frame || (N > 0 && !t.Walk.Known)) t.Restart();
        TIEBitmap single;  // the last frame read when it was not composed
        bool walked = false;
        TIEBitmap* pending = t.Frame >= 0 ? t.Canvas.Canvas() : nullptr;
        int frameCount = t.FrameCount;
        for (int i = t.Frame + 1;; ++i) {
          S->SetPosition(start);
          Params->SetImageIndex(i);
          TIEBitmap frame;
          TIEMask* mask = nullptr;
          const bool walks = !t.Walk.Known;  // this read walks the file and gives its comments
          walked = walked || walks;
          IECodecs.GifReadImage(S, &frame, frameCount, {.GifWalk = &t.Walk}, mask, N < 1 ? rec : silent, *Params);
          CheckDPI();
          if (mask != nullptr) {
            IOMaskToAlpha(mask, &frame);
            delete mask;
          }
          if (Aborting.load()) {  // a refused or damaged frame is not composed; the track starts over
            t.Restart();
            break;
          }
          if (walks) t.Comments = Params->GIF_Comments->Text();
          t.FrameCount = frameCount;
          if (frameCount > 1 && !frame.IsEmpty()) {
            TIERect changed{0, 0, -1, -1};
            int64_t work = 0;
            pending = t.Canvas.Compose(&frame, *Params, &changed, &work);
            TIEReadBudget::Spend("GIF frame composed", GifWork(work));
            if (boxed && IEFitReducesByRows(pending->Width(), pending->Height(), ie24RGB, boxW, boxH)) {
              if (!t.FittedValid) {
                int fw = boxW, fh = boxH;
                IEFitSize(pending->Width(), pending->Height(), boxW, boxH, fw, fh);
                t.Fitted.Allocate(fw, fh, ie24RGB);
                t.Fitted.GetAlphaChannel()->Full = false;
                changed = TIERect{0, 0, pending->Width() - 1, pending->Height() - 1};
                t.FittedValid = true;
              }
              const int64_t read = TIEFitRows::Refit(pending, &t.Fitted, changed.Left, changed.Top, changed.Right, changed.Bottom);
              TIEReadBudget::Spend("GIF frame fitted", GifWork(read));
            }
            t.Frame = i;
          } else if (frameCount >= 1) {
            frame.MoveContentTo(&single);
            pending = &single;
            t.Restart();  // a frame not composed: no canvas to go on from
          }
          if (Aborting.load()) break;
          if (rec.Callback != nullptr && N >= 1 && frameCount > 0) rec.Callback(rec.Data, this, i * 100 / frameCount);
          const bool last = i + 1 >= frameCount || i == N;
          if (boxed && t.FittedValid && pending == t.Canvas.Canvas()) {
            // kept for a reader of this frame that comes after (another cell's worker, or this
            // one's again)
            Params->GIF_Comments->SetText(i == 0 ? t.Comments : std::string());
            TIEGifRecent r;
            r.Frame = i;
            r.Fitted = std::make_unique<TIEBitmap>();
            r.Fitted->Assign(&t.Fitted);
            r.Params = std::make_unique<TIOParamsVals>(nullptr);
            r.Params->Assign(Params);
            r.Params->Width = t.Fitted.Width();
            r.Params->Height = t.Fitted.Height();
            r.Params->OriginalWidth = pending->Width();
            r.Params->OriginalHeight = pending->Height();
            r.Params->SetImageIndex(i);
            TIEReadBudget::Spend("GIF frame kept", GifWork(int64_t(t.Fitted.Width()) * t.Fitted.Height()));
            t.Recent.push_back(std::move(r));
            if (t.Recent.size() > kGifRecentFrames) t.Recent.erase(t.Recent.begin());
          }
          if (Aborting.load() || last) break;
        }
        // The file's comments go with its first frame (and the read that walked the file): every
        // frame of an animation read into the grid holding them again would be a copy a frame.
        if (N == 0 || walked) Params->GIF_Comments->SetText(t.Comments);
        if (pending != nullptr && !Aborting.load()) {
          if (boxed && t.FittedValid && pending == t.Canvas.Canvas()) {
            // the composed screen fitted into the box: what the grid would fit it to
            FIEBitmap->Assign(&t.Fitted);
            Params->Width = t.Fitted.Width();
            Params->Height = t.Fitted.Height();
            Params->OriginalWidth = pending->Width();
            Params->OriginalHeight = pending->Height();
          } else {
            FIEBitmap->Assign(pending);
          }
          TIEReadBudget::Spend("GIF frame", GifWork(int64_t(FIEBitmap->Width()) * FIEBitmap->Height()));
        }
        Params->SetImageIndex(N);
        result = frameCount;
        hold.unlock();
        track.reset();
        GifTracks().Settle();
        if (AutoAdjustDPI) AdjustDPI();
        if (Params->GIF_FlagTranspColor)
          SetBackground(TColor(Params->GIF_TranspColor.r) << 16 | TColor(Params->GIF_TranspColor.g) << 8 |
                        Params->GIF_TranspColor.b);
        else
          SetBackground(TColor(Params->GIF_Background.r) << 16 | TColor(Params->GIF_Background.g) << 8 |
                        Params->GIF_Background.b);
        Params->FileType = ioGIF;
        Params->FileName.clear();
        Update();
      },
      [&] { DoFinishWork(); });
  return result;
}

// ================================================================ save frame

void TImageryIO::ConvertTo24IfNeeded() {
  if (FIEBitmap == nullptr) return;
  TIEPixelFormat pf = FIEBitmap->PixelFormat();
  if (pf != ie24RGB && pf != ie1g && !FIEBitmap->IsEmpty()) FIEBitmap->SetPixelFormat(ie24RGB);
}

// The stream save body with headers; Aborting and the finish are the caller's.
void TImageryIO::RunSave(int32_t ft, TStream* S, const std::string& FileName) {
  const TIEFormatRecord* tr = IEFormatRecordOf(ft);
  const char* header = tr != nullptr ? tr->StreamHeader : nullptr;
  const bool headed = FileName.empty() && StreamHeaders && header != nullptr;
  const int64_t start = S->Position();
  if (headed) WriteHeader(S, "", 0);
  if (ft == ioJPEG) PrepareJpegMarkers();
  TIEProgressRec rec;
  FillProgress(rec);
  CallWriter(ft, S, rec);
  if (headed && (ft != ioPCX || !Aborting.load())) {
    const int64_t end = S->Position();
    S->SetPosition(start);
    WriteHeader(S, header, int32_t(end - start - 12));
    S->SetPosition(end);
  }
}

void TImageryIO::SaveFileOwnFrame(int32_t ft, const std::string& FileName) {
  const TIEFormatRecord* tr = IEFormatRecordOf(ft);
  Aborting.store(true);
  std::unique_ptr<TFileReplaceStream> fs;
  Protected(
      [&] {
        if (!MakeConsistentBitmap(0)) return;
        if (!IECanWriteFormat(ft)) return;  // format not available: Aborting stays set, no file made
        if (tr->Save24) ConvertTo24IfNeeded();
        // Written beside the file and put in its place only whole: a save that fails or is
        // aborted leaves an older file of the name as it was.
        fs = std::make_unique<TFileReplaceStream>(FileName);
        Aborting.store(false);
        RunSave(ft, fs.get(), FileName);
        if (!Aborting.load()) fs->Commit();
        Params->FileName = FileName;
        Params->FileType = ft;
      },
      [&] {
        fs.reset();
        DoFinishWork();
      });
}

struct TImageryIO::TSaveSpec {
  static void Body(TImageryIO* IO, int32_t ft, TStream* S, bool Named) {
    const TIEFormatRecord* tr = IEFormatRecordOf(ft);
    IO->Aborting.store(false);
    Protected(
        [&] {
          if (!IO->MakeConsistentBitmap(0)) return;
          if (!IECanWriteFormat(ft)) {
            IO->Aborting.store(true);
            return;
          }
          if (tr->Save24) IO->ConvertTo24IfNeeded();
          IO->RunSave(ft, S, Named ? std::string("file") : std::string());
        },
        [&] { IO->DoFinishWork(); });
  }
};

void TImageryIO::SaveFileWrapped(int32_t ft, const std::string& FileName, bool AbortFirst) {
  if (AbortFirst) Aborting.store(true);
  if (!IECanWriteFormat(ft)) {  // format not available: no file is made
    Aborting.store(true);
    DoFinishWork();
    return;
  }
  TFileReplaceStream fs(FileName);  // raises before any finish; whole or not at all
  TSaveSpec::Body(this, ft, &fs, true);
  if (!Aborting.load()) fs.Commit();
  Params->FileName = FileName;
  Params->FileType = ft;
}

// ================================================================ JPEG markers before a save

void TImageryIO::SyncResolutionInfo() {
  TIEMarkerList* ml = Params->JPEG_MarkerList;
  int idx = ml->IndexOf(0xED);
  if (idx < 0) return;
  std::vector<uint8_t> d(ml->GetMarkerData(idx), ml->GetMarkerData(idx) + ml->GetMarkerLength(idx));
  const int64_t n = static_cast<int64_t>(d.size());
  static const uint8_t sig[6] = {'8', 'B', 'I', 'M', 0x03, 0xED};
  int64_t p = -1;
  for (int64_t i = 0; i + 6 <= n; ++i)
    if (std::memcmp(d.data() + i, sig, 6) == 0) {
      p = i + 6;
      break;
    }
  if (p < 0 || p + 2 > n) return;
  int64_t nameLen = IEBE16(d.data() + p);
  p += 2 + nameLen;
  if (p + 4 > n) return;
  uint32_t size = IEBE32(d.data() + p);
  p += 4;
  if (size < 16 || p + 16 > n) return;  // the record must lie inside the marker
  auto put32 = [&](int64_t at, uint32_t v) { IEPut32(d.data() + at, v, false); };
  auto put16 = [&](int64_t at, uint16_t v) { IEPut16(d.data() + at, v, false); };
  put32(p, uint32_t(Params->DpiX) << 16);
  put16(p + 4, 1);
  put16(p + 6, 1);
  put32(p + 8, uint32_t(Params->DpiY) << 16);
  put16(p + 12, 1);
  put16(p + 14, 1);
  ml->SetMarker(idx, 0xED, static_cast<int>(d.size()), d.data());
}

static bool IsXMPMarker(const uint8_t* d, int len) { return IECheckXMPMarker(d, len) != nullptr; }

void TImageryIO::PrepareJpegMarkers() {
  TIOParamsVals& P = *Params;
  TIEMarkerList* ml = P.JPEG_MarkerList;
  SyncResolutionInfo();
  if (P.IPTC_Info->ChangedByUser || (P.IPTC_Info->GetCount() > 0 && ml->GetCount() == 0)) {
    std::vector<uint8_t> block;
    P.IPTC_Info->SaveToStandardBuffer(block, true);
    int idx = ml->IndexOf(0xED);
    if (!block.empty()) {
      if (idx >= 0)
        ml->SetMarker(idx, 0xED, static_cast<int>(block.size()), block.data());
      else
        ml->AddMarker(0xED, block.data(), static_cast<int>(block.size()));
    } else if (idx >= 0) {
      ml->DeleteMarker(idx);
    }
  }
  if (P.EXIF_HasEXIFData) {
    std::vector<uint8_t> block;
    IESaveEXIFToStandardBuffer(&P, block, true);
    if (static_cast<int>(block.size()) > TIEMarkerList::MaxMarkerData)
      throw EIEException("EXIF block too large for a JPEG marker");
    for (int i = 0; i < ml->GetCount(); ++i)
      if (ml->GetMarkerType(i) == 0xE1 && IEIsEXIFMarker(ml->GetMarkerData(i), ml->GetMarkerLength(i))) {
        ml->DeleteMarker(i);
        break;
      }
    ml->AddMarker(0xE1, block.data(), static_cast<int>(block.size()));
  }
  if (!P.XMP_Info.empty()) {
    std::vector<uint8_t> block;
    IESaveXMPToMarker(&P, block);
    if (static_cast<int>(block.size()) > TIEMarkerList::MaxMarkerData)
      throw EIEException("XMP packet too large for a JPEG marker");
    for (int i = 0; i < ml->GetCount(); ++i)
      if (ml->GetMarkerType(i) == 0xE1 && IsXMPMarker(ml->GetMarkerData(i), ml->GetMarkerLength(i))) {
        ml->DeleteMarker(i);
        break;
      }
    ml->AddMarker(0xE1, block.data(), static_cast<int>(block.size()));
  }
}

// ================================================================ the per-format members

#define IO_DEFER_FILE(Method, F) \
  if (Defer(TIEIOThread::ckFile, [this, F] { Method(F); })) return
#define IO_DEFER_STREAM(Method, S) \
  if (Defer(TIEIOThread::ckStream, [this, S] { Method(S); })) return

#define IO_LOAD_OWN(Name, FT)                                                \
  void TImageryIO::LoadFromFile##Name(const std::string& FileName) {         \
    IO_DEFER_FILE(LoadFromFile##Name, FileName);                             \
    LoadFileOwnFrame(FT, FileName);                                          \
  }                                                                          \
  void TImageryIO::LoadFromStream##Name(TStream* Stream) {                   \
    IO_DEFER_STREAM(LoadFromStream##Name, Stream);                           \
    LoadStreamBody(this, FT, Stream);                                        \
  }
#define IO_LOAD_WRAPPED(Name, FT)                                            \
  void TImageryIO::LoadFromFile##Name(const std::string& FileName) {         \
    IO_DEFER_FILE(LoadFromFile##Name, FileName);                             \
    LoadFileWrapped(FT, FileName);                                           \
  }                                                                          \
  void TImageryIO::LoadFromStream##Name(TStream* Stream) {                   \
    IO_DEFER_STREAM(LoadFromStream##Name, Stream);                           \
    LoadStreamBody(this, FT, Stream);                                        \
  }
#define IO_SAVE_STREAM(Name, FT)                                             \
  void TImageryIO::SaveToStream##Name(TStream* Stream) {                     \
    IO_DEFER_STREAM(SaveToStream##Name, Stream);                             \
    TSaveSpec::Body(this, FT, Stream, false);                                \
  }
#define IO_SAVE_OWN(Name, FT)                                                \
  void TImageryIO::SaveToFile##Name(const std::string& FileName) {           \
    IO_DEFER_FILE(SaveToFile##Name, FileName);                               \
    SaveFileOwnFrame(FT, FileName);                                          \
  }                                                                          \
  IO_SAVE_STREAM(Name, FT)
#define IO_SAVE_WRAPPED(Name, FT, AbortFirst)                                \
  void TImageryIO::SaveToFile##Name(const std::string& FileName) {           \
    IO_DEFER_FILE(SaveToFile##Name, FileName);                               \
    SaveFileWrapped(FT, FileName, AbortFirst);                               \
  }                                                                          \
  IO_SAVE_STREAM(Name, FT)

IO_LOAD_OWN(Jpeg, ioJPEG)
IO_SAVE_OWN(Jpeg, ioJPEG)
IO_SAVE_OWN(TIFF, ioTIFF)
IO_SAVE_OWN(GIF, ioGIF)
IO_LOAD_WRAPPED(PCX, ioPCX)
IO_SAVE_OWN(PCX, ioPCX)
IO_LOAD_WRAPPED(BMP, ioBMP)
IO_SAVE_WRAPPED(BMP, ioBMP, true)
IO_LOAD_OWN(ICO, ioICO)
IO_SAVE_OWN(ICO, ioICO)
IO_LOAD_OWN(CUR, ioCUR)
IO_LOAD_OWN(PNG, ioPNG)
IO_SAVE_OWN(PNG, ioPNG)
IO_LOAD_OWN(TGA, ioTGA)
IO_SAVE_OWN(TGA, ioTGA)
IO_LOAD_OWN(PXM, ioPXM)
IO_SAVE_OWN(PXM, ioPXM)
IO_LOAD_OWN(WBMP, ioWBMP)
IO_SAVE_OWN(WBMP, ioWBMP)
IO_SAVE_WRAPPED(PS, ioPS, false)
IO_SAVE_WRAPPED(PDF, ioPDF, false)
IO_LOAD_WRAPPED(DCX, ioDCX)
IO_SAVE_WRAPPED(DCX, ioDCX, true)
IO_LOAD_WRAPPED(RawPixels, ioBMPRAW)
IO_LOAD_WRAPPED(PSD, ioPSD)
IO_SAVE_WRAPPED(PSD, ioPSD, true)

// ================================================================ multi-page PS and PDF documents

namespace {

// Raised by closing a document one of whose pages failed: the file was not written.
[[noreturn]] void RaiseDocumentFailed(const std::string& FileName) {
  throw EFCreateError("Cannot create file \"" + ExpandFileName(FileName) +
                      "\". A page of the document could not be written; the file was left as it was.");
}

}  // namespace

void TImageryIO::CreatePSFile(const std::string& FileName) {
  // An open document is finished first; a failed one was given up already (its page raised or
  // said so), so it is forgotten here without raising again.
  FPSFailedFile.clear();
  ClosePSFile();
  const TIECodecs& c = IECodecs;
  if (c.PsBeginDocument == nullptr || c.PsWritePage == nullptr || c.PsEndDocument == nullptr) {
    Aborting.store(true);  // format not available: no file is made
    return;
  }
  // Raises when it cannot be made; the document takes the file's name only whole, on close.
  auto fs = std::make_unique<TFileReplaceStream>(FileName);
  FPSContext = c.PsBeginDocument(fs.get(), *Params);
  FPSStream = std::move(fs);
  Aborting.store(false);
  Params->FileName = FileName;
  Params->FileType = ioPS;
}

void TImageryIO::SaveToPSFile() {
  Aborting.store(false);
  bool failed = false;
  Protected(
      [&] {
        if (FPSContext == nullptr || !MakeConsistentBitmap(0) || FIEBitmap->IsEmpty()) {
          Aborting.store(true);
          return;
        }
        ConvertTo24IfNeeded();
        TIEProgressRec rec;
        FillProgress(rec);
        failed = true;  // until the page is written whole
        IECodecs.PsWritePage(FPSContext, FPSStream.get(), FIEBitmap, rec, *Params);
        failed = Aborting.load();
      },
      [&] {
        // A page that raised or was stopped partway ends the document: its temporary file goes
        // at once, the old file stays, no later page is added, and closing raises.
        if (failed) {
          Aborting.store(true);
          FPSFailedFile = static_cast<TFileReplaceStream*>(FPSStream.get())->FileName();
          DiscardPSFile();
        }
        DoFinishWork();
      });
}

void TImageryIO::DiscardPSFile() {
  if (FPSContext == nullptr) return;
  TIEPSContext* ctx = FPSContext;
  std::unique_ptr<TStream> fs = std::move(FPSStream);  // its end removes the temporary file
  FPSContext = nullptr;
  IECodecs.PsEndDocument(ctx, nullptr);
}

void TImageryIO::ClosePSFile() {
  if (!FPSFailedFile.empty()) {
    const std::string name = std::move(FPSFailedFile);
    FPSFailedFile.clear();
    Aborting.store(true);
    RaiseDocumentFailed(name);
  }
  if (FPSContext == nullptr) return;
  TIEPSContext* ctx = FPSContext;
  std::unique_ptr<TStream> fs = std::move(FPSStream);
  FPSContext = nullptr;  // cleared first: a failing trailer write leaves nothing half open
  IECodecs.PsEndDocument(ctx, fs.get());
  // Whole: the finished document replaces an older file (a failure above raised and left it).
  static_cast<TFileReplaceStream*>(fs.get())->Commit();
}

void TImageryIO::CreatePDFFile(const std::string& FileName) {
  FPDFFailedFile.clear();  // as CreatePSFile
  ClosePDFFile();
  const TIECodecs& c = IECodecs;
  if (c.PdfBeginDocument == nullptr || c.PdfWritePage == nullptr || c.PdfEndDocument == nullptr) {
    Aborting.store(true);
    return;
  }
  auto fs = std::make_unique<TFileReplaceStream>(FileName);  // takes the file's name only whole, on close
  FPDFContext = c.PdfBeginDocument();
  FPDFStream = std::move(fs);
  Aborting.store(false);
  Params->FileName = FileName;
  Params->FileType = ioPDF;
}

void TImageryIO::SaveToPDFFile() {
  Aborting.store(false);
  bool failed = false;
  Protected(
      [&] {
        if (FPDFContext == nullptr || !MakeConsistentBitmap(0) || FIEBitmap->IsEmpty()) {
          Aborting.store(true);
          return;
        }
        ConvertTo24IfNeeded();
        TIEProgressRec rec;
        FillProgress(rec);
        failed = true;
        IECodecs.PdfWritePage(FPDFContext, FIEBitmap, *Params, rec);
        failed = Aborting.load();
      },
      [&] {
        if (failed) {  // as SaveToPSFile
          Aborting.store(true);
          FPDFFailedFile = static_cast<TFileReplaceStream*>(FPDFStream.get())->FileName();
          DiscardPDFFile();
        }
        DoFinishWork();
      });
}

void TImageryIO::DiscardPDFFile() {
  if (FPDFContext == nullptr) return;
  TIEPDFContext* ctx = FPDFContext;
  std::unique_ptr<TStream> fs = std::move(FPDFStream);
  FPDFContext = nullptr;
  IECodecs.PdfEndDocument(ctx, nullptr, *Params);
}

void TImageryIO::ClosePDFFile() {
  if (!FPDFFailedFile.empty()) {
    const std::string name = std::move(FPDFFailedFile);
    FPDFFailedFile.clear();
    Aborting.store(true);
    RaiseDocumentFailed(name);
  }
  if (FPDFContext == nullptr) return;
  TIEPDFContext* ctx = FPDFContext;
  std::unique_ptr<TStream> fs = std::move(FPDFStream);
  FPDFContext = nullptr;
  IECodecs.PdfEndDocument(ctx, fs.get(), *Params);  // frees the context, also when a write fails
  static_cast<TFileReplaceStream*>(fs.get())->Commit();  // whole, as the PS document
}
IO_LOAD_OWN(DICOM, ioDICOM)
IO_LOAD_WRAPPED(HDP, ioHDP)
IO_SAVE_WRAPPED(HDP, ioHDP, true)

int TImageryIO::LoadFromFileTIFF(const std::string& FileName) {
  if (Defer(TIEIOThread::ckFileCount, [this, FileName] { LoadFromFileTIFF(FileName); })) return -1;
  return LoadFileWrapped(ioTIFF, FileName);
}
int TImageryIO::LoadFromStreamTIFF(TStream* Stream) {
  if (Defer(TIEIOThread::ckStreamCount, [this, Stream] { LoadFromStreamTIFF(Stream); })) return -1;
  return LoadStreamBody(this, ioTIFF, Stream);
}
int TImageryIO::LoadFromFileGIF(const std::string& FileName) {
  if (Defer(TIEIOThread::ckFileCount, [this, FileName] { LoadFromFileGIF(FileName); })) return -1;
  return LoadFileWrapped(ioGIF, FileName);
}
int TImageryIO::LoadFromStreamGIF(TStream* Stream) {
  if (Defer(TIEIOThread::ckStreamCount, [this, Stream] { LoadFromStreamGIF(Stream); })) return -1;
  return LoadGIFBody(Stream, std::string());
}

void TImageryIO::LoadFromFileRAW(const std::string& FileName) {
  IO_DEFER_FILE(LoadFromFileRAW, FileName);
  LoadFileWrapped(ioRAW, FileName);
}
void TImageryIO::LoadFromStreamRAW(TStream* Stream) {
  int32_t ft = IEExtToFileType("raw");
  if (ft != ioRAW && ft != 0) {  // another format took the extension
    LoadFromStreamFormat(Stream, ft);
    return;
  }
  IO_DEFER_STREAM(LoadFromStreamRAW, Stream);
  LoadStreamBody(this, ioRAW, Stream);
}

// JPEG 2000: one body for both kinds; the wrappers set FileType.
#define IO_J2K(Name, FT)                                                      \
  void TImageryIO::LoadFromFile##Name(const std::string& FileName) {          \
    IO_DEFER_FILE(LoadFromFile##Name, FileName);                              \
    Aborting.store(true);                                                     \
    std::unique_ptr<TStream> fs;                                              \
    Protected(                                                                \
        [&] {                                                                 \
          fs = ImageryIOOpenForLoad(this, FileName);                          \
          Aborting.store(false);                                              \
          if (!MakeConsistentBitmap(0)) return;                               \
          Params->ResetInfo();                                                \
          RunLoad(FT, fs.get(), FileName, true);                              \
          UpdateViewDPI();                                                    \
          Params->FileName = FileName;                                        \
          Params->FileType = FT;                                              \
          Update();                                                           \
        },                                                                    \
        [&] {                                                                 \
          fs.reset();                                                         \
          DoFinishWork();                                                     \
        });                                                                   \
  }                                                                           \
  void TImageryIO::LoadFromStream##Name(TStream* Stream) {                    \
    IO_DEFER_STREAM(LoadFromStream##Name, Stream);                            \
    LoadStreamBody(this, FT, Stream);                                         \
  }                                                                           \
  void TImageryIO::SaveToFile##Name(const std::string& FileName) {            \
    IO_DEFER_FILE(SaveToFile##Name, FileName);                                \
    SaveFileOwnFrame(FT, FileName);                                           \
  }                                                                           \
  IO_SAVE_STREAM(Name, FT)
IO_J2K(JP2, ioJP2)
IO_J2K(J2K, ioJ2K)

// ================================================================ layers and vector objects

void TImageryIO::LoadFromFileLayersObjects(const std::string& FileName, int32_t FileType) {
  // Layer files go through the views' layer loader: into an attached single-image view, or
  // flattened into the target. Vector-object and layers-and-objects files go through the vector
  // views' loader: into an attached vector view, or burnt into the target by an unseen one.
  const bool layers = FileType == ioLYR && IECodecs.LoadLayersFile != nullptr;
  const bool objects = (FileType == ioIEV || FileType == ioALL) && IECodecs.LoadVectorObjectsFile != nullptr;
  if (layers || objects) {
    bool intoView = false, loaded = false;
    Aborting.store(false);
    try {
      TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
      loaded = layers ? IECodecs.LoadLayersFile(FAttachedImagery, &fs, FIEBitmap, intoView)
                      : IECodecs.LoadVectorObjectsFile(FAttachedImagery, &fs, FileType, FIEBitmap, intoView);
    } catch (const Exception&) {
      loaded = false;  // a file that cannot be opened or read is not loaded
    }
    Aborting.store(!loaded);
    if (loaded && !intoView) {
      Params->Width = FIEBitmap->Width();
      Params->Height = FIEBitmap->Height();
      Params->OriginalWidth = FIEBitmap->Width();
      Params->OriginalHeight = FIEBitmap->Height();
      Update();
    }
    if (!intoView) DoFinishWork();
    Params->FileType = FileType;
    return;
  }
  Aborting.store(true);
  DoFinishWork();
  Params->FileType = FileType;
}

void TImageryIO::LoadFromStreamLayersObjects(TStream* Stream, int32_t FileType) {
  // Only an attached view of the right kind takes a layer or vector-object stream.
  bool intoView = false, loaded = false;
  try {
    if (FileType == ioLYR && IECodecs.LoadLayersFile != nullptr && FAttachedImagery != nullptr)
      loaded = IECodecs.LoadLayersFile(FAttachedImagery, Stream, nullptr, intoView);
    else if ((FileType == ioIEV || FileType == ioALL) && IECodecs.LoadVectorObjectsFile != nullptr &&
             FAttachedImagery != nullptr)
      loaded = IECodecs.LoadVectorObjectsFile(FAttachedImagery, Stream, FileType, nullptr, intoView);
  } catch (const Exception&) {
    loaded = false;
  }
  if (intoView) Aborting.store(!loaded);
  Params->FileType = FileType;
}

// ================================================================ generic entry points

int32_t IEExtToFileType(const std::string& Ext) {
  TIEFileFormatInfo* e = IEFindFileFormatInfoByExt(Ext);
  return e != nullptr ? e->FileType : 0;
}

bool IEIsExtensionReadable(const std::string& FileName) {
  TIEFileFormatInfo* e = IEFindFileFormatInfoByExt(LowerExt(FileName));
  return e != nullptr && e->ReadFunction != nullptr;
}

// Dispatches a built-in FileType to its file load member; false when it has none.
static bool LoadBuiltinFile(TImageryIO* IO, int32_t ft, const std::string& F, bool WithRawPixels) {
  const TIEFormatRecord* f = IEFormatRecordOf(ft);
  if (f == nullptr || f->LoadFile == nullptr || f->FileLoad == TIEFileLoad::Unknown) return false;
  if (f->FileLoad == TIEFileLoad::FormatGiven && !WithRawPixels) return false;
  f->LoadFile(IO, F);
  return true;
}

// Dispatches a built-in FileType to its stream load member; false when it has none.
static bool LoadBuiltinStream(TImageryIO* IO, int32_t ft, TStream* S, bool FormatGiven) {
  const TIEFormatRecord* f = IEFormatRecordOf(ft);
  if (f == nullptr || f->StreamLoad == TIEStreamLoad::Unknown) return false;
  if (f->StreamLoad == TIEStreamLoad::Always || (f->StreamLoad == TIEStreamLoad::FormatGiven && FormatGiven))
    f->LoadStream(IO, S);
  return true;  // Ignored, or FormatGiven without a named format: nothing happens
}

void TImageryIO::LoadRegistry(TIEFileFormatInfo* Info, TStream* S, const std::string& FileName) {
  Params->ResetInfo();
  Params->FileName.clear();
  Params->FileType = 0;
  if (Info->ReadFunction == nullptr) {
    Aborting.store(true);
    DoFinishWork();
    return;
  }
  TIEProgressRec rec;
  FillProgress(rec);
  Protected(
      [&] {
        if (!FileName.empty()) {
          Params->FileName = FileName;
        }
        Params->FileType = Info->FileType;
        try {
          Info->ReadFunction(S, FIEBitmap, *Params, rec, false);
        } catch (...) {
          Aborting.store(true);
        }
        if (!Aborting.load()) {
          if (AutoAdjustDPI) AdjustDPI();
          UpdateViewDPI();
        }
        Update();
      },
      [&] { DoFinishWork(); });
}

void TImageryIO::LoadFromURL(const std::string& URL) {
  if (FIEBitmap == nullptr) return;
  if (Defer(TIEIOThread::ckURL, [this, URL] { LoadFromURL(URL); })) return;
  TMemoryStream ms;
  std::string kind;
  const bool ok = IEGetFromURL(URL, &ms, ProxyAddress, &kind, &Aborting, this,
                               [this](TObject* Sender, int Per) { DoProgress(Sender, Per); }, ProxyUser, ProxyPassword);
  if (!ok) {
    Aborting.store(true);
    DoFinishWork();
    return;
  }
  ms.SetPosition(0);
  LoadFromStream(&ms);
}

void TImageryIO::NoteLoadFailure(const std::string& FileName, uint64_t Refusals, const std::string& Known) {
  if (FNamedLoads > 0) return;  // an outer load by name notes it
  FLoadFailure.clear();
  if (!Aborting.load() && FIEBitmap != nullptr && !FIEBitmap->IsEmpty()) return;
  if (!Known.empty())
    FLoadFailure = Known;
  else if (TIEReadBudget::Refusals() != Refusals && !TIEReadBudget::Refusal().empty())
    FLoadFailure = "\"" + FileName + "\" cannot be read: " + TIEReadBudget::Refusal();
  else
    FLoadFailure = "\"" + FileName + "\" cannot be read: it is damaged, or not a picture of the format its name or content says";
}

namespace {

// Why a file named Name of extension Ext (lower case, with its dot) is not read by name.
std::string UnknownExtensionText(const std::string& Name, const std::string& Ext) {
  return "\"" + Name + "\" is not opened: " +
         (Ext.empty() ? std::string("its name has no extension of a picture format")
                      : "its extension \"" + Ext + "\" is not one of a picture format this program reads");
}

// The by-name loads under way on a component: the outermost notes why one gave no picture.
struct TIENamedLoad {
  int& Depth;
  explicit TIENamedLoad(int& D) : Depth(D) { ++Depth; }
  ~TIENamedLoad() { --Depth; }
  TIENamedLoad(const TIENamedLoad&) = delete;
  TIENamedLoad& operator=(const TIENamedLoad&) = delete;
};

}  // namespace

void TImageryIO::LoadFromFile(const std::string& FileName) {
  if (FIEBitmap == nullptr) return;
  const uint64_t refusals = TIEReadBudget::Refusals();
  std::string known;
  {
    const TIENamedLoad named(FNamedLoads);
    known = LoadFromFileByName(FileName);
  }
  if (!IsInsideAsyncThreads() && !AsyncMode) NoteLoadFailure(FileName, refusals, known);
}

std::string TImageryIO::LoadFromFileByName(const std::string& FileName) {
  if (FileName.empty()) {
    Aborting.store(true);
    DoFinishWork();
    return "No file is named";
  }
  if (StartsWithNoCase(FileName, "http://") || StartsWithNoCase(FileName, "https://") ||
      StartsWithNoCase(FileName, "ftp://")) {
    LoadFromURL(FileName);
    return {};
  }
  const std::string ext = LowerExt(FileName);
  if (ext == ".avi") {
    // The video route opens, reads and closes in one call, deferred as a whole, so the file is
    // never closed before the frame read. The frame is the parameter set's ImageIndex; a file
    // that does not open or an index past its frames sets Aborting, and the one finish runs.
    if (Defer(TIEIOThread::ckFile, [this, FileName] { LoadFromFile(FileName); })) return {};
    OpenAVIFile(FileName);
    LoadFromAVI(Params->ImageIndex);
    CloseAVIFile();
    Params->FileName = FileName;
    Params->FileType = ioAVI;
    return {};
  }
  // Before the library's start-up no format is known and every file would just abort: a
  // program that forgot it is told so.
  if (IEFileFormatCount() == 0)
    throw EIEException("The imaging library is not started: call IEImagingStartup before loading \"" + FileName +
                       "\"");
  TIEFileFormatInfo* e = IEFindFileFormatInfoByExt(ext);
  if (e == nullptr) {
    Aborting.store(true);
    DoFinishWork();
    return UnknownExtensionText(FileName, ext);
  }
  if (e->InternalFormat && LoadBuiltinFile(this, e->FileType, FileName, false)) return {};
  // registry route
  if (Defer(TIEIOThread::ckFile, [this, FileName] { LoadFromFile(FileName); })) return {};
  Params->FileName.clear();
  Params->FileType = 0;
  Params->ResetInfo();
  if (e->ReadFunction == nullptr) {
    Aborting.store(true);
    DoFinishWork();
    return {};
  }
  Aborting.store(true);
  if (!MakeConsistentBitmap(0)) return {};
  std::unique_ptr<TStream> fs;
  Protected(
      [&] {
        fs = ImageryIOOpenForLoad(this, FileName);
        Aborting.store(false);
        TIEProgressRec rec;
        FillProgress(rec);
        Params->FileName = FileName;
        Params->FileType = e->FileType;
        try {
          e->ReadFunction(fs.get(), FIEBitmap, *Params, rec, false);
        } catch (...) {
          Aborting.store(true);
        }
        if (!Aborting.load()) {
          if (AutoAdjustDPI) AdjustDPI();
          UpdateViewDPI();
        }
        Update();
      },
      [&] {
        fs.reset();
        DoFinishWork();
      });
  return {};
}

void TImageryIO::LoadFromFileFormat(const std::string& FileName, int32_t FileType) {
  TIEFileFormatInfo* e = IEFindFileFormatInfo(FileType);
  if (e == nullptr) {
    if (FileType == ioAVI) LoadFromFile(FileName);
    return;
  }
  if (e->InternalFormat) {
    if (!LoadBuiltinFile(this, FileType, FileName, true)) LoadFromFile(FileName);
    return;
  }
  if (Defer(TIEIOThread::ckFileFormat, [this, FileName, FileType] { LoadFromFileFormat(FileName, FileType); }))
    return;
  Params->ResetInfo();
  Params->FileName.clear();
  Params->FileType = 0;
  if (e->ReadFunction == nullptr) {
    Aborting.store(true);
    DoFinishWork();
    return;
  }
  Aborting.store(true);
  std::unique_ptr<TStream> fs;
  Protected(
      [&] {
        if (!MakeConsistentBitmap(0)) return;
        fs = ImageryIOOpenForLoad(this, FileName);
        Aborting.store(false);
        TIEProgressRec rec;
        FillProgress(rec);
        Params->FileName = FileName;
        Params->FileType = FileType;
        e->ReadFunction(fs.get(), FIEBitmap, *Params, rec, false);
        if (AutoAdjustDPI) AdjustDPI();
        UpdateViewDPI();
        Update();
      },
      [&] {
        fs.reset();
        DoFinishWork();
      });
}

void TImageryIO::LoadFromFileAuto(const std::string& FileName) {
  const uint64_t refusals = TIEReadBudget::Refusals();
  {
    const TIENamedLoad named(FNamedLoads);
    std::unique_ptr<TStream> opened;
    int32_t ft = IEFindFileFormat(FileName, false, opened);
    TImageryIOHandOverScope handOver(this, FileName, std::move(opened));
    if (ft != 0)
      LoadFromFileFormat(FileName, ft);
    else
      LoadFromFile(FileName);
  }
  if (FIEBitmap == nullptr || IsInsideAsyncThreads() || AsyncMode) return;
  // A file whose content is of no format and whose extension names none either.
  const std::string ext = LowerExt(FileName);
  const bool unknown = ext != ".avi" && IEFindFileFormatInfoByExt(ext) == nullptr && !StartsWithNoCase(FileName, "http://") &&
                       !StartsWithNoCase(FileName, "https://") && !StartsWithNoCase(FileName, "ftp://");
  NoteLoadFailure(FileName, refusals, unknown && Aborting.load() ? UnknownExtensionText(FileName, ext) : std::string());
}

void TImageryIO::LoadFromStream(TStream* Stream) {
  const int64_t pos = Stream->Position();
  int32_t ft = IEFindStreamFormat(Stream);
  TIEFileFormatInfo* e = IEFindFileFormatInfo(ft);
  if (e == nullptr) return;  // nothing matched: nothing happens, no finish
  Stream->SetPosition(pos);
  if (e->InternalFormat) {
    LoadBuiltinStream(this, ft, Stream, false);
    return;
  }
  if (Defer(TIEIOThread::ckStream, [this, Stream] { LoadFromStream(Stream); })) return;
  Aborting.store(false);
  if (!MakeConsistentBitmap(0)) return;
  LoadRegistry(e, Stream, std::string());
}

void TImageryIO::LoadFromStreamFormat(TStream* Stream, int32_t FileType) {
  if (FileType == 0) return;
  TIEFileFormatInfo* e = IEFindFileFormatInfo(FileType);
  if (e == nullptr) return;
  if (e->InternalFormat) {
    LoadBuiltinStream(this, FileType, Stream, true);
    return;
  }
  if (Defer(TIEIOThread::ckStreamFormat, [this, Stream, FileType] { LoadFromStreamFormat(Stream, FileType); }))
    return;
  Aborting.store(false);
  if (!MakeConsistentBitmap(0)) return;
  LoadRegistry(e, Stream, std::string());
}

void TImageryIO::LoadFromBuffer(const void* Buffer, int64_t Size, int32_t FileType) {
  if (!FOwnsBitmap && AsyncMode && !IsInsideAsyncThreads()) {
    // The worker reads later: it gets its own copy of the data, which lives as long as the call.
    auto data = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(Buffer),
                                                       static_cast<const uint8_t*>(Buffer) + std::max<int64_t>(Size, 0));
    Defer(TIEIOThread::ckStream, [this, data, FileType] {
      TIEMemStream ms(data->data(), static_cast<int64_t>(data->size()));
      if (FileType != 0)
        LoadFromStreamFormat(&ms, FileType);
      else
        LoadFromStream(&ms);
    });
    return;
  }
  TIEMemStream ms(Buffer, Size);
  if (FileType != 0)
    LoadFromStreamFormat(&ms, FileType);
  else
    LoadFromStream(&ms);
}

void TImageryIO::SaveToFile(const std::string& FileName) {
  if (FileName.empty()) return;
  const std::string e = LowerExt(FileName);
  if (const TIEFormatRecord* f = IEFormatRecordBySaveExt(e); f != nullptr && f->SaveFile != nullptr)
    return f->SaveFile(this, FileName);
  TIEFileFormatInfo* info = IEFindFileFormatInfoByExt(e);
  if (info == nullptr || info->WriteFunction == nullptr || info->InternalFormat) {
    Aborting.store(true);
    return;
  }
  IO_DEFER_FILE(SaveToFile, FileName);
  Aborting.store(true);
  std::unique_ptr<TFileReplaceStream> fs;
  Protected(
      [&] {
        if (!MakeConsistentBitmap(0)) return;
        ConvertTo24IfNeeded();
        fs = std::make_unique<TFileReplaceStream>(FileName);  // whole or not at all
        Aborting.store(false);
        TIEProgressRec rec;
        FillProgress(rec);
        Params->FileName = FileName;
        Params->FileType = info->FileType;
        info->WriteFunction(fs.get(), FIEBitmap, *Params, rec);
        if (!Aborting.load()) fs->Commit();
        Params->FileName = FileName;
        Params->FileType = info->FileType;
      },
      [&] {
        fs.reset();
        DoFinishWork();
      });
}

void TImageryIO::SaveToStream(TStream* Stream, int32_t FileType) {
  if (const TIEFormatRecord* f = IEFormatRecordOf(FileType); f != nullptr && f->SaveStream != nullptr)
    return f->SaveStream(this, Stream);
  if (Defer(TIEIOThread::ckStreamFormat, [this, Stream, FileType] { SaveToStream(Stream, FileType); })) return;
  TIEFileFormatInfo* info = IEFindFileFormatInfo(FileType);
  if (info == nullptr || info->WriteFunction == nullptr || info->InternalFormat) {
    Aborting.store(true);
    return;
  }
  Aborting.store(false);
  Protected(
      [&] {
        if (!MakeConsistentBitmap(0)) return;
        ConvertTo24IfNeeded();
        TIEProgressRec rec;
        FillProgress(rec);
        Params->FileType = FileType;
        info->WriteFunction(Stream, FIEBitmap, *Params, rec);
      },
      [&] { DoFinishWork(); });
}

// ================================================================ parameter-only reads

// The preview read of FileType from S into the parameter set (no pixels).
static void PreviewRead(TImageryIO* IO, int32_t ft, TStream* S, TIEProgressRec& Rec, bool FromFile);

void TImageryIO::ParamsFromStreamFormat(TStream* Stream, int32_t FileType) {
  Params->FileType = FileType;
  Aborting.store(false);
  Protected(
      [&] {
        Params->ResetInfo();
        TIEProgressRec rec;
        FillProgress(rec, false);
        try {
          PreviewRead(this, FileType, Stream, rec, false);
        } catch (...) {
          Params->FileType = 0;
        }
        if (Aborting.load()) Params->FileType = 0;
      },
      [&] { DoFinishWork(); });
}

void TImageryIO::ParamsFromFileFormat(const std::string& FileName, int32_t FileType) {
  Params->FileType = FileType;
  std::unique_ptr<TStream> fs;
  Protected(
      [&] {
        Params->ResetInfo();
        Aborting.store(true);
        TIEProgressRec rec;
        FillProgress(rec, false);
        try {
          fs = ImageryIOOpenForLoad(this, FileName);
          Aborting.store(false);
          PreviewRead(this, FileType, fs.get(), rec, true);
        } catch (...) {
          Params->FileType = 0;
        }
        if (Aborting.load()) Params->FileType = 0;
        Params->FileName = FileName;
      },
      [&] {
        fs.reset();
        DoFinishWork();
      });
}

void TImageryIO::ParamsFromFile(const std::string& FileName) {
  int32_t ft = 0;
  std::unique_ptr<TStream> opened;
  try {
    ft = IEFindFileFormat(FileName, true, opened);
  } catch (...) {
    ft = 0;
  }
  TImageryIOHandOverScope handOver(this, FileName, std::move(opened));
  ParamsFromFileFormat(FileName, ft);
}

void TImageryIO::ParamsFromStream(TStream* Stream) { ParamsFromStreamFormat(Stream, IEFindStreamFormat(Stream)); }

struct TPreviewAccess {
  static int Call(TImageryIO* IO, int32_t ft, TStream* S, TIEProgressRec& Rec, int64_t DataSize) {
    TIEMask* alpha = nullptr;
    TIEBitmap scratch;
    int r = IO->CallReader(ft, S, &scratch, true, Rec, alpha, DataSize);
    delete alpha;
    return r;
  }
};

static void PreviewRead(TImageryIO* IO, int32_t ft, TStream* S, TIEProgressRec& Rec, bool FromFile) {
  const TIEFormatRecord* f = IEFormatRecordOf(ft);
  const TIEPreviewRead how = f != nullptr ? f->Preview : TIEPreviewRead::None;
  if (how == TIEPreviewRead::Reader || (how == TIEPreviewRead::StreamOnly && !FromFile)) {
    TPreviewAccess::Call(IO, ft, S, Rec, 0);
    return;
  }
  if (how == TIEPreviewRead::WholeStream) {
    TPreviewAccess::Call(IO, ft, S, Rec, S->Size());
    return;
  }
  TIEFileFormatInfo* e = IEFindFileFormatInfo(ft);
  if (e != nullptr && !e->InternalFormat && e->ReadFunction != nullptr) {
    TIEBitmap scratch;
    e->ReadFunction(S, &scratch, *IO->Params, Rec, true);
  } else if (e == nullptr || e->ReadFunction == nullptr || ft == ioRAW) {
    Rec.Abort();
  }
}

// ================================================================ text export

void TImageryIO::SaveToText(const std::string& FileName, int32_t FileType, int Kind) {
  TFileReplaceStream out(FileName);  // whole or not at all: a failure leaves the old file
  auto line = [&](const std::string& s) {
    std::string t = s + "\n";
    out.WriteBuffer(t.data(), static_cast<int64_t>(t.size()));
  };
  if (Kind >= 0 && Kind <= 2) {
    TMemoryStream ms;
    SaveToStream(&ms, FileType);
    const int64_t size = ms.Size();
    const auto* b = static_cast<const uint8_t*>(ms.Memory());
    std::string id = FileName;
    if (size_t dot = id.find('.'); dot != std::string::npos) id[dot] = '_';
    char hex[8];
    if (Kind == 0) {
      line("const");
      line("  " + id + "_Size = " + std::to_string(size) + ";");
      line("  " + id + " : array [0.." + id + "_Size-1] of byte = (");
      std::string buf;
      for (int64_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", b[i]);
        if (i == size - 1) {
          line("    " + buf + "$" + hex + ");");
          break;
        }
        buf += std::string("$") + hex + ",";
        if (buf.size() > 70) {
          line("    " + buf);
          buf.clear();
        }
      }
    } else if (Kind == 1) {
      line("\\\\ Size=" + std::to_string(size));
      std::string buf;
      for (int64_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", b[i]);
        if (i == size - 1) {
          line(buf + "0x" + hex);
          break;
        }
        buf += std::string("0x") + hex + ",";
        if (buf.size() > 70) {
          line(buf);
          buf.clear();
        }
      }
    } else {
      static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      std::string enc;
      for (int64_t i = 0; i < size; i += 3) {
        uint32_t v = uint32_t(b[i]) << 16;
        if (i + 1 < size) v |= uint32_t(b[i + 1]) << 8;
        if (i + 2 < size) v |= b[i + 2];
        enc += tbl[(v >> 18) & 63];
        enc += tbl[(v >> 12) & 63];
        enc += i + 1 < size ? tbl[(v >> 6) & 63] : '=';
        enc += i + 2 < size ? tbl[v & 63] : '=';
      }
      for (size_t i = 0; i < enc.size(); i += 76) line(enc.substr(i, 76));
    }
  } else if (Kind == 3 && FIEBitmap != nullptr && FIEBitmap->PixelFormat() == ie24RGB) {
    static const char ramp[] = "W@#*+:., ";
    for (int y = 0; y < FIEBitmap->Height(); ++y) {
      const auto* row = reinterpret_cast<const TIERGBPixel*>(FIEBitmap->Scanline(y));
      std::string s;
      for (int x = 0; x < FIEBitmap->Width(); ++x) {
        int g = (row[x].r * IEGrayWeightRed + row[x].g * IEGrayWeightGreen + row[x].b * IEGrayWeightBlue) / 100;
        int idx = static_cast<int>(std::trunc(g / 255.0 * 9));
        s += ramp[std::min(idx, 8)];
      }
      line(s);
    }
  }
  out.Commit();
  Params->FileName = FileName;
}
