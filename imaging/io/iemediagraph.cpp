// The media graph over FFmpeg: opening a clip, its frame times, seeks, copies of the current
// frame and playing (see iemediagraph.h).
#include "imaging/io/iemediagraph.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "imaging/core/iereadbudget.h"
#include "imaging/io/iemediaffmpeg.h"
#include "imaging/io/iemediareader.h"

namespace {

using iemedia::FF;
using iemedia::FFmpegLoad;
using iemedia::kNoMediaLibraries;
using iemedia::Mpeg4TimeSuspects;
using iemedia::TMpeg4Vop;
using iemedia::To100ns;
using SteadyClock = std::chrono::steady_clock;

}  // namespace

static int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

// The processor time of the calling thread or of the process. Reading it is a system call (some
// microseconds), and the bounds look at it before every read, tens of thousands of times while a
// long clip is indexed. It cannot grow faster than the time on the clock times the threads that
// run, so it is read again only once the clock (its coarse reading, which costs no system call) has
// moved since this thread last read it: the figure is then at most one tick of that clock (a few
// milliseconds) times the threads behind, against bounds of seconds.
static int64_t ProcessorMs(bool Process) {
  struct TReading {
    int64_t Tick = -1;  // the coarse clock when it was read, in its own nanoseconds
    int64_t Ms = 0;
  };
  thread_local TReading last[2];  // the thread's, the process's
  TReading& r = last[Process ? 1 : 0];
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  const int64_t tick = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  if (tick == r.Tick) return r.Ms;
  clock_gettime(Process ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID, &t);
  r = {tick, static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000};
  return r.Ms;
}

int64_t (*TIEMediaGraph::ClockMs)() = &SteadyMs;
int64_t (*TIEMediaGraph::WorkMs)(bool Process) = &ProcessorMs;
int TIEMediaGraph::DecodingThreads = 0;
bool TIEMediaGraph::ThreadedDamageUnreported = false;
double TIEMediaGraph::WholeDecodePixels = 256e6;
bool TIEMediaGraph::HeadersPlaceFrames = true;

int64_t TIEMediaGraph::AdmittedPixels(int64_t Bytes) {
  // What the read budget admits: the video data's pixels at the densest coding, within the memory
  // limit at VideoBytesPerPixel; FFmpeg's decoders take at most INT_MAX.
  const double held = (static_cast<double>(std::max<int64_t>(Bytes, 0)) + 1024) * VideoPixelsPerByte;
  const double fits = static_cast<double>(TIEReadBudget::MemoryLimit()) / VideoBytesPerPixel;
  return static_cast<int64_t>(std::min({held, fits, 2147483647.0}));
}

TIEMediaGraph::TIEMediaGraph() = default;

TIEMediaGraph::~TIEMediaGraph() { Close(); }

void TIEMediaGraph::Close() {
  StopThread();
  FinishOutput();
  std::lock_guard<std::mutex> lock(FLock);
  FImpl.reset();
  FState = mgsStopped;
  FCurrent = -1;
  FWidth = FHeight = 0;
  FFormatName.clear();
  FAvgTimePerFrame = 0;
  ClearIndex();
  FHaveFrame = false;
  if (FHoldsHeap) {
    FHoldsHeap = false;
    iemedia::ReleaseHeapRoom();
  }
}

void TIEMediaGraph::ClearIndex() {
  FPackets.clear();
  FRankOf.clear();
  FPacketOfRank.clear();
  FRankOfFrame.clear();
  FPrefix = 0;
  FTimeOfRank.clear();
  FKeys.clear();
  PublishTimes({});
}

