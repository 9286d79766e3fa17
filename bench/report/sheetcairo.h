// The picking sheet drawn and written straight through cairo: A4 pages, a header text, 54 rows
// of five framed texts, one PDF file. The outside program the sheet export is measured against.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <string>

constexpr int kSheetRowsPerPage = 54;
constexpr double kSheetRowHeight = 20;     // report units, 96 per inch; as in picksheet.h
constexpr double kSheetHeaderHeight = 40;

inline void CairoSheet(int Pages, const std::string& File) {
  static const char* const kCells[] = {"%d", "IMG_%d.JPG", "13 x 18", "2", "glossy"};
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
    for (int row = 0; row < kSheetRowsPerPage; ++row) {
      ++line;
      const double y = (kSheetHeaderHeight + row * kSheetRowHeight) * pt;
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
