// The design surface the designer window creates for a report page: the plain surface with the
// designer's tools (hand, zoom, text, format copy), ruler guides (drawn, dragged, deleted by
// dragging them off the page, snapped to), the page's column lines, a drop-down list of data
// fields on text objects in data bands, dropping of data fields, variables and functions from
// the data tree and of new guides from the rulers, moving freshly pasted objects with the mouse,
// and deleting subreports.
//
// Positions are document units; a drop at device point p lands at p / Scale (grid-snapped).
#pragma once

#include <string>

#include "report/designer/rptdesignworkspace.h"

class TListBox;
class TStringList;
class TrptDesignerForm;
class TrptDataTreeForm;
class TrptReport;

// The designer's tools (ToolMode).
enum : uint8_t { dtmSelect = 0, dtmHand = 1, dtmZoom = 2, dtmText = 3, dtmFormatCopy = 4 };

// Screen cursors of the tools, registered by the report core.
constexpr TCursor crHand = 50;
constexpr TCursor crZoom = 51;
constexpr TCursor crFormat = 52;

class TDesignerWorkspace : public TrptDesignerWorkspace {
  ORV_CLASS(TDesignerWorkspace, TrptDesignerWorkspace)
public:
  // AOwner is the designer window, the source of the report, the data tree, the settings and
  // the scale.
  explicit TDesignerWorkspace(TComponent* AOwner);
  ~TDesignerWorkspace() override;

  void SetShowGuides(bool Value);
  void SetToolMode(int Value);
  // Starts moving the selection with the mouse until the next release (after a paste).
  void BeginMoveAfterPaste();
  // The guide lists of the edited report page (null on other pages): HGuides holds the
  // positions of horizontal guides (y), VGuides those of vertical guides (x).
  TStringList* HGuides() const;
  TStringList* VGuides() const;

  void CheckGuides(Extended& DX, Extended& DY, bool& Skip) override;
  void DrawObjects() override;
  void DeleteObjects() override;
  void DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) override;
  void DragDrop(TObject* Source, int X, int Y) override;

  TListBox* FieldListBox() const { return FFieldList; }
  TrptComponent* DropDownTarget() { return Target(); }
  bool MovingAfterPaste() const { return FMovingAfterPaste; }
  int GuideIndex() const { return FGuideIndex; }

  bool ShowGuides = false;
  uint8_t ToolMode = dtmSelect;

protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void DblClick() override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void WndProc(TMessage& Message) override;

private:
  bool OnReportPage() const;
  TrptReport* Report() const;
  TrptDataTreeForm* DataTree() const;
  bool DropFieldsOn() const;
  Extended DefaultObjectHeight() const;
  void SetDesignerScale(Extended Value);
  // The drop-down target while it is still one of the page's objects.
  TrptComponent* Target();
  bool OnDropDownButton(Extended X, Extended Y);
  void OpenFieldList();
  void FieldListClick();
  void FieldListDrawItem(int Index, RECT Rect);
  void UpdateDropDownTarget(Extended X, Extended Y);
  void ZoomRelease(TMouseButton Button, int X, int Y);
  bool TextRelease();
  void FormatCopyRelease(int X, int Y);
  void GuideRelease();
  // Inserts the dragged entry's text object (and caption); false when nothing was added.
  bool DataTreeDrop(int X, int Y);
  TrptComponent* NewTextObject();

  TrptDesignerForm* FDesigner = nullptr;
  TListBox* FFieldList = nullptr;
  TrptComponent* FDropDownTarget = nullptr;
  int FGuideIndex = -1;
  bool FGuideVertical = false;  // the dragged guide is a vertical one (VGuides)
  bool FMovingAfterPaste = false;
  POINT FHandPoint{0, 0};  // the hand tool's last point in device pixels
  // The line a ruler drag shows across the surface (-1: none), drawn while that ruler drags.
  TControl* FRulerSource = nullptr;
  int FRulerLine = -1;
  bool FRulerLineVertical = false;
};
