// The script editor's editing commands: replacing the selection, undo, keys, mouse, bookmarks,
// block indent, clipboard and search.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/textsearch.h"
#include "platform/vcl/clipbrd.h"
#include "platform/win/winuser.h"
#include "report/designer/rptcodeeditor.h"

namespace {

bool CodeCmdIsWordChar(char C) {
  const unsigned char c = static_cast<unsigned char>(C);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         c >= 192;
}

bool CodeCmdIsBlank(const std::string& S) {
  for (char c : S)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// 1-based column of the first non-blank character (0 for a blank line).
int CodeCmdFirstNonBlank(const std::string& S) {
  for (size_t i = 0; i < S.size(); ++i)
    if (static_cast<unsigned char>(S[i]) > ' ') return static_cast<int>(i) + 1;
  return 0;
}

// Whether point A comes before point B in the text: by line, then by column (columns run past
// 1024 on long lines).
bool CodeCmdBefore(POINT A, POINT B) { return A.y != B.y ? A.y < B.y : A.x < B.x; }

// Text from outside (clipboard, callers) with its line ends made CR LF.
std::string CodeCmdCrLf(const std::string& S) {
  std::string r;
  r.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '\r') {
      r += "\r\n";
      if (i + 1 < S.size() && S[i + 1] == '\n') ++i;
    } else if (S[i] == '\n') {
      r += "\r\n";
    } else {
      r += S[i];
    }
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------- selection and undo

std::string TrptSyntaxMemo::LeadBytes(const std::string& L) {
  // The first byte of the cell in each column of a line: the word tests look at it (a character
  // beyond ASCII starts with a byte from 0xC0 and counts as part of a word).
  std::string r;
  r.reserve(L.size());
  for (size_t i = 0; i < L.size(); i += CellBytes(L, i)) r += L[i];
  return r;
}

void TrptSyntaxMemo::SetSelection(POINT Anchor, POINT EndPoint) {
  FSelStart = Anchor;
  FSelEnd = EndPoint;
  Invalidate();
}

void TrptSyntaxMemo::SelRange(POINT& From, POINT& To) const {
  if (FSelStart.x == 0) {
    From = To = FCaretPos;
    return;
  }
  From = FSelStart;
  To = FSelEnd;
  if (CodeCmdBefore(To, From)) std::swap(From, To);
}

std::string TrptSyntaxMemo::SelText() const {
  if (FSelStart.x == 0) return std::string();
  POINT a, b;
  SelRange(a, b);
  const int count = FLines->Count();
  a.y = std::clamp(static_cast<int>(a.y), 1, count);
  b.y = std::clamp(static_cast<int>(b.y), 1, count);
  if (a.x > TrimmedLength(a.y - 1) + 1) {
    if (a.y >= count) return std::string();
    a = POINT{1, a.y + 1};
  }
  b.x = std::min(static_cast<int>(b.x), TrimmedLength(b.y - 1) + 1);
  if (!CodeCmdBefore(a, b)) return std::string();
  const std::string text = Text();
  const int from = OffsetOf(a), to = OffsetOf(b);
  return text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from));
}

void TrptSyntaxMemo::SetSelText(const std::string& Value) {
  SnapshotIfDue();
  POINT a, b;
  SelRange(a, b);
  const int count = FLines->Count();
  a.y = std::clamp(static_cast<int>(a.y), 1, count);
  b.y = std::clamp(static_cast<int>(b.y), 1, count);
  a.x = std::max(1, static_cast<int>(a.x));
  if (TrimmedLength(a.y - 1) < a.x) {
    std::string l = TrimRight(FLines->Get(a.y - 1));
    l.append(static_cast<size_t>(std::max(0, static_cast<int>(a.x) - 1 - ColumnCount(l))), ' ');
    FExternalChange = false;
    FLines->Put(a.y - 1, l);
  }
  b.x = std::min(static_cast<int>(b.x), TrimmedLength(b.y - 1) + 1);
  if (CodeCmdBefore(b, a)) b = a;
  const std::string insert = CodeCmdCrLf(Value);
  std::string text = Text();
  const int from = OffsetOf(a), to = OffsetOf(b);
  text.replace(static_cast<size_t>(from - 1), static_cast<size_t>(to - from), insert);
  StoreText(text);
  // The caret goes just after the inserted text, past the cell it ends in (a mark typed after
  // a letter joins the letter's cell).
  const POINT caret = PointOfOffset(text, from + static_cast<int>(insert.size()));
  const int oldLine = FCaretPos.y;
  MoveBookmarks(oldLine - 1, caret.y - oldLine);
  ClearSelection();
  PlaceCaret(caret.x, caret.y);
  TextEdited();
}

