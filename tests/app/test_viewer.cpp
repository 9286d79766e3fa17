// The full-screen viewer over a generated shoot: its status line and comment marker, the walk
// with Space, Backspace and the wheel with the messages at the ends, the slide show's wrap, the
// comment panel and its rows, picking from its menu, rotation (also when the photo cannot be
// written), cropping from it, and the grid's selection after it closes.
#include <sys/stat.h>

#include "app/catalog.h"
#include "app/formcrop.h"
#include "app/formnewmax.h"
#include "imaging/core/ieresample.h"
#include "imaging/core/iesmall.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"
#include "imaging/views/iemview.h"
#include "imaging/views/imageryview.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/menus.h"
#include "platform/rtl/readbudget.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/stdctrls.h"
#include "skins/swskinengine.h"
#include "windowtest.h"

using namespace apptest;
using namespace windowtest;

namespace {

class ViewerWindow : public ShootWindow {
protected:
  // Opens the viewer on photo Index, runs Body inside its modal loop and closes it.
  void InViewer(int Index, const std::function<void(TFormNewMax*)>& Body) { windowtest::InViewer(Form, Index, Body); }
  void AddComment(const std::string& Name, const std::string& Text) {
    auto c = Open(Shoot + "/ImageTag.dll");
    c->Execute("insert into miaoshu (pic, miaoshu) values ('" + Name + "', '" + Text + "')");
  }
  std::vector<std::string> Comments(const char* Col) {
    auto c = Open(Shoot + "/ImageTag.dll");
    return Column(c.get(), "select * from miaoshu order by id", Col);
  }
  static void Press(TFormNewMax* V, char Key) { V->FormKeyPress(V, Key); }
  static void Wheel(TFormNewMax* V, int Delta) {
    bool handled = false;
    V->FormMouseWheel(V, TShiftState{}, Delta, POINT{0, 0}, handled);
    EXPECT_TRUE(handled);
  }
};

}  // namespace

TEST_F(ViewerWindow, OpensOnTheSelectedPhotoWithItsStatusLine) {
  OpenShoot(10);
  InViewer(2, [&](TFormNewMax* v) {
    EXPECT_EQ(v->Label300->Caption(), "3/10 IMG_0003.jpg");
    EXPECT_EQ(v->Edit1->Text(), Shoot + "/");
    EXPECT_EQ(v->Edit2->Text(), Photo(2));
    EXPECT_EQ(v->Edit3->Text(), "IMG_0003.jpg");
    EXPECT_EQ(v->BorderStyle(), bsNone);
    EXPECT_EQ(v->Label300->Font()->Name(), "SimSun");
    EXPECT_EQ(v->Label300->Font()->Color(), static_cast<TColor>(RGB(128, 255, 0)));
    EXPECT_TRUE(v->en2->Visible());
    EXPECT_FALSE(v->en1->Visible());
    EXPECT_FALSE(v->Panel1->Visible());
    EXPECT_EQ(v->Panel1->Height(), 169);
    EXPECT_EQ(v->en1->GetIEBitmap()->Width(), 240);
    EXPECT_EQ(v->en2->GetIEBitmap(), v->en1->GetIEBitmap());
    EXPECT_FALSE(v->Timer1->Enabled());
    EXPECT_EQ(v->Timer1->Interval(), 1500);
    // The comment row of a photo without one is a new row waiting for "save".
    EXPECT_EQ(v->ADOQuerydianping->State(), dsInsert);
  });
}

TEST_F(ViewerWindow, MarksACommentedPhotoOneWayAtOpeningAnotherAfterAMove) {
  OpenShoot(10);
  AddComment("IMG_0003.jpg", "nice light");
  AddComment("IMG_0004.jpg", "eyes closed");
  InViewer(2, [&](TFormNewMax* v) {
    EXPECT_EQ(v->Label300->Caption(),
              "3/10 \xE6\x9C\x89\xE7\x82\xB9\xE8\xAF\x84 IMG_0003.jpg");
    EXPECT_EQ(v->DBMemo1->Text(), "nice light");
    Press(v, ' ');
    EXPECT_EQ(v->Label300->Caption(), "4/10 There Comment IMG_0004.jpg");
    Press(v, ' ');
    EXPECT_EQ(v->Label300->Caption(), "5/10 IMG_0005.jpg");
    Press(v, 8);
    Press(v, 8);
    EXPECT_EQ(v->Label300->Caption(), "3/10 There Comment IMG_0003.jpg");
    EXPECT_EQ(v->Edit2->Text(), Photo(2));
  });
}

