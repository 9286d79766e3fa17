// "Print Selected": the picked photos of the folder go into the staging database with a small
// JPEG thumbnail each, and a new print window prepares the picking sheet over them.
#include <map>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/chosenphotos.h"
#include "app/formdayin2.h"
#include "app/formutil.h"
#include "app/maincontrols.h"
#include "app/photobytes.h"
#include "app/photosave.h"
#include "app/printstaging.h"
#include "app/programfiles.h"
#include "app/seemain.h"
#include "app/settings.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/filectrl.h"
#include "platform/vcl/graphics_jpeg.h"
#include "platform/vcl/stdctrls.h"

namespace {

// A text column of the current catalog row ("" for null or a missing column).
std::string RowText(TDataSet* Rows, const char* Column) {
  TField* f = Rows->FindField(Column);
  return f ? f->AsString() : std::string();
}

// Sets a staging text column, or leaves it null when Value is empty.
void SetRowText(TDataSet* Rows, const char* Column, const std::string& Value) {
  if (!Value.empty()) Rows->FieldByName(Column)->SetAsString(Value);
}

}  // namespace

void TFormSeeMain::BitBtn3Click(TObject*) {
  if (UnderModalWindow(this)) return;
  if (FileListBox1->Items()->Count() == 0) return;
  // Staging and the preparation of the sheet (whose progress lets messages through) work on
  // the photos picked when the command began.
  const TPhotoOperation running(this);
  if (!StagePickedPhotos()) return;
  auto* window = new TFormdayin2(this, this);
  window->PrepareSheet(InstalledFile(kReportTemplateFileName));
  window->Show();
}

bool TFormSeeMain::StagePickedPhotos() {
  try {
    ADOConnection4->Close();
    // The staging database of this program alone, in its work folder: a second program started
    // from the same installation stages its own photos in its own.
    ADOConnection4->SetConnectionString(StagingConnectionString(WritableFile(kStagingDbFileName)));
    // What the staging database cannot take (a full work folder) is told with the folder.
    ChangeWorkFile(kStagingDbFileName, [this] {
      ADOConnection4->Open();
      ADOCommand2->SetCommandText(kSqlStagingClear);
      ADOCommand2->Execute();
    });

    ADOQuery1->Close();
    ADOQuery1->SetSQLText(kSqlCatalogForPrint);
    ADOQuery1->Open();
    ADOQuery4->Close();
    ADOQuery4->SetSQLText(kSqlStagingRows);
    ChangeWorkFile(kStagingDbFileName, [this] { ADOQuery4->Open(); });

    // The folder's files, compared without regard to letter case as the catalog compares; a
    // photo is read under the name the folder has for it.
    std::map<std::string, std::string> files;
    for (const std::string& f : FileNames()) files.emplace(AnsiLowerCase(f), f);
    auto inFolder = [&](const std::string& Name) { return files.count(AnsiLowerCase(Name)) > 0; };

    ListBox2->Items()->Clear();
    GridClear(ImageryMView2);
    for (ADOQuery1->First(); !ADOQuery1->Eof(); ADOQuery1->Next()) {
      const std::string name = RowText(ADOQuery1, "fname");
      if (inFolder(name)) ListBox2->Items()->Add(name);
    }
    if (ListBox2->Items()->Count() == 0) {
      ShowInfo(kNoPickedPhotoMessage);
      return false;
    }

    pb->SetMax(ListBox2->Items()->Count());
    pb->SetPosition(0);
    const std::string folder = IncludeTrailingPathDelimiter(FCurrentFolder);
    // The picked photos' files as they are now: one another program deletes, replaces or
    // changes on the way is left out and named, and the others are staged.
    TChosenPhotos chosen;
    for (int i = 0; i < ListBox2->Items()->Count(); ++i)
      chosen.Take(folder + files[AnsiLowerCase(ListBox2->Items()->Strings(i))]);
    int k = 0;
    std::vector<std::string> stagedNames;
    for (ADOQuery1->First(); !ADOQuery1->Eof(); ADOQuery1->Next()) {
      const std::string name = RowText(ADOQuery1, "fname");
      if (!inFolder(name)) continue;
      const std::string path = folder + files[AnsiLowerCase(name)];
      // The photo's bytes through the one door: the whole file as it was while it was read (read
      // once more when another program rewrote it meanwhile). One gone, changed or unreadable is
      // left out with the cause.
      TPhotoBytesInMemory bytes;
      if (!chosen.Read(path, bytes)) continue;
      ADOQuery4->Append();
      ADOQuery4->FieldByName("fname")->SetAsString(name);
      SetRowText(ADOQuery4, "yongtu", RowText(ADOQuery1, "yongtu"));
      SetRowText(ADOQuery4, "xiugai", RowText(ADOQuery1, "xiugai"));
      // The hidden grid makes the thumbnail from those bytes, as it makes one from a file.
      GridClear(ImageryMView2);
      TStringStream photo(bytes.Bytes());
      const std::string jpeg =
          GridAppendPicture(ImageryMView2, &photo, name) ? GridImageAsJpeg(ImageryMView2, 0, kPrintJpegQuality) : "";
      // The thumbnail goes through a JPEG picture, which refuses what is no JPEG, and is
      // stored as the complete file.
      TStringStream data(jpeg);
      TJPEGImage picture;
      std::string unread;
      try {
        // No thumbnail: the photo cannot be read, and the cause is what the decoder says of it.
        if (jpeg.empty()) {
          TIEBitmap bitmap;
          TImageryIO io(nullptr);
          io.AttachBitmap(&bitmap);
          unread = PhotoBytesReadFailure(&io, bytes.Bytes(), path);
          if (unread.empty()) unread = "its thumbnail cannot be made";
        } else {
          picture.LoadFromStream(&data);
        }
      } catch (const Exception& E) {
        unread = E.Message();
      }
      if (!unread.empty()) {
        // Left out with the cause; the others are staged.
        ADOQuery4->Cancel();
        chosen.LeaveOut(path, "it cannot be read: " + unread);
        continue;
      }
      TMemoryStream out;
      picture.SaveToStream(&out);
      out.SetPosition(0);
      ChangeWorkFile(kStagingDbFileName, [&] {
        try {
          static_cast<TBlobField*>(ADOQuery4->FieldByName("logo"))->LoadFromStream(&out);
          ADOQuery4->Post();
        } catch (const Exception&) {
          ADOQuery4->Cancel();
          throw;
        }
      });
      stagedNames.push_back(name);
      pb->SetPosition(++k);
      // The progress is drawn between photos, as the other photo operations draw theirs.
      PhotoOperationYield();
    }
    pb->SetPosition(0);
    if (chosen.AnyLeftOut()) {
      // The staged list names only the photos on the sheet.
      ListBox2->Items()->Clear();
      for (const std::string& n : stagedNames) ListBox2->Items()->Add(n);
      ShowInfo(chosen.LeftOutText(k == 0 ? "No picked photo can be put on the picking sheet:"
                                         : "These picked photos are not on the picking sheet:"));
    }
    return k > 0;
  } catch (const Exception& E) {
    pb->SetPosition(0);
    Application()->ShowException(E);
    return false;
  }
}
