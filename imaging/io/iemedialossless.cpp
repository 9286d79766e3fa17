// The key frames of HuffYUV, FFV1 and PNG streams as the media graph reads them while indexing
// (see iemedialossless.h). Every packet of HuffYUV and PNG is its own random-access point, FFV1's
// key frames are; a packet whose structure does not say it decodes as its encoder wrote it is a
// suspect (decoded at opening; a seek whose run would meet it reads from the first packet), and
// each packet a decoder started at a key frame is sent is read so again (DecodesWhole).
#include "imaging/io/iemedialossless.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <zlib.h>

namespace {

using iemedia::TFfv1Frame;
using iemedia::TKeyCoding;
using iemedia::TKeyHeaders;
using iemedia::TKeyPicture;
using iemedia::TPngPicture;

uint32_t LosslessBe24(const uint8_t* P) { return (uint32_t(P[0]) << 16) | (uint32_t(P[1]) << 8) | P[2]; }
uint32_t LosslessBe32(const uint8_t* P) { return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3]; }

// The tables of FFV1's CRC-32, eight bytes at a time (most significant bit first, polynomial
// 0x04C11DB7, which zlib does not compute; PNG's is zlib's own crc32).
using TLosslessCrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr TLosslessCrcTables LosslessFfv1CrcTables() {
  TLosslessCrcTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[0][b] = c;
  }
  for (size_t k = 1; k < 8; ++k)
    for (size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
  return t;
}
constexpr TLosslessCrcTables kLosslessFfv1Crc = LosslessFfv1CrcTables();

// PNG's CRC of Size bytes at Data.
uint32_t LosslessPngCrc(const uint8_t* Data, size_t Size) {
  return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), Data, Size));
}

// FFV1's CRC of Size bytes at Data (zeros before, none inverted): zero over a slice and its
// trailer as written.
uint32_t LosslessFfv1Crc(const uint8_t* Data, size_t Size) {
  const auto& t = kLosslessFfv1Crc;
  uint32_t c = 0;
  for (; Size >= 8; Data += 8, Size -= 8) {
    c ^= LosslessBe32(Data);
    c = t[7][c >> 24] ^ t[6][(c >> 16) & 255] ^ t[5][(c >> 8) & 255] ^ t[4][c & 255] ^ t[3][Data[4]] ^ t[2][Data[5]] ^
        t[1][Data[6]] ^ t[0][Data[7]];
  }
  for (; Size > 0; ++Data, --Size) c = (c << 8) ^ t[0][(c >> 24) ^ *Data];
  return c;
}

// HuffYUV: every packet its own random-access point, decoded from nothing but its bytes and the
// stream's tables where HuffyuvPacketWhole says so (a key frame), a suspect where not.
class THuffyuvKeys : public TKeyHeaders {
public:
  THuffyuvKeys(int Width, int Height) : FWidth(Width), FHeight(Height) {}
  TKeyPicture Read(const uint8_t*, size_t Size, bool ContainerKey) override {
    const bool whole = iemedia::HuffyuvPacketWhole(Size, FWidth, FHeight);
    if (!FRead) FGaveUp = !whole;
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    return {whole, whole, true};
  }
  bool DecodesWhole(const uint8_t*, size_t Size) const override {
    return FGaveUp || iemedia::HuffyuvPacketWhole(Size, FWidth, FHeight);
  }

private:
  int FWidth, FHeight;
};

// FFV1 with slice CRCs: a packet whose slices all read whole is as its encoder wrote it, a key
// frame where its first bit says so; one whose slices do not, or that has another count of slices
// than the first packet (its decoder refuses more than the stream's extra data allows), a suspect.
// A stream whose first packet is not such a key frame (no slice CRCs) is read from its first
// packet as before.
class TFfv1Keys : public TKeyHeaders {
public:
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    const TFfv1Frame f = iemedia::Ffv1Frame(Data, Size);
    if (!FRead) {
      FGaveUp = !f.Whole || !f.Key;
      FSlices = f.Slices;
    }
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    const bool whole = f.Whole && f.Slices == FSlices;
    return {whole, whole && f.Key, true};
  }
  // A slice whose CRC fails is filled from the picture before without a word.
  bool DecodesWhole(const uint8_t* Data, size_t Size) const override {
    if (FGaveUp) return true;
    const TFfv1Frame f = iemedia::Ffv1Frame(Data, Size);
    return f.Whole && f.Slices == FSlices;
  }

private:
  int FSlices = 0;
};

