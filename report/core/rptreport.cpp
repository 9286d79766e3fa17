// TrptReport: creation and reset, loading and saving, preparation, showing, printing, exporting,
// designing, progress and event dispatch. The script side is in rptscript.cpp.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "platform/rtl/filereplace.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/filer.h"
#include "platform/rtl/inifiles.h"
#include "platform/rtl/registry.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/threads.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "report/core/rptclass.h"
#include "report/core/rptbands.h"
#include "report/core/rptgifgraphic.h"
#include "report/core/rptengine.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/core/rptdataset.h"
#include "report/core/rptbarcodeview.h"
#include "report/core/rptdbset.h"
#include "report/core/rptdmp.h"
#include "report/core/rptgradient.h"
#include "report/core/rptlimits.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/core/rptscript.h"
#include "report/core/rptservices.h"
#include "report/core/rptstyles.h"
#include "report/core/rptutils.h"
#include "report/core/rptvariables.h"
#include "report/core/rptxmlserializer.h"
#include "script/sc_iinterpreter.h"

// Implements the report object, which owns its pages, datasets, variables, styles, options,
// script, engine and prepared pages, and resets, loads, saves, prepares, shows and designs them.
// Preparation runs the script and the engine and gathers failures in one error list, while
// showing, printing and exporting work on the prepared pages. Windows such as the preview,
// designer and progress box are reached through a table of optional service hooks, each tested
// before it is called. When a report thread is set, clearing and loading are passed to the main
// thread and the progress methods return without acting. A report must be constructed before its
// classes can be relied on as registered, because the constructor triggers the registration.
ORV_CLASS_IMPL(TrptReport, TrptComponent)

TrptReportServices& rptServices() {
  // Built on first call, so code that installs a hook during start-up never meets an unconstructed
  // table. All reports share this one instance, and a hook installed here takes effect for each of
  // them.
  static TrptReportServices services;
  return services;
}

// These strings are the names under which the properties are published, so they must stay stable
// even if a member is renamed. Where a setter is given it does more than store the pointer: the
// option setters, for instance, copy the values into the object the report already owns. Datasets,
// variables and styles are collections and go through DefineProperties instead.
void TrptReport::Publish(TPublisher<TrptReport>& P) {
  P.Prop("Version", &TrptReport::Version, &TrptReport::SetVersion);
  P.Prop("DataSet", &TrptReport::DataSet, &TrptReport::SetDataSet);
  P.Prop("DataSetName", &TrptReport::DataSetName, &TrptReport::SetDataSetName);
  P.Prop("DotMatrixReport", &TrptReport::DotMatrixReport);
  P.Prop("EngineOptions", &TrptReport::EngineOptions, &TrptReport::SetEngineOptions);
  P.Prop("IniFile", &TrptReport::IniFile);
  P.Prop("OldStyleProgress", &TrptReport::OldStyleProgress).Default(false);
  P.Prop("Preview", &TrptReport::Preview, &TrptReport::SetPreview);
  P.Prop("PreviewOptions", &TrptReport::PreviewOptions, &TrptReport::SetPreviewOptions);
  P.Prop("PrintOptions", &TrptReport::PrintOptions, &TrptReport::SetPrintOptions);
  P.Prop("ReportOptions", &TrptReport::ReportOptions, &TrptReport::SetReportOptions);
  P.Prop("ScriptLanguage", &TrptReport::ScriptLanguage);
  P.Prop("ScriptText", &TrptReport::ScriptText, &TrptReport::SetScriptText);
  P.Prop("ShowProgress", &TrptReport::ShowProgress).Default(true);
  P.Prop("StoreInDFM", &TrptReport::StoreInDFM).Default(true);
  P.Event("OnAfterPrint", &TrptReport::OnAfterPrint).Type("TrptBeforePrintEvent");
  P.Event("OnBeforePrint", &TrptReport::OnBeforePrint).Type("TrptBeforePrintEvent");
  P.Event("OnBeginDoc", &TrptReport::OnBeginDoc).Type("TNotifyEvent");
  P.Event("OnEndDoc", &TrptReport::OnEndDoc).Type("TNotifyEvent");
  P.Event("OnClickObject", &TrptReport::OnClickObject).Type("TrptClickObjectEvent");
  P.Event("OnGetValue", &TrptReport::OnGetValue).Type("TrptGetValueEvent");
  P.Event("OnManualBuild", &TrptReport::OnManualBuild).Type("TrptManualBuildEvent");
  P.Event("OnMouseOverObject", &TrptReport::OnMouseOverObject).Type("TrptMouseOverObjectEvent");
  P.Event("OnPrintReport", &TrptReport::OnPrintReport).Type("TNotifyEvent");
  P.Event("OnAfterPrintReport", &TrptReport::OnAfterPrintReport).Type("TNotifyEvent");
  P.Event("OnProgressStart", &TrptReport::OnProgressStart).Type("TrptProgressEvent");
  P.Event("OnProgress", &TrptReport::OnProgress).Type("TrptProgressEvent");
  P.Event("OnProgressStop", &TrptReport::OnProgressStop).Type("TrptProgressEvent");
  // These three are published as plain values, not as program callbacks: they belong to the
  // report's content, and ResetReport empties them, whereas it leaves the callbacks above
  // attached.
  P.Prop("OnRunDialogs", &TrptReport::OnRunDialogs).Type("TrptNotifyEvent");
  P.Prop("OnStartReport", &TrptReport::OnStartReport).Type("TrptNotifyEvent");
  P.Prop("OnStopReport", &TrptReport::OnStopReport).Type("TrptNotifyEvent");
  P.Event("OnUserFunction", &TrptReport::OnUserFunction).Type("TrptUserFunctionEvent");
}

