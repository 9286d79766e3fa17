// The designer never makes a report of more objects than a report file gives back: every route
// that adds objects (palette, band menu, new pages, paste, undo and redo) refuses with a message
// and adds nothing when the report would pass the limit, and a report already past it is not
// saved as if it were whole.
#include "tests/report/designer/designerwindowtest.h"

#include "platform/rtl/strings.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/clipbrd.h"
#include "platform/vcl/menus.h"
#include "report/core/rptlimits.h"
#include "report/core/rptregistry.h"
#include "report/designer/rptundo.h"

namespace {

class DesignerObjectLimitTest : public DesignerWindowFixture {
protected:
  void SetUp() override {
    DesignerWindowFixture::SetUp();
    Form->EditAfterInsert = false;
  }

  // Reopens the window on the template with a page of filler objects added, so that the report
  // holds Total objects (a page, a band and text objects on it).
  void FillTo(int64_t Total) {
    Form.reset();
    Pump();
    Report->LoadFromFile(Rose.string());
    const int64_t held = rptObjectCount(Report.get());
    ASSERT_GE(Total, held + 2);
    std::string page = "<TrptReportPage Name=\"FillerPage\">\n<TrptMasterData Name=\"FillerBand\" Height=\"20\" Width=\"700\">\n";
    for (int64_t i = 1; i <= Total - held - 2; ++i)
      page += "<TrptMemoView Name=\"Filler" + std::to_string(i) + "\" Width=\"10\" Height=\"10\"/>\n";
    page += "</TrptMasterData>\n</TrptReportPage>\n";
    std::string text = ReportText(Report.get());
    const size_t end = text.rfind("</TrptReport>");
    ASSERT_NE(end, std::string::npos);
    text.insert(end, page);
    TStringStream in(text);
    in.SetPosition(0);
    Report->LoadFromStream(&in);
    ASSERT_EQ(rptObjectCount(Report.get()), Total);
    Open();
    Form->EditAfterInsert = false;
  }

  // Adds Count text objects to the filler band by code (as a program would), or removes
  // -Count of them, and lets the window show the report again.
  void AddFiller(int64_t Count) {
    TrptComponent* band = Find("FillerBand");
    ASSERT_TRUE(band);
    for (; Count > 0; --Count) {
      auto* m = new TrptMemoView(band);
      m->SetName("Extra" + std::to_string(++FExtra));
    }
    for (; Count < 0; ++Count) {
      ASSERT_FALSE(band->Objects.empty());
      delete band->Objects.back();
    }
    Form->RebuildFromReport();
    Pump();
  }
  int FExtra = 0;

  // Copies objects of the shown page (Edit > Copy).
  void CopyToClipboard(std::vector<TrptComponent*> Objects) {
    Form->SelectedObjects = std::move(Objects);
    Form->OnSelectionChanged(nullptr);  // as a selection made in the report tree
    Form->CopyCmd->Execute();
    Pump();
  }
  // The objects the designer's clipboard text holds (one element each).
  static int64_t ClipboardObjects() {
    const std::string text = Clipboard()->AsText();
    int64_t n = 0;
    for (size_t at = text.find("<Trpt"); at != std::string::npos; at = text.find("<Trpt", at + 1)) ++n;
    return n;
  }
  // Selects an object of the shown page and presses Delete on the surface.
  void DeleteWithKey(TrptComponent* C) {
    Form->SelectedObjects = {C};
    Form->OnSelectionChanged(nullptr);
    Form->Workspace->SetFocus();
    Press(VK_DELETE);
  }

  // Answers the next message box with Enter, keeping its text.
  struct TBoxAnswer {
    TTimer* Timer = nullptr;
    std::shared_ptr<std::vector<std::string>> Texts = std::make_shared<std::vector<std::string>>();
  };
  TBoxAnswer AnswerBox() {
    TBoxAnswer a;
    a.Timer = new TTimer(nullptr);
    a.Timer->SetInterval(1);
    TrptDesignerForm* form = Form.get();
    a.Timer->SetOnTimer([t = a.Timer, texts = a.Texts, form](TObject*) {
      TCustomForm* f = Screen()->ActiveForm();
      if (!f || f == form) return;
      texts->push_back(ActiveBoxText());
      t->SetEnabled(false);
      Key(VK_RETURN);
    });
    DesignerLaterTimers().push_back(a.Timer);
    return a;
  }
  std::vector<std::string> Boxes(TBoxAnswer& A) {
    Pump();
    A.Timer->SetEnabled(false);
    return *A.Texts;
  }

