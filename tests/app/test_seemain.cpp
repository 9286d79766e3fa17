// The main window over generated shoot folders: its parts and texts, creation and closing, the
// command line, the folder load with its customer fields, count and catalog, the display order,
// picks and captions, the grid menu's rules, the view lists and random order, and a folder
// change that fails without ending the program.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/catalog.h"
#include "app/maincontrols.h"
#include "app/memodialog.h"
#include "app/requirementdialogs.h"
#include "app/seemain.h"
#include "app/formdayin2.h"
#include "app/formflash1.h"
#include "app/formstar.h"
#include "report/output/rptexportdialogs.h"
#include "report/output/rptpagesetup.h"
#include "report/output/rptprintdlg.h"
#include "report/output/rptsearch.h"
#include "skins/swskinengine.h"
#include "apptest.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iegeom.h"
#include "imaging/core/ieprocdefs.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"
#include "imaging/views/iemview.h"
#include "platform/rtl/inifiles.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/filectrl.h"
#include "platform/vcl/menus.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"

using namespace apptest;

namespace {

class MainWindow : public AppFolder {
protected:
  void TearDown() override {
    delete Form;
    Application()->ProcessMessages();
    DestroyAllThreadWindows();
    AppFolder::TearDown();
  }
  TFormSeeMain* Create(const std::vector<std::string>& Args = {}) {
    Form = new TFormSeeMain(nullptr);
    Form->SetCommandLine(Args);
    Form->FinishCreate();
    Form->Show();
    Application()->ProcessMessages();
    return Form;
  }
  // Chooses Folder in the folder tree.
  void Choose(const std::string& Folder) {
    TreeSetSelectedFolder(Form->dir1, Folder);
    Application()->ProcessMessages();
  }
  std::vector<std::string> Order() { return Form->ListBox1->Items()->ToVector(); }
  std::vector<std::string> Entries() {
    std::vector<std::string> e;
    for (int i = 0; i < GridImageCount(Form->ImageryMView1); ++i)
      e.push_back(GridImageFileName(Form->ImageryMView1, i));
    return e;
  }
  int IndexOf(const std::string& Name) {
    auto o = Order();
    return static_cast<int>(std::find(o.begin(), o.end(), Name) - o.begin());
  }
  void Select(const std::string& Name) { GridSetSelectedImage(Form->ImageryMView1, IndexOf(Name)); }
  // The caption of a photo as the grid shows it after drawing it.
  TThumbCaption Drawn(const std::string& Name) {
    const int i = IndexOf(Name);
    Form->ImageryMView1BeforeImageDraw(Form->ImageryMView1, i, 0, 0, nullptr);
    return GridCaption(Form->ImageryMView1, i);
  }
  std::vector<std::string> CatalogNames(const std::string& Shoot) {
    auto c = Open(Shoot + "/ImageTag.dll");
    return Column(c.get(), "select * from pic order by id", "fname");
  }
  static std::vector<std::string> Captions(TPopupMenu* Menu) {
    std::vector<std::string> c;
    for (int i = 0; i < Menu->Items()->Count(); ++i)
      c.push_back(Menu->Items()->Items(i)->Caption());
    return c;
  }

  // The part of Node's name that shows in the tree's client area. The name's rectangle may reach
  // past the client's right edge, under the vertical scroll bar and the tree's border: how far,
  // and where the scroll bar's thumb then is, depend on the folders listed on the way to the
  // test's folder, which other processes add and remove in the temporary folder.
  static RECT ShownText(TTreeView* Tree, TTreeNode* Node) {
    const RECT text = Node->DisplayRect(true);
    const RECT client{0, 0, Tree->ClientWidth(), Tree->ClientHeight()};
    RECT shown{};
    IntersectRect(&shown, &text, &client);
    return shown;
  }
  // How many pixels of Node's name show a selected row's fill (focused or not) on the window's
  // surface, as the screen shows it now.
  int LitPixels(TTreeView* Tree, TTreeNode* Node) {
    Application()->ProcessMessages();
    RECT win{};
    GetWindowRect(Form->Handle(), &win);
    const POINT origin = Tree->ClientToScreen(POINT{0, 0});
    const RECT r = ShownText(Tree, Node);
    TGdiSurface* s = GetWindowSurface(Form->Handle());
    int lit = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const uint8_t* p = s->Row(origin.y - win.top + y) + 4 * (origin.x - win.left + x);
        const COLORREF c = RGB(p[2], p[1], p[0]);
        if (c == GetSysColor(COLOR_HIGHLIGHT) || c == GetSysColor(COLOR_BTNFACE)) ++lit;
      }
    return lit;
  }

  TFormSeeMain* Form = nullptr;
};

}  // namespace

TEST_F(MainWindow, HasItsPartsTextsAndMenus) {
  Create();
  EXPECT_EQ(Form->Caption(), "Orvanta 1.0");
  EXPECT_EQ(Form->Font()->Name(), "Tahoma");
  EXPECT_EQ(Form->Font()->Size(), 9);
  EXPECT_EQ(Form->Panel1->Align(), alTop);
  EXPECT_EQ(Form->Panel1->Height(), 47);
  EXPECT_EQ(Form->Label2->Caption(), "Customer Name:");
  EXPECT_EQ(Form->Label1->Caption(), "Telephone:");
  EXPECT_EQ(Form->BitBtn7->Caption(), "Selected/UnSelected");
  EXPECT_TRUE(Form->SpeedButton1q->Flat());
  EXPECT_EQ(Form->skinp1->Caption(), "select photo path");
  EXPECT_EQ(Form->skinp1->Align(), alLeft);
  EXPECT_EQ(Form->skinp1->Width(), 222);
  EXPECT_EQ(Form->dir1->Hint(), "click folder");
  EXPECT_EQ(Form->Label88a->Caption(), "Current folder 0 Photos");
  EXPECT_EQ(Form->Label88a->Font()->Color(), clBlue);
  const std::vector<std::pair<TControl*, const char*>> buttons = {
      {Form->BitBtn1, "Total Memo"},    {Form->BitBtn3, "Print Selected"},
      {Form->BitBtn4, "Copy Selected"}, {Form->Button1, "Simulation"},
      {Form->BitBtn5, " settings "},    {Form->BitBtn6, " About   "}};
  for (auto& [b, text] : buttons) {
    EXPECT_EQ(b->Caption(), text);
    EXPECT_EQ(b->Parent(), Form->ScrollBox1);
    // Centred in the button area.
    EXPECT_EQ(b->Left(), (Form->ScrollBox1->Width() - Form->BitBtn1->Width()) / 2) << text;
  }
  EXPECT_EQ(Form->pb->Align(), alBottom);
  EXPECT_EQ(Form->pb->Max(), 100);
  EXPECT_EQ(Form->ImageryMView1->Align(), alClient);
  EXPECT_EQ(Form->ImageryMView1->PopupMenu(), Form->PopupMenu1);
  for (TControl* hidden : std::initializer_list<TControl*>{
           Form->ListBox1, Form->ListBox4, Form->FileListBox1, Form->FilterComboBox1,
           Form->ImageryMView2, Form->SpeedButton1yx})
    EXPECT_FALSE(hidden->Visible()) << hidden->Name();
  EXPECT_EQ(Form->FileListBox1->Mask(), "*.jpg");
  EXPECT_EQ(Captions(Form->PopupMenu1),
            (std::vector<std::string>{"-",
                                      "Selected (pick out )",
                                      "Unselected",
                                      "-",
                                      "Append Production requirements",
                                      "Modify Production requirements",
                                      "-",
                                      "Random permutation",
                                      "-",
                                      "Rotate Clockwise",
                                      "Rotate Counter Clockwise",
                                      "-",
                                      "Rename",
                                      "-",
                                      "Crop",
                                      "-",
                                      "Copy the selected photos to other places",
                                      "Copy Production requirements to excel",
                                      "-",
                                      "Select All"}));
  EXPECT_EQ(Captions(Form->PopupMenu3),
            (std::vector<std::string>{"Selected  List", "Unselected  List", "-", "Return"}));
  EXPECT_EQ(Form->ADOCommand1->CommandText(), "delete   from pic where fname=:f1");
  EXPECT_EQ(Form->ADOQuery2->SQL()->Strings(0), "select * from ths");
  EXPECT_TRUE(Form->ADOConnection2->Connected());
  // The window fills the work area.
  RECT wa = Screen()->WorkAreaRect();
  EXPECT_EQ(Form->Width(), wa.right - wa.left);
}

