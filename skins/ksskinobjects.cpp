// Skin description values and description classes (see ksskinobjects.h).
#include "skins/ksskinobjects.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/rtl/inifiles.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

// Moves skin descriptions between an INI file and objects, one section per description. The two
// factories turn a type word into an object that knows its section name; LoadFromFile then fills
// it and SaveToFile rewrites the section. Both create a TksDescriptionIO, which carries file,
// section and direction, and hand it to Exchange, where a derived class normally runs its parent's
// keys before its own. The popup, hint and form sections take the same path through free functions
// and fixed section names. Value readers and writers underneath convert texts to rectangles, flags
// and enums. Key strings are the file format: rename one and existing files fall back to its
// default.
ORV_CLASS_IMPL(TksDataSkinControl, TObject)
ORV_CLASS_IMPL(TksDataSkinCustomControl, TksDataSkinControl)
ORV_CLASS_IMPL(TksDataSkinPanelControl, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinExPanelControl, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinButtonControl, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinMenuButtonControl, TksDataSkinButtonControl)
ORV_CLASS_IMPL(TksDataSkinCheckRadioControl, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinGaugeControl, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinSplitterControl, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinTrackBarControl, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinLabelControl, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinStdLabelControl, TksDataSkinControl)
ORV_CLASS_IMPL(TksDataSkinUpDownControl, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinGridControl, TksDataSkinControl)
ORV_CLASS_IMPL(TksDataSkinTabControl, TksDataSkinControl)
ORV_CLASS_IMPL(TksDataSkinMainMenuBar, TksDataSkinControl)
ORV_CLASS_IMPL(TksDataSkinControlBar, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinEditControl, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinMemoControl, TksDataSkinEditControl)
ORV_CLASS_IMPL(TksDataSkinListBox, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinCheckListBox, TksDataSkinListBox)
ORV_CLASS_IMPL(TksDataSkinComboBox, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinScrollBarControl, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinSpinEditControl, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinScrollBoxControl, TksDataSkinCustomControl)
ORV_CLASS_IMPL(TksDataSkinTreeView, TksDataSkinControl)
ORV_CLASS_IMPL(TksDataSkinListView, TksDataSkinTreeView)
ORV_CLASS_IMPL(TksDataSkinRichEdit, TksDataSkinTreeView)
ORV_CLASS_IMPL(TksDataSkinBevel, TksDataSkinControl)
ORV_CLASS_IMPL(TksDataSkinSlider, TksDataSkinControl)
ORV_CLASS_IMPL(TksDataSkinObject, TObject)
ORV_CLASS_IMPL(TksDataSkinButton, TksDataSkinObject)
ORV_CLASS_IMPL(TksDataSkinStdButton, TksDataSkinButton)
ORV_CLASS_IMPL(TksDataSkinMainMenuBarButton, TksDataSkinStdButton)
ORV_CLASS_IMPL(TksDataSkinAnimate, TksDataSkinObject)
ORV_CLASS_IMPL(TksDataSkinMenuItem, TksDataSkinObject)
ORV_CLASS_IMPL(TksDataSkinMainMenuItem, TksDataSkinObject)
ORV_CLASS_IMPL(TksDataSkinMainMenuBarItem, TksDataSkinMainMenuItem)
ORV_CLASS_IMPL(TksDataSkinCaption, TksDataSkinObject)
ORV_CLASS_IMPL(TksDataUserObject, TksDataSkinObject)
ORV_CLASS_IMPL(TksDataSkinPopupWindow, TObject)
ORV_CLASS_IMPL(TksDataSkinHintWindow, TObject)

// ---- Value readers and writers ----
namespace {

// Splits Text into Count numeric fields: a comma closes a field, digits are kept, everything
// else is dropped. The reader has room for Count fields only, so commas past the last field are
// ignored together with what follows them.
std::vector<int> ReadFields(const std::string& Text, size_t Count) {
  // Starts with one open field so that back() is valid from the first character on; a text without
  // any comma is therefore a single field.
  std::vector<std::string> fields(1);
  // With Count 4, "10, 20,30,40" loses its blank and gives 10, 20, 30, 40. In "1,2,3,4,5" the last
  // comma opens a fifth field, the size test then rejects the 5, and the result is still 1, 2, 3,
  // 4.
  for (char c : Text) {
    if (c == ',') {
      fields.emplace_back();
    } else if (c >= '0' && c <= '9' && fields.size() <= Count) {
      fields.back() += c;
    }
  }
  // Grows the list but never shrinks it, so that the loop below can index Count fields even for a
  // short text. "1,2" read as four fields becomes "1", "2", "", "" and the conversion of the third
  // one raises.
  fields.resize(std::max(fields.size(), Count));
  std::vector<int> values(Count);
  // An empty field (too few fields) is not a number: StrToInt raises EConvertError.
  for (size_t i = 0; i < Count; ++i) values[i] = StrToInt(fields[i]);
  return values;
}

// The position of a word is the numeric value of its TksMorphKind, because the reader and the
// writer cast between the two. The order must match the enum, and the search count 7 and the clamp
// limit 6 used with this table have to follow its length.
const char* const kMorphWords[] = {"mkdefault",       "mkgradient",  "mkleftgradient",
                                   "mkrightgradient", "mkleftslide", "mkrightslide",
                                   "mkpush"};
// Indexed by TksEffect in the same way. ReadEffect falls back to position 2, so inserting or
// moving words also changes what an unknown text turns into.
const char* const kEffectWords[] = {"iebrightness", "iedarkness",  "iegrayscale",
                                    "ienoise",      "iesplitblur", "ieinvert"};
// Indexed by TksStdCommand. The last word sits at the position ReadCommand uses as its fallback,
// so it is read back correctly although it is not searched for.
const char* const kCommandWords[] = {"cmclose",   "cmmaximize", "cmminimize",      "cmsysmenu",
                                     "cmdefault", "cmrollup",   "cmminimizetotray"};

// Returns the position of the first exact, case-sensitive match, or Fallback. Searched may be
// smaller than the table, which leaves the trailing words to the fallback; the test against N,
// deduced from the array, keeps a larger value from running past the end.
template <size_t N>
int WordIndex(const char* const (&Words)[N], const std::string& Text, size_t Searched,
              int Fallback) {
  // Both limits are needed: Searched is the caller's choice, N is the real size of the table.
  for (size_t i = 0; i < Searched && i < N; ++i)
    if (Text == Words[i]) return static_cast<int>(i);
  return Fallback;
}

}  // namespace

// A missing key gives the rectangle 0,0,0,0. A key with fewer than four numbers raises
// EConvertError out of ReadFields, so callers up to LoadFromFile must expect it. The numbers are
// taken as left, top, right, bottom, the order WriteRect uses.
RECT ReadRect(TCustomIniFile* Ini, const std::string& Section, const std::string& Key) {
  const std::vector<int> v = ReadFields(Ini->ReadString(Section, Key, "0,0,0,0"), 4);
  return RECT{v[0], v[1], v[2], v[3]};
}

// Works like ReadRect with two numbers, x then y; a text such as "12" has no second field and
// raises.
POINT ReadPoint(TCustomIniFile* Ini, const std::string& Section, const std::string& Key) {
  const std::vector<int> v = ReadFields(Ini->ReadString(Section, Key, "0,0"), 2);
  return POINT{v[0], v[1]};
}

// Just the integer 1 means true. A missing key, 0 and also 2 give false.
bool ReadFlag(TCustomIniFile* Ini, const std::string& Section, const std::string& Key) {
  return Ini->ReadInteger(Section, Key, 0) == 1;
}

