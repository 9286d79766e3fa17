// TImageryMView: the thumbnail grid. A windowed control (through TIEView) that shows a list of
// images as a grid of equally sized cells, scrolls over them, selects one or several, and loads
// each image's picture from its file when its cell is first painted. The multi-image input
// (TImageryMIO) appends images to it through TIEMultiImageTarget and keeps one parameter set per
// image in step with its insertions and removals.
//
// The pieces live in several files: iemview.cpp (the image list, properties, layout, scrolling,
// messages), iemview_paint.cpp (painting), iemview_load.cpp (loading: synchronous, the parallel
// decoding of the cells one paint needs, the loader thread), iemview_select.cpp (selection, mouse,
// keys, drag, play).
//
// Threads: everything runs on the user-interface thread except the loader thread (TIEStarter),
// the IO workers of its asynchronous loads (their finish, LoadFinished, stores the picture) and
// the decoding workers of a paint (they only decode into bitmaps of their own). The grid's lock
// (a recursive critical section) guards the image list and its records, the picture stores, the
// load queue, the in-flight list and their indexes; list changes renumber pending loads under it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iegeom.h"
#include "imaging/core/iesmall.h"
#include "imaging/core/ieview.h"
#include "imaging/io/iemio.h"
#include "imaging/io/imageryio.h"
#include "imaging/views/ieviewdefs.h"
#include "platform/rtl/threads.h"

class TImageryMView;
class TImageryProc;
class TIEVirtualImageList;
struct TIEVirtualImageEntry;
class TIEPrefetchBatch;
// Ends a grid's batch of decodings without waiting for them (iemview_load.cpp).
struct TIEPrefetchBatchEnd {
  void operator()(TIEPrefetchBatch* Batch) const;
};

// A caption of a thumbnail: top (position 0), bottom (1) or info (2) text.
class TIEMText : public TObject {
  ORV_CLASS(TIEMText, TObject)
public:
  // Owner: the grid (its font and background are copied) or another component.
  TIEMText(TComponent* Owner, uint8_t Position);
  ~TIEMText() override;

  const std::string& Caption() const { return FCaption; }
  // Stores the caption; on a grid, a top or bottom caption higher than the active gap raises
  // UpperGap (text height + 2) or BottomGap (text height + 4 with iemsACD, + 2 otherwise). The new
  // gap applies from the next painted cell on; nothing is laid out or painted here.
  void SetCaption(const std::string& Value);
  TFont* Font() const { return FFont.get(); }
  TColor Background() const { return FBackground; }
  void SetBackground(TColor Value) { FBackground = Value; }
  TBrushStyle BackgroundStyle() const { return FBackgroundStyle; }
  void SetBackgroundStyle(TBrushStyle Value) { FBackgroundStyle = Value; }
  TComponent* Owner() const { return FOwner; }
  uint8_t Position() const { return FPosition; }
  // 1: a too wide caption loses its start ("..." in front); 0: its end ("..." behind).
  uint8_t TruncSide() const { return FTruncSide; }
  void SetTruncSide(uint8_t Value) { FTruncSide = Value; }

private:
  std::string FCaption;
  std::unique_ptr<TFont> FFont;
  TColor FBackground;
  TBrushStyle FBackgroundStyle = bsSolid;
  TComponent* FOwner;
  uint8_t FPosition;
  uint8_t FTruncSide = 1;
};

// The record of one image of the grid.
struct TIEImageInfo {
  TImageryMView* Parent = nullptr;
  TIEVirtualImageEntry* Image = nullptr;       // stored picture ("ILIST"), nil until loaded
  TIEVirtualImageEntry* CacheImage = nullptr;  // display thumbnail ("ICACHE"), nil when none
  int32_t X = 0, Y = 0;                        // the cell's corner in content coordinates
  int32_t Row = 0, Col = 0;
  TColor Background = 0;
  std::string Name;  // file name; "file::n" is frame n of a multi-frame file
  int32_t ID = -1;
  int32_t DTime = 0;  // display time in play mode, ms
  std::unique_ptr<TIEMText> TopText, BottomText, InfoText;
  TIERect InternalRect{0, 0, 0, 0};  // where the picture was last drawn, relative to its corner
  // The stored picture as last fitted to its cell, kept between paints while the grid keeps no
  // display thumbnails: ShownFrom is the stored picture it was made from. Dropped whenever that
  // picture is freed, replaced or handed out for editing.
  std::unique_ptr<TIEBitmap> Shown;
  TIEVirtualImageEntry* ShownFrom = nullptr;
};

