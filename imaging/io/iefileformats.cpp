// The process-wide file-format registry, the LZW hooks, the codec table and the progress record.
#include "imaging/io/iefileformats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/io/iecodechooks.h"
#include "imaging/io/ieformattable.h"
#include "imaging/io/ieinit.h"

TIECodecs IECodecs;

const TIECodecs& IEStartedCodecs() {
  IEStartLibraryOnFirstUse();
  return IECodecs;
}
bool IEWICAvailable = false;
bool IEColorManagement = false;
TGIFLZWDecompFunc IEGifLzwDecompressHook = nullptr;
TGIFLZWCompFunc IEGifLzwCompressHook = nullptr;
TTIFFLZWDecompFunc IETiffLzwDecompressHook = nullptr;
TTIFFLZWCompFunc IETiffLzwCompressHook = nullptr;

void TIEProgressRec::Report() {
  if (Callback == nullptr) return;
  int p = static_cast<int>(std::trunc(Val * Per));
  if (p == LastPer) return;
  LastPer = p;
  Callback(Data, Sender, p);
}

namespace {
// The list is changed only at start-up, shut-down and by plug-in registration; look-ups from
// worker threads take the same lock so that a registration never races a detection.
std::recursive_mutex& RegistryLock() {
  static std::recursive_mutex m;
  return m;
}
// The list itself: only the start-up and the shut-down (IEInitFileFormats, IEFreeFileFormats)
// take it as it is.
std::vector<std::unique_ptr<TIEFileFormatInfo>>& Registry() {
  static std::vector<std::unique_ptr<TIEFileFormatInfo>> list;
  return list;
}

// The library started on first use, before anything else of a registry use is done.
struct TRegistryStarted {
  TRegistryStarted() { IEStartLibraryOnFirstUse(); }
};

// Every other use of the list, a look-up or a registration, holds one of these: a program that
// never started the library gets it started first (the built-in formats registered), so a look-up
// never answers from an empty registry and a format a program registers is not dropped by a later
// start-up. The start comes before the list's lock is taken, which the start-up takes itself.
class TRegistryUse : TRegistryStarted {
public:
  std::vector<std::unique_ptr<TIEFileFormatInfo>>& List() { return Registry(); }

private:
  std::lock_guard<std::recursive_mutex> FGuard{RegistryLock()};
};

// Extensions are ASCII: their letters lowered without the locale's tables.
char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether the ";"-separated extensions (up to the first empty one) hold Ext, letters compared
// without case. No text is made: the thumbnail grid looks up every file it shows.
bool ExtListHas(const std::string& Extensions, std::string_view Ext) {
  for (size_t start = 0; start < Extensions.size();) {
    size_t end = Extensions.find(';', start);
    if (end == std::string::npos) end = Extensions.size();
    if (end == start) return false;
    if (end - start == Ext.size() &&
        std::equal(Ext.begin(), Ext.end(), Extensions.begin() + long(start),
                   [](char a, char b) { return LowerChar(a) == LowerChar(b); }))
      return true;
    start = end + 1;
  }
  return false;
}

// The Index-th ";"-separated piece of Extensions, empty past the end.
std::string ExtAt(const std::string& Extensions, int Index) {
  size_t start = 0;
  for (int i = 0; i < Index; ++i) {
    size_t p = Extensions.find(';', start);
    if (p == std::string::npos) return {};
    start = p + 1;
  }
  if (start >= Extensions.size()) return {};
  size_t p = Extensions.find(';', start);
  return Extensions.substr(start, p == std::string::npos ? std::string::npos : p - start);
}
}  // namespace

void IEDummyReadImage(TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&, bool) {}
void IEDummyWriteImage(TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&) {}
bool IEDummyTryImage(TStream*, int32_t) { return false; }

TIEFileFormatInfo* IEFindFileFormatInfo(int32_t FileType) {
  TRegistryUse use;
  for (auto& e : use.List())
    if (e->FileType == FileType) return e.get();
  return nullptr;
}

std::string IEFileFormatGetExt(int32_t FileType, int Index) {
  TIEFileFormatInfo* Info = IEFindFileFormatInfo(FileType);
  if (Info == nullptr || Index < 0) return {};
  return ExtAt(Info->Extensions, Index);
}

int IEFileFormatExtCount(int32_t FileType) {
  int n = 0;
  while (!IEFileFormatGetExt(FileType, n).empty()) ++n;
  return n;
}

TIEFileFormatInfo* IEFindFileFormatInfoByExt(const std::string& Ext) {
  const std::string_view q = !Ext.empty() && Ext[0] == '.' ? std::string_view(Ext).substr(1) : std::string_view(Ext);
  if (q.empty()) return nullptr;
  TRegistryUse use;
  for (auto& e : use.List())
    if (ExtListHas(e->Extensions, q)) return e.get();
  return nullptr;
}

int IERegisterFileFormat(TIEFileFormatInfo* Info) {
  TRegistryUse use;
  use.List().emplace_back(Info);
  return static_cast<int>(use.List().size()) - 1;
}

void IEUnregisterFileFormat(int32_t FileType) {
  TRegistryUse use;
  auto& r = use.List();
  auto it = std::find_if(r.begin(), r.end(), [&](auto& e) { return e->FileType == FileType; });
  if (it != r.end()) r.erase(it);
}

void IEInitFileFormats() {
  std::lock_guard<std::recursive_mutex> g(RegistryLock());
  Registry().clear();
  // Registration order matters: extension look-ups take the first entry that lists an extension.
  for (const TIEFormatRecord& b : IEFormatRecords()) {
    if (b.FullName == nullptr) continue;  // no registry entry
    if (b.FileType == ioHDP && !IEWICAvailable) continue;
    auto* e = new TIEFileFormatInfo();
    e->FileType = b.FileType;
    e->FullName = b.FullName;
    e->Extensions = b.Extensions;
    e->InternalFormat = true;
    e->DialogPage = b.DialogPage;
    e->ReadFunction = b.ListedRead ? &IEDummyReadImage : nullptr;
    e->WriteFunction = b.ListedWrite ? &IEDummyWriteImage : nullptr;
    e->TryFunction = &IEDummyTryImage;
    Registry().emplace_back(e);
  }
}

void IEFreeFileFormats() {
  std::lock_guard<std::recursive_mutex> g(RegistryLock());
  Registry().clear();
}

int IEFileFormatCount() {
  TRegistryUse use;
  return static_cast<int>(use.List().size());
}

TIEFileFormatInfo* IEFileFormatByIndex(int Index) {
  TRegistryUse use;
  if (Index < 0 || Index >= static_cast<int>(use.List().size())) return nullptr;
  return use.List()[Index].get();
}
