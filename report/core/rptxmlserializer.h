// The report file format: objects as XML elements named by their class, stored published
// properties as attributes, children as nested elements, references by name resolved at the end
// of a read, and defined-property data (collections, pictures) in a hexadecimal PropData
// attribute. Used by report load and save, the prepared-page store, collections inside report
// files and the designer's clipboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/object.h"

class TPicture;

class TStream;
class TMemoryStream;
class TStringList;
class TPersistent;
class TCollection;
class TComponent;
class TReader;
struct TPropInfo;
class TrptXMLItem;
class TrptComponent;
struct TrptValueLimit;

// What a report file held in one object's element that this version does not know, kept with
// the object so that a save writes it back as it was read: the attributes no property of the
// object reads, and the elements (with everything in them) of classes this version lacks, each
// with the place it had among the element's children.
struct TrptUnknownContent {
  std::string Attrs;  // each as read, a blank before it: ` name="value"`
  struct TElement {
    size_t Before = 0;  // the known children before it
    std::unique_ptr<TrptXMLItem> Item;
  };
  std::vector<TElement> Elements;
  TrptUnknownContent();
  ~TrptUnknownContent();
};

// While one lives on a thread, what a report or object read there is a state this system wrote
// itself (an undo step, a copy of an object, the snapshot a run comes back to): what it keeps of
// an unknown kind comes back as it was, without being named again, and the report's record of
// the file it read (TrptReport::FileVersion, FileNotKept) stays as it is.
class TrptOwnStateRead {
public:
  TrptOwnStateRead();
  ~TrptOwnStateRead();
  TrptOwnStateRead(const TrptOwnStateRead&) = delete;
  TrptOwnStateRead& operator=(const TrptOwnStateRead&) = delete;
  static bool Active();
};

// Whether a version a report file states is newer than this version's (the report's Version):
// compared by the numbers it starts with, number by number ("9.2" and "9.2-beta" are newer than
// "3.15", "3.2" older, "3.15-beta" the same). Empty: not newer (files of old versions state
// none). A version that does not start with a number cannot be compared and is taken as newer,
// so that what such a file holds is kept and asked about rather than lost in silence.
bool rptVersionNewer(const std::string& Version, const std::string& Ours);

// The names of the elements kept under Root (its objects' unknown elements and what they hold),
// each given to Take: names a new object must not take, since a save writes them beside it.
void rptKeptElementNames(TrptComponent* Root, const std::function<void(const std::string& Name)>& Take);

struct TrptFixupItem {
  TObject* Instance;
  const TPropInfo* PropertyInfo;
  std::string RefName;
};

class TrptXMLSerializer : public TObject {
  ORV_CLASS(TrptXMLSerializer, TObject)
public:
  explicit TrptXMLSerializer(TStream* AStream = nullptr);
  ~TrptXMLSerializer() override;

