// The thumbnail grid: image list, properties, layout, scrolling and messages (see iemview.h).
#include "imaging/views/iemview.h"

#include <algorithm>
#include <cstdlib>

#include "imaging/core/imageryproc.h"
#include "imaging/views/iegdiplus.h"
#include "imaging/views/iemview_internal.h"
#include "imaging/views/ievirtualimagelist.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/forms.h"

// Keeps a list of image records, places them as thumbnail cells, and turns property changes,
// scrolling and window messages into layout and repainting. A record holds handles into two
// stores, one for the pictures and one for the thumbnails made for display, plus three caption
// texts. An insertion ends playback, changes the list under FThreadCS, renumbers the waiting and
// running loads, tells the listeners and ends in Relayout. Relayout has LayOut compute the cells,
// pull the view back into range and set the scroll bars, then invalidates the window. Cell
// positions are in content pixels; subtracting FViewX and FViewY gives window coordinates.
ORV_CLASS_IMPL(TIEMText, TObject)
ORV_CLASS_IMPL(TImageryMView, TIEView)

// ---------------------------------------------------------------- TIEMText

TIEMText::TIEMText(TComponent* Owner, uint8_t Position)
    : FFont(std::make_unique<TFont>()), FBackground(clBtnFace), FOwner(Owner), FPosition(Position) {
  // The font is copied, so a later change of the grid's font does not reach texts that already
  // exist. With an owner that is not a grid the text keeps a default font and clBtnFace.
  if (auto* grid = dynamic_cast<TImageryMView*>(Owner)) {
    FFont->Assign(grid->Font());
    FBackground = grid->Background();
  }
}

TIEMText::~TIEMText() = default;

// A caption can widen the gap reserved for it: position 0 the upper gap, position 1 the bottom
// gap, any other position neither. The gaps are shared by the whole grid and are only raised here,
// so a shorter or empty caption leaves them as they are. Nothing is laid out or repainted from
// here.
void TIEMText::SetCaption(const std::string& Value) {
  if (auto* grid = dynamic_cast<TImageryMView*>(FOwner)) {
    // Measured on the back buffer's canvas, the canvas the captions are drawn on.
    TCanvas* canvas = grid->FBackBuffer->GetCanvas();
    // The font has to be on the canvas before TextHeight, which measures with the font selected
    // there.
    canvas->Font()->Assign(FFont.get());
    const int h = canvas->TextHeight(Value);
    // With a text height of 13 the upper gap becomes 15; a second caption of the same height finds
    // 15 and changes nothing. A bottom caption in style iemsACD would set 17 instead.
    if (FPosition == 0 && grid->FUpperGap < h + 2) grid->FUpperGap = h + 2;
    if (FPosition == 1 && grid->FBottomGap < h + 2)
      grid->FBottomGap = grid->FStyle == iemsACD ? h + 4 : h + 2;
  }
  FCaption = Value;
}

// ---------------------------------------------------------------- creation

TImageryMView::TImageryMView(TComponent* AOwner) : TIEView(AOwner) {
  // Captions are measured on this bitmap's canvas (see TIEMText::SetCaption), so the back buffer
  // must exist before any record gets a caption. One pixel is enough for measuring.
  FBackBuffer = std::make_unique<TIEBitmap>();
  FBackBuffer->SetLocation(ieTBitmap);
  FBackBuffer->Allocate(1, 1, ie24RGB);
  FWidth = 180;
  FHeight = 90;
  FIO = new TImageryIO(this);
  CreateStores();
  FWallPaper = std::make_unique<TPicture>();
  // Made last, so the starter is handed a grid whose stores already exist.
  FStarter = std::make_unique<TIEStarter>(this);
}

TImageryMView::~TImageryMView() {
  // From here on LayOut returns false, so calls made while the grid is being taken down neither
  // lay out nor repaint.
  FDestroying = true;
  if (FPlayTimer != 0 && HandleAllocated()) KillTimer(FHandle, FPlayTimer);
  FPlayTimer = 0;
  // Done while the records still exist, since the selection is kept as indexes into them.
  ClearSelection();
  // No load may still run when the grid goes: the loader thread ends first, then every running
  // load is cancelled and waited for before its IO component and target are freed.
  FStarter->Stop();
  CancelLoads();
  std::vector<TImageryIO*> running;
  {
    TIELock lock(FThreadCS);
    // The list is taken over under the lock, but FreeIOs waits after the lock is released, so a
    // load that needs the lock to finish can still get it.
    running.swap(FInFlight);
    FLoadQueue.clear();
  }
  FreeIOs(running);
  FPrefetch.reset();
  FStarter.reset();
  FreeFrameIOs();
  delete FMIO;
  FMIO = nullptr;
  delete FProc;
  FProc = nullptr;
  {
    TIELock lock(FThreadCS);
    // The records go before the stores: FreeRecordPictures hands their pictures back to FImageList
    // and FCacheList, which are reset just below.
    while (!FImageInfo.empty()) {
      FreeRecordPictures(FImageInfo.back().get());
      FImageInfo.pop_back();
    }
  }
  FWallPaper.reset();
  FImageList.reset();
  FCacheList.reset();
  delete FIO;
  FIO = nullptr;
}

// Builds both stores, file-backed except in the designer. Clear calls this again to start with
// empty stores, so any setting a store must have belongs here; the cache limit is applied again
// for that reason. The limit goes to the picture store and not to the thumbnail store.
void TImageryMView::CreateStores() {
  const bool inFile = !ComponentState().Contains(csDesigning);
  FImageList = std::make_unique<TIEVirtualImageList>("ILIST", inFile);
  FImageList->SetLimit(FImageCacheSize);
  FCacheList = std::make_unique<TIEVirtualImageList>("ICACHE", inFile);
}

void TImageryMView::CreateParams(TCreateParams& Params) {
  TIEView::CreateParams(Params);
  // Windows sends WM_LBUTTONDBLCLK only to window classes with this style; without it WndProc
  // would never set FDblClickPending.
  Params.WindowClass.style |= CS_DBLCLKS;
}

