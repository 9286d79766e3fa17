// Event-handler templates of the four script languages.
#include "report/designer/rptcodetemplates.h"

#include "platform/rtl/strings.h"
#include "platform/rtl/strutils.h"
#include "platform/rtl/sysutils.h"
#include "report/core/rptres.h"

namespace {

// Both members point at string literals, so the tables below need no construction at start-up and
// the pointers stay valid for the whole run.
struct TCodeTplEntry {
  const char* Key;
  const char* Value;
};

// Each value is a row of name="value" pairs parted by one blank, the form rptGetTemplateItem
// searches. The order matters: end must stand before lastend, because only the first match is
// tried and end=" also occurs inside lastend=". An empty value, such as BasicScript's begin, reads
// the same as a missing item.
const TCodeTplEntry kCodeTplLanguages[] = {
    {"PascalScript", "proc=\"procedure\" begin=\"begin\" end=\"end;\" lastend=\"end.\""},
    {"C++Script", "proc=\"void\" begin=\"{\" end=\"}\" lastend=\"}\""},
    {"BasicScript", "proc=\"sub\" begin=\"\" end=\"end sub\" lastend=\"\""},
    {"JScript", "proc=\"function\" begin=\"{\" end=\"}\" lastend=\"\""},
};

// Each value holds one Language=parameters line per language. The text after the first equals sign
// goes into a handler's header unchanged, which is why the PascalScript lists carry their own
// closing semicolon. rptListEventHandlers compares with the same text, so changing a list stops it
// from matching handlers already written in scripts.
const TCodeTplEntry kCodeTplEvents[] = {
    {"TrptNotifyEvent",
     "PascalScript=(Sender: TrptComponent);\r\nC++Script=(TrptComponent Sender)\r\n"
     "BasicScript=(Sender)\r\nJScript=(Sender)"},
    {"TrptCloseQueryEvent",
     "PascalScript=(Sender: TrptComponent; var CanClose: Boolean);\r\n"
     "C++Script=(TrptComponent Sender, bool &CanClose)\r\nBasicScript=(Sender, byref CanClose)\r\n"
     "JScript=(Sender, &CanClose)"},
    {"TrptKeyEvent",
     "PascalScript=(Sender: TrptComponent; var Key: Word; Shift: Integer);\r\n"
     "C++Script=(TrptComponent Sender, word &Key, int Shift)\r\nBasicScript=(Sender, byref Key, Shift)\r\n"
     "JScript=(Sender, &Key, Shift)"},
    {"TrptKeyPressEvent",
     "PascalScript=(Sender: TrptComponent; var Key: Char);\r\nC++Script=(TrptComponent Sender, char &Key)\r\n"
     "BasicScript=(Sender, byref Key)\r\nJScript=(Sender, &Key)"},
    {"TrptMouseEvent",
     "PascalScript=(Sender: TrptComponent; Button: TMouseButton; Shift: Integer; X, Y: Integer);\r\n"
     "C++Script=(TrptComponent Sender, TMouseButton Button, int Shift, int X, int Y)\r\n"
     "BasicScript=(Sender, Button, Shift, X, Y)\r\nJScript=(Sender, Button, Shift, X, Y)"},
    {"TrptMouseMoveEvent",
     "PascalScript=(Sender: TrptComponent; Shift: Integer; X, Y: Integer);\r\n"
     "C++Script=(TrptComponent Sender, int Shift, int X, int Y)\r\nBasicScript=(Sender, Shift, X, Y)\r\n"
     "JScript=(Sender, Shift, X, Y)"},
    {"TrptPreviewClickEvent",
     "PascalScript=(Sender: TrptView; Button: TMouseButton; Shift: Integer; var Modified: Boolean);\r\n"
     "C++Script=(TrptView Sender, TMouseButton Button, int Shift, bool &Modified)\r\n"
     "BasicScript=(Sender, Button, Shift, byref Modified)\r\nJScript=(Sender, Button, Shift, &Modified)"},
    {"TrptRunDialogsEvent",
     "PascalScript=(var Result: Boolean);\r\nC++Script=(bool &Result)\r\nBasicScript=(byref Result)\r\n"
     "JScript=(&Result)"},
};

bool gCodeTplAdded = false;

// The entry under Key, or empty when the table has none (it answers the key itself then).
std::string CodeTplEntry(const std::string& Key) {
  // Fills the table before the lookup, so callers need no set-up call of their own.
  rptAddScriptTemplates();
  const std::string v = rptGet(Key);
  return v == Key ? std::string() : v;
}

bool CodeTplBlank(char C) { return C == ' ' || C == '\t'; }

}  // namespace

