// The designer window: the visual editor of one report. One tab per report page plus the code
// tab, the design surface on a scroll box with rulers, the code editor with its toolbar, the
// main and popup menus, the actions, the toolbars in their docks, the dock sites of the tool
// windows, the status bar and the alignment palette; and the non-visual TrptDesigner component
// that configures every designer window opened while it exists (default folders, forbidden
// operations, events replacing loading and saving).
//
// Every change of the report goes through SetModified, which records one undo snapshot and
// refreshes the other views. The window is opened by TrptReport::DesignReport through the report
// services' RunDesigner hook (rptInstallDesigner), which runs a message loop until it closes.
//
// User-interface thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/forms.h"
#include "report/core/rptclass.h"
#include "report/core/rptservices.h"
#include "report/core/rptutils.h"
#include "report/designer/rptdesignerlinks.h"

class TAction;
class TActionList;
class TComboBox;
class TImageList;
class TLabel;
class TListView;
class TMainMenu;
class TMenuItem;
class TOpenDialog;
class TPanel;
class TPopupMenu;
class TSaveDialog;
class TSpeedButton;
class TSplitter;
class TStatusBar;
class TStringList;
class TTabControl;
class TTimer;
class TToolBar;
class TToolButton;
class TrptDataTreeForm;
class TrptDesignerWorkspace;
class TrptDock;
class TrptFontComboBox;
class TrptDockSite;
class TrptReportTreeForm;
class TrptRuler;
class TrptScrollBox;
class TrptSyntaxMemo;
class TrptToolBar;
class TrptUndoBuffer;
class TrptClipboard;
class TSampleFormat;

// ---- The designer component ----

ORV_ENUM(TrptDesignerRestriction, drDontInsertObject, drDontDeletePage, drDontCreatePage,
         drDontChangePageOptions, drDontCreateReport, drDontLoadReport, drDontSaveReport,
         drDontPreviewReport, drDontEditVariables, drDontChangeReportOptions, drDontEditReportData)
using TrptDesignerRestrictions = TSet<TrptDesignerRestriction>;

// True when a report was loaded (replaces the open dialog).
using TrptLoadReportEvent = std::function<bool(TrptReport* Report)>;
// True when the report was saved (replaces the save dialog).
using TrptSaveReportEvent = std::function<bool(TrptReport* Report, bool SaveAs)>;

class TrptDesigner : public TComponent {
  ORV_CLASS(TrptDesigner, TComponent)
public:
  // Becomes the process-wide rptDesignerComp (the most recently created one is consulted).
  explicit TrptDesigner(TComponent* AOwner);
  ~TrptDesigner() override;
  static void Publish(TPublisher<TrptDesigner>& P);

  bool CloseQuery = true;
  std::string OpenDir;
  std::string SaveDir;
  bool Standalone = false;
  TrptDesignerRestrictions Restrictions;
  TrptLoadReportEvent OnLoadReport;
  TrptSaveReportEvent OnSaveReport;
  TNotifyEvent OnShow;
  TNotifyEvent OnShowStartupScreen;
};

// The designer component in force, or null.
extern TrptDesigner* rptDesignerComp;

// ---- The designer window ----

// Answers of the save-changes question.
enum TrptSaveAnswer { saYes = 6, saNo = 7, saCancel = 2 };

// The private message posted to the window when it is opened; it fires OnShowStartupScreen.
constexpr UINT WM_RPT_DESIGNER_STARTUP = WM_USER + 1;

class TrptObjectInspector;

// The width of the designer's left dock site (report tree over inspector) in the default layout:
// at 159 pixels the inspector's name column, as wide as its longest names (PrintChildIfInvisible,
// ExpressionDelimiters), left the values some 30 pixels; at 250 names and values such as
// "(TrptFrame)" or "poPortrait" with their button show whole.
constexpr int rptDesignerDefaultLeftWidth = 250;

class TrptDesignerForm : public TrptCustomDesigner, public TrptDesignerWindowServices {
  ORV_CLASS(TrptDesignerForm, TrptCustomDesigner)
public:
  TrptDesignerForm(TComponent* AOwner, TrptReport* AReport, bool APreviewDesigner = false);
  ~TrptDesignerForm() override;

  // ---- Operations the report core calls ----
  void SetModified(bool Value) override;
  void SetPage(TrptPage* Value) override;
  std::vector<std::string> CodeLines() override;
  bool EditExpression(std::string& Expr) override;
  void BeginReload() override;
  void RebuildPageTabs(int PageIndex) override;
  void RebuildFromReport() override;
  void RefreshDataTree() override;
  void RepaintWorkspace() override;

