// The processing component: attachment, the operation frame, the undo and redo lists and the
// operations. The pixel work is done by the routines of the other files of this library.
#include "imaging/core/imageryproc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/iebitmap.h"
#include "imaging/core/ieblur.h"
#include "imaging/core/iedib.h"
#include "imaging/core/iecolor.h"
#include "imaging/core/iemask.h"
#include "imaging/core/iegeom.h"
#include "imaging/core/ieresample.h"
#include "imaging/core/ierotate.h"
#include "imaging/core/ietransform.h"
#include "imaging/core/ieutils.h"
#include "imaging/core/ieview.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/graphics.h"

// Runs image operations on one TIEBitmap, which is the component's own, one borrowed from a view
// or caller, or an own wrapper around a view's class-library bitmap. An operation usually prepares
// the bitmap with PrepareBitmap, records the old state, calls a pixel routine, then passes the
// result to the view with Update and raises the closing events. Operations limited to a selection
// run between BeginSelectionWork and EndSelectionWork, which may put a cut-out in place of the
// image. FOwnsImage tells whether FIEBitmap is deleted here, so it has to change together with
// that pointer. Undo and redo keep snapshots in two lists with the newest at the end.
ORV_CLASS_IMPL(TImageryProc, TComponent)

void TIPDialogParams::SetPageIndex(int i, int Value) {
  // An index outside 0 to 3 changes nothing; an accepted one drops the stored preview even if the
  // value is the same.
  if (i < 0 || i > 3) return;
  FPageIndex[i] = Value;
  FPreview.clear();
}

// AutoUndo starts on just for a component that has an owner. The empty image made here gives the
// operations something to work on before anything is attached.
TImageryProc::TImageryProc(TComponent* AOwner) : TComponent(AOwner), AutoUndo(AOwner != nullptr) {
  FIEBitmap = new TIEBitmap();
  FOwnsImage = true;
  FPreviewFont = std::make_unique<TFont>();
}

void TImageryProc::SetPreviewFont(TFont* Value) {
  // The settings are copied into the component's own font, so the caller keeps its object; null is
  // ignored.
  if (Value) FPreviewFont->Assign(Value);
}

TImageryProc::~TImageryProc() {
  // The listener holds this pointer, so it must be gone from the view before the object is.
  Unlisten();
  ClearAllUndo();
  ClearAllRedo();
  if (FOwnsImage) delete FIEBitmap;
}

// ---------------------------------------------------------------------------------------------
// Attachment

void TImageryProc::Unlisten() {
  // A handle of -1 means that no listener is registered, so a repeated call does nothing.
  if (FAttachedImagery && FListener != -1) FAttachedImagery->UnregisterListener(FListener);
  FListener = -1;
}

void TImageryProc::OwnNewImage() {
  // A borrowed image is just let go; its owner deletes it.
  if (FOwnsImage) delete FIEBitmap;
  FIEBitmap = new TIEBitmap();
  FOwnsImage = true;
}

void TImageryProc::SetAttachedImagery(TIEView* View) {
  // The old view must lose the listener while FAttachedImagery still points to it.
  Unlisten();
  FAttachedImagery = View;
  // Detaching goes back to an empty own image, so the old view's picture is no longer touched.
  if (!View) {
    FTBitmap = nullptr;
    OwnNewImage();
    return;
  }
  if (FOwnsImage) {
    delete FIEBitmap;
    FIEBitmap = nullptr;
    FOwnsImage = false;
  }
  FIEBitmap = View->GetIEBitmap();
  FTBitmap = nullptr;
  if (!FIEBitmap) {
    // A view that holds its picture only in a class-library bitmap is worked on through an own
    // image that encapsulates that bitmap.
    FTBitmap = View->GetBitmap();
    FIEBitmap = new TIEBitmap();
    FOwnsImage = true;
    if (FTBitmap) FIEBitmap->EncapsulateTBitmap(FTBitmap, true);
  }
  // The handle is kept for Unlisten, since the lambda captures this object.
  FListener = View->RegisterListener([this](TIEView*, int Event) { ViewChanged(Event); });
}

void TImageryProc::ViewChanged(int Event) {
  if (!FAttachedImagery) return;
  if (Event == 1) {
    FAttachedImagery = nullptr;  // the view is going; its listener list goes with it
    FListener = -1;
    return;
  }
  // The view may now show another bitmap, so the pointers are fetched anew on a change.
  FTBitmap = FAttachedImagery->GetBitmap();
  if (TIEBitmap* b = FAttachedImagery->GetIEBitmap()) {
    // The view has an image of its own now, so a wrapper made earlier is deleted before that image
    // is borrowed.
    if (FOwnsImage) delete FIEBitmap;
    FOwnsImage = false;
    FIEBitmap = b;
    FTBitmap = nullptr;
  } else if (FOwnsImage && FTBitmap) {
    FIEBitmap->EncapsulateTBitmap(FTBitmap, true);
  }
}