using TIEImageIDRequestEvent = std::function<void(TObject* Sender, int ID, TBitmap*& Bitmap)>;
using TIEImageIDRequestExEvent = std::function<void(TObject* Sender, int ID, TIEBitmap*& Bitmap)>;
using TIEImageDrawEvent =
    std::function<void(TObject* Sender, int idx, int Left, int Top, TCanvas* Canvas)>;
using TIEImageDraw2Event = std::function<void(TObject* Sender, int idx, int Left, int Top,
                                              RECT ImageRect, TCanvas* Canvas)>;
using TIEImageDrawExEvent = std::function<void(TObject* Sender, int idx, int Left, int Top,
                                               TBitmap* Dest, RECT& ThumbRect)>;
using TIEImageSelectEvent = std::function<void(TObject* Sender, int idx)>;
using TIEDrawProgressEvent = std::function<void(TObject* Sender, int per, int idx)>;
using TIEWrongImageEvent =
    std::function<void(TObject* Sender, TIEBitmap* OutBitmap, int idx, bool& Handled)>;
using TIEViewChangeEvent = std::function<void(TObject* Sender, int Change)>;
using TIEPlayFrameEvent = std::function<void(TObject* Sender, int FrameIndex)>;

// The loader thread of a grid: starts queued loads, at most ThreadPoolSize at a time, and sleeps
// while there is nothing to do. A wake-up given while it is busy is kept, never lost.
class TIEStarter : public TThread {
  ORV_CLASS(TIEStarter, TThread)
public:
  explicit TIEStarter(TImageryMView* Grid);
  ~TIEStarter() override;
  // Gives it work to look at (starting it the first time).
  void Wake();
  // Ends it and waits for it.
  void Stop();

protected:
  void Execute() override;

private:
  TImageryMView* FGrid;
  TEvent FWake{false, false};
  std::atomic<bool> FStarted{false};
};

class TImageryMView : public TIEView, public TIEMultiImageTarget {
  ORV_CLASS(TImageryMView, TIEView)
public:
  explicit TImageryMView(TComponent* AOwner);
  ~TImageryMView() override;
  static void Publish(TPublisher<TImageryMView>& P);

  void Assign(TPersistent*) override {}

  // ---- image list ----
  int GetImageCount() const { return static_cast<int>(FImageInfo.size()); }
  void InsertImage(int idx);
  void InsertImageKeepSelection(int idx);
  int AppendImage() override;
  bool RemoveImage(int idx);
  void DeleteImage(int idx) override;
  void Clear();
  void SetImageFileName(int idx, const std::string& Name) override;
  std::string GetImageFileName(int idx) const;
  void SetImageBackground(int idx, TColor Color) override;
  void SetImageDelay(int idx, int Milliseconds);
  int GetImageDelay(int idx) const;
  void SetImageID(int idx, int ID);
  int GetImageID(int idx) const;
  TIEMText* GetImageTopText(int idx) const;
  TIEMText* GetImageBottomText(int idx) const;
  TIEMText* GetImageInfoText(int idx) const;
  int GetImageRow(int idx) const;
  int GetImageCol(int idx) const;
  int GetImageX(int idx) const;
  int GetImageY(int idx) const;
  void SetImageOriginalWidth(int idx, int Width);
  void SetImageOriginalHeight(int idx, int Height);
  int GetImageOriginalWidth(int idx);
  int GetImageOriginalHeight(int idx);
  // The size of the stored picture (0 when the image has none).
  int GetImageWidth(int idx);
  int GetImageHeight(int idx);
  bool HasStoredPicture(int idx) const;
  bool HasDisplayThumbnail(int idx) const;
  int ImageAtPos(int x, int y);
  int ImageAtGridPos(int row, int col);
  int CellVisibility(int idx);
  void DropDisplayThumbnail(int idx);
  void DropAllDisplayThumbnails();
  void SetEnableImageCaching(bool Value);
  bool EnableImageCaching() const { return FEnableImageCaching; }
  void SetFillThumbnail(bool Value);
  bool FillThumbnail() const { return FFillThumbnail; }
  void SetShowText(bool Value);
  bool ShowText() const { return FShowText; }
  // Grows the picture store in advance for Count pictures of Width x Height.
  void ReserveStorage(int Width, int Height, int Count, int BitsPerPixel = 24);
  // Number of columns of the layout (GridWidth, or as many as fit for -1).
  int ColumnCount();

  // ---- change notification ----
  void CallListeners() override;
  int GetLastChangeKind() const { return FChangedKind; }
  int GetLastChangeIndex() const { return FChangedIndex; }
  int GetLastChangeIndex2() const { return FChangedIndex2; }

