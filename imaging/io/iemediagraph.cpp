// The media graph over FFmpeg: see iemediagraph.h.
#include "imaging/io/iemediagraph.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/rtl/dynlib.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
#include <libavutil/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// FFmpeg is opened at first use with dlopen, not linked: its libraries pull in more than a
// hundred others (every codec's), which a program that never plays a clip would load, relocate
// and map at each start. Only the headers are used at build time; the sonames follow them.
#define ORV_FFMPEG_FUNCTIONS(X)                                                                    \
  X(av_d2q) X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer) X(av_frame_make_writable)    \
  X(av_frame_unref) X(av_log_set_level) X(av_rescale) X(av_rescale_q)                              \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_rescale_ts) X(av_packet_unref)                  \
  X(avcodec_alloc_context3) X(avcodec_find_encoder) X(avcodec_flush_buffers)                       \
  X(avcodec_free_context) X(avcodec_open2) X(avcodec_parameters_from_context)                      \
  X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_receive_packet)              \
  X(avcodec_send_frame) X(avcodec_send_packet) X(avcodec_parameters_copy)                           \
  X(av_bsf_get_by_name) X(av_bsf_alloc) X(av_bsf_init) X(av_bsf_send_packet)                       \
  X(av_bsf_receive_packet) X(av_bsf_flush) X(av_bsf_free)                                          \
  X(av_find_best_stream) X(av_interleaved_write_frame) X(av_read_frame) X(av_seek_frame)           \
  X(av_write_trailer) X(avformat_alloc_context) X(avformat_alloc_output_context2)                  \
  X(avformat_close_input) X(avformat_find_stream_info) X(avformat_free_context)                    \
  X(avformat_index_get_entries_count)                                                              \
  X(avformat_new_stream) X(avformat_open_input) X(avformat_write_header) X(avio_closep)            \
  X(avio_open)                                                                                     \
  X(sws_freeContext) X(sws_getCachedContext) X(sws_scale) X(sws_setColorspaceDetails)              \
  X(sws_getCoefficients)

struct TFFmpegApi {
  bool Loaded = false;
#define X(name) decltype(&::name) name = nullptr;
  ORV_FFMPEG_FUNCTIONS(X)
#undef X
};
TFFmpegApi FF;

#define ORV_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

// Opens the libraries and resolves every function once; false (and nothing kept) when a library
// or any of its functions is missing. The libraries stay mapped once loaded: threads and exit
// handlers they start point into them.
bool FFmpegLoad() {
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  if (FF.Loaded) return true;
  const char* names[] = {ORV_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), ORV_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
                         ORV_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
                         ORV_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR)};
  void* libs[4] = {};
  bool all = true;
  for (int i = 0; i < 4 && all; ++i) all = (libs[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL)) != nullptr;
  TFFmpegApi api;
  // Each function is looked up in the library that has it (a handle also reaches the libraries
  // it depends on, so the last one that has it is as good as any).
  auto resolve = [&](auto* slot, const char* name) {
    for (void* lib : libs)
      if (lib && ResolveLibraryFunction(lib, slot, name)) return true;
    return false;
  };
#define X(name) all = all && resolve(&api.name, #name);
  ORV_FFMPEG_FUNCTIONS(X)
#undef X
  if (!all) {
    for (void* lib : libs)
      if (lib) dlclose(lib);
    return false;
  }
  // Failures reach the caller as errors; the libraries' own log lines would only be noise.
  api.av_log_set_level(AV_LOG_QUIET);
  api.Loaded = true;
  FF = api;
  return true;
}

constexpr const char* kNoMediaLibraries = "The media libraries (FFmpeg) cannot be loaded";

int64_t To100ns(int64_t Value, AVRational Base) {
  return FF.av_rescale_q(Value, Base, AVRational{1, 10000000});
}

// Bits of an MPEG-4 part 2 header, first bit the highest of the first byte; reading past the end
// gives zeros and sets Failed.
struct TBits {
  const uint8_t* Data;
  size_t Size, At = 0;  // At in bits
  bool Failed = false;
  uint32_t Get(int N) {
    uint32_t v = 0;
    for (int i = 0; i < N; ++i, ++At) {
      if (At >= Size * 8) {
        Failed = true;
        return 0;
      }
      v = (v << 1) | ((Data[At >> 3] >> (7 - (At & 7))) & 1u);
    }
    return v;
  }
};

// The length in bits of the time increments of a video object layer header (the bytes after its
// start code): enough bits for its time resolution less one; -1 when the header does not say.
int VolTimeIncrementBits(const uint8_t* Data, size_t Size) {
  TBits b{Data, Size};
  b.Get(1);  // random access
  b.Get(8);  // object type
  uint32_t version = 1;
  if (b.Get(1)) {  // layer identifier: version and priority
    version = b.Get(4);
    b.Get(3);
  }
  if (b.Get(4) == 15) b.Get(16);  // an extended pixel aspect ratio
  if (b.Get(1)) {                 // control parameters: chroma format, low delay, buffer
    b.Get(3);
    if (b.Get(1)) {
      for (int i = 0; i < 5; ++i) b.Get(15);
      b.Get(4);
    }
  }
  const uint32_t shape = b.Get(2);
  if (shape == 3 && version != 1) b.Get(4);  // grey scale shape extension
  if (b.Get(1) != 1) return -1;              // marker
  const uint32_t resolution = b.Get(16);
  if (b.Get(1) != 1 || b.Failed || resolution == 0) return -1;
  int bits = 1;
  while ((1u << bits) < resolution) ++bits;
  return bits;
}

// The kind of the first picture in an MPEG-4 part 2 packet: 'I', 'P', 'B', 'S' (sprite), 'N' for
// a picture that is not coded (its decoder shows nothing for it), 0 when the packet has none.
// The headers of a video object layer met on the way set TimeBits, the length of the time
// increment that comes before the coded flag (-1 until one is met: the picture counts as coded).
char Mpeg4PictureKind(const uint8_t* Data, size_t Size, int& TimeBits) {
  for (size_t i = 0; i + 4 < Size; ++i) {
    if (Data[i] != 0 || Data[i + 1] != 0 || Data[i + 2] != 1) continue;
    const uint8_t code = Data[i + 3];
    if (code >= 0x20 && code <= 0x2F) {  // a video object layer
      const int bits = VolTimeIncrementBits(Data + i + 4, Size - i - 4);
      if (bits > 0) TimeBits = bits;
    } else if (code == 0xB6) {  // a picture
      TBits b{Data + i + 4, Size - i - 4};
      const char kind = "IPBS"[b.Get(2)];
      if (TimeBits <= 0) return kind;
      for (int seconds = 0; b.Get(1) && !b.Failed; ++seconds)
        if (seconds > 60) return kind;
      const bool marker1 = b.Get(1) == 1;
      b.Get(TimeBits);
      const bool marker2 = b.Get(1) == 1;
      const bool coded = b.Get(1) == 1;
      // Markers out of place: the header is not as the layer header said; the picture counts.
      if (b.Failed || !marker1 || !marker2) return kind;
      return coded ? kind : 'N';
    }
    i += 2;
  }
  return 0;
}

