// TIFF LZW coder (see tiflzw.h).
#include "imaging/codecs/tiflzw.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/rtl/streams.h"

namespace {

constexpr int kTifLzwClear = 256;
constexpr int kTifLzwEnd = 257;
constexpr int kTifLzwFirstFree = 258;
constexpr int kTifLzwMaxEntries = 4096;

// ---- decoder ----
//
// The decoder writes every string straight into one output buffer and keeps, for each entry of
// the table, where its string was last written and how long it is; a code's string is then one
// copy from the buffer, never a walk along prefix chains. An entry (previous string + first byte
// of the next one) is itself in the buffer already: it starts where the previous string was
// written and runs one byte into the string written after it.
//
// Positions are kept relative to the output position of the last Clear code, since no entry
// refers to anything written before it. Between two Clear codes there are fewer than 4096 codes,
// each at most 4096 bytes long, so the distances fit in 32 bits.
//
// Strings are copied 16 bytes at a time, so a copy may write up to 15 bytes past the string's
// end: the buffer keeps kTiffLzwSlack bytes of room after the bytes wanted. An entry's string
// always ends at or before the position it is copied to, so none of its bytes is overwritten
// before it is read; but a string shorter than 16 bytes lying just before its destination shares
// bytes with the 16-byte chunk written there. Each chunk is therefore loaded whole before it is
// stored (a move, which allows overlap, and compiles to the same one load and one store).

// Decoder state of one strip, carried from one call to the next.
struct TTifLzwCore {
  const uint8_t* In = nullptr;
  size_t InLen = 0;
  uint64_t InBits = 0;
  uint64_t BitPos = 0;
  int Width = 9;
  int NextFree = kTifLzwFirstFree;
  int Previous = -1;      // previous code; -1 at the start and after a Clear code
  uint32_t PrevAt = 0;    // where the previous code's string was written (from Base)
  uint32_t PrevLen = 0;   // and its length
  size_t Base = 0;        // output position at the last Clear code
  bool Ended = false;     // the End code, or the data ran out
  bool Failed = false;    // an impossible code or a full table
  uint32_t At[kTifLzwMaxEntries];
  uint16_t Len[kTifLzwMaxEntries];
};

// The next code, or -1 when it would start past the data.
inline int TifLzwNextCode(TTifLzwCore& D) {
  if (D.BitPos + D.Width > D.InBits) return -1;
  const size_t at = static_cast<size_t>(D.BitPos >> 3);
  uint64_t acc;
  if (at + 8 <= D.InLen) {
    std::memcpy(&acc, D.In + at, 8);
    if constexpr (std::endian::native == std::endian::little) acc = __builtin_bswap64(acc);
  } else {
    acc = 0;
    for (size_t i = 0; i < 8; ++i) acc = (acc << 8) | (at + i < D.InLen ? D.In[at + i] : 0);
  }
  const int code = static_cast<int>((acc << (D.BitPos & 7)) >> (64 - D.Width));
  D.BitPos += static_cast<uint64_t>(D.Width);
  return code;
}

inline void TifLzwCopy(uint8_t* Dst, const uint8_t* Src, size_t N) {
  for (;;) {
    std::memmove(Dst, Src, 16);
    if (N <= 16) return;
    Dst += 16;
    Src += 16;
    N -= 16;
  }
}

// Where TifLzwRun's output goes: a fixed buffer (a strip's rows) or a growing one (the
// row-by-row routine).
struct TTifLzwOut {
  uint8_t* Data;
  size_t Cap;                          // bytes usable for strings (slack not included)
  std::vector<uint8_t>* Grow = nullptr;  // grows Data when a string would not fit; nil: cut it
};

// Decodes from Pos until at least Want bytes are held, the data end (End code or no more
// bits) or a fault; returns the new position. With a fixed buffer the last string is cut at Cap.
size_t TifLzwRun(TTifLzwCore& D, TTifLzwOut& O, size_t Pos, size_t Want) {
  uint8_t* out = O.Data;
  while (Pos < Want) {
    int c = TifLzwNextCode(D);
    if (c < 0 || c == kTifLzwEnd) {
      D.Ended = true;
      break;
    }
    if (c == kTifLzwClear) {
      D.NextFree = kTifLzwFirstFree;
      D.Width = 9;
      D.Previous = -1;
      D.Base = Pos;
      continue;
    }
    if (D.Previous < 0) {
      // the first code (after a Clear code, or data that do not start with one) is a byte
      if (c > 255) {
        D.Failed = true;
        break;
      }
      out[Pos] = static_cast<uint8_t>(c);
      D.Previous = c;
      D.PrevAt = static_cast<uint32_t>(Pos - D.Base);
      D.PrevLen = 1;
      ++Pos;
      continue;
    }
    if (c > D.NextFree) {
      D.Failed = true;
      break;
    }
    const int n = D.NextFree;
    const uint32_t here = static_cast<uint32_t>(Pos - D.Base);
    if (n >= kTifLzwMaxEntries) {
      // a full table: only a Clear code may follow
      D.Failed = true;
      break;
    }
    if (c < 256) {
      out[Pos] = static_cast<uint8_t>(c);
      ++Pos;
      D.At[n] = D.PrevAt;
      D.Len[n] = static_cast<uint16_t>(D.PrevLen + 1);
      D.PrevAt = here;
      D.PrevLen = 1;
    } else {
      // c below the next free code: its own string; c equal to it: the entry being defined,
      // the previous string and its first byte, which is the byte the previous string was
      // followed by once the copy has written it
      const uint32_t from = c < n ? D.At[c] : D.PrevAt;
      const uint32_t len = c < n ? D.Len[c] : D.PrevLen + 1;
      if (Pos + len > O.Cap) {
        if (O.Grow != nullptr) {
          O.Grow->resize(Pos + len + kTiffLzwSlack + 65536);
          out = O.Data = O.Grow->data();
          O.Cap = O.Grow->size() - kTiffLzwSlack;
        } else {
          // a fixed buffer: the string is cut at its end, which ends the decoding
          const size_t keep = O.Cap - Pos;
          const uint8_t* s = out + D.Base + from;
          for (size_t i = 0; i < keep; ++i) out[Pos + i] = s[i];
          Pos = O.Cap;
          break;
        }
      }
      uint8_t* dst = out + Pos;
      const uint8_t* src = out + D.Base + from;
      if (c < n) {
        TifLzwCopy(dst, src, len);
      } else {
        TifLzwCopy(dst, src, len - 1);
        dst[len - 1] = src[0];
      }
      Pos += len;
      D.At[n] = D.PrevAt;
      D.Len[n] = static_cast<uint16_t>(D.PrevLen + 1);
      D.PrevAt = here;
      D.PrevLen = len;
    }
    D.Previous = c;
    D.NextFree = n + 1;
    if (n + 1 == 511) D.Width = 10;
    else if (n + 1 == 1023) D.Width = 11;
    else if (n + 1 == 2047) D.Width = 12;
  }
  return Pos;
}

void TifLzwStart(TTifLzwCore& D, const uint8_t* In, size_t InLen) {
  D.In = In;
  D.InLen = InLen;
  D.InBits = static_cast<uint64_t>(InLen) * 8;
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
    R.RowAt -= drop;
    R.Held -= drop;
    D.Base -= drop;
  }
  const size_t want = R.RowAt + R.RowBytes;
  if (R.Held < want && !D.Ended) {
    if (R.Out.size() < want + kTiffLzwSlack) R.Out.resize(want + kTiffLzwSlack + 4096);
    TTifLzwOut o{R.Out.data(), R.Out.size() - kTiffLzwSlack, &R.Out};
    R.Held = TifLzwRun(D, o, R.Held, want);
    if (D.Failed) return nullptr;
  }
  if (R.Held < want) {
    // the data ended early: the rest of the row is zero
    if (R.Out.size() < want + kTiffLzwSlack) R.Out.resize(want + kTiffLzwSlack);
    std::memset(R.Out.data() + R.Held, 0, want - R.Held);
    R.Held = want;
  }
  return R.Out.data() + R.RowAt;
}