void TImageryProc::SetAttachedBitmap(TIEBitmap* Bitmap) {
  Unlisten();
  if (!Bitmap && FAttachedImagery) return;
  FTBitmap = nullptr;
  // The given bitmap stays the caller's. With null and no view the component is left without an
  // image, and PrepareBitmap then refuses the work.
  if (FOwnsImage) delete FIEBitmap;
  FOwnsImage = false;
  FIEBitmap = Bitmap;
  if (Bitmap) FAttachedImagery = nullptr;
}

// While a view is attached its background is used, and the component's own value waits until there
// is none.
TColor TImageryProc::GetBackground() const { return FAttachedImagery ? FAttachedImagery->Background() : FBackground; }

void TImageryProc::SetBackground(TColor Value) {
  if (FAttachedImagery)
    FAttachedImagery->SetBackground(Value);
  else
    FBackground = Value;
}

// ---------------------------------------------------------------------------------------------
// Frame

namespace {
// Preferred conversions of each pixel format, in order.
const TIEPixelFormat kPreferred[IEPixelFormatCount][6] = {
    {},                                                  // ieNone
    {ie8g, ie16g, ie32f, ie24RGB},                       // ie1g
    {ie24RGB, ieCMYK, ieRGB48, ieCIELab},                // ie8p
    {ie16g, ie32f, ie24RGB, ieCMYK, ieRGB48},            // ie8g
    {ie32f, ie8g, ieRGB48, ie24RGB, ieCMYK},             // ie16g
    {ieCMYK, ieCIELab, ieRGB48, ie8p, ie16g, ie8g},      // ie24RGB
    {ie16g, ie8g, ie24RGB, ieRGB48, ieCIELab},           // ie32f
    {ie24RGB, ieRGB48, ieCIELab, ie8g},                  // ieCMYK
    {ie24RGB, ieCMYK, ieCIELab, ie16g},                  // ieRGB48
    {ie24RGB, ieCMYK, ieRGB48, ie8g},                    // ieCIELab
    {ie24RGB, ieCMYK, ieRGB48, ie8g},                    // ie32RGB
};
constexpr TIEPixelFormatSet kOnly24 = IEPixelFormatBit(ie24RGB);
}  // namespace

// Makes the image ready in a format from Allowed, where 0 accepts any format. It returns false if
// there is no image or no permitted conversion, and callers must then stop.
bool TImageryProc::PrepareBitmap(TIEPixelFormatSet Allowed) {
  if (!FIEBitmap) return false;
  // Changes made to the class-library bitmap from outside are seen.
  if (FTBitmap) FIEBitmap->EncapsulateTBitmap(FTBitmap, false);
  const TIEPixelFormat pf = FIEBitmap->PixelFormat();
  if (Allowed == 0 || (Allowed & IEPixelFormatBit(pf))) return true;
  if (!AutoConvertFormat) return false;
  // Takes the first preferred format that is allowed. An ie8g image with ie24RGB as the one
  // allowed format passes over ie16g and ie32f and becomes ie24RGB.
  for (TIEPixelFormat f : kPreferred[pf]) {
    // Rows with fewer than six entries are filled up with ieNone, the zero value, which marks
    // their end.
    if (f == ieNone) break;
    if (Allowed & IEPixelFormatBit(f)) {
      FIEBitmap->SetPixelFormat(f);
      return true;
    }
  }
  // No preferred format is allowed, so the highest allowed one is taken: an ie1g image where just
  // ieCMYK is permitted gets here.
  for (int f = IEPixelFormatCount - 1; f >= 0; --f)
    if (Allowed & (1u << f)) {
      FIEBitmap->SetPixelFormat(static_cast<TIEPixelFormat>(f));
      return true;
    }
  return false;
}

// Gives the area to work on with X2 and Y2 exclusive: the whole image, or the selection's box. The
// result is true when the view reports a selection.
bool TImageryProc::GetWorkArea(int& X1, int& Y1, int& X2, int& Y2, TIEMask*& Mask, TIEPoint*& Polygon,
                               int& PolygonCount) {
  if (FTBitmap && FIEBitmap) FIEBitmap->EncapsulateTBitmap(FTBitmap, false);
  X1 = Y1 = 0;
  X2 = FIEBitmap ? FIEBitmap->Width() : 0;
  Y2 = FIEBitmap ? FIEBitmap->Height() : 0;
  Mask = nullptr;
  Polygon = nullptr;
  PolygonCount = 0;
  TIEProcViewServices* view = Services();
  if (!view || !view->HasLayers()) return false;
  // The mask is handed out before the selection test, so it can be set although the result is
  // false. Users must check it for emptiness themselves.
  Mask = view->SelectionMask();
  if (!view->Selected()) return false;
  if (Mask && !Mask->IsEmpty()) {
    // Mask bounds are inclusive: a selection from 10 to 19 becomes the range 10 to 20.
    X1 = Mask->X1;
    Y1 = Mask->Y1;
    X2 = Mask->X2 + 1;
    Y2 = Mask->Y2 + 1;
  }
  Polygon = view->GetSelectionPoints();
  PolygonCount = view->GetSelectionPointCount();
  return true;
}

