// A photo another program rewrites in place while an operation reads it (an editor or a sync
// client cuts the file to nothing and writes it anew): every route that copies or stages a
// photo's bytes (the copy-out, "Print Selected", the grid's rotation and the viewer, which read
// the photo for a change; the simulation's drop is in test_simulation.cpp) takes the photo only
// whole. The second writer rewrites it at the door's second read of it (its read hook), once,
// or at every read; then the photo is named as changed while it was being copied, and nothing
// cut, mixed or written over stands anywhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "app/copyout.h"
#include "app/formdayin2.h"
#include "app/formnewmax.h"
#include "app/maincontrols.h"
#include "app/photobytes.h"
#include "app/printstaging.h"
#include "app/seemain.h"
#include "apptest.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "windowtest.h"

using namespace apptest;
using namespace windowtest;

namespace {

enum class TRewriteRoute { CopyOut, PrintSelected, GridRotation, Viewer };
const char* const kRewriteRouteNames[] = {"CopyOut", "PrintSelected", "GridRotation", "Viewer"};

const char kRewrittenRequirement[] = "Album  [Quantity]1  [Size]5x7";

// The colour in the middle of a picture, told as one of the photos' tones.
char RewrittenTone(TIEBitmap& B) {
  if (B.IsEmpty()) return '?';
  B.SetPixelFormat(ie24RGB);
  const TIERGBPixel p = static_cast<TIERGBPixel*>(B.GetScanline(B.Height() / 2))[B.Width() / 2 + B.Width() / 4];
  if (p.r > 150 && p.g > 150 && p.b < 90) return 'y';  // yellow
  if (p.r > 150 && p.b > 150 && p.g < 90) return 'f';  // fuchsia
  if (p.r > 150) return 'r';
  if (p.g > 150) return 'g';
  if (p.b > 150) return 'b';
  return '?';
}

char ToneOfFile(const std::string& Path) {
  TIEBitmap b;
  TImageryIO io(nullptr);
  io.AttachBitmap(&b);
  io.LoadFromFile(Path);
  return RewrittenTone(b);
}

char ToneOfBytes(const std::string& Bytes) {
  TIEBitmap b;
  TImageryIO io(nullptr);
  io.AttachBitmap(&b);
  io.LoadFromBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()), 0);
  return RewrittenTone(b);
}

class RewrittenPhotos : public ShootWindow,
                        public ::testing::WithParamInterface<std::tuple<TRewriteRoute, bool>> {
protected:
  void TearDown() override {
    SetPhotoReadHook(nullptr);
    ShootWindow::TearDown();
  }
  // Three picked photos (red, lime, blue), their times a day old; the second is the one the
  // other program rewrites.
  void OpenPickedShoot() {
    Shoot = Root + "/shoots/80013578-John";
    std::filesystem::create_directories(Shoot);
    Names = Numbered(3);
    const TColor colours[] = {clRed, clLime, clBlue};
    for (size_t i = 0; i < Names.size(); ++i) {
      WriteJpeg(Shoot + "/" + Names[i], 240, 160, colours[i]);
      struct stat st;
      ASSERT_EQ(::stat((Shoot + "/" + Names[i]).c_str(), &st), 0);
      timespec times[2] = {st.st_atim, st.st_mtim};
      times[0].tv_sec -= 86400;
      times[1].tv_sec -= 86400;
      ASSERT_EQ(::utimensat(AT_FDCWD, (Shoot + "/" + Names[i]).c_str(), times, 0), 0);
    }
    WriteJpeg(Root + "/yellow.jpg", 320, 240, clYellow);
    WriteJpeg(Root + "/fuchsia.jpg", 200, 150, clFuchsia);
    Versions = {ReadFile(Root + "/yellow.jpg"), ReadFile(Root + "/fuchsia.jpg")};
    OpenShootFolder();
    auto c = Open(Shoot + "/ImageTag.dll");
    for (const std::string& n : Names)
      c->Execute("insert into pic (fname, yongtu, dalei) values ('" + n + "', '" + kRewrittenRequirement +
                 "', 'Album')");
  }
  // The other program: at the second read of the door's first reading of the photo (some of it
  // read already), and with Always at the start of its second reading too, the photo is cut to
  // nothing and written anew in place, yellow, then fuchsia.
  void RewriteWhileRead(bool Always) {
    SetPhotoReadHook([this, Always](const std::string& Path, int Attempt, int64_t Offset) {
      if (Path != Photo(1)) return;
      const bool now = Attempt == 0 ? Offset > 0 && Rewrites == 0 : Always && Offset == 0 && Rewrites == 1;
      if (!now) return;
      const std::string& bytes = Versions[static_cast<size_t>(Rewrites++ % 2)];
      const int fd = ::open(Path.c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      ::close(fd);
    });
  }
  std::vector<std::string> Versions;
  int Rewrites = 0;
};

}  // namespace