// Registers the properties and events under text names, so renaming a C++ accessor leaves the
// published name as it was. Colour properties and events are also given their type name as text,
// and set properties get a type built from their item type.
void TImageryMView::Publish(TPublisher<TImageryMView>& P) {
  using G = TImageryMView;
  P.Prop("Background", &G::Background, &G::SetBackground).Type("TColor").Default(clBtnFace);
  P.Prop("ScrollBars", &G::ScrollBars, &G::SetScrollBars).Default(ssBoth);
  P.Prop("StoreType", &G::StoreType, &G::SetStoreType).Default(ietNormal);
  P.Prop("ThumbWidth", &G::ThumbWidth, &G::SetThumbWidth).Default(100);
  P.Prop("ThumbHeight", &G::ThumbHeight, &G::SetThumbHeight).Default(100);
  P.Prop("HorizBorder", &G::HorizBorder, &G::SetHorizBorder).Default(4);
  P.Prop("VertBorder", &G::VertBorder, &G::SetVertBorder).Default(4);
  P.Prop("UpperGap", &G::UpperGap, &G::SetUpperGap).Default(0);
  P.Prop("BottomGap", &G::BottomGap, &G::SetBottomGap).Default(0);
  P.Prop("VisibleSelection", &G::VisibleSelection, &G::SetVisibleSelection).Default(true);
  P.Prop("MouseInteract", &G::MouseInteract, &G::SetMouseInteract)
      .Type(SetTypeInfo("TIEMMouseInteract", TypeInfo<TIEMMouseInteractItem>()))
      .Default(TIEMMouseInteract{mmiSelect});
  P.Prop("KeyInteract", &G::KeyInteract, &G::SetKeyInteract)
      .Type(SetTypeInfo("TIEMKeyInteract", TypeInfo<TIEMKeyInteractItem>()))
      .Default(TIEMKeyInteract{mkiMoveSelected});
  P.Prop("DisplayMode", &G::DisplayMode, &G::SetDisplayMode).Default(mdGrid);
  // A grid width of 0 puts the images in one endless row, and -1 fits the columns to the client
  // width (see ColumnCount and ComputeCellPositions).
  P.Prop("GridWidth", &G::GridWidth, &G::SetGridWidth).Default(0);
  P.Prop("SelectionWidth", &G::SelectionWidth, &G::SetSelectionWidth).Default(2);
  P.Prop("SelectionColor", &G::SelectionColor, &G::SetSelectionColor)
      .Type("TColor")
      .Default(16752800);
  P.Prop("RemoveCorrupted", &G::RemoveCorrupted, &G::SetRemoveCorrupted).Default(false);
  P.Prop("DrawImageBackground", &G::DrawImageBackground, &G::SetDrawImageBackground).Default(false);
  P.Prop("ImageCacheSize", &G::ImageCacheSize, &G::SetImageCacheSize).Default(10);
  P.Prop("TransitionEffect", &G::TransitionEffect, &G::SetTransitionEffect).Default(iettNone);
  P.Prop("TransitionDuration", &G::TransitionDuration, &G::SetTransitionDuration).Default(1000);
  P.Prop("Style", &G::Style, &G::SetStyle).Default(iemsACD);
  P.Prop("SelectionStyle", &G::SelectionStyle, &G::SetSelectionStyle).Default(iessAround);
  P.Prop("ThumbnailsBackground", &G::ThumbnailsBackground, &G::SetThumbnailsBackground)
      .Type("TColor")
      .Default(clBtnFace);
  P.Prop("EnableMultiSelect", &G::EnableMultiSelect, &G::SetEnableMultiSelect).Default(false);
  P.Prop("MultiSelectionOptions", &G::MultiSelectionOptions, &G::SetMultiSelectionOptions)
      .Type(SetTypeInfo("TIEMultiSelectionOptions", TypeInfo<TIEMultiSelectionOption>()))
      .Default(TIEMultiSelectionOptions{});
  P.Prop("ThumbnailsBorderWidth", &G::ThumbnailsBorderWidth, &G::SetThumbnailsBorderWidth)
      .Default(0);
  P.Prop("ThumbnailsBorderColor", &G::ThumbnailsBorderColor, &G::SetThumbnailsBorderColor)
      .Type("TColor")
      .Default(clBtnFace);
  P.Prop("ThumbnailsInternalBorder", &G::ThumbnailsInternalBorder, &G::SetThumbnailsInternalBorder)
      .Default(false);
  P.Prop("ThumbnailsInternalBorderColor", &G::ThumbnailsInternalBorderColor,
         &G::SetThumbnailsInternalBorderColor)
      .Type("TColor")
      .Default(clBlack);
  P.Prop("WallPaper", &G::WallPaper, &G::SetWallPaper);
  P.Prop("WallPaperStyle", &G::WallPaperStyle, &G::SetWallPaperStyle).Default(iewoNormal);
  P.Prop("ThreadPoolSize", &G::ThreadPoolSize, &G::SetThreadPoolSize).Default(5);
  P.Prop("EnableAlphaChannel", &G::EnableAlphaChannel, &G::SetEnableAlphaChannel).Default(true);
  P.Prop("BackgroundStyle", &G::BackgroundStyle, &G::SetBackgroundStyle).Default(iebsSolid);
  P.Prop("ThumbnailsBackgroundStyle", &G::ThumbnailsBackgroundStyle,
         &G::SetThumbnailsBackgroundStyle)
      .Default(iebsSolid);
  P.Prop("FlatScrollBars", &G::FlatScrollBars, &G::SetFlatScrollBars).Default(false);
  P.Prop("ImageryVersion", &G::ImageryVersion, &G::SetImageryVersion);
  P.Event("OnViewChange", &G::OnViewChange).Type("TViewChangeEvent");
  P.Event("OnImageIDRequest", &G::OnImageIDRequest).Type("TIEImageIDRequestEvent");
  P.Event("OnImageIDRequestEx", &G::OnImageIDRequestEx).Type("TIEImageIDRequestExEvent");
  P.Event("OnBeforeImageDraw", &G::OnBeforeImageDraw).Type("TIEImageDrawEvent");
  P.Event("OnBeforeImageDrawEx", &G::OnBeforeImageDrawEx).Type("TIEImageDrawEventEx");
  P.Event("OnImageDraw", &G::OnImageDraw).Type("TIEImageDrawEvent");
  P.Event("OnImageDraw2", &G::OnImageDraw2).Type("TIEImageDraw2Event");
  P.Event("OnImageSelect", &G::OnImageSelect).Type("TIEImageSelectEvent");
  P.Event("OnImageDeselect", &G::OnImageDeselect).Type("TIEImageSelectEvent");
  P.Event("OnIOProgress", &G::OnIOProgress).Type("TIEProgressEvent");
  P.Event("OnDrawProgress", &G::OnDrawProgress).Type("TIEMProgressEvent");
  P.Event("OnWrongImage", &G::OnWrongImage).Type("TIEWrongImageEvent");
  P.Event("OnAllDisplayed", &G::OnAllDisplayed).Type("TNotifyEvent");
  P.Event("OnPlayFrame", &G::OnPlayFrame).Type("TIEPlayFrameEvent");
  // These two go through accessors, unlike the events above, because the setters also pass the
  // handler on to the companion components that already exist.
  P.Prop("OnProgress", &G::GetOnProgress, &G::SetOnProgress).Type("TIEProgressEvent");
  P.Prop("OnFinishWork", &G::GetOnFinishWork, &G::SetOnFinishWork).Type("TNotifyEvent");
}

