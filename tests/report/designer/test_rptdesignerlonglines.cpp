// Long script lines through the designer window: pasted on the code tab, split by Return, saved
// with Ctrl+S, read by an outside XML reader and opened again, whole.
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/clipbrd.h"
#include "report/designer/rptcodeeditor.h"
#include "tests/report/designer/designerwindowtest.h"
#include "tests/support/xmllint.h"

namespace {

class DesignerLongLineTest : public DesignerWindowFixture {
protected:
  // The script lines of the report file as it is opened again.
  std::vector<std::string> SavedScript() {
    TrptReport again(nullptr);
    EXPECT_TRUE(again.LoadFromFile(Rose.string()));
    return again.ScriptText()->ToVector();
  }
};

std::string DesignerLongLineOf(const std::vector<std::string>& Cells, int Count) {
  std::string r;
  for (int i = 0; i < Count; ++i) r += Cells[static_cast<size_t>(i) % Cells.size()];
  return r;
}

}  // namespace

// The route a user reported: 400 Chinese characters pasted on the empty line of the script, Home, Return,
// Ctrl+S. The file is UTF-8 that xmllint reads, and the line comes back whole.
TEST_F(DesignerLongLineTest, APastedChineseLineSplitBeforeSavingComesBackWhole) {
  const std::string line = DesignerLongLineOf({"汉", "字", "测", "试", "报", "表", "王", "五", "销", "售"}, 400);
  Press('E', TShiftState{ssCtrl});
  TrptSyntaxMemo* code = Form->CodeWindow;
  ASSERT_EQ(GetFocus(), code->Handle());
  code->PlaceCaret(1, 2);
  Clipboard()->SetAsText(line);
  Press('V', TShiftState{ssCtrl});
  Press(VK_HOME);
  Press(VK_RETURN);
  Press('S', TShiftState{ssCtrl});
  EXPECT_FALSE(Form->Modified);
  EXPECT_EQ(XmlLintErrors(ReadWholeFile(Rose)), "");
  const std::vector<std::string> want = {"begin", "", line, "end."};
  EXPECT_TRUE(SavedScript() == want);
}

// Lines of every length and script, split at their middle and at column 1024 on the code tab,
// saved and opened again: both parts whole, the file readable by xmllint.
TEST_F(DesignerLongLineTest, LongLinesOfEveryScriptSurviveSaveAndReopen) {
  const std::vector<std::vector<std::string>> scripts = {
      {"a", "b", "c", "d"},
      {"汉", "字", "测", "试"},
      {"😀", "👍", "🎉"},
      {"e\xCC\x81", "a\xCC\x88", "o\xCC\x82"},
      {"a", "汉", "😀", "e\xCC\x81"},
  };
  const int lengths[] = {300, 1023, 1024, 1025, 5000};
  Press('E', TShiftState{ssCtrl});
  TrptSyntaxMemo* code = Form->CodeWindow;
  for (const auto& cells : scripts)
    for (int n : lengths)
      for (int cut : {n / 2 + 1, 1024}) {
        const std::string trace = cells[0] + " " + std::to_string(n) + " at " + std::to_string(cut);
        std::vector<std::string> parts;
        for (int i = 0; i < n; ++i) parts.push_back(cells[static_cast<size_t>(i) % cells.size()]);
        std::string head, tail;
        for (int i = 0; i < n; ++i) (i < cut - 1 ? head : tail) += parts[static_cast<size_t>(i)];
        code->SetLinesText("begin\n" + head + tail + "\nend.");
        code->PlaceCaret(cut, 2);
        Press(VK_RETURN);
        Press('S', TShiftState{ssCtrl});
        EXPECT_EQ(XmlLintErrors(ReadWholeFile(Rose)), "") << trace;
        const std::vector<std::string> want = {"begin", head, tail, "end."};
        EXPECT_TRUE(SavedScript() == want) << trace;
      }
}
