// Sane limits of the counts and sizes a report gives: every number that drives a loop, an
// allocation or a drawing (columns, column widths and gaps, rows, copies, band and object
// bounds, text gaps and spacing, font sizes, paper sizes, frame widths) is checked against one
// table before it is taken.
//
// One range per row, for every route a value comes in by: the object inspector and the designer's
// boxes and dialogs take a value only inside [Min, Max] of its row, and a report file (or
// prepared pages) giving a value outside it, or one that is not a finite number, has it refused
// with a load error naming the attribute and the range while the rest of the report is read. A
// value no person could type has no business in a file either: a font size of 0 drew the text
// as a blot, a negative gap or spacing turned the text over its frame.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/object.h"

struct TrptValueLimit {
  TClass Class;      // the row holds for this class and its descendants
  const char* Name;  // the published property, any letter case
  double Min, Max;   // the inspector's range
};

// The row of Obj's property Name, the most derived class first; nullptr when the property has
// none (it is not a count or a size).
const TrptValueLimit* rptFindValueLimit(const TObject* Obj, std::string_view Name);
// The same for an object of class Cls (nullptr for a null class). The table never changes, so a
// reader may keep the answer per class and name.
const TrptValueLimit* rptFindClassValueLimit(TClass Cls, std::string_view Name);

// Every row, for tests and documentation.
const TrptValueLimit* rptValueLimits(size_t& Count);

// Raises EConvertError naming Text and the allowed range when Value lies outside the row of
// Obj's property Name (or is not finite); does nothing for a property without a row.
void rptCheckEditedValue(const TObject* Obj, std::string_view Name, double Value, const std::string& Text);

// Raises EReadError "Invalid property value: Attr="Text": Name takes Min to Max" when Value lies
// outside the row of Obj's property Name (or is not finite); Attr is the attribute as the file
// names it (a dotted one such as "Font.Size"), Name when empty. Does nothing for a property
// without a row.
void rptCheckLoadedValue(const TObject* Obj, std::string_view Name, double Value, std::string_view Text,
                         std::string_view Attr = {});
// The same against a row found before (rptFindClassValueLimit); nothing for a null row.
// Whether Value is one Limit takes (finite and within it); any value without a limit.
bool rptWithinLimit(const TrptValueLimit* Limit, double Value);
void rptCheckLoadedLimit(const TrptValueLimit* Limit, double Value, std::string_view Text, std::string_view Attr = {});

// The most columns a page or a data band may have.
constexpr int rptMaxColumns = 100;

// The most objects (pages, bands and the objects on them) a report file may give; a file with
// more is read up to that many, with a load error naming how many it holds. Every object made
// is announced to all the others, so reading n objects takes time growing as n squared.
constexpr int rptMaxObjects = 10000;

class TrptComponent;

// The objects Root gives its report file: every object below it (pages, bands and the objects
// on them), counted without building a list.
int64_t rptObjectCount(const TrptComponent* Root);

// "" when a report holding Held objects may take Adding more and still be read back whole;
// otherwise the refusal naming the count it would reach and the limit.
std::string rptObjectRoomRefusal(int64_t Held, int64_t Adding);

// Raises EWriteError naming the count and the limit when Root holds more objects than its file
// would give back: such a file would load cut, so it is not written as if it were whole.
void rptCheckObjectsToSave(const TrptComponent* Root);

// What one prepared page may make when it is read for showing, printing or export: the objects
// it holds, and the bytes of attribute text it takes from the source page and source objects its
// elements name. A few bytes of a prepared report can name a source object of many kilobytes
// again and again, so a small file could otherwise ask for gigabytes and minutes for one page.
// The text a page may take grows with the page's own bytes in the file: rptMaxPageSourceText,
// and rptPageSourceTextPerByte bytes for each of its own. A page the engine writes names a source
// object in a few dozen bytes (its differences: at least its place), and its sources are labels,
// lines and headers of a few hundred bytes; a page of about 800 by 1100 pixels holds hundreds of
// objects. Past either bound the page's remaining objects are left out, with an error naming the
// page and what it holds. The first object a page makes from a source object takes its text
// whatever its size (a large picture in a page header), so a page reads at most the file's
// sources once each besides the allowance.
constexpr int rptMaxPageObjects = 20000;
constexpr int64_t rptMaxPageSourceText = int64_t{512} << 10;
constexpr int64_t rptPageSourceTextPerByte = 8;

// The most lines a text of a report file (a memo's text, a script, any list of lines) may give;
// the lines past them are left out with a load error naming how many the text holds.
constexpr int rptMaxTextLines = 100000;

// The most items a list of a report file or of a style or variable file may give (variables,
// styles, datasets); a longer list keeps that many, with a load error naming how many it holds.
constexpr int rptMaxListItems = 10000;

// The most pixels a picture of a report file may have (10000 by 10000): a picture held in a
// report is drawn whole, and its header alone can ask for gigabytes.
constexpr int64_t rptMaxPicturePixels = 100000000;

// The width and height a picture's stored data states (the data a picture writes: the graphic
// class's name, then the class's own data: a 4-byte length and the picture file for bitmaps,
// GIF and JPEG pictures), read from the header only; false when the data is not of such a form.
bool rptStoredPictureSize(std::span<const uint8_t> Data, int64_t& Width, int64_t& Height);

// Raises EReadError naming the size when the stored picture Data states more pixels than
// rptMaxPicturePixels, or a picture file longer than the data holds.
void rptCheckStoredPicture(std::span<const uint8_t> Data);
