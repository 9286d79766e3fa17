// The key frames of QuickTime RLE streams as the media graph reads them while indexing (see
// iemediaqtrle.h). A packet: its chunk size (32 bits, the top two not read), a 16-bit header whose
// bit 3 says the first line and the count of lines follow (each a 16-bit field, each followed by
// 16 unread bits), then each line updated: a skip byte (one more than the pixels it passes over),
// then codes up to the end code -1: 0 another skip byte, -n a run of one unit repeated n times, n
// n units written as they stand. A unit is a pixel (2, 3 or 4 bytes) or, in the 2-, 4- and 8-bit
// codings, 16, 8 or 4 pixels (4 bytes). The decoder reads nothing after the last line's end code (the encoder writes
// a zero byte there).
#include "imaging/io/iemediaqtrle.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using iemedia::TKeyHeaders;
using iemedia::TKeyPicture;
using iemedia::TQtrleFrame;

uint32_t QtrleBe16(const uint8_t* P) { return (uint32_t(P[0]) << 8) | P[1]; }
uint32_t QtrleBe32(const uint8_t* P) { return (QtrleBe16(P) << 16) | QtrleBe16(P + 2); }

// The bytes of a unit of Depth's codes and the pixels it writes; 0 for a depth not read. The 2-,
// 4- and 8-bit codings (of a palette, or 34, 36 and 40: of greys) write four bytes a unit, 16, 8
// and 4 pixels; the 1-bit coding is not read.
size_t QtrleUnitBytes(int Depth) {
  if (Depth == 16) return 2;
  if (Depth == 24) return 3;
  if (Depth == 32 || Depth == 2 || Depth == 4 || Depth == 8 || Depth == 34 || Depth == 36 || Depth == 40) return 4;
  return 0;
}
int QtrleUnitPixels(int Depth) {
  const int bits = Depth > 32 ? Depth - 32 : Depth;
  return bits <= 8 ? 32 / bits : 1;
}

// Whether the Lines lines of codes from At write every pixel of each line (Units units a line):
// a skip byte of one (nothing passed over), codes that skip nothing and write exactly the line's
// units, each code's bytes and the end code within the packet.
bool QtrleLinesWhole(const uint8_t* Data, size_t Size, size_t At, int Lines, size_t Unit, size_t Units) {
  for (int line = 0; line < Lines; ++line) {
    if (At >= Size || Data[At++] != 1) return false;
    size_t written = 0;
    for (;;) {
      if (At >= Size) return false;
      const int code = int(int8_t(Data[At++]));
      if (code == -1) break;
      if (code == 0) {
        if (At >= Size || Data[At++] != 1) return false;
        continue;
      }
      const size_t count = size_t(code < 0 ? -code : code);
      const size_t bytes = code < 0 ? Unit : Unit * count;
      if (bytes > Size - At) return false;
      At += bytes;
      written += count;
      if (written > Units) return false;
    }
    if (written != Units) return false;
  }
  return true;
}

// QuickTime RLE: a packet is a key frame where it writes every pixel of the picture; any other
// that its decoder does not refuse gives a frame of the frame before and its own bytes.
class TQtrleKeys : public TKeyHeaders {
public:
  TQtrleKeys(int Depth, int Width, int Height) : FDepth(Depth), FWidth(Width), FHeight(Height) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    const TQtrleFrame f = iemedia::QtrleFrame(Data, Size, FDepth, FWidth, FHeight);
    if (!FRead) FGaveUp = !f.Key;
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    TKeyPicture p;
    p.Whole = f.Whole;
    p.Key = f.Key;
    return p;
  }

private:
  int FDepth, FWidth, FHeight;
};

}  // namespace

namespace iemedia {

bool QtrleDepthRead(int Depth) { return QtrleUnitBytes(Depth) != 0; }

TQtrleFrame QtrleFrame(const uint8_t* Data, size_t Size, int Depth, int Width, int Height) {
  TQtrleFrame f;
  const size_t unit = QtrleUnitBytes(Depth);
  if (!Data || Size == 0 || unit == 0 || Width <= 0 || Height <= 0) return f;
  f.Whole = true;
  if (Size < 8) {
    f.Again = true;
    return f;
  }
  // The decoder refuses a packet its chunk size says is much longer than it is.
  if ((QtrleBe32(Data) & 0x3FFFFFFFu) > Size) {
    f.Whole = false;
    return f;
  }
  const uint32_t header = QtrleBe16(Data + 4);
  size_t at = 6;
  f.Lines = Height;
  if (header & 8) {
    if (Size < 14) {
      f.Again = true;
      return f;
    }
    f.First = int(QtrleBe16(Data + 6));
    f.Lines = int(QtrleBe16(Data + 10));
    at = 14;
    if (f.Lines > Height - f.First) {
      f.Again = true;
      return f;
    }
  }
  const size_t pixels = size_t(QtrleUnitPixels(Depth));
  f.Key = f.First == 0 && f.Lines == Height &&
          QtrleLinesWhole(Data, Size, at, Height, unit, (size_t(Width) + pixels - 1) / pixels);
  return f;
}

std::unique_ptr<TKeyHeaders> QtrleKeys(int Depth, int Width, int Height) {
  if (!QtrleDepthRead(Depth)) return nullptr;
  // The 2- and 4-bit codings of lines that end within a unit (not studied) are read from the
  // first packet.
  const int bits = Depth > 32 ? Depth - 32 : Depth;
  if (bits < 8 && Width % QtrleUnitPixels(Depth) != 0) return nullptr;
  return std::make_unique<TQtrleKeys>(Depth, Width, Height);
}

}  // namespace iemedia
