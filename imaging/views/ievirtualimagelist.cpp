// The thumbnail store (see ievirtualimagelist.h).
#include "imaging/views/ievirtualimagelist.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iefilebuffer.h"
#include "imaging/core/ieutils.h"
#include "platform/rtl/sysutils.h"

namespace {

// Bytes of one alpha row: the width rounded up to a multiple of 4.
int AlphaRowBytes(int Width) { return IERowLength(Width, 8); }

// Size of an entry in the store: the pixel rows, then, with alpha, one mark byte and the alpha
// rows. At 10 x 4 with 8 bits and alpha, rows take 12 bytes, so the entry needs 48 + 1 + 48 = 97.
// The palette is not counted because it stays in the entry object.
int64_t EntryBytes(int Width, int Height, bool HasAlpha, int BitsPerPixel) {
  int64_t n = static_cast<int64_t>(TIEVirtualImageList::RowBytes(Width, BitsPerPixel)) * Height;
  if (HasAlpha) n += static_cast<int64_t>(Height) * AlphaRowBytes(Width) + 1;
  return n;
}

// Copies Height rows of RowBytes from (or to) a bitmap in stored order: last bitmap row first.
// One-block memory images already hold their rows in that order.
void RowsToStore(TIEBitmap* Bitmap, uint8_t* Store, int RowBytes, int Height) {
  // The single copy needs one contiguous block with the same row length; with another row length
  // the rows would drift apart.
  if (Bitmap->Bits() != nullptr && Bitmap->RowLen() == RowBytes) {
    std::memcpy(Store, Bitmap->Bits(), static_cast<size_t>(RowBytes) * Height);
    return;
  }
  for (int y = 0; y < Height; ++y)
    std::memcpy(Store + static_cast<int64_t>(y) * RowBytes, Bitmap->Scanline(Height - 1 - y),
                RowBytes);
}

// The reverse of RowsToStore. The bitmap must already have the entry's size, since nothing is
// checked here.
void RowsFromStore(TIEBitmap* Bitmap, const uint8_t* Store, int RowBytes, int Height) {
  if (Bitmap->Bits() != nullptr && Bitmap->RowLen() == RowBytes) {
    std::memcpy(Bitmap->Bits(), Store, static_cast<size_t>(RowBytes) * Height);
    return;
  }
  for (int y = 0; y < Height; ++y)
    std::memcpy(Bitmap->Scanline(Height - 1 - y), Store + static_cast<int64_t>(y) * RowBytes,
                RowBytes);
}

}  // namespace

int TIEVirtualImageList::RowBytes(int Width, int BitsPerPixel) {
  return IERowLength(Width, BitsPerPixel);
}

TIEVirtualImageList::TIEVirtualImageList(const std::string& Name, bool InFile)
    : FInFile(InFile), FName(Name) {
  Init();
}

TIEVirtualImageList::~TIEVirtualImageList() { Done(); }

// Starts with an empty store of one growth step. ResizeStore sees that nothing is allocated yet
// and creates it, throwing when that fails.
void TIEVirtualImageList::Init() {
  FStore = std::make_unique<TIEFileBuffer>();
  FCapacity = FGrowthStep;
  FNextFree = 0;
  FEntries.clear();
  FMapped.clear();
  FFreeBlocks.clear();
  FFetched.clear();
  FMappedCount = 0;
  ResizeStore();
}

// The entries go first, because releasing their windows still needs FStore.
void TIEVirtualImageList::Done() {
  ClearAll();
  FStore.reset();
}

int64_t TIEVirtualImageList::StoreSize() const {
  return FStore && FStore->Store != nullptr ? FStore->Store->Size() : 0;
}

const std::string& TIEVirtualImageList::StoreFileName() const {
  // A static empty string, so the returned reference stays valid when there is no store.
  static const std::string none;
  return FStore ? FStore->FileName() : none;
}

void TIEVirtualImageList::ResizeStore() {
  // Windows are memory blocks of their own, so a store that grows keeps every mapped entry and
  // every free block as they are.
  if (FStore->IsAllocated()) {
    FStore->SetSize(FCapacity);
    return;
  }
  // A newly created store holds none of the old contents, so entries with offsets into an earlier
  // one are dropped.
  ClearAll();
  if (!FStore->AllocateStore(FName, FInFile, FCapacity))
    throw EInOutError("Unable to create the picture store " + FName);
}

