// The media graph over FFmpeg: see iemediagraph.h.
#include "imaging/io/iemediagraph.h"

#include "imaging/io/iemediaheaders.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/rtl/dynlib.h"
#include "platform/rtl/filereplace.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

namespace {

// The readers of picture headers (iemediaheaders.h).
using iemedia::Mpeg4Picture;
using iemedia::Mpeg4StartsSequence;
using iemedia::Mpeg4TimeSuspects;
using iemedia::NalUnitsWhole;
using iemedia::TBits;
using iemedia::TH264Sets;
using iemedia::TMpeg4Times;
using iemedia::TMpeg4Vop;
using SteadyClock = std::chrono::steady_clock;

// FFmpeg is opened at first use with dlopen, not linked: its libraries pull in more than a
// hundred others (every codec's), which a program that never plays a clip would load, relocate
// and map at each start. Only the headers are used at build time; the sonames follow them.
#define ORV_FFMPEG_FUNCTIONS(X)                                                                    \
  X(av_d2q) X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer) X(av_frame_make_writable)    \
  X(av_frame_move_ref) X(av_frame_unref) X(av_log_set_level) X(av_rescale) X(av_rescale_q)         \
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
  X(sws_getCoefficients) X(av_image_get_linesize) X(av_pix_fmt_get_chroma_sub_sample)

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

// A fingerprint of a decoded picture: its layout and the bytes of each plane's rows (not the
// padding after them, which the decoder leaves as it finds it). Two decoders that give the same
// fingerprint gave the same picture, whichever packets each started from.
uint64_t PictureHash(const AVFrame* F) {
  const auto format = static_cast<AVPixelFormat>(F->format);
  uint64_t h = 0x243F6A8885A308D3ull ^ (static_cast<uint64_t>(F->format) << 32) ^
               (static_cast<uint64_t>(static_cast<uint32_t>(F->width)) << 16) ^ static_cast<uint64_t>(F->height);
  auto mix = [&h](uint64_t W) {
    h = (h ^ W) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 31;
  };
  int shiftX = 0, shiftY = 0;
  if (FF.av_pix_fmt_get_chroma_sub_sample(format, &shiftX, &shiftY) < 0) shiftY = 0;
  for (int plane = 0; plane < 4 && F->data[plane]; ++plane) {
    const int rowBytes = FF.av_image_get_linesize(format, F->width, plane);
    if (rowBytes <= 0) break;
    const int rows = plane == 1 || plane == 2 ? -((-F->height) >> shiftY) : F->height;
    for (int y = 0; y < rows; ++y) {
      const uint8_t* row = F->data[plane] + static_cast<std::ptrdiff_t>(y) * F->linesize[plane];
      size_t x = 0;
      for (; x + 8 <= static_cast<size_t>(rowBytes); x += 8) {
        uint64_t w;
        std::memcpy(&w, row + x, 8);
        mix(w);
      }
      uint64_t tail = 0;
      for (; x < static_cast<size_t>(rowBytes); ++x) tail = (tail << 8) | row[x];
      mix(tail ^ (static_cast<uint64_t>(y) << 40));
    }
  }
  return h;
}

int64_t To100ns(int64_t Value, AVRational Base) {
  return FF.av_rescale_q(Value, Base, AVRational{1, 10000000});
}

// Whether the picture of an H.263 or older MPEG-4 variant packet is coded without reference to
// another: 1 intra, 0 not, -1 when its header does not say. Some files mark every packet of these
// streams as a key frame; a decoder starting at a picture that is not intra makes it over a grey
// one.
int IntraPicture(AVCodecID Codec, const uint8_t* Data, size_t Size) {
  TBits b{Data, Size};
  int intra = -1;
  if (Codec == AV_CODEC_ID_H263 || Codec == AV_CODEC_ID_H263P) {
    if (b.Get(22) != 0x20) return -1;  // the picture start code
    b.Get(8);                          // its number
    if (b.Get(2) != 2) return -1;
    b.Get(3);  // split screen, document camera, freeze release
    const uint32_t format = b.Get(3);
    if (format >= 1 && format <= 5) {
      intra = b.Get(1) == 0;
    } else if (format == 7) {  // the extended header: its kind of picture, 0 intra
      if (b.Get(3) == 1) b.Get(18);
      intra = b.Get(3) == 0;
    }
  } else if (Codec == AV_CODEC_ID_MSMPEG4V1 || Codec == AV_CODEC_ID_MSMPEG4V2 || Codec == AV_CODEC_ID_MSMPEG4V3) {
    if (Codec == AV_CODEC_ID_MSMPEG4V1 && (b.Get(32) != 0x100 || (b.Get(5), false))) return -1;
    intra = b.Get(2) == 0;
  }
  return b.Failed ? -1 : intra;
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

// What a decoder gave for a window of packets (see TImpl::ReadWindow).
struct TWindowRead {
  std::vector<int64_t> Shown;   // the stamps of the frames of the window's packets, in its order
  std::vector<int64_t> Stamps;  // every frame's stamp, in its order
  std::vector<uint64_t> Hashes;  // with one decoding thread: every frame's fingerprint
  bool Ordered = true;  // no frame of a packet before the window after one of the window
  bool Damaged = false, Ended = false;
  bool Sent = true;  // the window was not sent whole (the read stopped early)
};

}  // namespace

