// TStrings and TStringList.
#include "platform/rtl/strings.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/rtl/filereplace.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

// Holds an ordered list of strings, each with an optional object pointer, and converts it to and
// from lines, delimited text, name-value pairs, streams and files. TStrings builds its operations
// on the virtual storage calls, and TStringList supplies that storage in one vector, FList.
// Parsing and loading end in Add, so a sorted list orders incoming entries and applies its
// duplicate rule as they arrive. Mutations in TStringList are bracketed by Changing and Changed,
// which stay silent while the update count is above zero. BeginUpdate and EndUpdate must therefore
// be paired around a batch.
ORV_CLASS_IMPL(TStrings, TPersistent)
ORV_CLASS_IMPL(TStringList, TStrings)

namespace {
const char* const SListIndexError = "List index out of bounds (%d)";
const char* const SDuplicateString = "String list does not allow duplicates";
const char* const SSortedListError = "Operation not allowed on sorted list";

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' ' && c != '\0'; }
}  // namespace

// ---- TStrings ----

void TStrings::Error(const char* Msg, int64_t Data) {
  // Only the first "%d" is replaced, so a message without one is thrown unchanged and Data is
  // ignored.
  std::string m = Msg;
  size_t p = m.find("%d");
  if (p != std::string::npos) m.replace(p, 2, std::to_string(Data));
  throw EStringListError(m);
}

void TStrings::Put(int Index, const std::string& S) {
  // The object must be fetched before Delete, which drops the entry together with its pointer.
  TObject* obj = GetObject(Index);
  BeginUpdate();
  Delete(Index);
  InsertObject(Index, S, obj);
  EndUpdate();
}

int TStrings::Add(const std::string& S) {
  int i = Count();
  Insert(i, S);
  return i;
}

int TStrings::AddObject(const std::string& S, TObject* AObject) {
  int i = Add(S);
  PutObject(i, AObject);
  return i;
}

// Attaches the object in a second step, so outside an update a TStringList reports two changes,
// one for the text and one for the object.
void TStrings::InsertObject(int Index, const std::string& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

void TStrings::AddStrings(const TStrings* Strings) {
  if (!Strings) return;
  BeginUpdate();
  // Copy first: Strings may be this list.
  std::vector<std::pair<std::string, TObject*>> items;
  for (int i = 0; i < Strings->Count(); ++i) items.emplace_back(Strings->Get(i), Strings->GetObject(i));
  for (auto& [s, o] : items) AddObject(s, o);
  EndUpdate();
}

void TStrings::AddStrings(const std::vector<std::string>& Strings) {
  BeginUpdate();
  for (const auto& s : Strings) Add(s);
  EndUpdate();
}

void TStrings::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TStrings*>(Source)) {
    // Assigning a list to itself has to stop here, because Clear below would empty the source
    // before it is copied.
    if (src == this) return;
    BeginUpdate();
    Clear();
    FDelimiter = src->FDelimiter;
    FQuoteChar = src->FQuoteChar;
    FNameValueSeparator = src->FNameValueSeparator;
    FStrictDelimiter = src->FStrictDelimiter;
    FLineBreak = src->FLineBreak;
    AddStrings(src);
    EndUpdate();
    return;
  }
  TPersistent::Assign(Source);
}

bool TStrings::Equals(const TStrings* Strings) const {
  if (!Strings || Strings->Count() != Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Get(i) != Strings->Get(i)) return false;
  return true;
}

// Both entries are read before either is written. Put keeps the object at its index, so the
// objects need their own swap afterwards.
void TStrings::Exchange(int Index1, int Index2) {
  BeginUpdate();
  std::string s1 = Get(Index1), s2 = Get(Index2);
  TObject* o1 = GetObject(Index1);
  TObject* o2 = GetObject(Index2);
  Put(Index1, s2);
  Put(Index2, s1);
  PutObject(Index1, o2);
  PutObject(Index2, o1);
  EndUpdate();
}

// NewIndex is the position in the list after the entry has been removed: moving 0 to 2 in A, B, C
// leaves B, C and gives B, C, A.
void TStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  BeginUpdate();
  std::string s = Get(CurIndex);
  TObject* o = GetObject(CurIndex);
  Delete(CurIndex);
  InsertObject(NewIndex, s, o);
  EndUpdate();
}