TEST_F(MainWindow, CreationKeepsSystemValuesInTheProgramsStoreAndReadsSetDat) {
  WriteSystemShortDateFormat("dd.MM.yyyy");
  // An installation that brings a "Set.dat": the user's settings start as its copy.
  ChangeInstallation([&] { WriteFile(Prog + "Set.dat", "[Options]\nLeftWidth=300\n"); });
  Create();
  EXPECT_EQ(ReadFile(Root + "/config/orvanta/Set.dat"), "[Options]\nLeftWidth=300\n");
  EXPECT_EQ(ReadSystemShortDateFormat(), "yyyy-MM-dd");
  EXPECT_EQ(GetLocaleInfo(LOCALE_SYSTEM_DEFAULT, LOCALE_SSHORTDATE), "yyyy-MM-dd");
  std::string format;
  Form->GetsysDateFormat(format);
  EXPECT_EQ(format, "yyyy-MM-dd");
  EXPECT_EQ(ReadExplorerHidden(), 2);
  EXPECT_EQ(Form->skinp1->Width(), 300);
  EXPECT_FALSE(std::filesystem::exists(Root + "/home/.config"));
}

TEST_F(MainWindow, ClosingWritesTheLeftWidthAndTheAssociationOnlyForARealViewer) {
  Create();
  Form->skinp1->SetWidth(260);
  Form->Close();
  Application()->ProcessMessages();
  Form = nullptr;  // closed with caFree: the window freed itself
  TIniFile ini(Root + "/config/orvanta/Set.dat");
  EXPECT_EQ(ini.ReadInteger("Options", "LeftWidth", 0), 260);
  EXPECT_FALSE(std::filesystem::exists(Root + "/data/applications"));
  // With the viewer beside the program the association is written at close.
  ChangeInstallation([&] {
    WriteFile(Prog + "Glimmora", "#!/bin/sh\n");
    chmod((Prog + "Glimmora").c_str(), 0755);
  });
  Create();
  Form->Close();
  Application()->ProcessMessages();
  Form = nullptr;
  EXPECT_TRUE(FileExists(Root + "/data/applications/orvanta-glimmora.desktop"));
}

TEST_F(MainWindow, HotKeyFollowsTheSettingsSwitch) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(12));
  Create({shoot + "/"});
  EXPECT_TRUE(Form->N9->Visible());
  const std::vector<std::string> before = Order();
  // A hot key message for another key changes nothing.
  SendMessage(Form->Handle(), WM_HOTKEY, 1, MAKELPARAM(MOD_CONTROL, 'K'));
  EXPECT_EQ(Order(), before);
  delete Form;
  Form = nullptr;

  SetSwitch("dir1path", "dir1", true);
  Create({shoot + "/"});
  EXPECT_FALSE(Form->N9->Visible());
  EXPECT_EQ(Form->HotKeyId(), GlobalFindAtom("MyHotKey") - 0xC000);
  Form->PopupMenu1Popup(Form->PopupMenu1);
  EXPECT_FALSE(Form->N9->Visible());
  // Ctrl+L reloads the same photos in a new random order; the random switch stays off.
  const std::vector<std::string> first = Order();
  SendMessage(Form->Handle(), WM_HOTKEY, Form->HotKeyId(), MAKELPARAM(MOD_CONTROL, 76));
  std::vector<std::string> second = Order();
  EXPECT_NE(second, first);
  std::sort(second.begin(), second.end());
  EXPECT_EQ(second, first);
  auto settings = Open(WritableFile(kSettingsDbFileName));
  EXPECT_EQ(Column(settings.get(), "select * from ths", "luan"), std::vector<std::string>{"False"});
}

TEST(MainWindowArgs, ShootFolderIsTheJoinedCommandLineUpToItsLastDelimiter) {
  const struct {
    std::vector<std::string> args;
    const char* folder;
  } cases[] = {
      {{"/s/80013578-John/IMG_0001.jpg"}, "/s/80013578-John/"},
      {{"/s/80013578-John/"}, "/s/80013578-John/"},
      {{"/s/80013578-John"}, "/s/"},  // no trailing delimiter: the parent
      {{"/s/My", "Photos/x.jpg"}, "/s/My Photos/"},
      {{"relative"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TFormSeeMain::ShootFolderOfArgs(c.args), c.folder) << c.folder;
}

TEST(MainWindowArgs, CustomerFieldsComeFromTheFolderName) {
  const struct {
    const char* folder;
    const char* telephone;
    const char* name;
  } cases[] = {{"/s/80013578-John", "80013578", "John"},
               {"/s/Smith", "", "Smith"},
               {"/s/a-b-c", "a", "b-c"},
               {"/s/-Anna", "", "Anna"},
               {"/", "", ""}};
  for (const auto& c : cases) {
    std::string telephone, name;
    TFormSeeMain::CustomerOfFolder(c.folder, telephone, name);
    EXPECT_EQ(telephone, c.telephone) << c.folder;
    EXPECT_EQ(name, c.name) << c.folder;
  }
}

TEST_F(MainWindow, CommandLineOpensThePhotosFolder) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(4));
  Create({shoot + "/IMG_0003.jpg"});
  EXPECT_EQ(Form->CurrentFolder(), shoot);
  EXPECT_EQ(TreeSelectedFolder(Form->dir1), shoot);
  EXPECT_EQ(Form->Edit1->Text(), "80013578");
  EXPECT_EQ(Form->Edit2->Text(), "John");
  EXPECT_EQ(Form->Label88a->Caption(), "Current folder have 4 Photos");
  delete Form;
  Form = nullptr;
  // A folder without a trailing delimiter opens its parent, which has no photos here.
  Create({shoot});
  EXPECT_EQ(Form->CurrentFolder(), Root + "/shoots");
  EXPECT_EQ(Form->Label88a->Caption(), "Current folder 0 Photos");
  EXPECT_EQ(Form->Edit2->Text(), "shoots");
  EXPECT_FALSE(FileExists(Root + "/shoots/ImageTag.dll"));
  delete Form;
  Form = nullptr;
  Create();
  EXPECT_EQ(TreeSelectedFolder(Form->dir1), "");
  EXPECT_EQ(GridImageCount(Form->ImageryMView1), 0);
}

TEST_F(MainWindow, FolderLoadListsThePhotosInNameOrderAndMakesTheCatalog) {
  const std::string shoot = MakeShoot("80013578-John", {"b.jpg", "A.JPG", "c.Jpg", "notes.txt"});
  WriteFile(shoot + "/.hidden.jpg", "x");
  std::filesystem::create_directories(shoot + "/folder.jpg");
  Create();
  Choose(shoot);
  EXPECT_EQ(Order(), (std::vector<std::string>{"A.JPG", "b.jpg", "c.Jpg"}));
  EXPECT_EQ(Entries(), (std::vector<std::string>{shoot + "/A.JPG::0", shoot + "/b.jpg::0",
                                                 shoot + "/c.Jpg::0"}));
  EXPECT_EQ(Form->Label88a->Caption(), "Current folder have 3 Photos");
  EXPECT_EQ(GridSelectedImage(Form->ImageryMView1), 0);
  EXPECT_EQ(Form->ListMode(), 0);
  EXPECT_FALSE(Form->Loading());
  EXPECT_EQ(std::filesystem::current_path().string(), shoot);
  const std::string catalog = shoot + "/ImageTag.dll";
  ASSERT_TRUE(FileExists(catalog));
  EXPECT_EQ(FileGetAttr(catalog) & (faHidden | faSysFile), faHidden | faSysFile);
  EXPECT_EQ(Form->ADOConnection1->DataSource(), catalog);
  // The cells take the frame picture's size.
  EXPECT_EQ(GridThumbWidth(Form->ImageryMView1), 168);
  EXPECT_EQ(GridThumbHeight(Form->ImageryMView1), 180);

  // A folder without photos: no catalog, an empty grid, the previous catalog stays open.
  const std::string empty = MakeShoot("Smith", {"readme.txt"});
  Choose(empty);
  EXPECT_EQ(Form->Label88a->Caption(), "Current folder 0 Photos");
  EXPECT_TRUE(Order().empty());
  EXPECT_EQ(GridImageCount(Form->ImageryMView1), 0);
  EXPECT_FALSE(FileExists(empty + "/ImageTag.dll"));
  EXPECT_EQ(Form->Edit1->Text(), "");
  EXPECT_EQ(Form->Edit2->Text(), "Smith");
  EXPECT_EQ(Form->ADOConnection1->DataSource(), catalog);
}

