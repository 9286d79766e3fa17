// The vector-object view's store: storage growth, shared bitmaps, the template, extents,
// selection, copies, object undo and the extended-class registry.
#include <cstring>
#include <string>

#include "imaging/core/imageryproc.h"
#include "platform/rtl/streams.h"
#include "vecttest.h"

namespace {

using vecttest::AddFullObject;
using vecttest::VectFixture;

class VectStoreTest : public VectFixture {};

// Capacity grows in blocks of 522 on the first object and again when the count has reached 512,
// although 10 places are still unused then. The second growth gives 2 * 522 = 1044.
TEST_F(VectStoreTest, StorageGrowsBy522WhenTheCountIsAMultipleOf512) {
  EXPECT_EQ(View->ObjectsCapacity(), 0);
  TIEVObject& t = *View->GetObjectRecord(IEV_TEMPLATE);
  t.Kind = iekBOX;
  View->AddObjectRecord(t);
  EXPECT_EQ(View->ObjectsCapacity(), 522);
  while (View->ObjectsCount() < 512) View->AddObjectRecord(t);
  EXPECT_EQ(View->ObjectsCapacity(), 522);
  View->AddObjectRecord(t);
  EXPECT_EQ(View->ObjectsCapacity(), 1044);
  EXPECT_EQ(View->DrawingOrderCount(), 513);
  // A new object goes to the end of the drawing order, so position 512 holds the 513th object,
  // whose index is 512.
  EXPECT_EQ(View->GetObjectAtDrawingOrder(512), 512);
}

TEST_F(VectStoreTest, TemplateDefaults) {
  // IEV_TEMPLATE addresses a record outside the counted objects. It carries the defaults and has a
  // bitmap of its own.
  const TIEVObject& t = *View->GetObjectRecord(IEV_TEMPLATE);
  EXPECT_EQ(t.X2, 63);
  EXPECT_EQ(t.Y2, 63);
  EXPECT_EQ(t.Transparency, 255);
  EXPECT_EQ(t.BrushStyle, bsClear);
  EXPECT_EQ(t.BrushColor, 0xFFFFFF);
  EXPECT_EQ(t.ShapeWidth, 10);
  EXPECT_EQ(t.ShapeLength, 20);
  EXPECT_EQ(t.LabelPosition, 1);
  EXPECT_EQ(t.Style, 15);
  EXPECT_EQ(t.RulerType, 2);
  EXPECT_EQ(t.CharAngle, -10);
  EXPECT_TRUE(t.MemoFixedFont);
  EXPECT_TRUE(t.TextEditable);
  EXPECT_EQ(t.AnglePoints[2].X, 50);
  ASSERT_TRUE(t.Font);
  EXPECT_STREQ(t.Font->lfFaceName, "Arial");
  EXPECT_FALSE(t.SoftShadow.Enabled);
  EXPECT_EQ(t.SoftShadow.Radius, 3.0);
  TIEBitmap* b = View->GetObjectBitmap(IEV_TEMPLATE);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width(), 64);
  EXPECT_EQ(b->PixelFormat(), ie24RGB);
  View->SetMUnit(ieuMILLIMETERS);
  // The view's measuring unit is written through to the template's ruler unit.
  EXPECT_EQ(View->GetObjectRecord(IEV_TEMPLATE)->RulerUnit, ieuMILLIMETERS);
}

