// The design surface of one report page: paints the page with its grid, bands, objects and
// selection handles at any scale, and turns mouse and key gestures into edits of the report
// objects (selecting, moving, sizing, scaling a group, resizing bands, inserting objects and
// lines, editing a text object in place). After every gesture the horizontal bands are stacked
// and every object is re-parented into the band under it.
//
// The surface does not own the report objects: Objects and SelectedObjects point at the
// designer's lists (by default at lists of the surface's own). Positions are document units
// (pixels at 96 per inch); device pixels are document units times Scale.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptclass.h"
#include "report/core/rptutils.h"

class TBitmap;
class TrptDesignerWorkspace;

// Gestures of the surface (Mode).
enum : uint8_t {
  wsmNone = 0,
  wsmMove = 1,
  wsmSize = 2,
  wsmSizeBand = 3,
  wsmScale = 4,
  wsmInplaceEdit = 5,
  wsmSelect = 6,
  wsmInsertObject = 7,
  wsmInsertLine = 8,
  wsmMoveGuide = 9,
};

// The screen cursor number of the pencil shown while a line is inserted.
constexpr TCursor crPencil = 11;

using TrptWorkspaceEvent = std::function<void(TrptDesignerWorkspace* Sender)>;
using TrptShowPositionEvent = std::function<void(const TrptRect& Bounds)>;

// The paper sheet behind the surface, with its margins drawn as a dotted line.
class TMarginsPanel : public TPanel {
  ORV_CLASS(TMarginsPanel, TPanel)
public:
  explicit TMarginsPanel(TComponent* AOwner);
  ~TMarginsPanel() override;
  TrptDesignerWorkspace* Workspace = nullptr;

protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void WndProc(TMessage& Message) override;
};

// The memo shown over a text object while its text is edited in place.
class TInplaceMemo : public TMemo {
  ORV_CLASS(TInplaceMemo, TMemo)
public:
  explicit TInplaceMemo(TComponent* AOwner);
  TrptDesignerWorkspace* Workspace = nullptr;
  TrptComponent* Target = nullptr;  // the text object being edited
  int StartWidth = 0, StartHeight = 0;
  bool TextChanged = false;

protected:
  void KeyDown(WORD& Key, TShiftState Shift) override;
};

class TrptDesignerWorkspace : public TPanel {
  ORV_CLASS(TrptDesignerWorkspace, TPanel)
public:
  explicit TrptDesignerWorkspace(TComponent* AOwner);
  ~TrptDesignerWorkspace() override;

  void SetParent(TWinControl* AParent) override;

  // ---- Operations the designer calls ----
  void Lock();
  void Unlock();
  void UpdateView();
  // Arms an insertion of AClass (a line class inserts lines); with no class it disarms.
  void SetInsertion(TClass AClass, int Flags, Extended AWidth, Extended AHeight);
  void SetScale(Extended Value);
  void SetPageDimensions(int AWidth, int AHeight, const RECT& Margins);
  void SetOrigin(POINT P);
  void SetColor(TColor Value);
  void SetGridType(int Value);
  void SetShowBandCaptions(bool Value);
  void SetShowGrid(bool Value);
  void DoModify();
  void SelectionChanged();
  TrptRect GetSelectionBounds();
  void AdjustBands();
  void GroupSelection();
  void UngroupSelection();

  // ---- Virtual operations the report surface extends ----
  virtual void CheckGuides(Extended& DX, Extended& DY, bool& Skip);
  virtual void DrawObjects();
  virtual void DeleteObjects();
  virtual void EditObject();

  // The number of selected objects; 0 when the single entry is the page or the report.
  int SelectedCount() const;
  // The in-place editor: opens it on a text object, applies (or with Discard forgets) the edit.
  void ShowInplaceEditor(TrptComponent* Memo);
  void FinishInplaceEdit(bool Discard = false);
  TInplaceMemo* InplaceMemo() const { return FInplaceMemo; }
  TMarginsPanel* MarginsPanel() const { return FMarginsPanel; }
  // Renders the whole surface into Canvas (what Paint shows), device pixels from (0, 0).
  void PaintTo(TCanvas* ACanvas, const RECT& Clip);

