// The designer's dialogs for the look of report objects: a frame (sides, colour, line style,
// width, shadow), the conditional highlight of a text object, a picture, and the report's named
// styles with their files.
#pragma once

#include <memory>
#include <string>

#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TrptCustomMemoView;
class TrptCustomSelector;
class TrptFrame;
class TrptReport;
class TrptStyles;
class TrptStyleItem;

class TrptFrameEditorForm : public TForm {
  ORV_CLASS(TrptFrameEditorForm, TForm)
public:
  explicit TrptFrameEditorForm(TComponent* AOwner);
  ~TrptFrameEditorForm() override;

  // The frame edited; the caller copies one in before showing and takes it after OK.
  TrptFrame* Frame() const { return FFrame.get(); }

  TPanel *FrameTB, *LineTB, *ShadowTB;
  // Tags 1 top, 2 bottom, 3 left, 4 right, 5 all, 6 none, 7 colour, 8 line style, 10 shadow,
  // 11 shadow colour.
  TSpeedButton *TopB, *BottomB, *LeftB, *RightB, *AllB, *NoneB, *ColorB, *StyleB, *ShadowB, *ShadowColorB;
  TComboBox *WidthCB, *ShadowWidthCB;  // tags 9 and 12
  TButton *OkB, *CancelB;

  // Carries out the action of a button or combo by its tag.
  void DoAction(int Tag);
  // Call-back of the colour and line-style choosers (tags 70, 80 and 110).
  void SelectorPicked(TrptCustomSelector* Selector);
  // Shows the frame in the controls.
  void UpdateControls();
  // Both widths read as numbers; else Error names the field (OK refuses to close).
  bool Validate(std::string& Error) const;

protected:
  void DoShow() override;

private:
  std::unique_ptr<TrptFrame> FFrame;
  bool FUpdating = false;
};

class TrptHighlightEditorForm : public TForm {
  ORV_CLASS(TrptHighlightEditorForm, TForm)
public:
  explicit TrptHighlightEditorForm(TComponent* AOwner);

  TrptCustomMemoView* MemoView = nullptr;  // whose Highlight is edited
  TGroupBox *ConditionGB, *FontGB, *BackGB;
  TEdit* ConditionE;
  TButton* ConditionB;
  TCheckBox *BoldCB, *ItalicCB, *UnderlineCB;
  TBitBtn *FontColorB, *BackColorB;
  TRadioButton *TransparentRB, *OtherRB;
  TButton *OkB, *CancelB;
  // The colours chosen so far (written on OK).
  int32_t BackColor = 0;
  int32_t FontColor = 0;

  void BackgroundChanged();
  void SetFontColor(int32_t Value);
  void SetBackColor(int32_t Value);

protected:
  void DoShow() override;
  void DoHide() override;
};

class TrptPictureEditorForm : public TForm {
  ORV_CLASS(TrptPictureEditorForm, TForm)
public:
  explicit TrptPictureEditorForm(TComponent* AOwner);

  TToolBar* ToolBar;
  TToolButton *LoadB, *CopyB, *PasteB, *ClearB, *OkB, *CancelB;
  TImage* Image;
  TStatusBar* StatusBar;

  void LoadFile(const std::string& FileName);
  void CopyPicture();
  void PastePicture();
  void ClearPicture();
  // The size in the status bar and the stretching of the image.
  void UpdateImage();
  // The filter of the open dialog.
  static std::string FileFilter();

protected:
  void DoShow() override;
};

class TrptStyleEditorForm : public TForm {
  ORV_CLASS(TrptStyleEditorForm, TForm)
public:
  explicit TrptStyleEditorForm(TComponent* AOwner);
  ~TrptStyleEditorForm() override;

  TrptReport* Report = nullptr;  // whose styles are edited (default: the designer's report)
  TrptStyles* Styles() const { return FStyles.get(); }  // the private set

  TTreeView* StylesTV;
  TToolBar* ToolBar;
  TToolButton *AddB, *DeleteB, *EditB, *LoadB, *SaveB;
  TButton *ColorB, *FontB, *FrameB;  // tags 2, 3, 4
  TPaintBox* SamplePB;
  TButton *OkB, *CancelB;

  TrptStyleItem* SelectedStyle() const;
  void SelectStyle(int Index);
  void AddStyle();
  void DeleteStyle();
  // Renames the selected style; false (with the error shown) when another style has the name.
  bool RenameStyle(const std::string& Name);
  void LoadStyles(const std::string& FileName);
  // Writes the private set, ".fs3" added to a name without extension.
  void SaveStyles(const std::string& FileName);
  void SelectorPicked(TrptCustomSelector* Selector);
  void EditFont();
  void EditFrame();
  void PaintSample();
  static std::string FileFilter();

protected:
  void DoShow() override;

private:
  void Rebuild(int Select);
  void SelectionChanged();
  std::unique_ptr<TrptStyles> FStyles;
};