// ---------------------------------------------------------------- image list

std::unique_ptr<TIEImageInfo> TImageryMView::NewRecord() {
  auto r = std::make_unique<TIEImageInfo>();
  r->Parent = this;
  r->Background = Background();
  r->TopText = std::make_unique<TIEMText>(this, 0);
  r->BottomText = std::make_unique<TIEMText>(this, 1);
  r->InfoText = std::make_unique<TIEMText>(this, 2);
  return r;
}

// Returns null for an index outside the list, and the accessors below rely on that. The list holds
// pointers, so inserting or removing other images does not move a record; the pointer stays good
// until its own image is removed.
TIEImageInfo* TImageryMView::ImageInfo(int idx) const {
  if (idx < 0 || idx >= GetImageCount()) return nullptr;
  return FImageInfo[static_cast<size_t>(idx)].get();
}

// Waiting loads are kept as plain indexes and running ones carry their index in Tag, so both must
// follow the list or a picture would land in the wrong cell. Inserting at 2 turns waiting loads 1,
// 2, 5 into 1, 3, 6. The callers hold FThreadCS, so list and indexes change together.
void TImageryMView::RenumberLoads(int idx, int Delta) {
  for (int& q : FLoadQueue)
    if (q >= idx) q += Delta;
  for (TImageryIO* io : FInFlight)
    if (io->Tag >= idx) io->Tag += Delta;
}

// Inserts an empty record without calling SelectIndex. A negative index inserts at the front,
// whereas InsertImage appends for it; an index past the end appends in both.
void TImageryMView::InsertImageKeepSelection(int idx) {
  SetPlaying(false);
  {
    TIELock lock(FThreadCS);
    if (idx < 0) idx = 0;
    if (idx < GetImageCount()) {
      FImageInfo.insert(FImageInfo.begin() + idx, NewRecord());
      RenumberLoads(idx, +1);
    } else {
      FImageInfo.push_back(NewRecord());
      idx = GetImageCount() - 1;
    }
    ++FListChanges;
  }
  // The change must be recorded before CallListeners, which sets the kind back to 0 when the
  // listeners have been told. Kind 1 stands for an insertion, kind 2 for a removal.
  FChangedKind = 1;
  FChangedIndex = idx;
  FChangedIndex2 = 0;
  CallListeners();
  Relayout(false);
}

// Inserts an empty record and selects it. An index outside the list, negative ones included,
// appends.
void TImageryMView::InsertImage(int idx) {
  SetPlaying(false);
  {
    TIELock lock(FThreadCS);
    if (idx >= 0 && idx < GetImageCount()) {
      FImageInfo.insert(FImageInfo.begin() + idx, NewRecord());
      RenumberLoads(idx, +1);
    } else {
      FImageInfo.push_back(NewRecord());
      idx = GetImageCount() - 1;
    }
    ++FListChanges;
  }
  // Done after the lock is released and before the listeners are told, so they find the new image
  // already selected.
  SelectIndex(idx);
  FChangedKind = 1;
  FChangedIndex = FSelectedItem;
  FChangedIndex2 = 0;
  CallListeners();
  Relayout(false);
}

// The current count is one past the last index, so InsertImage takes its appending branch. The new
// image is selected as well.
int TImageryMView::AppendImage() {
  InsertImage(GetImageCount());
  return GetImageCount() - 1;
}

// The stores own the pictures and the record only refers to them. Clearing each reference after
// the delete lets this run twice on one record without deleting anything twice.
void TImageryMView::FreeRecordPictures(TIEImageInfo* Info) {
  DropShownPicture(Info);
  if (Info->Image != nullptr) FImageList->Delete(Info->Image);
  Info->Image = nullptr;
  if (Info->CacheImage != nullptr) FCacheList->Delete(Info->CacheImage);
  Info->CacheImage = nullptr;
}

// Removes one image and tells the listeners, but leaves the layout to the caller, so Clear can
// remove many without laying out after each. Returns false, with nothing changed, for an index
// outside the list.
bool TImageryMView::RemoveImage(int idx) {
  if (idx < 0 || idx >= GetImageCount()) return false;
  SetPlaying(false);
  // Must run while idx still names this image; after the erase the same number belongs to the next
  // one.
  DropPendingLoad(idx);
  // Remembered before ClearSelection, because the selection is put back by index once the list has
  // closed up.
  const int s = FSelectedItem;
  ClearSelection();
  {
    TIELock lock(FThreadCS);
    TIEImageInfo* info = FImageInfo[static_cast<size_t>(idx)].get();
    // The prefetch has to let go of the record before the erase below frees it.
    ForgetPrefetch(info);
    FreeRecordPictures(info);
    FImageInfo.erase(FImageInfo.begin() + idx);
    ++FListChanges;
    // Indexes after the removed one move down by one. After removing 2, waiting load 5 becomes 4
    // and load 1 stays.
    RenumberLoads(idx + 1, -1);
  }
  const int count = GetImageCount();
  if (s != -1) {
    // With five images and 3 selected, removing 1 selects 2, the same picture at its new index.
    // Removing 3 itself selects 3 again, now the picture that followed it. With the last image, 4,
    // selected and removed, the new last one, 3, is selected. An emptied list is left without a
    // selection.
    if (idx != s || idx < count)
      SelectIndex(idx < s ? s - 1 : s);
    else if (count > 0)
      SelectIndex(count - 1);
  }
  FChangedKind = 2;
  FChangedIndex = idx;
  FChangedIndex2 = 0;
  CallListeners();
  return true;
}

void TImageryMView::DeleteImage(int idx) {
  if (RemoveImage(idx)) Relayout(false);
}

// Loads are cancelled first so that none is left for a record about to go. The listeners hear of
// each removal, and one layout follows at the end.
void TImageryMView::Clear() {
  DeselectNone();
  CancelLoads();
  // Counting down keeps the remaining indexes valid, and no record has to be shifted in the list.
  for (int i = GetImageCount() - 1; i >= 0; --i) RemoveImage(i);
  {
    TIELock lock(FThreadCS);
    FImageList.reset();
    FCacheList.reset();
    // Fresh stores replace the old ones under the same lock, so no thread that takes the lock can
    // meet a null store.
    CreateStores();
  }
  FreeFrameIOs();
  Update();
}

void TImageryMView::SetImageFileName(int idx, const std::string& Name) {
  TIELock lock(FThreadCS);
  TIEImageInfo* info = ImageInfo(idx);
  if (info == nullptr) return;
  info->Name = Name;
  // A new name discards the numeric ID; -1 means that there is none.
  info->ID = -1;
}