  // Writes Component (with its children when SaveChildren) into Item, or as a whole indented
  // document with its header into the stream when Item is null. Every object's element is
  // written with what it keeps of an unknown kind (TrptComponent::Unknown), its kept elements
  // too when its children are not written (they belong to the object: a copy carries them), and
  // a report that keeps any with the version of the newer file it came from; unless
  // LeaveOutUnknown (the prepared pages' sources: a run's, not the report's).
  void WriteRoot(TrptComponent* Component, bool SaveChildren, TrptXMLItem* Item = nullptr);
  // Reads Component (and creates its children) from Item, or from a document read from the
  // stream when Item is null. Malformed XML raises "Invalid file format"; everything else that
  // fails goes to ErrorList and reading goes on.
  void ReadRoot(TrptComponent* Component, TrptXMLItem* Item = nullptr);
  // The attribute text of an object's stored properties, each preceded by a blank.
  std::string BuildAttrText(TPersistent* Obj, const std::string& Prefix = std::string());
  // Appends the same text to Out, leaving out the attributes whose full names (prefix, name and
  // suffix, as written) are in Skip: their values are never read.
  void AppendAttrText(std::string& Out, TPersistent* Obj, std::string_view Prefix = {},
                      std::span<const std::string_view> Skip = {});
  // Appends Name="value" (with a blank before it) for one property of Obj, Name dotted as the
  // attribute text writes it, whatever its value (also its default). False, with nothing
  // appended, for a name that is no property (PropData among them).
  bool AppendPropText(std::string& Out, TPersistent* Obj, std::string_view Name);
  // The attributes of an object's text as AppendAttrText writes them, each as its name, its
  // value as read and its text, to compare other objects with (RecordAttrs).
  struct TAttrRecord {
    struct TEntry {
      enum TKind : uint8_t { kOrd, kFloat, kStr, kRaw, kLines };
      std::string Name;  // dotted, as written
      TKind Kind = kRaw;
      int64_t Ord = 0;
      const void* Type = nullptr;  // kOrd: the property's type
      double Float = 0;
      std::string Value;               // kStr: the string itself
      std::vector<std::string> Lines;  // kLines: the list's lines
      std::string Text;                // the value as written
    };
    std::vector<TEntry> Entries;
    std::unordered_map<std::string_view, size_t> Index;  // the first entry of each name
    bool Repeats = false;  // a name stated twice
    char Separator = '.';  // the decimal separator the numbers were written with
  };
  void RecordAttrs(TAttrRecord& Out, TPersistent* Obj, std::span<const std::string_view> Skip);
  // Appends to Out the attributes of Obj's text (AppendAttrText with Skip) whose text is not the
  // same attribute's in Source, then the attributes Source states and that text lacks, with Obj's
  // values (AppendPropText), but for those named in AsSource; false when one of these cannot be
  // stated. Values the same as the record's are not written out to be compared.
  bool AppendAttrDifference(std::string& Out, TPersistent* Obj, std::span<const std::string_view> Skip,
                            const TAttrRecord& Source, std::span<const std::string_view> AsSource);
  // Writes every item of Items as an "item" child of Parent, its properties as the child's
  // attributes (the style and variable lists are stored so).
  void SaveCollectionItems(TrptXMLItem* Parent, TCollection* Items);
  // Applies name="value" pairs to Obj; failures go to ErrorList and the next pair is applied.
  void ApplyAttrText(std::string_view Text, TPersistent* Obj);
  // The pairs of an attribute text as ApplyAttrText reads them, in their order (views into Text).
  using TAttrPairs = std::vector<std::pair<std::string_view, std::string_view>>;
  static void SplitAttrText(std::string_view Text, TAttrPairs& Out);
  // ApplyAttrText of a text split before: a text applied to many objects is read once.
  void ApplyAttrPairs(const TAttrPairs& Pairs, TPersistent* Obj);
  std::string ObjectToText(TPersistent* Obj);
  // Creates an object from its one-line text (class name and attributes) as a child of Owner;
  // an unknown class raises EClassNotFound.
  TrptComponent* ObjectFromText(TrptComponent* Owner, const std::string& Text);
  // The same from the class name and the attribute text apart (an element as the tree keeps it).
  TrptComponent* ObjectFromText(TrptComponent* Owner, const std::string& ClassName, std::string_view AttrText);
  // The same from the attribute text split before.
  TrptComponent* ObjectFromPairs(TrptComponent* Owner, const std::string& ClassName, const TAttrPairs& Pairs);
  // One pair of a text as it applied to an object: the property it set and the value it read
  // (kSlow: the pair is applied again as text; kNone: it did nothing).
  struct TAttrStep {
    enum TOp : uint8_t { kSlow, kNone, kOrd, kInt64, kFloat, kStr, kLines, kMemoText, kBound, kPicture };
    std::string_view Name, Value;  // the pair
    TOp Op = kSlow;
    std::vector<std::pair<TClass, const TPropInfo*>> Path;  // the sub-objects down to the property
    TClass Last = nullptr;  // the class of the object whose property is set
    const TPropInfo* Prop = nullptr;
    const TrptValueLimit* Limit = nullptr;  // the limits table's row the value was checked against
    int64_t Ord = 0;
    double Float = 0;
    char Bound = 0;  // kBound: 'h', 'l', 't' or 'w'
    std::string Str;
    std::shared_ptr<TPicture> Picture;  // kPicture: the picture read
    void SetOrd(int64_t V) {
      Ord = V;
      Op = kOrd;
    }
  };
  // Pairs applied to many objects of one class (a source's, to every object made from it): the
  // first object is made from the pairs and notes each one's step; the next are given the steps,
  // which set the same properties to the same values in the same order, with the same load
  // errors, without reading the text again. An object of another class is given the pairs.
  // The class a plan's objects are made of is looked up by name once and kept while the class
  // registry stays as it was (ClassRegistryGeneration) and the name given is the same.
  struct TAttrPlan {
    bool Made = false;
    TClass Class = nullptr;
    std::vector<TAttrStep> Steps;
    std::string Named;         // the class name looked up,
    TClass Found = nullptr;    // the class it found,
    uint64_t Generation = 0;   // with the registry at this generation
  };
  TrptComponent* ObjectFromPlan(TrptComponent* Owner, const std::string& ClassName, const TAttrPairs& Pairs,
                                TAttrPlan& Plan);
  // Texts applied one after another to objects alike (the printed objects of one source, each
  // with its place and its font): each place in the text keeps the pair met there last and its
  // step, and the same pair at the same place in the next text, for an object of the same class,
  // is given as that step. The same name there with another value (the place, a file name) is
  // given the step with the value read as the pair would read it, when it reads without a load
  // error; else the pair is applied as text. Short values only, the first kMaxSlots pairs of a
  // text.
  class TAttrSlots {
  public:
    static constexpr size_t kMaxSlots = 32, kMaxValue = 64;

