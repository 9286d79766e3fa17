// The shell folders: the desktop, Home, Computer with its volumes, file-system folders, the
// trash and the (empty) network; parsing, enumeration, names, attributes and renaming; the
// special folders and the path and data of an item.
//
// A folder object only keeps its absolute list; every question about an item below it is
// answered by following the absolute list of that item to the disk (Resolve), so all folders
// share one set of rules.
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/sysutils.h"
#include "platform/win/shell_internal.h"
#include "platform/win/winerror.h"

namespace shellns {

namespace {

// Presents the disk as a shell namespace, translating between text, item lists and locations, and
// answering for names, attributes and file data. ParseAbsolute goes from text to a list and
// Resolve from a list to a location; a folder object joins its own absolute list with the item it
// is asked about and puts the result through Resolve. Home, the XDG folders and the volumes are
// looked up again on each call, so a change shows up without any refresh. A joined list is freed
// once it has been used, except where a new folder object takes it over.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A relative value counts as unset, as the XDG rules ask, so only one that starts with a slash
// replaces the fallback.
std::string EnvDir(const char* var, const std::string& fallback) {
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return NormalPath(v);
  return fallback;
}

// stat follows links, so a link to a folder counts as a folder, while a dangling link or a path
// that cannot be reached does not.
bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Mount points in /proc/self/mounts escape blanks and backslashes as octal ("\040").
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The bounds test comes first, so a backslash near the end of the string is copied as it
    // stands.
    auto octal = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '7'; };
    if (s[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      // Three octal digits make one byte: \134 is 92, a backslash. The loop's own step then moves
      // past the last digit.
      out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The match is exact, and tmpfs is not in the table, so a tmpfs mounted below /mnt/ still shows up
// as a volume.
bool PseudoFileSystem(const std::string& type) {
  static const char* const kPseudo[] = {
      "proc",    "sysfs",    "devpts", "cgroup",      "cgroup2", "securityfs",
      "debugfs", "tracefs",  "pstore", "bpf",         "mqueue",  "hugetlbfs",
      "fusectl", "configfs", "autofs", "binfmt_misc", "devtmpfs"};
  for (const char* p : kPseudo)
    if (type == p) return true;
  return false;
}

bool StartsWith(const std::string& s, const char* prefix) {
  // A string shorter than the prefix compares as unequal, so no length test is needed.
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Stops at the first folder found. A folder that cannot be opened is reported as having none.
bool HasSubFolder(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    // d_type saves a stat for ordinary entries. A link, or an entry whose file system reports no
    // type, has to be followed with IsDir.
    if (e->d_type == DT_DIR)
      found = true;
    else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
      found = IsDir(Join(path, e->d_name));
    if (found) break;
  }
  closedir(d);
  return found;
}

// The item's name carries the whole mount path, which Resolve takes as the start of the path; the
// label is only for show.
TItem VolumeItem(const TVolume& v) {
  TItem i;
  i.Tag = kTagVolume;
  i.Name = v.Path;
  i.Label = v.Label;
  if (v.Removable) i.Flags |= kFlagRemovable;
  return i;
}

// Where each special folder is on this platform; empty when there is none.
std::string SpecialPath(int csidl) {
  const std::string data = XdgDataHome(), config = XdgConfigHome();
  switch (csidl) {
    case CSIDL_PROFILE:
      return HomeDir();
    case CSIDL_PERSONAL:
      return XdgUserDir("DOCUMENTS");
    case CSIDL_DESKTOPDIRECTORY:
      return XdgUserDir("DESKTOP");
    case CSIDL_MYPICTURES:
      return XdgUserDir("PICTURES");
    case CSIDL_TEMPLATES:
      return XdgUserDir("TEMPLATES");
    case CSIDL_COMMON_DOCUMENTS:
      return XdgUserDir("PUBLICSHARE");
    case CSIDL_APPDATA:
      return config;
    case CSIDL_LOCAL_APPDATA:
      return data;
    case CSIDL_INTERNET_CACHE:
      return XdgCacheHome();
    case CSIDL_FONTS:
      return data + "/fonts";
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU:
      return data + "/applications";
    case CSIDL_STARTUP:
    case CSIDL_ALTSTARTUP:
      return config + "/autostart";
    case CSIDL_COMMON_PROGRAMS:
    case CSIDL_COMMON_STARTMENU:
      return "/usr/share/applications";
    case CSIDL_COMMON_STARTUP:
    case CSIDL_COMMON_ALTSTARTUP:
      return "/etc/xdg/autostart";
    case CSIDL_COMMON_APPDATA:
      return "/usr/share";
    case CSIDL_WINDOWS:
      return "/usr";
    case CSIDL_SYSTEM:
      return "/usr/bin";
    case CSIDL_PROGRAM_FILES:
      return "/opt";
    case CSIDL_PROGRAM_FILES_COMMON:
      return "/usr/lib";
    default:
      // An empty path makes SHGetSpecialFolderLocation answer E_INVALIDARG for this number.
      return "";
  }
}

}  // namespace

// Works on the text alone, so links are not followed. Empty parts and single dots are dropped, and
// a double dot removes the part before it but cannot climb above the root: /a/./b/../c gives /a/c,
// and /../x gives /x. The result starts with a slash and has none at its end, except for the root
// itself; a relative path comes out as if it began at the root.
std::string NormalPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&] {
    if (cur.empty() || cur == ".") {
    } else if (cur == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(cur);
    }
    cur.clear();
  };
  for (char c : path) {
    if (c == '/')
      flush();
    else
      cur += c;
  }
  // The last part has no slash after it to trigger the flush inside the loop.
  flush();
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// An absolute HOME wins, then the folder the password database gives for the user, then the root,
// so callers get an absolute path in every case.
std::string HomeDir() {
  const char* h = std::getenv("HOME");
  if (h && h[0] == '/') return NormalPath(h);
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return NormalPath(pw->pw_dir);
  return "/";
}
std::string XdgDataHome() { return EnvDir("XDG_DATA_HOME", Join(HomeDir(), ".local/share")); }
std::string XdgConfigHome() { return EnvDir("XDG_CONFIG_HOME", Join(HomeDir(), ".config")); }
std::string XdgCacheHome() { return EnvDir("XDG_CACHE_HOME", Join(HomeDir(), ".cache")); }

// Looks for the key in user-dirs.dirs and falls back to the default name below home when no usable
// line is found. A line whose value is still not absolute once $HOME has been replaced is passed
// over, and the search goes on. A key that is neither in the file nor in the table gives an empty
// string.
std::string XdgUserDir(const std::string& key) {
  static const std::pair<const char*, const char*> kDefaults[] = {
      {"DESKTOP", "Desktop"},     {"DOCUMENTS", "Documents"}, {"DOWNLOAD", "Downloads"},
      {"MUSIC", "Music"},         {"PICTURES", "Pictures"},   {"PUBLICSHARE", "Public"},
      {"TEMPLATES", "Templates"}, {"VIDEOS", "Videos"}};
  const std::string home = HomeDir();
  std::ifstream in(Join(XdgConfigHome(), "user-dirs.dirs"));
  const std::string want = "XDG_" + key + "_DIR=";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, want.size(), want) != 0) continue;
    std::string v = line.substr(want.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // Dropping five characters removes $HOME and keeps the slash after it, so $HOME/Music becomes
    // the home folder followed by /Music.
    if (StartsWith(v, "$HOME")) v = home + v.substr(5);
    if (!v.empty() && v[0] == '/') return NormalPath(v);
  }
  for (const auto& [k, d] : kDefaults)
    if (key == k) return Join(home, d);
  return "";
}

