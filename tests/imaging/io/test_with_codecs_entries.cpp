// Every public function of the IO library answers in a process that never started the library as
// it answers in one that did: the library starts itself at the first call that needs it (the
// format registry, the codec table, the captions, the colour routes), as the IO components do when
// they are made. The functions are those its headers declare at namespace scope under the
// library's prefixes (IE..., IO...): a function added to a header joins the table below or the
// check fails, and a call of the table runs first in a process of its own that never started the
// library (forked from this program started again, in which nothing has run yet), then in one that
// started it as a program does.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iemask.h"
#include "imaging/core/iestreams.h"
#include "imaging/io/ieacquire.h"
#include "imaging/io/iebytes.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iecolor.h"
#include "imaging/io/iecreatefile.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/ieexif.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieformattable.h"
#include "imaging/io/ieinit.h"
#include "imaging/io/ieiohelpers.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/iepdf.h"
#include "imaging/io/iesane.h"
#include "imaging/io/ieurl.h"
#include "imaging/io/iewords.h"
#include "imaging/io/iexmp.h"
#include "imaging/io/imageryio.h"
#include "iotestcodecs.h"
#include "platform/rtl/streams.h"
#include "tests/support/rerun.h"

using namespace iotest;

namespace {

// Scans the library's headers for function names, holds a table of calls that turn results into
// text, and compares the texts a fresh and a started process give. One test matches the scanned
// names against the table and the start-up list, in both directions. The other writes sample
// files, starts this program again with the environment variable below set, and there forks two
// children per table entry whose answers come back through pipes. The answers file carries them to
// the first process, which compares them. No expected values are stored: an answer counts as right
// when both processes agree on it.
constexpr const char* kEntriesFolder = "ORVANTA_ENTRIES_FOLDER";

// ---- the public functions the headers declare ----

// The source without comments, texts and preprocessor lines.
std::string EntriesPlainSource(const std::string& Text) {
  // One pass that copies what it does not recognise. What it drops could mislead the scan of
  // EntriesDeclaredIn: a brace in a macro or a text would shift the nesting depth, and a name in a
  // comment would look like a declaration.
  std::string out;
  out.reserve(Text.size());
  bool lineStart = true;
  for (size_t i = 0; i < Text.size();) {
    const char c = Text[i];
    // The loop below stops at the newline without consuming it, so the next turn copies it and
    // sets lineStart again; two directives in a row are therefore both seen. A newline after a
    // backslash does not end the directive.
    if (lineStart && c == '#') {
      // a directive, with its continued lines
      while (i < Text.size() && !(Text[i] == '\n' && Text[i - 1] != '\\')) ++i;
      continue;
    }
    if (c == '/' && i + 1 < Text.size() && Text[i + 1] == '/') {
      while (i < Text.size() && Text[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < Text.size() && Text[i + 1] == '*') {
      const size_t end = Text.find("*/", i + 2);
      i = end == std::string::npos ? Text.size() : end + 2;
      // A space takes the comment's place so that the words on its two sides do not run together
      // into one name.
      out += ' ';
      continue;
    }
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < Text.size() && Text[j] != c) j += Text[j] == '\\' ? 2 : 1;
      // An empty pair of quotes stands for the literal, so its braces, semicolons and names are
      // gone while the statement keeps its shape. The search for the closing quote skips two
      // characters at a backslash, so an escaped quote does not end it.
      out += "\"\"";
      i = j + 1;
      continue;
    }
    // Blanks leave lineStart as it was, so an indented directive is still recognised.
    if (c == '\n') lineStart = true;
    else if (c != ' ' && c != '\t') lineStart = false;
    out += c;
    ++i;
  }
  return out;
}

// The cast is needed because isalnum is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool EntriesWordChar(char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_'; }

// The functions a header declares (or defines inline) at namespace scope whose names carry the
// library's prefixes: IE or IO followed by a capital. A name inside a class, a function body or
// an initialiser, or after an "=" (an alias of a function type) is not one.
std::set<std::string> EntriesDeclaredIn(const std::string& Header) {
  std::ifstream f(Header, std::ios::binary);
  const std::string text = EntriesPlainSource(std::string(std::istreambuf_iterator<char>(f), {}));
  std::set<std::string> names;
  // Every brace counts, those of a namespace or a linkage block too, so names are taken only where
  // no brace is open.
  int depth = 0;
  size_t statement = 0;  // where the statement under way began
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' || c == '}' || c == ';') {
      depth += c == '{' ? 1 : c == '}' ? -1 : 0;
      // A brace ends a statement as a semicolon does, so what follows an inline function's body
      // starts afresh and the "=" and "(" of that body are not held against the next declaration.
      statement = i + 1;
      continue;
    }
    if (depth != 0 || !(c == 'I') || (i > 0 && EntriesWordChar(text[i - 1]))) continue;
    if (i + 2 >= text.size() || (text[i + 1] != 'E' && text[i + 1] != 'O') || !std::isupper(static_cast<unsigned char>(text[i + 2])))
      continue;
    size_t end = i;
    while (end < text.size() && EntriesWordChar(text[end])) ++end;
    size_t paren = end;
    while (paren < text.size() && std::isspace(static_cast<unsigned char>(text[paren]))) ++paren;
    // A name without a parenthesis after it is a type, a constant or a variable.
    if (paren >= text.size() || text[paren] != '(') continue;
    const std::string before = text.substr(statement, i - statement);
    // For "int IEFoo(int a = IEBar(1));" the text before IEFoo is "int " and the name is kept; the
    // text before IEBar already holds "(" and "=", so that one is left out.
    if (before.find_first_of("=(") != std::string::npos) continue;
    names.insert(text.substr(i, end - i));
  }
  return names;
}

