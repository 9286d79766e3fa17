// TIFF tag handler (see ietiffhandler.h).
#include "imaging/io/ietiffhandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "imaging/io/iebytes.h"
#include "platform/rtl/filereplace.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/fileutils.h"

namespace {

// Turns a TIFF stream into pages of editable tag entries and lays them out again with new offsets.
// Reading checks the header, follows the chain of directories and pulls in the values,
// sub-directories and image data the entries point to; writing sends the header, then each chosen
// page, and patches the link to a page once its place is known. Value bytes stay in the file's
// byte order throughout, so the order flag taken from the header governs both later edits and
// writing. Offsets count from the stream position where reading or writing began, so a TIFF may
// lie inside a larger stream.
int TiffHandlerTypeSize(int Type) {
  static const int sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return Type >= 1 && Type <= 12 ? sizes[Type] : 0;
}

// These are the EXIF, GPS and interoperability pointers, whose value is the offset of another
// directory.
bool TiffHandlerIsSubDir(int Tag) { return Tag == 34665 || Tag == 34853 || Tag == 40965; }

// Data blocks larger than this are not read (a guard against forged counts).
constexpr uint64_t kTiffHandlerMaxBlock = uint64_t(1) << 31;

// Value Index of one entry as an integer (0 when beyond its count or of a non-integer type).
int32_t TiffHandlerTagInteger(const TIETIFFTag& T, int Index, bool Le) {
  if (Index < 0 || uint32_t(Index) >= T.Count) return 0;
  const int size = TiffHandlerTypeSize(T.Type);
  // Data is filled only when the value takes more than 4 bytes; otherwise the value sits in the
  // entry itself.
  const uint8_t* src = T.Data.empty() ? T.Value : T.Data.data();
  const size_t avail = T.Data.empty() ? 4 : T.Data.size();
  // Checked against the bytes really held, not the stated count: for an inline SHORT, index 1 ends
  // at byte 4 and is read, index 2 would end at 6 and gives 0.
  if (size == 0 || (size_t(Index) + 1) * size_t(size) > avail) return 0;
  const uint8_t* p = src + size_t(Index) * size_t(size);
  switch (T.Type) {
    case 1: case 2: case 7: return p[0];
    case 6: return int8_t(p[0]);
    case 3: case 8: return IEGet16(p, Le);
    // An unsigned LONG above 2147483647 comes back negative, so a caller that wants a length casts
    // the result to uint32_t.
    case 4: case 9: return int32_t(IEGet32(p, Le));
    default: return 0;
  }
}

// The data blocks of all pages together may hold at most this many bytes beyond twice the
// stream's size: strips and tiles do not overlap in a sound file, so a file whose offsets point
// again and again at the same bytes is refused instead of being copied without end.
constexpr uint64_t kTiffHandlerBlockSlack = uint64_t(16) << 20;

// All or nothing: a range that leaves the stream is refused before the position moves.
bool TiffHandlerReadAt(TStream* S, int64_t Pos, void* Buf, int64_t Count) {
  if (Pos < 0 || Count < 0 || Pos + Count > S->Size()) return false;
  S->SetPosition(Pos);
  return S->Read(Buf, Count) == Count;
}

// TIFF wants entries in ascending tag order; the stable sort keeps entries with equal tags in
// their present order.
void TiffHandlerSortEntries(TIETIFFPage& P) {
  std::stable_sort(P.begin(), P.end(), [](const TIETIFFTag& a, const TIETIFFTag& b) { return a.Tag < b.Tag; });
}

// Evenness is measured from Base, because that is what the stored offsets count from. With Base 3
// and position 10 the offset is 7, so one zero byte moves it to 8.
void TiffHandlerPad(TStream* S, int64_t Base) {
  if ((S->Position() - Base) & 1) {
    const uint8_t z = 0;
    S->WriteBuffer(&z, 1);
  }
}

}  // namespace

// The result of the read is not passed on: a missing file or a foreign header gives a handler
// without pages, not a null pointer.
std::unique_ptr<TIETIFFHandler> TIETIFFHandler::CreateFromFile(const std::string& FileName) {
  auto h = std::make_unique<TIETIFFHandler>();
  h->ReadFile(FileName);
  return h;
}

