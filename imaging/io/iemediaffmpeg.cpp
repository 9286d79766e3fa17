// FFmpeg as the media graph and writer use it: see iemediaffmpeg.h.
#include "imaging/io/iemediaffmpeg.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/rtl/dynlib.h"

namespace iemedia {

TFFmpegApi FF;

namespace {

#define ORV_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

// The value a decoder stored in an enumerated field of a frame, read as the integer it is: a
// damaged header's value (a colour space of 189, say) is copied there unchecked, outside the
// enumeration's values, which the field's own type must not be read as.
template <class TEnum>
int StoredValue(const TEnum& Field) {
  std::underlying_type_t<TEnum> value;
  static_assert(sizeof value == sizeof Field);
  std::memcpy(&value, &Field, sizeof value);
  return int(value);
}

// The colour matrix of a frame for the scaler: the one the stream states (BT.601, BT.709,
// BT.2020, and the few others the scaler knows), BT.601 where it states none or one unknown.
int FrameMatrix(const AVFrame* Frame) {
  switch (StoredValue(Frame->colorspace)) {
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
AVPixelFormat FrameLayout(const AVFrame* Frame, bool& FullRange) {
  FullRange = true;
  switch (Frame->format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: {
      // Grey pictures whose range their stream does not state are full range, as the scaler takes
      // them (a grey 16-bit raw clip's frames, converted as limited range, were not ffmpeg's).
      const AVPixFmtDescriptor* d = FF.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(Frame->format));
      const bool grey = d && d->nb_components <= 2 && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_FLOAT)) == 0;
      FullRange = StoredValue(Frame->color_range) == AVCOL_RANGE_JPEG || (grey && StoredValue(Frame->color_range) == AVCOL_RANGE_UNSPECIFIED);
      return static_cast<AVPixelFormat>(Frame->format);
    }
  }
}

}  // namespace

#define ORV_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

namespace {
std::atomic<int64_t> Loads{0};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORV_MEDIA_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ORV_MEDIA_OWN_MALLOC 0
#endif
#endif
#if !defined(ORV_MEDIA_OWN_MALLOC) && defined(__GLIBC__)
#define ORV_MEDIA_OWN_MALLOC 1
#endif
#if !defined(ORV_MEDIA_OWN_MALLOC)
#define ORV_MEDIA_OWN_MALLOC 0
#endif

// FFmpeg's memory is the C library's malloc: its decoders' pictures (the stream look's decoder
// at every opening makes its own, some 20 MB each for a picture of 8,000 x 1,600), the tables
// of each picture and of each decoder. By default the C library maps every block past a
// threshold on its own and gives it back to the system when it is freed, and gives back the top
// of its heap past another: so each picture FFmpeg makes is new memory, faulted in page by page
// as it is cleared, and on a virtual machine a first-touched page costs some 5 to 10 ms a
// megabyte, more than decoding the picture (case 249 of the media budget table, 8,208 x 1,632,
// faulted in some 20,000 pages of 4 KB, half of them the stream look's pictures).
//
// While a clip is open (the first of several opens it, the last to close ends it), malloc is set
// to take blocks up to 32 MB (the most it allows) from its heap and to keep what is freed there
// rather than give it back (up to kHeapTrim free at the top), and the heap is grown at once by
// kHeapRoom, not touched, that room marked for the system's huge pages (where it gives them on
// request): a megabyte faulted in there is half a fault of 2 MB rather than 256 of 4 KB, and
// memory the stream look's decoder freed is what the clip's own decoders take next. The picture
// pool's planes are taken from the room too when malloc gives them there (see
// TPicturePool::Allocate). This is process-wide while it lasts: the rest of the program's blocks
// up to 32 MB come from the heap too, and the heap keeps its high-water mark in memory. When the
// last clip closes, the heap is trimmed back (what is free at its top and the free pages within
// it go back to the system, as the C library's own trim does) and malloc's two thresholds are put
// back as they were before the first clip opened (see TThresholds). kHeapRoom is address space only
// until it is used. The room is in the arena of the thread that opens the first clip (the heap
// of the main arena when that is the program's first thread); other threads' arenas (FFmpeg's
// decoding threads) are as before, and their planes are mapped on their own as before. Not done
// under the sanitizers, whose malloc is their own.
constexpr size_t kHeapRoom = size_t(256) << 20;
constexpr size_t kHeapStep = size_t(16) << 20;  // under the threshold: each from the heap
constexpr size_t kHeapTrim = 2 * kHeapRoom;

#if ORV_MEDIA_OWN_MALLOC
// The thresholds malloc had before the first clip of the process opened, put back when the last
// closes: as the process was started with them (glibc's tunables in the environment, or their
// old names), else glibc's own first ones. glibc says nothing of them at run time; and once either
// is set it no longer moves them itself (as it does by default, raising both to the size of a
// large block freed), so the process goes on with the values it started with.
struct TThresholds {
  size_t Mmap = size_t(128) << 10, Trim = size_t(128) << 10;
};
TThresholds ThresholdsBefore;  // under HeapLock, read at the first clip's opening

// The value of a glibc tunable in GLIBC_TUNABLES ("name=value:name=value"), or of its old
// variable; false when neither names it.
bool TunableFromEnvironment(const char* Tunable, const char* OldName, size_t& Value) {
  bool found = false;
  if (const char* old = std::getenv(OldName)) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(old, &end, 0);
    if (end != old) {
      Value = static_cast<size_t>(v);
      found = true;
    }
  }
  if (const char* list = std::getenv("GLIBC_TUNABLES")) {
    const std::string all(list), name = std::string(Tunable) + "=";
    for (size_t at = 0; at <= all.size();) {
      const size_t end = std::min(all.find(':', at), all.size());
      if (all.compare(at, name.size(), name) == 0) {
        const std::string text = all.substr(at + name.size(), end - at - name.size());
        char* stop = nullptr;
        const unsigned long long v = std::strtoull(text.c_str(), &stop, 0);
        if (stop != text.c_str()) {
          Value = static_cast<size_t>(v);
          found = true;
        }
      }
      at = end + 1;
    }
  }
  return found;
}

