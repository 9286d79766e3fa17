// Data-aware controls: the field link plumbing shared by the edit box, memo and combo box, the
// label, and the navigator.
#include "platform/vcl/dbctrls.h"

#include <algorithm>

#include "platform/rtl/typinfo.h"
#include "platform/vcl/db.h"
#include "platform/vcl/forms.h"

// Binds edit, memo, combo box and label controls to one field of a data set, and draws a button
// bar that moves through and edits the data set. Data reaches a bound control when its link fires
// OnDataChange, which sets the text. The user's text goes back when focus leaves and the link
// fires OnUpdateData. Keys and text changes first have to get the data set into edit mode, and
// FSettingText tells the program's own text changes from the user's. The navigator keeps no copy
// of the data set's state: its link only asks for a repaint, and painting and clicking work out
// the enabled buttons afresh.
ORV_CLASS_IMPL(TDBEdit, TCustomEdit)
ORV_CLASS_IMPL(TDBMemo, TMemo)
ORV_CLASS_IMPL(TDBText, TLabel)
ORV_CLASS_IMPL(TDBComboBox, TComboBox)
ORV_CLASS_IMPL(TDBNavigator, TCustomControl)

// What the edit box, the memo and the combo box share: they differ only in their base class.
struct TDBControlHelper {
  template <class C>
  static void Attach(C* Control) {
    TFieldDataLink* L = Control->FDataLink.get();
    L->SetControl(Control);
    // Both handlers hold the bare control pointer, so Detach has to run before the control goes
    // away.
    L->OnDataChange = [Control](TObject*) { ShowField(Control); };
    L->OnUpdateData = [Control](TObject*) {
      // Without a field the text is simply not stored.
      if (TField* f = Control->FDataLink->Field()) f->SetAsString(Control->Text());
    };
  }

  template <class C>
  static void Detach(C* Control) {
    TFieldDataLink* L = Control->FDataLink.get();
    // The handlers go first, so nothing that unlinking the source sets off can reach a control
    // that is being destroyed.
    L->OnDataChange = nullptr;
    L->OnUpdateData = nullptr;
    L->SetDataSource(nullptr);
  }

  template <class C>
  static void ShowField(C* Control) {
    TField* f = Control->FDataLink->Field();
    // Setting the text can lead to Change; with the flag up, Changed returns at once and the
    // record is not marked as modified by merely being shown.
    Control->FSettingText = true;
    try {
      Control->SetText(f ? f->AsString() : std::string());
    } catch (...) {
      // The flag must come down on failure too, or Changed would go on ignoring what the user
      // types.
      Control->FSettingText = false;
      throw;
    }
    Control->FSettingText = false;
    // The text now equals the field's value, so it does not count as a user's change.
    Control->SetModified(false);
  }

  // Puts the data set into edit mode before a key changes the text; false when the field cannot
  // be changed (the key is then dropped).
  static bool CanEdit(TFieldDataLink* L) {
    if (!L->CanModify()) return false;
    // Short-circuits when the data set is already being edited; otherwise the result is whether
    // Edit succeeded.
    return L->Editing() || L->Edit();
  }

  // True when the message would change the text.
  static bool IsEditingKey(const TMessage& M, bool Returns, bool Arrows) {
    if (M.Msg == WM_CHAR) {
      const auto ch = static_cast<unsigned>(M.WParam);
      // Enter changes the text only in a control that takes line breaks; elsewhere it passes
      // through without starting an edit.
      if (ch == '\r') return Returns;
      // Code 8 is Backspace. Other control codes, such as Tab (9), Escape (27) and Ctrl+C (3), do
      // not count, so moving on or copying never starts an edit.
      return ch >= 32 || ch == 8 || ch == 22 /* Ctrl+V */ || ch == 24 /* Ctrl+X */;
    }
    if (M.Msg == WM_KEYDOWN) {
      if (M.WParam == VK_DELETE) return true;
      if (Arrows && (M.WParam == VK_UP || M.WParam == VK_DOWN)) return true;
      // GetKeyState returns a negative value while the key is held down.
      if (M.WParam == 'V' && GetKeyState(VK_CONTROL) < 0) return true;
      if (M.WParam == 'X' && GetKeyState(VK_CONTROL) < 0) return true;
    }
    return false;
  }

