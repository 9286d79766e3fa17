// The designer window: creation of its controls, pages and tabs, the modification path, the
// selection, units and scale, and the commands that are not file or code commands.
#include "report/designer/rptdesigner.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "platform/rtl/inifiles.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/strutils.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/comctrls_list.h"
#include "platform/vcl/comctrls_misc.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptdmp.h"
#include "report/core/rptregistry.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "report/designer/rptcodeeditor.h"
#include "report/designer/rptcodetemplates.h"
#include "report/designer/rptdesignabout.h"
#include "report/designer/rptdesignertoolbars.h"
#include "report/designer/rptdesignimages.h"
#include "report/designer/rptdesignrulers.h"
#include "report/designer/rptdesigntexts.h"
#include "report/designer/rptdatatree.h"
#include "report/designer/rptinspector.h"
#include "report/designer/rptdesignworkspace.h"
#include "report/designer/rptreporttree.h"
#include "report/designer/rptreportworkspace.h"
#include "report/designer/rptundo.h"
#include "report/output/rptdock.h"
#include "report/output/rptpassword.h"
#include "report/output/rptsearch.h"

// Builds and runs the report designer's window around one report, which it shows either as script
// code (Page is null) or as one of its pages on a design surface. The surface works directly on
// two lists of this form, the objects of the shown page and the selected ones, which SetPage
// refills on a change of page. Edits come in through OnModifyObject or SetModified, which store
// the script and an undo state and then refresh the views that did not make the change. Selections
// pass through OnSelectionChanged in the same way, with the sender named so that it is not
// refreshed by its own action. Code that replaces the report's objects must call BeginReload first
// and RebuildPageTabs afterwards, because raw object pointers are held in several places. The
// function at the end hooks the window into the report engine and runs it in a message loop of its
// own until it is closed.
ORV_CLASS_IMPL(TrptDesigner, TComponent)
ORV_CLASS_IMPL(TrptDesignerForm, TrptCustomDesigner)

TrptDesigner* rptDesignerComp = nullptr;

// ---- TrptDesigner ----

TrptDesigner::TrptDesigner(TComponent* AOwner) : TComponent(AOwner) { rptDesignerComp = this; }

// The global pointer is cleared only while it still points here: a component created later has
// taken it over in its constructor, and destroying the older one must not cut that one off.
TrptDesigner::~TrptDesigner() {
  if (rptDesignerComp == this) rptDesignerComp = nullptr;
}

void TrptDesigner::Publish(TPublisher<TrptDesigner>& P) {
  P.Prop("CloseQuery", &TrptDesigner::CloseQuery).Default(true);
  P.Prop("OpenDir", &TrptDesigner::OpenDir);
  P.Prop("SaveDir", &TrptDesigner::SaveDir);
  P.Prop("Standalone", &TrptDesigner::Standalone).Default(false);
  P.Prop("Restrictions", &TrptDesigner::Restrictions);
}

// ---- helpers ----

namespace {

// A flat toolbar button showing a picture of the designer's image lists (the lightened one
// while disabled) on the button face, without a caption; linked to an action it takes the
// action's enabled state, hint and check but not its caption or picture.
class TDesignButton : public TSpeedButton {
public:
  TDesignButton(TComponent* AOwner, int Image) : TSpeedButton(AOwner) {
    SetFlat(true);
    SetImage(Image);
  }
  // Builds a 32x16 strip of two pictures, the normal one at x 0 and the disabled one at x 16,
  // which SetNumGlyphs(2) makes the button treat as two states. An index outside the list, such as
  // the -1 of an action without a picture, leaves the present glyph alone.
  void SetImage(int Image) {
    TImageList* main = rptGlobalResources()->ButtonImageList();
    TImageList* grey = rptGlobalResources()->DisabledButtonImageList();
    if (Image < 0 || Image >= main->Count()) return;
    TBitmap glyph;
    glyph.SetSize(32, 16);
    glyph.Canvas()->Brush()->SetColor(clBtnFace);
    glyph.Canvas()->FillRect(RECT{0, 0, 32, 16});
    main->Draw(glyph.Canvas(), 0, 0, Image, true);
    // The disabled list may be absent or shorter than the main one; the right half then stays
    // plain button face.
    if (grey && Image < grey->Count()) grey->Draw(glyph.Canvas(), 16, 0, Image, true);
    SetNumGlyphs(2);
    SetGlyph(&glyph);
  }

protected:
  // The caption is never taken, not even for a moment: taking it and clearing it again would
  // repaint every button of the toolbars at each update of the actions (at every key typed).
  void ActionChange(TAction* Sender, bool CheckDefaults) override {
    // With CheckDefaults set, a property is taken from the action only while the button still has
    // its default (enabled, visible, no hint), so a value set on the button itself survives the
    // linking. Later changes of the action come without the flag and are taken over as they are.
    if (!CheckDefaults || Enabled()) SetEnabled(Sender->Enabled());
    if (!CheckDefaults || Visible()) SetVisible(Sender->Visible());
    if (!CheckDefaults || Hint().empty()) SetHint(Sender->Hint());
    // A pressed state has a meaning only for a button in a group, so buttons with group index 0
    // ignore the action's check.
    if (GroupIndex() != 0) SetDown(Sender->Checked());
  }
};

// The status bar: panel 1 shows the position after picture 62 and the size after picture 63
// (or, while a group is scaled, the scale), the other panels their texts.
class TDesignerStatusBar : public TStatusBar {
public:
  using TStatusBar::TStatusBar;
  // Set by OnNotifyPosition and cleared by OnCodeCaretMoved. When the three are empty, Paint adds
  // nothing and the plain text of panel 1, drawn by the base class, stays visible; that is how the
  // caret position shows on the code tab.
  std::string PosText, SizeText, ScaleText;

protected:
  // Lets the base class draw the panels first and then paints over panel 1, since a panel text
  // cannot hold the two pictures. The fixed offsets (20, 110, 130) rely on the panel being wide
  // enough; CreateStatusBar makes it 230.
  void Paint() override {
    TStatusBar::Paint();
    if (PanelCount() < 2 || (PosText.empty() && SizeText.empty() && ScaleText.empty())) return;
    const int x = Panels(0).Width;
    // The rectangle stays inside the panel's border: with panel widths of 75 and 230 it runs from
    // x 76 to 302.
    RECT r{x + 1, 3, x + Panels(1).Width - 3, ClientHeight() - 1};
    TCanvas* c = Canvas();
    c->Brush()->SetColor(Color());
    c->FillRect(r);
    TImageList* images = rptGlobalResources()->ButtonImageList();
    const int y = (ClientHeight() - 16) / 2 + 1;
    const int ty = (ClientHeight() - c->TextHeight("0")) / 2 + 1;
    // A clear brush keeps TextOut from filling a box behind the letters; it is set back to solid
    // at the end because the canvas is used again for the next painting.
    c->Brush()->SetStyle(bsClear);
    if (!PosText.empty()) {
      images->Draw(c, x + 2, y, 62, true);
      c->TextOut(x + 20, ty, PosText);
    }
    if (!SizeText.empty()) {
      images->Draw(c, x + 110, y, 63, true);
      c->TextOut(x + 130, ty, SizeText);
    } else if (!ScaleText.empty()) {
      c->TextOut(x + 110, ty, ScaleText);
    }
    c->Brush()->SetStyle(bsSolid);
  }
};

// A null page gives false, so callers may pass Page while the code tab is shown.
bool IsDialogPage(TrptPage* P) { return dynamic_cast<TrptDialogPage*>(P) != nullptr; }

// The palette picture registered for a class (or its nearest registered ancestor).
int ObjectImageIndex(TClass C) {
  TrptObjectCollection& reg = rptObjectRegistry();
  // The outer loop climbs from the class to its parents and the inner one searches the whole
  // registry at each level, so an exact registration wins over an inherited one. If nothing
  // matches up to the root, the result is -1, no picture.
  for (; C; C = C->Parent)
    for (int i = 0; i < reg.Count(); ++i)
      if (reg.GetItems(i).ClassRef == C) return reg.GetItems(i).ButtonImageIndex;
  return -1;
}

// The index counts from 0, while the page's tab is one further because tab 0 holds the code. A
// page that is not in the report gives -1, which SetPage turns into tab 0.
int PageIndexOf(TrptReport* R, TrptPage* P) {
  for (int i = 0; i < R->PageCount(); ++i)
    if (R->PageAt(i) == P) return i;
  return -1;
}

}  // namespace

// ---- creation ----

