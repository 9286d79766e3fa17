// The main window TFormSeeMain: the customer bar, the left panel with the folder tree and the
// command buttons, the thumbnail grid with its menu, and the catalog and settings connections
// every other window of the program works through.
//
// Creation opens the settings ("Set.dat", "sysset.dll") for the whole run; choosing a folder in
// the tree (or naming one on the command line) lists the folder's photos into the grid, copies
// and opens the folder's catalog and fills the customer fields from the folder's name; the grid
// menu picks and unpicks photos and opens the requirement dialogs. seemain.cpp holds creation,
// activation and closing; seemain_folder.cpp the folder change and the grid's events;
// seemain_commands.cpp the menu and button commands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/catalog.h"
#include "app/chosenphotos.h"
#include "app/framestamp.h"
#include "platform/vcl/forms.h"

class TADOCommand;
class TADOConnection;
class TADOQuery;
class TBitBtn;
class TBitmap;
class TButton;
class TComboBox;
class TCustomIniFile;
class TEdit;
class TFileListBox;
class TIEBitmap;
class TLabel;
class TListBox;
class TMenuItem;
class TPanel;
class TPopupMenu;
class TProgressBar;
class TSpeedButton;
class TSplitter;
struct TIERect;

// Window message the main window posts to itself to report a failed caption lookup once the
// painting that ran into it is over.
inline constexpr unsigned WM_CAPTIONFAILED = 0x0400 + 0x1A1;  // WM_USER + 0x1A1
// ... and to say that the folder just opened is read-only, once its photos are shown.
inline constexpr unsigned WM_FOLDERREADONLY = 0x0400 + 0x1A2;
// ... and to tell what became of a rename the folder's catalog held unfinished when it opened.
inline constexpr unsigned WM_RENAMESETTLED = 0x0400 + 0x1A3;

class TFormSeeMain : public TForm {
  ORV_CLASS(TFormSeeMain, TForm)
public:
  explicit TFormSeeMain(TComponent* Owner);
  ~TFormSeeMain() override;

  // ---- event handlers ----
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void dir1Change(TObject* Sender);
  void FileListBox1Change(TObject* Sender);
  void ImageryMView1BeforeImageDrawEx(TObject* Sender, int Index, int Left, int Top,
                                      TBitmap* Dest, TIERect& ImageRect);
  void ImageryMView1BeforeImageDraw(TObject* Sender, int Index, int Left, int Top, TCanvas* Canvas);
  void ImageryMView1ImageSelect(TObject* Sender, int Index);
  void ImageryMView1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void ScrollBox1CanResize(TObject* Sender, int& NewWidth, int& NewHeight, bool& Resize);
  void SpeedButton1qClick(TObject* Sender);
  void PopupMenu1Popup(TObject* Sender);
  void N1Click(TObject* Sender);       // pick
  void N2Click(TObject* Sender);       // unpick
  void N7Click(TObject* Sender);       // append requirements
  void N10Click(TObject* Sender);      // modify requirements
  void N21Click(TObject* Sender);      // select all
  void BitBtn1Click(TObject* Sender);  // folder memo
  void BitBtn7Click(TObject* Sender);  // view-list menu
  void N9Click(TObject* Sender);       // random reordering (also the hot key)
  void N15Click(TObject* Sender);      // unpicked list
  void N16Click(TObject* Sender);      // picked list
  void N18Click(TObject* Sender);      // back to the whole folder
  void N11Click(TObject* Sender);      // rotate clockwise
  void N12Click(TObject* Sender);      // rotate counter-clockwise
  void N28Click(TObject* Sender);      // rename
  void BitBtn4Click(TObject* Sender);  // the copy menu
  void N4Click(TObject* Sender);       // copy the picked photos out
  void N31Click(TObject* Sender);      // the same from the grid menu
  void EXCEL1Click(TObject* Sender);   // requirements to a spreadsheet
  void n32Click(TObject* Sender);      // the same from the grid menu
  void BitBtn3Click(TObject* Sender);  // "Print Selected": staging and the print window
  // "Simulation" (seemain_simulation.cpp): the template strip, the drag of photos from the grid
  // and the drop that writes and shows "OK.swf".
  void Button1Click(TObject* Sender);
  void ImageryMView1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void ImageryMView1EndDrag(TObject* Sender, TObject* Target, int X, int Y);
  void ImageryMView1DragOver(TObject* Sender, TObject* Source, int X, int Y, TDragState State,
                             bool& Accept);
  void ImageryMView3DragOver(TObject* Sender, TObject* Source, int X, int Y, TDragState State,
                             bool& Accept);
  void ImageryMView3MouseWheel(TObject* Sender, TShiftState Shift, int WheelDelta, POINT MousePos,
                               bool& Handled);
  void ImageryMView3DragDrop(TObject* Sender, TObject* Source, int X, int Y);
  // Deletes every file of the working directory that matches Mask (subfolders stay); false
  // when one could not be deleted.
  bool DelSomeFiles(const std::string& Mask);
  void WMHotKey(TMessage& Message);

