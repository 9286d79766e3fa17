// The thumbnail grid: painting (see iemview.h).
//
// Everything is drawn into the back buffer (a 24-bit image in class-library storage, so it has a
// canvas), which Paint then copies to the window. The application depends on the order of the
// draw events of a cell: OnBeforeImageDraw (caption colours), OnBeforeImageDrawEx (its frame
// picture and the narrowed picture area), then the picture, captions and edges, OnImageDraw and
// OnImageDraw2, the border, and the selection mark (only without OnBeforeImageDrawEx).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iegeom.h"
#include "imaging/core/iehint.h"
#include "imaging/core/ieresample.h"
#include "imaging/views/iebackground.h"
#include "imaging/views/iegdiplus.h"
#include "imaging/views/iemview.h"
#include "imaging/views/iemview_internal.h"
#include "imaging/views/ievirtualimagelist.h"
#include "platform/rtl/utf8.h"
#include "platform/win/winuser.h"

namespace {

constexpr int kChessboardSquare = 16;
constexpr TColor kGradientEnd = 0xFF0000;  // blue
constexpr TColor kGrey = 0x808080;
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kBlack = 0x000000;
// Pictures within this many images of the visible ones keep the copy fitted to their cells (held
// in memory) whatever it costs.
constexpr int kKeepAround = 15;
// Farther away, the fitted copies nearest the screen are kept up to this many bytes together (a
// few hundred cells of the program's size; none beyond kKeepStored, whose stored pictures go):
// a burst of wheel clicks that came back to rows seen fitted every cell of the landing screen
// again from its stored picture, in the one paint that stood between the last click and the
// settled window.
constexpr size_t kKeepShownBytes = size_t{24} << 20;
// Stored pictures farther than this many images from the visible ones are released on every
// paint. Nearer ones stay in the thumbnail store (a file, of which only a few pictures are
// mapped at a time), so that scrolling back over rows seen shows them without decoding again:
// a burst of wheel clicks back and forth decoded the screens it landed on every time.
constexpr int kKeepStored = 600;

// The characters of a UTF-8 text (so that captions are shortened by characters, not bytes); a
// byte that starts no character is one of its own.
std::vector<std::string> Characters(const std::string& Text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < Text.size();) {
    const size_t n = static_cast<size_t>(Utf8CharAt(Text, i).Len);
    out.push_back(Text.substr(i, n));
    i += n;
  }
  return out;
}

std::string Join(const std::vector<std::string>& Chars, size_t From, size_t To) {
  std::string s;
  for (size_t i = From; i < To && i < Chars.size(); ++i) s += Chars[i];
  return s;
}

// Wraps stored rows (and alpha rows) as a bitmap without copying them.
void WrapEntry(TIEVirtualImageList* List, TIEVirtualImageEntry* Entry, TIEBitmap& Wrap,
               TIEBitmap*& Alpha) {
  const int w = List->GetWidth(Entry), h = List->GetHeight(Entry);
  // Mapping an entry that is already mapped with the same access keeps its window, so both
  // addresses stay valid together.
  uint8_t* pixels = List->GetPixels(Entry);
  uint8_t* alpha = List->GetAlphaPixels(Entry);
  Wrap.EncapsulateMemory(pixels, w, h, List->GetPixelFormat(Entry));
  if (Wrap.PixelFormat() == ie8p)
    for (size_t i = 0; i < Entry->Palette.size(); ++i)
      Wrap.SetPaletteEntry(static_cast<int>(i), Entry->Palette[i]);
  Alpha = nullptr;
  if (alpha != nullptr && !Wrap.IsEmpty()) {
    Alpha = new TIEBitmap();
    Alpha->EncapsulateMemory(alpha, w, h, ie8g);
    Alpha->Full = false;
    Wrap.AttachAlphaChannel(Alpha);
  }
}

}  // namespace

std::string IEShortenCaption(TCanvas* Canvas, const std::string& Caption, int Width, uint8_t Side) {
  std::string s = Caption;
  const std::vector<std::string> chars = Characters(Caption);
  const size_t len = chars.size();
  for (size_t count = 1; Canvas->TextWidth(s) > Width && Characters(s).size() >= 2;) {
    ++count;
    const std::string piece = Side == 0
                                  ? (count < len ? Join(chars, 0, len - count) : std::string())
                                  : Join(chars, count - 1, len);
    if (piece.empty()) break;
    s = Side == 0 ? piece + "..." : "..." + piece;
  }
  return s;
}

