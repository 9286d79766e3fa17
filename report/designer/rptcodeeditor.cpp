// The script editor's state, colouring, painting, caret placement and scrolling. The editing
// commands are in rptcodeeditorcmds.cpp.
#include "report/designer/rptcodeeditor.h"

#include <algorithm>
#include <cstdint>

#include "platform/rtl/streams.h"
#include "platform/rtl/strutils.h"
#include "platform/rtl/sysutils.h"
#include "platform/win/winuser.h"
#include "report/core/rptxml.h"
#include "script/sc_iinterpreter.h"
#include "script/sc_iparser.h"

ORV_CLASS_IMPL(TrptSyntaxMemo, TrptScrollWin)

namespace {

// The executable-line mark carried as the line's object tag (never dereferenced).
TObject* const kCodeEdExecutableMark = reinterpret_cast<TObject*>(static_cast<intptr_t>(1));

const char* const kCodeEdSqlKeywords =
    "active,after,all,alter,and,any,as,asc,ascending,at,auto,base_name,before,begin,between,by,"
    "cache,call,cast,check,column,commit,committed,computed,conditional,constraint,containing,"
    "count,create,current,cursor,database,debug,declare,default,delete,desc,descending,distinct,"
    "do,domain,drop,else,end,entry_point,escape,exception,execute,exists,exit,external,extract,"
    "filter,for,foreign,from,full,function,generator,grant,group,having,if,in,inactive,index,"
    "inner,insert,into,is,isolation,join,key,left,level,like,merge,names,no,not,null,of,on,only,"
    "or,order,outer,parameter,password,plan,position,primary,privileges,procedure,protected,read,"
    "retain,returns,revoke,right,rollback,schema,select,set,shadow,shared,snapshot,some,suspend,"
    "table,then,to,transaction,trigger,uncommitted,union,unique,update,user,using,values,view,"
    "wait,when,where,while,with,work";

}  // namespace

TrptSyntaxMemo::TrptSyntaxMemo(TComponent* AOwner) : TrptScrollWin(AOwner) {
  for (int& b : FBookmarks) b = -1;
  FLines = std::make_unique<TStringList>();
  FLines->Add("");
  FLines->OnChange = [this](TObject*) { LinesChanged(); };
  FParser = std::make_unique<TscParser>();
  FParser->SkipSpacesFirst = false;
  for (auto& a : FAttr) a = std::make_unique<TFont>();
  FAttr[0]->SetColor(clWindowText);
  FAttr[1]->SetColor(clNavy);
  FAttr[1]->SetStyle(TFontStyles{fsItalic});
  FAttr[2]->SetColor(clWindowText);
  FAttr[2]->SetStyle(TFontStyles{fsBold});
  FAttr[3]->SetColor(clNavy);
  FAttr[4]->SetColor(clGreen);
  SetDoubleBuffered(true);
  SetTabStop(true);
  SetCursor(crIBeam);
  SetColor(clWindow);
  SetParentFont(false);
  Font()->SetName("Courier New");
  Font()->SetSize(10);
  FontChanged();
  BuildClassMap();
}

TrptSyntaxMemo::~TrptSyntaxMemo() {
  if (FLines) FLines->OnChange = nullptr;
}

// ---------------------------------------------------------------- text

