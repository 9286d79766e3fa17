// The program's files reached through symbolic links: what the program writes goes into the file
// a link names and the link stays, for every writer (the settings file, the catalog, the
// copy-out's output and text files, a photo's crop and rotation).
#include <sys/stat.h>

#include <fstream>

#include "app/copyout.h"
#include "app/formcrop.h"
#include "app/formnewmax.h"
#include "app/programfiles.h"
#include "app/settings.h"
#include "imaging/views/imageryview.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/inifiles.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/filectrl.h"
#include "platform/vcl/menus.h"
#include "windowtest.h"

using namespace apptest;
using namespace windowtest;

namespace {

namespace fs = std::filesystem;

class LinkedFiles : public ShootWindow {
protected:
  // Moves File to Store (a folder made for it) and leaves a link to it where it was: relative
  // or absolute. Answers the file's new place.
  std::string LinkAway(const std::string& File, const std::string& Store, bool Relative) {
    fs::create_directories(Store);
    const std::string moved = Store + "/" + fs::path(File).filename().string();
    fs::rename(File, moved);
    const fs::path to = Relative ? fs::relative(moved, fs::path(File).parent_path()) : fs::path(moved);
    fs::create_symlink(to, File);
    return moved;
  }
  // The entries of Folder whose names start with a dot (temporary files left behind).
  static std::vector<std::string> Hidden(const std::string& Folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(Folder))
      if (e.path().filename().string()[0] == '.') out.push_back(e.path().filename().string());
    return out;
  }
  // Cuts the second photo to its top left 120 x 80 in the crop window of the grid menu and saves
  // it, then turns the third one from the grid menu.
  void CropSecondAndTurnThird() {
    GridSetSelectedImage(Form->ImageryMView1, 1);
    Later([&] {
      auto* c = dynamic_cast<TFormcutimage*>(Form->CropWindow());
      ASSERT_NE(c, nullptr);
      CutPicture(c, 0, 0, 120, 80);
      c->Button2Click(c->Button2);
      if (Form->CropWindow() == c) c->Close();
    });
    CropSelectedPhoto(Form);
    GridSetSelectedImage(Form->ImageryMView1, 2);
    Form->N11Click(nullptr);
  }
  static unsigned Mode(const std::string& File) {
    struct stat st;
    return ::stat(File.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
};

}  // namespace

// A photo that is a link to a file of its own folder, cropped from the grid menu and turned: the
// file it names is the one rewritten (through a temporary file beside it), with its mode, and the
// link stays.
TEST_F(LinkedFiles, ACropOrARotationOfAPhotoLinkedInItsFolderRewritesTheFileItNames) {
  TMessageBoxes boxes;
  OpenShoot(3, 240, 160);
  // The files the links name: photos of the folder too (listed after the links).
  const std::string cropTarget = Shoot + "/original-IMG_0002.jpg";
  const std::string turnTarget = Shoot + "/original-IMG_0003.jpg";
  fs::rename(Photo(1), cropTarget);
  fs::create_symlink(fs::path(cropTarget).filename(), Photo(1));
  fs::rename(Photo(2), turnTarget);
  fs::create_symlink(turnTarget, Photo(2));
  ASSERT_EQ(::chmod(cropTarget.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(turnTarget.c_str(), 0604), 0);
  CropSecondAndTurnThird();
  EXPECT_EQ(boxes.Texts, std::vector<std::string>{"Tip:Do you save ?"});
  EXPECT_TRUE(fs::is_symlink(Photo(1)));
  EXPECT_TRUE(fs::is_symlink(Photo(2)));
  EXPECT_EQ(JpegSize(cropTarget), std::make_pair(120, 80));
  EXPECT_EQ(JpegSize(turnTarget), std::make_pair(160, 240));
  EXPECT_EQ(Mode(cropTarget), 0640u);
  EXPECT_EQ(Mode(turnTarget), 0604u);
  EXPECT_TRUE(Hidden(Shoot).empty());
}

// A photo that is a link to a file in another folder (relative or absolute) is not written
// through the link: that folder is not the one this program holds (another program may hold it,
// or it is no shoot at all). The crop, the rotation and the viewer's turn refuse it, naming the
// folder the link leads to; the file there stays as it was.
TEST_F(LinkedFiles, APhotoLinkedToAFileInAnotherFolderIsNotWrittenThroughTheLink) {
  TMessageBoxes boxes;
  OpenShoot(3, 240, 160);
  const std::string originals = Root + "/originals";
  const std::string cropTarget = LinkAway(Photo(1), originals, true);
  const std::string turnTarget = LinkAway(Photo(2), originals, false);
  const std::string cropBefore = ReadFile(cropTarget), turnBefore = ReadFile(turnTarget);
  auto refusal = [&](int I) {
    return "The photo \"" + Photo(I) + "\" cannot be saved: it is a link to a file in another folder, " + originals +
           "/, which this program does not hold.";
  };
  CropSecondAndTurnThird();
  InViewer(Form, 2, [&](TFormNewMax* v) { v->N901Click(v->N901); });
  EXPECT_EQ(boxes.Texts,
            (std::vector<std::string>{"Tip:Do you save ?", refusal(1),
                                      "Not every photo was turned; these are left as they were:\r\nIMG_0003.jpg: " +
                                          refusal(2),
                                      refusal(2)}));
  EXPECT_EQ(ReadFile(cropTarget), cropBefore);
  EXPECT_EQ(ReadFile(turnTarget), turnBefore);
  EXPECT_TRUE(fs::is_symlink(Photo(1)));
  EXPECT_TRUE(fs::is_symlink(Photo(2)));
  EXPECT_TRUE(Hidden(Shoot).empty());
  EXPECT_TRUE(Hidden(originals).empty());
}

// The settings file, the catalog and the copy-out's output reached through links: each is
// written where its link points, and the link stays. A catalog link that points at no file yet
// gets the template there.
TEST_F(LinkedFiles, SettingsCatalogAndCopyOutAreWrittenWhereTheirLinksPoint) {
  const std::string store = Root + "/store";
  fs::create_directories(store);
  // "Set.dat" in the user's settings folder: a relative link into another folder.
  std::ofstream(store + "/Set.dat") << "[Options]\r\nys=40\r\n";
  ASSERT_EQ(::chmod((store + "/Set.dat").c_str(), 0640), 0);
  const std::string settings = Root + "/config/orvanta/Set.dat";
  fs::create_directories(Root + "/config/orvanta");
  fs::create_symlink("../../store/Set.dat", settings);
  // The shoot's catalog: a link to a file that does not exist yet.
  Shoot = Root + "/shoots/80013578-John";
  fs::create_directories(Shoot);
  Names = Numbered(2);
  for (size_t i = 0; i < Names.size(); ++i) WriteJpeg(Shoot + "/" + Names[i], 64, 48, clRed);
  fs::create_symlink(store + "/catalog.db", Shoot + "/ImageTag.dll");
  TMessageBoxes boxes;
  OpenShootFolder();
  ASSERT_TRUE(fs::is_regular_file(store + "/catalog.db"));
  // A pick goes into the linked catalog.
  GridSetSelectedImage(Form->ImageryMView1, 1);
  Form->N1Click(Form->N1);
  {
    auto c = Open(store + "/catalog.db");
    EXPECT_EQ(Column(c.get(), "select * from pic", "fname"), std::vector<std::string>{"IMG_0002.jpg"});
  }
  EXPECT_TRUE(fs::is_symlink(Shoot + "/ImageTag.dll"));
  // The settings file written by the program.
  Form->SettingsFile()->WriteInteger("Options", "ys", 70);
  EXPECT_TRUE(fs::is_symlink(settings));
  EXPECT_EQ(WritableFile(kSetDatFileName), settings);
  TIniFile ini(store + "/Set.dat");
  EXPECT_EQ(ini.ReadInteger("Options", "ys", 0), 70);
  EXPECT_EQ(Mode(store + "/Set.dat"), 0640u);
  // The copy-out into a destination that is a link to a folder: its output folder is made where
  // the link points. A folder of the output folder's name there already (another copy-out of
  // the same second), whose text file is a link, is left as it is: the copy makes its own.
  const std::string outside = Root + "/outside";
  fs::create_directories(outside);
  fs::create_symlink(outside, Root + "/destination");
  TFormdaochuPATH dialog(nullptr, Form, Shoot);
  dialog.Edit1->SetText(Root + "/destination");
  const std::string taken = dialog.OutputFolder();
  fs::create_directories(taken);
  fs::create_symlink(store + "/requirements.txt", taken + "/Production requirements.Txt");
  dialog.Button2Click(nullptr);
  EXPECT_TRUE(boxes.Texts.empty()) << boxes.Texts.front();
  EXPECT_TRUE(fs::is_symlink(Root + "/destination"));
  EXPECT_TRUE(fs::is_symlink(taken + "/Production requirements.Txt"));
  EXPECT_FALSE(fs::exists(store + "/requirements.txt"));
  const std::string output = dialog.OutputFolder();
  EXPECT_NE(output, taken);
  const std::string inside = outside + "/" + fs::path(output).filename().string();
  EXPECT_TRUE(fs::is_regular_file(inside + "/Have Not Production Requirements/IMG_0002.jpg"));
  EXPECT_NE(ReadFile(inside + "/Production requirements.Txt").find("Customer Name:John"), std::string::npos);
  EXPECT_TRUE(Hidden(store).empty());
}
