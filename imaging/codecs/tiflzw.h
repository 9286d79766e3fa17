// The LZW coding of TIFF compression 5 (and of the PDF writer's LZW streams): the library's
// default routines of the two TIFF LZW hooks, installed by IERegisterTiffCodec.
//
// Both are incremental: the first call creates a context in the caller's slot, later calls
// continue it, and a closing call (nil data) frees it. Codes grow from 9 to 12 bits one code
// before the table reaches the width's limit (the "early change" of TIFF LZW).
#pragma once

#include <cstddef>
#include <cstdint>

class TStream;

// Decodes one row of DecodedLength bytes from the strip CompData (CompLength bytes, most
// significant bit first). First call (nil Context): creates the context for this strip. Later
// calls ignore CompData except for nil, which frees the context and returns nil. Returns nil on an
// impossible code or a full table; a row that runs past the end of the data or meets the end code
// is completed with zero bytes.
uint8_t* TiffLzwDecompress(const uint8_t* CompData, int DecodedLength, void*& Context, int CompLength);
// Bytes past the wanted output that TiffLzwDecodeStrip may overwrite (strings are copied in
// blocks); the output buffer must hold OutBytes + kTiffLzwSlack bytes.
constexpr size_t kTiffLzwSlack = 32;
// The reader's way to the same decoder: a whole strip or tile (DataBytes bytes, most significant
// bit first) straight into Out, up to OutBytes bytes. Returns the bytes decoded: fewer than
// OutBytes when the data end (the End code, or no more bits). Failed is set by an impossible code
// or a full table (the bytes returned are then those before the fault).
size_t TiffLzwDecodeStrip(const uint8_t* Data, size_t DataBytes, uint8_t* Out, size_t OutBytes, bool& Failed);
// The reader's way to decode a strip a few rows at a time, so that each row is used while it is
// still in the processor's caches rather than after the whole strip has been written out: the
// decoder keeps only the bytes its table may still refer to and those its caller has not
// released. One decoder serves strip after strip (its buffers are kept).
class TTiffLzwStripDecoder {
public:
  TTiffLzwStripDecoder();
  ~TTiffLzwStripDecoder();
  TTiffLzwStripDecoder(const TTiffLzwStripDecoder&) = delete;
  TTiffLzwStripDecoder& operator=(const TTiffLzwStripDecoder&) = delete;
  // A new strip: DataBytes bytes of codes (most significant bit first, kept by the caller until
  // the strip is done) standing for at most OutBytes bytes.
  void Start(const uint8_t* Data, size_t DataBytes, size_t OutBytes);
  // Decodes on until the strip's bytes before Upto (counted from its start; at most OutBytes)
  // are held, the data end (the End code, or no more bits) or a fault. Returns the count of the
  // strip's bytes held, at most OutBytes: fewer than Upto when the data ended or failed.
  size_t DecodeTo(size_t Upto);
  // The strip's byte at At: held and not released. The bytes after it up to those held may be
  // changed by the caller only once the data have ended.
  uint8_t* Bytes(size_t At);
  // The caller needs no byte before At any more.
  void Release(size_t At);
  // An impossible code or a full table met (the bytes held are those before it).
  bool Failed() const;

private:
  struct TState;
  TState* F;
};
// Appends RowLength bytes to the code stream written to Output; the first call (nil Context)
// writes the Clear code first. A nil Row ends the stream (prefix code, end code, last byte) and
// frees the context.
void TiffLzwCompress(const uint8_t* Row, int RowLength, TStream* Output, void*& Context);
