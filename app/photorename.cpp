// Renaming photos with the intended renames recorded in the catalog first.
#include "app/photorename.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "app/photosave.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/adodb.h"

namespace {

const char kSqlMakeRenameList[] =
    "create table if not exists orvanta_renames (step INTEGER PRIMARY KEY, "
    "fromname VARCHAR(255), toname VARCHAR(255), done INTEGER NOT NULL DEFAULT 0, "
    "undo INTEGER NOT NULL DEFAULT 0)";
const char kSqlAddRenameStep[] =
    "insert into orvanta_renames (step, fromname, toname, undo) values (:s, :f, :t, :u)";
const char kSqlRenameSteps[] = "select * from orvanta_renames order by step";
const char kSqlClearRenameList[] = "delete from orvanta_renames";
const char kSqlStepDone[] = "update orvanta_renames set done=1 where step=:s";
// A change that changes nothing, asked of the catalog before any file moves: a catalog whose
// connection refuses changes (a folder this program does not hold, a read-only catalog) stops
// the rename there, with every file where it was.
const char kSqlClaimRenameList[] = "update orvanta_renames set done=done where 0";
const char kSqlMovePicRows[] = "update pic set fname=:t where fname=:f";
const char kSqlMoveCommentRows[] = "update miaoshu set pic=:t where pic=:f";
const char kRenameListTable[] = "orvanta_renames";
const char kTemporaryPrefix[] = "orvanta-rename-";

std::string NameKey(const std::string& Name) { return LowerCase(Name); }

// Renames Old to New in one step, never replacing an existing New.
bool RenameNoReplace(const std::string& Old, const std::string& New) {
  if (::renameat2(AT_FDCWD, Old.c_str(), AT_FDCWD, New.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails when New exists.
  if (::link(Old.c_str(), New.c_str()) != 0) return false;
  if (::unlink(Old.c_str()) != 0) {
    const int e = errno;
    ::unlink(New.c_str());
    errno = e;
    return false;
  }
  return true;
}

// The names of Folder's entries exactly as stored (a folder on a medium that ignores case still
// tells "1.JPG" from "1.jpg" here).
std::set<std::string> FolderNames(const std::string& Folder) {
  std::set<std::string> names;
  DIR* dir = ::opendir(Folder.c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) names.insert(e->d_name);
  ::closedir(dir);
  return names;
}

// The renames of a folder's directory reach the disk before the rows say they happened.
void SyncFolder(const std::string& Folder) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Runs Body inside one transaction of Catalog: committed when Body returns, rolled back when
// it raises.
template <class F>
void InTransaction(TADOConnection* Catalog, F Body) {
  Catalog->Execute("begin");
  try {
    Body();
    PhotoChangeStep();
    Catalog->Execute("commit");
  } catch (...) {
    try {
      Catalog->Execute("rollback");
    } catch (const Exception&) {
    }
    throw;
  }
  PhotoChangeStep();
}

// A step of the list as stored: its key, whether it is done and whether it undoes another.
struct TStoredStep {
  int Step = 0;
  TPhotoMove Move;
  bool Done = false, Undo = false;
};

std::vector<TStoredStep> ReadSteps(TADOConnection* Catalog) {
  std::vector<TStoredStep> steps;
  std::vector<std::string> tables;
  Catalog->GetTableNames(tables);
  bool listed = false;
  for (const std::string& t : tables) listed = listed || SameText(t, kRenameListTable);
  if (!listed) return steps;
  TADOQuery q;
  q.SetConnection(Catalog);
  q.SetSQLText(kSqlRenameSteps);
  q.Open();
  for (; !q.Eof(); q.Next()) {
    TStoredStep s;
    s.Step = q.FieldByName("step")->AsInteger();
    s.Move = {q.FieldByName("fromname")->AsString(), q.FieldByName("toname")->AsString()};
    s.Done = q.FieldByName("done")->AsInteger() != 0;
    s.Undo = q.FieldByName("undo")->AsInteger() != 0;
    steps.push_back(s);
  }
  q.Close();
  return steps;
}

// The statements one transaction of the list runs.
class TRenameCatalog {
public:
  explicit TRenameCatalog(TADOConnection* Catalog) : FCatalog(Catalog) {
    for (auto [c, sql] : {std::pair{&FPic, kSqlMovePicRows}, {&FComments, kSqlMoveCommentRows},
                          {&FClear, kSqlClearRenameList}, {&FDone, kSqlStepDone},
                          {&FAdd, kSqlAddRenameStep}, {&FMake, kSqlMakeRenameList},
                          {&FClaim, kSqlClaimRenameList}}) {
      c->SetConnection(Catalog);
      c->SetCommandText(sql);
    }
  }
  // Makes the list in a catalog that has none yet.
  void Make() { FMake.Execute(); }
  // Writes Moves as the list's steps.
  void Add(const std::vector<TPhotoMove>& Moves, bool Undo) {
    int step = 0;
    for (const TPhotoMove& m : Moves) {
      FAdd.Parameters()->ParamByName("s")->SetValue(++step);
      FAdd.Parameters()->ParamByName("f")->SetValue(m.From);
      FAdd.Parameters()->ParamByName("t")->SetValue(m.To);
      FAdd.Parameters()->ParamByName("u")->SetValue(Undo ? 1 : 0);
      FAdd.Execute();
    }
  }
  // Moves the rows of the steps' files, in order, and marks the steps done.
  void Moved(const std::vector<TStoredStep>& Steps) {
    for (const TStoredStep& s : Steps) {
      for (TADOCommand* c : {&FPic, &FComments}) {
        c->Parameters()->ParamByName("f")->SetValue(s.Move.From);
        c->Parameters()->ParamByName("t")->SetValue(s.Move.To);
        c->Execute();
      }
      FDone.Parameters()->ParamByName("s")->SetValue(s.Step);
      FDone.Execute();
    }
  }
  void Clear() { FClear.Execute(); }
  // Raises when the catalog would not take the rows' changes.
  void Claim() { FClaim.Execute(); }
  template <class F>
  void Transaction(F Body) {
    InTransaction(FCatalog, Body);
  }

private:
  TADOConnection* FCatalog;
  TADOCommand FPic, FComments, FClear, FDone, FAdd, FMake, FClaim;
};

}  // namespace

std::vector<TPhotoMove> PlanPhotoRenames(const std::vector<std::string>& Old,
                                         const std::vector<std::string>& New,
                                         const std::function<bool(const std::string&)>& Taken) {
  std::vector<TPhotoMove> plan;
  // Each photo still to move, its name now, and which photo holds each name (by key).
  std::vector<size_t> pending;
  std::vector<std::string> current(Old);
  std::map<std::string, size_t> holder;
  std::set<std::string> listed;
  for (size_t k = 0; k < Old.size() && k < New.size(); ++k) {
    listed.insert(NameKey(Old[k]));
    listed.insert(NameKey(New[k]));
    if (Old[k] == New[k]) continue;
    pending.push_back(k);
    holder[NameKey(Old[k])] = k;
  }
  int temporaries = 0;
  while (!pending.empty()) {
    // Every photo whose new name is free (or held by itself alone, in another case) moves, in
    // list order; a name freed by a move is free for the photos after it.
    std::vector<size_t> waiting;
    for (size_t k : pending) {
      auto h = holder.find(NameKey(New[k]));
      if (h != holder.end() && h->second != k) {
        waiting.push_back(k);
        continue;
      }
      plan.push_back({current[k], New[k]});
      holder.erase(NameKey(current[k]));
      current[k] = New[k];
    }
    if (waiting.size() == pending.size()) {
      // Nothing could move: the names form cycles. The first photo waiting steps aside to a
      // temporary name, which frees its name for the photo waiting on it.
      const size_t k = waiting.front();
      std::string temporary;
      do {
        temporary = kTemporaryPrefix + std::to_string(++temporaries) + "-" + Old[k];
      } while (listed.count(NameKey(temporary)) || Taken(temporary));
      listed.insert(NameKey(temporary));
      plan.push_back({current[k], temporary});
      holder.erase(NameKey(current[k]));
      holder[NameKey(temporary)] = k;
      current[k] = temporary;
    }
    pending = waiting;
  }
  return plan;
}

void BeginPhotoRenames(TADOConnection* Catalog, const std::vector<TPhotoMove>& Moves) {
  TRenameCatalog list(Catalog);
  PhotoChangeStep();
  list.Transaction([&] {
    list.Make();
    list.Clear();
    list.Add(Moves, false);
  });
}

bool PhotoRenamesPending(TADOConnection* Catalog) { return !ReadSteps(Catalog).empty(); }

TPhotoRenameResult FinishPhotoRenames(TADOConnection* Catalog, const THeldFolder& Held) {
  Held.Check();
  const std::string& Folder = Held.Folder();
  TPhotoRenameResult result;
  TRenameCatalog list(Catalog);
  const std::string dir = IncludeTrailingPathDelimiter(Folder);
  std::set<std::string> present;
  bool listed = false;
  for (;;) {
    const std::vector<TStoredStep> steps = ReadSteps(Catalog);
    if (steps.empty()) break;
    if (!listed) {
      list.Claim();
      present = FolderNames(Folder);
    }
    listed = true;
    std::vector<TStoredStep> pending;
    for (const TStoredStep& s : steps)
      if (!s.Done) pending.push_back(s);
    const bool undoing = !steps.empty() && steps.front().Undo;
    if (result.Outcome == TPhotoRenameResult::None)
      result.Outcome = undoing ? TPhotoRenameResult::RolledBack : TPhotoRenameResult::Done;
    // The steps up to the first that uses a name an earlier one of them uses: within such a
    // group a step's own two names tell whether it was done (its old name gone, its new name
    // there), whatever else was done, so its rows can wait for one transaction.
    std::vector<TStoredStep> group;
    std::set<std::string> names;
    for (const TStoredStep& s : pending) {
      const std::string from = NameKey(s.Move.From), to = NameKey(s.Move.To);
      if (names.count(from) || names.count(to)) break;
      names.insert(from);
      names.insert(to);
      group.push_back(s);
    }
    size_t done = 0;
    std::string failure;
    for (; done < group.size(); ++done) {
      const TPhotoMove& m = group[done].Move;
      const bool from = present.count(m.From) > 0, to = present.count(m.To) > 0;
      if (!from && to) continue;  // renamed before the program was stopped
      std::string cause;
      if (from && !to) Held.Check();  // a file moves only while the folder is held
      if (!from) {
        cause = "the file is not in the folder";
      } else if (to) {
        cause = "a file of the new name is in the folder";
      } else if (!RenameNoReplace(dir + m.From, dir + m.To)) {
        cause = std::strerror(errno);
      } else {
        present.erase(m.From);
        present.insert(m.To);
        PhotoChangeStep();
        continue;
      }
      failure = "The file " + m.From + " cannot be renamed to " + m.To + ": " + cause + ".";
      break;
    }
    // The renames reach the disk before the rows say they happened.
    SyncFolder(Folder);
    const std::vector<TStoredStep> moved(group.begin(), group.begin() + static_cast<long>(done));
    const bool last = failure.empty() && group.size() == pending.size();
    list.Transaction([&] {
      list.Moved(moved);
      if (last) list.Clear();
    });
    if (failure.empty()) continue;
    if (!undoing) {
      // The renames done so far are undone, last first, as steps of the list like any other.
      if (result.Failure.empty()) result.Failure = failure;
      std::vector<TPhotoMove> back;
      for (auto s = steps.rbegin(); s != steps.rend(); ++s)
        if (s->Done || std::find_if(moved.begin(), moved.end(), [&](const TStoredStep& m) {
                         return m.Step == s->Step;
                       }) != moved.end())
          back.push_back({s->Move.To, s->Move.From});
      list.Transaction([&] {
        list.Clear();
        if (!back.empty()) list.Add(back, true);
      });
      result.Outcome = TPhotoRenameResult::RolledBack;
      continue;
    }
    // A photo that cannot go back keeps the name it has; the rows already follow the files.
    if (result.Failure.empty()) result.Failure = failure;
    result.Outcome = TPhotoRenameResult::Partly;
    for (auto s = pending.rbegin(); s != pending.rend(); ++s)
      if (std::find_if(moved.begin(), moved.end(), [&](const TStoredStep& m) {
            return m.Step == s->Step;
          }) == moved.end())
        result.Moved.push_back({s->Move.To, s->Move.From});
    list.Transaction([&] { list.Clear(); });
    break;
  }
  return result;
}
std::string PhotoRenameResultText(const TPhotoRenameResult& Result, const std::string& Folder) {
  const std::string cause =
      Result.Failure.empty() ? "A rename of the photos in " + Folder + " was interrupted."
                             : Result.Failure;
  switch (Result.Outcome) {
    case TPhotoRenameResult::RolledBack:
      return cause + " Every photo in " + Folder + " keeps its old name.";
    case TPhotoRenameResult::Partly: {
      std::string text = cause + " Not every photo in " + Folder +
                         " could get its old name back; these keep the new name, with their "
                         "picks:";
      for (const TPhotoMove& m : Result.Moved) text += "\r\n" + m.From + " -> " + m.To;
      return text;
    }
    default:
      return "";
  }
}
