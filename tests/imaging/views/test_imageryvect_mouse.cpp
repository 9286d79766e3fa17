// Editing vector objects with the mouse and keys: creating every kind by dragging, polylines
// vertex by vertex and angles point by point, click, Shift-click and rubber-band selection,
// moving and resizing by the grips (keep aspect, Ctrl constraints, the image border), vertex
// editing, the events and the undo snapshots of each step, and the in-place editors of texts and
// memos (Latin and Chinese text, per-character formats, written back and saved).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/views/ietextcontrol.h"
#include "imaging/views/imageryvect.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"

namespace {

// Shows a real form with the view on it and drives it through injected input. Helpers take image
// pixels, convert them to screen points and pump the message queue after each event, so the view
// has reacted by the time they return. The event handlers append to the vectors and the counter
// below, which the tests compare.
class VectMouseTest : public ::testing::Test {
protected:
  void SetUp() override {
    IEImagingStartup();
    // Key and button state is cleared before any window exists, so that nothing held earlier leaks
    // into this test.
    ResetInputState();
    Form = new TForm(nullptr);
    Form->SetBounds(10, 10, 700, 500);
    View = new TImageryVect(Form);
    View->SetParent(Form);
    // Without a border the client area keeps the full 400 by 300, and the 300 by 200 image fits
    // into it at 100 %, leaving the sample points reachable without scrolling.
    View->SetBorderStyle(TIEBorderStyle::bsNone);
    View->SetBounds(0, 0, 400, 300);
    Form->Show();
    TIEBitmap b;
    b.Allocate(300, 200, ie24RGB);
    b.Fill(0x808080);
    View->GetIEBitmap()->Assign(&b);
    View->Update();
    // With automatic undo each mouse edit stores a snapshot of the objects as they were before it;
    // Undone reads the newest one.
    View->ObjAutoUndo = true;
    View->ObjUndoLimit = 100;
    // A new text or memo would otherwise open its editor as soon as the drag ends, and the move
    // and resize that follow would meet the editor instead of the object.
    View->EditNewText = false;
    View->OnNewObject = [this](TObject*, int h) { NewObjects.push_back(h); };
    View->OnUserSelectObject = [this](TObject*, int h) { UserSelected.push_back(h); };
    View->OnUserDeselectObject = [this](TObject*, int h) { UserDeselected.push_back(h); };
    View->OnVectorialChanged = [this](TObject*) { ++Changes; };
    Run();
  }
  void TearDown() override {
    // A failed ASSERT leaves the test body at once, possibly with a modifier still down, so all
    // three are released here.
    for (WORD k : {VK_SHIFT, VK_CONTROL, VK_MENU}) InjectKey(k, false);
    // The form owns the view and deletes it too. Messages still queued are handled next, and the
    // imaging library is shut down last, after the windows are gone.
    delete Form;
    Application()->ProcessMessages();
    DestroyAllThreadWindows();
    IEImagingShutdown();
  }
  void Run() { Application()->ProcessMessages(); }
  void Key(WORD Vk, bool Down) {
    InjectKey(Vk, Down);
    Run();
  }
  void Press(WORD Vk) {
    Key(Vk, true);
    Key(Vk, false);
  }
  // Image pixel to screen point.
  POINT Screen(int ix, int iy) {
    // Goes from image to client to screen coordinates, so the same image pixel is hit at whatever
    // zoom the view has.
    return View->ClientToScreen(POINT{View->BitmapToScreenX(ix), View->BitmapToScreenY(iy)});
  }
  void MoveTo(int ix, int iy) {
    const POINT s = Screen(ix, iy);
    InjectMouseMove(s.x, s.y);
    Run();
  }
  void Button(int ix, int iy, bool Down) {
    const POINT s = Screen(ix, iy);
    InjectMouseButton(s.x, s.y, 0, Down);
    Run();
  }
  void Click(int ix, int iy) {
    MoveTo(ix, iy);
    Button(ix, iy, true);
    Button(ix, iy, false);
    // A later click at the same place is a click of its own, not the second of a double click.
    AdvanceMessageClock(GetDoubleClickTime() + 10);
  }
  // Both presses carry the same message time, so the second counts as a double click. Moving the
  // clock on afterwards keeps a following click from joining them.
  void DoubleClick(int ix, int iy) {
    MoveTo(ix, iy);
    Button(ix, iy, true);
    Button(ix, iy, false);
    Button(ix, iy, true);
    Button(ix, iy, false);
    AdvanceMessageClock(GetDoubleClickTime() + 10);
  }
  void Drag(int x1, int y1, int x2, int y2) {
    MoveTo(x1, y1);
    Button(x1, y1, true);
    // A stop halfway gives the view a move with the button down before the final position, as a
    // real drag would.
    MoveTo((x1 + x2) / 2, (y1 + y2) / 2);
    MoveTo(x2, y2);
    Button(x2, y2, false);
    AdvanceMessageClock(GetDoubleClickTime() + 10);
  }
  // Replaces the whole set of interactions; modes from an earlier call do not remain.
  void Mode(std::initializer_list<TIEMouseInteractVtItems> Items) {
    TIEMouseInteractVt m;
    for (auto i : Items) m += i;
    View->SetMouseInteractVt(m);
  }
  // A box-like object of the template at (x1, y1, x2, y2).
  int AddObject(TIEVObjectKind Kind, int x1, int y1, int x2, int y2) {
    // Borrows the template to build the record: kind and corners are overwritten, the record is
    // added, and both are then put back, since objects created later by mouse start from the
    // template.
    TIEVObject& t = *View->GetObjectRecord(IEV_TEMPLATE);
    const TIEVObjectKind k = t.Kind;
    const int32_t b[4] = {t.X1, t.Y1, t.X2, t.Y2};
    t.Kind = Kind;
    t.X1 = x1, t.Y1 = y1, t.X2 = x2, t.Y2 = y2;
    // A solid brush makes the inside of the shape count as a hit. It stays set on the template,
    // unlike the kind and the corners.
    t.BrushStyle = bsSolid;
    const int h = View->AddObjectRecord(t);
    t.Kind = k;
    t.X1 = b[0], t.Y1 = b[1], t.X2 = b[2], t.Y2 = b[3];
    return h;
  }
  TIERect Box(int h) {
    const TIEVObject* o = View->GetObjectRecord(h);
    // The raw corners, not put in order: a line drawn right to left has Left greater than Right.
    return TIERect{o->X1, o->Y1, o->X2, o->Y2};
  }
  // The newest undo snapshot loaded into a view of its own.
  std::unique_ptr<TImageryVect> Undone() {
    // Loads the snapshot without taking it off the stack, so the view under test is unchanged and
    // repeated calls read the same one. The caller owns the returned view, which has no parent.
    auto v = std::make_unique<TImageryVect>(nullptr);
    EXPECT_GT(View->ObjUndoCount(), 0);
    // With no snapshot the test is already marked as failed; returning the empty view avoids
    // asking for index -1.
    if (View->ObjUndoCount() == 0) return v;
    TMemoryStream* s = View->ObjUndoAt(View->ObjUndoCount() - 1);
    // The stream may stand at its end after an earlier write or read, so it is rewound before
    // loading.
    s->SetPosition(0);
    EXPECT_TRUE(v->LoadFromStreamIEV(s));
    return v;
  }

