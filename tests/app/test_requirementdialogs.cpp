// The requirement and memo dialogs, driven by keys and clicks inside their modal loops: their
// lists, the refusal of a requirement without a usage type (also in the row editor), the rows
// they write, and how they look.
#include "app/copyout.h"
#include "app/memodialog.h"
#include "app/requirementdialogs.h"
#include "apptest.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/dbgrids.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"

using namespace apptest;

namespace {

std::vector<std::string> Items(TComboBox* Box) { return Box->Items()->ToVector(); }

class RequirementDialogs : public AppFolder {
protected:
  void SetUp() override {
    AppFolder::SetUp();
    Shoot = MakeShoot("80013578-John", Numbered(3));
    PrepareCatalog(Shoot, Prog);
    ASSERT_TRUE(Lock.Take(Shoot));
    OpenCatalog(&Catalog, Shoot, Lock);
    OpenSettings(&Settings, Prog);
    Query.SetConnection(&Catalog);
  }
  void TearDown() override {
    Query.Close();
    Catalog.Close();
    Settings.Close();
    DestroyAllThreadWindows();
    AppFolder::TearDown();
  }
  std::vector<std::string> Rows(const char* Col) {
    return Column(&Catalog, "select * from pic order by id", Col);
  }
  // Chooses the usage type with the keyboard: Down steps through the list from its top.
  // Keys go to the control that has the focus when they are handled: each is handled at once.
  static void ChooseType(TComboBox* Box, int Steps) {
    Box->SetFocus();
    for (int i = 0; i < Steps; ++i) Key(VK_DOWN);
    Application()->ProcessMessages();
  }
  static void TypeInto(TComboBox* Box, const std::string& Text) {
    Box->SetFocus();
    Key(VK_END);
    InjectText(Text);
    Application()->ProcessMessages();
  }
  // Compares a window's look with a golden image under tests/app/golden/ (written anew when
  // ORVANTA_UPDATE_GOLDEN is set).
  static void ExpectLooksLike(TForm* Form, const std::string& Name) {
    HBITMAP shot = RenderWindowToBitmap(Form->Handle());
    ASSERT_TRUE(shot);
    const std::string golden = SourceDir() + "/tests/app/golden/" + Name;
    if (std::getenv("ORVANTA_UPDATE_GOLDEN")) {
      std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
      SaveBitmapToPng(shot, golden);
    }
    HBITMAP want = LoadPngToBitmap(golden);
    ASSERT_TRUE(want) << "missing golden image " << golden;
    // Anti-aliased text may differ by a few levels between FreeType builds.
    EXPECT_LE(ComparePixels(*GetBitmapSurface(shot), *GetBitmapSurface(want), 24), 20) << Name;
    DeleteObject(want);
    DeleteObject(shot);
  }

  std::string Shoot;
  TShootFolderLock Lock;
  TADOConnection Catalog, Settings;
  TADOQuery Query;
};

}  // namespace

