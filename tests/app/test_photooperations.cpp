// The main window's photo operations against the input that reaches the window while they run.
// Every operation that changes photos or works through a list of them (rotation both ways,
// rename, crop, append and delete of requirements, copy-out, print, spreadsheet export) is
// crossed with every input the window offers: its menu items (and their shortcuts), buttons,
// double clicks and hot keys, taken from the window itself so that a new one is covered, a
// folder chosen in the tree, a click on another photo and closing the window. The input comes in
// where the operation lets messages run: between two photos of a rotation or copy (the
// operation's own yield point drives it, not the clock), else at the first message its dialog,
// progress or question takes. Afterwards the photos are told apart by what they show: exactly
// the photos chosen when the operation began have changed, as the operation changes them, the
// catalog's rows are as the operation leaves them and name the files there, and the output
// (copies, staged sheet, workbook) holds the photos that were chosen. The table runs as three
// suites (turns, dialogs, outputs); the reported route (Ctrl+L during a rotation of photos of
// 24 megapixels among small ones) is a case of its own.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/catalog.h"
#include "app/copyout.h"
#include "app/formcrop.h"
#include "app/formdayin2.h"
#include "app/formutil.h"
#include "app/maincontrols.h"
#include "app/printstaging.h"
#include "app/programfiles.h"
#include "app/renamedialog.h"
#include "app/requirementdialogs.h"
#include "app/seemain.h"
#include "apptest.h"
#include "controls/shellcontrols.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"
#include "imaging/views/iemview.h"
#include "imaging/views/imageryview.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/msgwnd.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/ole2.h"
#include "platform/win/shlobj.h"
#include "platform/win/spreadsheet.h"
#include "report/core/rptclass.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/output/rptpreview.h"

using namespace apptest;

namespace {

// A file from elsewhere dragged over a folder tree's selected node and dropped there, Ctrl held,
// as the desktop drops it.
void DropFileOnSelectedNode(TNavShellTree* Tree, const std::string& File) {
  const RECT r = Tree->Selected()->DisplayRect(true);
  const POINT p = Tree->ClientToScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  IDataObject* data = CreateFileDataObject({File});
  const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  DWORD e = all;
  Tree->DragEnter(data, 0, p, &e);
  e = all;
  Tree->DragOver(MK_CONTROL, p, &e);
  e = all;
  Tree->Drop(data, MK_CONTROL, p, &e);
  data->Release();
}

// ---- photos told apart by what they show ----

// Photo Id's colour: one of 216 far apart, which survives JPEG, a turn and a cut.
TIERGBPixel OpsColour(int Id) {
  auto level = [](int V) { return static_cast<uint8_t>(20 + 43 * V); };
  return TIERGBPixel{level(Id % 6), level(Id / 6 % 6), level(Id / 36 % 6)};
}

// A W x H photo in Id's colour with a white mark over its top left quarter (so that a turn
// shows which way it went). Large photos are written fast, at a low quality.
void OpsWritePhoto(const std::string& Path, int Id, int W, int H) {
  TIEBitmap b;
  b.Allocate(W, H, ie24RGB);
  const TIERGBPixel colour = OpsColour(Id);
  const TIERGBPixel white{255, 255, 255};
  for (int y = 0; y < H; ++y) {
    auto* row = static_cast<TIERGBPixel*>(b.GetScanline(y));
    for (int x = 0; x < W; ++x) row[x] = x < W / 4 && y < H / 4 ? white : colour;
  }
  TImageryIO io(nullptr);
  io.AttachBitmap(&b);
  io.Params->JPEG_Quality = W * H > 1000000 ? 60 : 92;
  io.SaveToFileJpeg(Path);
}

// What a photo file shows: the photo (-1 when none), its size and the corner its white mark
// lies in (0 top left, 1 top right, 2 bottom right, 3 bottom left, -1 none).
struct TOpsShown {
  int Id = -1, Width = 0, Height = 0, Mark = -1;
};

TOpsShown OpsShown(const std::string& Path) {
  TIEBitmap b;
  TImageryIO io(nullptr);
  io.AttachBitmap(&b);
  io.LoadFromFile(Path);
  TOpsShown s;
  if (b.IsEmpty()) return s;
  b.SetPixelFormat(ie24RGB);
  s.Width = b.Width();
  s.Height = b.Height();
  auto at = [&b](int X, int Y) { return static_cast<TIERGBPixel*>(b.GetScanline(Y))[X]; };
  const TIERGBPixel c = at(s.Width / 2, s.Height / 2);
  for (int id = 0; id < 216; ++id) {
    const TIERGBPixel want = OpsColour(id);
    if (std::abs(want.r - c.r) < 12 && std::abs(want.g - c.g) < 12 && std::abs(want.b - c.b) < 12)
      s.Id = id;
  }
  const int inX = std::max(1, s.Width / 16), inY = std::max(1, s.Height / 16);
  const int xs[4] = {inX, s.Width - 1 - inX, s.Width - 1 - inX, inX};
  const int ys[4] = {inY, inY, s.Height - 1 - inY, s.Height - 1 - inY};
  for (int k = 0; k < 4; ++k) {
    const TIERGBPixel p = at(xs[k], ys[k]);
    if (p.r > 240 && p.g > 240 && p.b > 240) s.Mark = s.Mark < 0 ? k : 9;  // 9: more than one
  }
  return s;
}

// ---- input brought in through the message queue ----

// A hidden window that runs what is posted to it when the message loop running at that moment
// takes the message: in the middle of an operation, at its next point that lets messages run.
class TOpsQueuedInput {
public:
  TOpsQueuedInput() {
    FWnd = AllocateHWnd([this](TMessage& M) {
      if (M.Msg != kRun) {
        M.Result = DefWindowProc(FWnd, M.Msg, M.WParam, M.LParam);
        return;
      }
      if (FPending.empty()) return;
      std::function<void()> f = std::move(FPending.front());
      FPending.erase(FPending.begin());
      f();
    });
  }
  ~TOpsQueuedInput() { DeallocateHWnd(FWnd); }
  void Post(std::function<void()> F) {
    FPending.push_back(std::move(F));
    PostMessage(FWnd, kRun, 0, 0);
  }

private:
  static constexpr UINT kRun = WM_APP + 0x51;
  HWND FWnd = nullptr;
  std::vector<std::function<void()>> FPending;
};

// Presses a key with its modifiers (MOD_* bits) through the display's input.
void OpsPressKey(unsigned Modifiers, unsigned Vk) {
  const std::pair<unsigned, UINT> mods[] = {
      {MOD_CONTROL, VK_CONTROL}, {MOD_SHIFT, VK_SHIFT}, {MOD_ALT, VK_MENU}};
  for (const auto& [bit, vk] : mods)
    if (Modifiers & bit) InjectKey(vk, true);
  InjectKey(Vk, true);
  InjectKey(Vk, false);
  for (const auto& [bit, vk] : mods)
    if (Modifiers & bit) InjectKey(vk, false);
}

// ---- the folder tree's own shell actions ----

// A row of the shell's context menu for a node of the tree: its verb and its caption, read from
// the shell as the tree makes its menu.
struct TOpsMenuRow {
  std::string Verb, Caption;
  // The letter that picks the row in the open menu ("&Delete": D).
  UINT Accelerator() const {
    const size_t amp = Caption.find('&');
    return amp == std::string::npos || amp + 1 >= Caption.size()
               ? 0
               : static_cast<UINT>(std::toupper(static_cast<unsigned char>(Caption[amp + 1])));
  }
};

std::vector<TOpsMenuRow> OpsShellMenuRows(TNavShellTree* T, TTreeNode* N) {
  std::vector<TOpsMenuRow> rows;
  TNavShellTreeItem* d = TNavShellTree::ItemOf(N);
  if (!d) return rows;
  T->Browser()->SetItemFullPidl(d->AbsolutePidl);
  IShellFolder* folder = T->Browser()->ShellFolder();
  LPCITEMIDLIST one[1] = {T->Browser()->Item()};
  IContextMenu* cm = nullptr;
  if (!folder || Failed(folder->GetUIObjectOf(nullptr, 1, one, IID_IContextMenu, nullptr,
                                              reinterpret_cast<void**>(&cm))) || !cm)
    return rows;
  HMENU menu = CreatePopupMenu();
  cm->QueryContextMenu(menu, 0, 1, 255, CMF_EXPLORE | CMF_CANRENAME);
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char caption[256] = "";
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE;
    mii.dwTypeData = caption;
    mii.cch = sizeof caption;
    if (!GetMenuItemInfo(menu, static_cast<UINT>(i), TRUE, &mii) || (mii.fType & MFT_SEPARATOR)) continue;
    char verb[261] = "";
    cm->GetCommandString(mii.wID - 1, GCS_VERBA, nullptr, verb, sizeof verb);
    rows.push_back({verb, caption});
  }
  DestroyMenu(menu);
  cm->Release();
  return rows;
}