TEST_P(RewrittenPhotos, APhotoRewrittenWhileItIsReadIsTakenWholeOrNamed) {
  const TRewriteRoute route = std::get<0>(GetParam());
  const bool always = std::get<1>(GetParam());
  OpenPickedShoot();
  RewriteWhileRead(always);
  const std::string changed = "it was changed by another program while it was being copied";
  TMessageBoxes boxes;
  std::string told;
  switch (route) {
    case TRewriteRoute::CopyOut: {
      const std::string out = Root + "/out";
      std::filesystem::create_directories(out);
      const std::string result = CopyPickedPhotosTo(Form, out);
      ASSERT_EQ(Rewrites, always ? 2 : 1);
      std::vector<std::string> made;
      for (const auto& e : std::filesystem::directory_iterator(out)) made.push_back(e.path().string());
      ASSERT_EQ(made.size(), 1u);
      const std::string group = made[0] + "/" + kRewrittenRequirement;
      const std::string listing = ReadFile(made[0] + "/Production requirements.Txt");
      if (always) {
        // Not copied, not listed, named; the dialog does not call the copy successful.
        EXPECT_FALSE(std::filesystem::exists(group + "/IMG_0002.jpg"));
        EXPECT_EQ(listing.find("IMG_0002.jpg"), std::string::npos) << listing;
        EXPECT_EQ(result.rfind("Copy ended, not every photo was copied!", 0), 0u) << result;
        told = "These photos were not copied:\r\nIMG_0002.jpg: " + changed;
      } else {
        // Copied again once the other program had written it: the new version, whole.
        EXPECT_EQ(ReadFile(group + "/IMG_0002.jpg"), Versions[0]);
        EXPECT_NE(listing.find("IMG_0002.jpg"), std::string::npos) << listing;
        EXPECT_EQ(result.rfind("Successful!", 0), 0u) << result;
      }
      EXPECT_EQ(ReadFile(group + "/IMG_0001.jpg"), ReadFile(Photo(0)));
      EXPECT_EQ(ReadFile(group + "/IMG_0003.jpg"), ReadFile(Photo(2)));
      // Nothing but the photos and the group's text file in the group folder.
      std::vector<std::string> entries;
      for (const auto& e : std::filesystem::directory_iterator(group)) entries.push_back(e.path().filename().string());
      std::sort(entries.begin(), entries.end());
      std::vector<std::string> want = {"IMG_0001.jpg", "IMG_0003.jpg",
                                       std::string(kRewrittenRequirement) + "Production requirements.Txt"};
      if (!always) want.insert(want.begin() + 1, "IMG_0002.jpg");
      std::sort(want.begin(), want.end());
      EXPECT_EQ(entries, want);
      break;
    }
    case TRewriteRoute::PrintSelected: {
      Install({"dayin.dll", "rose.rp3"});
      Form->BitBtn3Click(nullptr);
      Application()->ProcessMessages();
      for (int i = 0; i < Screen()->FormCount(); ++i)
        if (auto* w = dynamic_cast<TFormdayin2*>(Screen()->Forms(i))) w->Close();
      Application()->ProcessMessages();
      ASSERT_EQ(Rewrites, always ? 2 : 1);
      auto c = Open(WritableFile(kStagingDbFileName));
      TADOQuery q;
      q.SetConnection(c.get());
      q.SetSQLText("select * from pic");
      q.Open();
      std::string tones;
      for (; !q.Eof(); q.Next()) tones += ToneOfBytes(q.FieldByName("logo")->AsString());
      // The thumbnail of the new version, or none.
      EXPECT_EQ(tones, always ? "rb" : "ryb");
      if (always) told = "These picked photos are not on the picking sheet:\r\nIMG_0002.jpg: " + changed;
      break;
    }
    case TRewriteRoute::GridRotation: {
      GridSelectAll(Form->ImageryMView1);
      Form->N11->Click();
      Application()->ProcessMessages();
      ASSERT_EQ(Rewrites, always ? 2 : 1);
      EXPECT_EQ(JpegSize(Photo(0)), std::make_pair(160, 240));
      EXPECT_EQ(JpegSize(Photo(2)), std::make_pair(160, 240));
      // Never written over: it holds what the other program wrote last. It is no longer the
      // file chosen when the rotation began, which is what the message says.
      EXPECT_EQ(ReadFile(Photo(1)), Versions[always ? 1 : 0]);
      told = "Not every photo was turned; these are left as they were:\r\nIMG_0002.jpg: it was changed by another "
             "program since the operation began";
      break;
    }
    case TRewriteRoute::Viewer: {
      char shown = '-';
      InViewer(Form, 1, [&](TFormNewMax* v) { shown = RewrittenTone(*v->en1->GetIEBitmap()); });
      ASSERT_EQ(Rewrites, always ? 2 : 1);
      // The new version, whole; or nothing, told.
      EXPECT_EQ(shown, always ? '?' : 'y');
      if (always) told = "The photo \"" + Photo(1) + "\" cannot be read: " + changed + ".";
      EXPECT_EQ(ToneOfFile(Photo(1)), always ? 'f' : 'y');
      break;
    }
  }
  ExpectTold(boxes, told);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, RewrittenPhotos,
    ::testing::Combine(::testing::Values(TRewriteRoute::CopyOut, TRewriteRoute::PrintSelected,
                                         TRewriteRoute::GridRotation, TRewriteRoute::Viewer),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<TRewriteRoute, bool>>& I) {
      return std::string(kRewriteRouteNames[static_cast<int>(std::get<0>(I.param))]) +
             (std::get<1>(I.param) ? "_AtEveryRead" : "_Once");
    });