struct TIEMediaGraph::TImpl {
  AVFormatContext* Format = nullptr;
  std::string FileName;
  const AVCodec* Decoder = nullptr;
  AVCodecContext* Codec = nullptr;
  // MPEG-4 part 2 streams are indexed through FFmpeg's unpacking filter: the AVI files of some
  // encoders pack a B-frame into the packet of the frame before it and leave a small placeholder
  // packet in its place; the filter moves each B-frame into its placeholder, one packet out for
  // each in, so that the index reads each packet's picture kind where its decoder shows it. It is
  // freed after the index: the decoder takes the packets as stored.
  AVBSFContext* Unpack = nullptr;
  int UnpackInSize = 0;  // the size of the packet last given to the filter
  TMpeg4Times UnpackTimes;  // the layer as the packets given to the filter say
  bool UnpackRefused = false;  // the first picture of the packet last given is refused
  bool Repacked = false;  // the filter changed a packet: the stream was packed
  SwsContext* Scaler = nullptr;
  TScalerRows ScalerRows;  // its output, copied into FPixels
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  int Stream = -1;
  AVRational TimeBase{1, 1};
  // When the operation under way started: TIEMediaGraph::ClockMs and WorkMs (thread, process).
  int64_t ArmedClock = 0, ArmedThreadWork = 0, ArmedProcessWork = 0;
  bool AtEnd = false;  // the demuxer is exhausted and the decoder drained
  bool Drained = false;  // the end was sent to the decoder
  int64_t NextPacket = -1;  // decode index of the next video packet read, -1 unknown
  int64_t LastRank = -1;    // rank of the last frame the decoder gave since it was flushed
  int64_t LastFrame = -1;   // frame index of the last frame it gave, -1 none or unknown
  int64_t LastStamp = -1;   // the decode index stamped on that frame
  bool FromStart = false;   // the decoder was restarted at the first packet
  int64_t Outputs = 0;      // the frames it gave since then
  bool Mpeg4 = false;       // an MPEG-4 part 2 stream (the kinds of its pictures are read)
  TMpeg4Times Times;        // its layer's time resolution (see Mpeg4Picture)
  // H.264 or H.265 stored as length-prefixed NAL units: the length's size in bytes, else 0.
  int NalLengthSize = 0;
  std::unique_ptr<TH264Sets> H264Sets;  // H.264 so stored: the parameter sets named
  // Per packet: a B-picture that follows an I-picture in decode order and is shown before it
  // (it needs the picture before that I-picture).
  std::vector<char> LeadingB;
  int64_t HoldAfter = -1;  // the key frame a seek started at, while its leading B-pictures come
  std::unordered_map<int64_t, int64_t> PacketAtPos;  // byte position -> decode index
  // Since the decoder was restarted: it reported a picture that does not decode whole (a frame
  // whose damage it concealed, or a packet it refused). How it conceals damage depends on all it
  // read before (an MPEG-4 part 2 decoder's guesses about the encoder's habits grow with every
  // picture), so such a run from a later key frame can give pictures other than a reading from the
  // first packet does.
  bool Damaged = false;
  int64_t RunKey = -1;         // the key frame the decoder was restarted at
  int64_t HighestSent = -1;    // the highest decode index sent since the restart
  int64_t Scanned = -1;        // the packets up to here are in MaxRankSent
  int64_t MaxRankSent = -1;    // the highest place of the packets sent since the restart
  std::deque<AVFrame*> Ahead;  // frames received to look past the frame wanted, in their order
  // The key frames from which a run met damage: frames sought there are decoded from the first packet.
  std::unordered_set<int64_t> DamagedFrom;
  std::unordered_map<int64_t, int64_t> PacketAtDts;  // decode time -> decode index
  // A decoder met damage in the clip: decoders from then on run one thread (see OpenDecoder).
  bool OneThread = false;
  // The decode-around pass read the whole clip from its first packet to its end: the stamps of
  // the frames it gave, in their order, and whether it met damage.
  bool WholeRead = false, WholeDamaged = false, WholeOneThread = false;
  bool WholeTimedOut = false;  // that window ran past the bound on one operation
  std::vector<int64_t> WholeStamps;
  std::vector<uint64_t> WholeHashes;  // on one thread: the fingerprints of its frames
  // A clip whose reading from the first packet on one thread met damage has its frames known by
  // that reading: frame N is its N-th frame, which packet it came from (its stamp) and its
  // picture's fingerprint. A frame is then decoded from the key frame before its packet and
  // taken where the decoder gives the same picture (past the damage, or where the decoder
  // recovered from it), else from the key frame before that, else from the first packet.
  bool Known = false;
  std::vector<int64_t> KnownStamp;
  std::vector<uint64_t> KnownHash;
  std::unordered_map<int64_t, int64_t> FrameOfStamp;  // the frames of stamps given once
  std::vector<uint8_t> KnownTries;  // per frame: the key frames tried that did not give it
  int Threads = 0;  // the decoder's thread count as asked (0 as many as processors)
  // A clip too long to be read whole at Open: a reader of its own reading it from the first
  // packet on one thread as far as frames are asked for (see TIEMediaGraph::IndexThrough), the
  // stamps and fingerprints of the frames it gave, and how far the places give them: the frames
  // before IndexGood are the places' (past it the places gave another frame, or the reading met
  // damage there).
  std::unique_ptr<TImpl> Indexer;
  std::vector<int64_t> IndexStamps;
  std::vector<uint64_t> IndexHashes;
  int64_t IndexLastRank = -1;
  int64_t IndexGood = INT64_MAX;

  // Whether the operation under way ran past its bound (see OperationTimeoutMs): its work, counted
  // on the calling thread while the decoder runs on it, else on the process over the decoder's
  // threads; or its time on the clock, against a hang.
  static int Interrupt(void* Opaque) {
    auto* self = static_cast<TImpl*>(Opaque);
    if (TIEMediaGraph::ClockMs() - self->ArmedClock > OperationHangMs) return 1;
    const int threads = self->Codec ? self->Codec->thread_count : 1;
    if (threads == 1) return TIEMediaGraph::WorkMs(false) - self->ArmedThreadWork > OperationTimeoutMs ? 1 : 0;
    // 0: as many as FFmpeg chose, at most one busy per processor.
    const int processors = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
    const int64_t workers = threads <= 0 || threads > processors ? processors : threads;
    return (TIEMediaGraph::WorkMs(true) - self->ArmedProcessWork) / workers > OperationTimeoutMs ? 1 : 0;
  }
  void Arm() {
    ArmedClock = TIEMediaGraph::ClockMs();
    ArmedThreadWork = TIEMediaGraph::WorkMs(false);
    ArmedProcessWork = TIEMediaGraph::WorkMs(true);
  }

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