  // ---- view origin and layout ----
  int ViewX() const { return FViewX; }
  int ViewY() const { return FViewY; }
  void GetMaxViewXY(int& X, int& Y);
  void SetViewX(int Value);
  void SetViewY(int Value);
  void SetViewXY(int X, int Y);
  void CenterSelected();
  void Update() override;
  void Relayout(bool DropDisplayThumbnails);
  int ExtentX() const { return FExtentX; }
  int ExtentY() const { return FExtentY; }
  void LockPaint() override;
  int UnlockPaint() override;
  int UnlockPaintNoRefresh() override;
  int PaintLockCount() const { return FLockPaint; }
  // The active caption gaps (raised by captions while texts are shown).
  int ActiveUpperGap() const { return FUpperGap; }
  int ActiveBottomGap() const { return FBottomGap; }

  // ---- companions ----
  virtual TImageryMIO* GetMIO();
  virtual TImageryProc* GetProc();
  TImageryIO* GetIO() const { return FIO; }
  virtual void SetOnProgress(const TIEProgressEvent& Value);
  virtual TIEProgressEvent GetOnProgress() const { return FOnProgress; }
  virtual void SetOnFinishWork(const TNotifyEvent& Value);
  virtual TNotifyEvent GetOnFinishWork() const { return FOnFinishWork; }

  // ---- TIEView ----
  void SetBackground(TColor Value) override;
  TBitmap* GetBitmap() override;
  TIEBitmap* GetIEBitmap() override;
  TIEBitmap* GetAlphaChannel() override { return nullptr; }
  bool HasAlphaChannel() override { return false; }
  void RemoveAlphaChannel(bool) override {}

  // ---- painting (iemview_paint.cpp) ----
  virtual void PaintBackground(TBitmap* Bitmap);
  void PaintCell(TBitmap* Bitmap, TIEImageInfo* Info, int idx, bool Selected);
  bool IsCellOnScreen(int idx);
  // Whether Info's cell is on screen, as IsCellOnScreen (under the lock).
  bool RecordOnScreen(const TIEImageInfo* Info) const;
  // The back buffer: the last painted client area.
  TIEBitmap* BackBuffer() const { return FBackBuffer.get(); }
  // Asks for a paint of image idx's cell alone (with the room its marks take around it).
  void InvalidateCell(int idx);
  // How many cells the last paint drew (a paint draws only the cells its update area touches).
  int PaintedCells() const { return FPaintedCells; }
  // How many of those the last paint fitted its stored picture to itself (the others came fitted
  // from the decoding workers or from an earlier paint).
  int CellsFittedInPaint() const { return FCellsFittedInPaint; }

  // ---- loading (iemview_load.cpp) ----
  bool LoadImageNow(int idx);
  bool RequestLoad(int idx);
  virtual void CancelLoads();
  void DropPendingLoad(int idx);
  bool CanReload(TIEImageInfo* Info);
  void SetImageBitmap(int idx, TIEBitmap* Bitmap);
  void SetImageTBitmap(int idx, TBitmap* Bitmap);
  bool LoadImageFromFile(int idx, const std::string& FileName, int ImageIndex);
  bool LoadImageFromStream(int idx, TStream* Stream, int ImageIndex);
  void SaveImageToStream(int idx, TStream* Stream, int FileType);
  void UpdateImage(int idx);
  TIEBitmap* GetImagePicture(int idx);
  void ReleaseImagePicture(int idx);
  virtual void DoWrongImage(TIEBitmap* OutBitmap, int idx);
  // An image of a page or frame that could not be read: its info text says so
  // (IEUnreadablePageText).
  void NameUnreadablePage(int idx, const std::string& Refusal);
  // The IO component of a multi-frame file for a "file::n" name, and the frame number.
  TImageryIO* GetFrameIO(const std::string& Name, int& Frame);
  int LoadFrame(TImageryIO* IO, int Frame);
  void FreeFrameIOs();
  int FrameIOCount() const { return static_cast<int>(FFrameIOs.size()); }
  // The finish of an asynchronous load (any thread).
  void LoadFinished(TObject* Sender);
  // Queue and loads in flight (under the lock; for tests and the loader thread).
  std::vector<int> QueuedLoads();
  std::vector<int> LoadsInFlight();
  // Whether pictures a paint started decoding ahead are still being decoded.
  bool DecodingAhead();
  // The cells whose pictures the paints' workers are decoding or still to decode, in the order
  // they were asked for.
  std::vector<int> CellsDecoding();
  // Drops the decoding of every cell no longer on screen, as soon as it has left it (the view
  // moved, the control shrank or the cells were laid out anew): the paints' workers never begin
  // it, stop it at its next row when under way, and keep nothing of it; the loader thread's
  // queued loads of such cells are dropped and its running ones told to stop.
  void DropOffScreenDecoding();
  // Whether the pictures of the cells one paint loads synchronously are decoded in parallel before
  // they are stored in display order (on by default), and by how many workers (0: one per
  // processor the painting thread may run on, at most 8).
  bool ParallelDecoding() const { return FParallelDecoding; }
  void SetParallelDecoding(bool Value) { FParallelDecoding = Value; }
  int DecodeThreads() const { return FDecodeThreads; }
  void SetDecodeThreads(int Value) { FDecodeThreads = Value; }
  // How long (ms) a paint waits for the cells its workers decode in parallel; 0 (the default):
  // until every visible cell is loaded. With a limit the paint stores and draws the cells
  // finished by then, in display order up to the first that is not, leaves the rest empty and
  // returns, so the window answers input while a screen loads; the workers go on, and each
  // finished decoding asks for another paint, which takes the next cells in display order.
  int PaintWaitLimit() const { return FPaintWaitLimit; }
  void SetPaintWaitLimit(int Value) { FPaintWaitLimit = std::max(Value, 0); }
  // Starts decoding the pictures of the cells on screen now, in display order, as the next paint
  // with a wait limit would, without painting: for a grid whose window is not shown yet (its
  // first screen decodes while the program starts), the paints then store and draw what has
  // finished. Does nothing without a wait limit, with loader threads, without a window or while
  // an earlier batch still decodes.
  void DecodeScreenAhead();
  // Stores the pictures DecodeScreenAhead's workers have finished, in display order up to the
  // first cell on screen whose picture is not finished (or failed: the paint shows those), as
  // the first paint would: the user-interface thread does it while it waits anyway (the
  // program's splash), so the first showing only draws. How many it stored.
  int StoreDecodedAhead();

