// The script editor's state, colouring, painting, caret placement and scrolling. The editing
// commands are in rptcodeeditorcmds.cpp.
#include "report/designer/rptcodeeditor.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/rtl/streams.h"
#include "platform/rtl/strutils.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/utf8.h"
#include "platform/win/wingdi.h"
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
  ++FEdits;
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
  ++FEdits;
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

size_t TrptSyntaxMemo::CellBytes(const std::string& L, size_t At) {
  const unsigned char c = static_cast<unsigned char>(L[At]);
  // Plain ASCII followed by ASCII is one cell of one byte; anything else asks the runtime.
  if (c < 0x80 && (At + 1 >= L.size() || static_cast<unsigned char>(L[At + 1]) < 0x80)) return 1;
  return static_cast<size_t>(CharCellLength(L, static_cast<int>(At) + 1));
}

int TrptSyntaxMemo::ColumnCount(const std::string& L) {
  int n = 0;
  for (size_t i = 0; i < L.size(); i += CellBytes(L, i)) ++n;
  return n;
}

size_t TrptSyntaxMemo::ByteOfColumn(const std::string& L, int Column) {
  int column = 1;
  size_t i = 0;
  while (i < L.size() && column < Column) {
    i += CellBytes(L, i);
    ++column;
  }
  return i + static_cast<size_t>(std::max(0, Column - column));
}

int TrptSyntaxMemo::ColumnOfByte(int Line, int ByteColumn) const {
  if (Line < 1 || Line > FLines->Count() || ByteColumn < 1) return std::max(1, ByteColumn);
  const std::string& l = FLines->Get(Line - 1);
  const size_t at = static_cast<size_t>(ByteColumn - 1);
  if (at >= l.size()) return ColumnCount(l) + 1 + static_cast<int>(at - l.size());
  // The cell the byte lies in.
  int column = 0;
  for (size_t i = 0; i <= at; i += CellBytes(l, i)) ++column;
  return column;
}

