// The designer's dialogs for a page, a data band, a group header, the report's own settings, the
// report's dataset list (or connection) and the tab order of a dialog page. Each reads its object
// when shown and writes it back when it closes with OK; a value that does not read as a number
// keeps the dialog open, names the field and changes nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TrptComponent;
class TrptDataBand;
class TrptGroupHeader;
class TrptReport;
class TrptReportPage;

class TrptPageEditorForm : public TForm {
  ORV_CLASS(TrptPageEditorForm, TForm)
public:
  explicit TrptPageEditorForm(TComponent* AOwner);

  TrptReportPage* Page = nullptr;  // edited (default: the designer's page)
  int Units = 0;                   // the designer's unit when shown

  TGroupBox *PaperGB, *OrientationGB, *MarginsGB, *ColumnsGB, *BinsGB, *OtherGB;
  TLabel *WidthL, *HeightL, *SizeL, *LeftL, *TopL, *RightL, *BottomL, *ColumnsL, *ColumnWidthL, *FirstBinL,
      *OtherBinL, *DuplexL;
  std::vector<TLabel*> UnitLabels;
  TComboBox *SizeCB, *FirstBinCB, *OtherBinCB, *DuplexCB;
  TEdit *WidthE, *HeightE, *LeftE, *TopE, *RightE, *BottomE, *ColumnsE, *ColumnWidthE;
  TUpDown* ColumnsUD;
  TMemo* ColumnPositionsM;
  TRadioButton *PortraitRB, *LandscapeRB;
  TImage *PortraitImg, *LandscapeImg;
  TCheckBox *PrintOnPrevCB, *MirrorCB, *LargeHeightCB;
  TButton *OkB, *CancelB;

  // Reaction to a new paper size or orientation, typing a size, a new column count.
  void PaperChanged();
  void SizeTyped();
  void ColumnsChanged();
  // Checks every number; on failure Error names the field and the text.
  bool Validate(std::string& Error) const;
  // Writes the dialog into the page and its subreports' pages; false (nothing changed) when a
  // field does not validate.
  bool Apply();

protected:
  void DoShow() override;
  void DoHide() override;

private:
  Extended ToUnits(bool Horizontal, Extended MM) const;
  Extended ToMM(bool Horizontal, const std::string& Text) const;
  bool FUpdating = false;
};

class TrptDataBandEditorForm : public TForm {
  ORV_CLASS(TrptDataBandEditorForm, TForm)
public:
  explicit TrptDataBandEditorForm(TComponent* AOwner);
  TrptDataBand* DataBand = nullptr;
  TListBox* DataSetsLB;
  TButton *OkB, *CancelB;

protected:
  void DoShow() override;
  void DoHide() override;
};

class TrptGroupEditorForm : public TForm {
  ORV_CLASS(TrptGroupEditorForm, TForm)
public:
  explicit TrptGroupEditorForm(TComponent* AOwner);
  TrptGroupHeader* GroupHeader = nullptr;
  TGroupBox *BreakGB, *OptionsGB;
  TRadioButton *DataFieldRB, *ExpressionRB;
  TComboBox *DataSetCB, *DataFieldCB;
  TEdit* ExpressionE;
  TButton* ExpressionB;
  TCheckBox *KeepTogetherCB, *StartNewPageCB, *OutlineCB;
  TButton *OkB, *CancelB;

  void ModeChanged();
  void DataSetChanged();
  // The condition the dialog's choices give.
  std::string Condition() const;

protected:
  void DoShow() override;
  void DoHide() override;
};

class TrptReportEditorForm : public TForm {
  ORV_CLASS(TrptReportEditorForm, TForm)
public:
  explicit TrptReportEditorForm(TComponent* AOwner);
  ~TrptReportEditorForm() override;
  TrptReport* Report = nullptr;  // default: the designer's report

  TPageControl* PageControl;
  TTabSheet *GeneralTS, *DescriptionTS;
  TGroupBox *PrinterGB, *GeneralGB, *DescriptionGB, *PictureGB, *VersionGB;
  TListBox* PrintersLB;
  TLabel *CopiesL, *PasswordL, *NameL, *AuthorL, *DescriptionL, *MajorL, *MinorL, *ReleaseL, *BuildL, *CreatedL,
      *CreatedValueL, *ChangedL, *ChangedValueL;
  TEdit *CopiesE, *PasswordE, *NameE, *AuthorE, *MajorE, *MinorE, *ReleaseE, *BuildE;
  TCheckBox *CollateCB, *DoublePassCB, *PrintIfEmptyCB;
  TMemo* DescriptionM;
  TImage* PictureImg;
  TButton *BrowseB, *OkB, *CancelB;

  // What the list shows for printer entry Index.
  std::string PrinterCaption(int Index) const;
  void BrowsePicture();
  bool Validate(std::string& Error) const;
  bool Apply();

protected:
  void DoShow() override;
  void DoHide() override;

private:
  void ShowPicture();
  std::unique_ptr<TPicture> FPicture;
};

class TrptReportDataForm : public TForm {
  ORV_CLASS(TrptReportDataForm, TForm)
public:
  explicit TrptReportDataForm(TComponent* AOwner);
  TrptReport* Report = nullptr;  // set by the caller (default: the designer's report)
  // Connections instead of datasets (the designer component's Standalone).
  bool ConnectionMode = false;
  TCheckListBox* DataSetsLB;
  TButton *OkB, *CancelB;

protected:
  void DoShow() override;
  void DoHide() override;
};

class TrptTabOrderEditorForm : public TForm {
  ORV_CLASS(TrptTabOrderEditorForm, TForm)
public:
  explicit TrptTabOrderEditorForm(TComponent* AOwner);
  // Whose children are ordered (default: the designer's first selected object, else its page).
  TrptComponent* Container = nullptr;
  TLabel* ControlsL;
  TListBox* ControlsLB;
  TButton *UpB, *DownB, *OkB, *CancelB;

  void MoveUp() { Move(-1); }
  void MoveDown() { Move(1); }

protected:
  void DoShow() override;
  void DoHide() override;

private:
  void Move(int Delta);
  std::vector<TrptComponent*> FSaved;  // the container's children when shown
  std::vector<TrptComponent*> FListed;
};