  // ---- selection, mouse, keys, drag, play (iemview_select.cpp) ----
  int SelectedImage() override { return FSelectedItem; }
  void SetSelectedImage(int idx);
  void SelectIndex(int idx);
  void ClearSelection();
  void DeselectNone();
  void SelectAll();
  bool IsSelected(int idx) const;
  int GetMultiSelectedImage(int i) const;
  int GetMultiSelectedImagesCount() const { return static_cast<int>(FMultiSelectedImages.size()); }
  void SelectAtPos(int x, int y, TShiftState Shift);
  void MoveSelection(WORD Direction);
  virtual void DoImageSelect(int idx);
  virtual void DoImageDeselect(int idx);
  virtual void DoViewChange(int Change);
  bool BeginDrag(bool Immediate, int Threshold = -1);
  void EndDrag();
  bool IsDragging() const { return FDragging; }
  void SetPlaying(bool Value);
  bool Playing() const { return FPlaying; }
  void PlayStep();
  int PlayFrame() const { return FFrame; }

  // ---- TIEMultiImageTarget ----
  int ImageCount() override { return GetImageCount(); }
  void InsertImageEx(int Index) override { InsertImageKeepSelection(Index); }
  void SetImage(int Index, TIEBitmap* Bitmap) override { SetImageBitmap(Index, Bitmap); }
  void SetImageBottomText(int Index, const std::string& Text) override;
  void SetImageDelayTime(int Index, int Milliseconds) override {
    SetImageDelay(Index, Milliseconds);
  }
  void LoadImageFromFile(int Index, const std::string& FileName) override {
    LoadImageFromFile(Index, FileName, 0);
  }
  void LoadImageFromStream(int Index, TStream* Stream) override {
    LoadImageFromStream(Index, Stream, 0);
  }
  TIEBitmap* FetchImageBitmap(int Index) override { return GetImagePicture(Index); }
  // Stores the picture of an image that could not be read (DoWrongImage) and says Why in its
  // info text.
  void SetImageUnreadable(int Index, const std::string& Why) override;
  void ReleaseImageBitmap(int Index) override { ReleaseImagePicture(Index); }
  void GetLastChange(int& Kind, int& I, int& J) override;