  void ClickControl(TControl* C) {
    ASSERT_TRUE(C->Visible());
    AdvanceMessageClock(1000);
    POINT p = C->ClientToScreen(POINT{C->Width() / 2, C->Height() / 2});
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(p.x, p.y, 0, true);
    InjectMouseButton(p.x, p.y, 0, false);
    Pump();
  }
  TSpeedButton* PaletteButton(TClass C) {
    for (TSpeedButton* b : Form->ObjectButtons) {
      const TrptObjectItem& e = rptObjectRegistry().GetItems(b->Tag());
      if (e.ClassRef == C && e.CategoryName.empty()) return b;
    }
    return nullptr;
  }
  // A palette button and a click into a band of the shown page.
  void InsertFromPalette(TClass C) {
    TSpeedButton* b = PaletteButton(C);
    ASSERT_TRUE(b);
    ClickControl(b);
    TrptComponent* band = Find("MasterData2");
    ASSERT_TRUE(band);
    const double x = 200, y = band->GetAbsTop() + 5;
    Down(x, y);
    Up(x, y);
  }
  // Pasted objects follow the mouse until a click puts them down (none when nothing was pasted).
  void DropPasted(int64_t Before) {
    if (rptObjectCount(Report.get()) == Before) return;
    Down(500, 40);
    Up(500, 40);
  }
  static std::string Refusal(int64_t Reached) {
    return "Too many objects: the report would hold " + std::to_string(Reached) + ", at most " +
           std::to_string(rptMaxObjects) + " can be saved";
  }
};

struct RouteCase {
  const char* Name;
  int64_t Adds;  // objects the route makes; -1: as many as the clipboard holds
  std::function<void()> Act;
  std::function<void()> Prepare = nullptr;  // run before the counts are set
};

// The routes in two parts (the routes that make objects, the routes that paste them), which
// CTest runs side by side: the parameter is the part.
class DesignerObjectLimitRoutes : public DesignerObjectLimitTest, public ::testing::WithParamInterface<int> {};
constexpr size_t kPastingRoutesFrom = 5;

}  // namespace

