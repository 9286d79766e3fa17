// The report dataset over the data layer.
#include "report/core/rptdbset.h"

#include <exception>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/typinfo.h"
#include "report/core/rptres.h"

// Feeds a report from a TDataSet that is set directly or reached through a TDataSource. Initialize
// hooks the source's AfterOpen event, Open opens the source and fills the name-to-field table, and
// Finalize restores the record position and the event. Navigation and value calls open the source
// on demand, whereas the width, type and field-list queries work without opening it. GetValue
// looks fields up in the table, so the table has to be rebuilt whenever the source opens.
ORV_CLASS_IMPL(TrptDBDataset, TrptCustomDBDataSet)

TrptDBDataset::TrptDBDataset(TComponent* AOwner) : TrptCustomDBDataSet(AOwner) {}

// The hooked handler captures this object, so it must not stay on a source that outlives the
// adapter.
TrptDBDataset::~TrptDBDataset() {
  if (FHooked && FSource) FSource->AfterOpen = FSavedAfterOpen;
}

void TrptDBDataset::Publish(TPublisher<TrptDBDataset>& P) {
  P.Prop("DataSet", &TrptDBDataset::DataSet, &TrptDBDataset::SetDataSet).Stored(&TrptDBDataset::IsSourceStored);
  P.Prop("DataSource", &TrptDBDataset::DataSource, &TrptDBDataset::SetDataSource)
      .Stored(&TrptDBDataset::IsSourceStored);
}

bool TrptDBDataset::IsSourceStored() const { return !dynamic_cast<TrptReport*>(Owner()); }

// DataSet wins over DataSource. The result is worked out again before use because a data source
// can be pointed at another dataset.
void TrptDBDataset::UpdateSource() {
  FSource = FDataSet ? FDataSet : FDataSource ? FDataSource->DataSet() : nullptr;
}

void TrptDBDataset::SetDataSet(TDataSet* Value) {
  FDataSet = Value;
  // Only a non-null value clears the other property, so setting null here falls back to a data
  // source that is still set.
  if (Value) {
    FDataSource = nullptr;
    Value->FreeNotification(this);
  }
  UpdateSource();
}

void TrptDBDataset::SetDataSource(TDataSource* Value) {
  FDataSource = Value;
  if (Value) {
    FDataSet = nullptr;
    Value->FreeNotification(this);
  }
  UpdateSource();
}

void TrptDBDataset::Notification(TComponent* AComponent, TOperation Operation) {
  TrptCustomDBDataSet::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (static_cast<TComponent*>(FDataSet) == AComponent) FDataSet = nullptr;
  if (static_cast<TComponent*>(FDataSource) == AComponent) FDataSource = nullptr;
  if (static_cast<TComponent*>(FSource) == AComponent) {
    FSource = nullptr;
    // The hook goes away with the source, so nothing is left for Finalize or the destructor to
    // restore.
    FHooked = false;
  }
  UpdateSource();
}

void TrptDBDataset::ResolveFields(bool Strict) {
  FFields->Clear();
  TStringList names;
  GetFieldList(&names);
  for (int i = 0; i < names.Count(); ++i) {
    std::string source = ConvertAlias(names.Get(i));
    // Strict lookup raises an error for a missing field; the lenient one stores null, which later
    // reads as Null or empty text.
    TField* f = Strict ? FSource->FieldByName(source) : FSource->FindField(source);
    FFields->AddObject(names.Get(i), f);
  }
}

void TrptDBDataset::Initialize() {
  UpdateSource();
  if (!FSource) throw Exception(Format(rptGet("dbNotConn"), {Name()}));
  FSavedAfterOpen = FSource->AfterOpen;
  // Opening can create new field objects, so the table is refreshed first and the application's
  // own handler is called afterwards.
  FSource->AfterOpen = [this](TDataSet* D) {
    ResolveFields(true);
    if (FSavedAfterOpen) FSavedAfterOpen(D);
  };
  FHooked = true;
  FEof = false;
  Initialized = false;
}