TEST_F(ViewerWindow, TellsTheEndsAndStaysThere) {
  OpenShoot(3);
  TMessageBoxes boxes;
  InViewer(2, [&](TFormNewMax* v) {
    Press(v, ' ');
    EXPECT_EQ(v->Position(), 2);
    Wheel(v, -120);
    EXPECT_EQ(v->Position(), 2);
    Wheel(v, 120);
    Wheel(v, 120);
    EXPECT_EQ(v->Position(), 0);
    EXPECT_EQ(v->Label300->Caption(), "1/3 IMG_0001.jpg");
    Press(v, 8);
    Wheel(v, 120);
    EXPECT_EQ(v->Position(), 0);
  });
  EXPECT_EQ(boxes.Texts,
            (std::vector<std::string>{kViewerEndMessage, kViewerEndMessage, kViewerStartMessageKey,
                                      kViewerStartMessageWheel}));
  EXPECT_EQ(std::string(kViewerEndMessage),
            "The end\xEF\xBC\x81press \"Backspace\"  key or mouse wheel to previous image.");
}

TEST_F(ViewerWindow, SpaceTypedOnTheKeyboardMovesAndEscapeCloses) {
  OpenShoot(4);
  int shown = -1;
  InViewer(0, [&](TFormNewMax* v) {
    v->en2->SetFocus();
    Key(VK_SPACE);
    Application()->ProcessMessages();
    shown = v->Position();
    Key(VK_ESCAPE);
    Application()->ProcessMessages();
  });
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(Form->ViewerWindow(), nullptr);
}

TEST_F(ViewerWindow, HeldButtonShowsThePhotoAtItsSizeAtThePressedPoint) {
  Install({"find.cur"});
  OpenShoot(1, 3200, 2400);
  InViewer(0, [&](TFormNewMax* v) {
    Application()->ProcessMessages();
    // Well inside the picture and above the edge that calls the comment panel.
    const POINT p =
        v->en2->ClientToScreen(POINT{v->en2->Width() - 20, v->en2->Height() - 60});
    InjectMouseMove(p.x, p.y);
    Application()->ProcessMessages();
    InjectMouseButton(p.x, p.y, 0, true);
    Application()->ProcessMessages();
    EXPECT_TRUE(v->en1->Visible());
    EXPECT_FALSE(v->en2->Visible());
    EXPECT_EQ(v->en1->Cursor(), crNone);
    // The full-size view shows the part of the photo that was pressed: its bottom right.
    EXPECT_GT(v->en1->ViewX(), 3200 - v->en1->Width() - 200);
    EXPECT_GT(v->en1->ViewY(), 2400 - v->en1->Height() - 200);
    InjectMouseButton(p.x, p.y, 0, false);
    Application()->ProcessMessages();
    EXPECT_TRUE(v->en2->Visible());
    EXPECT_FALSE(v->en1->Visible());
    EXPECT_FALSE(v->Panel1->Visible());
    // The pointer over the fitted photo is the program's "find.cur", also after a move.
    InjectMouseMove(p.x - 30, p.y - 30);
    Application()->ProcessMessages();
    EXPECT_EQ(v->en2->Cursor(), 1);
  });
}

TEST_F(ViewerWindow, PhotoThatCannotBeReadIsToldAndTheWalkGoesOn) {
  OpenShoot(3);
  WriteFile(Photo(1), "not a photo");
  TMessageBoxes boxes;
  InViewer(0, [&](TFormNewMax* v) {
    v->en2->SetFocus();
    Key(VK_SPACE);
    Application()->ProcessMessages();
    EXPECT_EQ(v->Position(), 1);
    EXPECT_EQ(v->Label300->Caption(), "2/3 IMG_0002.jpg");
    EXPECT_LE(v->en1->GetIEBitmap()->Width(), 1);
    Key(VK_SPACE);
    Application()->ProcessMessages();
    EXPECT_EQ(v->Position(), 2);
    EXPECT_EQ(v->en1->GetIEBitmap()->Width(), 240);
    // The slide show passes over it the same way.
    v->Timer1Timer(v->Timer1);
    v->Timer1Timer(v->Timer1);
    EXPECT_EQ(v->Position(), 1);
    EXPECT_TRUE(v->Timer1->Enabled());
    v->N15Click(v->N15);
  });
  ASSERT_EQ(boxes.Texts.size(), 2u);
  for (const std::string& t : boxes.Texts) EXPECT_NE(t.find(Photo(1)), std::string::npos) << t;
}

namespace {

// The viewer being tested and what its status line said while a photo was read; the JPEG reader
// of the codec table, wrapped: each read moves the message clock on by a second first (a read
// that takes long), records the status line at its progress, and whether it ended stopped.
TFormNewMax* ViewerRead = nullptr;
decltype(TIECodecs::JpegReadImage) ViewerRealJpeg = nullptr;
std::vector<std::string> ViewerLines;
std::vector<bool> ViewerReadsStopped;
void (*ViewerCallback)(void*, TObject*, int) = nullptr;
void ViewerProgress(void* Data, TObject* Sender, int Per) {
  ViewerCallback(Data, Sender, Per);
  if (ViewerRead != nullptr) ViewerLines.push_back(ViewerRead->Label300->Caption());
}
void ViewerJpeg(TStream* S, TStream* S2, TIEBitmap* B, const TIEReadOptions& O, TIEProgressRec& R, TIOParamsVals& P) {
  // the viewer's reads alone (not the grid's behind it)
  if (ViewerRead == nullptr || B != ViewerRead->en1->GetIEBitmap()) return ViewerRealJpeg(S, S2, B, O, R, P);
  AdvanceMessageClock(1000);
  ViewerCallback = R.Callback;
  TIEProgressRec wrapped = R;
  if (R.Callback != nullptr) wrapped.Callback = &ViewerProgress;
  ViewerRealJpeg(S, S2, B, O, wrapped, P);
  ViewerReadsStopped.push_back(R.IsAborting());
}

}  // namespace

