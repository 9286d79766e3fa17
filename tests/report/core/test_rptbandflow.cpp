// The band engine over generated layouts: page frames, groups, data headers and footers, a master
// band in one to four columns (its cells' stretched texts of one length or of each record's own)
// with child bands and a detail (with a child, a header that may be repeated, a footer and a
// subdetail of its own; detail and subdetail in one or more columns, the detail's rows per master
// row set by script, master rows without them printed or not) on pages of one or more columns,
// stretched texts, every keep flag, splitting and new pages, with heights up to and past a
// page's, in one pass or two. What every layout must give, read back from the prepared pages:
// every row, child, detail row and footer printed exactly once, a row's children
// and detail rows after it (beside it, in its column, where the band has columns), rows in their
// order, nothing below a page's foot, outside the page's columns or over anything else, no page
// without data while data remains and none holding a header without a data row, every header (and
// its copies on later pages) above data of its own group or master row, a group header repeated
// on new pages above its group's rows on each of them, every group footer between its group's
// last row and the next group's first, every outline entry (rows, detail rows, group headers)
// at the page and top where its band printed, no more pages than the bands' heights take of
// the room under what every page repeats, no band that may not split divided over columns or
// pages where it fits the room of a page, a row kept with its child beside it (in a kept group
// too), and every detail header after its master row with one of its own rows under it on its
// page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"

namespace {

// One band of a generated layout: its height (0: no such band) and its flags.
struct TFlowBand {
  Extended Height = 0;
  bool AllowSplit = false;
  bool KeepChild = false;
  bool StartNewPage = false;
  int Stretch = 0;  // lines of a stretched text under the band's top mark (0: none)
  // The master row's text has from 1 to Stretch lines by record (cells of a row of columns of
  // different heights) rather than Stretch lines for every record.
  bool StretchByRecord = false;
};

struct TFlowGroup {
  TFlowBand Header;
  bool Reprint = false;
  bool Keep = false;
  Extended Footer = 0;
  int FooterLines = 0;  // lines of a stretched text in the footer (0: none)
  int Size = 1;  // rows per group value
};

// The most a band of Height grows by a stretched text of Lines lines under its top mark (20
// pixels a line at most; a band lower than 16 pixels has no such text).
Extended FlowGrown(Extended Height, int Lines) { return Height + (Height >= 16 && Lines > 0 ? 20 * Lines : 0); }

struct TFlowLayout {
  uint32_t Seed = 0;
  int Shape = -1;  // the shape given on top (MakeShapedLayout), -1: none
  Extended PaperHeight = 150;  // millimetres, 10 mm margins
  int PageColumns = 1;
  Extended Title = 0, PageHeader = 0, PageFooter = 0, ColumnHeader = 0, Summary = 0;
  bool HeaderOnFirstPage = true;
  // Lines of stretched texts in the page header and footer and the detail's header and footer
  // (0: none).
  int PageHeaderLines = 0, PageFooterLines = 0, DetailHeaderLines = 0, DetailFooterLines = 0;
  Extended DataHeader = 0, DataFooter = 0;
  bool HeaderReprint = false;
  std::vector<TFlowGroup> Groups;
  int Rows = 1;
  int Columns = 1;
  TFlowBand Row;
  bool KeepTogether = false, KeepHeader = false, KeepFooter = false;
  std::vector<TFlowBand> Children;
  int DetailRows = 0;
  TFlowBand Detail;
  TFlowBand DetailChild;  // a child band of each detail row
  TFlowBand DetailGrandchild;  // a child band of that child
  int DetailColumns = 1;
  Extended DetailHeader = 0, DetailFooter = 0;
  bool DetailHeaderReprint = false;
  bool DetailKeepTogether = false, DetailKeepHeader = false, DetailKeepFooter = false;
  // The detail's rows per master row set by its OnMasterDetail script from the master record
  // (DetailRows at most, none for some): a master row without detail rows prints only with
  // PrintIfDetailEmpty.
  bool ScriptedCounts = false;
  bool PrintIfDetailEmpty = false;
  // With counts by script: the last record of each outer group (and of the report) has no detail
  // rows, so that the records passed over lie at the groups' edges.
  bool HiddenEdges = false;
  int SubRows = 0;  // subdetail rows under each detail row
  TFlowBand Sub;
  TFlowBand SubChild;  // a child band of each subdetail row
  int SubColumns = 1;
  bool DoublePass = false;  // prepared twice (the first run's pages counted, then dropped)

  // The most the page header and footer take (their stretched texts grown).
  Extended PageHeaderRoom() const { return FlowGrown(PageHeader, PageHeaderLines); }
  Extended PageFooterRoom() const { return FlowGrown(PageFooter, PageFooterLines); }

  // The detail rows of master record Record (from 0).
  int DetailCount(int Record) const {
    if (DetailRows == 0 || !ScriptedCounts) return DetailRows;
    if (HiddenEdges && (Record == Rows - 1 || (!Groups.empty() && (Record + 1) % Groups[0].Size == 0))) return 0;
    return static_cast<int>((static_cast<uint32_t>(Record) * 7u + Seed) % static_cast<uint32_t>(DetailRows + 1));
  }
  // The lines of the master row's stretched text for record Record (from 0).
  int StretchLines(int Record) const {
    if (!Row.StretchByRecord || Row.Stretch <= 1) return Row.Stretch;
    return 1 + static_cast<int>((static_cast<uint32_t>(Record) * 5u + Seed) % static_cast<uint32_t>(Row.Stretch));
  }
  // Whether master record Record prints: its detail has rows, or it prints without them.
  bool Printed(int Record) const { return DetailRows == 0 || PrintIfDetailEmpty || DetailCount(Record) > 0; }

  // The group value of a record: the outer group's runs of Size records, the inner group's runs
  // of its Size within each of them (a value of its own in every outer group).
  int GroupValue(size_t Level, int Record) const {
    const int outer = Record / Groups[0].Size + 1;
    if (Level == 0) return outer;
    return outer * 1000 + Record % Groups[0].Size / Groups[Level].Size + 1;
  }

  std::string Describe() const {
    std::ostringstream s;
    auto band = [&](const char* Name, const TFlowBand& B) {
      s << " " << Name << "=" << B.Height << (B.AllowSplit ? "/split" : "") << (B.KeepChild ? "/keepchild" : "")
        << (B.StartNewPage ? "/newpage" : "");
      if (B.Stretch > 0) s << "/stretch" << B.Stretch << (B.StretchByRecord ? " by record" : "");
    };
    s << "seed " << Seed << ": paper " << PaperHeight << "mm, page columns " << PageColumns << ", title " << Title
      << ", page header " << PageHeader << (HeaderOnFirstPage ? "" : "/not first");
    if (PageHeaderLines > 0) s << "/stretch" << PageHeaderLines;
    s << ", page footer " << PageFooter;
    if (PageFooterLines > 0) s << "/stretch" << PageFooterLines;
    s << ", column header " << ColumnHeader << ", summary " << Summary << ", data header " << DataHeader
      << (HeaderReprint ? "/reprint" : "") << ", data footer " << DataFooter;
    for (size_t i = 0; i < Groups.size(); ++i) {
      const TFlowGroup& g = Groups[i];
      band(("group" + std::to_string(i + 1)).c_str(), g.Header);
      s << (g.Reprint ? "/reprint" : "") << (g.Keep ? "/keep" : "") << " footer " << g.Footer;
      if (g.FooterLines > 0) s << "/stretch" << g.FooterLines;
      s << " size " << g.Size;
    }
    s << ", " << Rows << " rows in " << Columns << " columns";
    band("row", Row);
    s << (KeepTogether ? "/keeptogether" : "") << (KeepHeader ? "/keepheader" : "") << (KeepFooter ? "/keepfooter" : "");
    for (size_t i = 0; i < Children.size(); ++i) band(("child" + std::to_string(i + 1)).c_str(), Children[i]);
    if (DetailRows > 0) {
      s << ", " << DetailRows << (ScriptedCounts ? " scripted" : "") << (HiddenEdges ? " (none at group ends)" : "")
        << " detail rows in " << DetailColumns
        << " columns" << (DetailKeepTogether ? "/keeptogether" : "") << (DetailKeepHeader ? "/keepheader" : "")
        << (DetailKeepFooter ? "/keepfooter" : "") << (PrintIfDetailEmpty ? " (masters print when empty)" : "");
      band("detail", Detail);
      if (DetailChild.Height > 0) band("detail child", DetailChild);
      if (DetailGrandchild.Height > 0) band("its child", DetailGrandchild);
      if (DetailHeader > 0) s << " detail header " << DetailHeader << (DetailHeaderReprint ? "/reprint" : "");
      if (DetailHeaderLines > 0) s << "/stretch" << DetailHeaderLines;
      if (DetailFooter > 0) s << " detail footer " << DetailFooter;
      if (DetailFooterLines > 0) s << "/stretch" << DetailFooterLines;
      if (SubRows > 0) {
        s << ", " << SubRows << " subdetail rows in " << SubColumns << " columns";
        band("subdetail", Sub);
        if (SubChild.Height > 0) band("subdetail child", SubChild);
      }
    }
    if (DoublePass) s << ", two passes";
    if (Shape >= 0) s << " (shape " << Shape << ")";
    return s.str();
  }
};

// A small generator of its own, so that a seed makes the same layout everywhere.
class TFlowRandom {
public:
  explicit TFlowRandom(uint32_t Seed) : FState(Seed * 2654435761u + 0x9E3779B9u) {}
  uint32_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 17;
    FState ^= FState << 5;
    return FState;
  }
  int Below(int N) { return static_cast<int>(Next() % static_cast<uint32_t>(N)); }
  bool Chance(int Percent) { return Below(100) < Percent; }
  Extended Between(int Low, int High) { return Low + Below(High - Low + 1); }

private:
  uint32_t FState;
};

// The height of a data band: mostly small, sometimes a large part of the page, now and then near
// or past the whole page.
Extended FlowHeight(TFlowRandom& R, Extended Room) {
  const int kind = R.Below(100);
  if (kind < 55) return R.Between(14, 40);
  if (kind < 80) return R.Between(41, std::max(42, static_cast<int>(Room / 2)));
  if (kind < 93) return R.Between(static_cast<int>(Room * 0.6), static_cast<int>(Room * 0.97));
  return R.Between(static_cast<int>(Room * 0.98), static_cast<int>(Room * 1.3));
}

TFlowBand FlowData(TFlowRandom& R, Extended Room) {
  TFlowBand b;
  b.Height = FlowHeight(R, Room);
  b.AllowSplit = R.Chance(30);
  b.KeepChild = R.Chance(20);
  b.StartNewPage = R.Chance(4);
  b.Stretch = R.Chance(20) ? R.Between(1, 12) : 0;
  return b;
}

TFlowLayout MakeFlowLayout(uint32_t Seed) {
  TFlowRandom r(Seed);
  TFlowLayout l;
  l.Seed = Seed;
  l.PaperHeight = r.Between(110, 200);
  const Extended room = (l.PaperHeight - 20) * rptMM;
  // The page frame: what every page repeats stays well within the page.
  auto frame = [&](int Percent, int High) { return r.Chance(Percent) ? r.Between(14, High) : 0; };
  l.Title = frame(30, static_cast<int>(room / 4));
  l.PageHeader = frame(50, 50);
  l.HeaderOnFirstPage = !r.Chance(20);
  l.PageFooter = frame(40, 40);
  l.Summary = frame(30, 60);
  l.DataHeader = frame(35, 40);
  l.HeaderReprint = r.Chance(50);
  l.DataFooter = frame(35, 40);
  const int groups = r.Below(3);
  for (int i = 0; i < groups; ++i) {
    TFlowGroup g;
    g.Header.Height = r.Chance(20) ? r.Between(static_cast<int>(room / 8), static_cast<int>(room / 5)) : r.Between(14, 40);
    g.Header.AllowSplit = r.Chance(20);
    g.Header.KeepChild = r.Chance(20);
    g.Header.StartNewPage = r.Chance(8);
    g.Reprint = r.Chance(45);
    g.Keep = r.Chance(35);
    g.Footer = r.Chance(50) ? r.Between(14, 40) : 0;
    g.Size = i == 0 ? r.Between(3, 12) : r.Between(1, 4);
    // A footer is matched with the nearest header above it that has none: an outer group's
    // footer needs one under every inner group.
    if (!l.Groups.empty() && l.Groups.back().Footer > 0 && g.Footer == 0) g.Footer = 14;
    l.Groups.push_back(g);
  }
  l.Columns = r.Chance(45) ? r.Between(2, 3) : 1;
  l.PageColumns = r.Chance(20) ? r.Between(2, 3) : 1;
  l.ColumnHeader = l.PageColumns > 1 ? frame(50, 30) : 0;
  l.Rows = r.Between(1, l.Columns > 1 ? 40 : 25);
  l.Row = FlowData(r, room);
  l.KeepTogether = r.Chance(30);
  l.KeepHeader = r.Chance(20);
  l.KeepFooter = r.Chance(20);
  const int children = r.Below(3);
  for (int i = 0; i < children; ++i) l.Children.push_back(FlowData(r, room));
  if (r.Chance(30)) {
    l.DetailRows = r.Between(1, 3);
    l.Detail = FlowData(r, room / 2);
    if (r.Chance(30)) l.DetailChild = FlowData(r, room / 2);
    // Columns of the detail, its header (reprinted or not), footer, keeps and counts by script.
    l.DetailColumns = r.Chance(30) ? r.Between(2, 3) : 1;
    l.DetailHeader = frame(25, 40);
    l.DetailHeaderReprint = r.Chance(50);
    l.DetailFooter = frame(25, 40);
    l.DetailKeepTogether = r.Chance(20);
    l.DetailKeepHeader = r.Chance(20);
    l.DetailKeepFooter = r.Chance(20);
    l.ScriptedCounts = r.Chance(30);
    l.PrintIfDetailEmpty = r.Chance(50);
    if (r.Chance(25)) {
      l.SubRows = r.Between(1, 2);
      l.Sub = FlowData(r, room / 3);
      l.SubColumns = r.Chance(30) ? r.Between(2, 3) : 1;
    }
  }
  l.DoublePass = r.Chance(15);
  // Where columns and keeps meet tall bands: a group header taller than half the room, printed
  // again on every page, above a band of columns; a detail row kept with a child of any height
  // up to taller than a page; rows of columns taller than a page.
  if (r.Chance(10)) {
    if (l.Groups.empty()) {
      l.Groups.emplace_back();
      l.Groups.back().Size = r.Between(3, 40);
    }
    TFlowGroup& g = l.Groups.front();
    g.Header.Height = r.Between(static_cast<int>(room / 2), static_cast<int>(room * 0.7));
    g.Header.StartNewPage = false;
    g.Reprint = true;
    if (r.Chance(70)) l.Columns = r.Between(2, 3);
  }
  if (r.Chance(10)) {
    if (l.DetailRows == 0) {
      l.DetailRows = r.Between(1, 3);
      l.Detail = FlowData(r, room / 2);
    }
    l.Detail.KeepChild = true;
    l.DetailChild = FlowData(r, room);
    l.DetailChild.Height = r.Between(14, static_cast<int>(room * 1.3));
  }
  if (r.Chance(8)) {
    l.Columns = r.Between(2, 3);
    l.Row.Height = r.Between(static_cast<int>(room), static_cast<int>(room * 1.5));
  }
  // A first row kept with its child at the foot of the first page, under the title: the row
  // fits there, its child does not.
  if (r.Chance(8) && l.Groups.empty()) {
    l.Row.KeepChild = true;
    l.Row.AllowSplit = false;
    l.Row.Stretch = 0;
    if (l.Children.empty()) l.Children.push_back(FlowData(r, room / 2));
    const Extended title = room - l.PageHeader - l.PageFooter - l.DataHeader - l.Row.Height -
                           r.Between(0, static_cast<int>(l.Children[0].Height / 2));
    if (title >= 14 && title <= room * 0.9) l.Title = title;
  }
  // Drawn last, so that the layouts drawn before stay as they were: a stretched text in the cells
  // of a master of columns, and records passed over at the groups' edges.
  if (l.Columns > 1 && l.Row.Stretch == 0 && r.Chance(30)) {
    l.Row.Stretch = r.Between(2, 8);
    l.Row.Height = std::max<Extended>(l.Row.Height, 16);
  }
  l.HiddenEdges = l.ScriptedCounts && r.Chance(50);
  // Cells of a master of columns of different heights (the text's lines by record), now and then
  // in four columns (where a cell still holds the marks' width).
  if (l.Columns > 1 && l.Row.Stretch > 1) l.Row.StretchByRecord = r.Chance(50);
  if (l.Columns == 3 && l.PageColumns < 3 && r.Chance(25)) l.Columns = 4;
  // Shapes authors met (drawn after the others, so that the layouts drawn before stay as they
  // were). A band that may not split, nearly a page tall, where it does not fit under what is
  // above it: a group's first row or its child under a tall group header, or the group header
  // itself.
  if (r.Chance(6)) {
    if (l.Groups.empty()) {
      l.Groups.emplace_back();
      l.Groups.back().Header.Height = r.Between(40, static_cast<int>(room / 5));
      l.Groups.back().Size = r.Between(1, 6);
    }
    TFlowBand& tall = l.Children.empty() || r.Chance(30) ? (r.Chance(50) ? l.Row : l.Groups.front().Header)
                                                         : l.Children.front();
    tall.Height = r.Between(static_cast<int>(room * 0.6), static_cast<int>(room * 0.95));
    tall.AllowSplit = false;
    tall.StartNewPage = false;
  }
  // Rows kept with their children inside groups kept together.
  if (r.Chance(6)) {
    if (l.Groups.empty()) {
      l.Groups.emplace_back();
      l.Groups.back().Header.Height = r.Between(14, 80);
      l.Groups.back().Size = r.Between(3, 12);
    }
    l.Groups.front().Keep = true;
    l.Row.KeepChild = true;
    if (l.Children.empty()) l.Children.push_back(FlowData(r, room / 4));
  }
  // A master of columns whose cells hold long texts of each record's own length, with children,
  // under a detail header printed again on new pages, the detail rows with a child each.
  if (r.Chance(6)) {
    l.Columns = r.Between(2, l.PageColumns < 3 ? 4 : 3);
    l.Row.Height = std::max<Extended>(l.Row.Height, 16);
    l.Row.Stretch = r.Between(10, 40);
    l.Row.StretchByRecord = true;
    l.Row.AllowSplit = r.Chance(50);
    if (l.Children.empty()) l.Children.push_back(FlowData(r, room / 4));
    if (l.DetailRows == 0) {
      l.DetailRows = r.Between(1, 5);
      l.Detail = FlowData(r, room / 4);
    }
    l.DetailHeader = r.Between(14, 40);
    l.DetailHeaderReprint = true;
    if (l.DetailChild.Height <= 0) l.DetailChild = FlowData(r, room / 3);
  }
  // A single record in a master of columns under a title that fills half the first page, its
  // children and detail rows under a detail header printed again on new pages.
  if (r.Chance(5)) {
    l.Rows = 1;
    l.Columns = r.Between(2, 3);
    l.Title = r.Between(static_cast<int>(room * 0.3), static_cast<int>(room * 0.6));
    if (l.Children.empty()) l.Children.push_back(FlowData(r, room / 5));
    if (l.DetailRows == 0) {
      l.DetailRows = r.Between(2, 5);
      l.Detail = FlowData(r, room / 5);
    }
    l.ScriptedCounts = false;
    l.DetailHeader = r.Between(14, 40);
    l.DetailHeaderReprint = true;
    if (l.DetailChild.Height <= 0) l.DetailChild = FlowData(r, room / 5);
  }
  // What every page repeats leaves room for a line of text under it (else no page could hold a
  // text's line anywhere): the tallest group header printed again on every page is made lower.
  Extended repeated = l.PageHeader + l.PageFooter + l.ColumnHeader + (l.HeaderReprint ? l.DataHeader : 0) +
                      (l.DetailHeaderReprint ? l.DetailHeader : 0);
  TFlowGroup* tallest = nullptr;
  for (TFlowGroup& g : l.Groups)
    if (g.Reprint) {
      repeated += g.Header.Height;
      if (!tallest || g.Header.Height > tallest->Header.Height) tallest = &g;
    }
  const Extended over = repeated + 20 - room;
  if (over > 0 && tallest) tallest->Header.Height = std::max<Extended>(14, tallest->Header.Height - std::ceil(over));
  return l;
}

