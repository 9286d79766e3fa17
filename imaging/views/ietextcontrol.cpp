// The in-place memo editor and the single-line edit (see ietextcontrol.h).
#include "imaging/views/ietextcontrol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/io/ieinit.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/dialogs.h"
#include "platform/win/ieclipboard.h"
#include "platform/win/wingdi.h"
#include "platform/win/winuser.h"

// Edits a memo text in place inside a custom control, and adds a single-line edit that keeps one
// undo text. The memo is a UTF-8 byte string with a parallel list of indexes into a format list
// whose records count their uses. InsertChar and DeleteChar change text, indexes and layout caches
// together. DrawText, run by Paint, measures, wraps and draws the lines and stores character and
// caret positions. Caret moves and mouse hits read those stored positions, so the key and mouse
// handlers force a pending paint first.
ORV_CLASS_IMPL(TIETextControl, TCustomControl)
ORV_CLASS_IMPL(TIEEdit, TEdit)

UINT TextMemoClipboardFormat = 0;

namespace {

// The comma expression exists for its side effect: it hands the init and free functions to the
// library during static initialisation, and the constant itself just becomes true.
const bool kTextControlStepInstalled =
    (IESetLibraryStep(lsTextControl, &IETextControlInit, &IETextControlFree), true);

// Indexed by TIETextShortcut and filled on the first lookup, so a lookup does not depend on the
// start-up order.
TShortCut gTextShortcuts[IETextShortcutCount];
bool gTextShortcutsBuilt = false;

// Stores the lowest byte first whatever the machine's own byte order. Going through an unsigned
// value keeps the shifts well defined for negatives: -12 is 0xFFFFFFF4 and is stored as F4 FF FF
// FF.
void PutInt32(uint8_t* P, int32_t V) {
  const uint32_t u = static_cast<uint32_t>(V);
  P[0] = static_cast<uint8_t>(u);
  P[1] = static_cast<uint8_t>(u >> 8);
  P[2] = static_cast<uint8_t>(u >> 16);
  P[3] = static_cast<uint8_t>(u >> 24);
}

// The inverse of PutInt32. Each byte is widened to uint32_t before its shift, because a byte of
// 0x80 or more shifted by 24 as a plain int would run into the sign bit.
int32_t GetInt32(const uint8_t* P) {
  return static_cast<int32_t>(static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) |
                              (static_cast<uint32_t>(P[2]) << 16) |
                              (static_cast<uint32_t>(P[3]) << 24));
}

// Zero means that the format is not registered yet, so a copy or paste that comes before the
// library step registers it here. The result is still zero if registering fails, which Paste
// checks.
UINT MemoFormat() {
  if (TextMemoClipboardFormat == 0) IETextControlInit();
  return TextMemoClipboardFormat;
}

// Nearest with ties to even (the default rounding mode).
int NearestInt(double V) { return static_cast<int>(std::nearbyint(V)); }

// Cuts towards zero, so 2.9 gives 2 and -2.9 gives -2. The layout uses this one; NearestInt serves
// the outline of the box.
int TruncInt(double V) { return static_cast<int>(V); }

// ColorToRGB comes first because a system colour constant is an index and not a mix of red, green
// and blue. The mask clears the top byte, so white 0xFFFFFF becomes 0 and 0x102030 becomes
// 0xEFDFCF.
TColor Invert24(TColor C) {
  return static_cast<TColor>(~static_cast<uint32_t>(ColorToRGB(C)) & 0xFFFFFF);
}

}  // namespace

// ---------------------------------------------------------------- character format

void TIECharFormat::WriteTo(uint8_t* Dest) const {
  // The zero fill gives the unused end of the name and the gaps between fields a fixed value.
  // SameFormat compares raw bytes and would see differences in them otherwise.
  std::memset(Dest, 0, IECharFormatSize);
  PutInt32(Dest, RefCount);
  // The name is a length byte at offset 4 followed by at most 255 bytes, so it ends at or before
  // offset 259 and cannot reach Height at 260. Longer names are cut.
  const size_t len = std::min<size_t>(Name.size(), 255);
  Dest[4] = static_cast<uint8_t>(len);
  std::memcpy(Dest + 5, Name.data(), len);
  PutInt32(Dest + 260, Height);
  Dest[264] = static_cast<uint8_t>(Style & 0x0F);
  PutInt32(Dest + 268, Color);
  PutInt32(Dest + 272, BackColor);
  Dest[276] = BrushStyle;
  Dest[277] = Align;
}

std::vector<uint8_t> TIECharFormat::ToBytes() const {
  std::vector<uint8_t> b(IECharFormatSize);
  WriteTo(b.data());
  return b;
}

// Src must hold a whole record of IECharFormatSize bytes, as nothing here checks its size. The
// name needs no check of its own: its length is one byte, so it stays inside offsets 5 to 259.
TIECharFormat TIECharFormat::ReadFrom(const uint8_t* Src) {
  TIECharFormat f;
  f.RefCount = GetInt32(Src);
  f.Name.assign(reinterpret_cast<const char*>(Src + 5), Src[4]);
  f.Height = GetInt32(Src + 260);
  // Only the four style bits are kept: other bits and non-zero padding are written back as zeros,
  // so a record read from elsewhere compares equal to the same format made here.
  f.Style = static_cast<uint8_t>(Src[264] & 0x0F);
  f.Color = GetInt32(Src + 268);
  f.BackColor = GetInt32(Src + 272);
  f.BrushStyle = Src[276];
  f.Align = Src[277];
  return f;
}

// Compares the stored forms from offset 4 on, which leaves out RefCount: two records with equal
// looks match however often each is used.
bool TIECharFormat::SameFormat(const TIECharFormat& Other) const {
  uint8_t a[IECharFormatSize], b[IECharFormatSize];
  WriteTo(a);
  Other.WriteTo(b);
  return std::memcmp(a + 4, b + 4, IECharFormatSize - 4) == 0;
}

// ---------------------------------------------------------------- start-up and shortcuts

void IETextControlInit() {
  (void)kTextControlStepInstalled;
  // Windows gives the same number for the same name within a session, so running this again, from
  // the library step and from MemoFormat, does no harm.
  TextMemoClipboardFormat = RegisterClipboardFormat("IMAGERY TEXTMEMO");
}

// Windows has no call that takes a registered clipboard format back, so there is nothing to
// release.
void IETextControlFree() {}

void IEBuildTextControlShortcuts() {
  // The order of the letters must follow the values of TIETextShortcut, since
  // IETextControlShortcut uses the value as the index. A new shortcut needs its letter at the
  // matching place.
  static const char keys[IETextShortcutCount] = {'L', 'E', 'R', 'J', 'C', 'X',
                                                 'V', 'F', 'B', 'I', 'U', 'G'};
  for (int k = 0; k < IETextShortcutCount; ++k)
    gTextShortcuts[k] = ShortCut(static_cast<WORD>(keys[k]), TShiftState{ssCtrl});
  gTextShortcutsBuilt = true;
}

TShortCut IETextControlShortcut(TIETextShortcut Which) {
  if (!gTextShortcutsBuilt) IEBuildTextControlShortcuts();
  return gTextShortcuts[Which];
}

// ---------------------------------------------------------------- construction

TIETextControl::TIETextControl(TComponent* AOwner) : TCustomControl(AOwner) {
  SetCursor(crIBeam);
  // The control covers its whole client area itself, so nothing behind it has to be painted first.
  ControlStyle().Include(csOpaque);
  DefaultFont = new TFont();
  CharBrush = new TBrush();
  BorderPen = new TPen();
  BackgroundBrush = new TBrush();
  OffscreenBitmap = new TBitmap();
  OffscreenBitmap->SetPixelFormat(pf24bit);
  // The six caches hold one entry more than the text has bytes, for the position after the last
  // one. An empty text therefore starts with one entry.
  CharHeights.assign(1, 0);
  CharWidths.assign(1, 0);
  CharLeadings.assign(1, 0);
  CharDescents.assign(1, 0);
  // -1 marks a position that has not been laid out yet, as MarkStale does later.
  CharX.assign(1, -1);
  CharY.assign(1, -1);
}

TIETextControl::~TIETextControl() {
  // The caret is a window resource, so it can be destroyed here just while the window still
  // exists.
  if (FHasCaret && HandleAllocated()) DestroyCaret();
  // The text, and format indexes and lists that a host lent, stay the host's; only what the
  // editor made itself goes (so a host that forgets to take its lists back loses nothing).
  delete OffscreenBitmap;
  delete DefaultFont;
  delete CharBrush;
  delete BorderPen;
  delete BackgroundBrush;
}

void TIETextControl::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // Without these two styles Windows does not invalidate the whole window on a change of size; the
  // WM_SIZE handler calls Update for that. CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive at
  // all, and selecting a word hangs on it.
  Params.WindowClass.style &= ~static_cast<UINT>(CS_HREDRAW | CS_VREDRAW);
  Params.WindowClass.style |= CS_DBLCLKS;
}