// The root goes in first without any test, so the list is never empty and ParseAbsolute finds a
// volume for whatever absolute path it gets. Other mounts count only below /media/, /run/media/ or
// /mnt/, and the first two of these make a volume removable.
std::vector<TVolume> Volumes() {
  std::vector<TVolume> v{{"/", "File System", false}};
  std::ifstream in("/proc/self/mounts");
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    std::string dev, mnt, type;
    if (!(ls >> dev >> mnt >> type)) continue;
    // Decoding has to wait until the line is split, because a blank inside a mount point would
    // otherwise cut the field in two.
    mnt = Unescape(mnt);
    bool media = StartsWith(mnt, "/media/") || StartsWith(mnt, "/run/media/");
    if (!(media || StartsWith(mnt, "/mnt/")) || PseudoFileSystem(type)) continue;
    mnt = NormalPath(mnt);
    // Several file systems can be mounted over the same point, and each has its own line; one
    // volume per path is enough.
    if (std::any_of(v.begin(), v.end(), [&](const TVolume& x) { return x.Path == mnt; })) continue;
    v.push_back({mnt, ExtractFileName(mnt), media});
  }
  return v;
}

// Walks the list from its root item and builds the path on the way. A null list fails, while an
// empty one is the desktop and succeeds with out left at its defaults. True means only that the
// list is well formed: the file it names may be gone from the disk. After false, out may be partly
// filled and must not be used.
bool Resolve(LPCITEMIDLIST absolute, TLocation& out) {
  out = TLocation{};
  if (!absolute) return false;
  auto items = ListItems(absolute);
  if (items.empty()) return true;
  TItem first;
  if (!DecodeItem(items[0], first) || first.Tag != kTagRoot) return false;
  out.Last = first;
  size_t i = 1;
  switch (first.Root) {
    case kRootHome:
      out.Kind = TKind::Home;
      out.Path = HomeDir();
      out.FileSystem = true;
      break;
    case kRootComputer:
      out.Kind = TKind::Computer;
      if (items.size() > 1) {
        TItem vol;
        if (!DecodeItem(items[1], vol) || vol.Tag != kTagVolume) return false;
        out.Kind = TKind::Volume;
        out.Path = vol.Name;
        out.FileSystem = true;
        out.Last = vol;
        // Below Computer the second item is the volume, so file items start one place later than
        // under the other roots.
        i = 2;
      }
      break;
    case kRootTrash:
      out.Kind = TKind::Trash;
      out.Path = TrashFilesDir();
      // The trash keeps its files folder in Path so that it can be listed, but only items inside
      // it count as part of the file system. That is why asking for the path of the trash itself
      // fails.
      out.InTrash = items.size() > 1;
      out.FileSystem = out.InTrash;
      break;
    default:
      out.Kind = TKind::Network;
      if (items.size() > 1) return false;
      break;
  }
  for (; i < items.size(); ++i) {
    TItem f;
    // Past the root or volume only file items may follow. Each adds one part to the path, and Kind
    // and Last end up describing the final one.
    if (!DecodeItem(items[i], f) || f.Tag != kTagFile || out.Path.empty()) return false;
    out.Kind = TKind::File;
    out.Path = Join(out.Path, f.Name);
    out.Last = f;
  }
  return true;
}

