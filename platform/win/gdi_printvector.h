// Printed pages as vectors (gdi_printvector.cpp): the records a printer DC made while a page was
// drawn are replayed onto a cairo context whose user space is the page's device pixels.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

// PageImage is the page as the GDI drew it: raster operations without a vector form are placed
// as its pixels under them.
void PrintVectorPage(cairo_t* Cr, cairo_surface_t* PageImage, const std::vector<uint8_t>& Records);
