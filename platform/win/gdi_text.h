// Internal interface of the text engine (gdi_text.cpp) for text output and formatted text.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/gdi_internal.h"

struct TGlyph {
  int Left = 0, Top = 0, W = 0, H = 0;  // bitmap offset from the pen position (Top: up)
  std::vector<uint8_t> Cov;             // coverage 0..255, W x H
};
// What measuring needs of a glyph, no pixels: its advance, horizontal box, and the box of
// pixels its image can cover (from the pen position, Top and Bottom upwards; a pixel more on
// each side than the outline reaches, so a glyph outside it leaves nothing).
struct TGlyphMetrics {
  FT_Pos AdvX = 0, AdvY = 0;  // 26.6 pixels (whole pixels for upright text)
  int BearingX = 0, BoxW = 0;
  bool Missing = false;
  // A combining mark (or another character of no width of its own, IsZeroWidthChar): it takes
  // no advance and is drawn on the character before it (MarkPenOffset).
  bool Mark = false;
  bool Ink = false;  // the image can cover any pixel
  int InkLeft = 0, InkRight = 0, InkBottom = 0, InkTop = 0;
};
// Where a mark is drawn, as the designer's editors keep it in its letter's cell: its ink centred
// over the ink of the character it follows, whatever place the face gives it (a face places its
// zero-width accents over a letter of average width). The distance along the baseline from the
// pen of the character it follows to the mark's pen. Text output, printing and the report's PDF
// writer place marks by this rule.
inline double MarkPenOffset(const TGlyphMetrics& Base, const TGlyphMetrics& Mark) {
  return (Base.BearingX + Base.BoxW / 2.0) - (Mark.BearingX + Mark.BoxW / 2.0);
}
struct TFontFace;
// A character of a laid-out run: its metrics and the face that draws it (the run's face or its
// fallback, which lives as long as the run's face). Nothing is rendered by laying out.
struct TPlacedGlyph {
  char32_t Ch = 0;
  TGlyphMetrics M;
  TFontFace* Face = nullptr;
};
struct TFontFace;
struct _FcConfig;
struct _FcPattern;

// Our fontconfig setup (data/fonts.conf, or the system's when ours is missing) and the mapping
// file it was read from (empty for the system's).
_FcConfig* FontConfig();
const std::string& FontConfigFile();
// The face fontconfig chooses for a family name after our mapping; the caller destroys it.
_FcPattern* MatchFontPattern(const std::string& family, bool bold, bool italic, bool cjk);

// What a face file is, as the font enumeration and the text metrics report it.
struct TFaceFacts {
  bool Scalable = true;  // outlines, not only fixed bitmap strikes
  bool TrueType = true;  // TrueType or OpenType (sfnt) outlines
  bool FixedPitch = false;
  bool Symbol = false;        // a symbol character map instead of a Unicode one
  BYTE Family = FF_DONTCARE;  // FF_ROMAN, FF_SWISS, FF_MODERN, FF_SCRIPT, FF_DECORATIVE
};
// Spacing is fontconfig's FC_SPACING for the face (-1 when unknown).
TFaceFacts FaceFactsOf(FT_Face face, int spacing);
// tmPitchAndFamily of the facts: the family kind and the TMPF_* bits (TMPF_FIXED_PITCH set for
// a variable pitch).
BYTE TextMetricPitchAndFamily(const TFaceFacts& f);