// Each kind has a name for parsing and a name for showing. The parsing names that begin with two
// colons are the ones ParseAbsolute understands; a file's is its full path, or its bare name when
// asked for relative to its folder.
std::string DisplayName(const TLocation& loc, DWORD flags) {
  const bool parsing = flags & SHGDN_FORPARSING, inFolder = flags & SHGDN_INFOLDER;
  switch (loc.Kind) {
    case TKind::Desktop:
      return parsing ? "::Desktop" : "Desktop";
    case TKind::Home:
      return parsing ? (inFolder ? "::Home" : loc.Path) : "Home";
    case TKind::Computer:
      return parsing ? "::Computer" : "Computer";
    case TKind::Trash:
      return parsing ? "::Trash" : "Trash";
    case TKind::Network:
      return parsing ? "::Network" : "Network";
    case TKind::Volume:
      return parsing ? loc.Path : loc.Last.Label;
    case TKind::File:
      if (parsing) return inFolder ? loc.Last.Name : loc.Path;
      // The parsing forms above keep a trashed file's name on disk; only the shown name goes
      // through TrashOriginalName.
      return loc.InTrash ? TrashOriginalName(loc.Path) : loc.Last.Name;
  }
  return "";
}

// The shell's own folders have fixed sets, while a file's bits come from the flags stored in its
// item and one permission test. The asked mask only decides whether the search for sub-folders
// runs, so the result can hold bits the caller did not ask for.
ULONG Attributes(const TLocation& loc, ULONG asked) {
  const ULONG folder = SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_DROPTARGET;
  ULONG a = 0;
  switch (loc.Kind) {
    case TKind::Desktop:
      return SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASSUBFOLDER;
    case TKind::Computer:
      return SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASSUBFOLDER | SFGAO_HASPROPSHEET;
    case TKind::Trash:
      return SFGAO_FOLDER | SFGAO_DROPTARGET | SFGAO_HASPROPSHEET;
    case TKind::Network:
      return SFGAO_FOLDER | SFGAO_HASPROPSHEET;
    case TKind::Home:
    case TKind::Volume:
      a = folder | SFGAO_FILESYSTEM | SFGAO_CANLINK | SFGAO_CANCOPY | SFGAO_HASPROPSHEET;
      if (loc.Last.Flags & kFlagRemovable) a |= SFGAO_REMOVABLE;
      break;
    case TKind::File: {
      a = SFGAO_FILESYSTEM | SFGAO_CANCOPY | SFGAO_HASPROPSHEET;
      if (loc.InTrash) {
        a |= SFGAO_CANDELETE;
      } else {
        a |= SFGAO_CANLINK;
        // Moving, renaming and deleting change the parent folder's entries rather than the file,
        // so it is the parent that must be writable.
        if (access(ExtractFileDir(loc.Path).c_str(), W_OK) == 0)
          a |= SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE;
      }
      a |= (loc.Last.Flags & kFlagDir) ? folder : SFGAO_STREAM;
      if (loc.Last.Flags & kFlagHidden) a |= SFGAO_HIDDEN;
      if (loc.Last.Flags & kFlagLink) a |= SFGAO_LINK;
      if (loc.Last.Flags & kFlagReadOnly) a |= SFGAO_READONLY;
      break;
    }
  }
  // Whether a folder holds folders costs a look into it: only when asked.
  if ((asked & SFGAO_HASSUBFOLDER) && (a & SFGAO_FOLDER) && !loc.InTrash && HasSubFolder(loc.Path))
    a |= SFGAO_HASSUBFOLDER;
  return a;
}

