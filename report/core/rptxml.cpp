// The report XML dialect: element tree, buffered tag reader, writer, swapping and escaping.
#include "report/core/rptxml.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <ostream>
#include <stdexcept>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/rtl/filereplace.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variant.h"
#include "platform/rtl/xmltext.h"

ORV_CLASS_IMPL(TrptXMLItem, TObject)
ORV_CLASS_IMPL(TrptXMLDocument, TObject)

namespace {
constexpr int kChunkSize = 4096;
const char kSwapMarker[] = "ld=\"0\"";

[[noreturn]] void InvalidFormat() { throw Exception("Invalid file format"); }

// Upper-cases for attribute search; falls back to ASCII folding when the locale's folding
// would change the text's length, so positions in both texts stay the same.
std::string FoldForSearch(const std::string& S) {
  std::string u = AnsiUpperCase(S);
  return u.size() == S.size() ? u : UpperCase(S);
}

// Where the attribute Name begins in AttrText (at its start or after a blank, followed by '="'),
// without regard to case; npos when it is not there. ASCII text folds as ASCII, so a name and a
// text of ASCII (nearly all) are compared where they stand; any other is searched in the folded
// copies, as positions in both stay the same.
size_t FindAttr(std::string_view AttrText, const std::string& Name) {
  unsigned char any = 0;
  for (unsigned char c : AttrText) any |= c;
  if (IsAsciiText(Name) && any < 0x80) {
    const size_t n = Name.size();
    for (size_t eq = AttrText.find("=\"", n); eq != std::string::npos; eq = AttrText.find("=\"", eq + 1)) {
      const size_t at = eq - n;
      if (at > 0 && AttrText[at - 1] != ' ') continue;
      bool same = true;
      for (size_t i = 0; i < n && same; ++i) {
        const char a = AttrText[at + i], b = Name[i];
        same = a == b || ((a ^ 0x20) == b && (a | 0x20) >= 'a' && (a | 0x20) <= 'z');
      }
      if (same) return at;
    }
    return std::string::npos;
  }
  const std::string key = " " + FoldForSearch(Name) + "=\"";
  const std::string text = " " + FoldForSearch(std::string(AttrText));
  // The blank found before the name is the character before it in AttrText.
  return text.find(key);
}
}  // namespace

// ---- The blocks of elements -------------------------------------------------------------------

namespace {

// Under the address checker every element is its own allocation, so that a use after it is freed
// or an element never freed is still found.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRptXmlPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kRptXmlPooled = false;
#else
constexpr bool kRptXmlPooled = true;
#endif
#else
constexpr bool kRptXmlPooled = true;
#endif

constexpr size_t kRptXmlBlockSize = size_t{2} << 20;  // a large page of the x86-64 systems
constexpr size_t kRptXmlAlign = alignof(std::max_align_t);
constexpr size_t kRptXmlSlot = (sizeof(TrptXMLItem) + kRptXmlAlign - 1) / kRptXmlAlign * kRptXmlAlign;

// A block starts with this header; its slots follow. Slots given back form a list through their
// first bytes; slots never handed out lie past Used.
struct TRptXmlBlock {
  void* Free = nullptr;
  size_t Used = 0;
  size_t Live = 0;
  TRptXmlBlock* Prev = nullptr;  // in the list of blocks with room
  TRptXmlBlock* Next = nullptr;
  bool Listed = false;
};
constexpr size_t kRptXmlHeader = (sizeof(TRptXmlBlock) + kRptXmlAlign - 1) / kRptXmlAlign * kRptXmlAlign;

struct TRptXmlPool {
  std::mutex Lock;
  TRptXmlBlock* Room = nullptr;   // blocks with a free slot
  TRptXmlBlock* Spare = nullptr;  // the empty block kept
  size_t Blocks = 0;

