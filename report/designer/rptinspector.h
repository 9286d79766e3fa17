// The object inspector: a tool window listing the published properties and events of the
// selected report objects, one row per property (sub-rows for the parts of objects and the
// elements of sets), each row edited through the property editor the report library's registry
// gives it. The inspector knows no property type itself; the editors supply the value text, the
// value list, the dialog and the drawing.
//
// The designer window owns one inspector, hands it its selection list (SetObjects) and the
// page's objects (SetObjectsList), calls UpdateProperties after every change it makes, and
// listens to OnModify (a value was changed: record an undo step, repaint) and OnSelect (an
// object was picked in the object box: the list now holds it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TBitmap;
class TListBox;
class TMenuItem;
class TPopupMenu;
class TSpeedButton;
class TTabControl;
class TrptComponent;
class TrptCustomDesigner;
class TrptPopupForm;
class TrptPropertyEditor;
class TrptPropertyItem;
class TrptPropertyList;

// A panel that paints nothing and erases nothing: the grid on it never flickers.
class TInspPanel : public TPanel {
  ORV_CLASS(TInspPanel, TPanel)
public:
  explicit TInspPanel(TComponent* AOwner) : TPanel(AOwner) {}
  void WndProc(TMessage& Message) override;

protected:
  void Paint() override {}
};

// Registers the inspector's help texts ("prop" + property name, "prop" + name + "." + class).
void rptAddInspectorHints();
// The hint table rptAddInspectorHints adds: lines of key, "=" and text, ended by CR LF.
const char* rptInspectorHintLines();

class TrptObjectInspector : public TForm {
  ORV_CLASS(TrptObjectInspector, TForm)
public:
  // Raises Exception "The Owner of the object inspector should be TrptCustomDesigner" for any
  // other owner.
  explicit TrptObjectInspector(TComponent* AOwner);
  ~TrptObjectInspector() override;

  // Shows the objects of List (the designer's selection list, not owned, kept for
  // UpdateProperties and changed by a pick in the object box); null shows nothing.
  void SetObjects(std::vector<TrptComponent*>* List);
  void UpdateProperties();
  // Fills the object box with "name: class name" of every object of List.
  void SetObjectsList(const std::vector<TrptComponent*>& List);
  void Lock() { FLocked = true; }
  void Unlock() { FLocked = false; }
  bool Locked() const { return FLocked; }
  void SetColor(TColor Value);
  int HintPanelHeight() const;
  void SetHintPanelHeight(int Value);
  // The split between the name and value columns as drawn: the one set (or dragged) and kept,
  // or, until one is, the width the names of the rows need (NamesWidth).
  int SplitterPos() const { return FSplitterPos; }
  // Value 0 or less lets the names set the split again.
  void SetSplitterPos(int Value);
  // Whether a split was set or dragged (and is worth storing).
  bool SplitterChosen() const { return FChosenSplit > 0; }
  // What the names of the rows need: indent, text and a small gap.
  int NamesWidth() const;
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int Value);
  int RowHeight() const { return FRowHeight; }

  // The visible rows of the active tab, in order.
  int RowCount() const { return static_cast<int>(FRows.size()); }
  std::string RowName(int Row) const;
  int RowLevel(int Row) const;
  TrptPropertyItem* RowItem(int Row) const;
  // The row named Name on the active tab (a sub-row through its parent, "Font.Name"); -1 when
  // absent.
  int FindRow(const std::string& Path) const;
  // 0 properties, 1 events.
  int ActiveTab() const;
  void SetActiveTab(int Index);
  // The shown object list (null when none).
  std::vector<TrptComponent*>* Objects() const { return FObjects; }
  // The value list open below the edit box, or null.
  TListBox* ValueList() const { return FPopupList; }
  TrptPopupForm* ValuePopup() const { return FPopup; }

  TComboBox* ObjectsCB = nullptr;
  TTabControl* Tab = nullptr;
  TPanel* BackPanel = nullptr;
  TScrollBox* Box = nullptr;
  TPaintBox* PB = nullptr;
  TEdit* Edit1 = nullptr;
  TPanel* EditPanel = nullptr;
  TSpeedButton* EditBtn = nullptr;
  TPanel* ComboPanel = nullptr;
  TSpeedButton* ComboBtn = nullptr;
  TSplitter* Splitter1 = nullptr;
  TPanel* HintPanel = nullptr;
  TLabel* PropL = nullptr;
  TLabel* DescrL = nullptr;
  TPopupMenu* PopupMenu1 = nullptr;
  TInspPanel* Panel = nullptr;

  TNotifyEvent OnModify;
  TNotifyEvent OnSelect;

  TrptCustomDesigner* Designer() const { return FDesigner; }

protected:
  void Resize() override;
  void Activate() override;
  void Deactivate() override;
  void DoShow() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  struct TRow {
    TrptPropertyItem* Item;
    TrptPropertyList* List;
    int Level;
  };
  void BuildRows();
  void AddRows(TrptPropertyList* List, int Level);
  TrptPropertyEditor* CurrentEditor() const;
  void Layout();
  void PlaceEditors();
  void ApplyText(const std::string& Text);
  void Modified();
  void PaintGrid();
  void DrawRow(TCanvas* C, int Row);
  void ToggleExpanded(int Row);
  void OpenDialog();
  void OpenValueList();
  void PickValue();
  int VisibleRowsInBox() const;

  void PBMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void PBMouseMove(TShiftState Shift, int X, int Y);
  void PBMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  void Edit1KeyDown(WORD& Key, TShiftState Shift);
  void Edit1MouseDown();
  void ObjectsCBClick();
  void ObjectsCBDrawItem(int Index, RECT R);
  void HideHint();

  TrptCustomDesigner* FDesigner = nullptr;
  std::vector<TrptComponent*>* FObjects = nullptr;
  std::unique_ptr<TrptPropertyList> FPropertyList, FEventList;
  TrptPropertyList* FCurrentList = nullptr;
  std::vector<TRow> FRows;
  int FItemIndex = -1;
  std::string FLastProperty;
  int FRowHeight = 16;
  int FSplitterPos = 0;
  int FChosenSplit = 0;  // set or dragged; 0 while the names set the split (FitSplitter)
  void FitSplitter(int GridWidth);
  std::unique_ptr<TBitmap> FBitmap;
  THintWindow* FHint = nullptr;
  std::string FHintText;
  TrptPopupForm* FPopup = nullptr;
  TListBox* FPopupList = nullptr;
  bool FLocked = false;
  bool FUpdatingObjects = false;
  bool FPlacingEditors = false;
  bool FDragging = false;
  bool FToggled = false;
  bool FDestroying = false;
  uint32_t FLastPress = 0;
};
