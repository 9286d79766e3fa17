// The settings window and the about box.
#include "app/formsettings.h"

#include <memory>

#include "app/catalog.h"
#include "app/formutil.h"
#include "app/seemain.h"
#include "app/settings.h"
#include "platform/rtl/inifiles.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/dbgrids.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/shellapi.h"
#include "platform/win/winuser.h"

// Builds the settings window, whose pages edit rows of the settings database through data-aware
// boxes, and the small modal about box. ReadSettings reopens the queries and leaves those bound to
// boxes in edit or insert state, so typing goes straight into a pending row; the Save handlers
// post that row and then start the next edit. The three name lists share SaveListRow, and their
// BeforePost handlers run CheckListRow on whatever is posted. The rotation quality is kept apart,
// in the settings file reached through FMain. The main form keeps the settings window between
// openings, while the about box is freed after each use.
ORV_CLASS_IMPL(TFormsysset, TForm)
ORV_CLASS_IMPL(TFormAbout, TForm)

namespace {

const char kSaved[] = "Save successfully!";

// The tab, like the other components made by these helpers, belongs to Owner, which frees it;
// nothing here deletes it.
TTabSheet* NewTab(TComponent* Owner, TPageControl* Pages, const char* Name, const char* Caption) {
  auto* t = new TTabSheet(Owner);
  t->SetName(Name);
  t->SetPageControl(Pages);
  t->SetCaption(Caption);
  return t;
}

TDataSource* NewSource(TComponent* Owner, const char* Name, TDataSet* Set) {
  auto* s = new TDataSource(Owner);
  s->SetName(Name);
  s->SetDataSet(Set);
  return s;
}

TDBEdit* NewDBEdit(TComponent* Owner, TWinControl* Parent, const char* Name, TDataSource* Source,
                   const char* Field, int Left, int Top, int Width = 200) {
  auto* e = PlaceControl<TDBEdit>(Owner, Parent, Name, Left, Top, Width, 21);
  e->SetDataSource(Source);
  e->SetDataField(Field);
  return e;
}

// The column is added before the data source is set, so the grid shows this one field and not the
// others the query returns, such as id. The grid is read-only: names are changed in the edit box
// bound to the same source, and clicking a row only chooses which record that box shows.
// dgAlwaysShowSelection keeps the chosen row marked while the focus is on the edit box or the
// Delete button.
TDBGrid* NewListGrid(TComponent* Owner, TWinControl* Parent, const char* Name,
                     TDataSource* Source, const char* Field, const char* Title) {
  auto* g = PlaceControl<TDBGrid>(Owner, Parent, Name, 16, 48, 300, 220);
  g->SetReadOnly(true);
  g->SetOptions(TDBGridOptions{dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines,
                               dgTabs, dgRowSelect, dgAlwaysShowSelection});
  TColumn* col = g->Columns()->Add();
  col->SetFieldName(Field);
  col->Title()->SetCaption(Title);
  col->SetWidth(260);
  g->SetDataSource(Source);
  return g;
}

// Insert counts as editing: the blank row that Append leaves pending must be cancelled or posted
// just as a changed row must. The handlers also ask this before calling Edit, so that a row
// already being edited is left as it is.
bool Editing(TDataSet* D) { return D->State() == dsEdit || D->State() == dsInsert; }

}  // namespace