TStrings* TrptSyntaxMemo::Lines() {
  // Trimming is the editor's own change: it must not count as the outside change it announces.
  FExternalChange = false;
  FLines->BeginUpdate();
  for (int i = 0; i < FLines->Count(); ++i) {
    const std::string& s = FLines->Get(i);
    if (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') FLines->Put(i, TrimRight(s));
  }
  FLines->EndUpdate();
  FExternalChange = true;
  return FLines.get();
}

void TrptSyntaxMemo::SetLines(TStrings* Value) {
  // Copied first: the list given may be the editor's own.
  const std::vector<std::string> lines = Value ? Value->ToVector() : std::vector<std::string>();
  FExternalChange = true;
  FLines->BeginUpdate();
  FLines->Clear();
  FLines->AddStrings(lines);
  FLines->EndUpdate();
}

void TrptSyntaxMemo::SetLinesText(const std::string& Text) {
  TStringList l;
  l.SetText(Text);
  SetLines(&l);
}

std::string TrptSyntaxMemo::Text() const {
  std::string r;
  size_t total = 0;
  const int n = FLines->Count();
  for (int i = 0; i < n; ++i) total += FLines->Get(i).size() + 2;
  r.reserve(total);
  for (int i = 0; i < n; ++i) {
    if (i > 0) r += "\r\n";
    r += FLines->Get(i);
  }
  return r;
}

void TrptSyntaxMemo::StoreText(const std::string& Text) {
  // The editor's own write-back never counts as an outside change.
  FExternalChange = false;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= Text.size(); ++i) {
    if (i == Text.size()) {
      lines.push_back(Text.substr(start));
      break;
    }
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(Text.substr(start, i - start));
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  FLines->BeginUpdate();
  FLines->Clear();
  FLines->AddStrings(lines);
  FLines->EndUpdate();
}

void TrptSyntaxMemo::LinesChanged() {
  if (!FExternalChange) return;
  FExternalChange = false;
  if (FLines->Count() == 0) FLines->Add("");
  BuildClassMap();
  FSnapshotDue = true;
  FUndo.clear();
  FCaretPos = POINT{1, 1};
  FOffset = POINT{0, 0};
  ClearSelection();
  UpdateSystemCaret();
  UpdateScrollBars();
  Invalidate();
}

namespace {

// A byte that continues a character of several bytes (UTF-8): it has no column of its own.
bool CodeEdIsContinuation(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }

}  // namespace

int TrptSyntaxMemo::ColumnCount(const std::string& L) {
  int n = 0;
  for (char c : L) n += !CodeEdIsContinuation(c);
  return n;
}

size_t TrptSyntaxMemo::ByteOfColumn(const std::string& L, int Column) {
  int column = 1;
  size_t i = 0;
  while (i < L.size() && column < Column) {
    ++i;
    while (i < L.size() && CodeEdIsContinuation(L[i])) ++i;
    ++column;
  }
  return i + static_cast<size_t>(std::max(0, Column - column));
}

int TrptSyntaxMemo::ColumnOfByte(int Line, int ByteColumn) const {
  if (Line < 1 || Line > FLines->Count() || ByteColumn < 1) return std::max(1, ByteColumn);
  const std::string& l = FLines->Get(Line - 1);
  const size_t at = static_cast<size_t>(ByteColumn - 1);
  if (at >= l.size()) return ColumnCount(l) + 1 + static_cast<int>(at - l.size());
  return ColumnCount(l.substr(0, at + 1));
}

int TrptSyntaxMemo::TrimmedLength(int LineIndex) const {
  if (LineIndex < 0 || LineIndex >= FLines->Count()) return 0;
  const std::string& s = FLines->Get(LineIndex);
  size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return ColumnCount(s.substr(0, n));
}

int TrptSyntaxMemo::OffsetOf(POINT P) const {
  int off = 0;
  const int last = std::min(static_cast<int>(P.y) - 1, FLines->Count());
  for (int i = 0; i < last; ++i) off += static_cast<int>(FLines->Get(i).size()) + 2;
  if (P.y < 1 || P.y > FLines->Count()) return off + P.x;
  return off + static_cast<int>(ByteOfColumn(FLines->Get(P.y - 1), P.x)) + 1;
}

int TrptSyntaxMemo::CaretOffset() const { return OffsetOf(FCaretPos); }

POINT TrptSyntaxMemo::PointOfOffset(const std::string& Text, int Offset) const {
  POINT p{1, 1};
  const int n = std::min(Offset - 1, static_cast<int>(Text.size()));
  for (int i = 0; i < n; ++i) {
    if (Text[static_cast<size_t>(i)] == '\r' && i + 1 < static_cast<int>(Text.size()) &&
        Text[static_cast<size_t>(i) + 1] == '\n') {
      ++i;
      ++p.y;
      p.x = 1;
    } else if (!CodeEdIsContinuation(Text[static_cast<size_t>(i)])) {
      ++p.x;
    }
  }
  return p;
}

void TrptSyntaxMemo::SetLineExecutable(int Line, bool On) {
  if (Line < 1 || Line > FLines->Count()) return;
  FLines->PutObject(Line - 1, On ? kCodeEdExecutableMark : nullptr);
}

bool TrptSyntaxMemo::IsLineExecutable(int Line) const {
  if (Line < 1 || Line > FLines->Count()) return false;
  return FLines->GetObject(Line - 1) == kCodeEdExecutableMark;
}

int TrptSyntaxMemo::Bookmark(int Slot) const { return Slot >= 0 && Slot <= 9 ? FBookmarks[Slot] : -1; }

void TrptSyntaxMemo::SetBookmark(int Slot, int LineIndex) {
  if (Slot < 0 || Slot > 9) return;
  FBookmarks[Slot] = LineIndex;
  Invalidate();
}

// ---------------------------------------------------------------- lexer and class map

void TrptSyntaxMemo::SetHighlightLanguage(const std::string& Value) {
  FHighlightLanguage = Value;
  TscParser& p = *FParser;
  p.ClearKeywords();
  if (SameText(Value, "SQL")) {
    std::string word;
    for (const char* c = kCodeEdSqlKeywords;; ++c) {
      if (*c == ',' || *c == '\0') {
        if (!word.empty()) p.AddKeyword(word);
        word.clear();
        if (*c == '\0') break;
      } else {
        word.push_back(*c);
      }
    }
    p.CommentLine1 = "--";
    p.CommentLine2.clear();
    p.SetCommentBlock1("/*,*/");
    p.SetCommentBlock2("");
    p.StringQuotes = "\"";
    p.HexSequence = "0x";
  } else {
    std::vector<std::string> langs;
    scGetScriptLanguageList(langs);
    bool known = false;
    for (const std::string& l : langs) known = known || SameText(l, Value);
    if (known) {
      TrptXMLDocument doc;
      TStringStream s(scGetScriptLanguageGrammar(Value));
      doc.LoadFromStream(&s);
      TrptXMLItem* parser = doc.Root()->FindItem("parser");
      TrptXMLItem* keywords = parser->FindItem("keywords");
      for (int i = 0; i < keywords->Count(); ++i) p.AddKeyword(keywords->GetItems(i)->ElementName);
      for (int i = 0; i < parser->Count(); ++i) {
        TrptXMLItem* item = parser->GetItems(i);
        const std::string name = LowerCase(item->ElementName);
        const std::string text = item->Prop("text");
        if (name == "identchars") p.SetIdentChars(text);
        else if (name == "commentline1") p.CommentLine1 = text;
        else if (name == "commentline2") p.CommentLine2 = text;
        else if (name == "commentblock1") p.SetCommentBlock1(text);
        else if (name == "commentblock2") p.SetCommentBlock2(text);
        else if (name == "stringquotes") p.StringQuotes = text;
        else if (name == "hexsequence") p.HexSequence = text;
      }
    }
  }
  UpdateView();
}

void TrptSyntaxMemo::BuildClassMap() {
  FExternalChange = false;
  std::string text = Text();
  text += "\r\n";  // every line ends with a line end, so the last one splits like the others
  const size_t textEnd = text.size();
  text.append(11, '\0');
  TscParser& p = *FParser;
  p.SetText(text);
  std::string marks = text;
  auto mark = [&marks](int From, int To, char Class) {  // 1-based, To excluded
    for (int i = From; i < To; ++i) {
      char& c = marks[static_cast<size_t>(i - 1)];
      if (static_cast<unsigned char>(c) > 31) c = Class;
    }
  };
  const int end = static_cast<int>(text.size());
  while (p.Position <= end) {
    int from = p.Position;
    p.SkipSpaces();
    mark(from, p.Position, rscComment);
    if (p.Position > end) break;
    from = p.Position;
    char cls;
    std::string w = p.GetKeyword();
    if (!w.empty()) {
      cls = p.IsKeyword(w) ? rscKeyword : rscText;
    } else if (!p.GetNumber().empty()) {
      cls = rscNumber;
    } else if (!p.GetString().empty()) {
      cls = rscString;
    } else {
      p.SetPosition(p.Position + 1);
      cls = rscText;
    }
    if (p.Position <= from) p.SetPosition(from + 1);
    mark(from, p.Position, cls);
  }
  FUpdatingClassMap = true;
  std::vector<std::string> oldClasses;
  oldClasses.swap(FClassMap);
  FClassMap.reserve(static_cast<size_t>(FLines->Count()) + 1);
  size_t start = 0;
  for (size_t i = 0; i + 1 < textEnd; ++i) {
    if (marks[i] == '\r' && marks[i + 1] == '\n') {
      // One class per column: the bytes that continue a character have none of their own.
      std::string line;
      line.reserve(i - start);
      for (size_t k = start; k < i; ++k)
        if (!CodeEdIsContinuation(text[k])) line += marks[k];
      FClassMap.push_back(std::move(line));
      start = i + 2;
      ++i;
    }
  }
  FClassMap.push_back(" ");
  FUpdatingClassMap = false;
  // The lines this colouring changed, against the one before.
  const int count = FLines->Count();
  FChangedLines.clear();
  FAllLinesChanged = static_cast<int>(FBuiltLines.size()) != count || oldClasses.size() != FClassMap.size();
  FBuiltLines.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const size_t k = static_cast<size_t>(i);
    const std::string& l = FLines->Get(i);
    if (!FAllLinesChanged && FBuiltLines[k] == l && oldClasses[k] == FClassMap[k]) continue;
    FBuiltLines[k] = l;
    FChangedLines.push_back(i);
  }
}

