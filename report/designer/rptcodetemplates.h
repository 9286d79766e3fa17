// Event-handler templates: the shape of an event handler and of the empty main program in each
// script language, the parameter list of every report event type, and the routines that list,
// locate and insert handlers in a script's lines. The texts live in the report library's keyed
// text table (rptGlobalResources), added on first use.
#pragma once

#include <string>

class TStrings;

// Adds the language and event-type entries to the text table (once).
void rptAddScriptTemplates();

// The item ("proc", "begin", "end", "lastend") of a language's entry; empty when the language
// has no entry or the item is absent.
std::string rptGetTemplateItem(const std::string& Language, const std::string& Item);
// The parameter list of an event type in a language; empty when either has no entry.
std::string rptGetEventParams(const std::string& EventType, const std::string& Language);
// Names of the handlers in Script whose parameter list is the event type's.
void rptListEventHandlers(TStrings* Script, const std::string& Language, const std::string& EventType,
                          TStrings* Result);
// 0-based index of the handler's header line, or -1. Blanks before the header, between the
// handler word and the name and before the parameter list are allowed.
int rptLocateEventHandler(TStrings* Script, const std::string& Language, const std::string& Name);
// 0-based index of the line before which new handlers go, or -1.
int rptFindMainBlockLine(TStrings* Script, const std::string& Language);
// Inserts an empty handler before the main program; answers the header index + 3 (the empty body
// line). Exception with the designer text "dsCantFindProc" when there is no main program.
int rptAddEventHandler(TStrings* Script, const std::string& Language, const std::string& EventType,
                       const std::string& Name);
// Replaces the script with the language's empty main program.
void rptEmptyScript(TStrings* Script, const std::string& Language);