  // The system short date format (the program's own store of it).
  void GetsysDateFormat(std::string& Format);
  void SetSysDateFormat(const std::string& Format);

  // The command line FormShow reads: every argument (ParamStr(1) ... ParamStr(ParamCount())
  // unless set otherwise before the window is shown).
  void SetCommandLine(const std::vector<std::string>& Args) {
    FCommandLine = Args;
    FCommandLineSet = true;
  }
  // Readies the first showing while the window is still hidden (the program does this while the
  // splash shows): the window laid out at its size with the activation's look and frame
  // pictures, the command line's folder opened (what FormShow does: the tree's selection, the
  // folder load, the catalog) and the thumbnails of the grid's first screen decoding ahead. The
  // first FormShow after it then opens nothing again, so Show only has to draw.
  void PrepareFirstShowing();
  // The shoot folder a command line names: the arguments joined, each followed by one blank,
  // cut after the last path delimiter ("" when there is none).
  static std::string ShootFolderOfArgs(const std::vector<std::string>& Args);
  // Telephone and customer name from a shoot folder's path: the folder's own name split at its
  // first "-" (no "-": empty telephone, the whole name).
  static void CustomerOfFolder(const std::string& Folder, std::string& Telephone,
                               std::string& Name);

  // ---- commands and photo operations ----
  // The window's commands (its menu items, buttons and hot keys, the grid's double click, a
  // folder chosen in the tree, a drop on a simulation template) run one at a time. A command
  // that works on photos (rotation, rename, crop, requirements, memo, copy-out, print,
  // spreadsheet export, viewer, simulation) is a photo operation while it runs, dialogs it
  // opens included: it takes its photos by name when it begins, and input that reaches the
  // window meanwhile (between the photos of a rotation or copy, while its dialog or a print's
  // progress runs) cannot change what it works on. Another command is refused with a beep; a
  // folder chosen in the tree is put back; closing the window waits until the operation ends.
  class TPhotoOperation {
  public:
    explicit TPhotoOperation(TFormSeeMain* Form);
    ~TPhotoOperation();
    TPhotoOperation(const TPhotoOperation&) = delete;
    TPhotoOperation& operator=(const TPhotoOperation&) = delete;

  private:
    TFormSeeMain* FForm;
  };
  // Whether a photo operation runs.
  bool PhotoOperationRunning() const { return FOperations > 0; }
  // A command arriving now is refused (a beep) when a photo operation runs or a modal window of
  // the program is over the window; true then.
  bool RefuseCommand();
  // A hot key the window registers at creation: the key (a virtual key code) with its
  // modifiers (MOD_*), and the command it runs.
  struct THotKey {
    unsigned Modifiers;
    unsigned Key;
    void (TFormSeeMain::*Command)(TObject* Sender);
  };
  // The hot keys registered (Ctrl+L, the random reordering, while the settings switch dir1 is
  // on; none otherwise).
  const std::vector<THotKey>& HotKeys() const { return FHotKeys; }
  // The files of the selected photos as the grid lists them (folder and name), in selection
  // order.
  std::vector<std::string> SelectedPhotoPaths();