// Rows of blue-green-red pixels for the scaler. It reads and writes whole blocks of pixels: with
// rows packed tightly, a row whose width is not a multiple of its block keeps its last pixels
// unwritten (black) on the way out and is read or written past the end of the buffer. The rows
// are padded to a multiple of 64 pixels, the first starting at a 64-byte boundary.
struct TScalerRows {
  static constexpr size_t kAlign = 64;
  std::vector<uint8_t> Buffer;
  uint8_t* Data = nullptr;
  int Stride = 0;  // bytes from one row to the next

  void Size(int W, int H) {
    const size_t stride = (static_cast<size_t>(W) + kAlign - 1) / kAlign * kAlign * 3;
    Buffer.resize(stride * static_cast<size_t>(H) + kAlign);
    const size_t misaligned = reinterpret_cast<uintptr_t>(Buffer.data()) % kAlign;
    Data = Buffer.data() + (misaligned ? kAlign - misaligned : 0);
    Stride = static_cast<int>(stride);
  }
  uint8_t* Row(int Y) const { return Data + static_cast<size_t>(Stride) * static_cast<size_t>(Y); }
};

}  // namespace

struct TIEMediaGraph::TImpl {
  AVFormatContext* Format = nullptr;
  std::string FileName;
  const AVCodec* Decoder = nullptr;
  AVCodecContext* Codec = nullptr;
  // MPEG-4 part 2 streams pass through FFmpeg's unpacking filter: the AVI files of some encoders
  // pack a B-frame into the packet of the frame before it and leave a small placeholder packet
  // in its place; the filter moves each B-frame into its placeholder, one packet out for each in.
  AVBSFContext* Unpack = nullptr;
  int UnpackInSize = 0;  // the size of the packet last given to the filter
  bool Repacked = false;  // the filter changed a packet: the stream was packed
  SwsContext* Scaler = nullptr;
  TScalerRows ScalerRows;  // its output, copied into FPixels
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  int Stream = -1;
  AVRational TimeBase{1, 1};
  int64_t Deadline = 0;  // milliseconds of TIEMediaGraph::ClockMs
  bool AtEnd = false;  // the demuxer is exhausted and the decoder drained
  bool Drained = false;  // the end was sent to the decoder
  int64_t NextPacket = -1;  // decode index of the next video packet read, -1 unknown
  int64_t LastRank = -1;    // rank of the last frame the decoder gave since it was flushed
  int64_t LastFrame = -1;   // frame index of the last frame it gave, -1 none or unknown
  bool FromStart = false;   // the decoder was restarted at the first packet
  int64_t Outputs = 0;      // the frames it gave since then
  bool Mpeg4 = false;       // an MPEG-4 part 2 stream (the kinds of its pictures are read)
  int TimeBits = -1;        // its time increment length (see Mpeg4PictureKind)
  // Per packet: a B-picture that follows an I-picture in decode order and is shown before it
  // (it needs the picture before that I-picture).
  std::vector<char> LeadingB;
  int64_t HoldAfter = -1;  // the key frame a seek started at, while its leading B-pictures come
  std::unordered_map<int64_t, int64_t> PacketAtPos;  // byte position -> decode index
  std::unordered_map<int64_t, int64_t> PacketAtDts;  // decode time -> decode index

  static int Interrupt(void* Opaque) {
    auto* self = static_cast<TImpl*>(Opaque);
    return TIEMediaGraph::ClockMs() > self->Deadline ? 1 : 0;
  }
  void Arm() { Deadline = TIEMediaGraph::ClockMs() + OperationTimeoutMs; }

  // Opens the file again, its demuxer at the first packet: some demuxers cannot seek to the
  // packets before the first key frame they know. False (the demuxer kept) when that fails.
  bool Reopen() {
    struct stat info {};
    if (::stat(FileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;  // as at Open
    AVFormatContext* f = FF.avformat_alloc_context();
    if (!f) return false;
    f->interrupt_callback.callback = &TImpl::Interrupt;
    f->interrupt_callback.opaque = this;
    if (FF.avformat_open_input(&f, FileName.c_str(), nullptr, nullptr) < 0) return false;  // f freed
    const AVCodecParameters* par = Format->streams[Stream]->codecpar;
    if (static_cast<int>(f->nb_streams) <= Stream || f->streams[Stream]->codecpar->codec_id != par->codec_id) {
      FF.avformat_close_input(&f);
      return false;
    }
    // The stream's parameters as the first opening found them (the new decoders' are taken
    // from them).
    FF.avcodec_parameters_copy(f->streams[Stream]->codecpar, par);
    FF.avformat_close_input(&Format);
    Format = f;
    return true;
  }

  // A new decoder for the stream (the one before freed). An MPEG-4 part 2 decoder that is only
  // flushed keeps some of what it read: the times of the pictures before, from which it works
  // out the field times of interlaced B-frames and whether a B-frame is in order, so it decodes
  // the frames after a seek differently from a decoder that reads the file from there.
  bool OpenDecoder() {
    FF.avcodec_free_context(&Codec);
    Codec = FF.avcodec_alloc_context3(Decoder);
    if (!Codec) return false;
    // As many decoding threads as processors; one for MPEG-4 part 2, whose decoder takes the
    // field times of interlaced B-frames from the first B-frame each of its threads meets, so
    // that with several threads its frames depend on how many there are.
    Codec->thread_count = Mpeg4 ? 1 : 0;
    return FF.avcodec_parameters_to_context(Codec, Format->streams[Stream]->codecpar) >= 0 &&
           FF.avcodec_open2(Codec, Decoder, nullptr) >= 0;
  }

  ~TImpl() {
    if (Scaler) FF.sws_freeContext(Scaler);
    FF.av_bsf_free(&Unpack);
    FF.av_frame_free(&Frame);
    FF.av_packet_free(&Packet);
    FF.avcodec_free_context(&Codec);
    if (Format) FF.avformat_close_input(&Format);
  }

  // The decode index of a packet just read: by its byte position, else following the one read
  // before, else by its decode time; -1 when none tells.
  int64_t Identify(const AVPacket* P) {
    if (P->pos >= 0) {
      auto it = PacketAtPos.find(P->pos);
      if (it != PacketAtPos.end()) return it->second;
    }
    if (NextPacket >= 0) return NextPacket;
    if (P->dts != AV_NOPTS_VALUE) {
      auto it = PacketAtDts.find(P->dts);
      if (it != PacketAtDts.end()) return it->second;
    }
    return -1;
  }

  // Sends the video packet in Packet, stamped with its decode index (Known, or as Identify
  // finds it). After a seek to an
  // I-picture, the B-pictures shown before it are not sent: the decoder cannot decode them
  // without the picture before it, and MPEG-4 part 2's would take its interval of B-frames from
  // the first one it meets (one that a reading from the start meets only after others).
  void Send(int64_t Known = -1) {
    const int64_t d = Known >= 0 ? Known : Identify(Packet);
    NextPacket = d >= 0 ? d + 1 : -1;
    const bool leading = d >= 0 && d < static_cast<int64_t>(LeadingB.size()) && LeadingB[static_cast<size_t>(d)];
    if (HoldAfter >= 0 && d > HoldAfter && leading) return;
    if (d != HoldAfter) HoldAfter = -1;
    Packet->pts = d >= 0 ? d : AV_NOPTS_VALUE;
    FF.avcodec_send_packet(Codec, Packet);
  }

  // Reads the next packet of the video stream into Packet (through the unpacking filter when
  // there is one): 0, or FFmpeg's error at the end of the file or on a read failure, AVERROR_EXIT
  // when the time is up.
  int ReadVideo() {
    for (;;) {
      if (Interrupt(this)) return AVERROR_EXIT;
      if (Unpack && FF.av_bsf_receive_packet(Unpack, Packet) == 0) {
        Repacked = Repacked || Packet->size != UnpackInSize;
        return 0;
      }
      const int r = FF.av_read_frame(Format, Packet);
      if (r < 0) return r;
      if (Packet->stream_index != Stream) {
        FF.av_packet_unref(Packet);
      } else if (!Unpack) {
        return 0;
      } else {
        UnpackInSize = Packet->size;
        if (FF.av_bsf_send_packet(Unpack, Packet) < 0) FF.av_packet_unref(Packet);
      }
    }
  }
  // Reads up to the next packet of the video stream into Packet; false at the end of the file,
  // on a read failure or when the time is up.
  bool ReadVideoPacket() { return ReadVideo() == 0; }

  // Receives the next decoded frame of the video stream; false at the end of the file, on a
  // read failure, when the time is up or when Budget video packets were read (it counts down).
  // A frame the decoder reports as failed is passed over, as a player goes on after it (each
  // such report counts against the budget too).
  bool Receive(int64_t& Budget) {
    for (;;) {
      int r = FF.avcodec_receive_frame(Codec, Frame);
      if (r == 0) return true;
      if (r == AVERROR_EOF) {
        AtEnd = true;
        return false;
      }
      if (r != AVERROR(EAGAIN)) {
        if (--Budget < 0) return false;
        continue;
      }
      if (Budget <= 0 || Interrupt(this)) return false;  // read enough, or too long
      r = ReadVideo();
      if (r < 0) {
        if (r == AVERROR_EXIT || Drained) return false;  // timed out, or nothing more comes
        FF.avcodec_send_packet(Codec, nullptr);  // drain the decoder
        Drained = true;
        continue;
      }
      Send();
      --Budget;
      FF.av_packet_unref(Packet);
    }
  }
};

static int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}
int64_t (*TIEMediaGraph::ClockMs)() = &SteadyMs;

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
  ClearIndex();
  FDuration = FAvgTimePerFrame = 0;
  FPixels.clear();
}