TThresholds ThresholdsAtStart() {
  TThresholds t;
  TunableFromEnvironment("glibc.malloc.mmap_threshold", "MALLOC_MMAP_THRESHOLD_", t.Mmap);
  TunableFromEnvironment("glibc.malloc.trim_threshold", "MALLOC_TRIM_THRESHOLD_", t.Trim);
  return t;
}
#endif

// The parts of the room marked for huge pages: written under HeapLock while no clip is open (no
// pool takes planes then), read by the pools of open clips.
struct TRoom {
  uintptr_t From = 0, To = 0;
};
constexpr int kMostRooms = 16;
TRoom Rooms[kMostRooms];
std::atomic<int> RoomCount{0};
std::mutex HeapLock;
int ClipsHoldingHeap = 0;  // under HeapLock

void PrepareHeap() {
#if ORV_MEDIA_OWN_MALLOC
  static bool read = false;
  if (!read) ThresholdsBefore = ThresholdsAtStart();
  read = true;
  RoomCount.store(0, std::memory_order_release);
  constexpr size_t huge = TPictureMemory::kHugePage;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapTrim));
  std::vector<void*> blocks;
  blocks.reserve(kHeapRoom / kHeapStep + 1);
  for (size_t room = 0; room < kHeapRoom; room += kHeapStep) {
    void* p = malloc(kHeapStep);
    if (!p) break;
    blocks.push_back(p);
  }
  // Each block's whole 2 MB pages, and those between blocks that lie side by side (a heap grown
  // at its top; the C library may also have mapped a part elsewhere). The blocks are freed
  // untouched but for their headers, into the top of the heap, which the trim threshold keeps.
  int rooms = 0;
  auto advise = [&rooms](uintptr_t From, uintptr_t To) {
    const uintptr_t a = (From + huge - 1) / huge * huge, b = To / huge * huge;
    if (b > a && rooms < kMostRooms && madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE) == 0) {
      Rooms[rooms++] = TRoom{a, b};
    }
  };
  uintptr_t from = 0, to = 0;
  for (void* p : blocks) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    if (from != 0 && at >= to && at - to <= 64) {
      to = at + kHeapStep;
      continue;
    }
    if (from != 0) advise(from, to);
    from = at;
    to = at + kHeapStep;
  }
  if (from != 0) advise(from, to);
  RoomCount.store(rooms, std::memory_order_release);
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) free(*it);
#endif
}