  // ---- Call-backs of the other views ----
  void OnModifyObject(TObject* Sender);
  void OnSelectionChanged(TObject* Sender);
  void OnEditObject(TObject* Sender);
  void OnInsertObject(TObject* Sender);
  void OnNotifyPosition(const TrptRect& Bounds);
  void OnDataTreeDblClick(TObject* Sender);
  void OnCodeChanged(TObject* Sender);
  void OnCodeCaretMoved(TObject* Sender);

  // ---- The inspector, the editors and the dialogs (rptdesignerlinks.cpp) ----
  int DesignerUnits() override { return FUnits; }
  TrptSyntaxMemo* ServicesCodeWindow() override { return CodeWindow; }
  // Registers the designer's editors and the dialogs behind them, fills rptDialogServices().
  void ConnectEditors();
  // Stores the inspector's splitter positions, detaches it and puts back the editor dialogs and
  // dialog services that were in force before ConnectEditors.
  void DisconnectEditors();
  TrptObjectInspector* CreateObjectInspector();
  // The inspector shows the page's objects and the selection.
  void UpdateInspector();

  // ---- Restrictions, controls, units, scale ----
  // True when no TrptDesigner exists or the restriction is not in its set.
  static bool CheckOp(TrptDesignerRestriction Op);
  // Enables, ticks and fills the commands and toolbars from the selection and the state.
  void UpdateControls();
  void ReloadObjects();
  void SetUnits(int Value);
  int Units() const { return FUnits; }
  int UserUnits() const { return FUserUnits; }
  void SetUserUnits(int Value) { FUserUnits = Value; }
  Extended MMToUnits(bool Horizontal, Extended X) const;
  Extended UnitsToMM(bool Horizontal, Extended X) const;
  // The default width and height of a new object in pixels for the current units.
  TrptPoint GetDefaultObjectSize() const;
  Extended Scale() const { return FScale; }
  // 0 becomes 1, anything above 20 becomes 20.
  void SetScale(Extended Value);
  // The scale box's text: a percentage, "Page width" or "Whole page" (item texts).
  void ApplyScaleText(const std::string& Text);
  void ApplyPageDimensions();
  // The index of the shown page among the report's pages (-1 on the code tab).
  int CurrentPageIndex() const;
  // Gives the control the focus now, or when the window is shown while it is hidden.
  void FocusWhenShown(TWinControl* Control);
  void AttachDialogForm(TForm* AForm);
  void DetachDialogForm();

  // ---- Settings (rptdesignersettings.cpp) ----
  // Reads the options and the layout from the report's settings store, or the built-in default
  // layout (ForceDefault, nothing stored, or a store that cannot be read).
  void RestoreState(bool ForceDefault);
  // Writes them back (not for a prepared page's designer, nor with a black workspace).
  void SaveState();
  void SetWorkspaceColor(TColor Value);
  void SetToolsColor(TColor Value);
  // The inspector's two splits, kept for it between runs.
  int InspectorSplitPos = 0, InspectorSplit1Pos = 65;

  // ---- File commands ----
  // With a file name, opens it (recent-file items); without one, from the command: the
  // OnLoadReport event or the open dialog. A failed load keeps the report that was open.
  void OpenReport(const std::string& AFileName, bool FromCommand);
  // Saves under FileName or, with SaveAs or without a name, through the dialog (or the
  // OnSaveReport event when FromCommand); true when the report was saved. Once the new file
  // has taken its name the report is that file, also when the folder could not be flushed
  // after (the box says so).
  bool SaveReport(bool SaveAs, bool FromCommand);
  // Before Text is saved over Target: when Target is the report's file and of a newer version,
  // and Text would lose some of what it holds (rptNewerFileLosses: the file compared with
  // Text), asks whether to replace it, naming what it would lose ("dsNewerFile"); false leaves
  // the file untouched.
  bool NewerFileMayBeReplaced(const std::string& Target, const std::string& Text);
  int AskSaveChanges();
  void UpdateRecentFiles(const std::string& AFileName);
  void UpdateCaption();
  // The file name part of FileName, or "Untitled.rp3".
  std::string ReportName() const;
  bool FormCloseQuery();

