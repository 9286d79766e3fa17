// The studio's output after the picking: the copy-out of the picked photos into the requirement
// tree with its text files, and the export of the requirements to a spreadsheet.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "app/copyout.h"
#include "app/maincontrols.h"
#include "app/seemain.h"
#include "apptest.h"
#include "platform/rtl/filereplace.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/filectrl.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/shellapi.h"
#include "platform/win/spreadsheet.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/rerun.h"
#include "tests/support/tools.h"

using namespace apptest;

namespace {

const std::string kCrLf = "\r\n";
const std::string kBlank = " \r\n";
const std::string kAlbum = "Album  [Quantity]2  [Size]8x10";
const std::string kPrint = "Print  [Quantity]1  [Size]5x7";

// The shown form of type T ("nullptr" when none is).
template <class T>
T* ShownForm() {
  for (int i = 0; i < Screen()->FormCount(); ++i)
    if (auto* f = dynamic_cast<T*>(Screen()->Forms(i)); f && f->Visible()) return f;
  return nullptr;
}

// Runs F with the form of type T once it shows (looking again at every timer tick, for a few
// seconds at most).
template <class T>
void WhenShown(std::function<void(T*)> F, int Tries = 3000) {
  Later([F, Tries] {
    if (T* f = ShownForm<T>()) {
      F(f);
    } else if (Tries > 0) {
      WhenShown<T>(F, Tries - 1);
    } else {
      ADD_FAILURE() << "the dialog did not show";
    }
  });
}

class OutputTest : public AppFolder {
protected:
  void SetUp() override {
    AppFolder::SetUp();
    Shoot = MakeShoot("80013578-John", {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg",
                                        "IMG_0004.jpg"});
    // Every photo has bytes of its own, the last one none.
    for (int i = 1; i <= 3; ++i) {
      std::string bytes;
      for (int k = 0; k < 1500 * i; ++k) bytes += static_cast<char>((k * 7 + i) & 0xFF);
      WriteFile(Shoot + "/IMG_000" + std::to_string(i) + ".jpg", bytes);
    }
    WriteFile(Shoot + "/IMG_0004.jpg", "");
    Destination = Root + "/out";
    std::filesystem::create_directories(Destination);
  }
  void TearDown() override {
    delete Form;
    Application()->ProcessMessages();
    DestroyAllThreadWindows();
    AppFolder::TearDown();
  }
  void Create() {
    Form = new TFormSeeMain(nullptr);
    Form->SetCommandLine({Shoot + "/"});
    Form->FinishCreate();
    Form->Show();
    Application()->ProcessMessages();
  }
  // Catalog rows: fname, yongtu ("" null), xiugai ("" null).
  void AddRows(const std::vector<std::vector<std::string>>& Rows) {
    auto c = Open(Shoot + "/ImageTag.dll");
    for (const auto& r : Rows) {
      auto text = [](const std::string& S) { return S.empty() ? std::string("null") : "'" + S + "'"; };
      const std::string type = r[1].empty() ? "" : r[1].substr(0, r[1].find("  ["));
      c->Execute("insert into pic (fname, yongtu, xiugai, dalei) values ('" + r[0] + "', " +
                 text(r[1]) + ", " + text(r[2]) + ", " + text(type) + ")");
    }
  }
  void SetMemo(const std::string& Memo) {
    auto c = Open(Shoot + "/ImageTag.dll");
    c->Execute("insert into beizhu (beizhu) values ('" + Memo + "')");
  }
  // The destination dialog over Destination, its copy run; the output folder.
  std::string RunCopy(const std::string& To) {
    TFormdaochuPATH dialog(nullptr, Form, Shoot);
    dialog.Edit1->SetText(To);
    dialog.Button2Click(nullptr);
    return dialog.OutputFolder();
  }
  static std::string Header() {
    return kBlank + kBlank + "               Telphone:80013578      Customer Name:John" + kCrLf +
           kBlank + kBlank;
  }
  static std::string Line(const std::string& Name, const std::string& Design,
                          const std::string& Req) {
    return Name + "  [Design requirements]" + Design + "  [Production requirements]" + Req + kCrLf +
           kBlank;
  }
  static std::vector<std::string> Entries(const std::string& Folder) {
    std::vector<std::string> e;
    for (const auto& d : std::filesystem::directory_iterator(Folder))
      e.push_back(d.path().filename().string());
    std::sort(e.begin(), e.end());
    return e;
  }

  std::string Shoot, Destination;
  TFormSeeMain* Form = nullptr;
};

}  // namespace

TEST(CopyOutNames, FolderNamesNeverLeadOutOfTheOutputFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Album  [Quantity]2  [Size]8x10", "Album  [Quantity]2  [Size]8x10"},
      {"../x", "___x"},
      {"a/b", "a_b"},
      {"..", "__"},
      {".", "_"},
      {".hidden", "_hidden"},
      {"a\\b", "a_b"},
      {"tab\there\nnow", "tab_here_now"},
      {"", "_"},
      {"x..y", "x..y"}};
  for (const auto& [text, name] : cases) EXPECT_EQ(SafeFileName(text), name) << text;
  EXPECT_EQ(CopyOutFolderName("1234", "Lee", 14, 5, 9), "1234-Lee-14Hr05Min09Sec-CopyEnd");
  EXPECT_EQ(CopyOutFolderName("", "../../etc", 0, 0, 0), "-.._.._etc-00Hr00Min00Sec-CopyEnd");
  EXPECT_EQ(SafeFileName("a/b", "Production requirements.Txt"), "a_bProduction requirements.Txt");
  EXPECT_EQ(CopyOutHeaderLine("1", "A"), "               Telphone:1      Customer Name:A");
  EXPECT_EQ(CopyOutPhotoLine("a.jpg", "", "R"),
            "a.jpg  [Design requirements]  [Production requirements]R");
}