  // ---- published properties ----
  TScrollStyle ScrollBars() const { return FScrollBars; }
  virtual void SetScrollBars(TScrollStyle Value);
  TIEStoreType StoreType() const { return FStoreType; }
  void SetStoreType(TIEStoreType Value) { FStoreType = Value; }
  int ThumbWidth() const { return FThumbWidth; }
  void SetThumbWidth(int Value);
  int ThumbHeight() const { return FThumbHeight; }
  void SetThumbHeight(int Value);
  int HorizBorder() const { return FHorizBorder; }
  void SetHorizBorder(int Value);
  int VertBorder() const { return FVertBorder; }
  void SetVertBorder(int Value);
  int UpperGap() const { return FSetUpperGap; }
  void SetUpperGap(int Value);
  int BottomGap() const { return FSetBottomGap; }
  void SetBottomGap(int Value);
  bool VisibleSelection() const { return FVisibleSelection; }
  void SetVisibleSelection(bool Value);
  TIEMMouseInteract MouseInteract() const { return FMouseInteract; }
  virtual void SetMouseInteract(TIEMMouseInteract Value);
  TIEMKeyInteract KeyInteract() const { return FKeyInteract; }
  virtual void SetKeyInteract(TIEMKeyInteract Value);
  TIEMDisplayMode DisplayMode() const { return FDisplayMode; }
  void SetDisplayMode(TIEMDisplayMode Value);
  int GridWidth() const { return FGridWidth; }
  void SetGridWidth(int Value);
  int SelectionWidth() const { return FSelectionWidth; }
  void SetSelectionWidth(int Value);
  TColor SelectionColor() const { return FSelectionColor; }
  void SetSelectionColor(TColor Value);
  bool RemoveCorrupted() const { return FRemoveCorrupted; }
  void SetRemoveCorrupted(bool Value);
  bool DrawImageBackground() const { return FDrawImageBackground; }
  void SetDrawImageBackground(bool Value);
  int ImageCacheSize() const { return FImageCacheSize; }
  void SetImageCacheSize(int Value);
  TIETransitionType TransitionEffect() const { return FTransitionEffect; }
  void SetTransitionEffect(TIETransitionType Value) { FTransitionEffect = Value; }
  int TransitionDuration() const { return FTransitionDuration; }
  void SetTransitionDuration(int Value) { FTransitionDuration = Value; }
  TIEMStyle Style() const { return FStyle; }
  void SetStyle(TIEMStyle Value);
  TIESStyle SelectionStyle() const { return FSelectionStyle; }
  void SetSelectionStyle(TIESStyle Value);
  TColor ThumbnailsBackground() const { return FThumbsBackground; }
  void SetThumbnailsBackground(TColor Value) { FThumbsBackground = Value; }
  bool EnableMultiSelect() const { return FEnableMultiSelect; }
  void SetEnableMultiSelect(bool Value);
  TIEMultiSelectionOptions MultiSelectionOptions() const { return FMultiSelectionOptions; }
  void SetMultiSelectionOptions(TIEMultiSelectionOptions Value) { FMultiSelectionOptions = Value; }
  int ThumbnailsBorderWidth() const { return FThumbnailsBorderWidth; }
  void SetThumbnailsBorderWidth(int Value);
  TColor ThumbnailsBorderColor() const { return FThumbnailsBorderColor; }
  void SetThumbnailsBorderColor(TColor Value);
  bool ThumbnailsInternalBorder() const { return FThumbnailsInternalBorder; }
  void SetThumbnailsInternalBorder(bool Value);
  TColor ThumbnailsInternalBorderColor() const { return FThumbnailsInternalBorderColor; }
  void SetThumbnailsInternalBorderColor(TColor Value);
  TPicture* WallPaper() const { return FWallPaper.get(); }
  void SetWallPaper(TPicture* Value);
  TIEWallPaperStyle WallPaperStyle() const { return FWallPaperStyle; }
  void SetWallPaperStyle(TIEWallPaperStyle Value);
  int ThreadPoolSize() const { return FThreadPoolSize; }
  void SetThreadPoolSize(int Value) { FThreadPoolSize = Value; }
  bool EnableAlphaChannel() const { return FEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);
  TIEBackgroundStyle BackgroundStyle() const { return FBackgroundStyle; }
  void SetBackgroundStyle(TIEBackgroundStyle Value);
  TIEBackgroundStyle ThumbnailsBackgroundStyle() const { return FThumbnailsBackgroundStyle; }
  void SetThumbnailsBackgroundStyle(TIEBackgroundStyle Value);
  bool FlatScrollBars() const { return FFlatScrollBars; }
  void SetFlatScrollBars(bool Value);
  std::string ImageryVersion() const { return "3.0.3"; }
  void SetImageryVersion(const std::string&) {}

