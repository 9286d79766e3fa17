// The designer window's formatting toolbars ("Text", "Frame", the format buttons of "Standard"),
// the one handler that applies their actions to the selection, the copy-format sample, the
// object palette with its tools, categories and band menu, the insertion of objects and bands,
// and the extra-tools toolbar of registered wizards.
#include "report/designer/rptdesignertoolbars.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/strutils.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptdmp.h"
#include "report/core/rptlimits.h"
#include "report/core/rptregistry.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/core/rptstyles.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "report/designer/rptdesigner.h"
#include "report/designer/rptdesigneditors.h"
#include "report/designer/rptdesignrulers.h"
#include "report/designer/rptdesignselectors.h"
#include "report/designer/rptdesignworkspace.h"
#include "report/designer/rpteditorlook.h"
#include "report/designer/rptnewnames.h"
#include "report/designer/rptreportworkspace.h"
#include "report/output/rptdock.h"
#include "report/output/rptuicontrols.h"

// ---- the copy-format sample ----

TSampleFormat::TSampleFormat() : FSample(std::make_unique<TrptMemoView>(nullptr)) {}

TSampleFormat::~TSampleFormat() = default;

// Takes any report object as the new sample and leaves the old sample in place when Obj is null.
// The link to a following memo is cleared after the copy, so the sample keeps no reference to an
// object of the report.
void TSampleFormat::SetAsSample(TrptComponent* Obj) {
  if (!Obj) return;
  FSample->Assign(Obj);
  FSample->SetFlowTo(nullptr);
}

// Copies only the look (colour, font, frame, brush, alignment, line spacing, parent font) from the
// sample to Obj; text, position and size stay as they are. An object that is not a memo, or a null
// one, is left unchanged.
void TSampleFormat::ApplySample(TrptComponent* Obj) {
  auto* m = dynamic_cast<TrptCustomMemoView*>(Obj);
  if (!m) return;
  TrptMemoView* s = FSample.get();
  m->Color = s->Color;
  m->SetFont(s->Font());
  m->SetFrame(s->Frame());
  m->BrushStyle = s->BrushStyle;
  m->HAlign = s->HAlign;
  m->VAlign = s->VAlign;
  m->LineSpacing = s->LineSpacing;
  m->SetParentFont(s->ParentFont());
}

namespace {

// Palette buttons (29 x 29) and toolbar buttons (23 x 22).
constexpr int kPaletteButton = 29;
// Marks the palette buttons that are not registry entries. A registry button carries its entry
// index in Tag instead, so entry indexes have to stay below 1000 for UpdateObjectButtons to tell
// the two apart.
constexpr int kToolTag = 1000;
// Speed buttons with the same group number under one parent release each other. Numbers from 20 up
// are handed out to the independent check buttons in CreateFormatToolbars, so a new shared group
// on a toolbar must stay below 20.
constexpr int kAlignGroup = 10, kVAlignGroup = 11, kPaletteGroup = 1;

// A flat button showing a picture of one of the report library's image lists (with its
// lightened variant while disabled for the 16 x 16 list), without a caption.
class TFormatButton : public TSpeedButton {
public:
  // Builds a glyph of two cells side by side, the normal picture on the left and the disabled one
  // on the right: for Size 16 a 32 x 16 bitmap with the second cell at x = 16. A missing list or
  // an image index out of range leaves the button flat and blank, which is how an entry without a
  // picture (-1) ends up.
  TFormatButton(TComponent* AOwner, TImageList* Images, int Image, int Size) : TSpeedButton(AOwner) {
    SetFlat(true);
    if (!Images || Image < 0 || Image >= Images->Count()) return;
    TImageList* grey = Size == 16 ? rptGlobalResources()->DisabledButtonImageList() : nullptr;
    TBitmap glyph;
    glyph.SetSize(Size * 2, Size);
    glyph.Canvas()->Brush()->SetColor(clBtnFace);
    glyph.Canvas()->FillRect(RECT{0, 0, Size * 2, Size});
    Images->Draw(glyph.Canvas(), 0, 0, Image, true);
    // The lightened list can be shorter than the main one, for instance after CreateExtraTools has
    // added a wizard's picture. The same image is then drawn in its disabled state.
    if (grey && Image < grey->Count()) grey->Draw(glyph.Canvas(), Size, 0, Image, true);
    else Images->Draw(glyph.Canvas(), Size, 0, Image, false);
    SetNumGlyphs(2);
    SetGlyph(&glyph);
  }
};

// The object palette: a column of buttons along the window's left edge that wraps into further
// columns when the window is too low for all of them.
class TObjectPalette : public TPanel {
public:
  explicit TObjectPalette(TComponent* AOwner) : TPanel(AOwner) {
    SetBevelOuter(bvNone);
    SetCaption("");
    SetShowCaption(false);
  }
  // The buttons in display order, hidden ones included. The pointers are not owned here: the form
  // is the buttons' owner.
  std::vector<TSpeedButton*> Order;
  // Fills the columns from top to bottom, skipping hidden buttons so that they leave no gap. With
  // a client height of 320 a column holds (320 - 2) / 29 = 10 buttons; with 12 visible ones the
  // last (i = 11) goes to column 1, row 1, at 30, 30, and the panel becomes 2 * 29 + 2 = 60 wide.
  void Arrange() {
    // Setting the width below can call Resize, which calls Arrange again; the flag ends that inner
    // call at once.
    if (FArranging) return;
    FArranging = true;
    const int perColumn = std::max(1, (ClientHeight() - 2) / kPaletteButton);
    int i = 0;
    for (TSpeedButton* b : Order) {
      if (!b->Visible()) continue;
      b->SetBounds(1 + (i / perColumn) * kPaletteButton, 1 + (i % perColumn) * kPaletteButton, kPaletteButton,
                   kPaletteButton);
      ++i;
    }
    // Rounds up to whole columns and keeps at least one, so the panel does not collapse when no
    // button is visible.
    const int columns = std::max(1, (i + perColumn - 1) / perColumn);
    const int width = columns * kPaletteButton + 2;
    if (Width() != width) SetWidth(width);
    FArranging = false;
  }

protected:
  // A change of the window's height changes how many buttons fit into a column, so each resize
  // lays them out anew.
  void Resize() override {
    TPanel::Resize();
    Arrange();
  }

private:
  // True while Arrange is placing buttons or changing the panel's width.
  bool FArranging = false;
};

// The cast is unchecked: P has to be the panel made by CreateFormatToolbars.
TObjectPalette* Palette(TPanel* P) { return static_cast<TObjectPalette*>(P); }

// The tag carries the action code, the registry index or the band number, depending on the
// handler. A sender that is no component gives -1, which the handlers here treat as nothing to do.
int ComponentTag(TObject* Sender) {
  auto* c = dynamic_cast<TComponent*>(Sender);
  return c ? c->Tag() : -1;
}

// Puts a button up, even the last one of its group.
void SetUp(TSpeedButton* B) {
  if (!B->Down()) return;
  // A group that does not allow all its buttons up refuses to release the last one, as with the
  // palette's tools. The permission is given just for this call and then put back, so the user's
  // clicks keep their usual behaviour.
  const bool allow = B->AllowAllUp();
  B->SetAllowAllUp(true);
  B->SetDown(false);
  B->SetAllowAllUp(allow);
}

void SetDownState(TSpeedButton* B, bool Down) {
  if (Down) B->SetDown(true);
  else SetUp(B);
}

// Views and report pages both have a frame but share no base class that offers it. Other objects,
// and null, give nullptr, so callers have to test the result.
TrptFrame* FrameOf(TrptComponent* C) {
  if (auto* v = dynamic_cast<TrptView*>(C)) return v->Frame();
  if (auto* p = dynamic_cast<TrptReportPage*>(C)) return p->Frame();
  return nullptr;
}

// Null is allowed and gives false. The classes tested here must match those of DMPFontStyleOf and
// SetDMPFontStyleOf, or a style would be offered that is neither read nor written.
bool IsDMPObject(TrptComponent* C) {
  return dynamic_cast<TrptDMPMemoView*>(C) || dynamic_cast<TrptDMPLineView*>(C) || dynamic_cast<TrptDMPPage*>(C);
}

TrptDMPFontStyles DMPFontStyleOf(TrptComponent* C) {
  if (auto* m = dynamic_cast<TrptDMPMemoView*>(C)) return m->FontStyle();
  if (auto* l = dynamic_cast<TrptDMPLineView*>(C)) return l->FontStyle();
  if (auto* p = dynamic_cast<TrptDMPPage*>(C)) return p->FontStyle();
  return {};
}

// Does nothing for an object of another class.
void SetDMPFontStyleOf(TrptComponent* C, TrptDMPFontStyles S) {
  if (auto* m = dynamic_cast<TrptDMPMemoView*>(C)) m->SetFontStyle(S);
  else if (auto* l = dynamic_cast<TrptDMPLineView*>(C)) l->SetFontStyle(S);
  else if (auto* p = dynamic_cast<TrptDMPPage*>(C)) p->SetFontStyle(S);
}

// The band classes in the order of the band menu's tags.
TClass BandClass(int Index) {
  // The position in this table is the band's number throughout: the menu tag, the index into
  // BandItems and the offset of the caption text. A tag of 100 or more means the same band set
  // vertically, so 107 stands for entry 7, the detail band. New classes must be added to the menu
  // tables at the same place, and the bound 18 raised.
  static const TClass classes[] = {
      TrptReportTitle::StaticClass(),   TrptReportSummary::StaticClass(), TrptPageHeader::StaticClass(),
      TrptPageFooter::StaticClass(),    TrptHeader::StaticClass(),        TrptFooter::StaticClass(),
      TrptMasterData::StaticClass(),    TrptDetailData::StaticClass(),    TrptSubdetailData::StaticClass(),
      TrptDataBand4::StaticClass(),     TrptDataBand5::StaticClass(),     TrptDataBand6::StaticClass(),
      TrptGroupHeader::StaticClass(),   TrptGroupFooter::StaticClass(),   TrptChild::StaticClass(),
      TrptColumnHeader::StaticClass(),  TrptColumnFooter::StaticClass(),  TrptOverlay::StaticClass()};
  return Index >= 0 && Index < 18 ? classes[Index] : nullptr;
}

// A class's own caption (its kind caption), from a scratch instance.
std::string ClassDescription(TClass C) {
  // The scratch instance has no owner and is deleted on return. A null class or one without a
  // factory gives an empty text; an object that is no report component gives its class name.
  if (!C || !C->Factory) return std::string();
  std::unique_ptr<TObject> o(C->Factory(nullptr));
  if (auto* rc = dynamic_cast<TrptComponent*>(o.get())) return rc->GetKindCaption();
  return C->Name;
}

// The text of a palette entry's hint key, or the class's own caption.
std::string EntryHint(const TrptObjectItem& E) {
  if (!E.ButtonHint.empty()) return rptGet(E.ButtonHint);
  return ClassDescription(E.ClassRef);
}

// The class that stands for a palette entry: its own, or for a category the first registered
// class of that category.
TClass EntryClass(int Index) {
  TrptObjectCollection& reg = rptObjectRegistry();
  // Callers may pass any index; out of range gives nullptr, as does a category that no class uses.
  if (Index < 0 || Index >= reg.Count()) return nullptr;
  const TrptObjectItem& e = reg.GetItems(Index);
  if (e.ClassRef) return e.ClassRef;
  for (int i = 0; i < reg.Count(); ++i)
    if (reg.GetItems(i).ClassRef && reg.GetItems(i).CategoryName == e.CategoryName) return reg.GetItems(i).ClassRef;
  return nullptr;
}

// Accepts a null class and answers false, so the result of EntryClass can be passed in unchecked.
bool InheritsFromClass(TClass C, TClass Base) { return C && C->InheritsFrom(Base); }

// Images added for registry entries that bring a bitmap of their own, by entry index.
std::map<int, int>& EntryImages() {
  static std::map<int, int> images;
  return images;
}

// An image index set in the registry wins over an added bitmap. -1 means there is no picture.
// Index itself is not checked and must be a valid entry.
int EntryImage(int Index) {
  const TrptObjectItem& e = rptObjectRegistry().GetItems(Index);
  if (e.ButtonImageIndex >= 0) return e.ButtonImageIndex;
  auto it = EntryImages().find(Index);
  return it == EntryImages().end() ? -1 : it->second;
}

}  // namespace

