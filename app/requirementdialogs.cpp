// The append, modify-list and row-editor dialogs of production requirements.
#include "app/requirementdialogs.h"

#include "app/formutil.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/dbgrids.h"
#include "platform/vcl/stdctrls.h"

// Adds, lists, changes and deletes the production requirement rows of photos in the catalog. The
// append form writes one requirement for each listed photo; the list form shows one photo's rows
// in a grid, opens the row editor on the current one and then runs its query again to show the
// result. A requirement travels as a TRequirement: read from the four boxes, normalised, checked,
// then written. The choices offered in the boxes come from the settings connection, the rows from
// the catalog connection. After construction a form still needs its data: SetPhotos and FillLists,
// OpenPhoto, or OpenRow.
ORV_CLASS_IMPL(TFormbeizhu2, TForm)
ORV_CLASS_IMPL(TFormbeizhu3, TForm)
ORV_CLASS_IMPL(TFormbeizhu4, TForm)

namespace {

// The common frame of the three dialogs: a centred dialog in the program's font.
void SetUpDialog(TForm* Form, const char* Name, const std::string& Caption, int Width, int Height) {
  Form->SetName(Name);
  Form->SetCaption(Caption);
  Form->SetPosition(poScreenCenter);
  // The zeros are no real position: poScreenCenter places the form when it is shown, so just the
  // width and height count.
  Form->SetBounds(0, 0, Width, Height);
  SetProgramFont(Form);
}

// The usage type is chosen from its list; typed characters are dropped.
void DropTypedKey(char& Key) { Key = 0; }

}  // namespace

// The boxes stand in the field order of TRequirement, not in number order: 1, 4, 3, 2 give type,
// quantity, size, design, the pairing OpenRow uses the other way round. The values are matched by
// position and all are texts, so a swapped pair would still compile.
TRequirement TRequirementBoxes::Requirement() const {
  return {ComboBox1->Text(), ComboBox4->Text(), ComboBox3->Text(), ComboBox2->Text()};
}

// ---- TFormbeizhu2: append a requirement to the listed photos ----

TFormbeizhu2::TFormbeizhu2(TComponent* Owner, TADOConnection* Catalog, TADOConnection* Settings)
    : TForm(Owner) {
  SetUpDialog(this, "Formbeizhu2", "Append Production requirements", 668, 271);
  // Without border icons the title bar has no close box; the form is left through its buttons or
  // Escape.
  SetBorderIcons(TBorderIcons{});
  Label7a = PlaceLabel(this, this, "Label7a", "", 12, 10);
  ListBox1d = PlaceControl<TListBox>(this, this, "ListBox1d", 12, 30, 196, 196);
  Label2 = PlaceLabel(this, this, "Label2", "Design requirements", 228, 14);
  ComboBox2 = PlaceControl<TComboBox>(this, this, "ComboBox2", 372, 10, 272, 21);
  Label1 = PlaceLabel(this, this, "Label1", "Production requirements:", 228, 50);
  Label5 = PlaceLabel(this, this, "Label5", "Type", 252, 80, clRed);
  ComboBox1 = PlaceControl<TComboBox>(this, this, "ComboBox1", 372, 76, 272, 21);
  Label4 = PlaceLabel(this, this, "Label4", "Size", 252, 112, clRed);
  ComboBox3 = PlaceControl<TComboBox>(this, this, "ComboBox3", 372, 108, 272, 21);
  Label6 = PlaceLabel(this, this, "Label6", "Quantity", 252, 144, clRed);
  ComboBox4 = PlaceControl<TComboBox>(this, this, "ComboBox4", 372, 140, 120, 21);
  // The quantities 1 to 8 are suggestions, since this box also takes typed text.
  for (int i = 1; i <= 8; ++i) ComboBox4->Items()->Add(std::to_string(i));
  Button1 = PlaceButton(this, this, "Button1", "Save", 468, 200);
  Button3 = PlaceButton(this, this, "Button3", "Close", 569, 200);
  Button3->SetCancel(true);  // Escape closes without saving
  // Kept from the form's first design: a delete button that does nothing and a scratch memo.
  Button2 = PlaceButton(this, this, "Button2", "Delete", 372, 200);
  Button2->SetVisible(false);
  Memo1 = PlaceControl<TMemo>(this, this, "Memo1", 228, 176, 100, 20);
  Memo1->SetVisible(false);
  ADOQuery1 = NewQuery(this, "ADOQuery1", Settings, kSqlUsageTypes);
  ADOQuery2 = NewQuery(this, "ADOQuery2", Settings, kSqlDesigns);
  // Made without a statement, unlike its neighbours: it is the query Save hands to
  // AppendRequirement, and the one here on the catalog.
  ADOQuery3 = NewQuery(this, "ADOQuery3", Catalog);
  ADOQuery4 = NewQuery(this, "ADOQuery4", Settings, kSqlSizes);
  Button1->OnClick = [this](TObject* S) { Button1Click(S); };
  Button3->OnClick = [this](TObject* S) { Button3Click(S); };
  ComboBox1->OnKeyPress = [this](TObject* S, char& K) { ComboBox1KeyPress(S, K); };
}

