// The JPEG writer's rewrite of a kept EXIF block: orientation, pixel size and the thumbnail link
// follow the pixels being written. Every offset is checked against the block.
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/io/ietiffdir.h"

namespace {

constexpr int ExifHeader = 6;  // "Exif\0\0"

// The TIFF structure after the EXIF header; reads and writes outside it do nothing (read 0).
bool OpenTiff(uint8_t* data, int length, TIETiffView& t) {
  if (!data || length < ExifHeader + 8 || std::memcmp(data, "Exif\0\0", 6) != 0) return false;
  t = TIETiffView(data + ExifHeader, static_cast<size_t>(length - ExifHeader));
  uint32_t first = 0;
  return t.OpenHeader(first);
}

// Calls fn(tag, type, count, entry offset) for every entry of the directory at dir; returns the
// offset of the next directory (0 when none, or when dir does not lie wholly inside the block).
template <class Fn> uint32_t WalkIFD(const TIETiffView& t, uint32_t dir, Fn fn) {
  if (!t.WholeDirectory(dir)) return 0;
  return t.Walk(dir, [&](const TIETiffDirEntry& e) { fn(e.Tag, e.Type, e.Count, int64_t(e.At)); });
}

uint32_t ShortOrLong(const TIETiffView& t, int type, int64_t entry) { return type == 3 ? t.U16(entry + 8) : t.U32(entry + 8); }

}  // namespace

bool JpegPatchExifForPixels(std::vector<uint8_t>& Block, int Orientation, int Width, int Height,
                            bool* ThumbnailDropped) {
  if (ThumbnailDropped) *ThumbnailDropped = false;
  TIETiffView t;
  if (!OpenTiff(Block.data(), static_cast<int>(Block.size()), t)) return false;
  uint32_t ifd0 = t.U32(4);
  uint32_t exifDir = 0;
  bool changed = false;
  int64_t nextLink = -1;
  {
    if (!t.DirectoryStarts(ifd0)) return false;
    uint32_t n = t.U16(ifd0);
    nextLink = int64_t(ifd0) + 2 + 12 * static_cast<int64_t>(n);
  }
  WalkIFD(t, ifd0, [&](uint32_t tag, uint32_t type, uint32_t, int64_t e) {
    if (tag == 0x0112 && Orientation > 0 && type == 3 && t.U16(e + 8) != static_cast<uint32_t>(Orientation)) {
      t.Put16(e + 8, Orientation);
      changed = true;
    }
    if (tag == 0x8769) exifDir = t.U32(e + 8);
  });
  if (exifDir && exifDir != ifd0)
    WalkIFD(t, exifDir, [&](uint32_t tag, uint32_t type, uint32_t, int64_t e) {
      uint32_t want = tag == 0xA002 ? Width : tag == 0xA003 ? Height : 0;
      if (!want || ShortOrLong(t, type, e) == want) return;
      if (type == 3)
        t.Put16(e + 8, want);
      else
        t.Put32(e + 8, want);
      changed = true;
    });
  if (changed && t.Has(nextLink, 4) && t.U32(nextLink) != 0) {
    // The thumbnail showed the old pixels: unlink its directory.
    t.Put32(nextLink, 0);
    if (ThumbnailDropped) *ThumbnailDropped = true;
  }
  return true;
}