  // ---- events ----
  TIEViewChangeEvent OnViewChange;
  TIEImageIDRequestEvent OnImageIDRequest;
  TIEImageIDRequestExEvent OnImageIDRequestEx;
  TIEImageDrawEvent OnBeforeImageDraw;
  TIEImageDrawExEvent OnBeforeImageDrawEx;
  TIEImageDrawEvent OnImageDraw;
  TIEImageDraw2Event OnImageDraw2;
  TIEImageSelectEvent OnImageSelect, OnImageDeselect;
  TIEProgressEvent OnIOProgress;
  TIEDrawProgressEvent OnDrawProgress;
  TIEWrongImageEvent OnWrongImage;
  TNotifyEvent OnAllDisplayed;
  TIEPlayFrameEvent OnPlayFrame;

  // The stores (for tests and the benchmark).
  TIEVirtualImageList* PictureStore() const { return FImageList.get(); }
  TIEVirtualImageList* DisplayCache() const { return FCacheList.get(); }
  TIEImageInfo* ImageInfo(int idx) const;
  TCriticalSection& Lock() { return FThreadCS; }
  // A menu asked for from the keyboard opens over the selected thumbnail (its centre, kept
  // inside the client area), or at the top-left corner when nothing is selected.
  POINT KeyboardPopupPoint() override;
  // The view's own parameter record stays reachable beside the control's override below.
  using TIEView::CreateParams;

protected:
  void Paint() override;
  void WndProc(TMessage& Message) override;
  void CreateParams(TCreateParams& Params) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyUp(WORD& Key, TShiftState Shift) override;

private:
  friend class TIEStarter;
  friend class TIEMText;
  friend class TIEPrefetchBatch;

  // Stores a property value (only a new one with WhenChanged) and runs the full update.
  template <class T>
  void StoreAndUpdate(T& Field, const T& Value, bool WhenChanged = false) {
    if (WhenChanged && Field == Value) return;
    Field = Value;
    Update();
  }

  // ---- list helpers ----
  std::unique_ptr<TIEImageInfo> NewRecord();
  void FreeRecordPictures(TIEImageInfo* Info);
  void CreateStores();
  void ComputeCellPositions();
  void UpdateScrollBars();
  void ScrollMessage(bool Vertical, WPARAM WParam);
  void MouseWheelMessage(WPARAM WParam);
  // Shifts queued and running loads at or after idx by Delta (insertions +1, removals -1).
  void RenumberLoads(int idx, int Delta);
  // Scope of a user action: OnViewChange, OnImageSelect and OnImageDeselect are raised only then.
  struct TUserAction;

  // ---- layout helpers ----
  // Lays the cells out and sets the view and scroll bars (what Relayout does before it paints
  // everything); false when the grid cannot be laid out now.
  bool LayOut(bool DropDisplayThumbnails);
  // What the places of the cells on screen depend on.
  struct TLayoutStamp {
    uint64_t ListChanges;
    int Count, ThumbWidth, ThumbHeight, HorizBorder, VertBorder;
    TIEMDisplayMode DisplayMode;
    int ViewX, ViewY, ExtentX, ExtentY, ClientWidth, ClientHeight;
    bool operator==(const TLayoutStamp&) const = default;
  };
  TLayoutStamp LayoutStamp();
  // The selected image and the other selected ones.
  std::vector<int> SelectionCells() const;
  // After a selection change (Before: the selected cells before it): as Relayout(false), but
  // while the layout stays the one last painted, only the cells selected before or after it are
  // painted again.
  void RelayoutSelection(std::vector<int> Before);
  // Asks for paints of the selected cells (their marks follow the focus).
  void InvalidateSelectedCells();

  // ---- painting helpers ----
  void DrawCaption(TCanvas* Canvas, TIEMText* Text, const RECT& Band, bool Selected, int Kind,
                   int& Height);
  void ReleaseFarPictures(int FirstVisible, int LastVisible);
  // Paints Parts of the client area into the back buffer: the background there and every cell
  // that draws into them (all of the client area when the grid cannot be painted in parts).
  // Returns the bounds of what was painted.
  RECT PaintArea(TBitmap* Bitmap, std::vector<RECT> Parts);
  // Keeps the rectangles of the update region for the paint that is about to begin.
  void TakeUpdateParts();
  // The view moved DY pixels down (up when negative): the back buffer's rows move with the cells,
  // and only the rows the move uncovered, and the parts that were waiting for a paint (moved
  // along), are painted anew; the next paint shows the whole back buffer. Anything the back
  // buffer may not hold, or a grid that cannot be painted in parts, is painted whole.
  void InvalidateScrolled(int DY);
  // Whether a paint may redraw only part of the client area over the last one.
  bool CanPaintPart();
  // How far a cell's drawing reaches outside its cell: at most (CellMargin), and for image idx
  // in its present state (selection mark, focus rectangle, border).
  int CellMargin() const;
  int CellMarginOf(int idx);
  // The client rectangle of Info's cell grown by Margin on every side, the view at ViewX, ViewY.
  RECT CellRect(const TIEImageInfo* Info, int ViewX, int ViewY, int Margin) const;
  // Asks for paints of the cells on screen that wait for a picture which can now be stored:
  // decoded by the paint's workers (in display order, up to the first still decoding), or
  // waiting for no running decoding at all.
  void InvalidateReadyCells();
  // Forgets the picture fitted to Info's cell.
  static void DropShownPicture(TIEImageInfo* Info);

