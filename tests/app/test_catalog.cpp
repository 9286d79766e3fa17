// The photo catalog and pick model: names, requirement texts, captions from the rows, the pick
// and requirement commands, the view-list statements, the settings database, the catalog's
// copy into a shoot folder, and the display orders.
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "apptest.h"

using namespace apptest;

namespace {

// Each test starts with a shoot of three photos, IMG_0001.jpg to IMG_0003.jpg, whose catalog is
// freshly made and already open. Query and Command share that one connection and go to the
// functions under test, while the helpers below run queries of their own, so that checking rows
// does not move or reopen Query.
class CatalogRules : public AppFolder {
protected:
  void SetUp() override {
    AppFolder::SetUp();
    Shoot = MakeShoot("80013578-John", Numbered(3));
    // The catalog must be in the shoot folder before it can be opened, and OpenCatalog wants the
    // folder's lock, hence the order prepare, lock, open. The template comes from Prog, which
    // AppFolder::SetUp has filled.
    PrepareCatalog(Shoot, Prog);
    ASSERT_TRUE(Lock.Take(Shoot));
    OpenCatalog(&Catalog, Shoot, Lock);
    Query.SetConnection(&Catalog);
    Command.SetConnection(&Catalog);
  }
  // Runs even when an assertion in SetUp failed, so Query and Catalog may be closed here without
  // having been opened. They are closed before the base class ends the work folder and lets go of
  // the installation.
  void TearDown() override {
    Query.Close();
    Catalog.Close();
    AppFolder::TearDown();
  }
  // Adds a catalog row: a bare pick when Dalei is null.
  void Row(const std::string& Name, const char* Dalei) {
    TADOQuery q;
    q.SetConnection(&Catalog);
    q.SetSQLText(kSqlAllPic);
    q.Open();
    q.Append();
    q.FieldByName("fname")->SetAsString(Name);
    // For a bare pick neither dalei nor yongtu is assigned. With "Album" the row gets yongtu
    // "Album  [Quantity]1  [Size]5x7".
    if (Dalei) {
      q.FieldByName("dalei")->SetAsString(Dalei);
      q.FieldByName("yongtu")->SetAsString(RequirementText({Dalei, "1", "5x7", ""}));
    }
    q.Post();
  }
  // Values come in the order the rows were added (by id). A null reads as "", so a test that must
  // tell null from an empty text uses IsNull instead.
  std::vector<std::string> Rows(const std::string& Name, const char* Col) {
    return Column(&Catalog, "select * from pic where fname='" + Name + "' order by id", Col);
  }
  // Looks at the first row of the photo only, the one with the lowest id.
  bool IsNull(const std::string& Name, const char* Col) {
    TADOQuery q;
    q.SetConnection(&Catalog);
    q.SetSQLText("select * from pic where fname='" + Name + "' order by id");
    q.Open();
    return q.FieldByName(Col)->IsNull();
  }

  // The order of these members matters: they are destroyed from last to first, so Command and
  // Query go before the Catalog they point to, and the folder's lock is released after the
  // connection has gone.
  std::string Shoot;
  TShootFolderLock Lock;
  TADOConnection Catalog;
  TADOQuery Query;
  TADOCommand Command;
};

// Gives no prepared catalog: these tests make, damage or withhold the file themselves.
class CatalogFiles : public AppFolder {};

}  // namespace