// Runs Action; a menu that opens meanwhile has row Row picked (Escape when 0). True when a menu
// opened.
bool OpsWithMenu(UINT Row, const std::function<void()>& Action) {
  bool shown = false;
  TTimer watch(nullptr);
  watch.SetInterval(1);
  watch.SetOnTimer([&](TObject*) {
    if (shown || !FindWindow("#32768", nullptr)) return;
    shown = true;
    Key(Row ? Row : VK_ESCAPE);
  });
  Action();
  Application()->ProcessMessages();
  return shown;
}

// An in-place rename the tree began is given a new name.
void OpsFinishTreeEdit(TNavShellTree* T) {
  Application()->ProcessMessages();
  if (!T->IsEditing()) return;
  InjectText("renamed");
  Key(VK_RETURN);
  Application()->ProcessMessages();
}

// ---- the catalog ----

struct TOpsRow {
  int Id = 0;
  std::string Name, Requirement, Type;
  bool operator<(const TOpsRow& O) const {
    return std::tie(Name, Requirement, Type, Id) < std::tie(O.Name, O.Requirement, O.Type, O.Id);
  }
  bool operator==(const TOpsRow& O) const {
    return Id == O.Id && Name == O.Name && Requirement == O.Requirement && Type == O.Type;
  }
};

std::ostream& operator<<(std::ostream& Out, const TOpsRow& R) {
  return Out << "{" << R.Id << " " << R.Name << " \"" << R.Requirement << "\" " << R.Type << "}";
}

std::vector<TOpsRow> OpsRows(const std::string& Catalog) {
  TADOConnection c;
  c.SetLoginPrompt(false);
  c.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + Catalog);
  c.Open();
  TADOQuery q;
  q.SetConnection(&c);
  q.SetSQLText("select * from pic order by id");
  q.Open();
  std::vector<TOpsRow> rows;
  for (; !q.Eof(); q.Next())
    rows.push_back({q.FieldByName("id")->AsInteger(), q.FieldByName("fname")->AsString(),
                    q.FieldByName("yongtu")->AsString(), q.FieldByName("dalei")->AsString()});
  return rows;
}

// The rows of photo Id in a shoot: none, a bare pick, one requirement or two.
std::vector<std::pair<std::string, std::string>> OpsRowsOf(int Id) {
  const std::string n = std::to_string(Id);
  switch (Id % 4) {
    case 0: return {};
    case 1: return {{"", ""}};
    case 2: return {{"Album", "Album  [Quantity]2  [Size]8x10 " + n}};
    default:
      return {{"Album", "Album  [Quantity]1  [Size]5x7 " + n},
              {"Print", "Print  [Quantity]3  [Size]4x6 " + n}};
  }
}

// ---- the operations ----

enum class TOpsKind { RotateClockwise, RotateCounterClockwise, Rename, Crop, Append, Delete, Copy, Print,
                 Spreadsheet };

struct TOpsOperation {
  TOpsKind Op;
  const char* Name;
  bool One;            // the user chooses one photo (else a run of photos, Shift+click)
  bool BetweenPhotos;  // the input comes in between two photos (else at the first loop)
};

