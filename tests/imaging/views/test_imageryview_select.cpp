// Selections of the single-image view: rectangles (also at a fixed ratio and a fixed size),
// ellipses, grips, moving, the magic wand, the selection record and the mouse gestures.
#include <cmath>
#include <utility>

#include "platform/rtl/streams.h"
#include "viewtest.h"

namespace {

using viewtest::ViewFixture;

class ImageryViewSelect : public ViewFixture {
protected:
  // Copies the outline into pairs, so that a whole selection is compared in one expectation and
  // printed when it differs.
  std::vector<std::pair<int, int>> Points() {
    std::vector<std::pair<int, int>> r;
    for (int i = 0; i < View->GetSelectionPointCount(); ++i)
      r.push_back({View->GetSelectionPoints()[i].X, View->GetSelectionPoints()[i].Y});
    return r;
  }
  // Corners run from the top left through top right and bottom right to bottom left. The
  // comparison depends on this order as well as on the values.
  static std::vector<std::pair<int, int>> Box(int x1, int y1, int x2, int y2) {
    return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
  }
};

TEST_F(ImageryViewSelect, RectangleCornersInImageCoordinates) {
  Load(200, 150);
  // With this base the arguments are image pixels; without it they are client coordinates, as
  // ClientCoordinatesFollowZoomAndOrigin shows.
  View->SelectionBase = iesbBitmap;
  View->SelectRect(10, 10, 20, 20, 0);
  EXPECT_TRUE(View->Selected());
  EXPECT_EQ(Points(), Box(10, 10, 20, 20));
  TIEMask* m = View->SelectionMask();
  EXPECT_TRUE(m->IsPointInside(10, 10));
  EXPECT_TRUE(m->IsPointInside(19, 19));
  EXPECT_FALSE(m->IsPointInside(9, 15));
  EXPECT_FALSE(m->IsPointInside(25, 15));
  EXPECT_EQ(View->SelX1(), 10);
  EXPECT_EQ(View->SelY1(), 10);
  // A degenerate rectangle changes nothing.
  View->SelectRect(30, 30, 30, 40, 0);
  EXPECT_EQ(Points(), Box(10, 10, 20, 20));
}

TEST_F(ImageryViewSelect, AFixedRatioShapesCallsToo) {
  struct Case {
    int ImageH;
    // The ratio is height over width, and the given height of 30 is ignored: a width of 100 asks
    // for 100 * 0.75 = 75 rows. These fit into 76 rows, but an image of 60 rows cuts the height to
    // 60 and the width shrinks with it to 79.
    std::vector<std::pair<int, int>> Want;
  } cases[] = {{76, {{0, 0}, {100, 0}, {100, 75}, {0, 75}}}, {60, {{0, 0}, {79, 0}, {79, 60}, {0, 60}}}};
  for (const Case& c : cases) {
    Load(200, c.ImageH);
    View->SelectionBase = iesbBitmap;
    View->SetSelectionAspectRatio(0.75);
    View->SelectRect(0, 0, 100, 30, 0);
    EXPECT_EQ(Points(), c.Want) << "image height " << c.ImageH;
    View->Deselect();
  }
}

// A ratio of zero takes the sizeable option away and a nonzero ratio puts it back, so a call that
// sets the ratio also changes the selection options.
TEST_F(ImageryViewSelect, AspectRatioTogglesSizeable) {
  View->SetSelectionAspectRatio(0);
  EXPECT_FALSE(View->SelectionOptions().Contains(iesoSizeable));
  View->SetSelectionAspectRatio(1.5);
  EXPECT_TRUE(View->SelectionOptions().Contains(iesoSizeable));
}

TEST_F(ImageryViewSelect, ClientCoordinatesFollowZoomAndOrigin) {
  View->SetScrollBars(ssNone);
  View->SetCenter(false);
  Load(400, 300);
  View->SetZoom(200);
  View->SetViewOrigin(100, 50);
  View->SelectRect(0, 0, 40, 20, 0);
  // Each client coordinate has the origin added and is then divided by the zoom of 2: x gives (0 +
  // 100) / 2 = 50 and (40 + 100) / 2 = 70, y gives (0 + 50) / 2 = 25 and (20 + 50) / 2 = 35.
  EXPECT_EQ(Points(), Box(50, 25, 70, 35));
}

TEST_F(ImageryViewSelect, DeselectAlwaysEmpties) {
  Load(100, 100);
  // Deselecting with nothing selected is allowed and leaves the same empty state as after a real
  // selection.
  View->Deselect();
  EXPECT_EQ(View->GetSelectionPointCount(), 0);
  EXPECT_TRUE(View->SelectionMask()->IsEmpty());
  View->SelectionBase = iesbBitmap;
  View->SelectRect(1, 1, 50, 50, 0);
  View->Deselect();
  EXPECT_FALSE(View->Selected());
  EXPECT_EQ(View->GetSelectionPointCount(), 0);
  EXPECT_TRUE(View->SelectionMask()->IsEmpty());
}

TEST_F(ImageryViewSelect, EllipsesHaveAtLeastFiftyPoints) {
  Load(200, 200);
  View->SetScrollBars(ssNone);
  View->SetCenter(false);
  // The second pair is a corner of the surrounding box, not the radii: 105 - 100 = 5 is the
  // horizontal radius, so the outline starts at (105, 100). So small an ellipse is raised to the
  // minimum of 50 points.
  View->SelectEllipseClient(100, 100, 105, 103, false, false);
  EXPECT_EQ(View->GetSelectionPointCount(), 50);
  const TIEPoint first = View->GetSelectionPoints()[0];
  EXPECT_EQ(first.X, 105);
  EXPECT_EQ(first.Y, 100);
  View->SelectEllipseClient(100, 100, 160, 140, false, false);
  // The vertical radius is 140 - 100 = 40, and 40 * 2 * pi = 251.3 is cut to 251 points.
  EXPECT_EQ(View->GetSelectionPointCount(), static_cast<int>(40 * 2 * 3.14159265358979));
}

TEST_F(ImageryViewSelect, DraggingTheRightEdgePastTheLeftTurnsTheGrip) {
  Load(200, 200);
  View->SelectionBase = iesbBitmap;
  View->SelectRect(50, 50, 100, 100, 0);
  // Grip 6 is the right edge. Pulled to x = 30 it passes the left edge at 50, so the old left edge
  // becomes the right one and the drag goes on with grip 5, the left edge. The y of 70 has no
  // effect, as an edge grip moves in one direction only.
  const int g = View->DragSelectionGrip(6, 30, 70, false);
  EXPECT_EQ(g, 5);
  EXPECT_EQ(Points(), Box(31, 50, 50, 100));
}

TEST_F(ImageryViewSelect, GripsAreFoundAtCornersAndEdges) {
  View->SetScrollBars(ssNone);
  View->SetCenter(false);
  Load(300, 300);
  View->SelectionBase = iesbBitmap;
  View->SelectRect(50, 50, 100, 100, 0);
  PaintNow();
  EXPECT_EQ(View->GetSelectionGrip(50, 50, false), 1);
  // A grip is also hit near its corner: (104, 96) is 4 pixels away from (100, 100) both ways and
  // still finds the bottom right grip. The interior gives 0.
  EXPECT_EQ(View->GetSelectionGrip(104, 96, false), 3);
  EXPECT_EQ(View->GetSelectionGrip(51, 75, false), 5);
  EXPECT_EQ(View->GetSelectionGrip(75, 99, false), 8);
  EXPECT_EQ(View->GetSelectionGrip(75, 75, false), 0);
  EXPECT_EQ(View->GetSelectionGrip(50, 50, true), 0) << "Shift disables grips";
}

TEST_F(ImageryViewSelect, MovingStaysInsideWithoutCutBorders) {
  Load(100, 100);
  View->SelectionBase = iesbBitmap;
  View->SelectRect(10, 10, 30, 30, 0);
  // The arguments are offsets. 10 + 200 would leave the image, so the 20 wide rectangle stops at
  // 80 to 100 with its size kept, while y simply goes from 10 to 15.
  View->MoveSelection(200, 5);
  EXPECT_EQ(Points(), Box(80, 15, 100, 35));
  EXPECT_TRUE(View->SelectionMask()->IsPointInside(99, 20));
}

TEST_F(ImageryViewSelect, TheRecordRoundTripsAndShrinksIntoASmallerImage) {
  Load(200, 200);
  View->SelectionBase = iesbBitmap;
  View->SelectRect(150, 150, 190, 180, 0);
  TMemoryStream m;
  View->SaveSelectionToStream(&m);
  Load(100, 100);
  // Saving leaves the stream at its end, so it has to be rewound before the record is read.
  m.SetPosition(0);
  View->LoadSelectionFromStream(&m, 1);
  EXPECT_TRUE(View->Selected());
  TIEMask* mask = View->SelectionMask();
  EXPECT_EQ(mask->Width, 100);
  EXPECT_EQ(mask->X2, 99) << "moved left so that it ends at the last column";
  EXPECT_EQ(mask->Y2, 99);
  // The 40 columns are kept: with the last at 99 the first is 60, a difference of 39.
  EXPECT_EQ(mask->X2 - mask->X1, 39);
  // A selection pushed and popped comes back.
  View->PushSelection();
  View->Deselect();
  View->PopSelection(true, 0);
  EXPECT_TRUE(View->Selected());
  // The pop also took the record off the stack, which held just this one.
  EXPECT_EQ(View->SavedSelectionCount(), 0);
}

// A record that claims a mask larger than the bytes that follow it is refused before the mask is
// allocated (a 60000 x 60000 mask of a byte a pixel would be 3.6 GB), and the selection stays.
TEST_F(ImageryViewSelect, ARecordClaimingAMaskBeyondItsBytesIsRefused) {
  Load(200, 200);
  View->SelectionBase = iesbBitmap;
  View->SelectRect(10, 10, 40, 40, 0);
  TMemoryStream good;
  View->SaveSelectionToStream(&good);
  // 201 is the narrowest case, claiming 201 * 201 = 40401 pixels where the image has 200 * 200 =
  // 40000. For 1 << 20 the product is 2^40, whose low 32 bits are zero, so a size computed in 32
  // bits would look empty and pass.
  for (const int32_t side : {60000, 201, 1 << 20}) {
    SCOPED_TRACE(side);
    TMemoryStream m;
    m.CopyFrom(&good, 0);  // the whole record, then the claimed size written over it
    const int32_t mw = side, mh = side;
    m.SetPosition(0);
    // The record begins with the mask's width and height, four bytes each; the rest stays as
    // saved.
    m.WriteBuffer(&mw, 4);
    m.WriteBuffer(&mh, 4);
    m.SetPosition(0);
    EXPECT_THROW(View->LoadSelectionFromStream(&m, 1), EReadError);
    EXPECT_TRUE(View->Selected());
    EXPECT_EQ(View->SelectionMask()->Width, 200) << "the mask of the selection before stays";
  }
}

TEST_F(ImageryViewSelect, MagicWandSelectsTheRegionOfOneColour) {
  View->SetScrollBars(ssNone);
  View->SetCenter(false);
  TIEBitmap b;
  b.Allocate(100, 100, ie24RGB);
  b.Fill(0xFFFFFF);
  b.FillRect(20, 20, 59, 49, 0x0000FF);
  View->GetIEBitmap()->Assign(&b);
  View->Update();
  View->SelectionBase = iesbBitmap;
  // The start point lies in the coloured rectangle, so (25, 25) is reached through equal pixels,
  // while (70, 70) is on the white around it.
  View->SelectMagicWand(30, 30, false);
  ASSERT_TRUE(View->Selected());
  TIEMask* m = View->SelectionMask();
  EXPECT_TRUE(m->IsPointInside(25, 25));
  EXPECT_FALSE(m->IsPointInside(70, 70));
  View->SelectMagicWand(-1, 5, false);  // outside: ignored
  EXPECT_TRUE(View->Selected());
}

TEST_F(ImageryViewSelect, ADragWithTheMouseSelectsARectangle) {
  View->SetScrollBars(ssNone);
  View->SetCenter(false);
  Load(400, 300);
  View->SetMouseInteract(TIEMouseInteract{miSelect});
  int changes = 0;
  View->OnSelectionChange = [&](TObject*) { ++changes; };
  PaintNow();
  Drag(20, 30, 120, 90);
  EXPECT_TRUE(View->Selected());
  EXPECT_EQ(Points(), Box(20, 30, 120, 90));
  // The whole gesture counts as one change, however far the mouse travelled.
  EXPECT_EQ(changes, 1);
  // A click without movement deselects.
  Click(300, 250);
  EXPECT_FALSE(View->Selected());
}

TEST_F(ImageryViewSelect, ADragAtAFixedRatioKeepsTheRatio) {
  View->SetScrollBars(ssNone);
  View->SetCenter(false);
  Load(400, 300);
  View->SetMouseInteract(TIEMouseInteract{miSelect});
  View->SetSelectionAspectRatio(0.5);
  PaintNow();
  Drag(10, 10, 110, 200);
  // The width leads: 110 - 10 = 100 columns at 0.5 give 50 rows, so the bottom is 60 although the
  // mouse went down to 200.
  EXPECT_EQ(Points(), Box(10, 10, 110, 60));
}

TEST_F(ImageryViewSelect, AFixedSizeSelectionSlidesAlongTheBorder) {
  View->SetScrollBars(ssNone);
  View->SetCenter(false);
  Load(400, 300);
  View->SetMouseInteract(TIEMouseInteract{miSelect});
  // Ratio zero clears the sizeable option, and the fixed width and height then set the size.
  View->SetSelectionAspectRatio(0);
  View->FixedSelectionWidth = 60;
  View->FixedSelectionHeight = 40;
  PaintNow();
  Drag(100, 100, 398, 100);
  const auto p = Points();
  ASSERT_EQ(p.size(), 4u);
  // Both end columns belong to the selection, so a width of 60 is a difference of 59. The right
  // end stops at 399, the last of 400 columns, which puts the left end at 340.
  EXPECT_EQ(p[2].first - p[0].first, 59) << "the size is kept " << p[0].first << " " << p[2].first;
  EXPECT_EQ(p[2].first, 399);
}

TEST_F(ImageryViewSelect, MouseInteractExclusions) {
  View->SetMouseInteract(TIEMouseInteract{miZoom, miScroll});
  View->SetMouseInteract(TIEMouseInteract{miZoom, miScroll, miSelect});
  // Scrolling and selecting exclude each other: adding miSelect drops miScroll, while miZoom may
  // stay.
  EXPECT_EQ(View->MouseInteract(), (TIEMouseInteract{miZoom, miSelect}));
  // Emptying the set first makes both of the next values new, so the result does not depend on
  // what was active before; the polygon then wins over zooming.
  View->SetMouseInteract(TIEMouseInteract{});
  View->SetMouseInteract(TIEMouseInteract{miSelectPolygon, miZoom});
  EXPECT_EQ(View->MouseInteract(), (TIEMouseInteract{miSelectPolygon}));
}

}  // namespace