// Opens the selection frame. After true the caller must pass WorkBitmap and Mask to
// EndSelectionWork; after false there is nothing to end or free.
bool TImageryProc::BeginSelectionWork(TIEPixelFormatSet Allowed, const std::string& Caption, TIEBitmap*& WorkBitmap,
                                      TIEMask*& Mask, int& X1, int& Y1, int& X2, int& Y2) {
  // Recorded before PrepareBitmap, so the snapshot keeps the format the image had before any
  // conversion.
  if (AutoUndo) SaveUndoCaptioned(Caption, ieuImage);
  WorkBitmap = nullptr;
  Mask = nullptr;
  if (!PrepareBitmap(Allowed)) return false;
  TIEPoint* poly;
  int polyCount;
  GetWorkArea(X1, Y1, X2, Y2, Mask, poly, polyCount);
  // Without a selection the operation works directly on the image, and EndSelectionWork recognises
  // this by the equal pointers.
  if (!Mask || Mask->IsEmpty()) {
    WorkBitmap = FIEBitmap;
    return true;
  }
  const int w = Mask->X2 - Mask->X1 + 1, h = Mask->Y2 - Mask->Y1 + 1;
  WorkBitmap = new TIEBitmap();
  WorkBitmap->SetLocation(ieMemory);
  if (!WorkBitmap->Allocate(w, h, FIEBitmap->PixelFormat())) {
    delete WorkBitmap;
    WorkBitmap = nullptr;
    return false;
  }
  // The cut-out has the same pixel format, so indexed pixels need the same palette to keep their
  // colours.
  FIEBitmap->CopyPaletteTo(WorkBitmap);
  FIEBitmap->CopyRectTo(WorkBitmap, Mask->X1, Mask->Y1, 0, 0, w, h);
  // From here the coordinates count inside the cut-out, not in the image.
  X1 = Y1 = 0;
  X2 = w;
  Y2 = h;
  return true;
}

void TImageryProc::EndSelectionWork(TIEBitmap* WorkBitmap, TIEMask* Mask) {
  // A separate work bitmap is merged back through the mask and deleted; if it is the image itself,
  // the result is already in place.
  if (WorkBitmap && WorkBitmap != FIEBitmap) {
    if (Mask) {
      Mask->CopyBitmap(FIEBitmap, WorkBitmap, false, true, false);
      // Alpha is merged just when the cut-out has a channel not marked as fully opaque. The
      // image's own channel then loses its Full mark, as it may have received transparent values.
      if (WorkBitmap->HasAlphaChannel() && !WorkBitmap->GetAlphaChannel()->Full) {
        Mask->CopyAlpha(FIEBitmap, WorkBitmap, true, false);
        FIEBitmap->GetAlphaChannel()->Full = false;
      }
    }
    delete WorkBitmap;
  }
  Update();
}

void TImageryProc::Update() {
  if (FTBitmap && FIEBitmap) {
    FIEBitmap->RemoveAlphaChannel(false);  // the class-library bitmap cannot hold it
    // Operations that change the size or format give the image storage of its own; the result
    // goes back into the view's class-library bitmap, which the image then encapsulates again.
    if (FIEBitmap->Bitmap() != FTBitmap && !FIEBitmap->IsEmpty()) {
      const TIEPixelFormat pf = FIEBitmap->PixelFormat();
      // Formats other than the five named, such as ieCMYK or ie16g, are turned into ie24RGB before
      // the transfer to the class-library bitmap.
      if (pf != ie1g && pf != ie8p && pf != ie8g && pf != ie24RGB && pf != ie32RGB) FIEBitmap->SetPixelFormat(ie24RGB);
      TIEBitmap holder;
      // The holder is switched to class-library storage before the copy, so that it has a TBitmap
      // to copy from.
      holder.SetLocation(ieTBitmap);
      holder.CopyImageFrom(FIEBitmap);
      if (holder.Bitmap()) IECopyTBitmapTo(holder.Bitmap(), FTBitmap);
      FIEBitmap->EncapsulateTBitmap(FTBitmap, true);
    }
  }
  // An attached view lays itself out anew (size, fitted zoom, its navigator) before it hears of
  // the change.
  if (FAttachedImagery) {
    FAttachedImagery->Update();
    FAttachedImagery->ImageChange();
  }
}

void TImageryProc::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