std::string TImageryMView::GetImageFileName(int idx) const {
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr ? info->Name : std::string();
}

void TImageryMView::SetImageBackground(int idx, TColor Color) {
  TIEImageInfo* info = ImageInfo(idx);
  if (info == nullptr) return;
  info->Background = Color;
  // Relayout(false) keeps the display thumbnails, so this one is dropped by hand; otherwise the
  // one made before the colour changed would stay in use.
  DropDisplayThumbnail(idx);
  Relayout(false);
}

void TImageryMView::SetImageDelay(int idx, int Milliseconds) {
  if (TIEImageInfo* info = ImageInfo(idx)) info->DTime = Milliseconds;
}

int TImageryMView::GetImageDelay(int idx) const {
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr ? info->DTime : 0;
}

void TImageryMView::SetImageID(int idx, int ID) {
  if (TIEImageInfo* info = ImageInfo(idx)) info->ID = ID;
}

// Gives -1 both for an image without an ID and for an index outside the list.
int TImageryMView::GetImageID(int idx) const {
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr ? info->ID : -1;
}

TIEMText* TImageryMView::GetImageTopText(int idx) const {
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr ? info->TopText.get() : nullptr;
}

TIEMText* TImageryMView::GetImageBottomText(int idx) const {
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr ? info->BottomText.get() : nullptr;
}

TIEMText* TImageryMView::GetImageInfoText(int idx) const {
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr ? info->InfoText.get() : nullptr;
}

void TImageryMView::SetImageBottomText(int Index, const std::string& Text) {
  if (TIEMText* t = GetImageBottomText(Index)) t->SetCaption(Text);
}

int TImageryMView::GetImageRow(int idx) const {
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr ? info->Row : 0;
}

int TImageryMView::GetImageCol(int idx) const {
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr ? info->Col : 0;
}

int TImageryMView::GetImageX(int idx) const {
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr ? info->X : 0;
}

int TImageryMView::GetImageY(int idx) const {
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr ? info->Y : 0;
}

// The size is kept with the stored picture, not in the record, so the call does nothing for an
// image that has no picture yet. The matching getters return 0 in that case.
void TImageryMView::SetImageOriginalWidth(int idx, int Width) {
  TIELock lock(FThreadCS);
  TIEImageInfo* info = ImageInfo(idx);
  if (info != nullptr && info->Image != nullptr) FImageList->SetOriginalWidth(info->Image, Width);
}

void TImageryMView::SetImageOriginalHeight(int idx, int Height) {
  TIELock lock(FThreadCS);
  TIEImageInfo* info = ImageInfo(idx);
  if (info != nullptr && info->Image != nullptr) FImageList->SetOriginalHeight(info->Image, Height);
}

int TImageryMView::GetImageOriginalWidth(int idx) {
  TIELock lock(FThreadCS);
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr && info->Image != nullptr ? FImageList->GetOriginalWidth(info->Image) : 0;
}

int TImageryMView::GetImageOriginalHeight(int idx) {
  TIELock lock(FThreadCS);
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr && info->Image != nullptr ? FImageList->GetOriginalHeight(info->Image) : 0;
}

int TImageryMView::GetImageWidth(int idx) {
  TIELock lock(FThreadCS);
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr && info->Image != nullptr ? FImageList->GetWidth(info->Image) : 0;
}

int TImageryMView::GetImageHeight(int idx) {
  TIELock lock(FThreadCS);
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr && info->Image != nullptr ? FImageList->GetHeight(info->Image) : 0;
}

// Tells whether the picture itself is in the store. HasDisplayThumbnail asks about the version
// made for display, which can be dropped while the stored picture stays.
bool TImageryMView::HasStoredPicture(int idx) const {
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr && info->Image != nullptr;
}

bool TImageryMView::HasDisplayThumbnail(int idx) const {
  TIEImageInfo* info = ImageInfo(idx);
  return info != nullptr && info->CacheImage != nullptr;
}

void TImageryMView::DropDisplayThumbnail(int idx) {
  TIELock lock(FThreadCS);
  TIEImageInfo* info = ImageInfo(idx);
  if (info == nullptr) return;
  // The shown picture is dropped even when there is no cached thumbnail, so this comes before the
  // check below.
  DropShownPicture(info);
  if (info->CacheImage == nullptr) return;
  FCacheList->Delete(info->CacheImage);
  info->CacheImage = nullptr;
}

void TImageryMView::DropAllDisplayThumbnails() {
  for (int i = 0; i < GetImageCount(); ++i) DropDisplayThumbnail(i);
}

void TImageryMView::SetEnableImageCaching(bool Value) {
  FEnableImageCaching = Value;
  if (!Value) {
    // Update would drop the thumbnails too, but only if LayOut gets past its checks. Dropping them
    // here works even while painting is locked or there is no window yet.
    DropAllDisplayThumbnails();
    Update();
  }
}

void TImageryMView::SetFillThumbnail(bool Value) { StoreAndUpdate(FFillThumbnail, Value); }

void TImageryMView::SetShowText(bool Value) { StoreAndUpdate(FShowText, Value); }

void TImageryMView::ReserveStorage(int Width, int Height, int Count, int BitsPerPixel) {
  TIELock lock(FThreadCS);
  // The store takes the bit depth before the count, the other way round from this method.
  FImageList->ReserveSpace(Width, Height, BitsPerPixel, Count);
}

// The kind goes back to 0 once the listeners have run, so a later call made for a plain layout is
// not taken for another insertion or removal.
void TImageryMView::CallListeners() {
  TIEView::CallListeners();
  FChangedKind = 0;
}

// Meant to be called from inside a listener: afterwards Kind reads 0, while the two indexes keep
// their last values.
void TImageryMView::GetLastChange(int& Kind, int& I, int& J) {
  Kind = FChangedKind;
  I = FChangedIndex;
  J = FChangedIndex2;
}

// ---------------------------------------------------------------- layout

int TImageryMView::ColumnCount() {
  if (FGridWidth != -1) return FGridWidth;
  return (ClientWidth() - FHorizBorder) / (FHorizBorder + FThumbWidth);
}