// The order matters: queries first, then the data sources over them, then the controls bound to
// those sources, and last the handlers. The lambdas capture this, so they must not run once the
// window's parts are gone; the destructor sees to that.
TFormsysset::TFormsysset(TComponent* Owner, TFormSeeMain* Main) : TForm(Owner), FMain(Main) {
  SetName("Formsysset");
  SetCaption("Setting");
  SetPosition(poScreenCenter);
  SetBounds(0, 0, 720, 400);
  SetProgramFont(this);
  TADOConnection* settings = Main->ADOConnection2;
  ADOQuery1 = NewQuery(this, "ADOQuery1", settings, kSqlUsageTypes);
  ADOQuery2 = NewQuery(this, "ADOQuery2", settings, kSqlSizes);
  ADOQuery3 = NewQuery(this, "ADOQuery3", settings, kSqlDesigns);
  ADOQuery4 = NewQuery(this, "ADOQuery4", settings, kSqlStudio);
  ADOQuery5 = NewQuery(this, "ADOQuery5", settings, kSqlDir1Path);
  ADOQuery6 = NewQuery(this, "ADOQuery6", settings, kSqlThs);
  // Made without SQL because its statement changes with each use: ListHoldsName also borrows it to
  // scan a list. A separate query leaves the list's own cursor and pending row undisturbed.
  ADOQuery7 = NewQuery(this, "ADOQuery7", settings, nullptr);  // the deletions
  DataSource1 = NewSource(this, "DataSource1", ADOQuery1);
  DataSource2 = NewSource(this, "DataSource2", ADOQuery2);
  DataSource3 = NewSource(this, "DataSource3", ADOQuery3);
  DataSource4 = NewSource(this, "DataSource4", ADOQuery4);
  // ADOQuery5 gets no data source, since no box is bound to it: the check box for dir1 is filled
  // and read by code.
  DataSource6 = NewSource(this, "DataSource6", ADOQuery6);
  // A row is posted by its Save button and also when its list's grid moves off it (a click on
  // another row): both keep the lists' rules.
  ADOQuery1->BeforePost = [this](TDataSet*) { CheckListRow(ADOQuery1, kSqlUsageTypes, "yongtu", "usage type"); };
  ADOQuery2->BeforePost = [this](TDataSet*) { CheckListRow(ADOQuery2, kSqlSizes, "asize", "size"); };
  ADOQuery3->BeforePost = [this](TDataSet*) {
    CheckListRow(ADOQuery3, kSqlDesigns, "xiangmu", "design requirement");
  };

  StatusBar1 = PlaceControl<TStatusBar>(this, this, "StatusBar1", 0, 380, 720, 20);
  StatusBar1->SetAlign(alBottom);
  PageControl1 = PlaceControl<TPageControl>(this, this, "PageControl1", 0, 0, 720, 380);
  // The status bar takes the bottom edge and the pages take whatever is left, so both follow the
  // window when its size changes.
  PageControl1->SetAlign(alClient);

  // ---- the three lists ----
  TabSheet1 = NewTab(this, PageControl1, "TabSheet1", "Production requirements");
  PlaceLabel(this, TabSheet1, "Label1", "Type:", 16, 19);
  DBEdit1 = NewDBEdit(this, TabSheet1, "DBEdit1", DataSource1, "yongtu", 60, 16);
  DBGrid1 = NewListGrid(this, TabSheet1, "DBGrid1", DataSource1, "yongtu", "Type set");
  Button1 = PlaceButton(this, TabSheet1, "Button1", "Save", 340, 14);
  Button1->SetDefault(true);
  Button2 = PlaceButton(this, TabSheet1, "Button2", "Delete", 340, 48);
  Button2->SetHint(
      "\xE7\x82\xB9\xE5\xB7\xA6\xE8\xBE\xB9\xE8\xA1\xA8\xE6\xA0\xBC\xEF\xBC\x8C\xE9\x80\x89\xE4"
      "\xB8\xAD\xE8\xA6\x81\xE5\x88\xA0\xE9\x99\xA4\xE7\x9A\x84\xEF\xBC\x8C\xE7\x84\xB6\xE5\x90"
      "\x8E\xE5\x9C\xA8\xE7\x82\xB9\xE2\x80\x98\xE5\x88\xA0\xE9\x99\xA4\xE2\x80\x99\xE3\x80\x82");
  Button2->SetShowHint(true);

  TabSheet2 = NewTab(this, PageControl1, "TabSheet2", "Size Set");
  PlaceLabel(this, TabSheet2, "Label2", "Size:", 16, 19);
  DBEdit2 = NewDBEdit(this, TabSheet2, "DBEdit2", DataSource2, "asize", 60, 16);
  DBGrid2 = NewListGrid(this, TabSheet2, "DBGrid2", DataSource2, "asize", "Size");
  Button5 = PlaceButton(this, TabSheet2, "Button5", "Save", 340, 14);
  Button6 = PlaceButton(this, TabSheet2, "Button6", "Delete", 340, 48);

  TabSheet3 = NewTab(this, PageControl1, "TabSheet3", "Design requirements");
  DBEdit3 = NewDBEdit(this, TabSheet3, "DBEdit3", DataSource3, "xiangmu", 16, 16, 244);
  DBEdit3->SetHint(
      "\xE5\x9C\xA8\xE8\xBF\x99\xE9\x87\x8C\xE8\xBE\x93\xE5\x85\xA5\xE6\x83\xB3\xE6\xB7\xBB\xE5"
      "\x8A\xA0\xE7\x9A\x84\xE5\x86\x85\xE5\xAE\xB9\xEF\xBC\x8C\xE7\x84\xB6\xE5\x90\x8E\xE7\x82"
      "\xB9\xE6\xB7\xBB\xE5\x8A\xA0\xE3\x80\x82\xE5\xBD\x93\xE8\xBF\x99\xE9\x87\x8C\xE6\x9C\x89"
      "\xE9\xA1\xB9\xE7\x9B\xAE\xE7\x9A\x84\xE6\x97\xB6\xE5\x80\x99\xEF\xBC\x8C\xE5\x8F\xAF\xE4"
      "\xBB\xA5\xE5\x85\x88\xE7\x82\xB9\xE6\xB7\xBB\xE5\x8A\xA0\xE3\x80\x82");
  DBEdit3->SetShowHint(true);
  DBGrid3 = NewListGrid(this, TabSheet3, "DBGrid3", DataSource3, "xiangmu", "Design requirements");
  Button3 = PlaceButton(this, TabSheet3, "Button3", "Save", 340, 14);
  Button4 = PlaceButton(this, TabSheet3, "Button4", "Delete", 340, 48);

  // ---- the studio ----
  TabSheet4 = NewTab(this, PageControl1, "TabSheet4", "Company Set");
  PlaceLabel(this, TabSheet4, "Label4", "Company:", 16, 27);
  DBEdit4 = NewDBEdit(this, TabSheet4, "DBEdit4", DataSource4, "GSname", 90, 24, 300);
  PlaceLabel(this, TabSheet4, "Label5", "Telephone:", 16, 63);
  DBEdit5 = NewDBEdit(this, TabSheet4, "DBEdit5", DataSource4, "GStel", 90, 60, 300);
  PlaceLabel(this, TabSheet4, "Label6", "Address:", 16, 99);
  DBEdit6 = NewDBEdit(this, TabSheet4, "DBEdit6", DataSource4, "addr", 90, 96, 300);
  Button7 = PlaceButton(this, TabSheet4, "Button7", "Save", 315, 136);

  // ---- the random switches ----
  TabSheet5 = NewTab(this, PageControl1, "TabSheet5", "Random arrange");
  CheckBox1 = PlaceControl<TCheckBox>(this, TabSheet5, "CheckBox1", 24, 32, 400, 17);
  CheckBox1->SetCaption("1.Random Arrange.Use Hot key \"CTRL+L.\"");
  CheckBox2 = PlaceControl<TCheckBox>(this, TabSheet5, "CheckBox2", 24, 64, 400, 17);
  CheckBox2->SetCaption("2.Auto Random arrange.");
  Button8 = PlaceButton(this, TabSheet5, "Button8", "Save", 24, 104);

  // ---- the hidden tabs: the report designer and the thumbnail size ----
  TabSheet6 = NewTab(this, PageControl1, "TabSheet6", "Design Print Report");
  // The page is built although its tab is hidden. The same holds for TabSheet7, whose boxes edit w
  // and h in the row of ADOQuery6 that also carries the luan switch.
  TabSheet6->SetTabVisible(false);
  Button9 = PlaceButton(this, TabSheet6, "Button9", "Design Print Report", 24, 24, 160);
  Button9->SetEnabled(false);
  TabSheet7 = NewTab(this, PageControl1, "TabSheet7", "Thumbnail size");
  TabSheet7->SetTabVisible(false);
  DBEdit7 = NewDBEdit(this, TabSheet7, "DBEdit7", DataSource6, "w", 24, 24, 80);
  DBEdit8 = NewDBEdit(this, TabSheet7, "DBEdit8", DataSource6, "h", 120, 24, 80);
  Button10 = PlaceButton(this, TabSheet7, "Button10", "Save", 220, 22);

  // ---- the notice and the quality ----
  TabSheet8 = NewTab(this, PageControl1, "TabSheet8", "Notice");
  TabSheet9 = NewTab(this, PageControl1, "TabSheet9", "Save Quality");
  PlaceLabel(this, TabSheet9, "Label9", "Photos Rotation Save Quality", 24, 27);
  ComboBox1 = PlaceControl<TComboBox>(this, TabSheet9, "ComboBox1", 200, 24, 80, 21);
  // Offers 10, 20 and so on up to 100, ten choices in all.
  for (int q = 10; q <= 100; q += 10) ComboBox1->Items()->Add(std::to_string(q));
  Button11 = PlaceButton(this, TabSheet9, "Button11", "Save", 300, 22);

  Button1->OnClick = [this](TObject* S) { Button1Click(S); };
  Button2->OnClick = [this](TObject* S) { Button2Click(S); };
  Button3->OnClick = [this](TObject* S) { Button3Click(S); };
  Button4->OnClick = [this](TObject* S) { Button4Click(S); };
  Button5->OnClick = [this](TObject* S) { Button5Click(S); };
  Button6->OnClick = [this](TObject* S) { Button6Click(S); };
  Button7->OnClick = [this](TObject* S) { Button7Click(S); };
  Button8->OnClick = [this](TObject* S) { Button8Click(S); };
  Button10->OnClick = [this](TObject* S) { Button10Click(S); };
  Button11->OnClick = [this](TObject* S) { Button11Click(S); };
  DBEdit1->OnKeyPress = [this](TObject* S, char& K) { DBEdit1KeyPress(S, K); };
  DBEdit2->OnKeyPress = [this](TObject* S, char& K) { DBEdit2KeyPress(S, K); };
  DBEdit3->OnKeyPress = [this](TObject* S, char& K) { DBEdit3KeyPress(S, K); };
  DBEdit7->OnExit = [this](TObject* S) { DBEdit7Exit(S); };
  ComboBox1->OnKeyPress = [this](TObject* S, char& K) { ComboBox1KeyPress(S, K); };
  TabSheet5->OnShow = [this](TObject* S) { TabSheet5Show(S); };
  TabSheet8->OnShow = [this](TObject* S) { TabSheet8Show(S); };
  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
  // Called last, when the controls and handlers, OnCreate among them, are all in place.
  FinishCreate();
}

