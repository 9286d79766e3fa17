#include "report/core/rptengine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/rtl/dateutils.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/forms.h"
#include "report/core/rptbands.h"
#include "report/core/rptdataset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/core/rptvariables.h"
#include "report/core/rptview.h"

ORV_CLASS_IMPL(TrptEngine, TrptCustomEngine)

namespace {

bool IsNullish(const Variant& V) { return V.IsNull() || V.IsEmpty(); }

// An expression of Obj's own (a group's condition, a band's or page's outline text) evaluated:
// an error in it is reported under Obj's name, not under the object evaluated before it.
Variant rptengineCalcOf(TrptReport* Report, const TrptComponent* Obj, const std::string& Expr) {
  struct Named {
    TrptReport* R;
    std::string Was;
    ~Named() { R->CurObjectName = Was; }
  } named{Report, Report->CurObjectName};
  Report->CurObjectName = Obj->Name();
  return Report->Calc(Expr);
}

std::vector<TrptView*> ViewsOf(TrptComponent* Band) {
  std::vector<TrptView*> v;
  for (TrptComponent* c : Band->Objects)
    if (auto* view = rptCast<TrptView>(c)) v.push_back(view);
  return v;
}

}  // namespace

// ---- Aggregate items ----

void TrptAggregateItem::Reset() {
  if (Running && Count != 0) return;
  Count = 0;
  Value = Null();
  ColumnValues.clear();
  ColumnCounts.clear();
}

void TrptAggregateItem::Combine(Variant& Into, const Variant& V) const {
  if (IsNullish(V)) return;
  if (IsNullish(Into)) {
    Into = V;
    return;
  }
  switch (Kind) {
    case 0:
    case 1: Into = Into + V; break;
    case 2:
      if (V < Into) Into = V;
      break;
    case 3:
      if (V > Into) Into = V;
      break;
    default: break;
  }
}

// ---- Aggregate list ----

void TrptAggregateList::AddItems(TrptReportPage* Page) {
  std::vector<TrptBand*> top;
  for (TrptBand* b : Page->HBands) top.push_back(b);
  for (TrptBand* b : Page->VBands) top.push_back(b);
  std::vector<TrptBand*> stack(top.rbegin(), top.rend());
  // Every data band of both trees, through the detail levels, in tree order.
  std::function<void(TrptBand*)> visit = [&](TrptBand* B) {
    auto* d = rptCast<TrptDataBand>(B);
    if (!d) return;
    if (d->FooterBand) ScanBand(d->FooterBand, d);
    if (d->GroupBand)
      for (TrptBand* g : d->GroupBand->SubBands)
        if (g->FooterBand) ScanBand(g->FooterBand, d);
    for (TrptBand* s : d->SubBands) visit(s);
    if (d->Vertical) ScanBand(d, d);
  };
  for (TrptBand* b : top) visit(b);
  if (!Page->HBands.empty()) {
    auto* first = rptCast<TrptDataBand>(Page->HBands.front());
    for (TClass c : {TrptPageFooter::StaticClass(), TrptColumnFooter::StaticClass(), TrptReportSummary::StaticClass()})
      if (TrptBand* b = Page->FindBand(c)) ScanBand(b, first);
  }
}

void TrptAggregateList::ScanBand(TrptBand* Band, TrptDataBand* Default) {
  for (TrptComponent* c : Band->Objects)
    if (auto* m = rptCast<TrptCustomMemoView>(c)) ScanMemo(m, Default);
}

void TrptAggregateList::ScanMemo(TrptCustomMemoView* Memo, TrptDataBand* Default) {
  if (!Memo->AllowExpressions) return;
  size_t comma = Memo->ExpressionDelimiters.find(',');
  if (comma == std::string::npos) return;
  std::string open = Memo->ExpressionDelimiters.substr(0, comma), close = Memo->ExpressionDelimiters.substr(comma + 1);
  if (open.empty() || close.empty()) return;
  std::string text = Memo->Text();
  size_t p = 0;
  while ((p = text.find(open, p)) != std::string::npos) {
    int I = static_cast<int>(p) + 1, J = 0;
    std::string inner = rptExtractBracketed(text, open, close, I, J);
    if (J <= I) break;
    ScanExpression(inner, Memo, Default, 0);
    p = static_cast<size_t>(J);
  }
}

void TrptAggregateList::ScanExpression(const std::string& S, TrptCustomMemoView* Memo, TrptDataBand* Default,
                                       int Depth) {
  if (Depth > 32 || S.empty()) return;  // variables naming each other end here
  TrptVariables* vars = FReport->Variables();
  int vi = vars->IndexOf(Trim(S));
  if (vi >= 0) {
    ScanExpression(VarToStr(vars->GetVariables(Trim(S))), Memo, Default, Depth + 1);
    return;
  }
  TrptDataSet* ds = nullptr;
  std::string field;
  FReport->SplitFieldReference(S, ds, field);
  if (ds && !field.empty()) return;
  auto isSkip = [](unsigned char c) { return (c >= 1 && c <= 32) || (c >= '0' && c <= '9') || strchr("!#$%&*+,-./=[]^|", c); };
  auto isDelim = [](unsigned char c) { return (c >= 1 && c <= 32) || (c != 0 && strchr("!#$%&(*+,-./=[]^|", c)); };
  size_t i = 0;
  const size_t n = S.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(S[i]);
    if (c != 0 && isSkip(c)) {
      ++i;
    } else if (c == '"' || c == '\'') {
      size_t e = S.find(static_cast<char>(c), i + 1);
      i = e == std::string::npos ? n : e + 1;
    } else if (c == '(' || c == '<') {
      char closeCh = c == '(' ? ')' : '>';
      int depth = 0;
      size_t j = i;
      for (; j < n; ++j) {
        if (S[j] == static_cast<char>(c)) ++depth;
        else if (S[j] == closeCh && --depth == 0) break;
      }
      ScanExpression(S.substr(i + 1, j > i + 1 ? j - i - 1 : 0), Memo, Default, Depth + 1);
      i = j + 1;
    } else {
      size_t j = i;
      while (j < n && !(static_cast<unsigned char>(S[j]) < 128 && isDelim(static_cast<unsigned char>(S[j])))) ++j;
      if (j == i) {
        ++i;
        continue;
      }
      std::string word = UpperCase(S.substr(i, j - i));
      if ((word == "SUM" || word == "MIN" || word == "MAX" || word == "AVG" || word == "COUNT") && j < n && S[j] == '(') {
        int depth = 0;
        bool quoted = false;
        size_t k = j;
        for (; k < n; ++k) {
          if (S[k] == '\'') quoted = !quoted;
          if (quoted) continue;
          if (S[k] == '(') ++depth;
          else if (S[k] == ')' && --depth == 0) break;
        }
        AddItem(S.substr(i, std::min(k, n - 1) - i + 1), Memo, Default);
        i = k + 1;
      } else {
        if (vars->IndexOf(word) >= 0 || vars->IndexOf(S.substr(i, j - i)) >= 0)
          ScanExpression(VarToStr(vars->GetVariables(S.substr(i, j - i))), Memo, Default, Depth + 1);
        i = j;
      }
    }
  }
}

void TrptAggregateList::AddItem(const std::string& Call, TrptCustomMemoView* Memo, TrptDataBand* Default) {
  std::string c = Trim(Call);
  size_t open = c.find('(');
  if (open == std::string::npos) return;
  std::string name = UpperCase(Trim(c.substr(0, open)));
  // Parameters at depth 1, single quotes protecting commas and parentheses.
  std::vector<std::string> params;
  std::string cur;
  int depth = 0;
  bool quoted = false;
  for (size_t i = open; i < c.size(); ++i) {
    char ch = c[i];
    if (ch == '\'') quoted = !quoted;
    if (!quoted && ch == '(') {
      if (++depth == 1) continue;
    } else if (!quoted && ch == ')') {
      if (--depth == 0) break;
    } else if (!quoted && ch == ',' && depth == 1) {
      params.push_back(Trim(cur));
      cur.clear();
      continue;
    }
    cur += ch;
  }
  params.push_back(Trim(cur));
  std::string p1 = params.size() > 0 ? params[0] : std::string();
  std::string p2 = params.size() > 1 ? params[1] : std::string();
  std::string p3 = params.size() > 2 ? params[2] : std::string();
  auto item = std::make_unique<TrptAggregateItem>();
  item->Kind = name == "SUM" ? 0 : name == "AVG" ? 1 : name == "MIN" ? 2 : name == "MAX" ? 3 : 4;
  std::string bandName, flags;
  if (item->Kind == 4) {
    bandName = p1;
    flags = p2;
  } else {
    item->Expression = p1;
    bandName = p2;
    flags = p3;
  }
  if (!bandName.empty() && bandName != "0") item->DataBand = rptCast<TrptDataBand>(FReport->FindObject(bandName));
  if (!item->DataBand) item->DataBand = Default;
  int f = flags.empty() ? 0 : StrToInt(flags);
  item->CountInvisible = (f & 1) != 0;
  item->Running = (f & 2) != 0;
  item->ParentBand = rptCast<TrptBand>(Memo->Parent());
  // A total cell the engine moved from a footer or summary into a vertical band still belongs to
  // that band: it is shown while the band prints its grid row.
  if (auto* host = rptCast<TrptBand>(Memo->CrossHost); host && item->ParentBand && item->ParentBand->Vertical) {
    int k = host->KindIndex();
    if (k == 1 || k == 3 || k == 5 || k == 13) item->ParentBand = host;
  }
  item->PageFooterItem = rptCast<TrptPageFooter>(item->ParentBand) != nullptr;
  item->CallText = c;
  item->ObjectName = Memo->Name();
  item->Reset();
  FItems.push_back(std::move(item));
}

void TrptAggregateList::AddValue(TrptBand* DataBand, int Column) {
  constexpr int kColumns = 1001;
  for (auto& it : FItems) {
    if (!DataBand || it->DataBand != DataBand) continue;
    if (!DataBand->Visible() && !it->CountInvisible) continue;
    it->VerticalColumn = Column;
    FReport->CurObjectName = it->ObjectName;
    Variant v = Null();
    if (it->Kind != 4) {
      v = FReport->Calc(it->Expression);
      if (VarType(v) == varBoolean && v.AsBoolean()) v = Variant(1);
    }
    if (Column > 0) {
      if (Column >= kColumns) continue;  // past the last column that keeps totals
      if (it->ColumnValues.empty()) {
        it->ColumnValues.assign(kColumns, Null());
        it->ColumnCounts.assign(kColumns, 0);
      }
      ++it->ColumnCounts[static_cast<size_t>(Column)];
      it->Combine(it->ColumnValues[static_cast<size_t>(Column)], v);
    } else if (it->Keeping) {
      ++it->KeptCount;
      it->Combine(it->KeptValue, v);
    } else {
      ++it->Count;
      it->Combine(it->Value, v);
    }
  }
}

void TrptAggregateList::Reset(TrptBand* Band) {
  for (auto& it : FItems)
    if (it->ParentBand == Band) it->Reset();
}

void TrptAggregateList::ResetAll() {
  for (auto& it : FItems) {
    bool running = it->Running;
    it->Running = false;
    it->Reset();
    it->Running = running;
  }
}

void TrptAggregateList::StartKeep() {
  for (auto& it : FItems)
    if (it->PageFooterItem && !it->Keeping) {
      it->Keeping = true;
      it->KeptCount = 0;
      it->KeptValue = Null();
    }
}

void TrptAggregateList::EndKeep() {
  for (auto& it : FItems)
    if (it->PageFooterItem && it->Keeping) {
      it->Keeping = false;
      it->Count += it->KeptCount;
      it->Combine(it->Value, it->KeptValue);
    }
}

bool TrptAggregateList::GetValue(TrptBand* Band, int Column, Variant& Result, int Flags, TrptDataBand* DataBand,
                                 const std::string& Expression, const std::string& Name) {
  const std::string n = UpperCase(Name);
  int kind = n == "SUM" ? 0 : n == "AVG" ? 1 : n == "MIN" ? 2 : n == "MAX" ? 3 : 4;
  Result = Null();
  for (auto& it : FItems) {
    if (it->ParentBand != Band || it->Kind != kind) continue;
    if (!SameText(it->Expression, Trim(Expression))) continue;
    if (DataBand && it->DataBand != DataBand) continue;
    if (it->CountInvisible != ((Flags & 1) != 0) || it->Running != ((Flags & 2) != 0)) continue;
    it->VerticalColumn = Column;
    if (Column > 0 && !it->ColumnValues.empty()) {
      // The total of one vertical column.
      const size_t c = static_cast<size_t>(std::min(Column, static_cast<int>(it->ColumnValues.size()) - 1));
      const Variant& v = it->ColumnValues[c];
      const int n = it->ColumnCounts[c];
      switch (kind) {
        case 1: Result = n == 0 || IsNullish(v) ? Variant(0) : Variant(v.AsFloat() / n); break;
        case 4: Result = Variant(n); break;
        default: Result = v; break;
      }
      return true;
    }
    switch (kind) {
      case 1:
        // The average of no rows is 0, not a failed run.
        Result = it->Count == 0 || IsNullish(it->Value) ? Variant(0) : Variant(it->Value.AsFloat() / it->Count);
        break;
      case 4: Result = Variant(it->Count); break;
      default: Result = it->Value; break;
    }
    return true;
  }
  return false;
}

// ---- Engine ----

TrptEngine::TrptEngine(TrptReport* AReport)
    : TrptCustomEngine(AReport), FAggregates(std::make_unique<TrptAggregateList>(AReport)) {}

TrptEngine::~TrptEngine() = default;

Extended TrptEngine::FootersHeight() {
  Extended h = 0;
  for (TrptBand* b : FFooterBands)
    if (b) h += b->Height();
  return h;
}

Extended TrptEngine::FreeSpace() { return PageHeight - FootersHeight() - CurY; }

Variant TrptEngine::AggregateValue(const std::string& Name, const std::string& Expression, TrptComponent* Band,
                                   int Flags) {
  Variant r;
  FAggregates->GetValue(FAggregateBand, CurVColumn, r, Flags, rptCast<TrptDataBand>(Band), Expression, Name);
  return r;
}

void TrptEngine::PrepareBands(TrptReportPage* Page) {
  Page->AlignChildren();
  Page->HBands.clear();
  Page->VBands.clear();
  std::vector<TrptBand*> horizontal, vertical;
  for (TrptComponent* c : Page->Objects)
    if (auto* b = rptCast<TrptBand>(c)) {
      b->SubBands.clear();
      b->HeaderBand = b->FooterBand = b->GroupBand = nullptr;
      b->CrossesVertical = false;
      if (auto* d = rptCast<TrptDataBand>(b)) {
        TrptDataSet* ds = d->EffectiveDataSet();
        if (!d->DataSet() && d->RowCount() > 0) ds->Initialize();
      }
      (b->Vertical ? vertical : horizontal).push_back(b);
    }
  // The objects of a horizontal band that lie within a vertical band's extent become its cells
  // for this run: they move into the vertical band, left edge relative to it. The run puts them
  // back (RestoreCrossCells).
  for (TrptBand* h : horizontal) {
    const std::vector<TrptComponent*> objects = h->Objects;
    for (size_t i = 0; i < objects.size(); ++i) {
      TrptComponent* o = objects[i];
      for (TrptBand* v : vertical) {
        if (o->Left() < v->Left() - 0.0001 || o->Left() + o->Width() > v->Left() + v->Width() + 0.0001) continue;
        FMovedCells.push_back({o, h, i, o->Left()});
        o->SetParent(v);
        o->CrossHost = h;
        o->SetLeft(o->Left() - v->Left());
        h->CrossesVertical = true;
        break;
      }
    }
  }
  BuildBandTree(Page, horizontal, false, Page->HBands);
  BuildBandTree(Page, vertical, true, Page->VBands);
}

