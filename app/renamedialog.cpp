// The batch rename dialog.
#include "app/renamedialog.h"

#include <set>

#include "app/catalog.h"
#include "app/copyout.h"
#include "app/folderlock.h"
#include "app/formutil.h"
#include "app/photorename.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

ORV_CLASS_IMPL(TFormRename, TForm)

namespace {

std::string Lower(const std::string& S) { return LowerCase(S); }

// The names the catalog holds rows of (picks and requirements, comments), without regard to case.
std::set<std::string> CatalogNames(TADOQuery* Query) {
  std::set<std::string> names;
  for (const std::string& n : PickedNames(Query)) names.insert(Lower(n));
  Query->Close();
  Query->SetSQLText("select pic from miaoshu group by pic");
  Query->Open();
  for (; !Query->Eof(); Query->Next()) names.insert(Lower(Query->FieldByName("pic")->AsString()));
  Query->Close();
  return names;
}

}  // namespace

TFormRename::TFormRename(TComponent* Owner, TADOConnection* Catalog, const std::string& Folder,
                         const TShootFolderLock& Lock)
    : TForm(Owner), FFolder(Folder), FLock(&Lock) {
  SetName("FormRename");
  SetCaption("\xE9\x87\x8D\xE5\x91\xBD\xE5\x90\x8D");  // "重命名"
  SetPosition(poScreenCenter);
  SetBounds(0, 0, 420, 420);
  Font()->SetName("SimSun");
  Font()->SetSize(9);
  Panel1 = PlaceControl<TPanel>(this, this, "Panel1", 0, 0, 412, 36);
  Panel1->SetAlign(alTop);
  Panel1->SetCaption("support Batch  rename....");
  Label1 = PlaceLabel(this, this, "Label1", "Files\xEF\xBC\x9A", 12, 46);  // "Files："
  lbb = PlaceControl<TListBox>(this, this, "lbb", 12, 64, 388, 160);
  Label2 = PlaceLabel(this, this, "Label2", "Rename Options", 12, 232);
  Panel2 = PlaceControl<TPanel>(this, this, "Panel2", 12, 250, 388, 96);
  Panel2->SetShowCaption(false);
  RB1 = PlaceControl<TRadioButton>(this, Panel2, "RB1", 8, 8, 370, 20);
  RB1->SetCaption("With the number named\xEF\xBC\x8C" "example:1.JPG ");  // full-width comma
  RB1->SetChecked(true);
  RB2 = PlaceControl<TRadioButton>(this, Panel2, "RB2", 8, 36, 100, 20);
  RB2->SetCaption("Prefix+Id");
  Edit1 = PlaceControl<TEdit>(this, Panel2, "Edit1", 110, 34, 120, 21);
  Edit1->SetText("john#");
  Edit1->SetEnabled(false);
  Label4 = PlaceLabel(this, Panel2, "Label4", "example:john#1.JPG", 240, 38);
  Button1 = PlaceButton(this, this, "Button1", "ReName", 325, 356);
  ADOQuery1 = new TADOQuery(this);
  ADOQuery1->SetName("ADOQuery1");
  ADOQuery1->SetConnection(Catalog);
  RB1->OnClick = [this](TObject* S) { RB1Click(S); };
  RB2->OnClick = [this](TObject* S) { RB2Click(S); };
  Button1->OnClick = [this](TObject* S) { Button1Click(S); };
}

void TFormRename::RB1Click(TObject*) {
  if (RB1->Checked()) Edit1->SetEnabled(false);
}

void TFormRename::RB2Click(TObject*) {
  if (RB2->Checked()) {
    Edit1->SetEnabled(true);
    if (Edit1->CanFocus()) Edit1->SetFocus();
  } else {
    Edit1->SetEnabled(false);
  }
}

std::vector<std::string> TFormRename::NewNames() const {
  const std::string prefix = RB2->Checked() ? Edit1->Text() : std::string();
  std::vector<std::string> names;
  for (int k = 0; k < lbb->Items()->Count(); ++k)
    names.push_back(prefix + std::to_string(k + 1) + ".jpg");
  return names;
}

void TFormRename::TakeListedPhotos() {
  FChosen = TChosenPhotos();
  for (int k = 0; k < lbb->Items()->Count(); ++k)
    FChosen.Take(IncludeTrailingPathDelimiter(FFolder) + lbb->Items()->Strings(k));
  FTaken = true;
}

