// The spreadsheet automation export.
#include "report/output/rptexportxls.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/automation.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/clipbrd.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/win/spreadsheet.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/core/rptview.h"
#include "report/output/rptexportmatrix.h"
#include "report/output/rptexportpdf.h"
#include "platform/vcl/stdctrls.h"
#include "report/output/rptexportdialogs.h"
#include "report/output/rptexptexts.h"
#include "report/output/rptprogress.h"

// Turns the report's pages into one worksheet by driving a spreadsheet program through automation
// calls. Start opens the program and an empty matrix, the page callbacks feed views and page sizes
// into that matrix, and Finish prepares it, picks one of two writers and saves the workbook. Both
// writers set row heights, then column widths and named styles, then place the objects, and send
// the texts last as one array. One writer formats object by object, the other gathers addresses
// and formats many ranges per call. SetRange leaves its result in Range, which merging, framing
// and pasting then work on, so it has to run first.
ORV_CLASS_IMPL(TrptXLSExport, TrptCustomExportFilter)

namespace {

// Swallows whatever Fn throws, for settings the export can do without. A call made outside Guard
// lets its exception travel up to Finish, which reports it and drops the workbook.
template <class F> void Guard(F&& Fn) {
  try {
    Fn();
  } catch (...) {
  }
}

Variant Get(const Variant& O, const std::string& Name, const std::vector<Variant>& Args = {}) {
  return DispInvoke(O, Name, DISPATCH_METHOD, Args);
}
void Put(const Variant& O, const std::string& Name, std::vector<Variant> Args) {
  DispInvoke(O, Name, DISPATCH_PROPERTYPUT, Args);
}

}  // namespace

// Does not throw when the program cannot be started: the outcome is left in IsOpened and
// OpenError, and Finish turns it into the user's message. OpenError stays empty when the failure
// was not an Exception and so carried no text.
void TrptExcel::Open() {
  try {
    RegisterSpreadsheetAutomation();
    Excel = CreateOleObject("Excel.Application");
    Guard([&] { Put(Get(Excel, "Application"), "ScreenUpdating", {Variant(false)}); });
    // With alerts off, a later SaveAs over an existing file does not stop at a question. Finish
    // turns them on again after saving.
    Guard([&] { Put(Get(Excel, "Application"), "DisplayAlerts", {Variant(false)}); });
    Workbook = Get(Get(Excel, "WorkBooks"), "Add");
    Worksheet = Get(Get(Workbook, "WorkSheets"), "Item", {Variant(1)});
    IsOpened = true;
    OpenError.clear();
  } catch (const Exception& e) {
    IsOpened = false;
    OpenError = e.Message();
  } catch (...) {
    IsOpened = false;
    OpenError.clear();
  }
}

void TrptExcel::SetVisible(bool Value) {
  if (IsOpened) Put(Excel, "Visible", {Variant(Value)});
}

// Letters of a column counted from 1, good for 1 to 702 (two letters). There is no zero digit, so
// multiples of 26 borrow from the first letter: 28 gives 28 / 26 = 1 and remainder 2, "AB"; 52
// gives 52 / 26 - 1 = 1 and "Z", "AZ".
std::string TrptExcel::ColumnName(int N) {
  auto letter = [](int I) { return std::string(1, static_cast<char>('A' + I - 1)); };
  if (N <= 26) return letter(N);
  const int first = N % 26 == 0 ? N / 26 - 1 : N / 26;
  return letter(first) + (N % 26 == 0 ? std::string("Z") : letter(N % 26));
}

std::string TrptExcel::CellAddress(int Column, int Row) { return ColumnName(Column) + IntToStr(Row); }

// The width is in characters, and the column is reached through its cell in row 1. A width outside
// 0 to 256 (both ends excluded) or a column from 256 on is skipped without a message, so that
// column keeps its default width.
void TrptExcel::SetColumnWidth(int Column, double Width) {
  if (Width > 0 && Width < 256 && Column < 256)
    Guard([&] { Put(Get(Worksheet, "Range", {Variant(CellAddress(Column, 1))}), "ColumnWidth", {Variant(Width)}); });
}

// Heights are in points and cut at 409, the tallest row a sheet allows; zero and negative heights
// leave the row alone.
void TrptExcel::SetRowHeight(int Row, double Height) {
  if (Height > 0)
    Guard([&] { Put(Get(Worksheet, "Rows", {Variant(Row)}), "RowHeight", {Variant(std::min(Height, 409.0))}); });
}

void TrptExcel::MergeRange() { Put(Range, "MergeCells", {Variant(true)}); }