// Looks for each style name as a substring, so separators and order do not matter:
// "fsitalic,fsbold" and "fsbold fsitalic" give the same set. The search is case-sensitive, and a
// missing key or unknown words leave the set empty.
TFontStyles ReadFontStyle(TCustomIniFile* Ini, const std::string& Section, const std::string& Key) {
  const std::string s = Ini->ReadString(Section, Key, "");
  TFontStyles r;
  if (s.find("fsbold") != std::string::npos) r += fsBold;
  if (s.find("fsitalic") != std::string::npos) r += fsItalic;
  if (s.find("fsunderline") != std::string::npos) r += fsUnderline;
  if (s.find("fsstrikeout") != std::string::npos) r += fsStrikeOut;
  return r;
}

// Missing and unrecognised texts end differently: without the key the default "tacenter" centres
// the text, while a word that matches neither test falls through to right alignment.
TAlignment ReadAlignment(TCustomIniFile* Ini, const std::string& Section, const std::string& Key) {
  const std::string s = Ini->ReadString(Section, Key, "tacenter");
  if (s == "tacenter") return taCenter;
  if (s == "taleftjustify") return taLeftJustify;
  return taRightJustify;
}

// A missing key and an unknown word both end at position 0, the value written as "mkdefault".
TksMorphKind ReadMorphKind(TCustomIniFile* Ini, const std::string& Section,
                           const std::string& Key) {
  return static_cast<TksMorphKind>(
      WordIndex(kMorphWords, Ini->ReadString(Section, Key, "mkdefault"), 7, 0));
}

// A missing key reads as "iebrightness", position 0, but a word that is not in the table gives
// position 2, the one written as "iegrayscale".
TksEffect ReadEffect(TCustomIniFile* Ini, const std::string& Section, const std::string& Key) {
  return static_cast<TksEffect>(
      WordIndex(kEffectWords, Ini->ReadString(Section, Key, "iebrightness"), 6, 2));
}

// A missing key reads as "cmdefault", position 4. The text "cmminimizetotray" is not compared at
// all and reaches its value 6 through the fallback, together with any misspelt command.
TksStdCommand ReadCommand(TCustomIniFile* Ini, const std::string& Section, const std::string& Key) {
  // Only the first six words are looked for; every other text is command 6.
  return static_cast<TksStdCommand>(
      WordIndex(kCommandWords, Ini->ReadString(Section, Key, "cmdefault"), 6, 6));
}

// Returns how many entries, counted from 0, a numbered list needs in order to reach its highest
// key below Count. The declared Count is just an upper limit, so a huge value in the file cannot
// cause a loop longer than the keys justify. With Count 5 and the keys "0", "1", "3", "7",
// "namescount" the result is 4: 7 is out of range, the word is not a number, and the gap at 2 is
// included.
int NumberedListLength(TCustomIniFile* Ini, const std::string& Section, int Count) {
  if (Count <= 0) return 0;
  TStringList keys;
  Ini->ReadSection(Section, &keys);
  // Starting at -1 makes a section without usable numbers return 0.
  int highest = -1;
  for (int i = 0; i < keys.Count(); ++i) {
    int n = -1;
    const std::string k = keys.Strings(i);
    // The digit test admits plain decimal names, which keeps out signs and prefixes that a number
    // parser might accept. Digit runs that TryStrToInt cannot convert are skipped instead of
    // raising.
    if (!k.empty() && k.find_first_not_of("0123456789") == std::string::npos && TryStrToInt(k, n) &&
        n < Count)
      highest = std::max(highest, n);
  }
  return highest + 1;
}

// Appends to List without clearing it, so a caller that wants just the file's names must pass an
// empty list. The count is stored under Name plus "count", the entries under bare numbers in the
// same section.
void ReadNameList(TCustomIniFile* Ini, const std::string& Section, const std::string& Name,
                  TStrings* List) {
  // Numbers missing inside the range are added as empty strings, so an entry keeps the index it
  // has in the file. That matters wherever entries are referred to by position.
  const int count = NumberedListLength(Ini, Section, Ini->ReadInteger(Section, Name + "count", 0));
  for (int i = 0; i < count; ++i) List->Add(Ini->ReadString(Section, IntToStr(i), ""));
}

// Writes left, top, right, bottom without blanks; the order has to stay the one in which ReadRect
// assigns its fields.
void WriteRect(TCustomIniFile* Ini, const std::string& Section, const std::string& Key,
               const RECT& Value) {
  Ini->WriteString(Section, Key,
                   IntToStr(Value.left) + "," + IntToStr(Value.top) + "," + IntToStr(Value.right) +
                       "," + IntToStr(Value.bottom));
}

// Writes x before y, matching ReadPoint.
void WritePoint(TCustomIniFile* Ini, const std::string& Section, const std::string& Key,
                POINT Value) {
  Ini->WriteString(Section, Key, IntToStr(Value.x) + "," + IntToStr(Value.y));
}

// The text must be "1" for true, since ReadFlag compares the integer with exactly 1.
void WriteFlag(TCustomIniFile* Ini, const std::string& Section, const std::string& Key,
               bool Value) {
  Ini->WriteString(Section, Key, Value ? "1" : "0");
}

// Joins the names of the contained styles with commas, for example "fsbold,fsunderline". An empty
// set writes an empty text, which reads back as an empty set.
void WriteFontStyle(TCustomIniFile* Ini, const std::string& Section, const std::string& Key,
                    TFontStyles Value) {
  std::string s;
  const std::pair<TFontStyle, const char*> names[] = {{fsBold, "fsbold"},
                                                      {fsItalic, "fsitalic"},
                                                      {fsUnderline, "fsunderline"},
                                                      {fsStrikeOut, "fsstrikeout"}};
  // The comma goes in front of a name and is left out while the text is still empty, so there is
  // no leading or trailing separator.
  for (const auto& [style, name] : names)
    if (Value.Contains(style)) s += (s.empty() ? "" : ",") + std::string(name);
  Ini->WriteString(Section, Key, s);
}

// The final branch covers right alignment, mirroring the fall-through in ReadAlignment.
void WriteAlignment(TCustomIniFile* Ini, const std::string& Section, const std::string& Key,
                    TAlignment Value) {
  Ini->WriteString(Section, Key,
                   Value == taCenter        ? "tacenter"
                   : Value == taLeftJustify ? "taleftjustify"
                                            : "tarightjustify");
}

// The clamp keeps an enum value outside 0 to 6 from indexing past the table; such a value is
// written as the nearest end word.
void WriteMorphKind(TCustomIniFile* Ini, const std::string& Section, const std::string& Key,
                    TksMorphKind Value) {
  Ini->WriteString(Section, Key, kMorphWords[std::clamp(static_cast<int>(Value), 0, 6)]);
}

// Clamped to 0 to 5 for the six words of the table.
void WriteEffect(TCustomIniFile* Ini, const std::string& Section, const std::string& Key,
                 TksEffect Value) {
  Ini->WriteString(Section, Key, kEffectWords[std::clamp(static_cast<int>(Value), 0, 5)]);
}

// All seven words can be written, unlike in ReadCommand, which compares six. Value 6 goes out as
// "cmminimizetotray" and returns as 6 by way of the reader's fallback.
void WriteCommand(TCustomIniFile* Ini, const std::string& Section, const std::string& Key,
                  TksStdCommand Value) {
  Ini->WriteString(Section, Key, kCommandWords[std::clamp(static_cast<int>(Value), 0, 6)]);
}