void TrptDBDataset::Finalize() {
  if (FSource) {
    if (FHasBookmark) {
      // The bookmark is used before the source may be closed below, and only if the source is
      // still open and accepts it.
      if (FSource->Active() && FSource->BookmarkValid(FBookmark)) FSource->GotoBookmark(FBookmark);
      FHasBookmark = false;
    }
    if (CloseDataSource) FSource->Close();
    if (FHooked) FSource->AfterOpen = FSavedAfterOpen;
    FHooked = false;
  }
  Initialized = false;
}

void TrptDBDataset::Open() {
  if (Initialized) return;
  UpdateSource();
  if (!FSource) throw Exception(Format(rptGet("dbNotConn"), {Name()}));
  // Set before the source opens, so a handler that reads a field during opening does not enter
  // Open again through EnsureOpen.
  Initialized = true;
  FSource->Open();
  FHasBookmark = false;
  if (RangeBegin == rbCurrent || RangeEnd == reCurrent) {
    // Taken before the report moves the cursor; it marks the record that rbCurrent starts from and
    // reCurrent ends on.
    FBookmark = FSource->GetBookmark();
    FHasBookmark = true;
  }
  // Covers a source that was already active, where opening it again need not fire AfterOpen.
  ResolveFields(false);
  TrptCustomDBDataSet::Open();
}

void TrptDBDataset::EnsureOpen() {
  if (!Initialized) Open();
}

// Closes the source whatever CloseDataSource says. With Initialized cleared, the next navigation
// or value call opens it again.
void TrptDBDataset::Close() {
  TrptCustomDBDataSet::Close();
  FHasBookmark = false;
  Initialized = false;
  if (FSource) FSource->Close();
}

void TrptDBDataset::First() {
  EnsureOpen();
  if (RangeBegin == rbCurrent) {
    if (FHasBookmark) FSource->GotoBookmark(FBookmark);
  } else {
    FSource->First();
  }
  FEof = false;
  TrptCustomDBDataSet::First();
}

void TrptDBDataset::Next() {
  EnsureOpen();
  FEof = false;
  if (RangeEnd == reCurrent) {
    // The bookmarked record is the last one delivered. If it is record 5, Next from 4 moves to 5,
    // and Next from 5 only sets FEof and leaves the cursor there.
    if (FHasBookmark && FSource->CompareBookmarks(FSource->GetBookmark(), FBookmark) == 0) {
      FEof = true;
      return;
    }
  }
  FSource->Next();
  TrptCustomDBDataSet::Next();
}

void TrptDBDataset::Prior() {
  EnsureOpen();
  FSource->Prior();
  TrptCustomDBDataSet::Prior();
}

bool TrptDBDataset::Eof() {
  EnsureOpen();
  return TrptCustomDBDataSet::Eof() || FSource->Eof() || FEof;
}

// Null means either an unknown name or a known name without a field; callers that must tell them
// apart use IndexOf themselves.
TField* TrptDBDataset::ResolvedField(const std::string& Field) const {
  int i = FFields->IndexOf(Field);
  return i < 0 ? nullptr : static_cast<TField*>(FFields->Objects(i));
}

// Logs the problem in the report instead of throwing, so a misspelled field does not stop the run.
void TrptDBDataset::FieldNotFound(const std::string& Field, std::string* Text) {
  std::string text = rptGet("dbFldNotFound") + " " + UserName() + ".\"" + Field + "\"";
  if (Text) *Text = text;
  if (Report) Report->AddError(Report->CurObjectName + ": " + text);
}

Variant TrptDBDataset::GetValue(const std::string& Field) {
  EnsureOpen();
  int i = FFields->IndexOf(Field);
  if (i >= 0) {
    TField* f = static_cast<TField*>(FFields->Objects(i));
    return f ? f->Value() : Null();
  }
  FieldNotFound(Field, nullptr);
  return Null();
}