// The entry "/a/b::c/d.jpg::12" has "::" in a folder name too: cutting at the first "::" would
// leave "/a/b" and yield "b" instead of "d.jpg".
TEST(CatalogNames, BareNameDropsTheFolderAndTheFrameNumber) {
  const struct {
    const char* entry;
    const char* name;
  } cases[] = {{"/shoot/80013578-John/IMG_0001.jpg::0", "IMG_0001.jpg"},
               {"IMG_0001.jpg::0", "IMG_0001.jpg"},
               {"/a/b/c.JPG", "c.JPG"},
               {"/a/b::c/d.jpg::12", "d.jpg"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(BareName(c.entry), c.name) << c.entry;
}

// The shoot folder is given once without and once with its closing slash; both must yield exactly
// one slash before the file name.
TEST(CatalogNames, ConnectionStringsNameTheFiles) {
  EXPECT_EQ(CatalogConnectionString("/s/80013578-John"),
            "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=/s/80013578-John/"
            "ImageTag.dll");
  EXPECT_EQ(CatalogConnectionString("/s/x/"),
            "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=/s/x/ImageTag.dll");
  EXPECT_EQ(SettingsConnectionString("/opt/orvanta/"),
            "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=/opt/orvanta/"
            "sysset.dll;Jet OLEDB:Database Password=;");
}

TEST(CatalogRequirementText, IsWrittenAndReadBackByPosition) {
  EXPECT_EQ(RequirementText({"Album", "2", "8x10", ""}), "Album  [Quantity]2  [Size]8x10");
  // Besides plain texts, the table covers a trailing space, which is dropped from the size ("4x6 "
  // gives "4x6"), markers with nothing after them, and texts without markers, which yield empty
  // parts rather than an error.
  const struct {
    const char* text;
    const char* quantity;
    const char* size;
  } cases[] = {
      {"Album  [Quantity]10  [Size]5x7", "10", "5x7"},
      {"Print  [Quantity]1  [Size]4x6 ", "1", "4x6"},
      {"Frame  [Quantity]  [Size]", "", ""},
      // A usage type holding "]" reads back a wrong quantity, as the stored format gives it.
      {"A]b  [Quantity]3  [Size]6x8", "b  [Quantity]3", "6x8"},
      {"no markers at all", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RequirementQuantity(c.text), c.quantity) << c.text;
    EXPECT_EQ(RequirementSize(c.text), c.size) << c.text;
  }
  // The size is cut at 3000 characters.
  EXPECT_EQ(RequirementSize("T  [Quantity]1  [Size]" + std::string(3100, 'x')).size(), 3000u);
}

TEST_F(CatalogRules, CaptionsFollowTheRowsOfAPhoto) {
  const struct {
    std::vector<const char*> rows;  // usage types in row order; nullptr is a bare pick
    const char* text;
    TColor color;
    bool bold;
  } cases[] = {
      {{}, "IMG_0001.jpg", clBlack, false},
      {{nullptr}, "IMG_0001.jpg", clRed, true},
      {{"Album"}, "Album", clBlue, false},
      {{"Album", "Print"}, "Album+Print", clBlue, false},
      {{nullptr, "Album"}, "IMG_0001.jpg", clRed, true},  // only the first row decides
      {{"Album", nullptr}, "Album+", clBlue, false},      // a later bare pick leaves a "+"
  };
  for (const auto& c : cases) {
    // Every case starts from an empty table; rows left by the case before would become the first
    // rows and decide the colour.
    Catalog.Execute("delete from pic");
    for (const char* d : c.rows) Row("IMG_0001.jpg", d);
    TPickCaption cap = ReadPickCaption(&Query, "IMG_0001.jpg");
    EXPECT_EQ(cap.Text, c.text) << c.rows.size();
    EXPECT_EQ(cap.Color, c.color) << c.text;
    EXPECT_EQ(cap.Bold, c.bold) << c.text;
  }
  // The state is read back from the caption's colour alone, so the three colours must stay
  // different from each other.
  EXPECT_EQ(PickStateOfColor(clBlack), TPickState::NotPicked);
  EXPECT_EQ(PickStateOfColor(clRed), TPickState::Picked);
  EXPECT_EQ(PickStateOfColor(clBlue), TPickState::PickedWithRequirements);
}

TEST_F(CatalogRules, PickAddsOneRowAndUnpickRemovesEveryRow) {
  EXPECT_TRUE(PickPhoto(&Query, "IMG_0001.jpg"));
  EXPECT_FALSE(PickPhoto(&Query, "IMG_0001.jpg"));  // already picked: no second row
  EXPECT_EQ(Rows("IMG_0001.jpg", "fname").size(), 1u);
  // A null dalei is what makes the row a bare pick.
  EXPECT_TRUE(IsNull("IMG_0001.jpg", "dalei"));
  Row("IMG_0001.jpg", "Album");
  Row("IMG_0002.jpg", "Print");
  // The count returned is that of the rows deleted: the bare pick and the "Album" row.
  EXPECT_EQ(UnpickPhoto(&Command, "IMG_0001.jpg"), 2);
  EXPECT_TRUE(Rows("IMG_0001.jpg", "fname").empty());
  EXPECT_EQ(Rows("IMG_0002.jpg", "fname").size(), 1u);  // other photos keep their rows
  // Names compare without regard to case, as the catalog always did.
  EXPECT_FALSE(PickPhoto(&Query, "img_0002.JPG"));
}

TEST_F(CatalogRules, AppendRequirementFillsTheBarePickOrAddsARow) {
  PickPhoto(&Query, "IMG_0001.jpg");
  AppendRequirement(&Query, "IMG_0001.jpg", {"Album", "2", "8x10", ""});
  // The bare pick became the requirement: one row, design untouched (null).
  EXPECT_EQ(Rows("IMG_0001.jpg", "yongtu"),
            std::vector<std::string>{"Album  [Quantity]2  [Size]8x10"});
  // Checked with IsNull because Rows would show "" for a null and for a stored empty text alike.
  EXPECT_TRUE(IsNull("IMG_0001.jpg", "xiugai"));
  AppendRequirement(&Query, "IMG_0001.jpg", {"Print", "1", "5x7", "Sepia"});
  EXPECT_EQ(Rows("IMG_0001.jpg", "dalei"), (std::vector<std::string>{"Album", "Print"}));
  EXPECT_EQ(Rows("IMG_0001.jpg", "xiugai"), (std::vector<std::string>{"", "Sepia"}));
  // A photo that was not picked gets a new row.
  AppendRequirement(&Query, "IMG_0003.jpg", {"Frame", "1", "6x8", ""});
  EXPECT_EQ(Rows("IMG_0003.jpg", "dalei"), std::vector<std::string>{"Frame"});
  // No bare pick is left in front, since the first requirement took over its row; otherwise the
  // caption would be the file name in red.
  EXPECT_EQ(ReadPickCaption(&Query, "IMG_0001.jpg").Text, "Album+Print");
}

TEST_F(CatalogRules, RequirementFieldsRoundTripThroughARow) {
  AppendRequirement(&Query, "IMG_0002.jpg", {"Calendar", "12", "10x12", "Retouch skin"});
  // ReadRequirementFields takes its values from the row Query stands on, so the photo's row is
  // opened first.
  OpenWithText(&Query, kSqlPicByNameA1, "a1", "IMG_0002.jpg");
  TRequirement r = ReadRequirementFields(&Query);
  EXPECT_EQ(r.Type, "Calendar");
  EXPECT_EQ(r.Quantity, "12");
  EXPECT_EQ(r.Size, "10x12");
  EXPECT_EQ(r.Design, "Retouch skin");
  // Rewriting without a design keeps the one stored.
  Query.Edit();
  // Only fills the fields of the row being edited: the caller brackets it with Edit and Post.
  WriteRequirementFields(&Query, "IMG_0002.jpg", {"Print", "3", "4x6", ""});
  Query.Post();
  EXPECT_EQ(Rows("IMG_0002.jpg", "yongtu"),
            std::vector<std::string>{"Print  [Quantity]3  [Size]4x6"});
  EXPECT_EQ(Rows("IMG_0002.jpg", "xiugai"), std::vector<std::string>{"Retouch skin"});
}

TEST_F(CatalogRules, ViewListStatementsAndRename) {
  // Two rows for one photo show that PickedNames lists a name once. "gone.jpg" has no file in the
  // shoot, yet counts as picked, while UnpickedNames answers only from the list of names it is
  // given.
  Row("IMG_0002.jpg", nullptr);
  Row("IMG_0002.jpg", "Album");
  Row("gone.jpg", "Print");
  std::vector<std::string> picked = PickedNames(&Query);
  // Sorted so that the test does not depend on the order of the names; capitals sort before small
  // letters, which puts "IMG_0002.jpg" first.
  std::sort(picked.begin(), picked.end());
  EXPECT_EQ(picked, (std::vector<std::string>{"IMG_0002.jpg", "gone.jpg"}));
  EXPECT_EQ(UnpickedNames(&Query, Numbered(3)),
            (std::vector<std::string>{"IMG_0001.jpg", "IMG_0003.jpg"}));
  EXPECT_EQ(RenameRows(&Query, "IMG_0002.jpg", "1.jpg"), 2);
  EXPECT_EQ(Rows("1.jpg", "dalei"), (std::vector<std::string>{"", "Album"}));
  EXPECT_TRUE(Rows("IMG_0002.jpg", "fname").empty());
}

TEST_F(CatalogRules, MemoRowIsMadeOnFirstSaveAndEditedAfterwards) {
  EditMemo(&Query);
  EXPECT_EQ(Query.State(), dsInsert);  // the table is empty
  Query.FieldByName("beizhu")->SetAsString("Deliver by Friday");
  Query.Post();
  EditMemo(&Query);
  EXPECT_EQ(Query.State(), dsEdit);
  EXPECT_EQ(Query.FieldByName("beizhu")->AsString(), "Deliver by Friday");
  // Leaves the edit without storing anything. The single value found next shows that the second
  // EditMemo reused the row instead of adding another.
  Query.Cancel();
  EXPECT_EQ(Column(&Catalog, kSqlMemo, "beizhu"), std::vector<std::string>{"Deliver by Friday"});
  OpenComment(&Query, "IMG_0001.jpg");
  EXPECT_TRUE(Query.IsEmpty());
}

TEST_F(CatalogRules, SettingsDatabaseSwitchesAndLists) {
  // The user's copy of the settings database, which the program changes.
  TADOConnection settings;
  // WritableFile names the file, but OpenSettings wants its folder, so the name is cut off.
  OpenSettings(&settings, ExtractFilePath(WritableFile(kSettingsDbFileName)));
  TADOQuery q;
  q.SetConnection(&settings);
  EXPECT_FALSE(ReadRandomOrderSwitch(&q));
  WriteRandomOrderSwitch(&q, true);
  EXPECT_TRUE(ReadRandomOrderSwitch(&q));
  // The other switch must still be off after the random order was turned on.
  EXPECT_FALSE(ReadHotKeySwitch(&q));
  EXPECT_EQ(ReadLookupList(&q, kSqlUsageTypes, "yongtu"),
            (std::vector<std::string>{"Album", "Print", "Frame", "Poster", "Calendar"}));
  EXPECT_EQ(ReadLookupList(&q, kSqlSizes, "asize").front(), "4x6");
  EXPECT_EQ(ReadLookupList(&q, kSqlDesigns, "xiangmu").size(), 5u);
  EXPECT_EQ(ReadStudio(&q).Name, "Photo Studio");
  // Row 1 is "Album", so "Print" moves to the front.
  DeleteLookupRow(&q, kSqlDeleteUsageType, 1);
  EXPECT_EQ(ReadLookupList(&q, kSqlUsageTypes, "yongtu").front(), "Print");
  DeleteLookupRow(&q, kSqlDeleteDesign, 5);
  EXPECT_EQ(ReadLookupList(&q, kSqlDesigns, "xiangmu").size(), 4u);
}

TEST_F(CatalogFiles, CatalogIsCopiedOnceHiddenAndKeptOnLaterVisits) {
  const std::string shoot = MakeShoot("Smith", Numbered(2));
  const std::string file = shoot + "/ImageTag.dll";
  PrepareCatalog(shoot, Prog);
  ASSERT_TRUE(FileExists(file));
  // Both bits have to be set; masking ignores any other attribute the file carries.
  EXPECT_EQ(FileGetAttr(file) & (faHidden | faSysFile), faHidden | faSysFile);
  // The template is locked read-only in the installation, and the copy must not take that over, or
  // no pick could be stored.
  EXPECT_FALSE(FileIsReadOnly(file));
  {
    // The inner block closes the connection and then releases the lock before the second visit.
    TShootFolderLock lock;
    ASSERT_TRUE(lock.Take(shoot));
    TADOConnection c;
    OpenCatalog(&c, shoot, lock);
    TADOQuery q;
    q.SetConnection(&c);
    PickPhoto(&q, "IMG_0001.jpg");
  }
  // A second visit, even with the template gone, keeps the catalog and its rows.
  ChangeInstallation([&] { std::filesystem::remove(Prog + "ImageTag.dll"); });
  PrepareCatalog(shoot, Prog);
  auto c = Open(file);
  EXPECT_EQ(Column(c.get(), kSqlAllPic, "fname"), std::vector<std::string>{"IMG_0001.jpg"});
}

TEST_F(CatalogFiles, CatalogFailuresNameTheFolderAndTheCause) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(1));
  // Renamed rather than deleted, because the last part of this test puts it back.
  ChangeInstallation([&] { std::filesystem::rename(Prog + "ImageTag.dll", Prog + "moved.dll"); });
  try {
    PrepareCatalog(shoot, Prog);
    ADD_FAILURE() << "no error without a template";
  } catch (const ECatalogError& E) {
    EXPECT_NE(E.Message().find(shoot), std::string::npos) << E.Message();
    EXPECT_NE(E.Message().find("template"), std::string::npos) << E.Message();
  }
  // A failed preparation leaves no partial catalog behind.
  EXPECT_FALSE(FileExists(shoot + "/ImageTag.dll"));
  // A damaged catalog and a database without the table pic are refused when opened.
  for (const char* content : {"this is not a database", ""}) {
    WriteFile(shoot + "/ImageTag.dll", content);
    // The empty string only marks the second round: the file just written is removed, since
    // copy_file fails on an existing target, and a valid database with other tables takes its
    // place.
    if (!*content) {
      std::filesystem::remove(shoot + "/ImageTag.dll");
      std::filesystem::copy_file(Prog + "sysset.dll", shoot + "/ImageTag.dll");
    }
    TADOConnection c;
    try {
      OpenCatalog(&c, shoot, TShootFolderLock());
      ADD_FAILURE() << "opened " << (*content ? "a damaged file" : "a database without pic");
    } catch (const ECatalogError& E) {
      EXPECT_NE(E.Message().find(shoot), std::string::npos) << E.Message();
    }
    // A refused catalog must not leave the connection open.
    EXPECT_FALSE(c.Connected());
  }
  // A folder that cannot be written (not testable as root, who may write anywhere).
  if (geteuid() != 0) {
    const std::string locked = MakeShoot("locked", Numbered(1));
    // The template has to be back, or the error would come from its absence and not from the
    // folder's permissions.
    ChangeInstallation([&] { std::filesystem::rename(Prog + "moved.dll", Prog + "ImageTag.dll"); });
    chmod(locked.c_str(), 0555);
    EXPECT_THROW(PrepareCatalog(locked, Prog), ECatalogError);
    chmod(locked.c_str(), 0755);
  }
}