const TOpsOperation kOpsOperations[] = {
    {TOpsKind::RotateClockwise, "rotate clockwise", false, true},
    {TOpsKind::RotateCounterClockwise, "rotate counter-clockwise", false, true},
    {TOpsKind::Rename, "rename", false, false},
    {TOpsKind::Crop, "crop", false, false},
    {TOpsKind::Append, "append a requirement", false, false},
    {TOpsKind::Delete, "delete a requirement", true, false},
    {TOpsKind::Copy, "copy out", false, true},
    {TOpsKind::Print, "print", false, false},
    {TOpsKind::Spreadsheet, "spreadsheet export", false, false},
};

// An input that can reach the window: what it is, and how it is given.
struct TOpsInput {
  std::string Name;
  std::function<void()> Send;
  bool Closes = false;
};

class PhotoOperations : public AppFolder {
protected:
  void SetUp() override {
    AppFolder::SetUp();
    Install({"dayin.dll", "rose.rp3"});
    WriteFile(Root + "/config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + Root + "/documents\"\n");
    // The hot key Ctrl+L of the settings (the random reordering).
    SetSwitch("dir1path", "dir1", true);
  }
  void TearDown() override {
    SetPhotoOperationYieldHook(nullptr);
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
    for (TForm* w : PrintWindows()) delete w;
    delete Form;
    Application()->ProcessMessages();
    DestroyAllThreadWindows();
    AppFolder::TearDown();
  }

  // A shoot "80013578-John" under Parent of Count photos IMG_0001.jpg ... (photo k shows Id k),
  // the photos of Large at 6000 x 4000 and the others 64 x 48, with their catalog rows.
  std::string MakeShoot(const std::string& Parent, int Count, const std::set<int>& Large = {}) {
    const std::string folder = Parent + "/80013578-John";
    std::filesystem::create_directories(folder);
    for (int k = 0; k < Count; ++k) {
      const bool large = Large.count(k) > 0;
      OpsWritePhoto(folder + "/" + Numbered(Count)[static_cast<size_t>(k)], k, large ? 6000 : 64,
                    large ? 4000 : 48);
    }
    PrepareCatalog(folder, Prog);
    WriteRows(folder, Count);
    return folder;
  }
  // The catalog rows of the shoot's photos (OpsRowsOf), in place of what the catalog holds.
  void WriteRows(const std::string& Folder, int Count) {
    auto c = Open(Folder + "/ImageTag.dll");
    c->Execute("begin");
    c->Execute("delete from pic");
    for (int k = 0; k < Count; ++k)
      for (const auto& [type, text] : OpsRowsOf(k)) {
        const std::string name = Numbered(Count)[static_cast<size_t>(k)];
        c->Execute(type.empty() ? "insert into pic (fname) values ('" + name + "')"
                                : "insert into pic (fname, dalei, yongtu) values ('" + name + "', '" +
                                      type + "', '" + text + "')");
      }
    c->Execute("commit");
  }
  void CreateWindow() {
    Form = new TFormSeeMain(nullptr);
    Form->SetCommandLine({});
    Form->FinishCreate();
    // Smaller than the screen it is made for: every photo of a shoot still shows, and the many
    // paints of the table cost less.
    Form->SetBounds(0, 0, 1000, 700);
    Form->Show();
    Application()->ProcessMessages();
  }
  void OpenFolder(const std::string& Folder) {
    TreeSetSelectedFolder(Form->dir1, Folder);
    Application()->ProcessMessages();
  }
  TImageryMView* Grid() const { return static_cast<TImageryMView*>(Form->ImageryMView1); }
  // A click on the photo at display position Index, with Shift held when asked.
  void ClickPhoto(int Index, bool Shift = false) {
    const int x = Grid()->GetImageX(Index) + GridThumbWidth(Form->ImageryMView1) / 2;
    const int y = Grid()->GetImageY(Index) + GridThumbHeight(Form->ImageryMView1) / 2;
    ResetInputState();  // a click, never the second of a double click
    if (Shift) InjectKey(VK_SHIFT, true);
    ClickAt(Form->ImageryMView1, x, y);
    if (Shift) InjectKey(VK_SHIFT, false);
    Application()->ProcessMessages();
  }
  static std::vector<TFormdayin2*> PrintWindows() {
    std::vector<TFormdayin2*> out;
    for (int i = 0; i < Screen()->FormCount(); ++i)
      if (auto* f = dynamic_cast<TFormdayin2*>(Screen()->Forms(i))) out.push_back(f);
    return out;
  }

