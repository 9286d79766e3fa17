// The registry stand-in over one text file, and its INI-shaped view.
#include "platform/rtl/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

// Keeps registry keys and values in one text file per user and offers them a second time as an INI
// file. An operation on the store takes a StoreLock, loads the text into a RegStore, works on that
// copy and, if it changed something, writes the whole file back before the lock goes. An open key
// is therefore nothing but a remembered path in TRegistry, looked up afresh by each call.
// TRegistryIniFile holds no data either: it turns a section into a key path below its file name,
// opens that key and passes the call on to its TRegistry.
ORV_CLASS_IMPL(TRegistry, TObject)
ORV_CLASS_IMPL(TRegistryIniFile, TCustomIniFile)

namespace {

// Key paths and value names are all compared through this one function, so that lookup, duplicate
// checks and deletion agree on which names are the same.
bool RegistrySameAscii(const std::string& a, const std::string& b) { return SameText(a, b); }

// True when Path lies below Parent ("Parent\...").
bool IsBelow(const std::string& Path, const std::string& Parent) {
  // The separator must stand right after the parent's length: "A\B" lies below "A", while "AB" and
  // "A" itself do not.
  return Path.size() > Parent.size() + 1 && Path[Parent.size()] == '\\' &&
         RegistrySameAscii(Path.substr(0, Parent.size()), Parent);
}

// Escapes line breaks as well as quotes and backslashes, because Parse takes the file line by line
// and an entry must stay on one line. The text a"b becomes "a\"b" in the file.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// Reads a quoted text at s[i] (at the opening quote); i ends after the closing quote.
bool Unquote(const std::string& s, size_t& i, std::string& out) {
  // On false, i and out may already have changed, so the caller has to drop the line.
  if (i >= s.size() || s[i] != '"') return false;
  out.clear();
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\' && i + 1 < s.size()) {
      char e = s[++i];
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      out += c;
    }
  }
  return false;
}

// One named value of a key. An empty Name is the key's default value, written as @ in the file.
struct RegValue {
  std::string Name;
  TRegDataType Type = rdUnknown;
  std::string Data;  // bytes: text for strings, 4 little-endian bytes for integers
};

// One section of the file. The tree exists only in the paths: a key's children are found by
// comparing prefixes, so Path carries no trailing backslash.
struct RegKey {
  std::string Path;  // "HKEY_CURRENT_USER\Software\..."
  std::vector<RegValue> Values;
};

// The whole store as read from the file.
struct RegStore {
  std::vector<RegKey> Keys;

  static std::string FileName() { return RegistryStoreFolder() + "/registry.ini"; }

  // The pointer leads into Keys and is good only until a key is added or the list is replaced.
  RegKey* Find(const std::string& Path) {
    for (auto& k : Keys)
      if (RegistrySameAscii(k.Path, Path)) return &k;
    return nullptr;
  }

  // A root key always exists; other keys when they have a section or a descendant has one.
  bool Exists(const std::string& Path) {
    if (Path.find('\\') == std::string::npos) return true;
    for (auto& k : Keys)
      if (RegistrySameAscii(k.Path, Path) || IsBelow(k.Path, Path)) return true;
    return false;
  }

  // Returns the key at Path, adding it when missing, so a section that appears twice in the file
  // is merged into one. The reference holds until the next key is added.
  RegKey& Make(const std::string& Path) {
    // Parents first, so that every key of the path is listed.
    size_t p = Path.find('\\');
    // The search starts behind the first backslash, so the root gets no entry of its own: for
    // "HKEY_CURRENT_USER\Software\App" it adds "HKEY_CURRENT_USER\Software", and the lines below
    // add the full path. For a bare root name p is npos, p + 1 wraps to 0, nothing is found and
    // the loop does not run.
    while ((p = Path.find('\\', p + 1)) != std::string::npos)
      if (!Find(Path.substr(0, p))) Keys.push_back(RegKey{Path.substr(0, p), {}});
    if (RegKey* k = Find(Path)) return *k;
    Keys.push_back(RegKey{Path, {}});
    return Keys.back();
  }