void TrptSyntaxMemo::TakeSnapshot() {
  // The caret is kept beside the text, not in a head of fixed width: columns of long lines and
  // line numbers may have more than five digits.
  FUndo.push_back(TSnapshot{FCaretPos, Text()});
  if (FUndo.size() > 32) FUndo.erase(FUndo.begin());
  FSnapshotDue = false;
}

void TrptSyntaxMemo::SnapshotIfDue() {
  if (FSnapshotDue) TakeSnapshot();
}

void TrptSyntaxMemo::Undo() {
  FSnapshotDue = true;
  if (FUndo.empty()) return;
  const TSnapshot s = std::move(FUndo.back());
  FUndo.pop_back();
  StoreText(s.Text);
  ClearSelection();
  PlaceCaret(s.Caret.x, s.Caret.y);
  Modified = true;
  if (OnTextEdit) OnTextEdit(this);
  UpdateView();
}

void TrptSyntaxMemo::TextEdited() {
  Modified = true;
  if (OnTextEdit) OnTextEdit(this);
  UpdateView();
  // The horizontal range follows the widest line.
  UpdateScrollBars();
}

void TrptSyntaxMemo::MoveBookmarks(int AfterLineIndex, int Delta) {
  if (Delta == 0) return;
  for (int& b : FBookmarks)
    if (b > AfterLineIndex) b = std::max(0, b + Delta);
}

// ---------------------------------------------------------------- clipboard and search

void TrptSyntaxMemo::CopyToClipboard() {
  if (!HasSelection()) return;
  Clipboard()->SetAsText(SelText());
}

void TrptSyntaxMemo::CutToClipboard() {
  if (!HasSelection()) return;
  Clipboard()->SetAsText(SelText());
  SetSelText(std::string());
}

void TrptSyntaxMemo::PasteFromClipboard() { SetSelText(Clipboard()->AsText()); }

bool TrptSyntaxMemo::Find(const std::string& What, bool MatchCase, int& StartOffset) {
  return Find(TTextSearch(What, MatchCase), StartOffset);
}

bool TrptSyntaxMemo::Find(const TTextSearch& Search, int& StartOffset) {
  if (Search.Empty()) return false;
  const std::string text = Text();
  const int start = std::max(1, StartOffset);
  if (start > static_cast<int>(text.size())) return false;
  // The match as byte offsets of the text itself (0-based, end exclusive): the characters that
  // matched, whatever the length of their folding, and never the marks after the last one.
  TTextMatch m;
  if (!Search.FindNext(text, static_cast<size_t>(start - 1), m)) return false;
  const int offset = static_cast<int>(m.From) + 1;
  // Both ends are placed by their offsets, so a match that runs over a line end selects up to
  // where it ends on its last line.
  const POINT p = PointOfOffset(text, offset);
  FSelStart = p;
  FSelEnd = PointOfOffset(text, static_cast<int>(m.To) + 1);
  PlaceCaret(p.x, p.y);
  // The caret moved as a navigation key moves it: the next edit (typing over the match, a
  // replacement) is an undo step of its own, not part of the typing before the search.
  FSnapshotDue = true;
  Invalidate();
  FMatchFrom = m.From;
  FMatchTo = m.To;
  FMatchEdits = FEdits;
  FMatchSelStart = FSelStart;
  FMatchSelEnd = FSelEnd;
  FHasMatch = true;
  // The next search starts with the character right after the match, so adjacent matches are
  // all found. A caller that replaces the match continues after the text it wrote (the caret
  // after ReplaceMatch), never inside it.
  StartOffset = static_cast<int>(m.To) + 1;
  return true;
}