void TrptEngine::RestoreCrossCells() {
  // Back in their bands at their old places: in order of their old positions, so that each one
  // finds the objects before it already there.
  std::stable_sort(FMovedCells.begin(), FMovedCells.end(),
                   [](const MovedCell& a, const MovedCell& b) { return a.Index < b.Index; });
  for (const MovedCell& m : FMovedCells) {
    m.Cell->SetParent(m.Host);
    auto& list = m.Host->Objects;
    list.pop_back();
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(m.Index, list.size())), m.Cell);
    m.Cell->SetLeft(m.Left);
    m.Cell->CrossHost = nullptr;
  }
  FMovedCells.clear();
}

void TrptEngine::BuildBandTree(TrptReportPage* Page, const std::vector<TrptBand*>& Bands, bool Vertical,
                               std::vector<TrptBand*>& Top) {
  (void)Page;
  // The working list: headers, footers, data bands and groups by their position (top, or left
  // for vertical bands). Bands at the same position are all kept, in their order on the page.
  std::vector<TrptBand*> list;
  for (TrptBand* b : Bands) {
    int k = b->KindIndex();
    if (k >= 4 && k <= 13) list.push_back(b);
  }
  std::stable_sort(list.begin(), list.end(), [Vertical](TrptBand* a, TrptBand* b) {
    return Vertical ? a->Left() < b->Left() : a->Top() < b->Top();
  });
  auto isData = [](TrptBand* b) { return rptCast<TrptDataBand>(b) != nullptr; };
  auto err = [&](const std::string& key, TrptBand* b) { Report->AddError(rptGet(key) + " " + b->Name()); };
  // Groups.
  std::vector<bool> used(list.size(), false);
  for (size_t i = 0; i < list.size(); ++i) {
    auto* g = rptCast<TrptGroupHeader>(list[i]);
    if (!g || (i > 0 && rptCast<TrptGroupHeader>(list[i - 1]))) continue;
    size_t j = i;
    while (j < list.size() && rptCast<TrptGroupHeader>(list[j])) g->SubBands.push_back(list[j++]);
    while (j < list.size() && !isData(list[j])) ++j;
    if (j < list.size()) list[j]->GroupBand = g;
    else err("enUnconnGroup", g);
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (!rptCast<TrptGroupFooter>(list[i])) continue;
    for (size_t k = i; k-- > 0;)
      if (rptCast<TrptGroupHeader>(list[k]) && !used[k]) {
        list[k]->FooterBand = list[i];
        used[k] = used[i] = true;
        break;
      }
  }
  std::vector<TrptBand*> rest;
  for (size_t i = 0; i < list.size(); ++i) {
    if (rptCast<TrptGroupHeader>(list[i])) continue;
    if (rptCast<TrptGroupFooter>(list[i])) {
      if (!used[i]) err("enUnconnGFooter", list[i]);
      continue;
    }
    rest.push_back(list[i]);
  }
  // Headers and footers next to their data bands.
  std::vector<bool> taken(rest.size(), false);
  for (size_t i = 0; i < rest.size(); ++i) {
    if (!isData(rest[i])) continue;
    if (i > 0 && rptCast<TrptHeader>(rest[i - 1]) && !taken[i - 1]) {
      rest[i]->HeaderBand = rest[i - 1];
      taken[i - 1] = true;
    }
    if (i + 1 < rest.size() && rptCast<TrptFooter>(rest[i + 1])) {
      rest[i]->FooterBand = rest[i + 1];
      taken[i + 1] = true;
    }
  }
  std::vector<TrptBand*> data;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (taken[i]) continue;
    if (!isData(rest[i])) {
      err("enUnconnHeader", rest[i]);
      continue;
    }
    data.push_back(rest[i]);
  }
  // Master and detail levels.
  std::vector<bool> claimed(data.size(), false);
  std::function<void(size_t)> claim = [&](size_t at) {
    int k = data[at]->KindIndex();
    for (size_t j = at + 1; j < data.size(); ++j) {
      int kj = data[j]->KindIndex();
      if (kj <= k) break;
      if (kj == k + 1 && !claimed[j]) {
        claimed[j] = true;
        data[at]->SubBands.push_back(data[j]);
        if (kj < 11) claim(j);
      }
    }
  };
  for (size_t i = 0; i < data.size(); ++i) {
    if (claimed[i] || !rptCast<TrptMasterData>(data[i])) continue;
    claimed[i] = true;
    Top.push_back(data[i]);
    claim(i);
  }
  for (size_t i = 0; i < data.size(); ++i)
    if (!claimed[i]) err("enBandPos", data[i]);
}

void TrptEngine::CheckDataSets() {
  TrptDataSet* rds = Report->DataSet();
  for (int i = 0; i < Report->PageCount(); ++i) {
    auto* p = rptCast<TrptReportPage>(Report->PageAt(i));
    if (!p) continue;
    if (rds && rds == p->DataSet()) {
      Report->AddError("Cannot use the same dataset for Report.DataSet and Page.DataSet");
      return;
    }
    for (TrptBand* b : p->HBands) {
      auto* d = rptCast<TrptDataBand>(b);
      if (!d || !d->DataSet()) continue;
      if (rds && d->DataSet() == rds) {
        Report->AddError("Cannot use the same dataset for Report.DataSet and Band.DataSet");
        break;
      }
      if (p->DataSet() && d->DataSet() == p->DataSet()) {
        Report->AddError("Cannot use the same dataset for Page.DataSet and Band.DataSet");
        break;
      }
    }
  }
}

bool TrptEngine::Run() {
  PreviewPages = Report->PreviewPages();
  if (PreviewPages) {
    PreviewPages->Engine = this;
    PreviewPages->Initialize();
  }
  StartDate = Date();
  StartTime = Now() - Date();
  IsRunning = true;
  FKeeping = false;
  FPendingKeeps.clear();
  FSplitHeaderEnd = Place{};
  CurVColumn = 0;
  FAggregates->Clear();
  RestoreCrossCells();
  bool result = false;
  try {
    for (int i = 0; i < Report->PageCount(); ++i)
      if (auto* p = rptCast<TrptReportPage>(Report->PageAt(i))) {
        FActivePage = p;
        PrepareBands(p);
        FAggregates->AddItems(p);
      } else if (auto* d = rptCast<TrptDialogPage>(Report->PageAt(i))) {
        d->InitializeForm();
      }
    CheckDataSets();
    if (Report->Errors()->Count() == 0 && PreviewPages) {
      Report->DataSets()->Initialize();
      Report->DoNotifyEvent(Report, Report->OnStartReport);
      try {
        bool go = true;
        if (!Report->OnRunDialogs.empty()) {
          Variant params = VarArrayOf({Variant(true)});
          Report->DoParamEvent(Report->OnRunDialogs, params);
          go = params[0].AsBoolean();
        } else {
          for (int i = 0; i < Report->PageCount() && go; ++i) {
            auto* d = rptCast<TrptDialogPage>(Report->PageAt(i));
            if (!d || !d->Visible() || !d->HasControls()) continue;
            d->Form()->SetBorderStyle(d->BorderStyle);
            if (RunDialogHandler) RunDialogHandler(d);
            else d->ShowModal();
            if (d->ModalResult() == mrCancel) go = false;
          }
        }
        if (go) {
          for (int i = 0; i < Report->PageCount(); ++i) PreviewPages->AddSourcePage(Report->PageAt(i));
          FinalPass = !DoublePass();
          TotalPages = 0;
          PreviewPages->BeginPass();
          RunPages();
          if (DoublePass() && !Report->Terminated()) {
            TotalPages = PreviewPages->PageCount();
            PreviewPages->DiscardFirstPass();
            FAggregates->ResetAll();
            FinalPass = true;
            RunPages();
          }
          result = !Report->Terminated();
        }
      } catch (...) {
        Report->DoNotifyEvent(Report, Report->OnStopReport);
        throw;
      }
      Report->DoNotifyEvent(Report, Report->OnStopReport);
    }
  } catch (...) {
    RestoreCrossCells();
    Report->DataSets()->Finalize();
    if (PreviewPages) PreviewPages->Finish();
    IsRunning = false;
    throw;
  }
  RestoreCrossCells();
  Report->DataSets()->Finalize();
  if (PreviewPages) PreviewPages->Finish();
  IsRunning = false;
  return result;
}

void TrptEngine::RunPages() {
  FFirstRunPage = true;
  auto all = [&]() {
    for (int i = 0; i < Report->PageCount() && !Report->Terminated(); ++i) {
      auto* p = rptCast<TrptReportPage>(Report->PageAt(i));
      if (p && !p->IsSubReport() && p->Visible()) RunPage(p);
      FFirstRunPage = false;
    }
  };
  if (TrptDataSet* ds = Report->DataSet()) {
    ds->First();
    while (!ds->Eof() && !Report->Terminated()) {
      all();
      ds->Next();
    }
  } else {
    all();
  }
}

void TrptEngine::RunPage(TrptReportPage* Page) {
  FActivePage = Page;
  FKeepBlocked = true;
  Report->DoNotifyEvent(Page, Page->OnBeforePrint);
  if (TrptDataSet* ds = Page->DataSet()) {
    ds->First();
    while (!ds->Eof() && !Report->Terminated()) {
      RunPageBody(Page);
      ds->Next();
    }
  } else {
    RunPageBody(Page);
  }
  Report->DoNotifyEvent(Page, Page->OnAfterPrint);
}

void TrptEngine::RunPageBody(TrptReportPage* Page) {
  if (!HasData(nullptr, Page->HBands, Report->EngineOptions()->PrintIfEmpty)) return;
  StartPage();
  if (Report->OnManualBuild) Report->OnManualBuild(Page);
  else if (!Page->OnManualBuild.empty()) Report->DoNotifyEvent(Page, Page->OnManualBuild);
  else DataLoop(Page->HBands);
  ShowBandByClass(TrptReportSummary::StaticClass());
  FOnLastPage = true;
  FinishPage();
  FOnLastPage = false;
}

void TrptEngine::StartPage() {
  TrptReportPage* p = FActivePage;
  FReprintList.clear();
  TrptBand* title = p->FindBand(TrptReportTitle::StaticClass());
  TrptBand* header = p->FindBand(TrptPageHeader::StaticClass());
  if (p->TitleBeforeHeader) {
    FReprintList.push_back({title, 0, {}});
    FReprintList.push_back({header, 0, {}});
  } else {
    FReprintList.push_back({header, 0, {}});
    FReprintList.push_back({title, 0, {}});
  }
  FFooterBands[0] = p->FindBand(TrptColumnFooter::StaticClass());
  FFooterBands[1] = p->FindBand(TrptPageFooter::StaticClass());
  PageHeight = (p->PaperHeight() - p->TopMargin - p->BottomMargin) * rptMM;
  PageWidth = (p->PaperWidth() - p->LeftMargin - p->RightMargin) * rptMM;
  CurX = 0;
  CurY = 0;
  CurColumn = 1;
  FLeftOffset = 0;
  FOnFirstPage = true;
  FOnLastPage = false;
  if (PreviewPages->PageCount() > 0 && p->PrintOnPreviousPage) {
    PreviewPages->FillPage = PreviewPages->PageCount() - 1;
    CurY = PreviewPages->LowestBandBottom();
    FContinuedPage = true;
    ShowBandByClass(TrptReportTitle::StaticClass());
    for (auto& e : FReprintList)
      if (e.Band == title) e.Band = nullptr;
  } else {
    BeginNewPage();
  }
  if (FFirstRunPage) PreviewPages->RunFirstPage = PreviewPages->FillPage;
  FColumnStartY = CurY;
  if (TrptBand* ch = p->FindBand(TrptColumnHeader::StaticClass())) {
    const Extended h = ShowMeasured(ch);
    FReprintList.push_back({ch, 0, {}, h});
  }
  for (auto& e : FReprintList)
    if (e.Band == title) e.Band = nullptr;
  AddPageOutline();
}

void TrptEngine::AddPageOutline() {
  TrptCustomOutline* o = PreviewPages->Outline();
  if (!o) return;
  o->LevelRoot();
  if (!FActivePage->OutlineText.empty()) {
    o->AddItem(VarToStr(rptengineCalcOf(Report, FActivePage, FActivePage->OutlineText)), 0);
    o->LevelRoot();
  }
}

void TrptEngine::AddBandOutline(TrptBand* Band, const Place& Where) {
  TrptCustomOutline* o = PreviewPages->Outline();
  if (!o || Band->OutlineText.empty()) return;
  const std::string text = VarToStr(rptengineCalcOf(Report, Band, Band->OutlineText));
  if (Where.Page < 0) o->AddItem(text, static_cast<int>(std::nearbyint(static_cast<double>(CurY))));
  else o->AddPlacedItem(text, Where.Page, Where.Mark, static_cast<int>(std::nearbyint(static_cast<double>(Where.Top))));
}

void TrptEngine::NoteOutputPlace() {
  if (FOutputPlace && FOutputPlace->Page < 0) *FOutputPlace = HerePlace();
}

void TrptEngine::BeginNewPage() {
  PreviewPages->AddPage(FActivePage);
  CurY = 0;
  if (auto* o = rptCast<TrptOverlay>(FActivePage->FindBand(TrptOverlay::StaticClass())))
    if (!o->PrintOnTop) {
      ShowBand(o);
      CurY = 0;
    }
  PageHeaderHeight = 0;
  FTitleHeight = 0;
  FContinuedPage = false;
  Extended savedX = CurX;
  for (size_t i = 0; i < FReprintList.size(); ++i) {
    ReprintEntry& e = FReprintList[i];
    CurX = e.X;
    if (!e.Band) continue;
    auto* ph = rptCast<TrptPageHeader>(e.Band);
    if (ph && !ph->PrintOnFirstPage && FOnFirstPage) continue;
    if (!RepeatedByBreak(e)) continue;  // it moves with the block
    if (e.OnlyWithKeep != 0 && !(FKeeping && e.OnlyWithKeep == FKeepSerial)) continue;
    int line = LineNumber, global = GlobalLineNumber;
    LineNumber = e.Band->RowNumber;
    GlobalLineNumber = e.Band->RowNumberAll;
    FReprintingHeaders = true;
    TrptBand* b = e.Band;
    const bool title = rptCast<TrptReportTitle>(b) != nullptr;
    if (title) e.Band = nullptr;
    Extended before = CurY;
    FReprintBand = b;
    TrptDataBand* const cell = FCellBand;
    FCellBand = e.Cell;  // a header under a cell goes on in the cell's column
    ShowBand(b);
    FCellBand = cell;
    FReprintBand = nullptr;
    FReprintList[i].Height = CurY - before;
    if (ph) PageHeaderHeight = CurY - before;
    if (title) FTitleHeight = CurY - before;
    FReprintingHeaders = false;
    LineNumber = line;
    GlobalLineNumber = global;
  }
  CurX = savedX;
}

