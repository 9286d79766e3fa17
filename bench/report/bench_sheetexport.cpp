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

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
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
#include "platform/rtl/streams.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/graphics_jpeg.h"
#include "bench/report/picksheet.h"
#include "bench/report/sheetcairo.h"
#include "tests/support/tempfolder.h"

namespace {

constexpr int kRowsPerPage = kSheetRowsPerPage;

const char* KeepFolder() {
  const char* d = std::getenv("ORVANTA_BENCH_KEEP");
  return d && *d ? d : nullptr;
}

std::string TempName(const char* Stem) {
  if (const char* d = KeepFolder()) return std::string(d) + "/" + Stem + ".pdf";
  return TTestFolder::Base() + "/orv-" + Stem + "-" + std::to_string(getpid()) + ".pdf";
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

// The folder of this program, where the two sheet programs are built beside it.
std::string ProgramFolder() {
  char b[4096];
  const ssize_t n = readlink("/proc/self/exe", b, sizeof b - 1);
  if (n <= 0) return ".";
  std::string s(b, static_cast<size_t>(n));
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? std::string(".") : s.substr(0, slash);
}

// Runs a program to its end; its CPU time (user and system, all threads) in milliseconds, or -1
// when it could not run or failed. Its standard output goes to Output.
double RunProcess(const std::vector<std::string>& Args, std::string& Output) {
  const std::string out = TTestFolder::Base() + "/orv-sheetproc-" + std::to_string(getpid()) + ".txt";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  std::ifstream f(out);
  std::stringstream text;
  text << f.rdbuf();
  Output = text.str();
  std::remove(out.c_str());
  return 1e3 * (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec));
}

// The sheet as a whole process on both sides, start-up included: report_bench_sheet_pdf (build,
// prepare and export the sheet, as the application would) and report_bench_sheet_cairo, started one
// after the other in every iteration. "report ms" and "cairo ms" are the CPU times of the two
// processes (user and system, every thread), "ratio" report / cairo; "start ms", "prepare ms"
// and "export ms" split the report process's time as it measures it itself (start: the process
// CPU time before the sheet is built; export: the first and only export of the process).
// With a second argument of 1 the report's page header is Chinese ("拣选单 第 n 页", shown from
// the Chinese face as a composite font, embedded as a subset): the first export of a process then
// also reads and subsets that face (the cairo side stays the Latin sheet).
void BM_SheetProcess(benchmark::State& State) {
  const std::string pages = std::to_string(State.range(0));
  const bool chinese = State.range(1) != 0;
  const std::string folder = ProgramFolder();
  const std::string file = TempName("sheet-process"), cairoFile = TempName("sheet-process-cairo");
  double report = 0, cairo = 0, start = 0, prepare = 0, exportMs = 0;
  for (auto _ : State) {
    std::string out;
    std::vector<std::string> args = {folder + "/report_bench_sheet_pdf", pages, file};
    if (chinese) args.push_back("\xE6\x8B\xA3\xE9\x80\x89\xE5\x8D\x95 \xE7\xAC\xAC [Page#] \xE9\xA1\xB5");
    const double r = RunProcess(args, out);
    double s = 0, p = 0, e = 0;
    if (r < 0 || std::sscanf(out.c_str(), "start %lf prepare %lf export %lf", &s, &p, &e) != 3) {
      State.SkipWithError("report_bench_sheet_pdf failed");
      break;
    }
    const double c = RunProcess({folder + "/report_bench_sheet_cairo", pages, cairoFile}, out);
    if (c < 0) {
      State.SkipWithError("report_bench_sheet_cairo failed");
      break;
    }
    report += r;
    cairo += c;
    start += s;
    prepare += p;
    exportMs += e;
  }
  const double n = static_cast<double>(std::max<int64_t>(1, State.iterations()));
  State.counters["report ms"] = report / n;
  State.counters["cairo ms"] = cairo / n;
  State.counters["ratio"] = cairo > 0 ? report / cairo : 0;
  State.counters["start ms"] = start / n;
  State.counters["prepare ms"] = prepare / n;
  State.counters["export ms"] = exportMs / n;
  RemoveUnlessKept(file);
  RemoveUnlessKept(cairoFile);
}
BENCHMARK(BM_SheetProcess)
    ->Args({200, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);

// The picking program's sheet of photos (seven thumbnails a row, 56 a page, the same JPEG in
// every cell) prepared and exported, beside cairo drawing the same pages: CPU times per
// iteration as above, and the sizes of both files ("report KB", "cairo KB").
void BM_PhotoSheetPrepareAndExport(benchmark::State& State) {
  const int pages = static_cast<int>(State.range(0));
  // An 80 x 60 thumbnail of bands of colour, as JPEG.
  constexpr int w = 80, h = 60;
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(w, h);
  std::vector<unsigned char> rgb24(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    auto* line = static_cast<uint8_t*>(bmp.ScanLine(y));
    for (int x = 0; x < w; ++x) {
      const uint8_t r = static_cast<uint8_t>(x * 3), g = static_cast<uint8_t>(y * 4), b = static_cast<uint8_t>((x + y) % 64 * 4);
      line[3 * x] = b;
      line[3 * x + 1] = g;
      line[3 * x + 2] = r;
      unsigned char* px = &rgb24[(static_cast<size_t>(y) * w + x) * 4];
      px[0] = b;
      px[1] = g;
      px[2] = r;
      px[3] = 255;
    }
  }
  TJPEGImage jpg;
  jpg.Assign(&bmp);
  TMemoryStream jpegData;
  jpg.SaveToStream(&jpegData);
  const std::string jpeg(static_cast<const char*>(jpegData.Memory()), static_cast<size_t>(jpegData.Size()));
  TPicture thumbnail;
  thumbnail.Assign(&jpg);
  const std::string file = TempName("photos"), cairoFile = TempName("photos-cairo");
  double report = 0, cairo = 0;
  int prepared = 0;
  for (auto _ : State) {
    const double t0 = CpuNow();
    auto r = MakePhotoSheet(pages, &thumbnail);
    r->PrepareReport();
    prepared = r->PreviewPages()->PageCount();
    ExportSheet(r.get(), file);
    r.reset();
    report += CpuNow() - t0;
    State.PauseTiming();
    const double t1 = CpuNow();
    CairoPhotoSheet(pages, cairoFile, rgb24.data(), w, h, jpeg);
    cairo += CpuNow() - t1;
    State.ResumeTiming();
  }
  if (prepared != pages) State.SkipWithError("the sheet did not take the pages it was made for");
  auto sizeOf = [](const std::string& F) {
    std::ifstream f(F, std::ios::binary | std::ios::ate);
    return f ? static_cast<double>(f.tellg()) / 1024 : 0.0;
  };
  State.counters["pages"] = prepared;
  State.counters["report ms"] = 1000 * report / static_cast<double>(State.iterations());
  State.counters["cairo ms"] = 1000 * cairo / static_cast<double>(State.iterations());
  State.counters["ratio"] = cairo > 0 ? report / cairo : 0;
  State.counters["report KB"] = sizeOf(file);
  State.counters["cairo KB"] = sizeOf(cairoFile);
  RemoveUnlessKept(file);
  RemoveUnlessKept(cairoFile);
}
BENCHMARK(BM_PhotoSheetPrepareAndExport)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_CairoSheet(benchmark::State& State) {
  const std::string file = TempName("cairo");
  for (auto _ : State) CairoSheet(static_cast<int>(State.range(0)), file);
  RemoveUnlessKept(file);
}
BENCHMARK(BM_CairoSheet)->Arg(200)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