void TrptSyntaxMemo::ReplaceMatch(const std::string& Value) {
  const bool same = FHasMatch && FMatchEdits == FEdits && FSelStart.x == FMatchSelStart.x &&
                    FSelStart.y == FMatchSelStart.y && FSelEnd.x == FMatchSelEnd.x && FSelEnd.y == FMatchSelEnd.y;
  FHasMatch = false;
  if (!same) {
    SetSelText(Value);
    FReplacedEnd = CaretOffset();
    return;
  }
  // The selection shows whole cells; the match may end before marks drawn in its last cell,
  // which stay. Blanks at a line's end are text like any other.
  SnapshotIfDue();
  const std::string insert = CodeCmdCrLf(Value);
  std::string text = Text();
  text.replace(FMatchFrom, FMatchTo - FMatchFrom, insert);
  StoreText(text);
  FReplacedEnd = static_cast<int>(FMatchFrom + insert.size()) + 1;
  const POINT caret = PointOfOffset(text, FReplacedEnd);
  const int oldLine = FCaretPos.y;
  MoveBookmarks(oldLine - 1, caret.y - oldLine);
  ClearSelection();
  PlaceCaret(caret.x, caret.y);
  TextEdited();
}

int TrptSyntaxMemo::ReplaceAll(const TTextSearch& Search, const std::string& Value, int StartOffset) {
  FHasMatch = false;
  std::string text = Text();
  const size_t from = static_cast<size_t>(std::clamp(StartOffset - 1, 0, static_cast<int>(text.size())));
  std::string out;
  size_t count = 0, lastEnd = 0;
  if (!Search.ReplaceAll(text, CodeCmdCrLf(Value), from, out, count, lastEnd)) return -1;
  if (count == 0) return 0;
  // The write-back: the new lines, their colouring and the caret are made beside the text shown,
  // asking the search's Progress as they are, so that a stop there (Escape) leaves the text as
  // it was; only then is what was made put in place.
  TPreparedText next;
  if (!PrepareText(out, static_cast<int>(lastEnd) + 1, Search.Progress, next)) return -1;
  out = std::string();
  const POINT caret = next.Caret, oldCaret = FCaretPos, oldSelStart = FSelStart, oldSelEnd = FSelEnd;
  InstallText(next);
  ClearSelection();
  PlaceCaret(caret.x, caret.y);
  // A stop asked for while it was put in place still takes it back, before anyone is told of
  // the edit: the text shown before, its colouring, caret and selection.
  if (Search.Progress && !Search.Progress(1, 1)) {
    RestoreText(text, next);
    FSelStart = oldSelStart;
    FSelEnd = oldSelEnd;
    PlaceCaret(oldCaret.x, oldCaret.y);
    return -1;
  }
  if (FSnapshotDue) {
    FUndo.push_back(TSnapshot{oldCaret, std::move(text)});
    if (FUndo.size() > 32) FUndo.erase(FUndo.begin());
    FSnapshotDue = false;
  }
  FReplacedEnd = static_cast<int>(lastEnd) + 1;
  // As TextEdited, the colouring already made.
  Modified = true;
  if (OnTextEdit) OnTextEdit(this);
  ShowChangedLines();
  UpdateScrollBars();
  return static_cast<int>(count);
}

// ---------------------------------------------------------------- block indent

void TrptSyntaxMemo::IndentSelection() { BlockIndent(true); }
void TrptSyntaxMemo::UnindentSelection() { BlockIndent(false); }