// The face of the DC's font at the DC's scale, or null when no font file can be found.
std::shared_ptr<TFontFace> FaceOf(HDC dc);
const TEXTMETRICA* FaceMetrics(const TFontFace& f);
// Lays a run out: each character's metrics and the face that draws it (the fallback for
// characters the face lacks). No glyph is rendered.
void LayoutText(TFontFace& f, const std::u32string& text, std::vector<TPlacedGlyph>& out);
// One character laid out as LayoutText lays each out.
TPlacedGlyph PlaceGlyph(TFontFace& f, char32_t ch);
// Bounds of every glyph the face draws of Text (the fallback's too where Text holds characters
// the face lacks), in device pixels, known without measuring any: no advance is longer than
// MaxAdvance, and no glyph's image reaches farther than Reach from its pen position, in any
// direction.
void FaceGlyphBounds(TFontFace& f, const std::u32string& Text, double& MaxAdvance, double& Reach);
// The metrics LayoutText gives each character: for measuring.
void LayoutMetrics(TFontFace& f, const std::u32string& text, std::vector<TGlyphMetrics>& out);
// The whole image of a laid-out glyph, from the cache of rendered glyphs or rendered now (and
// kept when the cache takes it). Null when the glyph has no image.
std::shared_ptr<const TGlyph> GlyphImage(const TPlacedGlyph& p);
// Renders only the part of a glyph's image that falls on the surface pixels of Part, its pen
// position being surface pixel (OriginX, OriginY): Out's offsets place it as a whole glyph's
// would (its pixel memory is reused). The work is that of Part's pixels, however large the
// glyph; nothing is cached. False
// when the glyph cannot be rendered in part (a bitmap face's strike): GlyphImage then.
bool GlyphImagePart(const TPlacedGlyph& p, int64_t OriginX, int64_t OriginY, const RECT& Part, TGlyph& Out);
// A glyph larger than this many pixels that reaches beyond the clip box is rendered only where
// the clip box shows it; so is one larger than kGlyphOverBox clip boxes and than
// kPartGlyphLeast pixels.
constexpr int64_t kWholeGlyphPixels = int64_t{1} << 16;
constexpr int64_t kGlyphOverBox = 4;
constexpr int64_t kPartGlyphLeast = 1024;
int FaceUnderline(const TFontFace& f, int* size);  // offset below the baseline
int FaceStrike(const TFontFace& f, int* size);     // offset above the baseline
double FaceAngle(const TFontFace& f);
bool FaceRotated(const TFontFace& f);
const std::string& FaceName(const TFontFace& f, int which);

std::u32string TextToU32(const char* utf8, int bytes);      // bytes < 0: zero-terminated
std::u32string TextToU32(const char16_t* utf16, int chars);  // chars < 0: zero-terminated
std::string U32ToUtf8(const std::u32string& s);
std::u16string U32ToU16(const std::u32string& s);

// Where a character's glyph comes from, as text output draws it: the face file (the font's own
// face, or the fallback for characters it lacks), the glyph's number in it, the face's size in
// pixels per em and its synthetic styles. File is empty when no face has a file.
struct TGlyphSource {
  std::string File;
  int FaceIndex = 0;
  unsigned Glyph = 0;
  double PpemX = 0, PpemY = 0;
  bool SynthBold = false, SynthItalic = false;
};
TGlyphSource GlyphSourceOf(TFontFace& f, char32_t ch);

// A metafile's text record holds its spacing per UTF-16 unit (a character beyond the basic
// plane, two units, has its advance on the first and 0 on the second); drawing takes it per
// character. Pairs: two entries (along x and along y) per unit or character.
std::vector<int32_t> SpacingPerChar(const std::u16string& text, const std::vector<int32_t>& perUnit, bool pairs);
std::vector<int32_t> SpacingPerUnit(const std::u32string& text, const std::vector<int32_t>& perChar, bool pairs);

// Draws or measures text already decoded (gdi_textout.cpp).
BOOL TextOutU32(HDC dc, int x, int y, UINT options, const RECT* rc, const std::u32string& text, const INT* dx);
SIZE TextExtentU32(HDC dc, const std::u32string& text);
// What TextExtentU32 adds up for each character of a text: its advance along the baseline in
// device pixels, the character extra included (whole pixels unless the face is rotated). Runs
// of the text are measured from these, added up in their order, through TextExtentOfSum, with
// no character measured again. False when the DC has no face.
struct TTextAdvances {
  std::vector<double> Along;
  bool Rotated = false;
};
bool TextAdvancesU32(HDC dc, const std::u32string& text, TTextAdvances& out);
// The width (cx) TextExtentU32 gives a text whose advances, as TextAdvancesU32 has them, add up
// to Sum.
LONG TextExtentOfSum(HDC dc, const TTextAdvances& a, double Sum);