// A photo that takes long to read shows how far it is on the status line, and a move during its
// read (a second Space waiting while the first one's photo is read) stops it at its next row: the
// viewer goes on to the photo after it at once, and a stopped read is told as nothing.
TEST_F(ViewerWindow, ALongReadShowsItsProgressAndStopsWhenThePersonMovesOn) {
  OpenShoot(3);
  {
    TImageryIO io(nullptr);
    io.IEBitmap()->Allocate(2400, 1800, ie24RGB);
    for (int y = 0; y < 1800; ++y)
      for (int x = 0; x < 2400; ++x) io.IEBitmap()->SetPixelRGB(x, y, TIERGBPixel{uint8_t(x), uint8_t(y), 90});
    io.SaveToFile(Photo(1));
    ASSERT_FALSE(io.Aborting.load());
  }
  const TIECodecs saved = IECodecs;
  ViewerRealJpeg = IECodecs.JpegReadImage;
  IECodecs.JpegReadImage = &ViewerJpeg;
  ViewerLines.clear();
  ViewerReadsStopped.clear();
  TMessageBoxes boxes;
  InViewer(0, [&](TFormNewMax* v) {
    ViewerRead = v;
    v->en2->SetFocus();
    // Space and Space again at once: the second waits while the first one's photo is read.
    for (int k = 0; k < 2; ++k) {
      InjectKey(VK_SPACE, true);
      InjectKey(VK_SPACE, false);
    }
    Application()->ProcessMessages();
    EXPECT_EQ(v->Position(), 2);
    EXPECT_EQ(v->Label300->Caption(), "3/3 IMG_0003.jpg");
    EXPECT_EQ(v->en1->GetIEBitmap()->Width(), 240);
    // Alone, the long photo is read whole, its progress shown on the way.
    ViewerLines.clear();
    Key(VK_BACK);
    Application()->ProcessMessages();
    EXPECT_EQ(v->Position(), 1);
    EXPECT_EQ(v->en1->GetIEBitmap()->Width(), 2400);
    ViewerRead = nullptr;
  });
  IECodecs = saved;
  EXPECT_TRUE(boxes.Texts.empty());
  // The viewer's reads: the long one stopped, the third, the long one whole.
  ASSERT_EQ(ViewerReadsStopped.size(), 3u);
  EXPECT_TRUE(ViewerReadsStopped[0]);
  EXPECT_FALSE(ViewerReadsStopped[1]);
  EXPECT_FALSE(ViewerReadsStopped[2]);
  bool shown = false;
  for (const std::string& line : ViewerLines) shown = shown || line.rfind("Reading IMG_0002.jpg ", 0) == 0;
  EXPECT_TRUE(shown);
}

// A genuine photo larger than the memory the program lets one file take (held at 4 MB here) is
// not told as unreadable alone: the message names its size and the limit.
TEST_F(ViewerWindow, PhotoBeyondTheMemoryLimitIsToldAsSuch) {
  OpenShoot(3);
  {
    TImageryIO io(nullptr);
    io.IEBitmap()->Allocate(2000, 1500, ie24RGB);
    io.IEBitmap()->Fill(0x808080);
    io.SaveToFile(Photo(1));
    ASSERT_FALSE(io.Aborting.load());
  }
  const TReadBudget::TLimit limit(int64_t(4) << 20);
  TMessageBoxes boxes;
  InViewer(0, [&](TFormNewMax* v) {
    v->en2->SetFocus();
    Key(VK_SPACE);
    Application()->ProcessMessages();
    EXPECT_EQ(v->Position(), 1);
    EXPECT_LE(v->en1->GetIEBitmap()->Width(), 1);
  });
  ASSERT_EQ(boxes.Texts.size(), 1u);
  EXPECT_EQ(boxes.Texts[0], "The photo \"" + Photo(1) +
                                "\" cannot be read: JPEG frame: The picture is 3.0 megapixels and needs 9 MB, more than "
                                "the 4 MB of memory the pictures of one file may take.");
}

