// A TIFF structure held in memory (an EXIF block after its "Exif\0\0" header, the first bytes of
// a TIFF-based file): its header and the walk of its directories, every read bounded by the data
// (a value outside reads as 0, a write outside is dropped). Offsets are 64-bit, so no offset or
// count a file states can wrap around. The EXIF parser and the JPEG writer's EXIF rewrite share it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtl/byteorder.h"

// One 12-byte directory entry.
struct TIETiffDirEntry {
  uint16_t Tag = 0, Type = 0;
  uint32_t Count = 0;
  uint64_t At = 0;  // offset of the entry; its value (or the offset of its value) is at At + 8
};

class TIETiffView : public TMutableByteView {
public:
  TIETiffView() = default;
  TIETiffView(const uint8_t* Data, size_t Size) : TMutableByteView(const_cast<uint8_t*>(Data), Size, true) {}

  // Reads the header ("II" or "MM", then 42) and takes its byte order; FirstDirectory receives
  // the offset it names. False (nothing taken) when the data do not start with a TIFF header.
  bool OpenHeader(uint32_t& FirstDirectory) {
    if (!Has(0, 8)) return false;
    const bool ii = FData[0] == 'I' && FData[1] == 'I', mm = FData[0] == 'M' && FData[1] == 'M';
    if (!ii && !mm) return false;
    if (Read16(FData + 2, ii) != 42) return false;
    SetLittle(ii);
    FirstDirectory = U32(4);
    return true;
  }

  // Whether a directory can start at Dir: past the header, its entry count inside the data.
  bool DirectoryStarts(uint64_t Dir) const { return Dir >= 8 && Has(Dir, 2); }
  // Whether the directory at Dir lies wholly inside: its stated entries and its next link.
  bool WholeDirectory(uint64_t Dir) const {
    return DirectoryStarts(Dir) && Has(Dir + 2, 12 * uint64_t(U16(Dir)) + 4);
  }
  // The entries of the directory at Dir to read: its stated count, or, when the directory with
  // its link runs past the end, the entries that lie wholly inside. 0 where no directory starts.
  uint32_t EntryCount(uint64_t Dir) const {
    if (!DirectoryStarts(Dir)) return 0;
    if (WholeDirectory(Dir)) return U16(Dir);
    return static_cast<uint32_t>((Size() - Dir - 2) / 12);
  }
  TIETiffDirEntry Entry(uint64_t Dir, uint32_t Index) const {
    const uint64_t at = Dir + 2 + 12 * uint64_t(Index);
    return {U16(at), U16(at + 2), U32(at + 4), at};
  }
  // The offset stored after the directory's EntryCount entries (0 when it lies outside).
  uint32_t NextDirectory(uint64_t Dir) const {
    return DirectoryStarts(Dir) ? U32(Dir + 2 + 12 * uint64_t(EntryCount(Dir))) : 0;
  }
  // Calls Visit(const TIETiffDirEntry&) for each of the directory's EntryCount entries and
  // returns NextDirectory(Dir).
  template <class Fn> uint32_t Walk(uint64_t Dir, Fn&& Visit) const {
    const uint32_t n = EntryCount(Dir);
    for (uint32_t i = 0; i < n; ++i) Visit(Entry(Dir, i));
    return NextDirectory(Dir);
  }
};