  private:
    friend class TrptXMLSerializer;
    struct TSlot {
      std::string Name, Value;
      TAttrStep Step;
      bool Ready = false;
    };
    std::vector<TSlot> FSlots;
    TClass FClass = nullptr;
  };
  // ApplyAttrText, a pair met at the same place before given as its step.
  void ApplyAttrTextWith(std::string_view Text, TPersistent* Obj, TAttrSlots& Slots);
  // Writes Component's element (its name, its properties and what it keeps unknown, without its
  // known children) to the stream as one line: the designer's clipboard. WriteRoot's writer.
  void WriteComponent(TrptComponent* Component);
  // The same under the name Name (a copy written for the object it was made from).
  void WriteComponent(TrptComponent* Component, const std::string& Name);
  // The next element of the stream as a new object owned by Owner, with what it keeps of an
  // unknown kind (as a copy this system wrote, nothing named) and the known objects nested in it
  // as its children; null at the end. An element of no report class raises EClassNotFound.
  TrptComponent* ReadComponent(TrptComponent* Owner);
  // Applies Text to a collection item with references resolved at once.
  void ApplyToItem(TComponent* Owner, TPersistent* Obj, const std::string& Text);
  void ResolveRefs();

  // While a whole report is read, the names of its objects and of the components it owns are
  // kept by upper-cased name, so that each name read is checked at once rather than against
  // every object (a file of ten thousand objects took minutes).
  bool KeepsNamesOf(const TComponent* Report) const { return FNamesOf && FNamesOf == Report; }
  // The component of that name; compared, never used (it may be gone).
  const TComponent* NamedComponent(const std::string& Name) const;
  void NameChanged(const TComponent* C, const std::string& OldName, const std::string& NewName);

