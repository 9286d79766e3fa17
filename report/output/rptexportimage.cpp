// The page image exports and the TIFF writer.
#include "report/output/rptexportimage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/vcl/stdctrls.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/graphics_jpeg.h"
#include "platform/win/wingdi.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptres.h"
#include "report/core/rptstyles.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptexportdialogs.h"
#include "report/output/rptexptexts.h"

// Draws report pages into a bitmap and saves it as BMP, JPEG or TIFF, either one picture per page
// or one tall picture with the pages stacked. Start settles the file name and resets the counters,
// StartPage sizes the bitmap, ExportObject draws a view and widens the drawn bounds, and
// FinishPage saves the picture or moves the offset down. FinishImage crops and calls SaveImage,
// where each format supplies its encoder. Written files gather in FFiles and take their names
// together in Finish. The TIFF writer builds the whole file in memory before writing it.
ORV_CLASS_IMPL(TrptCustomImageExport, TrptCustomExportFilter)
ORV_CLASS_IMPL(TrptBMPExport, TrptCustomImageExport)
ORV_CLASS_IMPL(TrptTIFFExport, TrptCustomImageExport)
ORV_CLASS_IMPL(TrptJPEGExport, TrptCustomImageExport)

TrptCustomImageExport::TrptCustomImageExport(TComponent* AOwner) : TrptCustomExportFilter(AOwner) {
  rptAddExportTexts();
}
TrptCustomImageExport::TrptCustomImageExport(TUnregistered U) : TrptCustomExportFilter(U) { rptAddExportTexts(); }
// Defined here, where the types held by FBitmap and FFiles are complete, as deleting them
// requires.
TrptCustomImageExport::~TrptCustomImageExport() = default;

void TrptCustomImageExport::Publish(TPublisher<TrptCustomImageExport>& P) {
  P.Prop("CropImages", &TrptCustomImageExport::CropImages).Default(true);
  P.Prop("Monochrome", &TrptCustomImageExport::Monochrome).Default(false);
}

int TrptCustomImageExport::ShowOptionsDialog() {
  // The shared dialog asks for its own concrete type. BMP is the fallback, so a new format that is
  // not tested for here would get the BMP caption and extension.
  const bool jpeg = dynamic_cast<TrptJPEGExport*>(this) != nullptr, tiff = dynamic_cast<TrptTIFFExport*>(this) != nullptr;
  TrptIMGExportDialog dlg(nullptr);
  return rptRunExportDialog(
      this, &dlg,
      [&] {
        dlg.Quality->SetText(IntToStr(JPEGQuality));
        dlg.Quality->SetEnabled(jpeg);
        dlg.CropPage->SetChecked(CropImages);
        dlg.Mono->SetChecked(Monochrome);
        dlg.Resolution->SetText(IntToStr(Resolution));
        dlg.SeparateCB->SetChecked(SeparateFiles);
      },
      [&] {
        // The quality box is enabled for JPEG alone, so the other formats leave JPEGQuality as it
        // was.
        if (jpeg) JPEGQuality = StrToInt(Trim(dlg.Quality->Text()));
        Resolution = StrToInt(Trim(dlg.Resolution->Text()));
        CropImages = dlg.CropPage->Checked();
        Monochrome = dlg.Mono->Checked();
        SeparateFiles = dlg.SeparateCB->Checked();
        dlg.ReadRange(this);
      },
      rptGet(jpeg ? "JPEGexportFilter" : tiff ? "TIFFexportFilter" : "BMPexportFilter"),
      jpeg ? ".jpg" : tiff ? ".tif" : ".bmp", [this](TSaveDialog& Save) {
        // A picture takes the format's extension whatever was typed (ImageFileName); one file
        // per page writes a numbered file for each page exported, and those are what a save
        // replaces.
        Save.SetForceDefaultExt(true);
        Save.WrittenFiles = [this](const std::string& Chosen) { return PlannedFiles(Chosen); };
      });
}

// Must give the names that SaveImage and ImageFileName produce later: "out.jpg" with three pages
// gives out.1.jpg, out.2.jpg and out.3.jpg. Numbers start at 1 because StartPage raises
// FPageCounter before anything is saved. With no pages the list is empty.
std::vector<std::string> TrptCustomImageExport::PlannedFiles(const std::string& Chosen) const {
  if (!SeparateFiles) return {Chosen};
  const std::string ext = ExtractFileExt(Chosen);
  const int pages = rptExportedPageCount(const_cast<TrptCustomImageExport*>(this));
  std::vector<std::string> files;
  for (int i = 1; i <= pages; ++i) files.push_back(ChangeFileExt(Chosen, "." + IntToStr(i) + ext));
  return files;
}