// Frees entries from the back, each giving up its window while the store is still open, and only
// then closes the store. Entry pointers and fetched bitmaps held by callers are invalid
// afterwards.
void TIEVirtualImageList::ClearAll() {
  while (!FEntries.empty()) FreeEntry(FEntries.back().get());
  FMapped.clear();
  FMappedCount = 0;
  FFreeBlocks.clear();
  FFetched.clear();
  if (FStore) FStore->Close();
  FNextFree = 0;
}

// The list owns the entry through a pointer of its own, so the returned address survives growth of
// the list and ends with Delete or ClearAll.
TIEVirtualImageEntry* TIEVirtualImageList::NewEntry(int Width, int Height, bool HasAlpha,
                                                    TIEPixelFormat PixelFormat, int BitsPerPixel) {
  auto owned = std::make_unique<TIEVirtualImageEntry>();
  TIEVirtualImageEntry* e = owned.get();
  FEntries.push_back(std::move(owned));
  AllocEntry(e, Width, HasAlpha, PixelFormat, BitsPerPixel, Height);
  return e;
}

// Finds space for an entry and maps it for writing. The first free block that is large enough is
// used; otherwise the space is appended at FNextFree and the store grows when needed. Both size
// marks, Info1 and Info2, are reset to the dimensions. The caller must fill the whole window,
// since MapEntry later takes a written window as complete.
void TIEVirtualImageList::AllocEntry(TIEVirtualImageEntry* Entry, int Width, bool HasAlpha,
                                     TIEPixelFormat PixelFormat, int BitsPerPixel, int Height) {
  const int64_t needed =
      Width > 0 && Height > 0 ? EntryBytes(Width, Height, HasAlpha, BitsPerPixel) : 0;
  int64_t offset = FNextFree;
  bool appended = false;
  if (needed > 0) {
    auto fit = std::find_if(FFreeBlocks.begin(), FFreeBlocks.end(),
                            [&](const TIEVirtualFreeBlock& b) { return b.Size >= needed; });
    if (fit != FFreeBlocks.end()) {
      offset = fit->Offset;
      // What is left of the block beyond the entry stays free.
      if (fit->Size > needed) {
        // The entry takes the front of the block: 200 bytes from a block of 500 at 1000 leave 300
        // at 1200. The list stays sorted by offset.
        fit->Offset += needed;
        fit->Size -= needed;
      } else {
        FFreeBlocks.erase(fit);
      }
    } else {
      // An entry larger than the step raises it to its own size plus that of the last appended
      // one, so that similar entries do not each cause a resize. The limit is what a 32-bit step
      // can hold.
      if (needed > FGrowthStep)
        FGrowthStep = static_cast<int32_t>(std::min<int64_t>(needed + FLastAllocSize, INT32_MAX));
      FLastAllocSize = needed;
      if (FNextFree + needed > FCapacity) {
        while (FNextFree + needed > FCapacity) FCapacity += FGrowthStep;
        ResizeStore();
      }
      offset = FNextFree;
      appended = true;
    }
  }
  Entry->Offset = offset;
  Entry->Size = needed;
  Entry->Data = nullptr;
  Entry->Fetched = false;
  Entry->Info1 = Width;
  Entry->Info2 = Height;
  Entry->HasAlpha = HasAlpha;
  Entry->Width = Width;
  Entry->Height = Height;
  Entry->BitsPerPixel = BitsPerPixel;
  Entry->PixelFormat = PixelFormat;
  Entry->Access = 0;
  if (needed == 0) return;  // holds nothing, occupies nothing
  // Only appended space moves the end of the used part; a reused block already lies below it.
  if (appended) FNextFree = offset + needed;
  MapEntry(Entry, iaWrite);
}

