// The batch rename dialog TFormRename: the selected photos get the names 1.jpg, 2.jpg, ... or
// prefix + 1.jpg, ... in the order listed, and their catalog rows follow.
#pragma once

#include <string>
#include <vector>

#include "app/chosenphotos.h"
#include "platform/vcl/forms.h"

class TADOConnection;
class TADOQuery;
class TShootFolderLock;
class TButton;
class TEdit;
class TLabel;
class TListBox;
class TPanel;
class TRadioButton;

class TFormRename : public TForm {
  ORV_CLASS(TFormRename, TForm)
public:
  // Folder holds the photos; the catalog rows are renamed through Catalog. The files are renamed
  // only while Lock (which outlives the dialog) holds Folder.
  TFormRename(TComponent* Owner, TADOConnection* Catalog, const std::string& Folder,
              const TShootFolderLock& Lock);

  void Button1Click(TObject* Sender);  // "ReName"
  void RB1Click(TObject* Sender);
  void RB2Click(TObject* Sender);

  // The new names of the listed photos with the current options (numbered from 1).
  std::vector<std::string> NewNames() const;
  // Takes the files of the listed photos as they are now (the command does when it has listed
  // them): "ReName" leaves out, and names, a photo whose file another program has deleted,
  // replaced or changed since. Not called: the files are taken when "ReName" is pressed.
  void TakeListedPhotos();

  TPanel* Panel1 = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;
  TListBox* lbb = nullptr;
  TLabel* Label3 = nullptr;
  TPanel* Panel2 = nullptr;
  TRadioButton* RB1 = nullptr;
  TRadioButton* RB2 = nullptr;
  TEdit* Edit1 = nullptr;
  TLabel* Label4 = nullptr;
  TButton* Button1 = nullptr;
  TADOQuery* ADOQuery1 = nullptr;

private:
  std::string FFolder;
  const TShootFolderLock* FLock;
  TChosenPhotos FChosen;
  bool FTaken = false;
};