// The shapes authors met where keeps, columns and the page's frame meet, each given to a layout
// of the generator above on top of what it drew (from a stream of draws of its own, so that the
// layouts above stay as they were).
enum TFlowShape {
  fsSubdetailColumns,    // a subdetail of columns with a child, under a detail kept together
  fsGrandchildren,       // children of children: of the rows, detail rows and subdetail rows
  fsStretchedFrame,      // stretched texts in the page header and footer, group and detail headers
                         // and footers
  fsReprintKeepHeader,   // headers printed again on new pages and kept with their first row
  fsTitleSummaryPages,   // a title and a summary of nearly a page or more, a stretched page header
  fsTallRowsKeptGroups,  // rows taller than a page inside groups kept together
  fsKeepChildTogether,   // a row kept with its child and its details beside group and detail headers
  fsShapeCount
};

const char* const kFlowShapeNames[fsShapeCount] = {"subdetail of columns", "children of children",
                                                   "stretched frame",      "reprinted kept headers",
                                                   "title and summary pages", "tall rows in kept groups",
                                                   "kept child and details"};

// A band of the given height, nothing else set.
TFlowBand FlowPlain(Extended Height) {
  TFlowBand b;
  b.Height = Height;
  return b;
}

TFlowLayout MakeShapedLayout(uint32_t Seed, int Shape) {
  TFlowLayout l = MakeFlowLayout(Seed);
  l.Shape = Shape;
  TFlowRandom r(Seed * 40503u + 0x2545F491u + static_cast<uint32_t>(Shape) * 977u);
  const Extended room = (l.PaperHeight - 20) * rptMM;
  // A detail under the rows (with a header), where the shape needs one.
  auto detail = [&](int Most) {
    if (l.DetailRows == 0) {
      l.DetailRows = r.Between(1, Most);
      l.Detail = FlowData(r, room / 4);
    }
  };
  // At most as many columns as hold a mark's width in a column of the page.
  auto columns = [&](int Most) {
    while (Most > 1 && 718.0 / l.PageColumns / Most < 75) --Most;
    return Most;
  };
  auto group = [&] {
    if (l.Groups.empty()) {
      l.Groups.emplace_back();
      l.Groups.back().Header.Height = r.Between(14, 80);
      l.Groups.back().Size = r.Between(2, 8);
    }
  };
  switch (Shape) {
    case fsSubdetailColumns:
      detail(5);
      group();
      l.Columns = r.Chance(70) ? columns(r.Between(2, 4)) : 1;
      l.Row.Stretch = r.Chance(40) ? r.Between(1, 5) : 0;
      l.Row.StretchByRecord = l.Row.Stretch > 1;
      l.DetailHeader = r.Between(14, 30);
      l.DetailKeepTogether = true;
      l.ScriptedCounts = r.Chance(60);
      l.SubRows = r.Between(1, 2);
      l.Sub = FlowPlain(r.Between(18, 30));
      l.SubColumns = columns(r.Between(2, 4));
      l.SubChild = FlowPlain(r.Between(40, static_cast<int>(std::min<Extended>(room / 3, 120))));
      if (l.PageFooter <= 0) l.PageFooter = r.Between(14, 30);
      break;
    case fsGrandchildren:
      detail(3);
      while (l.Children.size() < 2) l.Children.push_back(FlowData(r, room / 4));
      for (TFlowBand& c : l.Children) c.KeepChild = r.Chance(50);
      if (l.DetailChild.Height <= 0) l.DetailChild = FlowData(r, room / 4);
      l.DetailChild.KeepChild = r.Chance(50);
      l.Detail.KeepChild = r.Chance(50);
      l.DetailGrandchild = FlowData(r, room / 4);
      l.SubRows = r.Between(0, 2);
      if (l.SubRows > 0) {
        l.Sub = FlowData(r, room / 5);
        l.Sub.KeepChild = r.Chance(50);
        l.SubColumns = r.Chance(40) ? columns(r.Between(2, 3)) : 1;
        l.SubChild = FlowData(r, room / 5);
      }
      break;
    case fsStretchedFrame:
      if (l.PageHeader < 16) l.PageHeader = r.Between(16, 40);
      l.PageHeaderLines = r.Between(1, 4);
      l.HeaderOnFirstPage = r.Chance(50);
      if (l.PageFooter < 16) l.PageFooter = r.Between(16, 30);
      l.PageFooterLines = r.Chance(60) ? r.Between(1, 3) : 0;
      group();
      for (TFlowGroup& g : l.Groups) {
        if (g.Header.Height < 16) g.Header.Height = 16;
        g.Header.Stretch = r.Between(1, 4);
        if (r.Chance(60)) {
          g.Footer = std::max<Extended>(g.Footer, 16);
          g.FooterLines = r.Between(1, 3);
        }
      }
      // A footer is matched with the nearest header above it that has none.
      for (size_t i = 1; i < l.Groups.size(); ++i)
        if (l.Groups[i - 1].Footer > 0 && l.Groups[i].Footer <= 0) l.Groups[i].Footer = 14;
      detail(3);
      l.DetailHeader = r.Between(16, 30);
      l.DetailHeaderLines = r.Between(1, 3);
      l.DetailHeaderReprint = r.Chance(50);
      l.DetailFooter = r.Chance(50) ? r.Between(16, 30) : 0;
      l.DetailFooterLines = l.DetailFooter > 0 ? r.Between(1, 3) : 0;
      break;
    case fsReprintKeepHeader:
      group();
      for (TFlowGroup& g : l.Groups) g.Reprint = true;
      l.DataHeader = r.Between(14, 40);
      l.HeaderReprint = true;
      l.KeepHeader = true;
      detail(4);
      l.DetailHeader = r.Between(14, 40);
      l.DetailHeaderReprint = true;
      l.DetailKeepHeader = true;
      l.Detail.AllowSplit = r.Chance(30);
      break;
    case fsTitleSummaryPages:
      l.Title = r.Between(static_cast<int>(room * 0.7), static_cast<int>(room * 1.4));
      l.Summary = r.Between(static_cast<int>(room * 0.5), static_cast<int>(room * 1.2));
      if (l.PageHeader < 16) l.PageHeader = r.Between(16, 40);
      l.PageHeaderLines = r.Between(0, 5);
      l.HeaderOnFirstPage = r.Chance(50);
      if (r.Chance(60) && l.PageFooter <= 0) l.PageFooter = r.Between(14, 30);
      break;
    case fsTallRowsKeptGroups:
      group();
      for (TFlowGroup& g : l.Groups) g.Keep = true;
      l.Row.Height = r.Between(static_cast<int>(room * 0.9), static_cast<int>(room * 1.5));
      l.Row.AllowSplit = r.Chance(50);
      l.Row.StartNewPage = false;
      l.KeepTogether = r.Chance(40);
      l.Row.KeepChild = r.Chance(40);
      break;
    case fsKeepChildTogether:
      group();
      detail(5);
      l.Row.KeepChild = true;
      l.KeepTogether = true;
      l.Row.AllowSplit = false;
      l.Row.StartNewPage = false;
      l.Row.Height = r.Between(14, static_cast<int>(room / 5));
      l.Row.Stretch = 0;
      if (l.Children.empty()) l.Children.push_back(FlowPlain(r.Between(20, static_cast<int>(room / 4))));
      if (r.Chance(50) && l.Children.size() < 2)
        l.Children.push_back(FlowPlain(r.Between(14, static_cast<int>(room / 6))));
      l.Columns = r.Chance(40) ? columns(r.Between(2, 4)) : 1;
      l.PrintIfDetailEmpty = r.Chance(50);
      l.ScriptedCounts = true;
      l.DetailHeader = r.Between(14, 40);
      if (l.PageHeader <= 0 && r.Chance(50)) l.PageHeader = r.Between(14, 50);
      break;
    default: break;
  }
  // What every page repeats leaves room for a line of text under it, as above.
  Extended repeated = l.PageHeaderRoom() + l.PageFooterRoom() + l.ColumnHeader + (l.HeaderReprint ? l.DataHeader : 0) +
                      (l.DetailHeaderReprint ? FlowGrown(l.DetailHeader, l.DetailHeaderLines) : 0);
  for (const TFlowGroup& g : l.Groups)
    if (g.Reprint) repeated += FlowGrown(g.Header.Height, g.Header.Stretch);
  for (TFlowGroup& g : l.Groups) {
    if (repeated + 20 <= room) break;
    if (!g.Reprint) continue;
    const Extended cut = std::min(g.Header.Height - 16, std::ceil(repeated + 20 - room));
    if (cut > 0) {
      g.Header.Height -= cut;
      repeated -= cut;
    }
    if (repeated + 20 > room && g.Header.Stretch > 0) {
      repeated -= 20 * g.Header.Stretch;
      g.Header.Stretch = 0;
    }
  }
  if (repeated + 20 > room) {
    l.PageHeaderLines = 0;
    l.PageFooterLines = 0;
    l.DetailHeaderLines = 0;
  }
  return l;
}

// A memo at the band's top naming it, and one at its bottom: their places on the prepared pages
// tell where the band's top and bottom went.
void FlowMarks(TrptReport* Report, TrptBand* Band, const std::string& Text, Extended Height) {
  auto* top = new TrptMemoView(Report);
  top->SetName(Band->Name() + "Top");
  top->SetParent(Band);
  top->SetBounds(0, 0, 70, std::min<Extended>(12, Height));
  top->SetText(Text);
  auto* bottom = new TrptMemoView(Report);
  bottom->SetName(Band->Name() + "Bottom");
  bottom->SetParent(Band);
  bottom->SetBounds(30, Height - 2, 40, 2);
  bottom->SetText(Text + "/end");
}

// A text of Lines lines under the band's top mark that the band stretches to, the bottom mark
// hanging under it (it moves down as the text grows); with Field, the text is that field's value.
// Width: the text's (a line of it never wraps in it).
void FlowStretch(TrptReport* Report, TrptBand* Band, const std::string& Text, Extended Height, int Lines,
                 const std::string& Field = std::string(), Extended Width = 70) {
  if (Lines <= 0 || Height < 16) return;
  auto* memo = new TrptMemoView(Report);
  memo->SetName(Band->Name() + "Stretch");
  memo->SetParent(Band);
  memo->SetBounds(0, 12, Width, 2);
  memo->StretchMode = smActualHeight;
  std::string text;
  for (int i = 0; i < Lines; ++i) text += (i ? "\r\n" : "") + Text + "/w";
  memo->SetText(Field.empty() ? text : "[" + Field + "]");
  Band->Stretched = true;
}

// One printed mark.
struct TFlowMark {
  int Page = 0;
  Extended Left = 0, Top = 0, Bottom = 0;
};

// Builds the layout's report, prepares it and checks what every layout must give. Returns the
// first broken rule, or an empty text.
class TFlowRun {
public:
  explicit TFlowRun(const TFlowLayout& L) : FL(L) {}

  std::string Check() {
    Build();
    if (!FReport->PrepareReport()) return "the run failed: " + FReport->Errors()->Text();
    Read();
    std::string fault;
    if (fault.empty()) fault = CheckOnce();
    if (fault.empty()) fault = CheckFoot();
    if (fault.empty()) fault = CheckPageFrame();
    if (fault.empty()) fault = CheckChildren();
    if (fault.empty()) fault = CheckWidth();
    if (fault.empty()) fault = CheckOverlap();
    if (fault.empty()) fault = CheckOrder();
    if (fault.empty()) fault = CheckNoEmptyPage();
    if (fault.empty()) fault = CheckHeaderValues();
    if (fault.empty()) fault = CheckOwnValues();
    if (fault.empty()) fault = CheckReprinted();
    if (fault.empty()) fault = CheckOutline();
    if (fault.empty()) fault = CheckPageCount();
    if (fault.empty()) fault = CheckKeptChild();
    if (fault.empty()) fault = CheckWhole();
    if (fault.empty()) fault = CheckDetailHeaders();
    return fault;
  }

  int PageCount() const { return FPageCount; }

  // Where a text was printed, each time.
  const std::vector<TFlowMark>& Marks(const std::string& Text) const {
    static const std::vector<TFlowMark> none;
    auto it = FMarks.find(Text);
    return it == FMarks.end() ? none : it->second;
  }

  // The outline's entries by text: the page (from 0) and top of each.
  std::map<std::string, std::vector<std::pair<int, int>>> OutlineEntries() const {
    TrptCustomOutline* outline = FReport->PreviewPages()->Outline();
    std::map<std::string, std::vector<std::pair<int, int>>> entries;
    std::function<void()> walk = [&] {
      const int n = outline->ItemCount();
      for (int i = 0; i < n; ++i) {
        std::string text;
        int page = -1, top = -1;
        outline->ReadItem(i, text, page, top);
        entries[text].emplace_back(page, top);
        outline->EnterItem(i);
        walk();
        outline->LevelUp();
      }
    };
    outline->LevelRoot();
    walk();
    outline->LevelRoot();
    return entries;
  }

  // The marks page by page, for a failure's message.
  std::string Dump() const {
    std::vector<std::vector<std::pair<Extended, std::string>>> pages(static_cast<size_t>(FPageCount));
    for (const auto& [text, marks] : FMarks)
      for (const TFlowMark& m : marks)
        pages[static_cast<size_t>(m.Page)].emplace_back(m.Top, text + "@" + std::to_string(static_cast<int>(m.Left)) +
                                                                    "," + std::to_string(static_cast<int>(m.Top)));
    std::string out;
    for (size_t p = 0; p < pages.size(); ++p) {
      std::sort(pages[p].begin(), pages[p].end());
      out += "\n  page " + std::to_string(p + 1) + ":";
      for (const auto& e : pages[p]) out += " " + e.second;
    }
    return out;
  }

private:
  template <class T> T* Band(const std::string& Name, Extended Top, Extended Height) {
    auto* b = new T(FReport.get());
    b->SetName(Name);
    b->SetParent(FPage);
    b->SetBounds(0, Top, 718, Height);
    return b;
  }
  template <class T> T* Marked(const std::string& Name, Extended Height, const std::string& Text) {
    FTop += 200;
    T* b = Band<T>(Name, FTop, Height);
    FlowMarks(FReport.get(), b, Text, Height);
    return b;
  }
  void Flags(TrptBand* B, const TFlowBand& F, const std::string& Text = std::string()) {
    B->AllowSplit = F.AllowSplit;
    B->KeepChild = F.KeepChild;
    B->StartNewPage = F.StartNewPage;
    if (!Text.empty())
      FlowStretch(FReport.get(), B, Text, F.Height, F.Stretch, F.StretchByRecord ? "FlowData.\"sw\"" : "");
  }

