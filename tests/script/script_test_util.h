// Helpers shared by the script engine tests: a program under the global script that prints
// through a native procedure into a list of lines.
#pragma once

#include <array>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtl/variant.h"
#include "script/sc_iinterpreter.h"
#include "script/sc_isysrtti.h"

struct TestProgram {
  TscScript Script;
  std::vector<std::string> Output;

  explicit TestProgram(const std::string& Language, const std::string& Text = "") {
    Script.Parent = scGlobalScript();
    Script.SyntaxType = Language;
    Script.AddMethod("procedure Print(v: Variant)",
                     [this](TObject*, TClass, const std::string&, TscArgs& P) {
                       Output.push_back(VarToStr(P[0]));
                       return Variant(0);
                     });
    if (!Text.empty()) Script.SetText(Text);
  }

  // Compiles and runs; returns "" on success, else "error@pos" or "exception: message".
  std::string Run() {
    if (!Script.Compile()) return Script.ErrorText + "@" + Script.ErrorPosition;
    try {
      Script.Execute();
    } catch (const std::exception& e) {
      return std::string("exception: ") + e.what();
    }
    return "";
  }

  std::string Joined() const {
    std::string r;
    for (const std::string& l : Output) r += (r.empty() ? "" : "|") + l;
    return r;
  }
};

// One program written in each of the four languages and the output every one of them prints
// (a language whose text is null is left out).
struct FourLanguageProgram {
  const char* Name;
  const char* Pascal;
  const char* Cpp;
  const char* Basic;
  const char* JS;
  const char* Expected;

  std::array<std::pair<const char*, const char*>, 4> Texts() const {
    return {{{"PascalScript", Pascal}, {"C++Script", Cpp}, {"BasicScript", Basic}, {"JScript", JS}}};
  }
};

// The test name of a case: its name with every character other than letters and digits as "_".
inline std::string FourLanguageProgramName(const ::testing::TestParamInfo<FourLanguageProgram>& Info) {
  std::string n = Info.param.Name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}