  // ---- Commands (every action of the window) ----
  void NewItemCmdExecute();
  void NewReportCmdExecute();
  void NewPageCmdExecute();
  void NewDialogCmdExecute();
  void OpenCmdExecute();
  void SaveCmdExecute();
  void SaveAsCmdExecute();
  void PageSettingsCmdExecute();
  void ExitCmdExecute();
  void UndoCmdExecute();
  // After Undo or Redo: the modified mark, the Save command and the caption of the state
  // brought back.
  void RestoreUndoneState();
  void RedoCmdExecute();
  void CutCmdExecute();
  void CopyCmdExecute();
  void PasteCmdExecute();
  void DeleteCmdExecute();
  void DeletePageCmdExecute();
  void SelectAllCmdExecute();
  void GroupCmdExecute();
  void UngroupCmdExecute();
  void EditCmdExecute();
  void BringToFrontCmdExecute();
  void SendToBackCmdExecute();
  void VariablesCmdExecute();
  void ReportDataMIClick();
  void ReportStylesMIClick();
  void ReportSettingsMIClick();
  void TabOrderMIClick();
  void FindMIClick();
  void ReplaceMIClick();
  void FindNextMIClick();
  void ToolbarsItemClick(TMenuItem* Item);
  // Whether the bar or tool window of a Toolbars item (by its tag) is shown; the items' checks.
  bool ToolbarShown(int Tag) const;
  void UpdateToolbarsChecks();
  // Where the toolbars hidden by their Toolbars items were docked (by item tag).
  POINT HiddenBarPlace[5] = {};
  bool HiddenBarPlaced[5] = {};
  void ShowRulersMIClick();
  void ShowGuidesMIClick();
  void DeleteGuidesMIClick();
  void OptionsMIClick();
  void ConnectionsMIClick();
  void AboutMIClick();
  void ShowCodeTab();
  void StatusBarDblClick(int X);
  // Moves the page of tab FromTab before or after the page of tab ToTab (tabs counted with the
  // code tab at 0); false when either is the code tab or out of range.
  bool MovePageTab(int FromTab, int ToTab);
  // Runs the search with the find state (from the dialog or Find Next).
  void FindText();

  // ---- The alignment palette ----
  void AlignLeftsBClick();
  void AlignHorzCentersBClick();
  void AlignRightsBClick();
  void AlignTopsBClick();
  void AlignVertCentersBClick();
  void AlignBottomsBClick();
  void SpaceHorzBClick();
  void SpaceVertBClick();
  void CenterHorzBClick();
  void CenterVertBClick();
  void SameWidthBClick();
  void SameHeightBClick();

  // ---- Formatting toolbars and object palette (rptdesignertoolbars.cpp) ----
  // Builds the text, frame and extra-tools toolbars, the palette, the band, rotation and
  // dot-matrix menus.
  void CreateFormatToolbars();
  // The formatting controls' states from the selection (part of UpdateControls).
  void UpdateFormatControls();
  // Applies the action of Sender's tag to every selected object.
  void ToolButtonClick(TObject* Sender);
  void FontColorBClick(TObject* Sender);
  void FrameStyleBClick(TObject* Sender);
  void HighlightBClick();
  void SampleFormatBClick();
  void SelectToolBClick(TObject* Sender);
  void ObjectsButtonClick(TObject* Sender);
  void ObjectBandBClick();
  void InsertBandClick(TObject* Sender);
  void BandsPopupPopup();
  // Shows the palette buttons that fit the page kind; the select tool goes down.
  void UpdateObjectButtons();
  // Item 0 "no style", then the report's style names.
  void FillStyleBox();
  // The registered wizards marked for the toolbar, as buttons of ExtraToolsTB.
  void CreateExtraTools();

  // ---- Code tab, preview run and script debugger ----
  void CreateCodeToolbar();
  void UpdateScriptLanguage();
  void LangCBClick();
  void OpenScriptBClick();
  void SaveScriptBClick();
  void PreviewCmdExecute();
  // Sender: RunScriptB (run without stopping) or StepScriptB (stop at lines).
  void RunScriptBClick(TObject* Sender);
  void StopScriptBClick();
  void EvaluateBClick();
  void OnRunLine(TObject* Sender, const std::string& UnitName, const std::string& SourcePos);
  void CodeWindowDragOver(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept);
  void CodeWindowDragDrop(TObject* Sender, TObject* Source, int X, int Y);
  // The script keys (F2, F4, F5, F7, F8, F9 with their modifiers); true when the key was used.
  bool HandleScriptKey(WORD Key, TShiftState Shift);