TFormsysset::~TFormsysset() {
  // Rows still being typed go with the window.
  for (TADOQuery* q : {ADOQuery1, ADOQuery2, ADOQuery3, ADOQuery4, ADOQuery5, ADOQuery6})
    if (q->Active() && Editing(q)) q->Cancel();
  // Pages and boxes going away raise no handler of this window.
  for (TTabSheet* t : {TabSheet5, TabSheet8}) t->OnShow = nullptr;
  DBEdit7->OnExit = nullptr;
  // Destroys the components while this object's own fields still exist, since the handlers reach
  // the queries and controls through them.
  DestroyComponents();
}

// The queries are opened here first, before the starting page is chosen.
void TFormsysset::FormCreate(TObject*) {
  ReadSettings();
  PageControl1->SetActivePage(TabSheet1);
}

// The window object outlives its closing, so the tables are read again at each showing. Whatever
// was left unsaved last time is dropped, and changes made elsewhere in the meantime appear.
void TFormsysset::FormShow(TObject*) { ReadSettings(); }

// Brings every query and box back to what is stored. A pending edit is cancelled before Close so
// that half-typed text cannot be posted. Afterwards the three lists stand on a new blank row,
// ready for a name, while the studio row and the row of ADOQuery6 are open for editing. ADOQuery5
// stays in browse state until Button8Click edits it.
void TFormsysset::ReadSettings() {
  for (TADOQuery* q : {ADOQuery1, ADOQuery2, ADOQuery3, ADOQuery4, ADOQuery5, ADOQuery6}) {
    if (q->Active() && Editing(q)) q->Cancel();
    q->Close();
    q->Open();
  }
  ADOQuery6->First();
  ADOQuery6->Edit();
  for (TADOQuery* q : {ADOQuery1, ADOQuery2, ADOQuery3}) q->Append();
  ADOQuery4->First();
  ADOQuery4->Edit();
  // 50 is shown both when there is no settings file and when the file has no ys entry.
  std::string quality = "50";
  if (TCustomIniFile* ini = FMain->SettingsFile())
    quality = ini->ReadString(kOptionsSection, "ys", "50");
  ComboBox1->SetText(quality);
  // The switches' page shows what was read.
  if (TabSheet5 == PageControl1->ActivePage()) TabSheet5Show(TabSheet5);
}

