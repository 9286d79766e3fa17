// Freeing a band, a page or a band's objects when they are many: the children go first to last,
// each heard of by the objects that asked to hear of it while its parent lists just the children
// not gone yet, and the work done is linear in their count (counted in notifications: each
// removal was told to every object the report owns, and each child was taken from the front of
// its parent's list).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/component.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptview.h"

namespace {

// What the objects of a case saw: notifications received, the objects freed (by number) in
// order, and what went wrong with the parent's list when a watcher heard of a removal.
struct TFreeingLog {
  long Notifications = 0;
  std::vector<int> Freed;
  TrptComponent* WatchedParent = nullptr;  // the parent whose children are freed
  size_t WatchedCount = 0;                 // how many children it had
  int Heard = 0;                           // removals heard by watchers
  std::string Fault;
};

// A text object that counts its notifications, notes when it is freed and, when the object it
// flows to goes, checks the parent of that object.
class TFreeingMemo : public TrptMemoView {
public:
  TFreeingMemo(TComponent* AOwner, TFreeingLog* Log, int Number) : TrptMemoView(AOwner), FLog(Log), FNumber(Number) {}
  ~TFreeingMemo() override { FLog->Freed.push_back(FNumber); }
  void Notification(TComponent* AComponent, TOperation Operation) override {
    ++FLog->Notifications;
    if (Operation == opRemove && AComponent && AComponent == FlowTo() && FLog->WatchedParent) {
      ++FLog->Heard;
      const std::vector<TrptComponent*>& kids = FLog->WatchedParent->Objects;
      // The one going is out of the list, and so is every one freed before it; the rest are in.
      if (kids.size() != FLog->WatchedCount - FLog->Freed.size() && FLog->Fault.empty())
        FLog->Fault = "the parent lists " + std::to_string(kids.size()) + " children after " +
                      std::to_string(FLog->Freed.size()) + " of " + std::to_string(FLog->WatchedCount) + " went";
      if (std::find(kids.begin(), kids.end(), AComponent) != kids.end() && FLog->Fault.empty())
        FLog->Fault = "the parent still lists the object going";
    }
    TrptMemoView::Notification(AComponent, Operation);
  }

private:
  TFreeingLog* FLog;
  int FNumber;
};

enum TFreeingRoute { frDeleteBand, frClearBand, frDeletePage };

}  // namespace

// Ten thousand objects on a band, as many on another page's band, one in a hundred of which
// flows to an object of the first band: freeing the first band's objects (the band, its page, or
// its Clear) frees them first to last, tells each watcher as its object goes (with the parent's
// list holding just the objects not gone yet) and tells nobody else of each removal.
TEST(RptFreeing, ManyObjectsGoFirstToLastInLinearWork) {
  const int n = 10000;
  const struct {
    TFreeingRoute Route;
    const char* Name;
  } cases[] = {{frDeleteBand, "delete the band"}, {frClearBand, "clear the band"}, {frDeletePage, "delete the page"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFreeingLog log;
    auto report = std::make_unique<TrptReport>(nullptr);
    auto* page = new TrptReportPage(report.get());
    page->SetParent(report.get());
    auto* band = new TrptMasterData(report.get());
    band->SetParent(page);
    auto* other = new TrptReportPage(report.get());
    other->SetParent(report.get());
    auto* watchers = new TrptMasterData(report.get());
    watchers->SetParent(other);
    std::vector<TFreeingMemo*> objects;
    for (int i = 0; i < n; ++i) {
      objects.push_back(new TFreeingMemo(report.get(), &log, i));
      objects.back()->SetParent(band);
    }
    int watching = 0;
    for (int i = 0; i < n; ++i) {
      auto* w = new TFreeingMemo(report.get(), &log, n + i);
      w->SetParent(watchers);
      if (i % 100 == 0) {
        w->SetFlowTo(objects[static_cast<size_t>(i)]);
        ++watching;
      }
    }
    log.WatchedParent = band;
    log.WatchedCount = static_cast<size_t>(n);
    log.Notifications = 0;
    switch (c.Route) {
      case frDeleteBand: delete band; break;
      case frClearBand: band->Clear(); break;
      case frDeletePage: delete page; break;
    }
    ASSERT_EQ(log.Freed.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) ASSERT_EQ(log.Freed[static_cast<size_t>(i)], i) << "freed out of order";
    EXPECT_EQ(log.Heard, watching);
    EXPECT_EQ(log.Fault, "");
    for (TrptComponent* w : watchers->Objects) EXPECT_EQ(static_cast<TFreeingMemo*>(w)->FlowTo(), nullptr);
    // The band's or page's own removal is told to every object left (one each), the watchers
    // hear of their objects: linear, where every removal told to everyone made n * n.
    EXPECT_LE(log.Notifications, 2L * n) << "notifications for freeing " << n << " objects";
    if (c.Route == frClearBand) {
      EXPECT_TRUE(band->Objects.empty());
    }
    log.WatchedParent = nullptr;
    report.reset();
    EXPECT_EQ(log.Freed.size(), static_cast<size_t>(2 * n));
  }
}