// ---------------------------------------------------------------- storage

TIECharFormat TIETextControl::DefaultFormat() const {
  TIECharFormat f;
  f.Name = DefaultFont->Name();
  f.Height = DefaultFont->Height();
  f.SetFontStyle(DefaultFont->Style());
  f.Color = DefaultFont->Color();
  f.BackColor = CharBrush->Color();
  f.BrushStyle = static_cast<uint8_t>(CharBrush->Style());
  f.Align = DefaultAlignment;
  return f;
}

TIECharFormat TIETextControl::FormatOf(int32_t Index) const {
  // Three cases: an index with a valid list entry gives that entry, an index at or past the end
  // gives CurrentFormat, which is what typing there would use, and the rest give the default. The
  // result is a copy, so a change to it takes effect through Restyle.
  if (FormatList && CharFormats && Index >= 0 && Index < TextLength &&
      Index < static_cast<int32_t>(CharFormats->size())) {
    const int32_t k = (*CharFormats)[static_cast<size_t>(Index)];
    if (k >= 0 && k < static_cast<int32_t>(FormatList->size()))
      return (*FormatList)[static_cast<size_t>(k)];
  }
  if (Index >= TextLength) return CurrentFormat;
  return DefaultFormat();
}

void TIETextControl::EnsureText() {
  // A buffer lent by the host is kept. An own one is made at the first insertion, so an editor
  // without a text can be shown with TextBuffer still null.
  if (TextBuffer == nullptr) {
    FOwnText = std::make_unique<std::string>();
    TextBuffer = FOwnText.get();
    TextLength = 0;
  }
}

// Brings the lists in step with the text: a buffer changed behind the editor's back, a short
// list of format indexes or indexes out of range would otherwise be read past their ends.
void TIETextControl::EnsureLists() {
  // The buffer's size is the truth and TextLength follows it. The caret is clamped straight after,
  // because InsertChar uses it as an insertion point in the text and in the lists.
  TextLength = TextBuffer ? static_cast<int32_t>(TextBuffer->size()) : 0;
  CaretPos = std::clamp(CaretPos, 0, TextLength);
  if (CharFormats == nullptr) {
    FOwnCharFormats = std::make_unique<std::vector<int32_t>>();
    CharFormats = FOwnCharFormats.get();
  }
  if (FormatList == nullptr) {
    FOwnFormatList = std::make_unique<TIEFormatList>();
    FormatList = FOwnFormatList.get();
  }
  const size_t n = static_cast<size_t>(TextLength);
  // Added entries get index 0, which is valid just because the next line puts a default format
  // into an empty list. The loop after it sends indexes outside the list to 0 as well.
  if (CharFormats->size() != n) CharFormats->resize(n, 0);
  if (n > 0 && FormatList->empty()) FormatList->push_back(DefaultFormat());
  for (int32_t& k : *CharFormats)
    if (k < 0 || k >= static_cast<int32_t>(FormatList->size())) k = 0;
  // CharX stands for all six caches, which are resized together. A size that differs from the text
  // means that the old entries may belong to other characters, so all are marked stale.
  if (CharX.size() != n + 1) {
    CharHeights.resize(n + 1);
    CharWidths.resize(n + 1);
    CharLeadings.resize(n + 1);
    CharDescents.resize(n + 1);
    CharX.resize(n + 1);
    CharY.resize(n + 1);
    MarkStale(0);
  }
}

void TIETextControl::MarkStale(int32_t From) {
  // Zero in the width or height cache is the sign for MeasureChar to measure again, and -1 marks
  // an unknown position. The loop includes the extra entry for the end of the text.
  for (size_t k = static_cast<size_t>(std::max(From, 0)); k < CharX.size(); ++k) {
    CharHeights[k] = 0;
    CharWidths[k] = 0;
    CharLeadings[k] = 0;
    CharDescents[k] = 0;
    CharX[k] = -1;
    CharY[k] = -1;
  }
}

void TIETextControl::GrowCaches() {
  // Must run while CaretPos is still the index of the new byte, so InsertChar advances the caret
  // afterwards. All six caches grow together to keep their common length.
  const auto at = static_cast<std::ptrdiff_t>(CaretPos);
  CharHeights.insert(CharHeights.begin() + at, 0);
  CharWidths.insert(CharWidths.begin() + at, 0);
  CharLeadings.insert(CharLeadings.begin() + at, 0);
  CharDescents.insert(CharDescents.begin() + at, 0);
  CharX.insert(CharX.begin() + at, -1);
  CharY.insert(CharY.begin() + at, -1);
}

int32_t TIETextControl::FormatIndexFor(const TIECharFormat& F) {
  // Reusing an equal record keeps the list from growing with each typed character. A new record
  // starts with no uses; the caller raises the count. FormatList must not be null here.
  for (size_t k = 0; k < FormatList->size(); ++k)
    if ((*FormatList)[k].SameFormat(F)) return static_cast<int32_t>(k);
  TIECharFormat copy = F;
  copy.RefCount = 0;
  FormatList->push_back(copy);
  return static_cast<int32_t>(FormatList->size() - 1);
}

void TIETextControl::ReleaseUse(int32_t Index) {
  // The count stops at zero, so a list with wrong counts cannot drive it negative. A record that
  // falls to zero stays in the list until PurgeFormats, which keeps the other indexes valid.
  const int32_t k = (*CharFormats)[static_cast<size_t>(Index)];
  if (k >= 0 && k < static_cast<int32_t>(FormatList->size()) &&
      (*FormatList)[static_cast<size_t>(k)].RefCount > 0)
    --(*FormatList)[static_cast<size_t>(k)].RefCount;
}

void TIETextControl::Restyle(int32_t Index, const TIECharFormat& F) {
  // The new use is counted before the old one is released, so restyling with the same format ends
  // where it began: 1, then 2, then 1. Widths are not marked stale here; callers do that through
  // MarkStale or Update.
  if (Index < 0 || Index >= TextLength) return;
  const int32_t k = FormatIndexFor(F);
  ++(*FormatList)[static_cast<size_t>(k)].RefCount;
  ReleaseUse(Index);
  (*CharFormats)[static_cast<size_t>(Index)] = k;
}

void TIETextControl::InsertChar(char C) {
  // Inserts one byte at the caret with CurrentFormat. The text must exist before the lists can be
  // matched to it, and EnsureLists also brings the caret into range before it is used as an index.
  EnsureText();
  EnsureLists();
  const auto at = static_cast<size_t>(CaretPos);
  TextBuffer->insert(at, 1, C);
  const int32_t k = FormatIndexFor(CurrentFormat);
  ++(*FormatList)[static_cast<size_t>(k)].RefCount;
  CharFormats->insert(CharFormats->begin() + static_cast<std::ptrdiff_t>(at), k);
  GrowCaches();
  // The bytes after the insertion have moved, so their cached layout goes too. Entries before the
  // caret keep their measures, which the next paint can reuse.
  MarkStale(CaretPos);
  ++CaretPos;
  ++TextLength;
}

void TIETextControl::DeleteChar(int32_t Index) {
  // Removes a single byte, not a whole UTF-8 character; DeleteCharAt does that. The caret is just
  // kept inside the text, so callers that delete before it must place it themselves.
  if (TextBuffer == nullptr) return;
  EnsureLists();
  if (Index < 0 || Index >= TextLength) return;
  // The use is released while the index entry still exists; after the erase the same place belongs
  // to the next byte.
  ReleaseUse(Index);
  const auto at = static_cast<std::ptrdiff_t>(Index);
  TextBuffer->erase(static_cast<size_t>(Index), 1);
  CharFormats->erase(CharFormats->begin() + at);
  CharHeights.erase(CharHeights.begin() + at);
  CharWidths.erase(CharWidths.begin() + at);
  CharLeadings.erase(CharLeadings.begin() + at);
  CharDescents.erase(CharDescents.begin() + at);
  CharX.erase(CharX.begin() + at);
  CharY.erase(CharY.begin() + at);
  --TextLength;
  MarkStale(Index);
  CaretPos = std::min(CaretPos, TextLength);
}

int32_t TIETextControl::CharStartOf(int32_t P) const {
  // The start and the end of the text are character boundaries already and come back unchanged, as
  // does a position outside the text.
  if (TextBuffer == nullptr || P <= 0 || P >= TextLength) return P;
  return static_cast<int32_t>(IEMemoCharStart(*TextBuffer, static_cast<size_t>(P)));
}

int32_t TIETextControl::CharEndOf(int32_t P) const {
  if (TextBuffer == nullptr || P < 0 || P >= TextLength) return P;
  // The minimum of one guarantees a step forward even if the length comes back as zero. For a
  // two-byte character at 4 the result is 6.
  return P + std::max(1, IEMemoCharLength(*TextBuffer, static_cast<size_t>(P)));
}