// ---- the lists ----

void TFormsysset::SaveListRow(TADOQuery* List, const char* Column) {
  // Three cases meet here. A blank new row is cancelled, so pressing Save with nothing typed
  // stores nothing. A row that CheckListRow accepts is posted. A refused row raises EAbort, and
  // the method returns before the Append, which keeps the typed text pending for correction. In
  // the first two cases, and when nothing was being edited, the list ends on a fresh blank row.
  if (Editing(List)) {
    List->UpdateRecord();  // the text in the edit box reaches its field
    const std::string name = List->FieldByName(Column)->AsString();
    if (List->State() == dsInsert && ListNameKey(name).empty()) {
      List->Cancel();
    } else {
      try {
        List->Post();  // CheckListRow
      } catch (const EAbort&) {
        // Only EAbort is caught, because CheckListRow has already told the user what needed
        // telling. A database error passes on to the caller.
        return;
      }
    }
  }
  List->Append();
}

void TFormsysset::CheckListRow(TADOQuery* List, const char* Sql, const char* Column, const char* What) {
  // Runs inside Post, so Abort is what stops the row from being stored. A blank name is refused
  // without a message; SaveListRow cancels a blank new row before it gets here, so this covers an
  // existing row whose name was erased and a blank row posted by a grid move.
  const std::string name = List->FieldByName(Column)->AsString();
  if (ListNameKey(name).empty()) Abort();
  // Two rows of one name would be offered twice by the requirement dialogs, and deleting one
  // would leave the other: names are told apart as ListNameKey tells them. The message names the
  // row the list holds, as it holds it (the name typed may look quite different).
  const std::string held = ListHoldsName(List, Sql, Column, name);
  if (!held.empty()) {
    ShowInfo(std::string("The ") + What + " \"" + held + "\" is in the list already.");
    Abort();
  }
  // No longer than the catalog's column keeps (a name cut there would be another name).
  const int most = List->FieldByName(Column)->Size(), length = Utf8Length(TrimListName(name));
  if (most > 0 && length > most) {
    ShowInfo(std::string("The ") + What + " typed has " + std::to_string(length) + " characters: the list keeps " + What +
             "s of at most " + std::to_string(most) + " characters.");
    Abort();
  }
  // Kept without the blanks typed around it.
  if (TrimListName(name) != name) List->FieldByName(Column)->SetAsString(TrimListName(name));
}