std::unique_ptr<TIETIFFHandler> TIETIFFHandler::CreateFromStream(TStream* Stream) {
  auto h = std::make_unique<TIETIFFHandler>();
  h->ReadStream(Stream);
  return h;
}

bool TIETIFFHandler::ReadFile(const std::string& FileName) {
  if (!FileExists(FileName)) return false;
  TFileStream f(FileName, fmOpenRead);
  return ReadStream(&f);
}

bool TIETIFFHandler::IsDataOffsetTag(int Tag) const {
  return Tag == 273 || Tag == 324 || Tag == 513 || (FVersion == 444 && (Tag == 48320 || Tag == 48322));
}

int TIETIFFHandler::ByteCountTag(int Tag) const {
  switch (Tag) {
    case 273: return 279;
    case 324: return 325;
    case 513: return 514;
    case 48320: return 48321;
    case 48322: return 48323;
    default: return 0;
  }
}

bool TIETIFFHandler::ReadStream(TStream* Stream) {
  // The old pages go before the header is checked, so a failed read leaves the handler empty.
  FPages.clear();
  const int64_t base = Stream->Position();
  uint8_t h[8];
  if (!TiffHandlerReadAt(Stream, base, h, 8)) return false;
  if (h[0] == 'M' && h[1] == 'M') FMotorola = true;
  else if (h[0] == 'I' && h[1] == 'I') FMotorola = false;
  else return false;
  const bool le = !FMotorola;
  // The version is kept rather than compared with 42: IsDataOffsetTag needs it while directories
  // are read, and WriteStream writes it back.
  FVersion = IEGet16(h + 2, le);
  int64_t pos = IEGet32(h + 4, le);
  // One budget serves all pages of this read. A stream of 1 MiB may yield 2 + 16 = 18 MiB of
  // blocks.
  FBlockBudget = uint64_t(std::max<int64_t>(Stream->Size(), 0)) * 2 + kTiffHandlerBlockSlack;
  std::set<int64_t> seen;  // a chain that comes back to any page it passed ends there
  // Offset 0 ends the chain. For links 8, 200, 8 the second insert of 8 fails, so two pages are
  // read.
  while (pos > 0 && seen.insert(pos).second) {
    TIETIFFPage page;
    int64_t next = 0;
    // A directory that cannot be read ends the walk but keeps the pages before it, so true means a
    // valid header, possibly with no pages.
    if (!ReadDirectory(Stream, base, pos, page, false, next)) break;
    FPages.push_back(std::move(page));
    pos = next;
  }
  return true;
}

