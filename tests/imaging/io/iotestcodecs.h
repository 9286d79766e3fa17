// Small stand-in codecs for the IO tests: a marker-carrying format installed in the JPEG slot
// (SOI, the marker list, a raw pixel chunk, EOI) and the same pixel chunk behind a "BM" header in
// the BMP slot. They follow the codec calling convention (bad data sets the abort flag), so the
// load and save frames, the worker threads and the metadata paths can be tested without the codec
// library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/ieview.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/ieexif.h"
#include "imaging/io/iemarkers.h"
#include "imaging/io/iexmp.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"
#include "tests/support/tempfolder.h"

namespace iotest {

inline void WritePixels(TStream* S, TIEBitmap* B) {
  int32_t w = B->Width(), h = B->Height();
  uint8_t pf = B->PixelFormat();
  S->WriteBuffer("PIX", 3);
  S->WriteBuffer(&w, 4);
  S->WriteBuffer(&h, 4);
  S->WriteBuffer(&pf, 1);
  for (int y = 0; y < h; ++y) S->WriteBuffer(B->Scanline(y), (int64_t(w) * IEBitsPerPixel[pf] + 7) / 8);
}

// Reads the pixel chunk; false on bad data.
inline bool ReadPixels(TStream* S, TIEBitmap* B, TIOParamsVals& P, bool Preview) {
  char tag[3];
  int32_t w = 0, h = 0;
  uint8_t pf = 0;
  if (S->Read(tag, 3) != 3 || std::memcmp(tag, "PIX", 3) != 0) return false;
  if (S->Read(&w, 4) != 4 || S->Read(&h, 4) != 4 || S->Read(&pf, 1) != 1) return false;
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || pf == 0 || pf >= IEPixelFormatCount) return false;
  P.Width = w;
  P.Height = h;
  P.SetImageCount(1);
  if (Preview) return true;
  B->Allocate(w, h, static_cast<TIEPixelFormat>(pf));
  const int64_t rowBytes = (int64_t(w) * IEBitsPerPixel[pf] + 7) / 8;
  for (int y = 0; y < h; ++y)
    if (S->Read(B->Scanline(y), rowBytes) != rowBytes) return false;
  return true;
}

inline void FakeJpegWrite(TStream* S, TIEBitmap* B, TIOParamsVals& P, TIEProgressRec& Rec) {
  const uint8_t soi[2] = {0xFF, 0xD8};
  S->WriteBuffer(soi, 2);
  if (P.JPEG_MarkerList->IndexOf(0xE0) < 0) {  // an APP0 marker, as real files start
    const uint8_t app0[9] = {0xFF, 0xE0, 0, 7, 'J', 'F', 'I', 'F', 0};
    S->WriteBuffer(app0, 9);
  }
  P.JPEG_MarkerList->SortMarkers();
  for (int i = 0; i < P.JPEG_MarkerList->GetCount(); ++i) {
    int len = P.JPEG_MarkerList->GetMarkerLength(i) + 2;
    const uint8_t h[4] = {0xFF, P.JPEG_MarkerList->GetMarkerType(i), uint8_t(len >> 8), uint8_t(len)};
    S->WriteBuffer(h, 4);
    S->WriteBuffer(P.JPEG_MarkerList->GetMarkerData(i), len - 2);
  }
  WritePixels(S, B);
  const uint8_t eoi[2] = {0xFF, 0xD9};
  S->WriteBuffer(eoi, 2);
  Rec.Val = 1;
  Rec.Per = 100;
  Rec.Report();
}

inline void FakeJpegRead(TStream* S, TStream*, TIEBitmap* B, const TIEReadOptions& O, TIEProgressRec& Rec,
                         TIOParamsVals& P) {
  const bool Parse = O.ParseMetadata, Preview = O.Preview;
  uint8_t b[4];
  if (S->Read(b, 2) != 2 || b[0] != 0xFF || b[1] != 0xD8) return Rec.Abort();
  for (;;) {
    int64_t pos = S->Position();
    if (S->Read(b, 2) != 2) return Rec.Abort();
    if (b[0] != 0xFF) {
      S->SetPosition(pos);
      break;
    }
    uint8_t type = b[1];
    if (S->Read(b, 2) != 2) return Rec.Abort();
    int len = (b[0] << 8) | b[1];
    if (len < 2) return Rec.Abort();
    std::vector<uint8_t> data(len - 2);
    if (S->Read(data.data(), len - 2) != len - 2) return Rec.Abort();
    P.JPEG_MarkerList->AddMarker(type, data.data(), len - 2);
    if (Parse && type == 0xE1 && !P.EXIF_HasEXIFData) IELoadEXIFFromStandardBuffer(data.data(), len - 2, &P);
    if (Parse && type == 0xE1) IELoadXMPFromMarker(data.data(), len - 2, &P);
    if (Parse && type == 0xED) P.IPTC_Info->LoadFromStandardBuffer(data.data(), len - 2);
  }
  if (!ReadPixels(S, B, P, Preview)) return Rec.Abort();
  if (!Preview && (S->Read(b, 2) != 2 || b[0] != 0xFF || b[1] != 0xD9)) return Rec.Abort();
  Rec.Val = 1;
  Rec.Per = 100;
  Rec.Report();
}