// Writes the count and then the entries under "0", "1" and so on. These keys do not carry Name, so
// two lists in one section would overwrite each other's entries; give each list a section of its
// own.
void WriteNameList(TCustomIniFile* Ini, const std::string& Section, const std::string& Name,
                   TStrings* List) {
  // Nothing is erased here. If five names shrink to three, the keys 3 and 4 stay in the section,
  // but the new count of 3 makes NumberedListLength ignore them.
  Ini->WriteInteger(Section, Name + "count", List->Count());
  for (int i = 0; i < List->Count(); ++i) Ini->WriteString(Section, IntToStr(i), List->Strings(i));
}

// ---- Reading and writing one description ----
// One pass over a description's keys, in file order: each call reads the key into the field or
// writes the field under the key, so the two directions can never list different keys.
class TksDescriptionIO {
public:
  // Borrows Ini and never frees it, so the file object must outlive this one. The direction is
  // fixed for the whole pass.
  TksDescriptionIO(TCustomIniFile* Ini, std::string Section, bool Writing)
      : FIni(Ini), FSection(std::move(Section)), FWriting(Writing) {}
  // Lets an Exchange run a step in one direction alone; TksDataSkinAnimate uses it to correct a
  // field after reading.
  bool Writing() const { return FWriting; }
  // Default matters just when reading. A load assigns the field even if the key is absent, so
  // loading into a used object replaces its old value with the default.
  void Int(const std::string& Key, int& V, int Default = 0) {
    if (FWriting)
      FIni->WriteInteger(FSection, Key, V);
    else
      V = FIni->ReadInteger(FSection, Key, Default);
  }
  // Passes through a local int because Int needs a reference to an int and V is a TColor. When
  // writing, v starts as the current colour and is what gets stored; when reading, that start
  // value is overwritten and the result is copied back.
  void Color(const std::string& Key, TColor& V, TColor Default = 0) {
    int v = V;
    Int(Key, v, Default);
    V = v;
  }
  // Without an explicit default an absent key empties the field.
  void Text(const std::string& Key, std::string& V, const std::string& Default = "") {
    if (FWriting)
      FIni->WriteString(FSection, Key, V);
    else
      V = FIni->ReadString(FSection, Key, Default);
  }
  // There is no default parameter: an absent flag is false through ReadFlag. A flag that should
  // start out true needs code of its own.
  void Flag(const std::string& Key, bool& V) {
    if (FWriting)
      WriteFlag(FIni, FSection, Key, V);
    else
      V = ReadFlag(FIni, FSection, Key);
  }
  // Reading can raise EConvertError on a text with too few numbers. Fields exchanged before that
  // point keep their new values and the later ones their old values, so a failed load leaves a
  // half-filled description.
  void Rect(const std::string& Key, RECT& V) {
    if (FWriting)
      WriteRect(FIni, FSection, Key, V);
    else
      V = ReadRect(FIni, FSection, Key);
  }
  // Shares the failure behaviour of Rect, with two numbers required instead of four.
  void Point(const std::string& Key, POINT& V) {
    if (FWriting)
      WritePoint(FIni, FSection, Key, V);
    else
      V = ReadPoint(FIni, FSection, Key);
  }
  void Style(const std::string& Key, TFontStyles& V) {
    if (FWriting)
      WriteFontStyle(FIni, FSection, Key, V);
    else
      V = ReadFontStyle(FIni, FSection, Key);
  }
  // An absent key centres, as ReadAlignment supplies that default itself.
  void Alignment(const std::string& Key, TAlignment& V) {
    if (FWriting)
      WriteAlignment(FIni, FSection, Key, V);
    else
      V = ReadAlignment(FIni, FSection, Key);
  }
  void Morph(const std::string& Key, TksMorphKind& V) {
    if (FWriting)
      WriteMorphKind(FIni, FSection, Key, V);
    else
      V = ReadMorphKind(FIni, FSection, Key);
  }
  // The defaults for absent and unknown words live in ReadEffect, not here; change them there so
  // that direct callers stay in step.
  void Effect(const std::string& Key, TksEffect& V) {
    if (FWriting)
      WriteEffect(FIni, FSection, Key, V);
    else
      V = ReadEffect(FIni, FSection, Key);
  }
  void Command(const std::string& Key, TksStdCommand& V) {
    if (FWriting)
      WriteCommand(FIni, FSection, Key, V);
    else
      V = ReadCommand(FIni, FSection, Key);
  }
  // <Prefix>name, <Prefix>height, <Prefix>style, <Prefix>color.
  void Font(const std::string& Prefix, TksSkinFontData& V) {
    // The prefix is glued on without a separator: "font" gives "fontname", "captionfont" gives
    // "captionfontname". This lets one section hold several fonts, provided their prefixes differ.
    Text(Prefix + "name", V.Name, "Arial");
    // A font without any keys comes out as Arial, height 14, no styles and colour 0.
    Int(Prefix + "height", V.Height, 14);
    Style(Prefix + "style", V.Style);
    Color(Prefix + "color", V.Color);
  }
  // Several rectangle keys, in the order given.
  void Rects(std::initializer_list<std::pair<const char*, RECT*>> List) {
    // The list holds pointers to the description's own fields, so reading stores straight into
    // them. They must not be null, since they are dereferenced unchecked.
    for (const auto& [key, rect] : List) Rect(key, *rect);
  }

private:
  // Borrowed from the caller of LoadFromFile or SaveToFile; this class has no part in closing or
  // flushing it.
  TCustomIniFile* FIni;
  std::string FSection;
  bool FWriting;
};

// ---- Control descriptions ----
TksDataSkinControl::TksDataSkinControl(const std::string& AIDName) : IDName(AIDName) {}

// Uses the description's own name as the section name. The call to Exchange has to be virtual for
// the keys of derived classes to be reached from here, which is why those classes need no loader
// of their own.
void TksDataSkinControl::LoadFromFile(TCustomIniFile* IniFile) {
  TksDescriptionIO io(IniFile, IDName, false);
  Exchange(io);
}

// The section is erased first, so keys that Exchange does not list, such as leftovers of another
// type, disappear on saving. Erasing must stay ahead of Exchange, or it would remove what was just
// written.
void TksDataSkinControl::SaveToFile(TCustomIniFile* IniFile) {
  IniFile->EraseSection(IDName);
  TksDescriptionIO io(IniFile, IDName, true);
  Exchange(io);
}

// Keys shared by the whole control family. A picture index defaults to -1, so that an absent key
// can be told from an explicit 0. The order of the calls matters just for the order of writing,
// since reading looks keys up by name.
void TksDataSkinControl::Exchange(TksDescriptionIO& IO) {
  IO.Int("pictureindex", PictureIndex, -1);
  IO.Int("maskpictureindex", MaskPictureIndex, -1);
  IO.Rect("skinrect", SkinRect);
}

// Calls the parent first, as the other overrides in this branch do; leaving that call out would
// drop the picture and rectangle keys in both directions, and saving would then delete them from
// the file.
void TksDataSkinCustomControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinControl::Exchange(IO);
  IO.Point("lefttoppoint", LTPoint);
  IO.Point("righttoppoint", RTPoint);
  IO.Point("leftbottompoint", LBPoint);
  IO.Point("rightbottompoint", RBPoint);
  IO.Rect("clientrect", ClRect);
  IO.Flag("stretcheffect", StretchEffect);
}

