// Outside programs that tests read their output with (pdftotext, tiffinfo, unzip, xmllint ...).
#pragma once

#include <stdio.h>

#include <cstdlib>
#include <string>

// Whether a program of this name is on the PATH.
inline bool HaveTool(const std::string& Tool) {
  return std::system(("command -v " + Tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; what it writes to its standard output and error goes to Out. Returns its
// wait status as std::system does (0 when it ran and succeeded).
inline int RunTool(const std::string& Cmd, std::string* Out = nullptr) {
  FILE* p = ::popen((Cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  if (Out != nullptr) *Out = text;
  return ::pclose(p);
}
