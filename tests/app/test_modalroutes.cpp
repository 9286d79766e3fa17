// Windows asked for again while they, or the window that opened them, are still open: the
// viewer's menu (which opens over every window while the viewer exists) chosen from inside each
// window the viewer opens, the grid menu reached while each of its dialogs is open, and double
// clicks that come in twice. Driven by injected clicks on the headless display, and once over
// the SDL display. Whatever the route, no window is made modal twice and none is freed while its
// modal loop runs: a second request finds the open window, and everything closes cleanly.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>

#include "app/catalog.h"
#include "app/formcrop.h"
#include "app/formnewmax.h"
#include "app/requirementdialogs.h"
#include "platform/vcl/dbgrids.h"
#include "platform/vcl/menus.h"
#include "windowtest.h"

using namespace apptest;
using namespace windowtest;

namespace {

// ---- steps run from a timer inside whatever loop runs ----

struct TStep {
  std::string Name;
  std::function<bool()> Run;  // false: run again at the next tick (it waits for something)
};

struct TScriptState {
  std::vector<TStep> Steps;
  size_t Index = 0;
  int Waited = 0;
  std::function<bool()> Unwind;
  std::function<void()> Watch;
  bool Done = false;
  bool Busy = false;
};

TScriptState* gModalRoutesScript = nullptr;
// Ticks a step may wait: far more than any step needs (each takes a few), so that a route that
// never gets where it should ends the case instead of waiting for ever.
const int kModalRoutesMostTicks = 2000;

void ModalRoutesTick(HWND, UINT, UINT_PTR, DWORD) {
  TScriptState* s = gModalRoutesScript;
  if (!s || s->Done || s->Busy) return;
  s->Busy = true;
  if (s->Watch) s->Watch();
  if (s->Index < s->Steps.size()) {
    if (s->Steps[s->Index].Run()) {
      ++s->Index;
      s->Waited = 0;
    } else if (++s->Waited > kModalRoutesMostTicks) {
      ADD_FAILURE() << "waited in vain: " << s->Steps[s->Index].Name;
      s->Index = s->Steps.size();
      s->Waited = 0;
    }
  } else if (s->Unwind()) {
    s->Done = true;
  } else if (++s->Waited > kModalRoutesMostTicks) {
    // Modal loops that cannot be closed leave nothing to go on with.
    std::fprintf(stderr, "the windows of the route do not close\n");
    std::abort();
  }
  s->Busy = false;
}

// Runs Steps, one per tick of a thread timer (so inside whatever modal loop or menu runs then),
// then Unwind at each tick until it says everything is closed; Watch looks at every tick first.
void RunScript(std::vector<TStep> Steps, std::function<bool()> Unwind, std::function<void()> Watch) {
  TScriptState s;
  s.Steps = std::move(Steps);
  s.Unwind = std::move(Unwind);
  s.Watch = std::move(Watch);
  gModalRoutesScript = &s;
  const UINT_PTR timer = SetTimer(nullptr, 0, 1, ModalRoutesTick);
  while (!s.Done) Application()->HandleMessage();
  KillTimer(nullptr, timer);
  gModalRoutesScript = nullptr;
}

// ---- what the windows do ----

bool IsMessageBox(TCustomForm* F) {
  if (!F->HandleAllocated()) return false;
  char name[32] = {};
  GetClassName(F->Handle(), name, sizeof name);
  return std::strcmp(name, "#32770") == 0;
}

std::string BoxText(TCustomForm* F) {
  for (int i = 0; i < F->ControlCount(); ++i)
    if (auto* l = dynamic_cast<TLabel*>(F->Controls(i))) return l->Caption();
  return "";
}

// The kind of a window: its class, or "message" for a message box.
std::string KindOf(TCustomForm* F) { return IsMessageBox(F) ? "message" : F->ClassName(); }

// The modal window that takes input now (the innermost: every other one is disabled under it).
TCustomForm* TopModal() {
  for (int i = 0; i < Screen()->FormCount(); ++i) {
    TCustomForm* f = Screen()->Forms(i);
    if (f->Modal() && f->HandleAllocated() && IsWindowEnabled(f->Handle())) return f;
  }
  return nullptr;
}

// What the windows did while a route ran: the most windows of each kind open at once, and the
// texts of the message boxes shown.
struct TWatch {
  std::map<std::string, int> Most;
  std::vector<std::string> Boxes;
  std::set<TCustomForm*> Seen;  // boxes whose text was taken (a box lives while it shows)
  void operator()() {
    std::map<std::string, int> now;
    for (int i = 0; i < Screen()->FormCount(); ++i) {
      TCustomForm* f = Screen()->Forms(i);
      if (!f->Visible() && !f->Modal()) continue;
      ++now[KindOf(f)];
      if (IsMessageBox(f) && f->Tag() != kTaken) {
        f->SetTag(kTaken);
        Boxes.push_back(BoxText(f));
      }
    }
    for (const auto& [kind, count] : now) Most[kind] = std::max(Most[kind], count);
  }
  // Every kind of window was open once at a time at most, and no message showed but the route's
  // own (Allowed): no failure of a window made twice or made modal twice.
  void Expect(const std::string& Route, const std::vector<std::string>& Allowed = {}) const {
    for (const auto& [kind, count] : Most) EXPECT_LE(count, 1) << Route << ": " << kind;
    for (const std::string& t : Boxes)
      EXPECT_NE(std::find(Allowed.begin(), Allowed.end(), t), Allowed.end()) << Route << ": " << t;
  }
  static constexpr int kTaken = 0x7A11;
};

// Closes the windows of a route one by one, from the innermost: a menu still open, then each
// modal window (a message box is answered with its Cancel, No or OK). True once none is left.
bool CloseEverything() {
  if (EndMenu()) return false;
  if (TCustomForm* f = TopModal()) {
    f->Close();
    return false;
  }
  return Application()->ModalLevel() == 0;
}

// The position of Item among the shown items of its menu (the menu as it is tracked), or -1.
int ShownPosition(TPopupMenu* Menu, TMenuItem* Item) {
  int pos = 0;
  for (int i = 0; i < Menu->Items()->Count(); ++i) {
    TMenuItem* it = Menu->Items()->Items(i);
    if (it == Item) return it->Visible() ? pos : -1;
    if (it->Visible()) ++pos;
  }
  return -1;
}

bool MenuOpen(TPopupMenu* Menu) {
  RECT r;
  return Menu->Handle() && GetMenuItemRect(nullptr, Menu->Handle(), 0, &r);
}

// The screen point of an item of the open menu.
POINT ItemPoint(TPopupMenu* Menu, TMenuItem* Item) {
  RECT r{};
  const int pos = ShownPosition(Menu, Item);
  EXPECT_GE(pos, 0) << Item->Caption();
  EXPECT_TRUE(GetMenuItemRect(nullptr, Menu->Handle(), static_cast<UINT>(std::max(pos, 0)), &r));
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The input a route is played with: injected here, pushed to the display library over SDL.
struct TInput {
  virtual ~TInput() = default;
  virtual void Button(POINT P, int Button, bool Down) = 0;
  virtual void Move(POINT P) = 0;
  void Click(POINT P, int B = 0) {
    Move(P);
    Button(P, B, true);
    Button(P, B, false);
  }
  void DoubleClick(POINT P) {
    Click(P);
    Click(P);
  }
};

struct TInjected : TInput {
  void Button(POINT P, int B, bool Down) override { InjectMouseButton(P.x, P.y, B, Down); }
  void Move(POINT P) override { InjectMouseMove(P.x, P.y); }
};

POINT Centre(TControl* C) { return C->ClientToScreen(POINT{C->Width() / 2, C->Height() / 2}); }

// A point of the grid over photo Index (the middle of its picture), on the screen.
POINT OverPhoto(TCustomControl* Grid, int Index) {
  for (int y = 5; y < Grid->Height(); y += 6)
    for (int x = 5; x < Grid->Width(); x += 6)
      if (GridImageAtPos(Grid, x, y) == Index) return Grid->ClientToScreen(POINT{x + 40, y + 40});
  ADD_FAILURE() << "no photo " << Index << " on the grid";
  return POINT{0, 0};
}

// ---- the routes ----

// A step waiting until the window that takes input is of Kind.
TStep UntilTop(const std::string& Kind) {
  return {"until " + Kind + " is open", [Kind] {
            TCustomForm* f = TopModal();
            return f && KindOf(f) == Kind && f->Visible();
          }};
}

// A step waiting until Menu is open, then clicking Item (a greyed item leaves the menu open;
// the next close ends it).
TStep ChooseItem(TInput& In, std::function<TPopupMenu*()> Menu, std::function<TMenuItem*()> Item) {
  return {"choose an item", [&In, Menu, Item] {
            TPopupMenu* m = Menu();
            if (!m || !MenuOpen(m)) return false;
            In.Click(ItemPoint(m, Item()));
            return true;
          }};
}

class ModalRoutes : public ShootWindow {
protected:
  TFormNewMax* Viewer() { return dynamic_cast<TFormNewMax*>(Form->ViewerWindow()); }
  // The photo files as they are now (a route that may not change them is checked against it).
  std::vector<std::string> Files() {
    std::vector<std::string> all;
    for (size_t i = 0; i < Names.size(); ++i) all.push_back(ReadFile(Photo(static_cast<int>(i))));
    return all;
  }
  // A double click that comes in twice at At (in Control's client area): posted as two messages
  // at once, or made twice by the mouse.
  static void DoubleClickTwice(TInjected& In, TWinControl* Control, POINT At, bool Posted) {
    if (Posted) {
      for (int i = 0; i < 2; ++i)
        PostMessage(Control->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(At.x, At.y));
      return;
    }
    const POINT p = Control->ClientToScreen(At);
    In.DoubleClick(p);
    In.DoubleClick(p);
  }
  // After a route: no window of it is left, nor a reference to one.
  void ExpectAllClosed(const std::string& Route, int Forms) {
    EXPECT_EQ(Form->ViewerWindow(), nullptr) << Route;
    EXPECT_EQ(Form->CropWindow(), nullptr) << Route;
    EXPECT_EQ(Application()->ModalLevel(), 0) << Route;
    Application()->ProcessMessages();
    EXPECT_EQ(Screen()->FormCount(), Forms) << Route;
    EXPECT_TRUE(IsWindowEnabled(Form->Handle())) << Route;
  }
};

// The viewer's menu chosen from inside each window the viewer opens: the crop window, the append
// dialog and a message, each command in turn. Over them the commands that open a window or
// change the photo are greyed and do nothing; the others (pick, stop, close) work as in the
// viewer itself.
TEST_F(ModalRoutes, TheViewersMenuFromInsideEachWindowItOpens) {
  OpenShoot(3, 240, 160);
  TInjected in;
  TCustomControl* grid = Form->ImageryMView1;
  const int forms = Screen()->FormCount();
  struct TOpens {
    const char* Kind;
    TMenuItem* TFormNewMax::*Item;
  } const opens[] = {{"TFormcutimage", &TFormNewMax::N9},
                     {"TFormbeizhu2", &TFormNewMax::N16},
                     {"message", &TFormNewMax::N11}};
  // Every command; "Selected" and "UnSelected" take turns (each offered after the other), and
  // "close" closes the viewer once the window over it has closed, so it comes last.
  struct TCommand {
    TMenuItem* TFormNewMax::*Item;
    bool Offered;  // offered over a window the viewer opened
  } const commands[] = {{&TFormNewMax::N8, false},  {&TFormNewMax::N16, false}, {&TFormNewMax::N901, false},
                        {&TFormNewMax::N1801, false}, {&TFormNewMax::N9, false},  {&TFormNewMax::N13, false},
                        {&TFormNewMax::N11, false}, {&TFormNewMax::N15, true},  {&TFormNewMax::N7, true},
                        {&TFormNewMax::N8, true},   {&TFormNewMax::N7, true},   {&TFormNewMax::N5, true}};
  for (const TOpens& o : opens) {
    const std::vector<std::string> files = Files();
    TWatch watch;
    bool slideWhileCovered = false;
    std::vector<std::string> offered, expected;
    std::vector<TStep> steps = {{"double click the photo",
                                 [&] {
                                   in.DoubleClick(OverPhoto(grid, 0));
                                   return true;
                                 }},
                                UntilTop("TFormNewMax"),
                                {"right click the viewer",
                                 [&] {
                                   in.Click(Centre(Viewer()), 1);
                                   return true;
                                 }},
                                ChooseItem(in, [&] { return Viewer()->pp1; }, [&] { return Viewer()->*o.Item; }),
                                UntilTop(o.Kind)};
    for (const TCommand& c : commands) {
      steps.push_back({"right click inside it", [&] {
                         in.Click(Centre(TopModal()), 1);
                         return true;
                       }});
      steps.push_back(ChooseItem(in, [&] { return Viewer()->pp1; },
                                 [&] {
                                   TMenuItem* item = Viewer()->*c.Item;
                                   const std::string shown = item->Caption() + (item->Enabled() ? "" : " (greyed)");
                                   offered.push_back(shown);
                                   expected.push_back(item->Caption() + (c.Offered ? "" : " (greyed)"));
                                   return item;
                                 }));
      steps.push_back({"a menu left open by a greyed item closes", [] {
                         EndMenu();
                         return true;
                       }});
    }
    RunScript(std::move(steps), CloseEverything, [&] {
      watch();
      TFormNewMax* v = Viewer();
      if (v && (!v->Visible() || !IsWindowEnabled(v->Handle())) && v->Timer1->Enabled()) slideWhileCovered = true;
    });
    const std::string route = std::string("the viewer's menu over ") + o.Kind;
    EXPECT_EQ(offered, expected) << route;
    watch.Expect(route, {"Move the mouse to the bottom of the screen,it will show."});
    EXPECT_FALSE(slideWhileCovered) << route;
    EXPECT_TRUE(Files() == files) << route << ": the photos changed";  // not turned under it
    // "Selected" works from anywhere.
    auto c = Open(Shoot + "/ImageTag.dll");
    EXPECT_EQ(Column(c.get(), "select * from pic", "fname"), std::vector<std::string>{"IMG_0001.jpg"}) << route;
    c->Execute("delete from pic");
    ExpectAllClosed(route, forms);
  }
}

// The grid menu reached while each of its dialogs is open: by a message that reaches the grid
// although a modal window runs over it (a click on the grid itself is not taken then), each
// command that opens a window finds the open dialog and does nothing.
TEST_F(ModalRoutes, TheGridMenuWhileEachOfItsDialogsIsOpen) {
  OpenShoot(3, 240, 160);
  TInjected in;
  TCustomControl* grid = Form->ImageryMView1;
  // The first photo picked: "Append" and "Modify" are offered for it, and the copy has a photo.
  GridSetSelectedImage(grid, 0);
  Form->N1Click(Form->N1);
  const int forms = Screen()->FormCount();
  struct TDialog {
    const char* Kind;
    TMenuItem* TFormSeeMain::*Item;
  } const dialogs[] = {{"TFormbeizhu2", &TFormSeeMain::N7},       {"TFormbeizhu3", &TFormSeeMain::N10},
                       {"TFormRename", &TFormSeeMain::N28},       {"TFormcutimage", &TFormSeeMain::N23},
                       {"TFormDaoChushezhi", &TFormSeeMain::N31}, {"message", &TFormSeeMain::n32}};
  const POINT photo = OverPhoto(grid, 0);
  for (const TDialog& d : dialogs) {
    const std::string route = std::string("the grid's menu over ") + d.Kind;
    const std::vector<std::string> files = Files();
    TWatch watch;
    std::vector<TStep> steps = {{"select the photo",
                                 [&] {
                                   in.Click(photo);
                                   return true;
                                 }},
                                {"right click it",
                                 [&] {
                                   in.Click(photo, 1);
                                   return true;
                                 }},
                                ChooseItem(in, [&] { return Form->PopupMenu1; }, [&] { return Form->*d.Item; }),
                                UntilTop(d.Kind)};
    for (const TDialog& again : dialogs) {
      steps.push_back({"the grid's menu again", [&] {
                         const POINT p = grid->ScreenToClient(photo);
                         PostMessage(grid->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
                         PostMessage(grid->Handle(), WM_RBUTTONUP, 0, MAKELPARAM(p.x, p.y));
                         return true;
                       }});
      steps.push_back(ChooseItem(in, [&] { return Form->PopupMenu1; }, [&] { return Form->*again.Item; }));
      steps.push_back({"a menu left open closes", [] {
                         EndMenu();
                         return true;
                       }});
    }
    RunScript(std::move(steps), CloseEverything, std::ref(watch));
    watch.Expect(route, {"is not open excel?"});
    EXPECT_TRUE(Files() == files) << route << ": the photos changed";
    ExpectAllClosed(route, forms);
  }
}

// Double clicks that come in twice: on the grid (the viewer opens once) and on the list of a
// photo's requirements (its row editor opens once); clicked ahead and posted.
TEST_F(ModalRoutes, DoubleClicksThatComeInTwice) {
  OpenShoot(3, 240, 160);
  // A requirement of the first photo, through the main window's catalog (whose captions follow it).
  Form->ADOConnection1->Execute(
      "insert into pic (fname, yongtu, dalei) values ('IMG_0001.jpg', 'Album  [Quantity]1  [Size]4x6', 'Album')");
  TInjected in;
  TCustomControl* grid = Form->ImageryMView1;
  const int forms = Screen()->FormCount();
  for (bool posted : {false, true}) {
    const std::string route = posted ? "grid, posted" : "grid, clicked";
    TWatch watch;
    RunScript({{"double click twice",
                [&] {
                  DoubleClickTwice(in, grid, grid->ScreenToClient(OverPhoto(grid, 0)), posted);
                  return true;
                }},
               UntilTop("TFormNewMax"),
               {"let it run", [] { return true; }}},
              CloseEverything, std::ref(watch));
    watch.Expect(route);
    EXPECT_EQ(watch.Most["TFormNewMax"], 1) << route;
    ExpectAllClosed(route, forms);
  }
  for (bool posted : {false, true}) {
    const std::string route = posted ? "requirements, posted" : "requirements, clicked";
    TWatch watch;
    const POINT photo = OverPhoto(grid, 0);
    RunScript({{"select the photo",
                [&] {
                  in.Click(photo);
                  return true;
                }},
               {"right click it",
                [&] {
                  in.Click(photo, 1);
                  return true;
                }},
               ChooseItem(in, [&] { return Form->PopupMenu1; }, [&] { return Form->N10; }),
               UntilTop("TFormbeizhu3"),
               {"double click its row twice",
                [&] {
                  auto* list = dynamic_cast<TFormbeizhu3*>(TopModal());
                  // The first row, below the titles.
                  DoubleClickTwice(in, list->DBGrid1, {60, list->DBGrid1->DefaultRowHeight() * 3 / 2}, posted);
                  return true;
                }},
               UntilTop("TFormbeizhu4"),
               {"let it run", [] { return true; }}},
              CloseEverything, std::ref(watch));
    watch.Expect(route);
    EXPECT_EQ(watch.Most["TFormbeizhu4"], 1) << route;
    ExpectAllClosed(route, forms);
  }
}

}  // namespace

namespace {

// A function of the display library the SDL display loaded, or null.
template <typename F>
F ModalRoutesSdl(const char* Name) {
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  return lib ? reinterpret_cast<F>(dlsym(lib, Name)) : nullptr;
}

// Mouse input as the display library hands it over: events in its queue, read by the SDL display
// (screen points: the events name no window).
struct TSdlInput : TInput {
  int (*Push)(SDL_Event*) = ModalRoutesSdl<int (*)(SDL_Event*)>("SDL_PushEvent");
  // The display window the input is made on (its id and place on the screen), as the display
  // names it in the events; none: screen points.
  Uint32 Window = 0;
  POINT Origin{0, 0};
  void Button(POINT P, int B, bool Down) override {
    SDL_Event e{};
    e.type = Down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = Window;
    e.button.button = B == 0 ? SDL_BUTTON_LEFT : B == 1 ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE;
    e.button.state = Down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = P.x - Origin.x;
    e.button.y = P.y - Origin.y;
    Push(&e);
  }
  void Move(POINT P) override {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = Window;
    e.motion.x = P.x - Origin.x;
    e.motion.y = P.y - Origin.y;
    Push(&e);
  }
};

// The id of the display window showing Form (0 when there is none).
Uint32 ModalRoutesSdlWindowOf(TCustomForm* Form) {
  auto fromId = ModalRoutesSdl<SDL_Window* (*)(Uint32)>("SDL_GetWindowFromID");
  auto title = ModalRoutesSdl<const char* (*)(SDL_Window*)>("SDL_GetWindowTitle");
  auto place = ModalRoutesSdl<void (*)(SDL_Window*, int*, int*)>("SDL_GetWindowPosition");
  if (!fromId || !title || !place) return 0;
  for (Uint32 id = 1; id < 256; ++id) {
    SDL_Window* w = fromId(id);
    if (!w) continue;
    int x = 0, y = 0;
    place(w, &x, &y);
    if (Form->Caption() == title(w) && x == Form->Left() && y == Form->Top()) return id;
  }
  return 0;
}

// Runs case Name of this program as a child over the SDL display (the library's display-less
// driver) and returns its exit status; -1 when it ended by a signal.
int ModalRoutesSdlChild(const std::string& Name, const std::string& Root) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=ModalRoutes." + Name;
  std::vector<std::string> env = {"ORVANTA_MODAL_ROUTES_SDL=1", "ORVANTA_TEST_CHILD_DISPLAY=sdl",
                                  "SDL_VIDEODRIVER=dummy", "TMPDIR=" + Root};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0) env.push_back(*e);
  std::vector<char*> envp, argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -2;
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);  // the child's own test report; its errors stay on the error output
    ::execve(self.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The route of the crash, played over the SDL display (its windows, its input): the viewer
// opened by a double click, "Crop" from its menu, and in the crop window "Crop" again from the
// viewer's menu that opens there. The child process (this program again, running this case
// alone) ends with 0 when the route held, 3 without an SDL display.
TEST_F(ModalRoutes, CropFromInsideTheCropWindowOverTheSdlDisplay) {
  if (std::getenv("ORVANTA_MODAL_ROUTES_SDL")) {
    // The child: its display is SDL's (without a display server, the library's "dummy" driver).
    if (std::string(DisplayBackendName()) != "sdl") ::_exit(3);
    TSdlInput in;
    if (!in.Push) ::_exit(4);
    OpenShoot(3, 240, 160);
    const std::vector<std::string> files = Files();
    TWatch watch;
    bool offered = true;
    RunScript({{"double click the photo",
                [&] {
                  in.DoubleClick(OverPhoto(Form->ImageryMView1, 0));
                  return true;
                }},
               UntilTop("TFormNewMax"),
               {"right click the viewer",
                [&] {
                  in.Click(Centre(Viewer()), 1);
                  return true;
                }},
               ChooseItem(in, [&] { return Viewer()->pp1; }, [&] { return Viewer()->N9; }),
               UntilTop("TFormcutimage"),
               {"right click the crop window",
                [&] {
                  in.Click(Centre(TopModal()), 1);
                  return true;
                }},
               ChooseItem(in, [&] { return Viewer()->pp1; },
                          [&] {
                            offered = Viewer()->N9->Enabled();
                            return Viewer()->N9;
                          }),
               {"let it run", [] { return true; }}},
              CloseEverything, std::ref(watch));
    int code = 0;
    for (const auto& [kind, count] : watch.Most)
      if (count > 1) code = 5;
    for (const std::string& t : watch.Boxes)
      if (t.find("modal") != std::string::npos) code = 6;
    if (offered) code = 7;
    if (Form->ViewerWindow() || Form->CropWindow() || Application()->ModalLevel() != 0) code = 8;
    if (Files() != files) code = 9;
    ::_exit(code);
  }
  const int status = ModalRoutesSdlChild("CropFromInsideTheCropWindowOverTheSdlDisplay", Root);
  ASSERT_NE(status, -1) << "the program ended by a signal";
  if (status == 3) GTEST_SKIP() << "no SDL display";
  EXPECT_EQ(status, 0)
      << "4: the display library is not loaded; 5: a window was open twice; 6: a window was made modal "
         "twice; 7: \"Crop\" was offered over the crop window; 8: a window stayed open; 9: the photo "
         "changed";
}

// A double click that came in twice, over the SDL display: the display names the main window
// for the second one too (it was made before the viewer showed), but the program reads it only
// once the first has opened the viewer over that point. It reaches neither the grid (disabled
// under the viewer) nor the viewer, whose own double click would close it. The child ends with
// 0 when the viewer stayed open, 3 without an SDL display.
TEST_F(ModalRoutes, DoubleClickThatComesInTwiceOverTheSdlDisplay) {
  if (std::getenv("ORVANTA_MODAL_ROUTES_SDL")) {
    if (std::string(DisplayBackendName()) != "sdl") ::_exit(3);
    TSdlInput in;
    if (!in.Push) ::_exit(4);
    OpenShoot(3, 240, 160);
    in.Window = ModalRoutesSdlWindowOf(Form);
    in.Origin = POINT{Form->Left(), Form->Top()};
    if (in.Window == 0) ::_exit(5);
    const POINT photo = OverPhoto(Form->ImageryMView1, 0);
    TWatch watch;
    int ticks = 0;
    bool stayed = false;
    RunScript({{"double click the photo",
                [&] {
                  in.DoubleClick(photo);
                  return true;
                }},
               UntilTop("TFormNewMax"),
               {"its second double click, read now",
                [&] {
                  in.DoubleClick(photo);
                  return true;
                }},
               {"a few ticks later (input is read before the timer's ticks)", [&] { return ++ticks > 5; }},
               {"the viewer is still open",
                [&] {
                  TCustomForm* top = TopModal();
                  stayed = top && KindOf(top) == "TFormNewMax" && top->Visible();
                  return true;
                }}},
              CloseEverything, std::ref(watch));
    int code = 0;
    if (!stayed) code = 6;
    for (const auto& [kind, count] : watch.Most)
      if (count > 1) code = 7;
    if (Form->ViewerWindow() || Application()->ModalLevel() != 0) code = 8;
    ::_exit(code);
  }
  const int status = ModalRoutesSdlChild("DoubleClickThatComesInTwiceOverTheSdlDisplay", Root);
  ASSERT_NE(status, -1) << "the program ended by a signal";
  if (status == 3) GTEST_SKIP() << "no SDL display";
  EXPECT_EQ(status, 0) << "4: the display library is not loaded; 5: no display window of the main window; "
                          "6: the second double click closed the viewer; 7: a window was open twice; 8: a "
                          "window stayed open";
}