void TImageryProc::Clear() {
  // Fills the whole image; a selection is not taken into account.
  if (!PrepareBitmap(0)) return;
  if (AutoUndo) SaveUndoCaptioned("Clear", ieuImage);
  FIEBitmap->Fill(GetBackground());
  Update();
  DoFinishWork();
}

// ---------------------------------------------------------------------------------------------
// Undo and redo

TIEProcViewServices* TImageryProc::Services() const {
  // Gives null both without a view and for a view that does not offer these services, so callers
  // test one pointer for both cases.
  return dynamic_cast<TIEProcViewServices*>(FAttachedImagery);
}

// Fills Snapshot with the part of the state that Source names. False means it cannot be recorded,
// and the caller discards the snapshot.
bool TImageryProc::MakeSnapshot(TIEUndoSource Source, TSnapshot& Snapshot) {
  TIEProcViewServices* view = Services();
  Snapshot.Kind = Source;
  switch (Source) {
    case ieuImage: {
      if (!PrepareBitmap(0)) return false;
      if (FIEBitmap->Width() < 2 || FIEBitmap->Height() < 2) return false;
      auto image = std::make_unique<TIEBitmap>();
      // Snapshots always go to a temporary file, so that long histories of large images hold no memory.
      image->MemoryThreshold = 0;
      image->SetLocation(FUndoLocation);
      image->Assign(FIEBitmap);
      Snapshot.Image = std::move(image);
      // The layer is remembered so that Restore can write to it after another one has become
      // current; -1 means there were no layers.
      Snapshot.Layer = view && view->HasLayers() ? view->CurrentLayerIndex() : -1;
      return true;
    }
    case ieuSelection:
    case ieuLayerProps:
    case ieuLayerPropsAndImage: {
      if (!view || !view->HasLayers()) return false;
      Snapshot.Stream = std::make_unique<TMemoryStream>();
      if (Source == ieuSelection) {
        view->SaveSelectionToStream(Snapshot.Stream.get());
      } else {
        const int current = view->CurrentLayerIndex();
        // Layers are written one after another. Pixels are asked for just for the current layer,
        // and just with ieuLayerPropsAndImage.
        for (int i = 0; i < view->LayersCount(); ++i)
          view->LayerSaveToStream(i, Snapshot.Stream.get(), Source == ieuLayerPropsAndImage && i == current);
      }
      return true;
    }
    case ieuObject:
    case ieuLayersAndObjects:
      if (!view || !view->HasVectorObjects()) return false;
      Snapshot.Stream = std::make_unique<TMemoryStream>();
      if (Source == ieuObject)
        view->SaveToStreamIEV(Snapshot.Stream.get());
      else
        view->SaveToStreamAll(Snapshot.Stream.get(), -1);
      return true;
    default:
      return false;
  }
}

bool TImageryProc::AppendSnapshot(std::vector<TSnapshot>& List, TIEUndoSource Source) {
  if (FUndoLimit <= 0) return false;
  // The snapshot is made before old entries are dropped, so a failure leaves the list as it was.
  // With a limit of 3 and 3 entries, the oldest goes and the new one takes the end. Undo and redo
  // share this limit.
  TSnapshot snap;
  if (!MakeSnapshot(Source, snap)) return false;
  while (!List.empty() && static_cast<int>(List.size()) >= FUndoLimit) List.erase(List.begin());
  List.push_back(std::move(snap));
  return true;
}

void TImageryProc::SaveUndo(TIEUndoSource Source) {
  if (FUndoLimit == 0) return;
  if (Source == ieuImage && !PrepareBitmap(0)) return;
  AppendSnapshot(FUndo, Source);
  if (OnSaveUndo) OnSaveUndo(this, Source);
}

void TImageryProc::SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source) {
  if (!PrepareBitmap(0) || FIEBitmap->Width() < 2 || FIEBitmap->Height() < 2) return;
  // Finds out whether SaveUndo added an entry, so that an older one is not renamed. At the limit
  // the count stays the same, so the image pointer is compared too. The new image is created
  // before the old one is erased, so the pointers differ even with a limit of 1.
  const size_t before = FUndo.size();
  const TIEBitmap* last = before ? FUndo.back().Image.get() : nullptr;
  SaveUndo(Source);
  if (FUndo.size() != before || (!FUndo.empty() && FUndo.back().Image.get() != last)) FUndo.back().Caption = Caption;
}

void TImageryProc::SaveRedo(TIEUndoSource Source) { AppendSnapshot(FRedo, Source); }