// Works in two passes: first the entries with their values and sub-directories, then the data
// blocks, which need the finished entry list. Nested marks the inner call, which descends no
// further and ignores the next link, so a sub-directory that points to itself cannot recurse
// without end.
bool TIETIFFHandler::ReadDirectory(TStream* S, int64_t Base, int64_t Pos, TIETIFFPage& Out, bool Nested,
                                   int64_t& Next) {
  Next = 0;
  const bool le = !FMotorola;
  const int64_t size = S->Size();
  uint8_t c[2];
  if (!TiffHandlerReadAt(S, Base + Pos, c, 2)) return false;
  const uint16_t n = IEGet16(c, le);
  std::vector<uint8_t> raw(size_t(n) * 12);
  if (n > 0 && !TiffHandlerReadAt(S, Base + Pos + 2, raw.data(), int64_t(raw.size()))) return false;
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* p = raw.data() + size_t(i) * 12;
    TIETIFFTag t;
    t.Tag = IEGet16(p, le);
    t.Type = IEGet16(p + 2, le);
    t.Count = IEGet32(p + 4, le);
    std::memcpy(t.Value, p + 8, 4);
    // Computed in 64 bits, since a count near 4294967295 times 8 would wrap in 32 and pass the
    // checks below.
    const uint64_t bytes = uint64_t(TiffHandlerTypeSize(t.Type)) * t.Count;
    if (bytes > 4) {
      const uint32_t off = IEGet32(t.Value, le);
      if (Base + off >= size || bytes > kTiffHandlerMaxBlock || uint64_t(Base + off) + bytes > uint64_t(size))
        continue;  // data outside the stream: the entry is dropped
      t.Data.resize(size_t(bytes));
      if (!TiffHandlerReadAt(S, Base + off, t.Data.data(), int64_t(bytes))) continue;
    }
    if (TiffHandlerIsSubDir(t.Tag) && !Nested) {
      int64_t dummy;
      const uint32_t off = IEGet32(t.Value, le);
      t.HasNested = ReadDirectory(S, Base, off, t.Nested, true, dummy);
      if (!t.HasNested) continue;
    }
    Out.push_back(std::move(t));
  }
  // the blocks of the data-offset tags
  for (TIETIFFTag& t : Out) {
    if (!IsDataOffsetTag(t.Tag)) continue;
    const int bc = ByteCountTag(t.Tag);
    const TIETIFFTag* counts = nullptr;
    // The byte counts may stand before or after the offsets, hence the search of the whole list.
    // The pointer stays valid because Out is not resized during this loop.
    for (const TIETIFFTag& x : Out)
      if (x.Tag == bc) counts = &x;
    if (counts == nullptr) continue;
    t.HasBlocks = true;
    // only the offsets the entry holds: a forged count beyond its value bytes makes no blocks
    const int typeSize = TiffHandlerTypeSize(t.Type);
    // A SHORT entry with count 1 holds 4 inline bytes, so held is 2 and the count limits it to 1.
    // An unknown type has size 0 and gives no blocks.
    const size_t held = typeSize == 0 ? 0 : (t.Data.empty() ? 4 : t.Data.size()) / size_t(typeSize);
    const uint32_t offsets = uint32_t(std::min<uint64_t>(t.Count, held));
    for (uint32_t j = 0; j < offsets; ++j) {
      const int64_t off = TiffHandlerTagInteger(t, int(j), le);
      int64_t len = uint32_t(TiffHandlerTagInteger(*counts, int(j), le));
      std::vector<uint8_t> block;
      if (off >= 0 && Base + off < size) {
        // The length is cut at the end of the stream: offset 900 and length 200 in 1000 bytes,
        // with Base 0, give 100.
        len = std::max<int64_t>(std::min<int64_t>(len, size - (Base + off)), 0);
        // This refuses the whole directory, not just the block: ReadStream then ends the chain,
        // and an outer directory drops the entry of the sub-directory.
        if (uint64_t(len) > FBlockBudget) return false;  // offsets repeating the same bytes: refused
        FBlockBudget -= uint64_t(len);
        block.resize(size_t(len));
        if (!block.empty() && !TiffHandlerReadAt(S, Base + off, block.data(), int64_t(block.size()))) block.clear();
      }
      // An offset outside the stream still adds an empty block, so block j keeps matching byte
      // count j.
      t.Blocks.push_back(std::move(block));
    }
    // The old offsets have served their purpose; WriteDirectory makes new ones, as LONG, from
    // where the blocks land.
    t.Type = 4;
    t.Data.clear();
  }
  // old-style JPEG pages: the strip tags go, the interchange-format block stays
  auto has = [&](int tag) {
    return std::any_of(Out.begin(), Out.end(), [&](const TIETIFFTag& x) { return x.Tag == tag; });
  };
  // Compression 6 is old-style JPEG. Tags 519 to 521 hold file offsets of JPEG tables, which would
  // no longer fit after rewriting; WriteDirectory makes a new 273.
  if (GetIntegerValue(Out, 259, 0) == 6 && has(273) && has(513))
    Out.erase(std::remove_if(Out.begin(), Out.end(),
                             [](const TIETIFFTag& x) { return x.Tag == 273 || x.Tag == 519 || x.Tag == 520 || x.Tag == 521; }),
              Out.end());
  TiffHandlerSortEntries(Out);
  if (!Nested) {
    uint8_t l[4];
    // A stream that ends before the link still gives a good directory, with Next left at 0. A link
    // to itself or past the end counts as none.
    if (TiffHandlerReadAt(S, Base + Pos + 2 + int64_t(n) * 12, l, 4)) {
      const uint32_t next = IEGet32(l, le);
      if (next != 0 && int64_t(next) != Pos && Base + next < size) Next = next;
    }
  }
  return true;
}

