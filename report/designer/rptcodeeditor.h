// TrptSyntaxMemo: the designer's script editor. A grid of fixed-width cells (every character one
// cell as wide as "W" in the bold face of the control font) showing the script with syntax
// colouring from the script engine's lexer, a gutter with bookmarks, executable-line dots and the
// debugger's run-to mark, the debugger's current line in the selection colours and an error band
// at the bottom. It edits the text itself (keys, mouse, undo, bookmarks, block indent, clipboard,
// search); it is not built on the platform's edit control.
//
// The text is a line list of UTF-8 strings that never has zero lines. Columns count cells: every
// character, whatever its number of bytes, takes one column and one cell, together with the
// marks drawn on it (a combining accent shares its letter's cell); offsets into the whole text
// (CaretOffset, Find) count bytes. Lines may be longer than MaxLineLength: the caret and the
// horizontal scroll range reach the end of the longest line, and no edit cuts a line. Every edit writes the whole
// text back and rebuilds the colouring of the whole text. A change of the line list made from
// outside (after Lines was read or written) resets the view: caret at (1, 1), no selection, no
// undo steps.
//
// User-interface thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/graphics.h"
#include "report/output/rptuicontrols.h"

class TscParser;
class TTextSearch;

// Colouring classes of the class map (one character per column).
enum : char {
  rscText = 1,      // identifiers that are not keywords, operators, punctuation
  rscSelected = 2,  // never stored: the painter's mark of a selected column
  rscComment = 3,   // comments and the blanks between tokens
  rscKeyword = 4,
  rscString = 5,
  rscNumber = 6,
};

class TrptSyntaxMemo : public TrptScrollWin {
  ORV_CLASS(TrptSyntaxMemo, TrptScrollWin)
public:
  explicit TrptSyntaxMemo(TComponent* AOwner);
  ~TrptSyntaxMemo() override;

  // ---- the text ----
  // Trims trailing blanks from every line, then marks the next change of the returned list as
  // coming from outside (it resets the view) and returns the editor's own list.
  TStrings* Lines();
  // Copies the lines of Value into the editor (an outside change: the view is reset).
  void SetLines(TStrings* Value);
  void SetLinesText(const std::string& Text);
  int LineCount() const { return FLines->Count(); }
  std::string Line(int Index) const { return FLines->Get(Index); }  // 0-based
  // The whole text with CR LF between the lines.
  std::string Text() const;

  // ---- colouring ----
  const std::string& HighlightLanguage() const { return FHighlightLanguage; }
  // "SQL" (any case), a registered script language, or anything else (no keywords).
  void SetHighlightLanguage(const std::string& Value);
  // One string per text line, one class character per column.
  const std::vector<std::string>& ClassMap() const { return FClassMap; }
  // The class of a 1-based column of a 1-based line (1 beyond the map).
  int ClassAt(int Column, int Line) const;
  TscParser* Lexer() const { return FParser.get(); }

  // ---- caret, view, selection ----
  // Clamps to 1..line count and to 1..MaxLineLength (a longer line: to one past its end), scrolls
  // the caret into view, moves the system caret, clears the error band and fires OnCaretMove.
  void PlaceCaret(int Column, int Line);
  POINT CaretPos() const { return FCaretPos; }
  void SetCaretPos(POINT Value) { PlaceCaret(Value.x, Value.y); }
  // 1-based byte offset of the caret in the text with CR LF line ends; a caret in the virtual
  // space past a line's end stands at that line's end (where a search from the caret starts).
  int CaretOffset() const;
  // The column of the cell that holds the 1-based byte ByteColumn of a 1-based line (the script
  // engine's positions count bytes); beyond the line's end one column per byte.
  int ColumnOfByte(int Line, int ByteColumn) const;
  POINT ScrollOffset() const { return FOffset; }
  POINT WindowSize() const { return FWindowSize; }
  int CharWidth() const { return FCharWidth; }
  int CharHeight() const { return FCharHeight; }
  bool CourierDrawing() const { return FCourierDrawing; }
  int GutterWidth() const { return FGutterVisible ? 30 : 0; }
  bool GutterVisible() const { return FGutterVisible; }
  void SetGutterVisible(bool Value);
  // The selection's two points (anchor column 0: no selection).
  bool HasSelection() const { return FSelStart.x != 0; }
  POINT SelAnchor() const { return FSelStart; }
  POINT SelEndPoint() const { return FSelEnd; }
  void SetSelection(POINT Anchor, POINT EndPoint);
  // Clears the selection and repaints what showed it.
  void ClearSelection() {
    if (FSelStart.x == 0) return;
    FSelStart = POINT{0, 0};
    Invalidate();
  }
  std::string SelText() const;
  // Replaces the selection, or inserts at the caret when there is none.
  void SetSelText(const std::string& Value);
  // The next edit joins the last undo step instead of starting one (after a Find, which starts
  // one): the replacements of one "All" are taken back by one undo.
  void JoinUndoStep() { FSnapshotDue = false; }

