// A photo whose decoder reports damage (a JPEG cut off by an interrupted card copy, or with
// corrupt data in its scan) is shown as it reads, but never written over: a rotation, a mirror or
// a crop would save a clean-looking file with the grey the decoder put where it could not read,
// and no tool could see the damage any more. Every route that writes a photo over (the grid's
// rotation, the viewer's turns and mirrors, the crop window) refuses it at the door of photo
// writes (SavePhotoOver), naming the photo and the damage; the file stays as it was.
#include <string>
#include <tuple>
#include <vector>

#include "app/formcrop.h"
#include "app/formnewmax.h"
#include "app/maincontrols.h"
#include "app/photosave.h"
#include "app/seemain.h"
#include "apptest.h"
#include "platform/vcl/menus.h"
#include "windowtest.h"

using namespace apptest;
using namespace windowtest;

namespace {

enum class TDamage { Cut, CorruptScan };
enum class TDamagedRoute { GridRotation, ViewerRotation, ViewerMirror, Crop };
const char* const kDamageNames[] = {"Cut", "CorruptScan"};
const char* const kDamagedRouteNames[] = {"GridRotation", "ViewerRotation", "ViewerMirror", "Crop"};

class DamagedPhotos : public ShootWindow, public ::testing::WithParamInterface<std::tuple<TDamage, TDamagedRoute>> {
protected:
  // Damages the photo at Path as Kind says.
  static void Damage(const std::string& Path, TDamage Kind) {
    std::string bytes = ReadFile(Path);
    const size_t scan = bytes.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    if (Kind == TDamage::Cut) {
      // Cut within the scan, as a copy stopped halfway leaves it.
      bytes.resize(scan + (bytes.size() - scan) * 45 / 100);
    } else {
      // A run of the scan's bytes overwritten, as a bad sector or a faulty card gives.
      for (size_t i = scan + (bytes.size() - scan) / 2, n = 0; n < 64 && i + 2 < bytes.size(); ++i, ++n)
        bytes[i] = static_cast<char>(0xA5 ^ (n * 29));
    }
    WriteFile(Path, bytes);
  }
};

}  // namespace

TEST_P(DamagedPhotos, ADamagedPhotoIsNeverWrittenOverAndTheDamageIsNamed) {
  const TDamage kind = std::get<0>(GetParam());
  const TDamagedRoute route = std::get<1>(GetParam());
  OpenShoot(3, 480, 320);
  Damage(Photo(1), kind);
  const std::string before = ReadFile(Photo(1));
  // What the decoder says of it: the reason the program gives.
  std::string damage;
  {
    TIEBitmap b;
    TImageryIO io(nullptr);
    io.AttachBitmap(&b);
    damage = LoadPhoto(&io, Photo(1)).Damage();
    // Shown as it reads: a picture of the photo's size.
    EXPECT_EQ(b.Width(), 480);
  }
  ASSERT_EQ(damage.rfind("it is damaged (", 0), 0u) << damage;
  if (kind == TDamage::Cut) {
    // "Premature end of JPEG file", or the last of what the decoder said on the way there.
    EXPECT_NE(damage.find("remature end of "), std::string::npos) << damage;
  }
  const std::string refusal = "The photo \"" + Photo(1) + "\" cannot be saved: " + damage +
                              "; saving it would hide the damage.";
  TMessageBoxes boxes;
  std::vector<std::string> told;
  switch (route) {
    case TDamagedRoute::GridRotation:
      GridSelectAll(Form->ImageryMView1);
      Form->N11->Click();
      Application()->ProcessMessages();
      // The others are turned.
      EXPECT_EQ(JpegSize(Photo(0)), std::make_pair(320, 480));
      EXPECT_EQ(JpegSize(Photo(2)), std::make_pair(320, 480));
      told = {"Not every photo was turned; these are left as they were:\r\nIMG_0002.jpg: " + refusal};
      break;
    case TDamagedRoute::ViewerRotation:
    case TDamagedRoute::ViewerMirror:
      InViewer(Form, 1, [&](TFormNewMax* v) {
        if (route == TDamagedRoute::ViewerRotation)
          v->N901Click(v->N901);
        else
          v->N3Click(v->N3);
      });
      told = {refusal};
      break;
    case TDamagedRoute::Crop:
      InCrop(Form, 1, [&](TFormcutimage* c) {
        CutPicture(c, 0, 0, 200, 100);
        c->Button2Click(c->Button2);
      });
      told = {"Tip:Do you save ?", refusal};
      break;
  }
  EXPECT_EQ(boxes.Texts, told);
  EXPECT_EQ(ReadFile(Photo(1)), before);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, DamagedPhotos,
    ::testing::Combine(::testing::Values(TDamage::Cut, TDamage::CorruptScan),
                       ::testing::Values(TDamagedRoute::GridRotation, TDamagedRoute::ViewerRotation,
                                         TDamagedRoute::ViewerMirror, TDamagedRoute::Crop)),
    [](const ::testing::TestParamInfo<std::tuple<TDamage, TDamagedRoute>>& I) {
      return std::string(kDamageNames[static_cast<int>(std::get<0>(I.param))]) + "_" +
             kDamagedRouteNames[static_cast<int>(std::get<1>(I.param))];
    });

// A photo that reads whole is written over as before: the refusal is the damaged photo's alone.
TEST_F(DamagedPhotos, AWholePhotoIsTurnedAsBefore) {
  OpenShoot(1, 480, 320);
  TIEBitmap b;
  TImageryIO io(nullptr);
  io.AttachBitmap(&b);
  EXPECT_EQ(LoadPhoto(&io, Photo(0)).Damage(), "");
  TMessageBoxes boxes;
  InViewer(Form, 0, [&](TFormNewMax* v) { v->N901Click(v->N901); });
  EXPECT_TRUE(boxes.Texts.empty()) << boxes.Texts.front();
  EXPECT_EQ(JpegSize(Photo(0)), std::make_pair(320, 480));
}
