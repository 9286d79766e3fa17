// TImageryMIO: multi-image input for the thumbnail grid.
#include "imaging/io/iemio.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <string>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iemask.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/iestreams.h"
#include "imaging/core/ieview.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/ieacquire.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/ieinit.h"
#include "imaging/io/ieiohelpers.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"
#include "imaging/io/ieurl.h"
#include "imaging/core/iefilebuffer.h"
#include "platform/rtl/filereplace.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

ORV_CLASS_IMPL(TImageryMIO, TComponent)

TImageryMIO::TImageryMIO(TComponent* AOwner) : TComponent(AOwner) {
  IEStartLibraryOnFirstUse();  // as the single-image component does
  TWainParams = new TIETWainParams(this);
  PrintPreviewParams = new TIOPrintPreviewParams();
}

TImageryMIO::~TImageryMIO() {
  Unregister();
  while (!FParams.empty()) FParams.pop_back();  // from the last
  delete TWainParams;
  delete PrintPreviewParams;
  FWia.reset();
}

TIEWia* TImageryMIO::GetWIAParams() {
  if (!FWia) {
    FWia = std::make_unique<TIEWia>(this);
    FWia->ProgressCallback = [this](void*, int Percent) { return DoProgress(Percent); };
  }
  return FWia.get();
}

bool TImageryMIO::Acquire() {
  Aborting = false;
  if (Grid() == nullptr) {
    Aborting = true;
    DoFinishWork();
    return false;
  }
  FAcquiring = true;
  FAcquireIndex = InsertionIndex();
  TIEWia* wia = GetWIAParams();
  const int pages = wia->Transfer(TWainParams, TWainParams->AcquireMultiple,
                                  [this](TIEBitmap* Page, double DpiX, double DpiY) {
                                    FAcquireDpiX = DpiX;
                                    FAcquireDpiY = DpiY;
                                    TIOParamsVals* p = nullptr;
                                    HandleAcquiredBitmap(Page, p);  // fills the set from the page
                                  });
  if (pages <= 0) Aborting = true;
  AcquireClose();
  UpdateView();
  DoFinishWork();
  return pages > 0;
}

TIEMultiImageTarget* TImageryMIO::Grid() const { return dynamic_cast<TIEMultiImageTarget*>(FAttachedMView); }

void TImageryMIO::Unregister() {
  if (FAttachedMView != nullptr && FListener != -1) FAttachedMView->UnregisterListener(FListener);
  FListener = -1;
}

void TImageryMIO::SetAttachedMView(TIEView* Value) {
  Unregister();
  FAttachedMView = nullptr;
  if (Value == nullptr || dynamic_cast<TIEMultiImageTarget*>(Value) == nullptr) return;
  FAttachedMView = Value;
  FListener = Value->RegisterListener([this](TIEView* Sender, int Event) { ViewChanged(Sender, Event); });
  while (GetParamsCount() < Grid()->ImageCount()) InsertParams(GetParamsCount());
}

void TImageryMIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
}

void TImageryMIO::ViewChanged(TIEView* Sender, int Event) {
  if (Sender != FAttachedMView) return;
  if (Event == 1) {
    FAttachedMView = nullptr;
    FListener = -1;
    return;
  }
  int kind = 0, i = 0, j = 0;
  Grid()->GetLastChange(kind, i, j);
  switch (kind) {
    case 1: InsertParams(i); break;
    case 2: DeleteParams(i); break;
    case 3: MoveParams(i, j); break;
    case 4: ExchangeParams(i, j); break;
    default: break;
  }
}

TIOParamsVals* TImageryMIO::GetParams(int Index) {
  if (Index < 0 || Index >= GetParamsCount()) return nullptr;
  return FParams[Index].get();
}

void TImageryMIO::InsertParams(int Index) {
  auto p = std::make_unique<TIOParamsVals>(nullptr);
  if (!FParams.empty()) {
    int from = Index >= 0 && Index < GetParamsCount() ? Index : GetParamsCount() - 1;
    p->AssignCompressionInfo(FParams[from].get());
  }
  if (Index >= 0 && Index < GetParamsCount())
    FParams.insert(FParams.begin() + Index, std::move(p));
  else
    FParams.push_back(std::move(p));
}