  // A reader of the same stream from the first packet, with a decoder of its own on one thread
  // (see Indexer); nil when the file cannot be opened again.
  std::unique_ptr<TImpl> NewIndexer() const {
    struct stat info {};
    if (::stat(FileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;  // as at Open
    auto ix = std::make_unique<TImpl>();
    ix->FileName = FileName;
    ix->Stream = Stream;
    ix->TimeBase = TimeBase;
    ix->Decoder = Decoder;
    ix->Mpeg4 = Mpeg4;
    ix->OneThread = true;
    ix->Format = FF.avformat_alloc_context();
    if (!ix->Format) return nullptr;
    ix->Format->interrupt_callback.callback = &TImpl::Interrupt;
    ix->Format->interrupt_callback.opaque = ix.get();
    ix->Arm();
    if (FF.avformat_open_input(&ix->Format, FileName.c_str(), nullptr, nullptr) < 0) {
      ix->Format = nullptr;  // freed by the failed open
      return nullptr;
    }
    const AVCodecParameters* par = Format->streams[Stream]->codecpar;
    if (static_cast<int>(ix->Format->nb_streams) <= Stream || ix->Format->streams[Stream]->codecpar->codec_id != par->codec_id)
      return nullptr;
    FF.avcodec_parameters_copy(ix->Format->streams[Stream]->codecpar, par);
    ix->Packet = FF.av_packet_alloc();
    ix->Frame = FF.av_frame_alloc();
    if (!ix->Packet || !ix->Frame || !ix->OpenDecoder()) return nullptr;
    ix->PacketAtPos = PacketAtPos;
    ix->PacketAtDts = PacketAtDts;
    ix->NextPacket = 0;
    ix->FromStart = true;
    return ix;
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
    // that with several threads its frames depend on how many there are; and one once the clip
    // showed damage: a decoder running several pictures at once makes the pictures after a
    // damaged one from it before or after it is concealed, as its threads happen to go.
    Threads = Mpeg4 || OneThread ? 1 : std::max(TIEMediaGraph::DecodingThreads, 0);
    Codec->thread_count = Threads;
    return FF.avcodec_parameters_to_context(Codec, Format->streams[Stream]->codecpar) >= 0 &&
           FF.avcodec_open2(Codec, Decoder, nullptr) >= 0;
  }

  ~TImpl() {
    DropAhead();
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
    HighestSent = std::max(HighestSent, d);
    const int r = FF.avcodec_send_packet(Codec, Packet);
    if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) Damaged = true;
  }

  // Frees the frames looked ahead at.
  void DropAhead() {
    for (AVFrame*& f : Ahead) FF.av_frame_free(&f);
    Ahead.clear();
  }

  // Reads the next packet of the video stream into Packet (through the unpacking filter when
  // there is one): 0, or FFmpeg's error at the end of the file or on a read failure, AVERROR_EXIT
  // when the time is up.
  int ReadVideo() {
    for (;;) {
      if (Interrupt(this)) return AVERROR_EXIT;
      if (Unpack && FF.av_bsf_receive_packet(Unpack, Packet) == 0) {
        Repacked = Repacked || Packet->size != UnpackInSize;
        // The decoder of packed streams keeps a B-frame packed behind a picture only once that
        // picture is decoded: behind a picture it refuses, the B-frame is lost as well.
        if (UnpackRefused) FF.av_bsf_flush(Unpack);
        UnpackRefused = false;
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
        // A B-frame the filter holds from a packed packet is let go where a new sequence starts
        // (clips joined one after another: the last packet of one was packed with a B-frame that
        // its clip never shows), as the decoder of packed streams lets it go there. Otherwise the
        // filter would put it in place of the next clip's first picture and drop that.
        const size_t size = static_cast<size_t>(std::max(Packet->size, 0));
        if (Mpeg4StartsSequence(Packet->data, size)) FF.av_bsf_flush(Unpack);
        UnpackRefused = Mpeg4Picture(Packet->data, size, UnpackTimes).Refused;
        if (FF.av_bsf_send_packet(Unpack, Packet) < 0) FF.av_packet_unref(Packet);
      }
    }
  }
  // Decodes the packets from From up to End (the decoder restarted at From) and drains the
  // decoder: the packets of the frames it shows from [First, End) in its order, and every frame's
  // stamp (with its picture's fingerprint on one thread) in Read.
  void ReadWindow(int64_t From, int64_t First, int64_t End, TWindowRead& Read) {
    int64_t budget = (End - From) + 64;
    for (;;) {
      const int r = FF.avcodec_receive_frame(Codec, Frame);
      if (r == 0) {
        const int64_t d = Frame->pts;
        Read.Damaged = Read.Damaged || Frame->decode_error_flags != 0 || (Frame->flags & AV_FRAME_FLAG_CORRUPT) != 0;
        if (Threads == 1) Read.Hashes.push_back(PictureHash(Frame));
        FF.av_frame_unref(Frame);
        Read.Stamps.push_back(d);
        if (d >= First && d < End) Read.Shown.push_back(d);
        else if (!Read.Shown.empty()) Read.Ordered = false;
        continue;
      }
      if (r == AVERROR_EOF) {
        Read.Ended = true;
        return;
      }
      if (r != AVERROR(EAGAIN)) {  // a picture that does not decode
        Read.Damaged = true;
        if (--budget < 0) return;
        continue;
      }
      if (!Read.Sent || --budget < 0 || Interrupt(this)) return;  // the decoder holds what it has
      const int got = ReadVideo();
      const int64_t d = got == 0 ? Identify(Packet) : -1;
      if (got == 0 && d >= 0 && d < End) {
        Send(d);
        FF.av_packet_unref(Packet);
        continue;
      }
      if (got == 0) FF.av_packet_unref(Packet);
      if (got == AVERROR_EXIT || (got == 0 && d < 0)) return;  // too long, or lost in the file
      FF.avcodec_send_packet(Codec, nullptr);  // the window is sent: the decoder gives the rest
      Read.Sent = false;
    }
  }

  // Takes the frames of a damaged clip as a reading from its first packet on one thread gave
  // them: their stamps and fingerprints (see Known).
  void KnowFrames(std::vector<int64_t> Stamps, std::vector<uint64_t> Hashes) {
    KnownStamp = std::move(Stamps);
    KnownHash = std::move(Hashes);
    KnownTries.assign(KnownStamp.size(), 0);
    FrameOfStamp.clear();
    std::unordered_set<int64_t> twice;
    for (size_t f = 0; f < KnownStamp.size(); ++f) {
      const int64_t d = KnownStamp[f];
      if (d < 0 || twice.count(d) != 0) continue;
      if (!FrameOfStamp.emplace(d, static_cast<int64_t>(f)).second) {
        FrameOfStamp.erase(d);
        twice.insert(d);
      }
    }
    Known = true;
  }

  // The frame index of the frame the decoder just gave, in a clip whose frames are known: counted
  // from the first packet, else by its stamp (-1 when its stamp names no frame or several).
  int64_t KnownFrameOfDecoded() {
    int64_t frame = -1;
    if (FromStart) {
      frame = Outputs++;
    } else {
      const auto it = FrameOfStamp.find(Frame->pts);
      if (it != FrameOfStamp.end()) frame = it->second;
    }
    LastFrame = frame;
    return frame;
  }

  // The key frame (of Keys, rising from 0) that frame Index of a known clip is decoded from:
  // the last one at or before its packet, or on later tries the one before that; the first
  // packet when those did not give its picture or its packet is not known.
  int64_t KnownStart(int64_t Index, const std::vector<int64_t>& Keys) const {
    const size_t f = static_cast<size_t>(Index);
    const int64_t d = KnownStamp[f];
    if (KnownTries[f] >= 2 || d < 0 || FrameOfStamp.count(d) == 0) return 0;
    auto key = std::upper_bound(Keys.begin(), Keys.end(), d);  // Keys starts with 0
    const std::ptrdiff_t g = (key - Keys.begin()) - 1 - KnownTries[f];
    return g > 0 ? Keys[static_cast<size_t>(g)] : 0;
  }

  // Reads up to the next packet of the video stream into Packet; false at the end of the file,
  // on a read failure or when the time is up.
  bool ReadVideoPacket() { return ReadVideo() == 0; }

  // Receives the next decoded frame of the video stream; false at the end of the file, on a
  // read failure, when the time is up or when Budget video packets were read (it counts down).
  // A frame the decoder reports as failed is passed over, as a player goes on after it (each
  // such report counts against the budget too).
  bool Receive(int64_t& Budget) {
    if (!Ahead.empty()) {
      FF.av_frame_move_ref(Frame, Ahead.front());
      FF.av_frame_free(&Ahead.front());
      Ahead.pop_front();
      return true;
    }
    return ReceiveDecoded(Budget);
  }
  // Receive, from the decoder only (not the frames looked ahead at).
  bool ReceiveDecoded(int64_t& Budget) {
    for (;;) {
      int r = FF.avcodec_receive_frame(Codec, Frame);
      if (r == 0) {
        if (Frame->decode_error_flags != 0 || (Frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) Damaged = true;
        return true;
      }
      if (r == AVERROR_EOF) {
        AtEnd = true;
        return false;
      }
      if (r != AVERROR(EAGAIN)) {
        Damaged = true;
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
static int64_t ProcessorMs(bool Process) {
  timespec t{};
  clock_gettime(Process ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
int64_t (*TIEMediaGraph::ClockMs)() = &SteadyMs;
int64_t (*TIEMediaGraph::WorkMs)(bool Process) = &ProcessorMs;
int TIEMediaGraph::DecodingThreads = 0;
double TIEMediaGraph::WholeDecodePixels = 256e6;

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
  PublishTimes({});
}

// Opens the file's demuxer, finds its first video stream and opens a decoder for it, and reads
// what the stream's parameters say about its headers (the MPEG-4 part 2 layer, the H.264 and
// H.265 configuration records); FFormatName set. Nil (with Error set) when any of it fails.
std::unique_ptr<TIEMediaGraph::TImpl> TIEMediaGraph::OpenReader(const std::string& FileName, std::string& Error) {
  // Only ordinary files: a pipe without a writer or an endless device would block the reader
  // where no time bound reaches it.
  struct stat info {};
  if (::stat(FileName.c_str(), &info) != 0) {
    Error = "Cannot open " + FileName;
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    Error = "Not a media file: " + FileName;
    return nullptr;
  }
  auto impl = std::make_unique<TImpl>();
  impl->FileName = FileName;
  impl->Format = FF.avformat_alloc_context();
  if (!impl->Format) {
    Error = "Out of memory";
    return nullptr;
  }
  impl->Format->interrupt_callback.callback = &TImpl::Interrupt;
  impl->Format->interrupt_callback.opaque = impl.get();
  impl->Arm();
  if (FF.avformat_open_input(&impl->Format, FileName.c_str(), nullptr, nullptr) < 0) {
    impl->Format = nullptr;  // freed by the failed open
    Error = TImpl::Interrupt(impl.get()) ? "Reading " + FileName + " took too long" : "Not a media file: " + FileName;
    return nullptr;
  }
  if (FF.avformat_find_stream_info(impl->Format, nullptr) < 0 || TImpl::Interrupt(impl.get())) {
    Error = TImpl::Interrupt(impl.get()) ? "Reading " + FileName + " took too long"
                                         : "Cannot read the streams of " + FileName;
    return nullptr;
  }
  const AVCodec* decoder = nullptr;
  impl->Stream = FF.av_find_best_stream(impl->Format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (impl->Stream < 0 || !decoder) {
    Error = "No video stream that can be decoded in " + FileName;
    return nullptr;
  }
  AVStream* st = impl->Format->streams[impl->Stream];
  impl->TimeBase = st->time_base;
  impl->Decoder = decoder;
  impl->Mpeg4 = st->codecpar->codec_id == AV_CODEC_ID_MPEG4;
  if (!impl->OpenDecoder()) {
    Error = "Cannot open the video decoder for " + FileName;
    return nullptr;
  }
  impl->Packet = FF.av_packet_alloc();
  impl->Frame = FF.av_frame_alloc();
  if (!impl->Packet || !impl->Frame) {
    Error = "Out of memory";
    return nullptr;
  }
  const uint8_t* extra = st->codecpar->extradata;
  const int extraSize = extra ? st->codecpar->extradata_size : 0;
  if (impl->Mpeg4 && extra)  // the layer header, where the container keeps it
    Mpeg4Picture(extra, static_cast<size_t>(std::max(extraSize, 0)), impl->Times);
  impl->UnpackTimes = impl->Times;
  // H.264 and H.265 in MP4 and Matroska: a configuration record (version 1) says how long the
  // length before each NAL unit is.
  if (st->codecpar->codec_id == AV_CODEC_ID_H264 && extraSize >= 7 && extra[0] == 1) {
    impl->NalLengthSize = (extra[4] & 3) + 1;
    impl->H264Sets = std::make_unique<TH264Sets>();
    impl->H264Sets->NoteRecord(extra, static_cast<size_t>(extraSize));
  }
  if (st->codecpar->codec_id == AV_CODEC_ID_HEVC && extraSize >= 23 && extra[0] == 1)
    impl->NalLengthSize = (extra[21] & 3) + 1;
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
  return impl;
}

// Index: every video packet in decode order, from one pass over the file. A file whose
// reading ends in an error or a damaged packet rather than at its end, or whose container's
// index names more packets than it holds, was cut short.
// Suspects: the packets whose pictures a decoder may show otherwise than the index says (found
// damaged here); Vops (MPEG-4 part 2): per packet, its first picture. False (Error set) when the
// reading took too long.
bool TIEMediaGraph::ReadPacketIndex(TImpl& M, std::vector<int64_t>& Suspects, std::vector<iemedia::TMpeg4Vop>& Vops,
                                    int64_t& LastDuration, bool& Cut, std::string& Error) {
  AVStream* st = M.Format->streams[M.Stream];
  LastDuration = 0;
  Cut = false;
  for (;;) {
    const int r = M.ReadVideo();
    if (r == AVERROR_EXIT) {
      ClearIndex();
      Error = "Reading " + M.FileName + " took too long";
      return false;
    }
    if (r < 0) {
      Cut = r != AVERROR_EOF;
      break;
    }
    const AVPacket* p = M.Packet;
    const int64_t d = static_cast<int64_t>(FPackets.size());
    char vop = 0;
    if (M.Mpeg4) {  // a packet without a picture shows nothing either
      Vops.push_back(Mpeg4Picture(p->data, static_cast<size_t>(std::max(p->size, 0)), M.Times));
      vop = Vops.back().Kind ? Vops.back().Kind : 'N';
    }
    if ((p->flags & AV_PKT_FLAG_CORRUPT) != 0 ||
        (M.NalLengthSize > 0 && !NalUnitsWhole(p->data, static_cast<size_t>(std::max(p->size, 0)), M.NalLengthSize, M.H264Sets.get())))
      Suspects.push_back(d);
    bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
    if (key) {  // a key frame by the container, but not intra by its picture header: not one
      const int intra = IntraPicture(st->codecpar->codec_id, p->data, static_cast<size_t>(std::max(p->size, 0)));
      key = intra != 0;
    }
    FPackets.push_back({p->pos, p->dts, p->pts, p->size, key, (p->flags & AV_PKT_FLAG_DISCARD) == 0, vop});
    if (p->pos >= 0) M.PacketAtPos.emplace(p->pos, d);
    if (p->dts != AV_NOPTS_VALUE) M.PacketAtDts.emplace(p->dts, d);
    LastDuration = p->duration;
    Cut = Cut || (p->flags & AV_PKT_FLAG_CORRUPT) != 0;
    FF.av_packet_unref(M.Packet);
  }
  Cut = Cut || FF.avformat_index_get_entries_count(st) > static_cast<int>(FPackets.size());
  return true;
}

void TIEMediaGraph::PlaceAsDecoded(std::vector<int64_t> Suspects) {
  // Damage the checks of the headers do not see (a picture header damaged so that it still reads
  // well, a slice its decoder refuses) changes which pictures the decoder shows and in what order: a clip
  // of at most WholeDecodePixels in all its pictures is decoded whole here, every packet a
  // suspect, and its frames are the ones that decoder gives. The frames before its first key
  // frame are the ones counted at its start. A longer clip is read from its first packet by a
  // reader of its own as its frames are asked for, in order (see IndexThrough), so that opening
  // it costs a bounded part of a second, not a decoding of the whole clip.
  const double pictureSize = static_cast<double>(FWidth) * FHeight;
  const bool readWhole = pictureSize * static_cast<double>(FPackets.size()) <= WholeDecodePixels;
  if (readWhole) {
    const int64_t from = FPrefix > 0 ? (FKeys.size() > 1 ? FKeys[1] : static_cast<int64_t>(FPackets.size())) : 0;
    for (int64_t d = from; d < static_cast<int64_t>(FPackets.size()); ++d) Suspects.push_back(d);
  }
  if (!Suspects.empty()) {
    std::sort(Suspects.begin(), Suspects.end());
    Suspects.erase(std::unique(Suspects.begin(), Suspects.end()), Suspects.end());
    DecodeAround(Suspects);
    if (FrameCount() == 0) return;
  }
  if (readWhole) {
    CountWhereUnplaced();
  } else if ((FImpl->Indexer = FImpl->NewIndexer())) {
    FImpl->IndexStamps.clear();
    FImpl->IndexHashes.clear();
    FImpl->IndexLastRank = -1;
    FImpl->IndexGood = INT64_MAX;
  }
}

bool TIEMediaGraph::Open(const std::string& FileName, std::string& Error) {
  Close();
  if (!FFmpegLoad()) {
    Error = kNoMediaLibraries;
    return false;
  }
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
  BuildRanks(st->codecpar->video_delay, impl->TimeBase.num, impl->TimeBase.den, impl->Repacked);
  if (impl->Mpeg4) {
    Mpeg4TimeSuspects(vops, suspects);
  } else {
    // Packets sharing a presentation time: their order is the decoder's, which the times do not
    // tell.
    std::unordered_map<int64_t, int> shared;
    for (const TPacketInfo& p : FPackets)
      if (p.Pts != AV_NOPTS_VALUE) ++shared[p.Pts];
    for (size_t d = 0; d < FPackets.size(); ++d)
      if (FPackets[d].Pts != AV_NOPTS_VALUE && shared[FPackets[d].Pts] > 1) suspects.push_back(static_cast<int64_t>(d));
  }
  impl->LeadingB.assign(FPackets.size(), 0);
  char reference = 0;  // the kind of the last picture before, B-pictures and uncoded ones aside
  for (size_t d = 0; d < FPackets.size(); ++d) {
    const char kind = FPackets[d].Vop;
    impl->LeadingB[d] = kind == 'B' && reference == 'I';
    if (kind != 'B' && kind != 'N') reference = kind;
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
  std::lock_guard<std::mutex> lock(FLock);
  FImpl = std::move(impl);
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
  if (FrameCount() == 0) {
    FImpl.reset();
    ClearIndex();
    Error = "No video frame in " + FileName;
    return false;
  }
  if (!DecodeAt(0)) {
    FImpl.reset();
    ClearIndex();
    Error = "The first frame of " + FileName + " does not decode";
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
  // A picture of another size than the stream's first (clips of two sizes joined, a damaged
  // layer header) is scaled to it, as FFmpeg's converter gives it.
  if (Frame->width <= 0 || Frame->height <= 0) return false;
  bool fullRange = false;
  const AVPixelFormat layout = FrameLayout(Frame, fullRange);
  Scaler = FF.sws_getCachedContext(Scaler, Frame->width, Frame->height, layout, W, H, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                   nullptr, nullptr, nullptr);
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
  if (FF.sws_scale(Scaler, Frame->data, Frame->linesize, 0, Frame->height, dst, dstStride) != H) return false;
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
  std::vector<int64_t> times(static_cast<size_t>(count), 0);
  // The frames counted from the start one frame apart, then the others from their places' times.
  const int64_t step = std::max<int64_t>(FAvgTimePerFrame, 1);
  for (int64_t f = 0; f < prefix; ++f) times[static_cast<size_t>(f)] = f * step;
  if (prefix < count) {
    const AVRational timeBase{FTimeBaseNum, FTimeBaseDen};
    const int64_t first = FTimeOfRank[static_cast<size_t>(FRankOfFrame[static_cast<size_t>(prefix)])];
    for (int64_t f = prefix; f < count; ++f)
      times[static_cast<size_t>(f)] =
          prefix * step + To100ns(FTimeOfRank[static_cast<size_t>(FRankOfFrame[static_cast<size_t>(f)])] - first, timeBase);
  }
  PublishTimes(std::move(times));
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
    m.UnpackRefused = false;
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
    // A demuxer that knows only some key frames lands on an earlier one: the packets before the
    // key frame asked for are passed over, as a demuxer landing on it would. Not in MPEG-4 part
    // 2, whose packed packets may hold a picture of the packet after them (the key frames are
    // those of the unpacked stream).
    if (!m.Mpeg4 && landed >= 0 && landed < Packet && FPackets[static_cast<size_t>(Packet)].Key) {
      while (landed >= 0 && landed < Packet) {
        FF.av_packet_unref(m.Packet);
        m.NextPacket = landed + 1;
        landed = m.ReadVideoPacket() ? m.Identify(m.Packet) : -2;
      }
      if (landed == -2) continue;  // no packet read
      if (landed != Packet) landed = -1;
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
  if (m.Mpeg4 || Key == 0 || m.Threads != (m.OneThread ? 1 : std::max(DecodingThreads, 0))) {
    if (!m.OpenDecoder()) return false;
  } else {
    FF.avcodec_flush_buffers(m.Codec);
  }
  m.AtEnd = m.Drained = false;
  m.LastRank = m.LastFrame = -1;
  m.Outputs = 0;
  m.DropAhead();
  m.Damaged = false;
  m.RunKey = Key;
  m.HighestSent = m.MaxRankSent = -1;
  m.Scanned = Key - 1;
  if (SeekToPacket(Key)) return true;
  m.AtEnd = true;
  return false;
}

bool TIEMediaGraph::DecodeAt(int64_t Index) {
  if (!FImpl || Index < 0 || Index >= FrameCount()) return false;
  if (FImpl->Indexer && IndexThrough(Index)) {
    FImpl->AtEnd = true;  // the frames changed: the decoder's place is sought afresh
    if (Index >= FrameCount()) return false;
  }
  const int64_t current = FCurrent.load();
  // A frame shortly after the current one is reached by decoding on (sequential reads cost one
  // decode per frame) unless a seek starts past the packets the decoder has read; anything else,
  // or a frame the decoder passed, seeks to a key frame.
  const bool onward = current >= 0 && Index > current && Index - current <= 64 && !FImpl->AtEnd &&
                      FImpl->LastFrame == current && StartKey(Index) <= FImpl->HighestSent;
  if (onward && DecodeFrom(Index, true)) return true;
  return DecodeFrom(Index, false);
}

int64_t TIEMediaGraph::StartKey(int64_t Index) {
  TImpl& m = *FImpl;
  if (m.Known) return m.KnownStart(Index, FKeys);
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
  // A group where a run from its key frame met damage is decoded from the first packet, as a
  // reading of the whole file decodes it.
  return m.DamagedFrom.count(key) != 0 ? 0 : key;
}

bool TIEMediaGraph::DecodeFrom(int64_t Index, bool Onward) {
  TImpl& m = *FImpl;
  if (m.Known) return DecodeKnown(Index, Onward);
  m.Arm();
  if (!Onward && !Restart(StartKey(Index))) return false;
  // At most every packet of the file plus the decoder's delay before the frame must appear.
  int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
  while (m.Receive(budget)) {
    const int64_t frame = FrameOfDecoded();
    if (frame == Index) {
      bool converted = ConvertFrame(m.Frame, m.Scaler, m.ScalerRows, FWidth, FHeight, FPixels);
      FF.av_frame_unref(m.Frame);
      if (!converted) break;
      // A decoder on several threads that met damage: its picture depends on its threads.
      const bool threaded = m.Threads != 1;
      if ((!m.FromStart || threaded) && !UndamagedSoFar()) {
        // Damage met on the way: the decoder's picture may not be a whole reading's. Again from
        // the first packet (an onward read leaves that to the seek its caller makes next), and
        // on one thread.
        if (!m.FromStart) m.DamagedFrom.insert(m.RunKey);
        if (threaded) m.OneThread = true;
        m.AtEnd = true;
        return !Onward && DecodeFrom(Index, false);
      }
      FCurrent = Index;
      return true;
    }
    FF.av_frame_unref(m.Frame);
    if (frame > Index) break;
  }
  m.AtEnd = true;  // the decoder's place is unknown now: the next frame is sought afresh
  return false;
}

bool TIEMediaGraph::DecodeKnown(int64_t Index, bool Onward) {
  TImpl& m = *FImpl;
  m.Arm();
  if (!Onward && !Restart(StartKey(Index))) return false;
  // A picture decoded from a key frame is taken only where it is the one the reading from the
  // first packet gave; otherwise an earlier key frame is tried (a decoder read from the first
  // packet gives it as that reading did). An onward read that missed it leaves that to the seek
  // its caller makes next (it may have started at another key frame than a seek would).
  const auto retry = [&] {
    m.AtEnd = true;
    if (m.FromStart || Onward) return false;
    uint8_t& tries = m.KnownTries[static_cast<size_t>(Index)];
    tries = static_cast<uint8_t>(std::min(tries + 1, 2));
    return DecodeKnown(Index, false);
  };
  int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
  while (m.Receive(budget)) {
    const int64_t frame = m.KnownFrameOfDecoded();
    if (frame == Index) {
      const bool same = m.FromStart || PictureHash(m.Frame) == m.KnownHash[static_cast<size_t>(Index)];
      const bool converted = same && ConvertFrame(m.Frame, m.Scaler, m.ScalerRows, FWidth, FHeight, FPixels);
      FF.av_frame_unref(m.Frame);
      if (!same) return retry();
      if (!converted) break;
      FCurrent = Index;
      return true;
    }
    FF.av_frame_unref(m.Frame);
    if (frame > Index) return retry();  // passed: it did not come where it should
  }
  return retry();
}

bool TIEMediaGraph::UndamagedSoFar() {
  TImpl& m = *FImpl;
  // Frames come out in the order of their places: once one at or past the highest place sent has
  // come, every picture sent before the frame given has been decoded and told whether it was whole
  // (a reference picture shown after the B-pictures made from it comes after them). The frames
  // received on the way are kept for the frames after. Only the pictures sent before the frame
  // count: those the decoder is sent while they come would put the highest place further on with
  // each picture, and the reading would go on to the end of the file.
  int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
  for (; m.Scanned < m.HighestSent && m.Scanned + 1 < static_cast<int64_t>(FPackets.size()); ++m.Scanned)
    m.MaxRankSent = std::max(m.MaxRankSent, FRankOf[static_cast<size_t>(m.Scanned + 1)]);
  for (;;) {
    if (m.Damaged) return false;
    const AVFrame* last = m.Ahead.empty() ? nullptr : m.Ahead.back();
    const int64_t d = last ? last->pts : m.LastStamp;
    const int64_t rank = d >= 0 && d < static_cast<int64_t>(FPackets.size()) ? FRankOf[static_cast<size_t>(d)] : -1;
    if (rank >= m.MaxRankSent) return true;
    if (!m.ReceiveDecoded(budget)) return !m.Damaged && m.Drained;  // the end: every picture decoded
    AVFrame* f = FF.av_frame_alloc();
    if (!f) return false;
    FF.av_frame_move_ref(f, m.Frame);
    m.Ahead.push_back(f);
  }
}

int64_t TIEMediaGraph::RankOfDecoded() {
  TImpl& m = *FImpl;
  // The frame's stamp is the decode index of its packet; a frame whose packet has no known
  // place follows the one before it.
  const int64_t d = m.Frame->pts;
  m.LastStamp = d;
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

void TIEMediaGraph::DecodeAround(const std::vector<int64_t>& Suspects) {
  TImpl& m = *FImpl;
  const int64_t n = static_cast<int64_t>(FPackets.size());
  // A suspect packet's group of pictures and the next are decoded from the key frame before
  // them (so that the pictures shown before the group's key frame have what they are made
  // from), and the frames of their packets take their places in the order the decoder shows
  // them. The frames of a group's packets follow the frames of the packets before it: the places
  // of the two groups are the same set, given out again in that order. Overlapping windows are
  // decoded as one.
  struct TWindow {
    int64_t From, First, End;  // decoding starts at From; the places of [First, End) are given out
  };
  std::vector<TWindow> windows;
  for (const int64_t d : Suspects) {
    auto key = std::upper_bound(FKeys.begin(), FKeys.end(), d);  // FKeys starts with 0
    const size_t g = static_cast<size_t>(key - FKeys.begin()) - 1;
    const int64_t first = FKeys[g];
    const int64_t from = g > 0 ? FKeys[g - 1] : 0;
    const int64_t end = g + 2 < FKeys.size() ? FKeys[g + 2] : n;
    if (!windows.empty() && first <= windows.back().End) windows.back().End = std::max(windows.back().End, end);
    else windows.push_back({from, first, end});
  }
  // The first key frame: a clip that starts before it keeps the frames counted from its start.
  int64_t firstKey = 0;
  while (firstKey < n && !FPackets[static_cast<size_t>(firstKey)].Key) ++firstKey;
  for (const TWindow& w : windows) {
    if (FPrefix > 0 && w.First <= firstKey) continue;
    // The places of the window's packets: their ranks, or (a stream without presentation times,
    // where only the key frames have places, at their decode positions) the positions.
    std::vector<int64_t> places;
    bool positions = false, known = true;
    for (int64_t d = w.First; d < w.End; ++d) {
      const int64_t r = FRankOf[static_cast<size_t>(d)];
      if (r >= 0) places.push_back(r);
      else positions = positions || FPackets[static_cast<size_t>(d)].Shown;
      known = known && (r < 0 || r == d);
    }
    if (positions) {
      if (!known) continue;
      places.clear();
      for (int64_t d = w.First; d < w.End; ++d) places.push_back(d);
    }
    std::sort(places.begin(), places.end());
    // The packets of the frames the decoder shows, in its order.
    m.Arm();
    if (!Restart(w.From)) continue;
    TWindowRead read;
    m.ReadWindow(w.From, w.First, w.End, read);
    m.AtEnd = true;  // the next frame is sought afresh
    // A window of the whole clip from its first packet, read to its end, is the reading
    // CountWhereUnplaced needs.
    m.WholeTimedOut = w.From == 0 && w.First == 0 && w.End == n && TImpl::Interrupt(&m);
    if (w.From == 0 && w.First == 0 && w.End == n && read.Ended && !read.Sent) {
      m.WholeStamps = std::move(read.Stamps);
      m.WholeHashes = std::move(read.Hashes);
      m.WholeDamaged = read.Damaged || m.Damaged;
      m.WholeOneThread = m.Threads == 1;
      m.WholeRead = true;
    }
    const std::vector<int64_t>& shown = read.Shown;
    const bool sent = read.Sent, ordered = read.Ordered;
    if (sent || !ordered || shown.size() > places.size()) continue;  // the decode did not finish
    {
      std::vector<int64_t> once = shown;
      std::sort(once.begin(), once.end());
      if (std::adjacent_find(once.begin(), once.end()) != once.end()) continue;
    }
    // The frames shown take the first places in their order; the packets not shown keep the
    // rest, as packets that show nothing.
    std::vector<char> isShown(static_cast<size_t>(w.End - w.First), 0);
    for (const int64_t d : shown) isShown[static_cast<size_t>(d - w.First)] = 1;
    {
      // A packet that had no place may now show a frame: when the frames shown and the packets
      // keeping a place outnumber the places, the window's places are left as they were.
      size_t wanted = shown.size();
      for (int64_t d = w.First; d < w.End; ++d)
        if (!isShown[static_cast<size_t>(d - w.First)] && (FRankOf[static_cast<size_t>(d)] >= 0 || positions)) ++wanted;
      if (wanted > places.size()) continue;
    }
    for (size_t i = 0; i < shown.size(); ++i) {
      const int64_t d = shown[i];
      FRankOf[static_cast<size_t>(d)] = places[i];
      FPacketOfRank[static_cast<size_t>(places[i])] = d;
      FPackets[static_cast<size_t>(d)].Shown = true;
    }
    size_t next = shown.size();
    for (int64_t d = w.First; d < w.End; ++d) {
      if (isShown[static_cast<size_t>(d - w.First)]) continue;
      TPacketInfo& p = FPackets[static_cast<size_t>(d)];
      p.Shown = false;
      if (FRankOf[static_cast<size_t>(d)] < 0 && !positions) continue;  // it had no place
      FRankOf[static_cast<size_t>(d)] = places[next];
      FPacketOfRank[static_cast<size_t>(places[next])] = d;
      ++next;
    }
    // The frames: those outside the window as they were, and the window's places now shown.
    const size_t prefix = static_cast<size_t>(std::min<int64_t>(FPrefix, FrameCount()));
    std::vector<int64_t> frames;
    for (size_t f = prefix; f < FRankOfFrame.size(); ++f)
      if (!std::binary_search(places.begin(), places.end(), FRankOfFrame[f])) frames.push_back(FRankOfFrame[f]);
    for (size_t i = 0; i < shown.size(); ++i) frames.push_back(places[i]);
    std::sort(frames.begin(), frames.end());
    FRankOfFrame.resize(prefix);
    FRankOfFrame.insert(FRankOfFrame.end(), frames.begin(), frames.end());
  }
  SetFrameTimes();
}

bool TIEMediaGraph::ReadWholeClip(std::vector<int64_t>& Stamps, std::vector<uint64_t>& Hashes, bool& Damaged) {
  TImpl& m = *FImpl;
  // The reading of the decode-around pass when its window was the whole clip and (a damaged
  // clip) it ran on one thread.
  if (m.WholeRead && (!m.WholeDamaged || m.WholeOneThread)) {
    Stamps = std::move(m.WholeStamps);
    Hashes = std::move(m.WholeHashes);
    Damaged = m.WholeDamaged;
    m.WholeRead = false;
    if (Damaged) m.OneThread = true;  // damage: the frames are decoded on one thread (see OpenDecoder)
    return true;
  }
  // A clip too long to be read whole within the bound on one operation keeps the places of its
  // packets. Else read here; again on one thread where a decoder on several met damage.
  if (m.WholeTimedOut) return false;
  if (m.WholeRead && m.WholeDamaged) m.OneThread = true;
  m.WholeRead = false;
  for (int pass = 0; pass < 2; ++pass) {
    Stamps.clear();
    Hashes.clear();
    m.Arm();
    if (!Restart(0)) return false;
    int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
    while (m.ReceiveDecoded(budget)) {
      Stamps.push_back(m.Frame->pts);
      if (m.Threads == 1) Hashes.push_back(PictureHash(m.Frame));
      FF.av_frame_unref(m.Frame);
    }
    const bool whole = m.Drained && m.AtEnd;  // read to its end, the decoder drained
    Damaged = m.Damaged;
    m.AtEnd = true;  // the next frame is sought afresh
    if (!whole) return false;
    if (!Damaged || m.Threads == 1) return true;
    m.OneThread = true;
  }
  return false;
}

void TIEMediaGraph::CountWhereUnplaced() {
  // The packets of the frames a decoder reading from the first packet shows, in its order.
  std::vector<int64_t> stamps;
  std::vector<uint64_t> hashes;
  bool damaged = false;
  if (!ReadWholeClip(stamps, hashes, damaged) || stamps.empty()) return;
  TakeWholeReading(std::move(stamps), std::move(hashes), damaged);
}

bool TIEMediaGraph::PlacedAt(int64_t F, int64_t D, int64_t& LastRank) const {
  // The frame the places give that stamp, as FrameOfDecoded finds it.
  const int64_t n = static_cast<int64_t>(FPackets.size());
  int64_t rank = D >= 0 && D < n ? FRankOf[static_cast<size_t>(D)] : -1;
  if (rank < 0) rank = LastRank >= 0 ? LastRank + 1 : -1;
  if (rank >= 0 && rank <= LastRank) rank = -1;
  if (rank >= 0) LastRank = rank;
  const auto first = FRankOfFrame.begin() + static_cast<std::ptrdiff_t>(std::min<int64_t>(FPrefix, FrameCount()));
  const auto it = rank >= 0 ? std::lower_bound(first, FRankOfFrame.end(), rank) : FRankOfFrame.end();
  return it != FRankOfFrame.end() && *it == rank && it - FRankOfFrame.begin() == F;
}

void TIEMediaGraph::TakeWholeReading(std::vector<int64_t> Stamps, std::vector<uint64_t> Hashes, bool Damaged) {
  TImpl& m = *FImpl;
  const std::vector<int64_t>& stamps = Stamps;
  if (stamps.empty()) return;
  bool placed = static_cast<int64_t>(stamps.size()) == FrameCount();
  int64_t lastRank = -1;
  for (int64_t f = FPrefix; placed && f < static_cast<int64_t>(stamps.size()); ++f)
    placed = PlacedAt(f, stamps[static_cast<size_t>(f)], lastRank);
  const bool damaged = Damaged;
  std::vector<uint64_t>& hashes = Hashes;
  if (!placed) {
    // The places do not give the decoder's frames (damage it unpacks, conceals or passes over
    // otherwise than the headers say): every frame is counted from the first packet.
    FPrefix = static_cast<int64_t>(stamps.size());
    FRankOfFrame.assign(stamps.size(), -1);
    SetFrameTimes();
  }
  if (damaged && hashes.size() == stamps.size()) m.KnowFrames(std::move(Stamps), std::move(hashes));
}

bool TIEMediaGraph::IndexThrough(int64_t Index) {
  TImpl& m = *FImpl;
  if (!m.Indexer) return false;
  TImpl& ix = *m.Indexer;
  std::vector<int64_t>& stamps = m.IndexStamps;
  // Reads on until the reading gave frame Index, or the places stopped giving its frames, or it
  // met damage, or reached the end. The frames it gave before the damage was met decoded before
  // it; the frames after may be concealed, passed over or put otherwise.
  auto readOn = [&](int64_t Wanted) {
    int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
    while (static_cast<int64_t>(stamps.size()) <= Wanted) {
      const bool got = ix.ReceiveDecoded(budget);
      const int64_t f = static_cast<int64_t>(stamps.size());
      if (ix.Damaged && m.IndexGood > f) m.IndexGood = f;
      if (!got) return;
      stamps.push_back(ix.Frame->pts);
      m.IndexHashes.push_back(PictureHash(ix.Frame));
      FF.av_frame_unref(ix.Frame);
      if (f >= FPrefix && !PlacedAt(f, stamps.back(), m.IndexLastRank) && m.IndexGood > f) m.IndexGood = f;
    }
  };
  const auto giveUp = [&] {
    m.Indexer.reset();
    m.IndexStamps.clear();
    m.IndexHashes.clear();
    return false;
  };
  ix.Arm();
  if (Index < m.IndexGood && static_cast<int64_t>(stamps.size()) <= Index) readOn(Index);
  const bool ended = ix.AtEnd && ix.Drained;  // read to its end, the decoder drained
  if (!ended && TImpl::Interrupt(&ix)) return giveUp();  // too long: the places stand
  if (!ended && Index < m.IndexGood) {
    // The frames up to Index are the places': nothing changes. A reading that stopped short
    // of them (a read failed) tells nothing more.
    if (static_cast<int64_t>(stamps.size()) > Index) return false;
    return giveUp();
  }
  // Past the damage or a frame the places do not give (or at the end): the reading goes on to the
  // end and the clip's frames become its frames.
  readOn(INT64_MAX - 1);
  if (!(ix.AtEnd && ix.Drained)) return giveUp();
  const bool damaged = ix.Damaged;
  std::vector<int64_t> allStamps = std::move(m.IndexStamps);
  std::vector<uint64_t> allHashes = std::move(m.IndexHashes);
  giveUp();
  const int64_t before = FrameCount();
  const int64_t prefix = FPrefix;
  if (damaged) m.OneThread = true;  // damage: the frames are decoded on one thread (see OpenDecoder)
  TakeWholeReading(std::move(allStamps), std::move(allHashes), damaged);
  return damaged || FrameCount() != before || FPrefix != prefix;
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
  // The file written: beside the named one, put in its place only whole by Close (a writer
  // that fails or is dropped leaves an older file of the name as it was).
  std::unique_ptr<TFileReplacement> Replace;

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
  m->Replace = std::make_unique<TFileReplacement>(FileName);
  if (!m->Replace->Begin()) {
    Error = "Cannot create " + FileName + ": " + m->Replace->ErrorText();
    return false;
  }
  if (FF.avio_open(&m->Format->pb, m->Replace->TempName().c_str(), AVIO_FLAG_WRITE) < 0) {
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
  if (ok && m.Replace) ok = m.Replace->Commit();
  FImpl.reset();
  return ok;
}