  // ---- state other windows read ----
  bool Loading() const { return FLoading; }
  int ListMode() const { return FListMode; }  // 0 whole folder, 1 unpicked, 2 picked
  int HotKeyId() const { return FHotKeyId; }
  TCustomIniFile* SettingsFile() const { return FIni.get(); }
  TIEBitmap* FramePicture() const { return FFrame.get(); }
  TIEBitmap* SelectedFramePicture() const { return FSelectedFrame.get(); }
  // The bare names of the selected photos, in selection order.
  std::vector<std::string> SelectedNames();
  // The folder of the current photos ("" before the first successful folder change).
  const std::string& CurrentFolder() const { return FCurrentFolder; }
  // Whether the current folder's catalog cannot be changed (read-only folder or catalog, or a
  // folder in use by another program): its picks are shown, and every change is refused.
  bool ReadOnlyFolder() const { return FFolderLock.InUse() || FFolderLock.CatalogReadOnly(); }
  // Whether another living program held the current folder when it opened (TShootFolderLock):
  // it is shown as a read-only one, nothing of it is settled, and every change of its catalog
  // or photos is refused, until it is opened again once the other program has left it.
  bool FolderInUse() const { return FFolderLock.InUse(); }
  // The lock of the folder whose catalog is open: what the routines that change the folder's
  // files ask for (TShootFolderLock::Held), and what the catalog's connection's write guard
  // follows.
  const TShootFolderLock& FolderLock() const { return FFolderLock; }
  // In a read-only folder or one in use by another program: tells the user that the change
  // cannot be saved (naming the folder and why) and returns true; otherwise false. A courtesy
  // that tells it before a dialog opens: the catalog's connection and the photo writers refuse
  // such a change on their own.
  bool RefuseChangeOfReadOnlyFolder();
  // The same for changes of the photo files alone (rotation, crop, the viewer's turns, the
  // copy-out that reads them under the catalog's rows): refused only in a folder in use.
  bool RefuseChangeOfFolderInUse();
  // Whether the commands refuse a change of a folder in use or read-only before they begin
  // (the two above, and the settling of a folder skipped when it opens). On by default; the
  // tests turn it off to show that the doors below refuse every such change by themselves.
  static void SetEarlyRefusals(bool On);
  static bool EarlyRefusals();
  // The shoot folder kept when the copy command started (the working directory goes back to it
  // when the copy dialog closes).
  const std::string& CopyFolder() const { return FCopyFolder; }
  // The shoot's photo files as they were when the copy command started (TChosenPhotos): the
  // copy leaves out, and names, those another program deleted or changed since.
  TChosenPhotos& CopyChosen() { return FCopyChosen; }
  // Turns the selected photos on disk by Angle degrees (-90 clockwise, 90 counter-clockwise).
  void RotateSelected(double Angle);
  // The viewer, crop and settings windows while they exist (each clears its own reference as
  // it closes), and the viewer's position in the display order list.
  TForm*& ViewerWindow() { return FViewer; }
  TForm*& CropWindow() { return FCrop; }
  TForm*& SettingsWindow() { return FSettingsWindow; }
  int& ViewerPosition() { return FViewerPosition; }

