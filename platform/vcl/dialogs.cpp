// Open, save and colour dialogs built from our own forms.
#include "platform/vcl/dialogs.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/filectrl.h"
#include "platform/vcl/forms.h"

// Runs the file and colour dialogs as modal forms that are built anew for each Execute and live on
// its stack. In the file dialog the OK button is the only way to accept: its handler turns the
// typed text into a full path with ResolveName, enters it if it is a folder, and otherwise lets
// Accept ask its questions before the form closes. Results are written to the component only on
// acceptance, so a cancelled dialog leaves file name, filter index and colour as they were.
ORV_CLASS_IMPL(TCommonDialog, TComponent)
ORV_CLASS_IMPL(TOpenDialog, TCommonDialog)
ORV_CLASS_IMPL(TSaveDialog, TOpenDialog)
ORV_CLASS_IMPL(TColorDialog, TCommonDialog)

namespace fs = std::filesystem;

namespace {

class TDlgForm : public TForm {
public:
  explicit TDlgForm(TComponent* Owner) : TForm(Owner) {
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
  }

protected:
  void CreateParams(TCreateParams& P) override {
    TForm::CreateParams(P);
    // This is the class name Windows gives its own dialog windows.
    P.WinClassName = "#32770";
  }
};

struct TFilterItem {
  std::string Name, Mask;
};

// Splits "Name|Mask|Name|Mask" into pairs: "Text|*.txt|All|*.*" gives two items. A last name
// without a mask is dropped. The result is never empty, which Execute relies on when it clamps and
// uses the filter index.
std::vector<TFilterItem> ParseFilter(const std::string& f, const std::string& AllFiles) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The "<=" lets a bar at the very end produce an empty last part, so "A|" still makes a pair.
  while (start <= f.size()) {
    size_t bar = f.find('|', start);
    parts.push_back(f.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::vector<TFilterItem> out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) out.push_back({parts[i], parts[i + 1]});
  if (out.empty()) out.push_back({AllFiles, "*.*"});
  return out;
}

TButton* AddButton(TForm* f, const std::string& caption, int x, int y, TModalResult r) {
  // The form owns the button, so nobody else has to delete it.
  auto* b = new TButton(f);
  b->SetParent(f);
  b->SetCaption(caption);
  b->SetBounds(x, y, 75, 25);
  b->SetModalResult(r);
  return b;
}

}  // namespace

TOpenDialog::TOpenDialog(TComponent* AOwner) : TCommonDialog(AOwner), FFiles(std::make_unique<TStringList>()) {}
TOpenDialog::~TOpenDialog() = default;

TStrings* TOpenDialog::Files() const { return FFiles.get(); }

// Makes a full path from the typed text. With folder "/data" and default extension "rp3", "sales"
// becomes "/data/sales.rp3"; "sales.txt" is kept unless FForceDefaultExt is set, which makes it
// "sales.rp3". Empty text gives an empty result, which the OK handler ignores.
std::string TOpenDialog::ResolveName(const std::string& Folder, const std::string& Typed) const {
  if (Typed.empty()) return "";
  fs::path p(Typed);
  if (!p.is_absolute()) p = fs::path(Folder) / p;
  std::error_code ec;
  // Existing folders get no extension, so that typing one opens it. A bare ".rp3" is left alone
  // too: std::filesystem sees no extension in it and would make it ".rp3.rp3", hiding from Accept
  // that the name was left out.
  if (!FDefaultExt.empty() && !fs::is_directory(p, ec) && !IsBareExtension(p.filename().string())) {
    // An extension that is the default one in another case ("SALES.RP3") is the one typed, kept.
    const std::string ext = FDefaultExt[0] == '.' ? FDefaultExt : "." + FDefaultExt;
    if (p.extension().empty()) p += ext;
    else if (FForceDefaultExt && !SameText(p.extension().string(), ext)) p.replace_extension(ext);
  }
  return p.lexically_normal().string();
}