// Looks for another row with the same name key and returns its name as stored, or an empty string
// when there is none. It runs the list's own SQL afresh through ADOQuery7, so it compares against
// stored rows and not against the pending one.
std::string TFormsysset::ListHoldsName(TADOQuery* List, const char* Sql, const char* Column,
                                       const std::string& Name) {
  // A row being edited is itself among the stored rows and must not count as its own duplicate.
  // With row 1 "A" and row 2 "B", saving row 2 again as "B" skips row 2 and finds nothing, while
  // renaming it to "A" meets row 1 and returns "A". A new row has no stored counterpart, so
  // nothing is skipped for it.
  const bool edited = List->State() == dsEdit && !List->FieldByName("id")->IsNull();
  const int id = edited ? List->FieldByName("id")->AsInteger() : 0;
  ADOQuery7->Close();
  ADOQuery7->SetSQLText(Sql);
  ADOQuery7->Open();
  std::string held;
  const std::string key = ListNameKey(Name);
  for (; held.empty() && !ADOQuery7->Eof(); ADOQuery7->Next()) {
    if (edited && ADOQuery7->FieldByName("id")->AsInteger() == id) continue;
    const std::string stored = ADOQuery7->FieldByName(Column)->AsString();
    if (ListNameKey(stored) == key) held = stored;
  }
  ADOQuery7->Close();
  return held;
}

