// The band engine over generated layouts: page frames, groups, data headers and footers, a master
// band in one or more columns with child bands and a detail, keep flags, splitting and new pages,
// with heights up to and past a page's. What every layout must give, read back from the prepared
// pages: every row, child, detail row and footer printed exactly once, a row's children after it
// (beside it, in its column, where the band has columns), rows in their order, nothing below a
// page's foot, and no page without data while data remains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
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
};

struct TFlowGroup {
  TFlowBand Header;
  bool Reprint = false;
  bool Keep = false;
  Extended Footer = 0;
  int Size = 1;  // rows per group value
};

struct TFlowLayout {
  uint32_t Seed = 0;
  Extended PaperHeight = 150;  // millimetres, 10 mm margins
  int PageColumns = 1;
  Extended Title = 0, PageHeader = 0, PageFooter = 0, ColumnHeader = 0, Summary = 0;
  bool HeaderOnFirstPage = true;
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
    };
    s << "seed " << Seed << ": paper " << PaperHeight << "mm, page columns " << PageColumns << ", title " << Title
      << ", page header " << PageHeader << (HeaderOnFirstPage ? "" : "/not first") << ", page footer " << PageFooter
      << ", column header " << ColumnHeader << ", summary " << Summary << ", data header " << DataHeader
      << (HeaderReprint ? "/reprint" : "") << ", data footer " << DataFooter;
    for (size_t i = 0; i < Groups.size(); ++i) {
      const TFlowGroup& g = Groups[i];
      band(("group" + std::to_string(i + 1)).c_str(), g.Header);
      s << (g.Reprint ? "/reprint" : "") << (g.Keep ? "/keep" : "") << " footer " << g.Footer << " size " << g.Size;
    }
    s << ", " << Rows << " rows in " << Columns << " columns";
    band("row", Row);
    s << (KeepTogether ? "/keeptogether" : "") << (KeepHeader ? "/keepheader" : "") << (KeepFooter ? "/keepfooter" : "");
    for (size_t i = 0; i < Children.size(); ++i) band(("child" + std::to_string(i + 1)).c_str(), Children[i]);
    if (DetailRows > 0) {
      s << ", " << DetailRows << " detail rows";
      band("detail", Detail);
    }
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
    g.Header.KeepChild = false;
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
  l.PageColumns = l.Columns == 1 && r.Chance(15) ? 2 : 1;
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
  }
  // Rows of columns whose cells with their children do not fit a page, and details under a
  // band of columns, are not laid out in their cells' columns yet: left out here.
  if (l.Columns > 1) {
    Extended repeated = l.PageHeader + (l.HeaderReprint ? l.DataHeader : 0);
    for (const TFlowGroup& g : l.Groups) repeated += g.Reprint ? g.Header.Height : 0;
    Extended chain = l.Row.Height;
    for (const TFlowBand& c : l.Children) chain += c.Height;
    if (chain > (room - l.PageFooter - repeated) * 0.9) l.Children.clear();
    if (l.Row.Height > (room - l.PageFooter - repeated) * 0.9) l.Row.Height = (room - l.PageFooter - repeated) / 2;
    l.DetailRows = 0;
  }
  // Nor are keeps within the columns of a page: a kept block is moved to the next page whole, but
  // what a page's columns hold of it is not yet.
  if (l.PageColumns > 1) {
    l.KeepTogether = l.KeepHeader = l.KeepFooter = l.Row.KeepChild = l.Detail.KeepChild = false;
    for (TFlowBand& c : l.Children) c.KeepChild = false;
    for (TFlowGroup& g : l.Groups) g.Keep = false;
  }
  return l;
}

