// The main window's commands on the photo files and their copies: rotation on disk, batch
// rename, and the start of the copy-out.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "app/catalog.h"
#include "app/chosenphotos.h"
#include "app/copyout.h"
#include "app/folderlock.h"
#include "app/formutil.h"
#include "app/maincontrols.h"
#include "app/photosave.h"
#include "app/renamedialog.h"
#include "app/seemain.h"
#include "app/settings.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iegeom.h"
#include "imaging/core/ieresample.h"
#include "imaging/core/imageryproc.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/fileutils.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/filectrl.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"

namespace {

// The longest side of the EXIF thumbnail written with a rotated photo.
const int kExifThumbnailSide = 160;

// Loads Path upright (turned by its EXIF orientation, as the grid, the viewer and the crop window
// show photos), turns it by Angle degrees and saves it over itself as JPEG at Quality: the person
// turns what they see. The saved EXIF data describe the turned pixels: orientation 1
// (the pixels are to be shown as they are) and a thumbnail made from them. A photo that cannot be
// read is refused with the cause, a read-only one as such; the turned picture goes to a
// temporary file beside the photo first, so a save that fails leaves the photo as it was. Nothing
// is written when StillChosen says, once the picture is turned, that the file is no longer the
// one chosen (it noted why), nor when the file is no longer the one read, nor outside the folder
// Held holds.
void RotatePhotoFile(const std::string& Path, double Angle, int Quality, const THeldFolder& Held,
                     const std::function<bool()>& StillChosen) {
  TIEBitmap bitmap;
  TImageryIO io(nullptr);
  io.AttachBitmap(&bitmap);
  io.Params->JPEG_EnableAdjustOrientation = true;
  TLoadedPhoto photo = LoadPhoto(&io, Path);
  const int attr = FileGetAttr(Path);
  if (attr >= 0 && (attr & faReadOnly) != 0)
    throw EInOutError("The photo " + Path + " is read-only: it cannot be turned.");
  TImageryProc proc(nullptr);
  proc.AutoUndo = false;
  proc.SetAttachedBitmap(&bitmap);
  proc.Rotate(Angle, 0, 0, -1);
  TIOParamsVals* p = io.Params;
  p->SetEXIF_Orientation(1);
  if (p->EXIF_HasEXIFData) {
    int w = 0, h = 0;
    IEFitSize(bitmap.Width(), bitmap.Height(), kExifThumbnailSide, kExifThumbnailSide, w, h);
    TIEBitmap* thumb = p->EnsureEXIFBitmap();
    if (bitmap.PixelFormat() == ie24RGB && w > 0 && h > 0 && thumb->Allocate(w, h, ie24RGB)) {
      IEResample(&bitmap, thumb, rfFastLinear, nullptr, {});
    } else {
      thumb->FreeImage();
    }
  }
  p->JPEG_Quality = Quality;
  // The file may have changed while it was read and turned: then it is not written over.
  if (!StillChosen()) return;
  SavePhotoOver(&io, photo, Held, true, false);
}

}  // namespace

// ---- rotation ----

void TFormSeeMain::RotateSelected(double Angle) {
  // The photos are taken by their files when the rotation begins: between photos the messages
  // that wait run (the progress is drawn), and whatever they do to the grid, the photos turned
  // are the ones chosen.
  const std::vector<std::string> photos = SelectedPhotoPaths();
  if (photos.empty()) return;
  if (RefuseChangeOfFolderInUse()) return;
  // The photos are turned only in the folder this program holds: EFolderNotHeld (the folder
  // named and why) before any is read, when it does not.
  const THeldFolder held = FFolderLock.Held();
  const TPhotoOperation running(this);
  // Each photo is turned only while its file is still the one chosen now; one that another
  // program deleted, replaced or changed, or that cannot be turned, is left out and named when
  // the others are done.
  TChosenPhotos chosen(photos);
  const int count = static_cast<int>(photos.size());
  const int quality = ReadJpegQuality(FIni.get());
  pb->SetMax(count);
  pb->SetPosition(0);
  struct TEnableAgain {
    TFormSeeMain* Form;
    ~TEnableAgain() {
      Form->pb->SetPosition(0);
      Form->ImageryMView1->SetEnabled(true);
      Form->skinp1->SetEnabled(true);
    }
  } enableAgain{this};
  for (int i = 0; i < count; ++i) {
    ImageryMView1->SetEnabled(false);
    skinp1->SetEnabled(false);
    const std::string& path = photos[static_cast<size_t>(i)];
    auto next = [&] {
      pb->SetPosition(i + 1);
      // The grid reads the turned photo again, wherever it shows it now.
      GridUpdateImage(ImageryMView1, GridIndexOfFile(ImageryMView1, path));
      PhotoOperationYield();
    };
    if (chosen.StillChosen(path)) {
      try {
        RotatePhotoFile(path, Angle, quality, held, [&] { return chosen.StillChosen(path); });
      } catch (const Exception& E) {
        chosen.LeaveOutAfter(path, E.Message());
      }
    }
    next();
  }
  if (chosen.AnyLeftOut()) ShowInfo(chosen.LeftOutText("Not every photo was turned; these are left as they were:"));
}