void TrptEngine::PrintFooter(TrptBand* Band, bool PageFooter) {
  Extended h = CalcBandHeight(Band);
  if (Band->Visible()) {
    bool drop = PageFooter && ((FOnFirstPage && !static_cast<TrptPageFooter*>(Band)->PrintOnFirstPage) ||
                               (FOnLastPage && !static_cast<TrptPageFooter*>(Band)->PrintOnLastPage));
    if (drop) {
      for (TrptView* v : ViewsOf(Band)) v->AfterPrint();
      return;
    }
    if (!PreviewPages->HasBandObject(Band)) {
      CurX = 0;
      OutputBand(Band, h);
    } else {
      for (TrptView* v : ViewsOf(Band)) v->AfterPrint();
    }
    CurY += h;
  } else {
    for (TrptView* v : ViewsOf(Band)) v->AfterPrint();
  }
  FAggregates->Reset(Band);
}

void TrptEngine::FinishPage() {
  if (FActivePage->Columns() > 1) {
    if (FFooterBands[0]) {
      Extended y = CurY;
      PrintFooter(FFooterBands[0], false);
      CurY = y;
    }
    CurX = FLeftOffset;
    CurColumn = 1;
    FColumnStartY = 0;
  }
  for (int i = 0; i < 2; ++i) {
    TrptBand* b = FFooterBands[i];
    if (!b) continue;
    if (i == 1) CurY = PageHeight - b->Height();
    PrintFooter(b, i == 1);
  }
  if (auto* o = rptCast<TrptOverlay>(FActivePage->FindBand(TrptOverlay::StaticClass())))
    if (o->PrintOnTop) {
      CurY = 0;
      ShowBand(o);
    }
  FOnFirstPage = false;
}

void TrptEngine::NewColumn() {
  if (CurColumn >= FActivePage->Columns()) {
    NewPage();
    return;
  }
  const CellBandScope cellOff(this, nullptr);
  // A kept block goes to the new column whole, as a page break takes it to the new page, when
  // it gains room there; it is kept no further (a block never spans two columns, whose objects
  // a later page break would cut and paste over each other).
  bool moveKept = false;
  const Extended keptX = CurX, keptHeight = CurY - FKeepTop;
  const int keptPage = FKeepPage, keptMark = FKeepMark, keptSerial = FKeepSerial;
  const Extended keptTop = FKeepTop;
  TrptComponent* const keptOwner = FKeepOwner;
  bool headersKept = false;
  if (FKeeping) {
    moveKept = KeptBlockMoves();
    headersKept = moveKept && HeadersHeld();
    if (moveKept) PreviewPages->CutObjects(FKeepMark);
    DropKeep();
  }
  const MovingBlockScope moving(this, moveKept ? keptPage : FMovingBlock.Page, moveKept ? keptMark : FMovingBlock.Mark);
  if (FFooterBands[0]) {
    Extended y = CurY;
    PrintFooter(FFooterBands[0], false);
    CurY = y;
  }
  ++CurColumn;
  Extended offset = 0;
  if (CurColumn - 1 < FActivePage->ColumnPositions()->Count())
    offset = rptTextToFloat(FActivePage->ColumnPositions()->Strings(CurColumn - 1)) * rptMM;
  CurY = FColumnStartY;
  // The headers are repeated as a new page repeats them: with their own row numbers, and placed
  // where they are without breaking the page (a group header that starts a new page does so for
  // its group, not for its copy at a column's top).
  for (size_t i = 0; i < FReprintList.size(); ++i) {
    const ReprintEntry e = FReprintList[i];
    if (!e.Band || rptCast<TrptPageHeader>(e.Band) || !RepeatedByBreak(e)) continue;
    if (e.OnlyWithKeep != 0 && !(moveKept && e.OnlyWithKeep == keptSerial)) continue;
    CurX = e.X + offset;
    const int line = LineNumber, global = GlobalLineNumber;
    LineNumber = e.Band->RowNumber;
    GlobalLineNumber = e.Band->RowNumberAll;
    FReprintingHeaders = true;
    const Extended before = CurY;
    TrptDataBand* const cell = FCellBand;
    FCellBand = e.Cell;  // a header under a cell goes on in the cell's column
    ShowBand(e.Band);
    FCellBand = cell;
    FReprintList[i].Height = CurY - before;
    FReprintingHeaders = false;
    LineNumber = line;
    GlobalLineNumber = global;
  }
  CurX = FLeftOffset + offset;
  if (moveKept) {
    const Place to = HerePlace();
    PreviewPages->PasteObjects(CurX - keptX, CurY);
    MovePlaces(keptPage, keptMark, keptTop, to);
    // Headers kept with their first row stay kept with it in the new column (as on a new page).
    if (headersKept) {
      FKeeping = true;
      FKeepOwner = keptOwner;
      FKeepPage = to.Page;
      FKeepMark = to.Mark;
      FKeepTop = CurY;
      FAggregates->StartKeep();
    }
    CurY += keptHeight;
  }
}

void TrptEngine::NewPage() {
  if (FInNewPage) return;
  FInNewPage = true;
  // The footers and headers of the break are the page's, not bands of a cell's column.
  const CellBandScope cellOff(this, nullptr);
  // The page of an open row of columns, as it is left: the next cell of a row parted here comes
  // back to it (ReturnToRowTop).
  if (FColumnRow && FColumnRowPlace.Page == PreviewPages->FillPage) FRowPage = SavePage();
  // A kept block that already starts where the new page would start it (at the top of this
  // page, below what every page repeats) gains nothing by moving: moved, it would leave a page
  // without its data and not fit the next one better. It stays and is kept no further, as is one
  // whose start is no longer on this page.
  if (FKeeping && (FKeepPage != PreviewPages->FillPage || FKeepMark > PreviewPages->ObjectCountOnPage() ||
                   FKeepTop <= NextColumnTop(true) + 0.0001))
    DropKeep();
  // The kept block goes from the column it was in to the first column of the new page.
  const Extended keptX = CurX, keptY = CurY, keptTop = FKeepTop;
  const int keptPage = FKeepPage, keptMark = FKeepMark;
  // A row of columns in the block goes on where it left off, which its other cells may reach
  // below: the next cell at the row's top, a band under a cell under it.
  const bool rowKept = FKeeping && (cellOff.Outer || (FColumnRow && FColumnRowPlace.Page == keptPage &&
                                                     FColumnRowPlace.Mark >= keptMark));
  // Headers kept with their first row stay kept with it on the new page, from where they are
  // put there: a keep asked for under them takes them along, and a later break finds they gain
  // nothing by moving again.
  const bool headersKept = HeadersHeld();
  if (FKeeping) PreviewPages->CutObjects(FKeepMark);
  const MovingBlockScope moving(this, FKeeping ? keptPage : FMovingBlock.Page, FKeeping ? keptMark : FMovingBlock.Mark);
  FinishPage();
  BeginNewPage();
  // The columns of a page start below its page header: each column repeats the rest of what was
  // just printed (column header, reprinted headers) at its own top.
  FColumnStartY = FActivePage->Columns() > 1 ? PageHeaderHeight : CurY;
  if (FKeeping) {
    FAggregates->EndKeep();
    Extended pasteAt = CurY;
    const Place to = HerePlace();
    PreviewPages->PasteObjects(CurX - keptX, CurY);
    MovePlaces(keptPage, keptMark, keptTop, to);
    CurY = rowKept ? keptY - keptTop + pasteAt : PreviewPages->LowestBandBottom();
    if (headersKept) {
      FKeepPage = to.Page;
      FKeepMark = to.Mark;
      FKeepTop = pasteAt;
      FAggregates->StartKeep();
    }
  }
  FKeeping = FKeeping && headersKept;
  FInNewPage = false;
  if (!FActivePage->OutlineText.empty() && PreviewPages->Outline()) {
    PreviewPages->Outline()->LevelRoot();
    PreviewPages->Outline()->AddItem(VarToStr(rptengineCalcOf(Report, FActivePage, FActivePage->OutlineText)), 0);
    PreviewPages->Outline()->LevelRoot();
  }
}

Extended TrptEngine::NextColumnTop(bool AsPage, bool KeptMoves) {
  // NewColumn starts the next column of this page at the column start, with what the list
  // repeats but the page header; NewPage a page with all of it. Neither repeats the bands that a
  // moved keep holds.
  const bool column = !AsPage && FActivePage->Columns() > 1 && CurColumn < FActivePage->Columns();
  Extended top = column ? FColumnStartY : 0;
  for (const ReprintEntry& e : FReprintList) {
    if (!e.Band || e.Band->Vertical || rptCast<TrptReportTitle>(e.Band)) continue;
    if (column && rptCast<TrptPageHeader>(e.Band)) continue;
    if (KeptMoves && FKeeping && InBlock(e.At, FKeepPage, FKeepMark)) continue;
    if (InBlock(e.At, FRoomBlock.Page, FRoomBlock.Mark)) continue;
    if (e.OnlyWithKeep != 0 && !(KeptMoves && FKeeping && e.OnlyWithKeep == FKeepSerial)) continue;
    top += e.Height >= 0 ? e.Height : e.Band->Height();
  }
  return top;
}

bool TrptEngine::ChainKeep() {
  // Not the keep of headers with their first row, of a group or of a row with its details.
  auto* band = rptCast<TrptBand>(FKeepOwner);
  if (!FKeeping || !band || !band->KeepChild || FKeepOwner == FHeaderKeepOwner || rptCast<TrptGroupHeader>(band))
    return false;
  auto* data = rptCast<TrptDataBand>(band);
  return !data || !data->KeepTogether;
}

bool TrptEngine::KeptBlockMoves() {
  return FKeeping && FKeepPage == PreviewPages->FillPage && FKeepMark <= PreviewPages->ObjectCountOnPage() &&
         FKeepTop > NextColumnTop(false) + 0.0001;
}

bool TrptEngine::KeptBlockGoesToPage(Extended Height) {
  if (!FKeeping || FActivePage->Columns() <= 1 || CurColumn >= FActivePage->Columns() || KeptBlockMoves()) return false;
  if (FKeepPage != PreviewPages->FillPage || FKeepMark > PreviewPages->ObjectCountOnPage()) return false;
  const Extended top = NextColumnTop(true, true);
  return FKeepTop > top + 0.0001 && CurY + Height - FKeepTop <= PageHeight - FootersHeight() - top + 0.0001;
}

Extended TrptEngine::EmptyColumnTop() {
  // A kept block that gains nothing by moving stays where it is, and the next column or page
  // repeats the headers it holds as any others.
  return std::max(FColumnStartY, NextColumnTop(false, KeptBlockMoves()));
}

Extended TrptEngine::ShowMeasured(TrptBand* Band) {
  const Extended before = CurY;
  const int page = PreviewPages->FillPage, column = CurColumn;
  FSplitBand = nullptr;
  ShowBand(Band);
  if (page == PreviewPages->FillPage && column == CurColumn) return CurY - before;
  // A band that went to a new column or page: from where it was put there; one split over
  // columns or pages with all its parts, as a new column or page repeats it whole.
  const Extended measured = CurY - FLastBandTop;
  return FSplitBand == Band ? std::max(measured, FSplitHeight) : measured;
}

bool TrptEngine::StartKeep(TrptComponent* Owner) {
  // A keep asked for inside an open row of columns (by a later cell, or a band under a cell)
  // holds the row from its first cell: the row is never parted, and the block's top is the
  // row's. One asked for right under headers (a first row kept with its child) holds them too.
  if (FColumnRow && PlaceIsHere(FColumnRowPlace)) return StartKeep(Owner, FColumnRowPlace);
  return StartKeep(Owner, HeaderRightAbove() ? FWholeHeaderStart : HerePlace());
}

bool TrptEngine::StartKeep(TrptComponent* Owner, const Place& From) {
  // Nothing of a row parted over pages is kept: a block moved from its page would land over the
  // parts of its cells on the next.
  if (FKeepBlocked || FPartedRow) return false;
  if (FKeeping) {
    if (Owner == FKeepOwner) return false;
    FPendingKeeps.push_back({Owner, From});
    return true;
  }
  BeginKeep(Owner, From);
  return true;
}

void TrptEngine::BeginKeep(TrptComponent* Owner, const Place& From) {
  FKeeping = true;
  FKeepOwner = Owner;
  ++FKeepSerial;
  FKeepMark = From.Mark;
  FKeepTop = From.Top;
  FKeepPage = PreviewPages->FillPage;
  FAggregates->StartKeep();
}

void TrptEngine::EndKeep(TrptComponent* Owner) {
  FPendingKeeps.erase(std::remove_if(FPendingKeeps.begin(), FPendingKeeps.end(),
                                     [Owner](const PendingKeep& P) { return P.Owner == Owner; }),
                      FPendingKeeps.end());
  if (!FKeeping || Owner != FKeepOwner) return;
  DropKeep();
}