  // The part of WndProc the bound controls share; true when the message was handled here.
  template <class C>
  static bool Handle(C* Control, TMessage& M, bool Returns, bool Arrows) {
    TFieldDataLink* L = Control->FDataLink.get();
    // The test has a side effect: an editing key puts the data set into edit mode. When that
    // works, the code falls through and returns false, so the base class still processes the key.
    if (IsEditingKey(M, Returns, Arrows) && !CanEdit(L)) {
      M.Result = 0;
      return true;
    }
    // Escape is taken only when there are changes to drop; otherwise it goes on to the base class.
    if (M.Msg == WM_KEYDOWN && M.WParam == VK_ESCAPE && L->IsModified()) {
      L->Reset();
      Control->SelectAll();
      M.Result = 0;
      return true;
    }
    if (M.Msg == CM_EXIT) {
      // Leaving the control writes its text into the field; a value the field refuses keeps
      // the focus here.
      try {
        // On success the message is not marked as handled, so the base class still sees the exit.
        L->UpdateRecord();
      } catch (...) {
        if (Control->CanFocus()) Control->SetFocus();
        throw;
      }
    }
    return false;
  }

  // The text changed: by the program showing the field (nothing to do), or by the user.
  template <class C>
  static void Changed(C* Control) {
    if (Control->FSettingText) return;
    TFieldDataLink* L = Control->FDataLink.get();
    if (!L->Editing()) {
      // A change that did not come through a key (a choice from a list): edit mode first,
      // keeping the new text, which entering edit mode may have replaced.
      const std::string typed = Control->Text();
      // If editing is refused, the field's own value is put back over the user's choice.
      if (!CanEdit(L)) {
        ShowField(Control);
        return;
      }
      // For example, the field holds "Oslo" and the user picks "Rome". Entering edit mode may run
      // ShowField, which brings "Oslo" back, so "Rome" is set again, with the flag up to keep this
      // from running Changed a second time.
      if (Control->Text() != typed) {
        Control->FSettingText = true;
        Control->SetText(typed);
        Control->FSettingText = false;
      }
    }
    L->Modified();
  }
};

// ---- The field link ----

TDBFieldLinked::TDBFieldLinked() : FDataLink(std::make_unique<TFieldDataLink>()) {}
// Derived destructor bodies run first, so the link still exists while they detach from it.
TDBFieldLinked::~TDBFieldLinked() = default;

TDataSource* TDBFieldLinked::DataSource() const { return FDataLink->DataSource(); }
void TDBFieldLinked::SetDataSource(TDataSource* Value) { FDataLink->SetDataSource(Value); }
const std::string& TDBFieldLinked::DataField() const { return FDataLink->FieldName(); }
void TDBFieldLinked::SetDataField(const std::string& Value) { FDataLink->SetFieldName(Value); }
TField* TDBFieldLinked::Field() const { return FDataLink->Field(); }

// ---- Published properties ----

void TDBEdit::Publish(TPublisher<TDBEdit>& P) {
  PublishLink(P);
  P.Prop("ReadOnly", &TDBEdit::ReadOnly, &TDBEdit::SetReadOnly);
}

void TDBMemo::Publish(TPublisher<TDBMemo>& P) {
  PublishLink(P);
  P.Prop("ReadOnly", &TDBMemo::ReadOnly, &TDBMemo::SetReadOnly);
}

void TDBComboBox::Publish(TPublisher<TDBComboBox>& P) {
  PublishLink(P);
  P.Prop("ReadOnly", &TDBComboBox::ReadOnly, &TDBComboBox::SetReadOnly);
}

void TDBText::Publish(TPublisher<TDBText>& P) {
  PublishLink(P);
}

void TDBNavigator::Publish(TPublisher<TDBNavigator>& P) {
  P.Prop("DataSource", &TDBNavigator::DataSource, &TDBNavigator::SetDataSource);
  P.Prop("ConfirmDelete", &TDBNavigator::ConfirmDelete, &TDBNavigator::SetConfirmDelete).Default(true);
}