TEST_F(RequirementDialogs, AppendDialogOffersTheSettingsLists) {
  TFormbeizhu2 d(nullptr, &Catalog, &Settings);
  d.SetPhotos({"IMG_0002.jpg"}, "Total 1 file");
  d.FillLists();
  EXPECT_EQ(d.Caption(), "Append Production requirements");
  EXPECT_TRUE(d.BorderIcons().Empty());
  EXPECT_EQ(d.Width(), 668);
  EXPECT_EQ(d.Height(), 271);
  EXPECT_EQ(d.Label7a->Caption(), "Total 1 file");
  EXPECT_EQ(Items(d.ComboBox1),
            (std::vector<std::string>{"Album", "Print", "Frame", "Poster", "Calendar"}));
  EXPECT_EQ(Items(d.ComboBox2).front(), "Retouch skin");
  EXPECT_EQ(Items(d.ComboBox3).front(), "4x6");
  EXPECT_EQ(Items(d.ComboBox4), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
  for (TLabel* l : {d.Label5, d.Label4, d.Label6}) EXPECT_EQ(l->Font()->Color(), clRed);
  EXPECT_FALSE(d.Button2->Visible());
}

TEST_F(RequirementDialogs, AppendDialogRefusesAnEmptyTypeThenWritesEveryListedPhoto) {
  PickPhoto(&Query, "IMG_0001.jpg");  // a bare pick the requirement fills
  auto* d = new TFormbeizhu2(nullptr, &Catalog, &Settings);
  d->SetPhotos({"IMG_0003.jpg", "IMG_0001.jpg", "IMG_0002.jpg"}, "Total 3 Files");
  d->FillLists();
  TMessageBoxes boxes;
  std::string typed;
  Later([&] {
    TypeInto(d->ComboBox1, "Zebra");  // the type is chosen, never typed
    TypeInto(d->ComboBox3, "8x10");
    TypeInto(d->ComboBox4, "2");
    Later([&] {
      typed = d->ComboBox1->Text();
      Click(d->Button1);  // no type: refused with a message
      Later([&] {
        ChooseType(d->ComboBox1, 1);
        Later([&] { Click(d->Button1); });
      });
    });
  });
  d->ShowModal();
  EXPECT_EQ(typed, "");
  EXPECT_EQ(boxes.Texts, std::vector<std::string>{"\"Type\" is not null\xEF\xBC\x81"});
  delete d;
  // The bare pick of IMG_0001 became its requirement; the others got new rows, in list order.
  EXPECT_EQ(Rows("fname"),
            (std::vector<std::string>{"IMG_0001.jpg", "IMG_0003.jpg", "IMG_0002.jpg"}));
  for (const std::string& y : Rows("yongtu")) EXPECT_EQ(y, "Album  [Quantity]2  [Size]8x10");
  for (const std::string& x : Rows("dalei")) EXPECT_EQ(x, "Album");
  EXPECT_EQ(Column(&Catalog, "select * from pic where xiugai is null", "fname").size(), 3u);
}

TEST_F(RequirementDialogs, CloseWritesNothing) {
  auto* d = new TFormbeizhu2(nullptr, &Catalog, &Settings);
  d->SetPhotos({"IMG_0001.jpg"}, "Total 1 Files");
  d->FillLists();
  Later([&] {
    ChooseType(d->ComboBox1, 2);
    Later([&] { Click(d->Button3); });
  });
  d->ShowModal();
  delete d;
  EXPECT_TRUE(Rows("fname").empty());
}

TEST_F(RequirementDialogs, EscapeClosesTheAppendDialogAndTheRowEditorWithoutSaving) {
  AppendRequirement(&Query, "IMG_0001.jpg", {"Album", "2", "8x10", "Sepia"});
  // Escape from the type box, from the quantity box while something was typed, and from the
  // Save button itself: the dialog closes like "Close", whatever has the focus.
  for (int from = 0; from < 3; ++from) {
    SCOPED_TRACE(from);
    auto* d = new TFormbeizhu2(nullptr, &Catalog, &Settings);
    d->SetPhotos({"IMG_0002.jpg"}, "Total 1 Files");
    d->FillLists();
    bool closed = false;
    Later([&] {
      ChooseType(d->ComboBox1, 2);
      if (from == 1) TypeInto(d->ComboBox4, "4");
      if (from == 2) d->Button1->SetFocus();
      Key(VK_ESCAPE);
      Application()->ProcessMessages();
      closed = d->ModalResult() != mrNone;  // the modal loop ends at its next turn
      if (!closed) Click(d->Button3);  // end the loop all the same
    });
    d->ShowModal();
    delete d;
    EXPECT_TRUE(closed);
    EXPECT_EQ(Rows("fname"), std::vector<std::string>{"IMG_0001.jpg"});
  }
  auto* list = new TFormbeizhu3(nullptr, &Catalog, &Settings);
  list->OpenPhoto("IMG_0001.jpg");
  bool editorClosed = false;
  Later([&] {
    Click(list->Button4);
    Later([&] {
      auto* editor = dynamic_cast<TFormbeizhu4*>(Screen()->ActiveForm());
      ASSERT_TRUE(editor);
      ChooseType(editor->ComboBox1, 3);
      Key(VK_ESCAPE);
      Application()->ProcessMessages();
      editorClosed = editor->ModalResult() != mrNone;
      if (!editorClosed) Click(editor->Button3);
      Later([&] { list->Close(); });
    });
  });
  list->ShowModal();
  delete list;
  EXPECT_TRUE(editorClosed);
  EXPECT_EQ(Rows("yongtu"), std::vector<std::string>{"Album  [Quantity]2  [Size]8x10"});
}

TEST_F(RequirementDialogs, ModifyListNumbersTheRowsOfOnePhoto) {
  AppendRequirement(&Query, "IMG_0001.jpg", {"Album", "2", "8x10", "Sepia"});
  AppendRequirement(&Query, "IMG_0002.jpg", {"Print", "1", "5x7", ""});
  AppendRequirement(&Query, "IMG_0001.jpg", {"Frame", "1", "6x8", ""});
  TFormbeizhu3 d(nullptr, &Catalog, &Settings);
  d.OpenPhoto("IMG_0001.jpg");
  EXPECT_EQ(d.Caption(), "Modify Production requirements");
  EXPECT_TRUE(d.DBGrid1->ReadOnly());
  const struct {
    const char* field;
    const char* title;
    int width;
  } columns[] = {{"xuhao", "ID", 44},
                 {"fname", "File name", 100},
                 {"yongtu", "Production Requirements", 304},
                 {"xiugai", "Design requirements", 174}};
  ASSERT_EQ(d.DBGrid1->Columns()->Count(), 4);
  for (int i = 0; i < 4; ++i) {
    TColumn* c = static_cast<TColumn*>(d.DBGrid1->Columns()->Items(i));
    EXPECT_EQ(c->FieldName(), columns[i].field);
    EXPECT_EQ(c->Title()->Caption(), columns[i].title);
    EXPECT_EQ(c->Width(), columns[i].width);
  }
  std::vector<std::string> numbers, types;
  for (d.ADOQuery1->First(); !d.ADOQuery1->Eof(); d.ADOQuery1->Next()) {
    numbers.push_back(d.ADOQuery1->FieldByName("xuhao")->AsString());
    types.push_back(d.ADOQuery1->FieldByName("dalei")->AsString());
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(types, (std::vector<std::string>{"Album", "Frame"}));
}

TEST_F(RequirementDialogs, RowEditorReadsTheRowBackAndWritesItInTheSameForm) {
  AppendRequirement(&Query, "IMG_0001.jpg", {"Album", "2", "8x10", "Sepia"});
  AppendRequirement(&Query, "IMG_0001.jpg", {"Print", "10", "5x7", ""});
  auto* list = new TFormbeizhu3(nullptr, &Catalog, &Settings);
  list->OpenPhoto("IMG_0001.jpg");
  TFormbeizhu4* editor = nullptr;
  std::string file, type, quantity, size, design;
  std::vector<std::string> typeItems, quantityItems;
  Later([&] {
    list->DBGrid1->SetFocus();
    Key(VK_DOWN);  // the second row
    Later([&] {
      Click(list->Button4);
      Later([&] {
        editor = dynamic_cast<TFormbeizhu4*>(Screen()->ActiveForm());
        ASSERT_TRUE(editor);
        file = editor->Edit1->Text();
        type = editor->ComboBox1->Text();
        quantity = editor->ComboBox4->Text();
        size = editor->ComboBox3->Text();
        design = editor->ComboBox2->Text();
        typeItems = Items(editor->ComboBox1);
        quantityItems = Items(editor->ComboBox4);
        TypeInto(editor->ComboBox4, "3");  // after the 10: "103"
        ChooseType(editor->ComboBox2, 1);
        Later([&] {
          Click(editor->Button1);
          Later([&] { list->Close(); });
        });
      });
    });
  });
  list->ShowModal();
  EXPECT_EQ(file, "IMG_0001.jpg");
  EXPECT_EQ(type, "Print");
  EXPECT_EQ(quantity, "10");
  EXPECT_EQ(size, "5x7");
  EXPECT_EQ(design, "");
  EXPECT_EQ(typeItems.size(), 5u);
  EXPECT_TRUE(quantityItems.empty());  // the quantity is typed
  // The list shows the change when the editor is closed.
  list->ADOQuery1->Last();
  EXPECT_EQ(list->ADOQuery1->FieldByName("yongtu")->AsString(), "Print  [Quantity]103  [Size]5x7");
  delete list;
  EXPECT_EQ(Rows("yongtu"), (std::vector<std::string>{"Album  [Quantity]2  [Size]8x10",
                                                      "Print  [Quantity]103  [Size]5x7"}));
  EXPECT_EQ(Rows("xiugai"), (std::vector<std::string>{"Sepia", "Retouch skin"}));
}

TEST_F(RequirementDialogs, RowEditorRefusesAnEmptyTypeLikeTheAppendDialog) {
  PickPhoto(&Query, "IMG_0002.jpg");  // a bare pick: its row has no usage type
  auto* list = new TFormbeizhu3(nullptr, &Catalog, &Settings);
  list->OpenPhoto("IMG_0002.jpg");
  TMessageBoxes boxes;
  TFormbeizhu4* editor = nullptr;
  Later([&] {
    list->DBGrid1->SetFocus();
    Key(VK_RETURN);
    Click(list->Button4);
    Later([&] {
      editor = dynamic_cast<TFormbeizhu4*>(Screen()->ActiveForm());
      ASSERT_TRUE(editor);
      Click(editor->Button1);  // refused: the dialog stays
      Later([&] {
        EXPECT_EQ(Screen()->ActiveForm(), editor);
        ChooseType(editor->ComboBox1, 3);
        TypeInto(editor->ComboBox4, "1");
        TypeInto(editor->ComboBox3, "8x10");
        Later([&] {
          Click(editor->Button1);
          Later([&] { list->Close(); });
        });
      });
    });
  });
  list->ShowModal();
  delete list;
  EXPECT_EQ(boxes.Texts, std::vector<std::string>{"\"Type\" is not null\xEF\xBC\x81"});
  EXPECT_EQ(Rows("dalei"), std::vector<std::string>{"Frame"});
  EXPECT_EQ(Rows("yongtu"), std::vector<std::string>{"Frame  [Quantity]1  [Size]8x10"});
}

TEST_F(RequirementDialogs, DeleteAsksFirstAndClosesTheList) {
  AppendRequirement(&Query, "IMG_0001.jpg", {"Album", "2", "8x10", ""});
  AppendRequirement(&Query, "IMG_0001.jpg", {"Print", "1", "5x7", ""});
  for (UINT answer : {UINT('N'), UINT(VK_RETURN)}) {
    auto* list = new TFormbeizhu3(nullptr, &Catalog, &Settings);
    list->OpenPhoto("IMG_0001.jpg");
    TMessageBoxes boxes(answer);
    bool stillOpen = false;
    Later([&] {
      Click(list->Button3);
      Later([&] {
        stillOpen = Screen()->ActiveForm() == list;
        if (stillOpen) list->Close();
      });
    });
    list->ShowModal();
    delete list;
    EXPECT_EQ(boxes.Texts, std::vector<std::string>{"Do you want to delete this memo?"});
    EXPECT_EQ(stillOpen, answer == 'N');
  }
  EXPECT_EQ(Rows("dalei"), std::vector<std::string>{"Print"});  // Yes deleted the first row
}

TEST_F(RequirementDialogs, MemoIsMadeOnSaveAndOtherClosingDropsTheChange) {
  auto* d = new TFormbeizhu(nullptr, &Catalog);
  EXPECT_EQ(d->Caption(), "\xE5\xA4\x87\xE6\xB3\xA8\xE4\xBF\xA1\xE6\x81\xAF");
  EXPECT_EQ(d->Width(), 468);
  EXPECT_EQ(d->Height(), 411);
  Later([&] {
    d->DBMemo1->SetFocus();
    InjectText("Deliver by Friday");
    Application()->ProcessMessages();
    Later([&] { Click(d->Button1); });
  });
  d->ShowModal();
  delete d;
  EXPECT_EQ(Column(&Catalog, kSqlMemo, "beizhu"), std::vector<std::string>{"Deliver by Friday"});
  d = new TFormbeizhu(nullptr, &Catalog);
  std::string shown;
  Later([&] {
    shown = d->DBMemo1->Text();
    d->DBMemo1->SetFocus();
    InjectText(" and Monday");
    Application()->ProcessMessages();
    Later([&] { PostMessage(d->Handle(), WM_CLOSE, 0, 0); });
  });
  d->ShowModal();
  delete d;
  EXPECT_EQ(shown, "Deliver by Friday");
  EXPECT_EQ(Column(&Catalog, kSqlMemo, "beizhu"), std::vector<std::string>{"Deliver by Friday"});
}

TEST_F(RequirementDialogs, DialogsLookAsDesigned) {
  AppendRequirement(&Query, "IMG_0001.jpg", {"Album", "2", "8x10", "Sepia"});
  AppendRequirement(&Query, "IMG_0001.jpg", {"Print", "1", "5x7", ""});
  TFormbeizhu2 append(nullptr, &Catalog, &Settings);
  append.SetPhotos({"IMG_0001.jpg", "IMG_0002.jpg"}, "Total 2 Files");
  append.FillLists();
  append.ComboBox1->SetItemIndex(0);
  append.ComboBox4->SetText("2");
  append.Show();
  ExpectLooksLike(&append, "append_requirements.png");
  TFormbeizhu3 list(nullptr, &Catalog, &Settings);
  list.OpenPhoto("IMG_0001.jpg");
  list.Show();
  ExpectLooksLike(&list, "modify_requirements.png");
  TFormbeizhu4 editor(nullptr, &Catalog, &Settings);
  list.ADOQuery1->First();
  editor.OpenRow(list.ADOQuery1->FieldByName("id")->AsInteger());
  editor.Show();
  ExpectLooksLike(&editor, "row_editor.png");
  TFormbeizhu memo(nullptr, &Catalog);
  memo.Show();
  ExpectLooksLike(&memo, "memo.png");
}

TEST_F(RequirementDialogs, ModifyListWorksFromTheKeyboard) {
  AppendRequirement(&Query, "IMG_0001.jpg", {"Album", "2", "8x10", "Sepia"});
  AppendRequirement(&Query, "IMG_0001.jpg", {"Print", "10", "5x7", ""});
  auto* list = new TFormbeizhu3(nullptr, &Catalog, &Settings);
  list->OpenPhoto("IMG_0001.jpg");
  // Each key is handled before the next step looks at the focus; a key that opens the row
  // editor is handled by the list's modal loop, after the step that runs inside the editor's
  // modal loop has been put in place.
  auto press = [](UINT Vk) {
    Key(Vk);
    Application()->ProcessMessages();
  };
  std::vector<std::string> focus;
  auto focused = [&] {
    TWinControl* c = FindControl(GetFocus());
    focus.push_back(c ? c->Name() : std::string("?"));
  };
  std::string bySpace, file, type, byEnter;
  Later([&] {
    focused();          // the list opens with the grid focused
    press(VK_DOWN);     // the grid's second row
    press(VK_TAB);
    focused();          // "Modify"
    press(VK_TAB);
    focused();          // "Delete"
    press(VK_TAB);
    focused();          // round to the grid
    press(VK_TAB);      // "Modify" again
    Later([&] {
      auto* editor = dynamic_cast<TFormbeizhu4*>(Screen()->ActiveForm());
      if (editor) {
        bySpace = editor->Name();
        file = editor->Edit1->Text();
        type = editor->ComboBox1->Text();
        editor->Close();
      }
      Later([&] {
        Later([&] {
          auto* editor = dynamic_cast<TFormbeizhu4*>(Screen()->ActiveForm());
          if (editor) {
            byEnter = editor->Name();
            editor->Close();
          }
          Later([&] { list->Close(); });
        });
        Key(VK_RETURN);  // Enter on the focused "Modify"
      });
    });
    Key(VK_SPACE);  // presses "Modify": the row editor over the second row
  });
  list->ShowModal();
  delete list;
  EXPECT_EQ(focus, (std::vector<std::string>{"DBGrid1", "Button4", "Button3", "DBGrid1"}));
  EXPECT_EQ(bySpace, "Formbeizhu4");
  EXPECT_EQ(file, "IMG_0001.jpg");
  EXPECT_EQ(type, "Print");
  EXPECT_EQ(byEnter, "Formbeizhu4");
}

// Requirements typed so that they look the same are one requirement: a quantity typed as "2",
// full-width "２", with leading zeros, or with white space of any kind (the ideographic space of
// Chinese input, a no-break space, a zero-width space) before or after it, beside sizes typed in
// full-width forms or with blanks, each typed into the append dialog for a photo of its own,
// give one group of the catalog (one group of the picking sheet, one copy-out folder), and the
// row editor saves them alike.
TEST_F(RequirementDialogs, TextsThatLookTheSameAreOneRequirementGroup) {
  const std::string ideographic = "\xE3\x80\x80", noBreak = "\xC2\xA0", zeroWidth = "\xE2\x80\x8B";
  const std::string wideTwo = "\xEF\xBC\x92";                                                 // "２"
  const std::string wideSize = "\xEF\xBC\x98\xEF\xBD\x98\xEF\xBC\x91\xEF\xBC\x90";           // "８ｘ１０"
  const std::vector<std::string> quantities = {"2",
                                               wideTwo,
                                               ideographic + "2",
                                               "2" + ideographic,
                                               ideographic + wideTwo + ideographic,
                                               noBreak + "2 ",
                                               zeroWidth + "2",
                                               "02",
                                               "\xEF\xBC\x90" + wideTwo};  // "０２"
  const std::vector<std::string> sizes = {"8x10", wideSize, ideographic + "8x10", "8x10" + ideographic + " "};
  // Every quantity beside every size, each for a photo of its own.
  std::vector<std::string> names;
  for (size_t q = 0; q < quantities.size(); ++q)
    for (size_t s = 0; s < sizes.size(); ++s) {
      const std::string name = "P" + std::to_string(q) + "_" + std::to_string(s) + ".jpg";
      names.push_back(name);
      TFormbeizhu2 d(nullptr, &Catalog, &Settings);
      d.SetPhotos({name}, "Total 1 file");
      d.FillLists();
      d.ComboBox1->SetItemIndex(0);  // "Album"
      d.ComboBox4->SetText(quantities[q]);
      d.ComboBox3->SetText(sizes[s]);
      d.ComboBox2->SetText(ideographic + "Sepia");
      TMessageBoxes boxes;
      d.Button1Click(d.Button1);
      Application()->ProcessMessages();
      EXPECT_TRUE(boxes.Texts.empty()) << quantities[q] << " " << sizes[s] << ": " << boxes.Texts.front();
    }
  EXPECT_EQ(Column(&Catalog, kSqlRequirementGroups, "yongtu"), std::vector<std::string>{"Album  [Quantity]2  [Size]8x10"});
  EXPECT_EQ(Column(&Catalog, "select distinct xiugai from pic", "xiugai"), std::vector<std::string>{"Sepia"});
  EXPECT_EQ(Rows("fname").size(), names.size());
  // The row editor keeps what it saves the same way.
  TFormbeizhu4 editor(nullptr, &Catalog, &Settings);
  editor.OpenRow(std::stoi(Rows("id").front()));
  editor.ComboBox4->SetText(ideographic + wideTwo);
  editor.ComboBox3->SetText(wideSize + ideographic);
  TMessageBoxes boxes;
  editor.Button1Click(editor.Button1);
  Application()->ProcessMessages();
  EXPECT_TRUE(boxes.Texts.empty());
  EXPECT_EQ(Column(&Catalog, kSqlRequirementGroups, "yongtu"), std::vector<std::string>{"Album  [Quantity]2  [Size]8x10"});
}

// A quantity that is no whole number above 0 is refused, in the append dialog and in the row
// editor, with a message naming the box; nothing is written. No quantity at all is kept as none.
TEST_F(RequirementDialogs, AQuantityThatIsNoNumberIsRefusedNamingTheBox) {
  const std::string wideTwo = "\xEF\xBC\x92";
  const std::vector<std::string> refused = {"two", "2.5", "-1", "0", "00", wideTwo + "a", "1 2", "2x",
                                            "\xD9\xA2" /* an Arabic-Indic two */, "+3"};
  for (const std::string& q : refused) {
    SCOPED_TRACE(q);
    TFormbeizhu2 d(nullptr, &Catalog, &Settings);
    d.SetPhotos({"IMG_0001.jpg"}, "Total 1 file");
    d.FillLists();
    d.ComboBox1->SetItemIndex(0);
    d.ComboBox4->SetText(q);
    d.ComboBox3->SetText("8x10");
    TMessageBoxes boxes;
    d.Button1Click(d.Button1);
    Application()->ProcessMessages();
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_EQ(boxes.Texts[0].rfind("\"Quantity\" must be a whole number greater than 0: \"", 0), 0u) << boxes.Texts[0];
    EXPECT_TRUE(Rows("fname").empty());
  }
  AppendRequirement(&Query, "IMG_0002.jpg", {"Album", "2", "8x10", ""});
  TFormbeizhu4 editor(nullptr, &Catalog, &Settings);
  editor.OpenRow(std::stoi(Rows("id").front()));
  editor.ComboBox4->SetText("many");
  {
    TMessageBoxes boxes;
    editor.Button1Click(editor.Button1);
    Application()->ProcessMessages();
    EXPECT_EQ(boxes.Texts, std::vector<std::string>{"\"Quantity\" must be a whole number greater than 0: \"many\" is not one."});
  }
  EXPECT_EQ(Rows("yongtu"), std::vector<std::string>{"Album  [Quantity]2  [Size]8x10"});
  // No quantity typed: the requirement has none (as before).
  TFormbeizhu2 d(nullptr, &Catalog, &Settings);
  d.SetPhotos({"IMG_0003.jpg"}, "Total 1 file");
  d.FillLists();
  d.ComboBox1->SetItemIndex(0);
  d.ComboBox4->SetText("\xE3\x80\x80");
  d.ComboBox3->SetText("8x10");
  TMessageBoxes boxes;
  d.Button1Click(d.Button1);
  Application()->ProcessMessages();
  EXPECT_TRUE(boxes.Texts.empty());
  EXPECT_EQ(Rows("yongtu").back(), "Album  [Quantity]  [Size]8x10");
}

// A requirement text longer than the catalog's column (100 characters) is refused with a message
// instead of being kept whole; one of exactly 100 characters is kept.
TEST_F(RequirementDialogs, ARequirementLongerThanTheCatalogKeepsIsRefused) {
  // "Album  [Quantity]2  [Size]" is 26 characters: sizes of 74 and 75 Chinese characters.
  std::string size;
  for (int i = 0; i < 74; ++i) size += "\xE5\xAF\xB8";
  for (const std::string& s : {size + "\xE5\xAF\xB8", size}) {
    TFormbeizhu2 d(nullptr, &Catalog, &Settings);
    d.SetPhotos({"IMG_0001.jpg"}, "Total 1 file");
    d.FillLists();
    d.ComboBox1->SetItemIndex(0);
    d.ComboBox4->SetText("2");
    d.ComboBox3->SetText(s);
    TMessageBoxes boxes;
    d.Button1Click(d.Button1);
    Application()->ProcessMessages();
    if (s != size) {
      ASSERT_EQ(boxes.Texts.size(), 1u);
      EXPECT_EQ(boxes.Texts[0], "The production requirement has 101 characters, more than the 100 the catalog keeps: "
                                "choose a shorter size or quantity.");
      EXPECT_TRUE(Rows("fname").empty());
    } else {
      EXPECT_TRUE(boxes.Texts.empty());
      EXPECT_EQ(Rows("yongtu"), std::vector<std::string>{"Album  [Quantity]2  [Size]" + size});
    }
  }
}

// A usage type the settings list keeps (up to 100 characters) but too long for any requirement
// (the words around it take 20) is named as the cause; one that just fits is kept.
TEST_F(RequirementDialogs, AUsageTypeTooLongForAnyRequirementIsNamed) {
  std::string fits;  // 80 Chinese characters: "  [Quantity]  [Size]" makes 100
  for (int i = 0; i < 80; ++i) fits += "\xE9\x95\xBF";
  const std::string tooLong = fits + "\xE9\x95\xBF";
  // The user's own settings database, with both types in its list.
  const std::string own = WritableFile(kSettingsDbFileName);
  {
    auto c = Open(own);
    for (const std::string& t : {fits, tooLong}) c->Execute("insert into yongtu (yongtu) values ('" + t + "')");
  }
  OpenSettings(&Settings, ExtractFilePath(own));
  struct TCase {
    std::string Type, Quantity, Message;
  };
  const std::vector<TCase> cases = {
      {tooLong, "",
       "The production requirement has 101 characters, more than the 100 the catalog keeps: the usage type \"" +
           tooLong + "\" alone makes 101; choose a shorter usage type."},
      {fits, "1",
       "The production requirement has 101 characters, more than the 100 the catalog keeps: choose a shorter "
       "size or quantity."},
      {fits, "", ""}};
  for (const TCase& c : cases) {
    TFormbeizhu2 d(nullptr, &Catalog, &Settings);
    d.SetPhotos({"IMG_0001.jpg"}, "Total 1 file");
    d.FillLists();
    const int item = d.ComboBox1->Items()->IndexOf(c.Type);
    ASSERT_GE(item, 0);
    d.ComboBox1->SetItemIndex(item);
    d.ComboBox4->SetText(c.Quantity);
    TMessageBoxes boxes;
    d.Button1Click(d.Button1);
    Application()->ProcessMessages();
    if (!c.Message.empty()) {
      EXPECT_EQ(boxes.Texts, std::vector<std::string>{c.Message});
      EXPECT_TRUE(Rows("fname").empty());
    } else {
      EXPECT_TRUE(boxes.Texts.empty());
      EXPECT_EQ(Rows("yongtu"), std::vector<std::string>{fits + "  [Quantity]  [Size]"});
    }
  }
}