  // ---- Components of the window ----
  TMainMenu* MainMenu = nullptr;
  TMenuItem *FileMenu = nullptr, *EditMenu = nullptr, *ReportMenu = nullptr, *ViewMenu = nullptr,
            *HelpMenu = nullptr;
  TMenuItem *NewItemMI = nullptr, *NewReportMI = nullptr, *NewPageMI = nullptr, *NewDialogMI = nullptr,
            *OpenMI = nullptr, *SaveMI = nullptr, *SaveAsMI = nullptr, *PreviewMI = nullptr,
            *PageSettingsMI = nullptr, *SepMI11 = nullptr, *SepMIExit = nullptr, *ExitMI = nullptr;
  TMenuItem *UndoMI = nullptr, *RedoMI = nullptr, *CutMI = nullptr, *CopyMI = nullptr, *PasteMI = nullptr,
            *DeleteMI = nullptr, *DeletePageMI = nullptr, *SelectAllMI = nullptr, *GroupMI = nullptr,
            *UngroupMI = nullptr, *EditMI = nullptr, *BringToFrontMI = nullptr, *SendToBackMI = nullptr,
            *FindMI = nullptr, *FindNextMI = nullptr, *ReplaceMI = nullptr;
  TMenuItem *ReportDataMI = nullptr, *VariablesMI = nullptr, *ReportStylesMI = nullptr,
            *ReportSettingsMI = nullptr;
  TMenuItem *ToolbarsMI = nullptr, *StandardMI = nullptr, *TextMI = nullptr, *FrameMI = nullptr,
            *AlignmentMI = nullptr, *ToolsMI = nullptr, *InspectorMI = nullptr, *DataTreeMI = nullptr,
            *ReportTreeMI = nullptr, *ShowRulersMI = nullptr, *ShowGuidesMI = nullptr,
            *DeleteGuidesMI = nullptr, *OptionsMI = nullptr, *ConnectionsMI = nullptr;
  TMenuItem *HelpContentsMI = nullptr, *AboutMI = nullptr;
  TActionList* ActionList = nullptr;
  TAction *NewItemCmd = nullptr, *NewReportCmd = nullptr, *NewPageCmd = nullptr, *NewDialogCmd = nullptr,
          *OpenCmd = nullptr, *SaveCmd = nullptr, *SaveAsCmd = nullptr, *PreviewCmd = nullptr,
          *PageSettingsCmd = nullptr, *ExitCmd = nullptr, *UndoCmd = nullptr, *RedoCmd = nullptr,
          *CutCmd = nullptr, *CopyCmd = nullptr, *PasteCmd = nullptr, *DeleteCmd = nullptr,
          *DeletePageCmd = nullptr, *SelectAllCmd = nullptr, *GroupCmd = nullptr, *UngroupCmd = nullptr,
          *EditCmd = nullptr, *BringToFrontCmd = nullptr, *SendToBackCmd = nullptr,
          *VariablesCmd = nullptr;
  TPopupMenu *PagePopup = nullptr, *TabPopup = nullptr, *BandsPopup = nullptr, *RotationPopup = nullptr,
             *ObjectsPopup = nullptr, *DMPPopup = nullptr;
  TMenuItem *EditMI1 = nullptr, *SepMI12 = nullptr, *TabOrderMI = nullptr;
  TTabControl* Tab = nullptr;
  TPanel* ScrollBoxPanel = nullptr;
  TrptRuler *TopRuler = nullptr, *LeftRuler = nullptr;
  TrptScrollBox* ScrollBox = nullptr;
  TSplitter* DataLVSplitter = nullptr;
  TListView* DataLV = nullptr;
  TPanel* CodePanel = nullptr;
  TrptSyntaxMemo* CodeWindow = nullptr;
  // The code toolbar (built by CreateCodeToolbar).
  TToolBar* CodeTB = nullptr;
  TLabel* LangL = nullptr;
  TComboBox* LangCB = nullptr;
  TToolButton *OpenScriptB = nullptr, *SaveScriptB = nullptr, *RunScriptB = nullptr, *StepScriptB = nullptr,
              *StopScriptB = nullptr, *EvaluateB = nullptr;
  TStatusBar* StatusBar = nullptr;
  TrptDock *DockTop = nullptr, *DockBottom = nullptr, *DockRight = nullptr;
  TrptDockSite *LeftDockSite1 = nullptr, *LeftDockSite2 = nullptr, *RightDockSite = nullptr;
  // The toolbars (the text, frame and extra-tools bars are filled in rptdesignertoolbars.cpp) and
  // the object palette on the window's left edge.
  TrptToolBar *StandardTB = nullptr, *TextTB = nullptr, *FrameTB = nullptr, *AlignTB = nullptr,
              *ExtraToolsTB = nullptr;
  TPanel* ObjectsTB1 = nullptr;
  TSpeedButton *NewB = nullptr, *OpenB = nullptr, *SaveB = nullptr, *PreviewB = nullptr, *NewPageB = nullptr,
              *NewDialogB = nullptr, *DeletePageB = nullptr, *PageSettingsB = nullptr, *VariablesB = nullptr,
              *CutB = nullptr, *CopyB = nullptr, *PasteB = nullptr, *UndoB = nullptr, *RedoB = nullptr,
              *GroupB = nullptr, *UngroupB = nullptr, *ShowGridB = nullptr, *AlignToGridB = nullptr,
              *SampleFormatB = nullptr, *SetToGridB = nullptr;
  // The text and frame toolbars (tags are the action codes of ToolButtonClick).
  TComboBox* StyleCB = nullptr;
  TrptFontComboBox* FontNameCB = nullptr;
  TComboBox* FontSizeCB = nullptr;
  TSpeedButton *BoldB = nullptr, *ItalicB = nullptr, *UnderlineB = nullptr, *FontB = nullptr,
              *FontColorB = nullptr, *HighlightB = nullptr, *RotateB = nullptr;
  TSpeedButton *TextAlignLeftB = nullptr, *TextAlignCenterB = nullptr, *TextAlignRightB = nullptr,
              *TextAlignBlockB = nullptr, *TextAlignTopB = nullptr, *TextAlignMiddleB = nullptr,
              *TextAlignBottomB = nullptr;
  TSpeedButton *FrameTopB = nullptr, *FrameBottomB = nullptr, *FrameLeftB = nullptr, *FrameRightB = nullptr,
              *FrameAllB = nullptr, *FrameNoB = nullptr, *ShadowB = nullptr, *FillColorB = nullptr,
              *FrameColorB = nullptr, *FrameStyleB = nullptr;
  TComboBox* FrameWidthCB = nullptr;
  // The palette's tools (tag 1000) and its object and category buttons (tag = registry index).
  TSpeedButton *SelectToolB = nullptr, *HandToolB = nullptr, *ZoomToolB = nullptr, *TextToolB = nullptr,
              *FormatToolB = nullptr, *ObjectBandB = nullptr;
  std::vector<TSpeedButton*> ObjectButtons;
  // The band menu's items by tag (0..17) and the vertical band items (tags 104..114).
  std::vector<TMenuItem*> BandItems;
  TMenuItem* VerticalBandsMI = nullptr;
  TComboBox* ScaleCB = nullptr;
  TSpeedButton *AlignLeftsB = nullptr, *AlignHorzCentersB = nullptr, *AlignRightsB = nullptr,
              *AlignTopsB = nullptr, *AlignVertCentersB = nullptr, *AlignBottomsB = nullptr,
              *SpaceHorzB = nullptr, *SpaceVertB = nullptr, *CenterHorzB = nullptr, *CenterVertB = nullptr,
              *SameWidthB = nullptr, *SameHeightB = nullptr;
  TTimer* Timer = nullptr;
  TOpenDialog* OpenDialog = nullptr;
  TSaveDialog* SaveDialog = nullptr;
  TOpenDialog* OpenScriptDialog = nullptr;
  TSaveDialog* SaveScriptDialog = nullptr;
  TImageList *MainImages = nullptr, *DisabledImages = nullptr, *ObjectImages = nullptr;

