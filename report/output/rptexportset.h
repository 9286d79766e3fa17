// The set of export filters a program's preview offers: the print window's eight exports
// (spreadsheet, RTF, HTML, PDF, BMP, JPEG, TIFF and text) with the settings it gives them. Each
// filter registers itself with the export registry while it lives, so a preview's Export menu
// lists them; the designer program makes the same set, so its preview offers the same exports.
#pragma once

class TComponent;
class TrptXLSExport;
class TrptRTFExport;
class TrptHTMLExport;
class TrptPDFExport;
class TrptBMPExport;
class TrptJPEGExport;
class TrptTIFFExport;
class TrptTXTExport;

struct TrptExportFilterSet {
  TrptXLSExport* XLS = nullptr;
  TrptRTFExport* RTF = nullptr;
  TrptHTMLExport* HTML = nullptr;
  TrptPDFExport* PDF = nullptr;
  TrptBMPExport* BMP = nullptr;
  TrptJPEGExport* JPEG = nullptr;
  TrptTIFFExport* TIFF = nullptr;
  TrptTXTExport* TXT = nullptr;
};

// Creates the eight filters, owned by Owner (which frees them, ending their registration), in
// the registry's order, named "rptXLSExport1" ... "rptTXTExport1", each keeping its pages in a
// file cache.
TrptExportFilterSet rptCreateExportFilters(TComponent* Owner);