// The index holds only until the page is next changed: sorting, deleting, SetTagValue and CopyTag
// can all move entries.
int TIETIFFHandler::FindTag(int PageIndex, int Tag) const {
  if (PageIndex < 0 || PageIndex >= PageCount()) return -1;
  const TIETIFFPage& p = FPages[size_t(PageIndex)];
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i].Tag == Tag) return int(i);
  return -1;
}

void TIETIFFHandler::DeleteTag(int PageIndex, int EntryIndex) {
  TIETIFFPage* p = Page(PageIndex);
  if (p != nullptr && EntryIndex >= 0 && EntryIndex < int(p->size())) p->erase(p->begin() + EntryIndex);
}

int32_t TIETIFFHandler::GetIntegerValue(const TIETIFFPage& Entries, int Tag, int Index) const {
  for (const TIETIFFTag& t : Entries)
    if (t.Tag == Tag) return TiffHandlerTagInteger(t, Index, !FMotorola);
  return 0;
}

void TIETIFFHandler::SetTagValue(TIETIFFPage& Entries, int Tag, double Value, int Type, const std::string& Text) {
  const bool le = !FMotorola;
  // Every entry with this tag goes, so duplicates from the file collapse into the new one.
  Entries.erase(std::remove_if(Entries.begin(), Entries.end(), [&](const TIETIFFTag& x) { return x.Tag == Tag; }),
                Entries.end());
  TIETIFFTag t;
  t.Tag = uint16_t(Tag);
  t.Type = uint16_t(Type);
  t.Count = 1;
  switch (Type) {
    case 2: {
      // The count includes the closing zero: "abc" takes 4 bytes and stays inline, "abcd" takes 5
      // and goes to Data. WriteDirectory relies on this split, as it writes an offset whenever
      // Data is not empty.
      t.Count = uint32_t(Text.size() + 1);
      std::vector<uint8_t> b(Text.begin(), Text.end());
      b.push_back(0);
      if (b.size() <= 4) std::memcpy(t.Value, b.data(), b.size());
      else t.Data = b;
      break;
    }
    case 1: case 6: case 7: t.Value[0] = uint8_t(int(Value)); break;
    // Short values fill the first bytes of Value in either byte order; the rest stay zero.
    case 3: case 8: IEPut16(t.Value, uint32_t(int(Value)), le); break;
    case 5: case 10: {
      t.Data.resize(8);
      // 2.5 is stored as 25000 / 10000. Digits past the fourth decimal are cut, so 1.23456 becomes
      // 12345 / 10000.
      const double v = std::clamp(Value * 10000, -2147483647.0, 4294967295.0);
      IEPut32(t.Data.data(), Type == 10 ? uint32_t(int32_t(v)) : uint32_t(v), le);
      IEPut32(t.Data.data() + 4, 10000, le);
      break;
    }
    // The step through int64_t lets a LONG above 2147483647, such as 3000000000, arrive whole and
    // a negative SLONG keep its two's complement bits.
    default: IEPut32(t.Value, uint32_t(int64_t(Value)), le); break;
  }
  Entries.push_back(std::move(t));
  TiffHandlerSortEntries(Entries);
}

void TIETIFFHandler::CopyTag(int SourcePage, int EntryIndex, int DestPage, TIETIFFHandler* Source) {
  // Value and Data are raw bytes in file order and are not swapped here, so both handlers must
  // share one order.
  if (Source == nullptr || Source->FMotorola != FMotorola) return;
  TIETIFFPage* src = Source->Page(SourcePage);
  TIETIFFPage* dst = Page(DestPage);
  if (src == nullptr || dst == nullptr || EntryIndex < 0 || EntryIndex >= int(src->size())) return;
  const TIETIFFTag copy = (*src)[size_t(EntryIndex)];  // deep copy: data, nested and blocks
  dst->erase(std::remove_if(dst->begin(), dst->end(), [&](const TIETIFFTag& x) { return x.Tag == copy.Tag; }),
             dst->end());
  // The copy is appended out of tag order; SortPage or the sort in WriteStream puts it in place.
  dst->push_back(copy);
  if (copy.HasBlocks) {
    // the byte counts travel with the blocks
    const int bc = ByteCountTag(copy.Tag);
    for (const TIETIFFTag& x : *src)
      if (x.Tag == bc) {
        dst->erase(std::remove_if(dst->begin(), dst->end(), [&](const TIETIFFTag& y) { return y.Tag == bc; }),
                   dst->end());
        dst->push_back(x);
      }
  }
}