// Puts a snapshot back into the image or view. The snapshot stays in its list and can be restored
// again, which is why the stream is rewound first.
void TImageryProc::Restore(TSnapshot& Snapshot) {
  TIEProcViewServices* view = Services();
  TMemoryStream* stream = Snapshot.Stream.get();
  if (stream) stream->SetPosition(0);
  switch (Snapshot.Kind) {
    case ieuImage: {
      if (!Snapshot.Image) return;
      TIEBitmap* target = FIEBitmap;
      // The layer index is limited to the layers there are now: a snapshot of layer 4 goes to
      // layer 2 if three are left. Without layers the image itself is the target.
      if (view && view->HasLayers() && Snapshot.Layer >= 0 && view->LayersCount() > 0)
        target = view->LayerBitmap(std::clamp(Snapshot.Layer, 0, view->LayersCount() - 1));
      if (target) target->Assign(Snapshot.Image.get());
      Update();
      return;
    }
    case ieuSelection:
      if (view && view->HasLayers() && stream) view->LoadSelectionFromStream(stream, 1);
      return;
    case ieuObject:
      if (view && view->HasVectorObjects() && stream) view->LoadFromStreamIEV(stream);
      return;
    case ieuLayersAndObjects:
      if (view && view->HasVectorObjects() && stream) view->LoadFromStreamAll(stream);
      return;
    case ieuLayerProps:
    case ieuLayerPropsAndImage: {
      if (!view || !view->HasLayers() || !stream) return;
      // Records are matched to layers by identifier; a record of a layer that is gone is skipped.
      const int64_t size = stream->Size();
      // A record starts with 20 bytes, a 4-byte length and a 16-byte identifier; fewer bytes than
      // that end the loop.
      while (stream->Position() + 20 <= size) {
        const int64_t start = stream->Position();
        int32_t length = 0;
        uint8_t guid[16];
        stream->ReadBuffer(&length, 4);
        stream->ReadBuffer(guid, 16);
        if (length < 20) break;  // a damaged record would never advance
        int found = -1;
        for (int i = 0; i < view->LayersCount() && found < 0; ++i) {
          uint8_t g[16];
          view->LayerGUID(i, g);
          if (std::memcmp(g, guid, 16) == 0) found = i;
        }
        // The header was read just to find the layer, so the loader is given the stream at the
        // start of the record.
        stream->SetPosition(start);
        if (found >= 0)
          view->LayerLoadFromStream(found, stream);
        // An unknown layer, or a loader that did not advance, is passed by the stored length: a
        // record at 100 with length 50 leads to 150.
        if (stream->Position() <= start || found < 0) stream->SetPosition(start + length);
      }
      view->UpdateView();
      return;
    }
    default:
      return;
  }
}

void TImageryProc::Undo(bool SaveRedo) { UndoAt(0, SaveRedo); }

// Index counts back from the newest entry. The restored entry is not removed from the list.
void TImageryProc::UndoAt(int Index, bool SaveRedoFlag) {
  if (!PrepareBitmap(0)) return;
  if (Index < 0 || Index >= static_cast<int>(FUndo.size())) return;
  // With 5 entries, index 0 is position 4 and index 1 is position 3.
  const size_t pos = FUndo.size() - 1 - static_cast<size_t>(Index);
  // The present state must be saved before Restore overwrites it, and as the same kind, so that
  // Redo brings back what this undo changes.
  if (SaveRedoFlag) SaveRedo(FUndo[pos].Kind);
  Restore(FUndo[pos]);
}

void TImageryProc::Redo() { RedoAt(0); }

// Counts from the newest entry like UndoAt, but records nothing before restoring.
void TImageryProc::RedoAt(int Index) {
  if (!PrepareBitmap(0)) return;
  if (Index < 0 || Index >= static_cast<int>(FRedo.size())) return;
  Restore(FRedo[FRedo.size() - 1 - static_cast<size_t>(Index)]);
}

void TImageryProc::ClearUndoAt(int Index) {
  if (Index < 0 || Index >= static_cast<int>(FUndo.size())) return;
  // The index counts from the newest entry here too, so ClearUndoAt(0) removes what UndoAt(0)
  // restores.
  FUndo.erase(FUndo.begin() + static_cast<long>(FUndo.size() - 1 - static_cast<size_t>(Index)));
}

void TImageryProc::ClearRedo() {
  // Drops just the newest entry; ClearAllRedo empties the list.
  if (!FRedo.empty()) FRedo.pop_back();
}

TIEUndoSource TImageryProc::GetUndoSource(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FUndo.size())) return static_cast<TIEUndoSource>(0);
  return FUndo[static_cast<size_t>(Index)].Kind;
}

void TImageryProc::ClearAllUndo() { FUndo.clear(); }
void TImageryProc::ClearAllRedo() { FRedo.clear(); }

// ---------------------------------------------------------------------------------------------
// Operations