// Each route exactly at the limit, one object short of what it adds, and with room for it: it
// adds its objects only when they all fit, else it shows the refusal naming the count it would
// reach and the limit, and the report stays as it was (same text, no undo step).
TEST_P(DesignerObjectLimitRoutes, EveryRouteThatAddsObjectsStopsAtTheLimit) {
  const RouteCase routes[] = {
      {"palette text object (mouse)", 1, [this] { InsertFromPalette(TrptMemoView::StaticClass()); }},
      {"palette subreport with its page", 2, [this] { InsertFromPalette(TrptSubreport::StaticClass()); }},
      {"band menu: page header", 1,
       [this] {
         Form->BandsPopupPopup();
         Form->BandItems[2]->Click();
         Pump();
       }},
      {"new page button", 1, [this] { ClickControl(Form->NewPageB); }},
      {"new dialog page button", 1, [this] { ClickControl(Form->NewDialogB); }},
      {"paste (Ctrl+V) of three objects", -1,
       [this] {
         const int64_t before = rptObjectCount(Report.get());
         Press('V', TShiftState{ssCtrl});
         DropPasted(before);
       },
       [this] { CopyToClipboard({Find("Memo15"), Find("Memo16"), Find("Memo17")}); }},
      {"paste (Shift+Insert) of a band with its objects", -1,
       [this] {
         const int64_t before = rptObjectCount(Report.get());
         Press(VK_INSERT, TShiftState{ssShift});
         DropPasted(before);
       },
       [this] { CopyToClipboard({Find("MasterData2")}); }},
      {"paste (Ctrl+V) of every text object of the page", -1,
       [this] {
         const int64_t before = rptObjectCount(Report.get());
         Press('V', TShiftState{ssCtrl});
         DropPasted(before);
       },
       [this] {
         std::vector<TrptComponent*> texts;
         for (TrptComponent* c : Report->PageAt(0)->GetAllObjects())
           if (dynamic_cast<TrptMemoView*>(c)) texts.push_back(c);
         CopyToClipboard(texts);
       }},
  };
  constexpr size_t count = sizeof routes / sizeof routes[0];
  static_assert(count > kPastingRoutesFrom);
  ASSERT_EQ(std::string(routes[kPastingRoutesFrom].Name).rfind("paste", 0), 0u);
  const size_t from = GetParam() == 0 ? 0 : kPastingRoutesFrom;
  const size_t to = GetParam() == 0 ? kPastingRoutesFrom : count;
  FillTo(rptMaxObjects);
  for (size_t i = from; i < to; ++i) {
    const RouteCase& r = routes[i];
    // Each route starts on the first page, at the limit, and ends there when it adds.
    Form->RebuildPageTabs(0);
    Pump();
    if (r.Prepare) r.Prepare();
    const int64_t adds = r.Adds >= 0 ? r.Adds : ClipboardObjects();
    ASSERT_GT(adds, 0) << r.Name;
    for (const int64_t room : {int64_t{0}, adds - 1, adds}) {
      SCOPED_TRACE(std::string(r.Name) + ", room for " + std::to_string(room) + " of " + std::to_string(adds));
      AddFiller(rptMaxObjects - room - rptObjectCount(Report.get()));
      ASSERT_EQ(rptObjectCount(Report.get()), rptMaxObjects - room);
      Form->SelectedObjects.clear();
      // The keys go to the page, as after a click on it.
      Form->Workspace->SetFocus();
      const std::string before = ReportText(Report.get());
      const int undo = Form->UndoBuffer->UndoCount();
      TBoxAnswer box = AnswerBox();
      r.Act();
      const std::vector<std::string> seen = Boxes(box);
      const int64_t now = rptObjectCount(Report.get());
      if (room >= adds) {
        EXPECT_TRUE(seen.empty()) << (seen.empty() ? "" : seen[0]);
        EXPECT_EQ(now, rptMaxObjects);
        EXPECT_GT(Form->UndoBuffer->UndoCount(), undo);
      } else {
        EXPECT_EQ(seen, std::vector<std::string>{Refusal(rptMaxObjects - room + adds)});
        EXPECT_EQ(now, rptMaxObjects - room);
        EXPECT_EQ(FirstDifference(ReportText(Report.get()), before), "");
        EXPECT_EQ(Form->UndoBuffer->UndoCount(), undo);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Part1, DesignerObjectLimitRoutes, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(Part2, DesignerObjectLimitRoutes, ::testing::Values(1));

// Undo and redo bring back only states a report file gives back whole: a report made past the
// limit by a program, cut down in the designer, is not brought back past it by Undo.
TEST_F(DesignerObjectLimitTest, UndoAndRedoStayWithinTheLimit) {
  // Within the limit: delete a band with its objects, fill up to the limit again, undo, redo.
  FillTo(rptMaxObjects);
  TrptComponent* title = Find("ReportTitle1");
  ASSERT_TRUE(title);
  const int64_t titleObjects = 1 + rptObjectCount(title);
  DeleteWithKey(title);
  EXPECT_EQ(rptObjectCount(Report.get()), rptMaxObjects - titleObjects);
  TBoxAnswer box = AnswerBox();
  Press('Z', TShiftState{ssCtrl});
  EXPECT_TRUE(Boxes(box).empty());
  EXPECT_EQ(rptObjectCount(Report.get()), rptMaxObjects);
  box = AnswerBox();
  Form->RedoCmd->Execute();
  EXPECT_TRUE(Boxes(box).empty());
  EXPECT_EQ(rptObjectCount(Report.get()), rptMaxObjects - titleObjects);

  // Past the limit (objects added by a program): the state before the delete holds more objects
  // than a file gives back.
  const int64_t over = rptMaxObjects + 2;
  AddFiller(over - rptObjectCount(Report.get()));
  ASSERT_EQ(rptObjectCount(Report.get()), over);
  Form->UndoBuffer->ClearUndo();
  Form->SetModified(true);
  TrptComponent* summary = Find("ReportSummary1");
  ASSERT_TRUE(summary);
  DeleteWithKey(summary);
  const std::string cut = ReportText(Report.get());
  ASSERT_LE(rptObjectCount(Report.get()), rptMaxObjects);
  box = AnswerBox();
  Press('Z', TShiftState{ssCtrl});
  EXPECT_EQ(Boxes(box), std::vector<std::string>{Refusal(over)});
  EXPECT_EQ(FirstDifference(ReportText(Report.get()), cut), "");
}

// A report made past the limit (by a program) is not saved: the box names the count and the
// limit and the old file stays; at the limit the saved file reads back whole.
TEST_F(DesignerObjectLimitTest, SaveRefusesAReportPastTheLimit) {
  struct Case {
    int64_t Objects;
    bool Saves;
  } cases[] = {{rptMaxObjects, true}, {rptMaxObjects + 1, false}, {rptMaxObjects + 300, false}};
  const std::string original = ReadWholeFile(Rose);
  FillTo(rptMaxObjects);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Objects);
    AddFiller(c.Objects - rptObjectCount(Report.get()));
    Report->FileName = Rose.string();
    Form->SetModified(true);
    TBoxAnswer box = AnswerBox();
    Press('S', TShiftState{ssCtrl});
    const std::vector<std::string> seen = Boxes(box);
    if (c.Saves) {
      EXPECT_TRUE(seen.empty());
      TrptReport back(nullptr);
      ASSERT_TRUE(back.LoadFromFile(Rose.string()));
      EXPECT_EQ(back.Errors()->Count(), 0) << back.Errors()->Text();
      EXPECT_EQ(rptObjectCount(&back), c.Objects);
      fs::remove(Rose);
      fs::copy_file(SourceRose(), Rose);
    } else {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_NE(seen[0].find("Too many objects: the report holds " + std::to_string(c.Objects) + ", at most " +
                             std::to_string(rptMaxObjects) + " can be saved"),
                std::string::npos)
          << seen[0];
      EXPECT_EQ(ReadWholeFile(Rose), original);
      EXPECT_TRUE(Form->Modified);
    }
  }
}
