// Data-aware controls on a real database: the grid follows and moves the data set, the edit
// box writes typed text back, the label follows the current row.
#include <cstdlib>

#include "platform/vcl/adodb.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/forms.h"
#include "test_dbformfixture.h"
#include "tests/platform/vcl/vcltest.h"

namespace {

// Drives a grid, an edit box and a label with injected mouse and keyboard input and checks what
// reaches the shared query. The fixture seeds three rows in a copied database, and each test then
// binds its controls to Source and shows the form. Messages are processed after the input and
// before the results are read.
class DbControls : public DbFormFolder {
protected:
  void SetUp() override {
    DbFormFolder::SetUp();
    Conn.SetConnectionString(ConnStr(Copy("ImageTag.dll")));
    Q.SetConnection(&Conn);
    Q.SetSQLText("select * from pic order by fname");
    Q.Open();
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) {
      Q.Append();
      Q.FieldByName("fname")->SetAsString(n);
      Q.Post();
    }
    // Reopening runs the sorted query again and starts it on its first row, a.jpg.
    Q.Close();
    Q.Open();
    Source.SetDataSet(&Q);
    MakeForm(0, 0, 500, 400);
  }
  // Destroyed before Q, a base class member, so TearDown closes Q while this connection still
  // exists.
  TADOConnection Conn;
};

}  // namespace

TEST_F(DbControls, GridShowsTheRowsAndMovesTheDataSet) {
  auto* g = new TDBGrid(Form);
  g->SetParent(Form);
  g->SetBounds(0, 0, 400, 200);
  g->SetDataSource(&Source);
  g->SetReadOnly(true);
  int dbl = 0;
  g->OnDblClick = [&](TObject*) { ++dbl; };
  Form->Show();
  ASSERT_EQ(g->DataLink()->RowCount(), 3);
  int fnameCol = -1;
  for (int c = 0; c < g->Columns()->Count(); ++c)
    if (g->Columns()->Items(c)->FieldName() == "fname") fnameCol = c;
  ASSERT_GE(fnameCol, 0);
  EXPECT_EQ(g->DataLink()->CellText(1, fnameCol), "b.jpg");
  // The title takes the first row height, so with height h the second data row starts at 2h, and
  // the click lands 5 pixels inside it.
  ClickAt(g, 10, g->DefaultRowHeight() * 2 + 5);  // the second data row
  Application()->ProcessMessages();
  EXPECT_EQ(Q.FieldByName("fname")->AsString(), "b.jpg");
  InjectKey(VK_DOWN, true);
  InjectKey(VK_DOWN, false);
  Application()->ProcessMessages();
  EXPECT_EQ(Q.FieldByName("fname")->AsString(), "c.jpg");
  // Two clicks at one spot make a single double-click; the earlier lone click on b.jpg must not
  // count.
  ClickAt(g, 10, g->DefaultRowHeight() + 5);
  ClickAt(g, 10, g->DefaultRowHeight() + 5);
  Application()->ProcessMessages();
  EXPECT_EQ(Q.FieldByName("fname")->AsString(), "a.jpg");
  EXPECT_EQ(dbl, 1);
}

TEST_F(DbControls, EditWritesTypedTextBackAndLabelFollowsTheRow) {
  auto* e = new TDBEdit(Form);
  e->SetParent(Form);
  e->SetDataSource(&Source);
  e->SetDataField("fname");
  auto* other = new TEdit(Form);
  other->SetParent(Form);
  other->SetTop(40);
  auto* t = new TDBText(Form);
  t->SetParent(Form);
  t->SetTop(80);
  t->SetDataSource(&Source);
  t->SetDataField("fname");
  Form->Show();
  EXPECT_EQ(e->Text(), "a.jpg");
  EXPECT_EQ(t->Caption(), "a.jpg");
  e->SetFocus();
  e->SetSelStart(1);
  // Selects the four characters after the "a", so typing "x" replaces ".jpg" and leaves "ax".
  e->SetSelLength(4);
  InjectText("x");
  Application()->ProcessMessages();
  EXPECT_EQ(e->Text(), "ax");
  EXPECT_EQ(Q.State(), dsEdit);
  other->SetFocus();  // leaving the box writes the field
  Application()->ProcessMessages();
  EXPECT_EQ(Q.FieldByName("fname")->AsString(), "ax");
  Q.Post();
  Q.Next();
  EXPECT_EQ(t->Caption(), "b.jpg");
  EXPECT_EQ(e->Text(), "b.jpg");
  Q.First();
  EXPECT_EQ(e->Text(), "ax");
}