bool TOpenDialog::IsBareExtension(const std::string& Name) const {
  if (FDefaultExt.empty()) return false;
  // Blanks and dots at its end, and its dots at the start, say nothing: ".rp3 ", ".rp3.",
  // "..rp3" and ".." + "." are the extension alone as ".rp3" is.
  std::string_view n = Name;
  while (!n.empty() && (n.back() == ' ' || n.back() == '.')) n.remove_suffix(1);
  // Only blanks and dots were typed: "..." counts as bare, a name of blanks alone does not.
  if (n.size() < Name.size() && n.empty()) return Name.front() == '.';
  if (n.empty() || n.front() != '.') return false;
  while (!n.empty() && n.front() == '.') n.remove_prefix(1);
  // The default extension may be set with or without its dot; it is compared without it and
  // regardless of case.
  const std::string_view ext = FDefaultExt[0] == '.' ? std::string_view(FDefaultExt).substr(1) : std::string_view(FDefaultExt);
  return n.empty() || SameText(std::string(n), std::string(ext));
}

namespace {

// A dialog text with the path in place of its "%s".
std::string DialogsWithPath(const std::string& Text, const std::string& Path) {
  const size_t at = Text.find("%s");
  return at == std::string::npos ? Text : Text.substr(0, at) + Path + Text.substr(at + 2);
}

}  // namespace

// Decides whether the dialog may close with Path. The checks run from plain refusals to questions,
// and the first that fails returns false, which keeps the form open for another try.
bool TOpenDialog::Accept(const std::string& Path) {
  std::error_code ec;
  bool exists = fs::exists(Path, ec);
  const std::string caption = !FTitle.empty() ? FTitle : IsSave() ? FTexts.SaveCaption : FTexts.OpenCaption;
  if (!IsSave() && FOptions.Contains(ofFileMustExist) && !exists) {
    MessageBoxWithButtons(nullptr, DialogsWithPath(FTexts.NotFound, Path), caption, MB_OK | MB_ICONWARNING,
                          {FTexts.OkButton});
    return false;
  }
  // The folder is checked for opening and saving alike, provided the option is set.
  if (FOptions.Contains(ofPathMustExist) && !fs::is_directory(fs::path(Path).parent_path(), ec)) {
    MessageBoxWithButtons(nullptr, DialogsWithPath(FTexts.NoPath, Path), caption, MB_OK | MB_ICONWARNING,
                          {FTexts.OkButton});
    return false;
  }
  // A name that is the extension alone (".rp3") names a hidden file with no name before its
  // extension, which neither this dialog nor a file manager lists: a name was left out.
  if (IsSave() && IsBareExtension(fs::path(Path).filename().string())) {
    MessageBoxWithButtons(nullptr, DialogsWithPath(FTexts.NoName, Path), caption, MB_OK | MB_ICONWARNING,
                          {FTexts.OkButton});
    return false;
  }
  // Any other name that starts with a dot makes a hidden file too: asked first.
  if (IsSave() && fs::path(Path).filename().string().rfind('.', 0) == 0 &&
      MessageBoxWithButtons(nullptr, DialogsWithPath(FTexts.Hidden, Path), caption, MB_YESNO | MB_ICONWARNING,
                            {FTexts.YesButton, FTexts.NoButton}) != IDYES)
    return false;
  if (!IsSave() || !FOptions.Contains(ofOverwritePrompt)) return true;
  // Every file the save would replace, named in one question.
  std::string replaced;
  // WrittenFiles lets a caller name all files that one save produces; without it only Path itself
  // counts. Files that do not exist are left out, so the question lists just those that would be
  // lost, one to a line.
  for (const std::string& f : WrittenFiles ? WrittenFiles(Path) : std::vector<std::string>{Path})
    if (fs::exists(f, ec)) replaced += (replaced.empty() ? "" : "\n") + f;
  if (replaced.empty()) return true;
  return MessageBoxWithButtons(nullptr, DialogsWithPath(FTexts.Replace, replaced), caption, MB_YESNO | MB_ICONWARNING,
                               {FTexts.YesButton, FTexts.NoButton}) == IDYES;
}

