// Sane limits of the counts and sizes a report gives: every number that drives a loop, an
// allocation or a drawing (columns, column widths and gaps, rows, copies, band and object
// bounds, text gaps and spacing, font sizes, paper sizes, frame widths) is checked against one
// table before it is taken.
//
// The object inspector takes a value only inside [Min, Max] of its row. A report file is read
// more leniently: files and prepared pages may hold values no person would type (a slightly
// negative gap, a font height in pixels given as a negative number), so a loaded value is
// refused only when its size is absurd, beyond Max either way (or below Min when Min is
// negative), or when it is not a finite number.
#pragma once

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

// Every row, for tests and documentation.
const TrptValueLimit* rptValueLimits(size_t& Count);

// Raises EConvertError naming Text and the allowed range when Value lies outside the row of
// Obj's property Name (or is not finite); does nothing for a property without a row.
void rptCheckEditedValue(const TObject* Obj, std::string_view Name, double Value, const std::string& Text);

// Raises EReadError "Invalid property value: Name="Text" ..." naming the value and the range a
// file may give, when Value is absurd for the row of Obj's property Name.
void rptCheckLoadedValue(const TObject* Obj, std::string_view Name, double Value, std::string_view Text);

// The most columns a page or a data band may have.
constexpr int rptMaxColumns = 100;