TEST_F(MainWindow, RandomOrderIsAPermutationMatchingTheDisplayOrder) {
  SetSwitch("ths", "luan", true);
  const std::string shoot = MakeShoot("80013578-John", Numbered(12));
  Create({shoot + "/"});
  const std::vector<std::string> first = Order();
  ASSERT_EQ(first.size(), 12u);
  std::vector<std::string> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, Numbered(12));
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(BareName(GridImageFileName(Form->ImageryMView1, i)), first[i]);
  Choose(shoot);
  EXPECT_NE(Order(), first);  // a new order at every load
}

TEST_F(MainWindow, PicksAndRequirementsShowInTheCaptionsAndTheHint) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(3));
  Create({shoot + "/"});
  EXPECT_EQ(Drawn("IMG_0002.jpg").Text, "IMG_0002.jpg");
  EXPECT_EQ(Drawn("IMG_0002.jpg").Color, clBlack);
  Select("IMG_0002.jpg");
  Form->N1Click(Form->N1);
  EXPECT_EQ(GridCaption(Form->ImageryMView1, IndexOf("IMG_0002.jpg")).Color, clRed);
  Form->N1Click(Form->N1);  // picking again adds no row
  EXPECT_EQ(CatalogNames(shoot), std::vector<std::string>{"IMG_0002.jpg"});
  TThumbCaption c = Drawn("IMG_0002.jpg");
  EXPECT_EQ(c.Text, "IMG_0002.jpg");
  EXPECT_EQ(c.Color, clRed);
  EXPECT_TRUE(c.Bold);
  EXPECT_TRUE(c.Transparent);
  Form->ImageryMView1ImageSelect(Form->ImageryMView1, IndexOf("IMG_0002.jpg"));
  EXPECT_EQ(Form->ImageryMView1->Hint(), "");  // a bare pick has no hint

  TADOQuery q;
  q.SetConnection(Form->ADOConnection1);
  AppendRequirement(&q, "IMG_0002.jpg", {"Album", "2", "8x10", ""});
  AppendRequirement(&q, "IMG_0002.jpg", {"Print", "1", "5x7", ""});
  c = Drawn("IMG_0002.jpg");
  EXPECT_EQ(c.Text, "Album+Print");
  EXPECT_EQ(c.Color, clBlue);
  EXPECT_FALSE(c.Bold);
  Form->ImageryMView1ImageSelect(Form->ImageryMView1, IndexOf("IMG_0002.jpg"));
  EXPECT_EQ(Form->ImageryMView1->Hint(),
            "Album+Print\r\n------------------------------\r\nFile name:IMG_0002.jpg");

  // A second visit keeps every row.
  Choose(MakeShoot("Smith", Numbered(1)));
  Choose(shoot);
  EXPECT_EQ(Drawn("IMG_0002.jpg").Text, "Album+Print");
  EXPECT_EQ(CatalogNames(shoot).size(), 2u);

  Select("IMG_0002.jpg");
  Form->N2Click(Form->N2);
  EXPECT_EQ(GridCaption(Form->ImageryMView1, IndexOf("IMG_0002.jpg")).Color, clBlack);
  EXPECT_TRUE(CatalogNames(shoot).empty());
  EXPECT_EQ(Drawn("IMG_0002.jpg").Color, clBlack);
}

// The grid's hint follows the catalog: once the last requirement of the selected photo is gone
// (deleted from the modify list, or the photo unpicked) no hint tells it any more.
TEST_F(MainWindow, TheHintGoesWithTheLastRequirementOfThePhoto) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(3));
  Create({shoot + "/"});
  TADOQuery q;
  q.SetConnection(Form->ADOConnection1);
  const std::string hint = "Album\r\n------------------------------\r\nFile name:IMG_0002.jpg";
  // Deleted from the modify list.
  AppendRequirement(&q, "IMG_0002.jpg", {"Album", "2", "8x10", ""});
  Select("IMG_0002.jpg");
  Form->ImageryMView1ImageSelect(Form->ImageryMView1, IndexOf("IMG_0002.jpg"));
  ASSERT_EQ(Form->ImageryMView1->Hint(), hint);
  {
    TMessageBoxes boxes(VK_RETURN);
    bool deleted = false;
    Later([&] {
      auto* list = dynamic_cast<TFormbeizhu3*>(Screen()->ActiveForm());
      ASSERT_NE(list, nullptr);
      Click(list->Button3);
      deleted = true;
    });
    Form->N10Click(Form->N10);
    Application()->ProcessMessages();
    ASSERT_TRUE(deleted);
  }
  EXPECT_TRUE(CatalogNames(shoot).empty());
  EXPECT_EQ(Form->ImageryMView1->Hint(), "");
  // Unpicked from the grid menu.
  AppendRequirement(&q, "IMG_0002.jpg", {"Album", "2", "8x10", ""});
  Form->ImageryMView1ImageSelect(Form->ImageryMView1, IndexOf("IMG_0002.jpg"));
  ASSERT_EQ(Form->ImageryMView1->Hint(), hint);
  Form->N2Click(Form->N2);
  EXPECT_EQ(Form->ImageryMView1->Hint(), "");
}

// The caption under a thumbnail is read from the catalog once and kept for the next paints while
// the catalog stays as it was; any change of it (through the window, another query of its
// connection, another program) or another folder's catalog shows at the next paint.
TEST_F(MainWindow, CaptionsAreReadOnceAndAgainAfterAnyChangeOfTheCatalog) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(3));
  const std::string other = MakeShoot("Smith", Numbered(3));
  Create({shoot + "/"});
  // Draws photo Name and tells whether that read the catalog (the lookup leaves the main
  // window's query on the photo's rows).
  auto drawReads = [&](const std::string& Name, TThumbCaption& Caption) {
    OpenWithText(Form->ADOQuery1, kSqlPicByNameF1, "f1", "none");
    Caption = Drawn(Name);
    return Form->ADOQuery1->Parameters()->ParamByName("f1")->Raw().Bytes == Name;
  };
  TADOQuery q;
  q.SetConnection(Form->ADOConnection1);
  struct TCase {
    const char* Name;
    std::string Photo;
    std::function<void()> Change;
    std::string Text;
    TColor Color;
  } const cases[] = {
      {"a pick through the window", "IMG_0001.jpg",
       [&] {
         Select("IMG_0001.jpg");
         Form->N1Click(Form->N1);
       },
       "IMG_0001.jpg", clRed},
      {"a requirement through another query", "IMG_0001.jpg",
       [&] { AppendRequirement(&q, "IMG_0001.jpg", {"Album", "2", "8x10", ""}); }, "Album",
       clBlue},
      {"a rename of the rows", "IMG_0003.jpg",
       [&] { RenameRows(&q, "IMG_0001.jpg", "IMG_0003.jpg"); }, "Album", clBlue},
      {"another program's commit", "IMG_0002.jpg",
       [&] { Open(shoot + "/ImageTag.dll")->Execute("insert into pic (fname) values ('IMG_0002.jpg')"); },
       "IMG_0002.jpg", clRed},
      {"another folder's catalog", "IMG_0002.jpg", [&] { Choose(other); }, "IMG_0002.jpg",
       clBlack},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TThumbCaption caption;
    drawReads(c.Photo, caption);
    EXPECT_FALSE(drawReads(c.Photo, caption)) << "read again with nothing changed";
    c.Change();
    drawReads(c.Photo, caption);  // (a paint the change caused may have read it already)
    EXPECT_EQ(caption.Text, c.Text);
    EXPECT_EQ(caption.Color, c.Color);
    EXPECT_FALSE(drawReads(c.Photo, caption));
    EXPECT_EQ(caption.Text, c.Text);
  }
}

