// The row of a property's limits is found by name in any letter case, the most derived class's
// row first: for every row's name, written three ways, on objects of every kind the rows name,
// the row found is the one a walk through the whole table finds.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "report/core/rptbands.h"
#include "report/core/rptbarcodeview.h"
#include "report/core/rptclass.h"
#include "report/core/rptlimits.h"
#include "report/core/rptview.h"

namespace {

// The table walked row by row: the row of the most derived class wins, the first of equals.
const TrptValueLimit* LimitsIndexWalked(const TObject* Obj, const std::string& Name) {
  size_t count = 0;
  const TrptValueLimit* rows = rptValueLimits(count);
  const TrptValueLimit* best = nullptr;
  int bestDepth = -1;
  for (size_t i = 0; i < count; ++i) {
    if (!SameText(Name, rows[i].Name) || !Obj->InheritsFrom(rows[i].Class)) continue;
    int depth = 0;
    for (TClass c = rows[i].Class; c; c = c->Parent) ++depth;
    if (depth > bestDepth) {
      best = &rows[i];
      bestDepth = depth;
    }
  }
  return best;
}

}  // namespace

TEST(RptLimitsIndex, RowsFoundAreThoseOfTheWholeTable) {
  TrptReport report(nullptr);
  std::vector<TComponent*> objects = {new TrptMemoView(&report),   new TrptLineView(&report),
                                      new TrptShapeView(&report),  new TrptPictureView(&report),
                                      new TrptBarCodeView(&report), new TrptMasterData(&report),
                                      new TrptReportPage(&report),  new TrptPageHeader(&report)};
  objects.push_back(&report);
  size_t count = 0;
  const TrptValueLimit* rows = rptValueLimits(count);
  ASSERT_GT(count, 10u);
  int found = 0;
  for (size_t i = 0; i < count; ++i) {
    std::string lower = rows[i].Name, upper = rows[i].Name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& name : {std::string(rows[i].Name), lower, upper, std::string(rows[i].Name) + "x"})
      for (const TComponent* o : objects) {
        const TrptValueLimit* want = LimitsIndexWalked(o, name);
        EXPECT_EQ(rptFindValueLimit(o, name), want) << name << " of " << o->ClassName();
        found += want != nullptr;
      }
  }
  EXPECT_GT(found, static_cast<int>(count));
  EXPECT_EQ(rptFindValueLimit(nullptr, rows[0].Name), nullptr);
  EXPECT_EQ(rptFindValueLimit(objects[0], ""), nullptr);
}