TEST_F(ViewerWindow, SlideShowWrapsFromTheLastToTheFirst) {
  OpenShoot(3);
  InViewer(1, [&](TFormNewMax* v) {
    v->N13Click(v);
    EXPECT_TRUE(v->Timer1->Enabled());
    v->Timer1Timer(v->Timer1);
    EXPECT_EQ(v->Position(), 2);
    v->Timer1Timer(v->Timer1);
    EXPECT_EQ(v->Position(), 0);
    EXPECT_EQ(v->Label300->Caption(), "1/3 IMG_0001.jpg");
    EXPECT_EQ(v->Edit2->Text(), Photo(0));
    EXPECT_TRUE(v->Timer1->Enabled());
    v->N15Click(v);
    EXPECT_FALSE(v->Timer1->Enabled());
  });
}

TEST_F(ViewerWindow, SlideShowOfOnePhotoKeepsShowingIt) {
  OpenShoot(1);
  InViewer(0, [&](TFormNewMax* v) {
    v->Timer1Timer(v->Timer1);
    v->Timer1Timer(v->Timer1);
    EXPECT_EQ(v->Position(), 0);
    EXPECT_EQ(v->Label300->Caption(), "1/1 IMG_0001.jpg");
  });
}

TEST_F(ViewerWindow, ClosingSelectsTheLastPhotoShown) {
  OpenShoot(6);
  InViewer(1, [&](TFormNewMax* v) {
    Press(v, ' ');
    Press(v, ' ');
    Press(v, ' ');
  });
  EXPECT_EQ(GridSelectedImage(Form->ImageryMView1), 4);
  EXPECT_EQ(Form->ViewerPosition(), 4);
  EXPECT_EQ(Form->ViewerWindow(), nullptr);
}

TEST_F(ViewerWindow, BottomEdgeCallsTheCommentPanelAndSaveAddsARow) {
  OpenShoot(3);
  InViewer(1, [&](TFormNewMax* v) {
    InjectMouseMove(100, Screen()->Height() - 3);
    v->en2MouseMove(v->en2, TShiftState{}, 100, v->en2->Height() - 3);
    EXPECT_TRUE(v->Panel1->Visible());
    v->DBMemo1->SetText("Keep this one");
    v->BitBtn1Click(v->BitBtn1);
    EXPECT_FALSE(v->Panel1->Visible());
    InjectMouseMove(100, 100);
    v->en2MouseMove(v->en2, TShiftState{}, 100, 100);
    EXPECT_FALSE(v->Panel1->Visible());
  });
  EXPECT_EQ(Comments("pic"), std::vector<std::string>{"IMG_0002.jpg"});
  EXPECT_EQ(Comments("miaoshu"), std::vector<std::string>{"Keep this one"});
}

TEST_F(ViewerWindow, CommentClosedWithoutSaveIsDropped) {
  OpenShoot(3);
  InViewer(0, [&](TFormNewMax* v) {
    InjectMouseMove(100, Screen()->Height() - 1);
    v->en2MouseMove(v->en2, TShiftState{}, 100, 0);
    v->DBMemo1->SetText("not kept");
    v->Button3Click(v->Button4);
    EXPECT_FALSE(v->Panel1->Visible());
  });
  EXPECT_TRUE(Comments("pic").empty());
}

TEST_F(ViewerWindow, MenuPicksAndUnpicksThePhotoShown) {
  OpenShoot(3);
  InViewer(1, [&](TFormNewMax* v) {
    v->pp1Popup(v->pp1);
    EXPECT_TRUE(v->N7->Enabled());
    EXPECT_FALSE(v->N8->Enabled());
    v->N7Click(v->N7);
    v->N7Click(v->N7);  // a second pick adds nothing
    v->pp1Popup(v->pp1);
    EXPECT_FALSE(v->N7->Enabled());
    EXPECT_TRUE(v->N8->Enabled());
  });
  auto c = Open(Shoot + "/ImageTag.dll");
  EXPECT_EQ(Column(c.get(), "select * from pic", "fname"),
            std::vector<std::string>{"IMG_0002.jpg"});
  InViewer(1, [&](TFormNewMax* v) { v->N8Click(v->N8); });
  EXPECT_TRUE(Column(c.get(), "select * from pic", "fname").empty());
}

TEST_F(ViewerWindow, MenuHasItsItemsInOrder) {
  OpenShoot(1);
  InViewer(0, [&](TFormNewMax* v) {
    std::vector<std::string> captions;
    for (int i = 0; i < v->pp1->Items()->Count(); ++i)
      captions.push_back(v->pp1->Items()->Items(i)->Caption());
    EXPECT_EQ(captions, (std::vector<std::string>{
                            "Selected", "UnSelected", "-", "Append Production requirements", "-",
                            "Rotate Clockwise", "Rotate Counter Clockwise", "-",
                            "Mirror Horizontal", "Mirror Vertical", "-", "Crop", "-",
                            "Slide Show ", "Stop slide", "-", "Photographer Comments", "-",
                            "close"}));
    // The two mirror items are there but never shown.
    EXPECT_FALSE(v->N3->Visible());
    EXPECT_FALSE(v->N4->Visible());
    EXPECT_TRUE(v->N901->Visible());
  });
}