TEST_F(MainWindow, PicksGoToEverySelectedPhotoInSelectionOrder) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(3));
  Create({shoot + "/"});
  Form->N21Click(Form->N21);  // select all
  EXPECT_EQ(GridMultiSelectedCount(Form->ImageryMView1), 3);
  EXPECT_EQ(Form->SelectedNames(), Numbered(3));
  Form->N1Click(Form->N1);
  EXPECT_EQ(CatalogNames(shoot), Numbered(3));
}

// A pick or its undoing paints again only the thumbnails whose captions it changed, and the grid
// then looks as a paint of everything makes it.
TEST_F(MainWindow, APickRepaintsOnlyThePickedThumbnails) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(8));
  Create({shoot + "/"});
  auto* grid = static_cast<TImageryMView*>(Form->ImageryMView1);
  Select("IMG_0004.jpg");
  Application()->ProcessMessages();
  UpdateWindow(grid->Handle());
  std::vector<int> drawn;
  grid->OnImageDraw = [&](TObject*, int idx, int, int, TCanvas*) { drawn.push_back(idx); };
  auto shot = [&] {
    HBITMAP b = RenderWindowToBitmap(grid->Handle());
    const TGdiSurface* s = GetBitmapSurface(b);
    std::vector<uint8_t> p;
    for (int y = 0; y < grid->ClientHeight(); ++y)
      p.insert(p.end(), s->Row(y), s->Row(y) + grid->ClientWidth() * 4);
    DeleteObject(b);
    return p;
  };
  for (TMenuItem* command : {Form->N1, Form->N2}) {
    SCOPED_TRACE(command->Caption());
    drawn.clear();
    command->Click();
    UpdateWindow(grid->Handle());
    EXPECT_EQ(drawn, std::vector<int>{IndexOf("IMG_0004.jpg")});
    const std::vector<uint8_t> part = shot();
    InvalidateRect(grid->Handle(), nullptr, FALSE);
    EXPECT_EQ(part, shot());
  }
  grid->OnImageDraw = nullptr;
}

TEST_F(MainWindow, FrameIsDrawnBehindEveryThumbnailAndTintedWhenSelected) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(2));
  Create({shoot + "/"});
  ASSERT_FALSE(Form->FramePicture()->IsEmpty());
  // The grid's back buffer is a class-library bitmap, as here.
  TIEBitmap dest;
  dest.SetLocation(ieTBitmap);
  dest.Allocate(400, 200, ie24RGB);
  dest.Fill(0);
  GridSetSelectedImage(Form->ImageryMView1, 0);
  TIERect rect{0, 0, 90, 60};
  Form->ImageryMView1BeforeImageDrawEx(Form->ImageryMView1, 0, 0, 0, dest.GetTBitmap(), rect);
  EXPECT_EQ(rect.Left, 20);
  EXPECT_EQ(rect.Top, 20);
  EXPECT_EQ(rect.Right, 148);
  EXPECT_EQ(rect.Bottom, 160);
  rect = {0, 0, 60, 90};
  Form->ImageryMView1BeforeImageDrawEx(Form->ImageryMView1, 1, 200, 0, dest.GetTBitmap(), rect);
  EXPECT_EQ(rect.Right - rect.Left, 128);
  EXPECT_EQ(rect.Bottom - rect.Top, 140);
  auto at = [&](int x, int y) { return static_cast<TIERGBPixel*>(dest.GetScanline(y))[x]; };
  // The white mat, beside the photo box: green-tinted for the selected photo.
  TIERGBPixel plain = at(200 + 12, 90), tinted = at(12, 90);
  EXPECT_GT(plain.r, 220);
  EXPECT_NEAR(plain.g, plain.r, 8);
  EXPECT_GT(tinted.g, tinted.r + 40);
  EXPECT_GT(tinted.g, tinted.b + 40);
  // Outside the frame (its transparent corner) nothing is drawn.
  EXPECT_EQ(at(0, 0).g, 0);
  EXPECT_EQ(at(200, 0).g, 0);
}

// The frames are drawn exactly as blending them draws, the selected cell's tinted one too, and a
// frame picture changed on disk is what the next activation draws.
TEST_F(MainWindow, FramesAreDrawnAsTheirBlendAndFollowANewFramePicture) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(2));
  Create({shoot + "/"});
  GridSetSelectedImage(Form->ImageryMView1, 0);
  const int w = GridThumbWidth(Form->ImageryMView1), h = GridThumbHeight(Form->ImageryMView1);
  auto screen = [&](TIEBitmap& S) {
    S.SetLocation(ieTBitmap);
    S.Allocate(3 * w, 2 * h, ie24RGB);
    S.Fill(0);
    for (int y = 0; y < S.Height(); ++y)
      for (int x = 0; x < S.Width(); ++x)
        static_cast<TIERGBPixel*>(S.GetScanline(y))[x] = TIERGBPixel{90, 100, 110};
  };
  auto same = [](TIEBitmap& A, TIEBitmap& B) {
    for (int y = 0; y < A.Height(); ++y)
      if (std::memcmp(A.GetScanline(y), B.GetScanline(y), static_cast<size_t>(A.Width()) * 3))
        return false;
    return true;
  };
  auto check = [&] {
    TIEBitmap drawn, blended;
    screen(drawn);
    screen(blended);
    // Cells 0 (selected) and 1, each drawn twice over the plain background.
    const int cells[][3] = {{1, 0, 0}, {0, w, 0}, {1, 2 * w, 0}, {0, 0, h}, {1, w, h}};
    for (const auto& c : cells) {
      TIERect r{0, 0, w, h};
      Form->ImageryMView1BeforeImageDrawEx(Form->ImageryMView1, c[0], c[1], c[2],
                                           drawn.GetTBitmap(), r);
      TIEBitmap* f = c[0] == 0 ? Form->SelectedFramePicture() : Form->FramePicture();
      f->DrawToTBitmap(blended.GetTBitmap(), c[1], c[2], w, h, 0, 0, f->Width(), f->Height(), 255,
                       rfNone, 0);
    }
    return same(drawn, blended);
  };
  EXPECT_TRUE(check());
  // A darker frame of the same size replaces thumb.png.
  {
    TIEBitmap frame;
    TImageryIO io(nullptr);
    io.AttachBitmap(&frame);
    io.LoadFromFile(Prog + "thumb.png");
    ASSERT_FALSE(frame.IsEmpty());
    for (int y = 0; y < frame.Height(); ++y)
      for (int x = 0; x < frame.Width(); ++x) {
        TIERGBPixel& p = static_cast<TIERGBPixel*>(frame.GetScanline(y))[x];
        p = TIERGBPixel{uint8_t(p.b / 2), uint8_t(p.g / 3), uint8_t(p.r / 4)};
      }
    ChangeInstallation([&] { io.SaveToFile(Prog + "thumb.png"); });
  }
  TIEBitmap before;
  before.Assign(Form->FramePicture());
  Form->FormActivate(Form);
  ASSERT_EQ(Form->FramePicture()->Width(), w);
  EXPECT_NE(std::memcmp(before.GetScanline(h / 2), Form->FramePicture()->GetScanline(h / 2),
                        static_cast<size_t>(w) * 3),
            0);
  EXPECT_TRUE(check());
}