bool TIEMediaGraph::Open(const std::string& FileName, std::string& Error) {
  Close();
  if (!FFmpegLoad()) {
    Error = kNoMediaLibraries;
    return false;
  }
  iemedia::HoldHeapRoom();
  FHoldsHeap = true;
  std::unique_ptr<TImpl> impl = OpenReader(FileName, Error);
  if (!impl) return false;
  AVStream* st = impl->Format->streams[impl->Stream];

  // The packets whose pictures a decoder may show otherwise than the index says (damaged, sharing
  // a presentation time, out of time): the groups of pictures around them are decoded below.
  std::vector<int64_t> suspects;
  std::vector<TMpeg4Vop> vops;  // MPEG-4 part 2: per packet, its first picture
  int64_t lastDuration = 0;
  bool cut = false;
  if (!ReadPacketIndex(*impl, suspects, vops, lastDuration, cut, Error)) return false;
  // The decoder itself takes the packets as they are stored, as a player's does: the decoder of
  // packed streams unpacks them on its own, and where a packet is damaged, dropped or doubled it
  // keeps or lets go of a packed B-frame otherwise than the filter (the filter only told the
  // kinds of the pictures for the index).
  FF.av_bsf_free(&impl->Unpack);
  if (FPackets.empty()) {
    ClearIndex();
    Error = "No video frame in " + FileName;
    return false;
  }
  // A position or time shared by two packets (some containers give the position of the block
  // that holds several) tells nothing.
  {
    std::unordered_map<int64_t, int> pos, dts;
    for (const TPacketInfo& p : FPackets) {
      if (p.Pos >= 0) ++pos[p.Pos];
      if (p.Dts != AV_NOPTS_VALUE) ++dts[p.Dts];
    }
    for (const auto& [k, n] : pos)
      if (n > 1) impl->PacketAtPos.erase(k);
    for (const auto& [k, n] : dts)
      if (n > 1) impl->PacketAtDts.erase(k);
  }
  AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  FAvgTimePerFrame = rate.num > 0 && rate.den > 0 ? FF.av_rescale(10000000, rate.den, rate.num) : 0;
  // The times of a packed stream's packets are those of the packets as they were stored (the
  // demuxer guessed some for the packed layout): they are not the frames' times.
  OrderByHeaders(*impl, suspects);
  BuildRanks(st->codecpar->video_delay, impl->TimeBase.num, impl->TimeBase.den, impl->Repacked, impl->KeysRead);
  if (impl->Mpeg4) {
    // The encoder the user data names, in the extra data and the packets: ffmpeg's alone, of a
    // version its decoder has no workaround for (see TImpl::GuessesPaddingOnly).
    int lavc = impl->ExtraLavc;
    for (const TMpeg4Vop& v : vops)
      if (v.Lavc >= 0) lavc = lavc < 0 ? v.Lavc : std::min(lavc, v.Lavc);
    impl->GuessesPaddingOnly = lavc >= 58;
    Mpeg4TimeSuspects(vops, suspects, impl->ExtraLayer, impl->ExtraObject, impl->ExtraProfile);
    // The pictures where a decoder started afresh counts the times of the pictures after them
    // otherwise than a reading from the first packet (see TPacketInfo::ColourFromBefore): one
    // that reading comes to with another clock, or one without a group of pictures' header where
    // a later packet has one (a stream whose encoder writes none after the first keeps its seconds
    // in step whatever the start). Seed 308 of the damage table's B-frames' rows: a P-picture damaged into an I-picture
    // (packet 31), a key frame without the header: a window decoded at opening from there showed
    // the B-picture after the next key frame, which the reading from the first packet passes over
    // (its references' times the same), and a long clip counted 60 frames where ffmpeg shows 59.
    bool groupAfter = false;
    for (size_t d = std::min(vops.size(), FPackets.size()); d-- > 0;) {
      const TMpeg4Vop& v = vops[d];
      if (v.ClockFromBefore || (v.SecondsFromBefore && groupAfter)) FPackets[d].ColourFromBefore = true;
      groupAfter = groupAfter || v.Group >= 0;
    }
  } else {
    // Packets sharing a presentation time: their order is the decoder's, which the times do not
    // tell.
    std::unordered_map<int64_t, int> shared;
    for (const TPacketInfo& p : FPackets)
      if (p.Pts != AV_NOPTS_VALUE) ++shared[p.Pts];
    for (size_t d = 0; d < FPackets.size(); ++d)
      if (FPackets[d].Pts != AV_NOPTS_VALUE && shared[FPackets[d].Pts] > 1) suspects.push_back(static_cast<int64_t>(d));
  }
  if (!impl->Mpeg2Checked) {  // MPEG-1 and MPEG-2: its headers told (see TakeMpeg2Headers)
    impl->LeadingB.assign(FPackets.size(), 0);
    char reference = 0;  // the kind of the last picture before, B-pictures and uncoded ones aside
    for (size_t d = 0; d < FPackets.size(); ++d) {
      const char kind = FPackets[d].Vop;
      impl->LeadingB[d] = kind == 'B' && reference == 'I';
      if (kind != 'B' && kind != 'N') reference = kind;
    }
  }
  const std::shared_ptr<const TFrameTimes> placed = FTimes.Load();
  if (placed->Times.empty()) {
    ClearIndex();
    Error = "No video frame in " + FileName;
    return false;
  }
  int64_t lastLength = lastDuration > 0 ? To100ns(lastDuration, impl->TimeBase) : FAvgTimePerFrame;
  if (lastLength <= 0 && placed->Times.size() > 1) lastLength = placed->Times[1] - placed->Times[0];
  FLastLength = lastLength;
  SetFrameTimes();  // the duration with the last frame's length

  FWidth = impl->Codec->width;
  FHeight = impl->Codec->height;
  if (FWidth <= 0 || FHeight <= 0) {
    ClearIndex();
    FWidth = FHeight = 0;
    Error = "The video of " + FileName + " has no size";
    return false;
  }
  // The clip's picture, declared to the read budget before any of its frames is decoded (see
  // VideoBytesPerPixel), backed by its video packets' bytes, each counted once; the decoders are
  // held to the pixels those bytes allow.
  {
    const TIEReadBudget::TScope budget;
    int64_t unplaced = impl->FileBytes;  // packets of no known position are counted past the file
    for (const TPacketInfo& p : FPackets) {
      if (p.Pos >= 0) {
        TIEReadBudget::AddCoded(p.Pos, p.Size);
      } else {
        TIEReadBudget::AddCoded(unplaced, p.Size);
        unplaced += std::max(p.Size, 0);
      }
    }
    const int64_t coded = TIEReadBudget::CodedBytes();
    if (!TIEReadBudget::Admit("video frame", FWidth, FHeight, VideoBytesPerPixel, -1, coded, VideoPixelsPerByte)) {
      ClearIndex();
      FWidth = FHeight = 0;
      Error = "Cannot play " + FileName + ": " + TIEReadBudget::Refusal();
      return false;
    }
    impl->MaxPixels = std::max(AdmittedPixels(coded), static_cast<int64_t>(FWidth) * FHeight);
    impl->Codec->max_pixels = impl->MaxPixels;
  }
  impl->Suspected = !suspects.empty();
  impl->PacketTable = &FPackets;
  impl->Decoded = &FPicturesDecoded;
  impl->PacketsRead = &FVideoPacketsRead;
  std::lock_guard<std::mutex> lock(FLock);
  FImpl = std::move(impl);
  // The readings here tell whether the clip is damaged, and so how every frame of it is decoded:
  // they run on one thread, since a decoder on several reports damage or not as its threads go.
  // An undamaged clip is then decoded on as many threads as asked.
  FImpl->Judging = true;
  // No frame is shown yet: the first frame's picture, where a reading here gives it, goes into
  // the scaler's rows as it comes (see TImpl::Kept).
  FImpl->KeepInRows = true;
  FImpl->KeepWidth = FWidth;
  FImpl->KeepHeight = FHeight;
  ObserveStart();
  if (cut) {
    DropUndecodableTail();
    if (FrameCount() == 0) {
      FImpl.reset();
      ClearIndex();
      Error = "No video frame in " + FileName;
      return false;
    }
  }
  PlaceAsDecoded(std::move(suspects));
  FImpl->Judging = false;
  if (FrameCount() == 0) {
    FImpl.reset();
    ClearIndex();
    Error = "No video frame in " + FileName;
    return false;
  }
  const bool first = DecodeAt(0);
  FImpl->KeepInRows = false;
  if (!first) {
    const bool overWork = FImpl->OverWork;
    FImpl.reset();
    ClearIndex();
    Error = overWork ? "The first frame of " + FileName + " needs more decoding than its video data allow"
                     : "The first frame of " + FileName + " does not decode";
    return false;
  }
  FState = mgsStopped;
  return true;
}