// Goes down from dir one part at a time and appends an item for each. With docs/a.txt, a missing
// docs gives the path error and a missing a.txt the file error. A double dot is refused, because a
// relative list can only lead downwards. On failure items may already hold the parts that were
// found, so the caller must not use it.
HRESULT ParseRelative(const std::string& dir, const std::string& name,
                      std::vector<TItemBytes>& items) {
  std::vector<std::string> parts;
  std::string cur;
  // The extra slash ends the last part, so no separate step is needed after the loop.
  for (char c : name + "/") {
    if (c != '/') {
      cur += c;
      continue;
    }
    if (cur == "..") return E_INVALIDARG;
    if (!cur.empty() && cur != ".") parts.push_back(cur);
    cur.clear();
  }
  if (parts.empty()) return E_INVALIDARG;
  std::string at = dir;
  for (size_t i = 0; i < parts.size(); ++i) {
    TItem it;
    bool last = i + 1 == parts.size();
    if (!FileItemFor(at, parts[i], it))
      return HRESULT_FROM_WIN32(last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    if (!last && !(it.Flags & kFlagDir)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    items.push_back(EncodeItem(it));
    at = Join(at, parts[i]);
  }
  return S_OK;
}

// Takes a root name, an absolute path or one starting with a tilde, and appends the items that
// lead to it from the desktop. A path goes below Computer and the volume with the longest matching
// mount path: with a volume at /media/usb, /media/usb/a.txt becomes Computer, that volume and
// a.txt; without it, Computer, the root volume, media, usb and a.txt.
HRESULT ParseAbsolute(const std::string& name, std::vector<TItemBytes>& items) {
  static const std::pair<const char*, BYTE> kRoots[] = {{"::Home", kRootHome},
                                                        {"::Computer", kRootComputer},
                                                        {"::Trash", kRootTrash},
                                                        {"::Network", kRootNetwork}};
  // The desktop is the empty list, so success without any item is the right answer.
  if (name == "::Desktop") return S_OK;
  for (const auto& [text, root] : kRoots)
    if (SameText(name, text)) {
      items.push_back(EncodeItem(RootItem(root)));
      return S_OK;
    }
  std::string s = name;
  if (s == "~" || StartsWith(s, "~/")) s = HomeDir() + s.substr(1);
  if (s.empty() || s[0] != '/') return E_INVALIDARG;
  const std::string norm = NormalPath(s);
  const TVolume* best = nullptr;
  auto vols = Volumes();
  for (const auto& v : vols) {
    // The slash added to the mount path keeps /media/usb2 from counting as inside /media/usb.
    bool inside = v.Path == "/" || norm == v.Path || StartsWith(norm, (v.Path + "/").c_str());
    if (inside && (!best || v.Path.size() > best->Path.size())) best = &v;
  }
  items.push_back(EncodeItem(RootItem(kRootComputer)));
  // The root volume contains every path, so best cannot be null here.
  items.push_back(EncodeItem(VolumeItem(*best)));
  // Below a mount the rest keeps its leading slash, as in /a.txt; ParseRelative drops the empty
  // part this makes.
  std::string rest = norm.substr(best->Path == "/" ? 1 : best->Path.size());
  if (rest.empty() || rest == "/") return S_OK;
  return ParseRelative(best->Path, rest, items);
}

namespace {

// Hands out a snapshot of the items gathered by EnumObjects, so later changes on the disk do not
// disturb a running enumeration. Lists are made only when they are asked for, and they belong to
// the caller.
class TEnum final : public TRefCounted<IEnumIDList, IID_IEnumIDList> {
public:
  explicit TEnum(std::vector<TItem> items) : FItems(std::move(items)) {}
  // S_FALSE means that fewer lists than asked for were left: asking for 5 when 3 remain stores 3,
  // sets fetched to 3 and returns S_FALSE.
  HRESULT Next(ULONG celt, LPITEMIDLIST* rgelt, ULONG* fetched) override {
    if (!rgelt) return E_POINTER;
    ULONG n = 0;
    while (n < celt && FAt < FItems.size()) rgelt[n++] = MakeList({EncodeItem(FItems[FAt++])});
    if (fetched) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    FAt = std::min(FItems.size(), FAt + celt);
    return FAt < FItems.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    FAt = 0;
    return S_OK;
  }

private:
  std::vector<TItem> FItems;
  size_t FAt = 0;
};

HRESULT ErrnoResult(int e) { return HRESULT_FROM_WIN32(Win32ErrorFromErrno(e)); }

class TFolder final : public TRefCounted<IShellFolder, IID_IShellFolder> {
public:
  // Takes over the list it is given and resolves it once; the folder keeps that location for its
  // whole life.
  explicit TFolder(LPITEMIDLIST absolute) : FAbs(absolute) { Resolve(FAbs, FLoc); }
  ~TFolder() override { ILFree(FAbs); }
  LPCITEMIDLIST Absolute() const { return FAbs; }


  // How the text is read depends on the folder. The desktop accepts whatever ParseAbsolute does,
  // Computer accepts absolute paths only, and folders with a path accept names relative to it. The
  // list returned is relative to this folder.
  HRESULT ParseDisplayName(HWND, void*, LPCSTR name, ULONG* eaten, LPITEMIDLIST* pidl,
                           ULONG* attributes) override {
    if (!pidl) return E_POINTER;
    *pidl = nullptr;
    if (!name) return E_INVALIDARG;
    std::vector<TItemBytes> items;
    HRESULT hr;
    const std::string text = name;
    if (FLoc.Kind == TKind::Desktop) {
      hr = text.empty() ? S_OK : ParseAbsolute(text, items);
    } else if (FLoc.Kind == TKind::Computer && !text.empty() && text[0] == '/') {
      hr = ParseAbsolute(text, items);
      if (Succeeded(hr)) items.erase(items.begin());  // relative to Computer
    } else if (FLoc.Path.empty() || text.empty() || text[0] == '/') {
      hr = E_INVALIDARG;
    } else {
      hr = ParseRelative(FLoc.Path, text, items);
    }
    if (Failed(hr)) return hr;
    *pidl = MakeList(items);
    if (eaten) *eaten = static_cast<ULONG>(text.size());
    if (attributes) {
      // On entry attributes holds the bits the caller wants, and only those come back. The new
      // list is relative, so it must be joined to this folder's before it can be resolved.
      LPITEMIDLIST full = ILCombine(FAbs, *pidl);
      TLocation loc;
      *attributes = Resolve(full, loc) ? Attributes(loc, *attributes) & *attributes : 0;
      ILFree(full);
    }
    return S_OK;
  }

  // Gathers the whole listing first and then wraps it in an enumerator. Roots and volumes count as
  // folders, so they appear only when the caller asks for folders.
  HRESULT EnumObjects(HWND, DWORD flags, IEnumIDList** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<TItem> items;
    switch (FLoc.Kind) {
      case TKind::Desktop:
        if (IsDir(HomeDir())) items.push_back(RootItem(kRootHome));
        items.push_back(RootItem(kRootComputer));
        items.push_back(RootItem(kRootTrash));
        items.push_back(RootItem(kRootNetwork));
        if (!(flags & SHCONTF_FOLDERS)) items.clear();
        break;
      case TKind::Computer:
        if (flags & SHCONTF_FOLDERS)
          for (const auto& v : Volumes()) items.push_back(VolumeItem(v));
        break;
      case TKind::Network:
        break;
      default: {
        if (!FLoc.IsFolder()) return E_INVALIDARG;
        DIR* d = opendir(FLoc.Path.c_str());
        if (!d) {
          if (FLoc.Kind == TKind::Trash) break;  // no trash yet: an empty one
          return ErrnoResult(errno);
        }
        while (dirent* e = readdir(d)) {
          if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
          TItem it;
          // An entry can vanish between readdir and this call; it is left out instead of failing
          // the whole listing.
          if (!FileItemFor(FLoc.Path, e->d_name, it)) continue;
          bool dir = it.Flags & kFlagDir;
          if (dir ? !(flags & SHCONTF_FOLDERS) : !(flags & SHCONTF_NONFOLDERS)) continue;
          if ((it.Flags & kFlagHidden) && !(flags & SHCONTF_INCLUDEHIDDEN)) continue;
          items.push_back(std::move(it));
        }
        closedir(d);
        // readdir returns entries in whatever order the file system keeps them, so they are sorted
        // here.
        std::sort(items.begin(), items.end(),
                  [](const TItem& a, const TItem& b) { return CompareItems(a, b) < 0; });
      }
    }
    *out = new TEnum(std::move(items));
    return S_OK;
  }

  HRESULT BindToObject(LPCITEMIDLIST pidl, void*, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!pidl) return E_INVALIDARG;
    LPITEMIDLIST full = ILCombine(FAbs, pidl);
    TLocation loc;
    // The folder flag in an item dates from when the item was made, so a file item is tested on
    // the disk again before a folder object is built for it.
    if (!Resolve(full, loc) || !loc.IsFolder() || (loc.Kind == TKind::File && !IsDir(loc.Path))) {
      ILFree(full);
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    }
    // The new folder owns full from here on, so this path must not free it. Release gives up the
    // creator's reference, which also destroys the folder if the interface was refused.
    auto* f = new TFolder(full);
    HRESULT hr = f->QueryInterface(riid, out);
    f->Release();
    return hr;
  }
  HRESULT BindToStorage(LPCITEMIDLIST, void*, REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT CompareIDs(LPARAM, LPCITEMIDLIST a, LPCITEMIDLIST b) override {
    int c = CompareLists(a, b);
    // The result travels in the low 16 bits of the HRESULT, so -1 arrives as 0xFFFF and the caller
    // has to read it back as a signed short.
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, static_cast<USHORT>(static_cast<short>(c)));
  }
  HRESULT CreateViewObject(HWND, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid != IID_IDropTarget) return E_NOINTERFACE;
    *out = NewDropTarget(FAbs);
    return *out ? S_OK : E_NOINTERFACE;
  }
  // For several items only the bits they all share remain, which is why the mask starts with all
  // bits set. With no items the question is about this folder itself.
  HRESULT GetAttributesOf(UINT cidl, LPCITEMIDLIST* apidl, ULONG* inOut) override {
    if (!inOut) return E_POINTER;
    ULONG asked = *inOut, all = ~0u;
    if (cidl == 0) {
      all = Attributes(FLoc, asked);
    } else {
      if (!apidl) return E_INVALIDARG;
      for (UINT i = 0; i < cidl; ++i) {
        LPITEMIDLIST full = ILCombine(FAbs, apidl[i]);
        TLocation loc;
        bool ok = Resolve(full, loc);
        ILFree(full);
        if (!ok) return E_INVALIDARG;
        all &= Attributes(loc, asked);
      }
    }
    *inOut = all;
    return S_OK;
  }
  // The items are turned into absolute lists so that they mean the same thing outside this folder.
  // These lists are freed before returning, so the objects created here must not keep pointers to
  // them.
  HRESULT GetUIObjectOf(HWND, UINT cidl, LPCITEMIDLIST* apidl, REFIID riid, UINT*,
                        void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (cidl == 0 || !apidl) return E_INVALIDARG;
    std::vector<LPITEMIDLIST> full;
    for (UINT i = 0; i < cidl; ++i) full.push_back(ILCombine(FAbs, apidl[i]));
    std::vector<LPCITEMIDLIST> items(full.begin(), full.end());
    if (riid == IID_IContextMenu2) {
      *out = NewContextMenu(items);
    } else if (riid == IID_IContextMenu) {
      // The caller reads out as an IContextMenu pointer, so the conversion must happen before the
      // type is lost in void*.
      if (IContextMenu2* cm = NewContextMenu(items)) *out = static_cast<IContextMenu*>(cm);
    } else if (riid == IID_IDataObject) {
      *out = NewDataObject(items);
    } else if (riid == IID_IDropTarget && cidl == 1) {
      *out = NewDropTarget(items[0]);
    }
    for (LPITEMIDLIST p : full) ILFree(p);
    return *out ? S_OK : E_NOINTERFACE;
  }
  HRESULT GetDisplayNameOf(LPCITEMIDLIST pidl, DWORD flags, STRRET* name) override {
    if (!name) return E_POINTER;
    LPITEMIDLIST full = ILCombine(FAbs, pidl);
    TLocation loc;
    bool ok = Resolve(full, loc);
    ILFree(full);
    if (!ok) return E_INVALIDARG;
    std::string text = DisplayName(loc, flags);
    // A name that fits with its terminator goes into the STRRET itself. A longer one is passed as
    // UTF-16 in memory from the shell's allocator, which the caller has to free.
    if (text.size() < MAX_PATH) {
      name->uType = STRRET_CSTR;
      std::memcpy(name->cStr, text.c_str(), text.size() + 1);
    } else {
      std::u16string w = UTF8Decode(text);
      auto* p = static_cast<char16_t*>(Malloc()->Alloc((w.size() + 1) * sizeof(char16_t)));
      if (!p) return E_OUTOFMEMORY;
      std::memcpy(p, w.c_str(), (w.size() + 1) * sizeof(char16_t));
      name->uType = STRRET_WSTR;
      name->pOleStr = p;
    }
    return S_OK;
  }
  // Renames files outside the trash only. Giving a file the name it already has succeeds without a
  // rename. Afterwards the item is built again from the disk, and its list, relative to the parent
  // folder, replaces the one the caller holds.
  HRESULT SetNameOf(HWND owner, LPCITEMIDLIST pidl, LPCSTR newName, DWORD,
                    LPITEMIDLIST* out) override {
    if (out) *out = nullptr;
    LPITEMIDLIST full = ILCombine(FAbs, pidl);
    TLocation loc;
    bool ok = Resolve(full, loc);
    ILFree(full);
    if (!ok || loc.Kind != TKind::File || loc.InTrash) return E_INVALIDARG;
    const std::string name = newName ? newName : "";
    const std::string dir = ExtractFileDir(loc.Path);
    DWORD err = 0;
    // The new name must be a single path part, so a slash or one of the dot names is refused
    // before the disk is touched.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.size() > 255) {
      err = ERROR_INVALID_NAME;
    } else if (name != loc.Last.Name) {
      struct stat st;
      // rename would silently replace an existing file, so the target is looked for first. lstat
      // also finds a dangling link, which stat would miss.
      if (lstat(Join(dir, name).c_str(), &st) == 0)
        err = ERROR_ALREADY_EXISTS;
      else if (std::rename(loc.Path.c_str(), Join(dir, name).c_str()) != 0)
        err = Win32ErrorFromErrno(errno);
    }
    if (err) {
      // The message needs both an owner window and an installed hook; without them the caller
      // learns of the failure from the result alone.
      if (owner && UiHooks().Show) {
        char text[256] = "";
        FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0,
                      text, sizeof text, nullptr);
        UiHooks().Show(owner, "Cannot rename " + loc.Last.Name + ": " + TrimRight(text),
                       "Error Renaming File or Folder");
      }
      return HRESULT_FROM_WIN32(err);
    }
    TItem it;
    if (!FileItemFor(dir, name, it)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (out) *out = MakeList({EncodeItem(it)});
    return S_OK;
  }

private:
  // Owned by the folder and freed with it. Absolute() only lends it, so a borrower must neither
  // free it nor use it after the folder is gone.
  LPITEMIDLIST FAbs;
  TLocation FLoc;
};

}  // namespace

