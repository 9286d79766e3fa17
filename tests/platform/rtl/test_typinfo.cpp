// Published properties: registration, list order, kinds and type names, enumerations and sets,
// defaults and stored rules, generic get/set of every kind, and the class registry.
#include <gtest/gtest.h>

#include <memory>

#include "platform/rtl/component.h"
#include "platform/rtl/handletable.h"
#include "platform/rtl/typinfo.h"
#include "platform/rtl/variant.h"

namespace {

// The order of the names sets the ordinals, so tiaLeft is 0, tiaRight 1 and tiaCenter 2. The tests
// below rely on both the numbers and the spelling.
ORV_ENUM(TTiAlign, tiaLeft, tiaRight, tiaCenter)
enum TTiStyle { tisBold, tisItalic, tisUnderline, tisStrikeOut };
// Adds type information to an enumeration that was declared on its own. An element's position is
// also its bit in a TTiStyles mask, so a new element put in the middle would shift the masks the
// set tests expect.
ORV_ENUM_TYPEINFO(TTiStyle, tisBold, tisItalic, tisUnderline, tisStrikeOut)
using TTiStyles = TSet<TTiStyle>;
using TColorValue = int;

// A persistent sub-object, as a view's pen or font.
class TTiPen : public TPersistent {
  ORV_CLASS(TTiPen, TPersistent)
public:
  // Declared here and defined below, once the class registration macros have been expanded for all
  // four classes.
  static void Publish(TPublisher<TTiPen>& P);
  int Width = 1;
  TColorValue Color = 0;
  // Copies the fields one by one, so a field added to the pen must be copied here too, or writing
  // a Pen property would lose it. A null source fails the cast like a foreign class does and goes
  // to the inherited Assign.
  void Assign(TPersistent* Source) override {
    if (auto* p = dynamic_cast<TTiPen*>(Source)) {
      Width = p->Width;
      Color = p->Color;
      return;
    }
    TPersistent::Assign(Source);
  }
};

// A component with properties of many kinds, reached in different ways: plain fields, getter and
// setter pairs, and a getter alone. Many fields are public so that a test can check a generic
// write against the field itself, without going through the property functions again.
class TTiBase : public TComponent {
  ORV_CLASS(TTiBase, TComponent)
public:
  // The pen must exist from the start because SetPen assigns into it without a null check, and
  // nothing replaces it later.
  explicit TTiBase(TComponent* AOwner) : TComponent(AOwner), FPen(std::make_unique<TTiPen>()) {}
  static void Publish(TPublisher<TTiBase>& P);

  double Left() const { return FLeft; }
  void SetLeft(double V) { FLeft = V; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& V) { FCaption = V; }
  TTiPen* Pen() const { return FPen.get(); }
  // Copies the values of V into the pen this object owns and does not keep the pointer. The
  // caller's pen stays the caller's, and Pen() returns the same object before and after.
  void SetPen(TTiPen* V) { FPen->Assign(V); }
  TComponent* Link() const { return FLink; }
  // Unlike SetPen this keeps the pointer itself and does not own it, so the target has to outlive
  // its use here.
  void SetLink(TComponent* V) { FLink = V; }
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent V) {
    FOnChange = std::move(V);
    // Counts the calls, which lets a test tell a write through the setter from one that reached
    // the field directly.
    ++OnChangeSets;
  }
  int OnChangeSets = 0;
  int Count() const { return 42; }
  // Only the exact text "default" answers no. An empty caption answers yes, which is why a fresh
  // object reports Caption as stored although its value counts as default.
  bool IsCaptionStored() const { return FCaption != "default"; }

  TNotifyEvent OnClick;
  // Holds the handler's name beside the handler, since a std::function cannot tell what it was
  // called.
  std::string OnClickName;
  std::function<void(TObject*, int&)> OnKey;

  TTiAlign FAlign = tiaLeft;
  bool FVisible = true;
  TTiStyles FStyle;
  int64_t FBig = 0;
  char FLetter = 'a';
  char16_t FWide = u'a';
  Variant FData;
  std::string FEvent;  // a report-style event: the handler's name as text

private:
  double FLeft = 0;
  std::string FCaption;
  std::unique_ptr<TTiPen> FPen;
  TComponent* FLink = nullptr;
  TNotifyEvent FOnChange;

public:
  // An ordinary string holding UTF-8. It becomes a wide string property only through the type
  // information given in Publish.
  std::string FWideCaption;
};

class TTiDerived : public TTiBase {
  ORV_CLASS(TTiDerived, TTiBase)
public:
  using TTiBase::TTiBase;
  static void Publish(TPublisher<TTiDerived>& P);
  // Starts at 7, the default that Publish declares. The two are written separately and must be
  // changed together.
  int FExtra = 7;
};

