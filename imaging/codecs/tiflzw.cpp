// TIFF LZW coder (see tiflzw.h).
#include "imaging/codecs/tiflzw.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/rtl/streams.h"

namespace {

constexpr int kTifLzwClear = 256;
constexpr int kTifLzwEnd = 257;
constexpr int kTifLzwFirstFree = 258;
constexpr int kTifLzwMaxEntries = 4096;
// The room the decoder's main loop needs past the output position: the strings of the up to four
// codes it takes from one load of the data, each shorter than the table
constexpr int64_t kTifLzwRoom = 4 * kTifLzwMaxEntries;

// ---- decoder ----
//
// The decoder writes every string straight into one output buffer and keeps, for each entry of
// the table, where its string was last written and how long it is; a code's string is then one
// copy from the buffer, never a walk along prefix chains. An entry (previous string + first byte
// of the next one) is itself in the buffer already: it starts where the previous string was
// written and runs one byte into the string written after it.
//
// The 256 byte codes are entries too, pointing into a constant table of the 256 byte values, so
// that a byte and a string are one path with no branch between them: which of the two comes next
// is data the processor cannot predict (most codes of a photo are bytes, mixed with strings).
//
// Strings are copied a word at a time: those of up to 8 bytes (all strings of pictures without
// the predictor) as one 8-byte word, longer ones in 16-byte chunks, so a copy may write up to 15
// bytes past the string's end: the buffer keeps kTiffLzwSlack bytes of room after the bytes
// wanted. An entry's string always ends at or before the position it is copied to, so none of its
// bytes is overwritten before it is read; but a string lying just before its destination shares
// bytes with the chunk written there. Each chunk is therefore loaded whole before it is stored (a
// move, which allows overlap, and compiles to the same one load and one store). One word, not a
// 16-byte chunk, for short strings: the load of a string written by the last few codes is served
// from their pending stores only when one store holds it all, and a narrower load spans fewer.
// Where most strings are longer (pictures with the predictor), every string is copied in 16-byte
// chunks from its first byte instead (TTifLzwCore::Wide).

// An entry of the table, and the previous string, as one word: the address where the string was
// written above 16 bits of its length (addresses of user memory fit in 48 bits: the system gives
// higher ones only to a program that asks for them). The entry a code
// adds (the previous string and one byte more) is then the previous string's word plus 1. When the
// output buffer moves, the entries move with it (TifLzwMoved).
using TTifLzwEntry = uint64_t;
inline TTifLzwEntry TifLzwEntry(const uint8_t* At, uint32_t Len) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(At)) << 16 | Len;
}
inline const uint8_t* TifLzwAt(TTifLzwEntry E) { return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(E >> 16)); }
inline uint32_t TifLzwLen(TTifLzwEntry E) { return static_cast<uint32_t>(E & 0xFFFF); }

// The strings of the byte codes: the 256 byte values, and 16 more so that a 16-byte load from any
// of them stays inside.
struct TTifLzwByteStrings {
  alignas(64) uint8_t B[256 + 16];
  constexpr TTifLzwByteStrings() : B() {
    for (int i = 0; i < 256 + 16; ++i) B[i] = static_cast<uint8_t>(i);
  }
};
constexpr TTifLzwByteStrings kTifLzwByteStrings;

// Decoder state of one strip, carried from one call to the next.
struct TTifLzwCore {
  const uint8_t* In = nullptr;
  size_t InLen = 0;
  uint64_t InBits = 0;
  uint64_t BitPos = 0;
  int Width = 9;
  int NextFree = kTifLzwFirstFree;
  bool Started = false;   // a first code was read (false at the start and after a Clear code)
  TTifLzwEntry Prev = 0;  // the previous code's string
  size_t Base = 0;        // output position at the last Clear code (no entry refers before it)
  bool Ended = false;     // the End code, or the data ran out
  bool Failed = false;    // an impossible code or a full table
  // strings are copied in 16-byte chunks (else the first 8 bytes as one word): set by the last
  // run when its strings were over 8 bytes long on average
  bool Wide = false;
  TTifLzwEntry Entries[kTifLzwMaxEntries];
};