// The absolute list of a folder interface made here (null for foreign objects).
LPCITEMIDLIST FolderAbsolute(IShellFolder* f) {
  auto* t = dynamic_cast<TFolder*>(f);
  return t ? t->Absolute() : nullptr;
}

}  // namespace shellns

using namespace shellns;

HRESULT SHGetDesktopFolder(IShellFolder** out) {
  if (!out) return E_POINTER;
  *out = new TFolder(MakeList({}));
  return S_OK;
}

// The virtual folders are a single root item or, for the desktop, none. The others are found by
// path and must exist as folders on the disk, otherwise the call fails and out stays null.
HRESULT SHGetSpecialFolderLocation(HWND, int csidl, LPITEMIDLIST* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::vector<TItemBytes> items;
  switch (csidl) {
    case CSIDL_DESKTOP:
      break;
    case CSIDL_DRIVES:
      items.push_back(EncodeItem(RootItem(kRootComputer)));
      break;
    case CSIDL_BITBUCKET:
      items.push_back(EncodeItem(RootItem(kRootTrash)));
      break;
    case CSIDL_NETWORK:
      items.push_back(EncodeItem(RootItem(kRootNetwork)));
      break;
    default: {
      std::string path = SpecialPath(csidl);
      if (path.empty() || !IsDir(path) || Failed(ParseAbsolute(path, items))) return E_INVALIDARG;
    }
  }
  *out = MakeList(items);
  return *out ? S_OK : E_OUTOFMEMORY;
}