TEST_F(OutputTest, CopyMakesOneFolderPerRequirementWithItsTextFiles) {
  Create();
  AddRows({{"IMG_0001.jpg", "", ""},
           {"IMG_0002.jpg", kAlbum, "Retouch"},
           {"IMG_0003.jpg", kAlbum, ""},
           {"IMG_0003.jpg", kPrint, "Soft skin"},
           {"IMG_0004.jpg", kPrint, ""}});
  SetMemo("Rush order");
  const std::string out = RunCopy(Destination);
  ASSERT_EQ(out.rfind(Destination + "/80013578-John-", 0), 0u) << out;
  EXPECT_EQ(out.substr(out.size() - 8), "-CopyEnd");
  const std::string none = "Have Not Production Requirements";
  EXPECT_EQ(Entries(out),
            (std::vector<std::string>{kAlbum, none, kPrint, "Production requirements.Txt"}));
  // Photos, byte for byte, in every group of theirs.
  EXPECT_EQ(Entries(out + "/" + none),
            (std::vector<std::string>{none + "Production requirements.Txt", "IMG_0001.jpg"}));
  EXPECT_EQ(Entries(out + "/" + kAlbum),
            (std::vector<std::string>{kAlbum + "Production requirements.Txt", "IMG_0002.jpg",
                                      "IMG_0003.jpg"}));
  EXPECT_EQ(Entries(out + "/" + kPrint),
            (std::vector<std::string>{"IMG_0003.jpg", "IMG_0004.jpg",
                                      kPrint + "Production requirements.Txt"}));
  for (const auto& [group, name] : std::vector<std::pair<std::string, std::string>>{
           {none, "IMG_0001.jpg"}, {kAlbum, "IMG_0002.jpg"}, {kAlbum, "IMG_0003.jpg"},
           {kPrint, "IMG_0003.jpg"}, {kPrint, "IMG_0004.jpg"}})
    EXPECT_EQ(ReadFile(out + "/" + group + "/" + name), ReadFile(Shoot + "/" + name)) << name;
  EXPECT_EQ(std::filesystem::file_size(out + "/" + kPrint + "/IMG_0004.jpg"), 0u);
  // The text files, byte for byte.
  const std::string album = Line("IMG_0002.jpg", "Retouch", kAlbum) + Line("IMG_0003.jpg", "", kAlbum);
  const std::string print = Line("IMG_0003.jpg", "Soft skin", kPrint) + Line("IMG_0004.jpg", "", kPrint);
  EXPECT_EQ(ReadFile(out + "/Production requirements.Txt"),
            Header() + album + print + "Total memo\xEF\xBC\x9ARush order" + kCrLf);
  EXPECT_EQ(ReadFile(out + "/" + kAlbum + "/" + kAlbum + "Production requirements.Txt"),
            Header() + kBlank + album);
  EXPECT_EQ(ReadFile(out + "/" + kPrint + "/" + kPrint + "Production requirements.Txt"),
            Header() + kBlank + print);
  EXPECT_EQ(ReadFile(out + "/" + none + "/" + none + "Production requirements.Txt"),
            Header() + kBlank);
}

// A name longer than the file systems keep is cut at a character's boundary, its suffix whole.
TEST(CopyOutNames, LongNamesAreCutToWhatAFileSystemKeeps) {
  std::string han;  // 100 Chinese characters: 300 bytes, as long as a requirement may be
  for (int i = 0; i < 100; ++i) han += "\xE9\x95\xBF";  // "长"
  const std::string suffix = "Production requirements.Txt";
  const std::string x254 = std::string(254, 'x');
  struct TCase {
    std::string Text, Suffix;
    size_t Bytes;  // of the name made
  };
  const std::vector<TCase> cases = {{han, "", 255},            {han, suffix, 228 + suffix.size()},
                                    {"a" + han, "", 253},       {"ab" + han, "", 254},
                                    {x254 + "\xE9\x95\xBF", "", 254}, {std::string(300, '.'), "", 255},
                                    {x254, "", 254},            {"", std::string(300, 's'), 301}};
  for (const TCase& c : cases) {
    const std::string name = SafeFileName(c.Text, c.Suffix);
    EXPECT_EQ(name.size(), c.Bytes) << c.Text;
    if (c.Suffix.size() < kFileNameBytes) {
      EXPECT_EQ(name.substr(name.size() - c.Suffix.size()), c.Suffix) << c.Text;
      // What is left of the text is its beginning, made safe, ending on a whole character.
      const std::string kept = name.substr(0, name.size() - c.Suffix.size());
      EXPECT_EQ(SafeFileName(c.Text).substr(0, kept.size()), kept) << c.Text;
      EXPECT_NE(static_cast<unsigned char>(c.Text[kept.size()]) & 0xC0, 0x80) << c.Text;
    }
  }
  const std::string folder = CopyOutFolderName("80013578", han, 9, 5, 1);
  EXPECT_EQ(folder.size(), 254u);  // "80013578-" and 74 whole characters before the time
  EXPECT_EQ(folder.substr(folder.size() - 23), "-09Hr05Min01Sec-CopyEnd");
}

// A requirement as long as the catalog keeps it, in Chinese, is copied out like any other: its
// group folder and text file have names cut to what the file system keeps, and the groups after
// it are copied too.
TEST_F(OutputTest, ARequirementOfTheLongestTextIsCopiedOut) {
  Create();
  std::string size;  // 74 Chinese characters: the requirement has 100 characters, 258 bytes
  for (int i = 0; i < 74; ++i) size += "\xE5\xA4\xA7";  // "大"
  const std::string longest = "\xE5\xA9\x9A\xE7\xBA\xB1\xE7\x85\xA7\xE7\x9B\xB8\xE5\x86\x8C"
                              "  [Quantity]1  [Size]" + size;  // "婚纱照相册"
  AddRows({{"IMG_0001.jpg", longest, ""}, {"IMG_0002.jpg", longest, "Retouch"},
           {"IMG_0003.jpg", kPrint, ""}});
  TMessageBoxes boxes;
  const std::string out = RunCopy(Destination);
  EXPECT_EQ(boxes.Texts, std::vector<std::string>{});
  const std::string group = SafeFileName(longest);
  const std::string groupFile = SafeFileName(longest, "Production requirements.Txt");
  EXPECT_EQ(group, longest.substr(0, 255));  // the last character left out
  EXPECT_EQ(Entries(out), (std::vector<std::string>{kPrint, "Production requirements.Txt", group}));
  EXPECT_EQ(Entries(out + "/" + group),
            (std::vector<std::string>{"IMG_0001.jpg", "IMG_0002.jpg", groupFile}));
  EXPECT_EQ(ReadFile(out + "/" + group + "/IMG_0002.jpg"), ReadFile(Shoot + "/IMG_0002.jpg"));
  EXPECT_EQ(ReadFile(out + "/" + kPrint + "/IMG_0003.jpg"), ReadFile(Shoot + "/IMG_0003.jpg"));
  // The text files name the requirement whole.
  EXPECT_EQ(ReadFile(out + "/" + group + "/" + groupFile),
            Header() + kBlank + Line("IMG_0001.jpg", "", longest) +
                Line("IMG_0002.jpg", "Retouch", longest));
}