// ---- creation ----

void TrptDesignerForm::CreateFormatToolbars() {
  // The palette is built from the registered objects (once per run).
  rptRegisterDesignerEditors();
  // The toolbars draw from this list at 16 x 16, the palette further down from ObjectImages at 22
  // x 22. An image number is only meaningful together with its list.
  TImageList* buttons = rptGlobalResources()->ButtonImageList();
  auto bar = [this](const char* Name) {
    auto* t = new TrptToolBar(this);
    t->SetName(Name);
    t->SetCaption("");
    return t;
  };
  // Controls are placed in creation order: the toolbar lines them up by their left edges.
  int pos = 1000;
  // Makes a button without a click handler; check and action attach ToolButtonClick, and the
  // remaining buttons get handlers of their own. Tag is the action code that ToolButtonClick
  // switches on. Since pos grows by one per control, a new button shows up where it is created
  // among the others.
  auto button = [&](TrptToolBar* Bar, const char* Name, int Image, int Tag, int Hint) {
    auto* b = new TFormatButton(this, buttons, Image, 16);
    b->SetName(Name);
    b->SetTag(Tag);
    b->SetBounds(pos++, 0, 23, 22);
    b->SetParent(Bar);
    if (Hint) b->SetHint(rptTextById(Hint));
    return static_cast<TSpeedButton*>(b);
  };
  // A check button: its own group unless Group is given.
  int nextGroup = 20;
  // A group of its own together with AllowAllUp turns the button into a toggle: a second click
  // releases it. The down state has already changed when OnClick runs, so ToolButtonClick can read
  // it as the wanted value.
  auto check = [&](TrptToolBar* Bar, const char* Name, int Image, int Tag, int Hint, int Group = 0) {
    TSpeedButton* b = button(Bar, Name, Image, Tag, Hint);
    b->SetGroupIndex(Group ? Group : nextGroup++);
    b->SetAllowAllUp(true);
    b->OnClick = [this](TObject* S) { ToolButtonClick(S); };
    return b;
  };
  auto action = [&](TrptToolBar* Bar, const char* Name, int Image, int Tag, int Hint) {
    TSpeedButton* b = button(Bar, Name, Image, Tag, Hint);
    b->OnClick = [this](TObject* S) { ToolButtonClick(S); };
    return b;
  };
  // An empty panel 8 wide that takes the next position like any control and so separates the
  // buttons around it.
  auto spacer = [&](TrptToolBar* Bar) {
    auto* p = new TrptTBPanel(this);
    p->SetParent(Bar);
    p->SetAlign(alNone);
    p->SetBounds(pos++, 0, 8, 22);
  };
  // The box sits inside a panel, and the panel takes part in the toolbar's ordering. The panel is
  // 4 wider than the box, which starts at 2, so a box of 100 gets a panel of 104 with a margin of
  // 2 on each side.
  auto combo = [&](TrptToolBar* Bar, TComboBox* C, const char* Name, int Width, int Tag, int Hint) {
    auto* p = new TrptTBPanel(this);
    p->SetParent(Bar);
    p->SetAlign(alNone);
    p->SetBounds(pos++, 0, Width + 4, 22);
    C->SetName(Name);
    C->SetParent(p);
    C->SetBounds(2, 0, Width, 21);
    C->SetTag(Tag);
    if (Hint) C->SetHint(rptTextById(Hint));
  };

  // The text toolbar. The boxes act when an item is chosen (OnSelect: a click into a box only
  // focuses it) and the size and width boxes also on Enter.
  TextTB = bar("TextTB");
  StyleCB = new TrptComboBox(this);
  combo(TextTB, StyleCB, "StyleCB", 100, 33, 2321);
  static_cast<TrptComboBox*>(StyleCB)->SetListWidth(120);
  StyleCB->SetStyle(csDropDownList);
  StyleCB->OnSelect = [this](TObject* S) { ToolButtonClick(S); };
  StyleCB->OnDblClick = [this](TObject*) { ReportStylesMIClick(); };
  FontNameCB = new TrptFontComboBox(this);
  combo(TextTB, FontNameCB, "FontNameCB", 130, 0, 2322);
  FontNameCB->SetDropDownCount(12);
  FontNameCB->SetMRURegKey("\\Software\\Rede Vivedad\\MRUFont");
  FontNameCB->RefreshFonts();
  FontNameCB->OnSelect = [this](TObject* S) { ToolButtonClick(S); };
  FontSizeCB = new TrptComboBox(this);
  combo(TextTB, FontSizeCB, "FontSizeCB", 42, 1, 2323);
  for (const char* s : {"5", "6", "7", "8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28",
                        "36", "48", "72"})
    FontSizeCB->Items()->Add(s);
  FontSizeCB->OnSelect = [this](TObject* S) { ToolButtonClick(S); };
  // Clearing Key marks Enter as handled, so that the box does not process it again after the size
  // has been applied.
  FontSizeCB->OnKeyDown = [this](TObject* S, WORD& Key, TShiftState) {
    if (Key == VK_RETURN) {
      Key = 0;
      ToolButtonClick(S);
    }
  };
  spacer(TextTB);
  BoldB = check(TextTB, "BoldB", 16, 2, 2324);
  ItalicB = check(TextTB, "ItalicB", 17, 3, 2325);
  UnderlineB = check(TextTB, "UnderlineB", 18, 4, 2326);
  FontB = button(TextTB, "FontB", 24, 43, 2461);
  // In a dot-matrix report the button opens the menu of printer font styles; otherwise it runs
  // action 43, the font dialog. The report is looked at on each click, so the button needs no
  // rebuilding when another report is opened.
  FontB->OnClick = [this](TObject* S) {
    if (Report && Report->DotMatrixReport) {
      POINT p = FontB->ClientToScreen(POINT{0, FontB->Height()});
      DMPPopup->Popup(p.x, p.y);
    } else {
      ToolButtonClick(S);
    }
  };
  FontColorB = button(TextTB, "FontColorB", 19, 5, 2327);
  FontColorB->OnClick = [this](TObject* S) { FontColorBClick(S); };
  HighlightB = button(TextTB, "HighlightB", 20, 6, 2328);
  HighlightB->OnClick = [this](TObject*) { HighlightBClick(); };
  // Tag 0 would mean the font name to ToolButtonClick. This button only opens the menu, whose
  // items carry the action code 30, so it has to keep a click handler of its own.
  RotateB = button(TextTB, "RotateB", 21, 0, 2329);
  RotateB->OnClick = [this](TObject*) {
    POINT p = RotateB->ClientToScreen(POINT{0, RotateB->Height()});
    RotationPopup->Popup(p.x, p.y);
  };
  spacer(TextTB);
  TextAlignLeftB = check(TextTB, "TextAlignLeftB", 29, 7, 2330, kAlignGroup);
  TextAlignCenterB = check(TextTB, "TextAlignCenterB", 30, 8, 2331, kAlignGroup);
  TextAlignRightB = check(TextTB, "TextAlignRightB", 31, 9, 2332, kAlignGroup);
  TextAlignBlockB = check(TextTB, "TextAlignBlockB", 32, 10, 2333, kAlignGroup);
  spacer(TextTB);
  TextAlignTopB = check(TextTB, "TextAlignTopB", 33, 11, 2334, kVAlignGroup);
  TextAlignMiddleB = check(TextTB, "TextAlignMiddleB", 34, 12, 2335, kVAlignGroup);
  TextAlignBottomB = check(TextTB, "TextAlignBottomB", 35, 13, 2336, kVAlignGroup);
  TextTB->DockAt(DockTop, 0, 26);

  // The frame toolbar.
  FrameTB = bar("FrameTB");
  FrameTopB = check(FrameTB, "FrameTopB", 36, 20, 2338);
  FrameBottomB = check(FrameTB, "FrameBottomB", 37, 21, 2339);
  FrameLeftB = check(FrameTB, "FrameLeftB", 38, 22, 2340);
  FrameRightB = check(FrameTB, "FrameRightB", 39, 23, 2341);
  spacer(FrameTB);
  FrameAllB = action(FrameTB, "FrameAllB", 40, 24, 2342);
  FrameNoB = action(FrameTB, "FrameNoB", 55, 25, 2343);
  spacer(FrameTB);
  ShadowB = check(FrameTB, "ShadowB", 56, 32, 2344);
  spacer(FrameTB);
  FillColorB = button(FrameTB, "FillColorB", 57, 26, 2345);
  FillColorB->OnClick = [this](TObject* S) { FontColorBClick(S); };
  FrameColorB = button(FrameTB, "FrameColorB", 58, 27, 2346);
  FrameColorB->OnClick = [this](TObject* S) { FontColorBClick(S); };
  FrameStyleB = button(FrameTB, "FrameStyleB", 59, 28, 2347);
  FrameStyleB->OnClick = [this](TObject* S) { FrameStyleBClick(S); };
  FrameWidthCB = new TrptComboBox(this);
  combo(FrameTB, FrameWidthCB, "FrameWidthCB", 42, 29, 2348);
  for (const char* s : {"0,1", "0,5", "1", "1,5", "2", "3", "4", "5", "6", "7", "8", "9", "10"})
    FrameWidthCB->Items()->Add(s);
  FrameWidthCB->OnSelect = [this](TObject* S) { ToolButtonClick(S); };
  FrameWidthCB->OnKeyDown = [this](TObject* S, WORD& Key, TShiftState) {
    if (Key == VK_RETURN) {
      Key = 0;
      ToolButtonClick(S);
    }
  };
  // Docked beside the text toolbar, so TextTB must have its controls, and with them its width,
  // before this line. The same holds for the extra tools, which start after both.
  FrameTB->DockAt(DockTop, TextTB->Width(), 26);

  // The extra tools (filled after the settings are read).
  ExtraToolsTB = bar("ExtraToolsTB");
  ExtraToolsTB->DockAt(DockTop, TextTB->Width() + FrameTB->Width(), 26);
  // Hidden in the default layout.
  ExtraToolsTB->SetIsVisible(false);

  // The rotation, dot-matrix style and band menus.
  for (int i = 0; i < 5; ++i) {
    // All five items share action 30, and the angle travels in HelpContext, where ToolButtonClick
    // reads it. Item 2, for example, has caption text 2458 and angle 90.
    static const int degrees[] = {0, 45, 90, 180, 270};
    auto* m = new TMenuItem(this);
    m->SetCaption(rptTextById(2456 + i));
    m->SetTag(30);
    m->SetHelpContext(degrees[i]);
    m->OnClick = [this](TObject* S) { ToolButtonClick(S); };
    RotationPopup->Items()->Add(m);
  }
  // The order is that of the TrptDMPFontStyle values: tag minus 34 is cast to the style.
  // CondensedMI, at index 5, gets tag 39 and caption 2467 and stands for style value 5. Names,
  // captions and the enumeration have to change together.
  static const char* const dmpNames[] = {"BoldMI", "ItalicMI", "UnderlineMI", "SuperScriptMI", "SubScriptMI",
                                         "CondensedMI", "WideMI", "N12cpiMI", "N15cpiMI"};
  for (int i = 0; i < 9; ++i) {
    auto* m = new TMenuItem(this);
    m->SetName(dmpNames[i]);
    m->SetCaption(rptTextById(2462 + i));
    m->SetTag(34 + i);
    m->OnClick = [this](TObject* S) { ToolButtonClick(S); };
    DMPPopup->Items()->Add(m);
  }
  // The same order as in BandClass, since the index becomes the tag that InsertBandClick turns
  // back into a class. HeaderMI, at index 4, gets caption text 2433.
  static const char* const bandNames[] = {
      "ReportTitleMI", "ReportSummaryMI", "PageHeaderMI", "PageFooterMI", "HeaderMI",     "FooterMI",
      "MasterDataMI",  "DetailDataMI",    "SubdetailDataMI", "Data4levelMI", "Data5levelMI", "Data6levelMI",
      "GroupHeaderMI", "GroupFooterMI",   "ChildMI",      "ColumnHeaderMI", "ColumnFooterMI", "OverlayMI"};
  for (int i = 0; i < 18; ++i) {
    auto* m = new TMenuItem(this);
    m->SetName(bandNames[i]);
    m->SetCaption(rptTextById(2429 + i));
    m->SetTag(i);
    m->OnClick = [this](TObject* S) { InsertBandClick(S); };
    BandsPopup->Items()->Add(m);
    BandItems.push_back(m);
  }
  VerticalBandsMI = new TMenuItem(this);
  VerticalBandsMI->SetName("VerticalbandsMI");
  VerticalBandsMI->SetCaption(rptTextById(2447));
  BandsPopup->Items()->Add(VerticalBandsMI);
  // Each tag is 100 plus the band's index in BandClass: 112 is entry 12, the group header. Just
  // these eight kinds are offered as vertical bands.
  static const int verticalTags[] = {104, 105, 106, 107, 108, 112, 113, 114};
  static const char* const verticalNames[] = {"HeaderMI1",        "FooterMI1",      "MasterDataMI1",
                                              "DetailDataMI1",    "SubdetailDataMI1", "GroupHeaderMI1",
                                              "GroupFooterMI1",   "ChildMI1"};
  for (int i = 0; i < 8; ++i) {
    auto* m = new TMenuItem(this);
    m->SetName(verticalNames[i]);
    m->SetCaption(rptTextById(2448 + i));
    m->SetTag(verticalTags[i]);
    m->OnClick = [this](TObject* S) { InsertBandClick(S); };
    VerticalBandsMI->Add(m);
  }
  // Runs each time before the menu is shown, so the enabled items match the page that is current
  // then.
  BandsPopup->OnPopup = [this](TObject*) { BandsPopupPopup(); };
  // The category menus use the palette's own list, so EntryImage gives the right picture for both.
  ObjectsPopup->SetImages(ObjectImages);

  // The object palette on the window's left edge.
  auto* palette = new TObjectPalette(this);
  palette->SetName("ObjectsTB1");
  palette->SetParent(this);
  palette->SetAlign(alLeft);
  palette->SetWidth(kPaletteButton + 2);
  ObjectsTB1 = palette;
  // Puts every palette button into one group, so that pressing one releases the others, and
  // appends it to Order. All start at 1, 1 and get their real places when Arrange runs at the end.
  auto paletteButton = [&](int Image, int Tag, const std::string& Hint) {
    auto* b = new TFormatButton(this, ObjectImages, Image, 22);
    b->SetTag(Tag);
    b->SetGroupIndex(kPaletteGroup);
    b->SetHint(Hint);
    b->SetBounds(1, 1, kPaletteButton, kPaletteButton);
    b->SetParent(palette);
    palette->Order.push_back(b);
    return static_cast<TSpeedButton*>(b);
  };
  SelectToolB = paletteButton(0, kToolTag, rptTextById(2372));
  SelectToolB->SetName("SelectToolB");
  HandToolB = paletteButton(27, kToolTag, rptTextById(2373));
  HandToolB->SetName("HandToolB");
  ZoomToolB = paletteButton(28, kToolTag, rptTextById(2374));
  ZoomToolB->SetName("ZoomToolB");
  TextToolB = paletteButton(29, kToolTag, rptTextById(2375));
  TextToolB->SetName("TextToolB");
  FormatToolB = paletteButton(30, kToolTag, rptTextById(2376));
  FormatToolB->SetName("FormatToolB");
  // The five tools share a tag and a handler; SelectToolBClick finds the active one by its down
  // state.
  for (TSpeedButton* b : {SelectToolB, HandToolB, ZoomToolB, TextToolB, FormatToolB})
    b->OnClick = [this](TObject* S) { SelectToolBClick(S); };
  ObjectBandB = paletteButton(1, kToolTag, rptTextById(2377));
  ObjectBandB->SetName("ObjectBandB");
  ObjectBandB->OnClick = [this](TObject*) { ObjectBandBClick(); };
  SelectToolB->SetDown(true);

  // The registry's entries: categories that some class uses, then the classes without one.
  TrptObjectCollection& reg = rptObjectRegistry();
  // Must run before the buttons are made, because they ask EntryImage for their picture. The
  // bitmap's bottom left pixel names the transparent colour: for a height of 22 that is the pixel
  // at 0, 21.
  for (int i = 0; i < reg.Count(); ++i) {
    const TrptObjectItem& e = reg.GetItems(i);
    if (e.ButtonBitmap && e.ButtonImageIndex < 0 && !EntryImages().count(i))
      EntryImages()[i] = ObjectImages->AddMasked(e.ButtonBitmap,
          TColor(e.ButtonBitmap->Canvas()->Pixels(0, e.ButtonBitmap->Height() - 1)));
  }
  // The buttons follow the registry's order. A class with a category gets no button here, since it
  // is reached through the category's menu, and a category that no class uses would open an empty
  // menu and is left out.
  for (int i = 0; i < reg.Count(); ++i) {
    const TrptObjectItem& e = reg.GetItems(i);
    if (e.ClassRef) {
      if (!e.CategoryName.empty()) continue;
    } else {
      bool used = false;
      for (int k = 0; k < reg.Count(); ++k)
        if (reg.GetItems(k).ClassRef && reg.GetItems(k).CategoryName == e.CategoryName) used = true;
      if (!used) continue;
    }
    // The registry index goes into Tag, and ObjectsButtonClick looks the entry up with it. Entries
    // must therefore not be moved within the registry while the palette exists.
    TSpeedButton* b = paletteButton(EntryImage(i), i, e.ClassRef ? EntryHint(e) : rptGet(e.ButtonHint));
    b->OnClick = [this](TObject* S) { ObjectsButtonClick(S); };
    ObjectButtons.push_back(b);
  }
  palette->Arrange();
}