TEST_F(VectStoreTest, EqualPicturesShareOneSlot) {
  TIEBitmap a, b;
  vecttest::MakePicture(a, 8, 6, 1);
  vecttest::MakePicture(b, 8, 6, 2);
  const int h1 = AddFullObject(View, iekBITMAP, 1), h2 = AddFullObject(View, iekBITMAP, 2);
  View->SetObjectBitmap(h1, &a);
  View->SetObjectBitmap(h2, &a);
  const int slot = View->GetObjectRecord(h1)->BitmapSlot;
  EXPECT_EQ(View->GetObjectRecord(h2)->BitmapSlot, slot);
  // One slot serves both objects and counts its users. Giving h2 another picture must lower the
  // count to 1 and leave the slot with h1, not replace the shared bitmap under it.
  EXPECT_EQ(View->GetSlotRefCount(slot), 2);
  View->SetObjectBitmap(h2, &b);
  EXPECT_EQ(View->GetSlotRefCount(slot), 1);
  EXPECT_NE(View->GetObjectRecord(h2)->BitmapSlot, slot);
  View->ClearObjects();
  // Only the template's bitmap is left, as slot 0.
  EXPECT_EQ(View->BitmapSlotCount(), 1);
  EXPECT_EQ(View->GetObjectRecord(IEV_TEMPLATE)->BitmapSlot, 0);
  EXPECT_NE(View->GetSlotBitmap(0), nullptr);
  // Without sharing each object gets its own copy.
  View->ShareBitmaps = false;
  // The same picture is set twice as before, so the differing slots come from the ShareBitmaps
  // switch alone.
  const int h3 = AddFullObject(View, iekBITMAP, 3), h4 = AddFullObject(View, iekBITMAP, 4);
  View->SetObjectBitmap(h3, &a);
  View->SetObjectBitmap(h4, &a);
  EXPECT_NE(View->GetObjectRecord(h3)->BitmapSlot, View->GetObjectRecord(h4)->BitmapSlot);
}

TEST_F(VectStoreTest, ObjectsExtent) {
  RECT e = View->GetObjectsExtent();
  // Without objects the extent is empty, not the template's 64 x 64 box.
  EXPECT_EQ(e.right, 0);
  EXPECT_EQ(e.bottom, 0);
  TIEVObject line;
  line.Kind = iekLINE;
  line.X1 = 10;
  line.Y1 = 20;
  line.X2 = 5;
  line.Y2 = 40;
  View->AddObjectRecord(line);
  e = View->GetObjectsExtent();
  EXPECT_EQ(e.left, 0);
  EXPECT_EQ(e.top, 0);
  // The extent is measured from the origin, not from the object's own corner, and its far edges
  // are exclusive: the larger x is 10 and the larger y is 40, giving 11 and 41.
  EXPECT_EQ(e.right, 11);
  EXPECT_EQ(e.bottom, 41);
  // Lines keep their direction, boxes are ordered.
  EXPECT_EQ(View->GetObjectRecord(0)->X2, 5);
  line.Kind = iekBOX;
  const int h = View->AddObjectRecord(line);
  // The same coordinates, 10 to 5, are swapped for a box. For a line they must stay, or its begin
  // and end shapes would change places.
  EXPECT_EQ(View->GetObjectRecord(h)->X1, 5);
  EXPECT_EQ(View->GetObjectRecord(h)->X2, 10);
}

TEST_F(VectStoreTest, SelectionFollowsTheSelectableBitAndRaisesItsEvent) {
  int events = 0;
  View->OnSelectObject = [&](TObject*) { ++events; };
  const int locked = AddFullObject(View, iekBOX, 1);
  // Assigning the visible bit alone clears the selectable one, so SelectObject() must neither
  // select the object nor raise the event.
  View->GetObjectRecord(locked)->Style = ievsVisible;
  View->SelectObject(locked);
  EXPECT_EQ(View->SelectedObjectsCount(), 0);
  EXPECT_EQ(events, 0);
  const int free = AddFullObject(View, iekBOX, 2);
  // Deselecting an object that is not selected changes nothing and therefore raises no event.
  View->DeselectObject(free);
  EXPECT_EQ(events, 0);
  View->SelectObject(IEV_LAST_ADDED);
  EXPECT_TRUE(View->IsObjectSelected(free));
  EXPECT_EQ(events, 1);
  View->DeselectObject(free);
  EXPECT_EQ(events, 2);
  // Selecting by rectangle passes over the locked object and, unlike SelectObject(), leaves the
  // event count as it was.
  View->SelectObjectsInRect(IEV_ALL_OBJECTS, 0, 0, 200, 200);
  EXPECT_EQ(View->SelectedObjectsCount(), 1);
  EXPECT_EQ(events, 2);
  // The bounds start from the image size.
  View->GetIEBitmap()->Allocate(300, 300, ie24RGB);
  View->Update();
  const RECT r = View->GetSelectionBounds();
  EXPECT_EQ(r.left, 12);
  EXPECT_EQ(r.bottom, 92);
}

