// The connections editor over a settings file of the test's own.
#include "platform/rtl/inifiles.h"
#include "platform/vcl/comctrls_list.h"
#include "platform/vcl/extctrls.h"
#include "report/designer/rptconneditor.h"
#include "tests/report/designer/dialogtest.h"

namespace {

// Drives the connections dialog modally against an ini file and compares what that file holds
// afterwards. Run gives the form the report and lets the test's action work its controls inside
// the modal loop. Stored then reads the "Connections" section back, so the checks see what was
// written rather than what the list showed. Seeding, dialog and check meet in the file named by
// Report->IniFile.
class ConnEditor : public DialogFixture {
protected:
  std::vector<std::pair<std::string, std::string>> Stored() {
    TIniFile ini(Report->IniFile);
    TStringList keys;
    ini.ReadSection("Connections", &keys);
    std::vector<std::pair<std::string, std::string>> out;
    // The pairs keep the order in which ReadSection lists the keys, so comparing with Want checks
    // the order as well as the contents.
    for (int i = 0; i < keys.Count(); ++i)
      out.emplace_back(keys.Strings(i), ini.ReadString("Connections", keys.Strings(i), ""));
    return out;
  }
  // The form stays owned here until RunModal returns, so the action may use its bare pointer. The
  // action has to end by clicking OK or Cancel, which is what lets the modal loop finish.
  TModalResult Run(std::function<void(TrptConnEditorForm*)> Act) {
    std::unique_ptr<TrptConnEditorForm> f(new TrptConnEditorForm(nullptr));
    f->Report = Report.get();
    TrptConnEditorForm* p = f.get();
    return RunModal(p, [p, Act] { Act(p); });
  }
  using Rows = std::vector<std::pair<std::string, std::string>>;
};

}  // namespace

TEST_F(ConnEditor, EditsAreStoredOnOkOnly) {
  {
    TIniFile ini(Report->IniFile);
    ini.WriteString("Connections", "Shop", "Data Source=shop.db");
    ini.WriteString("Connections", "Old", "Data Source=old.db");
  }
  struct Case {
    const char* Name;
    std::function<void(TrptConnEditorForm*)> Act;
    Rows Want;
  };
  const Rows before{{"Shop", "Data Source=shop.db"}, {"Old", "Data Source=old.db"}};
  // The cases share one file and depend on their order: "cancel" leaves Shop and Old, "rename and
  // delete" turns them into a single Store, and "duplicate names" starts from that Store row.
  const Case cases[] = {
      // Cancel keeps the store as it was, whatever was edited.
      {"cancel",
       [](TrptConnEditorForm* F) {
         F->NewConnection();
         F->NameE->SetText("Extra");
         F->DeleteB->Click();
         F->CancelB->Click();
       },
       before},
      // A renamed row stored by OK without leaving the row; a deleted row gone.
      {"rename and delete",
       [](TrptConnEditorForm* F) {
         ASSERT_EQ(F->ConnLV->Items()->Count(), 2);
         EXPECT_EQ(F->ConnLV->Items()->Item(0)->SubItems()->Strings(0), "Data Source=shop.db");
         // The second row goes first, so index 0 still means Shop afterwards.
         F->ConnLV->Items()->Item(1)->SetSelected(true);
         F->DeleteConnection();
         F->ConnLV->Items()->Item(0)->SetSelected(true);
         EXPECT_TRUE(F->Panel->Visible());
         EXPECT_EQ(F->NameE->Text(), "Shop");
         F->NameE->SetText("Store");
         F->ConnE->SetText("Data Source=store.db");
         F->OKB->Click();
       },
       {{"Store", "Data Source=store.db"}}},
      // Two rows of one name end as one key, the later string winning.
      {"duplicate names",
       [](TrptConnEditorForm* F) {
         F->NewConnection();
         EXPECT_EQ(F->NameE->Text(), "New name");
         F->NameE->SetText("Store");
         F->ConnE->SetText("Data Source=later.db");
         // Adding the next row must keep the name and string just typed for the previous one.
         F->NewConnection();
         F->ConnE->SetText("Data Source=x.db");
         F->OKB->Click();
       },
       {{"Store", "Data Source=later.db"}, {"New name", "Data Source=x.db"}}},
  };
  for (const Case& c : cases) {
    Run(c.Act);
    EXPECT_EQ(Stored(), c.Want) << c.Name;
  }
}

TEST_F(ConnEditor, TheDotsButtonAsksTheProgramsConnectionEditor) {
  Run([](TrptConnEditorForm* F) {
    F->NewConnection();
    F->ConnE->SetText("a");
    F->ExpressionB->Click();  // no editor: nothing happens
    EXPECT_EQ(F->ConnE->Text(), "a");
    rptConnectionEditHook() = [](const std::string& S) { return S + ";Mode=Read"; };
    F->ExpressionB->Click();
    // The hook is global, so it is emptied again before the dialog closes, or later tests would
    // find an editor installed.
    rptConnectionEditHook() = nullptr;
    EXPECT_EQ(F->ConnE->Text(), "a;Mode=Read");
    F->OKB->Click();
  });
  EXPECT_EQ(Stored(), (Rows{{"New name", "a;Mode=Read"}}));
}