// The last clip closed: the room is no longer the pools', what the clips freed goes back, and
// malloc takes its thresholds as before.
void ReleaseHeap() {
#if ORV_MEDIA_OWN_MALLOC
  RoomCount.store(0, std::memory_order_release);
  malloc_trim(0);
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<size_t>(ThresholdsBefore.Mmap, size_t(32) << 20)));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<size_t>(ThresholdsBefore.Trim, size_t(INT32_MAX))));
#endif
}

// Whether Size bytes at P lie in the room.
bool InHeapRoom(const void* P, size_t Size) {
  const auto at = reinterpret_cast<uintptr_t>(P);
  const int rooms = RoomCount.load(std::memory_order_acquire);
  for (int i = 0; i < rooms; ++i)
    if (at >= Rooms[i].From && at + Size <= Rooms[i].To) return true;
  return false;
}
}  // namespace

int64_t HeapRoomNow() {
  const int rooms = RoomCount.load(std::memory_order_acquire);
  int64_t bytes = 0;
  for (int i = 0; i < rooms; ++i) bytes += static_cast<int64_t>(Rooms[i].To - Rooms[i].From);
  return bytes;
}

void HoldHeapRoom() {
  std::lock_guard<std::mutex> g(HeapLock);
  if (ClipsHoldingHeap++ == 0) PrepareHeap();
}

void ReleaseHeapRoom() {
  std::lock_guard<std::mutex> g(HeapLock);
  if (ClipsHoldingHeap > 0 && --ClipsHoldingHeap == 0) ReleaseHeap();
}

int64_t FFmpegLoads() { return Loads.load(); }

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
  Loads.fetch_add(1);
  return true;
}

