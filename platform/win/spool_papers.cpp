// The table of paper numbers (the dmPaperSize values of device modes) with their sizes and the
// names printers show for them.
#include <cstdlib>
#include <vector>

#include "platform/win/spool_internal.h"

// Translates between paper numbers and physical sizes for the printer code, in both directions,
// from one constant table. The table is built on the first call and then lives until the program
// exits, so references and pointers into it stay valid for callers to keep. Both lookups scan it
// from the top. For a search by size the order of the entries therefore matters: where several
// share a size, the earliest one is the answer.
const std::vector<TPaperSize>& PaperSizes() {
  // Width x height in tenths of a millimetre. Numbers 48 and 49 are not used; 4, 35, 39 and
  // 46 are stored wider than high, as the numbers were defined, and callers rely on that.
  static const std::vector<TPaperSize> table = {
      {1, 2159, 2794, "Letter"},
      {2, 2159, 2794, "Letter Small"},
      {3, 2794, 4318, "Tabloid"},
      {4, 4318, 2794, "Ledger"},
      {5, 2159, 3556, "Legal"},
      {6, 1397, 2159, "Statement"},
      {7, 1842, 2667, "Executive"},
      {8, 2970, 4200, "A3"},
      {9, 2100, 2970, "A4"},
      {10, 2100, 2970, "A4 Small"},
      {11, 1480, 2100, "A5"},
      {12, 2500, 3540, "B4 (JIS)"},
      {13, 1820, 2570, "B5 (JIS)"},
      {14, 2159, 3302, "Folio"},
      {15, 2150, 2750, "Quarto"},
      {16, 2540, 3556, "10x14"},
      {17, 2794, 4318, "11x17"},
      {18, 2159, 2794, "Note"},
      {19, 984, 2254, "Envelope #9"},
      {20, 1048, 2413, "Envelope #10"},
      {21, 1143, 2635, "Envelope #11"},
      {22, 1207, 2794, "Envelope #12"},
      {23, 1270, 2921, "Envelope #14"},
      {24, 4318, 5588, "C size sheet"},
      {25, 5588, 8636, "D size sheet"},
      {26, 8636, 11176, "E size sheet"},
      {27, 1100, 2200, "Envelope DL"},
      {28, 1620, 2290, "Envelope C5"},
      {29, 3240, 4580, "Envelope C3"},
      {30, 2290, 3240, "Envelope C4"},
      {31, 1140, 1620, "Envelope C6"},
      {32, 1140, 2290, "Envelope C65"},
      {33, 2500, 3530, "Envelope B4"},
      {34, 1760, 2500, "Envelope B5"},
      {35, 1760, 1250, "Envelope B6"},
      {36, 1100, 2300, "Envelope Italy"},
      {37, 984, 1905, "Envelope Monarch"},
      {38, 920, 1651, "6 3/4 Envelope"},
      {39, 3778, 2794, "US Std Fanfold"},
      {40, 2159, 3048, "German Std Fanfold"},
      {41, 2159, 3302, "German Legal Fanfold"},
      {42, 2500, 3530, "B4 (ISO)"},
      {43, 1000, 1480, "Japanese Postcard"},
      {44, 2286, 2794, "9x11"},
      {45, 2540, 2794, "10x11"},
      {46, 3810, 2794, "15x11"},
      {47, 2200, 2200, "Envelope Invite"},
      {50, 2355, 3048, "Letter Extra"},
      {51, 2355, 3810, "Legal Extra"},
      {52, 2969, 4572, "Tabloid Extra"},
      {53, 2354, 3223, "A4 Extra"},
      {54, 2101, 2794, "Letter Transverse"},
      {55, 2100, 2970, "A4 Transverse"},
      {56, 2355, 3048, "Letter Extra Transverse"},
      {57, 2270, 3560, "Super A"},
      {58, 3050, 4870, "Super B"},
      {59, 2159, 3223, "Letter Plus"},
      {60, 2100, 3300, "A4 Plus"},
      {61, 1480, 2100, "A5 Transverse"},
      {62, 1820, 2570, "B5 (JIS) Transverse"},
      {63, 3220, 4450, "A3 Extra"},
      {64, 1740, 2350, "A5 Extra"},
      {65, 2010, 2760, "B5 (ISO) Extra"},
      {66, 4200, 5940, "A2"},
      {67, 2970, 4200, "A3 Transverse"},
      {68, 3220, 4450, "A3 Extra Transverse"},
  };
  return table;
}

const TPaperSize* FindPaperSize(int number) {
  // Iterates by reference because the address returned must be that of the table's own entry, not
  // of a loop copy.
  for (const TPaperSize& p : PaperSizes())
    if (p.Number == number) return &p;
  // Numbers outside the table, such as 0 or 48, end here, so a caller that dereferences the result
  // at once must pass a listed number.
  return nullptr;
}

int PaperNumberForSize(int w, int h) {
  // The limit is inclusive: against a width of 2100, 2110 still matches and 2111 does not.
  auto near = [](int a, int b) { return std::abs(a - b) <= 10; };
  // Both sides must match in the same orientation. A sheet of 4318 x 2794 already fits entry 3
  // (2794 x 4318) when turned, so the result is 3 and entry 4 is not reached.
  for (const TPaperSize& p : PaperSizes())
    if ((near(p.Width, w) && near(p.Height, h)) || (near(p.Width, h) && near(p.Height, w)))
      return p.Number;
  // No entry has number 0, so it can stand for "no match"; ReadMedia skips such papers.
  return 0;
}
