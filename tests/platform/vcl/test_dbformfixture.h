// Shared by the tests of the data-aware controls: a DbFolder with a form for the controls and a
// query shown through a data source. At the end the form and every window go first, then the
// query is closed.
#pragma once

#include "platform/vcl/adodb.h"
#include "platform/vcl/db.h"
#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"
#include "test_dbfixture.h"

class DbFormFolder : public DbFolder {
protected:
  // The input state reset (each test's keys and buttons start up).
  void SetUp() override {
    DbFolder::SetUp();
    ResetInputState();
  }
  // The empty form the test puts its controls on, at the given bounds.
  void MakeForm(int Left, int Top, int Width, int Height) {
    Form = new TForm(nullptr);
    Form->SetBounds(Left, Top, Width, Height);
  }
  void TearDown() override {
    delete Form;
    Application()->ProcessMessages();
    DestroyAllThreadWindows();
    Q.Close();
    DbFolder::TearDown();
  }

  TADOQuery Q;
  TDataSource Source;
  TForm* Form = nullptr;
};