  void Link(TRptXmlBlock* B) {
    B->Prev = nullptr;
    B->Next = Room;
    if (Room) Room->Prev = B;
    Room = B;
    B->Listed = true;
  }
  void Unlink(TRptXmlBlock* B) {
    if (B->Prev) B->Prev->Next = B->Next;
    else Room = B->Next;
    if (B->Next) B->Next->Prev = B->Prev;
    B->Prev = B->Next = nullptr;
    B->Listed = false;
  }
  static TRptXmlBlock* Fresh(TRptXmlBlock* B) {
    B->Free = nullptr;
    B->Used = kRptXmlHeader;
    B->Live = 0;
    return B;
  }
  TRptXmlBlock* NewBlock() {
    void* mem = std::aligned_alloc(kRptXmlBlockSize, kRptXmlBlockSize);
    if (!mem) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only advice: where large pages are not to be had, the block is made of small ones.
    madvise(mem, kRptXmlBlockSize, MADV_HUGEPAGE);
#endif
    ++Blocks;
    return Fresh(new (mem) TRptXmlBlock());
  }
  void* Take() {
    std::lock_guard<std::mutex> hold(Lock);
    TRptXmlBlock* b = Room;
    if (!b) {
      b = Spare ? Spare : NewBlock();
      Spare = nullptr;
      Link(b);
    }
    void* p;
    if (b->Free) {
      p = b->Free;
      b->Free = *static_cast<void**>(p);
    } else {
      p = reinterpret_cast<char*>(b) + b->Used;
      b->Used += kRptXmlSlot;
    }
    ++b->Live;
    if (!b->Free && b->Used + kRptXmlSlot > kRptXmlBlockSize) Unlink(b);  // full
    return p;
  }
  void Give(void* P) {
    std::lock_guard<std::mutex> hold(Lock);
    auto* b = reinterpret_cast<TRptXmlBlock*>(reinterpret_cast<uintptr_t>(P) & ~(uintptr_t{kRptXmlBlockSize} - 1));
    *static_cast<void**>(P) = b->Free;
    b->Free = P;
    --b->Live;
    if (!b->Listed) Link(b);
    if (b->Live > 0) return;
    Unlink(b);
    if (!Spare) {
      Spare = Fresh(b);
      return;
    }
    b->~TRptXmlBlock();
    std::free(b);
    --Blocks;
  }
};

// Never destroyed: elements of static objects may go after everything else.
TRptXmlPool& RptXmlPool() {
  static TRptXmlPool* pool = new TRptXmlPool();
  return *pool;
}

}  // namespace

void* TrptXMLItem::operator new(size_t Size) {
  if (!kRptXmlPooled || Size != sizeof(TrptXMLItem)) return ::operator new(Size);
  return RptXmlPool().Take();
}

void TrptXMLItem::operator delete(void* Item, size_t Size) {
  if (!Item) return;
  if (!kRptXmlPooled || Size != sizeof(TrptXMLItem)) {
    ::operator delete(Item);
    return;
  }
  RptXmlPool().Give(Item);
}

size_t TrptXMLItem::PoolBlocks() {
  if (!kRptXmlPooled) return 0;
  TRptXmlPool& pool = RptXmlPool();
  std::lock_guard<std::mutex> hold(pool.Lock);
  return pool.Blocks;
}

// ---- TrptXMLText ------------------------------------------------------------------------------

void TrptXMLText::Reserve(size_t N) {
  if (N <= FCapacity) return;
  if (N >= std::numeric_limits<uint32_t>::max()) throw std::length_error("TrptXMLText");
  // Grows by half again at least, as a text appended to piece by piece is.
  const size_t grown = std::max<size_t>(N, std::min<size_t>(size_t{FCapacity} + FCapacity / 2,
                                                            std::numeric_limits<uint32_t>::max() - 1));
  char* data = new char[grown + 1];
  std::memcpy(data, FData, size_t{FSize} + 1);
  if (FData != FInline) delete[] FData;
  FData = data;
  FCapacity = static_cast<uint32_t>(grown);
}

