// The exports of one prepared report, each checked by an independent reader: PDF by qpdf and the
// poppler tools, HTML and SpreadsheetML by xmllint, and the structures the writers promise.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/automation.h"
#include "platform/rtl/filereplace.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/strutils.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/printers.h"
#include "platform/win/wingdi.h"
#include "platform/win/winspool.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptres.h"
#include "report/core/rptview.h"
#include "report/output/rptexporthtml.h"
#include "report/output/rptexportimage.h"
#include "report/output/rptexporttxt.h"
#include "report/output/rptexportmatrix.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptexportrtf.h"
#include "report/output/rptexportxls.h"
#include "report/output/rptexportxml.h"
#include "platform/win/spreadsheet.h"
#include "report/output/rptpdffile.h"
#include "report/output/rptpdfsubset.h"
#include "report/output/rptzlib.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A tag of the first IFD of a little-endian TIFF image: its value (or offset) and its count.
uint32_t TiffTagField(const unsigned char* D, uint16_t Tag, int Field) {
  auto u16 = [&](uint32_t At) { return static_cast<uint32_t>(D[At] | D[At + 1] << 8); };
  auto u32 = [&](uint32_t At) { return u16(At) | u16(At + 2) << 16; };
  const uint32_t ifd = u32(4);
  for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    const uint32_t e = ifd + 2 + 12 * i;
    if (u16(e) != Tag) continue;
    if (Field == 1) return u32(e + 4);
    return u16(e + 2) == 3 && u32(e + 4) == 1 ? u16(e + 8) : u32(e + 8);
  }
  return 0;
}
uint32_t TiffTagValue(const unsigned char* D, uint16_t Tag) { return TiffTagField(D, Tag, 0); }
uint32_t TiffTagCount(const unsigned char* D, uint16_t Tag) { return TiffTagField(D, Tag, 1); }

// A report of two pages: texts with characters that every format must escape, a Chinese text,
// a leading-zero number, a framed text, a line, a filled and a transparent rectangle, and an
// ellipse (a picture for every writer).
class RptExports : public ::testing::Test {
protected:
  void SetUp() override {
    rptInstallEngine();
    ASSERT_TRUE(Folder.Made());
    Dir = Folder.Path();
    Report = std::make_unique<TrptReport>(nullptr);
    Report->EngineOptions()->SilentMode = true;
    Report->ReportOptions()->Name = "Picking (sheet)";
    for (int p = 1; p <= 2; ++p) {
      auto* page = new TrptReportPage(Report.get());
      page->SetName("Page" + std::to_string(p));
      page->SetParent(Report.get());
      auto* band = new TrptPageHeader(Report.get());
      band->SetName("Header" + std::to_string(p));
      band->SetParent(page);
      band->SetBounds(0, 0, 718, 200);
      Memo(band, "Title" + std::to_string(p), "Page " + std::to_string(p) + " (a) \\ b", 10, 10, 300, 20, true);
      if (p == 1) {
        Memo(band, "Markup", "<b>A & B</b> \"q\"", 10, 40, 300, 20, false);
        Memo(band, "Chinese", "中文报表", 10, 70, 300, 20, false);
        Memo(band, "Zero", "007", 320, 40, 100, 20, false);
        auto* line = new TrptLineView(Report.get());
        line->SetName("Line1");
        line->SetParent(band);
        line->SetBounds(10, 100, 400, 0);
        auto* filled = new TrptShapeView(Report.get());
        filled->SetName("Filled");
        filled->SetParent(band);
        filled->SetBounds(10, 110, 50, 30);
        filled->Color = 0x00FF00;
        auto* clear = new TrptShapeView(Report.get());
        clear->SetName("Clear");
        clear->SetParent(band);
        clear->SetBounds(70, 110, 50, 30);
        clear->Color = clNone;
        auto* ellipse = new TrptShapeView(Report.get());
        ellipse->SetName("Ellipse");
        ellipse->SetParent(band);
        ellipse->SetBounds(130, 110, 40, 40);
        ellipse->Shape = skEllipse;
        ellipse->Color = 0x0000FF;
      }
    }
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
    ASSERT_EQ(Report->PreviewPages()->PageCount(), 2);
  }
  void TearDown() override {
    Report.reset();
  }
  TrptMemoView* Memo(TrptComponent* Band, const std::string& Name, const std::string& Text, Extended L, Extended T,
                     Extended W, Extended H, bool Framed) {
    auto* m = new TrptMemoView(Report.get());
    m->SetName(Name);
    m->SetParent(Band);
    m->SetBounds(L, T, W, H);
    m->SetText(Text);
    m->Font()->SetName("Liberation Sans");
    if (Name == "Chinese") m->Font()->SetName("WenQuanYi Zen Hei");
    if (Framed) m->Frame()->Typ = TrptFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
    return m;
  }
  bool Export(TrptCustomExportFilter& F, const std::string& Name) {
    F.ShowDialog = false;
    F.FileName = Dir + "/" + Name;
    return Report->PreviewPages()->Export(&F);
  }
  // The text of every export of the prepared report as its reader sees it (export, text): PDF
  // through pdftotext, TXT and HTML as written, SpreadsheetML and RTF with their character
  // escapes read, and XLSX's shared strings.
  std::vector<std::pair<std::string, std::string>> ExportTexts();
  TTestFolder Folder{"rptexp"};
  std::string Dir;
  std::unique_ptr<TrptReport> Report;
};

}  // namespace

TEST_F(RptExports, PdfPassesTheCheckerAndExtractsAsText) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  for (int variant = 0; variant < 4; ++variant) {
    TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
    pdf.Compressed = variant & 1;
    pdf.EmbeddedFonts = variant & 2;
    pdf.HTMLTags = false;  // the text with angle brackets stays text
    const std::string name = "r" + std::to_string(variant) + ".pdf";
    ASSERT_TRUE(Export(pdf, name)) << Report->Errors()->Text();
    const std::string file = Dir + "/" + name;
    std::string out;
    if (HaveTool("qpdf")) { EXPECT_EQ(RunTool("qpdf --check " + file, &out), 0) << out; }
    ASSERT_EQ(RunTool("pdftotext -layout " + file + " -", &out), 0) << out;
    EXPECT_NE(out.find("Page 1 (a) \\ b"), std::string::npos) << out;
    EXPECT_NE(out.find("Page 2 (a) \\ b"), std::string::npos) << out;
    EXPECT_NE(out.find("<b>A & B</b>"), std::string::npos) << out;
    EXPECT_NE(out.find("中文报表"), std::string::npos) << out;
    ASSERT_EQ(RunTool("pdffonts " + file, &out), 0) << out;
    EXPECT_NE(out.find("CID TrueType"), std::string::npos) << out;
    ASSERT_EQ(RunTool("pdftoppm -r 20 -f 1 -l 1 -png " + file + " " + Dir + "/pg", &out), 0) << out;
  }
}

namespace {

// A grey page image of a PGM file (P5, 8 bits), or empty.
std::vector<uint8_t> ReadPgm(const std::string& Path, int& W, int& H) {
  const std::string s = ReadAll(Path);
  std::istringstream in(s);
  std::string magic;
  int maxv = 0;
  in >> magic >> W >> H >> maxv;
  if (magic != "P5" || maxv != 255 || W <= 0 || H <= 0) return {};
  const size_t at = static_cast<size_t>(in.tellg()) + 1;
  if (s.size() < at + static_cast<size_t>(W) * H) return {};
  return std::vector<uint8_t>(s.begin() + static_cast<std::ptrdiff_t>(at), s.begin() + static_cast<std::ptrdiff_t>(at) + W * H);
}

// The ink of a PDF's first page as poppler draws it (at 96 dpi), against the preview's drawing of
// the same page, over the box of the first text object whose text contains Find: compared in
// blocks of Block x Block pixels, the ratio of all the ink and the correlation of the blocks.
struct TInkMatch {
  bool Found = false;
  double Ratio = 0, Correlation = 0;
};

TInkMatch InkAgainstPreview(TrptReport* Report, const std::string& Pdf, const std::string& Stem,
                            const std::string& Find, int Block) {
  TInkMatch r;
  std::string out;
  if (RunTool("pdftoppm -r 96 -gray -f 1 -l 1 -singlefile " + Pdf + " " + Stem, &out) != 0) return r;
  int w = 0, h = 0;
  std::vector<uint8_t> pdfPx = ReadPgm(Stem + ".pgm", w, h);
  if (pdfPx.empty()) return r;
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(w, h);
  bmp.Canvas()->Brush()->SetColor(clWhite);
  bmp.Canvas()->FillRect(RECT{0, 0, w, h});
  Report->PreviewPages()->DrawPage(0, bmp.Canvas(), 1, 1, 0, 0);
  TrptView* placed = nullptr;
  for (TrptComponent* c : static_cast<TrptReportPage*>(Report->PreviewPages()->PageAt(0))->GetAllObjects())
    if (auto* v = dynamic_cast<TrptCustomMemoView*>(c); v && !placed && v->Text().find(Find) != std::string::npos)
      placed = v;
  if (!placed) return r;
  const int x0 = static_cast<int>(placed->GetAbsLeft()), y0 = static_cast<int>(placed->GetAbsTop());
  const int x1 = std::min(w, x0 + static_cast<int>(placed->Width())), y1 = std::min(h, y0 + static_cast<int>(placed->Height()));
  std::vector<double> a, b;
  for (int by = y0; by + Block <= y1; by += Block)
    for (int bx = x0; bx + Block <= x1; bx += Block) {
      double ia = 0, ib = 0;
      for (int y = by; y < by + Block; ++y) {
        const auto* line = static_cast<const uint8_t*>(bmp.ScanLine(y));
        for (int x = bx; x < bx + Block; ++x) {
          ia += 255 - pdfPx[static_cast<size_t>(y) * w + x];
          ib += 255 - (line[x * 3] + line[x * 3 + 1] + line[x * 3 + 2]) / 3;
        }
      }
      a.push_back(ia);
      b.push_back(ib);
    }
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  if (mb <= 0) return r;
  r.Found = true;
  r.Ratio = ma / mb;
  ma /= static_cast<double>(a.size());
  mb /= static_cast<double>(b.size());
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  r.Correlation = saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
  return r;
}

}  // namespace

// A text in a Latin font (Arial) with Chinese characters, as the picking sheet has: the Chinese
// characters are shown from the face the screen draws them with, every composite font is
// embedded as a subset, the text extracts as it was, and the page looks like the preview's.
TEST_F(RptExports, PdfShowsChineseInALatinFontFromTheFallbackFace) {
  if (!HaveTool("pdftotext") || !HaveTool("pdffonts") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  const std::string text = "Whole Memo\xEF\xBC\x9A\xE5\xBC\xA0\xE4\xB8\x89 \xE5\x85\x89\xE5\xBD\xB1\xE6\x91\x84\xE5\xBD\xB1 Studio";
  TrptMemoView* m = Memo(Report->FindObject("Header1"), "Mixed", text, 10, 160, 600, 30, false);
  m->Font()->SetName("Arial");
  m->Font()->SetSize(14);
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(pdf, "cn.pdf")) << Report->Errors()->Text();
  const std::string file = Dir + "/cn.pdf";
  std::string out;
  if (HaveTool("qpdf")) { EXPECT_EQ(RunTool("qpdf --check " + file, &out), 0) << out; }
  ASSERT_EQ(RunTool("pdftotext -f 1 -l 1 " + file + " -", &out), 0) << out;
  EXPECT_NE(out.find(text), std::string::npos) << out;
  // Every font is embedded; the composite ones as subsets, the Chinese face among them.
  ASSERT_EQ(RunTool("pdffonts " + file, &out), 0) << out;
  std::istringstream rows(out);
  std::string row;
  int cid = 0;
  bool fallback = false;
  while (std::getline(rows, row)) {
    if (row.find("CID TrueType") == std::string::npos) continue;
    ++cid;
    std::string words;
    for (char c : row)
      if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
    EXPECT_NE(words.find("Identity-H yes yes yes"), std::string::npos) << row;
    EXPECT_EQ(row[6], '+') << row;
    if (row.find("WenQuanYi") != std::string::npos) fallback = true;
  }
  EXPECT_GE(cid, 2) << out;
  EXPECT_TRUE(fallback) << out;
  // The page drawn by poppler and by the preview: the same ink in the same places, compared in
  // blocks of 6 x 6 pixels over the mixed text.
  const TInkMatch ink = InkAgainstPreview(Report.get(), file, Dir + "/cn", "Whole Memo", 6);
  ASSERT_TRUE(ink.Found);
  EXPECT_NEAR(ink.Ratio, 1.0, 0.15) << "ink of the PDF page against the preview";
  EXPECT_GT(ink.Correlation, 0.9) << "correlation of the PDF page with the preview";
}

