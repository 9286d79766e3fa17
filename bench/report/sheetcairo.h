// The picking sheet drawn and written straight through cairo: A4 pages, a header text, 54 rows
// of five framed texts, one PDF file. The outside program the sheet export is measured against.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The picking program's sheet of photos (picksheet.h, MakePhotoSheet) drawn through cairo: A4
// pages with margins of 10 mm, the header text, eight rows of seven cells a page, each the
// thumbnail centred in its place over the file name. The thumbnail is one image surface (RGB24
// pixels, W x H) carrying its JPEG as mime data, so cairo writes that JPEG once and every page
// shows it, as the report's PDF does.
inline void CairoPhotoSheet(int Pages, const std::string& File, const unsigned char* Rgb24, int W, int H,
                            const std::string& Jpeg) {
  const double pt = 72.0 / 96.0;
  const double margin = 10 / 25.4 * 96;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, W);
  unsigned char* pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(stride) * H));
  std::memcpy(pixels, Rgb24, static_cast<size_t>(stride) * H);
  cairo_surface_t* thumb = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, W, H, stride);
  unsigned char* jpeg = static_cast<unsigned char*>(std::malloc(Jpeg.size()));
  std::memcpy(jpeg, Jpeg.data(), Jpeg.size());
  cairo_surface_set_mime_data(thumb, CAIRO_MIME_TYPE_JPEG, jpeg, Jpeg.size(), std::free, jpeg);
  cairo_surface_t* s = cairo_pdf_surface_create(File.c_str(), 595.28, 841.89);
  cairo_t* cr = cairo_create(s);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  char text[64];
  int line = 0;
  for (int p = 1; p <= Pages; ++p) {
    std::snprintf(text, sizeof text, "Selected photos - page %d", p);
    cairo_move_to(cr, (margin + 2) * pt, (margin + 12) * pt);
    cairo_show_text(cr, text);
    for (int row = 0; row < 8; ++row)
      for (int c = 0; c < 7; ++c) {
        ++line;
        const double x = margin + c * 102.587, y = margin + 40 + row * 112;
        cairo_save(cr);
        cairo_scale(cr, pt, pt);
        cairo_set_source_surface(cr, thumb, x + 4 + (94.587 - W) / 2, y + 4 + (86 - H) / 2);
        cairo_paint(cr);
        cairo_restore(cr);
        std::snprintf(text, sizeof text, "IMG_%d.JPG", line);
        cairo_text_extents_t e;
        cairo_text_extents(cr, text, &e);
        cairo_move_to(cr, (x + 102.587 / 2) * pt - e.x_advance / 2, (y + 92 + 12) * pt);
        cairo_show_text(cr, text);
      }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
  cairo_surface_destroy(thumb);
  std::free(pixels);
}