// Publishes nothing itself: inherits its parent's list unchanged.
class TTiPlain : public TTiDerived {
  ORV_CLASS(TTiPlain, TTiDerived)
public:
  using TTiDerived::TTiDerived;
};

ORV_CLASS_IMPL(TTiPen, TPersistent)
ORV_CLASS_IMPL(TTiBase, TComponent)
ORV_CLASS_IMPL(TTiDerived, TTiBase)
ORV_CLASS_IMPL(TTiPlain, TTiDerived)

void TTiPen::Publish(TPublisher<TTiPen>& P) {
  P.Prop("Width", &TTiPen::Width).Default(1);
  // The field is a plain int. Type gives the property a type name of its own, so code that looks
  // up by type information can tell a colour from a number.
  P.Prop("Color", &TTiPen::Color).Type("TColor");
}

// The order of the calls is the order of the property list, after the Name and Tag that come from
// TComponent. The list test spells out that order, so a new property has to be added there as
// well.
void TTiBase::Publish(TPublisher<TTiBase>& P) {
  P.Prop("Left", &TTiBase::Left, &TTiBase::SetLeft);
  // Stored takes a member function here, so the answer depends on the object's current caption and
  // is worked out for each query.
  P.Prop("Caption", &TTiBase::Caption, &TTiBase::SetCaption).Stored(&TTiBase::IsCaptionStored);
  P.Prop("Align", &TTiBase::FAlign).Default(tiaLeft);
  P.Prop("Visible", &TTiBase::FVisible).Default(true);
  P.Prop("Style", &TTiBase::FStyle).Type("TTiStyles").Default(TTiStyles{});
  P.Prop("Pen", &TTiBase::Pen, &TTiBase::SetPen);
  P.Prop("Link", &TTiBase::Link, &TTiBase::SetLink);
  // With no setter the property has CanWrite false, and generic writes raise the read-only error.
  P.Prop("Count", &TTiBase::Count);
  P.Prop("Big", &TTiBase::FBig);
  P.Prop("Letter", &TTiBase::FLetter);
  P.Prop("Wide", &TTiBase::FWide);
  P.Prop("Data", &TTiBase::FData);
  // The type name sounds like an event, but the field is a string, so the kind stays tkLString and
  // the method filter does not return it.
  P.Prop("OnPrint", &TTiBase::FEvent).Type("TTiNotifyEvent");
  // Binds two fields to one property: the handler and its name, which travel together in a
  // TMethod.
  P.Event("OnClick", &TTiBase::OnClick, &TTiBase::OnClickName).Type("TNotifyEvent");
  // Has no field for a name and no type name of its own, so its type is reported under the general
  // name TMethod.
  P.Event("OnKey", &TTiBase::OnKey);
  // An accessor pair whose value is a TNotifyEvent also gives a tkMethod property, and writes then
  // pass through SetOnChange.
  P.Prop("OnChange", &TTiBase::OnChange, &TTiBase::SetOnChange).Type("TNotifyEvent");
  // Passing a type record instead of a name changes the kind as well: the std::string field is
  // reported as tkWString rather than tkLString.
  P.Prop("WideCaption", &TTiBase::FWideCaption).Type(BuiltinTypeInfo("WideString"));
}

void TTiDerived::Publish(TPublisher<TTiDerived>& P) {
  // Stored(false) is a fixed answer: Extra is reported as not stored whatever its value.
  P.Prop("Extra", &TTiDerived::FExtra).Default(7).Stored(false);
  P.Redeclare("Align").Default(tiaCenter);  // keeps its place, new default
  P.Prop("Tag", &TTiDerived::Tag, &TTiDerived::SetTag).Default(5);  // new accessors, same place
}

// Reduces a property list to its names in the same order, so whole lists can be compared at once.
std::vector<std::string> Names(const TPropList& list) {
  std::vector<std::string> out;
  for (PPropInfo p : list) out.push_back(p->Name);
  return out;
}

}  // namespace