TEST_F(MainWindow, WithoutAFramePictureTheCellsKeepThePhotoBoxSize) {
  ChangeInstallation([&] { std::filesystem::remove(Prog + "thumb.png"); });
  const std::string shoot = MakeShoot("80013578-John", Numbered(1));
  Create({shoot + "/"});
  EXPECT_TRUE(Form->FramePicture()->IsEmpty());
  EXPECT_EQ(GridThumbWidth(Form->ImageryMView1), 168);
  EXPECT_EQ(GridThumbHeight(Form->ImageryMView1), 180);
  TIEBitmap dest;
  dest.Allocate(200, 200, ie24RGB);
  dest.Fill(0);
  TIERect rect{0, 0, 10, 10};
  Form->ImageryMView1BeforeImageDrawEx(Form->ImageryMView1, 0, 0, 0, dest.GetTBitmap(), rect);
  EXPECT_EQ(rect.Right, 148);
  EXPECT_EQ(static_cast<TIERGBPixel*>(dest.GetScanline(90))[12].g, 0);
}

TEST_F(MainWindow, GridMenuFollowsThePickStateAndHidesItsItemsWhileLoading) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(3));
  Create();
  // Opened while the grid is being filled (from inside the load), the menu hides its items.
  std::vector<bool> visibleWhileLoading;
  Form->ADOQuery2->AfterOpen = [&](TDataSet*) {
    if (!Form->Loading()) return;
    Form->PopupMenu1Popup(Form->PopupMenu1);
    for (TMenuItem* i :
         {Form->N1, Form->N2, Form->N3, Form->N6, Form->N7, Form->N8, Form->N9, Form->N10,
          Form->N11, Form->N12, Form->N14, Form->N4, Form->N5, Form->N13, Form->N21, Form->N28})
      visibleWhileLoading.push_back(i->Visible());
  };
  Choose(shoot);
  Form->ADOQuery2->AfterOpen = nullptr;
  EXPECT_EQ(visibleWhileLoading,
            (std::vector<bool>{false, false, false, false, false, false, false, false, false, false,
                               false, false, false, false, true, true}));
  Form->PopupMenu1Popup(Form->PopupMenu1);
  for (TMenuItem* i : {Form->N1, Form->N2, Form->N7, Form->N9, Form->N11, Form->N4})
    EXPECT_TRUE(i->Visible()) << i->Name();
  // Not picked: only picking is possible.
  Select("IMG_0001.jpg");
  Drawn("IMG_0001.jpg");
  Form->PopupMenu1Popup(Form->PopupMenu1);
  EXPECT_TRUE(Form->N1->Enabled());
  for (TMenuItem* i : {Form->N2, Form->N7, Form->N10}) EXPECT_FALSE(i->Enabled()) << i->Name();
  // Picked: unpicking and the requirements.
  Form->N1Click(Form->N1);
  Form->PopupMenu1Popup(Form->PopupMenu1);
  EXPECT_FALSE(Form->N1->Enabled());
  for (TMenuItem* i : {Form->N2, Form->N7, Form->N10}) EXPECT_TRUE(i->Enabled()) << i->Name();
  EXPECT_TRUE(Form->N21->Enabled());
}

TEST_F(MainWindow, ReleasingTheMouseSelectsThePhotoUnderIt) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(3));
  Create({shoot + "/"});
  TCustomControl* grid = Form->ImageryMView1;
  auto spot = [&](int Index) {  // a point over thumbnail Index
    for (int y = 5; y < grid->Height(); y += 10)
      for (int x = 5; x < grid->Width(); x += 10)
        if (GridImageAtPos(grid, x, y) == Index) return POINT{x, y};
    return POINT{-1, -1};
  };
  POINT p2 = spot(2);
  ASSERT_GE(p2.x, 0);
  ClickAt(grid, p2.x, p2.y);
  Application()->ProcessMessages();
  EXPECT_EQ(GridSelectedImage(grid), 2);
  // A right click too, before the menu opens.
  POINT p1 = spot(1);
  Form->ImageryMView1MouseUp(grid, mbRight, TShiftState{}, p1.x, p1.y);
  EXPECT_EQ(GridSelectedImage(grid), 1);
  // Over empty space nothing changes; nor with Ctrl and the left button held.
  Form->ImageryMView1MouseUp(grid, mbLeft, TShiftState{}, grid->Width() - 2, grid->Height() - 2);
  EXPECT_EQ(GridSelectedImage(grid), 1);
  Form->ImageryMView1MouseUp(grid, mbLeft, TShiftState{ssLeft, ssCtrl}, spot(0).x, spot(0).y);
  EXPECT_EQ(GridSelectedImage(grid), 1);
  // With several photos selected the selection stays.
  GridSelectAll(grid);
  Form->ImageryMView1MouseUp(grid, mbRight, TShiftState{}, spot(0).x, spot(0).y);
  EXPECT_EQ(GridMultiSelectedCount(grid), 3);
  EXPECT_EQ(GridSelectedImage(grid), 2);
}

TEST_F(MainWindow, AFolderThatFailsWhenClickedOrKeyedLeavesTheTreeOnThePreviousOne) {
  const std::string good = MakeShoot("80013578-John", Numbered(3));
  const std::string damaged = MakeShoot("5550123-Anna", Numbered(2));  // listed just above
  WriteFile(damaged + "/ImageTag.dll", "not a database at all");
  // Folders of the test's own below the shoots, a screenful of them, so that the view can start
  // at the test's folder whatever else the temporary folder holds.
  for (int i = 0; i < 40; ++i) std::filesystem::create_directory(Root + "/zz" + std::to_string(i));
  Create({good + "/"});
  auto* tree = dynamic_cast<TTreeView*>(Form->dir1);
  ASSERT_NE(tree, nullptr);
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how ? "click" : "key");
    TreeSetSelectedFolder(Form->dir1, good);
    Application()->ProcessMessages();
    TTreeNode* goodNode = tree->Selected();
    ASSERT_NE(goodNode, nullptr);
    TTreeNode* damagedNode = goodNode->GetPrevSibling();
    ASSERT_NE(damagedNode, nullptr);
    ASSERT_EQ(damagedNode->Text(), "5550123-Anna");
    // The view starts at the test's folder: the rows on the screen are the test's own. Folders
    // that other processes add to or remove from the temporary folder meanwhile (the tree follows
    // them) are above or below the view, and do not move the row the mouse is aimed at.
    TTreeNode* rootNode = damagedNode->Parent()->Parent();
    ASSERT_EQ(rootNode->Text(), ExtractFileName(Root));
    tree->SetTopItem(rootNode);
    ASSERT_EQ(tree->TopItem(), rootNode);
    TMessageBoxes boxes;
    if (how == 0) {
      tree->SetFocus();
      Key(VK_UP);
    } else {
      const RECT r = ShownText(tree, damagedNode);
      ASSERT_LT(r.left, r.right);
      ClickAt(tree, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    Application()->ProcessMessages();
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_EQ(tree->Selected(), goodNode);
    EXPECT_EQ(TreeSelectedFolder(Form->dir1), good);
    EXPECT_EQ(Form->CurrentFolder(), good);
    EXPECT_EQ(GridImageCount(Form->ImageryMView1), 3);
    // On the screen, the selection's fill is on the open folder's name, not the failed one's.
    EXPECT_GT(LitPixels(tree, goodNode), 0);
    EXPECT_EQ(LitPixels(tree, damagedNode), 0);
  }
}

