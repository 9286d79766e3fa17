// 16- and 32-bit values of file data in a stated byte order: little-endian (BMP, ZIP, the movie
// format, Intel TIFF), big-endian (PNG, JPEG markers, Motorola TIFF) or either, for structures
// that state their order in a header.
//
// The plain reads and writes take a pointer the caller has checked; TByteView reads inside a span
// of bytes and answers 0 for a value that does not lie wholly inside it (TMutableByteView writes
// only inside), so parsers of outside data need no check of their own per value.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t ReadLE16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
constexpr uint32_t ReadLE32(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}
constexpr uint16_t ReadBE16(const uint8_t* P) { return static_cast<uint16_t>(P[0] << 8 | P[1]); }
constexpr uint32_t ReadBE32(const uint8_t* P) {
  return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | uint32_t(P[3]);
}
constexpr uint16_t Read16(const uint8_t* P, bool Little) { return Little ? ReadLE16(P) : ReadBE16(P); }
constexpr uint32_t Read32(const uint8_t* P, bool Little) { return Little ? ReadLE32(P) : ReadBE32(P); }

// The low 16 / 32 bits of V.
constexpr void WriteLE16(uint8_t* P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
}
constexpr void WriteLE32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(V >> (8 * i));
}
constexpr void WriteBE16(uint8_t* P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V >> 8);
  P[1] = static_cast<uint8_t>(V);
}
constexpr void WriteBE32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(V >> (8 * (3 - i)));
}
constexpr void Write16(uint8_t* P, uint32_t V, bool Little) { Little ? WriteLE16(P, V) : WriteBE16(P, V); }
constexpr void Write32(uint8_t* P, uint32_t V, bool Little) { Little ? WriteLE32(P, V) : WriteBE32(P, V); }

// Bounded reads in Size bytes at Data in one byte order. Offsets are 64-bit and never wrap: any
// offset or count past the end is outside.
class TByteView {
public:
  constexpr TByteView() = default;
  constexpr TByteView(const uint8_t* Data, size_t Size, bool Little) : FData(Data), FSize(Size), FLittle(Little) {}

  constexpr const uint8_t* Data() const { return FData; }
  constexpr size_t Size() const { return FSize; }
  constexpr bool Little() const { return FLittle; }
  constexpr void SetLittle(bool Value) { FLittle = Value; }
  // Whether Count bytes at Offset lie inside the span.
  constexpr bool Has(uint64_t Offset, uint64_t Count) const { return Offset <= FSize && Count <= FSize - Offset; }
  // The value at Offset, 0 when it does not lie wholly inside.
  constexpr uint8_t U8(uint64_t Offset) const { return Has(Offset, 1) ? FData[Offset] : 0; }
  constexpr uint16_t U16(uint64_t Offset) const { return Has(Offset, 2) ? Read16(FData + Offset, FLittle) : 0; }
  constexpr uint32_t U32(uint64_t Offset) const { return Has(Offset, 4) ? Read32(FData + Offset, FLittle) : 0; }

protected:
  const uint8_t* FData = nullptr;
  size_t FSize = 0;
  bool FLittle = true;
};

// A TByteView that also writes: a value that would not lie wholly inside is not written.
class TMutableByteView : public TByteView {
public:
  constexpr TMutableByteView() = default;
  constexpr TMutableByteView(uint8_t* Data, size_t Size, bool Little) : TByteView(Data, Size, Little) {}
  constexpr uint8_t* MutableData() const { return const_cast<uint8_t*>(FData); }
  constexpr void Put16(uint64_t Offset, uint32_t Value) const {
    if (Has(Offset, 2)) Write16(MutableData() + Offset, Value, FLittle);
  }
  constexpr void Put32(uint64_t Offset, uint32_t Value) const {
    if (Has(Offset, 4)) Write32(MutableData() + Offset, Value, FLittle);
  }
};
