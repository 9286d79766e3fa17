// The SpreadsheetML export filter.
#include "report/output/rptexportxml.h"

#include <memory>

#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/rtl/automation.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strutils.h"
#include "platform/rtl/xmltext.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "report/output/rptexportmatrix.h"
#include "report/output/rptexportpdf.h"
#include "platform/vcl/stdctrls.h"
#include "report/output/rptexportdialogs.h"
#include "report/output/rptexptexts.h"
#include "report/output/rptprogress.h"

// Collects the report's views in a cell matrix and writes that matrix as one SpreadsheetML
// workbook with a single worksheet. Start creates the matrix, StartPage keeps the first page's
// margins and orientation, ExportObject and FinishPage pass on objects and page settings, and
// Finish prepares the matrix, has it written and releases it. Output goes to the caller's Stream
// when there is one, otherwise to a temporary file that is committed once it is complete.
ORV_CLASS_IMPL(TrptXMLExport, TrptCustomExportFilter)

namespace {

// Nothing is escaped here, so callers pass values through XmlAttr or CellString first.
void XmlOutLn(TStream* S, const std::string& Text) {
  std::string t = Text + "\r\n";
  S->WriteBuffer(t.data(), static_cast<int64_t>(t.size()));
}

// Fifteen significant digits without trailing zeros: 100 / 1.376 comes out as 72.6744186046512.
std::string G(double V) {
  char b[64];
  std::snprintf(b, sizeof b, "%.15g", V);
  return b;
}

// Report data may hold what XML 1.0 cannot write, not even as references: control characters
// other than tab and line ends (GS in GS1 data, VT, FF, SOH ...), U+FFFE and U+FFFF, bytes that
// are no UTF-8. Each becomes U+FFFD (XmlSafeText), so the document stays well formed and the
// place of the character shows.

std::string XmlAttr(const std::string& S) {
  // Going byte by byte leaves multibyte UTF-8 sequences whole, because their bytes never equal the
  // ASCII characters tested here.
  std::string o;
  for (char c : XmlSafeText(S)) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      default: o += c;
    }
  }
  return o;
}

// A cell string: "&" first, then digits and line ends as character references, then the
// quotation mark and the angle brackets.
std::string CellString(const std::string& S) {
  // Ampersands need a pass of their own: the second pass adds references that start with "&", and
  // escaping those afterwards would make them show as literal text.
  std::string a;
  for (char c : XmlSafeText(S)) a += c == '&' ? std::string("&amp;") : std::string(1, c);
  std::string b;
  for (size_t i = 0; i < a.size(); ++i) {
    const char c = a[i];
    // The reference holds the decimal character code, so "5" becomes "&#53;".
    if (c >= '0' && c <= '9') b += "&#" + IntToStr(c) + ";";
    else if (c == '\r' && i + 1 < a.size() && a[i + 1] == '\n') {
      // The pair gives one line feed, so "A", CR LF, "B" becomes "A&#10;B". A CR or LF on its own
      // is copied unchanged.
      b += "&#10;";
      ++i;
    } else if (c == '"') b += "&quot;";
    else if (c == '<') b += "&lt;";
    else if (c == '>') b += "&gt;";
    else b += c;
  }
  return b;
}

}  // namespace

TrptXMLExport::TrptXMLExport(TComponent* AOwner) : TrptCustomExportFilter(AOwner) {
  // Both constructors register the texts, because the menu caption and the options dialog look
  // them up by key or number.
  rptAddExportTexts();
  Creator = "Orvanta Report\xC2\xAE";
}
TrptXMLExport::TrptXMLExport(TUnregistered U) : TrptCustomExportFilter(U) {
  rptAddExportTexts();
  Creator = "Orvanta Report\xC2\xAE";
}
TrptXMLExport::~TrptXMLExport() = default;

void TrptXMLExport::Publish(TPublisher<TrptXMLExport>& P) {
  P.Prop("ExportStyles", &TrptXMLExport::ExportStyles);
  P.Prop("ExportPageBreaks", &TrptXMLExport::ExportPageBreaks);
  P.Prop("OpenExcelAfterExport", &TrptXMLExport::OpenExcelAfterExport);
  P.Prop("ShowProgress", &TrptXMLExport::ShowProgress);
  P.Prop("Wysiwyg", &TrptXMLExport::Wysiwyg);
  P.Prop("Background", &TrptXMLExport::Background).Default(false);
  P.Prop("Creator", &TrptXMLExport::Creator);
}