TEST_F(MainWindow, AReadOnlyFolderShowsItsPicksAndRefusesChangesNamingTheFolder) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(3));
  Create({shoot + "/"});
  Select("IMG_0002.jpg");
  Form->N1Click(Form->N1);
  delete Form;
  Form = nullptr;
  Application()->ProcessMessages();
  TImmutable lock({shoot + "/ImageTag.dll", shoot});
  if (!lock.Locked()) GTEST_SKIP() << "the folder cannot be made read-only here";
  const std::string readOnly = "The folder " + shoot + " is read-only";
  {
    TMessageBoxes boxes;
    Create({shoot + "/"});
    Application()->ProcessMessages();
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_EQ(boxes.Texts[0], readOnly + ": its picks are shown, but nothing can be changed.");
  }
  EXPECT_TRUE(Form->ReadOnlyFolder());
  EXPECT_EQ(Drawn("IMG_0002.jpg").Color, clRed);
  EXPECT_EQ(Drawn("IMG_0001.jpg").Color, clBlack);
  // Every change is refused with the same message; nothing raw from the database shows.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"pick", [&] { Select("IMG_0001.jpg"); Form->N1Click(Form->N1); }},
      {"unpick", [&] { Select("IMG_0002.jpg"); Form->N2Click(Form->N2); }},
      {"append", [&] { Select("IMG_0002.jpg"); Form->N7Click(Form->N7); }},
      {"modify", [&] { Select("IMG_0002.jpg"); Form->N10Click(Form->N10); }},
      {"memo", [&] { Form->BitBtn1Click(Form->BitBtn1); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    TMessageBoxes boxes;
    change();
    Application()->ProcessMessages();
    EXPECT_EQ(boxes.Texts, std::vector<std::string>{
                               readOnly + ": the change cannot be saved in its photo catalog."});
    EXPECT_EQ(Screen()->ActiveForm(), Form);  // no dialog was left open
  }
  EXPECT_EQ(Drawn("IMG_0001.jpg").Color, clBlack);
  EXPECT_EQ(Drawn("IMG_0002.jpg").Color, clRed);
  EXPECT_EQ(CatalogNames(shoot), std::vector<std::string>{"IMG_0002.jpg"});
}

// The ink of a window as rendered now: its bounding box inside the one-pixel border (empty when
// nothing but the background shows) and the number of separate bands of rows with ink (lines).
struct TInk {
  RECT Box{0, 0, 0, 0};
  int Lines = 0;
};
TInk InkOf(HWND Wnd) {
  HBITMAP bm = RenderWindowToBitmap(Wnd);
  TGdiSurface* s = GetBitmapSurface(bm);
  auto at = [s](int x, int y) {
    const uint8_t* p = s->Row(y) + 4 * x;
    return RGB(p[2], p[1], p[0]);
  };
  const COLORREF back = at(2, 2);
  TInk ink{{s->Width, s->Height, 0, 0}, 0};
  bool inLine = false;
  for (int y = 1; y < s->Height - 1; ++y) {
    bool any = false;
    for (int x = 1; x < s->Width - 1; ++x)
      if (at(x, y) != back) {
        any = true;
        ink.Box.left = std::min<int>(ink.Box.left, x);
        ink.Box.top = std::min<int>(ink.Box.top, y);
        ink.Box.right = std::max<int>(ink.Box.right, x + 1);
        ink.Box.bottom = std::max<int>(ink.Box.bottom, y + 1);
      }
    if (any && !inLine) ++ink.Lines;
    inLine = any;
  }
  DeleteObject(bm);
  return ink;
}

TEST_F(MainWindow, HintWindowsAreSizedForTheirWholeText) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(3));
  Create({shoot + "/"});
  TADOQuery q;
  q.SetConnection(Form->ADOConnection1);
  AppendRequirement(&q, "IMG_0002.jpg", {"Album", "2", "8x10", ""});
  Select("IMG_0002.jpg");
  Form->ImageryMView1ImageSelect(Form->ImageryMView1, IndexOf("IMG_0002.jpg"));
  const struct {
    TControl* control;
    int lines;
  } cases[] = {{Form->ImageryMView1, 3}, {Form->dir1, 1}};
  // From here timers move only when the test moves them, so the hint's own show and hide pauses
  // cannot run out on a busy machine while it is looked at.
  AdvanceMessageClock(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control->Hint());
    ASSERT_FALSE(c.control->Hint().empty());
    POINT at = c.control->ClientToScreen(POINT{40, 40});
    InjectMouseMove(at.x, at.y);
    Application()->ProcessMessages();
    THintWindow* w = Application()->HintWindow();
    PostMessage(w->Handle(), WM_TIMER, TApplication::kHintShowTimer, 0);
    Application()->ProcessMessages();
    ASSERT_TRUE(IsWindowVisible(w->Handle()));
    RECT shown{};
    GetWindowRect(w->Handle(), &shown);
    // The text as the window draws it, every line of it and the end of each, inside the
    // border and the insets.
    const TInk ink = InkOf(w->Handle());
    EXPECT_EQ(ink.Lines, c.lines);
    EXPECT_GE(ink.Box.left, 2);
    EXPECT_LE(ink.Box.right, shown.right - shown.left - 2);
    EXPECT_LE(ink.Box.bottom, shown.bottom - shown.top - 1);
    // The same text in a window far larger than asked: no ink beyond what fitted.
    w->ActivateHint(RECT{shown.left, shown.top, shown.left + 1000, shown.top + 300},
                    GetShortHint(c.control->Hint()));
    Application()->ProcessMessages();
    const TInk wide = InkOf(w->Handle());
    EXPECT_EQ(wide.Lines, c.lines);
    EXPECT_EQ(wide.Box.right, ink.Box.right);
    EXPECT_EQ(wide.Box.bottom, ink.Box.bottom);
    Application()->CancelHint();
    Application()->ProcessMessages();
  }
}

TEST_F(MainWindow, EveryDialogOfTheProgramWearsTheMainWindowsSkin) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(2));
  Create({shoot + "/"});
  TComponent* skin = SkinProgramWindows(Form, SourceDir() + "/data/swskins/harbour.ssk");
  ASSERT_NE(skin, nullptr);
  const std::vector<std::pair<const char*, std::function<TForm*()>>> forms = {
      {"append", [&] { return new TFormbeizhu2(Form, Form->ADOConnection1, Form->ADOConnection2); }},
      {"modify", [&] { return new TFormbeizhu3(Form, Form->ADOConnection1, Form->ADOConnection2); }},
      {"row editor", [&] { return new TFormbeizhu4(Form, Form->ADOConnection1, Form->ADOConnection2); }},
      {"memo", [&] { return new TFormbeizhu(Form, Form->ADOConnection1); }},
      {"print", [&] { return new TFormdayin2(Form, Form); }},
      {"print dialog", [] { return new TrptPrintDialog(nullptr); }},
      {"page settings", [] { return new TrptPageSettingsForm(nullptr); }},
      {"search", [] { return new TrptSearchDialog(nullptr); }},
      {"text export", [] { return new TrptTXTExportDialog(nullptr); }},
      {"picture export", [] { return new TrptIMGExportDialog(nullptr); }},
  };
  for (const auto& [what, make] : forms) {
    SCOPED_TRACE(what);
    TForm* f = make();
    f->Show();
    SetActiveWindow(f->Handle());
    Application()->ProcessMessages();
    EXPECT_EQ(SendMessage(f->Handle(), SWM_ISSKINNED, 0, 0), 1);
    delete f;
    Application()->ProcessMessages();
  }
}

