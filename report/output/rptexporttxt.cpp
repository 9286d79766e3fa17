// The text export filter.
#include "report/output/rptexporttxt.h"

#include <cmath>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstdio>
#include <fstream>
#include <utility>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/stdctrls.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/strutils.h"
#include "platform/rtl/xmltext.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/rtl/utf8.h"
#include "platform/vcl/printers.h"
#include "platform/win/winspool.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptres.h"
#include "report/output/rptexportmatrix.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptexportdialogs.h"
#include "report/output/rptexptexts.h"

ORV_CLASS_IMPL(TrptTXTExport, TrptCustomExportFilter)

namespace {

const std::string kEsc = "\x1B";
std::string B(int V) { return std::string(1, static_cast<char>(V)); }

TrptPrinterCommand Cmd(const std::string& Name, const std::string& On, const std::string& Off = std::string()) {
  TrptPrinterCommand c;
  c.Name = Name;
  c.SequenceOn = On;
  c.SequenceOff = Off;
  return c;
}

const char* const kSimpleFrames = "|-+++++++++";
const char kGraphFrames[] = "\xB3\xC4\xDA\xBF\xC0\xD9\xC1\xC3\xC2\xB4\xC5";
// The same box-drawing pieces as characters, for text written as UTF-8.
const char32_t kGraphFramesUnicode[] = U"\u2502\u2500\u250C\u2510\u2514\u2518\u2534\u251C\u252C\u2524\u253C";

// Code points of UTF-8 text; a byte that starts no valid sequence stands for itself.
std::u32string TxtCodePoints(const std::string& S) {
  std::u32string out;
  for (size_t i = 0; i < S.size();) {
    const TUtf8Char c = Utf8CharAt(S, i);
    out.push_back(c.Cp);
    i += static_cast<size_t>(c.Len);
  }
  return out;
}

// Characters that take two cells of a text grid (East Asian wide and full-width forms).
bool TxtWide(char32_t C) {
  return (C >= 0x1100 && C <= 0x115F) || (C >= 0x2E80 && C <= 0xA4CF && C != 0x303F) || (C >= 0xAC00 && C <= 0xD7A3) ||
         (C >= 0xF900 && C <= 0xFAFF) || (C >= 0xFE30 && C <= 0xFE4F) || (C >= 0xFF00 && C <= 0xFF60) ||
         (C >= 0xFFE0 && C <= 0xFFE6) || (C >= 0x20000 && C <= 0x3FFFD);
}

// A grid cell covered by the right half of a wide character.
constexpr char32_t kTxtCovered = 0;

}  // namespace

TrptTXTExport::TrptTXTExport(TComponent* AOwner) : TrptCustomExportFilter(AOwner) { Init(); }
TrptTXTExport::TrptTXTExport(TUnregistered U) : TrptCustomExportFilter(U) { Init(); }
TrptTXTExport::~TrptTXTExport() = default;

void TrptTXTExport::Init() {
  rptAddExportTexts();
  PrinterTypes.push_back({"NONE", {}});
  PrinterTypes.push_back(
      {"EPSON ESC/P2 Matrix/Stylus)",
       {Cmd("Reset", kEsc + B(64)), Cmd("Normal", kEsc + "x" + B(0)), Cmd("Pica", kEsc + "x" + B(1) + kEsc + "k" + B(0)),
        Cmd("Elite", kEsc + "x" + B(1) + kEsc + "k" + B(1)), Cmd("Condensed", B(15), B(18)),
        Cmd("Bold", kEsc + "G", kEsc + "H"), Cmd("Italic", kEsc + "4", kEsc + "5"),
        Cmd("Wide", kEsc + "W" + B(1), kEsc + "W" + B(0)), Cmd("12cpi", kEsc + "M", kEsc + "P"),
        Cmd("Linefeed 1/8\"", kEsc + "0"), Cmd("Linefeed 7/72\"", kEsc + "1"), Cmd("Linefeed 1/6\"", kEsc + "2")}});
  PrinterTypes.push_back({"HP PCL (LaserJet/DeskJet)",
                          {Cmd("Reset", kEsc + "E"), Cmd("Landscape orientation", kEsc + "&l1O", kEsc + "&l0O"),
                           Cmd("Italic", kEsc + "(s1S", kEsc + "(s0S"), Cmd("Bold", kEsc + "(s3B", kEsc + "(s0B"),
                           Cmd("Draft EconoMode", kEsc + "(s1Q", kEsc + "(s2Q"),
                           Cmd("Condenced", kEsc + "(s12H" + kEsc + "&l8D", kEsc + "(s10H")}});
  PrinterTypes.push_back({"CANON/IBM (Matrix)",
                          {Cmd("Reset", kEsc + B(64)), Cmd("Normal", kEsc + "x" + B(0)), Cmd("Pica", kEsc + "0I"),
                           Cmd("Elite", kEsc + "8I"), Cmd("Condensed", B(15), B(18)),
                           Cmd("Bold", kEsc + "G", kEsc + "H"), Cmd("Italic", kEsc + "4", kEsc + "5"),
                           Cmd("12cpi", kEsc + "M", kEsc + "P")}});
}