  // A missing key and a missing value both give null. The pointer is good only until the key's
  // values or the list of keys change.
  RegValue* FindValue(const std::string& Path, const std::string& Name) {
    RegKey* k = Find(Path);
    if (!k) return nullptr;
    for (auto& v : k->Values)
      if (RegistrySameAscii(v.Name, Name)) return &v;
    return nullptr;
  }

  // Every operation starts from the file, which other programs may have changed meanwhile. The
  // store last read or written by this process is kept with the file's text, and taken again
  // while the file holds that very text: reading the file is cheap, turning its text into keys
  // and values is most of an operation's time, and settings dialogs make hundreds of them.
  struct TKept {
    // Readers share the file lock, so several threads may be loading at once; this mutex keeps
    // them from seeing a half-replaced copy.
    std::mutex Lock;
    // The name is kept beside the text because the folder is worked out from the environment at
    // each call and may differ from the last one.
    std::string Name, Text;
    std::vector<RegKey> Keys;
  };
  static TKept& Kept() {
    static TKept k;
    return k;
  }
  // Remembers Keys as what Text, the content of file Name, holds (Keys must be what parsing Text
  // gives).
  void Keep(const std::string& Name, std::string Text) const {
    TKept& k = Kept();
    std::lock_guard<std::mutex> g(k.Lock);
    k.Name = Name;
    k.Text = std::move(Text);
    k.Keys = Keys;
  }

  void Load() {
    Keys.clear();
    const std::string name = FileName();
    std::string text;
    {
      std::ifstream in(name, std::ios::binary);
      // With no file yet the store is simply empty, and the root keys still exist by the rule in
      // Exists.
      if (!in) return;
      std::ostringstream all;
      all << in.rdbuf();
      text = std::move(all).str();
    }
    {
      TKept& k = Kept();
      std::lock_guard<std::mutex> g(k.Lock);
      if (k.Name == name && k.Text == text) {
        // A copy is taken, so the operation can change its Keys freely without touching what is
        // kept for the next one.
        Keys = k.Keys;
        return;
      }
    }
    // Parsing runs outside the mutex, so other threads are not held up by it. Two threads may
    // parse the same text, and either result is right to keep.
    Parse(text);
    Keep(name, std::move(text));
  }

