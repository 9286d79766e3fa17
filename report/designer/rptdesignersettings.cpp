// The designer window's settings: its options and the places of its tool windows, toolbars and
// dock sites, kept in the report's settings store between runs, and the built-in default layout.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/rtl/inifiles.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/comctrls_list.h"
#include "platform/vcl/menus.h"
#include "report/core/rptbands.h"
#include "report/designer/rptcodeeditor.h"
#include "report/designer/rptdatatree.h"
#include "report/designer/rptdesigner.h"
#include "report/designer/rptdesignrulers.h"
#include "report/designer/rptdesignworkspace.h"
#include "report/designer/rptinspector.h"
#include "report/designer/rptreporttree.h"
#include "report/designer/rptreportworkspace.h"
#include "report/output/rptdock.h"

namespace {

// These section names are shared by RestoreState and SaveState and repeated in kDefaultLayout;
// changing one alone would cut the window off from its stored or default values.
const char* const kWindow = "Form.TrptDesignerForm";
const char* const kInspector = "Form.TrptObjectInspector";

// The default layout's values; the dock-site layouts are added from the window's own tool
// windows (see DockData); the left site is rptDesignerDefaultLeftWidth wide.
const char* const kDefaultLayout =
    "[Form.TrptObjectInspector];Width=250;Split1Pos=65;Dock=LeftDockSite2;"
    "[Form.TrptDesignerForm];EditAfterInsert=1;Maximized=1;"
    "[Form.TrptDataTreeForm];Width=143;Dock=RightDockSite;"
    "[Form.TrptReportTreeForm];Width=250;Dock=LeftDockSite2;"
    "[ToolBar.AlignTB];Visible=0;"
    "[ToolBar.ExtraToolsTB];Visible=0";

// Appends the four bytes of V, lowest first, as eight hex digits; buf holds these and the
// terminating zero. For example, 584 is 0x248 and gives "48020000", while -1 gives "FFFFFFFF".
void PutInt(std::string& Out, int32_t V) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", static_cast<unsigned>(V & 0xFF),
                static_cast<unsigned>((V >> 8) & 0xFF), static_cast<unsigned>((V >> 16) & 0xFF),
                static_cast<unsigned>((V >> 24) & 0xFF));
  Out += buf;
}

struct TZone {
  std::string Name;
  int32_t Limit;
};

// A dock site's layout in the dock tree's stream format (hexadecimal): a top zone split
// top-to-bottom (Horizontal) holding the named controls, each reaching down to its limit. The
// names are those of the window's components, whatever they are called.
std::string DockData(int32_t Reference, uint8_t TopOrientation, int32_t TopLimit, const std::vector<TZone>& Zones) {
  std::string out;
  PutInt(out, 0x00040000);  // stream version
  PutInt(out, 0);
  PutInt(out, Reference);
  PutInt(out, 0);  // the top zone
  char o[3];
  std::snprintf(o, sizeof o, "%02X", TopOrientation);
  out += o;
  PutInt(out, TopLimit);
  PutInt(out, 0);
  for (const TZone& z : Zones) {
    PutInt(out, 1);
    out += "00";
    PutInt(out, z.Limit);
    // The length counts the name's bytes, not its hex digits, and has to precede them because the
    // name has no terminator: 18 bytes give "12000000" followed by 36 digits.
    PutInt(out, static_cast<int32_t>(z.Name.size()));
    for (unsigned char c : z.Name) {
      char b[3];
      std::snprintf(b, sizeof b, "%02X", c);
      out += b;
    }
  }
  // This stands where the next zone's leading 1 would be, and so closes the list.
  PutInt(out, -1);
  return out;
}

