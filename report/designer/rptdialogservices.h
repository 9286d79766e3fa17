// What the designer's editor dialogs take from the designer window: its measurement unit, the
// text dialog's font options, the data tree, the designer component's folders and connection
// mode, and the expression editor. The window fills rptDialogServices() when it starts; without a
// window the defaults below serve, so every dialog also works over a bare report.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/sysutils.h"

class TComponent;
class TWinControl;

// The designer's data tree as a dialog hosts it: its tab control moves onto the dialog, and the
// dialog learns of double clicks and asks for the chosen item's expression text.
class TrptDataTreeLink {
public:
  virtual ~TrptDataTreeLink() = default;
  // The tab control to place on the dialog (the dialog sets its parent and alignment).
  virtual TWinControl* Tabs() = 0;
  // Sets the height of the hint panel and of the function-name label.
  virtual void SetHintHeights(int HintPanel, int FunctionLabel) = 0;
  // Fills the tree from the report.
  virtual void UpdateItems() = 0;
  // The expression text of the selected item ("" when it has none).
  virtual std::string GetFieldName() = 0;
  // Whether Source (a drag source) is this tree.
  virtual bool IsTree(TObject* Source) = 0;
  // Called when an item is double-clicked.
  std::function<void()> OnDblClick;
};

struct TrptDialogServices {
  // The designer's unit: 0 centimetres, 1 inches, 2 pixels, 3 characters.
  std::function<int()> Units;
  // Text dialog: the object's own font, else this font name and size.
  std::function<bool()> UseObjectFont;
  std::function<std::string()> MemoFontName;
  std::function<int()> MemoFontSize;
  // A data tree form owned by Owner (none without a designer window).
  std::function<std::unique_ptr<TrptDataTreeLink>(TComponent* Owner)> CreateDataTree;
  // The designer component: connection mode of the datasets dialog and the file folders.
  std::function<bool()> Standalone;
  std::function<std::string()> OpenDir;
  std::function<std::string()> SaveDir;
  // The expression editor: true and the new text in Expr on OK. The default asks Owner when it is
  // a designer window (TrptCustomDesigner::EditExpression), else opens the expression dialog.
  std::function<bool(TComponent* Owner, std::string& Expr)> EditExpression;
  // Error messages of the dialogs (default: the report library's error box).
  std::function<void(const std::string& Message)> ShowError;
};

// The process-wide services, with the defaults filled in.
TrptDialogServices& rptDialogServices();
// Puts back the defaults (the window calls it when it closes; tests too).
void rptResetDialogServices();

// Calls the expression editor with Expr; the result, or "" when it was cancelled.
std::string rptDialogEditExpression(TComponent* Owner, const std::string& Expr);
void rptDialogError(const std::string& Message);

// The designer's conversions between millimetres and its unit; characters are whole numbers,
// 9.6 pixels wide and 17 pixels high.
Extended rptMMToUnits(int Units, bool Horizontal, Extended MM);
Extended rptUnitsToMM(int Units, bool Horizontal, Extended Value);

// The label of a length field in a unit ("uCm", "uInch", "uPix", "uChar").
std::string rptUnitName(int Units);

// Reads a number the tolerant way (comma or point); false when the text is not one.
bool rptTryTextToFloat(const std::string& Text, Extended& Value);