TEST_F(VectStoreTest, CopiedBitmapObjectsGetTheirOwnSlot) {
  TIEBitmap a;
  vecttest::MakePicture(a, 8, 6, 5);
  const int h = AddFullObject(View, iekBITMAP, 1);
  View->SetObjectBitmap(h, &a);
  TImageryVect target(nullptr);
  const int existing = AddFullObject(&target, iekBITMAP, 2);
  // The target already holds the same picture, which makes the test meaningful: SetObjectBitmap()
  // would share its slot, but CopyObjectTo() must create a new one used by the copy alone.
  target.SetObjectBitmap(existing, &a);
  const int slotBefore = target.GetObjectRecord(existing)->BitmapSlot;
  const int c = View->CopyObjectTo(h, &target);
  const int slot = target.GetObjectRecord(c)->BitmapSlot;
  EXPECT_NE(slot, slotBefore);
  EXPECT_EQ(target.GetSlotRefCount(slot), 1);
  EXPECT_EQ(target.GetSlotRefCount(slotBefore), 1);
  EXPECT_EQ(target.GetObjectBitmap(c)->GetPixelRGB(3, 2).r, a.GetPixelRGB(3, 2).r);
  // UserData stays with the source.
  EXPECT_EQ(target.GetObjectRecord(c)->UserData, nullptr);
  // Assign copies everything and the scale.
  View->SetScaleFactor(4);
  TImageryVect copy(nullptr);
  copy.Assign(View);
  // Assign() replaces the whole content of the copy, so its count equals that of the source view.
  EXPECT_EQ(copy.ObjectsCount(), 1);
  EXPECT_EQ(copy.ScaleFactor(), 4);
}

TEST_F(VectStoreTest, ObjUndoKeepsOnlyTheNewestWithLimitOne) {
  AddFullObject(View, iekBOX, 1);
  View->SaveObjUndo();
  AddFullObject(View, iekBOX, 2);
  // With a limit of one, this snapshot pushes out the first. Loading it below gives two objects,
  // which proves that the newer one was kept.
  View->SaveObjUndo();
  ASSERT_EQ(View->ObjUndoCount(), 1);
  TImageryVect check(nullptr);
  // A snapshot is a stream in the IEV format, and it has to be rewound before it can be read.
  View->ObjUndoAt(0)->SetPosition(0);
  ASSERT_TRUE(check.LoadFromStreamIEV(View->ObjUndoAt(0)));
  EXPECT_EQ(check.ObjectsCount(), 2);
  View->ObjUndoLimit = 0;
  // A limit of 0 turns saving off without discarding what is already stored, so the earlier
  // snapshot stays until it is dropped explicitly.
  View->SaveObjUndo();
  EXPECT_EQ(View->ObjUndoCount(), 1);
  View->DropLastObjUndo();
  EXPECT_EQ(View->ObjUndoCount(), 0);
  // The automatic snapshot of ClearObjects.
  View->ObjUndoLimit = 3;
  // With automatic undo on, ClearObjects() takes a snapshot by itself; no SaveObjUndo() call is
  // needed here.
  View->ObjAutoUndo = true;
  View->ClearObjects();
  EXPECT_EQ(View->ObjUndoCount(), 1);
}

TEST_F(VectStoreTest, PolylineRefitMapsTheVerticesIntoTheBox) {
  TIEVObject p;
  p.Kind = iekPOLYLINE;
  const int h = View->AddObjectRecord(p);
  View->AddPolylinePoint(h, 0, 0);
  View->AddPolylinePoint(h, 10, 20);
  View->AddPolylinePoint(h, 10, 20);  // equal to the last: not added
  View->AddPolylinePoint(h, 4, 10);
  TIEVObject& o = *View->GetObjectRecord(h);
  EXPECT_EQ(o.Points.size(), 3u);
  // The box follows the vertices as they are added: the largest x is 10 and the largest y is 20.
  // The last point, (4, 10), lies inside and does not change it.
  EXPECT_EQ(o.X2, 10);
  EXPECT_EQ(o.Y2, 20);
  o.X1 = 100;
  o.Y1 = 100;
  o.X2 = 120;  // twice as wide
  o.Y2 = 120;
  View->RefitPolyline(o);
  EXPECT_EQ(o.X1, 100);
  EXPECT_EQ(o.X2, 120);
  // The refit keeps the box just set, while PointsBounds still ends at 10 and 20. The vertices'
  // own extent and the box are separate, here related by a factor of 2 across and 1 down.
  EXPECT_EQ(o.PointsBounds.Right, 10);
  EXPECT_EQ(o.PointsBounds.Bottom, 20);
}

