// The PDF export of a report whose groups and rows make an outline, through the export dialog
// as a user exports it (from the preview window's export menu and from the report's own export
// call): the document carries the report's outline, entry for entry at its page, and the
// report's title, as a reader (qpdf, pdfinfo) finds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"
#include "platform/rtl/fileutils.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/output/rptexportdialogs.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptpreview.h"
#include "report/output/rptpreviewform.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

namespace {

void PdfOutlineKey(UINT vk) {
  InjectKey(vk, true);
  InjectKey(vk, false);
}

// Runs F from a timer once the modal loop that is about to start gets to it.
void PdfOutlineLater(std::function<void()> F) {
  auto* t = new TTimer(Application());
  t->SetInterval(1);
  t->SetOnTimer([t, F](TObject*) {
    t->SetEnabled(false);
    F();
  });
}

// Twelve picks in groups of four ("A", "B", "C"), from a dataset of the report whose values come
// from the program (hooked again after the report is loaded).
void PdfOutlineHook(TrptReport* R) {
  auto* data = dynamic_cast<TrptUserDataSet*>(R->FindObject("Picks"));
  if (!data) return;
  data->OnGetValue = [data](const std::string& Name, Variant& Value) {
    if (Name == "grp") Value = std::string(1, static_cast<char>('A' + data->RecNo / 4));
  };
}

// A group header and the rows each add an outline entry, the rows under their group; three
// groups to a page.
std::unique_ptr<TrptReport> PdfOutlineReport() {
  rptInstallEngine();
  auto report = std::make_unique<TrptReport>(nullptr);
  report->EngineOptions()->SilentMode = true;
  report->EngineOptions()->DestroyForms = false;
  auto* data = new TrptUserDataSet(report.get());
  data->SetName("Picks");
  data->Fields()->Add("grp");
  data->RangeEnd = reCount;
  data->RangeEndCount = 12;
  report->DataSets()->Add(data);
  auto* page = new TrptReportPage(report.get());
  page->SetName("Page1");
  page->SetParent(report.get());
  auto* groups = new TrptGroupHeader(report.get());
  groups->SetName("Groups");
  groups->SetParent(page);
  groups->SetBounds(0, 0, 718, 30);
  groups->Condition = "Picks.\"grp\"";
  groups->OutlineText = "'Group ' + <Picks.\"grp\">";
  auto* head = new TrptMemoView(report.get());
  head->SetName("GroupText");
  head->SetParent(groups);
  head->SetBounds(10, 4, 300, 22);
  head->SetText("Group [Picks.\"grp\"]");
  auto* rows = new TrptMasterData(report.get());
  rows->SetName("Rows");
  rows->SetParent(page);
  rows->SetBounds(0, 40, 718, 120);
  rows->SetDataSetName("Picks");
  rows->OutlineText = "'Pick ' + IntToStr(<Line#>)";
  auto* text = new TrptMemoView(report.get());
  text->SetName("RowText");
  text->SetParent(rows);
  text->SetBounds(20, 10, 300, 24);
  text->SetText("Pick [Line#]");
  PdfOutlineHook(report.get());
  return report;
}

// The prepared outline, entry by entry depth first: "depth|title|page from 1" lines.
void PdfOutlineWalk(TrptCustomOutline* O, int Depth, std::string& Out) {
  const int n = O->ItemCount();
  for (int i = 0; i < n; ++i) {
    std::string title;
    int page = 0, top = 0;
    O->ReadItem(i, title, page, top);
    Out += std::to_string(Depth) + "|" + title + "|" + std::to_string(page + 1) + "\n";
    O->EnterItem(i);
    PdfOutlineWalk(O, Depth + 1, Out);
    O->LevelUp();
  }
}

std::string PdfOutlineExpected(TrptReport* R) {
  TrptCustomOutline* o = R->PreviewPages()->Outline();
  o->LevelRoot();
  std::string out;
  PdfOutlineWalk(o, 0, out);
  return out;
}

// The document's outline as qpdf reads it, in the same lines. qpdf writes each entry's members
// in name order, four columns further in at each level: "destpageposfrom1" before the entry's
// "kids", its "title" after them.
std::string PdfOutlineRead(const std::string& File) {
  std::string json;
  if (RunTool("qpdf --json --json-key=outlines '" + File + "'", &json) != 0) return "qpdf failed: " + json;
  struct TEntry {
    int Depth, Page;
    std::string Title;
  };
  std::vector<TEntry> entries;
  std::vector<size_t> open;  // the entry last begun at each depth
  std::istringstream in(json);
  for (std::string line; std::getline(in, line);) {
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos || indent < 6 || (indent - 6) % 4 != 0) continue;
    const int depth = static_cast<int>(indent - 6) / 4;
    const std::string rest = line.substr(indent);
    if (rest.rfind("\"destpageposfrom1\": ", 0) == 0) {
      entries.push_back({depth, std::atoi(rest.c_str() + 20), ""});
      open.resize(static_cast<size_t>(depth) + 1);
      open[static_cast<size_t>(depth)] = entries.size() - 1;
    } else if (rest.rfind("\"title\": \"", 0) == 0 && static_cast<size_t>(depth) < open.size()) {
      std::string t;
      for (size_t i = 10; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;  // an escaped character
        t += rest[i];
      }
      entries[open[static_cast<size_t>(depth)]].Title = t;
    }
  }
  std::string out;
  for (const TEntry& e : entries)
    out += std::to_string(e.Depth) + "|" + e.Title + "|" + std::to_string(e.Page) + "\n";
  return out;
}