void TImageryProc::Rotate(double Angle, uint8_t Method, uint8_t AntialiasMode, TColor Background) {
  // Zero, infinite and not-a-number angles leave before an undo entry is made.
  if (Angle == 0 || !std::isfinite(Angle)) return;
  if (!PrepareBitmap(0)) return;
  if (AutoUndo) SaveUndoCaptioned("Rotate " + IEFloatToDotStr(Angle), ieuImage);
  // -1 stands for the current background colour.
  if (Background == -1) Background = GetBackground();
  TIEBitmap* bmp = FIEBitmap;
  // The alpha channel is rotated as a separate copy, by a routine chosen to go with that of the
  // colours. It is filled with 0, so the corners that open up are transparent.
  std::unique_ptr<TIEBitmap> alpha;
  if (bmp->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->SetLocation(ieMemory);
    alpha->Assign(bmp->GetAlphaChannel());
  }
  const TIEPixelFormat pf = bmp->PixelFormat();
  // Method 1 applies to ie24RGB and ie1g; other formats and methods take the general routine.
  if (Method == 1 && (pf == ie24RGB || pf == ie1g)) {
    // Right angles and ie1g images go to the shear branch even when antialiasing is asked for.
    if (AntialiasMode != 0 && !IEIsRightAngle(Angle) && pf == ie24RGB) {
      if (alpha) IERotateAntialias8(alpha.get(), 0, AntialiasMode, Angle);
      IERotateAntialias24(bmp, Background, AntialiasMode, this, OnProgress, Angle);
    } else {
      if (alpha) {
        // A 1-bit image gets its alpha rotated by nearest pixel instead of by shearing.
        if (pf == ie1g)
          IERotate8Nearest(alpha.get(), 0, Angle);
        else
          IERotateShear8(alpha.get(), true, 0, nullptr, nullptr, Angle);
      }
      IERotateShear24(bmp, true, this, OnProgress, IEColorToRGB(Background), Angle);
    }
  } else {
    if (alpha) IERotateGeneral(alpha.get(), 0, nullptr, nullptr, Angle);
    IERotateGeneral(bmp, Background, this, OnProgress, Angle);
  }
  if (alpha) {
    alpha->IsAlpha = true;
    // Rotation may have brought in transparent corners, so the opaque mark is worked out again.
    // The old channel is removed before the new one is attached, and release() gives up this
    // function's ownership.
    alpha->UpdateOpaqueFlag();
    bmp->RemoveAlphaChannel(false);
    bmp->AttachAlphaChannel(alpha.release());
  }
  Update();
  DoFinishWork();
}

void TImageryProc::Flip(int Direction) {
  if (!PrepareBitmap(0)) return;
  if (AutoUndo) SaveUndoCaptioned("Flip", ieuImage);
  IEFlipBitmap(FIEBitmap, Direction);
  Update();
  DoFinishWork();
}

void TImageryProc::CropSel(bool AlphaOnly) {
  if (!PrepareBitmap(0)) return;
  if (AutoUndo) SaveUndoCaptioned("CropSel", ieuImage);
  int x1, y1, x2, y2, polyCount;
  TIEMask* mask;
  TIEPoint* poly;
  // Without a selection the image is kept, but the view is still updated and the closing events
  // are raised.
  if (GetWorkArea(x1, y1, x2, y2, mask, poly, polyCount) && mask && !mask->IsEmpty()) {
    if (AlphaOnly) {
      // Called for its effect: the channel has to exist before the mask is copied into it. The
      // image keeps its size in this mode.
      FIEBitmap->GetAlphaChannel();
      FIEBitmap->CopyFromMask(mask);
    } else {
      const int w = mask->X2 - mask->X1 + 1, h = mask->Y2 - mask->Y1 + 1;
      TIEBitmap cut;
      cut.SetLocation(ieMemory);
      if (cut.Allocate(w, h, FIEBitmap->PixelFormat())) {
        FIEBitmap->CopyPaletteTo(&cut);
        // The cut-out is a rectangle while the selection may have any shape, so the rest starts as
        // background colour, and as alpha 0 if there is a channel.
        cut.Fill(GetBackground());
        if (FIEBitmap->HasAlphaChannel()) cut.GetAlphaChannel()->Fill(0);
        mask->CopyBitmap(&cut, FIEBitmap, FIEBitmap->HasAlphaChannel(), false, true);
        FIEBitmap->Assign(&cut);
        if (FIEBitmap->HasAlphaChannel()) {
          TIEBitmap* a = FIEBitmap->GetAlphaChannel();
          a->UpdateOpaqueFlag();
          // A channel that turns out fully opaque carries no information and is dropped.
          if (a->Full) FIEBitmap->RemoveAlphaChannel(false);
        }
      }
    }
  }
  Update();
  DoFinishWork();
}