TrptDesignerForm::TrptDesignerForm(TComponent* AOwner, TrptReport* AReport, bool APreviewDesigner)
    : TrptCustomDesigner(AOwner, AReport, APreviewDesigner) {
  // The texts are installed before the checks that follow: a text equal to its own key is taken as
  // not registered, and only then is the built-in wording added. A translation that is already
  // there is kept.
  rptInstallDesignerTexts();
  rptAddScriptTemplates();
  rptLoadDesignerImages();
  // The message of a failed save, and the question before a save over a file of a newer version
  // that loses what this version could not keep of it.
  if (rptGet("dsCantSave") == "dsCantSave") rptGlobalResources()->Add("dsCantSave", "无法保存文件");
  if (rptGet("dsNewerFile") == "dsNewerFile")
    rptGlobalResources()->Add("dsNewerFile", "%s 由较新的版本 %s 写成。本版本无法保留其中的下列内容，保存后它们将会丢失:");
  if (rptGet("dsNewerFileSave") == "dsNewerFileSave")
    rptGlobalResources()->Add("dsNewerFileSave", "仍要保存并替换这个文件吗?");
  // The back pointer lets the report reach its designer; the destructor clears it again, provided
  // it still names this window.
  if (Report) Report->Designer = this;
  SetName("rptDesignerForm");
  SetBounds(0, 0, 1031, 478);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  SetKeyPreview(true);
  SetShowHint(true);
  SetPosition(poScreenCenter);
  // Scroll positions by tab index, written in TabChanging and read in SetPage. Both check the
  // index against 1 to 254, so tabs beyond that work but do not remember their position.
  TabPositions.assign(256, std::string());
  RecentFiles = std::make_unique<TStringList>();

  // 1. Image lists.
  MainImages = rptGlobalResources()->ButtonImageList();
  DisabledImages = rptGlobalResources()->DisabledButtonImageList();
  ObjectImages = rptGlobalResources()->ObjectImageList();

  // The order is fixed by what each step uses: menus and toolbars link to the actions, and the
  // menus take MainImages, which was set just above. The status bar must exist before SetUnits
  // writes the unit name into it.
  CreateActions();
  CreateMenus();
  CreateToolbars();
  CreateStatusBar();

  // The tab strip with the page area and the code area inside it.
  Tab = new TTabControl(this);
  Tab->SetName("Tab");
  Tab->SetParent(this);
  Tab->SetAlign(alClient);
  Tab->OnChanging = [this](TObject*, bool& Allow) { TabChanging(Allow); };
  Tab->OnChange = [this](TObject*) { TabChange(); };
  // A left press remembers the tab under the mouse as the start of a possible drag, or -1 when
  // there is none there. A right press opens the tab menu at the mouse, which needs screen
  // coordinates.
  Tab->OnMouseDown = [this](TObject*, TMouseButton Button, TShiftState, int X, int Y) {
    const int index = Tab->IndexOfTabAt(X, Y);
    if (Button == mbRight) {
      POINT p = Tab->ClientToScreen(POINT{X, Y});
      TabPopup->Popup(p.x, p.y);
    } else if (Button == mbLeft) {
      FTabDragFrom = index;
    }
  };
  // Completes a drag begun in OnMouseDown. The start tab is forgotten before MovePageTab runs,
  // since that rebuilds the tabs. A release on the same tab is an ordinary click, and a drop on or
  // from the code tab is refused by MovePageTab.
  Tab->OnMouseUp = [this](TObject*, TMouseButton Button, TShiftState, int X, int Y) {
    if (Button != mbLeft || FTabDragFrom < 0) return;
    const int from = FTabDragFrom;
    FTabDragFrom = -1;
    const int to = Tab->IndexOfTabAt(X, Y);
    if (to >= 0 && to != from) MovePageTab(from, to);
  };

  ScrollBoxPanel = new TPanel(this);
  ScrollBoxPanel->SetName("ScrollBoxPanel");
  ScrollBoxPanel->SetParent(Tab);
  ScrollBoxPanel->SetBevelOuter(bvNone);
  ScrollBoxPanel->SetCaption("");
  ScrollBoxPanel->SetAlign(alClient);
  TopRuler = new TrptRuler(this);
  TopRuler->SetName("TopRuler");
  TopRuler->SetParent(ScrollBoxPanel);
  TopRuler->SetAlign(alTop);
  TopRuler->SetHeight(24);
  LeftRuler = new TrptRuler(this);
  LeftRuler->SetName("LeftRuler");
  LeftRuler->SetParent(ScrollBoxPanel);
  LeftRuler->SetAlign(alLeft);
  LeftRuler->SetWidth(24);
  // The strip below the page for a dialog page's components of class TrptDialogComponent;
  // RebuildDataList fills it and hides it, with its splitter, when there are none.
  DataLV = new TListView(this);
  DataLV->SetName("DataLV");
  DataLV->SetParent(ScrollBoxPanel);
  DataLV->SetAlign(alBottom);
  DataLV->SetHeight(50);
  DataLV->SetViewStyle(vsIcon);
  DataLV->SetLargeImages(ObjectImages);
  DataLV->SetVisible(false);
  // Turns the marked list items into the designer's selection. UpdatingControls is set while
  // RebuildDataList refills the list, so that refill is not mistaken for a user's click.
  DataLV->OnClick = [this](TObject*) {
    if (UpdatingControls) return;
    std::vector<TrptComponent*> sel;
    for (int i = 0; i < DataLV->Items()->Count(); ++i) {
      TListItem* it = DataLV->Items()->Item(i);
      // The item data is the raw component pointer that RebuildDataList stored, so the list has to
      // be rebuilt whenever those components may have been replaced.
      if (it->Selected()) sel.push_back(static_cast<TrptComponent*>(it->Data()));
    }
    // A click on empty space marks nothing and leaves the current selection as it is, rather than
    // clearing it.
    if (sel.empty()) return;
    SelectedObjects = sel;
    OnSelectionChanged(Workspace);
  };
  DataLV->OnDblClick = [this](TObject*) { OnEditObject(DataLV); };
  DataLVSplitter = new TSplitter(this);
  DataLVSplitter->SetName("DataLVSplitter");
  DataLVSplitter->SetParent(ScrollBoxPanel);
  DataLVSplitter->SetAlign(alBottom);
  DataLVSplitter->SetHeight(3);
  DataLVSplitter->SetVisible(false);
  ScrollBox = new TrptScrollBox(this);
  ScrollBox->SetName("ScrollBox");
  ScrollBox->SetParent(ScrollBoxPanel);
  ScrollBox->SetAlign(alClient);
  ScrollBox->SetColor(clGray);
  // Scrolls 16 pixels per wheel message whatever the size of Delta, down when it is negative.
  // Handled is set so that the message is not processed further.
  ScrollBox->OnMouseWheel = [this](TObject*, TShiftState, int Delta, POINT, bool& Handled) {
    ScrollBox->SetVertPosition(ScrollBox->VertPosition() + (Delta < 0 ? 16 : -16));
    Handled = true;
  };

  // Shares the tab's client area with ScrollBoxPanel; SetPanelsForPage shows at most one of the
  // two.
  CodePanel = new TPanel(this);
  CodePanel->SetName("CodePanel");
  CodePanel->SetParent(Tab);
  CodePanel->SetBevelOuter(bvNone);
  CodePanel->SetCaption("");
  CodePanel->SetAlign(alClient);
  CodePanel->SetVisible(false);
  CreateCodeToolbar();

  // 3. The design surface and the code editor.
  Workspace = new TDesignerWorkspace(this);
  Workspace->SetName("Workspace");
  Workspace->SetParent(ScrollBox);
  // The surface gets the addresses of this form's own vectors, not copies. A change on either side
  // is seen by the other at once, and the destructor has to take the addresses back before the
  // vectors are gone.
  Workspace->Objects = &Objects;
  Workspace->SelectedObjects = &SelectedObjects;
  Workspace->SetPopupMenu(PagePopup);
  Workspace->OnShowPosition = [this](const TrptRect& R) { OnNotifyPosition(R); };
  Workspace->OnInsert = [this](TrptDesignerWorkspace*) { OnInsertObject(Workspace); };
  Workspace->OnEdit = [this](TrptDesignerWorkspace*) { OnEditObject(Workspace); };
  Workspace->OnModify = [this](TrptDesignerWorkspace*) { OnModifyObject(Workspace); };
  Workspace->OnSelect = [this](TrptDesignerWorkspace*) { OnSelectionChanged(Workspace); };
  // Keeps the rulers' zero point on the surface's edge. While the edge is in view, the offset
  // follows it and the scale starts at 0; once it is scrolled out, the offset stays put and the
  // start moves on. With the scroll box at x 24, a surface at 10 gives offset 36 and start 0, and
  // one at -50 gives offset 26 and start 50.
  Workspace->OnMove = [this](TrptDesignerWorkspace*) {
    if (Workspace->Left() >= 0) {
      TopRuler->SetOffset(ScrollBox->Left() + Workspace->Left() + 2);
      TopRuler->SetStart(0);
    } else {
      TopRuler->SetOffset(ScrollBox->Left() + 2);
      TopRuler->SetStart(-Workspace->Left());
    }
    if (Workspace->Top() >= 0) {
      LeftRuler->SetOffset(Workspace->Top() + 2);
      LeftRuler->SetStart(0);
    } else {
      LeftRuler->SetOffset(2);
      LeftRuler->SetStart(-Workspace->Top());
    }
  };

  CodeWindow = new TrptSyntaxMemo(this);
  CodeWindow->SetName("CodeWindow");
  CodeWindow->SetParent(CodePanel);
  CodeWindow->SetAlign(alClient);
  CodeWindow->SetColor(clWindow);
  // The editor is filled before its change handler is assigned on the next line, so loading the
  // script does not mark the report as modified.
  if (Report) CodeWindow->SetLines(Report->ScriptText());
  CodeWindow->OnTextEdit = [this](TObject* S) { OnCodeChanged(S); };
  CodeWindow->OnCaretMove = [this](TObject* S) { OnCodeCaretMoved(S); };
  CodeWindow->OnDragOver = [this](TObject* S, TObject* Src, int X, int Y, TDragState St, bool& Accept) {
    CodeWindowDragOver(S, Src, X, Y, St, Accept);
  };
  CodeWindow->OnDragDrop = [this](TObject* S, TObject* Src, int X, int Y) { CodeWindowDragDrop(S, Src, X, Y); };

  // On the code tab the editor takes its clipboard and undo keys itself (from the characters
  // they type), so their shortcuts do not run the actions a second time.
  OnShortCut = [this](TWMKey& Msg, bool& Handled) {
    const WORD key = Msg.CharCode;
    if (!Page && CodeWindow->Focused() && KeyDataToShiftState(Msg.KeyData) == TShiftState{ssCtrl} &&
        (key == 'C' || key == 'V' || key == 'X' || key == 'Z'))
      Handled = true;
  };
  OnCloseQuery = [this](TObject*, bool& CanClose) { CanClose = FormCloseQuery(); };
  // Finished ends the message loop in rptInstallDesigner. The form is hidden, not freed, because
  // that loop's function owns it and still reads Modified before destroying it.
  OnClose = [this](TObject*, TCloseAction& Action) {
    Finished = true;
    Action = caHide;
  };

  // 4. The tool windows, with the editors and dialogs the inspector opens.
  ConnectEditors();
  // The internals need the tool windows, surface, rulers and toolbars in place: they set the
  // scale, units and grid on them. The page tabs come after the saved options, so the first page
  // is shown with the user's units and scale.
  CreateToolWindows();
  // 5. Internals.
  CreateInternals();
  // 6. The options and layout of the last run (the built-in default layout the first time).
  RestoreState(false);
  // 7. The extra tools.
  CreateExtraTools();
  // 8. Texts.
  AssignTexts();
  // 9. Tabs, caption, recent files.
  RebuildPageTabs(0);
  UpdateCaption();
  UpdateRecentMenu();
  // 10. The designer component.
  if (rptDesignerComp) {
    // In a preview designer rptDesignerComp is by now the temporary component made in
    // CreateInternals, so its settings and handlers count here and not those of the application's
    // component.
    ConnectionsMI->SetVisible(rptDesignerComp->Standalone);
    if (rptDesignerComp->OnShow) rptDesignerComp->OnShow(this);
  }
}

TrptDesignerForm::~TrptDesignerForm() {
  // The timer's handler uses the clipboard object and the paste action, so it is stopped before
  // anything else is taken down.
  if (Timer) Timer->SetEnabled(false);
  // The surface forgets the page's objects before the settings are stored (storing the units
  // re-applies them to the surface), so nothing here reads objects the report may have replaced.
  DetachDialogForm();
  Objects.clear();
  SelectedObjects.clear();
  if (Workspace) Workspace->Page = nullptr;
  SaveState();
  DisconnectEditors();
  if (Workspace) {
    // The surface is a control of this form and is freed later than the form's own members, so it
    // must not keep the addresses of the two vectors.
    Workspace->Objects = nullptr;
    Workspace->SelectedObjects = nullptr;
  }
  if (Report && Report->Designer == this) Report->Designer = nullptr;
  // Freeing the temporary component clears the global pointer, as its destructor does; the
  // component that was active before the preview designer opened is then put back.
  if (IsPreviewDesigner) {
    FPreviewDesignerComp.reset();
    rptDesignerComp = FSavedDesignerComp;
  }
}

void TrptDesignerForm::CreateActions() {
  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  ActionList->SetImages(rptGlobalResources()->ButtonImageList());
  // Creates one action of the list. An image of -1 means no picture and a key of 0 no shortcut.
  // Run is copied into the handler, so the lambda passed in may be a temporary.
  auto make = [this](const char* Name, int Image, TShortCut Key, std::function<void()> Run) {
    auto* a = new TAction(this);
    a->SetName(Name);
    a->SetActionList(ActionList);
    a->SetImageIndex(Image);
    a->SetShortCut(Key);
    a->OnExecute = [Run](TObject*) { Run(); };
    return a;
  };
  const TShiftState ctrl{ssCtrl};
  NewItemCmd = make("NewItemCmd", 0, 0, [this] { NewItemCmdExecute(); });
  NewReportCmd = make("NewReportCmd", 0, 0, [this] { NewReportCmdExecute(); });
  NewPageCmd = make("NewPageCmd", 8, 0, [this] { NewPageCmdExecute(); });
  NewDialogCmd = make("NewDialogCmd", 9, 0, [this] { NewDialogCmdExecute(); });
  OpenCmd = make("OpenCmd", 1, ShortCut('O', ctrl), [this] { OpenCmdExecute(); });
  SaveCmd = make("SaveCmd", 2, ShortCut('S', ctrl), [this] { SaveCmdExecute(); });
  SaveAsCmd = make("SaveAsCmd", -1, 0, [this] { SaveAsCmdExecute(); });
  PreviewCmd = make("PreviewCmd", 3, ShortCut('P', ctrl), [this] { PreviewCmdExecute(); });
  PageSettingsCmd = make("PageSettingsCmd", 10, 0, [this] { PageSettingsCmdExecute(); });
  ExitCmd = make("ExitCmd", -1, ShortCut('X', TShiftState{ssAlt}), [this] { ExitCmdExecute(); });
  UndoCmd = make("UndoCmd", 25, ShortCut('Z', ctrl), [this] { UndoCmdExecute(); });
  RedoCmd = make("RedoCmd", 26, 0, [this] { RedoCmdExecute(); });
  CutCmd = make("CutCmd", 5, ShortCut('X', ctrl), [this] { CutCmdExecute(); });
  CopyCmd = make("CopyCmd", 6, ShortCut('C', ctrl), [this] { CopyCmdExecute(); });
  PasteCmd = make("PasteCmd", 7, ShortCut('V', ctrl), [this] { PasteCmdExecute(); });
  DeleteCmd = make("DeleteCmd", 51, 0, [this] { DeleteCmdExecute(); });
  DeletePageCmd = make("DeletePageCmd", 12, 0, [this] { DeletePageCmdExecute(); });
  SelectAllCmd = make("SelectAllCmd", -1, ShortCut('A', ctrl), [this] { SelectAllCmdExecute(); });
  GroupCmd = make("GroupCmd", 27, 0, [this] { GroupCmdExecute(); });
  UngroupCmd = make("UngroupCmd", 28, 0, [this] { UngroupCmdExecute(); });
  EditCmd = make("EditCmd", 68, 0, [this] { EditCmdExecute(); });
  BringToFrontCmd = make("BringToFrontCmd", 14, 0, [this] { BringToFrontCmdExecute(); });
  SendToBackCmd = make("SendToBackCmd", 15, 0, [this] { SendToBackCmdExecute(); });
  VariablesCmd = make("VariablesCmd", 52, 0, [this] { VariablesCmdExecute(); });
}