TEST(PropertyList, AncestorsFirstInDeclarationOrderRedeclaredKeepPlace) {
  const std::vector<std::string> base = {"Name",  "Tag",  "Left",   "Caption", "Align",
                                         "Visible", "Style", "Pen",  "Link",    "Count",
                                         "Big",   "Letter", "Wide", "Data",    "OnPrint",
                                         "OnClick", "OnKey", "OnChange", "WideCaption"};
  EXPECT_EQ(Names(GetPropList(TTiBase::StaticClass())), base);
  std::vector<std::string> derived = base;
  // Extra is the only new name. Align and Tag are declared again in TTiDerived but must not appear
  // a second time.
  derived.push_back("Extra");
  EXPECT_EQ(Names(GetPropList(TTiDerived::StaticClass())), derived);
  EXPECT_EQ(Names(GetPropList(TTiPlain::StaticClass())), derived);
  EXPECT_EQ(GetPropCount(TTiDerived::StaticClass()), 20);
  // The index counts from 0, so the 19 inherited properties take 0 to 18 and Extra gets 19.
  EXPECT_EQ(GetPropInfo(TTiDerived::StaticClass(), "Extra")->NameIndex, 19);
  // The redeclared property is the descendant's in the descendant only.
  EXPECT_EQ(GetPropInfo(TTiDerived::StaticClass(), "Align")->Default, tiaCenter);
  EXPECT_EQ(GetPropInfo(TTiBase::StaticClass(), "Align")->Default, tiaLeft);
  EXPECT_EQ(GetPropInfo(TTiDerived::StaticClass(), "Align")->DeclaringClass, TTiDerived::StaticClass());
}

TEST(PropertyList, KindFilterSortingAndLookupWithoutCase) {
  EXPECT_EQ(Names(GetPropList(TTiBase::StaticClass(), tkMethods)),
            (std::vector<std::string>{"OnClick", "OnKey", "OnChange"}));
  // Of the 19 properties three are events, which leaves 16. The last argument asks for the list
  // sorted by name.
  TPropList props = GetPropList(TTiBase::StaticClass(), tkProperties, true);
  EXPECT_EQ(props.size(), 16u);
  std::vector<std::string> sorted = Names(props);
  EXPECT_EQ(sorted.front(), "Align");
  EXPECT_EQ(sorted.back(), "WideCaption");
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                             [](auto& a, auto& b) { return CompareText(a, b) < 0; }));
  EXPECT_EQ(GetPropInfo(TTiBase::StaticClass(), "cAPTION")->Name, "Caption");
  EXPECT_EQ(GetPropInfo(TTiBase::StaticClass(), "Nope"), nullptr);
  // The name exists, but its kind is not in the mask, so the lookup gives null just as it does for
  // an unknown name.
  EXPECT_EQ(GetPropInfo(TTiBase::StaticClass(), "Caption", TypeKindBit(tkInteger)), nullptr);
  TTiBase obj(nullptr);
  EXPECT_TRUE(IsPublishedProp(&obj, "left"));
  EXPECT_FALSE(IsPublishedProp(&obj, "FLeft"));
  EXPECT_TRUE(PropIsType(&obj, "Left", tkFloat));
  // Asking for the type of an unknown property raises, whereas IsPublishedProp simply answers
  // false.
  EXPECT_THROW(PropType(&obj, "Nope"), EPropertyError);
}

TEST(PropertyTypes, KindAndTypeNameFollowTheCppType) {
  struct Case {
    const char* Prop;
    TTypeKind Kind;
    const char* TypeName;
  };
  const Case cases[] = {
      {"Name", tkLString, "TComponentName"}, {"Tag", tkInteger, "Integer"},
      {"Left", tkFloat, "Double"},           {"Caption", tkLString, "String"},
      {"Align", tkEnumeration, "TTiAlign"},  {"Visible", tkEnumeration, "Boolean"},
      {"Style", tkSet, "TTiStyles"},         {"Pen", tkClass, "TTiPen"},
      {"Link", tkClass, "TComponent"},       {"Count", tkInteger, "Integer"},
      {"Big", tkInt64, "Int64"},             {"Letter", tkChar, "Char"},
      {"Wide", tkWChar, "WideChar"},         {"Data", tkVariant, "Variant"},
      {"OnPrint", tkLString, "TTiNotifyEvent"}, {"OnClick", tkMethod, "TNotifyEvent"},
      {"OnKey", tkMethod, "TMethod"},       {"WideCaption", tkWString, "WideString"},
  };
  for (const Case& c : cases) {
    PPropInfo p = GetPropInfo(TTiBase::StaticClass(), c.Prop);
    // Stops the test on a missing property, because the next lines dereference p.
    ASSERT_NE(p, nullptr) << c.Prop;
    EXPECT_EQ(p->PropType->Kind, c.Kind) << c.Prop;
    EXPECT_EQ(p->PropType->Name, c.TypeName) << c.Prop;
  }
  // One record per type name, whoever names it: registries keyed by type information work.
  PTypeInfo color = GetPropInfo(TTiPen::StaticClass(), "Color")->PropType;
  EXPECT_EQ(color, FindTypeInfo("tcolor"));
  // Asking for an alias that already exists returns the existing record, so type information can
  // be compared by pointer.
  EXPECT_EQ(color, AliasTypeInfo("TColor", TypeInfo<int>()));
  EXPECT_EQ(GetPropInfo(TTiBase::StaticClass(), "Style")->PropType->CompType, TypeInfo<TTiStyle>());
  EXPECT_EQ(GetObjectPropClass(GetPropInfo(TTiBase::StaticClass(), "Pen")), TTiPen::StaticClass());
  // Records the C++ type of the handler, which distinguishes events that share the kind tkMethod.
  EXPECT_EQ(*GetPropInfo(TTiBase::StaticClass(), "OnClick")->PropType->MethodType,
            typeid(TNotifyEvent));
  EXPECT_FALSE(GetPropInfo(TTiBase::StaticClass(), "Count")->CanWrite);
}