// The library's public headers: those of its folder.
std::map<std::string, std::string> EntriesOfTheHeaders() {
  const char* source = std::getenv("ORVANTA_SOURCE_DIR");
  std::map<std::string, std::string> entries;  // name -> header
  // Without the variable the map stays empty, and the size check of the first test reports it.
  if (source == nullptr) return entries;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(source) / "imaging" / "io")) {
    if (e.path().extension() != ".h") continue;
    // Overloads share one entry, and a name found in two headers keeps the header met first. The
    // header serves the failure message only.
    for (const std::string& n : EntriesDeclaredIn(e.path().string())) entries.emplace(n, e.path().filename().string());
  }
  return entries;
}

// ---- what the calls answer ----

std::string EntriesInfo(const TIEFileFormatInfo* I) {
  if (I == nullptr) return "none";
  // The function pointers are reduced to whether they are set, shown as r and w.
  return std::to_string(I->FileType) + " " + I->FullName + " " + I->Extensions + (I->ReadFunction ? " r" : "") +
         (I->WriteFunction ? " w" : "");
}

// Shortens data to its size and a 64-bit hash that depends on the order of the bytes; the
// multiplication wraps, which is well defined for unsigned values. With Size 0 nothing is read
// through Data, so an empty vector's pointer will do.
std::string EntriesBytes(const void* Data, size_t Size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < Size; ++i) h = (h ^ static_cast<const uint8_t*>(Data)[i]) * 1099511628211ull;
  return std::to_string(Size) + ":" + std::to_string(h);
}

std::string EntriesBitmap(TIEBitmap* B) {
  if (B == nullptr || B->IsEmpty()) return "empty";
  std::string s = std::to_string(B->Width()) + "x" + std::to_string(B->Height()) + "/" + std::to_string(B->PixelFormat());
  // Rows are hashed one by one and only over their pixels: a row of 10 pixels at 24 bits gives 30
  // bytes. Padding at the end of a row may hold anything and must not enter the answer.
  for (int y = 0; y < B->Height(); ++y) s += " " + EntriesBytes(B->Scanline(y), size_t(B->Width()) * B->BitCount() / 8);
  return s;
}

std::string EntriesExif(TIOParamsVals& P) {
  return std::to_string(P.EXIF_HasEXIFData) + " " + P.EXIF_Make + " " + P.EXIF_Model + " " +
         std::to_string(P.EXIF_Orientation) + " thumbnail " + EntriesBitmap(P.EXIF_Bitmap);
}

// The APP1 EXIF block of a JPEG file (from its "Exif" identifier), empty when it has none.
std::vector<uint8_t> EntriesExifBlock(const std::vector<uint8_t>& Jpeg) {
  // Starts after the two bytes of the start-of-image marker and goes from segment to segment:
  // 0xFF, a code, then a length of two bytes, high byte first. The loop ends where a segment does
  // not begin with 0xFF or its head would pass the end of the file.
  for (size_t i = 2; i + 4 <= Jpeg.size() && Jpeg[i] == 0xFF;) {
    const size_t len = size_t(Jpeg[i + 2]) << 8 | Jpeg[i + 3];
    // The length check comes before memcmp, which keeps the comparison inside the file. The length
    // counts its own two bytes but not the marker: a segment at 2 with length 100 gives the bytes
    // 6 to 103, 98 in all.
    if (Jpeg[i + 1] == 0xE1 && i + 2 + len <= Jpeg.size() && len > 8 && std::memcmp(&Jpeg[i + 4], "Exif", 4) == 0)
      return std::vector<uint8_t>(Jpeg.begin() + long(i + 4), Jpeg.begin() + long(i + 2 + len));
    // After the start-of-scan marker comes compressed image data, which cannot be walked as
    // segments.
    if (Jpeg[i + 1] == 0xDA) break;
    i += 2 + len;
  }
  return {};
}