uint64_t PictureHash(const AVFrame* F) {
  const auto format = static_cast<AVPixelFormat>(F->format);
  uint64_t h = 0x243F6A8885A308D3ull ^ (static_cast<uint64_t>(F->format) << 32) ^
               (static_cast<uint64_t>(static_cast<uint32_t>(F->width)) << 16) ^ static_cast<uint64_t>(F->height);
  // The range and matrix its rows are converted with: the same planes stated otherwise show
  // other colours (an H.264 decoder keeps those an earlier sequence parameter set stated).
  bool fullRange = false;
  FrameLayout(F, fullRange);
  h ^= (static_cast<uint64_t>(FrameMatrix(F)) << 48) ^ (static_cast<uint64_t>(fullRange) << 60);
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
      // A row's words go into four mixes in turn, which the processor runs side by side (each
      // word's multiply waits only on the one before it in the same mix); they join the
      // picture's at the row's end. Every byte of the row still moves the fingerprint.
      if (static_cast<size_t>(rowBytes) >= 32) {
        uint64_t a = h + 0xD6E8FEB86659FD93ull, b = h + 0x2 * 0xD6E8FEB86659FD93ull;
        uint64_t c = h + 0x3 * 0xD6E8FEB86659FD93ull, d = h + 0x4 * 0xD6E8FEB86659FD93ull;
        for (; x + 32 <= static_cast<size_t>(rowBytes); x += 32) {
          uint64_t w[4];
          std::memcpy(w, row + x, 32);
          a = (a ^ w[0]) * 0x9E3779B97F4A7C15ull;
          b = (b ^ w[1]) * 0x9E3779B97F4A7C15ull;
          c = (c ^ w[2]) * 0x9E3779B97F4A7C15ull;
          d = (d ^ w[3]) * 0x9E3779B97F4A7C15ull;
          a ^= a >> 31;
          b ^= b >> 31;
          c ^= c >> 31;
          d ^= d >> 31;
        }
        mix(a);
        mix(b);
        mix(c);
        mix(d);
      }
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

// The memory of the picture buffers a clip's pools made, as they give it back (their buffers let
// go by every decoder and frame, the pool itself freed or let go): a pool made afresh for the clip
// makes its buffers of it, cleared, rather than of new memory (see TPicturePool::Afresh). Only
// blocks of the sizes of the planes laid out last are kept; all are freed with the store, once
// every pool of the clip and every buffer is gone.
class TPlaneStore : public std::enable_shared_from_this<TPlaneStore> {
public:
  TPlaneStore() = default;
  TPlaneStore(const TPlaneStore&) = delete;
  TPlaneStore& operator=(const TPlaneStore&) = delete;
  ~TPlaneStore() {
    for (TBlock* b : FFree) Destroy(b);
  }
  // A buffer of Size bytes, cleared: of a block given back, else of new memory.
  AVBufferRef* Take(size_t Size) {
    TBlock* block = nullptr;
    {
      std::lock_guard<std::mutex> g(FLock);
      const auto it = std::find_if(FFree.begin(), FFree.end(), [Size](const TBlock* B) { return B->Size == Size; });
      if (it != FFree.end()) {
        block = *it;
        *it = FFree.back();
        FFree.pop_back();
      }
    }
    if (block) {
      std::memset(block->Data, 0, Size);
    } else if (!(block = Make(Size))) {
      return nullptr;
    }
    block->Home = shared_from_this();
    AVBufferRef* buffer = FF.av_buffer_create(block->Data, Size, &TPlaneStore::GiveBack, block, 0);
    if (!buffer) {
      block->Home.reset();
      Destroy(block);
    }
    return buffer;
  }
  // Frees the blocks kept of other sizes than Sizes (a picture of another layout came).
  void KeepOnly(const size_t (&Sizes)[4]) {
    std::vector<TBlock*> other;
    {
      std::lock_guard<std::mutex> g(FLock);
      auto kept = std::partition(FFree.begin(), FFree.end(),
                                 [&Sizes](const TBlock* B) { return std::find(std::begin(Sizes), std::end(Sizes), B->Size) != std::end(Sizes); });
      other.assign(kept, FFree.end());
      FFree.erase(kept, FFree.end());
    }
    for (TBlock* b : other) Destroy(b);
  }
  int64_t Made() const { return FMade.load(); }

private:
  struct TBlock {
    uint8_t* Data = nullptr;
    size_t Size = 0;
    TPictureMemory* Mapped = nullptr;  // memory of its own, else from the heap (av_malloc)
    std::shared_ptr<TPlaneStore> Home;  // while a buffer holds it
  };
  // New memory for a block, cleared.
  TBlock* Make(size_t Size) {
    auto* block = new (std::nothrow) TBlock;
    if (!block) return nullptr;
    block->Size = Size;
    FMade.fetch_add(1);
    // A small plane as FFmpeg makes it.
    if (Size < TPictureMemory::kHugePage) {
      if ((block->Data = static_cast<uint8_t*>(FF.av_malloc(Size)))) {
        std::memset(block->Data, 0, Size);
        return block;
      }
      delete block;
      return nullptr;
    }
    // A large one from the heap where malloc gives it in the room marked for huge pages (see
    // PrepareHeap): there it takes the memory the stream look's decoder, or a clip before, freed,
    // faulted in already. Cleared, as FFmpeg's buffers are.
    if (RoomCount.load(std::memory_order_acquire) > 0) {
      void* p = FF.av_malloc(Size);
      if (p && InHeapRoom(p, Size)) {
        std::memset(p, 0, Size);
        TPicturePool::FHeapPlanes.fetch_add(1);
        block->Data = static_cast<uint8_t*>(p);
        return block;
      }
      FF.av_free(p);
    }
    // Elsewhere (a decoding thread's own arena, the room used up, another malloc) in memory of its
    // own (see TPictureMemory), cleared as the system gives it.
    auto* memory = new (std::nothrow) TPictureMemory;
    if (!memory || !memory->Make(Size)) {
      delete memory;
      delete block;
      return nullptr;
    }
    block->Mapped = memory;
    block->Data = memory->Data();
    return block;
  }
  static void Destroy(TBlock* Block) {
    if (Block->Mapped) delete Block->Mapped;
    else FF.av_free(Block->Data);
    delete Block;
  }
  // A buffer's last reference let go: its block is kept for the clip's pools. The store goes with
  // the last block that held it, freeing every block (this one too) once no pool holds it either.
  static void GiveBack(void* Opaque, uint8_t*) {
    auto* block = static_cast<TBlock*>(Opaque);
    const std::shared_ptr<TPlaneStore> home = std::move(block->Home);
    std::lock_guard<std::mutex> g(home->FLock);
    home->FFree.push_back(block);
  }

  std::mutex FLock;
  std::vector<TBlock*> FFree;
  std::atomic<int64_t> FMade{0};
};

TPicturePool::TPicturePool() : FStore(std::make_shared<TPlaneStore>()) {}

TPicturePool::TPicturePool(std::shared_ptr<TPlaneStore> Store) : FStore(Store ? std::move(Store) : std::make_shared<TPlaneStore>()) {}

TPicturePool::~TPicturePool() {
  std::lock_guard<std::mutex> g(FLock);
  Release();
}

int64_t TPicturePool::Made() const { return FStore->Made(); }

void TPicturePool::Release() {
  // Buffers still held (by a frame kept) stay valid: each pool is freed when its last comes back.
  for (AVBufferPool*& pool : FPools)
    if (pool) FF.av_buffer_pool_uninit(&pool);
  for (size_t& size : FPlaneSizes) size = 0;
  FFormat = -1;
  FWidth = FHeight = 0;
}

void TPicturePool::Serve(AVCodecContext* Codec, TClient& Client) {
  Client.Pool = this;
  Codec->opaque = &Client;
  Codec->get_buffer2 = &TPicturePool::GetBuffer;
}

void TPicturePool::Mark(AVFrame* Frame, TPictureMarks How) {
  const size_t largest = *std::max_element(std::begin(FPlaneSizes), std::end(FPlaneSizes));
  if (FPattern.size() < largest) {
    // The same sequence whatever its length (xorshift from a fixed seed), so that a pattern made
    // again for a larger picture starts as the one before.
    FPattern.resize(largest);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint8_t& b : FPattern) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      b = static_cast<uint8_t>(x >> 32);
    }
  }
  const int planes = How == TPictureMarks::LastLines ? 4 : 1;
  for (int i = 0; i < planes && Frame->data[i] && FPlaneSizes[i] > 0; ++i) std::memcpy(Frame->data[i], FPattern.data(), FPlaneSizes[i]);
}

