// Files and folders: search, attributes, path names, file times, temporary files.
#include "platform/rtl/fileutils.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "platform/rtl/filereplace.h"
#include "platform/rtl/filesweep.h"
#include "platform/rtl/sysutils.h"

ORV_CLASS_IMPL(TTemporaryFileStream, TFileStream)
ORV_CLASS_IMPL(TNamelessFileStream, TFileStream)

namespace {

// This extended attribute holds, as a decimal number, the attributes a file mode has no place for.
// Directory and read-only are not stored in it but taken from the mode.
const char* kAttrName = "user.orvanta.attr";
constexpr int kStoredBits = faHidden | faSysFile | faArchive;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// One mask element at m against the character c; Next receives the element after it.
bool MatchOne(const char* m, char c, const char*& Next) {
  if (*m == '?') {
    Next = m + 1;
    return true;
  }
  if (*m == '[') {
    const char* end = std::strchr(m + 1, ']');
    // An empty "[]" is no class, so its "[" counts as an ordinary character. "[!]" is one that
    // excludes nothing and so matches any character.
    if (end && end > m + 1) {
      const char* p = m + 1;
      bool negate = *p == '!';
      if (negate) ++p;
      bool hit = false;
      char u = Upper(c);
      for (; p < end; ++p) {
        // A "-" makes a range only with a character on both sides before the "]"; in [a-] it
        // stands for itself. The step of 2 and the loop's own step together pass the three
        // characters of a range.
        if (p + 2 < end && p[1] == '-') {
          if (u >= Upper(p[0]) && u <= Upper(p[2])) hit = true;
          p += 2;
        } else if (Upper(*p) == u) {
          hit = true;
        }
      }
      Next = end + 1;
      return hit != negate;
    }
  }
  Next = m + 1;
  return Upper(*m) == Upper(c);  // an unterminated "[" is an ordinary character
}

// Glob matching over bytes, letters without regard to ASCII case. Linear backtracking to the
// last "*" keeps the cost at O(name x mask) whatever the mask.
bool MatchAt(const char* s, const char* m) {
  // Traced for abcbd against a*bd: after a, the star records bd and the name from its first b. The
  // b matches, c against d fails, so the mask returns to bd and the name moves on by one, twice,
  // until bd matches at the end.
  const char* starM = nullptr;
  const char* starS = nullptr;
  while (*s) {
    const char* next = nullptr;
    if (*m == '*') {
      while (*m == '*') ++m;
      starM = m;
      starS = s;
      continue;
    }
    if (*m && MatchOne(m, *s, next)) {
      m = next;
      ++s;
      continue;
    }
    if (!starM) return false;
    m = starM;
    s = ++starS;
  }
  while (*m == '*') ++m;
  return *m == 0;
}

// Days from 1970-01-01 for a proleptic Gregorian date.
int64_t UnixDaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so that a leap day falls at its end and the month lengths
  // follow one formula; January and February belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Five months from March on have 153 days, alternating 31 and 30: April (1) gives (153 + 2) / 5
  // = 31 days before it, May (2) gives 308 / 5 = 61.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 the steps give era 4, year 369, day 306, doe 135080, and 584388 + 135080 - 719468 =
  // 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

constexpr double kUnixEpoch = 25569.0;  // TDateTime of 1970-01-01

// Local wall-clock time of a Unix time as a TDateTime.
TDateTime LocalDateTime(const struct timespec& ts) {
  time_t t = ts.tv_sec;
  struct tm tm {};
  localtime_r(&t, &tm);
  int64_t days = UnixDaysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                               static_cast<unsigned>(tm.tm_mday));
  double secs = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + ts.tv_nsec / 1e9;
  // Days stand before the point, the part of the day behind it: local noon on 1970-01-02 is 25569
  // + 1 + 0.5 = 25570.5.
  return kUnixEpoch + static_cast<double>(days) + secs / 86400.0;
}