// Names are added to what the list box already holds, so a second call extends the list. The list
// box is the only store of the photos: Save walks its items.
void TFormbeizhu2::SetPhotos(const std::vector<std::string>& Names, const std::string& CountText) {
  for (const std::string& n : Names) ListBox1d->Items()->Add(n);
  Label7a->SetCaption(CountText);
}

// Query and box numbers part ways at the sizes: ADOQuery4 fills ComboBox3, while ComboBox4 has its
// fixed quantities from the constructor.
void TFormbeizhu2::FillLists() {
  FillRequirementLists(ADOQuery1, ComboBox1, ADOQuery2, ComboBox2, ADOQuery4, ComboBox3);
}

// Both checks come before the first write, and a refusal leaves the dialog open with its entries.
// A missing type is reported ahead of any other problem, so one message appears at a time.
void TFormbeizhu2::Button1Click(TObject*) {
  TRequirement r = Boxes().Requirement();
  const std::string problem = NormalizeRequirement(r);
  if (r.Type.empty()) {
    ShowInfo(kTypeIsNotNull);
    return;
  }
  if (!problem.empty()) {
    ShowInfo(problem);
    return;
  }
  Memo1->SetText(RequirementText(r));
  // One row per photo, in list order; a failure stops here with the earlier rows kept.
  for (int i = 0; i < ListBox1d->Items()->Count(); ++i)
    AppendRequirement(ADOQuery3, ListBox1d->Items()->Strings(i), r);
  // Reached once the whole list has been gone through; an exception from an append leaves the
  // dialog open.
  Close();
}

void TFormbeizhu2::Button3Click(TObject*) { Close(); }

// A zeroed Key tells the control to discard the character. The box can still be left empty, which
// is why Save tests the type.
void TFormbeizhu2::ComboBox1KeyPress(TObject*, char& Key) { DropTypedKey(Key); }

// ---- TFormbeizhu3: the rows of one photo ----