void TImageryMIO::DeleteParams(int Index) {
  if (Index >= 0 && Index < GetParamsCount()) FParams.erase(FParams.begin() + Index);
}

void TImageryMIO::MoveParams(int From, int To) {
  if (From < 0 || From >= GetParamsCount() || To < 0 || From == To) return;
  auto p = std::move(FParams[From]);
  FParams.erase(FParams.begin() + From);
  if (To >= GetParamsCount())
    FParams.push_back(std::move(p));
  else
    FParams.insert(FParams.begin() + To, std::move(p));
}

void TImageryMIO::ExchangeParams(int A, int B) {
  if (A < 0 || B < 0 || A >= GetParamsCount() || B >= GetParamsCount()) return;
  std::swap(FParams[A], FParams[B]);
}

void TImageryMIO::UpdateView() {
  if (TIEMultiImageTarget* g = Grid()) {
    g->Update();
    FAttachedMView->ImageChange();
  }
}

bool TImageryMIO::DoProgress(int Per) {
  if (OnProgress) OnProgress(this, Per);
  return !Aborting.load();
}

void TImageryMIO::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

int TImageryMIO::InsertionIndex() {
  TIEMultiImageTarget* g = Grid();
  int sel = g->SelectedImage();
  return sel >= 0 ? sel : g->ImageCount();
}

// A page's read: its own failure flag, set too when the load is stopped (Aborting), so that the
// reader stops at its next check.
struct TMIOPageRead {
  TImageryMIO* MIO;
  std::atomic<bool> Failed{false};
};

// Pages in a row that cannot be read after which the rest of a file is taken as damaged.
constexpr int kMIOFailuresInRow = 8;

// What an image of pages First to Last (from 1) of a file of Count that cannot be read says:
// "Page 62 of 100 cannot be read", "Pages 62 to 100 of 100 cannot be read"; frames of an
// animation or a DICOM file, images of an icon file.
static std::string MIOUnreadableText(int32_t FileType, int First, int Last, int Count) {
  const bool frames = FileType == ioGIF || FileType == ioDICOM;
  std::string kind = frames ? "Frame" : FileType == ioICO ? "Image" : "Page";
  std::string which = std::to_string(First);
  if (Last > First) {
    kind += "s";
    which += " to " + std::to_string(Last);
  }
  return kind + " " + which + " of " + std::to_string(Count) + " cannot be read";
}

static void MIOProgress(void* Data, TObject*, int Per) {
  auto* read = static_cast<TMIOPageRead*>(Data);
  if (!read->MIO->DoProgress(Per)) read->Failed.store(true);
}

// Fill fills the grid with its paint locked; the grid is shown again and the work ended whether
// it returns or raises. The view is brought up to date only when Fill returns true (it put
// something in the grid to show).
void TImageryMIO::FillLocked(const std::function<bool()>& Fill) {
  FAttachedMView->LockPaint();
  bool filled = false;
  try {
    filled = Fill();
  } catch (...) {
    FAttachedMView->UnlockPaint();
    DoFinishWork();
    throw;
  }
  if (filled) UpdateView();
  FAttachedMView->UnlockPaint();
  DoFinishWork();
}

// Stores a copy of Picture as grid image Index. The copy is a picture of the file's reading like
// any other: declared to the read budget before it is made, and kept by Part (the page, frame or
// entry read) for as long as the reading holds its budget, while what the part decoded on the way
// is given back. False, with the refusal set, when the budget cannot take the copy: nothing is
// stored.
static bool MIOStoreCopy(TIEMultiImageTarget* g, int Index, TIEBitmap* Picture, TIEReadBudget::TPart& Part) {
  const std::string what = "the copy of image " + std::to_string(Index + 1);
  if (!IEAdmitCopyOf(what, *Picture)) return false;
  g->SetImage(Index, Picture);
  return Part.Keep(what, IEBitmapHeldBytes(*Picture));
}