TEST(CatalogOrder, RandomOrderIsAPermutationOfAnyLength) {
  for (int n : {0, 1, 2, 7, 1000, 150000}) {  // beyond the 99,999 photos of the old table
    std::vector<int> order = RandomOrder(n, ClockSeed());
    ASSERT_EQ(static_cast<int>(order.size()), n);
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // Sorting undoes the shuffle, so equality with the name order proves that no index is missing
    // or repeated.
    EXPECT_EQ(sorted, NameOrder(n)) << n;
  }
  // Different seeds give different orders; the same seed the same one.
  EXPECT_NE(RandomOrder(50, 1), RandomOrder(50, 2));
  EXPECT_EQ(RandomOrder(50, 9), RandomOrder(50, 9));
  // Two calls in direct succession must differ, so that shuffles made right after each other do
  // not repeat.
  EXPECT_NE(ClockSeed(), ClockSeed());
  // Every photo comes first about equally often.
  std::vector<int> first(4, 0);
  // 4000 shuffles of four photos should put each one first about 4000 / 4 = 1000 times. The seeds
  // are fixed (1, 7920, 15839 and so on), so the counts are the same on every run and the margin
  // of 150 cannot fail by chance.
  for (uint64_t s = 0; s < 4000; ++s) ++first[RandomOrder(4, s * 7919 + 1).front()];
  for (int f : first) EXPECT_NEAR(f, 1000, 150);
}