  // ---- debugger and messages ----
  int DebugLine() const { return FDebugLine; }
  void SetDebugLine(int Value);
  int RunToLine() const { return FRunToLine; }
  void SetRunToLine(int Value);
  const std::string& ErrorBandText() const { return FErrorBandText; }
  void SetErrorBandText(const std::string& Value);
  void SetLineExecutable(int Line, bool On);
  bool IsLineExecutable(int Line) const;

  // ---- bookmarks (slots 0..9, 0-based line or -1) ----
  int Bookmark(int Slot) const;
  void SetBookmark(int Slot, int LineIndex);

  // ---- commands ----
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  void Undo();
  int UndoCount() const { return static_cast<int>(FUndo.size()); }
  // Searches from the 1-based offset StartOffset (0 counts as 1); on success selects the match,
  // puts the caret at its start, moves StartOffset to the character after the match and answers
  // true. Without MatchCase both sides are upper-cased; the selection still covers the text's
  // own characters that matched. A caller replacing the match goes on from the caret that
  // SetSelText leaves after the text it wrote, never from StartOffset, which then points into
  // that text.
  // The match is compared through TTextSearch (full case folding without MatchCase) and is
  // remembered as bytes of the text: ReplaceMatch replaces exactly those.
  bool Find(const std::string& What, bool MatchCase, int& StartOffset);
  // The same with a search made by the caller (its Progress may stop it: false, nothing selected).
  bool Find(const TTextSearch& Search, int& StartOffset);
  // Replaces the match the last Find selected, exactly its bytes (never the marks drawn in its
  // last cell), when neither the text nor the selection changed since; otherwise the selection
  // (SetSelText). The caret goes after the text written.
  void ReplaceMatch(const std::string& Value);
  // Replaces every match of Search from the 1-based offset StartOffset on in one pass: the text
  // is assembled once, written back once and is one undo step (joining the last one when
  // JoinUndoStep was called). The caret goes after the last text written. Answers the number
  // of replacements, or -1 when the search's Progress stopped it, during the search or while
  // the write-back is made (its lines and colouring, made beside the text shown): the text is
  // then left exactly as it was.
  int ReplaceAll(const TTextSearch& Search, const std::string& Value, int StartOffset);
  // 1-based byte offsets: where the last match of Find starts (the caret's offset without one),
  // and just after the text the last ReplaceMatch or ReplaceAll wrote (a search goes on from
  // there, also when that text ends before marks drawn in the same cell).
  int MatchOffset() const { return FHasMatch ? static_cast<int>(FMatchFrom) + 1 : CaretOffset(); }
  int ReplacedEndOffset() const { return FReplacedEnd; }
  void IndentSelection();
  void UnindentSelection();

  // Colours the whole text again and repaints the lines that changed.
  void UpdateView();
  void RefreshView();

  int MaxLineLength = 1024;
  bool Modified = false;
  TColor SelectionColor = clHighlight;
  TColor SelectionTextColor = clHighlightText;
  TNotifyEvent OnCaretMove;
  TNotifyEvent OnTextEdit;

  // The five faces: text, comment, keyword, string, number.
  TFont* TextAttr() const { return FAttr[0].get(); }
  TFont* CommentAttr() const { return FAttr[1].get(); }
  TFont* KeywordAttr() const { return FAttr[2].get(); }
  TFont* StringAttr() const { return FAttr[3].get(); }
  TFont* NumberAttr() const { return FAttr[4].get(); }

  void WndProc(TMessage& Message) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;

protected:
  void Paint() override;
  void HorzScrolled() override;
  void VertScrolled() override;
  void Resize() override;
  void FontChanged() override;
  void CreateWnd() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void DblClick() override;
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, POINT MousePos) override;