// The multi-image loaders: one grid image per page, frame or icon image.
void TImageryMIO::LoadMulti(int32_t ft, TStream* S) {
  TIEMultiImageTarget* g = Grid();
  if (g == nullptr) return;
  Aborting.store(false);
  FillLocked([&] {
    // Every page, frame and image of the file shares one read budget: pictures that share data
    // are bounded by it once.
    const TIEReadBudget::TScope budget;
    TMIOPageRead page{this};
    TIEProgressRec rec;
    rec.Callback = &MIOProgress;
    rec.Data = &page;
    rec.Sender = this;
    rec.Aborting = &page.Failed;
    const int64_t start = S->Position();
    const TIECodecs& c = IECodecs;
    int count = 0;
    auto guarded = [&](int (*f)(TStream*)) {
      if (f == nullptr) return 0;
      int n = f(S);
      S->SetPosition(start);
      return n;
    };
    if (ft == ioICO) count = guarded(c.IcoImageCount);
    if (ft == ioDCX) count = guarded(c.DcxPageCount);
    if (ft == ioDICOM) count = guarded(c.DicomFrameCount);
    const bool onceEvenIfZero = ft == ioGIF || ft == ioTIFF || ft == ioICO;
    TIEGifCanvas canvas;
    TIEGifWalk gifWalk;  // found by the first frame's read, used by the others'
    int lastDelay = 100;
    bool anyFailed = false;  // a page that could not be read: the load ends with Aborting set
    int failedInRow = 0;
    int i = InsertionIndex();
    for (int k = 0; count > 0 || (k == 0 && onceEvenIfZero); ++k, ++i) {
      TIEReadBudget::TPart part;
      g->InsertImageEx(i);
      TIOParamsVals* p = GetParams(i);
      if (p == nullptr) break;  // the grid did not announce the insertion
      S->SetPosition(start);
      p->SetImageIndex(k);
      page.Failed.store(Aborting.load());
      const uint64_t refusals = TIEReadBudget::Refusals();
      TIEBitmap bmp;
      TIEMask* mask = nullptr;
      int n = 0;
      switch (ft) {
        case ioGIF:
          if (c.GifReadImage != nullptr) c.GifReadImage(S, &bmp, n, {.GifWalk = &gifWalk}, mask, rec, *p); else rec.Abort();
          count = n;
          break;
        case ioTIFF:
          if (c.TiffReadImage != nullptr) c.TiffReadImage(&bmp, S, n, {.AtPosition = true}, mask, rec, *p); else rec.Abort();
          count = n;
          break;
        case ioICO:
          if (c.IcoReadImage != nullptr) c.IcoReadImage(S, &bmp, *p, {}, mask, rec); else rec.Abort();
          break;
        case ioDCX:
          if (c.DcxReadPage != nullptr) c.DcxReadPage(S, &bmp, *p, false, rec); else rec.Abort();
          break;
        case ioDICOM:
          if (c.DicomReadImage != nullptr) c.DicomReadImage(S, *p, &bmp, false, rec); else rec.Abort();
          break;
        default: rec.Abort(); break;
      }
      if (ft == ioTIFF || ft == ioDCX || ft == ioDICOM) {
        if (p->DpiX < 2) p->SetDpiX(IEDefaultDpiX);
        if (p->DpiY < 2) p->SetDpiY(IEDefaultDpiY);
      }
      if (mask != nullptr) {
        if (ft == ioGIF || ft == ioTIFF || ft == ioICO) IOMaskToAlpha(mask, &bmp);
        delete mask;
      }
      TIEBitmap* picture = &bmp;
      std::unique_ptr<TIEBitmap> adjusted;
      if (AutoAdjustDPI && ft != ioICO) {
        TIEBitmap* a = IEAdjustDPI(&bmp, p, FilteredAdjustDPI);
        if (a != &bmp) adjusted.reset(a);
        picture = a;
      }
      p->SetImageIndex(i);
      p->FileType = ft;
      p->FileName = FCurrentFileName;
      if (Aborting.load()) {
        g->DeleteImage(i);
        break;
      }
      if (page.Failed.load()) anyFailed = true;
      failedInRow = page.Failed.load() ? failedInRow + 1 : 0;
      if (page.Failed.load() && count > 0) {
        // A page that cannot be read stays in its place, named; the pages after it are read
        // (pages of a file hold their own data; an animation's frames are composed on the frames
        // before, so it ends there). After kMIOFailuresInRow pages in a row that cannot be read,
        // the rest of the file is taken as damaged: the last image names them all.
        const bool last = ft == ioGIF || k + 1 >= count || failedInRow >= kMIOFailuresInRow;
        std::string why = MIOUnreadableText(ft, k + 1, last ? count : k + 1, count);
        if (TIEReadBudget::Refusals() != refusals && !TIEReadBudget::Refusal().empty())
          why += ": " + TIEReadBudget::Refusal();
        g->SetImageUnreadable(i, why);
        if (last) break;
        continue;
      }
      if (count == 0) {
        g->DeleteImage(i);
      } else {
        int delay = 100;
        if (ft == ioGIF) {
          if (count > 1 && !picture->IsEmpty()) {
            picture = canvas.Compose(picture, *p);
            // Each composed frame is a picture of the whole screen, built beside what the file
            // declared: it counts in the file's read budget like the frames themselves.
            if (!TIEReadBudget::Admit("GIF frame composed on its screen", picture->Width(), picture->Height(), 4, -1, 0,
                                      double(int64_t(1) << 30))) {
              Aborting.store(true);
              g->DeleteImage(i);
              break;
            }
          }
          g->SetImageBackground(i, TColor(p->GIF_Background.r) | TColor(p->GIF_Background.g) << 8 |
                                       TColor(p->GIF_Background.b) << 16);
          delay = p->GIF_DelayTime >= 1 ? p->GIF_DelayTime * 10 : lastDelay;
          lastDelay = delay;
        }
        if (!MIOStoreCopy(g, i, picture, part)) {
          Aborting.store(true);
          g->DeleteImage(i);
          break;
        }
        g->SetImageDelayTime(i, delay);
      }
      if (count > 0) DoProgress(static_cast<int>(k * (100.0 / count)));
      if (Aborting.load() || k + 1 >= count) break;
    }
    if (anyFailed) Aborting.store(true);
    return true;
  });
}