inline void FakeBmpRead(TStream* S, TIEBitmap* B, int64_t, const TIEReadOptions& O, TIEMask*&, TIEProgressRec& Rec,
                        TIOParamsVals& P) {
  const bool Preview = O.Preview;
  char h[2];
  if (S->Read(h, 2) != 2 || h[0] != 'B' || h[1] != 'M') return Rec.Abort();
  if (!ReadPixels(S, B, P, Preview)) Rec.Abort();
}

inline void FakeBmpWrite(TStream* S, TIEBitmap* B, TIOParamsVals&, bool, TIEProgressRec&) {
  S->WriteBuffer("BM", 2);
  WritePixels(S, B);
}

// Installs the stand-ins (and restores the previous table when destroyed).
struct TFakeCodecs {
  TIECodecs Saved = IECodecs;
  TFakeCodecs() {
    IECodecs.JpegReadImage = &FakeJpegRead;
    IECodecs.JpegWriteImage = &FakeJpegWrite;
    IECodecs.BmpReadImage = &FakeBmpRead;
    IECodecs.BmpWriteImage = &FakeBmpWrite;
  }
  ~TFakeCodecs() { IECodecs = Saved; }
};

// A fresh folder under /tmp, removed with its content.
struct TTempDir {
  TTestFolder Folder{"orv_imgio_"};
  std::string Path{Folder.Path()};
  std::string operator/(const std::string& Name) const { return Path + "/" + Name; }
};

// The whole file, read in one piece: test code is not optimised, and a byte at a time through
// stream iterators took seconds over the megabytes of ffmpeg's raw frames. Empty when it cannot
// be read.
inline std::vector<uint8_t> ReadAll(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary | std::ios::ate);
  const std::streamoff size = f ? std::streamoff(f.tellg()) : std::streamoff(-1);
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
  bytes.resize(static_cast<size_t>(f.gcount()));
  return bytes;
}

// The folder ORVANTA_RUN_CACHE names, where the suites of a run share what each would otherwise
// ask ffmpeg alike (test.sh gives one inside the run's temporary folder, removed with it): "" where
// it is unset (a suite run by hand makes everything itself).
inline std::string RunCacheFolder() {
  const char* cache = std::getenv("ORVANTA_RUN_CACHE");
  return cache != nullptr && *cache != 0 ? std::string(cache) : "";
}

// Text kept in the run's cache as Kept, written whole: a temporary file renamed, as suites run
// side by side and a reader must never see a file half written. Nothing is kept where it fails.
inline void KeepInRunCache(const std::string& Kept, const std::string& Text) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(Kept).parent_path(), ec);
  std::string temp = Kept + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return;
  const bool whole = ::write(fd, Text.data(), Text.size()) == ssize_t(Text.size());
  ::close(fd);
  if (!whole || std::rename(temp.c_str(), Kept.c_str()) != 0) std::remove(temp.c_str());
}

