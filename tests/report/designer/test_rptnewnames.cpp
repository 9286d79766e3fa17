// The names the designer gives the objects it places (a paste of many, one from the palette) are
// the ones TrptComponent::MakeUniqueName gives: the class's base name and the smallest number no
// object of the report holds, compared without regard to case, each placed object's names taken
// before the next is named. Checked on generated reports (names with gaps, other cases, leading
// zeros, names of other kinds) and generated sequences of placements, bands with objects on them
// among them.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptview.h"
#include "report/designer/rptnewnames.h"

namespace {

// A report made from Seed, and the objects to place in it (made, not yet placed): the same
// report and objects for the same seed.
struct TNewNamesReport {
  std::unique_ptr<TrptReport> Report = std::make_unique<TrptReport>(nullptr);
  std::vector<TrptComponent*> Bands;         // where the placed objects go
  std::vector<TrptComponent*> Placed;        // to place, in order
  std::vector<TrptComponent*> PlacedParent;  // the parent each goes to
};

TrptComponent* NewNamesMake(TrptReport* Report, int Kind) {
  switch (Kind) {
    case 0: return new TrptMemoView(Report);
    case 1: return new TrptShapeView(Report);
    case 2: return new TrptPictureView(Report);
    case 3: return new TrptLineView(Report);
    default: return new TrptMasterData(Report);
  }
}

// A name no object of the report holds yet (compared without regard to case): a base name with
// a number, in another case, with a leading zero, or another word.
std::string NewNamesFree(std::mt19937& Gen, std::set<std::string>& Used) {
  static const char* const bases[] = {"Memo", "Shape", "Picture", "Line", "MasterData", "Total"};
  for (;;) {
    std::string name = bases[Gen() % 6];
    const int n = static_cast<int>(Gen() % 24) + 1;
    switch (Gen() % 6) {
      case 0: name = LowerCase(name) + std::to_string(n); break;
      case 1: name += "0" + std::to_string(n); break;
      case 2: name += std::to_string(n) + "b"; break;
      default: name += std::to_string(n); break;
    }
    if (Used.insert(LowerCase(name)).second) return name;
  }
}

TNewNamesReport NewNamesReport(unsigned Seed) {
  std::mt19937 gen(Seed);
  std::set<std::string> used;
  TNewNamesReport r;
  TrptReport* report = r.Report.get();
  const int pages = 1 + static_cast<int>(gen() % 3);
  for (int p = 0; p < pages; ++p) {
    auto* page = new TrptReportPage(report);
    page->SetName("Page" + std::to_string(p + 1));
    used.insert(LowerCase(page->Name()));
    page->SetParent(report);
    auto* band = new TrptMasterData(report);
    band->SetName(NewNamesFree(gen, used));
    band->SetParent(page);
    r.Bands.push_back(band);
    const int objects = static_cast<int>(gen() % 40);
    for (int i = 0; i < objects; ++i) {
      TrptComponent* c = NewNamesMake(report, static_cast<int>(gen() % 4));
      c->SetName(NewNamesFree(gen, used));
      c->SetParent(band);
    }
  }
  // The objects to place, unnamed; bands with named objects on them, whose names no placed
  // object can be given while they wait (the report's owner already holds them): a letter after
  // the number.
  const int placed = 1 + static_cast<int>(gen() % 30);
  for (int i = 0; i < placed; ++i) {
    TrptComponent* c = NewNamesMake(report, static_cast<int>(gen() % 5));
    c->SetParent(nullptr);  // made with the report as its owner, it hangs below it until placed
    if (c->IsBand()) {
      const int on = static_cast<int>(gen() % 4);
      for (int k = 0; k < on; ++k) {
        TrptComponent* o = NewNamesMake(report, static_cast<int>(gen() % 4));
        std::string name;
        do name = NewNamesFree(gen, used) + "x";
        while (!used.insert(LowerCase(name)).second);
        o->SetName(name);
        o->SetParent(c);
      }
    }
    r.Placed.push_back(c);
    r.PlacedParent.push_back(c->IsBand() ? r.Bands[0]->Parent() : r.Bands[gen() % r.Bands.size()]);
  }
  return r;
}

std::vector<std::string> NewNamesOf(TrptReport* Report) {
  std::vector<std::string> names;
  for (TrptComponent* c : Report->GetAllObjects()) names.push_back(c->Name());
  return names;
}

}  // namespace

TEST(RptNewNames, APlacementOfManyNamesAsOneObjectAtATime) {
  for (unsigned seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TNewNamesReport each = NewNamesReport(seed), together = NewNamesReport(seed);
    ASSERT_EQ(NewNamesOf(each.Report.get()), NewNamesOf(together.Report.get()));
    TrptNewNames names;
    for (size_t i = 0; i < each.Placed.size(); ++i) {
      each.Placed[i]->SetParent(each.PlacedParent[i]);
      each.Placed[i]->MakeUniqueName();
      together.Placed[i]->SetParent(together.PlacedParent[i]);
      names.Give(together.Placed[i]);
      ASSERT_EQ(together.Placed[i]->Name(), each.Placed[i]->Name()) << "object " << i;
    }
    EXPECT_EQ(NewNamesOf(together.Report.get()), NewNamesOf(each.Report.get()));
  }
}

// One object placed alone (the palette, a new page) is named as MakeUniqueName names it.
TEST(RptNewNames, OneObjectAlone) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TNewNamesReport each = NewNamesReport(seed), alone = NewNamesReport(seed);
    each.Placed[0]->SetParent(each.PlacedParent[0]);
    each.Placed[0]->MakeUniqueName();
    alone.Placed[0]->SetParent(alone.PlacedParent[0]);
    rptGiveNewName(alone.Placed[0]);
    EXPECT_EQ(alone.Placed[0]->Name(), each.Placed[0]->Name());
  }
}