void TFormRename::Button1Click(TObject*) {
  TStrings* list = lbb->Items();
  // The refusals of the first design stay silent.
  if (RB1->Checked() && (list->IndexOf("1.jpg") >= 0 || list->IndexOf("3.jpg") >= 0)) return;
  if (RB2->Checked() && list->IndexOf(Edit1->Text() + "1.jpg") >= 0) return;
  // A photo whose file is gone or no longer the one listed is left out; the others are renamed
  // (numbered without it) and the closing message names it.
  if (!FTaken) TakeListedPhotos();
  for (int k = list->Count() - 1; k >= 0; --k)
    if (!FChosen.StillChosen(IncludeTrailingPathDelimiter(FFolder) + list->Strings(k))) list->Delete(k);
  const std::string leftOut = FChosen.LeftOutText("These photos were left out of the rename:");
  FChosen = TChosenPhotos();
  FTaken = false;
  if (!leftOut.empty()) {
    ShowInfo(leftOut);
    if (list->Count() == 0) {
      Close();
      return;
    }
    TakeListedPhotos();
  }
  const std::vector<std::string> names = NewNames();
  // A prefix that would leave the folder or hide the files is refused.
  if (RB2->Checked() && SafeFileName(Edit1->Text() + "1.jpg") != Edit1->Text() + "1.jpg") {
    ShowInfo("The prefix \"" + Edit1->Text() + "\" cannot be part of a file name.");
    return;
  }
  // A new name may be one a listed photo has now (it moves away first, through a temporary
  // name when the names go round: 5, 4, 2 becoming 1, 2, 3), but not one of a file outside the
  // list, compared without regard to case as the catalog compares names. Nor may it be a name
  // the catalog holds rows of while no file has it: the renamed photo would take those picks.
  std::set<std::string> files, listed;
  TSearchRec found;
  for (int r = FindFirst(IncludeTrailingPathDelimiter(FFolder) + "*", faAnyFile, found); r == 0;
       r = FindNext(found))
    files.insert(Lower(found.Name));
  FindClose(found);
  std::vector<std::string> old;
  for (int k = 0; k < list->Count(); ++k) {
    old.push_back(list->Strings(k));
    listed.insert(Lower(old.back()));
  }
  std::set<std::string> catalog;
  try {
    catalog = CatalogNames(ADOQuery1);
  } catch (const Exception& E) {
    ShowInfo("The photo catalog of " + FFolder + " cannot be read: " + E.Message() +
             " Nothing was renamed.");
    return;
  }
  for (const std::string& n : names) {
    if (listed.count(Lower(n))) continue;
    if (files.count(Lower(n))) {
      ShowInfo("The file " + n + " already exists in " + FFolder + "; nothing was renamed.");
      return;
    }
    if (catalog.count(Lower(n))) {
      ShowInfo("The photo catalog of " + FFolder + " still holds picks or a comment of " + n +
               ", which is not in the folder; nothing was renamed.");
      return;
    }
  }
  const std::vector<TPhotoMove> moves = PlanPhotoRenames(old, names, [&](const std::string& n) {
    return files.count(Lower(n)) > 0 || catalog.count(Lower(n)) > 0;
  });
  if (moves.empty()) {  // every photo has its new name already
    Close();
    return;
  }
  // The renames are written into the catalog before any file moves, so that a program stopped
  // on the way finishes them (or puts everything back) when the folder is next opened.
  try {
    BeginPhotoRenames(ADOQuery1->Connection(), moves);
  } catch (const Exception& E) {
    ShowInfo("The renames cannot be written into the photo catalog of " + FFolder + ": " +
             E.Message() + " Nothing was renamed.");
    return;
  }
  TPhotoRenameResult result;
  try {
    result = FinishPhotoRenames(ADOQuery1->Connection(), FLock->Held());
  } catch (const Exception& E) {
    ShowInfo("The rename in " + FFolder + " stopped: " + E.Message() +
             " It is finished when the folder is next opened.");
    return;
  }
  const std::string text = PhotoRenameResultText(result, FFolder);
  if (!text.empty()) {
    ShowInfo(text);
    return;
  }
  Close();
}
