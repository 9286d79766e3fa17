// A small window with one single-image view, for trying the view by hand (not shipped):
//   iview_harness [picture file] [zoom|select|layers]
// Without a file a generated photo is shown. "zoom" (the default): left click zooms in, right
// click zooms out, dragging scrolls, the wheel zooms; "select": drag a rectangle with grips,
// drag inside to move it; "layers": two layers to move and resize.
// "vect [file.iev]": the vector-object view over the photo, for drawing and editing objects:
// F3 select, move and resize; F4 edit polyline vertices; F5 lines; F6 boxes; F7 ellipses;
// F8 texts; F9 memos; F10 polylines (double click ends); F11 angles; F12 rulers; F2 or a double
// click edits a text or memo in place; Ctrl+S saves the objects to the IEV file (default
// /tmp/vectedit.iev), Ctrl+O loads it back, Ctrl+Z takes back the last mouse edit.
// "video clip": the view plays the clip through the media graph's video renderer; Space pauses
// and runs, Home goes back to the first frame; the caption shows the frame shown and, at the end,
// "ended".
// "grid": a double-buffered thumbnail grid of 60 generated pictures instead of the view (keys and
// the wheel scroll; Delete removes the selected picture).
// ORVANTA_HARNESS_BACKGROUND sets the background style by its ordinal (1..6 the hatches; "grid"
// starts with 5, the cross hatch) and ORVANTA_HARNESS_SQUARES the chessboard's brush style.
// With ORVANTA_SCREENSHOT naming a file the window is saved there as PNG and the program exits;
// ORVANTA_HARNESS_ZOOM sets a starting zoom; ORVANTA_HARNESS_FRAME the first video frame shown.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/imageryio.h"
#include "imaging/views/iemview.h"
#include "imaging/views/imageryvect.h"
#include "imaging/views/imageryview.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"