void TrptDesignerForm::CreateMenus() {
  MainMenu = new TMainMenu(this);
  MainMenu->SetName("MainMenu");
  MainMenu->SetImages(MainImages);
  // Adds one menu item, driven either by an action, which then supplies its caption, picture,
  // shortcut and enabled state, or by a plain click handler. Names without either become submenus
  // or are given a handler afterwards.
  auto item = [this](TMenuItem* Parent, const char* Name, TAction* Action = nullptr,
                     std::function<void()> Click = nullptr) {
    auto* m = new TMenuItem(this);
    m->SetName(Name);
    if (Action) m->SetAction(Action);
    if (Click) m->OnClick = [Click](TObject*) { Click(); };
    Parent->Add(m);
    return m;
  };
  auto sep = [this](TMenuItem* Parent, const char* Name = nullptr) {
    auto* m = new TMenuItem(this);
    if (Name) m->SetName(Name);
    m->SetCaption("-");
    Parent->Add(m);
    return m;
  };
  TMenuItem* bar = MainMenu->Items();
  FileMenu = item(bar, "FileMenu");
  EditMenu = item(bar, "EditMenu");
  ReportMenu = item(bar, "ReportMenu");
  ViewMenu = item(bar, "ViewMenu");
  HelpMenu = item(bar, "HelpMenu");

  // Caption texts are not set here; AssignTexts fills them in, by way of the actions for items
  // linked to one.
  NewItemMI = item(FileMenu, "NewItemMI", NewItemCmd);
  NewReportMI = item(FileMenu, "NewReportMI", NewReportCmd);
  NewPageMI = item(FileMenu, "NewPageMI", NewPageCmd);
  NewDialogMI = item(FileMenu, "NewDialogMI", NewDialogCmd);
  OpenMI = item(FileMenu, "OpenMI", OpenCmd);
  SaveMI = item(FileMenu, "SaveMI", SaveCmd);
  SaveAsMI = item(FileMenu, "SaveAsMI", SaveAsCmd);
  sep(FileMenu);
  PageSettingsMI = item(FileMenu, "PageSettingsMI", PageSettingsCmd);
  PreviewMI = item(FileMenu, "PreviewMI", PreviewCmd);
  SepMI11 = sep(FileMenu, "SepMI11");
  SepMIExit = sep(FileMenu, "SepMIExit");
  ExitMI = item(FileMenu, "ExitMI", ExitCmd);

  UndoMI = item(EditMenu, "UndoMI", UndoCmd);
  RedoMI = item(EditMenu, "RedoMI", RedoCmd);
  sep(EditMenu);
  CutMI = item(EditMenu, "CutMI", CutCmd);
  CopyMI = item(EditMenu, "CopyMI", CopyCmd);
  PasteMI = item(EditMenu, "PasteMI", PasteCmd);
  DeleteMI = item(EditMenu, "DeleteMI", DeleteCmd);
  SelectAllMI = item(EditMenu, "SelectAllMI", SelectAllCmd);
  sep(EditMenu);
  GroupMI = item(EditMenu, "GroupMI", GroupCmd);
  UngroupMI = item(EditMenu, "UngroupMI", UngroupCmd);
  EditMI = item(EditMenu, "EditMI", EditCmd);
  DeletePageMI = item(EditMenu, "DeletePageMI", DeletePageCmd);
  BringToFrontMI = item(EditMenu, "BringToFrontMI", BringToFrontCmd);
  SendToBackMI = item(EditMenu, "SendToBackMI", SendToBackCmd);
  sep(EditMenu);
  FindMI = item(EditMenu, "FindMI", nullptr, [this] { FindMIClick(); });
  FindMI->SetShortCut(ShortCut('F', TShiftState{ssCtrl}));
  ReplaceMI = item(EditMenu, "ReplaceMI", nullptr, [this] { ReplaceMIClick(); });
  ReplaceMI->SetShortCut(ShortCut('R', TShiftState{ssCtrl}));
  FindNextMI = item(EditMenu, "FindNextMI", nullptr, [this] { FindNextMIClick(); });
  FindNextMI->SetShortCut(ShortCut(VK_F3, TShiftState{}));
  FindNextMI->SetEnabled(false);

  ReportDataMI = item(ReportMenu, "ReportDataMI", nullptr, [this] { ReportDataMIClick(); });
  VariablesMI = item(ReportMenu, "VariablesMI", VariablesCmd);
  ReportStylesMI = item(ReportMenu, "ReportStylesMI", nullptr, [this] { ReportStylesMIClick(); });
  ReportSettingsMI = item(ReportMenu, "ReportSettingsMI", nullptr, [this] { ReportSettingsMIClick(); });

  ToolbarsMI = item(ViewMenu, "ToolbarsMI");
  // The two arrays run in parallel: the name at an index belongs to the member at the same index,
  // and that index becomes the item's Tag. An entry added or moved in one must be changed in the
  // other, along with the count of 8.
  const char* names[] = {"StandardMI", "TextMI", "FrameMI", "AlignmentMI", "ToolsMI",
                         "InspectorMI", "DataTreeMI", "ReportTreeMI"};
  TMenuItem** slots[] = {&StandardMI, &TextMI, &FrameMI, &AlignmentMI, &ToolsMI,
                         &InspectorMI, &DataTreeMI, &ReportTreeMI};
  for (int i = 0; i < 8; ++i) {
    TMenuItem* m = item(ToolbarsMI, names[i]);
    m->SetTag(i);
    // The item is captured by value, because one handler body serves the eight items and has to
    // know which of them was clicked.
    m->OnClick = [this, m](TObject*) { ToolbarsItemClick(m); };
    *slots[i] = m;
  }
  InspectorMI->SetShortCut(ShortCut(VK_F11, TShiftState{}));
  ToolbarsMI->OnClick = [this](TObject*) { UpdateToolbarsChecks(); };
  ShowRulersMI = item(ViewMenu, "ShowRulersMI", nullptr, [this] { ShowRulersMIClick(); });
  ShowGuidesMI = item(ViewMenu, "ShowGuidesMI", nullptr, [this] { ShowGuidesMIClick(); });
  DeleteGuidesMI = item(ViewMenu, "DeleteGuidesMI", nullptr, [this] { DeleteGuidesMIClick(); });
  sep(ViewMenu);
  OptionsMI = item(ViewMenu, "OptionsMI", nullptr, [this] { OptionsMIClick(); });
  ConnectionsMI = item(ReportMenu, "ConnectionsMI", nullptr, [this] { ConnectionsMIClick(); });

  HelpContentsMI = item(HelpMenu, "HelpContentsMI");
  HelpContentsMI->SetShortCut(ShortCut(VK_F1, TShiftState{}));
  HelpContentsMI->SetVisible(false);
  HelpContentsMI->SetEnabled(false);
  AboutMI = item(HelpMenu, "AboutMI", nullptr, [this] { AboutMIClick(); });
  SetMenu(MainMenu);

  // The popups.
  PagePopup = new TPopupMenu(this);
  PagePopup->SetName("PagePopup");
  PagePopup->SetImages(MainImages);
  auto* cutP = new TMenuItem(this);
  cutP->SetAction(CutCmd);
  PagePopup->Items()->Add(cutP);
  auto* copyP = new TMenuItem(this);
  copyP->SetAction(CopyCmd);
  PagePopup->Items()->Add(copyP);
  auto* pasteP = new TMenuItem(this);
  pasteP->SetAction(PasteCmd);
  PagePopup->Items()->Add(pasteP);
  auto* deleteP = new TMenuItem(this);
  deleteP->SetAction(DeleteCmd);
  PagePopup->Items()->Add(deleteP);
  auto* selectAllP = new TMenuItem(this);
  selectAllP->SetAction(SelectAllCmd);
  PagePopup->Items()->Add(selectAllP);
  SepMI12 = new TMenuItem(this);
  SepMI12->SetName("SepMI12");
  SepMI12->SetCaption("-");
  PagePopup->Items()->Add(SepMI12);
  EditMI1 = new TMenuItem(this);
  EditMI1->SetName("EditMI1");
  EditMI1->SetAction(EditCmd);
  PagePopup->Items()->Add(EditMI1);
  TabOrderMI = new TMenuItem(this);
  TabOrderMI->SetName("TabOrderMI");
  TabOrderMI->OnClick = [this](TObject*) { TabOrderMIClick(); };
  PagePopup->Items()->Add(TabOrderMI);
  PagePopup->OnPopup = [this](TObject*) {
    // Takes out the items made for the object of the previous opening. FEditorItems exists to tell
    // them from the fixed ones.
    for (TMenuItem* m : FEditorItems) {
      PagePopup->Items()->Remove(m);
      delete m;
    }
    FEditorItems.clear();
    TabOrderMI->SetVisible(IsDialogPage(Page));
    // The menu is built for the first selected object, even when several are selected.
    TrptComponent* first = SelectedObjects.empty() ? nullptr : SelectedObjects.front();
    std::unique_ptr<TrptComponentEditor> editor;
    // The component editor adds its items to a throwaway menu. Their captions, tags, checks and
    // pictures are then copied to items of this popup, since both the editor and the throwaway
    // menu are gone when this handler returns.
    std::unique_ptr<TPopupMenu> scratch(new TPopupMenu(nullptr));
    if (first) editor.reset(rptComponentEditorRegistry().CreateEditorFor(first, this, scratch.get()));
    // Without an editor for the object's class, the edit command is disabled and the separator
    // hidden, and the popup shows just its fixed items.
    if (!editor) {
      EditMI1->SetEnabled(false);
      SepMI12->SetVisible(false);
      return;
    }
    const bool hasEdit = editor->HasEditDialog();
    EditMI1->SetEnabled(hasEdit);
    EditMI1->SetDefault(hasEdit);
    editor->AddMenuItems();
    const int added = scratch->Items()->Count();
    SepMI12->SetVisible(added > 0);
    for (int i = 0; i < added; ++i) {
      TMenuItem* src = scratch->Items()->Items(i);
      auto* m = new TMenuItem(this);
      m->SetCaption(src->Caption());
      m->SetTag(src->Tag());
      m->SetChecked(src->Checked());
      if (src->HasBitmap()) m->SetBitmap(src->Bitmap());
      // Tag and check are copied because the source item dies with the throwaway menu, long before
      // the click.
      const int tag = src->Tag();
      const bool checked = src->Checked();
      // A click makes a new editor for the object selected at that moment and hands it an item
      // with the stored tag and the opposite check, as if the user had toggled it. The report is
      // marked as modified only when the editor reports a change.
      m->OnClick = [this, tag, checked](TObject*) {
        TrptComponent* obj = SelectedObjects.empty() ? nullptr : SelectedObjects.front();
        if (!obj) return;
        std::unique_ptr<TPopupMenu> menu(new TPopupMenu(nullptr));
        std::unique_ptr<TrptComponentEditor> ed(rptComponentEditorRegistry().CreateEditorFor(obj, this, menu.get()));
        if (!ed) return;
        TMenuItem item(nullptr);
        item.SetTag(tag);
        item.SetChecked(!checked);
        if (ed->RunMenuItem(&item)) SetModified(true);
      };
      PagePopup->Items()->Insert(2 + i, m);
      FEditorItems.push_back(m);
    }
  };
  TabPopup = new TPopupMenu(this);
  TabPopup->SetName("TabPopup");
  // These items share their actions with the main menu and the toolbar, so their enabled state
  // follows UpdateControls and the restrictions without further code.
  for (TAction* a : {NewPageCmd, NewDialogCmd, DeletePageCmd, PageSettingsCmd}) {
    auto* m = new TMenuItem(this);
    m->SetAction(a);
    TabPopup->Items()->Add(m);
  }
  BandsPopup = new TPopupMenu(this);
  BandsPopup->SetName("BandsPopup");
  RotationPopup = new TPopupMenu(this);
  RotationPopup->SetName("RotationPopup");
  ObjectsPopup = new TPopupMenu(this);
  ObjectsPopup->SetName("ObjectsPopup");
  DMPPopup = new TPopupMenu(this);
  DMPPopup->SetName("DMPPopup");
}