// A parameter set with EXIF fields and a thumbnail of 16 x 12.
void EntriesExifParams(TIOParamsVals& P) {
  P.EXIF_HasEXIFData = true;
  P.EXIF_Make = "Maker";
  // The last three bytes are one character in UTF-8, so the field is also carried through as text
  // outside ASCII.
  P.EXIF_Model = "Model \xE6\xA8\xA1";
  P.SetEXIF_Orientation(1);
  MakePattern(P.EnsureEXIFBitmap(), 16, 12, 5);
}

// One entry of the table. Its first name labels the entry in the answers file, so Names must not
// be empty.
struct TEntryCall {
  // The functions it calls, as the headers name them.
  std::vector<std::string> Names;
  // The text must depend on nothing that differs between two processes, such as an address, a
  // descriptor's number or the time of day, or the comparison fails without cause. It runs in a
  // forked child, so changes to global state do not reach the other entries.
  std::function<std::string(const std::string& Folder)> Run;
};

// The start-up's own machinery: the calls that start, end or make up the library's start-up, or
// report its state, answer differently before and after it by design.
const std::map<std::string, std::string>& EntriesOfTheStartup() {
  // Only the keys are used by the tests; the texts give the reason for leaving a function out of
  // the comparison. A name may stand here or in the table of calls, not in both.
  static const std::map<std::string, std::string> machinery = {
      {"IELibraryStartup", "the start-up"},
      {"IELibraryShutdown", "the shut-down"},
      {"IESetLibraryStep", "installs a step of the start-up"},
      {"IESetLibraryDrain", "installs the shut-down's wait"},
      {"IESetLibraryAutoStart", "installs the start-up on first use"},
      {"IEStartLibraryOnFirstUse", "the start-up on first use"},
      {"IELibraryRefCount", "the start-up's count"},
      {"IELibraryMarker", "the start-up's marker"},
      {"IEIOInit", "the IO step of the start-up"},
      {"IEIOFree", "the IO step of the shut-down"},
      {"IEInitFileFormats", "builds the registry: a step of the start-up"},
      {"IEFreeFileFormats", "empties the registry: a step of the shut-down"},
      {"IEInitCaptionTables", "fills the captions: a step of the start-up"},
      {"IEFreeCaptionTables", "empties the captions: a step of the shut-down"},
      {"IEPresetImagesInit", "a step of the start-up"},
      {"IEPresetImagesFree", "a step of the shut-down"},
      {"IEIOPlugins", "the plug-ins' list, emptied by the shut-down"},
      {"IEFreePlugins", "a step of the shut-down"},
      {"IEFreeWinInet", "a step of the shut-down"},
  };
  return machinery;
}