// Faces without a bold or italic of their own (WenQuanYi has neither) are drawn bold and slanted
// by the screen; the PDF draws them the same way: bold as outlines stroked as well as filled,
// italic through a slanted text matrix, also for the Chinese characters of a Latin font (shown
// from the fallback face) and for fonts whose Latin face has the style of its own. A face with a
// bold of its own is drawn as before, without stroking.
TEST_F(RptExports, PdfDrawsMadeUpBoldAndItalicAsThePreviewDoes) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  struct TCase {
    const char* Font;
    TFontStyles Style;
    const char* Text;
    bool Stroked, Slanted;
  };
  const std::string cn = "\xE5\x85\x89\xE5\xBD\xB1\xE6\x91\x84\xE5\xBD\xB1\xE5\xB7\xA5\xE4\xBD\x9C\xE5\xAE\xA4";
  const TCase cases[] = {
      {"WenQuanYi Zen Hei", {}, "Regular", false, false},
      {"WenQuanYi Zen Hei", {fsBold}, "Bold", true, false},
      {"Arial", {fsBold}, "Mixed bold", true, false},
      {"Liberation Sans", {fsBold}, "Latin bold", false, false},
      {"WenQuanYi Zen Hei", {fsItalic}, "Italic", false, true},
      {"Arial", {fsItalic}, "Mixed italic", false, true},
      {"WenQuanYi Zen Hei", {fsBold, fsItalic}, "Bold italic", true, true},
  };
  Memo(Report->FindObject("Header1"), "Styled", "", 10, 160, 600, 30, false);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Font) + " / " + c.Text);
    const std::string text = std::string(c.Text) + " " + (std::string(c.Font) == "Liberation Sans" ? "Studio Sheet" : cn);
    // Preparing reads the template anew: the object is looked up again every time.
    auto* m = dynamic_cast<TrptMemoView*>(Report->FindObject("Styled"));
    ASSERT_NE(m, nullptr);
    m->SetText(text);
    m->Font()->SetName(c.Font);
    m->Font()->SetSize(14);
    m->Font()->SetStyle(c.Style);
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
    TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
    pdf.Compressed = false;
    ASSERT_TRUE(Export(pdf, "styled.pdf")) << Report->Errors()->Text();
    const std::string file = Dir + "/styled.pdf";
    const std::string body = ReadAll(file);
    EXPECT_EQ(body.find("\r\n2 Tr\r\n") != std::string::npos, c.Stroked);
    EXPECT_EQ(body.find("1 0 0.2 1 ") != std::string::npos, c.Slanted);
    std::string out;
    if (HaveTool("qpdf")) { EXPECT_EQ(RunTool("qpdf --check " + file, &out), 0) << out; }
    if (HaveTool("pdftotext")) {
      ASSERT_EQ(RunTool("pdftotext -f 1 -l 1 " + file + " -", &out), 0) << out;
      EXPECT_NE(out.find(text), std::string::npos) << out;
    }
    // The ink tells bold from regular (a regular drawing of the bold text has half the preview's
    // ink); the outlines widened two ways and drawn by two rasterisers match less closely in
    // place than the same outlines would.
    const TInkMatch ink = InkAgainstPreview(Report.get(), file, Dir + "/styled", text, 6);
    ASSERT_TRUE(ink.Found);
    EXPECT_NEAR(ink.Ratio, 1.0, 0.12) << "ink of the PDF page against the preview";
    EXPECT_GT(ink.Correlation, 0.88) << "correlation of the PDF page with the preview";
  }
}

TEST_F(RptExports, PdfStructureAndEscapes) {
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  pdf.Compressed = false;
  ASSERT_TRUE(Export(pdf, "plain.pdf"));
  const std::string s = ReadAll(Dir + "/plain.pdf");
  EXPECT_EQ(s.rfind("%PDF-1.3\r\n", 0), 0u);
  // Parentheses and backslashes are escaped in page text and in the information strings.
  EXPECT_NE(s.find("(Page 1 \\(a\\) \\\\ b) Tj"), std::string::npos);
  EXPECT_NE(s.find("/Title (Picking \\(sheet\\))"), std::string::npos);
  // The transparent rectangle is outlined, not filled: exactly one rectangle fill with "B".
  size_t fills = 0;
  for (size_t p = s.find("\r\nB\r\n"); p != std::string::npos; p = s.find("\r\nB\r\n", p + 1)) ++fills;
  EXPECT_EQ(fills, 1u);
  // The cross-reference table lists every object at its offset.
  size_t xref = s.rfind("xref\r\n0 ");
  ASSERT_NE(xref, std::string::npos);
  int count = std::atoi(s.c_str() + xref + 8);
  size_t at = s.find("0000000000 65535 f\r\n", xref) + 20;
  for (int i = 1; i < count; ++i) {
    unsigned long off = std::strtoul(s.substr(at + (i - 1) * 20, 10).c_str(), nullptr, 10);
    EXPECT_EQ(s.compare(off, std::to_string(i).size() + 6, std::to_string(i) + " 0 obj"), 0) << "object " << i;
  }
}

TEST_F(RptExports, PdfFontThatCannotBeReadKeepsTheNumberingInStep) {
  TrptPDFFile f(false, "");
  f.EmbeddedFonts = true;
  f.FontData = [](TFont*, uint32_t) -> std::vector<uint8_t> { return {}; };
  TrptReportPage* page = static_cast<TrptReportPage*>(Report->PreviewPages()->PageAt(0));
  TrptPDFPage* p = f.AddPage(page);
  for (TrptComponent* c : page->GetAllObjects())
    if (auto* v = dynamic_cast<TrptView*>(c)) p->AddObject(v);
  ASSERT_GE(f.Fonts.size(), 2u);
  const std::string file = Dir + "/broken.pdf";
  {
    TFileStream out(file, fmCreate);
    f.SaveToStream(&out);
  }
  // 2 fonts x 3 objects + catalog, info, page tree, page and content (+ the character map), and
  // an image object for each picture drawn (the page's one).
  EXPECT_EQ(f.SharedPictures.size(), 1u);
  EXPECT_EQ(f.XRef.size(), 3 + f.Fonts.size() * 3 + 2 + 1 + f.SharedPictures.size());
  if (HaveTool("qpdf")) {
    std::string out;
    EXPECT_EQ(RunTool("qpdf --check " + file, &out), 0) << out;
  }
}

TEST(RptPdfParts, NumberingColoursStringsAndDeflate) {
  TrptPDFToolkit tk;
  EXPECT_EQ(TrptPDFToolkit::ColorString(0x0080FF), "1 0.5 0");
  EXPECT_EQ(TrptPDFToolkit::ColorString(clNone), "1 1 1");
  EXPECT_EQ(TrptPDFToolkit::PrepareText("a\\(b)\x01\r\n"), "a\\\\\\(b\\)");
  EXPECT_EQ(tk.PrepareString("Plain"), "Plain");
  const std::string cn = tk.PrepareString("\xE4\xB8\xAD");  // one Chinese character: U+4E2D
  EXPECT_NE(cn.find("\\116\\055"), std::string::npos) << cn;
  // An empty source still gives a whole deflate stream; reading and seeking elsewhere fail.
  TMemoryStream src, dst;
  rptCompressStream(&src, &dst, 3);
  EXPECT_GT(dst.Size(), 0);
  rptzlib::TZCompressionStream z(&dst, 2);
  z.Write("abc", 3);
  EXPECT_EQ(z.Seek(0, soCurrent), 3);
  char b;
  EXPECT_THROW(z.Read(&b, 1), rptzlib::EZCompressionError);
  EXPECT_THROW(z.Seek(1, soBeginning), rptzlib::EZCompressionError);
}

// A composite font's subset is made from the face's tables and the outlines of its glyphs alone,
// read in pieces from the font layer; it is the same font file as the subset cut from the whole
// face's file (here of the Chinese face, a collection whose outlines are many megabytes).
TEST(RptPdfParts, SubsetFromTheTablesIsTheSubsetOfTheWholeFace) {
  TFont font;
  font.SetName("WenQuanYi Zen Hei");
  TBitmap bmp;
  bmp.SetSize(1, 1);
  bmp.Canvas()->Font()->Assign(&font);
  bmp.Canvas()->Font()->SetHeight(-1000);
  HDC dc = bmp.Canvas()->Handle();
  SelectObject(dc, bmp.Canvas()->Font()->Handle());
  auto tag = [](const char* T) {
    return static_cast<DWORD>(static_cast<uint8_t>(T[0]) | static_cast<uint8_t>(T[1]) << 8 |
                              static_cast<uint8_t>(T[2]) << 16 | static_cast<DWORD>(static_cast<uint8_t>(T[3])) << 24);
  };
  auto range = [&](const char* T, uint32_t Offset, uint32_t Size) {
    const DWORD n = GetFontData(dc, tag(T), Offset, nullptr, 0);
    if (n == GDI_ERROR || n == 0) return std::vector<uint8_t>();
    std::vector<uint8_t> d(std::min<DWORD>(n, Size));
    EXPECT_EQ(GetFontData(dc, tag(T), Offset, d.data(), static_cast<DWORD>(d.size())), d.size());
    return d;
  };
  TrptFontTables face;
  face.Range = range;
  face.Table = [&](const char* T) { return range(T, 0, 0xFFFFFFFFu); };
  const DWORD size = GetFontData(dc, 0, 0, nullptr, 0);
  ASSERT_NE(size, GDI_ERROR);
  std::vector<uint8_t> whole(size);
  ASSERT_EQ(GetFontData(dc, 0, 0, whole.data(), size), size);
  const std::set<uint16_t> glyphs = {3, 36, 1000, 12000, 20000};
  const std::vector<uint8_t> fromTables = rptPDFSubsetTrueType(face, glyphs);
  EXPECT_EQ(fromTables, rptPDFSubsetTrueType(whole, glyphs));
  EXPECT_LT(fromTables.size(), whole.size() / 20);
  // A face without outlines is refused either way.
  TrptFontTables bare;
  bare.Table = face.Table;
  bare.Range = [&](const char* T, uint32_t Offset, uint32_t Size) {
    return std::string(T) == "glyf" ? std::vector<uint8_t>() : range(T, Offset, Size);
  };
  EXPECT_THROW(rptPDFSubsetTrueType(bare, glyphs), Exception);
}