// Order matters here. Class registration comes first because it may install the engine factory
// used near the end; the expression cache takes a raw pointer to the script, so the script must
// exist before it; and Clear comes last because ResetReport touches nearly every part created
// above it.
TrptReport::TrptReport(TComponent* AOwner) : TrptComponent(AOwner) {
  rptRegisterReportClasses();
  FDataSets = std::make_unique<TrptReportDataSets>(this);
  FVariables = std::make_unique<TrptVariables>();
  FScript = std::make_unique<TscScript>(nullptr);
  FScript->Parent = scGlobalScript();
  FScript->ExtendedIdentChars = true;
  FEngineOptions = std::make_unique<TrptEngineOptions>();
  FPreviewOptions = std::make_unique<TrptPreviewOptions>();
  FPrintOptions = std::make_unique<TrptPrintOptions>();
  FReportOptions = std::make_unique<TrptReportOptions>(this);
  IniFile = "\\Software\\Rede Vivedad";
  FScriptText = std::make_unique<TStringList>();
  FExpressionCache = std::make_unique<TrptExpressionCache>(FScript.get());
  FErrors = std::make_unique<TStringList>();
  // Sorted with duplicates ignored, so an error that recurs for many objects is kept once. The
  // list is therefore in sorted order, not in the order the errors happened.
  FErrors->SetSorted(true);
  FErrors->SetDuplicates(dupIgnore);
  FLoadLog = std::make_unique<TStringList>();
  FStyles = std::make_unique<TrptStyles>(this);
  FSysVariables = std::make_unique<TStringList>();
  // Without a factory both pointers stay unset, which is why later code tests FEngine and
  // FPreviewPages before using them.
  if (rptServices().CreateEngine) rptServices().CreateEngine(this, FEngine, FPreviewPages);
  Clear();
}

TrptReport::~TrptReport() {
  // Detached first, so that the preview no longer points at this report or at the prepared pages
  // deleted below.
  SetPreview(nullptr);
  // The children go while the report's own parts still exist (datasets leave DataSets).
  DropObjects();
  // Frees what is left among the owned components, such as the timer made by ShowReport. Their
  // removal still comes through Notification, which reads FDataSets, so this cannot wait for the
  // members' own destruction.
  DestroyComponents();
  delete FPreviewPages;
  delete FEngine;
  FScript->ClearItems(this);
}

// Tells whether a report thread has been assigned in the engine options; it does not look at which
// thread is calling.
bool TrptReport::IsWorkerThread() const { return FEngineOptions->ReportThread != nullptr; }

void TrptReport::SetSysVariables() {
  FSysVariables->Clear();
  for (const char* n : {"Date", "Time", "Page", "Page#", "TotalPages", "TotalPages#", "Line", "Line#"})
    FSysVariables->Add(n);
}

// Frees the child objects with FDroppingObjects raised, which lets Notification skip telling every
// object about every removal. The local guard lowers the flag even if clearing throws; a flag left
// up would silence later single removals.
void TrptReport::DropObjects() {
  FDroppingObjects = true;
  struct Done {
    bool& Flag;
    ~Done() { Flag = false; }
  } done{FDroppingObjects};
  TrptComponent::Clear();
}

// Returns the report to an empty state with a minimal script. Objects go before the collections,
// since they may still refer to datasets or styles while being freed. The error list, IniFile, the
// progress flags and the attached preview are not reset here.
void TrptReport::ResetReport() {
  DropObjects();
  Unknown.reset();
  FDataSets->Clear();
  FVariables->Clear();
  FEngineOptions->Clear();
  FPreviewOptions->Clear();
  FPrintOptions->Clear();
  FReportOptions->Clear();
  FStyles->Clear();
  // Written directly, not through SetDataSet, as there is no dataset to subscribe to; the cached
  // name must go too, or DataSetName would go on returning it.
  FDataSet = nullptr;
  FDataSetName.clear();
  DotMatrixReport = false;
  ScriptLanguage = "PascalScript";
  FScriptText->Clear();
  // An empty main block, so a new report starts with a script that has a body to fill in.
  FScriptText->Add("begin");
  FScriptText->Add("");
  FScriptText->Add("end.");
  SetSysVariables();
  OnRunDialogs.clear();
  OnStartReport.clear();
  OnStopReport.clear();
}

