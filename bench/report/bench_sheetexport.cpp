// The picking sheet of 200 pages (54 rows a page) prepared and exported to a PDF file, beside a
// small cairo program that draws and writes the same sheet, in one run so that the ratio is
// measured under the same load; and the export of a one-page sheet. Each benchmark reports the
// peak memory of the process so far (run the 200-page one alone for its own peak).
// Both sides are timed in CPU time of the whole process (every thread counted), so a run pinned
// to one core (taskset -c N) compares the work done, whatever else the machine is doing. With
// ORVANTA_BENCH_KEEP set to a folder, the last files of both sides are kept there to be checked
// (qpdf, pdftotext, pdffonts). "deflate ms" is the CPU time per iteration spent deflating the
// report's page contents (zlib level 9, part of "report ms").
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptpdffile.h"
#include "bench/report/picksheet.h"

namespace {

constexpr int kRowsPerPage = 54;
constexpr double kRowHeight = 20;     // report units, 96 per inch; as in picksheet.h
constexpr double kHeaderHeight = 40;
const char* const kCells[] = {"%d", "IMG_%d.JPG", "13 x 18", "2", "glossy"};

const char* KeepFolder() {
  const char* d = std::getenv("ORVANTA_BENCH_KEEP");
  return d && *d ? d : nullptr;
}

std::string TempName(const char* Stem) {
  if (const char* d = KeepFolder()) return std::string(d) + "/" + Stem + ".pdf";
  return std::string("/tmp/orv-") + Stem + "-" + std::to_string(getpid()) + ".pdf";
}

void RemoveUnlessKept(const std::string& File) {
  if (!KeepFolder()) std::remove(File.c_str());
}

// The sheet as a report: page header with the page counter, and per row five framed texts.
std::unique_ptr<TrptReport> MakeSheet(int Pages) {
  return MakePickingSheet(Pages, kRowsPerPage, "Picking sheet - page [Page#]");
}

void ExportSheet(TrptReport* R, const std::string& File) {
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  pdf.ShowDialog = false;
  pdf.FileName = File;
  if (!R->PreviewPages()->Export(&pdf)) std::fprintf(stderr, "export failed\n");
}

// The same sheet straight through cairo: A4 pages, a header text, 54 rows of five framed texts.
void CairoSheet(int Pages, const std::string& File) {
  const double pt = 72.0 / 96.0;  // report units to points
  cairo_surface_t* s = cairo_pdf_surface_create(File.c_str(), 595.28, 841.89);
  cairo_t* cr = cairo_create(s);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  cairo_set_line_width(cr, 0.75);
  char text[64];
  int line = 0;
  for (int p = 1; p <= Pages; ++p) {
    std::snprintf(text, sizeof text, "Picking sheet - page %d", p);
    cairo_move_to(cr, 2, 12);
    cairo_show_text(cr, text);
    for (int row = 0; row < kRowsPerPage; ++row) {
      ++line;
      const double y = (kHeaderHeight + row * kRowHeight) * pt;
      for (int c = 0; c < 5; ++c) {
        const double x = c * 140 * pt;
        cairo_rectangle(cr, x, y, 130 * pt, 18 * pt);
        cairo_stroke(cr);
        std::snprintf(text, sizeof text, kCells[c], line);
        cairo_move_to(cr, x + 2, y + 10);
        cairo_show_text(cr, text);
      }
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
}

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// CPU time of the process so far, all threads, in seconds.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Prepare + export of the report, with the cairo program's time for the same sheet measured
// right after it: "report ms" and "cairo ms" are CPU times per iteration, "ratio" is report / cairo.
void BM_SheetPrepareAndExport(benchmark::State& State) {
  const int pages = static_cast<int>(State.range(0));
  const std::string file = TempName("sheet"), cairoFile = TempName("sheet-cairo");
  double report = 0, cairo = 0;
  int prepared = 0;
  const int64_t deflate0 = rptPDFDeflateNanoseconds();
  for (auto _ : State) {
    const double t0 = CpuNow();
    auto r = MakeSheet(pages);
    r->PrepareReport();
    prepared = r->PreviewPages()->PageCount();
    ExportSheet(r.get(), file);
    r.reset();
    report += CpuNow() - t0;
    State.PauseTiming();
    const double t1 = CpuNow();
    CairoSheet(pages, cairoFile);
    cairo += CpuNow() - t1;
    State.ResumeTiming();
  }
  State.counters["pages"] = prepared;
  State.counters["report ms"] = 1000 * report / static_cast<double>(State.iterations());
  State.counters["cairo ms"] = 1000 * cairo / static_cast<double>(State.iterations());
  State.counters["ratio"] = cairo > 0 ? report / cairo : 0;
  State.counters["deflate ms"] =
      1e-6 * static_cast<double>(rptPDFDeflateNanoseconds() - deflate0) / static_cast<double>(State.iterations());
  State.counters["peak KiB"] = static_cast<double>(PeakKiB());
  RemoveUnlessKept(file);
  RemoveUnlessKept(cairoFile);
}
BENCHMARK(BM_SheetPrepareAndExport)->Arg(200)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The export alone of a prepared one-page sheet.
void BM_SheetExportOnePage(benchmark::State& State) {
  auto r = MakeSheet(1);
  r->PrepareReport();
  const std::string file = TempName("page");
  for (auto _ : State) ExportSheet(r.get(), file);
  State.counters["peak KiB"] = static_cast<double>(PeakKiB());
  RemoveUnlessKept(file);
}
BENCHMARK(BM_SheetExportOnePage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The prepared-page store alone, on the pages of the prepared 200-page sheet: writing every
// printed object of the sheet into the store (a page element per page, the band marks and the
// objects' attribute text), and reading every page back into objects.
void BM_SheetStoreWrite(benchmark::State& State) {
  auto r = MakeSheet(1);
  TrptReportPage* page = nullptr;
  for (TrptComponent* c : r->Objects)
    if (!page) page = dynamic_cast<TrptReportPage*>(c);
  // The page header band and the row band with their texts, as the engine hands them over.
  auto withTexts = [](TrptComponent* Band) {
    std::vector<TrptComponent*> list{Band};
    list.insert(list.end(), Band->Objects.begin(), Band->Objects.end());
    return list;
  };
  const std::vector<TrptComponent*> header = withTexts(page->Objects[0]), row = withTexts(page->Objects[1]);
  TrptCustomPreviewPages* pp = r->PreviewPages();
  for (auto _ : State) {
    pp->Clear();
    for (int p = 0; p < 200; ++p) {
      pp->AddPage(page);
      for (TrptComponent* o : header) pp->AddObject(o);
      for (int k = 0; k < kRowsPerPage; ++k)
        for (TrptComponent* o : row) pp->AddObject(o);
    }
  }
  State.counters["pages"] = pp->PageCount();
  State.counters["objects"] = pp->PageCount() * static_cast<double>(header.size() + kRowsPerPage * row.size());
}
BENCHMARK(BM_SheetStoreWrite)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_SheetStoreRead(benchmark::State& State) {
  auto r = MakeSheet(200);
  r->PrepareReport();
  TrptCustomPreviewPages* pp = r->PreviewPages();
  // The page cache keeps 50 pages and lets the lowest numbers go first: every page read in a
  // round over 200 pages is made anew.
  for (auto _ : State)
    for (int i = 0; i < pp->PageCount(); ++i) benchmark::DoNotOptimize(pp->PageAt(i));
}
BENCHMARK(BM_SheetStoreRead)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_CairoSheet(benchmark::State& State) {
  const std::string file = TempName("cairo");
  for (auto _ : State) CairoSheet(static_cast<int>(State.range(0)), file);
  RemoveUnlessKept(file);
}
BENCHMARK(BM_CairoSheet)->Arg(200)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