TEST_F(OutputTest, BarePicksOnlyGiveOneFolderAndAnEmptyMemoLine) {
  Create();
  AddRows({{"IMG_0002.jpg", "", ""}, {"IMG_0001.jpg", "", ""}});
  const std::string out = RunCopy(Destination);
  const std::string none = "Have Not Production Requirements";
  EXPECT_EQ(Entries(out), (std::vector<std::string>{none, "Production requirements.Txt"}));
  EXPECT_EQ(Entries(out + "/" + none),
            (std::vector<std::string>{none + "Production requirements.Txt", "IMG_0001.jpg",
                                      "IMG_0002.jpg"}));
  EXPECT_EQ(ReadFile(out + "/Production requirements.Txt"),
            Header() + "Total memo\xEF\xBC\x9A" + kCrLf);
}

TEST_F(OutputTest, HostileRequirementTextsStayInsideTheOutputFolder) {
  Create();
  WriteFile(Destination + "/x", "keep me");
  std::filesystem::create_directories(Root + "/x");
  WriteFile(Root + "/x/IMG_0001.jpg", "keep me too");
  AddRows({{"IMG_0001.jpg", "../x", ""},
           {"IMG_0002.jpg", "a/b", ""},
           {"IMG_0003.jpg", "..", ""},
           {"IMG_0004.jpg", "\x01line\nbreak", ""}});
  Form->Edit2->SetText("../../John");
  const std::string out = RunCopy(Destination);
  // The output folder itself is one name inside the destination.
  EXPECT_EQ(std::filesystem::path(out).parent_path().string(), Destination);
  EXPECT_EQ(Entries(Destination).size(), 2u);  // "x" and the output folder
  EXPECT_EQ(ReadFile(Destination + "/x"), "keep me");
  EXPECT_EQ(ReadFile(Root + "/x/IMG_0001.jpg"), "keep me too");
  EXPECT_EQ(Entries(out), (std::vector<std::string>{"Production requirements.Txt", "__", "___x",
                                                    "_line_break", "a_b"}));
  EXPECT_EQ(ReadFile(out + "/___x/IMG_0001.jpg"), ReadFile(Shoot + "/IMG_0001.jpg"));
  EXPECT_TRUE(FileExists(out + "/a_b/a_bProduction requirements.Txt"));
  // The texts keep the requirements as written.
  EXPECT_NE(ReadFile(out + "/Production requirements.Txt")
                .find("IMG_0001.jpg  [Design requirements]  [Production requirements]../x"),
            std::string::npos);
}

TEST_F(OutputTest, WithoutADestinationNothingIsCopied) {
  Create();
  AddRows({{"IMG_0001.jpg", "", ""}});
  TMessageBoxes boxes;
  TFormdaochuPATH dialog(nullptr, Form, Shoot);
  dialog.Button2Click(nullptr);
  ASSERT_EQ(boxes.Texts.size(), 1u);
  EXPECT_EQ(boxes.Texts[0], "Please choose the folder to copy to.");
  EXPECT_TRUE(dialog.Button2->Visible());
  EXPECT_TRUE(dialog.Button1->Visible());
  EXPECT_FALSE(DirectoryExists("/" + dialog.OutputName()));
}

TEST_F(OutputTest, EscapeInTheFolderTreePressesClose) {
  Create();
  AddRows({{"IMG_0001.jpg", "", ""}});
  TMessageBoxes boxes('N');
  TFormdaochuPATH dialog(nullptr, Form, Shoot);
  ClearShellRequests();
  bool closed = false;
  Later([&] {
    dialog.ShellTreeView1->SetFocus();
    Key(VK_ESCAPE);
    Application()->ProcessMessages();
    closed = dialog.ModalResult() != mrNone;
    if (!closed) dialog.Close();  // ends the loop all the same
  });
  dialog.ShowModal();
  EXPECT_TRUE(closed);
  EXPECT_EQ(boxes.Texts, std::vector<std::string>{"Are you open the folder?"});
  EXPECT_FALSE(dialog.Visible());
  EXPECT_TRUE(ShellRequests().empty());  // "No": the folder is not opened
}

TEST_F(OutputTest, ALongDestinationIsShortenedInItsMiddleInsideTheDialog) {
  Create();
  AddRows({{"IMG_0001.jpg", "", ""}});
  std::string deep = Destination;
  for (int i = 0; i < 4; ++i) deep += "/a-rather-long-folder-name-for-the-studio-" + std::to_string(i);
  std::filesystem::create_directories(deep);
  TFormdaochuPATH dialog(nullptr, Form, Shoot);
  dialog.Show();
  dialog.Edit1->SetText(deep);
  dialog.Button2Click(nullptr);
  Application()->ProcessMessages();
  // The caption keeps the whole path; the label stays inside the dialog and draws nothing in
  // the dialog's right margin.
  EXPECT_EQ(dialog.Label4->Caption(), "Successful!Copy to:\r" + dialog.OutputFolder());
  EXPECT_LE(dialog.Label4->Left() + dialog.Label4->Width(), dialog.ClientWidth() - 16);
  HBITMAP shot = RenderWindowToBitmap(dialog.Handle());
  TGdiSurface* s = GetBitmapSurface(shot);
  const POINT origin = dialog.ClientToScreen(POINT{0, 0});
  RECT win{};
  GetWindowRect(dialog.Handle(), &win);
  auto at = [&](int x, int y) {
    const uint8_t* p = s->Row(origin.y - win.top + y) + 4 * (origin.x - win.left + x);
    return RGB(p[2], p[1], p[0]);
  };
  const int top = dialog.Label4->Top(), bottom = top + dialog.Label4->Height();
  const COLORREF back = at(dialog.ClientWidth() - 2, top);
  int inked = 0, labelInk = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = dialog.ClientWidth() - 16; x < dialog.ClientWidth(); ++x) inked += at(x, y) != back;
    for (int x = dialog.Label4->Left(); x < dialog.ClientWidth() - 16; ++x) labelInk += at(x, y) != back;
  }
  DeleteObject(shot);
  EXPECT_EQ(inked, 0);
  EXPECT_GT(labelInk, 0);
}