  // Adds to Keys without clearing them, so callers start from an empty store. Entries before the
  // first section header are dropped.
  void Parse(const std::string& Text) {
    std::istringstream in(Text);
    std::string line;
    RegKey* cur = nullptr;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[' && line.back() == ']') {
        // cur points into Keys, which can move when a key is added. Within this loop only Make
        // adds keys, and its result replaces cur at once.
        cur = &Make(line.substr(1, line.size() - 2));
        continue;
      }
      if (!cur) continue;
      RegValue v;
      size_t i = 0;
      if (line[0] == '@') {
        // The name stays empty for the default value, and i now stands where the equals sign must
        // be, as it does after Unquote.
        i = 1;
      } else if (!Unquote(line, i, v.Name)) {
        continue;  // a damaged line is skipped; the rest of the store stays readable
      }
      if (i >= line.size() || line[i] != '=') continue;
      // In "Width"=dword:640 the equals sign is at 7 and the colon at 13, so the type is the five
      // characters from 8 and the data starts at 14. The search begins behind the name, so a colon
      // inside the name does no harm.
      size_t colon = line.find(':', i + 1);
      if (colon == std::string::npos) continue;
      std::string type = line.substr(i + 1, colon - i - 1);
      size_t j = colon + 1;
      if (type == "sz" || type == "expand") {
        if (!Unquote(line, j, v.Data)) continue;
        v.Type = type == "sz" ? rdString : rdExpandString;
      } else if (type == "dword") {
        char* end = nullptr;
        long n = std::strtol(line.c_str() + j, &end, 10);
        auto u = static_cast<uint32_t>(n);
        // Lowest byte first, whatever the machine's own order: 640 is 0x280 and becomes 80 02 00
        // 00. A negative number wraps to its two's complement, so -1 gives four FF bytes.
        v.Data = std::string{static_cast<char>(u), static_cast<char>(u >> 8),
                             static_cast<char>(u >> 16), static_cast<char>(u >> 24)};
        v.Type = rdInteger;
      } else if (type == "hex") {
        std::string hex = line.substr(j);
        // Two digits make a byte, so an odd count marks a damaged line.
        if (hex.size() % 2) continue;
        for (size_t k = 0; k < hex.size(); k += 2)
          v.Data += static_cast<char>(std::strtol(hex.substr(k, 2).c_str(), nullptr, 16));
        v.Type = rdBinary;
      } else {
        continue;
      }
      if (RegValue* old = FindValue(cur->Path, v.Name))
        *old = std::move(v);  // a name given twice keeps its last value
      else
        cur->Values.push_back(std::move(v));
    }
  }

  // Writes the file anew from Keys, so comments and lines that Parse skipped do not survive a
  // change. Call it under the exclusive lock taken before Load, or changes made by another program
  // in between would be overwritten.
  bool Save() const {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "; Settings of Orvanta programs, kept like a registry.\n";
    for (const auto& k : Keys) {
      out += "\n[" + k.Path + "]\n";
      for (const auto& v : k.Values) {
        out += v.Name.empty() ? std::string("@") : Quote(v.Name);
        switch (v.Type) {
          case rdString: out += "=sz:" + Quote(v.Data); break;
          case rdExpandString: out += "=expand:" + Quote(v.Data); break;
          case rdInteger: {
            uint32_t u = 0;
            for (size_t b = 0; b < 4 && b < v.Data.size(); ++b)
              u |= static_cast<uint32_t>(static_cast<uint8_t>(v.Data[b])) << (8 * b);
            // Written as a signed number, so four FF bytes come out as -1 and Parse turns that
            // back into the same bytes.
            out += "=dword:" + std::to_string(static_cast<int32_t>(u));
            break;
          }
          // Every type without a notation of its own is written as hex, and so comes back as
          // rdBinary.
          default:
            out += "=hex:";
            for (char c : v.Data) {
              // The cast to unsigned matters where char is signed: a byte of 0x80 or more would
              // otherwise give a negative index. 0x1F is written as 1F.
              out += digits[static_cast<uint8_t>(c) >> 4];
              out += digits[static_cast<uint8_t>(c) & 15];
            }
        }
        out += "\n";
      }
    }
    // On failure the kept copy is left alone. It is only used while its text equals the file's, so
    // it cannot hide what the file really holds.
    if (!ForceDirectories(RegistryStoreFolder()) || !ReplaceFileContent(FileName(), out)) return false;
    // What is kept is what the next process reads from the file: the written text parsed back.
    RegStore back;
    // Keys itself may differ from what a reader of the file would get, for instance in a type that
    // was written as hex, so it is not kept directly.
    back.Parse(out);
    back.Keep(FileName(), std::move(out));
    return true;
  }
};

// Holds the store's advisory lock for one operation: shared to read, exclusive to change.
class StoreLock {
public:
  // Make it before Load and let it live past Save, so that reading, changing and writing are one
  // step to other programs. Do not nest two in one thread: each opens the lock file for itself, so
  // an exclusive one inside another would wait for its own thread forever.
  explicit StoreLock(bool Exclusive) {
    std::string folder = RegistryStoreFolder();
    // Only a writer creates the folder; merely reading settings leaves none behind.
    if (Exclusive) ForceDirectories(folder);
    FFd = ::open((folder + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A signal can interrupt the wait, in which case it is taken up again.
    if (FFd >= 0)
      while (::flock(FFd, Exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
  }
  ~StoreLock() {
    // Closing the descriptor also lets go of the lock.
    if (FFd >= 0) ::close(FFd);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

private:
  int FFd = -1;
};

// For error messages only; unlike Quote it escapes nothing.
std::string Quoted(const std::string& Name) { return "'" + Name + "'"; }

}  // namespace

// Tries an absolute XDG_CONFIG_HOME, then HOME, then the user's passwd entry, and last /tmp. With
// only HOME=/home/u set, the result is /home/u/.config/orvanta.
std::string RegistryStoreFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;  // relative values are ignored, as the XDG rules ask
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      struct passwd* pw = ::getpwuid(::getuid());
      home = pw ? pw->pw_dir : "/tmp";
    }
    base = std::string(home) + "/.config";
  }
  return ExcludeTrailingPathDelimiter(base) + "/orvanta";
}

// ---- TRegistry ----

std::string TRegistry::RootName() const {
  switch (FRootKey) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG: return "HKEY_CURRENT_CONFIG";
    // HKEY_CURRENT_USER itself and any unknown root value end up here.
    default: return "HKEY_CURRENT_USER";
  }
}