// The pages (TIFF) or frames (GIF) of a file by name: counted from the file's directories or
// blocks, each a grid image named "file::N" that the grid reads when it first shows it.
void TImageryMIO::LoadPagesByName(int32_t ft, TStream* S) {
  TIEMultiImageTarget* g = Grid();
  if (g == nullptr) return;
  Aborting.store(false);
  FillLocked([&] {
    TIEProgressRec rec;
    std::atomic<bool> stop{false};
    rec.Aborting = &stop;
    TIOParamsVals counted(nullptr);
    TIEBitmap none;
    TIEMask* mask = nullptr;
    int count = 0;
    const int64_t start = S->Position();
    if (ft == ioTIFF && IECodecs.TiffReadImage != nullptr) {
      IECodecs.TiffReadImage(&none, S, count, {.Preview = true, .NoMask = true, .AtPosition = true}, mask, rec, counted);
    } else if (ft == ioGIF && IECodecs.GifReadImage != nullptr) {
      // a frame past every frame: the read walks them all, counting
      counted.SetImageIndex(0x7FFFFFFF);
      IECodecs.GifReadImage(S, &none, count, {.Preview = true, .NoMask = true}, mask, rec, counted);
    }
    delete mask;
    S->SetPosition(start);
    if (count <= 0) Aborting.store(true);
    int i = InsertionIndex();
    for (int k = 0; k < count; ++k, ++i) {
      g->InsertImageEx(i);
      TIOParamsVals* p = GetParams(i);
      if (p == nullptr) break;  // the grid did not announce the insertion
      p->SetImageIndex(i);
      p->FileType = ft;
      p->FileName = FCurrentFileName;
      g->SetImageFileName(i, FCurrentFileName + "::" + std::to_string(k));
      DoProgress(static_cast<int>(k * (100.0 / count)));
      if (Aborting.load()) break;
    }
    return true;
  });
}