  TForm* Form = nullptr;
  TImageryVect* View = nullptr;
  std::vector<int> NewObjects, UserSelected, UserDeselected;
  int Changes = 0;
};

// Compares corner by corner, so a box with swapped corners is a different one. The creation test
// relies on this to tell a kept direction from an ordered box.
bool SameBox(const TIERect& a, const TIERect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// ---------------------------------------------------------------- creating

struct CreateCase {
  // The interaction that creates the object, paired with the kind that must come out of it.
  TIEMouseInteractVtItems Bit;
  TIEVObjectKind Kind;
};

class VectCreateTest : public VectMouseTest, public ::testing::WithParamInterface<CreateCase> {};

// One object passes through three steps, and after each the newest snapshot must hold the state
// just before it: no object, then the box before the move, then the X2 before the resize.
TEST_P(VectCreateTest, DraggingCreatesMovesAndResizesTheKindWithAnUndoSnapshotEachStep) {
  const CreateCase c = GetParam();
  View->GetObjectRecord(IEV_TEMPLATE)->BrushStyle = bsSolid;  // boxes and ellipses filled: hit inside
  Mode({c.Bit});
  // Dragged right to left and bottom to top: a line keeps its direction, the others are ordered.
  Drag(120, 90, 20, 30);
  ASSERT_EQ(View->ObjectsCount(), 1);
  const TIEVObject* o = View->GetObjectRecord(0);
  EXPECT_EQ(o->Kind, c.Kind);
  // These kinds are defined by two end points, so the order in which they were dragged has to
  // survive.
  const bool twoPoint = c.Kind == iekLINE || c.Kind == iekRULER || c.Kind == iekLINELABEL;
  EXPECT_TRUE(SameBox(Box(0), twoPoint ? TIERect{120, 90, 20, 30} : TIERect{20, 30, 120, 90}));
  EXPECT_EQ(NewObjects, std::vector<int>{0});
  ASSERT_EQ(View->SelectedObjectsCount(), 1);
  EXPECT_EQ(View->GetSelectedObject(0), 0);
  EXPECT_GT(Changes, 0);
  EXPECT_EQ(Undone()->ObjectsCount(), 0) << "undo takes the creation back";

  // Moving by the body.
  Mode({mivSelectObjects});
  const TIERect before = Box(0);
  // (70, 60) is the midpoint of the line from (120, 90) to (20, 30) and also the centre of the
  // box, so one press point serves all kinds and stays away from the grips.
  const int bx = twoPoint ? 70 : 70, by = 60;  // on the line's middle and inside the boxes
  Drag(bx, by, bx + 30, by + 20);
  TIERect moved = Box(0);
  EXPECT_TRUE(SameBox(moved, TIERect{before.Left + 30, before.Top + 20, before.Right + 30, before.Bottom + 20}))
      << moved.Left << "," << moved.Top << "," << moved.Right << "," << moved.Bottom;
  {
    auto u = Undone();
    ASSERT_EQ(u->ObjectsCount(), 1);
    EXPECT_TRUE(SameBox(TIERect{u->GetObjectRecord(0)->X1, u->GetObjectRecord(0)->Y1, u->GetObjectRecord(0)->X2,
                                u->GetObjectRecord(0)->Y2},
                        before));
  }

  // Resizing by the (X2, Y2) grip.
  Drag(moved.Right, moved.Bottom, moved.Right + 10, moved.Bottom + 5);
  const TIERect resized = Box(0);
  EXPECT_EQ(resized.Left, moved.Left);
  EXPECT_EQ(resized.Top, moved.Top);
  EXPECT_EQ(resized.Right, moved.Right + 10);
  EXPECT_EQ(resized.Bottom, moved.Bottom + 5);
  EXPECT_EQ(Undone()->GetObjectRecord(0)->X2, moved.Right);
}

// Polylines and angles are missing here because they are placed by separate clicks; they have
// tests of their own below.
INSTANTIATE_TEST_SUITE_P(EveryDraggedKind, VectCreateTest,
                         ::testing::Values(CreateCase{mivNewLine, iekLINE}, CreateCase{mivNewLineLabel, iekLINELABEL},
                                           CreateCase{mivNewRuler, iekRULER}, CreateCase{mivNewBox, iekBOX},
                                           CreateCase{mivNewEllipse, iekELLIPSE},
                                           CreateCase{mivNewBitmap, iekBITMAP}, CreateCase{mivNewText, iekTEXT},
                                           CreateCase{mivNewMemo, iekMEMO}));

TEST_F(VectMouseTest, AClickAddsTheTemplateSizedBoxUnlessClicksCreateNothing) {
  Mode({mivNewBox});
  Click(40, 50);
  ASSERT_EQ(View->ObjectsCount(), 1);
  // The box starts at the click and spans 63 pixels on each axis: 40 + 63 = 103 and 50 + 63 = 113.
  EXPECT_TRUE(SameBox(Box(0), TIERect{40, 50, 103, 113}));
  Mode({mivNewBox, mivNoClickCreate});
  Click(150, 50);
  EXPECT_EQ(View->ObjectsCount(), 1);
  EXPECT_EQ(View->ObjUndoCount(), 1) << "the snapshot of a press that changed nothing is taken back";
}

TEST_F(VectMouseTest, CtrlKeepsALineAtMultiplesOf45Degrees) {
  Mode({mivNewLine});
  Key(VK_CONTROL, true);
  // An unconstrained drag would give 100 x 40, about 22 degrees. The check accepts any horizontal,
  // vertical or diagonal result. Ctrl is held for the whole drag, release of the button included.
  Drag(20, 20, 120, 60);
  Key(VK_CONTROL, false);
  ASSERT_EQ(View->ObjectsCount(), 1);
  const TIERect b = Box(0);
  const int dx = b.Right - b.Left, dy = b.Bottom - b.Top;
  EXPECT_TRUE(dy == 0 || dx == 0 || std::abs(dx) == std::abs(dy)) << dx << " x " << dy;
}

// ---------------------------------------------------------------- selecting

TEST_F(VectMouseTest, ClickShiftClickAndRubberBandSelect) {
  const int a = AddObject(iekBOX, 10, 10, 50, 50);
  const int b = AddObject(iekBOX, 100, 10, 140, 50);
  const int c = AddObject(iekELLIPSE, 200, 100, 260, 160);
  View->MaxHitDistance = 3;  // farther than that is empty space
  Mode({mivSelectObjects});
  Click(30, 30);
  ASSERT_EQ(View->SelectedObjectsCount(), 1);
  EXPECT_EQ(View->GetSelectedObject(0), a);
  EXPECT_EQ(UserSelected, std::vector<int>{a});
  Key(VK_SHIFT, true);
  Click(120, 30);
  EXPECT_EQ(View->SelectedObjectsCount(), 2);
  Click(30, 30);  // Shift-click on a selected object deselects it
  EXPECT_EQ(View->SelectedObjectsCount(), 1);
  // Only the object that was Shift-clicked is reported; the other stays selected without an event.
  EXPECT_EQ(UserDeselected, std::vector<int>{a});
  Click(280, 20);  // Shift-click on empty space keeps the selection
  EXPECT_EQ(View->SelectedObjectsCount(), 1);
  Key(VK_SHIFT, false);
  Click(280, 20);
  EXPECT_EQ(View->SelectedObjectsCount(), 0);
  // A rubber band from empty space selects what lies wholly inside it.
  Drag(90, 5, 270, 170);
  EXPECT_EQ(View->SelectedObjectsCount(), 2);
  EXPECT_TRUE(View->IsObjectSelected(b));
  EXPECT_TRUE(View->IsObjectSelected(c));
  EXPECT_FALSE(View->IsObjectSelected(a));
}

// A press alone cannot tell a click from the start of dragging the whole group, so both objects
// stay selected while the button is down. A release without a move settles it as a click, and only
// the pressed object remains.
TEST_F(VectMouseTest, PressingASelectedObjectKeepsTheSelectionUntilTheRelease) {
  const int a = AddObject(iekBOX, 10, 10, 50, 50);
  const int b = AddObject(iekBOX, 100, 10, 140, 50);
  View->SelectObject(a);
  View->SelectObject(b);
  Mode({mivSelectObjects});
  MoveTo(120, 30);
  Button(120, 30, true);
  EXPECT_EQ(View->SelectedObjectsCount(), 2);
  Button(120, 30, false);
  ASSERT_EQ(View->SelectedObjectsCount(), 1);
  EXPECT_EQ(View->GetSelectedObject(0), b);
}

TEST_F(VectMouseTest, MaxHitDistanceCountsScreenPixels) {
  AddObject(iekBOX, 20, 20, 60, 60);
  View->SetZoom(200);
  View->MaxHitDistance = 5;
  double d = 0;
  // FindObjectAt takes image coordinates, but the limit is compared in screen pixels. At 200 % the
  // next point, 4 image pixels off, is 8 on screen and beyond the limit of 5; a miss returns
  // IEV_ALL_OBJECTS.
  EXPECT_EQ(View->FindObjectAt(62, 40, d), 0);  // 2 image pixels away: 4 screen pixels
  EXPECT_EQ(View->FindObjectAt(64, 40, d), IEV_ALL_OBJECTS);
}

// ---------------------------------------------------------------- moving and resizing

TEST_F(VectMouseTest, TheBodyStopsAtTheImageBorderUnlessObjectsMayLeaveIt) {
  // The last column of the image is 299 and the last row 199. The first drag brings the right and
  // the bottom edge exactly there, so the second has no room left on either axis.
  const int h = AddObject(iekBOX, 200, 100, 280, 180);
  View->AllowOutsideImage = false;
  Mode({mivSelectObjects});
  View->SelectObject(h);
  Drag(240, 140, 259, 159);  // 19 more would put the right edge at 299: still inside
  EXPECT_EQ(Box(h).Right, 299);
  Drag(240, 140, 270, 160);
  EXPECT_EQ(Box(h).Right, 299) << "stopped at the border";
  View->AllowOutsideImage = true;
  Drag(240, 140, 270, 150);
  EXPECT_EQ(Box(h).Right, 329);
}

TEST_F(VectMouseTest, KeepAspectHoldsTheRatioOnCornersButNotOnEdges) {
  const int h = AddObject(iekBOX, 20, 20, 120, 70);  // 100 x 50
  View->GetObjectRecord(h)->KeepAspect = true;
  View->SelectObject(h);
  Mode({mivSelectObjects});
  // The width decides: 100 grows to 140, so the height becomes 50 * 1.4 = 70, although the pointer
  // went down by only 5.
  Drag(120, 70, 160, 75);
  TIERect b = Box(h);
  EXPECT_EQ(b.Right, 160);
  EXPECT_EQ(b.Bottom, 20 + 70);  // 140 x 70
  // The box is now 20 to 90 high, which puts the grip at y = 55. An edge grip changes one side
  // only, so the height stays 70 and the ratio is given up.
  Drag(160, 55, 180, 55);        // the right edge's middle grip
  b = Box(h);
  EXPECT_EQ(b.Right, 180);
  EXPECT_EQ(b.Bottom, 90);
}

TEST_F(VectMouseTest, AnObjectThatIsNotSizeableAnswersEveryGripWithAMove) {
  const int h = AddObject(iekBOX, 20, 20, 120, 70);
  // The style leaves out the sizeable flag. The grip is still found, with number 3 for this
  // corner, but dragging it shifts all four coordinates by 10 instead of moving the corner alone.
  View->GetObjectRecord(h)->Style = ievsSelectable | ievsMoveable | ievsVisible;
  View->SelectObject(h);
  Mode({mivSelectObjects});
  int grip = 0;
  // Unlike FindObjectAt, this takes client coordinates, hence the conversion.
  EXPECT_EQ(View->FindGripAt(View->BitmapToScreenX(120), View->BitmapToScreenY(70), grip), 0);
  EXPECT_EQ(grip, 3);
  Drag(120, 70, 130, 80);
  EXPECT_TRUE(SameBox(Box(h), TIERect{30, 30, 130, 80}));
}

// ---------------------------------------------------------------- polylines and angles

TEST_F(VectMouseTest, APolylineGainsAVertexPerClickAndEndsOnADoubleClick) {
  Mode({mivNewPolyline});
  Click(20, 20);
  Click(120, 20);
  Click(120, 100);
  ASSERT_EQ(View->ObjectsCount(), 1);
  EXPECT_EQ(View->GetObjectRecord(0)->Points.size(), 3u);
  // The object is in the list from the start, but the event waits until the polyline is finished.
  EXPECT_TRUE(NewObjects.empty());
  // Its two presses add a single vertex, making four and not five, and end the polyline.
  // NewPolyline then returns -1, as none is in progress.
  DoubleClick(20, 100);
  EXPECT_EQ(NewObjects, std::vector<int>{0});
  EXPECT_EQ(View->NewPolyline(), -1);
  const TIEVObject* o = View->GetObjectRecord(0);
  EXPECT_EQ(o->Kind, iekPOLYLINE);
  EXPECT_EQ(o->Points.size(), 4u);
  EXPECT_TRUE(SameBox(Box(0), TIERect{20, 20, 120, 100}));
  EXPECT_TRUE(View->IsObjectSelected(0));
}

TEST_F(VectMouseTest, VerticesMoveAreInsertedOnSegmentsAndRemovedWithCtrl) {
  Mode({mivNewPolyline});
  Click(20, 20);
  Click(120, 20);
  DoubleClick(120, 100);
  ASSERT_EQ(View->GetObjectRecord(0)->Points.size(), 3u);
  Mode({mivEditVertices});
  ASSERT_EQ(View->SelectedObjectsCount(), 1);
  // Dragging the last vertex.
  Drag(120, 100, 140, 110);
  EXPECT_TRUE(SameBox(Box(0), TIERect{20, 20, 140, 110}));
  // The snapshot still has the vertex at its old height, so dragging a vertex can be undone like a
  // move.
  EXPECT_EQ(Undone()->GetObjectRecord(0)->Y2, 100);
  // A click on the first segment inserts a vertex there.
  Click(70, 20);
  // The new vertex lies between the first two, at index 1, and the others move up by one.
  ASSERT_EQ(View->GetObjectRecord(0)->Points.size(), 4u);
  EXPECT_EQ(View->GetObjectRecord(0)->Points[1].X, 70);
  // Ctrl-clicking vertices removes them, down to two.
  Key(VK_CONTROL, true);
  Click(70, 20);
  EXPECT_EQ(View->GetObjectRecord(0)->Points.size(), 3u);
  // After the inserted vertex, the last one goes too, leaving (20, 20) and (120, 20). The next
  // Ctrl-click hits one of these two and must be refused.
  Click(140, 110);
  EXPECT_EQ(View->GetObjectRecord(0)->Points.size(), 2u);
  Click(120, 20);
  EXPECT_EQ(View->GetObjectRecord(0)->Points.size(), 2u) << "a polyline keeps two vertices";
  Key(VK_CONTROL, false);
}

// The second press sets the vertex. From (100, 50) the arms run to (50, 100) and (150, 100), which
// are (-50, 50) and (50, 50) and therefore perpendicular. The creation event comes only with the
// third point.
TEST_F(VectMouseTest, AnAngleIsPlacedByThreePresses) {
  Mode({mivNewAngle});
  Click(50, 100);
  Click(100, 50);
  ASSERT_EQ(View->ObjectsCount(), 1);
  EXPECT_TRUE(NewObjects.empty());
  Click(150, 100);
  EXPECT_EQ(NewObjects, std::vector<int>{0});
  const TIEVObject* o = View->GetObjectRecord(0);
  EXPECT_EQ(o->Kind, iekANGLE);
  EXPECT_EQ(o->AnglePoints[1].X, 100);
  EXPECT_EQ(o->AnglePoints[2].Y, 100);
  EXPECT_NEAR(View->GetObjectAngle(0), 90.0, 0.01);
  // Its points are grips: the third moves alone.
  Mode({mivSelectObjects});
  Drag(150, 100, 150, 50);
  EXPECT_EQ(View->GetObjectRecord(0)->AnglePoints[2].Y, 50);
  EXPECT_EQ(View->GetObjectRecord(0)->AnglePoints[0].Y, 100);
}

// ---------------------------------------------------------------- in-place editing

TEST_F(VectMouseTest, ADoubleClickEditsATextInPlaceAndEnterWritesItBack) {
  const int h = AddObject(iekTEXT, 20, 20, 200, 50);
  View->GetObjectRecord(h)->Text = "old";
  Mode({mivSelectObjects});
  int activated = 0, deactivated = 0;
  View->OnActivateTextEdit = [&](TObject*) { ++activated; };
  View->OnDeactivateTextEdit = [&](TObject*) { ++deactivated; };
  // The first click selects the text and the second opens the editor over it, with its left edge
  // at the object's and the stored text loaded.
  DoubleClick(60, 30);
  ASSERT_TRUE(View->IsTextEditing());
  ASSERT_NE(View->TextEditor(), nullptr);
  EXPECT_TRUE(View->TextEditor()->Visible());
  EXPECT_EQ(View->TextEditor()->Left(), View->BitmapToScreenX(20));
  EXPECT_EQ(View->TextEditor()->GetText(), "old");
  EXPECT_EQ(activated, 1);
  // Emptied first, so the typed characters replace the old text instead of being added to it.
  View->TextEditor()->SetText("");
  InjectText("Hello 你好");
  Run();
  Key(VK_RETURN, true);
  Key(VK_RETURN, false);
  Run();
  EXPECT_FALSE(View->IsTextEditing());
  EXPECT_EQ(deactivated, 1);
  // The record takes the new text when the editor closes on Enter, and the deactivation event has
  // fired once by then.
  EXPECT_EQ(View->GetObjectRecord(h)->Text, "Hello 你好");
  // Saved and read back.
  TMemoryStream s;
  View->SaveToStreamIEV(&s);
  s.SetPosition(0);
  // A view without owner or form is enough for loading, so the comparison depends on the stream
  // alone.
  TImageryVect back(nullptr);
  ASSERT_TRUE(back.LoadFromStreamIEV(&s));
  EXPECT_EQ(back.GetObjectRecord(0)->Text, "Hello 你好");
}

TEST_F(VectMouseTest, EscInATextPutsBackTheTextBeforeTheLastChange) {
  const int h = AddObject(iekTEXT, 20, 20, 200, 50);
  View->GetObjectRecord(h)->Text = "kept";
  View->SelectObject(h);
  // The keyboard goes to the focused control, so without this F2 would not reach the view.
  View->SetFocus();
  Run();
  Key(VK_F2, true);
  Key(VK_F2, false);
  Run();
  ASSERT_TRUE(View->IsTextEditing());
  InjectText("!");
  Run();
  // The typed character lands after the stored text, so Esc has a real change to undo. In a memo
  // Esc keeps what was typed, as the tests below show.
  EXPECT_EQ(View->TextEditor()->GetText(), "kept!");
  Key(VK_ESCAPE, true);
  Key(VK_ESCAPE, false);
  Run();
  EXPECT_FALSE(View->IsTextEditing());
  EXPECT_EQ(View->GetObjectRecord(h)->Text, "kept");
}

TEST_F(VectMouseTest, AMemoIsEditedWithPerCharacterFormatsAndFollowsTheZoom) {
  View->EditNewText = true;
  View->SetScrollBars(ssNone);  // scroll bars coming with the zoom would resize the view, ending the edit
  Mode({mivNewMemo});
  Drag(20, 20, 220, 120);
  ASSERT_TRUE(View->IsTextEditing()) << "a new memo opens for editing";
  // The pointer is kept across the zoom on purpose: the checks after it expect this same editor to
  // have moved and scaled.
  TIETextControl* m = View->MemoEditor();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->Visible());
  EXPECT_EQ(m->Left(), View->BitmapToScreenX(20));
  InjectText("ab");
  Run();
  Key(VK_CONTROL, true);
  // Ctrl+B with nothing selected switches bold on for what is typed next, leaving "ab" as it was.
  Key('B', true);
  Key('B', false);
  Key(VK_CONTROL, false);
  InjectText("中文");
  Run();
  // Zooming moves and scales the editor with the object.
  View->SetZoom(200);
  Run();
  ASSERT_TRUE(View->IsTextEditing());
  EXPECT_EQ(m->Left(), View->BitmapToScreenX(20));
  // The columns of both edges belong to the object, hence the 1 added to their difference.
  EXPECT_EQ(m->Width(), View->BitmapToScreenX(220) - View->BitmapToScreenX(20) + 1);
  EXPECT_DOUBLE_EQ(m->ZoomFactor, 2.0);
  Key(VK_ESCAPE, true);
  Key(VK_ESCAPE, false);
  Run();
  EXPECT_FALSE(View->IsTextEditing());
  const TIEVObject* o = View->GetObjectRecord(0);
  ASSERT_EQ(o->Text, "ab中文");
  // MemoCharFormat runs parallel to Text, and each entry is an index into MemoFormats. Entry 0
  // belongs to "a", and entry 2 is the first after "ab".
  ASSERT_EQ(o->MemoCharFormat.size(), o->Text.size());
  const TIECharFormat& plain = o->MemoFormats[static_cast<size_t>(o->MemoCharFormat[0])];
  const TIECharFormat& bold = o->MemoFormats[static_cast<size_t>(o->MemoCharFormat[2])];
  EXPECT_EQ(plain.Style & 1, 0);
  EXPECT_EQ(bold.Style & 1, 1) << "the Chinese characters were typed bold";
  // Text typed in one format shares one index, from the first Chinese character to the end.
  EXPECT_EQ(o->MemoCharFormat[2], o->MemoCharFormat.back());
  // Saved and read back with the formats.
  TMemoryStream s;
  View->SaveToStreamIEV(&s);
  s.SetPosition(0);
  TImageryVect back(nullptr);
  ASSERT_TRUE(back.LoadFromStreamIEV(&s));
  const TIEVObject* r = back.GetObjectRecord(0);
  EXPECT_EQ(r->Text, "ab中文");
  // The indices and the format list they point into must both survive saving; the next check
  // follows the last index into the loaded list.
  EXPECT_EQ(r->MemoCharFormat, o->MemoCharFormat);
  EXPECT_EQ(r->MemoFormats[static_cast<size_t>(r->MemoCharFormat.back())].Style & 1, 1);
}

// ---------------------------------------------------------------- keys

// An extended object that records the keys handed to it.
class VectKeyTaker : public TIEVExtendedObject {
  ORV_CLASS(VectKeyTaker, TIEVExtendedObject)
public:
  // Static, so the test can read it without holding the instance. It outlives each object, so it
  // is cleared before every phase that counts on it.
  static std::vector<std::pair<int, bool>> Keys;  // character code, Shift held
  void KeyDown(int CharCode, TShiftState Shift) override { Keys.emplace_back(CharCode, Shift.Contains(ssShift)); }
};
ORV_CLASS_IMPL(VectKeyTaker, TIEVExtendedObject)
std::vector<std::pair<int, bool>> VectKeyTaker::Keys;

// The view claims arrow keys and characters; a key goes to an extended object only while it is
// the one object selected; F2 opens a memo as it opens a text, and Esc closes it with the typed
// text kept.
TEST_F(VectMouseTest, KeysReachTheOneSelectedExtendedObjectAndOpenAndCloseTheEditors) {
  // 129 is DLGC_WANTARROWS (1) plus DLGC_WANTCHARS (128).
  EXPECT_EQ(View->Perform(WM_GETDLGCODE, 0, 0), 129);
  // The class has to be registered first, because CreateExtendedObject finds it by this name.
  IEVRegisterExtendedClass("keytaker", VectKeyTaker::StaticClass());
  // Built by hand, since AddObject sets no extended object. The assertion after selecting checks
  // that the stored record carries one.
  TIEVObject x;
  x.Kind = iekEXTENDED;
  x.Style = View->GetObjectRecord(IEV_TEMPLATE)->Style;  // visible and selectable
  x.X1 = 10, x.Y1 = 10, x.X2 = 60, x.Y2 = 60;
  x.Extended.reset(View->CreateExtendedObject("keytaker"));
  ASSERT_TRUE(x.Extended);
  const int e = View->AddObjectRecord(x);
  const int box = AddObject(iekBOX, 100, 10, 150, 60);
  VectKeyTaker::Keys.clear();
  View->SelectObject(e);
  View->SetFocus();
  Run();
  ASSERT_TRUE(View->GetObjectRecord(e)->Extended);
  ASSERT_EQ(View->SelectedObjectsCount(), 1);
  ASSERT_TRUE(View->Focused());
  Key(VK_SHIFT, true);
  Press('K');
  Key(VK_SHIFT, false);
  ASSERT_FALSE(VectKeyTaker::Keys.empty());
  // Pressing Shift is itself a key press and arrives first, already with the Shift state set.
  // Checking only the first and last entries leaves open what comes between.
  EXPECT_EQ(VectKeyTaker::Keys.front(), (std::pair<int, bool>{VK_SHIFT, true}));
  EXPECT_EQ(VectKeyTaker::Keys.back(), (std::pair<int, bool>{'K', true}));
  // With a second object selected the extended object hears nothing.
  VectKeyTaker::Keys.clear();
  View->AddToSelection(box);
  ASSERT_EQ(View->SelectedObjectsCount(), 2);
  Press('K');
  EXPECT_TRUE(VectKeyTaker::Keys.empty());
  // F2 with a memo first in the selection opens the memo editor; Esc there closes it.
  View->ClearSelection();
  const int memo = AddObject(iekMEMO, 20, 80, 200, 150);
  View->GetObjectRecord(memo)->Text = "中文";
  View->SelectObject(memo);
  View->SetFocus();
  Run();
  Press(VK_F2);
  ASSERT_TRUE(View->IsTextEditing());
  ASSERT_NE(View->MemoEditor(), nullptr);
  EXPECT_TRUE(View->MemoEditor()->Visible());
  // Puts the caret at the end, so "ab" must follow the Chinese text whatever position the editor
  // opened with.
  Press(VK_END);
  InjectText("ab");
  Run();
  Press(VK_ESCAPE);
  EXPECT_FALSE(View->IsTextEditing());
  // Closing hides the editor without destroying it, so MemoEditor can still be asked.
  EXPECT_FALSE(View->MemoEditor()->Visible());
  EXPECT_EQ(View->GetObjectRecord(memo)->Text, "中文ab");
}

TEST_F(VectMouseTest, AnObjectWhoseTextIsNotEditableNeverOpens) {
  const int h = AddObject(iekTEXT, 20, 20, 200, 50);
  // The box and the double click are those that open an editor in the test above, so this flag
  // alone makes the difference.
  View->GetObjectRecord(h)->TextEditable = false;
  Mode({mivSelectObjects});
  DoubleClick(60, 30);
  EXPECT_FALSE(View->IsTextEditing());
}

}  // namespace
