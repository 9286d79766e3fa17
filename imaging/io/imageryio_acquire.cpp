// TImageryIO's acquisition from scanners and cameras: the device manager, its progress, and one
// page scanned into the target.
#include <memory>

#include "imaging/core/iebitmap.h"
#include "imaging/io/ieacquire.h"
#include "imaging/io/imageryio.h"

TIEWia* TImageryIO::GetWIAParams() {
  if (!FWia) {
    FWia = std::make_unique<TIEWia>(this);
    FWia->ProgressCallback = [this](void*, int Percent) { return WIAProgress(Percent); };
  }
  return FWia.get();
}

bool TImageryIO::WIAProgress(int Percent) {
  DoProgress(this, Percent);
  return !Aborting.load();
}

// The size, samples and resolution of an acquired page in its parameter set.
void IEFillAcquiredParams(TIOParamsVals* P, TIEBitmap* Page, double DpiX, double DpiY) {
  if (P == nullptr || Page == nullptr) return;
  P->Width = P->OriginalWidth = Page->Width();
  P->Height = P->OriginalHeight = Page->Height();
  P->SamplesPerPixel = Page->PixelFormat() == ie24RGB ? 3 : 1;
  P->BitsPerSample = Page->PixelFormat() == ie1g ? 1 : 8;
  P->SetColorMap(nullptr, 0);
  if (DpiX > 0) P->SetDpiX(static_cast<int32_t>(DpiX + 0.5));
  if (DpiY > 0) P->SetDpiY(static_cast<int32_t>(DpiY + 0.5));
}

bool TImageryIO::Acquire() {
  Aborting = false;
  FAcquiring = true;
  TIEWia* wia = GetWIAParams();
  const int pages = wia->Transfer(TWainParams, false, [this](TIEBitmap* Page, double DpiX, double DpiY) {
    FAcquireDpiX = DpiX;
    FAcquireDpiY = DpiY;
    TIOParamsVals* p = nullptr;
    HandleAcquiredBitmap(Page, p);  // fills the parameter set from the page
  });
  if (pages <= 0) Aborting = true;
  AcquireClose();
  DoFinishWork();
  return pages > 0;
}