void TrptDesignerForm::CreateToolbars() {
  DockTop = new TrptDock(this);
  DockTop->SetName("DockTop");
  DockTop->SetParent(this);
  DockTop->SetAlign(alTop);
  DockBottom = new TrptDock(this);
  DockBottom->SetName("DockBottom");
  DockBottom->SetParent(this);
  DockBottom->SetAlign(alBottom);
  DockRight = new TrptDock(this);
  DockRight->SetName("DockRight");
  DockRight->SetParent(this);
  DockRight->SetAlign(alRight);

  auto bar = [this](const char* Name) {
    auto* t = new TrptToolBar(this);
    t->SetName(Name);
    t->SetCaption("");
    return t;
  };
  // Makes a toolbar button that is not linked to an action unless actionButton does so afterwards;
  // such a button needs its own click handler.
  auto button = [this](TrptToolBar* Bar, const char* Name, int Image, std::function<void()> Click) {
    auto* b = new TDesignButton(this, Image);
    b->SetName(Name);
    b->SetBounds(1000, 0, 23, 22);
    b->SetParent(Bar);
    if (Click) b->OnClick = [Click](TObject*) { Click(); };
    return b;
  };
  // The picture is passed to the button directly, since TDesignButton does not take one from its
  // action.
  auto actionButton = [&](TrptToolBar* Bar, const char* Name, TAction* A) {
    TSpeedButton* b = button(Bar, Name, A->ImageIndex(), nullptr);
    b->SetAction(A);
    return b;
  };
  auto spacer = [this](TrptToolBar* Bar) {
    auto* p = new TrptTBPanel(this);
    p->SetBounds(1000, 0, 8, 22);
    p->SetParent(Bar);
    return p;
  };

  StandardTB = bar("StandardTB");
  NewB = actionButton(StandardTB, "NewB", NewReportCmd);
  OpenB = actionButton(StandardTB, "OpenB", OpenCmd);
  SaveB = actionButton(StandardTB, "SaveB", SaveCmd);
  PreviewB = actionButton(StandardTB, "PreviewB", PreviewCmd);
  spacer(StandardTB);
  NewPageB = actionButton(StandardTB, "NewPageB", NewPageCmd);
  NewDialogB = actionButton(StandardTB, "NewDialogB", NewDialogCmd);
  DeletePageB = actionButton(StandardTB, "DeletePageB", DeletePageCmd);
  PageSettingsB = actionButton(StandardTB, "PageSettingsB", PageSettingsCmd);
  VariablesB = actionButton(StandardTB, "VariablesB", VariablesCmd);
  spacer(StandardTB);
  CutB = actionButton(StandardTB, "CutB", CutCmd);
  CopyB = actionButton(StandardTB, "CopyB", CopyCmd);
  PasteB = actionButton(StandardTB, "PasteB", PasteCmd);
  SampleFormatB = button(StandardTB, "SampleFormatB", 11, [this] { SampleFormatBClick(); });
  UndoB = actionButton(StandardTB, "UndoB", UndoCmd);
  RedoB = actionButton(StandardTB, "RedoB", RedoCmd);
  spacer(StandardTB);
  GroupB = actionButton(StandardTB, "GroupB", GroupCmd);
  UngroupB = actionButton(StandardTB, "UngroupB", UngroupCmd);
  spacer(StandardTB);
  ShowGridB = button(StandardTB, "ShowGridB", 22, nullptr);
  // A group index other than 0 together with AllowAllUp turns a single button into an on/off
  // switch. The grid buttons have different group numbers, so pressing one does not release the
  // other.
  ShowGridB->SetGroupIndex(1);
  ShowGridB->SetAllowAllUp(true);
  ShowGridB->OnClick = [this](TObject*) {
    // Clicks are ignored while UpdateControls writes the stored settings back into the controls.
    if (UpdatingControls) return;
    ShowGrid = ShowGridB->Down();
    Workspace->SetShowGrid(ShowGrid);
  };
  AlignToGridB = button(StandardTB, "AlignToGridB", 23, nullptr);
  AlignToGridB->SetGroupIndex(2);
  AlignToGridB->SetAllowAllUp(true);
  AlignToGridB->OnClick = [this](TObject*) {
    if (UpdatingControls) return;
    GridAlign = AlignToGridB->Down();
    Workspace->GridAlign = GridAlign;
  };
  SetToGridB = button(StandardTB, "SetToGridB", 13, nullptr);
  SetToGridB->SetTag(31);
  SetToGridB->OnClick = [this](TObject* S) { ToolButtonClick(S); };
  auto* scalePanel = new TrptTBPanel(this);
  scalePanel->SetBounds(1000, 0, 70, 22);
  scalePanel->SetParent(StandardTB);
  ScaleCB = new TComboBox(this);
  ScaleCB->SetName("ScaleCB");
  ScaleCB->SetParent(scalePanel);
  ScaleCB->SetBounds(2, 0, 66, 21);
  // ApplyScaleText recognizes the last two entries by their positions 6 and 7, so percentages may
  // not be added or removed without changing those numbers. The other entries are read as numbers.
  for (const char* s : {"25%", "50%", "75%", "100%", "150%", "200%", "Page width", "Whole page"})
    ScaleCB->Items()->Add(s);
  ScaleCB->OnClick = [this](TObject*) {
    if (!UpdatingControls) ApplyScaleText(ScaleCB->Text());
  };
  // A typed scale takes effect on Enter; the key is set to 0 so that it is not handled again
  // elsewhere.
  ScaleCB->OnKeyDown = [this](TObject*, WORD& Key, TShiftState) {
    if (Key == VK_RETURN) {
      ApplyScaleText(ScaleCB->Text());
      Key = 0;
    }
  };
  StandardTB->DockAt(DockTop, 0, 0);

  // The text and frame toolbars, the extra tools and the object palette.
  CreateFormatToolbars();
  CreateAlignTB();
  DockTop->ArrangeToolbars();
  DockRight->ArrangeToolbars();
}

void TrptDesignerForm::CreateAlignTB() {
  AlignTB = new TrptToolBar(this);
  AlignTB->SetName("AlignTB");
  AlignTB->SetCaption("");
  // One row of the toolbar: name, picture, click method and the member that receives the button. A
  // row with a null name stands for a gap.
  struct Def {
    const char* Name;
    int Image;
    void (TrptDesignerForm::*Click)();
    TSpeedButton** Slot;
  };
  const Def defs[] = {
      {"AlignLeftsB", 41, &TrptDesignerForm::AlignLeftsBClick, &AlignLeftsB},
      {"AlignHorzCentersB", 42, &TrptDesignerForm::AlignHorzCentersBClick, &AlignHorzCentersB},
      {"AlignRightsB", 45, &TrptDesignerForm::AlignRightsBClick, &AlignRightsB},
      {nullptr, 0, nullptr, nullptr},
      {"AlignTopsB", 46, &TrptDesignerForm::AlignTopsBClick, &AlignTopsB},
      {"AlignVertCentersB", 47, &TrptDesignerForm::AlignVertCentersBClick, &AlignVertCentersB},
      {"AlignBottomsB", 50, &TrptDesignerForm::AlignBottomsBClick, &AlignBottomsB},
      {nullptr, 0, nullptr, nullptr},
      {"SpaceHorzB", 44, &TrptDesignerForm::SpaceHorzBClick, &SpaceHorzB},
      {"SpaceVertB", 49, &TrptDesignerForm::SpaceVertBClick, &SpaceVertB},
      {nullptr, 0, nullptr, nullptr},
      {"CenterHorzB", 43, &TrptDesignerForm::CenterHorzBClick, &CenterHorzB},
      {"CenterVertB", 48, &TrptDesignerForm::CenterVertBClick, &CenterVertB},
      {nullptr, 0, nullptr, nullptr},
      {"SameWidthB", 83, &TrptDesignerForm::SameWidthBClick, &SameWidthB},
      {"SameHeightB", 84, &TrptDesignerForm::SameHeightBClick, &SameHeightB},
  };
  // Rising left positions give the controls distinct places in the order of the table.
  int x = 1000;
  for (const Def& d : defs) {
    if (!d.Name) {
      auto* p = new TrptTBPanel(this);
      p->SetBounds(x++, 0, 8, 22);
      p->SetParent(AlignTB);
      continue;
    }
    auto* b = new TDesignButton(this, d.Image);
    b->SetName(d.Name);
    b->SetTag(60);
    b->SetBounds(x++, 0, 23, 22);
    b->SetParent(AlignTB);
    // The method pointer is copied out of the row, because the table is a local array and is gone
    // by the time of a click.
    auto click = d.Click;
    b->OnClick = [this, click](TObject*) { (this->*click)(); };
    *d.Slot = b;
  }
  AlignTB->DockAt(DockTop, 0, 26);
  // Hidden in the default layout.
  AlignTB->SetIsVisible(false);
}

void TrptDesignerForm::CreateStatusBar() {
  StatusBar = new TDesignerStatusBar(this);
  StatusBar->SetName("StatusBar");
  StatusBar->SetParent(this);
  StatusBar->SetAlign(alBottom);
  // Panel 0 shows the unit, panel 1 the position and size, panel 2 the selected object.
  // OnNotifyPosition and StatusBarDblClick refer to them by these numbers.
  for (int w : {75, 230, 50}) StatusBar->AddPanel().Width = w;
  // The double-click event carries no coordinates, so the mouse position is asked for and
  // converted to the bar's own coordinates.
  StatusBar->OnDblClick = [this](TObject*) {
    POINT p{};
    ::GetCursorPos(&p);
    p = StatusBar->ScreenToClient(p);
    StatusBarDblClick(p.x);
  };
}

void TrptDesignerForm::CreateToolWindows() {
  LeftDockSite1 = new TrptDockSite(this);
  LeftDockSite1->SetName("LeftDockSite1");
  LeftDockSite1->SetParent(this);
  LeftDockSite1->SetAlign(alLeft);
  LeftDockSite2 = new TrptDockSite(this);
  LeftDockSite2->SetName("LeftDockSite2");
  LeftDockSite2->SetParent(this);
  LeftDockSite2->SetAlign(alLeft);
  RightDockSite = new TrptDockSite(this);
  RightDockSite->SetName("RightDockSite");
  RightDockSite->SetParent(this);
  RightDockSite->SetAlign(alRight);
  // The object inspector's place (its contents come with the inspector).
  Inspector = CreateObjectInspector();
  // The data tree with its insert options, and the report tree.
  DataTree = new TrptDataTreeForm(this);
  DataTree->SetName("rptDataTreeForm");
  DataTree->CBPanel->SetVisible(true);
  DataTree->OnDblClick = [this](TObject* Sender) { OnDataTreeDblClick(Sender); };
  ReportTree = new TrptReportTreeForm(this);
  ReportTree->SetName("rptReportTreeForm");
  // The sender is passed on because OnSelectionChanged treats a choice in the report tree
  // differently: it may have to change the page.
  ReportTree->OnSelectionChanged = [this](TObject* Source) { OnSelectionChanged(Source); };
  for (TForm* tool : std::initializer_list<TForm*>{Inspector, DataTree, ReportTree})
    if (tool) tool->OnShortCut = [this](TWMKey& Msg, bool& Handled) { Handled = WindowShortCut(Msg); };
  // Placing comes last, since the layout is applied to dock sites and windows that must exist by
  // then.
  PlaceToolWindows();
}

