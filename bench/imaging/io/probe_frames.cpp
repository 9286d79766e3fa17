// By hand: which picture the media graph shows for frames of a clip, to compare with another
// decoder's frames (ffmpeg's `-pix_fmt bgr24 -f framemd5`, say), and what each seek cost.
//
//   imaging_io_probe_frames CLIP [THREADS] [ORDER] [ROUTE]
//
// THREADS sets TIEMediaGraph::DecodingThreads (0, the default: as many as processors). ORDER is
// "asc" (every frame in order, the default), "scr" (every frame in a scrambled order, the same
// in every run) or a list of frames ("500,1000,10", "last" the last frame the graph
// counts when it is sought); a list whose frames start with "+" opens the
// clip again for each frame ("+3000,+10": each the first seek of a graph). The clip's frame count
// right after Open is printed first, then a line for each frame: its number, the MD5 of its pixels
// as they are given, blue, green, red, top row first (ffmpeg's bgr24), or "refused", the processor
// time of the seek in ms
// (the process's, every thread's) and the pictures decoded for it. ROUTE is "graph" (the
// default: TIEMediaGraph itself), "avi" (TImageryIO's OpenAVIFile and LoadFromAVI) or "media"
// (its OpenMediaFile and LoadFromMediaFile); the IO component's routes do not tell the pictures
// decoded (printed as -1). ORVANTA_PROBE_WHOLE_PIXELS sets TIEMediaGraph::WholeDecodePixels (the
// pictures of a clip read whole at opening), as the tests lower it to read small clips as long ones;
// ORVANTA_PROBE_NO_HEADERS=1 clears TIEMediaGraph::HeadersPlaceFrames (H.264 and H.265 read as
// clips whose picture headers are not read: their far seeks read from the first packet, as before).
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/io/iemediagraph.h"
#include "imaging/io/imageryio.h"