void TIEMediaGraph::ClearIndex() {
  FPackets.clear();
  FRankOf.clear();
  FPacketOfRank.clear();
  FRankOfFrame.clear();
  FPrefix = 0;
  FTimeOfRank.clear();
  FKeys.clear();
  FFrameTimes.clear();
}

bool TIEMediaGraph::Open(const std::string& FileName, std::string& Error) {
  Close();
  if (!FFmpegLoad()) {
    Error = kNoMediaLibraries;
    return false;
  }
  // Only ordinary files: a pipe without a writer or an endless device would block the reader
  // where no time bound reaches it.
  struct stat info {};
  if (::stat(FileName.c_str(), &info) != 0) {
    Error = "Cannot open " + FileName;
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    Error = "Not a media file: " + FileName;
    return false;
  }
  auto impl = std::make_unique<TImpl>();
  impl->FileName = FileName;
  impl->Format = FF.avformat_alloc_context();
  if (!impl->Format) {
    Error = "Out of memory";
    return false;
  }
  impl->Format->interrupt_callback.callback = &TImpl::Interrupt;
  impl->Format->interrupt_callback.opaque = impl.get();
  impl->Arm();
  if (FF.avformat_open_input(&impl->Format, FileName.c_str(), nullptr, nullptr) < 0) {
    impl->Format = nullptr;  // freed by the failed open
    Error = TImpl::Interrupt(impl.get()) ? "Reading " + FileName + " took too long" : "Not a media file: " + FileName;
    return false;
  }
  if (FF.avformat_find_stream_info(impl->Format, nullptr) < 0 || TImpl::Interrupt(impl.get())) {
    Error = TImpl::Interrupt(impl.get()) ? "Reading " + FileName + " took too long"
                                         : "Cannot read the streams of " + FileName;
    return false;
  }
  const AVCodec* decoder = nullptr;
  impl->Stream = FF.av_find_best_stream(impl->Format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (impl->Stream < 0 || !decoder) {
    Error = "No video stream that can be decoded in " + FileName;
    return false;
  }
  AVStream* st = impl->Format->streams[impl->Stream];
  impl->TimeBase = st->time_base;
  impl->Decoder = decoder;
  impl->Mpeg4 = st->codecpar->codec_id == AV_CODEC_ID_MPEG4;
  if (!impl->OpenDecoder()) {
    Error = "Cannot open the video decoder for " + FileName;
    return false;
  }
  impl->Packet = FF.av_packet_alloc();
  impl->Frame = FF.av_frame_alloc();
  if (!impl->Packet || !impl->Frame) {
    Error = "Out of memory";
    return false;
  }
  if (impl->Mpeg4 && st->codecpar->extradata)  // the layer header, where the container keeps it
    Mpeg4PictureKind(st->codecpar->extradata, static_cast<size_t>(std::max(st->codecpar->extradata_size, 0)), impl->TimeBits);
  if (impl->Mpeg4) {
    const AVBitStreamFilter* unpack = FF.av_bsf_get_by_name("mpeg4_unpack_bframes");
    if (unpack && FF.av_bsf_alloc(unpack, &impl->Unpack) >= 0) {
      impl->Unpack->time_base_in = st->time_base;
      if (FF.avcodec_parameters_copy(impl->Unpack->par_in, st->codecpar) < 0 || FF.av_bsf_init(impl->Unpack) < 0)
        FF.av_bsf_free(&impl->Unpack);
    }
  }
  {
    uint32_t tag = st->codecpar->codec_tag;
    std::string name;
    for (int i = 0; i < 4; ++i) {
      char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
      if (c >= 32 && c < 127) name += c;
    }
    FFormatName = name.size() == 4 ? name : std::string(decoder->name);
  }

  // Index: every video packet in decode order, from one pass over the file. A file whose
  // reading ends in an error or a damaged packet rather than at its end, or whose container's
  // index names more packets than it holds, was cut short.
  int64_t lastDuration = 0;
  bool cut = false;
  for (;;) {
    const int r = impl->ReadVideo();
    if (r == AVERROR_EXIT) {
      ClearIndex();
      Error = "Reading " + FileName + " took too long";
      return false;
    }
    if (r < 0) {
      cut = r != AVERROR_EOF;
      break;
    }
    const AVPacket* p = impl->Packet;
    const int64_t d = static_cast<int64_t>(FPackets.size());
    char vop = 0;
    if (impl->Mpeg4) {  // a packet without a picture shows nothing either
      vop = Mpeg4PictureKind(p->data, static_cast<size_t>(std::max(p->size, 0)), impl->TimeBits);
      if (vop == 0) vop = 'N';
    }
    FPackets.push_back({p->pos, p->dts, p->pts, p->size, (p->flags & AV_PKT_FLAG_KEY) != 0, (p->flags & AV_PKT_FLAG_DISCARD) == 0, vop});
    if (p->pos >= 0) impl->PacketAtPos.emplace(p->pos, d);
    if (p->dts != AV_NOPTS_VALUE) impl->PacketAtDts.emplace(p->dts, d);
    lastDuration = p->duration;
    cut = cut || (p->flags & AV_PKT_FLAG_CORRUPT) != 0;
    FF.av_packet_unref(impl->Packet);
  }
  cut = cut || FF.avformat_index_get_entries_count(st) > static_cast<int>(FPackets.size());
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
  BuildRanks(st->codecpar->video_delay, impl->TimeBase.num, impl->TimeBase.den, impl->Repacked);
  impl->LeadingB.assign(FPackets.size(), 0);
  char reference = 0;  // the kind of the last picture before, B-pictures and uncoded ones aside
  for (size_t d = 0; d < FPackets.size(); ++d) {
    const char kind = FPackets[d].Vop;
    impl->LeadingB[d] = kind == 'B' && reference == 'I';
    if (kind != 'B' && kind != 'N') reference = kind;
  }
  if (FFrameTimes.empty()) {
    ClearIndex();
    Error = "No video frame in " + FileName;
    return false;
  }
  int64_t lastLength = lastDuration > 0 ? To100ns(lastDuration, impl->TimeBase) : FAvgTimePerFrame;
  if (lastLength <= 0 && FFrameTimes.size() > 1) lastLength = FFrameTimes[1] - FFrameTimes[0];
  FDuration = FFrameTimes.back() + std::max<int64_t>(lastLength, 0);

  FWidth = impl->Codec->width;
  FHeight = impl->Codec->height;
  if (FWidth <= 0 || FHeight <= 0) {
    ClearIndex();
    FWidth = FHeight = 0;
    Error = "The video of " + FileName + " has no size";
    return false;
  }
  std::lock_guard<std::mutex> lock(FLock);
  FImpl = std::move(impl);
  ObserveStart();
  if (cut) {
    DropUndecodableTail();
    if (FFrameTimes.empty()) {
      FImpl.reset();
      ClearIndex();
      Error = "No video frame in " + FileName;
      return false;
    }
  }
  if (!FFrameTimes.empty()) FDuration = FFrameTimes.back() + std::max<int64_t>(lastLength, 0);
  if (!DecodeAt(0)) {
    FImpl.reset();
    ClearIndex();
    Error = "The first frame of " + FileName + " does not decode";
    return false;
  }
  FState = mgsStopped;
  return true;
}

int64_t TIEMediaGraph::FrameTime(int64_t Index) const {
  if (FFrameTimes.empty() || Index < 0) return 0;
  if (Index >= static_cast<int64_t>(FFrameTimes.size())) return FDuration;
  return FFrameTimes[static_cast<size_t>(Index)];
}

int64_t TIEMediaGraph::FrameAtTime(int64_t Time) const {
  auto it = std::upper_bound(FFrameTimes.begin(), FFrameTimes.end(), Time);
  if (it == FFrameTimes.begin()) return 0;
  return static_cast<int64_t>(it - FFrameTimes.begin()) - 1;
}

// The colour matrix of a frame for the scaler: the one the stream states (BT.601, BT.709,
// BT.2020, and the few others the scaler knows), BT.601 where it states none.
static int FrameMatrix(const AVFrame* Frame) {
  switch (Frame->colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;
  }
}

// A frame's pixel layout for the scaler, and whether its luma and chroma use the full range of
// their values rather than the limited (video) range: stated by the stream, or implied by a
// full-range ("J") pixel format, which is handed over as the plain format of the same layout
// (the scaler would take the J format as a new one at every frame and make itself again).
static AVPixelFormat FrameLayout(const AVFrame* Frame, bool& FullRange) {
  FullRange = true;
  switch (Frame->format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default:
      FullRange = Frame->color_range == AVCOL_RANGE_JPEG;
      return static_cast<AVPixelFormat>(Frame->format);
  }
}

// Converts the decoder's frame into FPixels, with the colour matrix and range the stream states,
// through Rows. Subsampled chroma is interpolated bicubically, as ffmpeg converts frames by
// default: bilinear chroma put 10-bit 4:2:0 frames (which, unlike 8-bit ones, go through the
// scaler's general filters) some 30 dB from ffmpeg's frames at sharp colour edges.
static bool ConvertFrame(AVFrame* Frame, SwsContext*& Scaler, TScalerRows& Rows, int W, int H,
                         std::vector<uint8_t>& Pixels) {
  if (Frame->width != W || Frame->height != H) return false;
  bool fullRange = false;
  const AVPixelFormat layout = FrameLayout(Frame, fullRange);
  Scaler = FF.sws_getCachedContext(Scaler, W, H, layout, W, H, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!Scaler) return false;
  // Set before every frame, not only when the matrix or range changes: after converting a 4:4:4
  // frame the scaler is back at BT.601 limited range, and 4:4:4 frames stating BT.709 or full
  // range came out as BT.601 limited from the second conversion on (a few microseconds a frame). Red, green and
  // blue take the whole range; the table of the output side is not used for them. A frame that
  // is not YUV has no matrix, which the scaler refuses: nothing to set.
  FF.sws_setColorspaceDetails(Scaler, FF.sws_getCoefficients(FrameMatrix(Frame)), fullRange ? 1 : 0,
                              FF.sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  Rows.Size(W, H);
  uint8_t* dst[4] = {Rows.Data, nullptr, nullptr, nullptr};
  int dstStride[4] = {Rows.Stride, 0, 0, 0};
  if (FF.sws_scale(Scaler, Frame->data, Frame->linesize, 0, H, dst, dstStride) != H) return false;
  const size_t rowLen = static_cast<size_t>(W) * 3;
  Pixels.resize(rowLen * static_cast<size_t>(H));
  for (int y = 0; y < H; ++y)
    std::memcpy(Pixels.data() + rowLen * static_cast<size_t>(y), Rows.Row(y), rowLen);
  return true;
}

void TIEMediaGraph::BuildRanks(int VideoDelay, int TimeBaseNum, int TimeBaseDen, bool Untimed) {
  const AVRational timeBase{TimeBaseNum, TimeBaseDen};
  const int64_t n = static_cast<int64_t>(FPackets.size());
  FRankOf.assign(static_cast<size_t>(n), -1);
  FPacketOfRank.assign(static_cast<size_t>(n), -1);
  FPrefix = 0;
  int64_t places = n;  // the places in presentation order
  std::vector<int64_t> times(static_cast<size_t>(n), 0);  // per rank, stream time base
  auto place = [&](int64_t d, int64_t rank, int64_t time) {
    FRankOf[static_cast<size_t>(d)] = rank;
    FPacketOfRank[static_cast<size_t>(rank)] = d;
    times[static_cast<size_t>(rank)] = time;
  };
  // The step of the frame grid in the stream's time base.
  const int64_t step =
      std::max<int64_t>(FAvgTimePerFrame > 0 ? FF.av_rescale_q(FAvgTimePerFrame, AVRational{1, 10000000}, timeBase) : 1, 1);
  bool kinds = n > 0;
  for (const TPacketInfo& p : FPackets) kinds = kinds && p.Vop != 0;
  bool ranked = false;
  if (kinds) {
    // MPEG-4 part 2 with the kind of every picture known: the order its decoder shows them in.
    // A B-picture is shown when it is decoded, a reference picture (I, P, S) when the next one
    // is decoded (the last at the end); a picture not coded shows nothing. The key frames are
    // the I-pictures (the flags of a packed stream's placeholders say otherwise). The stored
    // times do not decide the order: some encoders give B-frames the times of the references
    // they follow.
    FKeys.clear();
    int64_t rank = 0, pending = -1;
    auto show = [&](int64_t d) { place(d, rank, rank); ++rank; };
    for (int64_t d = 0; d < n; ++d) {
      TPacketInfo& p = FPackets[static_cast<size_t>(d)];
      p.Key = p.Vop == 'I';
      if (p.Key) FKeys.push_back(d);
      if (p.Vop == 'N') {
        p.Shown = false;
      } else if (p.Vop == 'B') {
        show(d);
      } else {
        if (pending >= 0) show(pending);
        pending = d;
      }
    }
    if (pending >= 0) show(pending);
    places = rank;
    // Times: the packets' own ones in rising order when every packet has one (they are the
    // frames' times, whichever frame each was stored with), else one frame apart.
    std::vector<int64_t> stored;
    for (int64_t r = 0; r < places && !Untimed; ++r) {
      const int64_t t = FPackets[static_cast<size_t>(FPacketOfRank[static_cast<size_t>(r)])].Pts;
      if (t == AV_NOPTS_VALUE) break;
      stored.push_back(t);
    }
    std::sort(stored.begin(), stored.end());
    for (int64_t r = 0; r < places; ++r)
      times[static_cast<size_t>(r)] = static_cast<int64_t>(stored.size()) == places ? stored[static_cast<size_t>(r)] : r * step;
    ranked = true;
  }
  if (!kinds) {
    FKeys.clear();
    for (int64_t d = 0; d < n; ++d)
      if (FPackets[static_cast<size_t>(d)].Key) FKeys.push_back(d);
  }
  if (FKeys.empty() || FKeys.front() != 0) FKeys.insert(FKeys.begin(), 0);  // the decoder starts there
  int64_t known = 0;
  bool allDts = true;
  for (const TPacketInfo& p : FPackets) {
    known += p.Pts != AV_NOPTS_VALUE;
    allDts = allDts && p.Dts != AV_NOPTS_VALUE;
  }
  if (Untimed) {
    known = 0;
    VideoDelay = std::max(VideoDelay, 1);  // B-frames: only the key frames' places are known
  }
  if (ranked) {
  } else if (known == n) {
    // Every packet has its presentation time: the order of those times.
    std::vector<int64_t> order(static_cast<size_t>(n));
    for (int64_t d = 0; d < n; ++d) order[static_cast<size_t>(d)] = d;
    std::stable_sort(order.begin(), order.end(), [this](int64_t a, int64_t b) {
      return FPackets[static_cast<size_t>(a)].Pts < FPackets[static_cast<size_t>(b)].Pts;
    });
    for (int64_t r = 0; r < n; ++r) {
      const int64_t d = order[static_cast<size_t>(r)];
      place(d, r, FPackets[static_cast<size_t>(d)].Pts);
    }
    ranked = true;
  } else if (known > 0 && allDts && n > 1) {
    // Some times are missing (a container without presentation times, whose demuxer inferred
    // them for the frames shown as soon as they are decoded). The frames lie on a grid of one
    // step from the first decode time plus the decoder's delay; the known times take their
    // places, and the others take the free ones in decode order. Times off the grid or taken
    // twice leave the packets unranked.
    std::vector<int64_t> steps;
    for (int64_t d = 1; d < n; ++d) {
      const int64_t s = FPackets[static_cast<size_t>(d)].Dts - FPackets[static_cast<size_t>(d - 1)].Dts;
      if (s > 0) steps.push_back(s);
    }
    if (!steps.empty()) {
      std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
      const int64_t gridStep = steps[steps.size() / 2];
      const int64_t first = FPackets.front().Dts + std::max(VideoDelay, 0) * gridStep;
      std::vector<char> taken(static_cast<size_t>(n), 0);
      bool fits = true;
      for (int64_t d = 0; d < n && fits; ++d) {
        const int64_t t = FPackets[static_cast<size_t>(d)].Pts;
        if (t == AV_NOPTS_VALUE) continue;
        const int64_t slot = (t - first) / gridStep;
        fits = t >= first && (t - first) % gridStep == 0 && slot < n && !taken[static_cast<size_t>(slot)];
        if (fits) {
          taken[static_cast<size_t>(slot)] = 1;
          place(d, slot, t);
        }
      }
      int64_t slot = 0;
      for (int64_t d = 0; d < n && fits; ++d) {
        if (FPackets[static_cast<size_t>(d)].Pts != AV_NOPTS_VALUE) continue;
        while (taken[static_cast<size_t>(slot)]) ++slot;
        taken[static_cast<size_t>(slot)] = 1;
        place(d, slot, first + slot * gridStep);
      }
      ranked = fits;
      if (!fits) {
        FRankOf.assign(static_cast<size_t>(n), -1);
        FPacketOfRank.assign(static_cast<size_t>(n), -1);
      }
    }
  }
  if (!ranked) {
    // No presentation times: a key frame is shown after every frame decoded before it, and the
    // frames after it are counted as the decoder gives them. Without reordering that is the
    // decode order.
    for (int64_t d = 0; d < n; ++d) {
      const TPacketInfo& p = FPackets[static_cast<size_t>(d)];
      const int64_t t = Untimed ? AV_NOPTS_VALUE : p.Dts != AV_NOPTS_VALUE ? p.Dts : p.Pts;
      times[static_cast<size_t>(d)] = t;
      if (VideoDelay <= 0 || std::binary_search(FKeys.begin(), FKeys.end(), d)) {
        FRankOf[static_cast<size_t>(d)] = d;
        FPacketOfRank[static_cast<size_t>(d)] = d;
      }
    }
    // Times in decode order; any gap is filled from the one before at the frame rate.
    for (int64_t r = 0; r < n; ++r) {
      int64_t& t = times[static_cast<size_t>(r)];
      if (t == AV_NOPTS_VALUE || (r > 0 && t <= times[static_cast<size_t>(r - 1)]))
        t = r > 0 ? times[static_cast<size_t>(r - 1)] + step : 0;
    }
  }
  // The frames: the places of the packets shown (a place whose packet is not known yet is one).
  FRankOfFrame.clear();
  times.resize(static_cast<size_t>(places));
  FTimeOfRank = std::move(times);
  FTimeBaseNum = TimeBaseNum;
  FTimeBaseDen = TimeBaseDen;
  for (int64_t r = 0; r < places; ++r) {
    const int64_t d = FPacketOfRank[static_cast<size_t>(r)];
    if (d < 0 || FPackets[static_cast<size_t>(d)].Shown) FRankOfFrame.push_back(r);
  }
  SetFrameTimes();
}

void TIEMediaGraph::SetFrameTimes() {
  const int64_t count = static_cast<int64_t>(FRankOfFrame.size());
  const int64_t prefix = std::min(FPrefix, count);
  FFrameTimes.assign(static_cast<size_t>(count), 0);
  // The frames counted from the start one frame apart, then the others from their places' times.
  const int64_t step = std::max<int64_t>(FAvgTimePerFrame, 1);
  for (int64_t f = 0; f < prefix; ++f) FFrameTimes[static_cast<size_t>(f)] = f * step;
  if (prefix == count) return;
  const AVRational timeBase{FTimeBaseNum, FTimeBaseDen};
  const int64_t first = FTimeOfRank[static_cast<size_t>(FRankOfFrame[static_cast<size_t>(prefix)])];
  for (int64_t f = prefix; f < count; ++f)
    FFrameTimes[static_cast<size_t>(f)] =
        prefix * step + To100ns(FTimeOfRank[static_cast<size_t>(FRankOfFrame[static_cast<size_t>(f)])] - first, timeBase);
}

bool TIEMediaGraph::SeekToPacket(int64_t Packet) {
  TImpl& m = *FImpl;
  auto seekTime = [this](int64_t d) {
    const TPacketInfo& p = FPackets[static_cast<size_t>(d)];
    if (p.Dts == AV_NOPTS_VALUE) return p.Pts;
    return p.Pts == AV_NOPTS_VALUE ? p.Dts : std::min(p.Dts, p.Pts);
  };
  // First the key frame itself, then the start of the file; the demuxer must land on a key frame
  // at or before it (or on the first packet). A demuxer asked for a key frame may pass over
  // the packets before the first one it knows (a clip that starts inside a group of pictures):
  // then it is asked for any packet, and at last the file is opened again.
  for (int64_t target : {Packet, int64_t(0), int64_t(-1)})
  for (int flags : {AVSEEK_FLAG_BACKWARD, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY}) {
    if (target < 0) {
      if (flags != AVSEEK_FLAG_BACKWARD || !m.Reopen()) continue;
    } else {
      const int64_t t = seekTime(target);
      if (t == AV_NOPTS_VALUE || FF.av_seek_frame(m.Format, m.Stream, t, flags) < 0) continue;
    }
    m.NextPacket = -1;
    if (m.Unpack) FF.av_bsf_flush(m.Unpack);  // nothing held over from before the seek
    if (!m.ReadVideoPacket()) continue;
    int64_t landed = m.Identify(m.Packet);
    // A demuxer that lands inside the data of a packet (MPEG program streams) may first give a
    // piece of it and then the whole packet, without its position.
    if (landed >= 0 && m.Packet->size != FPackets[static_cast<size_t>(landed)].Size) {
      const int64_t pos = m.Packet->pos;
      FF.av_packet_unref(m.Packet);
      if (!m.ReadVideoPacket()) continue;
      if ((m.Packet->pos >= 0 && m.Packet->pos != pos) || m.Packet->size != FPackets[static_cast<size_t>(landed)].Size)
        landed = -1;
    }
    if (landed >= 0 && landed <= Packet && (landed == 0 || FPackets[static_cast<size_t>(landed)].Key)) {
      m.FromStart = landed == 0;
      m.HoldAfter = landed == 0 ? -1 : landed;
      m.Send(landed);
      FF.av_packet_unref(m.Packet);
      return true;
    }
    FF.av_packet_unref(m.Packet);
  }
  return false;
}

bool TIEMediaGraph::Restart(int64_t Key) {
  TImpl& m = *FImpl;
  // A new decoder rather than a flushed one, so that it decodes from Key as a decoder that
  // reads the file from there (from its start: as one that reads the whole file) does. A flushed
  // MPEG-4 part 2 decoder keeps its picture times; and a clip cut inside a group of pictures
  // starts with frames made over missing pictures, which a flushed H.265 decoder makes
  // differently. At a later key frame a flush does for the others (their threads start once).
  m.AtEnd = true;
  if (m.Mpeg4 || Key == 0) {
    if (!m.OpenDecoder()) return false;
  } else {
    FF.avcodec_flush_buffers(m.Codec);
  }
  m.AtEnd = m.Drained = false;
  m.LastRank = m.LastFrame = -1;
  m.Outputs = 0;
  if (SeekToPacket(Key)) return true;
  m.AtEnd = true;
  return false;
}

bool TIEMediaGraph::DecodeAt(int64_t Index) {
  if (!FImpl || Index < 0 || Index >= FrameCount()) return false;
  const int64_t current = FCurrent.load();
  // A frame shortly after the current one is reached by decoding on (sequential reads cost one
  // decode per frame); anything else, or a frame the decoder passed, seeks to a key frame.
  const bool onward = current >= 0 && Index > current && Index - current <= 64 && !FImpl->AtEnd &&
                      FImpl->LastFrame == current;
  if (onward && DecodeFrom(Index, true)) return true;
  return DecodeFrom(Index, false);
}

bool TIEMediaGraph::DecodeFrom(int64_t Index, bool Onward) {
  TImpl& m = *FImpl;
  m.Arm();
  if (!Onward) {
    // The last key frame that the wanted frame can be decoded from: at or before its packet in
    // decode order and not shown after it; the first packet for a frame counted from there.
    int64_t key = 0;
    if (Index >= FPrefix) {
      const int64_t wanted = FRankOfFrame[static_cast<size_t>(Index)];  // its place
      const int64_t packet = FPacketOfRank[static_cast<size_t>(wanted)];
      for (auto it = FKeys.rbegin(); it != FKeys.rend(); ++it) {
        const int64_t rank = FRankOf[static_cast<size_t>(*it)];
        if ((packet < 0 || *it <= packet) && rank >= 0 && rank <= wanted) {
          key = *it;
          break;
        }
      }
    }
    if (!Restart(key)) return false;
  }
  // At most every packet of the file plus the decoder's delay before the frame must appear.
  int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
  while (m.Receive(budget)) {
    const int64_t frame = FrameOfDecoded();
    if (frame == Index) {
      bool converted = ConvertFrame(m.Frame, m.Scaler, m.ScalerRows, FWidth, FHeight, FPixels);
      FF.av_frame_unref(m.Frame);
      if (!converted) break;
      FCurrent = Index;
      return true;
    }
    FF.av_frame_unref(m.Frame);
    if (frame > Index) break;
  }
  m.AtEnd = true;  // the decoder's place is unknown now: the next frame is sought afresh
  return false;
}

int64_t TIEMediaGraph::RankOfDecoded() {
  TImpl& m = *FImpl;
  // The frame's stamp is the decode index of its packet; a frame whose packet has no known
  // place follows the one before it.
  const int64_t d = m.Frame->pts;
  int64_t rank = d >= 0 && d < static_cast<int64_t>(FPackets.size()) ? FRankOf[static_cast<size_t>(d)] : -1;
  if (rank < 0) rank = m.LastRank >= 0 ? m.LastRank + 1 : -1;
  if (rank >= 0 && rank <= m.LastRank) rank = -1;  // out of order: the place is not known
  if (rank >= 0) m.LastRank = rank;
  return rank;
}

int64_t TIEMediaGraph::FrameOfDecoded() {
  TImpl& m = *FImpl;
  int64_t frame = -1;
  if (m.FromStart && m.Outputs < FPrefix) {
    frame = m.Outputs;  // counted from the first packet
  } else {
    const int64_t rank = RankOfDecoded();
    if (rank >= 0) {
      auto first = FRankOfFrame.begin() + static_cast<std::ptrdiff_t>(std::min<int64_t>(FPrefix, FrameCount()));
      auto it = std::lower_bound(first, FRankOfFrame.end(), rank);
      if (it != FRankOfFrame.end() && *it == rank) frame = it - FRankOfFrame.begin();
    }
  }
  if (m.FromStart) ++m.Outputs;
  m.LastFrame = frame;
  return frame;
}

void TIEMediaGraph::ObserveStart() {
  TImpl& m = *FImpl;
  const int64_t n = static_cast<int64_t>(FPackets.size());
  int64_t key = 0;  // the first key frame
  while (key < n && !FPackets[static_cast<size_t>(key)].Key) ++key;
  // A clip that starts with its key frame and places nothing before it shows nothing before it;
  // one without key frames keeps its places (it would be decoded whole here).
  if (key == n || (key == 0 && (FRankOfFrame.empty() || FRankOfFrame.front() >= FRankOf[0]))) return;
  m.Arm();
  if (!Restart(0)) return;
  std::vector<int64_t> seen;  // the packets of the frames given before the key frame's (-1 unknown)
  bool keySeen = false;
  int64_t budget = n + 64;
  while (!keySeen && m.Receive(budget)) {
    const int64_t d = m.Frame->pts;
    FF.av_frame_unref(m.Frame);
    if (d == key) keySeen = true;
    else seen.push_back(d >= 0 && d < n ? d : -1);
  }
  m.AtEnd = true;  // the next frame is sought afresh
  // The key frame's picture did not come (too long, a read failed, or it does not decode): the
  // places stand.
  const int64_t keyRank = FRankOf[static_cast<size_t>(key)];
  if (!keySeen || keyRank < 0) return;
  // The frames the places put before the key frame's, and their packets.
  size_t before = 0;
  while (before < FRankOfFrame.size() && FRankOfFrame[before] < keyRank) ++before;
  bool fits = before == seen.size();
  for (size_t i = 0; i < before && fits; ++i) {
    const int64_t d = FPacketOfRank[static_cast<size_t>(FRankOfFrame[i])];
    fits = d < 0 || d == seen[i];
  }
  if (fits) return;
  std::vector<int64_t> ranks(seen.size(), -1);
  ranks.insert(ranks.end(), FRankOfFrame.begin() + static_cast<std::ptrdiff_t>(before), FRankOfFrame.end());
  FRankOfFrame = std::move(ranks);
  FPrefix = static_cast<int64_t>(seen.size());
  SetFrameTimes();
}

void TIEMediaGraph::DropUndecodableTail() {
  TImpl& m = *FImpl;
  // Decodes from the last key frame to the end, noting the places of the frames that come out.
  const int64_t key = FKeys.back();
  const int64_t keyRank = FRankOf[static_cast<size_t>(key)];
  if (keyRank < 0 || FPrefix >= FrameCount()) return;
  m.Arm();
  if (!Restart(key)) return;
  m.FromStart = false;  // frames by their places only
  std::vector<char> decoded(FPackets.size(), 0);
  int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
  while (m.Receive(budget)) {
    const int64_t rank = RankOfDecoded();
    if (rank >= 0 && rank < static_cast<int64_t>(decoded.size())) decoded[static_cast<size_t>(rank)] = 1;
    FF.av_frame_unref(m.Frame);
  }
  m.AtEnd = true;  // the next frame is sought afresh
  // Only a read that reached the end tells which frames are missing.
  if (!m.Drained) return;
  std::vector<int64_t> ranks;
  for (size_t f = 0; f < FRankOfFrame.size(); ++f) {
    const int64_t r = FRankOfFrame[f];
    if (r < keyRank || decoded[static_cast<size_t>(r)]) ranks.push_back(r);
  }
  FRankOfFrame = std::move(ranks);
  SetFrameTimes();
}

bool TIEMediaGraph::DecodeNext(int64_t& Index) {
  if (!FImpl) return false;
  // The next frame; one that does not decode is passed over (a few at most, each a seek).
  const int64_t current = FCurrent.load();
  for (int64_t i = current + 1; i < FrameCount() && i <= current + 3; ++i)
    if (DecodeAt(i)) {
      Index = i;
      return true;
    }
  return false;
}

bool TIEMediaGraph::SeekFrame(int64_t Index) {
  if (!FImpl || Index < 0 || Index >= FrameCount()) return false;
  bool wasRunning = FState == mgsRunning;
  StopThread();
  bool ok;
  {
    std::lock_guard<std::mutex> lock(FLock);
    ok = DecodeAt(Index);
  }
  if (wasRunning) Run();
  return ok;
}

bool TIEMediaGraph::CopyFrame(std::vector<uint8_t>& Pixels) {
  std::lock_guard<std::mutex> lock(FLock);
  if (FPixels.empty()) return false;
  Pixels = FPixels;
  return true;
}

bool TIEMediaGraph::CopyFrameRows(const std::function<uint8_t*(int Row)>& RowOf) {
  std::lock_guard<std::mutex> lock(FLock);
  if (FPixels.empty()) return false;
  const size_t rowLen = static_cast<size_t>(FWidth) * 3;
  for (int y = 0; y < FHeight; ++y) std::memcpy(RowOf(y), FPixels.data() + rowLen * y, rowLen);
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
  if (FOutputName.empty() || FPixels.empty()) return;
  const int64_t current = FCurrent.load();
  if (!FWriter) {
    FWriter = std::make_unique<TIEMediaWriter>();
    FOutputError.clear();
    const int64_t frameTime =
        FAvgTimePerFrame > 0 ? FAvgTimePerFrame : (FrameCount() > 1 ? FFrameTimes[1] - FFrameTimes[0] : 400000);
    if (!FWriter->Open(FOutputName, FOutputKind, FWidth, FHeight, frameTime, FOutputError)) {
      FOutputName.clear();  // nothing more is tried
      FWriter.reset();
      return;
    }
    FLastWritten = -1;
  }
  if (current == FLastWritten) return;
  if (!FWriter->WriteFrame(FPixels.data(), CurrentTime()) && FOutputError.empty())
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
      if (OnEvent) OnEvent(IEMediaEventComplete);
      return;
    }
    const auto due = start + std::chrono::microseconds((FrameTime(index) - startTime) / 10);
    while (!FStopRequest && SteadyClock::now() < due)
      std::this_thread::sleep_for(std::min<SteadyClock::duration>(due - SteadyClock::now(), std::chrono::milliseconds(5)));
    if (FStopRequest) return;
    if (OnNewFrame) OnNewFrame();
  }
}