  // ---- The views ----
  // The design surface of report and dialog pages.
  TrptDesignerWorkspace* Workspace = nullptr;
  // The tool windows: the object inspector, the data tree and the report tree.
  TrptObjectInspector* Inspector = nullptr;
  TrptDataTreeForm* DataTree = nullptr;
  TrptReportTreeForm* ReportTree = nullptr;

  // ---- State ----
  Extended Grid1 = 0.1, Grid2 = 0.1, Grid3 = 4, Grid4 = 4;
  bool ShowGrid = true, GridAlign = true, ShowRulers = true, ShowGuides = true;
  TColor WorkspaceColor = TColor(0xFFFFFF);
  TColor ToolsColor = clWindow;
  bool EditAfterInsert = false;
  bool DropFields = true;
  bool ShowStartup = true;
  bool LocalizedOI = false;
  std::string MemoFontName = "Arial";
  int MemoFontSize = 10;
  bool UseObjectFont = true;
  std::unique_ptr<TStringList> RecentFiles;
  std::vector<std::string> TabPositions;  // 256 entries: "horizontal:vertical"
  TObject* ModifiedBy = nullptr;           // the view that caused the current modification
  bool UpdatingControls = false;
  TForm* DialogForm = nullptr;
  TColor CurrentColor = 0;
  int CurrentFrameStyle = 0;
  // Find state.
  std::string FindTextValue, ReplaceTextValue;
  bool FindCaseSensitive = false, FindReplace = false, FindReplaceAll = false;
  int FindPosition = 0;
  // The last search was stopped by Escape (nothing of its pass was changed).
  bool FindStopped = false;
  // Called now and then by a long find or replace: shows how far it is in the status bar,
  // repaints what waits to be painted and answers false, stopping the work, when Escape was
  // pressed (the first key waiting, or held down). Other input waits until the work is done.
  bool FindWorkGoesOn(size_t Done, size_t Total);
  // Objects a search of a page looks at between two calls of FindWorkGoesOn.
  static constexpr int FindObjectStep = 256;
  // Debugger state: a script run started from the code toolbar, its first stop not yet reached,
  // and the run paused at a line.
  bool ScriptRunning = false, ScriptFirstTime = false, ScriptWaiting = false;
  std::unique_ptr<TSampleFormat> SampleFormat;  // the copy-format sample (formatting toolbars)
  std::unique_ptr<TrptUndoBuffer> UndoBuffer;
  std::unique_ptr<TrptClipboard> Clipboard;