  // ---- loading helpers ----
  void ThumbnailParams(TIOParamsVals* Params) const;
  // Takes the parameter set, background and picture of a finished load into image idx
  // (CreateInput: make the multi-image input when there is none yet).
  void TakeLoadedPicture(int idx, TImageryIO* IO, TIEBitmap* Picture, bool CreateInput);
  bool ExplicitLoad(int idx, const std::function<void(TImageryIO*)>& Load, int ImageIndex);
  void StartPrefetch(const std::vector<int>& Indexes);
  void EndPrefetch();
  // With a paint wait limit: whether the paint leaves Info's cell empty for now (its decoding
  // did not finish by Deadline, it waits for the running batch, or the paint has spent its time:
  // Deadline has passed, or after its first stored picture the painting thread has worked a
  // fifth of the wait limit since the paint began).
  bool PaintMayLeaveCell(TIEImageInfo* Info, std::chrono::steady_clock::time_point Deadline);
  // Whether the paint left a cell whose picture had finished (then a later paint stores it);
  // clears the mark.
  bool TakeLeftFinishedCells();
  void ForgetPrefetch(TIEImageInfo* Info);
  int DecodeThreadCount() const;
  // Copies the view origin and the control size for the loader thread's visibility tests.
  void UpdateScreenSnapshot();
  // The cells on screen now, in display order, after refreshing that snapshot.
  std::vector<int> CellsOnScreen();
  void PruneQueue();
  void PruneInFlight(std::vector<TImageryIO*>& ToFree);
  void StartQueuedLoads();
  void FreeIOs(std::vector<TImageryIO*>& IOs);
  bool InLookAhead(int idx) const;
  void FreeFetchedSelection();

  // ---- selection helpers ----
  // Makes the selection the range from image From to the image at (X, Y), as Shift-click does.
  void SelectRangeFrom(int From, int X, int Y);

  std::vector<std::unique_ptr<TIEImageInfo>> FImageInfo;
  std::vector<int> FMultiSelectedImages;
  int FSelectedItem = -1;
  TIEBitmap* FSelectedBitmap = nullptr;  // fetched picture of the selected image
  int FViewX = 0, FViewY = 0;
  int FExtentX = 0, FExtentY = 0;
  double FHSVX1 = 1.0, FHSVY1 = 1.0;  // scroll scales, pixels per scroll-bar unit
  TIEScrollBarParams FVScrollBarParams, FHScrollBarParams;
  std::unique_ptr<TIEBitmap> FBackBuffer;
  TImageryIO* FIO = nullptr;           // own IO, owned by the grid (component owner)
  std::vector<TImageryIO*> FFrameIOs;  // per multi-frame file, owned by the grid
  TImageryMIO* FMIO = nullptr;
  TImageryProc* FProc = nullptr;
  std::unique_ptr<TIEVirtualImageList> FImageList, FCacheList;
  std::vector<int> FLoadQueue;
  std::vector<TImageryIO*> FInFlight;
  std::vector<int> FLookAhead;
  std::unique_ptr<TIEStarter> FStarter;
  TCriticalSection FThreadCS;
  // Ended without waiting for its decoding threads (TIEPrefetchBatch::Abandon).
  std::unique_ptr<TIEPrefetchBatch, TIEPrefetchBatchEnd> FPrefetch;
  bool FLeftFinishedCells = false;  // PaintMayLeaveCell left a finished picture for later
  // The painting thread's CPU time when the paint under way began, and the pictures it let the
  // paint store (PaintMayLeaveCell).
  double FPaintCpuStart = 0;
  int FPaintStoredCells = 0;
  int FLockPaint = 0;
  bool FUpdating = false;
  std::atomic<bool> FDestroying{false};  // read by finishing loads on their workers
  int FUserAction = 0;
  int FChangedKind = 0, FChangedIndex = 0, FChangedIndex2 = 0;
  int FUpperGap = 0, FBottomGap = 0;        // active
  int FSetUpperGap = 0, FSetBottomGap = 0;  // as set through the properties
  bool FEnableImageCaching = true, FFillThumbnail = true, FShowText = true;
  bool FAllDisplayed = false;
  bool FParallelDecoding = true;
  int FPaintWaitLimit = 0;
  int FDecodeThreads = 0;
  int FPaintedCells = 0;
  int FCellsFittedInPaint = 0;
  // The picture area of the last cell drawn (after OnBeforeImageDrawEx and the captions), which
  // the decoding workers fit pictures to ahead of their paint.
  struct {
    int Width = 0, Height = 0;
  } FPictureArea;
  std::vector<RECT> FUpdateParts;  // the update region of the paint under way
  // Whether the back buffer holds the last paint of everything (a paint skipped while painting
  // is locked leaves it behind), whether the paint under way is the window's own (WM_PAINT), and
  // whether that paint shows the whole back buffer, whose rows a scroll moved.
  bool FBackBufferCurrent = false;
  bool FPaintingWindow = false;
  bool FShowWholeBackBuffer = false;
  // Set while the wheel or the vertical scroll bar moves the view (InvalidateScrolled).
  bool FScrollMovesBackBuffer = false;
  // The rows a paint of parts keeps of the back buffer around them (kept between paints: a
  // fresh block of a screen's size each time was cleared page by page by the system).
  std::unique_ptr<uint8_t[]> FSavedRows;
  size_t FSavedRowsSize = 0;
  // Insertions and removals of images, and the layout the last paint of everything was asked for.
  uint64_t FListChanges = 0;
  TLayoutStamp FLaidOut{};
  bool FLaidOutValid = false;
  // The view origin and control size as last seen by the user-interface thread (under the lock):
  // what IsCellOnScreen tests, so that the loader thread never reads the live values.
  struct {
    int ViewX = 0, ViewY = 0, Width = 0, Height = 0;
  } FScreen;