std::unique_ptr<TIEBitmap> IEFitCellPicture(TIEBitmap* Picture, int AreaWidth, int AreaHeight) {
  const int w = Picture->Width(), h = Picture->Height();
  if (Picture->IsEmpty() || w < 1 || h < 1) return nullptr;
  int dw = AreaWidth, dh = AreaHeight;
  IEFitSize(w, h, AreaWidth, AreaHeight, dw, dh);
  auto shown = std::make_unique<TIEBitmap>();
  shown->SetLocation(ieMemory);
  const bool bwReduced = Picture->PixelFormat() == ie1g && (dw < w || dh < h);
  if (!shown->Allocate(dw, dh, bwReduced ? ie24RGB : Picture->PixelFormat())) return nullptr;
  if (Picture->PixelFormat() == ie8p) Picture->CopyPaletteTo(shown.get());
  IEResample(Picture, shown.get(), bwReduced ? rfFastLinear : rfNone, nullptr, {});
  return shown;
}

void TImageryMView::UpdateScreenSnapshot() {
  TIELock lock(FThreadCS);
  FScreen.ViewX = FViewX;
  FScreen.ViewY = FViewY;
  FScreen.Width = Width();
  FScreen.Height = Height();
}

bool TImageryMView::IsCellOnScreen(int idx) {
  TIELock lock(FThreadCS);
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr && RecordOnScreen(info);
}

bool TImageryMView::RecordOnScreen(const TIEImageInfo* Info) const {
  const int x1 = Info->X - FScreen.ViewX, y1 = Info->Y - FScreen.ViewY;
  const int x2 = x1 + FThumbWidth - 1, y2 = y1 + FThumbHeight - 1;
  return x2 >= 0 && y2 >= 0 && x1 <= FScreen.Width - 1 && y1 <= FScreen.Height - 1;
}

void TImageryMView::Paint() {
  if (FLockPaint > 0 || !HandleAllocated()) {
    FBackBufferCurrent = false;
    return;
  }
  const int cw = ClientWidth(), ch = ClientHeight();
  if (cw <= 0 || ch <= 0) return;
  // Only the update area is painted anew over the last paint; a new back buffer holds nothing
  // of it, so it is painted whole.
  const RECT client{0, 0, cw, ch};
  std::vector<RECT> parts{client};
  if (FBackBuffer->Width() != cw || FBackBuffer->Height() != ch ||
      FBackBuffer->Location() != ieTBitmap) {
    FBackBuffer->SetLocation(ieTBitmap);
    FBackBuffer->FullReallocate = true;
    FBackBuffer->Allocate(cw, ch, ie24RGB);
  } else {
    RECT clip = Canvas()->ClipRect();
    if (!IntersectRect(&clip, &clip, &client)) return;
    // The rectangles of the update region (taken before the paint began), or the clip box.
    parts.clear();
    for (const RECT& u : FUpdateParts) {
      RECT r;
      if (IntersectRect(&r, &u, &clip)) parts.push_back(r);
    }
    if (parts.empty()) parts.push_back(clip);
  }
  TBitmap* back = FBackBuffer->GetTBitmap();
  if (back == nullptr) return;
  const RECT area = PaintArea(back, parts);
  HDC dc = Canvas()->Handle();
  HDC src = back->Canvas()->Handle();
  RECT shown = area;
  HDC whole = nullptr;
  if (FShowWholeBackBuffer && FPaintingWindow) {
    // A scroll moved the back buffer's rows: the window gets all of them, through a DC of the
    // whole client area (the paint's own is clipped to the update region, the uncovered rows).
    FShowWholeBackBuffer = false;
    whole = GetDC(FHandle);
    if (whole != nullptr) {
      dc = whole;
      shown = client;
    } else {
      Invalidate();
    }
  }
  const int aw = shown.right - shown.left, ah = shown.bottom - shown.top;
  if (GetDeviceCaps(dc, BITSPIXEL) >= 24) {
    BitBlt(dc, shown.left, shown.top, aw, ah, src, shown.left, shown.top, SRCCOPY);
  } else {
    const int old = SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, shown.left, shown.top, aw, ah, src, shown.left, shown.top, aw, ah, SRCCOPY);
    SetStretchBltMode(dc, old);
  }
  if (whole != nullptr) ReleaseDC(FHandle, whole);
}