// ---- TDBEdit ----

TDBEdit::TDBEdit(TComponent* AOwner) : TCustomEdit(AOwner) {
  TDBControlHelper::Attach(this);
}

TDBEdit::~TDBEdit() { TDBControlHelper::Detach(this); }

bool TDBEdit::ReadOnly() const { return FDataLink->ReadOnly(); }
// The setting lives in two places: the link uses it to refuse edit mode, the base control to
// refuse typing. Set both together; the getter reads the link's.
void TDBEdit::SetReadOnly(bool Value) {
  FDataLink->SetReadOnly(Value);
  TCustomEdit::SetReadOnly(Value);
}

void TDBEdit::WndProc(TMessage& M) {
  if (TDBControlHelper::Handle(this, M, false, false)) return;
  TCustomEdit::WndProc(M);
}

void TDBEdit::Change() {
  // Runs before the inherited Change, so the link already knows of the change when the base class
  // reacts to it.
  TDBControlHelper::Changed(this);
  TCustomEdit::Change();
}

// ---- TDBMemo ----

TDBMemo::TDBMemo(TComponent* AOwner) : TMemo(AOwner) {
  TDBControlHelper::Attach(this);
}

TDBMemo::~TDBMemo() { TDBControlHelper::Detach(this); }

bool TDBMemo::ReadOnly() const { return FDataLink->ReadOnly(); }
void TDBMemo::SetReadOnly(bool Value) {
  FDataLink->SetReadOnly(Value);
  TMemo::SetReadOnly(Value);
}

void TDBMemo::WndProc(TMessage& M) {
  // WantReturns is read for each message, so a change to it applies from the next key on.
  if (TDBControlHelper::Handle(this, M, WantReturns(), false)) return;
  TMemo::WndProc(M);
}

void TDBMemo::Change() {
  TDBControlHelper::Changed(this);
  TMemo::Change();
}

// ---- TDBComboBox ----

TDBComboBox::TDBComboBox(TComponent* AOwner) : TComboBox(AOwner) {
  TDBControlHelper::Attach(this);
}

TDBComboBox::~TDBComboBox() { TDBControlHelper::Detach(this); }

bool TDBComboBox::ReadOnly() const { return FDataLink->ReadOnly(); }
void TDBComboBox::SetReadOnly(bool Value) {
  FDataLink->SetReadOnly(Value);
  TComboBox::SetReadOnly(Value);
}

void TDBComboBox::WndProc(TMessage& M) {
  // Up and Down count as editing keys here because they move the choice, and with it the text.
  if (TDBControlHelper::Handle(this, M, false, true)) return;
  TComboBox::WndProc(M);
}

void TDBComboBox::Change() {
  TDBControlHelper::Changed(this);
  TComboBox::Change();
}

// ---- TDBText ----

TDBText::TDBText(TComponent* AOwner) : TLabel(AOwner) {
  // The label keeps its size whatever length of text the current record brings.
  SetAutoSize(false);
  FDataLink->SetControl(this);
  FDataLink->OnDataChange = [this](TObject*) {
    TField* f = FDataLink->Field();
    // Display only: it shows the field's DisplayText, where the editable controls use AsString,
    // and sets no OnUpdateData, so nothing is written back.
    SetCaption(f ? f->DisplayText() : std::string());
  };
}

TDBText::~TDBText() {
  FDataLink->OnDataChange = nullptr;
  FDataLink->SetDataSource(nullptr);
}


// ---- TDBNavigator ----

namespace {

// The navigator's link: any change of the data set may change which buttons are enabled.
class TNavDataLink : public TDataLink {
public:
  // The owner pointer is not owned; the navigator owns this link and unhooks it in its destructor.
  explicit TNavDataLink(TControl* Owner) : FOwner(Owner) {}

protected:
  void ActiveChanged() override { FOwner->Invalidate(); }
  void DataSetChanged() override { FOwner->Invalidate(); }
  void DataSetScrolled(int) override { FOwner->Invalidate(); }
  void EditingChanged() override { FOwner->Invalidate(); }

private:
  TControl* FOwner;
};

}  // namespace