// One deflater serves page after page: each output is exactly its own stream, whatever the size
// of the page before it (a large page, a small one, an empty one, a large one again).
TEST(RptPdfParts, OneDeflaterGivesEachPageItsOwnStream) {
  std::string big;
  for (int i = 0; i < 5000; ++i) big += "q\r\n" + std::to_string(i * 7919 % 1000) + ".2500 812.2500 m\r\nS\r\n";
  const std::vector<std::string> pages = {big, "BT\r\n(small) Tj\r\nET\r\n", "", big.substr(100, 20000)};
  TrptDeflater deflater(3);
  for (const std::string& page : pages) {
    std::string packed;
    deflater.Compress(page.data(), page.size(), packed);
    std::string back(page.size() + 16, '\0');
    uLongf n = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &n, reinterpret_cast<const Bytef*>(packed.data()),
                         static_cast<uLong>(packed.size())),
              Z_OK);
    back.resize(n);
    EXPECT_EQ(back, page);
  }
}

// The pages' contents are deflated on other threads while the pages after them are drawn: every
// page's stream is its own content deflated, in page order, whatever the sizes (pages far larger
// and far smaller than the window, empty ones) and however far the drawing runs ahead of the
// deflating (more pages than the jobs kept in hand). A document dropped unsaved halfway ends
// its threads.
TEST_F(RptExports, PdfPagesDeflatedAsideAreEachTheirOwnContentInOrder) {
  TrptReportPage* page = static_cast<TrptReportPage*>(Report->PreviewPages()->PageAt(0));
  std::mt19937 rnd(20261215);
  std::vector<std::string> contents;
  for (int i = 0; i < 150; ++i) {
    std::string c;
    const int lines = i % 17 == 0 ? 0 : static_cast<int>(rnd() % (i % 5 == 0 ? 4000 : 60));
    for (int k = 0; k < lines; ++k)
      c += std::to_string(rnd() % 600) + ".2500 " + std::to_string(rnd() % 800) + ".7500 m\r\n(" +
           std::to_string(i) + ") Tj\r\n";
    contents.push_back(std::move(c));
  }
  auto streams = [](const std::string& S) {
    std::vector<std::string> out;
    const std::regex head("<< /Filter /FlateDecode /Length (\\d+) /Length1 (\\d+) >>\r\nstream\r\n");
    for (std::sregex_iterator m(S.begin(), S.end(), head), end; m != end; ++m) {
      const size_t at = static_cast<size_t>(m->position(0) + m->length(0));
      std::string plain(std::stoul((*m)[2].str()) + 1, '\0');
      uLongf n = static_cast<uLongf>(plain.size());
      EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &n, reinterpret_cast<const Bytef*>(S.data() + at),
                           static_cast<uLong>(std::stoul((*m)[1].str()))),
                Z_OK);
      plain.resize(n);
      out.push_back(std::move(plain));
    }
    return out;
  };
  for (const bool fileCache : {false, true}) {
    TrptPDFFile f(fileCache, "");
    for (const std::string& c : contents) {
      f.AddPage(page);
      f.Text.Append(c.data(), c.size());
    }
    TMemoryStream out;
    f.SaveToStream(&out);
    const std::vector<std::string> got =
        streams(std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size())));
    ASSERT_EQ(got.size(), contents.size());
    for (size_t i = 0; i < contents.size(); ++i) EXPECT_EQ(got[i], contents[i]) << "page " << i + 1;
  }
  {
    TrptPDFFile dropped(false, "");
    for (size_t i = 0; i < 40; ++i) {
      dropped.AddPage(page);
      dropped.Text.Append(contents[i].data(), contents[i].size());
    }
  }
}

// The buffered file the PDF export writes its content store and its document through answers
// every question as a memory stream given the same calls does: writes small and larger than its
// buffer, seeks (to the end where the writing stands, which needs no flush, and elsewhere),
// reads, sizes and size changes, in an order drawn from a fixed seed; the file then holds the
// same bytes.
TEST_F(RptExports, BufferedFileAnswersAsAMemoryStreamDoes) {
  std::mt19937 rnd(31337);
  const std::string name = Dir + "/buffered.bin";
  {
    TrptBufferedFileStream file(name, fmCreate);
    TMemoryStream memory;
    std::vector<char> bytes, got, want;
    for (int step = 0; step < 3000; ++step) {
      const unsigned op = rnd() % 100;
      const std::string what = "step " + std::to_string(step) + ", op " + std::to_string(op);
      if (op < 45) {
        const size_t n = rnd() % 50 == 0 ? 300000 + rnd() % 5000 : rnd() % 3000;
        bytes.resize(n);
        for (char& b : bytes) b = static_cast<char>(rnd());
        ASSERT_EQ(file.Write(bytes.data(), static_cast<int64_t>(n)), memory.Write(bytes.data(), static_cast<int64_t>(n)))
            << what;
      } else if (op < 70) {
        ASSERT_EQ(file.Seek(0, soEnd), memory.Seek(0, soEnd)) << what;
      } else if (op < 80) {
        const int64_t to = memory.Size() > 0 ? static_cast<int64_t>(rnd() % static_cast<uint64_t>(memory.Size())) : 0;
        ASSERT_EQ(file.Seek(to, soBeginning), memory.Seek(to, soBeginning)) << what;
      } else if (op < 88) {
        const int64_t n = rnd() % 5000;
        got.assign(static_cast<size_t>(n), 0);
        want.assign(static_cast<size_t>(n), 0);
        ASSERT_EQ(file.Read(got.data(), n), memory.Read(want.data(), n)) << what;
        ASSERT_EQ(got, want) << what;
      } else if (op < 94) {
        ASSERT_EQ(file.Size(), memory.Size()) << what;
      } else if (op < 97) {
        ASSERT_EQ(file.Seek(0, soCurrent), memory.Seek(0, soCurrent)) << what;
      } else {
        const int64_t size = memory.Size() + static_cast<int64_t>(rnd() % 4000) - 2000;
        file.SetSize(std::max<int64_t>(size, 0));
        memory.SetSize(std::max<int64_t>(size, 0));
        ASSERT_EQ(file.Seek(0, soCurrent), memory.Seek(0, soCurrent)) << what;
      }
    }
    file.Flush();
    ASSERT_EQ(file.Size(), memory.Size());
    const std::string written = ReadAll(name);
    ASSERT_EQ(written.size(), static_cast<size_t>(memory.Size()));
    EXPECT_EQ(written.compare(0, written.size(), static_cast<const char*>(memory.Memory()), written.size()), 0);
  }
}

TEST_F(RptExports, HtmlIsValidEscapesDataAndKeepsPicturesBesideIt) {
  // The working folder is elsewhere: the pictures still go beside the document. (An earlier case
  // in the same process may have left the working folder removed: come back to the temporary
  // folder then.)
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) cwd = fs::temp_directory_path();
  fs::create_directories(Dir + "/elsewhere");
  fs::create_directories(Dir + "/out");
  fs::current_path(Dir + "/elsewhere");
  TrptHTMLExport html(TrptCustomExportFilter::TUnregistered{});
  bool ok = Export(html, "out/r.html");
  fs::current_path(cwd);
  ASSERT_TRUE(ok) << Report->Errors()->Text();
  const std::string s = ReadAll(Dir + "/out/r.html");
  EXPECT_NE(s.find("&lt;b&gt;A &amp; B&lt;/b&gt; &quot;q&quot;"), std::string::npos);
  EXPECT_NE(s.find("<a name=PageN2></a>"), std::string::npos);
  EXPECT_NE(s.find("class=\"page_break\""), std::string::npos);
  EXPECT_TRUE(fs::exists(Dir + "/out/r.files/img0.jpg"));
  EXPECT_FALSE(fs::exists(Dir + "/elsewhere/r.files"));
  if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint missing";
  std::string out;
  EXPECT_EQ(RunTool("xmllint --html --noout " + Dir + "/out/r.html", &out), 0) << out;
  EXPECT_EQ(out.find("error"), std::string::npos) << out;
}

// A memo whose text is HTML text (HTMLTags on) keeps its markup in the HTML export; with the
// tags off the same text is data and its brackets are escaped.
TEST_F(RptExports, HtmlPassesTheMarkupOfAMemoWhoseTextIsHtml) {
  auto* markup = Memo(Report->FindObject("Header2"), "Markup2", "<b>bold</b> &amp; <i>x</i>", 10, 40, 300, 20, false);
  markup->AllowHTMLTags = true;
  Memo(Report->FindObject("Header2"), "Plain2", "a < b", 10, 70, 300, 20, false);
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  TrptHTMLExport html(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(html, "m.html")) << Report->Errors()->Text();
  const std::string s = ReadAll(Dir + "/m.html");
  EXPECT_NE(s.find("<b>bold</b> &amp; <i>x</i>"), std::string::npos) << s;
  EXPECT_NE(s.find("a &lt; b"), std::string::npos) << s;
  EXPECT_NE(s.find("&lt;b&gt;A &amp; B&lt;/b&gt;"), std::string::npos) << s;  // page 1's memo, tags off
  if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint missing";
  std::string out;
  EXPECT_EQ(RunTool("xmllint --html --noout " + Dir + "/m.html", &out), 0) << out;
}

TEST_F(RptExports, SpreadsheetMLIsWellFormed) {
  TrptXMLExport xml(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(xml, "r.xml")) << Report->Errors()->Text();
  const std::string s = ReadAll(Dir + "/r.xml");
  EXPECT_NE(s.find("<Data ss:Type=\"String\">&#48;&#48;&#55;</Data>"), std::string::npos);
  EXPECT_NE(s.find("&lt;b&gt;A &amp; B&lt;/b&gt; &quot;q&quot;"), std::string::npos);
  EXPECT_NE(s.find("<RowBreak>"), std::string::npos);
  if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint missing";
  std::string out;
  EXPECT_EQ(RunTool("xmllint --noout " + Dir + "/r.xml", &out), 0) << out;
}

