// Subsets of TrueType fonts for embedding in PDF: the glyphs a document shows (with the parts of
// composite glyphs and the missing-glyph shape), every glyph keeping its number, so a composite
// font's glyph numbers stay valid with an identity glyph map.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

// Where a subset reads its face from: whole tables by their four-letter tag (empty when the face
// has no such table or it cannot be read), and a range of bytes of a table (the outlines are
// read glyph by glyph: a Chinese face's are many megabytes, of which a page shows a few glyphs).
struct TrptFontTables {
  std::function<std::vector<uint8_t>(const char* Tag)> Table;
  std::function<std::vector<uint8_t>(const char* Tag, uint32_t Offset, uint32_t Size)> Range;
};

// A TrueType font (one face, with 'glyf' outlines) reduced to the given glyphs: the tables a PDF
// reader needs (head, hhea, maxp, hmtx, loca, glyf, and cvt, fpgm, prep, OS/2 when present);
// the other glyphs are left empty. WithCmap keeps the face's character map too, which a simple
// font's reader finds its glyphs by. Raises Exception for data that is not such a font.
std::vector<uint8_t> rptPDFSubsetTrueType(const TrptFontTables& Face, const std::set<uint16_t>& Glyphs,
                                          bool WithCmap = false);
// The same from the bytes of the whole face file.
std::vector<uint8_t> rptPDFSubsetTrueType(const std::vector<uint8_t>& Font, const std::set<uint16_t>& Glyphs);

// The six capital letters that name a subset ("ABCDEF"), the same for the same glyphs.
std::string rptPDFSubsetTag(const std::set<uint16_t>& Glyphs, const std::string& Name);