  void Build() {
    FReport = std::make_unique<TrptReport>(nullptr);
    FReport->EngineOptions()->SilentMode = true;
    FReport->EngineOptions()->DoublePass = FL.DoublePass;
    FData = std::make_unique<TrptUserDataSet>(nullptr);
    FData->SetName("FlowData");
    FData->RangeEnd = reCount;
    FData->RangeEndCount = FL.Rows;
    FData->Fields()->Add("id");
    FData->Fields()->Add("g1");
    FData->Fields()->Add("g2");
    FData->Fields()->Add("n");
    FData->Fields()->Add("dl");
    FData->Fields()->Add("sw");
    TrptUserDataSet* data = FData.get();
    const TFlowLayout* layout = &FL;
    TrptDataBand** detailBand = &FDetail;
    FData->OnGetValue = [data, layout, detailBand](const std::string& Name, Variant& Value) {
      // Past the end the last record's values stay, as a table's do (the last footers read them).
      const int rec = std::min(data->RecNo, layout->Rows - 1);
      if (SameText(Name, "id")) Value = Variant(rec + 1);
      if (SameText(Name, "n")) Value = Variant(layout->DetailCount(rec));
      // The master row's stretched text, of its record's lines.
      if (SameText(Name, "sw")) {
        std::string text;
        const std::string line = "R" + std::to_string(rec + 1) + "/w";
        for (int i = 0; i < layout->StretchLines(rec); ++i) text += (i ? "\r\n" : "") + line;
        Value = Variant(text);
      }
      // The detail row being printed (for its subdetail rows' marks).
      if (SameText(Name, "dl")) Value = Variant(*detailBand ? (*detailBand)->EffectiveDataSet()->RecNo + 1 : 0);
      for (size_t g = 0; g < layout->Groups.size(); ++g)
        if (SameText(Name, "g" + std::to_string(g + 1))) Value = Variant(layout->GroupValue(g, rec));
    };
    // As a table's cursor stays on the last record at the end, a step back from there goes to the
    // record before it.
    FData->OnPrior = [data, layout](TObject*) {
      if (data->RecNo == layout->Rows - 1 && data->RecNo > 0) --data->RecNo;
    };
    FReport->DataSets()->Add(FData.get());
    FPage = new TrptReportPage(FReport.get());
    FPage->SetName("Page1");
    FPage->SetParent(FReport.get());
    FPage->LeftMargin = FPage->RightMargin = FPage->TopMargin = FPage->BottomMargin = 10;
    FPage->SetPaperHeight(FL.PaperHeight);
    if (FL.PageColumns > 1) FPage->SetColumns(FL.PageColumns);
    FPageColumn = FL.PageColumns > 1 ? FPage->ColumnWidth * rptMM : 718;
    FTop = 0;
    if (FL.Title > 0) Marked<TrptReportTitle>("Title", FL.Title, "T");
    if (FL.PageHeader > 0) {
      auto* header = Marked<TrptPageHeader>("PageHeader", FL.PageHeader, "H");
      header->PrintOnFirstPage = FL.HeaderOnFirstPage;
      FlowStretch(FReport.get(), header, "H", FL.PageHeader, FL.PageHeaderLines);
    }
    if (FL.ColumnHeader > 0) Marked<TrptColumnHeader>("ColumnHeader", FL.ColumnHeader, "K");
    if (FL.DataHeader > 0) Marked<TrptHeader>("DataHeader", FL.DataHeader, "A")->ReprintOnNewPage = FL.HeaderReprint;
    for (size_t g = 0; g < FL.Groups.size(); ++g) {
      const std::string n = std::to_string(g + 1);
      auto* h = Marked<TrptGroupHeader>("Group" + n, FL.Groups[g].Header.Height, "G" + n + "_[FlowData.\"g" + n + "\"]");
      Flags(h, FL.Groups[g].Header);
      // Its stretched lines name the group ("G1_1004/w"), each within a line of the text.
      FlowStretch(FReport.get(), h, "G" + n + "_[FlowData.\"g" + n + "\"]", FL.Groups[g].Header.Height,
                  FL.Groups[g].Header.Stretch, "", 120);
      h->Condition = "FlowData.\"g" + n + "\"";
      h->ReprintOnNewPage = FL.Groups[g].Reprint;
      h->KeepTogether = FL.Groups[g].Keep;
      h->OutlineText = "'G" + n + "_' + IntToStr(<FlowData.\"g" + n + "\">)";
    }
    auto* master = Marked<TrptMasterData>("Rows", FL.Row.Height, "R[FlowData.\"id\"]");
    master->SetDataSet(FData.get());
    Flags(master, FL.Row, "R[FlowData.\"id\"]");
    master->PrintIfDetailEmpty = FL.PrintIfDetailEmpty;
    if (FL.Columns > 1) {
      master->Columns = FL.Columns;
      master->ColumnWidth = std::floor(FPageColumn / FL.Columns);
    }
    master->KeepTogether = FL.KeepTogether;
    master->KeepHeader = FL.KeepHeader;
    master->KeepFooter = FL.KeepFooter;
    master->OutlineText = "'R' + IntToStr(<FlowData.\"id\">)";
    TrptBand* parent = master;
    for (size_t c = 0; c < FL.Children.size(); ++c) {
      const std::string n = std::to_string(c + 1);
      auto* child = Band<TrptChild>("Child" + n, 5000 + 300 * static_cast<Extended>(c), FL.Children[c].Height);
      FlowMarks(FReport.get(), child, "C" + n + "_[FlowData.\"id\"]", FL.Children[c].Height);
      Flags(child, FL.Children[c], "C" + n + "_[FlowData.\"id\"]");
      parent->SetChild(child);
      parent = child;
    }
    // The master's footer directly under it: a footer under the detail would be the detail's.
    if (FL.DataFooter > 0) Marked<TrptFooter>("DataFooter", FL.DataFooter, "B");
    if (FL.DetailRows > 0) {
      if (FL.DetailHeader > 0) {
        auto* header = Marked<TrptHeader>("DetailHeader", FL.DetailHeader, "Y[FlowData.\"id\"]");
        header->ReprintOnNewPage = FL.DetailHeaderReprint;
        FlowStretch(FReport.get(), header, "Y[FlowData.\"id\"]", FL.DetailHeader, FL.DetailHeaderLines);
      }
      auto* detail = Marked<TrptDetailData>("Detail", FL.Detail.Height, "D[FlowData.\"id\"]_[Line]");
      FDetail = detail;
      detail->SetRowCount(FL.DetailRows);
      detail->OutlineText = "'D' + IntToStr(<FlowData.\"id\">) + '_' + IntToStr(<Line>)";
      Flags(detail, FL.Detail, "D[FlowData.\"id\"]_[Line]");
      if (FL.DetailColumns > 1) {
        detail->Columns = FL.DetailColumns;
        detail->ColumnWidth = std::floor(FPageColumn / FL.DetailColumns);
      }
      detail->KeepTogether = FL.DetailKeepTogether;
      detail->KeepHeader = FL.DetailKeepHeader;
      detail->KeepFooter = FL.DetailKeepFooter;
      if (FL.ScriptedCounts) {
        detail->OnMasterDetail = "DetailRows";
        FReport->ScriptText()->SetText(
            "procedure DetailRows(Sender: Variant);\n"
            "begin\n"
            "  Detail.RowCount := Report.Calc('FlowData.\"n\"');\n"
            "end;\n"
            "begin end.");
      }
      if (FL.DetailChild.Height > 0) {
        auto* child = Band<TrptChild>("DetailChild", 7000, FL.DetailChild.Height);
        FlowMarks(FReport.get(), child, "E[FlowData.\"id\"]_[Line]", FL.DetailChild.Height);
        Flags(child, FL.DetailChild, "E[FlowData.\"id\"]_[Line]");
        detail->SetChild(child);
        if (FL.DetailGrandchild.Height > 0) {
          auto* grandchild = Band<TrptChild>("DetailGrandchild", 7300, FL.DetailGrandchild.Height);
          FlowMarks(FReport.get(), grandchild, "F[FlowData.\"id\"]_[Line]", FL.DetailGrandchild.Height);
          Flags(grandchild, FL.DetailGrandchild, "F[FlowData.\"id\"]_[Line]");
          child->SetChild(grandchild);
        }
      }
      if (FL.DetailFooter > 0) {
        auto* footer = Marked<TrptFooter>("DetailFooter", FL.DetailFooter, "Z[FlowData.\"id\"]");
        FlowStretch(FReport.get(), footer, "Z[FlowData.\"id\"]", FL.DetailFooter, FL.DetailFooterLines);
      }
      if (FL.SubRows > 0) {
        const std::string mark = "U[FlowData.\"id\"]_[FlowData.\"dl\"]_[Line]";
        auto* sub = Marked<TrptSubdetailData>("Sub", FL.Sub.Height, mark);
        sub->SetRowCount(FL.SubRows);
        Flags(sub, FL.Sub, mark);
        if (FL.SubColumns > 1) {
          sub->Columns = FL.SubColumns;
          sub->ColumnWidth = std::floor(FPageColumn / FL.SubColumns);
        }
        if (FL.SubChild.Height > 0) {
          const std::string childMark = "V[FlowData.\"id\"]_[FlowData.\"dl\"]_[Line]";
          auto* child = Band<TrptChild>("SubChild", 7600, FL.SubChild.Height);
          FlowMarks(FReport.get(), child, childMark, FL.SubChild.Height);
          Flags(child, FL.SubChild, childMark);
          sub->SetChild(child);
        }
      }
    }
    for (size_t g = FL.Groups.size(); g-- > 0;) {
      const std::string n = std::to_string(g + 1);
      if (FL.Groups[g].Footer > 0) {
        const std::string mark = "Q" + n + "_[FlowData.\"g" + n + "\"]";
        auto* footer = Marked<TrptGroupFooter>("GroupFooter" + n, FL.Groups[g].Footer, mark);
        FlowStretch(FReport.get(), footer, mark, FL.Groups[g].Footer, FL.Groups[g].FooterLines, "", 120);
      }
    }
    // The page footer names its page.
    if (FL.PageFooter > 0) {
      auto* footer = Marked<TrptPageFooter>("PageFooter", FL.PageFooter, "P[Page#]");
      FlowStretch(FReport.get(), footer, "P[Page#]", FL.PageFooter, FL.PageFooterLines);
    }
    if (FL.Summary > 0) Marked<TrptReportSummary>("Summary", FL.Summary, "S");
  }

  void Read() {
    auto* pages = static_cast<TrptPreviewPages*>(FReport->PreviewPages());
    FPageCount = pages->PageCount();
    FLimit = (FL.PaperHeight - 20) * rptMM;
    for (int p = 0; p < FPageCount; ++p)
      for (TrptComponent* c : pages->PageAt(p)->Objects)
        if (auto* m = dynamic_cast<TrptCustomMemoView*>(c)) {
          // A stretched text is known by its first line.
          std::string text = Trim(m->Text());
          text = text.substr(0, text.find_first_of("\r\n"));
          if (text.empty() && !std::getenv("RPT_BAND_FLOW_SEED")) continue;  // the part of a split mark that holds no line
          FMarks[text].push_back({p, m->Left(), m->Top(), m->Top() + m->Height()});
        }
  }

  // The data a layout makes: each once.
  std::vector<std::string> Expected() const {
    std::vector<std::string> out;
    for (int id = 1; id <= FL.Rows; ++id) {
      if (!FL.Printed(id - 1)) continue;
      const std::string n = std::to_string(id);
      out.push_back("R" + n);
      for (size_t c = 0; c < FL.Children.size(); ++c) out.push_back("C" + std::to_string(c + 1) + "_" + n);
      const int details = FL.DetailCount(id - 1);
      for (int d = 1; d <= details; ++d) {
        out.push_back("D" + n + "_" + std::to_string(d));
        if (FL.DetailChild.Height > 0) out.push_back("E" + n + "_" + std::to_string(d));
        if (FL.DetailChild.Height > 0 && FL.DetailGrandchild.Height > 0)
          out.push_back("F" + n + "_" + std::to_string(d));
        for (int u = 1; u <= FL.SubRows; ++u) {
          out.push_back("U" + n + "_" + std::to_string(d) + "_" + std::to_string(u));
          if (FL.SubChild.Height > 0) out.push_back("V" + n + "_" + std::to_string(d) + "_" + std::to_string(u));
        }
      }
      if (details > 0 && FL.DetailHeader > 0 && !FL.DetailHeaderReprint) out.push_back("Y" + n);
      if (details > 0 && FL.DetailFooter > 0) out.push_back("Z" + n);
    }
    // A group's footer ends each run of its value that printed a row.
    for (size_t g = 0; g < FL.Groups.size(); ++g)
      if (FL.Groups[g].Footer > 0)
        for (int value : GroupsPrinted(g)) out.push_back("Q" + std::to_string(g + 1) + "_" + std::to_string(value));
    if (FL.DataFooter > 0 && FirstPrinted() >= 0) out.push_back("B");
    if (FL.Summary > 0) out.push_back("S");
    if (FL.Title > 0) out.push_back("T");
    return out;
  }

  // The first record that prints (-1: none).
  int FirstPrinted() const {
    for (int rec = 0; rec < FL.Rows; ++rec)
      if (FL.Printed(rec)) return rec;
    return -1;
  }

  // The values of level Level's groups that print a row, in their order.
  std::vector<int> GroupsPrinted(size_t Level) const {
    std::vector<int> values;
    for (int rec = 0; rec < FL.Rows; ++rec)
      if (FL.Printed(rec) && (values.empty() || values.back() != FL.GroupValue(Level, rec)))
        values.push_back(FL.GroupValue(Level, rec));
    return values;
  }

  std::string CheckOnce() {
    for (const std::string& name : Expected())
      for (const std::string& mark : {name, name + "/end"}) {
        auto it = FMarks.find(mark);
        const size_t n = it == FMarks.end() ? 0 : it->second.size();
        if (n != 1) return mark + " printed " + std::to_string(n) + " times";
      }
    return {};
  }

  // Where the page footer of a page starts (its designed top where the page has none).
  Extended FooterTop(int Page) const {
    Extended top = FLimit - FL.PageFooter;
    bool found = false;
    for (const auto& [text, marks] : FMarks) {
      if (text[0] != 'P' || text.find('/') != std::string::npos) continue;
      for (const TFlowMark& m : marks)
        if (m.Page == Page) {
          top = found ? std::min(top, m.Top) : m.Top;
          found = true;
        }
    }
    return top;
  }

  // Page footers lie at the page's foot; everything else (the page header and the title too)
  // above the page's footer.
  std::string CheckFoot() {
    std::vector<Extended> foot(static_cast<size_t>(FPageCount));
    for (int p = 0; p < FPageCount; ++p) foot[static_cast<size_t>(p)] = FooterTop(p);
    for (const auto& [text, marks] : FMarks) {
      const bool footer = text[0] == 'P';
      for (const TFlowMark& m : marks) {
        const Extended limit = footer ? FLimit : foot[static_cast<size_t>(m.Page)];
        if (m.Bottom > limit + 0.01)
          return text + " on page " + std::to_string(m.Page + 1) + " reaches " + std::to_string(m.Bottom) +
                 ", below the foot at " + std::to_string(limit);
      }
    }
    return {};
  }

  // The page's frame: every page holds its own page footer once, naming its own page, at its foot
  // (its bottom at the printable bottom, however its text stretched it), and its page header
  // once, above everything but the report title (a first page the header is off on has none, nor
  // has a first page the title fills).
  std::string CheckPageFrame() const {
    for (int p = 0; p < FPageCount && FL.PageFooter > 0; ++p) {
      const std::string page = "page " + std::to_string(p + 1);
      std::vector<std::string> footers;
      for (const auto& [text, marks] : FMarks)
        if (text[0] == 'P' && text.find('/') == std::string::npos)
          for (const TFlowMark& m : marks)
            if (m.Page == p) footers.push_back(text);
      if (footers.size() != 1) return page + " holds " + std::to_string(footers.size()) + " page footers";
      if (footers[0] != "P" + std::to_string(p + 1)) return page + " holds the page footer " + footers[0];
      const TFlowMark* end = nullptr;
      for (const TFlowMark& m : Marks(footers[0] + "/end"))
        if (m.Page == p) end = &m;
      if (!end || std::abs(end->Bottom - FLimit) > 0.01)
        return page + ": its footer ends at " + (end ? std::to_string(end->Bottom) : std::string("none")) +
               ", not at the foot " + std::to_string(FLimit);
    }
    for (int p = 0; p < FPageCount && FL.PageHeader > 0; ++p) {
      const std::string page = "page " + std::to_string(p + 1);
      const TFlowMark* header = nullptr;
      int headers = 0;
      for (const TFlowMark& m : Marks("H"))
        if (m.Page == p) ++headers, header = &m;
      bool title = false;
      for (const TFlowMark& m : Marks("T")) title = title || m.Page == p;
      const bool off = p == 0 && (!FL.HeaderOnFirstPage || title);
      if (headers > 1 || (headers == 0 && !off)) return page + " holds " + std::to_string(headers) + " page headers";
      if (!header) continue;
      for (const auto& [text, marks] : FMarks) {
        if (text[0] == 'H' || text[0] == 'T' || text[0] == 'P') continue;
        for (const TFlowMark& m : marks)
          if (m.Page == p && m.Top < header->Top - 0.01)
            return text + " on " + page + " at " + std::to_string(m.Top) + " lies above the page header at " +
                   std::to_string(header->Top);
      }
    }
    return {};
  }

  // What a new page repeats above its data, at most.
  Extended Repeated() const {
    Extended h = FL.PageHeaderRoom() + FL.ColumnHeader + (FL.HeaderReprint ? FL.DataHeader : 0) +
                 (FL.DetailHeaderReprint ? FlowGrown(FL.DetailHeader, FL.DetailHeaderLines) : 0);
    for (const TFlowGroup& g : FL.Groups)
      if (g.Reprint) h += FlowGrown(g.Header.Height, g.Header.Stretch);
    return h;
  }

  // The height of a header by its mark's text: a group's (G<level>_<value>), the data band's (A)
  // or the detail's (Y<id>).
  Extended HeaderHeight(const std::string& Text) const {
    if (Text[0] == 'A') return FL.DataHeader;
    if (Text[0] == 'Y') return FlowGrown(FL.DetailHeader, FL.DetailHeaderLines);
    const size_t level = static_cast<size_t>(std::atoi(Text.c_str() + 1));
    if (level < 1 || level > FL.Groups.size()) return 0;
    return FlowGrown(FL.Groups[level - 1].Header.Height, FL.Groups[level - 1].Header.Stretch);
  }

  const TFlowMark* One(const std::string& Text) const {
    auto it = FMarks.find(Text);
    return it == FMarks.end() || it->second.size() != 1 ? nullptr : &it->second[0];
  }