// Adds one button for each registered toolbar wizard. The buttons are appended without a look at
// those already there, so this is to be called once per window. Without such a wizard the
// toolbar's layout is not touched.
void TrptDesignerForm::CreateExtraTools() {
  if (!ExtraToolsTB) return;
  TImageList* images = rptGlobalResources()->ButtonImageList();
  TrptWizardCollection& reg = rptWizardRegistry();
  int added = 0;
  for (int i = 0; i < reg.Count(); ++i) {
    TrptWizardItem& w = reg.GetItems(i);
    if (!w.IsToolbarWizard || !w.ClassRef) continue;
    // The index of the added picture is written back to the registry entry, so the bitmap goes
    // into the shared list only once, even when another designer window is opened.
    if (w.ButtonImageIndex < 0 && w.ButtonBitmap)
      w.ButtonImageIndex = images->AddMasked(w.ButtonBitmap,
          TColor(w.ButtonBitmap->Canvas()->Pixels(0, w.ButtonBitmap->Height() - 1)));
    auto* b = new TFormatButton(this, images, w.ButtonImageIndex, 16);
    b->SetTag(i);
    // Increasing left edges keep the buttons in the registry's order, as on the other toolbars.
    b->SetBounds(1000 + added++, 0, 27, 27);
    b->SetParent(ExtraToolsTB);
    if (w.ClassRef->Factory) {
      // A scratch wizard, made only to ask for its caption and deleted at once.
      std::unique_ptr<TObject> o(w.ClassRef->Factory(nullptr));
      if (auto* wiz = dynamic_cast<TrptCustomWizard*>(o.get())) b->SetHint(wiz->GetCaption());
    }
    // The wizard is made afresh for each click and deleted when it has run. Only the registry
    // index is kept in the button, and it is checked again here.
    b->OnClick = [this](TObject* S) {
      const int index = ComponentTag(S);
      TrptWizardCollection& r = rptWizardRegistry();
      if (index < 0 || index >= r.Count() || !r.GetItems(index).ClassRef->Factory) return;
      std::unique_ptr<TrptCustomWizard> wiz(dynamic_cast<TrptCustomWizard*>(r.GetItems(index).ClassRef->Factory(this)));
      if (!wiz) return;
      // Designer and Report must be set before Run. The report counts as changed only when Run
      // returns true.
      wiz->Designer = this;
      wiz->Report = Report;
      if (wiz->Run()) SetModified(true);
    };
  }
  if (added == 0) return;
  // The toolbar lines up its buttons and takes its new size first; only then can the dock arrange
  // its toolbars around it.
  ExtraToolsTB->AdjustControls();
  ExtraToolsTB->FitToControls();
  if (auto* dock = dynamic_cast<TrptDock*>(ExtraToolsTB->Parent())) dock->ArrangeToolbars();
}