// The smallest possible extended class: it adds no members, so the test below exercises just what
// the base class and the registry provide.
class VectStoreShape : public TIEVExtendedObject {
  ORV_CLASS(VectStoreShape, TIEVExtendedObject)
};
ORV_CLASS_IMPL(VectStoreShape, TIEVExtendedObject)

TEST_F(VectStoreTest, ExtendedClassesAreFoundByName) {
  IEVRegisterExtendedClass("star", VectStoreShape::StaticClass());
  EXPECT_EQ(View->CreateExtendedObject("nothing"), nullptr);
  // The caller owns the new object until it is moved into a record. It already knows its view, but
  // its handle is -1 because it is not in the store yet.
  std::unique_ptr<TIEVExtendedObject> x(View->CreateExtendedObject("star"));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->Owner, View);
  EXPECT_EQ(x->Handle(), -1);
  EXPECT_EQ(TImageryVect::GetExtendedObjectName(x.get()), "star");
  TIEVObject o;
  o.Kind = iekEXTENDED;
  o.Extended = std::move(x);
  // Value is set before the record is added, so finding 9 in the stored record shows that the
  // object's state came along with it.
  o.Extended->Value = 9;
  const int h = View->AddObjectRecord(o);
  TIEVObject& n = *View->GetObjectRecord(h);
  ASSERT_TRUE(n.Extended);
  EXPECT_EQ(n.Extended->Handle(), h);
  // Adding the record links the extended object to its stored place: it must point at the record
  // inside the view, not at the local one it was added from.
  EXPECT_EQ(n.Extended->Record, &n);
  EXPECT_EQ(n.Extended->Value, 9);
  // It survives a file round trip.
  TMemoryStream s;
  View->SaveToStreamIEV(&s);
  TImageryVect other(nullptr);
  // Saving leaves the position at the end of the stream, so it is set back before loading.
  s.SetPosition(0);
  // The second view registers nothing itself. The registry is common to all views, which lets the
  // loaded object come back as "star".
  ASSERT_TRUE(other.LoadFromStreamIEV(&s));
  ASSERT_TRUE(other.GetObjectRecord(0)->Extended);
  EXPECT_EQ(TImageryVect::GetExtendedObjectName(other.GetObjectRecord(0)->Extended.get()), "star");
}

}  // namespace

namespace {

TEST_F(VectStoreTest, AutomaticSnapshotsGoWhereTheUndoModeSays) {
  AddFullObject(View, iekBOX, 1);
  View->ObjAutoUndo = true;
  View->ObjUndoLimit = 5;
  struct Case {
    TIEVUndoMode Mode;
    int Own, Shared;
  } cases[] = {{ieumSeparated, 1, 0}, {ieumShared, 0, 1}};
  // Own is the number of snapshots expected in the view's object undo list and Shared the number
  // in the undo list of its image processor. The counts are absolute, so each round relies on the
  // previous one having taken its snapshot back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    View->ObjUndoMode = c.Mode;
    View->AutoUndoSnapshot();
    EXPECT_EQ(View->ObjUndoCount(), c.Own);
    EXPECT_EQ(View->GetProc()->GetUndoCount(), c.Shared);
    // The source can be asked for only when the shared list has an entry; it marks the snapshot as
    // one of objects, not of the image.
    if (c.Shared > 0) { EXPECT_EQ(View->GetProc()->GetUndoSource(0), ieuObject); }
    // Nothing changed: the snapshot is taken back.
    View->DropAutoUndoSnapshot();
    // Both lists are checked, because the drop has to find the snapshot in whichever list the
    // current mode put it.
    EXPECT_EQ(View->ObjUndoCount(), 0);
    EXPECT_EQ(View->GetProc()->GetUndoCount(), 0);
  }
}

}  // namespace