void TImageryMView::InvalidateScrolled(int DY) {
  // The same place: nothing to paint.
  if (DY == 0 || !HandleAllocated()) return;
  const int cw = ClientWidth(), ch = ClientHeight();
  if (FLockPaint > 0 || !FBackBufferCurrent || !CanPaintPart() || (DY > 0 ? DY : -DY) >= ch ||
      FBackBuffer->Width() != cw || FBackBuffer->Height() != ch ||
      FBackBuffer->Location() != ieTBitmap) {
    Invalidate();
    return;
  }
  // What waited for a paint is painted where it has moved to.
  HRGN waiting = CreateRectRgn(0, 0, 0, 0);
  const bool pending = waiting != nullptr && GetUpdateRgn(FHandle, waiting, FALSE) > NULLREGION;
  const size_t row = static_cast<size_t>(cw) * 3;
  if (DY > 0)
    for (int y = 0; y + DY < ch; ++y)
      std::memcpy(FBackBuffer->Scanline(y), FBackBuffer->Scanline(y + DY), row);
  else
    for (int y = ch - 1; y + DY >= 0; --y)
      std::memcpy(FBackBuffer->Scanline(y), FBackBuffer->Scanline(y + DY), row);
  if (pending) {
    OffsetRgn(waiting, 0, -DY);
    ValidateRect(FHandle, nullptr);
    InvalidateRgn(FHandle, waiting, FALSE);
  }
  if (waiting != nullptr) DeleteObject(waiting);
  // The rows uncovered, with as many rows beside them as a cell's drawing reaches outside the
  // cell (the cells coming in draw their edges there). At the other edge, the rows moved there
  // may hold the edges of cells now off screen, which a paint of everything does not draw: they
  // are painted again too.
  const int edge = CellMargin() + 1;
  const int moved = DY > 0 ? DY : -DY;
  const RECT uncovered = DY > 0 ? RECT{0, std::max(ch - moved - edge, 0), cw, ch}
                                : RECT{0, 0, cw, std::min(moved + edge, ch)};
  InvalidateRect(FHandle, &uncovered, FALSE);
  const RECT far = DY > 0 ? RECT{0, 0, cw, std::min(edge, ch)} : RECT{0, std::max(ch - edge, 0), cw, ch};
  InvalidateRect(FHandle, &far, FALSE);
  FShowWholeBackBuffer = true;
}

void TImageryMView::TakeUpdateParts() {
  FUpdateParts.clear();
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  if (rgn == nullptr) return;
  if (GetUpdateRgn(FHandle, rgn, FALSE) > NULLREGION) {
    const DWORD size = GetRegionData(rgn, 0, nullptr);
    std::vector<char> data(size);
    auto* rd = reinterpret_cast<RGNDATA*>(data.data());
    if (size >= sizeof(RGNDATAHEADER) && GetRegionData(rgn, size, rd) == size) {
      const auto* rects = reinterpret_cast<const RECT*>(data.data() + sizeof(RGNDATAHEADER));
      FUpdateParts.assign(rects, rects + rd->rdh.nCount);
    }
  }
  DeleteObject(rgn);
}

void TImageryMView::ReleaseFarPictures(int FirstVisible, int LastVisible) {
  if (FirstVisible < 0) return;
  TIELock lock(FThreadCS);
  const int count = GetImageCount();
  // Nearest first, on both sides, so that the fitted copies kept are those of the rows next to
  // the screen.
  size_t shownBytes = 0;
  const int reach = std::max(FirstVisible, count - 1 - LastVisible);
  for (int away = 1; away <= reach; ++away)
    for (const int i : {FirstVisible - away, LastVisible + away}) {
      if (i < 0 || i >= count || (i >= FirstVisible && i <= LastVisible)) continue;
      TIEImageInfo* info = FImageInfo[static_cast<size_t>(i)].get();
      // A picture fetched for editing (the selected image's, GetImagePicture) stays: freeing it
      // would pull the bitmap from under its user.
      if (info->Image == nullptr || info->Image->Fetched || !CanReload(info)) continue;
      if (info->Shown) {
        const size_t bytes =
            static_cast<size_t>(info->Shown->RowLen()) * static_cast<size_t>(info->Shown->Height());
        if (away <= kKeepAround || (away <= kKeepStored && shownBytes + bytes <= kKeepShownBytes))
          shownBytes += bytes;
        else
          DropShownPicture(info);
      }
      if (away <= kKeepStored) continue;
      FImageList->Delete(info->Image);
      info->Image = nullptr;
    }
}

void TImageryMView::DropShownPicture(TIEImageInfo* Info) {
  Info->Shown.reset();
  Info->ShownFrom = nullptr;
}

int TImageryMView::CellMargin() const {
  // The selection mark's pen is centred on the cell's edge and anti-aliased; the focus rectangle
  // lies in the border between the cells; the thumbnail border grows outward.
  const int mark = std::max(FSelectionWidth, 1) / 2 + 2;
  const int room = std::min(FHorizBorder, FVertBorder);
  const int focus = room >= 2 ? std::min(room / 2 + FThumbnailsBorderWidth, room - 1) : 0;
  return std::max({FThumbnailsBorderWidth, mark, focus, 0});
}

int TImageryMView::CellMarginOf(int idx) {
  int margin = std::max(FThumbnailsBorderWidth, 0);
  if (FDisplayMode != mdGrid) return margin;
  const bool selected =
      (idx == FSelectedItem || (FEnableMultiSelect && IsSelected(idx))) && FVisibleSelection;
  if (selected && FSelectionStyle != iessACD && !OnBeforeImageDrawEx)
    margin = std::max(margin, std::max(FSelectionWidth, 1) / 2 + 2);
  if (idx == FSelectedItem && Focused()) {
    const int room = std::min(FHorizBorder, FVertBorder);
    if (room >= 2) margin = std::max(margin, std::min(room / 2 + FThumbnailsBorderWidth, room - 1));
  }
  return margin;
}