void TImageryMIO::LoadMultiFile(int32_t ft, const std::string& FileName) {
  Aborting.store(false);
  std::unique_ptr<TStream> fs = IEOpenFileForReading(FileName, fmOpenRead);  // raises the open error
  FCurrentFileName = FileName;
  try {
    if (ft == ioTIFF || ft == ioGIF)
      LoadPagesByName(ft, fs.get());
    else
      LoadMulti(ft, fs.get());
  } catch (...) {
    FCurrentFileName.clear();
    throw;
  }
  FCurrentFileName.clear();
}

void TImageryMIO::LoadFromStreamGIF(TStream* Stream) { LoadMulti(ioGIF, Stream); }
void TImageryMIO::LoadFromStreamTIFF(TStream* Stream) { LoadMulti(ioTIFF, Stream); }
void TImageryMIO::LoadFromStreamICO(TStream* Stream) { LoadMulti(ioICO, Stream); }
void TImageryMIO::LoadFromStreamDCX(TStream* Stream) { LoadMulti(ioDCX, Stream); }
void TImageryMIO::LoadFromStreamDICOM(TStream* Stream) { LoadMulti(ioDICOM, Stream); }
void TImageryMIO::LoadFromFileGIF(const std::string& FileName) { LoadMultiFile(ioGIF, FileName); }
void TImageryMIO::LoadFromFileTIFF(const std::string& FileName) { LoadMultiFile(ioTIFF, FileName); }
void TImageryMIO::LoadFromFileICO(const std::string& FileName) { LoadMultiFile(ioICO, FileName); }
void TImageryMIO::LoadFromFileDCX(const std::string& FileName) { LoadMultiFile(ioDCX, FileName); }
void TImageryMIO::LoadFromFileDICOM(const std::string& FileName) { LoadMultiFile(ioDICOM, FileName); }

void TImageryMIO::LoadFromFileAVI(const std::string& FileName) {
  // AVI files are played by the media graph like any other video file.
  if (Grid() == nullptr) return;
  LoadFromMediaFile(FileName);
}

void TImageryMIO::LoadFromMediaFile(const std::string& FileName) {
  TIEMultiImageTarget* g = Grid();
  if (g == nullptr) return;
  Aborting.store(false);
  // The frames the grid keeps share the clip's read budget with the picture the player built:
  // a clip whose frames hold little data each (a long group of pictures that skip every block)
  // is loaded as far as its bytes allow, not until memory runs out. It closes before the grid
  // is painted (see LoadMulti).
  FillLocked([&] {
    bool played = false;
    const TIEReadBudget::TScope budget;
    struct stat info {};
    if (::stat(FileName.c_str(), &info) == 0) TIEReadBudget::AddCoded(0, static_cast<int64_t>(info.st_size));
    TIEDirectShow ds;
    ds.FileInput = FileName;
    ds.EnableSampleGrabber = true;
    int64_t d = 0;
    if (ds.Connect()) {
      ds.Pause();
      ds.SetTimeFormat(tfMediaTime);
      d = ds.GetDuration();
    }
    if (d == 0) {
      // Not a media file, no video, or nothing to play: no image is inserted.
      Aborting.store(true);
    } else {
      played = true;
      ds.SetTimeFormat(tfFrame);
      int64_t n = ds.GetDuration();
      int64_t step = 1;
      if (ds.GetTimeFormat() != tfFrame || n == d) {
        ds.SetTimeFormat(tfMediaTime);
        step = ds.GetFrameDuration();
        if (step <= 0) step = d;
        n = d / step;
      }
      // Milliseconds per frame.
      const int delay = n > 0 ? static_cast<int>(static_cast<double>(d) / 10000.0 / static_cast<double>(n)) : 0;
      int i = InsertionIndex();
      TIEBitmap bmp;
      for (int64_t j = 0; j < n; ++j, ++i) {
        TIEReadBudget::TPart part;
        g->InsertImageEx(i);
        TIOParamsVals* p = GetParams(i);
        if (p == nullptr) break;  // the grid did not announce the insertion
        p->SetImageIndex(i);
        p->FileType = 0;
        p->FileName = FileName;
        // A frame that cannot be had ends the load with the abort flag: it never stores the
        // previous frame again. The grid's copy of the frame is within the budget (the frame's
        // density was the player's to judge: it decoded the frame from its packets).
        if (!ds.SetPosition(j * step) || !ds.GetSample(&bmp)) {
          g->DeleteImage(i);
          Aborting.store(true);
          break;
        }
        p->BitsPerSample = 8;
        p->SamplesPerPixel = 3;
        p->Width = p->OriginalWidth = bmp.Width();
        p->Height = p->OriginalHeight = bmp.Height();
        p->SetDpiX(IEDefaultDpiX);
        p->SetDpiY(IEDefaultDpiY);
        if (!MIOStoreCopy(g, i, &bmp, part)) {
          g->DeleteImage(i);
          Aborting.store(true);
          break;
        }
        g->SetImageDelayTime(i, delay);
        DoProgress(static_cast<int>(j * (100.0 / n)));
        if (Aborting.load()) break;
      }
      ds.Stop();
    }
    return played;
  });
}