// The entries share no state, as each runs in its own process. Within an entry the order matters:
// its first library call is the one that meets a library not yet started.
const std::vector<TEntryCall>& EntryCalls() {
  static const std::vector<TEntryCall> calls = {
      {{"IEBE16", "IEBE32", "IEGet16", "IEGet32", "IELE16", "IELE32", "IEPut16", "IEPut32", "IEPutLE16", "IEPutLE32"},
       [](const std::string&) {
         uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         // The three writes go to offsets 0, 2 and 6 and together cover the eight bytes.
         IEPut16(b, 0xA1B2, false);
         IEPut32(b + 2, 0xC1C2C3C4u, true);
         IEPutLE16(b + 6, 0x0102);
         std::string s = std::to_string(IEBE16(b)) + " " + std::to_string(IEBE32(b)) + " " + std::to_string(IELE16(b)) +
                         " " + std::to_string(IELE32(b + 4)) + " " + std::to_string(IEGet16(b, true)) + " " +
                         std::to_string(IEGet32(b, false));
         // Written after the reads above, so the hash covers the new first four bytes and the text
         // already holds the values read from the old ones.
         IEPutLE32(b, 0x11223344u);
         return s + " " + EntriesBytes(b, 8);
       }},
      {{"IEFillAcquiredParams"},
       [](const std::string&) {
         TIOParamsVals p;
         TIEBitmap page;
         MakePattern(&page, 20, 10, 1);
         IEFillAcquiredParams(&p, &page, 150, 200);
         return std::to_string(p.Width) + " " + std::to_string(p.Height) + " " + std::to_string(p.BitsPerSample) + " " +
                std::to_string(p.SamplesPerPixel) + " " + std::to_string(p.DpiX) + " " + std::to_string(p.DpiY);
       }},
      {{"IEDefaultConvertColor"},
       [](const std::string&) {
         // CMYK (inverted) pixels to blue-green-red: through the ICC route the start-up installs.
         const uint8_t cmyk[16] = {255, 255, 255, 255, 0, 255, 255, 255, 255, 0, 255, 200, 30, 60, 90, 120};
         // The 16 bytes above are four pixels of four components; the answer has three components
         // each, hence 12 bytes.
         uint8_t out[12] = {};
         TIOParamsVals p;
         IEDefaultConvertColor(cmyk, 2, out, &p, 4, 1);
         return EntriesBytes(out, sizeof out);
       }},
      {{"IECreateFileW"},
       [](const std::string& F) {
         const std::string name = F + "/picture.png";
         // The path is widened byte by byte, which gives the right name for ASCII paths only.
         const intptr_t h = IECreateFileW(std::u16string(name.begin(), name.end()), IEGenericRead, IEFileShareRead, 0, 0,
                                          IEOpenExisting, nullptr);
         if (h != IEInvalidFileHandle) ::close(int(h));
         // The handle's number could differ from process to process, so only success is reported.
         return std::string(h != IEInvalidFileHandle ? "opened" : "failed");
       }},
      {{"IEQueryV4L2Device", "IEListVideoCaptureDevices"},
       [](const std::string& F) {
         std::string name;
         // The folder holds the sample files and no video0, so the answer does not depend on the
         // cameras of the machine.
         return std::to_string(IEQueryV4L2Device(F + "/video0", name)) + " " +
                std::to_string(IEListVideoCaptureDevices(F).size());
       }},
      {{"IEIsEXIFMarker", "IELoadEXIFFromStandardBuffer"},
       [](const std::string& F) {
         const std::vector<uint8_t> block = EntriesExifBlock(ReadAll(F + "/exif.jpg"));
         TIOParamsVals p;
         const bool marker = IEIsEXIFMarker(block.data(), int(block.size()));
         const bool loaded = IELoadEXIFFromStandardBuffer(block.data(), int(block.size()), &p);
         return std::to_string(block.size()) + " " + std::to_string(marker) + std::to_string(loaded) + " " +
                EntriesExif(p);
       }},
      {{"IELoadEXIFFromTIFFBlock"},
       [](const std::string& F) {
         const std::vector<uint8_t> block = EntriesExifBlock(ReadAll(F + "/exif.jpg"));
         TIOParamsVals p;
         // The block begins with "Exif" and two zero bytes; the TIFF structure follows at offset
         // 6. The size test also keeps an empty block from giving a negative length.
         const bool loaded = block.size() > 6 && IELoadEXIFFromTIFFBlock(block.data() + 6, int(block.size() - 6), &p);
         return std::to_string(loaded) + " " + EntriesExif(p);
       }},
      {{"IESaveEXIFToStandardBuffer"},
       [](const std::string&) {
         TIOParamsVals p;
         EntriesExifParams(p);
         std::vector<uint8_t> buffer;
         IESaveEXIFToStandardBuffer(&p, buffer, true);
         // Read back: the thumbnail is encoded by the JPEG codec.
         TIOParamsVals back;
         IELoadEXIFFromStandardBuffer(buffer.data(), int(buffer.size()), &back);
         return EntriesExif(back);
       }},
      {{"IELoadEXIFFromTIFF", "IEFindRawTIFFHeader", "IELoadRawEXIF"},
       [](const std::string& F) {
         const std::vector<uint8_t> tif = ReadAll(F + "/exif.tif");
         TIEMemStream ms(tif.data(), int64_t(tif.size()));
         TIOParamsVals p, raw;
         // The three calls share one stream that is not rewound here between them, so their order
         // is part of what is compared. Separate parameter sets keep the second load from showing
         // fields left by the first.
         const bool loaded = IELoadEXIFFromTIFF(&ms, &p);
         const int64_t header = IEFindRawTIFFHeader(&ms);
         const bool rawLoaded = IELoadRawEXIF(&ms, &raw);
         return std::to_string(loaded) + " " + std::to_string(p.Width) + "x" + std::to_string(p.Height) + " " +
                EntriesExif(p) + " / " + std::to_string(header) + " " + std::to_string(rawLoaded) + " " + EntriesExif(raw);
       }},
      {{"IECopyEXIF", "IEThumbnailFitsPhoto", "IEOrientedSize"},
       [](const std::string&) {
         TIOParamsVals from, to;
         EntriesExifParams(from);
         IECopyEXIF(&from, &to);
         int w = 0, h = 0;
         // In EXIF, orientation 6 is a quarter turn, the case in which width and height change
         // places.
         IEOrientedSize(40, 30, 6, w, h);
         // 160 x 120 has the 4:3 proportion of 4000 x 3000, while 120 x 160 is 3:4, so a matching
         // and a turned thumbnail are both asked about.
         return EntriesExif(to) + " " + std::to_string(IEThumbnailFitsPhoto(160, 120, 4000, 3000)) +
                std::to_string(IEThumbnailFitsPhoto(120, 160, 4000, 3000)) + " " + std::to_string(w) + "x" +
                std::to_string(h);
       }},
      {{"IEDummyReadImage", "IEDummyWriteImage", "IEDummyTryImage"},
       [](const std::string&) {
         TIEMemStream ms("abc", 3);
         TIEBitmap b;
         TIOParamsVals p;
         TIEProgressRec rec;
         IEDummyReadImage(&ms, &b, p, rec, false);
         IEDummyWriteImage(&ms, &b, p, rec);
         return std::to_string(IEDummyTryImage(&ms, ioJPEG)) + " " + EntriesBitmap(&b);
       }},
      {{"IEFileFormatCount", "IEFileFormatByIndex"},
       [](const std::string&) {
         std::string s = std::to_string(IEFileFormatCount());
         // The whole registry is listed by index, so a difference in the order of the formats
         // shows as well as a missing one.
         for (int i = 0; i < IEFileFormatCount(); ++i) s += ", " + EntriesInfo(IEFileFormatByIndex(i));
         return s;
       }},
      {{"IEFindFileFormatInfo"}, [](const std::string&) { return EntriesInfo(IEFindFileFormatInfo(ioPNG)); }},
      {{"IEFindFileFormatInfoByExt"}, [](const std::string&) { return EntriesInfo(IEFindFileFormatInfoByExt(".TIF")); }},
      {{"IEFileFormatGetExt", "IEFileFormatExtCount"},
       [](const std::string&) {
         return std::to_string(IEFileFormatExtCount(ioJPEG)) + " " + IEFileFormatGetExt(ioJPEG, 1);
       }},
      {{"IERegisterFileFormat"},
       [](const std::string&) {
         // A format of the program's own, registered before anything else: it joins the
         // library's formats rather than standing alone until a start-up empties the registry.
         auto* own = new TIEFileFormatInfo();
         own->FileType = 9001;
         own->FullName = "Own";
         own->Extensions = "OWN";
         IERegisterFileFormat(own);
         // The new format is looked up in lower case though registered as "OWN". The JPEG lookup
         // shows whether the library's own formats are there beside it.
         return EntriesInfo(IEFindFileFormatInfoByExt("own")) + " / " + EntriesInfo(IEFindFileFormatInfo(ioJPEG));
       }},
      {{"IEUnregisterFileFormat"},
       [](const std::string&) {
         // The removal comes first on purpose of the check: were the registry filled only by the
         // lookup after it, PCX would be found again and the answers would differ.
         IEUnregisterFileFormat(ioPCX);
         return EntriesInfo(IEFindFileFormatInfo(ioPCX)) + " / " + EntriesInfo(IEFindFileFormatInfo(ioBMP));
       }},
      {{"IECanReadFormat", "IECanWriteFormat"},
       [](const std::string&) {
         std::string s;
         for (int32_t t = 1; t <= ioHDP; ++t) s += std::to_string(IECanReadFormat(t)) + std::to_string(IECanWriteFormat(t));
         return s;
       }},
      {{"IEStartedCodecs"},
       [](const std::string&) {
         const TIECodecs& c = IEStartedCodecs();
         return std::to_string(c.JpegReadImage != nullptr) + std::to_string(c.PngReadImage != nullptr) +
                std::to_string(c.TiffReadImage != nullptr) + std::to_string(c.IsCameraRaw != nullptr);
       }},
      {{"IEFormatRecords", "IEFormatRecordOf", "IEFormatRecordBySaveExt"},
       [](const std::string&) {
         const TIEFormatRecord* png = IEFormatRecordOf(ioPNG);
         const TIEFormatRecord* tif = IEFormatRecordBySaveExt(".tif");
         // A missing record is answered as -1 instead of being dereferenced.
         return std::to_string(IEFormatRecords().size()) + " " + std::to_string(png ? png->FileType : -1) + " " +
                std::to_string(tif ? tif->FileType : -1);
       }},
      {{"IEDebugLog"},
       [](const std::string& F) {
         IEDebugLogFileName = F + "/debug.log";
         IEDebugLog("a line");
         const std::vector<uint8_t> log = ReadAll(IEDebugLogFileName);
         // Both processes use the same file name, one after the other, so the log is removed lest
         // the second find the first one's line.
         std::remove(IEDebugLogFileName.c_str());
         IEDebugLogFileName.clear();
         return std::string(std::string(log.begin(), log.end()).find(" : a line\n") != std::string::npos ? "logged" : "not");
       }},
      {{"IOApplyOrientation", "IOMaskToAlpha"},
       [](const std::string&) {
         TIEBitmap b;
         MakePattern(&b, 5, 3, 2);
         IOApplyOrientation(&b, 6);
         TIEMask m;
         // The mask takes its size from the bitmap after the orientation was applied, as the turn
         // may have exchanged the sides of the 5 x 3 picture.
         m.AllocateBits(b.Width(), b.Height(), 8);
         m.Fill(77);
         IOMaskToAlpha(&m, &b);
         return EntriesBitmap(&b) + " alpha " + EntriesBitmap(b.HasAlphaChannel() ? b.GetAlphaChannel() : nullptr);
       }},
      {{"IESRGBProfileData"},
       [](const std::string&) {
         // The profile's header holds the time it was made, and its identifier hashes that: both
         // left out.
         std::vector<uint8_t> p = IESRGBProfileData();
         // The two ranges are the bytes 24 to 35 and 84 to 99, so 100 bytes is the least size that
         // holds both.
         if (p.size() >= 100) {
           std::fill(p.begin() + 24, p.begin() + 36, uint8_t(0));
           std::fill(p.begin() + 84, p.begin() + 100, uint8_t(0));
         }
         return EntriesBytes(p.data(), p.size());
       }},
      {{"IEPDFWriteHeader", "IEPDFAddObject", "IEPDFCreateCatalog", "IEPDFCreatePage", "IEPDFCreatePages",
        "IEPDFWriteObjects", "IEPDFWriteXRefAndTrailer", "IEPDFWriteLine", "IEPDFWriteText", "IEPDFFreeObjects"},
       [](const std::string&) {
         TMemoryStream ms;
         TIEPDFObjectList objects, pages;
         IEPDFWriteHeader(&ms);
         IEPDFCreateCatalog(objects);
         auto* content = new TIEPDFStreamObject("q Q", 3);
         IEPDFAddObject(objects, content);
         // The page refers to its content by object number, which is read here after the object
         // has joined the list.
         IEPDFCreatePage(objects, pages, nullptr, content->Number, new TIEPDFArrayObject());
         IEPDFCreatePages(objects, pages);
         IEPDFWriteObjects(&ms, objects);
         // The cross-reference table of a PDF gives the byte offsets of the objects, so it can
         // only follow them.
         IEPDFWriteXRefAndTrailer(&ms, objects, nullptr);
         IEPDFWriteLine(&ms, "%end");
         IEPDFWriteText(&ms, "(\xE4\xB8\xAD)");
         IEPDFFreeObjects(objects);
         // The bytes were written to the stream before the objects were freed, so the hash does
         // not need the objects.
         return EntriesBytes(ms.Memory(), size_t(ms.Size()));
       }},
      {{"IESaneDevices", "IESaneDeferredCancelRequests"},
       [](const std::string& F) {
         // The scanner library reads its configuration from the empty folder: no devices, and no
         // page read, so no reader thread asked for asynchronous cancellation.
         ::setenv("SANE_CONFIG_DIR", F.c_str(), 1);
         // The variable is set in the forked child alone; the entries that follow do not see it.
         return std::to_string(IESaneDevices().size()) + " " + std::to_string(IESaneDeferredCancelRequests());
       }},
      {{"IEParseURL", "IEGetFromURL", "IEInitWinInet"},
       [](const std::string&) {
         TIEURLParts parts;
         const bool parsed = IEParseURL("http://u:p@host:81/a.jpg", &parts);
         TMemoryStream ms;
         std::string kind;
         // The scheme is made up and no host is named, so no server's state can enter the answer.
         const bool got = IEGetFromURL("nonsense:/x", &ms, "", &kind, nullptr, nullptr, nullptr, "", "");
         return std::to_string(parsed) + " " + parts.Host + " " + parts.User + " " + std::to_string(parts.Port) + " " +
                parts.Path + " " + std::to_string(got) + " " + std::to_string(IEInitWinInet());
       }},
      {{"IEGetCaption", "IESetCaption"},
       [](const std::string&) {
         // Read before the caption is replaced, so the answer holds the earlier texts of index 3
         // and, further on, the replaced one and an untouched index.
         const std::string before = IEGetCaption(3, msEnglish) + "|" + IEGetCaption(3, msGerman);
         IESetCaption(msGerman, 3, "Gut");
         return before + " " + IEGetCaption(3, msGerman) + " " + IEGetCaption(4, msFrench);
       }},
      {{"IELanguageFromLocale", "IEReadUserLocale", "IESystemLanguage"},
       [](const std::string&) {
         // The result depends on the user's environment, but both children inherit the same one,
         // so their answers can still be compared.
         IEReadUserLocale();
         return std::to_string(IELanguageFromLocale("zh_TW.UTF-8")) + " " + std::to_string(IESystemLanguage());
       }},
      {{"IECheckXMPMarker", "IELoadXMPFromMarker", "IESaveXMPToMarker"},
       [](const std::string&) {
         TIOParamsVals p, back;
         // The four bytes are one character beyond the 16-bit range, which needs a surrogate pair
         // in UTF-16.
         p.XMP_Info = "<x:xmpmeta>\xF0\x9F\x93\xB7</x:xmpmeta>";
         std::vector<uint8_t> buffer;
         IESaveXMPToMarker(&p, buffer);
         const bool found = IECheckXMPMarker(buffer.data(), int(buffer.size())) != nullptr;
         IELoadXMPFromMarker(buffer.data(), int(buffer.size()), &back);
         return std::to_string(found) + " " + back.XMP_Info;
       }},
      {{"IEAdjustDPI"},
       [](const std::string&) {
         TIEBitmap b;
         MakePattern(&b, 10, 10, 4);
         TIOParamsVals p;
         p.SetDpiX(100);
         p.SetDpiY(200);
         TIEBitmap* out = IEAdjustDPI(&b, &p, false);
         const std::string s = EntriesBitmap(out) + " " + std::to_string(p.DpiX) + " " + std::to_string(p.DpiY);
         // The result may be the bitmap passed in, which lives on the stack, or another one that
         // is deleted here. The description above is taken before that.
         if (out != &b) delete out;
         return s;
       }},
      {{"IEExtToFileType", "IEIsExtensionReadable"},
       [](const std::string&) {
         return std::to_string(IEExtToFileType("jpg")) + " " + std::to_string(IEExtToFileType(".png")) + " " +
                std::to_string(IEIsExtensionReadable("x.jpg")) + std::to_string(IEIsExtensionReadable("x.tif")) +
                std::to_string(IEIsExtensionReadable("x.nothing"));
       }},
      {{"IEFindFileFormat"},
       [](const std::string& F) {
         std::string s;
         // camera.nef is written as a TIFF, so its name and its content point to different
         // formats.
         for (const char* n : {"picture.jpg", "picture.png", "picture.tif", "camera.nef", "exif.jpg"}) {
           // Declared inside the loop, so a stream opened for one file is released before the next
           // name is tried.
           std::unique_ptr<TStream> opened;
           s += std::to_string(IEFindFileFormat(F + "/" + n, true)) + " " +
                std::to_string(IEFindFileFormat(F + "/" + n, false, opened)) + (opened ? "o " : "- ");
         }
         return s;
       }},
      {{"IEFindStreamFormat", "IEIsAVIStream"},
       [](const std::string& F) {
         std::string s;
         for (const char* n : {"picture.jpg", "picture.png", "picture.tif", "camera.nef"}) {
           const std::vector<uint8_t> bytes = ReadAll(F + "/" + n);
           // The stream carries the bytes without a file name, so the extension of camera.nef
           // cannot play a part here. The vector is declared first and so outlives the stream.
           TIEMemStream ms(bytes.data(), int64_t(bytes.size()));
           s += std::to_string(IEFindStreamFormat(&ms)) + std::to_string(IEIsAVIStream(&ms)) + " ";
         }
         return s;
       }},
  };
  return calls;
}