// Turns kDefaultLayout into an in-memory store and adds the dock layouts, which need the names of
// the tool windows that exist at this moment. RestoreState can then read defaults and stored
// settings through the same code.
std::unique_ptr<TCustomIniFile> DefaultStore(TrptDesignerForm* F) {
  auto ini = std::make_unique<TMemIniFile>("");
  std::unique_ptr<TStringList> lines(new TStringList());
  std::string text = kDefaultLayout;
  size_t start = 0;
  // The last piece has no semicolon after it: end becomes text.size(), start becomes one more, and
  // the loop stops. A semicolon at the very end would only add an empty line.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    lines->Add(text.substr(start, end - start));
    start = end + 1;
  }
  // SetStrings replaces the store's whole contents, so the dock layouts must be written after it.
  ini->SetStrings(lines.get());
  // The report tree above the inspector on the left, the data tree alone on the right.
  std::vector<TZone> left;
  // Limits are positions, not heights: the tree reaches down to 115 and the inspector from there
  // to 584, which leaves it 469. The last limit equals the reference size passed to DockData. A
  // tool window that was not created gets no zone.
  if (F->ReportTree) left.push_back({F->ReportTree->Name(), 115});
  if (F->Inspector) left.push_back({F->Inspector->Name(), 584});
  ini->WriteString("Dock.LeftDockSite2", "Data", DockData(584, 1, rptDesignerDefaultLeftWidth, left));
  std::vector<TZone> right;
  if (F->DataTree) right.push_back({F->DataTree->Name(), 0});
  ini->WriteString("Dock.RightDockSite", "Data", DockData(0, 0, 0, right));
  return ini;
}

// The inspector's place: it is stored under its own class's section whatever form holds it.
void ReadInspectorPlacement(TCustomIniFile* Ini, TForm* F, TrptDesignerForm* Owner) {
  // A maximized inspector keeps its current bounds as they are; the stored ones are read only in
  // the other case, and each missing key falls back to the form's present value.
  if (Ini->ReadBool(kInspector, "Maximized", false)) {
    F->SetWindowState(wsMaximized);
  } else {
    F->SetBounds(Ini->ReadInteger(kInspector, "Left", F->Left()), Ini->ReadInteger(kInspector, "Top", F->Top()),
                 Ini->ReadInteger(kInspector, "Width", F->Width()),
                 Ini->ReadInteger(kInspector, "Height", F->Height()));
  }
  const std::string dock = Ini->ReadString(kInspector, "Dock", "");
  // The site is looked up by component name in the designer window. An empty or unknown name, or
  // one that belongs to something other than a windowed control, leaves the inspector undocked.
  if (!dock.empty())
    if (auto* site = dynamic_cast<TWinControl*>(Owner->FindComponent(dock))) F->ManualDock(site);
  F->SetVisible(Ini->ReadBool(kInspector, "Visible", true));
}

void WriteInspectorPlacement(TCustomIniFile* Ini, TForm* F) {
  Ini->WriteInteger(kInspector, "Left", F->Left());
  Ini->WriteInteger(kInspector, "Top", F->Top());
  Ini->WriteInteger(kInspector, "Width", F->Width());
  Ini->WriteInteger(kInspector, "Height", F->Height());
  Ini->WriteBool(kInspector, "Maximized", F->WindowState() == wsMaximized);
  Ini->WriteBool(kInspector, "Visible", F->Visible());
  // An undocked inspector writes an empty name, which overwrites the site stored earlier; without
  // that it would be docked again at the next start.
  Ini->WriteString(kInspector, "Dock", F->HostDockSite() ? F->HostDockSite()->Name() : std::string());
}

// A stored zero counts as missing, so a grid step read here is not zero unless the default is: a
// Grid1 of 0 comes back as 0.1, a Grid3 of 0 as 4.
Extended ReadGrid(TCustomIniFile* Ini, const char* Key, Extended Default) {
  const Extended v = Ini->ReadFloat(kWindow, Key, Default);
  return v == 0 ? Default : v;
}

}  // namespace