namespace {

double ProcessMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 + (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3;
}

// The MD5 of Bytes as md5sum prints it (the probe's only use of one: no code of its own for it).
std::string Md5(const std::vector<uint8_t>& Bytes) {
  std::string pattern = (std::filesystem::temp_directory_path() / "orv_probe_XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  const char* name = pattern.c_str();
  if (fd < 0) return "?";
  FILE* f = fdopen(fd, "wb");
  fwrite(Bytes.data(), 1, Bytes.size(), f);
  fclose(f);
  std::string out;
  if (FILE* p = popen((std::string("md5sum ") + name).c_str(), "r")) {
    char buf[128];
    if (fgets(buf, sizeof buf, p)) out.assign(buf, 32);
    pclose(p);
  }
  std::remove(name);
  return out;
}

// A clip opened through one route: its frame count, and frame K made current and copied.
class TProbeClip {
public:
  explicit TProbeClip(std::string Route) : FRoute(std::move(Route)) {}
  // False with Error set when the clip does not open.
  bool Open(const std::string& Clip, std::string& Error) {
    if (FRoute == "graph") {
      FGraph = std::make_unique<TIEMediaGraph>();
      return FGraph->Open(Clip, Error);
    }
    FIo = std::make_unique<TImageryIO>(nullptr);
    FCount = FRoute == "avi" ? FIo->OpenAVIFile(Clip) : FIo->OpenMediaFile(Clip);
    if (FCount <= 0) Error = "no frames";
    return FCount > 0;
  }
  int64_t FrameCount() const { return FGraph ? FGraph->FrameCount() : FCount; }
  int64_t PicturesDecoded() const { return FGraph ? FGraph->PicturesDecoded() : -1; }
  // Frame K into Pixels as blue, green, red, top row first; false when it is refused.
  bool Frame(int64_t K, std::vector<uint8_t>& Pixels) {
    if (FGraph) return FGraph->SeekFrame(K) && FGraph->CopyFrame(Pixels);
    if (FRoute == "avi") FIo->LoadFromAVI(int(K));
    else FIo->LoadFromMediaFile(int(K));
    if (FIo->Aborting.load()) return false;
    TIEBitmap* b = FIo->IEBitmap();
    const size_t row = size_t(b->Width()) * 3;
    Pixels.resize(row * size_t(b->Height()));
    for (int y = 0; y < b->Height(); ++y) std::memcpy(Pixels.data() + size_t(y) * row, b->Scanline(y), row);
    return true;
  }

private:
  std::string FRoute;
  std::unique_ptr<TIEMediaGraph> FGraph;
  std::unique_ptr<TImageryIO> FIo;
  int64_t FCount = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CLIP [THREADS] [asc|scr|N,N,...|+N,+N,...] [graph|avi|media]\n", argv[0]);
    return 2;
  }
  const std::string clip = argv[1];
  TIEMediaGraph::DecodingThreads = argc > 2 ? std::atoi(argv[2]) : 0;
  // The clips read whole at opening, as tests lower it to make small clips long.
  if (const char* whole = std::getenv("ORVANTA_PROBE_WHOLE_PIXELS")) TIEMediaGraph::WholeDecodePixels = std::atof(whole);
  if (const char* plain = std::getenv("ORVANTA_PROBE_NO_HEADERS")) TIEMediaGraph::HeadersPlaceFrames = std::atoi(plain) == 0;
  const std::string order = argc > 3 ? argv[3] : "asc";
  const std::string route = argc > 4 ? argv[4] : "graph";
  auto probe = std::make_unique<TProbeClip>(route);
  std::string error;
  double t = ProcessMs();
  if (!probe->Open(clip, error)) {
    std::printf("open refused: %s\n", error.c_str());
    return 1;
  }
  const int64_t n = probe->FrameCount();
  std::printf("frames %lld open_ms %.0f\n", static_cast<long long>(n), ProcessMs() - t);
  std::vector<std::pair<int64_t, bool>> frames;  // frame, in a clip opened anew
  if (order == "asc" || order == "scr") {
    for (int64_t k = 0; k < n; ++k) frames.emplace_back(k, false);
    uint32_t seed = 2024;
    for (int64_t k = n - 1; order == "scr" && k > 0; --k) {
      seed = seed * 1103515245u + 12345u;
      std::swap(frames[size_t(k)], frames[(seed >> 8) % uint32_t(k + 1)]);
    }
  } else {
    std::stringstream list(order);
    for (std::string item; std::getline(list, item, ',');)
      if (!item.empty()) {
        const char* at = item.c_str() + (item[0] == '+');
        frames.emplace_back(std::string(at) == "last" ? -1 : std::atoll(at), item[0] == '+');
      }
  }
  std::vector<uint8_t> pixels;
  for (auto [k, fresh] : frames) {
    if (fresh) {
      probe = std::make_unique<TProbeClip>(route);
      if (!probe->Open(clip, error)) {
        std::printf("open refused: %s\n", error.c_str());
        return 1;
      }
    }
    if (k < 0) k = probe->FrameCount() - 1;
    const int64_t pictures = probe->PicturesDecoded();
    t = ProcessMs();
    const bool ok = probe->Frame(k, pixels);
    const double ms = ProcessMs() - t;
    // The pixels as given, blue, green, red: ffmpeg's bgr24. Not turned round into its rgb24:
    // where a picture of another size is scaled to the clip's (a damaged layer header, clips of
    // two sizes joined) ffmpeg's scaler rounds the two orders differently, by up to a few levels.
    std::printf("%lld %s %.0f %lld\n", static_cast<long long>(k), ok ? Md5(pixels).c_str() : "refused", ms,
                static_cast<long long>(pictures < 0 ? -1 : probe->PicturesDecoded() - pictures));
    std::fflush(stdout);
  }
  std::printf("frames_after %lld\n", static_cast<long long>(probe->FrameCount()));
  return 0;
}
