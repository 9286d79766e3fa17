// report_bench_sheet_cairo <pages> <file>: the picking sheet written by cairo, as a program of its own,
// so that the sheet export can be measured against it as a whole process (start-up included).
#include <cstdlib>

#include "bench/report/sheetcairo.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <pages> <file>\n", argv[0]);
    return 2;
  }
  CairoSheet(std::atoi(argv[1]), argv[2]);
  return 0;
}