// With a report thread set, the reset runs through Synchronize on the main thread, and the caller
// waits until it is done.
void TrptReport::Clear() {
  if (IsWorkerThread())
    TThread::Synchronize(nullptr, [this] { ResetReport(); });
  else
    ResetReport();
}

std::string TrptReport::GetKindCaption() const { return rptGet("obReport"); }

// Throws EListError for an index below 0 or at PageCount and beyond. The result can still be null
// if the object at that position is not a page.
TrptPage* TrptReport::PageAt(int Index) const {
  if (Index < 0 || Index >= PageCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return dynamic_cast<TrptPage*>(Objects[static_cast<size_t>(Index)]);
}

void TrptReport::AddError(const std::string& Text) { FErrors->Add(Text); }

// ---- Options and collections ----

void TrptReport::SetEngineOptions(TrptEngineOptions* Value) { FEngineOptions->Assign(Value); }
void TrptReport::SetPreviewOptions(TrptPreviewOptions* Value) { FPreviewOptions->Assign(Value); }
void TrptReport::SetPrintOptions(TrptPrintOptions* Value) { FPrintOptions->Assign(Value); }
void TrptReport::SetReportOptions(TrptReportOptions* Value) { FReportOptions->Assign(Value); }
void TrptReport::SetScriptText(TStrings* Value) { FScriptText->Assign(Value); }

void TrptReport::SetStyles(TrptStyles* Value) {
  // Null means no styles at all: the collection is emptied and Apply is not run. Otherwise the
  // styles are copied first and then applied, so Apply works with the new definitions.
  if (!Value) {
    FStyles->Clear();
    return;
  }
  FStyles->Assign(Value);
  FStyles->Apply();
}

void TrptReport::DefineProperties(TFiler* Filer) {
  TrptComponent::DefineProperties(Filer);
  // Each collection is read and written by a pair of callbacks under a fixed name. The last
  // argument says whether there is anything to store, so an empty collection leaves no entry. The
  // callbacks hold raw pointers to collections that this report owns.
  auto define = [this, Filer](const char* Name, TCollection* C) {
    Filer->DefineProperty(
        Name, [this, C, Name](TReader* R) { rptReadItemCollection(C, R, this, Name); },
        [this, C](TWriter* W) { rptWriteItemCollection(C, W, this); }, C->Count() > 0);
  };
  define("Datasets", FDataSets.get());
  define("Variables", FVariables.get());
  define("Style", FStyles.get());
}

// ---- Datasets ----

void TrptReport::SetDataSet(TrptDataSet* Value) {
  FDataSet = Value;
  // The name is kept beside the pointer, so DataSetName can still answer after Notification has
  // set the pointer to null because the dataset was destroyed.
  FDataSetName = Value ? Value->UserName() : std::string();
  // The dataset may belong to another owner, so the report asks to be told of its destruction;
  // otherwise FDataSet could be left dangling.
  if (Value) Value->FreeNotification(this);
}

// The live dataset's name wins over the stored one, so a dataset renamed after it was assigned is
// reported under its current name.
std::string TrptReport::DataSetName() const { return FDataSet ? FDataSet->UserName() : FDataSetName; }

void TrptReport::SetDataSetName(const std::string& Value) {
  // The name is stored even when no dataset is found for it, so an unresolved reference is not
  // lost: DataSetName then returns this text.
  FDataSetName = Value;
  FDataSet = rptFindDataSet(FDataSet, Value, this);
  if (FDataSet) FDataSet->FreeNotification(this);
}

// Gives an empty string for null, the dataset's name if it is in this report's list, and otherwise
// a resource text in place of the name. Callers should not treat the result as a key without
// checking for that last case.
std::string TrptReport::DataSetUserName(TrptDataSet* D) {
  if (!D) return std::string();
  if (FDataSets->Find(D)) return D->UserName();
  return rptGet("clDSNotIncl");
}

// Compares names without regard to case and returns the first match in list order, or null.
// Entries whose dataset is not resolved are passed over.
TrptDataSet* TrptReport::GetDataset(const std::string& Alias) {
  for (int i = 0; i < FDataSets->Count(); ++i) {
    TrptDataSet* d = FDataSets->Items(i)->DataSet();
    if (d && SameText(d->UserName(), Alias)) return d;
  }
  return nullptr;
}

// Splits a reference at the first dot followed by a quote. For Customers."Name" that is position
// 9: the text before it is looked up with GetDataset, the rest is "Name" with its quotes, six
// characters, and dropping the first and last leaves Name. Without such a pair both outputs stay
// empty; with an unknown alias the dataset is null but the field is still filled in.
void TrptReport::SplitFieldReference(const std::string& Text, TrptDataSet*& ADataSet, std::string& Field) {
  ADataSet = nullptr;
  Field.clear();
  size_t p = Text.find(".\"");
  if (p == std::string::npos) return;
  ADataSet = GetDataset(Text.substr(0, p));
  std::string rest = Text.substr(p + 1);
  Field = rest.size() >= 2 ? rest.substr(1, rest.size() - 2) : std::string();
}

// Replaces the list's content. Each name carries its dataset pointer as the attached object, and
// the dataset still belongs to its own owner. Unresolved entries are skipped, and user datasets
// too on request.
void TrptReport::ListDataSets(TStrings* List, bool OmitUserDataSets) {
  List->Clear();
  for (int i = 0; i < FDataSets->Count(); ++i) {
    TrptDataSet* d = FDataSets->Items(i)->DataSet();
    if (!d) continue;
    if (OmitUserDataSets && dynamic_cast<TrptUserDataSet*>(d)) continue;
    List->AddObject(d->UserName(), d);
  }
}

void TrptReport::ValidateRename(TComponent* AComponent, const std::string& CurName, const std::string& NewName) {
  // While the report is read its reader knows every name it owns (see TrptXMLSerializer).
  if (!CurrentSerializer || !CurrentSerializer->KeepsNamesOf(this)) {
    TrptComponent::ValidateRename(AComponent, CurName, NewName);
    return;
  }
  // Clearing a name, or changing only its letter case, cannot clash with another component, so the
  // lookup is skipped.
  if (!AComponent || NewName.empty() || SameText(CurName, NewName)) return;
  // Finding the component itself under the new name is not a clash; only a different holder of the
  // name is refused.
  const TComponent* other = CurrentSerializer->NamedComponent(NewName);
  if (other && other != AComponent) throw EComponentError("A component named " + NewName + " already exists");
}

// Runs in two stages: first it decides how far the news is passed on to the child objects, then,
// for a removal, it drops the report's own references to the component, whichever way the first
// stage went.
void TrptReport::Notification(TComponent* AComponent, TOperation Operation) {
  // The report owns every object it holds, and none of them has anything to do when another
  // is made: telling each of them of each new one made reading a file of ten thousand objects
  // take seconds (time growing as the count squared).
  if (Operation == opInsert) return;
  if (Operation == opRemove && (FDroppingObjects || FFreeingChildren > 0)) {
    // The whole object tree goes (the report is cleared or freed), or a whole subtree (a page or
    // band freed with everything on it): the objects that could point at the one removed go
    // with it or asked to be told (FreeNotification: they are, as it goes), and telling every
    // object of every removal made clearing ten thousand objects (each reload of an undo step)
    // or freeing a band of them take seconds.
    if (AComponent) RemoveFreeNotification(AComponent);
  } else {
    TrptComponent::Notification(AComponent, Operation);
  }
  if (Operation != opRemove) return;
  // The component may already be past its own destructor: compare addresses only.
  if (static_cast<TComponent*>(FDataSet) == AComponent) FDataSet = nullptr;
  bool wasDataSet = false;
  // Walks backwards because Delete shifts the later entries down; going forwards would skip the
  // entry after each deleted one.
  for (int i = FDataSets->Count() - 1; i >= 0; --i)
    if (static_cast<TComponent*>(FDataSets->Items(i)->DataSet()) == AComponent) {
      FDataSets->Delete(i);
      wasDataSet = true;
    }
  // The designer's tree is refreshed once after the loop, when the list no longer holds the
  // removed dataset.
  if (wasDataSet && Designer) Designer->RefreshDataTree();
  if (static_cast<TComponent*>(FPreview) == AComponent) FPreview = nullptr;
}

// Null detaches the current preview and clears its links to this report. A new preview is linked
// to the report and its prepared pages before Reinitialize, so that it starts from the right
// pages.
void TrptReport::SetPreview(TrptCustomPreview* Value) {
  if (FPreview && !Value) {
    FPreview->Report = nullptr;
    FPreview->PreviewPages = nullptr;
    PreviewFormOpen = false;
  }
  FPreview = Value;
  if (Value) {
    Value->FreeNotification(this);
    Value->Report = this;
    Value->PreviewPages = FPreviewPages;
    Value->Reinitialize();
  }
}

// ---- Loading and saving ----

namespace {
// Moves each byte by Delta, wrapping within 0 to 255. Saving uses -10 and loading +10, so the two
// must stay opposite. Adding 256 keeps the sum from going negative before the remainder: byte 5
// becomes (5 - 10 + 256) % 256 = 251, and on loading (251 + 10 + 256) % 256 = 5 again.
std::string ShiftPassword(const std::string& S, int Delta) {
  std::string r = S;
  for (char& c : r) c = static_cast<char>((static_cast<unsigned char>(c) + Delta + 256) % 256);
  return r;
}
}  // namespace

// Reads a report while keeping the settings that belong to the running program. Those are copied
// beforehand and put back afterwards, even if reading fails; the failure is held and thrown again
// only at the end. Errors from an earlier load or preparation are discarded first.
void TrptReport::LoadFromStream(TStream* Stream) {
  FErrors->Clear();
  // Taken before reading; it marks a load of the report's own saved state, for which no notice
  // about a newer file version is shown.
  const bool ownState = TrptOwnStateRead::Active();
  TrptEngineOptions engine;
  engine.Assign(FEngineOptions.get());
  TrptPreviewOptions preview;
  preview.Assign(FPreviewOptions.get());
  std::string iniFile = IniFile;
  TrptCustomPreview* attached = FPreview;
  bool oldStyle = OldStyleProgress, showProgress = ShowProgress, storeInDFM = StoreInDFM;

  std::exception_ptr failure;
  try {
    if (IsWorkerThread())
      TThread::Synchronize(nullptr, [this, Stream] { TrptComponent::LoadFromStream(Stream); });
    else
      TrptComponent::LoadFromStream(Stream);
  } catch (...) {
    // Held, not passed on at once, so that the options, preview and flags below are restored
    // whether or not the read succeeded.
    failure = std::current_exception();
  }

  // Only the report-level options come from the file.
  bool convertNulls = FEngineOptions->ConvertNulls, doublePass = FEngineOptions->DoublePass;
  FEngineOptions->Assign(&engine);
  FEngineOptions->ConvertNulls = convertNulls;
  FEngineOptions->DoublePass = doublePass;
  bool outlineVisible = FPreviewOptions->OutlineVisible, outlineExpand = FPreviewOptions->OutlineExpand;
  int outlineWidth = FPreviewOptions->OutlineWidth;
  FPreviewOptions->Assign(&preview);
  FPreviewOptions->OutlineVisible = outlineVisible;
  FPreviewOptions->OutlineExpand = outlineExpand;
  FPreviewOptions->OutlineWidth = outlineWidth;
  IniFile = iniFile;
  // Assigned directly, since SetPreview would reinitialize a preview that has not in fact changed.
  if (FPreview != attached) FPreview = attached;
  OldStyleProgress = oldStyle;
  ShowProgress = showProgress;
  StoreInDFM = storeInDFM;

  // Undoes the shift made by SaveToStream and has to come before CheckPassword, which needs the
  // plain value.
  FReportOptions->Password = ShiftPassword(FReportOptions->Password, 10);

  // The password is not asked for when PrepareReport restores its own snapshot or when a report
  // thread is set. If the check fails, the report just read is cleared again.
  if (FReloading || IsWorkerThread() || FReportOptions->CheckPassword()) {
    // A file of a newer version says so (and what it keeps), a file read as a state of the
    // report's own nothing of it.
    const bool notice = !ownState && rptVersionNewer(FileVersion, Version()) && FLoadLog->Count() > 0;
    if ((FErrors->Count() > 0 || notice) && !FEngineOptions->SilentMode) ShowLoadBox(notice);
  } else {
    Clear();
  }
  if (failure) std::rethrow_exception(failure);
}

// Returns whether the file existed. A missing file leaves an empty report and gives false, unless
// ExceptionIfNotFound is set, in which case opening the stream throws. FileName is assigned only
// after loading returns, so a load that throws leaves it empty.
bool TrptReport::LoadFromFile(const std::string& AFileName, bool ExceptionIfNotFound) {
  Clear();
  FileName.clear();
  bool exists = FileExists(AFileName);
  if (exists || ExceptionIfNotFound) {
    TFileStream f(AFileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&f);
    FileName = AFileName;
  }
  return exists;
}

void TrptReport::SaveToStream(TStream* Stream, bool SaveChildren, bool SaveDefaultValues) {
  std::string password = FReportOptions->Password;
  TrptCustomPreview* attached = FPreview;
  // Puts the plain password and the preview back on every way out, including an exception while
  // writing. It is set up before either of them is changed.
  struct Restore {
    TrptReport* Self;
    std::string Password;
    TrptCustomPreview* Preview;
    ~Restore() {
      Self->FReportOptions->Password = Password;
      Self->FPreview = Preview;
    }
  } restore{this, password, attached};
  FReportOptions->Password = ShiftPassword(password, -10);
  // Cleared directly for the time of writing, so the stored report holds no reference to the
  // preview, and the preview itself is not disturbed as it would be by SetPreview.
  FPreview = nullptr;
  TrptComponent::SaveToStream(Stream, SaveChildren, SaveDefaultValues);
}

void TrptReport::SaveToFile(const std::string& AFileName) {
  // A report of more objects than its file gives back is refused before the file is touched.
  rptCheckObjectsToSave(this);
  TFileReplaceStream f(AFileName);  // whole or not at all: a failure leaves the old file
  SaveToStream(&f, true, false);
  f.Commit();
}

// ---- Preparing, showing, printing ----

void TrptReport::ShowErrorBox() {
  std::string text = rptGet("clErrors") + "\r\n" + FErrors->Text();
  if (rptServices().ShowErrors)
    rptServices().ShowErrors(this, text);
  else
    rptShowError(text);
}

void TrptReport::ShowLoadBox(bool Notice) {
  if (!Notice) {
    ShowErrorBox();
    return;
  }
  // The version first; each list cut after its first lines (the rest stays in the errors and
  // the load log), so that the box stays whole on the screen.
  constexpr int kShown = 20;
  // Gives at most kShown lines starting at From, then the number left out. With 25 entries and
  // From 1, last is min(25, 21) = 21, so entries 1 to 20 are listed and the closing line shows 4.
  auto lines = [](const TStringList* L, int From) {
    std::string t;
    const int last = std::min(L->Count(), From + kShown);
    for (int i = From; i < last; ++i) t += L->Get(i) + "\r\n";
    if (L->Count() > last) t += "\xE2\x80\xA6 (" + IntToStr(L->Count() - last) + ")\r\n";
    return t;
  };
  // Entry 0 is shown on its own as the heading and the rest of the log follows from entry 1.
  // Reading it requires a log that is not empty, which LoadFromStream checks before it asks for a
  // notice.
  std::string text = FLoadLog->Get(0) + "\r\n";
  if (FErrors->Count() > 0) text += "\r\n" + rptGet("clErrors") + "\r\n" + lines(FErrors.get(), 0);
  text += "\r\n" + lines(FLoadLog.get(), 1);
  if (rptServices().ShowErrors)
    rptServices().ShowErrors(this, text);
  else if (FErrors->Count() > 0)
    rptShowError(text);
  else
    Application()->MessageBox(text, rptGet("mbInfo"), MB_ICONINFORMATION | MB_OK);
}

// Builds the prepared pages and returns true only if the engine finished and no error was
// recorded. Unresolved datasets stop it before the script runs. Standard exceptions from events,
// script or engine become entries in the error list and do not reach the caller.
bool TrptReport::PrepareReport(bool ClearLastReport) {
  if (ClearLastReport && FPreviewPages) FPreviewPages->Clear();
  FErrors->Clear();
  // Lowers the flag left by an earlier cancelled run, so that this one does not begin as
  // terminated.
  FTerminated = false;
  bool result = false;
  for (int i = 0; i < FDataSets->Count(); ++i)
    if (!FDataSets->Items(i)->DataSet())
      AddError(Format(rptGet("clDSNotExist"), {FDataSets->Items(i)->DataSetName()}));
  if (FErrors->Count() == 0) {
    std::unique_ptr<TMemoryStream> snapshot;
    // With DestroyForms set, the report is saved before any event or script can change it, and is
    // read back after the run to undo such changes.
    if (FEngineOptions->DestroyForms) {
      snapshot = std::make_unique<TMemoryStream>();
      SaveToStream(snapshot.get(), true, false);
    }
    try {
      if (OnBeginDoc) OnBeginDoc(this);
      if (CompileReportScript()) {
        // A script holding only declarations has an empty main block, so there is nothing to
        // execute.
        if (FScript->MainStatement->Count() > 0) FScript->Execute();
        if (!FEngine) throw Exception("The report engine is not available");
        if (FEngine->Run()) {
          if (OnEndDoc) OnEndDoc(this);
          // Reached only after OnEndDoc returns, so an exception thrown there makes the
          // preparation fail.
          result = true;
        } else if (PreviewFormOpen && rptServices().ClosePreviewForm) {
          rptServices().ClosePreviewForm(this);
        }
      }
    } catch (const std::exception& e) {
      AddError(e.what());
    }
    if (snapshot) {
      // LoadFromStream empties the error list, so the errors of the run are copied out first and
      // put back after the reload.
      std::string errors = FErrors->Text();
      snapshot->SetPosition(0);
      // Tells LoadFromStream that this is the report's own snapshot, so it neither asks for the
      // password nor clears the report. The flag is lowered again once the reload is over, whether
      // or not it failed.
      FReloading = true;
      try {
        TrptOwnStateRead own;
        if (!IsWorkerThread()) LoadFromStream(snapshot.get());
      } catch (const std::exception& e) {
        errors += std::string(e.what()) + "\n";
      }
      FReloading = false;
      FErrors->SetText(errors);
    }
  }
  // Any recorded error turns the result to false, even if the engine completed its run. Silent
  // mode suppresses only the box; the errors remain in the list.
  if (!Trim(FErrors->Text()).empty()) {
    result = false;
    if (!FEngineOptions->SilentMode) ShowErrorBox();
  }
  return result;
}

void TrptReport::ShowPreparedReport() {
  PreviewFormOpen = false;
  // An attached preview is linked again and refreshed in place; the preview form hook is used only
  // when there is none.
  if (FPreview) {
    FPreview->Report = this;
    FPreview->PreviewPages = FPreviewPages;
    FPreview->Reinitialize();
    return;
  }
  if (rptServices().ShowPreviewForm) rptServices().ShowPreviewForm(this);
}

void TrptReport::ShowReport(bool ClearLastReport) {
  // The pages are cleared here, and PrepareReport is then called with false, so that it does not
  // clear them a second time under a preview already showing them.
  if (ClearLastReport && FPreviewPages) FPreviewPages->Clear();
  if (!OldStyleProgress) {
    // The preview shows at once and fills page by page: preparation follows from the message
    // loop (a modal preview runs it inside its own loop).
    if (!FTimer) {
      // Created once and reused by later calls. The report owns it, so it goes with the report's
      // other components.
      auto* timer = new TTimer(this);
      timer->SetInterval(50);
      timer->SetOnTimer([this, timer](TObject*) {
        // Switched off before preparing, which makes it fire once per ShowReport. Preparation
        // processes messages as it reports progress, so a timer still running could start a second
        // preparation inside the first.
        timer->SetEnabled(false);
        PrepareReport(false);
      });
      FTimer = timer;
    }
    // Started before the preview is shown, because a modal preview does not return until it is
    // closed.
    static_cast<TTimer*>(FTimer)->SetEnabled(true);
    ShowPreparedReport();
  } else if (PrepareReport(false)) {
    ShowPreparedReport();
  }
}

bool TrptReport::Print() { return FPreviewPages ? FPreviewPages->Print() : false; }

bool TrptReport::Export(TrptCustomExportFilter* Filter) {
  return FPreviewPages ? FPreviewPages->Export(Filter) : false;
}

void TrptReport::DesignReport() {
  if (Designer || !rptServices().RunDesigner) return;
  // The designer needs a page to open on, so an empty report gets one of the kind matching
  // DotMatrixReport. If that class is not registered or has no factory, the report stays without
  // pages.
  if (PageCount() == 0) {
    TClass pageClass = GetClass(DotMatrixReport ? "TrptDMPPage" : "TrptReportPage");
    if (pageClass && pageClass->Factory) {
      auto* page = dynamic_cast<TrptPage*>(pageClass->Factory(this));
      if (page) {
        page->SetDefaults();
        page->SetName("Page1");
      }
    }
  }
  FScript->ClearItems(this);
  // Cleared before the designer opens, so changes made while setting up the first page do not
  // count; afterwards the flag takes the designer's answer.
  Modified = false;
  Modified = rptServices().RunDesigner(this, false);
}

// Returns the designer's answer and, unlike DesignReport, leaves the Modified flag alone. It gives
// false if a designer is already open or none is installed.
bool TrptReport::DesignPreparedPage() {
  if (Designer || !rptServices().RunDesigner) return false;
  return rptServices().RunDesigner(this, true);
}

void TrptReport::SetTerminated(bool Value) {
  FTerminated = Value;
  // Only true reaches the script and stops it; false just lowers the report's own flag.
  if (Value) FScript->Terminate();
}

TCustomIniFile* TrptReport::OpenSettingsStore() {
  // The prefix is exactly 10 characters, two backslashes and eight letters, and is compared with
  // case. The default IniFile begins with it and so uses the registry; other values are taken as
  // the name of an ini file. The caller owns the returned object.
  if (IniFile.compare(0, 10, "\\Software\\") == 0) return new TRegistryIniFile(IniFile);
  return new TIniFile(IniFile);
}

void TrptReport::SelectReportPrinter() {
  if (rptServices().SelectPrinter) rptServices().SelectPrinter(FPrintOptions->Printer);
}

void TrptReport::SetProgressMessage(const std::string& Text) {
  if (IsWorkerThread()) return;
  if (OldStyleProgress && FEngine && FEngine->IsRunning && ShowProgress && rptServices().SetProgressText)
    rptServices().SetProgressText(this, Text);
  if (PreviewFormOpen && rptServices().ShowStatusText) rptServices().ShowStatusText(this, Text);
  // Lets the windows repaint during long work. It also runs pending user events, so the report's
  // state may have changed by the time this returns.
  Application()->ProcessMessages();
}

// ---- Progress ----

namespace {
bool ProgressWindowWanted(TrptReport* R, int Type) {
  // Printing and exporting use the progress window whenever ShowProgress is on; preparation uses
  // it only with OldStyleProgress, since otherwise the preview itself shows the progress.
  return (R->OldStyleProgress || Type != ptRunning) && R->ShowProgress;
}
}  // namespace

void TrptReport::DoProgressStart(int ProgressType) {
  if (IsWorkerThread()) return;
  if (OnProgressStart) OnProgressStart(this, ProgressType, 0);
  if (ProgressWindowWanted(this, ProgressType)) {
    // A window left from an earlier operation is closed first, so that two are never open for one
    // report.
    if (rptServices().CloseProgress) rptServices().CloseProgress(this);
    if (rptServices().OpenProgress) rptServices().OpenProgress(this);
  }
  if (FPreview && ProgressType == ptRunning) FPreview->BeginProgress(this, ProgressType, 0);
  Application()->ProcessMessages();
}

void TrptReport::DoProgress(int ProgressType, int Progress) {
  if (IsWorkerThread()) return;
  if (OnProgress) OnProgress(this, ProgressType, Progress);
  if (ProgressWindowWanted(this, ProgressType)) {
    std::string key;
    switch (ProgressType) {
      // While the engine is not on its final pass, the text for the first pass is shown instead of
      // the usual one.
      case ptRunning: key = FEngine && !FEngine->FinalPass ? "prRunningFirst" : "prRunning"; break;
      case ptExporting: key = "prExporting"; break;
      default: key = "prPrinting"; break;
    }
    if (rptServices().SetProgressText) rptServices().SetProgressText(this, Format(rptGet(key), {Progress}));
    // Cancelling is polled on each progress step, so it takes effect at the next call and only
    // while the progress window is in use.
    if (rptServices().ProgressCancelled && rptServices().ProgressCancelled(this)) SetTerminated(true);
  }
  // The preview receives a value one lower than the event and the window do: Progress 3 arrives as
  // 2.
  if (FPreview && ProgressType == ptRunning) FPreview->UpdateProgress(this, ProgressType, Progress - 1);
  Application()->ProcessMessages();
}

void TrptReport::DoProgressStop(int ProgressType) {
  if (IsWorkerThread()) return;
  if (OnProgressStop) OnProgressStop(this, ProgressType, 0);
  if (ProgressWindowWanted(this, ProgressType) && rptServices().CloseProgress) rptServices().CloseProgress(this);
  if (FPreview && ProgressType == ptRunning) FPreview->EndProgress(this, ProgressType, 0);
  Application()->ProcessMessages();
}

// ---- Events ----

void TrptReport::DoBeforePrint(TrptReportComponent* Obj) {
  // The program's handler runs before the object's own, so the object's handler sees whatever the
  // program changed.
  if (OnBeforePrint) OnBeforePrint(Obj);
  DoNotifyEvent(Obj, Obj->OnBeforePrint);
}

void TrptReport::DoAfterPrint(TrptReportComponent* Obj) {
  if (OnAfterPrint) OnAfterPrint(Obj);
  DoNotifyEvent(Obj, Obj->OnAfterPrint);
}

void TrptReport::DoPreviewClick(TrptReportComponent* Obj, int Button, int Shift, bool& Modified) {
  if (!Obj->OnPreviewClick.empty()) {
    Variant params = VarArrayOf({scObjectToValue(Obj), Variant(Button), Variant(Shift), Variant(Modified)});
    DoParamEvent(Obj->OnPreviewClick, params, true);
    // Element 3 is the Modified argument. It is read back because the handler may have changed it,
    // and the program's OnClickObject below then receives the updated value.
    Modified = params.GetElement({3}).AsBoolean();
  }
  if (OnClickObject)
    if (auto* v = dynamic_cast<TrptView*>(Obj)) OnClickObject(v, Button, Shift, Modified);
}

void TrptReport::DoMouseOverObject(TrptReportComponent* Obj) {
  if (OnMouseOverObject)
    if (auto* v = dynamic_cast<TrptView*>(Obj)) OnMouseOverObject(v);
}

// ---- Start-up ----

void rptRegisterReportClasses() {
  static bool done = false;
  if (done) return;
  // Set before the work begins, so a nested call made during registration returns at once and does
  // not start it again.
  done = true;
  // The report classes that files and form streams name; the page, band and view classes join
  // when their units start, the dataset classes here because dialog pages hold them.
  // The report cursors crHand (50), crZoom (51) and crFormat (52): the program carries no cursor
  // pictures of its own for them, so the system's hand, cross and drag cursors stand in.
  Screen()->SetCursors(50, Screen()->Cursors(crHandPoint));
  Screen()->SetCursors(51, Screen()->Cursors(crCross));
  Screen()->SetCursors(52, Screen()->Cursors(crDrag));
  RegisterClasses({TrptReport::StaticClass(), TrptFrame::StaticClass(), TrptStyleItem::StaticClass(),
                   TrptUserDataSet::StaticClass(), TrptDBDataset::StaticClass()});
  rptRegisterViewClasses();
  rptRegisterGIFGraphic();
  rptRegisterBandClasses();
  rptRegisterScriptBindings();
  rptRegisterDMPClasses();
  rptRegisterGradientClasses();
  rptRegisterBarcodeClasses();
  // The band engine and the prepared pages serve every report unless a program installed others.
  if (!rptServices().CreateEngine) rptInstallEngine();
}