// Control characters in data (GS as GS1 barcode data holds it, VT, FF, SOH), beside an escape
// look-alike, Chinese and an emoji: every spreadsheet and HTML export stays readable by its own
// reader. XML has no way to write them, so SpreadsheetML and HTML show U+FFFD in their place;
// the workbook keeps each one (its package escape) and the look-alike as it was typed.
TEST_F(RptExports, ControlCharactersInDataKeepEveryExportReadable) {
  const std::string text = "GS1\x1D" "0101\x0B" "vt\x0C" "ff\x01" "soh _x0041_ \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";
  Memo(Report->FindObject("Header2"), "Controls", text, 10, 40, 700, 20, false);
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  const std::string shown =
      "GS1\xEF\xBF\xBD" "0101\xEF\xBF\xBD" "vt\xEF\xBF\xBD" "ff\xEF\xBF\xBD" "soh _x0041_ \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";
  TrptXMLExport xml(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(xml, "c.xml")) << Report->Errors()->Text();
  TrptHTMLExport html(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(html, "c.html")) << Report->Errors()->Text();
  // Digits are written as references in SpreadsheetML: compare without them.
  std::string xmlText = ReadAll(Dir + "/c.xml");
  for (char d = '0'; d <= '9'; ++d) xmlText = StringReplace(xmlText, "&#" + std::to_string(d) + ";", std::string(1, d), {rfReplaceAll});
  EXPECT_NE(xmlText.find(shown), std::string::npos);
  // The page's text takes out SOH before the HTML writer sees it: dropped there, which is fine.
  const std::string htmlText = ReadAll(Dir + "/c.html");
  EXPECT_TRUE(htmlText.find(shown) != std::string::npos ||
              htmlText.find(StringReplace(shown, "ff\xEF\xBF\xBDsoh", "ffsoh", {})) != std::string::npos)
      << htmlText;
  SetSpreadsheetFolder(Dir + "/sheets");
  for (bool fast : {true, false}) {
    TrptXLSExport xls(TrptCustomExportFilter::TUnregistered{});
    xls.FastExport = fast;
    xls.ShowProgress = false;
    ASSERT_TRUE(Export(xls, fast ? "fast.xlsx" : "slow.xlsx")) << Report->Errors()->Text();
  }
  SetSpreadsheetFolder("");
  if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint missing";
  std::string out;
  EXPECT_EQ(RunTool("xmllint --noout " + Dir + "/c.xml", &out), 0) << out;
  EXPECT_EQ(RunTool("xmllint --html --noout " + Dir + "/c.html", &out), 0) << out;
  EXPECT_EQ(out.find("error"), std::string::npos) << out;
  // The system's own Python, which the Debian package of openpyxl serves.
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (RunTool(python + " -c 'import openpyxl'") != 0) GTEST_SKIP() << "openpyxl missing";
  for (const char* book : {"fast.xlsx", "slow.xlsx"}) {
    SCOPED_TRACE(book);
    const std::string script = Dir + "/read.py";
    {
      std::ofstream py(script);
      py << "import sys, openpyxl\n"
            "wb = openpyxl.load_workbook(sys.argv[1])\n"
            "vals = [c.value for ws in wb for row in ws.iter_rows() for c in row if isinstance(c.value, str)]\n"
            "sys.stdout.buffer.write(b'\\n'.join(v.encode('utf-8') for v in vals))\n";
    }
    ASSERT_EQ(RunTool(python + " " + script + " " + Dir + "/" + book, &out), 0) << out;
    // openpyxl gives a control character's escape as it stands (it keeps no character XML cannot
    // hold); the look-alike reads back as it was typed.
    EXPECT_NE(out.find("GS1_x001D_0101_x000B_vt_x000C_ff_x0001_soh _x0041_ \xE4\xB8\xAD\xE6\x96\x87 "
                       "\xF0\x9F\x98\x80"),
              std::string::npos)
        << out;
  }
}

TEST(RptMatrix, BoundariesMergeAndCellsCut) {
  TrptReport report(nullptr);
  TrptIEMatrix m(false, "");
  m.Inaccuracy = 10;
  TrptMemoView a(nullptr), b(nullptr);
  a.SetBounds(0, 0, 100, 20);
  b.SetBounds(103, 0, 50, 20);
  m.AddObject(&a);
  m.AddObject(&b);
  m.Prepare();
  // The right edge of the first (100) and the left of the second (103) merge into one boundary.
  ASSERT_EQ(m.Width, 3);
  EXPECT_DOUBLE_EQ(m.GetXPosById(1), 103);
  EXPECT_EQ(m.GetCell(0, 0), 0);
  EXPECT_EQ(m.GetCell(1, 0), 1);
  EXPECT_EQ(m.GetCell(5, 5), -1);

  TrptIEMatrix c(false, "");
  c.MaxCellHeight = 537.835;
  TrptMemoView top(nullptr), below(nullptr);
  top.SetBounds(0, 0, 10, 10);
  below.SetBounds(0, 1210, 10, 10);
  c.AddObject(&top);
  c.AddObject(&below);
  c.Prepare();
  ASSERT_EQ(c.Height, 6);
  EXPECT_NEAR(c.GetYPosById(2), 10 + 537.835, 1e-9);
  EXPECT_NEAR(c.GetYPosById(3), 10 + 1075.67, 1e-9);

  // An object covered in part by a later one is cut; one piece keeps the text and each piece
  // keeps only the frame sides on the source's outline.
  TrptIEMatrix k(false, "");
  TrptMemoView big(nullptr), cover(nullptr);
  big.SetBounds(0, 0, 100, 100);
  big.SetText("big");
  big.Frame()->Typ = TrptFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
  cover.SetBounds(50, 0, 50, 50);
  k.AddObject(&big);
  k.AddObject(&cover);
  k.Prepare();
  int withText = 0;
  for (int i = 0; i < k.ObjectsCount(); ++i)
    if (k.GetObjectById(i)->Memo->Count() == 1 && k.GetObjectById(i)->Memo->Strings(0) == "big") ++withText;
  EXPECT_EQ(withText, 1);
  TrptIEMObject* corner = k.GetObject(1, 1);  // the lower right piece
  ASSERT_NE(corner, nullptr);
  EXPECT_TRUE(corner->Style->FrameTyp == (TrptFrameTypes{ftRight, ftBottom}));
}

// A wide text whose box overlaps a text beside it, drawn after it (a pixel lower): the blank
// rest of its line leaves the other text as it is (its blanks were written over it), whether
// the wide text is aligned left, right or in the middle.
TEST_F(RptExports, TextExportKeepsATextThatABlankAreaOverlaps) {
  TrptComponent* band = Report->FindObject("Header1");
  Memo(band, "Beside", "right", 420, 130, 100, 20, false);
  Memo(band, "Wide", "left", 10, 131, 560, 20, false);
  for (const TrptHAlign align : {haLeft, haRight, haCenter}) {
    // Preparing rebuilds the report's objects: they are looked up again each time.
    static_cast<TrptMemoView*>(Report->FindObject("Wide"))->HAlign = align;
    Report->FindObject("Beside")->SetLeft(align == haRight ? 10 : 420);
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
    TrptTXTExport txt(TrptCustomExportFilter::TUnregistered{});
    ASSERT_TRUE(Export(txt, "o.txt")) << Report->Errors()->Text();
    const std::string s = ReadAll(Dir + "/o.txt");
    EXPECT_NE(s.find("left"), std::string::npos) << s;
    EXPECT_NE(s.find("right"), std::string::npos) << align << s;
  }
}

TEST_F(RptExports, TextExportPlacesFramesAndPageBreaks) {
  TrptTXTExport txt(TrptCustomExportFilter::TUnregistered{});
  txt.Borders = true;
  ASSERT_TRUE(Export(txt, "r.txt")) << Report->Errors()->Text();
  const std::string s = ReadAll(Dir + "/r.txt");
  EXPECT_NE(s.find("Page 1 (a) \\ b"), std::string::npos) << s;
  EXPECT_NE(s.find("007"), std::string::npos) << s;
  EXPECT_NE(s.find("+-----"), std::string::npos) << s;
  EXPECT_EQ(std::count(s.begin(), s.end(), '\x0C'), 2);
  // Printer-command settings: the type, then one line per command.
  txt.SelectedType = 1;
  txt.PrinterTypes[1].Commands[0].Trigger = true;
  txt.SavePrinterInit(Dir + "/p.fpi");
  txt.PrinterTypes[1].Commands[0].Trigger = false;
  txt.LoadPrinterInit(Dir + "/p.fpi");
  EXPECT_EQ(txt.InitString.substr(0, 2), "\x1B@");
}

// The text file is UTF-8: Chinese text keeps its bytes, and a framed Chinese text keeps its
// frame aligned (wide characters take two cells). The printer's code page (OEM) keeps its bytes
// for a dot-matrix printer, and the characters it cannot show are reported, not passed over.
TEST_F(RptExports, TextExportWritesUtf8AndReportsWhatThePrinterCodePageLacks) {
  const std::string name = "\xE5\xBC\xA0\xE4\xB8\x89";                            // two Chinese characters
  const std::string studio = "\xE5\x85\x89\xE5\xBD\xB1\xE6\x91\x84\xE5\xBD\xB1";  // four
  TrptMemoView* m = Memo(Report->FindObject("Header1"), "Customer", name + " / " + studio, 10, 160, 300, 20, true);
  m->Font()->SetName("Arial");
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  TrptTXTExport txt(TrptCustomExportFilter::TUnregistered{});
  txt.Borders = true;
  ASSERT_TRUE(Export(txt, "u.txt")) << Report->Errors()->Text();
  EXPECT_EQ(Report->Errors()->Count(), 0) << Report->Errors()->Text();
  const std::string s = ReadAll(Dir + "/u.txt");
  EXPECT_NE(s.find("\xE4\xB8\xAD\xE6\x96\x87\xE6\x8A\xA5\xE8\xA1\xA8"), std::string::npos) << s;  // the Chinese memo
  EXPECT_NE(s.find(name + " / " + studio), std::string::npos) << s;
  EXPECT_EQ(s.find("??"), std::string::npos) << s;
  // The framed line: its right border stands where the top border ends, counting wide
  // characters as two columns.
  std::istringstream lines(s);
  std::string line, top;
  int textCols = -1, topCols = -1;
  auto columns = [](const std::string& L) {
    int n = 0;
    for (size_t i = 0; i < L.size();) {
      const auto c = static_cast<unsigned char>(L[i]);
      const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      n += len == 3 ? 2 : 1;
      i += static_cast<size_t>(len);
    }
    return n;
  };
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(name) != std::string::npos) textCols = columns(line);
    else if (textCols < 0 && line.find("+--") != std::string::npos) top = line;
    else if (textCols >= 0 && topCols < 0 && line.find("+--") != std::string::npos) topCols = columns(line);
  }
  ASSERT_GT(textCols, 0) << s;
  EXPECT_EQ(textCols, topCols) << s;
  // The printer's code page: single bytes, the Chinese characters reported.
  TrptTXTExport oem(TrptCustomExportFilter::TUnregistered{});
  oem.OEMCodepage = true;
  ASSERT_TRUE(Export(oem, "o.txt"));
  const std::string o = ReadAll(Dir + "/o.txt");
  EXPECT_NE(o.find("?? / ????"), std::string::npos) << o;
  EXPECT_NE(oem.Unrepresentable.find(name), std::string::npos) << oem.Unrepresentable;
  ASSERT_GE(Report->Errors()->Count(), 1);
  EXPECT_NE(Report->Errors()->Text().find(name), std::string::npos) << Report->Errors()->Text();
}

// Every character the printer's code page shows becomes its one byte, as converting it alone
// gives, and every other one "?", reported once: accented letters, Greek, box drawing and
// symbols the code page has, beside Cyrillic and Chinese that it lacks, each twice.
TEST_F(RptExports, TextExportOemBytesAreThoseOfEachCharacterConvertedAlone) {
  const std::vector<std::string> chars = {
      "\xC3\xA9", "\xC3\xBC", "\xC3\x87", "\xC2\xA3", "\xCE\xB1", "\xCE\xA3", "\xE2\x94\x80", "\xE2\x95\x94",
      "\xE2\x96\x88", "\xE2\x88\x9E", "\xC2\xB0", "\xD0\x96", "\xD1\x8F", "\xE4\xB8\xAD", "\xE6\x96\x87",
      "\xE2\x82\xAC"};
  std::string text, expected, lacking;
  for (int round = 0; round < 2; ++round)
    for (const std::string& ch : chars) {
      text += ch;
      std::string oem;
      try {
        oem = CharToOem(ch);
      } catch (...) {
      }
      const bool shown = oem.size() == 1 && OemToChar(oem) == ch;
      expected += shown ? oem : "?";
      if (!shown && round == 0) lacking += ch;
    }
  ASSERT_FALSE(lacking.empty());
  ASSERT_LT(std::count(expected.begin(), expected.end(), '?'), static_cast<long>(expected.size()));
  Memo(Report->FindObject("Header1"), "Oem", text, 10, 160, 700, 20, false);
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  TrptTXTExport oem(TrptCustomExportFilter::TUnregistered{});
  oem.OEMCodepage = true;
  ASSERT_TRUE(Export(oem, "o.txt"));
  const std::string o = ReadAll(Dir + "/o.txt");
  EXPECT_NE(o.find(expected), std::string::npos) << o;
  // Each lacking character reported once (the report's other texts add their own), no other.
  for (const std::string& ch : chars) {
    SCOPED_TRACE(ch);
    size_t times = 0;
    for (size_t at = oem.Unrepresentable.find(ch); at != std::string::npos; at = oem.Unrepresentable.find(ch, at + 1))
      ++times;
    EXPECT_EQ(times, lacking.find(ch) == std::string::npos ? 0u : 1u) << oem.Unrepresentable;
  }
}