void TFormsysset::DeleteListRow(TADOQuery* List, const char* Sql) {
  // The pending blank row has no id: nothing is deleted for it. (The end flag says nothing
  // here: a move down past the last row leaves it set with the last row current.)
  if (List->State() == dsInsert || List->IsEmpty() || List->FieldByName("id")->IsNull()) return;
  // Unsaved typing in the row is dropped first, so that it is neither checked nor posted on the
  // way to deleting the row.
  if (List->State() == dsEdit) List->Cancel();
  DeleteLookupRow(ADOQuery7, Sql, List->FieldByName("id")->AsInteger());
  // The deletion went through ADOQuery7, so the list still holds the removed row until it is
  // reopened. The Append then restores the blank row that the edit box expects.
  List->Close();
  List->Open();
  List->Append();
}

void TFormsysset::Button1Click(TObject*) {
  SaveListRow(ADOQuery1, "yongtu");
}

void TFormsysset::Button5Click(TObject*) {
  SaveListRow(ADOQuery2, "asize");
  // The focus goes back to the box, so that several names can be typed and saved one after
  // another.
  DBEdit2->SetFocus();
}

void TFormsysset::Button3Click(TObject*) {
  SaveListRow(ADOQuery3, "xiangmu");
  DBEdit3->SetFocus();
}

void TFormsysset::Button2Click(TObject*) { DeleteListRow(ADOQuery1, kSqlDeleteUsageType); }
void TFormsysset::Button4Click(TObject*) { DeleteListRow(ADOQuery3, kSqlDeleteDesign); }

// The size list deletes its current row through its own query, so it needs no reopening as in
// DeleteListRow. The pending blank row is left alone, and an edit in progress is cancelled before
// the deletion.
void TFormsysset::Button6Click(TObject*) {
  if (ADOQuery2->State() == dsInsert || ADOQuery2->IsEmpty()) return;
  if (ADOQuery2->State() == dsEdit) ADOQuery2->Cancel();
  ADOQuery2->Delete();
  ADOQuery2->Append();
}

// Enter (13) moves the focus to the Save button and stores nothing by itself. Setting Key to 0
// consumes the key, so the edit box does not process it as well. The two handlers below do the
// same for their lists.
void TFormsysset::DBEdit1KeyPress(TObject*, char& Key) {
  if (Key != 13) return;
  Key = 0;
  Button1->SetFocus();
}