// All settings share one Guard, so the first one that fails also skips those after it. Note the
// parameter order: bottom and top come before right and left.
void TrptExcel::SetPageSetup(TPrinterOrientation Orientation, double Bottom, double Top, double Right, double Left) {
  Guard([&] {
    Variant setup = Get(Get(Excel, "ActiveSheet"), "PageSetup");
    Put(setup, "LeftMargin", {Variant(Left)});
    Put(setup, "RightMargin", {Variant(Right)});
    Put(setup, "TopMargin", {Variant(Top)});
    Put(setup, "BottomMargin", {Variant(Bottom)});
    Put(Get(Worksheet, "PageSetup"), "Orientation", {Variant(Orientation == poLandscape ? 2 : 1)});
  });
}

// Clips the block to the columns the export uses: Column 250 with 10 columns reaches 260, so
// Columns becomes 255 - 250 = 5 and the range ends at column 254. Range is replaced only when at
// least one row and one column remain; otherwise it keeps its previous value.
void TrptExcel::SetRange(int Column, int Row, int Rows, int Columns) {
  if (Column + Columns >= 256) {
    Column = std::min(Column, 255);
    Columns = 255 - Column;
  }
  if (Rows > 0 && Columns > 0)
    Guard([&] {
      Range = Get(Worksheet, "Range",
                  {Variant(CellAddress(Column, Row)), Variant(CellAddress(Column + Columns - 1, Row + Rows - 1))});
    });
}

// The style "S" plus the index must already exist in the workbook; WriteCommon adds it under the
// same matrix index.
void TrptExcel::SetStyle(const std::string& Address, int StyleIndex) {
  if (!Address.empty())
    Guard([&] { Put(Get(Worksheet, "Range", {Variant(Address)}), "Style", {Variant("S" + IntToStr(StyleIndex))}); });
}

namespace {
// The border items of the sides, in the order they are set.
void XlsSetBorders(const Variant& Borders, TrptFrameTypes Sides) {
  // The numbers are the spreadsheet's own indexes for the outer edges of a range, so a merged or
  // multi-cell block gets its frame around the outside and not around each cell.
  const struct {
    TrptFrameType Side;
    int Item;
  } items[] = {{ftLeft, 7}, {ftRight, 10}, {ftTop, 8}, {ftBottom, 9}};
  for (const auto& i : items)
    if (Sides.Contains(i.Side)) Put(Get(Borders, "Item", {Variant(i.Item)}), "LineStyle", {Variant(1)});
}
}  // namespace

void TrptExcel::SetFrame(const std::string& Address, TrptFrameTypes Sides) {
  if (Sides.Empty() || Address.empty()) return;
  Guard([&] { XlsSetBorders(Get(Get(Get(Worksheet, "Range", {Variant(Address)}), "Cells"), "Borders"), Sides); });
}

// Works on the current Range and is not guarded, unlike SetFrame: an error here ends the export.
void TrptExcel::SetRangeFrame(TrptFrameTypes Sides) {
  if (Sides.Empty()) return;
  XlsSetBorders(Get(Get(Range, "Cells"), "Borders"), Sides);
}

// Applies one kind of formatting to a list of addresses with as few calls as possible, by joining
// neighbours of equal value. Value is a style index for kind 0, frame bits for kind 1 and unused
// for merges (kind 2). An unsorted list would still come out right, but with more calls, which is
// why the caller groups it first.
void TrptExcel::ApplyRanges(const std::vector<TrptExcelAddress>& List, int Kind, TrptProgress* Progress) {
  if (List.empty() || (Progress && Progress->Terminated())) return;
  if (Progress) Progress->Open(static_cast<int>(List.size()), rptGet("ProgressStyles") + " - " + IntToStr(Kind + 1), true, true);
  auto apply = [&](const std::string& Text, int Value) {
    if (Kind == 0) SetStyle(Text, Value);
    else if (Kind == 1) SetFrame(Text, rptFrameFromBits(Value));
    else Guard([&] { Put(Get(Worksheet, "Range", {Variant(Text)}), "MergeCells", {Variant(true)}); });
  };
  std::string text = List[0].Address;
  int value = List[0].Value;
  for (size_t i = 1; i < List.size(); ++i) {
    if (Progress) {
      Progress->Tick();
      if (Progress->Terminated()) return;
    }
    const TrptExcelAddress& a = List[i];
    // A range address given as text may hold at most 255 characters; the 1 counts the separator.
    // "A1" and "B2:C3" join to 2 + 1 + 5 = 8 characters, while an address that would pass the
    // limit starts a new group with the same value.
    if (a.Value == value && text.size() + 1 + a.Address.size() <= 255) {
      text += ListSeparator;
      text += a.Address;
      continue;
    }
    apply(text, value);
    text = a.Address;
    value = a.Value;
  }
  // The loop applies a group only when the next one begins, so the last group is still waiting
  // here.
  apply(text, value);
}