void TrptDesignerForm::CreateInternals() {
  SetScale(1);
  // Script languages.
  UpdateScriptLanguage();
  UndoBuffer = std::make_unique<TrptUndoBuffer>();
  // The first undo entry is the report as it was opened. UpdateControls therefore offers undo only
  // from two entries on.
  if (Report) UndoBuffer->AddUndo(Report);
  Clipboard = std::make_unique<TrptClipboard>(this);
  SampleFormat = std::make_unique<TSampleFormat>();
  FillStyleBox();
  Timer = new TTimer(this);
  Timer->SetName("Timer");
  Timer->SetInterval(1000);
  // Another program can change the clipboard without any message reaching this code, so the paste
  // command is checked once a second. On the code tab it stays enabled, as in UpdateControls.
  Timer->SetOnTimer([this](TObject*) { PasteCmd->SetEnabled(Page == nullptr || Clipboard->PasteAvailable()); });
  Timer->SetEnabled(true);
  OpenDialog = new TOpenDialog(this);
  rptLocalizeFileDialog(OpenDialog);
  OpenDialog->SetName("OpenDialog");
  SaveDialog = new TSaveDialog(this);
  rptLocalizeFileDialog(SaveDialog);
  SaveDialog->SetName("SaveDialog");
  // A report is written under ".rp3" whatever was typed: the dialog names that file, and asks
  // about it, not about the typed one.
  SaveDialog->SetDefaultExt(".rp3");
  SaveDialog->SetForceDefaultExt(true);
  SaveDialog->Options() += ofOverwritePrompt;
  // The constructor of TrptDesigner makes itself the global component, so the old one is saved
  // first. From here on CheckOp reads the temporary component's restrictions, which limit a
  // preview designer to editing its one page.
  if (IsPreviewDesigner) {
    FSavedDesignerComp = rptDesignerComp;
    FPreviewDesignerComp = std::make_unique<TrptDesigner>(nullptr);
    FPreviewDesignerComp->Restrictions =
        TrptDesignerRestrictions{drDontDeletePage, drDontCreatePage, drDontCreateReport, drDontLoadReport,
                                 drDontPreviewReport, drDontEditVariables, drDontChangeReportOptions};
  }
  if (Report) Report->SelectReportPrinter();
  // Brings the buttons and the surface to the same starting values; later clicks keep both in
  // step.
  ShowGridB->SetDown(ShowGrid);
  AlignToGridB->SetDown(GridAlign);
  Workspace->SetShowGrid(ShowGrid);
  Workspace->GridAlign = GridAlign;
  Workspace->SetShowBandCaptions(true);
  Workspace->SetColor(WorkspaceColor);
  // Besides the unit texts, this sets the surface's grid type and spacing.
  SetUnits(FUserUnits);
  // Restriction-only commands.
  NewItemCmd->SetEnabled(CheckOp(drDontCreateReport));
  NewReportCmd->SetEnabled(CheckOp(drDontCreateReport));
  NewPageCmd->SetEnabled(CheckOp(drDontCreatePage));
  NewDialogCmd->SetEnabled(CheckOp(drDontCreatePage));
  OpenCmd->SetEnabled(CheckOp(drDontLoadReport));
  SaveAsCmd->SetEnabled(CheckOp(drDontSaveReport));
  PreviewCmd->SetEnabled(CheckOp(drDontPreviewReport));
  VariablesCmd->SetEnabled(CheckOp(drDontEditVariables));
  ReportDataMI->SetEnabled(CheckOp(drDontEditReportData));
  ReportStylesMI->SetEnabled(CheckOp(drDontChangeReportOptions));
  ReportSettingsMI->SetEnabled(CheckOp(drDontChangeReportOptions));
}

// Texts are found by consecutive numbers: the position in a table added to its first number gives
// the text. An entry inserted in the middle of a table would shift the texts of those behind it.
void TrptDesignerForm::AssignTexts() {
  auto hint = [](TControl* C, int Id) {
    if (C) C->SetHint(rptTextById(Id));
  };
  hint(OpenScriptB, 2300);
  hint(SaveScriptB, 2301);
  hint(RunScriptB, 2302);
  hint(StepScriptB, 2303);
  hint(StopScriptB, 2304);
  hint(EvaluateB, 2305);
  if (LangL) LangL->SetCaption(rptTextById(2306));
  AlignTB->SetCaption(rptTextById(2307));
  TSpeedButton* align[] = {AlignLeftsB, AlignHorzCentersB, AlignRightsB, AlignTopsB, AlignVertCentersB,
                           AlignBottomsB, SpaceHorzB, SpaceVertB, CenterHorzB, CenterVertB,
                           SameWidthB, SameHeightB};
  // Twelve hints, numbers 2308 to 2319; the next number, 2320, is the text toolbar's caption.
  for (int i = 0; i < 12; ++i) hint(align[i], 2308 + i);
  TextTB->SetCaption(rptTextById(2320));
  FrameTB->SetCaption(rptTextById(2337));
  StandardTB->SetCaption(rptTextById(2349));
  TControl* standard[] = {NewB, OpenB, SaveB, PreviewB, NewPageB, NewDialogB, DeletePageB, PageSettingsB,
                          VariablesB, CutB, CopyB, PasteB, SampleFormatB, UndoB, RedoB, GroupB, UngroupB,
                          ShowGridB, AlignToGridB, SetToGridB, ScaleCB};
  // Twenty-one hints, numbers 2350 to 2370, with the extra toolbar's caption following at 2371.
  for (int i = 0; i < 21; ++i) hint(standard[i], 2350 + i);
  ExtraToolsTB->SetCaption(rptTextById(2371));
  TMenuItem* items[] = {FileMenu, EditMenu, FindMI, FindNextMI, ReplaceMI, ReportMenu, ReportDataMI,
                        ReportSettingsMI, ReportStylesMI, ViewMenu, ToolbarsMI, StandardMI, TextMI,
                        FrameMI, AlignmentMI, ToolsMI, InspectorMI, DataTreeMI, ReportTreeMI,
                        ShowRulersMI, ShowGuidesMI, DeleteGuidesMI, OptionsMI, HelpMenu,
                        HelpContentsMI, AboutMI, TabOrderMI};
  // Twenty-seven captions, numbers 2378 to 2404, directly before the actions' texts, which start
  // at 2405.
  for (int i = 0; i < 27; ++i) items[i]->SetCaption(rptTextById(2378 + i));
  TAction* actions[] = {UndoCmd, RedoCmd, CutCmd, CopyCmd, PasteCmd, GroupCmd, UngroupCmd, DeleteCmd,
                        DeletePageCmd, SelectAllCmd, EditCmd, BringToFrontCmd, SendToBackCmd, NewItemCmd,
                        NewReportCmd, NewPageCmd, NewDialogCmd, OpenCmd, SaveCmd, SaveAsCmd, VariablesCmd,
                        PageSettingsCmd, PreviewCmd, ExitCmd};
  for (int i = 0; i < 24; ++i) {
    actions[i]->SetCaption(rptTextById(2405 + i));
    // The caption doubles as the hint, without the ampersand that marks the menu's access key.
    // Linked toolbar buttons take their hint from here unless they already have one.
    actions[i]->SetHint(StripHotkey(rptTextById(2405 + i)));
  }
  OpenDialog->SetFilter(rptTextById(2471));
  if (OpenScriptDialog) OpenScriptDialog->SetFilter(rptTextById(2472));
  if (SaveScriptDialog) SaveScriptDialog->SetFilter(rptTextById(2473));
  ConnectionsMI->SetCaption(rptTextById(2474));
  if (Inspector) Inspector->SetCaption(rptTextById(2000));
}

// ---- the modification path ----

bool TrptDesignerForm::CheckOp(TrptDesignerRestriction Op) {
  // True means the operation is allowed: the restrictions are named for what is forbidden, so a
  // listed one gives false. Without a designer component nothing is restricted.
  return !rptDesignerComp || !rptDesignerComp->Restrictions.Contains(Op);
}

// The common end of an edit: stores the script and an undo state in that order, then refreshes the
// views. ModifiedBy names the view that made the change, if there is one, and spares it a refresh
// that could disturb what the user is doing there.
void TrptDesignerForm::SetModified(bool Value) {
  TrptCustomDesigner::SetModified(Value);
  if (Report) {
    // The script is copied from the editor into the report before the undo state is taken, so one
    // state holds both the layout and the code as they were together.
    std::unique_ptr<TStringList> lines(new TStringList());
    for (const std::string& l : CodeLines()) lines->Add(l);
    Report->SetScriptText(lines.get());
    // Not modified: the state is the one the report's file holds (or a new report's).
    UndoBuffer->AddUndo(Report, !Value);
    // After a new change the undone states no longer follow from the present one, so they cannot
    // be redone.
    UndoBuffer->ClearRedo();
  }
  SaveCmd->SetEnabled(Modified && CheckOp(drDontSaveReport));
  if (ModifiedBy != this) UpdateControls();
  // Tab captions come from page names and, for subreport pages, from the subreport object's name.
  // A change to either in the inspector may alter them, so the tabs are rebuilt and the same page
  // is shown again.
  if (ModifiedBy == static_cast<TObject*>(Inspector) && !SelectedObjects.empty() &&
      (SelectedObjects.front() == Page || dynamic_cast<TrptSubreport*>(SelectedObjects.front())))
    RebuildPageTabs(CurrentPageIndex());
  if (ModifiedBy != Workspace && Page) Workspace->UpdateView();
  if (Inspector && ModifiedBy != static_cast<TObject*>(Inspector)) Inspector->UpdateProperties();
  if (ReportTree) ReportTreeUpdate();
  // The sender counts for one call. Without this reset, a later direct SetModified would skip a
  // view that does need refreshing.
  ModifiedBy = nullptr;
  RebuildDataList();
}

// Entry for changes made by a view; it records the sender for SetModified. Commands of the form
// call SetModified directly, and the views are then refreshed without exception for a sender.
void TrptDesignerForm::OnModifyObject(TObject* Sender) {
  ModifiedBy = Sender;
  SetModified(true);
}

// Brings the other views in line with SelectedObjects, which the sender has already changed.
void TrptDesignerForm::OnSelectionChanged(TObject* Sender) {
  TrptComponent* first = SelectedObjects.empty() ? nullptr : SelectedObjects.front();
  // An object picked in the report tree may lie on another page. That page is shown first, but
  // SetPage resets the selection to the page itself, so the picked object is selected again
  // afterwards. That is why the pointer is taken at the start.
  if (Sender && Sender == ReportTree && first && first != Report && Page && first->GetPage() &&
      first->GetPage() != Page) {
    SetPage(first->GetPage());
    SelectedObjects.assign({first});
    ReportTreeSelect();
  } else {
    ReportTreeSelect();
  }
  // A selection made elsewhere (tree, inspector, commands) is shown by the surface, which also
  // reports its bounds: the status bar and the rulers follow the new selection.
  if (Sender != Workspace && Page) Workspace->UpdateView();
  if (Sender != static_cast<TObject*>(Inspector)) UpdateInspector();
  UpdateControls();
  // Repeats the last known position so that the object's name in panel 2 changes too, even when
  // the surface has not reported new bounds.
  if (FLastPositionValid) OnNotifyPosition(FLastPosition);
}

// Opens the editor of the first selected object. A change counts only if Edit returns true, so a
// cancelled dialog leaves no undo state.
void TrptDesignerForm::OnEditObject(TObject*) {
  TrptComponent* first = SelectedObjects.empty() ? nullptr : SelectedObjects.front();
  if (!first) return;
  std::unique_ptr<TPopupMenu> menu(new TPopupMenu(nullptr));
  std::unique_ptr<TrptComponentEditor> editor(rptComponentEditorRegistry().CreateEditorFor(first, this, menu.get()));
  if (editor && editor->HasEditDialog() && editor->Edit()) {
    SetModified(true);
    // The page's own dialog can change paper size and margins, which the surface holds as pixels
    // and must be given again.
    if (first == Page) ApplyPageDimensions();
  }
}

std::string TrptDesignerForm::FormatPosition(Extended V, bool Horizontal) const {
  switch (FUnits) {
    case 0: return Format("%f", {V * 2.54 / 96});
    case 1: return Format("%f", {V / 96});
    case 3: return Format("%f", {static_cast<Extended>(std::lround(V / (Horizontal ? 9.6 : 17)))});
    default: return Format("%f", {V});
  }
}

void TrptDesignerForm::OnNotifyPosition(const TrptRect& B) {
  FLastPosition = B;
  // The bounds are kept even on the code tab, so that OnSelectionChanged can show them again once
  // a page is there.
  FLastPositionValid = true;
  if (!Page) return;
  const std::string pos = FormatPosition(B.Left, true) + "; " + FormatPosition(B.Top, false);
  const std::string size = FormatPosition(B.Right, true) + "; " + FormatPosition(B.Bottom, false);
  auto* bar = static_cast<TDesignerStatusBar*>(StatusBar);
  bar->PosText.clear();
  bar->SizeText.clear();
  bar->ScaleText.clear();
  if (Workspace->MousePressed || Workspace->Mode == wsmInsertObject) {
    const int m = Workspace->Mode;
    if ((m >= 1 && m <= 3) || m == 7 || m == 8) {
      bar->PosText = pos;
      bar->SizeText = size;
    } else if (m == wsmScale) {
      bar->PosText = pos;
      // The percent sign is passed as an argument because in the format string it would start a
      // placeholder.
      bar->ScaleText = Format("%s%f; %s%f", {std::string("%"), B.Right * 100, std::string("%"), B.Bottom * 100});
    }
  } else {
    TrptComponent* first = SelectedObjects.empty() ? nullptr : SelectedObjects.front();
    bar->PosText = pos;
    // With the page itself selected, the position is shown without a size.
    if (first && first != Page) bar->SizeText = size;
  }
  std::string text = bar->PosText;
  if (!bar->SizeText.empty()) text += "  " + bar->SizeText;
  if (!bar->ScaleText.empty()) text += "  " + bar->ScaleText;
  // The panel also gets the plain text; the status bar's Paint covers it with the version that has
  // pictures.
  StatusBar->Panels(1).Text = text;
  // Panel 2: the name of the one selected object and what it shows.
  std::string info;
  if (SelectedObjects.size() == 1 && SelectedObjects.front() != Page) {
    TrptComponent* c = SelectedObjects.front();
    info = c->Name();
    // The order of the tests decides what is shown: a memo bound to a field shows the field, for
    // example Memo1: Orders."Total", and one without a field shows its text.
    if (auto* v = dynamic_cast<TrptView*>(c); v && v->DataSet() && !v->DataField.empty()) {
      info += ": " + Report->DataSetUserName(v->DataSet()) + ".\"" + v->DataField + "\"";
    } else if (auto* m = dynamic_cast<TrptCustomMemoView*>(c)) {
      info += ": " + AnsiLeftStr(m->Text(), 128);  // characters, never half of one
    } else if (auto* d = dynamic_cast<TrptDataBand*>(c); d && d->DataSet()) {
      info += ": " + Report->DataSetUserName(d->DataSet());
    } else if (auto* g = dynamic_cast<TrptGroupHeader*>(c)) {
      info += ": " + g->Condition;
    }
  }
  StatusBar->Panels(2).Text = info;
  StatusBar->Invalidate();
  TopRuler->SetPosition(B.Left);
  LeftRuler->SetPosition(B.Top);
}