// Runs Call in a process forked from this one: its answer, or what went wrong.
std::string EntriesAnswerApart(const TEntryCall& Call, const std::string& Folder, bool Started) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  // Text still buffered would be copied into the child along with the rest of the memory.
  std::fflush(stdout);
  const pid_t child = ::fork();
  // The child leaves through _exit, which runs no exit handlers and flushes no inherited buffers;
  // otherwise the part of the answers file still buffered in the parent could be written twice.
  if (child == 0) {
    ::close(fds[0]);
    std::string answer;
    if (Started) IEImagingStartup();
    // Taken before the call, which may itself start the library.
    const bool fresh = IELibraryRefCount() == 0;
    // A standard exception becomes an answer like any other: raising the same text in both
    // processes counts as agreement.
    try {
      answer = Call.Run(Folder);
    } catch (const std::exception& e) {
      answer = std::string("raised: ") + e.what();
    }
    // A count of 0 is accepted, as not every function needs the library started. Above 1, the
    // added words make the answer differ from the started process's, which fails the comparison.
    if (!Started && fresh && IELibraryRefCount() > 1) answer += " (started more than once)";
    const ssize_t written = ::write(fds[1], answer.data(), answer.size());
    (void)written;
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buf[4096];
  // Reading ends when no write end is open, which is why the parent closed its own above. It also
  // comes before waitpid: a child whose answer exceeds the pipe's capacity would block in write
  // while the parent waited for it.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // What arrived before the end is kept for the message. The second test searches for these
  // opening words.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the process died: " + answer;
  return answer;
}