int TrptSyntaxMemo::ClassAt(int Column, int Line) const {
  if (Line < 1 || Line > static_cast<int>(FClassMap.size())) return rscText;
  const std::string& m = FClassMap[static_cast<size_t>(Line - 1)];
  if (Column < 1 || Column > static_cast<int>(m.size())) return rscText;
  return static_cast<unsigned char>(m[static_cast<size_t>(Column - 1)]);
}

void TrptSyntaxMemo::UpdateView() {
  BuildClassMap();
  if (FAllLinesChanged || !HandleAllocated() || FCharHeight <= 0) {
    Invalidate();
    return;
  }
  // Only the shown lines whose text or colours changed are repainted.
  const int width = ClientWidth();
  for (int i : FChangedLines) {
    const int row = i - FOffset.y;
    if (row < 0 || row > FWindowSize.y) continue;
    RECT r{0, row * FCharHeight, width, (row + 1) * FCharHeight};
    InvalidateRect(Handle(), &r, FALSE);
  }
}

void TrptSyntaxMemo::RefreshView() {
  UpdateView();
  Invalidate();
}

// ---------------------------------------------------------------- fonts and sizes

void TrptSyntaxMemo::FontChanged() {
  TrptScrollWin::FontChanged();
  if (!FAttr[0]) return;
  for (auto& a : FAttr) {
    a->SetName(Font()->Name());
    a->SetSize(Font()->Size());
    a->SetCharset(Font()->Charset());
  }
  MeasureFont();
  FCourierDrawing = UpperCase(Font()->Name()).find("COURIER NEW") != std::string::npos;
  UpdateWindowSize();
  Invalidate();
}

