// The connections editor: the named connection strings kept in the settings store's section
// "Connections" (key = name, value = connection string), edited in a list whose selected row is
// edited in place; written back, replacing the section, only on OK.
//
// User-interface thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/vcl/forms.h"

class TButton;
class TEdit;
class TListItem;
class TListView;
class TPanel;
class TrptReport;

// The program's editor of a connection string (takes one, answers the edited one); unset means
// the "..." button does nothing.
std::function<std::string(const std::string& Connection)>& rptConnectionEditHook();

class TrptConnEditorForm : public TForm {
  ORV_CLASS(TrptConnEditorForm, TForm)
public:
  explicit TrptConnEditorForm(TComponent* AOwner);
  TrptReport* Report = nullptr;  // whose settings store holds the connections (set before showing)

  void NewConnection();
  void DeleteConnection();
  void EditExpression();

  TListView* ConnLV;
  TPanel* Panel;
  TEdit *NameE, *ConnE;
  TButton *ExpressionB, *NewB, *DeleteB, *OKB, *CancelB;

protected:
  void DoShow() override;
  void DoHide() override;

private:
  void RowSelected(TListItem* Item, bool Selected);
};

// Shows the editor over the report's connections.
void rptShowConnections(TrptReport* Report);