void TrptTXTExport::Publish(TPublisher<TrptTXTExport>& P) {
  P.Prop("ScaleWidth", &TrptTXTExport::ScaleWidth);
  P.Prop("ScaleHeight", &TrptTXTExport::ScaleHeight);
  P.Prop("Borders", &TrptTXTExport::Borders);
  P.Prop("Pseudogrpahic", &TrptTXTExport::Pseudogrpahic);
  P.Prop("PageBreaks", &TrptTXTExport::PageBreaks);
  P.Prop("OEMCodepage", &TrptTXTExport::OEMCodepage);
  P.Prop("EmptyLines", &TrptTXTExport::EmptyLines);
  P.Prop("LeadSpaces", &TrptTXTExport::LeadSpaces);
  P.Prop("PrintAfter", &TrptTXTExport::PrintAfter);
  P.Prop("PrinterDialog", &TrptTXTExport::PrinterDialog);
  P.Prop("UseSavedProps", &TrptTXTExport::UseSavedProps);
  P.Prop("InitString", &TrptTXTExport::InitString);
  P.Prop("ShowProgress", &TrptTXTExport::ShowProgress);
  P.Prop("CustomFrameSet", &TrptTXTExport::CustomFrameSet);
}

std::string TrptTXTExport::GetMenuCaption() { return rptGet("TextExport"); }

int TrptTXTExport::ShowOptionsDialog() {
  TrptTXTExportDialog dlg(nullptr);
  dlg.Report = Report;
  dlg.Export = this;
  if (Report && Report->PreviewPages()) dlg.SetPagesCount(Report->PreviewPages()->PageCount());
  return rptRunExportDialog(
      this, &dlg,
      [&] {
        dlg.RB_Graph->SetChecked(Pseudogrpahic);
        dlg.RB_NoneFrames->SetChecked(!Borders);
        dlg.RB_Simple->SetChecked(Borders && !Pseudogrpahic);
        dlg.CB_PageBreaks->SetChecked(PageBreaks);
        dlg.CB_OEM->SetChecked(OEMCodepage);
        dlg.CB_EmptyLines->SetChecked(EmptyLines);
        dlg.CB_LeadSpaces->SetChecked(LeadSpaces);
        dlg.CB_PrintAfter->SetChecked(PrintAfter);
        dlg.UpDown1->SetPosition(static_cast<int>(std::lround(ScaleWidth * 100)));
        dlg.UpDown2->SetPosition(static_cast<int>(std::lround(ScaleHeight * 100)));
        dlg.CB_OEMClick();
      },
      [&] {
        PageNumbers = Trim(dlg.E_Range->Text());
        Borders = !dlg.RB_NoneFrames->Checked();
        Pseudogrpahic = dlg.RB_Graph->Checked();
        PageBreaks = dlg.CB_PageBreaks->Checked();
        OEMCodepage = dlg.CB_OEM->Checked();
        EmptyLines = dlg.CB_EmptyLines->Checked();
        LeadSpaces = dlg.CB_LeadSpaces->Checked();
        ScaleWidth = StrToInt(Trim(dlg.E_ScaleX->Text())) / 100.0;
        ScaleHeight = StrToInt(Trim(dlg.E_ScaleY->Text())) / 100.0;
        PrintAfter = dlg.CB_PrintAfter->Checked();
      },
      rptTextById(8325), rptTextById(8326));
}