void rptAddScriptTemplates() {
  if (gCodeTplAdded) return;
  gCodeTplAdded = true;
  TrptResources* r = rptGlobalResources();
  for (const TCodeTplEntry& e : kCodeTplLanguages) r->Add(e.Key, e.Value);
  for (const TCodeTplEntry& e : kCodeTplEvents) r->Add(e.Key, e.Value);
}

std::string rptGetTemplateItem(const std::string& Language, const std::string& Item) {
  const std::string entry = CodeTplEntry(Language);
  if (entry.empty()) return std::string();
  const std::string upper = UpperCase(entry);
  // The search runs on the upper-cased copy to ignore case, but the positions are used on the
  // original entry; this needs UpperCase to keep the length.
  const size_t at = upper.find(UpperCase(Item) + "=\"");
  // A match must start the entry or follow a blank, which rejects a hit in the tail of a longer
  // item name.
  if (at == std::string::npos || (at > 0 && entry[at - 1] != ' ')) return std::string();
  // Skips the name, the equals sign and the opening quote. For proc in PascalScript, at is 0, from
  // is 6 and close is 15, which gives the nine letters of procedure.
  const size_t from = at + Item.size() + 2;
  const size_t close = entry.find('"', from);
  return entry.substr(from, close == std::string::npos ? std::string::npos : close - from);
}

std::string rptGetEventParams(const std::string& EventType, const std::string& Language) {
  const std::string entry = CodeTplEntry(EventType);
  if (entry.empty()) return std::string();
  TStringList lines;
  lines.SetText(entry);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string l = lines.Get(i);
    const size_t eq = l.find('=');
    // Only the first equals sign divides the line, and the language name is compared without
    // regard to case.
    if (eq != std::string::npos && SameText(l.substr(0, eq), Language)) return l.substr(eq + 1);
  }
  return std::string();
}

void rptListEventHandlers(TStrings* Script, const std::string& Language, const std::string& EventType,
                          TStrings* Result) {
  // Cleared before the checks, so an unknown language or event type leaves an empty list rather
  // than old names.
  Result->Clear();
  const std::string params = rptGetEventParams(EventType, Language);
  const std::string proc = UpperCase(rptGetTemplateItem(Language, "proc"));
  if (proc.empty() || params.empty()) return;
  for (int i = 0; i < Script->Count(); ++i) {
    const std::string line = Script->Get(i);
    // The handler word must be at the very start of the line; unlike rptLocateEventHandler, no
    // leading blanks are skipped here.
    if (UpperCase(line).compare(0, proc.size(), proc) != 0) continue;
    const std::string rest = line.substr(proc.size());
    const size_t paren = rest.find('(');
    const std::string name = Trim(rest.substr(0, paren));
    const std::string list = paren == std::string::npos ? std::string() : AnsiLeftStr(Trim(rest.substr(paren)), 255);
    // Apart from case and outer blanks the list must equal the template text, so different spacing
    // inside the parentheses does not match. A line without a parenthesis has an empty list and
    // drops out here.
    if (SameText(list, params)) Result->Add(name);
  }
}