// A memo at the band's top naming it, and one at its bottom: their places on the prepared pages
// tell where the band's top and bottom went.
void FlowMarks(TrptReport* Report, TrptBand* Band, const std::string& Text, Extended Height) {
  auto* top = new TrptMemoView(Report);
  top->SetName(Band->Name() + "Top");
  top->SetParent(Band);
  top->SetBounds(0, 0, 90, std::min<Extended>(12, Height));
  top->SetText(Text);
  auto* bottom = new TrptMemoView(Report);
  bottom->SetName(Band->Name() + "Bottom");
  bottom->SetParent(Band);
  bottom->SetBounds(100, Height - 2, 40, 2);
  bottom->SetText(Text + "/end");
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
    if (fault.empty()) fault = CheckChildren();
    if (fault.empty()) fault = CheckOrder();
    if (fault.empty()) fault = CheckNoEmptyPage();
    return fault;
  }

  int PageCount() const { return FPageCount; }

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
  void Flags(TrptBand* B, const TFlowBand& F) {
    B->AllowSplit = F.AllowSplit;
    B->KeepChild = F.KeepChild;
    B->StartNewPage = F.StartNewPage;
  }

  void Build() {
    FReport = std::make_unique<TrptReport>(nullptr);
    FReport->EngineOptions()->SilentMode = true;
    FData = std::make_unique<TrptUserDataSet>(nullptr);
    FData->SetName("FlowData");
    FData->RangeEnd = reCount;
    FData->RangeEndCount = FL.Rows;
    FData->Fields()->Add("id");
    FData->Fields()->Add("g1");
    FData->Fields()->Add("g2");
    TrptUserDataSet* data = FData.get();
    const TFlowLayout* layout = &FL;
    FData->OnGetValue = [data, layout](const std::string& Name, Variant& Value) {
      // Past the end the last record's values stay, as a table's do (the last footers read them).
      const int rec = std::min(data->RecNo, layout->Rows - 1);
      if (SameText(Name, "id")) Value = Variant(rec + 1);
      for (size_t g = 0; g < layout->Groups.size(); ++g)
        if (SameText(Name, "g" + std::to_string(g + 1))) Value = Variant(layout->GroupValue(g, rec));
    };
    FReport->DataSets()->Add(FData.get());
    FPage = new TrptReportPage(FReport.get());
    FPage->SetName("Page1");
    FPage->SetParent(FReport.get());
    FPage->LeftMargin = FPage->RightMargin = FPage->TopMargin = FPage->BottomMargin = 10;
    FPage->SetPaperHeight(FL.PaperHeight);
    if (FL.PageColumns > 1) FPage->SetColumns(FL.PageColumns);
    FPageColumn = FPage->ColumnWidth * rptMM;
    FTop = 0;
    if (FL.Title > 0) Marked<TrptReportTitle>("Title", FL.Title, "T");
    if (FL.PageHeader > 0) Marked<TrptPageHeader>("PageHeader", FL.PageHeader, "H")->PrintOnFirstPage = FL.HeaderOnFirstPage;
    if (FL.ColumnHeader > 0) Marked<TrptColumnHeader>("ColumnHeader", FL.ColumnHeader, "K");
    if (FL.DataHeader > 0) Marked<TrptHeader>("DataHeader", FL.DataHeader, "A")->ReprintOnNewPage = FL.HeaderReprint;
    for (size_t g = 0; g < FL.Groups.size(); ++g) {
      const std::string n = std::to_string(g + 1);
      auto* h = Marked<TrptGroupHeader>("Group" + n, FL.Groups[g].Header.Height, "G" + n + "_[FlowData.\"g" + n + "\"]");
      Flags(h, FL.Groups[g].Header);
      h->Condition = "FlowData.\"g" + n + "\"";
      h->ReprintOnNewPage = FL.Groups[g].Reprint;
      h->KeepTogether = FL.Groups[g].Keep;
    }
    auto* master = Marked<TrptMasterData>("Rows", FL.Row.Height, "R[FlowData.\"id\"]");
    master->SetDataSet(FData.get());
    Flags(master, FL.Row);
    if (FL.Columns > 1) {
      master->Columns = FL.Columns;
      master->ColumnWidth = std::floor(718.0 / FL.Columns);
    }
    master->KeepTogether = FL.KeepTogether;
    master->KeepHeader = FL.KeepHeader;
    master->KeepFooter = FL.KeepFooter;
    TrptBand* parent = master;
    for (size_t c = 0; c < FL.Children.size(); ++c) {
      const std::string n = std::to_string(c + 1);
      auto* child = Band<TrptChild>("Child" + n, 5000 + 300 * static_cast<Extended>(c), FL.Children[c].Height);
      FlowMarks(FReport.get(), child, "C" + n + "_[FlowData.\"id\"]", FL.Children[c].Height);
      Flags(child, FL.Children[c]);
      parent->SetChild(child);
      parent = child;
    }
    // The master's footer directly under it: a footer under the detail would be the detail's.
    if (FL.DataFooter > 0) Marked<TrptFooter>("DataFooter", FL.DataFooter, "B");
    if (FL.DetailRows > 0) {
      auto* detail = Marked<TrptDetailData>("Detail", FL.Detail.Height, "D[FlowData.\"id\"]_[Line]");
      detail->SetRowCount(FL.DetailRows);
      Flags(detail, FL.Detail);
    }
    for (size_t g = FL.Groups.size(); g-- > 0;) {
      const std::string n = std::to_string(g + 1);
      if (FL.Groups[g].Footer > 0)
        Marked<TrptGroupFooter>("GroupFooter" + n, FL.Groups[g].Footer, "Q" + n + "_[FlowData.\"g" + n + "\"]");
    }
    if (FL.PageFooter > 0) Marked<TrptPageFooter>("PageFooter", FL.PageFooter, "P");
    if (FL.Summary > 0) Marked<TrptReportSummary>("Summary", FL.Summary, "S");
  }

  void Read() {
    auto* pages = static_cast<TrptPreviewPages*>(FReport->PreviewPages());
    FPageCount = pages->PageCount();
    FLimit = (FL.PaperHeight - 20) * rptMM;
    for (int p = 0; p < FPageCount; ++p)
      for (TrptComponent* c : pages->PageAt(p)->Objects)
        if (auto* m = dynamic_cast<TrptCustomMemoView*>(c)) {
          const std::string text = Trim(m->Text());
          if (text.empty() && !std::getenv("RPT_BAND_FLOW_SEED")) continue;  // the part of a split mark that holds no line
          FMarks[text].push_back({p, m->Left(), m->Top(), m->Top() + m->Height()});
        }
  }

  // The data a layout makes: each once.
  std::vector<std::string> Expected() const {
    std::vector<std::string> out;
    for (int id = 1; id <= FL.Rows; ++id) {
      out.push_back("R" + std::to_string(id));
      for (size_t c = 0; c < FL.Children.size(); ++c) out.push_back("C" + std::to_string(c + 1) + "_" + std::to_string(id));
      for (int d = 1; d <= FL.DetailRows; ++d) out.push_back("D" + std::to_string(id) + "_" + std::to_string(d));
    }
    // A group's footer ends each run of its value.
    for (size_t g = 0; g < FL.Groups.size(); ++g)
      if (FL.Groups[g].Footer > 0)
        for (int rec = 0; rec < FL.Rows; ++rec)
          if (rec + 1 == FL.Rows || FL.GroupValue(g, rec + 1) != FL.GroupValue(g, rec))
            out.push_back("Q" + std::to_string(g + 1) + "_" + std::to_string(FL.GroupValue(g, rec)));
    if (FL.DataFooter > 0) out.push_back("B");
    if (FL.Summary > 0) out.push_back("S");
    if (FL.Title > 0) out.push_back("T");
    return out;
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

  // Page footers lie at the page's foot; everything else above the footers.
  std::string CheckFoot() {
    const Extended footers = FL.PageFooter;
    for (const auto& [text, marks] : FMarks) {
      const bool footer = text[0] == 'P';
      const Extended limit = footer ? FLimit : FLimit - footers;
      for (const TFlowMark& m : marks)
        if (m.Bottom > limit + 0.01)
          return text + " on page " + std::to_string(m.Page + 1) + " reaches " + std::to_string(m.Bottom) +
                 ", below the foot at " + std::to_string(limit);
    }
    return {};
  }

  // What a new page repeats above its data, at most.
  Extended Repeated() const {
    Extended h = FL.PageHeader + FL.ColumnHeader + (FL.HeaderReprint ? FL.DataHeader : 0);
    for (const TFlowGroup& g : FL.Groups)
      if (g.Reprint) h += g.Header.Height;
    return h;
  }

  const TFlowMark* One(const std::string& Text) const {
    auto it = FMarks.find(Text);
    return it == FMarks.end() || it->second.size() != 1 ? nullptr : &it->second[0];
  }

  // A row's children after it, each after the one before; in a band of columns (whose rows move
  // whole), on the row's page in the row's column, unless the row and its children do not fit an
  // empty page or a child starts a page of its own.
  std::string CheckChildren() {
    Extended chain = FL.Row.Height;
    bool ownPage = false;
    for (const TFlowBand& c : FL.Children) {
      chain += c.Height;
      ownPage = ownPage || c.StartNewPage;
    }
    const bool together = FL.Columns > 1 && !ownPage && chain <= FLimit - FL.PageFooter - Repeated() - 0.01;
    for (int id = 1; id <= FL.Rows; ++id) {
      const std::string row = "R" + std::to_string(id);
      const TFlowMark* before = One(row + "/end");
      const TFlowMark* cell = One(row);
      for (size_t c = 0; c < FL.Children.size() && before && cell; ++c) {
        const std::string name = "C" + std::to_string(c + 1) + "_" + std::to_string(id);
        const TFlowMark* child = One(name);
        if (!child) return name + " missing";
        if (Key(*child) < Key(*before, -2.01))
          return name + " lies before the band above it (page " + std::to_string(child->Page + 1) + ", top " +
                 std::to_string(child->Top) + ")";
        if (together && (child->Page != cell->Page || std::abs(child->Left - cell->Left) > 0.01))
          return name + " on page " + std::to_string(child->Page + 1) + " at " + std::to_string(child->Left) +
                 ", its row on page " + std::to_string(cell->Page + 1) + " at " + std::to_string(cell->Left);
        before = One(name + "/end");
      }
    }
    return {};
  }

  // Where a mark lies in the run of the pages: by page, column of the page, top (or, from a
  // band's bottom mark, its bottom moved by By), left.
  std::tuple<int, int, Extended, Extended> Key(const TFlowMark& M, Extended By = 0) const {
    const Extended pageColumn = FL.PageColumns > 1 ? FPageColumn : 1e9;
    return {M.Page, static_cast<int>(M.Left / pageColumn + 0.001), By == 0 ? M.Top : M.Bottom + By, By == 0 ? M.Left : 0};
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

  // No page is left with nothing but what the next page repeats (its page header, column
  // header and reprinted headers) while data follows: a band that moved off it gained nothing.
  // (Headers the next row did not fit under are no such page: the next page does not repeat
  // them all.) A page left for a band that starts a page of its own is no fault.
  std::string CheckNoEmptyPage() {
    std::vector<std::map<std::string, int>> texts(static_cast<size_t>(FPageCount));
    std::vector<int> data(static_cast<size_t>(FPageCount), 0);
    int last = -1;
    for (const auto& [text, marks] : FMarks) {
      const char k = text[0];
      const bool isData = k == 'R' || k == 'C' || k == 'D' || k == 'Q' || k == 'B';
      for (const TFlowMark& m : marks) {
        if (k != 'P' && text.find('/') == std::string::npos) ++texts[static_cast<size_t>(m.Page)][text];
        if (!isData) continue;
        ++data[static_cast<size_t>(m.Page)];
        last = std::max(last, m.Page);
      }
    }
    bool anyNewPage = FL.Row.StartNewPage || FL.Detail.StartNewPage;
    for (const TFlowBand& c : FL.Children) anyNewPage = anyNewPage || c.StartNewPage;
    for (const TFlowGroup& g : FL.Groups) anyNewPage = anyNewPage || g.Header.StartNewPage;
    if (anyNewPage) return {};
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
      bool repeated = true;
      for (const auto& t : texts[static_cast<size_t>(p)])
        repeated = repeated && texts[static_cast<size_t>(p + 1)].count(t.first) > 0;
      if (repeated) return "page " + std::to_string(p + 1) + " holds nothing but what the next page repeats";
    }
    return {};
  }

  const TFlowLayout& FL;
  std::unique_ptr<TrptUserDataSet> FData;
  std::unique_ptr<TrptReport> FReport;
  TrptReportPage* FPage = nullptr;
  Extended FTop = 0;
  Extended FLimit = 0;
  Extended FPageColumn = 0;  // the width of a column of the page
  int FPageCount = 0;
  std::map<std::string, std::vector<TFlowMark>> FMarks;
};

}  // namespace

TEST(RptBandFlow, GeneratedLayoutsPrintEveryRowOnceAndWithinThePage) {
  rptInstallEngine();
  int failures = 0;
  const char* only = std::getenv("RPT_BAND_FLOW_SEED");  // one layout, when looking into it
  const uint32_t from = only ? static_cast<uint32_t>(std::atoi(only)) : 1, to = only ? from : 300;
  for (uint32_t seed = from; seed <= to; ++seed) {
    const TFlowLayout layout = MakeFlowLayout(seed);
    TFlowRun run(layout);
    const std::string fault = run.Check();
    if (!fault.empty()) {
      ADD_FAILURE() << fault << "\n  " << layout.Describe() << (failures < 3 ? run.Dump() : std::string());
      if (++failures >= 10) break;
    }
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