// Fills the rows from left to right and measures the whole content. With three columns, a border
// of 4 and thumbnails of 100, x is 4, 108 and 212 and the width 212 + 104 = 316, the closing
// border included. In mdSingle every image sits at 0, 0. An empty list still gets the extent of
// one cell.
void TImageryMView::ComputeCellPositions() {
  FExtentX = 0;
  FExtentY = 0;
  const int C = ColumnCount();
  int col = 0, row = 0;
  for (auto& info : FImageInfo) {
    int x = col * (FThumbWidth + FHorizBorder), y = row * (FThumbHeight + FVertBorder);
    if (FDisplayMode == mdGrid) {
      x += FHorizBorder;
      y += FVertBorder;
    }
    info->X = x;
    info->Y = y;
    info->Row = row;
    info->Col = col;
    FExtentX = std::max(FExtentX, x);
    FExtentY = std::max(FExtentY, y);
    ++col;
    // The column has already been advanced and is at least 1, so a column count of 0 or less never
    // matches and the row never ends.
    if (FDisplayMode == mdSingle || col == C) {
      col = 0;
      if (FDisplayMode == mdGrid) ++row;
    }
  }
  FExtentX += FThumbWidth + FHorizBorder;
  FExtentY += FThumbHeight + FVertBorder;
}

// Turns a window point into an image index by dividing by the cell pitch, then checks the result
// against the stored cell. In mdSingle the current frame answers for any point.
int TImageryMView::ImageAtPos(int x, int y) {
  if (FDisplayMode == mdSingle) return FFrame;
  const int C = ColumnCount();
  const int row = (y + FViewY) / (FVertBorder + FThumbHeight);
  const int col = (x + FViewX) / (FHorizBorder + FThumbWidth);
  const int idx = col + row * C;
  // Only a real cell under the point answers; everything else (a negative index from a negative
  // column count included) is -1.
  if (idx < 0 || idx >= GetImageCount()) return -1;
  // The division alone is not enough: it counts the borders as part of a cell. Right of the last
  // of three columns it also gives column 3, hence index 3, which really lies in the next row; the
  // rectangle check rejects both.
  TIEImageInfo* info = FImageInfo[static_cast<size_t>(idx)].get();
  const int left = info->X - FViewX, top = info->Y - FViewY;
  if (x >= left && x <= left + FThumbWidth - 1 && y >= top && y <= top + FThumbHeight) return idx;
  return -1;
}

int TImageryMView::ImageAtGridPos(int row, int col) { return col + row * ColumnCount(); }

// The middle of the selected cell in window coordinates, or 0, 0 when nothing is selected or one
// image fills the view.
POINT TImageryMView::KeyboardPopupPoint() {
  const int idx = FDisplayMode == mdSingle ? -1 : FSelectedItem;
  if (idx < 0 || idx >= GetImageCount()) return POINT{0, 0};
  TIEImageInfo* info = FImageInfo[static_cast<size_t>(idx)].get();
  const RECT c = ClientRect();
  const int x = info->X - FViewX + FThumbWidth / 2, y = info->Y - FViewY + FThumbHeight / 2;
  // A cell scrolled out of view gives a point at the nearest edge: x = 462 in a client area 300
  // wide becomes 299. The inner max keeps the upper bound from falling below 0 when the client
  // area is empty, which std::clamp does not allow.
  return POINT{std::clamp(x, 0, std::max(0, static_cast<int>(c.right) - 1)),
               std::clamp(y, 0, std::max(0, static_cast<int>(c.bottom) - 1))};
}

// Returns 0 for a cell outside the client area or an unknown index, 1 for a cell partly in view
// and 2 for one wholly in view. A thumbnail 100 wide at x = -99 still shows its last pixel column
// and gives 1.
int TImageryMView::CellVisibility(int idx) {
  TIEImageInfo* info = ImageInfo(idx);
  if (info == nullptr) return 0;
  const int x1 = info->X - FViewX, y1 = info->Y - FViewY;
  const int x2 = x1 + FThumbWidth - 1, y2 = y1 + FThumbHeight - 1;
  const int cw = ClientWidth(), ch = ClientHeight();
  if (x2 < 0 || y2 < 0 || x1 > cw - 1 || y1 > ch - 1) return 0;
  if (x1 >= 0 && y1 >= 0 && x2 <= cw - 1 && y2 <= ch - 1) return 2;
  return 1;
}

// The largest view origin in each direction, 0 when the content fits. Content 1000 wide in a
// client area of 300 can scroll to 700.
void TImageryMView::GetMaxViewXY(int& X, int& Y) {
  X = std::max(FExtentX - ClientWidth(), 0);
  Y = std::max(FExtentY - ClientHeight(), 0);
}

// Callers may pass any value, as it is clamped to the scrollable range here. The scroll bar counts
// in its own units, so the pixel origin is divided by the scale UpdateScrollBars worked out.
void TImageryMView::SetViewX(int Value) {
  if (Value == FViewX) return;
  int mx, my;
  GetMaxViewXY(mx, my);
  FViewX = std::clamp(Value, 0, mx);
  DropOffScreenDecoding();
  Invalidate();
  if (HandleAllocated() && (FScrollBars == ssHorizontal || FScrollBars == ssBoth))
    SetScrollPos(FHandle, SB_HORZ, static_cast<int>(FViewX / FHSVX1), TRUE);
}

void TImageryMView::SetViewY(int Value) {
  if (Value == FViewY) return;
  int mx, my;
  GetMaxViewXY(mx, my);
  const int before = FViewY;
  FViewY = std::clamp(Value, 0, my);
  DropOffScreenDecoding();
  // ScrollMessage and MouseWheelMessage set this flag around their call to reuse the rows already
  // drawn; other callers get the whole client area painted again.
  if (!FScrollMovesBackBuffer) {
    Invalidate();
    if (HandleAllocated() && (FScrollBars == ssVertical || FScrollBars == ssBoth))
      SetScrollPos(FHandle, SB_VERT, static_cast<int>(FViewY / FHSVY1), TRUE);
    return;
  }
  // The distance is taken after clamping, so at the end of the content it is shorter than the step
  // asked for, or 0.
  InvalidateScrolled(FViewY - before);
  const int pos = static_cast<int>(FViewY / FHSVY1);
  if (HandleAllocated() && (FScrollBars == ssVertical || FScrollBars == ssBoth) &&
      GetScrollPos(FHandle, SB_VERT) != pos) {
    // Only the bar is drawn again (a bar redrawn with its window asks for a paint of the whole
    // client area, which InvalidateScrolled has just spared).
    SetScrollPos(FHandle, SB_VERT, pos, FALSE);
    const RECT none{0, 0, 0, 0};
    RedrawWindow(FHandle, &none, nullptr, RDW_INVALIDATE | RDW_FRAME);
  }
}

void TImageryMView::SetViewXY(int X, int Y) {
  SetViewX(X);
  SetViewY(Y);
}

void TImageryMView::CenterSelected() {
  TIEImageInfo* info = ImageInfo(FSelectedItem);
  if (info == nullptr) return;
  // Leaves equal room on both sides: with a client width of 300 and thumbnails of 100, a cell at
  // 420 gives a view origin of 320. Near the edges the result can be negative or too large, and
  // SetViewXY clamps it.
  SetViewXY(info->X - (ClientWidth() - FThumbWidth) / 2,
            info->Y - (ClientHeight() - FThumbHeight) / 2);
}