// The background picture has its own key beside the inherited "pictureindex", and is likewise -1
// when absent. Without an "alignment" key the caption is centred.
void TksDataSkinPanelControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Int("bgpictureindex", BGPictureIndex, -1);
  IO.Rect("captionrect", CaptionRect);
  IO.Alignment("alignment", Alignment);
  IO.Font("font", Font);
  IO.Rects({{"checkimagerect", &CheckImageRect},
            {"uncheckimagerect", &UnCheckImageRect},
            {"markframerect", &MarkFrameRect},
            {"framerect", &FrameRect},
            {"frametextrect", &FrameTextRect}});
  IO.Int("frameleftoffset", FrameLeftOffset);
  IO.Int("framerightoffset", FrameRightOffset);
  IO.Rect("gripperrect", GripperRect);
  IO.Flag("grippertransparent", GripperTransparent);
  IO.Color("grippertransparentcolor", GripperTransparentColor);
}

// The rectangle list pairs a key with a field by hand. The compiler cannot notice a swapped pair,
// and a swap would round-trip unharmed in new files while misreading existing ones.
void TksDataSkinExPanelControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Rect("rollhskinrect", RollHSkinRect);
  IO.Rect("rollvskinrect", RollVSkinRect);
  IO.Int("rollleftoffset", RollLeftOffset);
  IO.Int("rollrightoffset", RollRightOffset);
  IO.Int("rolltopoffset", RollTopOffset);
  IO.Int("rollbottomoffset", RollBottomOffset);
  IO.Rects({{"rollvcaptionrect", &RollVCaptionRect},
            {"rollhcaptionrect", &RollHCaptionRect},
            {"closebuttonrect", &CloseButtonRect},
            {"closebuttonactiverect", &CloseButtonActiveRect},
            {"closebuttondownrect", &CloseButtonDownRect},
            {"hrollbuttonrect", &HRollButtonRect},
            {"hrollbuttonactiverect", &HRollButtonActiveRect},
            {"hrollbuttondownrect", &HRollButtonDownRect},
            {"hrestorebuttonrect", &HRestoreButtonRect},
            {"hrestorebuttonactiverect", &HRestoreButtonActiveRect},
            {"hrestorebuttondownrect", &HRestoreButtonDownRect},
            {"vrollbuttonrect", &VRollButtonRect},
            {"vrollbuttonactiverect", &VRollButtonActiveRect},
            {"vrollbuttondownrect", &VRollButtonDownRect},
            {"vrestorebuttonrect", &VRestoreButtonRect},
            {"vrestorebuttonactiverect", &VRestoreButtonActiveRect},
            {"vrestorebuttondownrect", &VRestoreButtonDownRect},
            {"captionrect", &CaptionRect}});
  IO.Font("font", Font);
}

// Without animation keys FrameCount is 0 while AnimateInterval is still 25, so the interval alone
// does not tell whether the file describes an animation.
void TksDataSkinButtonControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Font("font", Font);
  IO.Color("activefontcolor", ActiveFontColor);
  IO.Color("downfontcolor", DownFontColor);
  IO.Color("disabledfontcolor", DisabledFontColor);
  IO.Rects({{"activeskinrect", &ActiveSkinRect},
            {"downskinrect", &DownSkinRect},
            {"disabledskinrect", &DisabledSkinRect}});
  IO.Flag("morphing", Morphing);
  IO.Morph("morphkind", MorphKind);
  IO.Rect("animateskinrect", AnimateSkinRect);
  IO.Int("framecount", FrameCount);
  IO.Int("animateinterval", AnimateInterval, 25);
}

// Builds on the button keys, not directly on the custom control, so a key added to
// TksDataSkinButtonControl also appears in menu button sections.
void TksDataSkinMenuButtonControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinButtonControl::Exchange(IO);
  IO.Rect("trackbuttonrect", TrackButtonRect);
}

// Morphing and MorphKind are stored separately: the kind is read and kept even when the flag is
// false.
void TksDataSkinCheckRadioControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Font("font", Font);
  IO.Color("activefontcolor", ActiveFontColor);
  IO.Color("unenabledfontcolor", UnEnabledFontColor);
  IO.Color("framefontcolor", FrameFontColor);
  IO.Rects({{"activeskinrect", &ActiveSkinRect},
            {"checkimagearea", &CheckImageArea},
            {"textarea", &TextArea},
            {"checkimagerect", &CheckImageRect},
            {"uncheckimagerect", &UnCheckImageRect},
            {"activecheckimagerect", &ActiveCheckImageRect},
            {"activeuncheckimagerect", &ActiveUnCheckImageRect},
            {"unenabledcheckimagerect", &UnEnabledCheckImageRect},
            {"unenableduncheckimagerect", &UnEnabledUnCheckImageRect}});
  IO.Flag("morphing", Morphing);
  IO.Morph("morphkind", MorphKind);
}

// The four flags among these keys and the inherited ones start as false when absent, and the
// progress colour is read whether or not ProgressTransparent is set.
void TksDataSkinGaugeControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Rect("progressarea", ProgressArea);
  IO.Rect("progressrect", ProgressRect);
  IO.Int("beginoffset", BeginOffset);
  IO.Int("endoffset", EndOffset);
  IO.Flag("vertical", Vertical);
  IO.Font("font", Font);
  IO.Flag("progresstransparent", ProgressTransparent);
  IO.Color("progresstransparentcolor", ProgressTransparentColor);
  IO.Flag("progressstretch", ProgressStretch);
}

// The gripper keys have the same names as in the panel description; they cannot clash because the
// two descriptions live in different sections.
void TksDataSkinSplitterControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Rect("gripperrect", GripperRect);
  IO.Flag("grippertransparent", GripperTransparent);
  IO.Color("grippertransparentcolor", GripperTransparentColor);
}

void TksDataSkinTrackBarControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Rects({{"trackarea", &TrackArea},
            {"buttonrect", &ButtonRect},
            {"activebuttonrect", &ActiveButtonRect}});
  IO.Flag("vertical", Vertical);
  IO.Flag("buttontransparent", ButtonTransparent);
  IO.Color("buttontransparentcolor", ButtonTransparentColor);
}

void TksDataSkinLabelControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Font("font", Font);
}

// The active font colour has a default of 0xff0000 where the other descriptions use 0, so an
// absent key here still differs from the absent normal colour.
void TksDataSkinStdLabelControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinControl::Exchange(IO);
  IO.Font("font", Font);
  IO.Color("activefontcolor", ActiveFontColor, 0xff0000);
}

// Key names combine state and button: "downupbuttonrect" is the up button when pressed,
// "downdownbuttonrect" the down button when pressed. Keep this in mind when matching keys to
// fields.
void TksDataSkinUpDownControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Rects({{"upbuttonrect", &UpButtonRect},
            {"activeupbuttonrect", &ActiveUpButtonRect},
            {"downupbuttonrect", &DownUpButtonRect},
            {"downbuttonrect", &DownButtonRect},
            {"activedownbuttonrect", &ActiveDownButtonRect},
            {"downdownbuttonrect", &DownDownButtonRect}});
}