int PackDosDate(const struct timespec& ts) {
  time_t t = ts.tv_sec;
  struct tm tm {};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) return (0 << 25) | (1 << 21) | (1 << 16);  // earliest representable date
  if (year > 2107) year = 2107;
  unsigned date = static_cast<unsigned>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // Seconds have five bits and are kept in steps of two. For 2024-03-15 10:30:45 the date half is
  // 44 * 512 + 3 * 32 + 15 = 22639 and the time half 10 * 2048 + 30 * 32 + 22 = 21462, read back
  // as second 44.
  unsigned time = static_cast<unsigned>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  // From 2044 on the top bit is set and the result is negative, so a caller must test for -1
  // itself, not for below zero. A real date never gives -1, whose month field would be 15.
  return static_cast<int>((date << 16) | time);
}

bool StatPath(const std::string& name, struct stat& st) {
  if (::stat(name.c_str(), &st) == 0) return true;
  return ::lstat(name.c_str(), &st) == 0;  // a dangling link is still an entry
}

int StoredAttr(const std::string& name) {
  char buf[16] = {};
  // One byte is held back, so the zeroed buffer stays a terminated string for strtol. A missing
  // attribute, or one longer than 15 bytes, counts as none set.
  ssize_t n = ::getxattr(name.c_str(), kAttrName, buf, sizeof buf - 1);
  if (n <= 0) return 0;
  return static_cast<int>(std::strtol(buf, nullptr, 10)) & kStoredBits;
}

int AttrOf(const std::string& path, const std::string& name, const struct stat& st) {
  // The path serves to read the stored bits and the name for the dot test alone, since a path may
  // begin with a dot without the entry being hidden: ./a is not.
  int attr = StoredAttr(path);
  if (S_ISDIR(st.st_mode)) attr |= faDirectory;
  if (!(st.st_mode & S_IWUSR)) attr |= faReadOnly;
  if (!name.empty() && name[0] == '.') attr |= faHidden;
  return attr;
}

std::string NameOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return ExtractFileName(p);
}

}  // namespace

// ---- search ----

struct TSearchState {
  std::vector<TSearchRec> Found;
  size_t Next = 0;
};

bool MatchesMask(const std::string& FileName, const std::string& Mask) {
  return MatchAt(FileName.c_str(), Mask.c_str());
}

namespace {
int TakeNext(TSearchRec& F) {
  TSearchState* st = F.FindHandle.get();
  if (!st || st->Next >= st->Found.size()) return ENOENT;
  // F may be the last owner of the state that holds the record being copied. Assigning the record
  // also overwrites F.FindHandle, so this copy keeps the state alive until the handle is put back.
  auto handle = F.FindHandle;
  F = st->Found[st->Next++];
  F.FindHandle = handle;
  return 0;
}
}  // namespace

int FindFirst(const std::string& Path, int Attr, TSearchRec& F) {
  F = TSearchRec{};
  std::string dir = ExtractFilePath(Path);
  std::string mask = ExtractFileName(Path);
  if (mask.empty()) return ENOENT;
  const bool all = mask == "*" || mask == "*.*";
  // Only these kinds must be asked for. With Attr = faDirectory, folders and plain files are found
  // but hidden and system entries are left out; read-only and archive do not keep an entry out.
  const int exclude = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return errno ? errno : ENOENT;
  auto state = std::make_shared<TSearchState>();
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!all && !MatchesMask(name, mask)) continue;
    std::string full = dir + name;
    struct stat st;
    if (!StatPath(full, st)) continue;
    TSearchRec r;
    r.Name = name;
    r.Attr = AttrOf(full, name, st);
    if (r.Attr & exclude) continue;
    r.Size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    r.Time = PackDosDate(st.st_mtim);
    r.TimeStamp = LocalDateTime(st.st_mtim);
    r.ExcludeAttr = exclude;
    state->Found.push_back(std::move(r));
  }
  ::closedir(d);
  std::sort(state->Found.begin(), state->Found.end(),
            [](const TSearchRec& a, const TSearchRec& b) { return a.Name < b.Name; });
  F.FindHandle = state;
  int rc = TakeNext(F);
  if (rc != 0) F.FindHandle.reset();
  return rc;
}

int FindNext(TSearchRec& F) { return TakeNext(F); }

void FindClose(TSearchRec& F) { F.FindHandle.reset(); }

// ---- existence, folders, copies ----