void TrptCustomImageExport::NewBitmap() {
  FBitmap = std::make_unique<TBitmap>();
  FBitmap->SetPixelFormat(Monochrome ? pf1bit : pf24bit);
  // View coordinates count 96 units to the inch: at a Resolution of 300 the scale is 3.125, and a
  // page 800 wide becomes 2500 pixels. StartPage and ExportObject rely on this value, so a bitmap
  // has to be made before either uses it.
  FScale = Resolution / 96.0;
}

bool TrptCustomImageExport::Start() {
  CurPage = false;
  FFiles = std::make_unique<TrptExportFiles>();
  FPageCounter = 0;
  FYOffset = 0;
  // The single picture is created once here but gets its size in the first StartPage, where the
  // page's dimensions are known.
  if (!SeparateFiles) {
    NewBitmap();
    FMaxX = FMaxY = 0;
    FFirstPage = true;
  }
  FileName = rptExportFullName(FileName, DefaultPath);
  // An empty name makes the start fail, so no page is drawn without a place to save it.
  return !FileName.empty();
}

void TrptCustomImageExport::StartPage(TrptPage* Page, int) {
  ++FPageCounter;
  const Extended w = Page->Width(), h = Page->Height();
  if (SeparateFiles) {
    NewBitmap();
    FBitmap->SetSize(rptRound(w * FScale), rptRound(h * FScale));
    FMaxX = FMaxY = 0;
  } else if (FFirstPage) {
    FFirstPage = false;
    // Room is made for all pages at once, each taken as tall as the first; without preview pages
    // one page is assumed.
    const int pages = Report && Report->PreviewPages() ? Report->PreviewPages()->PageCount() : 1;
    // The whole report in one picture, however tall: no page is cut off.
    FBitmap->SetSize(std::max(FBitmap->Width(), rptRound(w * FScale)), rptRound(pages * h * FScale));
  }
  TCanvas* c = FBitmap->Canvas();
  c->Brush()->SetColor(clWhite);
  if (SeparateFiles) c->FillRect(RECT{0, 0, FBitmap->Width(), FBitmap->Height()});
  // The minimums start at the far edges and shrink towards what is drawn. On a blank page they
  // stay there while the maximums remain 0, so FinishImage finds nothing to crop and saves the
  // full page.
  FMinX = FBitmap->Width();
  FMinY = FBitmap->Height();
}

namespace {

// The object of the page's colour, frame and background picture draws nothing on a page that
// has none of them; it covers the printable area, so counted it left nothing to crop.
bool rptImageBackgroundIsEmpty(TrptView* V) {
  auto* p = dynamic_cast<TrptPictureView*>(V);
  // Anything visible, be it a colour, a frame, a shadow or a loaded picture, makes the view count
  // like the others and extend the crop bounds.
  if (!p || V->Name() != "_pagebackground" || V->Color != clNone) return false;
  if (!V->Frame()->Typ.Empty() || V->Frame()->DropShadow) return false;
  TGraphic* g = p->Picture() ? p->Picture()->Graphic() : nullptr;
  return !g || g->Empty();
}

}  // namespace

void TrptCustomImageExport::ExportObject(TrptComponent* Obj) {
  auto* v = dynamic_cast<TrptView*>(Obj);
  if (!v || !v->Printable || !FBitmap) return;
  if (rptImageBackgroundIsEmpty(v)) return;
  v->SizeForDrawing();  // the page's extent takes all the view draws
  // and what it draws past its rectangle (a barcode's digits beside its bars)
  const TrptOverhang over = v->DrawnOverhang();
  const Extended l = v->GetAbsLeft() - over.Left, t = v->GetAbsTop() - over.Top;
  const Extended w = v->Width() + over.Left + over.Right, h = v->Height() + over.Top + over.Bottom;
  // Bounds are kept in bitmap pixels, with FYOffset added vertically because view positions are
  // relative to their own page.
  FMinX = std::min(FMinX, rptRound(l * FScale));
  FMinY = std::min(FMinY, rptRound(t * FScale) + FYOffset);
  // The right and bottom bounds are exclusive, hence the added 1. A view at 10 with width 100 and
  // scale 2 gives FMinX 20 and FMaxX 221.
  if ((l + w) * FScale > FMaxX) FMaxX = rptRound((l + w) * FScale) + 1;
  if ((t + h) * FScale + FYOffset > FMaxY) FMaxY = rptRound((t + h) * FScale) + FYOffset + 1;
  v->Draw(FBitmap->Canvas(), FScale, FScale, 0, FYOffset);
}