void TrptXMLText::assign(std::string_view S) {
  if (S.size() > FCapacity) {
    // S may be a part of this text: the old room goes after the copy.
    if (S.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("TrptXMLText");
    char* data = new char[S.size() + 1];
    std::memcpy(data, S.data(), S.size());
    if (FData != FInline) delete[] FData;
    FData = data;
    FCapacity = static_cast<uint32_t>(S.size());
  } else if (!S.empty()) {
    std::memmove(FData, S.data(), S.size());
  }
  SetSize(S.size());
}

TrptXMLText& TrptXMLText::insert(size_t Pos, std::string_view S) {
  if (Pos > FSize) throw std::out_of_range("TrptXMLText::insert");
  if (S.empty()) return *this;
  const auto at = reinterpret_cast<uintptr_t>(S.data()), room = reinterpret_cast<uintptr_t>(FData);
  if (at >= room && at <= room + FCapacity) {
    // A part of this text: inserted from a copy, as the room may move or the part shift.
    const std::string copy(S);
    return insert(Pos, copy);
  }
  const size_t size = FSize;
  Reserve(size + S.size());
  std::memmove(FData + Pos + S.size(), FData + Pos, size - Pos);
  std::memcpy(FData + Pos, S.data(), S.size());
  SetSize(size + S.size());
  return *this;
}

TrptXMLText& TrptXMLText::erase(size_t Pos, size_t N) {
  if (Pos > FSize) throw std::out_of_range("TrptXMLText::erase");
  N = std::min<size_t>(N, FSize - Pos);
  std::memmove(FData + Pos, FData + Pos + N, FSize - Pos - N);
  SetSize(FSize - N);
  return *this;
}

std::ostream& operator<<(std::ostream& Out, const TrptXMLText& T) { return Out << T.view(); }

// ---- TrptXMLItem ------------------------------------------------------------------------------

TrptXMLItem::~TrptXMLItem() {
  for (TrptXMLItem* c : FChildList) {
    c->ParentItem = nullptr;
    delete c;
  }
  FChildList.clear();
  if (ParentItem) {
    auto& l = ParentItem->FChildList;
    auto it = std::find(l.begin(), l.end(), this);
    if (it != l.end()) l.erase(it);
  }
}

TrptXMLItem* TrptXMLItem::GetItems(int Index) const {
  if (Index < 0 || Index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FChildList[static_cast<size_t>(Index)];
}

TrptXMLItem* TrptXMLItem::AddChild() {
  auto* c = new TrptXMLItem();
  c->ParentItem = this;
  FChildList.push_back(c);
  return c;
}

TrptXMLItem* TrptXMLItem::AddText(std::string_view Text) {
  TrptXMLItem* c = AddChild();
  c->IsText = true;
  c->AttrText = Text;
  return c;
}

bool TrptXMLItem::HoldsText() const {
  return std::any_of(FChildList.begin(), FChildList.end(), [](const TrptXMLItem* c) { return c->IsText; });
}

void TrptXMLItem::AdoptChild(TrptXMLItem* Item) {
  TrptXMLItem* old = Item->ParentItem;
  FChildList.push_back(Item);
  if (old) {
    // Removes the first occurrence, so an element re-added to its own parent moves to the end.
    auto& l = old->FChildList;
    auto it = std::find(l.begin(), l.end(), Item);
    if (it != l.end()) l.erase(it);
  }
  Item->ParentItem = this;
}

void TrptXMLItem::AdoptChildAt(int Index, TrptXMLItem* Item) {
  AdoptChild(Item);
  FChildList.pop_back();
  Index = std::clamp(Index, 0, GetCount());
  FChildList.insert(FChildList.begin() + Index, Item);
}

int TrptXMLItem::IndexOfName(const std::string& Name) const {
  for (int i = 0; i < GetCount(); ++i) {
    // The name as given is the usual case (a section looked up by the name it was made with).
    const std::string& n = FChildList[static_cast<size_t>(i)]->ElementName;
    if (n == Name || AnsiSameText(n, Name)) return i;
  }
  return -1;
}

TrptXMLItem* TrptXMLItem::FindItem(const std::string& Name) {
  int i = IndexOfName(Name);
  if (i >= 0) return FChildList[static_cast<size_t>(i)];
  TrptXMLItem* c = AddChild();
  c->ElementName = Name;
  return c;
}

int TrptXMLItem::IndexOfChild(TrptXMLItem* Item) const {
  auto it = std::find(FChildList.begin(), FChildList.end(), Item);
  return it == FChildList.end() ? -1 : static_cast<int>(it - FChildList.begin());
}

void TrptXMLItem::DropChildren() {
  std::vector<TrptXMLItem*> children;
  children.swap(FChildList);
  for (TrptXMLItem* c : children) {
    c->ParentItem = nullptr;
    delete c;
  }
  if (Swappable) InMemory = false;
}

void TrptXMLItem::Clear() {
  DropChildren();
  ElementName.clear();
  AttrText.clear();
  InMemory = true;
  Swappable = false;
  IsText = false;
  StreamPos = 0;
}

std::string TrptXMLItem::Prop(const std::string& Name) const {
  if (IsText) return std::string();  // a run of text has no attributes (its text may look like one)
  const size_t p = FindAttr(AttrText, Name);
  if (p == std::string::npos) return std::string();
  const size_t from = p + Name.size() + 2;  // after '="'
  size_t close = AttrText.find('"', from);
  if (close == std::string::npos) return std::string();
  return rptUnescapeAttr(AttrText.substr(from, close - from));
}

void TrptXMLItem::SetProp(const std::string& Name, const std::string& Value) {
  if (IsText) return;
  std::string pair = Name + "=\"" + rptEscapeAttr(Value) + "\"";
  const size_t p = FindAttr(AttrText, Name);
  size_t at;
  if (p != std::string::npos) {
    at = p;  // the name's first character in AttrText
    size_t valueFrom = p + Name.size() + 2;
    size_t close = AttrText.find('"', valueFrom);
    size_t end = close == std::string::npos ? AttrText.size() : close + 1;
    AttrText.erase(at, end - at);
  } else {
    at = AttrText.size();
  }
  if (at > 0 && AttrText[at - 1] != ' ') pair = " " + pair;
  AttrText.insert(at, pair);
}

// ---- Escaping ---------------------------------------------------------------------------------

std::string rptEscapeAttr(const std::string& S) {
  std::string r;
  r.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    const char c = S[i];
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': case '\r': case '"': case '&': case '<': case '>':
        r += "&#" + IntToStr(u) + ";";
        ++i;
        continue;
      default:
        break;
    }
    if (u >= 0x20 && u < 0x80) {
      r += c;
      ++i;
      continue;
    }
    bool allowed, control;
    const size_t n = XmlTextUnit(S, i, allowed, control);
    if (allowed) {
      r.append(S, i, n);
    } else {
      // What XML cannot hold, not even as references: other control characters (a printer
      // command's escape), bytes that are no UTF-8 and the noncharacters U+FFFE and U+FFFF. Each
      // byte is written as the private-use character U+E000 + byte, whose reference every
      // reader of this dialect takes back to the byte (it keeps the low byte): the file stays
      // well formed and the text comes back as it was.
      for (size_t k = 0; k < n; ++k)
        r += "&#" + IntToStr(0xE000 + static_cast<unsigned char>(S[i + k])) + ";";
    }
    i += n;
  }
  return r;
}