// ---------------------------------------------------------------- writer

struct TIEMediaWriter::TImpl {
  AVFormatContext* Format = nullptr;
  std::string FileName;
  const AVCodec* Decoder = nullptr;
  AVCodecContext* Codec = nullptr;
  AVStream* Stream = nullptr;
  SwsContext* Scaler = nullptr;
  TScalerRows ScalerRows;  // the frame given, as the scaler reads it
  AVFrame* Frame = nullptr;
  AVPacket* Packet = nullptr;
  int64_t FrameTime = 0;
  int64_t LastPts = -1;
  bool HeaderWritten = false;
  bool Failed = false;

  ~TImpl() {
    if (Scaler) FF.sws_freeContext(Scaler);
    FF.av_frame_free(&Frame);
    FF.av_packet_free(&Packet);
    FF.avcodec_free_context(&Codec);
    if (Format) {
      if (Format->pb) FF.avio_closep(&Format->pb);
      FF.avformat_free_context(Format);
    }
  }

  // Sends Frame (nil: the end) to the encoder and writes the packets it gives.
  bool Encode(AVFrame* F) {
    if (FF.avcodec_send_frame(Codec, F) < 0) return false;
    for (;;) {
      int r = FF.avcodec_receive_packet(Codec, Packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      FF.av_packet_rescale_ts(Packet, Codec->time_base, Stream->time_base);
      Packet->stream_index = Stream->index;
      r = FF.av_interleaved_write_frame(Format, Packet);
      FF.av_packet_unref(Packet);
      if (r < 0) return false;
    }
  }
};

TIEMediaWriter::TIEMediaWriter() = default;

TIEMediaWriter::~TIEMediaWriter() { Close(); }

bool TIEMediaWriter::Open(const std::string& FileName, TKind Kind, int Width, int Height, int64_t FrameTime,
                          std::string& Error) {
  Close();
  FFrames = 0;
  if (Width <= 0 || Height <= 0 || FrameTime <= 0) {
    Error = "No frame size or rate to write";
    return false;
  }
  if (!FFmpegLoad()) {
    Error = kNoMediaLibraries;
    return false;
  }
  auto m = std::make_unique<TImpl>();
  m->FrameTime = FrameTime;
  const char* muxer = Kind == mwASF ? "asf" : "avi";
  if (FF.avformat_alloc_output_context2(&m->Format, nullptr, muxer, FileName.c_str()) < 0 || !m->Format) {
    Error = "Cannot make a media file";
    return false;
  }
  const AVCodec* enc = FF.avcodec_find_encoder(Kind == mwASF ? AV_CODEC_ID_WMV2 : AV_CODEC_ID_RAWVIDEO);
  if (!enc) {
    Error = "No encoder for this kind of media file";
    return false;
  }
  m->Stream = FF.avformat_new_stream(m->Format, nullptr);
  m->Codec = FF.avcodec_alloc_context3(enc);
  m->Frame = FF.av_frame_alloc();
  m->Packet = FF.av_packet_alloc();
  if (!m->Stream || !m->Codec || !m->Frame || !m->Packet) {
    Error = "Out of memory";
    return false;
  }
  // One tick of the time base per frame.
  AVRational tb = FF.av_d2q(static_cast<double>(FrameTime) / 10000000.0, 1000000);
  m->Codec->time_base = tb;
  m->Stream->time_base = tb;
  m->Codec->width = Width;
  m->Codec->height = Height;
  m->Codec->pix_fmt = Kind == mwASF ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR24;
  if (Kind == mwASF) {
    m->Codec->gop_size = 12;
    m->Codec->flags |= AV_CODEC_FLAG_QSCALE;
    m->Codec->global_quality = FF_QP2LAMBDA * 2;
  }
  if (m->Format->oformat->flags & AVFMT_GLOBALHEADER) m->Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (FF.avcodec_open2(m->Codec, enc, nullptr) < 0 || FF.avcodec_parameters_from_context(m->Stream->codecpar, m->Codec) < 0) {
    Error = "Cannot start the encoder";
    return false;
  }
  m->Frame->format = m->Codec->pix_fmt;
  m->Frame->width = Width;
  m->Frame->height = Height;
  if (FF.av_frame_get_buffer(m->Frame, 0) < 0) {
    Error = "Out of memory";
    return false;
  }
  if (FF.avio_open(&m->Format->pb, FileName.c_str(), AVIO_FLAG_WRITE) < 0) {
    Error = "Cannot create " + FileName;
    return false;
  }
  if (FF.avformat_write_header(m->Format, nullptr) < 0) {
    Error = "Cannot write the header of " + FileName;
    return false;
  }
  m->HeaderWritten = true;
  FImpl = std::move(m);
  return true;
}

bool TIEMediaWriter::WriteFrame(const uint8_t* Pixels, int64_t Time) {
  if (!FImpl || !Pixels) return false;
  TImpl& m = *FImpl;
  const int64_t pts = (Time + m.FrameTime / 2) / m.FrameTime;
  if (pts <= m.LastPts) return true;  // not later than the previous frame
  if (FF.av_frame_make_writable(m.Frame) < 0) return false;
  const int w = m.Codec->width, h = m.Codec->height;
  const size_t rowLen = static_cast<size_t>(w) * 3;
  m.ScalerRows.Size(w, h);
  for (int y = 0; y < h; ++y)
    std::memcpy(m.ScalerRows.Row(y), Pixels + rowLen * static_cast<size_t>(y), rowLen);
  const uint8_t* src[4] = {m.ScalerRows.Data, nullptr, nullptr, nullptr};
  const int srcStride[4] = {m.ScalerRows.Stride, 0, 0, 0};
  m.Scaler = FF.sws_getCachedContext(m.Scaler, w, h, AV_PIX_FMT_BGR24, w, h, m.Codec->pix_fmt, SWS_BILINEAR, nullptr,
                                  nullptr, nullptr);
  if (!m.Scaler || FF.sws_scale(m.Scaler, src, srcStride, 0, h, m.Frame->data, m.Frame->linesize) != h) return false;
  m.Frame->pts = pts;
  m.LastPts = pts;
  if (!m.Encode(m.Frame)) {
    m.Failed = true;
    return false;
  }
  ++FFrames;
  return true;
}

bool TIEMediaWriter::Close() {
  if (!FImpl) return true;
  TImpl& m = *FImpl;
  bool ok = !m.Failed && m.Encode(nullptr);
  if (m.HeaderWritten) ok = FF.av_write_trailer(m.Format) == 0 && ok;
  if (m.Format->pb) ok = FF.avio_closep(&m.Format->pb) == 0 && ok;
  FImpl.reset();
  return ok;
}
