// The splash window.
#include "app/formstar.h"

#include <string>

#include "app/programfiles.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/ieprocdefs.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/fileutils.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/graphics.h"

ORV_CLASS_IMPL(TFormstar, TForm)

TFormstar::TFormstar(TComponent* Owner) : TForm(Owner) {
  SetName("Formstar");
  SetBorderStyle(bsNone);
  SetPosition(poScreenCenter);
  Image1 = new TImage(this);
  Image1->SetName("Image1");
  Image1->SetParent(this);
  // These stay the window's size unless a picture is loaded below.
  int w = 480, h = 300;
  const std::string file = InstalledFile(kSplashFileName);
  if (FileExists(file)) {
    TImageryIO io(nullptr);
    io.LoadFromFile(file);
    TIEBitmap* picture = io.IEBitmap();
    // An aborted or empty read leaves the bitmap untouched and keeps the default size.
    if (!io.Aborting.load() && !picture->IsEmpty()) {
      w = picture->Width();
      h = picture->Height();
      TBitmap* b = Image1->Picture()->Bitmap();
      // Format and size are set before drawing, since the draw fills pixels the bitmap already
      // has. Source and target rectangles are equal, so nothing is scaled.
      b->SetPixelFormat(pf24bit);
      b->SetWidth(w);
      b->SetHeight(h);
      picture->DrawToTBitmap(b, 0, 0, w, h, 0, 0, w, h, 255, rfNone, 0);
    }
  }
  Image1->SetBounds(0, 0, w, h);
  // The client area, not the outer bounds, is matched to the image.
  SetClientWidth(w);
  SetClientHeight(h);
}