// A text that needs more lines on the character grid than its box has rows (a long file name
// under a thumbnail, Chinese and Latin) is written whole: the rows below it move down to make
// room, and the text under it stays whole too.
TEST_F(RptExports, TextExportWritesWholeTextsThatNeedMoreLinesThanTheirBox) {
  const std::string name = "Garden_Portrait_\xE8\x8A\xB1\xE5\x9B\xAD_0023.jpg";
  TrptComponent* header = Report->FindObject("Header1");
  // As high as the page needs to show the whole name, as under the picking sheet's thumbnails.
  TrptMemoView* m = Memo(header, "LongName", name, 10, 150, 100, 20, false);
  m->Font()->SetName("Arial");
  m->Font()->SetSize(8);
  m->SetHeight(m->CalcHeight());
  Memo(header, "Beside", "Beside it", 130, 150, 200, 20, false);
  Memo(header, "Below", "Below the name", 10, 152 + m->Height(), 300, 20, false);
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  for (bool borders : {false, true}) {
    SCOPED_TRACE(borders ? "with frames" : "without frames");
    TrptTXTExport txt(TrptCustomExportFilter::TUnregistered{});
    txt.Borders = borders;
    ASSERT_TRUE(Export(txt, "w.txt")) << Report->Errors()->Text();
    const std::string s = ReadAll(Dir + "/w.txt");
    // The name's lines: the first word of each line from the one it starts on to the one
    // with the text below it.
    std::istringstream lines(s);
    std::string line, joined;
    bool in = false, below = false;
    while (std::getline(lines, line)) {
      if (line.find("Below the name") != std::string::npos) {
        below = in;
        break;
      }
      std::istringstream words(line);
      std::string first;
      words >> first;
      if (first.rfind("Garden", 0) == 0) in = true;
      if (in) joined += first;
    }
    EXPECT_EQ(joined, name) << s;
    EXPECT_TRUE(below) << s;
    EXPECT_NE(s.find("Beside it"), std::string::npos) << s;
  }
}

TEST_F(RptExports, ImagesAsSeparateFilesAndTiff) {
  TrptBMPExport bmp(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(bmp, "r.bmp"));
  EXPECT_TRUE(fs::exists(Dir + "/r.1.bmp"));
  EXPECT_TRUE(fs::exists(Dir + "/r.2.bmp"));
  TrptTIFFExport tif(TrptCustomExportFilter::TUnregistered{});
  tif.SeparateFiles = false;
  ASSERT_TRUE(Export(tif, "all.tif"));
  ASSERT_TRUE(fs::exists(Dir + "/all.tif"));
  TrptJPEGExport jpg(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(jpg, "r.jpg"));
  EXPECT_TRUE(fs::exists(Dir + "/r.1.jpg"));
  if (!HaveTool("tiffinfo")) GTEST_SKIP() << "libtiff-tools missing";
  std::string out;
  EXPECT_EQ(RunTool("tiffinfo " + Dir + "/all.tif", &out), 0) << out;
  EXPECT_NE(out.find("Image Width: 794 Image Length: 224"), std::string::npos) << out;  // two A4 pages
  EXPECT_NE(out.find("Samples/Pixel: 3"), std::string::npos) << out;
}

TEST(RptTiff, SixteenBitBlackStaysBlackAndMonochromeRows) {
  TBitmap b;
  b.SetPixelFormat(pf15bit);
  b.SetSize(3, 2);
  b.Canvas()->Brush()->SetColor(clBlack);
  b.Canvas()->FillRect(RECT{0, 0, 3, 2});
  TMemoryStream m;
  rptSaveTIFF(&b, 300, &m);
  const auto* d = static_cast<const unsigned char*>(m.Memory());
  const uint32_t pixels = TiffTagValue(d, 273);
  ASSERT_GT(pixels, 0u);
  for (uint32_t i = pixels; i < pixels + 18; ++i) EXPECT_EQ(d[i], 0) << i;
  EXPECT_EQ(d[8] | d[9] << 8, 3000);  // the resolution rational 3000/10
  TBitmap mono;
  mono.SetMonochrome(true);
  mono.SetSize(10, 2);
  TMemoryStream t;
  rptSaveTIFF(&mono, 96, &t);
  const auto* e = static_cast<const unsigned char*>(t.Memory());
  const uint32_t ifd = e[4] | e[5] << 8 | e[6] << 16 | static_cast<uint32_t>(e[7]) << 24;
  EXPECT_EQ(ifd % 2, 0u);                               // on a word boundary
  EXPECT_EQ(e[ifd] | e[ifd + 1] << 8, 14);               // entries of the IFD
  EXPECT_EQ(t.Size(), ifd + 2 + 14 * 12 + 4 + 2 * 2);  // rows of (10 + 7) div 8 bytes
}

// Every bit depth the writer has: libtiff reads the file without a warning, and the Software
// tag is a whole ASCII value (its NUL counted).
TEST(RptTiff, LibtiffReadsEveryDepthWithoutWarning) {
  if (!HaveTool("tiffinfo")) GTEST_SKIP() << "libtiff-tools missing";
  TTestFolder folder("rpttiff");
  ASSERT_TRUE(folder.Made());
  const std::string dir = folder.Path();
  const struct {
    TPixelFormat Format;
    bool Mono;
  } cases[] = {{pf1bit, true}, {pf8bit, false}, {pf16bit, false}, {pf24bit, false}, {pf32bit, false}};
  for (const auto& c : cases) {
    TBitmap b;
    if (c.Mono) b.SetMonochrome(true);
    else b.SetPixelFormat(c.Format);
    b.SetSize(17, 5);
    b.Canvas()->Brush()->SetColor(clWhite);
    b.Canvas()->FillRect(RECT{0, 0, 17, 5});
    TMemoryStream m;
    rptSaveTIFF(&b, 96, &m);
    const auto* d = static_cast<const unsigned char*>(m.Memory());
    const uint32_t soft = TiffTagValue(d, 305), count = TiffTagCount(d, 305);
    EXPECT_EQ(count, 11u) << c.Format;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d) + soft, count), std::string("Orvanta RP", 11)) << c.Format;
    const std::string file = dir + "/d" + std::to_string(static_cast<int>(c.Format)) + ".tif";
    m.SaveToFile(file);
    std::string out;
    EXPECT_EQ(RunTool("tiffinfo -D " + file, &out), 0) << out;
    EXPECT_EQ(out.find("arning"), std::string::npos) << c.Format << ": " << out;
    EXPECT_NE(out.find("Software: Orvanta RP"), std::string::npos) << out;
  }
}

TEST_F(RptExports, RtfIsReadableAndKeepsPageBreakRows) {
  TrptRTFExport rtf(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(rtf, "r.rtf")) << Report->Errors()->Text();
  const std::string s = ReadAll(Dir + "/r.rtf");
  EXPECT_EQ(std::count(s.begin(), s.end(), '{'), std::count(s.begin(), s.end(), '}'));
  EXPECT_NE(s.find("\\pard\\sect"), std::string::npos);
  // The second page's row that starts at the break is written, not dropped.
  EXPECT_NE(s.find("Page 2 (a) \\\\ b"), std::string::npos);
  EXPECT_NE(s.find("{\\pict\\wmetafile8"), std::string::npos);
  if (!HaveTool("unrtf")) GTEST_SKIP() << "unrtf missing";
  std::string out;
  EXPECT_EQ(RunTool("cd '" + Dir + "' && unrtf --text r.rtf", &out), 0) << out;
  EXPECT_NE(out.find("Page 1 (a)"), std::string::npos) << out;
  EXPECT_NE(out.find("Page 2 (a)"), std::string::npos) << out;
}

TEST(RptRtfParts, SplicedRichTextRenumbersWholeControlWords) {
  TrptRTFExport rtf(TrptCustomExportFilter::TUnregistered{});
  rtf.FontTable = {"Arial", "Courier"};
  const std::string body = rtf.SpliceRichText(
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Times;}{\\f1\\fnil Courier;}}"
      "{\\colortbl;\\red0\\green0\\blue255;\\red1\\green2\\blue3;}"
      "\\f0\\fs20\\cf1 a\\f1 b\\cf2 c\\par\r\n}");
  // Times joins as font 2, Courier keeps 1; "\fs20" is not taken for font 0.
  EXPECT_NE(body.find("\\f2\\fs20\\cf1 a\\f1 b\\cf2 c"), std::string::npos) << body;
  ASSERT_EQ(rtf.FontTable.size(), 3u);
  EXPECT_EQ(rtf.FontTable[2], "Times");
}

TEST_F(RptExports, SpreadsheetAutomationSavesStyledWorkbookWithBothWriters) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip missing";
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "grouped writer" : "cell-by-cell writer");
    SetSpreadsheetFolder(Dir + "/sheets");
    for (const char* name : {"Page1", "Page2"}) {
      auto* page = dynamic_cast<TrptReportPage*>(Report->FindObject(name));
      ASSERT_NE(page, nullptr);
      page->SetOrientation(poLandscape);
      page->LeftMargin = 20;  // 52 points, 0.7222 inch
    }
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
    TrptXLSExport xls(TrptCustomExportFilter::TUnregistered{});
    xls.FastExport = fast;
    xls.ShowProgress = false;
    const std::string name = fast ? "fast.xlsx" : "slow.xlsx";
    ASSERT_TRUE(Export(xls, name)) << Report->Errors()->Text();
    SetSpreadsheetFolder("");
    EXPECT_EQ(Report->Errors()->Count(), 0) << Report->Errors()->Text();
    // Saved under the chosen name by the workbook itself; nothing left behind elsewhere.
    ASSERT_TRUE(fs::exists(Dir + "/" + name));
    EXPECT_FALSE(fs::exists(Dir + "/sheets/Book1.xlsx"));
    std::string sheet, strings, styles;
    ASSERT_EQ(RunTool("unzip -p " + Dir + "/" + name + " xl/worksheets/sheet1.xml", &sheet), 0) << sheet;
    RunTool("unzip -p " + Dir + "/" + name + " xl/sharedStrings.xml", &strings);
    RunTool("unzip -p " + Dir + "/" + name + " xl/styles.xml", &styles);
    EXPECT_NE(strings.find("Page 1 (a) \\ b"), std::string::npos) << strings;
    EXPECT_NE(strings.find("Page 2 (a) \\ b"), std::string::npos) << strings;
    EXPECT_NE(strings.find("&lt;b&gt;A &amp; B&lt;/b&gt;"), std::string::npos) << strings;
    EXPECT_NE(strings.find(">007<"), std::string::npos) << strings;  // leading zeros stay text
    // Styles: the memo font, wrapping, left/top alignment and thin borders of the framed titles.
    EXPECT_NE(styles.find("Liberation Sans"), std::string::npos) << styles;
    EXPECT_NE(styles.find("wrapText=\"1\""), std::string::npos) << styles;
    EXPECT_NE(styles.find("vertical=\"top\""), std::string::npos) << styles;
    EXPECT_NE(styles.find("<left style=\"thin\">"), std::string::npos) << styles;
    // Page setup from the first page (margins in millimetres x 2.6 points, landscape).
    EXPECT_NE(sheet.find("<pageMargins left=\"0.722"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("orientation=\"landscape\""), std::string::npos) << sheet;
    // A manual break after each page, and custom row heights.
    EXPECT_NE(sheet.find("<rowBreaks count=\"2\""), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("customHeight=\"1\""), std::string::npos) << sheet;
    // The shapes are pictures placed on the sheet.
    std::string list;
    RunTool("unzip -l " + Dir + "/" + name, &list);
    EXPECT_NE(list.find("xl/media/image1"), std::string::npos) << list;
    EXPECT_NE(list.find("xl/drawings/drawing1.xml"), std::string::npos) << list;
  }
}

