// The abstract services' shared parts, the export-filter registry and the export protocol.
#include "report/core/rptservices.h"

#include <algorithm>
#include <exception>

#include "platform/rtl/typinfo.h"
#include "report/core/rptclass.h"
#include "report/core/rptlimits.h"
#include "report/core/rptoptions.h"
#include "report/core/rptutils.h"

// Implements the small shared parts of the abstract services and drives an export from start to
// end. An ordinary export filter enters a process-wide registry in its constructor and leaves it
// in its destructor, so the registry holds plain pointers and owns none of them. The export
// function takes a filter and a list of pages, calls the filter's virtual methods in a fixed
// order, and uses the filter's Failed flag to carry the outcome between itself and the filter.
ORV_CLASS_IMPL(TrptCustomEngine, TPersistent)
ORV_CLASS_IMPL(TrptCustomOutline, TPersistent)
ORV_CLASS_IMPL(TrptCustomPreviewPages, TObject)
ORV_CLASS_IMPL(TrptCustomPreview, TCustomControl)
ORV_CLASS_IMPL(TrptCustomDesigner, TForm)
ORV_CLASS_IMPL(TrptCustomExportFilter, TComponent)
ORV_CLASS_IMPL(TrptCustomWizard, TComponent)

TrptCustomEngine::TrptCustomEngine(TrptReport* AReport) : Report(AReport) {}
TrptCustomEngine::~TrptCustomEngine() = default;

void TrptCustomEngine::Publish(TPublisher<TrptCustomEngine>& P) {
  P.Prop("CurColumn", &TrptCustomEngine::CurColumn);
  P.Prop("CurVColumn", &TrptCustomEngine::CurVColumn);
  P.Prop("CurX", &TrptCustomEngine::CurX);
  P.Prop("CurY", &TrptCustomEngine::CurY);
  P.Prop("DoublePass", &TrptCustomEngine::DoublePass);
  P.Prop("FinalPass", &TrptCustomEngine::FinalPass);
  P.Prop("PageHeight", &TrptCustomEngine::PageHeight);
  P.Prop("PageWidth", &TrptCustomEngine::PageWidth);
  P.Prop("StartDate", &TrptCustomEngine::StartDate).Type("TDateTime");
  P.Prop("StartTime", &TrptCustomEngine::StartTime).Type("TDateTime");
  P.Prop("TotalPages", &TrptCustomEngine::TotalPages);
}

// Only raises a flag and returns at once; the export loop below reads the same flag before each
// page.
void TrptCustomEngine::StopReport() {
  if (Report) Report->SetTerminated(true);
}

bool TrptCustomEngine::DoublePass() const { return Report && Report->EngineOptions()->DoublePass; }

TrptCustomEngine* TrptCustomOutline::Engine() const { return PreviewPages ? PreviewPages->Engine : nullptr; }

TrptCustomPreviewPages::~TrptCustomPreviewPages() = default;

TrptCustomDesigner::TrptCustomDesigner(TComponent* AOwner, TrptReport* AReport, bool APreviewDesigner)
    : TForm(AOwner), Report(AReport), IsPreviewDesigner(APreviewDesigner) {}

// The flag travels one way: true also marks the report, while false clears the designer's own flag
// and leaves the report's as it was.
void TrptCustomDesigner::SetModified(bool Value) {
  Modified = Value;
  if (Value && Report) Report->Modified = true;
}

// An empty refusal text means there is room. Without a report there is nothing to count, so the
// answer is true.
bool TrptCustomDesigner::CheckObjectRoom(int64_t Adding) {
  if (!Report) return true;
  const std::string refusal = rptObjectRoomRefusal(rptObjectCount(Report), Adding);
  if (refusal.empty()) return true;
  rptShowError(refusal);
  return false;
}

// ---- Export filters ----

TrptCustomExportFilter::TrptCustomExportFilter(TComponent* AOwner) : TComponent(AOwner) {
  rptExportFilterRegistry().Register(this);
}

TrptCustomExportFilter::TrptCustomExportFilter(TUnregistered) : TComponent(nullptr), FUnregistered(true) {}

// Must mirror the constructor used, or the registry would keep a pointer to a destroyed filter.
TrptCustomExportFilter::~TrptCustomExportFilter() {
  if (!FUnregistered) rptExportFilterRegistry().Unregister(this);
}

void TrptCustomExportFilter::Publish(TPublisher<TrptCustomExportFilter>& P) {
  P.Prop("ExportNotPrintable", &TrptCustomExportFilter::ExportNotPrintable).Default(false);
  P.Prop("FileName", &TrptCustomExportFilter::FileName);
  P.Prop("ShowDialog", &TrptCustomExportFilter::ShowDialog).Default(true);
  P.Prop("UseFileCache", &TrptCustomExportFilter::UseFileCache);
  P.Prop("DefaultPath", &TrptCustomExportFilter::DefaultPath);
}

// An owner that is not a designer leaves both Designer and Report null.
TrptCustomWizard::TrptCustomWizard(TComponent* AOwner) : TComponent(AOwner) {
  Designer = dynamic_cast<TrptCustomDesigner*>(AOwner);
  if (Designer) Report = Designer->Report;
}

int TrptExportFilterCollection::IndexOf(TrptCustomExportFilter* Filter) const {
  auto it = std::find(FFilters.begin(), FFilters.end(), Filter);
  return it == FFilters.end() ? -1 : static_cast<int>(it - FFilters.begin());
}

void TrptExportFilterCollection::Register(TrptCustomExportFilter* Filter) {
  if (IndexOf(Filter) < 0) FFilters.push_back(Filter);
}

void TrptExportFilterCollection::Unregister(TrptCustomExportFilter* Filter) {
  FFilters.erase(std::remove(FFilters.begin(), FFilters.end(), Filter), FFilters.end());
}

// Created on first use. A registering filter calls this inside its own constructor, so even a
// static filter is destroyed before the registry.
TrptExportFilterCollection& rptExportFilterRegistry() {
  static TrptExportFilterCollection registry;
  return registry;
}

bool rptRunExportFilter(TrptCustomExportFilter* Filter, TrptReport* Report,
                        const std::vector<TrptPage*>& Pages) {
  Filter->Report = Report;
  Filter->Failed = false;
  // A filter that declines here gets no Finish call.
  if (!Filter->Start()) return false;
  std::exception_ptr failure;
  try {
    for (size_t i = 0; i < Pages.size(); ++i) {
      // Tested between pages, so a started page is completed. Stopping here leaves Failed alone,
      // and Finish still runs.
      if (Report && Report->Terminated()) break;
      TrptPage* page = Pages[i];
      int index = static_cast<int>(i);
      Filter->StartPage(page, index);
      try {
        // Walks a copy of the list, so the loop's iterators survive a change to the page's
        // objects.
        for (TrptComponent* obj : std::vector<TrptComponent*>(page->GetAllObjects())) Filter->ExportObject(obj);
      } catch (...) {
        // Set before FinishPage so that the filter can see the failure there.
        Filter->Failed = true;
        Filter->FinishPage(page, index);
        throw;
      }
      Filter->FinishPage(page, index);
      if (Report) Report->DoProgress(ptExporting, index + 1);
    }
  } catch (...) {
    failure = std::current_exception();
    Filter->Failed = true;
  }
  // The exception is held until Finish has run, then passed on to the caller.
  Filter->Finish();
  if (failure) std::rethrow_exception(failure);
  return !Filter->Failed;
}