// Fills the box with the report's style names. The entry for no style is always at index 0, on
// which UpdateFormatControls and action 33 rely; named styles start at 1.
void TrptDesignerForm::FillStyleBox() {
  if (!StyleCB) return;
  // ToolButtonClick ignores events while the flag is set, so refilling the list does not restyle
  // the selection. The former value is restored rather than false, which lets this run inside
  // another update.
  const bool was = UpdatingControls;
  UpdatingControls = true;
  StyleCB->Items()->Clear();
  StyleCB->Items()->Add(rptGet("dsNoStyle"));
  if (Report && Report->Styles()) {
    std::unique_ptr<TStringList> names(new TStringList());
    Report->Styles()->GetList(names.get());
    for (int i = 0; i < names->Count(); ++i) StyleCB->Items()->Add(names->Strings(i));
  }
  UpdatingControls = was;
}

// ---- states ----

void TrptDesignerForm::UpdateFormatControls() {
  // May be called before the toolbars exist.
  if (!TextTB) return;
  const bool pageShown = Page != nullptr;
  // The first selected object stands for the whole selection. Its values are shown only when it is
  // the sole one; with several objects the boxes are emptied and the check buttons released, while
  // most controls are enabled whatever the classes are.
  TrptComponent* p = pageShown && !SelectedObjects.empty() ? SelectedObjects.front() : nullptr;
  const bool multi = pageShown && SelectedObjects.size() > 1;
  const bool one = pageShown && SelectedObjects.size() == 1;
  const bool dmpPage = dynamic_cast<TrptDMPPage*>(Page) != nullptr;
  auto* memo = dynamic_cast<TrptCustomMemoView*>(p);
  const bool pIsDMPPage = dynamic_cast<TrptDMPPage*>(p) != nullptr;

  TSpeedButton* checks[] = {BoldB,          ItalicB,          UnderlineB,    TextAlignLeftB, TextAlignCenterB,
                            TextAlignRightB, TextAlignBlockB, TextAlignTopB, TextAlignMiddleB, TextAlignBottomB,
                            FrameTopB,      FrameBottomB,     FrameLeftB,    FrameRightB,    ShadowB};
  if (one && p) {
    FontNameCB->SetText(p->Font()->Name());
    FontSizeCB->SetText(IntToStr(p->Font()->Size()));
    const TFontStyles st = p->Font()->Style();
    SetDownState(BoldB, st.Contains(fsBold));
    SetDownState(ItalicB, st.Contains(fsItalic));
    SetDownState(UnderlineB, st.Contains(fsUnderline));
    if (memo) {
      SetDownState(TextAlignLeftB, memo->HAlign == haLeft);
      SetDownState(TextAlignCenterB, memo->HAlign == haCenter);
      SetDownState(TextAlignRightB, memo->HAlign == haRight);
      SetDownState(TextAlignBlockB, memo->HAlign == haBlock);
      SetDownState(TextAlignTopB, memo->VAlign == vaTop);
      SetDownState(TextAlignMiddleB, memo->VAlign == vaCenter);
      SetDownState(TextAlignBottomB, memo->VAlign == vaBottom);
      // A memo without a style shows index 0, the entry for no style. A style name missing from
      // the list gives -1, and the box shows nothing.
      if (!dynamic_cast<TrptDMPMemoView*>(memo)) {
        const int index = memo->Style().empty() ? 0 : StyleCB->Items()->IndexOf(memo->Style());
        StyleCB->SetItemIndex(index);
      }
    } else {
      // Other objects have no text alignment, so the marks left by a memo selected before are
      // removed.
      for (TSpeedButton* b : {TextAlignLeftB, TextAlignCenterB, TextAlignRightB, TextAlignBlockB, TextAlignTopB,
                              TextAlignMiddleB, TextAlignBottomB})
        SetUp(b);
    }
    if (TrptFrame* f = FrameOf(p)) {
      SetDownState(FrameTopB, f->Typ.Contains(ftTop));
      SetDownState(FrameBottomB, f->Typ.Contains(ftBottom));
      SetDownState(FrameLeftB, f->Typ.Contains(ftLeft));
      SetDownState(FrameRightB, f->Typ.Contains(ftRight));
      SetDownState(ShadowB, f->DropShadow);
      FrameWidthCB->SetText(FloatToStr(f->Width));
    } else {
      for (TSpeedButton* b : {FrameTopB, FrameBottomB, FrameLeftB, FrameRightB, ShadowB}) SetUp(b);
      FrameWidthCB->SetText("");
    }
  } else {
    FontNameCB->SetText("");
    FontSizeCB->SetText("");
    StyleCB->SetItemIndex(-1);
    FrameWidthCB->SetText("");
    for (TSpeedButton* b : checks) SetUp(b);
  }

  // Asks the run-time type information whether the class publishes the property, so a new class
  // gets these controls without being named here. Dot-matrix pages are excluded although they may
  // publish a font.
  const bool hasFont = pageShown && p && IsPublishedProp(p, "Font") && !pIsDMPPage;
  const bool hasFrame = pageShown && p && IsPublishedProp(p, "Frame");
  const bool memoOnPage = pageShown && memo;
  // A button that is switched off is released as well, so it does not stay pressed with the state
  // of an earlier object. This can also release the active palette tool, which is dealt with
  // further down.
  auto enable = [](TControl* C, bool On) {
    C->SetEnabled(On);
    if (!On)
      if (auto* b = dynamic_cast<TSpeedButton*>(C)) SetUp(b);
  };
  // On a dot-matrix page the font controls stay off even for several selected objects.
  const bool fontOn = (hasFont || multi) && !dmpPage;
  for (TControl* c : std::initializer_list<TControl*>{FontNameCB, FontSizeCB, BoldB, ItalicB, UnderlineB, FontColorB})
    enable(c, fontOn);
  // Unlike the controls above, this button also serves dot-matrix objects, since it opens their
  // style menu.
  enable(FontB, hasFont || (p && (dynamic_cast<TrptDMPMemoView*>(p) || dynamic_cast<TrptDMPLineView*>(p) ||
                                  dynamic_cast<TrptDMPCommand*>(p) || pIsDMPPage)) ||
                    multi);
  for (TSpeedButton* b : {TextAlignLeftB, TextAlignCenterB, TextAlignRightB, TextAlignBlockB, TextAlignTopB,
                          TextAlignMiddleB, TextAlignBottomB})
    enable(b, memoOnPage || multi);
  const bool textOn = (memoOnPage || multi) && !dmpPage;
  for (TControl* c : std::initializer_list<TControl*>{StyleCB, HighlightB, RotateB}) enable(c, textOn);
  // Lines and shapes have a frame colour and width but no separate sides, so a single one turns
  // the side buttons off and leaves frameOn alone. A multiple selection turns them on regardless,
  // and ToolButtonClick skips objects without a frame.
  const bool sidesOn = (hasFrame && !dynamic_cast<TrptCustomLineView*>(p) && !dynamic_cast<TrptShapeView*>(p) &&
                        !pIsDMPPage) ||
                       multi;
  for (TSpeedButton* b : {FrameTopB, FrameBottomB, FrameLeftB, FrameRightB, FrameAllB, FrameNoB, ShadowB})
    enable(b, sidesOn);
  const bool frameOn = ((hasFrame && !pIsDMPPage) || multi) && !dmpPage;
  for (TControl* c : std::initializer_list<TControl*>{FrameColorB, FrameStyleB, FrameWidthCB}) enable(c, frameOn);
  // Only the first object decides here; a multiple selection is no reason of its own to enable the
  // button.
  enable(FillColorB, pageShown && p && IsPublishedProp(p, "Color") && !pIsDMPPage && !dmpPage);
  const bool reportPage = dynamic_cast<TrptReportPage*>(Page) != nullptr;
  enable(SampleFormatB, (one && memo) || (reportPage && p == Page));
  ScaleCB->SetEnabled(reportPage);
  for (TSpeedButton* b : {HandToolB, ZoomToolB, TextToolB}) enable(b, reportPage);
  enable(FormatToolB, one && memo);
  // The active tool may just have been released by enable, for example the hand tool after a
  // change to a dialog page. The select tool then takes over. With an insertion pending no tool is
  // down either, and that must not be cancelled.
  if (!SelectToolB->Down() && !HandToolB->Down() && !ZoomToolB->Down() && !TextToolB->Down() &&
      !FormatToolB->Down() && !Workspace->InsertClass) {
    SelectToolB->SetDown(true);
    SelectToolBClick(SelectToolB);
  }
  const TrptDMPFontStyles dmp = IsDMPObject(p) ? DMPFontStyleOf(p) : TrptDMPFontStyles{};
  for (int i = 0; i < DMPPopup->Items()->Count(); ++i) {
    TMenuItem* m = DMPPopup->Items()->Items(i);
    // The tick shows the state of the first object, and ToolButtonClick uses it to decide whether
    // a click adds or removes the style.
    m->SetChecked(dmp.Contains(static_cast<TrptDMPFontStyle>(m->Tag() - 34)));
  }
}

