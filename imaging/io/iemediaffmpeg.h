// FFmpeg as the media graph and writer use it (internal to them, see iemediagraph.h): its
// functions, resolved at first use, and the helpers over its frames that several of the graph's
// files share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "imaging/io/iemediaintra.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

namespace iemedia {

// FFmpeg is opened at first use with dlopen, not linked: its libraries pull in more than a
// hundred others (every codec's), which a program that never plays a clip would load, relocate
// and map at each start. Only the headers are used at build time; the sonames follow them.
#define ORV_FFMPEG_FUNCTIONS(X)                                                                    \
  X(av_d2q) X(av_dict_free) X(av_dict_set)                                                        \
  X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer) X(av_frame_make_writable)              \
  X(av_frame_move_ref) X(av_frame_unref) X(av_log_set_level) X(av_rescale) X(av_rescale_q)         \
  X(av_new_packet) X(av_packet_alloc) X(av_packet_free) X(av_packet_rescale_ts) X(av_packet_unref)  \
  X(av_packet_get_side_data) X(av_packet_new_side_data)                                            \
  X(avcodec_alloc_context3) X(avcodec_find_decoder) X(avcodec_find_encoder)                        \
  X(avcodec_flush_buffers)                                                                         \
  X(avcodec_free_context) X(avcodec_open2) X(avcodec_parameters_from_context)                      \
  X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_receive_packet)              \
  X(avcodec_send_frame) X(avcodec_send_packet) X(avcodec_parameters_copy)                           \
  X(avcodec_parameters_alloc) X(avcodec_parameters_free)                                           \
  X(av_bsf_get_by_name) X(av_bsf_alloc) X(av_bsf_init) X(av_bsf_send_packet)                       \
  X(av_bsf_receive_packet) X(av_bsf_flush) X(av_bsf_free)                                          \
  X(av_find_best_stream) X(av_interleaved_write_frame) X(av_read_frame) X(av_seek_frame)           \
  X(av_write_trailer) X(avformat_alloc_context) X(avformat_alloc_output_context2)                  \
  X(avformat_close_input) X(avformat_find_stream_info) X(avformat_free_context)                    \
  X(avformat_index_get_entries_count)                                                              \
  X(avformat_new_stream) X(avformat_open_input) X(avformat_write_header) X(avio_closep)            \
  X(avio_open)                                                                                     \
  X(sws_freeContext) X(sws_getCachedContext) X(sws_scale) X(sws_setColorspaceDetails)              \
  X(sws_getCoefficients) X(av_image_get_linesize) X(av_pix_fmt_get_chroma_sub_sample)            \
  X(avcodec_default_get_buffer2) X(avcodec_align_dimensions2) X(av_image_fill_linesizes)           \
  X(av_image_fill_plane_sizes) X(av_pix_fmt_desc_get) X(av_buffer_pool_init2)                      \
  X(av_buffer_pool_get) X(av_buffer_pool_uninit) X(av_buffer_allocz) X(av_buffer_unref)            \
  X(av_buffer_ref) X(av_buffer_create) X(av_malloc) X(av_free)

struct TFFmpegApi {
  bool Loaded = false;
#define X(name) decltype(&::name) name = nullptr;
  ORV_FFMPEG_FUNCTIONS(X)
#undef X
};
extern TFFmpegApi FF;

// Opens the libraries and resolves every function once; false (and nothing kept) when a library
// or any of its functions is missing.
bool FFmpegLoad();
// The times FFmpegLoad opened the libraries (0 or 1 in a process; a forked child starts with its
// parent's count).
int64_t FFmpegLoads();
// A clip opened and closed: while one is open, the process's malloc keeps FFmpeg's freed pictures
// in a room of its heap marked for huge pages (see PrepareHeap in iemediaffmpeg.cpp); when the
// last closes, the heap is trimmed back. Each hold is released once.
void HoldHeapRoom();
void ReleaseHeapRoom();
// The bytes of the heap's room marked for huge pages now: 0 while no clip is open, or where the C
// library's malloc is not the one in use.
int64_t HeapRoomNow();

inline constexpr const char* kNoMediaLibraries = "The media libraries (FFmpeg) cannot be loaded";