// Gives all rows the most frequent height in one call, then corrects only the rows that differ.
// Values in List are indexes into Heights, and so is Frequent. With heights 15, 15, 20, 15 that
// makes two calls: A1:A4 to 15 and A3 to 20.
void TrptExcel::SetRowHeights(const std::vector<TrptExcelAddress>& List, const std::vector<double>& Heights,
                              int Frequent, int Rows, TrptProgress* Progress) {
  if (List.empty() || (Progress && Progress->Terminated())) return;
  if (Progress) Progress->Open(static_cast<int>(List.size()), rptGet("ProgressRows") + " - 2", true, true);
  Put(Get(Worksheet, "Range", {Variant("A1:A" + IntToStr(Rows))}), "RowHeight", {Variant(Heights[Frequent])});
  std::string text = List[0].Address;
  int value = List[0].Value;
  auto apply = [&](const std::string& Text, int Value, bool Last) {
    if (Text.empty() || Value == Frequent) return;
    Guard([&] {
      Variant r = Get(Worksheet, "Range", {Variant(Text)});
      Put(Last ? Get(r, "Rows") : r, "RowHeight", {Variant(Heights[Value])});
    });
  };
  // An empty text means that no group is open. It is needed when the list starts with the frequent
  // height, whose rows are already done; apply ignores an empty text.
  if (value == Frequent) text.clear();
  for (size_t i = 1; i < List.size(); ++i) {
    if (Progress) {
      Progress->Tick();
      if (Progress->Terminated()) return;
    }
    const TrptExcelAddress& a = List[i];
    if (a.Value == Frequent) continue;
    if (a.Value == value && !text.empty()) {
      if (text.size() + 1 + a.Address.size() <= 255) {
        text += ListSeparator;
        text += a.Address;
      } else {
        apply(text, value, false);
        text = a.Address;
      }
      continue;
    }
    apply(text, value, false);
    text = a.Address;
    value = a.Value;
  }
  apply(text, value, true);
}

// Packs the sides into one number (left 1, right 2, top 4, bottom 8) so that frames can be sorted
// and compared like style indexes; left and top give 5. rptFrameFromBits undoes it, so both must
// use the same bits.
int rptFrameBits(TrptFrameTypes Sides) {
  return (Sides.Contains(ftLeft) ? 1 : 0) | (Sides.Contains(ftRight) ? 2 : 0) | (Sides.Contains(ftTop) ? 4 : 0) |
         (Sides.Contains(ftBottom) ? 8 : 0);
}

TrptFrameTypes rptFrameFromBits(int Bits) {
  TrptFrameTypes t;
  if (Bits & 1) t.Include(ftLeft);
  if (Bits & 2) t.Include(ftRight);
  if (Bits & 4) t.Include(ftTop);
  if (Bits & 8) t.Include(ftBottom);
  return t;
}

TrptXLSExport::TrptXLSExport(TComponent* AOwner) : TrptCustomExportFilter(AOwner) { rptAddExportTexts(); }
TrptXLSExport::TrptXLSExport(TUnregistered U) : TrptCustomExportFilter(U) { rptAddExportTexts(); }
TrptXLSExport::~TrptXLSExport() = default;

void TrptXLSExport::Publish(TPublisher<TrptXLSExport>& P) {
  P.Prop("ExportStyles", &TrptXLSExport::ExportStyles).Default(true);
  P.Prop("ExportPictures", &TrptXLSExport::ExportPictures).Default(true);
  P.Prop("MergeCells", &TrptXLSExport::MergeCells).Default(true);
  P.Prop("OpenExcelAfterExport", &TrptXLSExport::OpenExcelAfterExport).Default(false);
  P.Prop("ShowProgress", &TrptXLSExport::ShowProgress);
  P.Prop("Wysiwyg", &TrptXLSExport::Wysiwyg).Default(true);
  P.Prop("AsText", &TrptXLSExport::AsText);
  P.Prop("Background", &TrptXLSExport::Background);
  P.Prop("FastExport", &TrptXLSExport::FastExport);
  P.Prop("PageBreaks", &TrptXLSExport::PageBreaks);
}

