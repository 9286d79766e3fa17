// The printer list, device modes and page metrics shared by the spooler calls and printer DCs.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/win/spool_internal.h"

namespace {
// Keeps the process-wide printer list, the built-in PDF printer first and CUPS printers after it,
// and turns an entry into device modes and page sizes in pixels. The list is loaded on first use
// and guarded by one mutex; the public lookups take it, call LoadLocked and return copies, so no
// caller holds a pointer into the cache. The mutex is not recursive: code holding it must not call
// another public lookup. A device mode starts in SpoolNewDevMode, takes requested changes in
// SpoolMergeDevMode and becomes pixels in SpoolPageMetrics. SpoolDefaultOutput stands apart and
// picks an unused output path.
std::mutex& ListLock() {
  static std::mutex m;
  return m;
}

TPrinterInfo PdfPrinter() {
  TPrinterInfo p;
  p.Name = PdfPrinterName;
  p.Port = PdfPrinterPort;
  p.Driver = PdfPrinterDriver;
  for (const TPaperSize& s : PaperSizes()) {
    TPrinterPaper paper;
    paper.Number = s.Number;
    paper.Name = s.Name;
    paper.Width = s.Width;
    paper.Height = s.Height;
    p.Papers.push_back(paper);  // a PDF page has no unprintable margin
  }
  p.Bins.push_back({DMBIN_AUTO, "Automatically Select"});
  p.MaxCopies = 9999;
  p.Collate = true;  // collated copies are replayed from the job's stored pages
  p.Dpi = 300;
  // SpoolNewDevMode reads this paper number along with Papers, Bins, Dpi and Collate, so all of
  // them are set before its result replaces Defaults.
  p.Defaults.dmPaperSize = DMPAPER_A4;
  p.Defaults = SpoolNewDevMode(p);
  return p;
}

struct TPrinterCache {
  bool Loaded = false;
  std::vector<TPrinterInfo> Printers;
  std::string CupsDefault;
};
TPrinterCache& Cache() {
  static TPrinterCache c;
  return c;
}

// Only the exact value "0" turns CUPS off; an unset or empty variable leaves it on.
bool CupsWanted() {
  const char* v = std::getenv("ORVANTA_CUPS");
  return !(v && std::strcmp(v, "0") == 0);
}

// The caller must hold ListLock. A refresh rebuilds every entry, so what CupsReadDetails filled in
// earlier goes with the old ones.
void LoadLocked(bool refresh) {
  TPrinterCache& c = Cache();
  if (c.Loaded && !refresh) return;
  c.Printers.clear();
  c.CupsDefault.clear();
  c.Printers.push_back(PdfPrinter());
  // A CUPS printer with the PDF printer's name is left out, so a search by name finds the built-in
  // one. With CUPS off, CupsDefault stays empty.
  if (CupsWanted())
    for (TPrinterInfo& p : CupsPrinters(c.CupsDefault))
      if (p.Name != PdfPrinterName) c.Printers.push_back(std::move(p));
  c.Loaded = true;
}

// Positive values are dots per inch, held to 72..1200 (50 gives 72, 2400 gives 1200). Negative
// ones are the DMRES quality codes; zero and unknown codes give the fallback, which is not
// clamped.
int ResolutionOf(short v, int fallback) {
  if (v > 0) return std::clamp<int>(v, 72, 1200);
  switch (v) {
    case DMRES_DRAFT:
      return 75;
    case DMRES_LOW:
      return 150;
    case DMRES_MEDIUM:
      return 300;
    case DMRES_HIGH:
      return 600;
    default:
      return fallback;
  }
}

// Clearing the whole field first removes a longer old name and supplies the terminator: a 40-byte
// name in a 32-byte field keeps 31 bytes. The size must be at least 1.
void CopyName(BYTE* dst, size_t size, const std::string& s) {
  std::memset(dst, 0, size);
  std::memcpy(dst, s.data(), std::min(s.size(), size - 1));
}

bool SpoolIsDir(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The documents folder named in the XDG user-dirs file, when it exists.
std::string XdgDocuments(const std::string& home) {
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  std::string file = (cfg && *cfg ? std::string(cfg) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    // The key must start the line, so a commented-out entry does not match. The first match
    // decides.
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // With home "/home/u", "$HOME/Docs" becomes "/home/u/Docs". SpoolDefaultOutput tests whether
    // the folder exists.
    if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
    return v;
  }
  return "";
}
}  // namespace

// The pointer leads into Papers: it holds only while this object lives and Papers is unchanged. An
// unknown number gives null.
const TPrinterPaper* TPrinterInfo::Paper(int number) const {
  for (const TPrinterPaper& p : Papers)
    if (p.Number == number) return &p;
  return nullptr;
}

std::vector<TPrinterInfo> SpoolPrinters(bool refresh) {
  std::lock_guard<std::mutex> g(ListLock());
  LoadLocked(refresh);
  return Cache().Printers;
}

bool SpoolFindPrinter(const std::string& name, TPrinterInfo& out) {
  std::lock_guard<std::mutex> g(ListLock());
  LoadLocked(false);
  for (TPrinterInfo& p : Cache().Printers)
    if (p.Name == name) {
      // The entry is a reference into the cache, so details read here remain for later calls. The
      // lock is held meanwhile, and other lookups wait.
      if (!p.Detailed) CupsReadDetails(p);
      out = p;
      return true;
    }
  return false;
}

// Unlike SpoolFindPrinter this does not read details, so the copy in basic may lack them. A null
// basic asks only whether the printer exists.
bool SpoolPrinterExists(const std::string& name, TPrinterInfo* basic) {
  std::lock_guard<std::mutex> g(ListLock());
  LoadLocked(false);
  for (const TPrinterInfo& p : Cache().Printers)
    if (p.Name == name) {
      if (basic) *basic = p;
      return true;
    }
  return false;
}

std::string SpoolDefaultPrinter() {
  std::string cupsDefault;
  {
    // The lock ends with this block because SpoolPrinterExists takes the same mutex below; holding
    // it would deadlock.
    std::lock_guard<std::mutex> g(ListLock());
    LoadLocked(false);
    cupsDefault = Cache().CupsDefault;
  }
  // The profile entry is "name,driver,port"; an entry naming a printer that is gone is ignored.
  std::string name;
  ProfileValue("windows", "device", name);
  name = name.substr(0, name.find(','));
  if (!name.empty() && SpoolPrinterExists(name)) return name;
  if (!cupsDefault.empty() && SpoolPrinterExists(cupsDefault)) return cupsDefault;
  return PdfPrinterName;
}

DEVMODEA SpoolNewDevMode(const TPrinterInfo& p) {
  DEVMODEA dm{};
  CopyName(dm.dmDeviceName, sizeof dm.dmDeviceName, p.Name);
  dm.dmSpecVersion = 0x0401;
  dm.dmDriverVersion = 0x0100;
  dm.dmSize = sizeof(DEVMODEA);
  dm.dmDriverExtra = 0;
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE |
                DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_YRESOLUTION |
                DM_COLLATE;
  if (p.Duplex) dm.dmFields |= DM_DUPLEX;
  dm.dmOrientation =
      p.Defaults.dmOrientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  short paper = p.Defaults.dmPaperSize;
  // A default paper the printer does not list gives way to its first paper, or to A4 when it lists
  // none.
  if (!p.Paper(paper)) paper = p.Papers.empty() ? short{DMPAPER_A4} : p.Papers.front().Number;
  dm.dmPaperSize = paper;
  // Tenths of a millimetre: A4, used when the printer lists no papers.
  int w = 2100, h = 2970;
  if (const TPrinterPaper* pp = p.Paper(paper)) {
    w = pp->Width;
    h = pp->Height;
  }
  dm.dmPaperWidth = static_cast<short>(w);
  dm.dmPaperLength = static_cast<short>(h);
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmDefaultSource = p.Bins.empty() ? short{DMBIN_AUTO} : p.Bins.front().Number;
  dm.dmPrintQuality = static_cast<short>(p.Dpi);
  dm.dmYResolution = static_cast<short>(p.Dpi);
  dm.dmColor = DMCOLOR_COLOR;
  dm.dmDuplex = p.Duplex && p.Defaults.dmDuplex > 0 ? p.Defaults.dmDuplex : short{DMDUP_SIMPLEX};
  dm.dmCollate = p.Collate ? 1 : 0;
  CopyName(dm.dmFormName, sizeof dm.dmFormName, p.Paper(paper) ? p.Paper(paper)->Name : "");
  return dm;
}

// A field is taken only when its dmFields bit is set and the printer can honour the value;
// otherwise the old value stays and no error is reported. The dmFields of the target are not
// changed.
void SpoolMergeDevMode(const TPrinterInfo& p, DEVMODEA& into, const DEVMODEA& from) {
  DWORD f = from.dmFields;
  if ((f & DM_ORIENTATION) && (from.dmOrientation == DMORIENT_PORTRAIT ||
                               (from.dmOrientation == DMORIENT_LANDSCAPE && p.Landscape)))
    into.dmOrientation = from.dmOrientation;
  if (f & DM_PAPERSIZE) {
    // A known paper sets number, size and form name together so that they agree. An unknown number
    // changes none of them.
    if (const TPrinterPaper* pp =
            from.dmPaperSize != DMPAPER_USER ? p.Paper(from.dmPaperSize) : nullptr) {
      into.dmPaperSize = pp->Number;
      into.dmPaperWidth = static_cast<short>(pp->Width);
      into.dmPaperLength = static_cast<short>(pp->Height);
      CopyName(into.dmFormName, sizeof into.dmFormName, pp->Name);
    } else if (from.dmPaperSize == DMPAPER_USER) {
      into.dmPaperSize = DMPAPER_USER;
      CopyName(into.dmFormName, sizeof into.dmFormName, "");
    }
  }
  // A length and width given outside a known paper make a paper of that size (1 cm at least).
  bool custom = !(f & DM_PAPERSIZE) || into.dmPaperSize == DMPAPER_USER;
  // Both sides are required. A request for A4 that also gives 500 by 500 stays 2100 by 2970, since
  // a known paper overrides the measures.
  if (custom && (f & DM_PAPERLENGTH) && (f & DM_PAPERWIDTH) && from.dmPaperLength >= 100 &&
      from.dmPaperWidth >= 100) {
    into.dmPaperSize = DMPAPER_USER;
    into.dmPaperLength = from.dmPaperLength;
    into.dmPaperWidth = from.dmPaperWidth;
    CopyName(into.dmFormName, sizeof into.dmFormName, "");
  }
  if ((f & DM_SCALE) && from.dmScale > 0) into.dmScale = from.dmScale;
  if ((f & DM_COPIES) && from.dmCopies > 0)
    into.dmCopies = static_cast<short>(std::min<int>(from.dmCopies, p.MaxCopies));
  if (f & DM_DEFAULTSOURCE)
    for (const TPrinterBin& b : p.Bins)
      if (b.Number == from.dmDefaultSource) into.dmDefaultSource = b.Number;
  if ((f & DM_PRINTQUALITY) && from.dmPrintQuality != 0) {
    into.dmPrintQuality = static_cast<short>(ResolutionOf(from.dmPrintQuality, p.Dpi));
    // Without a vertical resolution of its own, the request gets equal resolution both ways:
    // DMRES_HIGH gives 600 by 600.
    if (!(f & DM_YRESOLUTION)) into.dmYResolution = into.dmPrintQuality;
  }
  if ((f & DM_YRESOLUTION) && from.dmYResolution > 0)
    into.dmYResolution = static_cast<short>(ResolutionOf(from.dmYResolution, p.Dpi));
  if ((f & DM_COLOR) && (from.dmColor == DMCOLOR_MONOCHROME || from.dmColor == DMCOLOR_COLOR))
    into.dmColor = from.dmColor;
  if ((f & DM_DUPLEX) &&
      (from.dmDuplex == DMDUP_SIMPLEX ||
       (p.Duplex && (from.dmDuplex == DMDUP_VERTICAL || from.dmDuplex == DMDUP_HORIZONTAL))))
    into.dmDuplex = from.dmDuplex;
  if ((f & DM_COLLATE) && (from.dmCollate == 0 || (from.dmCollate == 1 && p.Collate)))
    into.dmCollate = from.dmCollate;
}

// Gives the upright sheet in tenths of a millimetre; orientation is left to SpoolPageMetrics. The
// printer's size for a known paper number wins over the measures in the device mode.
void SpoolPaperSize(const TPrinterInfo& p, const DEVMODEA& dm, int& w, int& h) {
  const TPrinterPaper* pp = dm.dmPaperSize != DMPAPER_USER ? p.Paper(dm.dmPaperSize) : nullptr;
  if (pp) {
    w = pp->Width;
    h = pp->Height;
  } else if (dm.dmPaperWidth > 0 && dm.dmPaperLength > 0) {
    w = dm.dmPaperWidth;
    h = dm.dmPaperLength;
  } else {
    w = 2100;
    h = 2970;
  }
}

// Works in tenths of a millimetre through turning and scaling, then settles the resolution, and
// converts to pixels last, so the limits apply to the final page.
TPrinterPage SpoolPageMetrics(const TPrinterInfo& p, const DEVMODEA& dm) {
  int w = 0, h = 0;
  SpoolPaperSize(p, dm, w, h);
  int l = 0, t = 0, r = 0, b = 0;
  if (const TPrinterPaper* pp =
          dm.dmPaperSize != DMPAPER_USER ? p.Paper(dm.dmPaperSize) : nullptr) {
    l = pp->Left;
    t = pp->Top;
    r = pp->Right;
    b = pp->Bottom;
  }
  if (dm.dmOrientation == DMORIENT_LANDSCAPE) {
    // The sheet turns counter-clockwise: the portrait top edge becomes the left one.
    std::swap(w, h);
    // The old margins are kept because each is overwritten while still needed: left 10, top 20,
    // right 30, bottom 40 become 20, 30, 40, 10.
    int ol = l, ot = t, orr = r, ob = b;
    l = ot;
    t = orr;
    r = ob;
    b = ol;
  }
  if (dm.dmScale > 0 && dm.dmScale != 100) {
    // Scaling as drivers do it: the logical page grows by 100/scale (so HORZRES and VERTRES
    // report the larger page) and the drawing is shrunk onto the paper when it is printed.
    double f = 100.0 / std::clamp<int>(dm.dmScale, 1, 1000);
    for (int* v : {&w, &h, &l, &t, &r, &b}) *v = static_cast<int>(std::lround(*v * f));
  }
  double dpiX = ResolutionOf(dm.dmPrintQuality, p.Dpi);
  double dpiY = dm.dmYResolution > 0 ? ResolutionOf(dm.dmYResolution, p.Dpi) : dpiX;
  // The page is drawn in memory: keep it within 2^27 pixels and 32767 pixels a side (the most
  // a page bitmap can have) by lowering the resolution.
  const double limit = 134217728.0, side = 32767.0;
  double pixels = (w * dpiX / 254.0) * (h * dpiY / 254.0);
  if (pixels > limit) {
    // Pixels grow with the product of both resolutions, hence the square root. A4 at 1200 dpi has
    // about 139.2 million pixels, so k is about 0.982 and both drop to 1178. Rounding down keeps
    // the product within the limit.
    double k = std::sqrt(limit / pixels);
    dpiX = std::floor(dpiX * k);
    dpiY = std::floor(dpiY * k);
  }
  // A long, narrow page can pass the area test and still be too long: 100 by 32767 at 600 dpi
  // lowers only the vertical resolution, to 254.
  if (w * dpiX / 254.0 > side) dpiX = std::floor(side * 254.0 / w);
  if (h * dpiY / 254.0 > side) dpiY = std::floor(side * 254.0 / h);
  auto px = [](int tenths, double dpi) {
    return static_cast<int>(std::lround(tenths * dpi / 254.0));
  };
  TPrinterPage page;
  page.DpiX = static_cast<int>(dpiX);
  page.DpiY = static_cast<int>(dpiY);
  page.PhysicalWidth = px(w, dpiX);
  page.PhysicalHeight = px(h, dpiY);
  page.OffsetX = px(l, dpiX);
  page.OffsetY = px(t, dpiY);
  // The printable area is the sheet less both margins, at least one pixel even when the margins
  // use up the page.
  page.Width = std::max(1, page.PhysicalWidth - page.OffsetX - px(r, dpiX));
  page.Height = std::max(1, page.PhysicalHeight - page.OffsetY - px(b, dpiY));
  return page;
}

std::string SpoolDefaultOutput(const std::string& docName, const std::string& ext) {
  const char* homeEnv = std::getenv("HOME");
  std::string home = homeEnv && *homeEnv ? homeEnv : "";
  std::string folder = XdgDocuments(home);
  // Each fallback is tried only when the one before is no existing folder; an empty home also
  // fails the test and leads to /tmp.
  if (!SpoolIsDir(folder)) folder = home + "/Documents";
  if (!SpoolIsDir(folder)) folder = home;
  if (!SpoolIsDir(folder)) folder = "/tmp";
  // The document name becomes the file name: no folder separators or control characters.
  std::string base;
  for (char c : docName) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
    // be replaced as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == '/') c = '_';
    base += c;
  }
  while (!base.empty() && (base.front() == ' ' || base.front() == '.')) base.erase(base.begin());
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base.size() > 120) {
    size_t cut = 120;
    // The byte at cut is the first one dropped. If a three-byte character fills bytes 119 to 121,
    // cut moves from 120 to 119 and the whole character goes.
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
      --cut;  // whole UTF-8 characters
    base.resize(cut);
  }
  if (base.empty()) base = "Document";
  for (int n = 1;; ++n) {
    std::string name =
        folder + "/" + base + (n > 1 ? " (" + std::to_string(n) + ")" : "") + "." + ext;
    struct stat st {};
    // lstat does not follow links, so a dangling link also counts as a taken name and the search
    // goes on to " (2)". The file itself is not created here.
    if (lstat(name.c_str(), &st) != 0) return name;
  }
}