TEST(Enumerations, NamesAndValuesBothWays) {
  PTypeInfo t = TypeInfo<TTiAlign>();
  EXPECT_EQ(t->MinValue, 0);
  EXPECT_EQ(t->MaxValue, 2);
  struct Case {
    int64_t Value;
    const char* Name;
  };
  for (Case c : {Case{0, "tiaLeft"}, Case{1, "tiaRight"}, Case{2, "tiaCenter"}}) {
    EXPECT_EQ(GetEnumName(t, c.Value), c.Name);
    EXPECT_EQ(GetEnumValue(t, c.Name), c.Value);
  }
  // Names are matched without regard to case. An unknown name gives -1, and a value outside
  // MinValue to MaxValue gives an empty name, neither of them raising.
  EXPECT_EQ(GetEnumValue(t, "TIACENTER"), 2);
  EXPECT_EQ(GetEnumValue(t, "tiaMiddle"), -1);
  EXPECT_EQ(GetEnumName(t, 3), "");
  EXPECT_EQ(GetEnumName(t, -1), "");
  PTypeInfo b = TypeInfo<bool>();
  // bool is described as an enumeration of two values, False at 0 and True at 1, so the same
  // functions serve it.
  EXPECT_EQ(GetEnumName(b, 1), "True");
  EXPECT_EQ(GetEnumValue(b, "false"), 0);
  EXPECT_EQ(FindTypeInfo("TTiAlign"), t);
}

TEST(Enumerations, PropertyByNameOrOrdinal) {
  TTiBase obj(nullptr);
  SetEnumProp(&obj, "Align", "TIARIGHT");
  EXPECT_EQ(obj.FAlign, tiaRight);
  EXPECT_EQ(GetEnumProp(&obj, "Align"), "tiaRight");
  // Text that is a number is taken as the ordinal, so "2" means tiaCenter.
  SetEnumProp(&obj, "Align", "2");
  EXPECT_EQ(obj.FAlign, tiaCenter);
  // Valid ordinals are 0 to 2, so "3" and "-1" fail on either side of the range. Each refusal must
  // leave the tiaCenter set just before.
  for (const char* bad : {"tiaMiddle", "3", "-1", ""}) {
    EXPECT_THROW(SetEnumProp(&obj, "Align", bad), EPropertyConvertError) << bad;
    EXPECT_EQ(obj.FAlign, tiaCenter) << bad;
  }
  SetEnumProp(&obj, "Visible", "False");
  EXPECT_FALSE(obj.FVisible);
}

TEST(Sets, BitMaskAndTextBothWays) {
  TTiBase obj(nullptr);
  PPropInfo p = GetPropInfo(&obj, "Style");
  obj.FStyle = {tisBold, tisUnderline};
  // tisBold is bit 0 and tisUnderline bit 2, so the mask is 1 + 4 = 5.
  EXPECT_EQ(GetOrdProp(&obj, p), 5);
  EXPECT_EQ(GetSetProp(&obj, p), "tisBold,tisUnderline");
  EXPECT_EQ(GetSetProp(&obj, p, true), "[tisBold,tisUnderline]");
  SetOrdProp(&obj, p, 3);  // bit n = element n
  EXPECT_EQ(obj.FStyle, (TTiStyles{tisBold, tisItalic}));
  // Blanks, letter case and the order of the elements do not matter when a set is read from text,
  // and the brackets may be left out.
  SetSetProp(&obj, p, "[ tisStrikeOut , TISITALIC ]");
  EXPECT_EQ(obj.FStyle, (TTiStyles{tisItalic, tisStrikeOut}));
  SetSetProp(&obj, p, "[]");
  EXPECT_TRUE(obj.FStyle.Empty());
  // tisBold is valid, yet the set stays empty: one unknown element refuses the whole text before
  // anything is written.
  EXPECT_THROW(SetSetProp(&obj, p, "tisBold,tisWavy"), EPropertyConvertError);
  EXPECT_TRUE(obj.FStyle.Empty());
}