bool TrptEngine::KeepForBreak(Extended Height) {
  const Extended limit = PageHeight - FootersHeight();
  bool toPage = false;
  // A block right under the last part of a header split over pages would leave that part alone.
  auto takes = [&] {
    toPage = KeptBlockGoesToPage(Height);
    return (KeptBlockMoves() || toPage) && CurY + Height - FKeepTop <= limit - NextColumnTop(toPage, true) + 0.0001 &&
           !SplitHeaderEndsAt({FKeepPage, CurColumn, FKeepMark, FKeepTop});
  };
  if (FKeeping && takes()) return toPage;
  // Headers kept with their first row are not left alone: no keep inside takes the row away.
  const bool headers = HeadersHeld();
  DropKeep();
  for (size_t i = 0; i < FPendingKeeps.size() && !headers; ++i) {
    const PendingKeep p = FPendingKeeps[i];
    // Only a block under a row printed in this column may take over: one right under headers
    // would leave them alone.
    if (!PlaceIsHere(p.From) || !PlaceIsHere(FFirstRowPlace) || FFirstRowPlace.Mark >= p.From.Mark) continue;
    BeginKeep(p.Owner, p.From);
    if (p.Owner == FHeaderKeepOwner && FHeaderKeepBand && FHeaderKeepSerial == 0) FHeaderKeepSerial = FKeepSerial;
    if (takes()) {
      FPendingKeeps.erase(FPendingKeeps.begin(), FPendingKeeps.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return toPage;
    }
    if (FHeaderKeepSerial == FKeepSerial) FHeaderKeepSerial = 0;
    DropKeep();
  }
  return false;
}

void TrptEngine::DropKeep() {
  if (!FKeeping) return;
  FKeeping = false;
  FKeepOwner = nullptr;
  FAggregates->EndKeep();
}

TrptEngine::Place TrptEngine::HerePlace() {
  return {PreviewPages->FillPage, CurColumn, PreviewPages->ObjectCountOnPage(), CurY};
}

bool TrptEngine::PlaceIsHere(const Place& P) {
  return P.Page == PreviewPages->FillPage && P.Column == CurColumn && P.Mark <= PreviewPages->ObjectCountOnPage();
}

void TrptEngine::MovePlaces(int Page, int Mark, Extended Top, const Place& To) {
  std::vector<Place*> places = FTrackedPlaces;
  places.push_back(&FColumnRowPlace);
  places.push_back(&FLastCellPlace);
  places.push_back(&FFirstRowPlace);
  places.push_back(&FWholeHeaderStart);
  places.push_back(&FWholeHeaderEnd);
  for (ReprintEntry& e : FReprintList) places.push_back(&e.At);
  for (PendingKeep& k : FPendingKeeps) places.push_back(&k.From);
  for (Place* p : places)
    if (p->Page == Page && p->Mark >= Mark) {
      p->Page = To.Page;
      p->Column = To.Column;
      p->Mark = p->Mark - Mark + To.Mark;
      p->Top += To.Top - Top;
    }
}

int TrptEngine::RowTarget(Extended Top, Extended Bottom, bool KeptMoves) {
  const Extended limit = PageHeight - FootersHeight();
  auto fits = [&](bool AsPage) {
    const Extended top = NextColumnTop(AsPage, KeptMoves);
    return Top > top + 0.0001 && Bottom - Top <= limit - top + 0.0001;
  };
  if (fits(false)) return 1;
  // The next column of this page has less room than a page (below the report title): the row
  // goes to the next page, past the columns left.
  const bool lastColumn = FActivePage->Columns() <= 1 || CurColumn >= FActivePage->Columns();
  return !lastColumn && fits(true) ? 2 : 0;
}

int TrptEngine::BlockTarget(const Place& From, Extended Bottom) {
  const Place outer = FRoomBlock;
  FRoomBlock = From;
  const int target = RowTarget(From.Top, Bottom, false);
  FRoomBlock = outer;
  return target;
}

bool TrptEngine::RowGoesOn(TrptDataBand* Row, Extended Height) {
  if (FPartedRow == Row) return false;  // parted over pages already: it moves no more
  const bool open = FColumnRow == Row && PlaceIsHere(FColumnRowPlace);
  // A band under a cell whose row was parted (it lies in an earlier column) goes on alone.
  if (!open && FCellBand == Row) return false;
  const Extended top = open ? FColumnRowPlace.Top : CurY;
  const Extended bottom = std::max(open ? Row->MaxY : 0, CurY + Height);
  // Headers kept with the row go where it goes: the row goes on past the end only when it moves
  // with them (moved alone it would leave them without data). Headers that gain nothing by
  // moving keep it under them here.
  if (HeadersHeld() && (!open || (FKeepPage == FColumnRowPlace.Page && FKeepMark <= FColumnRowPlace.Mark)))
    return RowTarget(FKeepTop, bottom, true) != 0;
  // Whether it moves alone or with a keep, what the next column or page repeats is counted.
  return RowTarget(top, bottom, false) != 0;
}

void TrptEngine::OpenCell(TrptDataBand* Band) {
  FLastCellPlace = HerePlace();
  if (Band->CurColumn() == 1 || FColumnRow != Band || !PlaceIsHere(FColumnRowPlace)) {
    // The row's first cell, or a cell that went on to a new column or page: the row goes on
    // there.
    FColumnRow = Band;
    FColumnRowPlace = FLastCellPlace;
    Band->MaxY = 0;
  }
}

void TrptEngine::RemoveReprint(TrptBand* Band) {
  if (Band && Band->Vertical) {
    FVReprintList.erase(std::remove(FVReprintList.begin(), FVReprintList.end(), Band), FVReprintList.end());
    return;
  }
  for (auto it = FReprintList.begin(); it != FReprintList.end(); ++it)
    if (it->Band == Band) {
      FReprintList.erase(it);
      return;
    }
}

void TrptEngine::ShowBandByClass(TClass BandClass) {
  if (FActivePage) ShowBand(FActivePage->FindBand(BandClass));
}

void TrptEngine::ResetMemos(TrptBand* Band) {
  for (TrptComponent* c : Band->Objects)
    if (auto* m = rptCast<TrptCustomMemoView>(c)) m->LastValue = Null();
}

bool TrptEngine::HasData(TrptBand* Band, const std::vector<TrptBand*>& Details, bool PrintIfDetailEmpty) {
  if (PrintIfDetailEmpty) return true;
  bool result = Band != nullptr && Details.empty();
  for (TrptBand* b : Details) {
    auto* d = rptCast<TrptDataBand>(b);
    if (!d) continue;
    // The detail's handler comes first: it may give the detail rows (RowCount) for this master row
    // after it had none for the one before.
    Report->DoNotifyEvent(d, d->OnMasterDetail);
    if (!d->DataSet() && d->RowCount() == 0) continue;
    TrptDataSet* ds = d->EffectiveDataSet();
    ds->First();
    // Depth-limited: a detail level has data when one of its rows has.
    while (!ds->Eof()) {
      if (HasData(d, d->SubBands, d->PrintIfDetailEmpty)) {
        result = true;
        break;
      }
      ds->Next();
    }
  }
  return result;
}

void TrptEngine::ShowGroupHeaders(TrptGroupHeader* Head, size_t Level, bool Init) {
  for (size_t i = Level; i < Head->SubBands.size(); ++i) {
    auto* h = static_cast<TrptGroupHeader*>(Head->SubBands[i]);
    if (Init) {
      h->RowNumber = h->RowNumberAll = 1;
      ResetMemos(h);
    } else {
      ++h->RowNumber;
      ++h->RowNumberAll;
      if (i + 1 < Head->SubBands.size()) Head->SubBands[i + 1]->RowNumber = 0;
    }
    LineNumber = h->RowNumber;
    GlobalLineNumber = h->RowNumberAll;
    h->LastValue = rptengineCalcOf(Report, h, h->Condition);
    if (h->KeepTogether) {
      // The keep of the headers with their first row becomes the group's, from where it began.
      if (FHeaderKeepOwner && FKeeping && FKeepOwner == FHeaderKeepOwner && !FKeepBlocked) {
        FKeepOwner = h;
        FHeaderKeepOwner = nullptr;
      } else {
        StartKeep(h);
      }
    }
    const Extended height = ShowMeasured(h);
    AddBandOutline(h, FShownPlace);
    if (h->ReprintOnNewPage) {
      if (h->Vertical) FVReprintList.push_back(h);  // repeated where a grid row wraps
      else FReprintList.push_back({h, FLeftOffset, FShownPlace, height, FCellBand});
    }
  }
}

void TrptEngine::ShowGroupFooters(TrptGroupHeader* Head, size_t Level, bool EndReprints) {
  for (size_t i = Head->SubBands.size(); i-- > Level;) {
    auto* h = static_cast<TrptGroupHeader*>(Head->SubBands[i]);
    if (h->FooterBand) ShowBand(h->FooterBand);
    if (!h->OutlineText.empty() && PreviewPages->Outline()) PreviewPages->Outline()->LevelUp();
    if (h->ReprintOnNewPage && EndReprints) RemoveReprint(h);
    // Not repeated above the footers that follow (until the caller says where it is).
    if (h->ReprintOnNewPage && !EndReprints)
      for (ReprintEntry& e : FReprintList)
        if (e.Band == h) e.OnlyWithKeep = -1;
    if (h->KeepTogether) EndKeep(h);
  }
}

int TrptEngine::StepBack(TrptDataSet* DataSet, int Steps) {
  int back = 0;
  try {
    for (; back < Steps; ++back) DataSet->Prior();
  } catch (const std::exception&) {
  }
  return back;
}

void TrptEngine::StartHeaderKeep(TrptDataBand* Band) {
  // Headers of a detail under a master row whose headers are still kept with it: that keep
  // holds them too, and it is the master's to end.
  if (FHeaderKeepBand && FHeaderKeepBand != Band && (HeadersHeld() || HeaderKeepWaits())) return;
  FHeaderKeepBand = Band;
  FHeaderKeepOwner = nullptr;
  FHeaderKeepSerial = 0;
  // A keep begun right here (a band's KeepTogether) holds the headers with the row as well.
  if (FKeeping && FKeepPage == PreviewPages->FillPage && FKeepMark == PreviewPages->ObjectCountOnPage() &&
      std::abs(FKeepTop - CurY) < 0.0001)
    FHeaderKeepSerial = FKeepSerial;
  if (FEmbedBand || FHeaderKeepSerial != 0) return;
  // Inside another keep the headers' keep waits, to take over where a break would move that one
  // in vain.
  if (FKeeping) {
    if (StartKeep(FActivePage)) FHeaderKeepOwner = FActivePage;
    return;
  }
  // Asked for before the first row of a page's run ended too: a header left alone at the foot
  // of the first page gains as much by moving as any.
  const bool blocked = FKeepBlocked;
  FKeepBlocked = false;
  StartKeep(FActivePage);
  FKeepBlocked = blocked;
  FHeaderKeepOwner = FKeeping ? FKeepOwner : nullptr;
  FHeaderKeepSerial = FKeeping ? FKeepSerial : 0;
}

void TrptEngine::EndHeaderKeep(TrptDataBand* Band) {
  if (Band != FHeaderKeepBand) return;  // another band's (a detail's headers end their own)
  FHeaderKeepBand = nullptr;
  if (FHeaderKeepOwner && ((FKeeping && FKeepOwner == FHeaderKeepOwner) || HeaderKeepWaits()))
    EndKeep(FHeaderKeepOwner);
  FHeaderKeepOwner = nullptr;
  FHeaderKeepSerial = 0;
}

void TrptEngine::KeepHeadersAbove() {
  TakeOverHeaderKeep();
  // A kept block that gains nothing by moving stays (the break drops it): the headers right
  // above the band still go on with it.
  if (FKeeping && (FKeepPage != PreviewPages->FillPage || FKeepTop <= NextColumnTop(true) + 0.0001) &&
      HeaderRightAbove() && FWholeHeaderStart.Mark > FKeepMark)
    DropKeep();
  if (!FKeeping && HeaderRightAbove()) BeginKeep(FActivePage, FWholeHeaderStart);
}

TrptEngine::Place TrptEngine::HeadersRightAbove(const Place& At) {
  if (PlaceIsHere(At) && PlaceIsHere(FWholeHeaderStart) && PlaceIsHere(FWholeHeaderEnd) &&
      FWholeHeaderEnd.Mark == At.Mark && std::abs(FWholeHeaderEnd.Top - At.Top) < 0.0001 &&
      FWholeHeaderStart.Mark <= At.Mark)
    return FWholeHeaderStart;
  return Place{};
}

bool TrptEngine::SplitHeaderEndsAt(const Place& At) {
  // A header printed whole after it (a run of headers right above At) is no split one's end.
  return HeadersRightAbove(At).Page < 0 && PlaceIsHere(At) && PlaceIsHere(FSplitHeaderEnd) &&
         FSplitHeaderEnd.Column == At.Column && FSplitHeaderEnd.Mark == At.Mark &&
         std::abs(FSplitHeaderEnd.Top - At.Top) < 0.0001;
}

bool TrptEngine::HeaderRightAbove() {
  return PlaceIsHere(FWholeHeaderStart) && PlaceIsHere(FWholeHeaderEnd) &&
         FWholeHeaderEnd.Mark == PreviewPages->ObjectCountOnPage() && std::abs(FWholeHeaderEnd.Top - CurY) < 0.0001;
}

void TrptEngine::TakeOverHeaderKeep() {
  if (!HeaderKeepWaits()) return;
  auto it = std::find_if(FPendingKeeps.begin(), FPendingKeeps.end(),
                         [this](const PendingKeep& P) { return P.Owner == FHeaderKeepOwner; });
  const Place from = it->From;
  // Where they gain by moving (they start below all that the next column or page repeats), and
  // leave a row above them.
  if (!PlaceIsHere(from) || !PlaceIsHere(FFirstRowPlace) || FFirstRowPlace.Mark >= from.Mark ||
      from.Top <= NextColumnTop(false, false) + 0.0001)
    return;
  FPendingKeeps.erase(FPendingKeeps.begin(), it + 1);
  DropKeep();
  BeginKeep(FHeaderKeepOwner, from);
  FHeaderKeepSerial = FKeepSerial;
}

bool TrptEngine::HeaderKeepWaits() const {
  if (!FHeaderKeepOwner || FHeaderKeepSerial != 0) return false;
  for (const PendingKeep& p : FPendingKeeps)
    if (p.Owner == FHeaderKeepOwner) return true;
  return false;
}

bool TrptEngine::HeadersHeld() {
  return FHeaderKeepSerial != 0 && FKeeping && FKeepSerial == FHeaderKeepSerial;
}

void TrptEngine::CheckGroups(TrptDataBand* Band, int Behind) {
  auto* head = rptCast<TrptGroupHeader>(Band->GroupBand);
  if (!head) return;
  for (size_t l = 0; l < head->SubBands.size(); ++l) {
    auto* h = static_cast<TrptGroupHeader*>(head->SubBands[l]);
    Variant v = rptengineCalcOf(Report, h, h->Condition);
    bool same = (IsNullish(v) && IsNullish(h->LastValue)) ||
                (!IsNullish(v) && !IsNullish(h->LastValue) && VarToStr(v) == VarToStr(h->LastValue));
    if (same) continue;
    // The group that ends is printed out on its last printed record (records passed over since,
    // without data to print, may be the next group's): the end of its unfinished row of columns
    // (the group ends below the row, not beside it; a page break there repeats its headers with
    // its own values) and its footers.
    TrptDataSet* ds = Band->EffectiveDataSet();
    const int back = StepBack(ds, Behind);
    if (Band->Columns > 1 && Band->CurColumn() > 1) EndColumnRow(Band);
    EndHeaderKeep(Band);  // the row under the headers has ended
    ShowGroupFooters(head, l);
    for (int i = 0; i < back; ++i) ds->Next();
    // The new group's headers are kept with its first row.
    StartHeaderKeep(Band);
    ShowGroupHeaders(head, l, false);
    Band->RowNumber = 1;
    ResetMemos(Band);
    return;
  }
}

bool TrptEngine::MoveRowOn(TrptDataBand* Band, Extended Next) {
  if (FColumnRow != Band || !PlaceIsHere(FColumnRowPlace) || FEmbedBand || FPartedRow == Band) return false;
  const Place row = FColumnRowPlace;
  const Extended bottom = std::max(CurY, Band->MaxY);
  if (bottom <= PageHeight - FootersHeight() + 0.0001) return false;
  // A row moves when it gains by it: it starts below where the next column or page would start
  // it, and fits there. With a keep that holds it, the row moves in the kept block (whose
  // headers are then not repeated there); else alone, under all that is repeated there.
  const bool kept = FKeeping && FKeepPage == row.Page && FKeepMark <= row.Mark;
  int target = kept && !SplitHeaderEndsAt({FKeepPage, row.Column, FKeepMark, FKeepTop}) ? RowTarget(FKeepTop, bottom, true) : 0;
  // Headers kept with the row: the row does not move alone from under them, nor with them where
  // the band to be put under it does not fit either. It is parted here, when what went on past
  // the end leaves part of it under them (and holds no later cell begun above it).
  const bool parted = FPastFootRow == Band && PlaceIsHere(FPastFootPlace) && FPastFootPlace.Mark > row.Mark &&
                      Band->CurColumn() == FPastFootCell;
  if (kept && HeadersHeld() && parted &&
      (target == 0 || (Next > 0 && RowTarget(FKeepTop, std::max(bottom, CurY + Next), true) == 0)) &&
      MovePastFootOn(Band, bottom))
    return true;
  const bool withKeep = target != 0;
  // Moved alone, the row gains nothing where the band to be put under it would not fit under it
  // there either: it is parted here, where what went on past the end lies under this cell (the
  // cell itself stays beside the row's others).
  const bool underCell = parted && PlaceIsHere(FLastCellPlace) && FPastFootPlace.Mark > FLastCellPlace.Mark;
  const Extended reach = underCell ? std::max(bottom, CurY + Next) : bottom;
  // Moved alone, the row takes the headers printed right above it (that no keep holds) along
  // where they fit together: left behind, they would stand at the foot without it.
  // Headers that gain nothing by moving (they start where the next column or page would start
  // them) keep the row parted under them instead.
  // Headers printed last in the column above the row (a detail's headers under a cell, the row
  // laid below the cell's row) go on too, the row put right under them there.
  Place from = row;
  Extended gap = 0;
  if (!withKeep) {
    Place headers = HeadersRightAbove(row);
    if (headers.Page < 0 && (headers = HeadersLeftAbove(row)).Page >= 0) gap = row.Top - FWholeHeaderEnd.Top;
    if (headers.Page >= 0 && BlockTarget(headers, reach - gap) != 0) from = headers;
    if (from.Mark == row.Mark) gap = 0;
    target = from.Mark == row.Mark ? RowTarget(from.Top, reach, false) : BlockTarget(from, reach - gap);
    if (headers.Page >= 0 && from.Mark == row.Mark && headers.Top <= NextColumnTop(false) + 0.0001) target = 0;
    if (SplitHeaderEndsAt(row)) target = 0;  // nor can the last part of a header split over pages
  }
  if (target == 0) return MovePastFootOn(Band, bottom);
  const Extended y = CurY;
  auto next = [this, target] {
    if (target == 1 && FActivePage->Columns() > 1) NewColumn();
    else NewPage();
  };
  if (withKeep) {
    // The kept block holds the row: the break takes them together.
    next();
  } else {
    // The row alone moves: the break must not cut anything else off the page, and a keep whose
    // block the row leaves is kept no further (a block never spans two columns).
    DropKeep();
    if (gap > 0) {
      // The row first goes up right under the headers, on its page.
      PreviewPages->CutObjects(row.Mark);
      PreviewPages->PasteObjects(0, row.Top - gap);
      MovePlaces(row.Page, row.Mark, row.Top, {row.Page, row.Column, row.Mark, row.Top - gap});
    }
    const Extended x = CurX;
    PreviewPages->CutObjects(from.Mark);
    {
      const MovingBlockScope moving(this, from.Page, from.Mark);
      next();
    }
    const Place to = HerePlace();
    PreviewPages->PasteObjects(CurX - x, CurY);
    MovePlaces(from.Page, from.Mark, from.Top, to);
  }
  const Extended by = FColumnRowPlace.Top - row.Top;
  Band->MaxY += by;
  CurY = y + by;
  return true;
}

bool TrptEngine::MovePastFootOn(TrptDataBand* Band, Extended Bottom) {
  // A row that went on past the page's end and then cannot move whole (what came later made it
  // taller than the next column or page) is parted: what of it lies from the first band that
  // went on past the end moves on to the next column or page, as a kept block moves (the
  // headers printed in it are not repeated above it), and the row ends there.
  Place from = FPastFootPlace;
  if (FPastFootRow != Band || !PlaceIsHere(from) || from.Mark < FColumnRowPlace.Mark) return false;
  // Headers printed right above what went on past the end go on with it.
  if (const Place headers = HeadersRightAbove(from); headers.Page >= 0 && headers.Mark > FColumnRowPlace.Mark)
    from = headers;
  if (!FKeeping) {
    FKeeping = true;
    FKeepOwner = Band;
    ++FKeepSerial;
    FAggregates->StartKeep();
  }
  FKeepPage = from.Page;
  FKeepMark = from.Mark;
  FKeepTop = from.Top;
  const int target = RowTarget(from.Top, Bottom, true);
  Place moved = from;
  FTrackedPlaces.push_back(&moved);
  if (target == 1 && FActivePage->Columns() > 1) NewColumn();
  else NewPage();
  FTrackedPlaces.pop_back();
  DropKeep();
  FPastFootRow = nullptr;
  // The break is made either way; what moved ends where its lowest band ends.
  if (moved.Page != from.Page || moved.Column != from.Column) CurY = std::max(CurY, Bottom + moved.Top - from.Top);
  Band->MaxY = CurY;
  return true;
}

void TrptEngine::EndColumnRow(TrptDataBand* Band) {
  const bool open = FColumnRow == Band && PlaceIsHere(FColumnRowPlace);
  if (open) {
    Band->MaxY = std::max(Band->MaxY, CurY);
    MoveRowOn(Band);
    CurY = std::max(CurY, Band->MaxY);
  }
  Band->SetCurColumn(1);
  if (FColumnRow == Band) FColumnRow = nullptr;
  EndPartedRow(Band);
}

TrptEngine::PageState TrptEngine::SavePage() {
  return {PreviewPages->FillPage, CurY, FColumnStartY, FTitleHeight, PageHeaderHeight, FContinuedPage, FOnFirstPage};
}

void TrptEngine::RestorePage(const PageState& State) {
  PreviewPages->FillPage = State.Page;
  CurY = State.Y;
  FColumnStartY = State.ColumnStartY;
  FTitleHeight = State.TitleHeight;
  PageHeaderHeight = State.PageHeaderHeight;
  FContinuedPage = State.Continued;
  FOnFirstPage = State.OnFirstPage;
}

bool TrptEngine::ReturnToRowTop(TrptDataBand* Band) {
  // Only on pages of one column: a column of the page left behind is filled no further.
  if (FColumnRow != Band || Band->CurColumn() >= Band->Columns || FActivePage->Columns() > 1 || FEmbedBand)
    return false;
  if (FColumnRowPlace.Page >= PreviewPages->FillPage || FRowPage.Page != FColumnRowPlace.Page) return false;
  const PageState here = SavePage();
  if (FPartedRow != Band || here.Page > FPartedEnd.Page || (here.Page == FPartedEnd.Page && here.Y > FPartedEnd.Y))
    FPartedEnd = here;
  FPartedRow = Band;
  DropKeep();
  RestorePage(FRowPage);
  CurY = FColumnRowPlace.Top;
  Band->SetCurColumn(Band->CurColumn() + 1);
  return true;
}

void TrptEngine::EndPartedRow(TrptDataBand* Band) {
  if (FPartedRow != Band) return;
  FPartedRow = nullptr;
  const int page = PreviewPages->FillPage;
  if (page > FPartedEnd.Page || (page == FPartedEnd.Page && CurY >= FPartedEnd.Y)) return;
  RestorePage(FPartedEnd);
}

void TrptEngine::NextCell(TrptDataBand* Band) {
  // A cell that went on past the page's end settles its row before the next cell begins at the
  // row's top: the row moves on whole where it gains and fits, or is parted. What went on past
  // the end moves on as one block, which a later cell begun above the foot would lie in.
  if (FColumnRow == Band && PlaceIsHere(FColumnRowPlace) && Band->CurColumn() < Band->Columns &&
      FPastFootRow == Band && PlaceIsHere(FPastFootPlace)) {
    Band->MaxY = std::max(Band->MaxY, CurY);
    MoveRowOn(Band);
  }
  if (FColumnRow != Band || !PlaceIsHere(FColumnRowPlace)) {
    // The cell (or a band under it) went on to a later page: the next cell goes back beside it,
    // at the row's top. Else (the last cell, or one that went on to the next column of the
    // page, where nothing of the row lies beside it) the row ends with it, and the next row
    // starts below the furthest of its cells.
    if (ReturnToRowTop(Band)) return;
    Band->SetCurColumn(1);
    if (FColumnRow == Band) FColumnRow = nullptr;
    EndPartedRow(Band);
    return;
  }
  Band->MaxY = std::max(Band->MaxY, CurY);
  if (Band->CurColumn() < Band->Columns) {
    Band->SetCurColumn(Band->CurColumn() + 1);
    CurY = FColumnRowPlace.Top;
  } else {
    EndColumnRow(Band);
  }
}

template <class F>
void TrptEngine::ForEachDataBand(const std::vector<TrptBand*>& List, bool AskDetails, F&& Body) {
  if (++FDepth > 64) {  // detail levels are at most six deep
    --FDepth;
    return;
  }
  for (TrptBand* b : List) {
    if (Report->Terminated()) break;
    auto* r = rptCast<TrptDataBand>(b);
    if (!r) continue;
    // The handler may set the rows this master row has (RowCount) before they are looked at.
    if (AskDetails) Report->DoNotifyEvent(r, r->OnMasterDetail);
    if (!r->DataSet() && r->RowCount() == 0) continue;
    TrptDataSet* ds = r->EffectiveDataSet();
    ds->First();
    r->RowNumber = r->RowNumberAll = 1;
    ResetMemos(r);
    Body(r, ds);
  }
  --FDepth;
}

void TrptEngine::DataLoop(const std::vector<TrptBand*>& List, bool AskDetails) {
  ForEachDataBand(List, AskDetails, [this](TrptDataBand* r, TrptDataSet* ds) { RunDataBand(r, ds); });
}

void TrptEngine::RunDataBand(TrptDataBand* Band, TrptDataSet* DataSet) {
  DataRun run;
  struct TrackGuard {
    std::vector<Place*>& List;
    ~TrackGuard() { List.pop_back(); }
  } track{FTrackedPlaces};
  FTrackedPlaces.push_back(&run.FooterPlace);
  if (Band->Columns > 1) Band->SetCurColumn(1);
  while (!DataSet->Eof() && !Report->Terminated()) {
    if (HasData(Band, Band->SubBands, Band->PrintIfDetailEmpty)) PrintDataRow(Band, run);
    FKeepBlocked = false;
    if (Band->FooterAfterEach && Band->FooterBand) ShowBand(Band->FooterBand);
    // A row's keep that holds the headers above it too lasts while they are kept with their
    // first row (a row of columns until it ends).
    if (!Band->GroupBand && Band->KeepTogether && !(HeadersHeld() && FHeaderKeepBand == Band)) EndKeep(Band);
    DataSet->Next();
    ++run.Behind;
    if (Band->RowCount() != 0 && Band->RowCount() < Band->RowNumber) break;
  }
  EndDataBand(Band, DataSet, run);
}

void TrptEngine::PrintDataRow(TrptDataBand* Band, DataRun& Run) {
  OpenDataRow(Band, Run);
  // Where the row starts on its page: KeepFooter keeps the last row (with its details) together
  // with the footer.
  if (Band->KeepFooter) NoteFooterRow(Band, Run);
  LineNumber = Band->RowNumber;
  GlobalLineNumber = Band->RowNumberAll;
  ShowBand(Band);
  Run.Behind = 0;
  const Place shown = FShownPlace;
  if (shown.Page == PreviewPages->FillPage && shown.Column == CurColumn && !PlaceIsHere(FFirstRowPlace))
    FFirstRowPlace = shown;
  for (TrptComponent* o : NotifyObjects) o->EngineNotify();
  // The headers' keep holds the first row: a row of columns until it ends.
  if (Band->Columns <= 1) EndHeaderKeep(Band);
  if (Run.First && Band->KeepHeader && Band->HeaderBand) EndKeep(Band);
  ++Band->RowNumber;
  ++Band->RowNumberAll;
  ++Run.Printed;
  AddBandOutline(Band, shown);
  ShowDetailRows(Band);
  if (Band->Columns > 1 && Band->Visible()) NextCell(Band);
  if (FColumnRow != Band) EndHeaderKeep(Band);
  if (!Band->OutlineText.empty() && PreviewPages->Outline()) PreviewPages->Outline()->LevelUp();
  Run.First = false;
}

void TrptEngine::OpenDataRow(TrptDataBand* Band, DataRun& Run) {
  if (Run.First) {
    // KeepHeader asks what every header has: the keep of the headers with the first row.
    if (Band->KeepTogether) StartKeep(Band);
    if (Band->HeaderBand || Band->GroupBand) StartHeaderKeep(Band);
    if (Band->HeaderBand) {
      const Extended height = ShowMeasured(Band->HeaderBand);
      if (auto* h = rptCast<TrptHeader>(Band->HeaderBand))
        if (h->ReprintOnNewPage)
          FReprintList.push_back({h, FLeftOffset, FShownPlace, height, FCellBand});
    }
  } else if (!Band->GroupBand && Band->KeepTogether) {
    StartKeep(Band);
  }
  if (auto* g = rptCast<TrptGroupHeader>(Band->GroupBand)) {
    if (Run.First) ShowGroupHeaders(g, 0, true);
    else CheckGroups(Band, Run.Behind);
  }
}

void TrptEngine::NoteFooterRow(TrptDataBand* Band, DataRun& Run) {
  // A later cell of a row of columns: from the row's first cell, the row is not parted.
  const bool inRow = Band->Columns > 1 && FColumnRow == Band && PlaceIsHere(FColumnRowPlace);
  Run.FooterPlace = inRow ? FColumnRowPlace : HerePlace();
  // The first row under headers kept with it: from the headers (moved alone, the row would
  // leave them without data).
  if (HeadersHeld() && FKeepPage == Run.FooterPlace.Page && FKeepMark <= Run.FooterPlace.Mark)
    Run.FooterPlace = {FKeepPage, CurColumn, FKeepMark, FKeepTop};
  // So are headers printed right above it that no keep holds (theirs waiting inside another).
  else if (const Place headers = HeadersRightAbove(Run.FooterPlace); headers.Page >= 0)
    Run.FooterPlace = headers;
}

void TrptEngine::ShowDetailRows(TrptDataBand* Band) {
  if (Band->Columns <= 1) {
    DataLoop(Band->SubBands, Band->PrintIfDetailEmpty);
    return;
  }
  // Column control: the cells of a multi-column band go side by side, then down. A cell's
  // detail rows print under it, in its column, as its children do.
  const CellBandScope scope(this, Band);
  DataLoop(Band->SubBands, Band->PrintIfDetailEmpty);
}

void TrptEngine::EndDataBand(TrptDataBand* Band, TrptDataSet* DataSet, DataRun& Run) {
  // The end is printed out on the last printed record (records passed over since, without data
  // to print, may be another group's): the unfinished row of columns (a page break there
  // repeats the headers with the values of the rows under them), the last groups' footers, as
  // every group's, and the footer.
  const int back = Run.Printed > 0 ? StepBack(DataSet, Run.Behind - 1) : 0;
  if (Band->Columns > 1 && Band->CurColumn() > 1) EndColumnRow(Band);  // an unfinished row of columns
  EndHeaderKeep(Band);
  if (!Band->GroupBand && Band->KeepTogether) EndKeep(Band);  // the last row's, where it held headers
  if (Run.Printed > 0) PrintDataFooters(Band, Run);
  for (int i = 0; i < back; ++i) DataSet->Next();
  if (Band->HeaderBand) RemoveReprint(Band->HeaderBand);
  FKeepBlocked = false;
}

void TrptEngine::PrintDataFooters(TrptDataBand* Band, DataRun& Run) {
  auto* g = rptCast<TrptGroupHeader>(Band->GroupBand);
  // KeepFooter holds the last row with the footer: a page break that moves them repeats the
  // group headers above the row, so they are repeated until the footer has printed.
  const bool keepFooter = Band->KeepFooter && !Band->FooterAfterEach && Band->FooterBand;
  if (g) ShowGroupFooters(g, 0, !keepFooter);
  if (!Band->FooterAfterEach && Band->FooterBand) {
    // The last row's start, when it is still on this page.
    if (Band->KeepFooter && PlaceIsHere(Run.FooterPlace)) StartKeep(Band, Run.FooterPlace);
    // The ended groups' headers are repeated only above the kept row moved by a break, not
    // above the footer alone.
    const int footerKeep = FKeeping && FKeepOwner == Band ? FKeepSerial : 0;
    if (footerKeep != 0)
      for (ReprintEntry& e : FReprintList)
        if (e.OnlyWithKeep == -1) e.OnlyWithKeep = footerKeep;
    ShowBand(Band->FooterBand);
    if (Band->KeepFooter) EndKeep(Band);
  }
  if (g && keepFooter)
    for (TrptBand* h : g->SubBands) RemoveReprint(h);
  if (Band->GroupBand && Band->KeepTogether) EndKeep(Band);
}

Extended TrptEngine::CalcBandHeight(TrptBand* Band, bool Embed) {
  FAggregateBand = Band;
  std::vector<TrptView*> views = ViewsOf(Band);
  // The copies a grid row added have their data already: they were filled from their cells.
  auto isCopy = [&](TrptView* v) {
    if (Band != FCrossBand) return false;
    auto it = std::find(Band->Objects.begin(), Band->Objects.end(), v);
    return static_cast<size_t>(it - Band->Objects.begin()) >= FCrossOwnCount;
  };
  for (TrptView* v : views) {
    if (isCopy(v)) continue;
    v->BeforePrint();
    Report->CurObjectName = v->Name();
    Report->DoBeforePrint(v);
    v->GetData();
    Report->DoNotifyEvent(v, v->OnAfterData);
  }
  if (Embed && Band->Visible()) {
    const size_t before = Band->Objects.size();
    EmbedSubreports(Band);
    for (size_t i = before; i < Band->Objects.size(); ++i)
      if (auto* v = rptCast<TrptView>(Band->Objects[i])) views.push_back(v);
  }
  if (!Band->Visible()) return Band->Height();
  // Every stretchable object of a visible band grows to its content; the objects it pushes move
  // down along the shift tree. Stretched decides only whether the band's own height follows.
  BuildShiftTree(Band, views);
  bool grew = false;
  for (TrptView* v : views) {
    auto* s = rptCast<TrptStretcheable>(v);
    v->StretchGrowth = 0;
    if (!s || !s->Visible() || s->StretchMode == smDontStretch) continue;
    const Extended nh = s->CalcHeight();
    if (nh > s->Height()) {
      s->StretchGrowth = nh - s->Height();
      s->SetHeight(nh);
      grew = true;
    }
  }
  if (grew) ShiftObjects(Band, 0);
  Extended bottom = 0;
  for (TrptView* v : views)
    if (v->Visible()) bottom = std::max(bottom, v->Top() + v->Height());
  Extended h = Band->Stretched ? std::max(bottom, static_cast<Extended>(0)) : Band->Height();
  Report->DoNotifyEvent(Band, Band->OnAfterCalcHeight);
  for (TrptView* v : views)
    if (auto* s = rptCast<TrptStretcheable>(v))
      if (s->StretchMode == smMaxHeight) s->SetHeight(bottom - s->Top());
  return h;
}

void TrptEngine::BuildShiftTree(TrptBand* Band, const std::vector<TrptView*>& Views) {
  // Each object hangs under the nearest object directly above it that overlaps it
  // horizontally (of several as near, the first of Views); objects with nothing above them hang
  // under the band.
  Band->ShiftChildren.clear();
  for (TrptView* v : Views) v->ShiftChildren.clear();
  // The objects by their bottoms, lowest first: for an object, those whose bottoms are above
  // its top come in the order of their distance above it, and the search ends at the first
  // distance past the nearest overlapping one (comparing every pair made a band of many objects
  // quadratic).
  const size_t n = Views.size();
  std::vector<Extended> bottoms(n);
  for (size_t i = 0; i < n; ++i) bottoms[i] = Views[i]->Top() + Views[i]->Height();
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t A, size_t B) { return bottoms[A] > bottoms[B]; });
  for (size_t i = 0; i < n; ++i) {
    TrptView* p = Views[i];
    const Extended top = p->Top(), left = p->Left(), right = p->Left() + p->Width();
    // The distance top - bottom grows along the order; those below -0.0001 are not above.
    auto k = std::partition_point(order.begin(), order.end(), [&](size_t R) { return top - bottoms[R] <= -0.0001; });
    size_t above = n;
    Extended best = 1e10;
    for (; k != order.end(); ++k) {
      const size_t r = *k;
      if (r == i) continue;
      const Extended gap = top - bottoms[r];
      if (gap > best || gap >= 1e10) break;
      TrptView* v = Views[r];
      if (!(v->Left() < right - 0.0001 && v->Left() + v->Width() - 0.0001 > left)) continue;
      if (gap < best || r < above) {
        best = gap;
        above = r;
      }
    }
    (above < n ? Views[above]->ShiftChildren : Band->ShiftChildren).push_back(p);
  }
}