void TIETextControl::DeleteCharAt(int32_t Index) {
  if (TextBuffer == nullptr || Index < 0 || Index >= TextLength) return;
  // Runs from the last byte to the first, so that the indexes still to be deleted are not shifted
  // by the earlier erasures.
  for (int32_t k = CharEndOf(Index) - 1; k >= Index; --k) DeleteChar(k);
}

void TIETextControl::DeleteSelection() {
  // The selection is half open, from SelStart up to but without SelEnd, and is cut to the text
  // here, since the text may have become shorter since it was made.
  const int32_t s = std::max(SelStart, 0), e = std::min(SelEnd, TextLength);
  if (s < e) {
    for (int32_t k = e - 1; k >= s; --k) DeleteChar(k);
    CaretPos = s;
  }
  // Cleared even when cutting it to the text left nothing to delete, so no stale range survives.
  // Without a selection the caret and the text are left as they are.
  if (SelStart < SelEnd) SelStart = SelEnd = 0;
}

void TIETextControl::PurgeFormats() {
  if (FormatList == nullptr) return;
  // Maps old list places to new ones while unused records are dropped. Use counts 2, 0, 1 give the
  // map 0, 0, 1 and a list of two. This relies on the counts being right, which Prepare ensures by
  // counting again.
  std::vector<int32_t> newIndex(FormatList->size(), 0);
  TIEFormatList kept;
  for (size_t k = 0; k < FormatList->size(); ++k) {
    if ((*FormatList)[k].RefCount == 0) {
      newIndex[k] = kept.empty() ? 0 : static_cast<int32_t>(kept.size()) - 1;
      continue;
    }
    newIndex[k] = static_cast<int32_t>(kept.size());
    kept.push_back((*FormatList)[k]);
  }
  *FormatList = std::move(kept);
  if (CharFormats)
    for (int32_t& k : *CharFormats)
      if (k >= 0 && k < static_cast<int32_t>(newIndex.size())) k = newIndex[static_cast<size_t>(k)];
}

void TIETextControl::Prepare() {
  // Starts editing afresh on whatever text and lists the host has set, so it belongs after they
  // are assigned. Lists that the host did not supply are made here and owned by the editor.
  SelStart = SelEnd = 0;
  CaretPos = 0;
  TextLength = TextBuffer ? static_cast<int32_t>(TextBuffer->size()) : 0;
  if (CharFormats == nullptr) {
    FOwnCharFormats = std::make_unique<std::vector<int32_t>>(static_cast<size_t>(TextLength), 0);
    CharFormats = FOwnCharFormats.get();
  }
  if (FormatList == nullptr) {
    FOwnFormatList = std::make_unique<TIEFormatList>();
    FormatList = FOwnFormatList.get();
  }
  CharX.clear();  // the caches are sized anew
  EnsureLists();
  // The use counts are counted again, so that lists from files keep the invariant whatever they
  // held.
  for (TIECharFormat& f : *FormatList) f.RefCount = 0;
  // The indexes can be used unchecked because EnsureLists has just brought them into range and has
  // made sure that a text with characters has at least one format.
  for (int32_t k : *CharFormats) ++(*FormatList)[static_cast<size_t>(k)].RefCount;
  CurrentFormat = DefaultFormat();
  // -2 matches no character index, so the next ApplyFormat sets the canvas and does not trust what
  // it holds.
  FAppliedIndex = -2;
  PaintBackground();
}

void TIETextControl::SetSingleFont(bool Value) {
  SingleFont = Value;
  Update();
}

void TIETextControl::Update() {
  // Throws away all measures and positions and asks for a paint, but does not paint at once. Until
  // that paint CharX and CharY are -1, so code that needs positions right away must call
  // UpdateWindow first.
  MarkStale(0);
  Invalidate();
}

// ---------------------------------------------------------------- layout and drawing

void TIETextControl::ApplyFormat(TIECanvas* Canvas, int32_t Index, bool Force) {
  // FAppliedIndex remembers the character whose format the canvas holds. Code that changes the
  // canvas font or brush by other means must reset it to -2 or pass Force, or this shortcut keeps
  // the wrong look.
  if (!Force && Index == FAppliedIndex) return;
  FAppliedIndex = Index;
  TCanvas* cv = Canvas->Canvas();
  TFont* font = cv->Font();
  // In single font mode the lists are ignored and the default font and CharBrush serve the whole
  // text.
  if (SingleFont) {
    if (font->Name() != DefaultFont->Name()) font->SetName(DefaultFont->Name());
    if (font->Height() != DefaultFont->Height()) font->SetHeight(DefaultFont->Height());
    if (font->Style() != DefaultFont->Style()) font->SetStyle(DefaultFont->Style());
    font->SetColor(DefaultFont->Color());
    cv->Brush()->SetColor(Monochrome ? BackgroundBrush->Color() : CharBrush->Color());
    cv->Brush()->SetStyle(CharBrush->Style());
    return;
  }
  const TIECharFormat f = FormatOf(Index);
  if (font->Name() != f.Name) font->SetName(f.Name);
  if (font->Height() != f.Height) font->SetHeight(f.Height);
  if (font->Style() != f.FontStyle()) font->SetStyle(f.FontStyle());
  font->SetColor(Monochrome ? DefaultFont->Color() : f.Color);
  cv->Brush()->SetColor(Monochrome ? BackgroundBrush->Color() : f.BackColor);
  // BrushStyle is a plain byte that may come from a clipboard record, so it is capped at the last
  // brush style before the cast: 200 becomes bsDiagCross.
  cv->Brush()->SetStyle(static_cast<TBrushStyle>(std::min<int>(f.BrushStyle, bsDiagCross)));
}

int TIETextControl::MeasureChar(TIECanvas* Canvas, int32_t Index, int& H, int& L, int& D) {
  // The format is set even when the cached measures are used, because the drawing pass relies on
  // this call to select the font for the glyph it draws next.
  ApplyFormat(Canvas, Index, false);
  const auto k = static_cast<size_t>(Index);
  const auto c = static_cast<unsigned char>(Index < TextLength ? (*TextBuffer)[k] : ' ');
  if (CharWidths[k] == 0) {
    const int n = Index < TextLength ? IEMemoCharLength(*TextBuffer, k) : 1;
    // A multi-byte character is measured as a whole and its width kept at its first byte. Control
    // characters such as the line feed are measured as a space.
    const std::string m = n > 1 ? TextBuffer->substr(k, static_cast<size_t>(n))
                                : std::string(1, (c < 31 || c == 127) ? ' ' : static_cast<char>(c));
    CharWidths[k] = static_cast<uint16_t>(std::clamp(Canvas->TextWidth(m), 0, 65535));
  }
  if (CharHeights[k] == 0) {
    // With a fixed height, leading and descent count as zero, so lines of mixed fonts get equal
    // heights.
    if (FixedCharHeight != 0) {
      CharHeights[k] = static_cast<uint16_t>(std::clamp(FixedCharHeight, 0, 65535));
      CharLeadings[k] = 0;
      CharDescents[k] = 0;
    } else {
      (void)Canvas->Canvas()->TextExtent(std::string());  // selects the font
      TEXTMETRICA tm{};
      GetTextMetrics(Canvas->GetHandle(), &tm);
      CharHeights[k] = static_cast<uint16_t>(std::clamp<long>(tm.tmHeight, 0, 65535));
      // These two caches hold one byte per character, so larger values are cut to 255.
      CharLeadings[k] = static_cast<uint8_t>(std::min<long>(std::labs(tm.tmInternalLeading), 255));
      CharDescents[k] = static_cast<uint8_t>(std::min<long>(std::labs(tm.tmDescent), 255));
    }
  }
  H = CharHeights[k];
  L = CharLeadings[k];
  D = CharDescents[k];
  return CharWidths[k];
}