int TStrings::CompareStrings(const std::string& S1, const std::string& S2) const {
  return AnsiCompareText(S1, S2);
}

int TStrings::IndexOf(const std::string& S) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i) {
    std::string s = Get(i);
    // The first separator splits the entry, so "a=b=c" has the name "a" and the value "b=c".
    // Entries without a separator are passed over, and the name match follows CompareStrings.
    size_t p = s.find(FNameValueSeparator);
    if (p != std::string::npos && CompareStrings(s.substr(0, p), Name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(TObject* AObject) const {
  for (int i = 0; i < Count(); ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

std::string TStrings::Names(int Index) const {
  std::string s = Get(Index);
  size_t p = s.find(FNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStrings::Values(const std::string& Name) const {
  int i = IndexOfName(Name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty value removes the first entry of that name and does nothing when there is none, so this
// call cannot store "name=" with nothing after it.
void TStrings::SetValues(const std::string& Name, const std::string& Value) {
  int i = IndexOfName(Name);
  if (Value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  if (i < 0) {
    Add(Name + FNameValueSeparator + Value);
    return;
  }
  Put(i, Name + FNameValueSeparator + Value);
}

std::string TStrings::ValueFromIndex(int Index) const {
  std::string s = Get(Index);
  size_t p = s.find(FNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(int Index, const std::string& Value) {
  if (Value.empty()) {
    if (Index >= 0) Delete(Index);
    return;
  }
  // A negative index appends a blank entry first. Its name is empty, so with the default separator
  // the value "x" is stored as "=x".
  if (Index < 0) Index = Add("");
  Put(Index, Names(Index) + FNameValueSeparator + Value);
}

std::string TStrings::Text() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    out += Get(i);
    out += FLineBreak;
  }
  return out;
}

// A line break ends an entry rather than separating two: "a\n\nb\n" gives "a", "" and "b", with no
// extra empty entry for the final break.
void TStrings::SetText(const std::string& Value) {
  BeginUpdate();
  Clear();
  size_t i = 0, n = Value.size();
  while (i < n) {
    size_t start = i;
    while (i < n && Value[i] != '\r' && Value[i] != '\n') ++i;
    Add(Value.substr(start, i - start));
    // Taking an optional CR and then an optional LF consumes CR LF as one break, while a lone CR
    // or a lone LF still counts as one.
    if (i < n && Value[i] == '\r') ++i;
    if (i < n && Value[i] == '\n') ++i;
  }
  EndUpdate();
}

std::string TStrings::QuoteEntry(const std::string& S, char Delim, char Quote, bool Strict) {
  bool quote = false;
  for (char c : S) {
    // The unsigned cast keeps UTF-8 bytes above 127 from comparing as negative, which would force
    // quotes around non-ASCII text.
    if (c == Quote || c == Delim || (!Strict && static_cast<unsigned char>(c) <= ' ')) {
      quote = true;
      break;
    }
  }
  if (!quote) return S;
  std::string out(1, Quote);
  for (char c : S) {
    out += c;
    // Quotes inside the entry are doubled so that SplitDelimited can tell them from the closing
    // one: a"b becomes "a""b".
    if (c == Quote) out += c;
  }
  out += Quote;
  return out;
}

std::string TStrings::JoinDelimited(char Delim, char Quote, bool Strict) const {
  // A list with one empty entry would otherwise join to an empty string, which reads back as a
  // list with no entries. A pair of quotes keeps the two apart.
  if (Count() == 1 && Get(0).empty()) return std::string(2, Quote);
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (i) out += Delim;
    out += QuoteEntry(Get(i), Delim, Quote, Strict);
  }
  return out;
}

// Replaces the content with the parsed entries. Without Strict, blanks separate entries just as
// the delimiter does, so "a b,c" gives three; with Strict, "a b" stays whole.
void TStrings::SplitDelimited(const std::string& Value, char Delim, char Quote, bool Strict) {
  BeginUpdate();
  Clear();
  const size_t n = Value.size();
  size_t p = 0;
  auto skipBlanks = [&] {
    if (!Strict)
      while (p < n && IsBlank(Value[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::string s;
    if (Value[p] == Quote) {
      // Quoted entry: doubled quotes stand for one; an unclosed quote runs to the end.
      ++p;
      while (p < n) {
        if (Value[p] == Quote) {
          // A quote followed by another adds one quote and reading goes on; a quote on its own
          // closes the entry. With a comma delimiter, "x, ""y""",z gives x, "y" and then z.
          if (p + 1 < n && Value[p + 1] == Quote) {
            s += Quote;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        s += Value[p++];
      }
    } else {
      size_t start = p;
      while (p < n && Value[p] != Delim && (Strict || static_cast<unsigned char>(Value[p]) > ' ')) ++p;
      s = Value.substr(start, p - start);
    }
    Add(s);
    skipBlanks();
    if (p < n && Value[p] == Delim) {
      // A delimiter as the last character leaves an empty entry behind it, but the loop ends
      // before it could read one, so it is added here: "a," gives "a" and "".
      if (p + 1 == n) Add("");
      ++p;
      skipBlanks();
    }
  }
  EndUpdate();
}

std::string TStrings::DelimitedText() const {
  return JoinDelimited(FDelimiter, FQuoteChar, FStrictDelimiter);
}

void TStrings::SetDelimitedText(const std::string& Value) {
  SplitDelimited(Value, FDelimiter, FQuoteChar, FStrictDelimiter);
}

// CommaText always uses "," and '"' with blanks separating, whatever the list's settings.
std::string TStrings::CommaText() const { return JoinDelimited(',', '"', false); }

void TStrings::SetCommaText(const std::string& Value) { SplitDelimited(Value, ',', '"', false); }

void TStrings::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TStrings::SaveToFile(const std::string& FileName) const {
  // Whole or not at all: a failed write leaves the old file as it was.
  TFileReplaceStream stream(FileName);
  SaveToStream(&stream);
  stream.Commit();
}

void TStrings::LoadFromStream(TStream* Stream) {
  std::string data;
  char buf[65536];
  for (;;) {
    int64_t got = Stream->Read(buf, sizeof buf);
    if (got <= 0) break;
    data.append(buf, static_cast<size_t>(got));
  }
  // The mark is looked for once all data has been collected, so short reads cannot split it. Only
  // one at the very start is dropped.
  if (data.size() >= 3 && data.compare(0, 3, "\xEF\xBB\xBF") == 0) data.erase(0, 3);
  SetText(data);
}

void TStrings::SaveToStream(TStream* Stream) const {
  std::string t = Text();
  if (!t.empty()) Stream->WriteBuffer(t.data(), static_cast<int64_t>(t.size()));
}

void TStrings::BeginUpdate() {
  // The state change is announced before the count rises, and EndUpdate announces it after the
  // count has fallen to zero. Nested pairs therefore produce a single pair of notifications.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  if (FUpdateCount == 0) return;
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

std::vector<std::string> TStrings::ToVector() const {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) out.push_back(Get(i));
  return out;
}

// ---- TStringList ----

TStringList::~TStringList() {
  // The handlers are dropped first so that nothing run while the owned objects are deleted can
  // call them with a half-destroyed list.
  OnChange = nullptr;
  OnChanging = nullptr;
  if (FOwnsObjects)
    for (auto& item : FList) delete item.FObject;
}

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
}

void TStringList::FreeObject(TObject* AObject) {
  if (FOwnsObjects) delete AObject;
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

// Calls the handlers directly, once for the whole batch. OnChange fires at the end even when
// nothing was altered in between.
void TStringList::SetUpdateState(bool Updating) {
  if (Updating) {
    if (OnChanging) OnChanging(this);
  } else if (OnChange) {
    OnChange(this);
  }
}

std::string TStringList::Get(int Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)].FString;
}

void TStringList::Put(int Index, const std::string& S) {
  // New text in place could break the order that Find relies on, so a sorted list refuses it. To
  // change an entry there, delete it and add it again.
  if (FSorted) Error(SSortedListError, 0);
  CheckIndex(Index);
  Changing();
  FList[static_cast<size_t>(Index)].FString = S;
  Changed();
}

TObject* TStringList::GetObject(int Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)].FObject;
}

void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index);
  Changing();
  TObject*& slot = FList[static_cast<size_t>(Index)].FObject;
  // With OwnsObjects the replaced object is deleted. Putting back the same pointer must not free
  // it, or the slot would be left dangling.
  if (slot != AObject) FreeObject(slot);
  slot = AObject;
  Changed();
}

// Expects an Index already checked by the caller, from 0 to Count inclusive, and does not test for
// sorted order; that lets AddObject insert into a sorted list.
void TStringList::InsertItem(int Index, const std::string& S, TObject* AObject) {
  Changing();
  FList.insert(FList.begin() + Index, TStringItem{S, AObject});
  Changed();
}

void TStringList::Insert(int Index, const std::string& S) {
  if (FSorted) Error(SSortedListError, 0);
  if (Index < 0 || Index > Count()) Error(SListIndexError, Index);
  InsertItem(Index, S, nullptr);
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  Changing();
  TObject* obj = FList[static_cast<size_t>(Index)].FObject;
  // The entry leaves the list before its object is freed, so code run by the object's destructor
  // does not find the dying pointer here.
  FList.erase(FList.begin() + Index);
  FreeObject(obj);
  Changed();
}

void TStringList::Clear() {
  if (FList.empty()) return;
  Changing();
  std::vector<TStringItem> old;
  // Swapping the entries out first means the list is already empty while the owned objects are
  // being deleted.
  old.swap(FList);
  for (auto& item : old) FreeObject(item.FObject);
  Changed();
}

int TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

// On a sorted list Find supplies the index whether or not the text is present. With dupIgnore a
// duplicate leaves the list untouched, and AObject is neither stored nor freed. With duplicates
// accepted, the new entry goes in front of its equals.
int TStringList::AddObject(const std::string& S, TObject* AObject) {
  int index;
  if (!FSorted) {
    index = Count();
  } else if (Find(S, index)) {
    if (FDuplicates == dupIgnore) return index;
    if (FDuplicates == dupError) Error(SDuplicateString, 0);
  }
  InsertItem(index, S, AObject);
  return index;
}

void TStringList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  std::swap(FList[static_cast<size_t>(Index1)], FList[static_cast<size_t>(Index2)]);
  Changed();
}

void TStringList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  if (FSorted) Error(SSortedListError, 0);
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  Changing();
  // Moves the item within the vector instead of using Delete and Insert, so an owned object
  // survives the move.
  TStringItem item = std::move(FList[static_cast<size_t>(CurIndex)]);
  FList.erase(FList.begin() + CurIndex);
  FList.insert(FList.begin() + NewIndex, std::move(item));
  Changed();
}

int TStringList::CompareStrings(const std::string& S1, const std::string& S2) const {
  return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

int TStringList::IndexOf(const std::string& S) const {
  if (!FSorted) return TStrings::IndexOf(S);
  int i;
  return Find(S, i) ? i : -1;
}

// Relies on the entries being ordered by CompareStrings; on an unordered list the result means
// nothing.
bool TStringList::Find(const std::string& S, int& Index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareStrings(FList[static_cast<size_t>(mid)].FString, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      // A match does not stop the search but continues to the left, so lo ends on the first equal
      // entry. For "b" in a, b, b, c: mid 1 matches, mid 0 is smaller, and Index becomes 1.
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  Index = lo;
  return found;
}

void TStringList::QuickSort(const std::function<int(int, int)>& Compare) {
  // Sort a permutation, then apply it: the comparison sees the entries by index, as it expects.
  std::vector<int> order(FList.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // FList must stay untouched while this runs, because Compare looks entries up by their original
  // index. The stable sort keeps equal entries in their previous order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(a, b) < 0; });
  std::vector<TStringItem> sorted;
  sorted.reserve(FList.size());
  // For c, a, b the order is 1, 2, 0, so the items are moved out as a, b, c, each with its object.
  for (int i : order) sorted.push_back(std::move(FList[static_cast<size_t>(i)]));
  FList.swap(sorted);
}

void TStringList::Sort() {
  if (FSorted || Count() < 2) return;
  Changing();
  QuickSort([this](int a, int b) {
    return CompareStrings(FList[static_cast<size_t>(a)].FString, FList[static_cast<size_t>(b)].FString);
  });
  Changed();
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  if (FSorted || Count() < 2 || !Compare) return;
  Changing();
  QuickSort([this, &Compare](int a, int b) { return Compare(this, a, b); });
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  // Sort returns at once when FSorted is set, so the sorting has to come before the flag.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  if (FSorted) {
    // The flag is lowered so that Sort will run, and raised again once the entries follow the new
    // comparison. Without this, Find would search an order that no longer matches.
    FSorted = false;
    Sort();
    FSorted = true;
  }
}