  // A row's children after it and its detail rows after them, each after the one before (a
  // detail row of columns after the band above the detail, beside the cell before it); in a band
  // of columns (whose rows move whole), the children, and the detail rows of a detail of one
  // column, on the row's page in the row's column, unless the row with its children and details
  // does not fit an empty page or one of them starts a page of its own.
  std::string CheckChildren() {
    Extended chain = FL.Row.Height +
                     FL.DetailRows * (FL.Detail.Height + FL.DetailChild.Height + FL.DetailGrandchild.Height) +
                     FL.DetailRows * FL.SubRows * (FL.Sub.Height + FL.SubChild.Height) + FL.DetailHeader +
                     FL.DetailFooter;
    bool ownPage = FL.DetailRows > 0 && (FL.Detail.StartNewPage || FL.DetailChild.StartNewPage ||
                                         FL.DetailGrandchild.StartNewPage ||
                                         (FL.SubRows > 0 && (FL.Sub.StartNewPage || FL.SubChild.StartNewPage)));
    bool stretched = FL.Row.Stretch > 0 || FL.Detail.Stretch > 0 || FL.DetailChild.Stretch > 0 || FL.Sub.Stretch > 0 ||
                     FL.DetailGrandchild.Stretch > 0 || FL.SubChild.Stretch > 0 || FL.DetailHeaderLines > 0 ||
                     FL.DetailFooterLines > 0;
    for (const TFlowBand& c : FL.Children) {
      chain += c.Height;
      ownPage = ownPage || c.StartNewPage;
      stretched = stretched || c.Stretch > 0;
    }
    // The headers above a row are kept with it: the row with all of them fits an empty page.
    Extended headers = FL.PageHeaderRoom() + FL.ColumnHeader + FL.DataHeader + FL.DetailHeader;
    for (const TFlowGroup& g : FL.Groups) headers += FlowGrown(g.Header.Height, g.Header.Stretch);
    const bool together = FL.Columns > 1 && !ownPage && !stretched &&
                          chain <= FLimit - FL.PageFooterRoom() - headers - 0.01;
    const bool detailsTogether = together && FL.DetailColumns <= 1 && FL.SubColumns <= 1;
    auto after = [&](const std::string& Name, const TFlowMark* Before) -> std::string {
      const TFlowMark* m = One(Name);
      if (!m) return Name + " missing";
      if (Before && Key(*m) < Key(*Before, -2.01))
        return Name + " lies before the band above it (page " + std::to_string(m->Page + 1) + ", top " +
               std::to_string(m->Top) + ")";
      return {};
    };
    auto with = [&](const std::string& Name, const TFlowMark* Cell) -> std::string {
      const TFlowMark* m = One(Name);
      if (m && Cell && (m->Page != Cell->Page || std::abs(m->Left - Cell->Left) > 0.01))
        return Name + " on page " + std::to_string(m->Page + 1) + " at " + std::to_string(m->Left) +
               ", its row on page " + std::to_string(Cell->Page + 1) + " at " + std::to_string(Cell->Left);
      return {};
    };
    for (int id = 1; id <= FL.Rows; ++id) {
      if (!FL.Printed(id - 1)) continue;
      const std::string n = std::to_string(id);
      const TFlowMark* before = One("R" + n + "/end");
      const TFlowMark* cell = One("R" + n);
      if (!before || !cell) continue;
      std::string fault;
      for (size_t c = 0; c < FL.Children.size() && fault.empty(); ++c) {
        const std::string name = "C" + std::to_string(c + 1) + "_" + n;
        fault = after(name, before);
        if (fault.empty() && together) fault = with(name, cell);
        before = One(name + "/end");
        if (!before) break;
      }
      if (!fault.empty()) return fault;
      // The detail rows: each after what lies above the detail; each one's child and subdetail
      // rows after it.
      const TFlowMark* above = before;
      const int details = FL.DetailCount(id - 1);
      for (int d = 1; d <= details && above && fault.empty(); ++d) {
        const std::string dn = "D" + n + "_" + std::to_string(d);
        fault = after(dn, above);
        if (fault.empty() && detailsTogether) fault = with(dn, cell);
        const TFlowMark* last = One(dn + "/end");
        if (FL.DetailChild.Height > 0 && fault.empty() && last) {
          const std::string en = "E" + n + "_" + std::to_string(d);
          fault = after(en, last);
          if (fault.empty() && detailsTogether) fault = with(en, cell);
          last = One(en + "/end");
          if (FL.DetailGrandchild.Height > 0 && fault.empty() && last) {
            const std::string fn = "F" + n + "_" + std::to_string(d);
            fault = after(fn, last);
            if (fault.empty() && detailsTogether) fault = with(fn, cell);
            last = One(fn + "/end");
          }
        }
        for (int u = 1; u <= FL.SubRows && fault.empty() && last; ++u) {
          const std::string un = "U" + n + "_" + std::to_string(d) + "_" + std::to_string(u);
          fault = after(un, last);
          if (fault.empty() && detailsTogether) fault = with(un, cell);
          const TFlowMark* subEnd = One(un + "/end");
          if (FL.SubChild.Height > 0 && fault.empty() && subEnd) {
            const std::string vn = "V" + n + "_" + std::to_string(d) + "_" + std::to_string(u);
            fault = after(vn, subEnd);
            if (fault.empty() && detailsTogether) fault = with(vn, cell);
          }
        }
      }
      if (!fault.empty()) return fault;
    }
    return {};
  }

  // Every mark within the page, in one column of it.
  std::string CheckWidth() {
    for (const auto& [text, marks] : FMarks) {
      const bool end = text.size() > 4 && text.compare(text.size() - 4, 4, "/end") == 0;
      for (const TFlowMark& m : marks) {
        const Extended right = m.Left + (end ? 40 : 70);
        const Extended column = std::floor(m.Left / FPageColumn + 0.0001);
        if (m.Left < -0.01 || right > std::min<Extended>((column + 1) * FPageColumn, 718.2) + 0.01)
          return text + " on page " + std::to_string(m.Page + 1) + " at " + std::to_string(m.Left) +
                 " is not within a column of the page";
      }
    }
    return {};
  }

  // Nothing printed over anything else: no two marks overlap, nor two bands, each from the top of
  // its top mark to the bottom of its bottom mark where both lie on one page, or down to the foot
  // where the band printed once and was split to a later page.
  std::string CheckOverlap() {
    struct TBox {
      std::string Name;
      Extended L, T, R, B;
    };
    std::vector<std::vector<TBox>> pages(static_cast<size_t>(FPageCount));
    for (const auto& [text, marks] : FMarks) {
      const bool end = text.size() > 4 && text.compare(text.size() - 4, 4, "/end") == 0;
      const bool stretch = text.size() > 2 && text.compare(text.size() - 2, 2, "/w") == 0;
      const std::string band = end ? text.substr(0, text.size() - 4) : stretch ? text.substr(0, text.size() - 2) : text;
      for (const TFlowMark& m : marks)
        pages[static_cast<size_t>(m.Page)].push_back({band, m.Left, m.Top, m.Left + (end ? 40 : 70), m.Bottom});
      if (end || stretch) continue;
      auto ends = FMarks.find(text + "/end");
      if (ends == FMarks.end()) continue;
      // A band with one top and one bottom mark on a page, in this order.
      for (int p = 0; p < FPageCount; ++p) {
        const TFlowMark *top = nullptr, *bottom = nullptr;
        int tops = 0, bottoms = 0;
        for (const TFlowMark& m : marks)
          if (m.Page == p) ++tops, top = &m;
        for (const TFlowMark& m : ends->second)
          if (m.Page == p) ++bottoms, bottom = &m;
        if (tops == 1 && bottoms == 1 && bottom->Top >= top->Top && std::abs(bottom->Left - 30 - top->Left) < 0.01)
          pages[static_cast<size_t>(p)].push_back({band, top->Left, top->Top, top->Left + 70, bottom->Bottom});
        // The first part of a band split over pages takes the room down to the foot.
        if (tops == 1 && bottoms == 0 && marks.size() == 1 && ends->second.size() == 1 &&
            ends->second[0].Page > p)
          pages[static_cast<size_t>(p)].push_back({band, top->Left, top->Top, top->Left + 70, FooterTop(p)});
      }
    }
    for (size_t p = 0; p < pages.size(); ++p)
      for (size_t i = 0; i < pages[p].size(); ++i)
        for (size_t j = i + 1; j < pages[p].size(); ++j) {
          const TBox &a = pages[p][i], &b = pages[p][j];
          if (a.Name == b.Name) continue;
          if (a.L < b.R - 0.01 && b.L < a.R - 0.01 && a.T < b.B - 0.01 && b.T < a.B - 0.01)
            return a.Name + " and " + b.Name + " overlap on page " + std::to_string(p + 1) + " (" +
                   std::to_string(a.L) + "," + std::to_string(a.T) + "-" + std::to_string(a.B) + " and " +
                   std::to_string(b.L) + "," + std::to_string(b.T) + "-" + std::to_string(b.B) + ")";
        }
    return {};
  }

  // Where a mark lies in the run of the pages: by page, column of the page, top (or, from a
  // band's bottom mark, its bottom moved by By), left.
  // (Tops in hundredths of a pixel: a block moved by a break lands within the rounding of the
  // page's stored numbers, side by side with what was placed there.)
  std::tuple<int, int, Extended, Extended> Key(const TFlowMark& M, Extended By = 0) const {
    const Extended pageColumn = FL.PageColumns > 1 ? FPageColumn : 1e9;
    const Extended top = std::round((By == 0 ? M.Top : M.Bottom + By) * 100) / 100;
    return {M.Page, static_cast<int>(M.Left / pageColumn + 0.001), top, By == 0 ? M.Left : 0};
  }

  // Rows in their order.
  std::string CheckOrder() {
    auto key = [&](const TFlowMark& M) { return Key(M); };
    for (int id = 2; id <= FL.Rows; ++id) {
      const TFlowMark* a = One("R" + std::to_string(id - 1));
      const TFlowMark* b = One("R" + std::to_string(id));
      if (a && b && key(*b) < key(*a)) return "R" + std::to_string(id) + " placed before R" + std::to_string(id - 1);
    }
    return {};
  }

  // Marks of data rows, their children and footers.
  static bool IsData(char K) {
    return K == 'R' || K == 'C' || K == 'D' || K == 'E' || K == 'F' || K == 'U' || K == 'V' || K == 'Z' || K == 'Q' ||
           K == 'B';
  }

  // Whether a band of the layout starts a page of its own.
  bool AnyNewPage() const {
    bool any = FL.Row.StartNewPage ||
               (FL.DetailRows > 0 && (FL.Detail.StartNewPage || FL.DetailChild.StartNewPage ||
                                      FL.DetailGrandchild.StartNewPage)) ||
               (FL.SubRows > 0 && (FL.Sub.StartNewPage || FL.SubChild.StartNewPage));
    for (const TFlowBand& c : FL.Children) any = any || c.StartNewPage;
    for (const TFlowGroup& g : FL.Groups) any = any || g.Header.StartNewPage;
    return any;
  }

  // No page is left with nothing but what the next page repeats (its page header, column
  // header and reprinted headers) while data follows: a band that moved off it gained nothing.
  // (Headers the next row did not fit under are no such page: the next page does not repeat
  // them all.) A page of what the next page repeats, left for a band that starts a page of its
  // own, is no fault; a page of headers without data left so is.
  std::string CheckNoEmptyPage() {
    std::vector<std::map<std::string, int>> texts(static_cast<size_t>(FPageCount));
    std::vector<int> data(static_cast<size_t>(FPageCount), 0);
    std::vector<Extended> lowest(static_cast<size_t>(FPageCount), 0);  // the bottom of what a page holds
    int last = -1;
    for (const auto& [text, marks] : FMarks) {
      const char k = text[0];
      const bool isData = IsData(k);
      // The bottom of a band whose top lies on an earlier page (the last part of a split band) is
      // what its page shows of it.
      const bool end = text.size() > 4 && text.compare(text.size() - 4, 4, "/end") == 0;
      const TFlowMark* top = end ? One(text.substr(0, text.size() - 4)) : nullptr;
      for (const TFlowMark& m : marks) {
        if (k != 'P') lowest[static_cast<size_t>(m.Page)] = std::max(lowest[static_cast<size_t>(m.Page)], m.Bottom);
        if (k != 'P' && (!end || (top && top->Page < m.Page))) ++texts[static_cast<size_t>(m.Page)][text];
        if (!isData) continue;
        ++data[static_cast<size_t>(m.Page)];
        last = std::max(last, m.Page);
      }
    }
    const bool newPages = AnyNewPage();
    // A header taller than the room under what every page repeats is split wherever it starts:
    // its part fills the page to the foot, where it goes on to a later page.
    const Extended room = FLimit - FL.PageFooterRoom() - Repeated();
    for (const auto& [text, marks] : FMarks) {
      const char k = text[0];
      const bool header = k == 'G' || k == 'A' || k == 'Y';
      if (!header || text.find('/') != std::string::npos || HeaderHeight(text) <= room + 0.01) continue;
      for (const TFlowMark& m : marks) {
        bool here = false, later = false;
        for (const TFlowMark& e : Marks(text + "/end")) {
          here = here || (e.Page == m.Page && Key(e) > Key(m));
          later = later || e.Page > m.Page;
        }
        if (later && !here) lowest[static_cast<size_t>(m.Page)] = FLimit;
      }
    }
    // The pages a split band passes over with a part that holds none of its objects (these
    // bands have them only at their top and bottom) are its too.
    std::vector<bool> within(static_cast<size_t>(FPageCount), false);
    for (const auto& [text, marks] : FMarks) {
      const TFlowMark* end = One(text + "/end");
      if (marks.size() != 1 || !end) continue;
      for (int p = marks[0].Page + 1; p < end->Page; ++p) within[static_cast<size_t>(p)] = true;
    }
    for (int p = 0; p < last; ++p) {
      if (data[static_cast<size_t>(p)] > 0 || within[static_cast<size_t>(p)]) continue;
      // A header kept with the first row under it: no page holds a header without data. (Unless
      // the headers fill the page to its foot, with no room for a band's top line under them: a
      // page of them and what every page repeats holds no row anywhere; nor for the whole of the
      // band that follows them where it may not split: it moved on whole.)
      Extended need = 12;
      if (const TFlowBand next = BandOf(FirstDataAfter(p)); next.Height > 0 && !next.AllowSplit) need = next.Height;
      // Headers printed first on a later page, between this one and that band, that may not
      // split go with it: the page's headers stay alone where they do not fit along with them.
      need = FreshHeadersAfter(p, need);
      const bool room = lowest[static_cast<size_t>(p)] + need <= FLimit - FL.PageFooterRoom() + 0.01;
      for (const auto& t : texts[static_cast<size_t>(p)])
        if (room && (t.first[0] == 'G' || t.first[0] == 'A' || t.first[0] == 'Y'))
          return "page " + std::to_string(p + 1) + " holds " + t.first + " and no data row";
      bool repeated = true;
      for (const auto& t : texts[static_cast<size_t>(p)])
        repeated = repeated && texts[static_cast<size_t>(p + 1)].count(t.first) > 0;
      if (repeated && !newPages) return "page " + std::to_string(p + 1) + " holds nothing but what the next page repeats";
    }
    return {};
  }


  // A group header, printed or repeated, shows its own group's value: every copy of it lies
  // after the last row of the group before (a copy repeated by a page break at the end of that
  // group showed the next group's value above the earlier group's last row).
  std::string CheckHeaderValues() {
    for (size_t g = 0; g < FL.Groups.size(); ++g)
      for (int rec = 1; rec < FL.Rows; ++rec) {
        if (FL.GroupValue(g, rec) == FL.GroupValue(g, rec - 1)) continue;
        const std::string header = "G" + std::to_string(g + 1) + "_" + std::to_string(FL.GroupValue(g, rec));
        const TFlowMark* last = One("R" + std::to_string(rec));
        if (!last) continue;
        for (const TFlowMark& m : Marks(header))
          if (Key(m) < Key(*last))
            return header + " on page " + std::to_string(m.Page + 1) + " at " + std::to_string(m.Top) +
                   " lies before R" + std::to_string(rec) + ", the last row of the group before";
      }
    return {};
  }

  // A left edge from the left of its column of the page.
  Extended InColumn(Extended Left) const {
    if (FL.PageColumns <= 1) return Left;
    return Left - std::floor(Left / FPageColumn + 0.0001) * FPageColumn;
  }

  // The record (from 0) a data mark belongs to, or -1: R<id>, C<child>_<id>, D<id>_<line>,
  // E<id>_<line>, F<id>_<line>, U<id>_<line>_<line>, V<id>_<line>_<line>, Y<id>, Z<id>, with
  // "/end" or "/w" after them.
  static int RecordOf(const std::string& Text) {
    const char k = Text.empty() ? 0 : Text[0];
    size_t at = 1;
    if (k == 'C') {
      at = Text.find('_');
      if (at == std::string::npos) return -1;
      ++at;
    } else if (!(k == 'R' || k == 'D' || k == 'E' || k == 'F' || k == 'U' || k == 'V' || k == 'Y' || k == 'Z')) {
      return -1;
    }
    int id = 0;
    while (at < Text.size() && Text[at] >= '0' && Text[at] <= '9') id = id * 10 + (Text[at++] - '0');
    return id - 1;
  }

  // Every header shows the values of the first row under it, and every footer its own group's:
  // the data that first follows a copy of a group header (a row, its child or detail rows, or the
  // group's footer) is of the header's group, as what follows a copy of the detail's header is of
  // its master row; a group's footer comes after the group's last row and before the next
  // group's first.
  std::string CheckOwnValues() {
    struct TAt {
      std::tuple<int, int, Extended, Extended> Key;
      Extended Left;
      std::string Text;
    };
    std::vector<TAt> data;
    for (const auto& [text, marks] : FMarks)
      if (RecordOf(text) >= 0 || text[0] == 'Q')
        for (const TFlowMark& m : marks) {
          // A band's bottom mark stands 30 to the right of its top's: the band's left is that.
          const bool end = text.size() > 4 && text.compare(text.size() - 4, 4, "/end") == 0;
          data.push_back({Key(m), InColumn(m.Left - (end ? 30 : 0)), text});
        }
    std::sort(data.begin(), data.end(), [](const TAt& A, const TAt& B) { return A.Key < B.Key; });
    // The first data after a mark, under it in its column of the page or a later one (beside it
    // lie the other cells of a row of columns); for a band across the page's column (a group
    // header), under it in any column of a band of columns.
    auto next = [&](const TFlowMark& M, const std::function<bool(const std::string&)>& Counts,
                    bool Across = false) -> const TAt* {
      const auto key = Key(M);
      const Extended left = InColumn(M.Left);
      for (const TAt& d : data)
        if (key < d.Key && (Across || (d.Left < left + 70 - 0.01 && left < d.Left + 70 - 0.01)) && Counts(d.Text))
          return &d;
      return nullptr;
    };
    for (size_t g = 0; g < FL.Groups.size(); ++g) {
      const std::string prefix = "G" + std::to_string(g + 1) + "_";
      for (const auto& [text, marks] : FMarks) {
        if (text.compare(0, prefix.size(), prefix) != 0 || text.find('/') != std::string::npos) continue;
        const int value = std::atoi(text.c_str() + prefix.size());
        // The group value of a data mark at this level, or 0 for one that does not count.
        auto valueOf = [&](const std::string& T) {
          if (T[0] == 'Q') {
            const size_t level = static_cast<size_t>(T[1] - '1');
            const int v = std::atoi(T.c_str() + 3);
            return level == g ? v : level > g && g == 0 ? v / 1000 : 0;
          }
          const int rec = RecordOf(T);
          return rec >= 0 && rec < FL.Rows ? FL.GroupValue(g, rec) : 0;
        };
        for (const TFlowMark& m : marks) {
          const TAt* d = next(m, [&](const std::string& T) { return valueOf(T) != 0; }, true);
          if (!d || valueOf(d->Text) != value)
            return text + " on page " + std::to_string(m.Page + 1) + " at " + std::to_string(m.Top) + " stands above " +
                   (d ? d->Text : std::string("nothing"));
        }
      }
    }
    // A detail (or subdetail) of columns lays its rows across the page's column, under the
    // header wherever it stands: what follows a copy of the header is looked for in any column.
    const bool across = FL.DetailColumns > 1 || (FL.SubRows > 0 && FL.SubColumns > 1);
    for (const auto& [text, marks] : FMarks) {
      if (text[0] != 'Y' || text.find('/') != std::string::npos) continue;
      const int rec = RecordOf(text);
      for (const TFlowMark& m : marks) {
        // Its detail rows, or its footer where the rows ended above.
        const TAt* d = next(
            m,
            [](const std::string& T) {
              return T[0] == 'D' || T[0] == 'E' || T[0] == 'F' || T[0] == 'U' || T[0] == 'V' || T[0] == 'Z';
            },
            across);
        if (d && RecordOf(d->Text) != rec)
          return text + " on page " + std::to_string(m.Page + 1) + " at " + std::to_string(m.Top) + " stands above " +
                 d->Text;
      }
    }
    for (size_t g = 0; g < FL.Groups.size(); ++g) {
      if (FL.Groups[g].Footer <= 0) continue;
      int lastRec = -1;
      for (int rec = 0; rec <= FL.Rows; ++rec) {
        const bool ends = rec == FL.Rows || (lastRec >= 0 && FL.Printed(rec) && FL.GroupValue(g, rec) != FL.GroupValue(g, lastRec));
        if (ends && lastRec >= 0) {
          const std::string footer = "Q" + std::to_string(g + 1) + "_" + std::to_string(FL.GroupValue(g, lastRec));
          const TFlowMark* f = One(footer);
          const TFlowMark* last = One("R" + std::to_string(lastRec + 1));
          const TFlowMark* following = rec < FL.Rows ? One("R" + std::to_string(rec + 1)) : nullptr;
          if (f && last && Key(*f) < Key(*last)) return footer + " lies before R" + std::to_string(lastRec + 1);
          if (f && following && Key(*following) < Key(*f))
            return footer + " lies after R" + std::to_string(rec + 1) + ", of the next group";
        }
        if (rec < FL.Rows && FL.Printed(rec)) lastRec = rec;
      }
    }
    return {};
  }