  // Every input the window offers, read from the window now.
  std::vector<TOpsInput> Inputs(const std::string& OtherFolder) {
    std::vector<TOpsInput> in;
    for (int i = 0; i < Form->ComponentCount(); ++i) {
      TComponent* c = Form->Components(i);
      if (auto* item = dynamic_cast<TMenuItem*>(c)) {
        if (item->OnClick)
          in.push_back({"menu item " + item->Name() + " \"" + item->Caption() + "\"", [item] {
                          // As when the menu offers it: enabled.
                          const bool enabled = item->Enabled();
                          item->SetEnabled(true);
                          item->Click();
                          item->SetEnabled(enabled);
                        }});
        if (item->ShortCut() != 0) {
          in.push_back({"the shortcut of menu item " + item->Name(), [item] {
                          WORD key = 0;
                          TShiftState shift;
                          ShortCutToKey(item->ShortCut(), key, shift);
                          unsigned modifiers = 0;
                          if (shift.Contains(ssCtrl)) modifiers |= MOD_CONTROL;
                          if (shift.Contains(ssShift)) modifiers |= MOD_SHIFT;
                          if (shift.Contains(ssAlt)) modifiers |= MOD_ALT;
                          OpsPressKey(modifiers, key);
                        }});
        }
      } else if (auto* control = dynamic_cast<TControl*>(c)) {
        if (control->OnClick)
          in.push_back({"a click on " + control->Name(), [control] { control->OnClick(control); }});
        if (control->OnDblClick)
          in.push_back({"a double click on " + control->Name(),
                        [control] { control->OnDblClick(control); }});
      }
    }
    for (const TFormSeeMain::THotKey& k : Form->HotKeys())
      in.push_back({"hot key " + std::to_string(k.Modifiers) + "+" + std::to_string(k.Key),
                    [k] { OpsPressKey(k.Modifiers, k.Key); }});
    in.push_back({"a click on another folder",
                  [this, OtherFolder] { TreeSetSelectedFolder(Form->dir1, OtherFolder); }});
    // The tree's own shell actions on the shoot folder's node: each verb of its menu in turn (the
    // rows the shell offers for the node, read when the input comes, so that a new verb is
    // covered; a photo from elsewhere is on the clipboard, so Paste is offered), its verb keys,
    // the node dragged onto another folder's node, and a photo from elsewhere dropped on it.
    auto* tree = dynamic_cast<TNavShellTree*>(Form->dir1);
    in.push_back({"each verb of the tree's menu on the shoot", [this, tree] {
                    SetClipboardFiles({FOutsidePhoto}, DROPEFFECT_COPY);
                    const std::vector<TOpsMenuRow> rows = OpsShellMenuRows(tree, tree->Selected());
                    EXPECT_GE(rows.size(), 5u) << "the tree's menu offers no verbs";
                    for (const TOpsMenuRow& r : rows) {
                      if (OpsWithMenu(r.Accelerator(), [tree] {
                            tree->Perform(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree->Handle()), -1);
                          }))
                        FOpened.push_back("the tree's menu, whose " + r.Verb + " was chosen,");
                      OpsFinishTreeEdit(tree);
                    }
                  }});
    in.push_back({"the tree's verb keys on the shoot", [this, tree] {
                    SetClipboardFiles({FOutsidePhoto}, DROPEFFECT_COPY);
                    const std::pair<WORD, TShiftState> keys[] = {
                        {VK_DELETE, {}},          {VK_F2, {}},          {'V', {ssCtrl}}, {'X', {ssCtrl}},
                        {'C', {ssCtrl}},          {VK_RETURN, {ssAlt}}, {VK_F10, {ssShift}}};
                    for (auto [key, shift] : keys) {
                      if (OpsWithMenu('D', [tree, key = key, shift = shift] {
                            WORD k = key;
                            tree->KeyDown(k, shift);
                          }))
                        FOpened.push_back("the tree's menu");
                      OpsFinishTreeEdit(tree);
                    }
                  }});
    in.push_back({"a drag of the shoot's node onto another folder's node", [this, tree] {
                    TTreeNode* from = tree->Selected();
                    TTreeNode* to = nullptr;
                    for (TTreeNode* n = tree->Items()->GetFirstNode(); n; n = n->GetNext())
                      if (TNavShellTree::ItemOf(n) && tree->NodePath(n) == Root + "/other") to = n;
                    ASSERT_NE(from, nullptr);
                    ASSERT_NE(to, nullptr) << "no node of " << Root << "/other";
                    auto at = [tree](TTreeNode* N) {
                      const RECT r = N->DisplayRect(true);
                      return tree->ClientToScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
                    };
                    const POINT a = at(from), b = at(to);
                    ResetInputState();
                    InjectMouseButton(a.x, a.y, 0, true);
                    InjectMouseMove(a.x + 12, a.y + 2);
                    InjectMouseMove(b.x, b.y);
                    InjectMouseMove(b.x + 1, b.y);
                    InjectMouseButton(b.x + 1, b.y, 0, false);
                    Application()->ProcessMessages();
                  }});
    in.push_back({"a photo from elsewhere dropped on the shoot's node", [this, tree] {
                    DropFileOnSelectedNode(tree, FOutsidePhoto);
                  }});
    in.push_back({"a click on another photo", [this] {
                    const int x = Grid()->GetImageX(kOtherPhoto) + 20, y = Grid()->GetImageY(kOtherPhoto) + 20;
                    ResetInputState();
                    ClickAt(Form->ImageryMView1, x, y);
                    Grid()->SetSelectedImage(kOtherPhoto);  // as the click reaching the grid would
                  }});
    in.push_back({"closing the window", [this] { Form->Close(); }, true});
    return in;
  }

  // Runs Operation on the photos the user chose in the window's folder and brings In in at its
  // Yield-th point between photos (or at the first message loop after it began).
  void Run(const TOpsOperation& Operation, const TOpsInput& In, int Yield) {
    TOpsQueuedInput queue;
    FDelivered = false;
    FDuringOperation = false;
    FOpened.clear();
    auto deliver = [this, &In] {
      FDelivered = true;
      FDuringOperation = Form->PhotoOperationRunning();
      TCustomForm* active = Screen()->ActiveForm();
      FInInput = true;
      FActiveBefore = active;
      In.Send();
      FInInput = false;
    };
    int yields = 0;
    if (Operation.BetweenPhotos) {
      SetPhotoOperationYieldHook([&] {
        if (++yields == Yield) queue.Post(deliver);
      });
    } else {
      queue.Post(deliver);
    }
    // Windows an input opened in the middle of the operation are noted and closed.
    TTimer watch(nullptr);
    watch.SetInterval(1);
    int inInput = 0;
    watch.SetOnTimer([this, &inInput](TObject*) {
      inInput = FInInput ? inInput + 1 : 0;
      TCustomForm* f = Screen()->ActiveForm();
      if (inInput > 200) {
        // Still in the input after many ticks without a window of its own: a menu it opened
        // waits for a choice.
        FOpened.push_back("a menu");
        Key(VK_ESCAPE);
        inInput = 0;
      }
      if (!FInInput || !f || f == FActiveBefore || f->ClassName() == std::string("TForm")) return;
      FOpened.push_back(f->ClassName());
      f->Close();
    });
    switch (Operation.Op) {
      case TOpsKind::RotateClockwise: Form->N11->Click(); break;
      case TOpsKind::RotateCounterClockwise: Form->N12->Click(); break;
      case TOpsKind::Rename:
        WhenActive<TFormRename>([](TFormRename* Dialog) {
          Dialog->Button1Click(nullptr);  // numbered: 1.jpg, 2.jpg, ...
        });
        Form->N28->Click();
        break;
      case TOpsKind::Crop:
        WhenActive<TFormcutimage>([](TFormcutimage* Crop) {
          Crop->cen1->SelectionBase = iesbBitmap;
          Crop->cen1->SelectRect(4, 4, 4 + kCropWidth, 4 + kCropHeight, 0);
          Crop->cen1->SelectionBase = iesbClientArea;
          Crop->ImageryView1DblClick(Crop->cen1);
          Crop->Button2Click(Crop->Button2);  // "Tip:Do you save ?": yes
        });
        Form->N23->Click();
        break;
      case TOpsKind::Append:
        WhenActive<TFormbeizhu2>([](TFormbeizhu2* Dialog) {
          Dialog->ComboBox1->SetText(kAppendedType);
          Dialog->Button1Click(nullptr);
        });
        Form->N7->SetEnabled(true);
        Form->N7->Click();
        break;
      case TOpsKind::Delete:
        WhenActive<TFormbeizhu3>([](TFormbeizhu3* Dialog) {
          Dialog->Button3Click(nullptr);  // "Do you want to delete this memo?": yes
        });
        Form->N10->SetEnabled(true);
        Form->N10->Click();
        break;
      case TOpsKind::Copy: {
        const std::string out = FOutput;
        WhenActive<TFormDaoChushezhi>([out](TFormDaoChushezhi* Tips) {
          WhenActive<TFormdaochuPATH>([out](TFormdaochuPATH* Dialog) {
            Dialog->Edit1->SetText(out);
            Dialog->Button2Click(nullptr);
            Dialog->Close();
          });
          Tips->BitBtn1Click(nullptr);
        });
        Form->N31->Click();
        break;
      }
      case TOpsKind::Print: Form->BitBtn3->OnClick(Form->BitBtn3); break;
      case TOpsKind::Spreadsheet: Form->n32->Click(); break;
    }
    SetPhotoOperationYieldHook(nullptr);
  }

  // The state of the shoot before an operation: every photo's name and bytes by what it shows,
  // the catalog's rows, and the photos chosen (names in selection order).
  struct TBefore {
    std::map<int, std::string> NameOf, BytesOf;
    std::vector<TOpsRow> Rows;
    std::vector<std::string> Chosen;
  };
  static TBefore ReadBefore(const std::string& Shoot, int Count) {
    TBefore b;
    for (int k = 0; k < Count; ++k) {
      const std::string n = Numbered(Count)[static_cast<size_t>(k)];  // photo k shows Id k
      b.NameOf[k] = n;
      b.BytesOf[k] = ReadFile(Shoot + "/" + n);
    }
    b.Rows = OpsRows(Shoot + "/ImageTag.dll");
    return b;
  }
  static int IdOf(const TBefore& B, const std::string& Name) {
    for (const auto& [id, n] : B.NameOf)
      if (n == Name) return id;
    return -1;
  }

  // Checks the shoot, the catalog and the output after Operation ran on B.Chosen.
  void ExpectOutcome(const TOpsOperation& Operation, const std::string& Shoot, const TBefore& B,
                     const std::vector<std::string>& Boxes) {
    // The photos by what they show.
    std::set<int> chosen;
    for (const std::string& n : B.Chosen) chosen.insert(IdOf(B, n));
    std::map<int, std::string> nameOf;
    for (const auto& e : std::filesystem::directory_iterator(Shoot)) {
      const std::string n = e.path().filename().string();
      if (n == "ImageTag.dll") continue;
      const TOpsShown s = OpsShown(e.path().string());
      EXPECT_TRUE(B.NameOf.count(s.Id)) << n << " shows no photo of the shoot";
      EXPECT_TRUE(nameOf.emplace(s.Id, n).second) << n << " shows photo " << s.Id << " again";
      const bool changed = ReadFile(e.path().string()) != B.BytesOf.at(s.Id);
      const bool isChosen = chosen.count(s.Id) > 0;
      const bool first = !B.Chosen.empty() && B.Chosen.front() == B.NameOf.at(s.Id);
      switch (Operation.Op) {
        case TOpsKind::RotateClockwise:
        case TOpsKind::RotateCounterClockwise:
          if (isChosen) {
            EXPECT_EQ(s.Width, 48) << n << " was chosen and is not turned";
            EXPECT_EQ(s.Mark, Operation.Op == TOpsKind::RotateClockwise ? 1 : 3) << n;
          } else {
            EXPECT_FALSE(changed) << n << " was not chosen and changed";
          }
          break;
        case TOpsKind::Crop:
          if (first) {
            EXPECT_TRUE(s.Width >= kCropWidth && s.Width <= kCropWidth + 1 && s.Height <= kCropHeight + 1)
                << n << " was chosen and is not cut (" << s.Width << " x " << s.Height << ")";
          } else {
            EXPECT_FALSE(changed) << n << " was not chosen and changed";
          }
          break;
        default: EXPECT_FALSE(changed) << n << " changed"; break;
      }
    }
    EXPECT_EQ(nameOf.size(), B.NameOf.size()) << "a photo is gone";
    // The names: a rename gives the chosen photos 1.jpg, 2.jpg, ... in selection order.
    std::map<std::string, std::string> renamed;
    if (Operation.Op == TOpsKind::Rename)
      for (size_t k = 0; k < B.Chosen.size(); ++k) renamed[B.Chosen[k]] = std::to_string(k + 1) + ".jpg";
    for (const auto& [id, name] : B.NameOf) {
      const std::string want = renamed.count(name) ? renamed[name] : name;
      EXPECT_EQ(nameOf[id], want) << "photo " << id;
    }
    // The catalog: as the operation leaves it, every row naming a file of the folder.
    std::vector<TOpsRow> rows = OpsRows(Shoot + "/ImageTag.dll"), want = B.Rows;
    for (TOpsRow& r : want)
      if (renamed.count(r.Name)) r.Name = renamed[r.Name];
    if (Operation.Op == TOpsKind::Append) {
      // The chosen photos get the requirement: a bare pick becomes it, else a row is added.
      int newest = 0;
      for (const TOpsRow& r : want) newest = std::max(newest, r.Id);
      for (const std::string& name : B.Chosen) {
        const TOpsRow added{0, name, std::string(kAppendedType) + "  [Quantity]  [Size]", kAppendedType};
        auto bare = std::find_if(want.begin(), want.end(),
                                 [&](const TOpsRow& R) { return R.Name == name && R.Requirement.empty(); });
        if (bare != want.end())
          *bare = {bare->Id, name, added.Requirement, added.Type};
        else
          want.push_back(added);
      }
      for (TOpsRow& r : rows)
        if (r.Id > newest) r.Id = 0;  // a row added: its key is the database's choice
      std::sort(rows.begin(), rows.end());
      std::sort(want.begin(), want.end());
    }
    if (Operation.Op == TOpsKind::Delete) {
      // The first row of the chosen photo is gone, and nothing else.
      auto gone = std::find_if(want.begin(), want.end(),
                               [&](const TOpsRow& R) { return R.Name == B.Chosen.front(); });
      ASSERT_NE(gone, want.end());
      want.erase(gone);
    }
    EXPECT_EQ(rows, want);
    for (const TOpsRow& r : rows)
      EXPECT_TRUE(std::filesystem::exists(Shoot + "/" + r.Name)) << "a row of " << r.Name << ", which is not there";

    // What the user was asked and told: only the operation's own questions.
    const std::map<TOpsKind, std::vector<std::string>> asked = {
        {TOpsKind::Crop, {"Tip:Do you save ?"}},
        {TOpsKind::Delete, {"Do you want to delete this memo?"}},
        {TOpsKind::Spreadsheet, {"is not open excel?", "The requirements were written to the workbook"}}};
    for (const std::string& t : Boxes) {
      bool expected = false;
      if (asked.count(Operation.Op))
        for (const std::string& a : asked.at(Operation.Op)) expected = expected || t.rfind(a, 0) == 0;
      EXPECT_TRUE(expected) << "told: " << t;
    }

    // The photos the output holds: the picked photos of the folder when the operation began.
    std::multiset<int> picked;
    for (const TOpsRow& r : B.Rows) picked.insert(IdOf(B, r.Name));
    if (Operation.Op == TOpsKind::Copy) {
      std::multiset<int> copied;
      for (const auto& e : std::filesystem::recursive_directory_iterator(FOutput)) {
        if (!e.is_regular_file() || e.path().extension() != ".jpg") continue;
        const TOpsShown s = OpsShown(e.path().string());
        copied.insert(s.Id);
        EXPECT_TRUE(B.BytesOf.count(s.Id) && ReadFile(e.path().string()) == B.BytesOf.at(s.Id))
            << e.path() << " is no copy of the photo it shows";
      }
      EXPECT_EQ(copied, picked) << "the copies are not those of the photos picked";
    }
    if (Operation.Op == TOpsKind::Print) {
      const std::vector<TFormdayin2*> windows = PrintWindows();
      ASSERT_EQ(windows.size(), 1u);
      std::multiset<int> staged;
      auto c = Open(WritableFile(kStagingDbFileName));
      TADOQuery q;
      q.SetConnection(c.get());
      q.SetSQLText("select * from pic order by id");
      q.Open();
      for (; !q.Eof(); q.Next()) {
        TStringStream data(q.FieldByName("logo")->AsString());
        TIEBitmap b;
        TImageryIO io(nullptr);
        io.AttachBitmap(&b);
        io.LoadFromStreamJpeg(&data);
        const std::string name = q.FieldByName("fname")->AsString();
        EXPECT_EQ(b.IsEmpty() ? -2 : OpsShownColour(b), IdOf(B, name)) << "the staged thumbnail of " << name;
        staged.insert(IdOf(B, name));
      }
      EXPECT_EQ(staged, picked) << "the sheet is not that of the photos picked";
      // The sheet is the customer's of the folder, on every page.
      auto* pages = static_cast<TrptPreviewPages*>(windows[0]->fr1->PreviewPages());
      int customer = 0;
      for (int p = 0; p < windows[0]->rptP1->GetPageCount(); ++p)
        for (TrptComponent* o : pages->PageAt(p)->Objects)
          if (auto* m = dynamic_cast<TrptCustomMemoView*>(o)) {
            const std::string t = Trim(m->Text());
            if (t.rfind("Customer Name:", 0) == 0) {
              EXPECT_EQ(t, "Customer Name:John");
              ++customer;
            }
          }
      EXPECT_GT(customer, 0);
      delete windows[0];
    }
    if (Operation.Op == TOpsKind::Spreadsheet) {
      const std::string file = LastSpreadsheetFile();
      ASSERT_FALSE(file.empty());
      std::set<std::string> listed, want;
      bool header = false;
      for (const std::string& s : SheetStrings(file)) {
        if (s.size() > 4 && s.compare(s.size() - 4, 4, ".jpg") == 0) listed.insert(s);
        header = header || s == "Customer Name\xEF\xBC\x9AJohn";
      }
      for (const TOpsRow& r : B.Rows) want.insert(r.Name);
      EXPECT_EQ(listed, want) << "the workbook does not list the rows of the folder";
      EXPECT_TRUE(header) << "the workbook is not the customer's of the folder";
    }
  }

  // The colour of the middle of a picture as a photo's Id (-1 when none).
  static int OpsShownColour(TIEBitmap& B) {
    B.SetPixelFormat(ie24RGB);
    const TIERGBPixel c = static_cast<TIERGBPixel*>(B.GetScanline(B.Height() / 2))[B.Width() / 2];
    for (int id = 0; id < 216; ++id) {
      const TIERGBPixel want = OpsColour(id);
      if (std::abs(want.r - c.r) < 16 && std::abs(want.g - c.g) < 16 && std::abs(want.b - c.b) < 16)
        return id;
    }
    return -1;
  }

  // The texts of a workbook's cells (its shared strings and the inline strings of its first
  // sheet), read by an independent reader (unzip).
  std::vector<std::string> SheetStrings(const std::string& File) {
    const std::string dump = Root + "/strings.xml";
    const std::string cmd = "unzip -p '" + File + "' xl/sharedStrings.xml xl/worksheets/sheet1.xml > '" +
                            dump + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string xml = ReadFile(dump);
    std::vector<std::string> out;
    for (size_t at = xml.find("<t"); at != std::string::npos; at = xml.find("<t", at + 1)) {
      if (at + 2 >= xml.size() || (xml[at + 2] != '>' && xml[at + 2] != ' ')) continue;
      const size_t begin = xml.find('>', at) + 1, end = xml.find("</t>", begin);
      if (end == std::string::npos) break;
      out.push_back(xml.substr(begin, end - begin));
    }
    return out;
  }

  // Every operation of Kinds crossed with every input of the window (see the cases below).
  void RunTable(const std::vector<TOpsKind>& Kinds, uint32_t Seed) {
    const std::string shoot = MakeShoot(Root + "/shoots", kPhotos);
    std::map<std::string, std::string> pristine;
    for (const std::string& n : Numbered(kPhotos)) pristine[n] = ReadFile(shoot + "/" + n);
    const std::string other = MakeShoot(Root + "/other", 2);
    std::filesystem::rename(other, Root + "/other/80099999-Mary");
    FOutsidePhoto = Root + "/outside/IMG_9999.jpg";
    std::filesystem::create_directories(Root + "/outside");
    OpsWritePhoto(FOutsidePhoto, 100, 64, 48);
    CreateWindow();
    OpenFolder(shoot);
    ASSERT_EQ(Form->ListBox1->Items()->Count(), kPhotos);
    const std::vector<TOpsInput> inputs = Inputs(Root + "/other/80099999-Mary");
    // The window's own: its menus, buttons, the grid's double click and the hot key are there.
    ASSERT_GE(inputs.size(), 25u);
    std::mt19937 random(Seed);
    int run = 0;
    for (const TOpsOperation& operation : kOpsOperations) {
      if (std::find(Kinds.begin(), Kinds.end(), operation.Op) == Kinds.end()) continue;
      for (const TOpsInput& input : inputs) {
        SCOPED_TRACE(std::string(operation.Name) + " with " + input.Name);
        ++run;
        // The shoot as it was, with its rows, shown again ("Return").
        for (const auto& e : std::filesystem::directory_iterator(shoot))
          if (e.path().filename() != "ImageTag.dll") std::filesystem::remove_all(e.path());
        for (const auto& [name, bytes] : pristine) WriteFile(shoot + "/" + name, bytes);
        WriteRows(shoot, kPhotos);
        Form->N18->Click();
        Application()->ProcessMessages();
        ASSERT_EQ(Form->CurrentFolder(), shoot);
        ASSERT_EQ(Form->ListBox1->Items()->ToVector(), Numbered(kPhotos));
        FOutput = Root + "/out/" + std::to_string(run);
        std::filesystem::create_directories(FOutput);
        // The photos chosen: a click, and a Shift+click a few photos on (never kOtherPhoto); for
        // one photo, one with rows.
        int first = 0, last = 0;
        if (operation.One) {
          do first = static_cast<int>(random() % kOtherPhoto); while (OpsRowsOf(first).empty());
          last = first;
        } else {
          first = static_cast<int>(random() % (kOtherPhoto - 2));
          last = first + 1 + static_cast<int>(random() % 2);
        }
        ClickPhoto(first);
        if (last != first) ClickPhoto(last, true);
        TBefore before = ReadBefore(shoot, kPhotos);
        before.Chosen = Form->SelectedNames();
        ASSERT_EQ(before.Chosen.size(), static_cast<size_t>(last - first + 1));
        for (int k = first; k <= last; ++k)
          ASSERT_EQ(before.Chosen[static_cast<size_t>(k - first)], Form->ListBox1->Items()->Strings(k));
        // Between photos: after one of the photos but the last (of the copies made, for a copy).
        int picked = 0;
        for (const TOpsRow& r : before.Rows) picked += r.Name.empty() ? 0 : 1;
        const int points = operation.Op == TOpsKind::Copy ? picked : last - first + 1;
        const int yield = points > 1 ? 1 + static_cast<int>(random() % static_cast<unsigned>(points - 1)) : 1;
        std::vector<std::string> boxes;
        {
          TMessageBoxes answer;
          Run(operation, input, yield);
          // Closing waits for the operation: the window closes once it has ended.
          MSG m;
          const bool closing = PeekMessage(&m, Form->Handle(), WM_CLOSE, WM_CLOSE, PM_REMOVE);
          EXPECT_EQ(closing, input.Closes) << "the window closes";
          Application()->ProcessMessages();
          boxes = answer.Texts;
        }
        EXPECT_TRUE(FDelivered) << "the input did not come";
        EXPECT_TRUE(FDuringOperation) << "the input came when no operation ran";
        EXPECT_TRUE(FOpened.empty()) << FOpened.front() << " opened in the middle of the operation";
        ExpectOutcome(operation, shoot, before, boxes);
        if (HasFailure()) return;
      }
    }
  }

  static constexpr int kCropWidth = 26, kCropHeight = 16;
  static constexpr int kPhotos = 6;
  static constexpr int kOtherPhoto = 5;  // never among the photos chosen
  static constexpr const char* kAppendedType = "Frame";

  TFormSeeMain* Form = nullptr;
  std::string FOutput;
  std::string FOutsidePhoto;  // a photo of no shoot (Id 100), for the tree's paste and drop
  bool FDelivered = false, FDuringOperation = false, FInInput = false;
  TCustomForm* FActiveBefore = nullptr;
  std::vector<std::string> FOpened;
};