// The output buffer's bytes moved from Old to New: the entries follow.
void TifLzwMoved(TTifLzwCore& D, const uint8_t* Old, const uint8_t* New) {
  if (Old == New) return;
  const uint64_t d = (reinterpret_cast<uintptr_t>(New) - reinterpret_cast<uintptr_t>(Old)) << 16;
  for (int i = kTifLzwFirstFree; i < D.NextFree && i < kTifLzwMaxEntries; ++i) D.Entries[i] += d;
  if (D.Started) D.Prev += d;
}

// Where TifLzwRun's output goes: a fixed buffer (a strip's rows) or a growing one (the
// row-by-row routine).
struct TTifLzwOut {
  uint8_t* Data;
  size_t Cap;                          // bytes usable for strings (slack not included)
  std::vector<uint8_t>* Grow = nullptr;  // grows Data when the room runs short; nil: the last string is cut
};

// One run of the decoder: from Pos until at least Want bytes are held, the data end (End code or
// no more bits) or a fault. With a fixed buffer the last string is cut at Cap.
//
// The decoder is held by how many instructions a code costs, so the main loop does per code only
// what every code needs:
// - its running state lives in this record, a local of TifLzwRun whose steps are all inlined
//   into it (none may be a call: the record's address would escape), so the compiler keeps the
//   fields in registers (stored back at the end): the output is written through byte pointers,
//   which may alias any field of a state reached through a reference, so such fields would be
//   stored and loaded again around every code;
// - it takes up to four codes from one 8-byte load of the data (four of at most 12 bits fit in the
//   57 bits a load holds past the first code's bit), reading again only when the code width
//   changes or a rare code was met;
// - it runs while the strings of four codes fit in the room left and while every load lies
//   inside the data (each code writes at least one byte and takes at most 12 bits), so one compare
//   of the output position per four codes checks both; the last codes of the data and the last
//   16 KB of a fixed buffer are decoded one at a time with the checks;
// - one compare sends a code the table does not hold yet (the entry being defined, the first code,
//   an impossible code, anything once the table is full) to the rare branch; Clear and End are
//   entries of no bytes, told from the others by the compare that sends strings of over 8 bytes
//   (16 in the wide way) to their own copy; the code width's next change is one compare against
//   the next free code.
#define ORV_TIFLZW_STEP [[gnu::always_inline]] inline
class TTifLzwRun {
public:
  ORV_TIFLZW_STEP TTifLzwRun(TTifLzwCore& D, TTifLzwOut& O, size_t Pos, size_t Want)
      : FD(D), FO(O), FOut(O.Data), FIn(D.In), FInLen(D.InLen), FInBits(D.InBits),
        FFastEnd(D.InLen >= 8 ? static_cast<uint64_t>(D.InLen - 7) * 8 : 0), FEntries(D.Entries), FBitPos(D.BitPos),
        FWidth(D.Width), FNextFree(!D.Started ? -1 : D.NextFree >= kTifLzwMaxEntries ? -2 : D.NextFree),
        FLimit(D.NextFree < 511 ? 511 : D.NextFree < 1023 ? 1023 : D.NextFree < 2047 ? 2047 : kTifLzwMaxEntries),
        FPrev(D.Prev), FAt(FOut + Pos), FWantEnd(FOut + Want), FCapEnd(FOut + O.Cap), FClearAt(FOut + D.Base),
        FWant(Want), FRunFrom(FAt), FRunBits(FBitPos) {}

  // Decodes, stores the state back and returns the new position.
  ORV_TIFLZW_STEP size_t Run() {
    while (FAt < FWantEnd) {
      if (FCapEnd - FAt <= kTifLzwRoom && FO.Grow != nullptr) MakeRoom();
      uint8_t* const stop = MainLoopStop();
      if (FAt < stop) {
        if (FD.Wide) MainLoop(stop, std::true_type{});
        else MainLoop(stop, std::false_type{});
        if (FEnded || FFailed) break;
      } else if (!OneCode()) {
        break;
      }
    }
    return Finish();
  }

private:
  TTifLzwCore& FD;
  TTifLzwOut& FO;
  uint8_t* FOut;
  const uint8_t* const FIn;
  const size_t FInLen;
  const uint64_t FInBits;
  // a code starting before this bit is read with one 8-byte load inside the data
  const uint64_t FFastEnd;
  TTifLzwEntry* const FEntries;
  uint64_t FBitPos;
  // 64-bit, as the indexes and shift counts they are used as
  int64_t FWidth;
  // the next free code, or -1 before the first code (which must be a byte) and -2 when the
  // table is full (only a Clear code may follow)
  int64_t FNextFree;
  // the next free code at which codes grow a bit wider (or the table is full)
  int64_t FLimit;
  TTifLzwEntry FPrev;
  // the output as pointers: where the next string goes, where the bytes wanted end, where the
  // room for strings ends, and where the last Clear code was met
  uint8_t* FAt;
  uint8_t* FWantEnd;
  uint8_t* FCapEnd;
  uint8_t* FClearAt;
  const size_t FWant;
  uint8_t* const FRunFrom;
  const uint64_t FRunBits;
  bool FEnded = false, FFailed = false;