void TrptSyntaxMemo::MeasureFont() {
  TBitmap b;
  b.SetWidth(1);
  b.SetHeight(1);
  b.Canvas()->Font()->Assign(Font());
  b.Canvas()->Font()->SetStyle(TFontStyles{fsBold});
  FCharHeight = b.Canvas()->TextHeight("Wg") + 1;
  FCharWidth = b.Canvas()->TextWidth("W");
}

void TrptSyntaxMemo::Resize() {
  TrptScrollWin::Resize();
  UpdateWindowSize();
}

void TrptSyntaxMemo::CreateWnd() {
  TrptScrollWin::CreateWnd();
  UpdateWindowSize();
}

void TrptSyntaxMemo::UpdateWindowSize() {
  if (FCharWidth <= 0 || FCharHeight <= 0) return;
  RECT r = HandleAllocated() ? ClientRect() : RECT{0, 0, Width(), Height()};
  FMeasuredClient = POINT{r.right, r.bottom};
  FWindowSize.x = std::max(0, static_cast<int>(r.right - GutterWidth()) / FCharWidth);
  FWindowSize.y = std::max(0, static_cast<int>(r.bottom) / FCharHeight);
  FUpdatingBars = true;
  SetHPageSize(FWindowSize.x);
  SetVPageSize(FWindowSize.y);
  FUpdatingBars = false;
  UpdateScrollBars();
}