std::string TrptXLSExport::GetMenuCaption() { return rptGet("XlsOLEexport"); }
int TrptXLSExport::ShowOptionsDialog() {
  TrptXLSExportDialog dlg(nullptr);
  // One list serves both directions, filling the check boxes from the fields and reading them
  // back, so a new option needs a single entry here.
  const std::vector<TrptExportBinding> b = {{dlg.StylesCB, &ExportStyles}, {dlg.PicturesCB, &ExportPictures}, {dlg.MergeCB, &MergeCells}, {dlg.WCB, &Wysiwyg}, {dlg.OpenExcelCB, &OpenExcelAfterExport}, {dlg.AsTextCB, &AsText}, {dlg.BackgrCB, &Background}, {dlg.FastExpCB, &FastExport}, {dlg.PageBreaksCB, &PageBreaks}};
  return rptRunExportDialog(
      this, &dlg, [&] { rptFillBindings(b); },
      [&] {
        dlg.ReadRange(this);
        rptReadBindings(b);
      },
      rptTextById(8009), rptTextById(8010), [](TSaveDialog& Save) {
        // The workbook is always written as ".xlsx" (Start): the dialog names and asks about that.
        Save.SetForceDefaultExt(true);
      });
}

// Tells whether a text may be stored as a number without changing what the reader sees. "0.5" and
// "-12" pass; "007" would lose its zeros, "1E5" would be shown differently, and "12 345" is not
// read to its end, so these stay text. Value may have been overwritten even when the result is
// false.
bool TrptXLSExport::IsNumberText(const std::string& Text, double& Value) {
  if (Text.empty()) return false;
  int digits = 0;
  for (char c : Text)
    if (c >= '0' && c <= '9') ++digits;
  // A cell number keeps 15 significant digits, so a 16-digit account or card number would have its
  // last digit changed.
  if (digits > 15) return false;
  size_t first = Text[0] == '-' ? 1 : 0;
  if (Text.size() > first + 1 && Text[first] == '0' && Text[first + 1] != '.') return false;  // leading zero
  char* end = nullptr;
  errno = 0;
  Value = std::strtod(Text.c_str(), &end);
  return end && *end == '\0' && errno == 0 && std::isfinite(Value) && Text.find_first_of("xXeEpP") == std::string::npos;
}

bool TrptXLSExport::Start() {
  if (FileName.empty()) return false;
  FileName = rptExportFullName(FileName, DefaultPath);
  // The workbook is written as an Excel 2007 (.xlsx) file, so the name says so: an old ".xls"
  // name gets the new extension.
  if (SameText(ExtractFileExt(FileName), ".xls")) FileName += "x";
  FFirstPage = true;
  FMatrix = std::make_unique<TrptIEMatrix>(UseFileCache, Report ? Report->EngineOptions()->TempDir : std::string());
  FMatrix->ShowProgress = ShowProgress;
  // The tallest row in matrix units: the writers divide heights by 1.315, and 537.835 / 1.315 =
  // 409, the cap in SetRowHeight. Change these three together.
  FMatrix->MaxCellHeight = 537.835;
  FMatrix->BackgroundImage = false;
  FMatrix->Background = Background;
  FMatrix->Inaccuracy = Wysiwyg ? 0.5 : 10;
  FMatrix->RotatedAsImage = false;
  FMatrix->DeleteHTMLTags = true;
  FMatrix->ExportNotPrintable = ExportNotPrintable;
  FExcel = std::make_unique<TrptExcel>();
  // A failed start is not reported yet; the pages are still collected and Finish raises the error.
  FExcel->Open();
  return true;
}

void TrptXLSExport::StartPage(TrptPage* Page, int) {
  // The whole report lands on one worksheet, which has one page setup, so the margins and
  // orientation of the first page stand for all pages.
  if (!FFirstPage) return;
  FFirstPage = false;
  auto* p = static_cast<TrptReportPage*>(Page);
  FPageLeft = p->LeftMargin * 2.6;
  FPageTop = p->TopMargin * 2.6;
  FPageRight = p->RightMargin * 2.6;
  FPageBottom = p->BottomMargin * 2.6;
  FOrientation = p->Orientation();
}

void TrptXLSExport::ExportObject(TrptComponent* Obj) {
  auto* v = dynamic_cast<TrptView*>(Obj);
  // Memos go in regardless of the options; other views are exported as pictures and depend on
  // ExportPictures.
  if (v && FMatrix && (dynamic_cast<TrptCustomMemoView*>(v) || ExportPictures)) FMatrix->AddObject(v);
}