// A fingerprint of a decoded picture: its layout, the range and matrix its rows are converted
// with, and the bytes of each plane's rows (not the padding after them, which the decoder leaves
// as it finds it). Two decoders that give the same
// fingerprint gave the same picture, whichever packets each started from.
uint64_t PictureHash(const AVFrame* F);

class TPlaneStore;

// The picture buffers of one clip's decoders, kept from one decoder to the next: a seek that
// makes a new decoder, and the clip's second reader, take the buffers the ones before gave back
// instead of each making its own pool. A picture of 4K is some 12 MB, past the C library's
// threshold for mapping memory of its own, so every buffer made anew is new pages the system
// clears and maps, and FFmpeg clears it again. Buffers are laid out as FFmpeg's own are (its
// alignment of the sides and of the rows), and a buffer made anew is cleared as FFmpeg's are.
// Shared by the decoders of several threads: get_buffer2 may be called on any of them.
class TPicturePool {
public:
  TPicturePool();
  // A pool that starts empty, as a new decoder's own does (each buffer it makes is cleared), but
  // makes its buffers from the memory the pools of its clip gave back (see TPlaneStore).
  explicit TPicturePool(std::shared_ptr<TPlaneStore> Store);
  ~TPicturePool();
  // A new pool of this one's clip, empty (see above): a decoder that must conceal as ffmpeg's
  // fresh decoder does takes it, with no picture the runs before left in the buffers.
  std::shared_ptr<TPicturePool> Afresh() const { return std::make_shared<TPicturePool>(FStore); }
  TPicturePool(const TPicturePool&) = delete;
  TPicturePool& operator=(const TPicturePool&) = delete;
  // The luma plane of a picture the pool gave a marking decoder, held until the decoder gives a
  // later picture: a hidden frame's never comes out (see Unwritten).
  struct THeld {
    int64_t Stamp;  // its packet's stamp (the frame's pts when the decoder asked for it)
    AVBufferRef* Buffer;
    int Linesize, Width, Height;
  };
  // A decoder the pool serves: the pool, and whether the pictures it is given now are filled with
  // the pool's pattern first and where they are looked at (see Unwritten). Set between runs of its
  // decoder (after a flush), read by the decoder's threads. The pictures it was given while
  // marking are held (under the pool's lock) until a picture of a later packet comes out.
  struct TClient {
    TPicturePool* Pool = nullptr;
    std::atomic<TPictureMarks> Marking{TPictureMarks::None};
    std::vector<THeld> Held;
    TClient() = default;
    TClient(const TClient&) = delete;
    TClient& operator=(const TClient&) = delete;
    ~TClient() { Mark(TPictureMarks::None); }
    // Marks the pictures of the run that begins now as How says (or not), letting go of those held.
    void Mark(TPictureMarks How);
  };
  // Makes Codec (not yet opened) take its pictures from the pool for Client (whose Pool is set
  // here); the pool and Client must outlive it.
  void Serve(AVCodecContext* Codec, TClient& Client);
  // Whether a picture given to Client's decoder while it was marking, Frame as it came out, or one
  // given before it that never came out (a hidden frame, decoded before Frame), still holds the
  // pattern where the client's marks look: a row its decoder left undecoded, or did not finish.
  // RowEnds: in the last macroblock of a row of macroblocks (a middle line of its luma); decoders
  // write a row's macroblocks left to right, so that one stopped anywhere in a row leaves its last
  // one as it found it (H.265's write a picture's blocks in order, the blocks of each in turn, so
  // that one stopped anywhere leaves the picture's last block as it found it, and the rows' ends
  // after it). LastLines: at the end of the last line of any plane of Frame (a decoder
  // that stops between lines leaves every line after as it found it, the last among them). The
  // pattern is a pseudo-random byte sequence over the whole of each plane marked (the luma; every
  // plane for LastLines), which no decoded picture holds where its decoder wrote. Stamp is then
  // the picture's packet stamp.
  bool Unwritten(const AVFrame* Frame, TClient& Client, int64_t& Stamp);
  // The buffers made of new memory so far by the pools of its clip (each plane of a picture is
  // one), not those made again of memory a pool gave back.
  int64_t Made() const;
  // The planes made from the heap's room for huge pages (see HoldHeapRoom), by every pool.
  static int64_t HeapPlanes() { return FHeapPlanes.load(); }

private:
  friend class TPlaneStore;  // counts the planes it makes from the heap's room (FHeapPlanes)
  static int GetBuffer(AVCodecContext* Codec, AVFrame* Frame, int Flags);
  static AVBufferRef* Allocate(void* Opaque, size_t Size);
  // Sets up the planes' pools for Frame's layout (under FLock); false when it cannot.
  bool Layout(AVCodecContext* Codec, const AVFrame* Frame);
  void Release();  // under FLock