std::u32string TrptTXTExport::FrameSet() const {
  std::u32string fs;
  if (!CustomFrameSet.empty()) {
    if (OEMCodepage) {
      for (unsigned char c : CharToOem(CustomFrameSet)) fs += static_cast<char32_t>(c);
    } else {
      fs = TxtCodePoints(CustomFrameSet);
    }
  } else if (Pseudogrpahic) {
    if (OEMCodepage) {
      for (unsigned char c : std::string(kGraphFrames, 11)) fs += static_cast<char32_t>(c);
    } else {
      fs = kGraphFramesUnicode;
    }
  } else {
    for (const char* c = kSimpleFrames; *c; ++c) fs += static_cast<char32_t>(*c);
  }
  if (fs.size() < 11) fs += std::u32string(11 - fs.size(), U'+');
  return fs;
}

void TrptTXTExport::MakeInitString() {
  if (SelectedType < 0 || SelectedType >= static_cast<int>(PrinterTypes.size())) return;
  std::string s;
  for (const auto& c : PrinterTypes[static_cast<size_t>(SelectedType)].Commands)
    s += c.Trigger ? c.SequenceOn : c.SequenceOff;
  InitString = s;
}

void TrptTXTExport::LoadPrinterInit(const std::string& Name) {
  std::ifstream f(Name);
  std::string line;
  if (!std::getline(f, line)) return;
  const int t = StrToIntDef(Trim(line), -1);
  if (t < 0 || t >= static_cast<int>(PrinterTypes.size())) return;
  SelectedType = t;
  for (auto& c : PrinterTypes[static_cast<size_t>(t)].Commands) {
    if (!std::getline(f, line)) break;
    c.Trigger = line.find("True") != std::string::npos;
  }
  MakeInitString();
}

void TrptTXTExport::SavePrinterInit(const std::string& Name) {
  std::string text = std::to_string(SelectedType) + "\r\n";
  if (SelectedType >= 0 && SelectedType < static_cast<int>(PrinterTypes.size()))
    for (const auto& c : PrinterTypes[static_cast<size_t>(SelectedType)].Commands)
      text += std::string(c.Trigger ? "True" : "False") + "\r\n";
  // Whole or not at all: a failed write leaves an older file of the name as it was.
  std::string error;
  if (!ReplaceFileContent(Name, text, &error))
    throw EFCreateError("Cannot create file \"" + ExpandFileName(Name) + "\". " + error);
}

bool TrptTXTExport::Start() {
  FObjects.clear();
  FXs.clear();
  FYs.clear();
  if (FileName.empty()) return false;
  FileName = rptExportFullName(FileName, DefaultPath);
  FTarget = std::make_unique<TrptExportTarget>(FileName);
  FFile = std::make_unique<TFileStream>(FTarget->TempName(), fmCreate);
  Unrepresentable.clear();
  FUnrepresentableSeen.clear();
  MaxWidth = 0;
  LinesCount = 0;
  return true;
}

void TrptTXTExport::StartPage(TrptPage*, int) {
  FMaxRight = 0;
  FMaxBottom = 0;
}

namespace {

void AddCoord(std::vector<double>& L, double V) {
  const size_t from = L.size() > 100 ? L.size() - 100 : 0;
  for (size_t i = from; i < L.size(); ++i)
    if (rptRound(L[i]) == rptRound(V)) return;
  L.push_back(V);
}

}  // namespace

void TrptTXTExport::ExportObject(TrptComponent* Obj) {
  auto* v = dynamic_cast<TrptView*>(Obj);
  if (!v) return;
  if (auto* m = dynamic_cast<TrptCustomMemoView*>(v); m && (m->Memo()->Count() > 0 || !m->Frame()->Typ.Empty())) {
    auto copy = std::make_unique<TrptMemoView>(nullptr);
    copy->Assign(m);
    copy->SetBounds(m->GetAbsLeft(), m->GetAbsTop(), m->Width(), m->Height());
    AddCoord(FXs, copy->Left());
    AddCoord(FXs, copy->Left() + copy->Width());
    AddCoord(FYs, copy->Top());
    AddCoord(FYs, copy->Top() + copy->Height());
    FObjects.push_back(std::move(copy));
  }
  FMaxRight = std::max(FMaxRight, static_cast<double>(v->GetAbsLeft() + v->Width()));
  FMaxBottom = std::max(FMaxBottom, static_cast<double>(v->GetAbsTop() + v->Height()));
}