void TPicturePool::TClient::Mark(TPictureMarks How) {
  if (Pool) {
    std::lock_guard<std::mutex> g(Pool->FLock);
    for (THeld& h : Held) FF.av_buffer_unref(&h.Buffer);
  }
  Held.clear();
  Marking = How;
}

bool TPicturePool::HoldsPattern(const uint8_t* Base, size_t Bytes, size_t Offset, int Linesize, int Width, int Height) const {
  if (Linesize <= 0 || Width <= 0 || Height <= 0) return false;
  const size_t stride = static_cast<size_t>(Linesize);
  const size_t rows = (static_cast<size_t>(Height) + 15) / 16, last = (static_cast<size_t>(Width) + 15) / 16 * 16 - 16;
  // The last macroblock's 16 bytes where the rows hold them (the pool's are aligned to whole
  // macroblocks): a decoder that wrote it wrote its visible bytes at least.
  const size_t bytes = std::min<size_t>(16, stride - std::min(stride, last));
  if (bytes == 0) return false;
  for (size_t r = 0; r < rows; ++r) {
    const size_t y = std::min<size_t>(16 * r + 8, static_cast<size_t>(Height) - 1);
    const size_t at = Offset + y * stride + last;
    if (at + bytes > FPattern.size() || at + bytes > Bytes) return false;
    if (std::memcmp(Base + at, FPattern.data() + at, bytes) == 0) return true;
  }
  return false;
}

bool TPicturePool::LastLineHoldsPattern(const AVFrame* Frame) const {
  const auto format = static_cast<AVPixelFormat>(Frame->format);
  int shiftX = 0, shiftY = 0;
  if (Frame->width <= 0 || Frame->height <= 0 || FF.av_pix_fmt_get_chroma_sub_sample(format, &shiftX, &shiftY) < 0) return false;
  for (int i = 0; i < 4 && Frame->data[i] && Frame->buf[i]; ++i) {
    const int rowBytes = FF.av_image_get_linesize(format, Frame->width, i);
    const int rows = i == 1 || i == 2 ? -((-Frame->height) >> shiftY) : Frame->height;
    if (rowBytes <= 0 || Frame->linesize[i] < rowBytes || Frame->data[i] != Frame->buf[i]->data) return false;
    // The line's last 16 bytes (a line shorter, whole): a line is written whole or not at all.
    const size_t bytes = std::min<size_t>(16, static_cast<size_t>(rowBytes));
    const size_t at = static_cast<size_t>(rows - 1) * static_cast<size_t>(Frame->linesize[i]) + static_cast<size_t>(rowBytes) - bytes;
    if (at + bytes > FPlaneSizes[i] || at + bytes > FPattern.size() || at + bytes > Frame->buf[i]->size) return false;
    if (std::memcmp(Frame->data[i] + at, FPattern.data() + at, bytes) == 0) return true;
  }
  return false;
}