int rptLocateEventHandler(TStrings* Script, const std::string& Language, const std::string& Name) {
  const std::string proc = UpperCase(rptGetTemplateItem(Language, "proc"));
  const std::string name = UpperCase(Trim(Name));
  if (proc.empty() || name.empty()) return -1;
  for (int i = 0; i < Script->Count(); ++i) {
    const std::string line = UpperCase(Script->Get(i));
    size_t p = 0;
    while (p < line.size() && CodeTplBlank(line[p])) ++p;
    // Comparing at the end of the line is allowed and simply fails, so blank lines need no test.
    if (line.compare(p, proc.size(), proc) != 0) continue;
    p += proc.size();
    // At least one blank between the handler word and the name, any number of them.
    const size_t gap = p;
    while (p < line.size() && CodeTplBlank(line[p])) ++p;
    if (p == gap || line.compare(p, name.size(), name) != 0) continue;
    p += name.size();
    while (p < line.size() && CodeTplBlank(line[p])) ++p;
    // Requiring the parenthesis keeps a search for Foo from stopping at FooBar(. In "  procedure
    // Foo (" p moves from 2 to 11, 13, 16 and then 17, where the parenthesis stands.
    if (p < line.size() && line[p] == '(') return i;
  }
  return -1;
}

int rptFindMainBlockLine(TStrings* Script, const std::string& Language) {
  const std::string lastEnd = UpperCase(rptGetTemplateItem(Language, "lastend"));
  const int count = Script->Count();
  // Languages without a closing text for the main program use the last line as the insertion
  // point; an empty script gives -1.
  if (lastEnd.empty()) return count - 1;
  int found = -1;
  for (int i = count - 1; i >= 0 && found < 0; --i)
    if (UpperCase(Script->Get(i)).find(lastEnd) != std::string::npos) found = i;
  // A closing line at index 0 is refused as well, since the block's opening is looked for in the
  // lines above it.
  if (found <= 0) return -1;
  const std::string endItem = UpperCase(rptGetTemplateItem(Language, "end"));
  const std::string beginItem = UpperCase(rptGetTemplateItem(Language, "begin"));
  int depth = 1;
  for (int i = found - 1; i >= 0; --i) {
    const std::string line = UpperCase(Script->Get(i));
    if (!endItem.empty() && line.find(endItem) != std::string::npos) ++depth;
    if (!beginItem.empty() && line.find(beginItem) != std::string::npos) --depth;
    if (depth == 0) return i;
  }
  // No balancing begin was found, so handlers go at the top of the script.
  return 0;
}

int rptAddEventHandler(TStrings* Script, const std::string& Language, const std::string& EventType,
                       const std::string& Name) {
  // Found before anything is changed, so the exception leaves the script untouched and no update
  // open.
  const int at = rptFindMainBlockLine(Script, Language);
  if (at < 0) throw Exception(rptGet("dsCantFindProc"));
  const std::string header = rptGetTemplateItem(Language, "proc") + " " + Name + rptGetEventParams(EventType, Language);
  // One change of the list, so an editor that owns it sees the insertion as a whole.
  Script->BeginUpdate();
  Script->Insert(at, header);
  // Inserted even when the item is empty, as in BasicScript, so the offsets below hold for each
  // language.
  Script->Insert(at + 1, rptGetTemplateItem(Language, "begin"));
  Script->Insert(at + 2, "");
  Script->Insert(at + 3, rptGetTemplateItem(Language, "end"));
  Script->Insert(at + 4, "");
  Script->EndUpdate();
  // The blank body line has index at + 2, which is line at + 3 when counted from 1. In a fresh
  // PascalScript program at is 0, the result is 3 and the main begin moves to index 5.
  return at + 3;
}

void rptEmptyScript(TStrings* Script, const std::string& Language) {
  const std::string lastEnd = rptGetTemplateItem(Language, "lastend");
  Script->BeginUpdate();
  Script->Clear();
  // BasicScript and JScript have an empty lastend, so their empty program has no lines at all.
  if (!lastEnd.empty()) {
    Script->Add(rptGetTemplateItem(Language, "begin"));
    Script->Add("");
    Script->Add(lastEnd);
  }
  Script->EndUpdate();
}