// Holds two fonts under the prefixes "font" and "fixedfont", giving for instance "fontheight" and
// "fixedfontheight". A new font needs another prefix, or both would share the same four keys.
void TksDataSkinGridControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinControl::Exchange(IO);
  IO.Rects({{"fixedcellrect", &FixedCellRect},
            {"selectcellrect", &SelectCellRect},
            {"focuscellrect", &FocusCellRect}});
  IO.Int("fixedcellleftoffset", FixedCellLeftOffset);
  IO.Int("fixedcellrightoffset", FixedCellRightOffset);
  IO.Rect("fixedcelltextrect", FixedCellTextRect);
  IO.Int("cellleftoffset", CellLeftOffset);
  IO.Int("cellrightoffset", CellRightOffset);
  IO.Rect("celltextrect", CellTextRect);
  IO.Color("linescolor", LinesColor);
  IO.Color("bgcolor", BGColor);
  IO.Font("font", Font);
  IO.Color("selectfontcolor", SelectFontColor);
  IO.Color("focusfontcolor", FocusFontColor);
  IO.Font("fixedfont", FixedFont);
  IO.Flag("cellstretcheffect", CellStretchEffect);
  IO.Flag("fixedcellstretcheffect", FixedCellStretchEffect);
}

// Derives from TksDataSkinControl, not from the custom control, and therefore lists the corner
// points and the client rectangle itself under the same key names. Changing those names in one
// place does not change the other.
void TksDataSkinTabControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinControl::Exchange(IO);
  IO.Rects({{"tabrect", &TabRect},
            {"activetabrect", &ActiveTabRect},
            {"focustabrect", &FocusTabRect},
            {"mouseintabrect", &MouseInTabRect},
            {"clientrect", &ClRect}});
  IO.Int("bgpictureindex", BGPictureIndex, -1);
  IO.Point("lefttoppoint", LTPoint);
  IO.Point("righttoppoint", RTPoint);
  IO.Point("leftbottompoint", LBPoint);
  IO.Point("rightbottompoint", RBPoint);
  IO.Int("tableftoffset", TabLeftOffset);
  IO.Int("tabrightoffset", TabRightOffset);
  IO.Rect("tabsbgrect", TabsBGRect);
  IO.Flag("tabstretcheffect", TabStretchEffect);
  IO.Font("font", Font);
  IO.Color("activefontcolor", ActiveFontColor);
  IO.Color("focusfontcolor", FocusFontColor);
  IO.Color("mouseinfontcolor", MouseInFontColor);
  IO.Text("updown", UpDown);
}

// The item and button keys hold texts that are stored exactly as given; nothing here checks that
// they name an existing description. Absent ones become empty strings.
void TksDataSkinMainMenuBar::Exchange(TksDescriptionIO& IO) {
  TksDataSkinControl::Exchange(IO);
  IO.Rect("itemsrect", ItemsRect);
  IO.Text("menubaritem", MenuBarItem);
  IO.Text("closebutton", CloseButton);
  IO.Text("minbutton", MinButton);
  IO.Text("maxbutton", MaxButton);
  IO.Text("sysmenubutton", SysMenuButton);
  IO.Color("trackmarkcolor", TrackMarkColor);
  IO.Color("trackmarkactivecolor", TrackMarkActiveColor);
}

void TksDataSkinControlBar::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Rect("itemrect", ItemRect);
  IO.Int("bgpictureindex", BGPictureIndex, -1);
}

// The memo description extends this one, so a key added here also enters memo sections.
void TksDataSkinEditControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Rect("activeskinrect", ActiveSkinRect);
  IO.Font("font", Font);
  IO.Color("disabledfontcolor", DisabledFontColor);
  IO.Color("activefontcolor", ActiveFontColor);
  IO.Rects({{"buttonrect", &ButtonRect},
            {"activebuttonrect", &ActiveButtonRect},
            {"downbuttonrect", &DownButtonRect},
            {"unenabledbuttonrect", &UnEnabledButtonRect}});
}

void TksDataSkinMemoControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinEditControl::Exchange(IO);
  IO.Color("bgcolor", BGColor);
  IO.Color("activebgcolor", ActiveBGColor);
}

// Uses "font" for the items and "captionfont" for the caption, so their four keys each stay apart.
// The check list box description inherits the whole list.
void TksDataSkinListBox::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Rects({{"itemrect", &ItemRect},
            {"activeitemrect", &ActiveItemRect},
            {"focusitemrect", &FocusItemRect}});
  IO.Int("itemleftoffset", ItemLeftOffset);
  IO.Int("itemrightoffset", ItemRightOffset);
  IO.Rect("itemtextrect", ItemTextRect);
  IO.Font("font", Font);
  IO.Color("activefontcolor", ActiveFontColor);
  IO.Color("focusfontcolor", FocusFontColor);
  IO.Rect("captionrect", CaptionRect);
  IO.Font("captionfont", CaptionFont);
  IO.Rects({{"upbuttonrect", &UpButtonRect},
            {"activeupbuttonrect", &ActiveUpButtonRect},
            {"downupbuttonrect", &DownUpButtonRect},
            {"downbuttonrect", &DownButtonRect},
            {"activedownbuttonrect", &ActiveDownButtonRect},
            {"downdownbuttonrect", &DownDownButtonRect},
            {"checkbuttonrect", &CheckButtonRect},
            {"activecheckbuttonrect", &ActiveCheckButtonRect},
            {"downcheckbuttonrect", &DownCheckButtonRect}});
  // These three names have non-empty defaults, so a section without them still yields usable
  // texts; an absent "vscrollbarname" gives "vscrollbar". The third key is spelt
  // "bothhscrollbarname" and fills BothScrollBarName, so search for the key, not the field, when
  // looking at skin files.
  IO.Text("vscrollbarname", VScrollBarName, "vscrollbar");
  IO.Text("hscrollbarname", HScrollBarName, "hscrollbar");
  IO.Text("bothhscrollbarname", BothScrollBarName, "bothhscrollbar");
}

void TksDataSkinCheckListBox::Exchange(TksDescriptionIO& IO) {
  TksDataSkinListBox::Exchange(IO);
  IO.Rects({{"itemcheckrect", &ItemCheckRect},
            {"checkimagerect", &CheckImageRect},
            {"uncheckimagerect", &UnCheckImageRect}});
}

// ListBoxName is a plain text here and stays empty when absent; unlike the scroll bar names of the
// list box it has no default.
void TksDataSkinComboBox::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Rects({{"activeskinrect", &ActiveSkinRect},
            {"itemrect", &ItemRect},
            {"activeitemrect", &ActiveItemRect},
            {"focusitemrect", &FocusItemRect}});
  IO.Int("itemleftoffset", ItemLeftOffset);
  IO.Int("itemrightoffset", ItemRightOffset);
  IO.Rect("itemtextrect", ItemTextRect);
  IO.Font("font", Font);
  IO.Color("focusfontcolor", FocusFontColor);
  IO.Color("activefontcolor", ActiveFontColor);
  IO.Text("listboxname", ListBoxName);
  IO.Rects({{"buttonrect", &ButtonRect},
            {"activebuttonrect", &ActiveButtonRect},
            {"downbuttonrect", &DownButtonRect},
            {"unenabledbuttonrect", &UnEnabledButtonRect}});
  // Both stretch flags concern the items and are separate from the inherited "stretcheffect" key.
  IO.Flag("itemstretcheffect", ItemStretchEffect);
  IO.Flag("focusitemstretcheffect", FocusItemStretchEffect);
}