// Makes the entry's bytes available in Data and marks it as the most recently used. FMapped runs
// from the oldest use to the newest, and the oldest windows are dropped to make room. Mapping one
// entry can thus invalidate the Data of another, so pointers into a window should not be kept
// across calls.
bool TIEVirtualImageList::MapEntry(TIEVirtualImageEntry* Entry, uint8_t Access) {
  // A window mapped for writing holds every byte of the entry (the entry was just written
  // whole) and is written back when it goes, so it serves reading as it is: a picture stored
  // and then drawn is not written to the store and read back in between. A window mapped for
  // reading is never written back, so writing needs a window of its own.
  if (Entry->Data != nullptr && (Entry->Access & iaWrite) != 0) Access |= iaReadWrite;
  // A read window asked for writing is released and mapped again; a write window is kept for
  // either use.
  if (Entry->Data != nullptr && Entry->Access != Access && (Entry->Access & iaWrite) == 0)
    UnmapEntry(Entry);
  // Room is made before mapping, down to FLimit windows, so the new one can bring the count to
  // FLimit + 1.
  if (Entry->Data == nullptr) {
    while (FMappedCount > FLimit && !FMapped.empty()) UnmapOldest();
    Entry->Data = static_cast<uint8_t*>(FStore->Map(Access, Entry->Offset, Entry->Size));
    if (Entry->Data != nullptr) {
      ++FMappedCount;
      FMapped.push_back(Entry);
    }
  } else {
    // Already mapped: moving the entry to the back protects it from being the next one dropped.
    auto it = std::find(FMapped.begin(), FMapped.end(), Entry);
    if (it != FMapped.end()) {
      FMapped.erase(it);
      FMapped.push_back(Entry);
    }
  }
  Entry->Access = Access;
  return Entry->Data != nullptr;
}

// Does nothing for an entry without a window. Data, the list and the count change together, which
// keeps FMappedCount equal to the length of FMapped.
void TIEVirtualImageList::UnmapEntry(TIEVirtualImageEntry* Entry) {
  if (Entry->Data == nullptr) return;
  uint8_t* data = Entry->Data;
  Entry->Data = nullptr;
  auto it = std::find(FMapped.begin(), FMapped.end(), Entry);
  if (it != FMapped.end()) FMapped.erase(it);
  --FMappedCount;
  FStore->Unmap(data);
}

void TIEVirtualImageList::UnmapOldest() {
  if (!FMapped.empty()) UnmapEntry(FMapped.front());
}

void TIEVirtualImageList::UnmapAll() {
  while (!FMapped.empty()) UnmapOldest();
}

// Destroys the entry with its window and its fetched bitmap, whatever that bitmap's use count. It
// does not return the space to the free list; Delete does that beforehand.
void TIEVirtualImageList::FreeEntry(TIEVirtualImageEntry* Entry) {
  if (Entry->Fetched) {
    FFetched.erase(std::remove_if(FFetched.begin(), FFetched.end(),
                                  [&](const TFetched& f) { return f.Entry == Entry; }),
                   FFetched.end());
    Entry->Fetched = false;
  }
  UnmapEntry(Entry);
  auto it = std::find_if(FEntries.begin(), FEntries.end(),
                         [&](const auto& e) { return e.get() == Entry; });
  if (it != FEntries.end()) FEntries.erase(it);
}

// Returns a range to the free list, which is kept sorted, with touching blocks merged and no block
// ending at FNextFree. With blocks 0..100 and 300..400, freeing 100..300 leaves a single block
// 0..400; if FNextFree was 400, it becomes 0 and the list is empty.
void TIEVirtualImageList::FreeBlock(int64_t Offset, int64_t Size) {
  if (Size <= 0) return;
  // Finds the first block at or after the offset, so inserting there keeps the order and only the
  // two neighbours need checking.
  auto it = std::lower_bound(FFreeBlocks.begin(), FFreeBlocks.end(), Offset,
                             [](const TIEVirtualFreeBlock& b, int64_t o) { return b.Offset < o; });
  it = FFreeBlocks.insert(it, TIEVirtualFreeBlock{Offset, Size});
  // Merge with the following block, then with the preceding one.
  if (it + 1 != FFreeBlocks.end() && it->Offset + it->Size == (it + 1)->Offset) {
    it->Size += (it + 1)->Size;
    FFreeBlocks.erase(it + 1);
  }
  if (it != FFreeBlocks.begin() && (it - 1)->Offset + (it - 1)->Size == it->Offset) {
    (it - 1)->Size += it->Size;
    // erase returns the position after the removed block; one back is the merged block, which the
    // next test needs.
    it = FFreeBlocks.erase(it) - 1;
  }
  // A block that reaches the end of the used part shortens it instead.
  if (it->Offset + it->Size == FNextFree) {
    FNextFree = it->Offset;
    FFreeBlocks.erase(it);
  }
}

