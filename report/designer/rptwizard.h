// The report wizards of the new-item chooser: the five-step standard wizard (and its dot-matrix
// form) that builds a complete list report over one dataset, and the two wizards that start an
// empty report. The wizard form gathers its choices without touching the report; only Finish
// replaces the report's contents, so closing it any other way leaves the report as it was.
//
// User-interface thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/forms.h"
#include "report/core/rptservices.h"

class TButton;
class TCheckBox;
class TComboBox;
class TLabel;
class TListBox;
class TListView;
class TPageControl;
class TPaintBox;
class TRadioButton;
class TTabSheet;
class TrptDataSet;
class TrptReport;
class TrptStyleSheet;
class TrptStyles;

class TrptStdWizard : public TrptCustomWizard {
  ORV_CLASS(TrptStdWizard, TrptCustomWizard)
public:
  using TrptCustomWizard::TrptCustomWizard;
  std::string GetCaption() override;
  bool Run() override;
};

class TrptDotMatrixWizard : public TrptCustomWizard {
  ORV_CLASS(TrptDotMatrixWizard, TrptCustomWizard)
public:
  using TrptCustomWizard::TrptCustomWizard;
  std::string GetCaption() override;
  bool Run() override;
};

class TrptStdEmptyWizard : public TrptCustomWizard {
  ORV_CLASS(TrptStdEmptyWizard, TrptCustomWizard)
public:
  using TrptCustomWizard::TrptCustomWizard;
  std::string GetCaption() override;
  bool Run() override;
};

class TrptDMPEmptyWizard : public TrptCustomWizard {
  ORV_CLASS(TrptDMPEmptyWizard, TrptCustomWizard)
public:
  using TrptCustomWizard::TrptCustomWizard;
  std::string GetCaption() override;
  bool Run() override;
};

class TrptStdWizardForm : public TForm {
  ORV_CLASS(TrptStdWizardForm, TForm)
public:
  explicit TrptStdWizardForm(TComponent* AOwner);
  ~TrptStdWizardForm() override;

  // Set before showing.
  TrptCustomDesigner* Designer = nullptr;
  TrptReport* Report = nullptr;
  bool DotMatrix = false;

  // Replaces the report's contents with the report the choices describe (Finish). The designer
  // is rebuilt afterwards, also when building fails (the error then propagates).
  void BuildReport();

  // ---- Commands (the buttons) ----
  void LoadFields();
  void AddFields();
  void AddAllFields();
  void RemoveFields();
  void RemoveAllFields();
  void MoveField(int Delta);
  void AddGroup();
  void RemoveGroup();
  void MoveGroup(int Delta);
  void NextPage();
  void PriorPage();
  void NewDataSet(const std::string& WizardClassName);
  void SelectStyle(int Index);
  void UpdateButtons();
  // The chosen dataset (null when the combo is empty).
  TrptDataSet* ChosenDataSet() const;
  TrptStyles* ChosenStyles() const;

  // The sample report of the style step and the style sheet.
  TrptReport* SampleReport() const { return FSample.get(); }
  TrptStyleSheet* StyleSheet() const { return FSheet.get(); }

  TPageControl* Pages;
  TTabSheet *DataTab, *FieldsTab, *GroupsTab, *LayoutTab, *StyleTab;
  TLabel* StepL;
  TComboBox* DataSetsCB;
  TButton *NewTableB, *NewQueryB;
  TListView *FieldsLV, *SelectedFieldsLV;
  TButton *AddFieldB, *AddAllFieldsB, *RemoveFieldB, *RemoveAllFieldsB, *FieldUpB, *FieldDownB;
  TListBox *GroupFieldsLB, *GroupsLB;
  TButton *AddGroupB, *RemoveGroupB, *GroupUpB, *GroupDownB;
  TRadioButton *PortraitRB, *LandscapeRB, *TabularRB, *ColumnarRB;
  TPaintBox *PortraitPB, *LandscapePB;
  TCheckBox* FitWidthCB;
  TListBox* StylesLB;
  TPaintBox* StylePB;
  TButton *BackB, *NextB, *FinishB, *CancelB;

protected:
  void DoShow() override;

private:
  void FillDataSets();
  void SelectedFieldsChanged();
  void PaintStyle();
  void PageChanged();
  std::unique_ptr<TrptReport> FSample;
  std::unique_ptr<TrptStyleSheet> FSheet;
  std::vector<TrptDataSet*> FDataSets;
};

// Registers the four wizards in the wizard registry (once; they leave it when the program ends).
void rptInstallWizards();
// The built-in style sheet and sample report texts.
const char* rptWizardStyleSheetText();
const char* rptWizardSampleText();
