// A report with a page, a data band holding a text object and two user datasets, a settings
// file in a folder of its own, and the means to run an editor dialog modally: an action posted
// into the dialog's modal loop sets its controls and presses a button, as a person would.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/msgwnd.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptview.h"
#include "report/designer/rptdialogservices.h"
#include "report/output/rptprinters.h"

// A dataset of the program (not a user dataset) with a fixed field list.
class ListDataSet : public TrptDataSet {
public:
  using TrptDataSet::TrptDataSet;
  void GetFieldList(TStrings* List) override {
    List->Clear();
    for (const std::string& f : Fields) List->Add(f);
  }
  std::vector<std::string> Fields;
};

class DialogFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    // Printers and their default come from a settings folder of the test's own.
    for (const char* v : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* old = std::getenv(v);
      OldEnv.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    rptResetDialogServices();
    rptDialogServices().ShowError = [this](const std::string& M) { Errors.push_back(M); };
    Dir = std::filesystem::temp_directory_path() /
          ("orv_dlg_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Dir / "home");
    std::filesystem::create_directories(Dir / "config");
    setenv("HOME", (Dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Dir / "config").c_str(), 1);
    rptFreeGlobalPrinters();
    Report = std::make_unique<TrptReport>(nullptr);
    Report->IniFile = (Dir / "settings.ini").string();
    Page = new TrptReportPage(Report.get());
    Page->SetName("Page1");
    Page->SetParent(Report.get());
    Page->LeftMargin = Page->RightMargin = Page->TopMargin = Page->BottomMargin = 10;
    Data = new TrptMasterData(Report.get());
    Data->SetName("MasterData1");
    Data->SetParent(Page);
    Data->SetBounds(0, 100, 718, 40);
    Memo = new TrptMemoView(Report.get());
    Memo->SetName("Memo1");
    Memo->SetParent(Data);
    Memo->SetBounds(10, 5, 120, 20);
    Memo->SetText("Total: ");
    Customers = new ListDataSet(Report.get());
    Customers->SetName("Customers");
    Customers->Fields = {"Company", "Amount"};
    Report->DataSets()->Add(Customers);
    Orders = AddDataSet("Orders", {"OrderNo", "Total"});
    Data->SetDataSet(Customers);
  }
  void TearDown() override {
    for (HWND h : Posters) DeallocateHWnd(h);
    Report.reset();
    Application()->ProcessMessages();
    rptResetDialogServices();
    rptFreeGlobalPrinters();
    for (const auto& [name, value] : OldEnv) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
    ResetInputState();
  }

  TrptUserDataSet* AddDataSet(const std::string& Name, const std::vector<std::string>& Fields) {
    auto* d = new TrptUserDataSet(Report.get());
    d->SetName(Name);
    for (const std::string& f : Fields) d->Fields()->Add(f);
    Report->DataSets()->Add(d);
    return d;
  }

  // Runs Act from the message loop that runs next (a modal dialog's); an exception it raises
  // fails the test and ends the dialog that is active then.
  void Later(std::function<void()> Act) {
    HWND poster = AllocateHWnd([Act](TMessage& M) {
      if (M.Msg != WM_USER + 77) return;
      try {
        Act();
      } catch (const Exception& e) {
        ADD_FAILURE() << "raised in the dialog: " << e.Message();
        if (auto* f = dynamic_cast<TForm*>(Screen()->ActiveForm())) f->SetModalResult(mrAbort);
      }
    });
    Posters.push_back(poster);
    ::PostMessage(poster, WM_USER + 77, 0, 0);
  }
  // Shows F modally; Act runs inside its modal loop (it presses OK or Cancel).
  TModalResult RunModal(TForm* F, std::function<void()> Act) {
    Later(std::move(Act));
    return F->ShowModal();
  }
  // The dialog of class T that is active now.
  template <class T>
  static T* Active() {
    return dynamic_cast<T*>(Screen()->ActiveForm());
  }

  static void Pump() { Application()->ProcessMessages(); }

  // Compares a window's picture with the golden image of that name (written anew with
  // ORVANTA_UPDATE_GOLDEN).
  static void ExpectGolden(HWND Wnd, const std::string& Name) {
    const char* src = std::getenv("ORVANTA_SOURCE_DIR");
    const std::string golden = std::string(src ? src : ".") + "/tests/report/designer/golden/" + Name;
    HBITMAP shot = RenderWindowToBitmap(Wnd);
    ASSERT_TRUE(shot);
    if (std::getenv("ORVANTA_UPDATE_GOLDEN")) SaveBitmapToPng(shot, golden);
    HBITMAP want = LoadPngToBitmap(golden);
    ASSERT_TRUE(want) << "missing golden image " << golden;
    EXPECT_LE(ComparePixels(*GetBitmapSurface(shot), *GetBitmapSurface(want), 24), 20) << Name;
    DeleteObject(want);
    DeleteObject(shot);
  }

  std::filesystem::path Dir;
  std::unique_ptr<TrptReport> Report;
  TrptReportPage* Page = nullptr;
  TrptMasterData* Data = nullptr;
  TrptMemoView* Memo = nullptr;
  ListDataSet* Customers = nullptr;
  TrptUserDataSet* Orders = nullptr;
  std::vector<std::string> Errors;
  std::vector<HWND> Posters;
  std::vector<std::pair<std::string, std::optional<std::string>>> OldEnv;
};