BOOL SHGetPathFromIDListEx(LPCITEMIDLIST pidl, LPSTR path, DWORD cchPath, int) {
  if (!path || cchPath == 0) return FALSE;
  // The buffer is emptied first, so a caller that ignores a failure still reads a valid string.
  path[0] = 0;
  TLocation loc;
  if (!Resolve(pidl, loc) || !loc.FileSystem) return FALSE;
  // A volume's path ends in a slash, as a drive root does on Windows.
  std::string p = loc.Kind == TKind::Volume ? IncludeTrailingPathDelimiter(loc.Path) : loc.Path;
  // The terminator needs a place too: a path of 10 bytes needs a buffer of 11. A path that does
  // not fit fails rather than being cut short.
  if (p.size() + 1 > cchPath) return FALSE;
  std::memcpy(path, p.c_str(), p.size() + 1);
  return TRUE;
}

BOOL SHGetPathFromIDList(LPCITEMIDLIST pidl, LPSTR path) {
  return SHGetPathFromIDListEx(pidl, path, MAX_PATH, 0);
}

// Works only with folder objects made here, since it needs their absolute list. For a file the
// size, time and flags are those stored in the item, not a fresh look at the disk; only Home is
// read with stat.
HRESULT SHGetDataFromIDList(IShellFolder* folder, LPCITEMIDLIST pidl, int format, void* out,
                            int cb) {
  if (!folder || !pidl || !out) return E_INVALIDARG;
  if (format != SHGDFIL_FINDDATA || cb < static_cast<int>(sizeof(WIN32_FIND_DATAA)))
    return E_INVALIDARG;
  LPCITEMIDLIST abs = FolderAbsolute(folder);
  if (!abs) return E_INVALIDARG;
  LPITEMIDLIST full = ILCombine(abs, pidl);
  TLocation loc;
  bool ok = Resolve(full, loc);
  ILFree(full);
  if (!ok) return E_INVALIDARG;
  TItem it = loc.Last;
  if (loc.Kind == TKind::Home) {
    // The desktop's Home item is the home folder itself: its data is the folder's.
    struct stat st;
    if (loc.Path.empty() || stat(loc.Path.c_str(), &st) != 0) return E_INVALIDARG;
    it.Flags = kFlagDir;
    if (access(loc.Path.c_str(), W_OK) != 0) it.Flags |= kFlagReadOnly;
    it.Size = 0;
    it.MTime = st.st_mtime;
    // Takes the last part of the path, starting the search before a possible closing slash:
    // /home/user gives user.
    const size_t slash = loc.Path.find_last_of('/', loc.Path.size() > 1 ? loc.Path.size() - 2 : 0);
    it.Name = slash == std::string::npos ? loc.Path : loc.Path.substr(slash + 1);
    if (!it.Name.empty() && it.Name.back() == '/') it.Name.pop_back();
  } else if (loc.Kind != TKind::File) {
    return E_INVALIDARG;
  }
  WIN32_FIND_DATAA fd{};
  fd.dwFileAttributes = (it.Flags & kFlagDir) ? DWORD(FILE_ATTRIBUTE_DIRECTORY) : 0u;
  if (it.Flags & kFlagHidden) fd.dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
  if (it.Flags & kFlagReadOnly) fd.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  if (it.Flags & kFlagLink) fd.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  // The normal attribute is valid only on its own, so it is set when no other one applies.
  if (!fd.dwFileAttributes) fd.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  // File times count units of 100 nanoseconds from 1601. There are 11644473600 seconds from then
  // to 1970 and 10000000 units in a second, so a time of 0 becomes 116444736000000000.
  uint64_t t = static_cast<uint64_t>(it.MTime + 11644473600LL) * 10000000ULL;
  fd.ftLastWriteTime = {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
  // The item stores only its modification time, so the other two times repeat it.
  fd.ftCreationTime = fd.ftLastAccessTime = fd.ftLastWriteTime;
  // The size is split into two 32-bit halves: 5368709120 bytes give a high part of 1 and a low
  // part of 1073741824.
  fd.nFileSizeHigh = static_cast<DWORD>(it.Size >> 32);
  fd.nFileSizeLow = static_cast<DWORD>(it.Size);
  std::string name = loc.InTrash ? TrashOriginalName(loc.Path) : it.Name;
  // fd starts out zeroed and its last byte is not written, so a name that is too long is cut but
  // still terminated.
  std::strncpy(fd.cFileName, name.c_str(), MAX_PATH - 1);
  std::memcpy(out, &fd, sizeof fd);
  return S_OK;
}