TEST_F(MainWindow, RequiredFieldLabelsStayRedUnderTheSkin) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(2));
  Create({shoot + "/"});
  TComponent* skin = SkinProgramWindows(Form, SourceDir() + "/data/swskins/harbour.ssk");
  ASSERT_NE(skin, nullptr);
  auto* d = new TFormbeizhu2(Form, Form->ADOConnection1, Form->ADOConnection2);
  d->Show();
  SetActiveWindow(d->Handle());
  Application()->ProcessMessages();
  ASSERT_EQ(SendMessage(d->Handle(), SWM_ISSKINNED, 0, 0), 1);
  // The main window's photo count is blue, as designed, under the skin too.
  EXPECT_EQ(Form->Label88a->Font()->Color(), clBlue);
  HBITMAP shot = RenderWindowToBitmap(d->Handle());
  ASSERT_TRUE(shot);
  TGdiSurface* s = GetBitmapSurface(shot);
  RECT window;
  GetWindowRect(d->Handle(), &window);
  // The pixels of a label's text as the dialog shows it: red ones and other dark ones.
  struct TCount {
    int Red = 0, Dark = 0;
  };
  auto inkOf = [&](TLabel* L) {
    const POINT at = L->ClientToScreen(POINT{0, 0});
    TCount n;
    for (int y = at.y - window.top; y < at.y - window.top + L->Height(); ++y)
      for (int x = at.x - window.left; x < at.x - window.left + L->Width(); ++x) {
        const uint8_t* p = s->Row(y) + 4 * x;
        if (p[2] > 160 && p[1] < 90 && p[0] < 90) ++n.Red;
        else if (p[2] < 110 && p[1] < 110 && p[0] < 110) ++n.Dark;
      }
    return n;
  };
  for (TLabel* l : {d->Label5, d->Label4, d->Label6}) {
    SCOPED_TRACE(l->Caption());
    EXPECT_EQ(l->Font()->Color(), clRed);
    EXPECT_GT(inkOf(l).Red, 10);
  }
  // Labels without a colour of their own take the skin's text colour.
  EXPECT_NE(d->Label2->Font()->Color(), clRed);
  EXPECT_EQ(inkOf(d->Label2).Red, 0);
  EXPECT_GT(inkOf(d->Label2).Dark, 10);
  DeleteObject(shot);
  delete d;
  Application()->ProcessMessages();
}

TEST_F(MainWindow, TheSplashAndTheMovieWindowKeepTheirOwnLookUnderTheSkin) {
  // The engine skins the forms it is given and those it is told to skin when they are
  // activated; the splash (gone before the main window shows) and the borderless movie window
  // are neither, and stay as they are made.
  Create();
  TComponent* skin = SkinProgramWindows(Form, SourceDir() + "/data/swskins/harbour.ssk");
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(SendMessage(Form->Handle(), SWM_ISSKINNED, 0, 0), 1);
  const std::vector<std::pair<const char*, std::function<TForm*()>>> forms = {
      {"splash", [] { return new TFormstar(nullptr); }},
      {"movie", [&] { return new TFormFLASH1(Form); }},
  };
  for (const auto& [what, make] : forms) {
    SCOPED_TRACE(what);
    TForm* f = make();
    const TColor colour = f->Color();
    f->Show();
    SetActiveWindow(f->Handle());
    Application()->ProcessMessages();
    EXPECT_EQ(SendMessage(f->Handle(), SWM_ISSKINNED, 0, 0), 0);
    EXPECT_EQ(f->Color(), colour);
    delete f;
    Application()->ProcessMessages();
  }
}

TEST_F(MainWindow, AFailingFolderChangeKeepsThePreviousFolder) {
  const std::string good = MakeShoot("80013578-John", Numbered(3));
  const std::string damaged = MakeShoot("5550123-Anna", Numbered(2));
  WriteFile(damaged + "/ImageTag.dll", "not a database at all");
  const std::string fresh = MakeShoot("5550199-Lee", Numbered(2));
  Create({good + "/"});
  Select("IMG_0002.jpg");
  Form->N1Click(Form->N1);
  const std::vector<std::string> order = Order();
  {
    TMessageBoxes boxes;
    Choose(damaged);
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_NE(boxes.Texts[0].find(damaged), std::string::npos) << boxes.Texts[0];
    EXPECT_NE(boxes.Texts[0].find("cannot be opened"), std::string::npos) << boxes.Texts[0];
    EXPECT_NE(boxes.Texts[0].find(good + " stays open"), std::string::npos) << boxes.Texts[0];
  }
  // A missing template: the new folder gets no catalog.
  ChangeInstallation([&] { std::filesystem::remove(Prog + "ImageTag.dll"); });
  {
    TMessageBoxes boxes;
    Choose(fresh);
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_NE(boxes.Texts[0].find(fresh), std::string::npos) << boxes.Texts[0];
    EXPECT_NE(boxes.Texts[0].find("template"), std::string::npos) << boxes.Texts[0];
  }
  EXPECT_FALSE(FileExists(fresh + "/ImageTag.dll"));
  // Still running, on the previous folder with its catalog.
  EXPECT_FALSE(Application()->Terminated());
  EXPECT_EQ(Form->CurrentFolder(), good);
  EXPECT_EQ(TreeSelectedFolder(Form->dir1), good);
  EXPECT_EQ(Order(), order);
  EXPECT_EQ(GridImageCount(Form->ImageryMView1), 3);
  EXPECT_EQ(Form->Edit2->Text(), "John");
  EXPECT_EQ(Form->Label88a->Caption(), "Current folder have 3 Photos");
  EXPECT_EQ(Drawn("IMG_0002.jpg").Color, clRed);
}

TEST_F(MainWindow, AFolderChangeFailingHalfWayLeavesAnEmptyWindowAndRuns) {
  const std::string good = MakeShoot("80013578-John", Numbered(3));
  const std::string other = MakeShoot("5550199-Lee", Numbered(2));
  Create({good + "/"});
  // The random-order switch cannot be read any more: the load fails after the lists were
  // cleared, and so does loading the previous folder again.
  Form->ADOConnection2->Execute("drop table ths");
  TMessageBoxes boxes;
  Choose(other);
  ASSERT_EQ(boxes.Texts.size(), 1u);
  EXPECT_NE(boxes.Texts[0].find(other), std::string::npos) << boxes.Texts[0];
  EXPECT_FALSE(Application()->Terminated());
  EXPECT_TRUE(Order().empty());
  EXPECT_EQ(GridImageCount(Form->ImageryMView1), 0);
  EXPECT_EQ(Form->Label88a->Caption(), "Current folder 0 Photos");
  EXPECT_EQ(Form->Edit1->Text(), "");
  EXPECT_EQ(Form->CurrentFolder(), "");
  EXPECT_FALSE(Form->Loading());
}

TEST_F(MainWindow, AFailingCaptionLookupIsToldOnceNotAtEveryPaint) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(3));
  Create({shoot + "/"});
  Form->ADOConnection1->Execute("alter table pic rename to pic_old");
  TMessageBoxes boxes;
  for (int paint = 0; paint < 3; ++paint)
    for (const std::string& n : Numbered(3)) {
      TThumbCaption c = Drawn(n);
      EXPECT_EQ(c.Text, n);
      EXPECT_EQ(c.Color, clBlack);
    }
  for (int i = 0; i < 20; ++i) Application()->ProcessMessages();
  ASSERT_EQ(boxes.Texts.size(), 1u);
  EXPECT_NE(boxes.Texts[0].find("pic"), std::string::npos) << boxes.Texts[0];
}

TEST_F(MainWindow, NamingHelpAndTheRequirementCommandsOpenTheirDialogs) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(3));
  Create({shoot + "/"});
  {
    TMessageBoxes boxes;
    Click(Form->SpeedButton1q);
    for (int i = 0; i < 10 && boxes.Texts.empty(); ++i) Application()->ProcessMessages();
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_EQ(boxes.Texts[0],
              "If you create a folder based on when the customer Telephone and customer name, "
              "in the middle with the \"-\" Connection\xEF\xBC\x8C"
              "Example:80013578-John"
              "\xEF\xBC\x8CThe software will automatically separate out the customer name and "
              "Telephone.");
  }
  {
    TMessageBoxes boxes;
    Form->N21Click(Form->N21);
    Form->N10Click(Form->N10);  // several photos: only a tip
    EXPECT_EQ(boxes.Texts, std::vector<std::string>{"Tips:only select one file!"});
  }
  // The append dialog lists the selected photos; the modify list and the memo open too.
  std::string label, opened;
  std::vector<std::string> listed;
  Later([&] {
    auto* d = dynamic_cast<TFormbeizhu2*>(Screen()->ActiveForm());
    if (!d) return;
    label = d->Label7a->Caption();
    listed = d->ListBox1d->Items()->ToVector();
    d->Close();
  });
  Form->N7Click(Form->N7);
  EXPECT_EQ(label, "Total 3 Files");
  EXPECT_EQ(listed, Numbered(3));
  Select("IMG_0001.jpg");
  Later([&] {
    opened = Screen()->ActiveForm()->ClassName();
    Screen()->ActiveForm()->Close();
  });
  Form->N10Click(Form->N10);
  EXPECT_EQ(opened, "TFormbeizhu3");
  Later([&] {
    opened = Screen()->ActiveForm()->ClassName();
    Screen()->ActiveForm()->Close();
  });
  Form->BitBtn1Click(Form->BitBtn1);
  EXPECT_EQ(opened, "TFormbeizhu");
  // No photos: no memo.
  Choose(MakeShoot("Smith", {}));
  opened.clear();
  Form->BitBtn1Click(Form->BitBtn1);
  EXPECT_EQ(opened, "");
}