std::string TrptXMLExport::GetMenuCaption() { return rptGet("XlsXMLexport"); }

int TrptXMLExport::ShowOptionsDialog() {
  TrptXMLExportDialog dlg(nullptr);
  // One list serves both filling the boxes and reading them back, so an option added here takes
  // part in both directions. ShowProgress and Creator have no pair in it.
  const std::vector<TrptExportBinding> b = {{dlg.StylesCB, &ExportStyles}, {dlg.PageBreaksCB, &ExportPageBreaks}, {dlg.WCB, &Wysiwyg}, {dlg.OpenExcelCB, &OpenExcelAfterExport}, {dlg.BackgrCB, &Background}};
  return rptRunExportDialog(
      this, &dlg, [&] { rptFillBindings(b); },
      [&] {
        dlg.ReadRange(this);
        rptReadBindings(b);
      },
      rptTextById(8105), rptTextById(8106));
}

bool TrptXMLExport::Start() {
  // There must be a file name or a stream to write to; otherwise the export is refused before a
  // matrix is created.
  if (FileName.empty() && !Stream) return false;
  FileName = rptExportFullName(FileName, DefaultPath);
  // Set again for each export, so that a filter used twice takes the margins of the new report.
  FFirstPage = true;
  FMatrix = std::make_unique<TrptIEMatrix>(UseFileCache, Report ? Report->EngineOptions()->TempDir : std::string());
  FMatrix->ShowProgress = ShowProgress;
  // Divided by 1.376, as WriteWorkbook does with row heights, this is 409, the row height limit of
  // Excel in points.
  FMatrix->MaxCellHeight = 562.784;
  FMatrix->Background = Background;
  FMatrix->BackgroundImage = false;
  FMatrix->ExportNotPrintable = ExportNotPrintable;
  FMatrix->Inaccuracy = Wysiwyg ? 0.5 : 10;
  FMatrix->DeleteHTMLTags = true;
  return true;
}

void TrptXMLExport::StartPage(TrptPage* Page, int) {
  // The single worksheet has one page setup, so the first page decides it and later pages with
  // other margins or orientation do not change it.
  if (!FFirstPage) return;
  FFirstPage = false;
  auto* p = static_cast<TrptReportPage*>(Page);
  FBottom = p->BottomMargin;
  FLeft = p->LeftMargin;
  FRight = p->RightMargin;
  FTop = p->TopMargin;
  FOrientation = p->Orientation();
}

void TrptXMLExport::ExportObject(TrptComponent* Obj) {
  // Components that are not views are skipped, and so is everything when there is no matrix.
  if (auto* v = dynamic_cast<TrptView*>(Obj); v && FMatrix) FMatrix->AddObject(v);
}

void TrptXMLExport::FinishPage(TrptPage* Page, int) {
  auto* p = static_cast<TrptReportPage*>(Page);
  // Unlike StartPage, this passes on the settings of each page, so pages of different size or
  // orientation reach the matrix with their own values.
  if (FMatrix)
    FMatrix->AddPage(p->Orientation(), p->Width(), p->Height(), p->LeftMargin, p->TopMargin, p->RightMargin,
                     p->BottomMargin);
}

