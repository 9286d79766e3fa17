// The report the output tests show, print and export: nine rows, three to an A4 page, "Row 1" to
// "Row 9" on three pages; and the one-page report of rows it is made from.
#pragma once

#include <memory>

#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"

namespace {

// A silent report of one page whose master band "Rows" (Width by Height pixels) prints Count
// rows; Rows is set to the band, to put objects on.
inline std::unique_ptr<TrptReport> RowsReport(int Count, Extended Width, Extended Height, TrptMasterData*& Rows) {
  rptInstallEngine();
  auto report = std::make_unique<TrptReport>(nullptr);
  report->EngineOptions()->SilentMode = true;
  auto* page = new TrptReportPage(report.get());
  page->SetName("Page1");
  page->SetParent(report.get());
  Rows = new TrptMasterData(report.get());
  Rows->SetName("Rows");
  Rows->SetParent(page);
  Rows->SetBounds(0, 0, Width, Height);
  Rows->SetRowCount(Count);
  return report;
}

inline std::unique_ptr<TrptReport> ThreePageReport() {
  TrptMasterData* band = nullptr;
  auto report = RowsReport(9, 718, 340, band);
  report->EngineOptions()->DestroyForms = false;
  auto* memo = new TrptMemoView(report.get());
  memo->SetName("RowText");
  memo->SetParent(band);
  memo->SetBounds(20, 10, 300, 24);
  memo->SetText("Row [Line]");
  return report;
}

}  // namespace