int64_t TIEMediaGraph::FrameCount() const { return static_cast<int64_t>(FTimes.Load()->Times.size()); }

int64_t TIEMediaGraph::Duration() const { return FTimes.Load()->Duration; }

int64_t TIEMediaGraph::AvgTimePerFrame() const { return FTimes.Load()->AvgTimePerFrame; }

int64_t TIEMediaGraph::FrameTime(int64_t Index) const {
  const std::shared_ptr<const TFrameTimes> table = FTimes.Load();
  const std::vector<int64_t>& times = table->Times;
  if (times.empty() || Index < 0) return 0;
  if (Index >= static_cast<int64_t>(times.size())) return table->Duration;
  return times[static_cast<size_t>(Index)];
}

int64_t TIEMediaGraph::FrameAtTime(int64_t Time) const {
  const std::shared_ptr<const TFrameTimes> table = FTimes.Load();
  const std::vector<int64_t>& times = table->Times;
  auto it = std::upper_bound(times.begin(), times.end(), Time);
  if (it == times.begin()) return 0;
  return static_cast<int64_t>(it - times.begin()) - 1;
}

void TIEMediaGraph::PublishTimes(std::vector<int64_t> Times) {
  auto table = std::make_shared<TFrameTimes>();
  table->Duration = Times.empty() ? 0 : Times.back() + std::max<int64_t>(FLastLength, 0);
  table->AvgTimePerFrame = FAvgTimePerFrame;
  table->Times = std::move(Times);
  FTimes.Store(std::move(table));
}