void TImageryMView::Update() { Relayout(true); }

// Uses a fixed range of 0 to 65535, because scroll messages carry the position in 16 bits; Scale
// is the number of pixels per unit. Content of 1000 in a client area of 300 gives Max 700, a scale
// of 999 / 65536 and a page of 19680 units. A view origin of 350 then sits at 22960.
void TImageryMView::UpdateScrollBars() {
  int mx, my;
  GetMaxViewXY(mx, my);
  auto bar = [&](int Bar, bool Present, int Max, int Client, int Origin, double& Scale) {
    if (!Present) return;
    try {
      // When the content fits, the bar is hidden and the scale keeps its previous value.
      if (Max < 1) {
        ShowScrollBar(FHandle, Bar, FALSE);
        return;
      }
      Scale = (Client + Max - 1) / 65536.0;
      SCROLLINFO si{};
      si.cbSize = sizeof(si);
      si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
      si.nMin = 0;
      si.nMax = 65535;
      si.nPage = static_cast<UINT>(Client / Scale);
      si.nPos = static_cast<int>(Origin / Scale);
      SetScrollInfo(FHandle, Bar, &si, TRUE);
      EnableScrollBar(FHandle, Bar, ESB_ENABLE_BOTH);
      ShowScrollBar(FHandle, Bar, TRUE);
    } catch (...) {
      // A failing scroll bar call must not stop the layout.
    }
  };
  bar(SB_HORZ, FScrollBars == ssHorizontal || FScrollBars == ssBoth, mx, ClientWidth(), FViewX,
      FHSVX1);
  bar(SB_VERT, FScrollBars == ssVertical || FScrollBars == ssBoth, my, ClientHeight(), FViewY,
      FHSVY1);
}

// Computes cells, view origin and scroll bars without painting. Returns false when layout is not
// possible now: painting locked, a layout already running, the grid going away, no window or no
// parent. In the designer it returns true without computing anything, so the caller still
// repaints.
bool TImageryMView::LayOut(bool DropDisplayThumbnails) {
  if (FLockPaint > 0 || FUpdating || FDestroying || !HandleAllocated()) return false;
  const TComponentState st = ComponentState();
  if (!(st.Empty() || st == TComponentState{csDesigning} ||
        st == TComponentState{csFreeNotification}))
    return false;
  if (GetParentForm() == nullptr && Parent() == nullptr && ParentWindow() == nullptr) return false;
  if (!st.Contains(csDesigning)) {
    // Showing or hiding a scroll bar can send WM_SIZE, whose handler calls Relayout; this flag
    // makes that inner call return at once.
    FUpdating = true;
    if (DropDisplayThumbnails) DropAllDisplayThumbnails();
    {
      TIELock lock(FThreadCS);
      ComputeCellPositions();
    }
    // A scroll bar takes room from the client area, which can change the column count and with it
    // the need for a bar. The loop repeats until the client size holds still, and the limit of
    // nine ends a case where a bar keeps coming and going.
    for (int round = 0; round < 9; ++round) {
      const int cw = ClientWidth(), ch = ClientHeight();
      int mx, my;
      GetMaxViewXY(mx, my);
      // Content that has become smaller may leave the view past its end. With a view origin of 700
      // and a new maximum of 400 it is pulled back to 400, and the view change is reported.
      const int vx = std::min(FViewX, mx), vy = std::min(FViewY, my);
      if (vx != FViewX || vy != FViewY) {
        FViewX = vx;
        FViewY = vy;
        DoViewChange(0);
      }
      UpdateScrollBars();
      if (ClientWidth() == cw && ClientHeight() == ch) break;
      // Showing or hiding a bar changed the client area: the columns may change with it.
      TIELock lock(FThreadCS);
      ComputeCellPositions();
    }
    UpdateScreenSnapshot();
    CallListeners();
    FUpdating = false;
  }
  return true;
}

// The values that decide where cells appear in the window. FListChanges is among them because
// removing one image and adding another leaves the count equal while the cells hold different
// images.
TImageryMView::TLayoutStamp TImageryMView::LayoutStamp() {
  return TLayoutStamp{FListChanges, GetImageCount(), FThumbWidth,  FThumbHeight,  FHorizBorder,
                      FVertBorder,  FDisplayMode,    FViewX,       FViewY,        FExtentX,
                      FExtentY,     ClientWidth(),   ClientHeight()};
}

// Lays out and asks for a paint of everything. With true the display thumbnails are dropped as
// well, for changes that alter how a thumbnail looks; with false they are kept. Nothing is painted
// when LayOut refuses.
void TImageryMView::Relayout(bool DropDisplayThumbnails) {
  if (!LayOut(DropDisplayThumbnails)) return;
  DropOffScreenDecoding();
  FLaidOut = LayoutStamp();
  // In the designer LayOut computes no positions, so the stamp must not be relied on there and
  // RelayoutSelection takes the full path.
  FLaidOutValid = !ComponentState().Contains(csDesigning);
  Invalidate();
  RedrawWindow(FHandle, nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_INVALIDATE);
}

std::vector<int> TImageryMView::SelectionCells() const {
  std::vector<int> cells = FMultiSelectedImages;
  if (FSelectedItem >= 0) cells.push_back(FSelectedItem);
  return cells;
}

// Cells holds the cells that were marked before the change, so the caller collects them with
// SelectionCells first. Those marked now are added: moving the selection from 2 to 5 repaints
// both, one to lose its mark and one to gain it.
void TImageryMView::RelayoutSelection(std::vector<int> Cells) {
  // The layout as the last paint of everything was asked for (the cells have not moved since):
  // only the cells whose marks changed are painted again. Anything else (images added, cells
  // resized, the view moved) is laid out and painted whole.
  const bool same = FLaidOutValid && LayoutStamp() == FLaidOut;
  if (!same || FDisplayMode != mdGrid || FLockPaint > 0 || FUpdating || FDestroying ||
      !HandleAllocated()) {
    Relayout(false);
    return;
  }
  // The listeners hear of the change as after a layout.
  CallListeners();
  const std::vector<int> now = SelectionCells();
  Cells.insert(Cells.end(), now.begin(), now.end());
  // std::unique removes only neighbouring duplicates, so the list is sorted first. Duplicates are
  // normal, as the selected image may also be in the multiple selection.
  std::sort(Cells.begin(), Cells.end());
  Cells.erase(std::unique(Cells.begin(), Cells.end()), Cells.end());
  for (int idx : Cells) InvalidateCell(idx);
}