void TrptEngine::ShiftObjects(TrptReportComponent* Parent, Extended Displacement) {
  const bool isBand = Parent->IsBand();
  for (TrptReportComponent* q : Parent->ShiftChildren) {
    auto* v = rptCast<TrptView>(q);
    if (!v) continue;
    switch (v->ShiftMode) {
      case smAlways:
        v->SetTop(v->Top() + Displacement);
        ShiftObjects(v, Displacement + v->StretchGrowth);
        break;
      case smWhenOverlapped: {
        // Moves only when the grown object above reaches it, to just below that object.
        Extended moved = 0;
        if (!isBand && v->Top() < Parent->Top() + Parent->Height()) {
          moved = Parent->Top() + Parent->Height() - v->Top();
          v->SetTop(v->Top() + moved);
        }
        if (moved + v->StretchGrowth != 0) ShiftObjects(v, moved + v->StretchGrowth);
        break;
      }
      default: break;  // smDontShift: the object and what hangs under it stay
    }
  }
}

TrptDataBand* TrptEngine::CellOf(TrptBand* Band) {
  auto* d = rptCast<TrptDataBand>(Band);
  return d && d->Columns > 1 ? d : FCellBand;
}

void TrptEngine::PlaceInCell(TrptBand* Band, Extended Y, Extended Height) {
  if (TrptDataBand* cell = CellOf(Band)) Band->SetBounds(CurX + cell->Left(), Y, cell->ColumnWidth, Height);
  else Band->SetBounds(CurX, Y, Band->Width(), Height);
}