// Each copy-out makes a folder of its own: a second one of the same customer in the same second
// (here the same dialog run twice, as two programs on two shoots of one customer would) takes the
// next free name, and the first folder keeps everything it holds.
TEST_F(OutputTest, ASecondCopyOfTheSameSecondMakesAFolderOfItsOwn) {
  Create();
  AddRows({{"IMG_0002.jpg", kAlbum, ""}});
  TMessageBoxes boxes;
  TFormdaochuPATH dialog(nullptr, Form, Shoot);
  dialog.Edit1->SetText(Destination);
  const std::string name = dialog.OutputName();
  dialog.Button2Click(nullptr);
  const std::string first = dialog.OutputFolder();
  EXPECT_EQ(first, Destination + "/" + name);
  WriteFile(first + "/" + kAlbum + "/stray.jpg", "old");
  dialog.Button2Click(nullptr);
  const std::string second = dialog.OutputFolder();
  ASSERT_NE(second, first);
  // "80013578-John-14Hr05Min09Sec-CopyEnd" gives "80013578-John-14Hr05Min09Sec-2-CopyEnd".
  EXPECT_EQ(second, Destination + "/" + name.substr(0, name.size() - 8) + "-2-CopyEnd");
  EXPECT_TRUE(boxes.Texts.empty()) << boxes.Texts.front();
  EXPECT_EQ(ReadFile(first + "/" + kAlbum + "/stray.jpg"), "old");
  EXPECT_EQ(Entries(first + "/" + kAlbum),
            (std::vector<std::string>{kAlbum + "Production requirements.Txt", "IMG_0002.jpg", "stray.jpg"}));
  EXPECT_EQ(Entries(second + "/" + kAlbum),
            (std::vector<std::string>{kAlbum + "Production requirements.Txt", "IMG_0002.jpg"}));
  EXPECT_EQ(dialog.Label4->Caption(), "Successful!Copy to:\r" + second);
  EXPECT_EQ(dialog.Label5->Caption(), std::string(24, ' ') + "Copy end!");
  EXPECT_TRUE(dialog.Button1->Visible());
  EXPECT_FALSE(dialog.Button2->Visible());
}

// A folder of the output folder's name that another copy-out made (another program, a shoot of
// the same customer in the same second) is never joined nor emptied, whatever it holds: the copy
// takes the next free names, and its requirements file lists exactly what its own folder holds.
TEST_F(OutputTest, AFolderOfTheNameThatAnotherCopyMadeIsNeitherJoinedNorEmptied) {
  Create();
  AddRows({{"IMG_0001.jpg", kAlbum, ""}, {"IMG_0003.jpg", kPrint, "Retouch"}});
  TMessageBoxes boxes;
  TFormdaochuPATH dialog(nullptr, Form, Shoot);
  dialog.Edit1->SetText(Destination);
  const std::string name = dialog.OutputName();
  const std::string base = name.substr(0, name.size() - 8);
  // The other shoot's output, and the folder a third one is making under the second name.
  const std::string other = Destination + "/" + name;
  std::filesystem::create_directories(other + "/" + kAlbum);
  WriteFile(other + "/" + kAlbum + "/IMG_0009.jpg", "the other shoot's photo");
  WriteFile(other + "/" + kAlbum + "/" + kAlbum + "Production requirements.Txt", "the other's list");
  WriteFile(other + "/" + kPrint, "a file where a group folder would be");
  WriteFile(other + "/Production requirements.Txt", "the other's list");
  std::filesystem::create_directories(Destination + "/" + base + "-2-CopyEnd");
  dialog.Button2Click(nullptr);
  const std::string out = dialog.OutputFolder();
  EXPECT_EQ(out, Destination + "/" + base + "-3-CopyEnd");
  EXPECT_TRUE(boxes.Texts.empty()) << boxes.Texts.front();
  EXPECT_EQ(dialog.Label4->Caption(), "Successful!Copy to:\r" + out);
  // The others are as they were.
  EXPECT_EQ(Entries(other), (std::vector<std::string>{kAlbum, kPrint, "Production requirements.Txt"}));
  EXPECT_EQ(Entries(other + "/" + kAlbum),
            (std::vector<std::string>{kAlbum + "Production requirements.Txt", "IMG_0009.jpg"}));
  EXPECT_EQ(ReadFile(other + "/Production requirements.Txt"), "the other's list");
  EXPECT_EQ(ReadFile(other + "/" + kPrint), "a file where a group folder would be");
  EXPECT_EQ(Entries(Destination + "/" + base + "-2-CopyEnd"), std::vector<std::string>{});
  // This copy's folder holds its photos, and lists exactly those.
  EXPECT_EQ(Entries(out + "/" + kAlbum), (std::vector<std::string>{kAlbum + "Production requirements.Txt", "IMG_0001.jpg"}));
  EXPECT_EQ(Entries(out + "/" + kPrint), (std::vector<std::string>{"IMG_0003.jpg", kPrint + "Production requirements.Txt"}));
  const std::string root = ReadFile(out + "/Production requirements.Txt");
  EXPECT_NE(root.find(Line("IMG_0001.jpg", "", kAlbum)), std::string::npos) << root;
  EXPECT_NE(root.find(Line("IMG_0003.jpg", "Retouch", kPrint)), std::string::npos) << root;
  EXPECT_EQ(root.find("IMG_0009"), std::string::npos) << root;
}

TEST_F(OutputTest, APhotoListedTwiceInOneGroupIsCopiedOnceAndListedTwice) {
  Create();
  // The same requirement appended twice to one photo, and a row naming another photo in
  // another case besides its own row.
  AddRows({{"IMG_0001.jpg", kAlbum, ""},
           {"IMG_0001.jpg", kAlbum, "Retouch"},
           {"IMG_0002.jpg", kAlbum, ""},
           {"img_0002.JPG", kAlbum, ""}});
  TMessageBoxes boxes;
  const std::string out = RunCopy(Destination);
  EXPECT_TRUE(boxes.Texts.empty()) << boxes.Texts.front();
  EXPECT_EQ(Entries(out + "/" + kAlbum),
            (std::vector<std::string>{kAlbum + "Production requirements.Txt", "IMG_0001.jpg",
                                      "IMG_0002.jpg"}));
  EXPECT_EQ(ReadFile(out + "/" + kAlbum + "/IMG_0001.jpg"), ReadFile(Shoot + "/IMG_0001.jpg"));
  EXPECT_EQ(ReadFile(out + "/" + kAlbum + "/IMG_0002.jpg"), ReadFile(Shoot + "/IMG_0002.jpg"));
  const std::string text = ReadFile(out + "/" + kAlbum + "/" + kAlbum + "Production requirements.Txt");
  EXPECT_NE(text.find(Line("IMG_0001.jpg", "", kAlbum)), std::string::npos) << text;
  EXPECT_NE(text.find(Line("IMG_0001.jpg", "Retouch", kAlbum)), std::string::npos) << text;
}