  // A group header printed again on new pages (and columns) stands above its group's rows on
  // each page and column after the one it first printed in: a row moved there by a keep (the
  // footer's, the group's) has it above too.
  std::string CheckReprinted() {
    for (size_t g = 0; g < FL.Groups.size(); ++g) {
      if (!FL.Groups[g].Reprint) continue;
      const std::string prefix = "G" + std::to_string(g + 1) + "_";
      for (int rec = 0; rec < FL.Rows; ++rec) {
        const TFlowMark* row = One("R" + std::to_string(rec + 1));
        if (!row) continue;
        const std::string header = prefix + std::to_string(FL.GroupValue(g, rec));
        const std::vector<TFlowMark>& tops = Marks(header);
        if (tops.empty()) continue;
        const TFlowMark* first = &tops[0];
        for (const TFlowMark& m : tops)
          if (Key(m) < Key(*first)) first = &m;
        const auto column = [&](const TFlowMark& M) { return std::get<1>(Key(M)); };
        if (first->Page == row->Page && column(*first) == column(*row)) continue;
        bool above = false;
        for (const std::string& text : {header, header + "/end"})
          for (const TFlowMark& m : Marks(text))
            above = above || (m.Page == row->Page && column(m) == column(*row) && m.Top <= row->Top + 0.01);
        if (!above)
          return "R" + std::to_string(rec + 1) + " on page " + std::to_string(row->Page + 1) + " at " +
                 std::to_string(row->Top) + " has no " + header + " above it";
      }
    }
    return {};
  }

  // The outline: an entry per row, detail row and group, each at the page and top where its
  // band printed (the top mark of the band; a group header where it first printed, not where
  // a new page or column repeated it), however keeps, moved rows and splits placed the band.
  std::string CheckOutline() {
    const std::map<std::string, std::vector<std::pair<int, int>>> entries = OutlineEntries();
    size_t expected = 0;
    for (const auto& [text, marks] : FMarks) {
      if (text.empty()) continue;
      const char k = text[0];
      if (text.find('/') != std::string::npos) continue;  // bottom marks and stretched texts
      if (k != 'R' && k != 'D' && k != 'G') continue;
      ++expected;
      const TFlowMark* first = nullptr;
      for (const TFlowMark& m : marks)
        if (!first || Key(m) < Key(*first)) first = &m;
      auto it = entries.find(text);
      if (it == entries.end() || it->second.size() != 1)
        return "the outline holds " + std::to_string(it == entries.end() ? 0 : it->second.size()) + " entries " + text;
      const auto [page, top] = it->second[0];
      if (page != first->Page || std::abs(top - first->Top) > 1.01)
        return "the outline entry " + text + " points at page " + std::to_string(page + 1) + ", top " +
               std::to_string(top) + "; the band printed on page " + std::to_string(first->Page + 1) + " at " +
               std::to_string(first->Top);
    }
    if (entries.size() != expected)
      return "the outline holds " + std::to_string(entries.size()) + " texts for " + std::to_string(expected) + " bands";
    return {};
  }

  // No more pages than the bands need: a band fills what a page has room for under all that
  // every page repeats, so that each band starts at most as many new pages (or columns of a
  // page) as its height takes of that room, and the cells of a row of columns, side by side,
  // as many as the tallest of them. (Cells alone on a page with their children alone on the
  // next, columns left empty, took twice that and more.)
  std::string CheckPageCount() const {
    const Extended room = FLimit - FL.PageFooterRoom() - Repeated();
    if (room < 60) return {};
    // A stretched text's lines grow its band (20 pixels a line at most); a band that starts a
    // new page may leave the columns of the page before empty.
    auto cost = [&](const TFlowBand& B) -> int {
      if (B.Height <= 0) return 0;
      const Extended h = B.Height + (B.Height >= 16 ? 20 * B.Stretch : 0);
      return static_cast<int>(std::ceil((h - 0.01) / room)) + (B.StartNewPage ? FL.PageColumns : 0);
    };
    auto plain = [&](Extended Height) { return cost(TFlowBand{Height}); };
    // The title lies across the page's columns (a title taller than a page goes on over pages).
    int columns = 1 + plain(FL.Title) * FL.PageColumns + plain(FL.DataHeader) + plain(FL.DataFooter) + plain(FL.Summary);
    // The rows of columns: a group's change ends a row.
    int cells = 0, tallest = 0, previous = -1;
    auto endRow = [&] {
      columns += tallest;
      cells = tallest = 0;
    };
    for (int rec = 0; rec < FL.Rows; ++rec) {
      if (!FL.Printed(rec)) continue;
      for (size_t g = 0; g < FL.Groups.size(); ++g)
        if (previous < 0 || FL.GroupValue(g, rec) != FL.GroupValue(g, previous)) {
          endRow();
          columns += cost(FL.Groups[g].Header) +
                     (previous >= 0 ? plain(FlowGrown(FL.Groups[g].Footer, FL.Groups[g].FooterLines)) : 0);
        }
      int chain = cost(FL.Row);
      for (const TFlowBand& c : FL.Children) chain += cost(c);
      // Detail rows go under their cell, one after the other.
      const int details = FL.DetailCount(rec);
      if (details > 0) {
        chain += plain(FlowGrown(FL.DetailHeader, FL.DetailHeaderLines)) +
                 plain(FlowGrown(FL.DetailFooter, FL.DetailFooterLines));
        chain += details * (cost(FL.Detail) + cost(FL.DetailChild) + cost(FL.DetailGrandchild) +
                            FL.SubRows * (cost(FL.Sub) + cost(FL.SubChild)));
      }
      // On pages of columns a parted row's cells go on one after the other, as do cells above
      // a detail of columns (which ends the row above it).
      const bool detailColumns = details > 0 && (FL.DetailColumns > 1 || (FL.SubRows > 0 && FL.SubColumns > 1));
      if (FL.PageColumns > 1 || detailColumns) columns += chain;
      else tallest = std::max(tallest, chain);
      if (++cells >= FL.Columns) endRow();
      previous = rec;
    }
    endRow();
    if (previous >= 0)
      for (const TFlowGroup& g : FL.Groups) columns += plain(FlowGrown(g.Footer, g.FooterLines));
    const int bound = (columns + FL.PageColumns - 1) / FL.PageColumns;
    if (FPageCount > bound)
      return std::to_string(FPageCount) + " pages where the bands need " + std::to_string(bound) + " at most";
    return {};
  }

  // A row kept with its child (KeepChild) prints on its child's page (and column of the page)
  // wherever the pair fits the room of a page: in a single column of rows, neither of them
  // stretched, split or starting a page, not kept with its details (KeepTogether) and no header
  // kept with it, inside a group kept together or not (a row at the foot of the first page left
  // its child alone on the next; one under the title of a page of columns, its child alone in
  // the next column; one at the foot of a kept group that started its page, its child alone on
  // the next).
  std::string CheckKeptChild() const {
    if (!FL.Row.KeepChild || FL.Children.empty() || FL.Columns > 1) return {};
    const TFlowBand& c = FL.Children[0];
    if (FL.Row.Stretch > 0 || c.Stretch > 0 || FL.Row.AllowSplit || c.AllowSplit || FL.Row.StartNewPage ||
        c.StartNewPage || FL.KeepTogether || FL.KeepHeader)
      return {};
    if (FL.Row.Height + c.Height > FLimit - FL.PageFooterRoom() - Repeated() - 0.01) return {};
    int previous = -1;
    for (int rec = 0; rec < FL.Rows; ++rec) {
      if (!FL.Printed(rec)) continue;
      bool headed = previous < 0 && (FL.DataHeader > 0 || !FL.Groups.empty());
      for (size_t g = 0; g < FL.Groups.size() && previous >= 0; ++g)
        headed = headed || FL.GroupValue(g, rec) != FL.GroupValue(g, previous);
      previous = rec;
      if (headed) continue;
      const std::string n = std::to_string(rec + 1);
      const TFlowMark* row = One("R" + n);
      const TFlowMark* child = One("C1_" + n);
      // On pages of columns, in one column of the page.
      const auto where = [&](const TFlowMark& M) { return std::pair(M.Page, std::get<1>(Key(M))); };
      if (row && child && where(*row) != where(*child))
        return "R" + n + " on page " + std::to_string(row->Page + 1) + " (column " +
               std::to_string(where(*row).second + 1) + "), kept with its child C1_" + n + " on page " +
               std::to_string(child->Page + 1) + " (column " + std::to_string(where(*child).second + 1) + ")";
    }
    return {};
  }

  // The band a top mark names (its text without "/end" or "/w"): its flags, and the most it
  // may grow to (a stretched text's lines take 20 pixels at most).
  TFlowBand BandOf(const std::string& Text) const {
    const char k = Text.empty() ? 0 : Text[0];
    const size_t level = Text.size() > 1 ? static_cast<size_t>(std::atoi(Text.c_str() + 1)) : 0;
    auto plain = [](Extended Height) { return TFlowBand{Height}; };
    TFlowBand b;
    switch (k) {
      case 'R': b = FL.Row; break;
      case 'C': b = level >= 1 && level <= FL.Children.size() ? FL.Children[level - 1] : TFlowBand{}; break;
      case 'D': b = FL.Detail; break;
      case 'E': b = FL.DetailChild; break;
      case 'F': b = FL.DetailGrandchild; break;
      case 'U': b = FL.Sub; break;
      case 'V': b = FL.SubChild; break;
      case 'G': b = level >= 1 && level <= FL.Groups.size() ? FL.Groups[level - 1].Header : TFlowBand{}; break;
      case 'Q':
        b = plain(level >= 1 && level <= FL.Groups.size()
                      ? FlowGrown(FL.Groups[level - 1].Footer, FL.Groups[level - 1].FooterLines)
                      : 0);
        break;
      case 'T': b = plain(FL.Title); break;
      case 'H': b = plain(FL.PageHeaderRoom()); break;
      case 'K': b = plain(FL.ColumnHeader); break;
      case 'A': b = plain(FL.DataHeader); break;
      case 'B': b = plain(FL.DataFooter); break;
      case 'Y': b = plain(FlowGrown(FL.DetailHeader, FL.DetailHeaderLines)); break;
      case 'Z': b = plain(FlowGrown(FL.DetailFooter, FL.DetailFooterLines)); break;
      case 'P': b = plain(FL.PageFooterRoom()); break;
      case 'S': b = plain(FL.Summary); break;
      default: break;
    }
    if (b.Height >= 16 && b.Stretch > 0) b.Height += 20 * b.Stretch;
    return b;
  }

  // The top mark of the first data band printed after page Page ("" where none is).
  std::string FirstDataAfter(int Page) const {
    std::string first;
    const TFlowMark* at = nullptr;
    for (const auto& [text, marks] : FMarks) {
      if (text.empty() || !IsData(text[0]) || text.find('/') != std::string::npos) continue;
      for (const TFlowMark& m : marks)
        if (m.Page > Page && (!at || Key(m) < Key(*at))) {
          at = &m;
          first = text;
        }
    }
    return first;
  }

  // The room the headers printed for the first time after page Page (none of them a copy of one
  // on that page or before) need above the first data band after it, which needs Need: each
  // that may not split whole, one that may split a line of it.
  Extended FreshHeadersAfter(int Page, Extended Need) const {
    const std::string first = FirstDataAfter(Page);
    const TFlowMark* data = first.empty() ? nullptr : &Marks(first)[0];
    for (const TFlowMark& m : first.empty() ? std::vector<TFlowMark>{} : Marks(first))
      if (m.Page > Page && Key(m) < Key(*data)) data = &m;
    std::vector<std::pair<std::tuple<int, int, Extended, Extended>, std::string>> headers;
    for (const auto& [text, marks] : FMarks) {
      const char k = text[0];
      if (!(k == 'G' || k == 'A' || k == 'Y') || text.find('/') != std::string::npos) continue;
      bool earlier = false;
      for (const TFlowMark& m : marks) earlier = earlier || m.Page <= Page;
      if (earlier) continue;
      for (const TFlowMark& m : marks)
        if (!data || Key(m) < Key(*data)) headers.push_back({Key(m), text});
    }
    std::sort(headers.begin(), headers.end());
    Extended need = 0;
    for (const auto& h : headers) {
      const TFlowBand band = BandOf(h.second);
      if (band.AllowSplit) return need + 12;
      need += band.Height;
    }
    return need + Need;
  }

  // Whether a band printed whole: the bottom mark of each copy of it lies under its top mark, on
  // the same page and in the same column of it.
  const TFlowMark* EndOf(const std::string& Text, const TFlowMark& Top) const {
    for (const TFlowMark& e : Marks(Text + "/end"))
      if (e.Page == Top.Page && std::abs(e.Left - 30 - Top.Left) < 0.01 && e.Top >= Top.Top - 0.01) return &e;
    return nullptr;
  }

  // No band that may not split is divided over columns or pages where it fits the room a page
  // has under all that every page repeats: it moves whole to the next column or page.
  std::string CheckWhole() const {
    const Extended room = FLimit - FL.PageFooterRoom() - Repeated();
    for (const auto& [text, marks] : FMarks) {
      if (text.empty() || text.find('/') != std::string::npos) continue;
      const TFlowBand band = BandOf(text);
      if (band.Height <= 0 || band.AllowSplit || band.Height > room - 0.01) continue;
      for (const TFlowMark& m : marks)
        if (!EndOf(text, m))
          return text + " (" + std::to_string(static_cast<int>(band.Height)) + " high at most, no AllowSplit) on page " +
                 std::to_string(m.Page + 1) + " at " + std::to_string(m.Top) + " is divided where " +
                 std::to_string(static_cast<int>(room)) + " fit on a page";
    }
    return {};
  }

  // A detail header, printed or repeated, stands after its master row and above one of its own
  // detail rows (or its footer, where the rows ended) on its page, in its column of the page:
  // never alone at a foot, nor above the master row it belongs to. (Unless the header with the
  // first row under it does not fit the room of a page, or the header is split itself.)
  std::string CheckDetailHeaders() const {
    if (FL.DetailRows == 0 || FL.DetailHeader <= 0) return {};
    const Extended room = FLimit - FL.PageFooterRoom() - Repeated();
    const Extended first = FlowGrown(FL.DetailHeader, FL.DetailHeaderLines) + BandOf("D").Height +
                           (FL.Detail.KeepChild ? BandOf("E").Height : 0);
    const auto column = [&](const TFlowMark& M) { return std::get<1>(Key(M)); };
    for (const auto& [text, marks] : FMarks) {
      if (text[0] != 'Y' || text.find('/') != std::string::npos) continue;
      const int rec = RecordOf(text);
      const TFlowMark* master = One("R" + std::to_string(rec + 1));
      for (const TFlowMark& m : marks) {
        if (master && Key(m) < Key(*master))
          return text + " on page " + std::to_string(m.Page + 1) + " at " + std::to_string(m.Top) +
                 " stands above its master row R" + std::to_string(rec + 1);
        if (first > room - 0.01 || !EndOf(text, m)) continue;
        bool under = false;
        for (const auto& [other, at] : FMarks) {
          const char k = other[0];
          const bool detail = k == 'D' || k == 'E' || k == 'F' || k == 'U' || k == 'V' || k == 'Z';
          if (!detail || RecordOf(other) != rec) continue;
          for (const TFlowMark& d : at)
            under = under || (d.Page == m.Page && column(d) == column(m) && Key(m) < Key(d));
          // A row split over more than two pages (or columns) holds none of its objects on those
          // between its first part and its last: there it lies under a repeated header too.
          const TFlowMark* end = other.find('/') == std::string::npos && at.size() == 1 ? One(other + "/end") : nullptr;
          const auto place = [&](const TFlowMark& M) { return std::make_pair(M.Page, column(M)); };
          under = under || (end && place(at[0]) < place(m) && place(m) < place(*end));
        }
        if (!under)
          return text + " on page " + std::to_string(m.Page + 1) + " at " + std::to_string(m.Top) +
                 " has none of its detail rows under it";
      }
    }
    return {};
  }

  const TFlowLayout& FL;
  std::unique_ptr<TrptUserDataSet> FData;
  std::unique_ptr<TrptReport> FReport;
  TrptReportPage* FPage = nullptr;
  TrptDataBand* FDetail = nullptr;
  Extended FTop = 0;
  Extended FLimit = 0;
  Extended FPageColumn = 0;  // the width of a column of the page
  int FPageCount = 0;
  std::map<std::string, std::vector<TFlowMark>> FMarks;
};

// Rows of Height in Columns columns on paper Paper millimetres high (10 mm margins).
TFlowLayout FlowRows(Extended Paper, int Rows, int Columns, Extended Height) {
  TFlowLayout l;
  l.PaperHeight = Paper;
  l.Rows = Rows;
  l.Columns = Columns;
  l.Row.Height = Height;
  return l;
}

TFlowGroup FlowGroup(Extended Height, int Size, bool Reprint, bool Keep) {
  TFlowGroup g;
  g.Header.Height = Height;
  g.Size = Size;
  g.Reprint = Reprint;
  g.Keep = Keep;
  return g;
}