namespace {

class ImageryViewMouse : public ImageryViewSelect {
protected:
  // Calls ViewFixture::SetUp directly, which skips nothing as long as ImageryViewSelect has no
  // SetUp of its own. Without centring and scroll bars, client and image coordinates agree at 100
  // %.
  void SetUp() override {
    ViewFixture::SetUp();
    View->SetScrollBars(ssNone);
    View->SetCenter(false);
  }
};

TEST_F(ImageryViewMouse, APolygonOfClicksEndsWithTheRightButton) {
  Load(400, 300);
  View->SetMouseInteract(TIEMouseInteract{miSelectPolygon});
  View->SetSelectionOptions(TIESelectionOptions{iesoRightButtonTerminatePolySelect});
  PaintNow();
  int changes = 0;
  View->OnSelectionChange = [&](TObject*) { ++changes; };
  Click(50, 50);
  Click(150, 50);
  Click(100, 150);
  // The count is taken after the three clicks, so only the event from ending the polygon is
  // measured.
  const int before = changes;
  Click(100, 150, 1);
  EXPECT_EQ(changes, before + 1) << "ending the polygon is a change";
  ASSERT_TRUE(View->Selected());
  // The ending click adds no point of its own.
  EXPECT_EQ(View->GetSelectionPointCount(), 3);
  EXPECT_TRUE(View->SelectionMask()->IsPointInside(100, 80));
  // (60, 140) is inside the triangle's bounding box but outside the triangle, whose left side is
  // at x = 95 in that row. This tells a polygon mask from a rectangular one.
  EXPECT_FALSE(View->SelectionMask()->IsPointInside(60, 140));
}

TEST_F(ImageryViewMouse, DraggingScrollsTheView) {
  Load(1000, 1000);
  View->SetMouseInteract(TIEMouseInteract{miScroll});
  PaintNow();
  Drag(300, 200, 200, 150);
  // The picture follows the mouse, so the origin moves the other way: 300 - 200 = 100 and 200 -
  // 150 = 50.
  EXPECT_EQ(View->ViewX(), 100);
  EXPECT_EQ(View->ViewY(), 50);
}

TEST_F(ImageryViewMouse, DraggingMovesALayer) {
  Load(300, 200);
  View->AddLayer();
  View->GetIEBitmap()->Allocate(40, 30, ie24RGB);
  View->GetIEBitmap()->Fill(0xFFFFFF);
  View->GetCurrentLayer()->Left = 50;
  View->GetCurrentLayer()->Top = 60;
  View->SetMouseInteract(TIEMouseInteract{miMoveLayers});
  View->Update();
  PaintNow();
  std::vector<int> events;
  // Hooked up only after the layer is set up, so the list holds just the events of the drag.
  View->OnLayerNotify = [&](TObject*, int, int e) { events.push_back(e); };
  // The press at (60, 70) hits the 40 x 30 layer placed at (50, 60). The drag of 30 both ways then
  // takes it to (80, 90).
  Drag(60, 70, 90, 100);
  EXPECT_EQ(View->GetCurrentLayer()->Left, 80);
  EXPECT_EQ(View->GetCurrentLayer()->Top, 90);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), 0) << "picked";
  EXPECT_EQ(events.back(), 1) << "moved";
}

}  // namespace