void TrptSyntaxMemo::SetGutterVisible(bool Value) {
  FGutterVisible = Value;
  UpdateWindowSize();
  Invalidate();
}

// ---------------------------------------------------------------- caret and scrolling

void TrptSyntaxMemo::PlaceCaret(int Column, int Line) {
  if (!FErrorBandText.empty()) {
    FErrorBandText.clear();
    Invalidate();
  }
  FCaretPos.x = std::clamp(Column, 1, std::max(1, MaxLineLength));
  FCaretPos.y = std::clamp(Line, 1, std::max(1, FLines->Count()));
  if (FWindowSize.x == 0 || FWindowSize.y == 0) return;
  const int count = FLines->Count();
  if (FOffset.y >= count) FOffset.y = count - 1;
  if (FOffset.x + FWindowSize.x < FCaretPos.x) {
    FOffset.x = FCaretPos.x - FWindowSize.x;
    Invalidate();
  } else if (FOffset.x >= FCaretPos.x) {
    FOffset.x = FCaretPos.x - 1;
    Invalidate();
  }
  if (FOffset.y + FWindowSize.y < FCaretPos.y) {
    FOffset.y = FCaretPos.y - FWindowSize.y;
    Invalidate();
  } else if (FOffset.y >= FCaretPos.y) {
    FOffset.y = FCaretPos.y - 1;
    Invalidate();
  }
  UpdateSystemCaret();
  UpdateScrollBars();
}

void TrptSyntaxMemo::UpdateSystemCaret() {
  if (FHasCaret && HandleAllocated()) {
    if (FOffset.x < FCaretPos.x) {
      ::SetCaretPos(FCharWidth * (FCaretPos.x - FOffset.x - 1) + GutterWidth(),
                    (FCaretPos.y - FOffset.y - 1) * FCharHeight);
      ShowCaret(Handle());
    } else {
      ::SetCaretPos(-100, -100);
    }
  }
  if (OnCaretMove) OnCaretMove(this);
}

void TrptSyntaxMemo::UpdateScrollBars() {
  FUpdatingBars = true;
  SetVRange(FLines->Count());
  SetHRange(MaxLineLength);
  LargeChange = std::max(1, static_cast<int>(FWindowSize.y));
  SetVPos(FOffset.y);
  SetHPos(FOffset.x);
  FUpdatingBars = false;
  // Scroll bars that come or go change the client area without a resize.
  if (HandleAllocated()) {
    const RECT r = ClientRect();
    if ((r.right != FMeasuredClient.x || r.bottom != FMeasuredClient.y) && !FMeasuring) {
      FMeasuring = true;  // once: bars that would come and go again must not recurse
      UpdateWindowSize();
      FMeasuring = false;
    }
  }
}

void TrptSyntaxMemo::HorzScrolled() {
  if (FUpdatingBars) return;
  FOffset.x = std::clamp(HorzPosition(), 0, 1024);
  UpdateSystemCaret();
  Invalidate();
}

void TrptSyntaxMemo::VertScrolled() {
  if (FUpdatingBars) return;
  FOffset.y = std::clamp(VertPosition(), 0, FLines->Count());
  UpdateSystemCaret();
  Invalidate();
}

bool TrptSyntaxMemo::DoMouseWheel(TShiftState Shift, int WheelDelta, POINT MousePos) {
  if (TrptScrollWin::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  const int notches = WheelDelta / 120;
  FOffset.y = std::clamp(static_cast<int>(FOffset.y) - notches, 0, std::max(0, FLines->Count() - 1));
  UpdateSystemCaret();
  UpdateScrollBars();
  Invalidate();
  return true;
}

namespace {

}  // namespace

void TrptSyntaxMemo::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SETFOCUS:
      TrptScrollWin::WndProc(Message);
      CreateCaret(Handle(), nullptr, 2, FCharHeight);
      FHasCaret = true;
      UpdateSystemCaret();
      return;
    case WM_KILLFOCUS:
      TrptScrollWin::WndProc(Message);
      if (FHasCaret) DestroyCaret();
      FHasCaret = false;
      return;
    case WM_CHAR:
      // A character beyond ASCII (its code point) goes in whole as its UTF-8 bytes, as a
      // pasted one does; the key handlers only see single-byte characters.
      if (Message.WParam >= 0x80 && Message.WParam <= 0x10FFFF) {
        FExternalChange = false;
        SetSelText(Utf8Of(static_cast<char32_t>(Message.WParam)));
        FSnapshotDue = false;
        Message.Result = 0;
        return;
      }
      break;
    default:
      break;
  }
  TrptScrollWin::WndProc(Message);
}