void TrptSyntaxMemo::BlockIndent(bool Indent) {
  if (!HasSelection()) return;
  SnapshotIfDue();
  POINT a, b;
  SelRange(a, b);
  const int count = FLines->Count();
  const int first = std::clamp(static_cast<int>(a.y), 1, count);
  int last = std::clamp(static_cast<int>(b.y), 1, count);
  if (b.x == 1 && last > first) --last;
  std::vector<std::string> lines = FLines->ToVector();
  if (Indent) {
    for (int i = first; i <= last; ++i) lines[static_cast<size_t>(i - 1)].insert(0, "  ");
  } else {
    int least = 2;
    for (int i = first; i <= last; ++i) {
      const std::string& l = lines[static_cast<size_t>(i - 1)];
      if (!CodeCmdIsBlank(l)) least = std::min(least, CodeCmdFirstNonBlank(l) - 1);
    }
    if (least > 0)
      for (int i = first; i <= last; ++i) {
        std::string& l = lines[static_cast<size_t>(i - 1)];
        if (!CodeCmdIsBlank(l)) l.erase(0, static_cast<size_t>(least));
      }
  }
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  StoreText(text);
  TextEdited();
}

// ---------------------------------------------------------------- keys

void TrptSyntaxMemo::KeyDown(WORD& Key, TShiftState Shift) {
  TrptScrollWin::KeyDown(Key, Shift);
  if (Key == 0) return;
  FExternalChange = false;
  FPrevCaretPos = FCaretPos;
  const bool ctrl = Shift.Contains(ssCtrl);
  const bool shift = Shift.Contains(ssShift);
  const bool ctrlOnly = ctrl && !shift && !Shift.Contains(ssAlt);
  const bool ctrlShiftOnly = ctrl && shift && !Shift.Contains(ssAlt);
  const bool anyModifier = ctrl || shift || Shift.Contains(ssAlt);
  bool navigation = false, consumed = false;
  const int count = FLines->Count();
  switch (Key) {
    case VK_BACK: DoBackspace(); consumed = true; break;
    case VK_TAB: SetSelText(std::string(static_cast<size_t>(8 - FCaretPos.x % 8), ' ')); consumed = true; break;
    case VK_RETURN:
      if (!anyModifier) DoEnter();
      consumed = true;
      break;
    case VK_PRIOR: DoPageUp(); navigation = true; break;
    case VK_NEXT: DoPageDown(); navigation = true; break;
    case VK_HOME:
      if (ctrl) PlaceCaret(1, 1);
      else PlaceCaret(1, FCaretPos.y);
      navigation = true;
      break;
    case VK_END:
      if (ctrl) PlaceCaret(TrimmedLength(count - 1) + 1, count);
      else PlaceCaret(TrimmedLength(FCaretPos.y - 1) + 1, FCaretPos.y);
      navigation = true;
      break;
    case VK_LEFT:
      if (ctrl) WordLeft();
      else PlaceCaret(std::max(1, static_cast<int>(FCaretPos.x) - 1), FCaretPos.y);
      navigation = true;
      break;
    case VK_RIGHT:
      if (ctrl) {
        WordRight();
      } else {
        PlaceCaret(FCaretPos.x + 1, FCaretPos.y);
      }
      navigation = true;
      break;
    case VK_UP: PlaceCaret(FCaretPos.x, std::max(1, static_cast<int>(FCaretPos.y) - 1)); navigation = true; break;
    case VK_DOWN: PlaceCaret(FCaretPos.x, std::min(count, static_cast<int>(FCaretPos.y) + 1)); navigation = true; break;
    case VK_INSERT:
      if (ctrl) CopyToClipboard();
      else if (shift) PasteFromClipboard();
      consumed = true;
      break;
    case VK_DELETE:
      if (shift) CutToClipboard();
      else DoDelete();
      consumed = true;
      break;
    default:
      if (ctrlOnly && Key == 'A') {
        FSelStart = POINT{1, 1};
        FSelEnd = POINT{TrimmedLength(count - 1) + 1, count};
        Invalidate();
      } else if (ctrlOnly && Key == 'Y') {
        DoDeleteLine();
        FSnapshotDue = true;
      } else if (ctrlOnly && Key >= '0' && Key <= '9') {
        const int b = FBookmarks[Key - '0'];
        if (b >= 0) PlaceCaret(1, b + 1);
      } else if (ctrlShiftOnly && Key >= '0' && Key <= '9') {
        ToggleBookmark(Key - '0');
      }
      break;
  }
  if (navigation) {
    FSnapshotDue = true;
    if (shift) {
      if (FSelStart.x == 0) FSelStart = FPrevCaretPos;
      FSelEnd = FCaretPos;
    } else {
      ClearSelection();
    }
    Invalidate();
  }
  if (consumed) {
    FSnapshotDue = true;
    Key = 0;
  }
}