  // A Clear code: the first code follows.
  ORV_TIFLZW_STEP void Clear() {
    FNextFree = -1;
    FLimit = 511;
    FWidth = 9;
    FClearAt = FAt;
  }

  // After entry N was added.
  ORV_TIFLZW_STEP void Added(int64_t N) {
    FNextFree = N + 1;
    if (FNextFree == FLimit) [[unlikely]] {
      if (FLimit == kTifLzwMaxEntries) {
        FNextFree = -2;
        FLimit = kTifLzwMaxEntries + 1;  // never reached: only a Clear code may follow
      } else {
        ++FWidth;
        FLimit = FLimit == 2047 ? kTifLzwMaxEntries : 2 * FLimit + 1;
      }
    }
  }

  // The first code, after a Clear code or at data that do not start with one: a byte.
  ORV_TIFLZW_STEP void FirstByte(int64_t C) {
    *FAt = static_cast<uint8_t>(C);
    FPrev = TifLzwEntry(FAt, 1);
    FNextFree = kTifLzwFirstFree;
    ++FAt;
  }

  // Room for the main loop in a growing buffer (the entries move with the bytes).
  ORV_TIFLZW_STEP void MakeRoom() {
    const size_t pos = static_cast<size_t>(FAt - FOut), base = static_cast<size_t>(FClearAt - FOut);
    uint8_t* const old = FOut;
    FO.Grow->resize(pos + kTifLzwRoom + kTiffLzwSlack + 65536);
    FOut = FO.Data = FO.Grow->data();
    FO.Cap = FO.Grow->size() - kTiffLzwSlack;
    FAt = FOut + pos;
    FWantEnd = FOut + FWant;
    FCapEnd = FOut + FO.Cap;
    FClearAt = FOut + base;
    if (FOut != old) {
      const uint64_t d = (reinterpret_cast<uintptr_t>(FOut) - reinterpret_cast<uintptr_t>(old)) << 16;
      for (int64_t i = kTifLzwFirstFree; i < FNextFree; ++i) FEntries[i] += d;
      if (FNextFree != -1) FPrev += d;
    }
  }

  // Where the main loop stops: four strings fit before the end of the room, and its loads until
  // then are inside the data (a Clear code, which writes nothing, leaves the loop). The position
  // itself when neither holds.
  ORV_TIFLZW_STEP uint8_t* MainLoopStop() const {
    uint8_t* stop = FCapEnd - FAt > kTifLzwRoom ? std::min(FWantEnd, FCapEnd - kTifLzwRoom) : FAt;
    if (FBitPos >= FFastEnd) return FAt;
    if (static_cast<uint64_t>(stop - FAt) > (FFastEnd - FBitPos) / 12) stop = FAt + (FFastEnd - FBitPos) / 12;
    return stop;
  }

  // The main loop's result of a code.
  enum TStep { kNext, kWidthChanged, kLeave };