TEST(DefaultsAndStored, DeclaredDefaultsAndStoredRules) {
  TTiDerived obj(nullptr);
  struct Case {
    const char* Prop;
    bool HasDefault;
    bool IsDefault;
    bool Stored;
  };
  // HasDefault tells whether a default was declared, IsDefault whether the present value counts as
  // one, and Stored what the stored rule says. They vary independently: Visible holds its default
  // and is still reported as stored, while Extra holds its default and is not.
  const Case fresh[] = {
      {"Name", false, true, false},     // empty string counts as default; Name is never stored
      {"Tag", true, false, true},       // redeclared default 5, value 0
      {"Left", false, false, true},     // floats have no default
      {"Caption", false, true, true},   // empty string
      {"Align", true, false, true},     // redeclared default tiaCenter, value tiaLeft
      {"Visible", true, true, true},
      {"Style", true, true, true},
      {"Count", false, false, true},
      {"Extra", true, true, false},
  };
  for (const Case& c : fresh) {
    PPropInfo p = GetPropInfo(&obj, c.Prop);
    ASSERT_NE(p, nullptr) << c.Prop;
    EXPECT_EQ(p->HasDefault, c.HasDefault) << c.Prop;
    EXPECT_EQ(IsDefaultPropValue(&obj, p), c.IsDefault) << c.Prop;
    EXPECT_EQ(IsStoredProp(&obj, p), c.Stored) << c.Prop;
  }
  obj.SetTag(5);
  obj.FVisible = false;
  obj.SetCaption("default");  // the stored function says no for this text
  EXPECT_TRUE(IsDefaultPropValue(&obj, GetPropInfo(&obj, "Tag")));
  EXPECT_FALSE(IsDefaultPropValue(&obj, GetPropInfo(&obj, "Visible")));
  EXPECT_FALSE(IsStoredProp(&obj, "Caption"));
  obj.SetCaption("x");
  EXPECT_TRUE(IsStoredProp(&obj, "Caption"));
}

