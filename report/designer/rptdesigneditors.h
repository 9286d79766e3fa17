// The designer's editors of report properties (memo text, frames, pictures, formats, data sets
// and fields, script events, positions and paper measures in the designer's units, drawn brush
// and frame styles and Boolean boxes), the properties the object inspector leaves out, and the
// basic objects of the object palette. rptRegisterDesignerEditors enters them all into the
// report library's registries once, before any designer window exists.
#pragma once

#include <functional>
#include <string>

#include "report/core/rptpropeditors.h"

class TPicture;
class TStrings;
class TrptComponent;
class TrptCustomDesigner;
class TrptDataBand;
class TrptFormat;
class TrptFrame;
class TrptGroupHeader;
class TrptReportPage;
class TrptSyntaxMemo;

// What the editors need of the designer window beyond TrptCustomDesigner. The designer window
// implements it next to TrptCustomDesigner; a designer that does not counts as showing
// centimetres and having no code editor.
class TrptDesignerServices {
public:
  virtual ~TrptDesignerServices() = default;
  // 0 centimetres, 1 inches, 2 pixels, 3 characters.
  virtual int DesignerUnits() = 0;
  // The code tab's editor, whose Lines are the report script; null when there is none.
  virtual TrptSyntaxMemo* CodeWindow() = 0;
};
// The services of a designer (null for none, or for a designer without them).
TrptDesignerServices* rptDesignerServices(TrptCustomDesigner* Designer);

// The editing dialogs the editors open. The dialogs unit fills these hooks; each shows its form
// modally with the designer window as owner over the value it is handed (a copy the editor
// made), lets the form change that value and answers true on OK. While a hook is empty its
// editor opens nothing and changes nothing.
struct TrptEditorDialogHooks {
  // The memo editor form on Obj; on OK Lines receive the form's lines.
  std::function<bool(TrptCustomDesigner*, TrptComponent* Obj, TStrings* Lines)> EditMemo;
  // The string-list editor form on Lines.
  std::function<bool(TrptCustomDesigner*, TStrings* Lines)> EditStrings;
  // The frame editor form on Frame.
  std::function<bool(TrptCustomDesigner*, TrptFrame* Frame)> EditFrame;
  // The picture editor form on Picture.
  std::function<bool(TrptCustomDesigner*, TPicture* Picture)> EditPicture;
  // The display-format editor form on Format.
  std::function<bool(TrptCustomDesigner*, TrptFormat* Format)> EditFormat;
  // The system-text editor form on Obj's current Text; on OK Text holds the form's text.
  std::function<bool(TrptCustomDesigner*, TrptComponent* Obj, std::string& Text)> EditSysMemo;
  // The page, data band and group dialogs; they edit the object they are handed.
  std::function<bool(TrptCustomDesigner*, TrptReportPage* Page)> EditPage;
  std::function<bool(TrptCustomDesigner*, TrptDataBand* Band)> EditDataBand;
  std::function<bool(TrptCustomDesigner*, TrptGroupHeader* Band)> EditGroup;
};
TrptEditorDialogHooks& rptEditorDialogs();

// ---- Dialog editors ----

class TrptMemoProperty : public TrptClassProperty {
  ORV_CLASS(TrptMemoProperty, TrptClassProperty)
public:
  int GetAttributes() override;
  bool Edit() override;
};

class TrptFrameProperty : public TrptClassProperty {
  ORV_CLASS(TrptFrameProperty, TrptClassProperty)
public:
  int GetAttributes() override;
  bool Edit() override;
};

class TrptPictureProperty : public TrptClassProperty {
  ORV_CLASS(TrptPictureProperty, TrptClassProperty)
public:
  int GetAttributes() override;
  std::string GetValue() override;
  bool Edit() override;
};

class TrptBitmapProperty : public TrptClassProperty {
  ORV_CLASS(TrptBitmapProperty, TrptClassProperty)
public:
  int GetAttributes() override;
  std::string GetValue() override;
  bool Edit() override;
};

class TrptStringsProperty : public TrptClassProperty {
  ORV_CLASS(TrptStringsProperty, TrptClassProperty)
public:
  int GetAttributes() override;
  bool Edit() override;
};