void TImageryMView::InvalidateSelectedCells() {
  if (FDisplayMode != mdGrid) {
    Invalidate();
    return;
  }
  for (int idx : SelectionCells()) InvalidateCell(idx);
}

void TImageryMView::LockPaint() { ++FLockPaint; }

// Locks nest: after two LockPaint calls the first unlock returns 1 and paints nothing, and the
// second returns 0 and updates. UnlockPaintNoRefresh counts the same way but leaves the update to
// the caller.
int TImageryMView::UnlockPaint() {
  if (FLockPaint > 0) --FLockPaint;
  if (FLockPaint == 0) Update();
  return FLockPaint;
}

int TImageryMView::UnlockPaintNoRefresh() {
  if (FLockPaint > 0) --FLockPaint;
  return FLockPaint;
}

// ---------------------------------------------------------------- companions

TImageryMIO* TImageryMView::GetMIO() {
  if (FMIO == nullptr) {
    FMIO = new TImageryMIO(this);
    FMIO->SetAttachedMView(this);
    FMIO->OnProgress = FOnProgress;
    FMIO->OnFinishWork = FOnFinishWork;
  }
  return FMIO;
}

TImageryProc* TImageryMView::GetProc() {
  if (FProc == nullptr) {
    FProc = new TImageryProc(this);
    FProc->SetAttachedImagery(this);
    FProc->OnProgress = FOnProgress;
    FProc->OnFinishWork = FOnFinishWork;
  }
  // Checked on every call, not just the first, so the caller gets a component with a selected
  // image whenever the list has one.
  if (FSelectedItem < 0 && GetImageCount() > 0) SetSelectedImage(0);
  return FProc;
}

void TImageryMView::SetOnProgress(const TIEProgressEvent& Value) {
  FOnProgress = Value;
  if (FMIO != nullptr) FMIO->OnProgress = Value;
  if (FProc != nullptr) FProc->OnProgress = Value;
}

void TImageryMView::SetOnFinishWork(const TNotifyEvent& Value) {
  FOnFinishWork = Value;
  if (FMIO != nullptr) FMIO->OnFinishWork = Value;
  if (FProc != nullptr) FProc->OnFinishWork = Value;
}

void TImageryMView::SetBackground(TColor Value) {
  TIEView::SetBackground(Value);
  Update();
}

// ---------------------------------------------------------------- property setters

void TImageryMView::SetScrollBars(TScrollStyle Value) {
  FScrollBars = Value;
  if (HandleAllocated() && Parent() != nullptr) {
    // UpdateScrollBars skips a bar that is switched off and so would leave it showing; it has to
    // be hidden here.
    if (Value != ssHorizontal && Value != ssBoth) ShowScrollBar(FHandle, SB_HORZ, FALSE);
    if (Value != ssVertical && Value != ssBoth) ShowScrollBar(FHandle, SB_VERT, FALSE);
  }
  Relayout(false);
}

void TImageryMView::SetThumbWidth(int Value) {
  FThumbWidth = Value;
  // Done apart from Update, because Update drops nothing while LayOut refuses to run, and
  // thumbnails of the old size must not survive that.
  DropAllDisplayThumbnails();
  Update();
}

void TImageryMView::SetThumbHeight(int Value) {
  FThumbHeight = Value;
  DropAllDisplayThumbnails();
  Update();
}

void TImageryMView::SetHorizBorder(int Value) { StoreAndUpdate(FHorizBorder, Value); }

void TImageryMView::SetVertBorder(int Value) { StoreAndUpdate(FVertBorder, Value); }

void TImageryMView::SetUpperGap(int Value) {
  // FSetUpperGap keeps the value that was asked for, while a tall caption may later raise
  // FUpperGap alone.
  FUpperGap = FSetUpperGap = Value;
  Update();
}

void TImageryMView::SetBottomGap(int Value) {
  FBottomGap = FSetBottomGap = Value;
  Update();
}

void TImageryMView::SetVisibleSelection(bool Value) { StoreAndUpdate(FVisibleSelection, Value); }

void TImageryMView::SetMouseInteract(TIEMMouseInteract Value) {
  if (Value != FMouseInteract) FMouseInteract = Value;
}

void TImageryMView::SetKeyInteract(TIEMKeyInteract Value) {
  if (Value != FKeyInteract) FKeyInteract = Value;
}

void TImageryMView::SetDisplayMode(TIEMDisplayMode Value) {
  // During playback the mode is only noted in FSavedDisplayMode; the mode in use and the layout
  // stay as they are.
  if (FPlaying) {
    FSavedDisplayMode = Value;
    return;
  }
  FDisplayMode = Value;
  Update();
}

void TImageryMView::SetGridWidth(int Value) { StoreAndUpdate(FGridWidth, Value); }

void TImageryMView::SetSelectionWidth(int Value) { StoreAndUpdate(FSelectionWidth, Value); }

void TImageryMView::SetSelectionColor(TColor Value) { StoreAndUpdate(FSelectionColor, Value); }

void TImageryMView::SetRemoveCorrupted(bool Value) { StoreAndUpdate(FRemoveCorrupted, Value); }

void TImageryMView::SetDrawImageBackground(bool Value) {
  StoreAndUpdate(FDrawImageBackground, Value);
}

void TImageryMView::SetImageCacheSize(int Value) {
  // Kept in the field as well, since CreateStores needs it when Clear replaces the store.
  FImageCacheSize = Value;
  TIELock lock(FThreadCS);
  FImageList->SetLimit(Value);
}

void TImageryMView::SetStyle(TIEMStyle Value) { StoreAndUpdate(FStyle, Value, true); }

void TImageryMView::SetSelectionStyle(TIESStyle Value) {
  StoreAndUpdate(FSelectionStyle, Value, true);
}

void TImageryMView::SetEnableMultiSelect(bool Value) {
  StoreAndUpdate(FEnableMultiSelect, Value, true);
}

void TImageryMView::SetThumbnailsBorderWidth(int Value) {
  StoreAndUpdate(FThumbnailsBorderWidth, Value, true);
}

void TImageryMView::SetThumbnailsBorderColor(TColor Value) {
  StoreAndUpdate(FThumbnailsBorderColor, Value, true);
}

void TImageryMView::SetThumbnailsInternalBorder(bool Value) {
  StoreAndUpdate(FThumbnailsInternalBorder, Value, true);
}

void TImageryMView::SetThumbnailsInternalBorderColor(TColor Value) {
  StoreAndUpdate(FThumbnailsInternalBorderColor, Value, true);
}

void TImageryMView::SetWallPaper(TPicture* Value) {
  FWallPaper->Assign(Value);
  Update();
}

void TImageryMView::SetWallPaperStyle(TIEWallPaperStyle Value) {
  StoreAndUpdate(FWallPaperStyle, Value, true);
}