// The offset of a line that ends at index K and, for justified lines, the stretch factor.
int TIETextControl::LineOffset(int32_t K, int Wp, double& F) const {
  F = 1.0;
  const std::string& s = *TextBuffer;
  auto at = [&](int32_t i) -> unsigned char {
    return (i >= 0 && i < TextLength) ? static_cast<unsigned char>(s[static_cast<size_t>(i)]) : 0;
  };
  // The alignment comes from the character before the line's end, which for a line closed by a
  // line feed is that line feed. SetParagraphAlignment restyles it for this reason.
  const int32_t fi = std::max(0, K - 1);
  uint8_t align;
  if (SingleFont)
    align = DefaultAlignment;
  else if (fi >= TextLength)
    align = CurrentFormat.Align;
  else
    align = FormatOf(fi).Align;
  // 0 means left; a byte above 3, as a foreign record may hold, is treated the same way.
  if (align == 0 || align > 3) return 0;
  int32_t j = K - 1;
  if (j >= 0 && j >= TextLength) j = K - 2;  // character K - 1 is the terminating zero
  // One line feed and one space at the end of the line do not count towards its width, so a
  // wrapped line is aligned by its last visible character.
  if (j >= 0 && at(j) == '\n') --j;
  if (j >= 0 && at(j) == ' ') --j;
  if (j < 0) j = 0;
  j = std::min(j, TextLength);
  j = CharStartOf(j);  // the last character's width is held at its first byte
  const int right = CharX[static_cast<size_t>(j)] + CharWidths[static_cast<size_t>(j)];
  // With Wp 98 and right 41, right alignment starts the line at 98 - 41 - 1 = 56 and centring at
  // 57 / 2 = 28.
  switch (align) {
    case 1:
      return Wp - right - 1;
    case 2:
      return (Wp - right) / 2;
    default: {
      const bool last =
          at(j + 1) == 0 || at(j + 1) == '\n' || (j + 2 >= TextLength && at(j + 2) == 0);
      // The last line of a paragraph keeps the factor 1 and its natural spacing. For others, Wp
      // 200 and right 159 give 200 / 160 = 1.25, so a character 40 pixels into the line is drawn
      // at 50.
      if (!last) F = (right + 1) != 0 ? static_cast<double>(Wp) / (right + 1) : 1.0;
      return 0;
    }
  }
}

void TIETextControl::DrawText(TIECanvas* Canvas, int X, int Y, int W, int H) {
  // Lays out at zoom 1 and walks each line twice: the measuring pass finds its height and its
  // break, then toDrawing goes back to the line's start and the drawing pass places the glyphs. X,
  // Y is the corner on the canvas; the stored positions are relative to it.
  if (W <= 1 || H <= 1) return;
  CapturedText.clear();
  // A zoom that is zero, negative or not finite counts as 1, since the sizes are multiplied by it.
  const double zoom = (ZoomFactor > 0 && std::isfinite(ZoomFactor)) ? ZoomFactor : 1.0;
  const bool zoomed = zoom != 1.0;
  std::vector<TGlyphRecord> glyphs;
  if (TextBuffer) EnsureLists();
  FAppliedIndex = -2;
  TCanvas* cv = Canvas->Canvas();

  // The box.
  Canvas->Pen()->SetWidth(1);
  Canvas->Pen()->SetMode(pmCopy);
  cv->Font()->SetColor(DefaultFont->Color());
  Canvas->Pen()->SetColor(DefaultFont->Color());
  Canvas->Pen()->SetStyle(BorderPen->Style());
  if (!Monochrome) Canvas->Pen()->SetColor(BorderPen->Color());
  Canvas->Brush()->SetColor(BackgroundBrush->Color());
  Canvas->Brush()->SetStyle(BackgroundBrush->Style());
  Canvas->Rectangle(X, Y, X + NearestInt(W * zoom), Y + NearestInt(H * zoom));
  Canvas->Pen()->SetStyle(psSolid);

  // Margins are percentages of the box, and 2 pixels go to its outline. A width of 200 with
  // margins of 10 on the left and 5 on the right leaves 200 - 10 - 20 - 2 = 168 for text, starting
  // at L = 21.
  const int Wp = TruncInt(W - W * MarginRight / 100 - W * MarginLeft / 100) - 2;
  const int Hp = TruncInt(H - H * MarginBottom / 100 - H * MarginTop / 100) - 2;
  const int L = TruncInt(W * MarginLeft / 100) + 1;
  const int T = TruncInt(H * MarginTop / 100) + 1;
  HDC dc = Canvas->GetHandle();
  // Glyphs are placed by their baseline, so characters of different sizes in one line stand level.
  // Both ways out after this point set the old alignment back.
  const UINT oldAlign = SetTextAlign(dc, TA_BASELINE);

  // Stays false until a character or a line feed has been reached; the caret then gets its place
  // from the branch for an empty text below.
  bool walked = false;
  int d = 0;  // the descent of the line last drawn (for growing after the walk)
  if (TextBuffer) {
    const std::string& s = *TextBuffer;
    int32_t lineStart = 0, i = 0, brk = -1;
    // x is the place of the next glyph, n the same before stretching, e the end of the previous
    // glyph, t the top of the line, h and l its height and leading. All are relative to the text
    // area.
    int x = 0, n = 0, e = 0, t = 0, h = 0, l = 0;
    int lastH = 0, lastL = 0, lastD = 0;
    double f = 1.0;
    bool measuring = true;
    auto toDrawing = [&](int32_t k) {
      // LineOffset reads the CharX values that the measuring pass has just stored, so it has to be
      // called before the drawing pass overwrites them.
      n = x = LineOffset(k, Wp, f);
      e = 0;
      i = lineStart;
      measuring = false;
    };
    auto toNextLine = [&]() {
      if (CaptureText) CapturedText.push_back('\n');
      t += h + LineSpacing;
      lineStart = i;
      // The next line starts from the height of the character measured last; measuring can just
      // raise it.
      h = lastH;
      l = lastL;
      d = lastD;
      brk = -1;
      n = x = e = 0;
      f = 1.0;
      measuring = true;
    };
    auto measure = [&](int32_t k) {
      int ch, cl, cd;
      const int w = MeasureChar(Canvas, k, ch, cl, cd);
      // The line's height is settled by the measuring pass. The drawing pass calls this as well,
      // for the width and to select the font, but must not change the height while glyphs are
      // being placed.
      if (measuring) {
        h = std::max(h, ch);
        l = std::max(l, cl);
        d = std::max(d, cd);
        lastH = ch;
        lastL = cl;
        lastD = cd;
      }
      return w;
    };
    // With a zoom, glyphs are just recorded here, because their places are still those of zoom 1.
    // They are drawn after the walk.
    auto drawGlyph = [&](int gx, int gy, const std::string& c, int32_t k) {
      if (zoomed) {
        glyphs.push_back(TGlyphRecord{gx, gy, c, k});
        return;
      }
      cv->TextOut(gx, gy, c);
    };
    // The bytes after a character's first take no room and are not drawn: they sit where their
    // character does.
    auto inner = [&](int32_t k) { return k > 0 && k < TextLength && CharStartOf(k) != k; };
    for (;;) {
      // Stored in both passes: the measuring values feed LineOffset, and the drawing pass replaces
      // them with the final places.
      CharX[static_cast<size_t>(i)] = x + L;
      CharY[static_cast<size_t>(i)] = T + t;
      // The end of the text has an entry of its own, where a caret after the last character
      // stands. Reached while measuring, the last line still has to be drawn, so the walk goes
      // round once more.
      if (i >= TextLength) {
        if (measuring) {
          toDrawing(i);
          continue;
        }
        break;
      }
      if (inner(i)) {
        const auto at = static_cast<size_t>(CharStartOf(i));
        CharX[static_cast<size_t>(i)] = CharX[at];
        CharY[static_cast<size_t>(i)] = CharY[at];
        ++i;
        continue;
      }
      const char c = s[static_cast<size_t>(i)];
      if (c == '\n') {
        walked = true;
        measure(i);
        ++i;
        // A caret before a line feed that opens the text is placed here, as no glyph comes before
        // it to do so.
        if (i - 1 == 0 && CaretPos == 0) {
          CaretX = L;
          CaretY = T;
          CaretHeight = h;
        }
        // A caret beyond this line feed goes to the start of the next line for now. Later
        // characters up to the caret overwrite it, so the last one reached decides.
        if (CaretPos > i - 1) {
          CaretX = L;
          CaretY = T + t + h;
          CaretHeight = h;
        }
        if (measuring) {
          toDrawing(i);
        } else {
          if (i >= TextLength) break;
          toNextLine();
        }
        continue;
      }
      // The drawing pass has come to the break that the measuring pass chose; the line ends
      // without using up a character.
      if (!measuring && i == brk) {
        toNextLine();
        continue;
      }
      const int w = measure(i);
      if (measuring) {
        // Two pixels are kept spare at the right: with Wp 168, a character 16 wide at x 150 makes
        // 168 and wraps.
        if (x + w + 2 >= Wp) {
          // Wrap after the last space of the line, or before this character.
          // East Asian characters need no space between them: a line may break before or
          // after any of them.
          auto wide = [&](int32_t k) { return IEMemoWideChar(IEMemoCodePoint(s, static_cast<size_t>(k))); };
          // Searches back from the character that did not fit. In "ab cd" with the d too wide, the
          // space at 2 gives a break at 3, so the space stays on the upper line and "cd" moves
          // down. If nothing suitable is found, the break stays before the character itself.
          int32_t b = i;
          for (int32_t k = i; k > lineStart; --k) {
            if (s[static_cast<size_t>(k)] == ' ') {
              b = k + 1;
              break;
            }
            if (inner(k)) continue;
            const int32_t before = CharStartOf(k - 1);
            if (wide(k) || (before >= lineStart && wide(before))) {
              b = k;
              break;
            }
          }
          // Going on would begin the same line again without end, since a break at its own start
          // uses up no character.
          if (b == lineStart) break;  // the line's first character alone is too wide
          brk = b;
          toDrawing(brk);
          continue;
        }
      } else {
        walked = true;
        const int gx = X + L + x, gy = Y + T + t + h - l;
        // A line is drawn just while its baseline plus descent stays inside the text area. Below
        // that, an editor that may grow takes the other branch.
        if (gy + d < Y + T + Hp) {
          const bool selected = SelStart <= i && i < SelEnd;
          if (selected) {
            // Selected text is shown in inverted colours. The canvas then no longer holds the
            // character's own format, so FAppliedIndex is reset.
            cv->Brush()->SetColor(Invert24(cv->Brush()->Color()));
            cv->Brush()->SetStyle(bsSolid);
            cv->Font()->SetColor(Invert24(cv->Font()->Color()));
            FAppliedIndex = -2;
          }
          // In a stretched line this fills the gap after the previous glyph with spaces set one
          // pixel apart, so that the text background runs on without holes.
          if (n != x && !zoomed)
            for (int p = e; p < x; ++p) cv->TextOut(X + L + p, gy, " ");
          const std::string glyph = s.substr(static_cast<size_t>(i), static_cast<size_t>(CharEndOf(i) - i));
          // A glyph that would cross the right edge is not drawn, yet it still goes into
          // CapturedText.
          if (gx + w < X + L + Wp) drawGlyph(gx, gy, glyph, i);
          if (CaptureText) CapturedText += glyph;
        } else if (AutoGrow && Visible() && Parent() != nullptr) {
          // Gives up this pass after asking for more height. The change of size brings WM_SIZE,
          // whose Update starts the layout again in the larger box.
          SetHeight(TruncInt((gy + d + h) * zoom));
          SetTextAlign(dc, oldAlign);
          return;
        }
        // On its own character the caret stands at the left edge. Beyond it, the right edge is
        // taken for now, which leaves a caret at the end of the text just after the last glyph.
        if (CaretPos == i) {
          CaretX = L + x;
          CaretY = T + t;
          CaretHeight = h;
        } else if (CaretPos > i) {
          CaretX = L + x + w;
          CaretY = T + t;
          CaretHeight = h;
        }
      }
      n += w;
      e = x + w;
      // Taken from the running total so that cut fractions do not add up. With widths of 7 and a
      // factor of 1.25 the second step gives 17, where adding cut steps of 8 would give 16.
      x = TruncInt(n * f);
      ++i;
    }
  }
  if (!walked) {
    // An empty text: the caret has the height of what typing would give.
    ApplyFormat(Canvas, TextLength, true);
    (void)cv->TextExtent(std::string());
    TEXTMETRICA tm{};
    GetTextMetrics(dc, &tm);
    CaretX = L;
    CaretY = T;
    CaretHeight = FixedCharHeight != 0 ? FixedCharHeight : static_cast<int>(tm.tmHeight);
  }
  if (zoomed) {
    for (size_t r = 0; r < glyphs.size(); ++r) {
      const TGlyphRecord& g = glyphs[r];
      // Forced, because the next line scales the font's height and leaves the canvas unlike the
      // format it is recorded to hold.
      ApplyFormat(Canvas, g.Index, true);
      cv->Font()->SetHeight(TruncInt(cv->Font()->Height() * zoom));
      // The places are scaled from the layout at zoom 1, so line breaks do not change with the
      // zoom. At 1.5, a glyph 31 pixels from the box's edge goes to 46.
      const int xs = TruncInt((g.X - X) * zoom), ys = TruncInt((g.Y - Y) * zoom);
      if (SelStart <= g.Index && g.Index < SelEnd) {
        cv->Brush()->SetColor(Invert24(cv->Brush()->Color()));
        cv->Brush()->SetStyle(bsSolid);
        cv->Font()->SetColor(Invert24(cv->Font()->Color()));
      }
      // Scaled glyph widths do not add up exactly to scaled places, so spaces fill the stretch up
      // to the next glyph of the same line.
      if (r + 1 < glyphs.size() && glyphs[r + 1].Y == g.Y) {
        const int to = X + TruncInt((glyphs[r + 1].X - X) * zoom);
        const int step = std::max(1, cv->TextWidth(" "));
        for (int p = X + xs; p < to; p += step) cv->TextOut(p, Y + ys, " ");
      }
      cv->TextOut(X + xs, Y + ys, g.C);
    }
    // Mouse and caret coordinates are pixels of the control, so the stored positions are brought
    // to the same scale.
    for (size_t k = 0; k < CharX.size(); ++k) {
      CharX[k] = TruncInt(CharX[k] * zoom);
      CharY[k] = TruncInt(CharY[k] * zoom);
    }
    CaretX = TruncInt(CaretX * zoom);
    CaretY = TruncInt(CaretY * zoom);
    CaretHeight = TruncInt(CaretHeight * zoom);
  }
  SetTextAlign(dc, oldAlign);
  FAppliedIndex = -2;
  if (AutoGrow && CaretY + CaretHeight > TruncInt(Hp * zoom) && Visible() && Parent() != nullptr)
    SetHeight(TruncInt(CaretY + CaretHeight + d));
  // The caret moves compare CharY with CaretY, so the caret's own entry must agree with it. After
  // a closing line feed the walk stops before it stores the end position, and this fills it in
  // when the caret is there.
  if (CaretPos >= 0 && static_cast<size_t>(CaretPos) < CharX.size()) {
    CharX[static_cast<size_t>(CaretPos)] = CaretX;
    CharY[static_cast<size_t>(CaretPos)] = CaretY;
  }
}

