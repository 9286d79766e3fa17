// Photos another program deletes, renames or replaces while an operation works through them:
// each step checks that the file it acts on is still the one chosen when the operation began;
// one that is not is left out, the operation goes on with the others, and its closing message
// names every photo left out with the cause. Driven through the commands a person uses.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/chosenphotos.h"
#include "app/copyout.h"
#include "app/formutil.h"
#include "app/maincontrols.h"
#include "app/renamedialog.h"
#include "app/seemain.h"
#include "apptest.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "windowtest.h"

using namespace apptest;
using namespace windowtest;

namespace {

class ChosenPhotos : public ShootWindow {
protected:
  void TearDown() override {
    SetPhotoOperationYieldHook(nullptr);
    ShootWindow::TearDown();
  }
  // Runs Change once, at the first point where the operation lets messages run between photos.
  void AtFirstYield(std::function<void()> Change) {
    auto done = std::make_shared<bool>(false);
    SetPhotoOperationYieldHook([Change, done] {
      if (*done) return;
      *done = true;
      Change();
    });
  }
  std::string P(const std::string& Name) const { return Shoot + "/" + Name; }
};

}  // namespace

// The reported swap during a rotation (the chosen IMG_0002 moved aside, IMG_0004 renamed to
// IMG_0002) and a photo deleted: the photo now called IMG_0002 is not turned, nor the chosen one
// under its new name; the rotation goes on and turns the last photo; the message names the
// three left out with their causes.
TEST_F(ChosenPhotos, ARotationTurnsOnlyTheFilesChosenAndGoesOnPastThoseTakenAway) {
  OpenShoot(5, 48, 32);
  GridSelectAll(Form->ImageryMView1);
  AtFirstYield([this] {
    std::filesystem::rename(P("IMG_0002.jpg"), P("IMG_0002x.jpg"));
    std::filesystem::rename(P("IMG_0004.jpg"), P("IMG_0002.jpg"));
    std::filesystem::remove(P("IMG_0003.jpg"));
  });
  TMessageBoxes boxes;
  Form->N11->Click();
  Application()->ProcessMessages();
  const std::pair<int, int> turned{32, 48}, upright{48, 32};
  EXPECT_EQ(JpegSize(P("IMG_0001.jpg")), turned);
  EXPECT_EQ(JpegSize(P("IMG_0002.jpg")), upright) << "the photo that took the chosen one's name";
  EXPECT_EQ(JpegSize(P("IMG_0002x.jpg")), upright) << "the chosen photo under another name";
  EXPECT_EQ(JpegSize(P("IMG_0005.jpg")), turned) << "the photo after those taken away";
  ASSERT_EQ(boxes.Texts.size(), 1u);
  EXPECT_EQ(boxes.Texts[0], "Not every photo was turned; these are left as they were:"
                            "\r\nIMG_0002.jpg: another file has taken its name since the operation began"
                            "\r\nIMG_0003.jpg: it is no longer in the folder (deleted or renamed by another program)"
                            "\r\nIMG_0004.jpg: it is no longer in the folder (deleted or renamed by another program)");
  EXPECT_TRUE(Form->ImageryMView1->Enabled());
}

// A picked photo deleted while the copy runs is left out; the photos after it are copied, the
// dialog says that not every photo was copied (not that the copy stopped), and a message names
// the photo with its cause.
TEST_F(ChosenPhotos, ACopyGoesOnPastAPhotoDeletedMeanwhile) {
  OpenShoot(4, 48, 32);
  {
    auto c = Open(Shoot + "/ImageTag.dll");
    for (const std::string& n : Names) c->Execute("insert into pic (fname) values ('" + n + "')");
  }
  const std::string out = Root + "/out";
  std::filesystem::create_directories(out);
  AtFirstYield([this] { std::filesystem::remove(P("IMG_0003.jpg")); });
  TMessageBoxes boxes;
  const std::string result = CopyPickedPhotosTo(Form, out);
  std::vector<std::string> copied;
  for (const auto& e : std::filesystem::recursive_directory_iterator(out))
    if (e.path().extension() == ".jpg") copied.push_back(e.path().filename().string());
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::string>{"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0004.jpg"}));
  EXPECT_EQ(result.rfind("Copy ended, not every photo was copied!Copy to:", 0), 0u) << result;
  EXPECT_NE(std::find(boxes.Texts.begin(), boxes.Texts.end(),
                      "These photos were not copied:\r\nIMG_0003.jpg: it is no longer in the folder (deleted or "
                      "renamed by another program)"),
            boxes.Texts.end())
      << (boxes.Texts.empty() ? "" : boxes.Texts.back());
}

// A listed photo deleted before "ReName" is pressed is left out and named; the others are
// numbered without it.
TEST_F(ChosenPhotos, ARenameLeavesOutAPhotoDeletedSinceItWasListed) {
  OpenShoot(3, 48, 32);
  GridSelectAll(Form->ImageryMView1);
  TMessageBoxes boxes;
  RenameSelectedPhotos(Form, "john", [this] { std::filesystem::remove(P("IMG_0002.jpg")); });
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(Shoot))
    if (e.path().extension() == ".jpg") files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"john1.jpg", "john2.jpg"}));
  ASSERT_FALSE(boxes.Texts.empty());
  EXPECT_EQ(boxes.Texts[0], "These photos were left out of the rename:\r\nIMG_0002.jpg: it is no longer in the folder "
                            "(deleted or renamed by another program)");
}