bool TIEMediaGraph::SeekFrame(int64_t Index) {
  const auto fail = [this](std::string Why) {
    std::lock_guard<std::mutex> lock(FSeekErrorLock);
    FSeekError = std::move(Why);
    return false;
  };
  if (!FImpl) return fail("No clip is open");
  const int64_t count = FrameCount();
  if (Index < 0 || Index >= count)
    return fail("Frame " + std::to_string(Index) + " is outside " + FImpl->FileName + ", which has " + std::to_string(count) + " frames");
  bool wasRunning = FState == mgsRunning;
  StopThread();
  bool ok;
  std::string why;
  {
    std::lock_guard<std::mutex> lock(FLock);
    ok = DecodeAt(Index);
    if (!ok) why = RefusalOf(Index);
  }
  if (wasRunning) Run();
  fail(std::move(why));  // empty when the frame is shown
  return ok;
}

std::string TIEMediaGraph::SeekError() const {
  std::lock_guard<std::mutex> lock(FSeekErrorLock);
  return FSeekError;
}

std::string TIEMediaGraph::RefusalOf(int64_t Index) const {
  const TImpl& m = *FImpl;
  const std::string frame = "Frame " + std::to_string(Index) + " of " + m.FileName + " cannot be shown: ";
  if (m.RefusedUnseen)
    return frame + "its decoder drops a picture for damage that no header shows, so only a reading of the clip from its "
                   "start tells which picture is this frame, and that reading takes longer than a seek may";
  if (m.RefusedAtOnce && !m.OverWork)
    return frame + "it is made from a damaged picture, which decodes as written only when the clip is read from its "
                   "start, and that reading takes longer than a seek may";
  if (m.OverWork) return frame + "it needs more decoding than the clip's video data allow";
  if (m.OverTime) return frame + "decoding it takes longer than a seek may";
  return frame + "it does not decode";
}

int64_t TIEMediaGraph::PictureBuffersMade() const { return FImpl ? FImpl->Pictures->Made() : 0; }

int64_t TIEMediaGraph::HugePageBlocks() { return iemedia::TPictureMemory::HugeBlocks(); }

bool TIEMediaGraph::LoadLibraries() { return FFmpegLoad(); }

int64_t TIEMediaGraph::LibraryLoads() { return iemedia::FFmpegLoads(); }

int64_t TIEMediaGraph::HeapRoomBytes() { return iemedia::HeapRoomNow(); }

int64_t TIEMediaGraph::HeapPicturePlanes() { return iemedia::TPicturePool::HeapPlanes(); }

bool TIEMediaGraph::CopyFrame(std::vector<uint8_t>& Pixels) {
  std::lock_guard<std::mutex> lock(FLock);
  if (!FImpl || !FHaveFrame) return false;
  const iemedia::TScalerRows& rows = FImpl->ScalerRows;
  const size_t rowLen = static_cast<size_t>(FWidth) * 3;
  if (static_cast<size_t>(rows.Stride) == rowLen) {
    Pixels.assign(rows.Data, rows.Data + rowLen * static_cast<size_t>(FHeight));
    return true;
  }
  Pixels.resize(rowLen * static_cast<size_t>(FHeight));
  for (int y = 0; y < FHeight; ++y) std::memcpy(Pixels.data() + rowLen * static_cast<size_t>(y), rows.Row(y), rowLen);
  return true;
}