void TImageryMView::SetEnableAlphaChannel(bool Value) {
  StoreAndUpdate(FEnableAlphaChannel, Value);
}

void TImageryMView::SetBackgroundStyle(TIEBackgroundStyle Value) {
  StoreAndUpdate(FBackgroundStyle, Value);
}

void TImageryMView::SetThumbnailsBackgroundStyle(TIEBackgroundStyle Value) {
  StoreAndUpdate(FThumbnailsBackgroundStyle, Value);
}

void TImageryMView::SetFlatScrollBars(bool Value) {
  if (Value == FFlatScrollBars) return;
  FFlatScrollBars = Value;
  if (!HandleAllocated()) return;
  // Flat bars look like the plain ones here; both are hidden until the next layout shows them.
  if (Value) {
    SetScrollRange(FHandle, SB_HORZ, 0, 65535, FALSE);
    SetScrollRange(FHandle, SB_VERT, 0, 65535, FALSE);
    ShowScrollBar(FHandle, SB_BOTH, FALSE);
  }
}

// ---------------------------------------------------------------- messages

void TImageryMView::ScrollMessage(bool Vertical, WPARAM WParam) {
  const int code = LOWORD(WParam), pos = HIWORD(WParam);
  const TIEScrollBarParams& p = Vertical ? FVScrollBarParams : FHScrollBarParams;
  const int origin = Vertical ? FViewY : FViewX;
  const int pitch = Vertical ? FThumbHeight + FVertBorder : FThumbWidth + FHorizBorder;
  const int client = Vertical ? ClientHeight() : ClientWidth();
  const double scale = Vertical ? FHSVY1 : FHSVX1;
  int mx, my;
  GetMaxViewXY(mx, my);
  int v = origin;
  switch (code) {
    case SB_LINEUP:
      v = origin - (p.LineStep == -1 ? pitch : p.LineStep);
      break;
    case SB_LINEDOWN:
      v = origin + (p.LineStep == -1 ? pitch : p.LineStep);
      break;
    case SB_PAGEUP:
      v = origin - (p.PageStep == -1 ? client : p.PageStep);
      break;
    case SB_PAGEDOWN:
      v = origin + (p.PageStep == -1 ? client : p.PageStep);
      break;
    case SB_THUMBPOSITION:
      // Turns bar units back into pixels: position 32768 at a scale of 999 / 65536 is 499.5, cut
      // to 499.
      v = static_cast<int>(pos * scale);
      break;
    case SB_THUMBTRACK:
      // Without Tracking the origin stays as it is while the thumb is dragged, and the view moves
      // when SB_THUMBPOSITION arrives.
      if (p.Tracking) v = static_cast<int>(pos * scale);
      break;
    case SB_TOP:
      v = 0;
      break;
    case SB_BOTTOM:
      v = Vertical ? my : mx;
      break;
    default:
      break;
  }
  if (Vertical) {
    FScrollMovesBackBuffer = true;
    SetViewY(v);
    // Set back at once, so that a SetViewY from elsewhere repaints the whole client area again.
    FScrollMovesBackBuffer = false;
  } else {
    SetViewX(v);
  }
  DoViewChange(0);
}

void TImageryMView::MouseWheelMessage(WPARAM WParam) {
  // HIWORD gives an unsigned value, so a delta of -120 arrives as 65416; without the cast to short
  // it would count as positive and scroll up. Its size does not matter afterwards: each message
  // moves one row.
  const short delta = static_cast<short>(HIWORD(WParam));
  // A delta of 0 scrolls down, as a negative one does. The cells drawn already move with the back
  // buffer's rows: the paint draws only the row the click uncovers (a paint of every cell per
  // click kept a burst of clicks waiting for the painting thread on a busy machine).
  FScrollMovesBackBuffer = true;
  SetViewY(delta > 0 ? FViewY - (FThumbHeight + FVertBorder)
                     : FViewY + (FThumbHeight + FVertBorder));
  FScrollMovesBackBuffer = false;
  DoViewChange(0);
}

void TImageryMView::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_GETDLGCODE:
      // The arrow keys move the selection among the thumbnails instead of the focus among
      // the form's controls.
      M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
      return;
    case WM_SIZE:
      // The inherited handler goes first, so the layout that follows works with the new size.
      TIEView::WndProc(M);
      Relayout(false);
      return;
    case WM_ERASEBKGND:
      // Nothing is erased: the back buffer covers the whole client area. (Answered as handled so
      // that no erase stays pending.)
      M.Result = 1;
      return;
    case WM_HSCROLL:
    case WM_VSCROLL: {
      TUserAction action(this);
      TIEView::WndProc(M);
      ScrollMessage(M.Msg == WM_VSCROLL, M.WParam);
      M.Result = 0;
      return;
    }
    case WM_MOUSEWHEEL: {
      TUserAction action(this);
      TIEView::WndProc(M);
      MouseWheelMessage(M.WParam);
      return;
    }
    case WM_LBUTTONDBLCLK:
      // The press that comes with a double click selects nothing.
      FDblClickPending = true;
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus changes the marks of the selected cells alone.
      TIEView::WndProc(M);
      // Comes after the inherited handler, so the cells are invalidated once it has dealt with the
      // focus change.
      InvalidateSelectedCells();
      return;
    case CM_WANTSPECIALKEY:
      TIEView::WndProc(M);
      // Answering 1 claims these keys for the grid, so the form does not use them for its own
      // navigation.
      if (M.WParam >= 33 && M.WParam <= 40) M.Result = 1;
      return;
    case WM_PAINT: {
      // The paint draws only what its update region covers. It goes straight to the window even
      // when the grid is DoubleBuffered: the back buffer already holds the whole picture and is
      // copied in one piece, so the class library's buffer (a new bitmap of the client's size,
      // cleared page by page, for every paint) would only copy it once more.
      if (M.WParam == 0) TakeUpdateParts();
      const bool buffered = DoubleBuffered();
      SetDoubleBuffered(false);
      FPaintingWindow = M.WParam == 0;
      try {
        TIEView::WndProc(M);
      } catch (...) {
        // The switch-off lasts for this one paint, so the caller's setting is restored on the
        // failing path as well.
        SetDoubleBuffered(buffered);
        FPaintingWindow = false;
        throw;
      }
      SetDoubleBuffered(buffered);
      FPaintingWindow = false;
      FUpdateParts.clear();
      return;
    }
    case IEM_CELLSREADY:
      InvalidateReadyCells();
      return;
    case WM_TIMER:
      // Timer 1 drives playback; any other timer goes on to the inherited handler.
      if (M.WParam == 1) {
        PlayStep();
        return;
      }
      break;
    default:
      break;
  }
  TIEView::WndProc(M);
}