TEST_F(ViewerWindow, HiddenMirrorItemsSaveTheMirroredPhoto) {
  // Each generated photo has a white square in its top left quarter.
  struct {
    int Photo;
    int Item;  // 0 left-right, 1 top-bottom
    int X, Y;  // where the white square is afterwards
  } const cases[] = {{0, 0, 230, 10}, {1, 1, 10, 150}};
  OpenShoot(2, 240, 160);
  for (const auto& k : cases) {
    InViewer(k.Photo, [&](TFormNewMax* v) {
      if (k.Item == 0)
        v->N3Click(v->N3);
      else
        v->N4Click(v->N4);
    });
    TIEBitmap b;
    TImageryIO io(nullptr);
    io.AttachBitmap(&b);
    io.LoadFromFile(Photo(k.Photo));
    ASSERT_EQ(b.Width(), 240);
    auto pixel = [&b](int X, int Y) { return reinterpret_cast<TIERGBPixel*>(b.Scanline(Y))[X]; };
    EXPECT_GT(pixel(k.X, k.Y).b, 230) << k.Item;
    EXPECT_LT(pixel(10, 10).b, 100) << k.Item;
  }
}

TEST_F(ViewerWindow, MirrorThatCannotBeSavedIsToldAndLeavesThePhoto) {
  OpenShoot(1);
  const std::string before = ReadFile(Photo(0));
  TMessageBoxes boxes;
  InViewer(0, [&](TFormNewMax* v) {
    // A second name (a hard link) would keep the old picture: the save is refused.
    std::filesystem::create_hard_link(Photo(0), Root + "/second.jpg");
    v->N4Click(v->N4);
  });
  ASSERT_EQ(boxes.Texts.size(), 1u);
  EXPECT_NE(boxes.Texts[0].find("\"" + Photo(0) + "\" cannot be saved: "), std::string::npos)
      << boxes.Texts[0];
  EXPECT_NE(boxes.Texts[0].find("has other names"), std::string::npos) << boxes.Texts[0];
  EXPECT_EQ(ReadFile(Photo(0)), before);
}

TEST_F(ViewerWindow, CommentPanelHidesItsColourAndOpinionPages) {
  OpenShoot(1);
  InViewer(0, [&](TFormNewMax* v) {
    EXPECT_EQ(v->PageControl1->ActivePage(), v->TabSheet1);
    EXPECT_TRUE(v->TabSheet1->TabVisible());
    EXPECT_FALSE(v->TabSheet2->TabVisible());
    EXPECT_FALSE(v->TabSheet3->TabVisible());
    for (TTrackBar* bar : {v->TrackBar1, v->TrackBar2, v->TrackBar3, v->TrackBar4, v->TrackBar5}) {
      EXPECT_EQ(bar->Min(), -255);
      EXPECT_EQ(bar->Max(), 255);
      EXPECT_EQ(bar->Position(), 0);
    }
    // The opinion page's save keeps nothing.
    v->Memo1->SetText("lovely");
    v->Button1->Click();
    // Called at the bottom edge, the panel shows the comment page alone.
    InjectMouseMove(100, Screen()->Height() - 3);
    v->en2MouseMove(v->en2, TShiftState{}, 100, v->en2->Height() - 3);
    ASSERT_TRUE(v->Panel1->Visible());
    ExpectLooksLike(v, "viewer_comment.png");
  });
  EXPECT_TRUE(Comments("pic").empty());
}

TEST_F(ViewerWindow, ColourSlidersAdjustTheShownPictureUntilThePanelHides) {
  OpenShoot(1);  // a red ramp: no green in the picture
  InViewer(0, [&](TFormNewMax* v) {
    auto green = [v] {
      Application()->ProcessMessages();
      HBITMAP shot = RenderWindowToBitmap(v->en2->Handle());
      const TGdiSurface* s = GetBitmapSurface(shot);
      const int bytes = s->BitCount / 8;
      const int g = s->Row(s->Height / 2)[(s->Width / 2) * bytes + 1];
      DeleteObject(shot);
      return g;
    };
    TIEBitmap* picture = v->en1->GetIEBitmap();
    EXPECT_LT(green(), 20);
    v->TrackBar4->SetPosition(100);
    EXPECT_EQ(picture->ChannelOffset[1], 100);
    EXPECT_TRUE(picture->EnableChannelOffset);
    EXPECT_GT(green(), 80);
    // Brightness adds to every channel; contrast goes to the picture's contrast.
    v->TrackBar1->SetPosition(-30);
    v->TrackBar2->SetPosition(40);
    EXPECT_EQ(picture->ChannelOffset[0], -30);
    EXPECT_EQ(picture->ChannelOffset[1], 70);
    EXPECT_EQ(picture->ChannelOffset[2], -30);
    EXPECT_EQ(picture->Contrast, 40);
    // Calling the panel and leaving it puts every slider and the picture back.
    InjectMouseMove(100, Screen()->Height() - 3);
    v->en2MouseMove(v->en2, TShiftState{}, 100, v->en2->Height() - 3);
    InjectMouseMove(100, 100);
    v->en2MouseMove(v->en2, TShiftState{}, 100, 100);
    EXPECT_FALSE(v->Panel1->Visible());
    EXPECT_EQ(v->TrackBar1->Position(), 0);
    EXPECT_EQ(v->TrackBar2->Position(), 0);
    EXPECT_EQ(v->TrackBar4->Position(), 0);
    EXPECT_FALSE(picture->EnableChannelOffset);
    EXPECT_EQ(picture->Contrast, 0);
    EXPECT_LT(green(), 20);
  });
}