TEST(GenericAccess, EveryKindThroughTheTypedFunctions) {
  TComponent owner(nullptr);
  auto* obj = new TTiBase(&owner);
  // 12.5 is exact in binary, so comparing for equality is sound. The same goes for the other
  // fractions used in these tests.
  SetFloatProp(obj, "Left", 12.5);
  EXPECT_EQ(obj->Left(), 12.5);
  EXPECT_EQ(GetFloatProp(obj, "left"), 12.5);
  SetStrProp(obj, "Caption", "Hello");
  EXPECT_EQ(GetStrProp(obj, "Caption"), "Hello");
  SetOrdProp(obj, "Tag", -3);
  EXPECT_EQ(obj->Tag(), -3);
  EXPECT_EQ(GetOrdProp(obj, "Count"), 42);
  // The value needs 41 bits, so a path that went through a 32-bit integer would lose it.
  SetInt64Prop(obj, GetPropInfo(obj, "Big"), int64_t(1) << 40);
  EXPECT_EQ(GetInt64Prop(obj, GetPropInfo(obj, "Big")), int64_t(1) << 40);
  SetStrProp(obj, "Letter", "Z");
  EXPECT_EQ(obj->FLetter, 'Z');
  EXPECT_EQ(GetOrdProp(obj, "Letter"), 'Z');
  // The three bytes carry the bits 0100, 111000 and 101101, which join to 4E2D.
  SetStrProp(obj, "Wide", "\xE4\xB8\xAD");  // U+4E2D
  EXPECT_EQ(obj->FWide, u'\u4E2D');
  EXPECT_EQ(GetStrProp(obj, "Wide"), "\xE4\xB8\xAD");
  // A wide character holds no character past U+FFFF, and a byte that starts no character is
  // itself.
  SetStrProp(obj, "Wide", "\xF0\x9F\x98\x80");
  // The four bytes encode U+1F600, which does not fit one char16_t, so the replacement character
  // is stored instead of half a pair.
  EXPECT_EQ(obj->FWide, u'\uFFFD');
  // C3 announces a two-byte character, but "(" cannot continue it. The byte is therefore taken
  // alone as U+00C3.
  SetStrProp(obj, "Wide", "\xC3(");
  EXPECT_EQ(obj->FWide, u'\u00C3');
  SetStrProp(obj, "WideCaption", "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(GetStrProp(obj, "WideCaption"), "\xC3\xA9t\xC3\xA9");
  SetStrProp(obj, "OnPrint", "PrintHandler");
  EXPECT_EQ(obj->FEvent, "PrintHandler");

  // Class properties: a sub-object is assigned into, a reference is replaced.
  TTiPen pen;
  pen.Width = 9;
  SetObjectProp(obj, "Pen", &pen);
  EXPECT_EQ(obj->Pen()->Width, 9);
  // The getter returns the object's own pen, which proves that only the values were copied.
  EXPECT_NE(GetObjectProp(obj, "Pen"), &pen);
  // The last argument is the class the caller needs; an object of another class gives null instead
  // of an error.
  EXPECT_EQ(GetObjectProp(obj, "Pen", TComponent::StaticClass()), nullptr);  // not a component
  SetObjectProp(obj, "Link", &owner);
  EXPECT_EQ(obj->Link(), &owner);
  SetObjectProp(obj, "Link", &pen);  // not a TComponent: ignored
  EXPECT_EQ(obj->Link(), &owner);
  SetObjectProp(obj, "Link", nullptr);
  EXPECT_EQ(obj->Link(), nullptr);

  // Sub-object properties through a dotted walk, as the report reader does.
  TObject* sub = GetObjectProp(obj, "Pen");
  SetOrdProp(sub, "Width", 4);
  EXPECT_EQ(obj->Pen()->Width, 4);
}

TEST(GenericAccess, ObjectsTravelAsHandles) {
  TComponent owner(nullptr);
  TTiBase obj(nullptr);
  SetObjectProp(&obj, "Link", &owner);
  // An object property read as an ordinal gives a handle, not an address. HandleObject turns it
  // back into the object, and 0 stands for null.
  int64_t h = GetOrdProp(&obj, "Link");
  EXPECT_NE(h, 0);
  EXPECT_EQ(HandleObject(static_cast<uint32_t>(h)), &owner);
  SetOrdProp(&obj, "Link", 0);
  EXPECT_EQ(obj.Link(), nullptr);
  // The handle stands for the object and not for the property's content, so it still works after
  // Link was cleared.
  SetOrdProp(&obj, "Link", h);
  EXPECT_EQ(obj.Link(), &owner);
}

TEST(GenericAccess, EventsHoldHandlerAndName) {
  TTiBase obj(nullptr);
  TObject* seen = nullptr;
  TMethod m;
  // The wrapping in TNotifyEvent matters: Code keeps the exact type it is given, and a bare lambda
  // would not be recognised as this event's type.
  m.Code = TNotifyEvent([&](TObject* s) { seen = s; });
  m.Name = "Button1Click";
  SetMethodProp(&obj, "OnClick", m);
  ASSERT_TRUE(obj.OnClick);
  obj.OnClick(&obj);
  EXPECT_EQ(seen, &obj);
  EXPECT_EQ(obj.OnClickName, "Button1Click");
  TMethod back = GetMethodProp(&obj, "OnClick");
  EXPECT_EQ(back.Name, "Button1Click");
  ASSERT_NE(std::any_cast<TNotifyEvent>(&back.Code), nullptr);

  // A handler of another event type is refused and leaves the old one in place.
  TMethod wrong;
  // This signature is wrong for OnClick but is the one OnKey declares, so the same value is
  // refused there and accepted below.
  wrong.Code = std::function<void(TObject*, int&)>([](TObject*, int&) {});
  EXPECT_THROW(SetMethodProp(&obj, "OnClick", wrong), EPropertyConvertError);
  EXPECT_TRUE(obj.OnClick);
  SetMethodProp(&obj, "OnKey", wrong);
  EXPECT_TRUE(obj.OnKey);

  // An event behind a setter goes through the setter.
  SetMethodProp(&obj, "OnChange", m);
  EXPECT_EQ(obj.OnChangeSets, 1);
  ASSERT_TRUE(obj.OnChange());
  // Both properties name their type TNotifyEvent and so share one record, although one is bound to
  // fields and the other to accessors.
  EXPECT_EQ(GetPropInfo(&obj, "OnChange")->PropType, GetPropInfo(&obj, "OnClick")->PropType);
  EXPECT_THROW(SetMethodProp(&obj, "OnChange", wrong), EPropertyConvertError);
  EXPECT_TRUE(GetMethodProp(&obj, "OnChange").Assigned());

  // An empty TMethod is accepted for any event type and clears the handler.
  SetMethodProp(&obj, "OnClick", TMethod{});
  EXPECT_FALSE(obj.OnClick);
  EXPECT_FALSE(GetMethodProp(&obj, "OnClick").Assigned());
}

TEST(GenericAccess, ErrorsForUnknownReadOnlyAndWrongKind) {
  TTiBase obj(nullptr);
  try {
    GetOrdProp(&obj, "Missing");
    // Reached only when nothing was raised. Without it the test would pass in silence, since the
    // check sits in the catch block.
    FAIL();
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message(), "Property Missing does not exist");
  }
  try {
    SetPropValue(&obj, "Count", Variant(1));
    FAIL();
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message(), "Property Count is read-only");
  }
  EXPECT_THROW(SetOrdProp(&obj, "Count", 1), EPropertyError);
  EXPECT_THROW(GetStrProp(&obj, "Left"), EPropertyConvertError);
  EXPECT_THROW(SetFloatProp(&obj, "Caption", 1.0), EPropertyConvertError);
  // A float is not rounded to an ordinal; asking with the wrong kind raises a conversion error.
  EXPECT_THROW(GetOrdProp(&obj, "Left"), EPropertyConvertError);
  EXPECT_THROW(GetObjectProp(&obj, "Tag"), EPropertyConvertError);
  EXPECT_THROW(GetMethodProp(&obj, "Caption"), EPropertyConvertError);
  EXPECT_THROW(GetEnumProp(&obj, "Tag"), EPropertyConvertError);
}