// The automation export writes an Excel 2007 workbook (a ZIP package): its dialog offers
// ".xlsx", and a name given with the old ".xls" extension is written as ".xlsx".
TEST_F(RptExports, SpreadsheetAutomationWritesXlsxUnderAnXlsxName) {
  TrptXLSExport xls(TrptCustomExportFilter::TUnregistered{});
  EXPECT_EQ(rptTextById(8010), ".xlsx");
  EXPECT_NE(rptTextById(8009).find("|*.xlsx"), std::string::npos) << rptTextById(8009);
  EXPECT_EQ(rptTextById(8009).find("*.xls|"), std::string::npos) << rptTextById(8009);
  xls.ShowProgress = false;
  SetSpreadsheetFolder(Dir + "/sheets");
  ASSERT_TRUE(Export(xls, "picking.xls")) << Report->Errors()->Text();
  SetSpreadsheetFolder("");
  EXPECT_EQ(Report->Errors()->Count(), 0) << Report->Errors()->Text();
  EXPECT_FALSE(fs::exists(Dir + "/picking.xls"));
  ASSERT_TRUE(fs::exists(Dir + "/picking.xlsx"));
  EXPECT_EQ(ReadAll(Dir + "/picking.xlsx").substr(0, 4), std::string("PK\x03\x04", 4));
  if (!HaveTool("file")) return;
  std::string out;
  RunTool("file -b " + Dir + "/picking.xlsx", &out);
  EXPECT_NE(out.find("Excel 2007"), std::string::npos) << out;
}

TEST_F(RptExports, SpreadsheetAutomationReportsAWorkbookThatCannotBeSaved) {
  SetSpreadsheetFolder(Dir + "/sheets");
  TrptXLSExport xls(TrptCustomExportFilter::TUnregistered{});
  xls.ShowProgress = false;
  // The export failed, and says so.
  EXPECT_FALSE(Export(xls, "missing-folder/r.xlsx"));
  SetSpreadsheetFolder("");
  EXPECT_FALSE(fs::exists(Dir + "/missing-folder/r.xlsx"));
  EXPECT_GT(Report->Errors()->Count(), 0);
  // The workbook is not lost: it went to the spreadsheet folder.
  EXPECT_TRUE(fs::exists(Dir + "/sheets/Book1.xlsx"));
}

TEST(RptXlsParts, ColumnNamesAndNumberTexts) {
  EXPECT_EQ(TrptExcel::ColumnName(1), "A");
  EXPECT_EQ(TrptExcel::ColumnName(27), "AA");
  EXPECT_EQ(TrptExcel::ColumnName(52), "AZ");
  EXPECT_EQ(TrptExcel::ColumnName(53), "BA");
  const struct {
    const char* Text;
    bool Number;
  } cases[] = {{"12.5", true}, {"-5", true}, {"007", false}, {"0.5", true}, {"1234567890123456", false},
               {"12a", false}, {"", false}, {"1e5", false}};
  for (const auto& c : cases) {
    double v = 0;
    EXPECT_EQ(TrptXLSExport::IsNumberText(c.Text, v), c.Number) << c.Text;
  }
}

namespace {
// The style number ("s" attribute) of a cell in a sheet's XML, "" when the cell is not there.
std::string XlsCellStyle(const std::string& Sheet, const std::string& Cell) {
  const size_t at = Sheet.find("<c r=\"" + Cell + "\"");
  if (at == std::string::npos) return "";
  const size_t s = Sheet.find(" s=\"", at);
  const size_t end = Sheet.find('>', at);
  if (s == std::string::npos || s > end) return "0";
  return Sheet.substr(s + 4, Sheet.find('"', s + 4) - s - 4);
}
}  // namespace

TEST(RptXlsParts, GroupedRowHeightsStylesFramesAndMerges) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip missing";
  TTestFolder folder("rptxls");
  ASSERT_TRUE(folder.Made());
  const std::string dir = folder.Path(), file = dir + "/grouped.xlsx";
  SetSpreadsheetFolder(dir + "/sheets");
  {
    TrptExcel x;
    x.Open();
    ASSERT_TRUE(x.IsOpened);
    Variant styles = DispInvoke(DispInvoke(x.Excel, "ActiveWorkbook", DISPATCH_METHOD), "Styles", DISPATCH_METHOD);
    Variant bold = DispInvoke(styles, "Add", DISPATCH_METHOD, {Variant("S0")});
    DispInvoke(DispInvoke(bold, "Font", DISPATCH_METHOD), "Bold", DISPATCH_PROPERTYPUT, {Variant(true)});
    DispInvoke(bold, "HorizontalAlignment", DISPATCH_PROPERTYPUT, {Variant(-4108)});
    // Rows of 12, 12 and 20 points: all rows get 12, then row 3 gets 20.
    x.SetRowHeights({{"A1:A2", 0}, {"A3:A3", 1}}, {12, 20}, 0, 3, nullptr);
    x.ApplyRanges({{"A1", 0}, {"B2", 0}}, 0, nullptr);
    x.ApplyRanges({{"A4:B4", 0}}, 2, nullptr);
    x.ApplyRanges({{"C3", rptFrameBits(TrptFrameTypes{ftLeft, ftBottom})}}, 1, nullptr);
    DispInvoke(x.Workbook, "SaveAs", DISPATCH_METHOD, {Variant(file)});
    x.Workbook.Clear();
    x.Worksheet.Clear();
    x.Range.Clear();
    x.Excel.Clear();
  }
  SetSpreadsheetFolder("");
  std::string sheet, stylesXml;
  ASSERT_EQ(RunTool("unzip -p " + file + " xl/worksheets/sheet1.xml", &sheet), 0) << sheet;
  RunTool("unzip -p " + file + " xl/styles.xml", &stylesXml);
  const struct {
    const char* Row;
    const char* Height;
  } rows[] = {{"1", "12"}, {"2", "12"}, {"3", "20"}};
  for (const auto& r : rows)
    EXPECT_NE(sheet.find(std::string("<row r=\"") + r.Row + "\" spans=\"1:3\" ht=\"" + r.Height + "\""),
              std::string::npos) << r.Row << sheet;
  EXPECT_NE(sheet.find("<mergeCell ref=\"A4:B4\"/>"), std::string::npos) << sheet;
  // A1 and B2 share the bold, centred style; C3 has another one (its two borders).
  EXPECT_NE(XlsCellStyle(sheet, "A1"), "0");
  EXPECT_EQ(XlsCellStyle(sheet, "A1"), XlsCellStyle(sheet, "B2"));
  EXPECT_NE(XlsCellStyle(sheet, "C3"), XlsCellStyle(sheet, "A1"));
  EXPECT_NE(stylesXml.find("<b/>"), std::string::npos) << stylesXml;
  EXPECT_NE(stylesXml.find("horizontal=\"center\""), std::string::npos) << stylesXml;
  EXPECT_NE(stylesXml.find("<left style=\"thin\">"), std::string::npos) << stylesXml;
  EXPECT_NE(stylesXml.find("<bottom style=\"thin\">"), std::string::npos) << stylesXml;
  EXPECT_FALSE(fs::exists(dir + "/sheets/Book1.xlsx"));  // saved, so not written again on release
}

TEST_F(RptExports, TextPrintAfterExportKeepsTheFileAndSendsItRaw) {
  // A private home with the file printer as the default printer: its raw jobs become .prn files.
  fs::create_directories(Dir + "/home/Documents");
  fs::create_directories(Dir + "/config");
  const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  const std::string oldConfig = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
  setenv("HOME", (Dir + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Dir + "/config").c_str(), 1);
  ASSERT_TRUE(WriteProfileString("windows", "device", "PDF file,Orvanta PDF,FILE:"));
  TPrinter* old = SetPrinter(new TPrinter());
  TrptTXTExport txt(TrptCustomExportFilter::TUnregistered{});
  txt.PrintAfter = true;
  txt.PrinterDialog = false;
  txt.SelectedType = 1;
  txt.PrinterTypes[1].Commands[0].Trigger = true;  // Reset: ESC @
  const bool ok = Export(txt, "r.prn");
  delete SetPrinter(old);
  setenv("HOME", oldHome.c_str(), 1);
  if (oldConfig.empty()) unsetenv("XDG_CONFIG_HOME");
  else setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
  ASSERT_TRUE(ok) << Report->Errors()->Text();
  // The exported file stays, with the printer commands in front.
  ASSERT_TRUE(fs::exists(Dir + "/r.prn"));
  const std::string s = ReadAll(Dir + "/r.prn");
  EXPECT_EQ(s.rfind("\x1B@", 0), 0u);
  EXPECT_NE(s.find("Page 1 (a)"), std::string::npos);
  EXPECT_TRUE(Report->Errors()->Text().empty()) << Report->Errors()->Text();
  // The raw job reached the printer: a file of the same bytes in the documents folder.
  bool sent = false;
  for (const auto& e : fs::directory_iterator(Dir + "/home/Documents")) sent = sent || ReadAll(e.path().string()) == s;
  EXPECT_TRUE(sent);
}

// The printer commands go in front of the exported text by replacing the file whole: when that
// write fails (the disk full), the export stays as it was written, the failure is reported and
// nothing is printed from a file that does not hold what was asked for.
TEST_F(RptExports, TextPrintAfterAFailedRewriteKeepsTheExportAndPrintsNothing) {
  fs::create_directories(Dir + "/home/Documents");
  fs::create_directories(Dir + "/config");
  const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  const std::string oldConfig = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
  setenv("HOME", (Dir + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Dir + "/config").c_str(), 1);
  ASSERT_TRUE(WriteProfileString("windows", "device", "PDF file,Orvanta PDF,FILE:"));
  TPrinter* old = SetPrinter(new TPrinter());
  TrptTXTExport txt(TrptCustomExportFilter::TUnregistered{});
  txt.PrintAfter = true;
  txt.PrinterDialog = false;
  txt.SelectedType = 1;
  txt.PrinterTypes[1].Commands[0].Trigger = true;  // Reset: ESC @
  // The export's own file is the first replacement; once the rewrite (the second) has made its
  // temporary file, no byte more fits on the disk.
  static int replacements;
  replacements = 0;
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  static rlimit full;
  full = before;
  full.rlim_cur = 0;
  SetFileReplaceStepHook([](int Step) {
    if (Step == 0 && ++replacements == 2) setrlimit(RLIMIT_FSIZE, &full);
  });
  const bool ok = Export(txt, "r.prn");
  SetFileReplaceStepHook(nullptr);
  setrlimit(RLIMIT_FSIZE, &before);
  delete SetPrinter(old);
  setenv("HOME", oldHome.c_str(), 1);
  if (oldConfig.empty()) unsetenv("XDG_CONFIG_HOME");
  else setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
  EXPECT_EQ(replacements, 2);
  ASSERT_TRUE(fs::exists(Dir + "/r.prn"));
  const std::string s = ReadAll(Dir + "/r.prn");
  EXPECT_NE(s.rfind("\x1B@", 0), 0u);
  EXPECT_NE(s.find("Page 1 (a)"), std::string::npos);
  EXPECT_NE(Report->Errors()->Text().find("could not be sent to the printer"), std::string::npos)
      << ok << Report->Errors()->Text();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(Dir)) left.push_back(e.path().filename().string());
  for (const std::string& n : left) EXPECT_NE(n.rfind(".orvanta-part-", 0), 0u) << n;
  EXPECT_TRUE(fs::is_empty(Dir + "/home/Documents"));
}

