// The report component tree and the dialog-page wrappers.
#include "report/core/rptclass.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/typinfo.h"
#include "platform/rtl/filer.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptdataset.h"
#include "report/core/rptres.h"
#include "report/core/rptstyles.h"
#include "report/core/rptview.h"
#include "report/core/rptxml.h"
#include "report/core/rptxmlserializer.h"

ORV_CLASS_IMPL(TrptComponent, TComponent)
ORV_CLASS_IMPL(TrptReportComponent, TrptComponent)
ORV_CLASS_IMPL(TrptDialogComponent, TrptReportComponent)
ORV_CLASS_IMPL(TrptDialogControl, TrptReportComponent)
ORV_CLASS_IMPL(TrptPage, TrptComponent)

namespace {
// A report object given as owner hands its report over as the class-library owner.
TComponent* OwnerFor(TComponent* AOwner) {
  // A component that stands in no report yields null here: the new object then has no library
  // owner and is left to its parent's FreeChildren.
  if (auto* c = rptCast<TrptComponent>(AOwner)) return c->GetReport();
  return AOwner;
}

// Whether C is a dialog page (by class name, ASCII case ignored, as ClassNameIs compares):
// the positions of the objects on it are not relative to it.
bool IsDialogPageClass(const TrptComponent* C) {
  static const char kName[] = "TrptDialogPage";
  const char* n = C->ClassType()->Name;
  // A shorter class name fails at its terminating zero, which equals no letter of kName, so the
  // loop does not read past its end. The test after the loop turns down longer names that merely
  // begin the same way.
  for (size_t i = 0; i < sizeof kName - 1; ++i) {
    char a = n[i], b = kName[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return n[sizeof kName - 1] == 0;
}

void InitFont(TFont* F) {
  F->SetName("Arial");
  F->SetPixelsPerInch(96);
  F->SetSize(10);
  F->SetColor(clBlack);
  F->SetCharset(DEFAULT_CHARSET);
}
}  // namespace

// ---- TrptComponent ----------------------------------------------------------------------------

TrptComponent::TrptComponent(TComponent* AOwner)
    : TComponent(OwnerFor(AOwner)), FFont(std::make_unique<TFont>()) {
  // The defaults are set before OnChange is connected, so they do not count as a font change and
  // FontChanged does not run for them.
  InitFont(FFont.get());
  FFont->OnChange = [this](TObject*) { FontChanged(); };
  SetParentFont(true);
  // The flag set just above finds no parent yet and copies nothing; SetParent acts on it and takes
  // over the parent's font. The given owner becomes the parent in the tree, even though the report
  // may be the library owner.
  if (auto* p = rptCast<TrptComponent>(AOwner)) SetParent(p);
}

TrptComponent::~TrptComponent() {
  // The handler holds this object's address, so it is disconnected before any part of the object
  // goes.
  FFont->OnChange = nullptr;
  FreeChildren();
  if (FParent) {
    // From the back: a parent freeing its children has them leave from there.
    auto& l = FParent->Objects;
    auto it = std::find(l.rbegin(), l.rend(), this);
    // A reverse iterator's base() points one element further on, hence the step with next. In a,
    // b, c with it at b, it.base() is c and next(it).base() is b, the element to erase.
    if (it != l.rend()) l.erase(std::next(it).base());
    FParent = nullptr;
  }
}

// Deletes the children, and through their destructors everything below them. The loop has no erase
// of its own: it ends because each child's destructor takes the child out of Objects, so a
// destructor that failed to do so would keep it running on a dead pointer.
void TrptComponent::FreeChildren() {
  if (Objects.empty()) return;
  // The children go first to last, as they are listed, each out of the list before anyone hears
  // of its removal, the list holding just the children not gone yet. Turned round once, the list
  // loses each from its back: taking each from the front moved all the others (a band of ten
  // thousand objects took seconds to free).
  std::reverse(Objects.begin(), Objects.end());
  // The whole subtree goes: the report does not tell every object it owns of each removal
  // (those that point at one of them asked to be told, and are).
  TrptReport* report = GetReport();
  if (report == this) report = nullptr;
  // FFreeingChildren is a count and not a flag because the calls nest: each child being deleted
  // runs FreeChildren for its own children and raises it again. The guard lowers it on every way
  // out.
  struct Quiet {
    TrptReport* R;
    ~Quiet() {
      if (R) --R->FFreeingChildren;
    }
  } quiet{report};
  if (report) ++report->FFreeingChildren;
  while (!Objects.empty()) delete Objects.back();
}

void TrptComponent::Publish(TPublisher<TrptComponent>&) {}

TrptComponent* TrptComponent::DesignCreate(TClass AClass, TComponent* AOwner, int Flags) {
  // Null comes back for a missing class, a class without a factory and a product that is no
  // TrptComponent, so callers have to test the result.
  if (!AClass || !AClass->Factory) return nullptr;
  auto* c = dynamic_cast<TrptComponent*>(AClass->Factory(AOwner));
  if (!c) return nullptr;
  // Set after construction, so the move and size restrictions cannot hold up what the constructors
  // place. Below, just the low 16 bits of Flags count: 0x10002 gives shape kind 2, or a diagonal
  // line.
  c->IsDesigning = true;
  // The flags pick the variant of the class: a shape's kind, a diagonal line.
  if (auto* shape = dynamic_cast<TrptShapeView*>(c)) shape->Shape = static_cast<TrptShapeKind>(Flags & 0xFFFF);
  else if (auto* line = dynamic_cast<TrptCustomLineView*>(c)) line->Diagonal = (Flags & 0xFFFF) != 0;
  return c;
}

// Deletes the given objects in their order. The roots must be non-null and distinct, and none may
// lie below another, since deleting the upper one already frees the lower. They are expected to
// share one report, as the first one's report is taken for all.
void TrptComponent::FreeObjects(const std::vector<TrptComponent*>& Roots) {
  if (Roots.empty()) return;
  // Each parent's going children move to the end of its list, the first to go last, so that
  // each leaves it from the back; the others keep their order.
  std::unordered_map<TrptComponent*, size_t> order;
  for (size_t i = 0; i < Roots.size(); ++i) order.emplace(Roots[i], i);
  std::unordered_set<TrptComponent*> parents;
  for (TrptComponent* c : Roots)
    if (c->FParent) parents.insert(c->FParent);
  for (TrptComponent* p : parents) {
    auto& l = p->Objects;
    auto going = std::stable_partition(l.begin(), l.end(), [&](TrptComponent* c) { return !order.count(c); });
    // With children a, b, c, d and roots b, d the partition gives a, c, b, d and this sort a, c,
    // d, b. Then b is deleted first, from the back, and d after it.
    std::sort(going, l.end(), [&](TrptComponent* a, TrptComponent* b) { return order[a] > order[b]; });
  }
  // Asked before the loop, as the first root no longer exists once the deleting has begun.
  TrptReport* report = Roots.front()->GetReport();
  struct Quiet {
    TrptReport* R;
    ~Quiet() {
      if (R) --R->FFreeingChildren;
    }
  } quiet{report};
  if (report) ++report->FFreeingChildren;
  for (TrptComponent* c : Roots) delete c;
}

void TrptComponent::SetParent(TrptComponent* Value) {
  // Giving the present parent again leaves the object's place in the list alone; a new parent gets
  // it at the end. A null parent just takes it out of the tree, with the font it has.
  if (Value != FParent) {
    if (FParent) {
      // From the back, where a child made last (or moved last) stands.
      auto& l = FParent->Objects;
      auto it = std::find(l.rbegin(), l.rend(), this);
      if (it != l.rend()) l.erase(std::next(it).base());
    }
    if (Value) Value->Objects.push_back(this);
  }
  FParent = Value;
  // Runs the font rule again under the new parent: an object that follows its parent copies the
  // new font, one with a font of its own keeps it.
  if (Value) SetParentFont(FParentFont);
}

void TrptComponent::SetLeft(Extended Value) {
  // The restriction binds in the designer alone, and there the call is passed over without an
  // error. A caller that needs the position has to read it back.
  if (IsDesigning && Restrictions.Contains(rfDontMove)) return;
  FLeft = Value;
}
void TrptComponent::SetTop(Extended Value) {
  if (IsDesigning && Restrictions.Contains(rfDontMove)) return;
  FTop = Value;
}
void TrptComponent::SetWidth(Extended Value) {
  if (IsDesigning && Restrictions.Contains(rfDontSize)) return;
  FWidth = Value;
}
void TrptComponent::SetHeight(Extended Value) {
  if (IsDesigning && Restrictions.Contains(rfDontSize)) return;
  FHeight = Value;
}

// Goes through the setters, so each restriction acts by itself: in the designer an object with
// rfDontMove keeps its position but still takes the new size.
void TrptComponent::SetBounds(Extended ALeft, Extended ATop, Extended AWidth, Extended AHeight) {
  SetLeft(ALeft);
  SetTop(ATop);
  SetWidth(AWidth);
  SetHeight(AHeight);
}

// Assign fires OnChange, through which the children that follow this font are updated. A font
// given here is the object's own, so it stops following its parent.
void TrptComponent::SetFont(TFont* Value) {
  FFont->Assign(Value);
  FParentFont = false;
}

void TrptComponent::SetParentFont(bool Value) {
  // SetFont clears FParentFont, so the flag has to be written after it; in the other order the
  // object would copy the font once and then stop following.
  if (Value && FParent) SetFont(FParent->Font());
  FParentFont = Value;
}

void TrptComponent::SetVisible(bool Value) { FVisible = Value; }

void TrptComponent::FontChanged() {
  // Also reached when someone edits the TFont directly, which counts as giving the object its own
  // font. When the change came from SetParentFont, that method sets the flag again afterwards.
  FParentFont = false;
  // Walks a copy, so the loop does not depend on Objects staying the same. A child's new font
  // fires its own FontChanged, which carries the change down the tree until it meets objects with
  // fonts of their own.
  for (TrptComponent* c : std::vector<TrptComponent*>(Objects))
    if (c->FParentFont) c->SetParentFont(true);
}

TrptPage* TrptComponent::GetPage() {
  for (TrptComponent* c = this; c; c = c->FParent)
    if (auto* p = rptCast<TrptPage>(c)) return p;
  return nullptr;
}

TrptReport* TrptComponent::GetReport() {
  for (TrptComponent* c = this; c; c = c->FParent)
    if (auto* r = rptCast<TrptReport>(c)) return r;
  return nullptr;
}

Extended TrptComponent::GetAbsLeft() const {
  Extended r = FLeft;
  // An object at 10 in a band at 20 on a page at 0 gives 30. On a dialog page the sum stops before
  // the page, so the result is relative to that page.
  for (TrptComponent* p = FParent; p && !IsDialogPageClass(p); p = p->FParent) r += p->FLeft;
  return r;
}

Extended TrptComponent::GetAbsTop() const {
  Extended r = FTop;
  for (TrptComponent* p = FParent; p && !IsDialogPageClass(p); p = p->FParent) r += p->FTop;
  return r;
}

// Lists everything below this component, without the component itself. The result is a reference
// to the member AllObjects, which the next call on the same component refills, so copy it if it
// must last longer.
const std::vector<TrptComponent*>& TrptComponent::GetAllObjects() {
  AllObjects.clear();
  // Children are pushed in reverse so that the first is popped first. For a (holding a1) and b the
  // stack starts as b, a; a comes off, a1 goes on top, and the order is a, a1, b.
  std::vector<TrptComponent*> stack(Objects.rbegin(), Objects.rend());
  while (!stack.empty()) {
    TrptComponent* c = stack.back();
    stack.pop_back();
    AllObjects.push_back(c);
    stack.insert(stack.end(), c->Objects.rbegin(), c->Objects.rend());
  }
  return AllObjects;
}

TrptComponent* TrptComponent::FindObject(const std::string& AName) {
  // The order of GetAllObjects (each object before its children), walked in place: every name
  // set while a report is read is looked up here, and a list made per look-up made reading
  // ten thousand objects take minutes.
  std::vector<std::pair<TrptComponent*, size_t>> path{{this, 0}};
  while (!path.empty()) {
    auto& [parent, next] = path.back();
    if (next >= parent->Objects.size()) {
      path.pop_back();
      continue;
    }
    // The position is advanced before emplace_back below, which may move the vector's elements and
    // leave parent and next pointing nowhere. Neither may be used after that call.
    TrptComponent* c = parent->Objects[next++];
    if (SameText(c->Name(), AName)) return c;
    if (!c->Objects.empty()) path.emplace_back(c, 0);
  }
  return nullptr;
}

void TrptComponent::SetName(const std::string& Value) {
  TrptReport* r = GetReport();
  // While the report is being read, the serializer answers for the names instead of a walk through
  // the tree for each one.
  TrptXMLSerializer* reading = r && r->CurrentSerializer && r->CurrentSerializer->KeepsNamesOf(r) ? r->CurrentSerializer : nullptr;
  if (!Value.empty() && r) {
    const TComponent* other = reading ? reading->NamedComponent(Value) : r->FindObject(Value);
    // Names are compared without regard to case, and the object itself is let through, so changing
    // Memo1 to MEMO1 is no duplicate.
    if (other && other != this) throw Exception(rptGet("prDupl"));
    // A name an element kept unknown holds is taken too: a save writes that element beside this.
    if (!reading && !other) {
      bool kept = false;
      rptKeptElementNames(r, [&](const std::string& N) { kept = kept || SameText(N, Value); });
      if (kept) throw Exception(rptGet("prDupl"));
    }
  }
  const std::string old = Name();
  TComponent::SetName(Value);
  // Keeps the serializer's record in step with the tree; without it later look-ups in this read
  // would go by the old name. It comes after the base call, so a name refused there is not
  // recorded.
  if (reading) reading->NameChanged(this, old, Name());
}

// Gives the stem for numbered names: FBaseName if set, otherwise the class name without its first
// "Trpt" and its first "View", or "Control" for dialog controls. TrptBarCodeView gives BarCode.
std::string TrptComponent::BaseName() const {
  if (!FBaseName.empty()) return FBaseName;
  std::string n = ClassName();
  auto drop = [&n](const std::string& part) {
    size_t p = n.find(part);
    if (p != std::string::npos) n.erase(p, part.size());
  };
  drop("Trpt");
  drop(InheritsFrom(TrptDialogControl::StaticClass()) ? "Control" : "View");
  return n;
}

void TrptComponent::MakeUniqueName() {
  TStringList names;
  // Find needs a sorted list. Duplicates are let in because several objects may have the same
  // name, such as an empty one.
  names.SetSorted(true);
  names.SetDuplicates(dupAccept);
  TrptComponent* source = GetReport();
  // Outside a report the parent's subtree is searched instead; with no parent either, the object
  // keeps the name it has.
  if (!source) source = FParent;
  if (!source) return;
  for (TrptComponent* c : source->GetAllObjects()) names.Add(c->Name());
  rptKeptElementNames(source, [&](const std::string& N) { names.Add(N); });
  std::string base = BaseName();
  int i;
  // Takes the lowest free number: with BarCode1 and BarCode3 in use the name becomes BarCode2.
  for (int n = 1;; ++n) {
    std::string candidate = base + IntToStr(n);
    if (!names.Find(candidate, i)) {
      SetName(candidate);
      return;
    }
  }
}

void TrptComponent::Clear() {
  FreeChildren();
  // The elements kept unknown were children too.
  if (Unknown) Unknown->Elements.clear();
}

namespace {

// What a read of a report file (not a state this system wrote itself) tells, read into the
// report itself: its version, and in its load log each unknown class and attribute it kept,
// named as refused values are, after a line saying that they are kept when the file is of a
// newer version. An unknown class in a file of this version is an error as well, as the format
// has it (an unknown attribute there is passed over in silence: kept, only logged).
void rptNoteFileRead(TrptComponent* Read, TrptReport* Report, const TrptXMLSerializer& S) {
  if (!Report || TrptOwnStateRead::Active() || Read != Report) return;
  const bool newer = rptVersionNewer(S.ReadVersion(), Report->Version());
  Report->FileVersion = S.ReadVersion();
  Report->LoadLog()->Clear();
  if (newer && !S.UnknownNotes().empty())
    Report->LoadLog()->Add("The file was written by version " + S.ReadVersion() + ": what this version (" +
                           Report->Version() + ") does not know is kept as it is when the report is saved");
  // Notes about classes are told from those about attributes by this opening text alone, so it has
  // to match the wording the serializer uses for them.
  const std::string unknownClass = rptGet("xrCantFindClass") + " ";
  for (const std::string& note : S.UnknownNotes()) {
    Report->LoadLog()->Add(note);
    if (!newer && note.compare(0, unknownClass.size(), unknownClass) == 0) Report->AddError(note);
  }
}

}  // namespace

// Replaces the content of this component by that of the stream. The present children are freed
// first, and the component keeps its own name whatever the stream says.
void TrptComponent::LoadFromStream(TStream* Stream) {
  std::string saved = Name();
  Clear();
  TrptReport* report = GetReport();
  TrptXMLSerializer serializer(Stream);
  serializer.RefRoot = report;
  serializer.KeepUnknown = true;
  if (report) report->CurrentSerializer = &serializer;
  // Does its work whether ReadRoot returns or throws, and is declared after the serializer so that
  // it runs while that still exists. The errors and notes must be taken over before
  // CurrentSerializer is cleared and the serializer goes.
  struct Restore {
    TrptComponent* Self;
    TrptReport* Report;
    TrptXMLSerializer* S;
    std::string Name;
    ~Restore() {
      if (Report) {
        for (int i = 0; i < S->ErrorList()->Count(); ++i) Report->AddError(S->ErrorList()->Get(i));
        rptNoteFileRead(Self, Report, *S);
        Report->CurrentSerializer = nullptr;
      }
      Self->ChangeName(Name);
    }
  } restore{this, report, &serializer, saved};
  ChangeName(std::string());
  serializer.ReadRoot(this);
}

void TrptComponent::SaveToStream(TStream* Stream, bool SaveChildren, bool SaveDefaultValues) {
  std::string saved = Name();
  struct Restore {
    TrptComponent* Self;
    std::string Name;
    ~Restore() { Self->ChangeName(Name); }
  } restore{this, saved};
  // The root is written without a name; the guard above puts it back even when writing throws.
  ChangeName(std::string());
  TrptXMLSerializer serializer(Stream);
  serializer.RefRoot = GetReport();
  serializer.SaveDefaultValues = SaveDefaultValues;
  serializer.KeepUnknown = true;
  serializer.WriteRoot(this, SaveChildren);
}

void TrptComponent::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TrptComponent*>(Source);
  if (!src) return;
  TMemoryStream m;
  // Children are left out, but default values are written, so a property at its default in the
  // source also replaces a different value here. LoadFromStream still frees the children this
  // object had.
  src->SaveToStream(&m, false, true);
  m.SetPosition(0);
  // Marks the read as one of the system's own states, so rptNoteFileRead leaves the report's file
  // version and load log alone.
  TrptOwnStateRead own;
  LoadFromStream(&m);
}

void TrptComponent::AssignWithChildren(TrptComponent* Source) {
  if (!Source) return;
  TMemoryStream m;
  Source->SaveToStream(&m, true, true);
  m.SetPosition(0);
  TrptOwnStateRead own;
  LoadFromStream(&m);
}

TrptReportState::TrptReportState(TrptReport* Report)
    : FData(std::make_unique<TMemoryStream>()), FFileName(Report->FileName), FFileVersion(Report->FileVersion) {
  // The snapshot holds the children but not the default values. The file name and version are kept
  // beside it and put back after the load in Restore.
  Report->SaveToStream(FData.get(), true, false);
}

TrptReportState::~TrptReportState() = default;

void TrptReportState::Restore(TrptReport* Report) const {
  // Rewinding first lets the same state be restored more than once.
  FData->SetPosition(0);
  {
    TrptOwnStateRead own;  // what the report keeps unknown comes back without being named again
    Report->LoadFromStream(FData.get());
  }
  Report->FileName = FFileName;
  Report->FileVersion = FFileVersion;
}

int64_t TrptReportState::Size() const { return FData->Size(); }

std::string TrptComponent::GetKindCaption() const { return ClassName(); }

namespace {
// The leading blank lets the pieces be strung together. The value is put in as it stands, so text
// that may hold a quote has to go through rptEscapeAttr first, as the font name does in Diff.
std::string Quoted(const std::string& Name, const std::string& Value) {
  return " " + Name + "=\"" + Value + "\"";
}
}  // namespace

// Writes this object's values where they differ from R, as attributes with a leading blank; R must
// not be null. Equal objects that are not bands give an empty string.
std::string TrptComponent::Diff(TrptComponent* R) {
  std::string s;
  // The left edge of an aligned view is left out, as is the width further down when it is
  // automatic. A band's top is written even when it equals the reference.
  if (!(IsView() && GetAlign() != baNone) && rptFloatDiffers(R->FLeft, FLeft))
    s += Quoted("l", FloatToStr(FLeft));
  if (IsBand() || rptFloatDiffers(R->FTop, FTop)) s += Quoted("t", FloatToStr(FTop));
  if (!HasAutoWidth() && rptFloatDiffers(R->FWidth, FWidth)) s += Quoted("w", FloatToStr(FWidth));
  if (rptFloatDiffers(R->FHeight, FHeight)) s += Quoted("h", FloatToStr(FHeight));
  if (FVisible != R->FVisible) s += Quoted("Visible", FVisible ? "1" : "0");
  // A font taken from the parent is not written out; the ParentFont attribute below tells of it
  // where the two objects differ.
  if (!FParentFont) {
    TFont* f = FFont.get();
    TFont* rf = R->FFont.get();
    if (f->Name() != rf->Name()) s += Quoted("Font.Name", rptEscapeAttr(f->Name()));
    if (f->Size() != rf->Size()) s += Quoted("Font.Size", IntToStr(f->Size()));
    if (f->Color() != rf->Color()) s += Quoted("Font.Color", IntToStr(f->Color()));
    if (f->Style().Bits() != rf->Style().Bits()) s += Quoted("Font.Style", IntToStr(f->Style().Bits()));
    if (f->Charset() != rf->Charset()) s += Quoted("Font.Charset", IntToStr(f->Charset()));
  }
  if (FParentFont != R->FParentFont) s += Quoted("ParentFont", FParentFont ? "1" : "0");
  if (Tag() != R->Tag()) s += Quoted("Tag", IntToStr(Tag()));
  return s;
}

std::string TrptComponent::FullDiff(TrptComponent* Reference) {
  TrptXMLSerializer serializer;
  serializer.RefRoot = GetReport();
  std::string text = "<" + serializer.ObjectToText(this) + "/>";
  size_t blank = text.find(' ');
  // Cuts the element down to its attributes: the 3 stands for the blank and the closing "/>". From
  // <Memo l="1"/>, 13 characters with the blank at 5, it takes 5 characters from 6 on: l="1".
  text = blank == std::string::npos ? std::string() : text.substr(blank + 1, text.size() - blank - 3);
  if (!Reference) return text;
  // The difference restates some attributes (the font, Visible, ParentFont, Tag): each is left
  // out of the whole text, so that no attribute stands twice in one element.
  const std::string diff = TrptComponent::Diff(Reference);
  std::string kept;
  for (size_t at = 0; at < text.size();) {
    while (at < text.size() && text[at] == ' ') ++at;
    // An attribute ends at the next quote, so this relies on quotes inside values being escaped.
    const size_t eq = text.find("=\"", at);
    const size_t close = eq == std::string::npos ? std::string::npos : text.find('"', eq + 2);
    if (close == std::string::npos) break;
    const std::string name = text.substr(at, eq - at);
    // The search includes the blank before the name and the quote after the equals sign, so that a
    // short name such as t is not found inside a longer one.
    if (diff.find(" " + name + "=\"") == std::string::npos) kept.append(kept.empty() ? "" : " ").append(text, at, close + 1 - at);
    at = close + 1;
  }
  return kept + diff;
}

void TrptComponent::AlignChildren() {
  std::vector<std::pair<std::string, TrptComponent*>> list;
  for (TrptComponent* c : Objects) {
    if (!c->IsView()) continue;
    char buf[64];
    // Makes a text key that sorts like the number: 5 gives "1     5.00" and 40 gives "1    40.00",
    // where the padding blank sorts before the digit. Views at zero or left of it get a leading 0
    // and come before the others.
    if (c->FLeft > 0)
      snprintf(buf, sizeof buf, "1%9.2f", static_cast<double>(c->FLeft));
    else
      snprintf(buf, sizeof buf, "0%9.2f", static_cast<double>(-c->FLeft));
    list.emplace_back(buf, c);
  }
  // Views with the same key keep their order in Objects.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return CompareText(a.first, b.first) < 0; });
  const int count = static_cast<int>(list.size());
  // Finds the nearest view in the sorted list that stands beside view i: d = 1 walks down to those
  // on the left, d = -1 up to those on the right. Null means that the parent's edge is the limit.
  auto neighbour = [&](int i, int d) -> TrptComponent* {
    TrptComponent* self = list[static_cast<size_t>(i)].second;
    for (int j = i; j >= 0 && j < count; j -= d) {
      TrptComponent* e = list[static_cast<size_t>(j)].second;
      if (e == self) continue;
      // Views that share no height are no neighbours. Touching does not count: one from 0 to 20
      // and one starting at 20 pass each other by.
      if (e->GetAbsTop() >= self->GetAbsTop() + self->FHeight) continue;
      if (self->GetAbsTop() >= e->GetAbsTop() + e->FHeight) continue;
      if (self->GetAlign() == baWidth) {
        if (d == 1 && self->FLeft < e->FLeft) continue;
        if (d == -1 && self->FLeft + self->FWidth > e->FLeft + e->FWidth) continue;
      }
      return e;
    }
    return nullptr;
  };
  // Goes from left to right, so a left neighbour has its final place before the next view is set
  // against it. Against one at 0 that is 50 wide, Left becomes 50.
  for (int i = 0; i < count; ++i) {
    TrptComponent* c = list[static_cast<size_t>(i)].second;
    if (c->GetAlign() != baLeft && c->GetAlign() != baWidth) continue;
    TrptComponent* n = neighbour(i, 1);
    c->SetLeft(n ? n->FLeft + n->FWidth : 0);
  }
  // Goes the other way for the same reason, and after the first pass because a baWidth view needs
  // its left edge settled before its width can be worked out.
  for (int i = count - 1; i >= 0; --i) {
    TrptComponent* c = list[static_cast<size_t>(i)].second;
    if (c->GetAlign() != baRight && c->GetAlign() != baWidth) continue;
    TrptComponent* n = neighbour(i, -1);
    // In a parent 200 wide with a neighbour at 150, a baRight view 30 wide moves to 120, or to 170
    // without the neighbour. A baWidth view starting at 50 becomes 100 wide, or 150.
    if (c->GetAlign() == baRight)
      c->SetLeft(n ? n->FLeft - c->FWidth : FWidth - c->FWidth);
    else
      c->SetWidth(n ? n->FLeft - c->FLeft : FWidth - c->FLeft);
  }
  // These alignments depend on the parent's size alone, not on the neighbours.
  for (TrptComponent* c : Objects) {
    if (!c->IsView()) continue;
    switch (c->GetAlign()) {
      case baCenter: c->SetLeft((FWidth - c->FWidth) / 2); break;
      case baBottom: c->SetTop(FHeight - c->FHeight); break;
      case baClient: c->SetBounds(0, 0, FWidth, FHeight); break;
      default: break;
    }
  }
}

void TrptComponent::GetChildren(const TGetChildProc& Proc, TComponent*) {
  // A report with StoreInDFM off names no children, which keeps its objects out of the form's
  // stream.
  if (auto* r = dynamic_cast<TrptReport*>(this); r && !r->StoreInDFM) return;
  for (TrptComponent* c : Objects) Proc(c);
}

// ---- TrptReportComponent ----------------------------------------------------------------------

TrptReportComponent::TrptReportComponent(TComponent* AOwner) : TrptComponent(AOwner) {}
TrptReportComponent::~TrptReportComponent() = default;

void TrptReportComponent::Publish(TPublisher<TrptReportComponent>& P) {
  P.Prop("Description", &TrptReportComponent::Description);
}

// Keeps the bounds for AfterPrint, so the two calls belong in pairs. There is room for one set: a
// second BeforePrint before AfterPrint would replace the bounds to go back to.
void TrptReportComponent::BeforePrint() {
  FSavedLeft = FLeft;
  FSavedTop = FTop;
  FSavedWidth = FWidth;
  FSavedHeight = FHeight;
}

void TrptReportComponent::AfterPrint() { SetBounds(FSavedLeft, FSavedTop, FSavedWidth, FSavedHeight); }

// ---- TrptDialogComponent ----------------------------------------------------------------------

TrptDialogComponent::TrptDialogComponent(TComponent* AOwner) : TrptReportComponent(AOwner) {
  FLeft = -10000;
  FTop = -10000;
}
TrptDialogComponent::~TrptDialogComponent() = default;

void TrptDialogComponent::DefineProperties(TFiler* Filer) {
  TrptReportComponent::DefineProperties(Filer);
  // The two old positions are offered to a filer just for components inside a report.
  if (!GetReport()) return;
  // Positions of form streams: read, never written.
  Filer->DefineProperty("pLeft", [this](TReader* R) { FLeft = R->ReadInteger(); }, nullptr, false);
  Filer->DefineProperty("pTop", [this](TReader* R) { FTop = R->ReadInteger(); }, nullptr, false);
}

// ---- TrptPage ---------------------------------------------------------------------------------

TrptPage::TrptPage(TComponent* AOwner) : TrptComponent(AOwner) {}

// ---- TrptDialogControl ------------------------------------------------------------------------

namespace {
TForm* gParentForm = nullptr;
}

// Made on first use and then shared as the host of dialog controls that have no window of their
// own to stand in.
TCustomForm* rptParentForm() {
  if (!gParentForm) gParentForm = new TForm(nullptr);
  return gParentForm;
}

TrptDialogControl::TrptDialogControl(TComponent* AOwner) : TrptReportComponent(AOwner) {}

TrptDialogControl::~TrptDialogControl() { delete FControl; }

void TrptDialogControl::Publish(TPublisher<TrptDialogControl>& P) {
  P.Prop("Left", &TrptDialogControl::Left, &TrptDialogControl::SetLeft);
  P.Prop("Top", &TrptDialogControl::Top, &TrptDialogControl::SetTop);
  P.Prop("Width", &TrptDialogControl::Width, &TrptDialogControl::SetWidth);
  P.Prop("Height", &TrptDialogControl::Height, &TrptDialogControl::SetHeight);
  P.Prop("Font", &TrptDialogControl::Font, &TrptDialogControl::SetFont)
      .Stored(&TrptDialogControl::IsFontStored);
  P.Prop("GroupIndex", &TrptDialogControl::GroupIndex).Default(0);
  P.Prop("ParentFont", &TrptDialogControl::ParentFont, &TrptDialogControl::SetParentFont).Default(true);
  P.Prop("Enabled", &TrptDialogControl::Enabled, &TrptDialogControl::SetEnabled).Default(true);
  P.Prop("Visible", &TrptDialogControl::Visible, &TrptDialogControl::SetVisible).Default(true);
}

// Takes the control over, to be deleted by the destructor, and gives it the parent, bounds and
// font, which the setters could not pass on while there was no control.
void TrptDialogControl::SetControl(TControl* AControl) {
  FControl = AControl;
  if (!FControl) return;
  // The parent does not change, so the tree stays as it is; the call is there to put the control
  // into its host window.
  SetParent(Parent());
  UpdateControlBounds();
  FControl->Font()->Assign(Font());
}

void TrptDialogControl::UpdateControlBounds() {
  if (!FControl) return;
  FControl->SetBounds(static_cast<int>(Round(FLeft)), static_cast<int>(Round(FTop)),
                      static_cast<int>(Round(FWidth)), static_cast<int>(Round(FHeight)));
}

// The control gets its bounds from the stored fields and not from Value, so a move the designer
// refuses leaves the control in place too.
void TrptDialogControl::SetLeft(Extended Value) {
  TrptReportComponent::SetLeft(Value);
  UpdateControlBounds();
}
void TrptDialogControl::SetTop(Extended Value) {
  TrptReportComponent::SetTop(Value);
  UpdateControlBounds();
}
void TrptDialogControl::SetWidth(Extended Value) {
  TrptReportComponent::SetWidth(Value);
  UpdateControlBounds();
}
void TrptDialogControl::SetHeight(Extended Value) {
  TrptReportComponent::SetHeight(Value);
  UpdateControlBounds();
}

void TrptDialogControl::SetVisible(bool Value) {
  TrptReportComponent::SetVisible(Value);
  if (FControl) FControl->SetVisible(Value);
}

void TrptDialogControl::SetParentFont(bool Value) {
  TrptReportComponent::SetParentFont(Value);
  if (FControl) FControl->Font()->Assign(Font());
}

void TrptDialogControl::FontChanged() {
  TrptReportComponent::FontChanged();
  if (FControl) FControl->Font()->Assign(Font());
}

void TrptDialogControl::SetParent(TrptComponent* Value) {
  TrptReportComponent::SetParent(Value);
  if (!FControl) return;
  // The host is the parent's own control if that is a windowed one, or the form of a dialog page;
  // in other cases, also with no parent at all, the shared form steps in.
  TWinControl* host = nullptr;
  if (auto* dc = dynamic_cast<TrptDialogControl*>(Value))
    host = dynamic_cast<TWinControl*>(dc->Control());
  else if (Value && Value->ClassNameIs("TrptDialogPage"))
    host = dynamic_cast<TWinControl*>(Value->FindComponent("Form"));  // the dialog page's form
  if (!host) host = rptParentForm();
  FControl->SetParent(host);
}

void TrptDialogControl::SetName(const std::string& Value) {
  std::string old = Name();
  // Decided before the renaming, while the caption can still be compared with the old name.
  // Renaming Button1 to OkButton changes a caption of Button1, but a caption of Close stays, as
  // does any caption during loading.
  bool follow = FControl && FControl->ControlStyle().Contains(csSetCaption) &&
                FControl->Caption() == old && !IsLoading && !ComponentState().Contains(csLoading);
  TrptReportComponent::SetName(Value);
  if (follow) FControl->SetCaption(Value);
}

bool TrptDialogControl::Enabled() const { return FControl ? FControl->Enabled() : true; }
void TrptDialogControl::SetEnabled(bool Value) {
  if (FControl) FControl->SetEnabled(Value);
}
std::string TrptDialogControl::Caption() const { return FControl ? FControl->Caption() : std::string(); }
void TrptDialogControl::SetCaption(const std::string& Value) {
  if (FControl) FControl->SetCaption(Value);
}

// Paints the control into a bitmap and copies that to its absolute position. The scales and
// offsets are not used, so the picture comes out at the control's own size.
void TrptDialogControl::Draw(TCanvas* Canvas, Extended, Extended, Extended, Extended) {
  if (!FControl) return;
  TBitmap bmp;
  bmp.SetWidth(static_cast<int>(Round(FWidth)));
  bmp.SetHeight(static_cast<int>(Round(FHeight)));
  bmp.Canvas()->Brush()->SetColor(clBtnFace);
  bmp.Canvas()->FillRect(RECT{0, 0, static_cast<int>(Round(FWidth)) + 1, static_cast<int>(Round(FHeight)) + 1});
  if (auto* wc = dynamic_cast<TWinControl*>(FControl)) {
    wc->PaintTo(bmp.Canvas(), 0, 0);
  } else {
    // A control without a window cannot use PaintTo, so it is sent the erase and paint messages
    // with the bitmap's device context as their parameter.
    HDC dc = bmp.Canvas()->Handle();
    FControl->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    FControl->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  }
  Canvas->Draw(static_cast<int>(Round(GetAbsLeft())), static_cast<int>(Round(GetAbsTop())), &bmp);
}

// ---- Unit helpers -----------------------------------------------------------------------------

std::vector<TrptDataSet*>& rptDataSetList() {
  // A static inside the function is built on the first call, so the list is ready even for code
  // that runs while other global objects are being set up.
  static std::vector<TrptDataSet*> list;
  return list;
}

// Looks a data set up by its user name, ignoring case. An empty name gives null; a missing owner
// or a name not found gives Default.
TrptDataSet* rptFindDataSet(TrptDataSet* Default, const std::string& Name, TComponent* Owner) {
  if (Name.empty()) return nullptr;
  if (!Owner) return Default;
  for (TrptDataSet* d : rptDataSetList()) {
    if (!AnsiSameText(d->UserName(), Name)) continue;
    auto* dsOwner = dynamic_cast<TrptReport*>(d->Owner());
    // When the search is for a report, data sets owned by another report are passed over. Those
    // that no report owns can be found from every report.
    if (dynamic_cast<TrptReport*>(Owner) && dsOwner && dsOwner != Owner) continue;
    return d;
  }
  return Default;
}

void rptListGlobalDataSets(TStrings* List) {
  // The entries hold plain pointers to the data sets, so the filled list is good for as long as
  // those live.
  List->Clear();
  for (TrptDataSet* d : rptDataSetList())
    if (d->Enabled && !d->UserName().empty()) List->AddObject(d->UserName(), d);
}

int rptShiftToInt(uint32_t ShiftBits) { return static_cast<int>(ShiftBits); }

// The tolerance is absolute: 10 and 10.00005 count as equal, 10 and 10.001 do not.
bool rptFloatDiffers(Extended A, Extended B) { return std::abs(B - A) > 0.0001; }