// ---- the common handler ----

void TrptDesignerForm::ToolButtonClick(TObject* Sender) {
  // Applies one action to the whole selection. The action code comes from the sender's Tag; typed
  // values are checked first, then each object is changed, and the change is marked and the
  // controls refreshed once at the end. Events raised while the controls are being filled are
  // ignored.
  if (UpdatingControls) return;
  const int code = ComponentTag(Sender);
  if (code < 0) return;
  TrptComponent* first = SelectedObjects.empty() ? nullptr : SelectedObjects.front();
  std::unique_ptr<TFont> chosen;
  if (code == 43) {
    std::unique_ptr<TFontDialog> dlg(new TFontDialog(Application()));
    if (first) dlg->SetFont(first->Font());
    dlg->Options() += fdForceFontExist;
    if (dlg->Execute()) {
      chosen = std::make_unique<TFont>();
      chosen->Assign(dlg->Font());
    }
  }
  // The typed values are read before anything changes.
  int size = 0;
  Extended width = 0;
  // Text such as "abc" is reported, and UpdateControls puts the object's real size back into the
  // box. Nothing has been changed by then.
  if (code == 1 && !TryStrToInt(Trim(FontSizeCB->Text()), size)) {
    Application()->MessageBox("'" + FontSizeCB->Text() + "' is not a valid integer value", rptGet("mbError"),
                              MB_OK | MB_ICONERROR);
    UpdateControls();
    return;
  }
  // A size no font or frame can have (0, negative, 100000 points) is refused as in the inspector.
  auto withinLimits = [this](const TObject* Probe, const char* Name, double Value, const std::string& Text) {
    try {
      rptCheckEditedValue(Probe, Name, Value, Text);
    } catch (const Exception& x) {
      Application()->MessageBox(x.Message(), rptGet("mbError"), MB_OK | MB_ICONERROR);
      UpdateControls();
      return false;
    }
    return true;
  };
  if (code == 1) {
    TFont probe;
    if (!withinLimits(&probe, "Size", size, FontSizeCB->Text())) return;
  }
  // Comma and point are both accepted: "0,5" becomes "0.5" and is read as 0.5. The whole text has
  // to be used up, so "1,5x" is refused because reading stops at the x; empty and negative input
  // is refused too.
  if (code == 29) {
    std::string t = FrameWidthCB->Text();
    std::replace(t.begin(), t.end(), ',', '.');
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (Trim(t).empty() || (end && *end) || v < 0) {
      Application()->MessageBox("'" + FrameWidthCB->Text() + "' is not a valid floating point value",
                                rptGet("mbError"), MB_OK | MB_ICONERROR);
      UpdateControls();
      return;
    }
    const TrptFrame probe;
    if (!withinLimits(&probe, "Width", v, FrameWidthCB->Text())) return;
    width = v;
  }
  // Read once before the loop, so that all objects get the same change. For senders that are no
  // menu items the values are false and 0.
  const bool menuChecked = dynamic_cast<TMenuItem*>(Sender) && static_cast<TMenuItem*>(Sender)->Checked();
  const int rotation = dynamic_cast<TMenuItem*>(Sender) ? static_cast<TMenuItem*>(Sender)->HelpContext() : 0;
  // Changes a single style bit and leaves the object's other font styles as they were.
  auto fontStyle = [](TrptComponent* C, TFontStyle S, bool On) {
    TFontStyles st = C->Font()->Style();
    if (On) st.Include(S);
    else st.Exclude(S);
    C->Font()->SetStyle(st);
  };
  bool processed = false;
  // Walks over a copy, so a change of the selection caused by one of the setters cannot invalidate
  // the loop.
  for (TrptComponent* c : std::vector<TrptComponent*>(SelectedObjects)) {
    // Objects locked against modification are passed over. If all are, processed stays false and
    // the report is not marked as changed.
    if (!c || c->Restrictions.Contains(rfDontModify)) continue;
    auto* memo = dynamic_cast<TrptCustomMemoView*>(c);
    TrptFrame* frame = FrameOf(c);
    bool fontChanged = false;
    switch (code) {
      case 0:
        c->Font()->SetName(FontNameCB->Text());
        fontChanged = true;
        break;
      case 1:
        c->Font()->SetSize(size);
        fontChanged = true;
        break;
      // Takes the button's state after the click instead of toggling each object, so a mixed
      // selection ends up uniform.
      case 2: fontStyle(c, fsBold, BoldB->Down()); fontChanged = true; break;
      case 3: fontStyle(c, fsItalic, ItalicB->Down()); fontChanged = true; break;
      case 4: fontStyle(c, fsUnderline, UnderlineB->Down()); fontChanged = true; break;
      case 5:
        // The colour selector has stored the choice in CurrentColor before calling this handler;
        // actions 26 and 27 rely on the same.
        c->Font()->SetColor(CurrentColor);
        fontChanged = true;
        break;
      case 7: case 8: case 9: case 10:
        if (memo)
          memo->HAlign = TextAlignLeftB->Down()     ? haLeft
                         : TextAlignCenterB->Down() ? haCenter
                         : TextAlignRightB->Down()  ? haRight
                                                    : haBlock;
        break;
      case 11: case 12: case 13:
        if (memo)
          memo->VAlign = TextAlignTopB->Down() ? vaTop : TextAlignMiddleB->Down() ? vaCenter : vaBottom;
        break;
      // Code minus 20 picks both the side and its button: 22 gives index 2, the left side. The two
      // tables have to stay in the order of the tags.
      case 20: case 21: case 22: case 23: {
        if (!frame) break;
        static const TrptFrameType sides[] = {ftTop, ftBottom, ftLeft, ftRight};
        TSpeedButton* buttons[] = {FrameTopB, FrameBottomB, FrameLeftB, FrameRightB};
        if (buttons[code - 20]->Down()) frame->Typ.Include(sides[code - 20]);
        else frame->Typ.Exclude(sides[code - 20]);
        break;
      }
      case 24:
        if (frame) frame->Typ = TrptFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
        break;
      case 25:
        if (frame) frame->Typ = TrptFrameTypes{};
        break;
      case 26:
        // A page is not a view, so its colour is set separately.
        if (auto* v = dynamic_cast<TrptView*>(c)) v->Color = CurrentColor;
        else if (auto* rp = dynamic_cast<TrptReportPage*>(c)) rp->SetColor(CurrentColor);
        break;
      case 27:
        if (frame) frame->Color = CurrentColor;
        break;
      case 28:
        if (frame) frame->Style = static_cast<TrptFrameStyle>(CurrentFrameStyle);
        break;
      case 29:
        if (frame) frame->Width = width;
        break;
      case 30:
        if (memo) memo->SetRotation(rotation);
        break;
      // Moves the object and its size to the nearest multiples of the grid. With a grid of 10 a
      // left edge of 27 becomes 30, and a width of 4 rounds to 0 and is set to one step, 10, so
      // the object does not vanish. The grid steps are divisors and must not be 0.
      case 31: {
        const Extended gx = Workspace->GridX, gy = Workspace->GridY;
        auto snap = [](Extended V, Extended G) { return std::nearbyint(V / G) * G; };
        c->SetLeft(snap(c->Left(), gx));
        c->SetTop(snap(c->Top(), gy));
        Extended w = snap(c->Width(), gx), h = snap(c->Height(), gy);
        c->SetWidth(w == 0 ? gx : w);
        c->SetHeight(h == 0 ? gy : h);
        break;
      }
      case 32:
        if (frame) frame->DropShadow = ShadowB->Down();
        break;
      case 33:
        // Index 0 is the entry for no style and -1 means nothing is chosen; both clear the memo's
        // style name.
        if (memo) memo->SetStyle(StyleCB->ItemIndex() <= 0 ? std::string() : StyleCB->Text());
        break;
      case 34: case 35: case 36: case 37: case 38: case 39: case 40: case 41: case 42:
        if (IsDMPObject(c)) {
          TrptDMPFontStyles st = DMPFontStyleOf(c);
          const auto bit = static_cast<TrptDMPFontStyle>(code - 34);
          // The tick still shows the state before the click, so a ticked style is removed and an
          // unticked one is added.
          if (menuChecked) st.Exclude(bit);
          else st.Include(bit);
          SetDMPFontStyleOf(c, st);
        }
        break;
      case 43:
        if (chosen) c->SetFont(chosen.get());
        break;
      default: break;
    }
    // The font was edited in place through Font(), so the object is told separately. Action 43
    // goes through SetFont instead and does not need this.
    if (fontChanged) c->FontChanged();
    // Once font, colour or frame are set by hand the memo no longer matches its named style, so
    // the name is dropped. Alignment (7 to 13), rotation (30) and the choice of a style itself
    // (33) must not get here, or the style just set would be lost.
    if (memo && ((code >= 0 && code <= 5) || (code >= 20 && code <= 29) || code == 32)) memo->SetStyle("");
    processed = true;
  }
  chosen.reset();
  // Gives the keyboard back to the design surface after a box or button was used, except on dialog
  // pages.
  if (Page && ScrollBox->CanFocus() && !dynamic_cast<TrptDialogPage*>(Page)) ScrollBox->SetFocus();
  if (!processed) return;
  // Set before SetModified, so whatever that call triggers can already see where the change came
  // from.
  ModifiedBy = this;
  SetModified(true);
  // The commands (Undo, Save) and the buttons follow the change.
  UpdateControls();
}

