// Device-independent text layout: lines are measured and wrapped once with the font scaled to
// 600 dpi, then painted on any canvas with each character's advance corrected so that every line
// is as long as the layout says. Word wrap, first-line indent, character and line spacing,
// alignment (justification included), clipping and the b/i/u/strike/sub/sup/font-colour tags.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/win/windef.h"

class TBitmap;
class TCanvas;
class TFont;
class TStrings;

// Formatting of one laid-out character.
struct TrptHTMLTag {
  int Position = 0;  // index of the character in the source text, from 1
  int Size = 0;
  int Lowered = 0;
  int Style = 0;  // bold 1, italic 2, underline 4, strike-out 8
  int32_t Color = 0;
  bool DontWrite = false;  // continues the run of the character before
  bool Reduced = false;
};

class TrptDrawText {
public:
  TrptDrawText();
  ~TrptDrawText();
  TrptDrawText(const TrptDrawText&) = delete;
  TrptDrawText& operator=(const TrptDrawText&) = delete;

  // Marks the renderer busy; waits (processing messages) while another user holds it.
  void Acquire();
  void Release();
  bool Busy() const { return FBusy; }

  void AssignFont(TFont* Font);
  void SetOptions(bool WordWrap, bool HTMLTags, bool RTLReading, bool WordBreak, bool Clipped, int Rotation);
  void SetSpacing(Extended ParagraphGap, Extended CharSpacing, Extended LineSpacing);
  void SetDimensions(Extended ScaleX, Extended ScaleY, const RECT& UnscaledRect, const RECT& ScaledRect);
  void SetText(TStrings* Lines);
  void SetText(const std::vector<std::string>& Lines);
  // HAlign: 0 left, 1 right, 2 centre, 3 block; VAlign: 0 top, 1 bottom, 2 centre.
  void DrawText(TCanvas* Canvas, int HAlign, int VAlign);

  Extended CalcHeight() const;
  Extended CalcWidth();
  Extended GetLineHeight() const;
  Extended GetSpaceLeft() const;
  std::string GetOverflowText();
  std::string GetFittingText() const { return FText; }
  // While on, SetText lays a text out only as far as the lines that fit the height and the line
  // after them, which is all GetOverflowText, GetFittingText and GetSpaceLeft use: a text split
  // over pages asks that of what is left of it for each page, and laying out all of the rest each
  // time made the work grow with the square of the text. The lines it gives are those of the whole
  // layout; Lines() lacks the ones after. Release turns it off.
  void SetFitOnly(bool On) { FFitOnly = On; }
  // Text with the tags taken out.
  std::string RemoveTags(const std::string& Text);
  // Width of S in report units measured with the 600-dpi font.
  Extended TextWidth(const std::string& S);