void TRegistry::SetRootKey(HKEY Value) {
  // The current path is relative to the root, so a key left open would turn into the same path
  // under the new root.
  CloseKey();
  FRootKey = Value;
}

std::string TRegistry::Resolve(const std::string& Key) const {
  // A leading backslash makes Key absolute within the root; otherwise it continues the open key,
  // if there is one. With "Software\App" open, "View" gives "Software\App\View" and "\View" gives
  // "View".
  std::string joined = (!Key.empty() && Key[0] == '\\') || !FOpen ? Key : FCurrentPath + "\\" + Key;
  std::string out;
  size_t i = 0;
  while (i <= joined.size()) {
    size_t j = joined.find('\\', i);
    if (j == std::string::npos) j = joined.size();
    // Empty pieces are left out, so leading, trailing and doubled backslashes vanish and equal
    // keys get equal paths.
    if (j > i) out += (out.empty() ? "" : "\\") + joined.substr(i, j - i);
    i = j + 1;
  }
  return out;
}

namespace {
// The root alone gets no trailing backslash, which Exists and IsBelow depend on.
std::string Full(const std::string& Root, const std::string& Path) {
  return Path.empty() ? Root : Root + "\\" + Path;
}
// A path is written as a single header line, and a line break in it would split that line.
bool ValidKey(const std::string& Path) { return Path.find_first_of("\r\n") == std::string::npos; }
}  // namespace

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  std::string path = Resolve(Key);
  if (!ValidKey(path)) return false;
  std::string full = Full(RootName(), path);
  {
    // This shared lock must end with its block before CreateKey asks for the exclusive one, or the
    // thread would block itself.
    StoreLock lock(false);
    RegStore s;
    s.Load();
    // A failed open leaves the key that was open before as it was.
    if (!s.Exists(full) && !CanCreate) return false;
    if (s.Exists(full)) {
      CloseKey();
      FOpen = true;
      FReadOnly = false;
      FCurrentPath = path;
      return true;
    }
  }
  // The path is already resolved, so the leading backslash keeps CreateKey from joining it to the
  // open key a second time.
  if (!CreateKey(path.empty() ? path : "\\" + path)) return false;
  CloseKey();
  FOpen = true;
  FReadOnly = false;
  FCurrentPath = path;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
  if (!OpenKey(Key, false)) return false;
  // Set after OpenKey, which clears it. DeleteValue, RenameValue and PutValue check the flag.
  FReadOnly = true;
  return true;
}

bool TRegistry::CreateKey(const std::string& Key) {
  std::string path = Resolve(Key);
  if (!ValidKey(path)) return false;
  StoreLock lock(true);
  RegStore s;
  s.Load();
  s.Make(Full(RootName(), path));
  return s.Save();
}

// Forgets the path and nothing more: no lock or file stays open between calls.
void TRegistry::CloseKey() {
  FOpen = false;
  FReadOnly = false;
  FCurrentPath.clear();
}

bool TRegistry::KeyExists(const std::string& Key) {
  StoreLock lock(false);
  RegStore s;
  s.Load();
  return s.Exists(Full(RootName(), Resolve(Key)));
}

bool TRegistry::DeleteKey(const std::string& Key) {
  std::string path = Resolve(Key);
  if (path.empty()) return false;  // a root key cannot go
  std::string full = Full(RootName(), path);
  StoreLock lock(true);
  RegStore s;
  s.Load();
  if (!s.Exists(full)) return false;
  std::vector<RegKey> kept;
  for (auto& k : s.Keys)
    if (!RegistrySameAscii(k.Path, full) && !IsBelow(k.Path, full)) kept.push_back(std::move(k));
  s.Keys = std::move(kept);
  // The open key may be the deleted one or lie below it, and its path would then name a key that
  // is gone.
  if (FOpen && (RegistrySameAscii(FCurrentPath, path) || IsBelow(FCurrentPath, path))) CloseKey();
  return s.Save();
}