TDBNavigator::TDBNavigator(TComponent* AOwner)
    : TCustomControl(AOwner), FDataLink(std::make_unique<TNavDataLink>(this)) {
  FWidth = 240;
  FHeight = 25;
  // Without this style a quick second click counts as an ordinary press, so clicking fast steps
  // one record per click.
  ControlStyle() -= csDoubleClicks;
}

TDBNavigator::~TDBNavigator() { FDataLink->SetDataSource(nullptr); }

TDataSource* TDBNavigator::DataSource() const { return FDataLink->DataSource(); }

void TDBNavigator::SetDataSource(TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  Invalidate();
}

void TDBNavigator::SetVisibleButtons(TButtonSet Value) {
  FVisibleButtons = Value;
  Invalidate();
}

bool TDBNavigator::ButtonEnabled(TNavigateBtn Button) const {
  // Has to come first: the data set is used below without a null check.
  if (!Enabled() || !FDataLink->Active()) return false;
  TDataSet* ds = FDataLink->DataSet();
  // A newly inserted record counts as editing too, so Post and Cancel are enabled for it.
  const bool editing = ds->State() == dsEdit || ds->State() == dsInsert;
  const bool canModify = ds->CanModify() && !FDataLink->ReadOnly();
  switch (Button) {
    case nbFirst:
    case nbPrior:
      return !ds->Bof();
    case nbNext:
    case nbLast:
      return !ds->Eof();
    case nbInsert: return canModify;
    case nbDelete: return canModify && !ds->IsEmpty();
    case nbEdit: return canModify && !editing;
    case nbPost:
    case nbCancel:
      return editing;
    case nbRefresh: return !editing;
  }
  return false;
}

RECT TDBNavigator::ButtonRect(TNavigateBtn Button) {
  // The empty rectangle can contain no point, so ButtonAt never finds a hidden button.
  if (!FVisibleButtons.Contains(Button)) return RECT{0, 0, 0, 0};
  int count = 0, index = 0;
  for (int b = nbFirst; b <= nbRefresh; ++b) {
    if (!FVisibleButtons.Contains(static_cast<TNavigateBtn>(b))) continue;
    // Only visible buttons are counted, so hidden ones leave no gap.
    if (b == Button) index = count;
    ++count;
  }
  RECT c = ClientRect();
  // With a width of 100 and three visible buttons, w is 33 and the buttons span 0 to 33, 33 to 66
  // and 66 to 100.
  const int w = c.right / std::max(1, count);
  // The last button takes what the division leaves over.
  const int right = index == count - 1 ? c.right : (index + 1) * w;
  return RECT{index * w, 0, right, c.bottom};
}

int TDBNavigator::ButtonAt(int X, int Y) {
  for (int b = nbFirst; b <= nbRefresh; ++b) {
    RECT r = ButtonRect(static_cast<TNavigateBtn>(b));
    // The right and bottom edges are excluded, so a point on a shared edge belongs to the button
    // on its right.
    if (X >= r.left && X < r.right && Y >= r.top && Y < r.bottom) return b;
  }
  return -1;
}

void TDBNavigator::BtnClick(TNavigateBtn Button) {
  // Checked again here because the state may have changed since the mouse went down.
  if (!ButtonEnabled(Button)) return;
  if (BeforeAction) BeforeAction(this, Button);
  TDataSet* ds = FDataLink->DataSet();
  switch (Button) {
    case nbFirst: ds->First(); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbLast: ds->Last(); break;
    case nbInsert: ds->Insert(); break;
    case nbDelete:
      // The question is asked only when FConfirmDelete is set. If the user declines, the record
      // stays, but the repaint and OnClick still follow.
      if (!FConfirmDelete || MessageDlg("Delete record?", mtConfirmation, TMsgDlgButtons{mbOK, mbCancel}, 0) == mrOk)
        ds->Delete();
      break;
    case nbEdit: ds->Edit(); break;
    case nbPost: ds->Post(); break;
    case nbCancel: ds->Cancel(); break;
    case nbRefresh: ds->Refresh(); break;
  }
  Invalidate();
  if (OnClick) OnClick(this, Button);
}