void TrptEngine::OutputBand(TrptBand* Band, Extended Height) {
  // A page that is filled again (the further page widths of a grid row, subreports side by
  // side, a row of columns parted over pages) holds its headers and overlay already: a header
  // repeated under a cell, in that cell's column.
  TrptDataBand* const cell = CellOf(Band);
  const bool there = Band == FReprintBand && cell ? PreviewPages->HasBandObjectAt(Band, CurX + cell->Left())
                                                  : PreviewPages->HasBandObject(Band);
  if ((Band == FReprintBand || rptCast<TrptOverlay>(Band)) && there) {
    for (TrptView* v : ViewsOf(Band)) {
      v->AfterPrint();
      Report->DoAfterPrint(v);
    }
    return;
  }
  Band->BeforePrint();
  PlaceInCell(Band, CurY, Height);
  PreviewPages->AddObject(Band);
  const std::vector<TrptView*> views = ViewsOf(Band);
  for (TrptView* v : views) {
    if (v->Visible()) PreviewPages->AddObject(v);
  }
  for (TrptView* v : views) {
    v->AfterPrint();
    Report->DoAfterPrint(v);
  }
  Band->AfterPrint();
}

namespace {

// The objects of a band that a split places part by part: the visible ones, subreports aside.
std::vector<TrptView*> SplitObjects(TrptBand* Band) {
  std::vector<TrptView*> out;
  for (TrptView* v : ViewsOf(Band))
    if (v->Visible() && !rptCast<TrptSubreport>(v)) out.push_back(v);
  return out;
}

}  // namespace

void TrptEngine::DoShowBand(TrptBand* Band) {
  if (Band->Vertical) {
    NoteOutputPlace();
    ShowVerticalBand(Band);
    return;
  }
  Report->DoNotifyEvent(Band, Band->OnBeforePrint);
  if (!Band->Visible()) {
    PassInvisibleBand(Band);
    return;
  }
  const CrossRow cross(this, Band);
  // The row of columns this band is part of: the band is a cell of it or lies under a cell.
  auto* columns = rptCast<TrptDataBand>(Band);
  if (columns && columns->Columns <= 1) columns = nullptr;
  TrptDataBand* const row = columns ? columns : FCellBand;
  BreakForNewPageBand(Band, row);
  const Extended h = CalcBandHeight(Band, true);
  // What the band prints reaches down to its height or, where an object grew past it (a band
  // not stretched), to that object's bottom: the whole of it must fit above the foot.
  const Extended objects = ObjectsBottom(Band);
  const Extended reach = std::max(h, objects);
  bool over = ReachesPastFoot(Band, reach);
  if (over && row) over = !GoesOnWithRow(row, reach);
  if (over && SplitOrMakeRoom(Band, reach, cross.Active, columns)) {
    // The subreports of a split band start at their places in its last part.
    if (!FEmbedBand) PrintSubreports(Band, FLastBandTop);
  } else {
    // A band whose objects fit and that is taller only in its empty part (more than a page, room
    // made for it as far as can be) ends at the foot: its empty rest is no part of the page. (A
    // band of a row of columns that goes on past the foot, to move with the row, stays whole.)
    const Extended limit = PageHeight - FootersHeight();
    const bool cut = over && CurY + h > limit + 0.0001 && CurY + objects <= limit + 0.0001 && CurY < limit &&
                     ReachesPastFoot(Band, h);
    OutputWholeBand(Band, cut ? std::max(objects, limit - CurY) : h, cross, columns);
  }
  EndShownBand(Band);
}

Extended TrptEngine::ObjectsBottom(TrptBand* Band) {
  Extended bottom = 0;
  for (TrptView* v : SplitObjects(Band)) bottom = std::max(bottom, v->Top() + v->Height());
  return bottom;
}

TrptEngine::CrossRow::CrossRow(TrptEngine* E, TrptBand* Band)
    : FEngine(E), FBand(Band), FOwn(Band->Objects.size()), FSplit(Band->AllowSplit), FX(E->CurX),
      FOuterCross(E->FCrossBand), FOuterBreaks(E->FCrossBreaks), FOuterOwn(E->FCrossOwnCount) {
  // A band crossing vertical bands first builds its grid row: a copy of its cells per vertical
  // row, wrapping at the page width. The copies go again once the row is output, whatever
  // happens meanwhile; a grid row printed inside another (a header repeated by a page break)
  // keeps its own state.
  if (!Band->CrossesVertical || E->FInVerticalPass || E->FActivePage->VBands.empty()) return;
  Active = true;
  E->FInVerticalPass = true;
  try {
    E->CrossPass(Band);
  } catch (...) {
    E->FInVerticalPass = false;
    Restore();
    throw;
  }
  E->FInVerticalPass = false;
  Breaks = E->FCrossBreaks;
  E->CurX = 0;
}

TrptEngine::CrossRow::~CrossRow() { Restore(); }

void TrptEngine::CrossRow::Restore() {
  while (FBand->Objects.size() > FOwn) delete FBand->Objects.back();
  if (Active) {
    FBand->AllowSplit = FSplit;
    FEngine->CurX = FX;
    FEngine->CurVColumn = 0;
  }
  FEngine->FCrossBand = FOuterCross;
  FEngine->FCrossBreaks = FOuterBreaks;
  FEngine->FCrossOwnCount = FOuterOwn;
}

void TrptEngine::PassInvisibleBand(TrptBand* Band) {
  NoteOutputPlace();  // where it would have printed
  if (auto* d = rptCast<TrptDataBand>(Band)) {
    // An invisible cell takes no place in its row; children it prints go under it here.
    if (d->Columns > 1) FLastCellPlace = HerePlace();
    FAggregates->AddValue(d, 0);
  }
}

void TrptEngine::BreakForNewPageBand(TrptBand* Band, TrptDataBand* Row) {
  if (!Band->StartNewPage || FReprintingHeaders || FInNewPage || FEmbedBand || rptCast<TrptPageHeader>(Band)) return;
  const Extended dataTop = FActivePage->Columns() > 1 ? EmptyColumnTop() : FColumnStartY;
  // Headers kept with their first row that a new page would not move (they start at the top of
  // this one) are no data that the band starts a page after: it goes on under them.
  const bool underHeaders = HeadersHeld() && FKeepPage == PreviewPages->FillPage &&
                            FKeepTop <= NextColumnTop(true) + 0.0001;
  // So are headers printed right above it that no keep holds (in a row of columns parted over
  // pages, or their keep waiting inside another) where they start at the top of the page.
  const bool underTopHeaders = HeaderRightAbove() && FWholeHeaderStart.Top <= NextColumnTop(true) + 0.0001;
  // And so is the last part of a header split over pages that ends right here: it cannot move.
  const bool underSplitHeader = SplitHeaderEndsAt(HerePlace());
  if (CurY <= dataTop + 0.0001 || underHeaders || underTopHeaders || underSplitHeader) return;
  if (Row) MoveRowOn(Row);  // what went on past the page's end for the row goes first
  // A kept block that begins right under the last part of a header split over pages stays (the
  // band breaks the page after it): moved, it would leave that part alone. Headers right above
  // the band still go on with it.
  if (FKeeping && SplitHeaderEndsAt({FKeepPage, CurColumn, FKeepMark, FKeepTop})) DropKeep();
  KeepHeadersAbove();
  NewPage();
}

bool TrptEngine::ReachesPastFoot(TrptBand* Band, Extended Height) {
  const bool pageFrame = rptCast<TrptPageFooter>(Band) || rptCast<TrptColumnFooter>(Band) ||
                         rptCast<TrptOverlay>(Band);
  return !pageFrame && !FReprintingHeaders && !FInNewPage && !FEmbedBand &&
         CurY + Height > PageHeight - FootersHeight() + 0.0001;
}

bool TrptEngine::GoesOnWithRow(TrptDataBand* Row, Extended Height) {
  // A cell of a row of columns goes beside the row's first cell, and the bands under a cell (its
  // children and detail rows) under it, wherever the page ends, while the row fits the next
  // column or page and starts below its top: the row is moved whole when it is complete
  // (EndColumnRow). A row that gains nothing by moving, or would not fit, is parted: what of it
  // went on past the page's end moves on first, then the band goes on as any band does, and the
  // row ends with it (NextCell).
  if (RowGoesOn(Row, Height)) {
    // Where the row first went on past the page's end: from there it is moved on if it cannot
    // move whole.
    if (FPastFootRow != Row || !PlaceIsHere(FPastFootPlace)) {
      FPastFootRow = Row;
      FPastFootPlace = HerePlace();
      FPastFootCell = Row->CurColumn();
    }
    return true;
  }
  return MoveRowOn(Row, Height) && CurY + Height <= PageHeight - FootersHeight() + 0.0001;
}

bool TrptEngine::SplitOrMakeRoom(TrptBand* Band, Extended Height, bool Cross, TrptDataBand* Columns) {
  Band->Overflow = true;
  // A band that may not split is never divided where it fits an empty page: it moves on whole.
  if (!Cross && !Band->AllowSplit && Height <= PageHeight - FootersHeight() - NextColumnTop(true, false) + 0.0001 &&
      MoveWholeBand(Height))
    return false;
  if (!Cross) TakeOverHeaderKeep();
  const bool toPage = KeptBlockGoesToPage(Height);
  if (!Cross && SplitsWhereItIs(Band, toPage)) {
    SplitShownBand(Band, Columns);
    return true;
  }
  BreakBeforeBand(Height, toPage);
  // A band that does not fit even an empty page is split as AllowSplit splits it, so that
  // nothing it prints lies below a page's bottom. A band whose objects all fit and that is only
  // taller in its empty part prints whole.
  if (Cross || !ReachesBelow(Band, FreeSpace())) return false;
  SplitShownBand(Band, Columns);
  return true;
}