std::string rptUnescapeAttr(const std::string& S) {
  if (S.find("&#") == std::string::npos) return S;
  // One pass into a new text: a memo of a million lines holds two million references, and
  // replacing each in place would move the rest of the text every time.
  std::string r;
  r.reserve(S.size());
  size_t i = 0, copied = 0;
  size_t semi = 0;  // the first ';' at or after the last place looked from (npos: none)
  while (i < S.size()) {
    if (i + 3 < S.size() && S[i] == '&' && S[i + 1] == '#') {
      if (semi != std::string::npos && semi < i + 2) semi = S.find(';', i + 2);
      if (semi != std::string::npos) {
        int n = StrToInt(S.substr(i + 2, semi - i - 2));
        r.append(S, copied, i - copied);
        r += static_cast<char>(((n % 256) + 256) % 256);
        i = copied = semi + 1;
        continue;
      }
    }
    ++i;
  }
  r.append(S, copied, std::string::npos);
  return r;
}

std::string rptVariantToAttr(const Variant& V) {
  switch (V.VType()) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64:
      return IntToStr(V.AsInt64());
    case varSingle: case varDouble: case varCurrency:
      return FloatToStr(V.AsFloat());
    case varDate:
      // The date with its time of day: a stored date-time must come back whole.
      return rptEscapeAttr(DateTimeToStr(V.AsDateTime()));
    case varOleStr: case varString: case varVariant:
      return rptEscapeAttr(V.AsString());
    case varBoolean:
      return V.AsBoolean() ? "1" : "0";
    default:
      return std::string();
  }
}