  // ---- controls (names as the other windows know them) ----
  TPanel* Panel1 = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;
  TEdit* Edit1 = nullptr;
  TEdit* Edit2 = nullptr;
  TSpeedButton* SpeedButton1q = nullptr;
  TBitBtn* BitBtn7 = nullptr;
  TWinControl* skinp1 = nullptr;  // left skin panel
  TWinControl* dir1 = nullptr;    // shell folder tree
  TSplitter* Splitter1 = nullptr;
  TSplitter* Splitter2 = nullptr;
  TScrollBox* ScrollBox1 = nullptr;
  TLabel* Label88a = nullptr;
  TBitBtn* BitBtn1 = nullptr;
  TBitBtn* BitBtn3 = nullptr;
  TBitBtn* BitBtn4 = nullptr;
  TBitBtn* BitBtn5 = nullptr;
  TBitBtn* BitBtn6 = nullptr;
  TButton* Button1 = nullptr;
  TCustomControl* ImageryMView1 = nullptr;   // thumbnail grid
  TCustomControl* ImageryMView2 = nullptr;   // hidden print grid
  TCustomControl* SpeedButton1yx = nullptr;  // hidden menu button
  TProgressBar* pb = nullptr;
  TListBox* ListBox1 = nullptr;
  TListBox* ListBox2 = nullptr;  // the staged file names of the last "Print Selected"
  TListBox* ListBox4 = nullptr;
  TFileListBox* FileListBox1 = nullptr;
  TComboBox* FilterComboBox1 = nullptr;
  TPopupMenu* PopupMenu1 = nullptr;
  TPopupMenu* PopupMenu2 = nullptr;
  TPopupMenu* PopupMenu3 = nullptr;
  TMenuItem* N1 = nullptr;
  TMenuItem* N2 = nullptr;
  TMenuItem* N3 = nullptr;
  TMenuItem* N6 = nullptr;
  TMenuItem* N7 = nullptr;
  TMenuItem* N8 = nullptr;
  TMenuItem* N9 = nullptr;
  TMenuItem* N10 = nullptr;
  TMenuItem* N11 = nullptr;
  TMenuItem* N12 = nullptr;
  TMenuItem* N14 = nullptr;
  TMenuItem* N21 = nullptr;
  TMenuItem* N22 = nullptr;
  TMenuItem* N23 = nullptr;
  TMenuItem* N27 = nullptr;
  TMenuItem* N28 = nullptr;
  TMenuItem* N29 = nullptr;
  TMenuItem* N30 = nullptr;
  TMenuItem* N31 = nullptr;
  TMenuItem* n32 = nullptr;
  TMenuItem* N4 = nullptr;
  TMenuItem* N5 = nullptr;
  TMenuItem* N13 = nullptr;
  TMenuItem* N19 = nullptr;
  TMenuItem* N15 = nullptr;
  TMenuItem* N16 = nullptr;
  TMenuItem* N17 = nullptr;
  TMenuItem* N18 = nullptr;
  TADOConnection* ADOConnection1 = nullptr;
  TADOConnection* ADOConnection2 = nullptr;
  TADOQuery* ADOQuery1 = nullptr;
  TADOQuery* ADOQuery2 = nullptr;
  TADOQuery* ADOQuery6 = nullptr;
  TADOCommand* ADOCommand1 = nullptr;
  TADOCommand* ADOCommand5 = nullptr;
  TADOConnection* ADOConnection4 = nullptr;  // print staging database
  TADOQuery* ADOQuery4 = nullptr;
  TADOCommand* ADOCommand2 = nullptr;
  // Simulation: the template panel and strip, the photo lists, the template catalog
  // (ADOConnection5: xiaoguo in ADOQuery9, the scratch table in ADOQuery10 and ADOCommand6) and
  // the template database (ADOConnection6, table a2 in anet2).
  TWinControl* panel2aa = nullptr;
  TCustomControl* ImageryMView3 = nullptr;
  TListBox* ListBox3 = nullptr;
  TFileListBox* FileListBox3 = nullptr;
  TADOConnection* ADOConnection5 = nullptr;
  TADOConnection* ADOConnection6 = nullptr;
  TADOQuery* ADOQuery9 = nullptr;
  TADOQuery* ADOQuery10 = nullptr;
  TADOQuery* anet2 = nullptr;
  TADOCommand* ADOCommand6 = nullptr;