TFormbeizhu3::TFormbeizhu3(TComponent* Owner, TADOConnection* Catalog, TADOConnection* Settings)
    : TForm(Owner), FSettings(Settings) {
  SetUpDialog(this, "Formbeizhu3", "Modify Production requirements", 676, 375);
  // Has no statement until OpenPhoto supplies one, so the form starts with an empty grid.
  ADOQuery1 = NewQuery(this, "ADOQuery1", Catalog);
  // The row number column, calculated for every row.
  ADOQuery1->CreateField(ftInteger, "xuhao", fkCalculated);
  ADOQuery1->OnCalcFields = [this](TDataSet* D) { ADOQuery1CalcFields(D); };
  DataSource1 = new TDataSource(this);
  DataSource1->SetName("DataSource1");
  DataSource1->SetDataSet(ADOQuery1);
  DBGrid1 = PlaceControl<TDBGrid>(this, this, "DBGrid1", 4, 8, 660, 280);
  DBGrid1->SetReadOnly(true);
  // With dgRowSelect a click picks a whole row, the one Modify and Delete act on;
  // dgAlwaysShowSelection keeps it marked while a button has the focus.
  DBGrid1->SetOptions(TDBGridOptions{dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines,
                                     dgTabs, dgRowSelect, dgAlwaysShowSelection});
  struct {
    const char* Field;
    const char* Title;
    int Width;
  } const columns[] = {{"xuhao", "ID", 44},
                       {"fname", "File name", 100},
                       {"yongtu", "Production Requirements", 304},
                       {"xiugai", "Design requirements", 174}};
  // Columns added by hand replace the ones the grid would make from all fields, so the key "id"
  // stays out of sight though Button4Click reads it. The widths add up to 622 of the grid's 660,
  // leaving room for the indicator and lines.
  for (const auto& c : columns) {
    TColumn* col = DBGrid1->Columns()->Add();
    col->SetFieldName(c.Field);
    col->Title()->SetCaption(c.Title);
    col->SetWidth(c.Width);
  }
  DBGrid1->SetDataSource(DataSource1);
  Button4 = PlaceButton(this, this, "Button4", "Modify", 480, 300);
  Button3 = PlaceButton(this, this, "Button3", "Delete", 576, 300);
  Button4->OnClick = [this](TObject* S) { Button4Click(S); };
  Button3->OnClick = [this](TObject* S) { Button3Click(S); };
  DBGrid1->OnDblClick = [this](TObject* S) { DBGrid1DblClick(S); };
}

void TFormbeizhu3::OpenPhoto(const std::string& Name) {
  OpenWithText(ADOQuery1, kSqlPicByNameA1, "a1", Name);
}

// The number is the row's position in the result, not its key: once row 2 of 3 is deleted, the
// former row 3 is numbered 2 at the next opening.
void TFormbeizhu3::ADOQuery1CalcFields(TDataSet* DataSet) {
  DataSet->FieldByName("xuhao")->SetAsInteger(DataSet->RecNo());
}

void TFormbeizhu3::Button4Click(TObject*) {
  // The row editor is open over the list (a double click that came in twice): nothing more.
  if (UnderModalWindow(this)) return;
  // Without a current row there is nothing to modify (an editor over no row would add one).
  if (!ADOQuery1->Active() || ADOQuery1->IsEmpty()) return;
  // Just the key goes to the editor, which reads the row afresh through its own query.
  const int id = ADOQuery1->FieldByName("id")->AsInteger();
  auto* editor = new TFormbeizhu4(this, ADOQuery1->Connection(), FSettings);
  try {
    editor->OpenRow(id);
    editor->ShowModal();
  } catch (...) {
    // The list form owns the editor, so without this delete a failed one would linger until the
    // list itself is freed.
    delete editor;
    throw;
  }
  delete editor;
  // The editor posts through another query, so this one has to run again to show the change; it
  // does so after a plain Close as well.
  ADOQuery1->Requery();
}

void TFormbeizhu3::DBGrid1DblClick(TObject* Sender) { Button4Click(Sender); }

// Deletes the grid's current row after a confirmation, then closes the list even if the photo has
// further rows.
void TFormbeizhu3::Button3Click(TObject*) {
  if (UnderModalWindow(this)) return;
  if (!ADOQuery1->Active() || ADOQuery1->IsEmpty()) return;
  if (!AskYesNo("Do you want to delete this memo?")) return;
  ADOQuery1->Delete();
  Close();
}

// ---- TFormbeizhu4: one row ----