// ---- Reader -----------------------------------------------------------------------------------

TrptXMLReader::TrptXMLReader(TStream* Source) : FChunk(kChunkSize), FSource(Source) {
  FStreamSize = Source->Size();
  FLogicalPos = Source->Position();
}

TrptXMLReader::~TrptXMLReader() {
  try {
    FSource->SetPosition(FLogicalPos);
  } catch (...) {
  }
}

void TrptXMLReader::SeekTo(int64_t Position) {
  FLogicalPos = Position;
  FSource->SetPosition(Position);
  FChunkPos = FChunkEnd = 0;
}

bool TrptXMLReader::NextChar(char& C) {
  if (FLogicalPos >= FStreamSize) return false;
  if (FChunkPos >= FChunkEnd) {
    int64_t want = std::min<int64_t>(kChunkSize, FStreamSize - FLogicalPos);
    int64_t got = FSource->Read(FChunk.data(), want);
    if (got <= 0) {
      FStreamSize = FLogicalPos;  // the stream ended early: treat as the end of input
      return false;
    }
    FChunkPos = 0;
    FChunkEnd = static_cast<int>(got);
  }
  C = FChunk[static_cast<size_t>(FChunkPos++)];
  ++FLogicalPos;
  return true;
}

std::string TrptXMLReader::NextTag() {
  std::string tag;
  int state = 0;  // 0: character data, 1: a tag, 2: a comment, 3: a CDATA section
  int dashes = 0, brackets = 0;
  FText.clear();
  char c;
  while (NextChar(c)) {
    if (state == 0) {
      if (c == '<') state = 1;
      else if (KeepText) FText += c;
    } else if (state == 3) {
      // Character data up to "]]>", markers and all: a '<' or '>' in it is no tag.
      if (KeepText) FText += c;
      if (c == ']') ++brackets;
      else if (c == '>' && brackets >= 2) state = 0;
      else brackets = 0;
    } else if (state == 1) {
      if (c == '>') {
        if (!tag.empty() && tag.back() == ' ') tag.pop_back();
        return tag;
      }
      if (c == '<') InvalidFormat();
      tag += c;
      if (tag.size() == 3 && tag == "!--") {
        tag.clear();
        state = 2;
        dashes = 0;
      } else if (tag.size() == 8 && tag == "![CDATA[") {
        if (KeepText) FText += "<![CDATA[";
        tag.clear();
        state = 3;
        brackets = 0;
      }
    } else {
      if (c == '-') {
        ++dashes;
      } else if (c == '>' && dashes >= 2) {
        state = 0;
      } else if (dashes < 2) {
        dashes = 0;
      }
    }
  }
  if (state == 1 || state == 3) InvalidFormat();  // the input ends inside a tag or a CDATA section
  return std::string();
}