class TrptDisplayFormatProperty : public TrptStringProperty {
  ORV_CLASS(TrptDisplayFormatProperty, TrptStringProperty)
public:
  int GetAttributes() override;
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;
  bool Edit() override;
};

// ---- Data ----

class TrptDataSetProperty : public TrptPropertyEditor {
  ORV_CLASS(TrptDataSetProperty, TrptPropertyEditor)
public:
  int GetAttributes() override;
  std::string GetValue() override;
  void GetValues() override;
  // Empty assigns no data set; a name the report does not have raises "prInvProp".
  void SetValue(const std::string& Value) override;
};

class TrptDataFieldProperty : public TrptPropertyEditor {
  ORV_CLASS(TrptDataFieldProperty, TrptPropertyEditor)
public:
  int GetAttributes() override;
  std::string GetValue() override;
  void GetValues() override;
  void SetValue(const std::string& Value) override;
};

// ---- Script events ----

class TrptEventProperty : public TrptStringProperty {
  ORV_CLASS(TrptEventProperty, TrptStringProperty)
public:
  int GetAttributes() override;
  // The script's handlers that fit the event type.
  void GetValues() override;
  // Goes to the named handler in the code editor; with no name, names the handler after the
  // object and the event, inserts it when the script lacks it and goes into its body (true).
  bool Edit() override;
};

// ---- Measures in the designer's units ----

class TrptLocSizeXProperty : public TrptFloatProperty {
  ORV_CLASS(TrptLocSizeXProperty, TrptFloatProperty)
public:
  int GetAttributes() override;
  std::string GetValue() override;
  // The whole text must be a number, and a measure a page can hold (no negative width or height,
  // nothing far outside any page): anything else raises and changes nothing.
  void SetValue(const std::string& Value) override;

protected:
  // Document units in one character cell.
  virtual double CharRatio() const { return 9.6; }
};

class TrptLocSizeYProperty : public TrptLocSizeXProperty {
  ORV_CLASS(TrptLocSizeYProperty, TrptLocSizeXProperty)
protected:
  double CharRatio() const override { return 17; }
};

class TrptPaperXProperty : public TrptFloatProperty {
  ORV_CLASS(TrptPaperXProperty, TrptFloatProperty)
public:
  int GetAttributes() override;
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;

protected:
  virtual double CharRatio() const { return 9.6; }
};

class TrptPaperYProperty : public TrptPaperXProperty {
  ORV_CLASS(TrptPaperYProperty, TrptPaperXProperty)
protected:
  double CharRatio() const override { return 17; }
};

// ---- Drawn enumerations ----

class TrptBrushProperty : public TrptEnumProperty {
  ORV_CLASS(TrptBrushProperty, TrptEnumProperty)
public:
  int GetAttributes() override;
  void DrawListItem(TCanvas* Canvas, int Index, const RECT& R) override;
  void DrawValue(TCanvas* Canvas, const RECT& R) override;
};

class TrptFrameStyleProperty : public TrptEnumProperty {
  ORV_CLASS(TrptFrameStyleProperty, TrptEnumProperty)
public:
  int GetAttributes() override;
  int ExtraListWidth() override;
  void DrawListItem(TCanvas* Canvas, int Index, const RECT& R) override;
  void DrawValue(TCanvas* Canvas, const RECT& R) override;
};

class TrptBooleanProperty : public TrptEnumProperty {
  ORV_CLASS(TrptBooleanProperty, TrptEnumProperty)
public:
  int GetAttributes() override;
  void DrawListItem(TCanvas* Canvas, int Index, const RECT& R) override;
  void DrawValue(TCanvas* Canvas, const RECT& R) override;
};

// Goes to the script handler Name in the designer's code editor (switching to the code tab):
// an existing one gets the caret at the start of its body and the answer false; with no Name,
// Name becomes NewName; a handler the script lacks is inserted empty for EventType and the caret
// goes inside it (true). Nothing happens without a code editor (false).
bool rptGoToEventHandler(TrptCustomDesigner* Designer, std::string& Name, const std::string& NewName,
                         const std::string& EventType);

// The shown text of a measure: whole numbers without decimals, others with two.
std::string rptUnitsText(double Value);

// Registers the property editors, hidden properties and palette entries above, and the
// component editors of rptcompeditors (once per run).
void rptRegisterDesignerEditors();
