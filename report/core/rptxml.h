// The report library's small XML dialect: an element tree (TrptXMLItem) owned by a document
// (TrptXMLDocument) with a buffered reader and writer. Used for report templates, prepared
// pages, style sheets and variable lists.
//
// Elements keep their attribute text raw and attributes are found by text search; character data
// between tags is ignored, but where a reader is asked to keep it (KeepText: a report file, whose
// elements of a newer version may hold text), it is kept as it stands, a run of text between the
// element's children; the only entity decoded is "&#N;". Text is written and read without
// conversion. An element can be swappable: its children then go to a temporary swap file (or stay
// in the stream a partial load read them from) and are read back when needed, which keeps long
// prepared reports within a memory budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/object.h"

class TStream;
class Variant;
class TrptXMLDocument;

// An element's attribute text. Nearly every element of prepared pages (a printed object: its
// place, its difference from its source, its font) has a text of 40 to 150 bytes, so the text is
// kept in the element itself up to kInline - 1 bytes and on the heap only when longer: the store
// of a report of hundreds of pages makes no allocation per object for it, and the text lies
// beside its element. Read as a std::string_view; edited as a std::string is (the positions and
// npos of std::string; substr gives a std::string).
class TrptXMLText {
public:
  static constexpr size_t npos = std::string::npos;
  static constexpr size_t kInline = 152;

  TrptXMLText() noexcept { FInline[0] = '\0'; }
  explicit TrptXMLText(std::string_view S) : TrptXMLText() { assign(S); }
  TrptXMLText(const TrptXMLText& T) : TrptXMLText() { assign(T.view()); }
  TrptXMLText& operator=(const TrptXMLText& T) {
    assign(T.view());
    return *this;
  }
  TrptXMLText& operator=(std::string_view S) {
    assign(S);
    return *this;
  }
  ~TrptXMLText() {
    if (FData != FInline) delete[] FData;
  }

  operator std::string_view() const noexcept { return {FData, FSize}; }
  std::string_view view() const noexcept { return {FData, FSize}; }
  std::string str() const { return std::string(FData, FSize); }
  const char* data() const noexcept { return FData; }
  const char* c_str() const noexcept { return FData; }
  size_t size() const noexcept { return FSize; }
  size_t length() const noexcept { return FSize; }
  bool empty() const noexcept { return FSize == 0; }
  const char* begin() const noexcept { return FData; }
  const char* end() const noexcept { return FData + FSize; }
  char operator[](size_t I) const noexcept { return FData[I]; }
  char back() const noexcept { return FData[FSize - 1]; }

  void clear() noexcept { SetSize(0); }
  void pop_back() noexcept { SetSize(FSize - 1); }
  void assign(std::string_view S);
  // S from Pos, at most N characters (std::out_of_range when Pos is past its end).
  void assign(std::string_view S, size_t Pos, size_t N = npos) { assign(S.substr(Pos, N)); }
  TrptXMLText& append(std::string_view S) { return insert(FSize, S); }
  TrptXMLText& operator+=(std::string_view S) { return insert(FSize, S); }
  // std::out_of_range when Pos is past the end.
  TrptXMLText& insert(size_t Pos, std::string_view S);
  TrptXMLText& erase(size_t Pos = 0, size_t N = npos);

  size_t find(std::string_view S, size_t Pos = 0) const noexcept { return view().find(S, Pos); }
  size_t find(char C, size_t Pos = 0) const noexcept { return view().find(C, Pos); }
  std::string substr(size_t Pos = 0, size_t N = npos) const { return std::string(view().substr(Pos, N)); }
  int compare(std::string_view S) const noexcept { return view().compare(S); }

  friend bool operator==(const TrptXMLText& A, std::string_view B) noexcept { return A.view() == B; }
  friend std::ostream& operator<<(std::ostream& Out, const TrptXMLText& T);

private:
  void SetSize(size_t N) noexcept {
    FSize = static_cast<uint32_t>(N);
    FData[N] = '\0';
  }
  // Room for at least N characters and the closing zero, keeping the text.
  void Reserve(size_t N);
  char* FData = FInline;
  uint32_t FSize = 0;
  uint32_t FCapacity = kInline - 1;  // characters, the closing zero not counted
  char FInline[kInline];
};