TEST_F(ViewerWindow, TinyAndThinPhotosAreFittedToTheScreen) {
  struct TCase {
    int W, H;
  };
  for (const TCase c : {TCase{1, 1}, TCase{2, 2}, TCase{1, 3}, TCase{3, 1}, TCase{1, 4000}, TCase{4000, 1},
                        TCase{2, 3}}) {
    OpenShoot(1, c.W, c.H);  // a red picture on the black viewer
    InViewer(0, [&](TFormNewMax* v) {
      Application()->ProcessMessages();
      HBITMAP shot = RenderWindowToBitmap(v->en2->Handle());
      const TGdiSurface* s = GetBitmapSurface(shot);
      const int bytes = s->BitCount / 8;
      int left = s->Width, top = s->Height, right = -1, bottom = -1;
      for (int y = 0; y < s->Height; ++y)
        for (int x = 0; x < s->Width; ++x)
          if (s->Row(y)[x * bytes + 2] > 60 && s->Row(y)[x * bytes + 1] < 60) {  // red, not the green status
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
          }
      DeleteObject(shot);
      // The lit rectangle is the picture fitted to the view: as large as the view allows on the
      // side that limits it, and at least one pixel on the other.
      const double zoom = std::min(v->en2->ClientWidth() / double(c.W), v->en2->ClientHeight() / double(c.H));
      ASSERT_GE(right, left) << c.W << "x" << c.H << ": nothing shown";
      EXPECT_NEAR(right - left + 1, std::max(1.0, c.W * zoom), 2.0) << c.W << "x" << c.H;
      EXPECT_NEAR(bottom - top + 1, std::max(1.0, c.H * zoom), 2.0) << c.W << "x" << c.H;
    });
    delete Form;
    Form = nullptr;
    Application()->ProcessMessages();
    std::filesystem::remove_all(Shoot);
  }
}

namespace {

// A camera's portrait photo, 160 x 240 when upright, with a white mark in its top left corner
// and a green one in its top right, stored as EXIF orientation Orientation asks (so that turning
// it by the orientation makes it upright), with or without an EXIF thumbnail.
void WriteCameraPhoto(const std::string& Path, int Orientation, bool Thumbnail) {
  TIEBitmap up;
  up.Allocate(160, 240, ie24RGB);
  for (int y = 0; y < 240; ++y) {
    auto* row = static_cast<TIERGBPixel*>(up.GetScanline(y));
    for (int x = 0; x < 160; ++x) {
      const bool top = y < 60, white = top && x < 40, green = top && x >= 120;
      row[x].r = white ? 255 : 0;
      row[x].g = white || green ? 255 : 0;
      row[x].b = white ? 255 : 120;
    }
  }
  TIEBitmap stored;
  stored.Assign(&up);
  // 6 and 8 undo each other; the other orientations are their own inverse.
  IEApplyOrientation(&stored, Orientation == 6 ? 8 : Orientation == 8 ? 6 : Orientation);
  TImageryIO io(nullptr);
  io.AttachBitmap(&stored);
  io.Params->EXIF_HasEXIFData = true;
  io.Params->EXIF_Make = "Camera";
  io.Params->SetEXIF_Orientation(Orientation);
  if (Thumbnail) {
    // Held upright, as the EXIF loader gives it; the file keeps it in the stored form.
    TIEBitmap* t = io.Params->EnsureEXIFBitmap();
    t->Allocate(80, 120, ie24RGB);
    IEResample(&up, t, rfTriangle, nullptr, nullptr);
  }
  io.SaveToFileJpeg(Path);
}

// B shows the upright portrait: white at the top left, green at the top right, blue below.
void ExpectUpright(TIEBitmap* B, const std::string& Where) {
  SCOPED_TRACE(Where);
  TIEBitmap b;
  b.Assign(B);
  b.SetPixelFormat(ie24RGB);
  const int w = b.Width(), h = b.Height();
  ASSERT_LT(w, h) << w << "x" << h;
  auto at = [&](int X, int Y) { return static_cast<TIERGBPixel*>(b.GetScanline(Y))[X]; };
  const TIERGBPixel white = at(w / 8, h / 8), green = at(w * 7 / 8, h / 8), below = at(w / 8, h * 7 / 8);
  EXPECT_GT(white.r, 180);
  EXPECT_GT(white.b, 180);
  EXPECT_GT(green.g, 180);
  EXPECT_LT(green.r, 80);
  EXPECT_LT(below.g, 80);
  EXPECT_GT(below.b, 60);
}

}  // namespace