void TImageryMIO::LoadFromURL(const std::string& URL) {
  TMemoryStream ms;
  std::string ext;
  const bool ok = IEGetFromURL(URL, &ms, ProxyAddress, &ext, &Aborting, this,
                               [this](TObject*, int Per) { DoProgress(Per); }, ProxyUser, ProxyPassword);
  if (!ok) {
    Aborting.store(true);
    DoFinishWork();
    return;
  }
  FCurrentFileName = URL;
  ms.SetPosition(0);
  try {
    if (!Aborting.load()) {
      const int32_t ft = IEFindStreamFormat(&ms);
      if (ft == ioTIFF || ft == ioGIF || ft == ioICO || ft == ioDCX || ft == ioDICOM) {
        LoadFromStreamFormat(&ms, ft);
      } else {
        // Other formats load through a temporary file named with the resource's extension. The
        // extension comes from the server, so only its letters and digits name the file.
        std::string safe;
        for (char c : ext)
          if (std::isalnum(static_cast<unsigned char>(c))) safe += c;
        const std::string temp = IEGetTempFileName() + "." + safe;
        ms.SaveToFile(temp);
        try {
          LoadFromFile(temp);
        } catch (...) {
          DeleteFile(temp);
          throw;
        }
        DeleteFile(temp);
      }
    }
  } catch (...) {
    FCurrentFileName.clear();
    throw;
  }
  FCurrentFileName.clear();
}

static std::string LowerExtOf(const std::string& Name) {
  size_t dot = Name.find_last_of('.'), slash = Name.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string e = Name.substr(dot);
  for (char& ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return e;
}

void TImageryMIO::LoadFromFile(const std::string& FileName) {
  const std::string name = Trim(FileName);
  if (name.empty()) {
    Aborting.store(true);
    return;
  }
  std::string lower = name;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("ftp://", 0) == 0)
    return LoadFromURL(name);
  Aborting.store(false);
  const std::string e = LowerExtOf(name);
  if (e == ".gif") return LoadFromFileGIF(name);
  if (e == ".tif" || e == ".tiff" || e == ".fax" || e == ".g3f" || e == ".g3n" || e == ".xif") return LoadFromFileTIFF(name);
  if (e == ".avi") return LoadFromFileAVI(name);
  if (e == ".ico") return LoadFromFileICO(name);
  if (e == ".dcx") return LoadFromFileDCX(name);
  if (e == ".dicom" || e == ".dcm" || e == ".dic") return LoadFromFileDICOM(name);
  TIEMultiImageTarget* g = Grid();
  if (g != nullptr && IEIsExtensionReadable(name)) {
    int i = InsertionIndex();
    g->InsertImageEx(i);
    g->LoadImageFromFile(i, name);
    return;
  }
  LoadFromMediaFile(name);
}