bool TPicturePool::Unwritten(const AVFrame* Frame, TClient& Client, int64_t& Stamp) {
  std::lock_guard<std::mutex> g(FLock);
  const TPictureMarks how = Client.Marking.load();
  bool unwritten = false;
  // The pictures given before this one's packet that never came out: hidden frames (and pictures
  // the decoder refused), decoded by now, since the decoders that mark give a picture only once
  // the packets before its own are decoded (VP8's give them in the order of their packets; H.265's
  // in their order counts', and a picture held back to be shown later is looked at here too, and
  // again as it comes out). Held ones of later packets stay (decoded on other threads).
  // A picture whose stamp is unknown comes after every one held.
  const int64_t pts = Frame->pts == AV_NOPTS_VALUE ? INT64_MAX : Frame->pts;
  size_t kept = 0;
  for (THeld& h : Client.Held) {
    if (h.Stamp >= pts && h.Buffer->data != (Frame->buf[0] ? Frame->buf[0]->data : nullptr)) {
      Client.Held[kept++] = h;
      continue;
    }
    // A decoder whose every picture comes out (LastLines: FFV1's) gave up one it was given.
    if (!unwritten && h.Stamp < pts &&
        (how == TPictureMarks::LastLines || HoldsPattern(h.Buffer->data, h.Buffer->size, 0, h.Linesize, h.Width, h.Height))) {
      unwritten = true;
      Stamp = h.Stamp;
    }
    FF.av_buffer_unref(&h.Buffer);
  }
  Client.Held.resize(kept);
  if (unwritten) return true;
  if (!Frame->buf[0] || !Frame->data[0] || Frame->data[0] < Frame->buf[0]->data) return false;
  Stamp = Frame->pts;
  if (how == TPictureMarks::LastLines) return LastLineHoldsPattern(Frame);
  return HoldsPattern(Frame->buf[0]->data, Frame->buf[0]->size, static_cast<size_t>(Frame->data[0] - Frame->buf[0]->data),
                      Frame->linesize[0], Frame->width, Frame->height);
}

std::atomic<int64_t> TPictureMemory::FHugeBlocks{0};
std::atomic<int64_t> TPicturePool::FHeapPlanes{0};

bool TPictureMemory::Make(size_t Size) {
  Free();
  if (Size == 0) return true;
  const size_t page = 4096;
  const bool huge = Size >= kHugePage;
  const size_t unit = huge ? kHugePage : page;
  const size_t whole = (Size + unit - 1) / unit * unit;
  // A huge block is mapped with room to start it on a 2 MB boundary; the room is given back.
  const size_t asked = huge ? whole + kHugePage : whole;
  void* p = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  auto* base = static_cast<uint8_t*>(p);
  if (huge) {
    const size_t lead = (kHugePage - reinterpret_cast<uintptr_t>(base) % kHugePage) % kHugePage;
    if (lead > 0) munmap(base, lead);
    const size_t tail = asked - lead - whole;
    if (tail > 0) munmap(base + lead + whole, tail);
    base += lead;
    // Only a request: where the system gives no huge pages the block is one of small pages.
    madvise(base, whole, MADV_HUGEPAGE);
    FHugeBlocks.fetch_add(1);
  }
  FData = base;
  FSize = Size;
  FMapped = whole;
  return true;
}

void TPictureMemory::Free() {
  if (FData) munmap(FData, FMapped);
  FData = nullptr;
  FSize = FMapped = 0;
}

AVBufferRef* TPicturePool::Allocate(void* Opaque, size_t Size) { return static_cast<TPicturePool*>(Opaque)->FStore->Take(Size); }