  // Fills the luma plane of a picture just taken from the pool with the pattern, or every plane
  // of it for LastLines (under FLock).
  void Mark(AVFrame* Frame, TPictureMarks How);
  // Whether the luma plane Base (Bytes long; the picture's at Offset, Linesize apart, Width x
  // Height) holds the pattern where a row of macroblocks ends (under FLock).
  bool HoldsPattern(const uint8_t* Base, size_t Bytes, size_t Offset, int Linesize, int Width, int Height) const;
  // Whether a plane of Frame holds the pattern at the end of its last line (under FLock).
  bool LastLineHoldsPattern(const AVFrame* Frame) const;

  std::mutex FLock;
  AVBufferPool* FPools[4] = {};
  size_t FPlaneSizes[4] = {};     // each plane's bytes
  std::vector<uint8_t> FPattern;  // the pattern, made at the first picture marked (the largest plane)
  int FLinesize[4] = {};
  int FFormat = -1, FWidth = 0, FHeight = 0;
  std::shared_ptr<TPlaneStore> FStore;
  static std::atomic<int64_t> FHeapPlanes;
};

// A time in Base as 100-ns units.
int64_t To100ns(int64_t Value, AVRational Base);

// Memory for a picture, or the rows of one, mapped on its own: cleared, as the system gives new
// pages. A block of 2 MB or more is laid on 2 MB boundaries and asked of the system in its huge
// pages (where it gives them on request): a picture of 4K is some 3,000 pages of 4 KB, each a
// fault the first time it is touched, and on a virtual machine those faults cost more than
// decoding the picture; in pages of 2 MB it is six faults.
class TPictureMemory {
public:
  static constexpr size_t kHugePage = size_t(2) << 20;
  TPictureMemory() = default;
  ~TPictureMemory() { Free(); }
  TPictureMemory(const TPictureMemory&) = delete;
  TPictureMemory& operator=(const TPictureMemory&) = delete;
  // Maps Size bytes, cleared, in place of what it held; false (and nothing held) when it cannot.
  bool Make(size_t Size);
  void Free();
  uint8_t* Data() const { return FData; }
  size_t Size() const { return FSize; }
  // The blocks asked of the system in huge pages so far, in every clip.
  static int64_t HugeBlocks() { return FHugeBlocks.load(); }

private:
  uint8_t* FData = nullptr;
  size_t FSize = 0;     // as asked
  size_t FMapped = 0;   // as mapped (whole pages)
  static std::atomic<int64_t> FHugeBlocks;
};

// Rows of blue-green-red pixels for the scaler. It reads and writes whole blocks of pixels: with
// rows packed tightly, a row whose width is not a multiple of its block keeps its last pixels
// unwritten (black) on the way out and is read or written past the end of the buffer. The rows
// are padded to a multiple of 64 pixels, the first starting at a 64-byte boundary (the memory is
// mapped on a page boundary). They are kept from one frame to the next, made again only larger.
struct TScalerRows {
  static constexpr size_t kAlign = 64;
  TPictureMemory Buffer;
  uint8_t* Data = nullptr;
  int Stride = 0;  // bytes from one row to the next

  void Size(int W, int H) {
    const size_t stride = (static_cast<size_t>(W) + kAlign - 1) / kAlign * kAlign * 3;
    const size_t bytes = stride * static_cast<size_t>(H);
    if (Buffer.Size() < bytes && !Buffer.Make(bytes)) throw std::bad_alloc();
    Data = Buffer.Data();
    Stride = static_cast<int>(stride);
  }
  uint8_t* Row(int Y) const { return Data + static_cast<size_t>(Stride) * static_cast<size_t>(Y); }
};

// Converts the decoder's frame into Rows (W x H, 24-bit, top row first), with the colour matrix
// and range the stream states; false when the scaler cannot (the rows may then hold part of it).
bool ConvertFrame(AVFrame* Frame, SwsContext*& Scaler, TScalerRows& Rows, int W, int H);

}  // namespace iemedia
