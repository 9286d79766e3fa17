// Well-formedness of XML as an outside reader sees it: the text goes to a temporary file (in the
// folder TMPDIR names) and xmllint reads it. Empty when xmllint takes it, else what xmllint said
// (or why it could not be asked: a missing xmllint fails the test, it is a dependency).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string XmlLintErrors(const std::string& Text) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) return "xmllint is missing";
  const std::string base = (std::filesystem::temp_directory_path() / "orv-xmllint-XXXXXX").string();
  std::string file = base, out = base;
  int fd = mkstemp(file.data());
  if (fd < 0) return "no temporary file";
  close(fd);
  fd = mkstemp(out.data());
  if (fd < 0) {
    std::remove(file.c_str());
    return "no temporary file";
  }
  close(fd);
  {
    std::ofstream f(file, std::ios::binary);
    f << Text;
  }
  const int rc = std::system(("xmllint --noout '" + file + "' >'" + out + "' 2>&1").c_str());
  std::stringstream said;
  said << std::ifstream(out).rdbuf();
  std::remove(file.c_str());
  std::remove(out.c_str());
  if (rc == 0 && said.str().empty()) return std::string();
  // The first complaints are enough to tell what is wrong.
  const std::string text = said.str().empty() ? std::string("xmllint failed") : said.str();
  return text.size() > 1500 ? text.substr(0, 1500) + "..." : text;
}