bool FileExists(const std::string& FileName) {
  struct stat st;
  // A dangling link counts as a file here, because StatPath falls back to the link itself.
  // DirectoryExists follows links and has no such fallback.
  return !FileName.empty() && StatPath(FileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& Directory) {
  struct stat st;
  return !Directory.empty() && ::stat(Directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& Dir) { return ::mkdir(Dir.c_str(), 0777) == 0; }

bool RemoveDir(const std::string& Dir) { return ::rmdir(Dir.c_str()) == 0; }

bool ForceDirectories(const std::string& Dir) {
  if (Dir.empty()) throw EInOutError("Unable to create directory");
  std::string d = ExcludeTrailingPathDelimiter(Dir);
  if (d.empty() || DirectoryExists(d)) return true;
  std::string parent = ExtractFileDir(d);
  if (!parent.empty() && parent != d && !ForceDirectories(parent)) return false;
  if (CreateDir(d)) return true;
  // Another process may have made it meanwhile; otherwise errno keeps the creation's own cause.
  const int cause = errno;
  if (DirectoryExists(d)) return true;
  errno = cause;
  return false;
}

bool DeleteFile(const std::string& FileName) {
  struct stat st;
  // lstat looks at the link itself, so a link to a folder is removed and the folder stays, while a
  // real folder is refused.
  if (::lstat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(FileName.c_str()) == 0;
}

bool RenameFile(const std::string& OldName, const std::string& NewName) {
  // The kernel checks and renames in one step, so a NewName that appears meanwhile is not
  // overwritten.
  if (::renameat2(AT_FDCWD, OldName.c_str(), AT_FDCWD, NewName.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace flag: check first (a narrow race remains there).
  struct stat st;
  if (::lstat(NewName.c_str(), &st) == 0) return false;
  return ::rename(OldName.c_str(), NewName.c_str()) == 0;
}

bool CopyFile(const std::string& ExistingFileName, const std::string& NewFileName,
              bool FailIfExists) {
  int in = ::open(ExistingFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(in);
    return false;
  }
  // A new file is made exclusively; an existing one is replaced whole (a TFileReplacement), so a
  // copy that fails leaves the old file as it was.
  TFileReplacement replacement(NewFileName);
  int out = -1;
  if (FailIfExists) {
    out = ::open(NewFileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  } else if (replacement.Begin()) {
    out = replacement.Handle();
    // The copy's permissions are the source's, as for a new file.
    replacement.SetNewMode(st.st_mode & 07777);
  }
  if (out < 0) {
    // close may change errno, and the caller is to see why the output could not be opened.
    const int cause = errno;
    ::close(in);
    errno = cause;
    return false;
  }
  bool ok = true;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  if (!FailIfExists) return ok && replacement.Commit();
  // The permissions the umask took from the source's are given back.
  if (ok && ::fchmod(out, st.st_mode & 07777) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(NewFileName.c_str());  // no half-written copy stays behind
  return ok;
}

bool FollowFileLinks(const std::string& FileName, std::string& Target) {
  // The kernel's own limit on the links one path may pass through.
  const int kMaxLinks = 40;
  std::string path = FileName;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    // Not there (a dangling link's end), or not reachable: the write itself reports the cause.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      Target = path;
      return true;
    }
    // One byte more than the link's stated length: an answer that fills the buffer shows that the
    // link grew and may be cut off. Some links, as under /proc, state length 0, so PATH_MAX stands
    // in.
    std::vector<char> text(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return false;
    if (n == 0 || static_cast<size_t>(n) >= text.size()) {
      errno = n == 0 ? ENOENT : ENAMETOOLONG;  // empty, or grew while it was read
      return false;
    }
    const std::string link(text.data(), static_cast<size_t>(n));
    // A relative link counts from the folder of the link, not from the current one: /a/b/l holding
    // ../c gives /a/b/../c. The ".." stays in, since b may itself be a link, which the kernel has
    // to resolve first.
    path = link[0] == '/' ? link : ExtractFilePath(path) + link;
  }
  errno = ELOOP;
  return false;
}

bool ReplaceFileContent(const std::string& FileName, const std::string& Content, std::string* Error) {
  TFileReplacement file(FileName);
  const bool ok = file.Begin() && file.Write(Content.data(), Content.size()) && file.Commit();
  if (!ok && Error) *Error = file.ErrorText();
  if (!ok) errno = file.ErrorCode();
  return ok;
}

int DeleteMatchingFiles(const std::string& Folder, const std::function<bool(const std::string& Name)>& Matches) {
  DIR* d = ::opendir(Folder.empty() ? "." : Folder.c_str());
  if (!d) return 0;
  const std::string path = Folder.empty() ? std::string() : IncludeTrailingPathDelimiter(Folder);
  std::vector<std::string> found;  // listed first: deleting while reading may skip entries
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // The entries "." and ".." are offered to Matches as well; the test for a regular file below
    // keeps them from being deleted.
    if (Matches(name)) found.push_back(path + name);
  }
  ::closedir(d);
  int removed = 0;
  for (const std::string& f : found) {
    struct stat st;
    if (::lstat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(f.c_str()) == 0) ++removed;
  }
  return removed;
}

// ---- attributes and times ----

int FileGetAttr(const std::string& FileName) {
  struct stat st;
  if (!StatPath(FileName, st)) return -1;
  return AttrOf(FileName, NameOf(FileName), st);
}

int FileSetAttr(const std::string& FileName, int Attr) {
  struct stat st;
  if (::stat(FileName.c_str(), &st) != 0) return errno;
  mode_t mode = st.st_mode & 07777;
  // Setting takes the write bit from everyone, clearing gives it back to the owner alone: 0664
  // becomes 0444 and then 0644, not 0664 again.
  mode_t want = (Attr & faReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  if (want != mode && ::chmod(FileName.c_str(), want) != 0) return errno;
  int bits = Attr & kStoredBits;
  if (bits) {
    std::string v = std::to_string(bits);
    if (::setxattr(FileName.c_str(), kAttrName, v.data(), v.size(), 0) != 0 && errno != ENOTSUP &&
        errno != EPERM)
      return errno;
  } else if (::removexattr(FileName.c_str(), kAttrName) != 0 && errno != ENODATA &&
             errno != ENOTSUP && errno != EPERM) {
    return errno;
  }
  return 0;
}

int FileAge(const std::string& FileName) {
  struct stat st;
  if (::stat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return PackDosDate(st.st_mtim);
}

bool FileAge(const std::string& FileName, TDateTime& FileDateTime) {
  struct stat st;
  if (::stat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  FileDateTime = LocalDateTime(st.st_mtim);
  return true;
}

TDateTime FileDateToDateTime(int FileDate) {
  auto v = static_cast<unsigned>(FileDate);
  unsigned date = v >> 16, time = v & 0xFFFF;
  int year = static_cast<int>(date >> 9) + 1980;
  unsigned month = (date >> 5) & 15, day = date & 31;
  unsigned hour = time >> 11, min = (time >> 5) & 63, sec = (time & 31) * 2;
  // The fields can hold more than a date allows: the seconds reach 62 and the month 15. A -1 from
  // FileAge has month 15 and so ends up in this exception.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || min > 59 || sec > 59)
    throw EConvertError("Invalid argument to date encode");
  double days = static_cast<double>(UnixDaysFromCivil(year, month, day)) + kUnixEpoch;
  return days + (hour * 3600.0 + min * 60.0 + sec) / 86400.0;
}

int DateTimeToFileDate(TDateTime DateTime) {
  // Seconds are rounded to the nearest, since a day fraction seldom holds them exactly and cutting
  // could give the second before.
  double secs = std::floor((DateTime - kUnixEpoch) * 86400.0 + 0.5);
  int64_t total = static_cast<int64_t>(secs);
  // Division cuts toward zero, so negative totals are rounded down by hand: -1 gives day -1 and,
  // below, rem 86399, the last second of 1969.
  int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
  int64_t rem = total - days * 86400;
  // Civil date from days since 1970-01-01.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of doe before dividing by 365. For day 0, doe is 135080: 135080 - 92 +
  // 3 = 134991, and that over 365 gives year 369.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // The inverse of the month formula in UnixDaysFromCivil, with 0 for March: day 306 gives (1530 +
  // 2) / 153 = 10, which is January, so the year goes up by one to 1970.
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  if (y < 1980 || y > 2107) return -1;
  auto h = static_cast<unsigned>(rem / 3600), mi = static_cast<unsigned>(rem / 60 % 60),
       s = static_cast<unsigned>(rem % 60);
  unsigned date = static_cast<unsigned>(((y - 1980) << 9) | (m << 5) | d);
  return static_cast<int>((date << 16) | (h << 11) | (mi << 5) | (s / 2));
}

bool FileSetDate(const std::string& FileName, TDateTime DateTime) {
  // Local wall-clock time to a Unix time through mktime, which applies the local zone.
  double secs = (DateTime - kUnixEpoch) * 86400.0;
  time_t whole = static_cast<time_t>(std::floor(secs));
  struct tm tm {};
  // gmtime_r only splits the number into fields and applies no zone; mktime then takes the same
  // fields as local time. With tm_isdst at -1 it works out summer time for that date itself.
  gmtime_r(&whole, &tm);
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return false;
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = t;
  // floor keeps the fraction at zero or above even before 1970, as tv_nsec must not be negative.
  // Access and modification time both get the same value.
  ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>((secs - std::floor(secs)) * 1e9);
  return ::utimensat(AT_FDCWD, FileName.c_str(), ts, 0) == 0;
}

int64_t FileSize(const std::string& FileName) {
  struct stat st;
  if (::stat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

// ---- descriptors ----

int FileOpen(const std::string& FileName, uint16_t Mode) {
  int flags = O_CLOEXEC;
  switch (Mode & 3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  return ::open(FileName.c_str(), flags);
}

int FileCreate(const std::string& FileName) {
  return ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int64_t FileRead(int Handle, void* Buffer, int64_t Count) {
  THandleStream s(Handle);
  return Count < 0 ? -1 : s.Read(Buffer, Count);
}

int64_t FileWrite(int Handle, const void* Buffer, int64_t Count) {
  THandleStream s(Handle);
  return Count < 0 ? -1 : s.Write(Buffer, Count);
}

int64_t FileSeek(int Handle, int64_t Offset, int Origin) {
  int whence = Origin == 1 ? SEEK_CUR : Origin == 2 ? SEEK_END : SEEK_SET;
  return ::lseek(Handle, static_cast<off_t>(Offset), whence);
}

void FileClose(int Handle) {
  if (Handle >= 0) ::close(Handle);
}

// ---- path names ----

std::string ExtractFilePath(const std::string& FileName) {
  size_t p = FileName.rfind('/');
  return p == std::string::npos ? std::string() : FileName.substr(0, p + 1);
}

std::string ExtractFileDir(const std::string& FileName) {
  size_t p = FileName.rfind('/');
  if (p == std::string::npos) return std::string();
  // The slash of the root must stay, or "/a" would give an empty folder, the same answer as for a
  // name without any folder.
  if (p == 0) return "/";
  return FileName.substr(0, p);
}

std::string ExtractFileName(const std::string& FileName) {
  size_t p = FileName.rfind('/');
  return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& FileName) {
  // Searching for either character finds a dot only in the last part: in /a.b/c the slash comes
  // last, so there is no extension. For .profile the whole name is the extension.
  size_t p = FileName.find_last_of("./");
  if (p == std::string::npos || FileName[p] != '.') return std::string();
  return FileName.substr(p);
}

std::string ExtractFileDrive(const std::string&) { return std::string(); }

std::string ChangeFileExt(const std::string& FileName, const std::string& Extension) {
  size_t p = FileName.find_last_of("./");
  if (p == std::string::npos || FileName[p] != '.') return FileName + Extension;
  return FileName.substr(0, p) + Extension;
}

std::string IncludeTrailingPathDelimiter(const std::string& S) {
  // An empty S falls through and becomes "/", the root, so a caller for whom empty means the
  // current or temporary folder has to test for that first.
  if (!S.empty() && S.back() == '/') return S;
  return S + '/';
}

std::string ExcludeTrailingPathDelimiter(const std::string& S) {
  if (!S.empty() && S.back() == '/') return S.substr(0, S.size() - 1);
  return S;
}

bool IsPathDelimiter(const std::string& S, int Index) {
  return Index >= 1 && static_cast<size_t>(Index) <= S.size() && S[Index - 1] == '/';
}

std::string ExpandFileName(const std::string& FileName) {
  if (FileName.empty()) return std::string();
  std::string full = FileName[0] == '/' ? FileName : IncludeTrailingPathDelimiter(GetCurrentDir()) + FileName;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      // Works on the text alone and does not look at links. A ".." at the root is dropped, so
      // /../a gives /a.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  if (out.empty()) out = "/";
  // Keep a trailing delimiter the caller wrote (a folder name stays recognisable as one).
  if (full.back() == '/' && out != "/") out += '/';
  return out;
}

std::string GetCurrentDir() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
}

bool SetCurrentDir(const std::string& Dir) { return ::chdir(Dir.c_str()) == 0; }

std::string ExtractRelativePath(const std::string& BaseName, const std::string& DestName) {
  auto split = [](const std::string& p) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < p.size()) {
      size_t j = p.find('/', i);
      if (j == std::string::npos) j = p.size();
      if (j > i) parts.push_back(p.substr(i, j - i));
      i = j + 1;
    }
    return parts;
  };
  // Only the folder part of BaseName counts, so a folder must end in "/". From /a/b/x.txt to
  // /a/c/y.txt one part is shared: "../" leaves b, "c/" enters c, giving ../c/y.txt.
  std::vector<std::string> base = split(ExtractFilePath(ExpandFileName(BaseName)));
  std::string destFull = ExpandFileName(DestName);
  std::vector<std::string> dest = split(ExtractFilePath(destFull));
  size_t common = 0;
  while (common < base.size() && common < dest.size() && base[common] == dest[common]) ++common;
  // With no folder in common, files directly in the root included, DestName comes back as it was
  // given.
  if (common == 0) return DestName;
  std::string out;
  for (size_t i = common; i < base.size(); ++i) out += "../";
  for (size_t i = common; i < dest.size(); ++i) out += dest[i] + "/";
  return out + ExtractFileName(destFull);
}

// The read-only attribute is the owner's write bit, as the attribute functions read it; the
// process's own right to write counts too. The bit matters for a process that may write
// anything (the superuser), where access() alone would always allow it.
bool FileIsReadOnly(const std::string& FileName) {
  struct stat st;
  if (::stat(FileName.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) return true;
  // access also fails for a file that does not exist, so that answers true as well.
  return ::access(FileName.c_str(), W_OK) != 0;
}

bool FileSetReadOnly(const std::string& FileName, bool ReadOnly) {
  int attr = FileGetAttr(FileName);
  if (attr < 0) return false;
  attr = ReadOnly ? (attr | faReadOnly) : (attr & ~faReadOnly);
  return FileSetAttr(FileName, attr & ~faDirectory) == 0;
}

namespace {
// The arguments as the kernel keeps them, read once.
const std::vector<std::string>& CommandLine() {
  // The kernel separates the arguments by zero bytes, so splitting there keeps spaces and empty
  // arguments. A static local is filled once, also when threads arrive together.
  static const std::vector<std::string> args = [] {
    std::vector<std::string> a;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) a.push_back(arg);
    return a;
  }();
  return args;
}
}  // namespace

int ParamCount() {
  const auto& a = CommandLine();
  return a.empty() ? 0 : static_cast<int>(a.size()) - 1;
}

std::string ParamStr(int Index) {
  if (Index == 0) {
    std::vector<char> buf(PATH_MAX + 1);
    // The link gives the real path of the running program, where the first argument is just what
    // the caller passed; that one serves if the link cannot be read.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n > 0) return std::string(buf.data(), static_cast<size_t>(n));
  }
  const auto& a = CommandLine();
  if (Index < 0 || static_cast<size_t>(Index) >= a.size()) return std::string();
  return a[static_cast<size_t>(Index)];
}

// ---- temporary files ----

std::string GetTempPath() {
  const char* t = std::getenv("TMPDIR");
  std::string p = (t && *t) ? t : "/tmp";
  return IncludeTrailingPathDelimiter(p);
}

namespace {

std::string NextTempCandidate(const std::string& Prefix, const std::string& Folder) {
  static std::mutex mu;
  static std::mt19937 gen{std::random_device{}()};
  uint32_t n;
  {
    std::lock_guard<std::mutex> lock(mu);
    n = std::uniform_int_distribution<uint32_t>(0, 0x7FFFFFFE)(gen);
  }
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", n);
  std::string dir = Folder.empty() ? GetTempPath() : IncludeTrailingPathDelimiter(Folder);
  return dir + Prefix + "-" + digits + ".tmp";
}

// Creates a new file under a fresh unique name; O_EXCL makes a name taken meanwhile fail
// instead of being opened, so another file is never truncated.
int CreateUniqueTemp(const std::string& Prefix, const std::string& Folder, std::string& Name) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string cand = NextTempCandidate(Prefix, Folder);
    int fd = ::open(cand.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      Name = cand;
      return fd;
    }
    // Only a taken name is worth another try; a missing folder, for one, would fail the same way
    // each time.
    if (errno != EEXIST) {
      throw EInOutError("Unable to create " + cand + ". " + std::strerror(errno));
    }
  }
  throw EInOutError("Unable to create a temporary file in " + Folder);
}

}  // namespace

std::string UniqueTempFileName(const std::string& Prefix, const std::string& Folder) {
  for (;;) {
    std::string cand = NextTempCandidate(Prefix, Folder);
    struct stat st;
    // The name is free at this moment but not reserved. Another process can still take it until
    // the file is created, which TTemporaryFileStream does with O_EXCL.
    if (::lstat(cand.c_str(), &st) != 0) return cand;
  }
}

std::string GetTempFileName(const std::string& Folder, const std::string& Prefix) {
  // The empty file stays behind to hold the name, and removing it is up to the caller.
  std::string name;
  ::close(CreateUniqueTemp(Prefix, Folder, name));
  return name;
}

TTemporaryFileStream::TTemporaryFileStream(const std::string& Prefix, const std::string& Folder)
    : TFileStream(-1, std::string()) {
  FHandle = CreateUniqueTemp(Prefix, Folder, FFileName);
}

TTemporaryFileStream::TTemporaryFileStream(const std::string& FileName)
    : TFileStream(-1, FileName) {
  FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // An object whose constructor throws gets no destructor call, so a file that already had this
  // name is not unlinked.
  if (FHandle < 0) throw EInOutError("Unable to create " + FileName);
}

TTemporaryFileStream::~TTemporaryFileStream() {
  if (FHandle >= 0) {
    ::close(FHandle);
    // The base class destructor runs next and must not meet the old number, which by then may
    // belong to another open file.
    FHandle = -1;
    ::unlink(FFileName.c_str());
  }
}

int OpenNamelessFile(const std::string& Folder) {
  const std::string dir = Folder.empty() ? GetTempPath() : IncludeTrailingPathDelimiter(Folder);
  // O_TMPFILE takes the folder, not a file name, and the file is gone when its last descriptor
  // closes. Kernels too old for the flag answer EISDIR, one of the causes that lead to the named
  // file below.
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without nameless files: a named one, whose name goes at once.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    throw EInOutError("Unable to create a temporary file in " + dir + ". " + std::strerror(errno));
  // Its name is one the sweep of replacements knows, so a kill before the unlink leaves
  // nothing the next sweep of the folder does not remove.
  std::string name;
  const int named = MakeSweptTempFile(dir, name);
  if (named < 0)
    throw EInOutError("Unable to create a temporary file in " + dir + ". " + std::strerror(errno));
  ::unlink(name.c_str());
  return named;
}

TNamelessFileStream::TNamelessFileStream(const std::string& Folder) : TFileStream(-1, std::string()) {
  FHandle = OpenNamelessFile(Folder);
}

// ---- File system space ----

int64_t DiskFree(const std::string& Path) {
  struct statvfs S;
  if (Path.empty() || statvfs(Path.c_str(), &S) != 0) return -1;
  // f_bavail leaves out blocks kept for the superuser, so this is what an ordinary process can
  // still fill. Counts are in units of f_frsize, not f_bsize.
  return static_cast<int64_t>(S.f_bavail) * static_cast<int64_t>(S.f_frsize);
}

int64_t DiskSize(const std::string& Path) {
  struct statvfs S;
  if (Path.empty() || statvfs(Path.c_str(), &S) != 0) return -1;
  return static_cast<int64_t>(S.f_blocks) * static_cast<int64_t>(S.f_frsize);
}