void TrptXMLReader::ReadProlog() {
  std::string tag = NextTag();
  if (tag.compare(0, 4, "?xml") != 0) InvalidFormat();
}

namespace {

bool rptxmlBlanksOnly(std::string_view Text) { return Text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

bool TrptXMLReader::ReadElement(TrptXMLItem* Item, bool LoadAll) {
  int64_t start = FLogicalPos;
  std::string tag = NextTag();
  // The character data before this tag is the parent's, before this element (or at its end, the
  // tag closing the parent): handed to the parent when this read returns, whichever way.
  struct Before {
    std::string Text;
    std::string& To;
    ~Before() { To = std::move(Text); }
  } before{std::move(FText), FTextBefore};
  size_t blank = tag.find(' ');
  Item->ElementName = tag.substr(0, blank);
  Item->AttrText = blank == std::string::npos ? std::string_view() : std::string_view(tag).substr(blank + 1);
  FLastTagName = Item->ElementName;
  FLastDropped = false;
  if (Item->ElementName.empty() || Item->ElementName[0] == '/') return true;
  ++FElements;
  const bool dropped = MaxElements > 0 && FElements > MaxElements;
  if (Item->ElementName.back() == '/') {
    Item->ElementName.pop_back();
    FLastDropped = dropped;
    return false;
  }
  if (!Item->AttrText.empty() && Item->AttrText.back() == '/') {
    Item->AttrText.pop_back();
    FLastDropped = dropped;
    return false;
  }
  if (FDepth >= rptXMLMaxDepth) {
    // Deeper than any real file: a hostile one must not exhaust the stack of this recursive
    // reader. The element is read through to its end and dropped with everything in it.
    SkipTree();
    FLastDropped = true;
    return false;
  }
  ++FDepth;
  struct Depth {
    int& D;
    ~Depth() { --D; }
  } depth{FDepth};
  for (;;) {
    auto* child = new TrptXMLItem();
    bool closes;
    try {
      closes = ReadElement(child, LoadAll);
    } catch (...) {
      delete child;
      throw;
    }
    if (!FTextBefore.empty() && !dropped) Item->AddText(FTextBefore);
    if (closes) {
      delete child;
      break;
    }
    if (FLastDropped || dropped) delete child;
    else Item->AdoptChild(child);
  }
  if (KeepText) DropIndentation(Item);
  if (!FLastTagName.empty() && !SameText(FLastTagName, "/" + Item->ElementName)) InvalidFormat();
  std::string lower = LowerCase(Item->AttrText.str());
  size_t marker = lower.find(kSwapMarker);
  if (marker != std::string::npos) {
    // With the blank written before it (files of earlier versions have none).
    const size_t from = marker > 0 && Item->AttrText[marker - 1] == ' ' ? marker - 1 : marker;
    Item->AttrText.erase(from, marker - from + sizeof(kSwapMarker) - 1);
    if (!LoadAll) {
      Item->DropChildren();
      Item->StreamPos = start;
      Item->Swappable = true;
      Item->InMemory = false;
    }
  }
  FLastDropped = dropped;
  return false;
}

void TrptXMLReader::DropIndentation(TrptXMLItem* Item) {
  auto& list = Item->FChildList;
  bool elements = false;
  for (const TrptXMLItem* c : list) {
    if (c->IsText && !rptxmlBlanksOnly(c->AttrText)) return;  // text of its own: all of it stays
    elements = elements || !c->IsText;
  }
  if (!elements) return;  // an element of text only keeps it, blanks too
  std::vector<TrptXMLItem*> kept;
  kept.reserve(list.size());
  for (TrptXMLItem* c : list) {
    if (!c->IsText) {
      kept.push_back(c);
      continue;
    }
    c->ParentItem = nullptr;
    delete c;
  }
  list.swap(kept);
}

void TrptXMLReader::SkipTree() {
  int64_t depth = 1;
  FDeepest = std::max<int64_t>(FDeepest, FDepth + 1);
  while (depth > 0) {
    const std::string tag = NextTag();
    if (tag.empty()) InvalidFormat();  // the input ends inside the element
    if (tag[0] == '/') {
      --depth;
    } else if (tag.back() != '/') {
      ++depth;
      FDeepest = std::max<int64_t>(FDeepest, FDepth + depth);
    }
  }
  FLastTagName.clear();
}

void TrptXMLReader::ReadElementTree(TrptXMLItem* Item, bool LoadAll) {
  ReadElement(Item, LoadAll);
}

// ---- Writer -----------------------------------------------------------------------------------

namespace {
// Reads a swapped element back from Stream, keeping the attribute text it has in memory (changes
// made while it was out survive).
void ReloadItem(TStream* Stream, TrptXMLItem* Item) {
  TrptXMLReader reader(Stream);
  reader.SeekTo(Item->StreamPos);
  const TrptXMLText attrs = Item->AttrText;
  std::string name = Item->ElementName;
  reader.ReadElementTree(Item, true);
  Item->AttrText = attrs;
  Item->ElementName = name;
  Item->InMemory = true;
}
}  // namespace

TrptXMLWriter::TrptXMLWriter(TStream* Target, TStream* BackingStream, bool Indented)
    : FIndented(Indented), FTarget(Target), FBackingStream(BackingStream) {}

TrptXMLWriter::~TrptXMLWriter() = default;

void TrptXMLWriter::Put(std::string_view Text, bool LineEnd) {
  FPending += Text;
  if (LineEnd && FIndented) FPending += "\r\n";
  if (FPending.size() > kChunkSize) FlushPending();
}

void TrptXMLWriter::EmitLine(const std::string& Text) { Put(Text, true); }

void TrptXMLWriter::FlushPending() {
  if (!FPending.empty()) FTarget->WriteBuffer(FPending.data(), static_cast<int64_t>(FPending.size()));
  FPending.clear();
}

void TrptXMLWriter::EmitProlog() { EmitLine("<?xml version=\"1.0\" encoding=\"utf-8\"?>"); }

namespace {
// An element's start tag: "<", its name, its attributes (with the swap marker) and ">" or "/>".
std::string rptxmlStartTag(const TrptXMLItem* Item) {
  std::string text = Item->AttrText.str();
  if (!text.empty() || Item->Swappable) {
    if (text.empty() || text[0] != ' ') text = " " + text;
    // The marker is an attribute of its own: a blank before it keeps the tag well-formed.
    if (Item->Swappable) text += text.back() == ' ' ? kSwapMarker : std::string(" ") + kSwapMarker;
  }
  text += Item->GetCount() > 0 ? ">" : "/>";
  return "<" + Item->ElementName + text;
}
}  // namespace

void TrptXMLWriter::EmitTag(TrptXMLItem* Item, int Level) {
  std::string indent = FIndented ? std::string(static_cast<size_t>(Level), ' ') : std::string();
  EmitLine(indent + rptxmlStartTag(Item));
}

void TrptXMLWriter::EmitTree(TrptXMLItem* Item, int Level) { EmitNode(Item, Level, false); }

void TrptXMLWriter::EmitNode(TrptXMLItem* Item, int Level, bool Inline) {
  if (Item->IsText) {
    Put(Item->AttrText.view(), !Inline);
    return;
  }
  bool reloaded = false;
  if (FBackingStream && Item->Swappable && !Item->InMemory) {
    ReloadItem(FBackingStream, Item);
    reloaded = true;
  }
  // An element that holds text is written with all its content as it stands: a line end or an
  // indent put between its children would be text of it when read again.
  const bool asItStands = Inline || Item->HoldsText();
  const std::string indent = FIndented && !Inline ? std::string(static_cast<size_t>(Level), ' ') : std::string();
  Put(indent + rptxmlStartTag(Item), !asItStands);
  const int childLevel = FIndented ? Level + 2 : 0;
  for (int i = 0; i < Item->GetCount(); ++i) EmitNode(Item->GetItems(i), childLevel, asItStands);
  if (Item->GetCount() > 0) Put((asItStands ? std::string() : indent) + "</" + Item->ElementName + ">", !Inline);
  if (reloaded) Item->DropChildren();
}

void TrptXMLWriter::EmitRoot(TrptXMLItem* Item) {
  EmitTree(Item, 0);
  FlushPending();
}

// ---- Document ---------------------------------------------------------------------------------

TrptXMLDocument::TrptXMLDocument() : FRoot(std::make_unique<TrptXMLItem>()) {}

TrptXMLDocument::~TrptXMLDocument() { CloseSwapFile(); }

void TrptXMLDocument::ClearDocument() {
  FRoot->Clear();
  CloseSwapFile();
}

void TrptXMLDocument::LoadFromStream(TStream* Stream, bool PartialLoad) {
  CloseSwapFile();
  FRoot->Clear();
  FRoot->StreamPos = 0;
  if (PartialLoad) FBackingStream = Stream;
  TrptXMLReader reader(Stream);
  reader.MaxElements = MaxElements;
  reader.KeepText = KeepText;
  FElementsRead = 0;
  struct Count {
    TrptXMLReader& R;
    int64_t& N;
    int64_t& Deepest;
    ~Count() {
      N = R.Elements();
      Deepest = R.Deepest();
    }
  } count{reader, FElementsRead, FDeepest};
  reader.ReadProlog();
  reader.ReadElementTree(FRoot.get(), !PartialLoad);
}

void TrptXMLDocument::SaveToStream(TStream* Stream) {
  TrptXMLWriter writer(Stream, FBackingStream, Indented);
  writer.EmitProlog();
  writer.EmitRoot(FRoot.get());
}

void TrptXMLDocument::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f, false);
}