bool TOpenDialog::Execute() {
  std::error_code ec;
  std::string folder = FInitialDir;
  // The start folder is the first that exists of the initial folder, or the folder of the current
  // file name if none is set, then the working folder, the home folder and "/".
  if (folder.empty() && !FFileName.empty()) folder = fs::path(FFileName).parent_path().string();
  if (folder.empty() || !fs::is_directory(folder, ec)) folder = fs::current_path(ec).string();
  // The working folder may be gone (removed after a dialog went there): the home folder then.
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    const char* home = std::getenv("HOME");
    folder = home && *home && fs::is_directory(home, ec) ? home : "/";
  }
  // Taken before the form exists, so that the working folder can be put back at the end.
  fs::path saveCwd = fs::current_path(ec);
  auto filters = ParseFilter(FFilter, FTexts.AllFiles);
  // FFilterIndex counts from 1 and fi from 0. Values out of range are pulled in: with two filters,
  // 0 gives fi 0 and 5 gives fi 1.
  int fi = std::clamp(FFilterIndex, 1, static_cast<int>(filters.size())) - 1;

  TDlgForm f(nullptr);
  f.SetCaption(FTitle.empty() ? (IsSave() ? FTexts.SaveCaption : FTexts.OpenCaption) : FTitle);
  f.SetClientWidth(440);
  f.SetClientHeight(300);
  auto* path = new TLabel(&f);
  path->SetParent(&f);
  path->SetBounds(8, 8, 424, 15);
  auto* dirs = new TListBox(&f);
  dirs->SetParent(&f);
  dirs->SetBounds(8, 28, 150, 200);
  auto* files = new TFileListBox(&f);
  files->SetParent(&f);
  files->SetBounds(166, 28, 266, 200);
  auto* name = new TEdit(&f);
  name->SetParent(&f);
  name->SetBounds(8, 238, 260, 21);
  name->SetText(fs::path(FFileName).filename().string());
  auto* types = new TComboBox(&f);
  types->SetParent(&f);
  types->SetStyle(csDropDownList);
  types->SetBounds(8, 268, 260, 21);
  for (auto& it : filters) types->Items()->Add(it.Name);
  // mrNone keeps a click from closing the form by itself; the OnClick handler below sets mrOk once
  // the name is accepted.
  auto* ok = AddButton(&f, IsSave() ? FTexts.SaveButton : FTexts.OpenButton, 276, 236, mrNone);
  ok->SetDefault(true);
  auto* cancel = AddButton(&f, FTexts.CancelButton, 357, 236, mrCancel);
  cancel->SetCancel(true);

  // Goes to a folder: the path label, the list of subfolders and the file list change together,
  // and folder becomes the base for names typed later.
  auto show = [&](const std::string& dir) {
    folder = dir;
    path->SetCaption(folder);
    dirs->Items()->BeginUpdate();
    dirs->Items()->Clear();
    // The root has no parent to go to, so it gets no ".." entry.
    if (fs::path(folder).has_parent_path() && fs::path(folder) != fs::path(folder).root_path()) dirs->Items()->Add("..");
    std::vector<std::string> subs;
    std::error_code e2;
    // The error codes keep an unreadable folder from throwing; its list then simply ends early.
    // Names starting with a dot are left out.
    for (auto it = fs::directory_iterator(folder, e2); !e2 && it != fs::directory_iterator(); it.increment(e2)) {
      std::string n = it->path().filename().string();
      std::error_code e3;
      if (!n.empty() && n[0] != '.' && it->is_directory(e3)) subs.push_back(n);
    }
    std::sort(subs.begin(), subs.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    for (auto& s : subs) dirs->Items()->Add(s);
    dirs->Items()->EndUpdate();
    files->SetMask(filters[static_cast<size_t>(fi)].Mask);
    files->SetDirectory(folder);
  };
  auto enterDir = [&](int index) {
    // The index is -1 when nothing is selected.
    if (index < 0) return;
    std::string n = dirs->Items()->Strings(index);
    show(n == ".." ? fs::path(folder).parent_path().string() : (fs::path(folder) / n).string());
  };
  dirs->OnDblClick = [&](TObject*) { enterDir(dirs->ItemIndex()); };
  dirs->OnKeyDown = [&](TObject*, WORD& Key, TShiftState) {
    if (Key == VK_RETURN) {
      enterDir(dirs->ItemIndex());
      // The key is used up here, so Return in the folder list does not also press the default
      // button.
      Key = 0;
    }
  };
  files->OnChange = [&](TObject*) {
    if (files->ItemIndex() >= 0) name->SetText(files->Items()->Strings(files->ItemIndex()));
  };
  // A double click goes through the OK handler, so the same checks apply as for a typed name.
  files->OnDblClick = [&](TObject*) { ok->Click(); };
  types->SetItemIndex(fi);
  types->OnChange = [&](TObject*) {
    fi = std::max(0, types->ItemIndex());
    files->SetMask(filters[static_cast<size_t>(fi)].Mask);
  };
  // An empty name does nothing and a folder is entered with the name box cleared. FFileName
  // changes only after Accept agrees.
  ok->OnClick = [&](TObject*) {
    std::string p = ResolveName(folder, name->Text());
    if (p.empty()) return;
    std::error_code e2;
    if (fs::is_directory(p, e2)) {
      show(p);
      name->SetText("");
      return;
    }
    if (Accept(p)) {
      FFileName = p;
      f.SetModalResult(mrOk);
    }
  };
  show(folder);
  f.SetActiveControl(name);
  if (OnShow) OnShow(this);
  bool accepted = f.ShowModal() == mrOk;
  if (OnClose) OnClose(this);
  // The dialog does not leave the process in another folder with ofNoChangeDir.
  if (FOptions.Contains(ofNoChangeDir) || !accepted) fs::current_path(saveCwd, ec);
  if (accepted) {
    // Back to counting from 1, as the property does.
    FFilterIndex = fi + 1;
    FFiles->Clear();
    FFiles->Add(FFileName);
  }
  return accepted;
}