  // A code the table does not hold yet: Clear or End before the first code or with the table
  // full, the first code, the entry being defined, or an impossible code.
  ORV_TIFLZW_STEP TStep RareCode(int64_t C) {
    const int64_t n = FNextFree;
    if (static_cast<uint64_t>(C - kTifLzwClear) < 2u) {
      if (C == kTifLzwEnd) FEnded = true;
      else Clear();
      return kLeave;
    }
    if (n == -1 && C < 256) {
      FirstByte(C);
      return kNext;
    }
    if (C != n || n < 0) {
      // above the next free code, or the table is full
      FFailed = true;
      return kLeave;
    }
    // the entry being defined: the previous string and its first byte, which is the byte the
    // previous string was followed by once the copy has written it
    const TTifLzwEntry e = FPrev + 1;
    FEntries[n] = e;
    const uint32_t len = TifLzwLen(e);
    const uint8_t* const src = TifLzwAt(e);
    for (uint32_t i = 0; i + 1 < len; i += 16) std::memmove(FAt + i, src + i, 16);
    FAt[len - 1] = src[0];
    FPrev = TifLzwEntry(FAt, len);
    FAt += len;
    return Grown(n);
  }

  // The next free code after entry N was added: whether the code width changed.
  ORV_TIFLZW_STEP TStep Grown(int64_t N) {
    FNextFree = N + 1;
    if (FNextFree == FLimit) [[unlikely]] {
      Added(N);
      return kWidthChanged;
    }
    return kNext;
  }

  // One code of the main loop: a byte or a string the table holds (or Clear, End: no bytes), or
  // a rare one.
  template <class TWide>
  ORV_TIFLZW_STEP TStep Code(int64_t C, TWide) {
    const int64_t n = FNextFree;
    if (C >= n) [[unlikely]]
      return RareCode(C);
    const TTifLzwEntry e = FEntries[C];
    // the new entry: the previous string and the first byte of this one, which follows the
    // previous string in the output once this one is written
    FEntries[n] = FPrev + 1;
    const uint32_t len = TifLzwLen(e);
    const uint8_t* const src = TifLzwAt(e);
    // strings of up to 8 (or 16) bytes in one copy; longer ones, and Clear and End (no bytes),
    // in the rare branch
    constexpr uint32_t kFirst = TWide::value ? 16 : 8;
    if constexpr (kFirst == 16) {
      std::memmove(FAt, src, 16);
    } else {
      uint64_t w;
      std::memcpy(&w, src, 8);
      std::memcpy(FAt, &w, 8);
    }
    if (len - 1 >= kFirst) [[unlikely]] {
      if (len == 0) {
        // the entry just stored goes with the table, which a Clear code empties
        if (C == kTifLzwEnd) FEnded = true;
        else Clear();
        return kLeave;
      }
      for (uint32_t i = kFirst; i < len; i += 16) std::memmove(FAt + i, src + i, 16);
    }
    FPrev = TifLzwEntry(FAt, len);
    FAt += len;
    return Grown(n);
  }

  // Codes up to four at a time from one load of the data, until the position passes Stop or a
  // code leaves the loop; the loop compiled once for each way of copying.
  template <class TWide>
  ORV_TIFLZW_STEP void MainLoop(uint8_t* Stop, TWide Wide) {
    int64_t rsh = 64 - FWidth;
    do {
      // the next codes, from the first one's bit on at the top of acc
      uint64_t acc;
      std::memcpy(&acc, FIn + (FBitPos >> 3), 8);
      if constexpr (std::endian::native == std::endian::little) acc = __builtin_bswap64(acc);
      acc <<= FBitPos & 7;
      // written out four times: a loop over them compiled to slower code
      FBitPos += static_cast<uint64_t>(FWidth);
      TStep r = Code(static_cast<int64_t>(acc >> rsh), Wide);
      if (r == kNext) [[likely]] {
        acc <<= FWidth;
        FBitPos += static_cast<uint64_t>(FWidth);
        r = Code(static_cast<int64_t>(acc >> rsh), Wide);
        if (r == kNext) [[likely]] {
          acc <<= FWidth;
          FBitPos += static_cast<uint64_t>(FWidth);
          r = Code(static_cast<int64_t>(acc >> rsh), Wide);
          if (r == kNext) [[likely]] {
            acc <<= FWidth;
            FBitPos += static_cast<uint64_t>(FWidth);
            r = Code(static_cast<int64_t>(acc >> rsh), Wide);
          }
        }
      }
      if (r == kWidthChanged) [[unlikely]]
        rsh = 64 - FWidth;
      else if (r == kLeave) [[unlikely]]
        break;
    } while (FAt < Stop);
  }