// On the code tab the chosen field's name is inserted at the caret, replacing a selection, and the
// editor gets the focus back. On a page, a double click on a field item opens the report data
// dialog, but only when the report has no data sets yet.
void TrptDesignerForm::OnDataTreeDblClick(TObject*) {
  if (!Page) {
    const std::string text = DataTreeFieldName();
    if (!text.empty()) {
      CodeWindow->SetSelText(text);
      if (CodeWindow->CanFocus()) CodeWindow->SetFocus();
    }
  } else if (DataTreeIsDataField()) {
    std::unique_ptr<TStringList> list(new TStringList());
    Report->ListDataSets(list.get(), false);
    if (list->Count() == 0) ReportDataMIClick();
  }
}

// Marks the report as changed without SetModified, which would copy the script and store an undo
// state at each key typed. The text reaches the report later, when the tab is left or at the next
// SetModified.
void TrptDesignerForm::OnCodeChanged(TObject*) {
  Modified = true;
  if (Report) Report->Modified = true;
  SaveCmd->SetEnabled(CheckOp(drDontSaveReport));
}

// Shows line and column, in that order, in panel 1. The three drawn texts are cleared so that the
// bar does not paint an object's position over it.
void TrptDesignerForm::OnCodeCaretMoved(TObject*) {
  POINT p = CodeWindow->CaretPos();
  auto* bar = static_cast<TDesignerStatusBar*>(StatusBar);
  bar->PosText.clear();
  bar->SizeText.clear();
  bar->ScaleText.clear();
  StatusBar->Panels(1).Text = Format("%d; %d", {p.y, p.x});
  StatusBar->Invalidate();
}

std::vector<std::string> TrptDesignerForm::CodeLines() {
  std::vector<std::string> lines;
  if (!CodeWindow) return lines;
  // The report's script goes without blanks at its lines' ends; the editor keeps them while it
  // is edited (a search that replaces them one by one finds every one).
  const int n = CodeWindow->LineCount();
  for (int i = 0; i < n; ++i) lines.push_back(TrimRight(CodeWindow->Line(i)));
  return lines;
}

// To be called before the report's objects are replaced or reordered. It drops the pointers to
// them and locks the inspector; ReloadObjects fills the lists again and unlocks the inspector when
// a page is shown.
void TrptDesignerForm::BeginReload() {
  if (Inspector) Inspector->Lock();
  Objects.clear();
  SelectedObjects.clear();
  DetachDialogForm();
  if (Workspace) {
    Workspace->FinishInplaceEdit(true);
    Workspace->Page = nullptr;
  }
}

// Makes the tabs anew from the report and shows the page with the given index, counted from 0. An
// index of -1 shows the code, and one beyond the last page shows the first page, for example after
// the last page was deleted.
void TrptDesignerForm::RebuildPageTabs(int PageIndex) {
  // With the pointer cleared, the DetachDialogForm inside SetPage does nothing, so no call goes to
  // a host form that may have disappeared with the old pages.
  DialogForm = nullptr;
  // A drag started before the rebuild refers to tab numbers that may now belong to other pages.
  FTabDragFrom = -1;
  TStrings* tabs = Tab->Tabs();
  tabs->BeginUpdate();
  tabs->Clear();
  tabs->Add(rptGet("dsCode"));
  const int count = Report ? Report->PageCount() : 0;
  for (int i = 0; i < count; ++i) {
    TrptPage* p = Report->PageAt(i);
    std::string caption;
    auto* rp = dynamic_cast<TrptReportPage*>(p);
    // A page belonging to a subreport is named after the subreport object, other pages by their
    // own name. Without a name the caption is made from the position, so the third page gets the
    // number 3.
    if (rp && rp->SubReport()) caption = rp->SubReport()->Name();
    else if (!p->Name().empty()) caption = p->Name();
    else caption = rptGet("dsPage") + IntToStr(i + 1);
    tabs->Add(caption);
    p->IsDesigning = true;
  }
  tabs->EndUpdate();
  if (PageIndex == -1 || count == 0) SetPage(nullptr);
  else if (PageIndex >= 0 && PageIndex < count) SetPage(Report->PageAt(PageIndex));
  else SetPage(Report->PageAt(0));
}

// Brings the window in line with a report that has just been loaded or created. It is the
// counterpart of the constructor's last steps, for a window that already exists.
void TrptDesignerForm::RebuildFromReport() {
  // A page is always present afterwards: an empty report gets one with default settings, which the
  // RebuildPageTabs below can then show.
  if (Report->PageCount() == 0) {
    Report->Clear();
    auto* p = new TrptReportPage(Report);
    p->SetName("Page1");
    p->SetDefaults();
    p->SetParent(Report);
  }
  LangCB->SetItemIndex(LangCB->Items()->IndexOf(Report->ScriptLanguage));
  // The editor must be filled before SetModified below, which copies the editor's lines back into
  // the report; otherwise the old script would overwrite the new one.
  CodeWindow->SetLines(Report->ScriptText());
  UpdateScriptLanguage();
  RebuildPageTabs(0);
  UpdateRecentFiles(Report->FileName);
  UpdateCaption();
  FillStyleBox();
  // The history of the former report is dropped first; SetModified(false) then stores the new
  // report as the first undo state.
  UndoBuffer->ClearUndo();
  UndoBuffer->ClearRedo();
  SetModified(false);
}

void TrptDesignerForm::RefreshDataTree() { DataTreeUpdate(); }

void TrptDesignerForm::RepaintWorkspace() {
  if (Workspace) Workspace->Invalidate();
}

// ---- pages ----

void TrptDesignerForm::SetPanelsForPage() {
  // For a dialog page both panels are hidden, and its host form, made a child of this window by
  // AttachDialogForm, appears in their stead.
  ScrollBoxPanel->SetVisible(Page != nullptr && !IsDialogPage(Page));
  CodePanel->SetVisible(Page == nullptr);
}

// Shows a page, or the code for null. The order is: release the former page's host form, hand the
// new page and its objects to the surface, set units, scale and size by the kind of page, then
// refresh the other views.
void TrptDesignerForm::SetPage(TrptPage* Value) {
  TrptCustomDesigner::SetPage(Value);
  // The first page is tab 1, so the index found is raised by one; null selects tab 0, the code.
  Tab->SetTabIndex(Value && Report ? PageIndexOf(Report, Value) + 1 : 0);
  DetachDialogForm();
  SetPanelsForPage();
  UpdateObjectButtons();
  UpdateControls();
  if (!Value) {
    Workspace->Page = nullptr;
    StatusBar->Panels(2).Text.clear();
    StatusBar->Invalidate();
    FocusWhenShown(CodeWindow);
    return;
  }
  // The surface stacks the bands and re-parents the objects whenever the page's units or size
  // are applied: it gets the page and its objects first, so the page is shown stacked from the
  // start and the first edit moves nothing else.
  FillObjects();
  if (auto* rp = dynamic_cast<TrptReportPage*>(Value)) {
    Workspace->SetParent(ScrollBox);
    Workspace->SetAlign(alNone);
    Workspace->SetColor(WorkspaceColor);
    Workspace->SetScale(FScale);
    // A page of class TrptDMPPage is laid out in character cells, so it forces unit 3. FUserUnits
    // keeps the user's choice, which comes back with the next ordinary page.
    SetUnits(dynamic_cast<TrptDMPPage*>(rp) ? 3 : FUserUnits);
    ApplyPageDimensions();
    FocusWhenShown(ScrollBox);
  } else if (auto* dp = dynamic_cast<TrptDialogPage*>(Value)) {
    // Dialog pages are measured in pixels. This sets a pixel grid, which the grid type and spacing
    // a few lines below then replace, so the order matters.
    SetUnits(2);
    AttachDialogForm(dp->Form());
    // Made a child window, the form has a new window; the surface's window moves into it.
    if (DialogForm) DialogForm->Handle();
    Workspace->SetParent(DialogForm);
    Workspace->SetAlign(alClient);
    Workspace->SetGridType(3);
    Workspace->GridX = Workspace->GridY = Grid4;
    Workspace->SetColor(TColor(dp->Color()));
    // Dialogs are shown at their natural size. FScale is not changed, so report pages keep the
    // scale chosen for them.
    Workspace->SetScale(1);
    // Dialog pages have no paper or margins; the surface fills its host form by alignment instead.
    Workspace->SetPageDimensions(0, 0, RECT{0, 0, 0, 0});
    if (DialogForm) {
      DialogForm->SetBorderStyle(bsSizeable);
      DialogForm->Show();
    }
  }
  ReloadObjects();
  // A dialog page's keys go to its host form, which hands them to the surface (as a press on
  // the page leaves them there).
  if (DialogForm && Visible()) Workspace->TakeKeyboard();
  // The tab's scroll position.
  const int tab = Tab->TabIndex();
  if (tab > 0 && tab < 255 && !TabPositions[tab].empty()) {
    // The text is the horizontal and vertical position with a colon between, as TabChanging writes
    // it: 0:240 means scrolled down by 240. It is applied after ApplyPageDimensions, which sets
    // both positions to 0.
    const std::string& s = TabPositions[tab];
    const size_t colon = s.find(':');
    if (colon != std::string::npos) {
      ScrollBox->SetHorzPosition(StrToIntDef(s.substr(0, colon), 0));
      ScrollBox->SetVertPosition(StrToIntDef(s.substr(colon + 1), 0));
    }
  }
  RebuildDataList();
}

// The shown page's editor takes the keys: at once when the window is on the screen, else as
// the window's active control, which gets the focus when the window is shown (a page shown
// while the window is being made would otherwise leave the keys to the first control in tab
// order, the scale box).
void TrptDesignerForm::FocusWhenShown(TWinControl* Control) {
  if (Visible()) {
    if (Control->CanFocus()) Control->SetFocus();
  } else {
    SetActiveControl(Control);
  }
}

int TrptDesignerForm::CurrentPageIndex() const { return Page && Report ? PageIndexOf(Report, Page) : -1; }

// Gives the surface the paper size and margins in pixels; for a dialog page or the code tab it
// does nothing. Scrolling goes back to the corner first, because the origin of 10, 10 is measured
// from there.
void TrptDesignerForm::ApplyPageDimensions() {
  auto* rp = dynamic_cast<TrptReportPage*>(Page);
  if (!rp) return;
  ScrollBox->SetHorzPosition(0);
  ScrollBox->SetVertPosition(0);
  Workspace->SetOrigin(POINT{10, 10});
  // Millimetres to pixels at 96 to the inch, rounded: an A4 page of 210 by 297 mm becomes 794 by
  // 1123. LargeDesignHeight makes the height five times as large for editing only; the page's
  // paper height stays as it is.
  auto px = [](Extended mm) { return static_cast<int>(std::nearbyint(mm * 96 / 25.4)); };
  Workspace->SetPageDimensions(px(rp->PaperWidth()), px(rp->PaperHeight() * (rp->LargeDesignHeight ? 5 : 1)),
                               RECT{px(rp->LeftMargin), px(rp->TopMargin), px(rp->RightMargin),
                                    px(rp->BottomMargin)});
  // Called directly so that the rulers get their offsets even if the surface did not report a
  // move.
  if (Workspace->OnMove) Workspace->OnMove(Workspace);
}