// PNG: every packet its own random-access point where its chunks read whole and its header and
// transparency are the first packet's (one whose header differs may be refused however its CRCs
// read; the decoder may keep a transparency from the packets before), a suspect where not. A stream whose first packet does not read so is read from its first packet as before.
class TPngKeys : public TKeyHeaders {
public:
  TPngKeys(int Width, int Height) : FWidth(Width), FHeight(Height) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    const TPngPicture p = iemedia::PngPicture(Data, Size);
    if (!FRead) {
      FGaveUp = !p.Whole || int(LosslessBe32(p.Header)) != FWidth || int(LosslessBe32(p.Header + 4)) != FHeight;
      std::memcpy(FHeader, p.Header, sizeof FHeader);
      FTransparency = p.Transparency;
    }
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    const bool whole = Same(p);
    return {whole, whole, true};
  }
  bool DecodesWhole(const uint8_t* Data, size_t Size) const override { return FGaveUp || Same(iemedia::PngPicture(Data, Size)); }

private:
  bool Same(const TPngPicture& P) const {
    return P.Whole && std::memcmp(P.Header, FHeader, sizeof FHeader) == 0 && P.Transparency == FTransparency;
  }
  int FWidth, FHeight;
  bool FTransparency = false;
  uint8_t FHeader[13] = {};
};

}  // namespace

namespace iemedia {

bool HuffyuvPacketWhole(size_t Size, int Width, int Height) {
  return Size % 4 == 0 && Size * 8 >= size_t(Width) * size_t(Height) && Size > 0;
}

TFfv1Frame Ffv1Frame(const uint8_t* Data, size_t Size) {
  TFfv1Frame f;
  if (!Data || Size < 2) return f;
  // Each slice is followed by its size (three bytes), an error byte (zero as written) and the
  // CRC that makes the CRC of the slice and its trailer zero; the slices end at the packet's end
  // and the first begins at its start.
  constexpr size_t trailer = 8;
  size_t end = Size;
  int slices = 0;
  while (end > 0) {
    if (end < trailer || slices >= 4096) return f;
    const size_t size = LosslessBe24(Data + end - trailer) + trailer;
    if (size > end || size == trailer || Data[end - 5] != 0 || LosslessFfv1Crc(Data + end - size, size) != 0) return f;
    end -= size;
    ++slices;
  }
  f.Whole = true;
  f.Slices = slices;
  // The first bit the range coder decodes, of even odds (its state 128): one where the first two
  // bytes are at least half their range.
  f.Key = ((uint32_t(Data[0]) << 8) | Data[1]) >= 0x7F80;
  return f;
}

TPngPicture PngPicture(const uint8_t* Data, size_t Size) {
  TPngPicture p;
  static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!Data || Size < 8 + 25 + 12 || std::memcmp(Data, signature, 8) != 0) return p;
  size_t at = 8;
  bool header = false, data = false, palette = false, ended = false;
  while (at < Size && !ended) {
    if (Size - at < 12) return p;
    const size_t length = LosslessBe32(Data + at);
    if (length > Size - at - 12) return p;
    const uint8_t* type = Data + at + 4;
    if (LosslessPngCrc(type, length + 4) != LosslessBe32(type + 4 + length)) return p;
    const bool isHeader = std::memcmp(type, "IHDR", 4) == 0;
    if (isHeader != !header) return p;  // the header first, and once
    if (isHeader) {
      if (length != 13) return p;
      std::memcpy(p.Header, type + 4, 13);
      header = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      data = true;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      palette = true;
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      p.Transparency = true;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    } else if (std::memcmp(type, "fdAT", 4) == 0 || std::memcmp(type, "fcTL", 4) == 0 || std::memcmp(type, "acTL", 4) == 0) {
      return p;  // an animation's chunks
    }
    at += length + 12;
  }
  // A palette picture carries its palette (the decoder keeps the one before otherwise).
  p.Whole = ended && at == Size && data && (p.Header[9] != 3 || palette);
  return p;
}

std::unique_ptr<TKeyHeaders> LosslessKeys(TKeyCoding Coding, int Width, int Height, const uint8_t* Extra, size_t ExtraSize) {
  if (Coding == TKeyCoding::Huffyuv) {
    // The extended form's context mode (its extra data's third byte): tables in every packet.
    if (Extra && ExtraSize >= 4 && (Extra[2] & 0x40) != 0) return nullptr;
    return std::make_unique<THuffyuvKeys>(Width, Height);
  }
  if (Coding == TKeyCoding::Ffv1) return std::make_unique<TFfv1Keys>();
  if (Coding == TKeyCoding::Png) return std::make_unique<TPngKeys>(Width, Height);
  return nullptr;
}

}  // namespace iemedia
