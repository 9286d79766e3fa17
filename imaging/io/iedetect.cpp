// Format detection by content (IEFindStreamFormat) and by content corrected by the extension
// (IEFindFileFormat). Every test reads a bounded header from the remembered start position; the
// position is restored afterwards and no exception leaves detection.
#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "imaging/core/iestreams.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieformattable.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int kHead = 1024;

struct TRule {
  uint8_t Order;
  int32_t FileType;
  bool (*Test)(const TIEDetectInput& In);
};

// Every format record's content tests, in the order detection tries them. The tests ask the
// codec table: the library is started first.
const std::vector<TRule>& Rules() {
  IEStartedCodecs();
  static const std::vector<TRule> rules = [] {
    std::vector<TRule> r;
    for (const TIEFormatRecord& f : IEFormatRecords())
      for (const TIEDetectRule& d : f.Detect)
        if (d.Order != 0 && d.Test != nullptr) r.push_back({d.Order, f.FileType, d.Test});
    std::stable_sort(r.begin(), r.end(), [](const TRule& x, const TRule& y) { return x.Order < y.Order; });
    return r;
  }();
  return rules;
}

}  // namespace

bool IEIsAVIStream(TStream* Stream) {
  int64_t start = Stream->Position();
  uint8_t h[12];
  bool r = Stream->Read(h, 12) == 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "AVI ", 4) == 0;
  Stream->SetPosition(start);
  return r;
}

int32_t IEFindStreamFormat(TStream* S) {
  int32_t result = 0;
  int64_t start = 0;
  try {
    start = S->Position();
  } catch (...) {
    return 0;
  }
  try {
    const int32_t size = static_cast<int32_t>(static_cast<uint32_t>(S->Size()));
    uint8_t h[kHead] = {};
    const int n = static_cast<int>(S->Read(h, kHead));
    S->SetPosition(start);
    const TIEDetectInput in{h, n, size, S, start};
    // The records' tests placed before the formats registered later, those formats' own tests,
    // then the records' tests placed after them (camera RAW).
    auto builtIn = [&](bool Late) -> int32_t {
      for (const TRule& r : Rules()) {
        if ((r.Order > kIEDetectRegistryOrder) != Late) continue;
        S->SetPosition(start);
        if (r.Test(in)) return r.FileType;
      }
      return 0;
    };
    result = builtIn(false);
    for (int i = 0; i < IEFileFormatCount() && result == 0; ++i) {
      TIEFileFormatInfo* e = IEFileFormatByIndex(i);
      if (e == nullptr || e->TryFunction == nullptr) continue;
      S->SetPosition(start);
      if (e->TryFunction(S, e->FileType)) result = e->FileType;
    }
    if (result == 0) result = builtIn(true);
  } catch (...) {
    // detection never raises: the answer is what was found so far
  }
  try {
    S->SetPosition(start);
  } catch (...) {
  }
  return result;
}

int32_t IEFindFileFormat(const std::string& FileName, bool Verify) {
  std::unique_ptr<TStream> opened;
  return IEFindFileFormat(FileName, Verify, opened);
}

int32_t IEFindFileFormat(const std::string& FileName, bool Verify, std::unique_ptr<TStream>& Opened) {
  Opened.reset();
  if (FileName.empty()) return 0;
  // only regular files are opened: opening a pipe for reading would wait for its writer
  struct stat st;
  if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  int32_t content = 0;
  try {
    Opened = IEOpenFileForReading(FileName, fmOpenRead | fmShareDenyWrite);
    content = IEFindStreamFormat(Opened.get());
  } catch (...) {
    Opened.reset();
    content = 0;
  }
  std::string ext;
  size_t dot = FileName.find_last_of('.'), slash = FileName.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ext = FileName.substr(dot);
  TIEFileFormatInfo* e = IEFindFileFormatInfoByExt(ext);
  // Camera RAW over TIFF either way: a TIFF under a camera's extension, or a camera file built on
  // TIFF (a DNG) under a TIFF extension, is read by the camera RAW reader.
  if (e != nullptr && e->FileType == ioRAW && content == ioTIFF) return ioRAW;
  if (e != nullptr && e->FileType == ioTIFF && content == ioRAW) return ioRAW;
  if (e != nullptr && !e->InternalFormat) return e->FileType;
  if (Verify && content != 0) {
    if (e == nullptr) return 0;
    if ((content == ioICO || content == ioCUR) && (e->FileType == ioICO || e->FileType == ioCUR)) return e->FileType;
    if (e->FileType != content) return 0;
  }
  return content;
}