TEST_F(OutputTest, TwoRequirementsOfOneFolderNameShareTheFolderAndNeitherLosesItsPhotos) {
  Create();
  // "Frame/A4" becomes the folder name "Frame_A4", which the second requirement has as it is.
  AddRows({{"IMG_0001.jpg", "Frame/A4", ""}, {"IMG_0002.jpg", "Frame_A4", ""}});
  TMessageBoxes boxes;
  const std::string out = RunCopy(Destination);
  EXPECT_TRUE(boxes.Texts.empty()) << boxes.Texts.front();
  EXPECT_EQ(Entries(out + "/Frame_A4"),
            (std::vector<std::string>{"Frame_A4Production requirements.Txt", "IMG_0001.jpg", "IMG_0002.jpg"}));
  EXPECT_EQ(ReadFile(out + "/Frame_A4/IMG_0001.jpg"), ReadFile(Shoot + "/IMG_0001.jpg"));
  EXPECT_EQ(ReadFile(out + "/Frame_A4/IMG_0002.jpg"), ReadFile(Shoot + "/IMG_0002.jpg"));
  const std::string text = ReadFile(out + "/Frame_A4/Frame_A4Production requirements.Txt");
  EXPECT_NE(text.find(Line("IMG_0001.jpg", "", "Frame/A4")), std::string::npos) << text;
  EXPECT_NE(text.find(Line("IMG_0002.jpg", "", "Frame_A4")), std::string::npos) << text;
}

TEST_F(OutputTest, ACopyTheDiskRefusesIsToldNotCalledSuccessfulAndLeavesNoCutOffPhoto) {
  Create();
  AddRows({{"IMG_0001.jpg", kAlbum, ""}, {"IMG_0003.jpg", kAlbum, ""}});
  TMessageBoxes boxes;
  TFormdaochuPATH dialog(nullptr, Form, Shoot);
  dialog.Edit1->SetText(Destination);
  // The disk takes 2,000 bytes per file: the first photo (1,500 bytes) fits, the second
  // (4,500 bytes) does not.
  {
    TFileSizeLimit limit(2000);
    ASSERT_TRUE(limit.Set());
    dialog.Button2Click(nullptr);
  }
  const std::string out = dialog.OutputFolder();
  ASSERT_EQ(boxes.Texts.size(), 1u);
  EXPECT_NE(boxes.Texts[0].find("Cannot write the file " + out + "/" + kAlbum + "/IMG_0003.jpg"),
            std::string::npos)
      << boxes.Texts[0];
  // What was copied stays whole; the photo the disk refused leaves nothing behind.
  EXPECT_EQ(ReadFile(out + "/" + kAlbum + "/IMG_0001.jpg"), ReadFile(Shoot + "/IMG_0001.jpg"));
  EXPECT_FALSE(FileExists(out + "/" + kAlbum + "/IMG_0003.jpg"));
  // The dialog does not call the run successful.
  EXPECT_EQ(dialog.Label4->Caption().find("Successful!"), std::string::npos);
  EXPECT_NE(dialog.Label5->Caption(), std::string(24, ' ') + "Copy end!");
  EXPECT_TRUE(dialog.Label4->Visible());
  EXPECT_TRUE(dialog.Button1->Visible());
  EXPECT_FALSE(dialog.Button2->Visible());
}

// The copy is killed at several points (in a child process, at the first write beyond so many
// bytes of one file): the tree then holds only whole photos under their names, and each text
// file lists exactly the photos there are.
TEST_F(OutputTest, ACopyKilledHalfwayLeavesOnlyWholePhotosListedExactly) {
  // The child is this program again, running this case alone: a process forked from the
  // program's threads could find a lock held forever. It is told the limit and the destination
  // and makes its temporary folders inside this case's folder, so nothing of it stays behind.
  if (const char* order = std::getenv("ORVANTA_KILLED_COPY")) {
    const std::string o = order;
    const size_t bar = o.find('|');
    Create();
    AddRows({{"IMG_0001.jpg", kAlbum, ""},
             {"IMG_0002.jpg", kAlbum, ""},
             {"IMG_0002.jpg", kPrint, ""},
             {"IMG_0003.jpg", kPrint, ""}});
    KillThisProcessPastFileSize(std::stoul(o.substr(0, bar)));
    RunCopy(o.substr(bar + 1));
    ::_exit(0);
  }
  // Copied in this order: Album 0001 (1,500 bytes), 0002 (3,000); Print 0002, 0003 (4,500).
  struct TCase {
    rlim_t Limit;
    size_t Whole;  // photos copied whole before the kill
  };
  for (const TCase c : {TCase{1000, 0}, TCase{2000, 1}, TCase{3500, 3}}) {
    const std::string to = Destination + "/" + std::to_string(c.Limit);
    const std::string childTemp = Root + "/child" + std::to_string(c.Limit);
    std::filesystem::create_directories(to);
    std::filesystem::create_directories(childTemp);
    const pid_t child = StartThisCaseAgain("ORVANTA_KILLED_COPY", std::to_string(c.Limit) + "|" + to, childTemp);
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.Limit;
    const std::vector<std::string> outs = Entries(to);
    ASSERT_EQ(outs.size(), 1u) << c.Limit;
    const std::string out = to + "/" + outs[0];
    // Every photo under its name is whole; the group's text file lists exactly those.
    std::set<std::string> copied;  // group + "|" + name
    for (const std::string& group : {kAlbum, kPrint}) {
      if (!std::filesystem::exists(out + "/" + group)) continue;
      std::string listed;
      // What the killed copy had begun lies only under its temporary name, which the sweep of
      // what killed writers left removes.
      for (const std::string& name : Entries(out + "/" + group)) {
        if (name[0] == '.') {
          EXPECT_EQ(name.rfind(".orvanta-part-" + std::to_string(child) + "-", 0), 0u) << name;
        }
      }
      DeleteReplaceLeftovers(out + "/" + group);
      for (const std::string& name : Entries(out + "/" + group)) {
        EXPECT_NE(name[0], '.') << name;
        if (name.find(".jpg") == std::string::npos) continue;
        EXPECT_EQ(ReadFile(out + "/" + group + "/" + name), ReadFile(Shoot + "/" + name)) << c.Limit << name;
        copied.insert(group + "|" + name);
        listed += Line(name, "", group);
      }
      EXPECT_EQ(ReadFile(out + "/" + group + "/" + group + "Production requirements.Txt"),
                Header() + kBlank + listed)
          << c.Limit;
    }
    EXPECT_EQ(copied.size(), c.Whole) << c.Limit;
    // The root file lists the same photos, group after group.
    std::string listed;
    for (const std::string& key : copied) {
      const size_t bar = key.find('|');
      listed += Line(key.substr(bar + 1), "", key.substr(0, bar));
    }
    EXPECT_EQ(ReadFile(out + "/Production requirements.Txt"), Header() + listed) << c.Limit;
  }
}