void TImageryProc::ImageResize(int NewWidth, int NewHeight, int HorizAlign, int VertAlign, int FillAlpha) {
  if (!PrepareBitmap(0)) return;
  if (NewWidth <= 0 || NewHeight <= 0) return;
  // An unchanged size returns before an undo entry is made.
  if (NewWidth == FIEBitmap->Width() && NewHeight == FIEBitmap->Height()) return;
  if (AutoUndo) SaveUndoCaptioned("ImageResize " + std::to_string(NewWidth) + "," + std::to_string(NewHeight), ieuImage);
  if (FIEBitmap->Width() < 2 && FIEBitmap->Height() < 2) Clear();
  // The channel must exist before Resize, which fills the added area with FillAlpha; 255 needs no
  // channel.
  if (FillAlpha < 255) FIEBitmap->GetAlphaChannel();
  FIEBitmap->Resize(NewWidth, NewHeight, GetBackground(), FillAlpha, HorizAlign, VertAlign);
  // The fill is not opaque, so the channel must not stay marked as such.
  if (FIEBitmap->HasAlphaChannel() && FillAlpha < 255) FIEBitmap->GetAlphaChannel()->Full = false;
  Update();
  DoFinishWork();
}

void TImageryProc::Resample(int NewWidth, int NewHeight, TResampleFilter Filter) {
  if (!PrepareBitmap(0)) return;
  if (FIEBitmap->Width() == 0 || FIEBitmap->Height() == 0) return;
  if (NewWidth < 0 && NewHeight < 0) return;
  if (AutoUndo) SaveUndoCaptioned("Resample " + std::to_string(NewWidth) + "," + std::to_string(NewHeight), ieuImage);
  TIEBitmap result;
  // An image kept in a file gets its result in a file too, so a large one is not pulled into
  // memory.
  result.SetLocation(FIEBitmap->Location() == ieFile ? ieFile : ieMemory);
  ResampleTo(&result, NewWidth, Filter, NewHeight);
  // An empty result means the resampling did not take place, and the image keeps its pixels.
  if (!result.IsEmpty()) FIEBitmap->Assign(&result);
  Update();
  DoFinishWork();
}

void TImageryProc::ResampleTo(TIEBitmap* Dest, int NewWidth, TResampleFilter Filter, int NewHeight) {
  if (!Dest || !PrepareBitmap(0)) return;
  const int W = FIEBitmap->Width(), H = FIEBitmap->Height();
  if (W == 0 || H == 0) return;
  if (NewWidth < 0 && NewHeight < 0) return;
  // A size of -1 follows from the other one, other negative sizes lose their sign, and 0 keeps the
  // present size. From 800 x 600, width -1 with height 300 gives 400 x 300. The products are
  // formed in 64 bits, as they can exceed an int.
  int64_t w = NewWidth, h = NewHeight;
  if (w == -1)
    w = static_cast<int64_t>(NewHeight) * W / H;
  else if (w < 0)
    w = -w;
  else if (w == 0)
    w = W;
  w = std::max<int64_t>(w, 1);
  if (h == -1)
    h = w * H / W;
  else if (h < 0)
    h = -h;
  else if (h == 0)
    h = H;
  // Rounding down can give 0: a 10000 x 10 image at width 100 would get height 0, and gets 1. The
  // width must be final before this height is derived from it.
  h = std::max<int64_t>(h, 1);
  if (w > 2147483647 || h > 2147483647) return;
  if (!Dest->Allocate(static_cast<int>(w), static_cast<int>(h), FIEBitmap->PixelFormat())) return;
  IEResample(FIEBitmap, Dest, Filter, this, OnProgress);
  DoFinishWork();
}

void TImageryProc::CropTransparentBorder() {
  if (!PrepareBitmap(0)) return;
  TIERectangle r;
  IEAlphaBoundingRect(FIEBitmap, r);
  // Crop runs with AutoUndo off, so no undo entry is made here; the caller's setting is put back
  // afterwards.
  const bool undo = AutoUndo;
  AutoUndo = false;
  Crop(r.Left, r.Top, r.Right, r.Bottom);
  AutoUndo = undo;
}

void TImageryProc::ConvertToGray() {
  TIEBitmap* work;
  TIEMask* mask;
  int x1, y1, x2, y2;
  // On failure the frame has already freed its work bitmap, so EndSelectionWork must not follow.
  if (!BeginSelectionWork(0, "ConvertToGray", work, mask, x1, y1, x2, y2)) return;
  IEConvertToGray24(work, x1, y1, x2, y2, this, OnProgress);
  EndSelectionWork(work, mask);
  DoFinishWork();
}

void TImageryProc::IntensityRGBall(int R, int G, int B) {
  TIEBitmap* work;
  TIEMask* mask;
  int x1, y1, x2, y2;
  const std::string caption =
      "IntensityRGBall " + std::to_string(R) + "," + std::to_string(G) + "," + std::to_string(B);
  // The routine works on 24-bit pixels, so other formats are converted first or, without
  // AutoConvertFormat, refused.
  if (!BeginSelectionWork(kOnly24, caption, work, mask, x1, y1, x2, y2)) return;
  IEIntensityRGB24(work, R, G, B, x1, y1, x2, y2, this, OnProgress);
  EndSelectionWork(work, mask);
  DoFinishWork();
}