// The seeds a generated test runs: the one Only names; else a count from seed 1 ("4000") or a
// range of seeds ("2001-4000") that Count names, so that a long look can be shared among
// processes; else 1 to Usual.
std::pair<uint32_t, uint32_t> FlowSeeds(const char* Only, const char* Count, uint32_t Usual) {
  if (Only) return {static_cast<uint32_t>(std::atoi(Only)), static_cast<uint32_t>(std::atoi(Only))};
  if (!Count) return {1, Usual};
  if (const char* dash = std::strchr(Count, '-'))
    return {static_cast<uint32_t>(std::atoi(Count)), static_cast<uint32_t>(std::atoi(dash + 1))};
  return {1, static_cast<uint32_t>(std::atoi(Count))};
}

// Prepares the layout and expects every rule kept.
void ExpectFlow(const TFlowLayout& L) {
  TFlowRun run(L);
  const std::string fault = run.Check();
  EXPECT_EQ(fault, "") << L.Describe() << run.Dump();
}

}  // namespace

TEST(RptBandFlow, GeneratedLayoutsPrintEveryRowOnceAndWithinThePage) {
  rptInstallEngine();
  int failures = 0;
  // RPT_BAND_FLOW_SEED looks into one layout; RPT_BAND_FLOW_SEEDS takes a longer look at that
  // many, every failure reported.
  const char* only = std::getenv("RPT_BAND_FLOW_SEED");
  const char* count = std::getenv("RPT_BAND_FLOW_SEEDS");
  const auto [from, to] = FlowSeeds(only, count, 300);
  // Layouts of the first 300 that still break a rule, each for a fault not mended yet: left out
  // of the usual run, looked into whenever seeds are named (RPT_BAND_FLOW_SEED(S)). None now.
  const std::vector<uint32_t> open = {};
  for (uint32_t seed = from; seed <= to; ++seed) {
    if (!only && !count && std::find(open.begin(), open.end(), seed) != open.end()) continue;
    const TFlowLayout layout = MakeFlowLayout(seed);
    TFlowRun run(layout);
    const std::string fault = run.Check();
    // RPT_BAND_FLOW_DUMP with one seed shows its pages, whether a rule broke or not;
    // RPT_BAND_FLOW_DIGEST shows every seed's (to compare two builds of the engine).
    if (only && std::getenv("RPT_BAND_FLOW_DUMP")) std::printf("%s%s\n", layout.Describe().c_str(), run.Dump().c_str());
    if (std::getenv("RPT_BAND_FLOW_DIGEST")) std::printf("SEED %u %s\n%s\n", seed, fault.c_str(), run.Dump().c_str());
    if (!fault.empty()) {
      ADD_FAILURE() << fault << "\n  " << layout.Describe() << (failures < 3 ? run.Dump() : std::string());
      if (++failures >= 10 && !count) break;
    }
  }
}

// Generated layouts past the usual run's seeds that broke a rule before (a header alone on its
// page, left there by a keep begun under it, a split, a row moved alone or KeepFooter; a
// repeated header above another group's row; a detail's header above its rows laid across the
// page's column by a detail of columns, in its cell's column or not; a repeated header split
// over the columns of a page, measured by its last part, and a row moved under it past the
// foot; a row moved from under a header split over pages although it was split all the same
// on the next): each keeps every rule.
TEST(RptBandFlow, GeneratedLayoutsThatLeftHeadersAlone) {
  rptInstallEngine();
  for (const uint32_t seed : {971u, 1244u, 1429u, 1905u, 1984u, 2001u, 2118u, 2432u, 2437u, 2780u, 3332u, 3505u, 6504u}) {
    const TFlowLayout layout = MakeFlowLayout(seed);
    ExpectFlow(layout);
  }
}

// Generated layouts whose headers printed on every page leave little room under them: a split
// row's first part under the title, a detail header taller than that room, and headers that
// filled the page but for a few pixels (or past its foot) before the generator kept room for a
// line of text under them.
TEST(RptBandFlow, GeneratedLayoutsWithLittleRoomUnderTheRepeatedHeaders) {
  rptInstallEngine();
  for (const uint32_t seed : {6068u, 7380u, 7468u, 8686u, 9379u}) ExpectFlow(MakeFlowLayout(seed));
}

// Generated layouts past the usual run's seeds of a row kept with a chain of children that
// does not fit a page, the first child kept with the second as well: the row was moved on alone,
// then its first child's keep took that child away from it with the second. The row stays with
// its first child, the second goes on alone.
TEST(RptBandFlow, GeneratedLayoutsOfChainsKeptWithinChains) {
  rptInstallEngine();
  for (const uint32_t seed : {42508u, 55445u, 71706u}) ExpectFlow(MakeFlowLayout(seed));
}

// Generated layouts past the usual run's seeds whose detail header stood alone at a foot, its
// first row moved on without it: a row under a header that moves with the row of columns it lies
// in, a row kept with its child, a row that starts a new page, a row parted from a row of columns
// past the foot, a split row whose first part held nothing, headers repeated on a page a row of
// columns filled again. Each keeps every rule.
TEST(RptBandFlow, GeneratedLayoutsWithDetailHeadersAboveRowsThatMoveOn) {
  rptInstallEngine();
  for (const uint32_t seed : {354u, 416u, 525u, 557u, 580u, 642u, 1098u, 1531u, 1623u, 1646u}) ExpectFlow(MakeFlowLayout(seed));
}

// Generated layouts past the usual run's seeds whose detail header stood alone at a foot above a
// detail of columns: the row of cells went on past the foot and was then moved whole to the next
// page, alone (no keep held it, the header's keep waiting inside the master's), from its own
// first cell, and the header stayed behind. The header goes on with it; where it starts at the
// top of its page (seed 10020, a page of headers alone), the row is parted under it instead.
TEST(RptBandFlow, GeneratedLayoutsWithHeadersAboveARowOfColumnsMovedAlone) {
  rptInstallEngine();
  for (const uint32_t seed : {1018u, 1113u, 2518u, 10020u, 21271u, 21442u, 24232u}) ExpectFlow(MakeFlowLayout(seed));
}

// Generated layouts past the usual run's seeds whose detail header stood alone at a foot above
// the last row, which KeepFooter moved on with the footer: the header's keep waited inside
// another and did not hold the row, so the footer's keep began at the row. A last row right under
// headers is kept with the footer from the headers.
TEST(RptBandFlow, GeneratedLayoutsWithHeadersAboveALastRowKeptWithTheFooter) {
  rptInstallEngine();
  for (const uint32_t seed : {14169u, 22190u, 27592u}) ExpectFlow(MakeFlowLayout(seed));
}

// Generated layouts past the usual run's seeds whose detail rows start a new page: a detail
// header at the top of a page (under what the page repeats) that no keep held, in a row of
// columns parted over pages or its keep waiting inside another, was left alone there, its first
// row on the next page. The row goes on under it, as it does under headers kept with it.
TEST(RptBandFlow, GeneratedLayoutsWithRowsStartingPagesUnderHeadersAtTheTop) {
  rptInstallEngine();
  for (const uint32_t seed : {1362u, 1511u, 2918u, 8863u, 26890u}) ExpectFlow(MakeFlowLayout(seed));
}

// Generated layouts past the usual run's seeds with a page that held nothing but the last part of
// a group header split over pages, with what every page repeats: the row under it started a new
// page (25001), or a keep held that row from its first cell and moved it, as the row of columns
// it is, to the next page (388), or the row's keep moved it along when a child under it started
// a new page (2129, 37650). The row stays under the header's last part.
TEST(RptBandFlow, GeneratedLayoutsWithRowsUnderTheLastPartOfASplitHeader) {
  rptInstallEngine();
  for (const uint32_t seed : {388u, 2129u, 25001u, 37650u}) ExpectFlow(MakeFlowLayout(seed));
}

// Generated layouts past the usual run's seeds whose detail header stood alone, its first row
// moved on without it:
// - under a cell of a master in two to four columns, the last thing of its column, above the
//   detail's rows laid below the master row's furthest cell: the first row, which may not split,
//   moved on whole, or went on past the foot and moved on as a row of columns, alone;
// - right above its row of columns (seeds 5997, 10783, 31154; the first under a master of one
//   column): the two seemed not to fit the next page together, as its room counted the header
//   repeated there, which a block holding the header is not.
// The header goes on with its first row.
TEST(RptBandFlow, GeneratedLayoutsWithDetailHeadersLeftBehindByTheirRow) {
  rptInstallEngine();
  for (const uint32_t seed : {5997u, 10783u, 28774u, 31154u, 33721u, 38575u, 39951u}) ExpectFlow(MakeFlowLayout(seed));
}

// Generated layouts whose pages keep the rules where they looked broken to the checks: a detail
// row split over three pages under a repeated detail header holds none of its objects on the
// middle page, yet lies under the header there; a data header alone on the first page, the group
// header under it (which may not split) too tall to join it there; detail headers of a master of
// four narrow columns, the bottom marks of the rows in the next cell to the left taken for rows
// under them.
TEST(RptBandFlow, GeneratedLayoutsWithRowsPassingUnderHeadersOrHeadersTooTallToJoin) {
  rptInstallEngine();
  for (const uint32_t seed : {20341u, 20648u, 31669u, 26126u, 30982u}) ExpectFlow(MakeFlowLayout(seed));
}

// Seed 6504: detail headers under the cells of a master in two columns, followed by detail
// rows taller than what a page holds under the repeated group header. The first row under each
// header, split wherever it starts, starts on the page where the header ends (in either column,
// whether the header was split over pages or moved there whole), not on the next.
TEST(RptBandFlow, AFirstRowThatSplitsAnywayStartsUnderItsHeader) {
  rptInstallEngine();
  const TFlowLayout layout = MakeFlowLayout(6504);
  TFlowRun run(layout);
  ASSERT_EQ(run.Check(), "") << layout.Describe() << run.Dump();
  for (int n = 1; n <= 7; ++n) {
    const std::string header = "Y" + std::to_string(n) + "/end", row = "D" + std::to_string(n) + "_1";
    ASSERT_FALSE(run.Marks(header).empty()) << header;
    ASSERT_FALSE(run.Marks(row).empty()) << row;
    EXPECT_EQ(run.Marks(row).front().Page, run.Marks(header).back().Page) << row << run.Dump();
  }
}

// Sixty rows of 20 in three columns, each with a child of 50, on A4: the fifteenth row reaches
// past the page's foot and moves to the next page whole, whatever keeps the band asks for.
TEST(RptBandFlow, KeptRowsOfColumnsWithChildrenAllPrint) {
  rptInstallEngine();
  for (int keep = 0; keep < 4; ++keep) {
    TFlowLayout l;
    l.PaperHeight = 297;
    l.Rows = 60;
    l.Columns = 3;
    l.Row.Height = 20;
    l.Row.KeepChild = (keep & 2) != 0;
    l.KeepTogether = (keep & 1) != 0;
    l.Children.push_back({50});
    TFlowRun run(l);
    const std::string fault = run.Check();
    EXPECT_EQ(fault, "") << l.Describe() << run.Dump();
    EXPECT_EQ(run.PageCount(), 2) << l.Describe();
  }
}

// A band of two columns whose cells' 946-pixel children fit under the page header but not under
// a 150-pixel group header printed again on every page: neither fits an empty page, so each
// stays where it is and is split, no page is left with the headers alone and nothing lies below
// a page's foot.
TEST(RptBandFlow, ReprintedHeadersCountInTheRoomOfAnEmptyPage) {
  rptInstallEngine();
  TFlowLayout l;
  l.PaperHeight = 297;
  l.PageHeader = 40;
  TFlowGroup g;
  g.Header.Height = 150;
  g.Reprint = true;
  g.Size = 1000;
  l.Groups.push_back(g);
  l.Rows = 24;
  l.Columns = 2;
  l.Row.Height = 20;
  l.Children.push_back({946});
  TFlowRun run(l);
  const std::string fault = run.Check();
  EXPECT_EQ(fault, "") << l.Describe() << run.Dump();
  // Each cell's child takes two pages at most.
  EXPECT_LE(run.PageCount(), 2 * l.Rows + 1) << run.Dump();
}

// Three rows in two columns on A4, each with two detail rows of 20: a cell's detail rows print
// under it, in its column, the next cell starts beside it at the row's top and the next row below
// the detail rows (they printed from the row's top, over its cells).
TEST(RptBandFlow, DetailRowsOfAColumnRowPrintUnderTheirCells) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(297, 3, 2, 40);
  l.DetailRows = 2;
  l.Detail.Height = 20;
  TFlowRun run(l);
  ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
  auto at = [&](const std::string& Text) { return run.Marks(Text).at(0); };
  EXPECT_DOUBLE_EQ(at("R2").Top, at("R1").Top);
  EXPECT_GT(at("R2").Left, at("R1").Left + 300);
  for (const std::string id : {"1", "2"}) {
    const TFlowMark row = at("R" + id);
    EXPECT_DOUBLE_EQ(at("D" + id + "_1").Left, row.Left);
    EXPECT_DOUBLE_EQ(at("D" + id + "_1").Top, row.Top + 40);
    EXPECT_DOUBLE_EQ(at("D" + id + "_2").Top, row.Top + 60);
  }
  EXPECT_DOUBLE_EQ(at("R3").Left, at("R1").Left);
  EXPECT_DOUBLE_EQ(at("R3").Top, at("R1").Top + 80);
}

// Rows of columns whose cell with its children and detail rows does not fit an empty page: the
// row is parted where it must be, and nothing of it lies below the page's foot or over another
// band (cells went on past the foot waiting for a move that could not help, and a row moved after
// its cell's chain went on alone left the chain's start behind).
TEST(RptBandFlow, RowsOfColumnsTallerThanAPageArePartedWithinThePage) {
  rptInstallEngine();
  std::vector<TFlowLayout> layouts;
  auto add = [&](Extended Paper, int Rows, Extended Height, std::vector<Extended> Children, int Details,
                 Extended Detail) -> TFlowLayout& {
    layouts.push_back(FlowRows(Paper, Rows, 2, Height));
    for (Extended c : Children) layouts.back().Children.push_back({c});
    layouts.back().DetailRows = Details;
    layouts.back().Detail.Height = Detail;
    return layouts.back();
  };
  add(119, 2, 246, {}, 1, 160);              // cell and detail row
  add(151, 2, 380, {28}, 1, 159);            // cell, child and detail row
  add(191, 2, 311, {434}, 0, 0).PageColumns = 2;
  add(123, 2, 271, {160}, 0, 0);             // the first cell's child goes on alone
  add(136, 2, 318, {28, 291}, 0, 0);         // a second child that cannot go on
  add(185, 2, 30, {}, 2, 328);               // a detail row that cannot go on
  add(123, 1, 486, {306}, 0, 0);             // a child under a cell parted from its row
  add(129, 1, 34, {386, 31}, 0, 0).DataHeader = 19;
  layouts.back().HeaderReprint = true;
  for (const TFlowLayout& l : layouts) ExpectFlow(l);
}

// A kept block moved by a page break from the second column of a page goes to the first column of
// the next page (it stayed in the second, over what the page put there, out of order).
TEST(RptBandFlow, AKeptBlockGoesToTheFirstColumnOfTheNextPage) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(119, 3, 1, 68);  // a row kept with its child
  l.PageColumns = 2;
  l.Row.KeepChild = true;
  l.Children.push_back({174});
  ExpectFlow(l);
  TFlowLayout g = FlowRows(121, 8, 1, 242);  // a kept group
  g.PageColumns = 2;
  g.Groups.push_back(FlowGroup(19, 7, false, true));
  g.Children.push_back({148});
  ExpectFlow(g);
  TFlowLayout c = FlowRows(154, 7, 2, 392);  // kept rows of band columns
  c.PageColumns = 2;
  c.KeepTogether = true;
  c.Children.push_back({18});
  ExpectFlow(c);
}

// A group header repeated on the next page or column is placed at the left of that column: it was
// placed as far right as the column it first printed in, past the page's edge in the second.
TEST(RptBandFlow, RepeatedHeadersStartAtTheLeftOfTheirColumn) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(120, 3, 1, 393);
  l.PageColumns = 2;
  l.Groups.push_back(FlowGroup(20, 2, true, false));
  ExpectFlow(l);
  TFlowLayout t = FlowRows(194, 3, 1, 17);
  t.PageColumns = 2;
  t.Title = 18;
  t.Groups.push_back(FlowGroup(31, 1, true, false));
  t.Groups.back().Footer = 20;
  t.Children.push_back({575});
  ExpectFlow(t);
}

// The next column repeats a group header that starts a new page for its group without breaking
// the page there: it broke it, and the rows of the column went on over the next page's.
TEST(RptBandFlow, AColumnRepeatsAHeaderThatStartsPagesWithoutBreakingThePage) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(141, 2, 1, 197);
  l.PageColumns = 3;
  l.Title = 99;
  l.ColumnHeader = 20;  // repeated above the group header: the copy does not start the column
  l.DataHeader = 20;
  l.HeaderReprint = true;
  l.Groups.push_back(FlowGroup(36, 11, true, false));
  l.Groups.back().Header.KeepChild = l.Groups.back().Header.StartNewPage = true;
  l.Children.push_back({340});
  ExpectFlow(l);
}

// On pages after the first, every column starts right below the page header, with the column
// header at the same height in each (the second started below what the first repeated).
TEST(RptBandFlow, TheColumnsOfALaterPageStartBelowItsPageHeader) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(150, 40, 1, 40);
  l.PageColumns = 2;
  l.PageHeader = 30;
  l.ColumnHeader = 20;
  l.Groups.push_back(FlowGroup(25, 100, true, false));
  TFlowRun run(l);
  ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
  ASSERT_GE(run.PageCount(), 2);
  std::map<int, std::vector<Extended>> tops;
  for (const TFlowMark& m : run.Marks("K")) tops[m.Page].push_back(m.Top);
  for (const auto& [page, t] : tops) {
    ASSERT_EQ(t.size(), 2u) << "page " << page + 1 << run.Dump();
    EXPECT_DOUBLE_EQ(t[0], t[1]) << "page " << page + 1 << run.Dump();
  }
}

// A group header printed inside one keep (its group's) is repeated on the page that a later keep
// (a row's with its child) moves to: it was left out as if that block held it.
TEST(RptBandFlow, HeadersPrintedInAnEarlierKeepAreRepeated) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(150, 40, 1, 40);
  l.Row.KeepChild = true;
  l.Children.push_back({60});
  l.Groups.push_back(FlowGroup(30, 20, true, true));
  TFlowRun run(l);
  ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
  std::vector<int> headers(static_cast<size_t>(run.PageCount()), 0);
  for (const int g : {1, 2})
    for (const TFlowMark& m : run.Marks("G1_" + std::to_string(g))) ++headers[static_cast<size_t>(m.Page)];
  for (size_t p = 0; p < headers.size(); ++p) EXPECT_GE(headers[p], 1) << "page " << p + 1 << run.Dump();
}

