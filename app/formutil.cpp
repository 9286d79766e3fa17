// Helpers shared by the program's windows.
#include "app/formutil.h"

#include <utility>

#include "app/catalog.h"
#include "platform/rtl/readbudget.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"

TADOQuery* NewQuery(TComponent* Owner, const char* Name, TADOConnection* Connection,
                    const char* Sql) {
  auto* q = new TADOQuery(Owner);
  q->SetName(Name);
  q->SetConnection(Connection);
  // Without a statement the query stays blank for the caller to fill; in neither case is it opened
  // here.
  if (Sql) q->SQL()->Add(Sql);
  return q;
}

TLabel* PlaceLabel(TComponent* Owner, TWinControl* Parent, const char* Name,
                   const std::string& Caption, int Left, int Top, TColor Color) {
  auto* l = new TLabel(Owner);
  l->SetName(Name);
  l->SetParent(Parent);
  l->SetLeft(Left);
  l->SetTop(Top);
  l->SetCaption(Caption);
  // With the default colour the font is not touched, so the label keeps the colour it already has.
  if (Color != clWindowText) l->Font()->SetColor(Color);
  return l;
}

TButton* PlaceButton(TComponent* Owner, TWinControl* Parent, const char* Name,
                     const std::string& Caption, int Left, int Top, int Width, int Height) {
  auto* b = PlaceControl<TButton>(Owner, Parent, Name, Left, Top, Width, Height);
  b->SetCaption(Caption);
  return b;
}

void SetProgramFont(TControl* Control) {
  Control->Font()->SetName("Tahoma");
  Control->Font()->SetSize(9);
}

bool UnderModalWindow(TCustomForm* Form) {
  // HandleAllocated is tested first because asking a VCL form for its Handle creates the window. A
  // null form, or one without a window yet, counts as not covered.
  return Form && Form->HandleAllocated() && !IsWindowEnabled(Form->Handle());
}

bool BringForwardWhenOpen(TCustomForm* Window) {
  // A window that is in its modal loop but hidden still counts as open: the result is true, though
  // Show is not called for it.
  if (!Window || (!Window->Visible() && !Window->Modal())) return false;
  if (Window->Visible() && !UnderModalWindow(Window)) Window->Show();
  return true;
}

namespace {

// The function-local static is built on first use, so setting the hook does not depend on the
// initialisation order of other globals.
std::function<void()>& FormUtilYieldHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void PhotoOperationYield() {
  // Input the hook posts is already waiting when ProcessMessages runs, so it is handled within the
  // same yield.
  if (FormUtilYieldHook()) FormUtilYieldHook()();
  Application()->ProcessMessages();
}

void SetPhotoOperationYieldHook(std::function<void()> Hook) {
  FormUtilYieldHook() = std::move(Hook);
}

void ShowInfo(const std::string& Text) {
  Application()->MessageBox(Text, Application()->Title(), MB_OK | MB_ICONINFORMATION);
}

bool AskYesNo(const std::string& Text) {
  return Application()->MessageBox(Text, Application()->Title(), MB_YESNO | MB_ICONQUESTION) ==
         IDYES;
}

// Types and Designs are appended to, so items already in them stay in front; Sizes alone is
// emptied first.
void FillRequirementLists(TADOQuery* TypeQuery, TComboBox* Types, TADOQuery* DesignQuery,
                          TComboBox* Designs, TADOQuery* SizeQuery, TComboBox* Sizes) {
  for (const std::string& s : ReadLookupList(TypeQuery, kSqlUsageTypes, "yongtu"))
    Types->Items()->Add(s);
  for (const std::string& s : ReadLookupList(DesignQuery, kSqlDesigns, "xiangmu"))
    Designs->Items()->Add(s);
  Sizes->Items()->Clear();
  for (const std::string& s : ReadLookupList(SizeQuery, kSqlSizes, "asize")) Sizes->Items()->Add(s);
}

std::string PhotoReadFailure(const std::string& Message, uint64_t RefusalsBefore) {
  // An unchanged count means no read was refused in between, so an older refusal's text is not
  // attached to this failure.
  if (TReadBudget::Refusals() == RefusalsBefore || TReadBudget::Refusal().empty()) return Message;
  std::string m = Message;
  // The full stop gives way to the reason: "It cannot be read." with "Too large" becomes "It
  // cannot be read: Too large."
  if (!m.empty() && m.back() == '.') m.pop_back();
  return m + ": " + TReadBudget::Refusal() + ".";
}