// Offers 48 colours in a grid of 8 by 6 cells, each 24 pixels wide and high. The paint and mouse
// handlers share the same cell order, so a change to one must be made in the other.
bool TColorDialog::Execute() {
  TDlgForm f(nullptr);
  f.SetCaption("Color");
  f.SetClientWidth(8 * 24 + 16);
  f.SetClientHeight(6 * 24 + 52);
  std::vector<TColor> colors;
  for (int i = 0; i < 48; ++i) {
    // Red changes fastest, then green, then blue, with four, four and three levels: i = 27 gives
    // red 255, green 170 and blue 127.
    int r = (i % 4) * 85, g = ((i / 4) % 4) * 85, b = (i / 16) * 127;
    colors.push_back(static_cast<TColor>(RGB(r, g, std::min(255, b))));
  }
  // The choice is kept apart from FColor until OK, so Cancel changes nothing.
  TColor chosen = FColor;
  auto* box = new TPaintBox(&f);
  box->SetParent(&f);
  box->SetBounds(8, 8, 8 * 24, 6 * 24);
  box->OnPaint = [&](TObject*) {
    for (int i = 0; i < 48; ++i) {
      // Leaves a gap of 2 pixels around each cell: i = 10 is column 2 of row 1 and covers 50 to 70
      // across and 26 to 46 down.
      RECT r{(i % 8) * 24 + 2, (i / 8) * 24 + 2, (i % 8) * 24 + 22, (i / 8) * 24 + 22};
      box->Canvas()->Brush()->SetColor(colors[static_cast<size_t>(i)]);
      // The mark goes by colour value, so a starting colour outside the grid marks no cell.
      box->Canvas()->Pen()->SetColor(colors[static_cast<size_t>(i)] == chosen ? clHighlight : clBtnShadow);
      box->Canvas()->Rectangle(r);
    }
  };
  box->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int X, int Y) {
    // The reverse of the layout above: a click at X 50, Y 30 gives 1 * 8 + 2 = 10.
    int i = (Y / 24) * 8 + X / 24;
    if (i >= 0 && i < 48) {
      chosen = colors[static_cast<size_t>(i)];
      box->Invalidate();
    }
  };
  auto* ok = AddButton(&f, "OK", f.ClientWidth() - 164, 6 * 24 + 18, mrOk);
  ok->SetDefault(true);
  AddButton(&f, "Cancel", f.ClientWidth() - 83, 6 * 24 + 18, mrCancel)->SetCancel(true);
  if (OnShow) OnShow(this);
  bool accepted = f.ShowModal() == mrOk;
  if (OnClose) OnClose(this);
  if (!accepted) return false;
  FColor = chosen;
  return true;
}