// ---- encoder ----

// Open addressing over a table a little over twice the dictionary, so probes stay short;
// (byte << shift) ^ prefix always falls inside it.
constexpr int kTifLzwHashSize = 9001;
constexpr int kTifLzwHashShift = 5;

struct TTifLzwEncoder {
  TStream* Output = nullptr;
  uint32_t Acc = 0;
  int AccBits = 0;
  int Width = 9;
  int MaxCode = 511;
  int NextFree = kTifLzwFirstFree;
  int Prefix = -1;
  bool ClearPending = false;
  int32_t HashKey[kTifLzwHashSize];
  uint16_t HashCode[kTifLzwHashSize];
  uint8_t Buf[254];
  int BufLen = 0;
};

void TifLzwFlushBuf(TTifLzwEncoder& E) {
  if (E.BufLen > 0) E.Output->Write(E.Buf, E.BufLen);
  E.BufLen = 0;
}

void TifLzwPutByte(TTifLzwEncoder& E, uint8_t b) {
  E.Buf[E.BufLen++] = b;
  if (E.BufLen == static_cast<int>(sizeof(E.Buf))) TifLzwFlushBuf(E);
}

void TifLzwPutCode(TTifLzwEncoder& E, int Code) {
  E.Acc |= static_cast<uint32_t>(Code) << (32 - E.AccBits - E.Width);
  E.AccBits += E.Width;
  while (E.AccBits >= 8) {
    TifLzwPutByte(E, static_cast<uint8_t>(E.Acc >> 24));
    E.Acc <<= 8;
    E.AccBits -= 8;
  }
  if (E.ClearPending) {
    E.Width = 9;
    E.MaxCode = 511;
    E.ClearPending = false;
  } else if (E.NextFree >= E.MaxCode && E.Width < 12) {
    ++E.Width;
    E.MaxCode = (1 << E.Width) - 1;
  }
}

