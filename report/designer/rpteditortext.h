// The designer's text dialogs: the text of a text object (with expression, aggregate and
// display-format insertion), the text of a system text object and the aggregate builder, the
// expression editor with the data tree beside it, the display-format chooser and a plain list of
// lines. Callers copy the result into the object after OK.
#pragma once

#include <memory>
#include <string>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TrptCustomMemoView;
class TrptFormat;
class TrptPage;
class TrptReport;
class TrptDataTreeLink;

// What an expression inserted into a text becomes: the delimiters (like "[,]", split at the
// first comma) around it; a single field reference "<...>" loses its angle brackets.
std::string rptDelimitExpression(const std::string& Delimiters, const std::string& Expr);
// The tag a display format adds after an expression: " #n" (number, with ",", "-" and "." turned
// into the decimal separator), " #d" (date and time), " #b" (Boolean), "" for text.
std::string rptFormatTag(const TrptFormat& Format);

class TrptMemoEditorForm : public TForm {
  ORV_CLASS(TrptMemoEditorForm, TForm)
public:
  explicit TrptMemoEditorForm(TComponent* AOwner);

  TrptCustomMemoView* MemoView = nullptr;  // the text object being edited (not owned)
  TToolBar* ToolBar;
  TToolButton *ExprB, *AggregateB, *FormatB, *WordWrapB, *OkB, *CancelB;
  TMemo* Memo;

  void SetWordWrap(bool Value);
  // The toolbar's insert commands (each opens its dialog).
  void InsertExpression();
  void InsertAggregate();
  void InsertFormat();
  // Inserts the tag of a format at the caret (inside a closing "]" right before it).
  void InsertFormatTag(const TrptFormat& Format);

protected:
  void DoShow() override;
  void DoHide() override;
};

class TrptSysMemoEditorForm : public TForm {
  ORV_CLASS(TrptSysMemoEditorForm, TForm)
public:
  explicit TrptSysMemoEditorForm(TComponent* AOwner);

  // Input and result: the text; aggregate-only mode for the text dialog's aggregate button.
  std::string Text;
  bool AggregateOnly = false;
  TrptReport* Report = nullptr;  // for the datasets (default: the designer's report)
  TrptPage* Page = nullptr;      // for the data bands (default: the designer's page)

  TRadioButton *SysVarRB, *AggregateRB, *TextRB;
  TGroupBox *SysVarGB, *TextGB;
  TComboBox* SysVarCB;
  TEdit* TextE;
  TPanel* AggregatePanel;
  TLabel *FunctionL, *DataSetL, *DataFieldL, *ExpressionL, *DataBandL;
  TComboBox *FunctionCB, *DataSetCB, *DataFieldCB, *DataBandCB;
  TEdit* ExpressionE;
  TButton* ExpressionB;
  TCheckBox *CountInvisibleCB, *RunningTotalCB;
  TButton *OkB, *CancelB;

  void DataBandChanged();
  void DataSetChanged();
  // The result of the current choices (what OK puts into Text).
  std::string BuildText() const;

protected:
  void DoShow() override;
};

class TrptExprEditorForm : public TForm {
  ORV_CLASS(TrptExprEditorForm, TForm)
public:
  explicit TrptExprEditorForm(TComponent* AOwner);
  ~TrptExprEditorForm() override;

  TPanel* MemoPanel;
  TLabel* ExprL;
  TMemo* ExprMemo;
  TPanel* ButtonPanel;
  TButton *OkB, *CancelB;
  TrptDataTreeLink* DataTree() const { return FDataTree.get(); }
  // Inserts the data tree's chosen item at the caret.
  void InsertFromTree();

protected:
  void DoShow() override;
  void DoHide() override;

private:
  std::unique_ptr<TrptDataTreeLink> FDataTree;
};

class TrptFormatEditorForm : public TForm {
  ORV_CLASS(TrptFormatEditorForm, TForm)
public:
  explicit TrptFormatEditorForm(TComponent* AOwner);
  ~TrptFormatEditorForm() override;

  TrptFormat* Format() const { return FFormat.get(); }
  TGroupBox *CategoryGB, *FormatGB;
  TListBox *CategoryLB, *FormatLB;
  TLabel *FormatStrL, *SeparatorL;
  TEdit *FormatE, *SeparatorE;
  TButton *OkB, *CancelB;

  void CategoryChanged();
  void FormatChanged();

protected:
  void DoShow() override;

private:
  std::unique_ptr<TrptFormat> FFormat;
};

class TrptStringsEditorForm : public TForm {
  ORV_CLASS(TrptStringsEditorForm, TForm)
public:
  explicit TrptStringsEditorForm(TComponent* AOwner);
  TToolBar* ToolBar;
  TToolButton *OkB, *CancelB;
  TMemo* Memo;
};