// ---- colours, lines, highlight, sample ----

void TrptDesignerForm::FontColorBClick(TObject* Sender) {
  auto* button = dynamic_cast<TControl*>(Sender);
  if (!button) return;
  // The first selected view supplies the starting colour: the font's for the font colour button,
  // otherwise the view's own. Without a view the selector starts at 0.
  TrptView* view = nullptr;
  for (TrptComponent* c : SelectedObjects)
    if ((view = dynamic_cast<TrptView*>(c))) break;
  auto* sel = new TrptColorSelector(button);
  TColor start = 0;
  if (view) start = button == FontColorB ? view->Font()->Color() : TColor(view->Color);
  sel->SetColor(start);
  // CurrentColor has to be stored before the common handler runs, since it reads the colour from
  // there. The selector is passed as the sender, so the action code is taken from the selector's
  // Tag.
  sel->OnSelected = [this](TObject* S) {
    auto* s = static_cast<TrptColorSelector*>(S);
    CurrentColor = s->Color();
    ToolButtonClick(s);
  };
}

void TrptDesignerForm::FrameStyleBClick(TObject* Sender) {
  auto* button = dynamic_cast<TControl*>(Sender);
  if (!button) return;
  auto* sel = new TrptLineSelector(button);
  sel->SetStyle(CurrentFrameStyle);
  // Works like the colour choice: the style is stored first, then the common handler applies it.
  // CurrentFrameStyle remains set, so the next selector opens with the last choice.
  sel->OnSelected = [this](TObject* S) {
    auto* s = static_cast<TrptLineSelector*>(S);
    CurrentFrameStyle = s->Style();
    ToolButtonClick(s);
  };
}

