// The picking sheet the report benchmarks export: a page header with the page counter, and per
// row a framed line of five texts (number, photo file, size, copies, remark).
#pragma once

#include <memory>

#include "platform/vcl/graphics.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"

inline std::unique_ptr<TrptReport> MakePickingSheet(int Pages, int RowsPerPage,
                                                    const char* HeaderText) {
  rptInstallEngine();
  auto r = std::make_unique<TrptReport>(nullptr);
  r->EngineOptions()->SilentMode = true;
  auto* data = new TrptUserDataSet(r.get());
  data->SetName("Data");
  data->RangeEnd = reCount;
  data->RangeEndCount = Pages * RowsPerPage;
  r->DataSets()->Add(data);
  auto* page = new TrptReportPage(r.get());
  page->SetParent(r.get());
  auto* header = new TrptPageHeader(r.get());
  header->SetParent(page);
  header->SetBounds(0, 0, 700, 40);
  auto* hm = new TrptMemoView(r.get());
  hm->SetParent(header);
  hm->SetBounds(0, 0, 300, 20);
  hm->SetText(HeaderText);
  auto* master = new TrptMasterData(r.get());
  master->SetParent(page);
  master->SetBounds(0, 60, 700, 20);
  master->SetDataSet(data);
  const char* texts[] = {"[Line#]", "IMG_[Line#].JPG", "13 x 18", "2", "glossy"};
  for (int i = 0; i < 5; ++i) {
    auto* m = new TrptMemoView(r.get());
    m->SetParent(master);
    m->SetBounds(i * 140, 0, 130, 18);
    m->SetText(texts[i]);
    m->Frame()->Typ = TrptFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
  }
  return r;
}

// The picking program's sheet of photos: a page header with the page counter, and a band of
// seven columns whose every cell shows the photo's thumbnail (94 x 86 units, centred, the same
// JPEG in every cell) over its file name; eight rows of cells a page (A4, margins of 10 mm).
constexpr int kPhotoColumns = 7, kPhotoRowsPerPage = 8;
constexpr double kPhotoCellWidth = 102.587, kPhotoCellHeight = 112, kPhotoHeaderHeight = 40;

inline std::unique_ptr<TrptReport> MakePhotoSheet(int Pages, TPicture* Thumbnail) {
  rptInstallEngine();
  auto r = std::make_unique<TrptReport>(nullptr);
  r->EngineOptions()->SilentMode = true;
  auto* data = new TrptUserDataSet(r.get());
  data->SetName("Data");
  data->RangeEnd = reCount;
  data->RangeEndCount = Pages * kPhotoRowsPerPage * kPhotoColumns;
  r->DataSets()->Add(data);
  auto* page = new TrptReportPage(r.get());
  page->SetParent(r.get());
  page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
  auto* header = new TrptPageHeader(r.get());
  header->SetParent(page);
  header->SetBounds(0, 0, 718, kPhotoHeaderHeight);
  auto* hm = new TrptMemoView(r.get());
  hm->SetParent(header);
  hm->SetBounds(0, 0, 300, 20);
  hm->SetText("Selected photos - page [Page#]");
  auto* master = new TrptMasterData(r.get());
  master->SetParent(page);
  master->SetBounds(0, 60, 718, kPhotoCellHeight);
  master->SetDataSet(data);
  master->Columns = kPhotoColumns;
  master->ColumnWidth = kPhotoCellWidth;
  auto* pic = new TrptPictureView(r.get());
  pic->SetParent(master);
  pic->SetBounds(4, 4, 94.587, 86);
  pic->Center = true;
  pic->SetPicture(Thumbnail);
  auto* name = new TrptMemoView(r.get());
  name->SetParent(master);
  name->SetBounds(0, 92, kPhotoCellWidth, 20);
  name->HAlign = haCenter;
  name->SetText("IMG_[Line#].JPG");
  return r;
}