void TifLzwClearHash(TTifLzwEncoder& E) { std::fill(std::begin(E.HashKey), std::end(E.HashKey), -1); }

void TifLzwEncodeBytes(TTifLzwEncoder& E, const uint8_t* Data, int Count) {
  int i = 0;
  if (E.Prefix < 0 && Count > 0) E.Prefix = Data[i++];
  for (; i < Count; ++i) {
    const int k = Data[i];
    const int32_t key = (k << 12) + E.Prefix;
    int slot = (k << kTifLzwHashShift) ^ E.Prefix;
    if (E.HashKey[slot] == key) {
      E.Prefix = E.HashCode[slot];
      continue;
    }
    bool found = false;
    if (E.HashKey[slot] >= 0) {
      const int disp = slot == 0 ? 1 : kTifLzwHashSize - slot;
      for (;;) {
        slot -= disp;
        if (slot < 0) slot += kTifLzwHashSize;
        if (E.HashKey[slot] == key) {
          E.Prefix = E.HashCode[slot];
          found = true;
          break;
        }
        if (E.HashKey[slot] < 0) break;
      }
    }
    if (found) continue;
    TifLzwPutCode(E, E.Prefix);
    E.Prefix = k;
    if (E.NextFree > 4093) {
      TifLzwClearHash(E);
      E.NextFree = kTifLzwFirstFree;
      E.ClearPending = true;
      TifLzwPutCode(E, kTifLzwClear);
    } else {
      E.HashKey[slot] = key;
      E.HashCode[slot] = static_cast<uint16_t>(E.NextFree++);
    }
  }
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

void TiffLzwCompress(const uint8_t* Row, int RowLength, TStream* Output, void*& Context) {
  auto* e = static_cast<TTifLzwEncoder*>(Context);
  if (e == nullptr) {
    if (Row == nullptr) return;
    e = new TTifLzwEncoder();
    e->Output = Output;
    TifLzwClearHash(*e);
    e->ClearPending = true;
    TifLzwPutCode(*e, kTifLzwClear);
    Context = e;
  }
  if (Row != nullptr) {
    TifLzwEncodeBytes(*e, Row, RowLength);
    return;
  }
  if (e->Prefix >= 0) TifLzwPutCode(*e, e->Prefix);
  TifLzwPutCode(*e, kTifLzwEnd);
  if (e->AccBits > 0) TifLzwPutByte(*e, static_cast<uint8_t>(e->Acc >> 24));
  TifLzwFlushBuf(*e);
  delete e;
  Context = nullptr;
}