char32_t TrptTXTExport::GetChar(int X, int Y) const {
  if (X < 0 || Y < 0 || Y >= FGridH || X >= FGridW) return ' ';
  return FGrid[static_cast<size_t>(Y)][static_cast<size_t>(X)];
}

void TrptTXTExport::SetChar(int X, int Y, char32_t C) {
  if (X < 0 || Y < 0 || Y >= FGridH || X >= FGridW) return;
  FGrid[static_cast<size_t>(Y)][static_cast<size_t>(X)] = C;
}

std::u32string TrptTXTExport::MemoCells(TrptCustomMemoView* M) {
  std::string text;
  for (char c : rptMemoText(M->Memo()))
    if (c != '\x01') text += c;
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  // Bytes that are no UTF-8, U+FFFE and U+FFFF become U+FFFD, as in every export (a UTF-8 file
  // stays valid); control characters stay, a printer's text may carry its commands.
  text = XmlSafeText(text, true);
  // The text as grid cells: characters (a wide one followed by a covered cell) for a UTF-8 file;
  // the bytes of the OEM code page for a printer's text, where a character the code page cannot
  // show is written as "?" and reported when the export ends.
  std::u32string cells;
  if (OEMCodepage) {
    if (FOemCodePage != GetOEMCP()) {
      // A character the code page shows is the one byte that reads back as it: each byte of the
      // upper half read once, kept where converting its character gives that byte again.
      FOemBytes.clear();
      FOemCodePage = GetOEMCP();
      for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string oem(1, static_cast<char>(b));
        const std::string ch = OemToChar(oem);
        const std::u32string points = TxtCodePoints(ch);
        if (points.size() != 1 || points[0] < 0x80 || FOemBytes.count(points[0])) continue;
        std::string back;
        try {
          back = CharToOem(ch);
        } catch (...) {
        }
        if (back == oem) FOemBytes.emplace(points[0], static_cast<unsigned char>(b));
      }
    }
    for (char32_t c : TxtCodePoints(text)) {
      if (c < 0x80) {
        cells += c;
        continue;
      }
      if (const auto it = FOemBytes.find(c); it != FOemBytes.end()) {
        cells += static_cast<char32_t>(it->second);
      } else {
        cells += U'?';
        if (FUnrepresentableSeen.insert(c).second) Unrepresentable += Utf8Of(c);
      }
    }
  } else {
    for (char32_t c : TxtCodePoints(text)) {
      cells += c == 0xA0 ? U' ' : c;
      if (TxtWide(c)) cells += kTxtCovered;
    }
  }
  return cells;
}

std::vector<std::u32string> TrptTXTExport::WrapCells(const std::u32string& Cells, int Width, int MaxLines,
                                                   size_t* Scanned) {
  // Each line is taken from the text in place: the next CR LF is searched once from where the
  // last search ended, and a line's break is searched back from its width only, so the work
  // grows with the text's length (copying the rest of the text and searching it for every line
  // made a long text take time growing with its square).
  std::vector<std::u32string> lines;
  if (Width <= 0) return lines;
  constexpr size_t npos = std::u32string::npos;
  const size_t width = static_cast<size_t>(Width);
  const size_t size = Cells.size();
  size_t scanned = 0;
  size_t pos = 0;
  size_t brk = npos;  // the first CR LF at or after pos (npos when there is none)
  bool searched = false;
  auto take = [&](size_t N) {
    lines.emplace_back(Cells, pos, N);
    scanned += N;
  };
  while ((MaxLines < 0 || lines.size() < static_cast<size_t>(MaxLines)) && pos < size) {
    if (!searched || (brk != npos && brk < pos)) {
      const size_t from = pos;
      brk = Cells.find(U"\r\n", from);
      scanned += (brk == npos ? size : brk + 2) - from;
      searched = true;
    }
    if (brk != npos && brk - pos <= width) {
      take(brk - pos);
      pos = brk + 2;
      continue;
    }
    if (size - pos <= width) {
      take(size - pos);
      pos = size;
      break;
    }
    // A wide character that does not fit whole goes to the next line.
    size_t room = width;
    while (room > 0 && Cells[pos + room] == kTxtCovered) {
      --room;
      ++scanned;
    }
    const char32_t next = Cells[pos + room];
    if (room == width && (next == ' ' || next == '\t' || next == '-')) {
      take(width);
      pos += width + 1;
      continue;
    }
    // The last blank, tab or hyphen that fits ends the line.
    size_t cut = 0;
    for (size_t i = room; i > 0; --i) {
      ++scanned;
      const char32_t c = Cells[pos + i - 1];
      if (c == ' ' || c == '\t' || c == '-') {
        cut = i;
        break;
      }
    }
    if (cut == 0) {
      if (room == 0) break;  // a wide character wider than the block
      cut = room;
    }
    take(cut);
    pos += cut;
  }
  if (Scanned) *Scanned += scanned;
  return lines;
}