// A copy-out killed halfway leaves its photo's temporary file in the run's own new folder, where
// nothing is written again: the next start of the program (the sweep of the work folders of
// programs that are gone) removes it, as the killed program's journal names that folder.
TEST_F(OutputTest, ACopyKilledLeavesNothingOnceTheProgramStartsAgain) {
  if (const char* order = std::getenv("ORVANTA_KILLED_COPY_START")) {
    const std::string o = order;
    const size_t bar = o.find('|');
    setenv("XDG_RUNTIME_DIR", o.substr(0, bar).c_str(), 1);  // the work folders of the test's programs
    Create();
    AddRows({{"IMG_0001.jpg", kAlbum, ""}, {"IMG_0002.jpg", kAlbum, ""}});
    KillThisProcessPastFileSize(2000);  // within IMG_0002.jpg, after IMG_0001.jpg (1,500 bytes)
    RunCopy(o.substr(bar + 1));
    ::_exit(0);
  }
  const std::string childTemp = Root + "/child";
  std::filesystem::create_directories(childTemp);
  const pid_t child =
      StartThisCaseAgain("ORVANTA_KILLED_COPY_START", Root + "/runtime|" + Destination, childTemp);
  ASSERT_GE(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Every temporary file under the destination, wherever it lies.
  auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Destination))
      if (e.path().filename().string().rfind(".orvanta-part-", 0) == 0) found.push_back(e.path().string());
    return found;
  };
  const std::vector<std::string> left = temporaries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].find("/" + std::string(kAlbum) + "/.orvanta-part-" + std::to_string(child) + "-"),
            std::string::npos)
      << left[0];
  const std::string killedWork = Root + "/runtime/orvanta/work-" + std::to_string(child);
  ASSERT_TRUE(std::filesystem::is_directory(killedWork));
  // The program starts again.
  Create();
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(killedWork));
  // What was copied whole stays.
  const std::string group = std::filesystem::path(left[0]).parent_path().string();
  EXPECT_EQ(ReadFile(group + "/IMG_0001.jpg"), ReadFile(Shoot + "/IMG_0001.jpg"));
  TTestFolder::Remove(childTemp);  // the killed program's folders, its locked installation too
}

TEST_F(OutputTest, AMemoLineTheDiskRefusesMakesTheRunNotSuccessful) {
  Create();
  AddRows({{"IMG_0001.jpg", kAlbum, ""}});
  SetMemo(std::string(3000, 'm'));  // the root file's closing line alone outgrows the disk
  TMessageBoxes boxes;
  TFormdaochuPATH dialog(nullptr, Form, Shoot);
  dialog.Edit1->SetText(Destination);
  {
    TFileSizeLimit limit(2000);
    ASSERT_TRUE(limit.Set());
    dialog.Button2Click(nullptr);
  }
  const std::string out = dialog.OutputFolder();
  ASSERT_EQ(boxes.Texts.size(), 1u);
  EXPECT_EQ(boxes.Texts[0].rfind("Cannot write the file " + out + "/Production requirements.Txt", 0), 0u)
      << boxes.Texts[0];
  EXPECT_EQ(ReadFile(out + "/" + kAlbum + "/IMG_0001.jpg"), ReadFile(Shoot + "/IMG_0001.jpg"));
  EXPECT_EQ(dialog.Label4->Caption().find("Successful!"), std::string::npos);
}

TEST_F(OutputTest, AnOutputFolderThatCannotBeMadeIsToldAndEndsTheDialogsChoosing) {
  Create();
  AddRows({{"IMG_0002.jpg", kAlbum, ""}});
  WriteFile(Root + "/blocked", "a file where the destination folder would be");
  TMessageBoxes boxes;
  TFormdaochuPATH dialog(nullptr, Form, Shoot);
  dialog.Edit1->SetText(Root + "/blocked/sub");
  dialog.Button2Click(nullptr);
  ASSERT_EQ(boxes.Texts.size(), 1u);
  EXPECT_EQ(boxes.Texts[0].rfind("Cannot create the folder " + dialog.OutputFolder(), 0), 0u)
      << boxes.Texts[0];
  EXPECT_EQ(dialog.Label4->Caption().find("Successful!"), std::string::npos);
  // "close" moves left over where "Ok" stood: "Ok" is gone, not half hidden under it.
  EXPECT_FALSE(dialog.Button2->Visible());
  EXPECT_FALSE(dialog.ShellTreeView1->Visible());
  EXPECT_TRUE(dialog.Button1->Visible());
}

// Rows of photos that are no longer in the folder are removed only when the user agrees to the
// question naming them; kept, they are not copied and the copy runs through. Both dialogs run.
TEST_F(OutputTest, TheCopyCommandAsksBeforeItRemovesRowsOfGoneFilesAndRunsBothDialogs) {
  Create();
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed" : "kept");
    {
      auto c = Open(Shoot + "/ImageTag.dll");
      c->Execute("delete from pic");
    }
    AddRows({{"IMG_0002.jpg", kAlbum, ""}, {"GONE.jpg", kAlbum, ""}, {"img_0003.JPG", "", ""}});
    const std::string to = Destination + (remove ? "/removed" : "/kept");
    std::filesystem::create_directories(to);
    std::string out;
    WhenShown<TFormDaoChushezhi>([&](TFormDaoChushezhi* tips) {
      EXPECT_EQ(tips->Caption(), "Tips");
      WhenShown<TFormdaochuPATH>([&](TFormdaochuPATH* dest) {
        EXPECT_EQ(dest->Caption(), "Copy to...");
        dest->Edit1->SetText(to);
        dest->Button2Click(nullptr);
        out = dest->OutputFolder();
        EXPECT_NE(dest->Label4->Caption().find("Successful!"), std::string::npos);
        dest->Close();
      });
      tips->BitBtn1Click(nullptr);
    });
    {
      TMessageBoxes boxes(remove ? UINT(VK_RETURN) : UINT('N'));
      Form->N4Click(nullptr);
      ASSERT_EQ(boxes.Texts.size(), 1u);
      EXPECT_NE(boxes.Texts[0].find("not in the folder " + Shoot + ":\r\nGONE.jpg\r\n"), std::string::npos)
          << boxes.Texts[0];
    }
    auto c = Open(Shoot + "/ImageTag.dll");
    auto names = Column(c.get(), "select * from pic order by fname", "fname");
    if (remove)
      EXPECT_EQ(names, (std::vector<std::string>{"IMG_0002.jpg", "img_0003.JPG"}));
    else
      EXPECT_EQ(names, (std::vector<std::string>{"GONE.jpg", "IMG_0002.jpg", "img_0003.JPG"}));
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(FileExists(out + "/" + kAlbum + "/IMG_0002.jpg"));
    EXPECT_FALSE(FileExists(out + "/" + kAlbum + "/GONE.jpg"));
    // A row naming the photo in another case copies the folder's file.
    EXPECT_TRUE(FileExists(out + "/Have Not Production Requirements/IMG_0003.jpg"));
    EXPECT_EQ(ReadFile(out + "/" + kAlbum + "/" + kAlbum + "Production requirements.Txt"),
              Header() + kBlank + Line("IMG_0002.jpg", "", kAlbum));
    EXPECT_EQ(std::filesystem::current_path().string(), Shoot);
  }
}