TEST_F(MainWindow, ViewListsShowThePickedOrUnpickedPhotos) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(4));
  Create({shoot + "/"});
  for (const char* n : {"IMG_0004.jpg", "IMG_0002.jpg"}) {
    Select(n);
    Form->N1Click(Form->N1);
  }
  TADOQuery q;
  q.SetConnection(Form->ADOConnection1);
  PickPhoto(&q, "gone.jpg");  // a photo no longer in the folder
  Form->N16Click(Form->N16);
  EXPECT_EQ(Order(), (std::vector<std::string>{"IMG_0002.jpg", "IMG_0004.jpg"}));
  EXPECT_EQ(Form->Label88a->Caption(), "Current folder have 3 Photos");
  EXPECT_EQ(Form->ListMode(), 2);
  Form->N15Click(Form->N15);
  EXPECT_EQ(Order(), (std::vector<std::string>{"IMG_0001.jpg", "IMG_0003.jpg"}));
  EXPECT_EQ(Form->Label88a->Caption(), "Current folder have 2 Photos");
  EXPECT_EQ(Form->ListMode(), 1);
  // Random order keeps the list and leaves the switch off.
  Form->N9Click(Form->N9);
  std::vector<std::string> shown = Order();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"IMG_0001.jpg", "IMG_0003.jpg"}));
  EXPECT_EQ(Form->ListMode(), 1);
  auto settings = Open(WritableFile(kSettingsDbFileName));
  EXPECT_EQ(Column(settings.get(), "select * from ths", "luan"), std::vector<std::string>{"False"});
  Form->N18Click(Form->N18);
  EXPECT_EQ(Order(), Numbered(4));
  EXPECT_EQ(Form->ListMode(), 0);
}

namespace {

// A small photo of a sky, hills and a sun whose colours depend on Number.
void MakeScenePhoto(const std::string& Path, int Number, bool Tall) {
  const int w = Tall ? 200 : 300, h = Tall ? 300 : 200;
  TIEBitmap b;
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<TIERGBPixel*>(b.GetScanline(y));
    for (int x = 0; x < w; ++x) {
      const int hill = h * 2 / 3 + static_cast<int>(20 * std::sin((x + Number * 40) / 30.0));
      const int dx = x - w * (Number % 3 + 1) / 4, dy = y - h / 4;
      if (dx * dx + dy * dy < 400)
        row[x] = TIERGBPixel{120, 230, 255};
      else if (y > hill)
        row[x] = TIERGBPixel{uint8_t(40 + Number * 9), uint8_t(120 - y / 4), 50};
      else
        row[x] = TIERGBPixel{uint8_t(230 - y / 3), uint8_t(170 - Number * 5), uint8_t(90 + Number * 8)};
    }
  }
  TImageryIO io(nullptr);
  io.AttachBitmap(&b);
  io.Params->JPEG_Quality = 90;
  io.SaveToFileJpeg(Path);
}

}  // namespace

TEST_F(MainWindow, LooksAsBeforeOverASampleShoot) {
  const std::string shoot = Root + "/home/80013578-John";
  std::filesystem::create_directories(shoot);
  for (int i = 1; i <= 9; ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "/IMG_%04d.JPG", i);
    MakeScenePhoto(shoot + n, i, i % 3 == 0);
  }
  Create({shoot + "/"});
  GridSetSelectedImage(Form->ImageryMView1, 1);
  PickPhoto(Form->ADOQuery1, "IMG_0001.JPG");
  AppendRequirement(Form->ADOQuery1, "IMG_0002.JPG", {"Album", "2", "8x10", ""});
  AppendRequirement(Form->ADOQuery1, "IMG_0002.JPG", {"Print", "1", "5x7", ""});
  Form->ImageryMView1->Invalidate();
  Application()->ProcessMessages();
  UpdateAllWindows();
  EXPECT_EQ(GridCaption(Form->ImageryMView1, 0).Color, clRed);
  EXPECT_EQ(GridCaption(Form->ImageryMView1, 1).Text, "Album+Print");
  EXPECT_EQ(GridCaption(Form->ImageryMView1, 2).Text, "IMG_0003.JPG");
  // The grid with its framed thumbnails and captions (the folder tree beside it shows the
  // machine's own folders).
  HBITMAP shot = RenderWindowToBitmap(Form->ImageryMView1->Handle());
  ASSERT_TRUE(shot);
  const std::string golden = SourceDir() + "/tests/app/golden/main_window_grid.png";
  if (std::getenv("ORVANTA_UPDATE_GOLDEN")) SaveBitmapToPng(shot, golden);
  HBITMAP want = LoadPngToBitmap(golden);
  EXPECT_TRUE(want) << "missing golden image " << golden;
  // Anti-aliased text and JPEG decoding may differ by a few levels between library builds.
  if (want) {
    EXPECT_LE(ComparePixels(*GetBitmapSurface(shot), *GetBitmapSurface(want), 24), 200);
    DeleteObject(want);
  }
  DeleteObject(shot);
}

// A person without a mouse: Tab reaches the grid, the arrows move the selection, and the menu
// key or Shift+F10 opens the grid's menu, whose first item picks the photo.
TEST_F(MainWindow, TheKeyboardReachesTheGridAndItsMenuAndPicks) {
  const std::string shoot = MakeShoot("80013578-John", Numbered(3));
  Create({shoot + "/"});
  Form->Show();
  Application()->ProcessMessages();
  auto* grid = Form->ImageryMView1;
  Form->Edit1->SetFocus();
  Application()->ProcessMessages();
  bool reached = false;
  for (int i = 0; i < 20 && !reached; ++i) {
    Key(VK_TAB);
    Application()->ProcessMessages();
    reached = grid->Focused();
  }
  ASSERT_TRUE(reached) << "Tab never lands on the grid";
  Select("IMG_0001.jpg");
  Key(VK_RIGHT);
  Application()->ProcessMessages();
  EXPECT_EQ(GridSelectedImage(grid), 1) << "the arrow moves the selection, not the focus";
  EXPECT_TRUE(grid->Focused());
  for (bool shiftF10 : {false, true}) {
    bool popped = false;
    Form->PopupMenu1->OnPopup = [&](TObject* S) {
      popped = true;
      Form->PopupMenu1Popup(S);
    };
    Later([] {
      Key(VK_DOWN);
      Key(VK_RETURN);
    });
    if (shiftF10) {
      Select("IMG_0003.jpg");
      InjectKey(VK_SHIFT, true);
      Key(VK_F10);
      InjectKey(VK_SHIFT, false);
    } else {
      Key(VK_APPS);
    }
    Application()->ProcessMessages();
    EXPECT_TRUE(popped) << shiftF10;
  }
  // The first item of each menu picked the selected photo.
  EXPECT_EQ(Drawn("IMG_0002.jpg").Color, clRed);
  EXPECT_EQ(Drawn("IMG_0003.jpg").Color, clRed);
  EXPECT_NE(Drawn("IMG_0001.jpg").Color, clRed);
}