// A kept group moved to the next column of the page takes its header along, and the column does
// not repeat it above the block as well (it printed twice there, and rows went past the foot).
TEST(RptBandFlow, AKeptBlockMovedToTheNextColumnKeepsItsHeadersOnce) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(150, 15, 1, 60);
  l.PageColumns = 2;
  l.Groups.push_back(FlowGroup(30, 5, true, true));
  TFlowRun run(l);
  ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
  std::map<std::tuple<std::string, int, int>, int> count;
  for (const int g : {1, 2, 3})
    for (const TFlowMark& m : run.Marks("G1_" + std::to_string(g)))
      ++count[{"G1_" + std::to_string(g), m.Page, static_cast<int>(m.Left / 300)}];
  for (const auto& [where, n] : count)
    EXPECT_EQ(n, 1) << std::get<0>(where) << " on page " << std::get<1>(where) + 1 << run.Dump();
  TFlowLayout t = FlowRows(123, 7, 2, 282);
  t.PageColumns = 2;
  t.ColumnHeader = 29;
  t.DataHeader = 30;
  t.Groups.push_back(FlowGroup(32, 6, false, true));
  t.Groups.push_back(FlowGroup(35, 1, true, false));
  t.DetailRows = 3;
  t.Detail.Height = 150;
  ExpectFlow(t);
}

// A row of columns whose next column lies below the report title, where it does not fit, goes to
// the next page, which it fits, rather than being parted in that column.
TEST(RptBandFlow, ARowGoesToTheNextPageWhereTheNextColumnIsTooShort) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(112, 1, 2, 20);
  l.PageColumns = 2;
  l.Title = 40;
  l.PageHeader = 37;
  l.ColumnHeader = 24;
  l.Groups.push_back(FlowGroup(63, 9, true, false));
  l.Children = {{139}, {27}};
  ExpectFlow(l);
  TFlowLayout d = FlowRows(132, 1, 2, 41);
  d.PageColumns = 2;
  d.Title = 83;
  d.Children.push_back({30});
  d.DetailRows = 1;
  d.Detail.Height = 273;
  ExpectFlow(d);
}

// Cells that start new pages and keep themselves (KeepChild): the page break for a later cell
// takes its row along, from its first cell, and the cell goes on beside the others at the row's
// top (it went below their children, out of order; or the row was parted).
TEST(RptBandFlow, ACellWhoseKeepMovesItsRowGoesOnBesideTheOthers) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(171, 15, 3, 36);
  l.Row.KeepChild = l.Row.StartNewPage = true;
  l.Groups.push_back(FlowGroup(31, 12, false, true));
  TFlowRun run(l);
  ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
  // Rows of three records (the group of twelve ends with a full row).
  for (int first = 1; first <= 15; first += 3)
    for (int id = first + 1; id <= std::min(first + 2, 15); ++id) {
      const TFlowMark a = run.Marks("R" + std::to_string(first)).at(0), b = run.Marks("R" + std::to_string(id)).at(0);
      EXPECT_EQ(b.Page, a.Page) << "R" << id << run.Dump();
      EXPECT_DOUBLE_EQ(b.Top, a.Top) << "R" << id << run.Dump();
    }
}

// Whether a row of columns fits the next column or page counts the headers repeated there that a
// keep holding the row had printed: the row moves without the keep, and they are repeated above
// it (it went on past the foot and stayed there).
TEST(RptBandFlow, TheRoomForARowCountsTheHeadersItsKeepHeld) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(146, 6, 2, 443);
  l.PageColumns = 2;
  l.ColumnHeader = 18;
  l.Groups.push_back(FlowGroup(28, 5, true, true));
  ExpectFlow(l);
  TFlowLayout t = FlowRows(127, 4, 2, 260);
  t.PageHeader = 43;
  t.Groups.push_back(FlowGroup(56, 3, true, true));
  t.Children = {{24}, {40}};
  ExpectFlow(t);
}

// A band that does not fit under the headers of a kept group that gains nothing by moving (the
// block starts right below what a new page repeats) stays on the page: the block stays and a new
// page repeats its headers too, so breaking there left a page of headers alone.
TEST(RptBandFlow, HeadersOfAKeptBlockThatStaysCountInTheRoomOfAnEmptyPage) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(119, 8, 1, 292);
  l.PageHeader = 43;
  l.PageFooter = 21;
  l.DataHeader = 39;
  l.HeaderReprint = true;
  l.DataFooter = 26;
  l.Groups.push_back(FlowGroup(68, 6, true, true));
  l.Groups.back().Footer = 33;
  l.Groups.push_back(FlowGroup(19, 1, true, true));
  l.Groups.back().Header.AllowSplit = true;
  l.Groups.back().Footer = 18;
  ExpectFlow(l);
}

// KeepFooter holds the last row where it went: a last row of columns moved to the next column of
// the page takes its start along, and the footer's keep starts there (it started where the row
// had been, and the page break took the next column's header along, over the next page's).
TEST(RptBandFlow, AKeptFooterHoldsItsLastRowWhereTheRowMoved) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(179, 7, 2, 21);
  l.PageColumns = 2;
  l.Title = 55;
  l.PageHeader = 50;
  l.HeaderOnFirstPage = false;
  l.PageFooter = 29;
  l.ColumnHeader = 22;
  l.DataFooter = 32;
  l.KeepFooter = true;
  l.Children.push_back({460});
  ExpectFlow(l);
  // The last row moved to a new page in its kept group; the footer does not fit under it there
  // and takes it along to the next page (it went alone, the row's start taken for a page's).
  TFlowLayout g = FlowRows(150, 4, 1, 130);
  g.Groups.push_back(FlowGroup(20, 2, false, true));
  g.DataFooter = 250;
  g.KeepFooter = true;
  TFlowRun run(g);
  ASSERT_EQ(run.Check(), "") << g.Describe() << run.Dump();
  EXPECT_EQ(run.Marks("B").at(0).Page, run.Marks("R4").at(0).Page) << run.Dump();
}

// Groups of three rows of 100 pixels kept together under a header of 30, on paper 150 mm high
// (491 pixels to print on): the second group does not fit under the first and moves whole to
// page 2. Its outline entries go with it, each where its band printed there: the header at the
// top, the rows under it. (The entries made before the move were all set to the top of the new
// page, and the row that broke the page kept the top it had on the page before.)
TEST(RptBandFlow, OutlineEntriesOfAMovedGroupPointWhereItsBandsPrint) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(150, 6, 1, 100);
  l.Groups.push_back(FlowGroup(30, 3, false, true));
  TFlowRun run(l);
  ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
  const auto entries = run.OutlineEntries();
  const std::vector<std::tuple<std::string, int, int>> expected = {
      {"G1_1", 0, 0}, {"R1", 0, 30}, {"R2", 0, 130}, {"R3", 0, 230},
      {"G1_2", 1, 0}, {"R4", 1, 30}, {"R5", 1, 130}, {"R6", 1, 230}};
  for (const auto& [text, page, top] : expected) {
    ASSERT_EQ(entries.count(text), 1u) << text;
    ASSERT_EQ(entries.at(text).size(), 1u) << text;
    EXPECT_EQ(entries.at(text)[0], std::make_pair(page, top)) << text << run.Dump();
  }
}

// A master of four columns whose cells have an 80-pixel child, above a detail of two columns,
// on paper 100 mm high: a cell with its child that reaches past the page's foot moves on to the
// next page before its detail rows start below it (it stayed below the foot, lost in print,
// while only the detail rows moved on).
TEST(RptBandFlow, AMasterRowOfColumnsAboveADetailOfColumnsMovesOnWhole) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(100, 8, 4, 49);
  l.Children.push_back({80});
  l.DetailRows = 5;
  l.DetailColumns = 2;
  l.Detail.Height = 35;
  TFlowRun run(l);
  ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
  for (int id = 1; id <= 8; ++id) {
    const std::string n = std::to_string(id);
    EXPECT_EQ(run.Marks("C1_" + n).at(0).Page, run.Marks("R" + n).at(0).Page) << n << run.Dump();
    EXPECT_EQ(run.Marks("D" + n + "_1").at(0).Page, run.Marks("R" + n).at(0).Page) << n << run.Dump();
  }
}

// A header is kept with the first row under it: a group header at the foot of a page goes on
// with the row that does not fit under it, and one at the top of a page keeps a row taller than
// the page under it, split there (each header was left alone on its page).
TEST(RptBandFlow, AHeaderIsKeptWithTheFirstRowUnderIt) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(150, 8, 1, 100);
  l.Groups.push_back(FlowGroup(30, 4, false, false));
  TFlowRun run(l);
  ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
  EXPECT_EQ(run.Marks("G1_2").at(0).Page, run.Marks("R5").at(0).Page) << run.Dump();
  TFlowLayout t = FlowRows(156, 2, 1, 600);
  t.PageHeader = 50;
  t.PageFooter = 30;
  t.Groups.push_back(FlowGroup(40, 1, false, false));
  TFlowRun tall(t);
  ASSERT_EQ(tall.Check(), "") << t.Describe() << tall.Dump();
  EXPECT_EQ(tall.Marks("R1").at(0).Page, tall.Marks("G1_1").at(0).Page) << tall.Dump();
  // A row of columns under a data header at the top of the page, whose cells' children reach
  // past the foot: the row stays under the header and is parted there (it moved alone), with
  // KeepHeader or without; and a header keeps only its first row (a row of columns under one
  // group header held the keep on through the next group's header and row).
  for (const bool keepHeader : {false, true}) {
    TFlowLayout c = FlowRows(100, 3, 3, 150);
    c.DataHeader = 40;
    c.KeepHeader = keepHeader;
    c.Children.push_back({140});
    TFlowRun columns(c);
    ASSERT_EQ(columns.Check(), "") << c.Describe() << columns.Dump();
    EXPECT_EQ(columns.Marks("R1").at(0).Page, 0) << columns.Dump();
  }
  TFlowLayout g = FlowRows(137, 4, 2, 214);
  g.PageFooter = 18;
  g.Groups.push_back(FlowGroup(15, 8, true, false));
  g.Groups.push_back(FlowGroup(34, 1, true, false));
  g.Children.push_back({18});
  TFlowRun groups(g);
  ASSERT_EQ(groups.Check(), "") << g.Describe() << groups.Dump();
  EXPECT_EQ(groups.Marks("C1_2").at(0).Page, groups.Marks("R2").at(0).Page) << groups.Dump();
}

// Master rows without detail rows (their count set by script) are passed over. Where the next
// group's first record is one of them, the ending group's footer still shows its own group, read
// on its last printed record (it read the passed record: the next group's footer printed twice
// and the ending group's never).
TEST(RptBandFlow, AGroupFooterShowsItsOwnGroupPastHiddenRecords) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(297, 6, 1, 20);
  l.Seed = 1;  // detail rows per record: 1, 0, 1, 0, 1, 0
  l.Groups.push_back(FlowGroup(20, 3, true, false));
  l.Groups.back().Footer = 20;
  l.DetailRows = 1;
  l.Detail.Height = 20;
  l.ScriptedCounts = true;
  ASSERT_EQ(l.DetailCount(3), 0);
  ASSERT_EQ(l.DetailCount(4), 1);
  TFlowRun run(l);
  ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
  EXPECT_EQ(run.Marks("Q1_1").size(), 1u) << run.Dump();
  EXPECT_EQ(run.Marks("Q1_2").size(), 1u) << run.Dump();
  EXPECT_EQ(run.Marks("R4").size(), 0u) << run.Dump();
}

// A detail's header printed again on a new page, for the detail rows of the third cell of a row
// of columns, goes on in that cell's column, above them (it went to the page's left, above the
// next row's first cell).
TEST(RptBandFlow, ARepeatedDetailHeaderStaysInItsCellsColumn) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(100, 3, 3, 20);
  l.Seed = 1;  // detail rows per master row: 1, 0, 3
  l.DetailRows = 3;
  l.ScriptedCounts = true;
  l.PrintIfDetailEmpty = true;
  l.Detail.Height = 100;
  l.DetailHeader = 25;
  l.DetailHeaderReprint = true;
  ASSERT_EQ(l.DetailCount(0), 1);
  ASSERT_EQ(l.DetailCount(2), 3);
  TFlowRun run(l);
  ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
  const TFlowMark last = run.Marks("D3_3").at(0);
  ASSERT_EQ(last.Page, 1) << run.Dump();
  bool above = false;
  for (const TFlowMark& m : run.Marks("Y3"))
    above = above || (m.Page == 1 && std::abs(m.Left - last.Left) < 0.01 && m.Top < last.Top);
  EXPECT_TRUE(above) << run.Dump();
}

// A row of columns under a group header, whose cells' children and repeated detail header go on
// past the page's foot to move with the row, and whose detail row then makes the block from the
// header taller than a page (and the row alone, under the detail header repeated there, too):
// what went on past the foot moves on to the next page (it was left below the foot, lost in
// print), with the row kept together or not, and the detail header prints once above its row.
TEST(RptBandFlow, ARowThatCannotMoveWholeTakesOnWhatWentPastTheFoot) {
  rptInstallEngine();
  for (const bool keep : {false, true}) {
    TFlowLayout l = FlowRows(144, 1, 3, 326);
    l.Title = 100;
    l.Groups.push_back(FlowGroup(30, 1, false, false));
    l.KeepTogether = keep;
    l.Children.push_back({16});
    l.Children.push_back({72});
    l.DetailRows = 1;
    l.Detail.Height = 27;
    l.DetailHeader = 34;
    l.DetailHeaderReprint = true;
    TFlowRun run(l);
    ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
    EXPECT_EQ(run.Marks("R1").at(0).Page, 0) << run.Dump();
    EXPECT_EQ(run.Marks("D1_1").at(0).Page, 1) << run.Dump();
    EXPECT_EQ(run.Marks("Y1").size(), 1u) << run.Dump();
  }
}


// Rows of columns under a group header printed again on every page and taller than half the
// room (600 of 1047 pixels on A4), and rows of columns taller than a page: the cells of a row go
// side by side, each column used before a new page, the next row below the row's furthest cell.
// (Each cell went alone on a page with its child alone on the next, the second column never
// used: 24 cells took 47 pages, and 9 cells of 700 pixels in three columns 18.)
TEST(RptBandFlow, RowsOfColumnsFillThePagesUnderTallRepeatedHeaders) {
  rptInstallEngine();
  struct TCase {
    const char* Name;
    TFlowLayout Layout;
    int Pages;
  };
  std::vector<TCase> cases;
  auto tall = [](Extended Child) {
    TFlowLayout l = FlowRows(297, 24, 2, 20);
    l.Groups.push_back(FlowGroup(600, 1000, true, false));
    l.Children.push_back({Child});
    return l;
  };
  // The row with the child fits the room under the header: two rows a page.
  cases.push_back({"child of 200", tall(200), 6});
  // Neither fits together (460 pixels in 447): a row on a page, the children on the next.
  cases.push_back({"child of 440", tall(440), 24});
  // The child is split, over three pages at most.
  cases.push_back({"child of 946", tall(946), 37});
  TFlowLayout wide = FlowRows(150, 9, 3, 700);  // 491 pixels to print on
  cases.push_back({"rows taller than a page", wide, 6});
  wide.Row.AllowSplit = true;
  cases.push_back({"split rows taller than a page", wide, 5});
  wide.DataHeader = 40;
  wide.HeaderReprint = true;
  cases.push_back({"split rows under a repeated header", wide, 5});
  for (const TCase& c : cases) {
    TFlowRun run(c.Layout);
    ASSERT_EQ(run.Check(), "") << c.Name << ": " << c.Layout.Describe() << run.Dump();
    EXPECT_EQ(run.PageCount(), c.Pages) << c.Name << run.Dump();
    // The cells of a row start side by side, at one top of one page.
    for (int first = 1; first <= c.Layout.Rows; first += c.Layout.Columns)
      for (int id = first + 1; id < first + c.Layout.Columns && id <= c.Layout.Rows; ++id) {
        const TFlowMark a = run.Marks("R" + std::to_string(first)).at(0);
        const TFlowMark b = run.Marks("R" + std::to_string(id)).at(0);
        EXPECT_EQ(b.Page, a.Page) << c.Name << ": R" << id << run.Dump();
        EXPECT_DOUBLE_EQ(b.Top, a.Top) << c.Name << ": R" << id << run.Dump();
      }
  }
}


// A row kept with its child (KeepChild) that is a report page's first row, at the foot of the
// first page under the title and the page header: the pair fits a page and moves on together
// (the child went alone to page 2, the first row's keeps left out).
TEST(RptBandFlow, AFirstRowKeptWithItsChildMovesOnWithIt) {
  rptInstallEngine();
  for (int header = 0; header < 3; ++header) {
    TFlowLayout l = FlowRows(150, 4, 1, 100);  // 491 pixels to print on
    l.Title = 300;
    l.PageHeader = 30;
    l.Row.KeepChild = true;
    l.Children.push_back({150});
    if (header == 1) {
      l.DataHeader = 30;
      l.HeaderReprint = true;
    }
    if (header == 2) l.Groups.push_back(FlowGroup(30, 2, true, false));
    TFlowRun run(l);
    ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
    for (int id = 1; id <= l.Rows; ++id) {
      const std::string n = std::to_string(id);
      EXPECT_EQ(run.Marks("C1_" + n).at(0).Page, run.Marks("R" + n).at(0).Page) << l.Describe() << run.Dump();
    }
  }
}

// Detail rows kept with a child of 266 pixels, the pair taller than the 270 pixels under a
// repeated group header: the row stays where it is and the child goes whole to the next page
// (the row was moved on with it, to no gain, and the child split over two pages); under a row
// of columns with stretched texts, nothing goes past the page's foot (a row printed 16 pixels
// below it).
TEST(RptBandFlow, ADetailRowKeptWithATallChildStaysWithinThePage) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(115, 4, 1, 32);
  l.PageFooter = 26;
  l.Groups.push_back(FlowGroup(65, 10, true, false));
  l.Children.push_back({20});
  l.DetailRows = 2;
  l.Detail.Height = 110;
  l.Detail.KeepChild = true;
  l.DetailChild.Height = 266;
  TFlowRun run(l);
  ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
  EXPECT_EQ(run.PageCount(), 16) << run.Dump();
  for (int id = 1; id <= l.Rows; ++id)
    for (int d = 1; d <= l.DetailRows; ++d) {
      const std::string e = "E" + std::to_string(id) + "_" + std::to_string(d);
      EXPECT_EQ(run.Marks(e + "/end").at(0).Page, run.Marks(e).at(0).Page) << e << run.Dump();
    }
  TFlowLayout c = FlowRows(115, 20, 2, 32);
  c.PageFooter = 26;
  c.Groups.push_back(FlowGroup(65, 10, true, false));
  c.Groups.back().Header.AllowSplit = true;
  c.Groups.back().Footer = 21;
  c.Groups.push_back(FlowGroup(20, 3, false, false));
  c.Groups.back().Header.AllowSplit = true;
  c.Groups.back().Footer = 14;
  c.Row.AllowSplit = true;
  c.Children.push_back({20});
  c.Children.back().Stretch = 5;
  c.DetailRows = 2;
  c.Detail.Height = 110;
  c.Detail.KeepChild = true;
  c.Detail.Stretch = 3;
  c.DetailChild.Height = 456;
  ExpectFlow(c);
}