// The dialog edits the first selected object, which has to be a memo. After OK its highlight is
// copied to the other selected memos; any other result ends the method before that.
void TrptDesignerForm::HighlightBClick() {
  auto* memo = SelectedObjects.empty() ? nullptr : dynamic_cast<TrptCustomMemoView*>(SelectedObjects.front());
  if (!memo) return;
  std::unique_ptr<TrptHighlightEditorForm> f(new TrptHighlightEditorForm(this));
  f->MemoView = memo;
  if (f->ShowModal() != mrOk) return;
  // Starts at 1 because the dialog has already changed the first memo.
  for (size_t i = 1; i < SelectedObjects.size(); ++i)
    if (auto* m = dynamic_cast<TrptMemoView*>(SelectedObjects[i])) m->SetHighlight(memo->Highlight());
  SetModified(true);
}

void TrptDesignerForm::SampleFormatBClick() {
  TrptComponent* first = SelectedObjects.empty() ? nullptr : SelectedObjects.front();
  // The page can be the first selected object, but it is never taken as the sample.
  if (first && first != Page) SampleFormat->SetAsSample(first);
}

// ---- the palette ----

void TrptDesignerForm::SelectToolBClick(TObject*) {
  // The sender is ignored and the tool is found from the buttons' down states. Setting a button
  // down from code does not fire its click, so the other methods call this right after SetDown to
  // bring the workspace into step.
  auto* ws = dynamic_cast<TDesignerWorkspace*>(Workspace);
  int tool = dtmSelect;
  if (HandToolB->Down()) tool = dtmHand;
  else if (ZoomToolB->Down()) tool = dtmZoom;
  else if (TextToolB->Down()) tool = dtmText;
  else if (FormatToolB->Down()) tool = dtmFormatCopy;
  if (ws) ws->SetToolMode(tool);
  // Choosing a tool gives up an insertion that is still waiting to be drawn.
  if (Workspace->InsertClass) Workspace->SetInsertion(nullptr, 0, 0, 0);
}

// Shows only the palette entries that suit the kind of the current page. It starts by going back
// to the select tool, because the tool or object in use may be about to disappear.
void TrptDesignerForm::UpdateObjectButtons() {
  if (!ObjectsTB1) return;
  SelectToolB->SetDown(true);
  SelectToolBClick(SelectToolB);
  const bool dialog = dynamic_cast<TrptDialogPage*>(Page) != nullptr;
  const bool dmp = dynamic_cast<TrptDMPPage*>(Page) != nullptr;
  auto* palette = Palette(ObjectsTB1);
  for (TSpeedButton* b : palette->Order) {
    if (b == SelectToolB) continue;
    const int tag = b->Tag();
    // A category is judged by its first registered class. Tool buttons have no class, so they stay
    // visible on report pages and are hidden on dialog pages, apart from the select tool.
    TClass cls = tag == kToolTag ? nullptr : EntryClass(tag);
    const bool control = InheritsFromClass(cls, TrptDialogControl::StaticClass());
    const bool component = InheritsFromClass(cls, TrptDialogComponent::StaticClass());
    // Dialog controls belong on dialog pages only, while dialog components are offered on both
    // kinds.
    bool visible = dialog ? (control || component) : !control;
    if (tag != kToolTag) {
      const TrptObjectItem& e = rptObjectRegistry().GetItems(tag);
      // Dot-matrix pages have text and line classes of their own. The ordinary ones are hidden
      // there along with pictures and the "Draw" category, and on other report pages the
      // dot-matrix classes are hidden in turn.
      if (dmp) {
        if (e.ClassRef == TrptMemoView::StaticClass() || e.ClassRef == TrptSysMemoView::StaticClass() ||
            e.ClassRef == TrptLineView::StaticClass() || e.ClassRef == TrptPictureView::StaticClass() ||
            (!e.ClassRef && e.CategoryName == "Draw"))
          visible = false;
      } else if (!dialog) {
        if (e.ClassRef == TrptDMPMemoView::StaticClass() || e.ClassRef == TrptDMPLineView::StaticClass() ||
            e.ClassRef == TrptDMPCommand::StaticClass())
          visible = false;
      }
    }
    b->SetVisible(visible);
  }
  ObjectBandB->SetEnabled(!IsPreviewDesigner);
  // Hidden buttons take up no place, so the columns are laid out again.
  palette->Arrange();
}

// Serves the palette buttons and the items of the category menu alike. A dialog component is
// created at once, any other class becomes a pending insertion that OnInsertObject completes, and
// a category opens a menu whose items come back here with the index of their class.
void TrptDesignerForm::ObjectsButtonClick(TObject* Sender) {
  // The select tool first: no other tool, no pending insertion.
  if (auto* ws = dynamic_cast<TDesignerWorkspace*>(Workspace)) ws->SetToolMode(dtmSelect);
  Workspace->SetInsertion(nullptr, 0, 0, 0);
  if (!Page) return;
  TrptObjectCollection& reg = rptObjectRegistry();
  const int index = ComponentTag(Sender);
  if (index < 0 || index >= reg.Count()) return;
  const TrptObjectItem& e = reg.GetItems(index);
  if (e.ClassRef && InheritsFromClass(e.ClassRef, TrptDialogComponent::StaticClass())) {
    // Adding can be forbidden by the report or stopped by the limit on objects. The pressed button
    // is then released in favour of the select tool.
    if (!CheckOp(drDontInsertObject) || !CheckObjectRoom(1)) {
      SelectToolB->SetDown(true);
      return;
    }
    TrptComponent* obj = TrptComponent::DesignCreate(e.ClassRef, Page, e.Flags);
    if (!obj) return;
    obj->SetParent(Page);
    rptGiveNewName(obj);
    // The last two entries of Objects stay at the end: with five entries the new one goes to
    // position 3, with one entry to position 0.
    Objects.insert(Objects.end() - std::min<size_t>(Objects.size(), 2), obj);
    SelectedObjects.assign({obj});
    SetModified(true);
    SelectToolB->SetDown(true);
    Workspace->SetInsertion(nullptr, 0, 0, 0);
    Workspace->BringToFront();
    OnSelectionChanged(this);
    return;
  }
  if (e.ClassRef) {
    Extended w = 0, h = 0;
    if (e.ClassRef->Factory) {
      // A scratch instance tells the class's usual size and is deleted at once; the real object is
      // created after the user has drawn it.
      std::unique_ptr<TObject> scratch(e.ClassRef->Factory(Page));
      if (auto* rc = dynamic_cast<TrptComponent*>(scratch.get())) {
        w = rc->Width();
        h = rc->Height();
      }
    }
    // Only a size of 0 x 0 counts as missing, so a class that is flat in one direction keeps its
    // own measures.
    if (w == 0 && h == 0) {
      const TrptPoint sz = GetDefaultObjectSize();
      w = sz.X;
      h = sz.Y;
    }
    Workspace->SetInsertion(e.ClassRef, e.Flags, w, h);
    return;
  }
  // A category: its classes in a menu beside the button.
  const bool dmp = dynamic_cast<TrptDMPPage*>(Page) != nullptr;
  // Removes and deletes the items of the previous opening. A click on a menu item does not get
  // here, because its entry always has a class and returns above; so no item is deleted inside its
  // own click handler.
  while (ObjectsPopup->Items()->Count() > 0) {
    TMenuItem* m = ObjectsPopup->Items()->Items(0);
    ObjectsPopup->Items()->Remove(m);
    delete m;
  }
  for (int i = 0; i < reg.Count(); ++i) {
    const TrptObjectItem& c = reg.GetItems(i);
    if (!c.ClassRef || c.CategoryName != e.CategoryName) continue;
    // On a dot-matrix page a category offers only the two cross-tab classes, recognised by name,
    // and dialog components.
    if (dmp && std::string(c.ClassRef->Name) != "TrptCrossView" && std::string(c.ClassRef->Name) != "TrptDBCrossView" &&
        !InheritsFromClass(c.ClassRef, TrptDialogComponent::StaticClass()))
      continue;
    auto* m = new TMenuItem(this);
    m->SetCaption(EntryHint(c));
    m->SetImageIndex(EntryImage(i));
    m->SetTag(i);
    m->OnClick = [this](TObject* S) { ObjectsButtonClick(S); };
    ObjectsPopup->Items()->Add(m);
  }
  if (auto* b = dynamic_cast<TControl*>(Sender)) {
    POINT p = b->ClientToScreen(POINT{b->Width(), 0});
    ObjectsPopup->Popup(p.x, p.y);
  }
  // Closed without a pick: back to the select tool.
  if (!Workspace->InsertClass) SelectToolB->SetDown(true);
}