bool TrptEngine::MoveWholeBand(Extended Height) {
  const Extended limit = PageHeight - FootersHeight();
  for (int n = 0; n < 3 && CurY + Height > limit + 0.0001; ++n) {
    TakeOverHeaderKeep();
    bool toPage = KeepForBreak(Height);
    // Where no keep takes the band along, a header printed right above it goes on with it (in a
    // row of columns parted over pages, where nothing is kept; under a cell of a row that cannot
    // move), where they fit together.
    if (!FKeeping && HeaderRightAbove()) {
      BeginKeep(FActivePage, FWholeHeaderStart);
      toPage = KeepForBreak(Height);
    }
    // Headers printed last in this column above where the band starts (a detail's headers
    // under a cell of a row of columns, the row ended below its furthest cell) go on with it:
    // left behind, they would stand without a row under them.
    if (!FKeeping && MoveHeadersLeftAbove(Height)) continue;
    // Alone, it goes past the columns left of a page (under its title) that are too low for it.
    if (!FKeeping && FActivePage->Columns() > 1 && CurColumn < FActivePage->Columns() &&
        Height > limit - NextColumnTop(false, false) + 0.0001)
      toPage = true;
    const int page = PreviewPages->FillPage, column = CurColumn;
    BreakBeforeBand(Height, toPage);
    if (page == PreviewPages->FillPage && column == CurColumn) break;  // no room is gained
  }
  return CurY + Height <= limit + 0.0001;
}

TrptEngine::Place TrptEngine::HeadersLeftAbove(const Place& At) {
  if (PlaceIsHere(At) && PlaceIsHere(FWholeHeaderStart) && PlaceIsHere(FWholeHeaderEnd) &&
      FWholeHeaderEnd.Mark == At.Mark && FWholeHeaderEnd.Top < At.Top - 0.0001 && FWholeHeaderStart.Mark <= At.Mark)
    return FWholeHeaderStart;
  return Place{};
}

bool TrptEngine::MoveHeadersLeftAbove(Extended Height) {
  const Place from = HeadersLeftAbove(HerePlace());
  if (from.Page < 0) return false;
  const Extended headers = FWholeHeaderEnd.Top - from.Top;
  const int target = BlockTarget(from, from.Top + headers + Height);
  if (target == 0) return false;
  const Extended x = CurX;
  PreviewPages->CutObjects(from.Mark);
  {
    const MovingBlockScope moving(this, from.Page, from.Mark);
    if (target == 1 && FActivePage->Columns() > 1) NewColumn();
    else NewPage();
  }
  const Place to = HerePlace();
  PreviewPages->PasteObjects(CurX - x, CurY);
  MovePlaces(from.Page, from.Mark, from.Top, to);
  CurY += headers;
  return true;
}

bool TrptEngine::SplitsWhereItIs(TrptBand* Band, bool ToPage) {
  // Headers kept with their first row that gain by moving move on with it rather than being
  // split at the foot (the split ends the keep: the row moved on alone, they stayed).
  const bool headersMove = HeadersHeld() && (KeptBlockMoves() || ToPage);
  if (Band->AllowSplit && !SplitObjects(Band).empty() && !headersMove) return true;
  // Headers kept with their first row that gain nothing by moving (they start where the next
  // column or page would start them) keep the row here: moved alone it would leave them without
  // data, and with them it fits no better there. It is split under them.
  if (HeadersHeld() && !KeptBlockMoves() && !ToPage) return true;
  // A row right under a header that was split here (the split ended their keep) or printed with
  // no keep holding it, and that fits no empty column or page either, is split under it: moved,
  // it would be split there all the same and leave the header without data.
  return rptCast<TrptDataBand>(Band) && PlaceIsHere(FSplitHeaderEnd) &&
         FSplitHeaderEnd.Mark == PreviewPages->ObjectCountOnPage() && std::abs(FSplitHeaderEnd.Top - CurY) < 0.0001 &&
         !SplitObjects(Band).empty() &&
         ReachesBelow(Band, PageHeight - FootersHeight() - std::min(NextColumnTop(false), NextColumnTop(true)));
}

void TrptEngine::BreakBeforeBand(Extended Height, bool ToPage) {
  // The band goes to the next column or page. Only a page that holds nothing but what every new
  // page repeats keeps it: a band taller than a whole page then prints whole where it is, on a
  // page of its own, and the next band starts a new page. What the new page repeats (headers
  // reprinted there too) is no room gained.
  // A band kept with its children that would not fit the next column or page with them either
  // gains nothing by moving (the child would be split under it there): it stays, and the child
  // goes on alone.
  const Extended limit = PageHeight - FootersHeight();
  if (ChainKeep() && KeptBlockMoves() && CurY + Height - FKeepTop > limit - NextColumnTop(false, true) + 0.0001)
    DropKeep();
  if (ToPage) {
    NewPage();
  } else if (CurY > EmptyColumnTop() + 0.0001) {
    if (FActivePage->Columns() > 1) NewColumn();
    else NewPage();
  }
  if (CurY + Height > limit + 0.0001 && CurY <= FColumnStartY + 0.0001 && (FTitleHeight > 0 || FContinuedPage))
    NewPage();  // the report title (or the previous report page) took the room a new page has
}

void TrptEngine::SplitShownBand(TrptBand* Band, TrptDataBand* Columns) {
  if (Columns) OpenCell(Columns);
  SplitBand(Band);
}

void TrptEngine::OutputWholeBand(TrptBand* Band, Extended Height, const CrossRow& Cross, TrptDataBand* Columns) {
  const Extended top = CurY;
  if (Columns) OpenCell(Columns);
  NoteOutputPlace();
  if ((rptCast<TrptHeader>(Band) || rptCast<TrptGroupHeader>(Band)) && !FReprintingHeaders) FHeaderStart = HerePlace();
  if (FEmbedBand) CopyIntoEmbedBand(Band, Height);
  else if (Cross.Active) OutputCrossBand(Band, Height, Cross.Breaks);
  else OutputBand(Band, Height);
  CurY += Height;
  if (!FEmbedBand) PrintSubreports(Band, top);
  FLastBandTop = top;
}

void TrptEngine::EndShownBand(TrptBand* Band) {
  const bool wholeHeader = (rptCast<TrptHeader>(Band) || rptCast<TrptGroupHeader>(Band)) && FSplitBand != Band;
  // A header printed whole that no keep holds (a split one noted its end as it split).
  if (wholeHeader && !FKeeping) FSplitHeaderEnd = HerePlace();
  // The copies repeated at a page's top are not the headers a band under them takes along;
  // headers printed one right under the other go on together.
  if (wholeHeader && !FReprintingHeaders) {
    const bool run = PlaceIsHere(FWholeHeaderStart) && PlaceIsHere(FWholeHeaderEnd) &&
                     FWholeHeaderEnd.Mark == FHeaderStart.Mark && FHeaderStart.Page == FWholeHeaderEnd.Page &&
                     std::abs(FWholeHeaderEnd.Top - FHeaderStart.Top) < 0.0001;
    if (!run) FWholeHeaderStart = FHeaderStart;
    FWholeHeaderEnd = HerePlace();
  }
  if (auto* d = rptCast<TrptDataBand>(Band)) FAggregates->AddValue(d, 0);
  if (rptCast<TrptFooter>(Band) || rptCast<TrptGroupFooter>(Band) || rptCast<TrptReportSummary>(Band))
    FAggregates->Reset(Band);
  Report->DoNotifyEvent(Band, Band->OnAfterPrint);
}


bool TrptEngine::ReachesBelow(TrptBand* Band, Extended Space) {
  for (TrptView* v : SplitObjects(Band))
    if (v->Top() + v->Height() > Space + 0.0001) return true;
  return false;
}

void TrptEngine::SplitBand(TrptBand* Band) {
  // The band is printed in parts, each filling the free space of a column or page. An object that
  // fits the part goes into it; a text that reaches past the part's bottom leaves the lines that
  // fit in it and continues at the top of the next part (the objects under it move down by the
  // room left under its last line, so that they keep their distance to the text); any other
  // object that reaches past the bottom moves whole to the next part, and the objects under it
  // with it. Objects below the part move up by the part's height.
  // The parts go over columns and pages where they are put: a keep holding the band would move
  // the parts already printed over the ones that follow. It ends here.
  DropKeep();
  SplitParts parts;
  parts.Pending = SplitObjects(Band);
  for (TrptView* v : parts.Pending)
    if (auto* s = rptCast<TrptStretcheable>(v)) {
      s->BeginParts();
      s->SavedHeight = s->Height();
    }
  parts.Space = FreeSpace();
  FSplitBand = Band;
  FSplitHeight = 0;
  for (int n = 0; !parts.Pending.empty() && n < 100000; ++n) {
    const bool headerAbove = n == 0 && HeaderRightAbove();
    const std::vector<TrptView*> part = FillSplitPart(parts);
    const Extended top = CurY;
    OutputSplitPart(Band, part, parts.Pending.empty());
    if (parts.Pending.empty()) {
      FSplitHeight += CurY - top;
      break;
    }
    FSplitHeight += parts.Space;  // the part takes all the room it had
    // A first part that holds nothing would leave the headers right above it without data: they
    // go on with the band, where that gains.
    if (headerAbove && part.empty()) BeginKeep(FActivePage, FWholeHeaderStart);
    // A part that held nothing under the title: the next column of this page has no more room,
    // the new page has.
    if (part.empty() && parts.PageGains) NewPage();
    else NewColumn();
    DropKeep();
    CarrySplitObjects(parts);
  }
  if (rptCast<TrptHeader>(Band) || rptCast<TrptGroupHeader>(Band)) {
    FSplitHeaderEnd = HerePlace();
    FWholeHeaderStart = Place{};
  }
  for (TrptView* v : ViewsOf(Band)) {
    v->AfterPrint();
    Report->DoAfterPrint(v);
  }
}

std::vector<TrptView*> TrptEngine::FillSplitPart(SplitParts& Parts) {
  Parts.Moved.clear();
  // At the top of an empty column an object that starts at the part's top and still does not
  // fit can never fit: it is printed there, cut at the bottom.
  Parts.EmptyColumn = CurY <= EmptyColumnTop() + 0.0001;
  // Under the report title (or the report page continued on this page) the column is not empty
  // in that sense when a new page starts higher: what does not fit goes on there.
  Parts.PageGains = Parts.EmptyColumn && (FTitleHeight > 0 || FContinuedPage) &&
                    CurY > NextColumnTop(true, KeptBlockMoves()) + 0.0001;
  if (Parts.PageGains) Parts.EmptyColumn = false;
  // No room at all even there (headers and footers fill the page): nothing can move on.
  Parts.NoRoom = Parts.EmptyColumn && Parts.Space <= 0.0001;
  std::vector<TrptView*> part, rest;
  for (TrptView* q : std::vector<TrptView*>(Parts.Pending)) PlaceSplitObject(Parts, q, part, rest);
  Parts.Pending = rest;
  return part;
}

void TrptEngine::PlaceSplitObject(SplitParts& Parts, TrptView* Q, std::vector<TrptView*>& Part,
                                  std::vector<TrptView*>& Rest) {
  if (Parts.NoRoom) {
    PlaceCut(Q, Part);
    return;
  }
  if (Q->Top() + Q->Height() <= Parts.Space + 0.0001) {
    PlaceWholeInPart(Parts, Q, Part);
    return;
  }
  if (Q->Top() >= Parts.Space) {
    Rest.push_back(Q);  // for a later part
    return;
  }
  if (auto* s = rptCast<TrptStretcheable>(Q)) {
    CutTextAtPart(Parts, s, Part, Rest);
    return;
  }
  if (Parts.EmptyColumn && Q->Top() <= 0.0001) {
    PlaceCut(Q, Part);
    return;
  }
  MoveBelowInPart(Parts, Q, Parts.Space - Q->Top());
  Q->SetTop(Parts.Space);
  Rest.push_back(Q);
}

void TrptEngine::PlaceWholeInPart(SplitParts& Parts, TrptView* Q, std::vector<TrptView*>& Part) {
  Part.push_back(Q);
  // A text cut in an earlier part prints the rest of its text here, all of it as the object
  // would print it whole (a line taller than the object included); a text never cut keeps its
  // text as it is.
  auto* s = rptCast<TrptStretcheable>(Q);
  if (!s || std::find(Parts.Cut.begin(), Parts.Cut.end(), Q) == Parts.Cut.end()) return;
  if (auto* m = rptCast<TrptCustomMemoView>(Q)) {
    std::string rest = m->RemainingPart;
    if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "\r\n") == 0) rest.resize(rest.size() - 2);
    m->SetText(rest);
  } else {
    s->FitNextPart();
  }
}

void TrptEngine::CutTextAtPart(SplitParts& Parts, TrptStretcheable* S, std::vector<TrptView*>& Part,
                               std::vector<TrptView*>& Rest) {
  auto* memo = rptCast<TrptCustomMemoView>(S);
  const std::string remaining = memo ? memo->RemainingPart : std::string();
  S->SetHeight(Parts.Space - S->Top());
  const Extended left = S->FitNextPart();
  if (std::find(Parts.Cut.begin(), Parts.Cut.end(), S) == Parts.Cut.end()) Parts.Cut.push_back(S);
  const bool noLine = std::abs(left - S->Height()) < 0.0001;
  // No line of it fits this part (a part too low for one, where the layout may give back no
  // text at all): all that was left of its text goes on.
  if (noLine && memo) memo->RemainingPart = remaining;
  if (noLine && Parts.EmptyColumn && S->Top() <= 0.0001) {
    PlaceCut(S, Part);
    return;
  }
  MoveBelowInPart(Parts, S, left);
  if (noLine) {
    S->SetTop(Parts.Space);
    S->SetHeight(S->SavedHeight);
  } else {
    Part.push_back(S);
    S->SavedHeight = S->SavedHeight - S->Height() + left;
    // A text whose last line fitted ends here: the room under it (its bottom gap, what its
    // height has over its lines) goes on to no part of its own, which would hold nothing.
    if (memo && Trim(memo->RemainingPart).empty()) return;
  }
  Rest.push_back(S);
}

void TrptEngine::MoveBelowInPart(SplitParts& Parts, TrptView* Q, Extended By) {
  // The pending objects under Q that overlap it horizontally move down by By, each at most once
  // per part.
  for (TrptView* o : Parts.Pending) {
    if (o == Q || std::find(Parts.Moved.begin(), Parts.Moved.end(), o) != Parts.Moved.end()) continue;
    if (o->Top() < Q->Top() + Q->Height() - 0.0001) continue;
    if (!(o->Left() < Q->Left() + Q->Width() && Q->Left() < o->Left() + o->Width())) continue;
    o->SetTop(o->Top() + By);
    Parts.Moved.push_back(o);
  }
}

void TrptEngine::OutputSplitPart(TrptBand* Band, const std::vector<TrptView*>& Part, bool Last) {
  Extended height = 0;
  for (TrptView* v : Part) height = std::max(height, v->Top() + v->Height());
  if (Last)
    for (TrptView* v : Part) {
      if (v->Align == baBottom) v->SetTop(height - v->Height());
      if (auto* s = rptCast<TrptStretcheable>(v); s && s->StretchMode == smMaxHeight) s->SetHeight(height - s->Top());
    }
  Band->BeforePrint();
  PlaceInCell(Band, CurY, height);
  // The band prints from its first part that holds anything of it (a part too low for any of
  // its objects shows nothing).
  if (!Part.empty() || Last) NoteOutputPlace();
  PreviewPages->AddObject(Band);
  for (TrptView* v : Part) PreviewPages->AddObject(v);
  Band->AfterPrint();
  FLastBandTop = CurY;
  if (Last) CurY += height;
}