void TIETextControl::PaintBackground() {
  // The client area can just be asked for once the window exists; Paint repeats this work before
  // drawing, so leaving early loses nothing.
  if (!HandleAllocated()) return;
  const RECT cr = ClientRect();
  const int w = cr.right - cr.left, h = cr.bottom - cr.top;
  if (w <= 0 || h <= 0) return;
  if (OffscreenBitmap->Width() != w || OffscreenBitmap->Height() != h)
    OffscreenBitmap->SetSize(w, h);
  TCanvas* bc = OffscreenBitmap->Canvas();
  // A hatched or clear brush leaves pixels as they were: the host's picture shows through it, or,
  // without one, white (as the new off-screen picture was), never the text of the last paint.
  if (BackgroundBrush->Style() != bsSolid && BackgroundPicture != nullptr) {
    // The picture is read at the control's own Left and Top, so it must be laid out in the
    // parent's coordinates.
    BitBlt(bc->Handle(), 0, 0, w, h, BackgroundPicture->Canvas()->Handle(), Left(), Top(), SRCCOPY);
  } else if (BackgroundBrush->Style() != bsSolid) {
    bc->Brush()->SetStyle(bsSolid);
    bc->Brush()->SetColor(clWhite);
    bc->FillRect(RECT{0, 0, w, h});
  }
  if (BackgroundBrush->Style() != bsClear) {
    bc->Brush()->Assign(BackgroundBrush);
    bc->FillRect(RECT{0, 0, w, h});
  }
}

void TIETextControl::Paint() {
  if (!Visible() || Parent() == nullptr) return;
  // The old caret is removed before drawing, and a new one is made at the end with the height and
  // place that the layout has found.
  if (FHasCaret) {
    DestroyCaret();
    FHasCaret = false;
  }
  PaintBackground();
  const RECT cr = ClientRect();
  const int w = cr.right - cr.left, h = cr.bottom - cr.top;
  if (w <= 0 || h <= 0) return;
  const double zoom = (ZoomFactor > 0 && std::isfinite(ZoomFactor)) ? ZoomFactor : 1.0;
  {
    TIECanvas c(OffscreenBitmap->Canvas(), true, false);
    // The box is passed at zoom 1 and DrawText scales it up again: a client width of 300 at zoom
    // 1.5 is passed as 200. The finished picture is then copied in one go, without half-drawn
    // states on the screen.
    DrawText(&c, 0, 0, TruncInt(w / zoom), TruncInt(h / zoom));
  }
  BitBlt(Canvas()->Handle(), 0, 0, w, h, OffscreenBitmap->Canvas()->Handle(), 0, 0, SRCCOPY);
  // The caret is the focused window's: an editor painted while another control has the focus
  // leaves that control's caret alone.
  if (Focused()) {
    CreateCaret(Handle(), nullptr, 0, CaretHeight);
    SetCaretPos(CaretX, CaretY);
    ShowCaret(Handle());
    FHasCaret = true;
  }
}

// ---------------------------------------------------------------- caret moves