void TDBNavigator::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    FPressed = ButtonAt(X, Y);
    // FPressed holds the button's value or -1 for none; a disabled button is never shown pressed.
    if (FPressed >= 0 && !ButtonEnabled(static_cast<TNavigateBtn>(FPressed))) FPressed = -1;
    Invalidate();
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TDBNavigator::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  const int pressed = FPressed;
  // Cleared before any handler or the delete question runs, so the button is not left drawn as
  // pressed meanwhile.
  FPressed = -1;
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button == mbLeft && pressed >= 0) {
    Invalidate();
    // The click counts only if the mouse is released over the button it went down on; dragging off
    // cancels it.
    if (ButtonAt(X, Y) == pressed) BtnClick(static_cast<TNavigateBtn>(pressed));
  }
}

void TDBNavigator::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(ClientRect());
  for (int b = nbFirst; b <= nbRefresh; ++b) {
    const auto btn = static_cast<TNavigateBtn>(b);
    if (!FVisibleButtons.Contains(btn)) continue;
    RECT r = ButtonRect(btn);
    // DrawEdge takes a pointer it may write through, so it gets a copy and r stays intact for
    // centring the glyph.
    RECT e = r;
    DrawEdge(c->Handle(), &e, b == FPressed ? static_cast<UINT>(EDGE_SUNKEN) : static_cast<UINT>(EDGE_RAISED), BF_RECT);
    const TColor ink = ButtonEnabled(btn) ? TColor(clBlack) : TColor(clGrayText);
    c->Pen()->SetColor(ink);
    // The brush needs the ink colour as well as the pen, since it fills the triangles and bars.
    c->Brush()->SetColor(ink);
    // A pressed glyph moves one pixel right and down: a button from 24 to 48 has its centre at 36,
    // or 37 when pressed.
    const int cx = (r.left + r.right) / 2 + (b == FPressed ? 1 : 0);
    const int cy = (r.top + r.bottom) / 2 + (b == FPressed ? 1 : 0);
    auto left = [&](int x) { c->Polygon({POINT{x + 3, cy - 4}, POINT{x - 1, cy}, POINT{x + 3, cy + 4}}); };
    auto right = [&](int x) { c->Polygon({POINT{x - 3, cy - 4}, POINT{x + 1, cy}, POINT{x - 3, cy + 4}}); };
    auto bar = [&](int x) { c->FillRect(RECT{x, cy - 4, x + 2, cy + 5}); };
    switch (btn) {
      case nbFirst: bar(cx - 4); left(cx); break;
      case nbPrior: left(cx); break;
      case nbNext: right(cx); break;
      case nbLast: right(cx); bar(cx + 3); break;
      case nbInsert:
        c->FillRect(RECT{cx - 4, cy - 1, cx + 5, cy + 1});
        c->FillRect(RECT{cx - 1, cy - 4, cx + 1, cy + 5});
        break;
      case nbDelete: c->FillRect(RECT{cx - 4, cy - 1, cx + 5, cy + 1}); break;
      case nbEdit: c->Polygon({POINT{cx - 4, cy + 3}, POINT{cx, cy - 3}, POINT{cx + 4, cy + 3}}); break;
      case nbPost:
        c->Polyline({POINT{cx - 4, cy}, POINT{cx - 1, cy + 3}, POINT{cx + 4, cy - 3}});
        break;
      case nbCancel:
        c->MoveTo(cx - 3, cy - 3);
        // LineTo leaves out its end point, so aiming at +4 makes the stroke cover -3 to +3.
        c->LineTo(cx + 4, cy + 4);
        c->MoveTo(cx + 3, cy - 3);
        c->LineTo(cx - 4, cy + 4);
        break;
      case nbRefresh:
        // A clear brush leaves only the circle's outline; solid is restored for later fills.
        c->Brush()->SetStyle(bsClear);
        c->Ellipse(cx - 4, cy - 4, cx + 5, cy + 5);
        c->Brush()->SetStyle(bsSolid);
        break;
    }
  }
}
