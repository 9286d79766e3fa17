// Controls, forms and the application object as scripts see them.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/winuser.h"
#include "script/bindings/sc_ibindings.h"
#include "script/bindings/sc_icontrolevents.h"
#include "script/sc_iinterpreter.h"
#include "script/sc_ibindhelpers.h"
#include "script/sc_isysrtti.h"

namespace {

using scbind::Obj;
using scbind::Ref;
using scbind::Self;

// Opens controls, forms and the application object to scripts. The constructor registers
// constants, enumerations, classes and the Application object in the global script, with callbacks
// that lead to CallMethod, GetProp and SetProp; events go to adapter classes instead. Each of the
// three picks its branch by the class a member was registered on and then by the upper-case member
// name, and works on the native object. The classes named as parents or property types from other
// units, TComponent and TCanvas, belong to the base and graphics bindings, which are started
// earlier. One instance exists from scStartFormsRTTI to scStopFormsRTTI.
class TFormsFunctions : public TObject {
public:
  explicit TFormsFunctions(TscScript* S);
  ~TFormsFunctions() override {
    // Takes out every item registered under this object, since their callbacks would otherwise
    // point to freed memory. The script may already be gone, in which case nothing is left to
    // remove.
    if (TscScript* s = scGlobalScript()) s->RemoveItems(this);
  }
  // Runs methods and also indexed properties, whose names arrive with .GET or .SET added. P holds
  // the script's arguments in declared order.
  Variant CallMethod(TObject* Instance, TClass C, const std::string& N, TscArgs& P);
  Variant GetProp(TObject* Instance, TClass C, const std::string& N);
  // A class and name pair without a branch is passed over silently, so a property registered with
  // a setter needs its branch here as well.
  void SetProp(TObject* Instance, TClass C, const std::string& N, const Variant& V);
};

// Set while the bindings are registered; it is also the guard against registering them twice.
TFormsFunctions* gFormsFunctions = nullptr;

// Registers parents before the classes that name them: TControl, then TWinControl, then its
// descendants. Keep that order when adding a class.
TFormsFunctions::TFormsFunctions(TscScript* S) {
  // Ties the following registrations to this object, so that the destructor can remove them as a
  // group.
  S->Registrar = this;
  // The three callbacks capture this and only forward. They are shared by all members below, which
  // is why the handlers have to tell members apart by class and name.
  auto m = [this](TObject* I, TClass C, const std::string& N, TscArgs& P) {
    return CallMethod(I, C, N, P);
  };
  auto g = [this](TObject* I, TClass C, const std::string& N) { return GetProp(I, C, N); };
  auto s = [this](TObject* I, TClass C, const std::string& N, const Variant& V) {
    SetProp(I, C, N, V);
  };
  // Plain integers under the names scripts use. Two names may share a value, as crSize and
  // crSizeAll do with -22. The bs names are here rather than in an enumeration because their types
  // are registered as integers further down.
  const std::pair<const char*, int> consts[] = {{"mrNone", 0},
                                                {"mrOk", 1},
                                                {"mrCancel", 2},
                                                {"mrAbort", 3},
                                                {"mrRetry", 4},
                                                {"mrIgnore", 5},
                                                {"mrYes", 6},
                                                {"mrNo", 7},
                                                {"mrAll", 8},
                                                {"mrNoToAll", 9},
                                                {"mrYesToAll", 10},
                                                {"crDefault", 0},
                                                {"crNone", -1},
                                                {"crArrow", -2},
                                                {"crCross", -3},
                                                {"crIBeam", -4},
                                                {"crSize", -22},
                                                {"crSizeNESW", -6},
                                                {"crSizeNS", -7},
                                                {"crSizeNWSE", -8},
                                                {"crSizeWE", -9},
                                                {"crUpArrow", -10},
                                                {"crHourGlass", -11},
                                                {"crDrag", -12},
                                                {"crNoDrop", -13},
                                                {"crHSplit", -14},
                                                {"crVSplit", -15},
                                                {"crMultiDrag", -16},
                                                {"crSQLWait", -17},
                                                {"crNo", -18},
                                                {"crAppStart", -19},
                                                {"crHelp", -20},
                                                {"crHandPoint", -21},
                                                {"crSizeAll", -22},
                                                {"bsNone", 0},
                                                {"bsSingle", 1},
                                                {"bsSizeable", 2},
                                                {"bsDialog", 3},
                                                {"bsToolWindow", 4},
                                                {"bsSizeToolWin", 5},
                                                {"VK_RBUTTON", VK_RBUTTON},
                                                {"VK_CANCEL", VK_CANCEL},
                                                {"VK_MBUTTON", VK_MBUTTON},
                                                {"VK_BACK", VK_BACK},
                                                {"VK_TAB", VK_TAB},
                                                {"VK_RETURN", VK_RETURN},
                                                {"VK_SHIFT", VK_SHIFT},
                                                {"VK_CONTROL", VK_CONTROL},
                                                {"VK_MENU", VK_MENU},
                                                {"VK_PAUSE", VK_PAUSE},
                                                {"VK_CAPITAL", VK_CAPITAL},
                                                {"VK_ESCAPE", VK_ESCAPE},
                                                {"VK_SPACE", VK_SPACE},
                                                {"VK_PRIOR", VK_PRIOR},
                                                {"VK_NEXT", VK_NEXT},
                                                {"VK_END", VK_END},
                                                {"VK_HOME", VK_HOME},
                                                {"VK_LEFT", VK_LEFT},
                                                {"VK_UP", VK_UP},
                                                {"VK_RIGHT", VK_RIGHT},
                                                {"VK_DOWN", VK_DOWN},
                                                {"VK_INSERT", VK_INSERT},
                                                {"VK_DELETE", VK_DELETE},
                                                {"VK_HELP", VK_HELP},
                                                {"VK_LWIN", VK_LWIN},
                                                {"VK_RWIN", VK_RWIN},
                                                {"VK_APPS", VK_APPS},
                                                {"VK_NUMPAD0", 96},
                                                {"VK_NUMPAD1", 97},
                                                {"VK_NUMPAD2", 98},
                                                {"VK_NUMPAD3", 99},
                                                {"VK_NUMPAD4", 100},
                                                {"VK_NUMPAD5", 101},
                                                {"VK_NUMPAD6", 102},
                                                {"VK_NUMPAD7", 103},
                                                {"VK_NUMPAD8", 104},
                                                {"VK_NUMPAD9", 105},
                                                {"VK_MULTIPLY", VK_MULTIPLY},
                                                {"VK_ADD", VK_ADD},
                                                {"VK_SEPARATOR", VK_SEPARATOR},
                                                {"VK_SUBTRACT", VK_SUBTRACT},
                                                {"VK_DECIMAL", VK_DECIMAL},
                                                {"VK_DIVIDE", VK_DIVIDE},
                                                {"VK_F1", 112},
                                                {"VK_F2", 113},
                                                {"VK_F3", 114},
                                                {"VK_F4", 115},
                                                {"VK_F5", 116},
                                                {"VK_F6", 117},
                                                {"VK_F7", 118},
                                                {"VK_F8", 119},
                                                {"VK_F9", 120},
                                                {"VK_F10", 121},
                                                {"VK_F11", 122},
                                                {"VK_F12", 123},
                                                {"VK_NUMLOCK", VK_NUMLOCK},
                                                {"VK_SCROLL", VK_SCROLL}};
  // Every entry is added as Integer, so a script can compare these names with ordinary numbers,
  // such as the result of ShowModal with mrOk.
  for (const auto& c : consts) S->AddConst(c.first, "Integer", c.second);
  // Both border style types are mere integers to a script, so one set of bs constants serves the
  // two of them.
  S->AddBaseType("TFormBorderStyle", tcInteger);
  S->AddBaseType("TBorderStyle", tcInteger);
  // A set travels as a bit mask: the event adapters pass the bits of the native TShiftState
  // unchanged, so the names have to stand in the order of the native set.
  S->AddEnumSet("TShiftState", "ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble");
  S->AddEnum("TAlignment", "taLeftJustify, taRightJustify, taCenter");
  S->AddEnum("TAlign", "alNone, alTop, alBottom, alLeft, alRight, alClient");
  S->AddEnum("TMouseButton", "mbLeft, mbRight, mbMiddle");
  S->AddEnumSet("TAnchors", "akLeft, akTop, akRight, akBottom");
  S->AddEnum("TBevelCut", "bvNone, bvLowered, bvRaised, bvSpace");
  S->AddEnum("TTextLayout", "tlTop, tlCenter, tlBottom");
  S->AddEnum("TEditCharCase", "ecNormal, ecUpperCase, ecLowerCase");
  S->AddEnum("TScrollStyle", "ssNone, ssHorizontal, ssVertical, ssBoth");
  S->AddEnum("TComboBoxStyle",
             "csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable");
  S->AddEnum("TCheckBoxState", "cbUnchecked, cbChecked, cbGrayed");
  S->AddEnum("TListBoxStyle", "lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable");
  S->AddEnum("TWindowState", "wsNormal, wsMinimized, wsMaximized");
  S->AddEnum("TFormStyle", "fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop");
  S->AddEnumSet("TBorderIcons", "biSystemMenu, biMinimize, biMaximize, biHelp");
  S->AddEnum("TPosition",
             "poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, "
             "poDesktopCenter");
  // The position gives the number, counted from 0: caFree is third and stands for 2. The close
  // adapter casts that number straight to the native TCloseAction, so both lists must agree.
  S->AddEnum("TCloseAction", "caNone, caHide, caFree, caMinimize");

  // Members registered here serve all descendants, and their calls arrive with C equal to TControl
  // even when the instance is, say, a button. AddClass may return null, in which case the members
  // are skipped.
  if (TscClassVariable* c = S->AddClass(TControl::StaticClass(), "TComponent")) {
    // Given both callbacks, so it can be read and written; a property added with g alone has no
    // setter.
    c->AddProperty("Parent", "TWinControl", g, s);
    c->AddMethod("procedure Hide", m);
    c->AddMethod("procedure Show", m);
    c->AddMethod("procedure SetBounds(ALeft, ATop, AWidth, AHeight: Integer)", m);
    // An event takes an adapter class whose GetMethod builds the handler type of that event. The
    // adapter has to fit the event's signature: OnMouseDown and OnMouseUp can share one, while
    // OnMouseMove has no button argument and needs its own.
    c->AddEvent("OnCanResize", TscCanResizeEvent::StaticClass());
    c->AddEvent("OnClick", TscNotifyEvent::StaticClass());
    c->AddEvent("OnDblClick", TscNotifyEvent::StaticClass());
    c->AddEvent("OnMouseDown", TscMouseEvent::StaticClass());
    c->AddEvent("OnMouseMove", TscMouseMoveEvent::StaticClass());
    c->AddEvent("OnMouseUp", TscMouseEvent::StaticClass());
    c->AddEvent("OnResize", TscNotifyEvent::StaticClass());
  }
  if (TscClassVariable* c = S->AddClass(TWinControl::StaticClass(), "TControl")) {
    c->AddMethod("procedure SetFocus", m);
    c->AddEvent("OnEnter", TscNotifyEvent::StaticClass());
    c->AddEvent("OnExit", TscNotifyEvent::StaticClass());
    // OnKeyDown and OnKeyUp carry a key code as a number and the shift state; OnKeyPress carries a
    // character, which the script sees as a string, hence the other adapter.
    c->AddEvent("OnKeyDown", TscKeyEvent::StaticClass());
    c->AddEvent("OnKeyPress", TscKeyPressEvent::StaticClass());
    c->AddEvent("OnKeyUp", TscKeyEvent::StaticClass());
  }
  S->AddClass(TCustomControl::StaticClass(), "TWinControl");
  S->AddClass(TGraphicControl::StaticClass(), "TControl");
  for (TClass k : {TGroupBox::StaticClass(), TLabel::StaticClass(), TEdit::StaticClass(),
                   TMemo::StaticClass()})
    S->AddClass(k, "TWinControl");
  // The class library has no separate combo box base: the combo box carries its members.
  if (TscClassVariable* c = S->AddClass(TComboBox::StaticClass(), "TWinControl")) {
    c->AddProperty("DroppedDown", "Boolean", g, s);
    c->AddProperty("ItemIndex", "Integer", g, s);
    c->AddEvent("OnChange", TscNotifyEvent::StaticClass());
    c->AddEvent("OnDropDown", TscNotifyEvent::StaticClass());
  }
  for (TClass k : {TButton::StaticClass(), TCheckBox::StaticClass(), TRadioButton::StaticClass()})
    S->AddClass(k, "TWinControl");
  if (TscClassVariable* c = S->AddClass(TCustomListBox::StaticClass(), "TWinControl")) {
    c->AddProperty("ItemIndex", "Integer", g, s);
    // Read-only: no setter is passed, and SetProp has no branch for it.
    c->AddProperty("SelCount", "Integer", g);
    // Goes through the method callback, since a read needs the index as an argument: P[0] is the
    // index and, on a write, P[1] the new value.
    c->AddIndexProperty("Selected", "Integer", "Boolean", m, false);
  }
  S->AddClass(TListBox::StaticClass(), "TCustomListBox");
  S->AddClass(TScrollingWinControl::StaticClass(), "TWinControl");
  S->AddClass(TScrollBox::StaticClass(), "TScrollingWinControl");
  if (TscClassVariable* c = S->AddClass(TCustomForm::StaticClass(), "TScrollingWinControl")) {
    c->AddMethod("procedure Close", m);
    // Hide and Show are registered again at form level with their own branch in CallMethod, which
    // calls them through TCustomForm and not through TControl.
    c->AddMethod("procedure Hide", m);
    c->AddMethod("procedure Show", m);
    c->AddMethod("function ShowModal: Integer", m);
    c->AddEvent("OnActivate", TscNotifyEvent::StaticClass());
    c->AddEvent("OnClose", TscCloseEvent::StaticClass());
    c->AddEvent("OnCloseQuery", TscCloseQueryEvent::StaticClass());
    // These events pass nothing but the sender, so the notify adapter is enough for all of them.
    for (const char* e : {"OnCreate", "OnDestroy", "OnDeactivate", "OnHide", "OnPaint", "OnShow"})
      c->AddEvent(e, TscNotifyEvent::StaticClass());
    // The canvas can be drawn on but not replaced, as it has no setter.
    c->AddProperty("Canvas", "TCanvas", g);
    c->AddProperty("ModalResult", "Integer", g, s);
  }
  S->AddClass(TForm::StaticClass(), "TCustomForm");
  if (TscClassVariable* c = S->AddClass(TApplication::StaticClass(), "TComponent")) {
    c->AddMethod("procedure Minimize", m);
    c->AddMethod("procedure ProcessMessages", m);
    c->AddMethod("procedure Restore", m);
    c->AddProperty("ExeName", "String", g);
  }
  // Publishes the one application object under a global name, after its class and members have
  // been added. Application() is evaluated now, so the object must exist when the bindings start.
  S->AddObject("Application", Application());
  // Ends the grouping, so that later registrations by others are not removed together with this
  // object's.
  S->Registrar = nullptr;
}

// Procedures, and names without a branch, fall through to the 0 at the end; only functions and
// indexed reads return earlier. An else-if branch is entered by exact class, so a member must be
// handled under the class it was registered on.
Variant TFormsFunctions::CallMethod(TObject* Instance, TClass C, const std::string& N, TscArgs& P) {
  if (C == TControl::StaticClass()) {
    auto* c = Self<TControl>(Instance);
    if (N == "HIDE")
      c->Hide();
    else if (N == "SHOW")
      c->Show();
    else if (N == "SETBOUNDS")
      c->SetBounds(P[0].AsInteger(), P[1].AsInteger(), P[2].AsInteger(), P[3].AsInteger());
  } else if (C == TWinControl::StaticClass()) {
    // A label (registered with the windowed controls' members) has no window to focus: refused.
    if (N == "SETFOCUS") Self<TWinControl>(Instance)->SetFocus();
  } else if (C == TCustomListBox::StaticClass()) {
    // Single-selection lists: the selected item is the current one.
    auto* l = Self<TCustomListBox>(Instance);
    int i = P[0].AsInteger();
    // Reads and writes share this check, made before the name is looked at. In a list of two items
    // 0 and 1 pass and 2 raises; in an empty list every index raises.
    if (i < 0 || i >= l->Items()->Count())
      throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    if (N == "SELECTED.GET") return l->ItemIndex() == i;
    // Writing True moves the selection. Writing False clears it only if that item is the current
    // one: with item 3 current, Selected[1] := False changes nothing, while Selected[3] := False
    // sets the index to -1.
    if (N == "SELECTED.SET") {
      if (P[1].AsBoolean())
        l->SetItemIndex(i);
      else if (l->ItemIndex() == i)
        l->SetItemIndex(-1);
    }
  } else if (C == TCustomForm::StaticClass()) {
    auto* f = Self<TCustomForm>(Instance);
    // Of these only ShowModal has a result. It returns once the modal form has ended, so the
    // script statement waits until then, and the number can be compared with the mr constants.
    if (N == "CLOSE")
      f->Close();
    else if (N == "HIDE")
      f->Hide();
    else if (N == "SHOW")
      f->Show();
    else if (N == "SHOWMODAL")
      return static_cast<int32_t>(f->ShowModal());
  } else if (C == TApplication::StaticClass()) {
    auto* a = Self<TApplication>(Instance);
    if (N == "PROCESSMESSAGES") {
      // Handlers of waiting messages, script handlers among them, can run before this returns.
      a->ProcessMessages();
    } else if (N == "MINIMIZE" || N == "RESTORE") {
      // Both calls work through the main form's window state; without a main form they do nothing.
      if (TCustomForm* f = a->MainForm())
        f->SetWindowState(N == "MINIMIZE" ? wsMinimized : wsNormal);
    }
  }
  return 0;
}

// Object values are wrapped by Ref and plain ones returned directly. As in CallMethod, C is the
// registering class, so ItemIndex needs a branch for the combo box and another for the list box.
// An unknown name reads as 0.
Variant TFormsFunctions::GetProp(TObject* Instance, TClass C, const std::string& N) {
  if (C == TControl::StaticClass() && N == "PARENT") return Ref(Self<TControl>(Instance)->Parent());
  if (C == TComboBox::StaticClass()) {
    auto* c = Self<TComboBox>(Instance);
    if (N == "DROPPEDDOWN") return c->DroppedDown();
    if (N == "ITEMINDEX") return c->ItemIndex();
  } else if (C == TCustomListBox::StaticClass()) {
    auto* l = Self<TCustomListBox>(Instance);
    // Derived from the current item, as the list has a single selection: index -1 gives 0, and
    // index 4 gives 1.
    if (N == "SELCOUNT") return l->ItemIndex() >= 0 ? 1 : 0;
    if (N == "ITEMINDEX") return l->ItemIndex();
  } else if (C == TCustomForm::StaticClass()) {
    auto* f = Self<TCustomForm>(Instance);
    if (N == "MODALRESULT") return static_cast<int32_t>(f->ModalResult());
    if (N == "CANVAS") return Ref(f->Canvas());
  } else if (C == TApplication::StaticClass() && N == "EXENAME") {
    // The program's own path, the zeroth command-line argument. The instance is not consulted.
    return Variant(ParamStr(0));
  }
  return 0;
}

void TFormsFunctions::SetProp(TObject* Instance, TClass C, const std::string& N, const Variant& V) {
  if (C == TControl::StaticClass() && N == "PARENT") {
    // Obj turns the script value back into an object reference of type TWinControl, the type the
    // property was registered with.
    Self<TControl>(Instance)->SetParent(Obj<TWinControl>(V));
  } else if (C == TComboBox::StaticClass()) {
    auto* c = Self<TComboBox>(Instance);
    // Dropping the list down runs it modally until an item is chosen or it is closed.
    if (N == "DROPPEDDOWN") {
      // True opens the list; False has no effect.
      if (V.AsBoolean()) c->DropDown();
    } else if (N == "ITEMINDEX")
      c->SetItemIndex(V.AsInteger());
  } else if (C == TCustomListBox::StaticClass() && N == "ITEMINDEX") {
    // The index goes to the control as given, without the range check that Selected makes.
    Self<TCustomListBox>(Instance)->SetItemIndex(V.AsInteger());
  } else if (C == TCustomForm::StaticClass() && N == "MODALRESULT") {
    // Takes any integer, so a script may use results of its own besides the mr constants.
    Self<TCustomForm>(Instance)->SetModalResult(V.AsInteger());
  }
}

}  // namespace

// Repeated calls register nothing more. If there is no global script yet, the pointer stays null
// and a later call tries again.
void scStartFormsRTTI() {
  if (gFormsFunctions) return;
  if (TscScript* s = scGlobalScript()) gFormsFunctions = new TFormsFunctions(s);
}

// Should run while the global script still exists, because the destructor removes the
// registrations through it. With the pointer cleared, the bindings can be started again; stopping
// twice is harmless.
void scStopFormsRTTI() {
  delete gFormsFunctions;
  gFormsFunctions = nullptr;
}