int32_t TIETextControl::WordLeft(int32_t P) const {
  const std::string& s = *TextBuffer;
  auto ch = [&](int32_t i) { return static_cast<unsigned char>(s[static_cast<size_t>(i)]); };
  // Starts one byte to the left, goes back over blanks (bytes up to 32) and then to the first byte
  // of the word: in "ab cd" position 5 gives 3, and 3 gives 0. Bytes of multi-byte characters are
  // above 32 and count as letters. TextBuffer must not be null.
  int32_t p = std::min(P, TextLength) - 1;
  if (p < 0) return 0;
  while (p > 0 && ch(p) <= 32) --p;
  while (p > 0 && ch(p - 1) > 32) --p;
  // Needed when the text begins with a blank and the search ran down to it: in " a" position 1
  // gives 1, not 0.
  if (ch(p) <= 32) ++p;
  return std::clamp(p, 0, std::max(0, TextLength - 1));
}

int32_t TIETextControl::WordRight(int32_t P) const {
  const std::string& s = *TextBuffer;
  auto ch = [&](int32_t i) { return static_cast<unsigned char>(s[static_cast<size_t>(i)]); };
  // Goes on past blanks and then past the word, and stops on the blank after it: in "one two"
  // position 0 gives 3. The result is held at the last byte of the text.
  int32_t p = P + 1;
  while (p < TextLength && ch(p) <= 32) ++p;
  while (p < TextLength && ch(p) > 32) ++p;
  return std::clamp(p, 0, std::max(0, TextLength - 1));
}

int32_t TIETextControl::LineStart() const {
  // Finds the line by the stored heights, not by line feeds, so Home stops at the start of a
  // wrapped line too.
  int32_t p = CaretPos;
  while (p > 0 && CharY[static_cast<size_t>(p - 1)] >= CaretY) --p;
  return p;
}

int32_t TIETextControl::LineEnd() const {
  int32_t p = CaretPos;
  while (p < TextLength && CharY[static_cast<size_t>(p)] == CaretY) ++p;
  // The loop has stopped on the first character of the next line. One step back puts the caret
  // before the line feed or space that ends this one; on the last line it stays at the end of the
  // text.
  if (p < TextLength) --p;
  return std::max(p, CaretPos);
}

int32_t TIETextControl::LineUp() const {
  // Steps back to the last character of the line above, and leaves the caret where it is on the
  // first line.
  int32_t p = CaretPos - 1;
  while (p >= 0 && CharY[static_cast<size_t>(p)] >= CaretY) --p;
  if (p < 0) return CaretPos;
  const int32_t last = p;
  const int y = CharY[static_cast<size_t>(last)];
  while (p > 0 && CharX[static_cast<size_t>(p)] > CaretX) --p;
  // Picks the nearer of two neighbours: with CharX 10 and 18 and the caret at 15, the distances
  // are 5 and 3, so the right one wins.
  if (p + 1 <= TextLength && CharY[static_cast<size_t>(p + 1)] == CharY[static_cast<size_t>(p)] &&
      std::abs(CharX[static_cast<size_t>(p + 1)] - CaretX) <
          std::abs(CharX[static_cast<size_t>(p)] - CaretX))
    ++p;
  // If the whole line lies to the right of the caret, as a centred one can, the search has run
  // into the line before it. The last character of the intended line is taken then.
  if (CharY[static_cast<size_t>(p)] != y) p = last;
  return p;
}

int32_t TIETextControl::LineDown() const {
  int32_t p = CaretPos;
  while (p <= TextLength && CharY[static_cast<size_t>(p)] == CaretY) ++p;
  // The loop includes the entry for the end of the text; running past it means that the caret is
  // on the last line, and it stays.
  if (p > TextLength) return CaretPos;
  const int y = CharY[static_cast<size_t>(p)];
  while (p < TextLength && CharX[static_cast<size_t>(p)] < CaretX &&
         CharY[static_cast<size_t>(p + 1)] == y)
    ++p;
  if (p > 0 && CharY[static_cast<size_t>(p - 1)] == y &&
      std::abs(CharX[static_cast<size_t>(p - 1)] - CaretX) <
          std::abs(CharX[static_cast<size_t>(p)] - CaretX))
    --p;
  return p;
}

int32_t TIETextControl::PositionAt(int X, int Y) const {
  int32_t p = 0;
  // Relies on CharY not falling along the text: it finds the last character of the lowest line
  // that starts above Y, then goes left until X is reached. With lines at 1 and 17, a click at Y
  // 20 is looked up in the second.
  const auto count = static_cast<int32_t>(CharY.size());
  while (p < count && CharY[static_cast<size_t>(p)] < Y) ++p;
  --p;
  p = std::clamp(p, 0, std::max(0, count - 1));
  while (p > 0 && X < CharX[static_cast<size_t>(p)] - 1) --p;
  // The result is moved to the first byte of its character, so that the mouse cannot put the caret
  // inside one.
  return CharStartOf(std::clamp(p, 0, TextLength));
}

void TIETextControl::TakeFormatBeforeCaret() {
  if (TextLength <= 0 || TextBuffer == nullptr) return;
  // Typing goes on in the look of the character before the caret, or of the first one at the start
  // of the text. The copy belongs to no list, so its use count is cleared.
  CurrentFormat = FormatOf(CaretPos > 0 ? CaretPos - 1 : 0);
  CurrentFormat.RefCount = 0;
}

void TIETextControl::UpdateSelection(int32_t Old, TShiftState Shift) {
  if (Shift.Contains(ssShift)) {
    // SelEnd 0 stands for no selection. Moving right from 3 to 5 with Shift gives 3 to 5, on to 6
    // moves the end, and back to 5 moves it back again.
    if (SelEnd != 0) {
      if (Old < CaretPos) {
        if (CaretPos > SelEnd)
          SelEnd = CaretPos;
        else
          SelStart = CaretPos;
      } else {
        if (CaretPos < SelStart)
          SelStart = CaretPos;
        else
          SelEnd = CaretPos;
      }
    } else {
      SelStart = Old;
      SelEnd = CaretPos;
    }
  } else {
    SelStart = SelEnd = 0;
  }
  // A selection begun leftwards, from 5 to 3, is stored as 5 and 3 and turned round here. The rest
  // of the code expects the start to be the smaller one.
  if (SelEnd < SelStart) std::swap(SelStart, SelEnd);
}

// ---------------------------------------------------------------- formatting

void TIETextControl::ToggleStyle(int Bit) {
  const auto mask = static_cast<uint8_t>(1u << Bit);
  const int32_t s = std::max(SelStart, 0), e = std::min(SelEnd, TextLength);
  if (s < e) {
    // The first selected character decides: its style with the bit flipped goes to the whole
    // selection, so a mixed selection becomes uniform instead of having each character flipped by
    // itself.
    const uint8_t style = static_cast<uint8_t>(FormatOf(s).Style ^ mask);
    for (int32_t k = s; k < e; ++k) {
      TIECharFormat f = FormatOf(k);
      f.Style = style;
      Restyle(k, f);
    }
    MarkStale(s);
  } else {
    // Without a selection no text changes; the style holds for what is typed next.
    CurrentFormat.Style ^= mask;
  }
}

void TIETextControl::ChangeHeight(bool Grow) {
  auto next = [Grow](int32_t h) {
    // A font height may be negative, so growing means moving away from zero: -12 becomes -13 and
    // 12 becomes 13. Zero would ask Windows for a default size, so a result of 0 becomes 1.
    int32_t r = Grow ? (h < 0 ? h - 1 : h + 1) : (h < 0 ? h + 1 : h - 1);
    return r == 0 ? 1 : r;
  };
  const int32_t s = std::max(SelStart, 0), e = std::min(SelEnd, TextLength);
  for (int32_t k = s; k < e; ++k) {
    TIECharFormat f = FormatOf(k);
    f.Height = next(f.Height);
    Restyle(k, f);
  }
  CurrentFormat.Height = next(CurrentFormat.Height);
}

void TIETextControl::SetParagraphAlignment(uint8_t Align) {
  if (TextBuffer != nullptr && TextLength > 0) {
    const std::string& s = *TextBuffer;
    // The paragraph is the text between the line feeds around the caret; the selection plays no
    // part. In "ab\ncd\n" with the caret at 4, the bytes 3 to 5 are restyled.
    int32_t a = std::min(CaretPos, TextLength);
    while (a > 0 && s[static_cast<size_t>(a - 1)] != '\n') --a;
    int32_t b = std::min(CaretPos, TextLength);
    while (b < TextLength && s[static_cast<size_t>(b)] != '\n') ++b;
    // The closing line feed is restyled too: the last line of a paragraph takes its alignment
    // from the character before its end, which is that line feed.
    if (b < TextLength) ++b;
    for (int32_t k = a; k < b; ++k) {
      TIECharFormat f = FormatOf(k);
      f.Align = Align;
      Restyle(k, f);
    }
  }
  CurrentFormat.Align = Align;
}