void TrptTXTExport::DrawMemo(TrptCustomMemoView* M, int X, int Y, int DX, int DY, int HAlign, int VAlign) {
  const std::u32string fs = FrameSet();
  auto isFrame = [&](char32_t c) { return fs.find(c) != std::u32string::npos; };
  TrptFrame* f = M->Frame();
  if (!f->Typ.Empty() && Borders) {
    if (isFrame(GetChar(X + 1, Y))) {
      ++X;
      --DX;
    } else if (isFrame(GetChar(X - 1, Y))) {
      --X;
      ++DX;
    }
    if (f->Typ.Contains(ftLeft))
      for (int y = Y; y <= Y + DY; ++y) SetChar(X, y, y == Y ? fs[2] : y == Y + DY ? fs[4] : fs[0]);
    if (f->Typ.Contains(ftRight))
      for (int y = Y; y <= Y + DY; ++y) SetChar(X + DX, y, y == Y ? fs[3] : y == Y + DY ? fs[5] : fs[0]);
    if (f->Typ.Contains(ftTop))
      for (int x = X; x <= X + DX; ++x) SetChar(x, Y, x == X ? fs[2] : x == X + DX ? fs[3] : fs[1]);
    if (f->Typ.Contains(ftBottom))
      for (int x = X; x <= X + DX; ++x) SetChar(x, Y + DY, x == X ? fs[4] : x == X + DX ? fs[5] : fs[1]);
  }
  // Wrapping into at most DY - 1 lines of at most DX - 1 cells.
  const int width = DX - 1;
  const std::vector<std::u32string> lines = WrapCells(MemoCells(M), width, std::max(0, DY - 1));
  const int n = static_cast<int>(lines.size());
  int start = Y;
  if (VAlign == vaBottom) start = Y + DY - n - 1;
  else if (VAlign == vaCenter) start = Y + (DY - n - 1) / 2;
  for (int i = 0; i < n; ++i) {
    const int row = start + 1 + i;
    if (row > Y + DY) break;
    std::u32string l = lines[static_cast<size_t>(i)];
    if (static_cast<int>(l.size()) > width) l.resize(static_cast<size_t>(width));
    const int pad = width - static_cast<int>(l.size());
    int before = 0;
    if (HAlign == haRight) before = pad;
    else if (HAlign == haCenter) before = std::max(0, width / 2 - static_cast<int>(l.size()) / 2);
    // Only the text's own cells are written: the blank rest of the block leaves what an object
    // under it wrote there (a text beside it that the block's box overlaps).
    for (size_t c = 0; c < l.size(); ++c) SetChar(X + 1 + before + static_cast<int>(c), row, l[c]);
  }
}

void TrptTXTExport::Junctions() {
  const std::u32string fs = FrameSet();
  auto isFrame = [&](char32_t c) { return fs.find(c) != std::u32string::npos; };
  const char32_t V = fs[0], H = fs[1];
  auto isLine = [&](char32_t c) { return c == V || c == H; };
  for (int y = 0; y < FGridH; ++y)
    for (int x = 0; x < FGridW; ++x) {
      const char32_t c = GetChar(x, y);
      const size_t at = fs.find(c);
      if (at == std::u32string::npos || at < 2) continue;
      const char32_t l = GetChar(x - 1, y), r = GetChar(x + 1, y), u = GetChar(x, y - 1), d = GetChar(x, y + 1);
      const bool lL = isLine(l), lR = isLine(r), lU = isLine(u), lD = isLine(d);
      char32_t out = c;
      if (lD && !lU && !lL && !lR) out = V;
      else if (lU && !lD && !lL && !lR) out = V;
      else if (lR && !lL && !lU && !lD) out = H;
      else if (lL && !lR && !lU && !lD) out = H;
      else if (u == V && d == V && !isFrame(l) && !isFrame(r)) out = V;
      else if (l == H && r == H && !isFrame(u) && !isFrame(d)) out = H;
      else if (l == H && r == H && u == V && d == V) out = fs[10];
      else if (l == H && r == H && d == V && u != V) out = fs[8];
      else if (l == H && r == H && u == V && d != V) out = fs[6];
      else if (u == V && d == V && r == H && l != H) out = fs[7];
      else if (u == V && d == V && l == H && r != H) out = fs[9];
      else if (r == H && d == V && l != H && u != V) out = fs[2];
      else if (r == H && u == V && l != H && d != V) out = fs[4];
      else if (l == H && u == V && r != H && d != V) out = fs[5];
      else if (l == H && d == V && r != H && u != V) out = fs[3];
      SetChar(x, y, out);
    }
}