void TImageryMIO::LoadFromFileAuto(const std::string& FileName) {
  int32_t ft = IEFindFileFormat(FileName, false);
  if (ft != 0)
    LoadFromFileFormat(FileName, ft);
  else
    LoadFromFile(FileName);
}

void TImageryMIO::LoadFromFileFormat(const std::string& FileName, int32_t FileType) {
  switch (FileType) {
    case ioTIFF: return LoadFromFileTIFF(FileName);
    case ioGIF: return LoadFromFileGIF(FileName);
    case ioICO: return LoadFromFileICO(FileName);
    case ioAVI: return LoadFromFileAVI(FileName);
    case ioDCX: return LoadFromFileDCX(FileName);
    case ioDICOM: return LoadFromFileDICOM(FileName);
    default: return LoadFromFile(FileName);
  }
}

void TImageryMIO::LoadFromStream(TStream* Stream) { LoadFromStreamFormat(Stream, IEFindStreamFormat(Stream)); }

void TImageryMIO::LoadFromStreamFormat(TStream* Stream, int32_t FileType) {
  switch (FileType) {
    case 0: return;
    case ioTIFF: return LoadFromStreamTIFF(Stream);
    case ioGIF: return LoadFromStreamGIF(Stream);
    case ioICO: return LoadFromStreamICO(Stream);
    case ioDCX: return LoadFromStreamDCX(Stream);
    case ioDICOM: return LoadFromStreamDICOM(Stream);
    default: break;
  }
  TIEMultiImageTarget* g = Grid();
  if (g == nullptr) return;
  int i = InsertionIndex();
  g->InsertImageEx(i);
  g->LoadImageFromStream(i, Stream);
}

void TImageryMIO::LoadFromFiles(const std::string& List, bool Detect, bool Lazy) {
  std::vector<std::string> names;
  size_t s = 0;
  for (;;) {
    size_t bar = List.find('|', s);
    if (bar == std::string::npos) {
      if (s < List.size()) names.push_back(Trim(List.substr(s)));
      break;
    }
    names.push_back(Trim(List.substr(s, bar - s)));
    s = bar + 1;
  }
  TIEMultiImageTarget* g = Grid();
  if (g != nullptr) FAttachedMView->LockPaint();
  try {
    for (const std::string& name : names) {
      int idx = g != nullptr ? InsertionIndex() : 0;
      if (Detect) {
        LoadFromFileAuto(name);
      } else if (Lazy && g != nullptr) {
        idx = g->AppendImage();
        g->SetImageFileName(idx, name + "::0");
      } else {
        LoadFromFile(name);
      }
      g = Grid();
      if (g != nullptr && idx >= 0 && idx < g->ImageCount()) g->SetImageBottomText(idx, ExtractFileName(name));
    }
  } catch (...) {
    if (Grid() != nullptr) FAttachedMView->UnlockPaint();
    throw;
  }
  if (Grid() != nullptr) FAttachedMView->UnlockPaint();
}

void TImageryMIO::HandleAcquiredBitmap(TIEBitmap* Bitmap, TIOParamsVals*& Params) {
  Params = nullptr;
  bool handled = false;
  if (OnAcquireBitmap) OnAcquireBitmap(this, Bitmap, handled);
  TIEMultiImageTarget* g = Grid();
  if (handled || g == nullptr) return;
  FAcquireIndex = std::clamp(FAcquireIndex, 0, g->ImageCount());
  const int i = FAcquireIndex;
  g->InsertImageEx(i);
  Params = GetParams(i);
  // A page of this component's own acquisition brings its size and resolution first, so the
  // DPI adjustment works from the page's resolution.
  if (FAcquiring) IEFillAcquiredParams(Params, Bitmap, FAcquireDpiX, FAcquireDpiY);
  TIEBitmap* picture = Bitmap;
  std::unique_ptr<TIEBitmap> adjusted;
  if (AutoAdjustDPI && Params != nullptr) {
    picture = IEAdjustDPI(Bitmap, Params, FilteredAdjustDPI);
    if (picture != Bitmap) adjusted.reset(picture);
  }
  g->SetImage(i, picture);
  g->SetImageDelayTime(i, 100);
  if (OnAfterAcquireBitmap) OnAfterAcquireBitmap(this, i);
  ++FAcquireIndex;
}