void TrptEngine::CarrySplitObjects(SplitParts& Parts) {
  // What goes on moves up by the height of the part left behind, into the new part.
  for (TrptView* v : Parts.Pending) {
    v->SetTop(v->Top() - Parts.Space);
    if (auto* s = rptCast<TrptStretcheable>(v)) {
      if (s->Top() < 0) s->SetTop(0);
      s->SetHeight(s->SavedHeight);
    }
  }
  Parts.Space = FreeSpace();
}

void TrptEngine::PlaceCut(TrptView* Object, std::vector<TrptView*>& Part) {
  // Taller than an empty page: printed whole from the top of the part, cut at the page's
  // bottom. A picture or shape loses its lower edge, as it always did; text that is lost so (a
  // line taller than a page) is reported, never dropped without a word.
  if (auto* s = rptCast<TrptStretcheable>(Object)) {
    if (auto* m = rptCast<TrptCustomMemoView>(Object)) {
      m->SetText(m->RemainingPart);
      if (!Trim(m->RemainingPart).empty()) Report->AddError(Format(rptGet("clObjectCut"), {Object->Name()}));
    }
    s->SetHeight(s->SavedHeight);
  }
  Part.push_back(Object);
}

void TrptEngine::EmbedSubreports(TrptBand* Band) {
  if (FEmbedBand || FDepth >= 16) return;  // only the outermost embedding prints
  std::vector<TrptSubreport*> subs;
  for (TrptComponent* c : Band->Objects)
    if (auto* s = rptCast<TrptSubreport>(c))
      if (s->PrintOnParent && s->Page() && s->Visible()) subs.push_back(s);
  if (subs.empty()) return;
  auto embed = std::make_unique<TrptNullBand>(nullptr);
  FEmbedBand = embed.get();
  const Extended keptX = CurX, keptY = CurY, keptOffset = FLeftOffset;
  TrptReportPage* keptPage = FActivePage;
  try {
    for (TrptSubreport* s : subs) {
      // Places relative to the band: the band itself goes to its place when it is output.
      FLeftOffset = CurX = s->Left();
      CurY = s->Top();
      DataLoop(s->Page()->HBands);
    }
  } catch (...) {
    FEmbedBand = nullptr;
    FActivePage = keptPage;
    CurX = keptX;
    CurY = keptY;
    FLeftOffset = keptOffset;
    throw;
  }
  FEmbedBand = nullptr;
  FActivePage = keptPage;
  CurX = keptX;
  CurY = keptY;
  FLeftOffset = keptOffset;
  // The collected views join the band where they printed; they keep the size they printed at.
  std::vector<TrptComponent*> collected;
  for (TrptComponent* b : embed->Objects)
    for (TrptComponent* v : b->Objects)
      if (!rptCast<TrptSubreport>(v)) collected.push_back(v);
  for (TrptComponent* v : collected) {
    const Extended left = v->GetAbsLeft(), top = v->GetAbsTop();
    v->SetParent(Band);
    v->SetLeft(left);
    v->SetTop(top);
    if (auto* st = rptCast<TrptStretcheable>(v)) st->StretchMode = smDontStretch;
  }
}

void TrptEngine::CopyIntoEmbedBand(TrptBand* Band, Extended Height) {
  // A plain band in the band's place, with copies of its visible objects as they printed.
  auto* copy = new TrptBand(FEmbedBand);
  copy->Assign(Band);
  copy->SetBounds(CurX, CurY, Band->Width(), Height);
  for (TrptView* v : ViewsOf(Band)) {
    if (!v->Visible()) continue;
    if (auto* o = rptCast<TrptComponent>(v->ClassType()->Factory(copy))) {
      if (o->Parent() != copy) o->SetParent(copy);
      o->Assign(v);
    }
  }
  for (TrptView* v : ViewsOf(Band)) {
    v->AfterPrint();
    Report->DoAfterPrint(v);
  }
}

void TrptEngine::PrintSubreports(TrptBand* Band, Extended Top) {
  // Each subreport prints its page's data bands at its place in the band, as deep as its content
  // needs; the band's row ends below the lowest of them.
  std::vector<TrptSubreport*> subs;
  for (TrptComponent* c : Band->Objects)
    if (auto* s = rptCast<TrptSubreport>(c))
      if (s->Page() && s->Visible() && !s->PrintOnParent && FDepth < 16) subs.push_back(s);
  if (subs.empty()) return;
  const Extended savedX = CurX, savedOffset = FLeftOffset;
  TrptReportPage* savedPage = FActivePage;
  const int startPage = PreviewPages->FillPage;
  // The furthest point reached: the latest page, and the lowest y on it.
  int endPage = startPage;
  Extended endY = CurY;
  for (TrptSubreport* s : subs) {
    PreviewPages->FillPage = startPage;
    CurX = savedX + s->Left();
    FLeftOffset = CurX;
    CurY = Top + s->Top();
    DataLoop(s->Page()->HBands);
    if (PreviewPages->FillPage > endPage || (PreviewPages->FillPage == endPage && CurY > endY)) {
      endPage = PreviewPages->FillPage;
      endY = CurY;
    }
  }
  FActivePage = savedPage;
  CurX = savedX;
  FLeftOffset = savedOffset;
  PreviewPages->FillPage = endPage;
  CurY = endY;
}

void TrptEngine::CrossPass(TrptBand* Host) {
  FCrossBand = Host;
  FCrossOwnCount = Host->Objects.size();
  Host->AllowSplit = false;
  FVReprintList.clear();
  FCrossBreaks.assign(1, 0);
  CurVColumn = 0;
  // The host's own objects are filled afterwards with the host's row numbers.
  const int line = LineNumber, global = GlobalLineNumber;
  VerticalDataLoop(FActivePage->VBands);
  LineNumber = line;
  GlobalLineNumber = global;
  FCrossBreaks.push_back(Host->Objects.size());
}

void TrptEngine::VerticalDataLoop(const std::vector<TrptBand*>& List) {
  // Every record prints: a grid has a column per vertical row whether or not it has data.
  ForEachDataBand(List, false, [this](TrptDataBand* r, TrptDataSet* ds) {
    auto* g = rptCast<TrptGroupHeader>(r->GroupBand);
    bool first = true;
    int printed = 0;
    while (!ds->Eof() && !Report->Terminated()) {
      if (first) {
        if (r->HeaderBand) {
          ShowBand(r->HeaderBand);
          FVReprintList.push_back(r->HeaderBand);
        }
        if (g) ShowGroupHeaders(g, 0, true);
      } else if (g) {
        CheckGroups(r, 1);
      }
      LineNumber = r->RowNumber;
      GlobalLineNumber = r->RowNumberAll;
      ShowBand(r);
      for (TrptComponent* o : NotifyObjects) o->EngineNotify();
      ++r->RowNumber;
      ++r->RowNumberAll;
      ++printed;
      VerticalDataLoop(r->SubBands);
      if (r->FooterAfterEach && r->FooterBand) ShowBand(r->FooterBand);
      first = false;
      ds->Next();
      if (r->RowCount() != 0 && r->RowCount() < r->RowNumber) break;
    }
    if (g) ShowGroupFooters(g, 0);
    if (printed > 0) {
      if (r->HeaderBand) RemoveReprint(r->HeaderBand);
      if (!r->FooterAfterEach && r->FooterBand) ShowBand(r->FooterBand);
    }
  });
}

void TrptEngine::ShowVerticalBand(TrptBand* B) {
  if (!FCrossBand) return;  // vertical bands print only inside a grid row
  const bool footer = rptCast<TrptFooter>(B) || rptCast<TrptGroupFooter>(B);
  B->BeforePrint();
  Report->DoNotifyEvent(B, B->OnBeforePrint);
  // Past the page width the row continues on a further page width, headers first. The
  // repeated headers take their column numbers before this band takes its own, so that a
  // column's totals are kept under one number in every row.
  if (B->Visible() && !FVReprinting && CurX > 0.0001 && CurX + B->Width() > PageWidth + 0.0001) {
    CurX = 0;
    FCrossBreaks.push_back(FCrossBand->Objects.size());
    FVReprinting = true;
    for (TrptBand* r : std::vector<TrptBand*>(FVReprintList)) ShowBand(r);
    FVReprinting = false;
  }
  ++CurVColumn;
  FAggregateBand = footer ? B : FCrossBand;
  if (B->Visible()) {
    for (TrptComponent* o : std::vector<TrptComponent*>(B->Objects)) {
      auto* cell = rptCast<TrptReportComponent>(o);
      if (!cell || o->CrossHost != FCrossBand) continue;
      cell->BeforePrint();
      Report->CurObjectName = cell->Name();
      Report->DoBeforePrint(cell);
      cell->GetData();
      Report->DoNotifyEvent(cell, cell->OnAfterData);
      if (auto* copy = rptCast<TrptComponent>(o->ClassType()->Factory(FCrossBand))) {
        if (copy->Parent() != FCrossBand) copy->SetParent(FCrossBand);
        copy->Assign(o);
        copy->Alias = o->Alias;
        copy->OriginalComponent = o->OriginalComponent;
        copy->SetLeft(copy->Left() + CurX);
      }
      cell->AfterPrint();
    }
    CurX += B->Width();
  }
  Report->DoNotifyEvent(B, B->OnAfterPrint);
  B->AfterPrint();
  FAggregates->AddValue(FCrossBand, CurVColumn);
  if (footer) FAggregates->Reset(B);
  if (auto* d = rptCast<TrptDataBand>(B)) FAggregates->AddValue(d, 0);
}

void TrptEngine::OutputCrossBand(TrptBand* Band, Extended Height, const std::vector<size_t>& Breaks) {
  // Each page width of the row goes on its own page, at the same height: the next prepared page
  // is filled again when an earlier row made it, so the rows of a grid line up page by page.
  const std::vector<TrptComponent*> all = Band->Objects;
  const int startPage = PreviewPages->FillPage;
  const Extended y = CurY, x = CurX;
  const bool keeping = FKeeping;
  FKeeping = false;
  std::vector<std::pair<size_t, size_t>> segments;
  for (size_t i = 0; i + 1 < Breaks.size(); ++i) {
    size_t from = std::min(Breaks[i], all.size()), to = std::min(Breaks[i + 1], all.size());
    if (to > from || segments.empty()) segments.emplace_back(from, std::max(from, to));
  }
  PreviewPages->AppendMode = 0;
  for (size_t s = 0; s < segments.size(); ++s) {
    Band->Objects.assign(all.begin() + static_cast<std::ptrdiff_t>(segments[s].first),
                         all.begin() + static_cast<std::ptrdiff_t>(segments[s].second));
    CurX = 0;
    CurY = y;
    OutputBand(Band, Height);
    if (s + 1 < segments.size()) {
      // A header spread over several page widths is not repeated on the pages that follow.
      if (auto* h = rptCast<TrptHeader>(Band)) h->ReprintOnNewPage = false;
      NewPage();
    } else if (segments.size() > 1) {
      FinishPage();
    }
  }
  Band->Objects = all;
  PreviewPages->FillPage = startPage;
  CurY = y;
  CurX = x;
  FKeeping = keeping;
  PreviewPages->AppendMode = 1;
}

void TrptEngine::ShowBand(TrptComponent* B) {
  auto* band = rptCast<TrptBand>(B);
  // A band with KeepChild keeps itself and its chain of children together: a page break inside
  // the chain takes the band along to the new page. Keeps do not nest, so the first band of the
  // chain that asks is the one whose end closes the keep.
  std::vector<TrptBand*> keepers;
  // The children of a multi-column data band print in the column of its cell, under it: at the
  // page's left they would lie over each other, row after row. Other bands shown meanwhile (of a
  // subreport in a child) stay in the cell too.
  auto* cells = rptCast<TrptDataBand>(band);
  if (cells && (cells->Columns <= 1 || cells->Vertical)) cells = nullptr;
  struct CellGuard {
    TrptEngine* E;
    bool Active;
    TrptDataBand* Outer;
    ~CellGuard() {
      if (Active) E->FCellBand = Outer;
    }
  } cellGuard{this, cells != nullptr, FCellBand};
  // Where the chain's first band prints, moved along with it while its children print.
  // A band of columns under a cell of another (a detail in columns under a master in columns)
  // lays its rows across the page's column, not within the cell: the outer row ends first,
  // below its tallest cell, and what of it went on past the page's end moves on with it. A row
  // parted over pages ends below the furthest of its cells, which may lie on a later page than
  // the cell's own end.
  if (cells && FCellBand && FCellBand != cells &&
      ((FColumnRow == FCellBand && PlaceIsHere(FColumnRowPlace)) || FPartedRow == FCellBand))
    EndColumnRow(FCellBand);
  Place first;
  // Headers printed right above the chain's first band: a keep of the chain holds them too.
  Place headers = HeaderRightAbove() ? FWholeHeaderStart : Place{};
  struct OutputScope {
    TrptEngine* E;
    Place* Outer;
    ~OutputScope() {
      E->FOutputPlace = Outer;
      E->FTrackedPlaces.pop_back();
      E->FTrackedPlaces.pop_back();
    }
  } outputScope{this, FOutputPlace};
  FTrackedPlaces.push_back(&first);
  FTrackedPlaces.push_back(&headers);
  for (int guard = 0; band && guard < 1000; ++guard) {
    if (band->KeepChild) {
      // Kept in a report page's first row too (whose other keeps are not): a band left at the
      // foot of the first page without its child gains as much by moving as any. Only a keep
      // begun here is the chain's to end (a group header's KeepTogether that owns the keep being
      // kept goes on past its chain).
      // A band of a chain already kept with its children is kept by that keep: no keep of its
      // own takes the chain's later bands away from the first (which stays, its later child
      // going on alone, where the whole chain does not fit). Where that keep ended with the break
      // that moved the chain, the band's own keep holds the chain from its first band again.
      const bool blocked = FKeepBlocked;
      if (!FEmbedBand) FKeepBlocked = false;
      const bool chainKept = !keepers.empty() && FKeeping && FKeepOwner == keepers.front();
      const Place& from = PlaceIsHere(headers) ? headers : first;
      if (!chainKept && (keepers.empty() || !PlaceIsHere(from) ? StartKeep(band) : StartKeep(band, from)))
        keepers.push_back(band);
      FKeepBlocked = blocked;
    }
    if (cells && guard == 0) FCellBand = nullptr;  // the cell itself
    FOutputPlace = guard == 0 ? &first : nullptr;
    DoShowBand(band);
    if (cells && guard == 0) FCellBand = cells;
    TrptBand* child = band->Child();
    if (!child || (!band->Visible() && !band->PrintChildIfInvisible)) break;
    if (child->Vertical != band->Vertical) break;
    band = child;
  }
  // The row's next cell starts at the top of this one (where a keep may have moved it with its
  // children), not of its last child.
  if (cells) FLastBandTop = FLastCellPlace.Top;
  for (auto it = keepers.rbegin(); it != keepers.rend(); ++it) EndKeep(*it);
  FShownPlace = first;
}

void rptInstallEngine() {
  rptServices().CreateEngine = [](TrptReport* R, TrptCustomEngine*& E, TrptCustomPreviewPages*& P) {
    E = new TrptEngine(R);
    P = new TrptPreviewPages(R);
  };
}
