// The report designer's texts: captions, hints, messages and descriptions of the designer
// window and its dialogs, added once to the report library's text store.
#pragma once

#include <string>

// The table as key=text lines separated by CR LF, with group heading lines.
const std::string& rptDesignerTextTable();
// Adds the table to the global text store; only the first call acts. Windows read their texts
// when they are created, so this runs before the first designer window opens.
void rptInstallDesignerTexts();