// A camera's portrait photo of any orientation, with or without an EXIF thumbnail, is upright
// and the same in the grid (whose picture is also the picking sheet's), the viewer and the crop
// window.
TEST_F(ViewerWindow, ACameraPortraitPhotoIsUprightEverywhere) {
  Shoot = Root + "/shoots/80013578-John";
  std::filesystem::create_directories(Shoot);
  for (int o = 1; o <= 8; ++o)
    for (bool thumbnail : {true, false}) {
      const std::string name = "O" + std::to_string(o) + (thumbnail ? "T" : "N") + ".jpg";
      WriteCameraPhoto(Shoot + "/" + name, o, thumbnail);
      Names.push_back(name);
    }
  OpenShootFolder();
  ASSERT_EQ(GridImageCount(Form->ImageryMView1), 16);
  for (int i = 0; i < 16; ++i) {
    const std::string name = BareName(GridImageFileName(Form->ImageryMView1, i));
    // The grid's picture, as the picking sheet takes it.
    const std::string jpeg = GridImageAsJpeg(Form->ImageryMView1, i, 95);
    TIEBitmap grid;
    TImageryIO io(nullptr);
    io.AttachBitmap(&grid);
    TStringStream data(jpeg);
    io.LoadFromStream(&data);
    ExpectUpright(&grid, name + " in the grid");
    InViewer(i, [&](TFormNewMax* v) { ExpectUpright(v->en1->GetIEBitmap(), name + " in the viewer"); });
    GridSetSelectedImage(Form->ImageryMView1, i);
    bool cropped = false;
    Later([&] {
      auto* c = dynamic_cast<TFormcutimage*>(Form->CropWindow());
      ASSERT_NE(c, nullptr);
      cropped = true;
      ExpectUpright(c->cen1->GetIEBitmap(), name + " in the crop window");
      c->Close();
    });
    CropSelectedPhoto(Form);
    EXPECT_TRUE(cropped);
  }
}

TEST_F(ViewerWindow, RotationWritesTheTurnedPhotoAtTheChosenQuality) {
  OpenShoot(2, 240, 160);
  InViewer(0, [&](TFormNewMax* v) { v->N901Click(v->N901); });
  EXPECT_EQ(JpegSize(Photo(0)), std::make_pair(160, 240));
  InViewer(0, [&](TFormNewMax* v) { v->N1801Click(v->N1801); });
  EXPECT_EQ(JpegSize(Photo(0)), std::make_pair(240, 160));
}

TEST_F(ViewerWindow, RotationOfASidewaysPhotoWritesOrientationOne) {
  OpenShoot(2, 240, 160);
  // The first photo again, with EXIF data saying it is stored sideways (orientation 6).
  {
    TIEBitmap b;
    TImageryIO io(nullptr);
    io.AttachBitmap(&b);
    io.LoadFromFile(Photo(0));
    io.Params->EXIF_HasEXIFData = true;
    io.Params->EXIF_Make = "Test";
    io.Params->SetEXIF_Orientation(6);
    io.SaveToFileJpeg(Photo(0));
  }
  // The viewer shows it upright (160 x 240, the white mark turned to the top right corner); a
  // clockwise turn turns what is shown, and the file then holds the picture as it was seen: no
  // orientation may turn it once more.
  InViewer(0, [&](TFormNewMax* v) {
    EXPECT_EQ(v->en1->GetIEBitmap()->Width(), 160);
    v->N901Click(v->N901);
  });
  EXPECT_EQ(JpegSize(Photo(0)), std::make_pair(240, 160));
  TIEBitmap b;
  TImageryIO io(nullptr);
  io.AttachBitmap(&b);
  io.LoadFromFile(Photo(0));
  EXPECT_TRUE(io.Params->EXIF_HasEXIFData);
  EXPECT_EQ(io.Params->EXIF_Orientation, 1);
  // Clockwise: the white mark of the top right corner of what was shown is now bottom right.
  auto pixel = [&](int X, int Y) { return static_cast<TIERGBPixel*>(b.GetScanline(Y))[X]; };
  EXPECT_GT(pixel(b.Width() - 5, b.Height() - 5).g, 200);
  EXPECT_LT(pixel(5, 5).g, 200);
  EXPECT_LT(pixel(b.Width() - 5, 5).g, 200);
}

