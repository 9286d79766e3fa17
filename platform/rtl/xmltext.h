// Text as document writers put it out: valid UTF-8 of the characters XML 1.0 allows.
//
// Report data is whatever a data set, a script or a file gave it: bytes that are no UTF-8, the
// halves of a UTF-16 pair encoded one by one, the noncharacters U+FFFE and U+FFFF, control
// characters. A document that takes them as they stand is not well formed (XML, HTML, the
// workbook's parts) or shows other characters than the data's (RTF, PDF text, text files). Every
// writer of documents asks the same question of its text, here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The unit of S that starts at byte I (I < S.size()): its length in bytes, and whether XML 1.0
// allows it (Allowed). A unit is one character of valid UTF-8, or else one byte that starts no
// valid sequence (an overlong form, an encoded surrogate, a value past U+10FFFF, a sequence cut
// short or a stray continuation byte), which is never allowed. Of the characters, XML 1.0 has no
// place for the control characters other than tab, line feed and carriage return, nor for U+FFFE
// and U+FFFF. Control is set when the unit is such a control character (a C0 code but those
// three).
size_t XmlTextUnit(std::string_view S, size_t I, bool& Allowed, bool& Control);

// Whether all of S is valid UTF-8 of characters XML 1.0 allows (with KeepControls, C0 control
// characters counted as allowed).
bool IsXmlSafeText(std::string_view S, bool KeepControls = false);

// S with each unit XML 1.0 does not allow replaced by U+FFFD (one for each byte that starts no
// character): valid UTF-8 that any XML reader takes. With KeepControls the C0 control characters
// stay as they are, for writers that have a way of their own to write them (the workbook's
// "_xHHHH_", a text file). Text that is already safe comes back unchanged.
std::string XmlSafeText(const std::string& S, bool KeepControls = false);