// ---------------------------------------------------------------- debugger marks and band

void TrptSyntaxMemo::SetDebugLine(int Value) {
  FDebugLine = Value;
  Invalidate();
}

void TrptSyntaxMemo::SetRunToLine(int Value) {
  FRunToLine = Value;
  Invalidate();
}

void TrptSyntaxMemo::SetErrorBandText(const std::string& Value) {
  FErrorBandText = Value;
  Invalidate();
}

// ---------------------------------------------------------------- painting

bool TrptSyntaxMemo::IsSelected(int Column, int Line) const {
  if (FSelStart.x == 0) return false;
  POINT a = FSelStart, b = FSelEnd;
  if (a.y * 1024 + a.x > b.y * 1024 + b.x) std::swap(a, b);
  const long v = static_cast<long>(Line) * 1024 + Column;
  return v >= a.y * 1024 + a.x && v < b.y * 1024 + b.x;
}

void TrptSyntaxMemo::Paint() {
  TrptScrollWin::Paint();
  TCanvas* c = Canvas();
  const RECT client = ClientRect();
  const int gw = GutterWidth();
  if (gw > 0) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(RECT{0, 0, gw - 2, client.bottom});
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetColor(clBtnHighlight);
    c->MoveTo(gw - 4, 0);
    c->LineTo(gw - 4, client.bottom);
  }
  if (!FUpdatingClassMap) {
    // Only the rows of the part to repaint are drawn (typing repaints one row).
    RECT box{};
    if (GetClipBox(c->Handle(), &box) == NULLREGION || IsRectEmpty(&box)) box = client;
    for (int row = 0; row < FWindowSize.y && FOffset.y + row < FLines->Count(); ++row) {
      if ((row + 1) * FCharHeight <= box.top || row * FCharHeight >= box.bottom) continue;
      PaintLine(row, FOffset.y + row);
      if (FGutterVisible) PaintGutterMarks(row, FOffset.y + row);
    }
  }
  if (!FErrorBandText.empty()) {
    c->Font()->SetName("Tahoma");
    c->Font()->SetSize(8);
    c->Font()->SetStyle(TFontStyles{fsBold});
    c->Font()->SetColor(clWhite);
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clMaroon);
    const int h = c->TextHeight("|");
    c->FillRect(RECT{0, client.bottom - h - 6, client.right, client.bottom});
    c->TextOut(6, client.bottom - h - 5, FErrorBandText);
  }
}