void TFormsysset::DBEdit2KeyPress(TObject*, char& Key) {
  if (Key != 13) return;
  Key = 0;
  Button5->SetFocus();
}

void TFormsysset::DBEdit3KeyPress(TObject*, char& Key) {
  if (Key != 13) return;
  Key = 0;
  Button3->SetFocus();
}

// ---- the studio, the switches, the notice and the quality ----

void TFormsysset::Button7Click(TObject*) {
  // Post needs a row in edit or insert state. The Edit after it opens the row again, so the boxes
  // stay ready for typing. If Post raises, the success message is not reached.
  if (!Editing(ADOQuery4)) ADOQuery4->Edit();
  ADOQuery4->Post();
  ADOQuery4->Edit();
  ShowInfo(kSaved);
}

// Fills the check boxes from the stored switches; an empty table leaves its box unticked, because
// Eof is tested before the field is read. ADOQuery6 is not moved, since ReadSettings has already
// put it on its first row with an edit open. ReadSettings also calls this directly when the page
// is already in front.
void TFormsysset::TabSheet5Show(TObject* Sender) {
  ADOQuery5->First();
  CheckBox1->SetChecked(!ADOQuery5->Eof() && ADOQuery5->FieldByName("dir1")->AsBoolean());
  CheckBox2->SetChecked(!ADOQuery6->Eof() && ADOQuery6->FieldByName("luan")->AsBoolean());
  TabSheet8Show(Sender);
}

void TFormsysset::Button8Click(TObject*) {
  // The two switches live in different tables, so two rows are posted, dir1 first. Posting
  // ADOQuery6 stores its whole row, including any pending w and h. The message comes only after
  // both posts have gone through.
  ADOQuery5->First();
  ADOQuery5->Edit();
  ADOQuery5->FieldByName("dir1")->SetAsBoolean(CheckBox1->Checked());
  ADOQuery5->Post();
  if (!Editing(ADOQuery6)) ADOQuery6->Edit();
  ADOQuery6->FieldByName("luan")->SetAsBoolean(CheckBox2->Checked());
  ADOQuery6->Post();
  ADOQuery6->Edit();
  ShowInfo(kSaved);
}

std::string TFormsysset::NoticeText() {
  return std::string("Orvanta 1.0 - photo selection for studios") + "\r\n\r\n" +
         "All rights reserved." + "\r\n\r\n" + "Support: " + kSupportAddress + "   " + kHomePage;
}

// Makes the notice label anew each time. The old one must go first, because two components of one
// owner cannot share the name Label10. Deleting a control takes it off the page, so the loop
// always removes index 0 until the count reaches zero.
void TFormsysset::TabSheet8Show(TObject*) {
  if (Label10 != nullptr) {
    while (TabSheet8->ControlCount() > 0) delete TabSheet8->Controls(0);
    Label10 = nullptr;
  }
  Label10 = new TLabel(this);
  Label10->SetParent(TabSheet8);
  Label10->BringToFront();
  Label10->SetCaption(NoticeText());
  Label10->SetName("Label10");
  Label10->SetVisible(true);
  // Centred from the label's width, so this must follow SetCaption, which determines that width.
  // On a page 700 wide and 340 high, a label 300 wide lands at left 200 and top 70.
  Label10->SetLeft((TabSheet8->Width() - Label10->Width()) / 2);
  Label10->SetTop(TabSheet8->Height() / 2 - 100);
}

void TFormsysset::Button11Click(TObject*) {
  try {
    // StrToInt runs before the write, so text that is not a number raises an exception and leaves
    // the stored ys as it was.
    FMain->SettingsFile()->WriteInteger(kOptionsSection, "ys", StrToInt(ComboBox1->Text()));
  } catch (const Exception& E) {
    // Not kept: the user is told where it could not be written and why, and the box shows
    // what the settings hold.
    ShowInfo(E.Message());
    ComboBox1->SetText(FMain->SettingsFile()->ReadString(kOptionsSection, "ys", "50"));
  }
}