// The thumb and its glyph have separate rectangles for the normal, active and down states; absent
// ones are 0,0,0,0, which a user of the description has to be ready for.
void TksDataSkinScrollBarControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Rects({{"trackarea", &TrackArea},
            {"upbuttonrect", &UpButtonRect},
            {"activeupbuttonrect", &ActiveUpButtonRect},
            {"downupbuttonrect", &DownUpButtonRect},
            {"downbuttonrect", &DownButtonRect},
            {"activedownbuttonrect", &ActiveDownButtonRect},
            {"downdownbuttonrect", &DownDownButtonRect},
            {"thumbrect", &ThumbRect},
            {"activethumbrect", &ActiveThumbRect},
            {"downthumbrect", &DownThumbRect}});
  IO.Int("thumboffset1", ThumbOffset1);
  IO.Int("thumboffset2", ThumbOffset2);
  IO.Flag("thumbtransparent", ThumbTransparent);
  IO.Color("thumbtransparentcolor", ThumbTransparentColor);
  IO.Rects({{"glyphrect", &GlyphRect},
            {"activeglyphrect", &ActiveGlyphRect},
            {"downglyphrect", &DownGlyphRect}});
}

void TksDataSkinSpinEditControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Rect("activeskinrect", ActiveSkinRect);
  IO.Font("font", Font);
  IO.Color("activefontcolor", ActiveFontColor);
  IO.Color("disabledfontcolor", DisabledFontColor);
  IO.Rects({{"upbuttonrect", &UpButtonRect},
            {"activeupbuttonrect", &ActiveUpButtonRect},
            {"downupbuttonrect", &DownUpButtonRect},
            {"downbuttonrect", &DownButtonRect},
            {"activedownbuttonrect", &ActiveDownButtonRect},
            {"downdownbuttonrect", &DownDownButtonRect}});
}

// Adds just the background index, -1 when absent, next to the inherited "pictureindex".
void TksDataSkinScrollBoxControl::Exchange(TksDescriptionIO& IO) {
  TksDataSkinCustomControl::Exchange(IO);
  IO.Int("bgpictureindex", BGPictureIndex, -1);
}

// List view and rich edit descriptions derive from this class, so a change to these keys affects
// their sections as well.
void TksDataSkinTreeView::Exchange(TksDescriptionIO& IO) {
  TksDataSkinControl::Exchange(IO);
  IO.Font("font", Font);
  IO.Color("bgcolor", BGColor);
}

void TksDataSkinBevel::Exchange(TksDescriptionIO& IO) {
  TksDataSkinControl::Exchange(IO);
  IO.Color("lightcolor", LightColor);
  IO.Color("darkcolor", DarkColor);
}

// Horizontal and vertical parts are exchanged together in one section; no flag here selects
// between them.
void TksDataSkinSlider::Exchange(TksDescriptionIO& IO) {
  TksDataSkinControl::Exchange(IO);
  IO.Color("bgcolor", BGColor);
  IO.Rects({{"hrulerrect", &HRulerRect},
            {"hthumbrect", &HThumbRect},
            {"vrulerrect", &VRulerRect},
            {"vthumbrect", &VThumbRect}});
  IO.Int("edgesize", EdgeSize);
  IO.Color("pointscolor", PointsColor);
}

namespace {
// Builds a factory for T that returns it as a pointer to Base. T must derive from Base and be
// constructible from a name, and Base needs a virtual destructor because the object is later
// deleted through it.
template <class T, class Base>
std::function<std::unique_ptr<Base>(const std::string&)> Maker() {
  return [](const std::string& Name) -> std::unique_ptr<Base> { return std::make_unique<T>(Name); };
}
}  // namespace

// Maps a type word to a new description, or returns null for an unknown word, so the caller has to
// test the result. The match is exact and case-sensitive. The object just stores Name: "memo" with
// the name "m1" gives a memo description whose LoadFromFile will read section m1. A new class
// needs an entry here to be creatable by word.
std::unique_ptr<TksDataSkinControl> CreateSkinControlDescription(const std::string& TypeWord,
                                                                 const std::string& Name) {
  using B = TksDataSkinControl;
  // Static, so the table is built at the first call and merely searched afterwards.
  static const std::map<std::string, std::function<std::unique_ptr<B>(const std::string&)>> makers =
      {
          {"panel", Maker<TksDataSkinPanelControl, B>()},
          {"expanel", Maker<TksDataSkinExPanelControl, B>()},
          {"button", Maker<TksDataSkinButtonControl, B>()},
          {"menubutton", Maker<TksDataSkinMenuButtonControl, B>()},
          {"checkradio", Maker<TksDataSkinCheckRadioControl, B>()},
          {"gauge", Maker<TksDataSkinGaugeControl, B>()},
          {"splitter", Maker<TksDataSkinSplitterControl, B>()},
          {"trackbar", Maker<TksDataSkinTrackBarControl, B>()},
          {"label", Maker<TksDataSkinLabelControl, B>()},
          {"stdlabel", Maker<TksDataSkinStdLabelControl, B>()},
          {"updown", Maker<TksDataSkinUpDownControl, B>()},
          {"grid", Maker<TksDataSkinGridControl, B>()},
          {"tab", Maker<TksDataSkinTabControl, B>()},
          {"mainmenubar", Maker<TksDataSkinMainMenuBar, B>()},
          {"controlbar", Maker<TksDataSkinControlBar, B>()},
          {"memo", Maker<TksDataSkinMemoControl, B>()},
          {"edit", Maker<TksDataSkinEditControl, B>()},
          {"checklistbox", Maker<TksDataSkinCheckListBox, B>()},
          {"listbox", Maker<TksDataSkinListBox, B>()},
          {"combobox", Maker<TksDataSkinComboBox, B>()},
          {"scrollbar", Maker<TksDataSkinScrollBarControl, B>()},
          {"spinedit", Maker<TksDataSkinSpinEditControl, B>()},
          {"scrollbox", Maker<TksDataSkinScrollBoxControl, B>()},
          {"treeview", Maker<TksDataSkinTreeView, B>()},
          {"listview", Maker<TksDataSkinListView, B>()},
          {"richedit", Maker<TksDataSkinRichEdit, B>()},
          {"bevel", Maker<TksDataSkinBevel, B>()},
          {"slider", Maker<TksDataSkinSlider, B>()},
      };
  auto it = makers.find(TypeWord);
  return it == makers.end() ? nullptr : it->second(Name);
}

// ---- Window-object descriptions ----
TksDataSkinObject::TksDataSkinObject(const std::string& AIDName) : IDName(AIDName) {}

// Same scheme as for controls, in a separate class family: IDName is the section, and Exchange
// decides which keys are read.
void TksDataSkinObject::LoadFromFile(TCustomIniFile* IniFile) {
  TksDescriptionIO io(IniFile, IDName, false);
  Exchange(io);
}

// Erases before writing for the same reason as the control version: the section ends up with
// nothing but the keys the class lists.
void TksDataSkinObject::SaveToFile(TCustomIniFile* IniFile) {
  IniFile->EraseSection(IDName);
  TksDescriptionIO io(IniFile, IDName, true);
  Exchange(io);
}

// Common to the window objects, except that TksDataUserObject bypasses it. There is no
// "pictureindex" key here; ActivePictureIndex is -1 when absent.
void TksDataSkinObject::Exchange(TksDescriptionIO& IO) {
  IO.Text("hint", Hint);
  IO.Int("activepictureindex", ActivePictureIndex, -1);
  IO.Flag("skinrectinapicture", SkinRectInAPicture);
  IO.Rects({{"skinrect", &SkinRect},
            {"activeskinrect", &ActiveSkinRect},
            {"inactiveskinrect", &InActiveSkinRect}});
  IO.Flag("morphing", Morphing);
  IO.Morph("morphkind", MorphKind);
}