private:
  // Text and positions.
  // Bytes of the cell that starts at the 0-based byte At of L (a character with its marks).
  static size_t CellBytes(const std::string& L, size_t At);
  // Cells of a line, and the 0-based byte where 1-based Column starts (beyond the end: the line's
  // length plus one byte per column past it).
  static int ColumnCount(const std::string& L);
  static size_t ByteOfColumn(const std::string& L, int Column);
  // The first byte of each cell of a line (one per column).
  static std::string LeadBytes(const std::string& L);
  // The last column the caret may take on a 0-based line, and the horizontal scroll range.
  int ColumnLimit(int LineIndex) const;
  int HorzLimit() const;
  void StoreText(const std::string& Text);
  void LinesChanged();
  int OffsetOf(POINT P) const;  // 1-based offset of a (column, line) in Text()
  POINT PointOfOffset(const std::string& Text, int Offset) const;
  int TrimmedLength(int LineIndex) const;
  void SelRange(POINT& From, POINT& To) const;
  void TakeSnapshot();
  void SnapshotIfDue();
  void TextEdited();
  void MoveBookmarks(int AfterLineIndex, int Delta);
  // Keys and commands.
  void DoBackspace();
  void DoDelete();
  void DoEnter();
  void DoDeleteLine();
  void DoPageUp();
  void DoPageDown();
  void WordLeft();
  void WordRight();
  void ToggleBookmark(int Slot);
  void BlockIndent(bool Indent);
  POINT MousePoint(int X, int Y) const;
  // A write-back made beside the text shown (PrepareText) and then put in place (InstallText):
  // the lines, their colouring, the lines that differ from those shown, and the caret after it.
  using TGoesOn = std::function<bool(size_t Done, size_t Total)>;
  struct TPreparedText {
    std::vector<std::string> Lines, Built, ClassMap;
    std::vector<int> Changed;
    bool AllChanged = true;
    int Widest = 0;
    POINT Caret{1, 1};
  };
  // How often (in bytes of text) a preparation asks whether to go on.
  static constexpr size_t kGoesStep = size_t(1) << 16;
  // Makes Next from Text with the caret at the 1-based offset CaretOffset, asking Goes (when set)
  // every kGoesStep bytes whether to go on; false, nothing shown changed, when it answers no.
  bool PrepareText(const std::string& Text, int CaretOffset, const TGoesOn& Goes, TPreparedText& Next);
  // Puts Next in place; Next then holds the colouring shown before (its map, lines and widest).
  void InstallText(TPreparedText& Next);
  // Puts Text back with the colouring InstallText gave back in Shown.
  void RestoreText(const std::string& Text, TPreparedText& Shown);
  // The colouring of Text (lines joined by CR LF): a class string per line and one more, and the
  // cells of the widest line; false when Goes (when set) answers no.
  bool ColourText(const std::string& Text, std::vector<std::string>& Map, int& Widest, const TGoesOn& Goes);
  // View.
  void BuildClassMap();
  // Repaints the lines the last colouring changed (all of them when their number changed).
  void ShowChangedLines();
  void MeasureFont();
  void UpdateWindowSize();
  void UpdateSystemCaret();
  void UpdateScrollBars();
  void PaintLine(int Row, int LineIndex);
  void PaintGutterMarks(int Row, int LineIndex);
  bool IsSelected(int Column, int Line) const;
  // The family to draw a cell's first character from when the canvas font and its fallback lack
  // it (an emoji); empty when the font draws it.
  std::string FaceFor(TCanvas* C, const std::string& Cell);
  // Draws the marks of a cell on its first character Base, drawn with its top left at (X, Y).
  void DrawMarks(TCanvas* C, int X, int Y, const std::string& Base, const std::string& Marks);

  std::unique_ptr<TStringList> FLines;
  std::vector<std::string> FClassMap;
  // What the last colouring was made of, and the lines whose text or colours it changed (all
  // when the number of lines changed): an edit repaints only those lines.
  std::vector<std::string> FBuiltLines;
  std::vector<int> FChangedLines;
  bool FAllLinesChanged = true;
  POINT FCaretPos{1, 1};
  POINT FPrevCaretPos{1, 1};
  POINT FOffset{0, 0};
  POINT FWindowSize{0, 0};
  POINT FMeasuredClient{-1, -1};
  POINT FSelStart{0, 0};
  POINT FSelEnd{0, 0};
  int FCharHeight = 0;
  int FCharWidth = 0;
  bool FCourierDrawing = false;
  bool FGutterVisible = true;
  int FBookmarks[10];
  int FDebugLine = -1;
  int FRunToLine = 0;
  std::string FErrorBandText;
  // Undo snapshots: the caret and the whole text with CR LF line ends.
  struct TSnapshot {
    POINT Caret;
    std::string Text;
  };
  std::vector<TSnapshot> FUndo;
  // The last match of Find as bytes of the text, and the edit count and selection it was made at.
  size_t FMatchFrom = 0, FMatchTo = 0;
  unsigned FMatchEdits = 0;
  POINT FMatchSelStart{0, 0}, FMatchSelEnd{0, 0};
  bool FHasMatch = false;
  unsigned FEdits = 0;  // text write-backs so far
  int FReplacedEnd = 1;
  int FWidestLine = 0;  // cells of the longest line, as last coloured
  std::map<std::string, std::string> FFaces;  // FaceFor's answers by font name and character
  bool FSnapshotDue = true;
  bool FExternalChange = false;
  bool FMouseDown = false;
  bool FDoubleClicked = false;
  bool FUpdatingClassMap = false;
  bool FUpdatingBars = false;
  bool FHasCaret = false;
  bool FMeasuring = false;
  std::string FHighlightLanguage;
  std::unique_ptr<TscParser> FParser;
  std::unique_ptr<TFont> FAttr[5];
};