namespace {
// Direct subkey names of Full, in the order of the store, each once.
std::vector<std::string> SubKeys(RegStore& s, const std::string& Full) {
  // Cuts each deeper path to its first piece: below "R\A", the key "R\A\B\C" yields "B". As
  // "R\A\B" yields it too, repeated names are dropped.
  std::vector<std::string> names;
  for (const auto& k : s.Keys) {
    if (!IsBelow(k.Path, Full)) continue;
    std::string rest = k.Path.substr(Full.size() + 1);
    std::string name = rest.substr(0, rest.find('\\'));
    bool dup = false;
    for (const auto& n : names) dup = dup || RegistrySameAscii(n, name);
    if (!dup) names.push_back(name);
  }
  return names;
}
}  // namespace

bool TRegistry::HasSubKeys() {
  StoreLock lock(false);
  RegStore s;
  s.Load();
  // With no key open the current path is empty, so the root's own subkeys are looked at.
  return !SubKeys(s, Full(RootName(), FCurrentPath)).empty();
}

void TRegistry::GetKeyNames(TStrings* Strings) {
  StoreLock lock(false);
  RegStore s;
  s.Load();
  Strings->BeginUpdate();
  Strings->Clear();
  for (const auto& n : SubKeys(s, Full(RootName(), FCurrentPath))) Strings->Add(n);
  Strings->EndUpdate();
}

void TRegistry::GetValueNames(TStrings* Strings) {
  StoreLock lock(false);
  RegStore s;
  s.Load();
  Strings->BeginUpdate();
  Strings->Clear();
  // Without an open key the list ends up empty. The default value is listed as an empty name.
  if (FOpen)
    if (RegKey* k = s.Find(Full(RootName(), FCurrentPath)))
      for (const auto& v : k->Values) Strings->Add(v.Name);
  Strings->EndUpdate();
}

// A missing value has size -1, whereas an empty binary value has size 0 and so exists.
bool TRegistry::ValueExists(const std::string& Name) { return GetDataSize(Name) >= 0; }

bool TRegistry::DeleteValue(const std::string& Name) {
  if (!FOpen || FReadOnly) return false;
  StoreLock lock(true);
  RegStore s;
  s.Load();
  RegKey* k = s.Find(Full(RootName(), FCurrentPath));
  if (!k) return false;
  for (auto it = k->Values.begin(); it != k->Values.end(); ++it)
    if (RegistrySameAscii(it->Name, Name)) {
      k->Values.erase(it);
      return s.Save();
    }
  return false;
}

bool TRegistry::GetDataInfo(const std::string& Name, TRegDataInfo& Value) {
  Value = TRegDataInfo{};
  if (!FOpen) return false;
  StoreLock lock(false);
  RegStore s;
  s.Load();
  RegValue* v = s.FindValue(Full(RootName(), FCurrentPath), Name);
  if (!v) return false;
  Value.RegData = v->Type;
  // Strings count their terminating zero, as callers sizing buffers expect.
  bool text = v->Type == rdString || v->Type == rdExpandString;
  // The string "abc" reports 4 although three bytes are stored; an integer reports its 4 bytes.
  Value.DataSize = static_cast<int>(v->Data.size()) + (text ? 1 : 0);
  return true;
}

TRegDataType TRegistry::GetDataType(const std::string& Name) {
  TRegDataInfo info;
  return GetDataInfo(Name, info) ? info.RegData : rdUnknown;
}

int TRegistry::GetDataSize(const std::string& Name) {
  TRegDataInfo info;
  return GetDataInfo(Name, info) ? info.DataSize : -1;
}

void TRegistry::RenameValue(const std::string& OldName, const std::string& NewName) {
  if (!FOpen || FReadOnly) return;
  StoreLock lock(true);
  RegStore s;
  s.Load();
  std::string full = Full(RootName(), FCurrentPath);
  RegValue* v = s.FindValue(full, OldName);
  // If both names compare as the same, the second lookup finds the value itself and nothing
  // changes.
  if (!v || s.FindValue(full, NewName)) return;  // never overwrites another value
  v->Name = NewName;
  s.Save();
}