void TIETIFFHandler::SortPage(int PageIndex) {
  if (TIETIFFPage* p = Page(PageIndex)) TiffHandlerSortEntries(*p);
}

void TIETIFFHandler::DeletePage(int PageIndex) {
  if (PageIndex >= 0 && PageIndex < PageCount()) FPages.erase(FPages.begin() + PageIndex);
}

// Reserves the entry table, writes the data behind it while noting each position, then goes back
// to fill the table in. The entries must already be sorted, as they are written in list order;
// WriteStream sorts the pages and ReadDirectory the nested ones.
void TIETIFFHandler::WriteDirectory(TStream* S, int64_t Base, TIETIFFPage& L) {
  const bool le = !FMotorola;
  bool added273 = false;
  const bool has513 = std::any_of(L.begin(), L.end(), [](const TIETIFFTag& x) { return x.Tag == 513; });
  const bool has273 = std::any_of(L.begin(), L.end(), [](const TIETIFFTag& x) { return x.Tag == 273; });
  // The size must be final before anything is written, because the data start right behind the
  // table; the extra slot is for the strip offset added at the end.
  const size_t count = L.size() + (has513 && !has273 ? 1 : 0);
  TiffHandlerPad(S, Base);
  const int64_t dirPos = S->Position();
  // Two bytes of count, 12 per entry and 4 for the link, so 126 for 10 entries. The zero link
  // means last page until WriteStream patches it.
  std::vector<uint8_t> table(2 + count * 12 + 4, 0);
  IEPut16(table.data(), uint32_t(count), le);
  S->WriteBuffer(table.data(), int64_t(table.size()));  // filled in below
  size_t slot = 0;
  auto put = [&](uint16_t Tag, uint16_t Type, uint32_t Count, const uint8_t* Value) {
    uint8_t* p = table.data() + 2 + slot * 12;
    IEPut16(p, Tag, le);
    IEPut16(p + 2, Type, le);
    IEPut32(p + 4, Count, le);
    std::memcpy(p + 8, Value, 4);
    ++slot;
  };
  uint32_t jpegPos = 0;
  const std::vector<uint8_t>* jpegBlock = nullptr;
  for (TIETIFFTag& t : L) {
    uint8_t v[4];
    // New offsets go into this copy, so writing leaves the entry's own value bytes unchanged.
    std::memcpy(v, t.Value, 4);
    if (t.HasBlocks) {
      std::vector<uint32_t> pos;
      for (const auto& b : t.Blocks) {
        pos.push_back(uint32_t(S->Position() - Base));
        if (!b.empty()) S->WriteBuffer(b.data(), int64_t(b.size()));
      }
      if (t.Tag == 513 && !t.Blocks.empty()) {
        jpegPos = pos[0];
        jpegBlock = &t.Blocks[0];
      }
      // One offset fits in the entry. Several form an array behind the blocks, and the entry
      // points to that: three strips make 12 bytes.
      if (pos.size() == 1) {
        IEPut32(v, pos[0], le);
      } else {
        TiffHandlerPad(S, Base);
        IEPut32(v, uint32_t(S->Position() - Base), le);
        for (uint32_t p : pos) {
          uint8_t b[4];
          IEPut32(b, p, le);
          S->WriteBuffer(b, 4);
        }
      }
      put(t.Tag, 4, uint32_t(t.Blocks.size()), v);
    } else if (t.HasNested) {
      // Padding before the position is noted makes the padding inside WriteDirectory do nothing,
      // so the noted offset is exactly where the nested directory starts.
      TiffHandlerPad(S, Base);
      IEPut32(v, uint32_t(S->Position() - Base), le);
      WriteDirectory(S, Base, t.Nested);
      put(t.Tag, t.Type, t.Count, v);
    } else {
      if (!t.Data.empty()) {
        TiffHandlerPad(S, Base);
        IEPut32(v, uint32_t(S->Position() - Base), le);
        S->WriteBuffer(t.Data.data(), int64_t(t.Data.size()));
      }
      put(t.Tag, t.Type, t.Count, v);
    }
  }
  if (has513 && !has273) {
    // an old-style JPEG page gets its strip offset: the quantisation tables inside the JPEG data
    uint32_t at = jpegPos;
    if (jpegBlock != nullptr) {
      const uint32_t len = uint32_t(uint32_t(GetIntegerValue(L, 514, 0)));
      const size_t lim = std::min<size_t>(jpegBlock->size(), len);
      // FF DB is the JPEG marker for quantisation tables. For data starting FF D8 FF DB it is
      // found at 2, giving jpegPos + 2; if there is none, the strip offset stays at the start of
      // the block.
      for (size_t i = 0; i + 1 < lim; ++i)
        if ((*jpegBlock)[i] == 0xFF && (*jpegBlock)[i + 1] == 0xDB) {
          at = jpegPos + uint32_t(i);
          break;
        }
    }
    uint8_t v[4];
    IEPut32(v, at, le);
    put(273, 4, 1, v);
    added273 = true;
  }
  (void)added273;
  // The position returns to the end of the data, so whatever is written next does not overwrite
  // it.
  const int64_t end = S->Position();
  S->SetPosition(dirPos);
  S->WriteBuffer(table.data(), int64_t(table.size()));
  S->SetPosition(end);
}