TEST_F(ViewerWindow, RotationShowsTheTurnedPhotoFittedAnew) {
  OpenShoot(2, 240, 160);
  // The fitted zoom of a W x H picture in the shown view.
  auto fitted = [](TImageryView* V, int W, int H) {
    return std::min(V->ClientWidth() * 100.0 / W, V->ClientHeight() * 100.0 / H);
  };
  InViewer(0, [&](TFormNewMax* v) {
    ASSERT_NEAR(v->en2->Zoom(), fitted(v->en2, 240, 160), 0.5);
    v->N901Click(v->N901);
    Application()->ProcessMessages();
    // The view shown is the turned picture, fitted anew.
    EXPECT_EQ(v->en2->GetIEBitmap(), v->en1->GetIEBitmap());
    EXPECT_EQ(v->en2->GetIEBitmap()->Width(), 160);
    EXPECT_NEAR(v->en2->Zoom(), fitted(v->en2, 160, 240), 0.5);
  });
}

TEST_F(ViewerWindow, RotationRefreshesTheGridsThumbnailOfThePhoto) {
  OpenShoot(2, 240, 160);
  auto* grid = static_cast<TImageryMView*>(Form->ImageryMView1);
  auto shownWidth = [&] {
    grid->Repaint();
    Application()->ProcessMessages();
    return grid->GetImageOriginalWidth(1);
  };
  ASSERT_EQ(shownWidth(), 240);
  InViewer(1, [&](TFormNewMax* v) { v->N901Click(v->N901); });
  EXPECT_EQ(JpegSize(Photo(1)), std::make_pair(160, 240));
  // The grid read the turned photo again: its cell is not left showing the old picture.
  EXPECT_EQ(shownWidth(), 160);
}

TEST_F(ViewerWindow, RotationThatCannotBeSavedIsToldAndLeavesThePhoto) {
  OpenShoot(2);
  const std::string before = ReadFile(Photo(1));
  TMessageBoxes boxes;
  InViewer(1, [&](TFormNewMax* v) {
    // The photo has a second name (a hard link), which a replaced file would leave with the
    // old picture: refused.
    std::filesystem::create_hard_link(Photo(1), Root + "/second.jpg");
    v->N901Click(v->N901);
    std::filesystem::remove(Root + "/second.jpg");
    // The photo has gone from the folder.
    std::filesystem::rename(Photo(1), Root + "/moved.jpg");
    v->N901Click(v->N901);
  });
  ASSERT_EQ(boxes.Texts.size(), 2u);
  for (const std::string& t : boxes.Texts)
    EXPECT_NE(t.find("\"" + Photo(1) + "\" cannot be saved: "), std::string::npos) << t;
  EXPECT_NE(boxes.Texts[1].find("it is no longer in the folder"), std::string::npos) << boxes.Texts[1];
  EXPECT_EQ(ReadFile(Root + "/moved.jpg"), before);
  EXPECT_FALSE(std::filesystem::exists(Photo(1)));
}

TEST_F(ViewerWindow, CropFromTheViewerShowsTheSavedPhotoAndRefreshesIt) {
  OpenShoot(3, 240, 160);
  TMessageBoxes boxes;  // answers "Tip:Do you save ?" with Yes
  int viewerWidth = 0;
  InViewer(0, [&](TFormNewMax* v) {
    Press(v, ' ');
    Later([&] {
      auto* crop = dynamic_cast<TFormcutimage*>(Form->CropWindow());
      ASSERT_NE(crop, nullptr);
      EXPECT_EQ(crop->Edit1->Text(), Photo(1));
      crop->cen1->SelectionBase = iesbBitmap;
      crop->cen1->SelectRect(0, 0, 120, 80, 0);
      crop->cen1->SelectionBase = iesbClientArea;
      crop->ImageryView1DblClick(crop->cen1);
      crop->Button2Click(crop->Button2);
    });
    v->N9Click(v->N9);
    viewerWidth = v->en1->GetIEBitmap()->Width();
    EXPECT_TRUE(v->Visible());
  });
  EXPECT_EQ(JpegSize(Photo(1)).first, viewerWidth);
  EXPECT_LT(viewerWidth, 240);
  EXPECT_EQ(boxes.Texts, std::vector<std::string>{"Tip:Do you save ?"});
}

TEST_F(ViewerWindow, KeepsItsGreenStatusLineUnderTheProgramsSkin) {
  OpenShoot(3);
  auto* skin = SkinProgramWindows(Form, apptest::SourceDir() + "/data/swskins/harbour.ssk");
  ASSERT_NE(skin, nullptr);
  InViewer(1, [&](TFormNewMax* v) {
    Application()->ProcessMessages();
    EXPECT_EQ(v->Label300->Font()->Color(), static_cast<TColor>(RGB(128, 255, 0)));
    EXPECT_EQ(v->Label300->Caption(), "2/3 IMG_0002.jpg");
    // The viewer is not one of the forms the engine skins: no window object of it.
    EXPECT_EQ(SendMessage(v->Handle(), SWM_ISSKINNED, 0, 0), 0);
  });
}

TEST_F(ViewerWindow, LooksLikeItsGoldenImage) {
  OpenShoot(3);
  AddComment("IMG_0001.jpg", "x");
  InViewer(0, [&](TFormNewMax* v) { ExpectLooksLike(v, "viewer.png"); });
}
