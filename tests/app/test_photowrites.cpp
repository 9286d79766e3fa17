// Every window and operation that writes a photo, against another program that changes the photo
// while it works: a new version saved over the file (in place, also with the same size and the
// same modification time, or put in its place by a rename as sync tools do), the names of two
// photos swapped (mv IMG_0006 IMG_0006x; mv IMG_0008 IMG_0006), or the photo removed. Each route
// of the table meets each change: nothing is written over the other program's picture, no
// picture is lost, and the user is told which photo and why.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/formcrop.h"
#include "app/formnewmax.h"
#include "app/formutil.h"
#include "app/maincontrols.h"
#include "app/photosave.h"
#include "app/renamedialog.h"
#include "app/seemain.h"
#include "apptest.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "windowtest.h"

using namespace apptest;
using namespace windowtest;

namespace {

// The routes by which a photo is written over (or renamed).
enum class TWriteRoute {
  CropSave,                  // the crop window's Save
  ViewerClockwise,           // the viewer's "Rotate Clockwise"
  ViewerCounterClockwise,    // the viewer's "Rotate Counter Clockwise"
  ViewerMirror,              // the viewer's hidden mirror item
  GridRotationWhileWriting,  // the grid's rotation, the change while the turned picture is written
  GridRotationBeforeReading, // the grid's rotation, the change after it began, before the photo is read
  Rename,                    // the batch rename, the change after the photos were listed
};

// What the other program does to IMG_0006.
enum class TOtherChange { EditedInPlace, EditedSameSizeAndTime, ReplacedByRename, Swapped, Removed };

const char* const kWriteRouteNames[] = {"CropSave", "ViewerClockwise", "ViewerCounterClockwise", "ViewerMirror",
                                        "GridRotationWhileWriting", "GridRotationBeforeReading", "Rename"};
const char* const kOtherChangeNames[] = {"EditedInPlace", "EditedSameSizeAndTime", "ReplacedByRename", "Swapped",
                                         "Removed"};

// What the user is told of IMG_0006 after each change.
std::string ExpectedCause(TOtherChange C) {
  switch (C) {
    case TOtherChange::EditedInPlace:
    case TOtherChange::EditedSameSizeAndTime: return "it was changed by another program since ";
    case TOtherChange::ReplacedByRename:
    case TOtherChange::Swapped: return "another file has taken its name since ";
    case TOtherChange::Removed: break;
  }
  return "it is no longer in the folder (deleted or renamed by another program)";
}

// Runs Change once, at the first step of a change to a photo's file (inside the save, once the
// turned picture is about to be written).
std::function<void()> gPhotoWritesAtStep;
void PhotoWritesStep() {
  if (!gPhotoWritesAtStep) return;
  const std::function<void()> change = std::move(gPhotoWritesAtStep);
  gPhotoWritesAtStep = nullptr;
  change();
}

class PhotoWrites : public ShootWindow, public ::testing::WithParamInterface<std::tuple<TWriteRoute, TOtherChange>> {
protected:
  void TearDown() override {
    SetPhotoChangeStepHook(nullptr);
    SetPhotoOperationYieldHook(nullptr);
    gPhotoWritesAtStep = nullptr;
    ShootWindow::TearDown();
  }
  std::string P(const std::string& Name) const { return Shoot + "/" + Name; }

  // The other program's change to IMG_0006; the bytes each name must hold afterwards are noted in
  // Want ("" for a name that must not exist).
  void MakeChange(TOtherChange C) {
    const std::string six = P("IMG_0006.jpg"), eight = P("IMG_0008.jpg");
    const std::string before6 = ReadFile(six), before8 = ReadFile(eight);
    switch (C) {
      case TOtherChange::EditedInPlace: {
        // A new version of another size, written into the same file.
        WriteJpeg(Root + "/new.jpg", 200, 300, clGreen);
        const std::string bytes = ReadFile(Root + "/new.jpg");
        ASSERT_NE(bytes.size(), before6.size());
        WriteFile(six, bytes);
        Want[six] = bytes;
        break;
      }
      case TOtherChange::EditedSameSizeAndTime: {
        // Bytes changed in place, the size and the modification time as they were: only the
        // bytes tell (a one-second file system, or a save within the same clock tick).
        struct stat st {};
        ASSERT_EQ(::stat(six.c_str(), &st), 0);
        std::string bytes = before6;
        for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        WriteFile(six, bytes);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, six.c_str(), times, 0), 0);
        Want[six] = bytes;
        break;
      }
      case TOtherChange::ReplacedByRename: {
        WriteJpeg(Root + "/new.jpg", 200, 300, clGreen);
        const std::string bytes = ReadFile(Root + "/new.jpg");
        std::filesystem::rename(Root + "/new.jpg", six);
        Want[six] = bytes;
        break;
      }
      case TOtherChange::Swapped:
        std::filesystem::rename(six, P("IMG_0006x.jpg"));
        std::filesystem::rename(eight, six);
        Want[P("IMG_0006x.jpg")] = before6;
        Want[six] = before8;
        Want[eight] = "";
        break;
      case TOtherChange::Removed:
        std::filesystem::remove(six);
        Want[six] = "";
        break;
    }
  }

  std::map<std::string, std::string> Want;
};

}  // namespace