void TIEVirtualImageList::Delete(TIEVirtualImageEntry* Entry) {
  if (Entry == nullptr) return;
  // Must come first: FreeEntry destroys the object that holds Offset and Size.
  FreeBlock(Entry->Offset, Entry->Size);
  FreeEntry(Entry);
  // With the last entry gone the store shrinks back to one growth step, giving up the space it had
  // grown to.
  if (FEntries.empty()) {
    FCapacity = FGrowthStep;
    FNextFree = 0;
    FFreeBlocks.clear();
    ResizeStore();
  }
}

// Fills the entry's window from a bitmap of the same size and depth; Data must already be mapped
// for writing. The palette is copied into the entry, with at most 256 colours and only for ie8p.
void TIEVirtualImageList::WriteRows(TIEVirtualImageEntry* Entry, TIEBitmap* Bitmap) {
  const int R = RowBytes(Entry->Width, Entry->BitsPerPixel);
  RowsToStore(Bitmap, Entry->Data, R, Entry->Height);
  if (Entry->PixelFormat == ie8p && Bitmap->Palette() != nullptr) {
    const int n = std::max(0, std::min(Bitmap->PaletteLength(), 256));
    Entry->Palette.assign(Bitmap->Palette(), Bitmap->Palette() + n);
  } else {
    Entry->Palette.clear();
  }
  if (!Entry->HasAlpha) return;
  TIEBitmap* alpha = Bitmap->GetAlphaChannel();
  // The mark byte sits right behind the pixel rows and records the alpha channel's Full flag. The
  // alpha rows are written in either case, so the layout does not depend on it.
  uint8_t* mark = Entry->Data + static_cast<int64_t>(R) * Entry->Height;
  *mark = alpha->Full ? 1 : 0;
  RowsToStore(alpha, mark + 1, AlphaRowBytes(Entry->Width), Entry->Height);
}

// An empty bitmap becomes an entry of 0 x 0 that has no window and is not written. Alpha is stored
// only when the bitmap has a channel and is not an alpha channel itself.
TIEVirtualImageEntry* TIEVirtualImageList::AddBitmap(TIEBitmap* Bitmap) {
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  const bool hasAlpha = Bitmap->HasAlphaChannel() && !Bitmap->IsAlpha;
  const int w = Bitmap->IsEmpty() ? 0 : Bitmap->Width(),
            h = Bitmap->IsEmpty() ? 0 : Bitmap->Height();
  TIEVirtualImageEntry* e = NewEntry(w, h, hasAlpha, pf, IEBitsPerPixel[pf]);
  if (e->Data != nullptr) WriteRows(e, Bitmap);
  return e;
}