  // One code with every check: near the end of the data, or of a fixed buffer (the string cut
  // at its end, which ends the decoding). False when the decoding stops.
  ORV_TIFLZW_STEP bool OneCode() {
    if (FBitPos + static_cast<uint64_t>(FWidth) > FInBits) {
      FEnded = true;
      return false;
    }
    const size_t from = static_cast<size_t>(FBitPos >> 3);
    uint64_t acc = 0;
    for (size_t i = 0; i < 8; ++i) acc = (acc << 8) | (from + i < FInLen ? FIn[from + i] : 0);
    const int64_t c = static_cast<int64_t>((acc << (FBitPos & 7)) >> (64 - FWidth));
    FBitPos += static_cast<uint64_t>(FWidth);
    if (c == kTifLzwEnd) {
      FEnded = true;
      return false;
    }
    if (c == kTifLzwClear) {
      Clear();
      return true;
    }
    const int64_t n = FNextFree;
    if (n == -1 && c < 256) {
      FirstByte(c);
      return true;
    }
    if (c > n || n < 0) {
      FFailed = true;
      return false;
    }
    const TTifLzwEntry e = c < n ? FEntries[c] : FPrev + 1;
    FEntries[n] = FPrev + 1;
    const uint32_t len = TifLzwLen(e);
    const uint8_t* const src = TifLzwAt(e);
    const size_t keep = std::min<size_t>(len, static_cast<size_t>(FCapEnd - FAt));
    // byte by byte from the front: the entry being defined ends with the byte its copy wrote first
    for (size_t i = 0; i < keep; ++i) FAt[i] = src[i];
    FPrev = TifLzwEntry(FAt, len);
    FAt += keep;
    if (keep < len) return false;
    Added(n);
    return true;
  }

  // Stores the state back; the next run's way of copying: 16-byte chunks when this one's strings
  // were over 8 bytes long on average (most of them then are: the 8-byte copy's branch to the
  // chunks would go either way).
  ORV_TIFLZW_STEP size_t Finish() {
    if (FBitPos - FRunBits >= 1200)
      FD.Wide = static_cast<uint64_t>(FAt - FRunFrom) * static_cast<uint64_t>(FWidth) > 8 * (FBitPos - FRunBits);
    FD.BitPos = FBitPos;
    FD.Width = static_cast<int>(FWidth);
    FD.NextFree = FNextFree == -1 ? kTifLzwFirstFree : FNextFree == -2 ? kTifLzwMaxEntries : static_cast<int>(FNextFree);
    FD.Started = FNextFree != -1;
    FD.Prev = FPrev;
    FD.Base = static_cast<size_t>(FClearAt - FOut);
    if (FEnded) FD.Ended = true;
    if (FFailed) FD.Failed = true;
    return static_cast<size_t>(FAt - FOut);
  }
};
#undef ORV_TIFLZW_STEP

// Decodes from Pos until at least Want bytes are held, the data end (End code or no more bits)
// or a fault; returns the new position. With a fixed buffer the last string is cut at Cap.
size_t TifLzwRun(TTifLzwCore& D, TTifLzwOut& O, size_t Pos, size_t Want) {
  TTifLzwRun run(D, O, Pos, Want);
  return run.Run();
}

void TifLzwStart(TTifLzwCore& D, const uint8_t* In, size_t InLen) {
  D.In = In;
  D.InLen = InLen;
  D.InBits = static_cast<uint64_t>(InLen) * 8;
  for (int b = 0; b < 256; ++b) D.Entries[b] = TifLzwEntry(&kTifLzwByteStrings.B[b], 1);
  // Clear and End: strings of no bytes, told from the others by the long strings' compare
  D.Entries[kTifLzwClear] = D.Entries[kTifLzwEnd] = TifLzwEntry(kTifLzwByteStrings.B, 0);
}

// The row-by-row routine's context: the strip's input, and the output buffer holding the row
// returned last, the bytes decoded past it, and the strings the table still refers to.
struct TTifLzwRows {
  TTifLzwCore Core;
  std::vector<uint8_t> Input;
  std::vector<uint8_t> Out;
  size_t RowBytes = 0;
  size_t RowAt = 0;     // start of the row returned last
  size_t Held = 0;      // bytes decoded
  bool First = true;
};

