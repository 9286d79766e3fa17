// Shut-down of the global script: later calls find nothing, and scripts without it still work.
// Shutting down ends the engine for the rest of the process, so each case runs its checks in a
// process of its own (this program started anew for that case alone); the cases that run after
// it in one process still find the global script.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "script/sc_iclassesrtti.h"
#include "script/sc_ievents.h"
#include "script/sc_iinterpreter.h"
#include "script/sc_isysrtti.h"

namespace {

class ScriptShutdown : public ::testing::Test {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Ends the process of a case with the verdict of its checks; the checks that failed are written
// to the error output, which the case's own report then shows.
[[noreturn]] void FinishShutdownCase() {
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result->total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result->GetTestPartResult(i);
    if (part.failed())
      std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                   part.message());
  }
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

void GlobalScriptIsGone() {
  TscScript* g = scGlobalScript();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(scGlobalScript(), g);
  EXPECT_NE(g->FindLocal("IntToStr"), nullptr);
  EXPECT_EQ(g->FindLocal("Integer")->TypeCode, tcInteger);
  EXPECT_EQ(g->FindLocal("Constructor")->TypeCode, tcConstructor);
  scShutdownGlobalScript();
  EXPECT_EQ(scGlobalScript(), nullptr);
  // A program of its own still compiles and runs; unknown type names are errors.
  TscScript s;
  s.SetText("var v: Variant; begin v := 1 end.");
  EXPECT_FALSE(s.Compile());
  EXPECT_EQ(s.ErrorText, "Unknown type: 'Variant'");
  s.SetText("begin end.");
  s.Clear();
  EXPECT_TRUE(s.Compile());
  EXPECT_NO_THROW(s.Execute());
}

void BindingUnitsEndWithTheEngine() {
  scStartClassesRTTI();
  TscScript* g = scGlobalScript();
  ASSERT_NE(g, nullptr);
  EXPECT_NE(g->FindLocal("TStringList"), nullptr);
  EXPECT_NE(GlobalEventList(), nullptr);
  scStopClassesRTTI();
  EXPECT_EQ(g->FindLocal("TStringList"), nullptr);
  EXPECT_NE(g->FindLocal("IntToStr"), nullptr);
  scStartClassesRTTI();
  scShutdownGlobalScript();
  EXPECT_EQ(GlobalEventList(), nullptr);
  EXPECT_NO_THROW(scStopClassesRTTI());
}

}  // namespace

TEST_F(ScriptShutdown, GlobalScriptIsGoneAfterShutdown) {
  EXPECT_EXIT(
      {
        GlobalScriptIsGone();
        FinishShutdownCase();
      },
      ::testing::ExitedWithCode(0), "");
}

// Binding units remove their items when stopped; after the engine's shut-down the event list is
// gone and stopping a unit removes nothing.
TEST_F(ScriptShutdown, BindingUnitsAndTheEventListEndWithTheEngine) {
  EXPECT_EXIT(
      {
        BindingUnitsEndWithTheEngine();
        FinishShutdownCase();
      },
      ::testing::ExitedWithCode(0), "");
}
