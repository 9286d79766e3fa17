// What a save over a report file of a newer version would lose: the file compared with the text
// that would replace it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a report file of a newer version holds that a text about to be written over it would
// lose, found by comparing the two, whatever happened to the report since the file was read: the
// file is read again as a report is (into a report of its own, what it holds of an unknown kind
// kept), and each thing it holds that this version cannot keep (each load error: a refused
// value, an enumeration value this version lacks, an unknown attribute of a list item) or that
// the text no longer holds (an unknown attribute on an element of its class, an unknown element
// with everything in it) is named, as the load names it, in the order of the file. Version is
// the file's, empty (and nothing named) when the file is not of a newer version.
struct TrptNewerFileLosses {
  std::string Version;
  std::vector<std::string> Lost;
};
TrptNewerFileLosses rptNewerFileLosses(std::string_view FileText, std::string_view Written);
