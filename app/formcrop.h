// The crop window TFormcutimage: cuts a photo down to a rectangle drawn on the picture, freely or
// at a fixed width-to-height ratio, with one step of undo, a start over from the file and a save
// over the photo file. Opened from the grid menu and from the full-screen viewer; modal, created
// at each opening and freed when it closes.
#pragma once

#include <string>

#include "app/photosave.h"
#include "platform/vcl/forms.h"

class TButton;
class TComboBox;
class TEdit;
class TFormSeeMain;
class TImageryView;
class TLabel;
class TPanel;
class TRadioButton;

class TFormcutimage : public TForm {
  ORV_CLASS(TFormcutimage, TForm)
public:
  // Main is the main window whose reference to the crop window this window clears when it
  // closes, and whose viewer gets the saved photo.
  TFormcutimage(TComponent* Owner, TFormSeeMain* Main);

  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void cen1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void ImageryView1DblClick(TObject* Sender);  // cut
  // The view draws a picture of one pixel as no picture (its background alone): the window
  // paints such a picture itself, fitted to the view as any photo is.
  void cen1DrawBackground(TObject* Sender, TCanvas* ACanvas, const RECT& ARect, bool& Handled);
  void RadioButton1Click(TObject* Sender);
  void RadioButton2Click(TObject* Sender);
  void Button4Click(TObject* Sender);  // Undo
  void Button5Click(TObject* Sender);  // Redo (start over from the file)
  void Button2Click(TObject* Sender);  // Save
  void Button3Click(TObject* Sender);  // Close

  // The ratio box's value when it is a whole number greater than 0, else 0.
  static int RatioOf(const std::string& Text);

  TPanel* Panel1 = nullptr;  // holds the view
  TPanel* Panel2 = nullptr;  // the bottom panel
  TImageryView* cen1 = nullptr;
  TRadioButton* RadioButton1 = nullptr;
  TRadioButton* RadioButton2 = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;
  TComboBox* ComboBox1 = nullptr;
  TComboBox* ComboBox2 = nullptr;
  TButton* Button2 = nullptr;
  TButton* Button3 = nullptr;
  TButton* Button4 = nullptr;
  TButton* Button5 = nullptr;
  TEdit* Edit1 = nullptr;

  // Reads the photo at Path into the view (upright, as everywhere) and keeps it as the photo the
  // cut is saved over; raises EPhotoReadError when it cannot be read.
  void LoadPhotoFile(const std::string& Path);

private:
  TFormSeeMain* FMain;
  // The photo cut, as it was read: the cut is saved only over that file.
  TLoadedPhoto FPhoto;
};

// The message shown when "Scale Crop" meets a ratio box that is not a whole number above 0.
inline constexpr char kBadCropRatio[] =
    "The width and height of the ratio must be whole numbers greater than 0.";

// Opens the crop window on the photo at Path (owner: the main window or the viewer) and returns
// true when it has closed. A photo that cannot be loaded leaves the window empty; the failure is
// reported once the window has closed. While a crop window is open, it is brought forward
// instead and false returned at once; in a folder another program holds, the user is told so
// and false returned.
bool OpenCropWindow(TFormSeeMain* Main, TComponent* Owner, const std::string& Path);

// The grid menu's "Crop": the crop window on the first selected photo, then the grid reloads
// that thumbnail. Nothing happens when no photo is selected, or while a modal window runs over
// the main window.
void CropSelectedPhoto(TFormSeeMain* Main);