// The standard button and the main menu bar button build on this class, so its two rectangles
// belong to their sections too.
void TksDataSkinButton::Exchange(TksDescriptionIO& IO) {
  TksDataSkinObject::Exchange(IO);
  IO.Rect("downrect", DownRect);
  IO.Rect("disableskinrsect", DisableSkinRect);  // the key is spelt this way in skin files
}

// Without a "command" key the command is the one written as "cmdefault", while an unknown word
// becomes command 6; both cases are decided in ReadCommand.
void TksDataSkinStdButton::Exchange(TksDescriptionIO& IO) {
  TksDataSkinButton::Exchange(IO);
  IO.Command("command", Command);
  IO.Rects({{"restorerect", &RestoreRect},
            {"restoreactiverect", &RestoreActiveRect},
            {"restoredownrect", &RestoreDownRect},
            {"restoreinactiverect", &RestoreInActiveRect}});
}

// CountFrames starts at 1 and the timer at 50 when their keys are absent. Morphing is cleared
// after the parent's Exchange because that is where the key is read; clearing it earlier would be
// overwritten. MorphKind keeps the value from the file.
void TksDataSkinAnimate::Exchange(TksDescriptionIO& IO) {
  TksDataSkinObject::Exchange(IO);
  IO.Int("countframes", CountFrames, 1);
  IO.Flag("cycle", Cycle);
  IO.Flag("buttonstyle", ButtonStyle);
  IO.Int("timerinterval", TimerInterval, 50);
  IO.Command("command", Command);
  IO.Rect("downskinrect", DownSkinRect);
  // Animations never morph, whatever the file says.
  if (!IO.Writing()) Morphing = false;
}

// Beside the usual rectangles this reads three independent stretch flags, for the active item, the
// inactive item and the divider; one being absent does not copy from another.
void TksDataSkinMenuItem::Exchange(TksDescriptionIO& IO) {
  TksDataSkinObject::Exchange(IO);
  IO.Int("itemleftoffset", ItemLeftOffset);
  IO.Int("itemrightoffset", ItemRightOffset);
  IO.Rect("dividerrect", DividerRect);
  IO.Int("dividerleftoffset", DividerLeftOffset);
  IO.Int("dividerrightoffset", DividerRightOffset);
  IO.Rect("textrect", TextRct);
  IO.Font("font", Font);
  IO.Color("activefontcolor", ActiveFontColor);
  IO.Color("unenabledfontcolor", UnEnabledFontColor);
  IO.Flag("stretcheffect", StretchEffect);
  IO.Flag("inactivestretcheffect", InActiveStretchEffect);
  IO.Flag("dividerstretcheffect", DividerStretchEffect);
  IO.Rect("animateskinrect", AnimateSkinRect);
  IO.Int("framecount", FrameCount);
  IO.Int("animateinterval", AnimateInterval, 25);
  IO.Flag("inactiveanimation", InActiveAnimation);
}

// Also serves TksDataSkinMainMenuBarItem, which derives from it. It is close to the menu item list
// but has a down state and no divider keys, so a key needed by both must be added twice.
void TksDataSkinMainMenuItem::Exchange(TksDescriptionIO& IO) {
  TksDataSkinObject::Exchange(IO);
  IO.Int("itemleftoffset", ItemLeftOffset);
  IO.Int("itemrightoffset", ItemRightOffset);
  IO.Rect("downrect", DownRect);
  IO.Rect("textrect", TextRct);
  IO.Font("font", Font);
  IO.Color("activefontcolor", ActiveFontColor);
  IO.Color("downfontcolor", DownFontColor);
  IO.Color("unenabledfontColor", UnEnabledFontColor);
  IO.Flag("stretcheffect", StretchEffect);
  IO.Rect("animateskinrect", AnimateSkinRect);
  IO.Int("framecount", FrameCount);
  IO.Int("animateinterval", AnimateInterval, 25);
  IO.Flag("inactiveanimation", InActiveAnimation);
}

// The light and shadow colours are read even if their flags are false, so switching a flag on
// later finds the colours from the file. An absent "alignment" centres the caption.
void TksDataSkinCaption::Exchange(TksDescriptionIO& IO) {
  TksDataSkinObject::Exchange(IO);
  IO.Rect("textrect", TextRct);
  IO.Font("font", Font);
  IO.Color("activefontcolor", ActiveFontColor);
  IO.Alignment("alignment", Alignment);
  IO.Flag("light", Light);
  IO.Color("lightcolor", LightColor);
  IO.Color("activelightcolor", ActiveLightColor);
  IO.Flag("shadow", Shadow);
  IO.Color("shadowcolor", ShadowColor);
  IO.Color("activeshadowcolor", ActiveShadowColor);
  IO.Rects({{"framerect", &FrameRect},
            {"activeframerect", &ActiveFrameRect},
            {"frametextrect", &FrameTextRect}});
  IO.Int("frameleftoffset", FrameLeftOffset);
  IO.Int("framerightoffset", FrameRightOffset);
  IO.Flag("stretcheffect", StretchEffect);
  IO.Rect("animateskinrect", AnimateSkinRect);
  IO.Int("framecount", FrameCount);
  IO.Int("animateinterval", AnimateInterval, 25);
  IO.Flag("inactiveanimation", InActiveAnimation);
}

// Deliberately skips the parent's Exchange: loading leaves the other inherited fields as they
// were, and saving reduces the section to the single "skinrect" key.
void TksDataUserObject::Exchange(TksDescriptionIO& IO) { IO.Rect("skinrect", SkinRect); }

// Counterpart for window objects, also null for an unknown word. The word "button" exists in both
// factories and yields unrelated classes, so the caller must know which family it is creating.
std::unique_ptr<TksDataSkinObject> CreateSkinObjectDescription(const std::string& TypeWord,
                                                               const std::string& Name) {
  using B = TksDataSkinObject;
  // "mainmenubaritem" creates the derived bar item; its parent TksDataSkinMainMenuItem has no word
  // of its own.
  static const std::map<std::string, std::function<std::unique_ptr<B>(const std::string&)>> makers =
      {
          {"button", Maker<TksDataSkinButton, B>()},
          {"stdbutton", Maker<TksDataSkinStdButton, B>()},
          {"mainmenubarbutton", Maker<TksDataSkinMainMenuBarButton, B>()},
          {"animate", Maker<TksDataSkinAnimate, B>()},
          {"menuitem", Maker<TksDataSkinMenuItem, B>()},
          {"mainmenubaritem", Maker<TksDataSkinMainMenuBarItem, B>()},
          {"caption", Maker<TksDataSkinCaption, B>()},
          {"userobject", Maker<TksDataUserObject, B>()},
      };
  auto it = makers.find(TypeWord);
  return it == makers.end() ? nullptr : it->second(Name);
}