class TrptXMLItem : public TObject {
  ORV_CLASS(TrptXMLItem, TObject)
public:
  TrptXMLItem() = default;
  // Destroys the children and leaves the parent's list.
  ~TrptXMLItem() override;
  // Elements are made by the ten thousand (every printed object of a prepared report is one) and
  // live as long as their document: they are kept in blocks of 2 MB, each slot reused when its
  // element goes, a block given back when none of its elements is left (one empty block is
  // kept). The blocks are asked to be backed by large pages where the system has them: a report
  // of hundreds of pages then touches a few pages of memory for its elements instead of
  // thousands, where a first touch of memory costs far more than the element it holds.
  static void* operator new(size_t Size);
  static void operator delete(void* Item, size_t Size);
  // The blocks held for elements at this moment (the empty one kept included).
  static size_t PoolBlocks();

  int GetCount() const { return static_cast<int>(FChildList.size()); }
  int Count() const { return GetCount(); }
  // EListError for an index outside the list.
  TrptXMLItem* GetItems(int Index) const;
  TrptXMLItem* operator[](int Index) const { return GetItems(Index); }
  TrptXMLItem* AddChild();
  // A run of character data appended (IsText).
  TrptXMLItem* AddText(std::string_view Text);
  // Whether a child is a run of character data.
  bool HoldsText() const;
  // Appends Item (taking it from its former parent; a child of this element moves to the end).
  void AdoptChild(TrptXMLItem* Item);
  void AdoptChildAt(int Index, TrptXMLItem* Item);
  // First child whose name equals Name without regard to case; -1 when none.
  int IndexOfName(const std::string& Name) const;
  // That child, or a new child of that name appended.
  TrptXMLItem* FindItem(const std::string& Name);
  int IndexOfChild(TrptXMLItem* Item) const;
  // Destroys all children; a swappable element is then marked as not in memory.
  void DropChildren();
  // Destroys the children and empties the name and attributes.
  void Clear();

  // Attribute value by name (without regard to case), unescaped; empty when absent.
  std::string Prop(const std::string& Name) const;
  void SetProp(const std::string& Name, const std::string& Value);

  bool InMemory = true;
  bool Swappable = false;
  // A run of character data among its parent's children (read with KeepText): its text in
  // AttrText exactly as the input gives it (references, CDATA sections and line ends as they
  // stand, so that it is written back to the byte), no name, no children. It has no attributes:
  // Prop gives an empty text and SetProp changes nothing. An element holding one is written with
  // all its content as it stands, on one line with no indentation added inside it.
  bool IsText = false;
  int64_t StreamPos = 0;
  std::string ElementName;
  TrptXMLItem* ParentItem = nullptr;

private:
  friend class TrptXMLReader;
  std::vector<TrptXMLItem*> FChildList;  // owned

public:
  // Last: a slot of the element blocks is the element with its text (256 bytes).
  TrptXMLText AttrText;
};

// Reads tags from a stream through a 4096-byte buffer (internal to the document).
class TrptXMLReader {
public:
  explicit TrptXMLReader(TStream* Source);
  // Leaves the stream just after the last consumed character.
  ~TrptXMLReader();
  void SeekTo(int64_t Position);
  int64_t Position() const { return FLogicalPos; }
  // The header: the first tag's name must begin with "?xml".
  void ReadProlog();
  // The next tag's text (name and attributes); empty at the end of input.
  std::string NextTag();
  // Reads one element into Item; true when the tag read closes the parent or input ended.
  bool ReadElement(TrptXMLItem* Item, bool LoadAll);
  // Reads Item's element with everything below it.
  void ReadElementTree(TrptXMLItem* Item, bool LoadAll);
  // With MaxElements above 0, elements past that many (counted in document order, the first
  // one included) are read through and dropped: a file of millions of elements keeps memory
  // bounded. Elements() counts every element met, kept or not.
  int64_t MaxElements = 0;
  int64_t Elements() const { return FElements; }
  // Elements more than rptXMLMaxDepth levels down are read through (without recursion) and
  // dropped; Deepest() is the most levels the input nested when it did (0 otherwise).
  int64_t Deepest() const { return FDeepest; }
  // Keeps the character data between an element's tags as runs of text among its children
  // (TrptXMLItem::IsText), as the input gives it; a CDATA section is character data, kept with
  // its markers. Runs of blanks and line ends only, in an element that holds elements and no
  // other text, are the indentation of the lines and are not kept. Without it character data
  // is passed over (a CDATA section too).
  bool KeepText = false;

private:
  bool NextChar(char& C);
  // The character data NextTag passed before the tag it read (with KeepText).
  std::string FText;
  // The character data before the tag that ReadElement read last (its own start tag, or the
  // closing tag of its parent): its parent's run of text before it.
  std::string FTextBefore;
  std::vector<char> FChunk;
  int FChunkPos = 0;
  int FChunkEnd = 0;
  int64_t FLogicalPos = 0;
  int64_t FStreamSize = 0;
  TStream* FSource;
  std::string FLastTagName;
  int FDepth = 0;
  void SkipTree();
  // Takes out Item's runs of blanks and line ends when it holds elements and no other text.
  static void DropIndentation(TrptXMLItem* Item);
  int64_t FElements = 0;
  int64_t FDeepest = 0;
  bool FLastDropped = false;  // the element ReadElement read last is dropped
};