TEST(GenericAccess, VariantValuesByName) {
  TTiBase obj(nullptr);
  SetPropValue(&obj, "Left", Variant(3.25));
  SetPropValue(&obj, "Caption", Variant("Text"));
  // The variant is converted to the kind of the property, so the text "12" arrives as the integer
  // 12.
  SetPropValue(&obj, "Tag", Variant("12"));
  SetPropValue(&obj, "Align", Variant("tiaRight"));
  SetPropValue(&obj, "Visible", Variant(false));
  SetPropValue(&obj, "Style", Variant("tisItalic"));
  SetPropValue(&obj, "Data", Variant(int32_t(99)));
  EXPECT_EQ(obj.Left(), 3.25);
  EXPECT_EQ(obj.Caption(), "Text");
  EXPECT_EQ(obj.Tag(), 12);
  EXPECT_EQ(obj.FAlign, tiaRight);
  EXPECT_FALSE(obj.FVisible);
  EXPECT_EQ(obj.FStyle, TTiStyles{tisItalic});
  EXPECT_EQ(obj.FData.AsInteger(), 99);

  EXPECT_EQ(GetPropValue(&obj, "Align").AsString(), "tiaRight");
  // Passing false asks for the ordinal instead of the name, here 1 for tiaRight. For the set below
  // it gives the mask, 2 for tisItalic alone.
  EXPECT_EQ(GetPropValue(&obj, "Align", false).AsInteger(), 1);
  // Boolean is an enumeration kind too, but it comes back as a boolean variant and not as the text
  // "False".
  EXPECT_EQ(VarType(GetPropValue(&obj, "Visible")), varBoolean);
  EXPECT_EQ(GetPropValue(&obj, "Style").AsString(), "tisItalic");
  EXPECT_EQ(GetPropValue(&obj, "Style", false).AsInteger(), 2);
  EXPECT_EQ(GetPropValue(&obj, "Data").AsInteger(), 99);
  EXPECT_EQ(GetPropValue(&obj, "Left").AsFloat(), 3.25);
  SetPropValue(&obj, "Align", Variant(int32_t(0)));
  EXPECT_EQ(obj.FAlign, tiaLeft);
  EXPECT_THROW(GetPropValue(&obj, "OnClick"), EPropertyConvertError);
  EXPECT_THROW(SetPropValue(&obj, "Nope", Variant(1)), EPropertyError);
}

namespace {
// A nested enumeration and a date property.
class TTiDated : public TPersistent {
  ORV_CLASS(TTiDated, TPersistent)
public:
  // Being nested, the enumeration is registered from inside the class, and its type name is the
  // bare "TKind" without the class in front.
  enum TKind { kNone, kDaily, kWeekly };
  ORV_MEMBER_ENUM_TYPEINFO(TKind, kNone, kDaily, kWeekly)
  static void Publish(TPublisher<TTiDated>& P) {
    P.Prop("Kind", &TTiDated::FKind).Default(kNone);
    // The type name is what makes this double a date: generic reads then return a varDate variant.
    P.Prop("When", &TTiDated::FWhen).Type("TDateTime");
  }
  TKind FKind = kNone;
  double FWhen = 0;
};
ORV_CLASS_IMPL(TTiDated, TPersistent)
}  // namespace