void TrptCustomImageExport::FinishPage(TrptPage* Page, int) {
  // FYOffset grows only for the single picture: with pages 1000 high at scale 2, the second page
  // is drawn from row 2000. With separate files it stays 0.
  if (SeparateFiles) FinishImage();
  else FYOffset += rptRound(Page->Height() * FScale);
}

void TrptCustomImageExport::Finish() {
  // The stacked picture is saved only now, after its last page, and it must be written before
  // Commit so that it is among the files put in place.
  if (!SeparateFiles && FBitmap) FinishImage();
  if (!FFiles) return;
  // Every picture takes its name now that all are written; a failed export puts none in place,
  // so older pictures of those names stay as they were.
  if (!Failed) try {
    FFiles->Commit(this);
  } catch (const Exception& e) {
    rptExportFailed(this, e.Message());
  }
  FFiles.reset();
}

void TrptCustomImageExport::FinishImage() {
  if (!FBitmap) return;
  if (Failed) {  // after a failure no further picture is written
    FBitmap.reset();
    return;
  }
  // Only separate pictures are cropped; the stacked one keeps its full size. The maximums are
  // limited to the bitmap since a view may reach past the page. Bounds 20 to 221 give a width of
  // 201.
  if (CropImages && SeparateFiles && FMaxX > FMinX && FMaxY > FMinY) {
    const int w = std::min(FMaxX, FBitmap->Width()) - FMinX, h = std::min(FMaxY, FBitmap->Height()) - FMinY;
    TBitmap cut;
    // The copy keeps the pixel format, so a monochrome picture stays at one bit per pixel and
    // rptSaveTIFF still picks the matching layout.
    cut.SetPixelFormat(FBitmap->PixelFormat());
    cut.SetSize(w, h);
    BitBlt(cut.Canvas()->Handle(), 0, 0, w, h, FBitmap->Canvas()->Handle(), FMinX, FMinY, SRCCOPY);
    FBitmap->Assign(&cut);
  }
  try {
    SaveImage();
  } catch (const Exception& e) {
    rptExportFailed(this, e.Message());
  }
  FBitmap.reset();
}

// Each format's override calls this first, because ImageFileName builds the name from FileSuffix.
// Page 2 gets ".2"; the single picture gets no suffix.
void TrptCustomImageExport::SaveImage() { FileSuffix = SeparateFiles ? "." + IntToStr(FPageCounter) : std::string(); }

std::string TrptCustomImageExport::ImageFileName(const std::string& Extension) const {
  return ChangeFileExt(FileName, FileSuffix + Extension);
}

// The callers' lambdas refer to locals and to the current bitmap, which FinishImage frees right
// afterwards, so Write has to run during this call and cannot be kept for Commit.
void TrptCustomImageExport::WriteImageFile(const std::string& Extension, const std::function<void(TStream*)>& Write) {
  if (!FFiles) FFiles = std::make_unique<TrptExportFiles>();
  FFiles->Write(ImageFileName(Extension), Write);
}

std::string TrptBMPExport::GetMenuCaption() { return rptGet("BMPexport"); }
void TrptBMPExport::SaveImage() {
  TrptCustomImageExport::SaveImage();
  WriteImageFile(".bmp", [&](TStream* S) { Image()->SaveToStream(S); });
}

std::string TrptJPEGExport::GetMenuCaption() { return rptGet("JPEGexport"); }
void TrptJPEGExport::SaveImage() {
  TrptCustomImageExport::SaveImage();
  TJPEGImage j;
  j.SetCompressionQuality(JPEGQuality);
  j.Assign(Image());
  WriteImageFile(".jpg", [&](TStream* S) { j.SaveToStream(S); });
}

std::string TrptTIFFExport::GetMenuCaption() { return rptGet("TIFFexport"); }
void TrptTIFFExport::SaveImage() {
  TrptCustomImageExport::SaveImage();
  WriteImageFile(".tif", [&](TStream* S) { rptSaveTIFF(Image(), Resolution, S); });
}

// ---- TIFF ----