bool TPicturePool::Layout(AVCodecContext* Codec, const AVFrame* Frame) {
  if (FFormat == Frame->format && FWidth == Frame->width && FHeight == Frame->height) return true;
  Release();
  // As FFmpeg lays out its own: the sides aligned as the decoder needs, the rows widened until
  // each plane's rows are a multiple of the alignment it asks.
  int w = Frame->width, h = Frame->height;
  int align[AV_NUM_DATA_POINTERS] = {};
  FF.avcodec_align_dimensions2(Codec, &w, &h, align);
  const auto format = static_cast<AVPixelFormat>(Frame->format);
  int linesize[4] = {};
  for (int tries = 0;; ++tries) {
    if (FF.av_image_fill_linesizes(linesize, format, w) < 0 || tries > 32) return false;
    w += w & ~(w - 1);
    bool unaligned = false;
    for (int i = 0; i < 4; ++i) unaligned = unaligned || (align[i] > 0 && linesize[i] % align[i] != 0);
    if (!unaligned) break;
  }
  ptrdiff_t strides[4] = {};
  for (int i = 0; i < 4; ++i) strides[i] = linesize[i];
  size_t sizes[4] = {};
  if (FF.av_image_fill_plane_sizes(sizes, format, h, strides) < 0) return false;
  for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
    // FFmpeg's room past each plane, for its decoders' reads of whole blocks.
    FPools[i] = FF.av_buffer_pool_init2(sizes[i] + 16 + 64 - 1, this, &TPicturePool::Allocate, nullptr);
    if (!FPools[i]) {
      Release();
      return false;
    }
  }
  for (int i = 0; i < 4; ++i) FLinesize[i] = linesize[i];
  for (int i = 0; i < 4; ++i) FPlaneSizes[i] = FPools[i] ? sizes[i] : 0;
  size_t blocks[4] = {};
  for (int i = 0; i < 4; ++i) blocks[i] = FPools[i] ? sizes[i] + 16 + 64 - 1 : 0;
  FStore->KeepOnly(blocks);
  FFormat = Frame->format;
  FWidth = Frame->width;
  FHeight = Frame->height;
  return true;
}

int TPicturePool::GetBuffer(AVCodecContext* Codec, AVFrame* Frame, int Flags) {
  auto* client = static_cast<TClient*>(Codec->opaque);
  TPicturePool* self = client ? client->Pool : nullptr;
  const AVPixFmtDescriptor* desc = FF.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(Frame->format));
  // FFmpeg's own for what is not a plain picture in memory: audio, palettes, hardware frames,
  // decoders that do not draw into the caller's buffers.
  if (!self || Codec->codec_type != AVMEDIA_TYPE_VIDEO || !desc || (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) != 0 ||
      !Codec->codec || (Codec->codec->capabilities & AV_CODEC_CAP_DR1) == 0 || Frame->width <= 0 || Frame->height <= 0)
    return FF.avcodec_default_get_buffer2(Codec, Frame, Flags);
  std::lock_guard<std::mutex> g(self->FLock);
  if (!self->Layout(Codec, Frame)) return FF.avcodec_default_get_buffer2(Codec, Frame, Flags);
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    Frame->data[i] = nullptr;
    Frame->linesize[i] = 0;
  }
  Frame->extended_data = Frame->data;
  for (int i = 0; i < 4 && self->FPools[i]; ++i) {
    Frame->buf[i] = FF.av_buffer_pool_get(self->FPools[i]);
    if (!Frame->buf[i]) {
      for (int k = 0; k < i; ++k) FF.av_buffer_unref(&Frame->buf[k]);
      return AVERROR(ENOMEM);
    }
    Frame->data[i] = Frame->buf[i]->data;
    Frame->linesize[i] = self->FLinesize[i];
  }
  const TPictureMarks how = client->Marking.load(std::memory_order_relaxed);
  if (how != TPictureMarks::None) {
    self->Mark(Frame, how);
    AVBufferRef* held = FF.av_buffer_ref(Frame->buf[0]);
    if (held) client->Held.push_back({Frame->pts, held, Frame->linesize[0], Frame->width, Frame->height});
  }
  return 0;
}

int64_t To100ns(int64_t Value, AVRational Base) {
  return FF.av_rescale_q(Value, Base, AVRational{1, 10000000});
}

// Converts the decoder's frame into Rows, with the colour matrix and range the stream states.
// Subsampled chroma is interpolated bicubically, as ffmpeg converts frames by
// default: bilinear chroma put 10-bit 4:2:0 frames (which, unlike 8-bit ones, go through the
// scaler's general filters) some 30 dB from ffmpeg's frames at sharp colour edges.
bool ConvertFrame(AVFrame* Frame, SwsContext*& Scaler, TScalerRows& Rows, int W, int H) {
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
  return FF.sws_scale(Scaler, Frame->data, Frame->linesize, 0, Frame->height, dst, dstStride) == H;
}

}  // namespace iemedia