TFormbeizhu4::TFormbeizhu4(TComponent* Owner, TADOConnection* Catalog, TADOConnection* Settings)
    : TForm(Owner) {
  SetUpDialog(this, "Formbeizhu4", "Modify production requirements", 646, 375);
  Label3 = PlaceLabel(this, this, "Label3", "File name\xEF\xBC\x9A", 24, 28);  // full-width ":"
  Edit1 = PlaceControl<TEdit>(this, this, "Edit1", 176, 24, 300, 21);
  // The name is shown, not edited: Save writes this text back as the row's file name.
  Edit1->SetReadOnly(true);
  Edit1->SetColor(clBtnFace);
  Label2 = PlaceLabel(this, this, "Label2", "Design requirements", 24, 68);
  ComboBox2 = PlaceControl<TComboBox>(this, this, "ComboBox2", 176, 64, 440, 21);
  Label1 = PlaceLabel(this, this, "Label1", "Production Requirements", 24, 116);
  Label5 = PlaceLabel(this, this, "Label5", "Type:", 48, 152);
  ComboBox1 = PlaceControl<TComboBox>(this, this, "ComboBox1", 176, 148, 300, 21);
  Label4 = PlaceLabel(this, this, "Label4", "Size:", 48, 188);
  ComboBox3 = PlaceControl<TComboBox>(this, this, "ComboBox3", 176, 184, 300, 21);
  Label6 = PlaceLabel(this, this, "Label6", "quantity:", 48, 224);
  ComboBox4 = PlaceControl<TComboBox>(this, this, "ComboBox4", 176, 220, 120, 21);
  Button1 = PlaceButton(this, this, "Button1", "Save", 440, 292);
  Button3 = PlaceButton(this, this, "Button3", "Close", 536, 292);
  Button3->SetCancel(true);
  ADOQuery1 = NewQuery(this, "ADOQuery1", Settings, kSqlUsageTypes);
  ADOQuery2 = NewQuery(this, "ADOQuery2", Settings, kSqlDesigns);
  ADOQuery3 = NewQuery(this, "ADOQuery3", Catalog, kSqlPicById);
  ADOQuery4 = NewQuery(this, "ADOQuery4", Settings, kSqlSizes);
  Button1->OnClick = [this](TObject* S) { Button1Click(S); };
  Button3->OnClick = [this](TObject* S) { Button3Click(S); };
  ComboBox1->OnKeyPress = [this](TObject* S, char& K) { ComboBox1KeyPress(S, K); };
}

// The query stays open on the row afterwards, because Save edits that same record. The texts are
// set after the lists have been cleared and filled, so the boxes end up showing the row's own
// values.
void TFormbeizhu4::OpenRow(int Id) {
  ADOQuery3->Close();
  ADOQuery3->Parameters()->ParamByName("a1")->SetValue(Id);
  ADOQuery3->Open();
  for (TComboBox* box : {ComboBox1, ComboBox2, ComboBox3, ComboBox4}) box->Items()->Clear();
  // The quantity is typed: its list stays empty.
  FillRequirementLists(ADOQuery1, ComboBox1, ADOQuery2, ComboBox2, ADOQuery4, ComboBox3);
  const TRequirement r = ReadRequirementFields(ADOQuery3);
  Edit1->SetText(ADOQuery3->FieldByName("fname")->AsString());
  ComboBox2->SetText(r.Design);
  ComboBox1->SetText(r.Type);
  ComboBox4->SetText(r.Quantity);
  ComboBox3->SetText(r.Size);
}

void TFormbeizhu4::Button1Click(TObject*) {
  TRequirement r = Boxes().Requirement();
  const std::string problem = NormalizeRequirement(r);
  // The same rules as when a requirement is appended: no requirement without a usage type, and
  // the texts kept as the catalog keeps typed texts.
  if (r.Type.empty()) {
    ShowInfo(kTypeIsNotNull);
    return;
  }
  if (!problem.empty()) {
    ShowInfo(problem);
    return;
  }
  // A row deleted meanwhile is not brought back as a new one.
  if (ADOQuery3->IsEmpty()) {
    Close();
    return;
  }
  // Edit must come first, as fields can be assigned only in edit mode; the values reach the
  // catalog with Post. If Post raises an exception, Close is skipped and the entries stay on
  // screen.
  ADOQuery3->Edit();
  WriteRequirementFields(ADOQuery3, Edit1->Text(), r);
  ADOQuery3->Post();
  Close();
}

void TFormbeizhu4::Button3Click(TObject*) { Close(); }

void TFormbeizhu4::ComboBox1KeyPress(TObject*, char& Key) { DropTypedKey(Key); }