RECT TImageryMView::CellRect(const TIEImageInfo* Info, int ViewX, int ViewY, int Margin) const {
  if (Info == nullptr) return RECT{0, 0, 0, 0};
  const int l = Info->X - ViewX, t = Info->Y - ViewY;
  return RECT{l - Margin, t - Margin, l + FThumbWidth + Margin, t + FThumbHeight + Margin};
}

void TImageryMView::InvalidateCell(int idx) {
  TIEImageInfo* info = ImageInfo(idx);
  if (info == nullptr || !HandleAllocated()) return;
  const RECT r = CellRect(info, FViewX, FViewY, CellMargin());
  InvalidateRect(FHandle, &r, FALSE);
}

bool TImageryMView::CanPaintPart() {
  // Only over a plain background can a part be painted alone exactly as the whole paint would
  // paint it; a single image, a played sequence, a wallpaper or a patterned background repaint
  // everything.
  if (FDisplayMode != mdGrid || FPlaying || FBackgroundStyle != iebsSolid) return false;
  if (ComponentState().Contains(csDesigning)) return false;
  TGraphic* wallpaper = FWallPaper ? FWallPaper->Graphic() : nullptr;
  return wallpaper == nullptr || wallpaper->Empty();
}

void TImageryMView::InvalidateReadyCells() {
  if (!HandleAllocated() || FThreadPoolSize != 0) return;
  if (FDisplayMode != mdGrid || FPlaying) {
    Invalidate();
    return;
  }
  UpdateScreenSnapshot();
  const bool busy = FPrefetch && FPrefetch->Busy();
  const int margin = CellMargin();
  TIELock lock(FThreadCS);
  for (int idx = 0; idx < GetImageCount(); ++idx) {
    if (!IsCellOnScreen(idx)) continue;
    TIEImageInfo* info = ImageInfo(idx);
    if (info->Image != nullptr || info->CacheImage != nullptr || !CanReload(info)) continue;
    // Pictures are stored in display order: the cells after one still decoding wait for it.
    TIEPrefetchBatch::TJob* job = FPrefetch ? FPrefetch->Find(info) : nullptr;
    if (job != nullptr ? !FPrefetch->IsDone(job) : busy) break;
    // A cell counted as on screen may lie under the control's border, outside the client area:
    // a paint of the client's edge next to it stores its picture.
    const RECT r = CellRect(info, FViewX, FViewY, margin);
    const int cw = ClientWidth(), ch = ClientHeight();
    RECT in{std::clamp<int>(r.left, 0, cw - 1), std::clamp<int>(r.top, 0, ch - 1),
            std::clamp<int>(r.right, 1, cw), std::clamp<int>(r.bottom, 1, ch)};
    in.right = std::max(in.right, in.left + 1);
    in.bottom = std::max(in.bottom, in.top + 1);
    InvalidateRect(FHandle, &in, FALSE);
  }
}

void TImageryMView::PaintBackground(TBitmap* Bitmap) {
  PaintArea(Bitmap, {RECT{0, 0, ClientWidth(), ClientHeight()}});
}