  const std::vector<std::string>& Lines() const { return FLines; }
  const std::vector<int>& LineFlags() const { return FLineFlags; }
  TCanvas* MeasureCanvas() const;
  // Characters handed to the platform to be measured since the renderer was made: the cost of
  // its layouts, which grows with the text, never with its square.
  uint64_t MeasuredCharacters() const { return FMeasured; }
  // Bytes read to break words since the renderer was made (the word a line cuts is read as far
  // as its hyphenation looks): like the measuring, it grows with the text.
  uint64_t WordBreakBytes() const { return FWordBreakBytes; }
  // The widths of the characters met are kept per measuring font and style, and a text whose
  // characters are all known is measured from them without asking the platform (on by default).
  // Off, every text is measured by the platform as it comes; tests compare the two.
  void SetCharWidthTable(bool On) { FUseWidthTable = On; }

private:
  struct Line;
  // Expands the tags of S (removed from it) into per-character formatting.
  std::vector<TrptHTMLTag> ExpandTags(std::string& S);
  // Widths (600-dpi pixels) of each character of one text (its characters Ch, consecutive in
  // it) with formatting Tags and spacing C.
  std::vector<int> CharWidths(const std::vector<std::string_view>& Ch, const std::vector<TrptHTMLTag>& Tags, int C);
  // Wraps paragraph S into lines. When S is only a beginning of the paragraph, Beyond is the rest
  // of it: the lines but the last are those of the whole paragraph, as a broken word is read past
  // S (as far as its hyphenation looks) for the line that cuts it.
  void WrapLine(std::string S, int Full, int First, int C, std::string_view Beyond = {});
  // WrapLine's steps. The text past a wrapped piece, read as a broken word asks for it
  // (rptdrawtext.cpp).
  struct TWrapAhead;
  // Adds the characters From to To of Ch (with their Tags) as a line, with a hyphen when asked.
  void AddWrappedLine(const std::vector<std::string_view>& Ch, const std::vector<TrptHTMLTag>& Tags, size_t From,
                      size_t To, bool Hyphen);
  // Adds a line of the layout with the formatting of its characters.
  void AddLine(std::string Text, std::vector<TrptHTMLTag> Tags);
  // Where the word starting at character Start of Ch, which overflows at character At, is best
  // broken by the hyphenation (characters from Start; 0: nowhere).
  int WordBreakAt(const std::vector<std::string_view>& Ch, const std::string& S, size_t Start, size_t At,
                  TWrapAhead& Ahead);
  // Where a beginning of paragraph S of at least Least bytes may end so that it wraps into the
  // same lines as the whole paragraph, all but its last: between characters, before one that is
  // no mark, and outside a tag; npos if there is no such place before the paragraph's end.
  size_t PrefixEnd(const std::string& S, size_t Least) const;
  // The first place at or after At (at most S's end) that is inside no tag of S, when no tag
  // runs across From.
  static size_t TagFreeEnd(std::string_view S, size_t From, size_t At);
  void ApplyStyle(TCanvas* Canvas, const TrptHTMLTag& Tag, int Height);
  Extended LineHeightUnits() const;
  // Everything a layout depends on, as one text: the measuring font, the text options, the
  // widths (600-dpi pixels) and the lines.
  std::string LayoutKey(const std::vector<std::string>& Lines, int Full, int First, int C);
  // The number of the measuring font among the fonts the stores below have met (its whole
  // LOGFONT tells it apart); the stores are emptied when too many fonts have been met.
  uint16_t MeasureFontId();
  // The widths (600-dpi pixels, as the platform measures each character on the measuring canvas)
  // of the characters met with one measuring font and style.
  struct TWidthTable;
  // Whether a character's width on the measuring canvas is its own, whatever stands beside it:
  // the canvas unscaled, without character spacing, the font upright. Only then are the tables
  // used.
  bool WidthsStandAlone() const;
  // The table of measuring font Font (MeasureFontId) with style bits Style.
  TWidthTable& WidthTable(uint16_t Font, int Style);
  // The widths of the characters From to To of Ch (consecutive in their text) with style bits
  // Style, as the platform measures them in one run, into W; with a table, the characters met
  // before come from it and the ones measured enter it.
  void RunWidths(const std::vector<std::string_view>& Ch, size_t From, size_t To, int Style, TWidthTable* Table,
                 std::vector<int>& W);

  // A text laid out before: its lines with their formatting, and the tag state it left.
  struct TLayout {
    std::string Text;
    std::vector<std::string> Lines;
    std::vector<int> LineFlags;
    std::vector<std::vector<TrptHTMLTag>> TagLines;
    int CurPos = 1, CurSize = 10, CurStyle = 0, CurLowered = 0;
    int32_t CurColor = 0;
  };
  // Texts laid out again (the same words in every row of a report) take their layout from here.
  // A text enters on its second layout, so that texts met once cost no copy: FSeenLayouts holds
  // the hashes of the keys met, each in the slot its hash picks (a later key of the same slot
  // takes it), one flat block instead of a node per text (a file name under every thumbnail is
  // met once, and a set of nodes missed the caches on each). The layouts are emptied when they
  // grow past their bound.
  std::unordered_map<std::string, TLayout> FLayouts;
  std::vector<uint64_t> FSeenLayouts;
  size_t FLayoutBytes = 0;
  // Widths measured by TextWidth, by font and text.
  std::unordered_map<std::string, int> FTextWidths;
  std::vector<std::string> FStoreFonts;  // each one's LOGFONT bytes
  std::vector<std::unique_ptr<TWidthTable>> FWidthTables;  // by font number * 16 + style bits
  bool FUseWidthTable = true;
  size_t FLastStoreFont = 0;

  uint64_t FMeasured = 0;
  uint64_t FWordBreakBytes = 0;
  std::unique_ptr<TBitmap> FBitmap;
  bool FBusy = false;
  bool FFitOnly = false;
  int FDesignRes = 600, FScreenRes = 96;
  int FFontSize = 10;
  Extended FCharSpacing = 0, FLineSpacing = 0, FParagraphGap = 0;
  RECT FUnscaled{}, FScaled{};
  std::string FText;
  int FRotation = 0;
  bool FRTL = false, FWordBreak = false, FWordWrap = true, FTags = false, FClipped = true;
  Extended FScaleX = 1, FScaleY = 1;
  std::vector<std::string> FLines;
  std::vector<int> FLineFlags;
  std::vector<std::vector<TrptHTMLTag>> FTagLines;
  // Tag state while expanding.
  int FCurPos = 1, FCurSize = 10, FCurStyle = 0, FCurLowered = 0;
  int32_t FCurColor = 0;
  int FDefSize = 10, FDefStyle = 0;
  int32_t FDefColor = 0;
};

// The process-wide renderer (exports measure with it; objects without a report use it).
TrptDrawText* rptDrawText();
// Break positions of an upper-case Russian word (code page 1251), for hyphenation.
std::vector<int> rptBreakWord(const std::string& Word);