// The files the calls read, written by a library started as a program starts it.
void EntriesWriteFiles(const std::string& Folder) {
  // This runs in the test's first process, which has therefore started the library; the comparison
  // needs the program started again for a process where that never happened.
  IEImagingStartup();
  {
    // The inner block destroys this object before the library is shut down below.
    TImageryIO io(nullptr);
    MakePattern(io.IEBitmap(), 24, 16, 3);
    io.SaveToFile(Folder + "/picture.png");
    io.SaveToFile(Folder + "/picture.jpg");
    // Set before the first TIFF is saved, so it is in place for picture.tif and the TIFF files
    // after it.
    io.Params->TIFF_Compression = 5;
    io.SaveToFile(Folder + "/picture.tif");
    // a TIFF under a camera's extension: the camera reader's
    io.SaveToFile(Folder + "/camera.nef");
    // The EXIF fields come in only now, so the picture files and camera.nef are saved without
    // them.
    EntriesExifParams(*io.Params);
    io.SaveToFile(Folder + "/exif.jpg");
    io.SaveToFile(Folder + "/exif.tif");
  }
  IEImagingShutdown();
}

}  // namespace

// Every function of the headers is called by the table or is the start-up's own; every name of
// the table is a function of the headers.
TEST(LibraryStartsOnFirstUse, EveryPublicFunctionIsInTheTable) {
  const std::map<std::string, std::string> declared = EntriesOfTheHeaders();
  // Stops at once when the headers were not found, instead of failing below for each name of the
  // table.
  ASSERT_GT(declared.size(), 50u) << "the headers of imaging/io (ORVANTA_SOURCE_DIR)";
  std::set<std::string> listed;
  for (const TEntryCall& c : EntryCalls()) listed.insert(c.Names.begin(), c.Names.end());
  for (const auto& m : EntriesOfTheStartup()) {
    // Checked before the insertion, after which the two sources could no longer be told apart.
    EXPECT_EQ(listed.count(m.first), 0u) << m.first << " is both called and the start-up's own";
    listed.insert(m.first);
  }
  for (const auto& d : declared)
    EXPECT_EQ(listed.count(d.first), 1u) << d.first << " (" << d.second
                                         << ") is not in the table: call it there, or name it as the start-up's own";
  // The opposite direction finds names that were misspelt, or whose function has left the headers.
  for (const std::string& n : listed) EXPECT_EQ(declared.count(n), 1u) << n << " is no function of the headers";
}