RECT TImageryMView::PaintArea(TBitmap* Bitmap, std::vector<RECT> Parts) {
  TCanvas* canvas = Bitmap->Canvas();
  const int cw = ClientWidth(), ch = ClientHeight();
  const RECT client{0, 0, cw, ch};
  const bool designing = ComponentState().Contains(csDesigning);
  UpdateScreenSnapshot();
  FPaintCpuStart = IEThreadCpuMs();
  FPaintStoredCells = 0;
  RECT area{0, 0, 0, 0};
  for (const RECT& p : Parts) UnionRect(&area, &area, &p);
  bool whole = Parts.empty() || !CanPaintPart() || FBackBuffer->Width() != cw ||
               FBackBuffer->Height() != ch ||
               (area.left <= 0 && area.top <= 0 && area.right >= cw && area.bottom >= ch &&
                Parts.size() == 1);
  // Parts: every cell whose drawing reaches into one is drawn whole over the background, and
  // what that drawing changed outside the parts is put back afterwards, so the back buffer stays
  // the picture of the whole client area (the frame of a cell, for one, is blended over what is
  // under it and cannot be drawn twice over itself).
  RECT kept{0, 0, 0, 0};
  uint8_t* saved = nullptr;
  auto reaches = [&](int idx) {
    const RECT r = CellRect(ImageInfo(idx), FViewX, FViewY, CellMarginOf(idx));
    RECT common;
    for (const RECT& p : Parts)
      if (IntersectRect(&common, &r, &p)) return true;
    return false;
  };
  // A cell counted as on screen that lies wholly outside the client area (under the control's
  // border): nothing of it shows, but every paint stores its picture as the whole paint does.
  auto hidden = [&](int idx) {
    const RECT r = CellRect(ImageInfo(idx), FViewX, FViewY, 0);
    RECT common;
    return IntersectRect(&common, &r, &client) == FALSE;
  };
  auto paintBackground = [&](const RECT& R) {
    // A hatched background draws only its lines: without a ground, the spaces between them would
    // keep the last paint's pixels (cells that have moved since a resize or a scroll).
    IEGroundBackground(canvas, FBackgroundStyle, bsSolid, R);
    IEDrawBackground(designing, canvas, FBackBuffer.get(), FBackgroundStyle, Background(), R.left,
                     R.top, R.right - R.left, R.bottom - R.top, 0, 0, 0, 0, kChessboardSquare,
                     bsSolid, kGradientEnd, nullptr, iewoNormal);
  };
  auto paintAll = [&] {
    whole = true;
    area = client;
    paintBackground(client);
    IEDrawWallPaper(canvas, FWallPaper.get(), FWallPaperStyle, cw, ch);
  };
  if (whole) {
    paintAll();
  } else {
    kept = area;
    for (int idx = 0; idx < GetImageCount(); ++idx)
      if (IsCellOnScreen(idx) && reaches(idx)) {
        const RECT r = CellRect(ImageInfo(idx), FViewX, FViewY, CellMarginOf(idx));
        UnionRect(&kept, &kept, &r);
      }
    IntersectRect(&kept, &kept, &client);
    const size_t row = static_cast<size_t>(kept.right - kept.left) * 3;
    const size_t size = row * static_cast<size_t>(kept.bottom - kept.top);
    if (FSavedRowsSize < size) {
      FSavedRows.reset(new uint8_t[size]);
      FSavedRowsSize = size;
    }
    saved = FSavedRows.get();
    for (int y = kept.top; y < kept.bottom; ++y)
      std::memcpy(saved + row * static_cast<size_t>(y - kept.top),
                  FBackBuffer->Scanline(y) + static_cast<size_t>(kept.left) * 3, row);
    for (const RECT& p : Parts) paintBackground(p);
  }
  FPaintedCells = 0;
  FCellsFittedInPaint = 0;

  for (;;) {
    const int count = GetImageCount();
    const int n = FDisplayMode == mdSingle && count >= 1 ? 1 : count;
    const int first =
        (FPlaying || FDisplayMode == mdSingle) && count > 0 ? std::clamp(FFrame, 0, count - 1) : 0;
    bool previous = FAllDisplayed;
    FAllDisplayed = true;
    int firstVisible = -1, lastVisible = count - 1;
    // The cells this walk will load synchronously are decoded ahead, in parallel. With a wait
    // limit the decoding goes on after the paint, so it covers every cell on screen; otherwise
    // only the cells this paint draws.
    std::vector<int> toLoad;
    for (int k = 0, idx = first; k < n; ++k, idx = (idx + 1) % count)
      if (IsCellOnScreen(idx) && (whole || FPaintWaitLimit > 0 || reaches(idx) || hidden(idx)))
        toLoad.push_back(idx);
    StartPrefetch(toLoad);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(FPaintWaitLimit);
    // Once a cell is left empty, the later ones are too: pictures are stored in display order.
    bool leaving = false;
    bool restart = false;
    // A cell outside the part that still waits for its picture.
    bool waiting = false;
    for (int k = 0, idx = first; k < n; ++k, idx = (idx + 1) % std::max(GetImageCount(), 1)) {
      if (OnDrawProgress && n > 1)
        OnDrawProgress(this, static_cast<int>(static_cast<double>(k) / n * 100), idx);
      if (!IsCellOnScreen(idx)) {
        if (firstVisible != -1 && lastVisible == count - 1) lastVisible = idx - 1;
        continue;
      }
      if (firstVisible == -1) firstVisible = idx;
      TIEImageInfo* info = ImageInfo(idx);
      const bool drawn = whole || reaches(idx);
      if (!drawn && !hidden(idx)) {
        // Not drawn by this paint; one that waits for its picture is drawn when it comes.
        if (info->Image == nullptr && info->CacheImage == nullptr) {
          FAllDisplayed = false;
          if (CanReload(info)) {
            leaving = true;
            if (FThreadPoolSize == 0)
              waiting = true;
            else if (idx == FSelectedItem || !RequestLoad(idx))
              InvalidateCell(idx);
          }
        }
        continue;
      }
      if (info->Image == nullptr && info->CacheImage == nullptr) {
        previous = false;
        if (!leaving && FThreadPoolSize == 0) leaving = PaintMayLeaveCell(info, deadline);
        if (leaving) {
          // Left empty: drawn by a later paint.
        } else if (idx == FSelectedItem || FThreadPoolSize == 0 || !RequestLoad(idx)) {
          if (!LoadImageNow(idx) && FRemoveCorrupted) {
            // The other cells keep their places until the next layout.
            RemoveImage(idx);
            restart = true;
            break;
          }
        }
      }
      info = ImageInfo(idx);
      if (info == nullptr) continue;
      const bool selected = (idx == FSelectedItem || (FEnableMultiSelect && IsSelected(idx))) &&
                            FVisibleSelection && FDisplayMode == mdGrid;
      if (info->Image == nullptr && info->CacheImage == nullptr) FAllDisplayed = false;
      if (!drawn) continue;
      PaintCell(Bitmap, info, idx, selected);
      ++FPaintedCells;
    }
    EndPrefetch();
    if (restart) {
      // The cells moved: everything is painted again.
      if (!whole) paintAll();
      continue;
    }
    // Cells left waiting with no decoding running for them, or left with their pictures
    // finished when the paint's time was up, are asked for again.
    if (TakeLeftFinishedCells() || (waiting && !DecodingAhead())) PostMessage(FHandle, IEM_CELLSREADY, 0, 0);
    ReleaseFarPictures(firstVisible, lastVisible);
    if (OnDrawProgress && n > 1) OnDrawProgress(this, 100, 0);
    if (OnAllDisplayed && FAllDisplayed && !previous) OnAllDisplayed(this);
    break;
  }
  if (whole) FBackBufferCurrent = true;
  if (!whole) {
    // What the cells drew outside the parts is put back, row by row.
    const size_t row = static_cast<size_t>(kept.right - kept.left) * 3;
    std::vector<std::pair<int, int>> inside;
    for (int y = kept.top; y < kept.bottom; ++y) {
      inside.clear();
      for (const RECT& p : Parts)
        if (y >= p.top && y < p.bottom) inside.push_back({p.left, p.right});
      std::sort(inside.begin(), inside.end());
      const uint8_t* from = saved + row * static_cast<size_t>(y - kept.top);
      uint8_t* to = FBackBuffer->Scanline(y) + static_cast<size_t>(kept.left) * 3;
      int x = kept.left;
      auto putBack = [&](int To) {
        if (To > x)
          std::memcpy(to + static_cast<size_t>(x - kept.left) * 3,
                      from + static_cast<size_t>(x - kept.left) * 3,
                      static_cast<size_t>(To - x) * 3);
      };
      for (const auto& [l, r] : inside) {
        putBack(std::min(l, kept.right));
        x = std::max(x, r);
      }
      putBack(kept.right);
    }
  }
  return area;
}