uint8_t* TifLzwNextRow(TTifLzwRows& R) {
  TTifLzwCore& D = R.Core;
  if (D.Failed) return nullptr;  // a fault ends the strip
  if (!R.First) R.RowAt += R.RowBytes;
  R.First = false;
  // Drop what no entry refers to any more once it is worth moving the rest.
  const size_t drop = std::min(R.RowAt, D.Base);
  if (drop >= (size_t(1) << 20) && drop * 2 >= R.Held) {
    std::memmove(R.Out.data(), R.Out.data() + drop, R.Held - drop);
    TifLzwMoved(D, R.Out.data() + drop, R.Out.data());
    R.RowAt -= drop;
    R.Held -= drop;
    D.Base -= drop;
  }
  const size_t want = R.RowAt + R.RowBytes;
  if (R.Held < want && !D.Ended) {
    if (R.Out.size() < want + kTiffLzwSlack + kTifLzwRoom) {
      const uint8_t* const old = R.Out.data();
      R.Out.resize(want + kTiffLzwSlack + kTifLzwRoom + 4096);
      TifLzwMoved(D, old, R.Out.data());
    }
    TTifLzwOut o{R.Out.data(), R.Out.size() - kTiffLzwSlack, &R.Out};
    R.Held = TifLzwRun(D, o, R.Held, want);
    if (D.Failed) return nullptr;
  }
  if (R.Held < want) {
    // the data ended early: the rest of the row is zero
    if (R.Out.size() < want + kTiffLzwSlack) {
      const uint8_t* const old = R.Out.data();
      R.Out.resize(want + kTiffLzwSlack);
      TifLzwMoved(D, old, R.Out.data());
    }
    std::memset(R.Out.data() + R.Held, 0, want - R.Held);
    R.Held = want;
  }
  return R.Out.data() + R.RowAt;
}

// ---- encoder ----
//
// The dictionary is a hash table of 8192 slots (twice the 4094 entries the table can hold, so
// probes stay short), each one 32-bit word: the key, the byte after the prefix code (byte << 12 |
// prefix, 20 bits), above the entry's code (12 bits). 32 KB, so it stays in the first-level
// cache. A slot is found by multiplicative hashing of the key, then linear probing. An empty
// slot holds all ones: the key it would stand for has prefix 4095, which no code reaches (the
// table is cleared at 4094).
//
// Codes are written most significant bit first through a 64-bit accumulator that is emptied 32
// bits at a time into a buffer of a few kilobytes. The running state (prefix, next free code,
// code width, accumulator) lives in locals while a row is encoded.

constexpr int kTifLzwHashBits = 13;
constexpr uint32_t kTifLzwHashSize = 1u << kTifLzwHashBits;
constexpr uint32_t kTifLzwEmpty = 0xFFFFFFFFu;

struct TTifLzwEncoder {
  TStream* Output = nullptr;
  uint64_t Acc = 0;  // pending bits, from the top
  int AccBits = 0;
  int Width = 9;
  int MaxCode = 511;
  int NextFree = kTifLzwFirstFree;
  int Prefix = -1;
  int BufLen = 0;
  alignas(64) uint32_t Hash[kTifLzwHashSize];
  uint8_t Buf[4096];
};

inline uint32_t TifLzwSlot(uint32_t Key) { return (Key * 0x9E3779B1u) >> (32 - kTifLzwHashBits); }

void TifLzwClearHash(TTifLzwEncoder& E) { std::fill(std::begin(E.Hash), std::end(E.Hash), kTifLzwEmpty); }