// The table in three suites (each its own test program run, so that they run side by side).
class PhotoOperationDialogs : public PhotoOperations {};
class PhotoOperationOutputs : public PhotoOperations {};

}  // namespace

// Every operation crossed with every input of the window, the input brought in while the
// operation runs (between two of its photos at a point drawn from a fixed seed, or at its first
// message loop): exactly the photos chosen when the operation began change, as the operation
// changes them; no input changes another photo, the catalog or what the operation works on, and
// none opens a window in the middle of it; closing the window waits for the operation's end.
TEST_F(PhotoOperations, InputDuringATurnChangesNoPhotoTheUserDidNotChoose) {
  RunTable({TOpsKind::RotateClockwise, TOpsKind::RotateCounterClockwise}, 20240611);
}

// The same for the operations that work through a dialog: rename, crop, append and delete.
TEST_F(PhotoOperationDialogs, InputWhileTheDialogIsOpenChangesNoPhotoTheUserDidNotChoose) {
  RunTable({TOpsKind::Rename, TOpsKind::Crop, TOpsKind::Append, TOpsKind::Delete}, 20240612);
}

// The same for the operations that write the photos elsewhere: copy-out, print, spreadsheet.
TEST_F(PhotoOperationOutputs, InputDuringTheOutputChangesNotWhatItHolds) {
  RunTable({TOpsKind::Copy, TOpsKind::Print, TOpsKind::Spreadsheet}, 20240613);
}