void TrptXMLDocument::SaveToFile(const std::string& FileName) {
  TFileReplaceStream f(FileName);  // whole or not at all: a failure leaves the old file
  SaveToStream(&f);
  f.Commit();
}

void TrptXMLDocument::OpenSwapFile() {
  if (FSwapFileOpen) return;
  // The stream of a partial load still holds the children of the elements read from it; they
  // come into memory before the swap file replaces it as the backing stream, so that every
  // element is read back from the stream its offset refers to.
  if (FBackingStream) {
    std::vector<TrptXMLItem*> pending{FRoot.get()};
    while (!pending.empty()) {
      TrptXMLItem* it = pending.back();
      pending.pop_back();
      if (it->Swappable && !it->InMemory) ReloadItem(FBackingStream, it);
      for (int i = 0; i < it->GetCount(); ++i) pending.push_back(it->GetItems(i));
    }
    delete FBackingStream;
    FBackingStream = nullptr;
  }
  // Without a name: nothing of it stays in the folder when the process is killed.
  FBackingStream = new TNamelessFileStream(SwapFolder);
  FSwapFileOpen = true;
}

void TrptXMLDocument::CloseSwapFile() {
  if (FSwapFileOpen) {
    delete FBackingStream;
    FBackingStream = nullptr;
    FSwapFileOpen = false;
  }
  delete FBackingStream;
  FBackingStream = nullptr;
}

void TrptXMLDocument::SwapOut(TrptXMLItem* Item) {
  if (!Item->InMemory || !Item->Swappable) return;
  OpenSwapFile();
  Item->StreamPos = FBackingStream->Seek(0, soEnd);
  TrptXMLWriter writer(FBackingStream, nullptr, false);
  writer.EmitRoot(Item);
  Item->DropChildren();
}

void TrptXMLDocument::SwapIn(TrptXMLItem* Item) {
  if (!FBackingStream || !Item->Swappable || Item->InMemory) return;
  ReloadItem(FBackingStream, Item);
}