std::vector<uint8_t> TRegistry::GetValue(const std::string& Name, TRegDataType Want1,
                                         TRegDataType Want2) {
  if (!FOpen) throw ERegistryException("Failed to get data for " + Quoted(Name));
  StoreLock lock(false);
  RegStore s;
  s.Load();
  RegValue* v = s.FindValue(Full(RootName(), FCurrentPath), Name);
  if (!v) throw ERegistryException("Failed to get data for " + Quoted(Name));
  // Two accepted types let ReadString take plain and expandable strings alike. The bytes returned
  // carry no terminating zero.
  if (v->Type != Want1 && v->Type != Want2)
    throw ERegistryException("Invalid data type for " + Quoted(Name));
  return std::vector<uint8_t>(v->Data.begin(), v->Data.end());
}

void TRegistry::PutValue(const std::string& Name, TRegDataType Type, const std::string& Data) {
  if (!FOpen || FReadOnly) throw ERegistryException("Failed to set data for " + Quoted(Name));
  StoreLock lock(true);
  RegStore s;
  s.Load();
  // Make rather than Find, so a key that another program deleted since it was opened is created
  // again.
  RegKey& k = s.Make(Full(RootName(), FCurrentPath));
  RegValue* v = nullptr;
  for (auto& x : k.Values)
    if (RegistrySameAscii(x.Name, Name)) v = &x;
  if (!v) {
    k.Values.push_back(RegValue{Name, Type, Data});
  } else {
    // An existing value takes the new type along with the data but keeps its name as first
    // spelled.
    v->Type = Type;
    v->Data = Data;
  }
  if (!s.Save()) throw ERegistryException("Failed to set data for " + Quoted(Name));
}

std::string TRegistry::ReadString(const std::string& Name) {
  // A missing value reads as empty text, while one of another type still throws in GetValue.
  if (!ValueExists(Name)) return std::string();
  auto d = GetValue(Name, rdString, rdExpandString);
  return std::string(d.begin(), d.end());
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  PutValue(Name, rdString, Value);
}

void TRegistry::WriteExpandString(const std::string& Name, const std::string& Value) {
  PutValue(Name, rdExpandString, Value);
}

int TRegistry::ReadInteger(const std::string& Name) {
  auto d = GetValue(Name, rdInteger);
  uint32_t u = 0;
  // Puts the number together from the lowest byte up, the reverse of WriteInteger: FE FF FF FF
  // gives -2.
  for (size_t i = 0; i < 4 && i < d.size(); ++i) u |= static_cast<uint32_t>(d[i]) << (8 * i);
  return static_cast<int>(u);
}

void TRegistry::WriteInteger(const std::string& Name, int Value) {
  auto u = static_cast<uint32_t>(Value);
  PutValue(Name, rdInteger,
           std::string{static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                       static_cast<char>(u >> 24)});
}

bool TRegistry::ReadBool(const std::string& Name) { return ReadInteger(Name) != 0; }

void TRegistry::WriteBool(const std::string& Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }

double TRegistry::ReadFloat(const std::string& Name) {
  auto d = GetValue(Name, rdBinary);
  // A float is stored as the raw bytes of a double, so binary data of any other length cannot be
  // one.
  if (d.size() != sizeof(double)) throw ERegistryException("Invalid data type for " + Quoted(Name));
  double v;
  std::memcpy(&v, d.data(), sizeof v);
  return v;
}

void TRegistry::WriteFloat(const std::string& Name, double Value) {
  // Storing the bytes instead of decimal text brings back exactly the same number.
  WriteBinaryData(Name, &Value, sizeof Value);
}

TDateTime TRegistry::ReadDateTime(const std::string& Name) { return ReadFloat(Name); }

void TRegistry::WriteDateTime(const std::string& Name, TDateTime Value) { WriteFloat(Name, Value); }

int TRegistry::ReadBinaryData(const std::string& Name, void* Buffer, int BufSize) {
  auto d = GetValue(Name, rdBinary);
  size_t n = std::min(d.size(), static_cast<size_t>(std::max(BufSize, 0)));
  if (n) std::memcpy(Buffer, d.data(), n);
  // Returns the stored size, not the number of bytes copied: with 10 bytes stored and a BufSize of
  // 4, four are copied and 10 is returned, which tells the caller that the buffer was short.
  return static_cast<int>(d.size());
}