  // Properties.
  TScrollStyle FScrollBars = ssBoth;
  TIEStoreType FStoreType = ietNormal;
  int FThumbWidth = 100, FThumbHeight = 100;
  int FHorizBorder = 4, FVertBorder = 4;
  bool FVisibleSelection = true;
  TIEMMouseInteract FMouseInteract{mmiSelect};
  TIEMKeyInteract FKeyInteract{mkiMoveSelected};
  TIEMDisplayMode FDisplayMode = mdGrid;
  TIEMDisplayMode FSavedDisplayMode = mdGrid;
  int FGridWidth = 0;
  int FSelectionWidth = 2;
  TColor FSelectionColor = 16752800;  // $FFA0A0, a light blue
  bool FRemoveCorrupted = false;
  bool FDrawImageBackground = false;
  int FImageCacheSize = 10;
  TIETransitionType FTransitionEffect = iettNone;
  int FTransitionDuration = 1000;
  TIEMStyle FStyle = iemsACD;
  TIESStyle FSelectionStyle = iessAround;
  TColor FThumbsBackground = clBtnFace;
  bool FEnableMultiSelect = false;
  TIEMultiSelectionOptions FMultiSelectionOptions;
  int FThumbnailsBorderWidth = 0;
  TColor FThumbnailsBorderColor = clBtnFace;
  bool FThumbnailsInternalBorder = false;
  TColor FThumbnailsInternalBorderColor = clBlack;
  std::unique_ptr<TPicture> FWallPaper;
  TIEWallPaperStyle FWallPaperStyle = iewoNormal;
  int FThreadPoolSize = 5;
  bool FEnableAlphaChannel = true;
  TIEBackgroundStyle FBackgroundStyle = iebsSolid;
  TIEBackgroundStyle FThumbnailsBackgroundStyle = iebsSolid;
  bool FFlatScrollBars = false;
  TIEProgressEvent FOnProgress;
  TNotifyEvent FOnFinishWork;

  // Selection and mouse state.
  bool FAddMode = false, FKeepMode = false, FSelectionChanged = false;
  bool FMouseDownPending = false, FDblClickPending = false, FDragging = false,
       FShiftRangeDone = false;
  bool FDragStarted = false;  // a drag began since the button went down
  // The press was on an image already selected (it may start a drag of the whole selection),
  // and the pointer has since moved further than a click may wander.
  bool FDownOnSelected = false, FMovedSinceDown = false;
  int FDownX = 0, FDownY = 0, FDownViewX = 0, FDownViewY = 0;
  int FDownImage = -1, FLastImage = -1, FAnchor = -1;
  // Play state.
  bool FPlaying = false, FPlayStepRunning = false, FPlayLoop = true;
  UINT_PTR FPlayTimer = 0;
  int FFrame = 0, FSavedSelectedItem = -1;
};