// The band button belongs to the palette's group and was pressed by the click, so the select tool
// is pressed again once the menu call has returned.
void TrptDesignerForm::ObjectBandBClick() {
  POINT p = ObjectBandB->ClientToScreen(POINT{ObjectBandB->Width(), 0});
  BandsPopup->Popup(p.x, p.y);
  SelectToolB->SetDown(true);
  SelectToolBClick(SelectToolB);
}

void TrptDesignerForm::BandsPopupPopup() {
  auto* rp = dynamic_cast<TrptReportPage*>(Page);
  // Report title and summary, page header and footer, and column header and footer may occur once
  // per page, so a kind that is present is disabled. The numbers index both BandClass and
  // BandItems. On a page that is no report page all six stay enabled.
  for (int i : {0, 1, 2, 3, 15, 16}) {
    bool present = false;
    if (rp)
      for (TrptComponent* c : rp->Objects)
        if (c->ClassType() == BandClass(i)) present = true;
    BandItems[static_cast<size_t>(i)]->SetEnabled(!present);
  }
}

// Creates the chosen band, gives it a size and a provisional place, and lets the workspace arrange
// the page. The tag holds the class index, plus 100 for a vertical band: 107 makes a vertical
// detail band. A sender without a usable tag yields no class and nothing happens.
void TrptDesignerForm::InsertBandClick(TObject* Sender) {
  if (!Page) return;
  const int tag = ComponentTag(Sender);
  TClass cls = BandClass(tag % 100);
  if (!cls || !CheckObjectRoom(1)) return;
  auto* band = dynamic_cast<TrptBand*>(TrptComponent::DesignCreate(cls, Page, 0));
  if (!band) return;
  band->SetParent(Page);
  rptGiveNewName(band);
  static const Extended extents[] = {22.67718, 28.8, 20, 17};
  // The band's starting extent depends on the designer's unit of measure. The unit is held to 0 to
  // 3 so that it cannot read past the table.
  const Extended h = extents[std::clamp(Units(), 0, 3)];
  // The band spans the printable area across its direction, as the page aligns its bands.
  auto* rp = dynamic_cast<TrptReportPage*>(Page);
  if (tag > 99) {
    band->Vertical = true;
    band->SetLeft(h);
    band->SetWidth(h);
    if (rp) band->SetHeight((rp->PaperHeight() - rp->TopMargin - rp->BottomMargin) * 3.77953);
  } else {
    band->SetHeight(h);
    // Paper and margins are converted to the designer's coordinates: a width of 210 with margins
    // of 10 each gives 190 * 3.77953 = 718.1107.
    if (rp) band->SetWidth((rp->PaperWidth() - rp->LeftMargin - rp->RightMargin) * 3.77953);
    if (Workspace->FreeBandsPlacement) {
      // Looks for the lowest edge among the other bands. The new band is left out of the search,
      // as it may already be among the page's objects.
      Extended bottom = 0;
      for (TrptComponent* c : Page->Objects)
        if (auto* b = dynamic_cast<TrptBand*>(c); b && b != band) bottom = std::max(bottom, b->Top() + b->Height());
      const Extended gy = Workspace->GridY;
      // Places the band below the others and on the grid: with a lowest edge of 100, a band header
      // of 20 and a grid of 10, 124 rounds to 120. The outer rounding to eight decimals removes
      // the noise of the multiplication when the grid step is a fraction.
      band->SetTop(std::nearbyint(std::nearbyint((bottom + Workspace->BandHeader + 4) / gy) * gy * 1e8) / 1e8);
    } else {
      // A provisional place far down the page, so the band comes after the existing ones when
      // AdjustBands arranges them below.
      band->SetTop(10000);
    }
  }
  Objects.insert(Objects.end() - std::min<size_t>(Objects.size(), 2), band);
  SelectedObjects.assign({band});
  // The bands are arranged before the change is marked, so the final positions are what counts as
  // the changed state.
  Workspace->AdjustBands();
  SetModified(true);
  OnSelectionChanged(this);
  SelectToolB->SetDown(true);
  SelectToolBClick(SelectToolB);
  if (EditAfterInsert) OnEditObject(this);
}

// ---- insertion of a drawn object ----

void TrptDesignerForm::OnInsertObject(TObject*) {
  // Completes an insertion begun by ObjectsButtonClick: the workspace holds the class, the flags
  // and the drawn rectangle. Each way out before the object is created goes through endInsertion,
  // so that no class stays pending.
  TClass cls = Workspace->InsertClass;
  auto endInsertion = [this] {
    Workspace->SetInsertion(nullptr, 0, 0, 0);
    SelectToolB->SetDown(true);
    SelectToolBClick(SelectToolB);
  };
  if (!CheckOp(drDontInsertObject) || !cls || !Page || Workspace->InsertTop < 0 ||
      (Workspace->InsertWidth == 0 && Workspace->InsertHeight == 0)) {
    endInsertion();
    return;
  }
  // A subreport brings its new page with it (when pages may be made).
  const bool withPage = cls->InheritsFrom(TrptSubreport::StaticClass()) && CheckOp(drDontCreatePage);
  // A subreport counts as two objects because of its page. The room is checked before anything is
  // created, so the limit cannot stop the work halfway.
  if (!CheckObjectRoom(withPage ? 2 : 1)) {
    endInsertion();
    return;
  }
  TrptComponent* obj = TrptComponent::DesignCreate(cls, Page, Workspace->InsertFlags);
  if (!obj) {
    endInsertion();
    return;
  }
  obj->SetParent(Page);
  rptGiveNewName(obj);
  obj->SetBounds(Workspace->InsertLeft, Workspace->InsertTop, Workspace->InsertWidth, Workspace->InsertHeight);
  // For lines the insertion stays pending, so that several can be drawn in a row. For other
  // classes it ends here, and the select tool returns unless the text tool is in use, which stays
  // active for the next text.
  if (!cls->InheritsFrom(TrptCustomLineView::StaticClass())) {
    Workspace->SetInsertion(nullptr, 0, 0, 0);
    if (!TextToolB->Down()) {
      SelectToolB->SetDown(true);
      SelectToolBClick(SelectToolB);
    }
  }
  // A new memo takes over the look stored by the copy-format button; its text and the drawn bounds
  // are not affected.
  if (dynamic_cast<TrptCustomMemoView*>(obj)) SampleFormat->ApplySample(obj);
  Objects.insert(Objects.end() - std::min<size_t>(Objects.size(), 2), obj);
  SelectedObjects.assign({obj});
  if (auto* sub = dynamic_cast<TrptSubreport*>(obj)) {
    // The subreport goes into its band first; the new page then records the change.
    Workspace->AdjustBands();
    NewPageCmdExecute();
    if (auto* rp = dynamic_cast<TrptReportPage*>(Report->PageAt(Report->PageCount() - 1))) {
      BeginReload();
      sub->SetPage(rp);
      RebuildPageTabs(Report->PageCount() - 1);
      SetModified(true);
    }
    // Ends the subreport's branch, so the editor is not opened for it even when EditAfterInsert is
    // set.
    return;
  }
  // The surface records the change once the object sits in its band.
  Workspace->ModifiedInGesture = true;
  // Dialog controls and components are left out, so inserting one does not open an editor.
  if (EditAfterInsert && !dynamic_cast<TrptDialogControl*>(obj) && !dynamic_cast<TrptDialogComponent*>(obj))
    OnEditObject(Workspace);
  Workspace->BringToFront();
}
