// The pictures of the designer's buttons, menus and trees (16 x 16, with their lightened
// variants) and of its object palette (22 x 22), drawn in code and loaded into the report
// library's image lists.
#pragma once

// Loads the button and object images into rptGlobalResources when those lists are empty.
void rptLoadDesignerImages();
