// The print window's export filters with their settings, made in one place for every program
// whose preview exports.
#include "report/output/rptexportset.h"

#include "report/output/rptexporthtml.h"
#include "report/output/rptexportimage.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptexportrtf.h"
#include "report/output/rptexporttxt.h"
#include "report/output/rptexportxls.h"

// Builds each filter on the same Owner, then names it and sets its options through the pointer
// kept in the returned struct. Those are plain pointers that own nothing, so a copy of the set
// must not be used after Owner is gone.
TrptExportFilterSet rptCreateExportFilters(TComponent* Owner) {
  auto named = [](TrptCustomExportFilter* F, const char* Name) {
    F->SetName(Name);
    F->UseFileCache = true;
  };
  TrptExportFilterSet s;
  s.XLS = new TrptXLSExport(Owner);
  named(s.XLS, "rptXLSExport1");
  s.XLS->ShowProgress = true;
  s.XLS->AsText = false;
  s.XLS->Background = true;
  s.XLS->FastExport = true;
  s.XLS->PageBreaks = true;
  s.RTF = new TrptRTFExport(Owner);
  named(s.RTF, "rptRTFExport1");
  s.RTF->ShowProgress = true;
  s.RTF->Wysiwyg = true;
  s.HTML = new TrptHTMLExport(Owner);
  named(s.HTML, "rptHTMLExport1");
  s.HTML->FixedWidth = true;
  s.HTML->Background = false;
  s.PDF = new TrptPDFExport(Owner);
  named(s.PDF, "rptPDFExport1");
  s.PDF->PrintOptimized = false;
  s.PDF->Outline = false;
  s.PDF->Background = false;
  s.PDF->HTMLTags = true;
  s.BMP = new TrptBMPExport(Owner);
  named(s.BMP, "rptBMPExport1");
  s.JPEG = new TrptJPEGExport(Owner);
  named(s.JPEG, "rptJPEGExport1");
  s.TIFF = new TrptTIFFExport(Owner);
  named(s.TIFF, "rptTIFFExport1");
  s.TXT = new TrptTXTExport(Owner);
  named(s.TXT, "rptTXTExport1");
  // At scale 1 a grid cell covers 7 page units across and 8 down, so a 70 by 16 memo takes 10 by 2
  // cells.
  s.TXT->ScaleWidth = 1;
  s.TXT->ScaleHeight = 1;
  s.TXT->Borders = false;
  s.TXT->Pseudogrpahic = false;
  // FinishPage ends each page with a form feed, so Finish adds none of its own.
  s.TXT->PageBreaks = true;
  s.TXT->OEMCodepage = false;
  s.TXT->EmptyLines = false;
  // WritePage cuts the smallest indent found on a page from all its rows.
  s.TXT->LeadSpaces = false;
  s.TXT->PrintAfter = false;
  s.TXT->PrinterDialog = true;
  s.TXT->UseSavedProps = true;
  s.TXT->ShowProgress = true;
  return s;
}
