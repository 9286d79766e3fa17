// The alignment palette of the designer window: lining up, centring, spacing and sizing the
// selected objects. The first selected object is the reference of the align and same-size
// tools; every tool ends with one SetModified, one undo step for the whole operation.
#include <algorithm>
#include <cmath>
#include <vector>

#include "report/core/rptbands.h"
#include "report/core/rptview.h"
#include "report/designer/rptdesigner.h"
#include "report/designer/rptdesignworkspace.h"

namespace {

// Objects that carry a restriction are skipped one by one, so the tool still works on the rest of
// the selection.
bool CanMove(TrptComponent* C) { return !C->Restrictions.Contains(rfDontMove); }
bool CanSize(TrptComponent* C) { return !C->Restrictions.Contains(rfDontSize); }

}  // namespace

void rptSortByPosition(std::vector<TrptComponent*>& Objects, bool Horizontal) {
  // Compared as numbers (rounded to whole pixels), so negative positions and positions of
  // five digits and more keep their order.
  std::stable_sort(Objects.begin(), Objects.end(), [Horizontal](TrptComponent* A, TrptComponent* B) {
    // Rounding makes near-equal positions tie: 9.8 and 10.2 both become 10, and the two objects
    // then stay in the order they had in the list.
    const double a = std::nearbyint(Horizontal ? A->Left() : A->Top());
    const double b = std::nearbyint(Horizontal ? B->Left() : B->Top());
    return a < b;
  });
}

// Kind: 0 lefts, 1 horizontal centres, 2 rights, 3 tops, 4 vertical centres, 5 bottoms,
// 6 same width, 7 same height.
void TrptDesignerForm::AlignObjects(int Kind) {
  if (SelectedObjects.size() < 2 || !Page) return;
  TrptComponent* r = SelectedObjects.front();
  // The page or the report can stand first in the selection; neither can serve as a reference, so
  // nothing is changed.
  if (r == Page || r == Report) return;
  for (size_t i = 1; i < SelectedObjects.size(); ++i) {
    TrptComponent* o = SelectedObjects[i];
    if (o == Page || o == Report) continue;
    if (Kind == 6 || Kind == 7) {
      if (!CanSize(o)) continue;
      if (Kind == 6) o->SetWidth(r->Width());
      else o->SetHeight(r->Height());
      continue;
    }
    if (!CanMove(o)) continue;
    switch (Kind) {
      case 0: o->SetLeft(r->Left()); break;
      // Half widths are taken from the centre line: a reference at 100 and 60 wide has its centre
      // at 130, so an object 20 wide goes to 120.
      case 1: o->SetLeft(r->Width() / 2 + r->Left() - o->Width() / 2); break;
      case 2: o->SetLeft(r->Left() + r->Width() - o->Width()); break;
      case 3:
      case 5: {
        // Tops and bottoms are compared in absolute coordinates, because objects in different
        // parents have different origins. For bottoms, a reference at 200 with height 40 gives an
        // object of height 10 the target 230.
        const double target = Kind == 3 ? r->GetAbsTop() : r->GetAbsTop() + r->Height() - o->Height();
        if (std::fabs(o->Top() - o->GetAbsTop()) < 0.0001) o->SetTop(target);
        else o->SetTop(target - o->GetAbsTop() + o->Top());
        break;
      }
      case 4: o->SetTop(r->Height() / 2 + r->Top() - o->Height() / 2); break;
      default: break;
    }
  }
  OnModifyObject(this);
}

void TrptDesignerForm::AlignLeftsBClick() { AlignObjects(0); }
void TrptDesignerForm::AlignHorzCentersBClick() { AlignObjects(1); }
void TrptDesignerForm::AlignRightsBClick() { AlignObjects(2); }
void TrptDesignerForm::AlignTopsBClick() { AlignObjects(3); }
void TrptDesignerForm::AlignVertCentersBClick() { AlignObjects(4); }
void TrptDesignerForm::AlignBottomsBClick() { AlignObjects(5); }
void TrptDesignerForm::SameWidthBClick() { AlignObjects(6); }
void TrptDesignerForm::SameHeightBClick() { AlignObjects(7); }

void TrptDesignerForm::SpaceObjects(bool Horizontal) {
  if (SelectedObjects.size() <= 2 || !Page) return;
  std::vector<TrptComponent*> list;
  for (TrptComponent* c : SelectedObjects)
    if (c != Page && c != Report) list.push_back(c);
  // Counted again without the page and the report: the two outer objects stay put, so at least one
  // must lie between them. This also keeps the divisor of the step at 2 or more.
  if (list.size() <= 2) return;
  rptSortByPosition(list, Horizontal);
  auto key = [Horizontal](TrptComponent* C) { return std::nearbyint(Horizontal ? C->Left() : C->Top()); };
  // The step runs from edge to edge and ignores object sizes: lefts of 10, 15 and 50 give 20,
  // which puts the middle one at 30. Using the sort's rounding keeps it from going negative.
  const double step = (key(list.back()) - key(list.front())) / static_cast<double>(list.size() - 1);
  for (size_t i = 1; i + 1 < list.size(); ++i) {
    TrptComponent* c = list[i];
    if (!CanMove(c)) continue;
    // The previous object already has its new position, so the steps add up; after an object that
    // may not move, counting goes on from where that one stands.
    TrptComponent* prev = list[i - 1];
    if (Horizontal) c->SetLeft(prev->Left() + step);
    else c->SetTop(prev->Top() + step);
  }
  OnModifyObject(this);
}

void TrptDesignerForm::SpaceHorzBClick() { SpaceObjects(true); }
void TrptDesignerForm::SpaceVertBClick() { SpaceObjects(false); }

void TrptDesignerForm::CenterHorzBClick() {
  if (!Page || SelectedObjects.empty()) return;
  // Stays false when no selected object qualifies, and the report is then not marked as modified.
  bool any = false;
  for (TrptComponent* c : SelectedObjects) {
    if (!dynamic_cast<TrptView*>(c) || !CanMove(c)) continue;
    // Inside a band the object is centred on the band, otherwise on the surface, whose width is
    // divided by the zoom: 1200 at scale 1.5 is 800, so an object 200 wide goes to 300.
    const double w = dynamic_cast<TrptBand*>(c->Parent()) ? c->Parent()->Width()
                                                          : Workspace->Width() / Workspace->Scale;
    c->SetLeft((w - c->Width()) * 0.5);
    any = true;
  }
  if (any) OnModifyObject(this);
}

void TrptDesignerForm::CenterVertBClick() {
  if (!Page || SelectedObjects.empty()) return;
  bool any = false;
  for (TrptComponent* c : SelectedObjects) {
    if (!dynamic_cast<TrptView*>(c) || !CanMove(c)) continue;
    // The height follows the same choice: in a band 80 high, an object 20 high gets Top 30.
    const double h = dynamic_cast<TrptBand*>(c->Parent()) ? c->Parent()->Height()
                                                          : Workspace->Height() / Workspace->Scale;
    c->SetTop((h - c->Height()) * 0.5);
    any = true;
  }
  if (any) OnModifyObject(this);
}