void TImageryMView::DrawCaption(TCanvas* Canvas, TIEMText* Text, const RECT& Cell, bool Selected,
                                int Kind, int& Height) {
  Canvas->Font()->Assign(Text->Font());
  Canvas->Brush()->SetStyle(Text->BackgroundStyle());
  const bool clear = Text->BackgroundStyle() == bsClear;
  if (Selected && FSelectionStyle == iessACD) {
    Canvas->Font()->SetColor(clHighlightText);
    if (!clear) Canvas->Brush()->SetColor(clHighlight);
  } else if (!clear) {
    Canvas->Brush()->SetColor(Text->Background());
  }
  const int cw = Cell.right - Cell.left;
  const std::string s = IEShortenCaption(Canvas, Text->Caption(), cw, Text->TruncSide());
  const int th = Canvas->TextHeight(s), tw = Canvas->TextWidth(s);
  const bool solid = Text->BackgroundStyle() == bsSolid;
  switch (Kind) {
    case 0:  // top
      if (FStyle == iemsFlat && solid)
        Canvas->FillRect(RECT{Cell.left, Cell.top, Cell.right, Cell.top + th});
      Canvas->TextOut(Cell.left + (cw - tw) / 2, Cell.top, s);
      break;
    case 2: {                              // info, above the bottom gap
      const int b = Cell.bottom - Height;  // Height brings the bottom gap in
      const int ih = Canvas->TextHeight(Text->Caption());
      if (FStyle == iemsFlat && solid) Canvas->FillRect(RECT{Cell.left, b - ih, Cell.right, b});
      Canvas->TextOut(Cell.left + (cw - tw) / 2, b - ih, s);
      break;
    }
    default: {  // bottom
      if (solid) Canvas->FillRect(RECT{Cell.left, Cell.bottom - th - 1, Cell.right, Cell.bottom});
      Canvas->TextOut(Cell.left + (cw - (tw + 2)) / 2 + 1, Cell.bottom - th - 1, s);
      Height = th + 3;
      break;
    }
  }
}