void TrptSyntaxMemo::KeyPress(char& Key) {
  TrptScrollWin::KeyPress(Key);
  const unsigned char k = static_cast<unsigned char>(Key);
  if (k == 0) return;
  FExternalChange = false;
  switch (k) {
    case 3: CopyToClipboard(); break;
    case 9: if (HasSelection()) BlockIndent(true); break;
    case 21: if (HasSelection()) BlockIndent(false); break;
    case 22: PasteFromClipboard(); break;
    case 24: CutToClipboard(); break;
    case 26: Undo(); break;
    default:
      if (k < 32) return;
      SetSelText(std::string(1, Key));
      FSnapshotDue = false;
      break;
  }
  Key = 0;
}

void TrptSyntaxMemo::ToggleBookmark(int Slot) {
  const int line = FCaretPos.y - 1;
  int here = -1;
  for (int n = 0; n <= 9; ++n)
    if (FBookmarks[n] == line) here = n;
  if (here < 0) FBookmarks[Slot] = line;
  else if (here == Slot) FBookmarks[Slot] = -1;
  Invalidate();
}

void TrptSyntaxMemo::DoPageUp() {
  const int page = FWindowSize.y;
  if (FOffset.y > page) {
    FOffset.y -= page - 1;
    FCaretPos.y -= page - 1;
  } else if (FOffset.y < 1) {
    FCaretPos.y = 1;
  } else {
    FCaretPos.y -= FOffset.y;
    FOffset.y = 0;
  }
  PlaceCaret(FCaretPos.x, FCaretPos.y);
  Invalidate();
}

void TrptSyntaxMemo::DoPageDown() {
  const int page = FWindowSize.y;
  const int count = FLines->Count();
  if (FOffset.y + page < count) {
    FOffset.y += page - 1;
    FCaretPos.y += page - 1;
  } else {
    FOffset.y = count;
    FCaretPos.y = count;
  }
  PlaceCaret(FCaretPos.x, FCaretPos.y);
  Invalidate();
}

void TrptSyntaxMemo::WordLeft() {
  const std::string l = LeadBytes(FLines->Get(FCaretPos.y - 1));
  int col = std::min(static_cast<int>(FCaretPos.x), TrimmedLength(FCaretPos.y - 1) + 1);
  while (col > 1 && !CodeCmdIsWordChar(l[static_cast<size_t>(col - 2)])) --col;
  while (col > 1 && CodeCmdIsWordChar(l[static_cast<size_t>(col - 2)])) --col;
  PlaceCaret(col, FCaretPos.y);
}

void TrptSyntaxMemo::WordRight() {
  int line = FCaretPos.y, col = FCaretPos.x;
  if (col > TrimmedLength(line - 1) && line < FLines->Count()) {
    ++line;
    col = 1;
  }
  const std::string l = LeadBytes(FLines->Get(line - 1));
  const int len = static_cast<int>(l.size());
  while (col <= len && CodeCmdIsWordChar(l[static_cast<size_t>(col - 1)])) ++col;
  while (col <= len && !CodeCmdIsWordChar(l[static_cast<size_t>(col - 1)])) ++col;
  PlaceCaret(col, line);
}

