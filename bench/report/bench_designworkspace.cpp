// The design surface's speed: repainting a page of 500 objects (the paint message of the
// surface window, page, grid, bands, objects and selection marks), and moving a selection of
// 100 objects by one grid step with the mouse (press, one step, release with band stacking),
// with and without the repaint that follows.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/rtl/strings.h"
#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptview.h"
#include "report/designer/rptdesignworkspace.h"

namespace {

// Gives the benchmark the surface's mouse handlers.
class BenchWorkspace : public TrptDesignerWorkspace {
public:
  using TrptDesignerWorkspace::TrptDesignerWorkspace;
  using TrptDesignerWorkspace::MouseDown;
  using TrptDesignerWorkspace::MouseMove;
  using TrptDesignerWorkspace::MouseUp;
};

struct BenchSurface {
  std::unique_ptr<TrptReport> Report = std::make_unique<TrptReport>(nullptr);
  std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
  BenchWorkspace* Ws = nullptr;
  TrptReportPage* Page = nullptr;

  // Ten bands of 50 text objects each (ten rows of five), on an A4 page with band captions.
  BenchSurface() {
    Page = new TrptReportPage(Report.get());
    Page->SetParent(Report.get());
    Page->SetName("Page1");
    for (int b = 0; b < 10; ++b) {
      TrptBand* band = b == 0 ? static_cast<TrptBand*>(new TrptPageHeader(Report.get()))
                              : static_cast<TrptBand*>(new TrptMasterData(Report.get()));
      band->SetParent(Page);
      band->SetName("Band" + IntToStr(b + 1));
      band->SetBounds(0, b * 120, 718, 95);
      for (int i = 0; i < 50; ++i) {
        auto* m = new TrptMemoView(Report.get());
        m->SetParent(band);
        m->SetName("Memo" + IntToStr(b * 50 + i + 1));
        m->SetBounds((i % 5) * 140 + 4, (i / 5) * 9, 130, 8);
        m->SetText("Text " + IntToStr(b * 50 + i + 1));
      }
    }
    Form->SetBounds(0, 0, 900, 1200);
    auto* box = new TScrollBox(Form.get());
    box->SetParent(Form.get());
    box->SetAlign(alClient);
    Ws = new BenchWorkspace(Form.get());
    Ws->SetParent(box);
    Ws->Page = Page;
    for (TrptComponent* c : Page->GetAllObjects()) Ws->Objects->push_back(c);
    Ws->SelectedObjects->assign({Page});
    Ws->SetShowBandCaptions(true);
    Ws->SetOrigin(POINT{10, 10});
    Ws->SetPageDimensions(794, 1123, RECT{38, 38, 38, 38});
    Form->Show();
    Application()->ProcessMessages();
  }
  void Repaint() {
    InvalidateRect(Ws->Handle(), nullptr, FALSE);
    UpdateWindow(Ws->Handle());
  }
};

void BM_RepaintPageOf500Objects(benchmark::State& State) {
  BenchSurface s;
  // A selection of 100 objects, so the handles are drawn too.
  s.Ws->SelectedObjects->clear();
  for (TrptComponent* c : *s.Ws->Objects)
    if (!c->IsBand() && s.Ws->SelectedObjects->size() < 100) s.Ws->SelectedObjects->push_back(c);
  for (auto _ : State) s.Repaint();
  State.counters["objects"] = static_cast<double>(s.Ws->Objects->size() - 10);
}
BENCHMARK(BM_RepaintPageOf500Objects)->Unit(benchmark::kMillisecond);

void MoveSelectionByOneStep(benchmark::State& State, bool WithRepaint) {
  BenchSurface s;
  s.Ws->SelectedObjects->clear();
  for (TrptComponent* c : *s.Ws->Objects)
    if (!c->IsBand() && s.Ws->SelectedObjects->size() < 100) s.Ws->SelectedObjects->push_back(c);
  TrptComponent* first = (*s.Ws->SelectedObjects)[0];
  int dir = 1;
  for (auto _ : State) {
    const double step = static_cast<double>(s.Ws->GridX);
    int x = static_cast<int>(first->GetAbsLeft() + 3), y = static_cast<int>(first->GetAbsTop() + 3);
    int x2 = static_cast<int>(x + dir * step + 0.5);
    s.Ws->MouseMove(TShiftState(), x, y);
    s.Ws->MouseDown(mbLeft, TShiftState{ssLeft}, x, y);
    s.Ws->MouseMove(TShiftState{ssLeft}, x2, y);
    s.Ws->MouseUp(mbLeft, TShiftState(), x2, y);
    if (WithRepaint) s.Repaint();
    dir = -dir;
  }
}
void BM_Move100ObjectsOneGridStep(benchmark::State& State) { MoveSelectionByOneStep(State, false); }
void BM_Move100ObjectsOneGridStepAndRepaint(benchmark::State& State) { MoveSelectionByOneStep(State, true); }
BENCHMARK(BM_Move100ObjectsOneGridStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Move100ObjectsOneGridStepAndRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
