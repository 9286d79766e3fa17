// Outside programs that tests read their output with (pdftotext, tiffinfo, unzip, xmllint ...).
#pragma once

#include <stdio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Whether a program of this name is on the PATH.
inline bool HaveTool(const std::string& Tool) {
  return std::system(("command -v " + Tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The Python interpreter itself, quoted for a shell command: the one the build's Python checks run
// (ORVANTA_PYTHON, which every test program takes from the configure's ORV_PYTHON), not the path's
// python3, which may be a version manager's shim that costs a processor second a start before it
// starts the interpreter; "python3" when neither is known.
inline std::string PythonCommand() {
  const char* python = std::getenv("ORVANTA_PYTHON");
  return python != nullptr && *python != '\0' ? "'" + std::string(python) + "'" : "python3";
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

// Converts documents with LibreOffice into Dir as Format ("pdf"), as a reader opening them lays
// them out; LibreOffice runs headless with a profile of its own under Dir, so runs side by side do
// not meet. All the files go through one start of LibreOffice, whose start-up (a new profile
// each time) costs far more than a small document. False when LibreOffice is missing or fails,
// also when it ends well but leaves a document unwritten (an installation without the component
// that reads the file says only "source file could not be loaded").
inline bool LibreOfficeConvertAll(const std::vector<std::string>& Files, const std::string& Format,
                                  const std::string& Dir, std::string* Log = nullptr) {
  const std::string office = HaveTool("libreoffice") ? "libreoffice" : HaveTool("soffice") ? "soffice" : "";
  if (office.empty() || Files.empty()) return false;
  std::vector<std::string> written;
  std::string args;
  for (const std::string& file : Files) {
    // The document written: the file's name with the format's extension, in Dir.
    std::string name = file.substr(file.find_last_of('/') + 1);
    name = name.substr(0, name.find_last_of('.')) + "." + Format.substr(0, Format.find(':'));
    written.push_back(Dir + "/" + name);
    std::remove(written.back().c_str());
    args += " '" + file + "'";
  }
  if (RunTool(office + " -env:UserInstallation=file://" + Dir + "/lo-profile --headless --convert-to " + Format +
                  " --outdir '" + Dir + "'" + args,
              Log) != 0)
    return false;
  for (const std::string& w : written) {
    FILE* f = std::fopen(w.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
  }
  return true;
}

// One document converted as above.
inline bool LibreOfficeConvert(const std::string& File, const std::string& Format, const std::string& Dir,
                               std::string* Log = nullptr) {
  return LibreOfficeConvertAll({File}, Format, Dir, Log);
}

// The number of pages of a PDF file as pdfinfo reads it (-1 when it cannot).
inline int PdfPageCount(const std::string& File) {
  std::string info;
  RunTool("pdfinfo '" + File + "'", &info);
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The text of one page (from 1) of a PDF file as pdftotext reads it.
inline std::string PdfPageText(const std::string& File, int Page) {
  std::string out;
  RunTool("pdftotext -f " + std::to_string(Page) + " -l " + std::to_string(Page) + " '" + File + "' -", &out);
  return out;
}