TEST_F(RptExports, PdfAddsThePageMarginOnce) {
  for (TrptComponent* c : Report->Objects)
    if (auto* p = dynamic_cast<TrptReportPage*>(c)) p->LeftMargin = 20;
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  pdf.Compressed = false;
  ASSERT_TRUE(Export(pdf, "m.pdf"));
  const std::string s = ReadAll(Dir + "/m.pdf");
  const size_t tj = s.find("(Page 1 \\(a\\) \\\\ b) Tj");
  ASSERT_NE(tj, std::string::npos);
  const size_t td = s.rfind("BT\r\n", tj);
  ASSERT_NE(td, std::string::npos);
  const double x = std::atof(s.c_str() + td + 4);
  // 20 mm of margin, 10 units of left and 2 of gap, in points.
  EXPECT_NEAR(x, (20 * 3.77953 + 10 + 2) * 0.75, 0.5);
}

TEST_F(RptExports, PdfOutlineNumbersItsEntriesDepthFirst) {
  TrptCustomOutline* o = Report->PreviewPages()->Outline();
  ASSERT_NE(o, nullptr);
  o->LevelRoot();
  o->AddItem("One", 0);
  o->AddItem("Child", 10);
  o->LevelUp();
  o->LevelUp();
  o->AddItem("Two (2)", 20);
  o->LevelRoot();
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  pdf.Compressed = false;
  pdf.Outline = true;
  ASSERT_TRUE(Export(pdf, "o.pdf"));
  const std::string s = ReadAll(Dir + "/o.pdf");
  EXPECT_NE(s.find("/PageMode /UseOutlines\r\n/Outlines 3 0 R"), std::string::npos);
  EXPECT_NE(s.find("3 0 obj\r\n<<\r\n/Count 2\r\n/First 4 0 R\r\n/Last 6 0 R\r\n>>"), std::string::npos);
  EXPECT_NE(s.find("4 0 obj\r\n<<\r\n/Title (One)\r\n/Parent 3 0 R\r\n/First 5 0 R\r\n/Last 5 0 R\r\n/Count 1\r\n"
                   "/Next 6 0 R\r\n"),
            std::string::npos);
  EXPECT_NE(s.find("/Title (Two \\(2\\))\r\n/Parent 3 0 R\r\n/Prev 4 0 R"), std::string::npos);
  EXPECT_NE(s.find("/Pages 7 0 R"), std::string::npos);
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  std::string out;
  EXPECT_EQ(RunTool("qpdf --check " + Dir + "/o.pdf", &out), 0) << out;
}

TEST(RptImageExport, SingleImageKeepsPagesPast30000Rows) {
  rptInstallEngine();
  TTestFolder folder("rptimg");
  ASSERT_TRUE(folder.Made());
  const std::string dir = folder.Path();
  TrptReport report(nullptr);
  report.EngineOptions()->SilentMode = true;
  // Three narrow pages 4 m tall, each with a black block at its top.
  for (int p = 1; p <= 3; ++p) {
    auto* page = new TrptReportPage(&report);
    page->SetName("Tall" + std::to_string(p));
    page->SetParent(&report);
    page->SetPaperWidth(10);
    page->SetPaperHeight(4000);
    auto* band = new TrptPageHeader(&report);
    band->SetName("Band" + std::to_string(p));
    band->SetParent(page);
    band->SetBounds(0, 0, 30, 20);
    auto* m = new TrptMemoView(&report);
    m->SetName("Block" + std::to_string(p));
    m->SetParent(band);
    m->SetBounds(0, 0, 30, 20);
    m->Color = clBlack;
  }
  ASSERT_TRUE(report.PrepareReport()) << report.Errors()->Text();
  TrptTIFFExport tif(TrptCustomExportFilter::TUnregistered{});
  tif.ShowDialog = false;
  tif.SeparateFiles = false;
  tif.FileName = dir + "/tall.tif";
  ASSERT_TRUE(report.PreviewPages()->Export(&tif));
  const std::string s = ReadAll(dir + "/tall.tif");
  ASSERT_GT(s.size(), 40u);
  // Width and height from the first two entries of the IFD.
  const auto* d = reinterpret_cast<const unsigned char*>(s.data());
  const uint32_t ifd = d[4] | d[5] << 8 | d[6] << 16 | static_cast<uint32_t>(d[7]) << 24;
  const unsigned w = d[ifd + 2 + 12 + 8] | d[ifd + 2 + 12 + 9] << 8;
  const unsigned h = d[ifd + 2 + 24 + 8] | d[ifd + 2 + 24 + 9] << 8;
  int pageRows = 0, pw = 0;
  report.PreviewPages()->PageSizeAt(0, pw, pageRows);
  ASSERT_EQ(h, static_cast<unsigned>(rptRound(3.0 * report.PreviewPages()->PageAt(0)->Height())));
  ASSERT_GT(h, 30000u);
  // The third page's block, below row 30,000, is there.
  const size_t row = static_cast<size_t>(2 * pageRows + 5);
  ASSERT_GT(row, 30000u);
  const size_t at = 40 + (row * w + 5) * 3;
  ASSERT_LT(at + 2, s.size());
  EXPECT_EQ(d[at], 0);
  EXPECT_EQ(d[at + 1], 0);
  EXPECT_EQ(d[at + 2], 0);
}

TEST_F(RptExports, ExportIntoAGivenStreamAsksNothing) {
  TMemoryStream out;
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  pdf.Stream = &out;  // ShowDialog stays on: a stream needs no file, so no dialog is shown
  ASSERT_TRUE(Report->PreviewPages()->Export(&pdf)) << Report->Errors()->Text();
  const std::string head(static_cast<const char*>(out.Memory()), 8);
  EXPECT_EQ(head, "%PDF-1.3");
  out.Write("x", 1);  // still open
  TMemoryStream html;
  TrptHTMLExport h(TrptCustomExportFilter::TUnregistered{});
  h.Stream = &html;
  ASSERT_TRUE(Report->PreviewPages()->Export(&h));
  EXPECT_GT(html.Size(), 0);
}

TEST_F(RptExports, ExportWithoutPreparedPagesFailsAndWritesNothing) {
  // A run that fails (a script that does not compile) leaves no pages.
  Report->ScriptText()->SetText("begin this is not a program");
  EXPECT_FALSE(Report->PrepareReport());
  ASSERT_EQ(Report->PreviewPages()->PageCount(), 0);
  Report->Errors()->Clear();
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  EXPECT_FALSE(Export(pdf, "empty.pdf"));
  EXPECT_FALSE(fs::exists(Dir + "/empty.pdf"));
  EXPECT_NE(Report->Errors()->Text().find(rptGet("exNoPages")), std::string::npos) << Report->Errors()->Text();
  // Cleared pages too.
  Report->PreviewPages()->Clear();
  TrptTXTExport txt(TrptCustomExportFilter::TUnregistered{});
  EXPECT_FALSE(Export(txt, "empty.txt"));
  EXPECT_FALSE(fs::exists(Dir + "/empty.txt"));
}

namespace {

// XML text with its numeric character references read (the spreadsheet writer writes digits so).
std::string DecodeCharRefs(const std::string& S) {
  std::string out;
  for (size_t i = 0; i < S.size(); ++i) {
    if (S.compare(i, 2, "&#") == 0) {
      const size_t end = S.find(';', i);
      if (end != std::string::npos) {
        AppendUtf8(out, static_cast<uint32_t>(std::strtoul(S.c_str() + i + 2, nullptr, 10)));
        i = end;
        continue;
      }
    }
    out += S[i];
  }
  return out;
}

// RTF with its Unicode escapes (\uN and the one fallback character after it) read as UTF-8.
std::string DecodeRtfUnicode(const std::string& S) {
  std::string out;
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '\\' && i + 2 < S.size() && S[i + 1] == 'u' && (S[i + 2] == '-' || std::isdigit(static_cast<unsigned char>(S[i + 2])))) {
      char* end = nullptr;
      long v = std::strtol(S.c_str() + i + 2, &end, 10);
      if (v < 0) v += 65536;
      AppendUtf8(out, static_cast<uint32_t>(v));
      i = static_cast<size_t>(end - S.c_str());  // the fallback character
      continue;
    }
    out += S[i];
  }
  return out;
}

// The reported template: a 100-pixel title and a summary band of 1,500 pixels (AllowSplit off)
// on an A4 page without margins (1,122 pixels): the summary starts page 2 and is taller than a
// whole page, with texts at its top, across the page's bottom (Latin and Chinese) and below it.
class RptExportsTallBand : public RptExports {
protected:
  void SetUp() override {
    RptExports::SetUp();
    Report->Clear();
    Report->EngineOptions()->SilentMode = true;
    auto* page = new TrptReportPage(Report.get());
    page->SetName("Page1");
    page->SetParent(Report.get());
    page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 0;
    auto* title = new TrptReportTitle(Report.get());
    title->SetName("Title");
    title->SetParent(page);
    title->SetBounds(0, 0, 718, 100);
    Memo(title, "TitleText", "Title of the sheet", 10, 10, 300, 20, false);
    auto* summary = new TrptReportSummary(Report.get());
    summary->SetName("Summary");
    summary->SetParent(page);
    summary->SetBounds(0, 200, 718, 1500);
    Memo(summary, "Top", "Summary top line", 10, 0, 300, 20, true);
    Memo(summary, "Across", "Across one\r\nAcross two\r\nAcross three\r\nAcross four\r\nAcross five", 10, 1060, 300, 100,
         false);
    Memo(summary, "Chinese", "页底的中文\r\n第二行的中文\r\n第三行的中文\r\n第四行的中文", 400, 1070, 300, 100, false);
    Memo(summary, "Deep", "Deep text at 1400", 10, 1400, 300, 20, false);
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
    EXPECT_EQ(Report->Errors()->Count(), 0) << Report->Errors()->Text();
  }
  const std::vector<std::string> Texts = {"Title of the sheet", "Summary top line", "Across one",   "Across five",
                                          "Deep text at 1400",  "页底的中文",     "第四行的中文"};
};

}  // namespace