void TrptSyntaxMemo::DoEnter() {
  // The split and the indentation that follows form one undo step.
  SnapshotIfDue();
  const int idx = FCaretPos.y - 1;
  const std::string t = TrimRight(FLines->Get(idx));
  const size_t cut = ByteOfColumn(t, FCaretPos.x);
  // The whole rest of the line goes down, however long: a cut at a cell boundary never splits a
  // character.
  const std::string before = t.substr(0, std::min(cut, t.size()));
  const std::string after = cut < t.size() ? t.substr(cut) : std::string();
  const int indent = CodeCmdIsBlank(before) ? FCaretPos.x : CodeCmdFirstNonBlank(before);
  std::vector<std::string> lines = FLines->ToVector();
  lines[static_cast<size_t>(idx)] = before;
  lines.insert(lines.begin() + idx + 1, after);
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  StoreText(text);
  MoveBookmarks(FCaretPos.x == 1 ? idx - 1 : idx, 1);
  ClearSelection();
  PlaceCaret(1, FCaretPos.y + 1);
  SetSelText(std::string(static_cast<size_t>(std::max(0, indent - 1)), ' '));
}

void TrptSyntaxMemo::DoDelete() {
  if (!FErrorBandText.empty()) SetErrorBandText("");
  if (HasSelection()) {
    SetSelText(std::string());
    return;
  }
  SnapshotIfDue();
  const int idx = FCaretPos.y - 1;
  std::string l = FLines->Get(idx);
  if (FCaretPos.x > TrimmedLength(idx) && idx + 1 < FLines->Count()) {
    l = TrimRight(l);
    l.append(static_cast<size_t>(std::max(0, static_cast<int>(FCaretPos.x) - 1 - ColumnCount(l))), ' ');
    l += TrimRight(FLines->Get(idx + 1));
    FExternalChange = false;
    FLines->BeginUpdate();
    FLines->Put(idx, l);
    FLines->Delete(idx + 1);
    FLines->EndUpdate();
    MoveBookmarks(idx, -1);
  } else if (FCaretPos.x <= ColumnCount(l)) {
    // The whole character at the caret.
    const size_t at = ByteOfColumn(l, FCaretPos.x);
    l.erase(at, ByteOfColumn(l, FCaretPos.x + 1) - at);
    FExternalChange = false;
    FLines->Put(idx, l);
  }
  UpdateScrollBars();
  TextEdited();
}

void TrptSyntaxMemo::DoBackspace() {
  if (!FErrorBandText.empty()) SetErrorBandText("");
  if (HasSelection()) {
    SetSelText(std::string());
    return;
  }
  const int idx = FCaretPos.y - 1;
  std::string l = FLines->Get(idx);
  FExternalChange = false;
  if (FCaretPos.x == 1) {
    if (idx == 0) return;
    SnapshotIfDue();
    const std::string prev = TrimRight(FLines->Get(idx - 1));
    FLines->BeginUpdate();
    FLines->Put(idx - 1, prev + l);
    FLines->Delete(idx);
    FLines->EndUpdate();
    MoveBookmarks(idx, -1);
    PlaceCaret(ColumnCount(prev) + 1, idx);
    TextEdited();
    return;
  }
  const int fnb = CodeCmdFirstNonBlank(l);
  if (fnb == FCaretPos.x || CodeCmdIsBlank(l)) {
    SnapshotIfDue();
    int to = FCaretPos.x;
    int from;
    if (idx == 0) {
      from = to - 1;
    } else {
      from = -1;
      for (int i = idx - 1; i >= 0 && from < 0; --i) {
        const std::string& above = FLines->Get(i);
        if (CodeCmdIsBlank(above)) continue;
        const int f = CodeCmdFirstNonBlank(above);
        if (f < to) from = f;
      }
      if (from < 0) {
        const int f = CodeCmdFirstNonBlank(FLines->Get(0));
        from = f == 0 ? 1 : f;
      }
    }
    from = std::max(1, std::min(from, to));
    if (from - 1 < static_cast<int>(l.size()))
      l.erase(static_cast<size_t>(from - 1), static_cast<size_t>(std::min(to, static_cast<int>(l.size()) + 1) - from));
    FLines->Put(idx, l);
    PlaceCaret(from, FCaretPos.y);
    TextEdited();
    return;
  }
  SnapshotIfDue();
  // The whole character before the caret.
  if (FCaretPos.x - 1 <= ColumnCount(l)) {
    const size_t from = ByteOfColumn(l, FCaretPos.x - 1);
    l.erase(from, ByteOfColumn(l, FCaretPos.x) - from);
    FLines->Put(idx, l);
  }
  PlaceCaret(FCaretPos.x - 1, FCaretPos.y);
  TextEdited();
}