void TrptTXTExport::WritePage() {
  std::vector<std::u32string> rows = FGrid;
  if (!LeadSpaces) {
    size_t lead = 99999;
    for (const auto& r : rows) {
      size_t n = r.find_first_not_of(U' ');
      lead = std::min(lead, n == std::u32string::npos ? r.size() : n);
    }
    for (auto& r : rows) r.erase(0, std::min(lead, r.size()));
  }
  // A UTF-8 file, or the OEM code page's bytes for a printer's text.
  auto encode = [&](const std::u32string& R) {
    std::string line;
    for (char32_t c : R) {
      if (c == kTxtCovered) continue;
      if (OEMCodepage) line += static_cast<char>(c <= 0xFF ? c : U'?');
      else line += Utf8Of(c);
    }
    return line;
  };
  std::string out;
  for (auto& r : rows) {
    size_t e = r.find_last_not_of(U' ');
    r = e == std::u32string::npos ? std::u32string() : r.substr(0, e + 1);
    if (!r.empty()) {
      out += encode(r) + "\r\n";
      MaxWidth = std::max(MaxWidth, static_cast<int>(r.size()));
      ++LinesCount;
    } else if (EmptyLines) {
      out += "\r\n";
    }
  }
  if (!out.empty()) FFile->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TrptTXTExport::FinishPage(TrptPage*, int) {
  if (!FFile || Failed) return;
  std::sort(FXs.begin(), FXs.end());
  std::sort(FYs.begin(), FYs.end());
  std::stable_sort(FObjects.begin(), FObjects.end(), [](const auto& a, const auto& b) {
    if (a->Top() != b->Top()) return a->Top() < b->Top();
    if (a->Left() != b->Left()) return a->Left() < b->Left();
    return a->Text().size() < b->Text().size();
  });
  // Each text's block of cells. A text that needs more lines at its block's width than the
  // block has rows (characters are wider on the grid than on the page, so a text that fills its
  // lines on the page needs more of them here) gets the rows it lacks inserted above its
  // block's bottom edge: everything below moves down, blocks across that edge grow with it, and
  // no text is cut short.
  struct TBlock {
    int X, Y, DX, DY;
  };
  std::vector<TBlock> blocks;
  std::vector<std::pair<int, int>> inserts;  // (row before which rows are inserted, how many)
  for (auto& o : FObjects) {
    TBlock b{rptRound(ScaleWidth * o->Left() / 7), rptRound(ScaleHeight * o->Top() / 8),
             rptRound(ScaleWidth * o->Width() / 7), rptRound(ScaleHeight * o->Height() / 8)};
    const int need = static_cast<int>(WrapCells(MemoCells(o.get()), b.DX - 1, -1).size());
    if (need > std::max(0, b.DY - 1)) inserts.emplace_back(b.Y + b.DY, need - std::max(0, b.DY - 1));
    blocks.push_back(b);
  }
  // Several blocks ending on one row need the most any of them needs there; then the rows
  // inserted at or above each such row, summed in order.
  std::sort(inserts.begin(), inserts.end());
  std::vector<std::pair<int, int>> sums;  // (row, rows inserted at or above it)
  for (const auto& [row, count] : inserts) {
    if (!sums.empty() && sums.back().first == row) {
      const int before = sums.size() > 1 ? sums[sums.size() - 2].second : 0;
      sums.back().second = std::max(sums.back().second, before + count);
    } else {
      sums.emplace_back(row, (sums.empty() ? 0 : sums.back().second) + count);
    }
  }
  auto added = [&](int Row) {
    auto it = std::upper_bound(sums.begin(), sums.end(), Row,
                               [](int R, const std::pair<int, int>& E) { return R < E.first; });
    return it == sums.begin() ? 0 : std::prev(it)->second;
  };
  FGridW = rptRound(ScaleWidth * FMaxRight / 7) + 10;
  FGridH = rptRound(ScaleHeight * FMaxBottom / 8) + 2;
  FGridH += sums.empty() ? 0 : sums.back().second;
  FGrid.assign(static_cast<size_t>(FGridH), std::u32string(static_cast<size_t>(FGridW), U' '));
  for (size_t i = 0; i < FObjects.size(); ++i) {
    TBlock b = blocks[i];
    const int top = b.Y + added(b.Y), bottom = b.Y + b.DY + added(b.Y + b.DY);
    DrawMemo(FObjects[i].get(), b.X, top, b.DX, bottom - top, FObjects[i]->HAlign, FObjects[i]->VAlign);
  }
  if (Borders) Junctions();
  WritePage();
  if (PageBreaks) FFile->WriteBuffer("\x0C", 1);
  FObjects.clear();
  FXs.clear();
  FYs.clear();
}

bool TrptTXTExport::PrintFile() {
  TPrinter* prn = Printer();
  if (!prn || prn->Printers()->Count() == 0) return false;
  // The current printer; with none chosen, the default one (a list is never read at -1).
  std::string name;
  const int index = prn->PrinterIndex();
  if (index >= 0 && index < prn->Printers()->Count()) {
    name = prn->Printers()->Strings(index);
  } else {
    char buf[256];
    DWORD size = sizeof buf;
    if (!GetDefaultPrinter(buf, &size)) return false;
    name = buf;
  }
  std::ifstream in(FileName, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool ok = true;
  for (int copy = 0; copy < std::max(1, Copies); ++copy) {
    HANDLE h = nullptr;
    if (!OpenPrinter(name.c_str(), &h, nullptr)) return false;
    DOC_INFO_1A info{};
    std::string title = FileName, type = "RAW";
    info.pDocName = title.data();
    info.pDatatype = type.data();
    if (StartDocPrinter(h, 1, &info) == 0) {
      ClosePrinter(h);
      return false;
    }
    for (size_t at = 0; at < data.size(); at += 1024) {
      DWORD written = 0;
      const DWORD n = static_cast<DWORD>(std::min<size_t>(1024, data.size() - at));
      if (!WritePrinter(h, data.data() + at, n, &written)) ok = false;
    }
    EndDocPrinter(h);
    ClosePrinter(h);
  }
  return ok;
}

void TrptTXTExport::Finish() {
  if (!FFile) return;
  // The file takes its name only when it is whole; after a failure its temporary file goes.
  try {
    if (!Failed && !PageBreaks && !PreviewMode) FFile->WriteBuffer("\x0C", 1);
    FFile.reset();
    if (!Failed) FTarget->Commit();
  } catch (const Exception& e) {
    FFile.reset();
    rptExportFailed(this, e.Message());
  }
  FTarget.reset();
  if (Failed) {
    FObjects.clear();
    return;
  }
  // A printer's code page that lacks characters of the report is never passed over silently.
  if (!Unrepresentable.empty() && !PreviewMode)
    rptExportError(Report, "The printer's code page has no characters for \"" + Unrepresentable +
                               "\"; they were written as \"?\"");
  if (PrintAfter && !PreviewMode) {
    if (PrinterDialog) {
      TrptPrnInit dlg(nullptr, this);
      if (dlg.ShowModal() != mrOk) return;
      Copies = StrToInt(Trim(dlg.E1->Text()));
    }
    MakeInitString();
    if (!InitString.empty()) {
      // The printer commands go in front of the exported text.
      // The file is replaced whole: a failed write leaves the export as it was, and nothing
      // is printed from a file that does not hold what was asked for.
      std::ifstream in(FileName, std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const bool read = !in.bad();
      in.close();
      std::string error;
      if (!read || !ReplaceFileContent(FileName, InitString + data, &error)) {
        rptExportError(Report, "The exported text could not be sent to the printer: " +
                                   (read ? error : std::string("it cannot be read")));
        return;
      }
    }
    // The exported file stays: the user chose it, printing only reads it.
    if (!PrintFile()) rptExportError(Report, "The exported text could not be sent to the printer");
  }
}