void TrptDesignerForm::SetWorkspaceColor(TColor Value) {
  WorkspaceColor = Value;
  // The colour is remembered even on a dialog page, but the workspace is not repainted with it
  // there.
  if (Workspace && !dynamic_cast<TrptDialogPage*>(Page)) Workspace->SetColor(Value);
}

void TrptDesignerForm::SetToolsColor(TColor Value) {
  ToolsColor = Value;
  if (Inspector) Inspector->SetColor(Value);
  if (DataTree) DataTree->SetColor(Value);
  if (ReportTree) ReportTree->SetColor(Value);
}

// Picks a store, the report's own or the defaults, and applies it to the window. The workspace,
// rulers, code window, recent file list and data list are used without a null test, so they must
// exist by now; the inspector, trees, toolbars and docks may be missing.
void TrptDesignerForm::RestoreState(bool ForceDefault) {
  std::unique_ptr<TCustomIniFile> ini(Report ? Report->OpenSettingsStore() : nullptr);
  bool useDefault = ForceDefault || !ini;
  if (!useDefault) {
    try {
      // SaveState writes both keys and does not save at all with a zero workspace colour, so a
      // zero or absent value means that the store holds no usable saved state. A value that cannot
      // be read has the same effect.
      useDefault = ini->ReadFloat(kWindow, "Scale", 0) == 0 || ini->ReadInteger(kWindow, "WorkspaceColor", 0) == 0;
    } catch (const Exception&) {
      useDefault = true;
    }
  }
  if (useDefault) ini = DefaultStore(this);

  // Taking the store as a parameter lets the same steps run a second time on the defaults if the
  // first pass throws.
  auto read = [&](TCustomIniFile* S) {
    const int w = Inspector ? Inspector->Width() : rptDesignerDefaultLeftWidth;
    // No stored split (the default layout has none): the names of the rows set it.
    InspectorSplitPos = S->ReadInteger(kInspector, "SplitPos", 0);
    // A split that would leave the value column less than 10 units is dropped: at a width of 250,
    // 241 becomes 0 and 240 is kept. Zero means that no split was chosen.
    if (InspectorSplitPos > w - 10) InspectorSplitPos = 0;
    InspectorSplit1Pos = S->ReadInteger(kInspector, "Split1Pos", 65);
    if (Inspector) {
      Inspector->SetSplitterPos(InspectorSplitPos);
      Inspector->SetHintPanelHeight(InspectorSplit1Pos);
    }
    SetScale(S->ReadFloat(kWindow, "Scale", 0.75));
    ShowGrid = S->ReadBool(kWindow, "ShowGrid", true);
    Workspace->SetShowGrid(ShowGrid);
    GridAlign = S->ReadBool(kWindow, "GridAlign", true);
    Workspace->GridAlign = GridAlign;
    ShowRulers = S->ReadBool(kWindow, "ShowRulers", true);
    TopRuler->SetVisible(ShowRulers);
    LeftRuler->SetVisible(ShowRulers);
    ShowRulersMI->SetChecked(ShowRulers);
    ShowGuides = S->ReadBool(kWindow, "ShowGuides", true);
    ShowGuidesMI->SetChecked(ShowGuides);
    static_cast<TDesignerWorkspace*>(Workspace)->SetShowGuides(ShowGuides);
    Grid1 = ReadGrid(S, "Grid1", 0.1);
    Grid2 = ReadGrid(S, "Grid2", 0.1);
    Grid3 = ReadGrid(S, "Grid3", 4);
    Grid4 = ReadGrid(S, "Grid4", 4);
    const int units = S->ReadInteger(kWindow, "Units", 0);
    // The stored number sets both the units in force and the user's own choice, which is the one
    // SaveState writes back.
    SetUnits(units);
    SetUserUnits(units);
    CodeWindow->Font()->SetName(S->ReadString(kWindow, "ScriptFontName", "Courier New"));
    CodeWindow->Font()->SetSize(S->ReadInteger(kWindow, "ScriptFontSize", 10));
    MemoFontName = S->ReadString(kWindow, "MemoFontName", "Arial");
    MemoFontSize = S->ReadInteger(kWindow, "MemoFontSize", 10);
    UseObjectFont = S->ReadBool(kWindow, "UseObjectFont", true);
    SetWorkspaceColor(TColor(S->ReadInteger(kWindow, "WorkspaceColor", static_cast<int>(clWindow))));
    SetToolsColor(TColor(S->ReadInteger(kWindow, "ToolsColor", static_cast<int>(clWindow))));
    Workspace->GridLCD = S->ReadBool(kWindow, "GridLCD", false);
    EditAfterInsert = S->ReadBool(kWindow, "EditAfterInsert", false);
    // The list is kept as one comma-separated value, so the menu can be rebuilt only after it has
    // been split up again.
    RecentFiles->SetCommaText(S->ReadString(kWindow, "RecentFiles", ""));
    UpdateRecentMenu();
    Workspace->FreeBandsPlacement = S->ReadBool(kWindow, "FreeBands", false);
    Workspace->GapBetweenBands = S->ReadInteger(kWindow, "BandsGap", 4);
    Workspace->SetShowBandCaptions(S->ReadBool(kWindow, "ShowBandCaptions", true));
    DropFields = S->ReadBool(kWindow, "DropFields", true);
    ShowStartup = S->ReadBool(kWindow, "ShowStartup", true);
    DataLV->SetHeight(S->ReadInteger(kWindow, "SplitPos", 50));
    // With ForceDefault the forms and toolbars stay where they are, while the options above and
    // the dock layouts below are still reset. Falling back to the defaults for want of a stored
    // state does read placements, from the default store.
    if (!ForceDefault) {
      // The window is shown by its opener, never by reading its own placement.
      S->WriteBool(kWindow, "Visible", false);
      rptReadFormPlacement(S, this);
      if (Inspector) ReadInspectorPlacement(S, Inspector, this);
      // A preview designer leaves its trees and dock sites alone but still places the window, the
      // inspector and the toolbars.
      if (!IsPreviewDesigner) {
        if (DataTree) rptReadFormPlacement(S, DataTree);
        if (ReportTree) rptReadFormPlacement(S, ReportTree);
      }
      for (TrptToolBar* tb : {StandardTB, TextTB, FrameTB, AlignTB, ExtraToolsTB})
        if (tb) rptReadToolbarPlacement(S, tb);
    }
    // The dock layouts come after the tool windows' own placement, so that the windows are already
    // in their sites when the arrangement within each site is read.
    if (!IsPreviewDesigner)
      for (TrptDockSite* site : {LeftDockSite1, LeftDockSite2, RightDockSite})
        if (site) rptReadDockSiteLayout(S, site);
    // The docks are arranged last, when the toolbars have received their places.
    for (TrptDock* d : {DockTop, DockRight, DockBottom})
      if (d) d->ArrangeToolbars();
  };
  try {
    read(ini.get());
  } catch (const Exception&) {
    // The failed pass may have applied part of the settings; running through all of them again
    // with the defaults overwrites that part. An exception in this second pass goes on to the
    // caller.
    ini = DefaultStore(this);
    read(ini.get());
  }
}

