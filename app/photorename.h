// Renaming photos so that the files and the catalog rows that name them always agree, whatever
// stops the program on the way.
//
// A rename of several photos is planned as a list of single file renames in an order that never
// renames onto a name some file holds at that moment: a photo waits until the photo holding its
// new name has moved on, and photos whose names form a cycle (1 -> 2, 2 -> 1) pass through a
// temporary name. The whole list is written into the catalog (table orvanta_renames, one
// transaction) before any file is touched. Then the files are renamed, and the catalog rows
// (table pic, and the comments of table miaoshu) follow them, step by step, in transactions that
// also mark the steps done: one transaction for as many steps as use names no other step among
// them uses (all of them for a plain renumbering), so that for every step not marked done its
// own two names tell whether its file moved. A program stopped anywhere leaves the list in the
// catalog; the next opening of the folder plays it on from where it stopped. A step that cannot
// be done (a file gone or in the way) has the steps done before it undone, last first, as steps
// of the list too: the folder ends either wholly renamed or as it was, and the rows always name
// the files they describe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/folderlock.h"

class TADOConnection;

// One file rename inside the folder: bare names.
struct TPhotoMove {
  std::string From, To;
  bool operator==(const TPhotoMove& O) const { return From == O.From && To == O.To; }
};

// The file renames that give photo Old[k] the name New[k] for every k. Old names are distinct, new
// names distinct without regard to case, and no new name is held by a file outside the list
// (the caller has refused those). A photo keeping its own name is left out. Taken tells whether
// a name is in use (a file of the folder or a name of the catalog); temporary names are chosen
// among the names it refuses and that are neither an old nor a new name of the list.
std::vector<TPhotoMove> PlanPhotoRenames(const std::vector<std::string>& Old,
                                         const std::vector<std::string>& New,
                                         const std::function<bool(const std::string&)>& Taken);

// Records Moves as the pending rename of the catalog's folder, in one transaction (the list's
// table is made in catalogs older than it). Raises when the catalog cannot be written; then no
// file has been touched.
void BeginPhotoRenames(TADOConnection* Catalog, const std::vector<TPhotoMove>& Moves);

// Whether the catalog holds a rename that was begun and not finished.
bool PhotoRenamesPending(TADOConnection* Catalog);

struct TPhotoRenameResult {
  enum TOutcome {
    None,        // no rename was pending
    Done,        // every file has its new name and the rows follow
    RolledBack,  // a step could not be done: every file went back to its old name
    Partly       // a step could not be done and not every file could go back: the rows
                 // follow the files as they are (Moved lists the renames that stay)
  };
  TOutcome Outcome = None;
  std::string Failure;  // the step that failed and why ("" when Done, and when a rename
                        // stopped while it was being undone was undone at the next opening)
  std::vector<TPhotoMove> Moved;   // Partly: the file renames in effect, in order
};

// Plays the pending rename of the catalog over the files of the folder Held holds: the steps not
// yet done are done in order with the rows following, and the list is emptied; a step that
// cannot be done undoes the renames before it (see TPhotoRenameResult). Used both right after
// BeginPhotoRenames and when a folder opens. Only the program holding the folder renames its
// files: EFolderNotHeld when the lock no longer holds it (asked before each file moves). Raises
// when the catalog cannot be written (its connection's write guard refuses what this program
// may not change); the list then stays for the next opening.
TPhotoRenameResult FinishPhotoRenames(TADOConnection* Catalog, const THeldFolder& Held);

// The text that tells the user what became of a rename that did not go through ("" for None
// and Done).
std::string PhotoRenameResultText(const TPhotoRenameResult& Result, const std::string& Folder);