// ---- Skin-wide sections ----
namespace {
// The argument order is left top, right top, left bottom, right bottom. As the four are of one
// type, a swapped call would compile and silently exchange corners.
void ExchangeCorners(TksDescriptionIO& IO, POINT& LT, POINT& RT, POINT& LB, POINT& RB) {
  IO.Point("lefttoppoint", LT);
  IO.Point("righttoppoint", RT);
  IO.Point("leftbottompoint", LB);
  IO.Point("rightbottompoint", RB);
}
// Takes the flags as left, right, top, bottom; as with the corners, the compiler cannot catch a
// wrong order.
void ExchangeStretch(TksDescriptionIO& IO, bool& L, bool& R, bool& T, bool& B) {
  IO.Flag("leftstretch", L);
  IO.Flag("rightstretch", R);
  IO.Flag("topstretch", T);
  IO.Flag("bottomstretch", B);
}
// A free function because the popup description has no Exchange of its own; load and save share
// it, so both directions cover the same keys.
void ExchangePopup(TksDescriptionIO& IO, TksDataSkinPopupWindow& P) {
  IO.Int("windowpictureindex", P.WindowPictureIndex, -1);
  IO.Int("maskpictureindex", P.MaskPictureIndex, -1);
  ExchangeCorners(IO, P.LTPoint, P.RTPoint, P.LBPoint, P.RBPoint);
  IO.Rect("itemsrect", P.ItemsRect);
  IO.Color("scrollmarkercolor", P.ScrollMarkerColor);
  IO.Color("scrollmarkeractivecolor", P.ScrollMarkerActiveColor);
  ExchangeStretch(IO, P.LeftStretch, P.RightStretch, P.TopStretch, P.BottomStretch);
}
// Differs from the popup list in having a client rectangle and a font instead of the items
// rectangle and marker colours. Shared keys have to be kept equal by hand.
void ExchangeHint(TksDescriptionIO& IO, TksDataSkinHintWindow& P) {
  IO.Int("windowpictureindex", P.WindowPictureIndex, -1);
  IO.Int("maskpictureindex", P.MaskPictureIndex, -1);
  ExchangeCorners(IO, P.LTPoint, P.RTPoint, P.LBPoint, P.RBPoint);
  IO.Rect("clientrect", P.ClRect);
  IO.Font("font", P.Font);
  ExchangeStretch(IO, P.LeftStretch, P.RightStretch, P.TopStretch, P.BottomStretch);
}
// Exchanges the raw values alone. The corrections for masks and corners are made by LoadFromFile
// afterwards, so they do not run on the way to the file.
void ExchangeFormInfo(TksDescriptionIO& IO, TksDataSkinFormInfo& F) {
  ExchangeCorners(IO, F.LTPoint, F.RTPoint, F.LBPoint, F.RBPoint);
  IO.Rect("clientrect", F.ClRect);
  IO.Int("bgpictureindex", F.BGPictureIndex, -1);
  IO.Int("mdibgpictureindex", F.MDIBGPictureIndex, -1);
  ExchangeStretch(IO, F.LeftStretch, F.RightStretch, F.TopStretch, F.BottomStretch);
  IO.Rect("maskrectarea", F.MaskRectArea);
  IO.Point("hittestlefttoppoint", F.HitTestLTPoint);
  IO.Point("hittestrighttoppoint", F.HitTestRTPoint);
  IO.Point("hittestleftbottompoint", F.HitTestLBPoint);
  IO.Point("hittestrightbottompoint", F.HitTestRBPoint);
  IO.Rect("buttonsrect", F.ButtonsRect);
  IO.Rect("captionrect", F.CaptionRect);
  IO.Int("buttonsoffset", F.ButtonsOffset);
  IO.Flag("buttonsinleft", F.ButtonsInLeft);
  IO.Flag("mainmenupopupup", F.MainMenuPopupUp);
  IO.Int("borderwidth", F.BorderWidth);
  IO.Flag("autorenderinginactiveimage", F.AutoRenderingInActiveImage);
  IO.Effect("inactiveeffect", F.InActiveEffect);
}
}  // namespace

// The section name is fixed, so a skin file holds one popup description, unlike the named controls
// and objects.
void TksDataSkinPopupWindow::LoadFromFile(TCustomIniFile* IniFile) {
  TksDescriptionIO io(IniFile, "POPUPWINDOW", false);
  ExchangePopup(io, *this);
}
void TksDataSkinPopupWindow::SaveToFile(TCustomIniFile* IniFile) {
  IniFile->EraseSection("POPUPWINDOW");
  TksDescriptionIO io(IniFile, "POPUPWINDOW", true);
  ExchangePopup(io, *this);
}
void TksDataSkinHintWindow::LoadFromFile(TCustomIniFile* IniFile) {
  TksDescriptionIO io(IniFile, "HINTWINDOW", false);
  ExchangeHint(io, *this);
}
// Erase and write must use the same section name as LoadFromFile, which repeats it as a literal.
void TksDataSkinHintWindow::SaveToFile(TCustomIniFile* IniFile) {
  IniFile->EraseSection("HINTWINDOW");
  TksDescriptionIO io(IniFile, "HINTWINDOW", true);
  ExchangeHint(io, *this);
}

// Reads the section and then corrects it in a set order: mask area and hit-test points first, from
// the corners as they stand in the file, and the corners themselves last. HasMask comes from the
// caller; without it MaskRectArea and the hit-test points stay exactly as read.
void TksDataSkinFormInfo::LoadFromFile(TCustomIniFile* IniFile, bool HasMask) {
  TksDescriptionIO io(IniFile, "FORMINFO", false);
  ExchangeFormInfo(io, *this);
  if (HasMask) {
    // An empty area, for example from an absent key, takes over the client rectangle. Otherwise
    // the area grows to enclose it: mask 10,10,90,90 with client 5,20,95,80 becomes 5,10,95,90.
    if (IsRectEmpty(&MaskRectArea)) {
      MaskRectArea = ClRect;
    } else {
      MaskRectArea.left = std::min(MaskRectArea.left, ClRect.left);
      MaskRectArea.top = std::min(MaskRectArea.top, ClRect.top);
      MaskRectArea.right = std::max(MaskRectArea.right, ClRect.right);
      MaskRectArea.bottom = std::max(MaskRectArea.bottom, ClRect.bottom);
    }
    // A zero in either coordinate counts as not given, so a hit-test point of 0,12 is replaced as
    // a whole by the corner, not just in x.
    auto fill = [](POINT& HitTest, POINT Corner) {
      if (HitTest.x == 0 || HitTest.y == 0) HitTest = Corner;
    };
    // Must run before the corners are adjusted below, so the copied points hold the file's values.
    fill(HitTestLTPoint, LTPoint);
    fill(HitTestRTPoint, RTPoint);
    fill(HitTestLBPoint, LBPoint);
    fill(HitTestRBPoint, RBPoint);
  }
  // Skipped when the left top and right bottom corners share an x or a y, as they do when the
  // corner keys are absent and both are 0,0; the corners are then left alone.
  if (RBPoint.x != LTPoint.x && RBPoint.y != LTPoint.y) {
    // Moves corners so that none lies beyond the client edges on its own side. With the client
    // rectangle 5,25,195,95 a left top corner of 3,30 becomes 5,30, and a right bottom corner of
    // 198,90 becomes 195,90.
    LTPoint.x = std::max<LONG>(LTPoint.x, ClRect.left);
    LTPoint.y = std::max<LONG>(LTPoint.y, ClRect.top);
    RTPoint.x = std::min<LONG>(RTPoint.x, ClRect.right);
    RTPoint.y = std::max<LONG>(RTPoint.y, ClRect.top);
    LBPoint.x = std::max<LONG>(LBPoint.x, ClRect.left);
    LBPoint.y = std::min<LONG>(LBPoint.y, ClRect.bottom);
    RBPoint.x = std::min<LONG>(RBPoint.x, ClRect.right);
    RBPoint.y = std::min<LONG>(RBPoint.y, ClRect.bottom);
  }
}

// Writes the fields as they are now, including corrections made while loading, so loading and
// saving a file may change its corner, mask and hit-test values.
void TksDataSkinFormInfo::SaveToFile(TCustomIniFile* IniFile) {
  IniFile->EraseSection("FORMINFO");
  TksDescriptionIO io(IniFile, "FORMINFO", true);
  ExchangeFormInfo(io, *this);
}