// Rebuilds a bitmap from the entry: pixels, palette, then alpha. The bitmap is reallocated only
// when its format or size differs, and it is left untouched when the entry cannot be mapped.
void TIEVirtualImageList::CopyToBitmap(TIEVirtualImageEntry* Entry, TIEBitmap* Bitmap) {
  if (!MapEntry(Entry, iaRead)) return;
  if (Bitmap->PixelFormat() != Entry->PixelFormat || Bitmap->Width() != Entry->Width ||
      Bitmap->Height() != Entry->Height) {
    Bitmap->FullReallocate = true;
    Bitmap->Allocate(Entry->Width, Entry->Height, Entry->PixelFormat);
  }
  if (Bitmap->Width() != Entry->Width || Bitmap->Height() != Entry->Height)
    return;  // no memory for it
  const int R = RowBytes(Entry->Width, Entry->BitsPerPixel);
  RowsFromStore(Bitmap, Entry->Data, R, Entry->Height);
  for (size_t i = 0; i < Entry->Palette.size(); ++i)
    Bitmap->SetPaletteEntry(static_cast<int>(i), Entry->Palette[i]);
  const uint8_t* mark = Entry->Data + static_cast<int64_t>(R) * Entry->Height;
  // HasAlpha is tested first because without alpha the mark address lies past the end of the
  // entry. A mark other than 0 means full alpha, which needs no channel.
  if (!Entry->HasAlpha || *mark != 0) {
    Bitmap->RemoveAlphaChannel(false);
    return;
  }
  // A channel left from another size is removed, so that the rows are copied into one that fits.
  if (Bitmap->HasAlphaChannel() && (Bitmap->GetAlphaChannel()->Width() != Entry->Width ||
                                    Bitmap->GetAlphaChannel()->Height() != Entry->Height))
    Bitmap->RemoveAlphaChannel(false);
  TIEBitmap* alpha = Bitmap->GetAlphaChannel();
  RowsFromStore(alpha, mark + 1, AlphaRowBytes(Entry->Width), Entry->Height);
  alpha->Full = false;
}

// Overwrites in place when size, depth and presence of alpha are unchanged; otherwise the entry
// gets new space but keeps its address, so callers' pointers stay good.
void TIEVirtualImageList::CopyFromBitmap(TIEVirtualImageEntry* Entry, TIEBitmap* Bitmap) {
  if (!MapEntry(Entry, iaReadWrite)) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  const bool hasAlpha = Bitmap->HasAlphaChannel() && !Bitmap->IsAlpha;
  const int w = Bitmap->IsEmpty() ? 0 : Bitmap->Width(),
            h = Bitmap->IsEmpty() ? 0 : Bitmap->Height();
  if (w != Entry->Width || h != Entry->Height || IEBitsPerPixel[pf] != Entry->BitsPerPixel ||
      hasAlpha != Entry->HasAlpha) {
    // The entry moves to space of the new size; its old space becomes free.
    UnmapEntry(Entry);
    // Freed before the new allocation, so the old space, merged with free neighbours, can be used
    // again.
    FreeBlock(Entry->Offset, Entry->Size);
    // AllocEntry resets both values to the new size, so they are saved here and put back.
    const int32_t info1 = Entry->Info1, info2 = Entry->Info2;
    AllocEntry(Entry, w, hasAlpha, pf, IEBitsPerPixel[pf], h);
    Entry->Info1 = info1;
    Entry->Info2 = info2;
    if (Entry->Data == nullptr) return;
  }
  // Two formats can share a bit depth and so reach this line without a new allocation; the format
  // still has to be updated.
  Entry->PixelFormat = pf;
  WriteRows(Entry, Bitmap);
}

// The result points into the FFetched vector and is valid only until a record is added or removed.
TIEVirtualImageList::TFetched* TIEVirtualImageList::FindFetched(TIEVirtualImageEntry* Entry) {
  for (TFetched& f : FFetched)
    if (f.Entry == Entry) return &f;
  return nullptr;
}

TIEVirtualImageList::TFetched* TIEVirtualImageList::FindFetched(TIEBitmap* Bitmap) {
  for (TFetched& f : FFetched)
    if (f.Bitmap.get() == Bitmap) return &f;
  return nullptr;
}

// Hands out one shared bitmap per entry and counts its users; each call needs a matching
// ReleaseBitmap. After two calls the first release leaves the count at 1, and the second destroys
// the bitmap. The list keeps ownership throughout.
TIEBitmap* TIEVirtualImageList::GetBitmap(TIEVirtualImageEntry* Entry) {
  if (Entry == nullptr || !MapEntry(Entry, iaRead)) return nullptr;
  if (TFetched* f = FindFetched(Entry)) {
    ++f->Count;
    return f->Bitmap.get();
  }
  auto bmp = std::make_unique<TIEBitmap>();
  TIEBitmap* b = bmp.get();
  FFetched.push_back(TFetched{Entry, std::move(bmp), 1});
  CopyToBitmap(Entry, b);
  Entry->Fetched = true;
  return b;
}