// Writes in document order, because the stream is never rewound: properties, styles, columns,
// rows, page setup, page breaks. The row loop collects the breaks that the last section needs. It
// also marks objects as written through their Counter, so a matrix serves for one pass only.
void TrptXMLExport::WriteWorkbook(TStream* S) {
  TrptIEMatrix* m = FMatrix.get();
  XmlOutLn(S, "<?xml version=\"1.0\"?>");
  // On Windows this instruction makes Office open the XML file in Excel instead of treating it as
  // plain XML.
  XmlOutLn(S, "<?mso-application progid=\"Excel.Sheet\"?>");
  XmlOutLn(S, "<?rp-application created=\"" + XmlAttr(Creator) + "\"?>");
  XmlOutLn(S, "<?rp-application homesite=\"https://orvanta.invalid\"?>");
  XmlOutLn(S, "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"");
  XmlOutLn(S, " xmlns:o=\"urn:schemas-microsoft-com:office:office\"");
  XmlOutLn(S, " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"");
  XmlOutLn(S, " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"");
  XmlOutLn(S, " xmlns:html=\"http://www.w3.org/TR/REC-html40\">");
  XmlOutLn(S, "<DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">");
  // Without a report the title and author are empty and the version is "...", the same text that
  // four empty version parts would give.
  TrptReportOptions* ro = Report ? Report->ReportOptions() : nullptr;
  XmlOutLn(S, "<Title>" + XmlAttr(ro ? ro->Name : std::string()) + "</Title>");
  XmlOutLn(S, "<Author>" + XmlAttr(ro ? ro->Author : std::string()) + "</Author>");
  char when[40];
  std::time_t now = std::time(nullptr);
  std::tm tmv{};
  localtime_r(&now, &tmv);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tmv);
  XmlOutLn(S, std::string("<Created>") + when + "</Created>");
  XmlOutLn(S, "<Version>" +
               XmlAttr(ro ? ro->VersionMajor + "." + ro->VersionMinor + "." + ro->VersionRelease + "." + ro->VersionBuild
                          : std::string("...")) +
               "</Version>");
  XmlOutLn(S, "</DocumentProperties>");
  XmlOutLn(S, "<ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\">");
  XmlOutLn(S, "<ProtectStructure>False</ProtectStructure>");
  XmlOutLn(S, "<ProtectWindows>False</ProtectWindows>");
  XmlOutLn(S, "</ExcelWorkbook>");
  if (ExportStyles) {
    XmlOutLn(S, "<Styles>");
    // The style's index becomes its ID ("s0", "s1" and so on). Cells build their ss:StyleID from
    // the same index, so both places must keep the same form.
    for (int n = 0; n < m->StylesCount(); ++n) {
      TrptIEMStyle* st = m->GetStyleById(n);
      XmlOutLn(S, "<Style ss:ID=\"s" + IntToStr(n) + "\">");
      std::string f = "<Font ss:FontName=\"" + XmlAttr(st->Font->Name()) + "\" ss:Size=\"" +
                      IntToStr(st->Font->Size()) + "\" ss:Color=\"" + rptColorToHex(st->Font->Color()) + "\"";
      if (st->Font->Style().Contains(fsBold)) f += " ss:Bold=\"1\"";
      if (st->Font->Style().Contains(fsItalic)) f += " ss:Italic=\"1\"";
      if (st->Font->Style().Contains(fsUnderline)) f += " ss:Underline=\"Single\"";
      XmlOutLn(S, f + "/>");
      XmlOutLn(S, "<Interior ss:Color=\"" + rptColorToHex(st->Color) + "\" ss:Pattern=\"Solid\"/>");
      const char* h = st->HAlign == haRight ? "Right" : st->HAlign == haCenter ? "Center" : st->HAlign == haBlock ? "Justify" : "Left";
      const char* v = st->VAlign == vaBottom ? "Bottom" : st->VAlign == vaCenter ? "Center" : "Top";
      std::string rot;
      // ss:Rotate accepts -90 to 90. An angle of 45 stays 45, 270 becomes -90 and 359 becomes -1;
      // 0 and the angles from 91 to 269 write no attribute.
      if (st->Rotation >= 1 && st->Rotation <= 90) rot = " ss:Rotate=\"" + IntToStr(st->Rotation) + "\"";
      else if (st->Rotation >= 270 && st->Rotation <= 359) rot = " ss:Rotate=\"" + IntToStr(st->Rotation - 360) + "\"";
      XmlOutLn(S, std::string("<Alignment ss:Horizontal=\"") + h + "\" ss:Vertical=\"" + v + "\" ss:WrapText=\"1\"" + rot +
                   "/>");
      XmlOutLn(S, "<Borders>");
      const std::pair<TrptFrameType, const char*> sides[] = {
          {ftLeft, "Left"}, {ftRight, "Right"}, {ftTop, "Top"}, {ftBottom, "Bottom"}};
      // Only two line weights are used: a frame width above 1 gives weight 3, anything else weight
      // 1.
      for (const auto& sd : sides)
        if (st->FrameTyp.Contains(sd.first))
          XmlOutLn(S, std::string("<Border ss:Position=\"") + sd.second + "\" ss:LineStyle=\"Continuous\" ss:Weight=\"" +
                       (st->FrameWidth > 1 ? "3" : "1") + "\" ss:Color=\"" + rptColorToHex(st->FrameColor) + "\"/>");
      XmlOutLn(S, "</Borders>");
      XmlOutLn(S, "</Style>");
    }
    XmlOutLn(S, "</Styles>");
  }
  XmlOutLn(S, "<Worksheet ss:Name=\"Page 1\">");
  XmlOutLn(S, "<Table ss:ExpandedColumnCount=\"" + IntToStr(m->Width) + "\" ss:ExpandedRowCount=\"" + IntToStr(m->Height) +
               "\" x:FullColumns=\"1\" x:FullRows=\"1\">");
  // A column is the gap between two neighbouring positions, so four positions give three columns.
  // Dividing by 1.376 yields points: positions 0 and 137.6 make a column 100 wide.
  for (int j = 1; j < m->Width; ++j)
    XmlOutLn(S, "<Column ss:AutoFitWidth=\"0\" ss:Width=\"" + G((m->GetXPosById(j) - m->GetXPosById(j - 1)) / 1.376) +
                 "\"/>");
  std::vector<int> breaks;
  int k = 0;
  // A cancel ends the rows before the next one starts, so the file stays well-formed.
  std::unique_ptr<TrptProgress> progress;
  if (ShowProgress) {
    progress = std::make_unique<TrptProgress>(nullptr);
    // The bar counts pages, not rows; it advances when the row loop passes a page break.
    progress->Open(m->PagesCount(), "Exporting pages", true, true);
  }
  // Rows are gaps as well, so the loop stops one short of the last position, which only serves as
  // the lower edge of the last row.
  for (int r = 0; r + 1 < m->Height; ++r) {
    if (progress && progress->Terminated()) break;
    XmlOutLn(S, "<Row ss:Height=\"" + G((m->GetYPosById(r + 1) - m->GetYPosById(r)) / 1.376) + "\">");
    // Breaks are taken in order, at most one per row. If row 40, counted from 0, is the first
    // whose top has reached break 0, then 41 is stored and the search goes on with break 1.
    if (k < m->PagesCount() && m->GetPageBreak(k) <= m->GetYPosById(r)) {
      ++k;
      breaks.push_back(r + 1);
      if (progress) progress->Tick();
    }
    for (int i = 0; i < m->Width; ++i) {
      // A negative index means that no object covers this position; it is written as an empty
      // cell.
      const int idx = m->GetCell(i, r);
      if (idx < 0) {
        XmlOutLn(S, "<Cell ss:Index=\"" + IntToStr(i + 1) + "\" />");
        continue;
      }
      TrptIEMObject* o = m->GetObjectById(idx);
      // An object spanning several cells is found at each of them but may be written only once.
      // Scanning row by row, the first hit is its top left cell. Skipped cells shift nothing,
      // because each written cell names its column in ss:Index.
      if (o->Counter != 0) continue;
      o->Counter = 1;
      // Objects without text are marked as done too, but leave no cell in the file.
      if (!o->IsText) continue;
      int x, y, dx, dy;
      m->GetObjectPos(idx, x, y, dx, dy);
      std::string c = "<Cell ss:Index=\"" + IntToStr(i + 1) + "\" ";
      // The merge attributes count the cells added to the first one: a span of 3 columns is
      // written as ss:MergeAcross 2, and a span of 1 needs no attribute.
      if (dx >= 2) c += "ss:MergeAcross=\"" + IntToStr(dx - 1) + "\" ";
      if (dy >= 2) c += "ss:MergeDown=\"" + IntToStr(dy - 1) + "\" ";
      // With ExportStyles off there is no Styles section, and a style reference would point to
      // nothing.
      if (ExportStyles && o->StyleIndex >= 0) c += "ss:StyleID=\"s" + IntToStr(o->StyleIndex) + "\" ";
      XmlOutLn(S, c + ">");
      std::string text = rptMemoText(o->Memo.get());
      // Drops a single closing line end, which would otherwise show as an empty last line in the
      // cell. Of two closing line ends one remains.
      if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
      // The display format alone does not decide: "1250.50" goes in as a number, while "1,250.50"
      // stays a string and keeps its formatted look.
      bool number = o->DisplayFormat->Kind == fkNumeric;
      for (char ch : text)
        if (!((ch >= '0' && ch <= '9') || ch == '.')) number = false;
      // An empty text has passed the character check without being tested, so it is sent to the
      // string branch here.
      if (number && !text.empty()) {
        XmlOutLn(S, "<Data ss:Type=\"Number\">" + text + "</Data>");
      } else {
        XmlOutLn(S, "<Data ss:Type=\"String\">" + CellString(text) + "</Data>");
      }
      XmlOutLn(S, "</Cell>");
    }
    XmlOutLn(S, "</Row>");
  }
  XmlOutLn(S, "</Table>");
  XmlOutLn(S, "<WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\">");
  XmlOutLn(S, "<PageSetup>");
  if (FOrientation == poLandscape) XmlOutLn(S, "<Layout x:Orientation=\"Landscape\"/>");
  // Excel takes margins in inches; a stored margin of 13.3 is written as 0.5.
  XmlOutLn(S, "<PageMargins x:Bottom=\"" + G(FBottom / 26.6) + "\" x:Left=\"" + G(FLeft / 26.6) + "\" x:Right=\"" +
               G(FRight / 26.6) + "\" x:Top=\"" + G(FTop / 26.6) + "\"/>");
  XmlOutLn(S, "</PageSetup>");
  XmlOutLn(S, "</WorksheetOptions>");
  if (ExportPageBreaks) {
    XmlOutLn(S, "<PageBreaks xmlns=\"urn:schemas-microsoft-com:office:excel\">");
    XmlOutLn(S, "<RowBreaks>");
    // At most one break fewer than there are pages is written, so three pages give two at most.
    // After a cancel the list holds just the breaks of the rows already written.
    for (size_t i = 0; i < breaks.size() && static_cast<int>(i) < m->PagesCount() - 1; ++i) {
      XmlOutLn(S, "<RowBreak>");
      XmlOutLn(S, "<Row>" + IntToStr(breaks[i]) + "</Row>");
      XmlOutLn(S, "</RowBreak>");
    }
    XmlOutLn(S, "</RowBreaks>");
    XmlOutLn(S, "</PageBreaks>");
  }
  XmlOutLn(S, "</Worksheet>");
  XmlOutLn(S, "</Workbook>");
}

// Prepare has to run before WriteWorkbook, which reads positions, cells and styles from the
// matrix. The matrix is released after a failure as well, so a second call returns at once.
void TrptXMLExport::Finish() {
  if (!FMatrix) return;
  // After the pages broke off there is no workbook to write.
  if (!Failed) try {
    FMatrix->Prepare();
    std::unique_ptr<TrptExportTarget> target;
    std::unique_ptr<TFileStream> f;
    // A stream supplied by the caller is written to directly and stays open; the temporary file is
    // used only without one.
    TStream* out = Stream;
    if (!out) {
      target = std::make_unique<TrptExportTarget>(FileName);
      f = std::make_unique<TFileStream>(target->TempName(), fmCreate);
      out = f.get();
    }
    WriteWorkbook(out);
    // The file must be closed before Commit, since Windows does not normally let an open file be
    // renamed.
    f.reset();
    if (target) target->Commit();
    // Excel opens the workbook by name, so this needs a committed file. An automation error here
    // is reported as a failed export although the file is already written.
    if (OpenExcelAfterExport && !Stream) {
      Variant excel = CreateOleObject("Excel.Application");
      DispInvoke(excel, "Visible", DISPATCH_PROPERTYPUT, {Variant(true)});
      Variant books = DispInvoke(excel, "WorkBooks", DISPATCH_PROPERTYGET);
      DispInvoke(books, "Open", DISPATCH_METHOD, {Variant(FileName)});
    }
  } catch (const Exception& e) {
    rptExportFailed(this, e.Message());
  }
  FMatrix.reset();
}
