// The built-in formats, one record per format id: its registry entry (name, extensions, dialog
// page), how the IO component loads and saves it (the member of TImageryIO for each route, the
// stream header, the steps of the common frame it skips), and how it reaches its codec through
// the codec table (whether the table can read or write it, and the call itself). Adding a
// built-in format, or reading how one is handled, is this one record.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"

class TImageryIO;

// One reader call of the IO component: the target, the parameter set, and what the frame knows
// (the parameter-only switch, the native-format switch, the size of headed data, the attached
// view).
struct TIEReadCall {
  TStream* Stream;
  TIEBitmap* Bitmap;
  TIOParamsVals& Params;
  TIEProgressRec& Progress;
  TIEMask*& Alpha;  // a mask the reader creates (nil before the call)
  bool Preview;     // parameters only
  bool NativePixelFormat;
  int64_t DataSize;  // bytes of the image data (PCX), 0: the rest of the stream
  TIEView* View;     // the attached view, or nil
};

struct TIEWriteCall {
  TStream* Stream;
  TIEBitmap* Bitmap;
  TIOParamsVals& Params;
  TIEProgressRec& Progress;
  TIEView* View;
};

// What a content test sees: the first bytes from the stream's start position (at most 1,024),
// the stream's size as detection reads it (its low 32 bits, as a signed number), and the stream
// itself for the tests that need a codec's or a view's knowledge.
struct TIEDetectInput {
  const uint8_t* Head;
  int N;         // bytes in Head
  int32_t Size;  // the stream's size
  TStream* Stream;
  int64_t Start;  // the start position
  // Runs a content test of the codec table from the start position and restores the position;
  // false for a nil test.
  bool Hook(bool (*Test)(TStream* Stream)) const;
};

// One content test of a format and its place in the order of all tests: detection tries them
// from the lowest Order up and the first that matches decides, so a test placed early must not
// take another format's files (a JPEG start is searched for only after every signature at 0).
struct TIEDetectRule {
  uint8_t Order = 0;  // 0: no test
  bool (*Test)(const TIEDetectInput& In) = nullptr;
};
// The formats registered later (their TryFunction) are tried at this place of the order.
constexpr uint8_t kIEDetectRegistryOrder = 200;

// When a stream load of the format runs.
enum class TIEStreamLoad : uint8_t {
  Unknown,      // not a built-in stream format: the caller goes on (registry route)
  Ignored,      // known, but not loadable from a stream: nothing happens
  Always,       // the stream member runs
  FormatGiven,  // runs only when the caller named the format (no content detection for it)
};
// When a file load by format id runs.
enum class TIEFileLoad : uint8_t { Unknown, Always, FormatGiven };
// What a parameter-only read does.
enum class TIEPreviewRead : uint8_t {
  None,         // the registry route (or the abort flag)
  Reader,       // the reader with Preview set
  WholeStream,  // the reader with Preview set, DataSize the whole stream (PCX)
  StreamOnly,   // the reader from streams; a read from a file sets the abort flag (camera RAW)
};

struct TIEFormatRecord {
  int32_t FileType = 0;

  // ---- registry entry (nil FullName: the id has no entry, e.g. AVI) ----
  const char* FullName = nullptr;
  const char* Extensions =
      nullptr;  // upper case, ";"-separated; the first registered entry of an extension wins
  TIEDialogPages DialogPage = 0;
  bool ListedRead = false, ListedWrite = false;  // whether the entry names a reader / a writer

  // ---- content detection (IEFindStreamFormat) ----
  TIEDetectRule Detect[3] = {};

  // ---- the IO component's routes ----
  const char* SaveExtensions =
      nullptr;  // lower case with dot, ";"-separated: SaveToFile by extension
  const char* StreamHeader =
      nullptr;         // the 12-byte header of stream loads and saves with StreamHeaders, or nil
  bool Alpha = false;  // a mask returned by the reader becomes the alpha channel
  bool NoViewDPIFile = false;    // the file load does not update the view's DPI
  bool NoViewDPIStream = false;  // ... nor the stream load
  bool NoCheckDPI = false;
  bool NoAdjustDPI = false;
  bool Save24 =
      false;  // the target is converted to 24-bit RGB before a save (unless 24-bit or 1-bit)
  TIEFileLoad FileLoad = TIEFileLoad::Unknown;
  void (*LoadFile)(TImageryIO* IO, const std::string& FileName) = nullptr;
  TIEStreamLoad StreamLoad = TIEStreamLoad::Unknown;
  void (*LoadStream)(TImageryIO* IO, TStream* Stream) = nullptr;
  void (*SaveFile)(TImageryIO* IO, const std::string& FileName) = nullptr;  // nil: no built-in save
  void (*SaveStream)(TImageryIO* IO, TStream* Stream) = nullptr;
  TIEPreviewRead Preview = TIEPreviewRead::None;

  // ---- the codec through the codec table (nil: no reader / writer) ----
  bool (*CanRead)(const TIECodecs& C) = nullptr;
  int (*Read)(const TIECodecs& C, const TIEReadCall& Call) =
      nullptr;  // the reader's count (TIFF pages, GIF frames) or 0
  bool (*CanWrite)(const TIECodecs& C) = nullptr;
  void (*Write)(const TIECodecs& C, const TIEWriteCall& Call) = nullptr;
};

// Every built-in record, in registration order.
std::span<const TIEFormatRecord> IEFormatRecords();
// The record of a format id; nil for ids without one (unknown or registered later).
const TIEFormatRecord* IEFormatRecordOf(int32_t FileType);
// Whether the codec table can read / write the format now.
bool IECanReadFormat(int32_t FileType);
bool IECanWriteFormat(int32_t FileType);
// The record whose SaveExtensions list the (lower-case, dotted) extension; nil when none does.
const TIEFormatRecord* IEFormatRecordBySaveExt(const std::string& Ext);