  void WndProc(TMessage& Message) override;

private:
  // Puts the click handlers of every menu item and the click and double-click handlers of every
  // control the window owns, as set when it runs (after the controls and menus are made), behind
  // RefuseCommand; other routes of a command call RefuseCommand themselves.
  void GuardCommands();
  // Detaches the handlers that reach into this window from its parts, then frees the parts:
  // the destructor's first step, and what a constructor that throws does before it rethrows.
  void ReleaseParts() noexcept;
  void CreateControls();
  void CreateMenus();
  void CreateDataAccess();
  void CreateSimulationControls();
  // Connects the template catalog beside the executable when it is not connected.
  void OpenSimulationCatalog();
  // The mask of FilterComboBox1's filter ("*.jpg").
  std::string PhotoMask() const;
  // Checks that Folder can become the current folder before anything of the current one is
  // given up: it can be read, and when it has photos its catalog can be made and opened.
  void ProbeFolder(const std::string& Folder);
  // The folder change proper (clears, lists, loads, fills the customer fields).
  void LoadFolder(const std::string& Folder);
  // Tells why Folder cannot be opened and goes back to the previous folder (loading it again
  // when the lists were already cleared).
  void FolderChangeFailed(const std::string& Folder, const Exception& E, bool Cleared);
  // Settles what a program stopped on the way left in the folder of the open catalog: a rename
  // the catalog holds unfinished is finished or undone (WM_RENAMESETTLED tells how when it did
  // not go through), and the scraps of photo saves that never finished are removed. True when
  // files were renamed, so that the folder is listed again.
  bool SettleInterruptedChanges(const std::string& Folder);
  // Fills the grid and the display order list with Names (in name or random order by luan).
  void FillGrid(const std::vector<std::string>& Names);
  void ClearLists();
  // "Current folder " / "Current folder have " + Count + " Photos" in the count label.
  void SetCountLabel(const char* Prefix, int Count);
  // Clears the lists and has the file list read the folder again (list mode 0).
  void ReloadFolder();
  std::vector<std::string> FileNames() const;
  void LoadFramePictures();
  // What every activation sets: double buffering, the grid's look, the frame pictures.
  void ApplyActivationLook();
  // Selects the command line's folder in the tree, which opens it (FormShow's steps).
  void OpenCommandLineFolder();
  void ReportCaptionFailure(const Exception& E);
  // Sets the grid's hint anew from the catalog for the selected photo (after a command changed
  // its rows) and takes down a hint window showing the old text.
  void RefreshGridHint();
  // The caption of photo Name as the catalog gives it, read once and kept while the catalog's
  // data stays unchanged (every paint of a thumbnail asks for it).
  TPickCaption PickCaptionOf(const std::string& Name);
  // Fills the staging database with the picked photos of the folder; false (after telling the
  // user) when there is nothing to stage or it failed.
  bool StagePickedPhotos();

  std::unique_ptr<TCustomIniFile> FIni;
  std::unique_ptr<TIEBitmap> FFrame, FSelectedFrame;
  TFrameStamp FFrameStamp, FSelectedFrameStamp;
  std::vector<std::string> FCommandLine;
  bool FCommandLineSet = false;
  bool FFirstShowingPrepared = false;  // the folder is open: the next FormShow opens nothing
  std::string FCurrentFolder;
  std::string FCopyFolder;
  TChosenPhotos FCopyChosen;
  bool FLoading = false;
  bool FRestoring = false;
  int FListMode = 0;
  int FViewerPosition = 0;
  int FHotKeyId = 0;
  std::vector<THotKey> FHotKeys;
  int FOperations = 0;           // photo operations running (nested ones counted)
  bool FCloseWhenDone = false;   // closing was asked for while one ran
  bool FCaptionFailureReported = false;
  std::string FCatalogFolder;    // the folder whose catalog ADOConnection1 has open
  TShootFolderLock FFolderLock;  // ... held for this program, or found in use or read-only
  std::string FCaptionFailure;
  std::string FRenameSettled;  // what WM_RENAMESETTLED tells
  // The captions PickCaptionOf read, by photo name, and the catalog's change count they hold for.
  std::unordered_map<std::string, TPickCaption> FPickCaptions;
  uint64_t FPickCaptionsCount = 0;
  TForm* FViewer = nullptr;
  TForm* FCrop = nullptr;
  TForm* FSettingsWindow = nullptr;
  bool FTemplatesLoaded = false;
};