// A group header of 339 pixels (of 490 to print on) repeated on every page, split over two pages
// where it first prints: a new page repeats it whole, and the room for a row of columns under it
// counts all of it (it was measured by its last part, and a row with its kept children moved to
// the next page went on there 3 pixels past the foot).
TEST(RptBandFlow, ARepeatedHeaderSplitOverPagesCountsWholeInTheRoomOfANewPage) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(157, 20, 2, 39);
  l.PageFooter = 28;
  l.DataFooter = 30;
  l.Groups.push_back(FlowGroup(339, 7, true, false));
  l.Groups.back().Header.AllowSplit = true;
  l.Row.Stretch = 5;
  l.Children.push_back({39});
  l.Children.back().KeepChild = true;
  ExpectFlow(l);
}

// A header is kept with the first row under it over every break: a group header moved to a new
// page with its first row stays with it when a keep of the group under it begins there (the keep
// began anew under it and moved the row on, the header left alone on its page), and a data
// header under the report title keeps a row of columns whose detail rows reach past the foot (the
// row moved on alone). No page holds a header without a data row.
TEST(RptBandFlow, AHeaderStaysWithItsFirstRowOverBreaks) {
  rptInstallEngine();
  TFlowLayout g = FlowRows(196, 15, 1, 16);
  g.Summary = 39;
  g.DataHeader = 23;
  g.DataFooter = 31;
  g.Groups.push_back(FlowGroup(19, 4, false, false));
  g.Groups.push_back(FlowGroup(24, 2, false, true));
  g.Row.AllowSplit = true;
  g.KeepTogether = true;
  g.Children.push_back({239});
  g.Children.back().Stretch = 12;
  g.DetailRows = 1;
  g.Seed = 19;
  g.ScriptedCounts = g.PrintIfDetailEmpty = true;
  g.Detail.Height = 199;
  g.Detail.KeepChild = true;
  g.DetailHeader = 19;
  TFlowRun groups(g);
  ASSERT_EQ(groups.Check(), "") << g.Describe() << groups.Dump();
  for (const auto& [header, row] : {std::pair<const char*, const char*>{"G1_2", "R5"}, {"G1_3", "R9"}, {"G1_4", "R13"}})
    EXPECT_EQ(groups.Marks(header).at(0).Page, groups.Marks(row).at(0).Page) << header << groups.Dump();
  TFlowLayout c = FlowRows(133, 12, 3, 21);
  c.Title = 105;
  c.PageHeader = 0;
  c.PageFooter = 27;
  c.DataHeader = 39;
  c.Children = {{38}, {24}};
  c.Children.back().Stretch = 9;
  c.DetailRows = 3;
  c.Detail.Height = 74;
  c.Detail.Stretch = 1;
  TFlowRun columns(c);
  ASSERT_EQ(columns.Check(), "") << c.Describe() << columns.Dump();
  EXPECT_EQ(columns.Marks("R1").at(0).Page, columns.Marks("A").at(0).Page) << columns.Dump();
  // A group header that may be split, at the foot of a page: it goes on with its first row of
  // columns rather than being split there (the split ended the keep and the row moved on alone).
  TFlowLayout s = FlowRows(178, 12, 3, 484);
  s.Title = 23;
  s.Groups.push_back(FlowGroup(20, 3, false, true));
  s.Groups.back().Header.AllowSplit = true;
  s.Children = {{28}, {40}};
  s.Children.front().KeepChild = true;
  s.DetailRows = 1;
  s.Detail.Height = 38;
  s.Detail.AllowSplit = true;
  s.PrintIfDetailEmpty = true;
  TFlowRun split(s);
  ASSERT_EQ(split.Check(), "") << s.Describe() << split.Dump();
  for (const auto& [header, row] : {std::pair<const char*, const char*>{"G1_2", "R4"}, {"G1_3", "R7"}})
    EXPECT_EQ(split.Marks(header).at(0).Page, split.Marks(row).at(0).Page) << header << split.Dump();
}

// Records without detail rows (their counts set by script) at the end of each group, and a last
// group of such records only: the end of the band (its unfinished row of columns moved to a new
// page, its footers) is printed on the last printed record, so that the group header repeated
// there shows the group of the rows under it (it read the last, passed record, of a group that
// printed no row). Over a range of paper heights, at least one of which breaks the page there.
TEST(RptBandFlow, AHeaderRepeatedAtTheEndShowsTheRowsUnderIt) {
  rptInstallEngine();
  int reached = 0;
  for (Extended paper = 90; paper <= 200; paper += 2) {
    TFlowLayout l = FlowRows(paper, 25, 3, 20);
    l.Groups.push_back(FlowGroup(20, 8, true, false));
    l.Groups.back().Footer = 15;
    l.DetailRows = 1;
    l.Detail.Height = 60;
    l.ScriptedCounts = l.HiddenEdges = true;
    l.Seed = 1;  // detail rows per record: 1, 0, 1, 0, ... and none for the last of a group
    ASSERT_EQ(l.DetailCount(22), 1);
    ASSERT_EQ(l.DetailCount(23), 0);
    ASSERT_EQ(l.DetailCount(24), 0);  // the fourth group's only record
    TFlowRun run(l);
    ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
    EXPECT_TRUE(run.Marks("G1_4").empty()) << l.Describe() << run.Dump();
    // The third group's last row (R23, an unfinished row of columns) on a later page than its
    // first, under the header repeated there.
    const TFlowMark first = run.Marks("G1_3").at(0), last = run.Marks("R23").at(0);
    for (const TFlowMark& m : run.Marks("G1_3"))
      reached += last.Page > first.Page && m.Page == last.Page && m.Top < last.Top;
    EXPECT_EQ(run.Marks("Q1_3").size(), 1u) << l.Describe() << run.Dump();
  }
  EXPECT_GT(reached, 0);
}

// KeepFooter moves the last row to the next page with the footer: the group headers printed
// again on new pages stand above it there (they were no longer repeated once the groups had
// ended, and the row stood there without them). Over a range of paper heights, at least one of
// which moves the row.
TEST(RptBandFlow, ARowMovedByKeepFooterHasItsGroupHeadersAbove) {
  rptInstallEngine();
  int moved = 0;
  for (Extended paper = 100; paper <= 200; paper += 2) {
    TFlowLayout l = FlowRows(paper, 9, 1, 30);
    l.Groups.push_back(FlowGroup(25, 100, true, false));
    l.Groups.push_back(FlowGroup(20, 3, true, false));
    l.Groups.back().Footer = 20;
    l.Groups.front().Footer = 20;
    l.DataFooter = 60;
    l.KeepFooter = true;
    TFlowRun run(l);
    ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
    const TFlowMark last = run.Marks("R9").at(0), before = run.Marks("R8").at(0);
    if (last.Page == before.Page) continue;
    ++moved;
    bool above = false;
    for (const TFlowMark& m : run.Marks("G2_1003")) above = above || (m.Page == last.Page && m.Top < last.Top);
    EXPECT_TRUE(above) << l.Describe() << run.Dump();
  }
  EXPECT_GT(moved, 0);
}

// On pages of three columns under a report title, a block kept together that does not fit the
// first page's columns (all of them start below the title) but fits a later page's goes to the
// next page whole: group headers kept with their first row (the second header was split over
// the columns of the first page, the first left there without a row), and a row kept with its
// child (the child went alone to the next column).
TEST(RptBandFlow, AKeptBlockUnderTheTitleGoesToTheNextPageOfColumns) {
  rptInstallEngine();
  TFlowLayout g = FlowRows(159, 3, 1, 26);
  g.PageColumns = 3;
  g.Title = 117;
  g.PageHeader = 29;
  g.ColumnHeader = 19;
  g.Groups.push_back(FlowGroup(303, 11, true, false));
  g.Groups.push_back(FlowGroup(96, 3, true, false));
  TFlowRun groups(g);
  ASSERT_EQ(groups.Check(), "") << g.Describe() << groups.Dump();
  for (const char* header : {"G1_1", "G2_1001"})
    EXPECT_EQ(groups.Marks(header).at(0).Page, groups.Marks("R1").at(0).Page) << header << groups.Dump();
  TFlowLayout c = FlowRows(184, 3, 1, 377);
  c.PageColumns = 3;
  c.Title = 178;
  c.PageFooter = 33;
  c.Row.KeepChild = true;
  c.Children.push_back({88});
  TFlowRun child(c);
  ASSERT_EQ(child.Check(), "") << c.Describe() << child.Dump();
  EXPECT_EQ(child.Marks("R1").at(0).Page, 1) << child.Dump();
}

// Headers that fill a page to its foot (a data header and a group header repeated on every page,
// a group header under them): no row's top line fits under them on any page, so the page that
// holds them without a row breaks no rule, and the rows print on the pages after it.
TEST(RptBandFlow, HeadersFillingThePageLeaveNoRoomForARow) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(122, 2, 1, 297);
  l.PageHeader = 40;
  l.PageFooter = 29;
  l.DataHeader = 20;
  l.HeaderReprint = true;
  l.Groups.push_back(FlowGroup(257, 9, true, false));
  l.Groups.push_back(FlowGroup(38, 1, false, true));
  l.Row.Stretch = 4;
  TFlowRun run(l);
  ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
  EXPECT_LT(run.Marks("G2_1001").at(0).Page, run.Marks("R1").at(0).Page) << run.Dump();
}

// Rows taller than a page on pages of two or three columns under a report title, below a group
// header printed again on every page that fills the first page's columns to a few pixels above
// the foot: the split row's first line fits no column of the first page but every later page, so
// it starts on the second page rather than being printed cut under the title.
TEST(RptBandFlow, ASplitRowUnderTheTitleGoesOnToAPageWithRoom) {
  rptInstallEngine();
  for (const int columns : {2, 3}) {
    TFlowLayout l = FlowRows(150, 2, 1, 600);
    l.PageColumns = columns;
    l.Title = 60;
    l.Groups.push_back(FlowGroup(std::floor(130 * rptMM) - 64, 2, true, false));
    TFlowRun run(l);
    ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
    EXPECT_EQ(run.Marks("R1").at(0).Page, 1) << run.Dump();
  }
}

// A detail header taller than the room that a page has under the headers it repeats (a group
// header printed again on every page): it is split wherever it starts, the part on its first
// page fills that page to the foot, and its rows start on the next page under its last part.
TEST(RptBandFlow, ADetailHeaderTallerThanAnyPagesRoomIsSplitAboveItsRows) {
  rptInstallEngine();
  TFlowLayout l = FlowRows(123, 3, 1, 20);
  l.PageHeader = 48;
  l.PageFooter = 19;
  l.Groups.push_back(FlowGroup(297, 4, true, false));
  l.DetailRows = 2;
  l.Detail.Height = 14;
  l.DetailHeader = 30;
  TFlowRun run(l);
  ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
  for (const std::string id : {"1", "2", "3"}) {
    ASSERT_FALSE(run.Marks("Y" + id).empty()) << run.Dump();
    EXPECT_LT(run.Marks("Y" + id).at(0).Page, run.Marks("Y" + id + "/end").at(0).Page) << run.Dump();
    EXPECT_EQ(run.Marks("D" + id + "_1").at(0).Page, run.Marks("Y" + id + "/end").at(0).Page) << run.Dump();
  }
}

// A master of two columns whose rows are taller than a page, each cell's text of its own length,
// and a detail of two columns under some cells only: the rows are parted over pages (the second
// cell goes back beside the first, at the row's top), and the detail's rows, laid across the
// page's column, start below the row's furthest cell, which may end a page after the cell the
// detail belongs to, not over it.
TEST(RptBandFlow, ADetailOfColumnsStartsBelowTheFurthestCellOfAPartedRow) {
  rptInstallEngine();
  for (const uint32_t seed : {4u, 6u}) {
    TFlowLayout l = FlowRows(120, 4, 2, 415);
    l.Seed = seed;
    l.Row.Stretch = 8;
    l.Row.StretchByRecord = true;
    l.DetailRows = 1;
    l.Detail.Height = 100;
    l.DetailColumns = 2;
    l.ScriptedCounts = true;
    l.PrintIfDetailEmpty = true;
    TFlowRun run(l);
    ASSERT_EQ(run.Check(), "") << l.Describe() << run.Dump();
    // Record 1 has no detail row, record 2 one; record 1's text is the longer.
    ASSERT_EQ(l.DetailCount(0), 0);
    ASSERT_EQ(l.DetailCount(1), 1);
    ASSERT_GT(l.StretchLines(0), l.StretchLines(1));
    const TFlowMark first = run.Marks("R1/end").at(0), second = run.Marks("R2/end").at(0);
    const TFlowMark detail = run.Marks("D2_1").at(0);
    EXPECT_LT(std::make_pair(second.Page, second.Bottom), std::make_pair(first.Page, first.Bottom)) << run.Dump();
    EXPECT_GE(std::make_pair(detail.Page, detail.Top), std::make_pair(first.Page, first.Bottom)) << run.Dump();
  }
}

// Shapes where bands were placed past the foot, cut or left without their headers: a master of
// three columns with children of 101 and 140 pixels under groups with footers, KeepFooter on the
// master; a group header taller than a page above a child of two and a half pages; a master of
// two columns whose detail rows have a child of 108 pixels under a detail header printed again
// on new pages, with KeepFooter, under a title or not. Each on papers and counts of rows that put
// the foot at every place in them.
TEST(RptBandFlow, TallChildrenFootersAndDetailHeadersUnderRowsOfColumns) {
  rptInstallEngine();
  for (int paper : {100, 140, 180})
    for (int rows : {1, 2, 5, 13})
      for (int shape = 0; shape < 6; ++shape) {
        TFlowLayout l;
        l.PaperHeight = paper;
        const Extended room = (paper - 20) * rptMM;
        l.Rows = rows;
        if (shape == 0 || shape == 3) {
          l.Columns = 3;
          l.Row.Height = 20 + rows % 3 * 7;
          l.Children.push_back({101});
          l.Children.push_back({140});
          l.Groups.push_back(FlowGroup(25, 2 + rows % 4, rows % 2 == 0, shape == 3));
          l.Groups.back().Footer = 30;
          l.KeepFooter = true;
          l.DataFooter = shape == 3 ? 20 : 0;
          l.PageFooter = 20;
        } else if (shape == 1 || shape == 4) {
          l.Groups.push_back(FlowGroup(std::floor(room * 1.1), 3, false, shape == 4));
          l.Groups.back().Header.KeepChild = shape == 4;
          l.Row.Height = 30;
          l.Children.push_back({std::floor(room * 2.5)});
          l.Children.back().AllowSplit = rows % 2 == 0;
          l.PageHeader = 20;
        } else {
          l.Columns = 2;
          l.Row.Height = 30 + rows % 4 * 20;
          l.DetailRows = 1 + rows % 3;
          l.Detail.Height = 25;
          l.DetailChild.Height = 108;
          l.DetailHeader = 20;
          l.DetailHeaderReprint = true;
          l.DetailKeepFooter = true;
          l.DetailFooter = 18;
          l.KeepFooter = shape == 5;
          l.Title = shape == 5 ? std::floor(room / 3) : 0;
        }
        SCOPED_TRACE("shape " + std::to_string(shape));
        ExpectFlow(l);
      }
}

// The generator's layouts with the shapes authors met on top (a subdetail of columns with a child
// under a detail kept together, children of children, stretched texts in the page's frame and in
// headers and footers, headers printed again and kept with their first row, a title and a summary
// of nearly a page or more, rows taller than a page in kept groups, rows kept with their children
// and details beside group and detail headers): every rule above, and the page's frame: a page
// footer once on every page, naming its own page, at its foot; a page header once at every page's
// top; nothing past the foot. Each seed takes the shape its number names (seed modulo the count of
// shapes). RPT_BAND_SHAPE_SEEDS is a count from seed 1 or a range of seeds (2001-4000), every
// failure reported; RPT_BAND_SHAPE gives every seed that shape; RPT_BAND_SHAPE_SEED looks into
// one layout (RPT_BAND_FLOW_DUMP shows its pages).
TEST(RptBandFlowShapes, GeneratedShapesKeepEveryRule) {
  rptInstallEngine();
  const char* only = std::getenv("RPT_BAND_SHAPE_SEED");
  const char* count = std::getenv("RPT_BAND_SHAPE_SEEDS");
  const char* shape = std::getenv("RPT_BAND_SHAPE");
  const auto [from, to] = FlowSeeds(only, count, 140);
  int failures = 0;
  std::vector<int> byShape(fsShapeCount, 0);
  for (uint32_t seed = from; seed <= to; ++seed) {
    const int s = shape ? std::atoi(shape) % fsShapeCount : static_cast<int>(seed % fsShapeCount);
    const TFlowLayout layout = MakeShapedLayout(seed, s);
    TFlowRun run(layout);
    const std::string fault = run.Check();
    if (only && std::getenv("RPT_BAND_FLOW_DUMP")) std::printf("%s%s\n", layout.Describe().c_str(), run.Dump().c_str());
    if (!fault.empty()) {
      ++byShape[static_cast<size_t>(s)];
      ADD_FAILURE() << kFlowShapeNames[s] << ": " << fault << "\n  " << layout.Describe()
                    << (failures < 3 ? run.Dump() : std::string());
      if (++failures >= 10 && !count) break;
    }
  }
  if (count)
    for (int s = 0; s < fsShapeCount; ++s)
      std::printf("%s: %d failed\n", kFlowShapeNames[s], byShape[static_cast<size_t>(s)]);
}

// Shaped layouts that broke a rule before: a title taller than a page of two columns, split into
// the page's second column over the column header (935); a row starting a new page under a group
// header printed whole right under the last part of a group header split over pages, which it
// took along to leave that part alone on its page (1271).
TEST(RptBandFlowShapes, ShapedLayoutsThatBrokeARule) {
  rptInstallEngine();
  for (const uint32_t seed : {935u, 1271u}) ExpectFlow(MakeShapedLayout(seed, static_cast<int>(seed % fsShapeCount)));
}