std::string PdfOutlineTitle(const std::string& File) {
  std::string info;
  RunTool("pdfinfo '" + File + "'", &info);
  const size_t at = info.find("Title:");
  if (at == std::string::npos) return std::string();
  const size_t end = info.find('\n', at);
  return Trim(info.substr(at + 6, end - at - 6));
}

enum TPdfOutlineRoute { poPreviewMenu, poReportExport };

class RptPdfOutline : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveTool("qpdf") || !HaveTool("pdfinfo")) GTEST_SKIP() << "qpdf or poppler-utils missing";
    ResetInputState();
    std::error_code ec;
    Cwd = std::filesystem::current_path(ec);
    ASSERT_TRUE(Folder.Made());
    Report = PdfOutlineReport();
  }
  void TearDown() override {
    if (Report) Report->SetPreview(nullptr);
    Form.reset();
    Report.reset();
    Application()->ProcessMessages();
    // The save dialog makes the folder it saved in the current one, as the system's does.
    std::error_code ec;
    std::filesystem::current_path(Cwd, ec);
  }
  // Exports to Name through the dialog; Untick turns the outline off there. The state the
  // dialog offered is kept in Enabled and Checked.
  bool Export(TPdfOutlineRoute Route, const std::string& Name, bool Untick = false) {
    TrptPDFExport pdf(nullptr);  // in the registry, as the preview's export menu lists it
    pdf.DefaultPath = Folder.Path();
    PdfOutlineLater([this, Name, Untick] {
      auto* d = dynamic_cast<TrptPDFExportDialog*>(Screen()->ActiveForm());
      if (!d) return;
      Enabled = d->OutlineCB->Enabled();
      Checked = d->OutlineCB->Checked();
      if (Untick) d->OutlineCB->SetChecked(false);
      PdfOutlineLater([Name] {
        InjectKey(VK_CONTROL, true);
        PdfOutlineKey('A');
        InjectKey(VK_CONTROL, false);
        InjectText(Name);
        PdfOutlineKey(VK_RETURN);
      });
      d->OkB->Click();
    });
    if (Route == poReportExport) return Report->Export(&pdf);
    Form = std::make_unique<TrptPreviewForm>(nullptr);
    Report->PreviewOptions()->Maximized = false;
    Report->SetPreview(Form->Preview);
    Form->ApplyPreviewOptions();
    const int index = rptExportFilterRegistry().IndexOf(&pdf);
    TMenuItem* items = Form->ExportPopup->Items();
    for (int i = 0; i < items->Count(); ++i)
      if (items->Items(i)->Tag() == index) items->Items(i)->Click();
    Report->SetPreview(nullptr);
    Form.reset();
    return FileExists(Folder / Name);
  }
  TTestFolder Folder{"rptpdfoutline"};
  std::unique_ptr<TrptReport> Report;
  std::unique_ptr<TrptPreviewForm> Form;
  bool Enabled = false, Checked = false;
  std::filesystem::path Cwd;
};

}  // namespace