void TrptDesignerForm::SaveState() {
  // A preview designer must not overwrite the main window's layout. A zero workspace colour is
  // refused because RestoreState would reject a store that contains it.
  if (IsPreviewDesigner || WorkspaceColor == 0 || !Report) return;
  std::unique_ptr<TCustomIniFile> ini(Report->OpenSettingsStore());
  if (!ini) return;
  if (Inspector) {
    // Only a split the user chose is stored. One derived from the row names becomes 0, so that it
    // is worked out anew next time.
    InspectorSplitPos = Inspector->SplitterChosen() ? Inspector->SplitterPos() : 0;
    InspectorSplit1Pos = Inspector->HintPanelHeight();
  }
  // With no chosen split the key is deleted; otherwise an older value would come back at the next
  // start.
  if (InspectorSplitPos > 0)
    ini->WriteInteger(kInspector, "SplitPos", InspectorSplitPos);
  else if (ini->ValueExists(kInspector, "SplitPos"))
    ini->DeleteKey(kInspector, "SplitPos");
  ini->WriteInteger(kInspector, "Split1Pos", InspectorSplit1Pos);
  ini->WriteFloat(kWindow, "Scale", Scale());
  ini->WriteBool(kWindow, "ShowGrid", ShowGrid);
  ini->WriteBool(kWindow, "GridAlign", GridAlign);
  ini->WriteBool(kWindow, "ShowRulers", ShowRulers);
  ini->WriteBool(kWindow, "ShowGuides", ShowGuides);
  ini->WriteFloat(kWindow, "Grid1", Grid1);
  ini->WriteFloat(kWindow, "Grid2", Grid2);
  ini->WriteFloat(kWindow, "Grid3", Grid3);
  ini->WriteFloat(kWindow, "Grid4", Grid4);
  // Only the low seven bits are stored, so a value of 130 would be written as 2.
  ini->WriteInteger(kWindow, "Units", UserUnits() & 0x7F);
  ini->WriteString(kWindow, "ScriptFontName", CodeWindow->Font()->Name());
  ini->WriteInteger(kWindow, "ScriptFontSize", CodeWindow->Font()->Size());
  ini->WriteString(kWindow, "MemoFontName", MemoFontName);
  ini->WriteInteger(kWindow, "MemoFontSize", MemoFontSize);
  ini->WriteBool(kWindow, "UseObjectFont", UseObjectFont);
  ini->WriteInteger(kWindow, "WorkspaceColor", static_cast<int>(WorkspaceColor));
  ini->WriteInteger(kWindow, "ToolsColor", static_cast<int>(ToolsColor));
  ini->WriteBool(kWindow, "GridLCD", Workspace->GridLCD);
  ini->WriteBool(kWindow, "EditAfterInsert", EditAfterInsert);
  ini->WriteBool(kWindow, "LocalizedOI", false);
  ini->WriteString(kWindow, "RecentFiles", RecentFiles->CommaText());
  ini->WriteBool(kWindow, "FreeBands", Workspace->FreeBandsPlacement);
  ini->WriteInteger(kWindow, "BandsGap", Workspace->GapBetweenBands);
  ini->WriteBool(kWindow, "ShowBandCaptions", Workspace->ShowBandCaptions);
  ini->WriteBool(kWindow, "DropFields", DropFields);
  ini->WriteBool(kWindow, "ShowStartup", ShowStartup);
  ini->WriteInteger(kWindow, "SplitPos", DataLV->Height());
  SetUnits(UserUnits());
  rptWriteFormPlacement(ini.get(), this);
  // The inspector has its own writer because its section name is fixed, matching
  // ReadInspectorPlacement.
  if (Inspector) WriteInspectorPlacement(ini.get(), Inspector);
  if (DataTree) rptWriteFormPlacement(ini.get(), DataTree);
  if (ReportTree) rptWriteFormPlacement(ini.get(), ReportTree);
  for (TrptToolBar* tb : {StandardTB, TextTB, FrameTB, AlignTB, ExtraToolsTB})
    if (tb) rptWriteToolbarPlacement(ini.get(), tb);
  // No test for a preview designer is needed here or at the trees, since the method has already
  // returned for one.
  for (TrptDockSite* site : {LeftDockSite1, LeftDockSite2, RightDockSite})
    if (site) rptWriteDockSiteLayout(ini.get(), site);
  // A store that buffers in memory, as TMemIniFile does, reaches its file only through this call,
  // so it has to stay after the last write.
  ini->UpdateFile();
}