void TFormSeeMain::N11Click(TObject*) {
  if (UnderModalWindow(this)) return;
  try {
    RotateSelected(-90);
  } catch (const Exception& E) {
    Application()->ShowException(E);
  }
}

void TFormSeeMain::N12Click(TObject*) {
  if (UnderModalWindow(this)) return;
  try {
    RotateSelected(90);
  } catch (const Exception& E) {
    Application()->ShowException(E);
  }
}

// ---- rename ----

void TFormSeeMain::N28Click(TObject*) {
  if (UnderModalWindow(this)) return;
  // A folder without photos has nothing to rename (the catalog open is the previous folder's).
  if (FCurrentFolder.empty() || FileListBox1->Items()->Count() == 0) return;
  if (RefuseChangeOfReadOnlyFolder()) return;
  const TPhotoOperation running(this);
  std::unique_ptr<TFormRename> dialog(new TFormRename(this, ADOConnection1, FCurrentFolder, FFolderLock));
  for (int i = 0; i < GridMultiSelectedCount(ImageryMView1); ++i) {
    const int index = GridMultiSelectedImage(ImageryMView1, i);
    if (index >= 0 && index < ListBox1->Items()->Count())
      dialog->lbb->Items()->Add(ListBox1->Items()->Strings(index));
  }
  dialog->TakeListedPhotos();
  dialog->ShowModal();
  dialog.reset();
  ReloadFolder();
}

// ---- copy-out ----

void TFormSeeMain::BitBtn4Click(TObject*) {
  if (UnderModalWindow(this)) return;
  if (FileListBox1->Items()->Count() == 0) return;
  // Under the button, counted from the left panel's corner as the customer bar and the tree
  // lie above it.
  PopupMenu2->Popup(BitBtn4->Left() + BitBtn4->Width() + 7,
                    BitBtn4->Top() + BitBtn4->Height() + dir1->Height() + Panel1->Height() + 25);
}

void TFormSeeMain::N4Click(TObject*) {
  if (FCurrentFolder.empty()) return;
  // The holder of the folder may be renaming or turning the photos the copy would read.
  if (RefuseChangeOfFolderInUse()) return;
  const TPhotoOperation running(this);
  ADOQuery1->Close();
  ADOQuery1->SetSQLText(kSqlAllPic);
  ADOQuery1->Open();
  if (ADOQuery1->RecordCount() == 0) {
    ShowInfo("have no selected files!");
    return;
  }
  // Rows of photos that are no longer in the folder go first, when the user agrees: picks are
  // never dropped without a word (the photo may only be away for a while). Kept rows are not
  // copied; the copy reads only the photos that are there.
  std::vector<std::string> gone;
  for (ADOQuery1->First(); !ADOQuery1->Eof(); ADOQuery1->Next()) {
    const std::string name = ADOQuery1->FieldByName("fname")->AsString();
    if (FileListBox1->Items()->IndexOf(name) < 0 &&
        std::find(gone.begin(), gone.end(), name) == gone.end())
      gone.push_back(name);
  }
  ADOQuery1->Close();
  if (!gone.empty()) {
    const size_t kShown = 20;
    std::string names;
    for (size_t i = 0; i < gone.size() && i < kShown; ++i) names += "\r\n" + gone[i];
    if (gone.size() > kShown)
      names += "\r\n... and " + std::to_string(gone.size() - kShown) + " more";
    const std::string missing = "The photo catalog holds picks of photos that are not in the folder " +
                                FCurrentFolder + ":" + names + "\r\n";
    if (EarlyRefusals() && ReadOnlyFolder()) {
      // A read-only catalog keeps them (nor would its connection remove them).
      ShowInfo(missing + "They are not copied; the read-only catalog keeps their picks.");
      gone.clear();
    } else if (!AskYesNo(missing + "Remove their picks and requirements from the catalog? "
                                   "(No keeps them; they are not copied.)")) {
      gone.clear();
    }
  }
  ADOCommand5->SetCommandText(kSqlDeleteRowsOfFile);
  for (const std::string& name : gone) {
    ADOCommand5->Parameters()->ParamByName("a")->SetValue(name);
    ADOCommand5->Execute();
  }
  FCopyFolder = FileListBox1->Directory();
  // The photos copied are the files of the folder as they are now.
  std::vector<std::string> paths;
  for (const std::string& name : FileNames()) paths.push_back(IncludeTrailingPathDelimiter(FCopyFolder) + name);
  FCopyChosen = TChosenPhotos(paths);
  std::unique_ptr<TFormDaoChushezhi> tips(new TFormDaoChushezhi(this, this));
  tips->ShowModal();
}

void TFormSeeMain::N31Click(TObject* Sender) {
  if (UnderModalWindow(this)) return;
  N4Click(Sender);
}
