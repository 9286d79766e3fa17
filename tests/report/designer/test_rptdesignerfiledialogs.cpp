// The designer's file dialogs speak the designer's language: their captions, buttons and the
// question before a file is replaced come from the report library's text table, as the rest of
// the designer's texts do.
#include <string>
#include <vector>

#include "platform/vcl/actnlist.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptres.h"
#include "tests/report/designer/designerwindowtest.h"

namespace {

// The caption of the active window and the captions of its buttons and labels, in order.
std::vector<std::string> DesignerDialogTexts() {
  std::vector<std::string> r;
  TCustomForm* f = Screen()->ActiveForm();
  if (!f) return r;
  r.push_back(f->Caption());
  for (int i = 0; i < f->ControlCount(); ++i) {
    if (auto* b = dynamic_cast<TButton*>(f->Controls(i))) r.push_back(b->Caption());
    if (auto* l = dynamic_cast<TLabel*>(f->Controls(i))) r.push_back(l->Caption());
  }
  return r;
}

class DesignerFileDialogTest : public DesignerWindowFixture {};

}  // namespace

// Save As onto the report itself: the dialog, then the question whether to replace it, answered
// No, then the dialog cancelled; the open dialog. All in the text table's words.
TEST_F(DesignerFileDialogTest, SaveAsAndOpenAskInTheDesignersLanguage) {
  std::vector<std::string> dialog, box;
  DesignerLater([&] {
    dialog = DesignerDialogTexts();
    TypeFileName(Rose.string());
    DesignerLater([&] {
      box = DesignerDialogTexts();
      Key('N');
      DesignerLater([] { Key(VK_ESCAPE); });
    });
  });
  Form->SaveAsCmd->Execute();
  const std::vector<std::string> wantDialog = {"另存为", Dir.string(), "保存(&S)", "取消"};
  EXPECT_EQ(dialog, wantDialog);
  const std::vector<std::string> wantBox = {"另存为", Rose.string() + " 已存在。\n要替换它吗?", "是(&Y)", "否(&N)"};
  EXPECT_EQ(box, wantBox);
  DesignerLater([&] {
    dialog = DesignerDialogTexts();
    Key(VK_ESCAPE);
  });
  Form->OpenCmd->Execute();
  ASSERT_FALSE(dialog.empty());
  EXPECT_EQ(dialog.front(), "打开");
  EXPECT_EQ(dialog.back(), "取消");
}