TEST(GenericAccess, NestedEnumerationsAndDates) {
  TTiDated d;
  EXPECT_EQ(GetPropInfo(&d, "Kind")->PropType->Name, "TKind");
  SetEnumProp(&d, "Kind", "kWeekly");
  EXPECT_EQ(d.FKind, TTiDated::kWeekly);
  SetFloatProp(&d, "When", 45000.5);
  Variant v = GetPropValue(&d, "When");
  EXPECT_EQ(VarType(v), varDate);
  EXPECT_EQ(v.AsFloat(), 45000.5);
  SetPropValue(&d, "When", Variant::FromDate(1.25));
  EXPECT_EQ(d.FWhen, 1.25);
}

TEST(ClassRegistry, ComponentBuiltThroughItsClassReferenceAndOwner) {
  // The registry outlives a test, so what is registered here is taken out again at the end.
  RegisterClasses({TTiBase::StaticClass(), TTiDerived::StaticClass()});
  RegisterClass(TTiDerived::StaticClass());  // again: no effect
  TClass c = FindClass("ttiderived");
  ASSERT_EQ(c, TTiDerived::StaticClass());
  TComponent owner(nullptr);
  // Builds the object from the class reference alone, with the owner passed on to its constructor.
  TObject* made = c->Factory(&owner);
  ASSERT_NE(made, nullptr);
  auto* comp = made->As<TTiDerived>();
  EXPECT_EQ(comp->Owner(), &owner);
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0), comp);
  EXPECT_EQ(comp->FExtra, 7);  // its own constructor ran
  EXPECT_EQ(made->ClassName(), "TTiDerived");
  SetPropValue(comp, "Name", Variant("Made1"));
  EXPECT_EQ(owner.FindComponent("MADE1"), comp);

  // The pen class is not registered at this point, so GetClass returns null while FindClass
  // raises. A test that left it registered would break this check.
  EXPECT_EQ(GetClass("TTiPen"), nullptr);
  try {
    FindClass("TTiPen");
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), "Class TTiPen not found");
  }
  // Removing a parent class leaves its registered descendant in place.
  UnRegisterClass(TTiBase::StaticClass());
  EXPECT_EQ(GetClass("TTiBase"), nullptr);
  EXPECT_EQ(GetClass("TTiDerived"), TTiDerived::StaticClass());
  UnRegisterClass(TTiDerived::StaticClass());
}

TEST(ClassRegistry, PendingInstanceIsConstructedLater) {
  TComponent owner(nullptr);
  // Only the class is remembered here. The owner gains a component when Construct runs, not
  // before.
  TPendingInstance pending(TTiDerived::StaticClass());
  EXPECT_EQ(owner.ComponentCount(), 0);
  TObject* made = pending.Construct(&owner);
  EXPECT_EQ(made->ClassType(), TTiDerived::StaticClass());
  EXPECT_EQ(owner.ComponentCount(), 1);
  TPendingInstance objectOne(TObject::StaticClass());
  // Built without an owner, so the test has to hold and free the object itself.
  std::unique_ptr<TObject> plain(objectOne.Construct());
  EXPECT_EQ(plain->ClassName(), "TObject");
  TPendingInstance none(TPendingInstance::StaticClass());  // no virtual constructor
  EXPECT_THROW(none.Construct(), EAbstractError);
}

TEST(ClassRegistry, SameNameTwoClassesIsAnError) {
  // A second class under a registered name would make files ambiguous.
  struct TOther : TObject {
    static TClass StaticClass() {
      // A hand-made class record that borrows the name TTiPen. Being static it keeps one address,
      // which matters because class references are compared as pointers.
      static const TClassInfo info{"TTiPen", TObject::StaticClass(), nullptr};
      return &info;
    }
  };
  RegisterClass(TTiPen::StaticClass());
  EXPECT_THROW(RegisterClass(TOther::StaticClass()), EFilerError);
  EXPECT_EQ(GetClass("TTiPen"), TTiPen::StaticClass());
  UnRegisterClass(TOther::StaticClass());  // not the registered one: no effect
  EXPECT_EQ(GetClass("TTiPen"), TTiPen::StaticClass());
  UnRegisterClass(TTiPen::StaticClass());
}

TEST(ObjectCast, CheckedCastRaisesInvalidCast) {
  TTiPen pen;
  TObject* o = &pen;
  EXPECT_EQ(o->As<TPersistent>(), &pen);
  EXPECT_THROW(o->As<TComponent>(), EInvalidCast);
  // A null object passes through the checked cast as null and does not raise. The free function is
  // used because a member call needs an object.
  EXPECT_EQ(ObjectAs<TComponent>(nullptr), nullptr);
  EXPECT_TRUE(o->ClassNameIs("ttipen"));
  EXPECT_EQ(o->ClassParent(), TPersistent::StaticClass());
}