// Gives back one use and, when asked, stores the pixels while the bitmap still exists. A bitmap
// this list did not hand out is not stored or counted.
void TIEVirtualImageList::ReleaseBitmap(TIEBitmap* Bitmap, bool WriteBack) {
  if (Bitmap == nullptr) return;
  // Pixels edited through a TBitmap are taken over first, so that a write-back sees them.
  if (Bitmap->Location() == ieTBitmap) Bitmap->UpdateFromTBitmap();
  TFetched* f = FindFetched(Bitmap);
  if (f == nullptr) return;
  --f->Count;
  TIEVirtualImageEntry* entry = f->Entry;
  if (WriteBack) CopyFromBitmap(entry, Bitmap);
  f = FindFetched(Bitmap);  // CopyFromBitmap may not move the list, but stay safe
  if (f != nullptr && f->Count <= 0) {
    entry->Fetched = false;
    FFetched.erase(FFetched.begin() + (f - FFetched.data()));
  }
}

// For callers that hold only the entry; it also gives back just one use.
void TIEVirtualImageList::ReleaseEntryBitmap(TIEVirtualImageEntry* Entry, bool WriteBack) {
  if (TFetched* f = FindFetched(Entry)) ReleaseBitmap(f->Bitmap.get(), WriteBack);
}

// While a bitmap is fetched its user may have resized it, so its size counts rather than the
// stored one. GetHeight and GetPixelFormat follow the same rule.
int TIEVirtualImageList::GetWidth(TIEVirtualImageEntry* Entry) {
  if (Entry->Fetched)
    if (TFetched* f = FindFetched(Entry)) return f->Bitmap->GetWidth();
  return Entry->Width;
}

int TIEVirtualImageList::GetHeight(TIEVirtualImageEntry* Entry) {
  if (Entry->Fetched)
    if (TFetched* f = FindFetched(Entry)) return f->Bitmap->GetHeight();
  return Entry->Height;
}

TIEPixelFormat TIEVirtualImageList::GetPixelFormat(TIEVirtualImageEntry* Entry) {
  if (Entry->Fetched)
    if (TFetched* f = FindFetched(Entry)) return f->Bitmap->GetPixelFormat();
  return Entry->PixelFormat;
}

// Returns the address of the bottom row, which comes first in the stored order. For a fetched
// entry it points into the bitmap, otherwise into the window, and it lasts only as long as either
// of them.
uint8_t* TIEVirtualImageList::GetPixels(TIEVirtualImageEntry* Entry) {
  if (Entry->Fetched) {
    TFetched* f = FindFetched(Entry);
    if (f == nullptr || f->Bitmap->IsEmpty()) return nullptr;
    return f->Bitmap->Scanline(f->Bitmap->GetHeight() - 1);
  }
  return MapEntry(Entry, iaRead) ? Entry->Data : nullptr;
}

uint8_t* TIEVirtualImageList::GetAlphaPixels(TIEVirtualImageEntry* Entry) {
  if (!Entry->HasAlpha) return nullptr;
  if (Entry->Fetched) {
    TFetched* f = FindFetched(Entry);
    if (f == nullptr || !f->Bitmap->HasAlphaChannel()) return nullptr;
    TIEBitmap* a = f->Bitmap->GetAlphaChannel();
    return a->Scanline(a->Height() - 1);
  }
  if (!MapEntry(Entry, iaRead)) return nullptr;
  uint8_t* mark = Entry->Data +
                  static_cast<int64_t>(RowBytes(Entry->Width, Entry->BitsPerPixel)) * Entry->Height;
  // A mark other than 0 stands for full alpha and is reported as null, just like an entry without
  // alpha.
  return *mark == 0 ? mark + 1 : nullptr;
}

// Enlarges the store once ahead of many additions: 100 pictures of 100 x 100 at 8 bits add
// 1,000,000 bytes. The amount goes on top of the present capacity and leaves out alpha data.
void TIEVirtualImageList::ReserveSpace(int Width, int Height, int BitsPerPixel, int Count) {
  if (Width <= 0 || Height <= 0 || Count <= 0) return;
  FCapacity += static_cast<int64_t>(RowBytes(Width, BitsPerPixel)) * Height * Count;
  ResizeStore();
}