namespace {

std::vector<std::pair<std::string, std::string>> RptExports::ExportTexts() {
  std::vector<std::pair<std::string, std::string>> outputs;  // export, its text
  {
    TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
    EXPECT_TRUE(Export(pdf, "t.pdf")) << Report->Errors()->Text();
    if (HaveTool("pdftotext")) {
      std::string out;
      EXPECT_EQ(RunTool("pdftotext " + Dir + "/t.pdf -", &out), 0) << out;
      outputs.emplace_back("PDF", out);
    }
  }
  {
    TrptTXTExport txt(TrptCustomExportFilter::TUnregistered{});
    EXPECT_TRUE(Export(txt, "t.txt")) << Report->Errors()->Text();
    outputs.emplace_back("TXT", ReadAll(Dir + "/t.txt"));
  }
  {
    TrptHTMLExport html(TrptCustomExportFilter::TUnregistered{});
    EXPECT_TRUE(Export(html, "t.html")) << Report->Errors()->Text();
    outputs.emplace_back("HTML", ReadAll(Dir + "/t.html"));
  }
  {
    TrptXMLExport xml(TrptCustomExportFilter::TUnregistered{});
    EXPECT_TRUE(Export(xml, "t.xml")) << Report->Errors()->Text();
    outputs.emplace_back("SpreadsheetML", DecodeCharRefs(ReadAll(Dir + "/t.xml")));
  }
  {
    TrptRTFExport rtf(TrptCustomExportFilter::TUnregistered{});
    EXPECT_TRUE(Export(rtf, "t.rtf")) << Report->Errors()->Text();
    outputs.emplace_back("RTF", DecodeRtfUnicode(ReadAll(Dir + "/t.rtf")));
  }
  if (HaveTool("unzip")) {
    SetSpreadsheetFolder(Dir + "/sheets");
    TrptXLSExport xls(TrptCustomExportFilter::TUnregistered{});
    xls.ShowProgress = false;
    const bool ok = Export(xls, "t.xlsx");
    SetSpreadsheetFolder("");
    EXPECT_TRUE(ok) << Report->Errors()->Text();
    std::string strings;
    RunTool("unzip -p " + Dir + "/t.xlsx xl/sharedStrings.xml", &strings);
    outputs.emplace_back("XLSX", strings);
  }
  return outputs;
}

}  // namespace

// Every text of the template reaches every export, and nothing was reported lost.
TEST_F(RptExportsTallBand, EveryTextReachesEveryExport) {
  EXPECT_EQ(Report->PreviewPages()->PageCount(), 3);
  const std::vector<std::pair<std::string, std::string>> outputs = ExportTexts();
  if (HaveTool("unrtf")) {
    // unrtf shows the Latin text; the Chinese characters are read from the escapes above.
    std::string out;
    ASSERT_EQ(RunTool("cd '" + Dir + "' && unrtf --text t.rtf", &out), 0) << out;
    for (const char* t : {"Summary top line", "Across five", "Deep text at 1400"})
      EXPECT_NE(out.find(t), std::string::npos) << t << "\n" << out;
  }
  for (const auto& [name, text] : outputs)
    for (const std::string& t : Texts) EXPECT_NE(text.find(t), std::string::npos) << name << ": " << t << "\n" << text;
  EXPECT_EQ(Report->Errors()->Count(), 0) << Report->Errors()->Text();
}

namespace {

// A data band in three columns (cells at x 0, 240 and 480) over seven rows, with a child band
// under each cell that names its row, in Latin and Chinese.
class RptExportsColumnChildren : public RptExports {
protected:
  void SetUp() override {
    RptExports::SetUp();
    Report->Clear();
    Report->EngineOptions()->SilentMode = true;
    auto* page = new TrptReportPage(Report.get());
    page->SetName("Page1");
    page->SetParent(Report.get());
    auto* cells = new TrptMasterData(Report.get());
    cells->SetName("Cells");
    cells->SetParent(page);
    cells->SetBounds(0, 0, 718, 24);
    cells->SetRowCount(7);
    cells->Columns = 3;
    cells->ColumnWidth = 240;
    Memo(cells, "Cell", "Cell [Line]", 4, 2, 220, 20, true);
    auto* child = new TrptChild(Report.get());
    child->SetName("Under");
    child->SetParent(page);
    child->SetBounds(0, 100, 718, 24);
    cells->SetChild(child);
    Memo(child, "UnderText", "Child [Line] \xE5\xAD\x90", 4, 2, 220, 20, false);
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  }
};

}  // namespace

// Each cell's child prints under its cell, so every child's text reaches every export (children
// laid over each other kept only the last of each row).
TEST_F(RptExportsColumnChildren, EveryChildReachesEveryExport) {
  const std::vector<std::pair<std::string, std::string>> outputs = ExportTexts();
  for (const auto& [name, text] : outputs)
    for (int row = 1; row <= 7; ++row)
      for (const std::string& t : {"Cell " + std::to_string(row), "Child " + std::to_string(row) + " \xE5\xAD\x90"})
        EXPECT_NE(text.find(t), std::string::npos) << name << ": " << t << "\n" << text;
}

TEST(RptRtfReader, OpensWithTheReportsPagesAndNoEmptyOnes) {
  // Pages filled to their foot as the picking sheet fills them: A4 with 10 mm margins, a page
  // header, rows of Latin and Chinese names each over a thin rule, and a page footer at the
  // page's bottom; one page, three and thirty. A reader lays the document out on as many pages
  // as the report has, each with its own header and ending with its own footer (a reader that
  // took the rows of all pages for one table let them run on over the page breaks).
  if (!HaveTool("pdfinfo") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder{"rptrtf"};
  ASSERT_TRUE(folder.Made());
  std::vector<std::string> files;
  std::vector<int> pageCounts;
  for (const int rowCount : {5, 70, 700}) {
    SCOPED_TRACE(std::to_string(rowCount) + " rows");
    TrptReport report(nullptr);
    report.EngineOptions()->SilentMode = true;
    auto* page = new TrptReportPage(&report);
    page->SetName("Page1");
    page->SetParent(&report);
    page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
    auto memo = [&](TrptComponent* Band, const std::string& Name, const std::string& Text, Extended L, Extended T,
                    Extended W, Extended H) {
      auto* m = new TrptMemoView(&report);
      m->SetName(Name);
      m->SetParent(Band);
      m->SetBounds(L, T, W, H);
      m->SetText(Text);
      m->Font()->SetName("Liberation Sans");
      return m;
    };
    auto* header = new TrptPageHeader(&report);
    header->SetName("Header");
    header->SetParent(page);
    header->SetBounds(0, 0, 718, 30);
    memo(header, "Title", "Selected Photos \xE9\x80\x89\xE7\x89\x87", 0, 2, 400, 24)->Font()->SetSize(14);
    auto* rows = new TrptMasterData(&report);
    rows->SetName("Rows");
    rows->SetParent(page);
    rows->SetBounds(0, 60, 718, 40);
    rows->SetRowCount(rowCount);
    memo(rows, "Name", "Row [Line] \xE5\xA9\x9A\xE7\xBA\xB1\xE7\x85\xA7_\xE8\x8A\xB1\xE5\x9B\xAD Garden_Portrait.jpg", 0, 4,
         500, 20);
    auto* rule = new TrptLineView(&report);
    rule->SetName("Rule");
    rule->SetParent(rows);
    rule->SetBounds(0, 30, 700, 0);
    rule->Frame()->Typ = TrptFrameTypes{ftTop};
    auto* footer = new TrptPageFooter(&report);
    footer->SetName("Footer");
    footer->SetParent(page);
    footer->SetBounds(0, 200, 718, 22);
    memo(footer, "PageNo", "Page [Page#]", 0, 2, 300, 18)->Font()->SetSize(9);
    ASSERT_TRUE(report.PrepareReport()) << report.Errors()->Text();
    const int pages = report.PreviewPages()->PageCount();
    ASSERT_EQ(pages, rowCount == 5 ? 1 : rowCount == 70 ? 3 : 30);
    TrptRTFExport rtf(TrptCustomExportFilter::TUnregistered{});
    rtf.ShowDialog = false;
    rtf.ShowProgress = false;
    files.push_back(folder / ("sheet" + std::to_string(rowCount) + ".rtf"));
    pageCounts.push_back(pages);
    rtf.FileName = files.back();
    ASSERT_TRUE(report.PreviewPages()->Export(&rtf));
    // Without a reader at hand: no text run has size 0, which readers replace by their default
    // size (a rule row a line high); each page after the first begins with a section break and
    // a row that breaks the page before it.
    const std::string written = ReadAll(files.back());
    EXPECT_FALSE(std::regex_search(written, std::regex(R"(\\fs0(?![0-9]))")));
    const std::regex pageStart(R"(\\sect\r\n\\pgwsxn[^\r]*\r\n\\trowd[^\r]*\\pard\\intbl\\pagebb\r\n)");
    EXPECT_EQ(std::distance(std::sregex_iterator(written.begin(), written.end(), pageStart), std::sregex_iterator()),
              pages - 1);
  }
  // The reader opens all three in one start.
  std::string log;
  if (!LibreOfficeConvertAll(files, "pdf", folder.Path(), &log))
    GTEST_SKIP() << "LibreOffice missing or failed: " << log;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string pdf = files[i].substr(0, files[i].size() - 4) + ".pdf";
    SCOPED_TRACE(pdf);
    const int pages = pageCounts[i];
    EXPECT_EQ(PdfPageCount(pdf), pages);
    for (int p = 1; p <= PdfPageCount(pdf); ++p) {
      const std::string text = PdfPageText(pdf, p);
      EXPECT_NE(text.find("Page " + std::to_string(p) + "\n"), std::string::npos) << "page " << p << ":\n" << text;
      size_t headers = 0;
      for (size_t at = text.find("Selected Photos"); at != std::string::npos; at = text.find("Selected Photos", at + 1))
        ++headers;
      EXPECT_EQ(headers, 1u) << "page " << p << ":\n" << text;
      EXPECT_NE(text.find("\xE5\xA9\x9A\xE7\xBA\xB1\xE7\x85\xA7"), std::string::npos) << "page " << p << ":\n" << text;
    }
  }
}

TEST(RptRtfNames, KeepsEveryCharacterOfANameWhereverItStands) {
  // A name with a character outside the basic plane (U+20BB7, as in some Chinese family names)
  // reaches the reader as that character, not as a question mark; on a page with margins, and
  // on a page without margins at its very left edge.
  const std::string name = "\xF0\xA0\xAE\xB7\xE9\x87\x8E\xE5\xAE\xB6_Garden.jpg";  // U+20BB7 and two more
  TTestFolder folder{"rptrtf"};
  ASSERT_TRUE(folder.Made());
  rptInstallEngine();
  std::vector<std::string> files;
  for (const int margin : {10, 0}) {
    SCOPED_TRACE("margin " + std::to_string(margin));
    TrptReport report(nullptr);
    report.EngineOptions()->SilentMode = true;
    auto* page = new TrptReportPage(&report);
    page->SetName("Page1");
    page->SetParent(&report);
    page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = margin;
    auto* title = new TrptReportTitle(&report);
    title->SetName("Title");
    title->SetParent(page);
    title->SetBounds(0, 0, 718, 40);
    auto* m = new TrptMemoView(&report);
    m->SetName("Name");
    m->SetParent(title);
    m->SetBounds(0, 0, 400, 20);
    m->SetText("Customer " + name);
    ASSERT_TRUE(report.PrepareReport()) << report.Errors()->Text();
    TrptRTFExport rtf(TrptCustomExportFilter::TUnregistered{});
    rtf.ShowDialog = false;
    rtf.ShowProgress = false;
    files.push_back(folder / ("name" + std::to_string(margin) + ".rtf"));
    rtf.FileName = files.back();
    ASSERT_TRUE(report.PreviewPages()->Export(&rtf));
    // Without a reader at hand: U+20BB7 is written as its two UTF-16 halves, D842 and DFB7.
    EXPECT_NE(ReadAll(files.back()).find("Customer \\u-10174?\\u-8265?"), std::string::npos);
  }
  std::string log;
  if (!LibreOfficeConvertAll(files, "txt:Text\\ \\(encoded\\):UTF8", folder.Path(), &log))
    GTEST_SKIP() << "LibreOffice missing or failed: " << log;
  for (const std::string& file : files) {
    const std::string text = ReadAll(file.substr(0, file.size() - 4) + ".txt");
    EXPECT_NE(text.find("Customer " + name), std::string::npos) << file << ": " << text;
  }
}