// "Copy Selected" by keyboard: Space drops its menu, Down and Return choose the copy, and the
// "Tips" dialog takes the next key at once (Return presses "Begin"), whether the keys come one
// after the other as each window shows or are all typed ahead.
TEST_F(OutputTest, TheCopyDialogsOpenedFromTheButtonsMenuByKeyboardTakeKeysAtOnce) {
  Create();
  // Skinned as the program is: the skinned button clicks on the character of Return.
  ASSERT_NE(SkinProgramWindows(Form, SourceDir() + "/data/swskins/harbour.ssk"), nullptr);
  AddRows({{"IMG_0002.jpg", kAlbum, ""}});
  for (bool typedAhead : {true, false}) {
    SCOPED_TRACE(typedAhead ? "typed ahead" : "one after the other");
    Form->BitBtn4->SetFocus();
    Application()->ProcessMessages();
    bool destinationShown = false, tipsShown = false;
    WhenShown<TFormDaoChushezhi>([&](TFormDaoChushezhi* tips) {
      tipsShown = true;
      if (!typedAhead) Key(VK_RETURN);
      // Should the keys be lost, the dialog is closed after a while so that the test ends.
      auto watch = std::make_shared<std::function<void(int)>>();
      *watch = [&, tips, watch](int Left) {
        if (destinationShown || !tips->Visible()) return;
        if (Left == 0) {
          ADD_FAILURE() << "Tips took no key";
          tips->Close();
          return;
        }
        Later([watch, Left] { (*watch)(Left - 1); });
      };
      (*watch)(500);
    });
    WhenShown<TFormdaochuPATH>([&](TFormdaochuPATH* dest) {
      destinationShown = true;
      dest->Close();
    });
    Key(VK_SPACE);
    if (typedAhead) {
      Key(VK_DOWN);
      Key(VK_RETURN);
      Key(VK_RETURN);
    } else {
      Later([] {
        Key(VK_DOWN);
        Key(VK_RETURN);
      });
    }
    for (int i = 0; i < 2000 && !destinationShown; ++i) {
      WaitMessage();
      Application()->ProcessMessages();
    }
    EXPECT_TRUE(tipsShown);
    EXPECT_TRUE(destinationShown);
    EXPECT_EQ(ShownForm<TFormDaoChushezhi>(), nullptr);
    EXPECT_EQ(ShownForm<TFormdaochuPATH>(), nullptr);
  }
}

TEST_F(OutputTest, AnEmptyCatalogIsToldAndOpensNoDialog) {
  Create();
  TMessageBoxes boxes;
  Form->N4Click(nullptr);
  EXPECT_EQ(boxes.Texts, (std::vector<std::string>{"have no selected files!"}));
}

namespace {

// The cells of the first sheet of an .xlsx file as "A1=text" lines (shared strings resolved),
// "A1:t=s" for the cell type, "col3=17" for column widths, "bold:A1" for bold cells and
// "border:A2" for bordered cells, read by an independent reader (Python's zipfile and XML).
std::map<std::string, std::string> ReadSheet(const std::string& File, const std::string& Scratch) {
  const std::string script = Scratch + "/read.py";
  WriteFile(script, R"(import sys, zipfile, xml.etree.ElementTree as ET
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
z = zipfile.ZipFile(sys.argv[1])
shared = [''.join(t.text or '' for t in si.iter('{%s}t' % ns['m']))
          for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall('m:si', ns)] \
    if 'xl/sharedStrings.xml' in z.namelist() else []
styles = ET.fromstring(z.read('xl/styles.xml'))
fonts = styles.find('m:fonts', ns).findall('m:font', ns)
borders = styles.find('m:borders', ns).findall('m:border', ns)
xfs = styles.find('m:cellXfs', ns).findall('m:xf', ns)
sheet = ET.fromstring(z.read('xl/worksheets/sheet1.xml'))
out = open(sys.argv[2], 'w', encoding='utf-8')
for col in sheet.iter('{%s}col' % ns['m']):
    for c in range(int(col.get('min')), int(col.get('max')) + 1):
        out.write('col%d=%s\n' % (c, col.get('width')))
for c in sheet.iter('{%s}c' % ns['m']):
    r = c.get('r'); t = c.get('t', 'n'); v = c.find('m:v', ns)
    out.write('%s:t=%s\n' % (r, t))
    if v is not None:
        out.write('%s=%s\n' % (r, shared[int(v.text)] if t == 's' else v.text))
    xf = xfs[int(c.get('s', '0'))]
    font = fonts[int(xf.get('fontId', '0'))]
    if font.find('m:b', ns) is not None: out.write('bold:%s\n' % r)
    sz = font.find('m:sz', ns)
    if sz is not None: out.write('size:%s=%s\n' % (r, sz.get('val')))
    name = font.find('m:name', ns)
    if name is not None: out.write('font:%s=%s\n' % (r, name.get('val')))
    color = font.find('m:color', ns)
    if color is not None and color.get('rgb'): out.write('color:%s=%s\n' % (r, color.get('rgb')))
    if borders[int(xf.get('borderId', '0'))].find('m:left', ns).get('style'):
        out.write('border:%s\n' % r)
)");
  const std::string dump = Scratch + "/sheet.txt";
  const std::string cmd = PythonCommand() + " '" + script + "' '" + File + "' '" + dump + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::map<std::string, std::string> m;
  std::istringstream in(ReadFile(dump));
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    m[line.substr(0, eq)] = eq == std::string::npos ? "" : line.substr(eq + 1);
  }
  return m;
}

}  // namespace