// The most levels of elements a document keeps.
constexpr int rptXMLMaxDepth = 1024;

// Writes elements to a stream, flushing whenever more than 4096 characters are pending.
class TrptXMLWriter {
public:
  TrptXMLWriter(TStream* Target, TStream* BackingStream, bool Indented);
  ~TrptXMLWriter();
  void EmitLine(const std::string& Text);
  void FlushPending();
  void EmitProlog();
  void EmitTag(TrptXMLItem* Item, int Level);
  void EmitTree(TrptXMLItem* Item, int Level);
  void EmitRoot(TrptXMLItem* Item);

private:
  // Text pending, a line end after it (when indented) with LineEnd.
  void Put(std::string_view Text, bool LineEnd);
  // Item's tag or text; Inline: inside an element that holds text, written as it stands.
  void EmitNode(TrptXMLItem* Item, int Level, bool Inline);
  bool FIndented;
  std::string FPending;
  TStream* FTarget;
  TStream* FBackingStream;
};

class TrptXMLDocument : public TObject {
  ORV_CLASS(TrptXMLDocument, TObject)
public:
  TrptXMLDocument();
  ~TrptXMLDocument() override;

  void ClearDocument();
  // Reads the header and the root element tree from Stream. With PartialLoad the document takes
  // Stream over (it frees it) and swappable elements keep only their offsets in it.
  // Malformed input raises Exception "Invalid file format".
  void LoadFromStream(TStream* Stream, bool PartialLoad = false);
  // As the reader's MaxElements for the next load; ElementsRead() counts the elements the last
  // load met, dropped ones included.
  int64_t MaxElements = 0;
  int64_t ElementsRead() const { return FElementsRead; }
  // As the reader's KeepText for the next load.
  bool KeepText = false;
  // The reader's Deepest() of the last load.
  int64_t Deepest() const { return FDeepest; }
  void SaveToStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  // Moves a loaded swappable element's children out to the swap file / back into memory.
  void SwapOut(TrptXMLItem* Item);
  void SwapIn(TrptXMLItem* Item);
  void OpenSwapFile();
  void CloseSwapFile();

  bool Indented = false;
  TrptXMLItem* Root() const { return FRoot.get(); }
  std::string SwapFolder;  // where the swap file lies, nameless (the temporary folder when empty)
  TStream* BackingStream() const { return FBackingStream; }
  bool SwapFileOpen() const { return FSwapFileOpen; }

private:
  std::unique_ptr<TrptXMLItem> FRoot;
  TStream* FBackingStream = nullptr;  // owned
  bool FSwapFileOpen = false;
  int64_t FElementsRead = 0;
  int64_t FDeepest = 0;
};

// Escapes line feed, carriage return, '"', '&', '<' and '>' as "&#N;".
std::string rptEscapeAttr(const std::string& S);
// Decodes every "&#N;" (N taken modulo 256); other "&" sequences stay. A malformed number raises
// EConvertError.
std::string rptUnescapeAttr(const std::string& S);
// A variant as attribute text (numbers, dates with their time, text escaped, Booleans as 1/0).
std::string rptVariantToAttr(const Variant& V);