// The route of the report: the hot key on, 20 photos (two of them of 24 megapixels), a click on
// the first and a Shift+click on the fourth, "Rotate Clockwise", and Ctrl+L pressed while the
// rotation runs (after its first photo): the four photos chosen are turned, the large one at its
// size, no other photo is touched, and the grid keeps its order (the reordering is refused).
TEST_F(PhotoOperations, CtrlLDuringARotationLeavesThePhotosNotChosenAlone) {
  const std::string shoot = MakeShoot(Root + "/shoots", 20, {1, 6});
  const std::vector<std::string> names = Numbered(20);
  std::map<std::string, std::string> bytes;
  for (const std::string& n : names) bytes[n] = ReadFile(shoot + "/" + n);
  CreateWindow();
  OpenFolder(shoot);
  ClickPhoto(0);
  ClickPhoto(3, true);
  ASSERT_EQ(Form->SelectedNames(), std::vector<std::string>(names.begin(), names.begin() + 4));
  const std::vector<std::string> order = Form->ListBox1->Items()->ToVector();
  const std::vector<TOpsRow> rows = OpsRows(shoot + "/ImageTag.dll");
  int yields = 0;
  SetPhotoOperationYieldHook([&] {
    if (++yields == 1) OpsPressKey(MOD_CONTROL, 'L');
  });
  TMessageBoxes boxes;
  Form->N11->Click();
  SetPhotoOperationYieldHook(nullptr);
  Application()->ProcessMessages();
  EXPECT_EQ(yields, 4);
  EXPECT_TRUE(boxes.Texts.empty()) << boxes.Texts.front();
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string path = shoot + "/" + names[k];
    if (k >= 4) {
      EXPECT_TRUE(ReadFile(path) == bytes[names[k]]) << names[k] << " was not chosen and changed";
      continue;
    }
    const TOpsShown s = OpsShown(path);
    EXPECT_EQ(s.Id, static_cast<int>(k)) << names[k];
    EXPECT_EQ(s.Width, k == 1 ? 4000 : 48) << names[k] << " was chosen and is not turned";
    EXPECT_EQ(s.Height, k == 1 ? 6000 : 64) << names[k];
    EXPECT_EQ(s.Mark, 1) << names[k];
  }
  EXPECT_EQ(Form->ListBox1->Items()->ToVector(), order);
  EXPECT_EQ(OpsRows(shoot + "/ImageTag.dll"), rows);
}

