/*
 * Keeps four process-wide registries: report object classes with their categories, component
 * editors, property editors and wizards. Registration code appends entries through the Add
 * methods, and lookups scan them linearly, so the order of registration decides which entry wins
 * when several match. Each registry is built on the first call of its accessor function, which
 * lets code in other units register during its own static initialisation. Hiding a property goes
 * through the property-editor registry too, as an entry without an editor class.
 */
#include "report/core/rptregistry.h"

#include <utility>

#include "report/core/rptpropeditors.h"

#include "platform/rtl/lists.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptclass.h"
#include "report/core/rptutils.h"

ORV_CLASS_IMPL(TrptComponentEditor, TObject)

void TrptObjectCollection::AddObjectClass(TClass ClassRef, TBitmap* ButtonBitmap, const std::string& ButtonHint,
                                          const std::string& CategoryName, int Flags, int ImageIndex) {
  // The same class may be entered again with different Flags; a null class is never treated as a
  // duplicate.
  for (const TrptObjectItem& i : FItems)
    if (ClassRef && i.ClassRef == ClassRef && i.Flags == Flags) return;
  if (ClassRef) RegisterClass(ClassRef);
  FItems.push_back({ClassRef, ButtonBitmap, ImageIndex, ButtonHint, CategoryName, Flags});
  // Dormant frees the GDI handle while keeping the image in memory, so registered buttons don't
  // hold GDI resources.
  if (ButtonBitmap) ButtonBitmap->Dormant();
}

void TrptObjectCollection::AddCategory(const std::string& Name, TBitmap* ButtonBitmap, const std::string& ButtonHint,
                                       int ImageIndex) {
  // A category is an entry with a null class, kept in the same list as the objects.
  FItems.push_back({nullptr, ButtonBitmap, ImageIndex, ButtonHint, Name, 0});
}

void TrptComponentEditorCollection::AddEditor(TClass ComponentClass, TrptComponentEditorMaker Maker) {
  FItems.emplace_back(ComponentClass, std::move(Maker));
}

TrptComponentEditor* TrptComponentEditorCollection::CreateEditorFor(TrptComponent* Component,
                                                                    TrptCustomDesigner* Designer, TPopupMenu* Menu) {
  if (!Component) return nullptr;
  int found = -1;
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].first == Component->ClassType()) {
      found = static_cast<int>(i);
      break;
    }
    // An exact class match ends the search; otherwise the last registered ancestor wins, even if
    // an earlier entry is a nearer one.
    if (Component->InheritsFrom(FItems[i].first)) found = static_cast<int>(i);
  }
  if (found < 0 || !FItems[static_cast<size_t>(found)].second) return nullptr;
  return FItems[static_cast<size_t>(found)].second(Component, Designer, Menu);
}

void TrptPropertyEditorCollection::AddEditor(PTypeInfo PropertyType, TClass ComponentClass,
                                             const std::string& PropertyName, TClass EditorClass) {
  FItems.push_back({PropertyType, ComponentClass, PropertyName, EditorClass});
}

void TrptPropertyEditorCollection::SetEventEditor(TClass EditorClass) {
  FItems.push_back({nullptr, nullptr, std::string(), EditorClass});
  // The index stays valid because entries are only appended.
  FEventEditorIndex = static_cast<int>(FItems.size()) - 1;
}

int TrptPropertyEditorCollection::FindEditor(PTypeInfo T, TObject* Obj, const std::string& Name) const {
  if (T) {
    // Report events are text properties of types named like TrptNotifyEvent.
    std::string n = LowerCase(T->Name);
    if (n.rfind("trpt", 0) == 0) {
      // The name must end at its first "event": in "trptnotifyevent" it is found at 10, and 10 + 5
      // equals the length 15.
      size_t ev = n.find("event");
      if (ev != std::string::npos && ev + 5 == n.size()) return FEventEditorIndex;
    }
  }
  int result = -1;
  for (int i = static_cast<int>(FItems.size()) - 1; i >= 0; --i) {
    const TrptPropertyEditorItem& e = FItems[static_cast<size_t>(i)];
    if (i == FEventEditorIndex) continue;
    if (!e.ComponentClass) {
      if (e.PropertyType != T) continue;
      if (e.PropertyName.empty()) result = i;  // keeps scanning: the earliest such entry wins
      else if (SameText(e.PropertyName, Name)) return i;
    } else if (Obj && Obj->InheritsFrom(e.ComponentClass) && SameText(e.PropertyName, Name)) {
      return i;
    }
  }
  return result;
}

void TrptWizardCollection::AddWizard(TClass ClassRef, TBitmap* ButtonBitmap, bool IsToolbarWizard) {
  for (const TrptWizardItem& w : FItems)
    if (w.ClassRef == ClassRef) return;
  FItems.push_back({ClassRef, ButtonBitmap, -1, IsToolbarWizard});
  if (ButtonBitmap) ButtonBitmap->Dormant();
}

void TrptWizardCollection::RemoveWizard(TClass ClassRef) {
  // Runs backwards so that erasing an entry doesn't shift those still to be checked.
  for (size_t i = FItems.size(); i-- > 0;)
    if (FItems[i].ClassRef == ClassRef) FItems.erase(FItems.begin() + static_cast<long>(i));
}

TrptObjectCollection& rptObjectRegistry() {
  static TrptObjectCollection r;
  return r;
}
TrptComponentEditorCollection& rptComponentEditorRegistry() {
  static TrptComponentEditorCollection r;
  return r;
}
TrptPropertyEditorCollection& rptPropertyEditorRegistry() {
  // The standard editors come first, so that entries registered later take precedence.
  static TrptPropertyEditorCollection* r = [] {
    static TrptPropertyEditorCollection c;
    // Takes c directly, since calling this accessor again during its own initialisation would be
    // undefined behaviour.
    rptRegisterStandardPropertyEditors(c);
    return &c;
  }();
  return *r;
}
TrptWizardCollection& rptWizardRegistry() {
  static TrptWizardCollection r;
  return r;
}

// Names is a semicolon-separated list, and spaces around each name are dropped. The null type does
// no harm, as FindEditor doesn't compare types for entries with a class.
void rptRegisterHiddenProperties(TClass AClass, const std::string& Names) {
  TStringList list;
  rptSplitText(Names, &list, ';');
  for (int i = 0; i < list.Count(); ++i)
    rptPropertyEditorRegistry().AddEditor(nullptr, AClass, Trim(list.Strings(i)), nullptr);
}