// Makes the dialog page's form a child of this window and routes its events to the designer.
// DetachDialogForm has to undo each handler set here, since they refer to this window and its
// surface.
void TrptDesignerForm::AttachDialogForm(TForm* AForm) {
  DialogForm = AForm;
  if (!DialogForm) return;
  DialogForm->SetParent(this);
  if (auto* df = dynamic_cast<TrptDialogForm*>(DialogForm)) {
    // Moving or sizing the host form is an edit of the page: its bounds are copied to the page and
    // stored as a change.
    df->OnModify = [this](TObject*) {
      if (!Page || !DialogForm) return;
      Page->SetLeft(DialogForm->Left());
      Page->SetTop(DialogForm->Top());
      Page->SetWidth(DialogForm->Width());
      Page->SetHeight(DialogForm->Height());
      SetModified(true);
    };
  }
  // The host form previews the keys of the dialog page: the editing shortcuts first, then the
  // design surface's key handlers (their own, not the surface's window, whose key messages the
  // host form previews again).
  TWinControl* surface = Workspace;  // its key handlers, as every control has them
  DialogForm->OnKeyDown = [this, surface](TObject*, WORD& Key, TShiftState Shift) {
    if (Shift == TShiftState{ssCtrl}) {
      const WORD k = Key;
      // The key is marked as used before the command runs, because a command may change the page
      // and with it free the form whose handler this is. A combination that is not one of the
      // seven gets its key back and goes on to the surface.
      Key = 0;
      switch (k) {
        case 'C': CopyCmdExecute(); return;
        case 'V': PasteCmdExecute(); return;
        case 'X': CutCmdExecute(); return;
        case 'Z': UndoCmdExecute(); return;
        case 'Y': RedoCmdExecute(); return;
        case 'A': SelectAllCmdExecute(); return;
        case 'S': SaveCmdExecute(); return;
        default: Key = k; break;
      }
    }
    surface->KeyDown(Key, Shift);
  };
  // The host form is a form of its own: the window's shortcuts reach it only handed on.
  DialogForm->OnShortCut = [this](TWMKey& Msg, bool& Handled) {
    // A command may detach the host (and free this handler): nothing of it is used afterwards.
    Handled = WindowShortCut(Msg);
  };
  DialogForm->OnKeyUp = [surface](TObject*, WORD& Key, TShiftState Shift) { surface->KeyUp(Key, Shift); };
  DialogForm->OnKeyPress = [surface](TObject*, char& Key) { surface->KeyPress(Key); };
}

// Releases the host form without destroying it, as it belongs to the dialog page. Calling this
// with no form attached does nothing.
void TrptDesignerForm::DetachDialogForm() {
  if (!DialogForm) return;
  // The surface is moved back to the scroll box first; otherwise it would leave the window
  // together with the host form.
  if (Workspace && Workspace->Parent() == DialogForm) Workspace->SetParent(ScrollBox);
  DialogForm->SetParent(nullptr);
  DialogForm->Hide();
  DialogForm->OnKeyDown = nullptr;
  DialogForm->OnShortCut = nullptr;
  DialogForm->OnKeyUp = nullptr;
  DialogForm->OnKeyPress = nullptr;
  if (auto* df = dynamic_cast<TrptDialogForm*>(DialogForm)) df->OnModify = nullptr;
  DialogForm = nullptr;
}

// Lists the page's objects for the surface, followed by the report and the page themselves.
// UpdateControls counts on these two when it enables Select All from three entries on. The
// selection starts again with the page alone.
void TrptDesignerForm::FillObjects() {
  Objects.clear();
  if (!Page) return;
  for (TrptComponent* c : Page->GetAllObjects()) Objects.push_back(c);
  Objects.push_back(Report);
  Objects.push_back(Page);
  SelectedObjects.assign({Page});
  Workspace->Page = Page;
}

void TrptDesignerForm::ReloadObjects() {
  // A hover state of the surface (a sizing handle under the mouse) belongs to the objects that
  // were shown before.
  if (Workspace && !Workspace->MousePressed) Workspace->Mode = wsmNone;
  // Ends the lock set by BeginReload, now that the inspector can be given valid objects again.
  if (Inspector) Inspector->Unlock();
  FillObjects();
  if (Page) Workspace->UpdateView();
  RefreshDataTree();
  ReportTreeUpdate();
  // Passing this form as the sender makes the surface and the inspector refresh as well, since
  // neither made the selection.
  OnSelectionChanged(this);
}

// Runs before a tab is left, while the old page is still shown. A preview designer stays on its
// page, and a running script keeps the tab where it is.
void TrptDesignerForm::TabChanging(bool& AllowChange) {
  if (IsPreviewDesigner || ScriptRunning) {
    AllowChange = false;
    return;
  }
  // Typing in the editor has only marked the report as changed. Leaving the code tab stores the
  // whole editing session as one undo state, and the editor's flag is cleared so that the next
  // change of tab does not store it again.
  if (!Page && CodeWindow->Modified) {
    SetModified(true);
    CodeWindow->Modified = false;
  }
  const int tab = Tab->TabIndex();
  if (tab >= 1 && tab <= 254)
    TabPositions[tab] = IntToStr(ScrollBox->HorzPosition()) + ":" + IntToStr(ScrollBox->VertPosition());
}

// The tab control has already switched; SetPage does the rest. The check against the page count
// ignores a tab that has no page behind it.
void TrptDesignerForm::TabChange() {
  const int tab = Tab->TabIndex();
  if (tab <= 0) SetPage(nullptr);
  else if (tab - 1 < Report->PageCount()) SetPage(Report->PageAt(tab - 1));
}

// A switch made by code runs TabChanging itself, so the Ctrl+E key obeys the same refusals and
// saves the code and the scroll position just as a click on the tab does.
void TrptDesignerForm::ShowCodeTab() {
  bool allow = true;
  TabChanging(allow);
  if (allow) SetPage(nullptr);
}

// Moves a page to the place of another tab. Both numbers count tabs, so page 1 is tab 1, and 0,
// the code tab, can be neither moved nor displaced. False means that nothing was changed.
bool TrptDesignerForm::MovePageTab(int FromTab, int ToTab) {
  if (!Report || FromTab <= 0 || ToTab <= 0 || FromTab == ToTab) return false;
  if (FromTab > Report->PageCount() || ToTab > Report->PageCount()) return false;
  TrptPage* p = Report->PageAt(FromTab - 1);
  BeginReload();
  auto& pages = Report->Objects;
  pages.erase(std::find(pages.begin(), pages.end(), p));
  // Inserting at the target's index after the removal puts the page on the target tab in both
  // directions. With pages A, B, C, moving tab 1 to 3 leaves B, C and inserts at 2, giving B, C,
  // A; moving tab 3 to 1 gives C, A, B.
  pages.insert(pages.begin() + (ToTab - 1), p);
  RebuildPageTabs(ToTab - 1);
  SetModified(true);
  return true;
}

// ---- units and scale ----

void TrptDesignerForm::SetUnits(int Value) {
  // Units are 0 for centimetres, 1 for inches, 2 for pixels and 3 for character cells. The clamp
  // keeps the lookups inside their tables for other values, and the switch treats those as
  // character cells.
  FUnits = Value;
  const char* keys[] = {"dsCm", "dsInch", "dsPix", "dsChars"};
  StatusBar->Panels(0).Text = rptGet(keys[std::clamp(Value, 0, 3)]);
  StatusBar->Invalidate();
  const TrptRulerUnits ru[] = {ruCM, ruInches, ruPixels, ruChars};
  TopRuler->SetUnits(ru[std::clamp(Value, 0, 3)]);
  LeftRuler->SetUnits(ru[std::clamp(Value, 0, 3)]);
  switch (Value) {
    case 0:
      Workspace->SetGridType(1);
      // The grid step is kept in the user's unit and converted to pixels: 37.7953 pixels make a
      // centimetre and 96 an inch. Pixel grids need no conversion.
      Workspace->GridX = Workspace->GridY = Grid1 * 37.7953;
      break;
    case 1:
      Workspace->SetGridType(2);
      Workspace->GridX = Workspace->GridY = Grid2 * 96;
      break;
    case 2:
      Workspace->SetGridType(0);
      Workspace->GridX = Workspace->GridY = Grid3;
      break;
    default:
      Workspace->SetGridType(4);
      Workspace->GridX = 9.6;
      Workspace->GridY = 17;
      break;
  }
  // Shows the position and size of the selection again in the new unit.
  if (!SelectedObjects.empty()) OnSelectionChanged(this);
}

// A double click on the unit's panel steps from centimetres to inches to pixels and back to
// centimetres.
void TrptDesignerForm::StatusBarDblClick(int X) {
  if (X < 0 || X >= StatusBar->Panels(0).Width) return;
  // Grid type 3 belongs to dialog pages and 4 to character pages, whose units are fixed by the
  // kind of page.
  if (Workspace->GridType == 3 || Workspace->GridType == 4) return;
  int u = FUnits == 0 ? 1 : FUnits == 1 ? 2 : 0;
  FUserUnits = u;
  SetUnits(u);
  Workspace->Invalidate();
}

// Converts for display and input in the current unit. 25.4 mm gives 2.54, 1 or 96, and in
// characters 96 pixels by 9.6, that is 10 columns. Characters are rounded to whole cells.
Extended TrptDesignerForm::MMToUnits(bool Horizontal, Extended X) const {
  switch (FUnits) {
    case 0: return X / 10;
    case 1: return X / 25.4;
    case 2: return X * 96 / 25.4;
    default: return std::nearbyint(X * 3.77953 / (Horizontal ? 9.6 : 17));
  }
}

// The reverse of MMToUnits. A character count is rounded first, so a size typed as 10.3 columns is
// taken as 10 and gives 25.4 mm.
Extended TrptDesignerForm::UnitsToMM(bool Horizontal, Extended X) const {
  switch (FUnits) {
    case 0: return X * 10;
    case 1: return X * 25.4;
    case 2: return X / 96 * 25.4;
    default: return std::nearbyint(X) * (Horizontal ? 9.6 : 17) / 3.77953;
  }
}

TrptPoint TrptDesignerForm::GetDefaultObjectSize() const {
  switch (FUnits) {
    case 0: return TrptPoint{94.48825, 18.89765};
    case 1: return TrptPoint{96, 19.2};
    case 2: return TrptPoint{80, 16};
    default: return TrptPoint{96, 17};
  }
}

// Sets the scale as a factor, 1 being 100%. A 0 is replaced by 1 and values above 20 are cut to
// 20. Automatic scrolling is off while surface and page size change, so that the scroll box does
// not react to the states in between.
void TrptDesignerForm::SetScale(Extended Value) {
  ScrollBox->SetAutoScroll(false);
  if (Value == 0) Value = 1;
  if (Value > 20) Value = 20;
  FScale = Value;
  TopRuler->SetScale(Value);
  LeftRuler->SetScale(Value);
  Workspace->SetScale(Value);
  // The former flag is saved and put back, not simply cleared, because this may run inside another
  // update that still needs it set.
  const bool was = UpdatingControls;
  UpdatingControls = true;
  ScaleCB->SetText(IntToStr(static_cast<int>(std::nearbyint(Value * 100))) + "%");
  UpdatingControls = was;
  ApplyPageDimensions();
  ScrollBox->SetAutoScroll(true);
}

// Takes an entry of the scale list or a typed number. Text that cannot be read as a number leaves
// the scale alone.
void TrptDesignerForm::ApplyScaleText(const std::string& Text) {
  auto* rp = dynamic_cast<TrptReportPage*>(Page);
  const int index = ScaleCB->Items()->IndexOf(Text);
  if (index == 6 || index == 7) {
    if (!rp) return;
    const Extended pw = rp->PaperWidth() * 96 / 25.4, ph = rp->PaperHeight() * 96 / 25.4;
    if (index == 6) {
      // Fits the paper's width into the scroll box less 40 pixels, rounded to a whole percent: a
      // client width of 834 and A4 paper of about 793.7 pixels give 100%.
      SetScale(std::nearbyint((ScrollBox->ClientWidth() - 40) / pw * 100) / 100);
    } else {
      const Extended w = ScrollBox->ClientWidth() - 20, h = ScrollBox->ClientHeight() - 20;
      // The smaller of the two ratios is taken, so that the whole sheet fits in both directions.
      SetScale(std::min(w / pw, h / ph));
    }
    return;
  }
  // The percent sign and blanks are removed and a comma counts as a decimal point, so "12,5 %" is
  // read as 12.5 and sets a factor of 0.125.
  std::string s = Text;
  const size_t pct = s.find('%');
  if (pct != std::string::npos) s.erase(pct, 1);
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  std::replace(s.begin(), s.end(), ',', '.');
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // strtod gives 0 for an empty text without an error, and SetScale would take that as 100%, so
  // the empty text is caught here. A remainder behind the number is refused as well.
  if (s.empty() || (end && *end)) return;
  SetScale(v / 100);
}

