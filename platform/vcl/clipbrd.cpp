// TClipboard over the window manager's clipboard.
#include "platform/vcl/clipbrd.h"

#include <chrono>
#include <thread>

#include "platform/vcl/graphics.h"

// Wraps the clipboard in an object whose opens can be nested. Open and Close keep a count, so the
// methods that write can open for themselves even inside a caller's own Open. Each successful Open
// needs its Close, since only the last one releases the clipboard to other windows.
ORV_CLASS_IMPL(TClipboard, TPersistent)

TClipboard* Clipboard() {
  // Created on the first call and owned here; callers must not delete it.
  static TClipboard c;
  return &c;
}

void TClipboard::Open() {
  if (FOpenCount++ > 0) return;
  // Another window may hold it for a moment: try for about half a second.
  for (int i = 0; i < 50; ++i) {
    if (OpenClipboard(nullptr)) return;
    // No pause after the last attempt: 50 tries have 49 pauses, 490 ms by default.
    if (i == 49) break;
    if (FRetryPause)
      FRetryPause();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The count was raised before trying; resetting it lets a later Open try again instead of
  // passing for a nested one.
  FOpenCount = 0;
  throw EClipboardException("Cannot open clipboard");
}

void TClipboard::Close() {
  if (FOpenCount == 0) return;
  if (--FOpenCount == 0) CloseClipboard();
}

void TClipboard::Clear() {
  Open();
  EmptyClipboard();
  Close();
}

bool TClipboard::HasFormat(UINT Format) const { return IsClipboardFormatAvailable(Format) != FALSE; }

int TClipboard::FormatCount() const { return CountClipboardFormats(); }

std::string TClipboard::AsText() const { return GetClipboardText(); }

void TClipboard::SetAsText(const std::string& Value) {
  Open();
  EmptyClipboard();
  // The length includes the terminating zero: "abc" is stored as 4 bytes.
  SetClipboardBytes(CF_TEXT, Value.c_str(), Value.size() + 1);
  Close();
}

void TClipboard::SetBuffer(UINT Format, const std::vector<uint8_t>& Data) {
  Open();
  // Unlike SetAsText, this does not empty the clipboard first, so other formats stay beside the
  // new one.
  SetClipboardBytes(Format, Data.data(), Data.size());
  Close();
}

std::vector<uint8_t> TClipboard::GetBuffer(UINT Format) const {
  size_t n = 0;
  // The first call, without a buffer, only fetches the size; the second copies the bytes.
  if (!GetClipboardBytes(Format, nullptr, &n)) return {};
  std::vector<uint8_t> out(n);
  GetClipboardBytes(Format, out.data(), &n);
  return out;
}

void TClipboard::SetBitmap(TBitmap* Source) {
  if (!Source) return;
  // A 32-bit copy drawn from the bitmap's own canvas (its DC holds the bitmap selected).
  void* bits = nullptr;
  HBITMAP copy = CreateDIB32(Source->Width(), Source->Height(), &bits);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, copy);
  BitBlt(dc, 0, 0, Source->Width(), Source->Height(), Source->Canvas()->Handle(), 0, 0, SRCCOPY);
  // The copy is deselected before it is handed over, as a bitmap should not stay selected in a DC
  // of ours.
  SelectObject(dc, old);
  DeleteDC(dc);
  Open();
  EmptyClipboard();
  // The clipboard now owns the copy, so it is not deleted here.
  SetClipboardData(CF_BITMAP, copy);
  Close();
}

bool TClipboard::GetBitmap(TBitmap* Dest) const {
  HBITMAP h = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  if (!h || !Dest) return false;
  BITMAP bm{};
  GetObject(h, sizeof bm, &bm);
  Dest->SetPixelFormat(pf32bit);
  Dest->SetWidth(bm.bmWidth);
  Dest->SetHeight(bm.bmHeight);
  HDC src = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(src, h);
  BitBlt(Dest->Canvas()->Handle(), 0, 0, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCCOPY);
  // The handle still belongs to the clipboard: it is deselected but not deleted.
  SelectObject(src, old);
  DeleteDC(src);
  // BitBlt draws straight on the DC, so the change is marked by hand.
  Dest->SetModified(true);
  return true;
}

void TClipboard::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    SetBitmap(b);
    return;
  }
  TPersistent::Assign(Source);
}