TEST_F(RptPdfOutline, TheReportsOutlineAndTitleThroughEitherRoute) {
  const struct {
    TPdfOutlineRoute Route;
    const char* Name;  // the report's name; empty: a report loaded from "monthly picks.rp3"
    const char* Title;
  } cases[] = {{poPreviewMenu, "Picks of the day (2)", "Picks of the day (2)"},
               {poReportExport, "Picks of the day (2)", "Picks of the day (2)"},
               {poPreviewMenu, "拣选 \\ picks", "拣选 \\ picks"},
               {poReportExport, "", "monthly picks"},
               {poPreviewMenu, "", "monthly picks"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Route == poPreviewMenu ? "preview menu" : "report export") + ", name \"" + c.Name +
                 "\"");
    Report = PdfOutlineReport();
    if (*c.Name) {
      Report->ReportOptions()->Name = c.Name;
    } else {
      Report->SaveToFile(Folder / "monthly picks.rp3");
      Report = std::make_unique<TrptReport>(nullptr);
      Report->EngineOptions()->SilentMode = true;
      Report->LoadFromFile(Folder / "monthly picks.rp3");
      PdfOutlineHook(Report.get());
    }
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
    const std::string want = PdfOutlineExpected(Report.get());
    ASSERT_EQ(std::count(want.begin(), want.end(), '\n'), 3 + 12) << want;
    Enabled = Checked = false;
    const std::string name = "out" + std::to_string(++n) + ".pdf";
    ASSERT_TRUE(Export(c.Route, name)) << Report->Errors()->Text();
    EXPECT_TRUE(Enabled);
    EXPECT_TRUE(Checked);
    std::string check;
    EXPECT_EQ(RunTool("qpdf --check '" + Folder / name + "'", &check), 0) << check;
    EXPECT_EQ(PdfOutlineRead(Folder / name), want);
    EXPECT_EQ(PdfOutlineTitle(Folder / name), c.Title);
  }
}

// The user may still leave the outline out; a report without one is offered none.
TEST_F(RptPdfOutline, LeftOutWhenUntickedOrAbsent) {
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  ASSERT_TRUE(Export(poReportExport, "unticked.pdf", true));
  EXPECT_TRUE(Enabled);
  EXPECT_EQ(PdfOutlineRead(Folder / "unticked.pdf"), "");
  for (const char* band : {"Groups", "Rows"}) {
    auto* b = dynamic_cast<TrptBand*>(Report->FindObject(band));
    ASSERT_NE(b, nullptr);
    b->OutlineText.clear();
  }
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  ASSERT_EQ(PdfOutlineExpected(Report.get()), "");
  Enabled = Checked = true;
  ASSERT_TRUE(Export(poPreviewMenu, "none.pdf"));
  EXPECT_FALSE(Enabled);
  EXPECT_FALSE(Checked);
  EXPECT_EQ(PdfOutlineRead(Folder / "none.pdf"), "");
}

namespace {

// A word on a page of a document as pdftotext places it (points from the page's top).
struct TPdfOutlineWord {
  int Page;
  double Top;
  std::string Text;
};

std::vector<TPdfOutlineWord> PdfOutlineWords(const std::string& File) {
  std::string html;
  std::vector<TPdfOutlineWord> words;
  if (RunTool("pdftotext -bbox '" + File + "' -", &html) != 0) return words;
  int page = 0;
  std::istringstream in(html);
  for (std::string line; std::getline(in, line);) {
    if (line.find("<page ") != std::string::npos) ++page;
    const size_t at = line.find("<word ");
    if (at == std::string::npos) continue;
    const size_t y = line.find("yMin=\"", at), open = line.find('>', at), close = line.find("</word>", at);
    if (y == std::string::npos || open == std::string::npos || close == std::string::npos) continue;
    words.push_back({page, std::atof(line.c_str() + y + 6), line.substr(open + 1, close - open - 1)});
  }
  return words;
}

// The document's outline entries in order: title, page (from 1) and the top their destination
// shows (points from the page's top, the page being Height points high), as qpdf reads them.
struct TPdfOutlineDest {
  std::string Title;
  int Page = 0;
  double Top = 0;
};

std::vector<TPdfOutlineDest> PdfOutlineDests(const std::string& File, double Height) {
  std::vector<TPdfOutlineDest> out;
  std::string json;
  if (RunTool("qpdf --json --json-key=outlines '" + File + "'", &json) != 0) return out;
  // Each entry lists its "dest" array ([page, "/XYZ", left, top, zoom]) and its page before its
  // children, its title after them: the titles are matched to the entries by depth.
  std::vector<size_t> open;
  std::istringstream in(json);
  std::vector<std::string> dest;
  bool inDest = false;
  for (std::string line; std::getline(in, line);) {
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    const std::string rest = line.substr(indent);
    if (inDest) {
      if (rest[0] == ']') inDest = false;
      else dest.push_back(rest.substr(0, rest.find_last_not_of(',') + 1));
      continue;
    }
    if (rest.rfind("\"dest\": [", 0) == 0) {
      inDest = true;
      dest.clear();
      continue;
    }
    if (indent < 6 || (indent - 6) % 4 != 0) continue;
    const size_t depth = (indent - 6) / 4;
    if (rest.rfind("\"destpageposfrom1\": ", 0) == 0) {
      TPdfOutlineDest d;
      d.Page = std::atoi(rest.c_str() + 20);
      d.Top = dest.size() >= 4 ? Height - std::atof(dest[3].c_str()) : -1;
      out.push_back(d);
      open.resize(depth + 1);
      open[depth] = out.size() - 1;
    } else if (rest.rfind("\"title\": \"", 0) == 0 && depth < open.size()) {
      const size_t end = rest.find('"', 10);
      out[open[depth]].Title = rest.substr(10, end - 10);
    }
  }
  return out;
}

}  // namespace