void TImageryMView::PaintCell(TBitmap* Bitmap, TIEImageInfo* Info, int idx, bool Selected) {
  TIELock lock(FThreadCS);
  TCanvas* canvas = Bitmap->Canvas();
  // 1. Gaps and the cell.
  const int upperGap = FShowText ? FUpperGap : FSetUpperGap;
  const int bottomGap = FShowText ? FBottomGap : FSetBottomGap;
  int cl = Info->X - FViewX, ct = Info->Y - FViewY, cw = FThumbWidth, ch = FThumbHeight;
  // 2.-3. The application's hooks; the second may move and narrow the cell.
  if (OnBeforeImageDraw) OnBeforeImageDraw(this, idx, cl, ct, canvas);
  if (OnBeforeImageDrawEx) {
    RECT r{0, 0, cw, ch};
    OnBeforeImageDrawEx(this, idx, cl, ct, Bitmap, r);
    cw = r.right - r.left;
    ch = r.bottom - r.top;
    cl += r.left;
    ct += r.top;
  }
  const int cr = cl + cw, cb = ct + ch;
  // 4.-5. Info caption height and the picture area.
  int infoHeight = 0;
  if (FShowText && !Info->InfoText->Caption().empty()) {
    canvas->Font()->Assign(Info->InfoText->Font());
    infoHeight = canvas->TextHeight(Info->InfoText->Caption());
  }
  // The bottom caption's room. The hooks above may have just set the caption (the application
  // rebuilds it at every paint, in another font or script than before), so it is measured here as
  // it will be drawn: the picture ends above it with clear rows between them, also in the paint
  // that set it.
  int bottomRoom = bottomGap;
  if (FShowText && !Info->BottomText->Caption().empty()) {
    canvas->Font()->Assign(Info->BottomText->Font());
    bottomRoom = std::max(bottomRoom, canvas->TextHeight(Info->BottomText->Caption()) + 3);
  }
  const int areaHeight = ch - bottomRoom - upperGap - infoHeight;
  // The decoding workers fit the next pictures to this area ahead (StartPrefetch).
  FPictureArea = {cw, areaHeight};
  // 6. The cell's background box.
  const TColor cellColor = Selected && FSelectionStyle == iessACD ? clHighlight
                           : FDrawImageBackground                 ? Info->Background
                                                                  : FThumbsBackground;
  if (FFillThumbnail)
    IEDrawBackground(false, canvas, FBackBuffer.get(), FThumbnailsBackgroundStyle, cellColor, cl,
                     ct, cw, ch, 0, 0, 0, 0, kChessboardSquare, bsSolid, kGradientEnd, nullptr,
                     iewoNormal);
  // 7. The picture: the display thumbnail when there is one, else the stored picture resampled
  // to the cell (and kept as display thumbnail while caching is on; else kept with the record
  // for the next paints while the stored picture stays the same and is not out for editing).
  int pl = 0, pt = 0, dw = 0, dh = 0;
  bool drawn = false;
  if (Info->CacheImage == nullptr && Info->Image != nullptr) {
    const int w = FImageList->GetWidth(Info->Image), h = FImageList->GetHeight(Info->Image);
    if (w >= 1 && h >= 1) {
      dw = cw;
      dh = areaHeight;
      IEFitSize(w, h, cw, areaHeight, dw, dh);
      pl = cl + (cw - dw) / 2;
      pt = ct + upperGap + (areaHeight - dh) / 2;
      const bool keep = !FEnableImageCaching && !Info->Image->Fetched;
      if (!keep || Info->ShownFrom != Info->Image || !Info->Shown ||
          Info->Shown->Width() != dw || Info->Shown->Height() != dh)
        DropShownPicture(Info);
      if (Info->Shown) {
        Info->Shown->DrawToBitmapEx(FBackBuffer.get(), nullptr, nullptr, pl, pt, dw, dh, 0, 0, dw,
                                    dh, FEnableAlphaChannel, false, 255, rfNone, 0);
        Info->InternalRect = TIERect{0, 0, dw, dh};
        drawn = true;
      } else {
        TIEBitmap wrap;
        TIEBitmap* alpha = nullptr;
        WrapEntry(FImageList.get(), Info->Image, wrap, alpha);
        if (std::unique_ptr<TIEBitmap> shown = IEFitCellPicture(&wrap, cw, areaHeight)) {
          ++FCellsFittedInPaint;
          shown->DrawToBitmapEx(FBackBuffer.get(), nullptr, nullptr, pl, pt, dw, dh, 0, 0, dw, dh,
                                FEnableAlphaChannel, false, 255, rfNone, 0);
          Info->InternalRect = TIERect{0, 0, dw, dh};
          if (FEnableImageCaching) {
            Info->CacheImage = FCacheList->AddBitmap(shown.get());
            FCacheList->SetOriginalWidth(Info->CacheImage,
                                         FImageList->GetOriginalWidth(Info->Image));
            FCacheList->SetOriginalHeight(Info->CacheImage,
                                          FImageList->GetOriginalHeight(Info->Image));
          } else if (keep) {
            Info->Shown = std::move(shown);
            Info->ShownFrom = Info->Image;
          }
          drawn = true;
        }
      }
    }
  } else if (Info->CacheImage != nullptr) {
    TIEBitmap wrap;
    TIEBitmap* alpha = nullptr;
    WrapEntry(FCacheList.get(), Info->CacheImage, wrap, alpha);
    if (!wrap.IsEmpty()) {
      dw = wrap.Width();
      dh = wrap.Height();
      pl = cl + (cw - dw) / 2;
      pt = ct + upperGap + (areaHeight - dh) / 2;
      wrap.DrawToBitmapEx(FBackBuffer.get(), nullptr, nullptr, pl, pt, dw, dh, 0, 0, dw, dh, true,
                          false, 255, rfNone, 0);
      drawn = true;
    }
  }
  // 8. Internal border and the bands around the picture.
  if (drawn) {
    if (FThumbnailsInternalBorder) {
      canvas->Pen()->SetStyle(psSolid);
      canvas->Pen()->SetMode(pmCopy);
      canvas->Pen()->SetWidth(1);
      canvas->Pen()->SetColor(FThumbnailsInternalBorderColor);
      canvas->Brush()->SetStyle(bsClear);
      const TIERect& ir = Info->InternalRect;
      canvas->Rectangle(pl + ir.Left, pt + ir.Top, pl + ir.Right, pt + ir.Bottom);
    }
    if (FFillThumbnail) {
      canvas->Brush()->SetStyle(bsSolid);
      canvas->Brush()->SetColor(cellColor);
      canvas->FillRect(RECT{cl, ct, pl, cb});
      canvas->FillRect(RECT{pl + dw, ct, cr, cb});
      canvas->FillRect(RECT{pl, ct, pl + dw, pt});
      canvas->FillRect(RECT{pl, pt + dh, pl + dw, cb});
    }
  }
  // 9. Captions.
  int bottomTextHeight = 0;
  const RECT cell{cl, ct, cr, cb};
  if (FShowText) {
    int unused = 0;
    if (!Info->TopText->Caption().empty())
      DrawCaption(canvas, Info->TopText.get(), cell, Selected, 0, unused);
    if (!Info->InfoText->Caption().empty()) {
      int gap = bottomRoom;
      DrawCaption(canvas, Info->InfoText.get(), cell, Selected, 2, gap);
    }
    if (!Info->BottomText->Caption().empty())
      DrawCaption(canvas, Info->BottomText.get(), cell, Selected, 1, bottomTextHeight);
  }
  // 10. Edges of the iemsACD style.
  if (FStyle == iemsACD) {
    if (drawn) IEDrawEdgeRect(canvas, pl, pt, kWhite, kGrey, pt + dh - 1, pl + dw - 1);
    if (upperGap + bottomGap > 0 || (FShowText && !Info->InfoText->Caption().empty()))
      IEDrawEdgeRect(canvas, cl, ct, kBlack, kWhite, cb - bottomTextHeight - 1, cr - 1);
    if (FShowText && !Info->BottomText->Caption().empty())
      IEDrawEdgeRect(canvas, cl, cb - bottomTextHeight + 2, kWhite, kGrey, cb - 1, cr - 1);
  }
  // 11. The application's drawing over the cell.
  if (OnImageDraw) OnImageDraw(this, idx, cl, ct, canvas);
  if (OnImageDraw2) OnImageDraw2(this, idx, cl, ct, RECT{pl, pt, pl + dw, pt + dh}, canvas);
  // 12. The border grows outward one pixel per step.
  if (FThumbnailsBorderWidth > 0) {
    canvas->Pen()->SetStyle(psSolid);
    canvas->Pen()->SetMode(pmCopy);
    canvas->Pen()->SetWidth(1);
    canvas->Pen()->SetColor(FThumbnailsBorderColor);
    canvas->Brush()->SetStyle(bsClear);
    for (int i = 1; i <= FThumbnailsBorderWidth; ++i)
      canvas->Rectangle(cl - i, ct - i, cr + i, cb + i);
  }
  // 13. The selection mark.
  if (Selected && FSelectionStyle != iessACD && !OnBeforeImageDrawEx) {
    TIECanvas c(canvas, true, true);
    c.Pen()->SetStyle(psSolid);
    c.Pen()->SetMode(pmCopy);
    c.Pen()->SetWidth(static_cast<float>(Focused() ? FSelectionWidth : 1));
    c.Pen()->SetColor(FSelectionColor);
    c.Brush()->SetStyle(bsClear);
    c.RoundRect(cl, ct, cr, cb, 4, 4);
  }
  // 14. The focus: while the grid has it, the current image's whole cell gets the platform's
  // focus rectangle, as a focused list marks its current item, so that a keyboard user sees where
  // the keys go (the selection mark alone does not tell it, and a hook may draw none). It lies in
  // the border between the cells, outside any thumbnail border, or just inside a cell without
  // room around it.
  if (idx == FSelectedItem && Focused() && FDisplayMode == mdGrid) {
    RECT f{Info->X - FViewX, Info->Y - FViewY, Info->X - FViewX + FThumbWidth,
           Info->Y - FViewY + FThumbHeight};
    const int room = std::min(FHorizBorder, FVertBorder);
    const int out = room >= 2 ? std::min(room / 2 + FThumbnailsBorderWidth, room - 1) : -1;
    InflateRect(&f, out, out);
    canvas->Brush()->SetStyle(bsSolid);
    canvas->DrawFocusRect(f);
  }
}