void TrptXLSExport::FinishPage(TrptPage* Page, int) {
  auto* p = static_cast<TrptReportPage*>(Page);
  if (FMatrix)
    FMatrix->AddPage(p->Orientation(), p->Width(), p->Height(), p->LeftMargin, p->TopMargin, p->RightMargin,
                     p->BottomMargin);
}

void TrptXLSExport::OpenProgress(int Max, const std::string& Text) {
  if (FProgress) FProgress->Open(Max, Text, true, true);
}

// Cancelling is possible only with a progress window; without one this is false. It merely ends
// the loops early and raises nothing, so Finish still carries on to its saving step.
bool TrptXLSExport::Cancelled() const { return FProgress && FProgress->Terminated(); }

// The cell text of an object: its lines without CR and without trailing LF.
namespace {
std::string XlsCellText(TrptIEMObject* O) {
  std::string text;
  // A line break inside a cell is a lone LF, so "a\r\nb\r\n" becomes "a\nb"; a trailing LF would
  // show as an empty line.
  for (char ch : rptMemoText(O->Memo.get()))
    if (ch != '\r') text += ch;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The results are the spreadsheet's alignment constants; an alignment without a case of its own
// becomes left, as top does in XlsVAlign.
int XlsHAlign(TrptHAlign A) {
  switch (A) {
    case haRight: return -4152;
    case haCenter: return -4108;
    case haBlock: return -4130;
    default: return -4131;
  }
}

int XlsVAlign(TrptVAlign A) { return A == vaBottom ? -4107 : A == vaCenter ? -4108 : -4160; }

}  // namespace

// Pastes the image at the current Range, which the caller sets first. Counter is the number of
// pictures on the sheet so far and doubles as the index of the one just pasted, so it must start
// at 0 and grow only for an object that has an image.
void TrptXLSExport::PasteImage(TrptIEMObject* Obj, int& Counter, bool Nudge) {
  if (!Obj->Image) return;
  ++Counter;
  Clipboard()->SetBitmap(Obj->Image.get());
  try {
    DispInvoke(FExcel->Range, "PasteSpecial", DISPATCH_METHOD, {EmptyParam(), EmptyParam(), EmptyParam(), EmptyParam()});
  } catch (...) {
    Clipboard()->Clear();
    throw;
  }
  // The picture was only lent to the clipboard for the paste.
  Clipboard()->Clear();
  Variant pic = Get(FExcel->Worksheet, "Pictures", {Variant(Counter)});
  if (Nudge) {
    Put(pic, "Left", {Variant(Get(pic, "Left").AsFloat() + 1)});
    Put(pic, "Top", {Variant(Get(pic, "Top").AsFloat() + 1)});
  }
  // Both sides use the same divisor, which keeps the proportions: 276 x 138 pixels become 200 x
  // 100.
  Put(pic, "Width", {Variant(Obj->Image->Width() / 1.38)});
  Put(pic, "Height", {Variant(Obj->Image->Height() / 1.38)});
}

// Column widths and styles, shared by both writers (rows are each writer's own).
void TrptXLSExport::WriteCommon(bool Fast) {
  TrptIEMatrix* m = FMatrix.get();
  TrptExcel* x = FExcel.get();
  OpenProgress(m->Width - 1, rptGet("ProgressColumns"));
  // Column c lies between grid positions c - 1 and c, so Width positions make Width - 1 columns.
  // Positions 80 and 160 give (160 - 80) / 8 = 10 characters.
  for (int c = 1; c < m->Width && !Cancelled(); ++c) {
    x->SetColumnWidth(c, (m->GetXPosById(c) - m->GetXPosById(c - 1)) / 8);
    if (FProgress) FProgress->Tick();
  }
  OpenProgress(m->StylesCount() - 1, rptGet("ProgressStyles"));
  Variant styles = Get(Get(x->Excel, "ActiveWorkbook"), "Styles");
  for (int n = 0; n < m->StylesCount() && !Cancelled(); ++n) {
    TrptIEMStyle* st = m->GetStyleById(n);
    Variant s = Get(styles, "Add", {Variant("S" + IntToStr(n))});
    Variant font = Get(s, "Font");
    const TFontStyles fs = st->Font->Style();
    Put(font, "Bold", {Variant(fs.Contains(fsBold))});
    Put(font, "Italic", {Variant(fs.Contains(fsItalic))});
    Put(font, "Underline", {Variant(fs.Contains(fsUnderline))});
    Put(font, "Name", {Variant(st->Font->Name())});
    Put(font, "Size", {Variant(st->Font->Size())});
    Put(font, "Color", {Variant(static_cast<int>(st->Font->Color()))});
    // Passing through the unsigned type keeps a colour with its top bit set positive: 0x80000005
    // goes out as 2147483653, not as a negative number.
    Put(Get(s, "Interior"), "Color", {Variant(static_cast<int64_t>(static_cast<uint32_t>(st->Color)))});
    if (Fast) {
      // The spreadsheet takes angles from -90 to 90, so 45 is passed on unchanged and 315 becomes
      // -45. Angles from 91 to 269 have no counterpart and leave the style's orientation at its
      // default.
      if (st->Rotation >= 1 && st->Rotation <= 90) Put(s, "Orientation", {Variant(st->Rotation)});
      else if (st->Rotation >= 270 && st->Rotation <= 359) Put(s, "Orientation", {Variant(st->Rotation - 360)});
    }
    Put(s, "VerticalAlignment", {Variant(XlsVAlign(st->VAlign))});
    Put(s, "HorizontalAlignment", {Variant(XlsHAlign(st->HAlign))});
    // Lets the window handle its input during the loop, so that a press on cancel is noticed by
    // the next Cancelled test.
    if (Application()) Application()->ProcessMessages();
    if (FProgress) FProgress->Tick();
  }
}

void TrptXLSExport::WriteCellByCell() {
  TrptIEMatrix* m = FMatrix.get();
  TrptExcel* x = FExcel.get();
  x->SetPageSetup(FOrientation, FPageBottom, FPageTop, FPageRight, FPageLeft);
  OpenProgress(m->Height - 1, rptGet("ProgressRows"));
  int k = 0;
  for (int r = 1; r < m->Height && !Cancelled(); ++r) {
    x->SetRowHeight(r, (m->GetYPosById(r) - m->GetYPosById(r - 1)) / 1.315);
    // k is the next page break still to be placed. It moves on by at most one per row, so the
    // breaks have to come in rising order.
    if (PageBreaks && k < m->PagesCount() && m->GetPageBreak(k) <= m->GetYPosById(r)) {
      Put(Get(x->Worksheet, "Rows", {Variant(r + 2)}), "PageBreak", {Variant(-4135)});
      ++k;
    }
    if (FProgress) FProgress->Tick();
  }
  // Has to come before the object loop, which assigns the styles created here by name.
  WriteCommon(false);
  OpenProgress(m->Height, rptGet("ProgressObjects"));
  // Same rows and columns as the range it is written to at the end, counted from 0 here and from 1
  // in WriteFast; the indexes given to PutElement follow the bounds. Elements not filled stay
  // empty cells.
  Variant values = VarArrayCreate({0, std::max(m->Height - 1, 0), 0, std::max(m->Width - 1, 0)}, varVariant);
  int pictures = 0;
  for (int i = 1; i <= m->Height && !Cancelled(); ++i) {
    for (int j = 1; j <= m->Width; ++j) {
      const int idx = m->GetCell(j - 1, i - 1);
      if (idx < 0) continue;
      TrptIEMObject* o = m->GetObjectById(idx);
      // An object covering several cells is met again at each of them. The scan runs by rows from
      // the left, so the first meeting is its top left cell, and Counter marks it as done.
      // Counters are not reset here, so a second pass over the same matrix would place nothing.
      if (o->Counter != 0) continue;
      o->Counter = 1;
      int ox, oy, dx, dy;
      m->GetObjectPos(idx, ox, oy, dx, dy);
      x->SetRange(j, i, dy, dx);
      if (o->IsText) {
        if (ExportStyles) Put(x->Range, "Style", {Variant("S" + IntToStr(o->StyleIndex))});
        if (MergeCells && dx * dy > 1) x->MergeRange();
        // The frame follows the style because assigning a style also resets the borders of the
        // range.
        if (ExportStyles && o->Style) x->SetRangeFrame(o->Style->FrameTyp);
        const std::string text = XlsCellText(o);
        double number = 0;
        values.PutElement({i - 1, j - 1}, !AsText && IsNumberText(text, number) ? Variant(number) : Variant(text));
      } else {
        PasteImage(o, pictures, false);
      }
    }
    if (FProgress) FProgress->Tick();
  }
  x->SetRange(1, 1, m->Height, m->Width);
  // One assignment sends the whole array, instead of one automation call per cell.
  Put(x->Range, "Value", {values});
  Put(Get(x->Worksheet, "Cells"), "WrapText", {Variant(true)});
}

void TrptXLSExport::WriteFast() {
  TrptIEMatrix* m = FMatrix.get();
  TrptExcel* x = FExcel.get();
  x->SetPageSetup(FOrientation, FPageBottom, FPageTop, FPageRight, FPageLeft);
  OpenProgress(m->Height - 1, rptGet("ProgressRows") + " - 1");
  // Row heights in quarter points, grouped into ranges of equal height.
  std::vector<double> heights;
  std::vector<int> counts;
  int frequent = -1;
  std::vector<TrptExcelAddress> rows;
  int k = 0, runStart = 0, runIndex = -1;
  // Ends the current run of equal rows at Last. Heights 15, 15, 20, 15 give "A1:A2" with index 0,
  // "A3" with index 1 and, from the final call, "A4:A4" with index 0. Before the first row
  // runIndex is -1 and nothing is stored.
  auto closeRun = [&](int Last, bool End) {
    if (runIndex < 0) return;
    TrptExcelAddress a;
    a.Address = Last == runStart && !End ? "A" + IntToStr(runStart) : "A" + IntToStr(runStart) + ":A" + IntToStr(Last);
    a.Value = runIndex;
    rows.push_back(std::move(a));
  };
  // The lists are grouped by value, in the order their entries came within each value (a
  // stable sort once the list is whole: inserting each entry in its place moved the rest of the
  // list every time, which made a sheet of many rows quadratic).
  auto byValue = [](std::vector<TrptExcelAddress>& List) {
    std::stable_sort(List.begin(), List.end(),
                     [](const TrptExcelAddress& A, const TrptExcelAddress& B) { return A.Value < B.Value; });
  };
  for (int r = 1; r < m->Height && !Cancelled(); ++r) {
    // Rounding lets nearly equal rows share one entry: a difference of 20 gives 20 / 1.315 * 4 =
    // 60.8, rounded to 61, which is 15.25 points.
    const double h = std::round((m->GetYPosById(r) - m->GetYPosById(r - 1)) / 1.315 * 4) / 4;
    auto found = std::find(heights.begin(), heights.end(), h);
    int index = static_cast<int>(found - heights.begin());
    if (found == heights.end()) {
      heights.push_back(h);
      counts.push_back(1);
    } else {
      ++counts[static_cast<size_t>(index)];
    }
    // Keeps the leader up to date while counting, so no second pass is needed; on a tie the
    // earlier leader stays.
    if (frequent < 0 || counts[static_cast<size_t>(index)] > counts[static_cast<size_t>(frequent)]) frequent = index;
    if (index != runIndex) {
      closeRun(r - 1, false);
      runStart = r;
      runIndex = index;
    }
    if (PageBreaks && k < m->PagesCount() && m->GetPageBreak(k) <= m->GetYPosById(r)) {
      Put(Get(x->Worksheet, "Rows", {Variant(r + 2)}), "PageBreak", {Variant(-4135)});
      ++k;
    }
    if (FProgress) FProgress->Tick();
  }
  closeRun(m->Height - 1, true);
  byValue(rows);
  if (frequent >= 0) x->SetRowHeights(rows, heights, frequent, m->Height, FProgress.get());
  WriteCommon(true);
  OpenProgress(m->Height, rptGet("ProgressObjects"));
  Variant values = VarArrayCreate({1, std::max(m->Height, 1), 1, std::max(m->Width, 1)}, varVariant);
  std::vector<TrptExcelAddress> styles, frames, merges;
  int pictures = 0;
  for (int i = 1; i <= m->Height && !Cancelled(); ++i) {
    for (int j = 1; j <= m->Width; ++j) {
      const int idx = m->GetCell(j - 1, i - 1);
      if (idx < 0) continue;
      TrptIEMObject* o = m->GetObjectById(idx);
      if (o->Counter != 0) continue;
      o->Counter = 1;
      int ox, oy, dx, dy;
      m->GetObjectPos(idx, ox, oy, dx, dy);
      // The address covers the whole block: column 2, row 3 with dx 2 and dy 3 gives "B3:C5". A
      // single cell gets the short form, which leaves room for more addresses per call.
      const std::string addr = dx * dy > 1 ? TrptExcel::CellAddress(j, i) + ":" + TrptExcel::CellAddress(j + dx - 1, i + dy - 1)
                                           : TrptExcel::CellAddress(j, i);
      if (o->IsText) {
        if (ExportStyles) styles.push_back({addr, o->StyleIndex});
        if (MergeCells && dx * dy > 1) merges.push_back({addr, 0});
        if (ExportStyles && o->Style && !o->Style->FrameTyp.Empty())
          frames.push_back({addr, rptFrameBits(o->Style->FrameTyp)});
        const std::string text = XlsCellText(o);
        double number = 0;
        values.PutElement({i, j}, !AsText && IsNumberText(text, number) ? Variant(number) : Variant(text));
      } else {
        x->SetRange(j, i, dy, dx);
        PasteImage(o, pictures, true);
      }
    }
    if (FProgress) FProgress->Tick();
  }
  byValue(styles);
  byValue(frames);
  // Styles go first, since they would wipe borders set earlier. The merges need no sorting because
  // they all carry the value 0.
  x->ApplyRanges(styles, 0, FProgress.get());
  x->ApplyRanges(frames, 1, FProgress.get());
  if (MergeCells) x->ApplyRanges(merges, 2, FProgress.get());
  x->SetRange(1, 1, m->Height, m->Width);
  Put(x->Range, "Value", {values});
  Put(Get(x->Worksheet, "Cells"), "WrapText", {Variant(true)});
  FProgress.reset();
}

// Closes without saving and quits. Each step has its own Guard, so a failed Close does not keep
// the program running.
void TrptXLSExport::DropWorkbook() {
  if (FExcel && FExcel->IsOpened) {
    Guard([&] { DispInvoke(FExcel->Workbook, "Close", DISPATCH_METHOD, {Variant(false)}); });
    Guard([&] { DispInvoke(FExcel->Excel, "Quit", DISPATCH_METHOD); });
  }
  FExcel.reset();
}

void TrptXLSExport::Finish() {
  if (!FMatrix) return;
  if (Failed) {
    // The pages broke off: the workbook built so far is dropped, never written (letting go of
    // an unsaved workbook writes it into the spreadsheet folder).
    DropWorkbook();
    FMatrix.reset();
    return;
  }
  try {
    // The matrix has to be prepared before its Width, Height, cells and styles are read below.
    FMatrix->Prepare();
    if (!FExcel->IsOpened)
      throw Exception("The spreadsheet program cannot be started" +
                      (FExcel->OpenError.empty() ? std::string() : ": " + FExcel->OpenError));
    if (ShowProgress) FProgress = std::make_unique<TrptProgress>(nullptr);
    if (FMatrix->Width > 0 && FMatrix->Height > 0) {
      if (FastExport) WriteFast();
      else WriteCellByCell();
    }
    FProgress.reset();
    FExcel->SetRange(1, 1, 1, 1);
    Guard([&] { DispInvoke(FExcel->Range, "Select", DISPATCH_METHOD); });
    if (OpenExcelAfterExport) FExcel->SetVisible(true);
    // A workbook that could not be saved is reported, not passed over as done.
    std::string saveError;
    try {
      std::string name = FileName;
      // The spreadsheet program is a separate process with its own current folder, so a bare file
      // name is completed with the folder of this process.
      if (ExtractFilePath(name).empty()) name = IncludeTrailingPathDelimiter(GetCurrentDir()) + name;
      DispInvoke(FExcel->Workbook, "SaveAs", DISPATCH_METHOD,
                 {Variant(name), Variant(-4143), EmptyParam(), EmptyParam(), EmptyParam(), EmptyParam(), Variant(1),
                  EmptyParam(), EmptyParam(), EmptyParam()});
    } catch (const Exception& e) {
      saveError = e.Message();
    }
    Guard([&] { Put(Get(FExcel->Excel, "Application"), "DisplayAlerts", {Variant(true)}); });
    Guard([&] { Put(Get(FExcel->Excel, "Application"), "ScreenUpdating", {Variant(true)}); });
    // When the user wants to see the result, the program is left running and visible; otherwise it
    // is told to quit and its reference is let go at once.
    if (!OpenExcelAfterExport) {
      Guard([&] { DispInvoke(FExcel->Excel, "Quit", DISPATCH_METHOD); });
      FExcel->Excel.Clear();
    }
    if (!saveError.empty()) rptExportFailed(this, saveError);
    else if (const std::string cut = LastSpreadsheetCutMessage(); !cut.empty())
      // The workbook stays with the first part of each such text, but the export is no success:
      // the user is told which cells lost the rest and how many characters they kept.
      rptExportFailed(this, cut);
  } catch (const Exception& e) {
    // The progress window goes away before the error is reported, and the workbook is dropped
    // after that.
    FProgress.reset();
    rptExportFailed(this, e.Message());
    DropWorkbook();  // half written: not to be kept anywhere
  }
  FExcel.reset();
  FMatrix.reset();
}