std::string TrptDBDataset::GetDisplayText(const std::string& Field) {
  EnsureOpen();
  if (!FSource->Active()) return UserName() + ".\"" + Field + "\"";
  // An empty table sends the lookup straight to the source, with the name taken as a source field
  // name.
  if (FFields->Count() > 0) {
    int i = FFields->IndexOf(Field);
    if (i >= 0) {
      TField* f = static_cast<TField*>(FFields->Objects(i));
      return f ? f->DisplayText() : std::string();
    }
    std::string text;
    FieldNotFound(Field, &text);
    return text;
  }
  return FSource->FieldByName(Field)->DisplayText();
}

int TrptDBDataset::GetDisplayWidth(const std::string& Field) {
  UpdateSource();
  if (!FSource) return 10;
  std::string source = ConvertAlias(Field);
  if (TField* f = FSource->FindField(source)) return f->DisplayWidth();
  try {
    // Definitions may be unavailable without a connection. The error is dropped and the lookup
    // goes on with whatever definitions exist, ending at the default width of 10.
    FSource->FieldDefs()->Update();
  } catch (const std::exception&) {
  }
  int i = FSource->FieldDefs()->IndexOf(source);
  if (i < 0) return 10;
  TFieldDef* d = FSource->FieldDefs()->Items(i);
  switch (d->DataType) {
    case ftString: case ftFixedChar: case ftWideString: return d->Size;
    case ftDateTime: return 20;
    case ftLargeint: return 15;
    default: return 10;
  }
}

TrptFieldType TrptDBDataset::GetFieldType(const std::string& Field) {
  UpdateSource();
  TField* f = FSource ? FSource->FindField(ConvertAlias(Field)) : nullptr;
  // Unknown fields count as numeric, and so do types not listed below, dates among them.
  if (!f) return fftNumeric;
  switch (f->DataType()) {
    case ftString: case ftFixedChar: case ftMemo: case ftFmtMemo: case ftWideString: case ftWideMemo:
      return fftString;
    case ftBoolean:
      return fftBoolean;
    default:
      return fftNumeric;
  }
}

bool TrptDBDataset::IsBlobField(const std::string& Field) {
  EnsureOpen();
  TField* f = ResolvedField(Field);
  return f && f->IsBlob();
}

void TrptDBDataset::AssignBlobTo(const std::string& Field, TObject* Target) {
  EnsureOpen();
  int i = FFields->IndexOf(Field);
  // An unknown name throws here, unlike in GetValue, and the message shows index -1.
  if (i < 0) throw EListError(Format("List index out of bounds (%d)", {i}));
  TField* f = static_cast<TField*>(FFields->Objects(i));
  if (!f) return;
  if (auto* stream = dynamic_cast<TStream*>(Target)) {
    if (auto* blob = dynamic_cast<TBlobField*>(f)) {
      blob->SaveToStream(stream);
    } else {
      // A field that is not a blob is written as the bytes of its text.
      std::string bytes = f->AsString();
      stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    stream->SetPosition(0);
  } else if (auto* p = dynamic_cast<TPersistent*>(Target)) {
    p->Assign(f);
  }
}

void TrptDBDataset::GetFieldList(TStrings* List) {
  List->Clear();
  // Aliases replace the source's own list. "NO=Number" yields "Number", while "-NO=Number" and a
  // line without an equals sign are skipped.
  if (FieldAliases()->Count() > 0) {
    for (int i = 0; i < FieldAliases()->Count(); ++i) {
      std::string line = FieldAliases()->Get(i);
      size_t eq = line.find('=');
      if (line.empty() || line[0] == '-' || eq == std::string::npos) continue;
      List->Add(line.substr(eq + 1));
    }
    return;
  }
  UpdateSource();
  if (!FSource) return;
  try {
    for (const std::string& n : FSource->FieldNames()) List->Add(n);
  } catch (const std::exception&) {
  }
}

int TrptDBDataset::RecordCount() {
  EnsureOpen();
  // Counts the source's records; RangeBegin and RangeEnd are not applied.
  return FSource->RecordCount();
}