TEST(LibraryStartsOnFirstUse, EveryPublicFunctionAnswersAsInAStartedLibrary) {
  // The variable decides the role of the process: set, it produces the answers; unset, it prepares
  // the files, starts the other and compares.
  if (const char* folder = std::getenv(kEntriesFolder)) {
    // This program started again: nothing of the library has run. Each call runs in a process
    // forked from here, once without and once after the start-up.
    ASSERT_EQ(IELibraryRefCount(), 0);
    std::ofstream report(std::string(folder) + "/answers.txt", std::ios::binary);
    for (const TEntryCall& c : EntryCalls()) {
      // Each call waits for its child to end, so the two never work in the folder at the same
      // time.
      std::string fresh = EntriesAnswerApart(c, folder, false), started = EntriesAnswerApart(c, folder, true);
      // An answer has to stay on one line, because the report is read back as groups of three
      // lines: name, fresh answer, started answer.
      for (std::string* s : {&fresh, &started}) std::replace(s->begin(), s->end(), '\n', ' ');
      report << c.Names[0] << "\n" << fresh << "\n" << started << "\n";
    }
    // Ends the second role here; going on would start the program yet again.
    return;
  }
  TTempDir dir;
  // The files must exist before the program is started again, since its children read them from
  // this folder.
  EntriesWriteFiles(dir.Path);
  const std::string output = dir / "output.txt";
  const pid_t child = StartThisCaseAgain(kEntriesFolder, dir.Path, dir.Path, output);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << std::string(std::istreambuf_iterator<char>(std::ifstream(output).rdbuf()), std::istreambuf_iterator<char>());
  std::ifstream report(dir / "answers.txt");
  std::string name, fresh, started;
  size_t answered = 0;
  while (std::getline(report, name) && std::getline(report, fresh) && std::getline(report, started)) {
    ++answered;
    EXPECT_EQ(fresh, started) << name << ": in a process that never started the library, and in one that did";
    // Two processes that died the same way give equal texts, so equality alone would let them
    // pass.
    EXPECT_EQ(fresh.find("the process died"), std::string::npos) << name;
  }
  // Without this count, an answers file that is missing or cut short would pass, as the loop
  // simply ends early.
  EXPECT_EQ(answered, EntryCalls().size());
}