bool TIETextControl::ExecuteFontDialog(TIECharFormat& Format) {
  TFontDialog dlg(nullptr);
  dlg.Font()->SetName(Format.Name);
  dlg.Font()->SetHeight(Format.Height);
  dlg.Font()->SetStyle(Format.FontStyle());
  dlg.Font()->SetColor(Format.Color);
  // Cancel leaves Format as it was. OK sets name, height, style and colour; background, brush
  // style and alignment are not the dialog's and stay.
  if (!dlg.Execute()) return false;
  Format.Name = dlg.Font()->Name();
  Format.Height = dlg.Font()->Height();
  Format.SetFontStyle(dlg.Font()->Style());
  Format.Color = dlg.Font()->Color();
  return true;
}

bool TIETextControl::ExecuteColorDialog(TColor& Color) {
  TColorDialog dlg(nullptr);
  dlg.SetColor(Color);
  if (!dlg.Execute()) return false;
  Color = dlg.Color();
  return true;
}

bool TIETextControl::HandleShortcut(WORD Key, TShiftState Shift) {
  const TShortCut sc = ShortCut(Key, Shift);
  int which = -1;
  for (int k = 0; k < IETextShortcutCount; ++k)
    if (IETextControlShortcut(static_cast<TIETextShortcut>(k)) == sc) {
      which = k;
      break;
    }
  const int32_t s = std::max(SelStart, 0), e = std::min(SelEnd, TextLength);
  // Cases that leave the switch by break share the Update at the end. Those that return early have
  // changed nothing or, like Cut, call Update themselves.
  switch (which) {
    case itsAlignLeft:
      SetParagraphAlignment(0);
      break;
    case itsAlignRight:
      SetParagraphAlignment(1);
      break;
    case itsAlignCenter:
      SetParagraphAlignment(2);
      break;
    case itsAlignJustify:
      SetParagraphAlignment(3);
      break;
    case itsCopy:
      Copy();
      return true;
    case itsCut:
      Cut();
      return true;
    case itsPaste:
      DeleteSelection();
      Paste();
      break;
    case itsFont: {
      // The formats of single characters do not show in single font mode, so the dialog is not
      // offered.
      if (SingleFont) return true;
      TIECharFormat chosen = CurrentFormat;
      if (!ExecuteFontDialog(chosen)) return true;
      for (int32_t k = s; k < e; ++k) {
        // Just the four values from the dialog are replaced, so each character keeps its own
        // background and alignment.
        TIECharFormat f = FormatOf(k);
        f.Name = chosen.Name;
        f.Height = chosen.Height;
        f.Style = chosen.Style;
        f.Color = chosen.Color;
        Restyle(k, f);
      }
      CurrentFormat.Name = chosen.Name;
      CurrentFormat.Height = chosen.Height;
      CurrentFormat.Style = chosen.Style;
      CurrentFormat.Color = chosen.Color;
      break;
    }
    case itsBold:
      ToggleStyle(0);
      break;
    case itsItalic:
      ToggleStyle(1);
      break;
    case itsUnderline:
      ToggleStyle(2);
      break;
    case itsBackColor: {
      if (SingleFont) return true;
      TColor color = CurrentFormat.BackColor;
      if (!ExecuteColorDialog(color)) return true;
      for (int32_t k = s; k < e; ++k) {
        TIECharFormat f = FormatOf(k);
        f.BackColor = color;
        Restyle(k, f);
      }
      CurrentFormat.BackColor = color;
      break;
    }
    default:
      return false;
  }
  Update();
  return true;
}

// ---------------------------------------------------------------- clipboard

void TIETextControl::Copy() {
  if (TextBuffer == nullptr) return;
  EnsureLists();
  const int32_t s = std::max(SelStart, 0), e = std::min(SelEnd, TextLength);
  // An empty selection returns before the clipboard is opened, so its present content survives.
  if (s >= e) return;
  const UINT memo = MemoFormat();
  if (!IEOpenClipboard()) return;
  EmptyClipboard();
  const std::string& t = *TextBuffer;
  std::string plain;
  for (int32_t k = s; k < e; ++k) {
    // The memo separates lines by a line feed alone, while CF_TEXT expects the pair with a
    // carriage return and a closing zero: "a\nb" is placed as five bytes.
    if (t[static_cast<size_t>(k)] == '\n') plain.push_back('\r');
    plain.push_back(t[static_cast<size_t>(k)]);
  }
  plain.push_back('\0');
  SetClipboardBytes(CF_TEXT, plain.data(), plain.size());
  const auto n = static_cast<size_t>(e - s);
  // The memo block holds the n text bytes, a zero, and then one record of 280 bytes for each. For
  // n = 3 that is 844 bytes, with records at 4, 284 and 564.
  std::vector<uint8_t> block(n * 281 + 1, 0);
  std::memcpy(block.data(), t.data() + s, n);
  for (size_t k = 0; k < n; ++k)
    FormatOf(s + static_cast<int32_t>(k)).WriteTo(block.data() + n + 1 + 280 * k);
  SetClipboardBytes(memo, block.data(), block.size());
  CloseClipboard();
}

void TIETextControl::Cut() {
  Copy();
  DeleteSelection();
  Update();
}

void TIETextControl::Paste() {
  // Inserts at the caret and takes neither the selection away nor repaints; both callers do
  // DeleteSelection before and Update after.
  const UINT memo = MemoFormat();
  if (!IEOpenClipboard()) return;
  size_t size = 0;
  // The editor's own format is preferred because it carries the looks. The call with a null
  // pointer asks for the size, the second one fetches the bytes.
  if (memo != 0 && IsClipboardFormatAvailable(memo) && GetClipboardBytes(memo, nullptr, &size)) {
    std::vector<uint8_t> block(size);
    GetClipboardBytes(memo, block.data(), &size);
    block.resize(size);
    // The text part ends at the first zero. A block without one makes n the whole size, and then
    // no record fits behind it.
    const size_t n = static_cast<size_t>(std::find(block.begin(), block.end(), 0) - block.begin());
    // A block shorter than its characters need (placed by another program under the same name)
    // gives its characters that have a whole record their format, the others CurrentFormat.
    for (size_t k = 0; k < n; ++k) {
      const size_t at = n + 1 + 280 * k;
      if (at + IECharFormatSize <= block.size()) {
        // InsertChar takes its format from CurrentFormat, so each record is loaded there first.
        // The last one stays current for later typing.
        CurrentFormat = TIECharFormat::ReadFrom(block.data() + at);
        CurrentFormat.RefCount = 0;
      }
      InsertChar(static_cast<char>(block[k]));
    }
  } else if (IsClipboardFormatAvailable(CF_TEXT) && GetClipboardBytes(CF_TEXT, nullptr, &size)) {
    std::string text(size, '\0');
    GetClipboardBytes(CF_TEXT, text.data(), &size);
    text.resize(std::min(size, text.size()));
    for (char c : text) {
      if (c == '\0') break;
      // Dropping the carriage returns turns each pair back into the single line feed the memo
      // uses, the reverse of what Copy does.
      if (c != '\r') InsertChar(c);
    }
  }
  CloseClipboard();
}

// ---------------------------------------------------------------- keys and mouse

void TIETextControl::KeyDown(WORD& Key, TShiftState Shift) {
  // An edit leaves CharX and CharY at -1 until the next paint; End, Up or Down pressed straight
  // afterwards would search those marks instead of real lines.
  if (HandleAllocated() && Visible()) ::UpdateWindow(Handle());  // positions of the last edit
  if (TextBuffer != nullptr) EnsureLists();
  const int32_t old = CaretPos;
  const bool ctrl = Shift.Contains(ssCtrl);
  bool move = false;
  switch (Key) {
    case VK_BACK:
      if (SelStart < SelEnd) {
        DeleteSelection();
      } else if (CaretPos > 0) {
        // Moves the caret back over the whole character first, then deletes from there, so a
        // multi-byte character goes with one key press.
        CaretPos = CharStartOf(CaretPos - 1);
        DeleteCharAt(CaretPos);
      }
      Update();
      break;
    case VK_RETURN:
      InsertChar('\n');
      Update();
      break;
    case VK_END:
      CaretPos = ctrl ? TextLength : LineEnd();
      move = true;
      break;
    case VK_HOME:
      CaretPos = ctrl ? 0 : LineStart();
      move = true;
      break;
    case VK_LEFT:
      if (TextBuffer != nullptr)
        CaretPos = ctrl ? WordLeft(CaretPos) : (CaretPos > 0 ? CharStartOf(CaretPos - 1) : CaretPos);
      move = true;
      break;
    case VK_RIGHT:
      if (TextBuffer != nullptr)
        CaretPos = ctrl ? WordRight(CaretPos) : (CaretPos < TextLength ? CharEndOf(CaretPos) : CaretPos);
      move = true;
      break;
    case VK_UP:
      CaretPos = LineUp();
      move = true;
      break;
    case VK_DOWN:
      CaretPos = LineDown();
      move = true;
      break;
    case VK_INSERT:
      InsertMode = !InsertMode;
      break;
    case VK_DELETE:
      if (SelStart < SelEnd)
        DeleteSelection();
      else
        DeleteCharAt(CaretPos);
      Update();
      break;
    case VK_F1:
    case VK_F2:
      if (Shift.Contains(ssShift)) {
        ChangeHeight(Key == VK_F2);
        Update();
      }
      break;
    default:
      break;
  }
  // The caret stands between characters, never inside one.
  CaretPos = CharStartOf(CaretPos);
  // A key that did not move the caret leaves the selection alone. The position before the move
  // becomes the fixed end when Shift starts a selection.
  if (move && CaretPos != old) {
    TakeFormatBeforeCaret();
    UpdateSelection(old, Shift);
    Update();
  }
  // Shortcuts are tried after the caret has settled, since alignment and paste work at the caret.
  HandleShortcut(Key, Shift);
  TCustomControl::KeyDown(Key, Shift);
}