  // ---- State ----
  Extended BandHeader = 18.89765;
  TColor Color = TColor(0xFFFFFF);
  int Handle_ = 0;  // the sizing handle under the mouse, 0..10
  bool Locked = false;
  bool FreeBandsPlacement = false;
  int GapBetweenBands = 0;
  bool GridAlign = true;
  bool GridLCD = false;
  int GridType = 1;
  Extended GridX = 3.77953, GridY = 3.77953;
  TClass InsertClass = nullptr;
  Extended InsertLeft = 0, InsertTop = 0, InsertWidth = 0, InsertHeight = 0;
  Extended DefaultInsertWidth = 0, DefaultInsertHeight = 0;
  int InsertFlags = 0;
  int MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  bool Inserting = false;
  uint8_t Mode = wsmNone;
  bool ModifiedInGesture = false;
  bool MousePressed = false;
  std::vector<TrptComponent*>* Objects;
  std::vector<TrptComponent*>* SelectedObjects;
  TrptPage* Page = nullptr;
  int PageWidth = 0, PageHeight = 0;
  Extended Scale = 1.0;
  bool ShowBandCaptions = false;
  bool ShowEdges = true;
  bool ShowGrid = true;
  TrptComponent* MemoUnderMouse = nullptr;
  TrptComponent* SizedBand = nullptr;

  TrptWorkspaceEvent OnModify;
  TrptWorkspaceEvent OnEdit;
  TrptWorkspaceEvent OnInsert;
  TrptShowPositionEvent OnShowPosition;
  TrptWorkspaceEvent OnSelect;
  TrptWorkspaceEvent OnMove;

  // ---- Geometry helpers (document units) ----
  // Whether the point hits the object (box with the tolerances of zero sizes and band captions;
  // diagonal lines by their distance to the point).
  bool HitTest(TrptComponent* Obj, Extended X, Extended Y) const;
  // Where the keys of the page go: on a report page the scroll box around the surface (which
  // hands them on), on a dialog page the host form itself (which previews them for the surface).
  void TakeKeyboard();
  // The group-handle object of a multiple selection (greatest right, then bottom edge).
  TrptComponent* GroupHandleObject() const;

protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void DblClick() override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyUp(WORD& Key, TShiftState Shift) override;
  void WndProc(TMessage& Message) override;

  // The canvas of the paint under way (null outside a paint).
  TCanvas* PaintCanvas = nullptr;
  Extended LastX = 0, LastY = 0;
  TrptRect RubberBand;  // device pixels
  bool SkipNextPress = false;

  // Snaps a movement step; false when the step is skipped.
  bool SnapStep(Extended& DX, Extended& DY, TShiftState Shift);
  void ShowPosition(const TrptRect& R);
  void ParkInsertion();
  void SelectOnly(TrptComponent* Obj);
  void SetCursorTo(TCursor C);

private:
  friend class TMarginsPanel;
  friend class TInplaceMemo;
  void DrawOneObject(TCanvas* C, TrptComponent* Obj);
  void DrawSelectionMarks(TCanvas* C);
  void DrawGrid(TCanvas* C, const RECT& Area);
  void DrawInsertionXor();
  void DrawLineCrossXor();
  void DrawRubberBandXor();
  void FitBandToObjects(TrptComponent* Band);
  void KeyMoveSelection(int DX, int DY);
  void KeyResizeSelection(int DX, int DY);
  void SelectNeighbour(int DX, int DY, bool MoveAgainst);
  void SelectNextObject(bool Forward);
  void ScrollIntoView(TrptComponent* Obj);
  void RubberBandSelect();
  void CompleteInsertion();
  void ResizeByHandle(TrptComponent* Obj, Extended DX, Extended DY);
  void AutoScroll(int X, int Y);
  bool IsReportPage() const;
  void InplaceMemoChanged();

  std::vector<TrptComponent*> FOwnObjects, FOwnSelected;
  std::vector<TrptRect> FScaleStart;  // absolute boxes of the selection at a scaling press
  TrptRect FScaleRect, FScaleRect0;
  TMarginsPanel* FMarginsPanel = nullptr;
  TInplaceMemo* FInplaceMemo = nullptr;
  std::unique_ptr<TBitmap> FBandBitmap;
  bool FDestroying = false;
};

// Sorts horizontal bands into their stacking order: the header kinds first (page header and
// report title in the page's order, then the column header), every other band by its Top as a
// number (negative and very large tops included), then report summary, column footer and page
// footer. Bands of equal rank keep their list order.
void rptSortBandsForStacking(std::vector<TrptComponent*>& Bands, bool TitleBeforeHeader);

// Gives horizontal bands, already in stacking order, the tops the design surface keeps them at:
// the first at BandHeader, each next one below the previous one and its own caption (plus
// GapBetweenBands), on the vertical grid, with a gap of the units' size between the header bands
// and the rest and between the rest and the footer bands. Tools that write report files use it
// to write bands where the designer will show them.
void rptStackBands(const std::vector<TrptComponent*>& Bands, int GridType, Extended BandHeader, Extended GridY,
                   Extended GapBetweenBands);
// The height of a band caption on the design surface for a grid type (0 when captions are hidden).
Extended rptBandHeaderFor(int GridType, bool ShowCaptions);