namespace {
// The pixel work shared by ConvertTo and ConvertToPalette on an ie24RGB image.
void ReduceColors(TIEBitmap* Bitmap, int NumColors, TIERGBPixel* Palette, uint8_t DitherMethod, TObject* Sender,
                  const TIEProgressEvent& OnProgress) {
  // Fewer than 3 colours means black and white: ordered dithering for method 0, a threshold for
  // the others. Palette may be null; if given, it needs room for two entries even when NumColors
  // is 1. Counts above 1024 leave the image as it is.
  if (NumColors < 3) {
    if (DitherMethod == 0)
      IEOrderedDither1Bit(Bitmap, Sender, OnProgress);
    else
      IEThresholdTo1Bit(Bitmap, Sender, OnProgress);
    if (Palette) {
      Palette[0] = TIERGBPixel{0, 0, 0};
      Palette[1] = TIERGBPixel{255, 255, 255};
    }
  } else if (NumColors <= 1024) {
    IEQuantizeRGB(Bitmap, NumColors, Palette, Sender, OnProgress);
  }
}
}  // namespace

void TImageryProc::ConvertTo(int NumColors, uint8_t DitherMethod) {
  if (!PrepareBitmap(kOnly24)) return;
  if (AutoUndo) SaveUndoCaptioned("ConvertTo " + std::to_string(NumColors), ieuImage);
  ReduceColors(FIEBitmap, NumColors, nullptr, DitherMethod, this, OnProgress);
  Update();
  DoFinishWork();
}

void TImageryProc::ConvertToPalette(int NumColors, TIERGBPixel* Palette, uint8_t DitherMethod) {
  // Zero is refused here, while ConvertTo treats it as black and white.
  if (NumColors == 0) return;
  if (!PrepareBitmap(kOnly24)) return;
  if (AutoUndo) SaveUndoCaptioned("ConvertToPalette", ieuImage);
  ReduceColors(FIEBitmap, NumColors, Palette, DitherMethod, this, OnProgress);
  Update();
  DoFinishWork();
}

void TImageryProc::Fill(TIERGBPixel Color) {
  TIEBitmap* work;
  TIEMask* mask;
  int x1, y1, x2, y2;
  if (!BeginSelectionWork(0, "Fill", work, mask, x1, y1, x2, y2)) return;
  IEFillArea(work, x1, y1, x2, y2, Color, this, OnProgress);
  EndSelectionWork(work, mask);
  DoFinishWork();
}

void TImageryProc::CropToRect(const TIERect& Rect) { Crop(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }

// Both corners belong to the area kept, so x2 = W - 1 is the last column.
void TImageryProc::Crop(int x1, int y1, int x2, int y2) {
  if (!PrepareBitmap(0)) return;
  const int W = FIEBitmap->Width(), H = FIEBitmap->Height();
  if (x1 == 0 && y1 == 0 && x2 == W - 1 && y2 == H - 1) return;
  // A rectangle outside the image or inverted leaves nothing to keep: refused rather than
  // producing an empty or wrapped image.
  IEOrderRect(x1, y1, x2, y2);
  // Parts outside the image are cut off: columns -10 to 49 become 0 to 49. With W = 100, columns
  // 120 to 150 end as 120 to 99, which the test below refuses.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, W - 1);
  y2 = std::min(y2, H - 1);
  if (x2 < x1 || y2 < y1) return;
  if (AutoUndo) SaveUndoCaptioned("Crop", ieuImage);
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  TIEBitmap cut;
  cut.SetLocation(FIEBitmap->Location() == ieFile ? ieFile : ieMemory);
  if (!cut.Allocate(w, h, FIEBitmap->PixelFormat())) return;
  FIEBitmap->CopyPaletteTo(&cut);
  FIEBitmap->CopyRectTo(&cut, x1, y1, 0, 0, w, h);
  std::unique_ptr<TIEBitmap> alpha;
  // The matching part of the alpha channel is cut out while the image still has its old size.
  if (FIEBitmap->HasAlphaChannel()) {
    TIEBitmap* a = FIEBitmap->GetAlphaChannel();
    alpha = std::make_unique<TIEBitmap>();
    alpha->SetLocation(ieMemory);
    alpha->IsAlpha = true;
    if (alpha->Allocate(w, h, ie8g)) a->CopyRectTo(alpha.get(), x1, y1, 0, 0, w, h);
    // The opaque mark is taken over from the old channel; the cropped values are not examined
    // again.
    alpha->Full = a->Full;
  }
  FIEBitmap->CopyImageFrom(&cut);
  if (alpha) {
    // The old channel has the old size, so it goes before the cropped one is attached.
    FIEBitmap->RemoveAlphaChannel(false);
    FIEBitmap->AttachAlphaChannel(alpha.release());
  }
  Update();
  DoFinishWork();
}