int TrptSyntaxMemo::ColumnLimit(int LineIndex) const {
  const int most = std::max(1, MaxLineLength);
  if (LineIndex < 0 || LineIndex >= FLines->Count()) return most;
  const std::string& l = FLines->Get(LineIndex);
  // A line cannot hold more cells than bytes: a short one is never counted.
  if (static_cast<int>(l.size()) < most) return most;
  return std::max(most, ColumnCount(l) + 1);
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

int TrptSyntaxMemo::CaretOffset() const {
  // The virtual space past a line's end holds no bytes: the caret there stands at the line's end.
  POINT p = FCaretPos;
  if (p.y >= 1 && p.y <= FLines->Count()) p.x = std::min(static_cast<int>(p.x), ColumnCount(FLines->Get(p.y - 1)) + 1);
  return OffsetOf(p);
}

POINT TrptSyntaxMemo::PointOfOffset(const std::string& Text, int Offset) const {
  POINT p{1, 1};
  // Every cell that starts before the offset is passed.
  const size_t n = static_cast<size_t>(std::clamp(Offset - 1, 0, static_cast<int>(Text.size())));
  for (size_t i = 0; i < n;) {
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
      i += 2;
      ++p.y;
      p.x = 1;
    } else {
      i += CellBytes(Text, i);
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

bool TrptSyntaxMemo::ColourText(const std::string& Text, std::vector<std::string>& Map, int& Widest,
                                const TGoesOn& Goes) {
  std::string text = Text;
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
  // Goes is asked every kGoesStep bytes of the lexing, then of the map: twice the text in all.
  const size_t total = 2 * textEnd;
  size_t asked = 0;
  auto goesOn = [&](size_t Done) {
    if (!Goes || Done < asked + kGoesStep) return true;
    asked = Done;
    return Goes(Done, total);
  };
  const int end = static_cast<int>(text.size());
  while (p.Position <= end) {
    if (!goesOn(static_cast<size_t>(p.Position))) return false;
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
  Map.clear();
  Widest = 0;
  size_t start = 0;
  for (size_t i = 0; i + 1 < textEnd; ++i) {
    if (marks[i] == '\r' && marks[i + 1] == '\n') {
      if (!goesOn(textEnd + i)) return false;
      // One class per column: a cell takes the class of its first byte.
      std::string line;
      line.reserve(i - start);
      for (size_t k = start; k < i; k += std::min(CellBytes(text, k), i - k)) line += marks[k];
      Widest = std::max(Widest, static_cast<int>(line.size()));
      Map.push_back(std::move(line));
      start = i + 2;
      ++i;
    }
  }
  Map.push_back(" ");
  return true;
}

void TrptSyntaxMemo::BuildClassMap() {
  FExternalChange = false;
  std::vector<std::string> map;
  int widest = 0;
  ColourText(Text(), map, widest, nullptr);
  FUpdatingClassMap = true;
  std::vector<std::string> oldClasses;
  oldClasses.swap(FClassMap);
  FClassMap = std::move(map);
  FWidestLine = widest;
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

bool TrptSyntaxMemo::PrepareText(const std::string& Text, int CaretOffset, const TGoesOn& Goes, TPreparedText& Next) {
  // Goes is told of the whole preparation as four parts of the text's length: the split, the
  // lexing and the map of the colouring, the comparison with the lines shown.
  const size_t n = std::max<size_t>(Text.size(), 1), total = 4 * n;
  auto goes = [&](size_t Part, size_t Done, size_t Of) { return !Goes || Goes(Part * n + Done * n / std::max<size_t>(Of, 1), total); };
  // The lines, as StoreText splits them (CR LF, CR or LF).
  Next.Lines.clear();
  size_t start = 0, asked = 0;
  for (size_t i = 0; i <= Text.size(); ++i) {
    if (i >= asked + kGoesStep) {
      asked = i;
      if (!goes(0, i, n)) return false;
    }
    if (i == Text.size()) {
      Next.Lines.push_back(Text.substr(start));
      break;
    }
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      Next.Lines.push_back(Text.substr(start, i - start));
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  // Their colouring, made from the lines joined by CR LF as Text() joins them.
  std::string joined;
  joined.reserve(Text.size() + Next.Lines.size());
  for (size_t i = 0; i < Next.Lines.size(); ++i) {
    if (i > 0) joined += "\r\n";
    joined += Next.Lines[i];
  }
  const TGoesOn colouring = [&](size_t Done, size_t Of) { return goes(1, 2 * Done, Of); };
  if (!ColourText(joined, Next.ClassMap, Next.Widest, Goes ? colouring : TGoesOn())) return false;
  // The lines whose text or colours differ from those shown.
  const size_t count = Next.Lines.size();
  Next.AllChanged = FBuiltLines.size() != count || FClassMap.size() != Next.ClassMap.size();
  Next.Changed.clear();
  size_t compared = 0;
  for (size_t k = 0; k < count; ++k) {
    compared += Next.Lines[k].size() + 2;
    if (compared >= kGoesStep) {
      compared = 0;
      if (!goes(3, k, count)) return false;
    }
    if (!Next.AllChanged && FBuiltLines[k] == Next.Lines[k] && FClassMap[k] == Next.ClassMap[k]) continue;
    Next.Changed.push_back(static_cast<int>(k));
  }
  Next.Built = Next.Lines;
  Next.Caret = PointOfOffset(joined, CaretOffset);
  return true;
}

void TrptSyntaxMemo::InstallText(TPreparedText& Next) {
  FExternalChange = false;
  ++FEdits;
  FLines->BeginUpdate();
  FLines->Clear();
  FLines->AddStrings(Next.Lines);
  FLines->EndUpdate();
  FExternalChange = false;
  Next.Lines.clear();
  FUpdatingClassMap = true;
  FClassMap.swap(Next.ClassMap);
  std::swap(FWidestLine, Next.Widest);
  FUpdatingClassMap = false;
  FBuiltLines.swap(Next.Built);
  FAllLinesChanged = Next.AllChanged;
  FChangedLines.swap(Next.Changed);
}

void TrptSyntaxMemo::RestoreText(const std::string& Text, TPreparedText& Shown) {
  StoreText(Text);
  FUpdatingClassMap = true;
  FClassMap.swap(Shown.ClassMap);
  std::swap(FWidestLine, Shown.Widest);
  FUpdatingClassMap = false;
  FBuiltLines.swap(Shown.Built);
  FAllLinesChanged = true;
  FChangedLines.clear();
  Invalidate();
}

int TrptSyntaxMemo::ClassAt(int Column, int Line) const {
  if (Line < 1 || Line > static_cast<int>(FClassMap.size())) return rscText;
  const std::string& m = FClassMap[static_cast<size_t>(Line - 1)];
  if (Column < 1 || Column > static_cast<int>(m.size())) return rscText;
  return static_cast<unsigned char>(m[static_cast<size_t>(Column - 1)]);
}

void TrptSyntaxMemo::UpdateView() {
  BuildClassMap();
  ShowChangedLines();
}

void TrptSyntaxMemo::ShowChangedLines() {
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
  // A line longer than MaxLineLength is reached to its end.
  FCaretPos.y = std::clamp(Line, 1, std::max(1, FLines->Count()));
  FCaretPos.x = std::clamp(Column, 1, ColumnLimit(FCaretPos.y - 1));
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
  SetHRange(HorzLimit());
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

int TrptSyntaxMemo::HorzLimit() const {
  // The widest line as last coloured, and the caret's, which an edit may have widened since.
  return std::max({MaxLineLength, FWidestLine + 1, static_cast<int>(FCaretPos.x)});
}

void TrptSyntaxMemo::HorzScrolled() {
  if (FUpdatingBars) return;
  FOffset.x = std::clamp(HorzPosition(), 0, HorzLimit());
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
  // Points in text order: by line, then by column (columns run past 1024 on long lines).
  auto before = [](long Ly, long Lx, long Ry, long Rx) { return Ly != Ry ? Ly < Ry : Lx < Rx; };
  POINT a = FSelStart, b = FSelEnd;
  if (before(b.y, b.x, a.y, a.x)) std::swap(a, b);
  return !before(Line, Column, a.y, a.x) && before(Line, Column, b.y, b.x);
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
    // Each cell on its own: a character with the marks drawn on it. A character wider than a
    // cell (a Chinese one) is drawn in a face made small enough to fit it, centred in the cell's
    // height, so the next character follows without a gap and caret, mouse and drawing keep to
    // the same cells. A character the font and its fallback lack (an emoji) is drawn from an
    // installed face that has it.
    int cell = 0;
    const std::string name = c->Font()->Name();
    for (size_t i = 0; i < shown.size(); ++cell) {
      const size_t len = std::min(CellBytes(shown, i), shown.size() - i);
      const std::string ch = shown.substr(i, len);
      i += len;
      const int x = penX + cell * FCharWidth;
      if (ch.size() == 1) {
        c->TextOut(x, y, ch);
        continue;
      }
      const std::string face = FaceFor(c, ch);
      if (!face.empty()) c->Font()->SetName(face);
      // The first character decides the size; the marks are set on it.
      const std::string base = ch.substr(0, static_cast<size_t>(CharLength(ch, 1)));
      const int w = c->TextWidth(base);
      if (w <= FCharWidth) {
        c->TextOut(x, y, base);
        DrawMarks(c, x, y, base, ch.substr(base.size()));
      } else {
        const int height = c->Font()->Height();
        const int full = c->TextHeight(base);
        c->Font()->SetHeight(height * FCharWidth / w);
        const int small = c->TextHeight(base);
        const int bx = x + (FCharWidth - c->TextWidth(base)) / 2, by = y + std::max(0, (full - small) / 2);
        c->TextOut(bx, by, base);
        DrawMarks(c, bx, by, base, ch.substr(base.size()));
        c->Font()->SetHeight(height);
      }
      if (!face.empty()) c->Font()->SetName(name);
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

namespace {

// The code points of UTF-8 text; a byte that starts no character stands for itself.
std::u32string CodeEdCodePoints(const std::string& S) {
  std::u32string r;
  for (size_t i = 0; i < S.size();) {
    const TUtf8Char c = Utf8CharAt(S, i);
    r += c.Cp;
    i += static_cast<size_t>(c.Len);
  }
  return r;
}

// Whether a character of a cell after its first is a mark to draw on it (not a joiner, a
// selector, a tag or another invisible format character, nor a second emoji of a sequence).
bool CodeEdDrawnMark(char32_t Cp) {
  if (Cp == 0x200D || (Cp >= 0x200B && Cp <= 0x200F) || (Cp >= 0x2028 && Cp <= 0x206F) || Cp == 0xFEFF ||
      (Cp >= 0xFE00 && Cp <= 0xFE0F) || Cp >= 0xE0000)
    return false;
  return IsZeroWidthChar(Cp);
}

}  // namespace

void TrptSyntaxMemo::DrawMarks(TCanvas* C, int X, int Y, const std::string& Base, const std::string& Marks) {
  if (Marks.empty()) return;
  // Text output sets a mark where the font put it for no letter in particular (often too high,
  // beside the letter): each is set on the letter's ink instead, centred over it, above it or
  // below it as the mark is drawn, the next one beyond the last, within the cell's height.
  HDC dc = C->Handle();
  C->TextWidth(Base);  // selects the canvas font into its device context
  TEXTMETRICA tm{};
  GLYPHMETRICS bm{};
  const std::u32string base = CodeEdCodePoints(Base);
  if (base.empty() || !GetTextMetrics(dc, &tm) || GetGlyphOutline(dc, base[0], GGO_METRICS, &bm, 0, nullptr, nullptr) == GDI_ERROR)
    return;
  const int centre = X + static_cast<int>(bm.gmptGlyphOrigin.x) + static_cast<int>(bm.gmBlackBoxX) / 2;
  int above = bm.gmptGlyphOrigin.y, below = bm.gmptGlyphOrigin.y - static_cast<int>(bm.gmBlackBoxY);
  const TBrushStyle style = C->Brush()->Style();
  C->Brush()->SetStyle(bsClear);
  std::string mark;
  for (char32_t cp : CodeEdCodePoints(Marks)) {
    if (!CodeEdDrawnMark(cp)) continue;
    GLYPHMETRICS mm{};
    if (GetGlyphOutline(dc, cp, GGO_METRICS, &mm, 0, nullptr, nullptr) == GDI_ERROR) continue;
    const int top = mm.gmptGlyphOrigin.y, height = static_cast<int>(mm.gmBlackBoxY), bottom = top - height;
    int up;  // pixels the mark moves up from where the font puts it
    if (top + bottom > 0) {
      up = std::min(above + 1 - bottom, static_cast<int>(tm.tmAscent) - top);
      above = top + up;
    } else {
      up = std::max(below - 1 - top, -static_cast<int>(tm.tmDescent) - bottom);
      below = bottom + up;
    }
    mark.clear();
    AppendUtf8(mark, cp);
    C->TextOut(centre - static_cast<int>(mm.gmBlackBoxX) / 2 - static_cast<int>(mm.gmptGlyphOrigin.x), Y - up, mark);
  }
  C->Brush()->SetStyle(style);
}

std::string TrptSyntaxMemo::FaceFor(TCanvas* C, const std::string& Cell) {
  const int len = CharLength(Cell, 1);
  if (len < 2) return std::string();
  const std::string key = C->Font()->Name() + '\n' + Cell.substr(0, static_cast<size_t>(len));
  auto it = FFaces.find(key);
  if (it != FFaces.end()) return it->second;
  const std::u16string wide = UTF8Decode(Cell.substr(0, static_cast<size_t>(len)));
  char32_t cp = wide.empty() ? 0 : wide[0];
  if (wide.size() >= 2 && wide[0] >= 0xD800 && wide[0] <= 0xDBFF)
    cp = 0x10000 + ((static_cast<char32_t>(wide[0]) - 0xD800) << 10) + (static_cast<char32_t>(wide[1]) - 0xDC00);
  // The face text output takes for the character, against the one it takes for the font's own
  // letters: another family means the font lacks it.
  C->TextWidth("W");  // selects the canvas font into its device context
  char own[LF_FACESIZE * 4] = {0}, has[LF_FACESIZE * 4] = {0};
  std::string face;
  if (GetCharFaceFamily(C->Handle(), 'W', own, sizeof own) > 0 &&
      GetCharFaceFamily(C->Handle(), static_cast<UINT>(cp), has, sizeof has) > 0 && !SameText(own, has))
    face = has;
  return FFaces[key] = face;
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