void TrptSyntaxMemo::PaintLine(int Row, int LineIndex) {
  TCanvas* c = Canvas();
  const std::string& text = FLines->Get(LineIndex);
  const int line = LineIndex + 1;
  const bool debug = line == FDebugLine;
  const int len = ColumnCount(text);
  const int y = Row * FCharHeight;
  int penX = GutterWidth();

  auto apply = [&](int Class, bool Selected) {
    int idx = 0;
    switch (Class) {
      case rscComment: idx = 1; break;
      case rscKeyword: idx = 2; break;
      case rscString: idx = 3; break;
      case rscNumber: idx = 4; break;
      default: idx = 0; break;
    }
    c->Font()->Assign(FAttr[idx].get());
    c->Font()->SetCharset(Font()->Charset());
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    if (Selected || debug) {
      c->Brush()->SetColor(SelectionColor);
      c->Font()->SetColor(SelectionTextColor);
    }
  };
  auto draw = [&](const std::string& Piece) {
    if (Piece.empty()) return;
    const int n = ColumnCount(Piece);
    c->FillRect(RECT{penX, y, penX + n * FCharWidth, y + FCharHeight});
    std::string shown = Piece;
    for (char& ch : shown)
      if (static_cast<unsigned char>(ch) < 32) ch = ' ';  // control characters are never drawn
    const bool ascii = std::all_of(shown.begin(), shown.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    if (FCourierDrawing && ascii) {
      c->TextOut(penX, y, shown);
      penX += c->TextWidth(shown);
      return;
    }
    // Each character in its own cell. A character wider than a cell (a Chinese one) is drawn
    // in a face made small enough to fit it, centred in the cell's height, so the next
    // character follows without a gap and caret, mouse and drawing keep to the same cells.
    int cell = 0;
    for (size_t i = 0; i < shown.size(); ++cell) {
      const size_t len = std::min(static_cast<size_t>(CharLength(shown, static_cast<int>(i) + 1)), shown.size() - i);
      const std::string ch = shown.substr(i, len);
      i += len;
      const int x = penX + cell * FCharWidth;
      const int w = c->TextWidth(ch);
      if (w <= FCharWidth || ch.size() == 1) {
        c->TextOut(x, y, ch);
        continue;
      }
      const int height = c->Font()->Height();
      const int full = c->TextHeight(ch);
      c->Font()->SetHeight(height * FCharWidth / w);
      const int small = c->TextHeight(ch);
      c->TextOut(x + (FCharWidth - c->TextWidth(ch)) / 2, y + std::max(0, (full - small) / 2), ch);
      c->Font()->SetHeight(height);
    }
    penX += n * FCharWidth;
  };

  const int first = FOffset.x + 1;
  const int last = std::min(len, static_cast<int>(FOffset.x + FWindowSize.x));
  int pieceClass = ClassAt(first, line);
  bool pieceSel = IsSelected(first, line);
  int pieceStart = first;
  apply(pieceClass, pieceSel);
  // The text of columns From..To (1-based, To excluded).
  auto columns = [&text](int From, int To) {
    const size_t a = std::min(ByteOfColumn(text, From), text.size());
    const size_t b = std::min(ByteOfColumn(text, To), text.size());
    return text.substr(a, b - a);
  };
  for (int col = first; col <= last; ++col) {
    const int cls = ClassAt(col, line);
    const bool sel = IsSelected(col, line);
    if (cls != pieceClass || sel != pieceSel) {
      draw(columns(pieceStart, col));
      pieceClass = cls;
      pieceSel = sel;
      pieceStart = col;
      apply(pieceClass, pieceSel);
    }
  }
  if (last >= pieceStart) draw(columns(pieceStart, last + 1));
  if (IsSelected(1, line) || debug) {
    if (last < first) apply(pieceClass, pieceSel);
    const int blanks = FWindowSize.x - len - FOffset.x + 3;
    if (blanks > 0) draw(std::string(static_cast<size_t>(blanks), ' '));
  }
}

void TrptSyntaxMemo::PaintGutterMarks(int Row, int LineIndex) {
  TCanvas* c = Canvas();
  const int y = Row * FCharHeight;
  for (int n = 0; n <= 9; ++n) {
    if (FBookmarks[n] != LineIndex) continue;
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetColor(clBlack);
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clBlack);
    c->Rectangle(13, y + 3, 23, y + 14);
    c->Pen()->SetColor(clGreen);
    c->Brush()->SetColor(clGreen);
    c->Rectangle(12, y + 4, 22, y + 15);
    c->Font()->SetName("Tahoma");
    c->Font()->SetSize(7);
    c->Font()->SetStyle(TFontStyles{fsBold});
    c->Font()->SetColor(clWhite);
    c->Brush()->SetStyle(bsClear);
    c->TextOut(14, y + 4, std::string(1, static_cast<char>('0' + n)));
  }
  if (FLines->GetObject(LineIndex) == kCodeEdExecutableMark) {
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetColor(clBlack);
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clBlue);
    c->Ellipse(4, y + 7, 8, y + 11);
    c->SetPixels(5, y + 7, clAqua);
    c->SetPixels(4, y + 8, clAqua);
  }
  if (LineIndex + 1 == FRunToLine) {
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetColor(clRed);
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clRed);
    c->Ellipse(2, y + 4, 13, y + 15);
  }
}