namespace {

void MakePhoto(TIEBitmap& B, int W, int H) {
  B.Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; ++y) {
    auto* row = reinterpret_cast<TIERGBPixel*>(B.Scanline(y));
    for (int x = 0; x < W; ++x) {
      const bool disc = (x - W / 2) * (x - W / 2) + (y - H / 2) * (y - H / 2) < (H / 3) * (H / 3);
      row[x].r = static_cast<uint8_t>(disc ? 230 : x * 255 / W);
      row[x].g = static_cast<uint8_t>(disc ? 120 : y * 255 / H);
      row[x].b = static_cast<uint8_t>(disc ? 40 : ((x / 40 + y / 40) % 2) * 90 + 60);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  IEImagingStartup();
  std::string file, mode = "zoom", iev = "/tmp/vectedit.iev";
  std::vector<std::string> files;  // the grid's
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "zoom" || a == "select" || a == "layers" || a == "vect" || a == "video" || a == "grid")
      mode = a;
    else if (mode == "vect" && !file.empty())
      iev = a;
    else if (mode == "vect" && a.size() > 4 && a.compare(a.size() - 4, 4, ".iev") == 0)
      iev = a;
    else if (mode == "grid")
      files.push_back(a);
    else
      file = a;
  }
  const char* background = std::getenv("ORVANTA_HARNESS_BACKGROUND");
  int rc = 0;
  if (mode == "grid") {
    auto* form = new TForm(nullptr);
    form->SetCaption("Thumbnail grid");
    form->SetBounds(40, 40, 660, 500);
    auto* grid = new TImageryMView(form);
    grid->SetParent(form);
    grid->SetAlign(alClient);
    grid->SetGridWidth(-1);
    grid->SetDoubleBuffered(true);
    grid->SetBackground(0x303030);
    grid->SetBackgroundStyle(static_cast<TIEBackgroundStyle>(background ? std::atoi(background) : iebsCross));
    if (files.empty()) {
      for (int i = 0; i < 60; ++i) {
        TIEBitmap photo;
        MakePhoto(photo, 160 + (i % 3) * 40, 120 + (i % 2) * 60);
        grid->SetImage(grid->AppendImage(), &photo);
        grid->GetImageBottomText(i)->SetCaption("picture " + std::to_string(i));
      }
    } else {
      // Files as the multi-image input fills a grid: pictures by name, each read when shown
      // (a TIFF's pages and a GIF's frames each), into the cell's box, on the paint's workers.
      grid->SetStoreType(ietThumb);
      grid->SetPaintWaitLimit(50);
      for (const std::string& f : files) {
        const size_t before = static_cast<size_t>(grid->GetImageCount());
        grid->SetSelectedImage(-1);
        std::string ext = f.substr(f.find_last_of('.') + 1);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == "tif" || ext == "tiff" || ext == "gif")
          grid->GetMIO()->LoadFromFile(f);
        else
          grid->GetMIO()->LoadFromFiles(f, false, true);
        for (int i = static_cast<int>(before); i < grid->GetImageCount(); ++i)
          grid->GetImageBottomText(i)->SetCaption(f.substr(f.find_last_of('/') + 1) +
                                                  (grid->GetImageCount() - before > 1 ? " " + std::to_string(i - before + 1) : ""));
      }
    }
    form->SetKeyPreview(true);
    form->OnKeyDown = [grid](TObject*, WORD& Key, TShiftState) {
      if (Key != VK_DELETE || grid->SelectedImage() < 0) return;
      grid->DeleteImage(grid->SelectedImage());
      Key = 0;
    };
    form->Show();
    Application()->ProcessMessages();
    grid->SetFocus();
    const char* shot = std::getenv("ORVANTA_SCREENSHOT");
    if (shot && *shot) {
      UpdateAllWindows();
      rc = SaveWindowToPng(form->Handle(), shot) ? 0 : 1;
    } else {
      Application()->Run();
    }
    delete form;
    IEImagingShutdown();
    return rc;
  }
  {
    auto* form = new TForm(nullptr);
    form->SetCaption("Single-image view");
    form->SetBounds(40, 40, 660, 500);
    TImageryVect* vect = mode == "vect" ? new TImageryVect(form) : nullptr;
    TImageryView* view = vect != nullptr ? vect : new TImageryView(form);
    view->SetParent(form);
    view->SetAlign(alClient);
    view->SetBackground(0x303030);
    if (mode == "video") {
      // the clip is played after the window exists
    } else if (!file.empty()) {
      view->GetIO()->Params->PSD_LoadLayers = true;  // a PSD document opens with its layers
      view->GetIO()->LoadFromFile(file);
      // A file that gives no picture says why, in the caption and on the terminal.
      if (!view->GetIO()->LoadFailure().empty()) {
        std::fprintf(stderr, "iview_harness: %s\n", view->GetIO()->LoadFailure().c_str());
        form->SetCaption(view->GetIO()->LoadFailure());
      }
    } else {
      TIEBitmap photo;
      MakePhoto(photo, 1600, 1000);
      view->GetIEBitmap()->Assign(&photo);
    }
    view->Update();
    if (mode == "video") {
    } else if (mode == "zoom") {
      view->SetMouseInteract(TIEMouseInteract{miZoom, miScroll});
      view->Fit();
    } else if (mode == "select") {
      view->SetMouseInteract(TIEMouseInteract{miSelect});
      view->SetBackgroundStyle(iebsCropShadow);
      view->SetAutoFit(true);
      view->SelectionBase = iesbBitmap;
      view->SelectRect(200, 150, 900, 650, 0);
      view->SelectionBase = iesbClientArea;
    } else if (vect != nullptr) {
      view->SetAutoFit(true);
      vect->ObjAutoUndo = true;
      vect->ObjUndoLimit = 50;
      TIEVObject* t = vect->GetObjectRecord(IEV_TEMPLATE);
      t->PenColor = 0x00FFFF;
      t->PenWidth = 3;
      t->BrushColor = 0x402000;
      t->MemoBorderColor = 0x00FFFF;
      if (t->Font) t->Font->lfHeight = -60;  // image pixels: readable on a fitted photo
      struct TMode {
        WORD Key;
        TIEMouseInteractVtItems Item;
        const char* Name;
      };
      static const TMode modes[] = {
          {VK_F3, mivSelectObjects, "select"}, {VK_F4, mivEditVertices, "vertices"}, {VK_F5, mivNewLine, "lines"},
          {VK_F6, mivNewBox, "boxes"},         {VK_F7, mivNewEllipse, "ellipses"},  {VK_F8, mivNewText, "texts"},
          {VK_F9, mivNewMemo, "memos"},        {VK_F10, mivNewPolyline, "polylines"}, {VK_F11, mivNewAngle, "angles"},
          {VK_F12, mivNewRuler, "rulers"}};
      auto setMode = [form, vect](const TMode& m) {
        vect->SetMouseInteractVt(TIEMouseInteractVt{m.Item} + (m.Item == mivEditVertices ? mivSelectObjects : m.Item));
        form->SetCaption(std::string("Vector objects - ") + m.Name);
      };
      setMode(modes[0]);
      form->SetKeyPreview(true);
      form->OnKeyDown = [vect, setMode, iev](TObject*, WORD& Key, TShiftState Shift) {
        if (vect->IsTextEditing()) return;
        for (const TMode& m : modes)
          if (Key == m.Key) {
            setMode(m);
            Key = 0;
            return;
          }
        if (!Shift.Contains(ssCtrl)) return;
        try {
          if (Key == 'S') {
            vect->SaveToFileIEV(iev);
            std::printf("iview_harness: %d objects saved to %s\n", vect->ObjectsCount(), iev.c_str());
          } else if (Key == 'O') {
            vect->LoadFromFileIEV(iev);
            std::printf("iview_harness: %d objects loaded from %s\n", vect->ObjectsCount(), iev.c_str());
          } else if (Key == 'Z' && vect->ObjUndoCount() > 0) {
            TMemoryStream* s = vect->ObjUndoAt(vect->ObjUndoCount() - 1);
            s->SetPosition(0);
            vect->LoadFromStreamIEV(s);
            vect->DropLastObjUndo();
          } else {
            return;
          }
        } catch (const std::exception& e) {
          std::printf("iview_harness: %s\n", e.what());
        }
        std::fflush(stdout);
        Key = 0;
      };
    } else {
      view->SetBackgroundStyle(iebsChessboard);
      view->SetAutoFit(true);
      view->AddLayer();
      view->GetIEBitmap()->Allocate(400, 250, ie24RGB);
      view->GetIEBitmap()->Fill(0x00C0FF);
      view->GetCurrentLayer()->Left = 500;
      view->GetCurrentLayer()->Top = 300;
      view->GetCurrentLayer()->Opacity = 190;
      view->SetMouseInteract(TIEMouseInteract{miMoveLayers, miResizeLayers});
      view->Update();
    }
    if (background != nullptr) view->SetBackgroundStyle(static_cast<TIEBackgroundStyle>(std::atoi(background)));
    if (const char* q = std::getenv("ORVANTA_HARNESS_SQUARES"))
      view->SetChessboardStyle(16, static_cast<TBrushStyle>(std::atoi(q)));
    if (const char* z = std::getenv("ORVANTA_HARNESS_ZOOM")) view->SetZoom(std::atof(z));
    form->Show();
    Application()->ProcessMessages();
    if (mode == "video") {
      TIEDirectShow* ds = view->GetIO()->GetDShowParams();
      ds->FileInput = file;
      ds->RenderVideo = true;
      ds->EnableSampleGrabber = true;  // the new-frame messages, for the caption
      if (!ds->Connect()) std::printf("iview_harness: %s\n", ds->LastError().c_str());
      ds->SetTimeFormat(tfFrame);
      // The caption shows the frame shown and, once the graph posts it, the completion.
      const auto caption = [form, ds](const std::string& State) {
        form->SetCaption("Video frame " + std::to_string(ds->GetPosition()) + " of " + std::to_string(ds->GetDuration()) + State);
      };
      view->OnDShowNewFrame = [caption](TObject*) { caption(""); };
      view->OnDShowEvent = [caption](TObject*) { caption(", ended"); };
      if (const char* f = std::getenv("ORVANTA_HARNESS_FRAME"))
        if (!ds->SetPosition(std::atoll(f))) std::printf("iview_harness: %s\n", ds->LastError().c_str());
      caption("");
      if (!std::getenv("ORVANTA_SCREENSHOT")) ds->Run();
      form->SetKeyPreview(true);
      form->OnKeyDown = [ds](TObject*, WORD& Key, TShiftState) {
        if (Key == VK_SPACE) {
          if (ds->GetState() == 2)
            ds->Pause();
          else
            ds->Run();
        } else if (Key == VK_HOME) {
          ds->SetPosition(0);
        } else {
          return;
        }
        Key = 0;
      };
      Application()->ProcessMessages();
    }
    const char* shot = std::getenv("ORVANTA_SCREENSHOT");
    if (shot && *shot) {
      UpdateAllWindows();
      const bool ok = SaveWindowToPng(form->Handle(), shot);
      std::printf("iview_harness: %s display, zoom %.2f, screenshot %s\n", DisplayBackendName(), view->ZoomX(),
                  ok ? "saved" : "failed");
      rc = ok ? 0 : 1;
    } else {
      Application()->Run();
    }
    delete form;
  }
  IEImagingShutdown();
  return rc;
}