// The encoder's running state in locals: codes go into the accumulator, whole 32-bit words of
// it into the buffer, a nearly full buffer to the stream.
struct TTifLzwBits {
  TTifLzwEncoder& E;
  uint64_t Acc;
  int AccBits, Width, MaxCode, BufLen;
  explicit TTifLzwBits(TTifLzwEncoder& Enc)
      : E(Enc), Acc(Enc.Acc), AccBits(Enc.AccBits), Width(Enc.Width), MaxCode(Enc.MaxCode), BufLen(Enc.BufLen) {}
  void Save() {
    E.Acc = Acc;
    E.AccBits = AccBits;
    E.Width = Width;
    E.MaxCode = MaxCode;
    E.BufLen = BufLen;
  }
  // Writes Code at the current width (AccBits stays below 32 between calls).
  void Put(int Code) {
    Acc |= static_cast<uint64_t>(Code) << (64 - AccBits - Width);
    AccBits += Width;
    if (AccBits >= 32) {
      const uint32_t word = __builtin_bswap32(static_cast<uint32_t>(Acc >> 32));
      std::memcpy(E.Buf + BufLen, &word, 4);
      BufLen += 4;
      Acc <<= 32;
      AccBits -= 32;
      if (BufLen > static_cast<int>(sizeof(E.Buf)) - 4) Flush();
    }
  }
  void Flush() {
    if (BufLen > 0) E.Output->Write(E.Buf, BufLen);
    BufLen = 0;
  }
  // After a code: the width grows when the next free code reaches the largest code of the
  // current width (the code written last is one behind, as TIFF's LZW has it).
  void Grow(int NextFree) {
    if (NextFree >= MaxCode && Width < 12) {
      ++Width;
      MaxCode = (1 << Width) - 1;
    }
  }
  // The Clear code, then codes of 9 bits again.
  void PutClear() {
    Put(kTifLzwClear);
    Width = 9;
    MaxCode = 511;
  }
  // The last bits, padded to a whole byte.
  void Finish() {
    while (AccBits > 0) {
      E.Buf[BufLen++] = static_cast<uint8_t>(Acc >> 56);
      Acc <<= 8;
      AccBits -= 8;
      if (BufLen == static_cast<int>(sizeof(E.Buf))) Flush();
    }
    AccBits = 0;
    Acc = 0;
    Flush();
  }
};

void TifLzwEncodeBytes(TTifLzwEncoder& E, const uint8_t* Data, int Count) {
  if (Count <= 0) return;
  TTifLzwBits bits(E);
  uint32_t* const hash = E.Hash;
  const uint8_t* p = Data;
  const uint8_t* const end = Data + Count;
  uint32_t prefix = E.Prefix < 0 ? *p++ : static_cast<uint32_t>(E.Prefix);
  int nextFree = E.NextFree;
  for (; p < end; ++p) {
    const uint32_t key = (static_cast<uint32_t>(*p) << 12) | prefix;
    uint32_t slot = TifLzwSlot(key);
    uint32_t e = hash[slot];
    for (;;) {
      if ((e >> 12) == key || e == kTifLzwEmpty) break;
      slot = (slot + 1) & (kTifLzwHashSize - 1);
      e = hash[slot];
    }
    if (e != kTifLzwEmpty) {
      prefix = e & 0xFFF;
      continue;
    }
    // Not in the dictionary: the prefix's code goes out, and prefix + byte becomes an entry
    // (or the full table is cleared).
    bits.Put(static_cast<int>(prefix));
    bits.Grow(nextFree);
    if (nextFree > 4093) {
      TifLzwClearHash(E);
      nextFree = kTifLzwFirstFree;
      bits.PutClear();
    } else {
      hash[slot] = (key << 12) | static_cast<uint32_t>(nextFree++);
    }
    prefix = *p;
  }
  E.Prefix = static_cast<int>(prefix);
  E.NextFree = nextFree;
  bits.Save();
}

}  // namespace

uint8_t* TiffLzwDecompress(const uint8_t* CompData, int DecodedLength, void*& Context, int CompLength) {
  auto* r = static_cast<TTifLzwRows*>(Context);
  if (CompData == nullptr) {
    delete r;
    Context = nullptr;
    return nullptr;
  }
  if (r == nullptr) {
    if (DecodedLength <= 0) return nullptr;
    r = new TTifLzwRows;
    r->Input.assign(CompData, CompData + std::max(CompLength, 0));
    TifLzwStart(r->Core, r->Input.data(), r->Input.size());
    r->RowBytes = static_cast<size_t>(DecodedLength);
    Context = r;
  }
  return TifLzwNextRow(*r);
}

size_t TiffLzwDecodeStrip(const uint8_t* Data, size_t DataBytes, uint8_t* Out, size_t OutBytes, bool& Failed) {
  TTifLzwCore d;
  TifLzwStart(d, Data, DataBytes);
  TTifLzwOut o{Out, OutBytes};
  const size_t n = TifLzwRun(d, o, 0, OutBytes);
  Failed = d.Failed;
  return n;
}