bool TIEMediaGraph::CopyFrameRows(const std::function<uint8_t*(int Row)>& RowOf) {
  std::lock_guard<std::mutex> lock(FLock);
  if (!FImpl || !FHaveFrame) return false;
  const iemedia::TScalerRows& rows = FImpl->ScalerRows;
  const size_t rowLen = static_cast<size_t>(FWidth) * 3;
  for (int y = 0; y < FHeight; ++y) std::memcpy(RowOf(y), rows.Row(y), rowLen);
  return true;
}

void TIEMediaGraph::StopThread() {
  if (FThread.joinable()) {
    FStopRequest = true;
    FThread.join();
  }
  FStopRequest = false;
}

void TIEMediaGraph::SetOutput(const std::string& FileName, TIEMediaWriter::TKind Kind) {
  FinishOutput();
  FOutputName = FileName;
  FOutputKind = Kind;
}

void TIEMediaGraph::WriteCurrent() {
  if (FOutputName.empty() || !FImpl || !FHaveFrame) return;
  const int64_t current = FCurrent.load();
  if (!FWriter) {
    FWriter = std::make_unique<TIEMediaWriter>();
    FOutputError.clear();
    const std::shared_ptr<const TFrameTimes> table = FTimes.Load();
    const std::vector<int64_t>& times = table->Times;
    const int64_t frameTime = FAvgTimePerFrame > 0 ? FAvgTimePerFrame : (times.size() > 1 ? times[1] - times[0] : 400000);
    if (!FWriter->Open(FOutputName, FOutputKind, FWidth, FHeight, frameTime, FOutputError)) {
      FOutputName.clear();  // nothing more is tried
      FWriter.reset();
      return;
    }
    FLastWritten = -1;
  }
  if (current == FLastWritten) return;
  // The writer takes rows packed tightly: the scaler's are, unless the width is not a multiple
  // of its block of pixels.
  const iemedia::TScalerRows& rows = FImpl->ScalerRows;
  const size_t rowLen = static_cast<size_t>(FWidth) * 3;
  std::vector<uint8_t> packed;
  if (static_cast<size_t>(rows.Stride) != rowLen) {
    packed.resize(rowLen * static_cast<size_t>(FHeight));
    for (int y = 0; y < FHeight; ++y) std::memcpy(packed.data() + rowLen * static_cast<size_t>(y), rows.Row(y), rowLen);
  }
  if (!FWriter->WriteFrame(packed.empty() ? rows.Data : packed.data(), CurrentTime()) && FOutputError.empty())
    FOutputError = "Cannot write a frame to " + FOutputName;
  FLastWritten = current;
}

void TIEMediaGraph::FinishOutput() {
  if (!FWriter) return;
  if (!FWriter->Close() && FOutputError.empty()) FOutputError = "Cannot finish " + FOutputName;
  FWriter.reset();
  FLastWritten = -1;
}

void TIEMediaGraph::Run() {
  if (!FImpl || FState == mgsRunning) return;
  StopThread();
  {
    std::lock_guard<std::mutex> lock(FLock);
    WriteCurrent();
  }
  FState = mgsRunning;
  FThread = std::thread([this] { PlayLoop(); });
}

void TIEMediaGraph::Pause() {
  if (!FImpl) return;
  StopThread();
  FState = mgsPaused;
}

void TIEMediaGraph::Stop() {
  if (!FImpl) return;
  StopThread();
  FinishOutput();
  FState = mgsStopped;
}

void TIEMediaGraph::PlayLoop() {
  // Frames are shown at the stream's pace from the current frame on.
  const auto start = SteadyClock::now();
  const int64_t startTime = CurrentTime();
  for (;;) {
    if (FStopRequest) return;
    int64_t index = -1;
    bool got;
    {
      std::lock_guard<std::mutex> lock(FLock);
      got = DecodeNext(index);
      if (got) WriteCurrent();
    }
    if (!got) {
      if (!FStopRequest && OnEvent) OnEvent(IEMediaEventComplete);
      return;
    }
    const auto due = start + std::chrono::microseconds((FrameTime(index) - startTime) / 10);
    while (!FStopRequest && SteadyClock::now() < due)
      std::this_thread::sleep_for(std::min<SteadyClock::duration>(due - SteadyClock::now(), std::chrono::milliseconds(5)));
    if (FStopRequest) return;
    if (OnNewFrame) OnNewFrame();
  }
}