TEST_F(OutputTest, RequirementsGoToARealWorkbookWithTheCustomerHeader) {
  // The user's documents folder, as the XDG user folders name it (the fixture's config folder).
  WriteFile(Root + "/config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + Root + "/My Documents\"\n");
  Create();
  AddRows({{"IMG_0003.jpg", kPrint, "Soft skin"}, {"IMG_0001.jpg", "", ""},
           {"IMG_0003.jpg", kAlbum, ""}});
  Form->Edit1->SetText("0012345");
  Form->Edit2->SetText("Lee");
  ClearShellRequests();
  {
    TMessageBoxes boxes;  // "is not open excel?": Yes
    Form->n32Click(nullptr);
    // Without a display no program opens the workbook: the user is told where it is.
    EXPECT_EQ(boxes.Texts,
              (std::vector<std::string>{"is not open excel?", "The requirements were written to the workbook\r\n" +
                                                                  Root + "/My Documents/Book1.xlsx"}));
  }
  const std::string file = LastSpreadsheetFile();
  ASSERT_EQ(file, Root + "/My Documents/Book1.xlsx");
  EXPECT_FALSE(LastSpreadsheetOpened());
  auto sheet = ReadSheet(file, Root);
  EXPECT_EQ(sheet["A1"], "Customer ID\xEF\xBC\x9A" "0012345");  // text: the zeros stay
  EXPECT_EQ(sheet["A1:t"], "s");
  EXPECT_EQ(sheet["B1"], "Customer Name\xEF\xBC\x9ALee");
  EXPECT_EQ(sheet["C1"], "Pickup date\xEF\xBC\x9A____________");
  EXPECT_EQ(sheet["font:A1"], "Tahoma");
  EXPECT_EQ(sheet["size:C1"], "9");
  EXPECT_TRUE(sheet.count("bold:A1") && sheet.count("bold:C2"));
  EXPECT_EQ(sheet["A2"], "File Name");
  EXPECT_EQ(sheet["B2"], "Production requirements");
  EXPECT_EQ(sheet["C2"], "Design requirements");
  EXPECT_EQ(sheet["color:B2"], "FFFF0000");
  // Rows in file-name order; a null leaves its cell empty.
  EXPECT_EQ(sheet["A3"], "IMG_0001.jpg");
  EXPECT_EQ(sheet.count("B3"), 0u);
  EXPECT_EQ(sheet["A4"], "IMG_0003.jpg");
  EXPECT_EQ(sheet["A5"], "IMG_0003.jpg");
  EXPECT_EQ(sheet["B4"] + "|" + sheet["B5"], kPrint + "|" + kAlbum);
  EXPECT_EQ(sheet["C4"], "Soft skin");
  EXPECT_EQ(sheet["size:A5"], "9");
  EXPECT_EQ(sheet.count("A6:t"), 0u);
  // Bordered A2:E5, nothing outside.
  EXPECT_TRUE(sheet.count("border:A2") && sheet.count("border:E5") && sheet.count("border:C4"));
  EXPECT_EQ(sheet.count("border:A1"), 0u);
  // The file stores a column width with the cell padding added: 17 as 17.71, 17.38 as 18.14.
  for (int c = 1; c <= 4; ++c)
    EXPECT_EQ(sheet["col" + std::to_string(c)].substr(0, 5), "17.71") << c;
  EXPECT_EQ(sheet.count("col5"), 0u);
  for (int c = 14; c <= 18; ++c)
    EXPECT_EQ(sheet["col" + std::to_string(c)].substr(0, 5), "18.14") << c;
  // The workbook is handed to the desktop's program.
  ASSERT_FALSE(ShellRequests().empty());
  EXPECT_EQ(ShellRequests().back().Target, file);
}

TEST_F(OutputTest, SayingNoOrHavingNoPlaceToWriteMakesNoWorkbook) {
  setenv("TMPDIR", Root.c_str(), 1);
  Create();
  AddRows({{"IMG_0001.jpg", "", ""}});
  const std::string before = LastSpreadsheetFile();
  {
    TMessageBoxes boxes('N');
    Form->EXCEL1Click(nullptr);
  }
  EXPECT_EQ(LastSpreadsheetFile(), before);
  // A folder that cannot be made: the message of a missing spreadsheet program.
  WriteFile(Root + "/blocked", "a file where the folder would go");
  SetSpreadsheetFolder(Root + "/blocked/sheets");
  {
    TMessageBoxes boxes;
    Form->EXCEL1Click(nullptr);
    EXPECT_EQ(boxes.Texts, (std::vector<std::string>{"is not open excel?",
                                                     "IS NOT install MS OFFICE Excel!"}));
  }
  SetSpreadsheetFolder("");
  EXPECT_EQ(LastSpreadsheetFile(), before);
}

TEST_F(OutputTest, AWorkbookTheDiskRefusesIsToldAndLeavesNoCutOffFile) {
  WriteFile(Root + "/config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + Root + "/My Documents\"\n");
  setenv("TMPDIR", Root.c_str(), 1);
  Create();
  AddRows({{"IMG_0001.jpg", kAlbum, "Retouch"}, {"IMG_0002.jpg", "", ""}});
  const std::string before = LastSpreadsheetFile();
  TMessageBoxes boxes;
  // The disk takes 1,000 bytes per file: far less than a workbook.
  {
    TFileSizeLimit limit(1000);
    ASSERT_TRUE(limit.Set());
    Form->EXCEL1Click(nullptr);
  }
  ASSERT_EQ(boxes.Texts.size(), 2u);
  EXPECT_EQ(boxes.Texts[0], "is not open excel?");
  EXPECT_EQ(boxes.Texts[1].rfind("The requirements could not be written to a workbook.", 0), 0u)
      << boxes.Texts[1];
  EXPECT_NE(boxes.Texts[1].find(Root + "/My Documents/Book1.xlsx"), std::string::npos)
      << boxes.Texts[1];
  // The cause as the system names it, not the workbook library's generic text.
  EXPECT_NE(boxes.Texts[1].find("File too large"), std::string::npos) << boxes.Texts[1];
  EXPECT_EQ(boxes.Texts[1].find("ZIP_ERRNO"), std::string::npos) << boxes.Texts[1];
  EXPECT_EQ(LastSpreadsheetFile(), before);
  // No cut-off workbook is left to pass for the export.
  EXPECT_FALSE(FileExists(Root + "/My Documents/Book1.xlsx"));
  // The next export, with room on the disk, is written and told as before.
  boxes.Texts.clear();
  Form->EXCEL1Click(nullptr);
  ASSERT_EQ(boxes.Texts.size(), 2u);
  EXPECT_EQ(boxes.Texts[1], "The requirements were written to the workbook\r\n" + Root +
                                "/My Documents/Book1.xlsx");
}