struct TTiffLzwStripDecoder::TState {
  TTifLzwCore Core;
  std::vector<uint8_t> Buf;
  size_t Offset = 0;    // the strip's position of Buf[0]
  size_t Held = 0;      // Buf's bytes decoded
  size_t Kept = 0;      // Buf's bytes before this one released by the caller
  size_t OutBytes = 0;  // the strip's bytes
};

TTiffLzwStripDecoder::TTiffLzwStripDecoder() : F(new TState) {}
TTiffLzwStripDecoder::~TTiffLzwStripDecoder() { delete F; }

void TTiffLzwStripDecoder::Start(const uint8_t* Data, size_t DataBytes, size_t OutBytes) {
  TTifLzwCore& d = F->Core;
  d.BitPos = 0;
  d.Width = 9;
  d.NextFree = kTifLzwFirstFree;
  d.Started = false;
  d.Prev = 0;
  d.Base = 0;
  d.Ended = false;
  d.Failed = false;
  TifLzwStart(d, Data, DataBytes);
  F->Offset = F->Held = F->Kept = 0;
  F->OutBytes = OutBytes;
}

size_t TTiffLzwStripDecoder::DecodeTo(size_t Upto) {
  TState& f = *F;
  TTifLzwCore& d = f.Core;
  Upto = std::min(Upto, f.OutBytes);
  if (f.Offset + f.Held < Upto && !d.Ended && !d.Failed) {
    size_t want = Upto - f.Offset;
    // Room for the wanted bytes and a longest string past them: first by dropping what neither
    // the table nor the caller needs (the bytes before both the last Clear code and the
    // released ones), moving the rest to the front; else by growing.
    const size_t room = want + kTifLzwRoom + kTiffLzwSlack;
    if (room > f.Buf.size()) {
      const size_t drop = std::min(f.Kept, d.Base);
      if (drop > 0) {
        std::memmove(f.Buf.data(), f.Buf.data() + drop, f.Held - drop);
        TifLzwMoved(d, f.Buf.data() + drop, f.Buf.data());
        f.Held -= drop;
        f.Kept -= drop;
        d.Base -= drop;
        f.Offset += drop;
        want -= drop;
      }
      // what is kept is at most a quarter of the buffer, so that the bytes moved stay a small
      // share of those decoded
      const size_t need = want + kTifLzwRoom + kTiffLzwSlack;
      if (4 * need > f.Buf.size()) {
        const uint8_t* const old = f.Buf.data();
        f.Buf.resize(std::max<size_t>(4 * need, 131072));
        TifLzwMoved(d, old, f.Buf.data());
      }
    }
    TTifLzwOut o{f.Buf.data(), f.Buf.size() - kTiffLzwSlack, &f.Buf};
    f.Held = TifLzwRun(d, o, f.Held, want);
  }
  return std::min(f.Offset + f.Held, f.OutBytes);
}

uint8_t* TTiffLzwStripDecoder::Bytes(size_t At) { return F->Buf.data() + (At - F->Offset); }

void TTiffLzwStripDecoder::Release(size_t At) { F->Kept = std::max(F->Kept, At - F->Offset); }

bool TTiffLzwStripDecoder::Failed() const { return F->Core.Failed; }

void TiffLzwCompress(const uint8_t* Row, int RowLength, TStream* Output, void*& Context) {
  auto* e = static_cast<TTifLzwEncoder*>(Context);
  if (e == nullptr) {
    if (Row == nullptr) return;
    e = new TTifLzwEncoder();
    e->Output = Output;
    TifLzwClearHash(*e);
    TTifLzwBits bits(*e);
    bits.PutClear();
    bits.Save();
    Context = e;
  }
  if (Row != nullptr) {
    TifLzwEncodeBytes(*e, Row, RowLength);
    return;
  }
  TTifLzwBits bits(*e);
  if (e->Prefix >= 0) {
    bits.Put(e->Prefix);
    bits.Grow(e->NextFree);
  }
  bits.Put(kTifLzwEnd);
  bits.Finish();
  delete e;
  Context = nullptr;
}