// ---------------------------------------------------------------- multi-page documents

bool TImageryMIO::CanSaveDocument(int32_t ft) {
  const TIECodecs& c = IECodecs;
  const bool writer = ft == ioPS ? c.PsBeginDocument && c.PsWritePage && c.PsEndDocument
                                 : c.PdfBeginDocument && c.PdfWritePage && c.PdfEndDocument;
  TIEMultiImageTarget* g = Grid();
  return writer && g != nullptr && g->ImageCount() > 0;
}

// One page per grid image. The document is ended also when a page fails (the error then escapes),
// so that its context is freed and the stream holds a complete document of the pages written.
void TImageryMIO::SaveDocument(int32_t ft, TStream* S) {
  const TIECodecs& c = IECodecs;
  TIEMultiImageTarget* g = Grid();
  TIOParamsVals defaults;
  auto paramsOf = [&](int i) -> TIOParamsVals& {
    TIOParamsVals* p = GetParams(i);
    return p != nullptr ? *p : defaults;
  };
  TIEProgressRec rec;
  rec.Sender = this;
  rec.Aborting = &Aborting;
  // The settings are taken before any picture is fetched: fetching loads a picture that was not
  // in memory yet, and that load gives its image the parameter set read from the file.
  TIOParamsVals document, page;
  document.Assign(&paramsOf(0));
  TIEPSContext* ps = nullptr;
  TIEPDFContext* pdf = nullptr;
  if (ft == ioPS)
    ps = c.PsBeginDocument(S, document);
  else
    pdf = c.PdfBeginDocument();
  auto end = [&] {
    if (ps != nullptr) c.PsEndDocument(ps, S);
    if (pdf != nullptr) c.PdfEndDocument(pdf, S, document);
    ps = nullptr;
    pdf = nullptr;
  };
  try {
    const int count = g->ImageCount();
    for (int k = 0; k < count && !Aborting.load(); ++k) {
      page.Assign(&paramsOf(k));
      TIEBitmap* b = g->FetchImageBitmap(k);
      if (b == nullptr) continue;
      try {
        if (ps != nullptr)
          c.PsWritePage(ps, S, b, rec, page);
        else
          c.PdfWritePage(pdf, b, page, rec);
      } catch (...) {
        g->ReleaseImageBitmap(k);
        throw;
      }
      g->ReleaseImageBitmap(k);
      DoProgress(static_cast<int>((k + 1) * 100.0 / count));
    }
  } catch (...) {
    try {
      end();
    } catch (...) {
    }
    throw;
  }
  end();
}

void TImageryMIO::SaveDocumentFile(int32_t ft, const std::string& FileName) {
  Aborting.store(false);
  if (!CanSaveDocument(ft)) {
    Aborting.store(true);
    DoFinishWork();
    return;
  }
  try {
    TFileReplaceStream fs(FileName);  // whole or not at all: a failure leaves the old file
    SaveDocument(ft, &fs);
    if (!Aborting.load()) fs.Commit();
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TImageryMIO::SaveToFilePS(const std::string& FileName) { SaveDocumentFile(ioPS, FileName); }
void TImageryMIO::SaveToFilePDF(const std::string& FileName) { SaveDocumentFile(ioPDF, FileName); }

void TImageryMIO::SaveToStreamPS(TStream* Stream) {
  Aborting.store(false);
  if (Stream == nullptr || !CanSaveDocument(ioPS)) {
    Aborting.store(true);
  } else {
    try {
      SaveDocument(ioPS, Stream);
    } catch (...) {
      DoFinishWork();
      throw;
    }
  }
  DoFinishWork();
}

void TImageryMIO::SaveToStreamPDF(TStream* Stream) {
  Aborting.store(false);
  if (Stream == nullptr || !CanSaveDocument(ioPDF)) {
    Aborting.store(true);
  } else {
    try {
      SaveDocument(ioPDF, Stream);
    } catch (...) {
      DoFinishWork();
      throw;
    }
  }
  DoFinishWork();
}