// What Command writes to its output, read once a run where the run has a cache (kept there as
// Name; only an output whole, the command ending well) and at each call otherwise. "" where it
// cannot run.
inline std::string OutputOnceARun(const std::string& Command, const std::string& Name) {
  const std::string cache = RunCacheFolder();
  const std::string kept = cache.empty() ? "" : cache + "/" + Name;
  if (!kept.empty()) {
    const std::vector<uint8_t> bytes = ReadAll(kept);
    if (!bytes.empty()) return std::string(bytes.begin(), bytes.end());
  }
  std::string text;
  bool ran = false;
  if (FILE* p = popen(Command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    ran = pclose(p) == 0;
  }
  if (!kept.empty() && ran && !text.empty()) KeepInRunCache(kept, text);
  return text;
}

// What ffmpeg lists as its encoders ("ffmpeg -encoders"), read once a process. Starting ffmpeg
// costs a quarter of a processor second (it loads some 200 libraries), and nearly every media
// suite asks, each in a process of its own: where the run has a cache, the suites of the run share
// the first one's reading through a file there. "" where ffmpeg cannot run.
inline const std::string& FfmpegEncoderList() {
  static const std::string list = OutputOnceARun("ffmpeg -nostdin -hide_banner -encoders 2>/dev/null", "ffmpeg-encoders.txt");
  return list;
}

// ffmpeg's version and how it was built ("ffmpeg -version"), read once a run as the encoders are:
// part of the key of each clip the suites of a run share (MadeOnceARun).
inline const std::string& FfmpegVersion() {
  static const std::string version = OutputOnceARun("ffmpeg -nostdin -version 2>/dev/null", "ffmpeg-version.txt");
  return version;
}

// The name in the run's cache of what Key (all that what is kept depends on) tells: two 64-bit
// FNV-1a hashes of it from other offsets, 32 hexadecimal digits.
inline std::string RunCacheName(const std::string& Key) {
  uint64_t a = 14695981039346656037ull, b = 0x6c62272e07bb0142ull;
  for (const char c : Key) {
    a = (a ^ uint8_t(c)) * 1099511628211ull;
    b = (b ^ uint8_t(c)) * 1099511628211ull;
  }
  char hex[40];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
  return hex;
}

// Runs Command with the file Out as its last word (a command that makes that one file, such as
// ffmpeg's encoding of a clip): its exit status as std::system gives it. Several suites make the same clips
// with the same commands from the same generated input (each suite in a process of its own, a
// quarter of a processor second for each start of ffmpeg and the encoding besides), so where the
// run has a cache the first suite makes the file there and the others copy it: kept under a name
// drawn from the whole command and ffmpeg's version (the same command of another ffmpeg may write
// other bytes), made under a temporary name of the same extension (ffmpeg chooses the container by
// it) and renamed whole, so suites running side by side never read one half written; a command
// that fails keeps nothing. Out is a copy of its own, which a test may damage where it stands.
inline int MadeOnceARun(const std::string& Command, const std::string& Out) {
  const std::string cache = RunCacheFolder();
  const std::string version = cache.empty() ? "" : FfmpegVersion();
  if (version.empty()) return std::system((Command + " " + Out).c_str());
  const std::string hex = RunCacheName(Command + "\n" + version);
  const std::string ext = std::filesystem::path(Out).extension().string();
  const std::string folder = cache + "/made";
  const std::string kept = folder + "/" + hex + ext;
  std::error_code ec;
  if (!std::filesystem::exists(kept, ec)) {
    std::filesystem::create_directories(folder, ec);
    std::string temp = folder + "/" + hex + ".XXXXXX" + ext;
    const int fd = ::mkstemps(temp.data(), int(ext.size()));
    if (fd < 0) return std::system((Command + " " + Out).c_str());
    // A name no other process took; the command makes the file itself (ffmpeg without -y
    // refuses to write over one).
    ::close(fd);
    std::remove(temp.c_str());
    const int status = std::system((Command + " " + temp).c_str());
    if (status != 0 || std::rename(temp.c_str(), kept.c_str()) != 0) {
      std::remove(temp.c_str());
      return status != 0 ? status : std::system((Command + " " + Out).c_str());
    }
  }
  if (!std::filesystem::copy_file(kept, Out, std::filesystem::copy_options::overwrite_existing, ec) || ec)
    return std::system((Command + " " + Out).c_str());
  return 0;
}

inline void WriteFile(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  TFileStream f(Name, fmCreate);
  if (!Bytes.empty()) f.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

// A 24-bit image with a recognisable pattern.
inline void MakePattern(TIEBitmap* B, int W, int H, uint8_t Seed = 0) {
  B->Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; ++y) {
    auto* row = reinterpret_cast<TIERGBPixel*>(B->Scanline(y));
    for (int x = 0; x < W; ++x) row[x] = {uint8_t(x * 7 + Seed), uint8_t(y * 5), uint8_t(x ^ y)};
  }
}

// A concrete view holding one bitmap; counts image changes.
class TTestView : public TIEView {
public:
  TIEBitmap Image;
  int ImageChanges = 0;
  TIEBitmap* GetIEBitmap() override { return &Image; }
  TIEBitmap* GetAlphaChannel() override { return Image.GetAlphaChannel(); }
  bool HasAlphaChannel() override { return Image.HasAlphaChannel(); }
  void RemoveAlphaChannel(bool Merge) override { Image.RemoveAlphaChannel(Merge); }
  void LockPaint() override {}
  int UnlockPaint() override { return 0; }
  int UnlockPaintNoRefresh() override { return 0; }
  void ImageChange() override { ++ImageChanges; }
};

}  // namespace iotest