void TIETextControl::KeyUp(WORD& Key, TShiftState Shift) { TCustomControl::KeyUp(Key, Shift); }

void TIETextControl::KeyPress(char& Key) {
  // The inherited method runs the key event first, which may change Key; if it is set to zero, the
  // range check below lets nothing through.
  TCustomControl::KeyPress(Key);
  const auto c = static_cast<unsigned char>(Key);
  // Control characters stay out because KeyDown handles Backspace and Enter; a carriage return let
  // in here would enter the text as a second character.
  if (c >= 32 && c != 127) {
    DeleteSelection();
    // In overwrite mode the new character takes the place of the whole one after the caret.
    if (!InsertMode) DeleteCharAt(CaretPos);
    InsertChar(Key);
  }
  Invalidate();
  // Paints at once, so that the next key finds current positions and the caret follows the typing.
  if (HandleAllocated()) ::UpdateWindow(Handle());
}

void TIETextControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (!Focused() && CanFocus()) SetFocus();
  if (HandleAllocated() && Visible()) ::UpdateWindow(Handle());
  if (TextBuffer != nullptr) EnsureLists();
  if (Shift.Contains(ssShift)) {
    // A click with Shift selects from the place of the previous click, kept in pixels, to this
    // one. Both are looked up in the current layout.
    const int32_t a = PositionAt(AnchorX, AnchorY), b = PositionAt(X, Y);
    if (a != b) {
      CaretPos = b;
      UpdateSelection(a, TShiftState{ssShift});
    }
  } else {
    SelStart = SelEnd = 0;
    CaretPos = PositionAt(X, Y);
  }
  AnchorX = X;
  AnchorY = Y;
  TakeFormatBeforeCaret();
  Update();
  if (OnCursorMoved) OnCursorMoved(this);
}

void TIETextControl::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!Shift.Contains(ssLeft)) return;
  if (HandleAllocated() && Visible()) ::UpdateWindow(Handle());
  // Each move builds the selection again from the anchor, so it can shrink and change sides. The
  // zero in SelEnd makes UpdateSelection set both ends anew.
  SelStart = SelEnd = 0;
  const int32_t a = PositionAt(AnchorX, AnchorY);
  CaretPos = a;
  const int32_t b = PositionAt(X, Y);
  if (a != b) {
    CaretPos = b;
    UpdateSelection(a, TShiftState{ssShift});
    Update();
  }
  if (OnCursorMoved) OnCursorMoved(this);
}

void TIETextControl::SelectWordAtCaret() {
  if (TextBuffer == nullptr) return;
  EnsureLists();
  if (TextLength == 0) return;
  const std::string& s = *TextBuffer;
  auto ch = [&](int32_t i) { return static_cast<unsigned char>(s[static_cast<size_t>(i)]); };
  SelStart = SelEnd = 0;
  // A caret at the first letter of a word (where a click on that letter puts it) selects that
  // word, not the one before it.
  const bool atWordStart =
      CaretPos < TextLength && ch(CaretPos) > 32 && (CaretPos == 0 || ch(CaretPos - 1) <= 32);
  const int32_t start = atWordStart ? CaretPos : WordLeft(CaretPos);
  int32_t end = WordRight(CaretPos);
  while (end > 0 && ch(end) <= 32) --end;
  end = CharStartOf(end);
  CaretPos = std::min(CharEndOf(end), TextLength);
  CurrentFormat = FormatOf(end);
  CurrentFormat.RefCount = 0;
  SelStart = start;
  SelEnd = CaretPos;
  if (SelEnd < SelStart) std::swap(SelStart, SelEnd);
}

void TIETextControl::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_GETDLGCODE:
      // Typed characters are the text's: none of them is a dialog's accelerator here.
      TCustomControl::WndProc(M);
      M.Result |= DLGC_WANTCHARS;
      return;
    case WM_SIZE:
      TCustomControl::WndProc(M);
      Update();
      return;
    case WM_ERASEBKGND:
      M.Result = 1;  // the control paints everything
      return;
    case WM_LBUTTONDBLCLK:
      // The inherited handling treats the double click as a mouse press and so puts the caret at
      // the click before the word around it is looked up.
      TCustomControl::WndProc(M);
      if (TextLength > 0) {
        SelectWordAtCaret();
        Update();
      }
      return;
    case WM_KILLFOCUS:
      TCustomControl::WndProc(M);
      // The caret is shared by the windows of a thread, so it is given up with the focus. The next
      // Paint with the focus makes a new one.
      if (FHasCaret) {
        HideCaret(Handle());
        DestroyCaret();
        FHasCaret = false;
      }
      return;
    case WM_CUT:
      Cut();
      return;
    case WM_COPY:
      Copy();
      return;
    case WM_PASTE:
      DeleteSelection();
      Paste();
      Update();
      return;
    case CM_WANTSPECIALKEY: {
      TCustomControl::WndProc(M);
      const auto key = static_cast<WORD>(M.WParam);
      // Claims Tab and the keys coded 33 to 40, among them the arrows, so that the form does not
      // use them to move between controls.
      if (key == VK_TAB || (key >= 33 && key <= 40)) {
        WORD k = key;
        KeyUp(k, KeyDataToShiftState(M.LParam));
        M.Result = 1;
      }
      return;
    }
    case WM_CHAR:
      // Smaller codes go on to the inherited handling; the upper bound is the highest Unicode code
      // point.
      if (M.WParam >= 0x80 && M.WParam <= 0x10FFFF) {
        // A character beyond ASCII goes into the text as its UTF-8 bytes, each with the format
        // typed, so that scripts such as Chinese keep their characters through editing and files.
        const std::string u = Utf8Of(static_cast<char32_t>(M.WParam));
        DeleteSelection();
        if (!InsertMode) DeleteCharAt(CaretPos);
        // Each byte is a separate insertion that moves the caret on, so the character ends up
        // whole with the caret behind it. U+00E9 makes two calls, with C3 and A9.
        for (char c : u) InsertChar(c);
        Invalidate();
        M.Result = 0;
        return;
      }
      break;
    case CN_CHAR: {
      char c = static_cast<char>(M.WParam);
      KeyPress(c);
      M.Result = 1;
      return;
    }
    default:
      break;
  }
  TCustomControl::WndProc(M);
}

// ---------------------------------------------------------------- TIEEdit

void TIEEdit::KeyPress(char& Key) {
  // Tab is swallowed before the inherited method, so it neither enters the text nor reaches a key
  // event.
  if (Key == '\t') {
    Key = 0;
    return;
  }
  TEdit::KeyPress(Key);
}

// Makes the present text the one that undo returns to, so text set by the program cannot be undone
// into what stood there before.
void TIEEdit::ResetUndo() { FLastText = FUndoText = GetText(); }

void TIEEdit::Change() {
  // The older text must be saved before FLastText is overwritten. After typing "a" and then "b",
  // FLastText is "ab" and FUndoText "a"; an undo swaps the two, so a second undo brings "ab" back.
  FUndoText = FLastText;
  FLastText = GetText();
  TEdit::Change();
}

void TIEEdit::CreateParams(TCreateParams& Params) {
  TEdit::CreateParams(Params);
  if (Borderless) Params.ExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
}

void TIEEdit::WndProc(TMessage& M) {
  if (M.Msg == WM_UNDO) {
    SetText(FUndoText);  // the change this makes records the undone text as the one to go back to
    SetSelStart(1 << 30);  // the caret at the end
    M.Result = 1;
    return;
  }
  if (M.Msg == CM_WANTSPECIALKEY) {
    TEdit::WndProc(M);
    const auto key = static_cast<WORD>(M.WParam);
    if (key == VK_TAB || (key >= 33 && key <= 40)) {
      WORD k = key;
      KeyUp(k, KeyDataToShiftState(M.LParam));
      M.Result = 1;
    }
    return;
  }
  TEdit::WndProc(M);
}