void TrptSyntaxMemo::DoDeleteLine() {
  TakeSnapshot();
  const int idx = FCaretPos.y - 1;
  FExternalChange = false;
  if (idx < FLines->Count() - 1) {
    FLines->Delete(idx);
    MoveBookmarks(idx, -1);
    PlaceCaret(FCaretPos.x, FCaretPos.y);
  } else {
    FLines->Put(idx, "");
    PlaceCaret(1, FCaretPos.y);
  }
  TextEdited();
}

// ---------------------------------------------------------------- mouse

POINT TrptSyntaxMemo::MousePoint(int X, int Y) const {
  if (FCharWidth <= 0 || FCharHeight <= 0) return FCaretPos;
  return POINT{(X - GutterWidth()) / FCharWidth + FOffset.x + 1, Y / FCharHeight + FOffset.y + 1};
}

void TrptSyntaxMemo::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TrptScrollWin::MouseDown(Button, Shift, X, Y);
  if (FDoubleClicked) {
    FDoubleClicked = false;
    return;
  }
  if (Button != mbLeft) return;
  FSnapshotDue = true;
  if (CanFocus()) SetFocus();
  const POINT p = MousePoint(X, Y);
  PlaceCaret(p.x, p.y);
  ClearSelection();
  FMouseDown = true;
  Invalidate();
}

void TrptSyntaxMemo::MouseMove(TShiftState Shift, int X, int Y) {
  TrptScrollWin::MouseMove(Shift, X, Y);
  if (!FMouseDown) return;
  const POINT p = MousePoint(X, Y);
  const POINT before = FCaretPos;
  PlaceCaret(p.x, p.y);
  if (FCaretPos.x != before.x || FCaretPos.y != before.y) {
    FPrevCaretPos = before;
    if (FSelStart.x == 0) FSelStart = FPrevCaretPos;
    FSelEnd = FCaretPos;
    Invalidate();
  }
}

void TrptSyntaxMemo::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TrptScrollWin::MouseUp(Button, Shift, X, Y);
  FMouseDown = false;
}

void TrptSyntaxMemo::DblClick() {
  TrptScrollWin::DblClick();
  const std::string l = LeadBytes(FLines->Get(FCaretPos.y - 1));
  const int len = static_cast<int>(l.size());
  // On a word: its start; elsewhere the start of the word before, as Ctrl+Left finds it.
  if (FCaretPos.x <= len && CodeCmdIsWordChar(l[static_cast<size_t>(FCaretPos.x - 1)])) {
    int col = FCaretPos.x;
    while (col > 1 && CodeCmdIsWordChar(l[static_cast<size_t>(col - 2)])) --col;
    PlaceCaret(col, FCaretPos.y);
  } else {
    WordLeft();
  }
  FSelStart = FCaretPos;
  int col = FCaretPos.x;
  while (col <= len && CodeCmdIsWordChar(l[static_cast<size_t>(col - 1)])) ++col;
  PlaceCaret(col, FCaretPos.y);
  FSelEnd = FCaretPos;
  FMouseDown = false;
  FDoubleClicked = true;
  Invalidate();
}
