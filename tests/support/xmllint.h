// Well-formedness of XML as an outside reader sees it: the text goes to a file in a temporary
// folder of its own and xmllint reads it. Empty when xmllint takes it, else what xmllint said
// (or why it could not be asked: a missing xmllint fails the test, it is a dependency).
#pragma once

#include <fstream>
#include <string>

#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

inline std::string XmlLintErrors(const std::string& Text) {
  if (!HaveTool("xmllint")) return "xmllint is missing";
  TTestFolder folder("orv-xmllint-");
  if (!folder.Made()) return "no temporary folder";
  const std::string file = folder / "text.xml";
  {
    std::ofstream f(file, std::ios::binary);
    f << Text;
  }
  std::string said;
  const int rc = RunTool("xmllint --noout '" + file + "'", &said);
  if (rc == 0 && said.empty()) return std::string();
  // The first complaints are enough to tell what is wrong.
  const std::string text = said.empty() ? std::string("xmllint failed") : said;
  return text.size() > 1500 ? text.substr(0, 1500) + "..." : text;
}