// ---- controls ----

void TrptDesignerForm::UpdateControls() {
  // Writing to the controls can set off their handlers, which may lead back here; the flag stops
  // that and also tells the handlers that the change is not the user's.
  if (UpdatingControls) return;
  UpdatingControls = true;
  const bool pageShown = Page != nullptr;
  TrptComponent* first = SelectedObjects.empty() ? nullptr : SelectedObjects.front();
  // The page itself is always a possible selection but cannot be cut, deleted or aligned, so it
  // does not count here.
  const bool hasSel = pageShown && first && first != Page;
  const bool code = !pageShown;
  // On the code tab undo belongs to the editor and stays enabled. On a page the first entry of the
  // buffer is the starting state, so at least two are needed.
  UndoCmd->SetEnabled(code || (UndoBuffer && UndoBuffer->UndoCount() > 1));
  RedoCmd->SetEnabled(pageShown && UndoBuffer && UndoBuffer->RedoCount() > 0);
  CutCmd->SetEnabled(hasSel || code);
  CopyCmd->SetEnabled(hasSel || code);
  PasteCmd->SetEnabled(code || (Clipboard && Clipboard->PasteAvailable()));
  DeleteCmd->SetEnabled(hasSel);
  DeletePageCmd->SetEnabled(Report && Report->PageCount() > 1 && pageShown && CheckOp(drDontDeletePage));
  // Objects ends with the report and the page, so more than two entries mean that there is
  // something on the page to select.
  SelectAllCmd->SetEnabled(Objects.size() > 2 && pageShown);
  // The report can be selected too, in the tree for instance, but it cannot be part of a group.
  GroupCmd->SetEnabled(hasSel && first != Report);
  UngroupCmd->SetEnabled(hasSel && first != Report);
  EditCmd->SetEnabled(SelectedObjects.size() == 1 && pageShown);
  BringToFrontCmd->SetEnabled(hasSel);
  SendToBackCmd->SetEnabled(hasSel);
  PageSettingsCmd->SetEnabled(dynamic_cast<TrptReportPage*>(Page) && CheckOp(drDontChangePageOptions));
  SaveCmd->SetEnabled(Modified && CheckOp(drDontSaveReport));
  DeleteGuidesMI->SetEnabled(dynamic_cast<TrptReportPage*>(Page) != nullptr);
  ShowRulersMI->SetChecked(ShowRulers);
  ShowGuidesMI->SetChecked(ShowGuides);
  for (TSpeedButton* b : {AlignLeftsB, AlignHorzCentersB, AlignRightsB, AlignTopsB, AlignVertCentersB,
                          AlignBottomsB, SpaceHorzB, SpaceVertB, CenterHorzB, CenterVertB, SameWidthB, SameHeightB})
    b->SetEnabled(hasSel);
  ShowGridB->SetDown(ShowGrid);
  AlignToGridB->SetDown(GridAlign);
  UpdateFormatControls();
  UpdatingControls = false;
}

// Refills the list of the page's dialog components and marks those selected. The flag keeps
// OnClick quiet while items are marked here, and its former value is restored because the caller
// may have set it.
void TrptDesignerForm::RebuildDataList() {
  if (!DataLV) return;
  const bool was = UpdatingControls;
  UpdatingControls = true;
  DataLV->Items()->Clear();
  for (TrptComponent* c : Objects) {
    if (!dynamic_cast<TrptDialogComponent*>(c)) continue;
    TListItem* it = DataLV->Items()->Add();
    it->SetCaption(c->Name());
    it->SetData(c);
    it->SetImageIndex(ObjectImageIndex(c->ClassType()));
    if (std::find(SelectedObjects.begin(), SelectedObjects.end(), c) != SelectedObjects.end()) it->SetSelected(true);
  }
  const bool any = DataLV->Items()->Count() > 0;
  DataLV->SetVisible(any);
  DataLVSplitter->SetVisible(any);
  // Both controls are aligned to the bottom, where their order follows their position; moving the
  // splitter up keeps it above the list it sizes.
  if (any) DataLVSplitter->SetTop(DataLV->Top() - 10);
  UpdatingControls = was;
}

// ---- keys and messages ----

bool TrptDesignerForm::WindowShortCut(const TWMKey& Msg) {
  // The host form of a dialog page and the docked tool windows are forms of their own, so the
  // window's menu and action shortcuts (Alt+X, Ctrl+O, F11, ...), its script keys and Ctrl+E
  // would never see their keys. They are handed on here, except the editing keys, which stay
  // with the focused control (the tool windows' boxes, the dialog host's own key handler).
  const WORD key = Msg.CharCode;
  const TShiftState shift = KeyDataToShiftState(Msg.KeyData);
  if (shift == TShiftState{ssCtrl} &&
      (key == 'C' || key == 'V' || key == 'X' || key == 'Z' || key == 'Y' || key == 'A' || key == VK_INSERT))
    return false;
  if ((shift == TShiftState{ssShift} && (key == VK_INSERT || key == VK_DELETE)) || (shift.Empty() && key == VK_DELETE))
    return false;
  // The key message is rebuilt in the general form that IsShortCut takes. Menu and action
  // shortcuts come before the script keys and Ctrl+E, and true tells the caller that the key is
  // used up.
  TMessage m{Msg.Msg, key, Msg.KeyData, 0};
  if (IsShortCut(m) || HandleScriptKey(key, shift)) return true;
  if (key == 'E' && shift == TShiftState{ssCtrl}) {
    ShowCodeTab();
    return true;
  }
  return false;
}

// While a dialog page is shown its keys belong to the surface, except when the inspector's edit
// box has the focus and the user is typing a value there.
bool TrptDesignerForm::KeysToDialogSurface() const {
  return DialogForm && Workspace && !(Inspector && Inspector->Edit1 && Inspector->Edit1->Focused());
}

// The window sees keys before the focused control. The order is the dialog surface, script keys,
// Ctrl+E, the older clipboard keys, then the base class; true ends the processing.
bool TrptDesignerForm::DoKeyDown(TMessage& M) {
  if (KeysToDialogSurface()) {
    WORD k = static_cast<WORD>(M.WParam);
    static_cast<TWinControl*>(Workspace)->KeyDown(k, KeyDataToShiftState(M.LParam));
    // The surface may have changed the key; 0 means that it used it, and another value goes on
    // through the tests below.
    M.WParam = k;
    if (k == 0) return true;
  }
  const WORD key = static_cast<WORD>(M.WParam);
  const TShiftState shift = KeyDataToShiftState(M.LParam);
  if (HandleScriptKey(key, shift)) return true;
  if (key == 'E' && shift == TShiftState{ssCtrl}) {
    ShowCodeTab();
    return true;
  }
  // Ctrl+Insert, Shift+Insert and Shift+Delete act on objects, so they are taken only while a page
  // is shown. On the code tab they go on to the base class.
  if (Page) {
    if (key == VK_INSERT && shift == TShiftState{ssCtrl}) {
      CopyCmdExecute();
      return true;
    }
    if (key == VK_INSERT && shift == TShiftState{ssShift}) {
      PasteCmdExecute();
      return true;
    }
    if (key == VK_DELETE && shift == TShiftState{ssShift}) {
      CutCmdExecute();
      return true;
    }
  }
  return TrptCustomDesigner::DoKeyDown(M);
}

bool TrptDesignerForm::DoKeyUp(TMessage& M) {
  if (KeysToDialogSurface()) {
    WORD k = static_cast<WORD>(M.WParam);
    static_cast<TWinControl*>(Workspace)->KeyUp(k, KeyDataToShiftState(M.LParam));
    M.WParam = k;
    if (k == 0) return true;
  }
  return TrptCustomDesigner::DoKeyUp(M);
}

void TrptDesignerForm::WndProc(TMessage& Message) {
  // Posted by rptInstallDesigner before the window is shown, so it arrives once the message loop
  // runs and the window is complete. It is private to the designer and does not go on to the base
  // class.
  if (Message.Msg == WM_RPT_DESIGNER_STARTUP) {
    if (ShowStartup && rptDesignerComp && rptDesignerComp->OnShowStartupScreen)
      rptDesignerComp->OnShowStartupScreen(this);
    return;
  }
  // The toolbars submenu is about to open (by mouse or keys): its checks follow what is shown.
  if (Message.Msg == WM_INITMENUPOPUP && ToolbarsMI && reinterpret_cast<HMENU>(Message.WParam) == ToolbarsMI->Handle())
    UpdateToolbarsChecks();
  TrptCustomDesigner::WndProc(Message);
}

// ---- the tool windows ----

namespace {

// Where the default layout puts the tool windows: the report tree above the inspector in the
// left dock site, the data tree in the right one (dock-site layouts in the layout stream's
// format, written as hexadecimal digits).
const char* const kDefaultToolLayout =
    "[Form.TrptDataTreeForm]\nWidth=143\nDock=RightDockSite\n"
    "[Form.TrptReportTreeForm]\nWidth=250\nDock=LeftDockSite2\n"
    "[Dock.LeftDockSite2]\nData=00000400000000004802000000000000019F00000000000000010000000073000000110000007270"
    "745265706F727454726565466F726D010000000048020000120000007270744F626A656374496E73706563746F72FFFFFFFF\n"
    "[Dock.RightDockSite]\nData=000004000000000000000000000000000000000000000000000100000000000000000F000000727074"
    "4461746154726565466F726DFFFFFFFF\n";

}  // namespace

// Applies the built-in layout, loaded into an ini object in memory so that the routines that read
// a layout from an ini can be used for it. The windows are docked first and the dock sites'
// layouts read last, as those arrange windows that are already there.
void TrptDesignerForm::PlaceToolWindows() {
  TMemIniFile ini("");
  TStringList lines;
  lines.SetText(kDefaultToolLayout);
  ini.SetStrings(&lines);
  Inspector->SetWidth(rptDesignerDefaultLeftWidth);
  // The inspector has no form section in the default layout, so it is docked by hand; the layout
  // of the site then places it below the report tree.
  Inspector->ManualDock(LeftDockSite2);
  Inspector->Show();
  rptReadFormPlacement(&ini, ReportTree);
  rptReadFormPlacement(&ini, DataTree);
  LeftDockSite2->SetWidth(rptDesignerDefaultLeftWidth);
  RightDockSite->SetWidth(143);
  rptReadDockSiteLayout(&ini, LeftDockSite2);
  rptReadDockSiteLayout(&ini, RightDockSite);
  if (DataTree) DataTree->SetColor(ToolsColor);
  if (ReportTree) ReportTree->SetColor(ToolsColor);
}

void TrptDesignerForm::ReportTreeUpdate() {
  // The small functions from here on tolerate a missing tree window, so the page and selection
  // code can call them without checks of its own.
  if (ReportTree) ReportTree->UpdateItems();
}
void TrptDesignerForm::ReportTreeSelect() {
  if (ReportTree) ReportTree->UpdateSelection();
}
void TrptDesignerForm::DataTreeUpdate() {
  if (DataTree) DataTree->UpdateItems();
}
std::string TrptDesignerForm::DataTreeFieldName() { return DataTree ? DataTree->GetFieldName() : std::string(); }
bool TrptDesignerForm::DataTreeIsDataField() { return DataTree && DataTree->IsDataField(); }

// ---- the designer hook ----

void rptInstallDesigner() {
  // Runs the designer like a modal dialog and returns whether the report was changed. PreparedPage
  // opens it as a preview designer, restricted to the page being edited.
  rptServices().RunDesigner = [](TrptReport* Report, bool PreparedPage) {
    std::unique_ptr<TrptDesignerForm> form(new TrptDesignerForm(nullptr, Report, PreparedPage));
    TCustomForm* active = Screen()->ActiveForm();
    // The window that was active is disabled, so that it takes no input while the designer is
    // open, and enabled again as soon as the loop ends.
    if (active && active != form.get()) active->SetEnabled(false);
    ::PostMessage(form->Handle(), WM_RPT_DESIGNER_STARTUP, 0, 0);
    form->Show();
    while (!form->Finished && !Application()->Terminated()) Application()->HandleMessage();
    if (active) active->SetEnabled(true);
    // Read before the form is destroyed on the next line.
    const bool modified = form->Modified;
    form.reset();
    // Handles the messages still waiting after the designer is gone, so the windows it covered are
    // repainted before the caller goes on.
    Application()->ProcessMessages();
    return modified;
  };
}