namespace {

struct TTiffOut {
  std::vector<uint8_t> B;
  void U16(unsigned V) {
    B.push_back(static_cast<uint8_t>(V));
    B.push_back(static_cast<uint8_t>(V >> 8));
  }
  void U32(uint32_t V) {
    U16(V & 0xFFFF);
    U16(V >> 16);
  }
  // Overwrites four bytes already in B, low byte first, so At + 3 must lie inside it. This fills
  // in an offset that was unknown when its place was reserved.
  void Put(uint32_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + static_cast<uint32_t>(i)] = static_cast<uint8_t>(V >> (8 * i));
  }
  // One IFD entry; SHORT values sit in the first two bytes of the value field.
  void Entry(unsigned Tag, unsigned Type, uint32_t Count, uint32_t Value) {
    U16(Tag);
    U16(Type);
    U32(Count);
    // A lone SHORT is written as its low 16 bits plus two zero bytes. Other entries fill the field
    // with a 32-bit value or the offset of data stored elsewhere, so an entry is 12 bytes either
    // way.
    if (Type == 3 && Count == 1) {
      U16(Value);
      U16(0);
    } else {
      U32(Value);
    }
  }
};

const char kSoftware[11] = "Orvanta RP";

}  // namespace

void rptSaveTIFF(TBitmap* Bmp, int Resolution, TStream* Stream) {
  const int w0 = Bmp->Width(), h = Bmp->Height();
  int bits = 24;
  switch (Bmp->PixelFormat()) {
    case pf1bit: bits = 1; break;
    case pf4bit: bits = 4; break;
    case pf8bit: bits = 8; break;
    case pf15bit:
    case pf16bit: bits = 16; break;
    case pf24bit: bits = 24; break;
    default: bits = 32;
  }
  // Resolution is stored as a fraction in tenths: 300 becomes 3000 over 10.
  const uint32_t res = static_cast<uint16_t>(Resolution * 10);
  TTiffOut o;
  o.B.insert(o.B.end(), {'I', 'I'});
  o.U16(42);
  o.U32(0);  // IFD offset, set last
  auto rational = [&]() {
    o.U32(res);
    o.U32(10);
  };
  // An ASCII value ends with its NUL, which the count includes; a pad byte keeps what follows
  // on a word boundary.
  auto software = [&]() {
    o.B.insert(o.B.end(), kSoftware, kSoftware + sizeof kSoftware);
    if (o.B.size() % 2) o.B.push_back(0);
  };
  const uint32_t softCount = sizeof kSoftware;
  uint32_t ifd = 0;
  if (bits == 1) {
    const int rowBytes = (w0 + 7) / 8;
    rational();
    rational();
    const uint32_t soft = static_cast<uint32_t>(o.B.size());
    software();
    ifd = static_cast<uint32_t>(o.B.size());
    // The rows follow the directory, so their offset is worked out before it is written: a 2-byte
    // count, 14 entries of 12 bytes and 4 closing bytes. A directory at 36 puts the rows at 210.
    // Adding an entry means changing this 14 and the count written next.
    const uint32_t rows = ifd + 2 + 14 * 12 + 4;
    o.U16(14);
    o.Entry(254, 4, 1, 0);
    o.Entry(256, 3, 1, static_cast<uint32_t>(w0));
    o.Entry(257, 3, 1, static_cast<uint32_t>(h));
    o.Entry(258, 3, 1, 1);
    o.Entry(259, 3, 1, 1);
    o.Entry(262, 3, 1, 1);
    o.Entry(273, 4, 1, rows);
    o.Entry(277, 3, 1, 1);
    o.Entry(278, 4, 1, static_cast<uint32_t>(h));
    o.Entry(279, 4, 1, static_cast<uint32_t>(rowBytes * h));
    // The two fractions come straight after the 8-byte header, which fixes them at offsets 8 and
    // 16.
    o.Entry(282, 5, 1, 8);
    o.Entry(283, 5, 1, 16);
    o.Entry(296, 3, 1, 2);
    o.Entry(305, 2, softCount, soft);
    o.U32(0);
    for (int y = 0; y < h; ++y) {
      const auto* line = static_cast<const uint8_t*>(Bmp->ScanLine(y));
      // Scan lines in memory are padded to four bytes; only the used ones are copied. A width of
      // 10 takes 2 bytes per row.
      o.B.insert(o.B.end(), line, line + rowBytes);
    }
  } else if (bits == 4 || bits == 8) {
    const int w = bits == 4 ? w0 / 4 * 4 : w0;
    const int colors = 1 << bits;
    std::vector<RGBQUAD> table(static_cast<size_t>(colors));
    GetDIBColorTable(Bmp->Canvas()->Handle(), 0, static_cast<UINT>(colors), table.data());
    // The colour map starts at offset 8, all reds first, then greens, then blues. Components widen
    // to 16 bits by a factor of 256, so 255 becomes 65280.
    for (int i = 0; i < colors; ++i) o.U16(table[static_cast<size_t>(i)].rgbRed * 256u);
    for (int i = 0; i < colors; ++i) o.U16(table[static_cast<size_t>(i)].rgbGreen * 256u);
    for (int i = 0; i < colors; ++i) o.U16(table[static_cast<size_t>(i)].rgbBlue * 256u);
    // The map's length depends on the colour count, so this offset is recorded: 104 for 16
    // colours, 1544 for 256.
    const uint32_t xres = static_cast<uint32_t>(o.B.size());
    rational();
    rational();
    const uint32_t soft = static_cast<uint32_t>(o.B.size());
    software();
    const uint32_t rows = static_cast<uint32_t>(o.B.size());
    const int rowBytes = bits == 4 ? w / 2 : w;
    for (int y = 0; y < h; ++y) {
      const auto* line = static_cast<const uint8_t*>(Bmp->ScanLine(y));
      o.B.insert(o.B.end(), line, line + rowBytes);
    }
    ifd = static_cast<uint32_t>(o.B.size());
    o.U16(15);
    o.Entry(254, 4, 1, 0);
    o.Entry(256, 3, 1, static_cast<uint32_t>(w));
    o.Entry(257, 3, 1, static_cast<uint32_t>(h));
    o.Entry(258, 3, 1, static_cast<uint32_t>(bits));
    o.Entry(259, 3, 1, 1);
    o.Entry(262, 3, 1, 3);
    o.Entry(273, 4, 1, rows);
    o.Entry(277, 3, 1, 1);
    o.Entry(278, 4, 1, static_cast<uint32_t>(h));
    o.Entry(279, 4, 1, static_cast<uint32_t>(rowBytes * h));
    o.Entry(282, 5, 1, xres);
    o.Entry(283, 5, 1, xres + 8);
    o.Entry(296, 3, 1, 2);
    o.Entry(305, 2, softCount, soft);
    o.Entry(320, 3, static_cast<uint32_t>(3 * colors), 8);
    o.U32(0);
  } else {
    const int w = w0;
    rational();
    rational();
    // Three 16-bit sample sizes take 6 bytes, too many for an entry's value field, so the entry
    // points to them at offset 24. Writing anything ahead of them would make that constant wrong.
    o.U16(8);
    o.U16(8);
    o.U16(8);
    const uint32_t soft = static_cast<uint32_t>(o.B.size());
    software();
    const uint32_t pixels = static_cast<uint32_t>(o.B.size());
    for (int y = 0; y < h; ++y) {
      const auto* line = static_cast<const uint8_t*>(Bmp->ScanLine(y));
      for (int x = 0; x < w; ++x) {
        uint8_t r, g, b;
        if (bits == 16) {
          const unsigned v = line[x * 2] | line[x * 2 + 1] << 8;
          // Five bits per component spread over the whole range: black stays 0, white is 255.
          r = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
          g = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
          b = static_cast<uint8_t>((v & 31) * 255 / 31);
        } else {
          const int step = bits / 8;
          // Bitmap rows hold blue first, while the file takes red first. In 32-bit rows the step
          // of 4 skips the fourth byte.
          b = line[x * step];
          g = line[x * step + 1];
          r = line[x * step + 2];
        }
        o.B.insert(o.B.end(), {r, g, b});
      }
    }
    ifd = static_cast<uint32_t>(o.B.size());
    o.U16(15);
    o.Entry(254, 4, 1, 0);
    o.Entry(256, 3, 1, static_cast<uint32_t>(w));
    o.Entry(257, 3, 1, static_cast<uint32_t>(h));
    o.Entry(258, 3, 3, 24);
    o.Entry(259, 3, 1, 1);
    o.Entry(262, 3, 1, 2);
    o.Entry(273, 4, 1, pixels);
    o.Entry(277, 3, 1, 3);
    o.Entry(278, 4, 1, static_cast<uint32_t>(h));
    o.Entry(279, 4, 1, static_cast<uint32_t>(w * h * 3));
    o.Entry(282, 5, 1, 8);
    o.Entry(283, 5, 1, 16);
    o.Entry(284, 3, 1, 1);
    o.Entry(296, 3, 1, 2);
    o.Entry(305, 2, softCount, soft);
    o.U32(0);
  }
  // Replaces the zero reserved in header bytes 4 to 7, now that each branch has set ifd.
  o.Put(4, ifd);
  Stream->WriteBuffer(o.B.data(), static_cast<int64_t>(o.B.size()));
}