// Discards typed characters, so the quality is picked from the list instead of being typed.
void TFormsysset::ComboBox1KeyPress(TObject*, char& Key) { Key = 0; }

// Leaving the width box copies w into h: with 120 typed, h becomes 120 too. The height box can
// still be changed afterwards, and Button10Click stores the row as it then stands.
void TFormsysset::DBEdit7Exit(TObject*) {
  if (!Editing(ADOQuery6)) ADOQuery6->Edit();
  ADOQuery6->FieldByName("h")->SetAsString(ADOQuery6->FieldByName("w")->AsString());
}

void TFormsysset::Button10Click(TObject*) {
  if (!Editing(ADOQuery6)) ADOQuery6->Edit();
  ADOQuery6->Post();
  ADOQuery6->Edit();
  ShowInfo(kSaved);
}

void ShowSettingsWindow(TFormSeeMain* Main) {
  // Kept for the run: while it is open a second request brings it forward (it cannot be made
  // modal twice).
  if (BringForwardWhenOpen(Main->SettingsWindow()) || UnderModalWindow(Main)) return;
  // SettingsWindow() gives access to the main form's own pointer, so the assignment is what keeps
  // the window for later calls. Main is also its owner and frees it. Nothing is created while
  // another modal window is up, since the check above returns first.
  if (Main->SettingsWindow() == nullptr) Main->SettingsWindow() = new TFormsysset(Main, Main);
  Main->SettingsWindow()->ShowModal();
}

// ---- the about box ----

TFormAbout::TFormAbout(TComponent* Owner) : TForm(Owner) {
  SetName("FormAbout");
  SetCaption("About");
  SetPosition(poScreenCenter);
  SetBounds(0, 0, 380, 230);
  SetProgramFont(this);
  Panel1 = PlaceControl<TPanel>(this, this, "Panel1", 8, 8, 356, 140);
  Label1 = PlaceLabel(this, Panel1, "Label1", "Orvanta 1.0", 16, 16);
  Label1->Font()->SetStyle(TFontStyles{fsBold});
  Label1->Font()->SetSize(14);
  Label2 = PlaceLabel(this, Panel1, "Label2", "Web site:", 16, 64);
  Label5 = PlaceLabel(this, Panel1, "Label5", kHomePage, 90, 64, clBlue);
  Label5->Font()->SetStyle(TFontStyles{fsUnderline});
  Label5->SetCursor(crHandPoint);
  Label3 = PlaceLabel(this, Panel1, "Label3", "Support:", 16, 92);
  Label4 = PlaceLabel(this, Panel1, "Label4", kSupportAddress, 90, 92);
  Button2 = PlaceButton(this, this, "Button2", "Home page", 184, 160, 90);
  Button1 = PlaceButton(this, this, "Button1", "OK", 284, 160, 80);
  // The modal result alone closes the box: a click ends ShowModal, so the button needs no OnClick.
  Button1->SetModalResult(mrOk);
  Label5->OnClick = [this](TObject* S) { Label5Click(S); };
  Button2->OnClick = [this](TObject* S) { Button2Click(S); };
  FinishCreate();
}

// Hands the address to the Windows shell, which opens it in the user's default browser. The link
// label and the button both come here.
void OpenHomePage() { ShellExecute(nullptr, "open", kHomePage, nullptr, nullptr, SW_SHOWNORMAL); }

void TFormAbout::Label5Click(TObject*) { OpenHomePage(); }
void TFormAbout::Button2Click(TObject*) { OpenHomePage(); }

void ShowAboutBox(TFormSeeMain* Main) {
  if (UnderModalWindow(Main)) return;
  // The box is freed when the function ends, also when ShowModal raises, although Main is its
  // owner; a component deleted early takes itself off its owner's list, so it is not freed twice.
  std::unique_ptr<TFormAbout> about(new TFormAbout(Main));
  about->ShowModal();
}