TEST_P(PhotoWrites, NothingIsWrittenOverAPhotoChangedMeanwhileAndThePhotoIsNamed) {
  const TWriteRoute route = std::get<0>(GetParam());
  const TOtherChange change = std::get<1>(GetParam());
  OpenShoot(8, 240, 160);
  // IMG_0006's time lies ahead of the clock, as on a file system whose times are coarser than
  // the saves: the time cannot tell a save in the same tick, and the bytes must.
  {
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    ::clock_gettime(CLOCK_REALTIME, &times[1]);
    times[1].tv_sec += 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, P("IMG_0006.jpg").c_str(), times, 0), 0);
  }
  TMessageBoxes boxes;
  switch (route) {
    case TWriteRoute::CropSave:
      InCrop(Form, 5, [&](TFormcutimage* c) {
        CutPicture(c, 0, 0, 120, 80);
        MakeChange(change);
        c->Button2Click(c->Button2);
        // Refused: the window stays open with the cut, to be started over or closed.
        EXPECT_EQ(Form->CropWindow(), c);
      });
      break;
    case TWriteRoute::ViewerClockwise:
    case TWriteRoute::ViewerCounterClockwise:
    case TWriteRoute::ViewerMirror:
      InViewer(Form, 5, [&](TFormNewMax* v) {
        MakeChange(change);
        if (route == TWriteRoute::ViewerClockwise) v->N901Click(v->N901);
        if (route == TWriteRoute::ViewerCounterClockwise) v->N1801Click(v->N1801);
        if (route == TWriteRoute::ViewerMirror) v->N3Click(v->N3);
      });
      break;
    case TWriteRoute::GridRotationWhileWriting:
      GridSetSelectedImage(Form->ImageryMView1, 5);
      gPhotoWritesAtStep = [&] { MakeChange(change); };
      SetPhotoChangeStepHook(PhotoWritesStep);
      Form->N11->Click();
      Application()->ProcessMessages();
      EXPECT_FALSE(gPhotoWritesAtStep) << "the rotation wrote nothing";
      break;
    case TWriteRoute::GridRotationBeforeReading: {
      GridSelectAll(Form->ImageryMView1);
      bool done = false;
      SetPhotoOperationYieldHook([&] {
        if (done) return;
        done = true;
        MakeChange(change);
      });
      Form->N11->Click();
      Application()->ProcessMessages();
      break;
    }
    case TWriteRoute::Rename:
      GridSelectAll(Form->ImageryMView1);
      RenameSelectedPhotos(Form, "john", [&] { MakeChange(change); });
      break;
  }
  // The other program's pictures are where it left them, whole.
  ASSERT_FALSE(Want.empty());
  for (const auto& [path, bytes] : Want) {
    SCOPED_TRACE(path);
    if (bytes.empty()) {
      EXPECT_FALSE(std::filesystem::exists(path));
    } else {
      EXPECT_TRUE(ReadFile(path) == bytes) << "the picture there is not the one the other program left";
    }
  }
  for (const auto& e : std::filesystem::directory_iterator(Shoot))
    EXPECT_EQ(e.path().filename().string().rfind(".orvanta-part-", 0), std::string::npos) << e.path();
  // The user is told which photo and why.
  std::string told;
  for (const std::string& t : boxes.Texts) told += t + "\n";
  EXPECT_NE(told.find("IMG_0006.jpg"), std::string::npos) << told;
  EXPECT_NE(told.find(ExpectedCause(change)), std::string::npos) << told;
}

INSTANTIATE_TEST_SUITE_P(
    Routes, PhotoWrites,
    ::testing::Combine(::testing::Values(TWriteRoute::CropSave, TWriteRoute::ViewerClockwise,
                                         TWriteRoute::ViewerCounterClockwise, TWriteRoute::ViewerMirror,
                                         TWriteRoute::GridRotationWhileWriting, TWriteRoute::GridRotationBeforeReading,
                                         TWriteRoute::Rename),
                       ::testing::Values(TOtherChange::EditedInPlace, TOtherChange::EditedSameSizeAndTime,
                                         TOtherChange::ReplacedByRename, TOtherChange::Swapped, TOtherChange::Removed)),
    [](const ::testing::TestParamInfo<std::tuple<TWriteRoute, TOtherChange>>& I) {
      return std::string(kWriteRouteNames[static_cast<int>(std::get<0>(I.param))]) + "_" +
             kOtherChangeNames[static_cast<int>(std::get<1>(I.param))];
    });