// Groups kept together, one to a page of 15 mm margins (the second and third moved whole to a
// new page), and only the last two pages exported: each entry of those pages leads to its page
// of the document and to just above its band's text there; the first page's entries are left
// out. (Entries led to the page of the report's numbering, the last page of the document for
// those past its end, and to the top margin's height above their band.)
TEST_F(RptPdfOutline, EntriesLeadToTheirBandsOnTheExportedPages) {
  auto* groups = dynamic_cast<TrptGroupHeader*>(Report->FindObject("Groups"));
  auto* rows = dynamic_cast<TrptBand*>(Report->FindObject("Rows"));
  ASSERT_TRUE(groups && rows);
  auto* page = dynamic_cast<TrptReportPage*>(Report->FindObject("Page1"));
  ASSERT_NE(page, nullptr);
  page->TopMargin = page->BottomMargin = 15;  // 1009 pixels to print on
  groups->KeepTogether = true;
  rows->SetHeight(130);  // a group takes 550
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  ASSERT_EQ(Report->PreviewPages()->PageCount(), 3);
  // All pages, and the last two: the prepared outline's entries on the pages exported, on the
  // document's pages.
  const struct {
    const char* Pages;
    int First;  // the first page exported
    int Entries;
  } cases[] = {{"", 1, 3 + 12}, {"2-3", 2, 2 + 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("pages \"") + c.Pages + "\"");
    std::string want;
    std::istringstream in(PdfOutlineExpected(Report.get()));
    for (std::string line; std::getline(in, line);) {
      const size_t bar = line.rfind('|');
      const int page = std::atoi(line.c_str() + bar + 1);
      if (page >= c.First) want += line.substr(0, bar + 1) + std::to_string(page - c.First + 1) + "\n";
    }
    ASSERT_EQ(std::count(want.begin(), want.end(), '\n'), c.Entries) << want;
    const std::string file = Folder / (std::string("range") + std::to_string(c.First) + ".pdf");
    TrptPDFExport pdf(nullptr);
    pdf.ShowDialog = false;
    pdf.Outline = true;
    pdf.PageNumbers = c.Pages;
    pdf.FileName = file;
    ASSERT_TRUE(Report->Export(&pdf)) << Report->Errors()->Text();
    std::string check;
    EXPECT_EQ(RunTool("qpdf --check '" + file + "'", &check), 0) << check;
    EXPECT_EQ(PdfOutlineRead(file), want);
    const double height = 297 / 25.4 * 72;  // A4
    const std::vector<TPdfOutlineWord> words = PdfOutlineWords(file);
    const std::vector<TPdfOutlineDest> dests = PdfOutlineDests(file, height);
    EXPECT_EQ(dests.size(), static_cast<size_t>(c.Entries));
    for (const TPdfOutlineDest& d : dests) {
      // The band's text ("Group B", "Pick 5") starts a few points below the band's top.
      const size_t blank = d.Title.find(' ');
      const std::string first = d.Title.substr(0, blank), second = d.Title.substr(blank + 1);
      const TPdfOutlineWord* found = nullptr;
      for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i].Page == d.Page && words[i].Text == first && words[i + 1].Text == second) found = &words[i];
      ASSERT_NE(found, nullptr) << d.Title << " on page " << d.Page;
      EXPECT_GE(found->Top - d.Top, 0) << d.Title;
      EXPECT_LE(found->Top - d.Top, 12) << d.Title << ": the entry leads to " << d.Top << ", the text at "
                                         << found->Top;
    }
  }
}
