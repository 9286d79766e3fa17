// A photo the program cannot read, among eight picked ones: one the user may not read (mode 000,
// run as an ordinary user would: see tests/support/unprivileged.h) or one whose bytes are no
// picture. Each operation that reads photos goes on past it with the others and names it with
// the real cause: what the system says ("Permission denied"), or what the decoder says of the
// bytes; none stops at it or blames something else (no "no picture", no "read-only").
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "app/copyout.h"
#include "app/formcrop.h"
#include "app/formdayin2.h"
#include "app/formnewmax.h"
#include "app/maincontrols.h"
#include "app/seemain.h"
#include "apptest.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "tests/support/unprivileged.h"
#include "windowtest.h"

using namespace apptest;
using namespace windowtest;

namespace {

enum class TReadingRoute { CopyOut, PrintSelected, GridRotation, Viewer, Crop };
enum class TUnreadable { PermissionDenied, NoPicture };

const char* const kReadingRouteNames[] = {"CopyOut", "PrintSelected", "GridRotation", "Viewer", "Crop"};
const char* const kUnreadableNames[] = {"PermissionDenied", "NoPicture"};

class UnreadablePhotos : public ShootWindow,
                         public ::testing::WithParamInterface<std::tuple<TReadingRoute, TUnreadable>> {
protected:
  std::string P(const std::string& Name) const { return Shoot + "/" + Name; }
  std::vector<std::string> JpegsUnder(const std::string& Folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Folder))
      if (e.path().extension() == ".jpg") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace

TEST_P(UnreadablePhotos, EachOperationGoesOnPastThePhotoAndNamesTheRealCause) {
  const TReadingRoute route = std::get<0>(GetParam());
  const TUnreadable kind = std::get<1>(GetParam());
  if (kind == TUnreadable::PermissionDenied && !RunsWithoutPassingOverPermissions()) return;
  OpenShoot(8, 48, 32);
  {
    auto c = Open(Shoot + "/ImageTag.dll");
    for (const std::string& n : Names)
      c->Execute("insert into pic (fname, yongtu, dalei) values ('" + n + "', 'Album  [Quantity]1  [Size]5x7', 'Album')");
  }
  const std::string third = P("IMG_0003.jpg");
  if (kind == TUnreadable::PermissionDenied) {
    ASSERT_EQ(::chmod(third.c_str(), 0), 0);
  } else {
    WriteFile(third, "not a picture at all");
  }
  const std::string before = kind == TUnreadable::NoPicture ? ReadFile(third) : std::string();
  const std::string cause = kind == TUnreadable::PermissionDenied
                                ? "Permission denied"
                                : "it is damaged or holds no picture this program reads";
  std::vector<std::string> others = Names;
  others.erase(others.begin() + 2);
  TMessageBoxes boxes;
  std::string told;
  switch (route) {
    case TReadingRoute::CopyOut: {
      const std::string out = Root + "/out";
      std::filesystem::create_directories(out);
      const std::string result = CopyPickedPhotosTo(Form, out);
      if (kind == TUnreadable::PermissionDenied) {
        // The photos after it are copied too; the dialog says not every photo was.
        EXPECT_EQ(JpegsUnder(out), others);
        EXPECT_EQ(result.rfind("Copy ended, not every photo was copied!Copy to:", 0), 0u) << result;
        told = "These photos were not copied:\r\nIMG_0003.jpg: it cannot be read: " + cause;
      } else {
        // A copy takes the bytes as they are: a damaged photo is copied like any other.
        EXPECT_EQ(JpegsUnder(out), Names);
        EXPECT_EQ(result.rfind("Successful!", 0), 0u) << result;
      }
      break;
    }
    case TReadingRoute::PrintSelected: {
      Install({"dayin.dll", "rose.rp3"});
      Form->BitBtn3Click(nullptr);
      Application()->ProcessMessages();
      // The sheet is made of the others.
      EXPECT_EQ(Form->ListBox2->Items()->ToVector(), others);
      bool printWindow = false;
      for (int i = 0; i < Screen()->FormCount(); ++i)
        if (auto* w = dynamic_cast<TFormdayin2*>(Screen()->Forms(i))) {
          printWindow = true;
          w->Close();
        }
      EXPECT_TRUE(printWindow);
      Application()->ProcessMessages();
      told = "These picked photos are not on the picking sheet:\r\nIMG_0003.jpg: it cannot be read: " + cause;
      break;
    }
    case TReadingRoute::GridRotation: {
      GridSelectAll(Form->ImageryMView1);
      Form->N11->Click();
      Application()->ProcessMessages();
      for (const std::string& n : others) EXPECT_EQ(JpegSize(P(n)), std::make_pair(32, 48)) << n << " turned";
      told = "Not every photo was turned; these are left as they were:\r\nIMG_0003.jpg: The photo \"" + third +
             "\" cannot be read: " + cause;
      break;
    }
    case TReadingRoute::Viewer:
      InViewer(Form, 1, [&](TFormNewMax* v) {
        v->en2->SetFocus();
        Key(VK_SPACE);
        Application()->ProcessMessages();
        EXPECT_EQ(v->Position(), 2);
        Key(VK_SPACE);
        Application()->ProcessMessages();
        EXPECT_EQ(v->Position(), 3);
        EXPECT_EQ(v->en1->GetIEBitmap()->Width(), 48);
      });
      // Told as an error is: the message ends with a full stop.
      told = "The photo \"" + third + "\" cannot be read: " + cause + ".";
      break;
    case TReadingRoute::Crop:
      InCrop(Form, 2, [&](TFormcutimage* c) { EXPECT_LE(c->cen1->GetIEBitmap()->Width(), 1); });
      Application()->ProcessMessages();
      told = "The photo \"" + third + "\" cannot be read: " + cause + ".";
      break;
  }
  ExpectTold(boxes, told);
  // The photo itself is left as it was.
  if (kind == TUnreadable::NoPicture) {
    EXPECT_EQ(ReadFile(third), before);
  }
  ::chmod(third.c_str(), 0644);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, UnreadablePhotos,
    ::testing::Combine(::testing::Values(TReadingRoute::CopyOut, TReadingRoute::PrintSelected,
                                         TReadingRoute::GridRotation, TReadingRoute::Viewer, TReadingRoute::Crop),
                       ::testing::Values(TUnreadable::PermissionDenied, TUnreadable::NoPicture)),
    [](const ::testing::TestParamInfo<std::tuple<TReadingRoute, TUnreadable>>& I) {
      return std::string(kReadingRouteNames[static_cast<int>(std::get<0>(I.param))]) + "_" +
             kUnreadableNames[static_cast<int>(std::get<1>(I.param))];
    });