  bool DoKeyDown(TMessage& M) override;
  bool DoKeyUp(TMessage& M) override;
  void WndProc(TMessage& Message) override;

private:
  // A dialog page is shown and the inspector's value box does not have the focus: the keys the
  // window previews go to the design surface first.
  bool KeysToDialogSurface() const;
  // A key of the dialog page's host form or of a docked tool window that is one of the window's
  // shortcuts (not an editing key): run, true.
  bool WindowShortCut(const TWMKey& Msg);
  // Objects := the page's objects, then the report, then the page; the page selected; the
  // surface shown the page.
  void FillObjects();
  void CreateMenus();
  void CreateActions();
  void CreateToolbars();
  void CreateAlignTB();
  void CreateStatusBar();
  void CreateToolWindows();
  void CreateInternals();
  void AssignTexts();
  void RebuildDataList();
  void UpdateRecentMenu();
  void TabChanging(bool& AllowChange);
  void TabChange();
  void SetPanelsForPage();
  bool ReplaceConfirmed();
  std::string FormatPosition(Extended V, bool Horizontal) const;
  void SpaceObjects(bool Horizontal);
  // The tool windows as the window uses them.
  void ReportTreeUpdate();
  void ReportTreeSelect();
  void DataTreeUpdate();
  std::string DataTreeFieldName();
  bool DataTreeIsDataField();
  void AlignObjects(int Kind);
  // Docks the tool windows as the default layout places them (dock manager and layout stream).
  void PlaceToolWindows();

  int FUnits = 0;
  int FUserUnits = 0;
  Extended FScale = 1;
  int FTabDragFrom = -1;
  std::vector<TMenuItem*> FRecentItems;
  std::vector<TMenuItem*> FEditorItems;  // context-menu items added by a component editor
  TrptDesigner* FSavedDesignerComp = nullptr;
  std::unique_ptr<TrptDesigner> FPreviewDesignerComp;
  TrptRect FLastPosition;
  bool FLastPositionValid = false;
  // The editor dialogs and dialog services in force before this window filled them.
  std::shared_ptr<void> FSavedEditorLinks;
};

// Installs the designer window as the report core's designer (RunDesigner): it creates the
// window, shows it, runs the message loop until the window closes and answers the window's
// modified flag. Calling it again changes nothing.
void rptInstallDesigner();

// Fills Report from FileName for a designer started on that file (the designer program's
// command line). A missing file leaves an empty report under that name, which Save then writes.
// A file that cannot be read shows the reason in an error box, as File > Open does, and leaves
// an empty report with one page "Page1" and no file name, so the damaged file is not
// overwritten by a plain Save. Answers whether the file was read (or is new).
bool rptOpenReportFile(TrptReport* Report, const std::string& FileName);

// Sorts objects by a coordinate (Left when Horizontal, else Top) rounded to whole pixels, any
// sign and size; equal keys keep their order.
void rptSortByPosition(std::vector<TrptComponent*>& Objects, bool Horizontal);