  TStringList* ErrorList() const { return FErrorList.get(); }
  // With KeepUnknown (the report's own loads), ReadRoot keeps with each object what its element
  // holds that this version does not know (TrptComponent::Unknown) and names each in
  // UnknownNotes (an attribute: its object and the attribute as the file gives it; an element:
  // "xrCantFindClass" and its class, as an unknown class is named), which the writers write back
  // where it was read; an unknown attribute of something that keeps none (a list item) is a load
  // error instead. Without it, unknown attributes are passed over and unknown elements are load
  // errors.
  bool KeepUnknown = false;
  // The writers leave out what objects keep of an unknown kind (see WriteRoot).
  bool LeaveOutUnknown = false;
  const std::vector<std::string>& UnknownNotes() const { return FUnknownNotes; }
  // The Version the root element of the last ReadRoot states (empty when none).
  const std::string& ReadVersion() const { return FReadVersion; }
  TComponent* RefRoot = nullptr;
  bool SaveDefaultValues = false;
  TStream* XMLStream;

private:
  void WriteObjectTree(TrptComponent* Obj, TrptXMLItem* Item, bool SaveChildren);
  // The attribute text of Obj's element: its name, its properties and what it keeps unknown.
  std::string ElementAttrText(TrptComponent* Obj);
  // Reads Item into Top (the top element) or a new child of Parent; the object read, or null
  // (an element of an unknown class, kept or named, or one past the limit).
  TrptComponent* ReadObjectTree(TrptXMLItem* Item, TrptComponent* Parent, TrptComponent* Top, int Depth);
  // Keeps Item (a copy of it and everything in it) with Parent, after Before known children.
  void KeepUnknownElement(TrptComponent* Parent, TrptXMLItem* Item, size_t Before);
  // An attribute no property of Obj reads: kept with the object whose element is being read,
  // else (KeepUnknown) a load error; passed over without KeepUnknown.
  void KeepUnknownAttr(TPersistent* Obj, std::string_view Name, std::string_view Value, TAttrStep* Step);
  // Applying one attribute, in its steps: the one-letter names, the dotted walk to the object
  // that has the property (free functions of the .cpp), the data a name stands for (a list's
  // text, defined-property data), and the value set by the property's kind.
  void ApplyAttr(TPersistent* Obj, std::string_view Name, std::string_view Value, TAttrStep* Step = nullptr);
  void ApplyPropDataAttr(TPersistent* Cur, std::string_view Value, TAttrStep* Step);
  void SetAttrValue(TPersistent* Cur, const TPropInfo* P, const TrptValueLimit* Limit, std::string_view AName,
                    std::string_view Value, TAttrStep* Step);
  // ApplyAttr with its failure put in ErrorList.
  void ApplyOneAttr(TPersistent* Obj, std::string_view Name, std::string_view Value, TAttrStep* Step = nullptr);
  // A step of a plan applied, its failure put in ErrorList as the pair's would be.
  void ApplyAttrStep(TPersistent* Obj, const TAttrStep& Step);
  // Gives Step (noted from a pair of the same name) the value Value reads to for its property,
  // with the same conversion and limits as the pair; false, the step unchanged, when the value
  // does not read so (a load error) or the step holds no value read (a picture, a pair applied as text).
  static bool RereadStep(TAttrStep& Step, std::string_view Value);
  TrptComponent* NewObject(TrptComponent* Owner, const std::string& ClassName);
  void ReadPropData(TPersistent* Obj, std::string_view Hex);
  void AddError(const std::string& Text);
  // The JPEG picture read last and the text it was read from: the same text read again (a
  // thumbnail on every row of a page) is copied from it, neither decoded nor its header read.
  std::unique_ptr<TPicture> FLastPicture;
  std::string FLastPictureHex;
  std::unique_ptr<TStringList> FErrorList;
  std::vector<TrptFixupItem> FPendingRefs;
  std::vector<TrptComponent*> FObjectsRead;
  int64_t FObjectsLeft = 0;  // objects of the file past rptMaxObjects, not read
  const TComponent* FNamesOf = nullptr;
  std::unordered_map<std::string, const TComponent*> FNames;
  std::vector<char> FSeen;  // AppendAttrDifference: which of the record's attributes were met
  TrptComponent* FKeepingFor = nullptr;  // the object whose element's attributes are being applied
  std::vector<std::string> FUnknownNotes;
  std::string FReadVersion;
};

// Sets the memo text of a text object (the "x" attribute); the text object's unit installs it.
extern void (*rptSetMemoText)(TrptComponent* Obj, const std::string& Text);