// The copy-out's destination tree belongs to the operation: its own shell actions (the menu, a
// verb, an in-place rename, a drop) are refused on the shoot being copied, on a folder in it and
// on the folders holding it, so that choosing where to copy deletes, renames or fills none of
// them; on another folder the menu opens and a drop lands.
TEST_F(PhotoOperationOutputs, TheCopyDialogsTreeLeavesTheShootAlone) {
  const std::string shoot = MakeShoot(Root + "/shoots", kPhotos);
  std::filesystem::create_directories(shoot + "/inner");
  std::filesystem::create_directories(Root + "/elsewhere");
  const std::string outside = Root + "/outside/IMG_9999.jpg";
  std::filesystem::create_directories(Root + "/outside");
  OpsWritePhoto(outside, 100, 64, 48);
  CreateWindow();
  OpenFolder(shoot);
  ASSERT_EQ(Form->CurrentFolder(), shoot);
  const struct {
    std::string Folder;
    bool Allowed;
  } cases[] = {
      {shoot, false}, {shoot + "/inner", false}, {Root + "/shoots", false}, {Root, false},
      {Root + "/elsewhere", true},
  };
  auto listing = [](const std::string& Folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Folder))
      names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  bool checked = false;
  WhenActive<TFormDaoChushezhi>([&](TFormDaoChushezhi* Tips) {
    WhenActive<TFormdaochuPATH>([&](TFormdaochuPATH* Dialog) {
      auto* tree = dynamic_cast<TNavShellTree*>(Dialog->ShellTreeView1);
      ASSERT_NE(tree, nullptr);
      for (const auto& c : cases) {
        SCOPED_TRACE(c.Folder);
        tree->SetSelectedFolder(c.Folder);
        Application()->ProcessMessages();
        ASSERT_EQ(tree->GetSelectedFolder(), c.Folder);
        const std::vector<std::string> before = listing(Root);
        const bool menu = OpsWithMenu(0, [tree] {
          tree->Perform(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree->Handle()), -1);
        });
        EXPECT_EQ(menu, c.Allowed) << "the menu opened";
        if (!c.Allowed) {
          // A box the verb asks ("… to the Trash?") is answered no and fails the case.
          TMessageBoxes no('N');
          EXPECT_FALSE(tree->ExecuteVerb("delete"));
          EXPECT_FALSE(tree->ExecuteVerb("rename"));
          Application()->ProcessMessages();
          EXPECT_FALSE(tree->IsEditing());
          if (tree->IsEditing()) Key(VK_ESCAPE);
          EXPECT_TRUE(no.Texts.empty()) << no.Texts.front();
        }
        // A photo from elsewhere dropped on the folder's node.
        DropFileOnSelectedNode(tree, outside);
        Application()->ProcessMessages();
        EXPECT_EQ(std::filesystem::exists(c.Folder + "/IMG_9999.jpg"), c.Allowed) << "the drop";
        if (!c.Allowed) {
          EXPECT_EQ(listing(Root), before);
        }
      }
      checked = true;
      Dialog->Close();
    });
    Tips->BitBtn1Click(nullptr);
  });
  Form->N31->Click();
  Application()->ProcessMessages();
  EXPECT_TRUE(checked) << "the destination dialog did not open";
  EXPECT_TRUE(std::filesystem::exists(shoot + "/IMG_0001.jpg"));
}