void TRegistry::WriteBinaryData(const std::string& Name, const void* Buffer, int BufSize) {
  const auto* p = static_cast<const char*>(Buffer);
  // A negative size counts as zero and stores an empty value.
  PutValue(Name, rdBinary, std::string(p, p + std::max(BufSize, 0)));
}

// ---- TRegistryIniFile ----

TRegistryIniFile::TRegistryIniFile(const std::string& AFileName, HKEY Root)
    : TCustomIniFile(AFileName), FReg(std::make_unique<TRegistry>()) {
  FReg->SetRootKey(Root);
}

TRegistryIniFile::~TRegistryIniFile() = default;

// Opens the key behind a section: file name "Software\App" and section "Main" give
// "\Software\App\Main". The leading backslash makes the path absolute, so the section opened by an
// earlier call has no influence. An empty section means the file's own key.
bool TRegistryIniFile::OpenSection(const std::string& Section, bool Create) {
  std::string key = FFileName;
  if (key.empty() || key[0] != '\\') key = "\\" + key;
  if (!Section.empty()) key += "\\" + Section;
  return FReg->OpenKey(key, Create);
}

std::string TRegistryIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                         const std::string& Default) {
  if (!OpenSection(Section, false)) return Default;
  // The type is asked first because the TRegistry readers throw on a mismatch. Integers are handed
  // out as decimal text; missing and binary values give Default.
  switch (FReg->GetDataType(Ident)) {
    case rdString:
    case rdExpandString: return FReg->ReadString(Ident);
    case rdInteger: return std::to_string(FReg->ReadInteger(Ident));
    default: return Default;
  }
}

void TRegistryIniFile::WriteString(const std::string& Section, const std::string& Ident,
                                   const std::string& Value) {
  if (!OpenSection(Section, true))
    throw ERegistryException("Failed to set data for " + Quoted(Ident));
  FReg->WriteString(Ident, Value);
}

int TRegistryIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                                  int Default) {
  if (!OpenSection(Section, false)) return Default;
  // Checked beforehand, since FReg->ReadInteger would throw for a missing value or one stored as
  // text.
  if (FReg->GetDataType(Ident) == rdInteger) return FReg->ReadInteger(Ident);
  return TCustomIniFile::ReadInteger(Section, Ident, Default);  // a number written as text
}

void TRegistryIniFile::WriteInteger(const std::string& Section, const std::string& Ident,
                                    int Value) {
  if (!OpenSection(Section, true))
    throw ERegistryException("Failed to set data for " + Quoted(Ident));
  FReg->WriteInteger(Ident, Value);
}

void TRegistryIniFile::WriteBool(const std::string& Section, const std::string& Ident,
                                 bool Value) {
  WriteInteger(Section, Ident, Value ? 1 : 0);
}

void TRegistryIniFile::ReadSection(const std::string& Section, TStrings* Strings) {
  Strings->Clear();
  if (OpenSection(Section, false)) FReg->GetValueNames(Strings);
}

void TRegistryIniFile::ReadSections(TStrings* Strings) {
  Strings->Clear();
  // The sections are the direct subkeys of the file's own key.
  if (OpenSection("", false)) FReg->GetKeyNames(Strings);
}

void TRegistryIniFile::ReadSectionValues(const std::string& Section, TStrings* Strings) {
  TStringList names;
  // The names are collected first because each ReadString below opens the section again. A binary
  // value is listed as its name and an equals sign with nothing after it.
  ReadSection(Section, &names);
  Strings->BeginUpdate();
  Strings->Clear();
  for (int i = 0; i < names.Count(); ++i)
    Strings->Add(names[i] + "=" + ReadString(Section, names[i], ""));
  Strings->EndUpdate();
}

void TRegistryIniFile::EraseSection(const std::string& Section) {
  // Opening the file's key first makes Section relative to it; everything below the section goes
  // too.
  if (OpenSection("", false)) FReg->DeleteKey(Section);
}

void TRegistryIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  // Opened without creating, so deleting from a missing section does not bring it into being.
  if (OpenSection(Section, false)) FReg->DeleteValue(Ident);
}

bool TRegistryIniFile::SectionExists(const std::string& Section) {
  return OpenSection(Section, false);
}

bool TRegistryIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
  return OpenSection(Section, false) && FReg->ValueExists(Ident);
}