// The stream must allow seeking and reading as well as writing, since links are patched and entry
// counts read back.
void TIETIFFHandler::WriteStream(TStream* Stream, int PageIndex) {
  const int64_t base = Stream->Position();
  const bool le = !FMotorola;
  uint8_t h[8] = {uint8_t(FMotorola ? 'M' : 'I'), uint8_t(FMotorola ? 'M' : 'I'), 0, 0, 0, 0, 0, 0};
  IEPut16(h + 2, FVersion, le);
  IEPut32(h + 4, 8, le);
  Stream->WriteBuffer(h, 8);
  std::vector<int> which;
  if (PageIndex >= 0 && PageIndex < PageCount()) which.push_back(PageIndex);
  else
    for (int i = 0; i < PageCount(); ++i) which.push_back(i);
  // Holds the place where the next directory's offset belongs: first the header field, then the
  // link of the page just written.
  int64_t linkPos = base + 4;
  for (size_t k = 0; k < which.size(); ++k) {
    TIETIFFPage& p = FPages[size_t(which[k])];
    TiffHandlerSortEntries(p);
    TiffHandlerPad(Stream, base);
    const int64_t dirPos = Stream->Position();
    const int64_t end0 = Stream->Position();
    Stream->SetPosition(linkPos);
    uint8_t b[4];
    IEPut32(b, uint32_t(dirPos - base), le);
    Stream->WriteBuffer(b, 4);
    Stream->SetPosition(end0);
    WriteDirectory(Stream, base, p);
    // the directory's link lies right after its entry table
    const int64_t end = Stream->Position();
    uint8_t c[2];
    Stream->SetPosition(dirPos);
    // The count is read back rather than taken from the page's size, because WriteDirectory may
    // have added an entry for tag 273.
    Stream->ReadBuffer(c, 2);
    linkPos = dirPos + 2 + int64_t(IEGet16(c, le)) * 12;
    Stream->SetPosition(end);
  }
  // Without pages the header's offset of 8 would name a directory that is not there, so it becomes
  // 0, which ReadStream takes as the end of the chain.
  if (which.empty()) {
    const uint8_t z[4] = {0, 0, 0, 0};
    Stream->SetPosition(base + 4);
    Stream->WriteBuffer(z, 4);
    Stream->SetPosition(base + 8);
  }
}

void TIETIFFHandler::WriteFile(const std::string& FileName, int PageIndex) {
  TFileReplaceStream f(FileName);  // whole or not at all: a failure leaves the old file
  WriteStream(&f, PageIndex);
  // Commit comes last, so an exception while writing leaves before the old file is replaced.
  f.Commit();
}
