// The report library's printers over the platform spooler.
#include "report/output/rptprinters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/rtl/lists.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/strutils.h"
#include "platform/win/wingdi.h"
#include "platform/win/winspool.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptres.h"
#include "report/output/rptuitexts.h"

// Lists the installed printers and drives them through the spooler, with paper sizes and margins
// kept in millimetres. TrptPrinters creates the objects cheaply, and SetPrinterIndex opens a
// printer when it is first selected. TrptPrinter keeps its settings in FDevMode and builds its
// context from them: an information context for measuring, a real device context while Printing is
// set. BeginDoc switches to the latter, and EndDoc or Abort must follow to switch back. When no
// printer is installed, a virtual one takes the place so that layouts still have a paper and a
// resolution.
ORV_CLASS_IMPL(TrptPrinterCanvas, TCanvas)
ORV_CLASS_IMPL(TrptCustomPrinter, TObject)
ORV_CLASS_IMPL(TrptPrinter, TrptCustomPrinter)
ORV_CLASS_IMPL(TrptVirtualPrinter, TrptCustomPrinter)
ORV_CLASS_IMPL(TrptPrinters, TObject)

namespace {

// A fixed-width name field of a capability list: up to Width bytes, not always terminated.
std::string FieldText(const char* P, size_t Width) { return std::string(P, strnlen(P, Width)); }

// The number itself is stored in the pointer slot of the list, so Objects must never be
// dereferenced or freed as an object.
int ObjectNumber(TStringList* L, int I) { return static_cast<int>(reinterpret_cast<intptr_t>(L->Objects(I))); }
void AddNumber(TStringList* L, const std::string& Name, int N) {
  L->AddObject(Name, reinterpret_cast<TObject*>(static_cast<intptr_t>(N)));
}

// The first entry with the number wins; -1 when there is none.
int IndexOfNumber(TStringList* L, int N) {
  for (int i = 0; i < L->Count(); ++i)
    if (ObjectNumber(L, i) == N) return i;
  return -1;
}

// Names compare without regard to case. An unknown name gives the number of the first entry, which
// the printer's constructor makes the default bin or the custom paper.
int NumberOfName(TStringList* L, const std::string& Name) {
  for (int i = 0; i < L->Count(); ++i)
    if (AnsiCompareText(L->Strings(i), Name) == 0) return ObjectNumber(L, i);
  return L->Count() ? ObjectNumber(L, 0) : 0;
}

}  // namespace

// ---- canvas ----

void TrptPrinterCanvas::UpdateFont() {
  // A canvas without a printer, or one whose resolution is not read yet, keeps its font as it is.
  if (!Printer || Printer->DPI.y <= 0) return;
  TFont* f = Font();
  if (f->PixelsPerInch() == Printer->DPI.y) return;
  // The size in points is derived from the height in pixels and the resolution, so it is saved
  // first and set again afterwards. A 10 point font is about 13 pixels high at 96 dpi and 83 at
  // 600; without this it would print tiny.
  const int size = f->Size();
  f->SetPixelsPerInch(Printer->DPI.y);
  f->SetSize(size);
}

// ---- base printer ----

TrptCustomPrinter::TrptCustomPrinter(const std::string& AName, const std::string& APort)
    : Name(AName), Port(APort), Bins(std::make_unique<TStringList>()), Papers(std::make_unique<TStringList>()),
      FCanvas(std::make_unique<TrptPrinterCanvas>(this)) {
  rptInstallPreviewTexts();
  // These go in first because NumberOfName falls back to the first entry. TrptPrinter::Init skips
  // the same two numbers, so they are not listed twice.
  AddNumber(Bins.get(), rptGet("prDefault"), DMBIN_AUTO);
  AddNumber(Papers.get(), rptGet("prCustom"), DMPAPER_USER);
}

TrptCustomPrinter::~TrptCustomPrinter() = default;

int TrptCustomPrinter::IndexOfBin(int Number) const { return IndexOfNumber(Bins.get(), Number); }
int TrptCustomPrinter::IndexOfPaper(int Number) const { return IndexOfNumber(Papers.get(), Number); }
int TrptCustomPrinter::BinNumberOfName(const std::string& AName) const { return NumberOfName(Bins.get(), AName); }
int TrptCustomPrinter::PaperNumberOfName(const std::string& AName) const {
  return NumberOfName(Papers.get(), AName);
}

// ---- spooler printer ----

TrptPrinter::TrptPrinter(const std::string& AName, const std::string& APort) : TrptCustomPrinter(AName, APort) {}

TrptPrinter::~TrptPrinter() {
  // The canvas belongs to the base class and outlives this body, so it lets go of the context
  // before that is deleted.
  FCanvas->SetHandle(nullptr);
  if (FDC) DeleteDC(FDC);
  if (FHandle) ClosePrinter(FHandle);
}

// Opens the printer, reads its settings and fills the paper and bin lists, once. When the printer
// cannot be opened it returns quietly without FDevMode, and the paper methods then do nothing.
void TrptPrinter::Init() {
  if (Initialized) return;
  if (!OpenPrinter(Name.c_str(), &FHandle, nullptr)) {
    FHandle = nullptr;
    return;
  }
  const LONG size = DocumentProperties(nullptr, FHandle, Name.c_str(), nullptr, nullptr, 0);
  if (size <= 0) return;
  auto mode = std::make_unique<DEVMODEA>();
  std::memset(mode.get(), 0, sizeof(DEVMODEA));
  if (DocumentProperties(nullptr, FHandle, Name.c_str(), mode.get(), nullptr, DM_OUT_BUFFER) < 0) return;
  FDevMode = std::move(mode);
  // An information context is enough to measure with and starts no job; RecreateDC makes the real
  // one for printing.
  FDC = CreateIC(FDriver.c_str(), Name.c_str(), nullptr, FDevMode.get());
  if (!FDC) {
    FDevMode.reset();
    return;
  }
  FCanvas->SetHandle(FDC);
  ReadMetrics();
  // The Def fields keep what the driver starts with, while Paper and Orientation change with each
  // page. The metrics have to be read before this.
  DefPaper = FDevMode->dmPaperSize;
  DefPaperWidth = PaperWidth;
  DefPaperHeight = PaperHeight;
  DefOrientation = FDevMode->dmOrientation != DMORIENT_PORTRAIT;
  Paper = DefPaper;
  Orientation = DefOrientation;
  const char* port = Port.empty() ? nullptr : Port.c_str();
  const int papers = DeviceCapabilities(Name.c_str(), port, DC_PAPERS, nullptr, FDevMode.get());
  if (papers > 0) {
    // At most 256 papers are listed, but the buffers below are sized for the full count because
    // the driver fills in all of them.
    const int n = std::min(papers, 256);
    std::vector<WORD> numbers(static_cast<size_t>(papers));
    // Each name takes a field of 64 bytes, so the third starts at byte 128. A name that fills its
    // field has no terminator, which is why FieldText limits the length.
    std::vector<char> names(static_cast<size_t>(papers) * 64 + 1, 0);
    DeviceCapabilities(Name.c_str(), port, DC_PAPERS, reinterpret_cast<char*>(numbers.data()), FDevMode.get());
    DeviceCapabilities(Name.c_str(), port, DC_PAPERNAMES, names.data(), FDevMode.get());
    for (int i = 0; i < n; ++i)
      if (numbers[static_cast<size_t>(i)] != DMPAPER_USER)
        AddNumber(Papers.get(), FieldText(&names[static_cast<size_t>(i) * 64], 64), numbers[static_cast<size_t>(i)]);
  }
  const int bins = DeviceCapabilities(Name.c_str(), port, DC_BINS, nullptr, FDevMode.get());
  if (bins > 0) {
    std::vector<WORD> numbers(static_cast<size_t>(bins));
    // Bin names work like the paper names, with fields of 24 bytes.
    std::vector<char> names(static_cast<size_t>(bins) * 24 + 1, 0);
    DeviceCapabilities(Name.c_str(), port, DC_BINS, reinterpret_cast<char*>(numbers.data()), FDevMode.get());
    DeviceCapabilities(Name.c_str(), port, DC_BINNAMES, names.data(), FDevMode.get());
    for (int i = 0; i < bins; ++i)
      if (numbers[static_cast<size_t>(i)] != DMBIN_AUTO)
        AddNumber(Bins.get(), FieldText(&names[static_cast<size_t>(i) * 24], 24), numbers[static_cast<size_t>(i)]);
  }
  // -1 means that the user has picked no bin, so the pages' own bins apply.
  Bin = -1;
  Initialized = true;
}

// Turns device pixels into millimetres: 4960 pixels at 600 dpi are 4960 / 600 * 25.4, about 210
// mm. The right and bottom margins are what remains of the paper after the printable area and the
// opposite margin.
void TrptPrinter::ReadMetrics() {
  DPI.x = GetDeviceCaps(FDC, LOGPIXELSX);
  DPI.y = GetDeviceCaps(FDC, LOGPIXELSY);
  // Checked before the divisions below use either value.
  if (DPI.x == 0 || DPI.y == 0) throw Exception("Printer selected is not valid");
  PaperHeight = GetDeviceCaps(FDC, PHYSICALHEIGHT) / static_cast<Extended>(DPI.y) * 25.4;
  PaperWidth = GetDeviceCaps(FDC, PHYSICALWIDTH) / static_cast<Extended>(DPI.x) * 25.4;
  LeftMargin = GetDeviceCaps(FDC, PHYSICALOFFSETX) / static_cast<Extended>(DPI.x) * 25.4;
  TopMargin = GetDeviceCaps(FDC, PHYSICALOFFSETY) / static_cast<Extended>(DPI.y) * 25.4;
  RightMargin = PaperWidth - GetDeviceCaps(FDC, HORZRES) / static_cast<Extended>(DPI.x) * 25.4 - LeftMargin;
  BottomMargin = PaperHeight - GetDeviceCaps(FDC, VERTRES) / static_cast<Extended>(DPI.y) * 25.4 - TopMargin;
}

// Builds the context anew from FDevMode; Printing decides which kind, so callers set it first. The
// canvas is detached before the old context goes, and metrics and font follow the new one, whose
// resolution may differ.
void TrptPrinter::RecreateDC() {
  if (!FDevMode) return;
  FCanvas->SetHandle(nullptr);
  if (FDC) DeleteDC(FDC);
  FDC = Printing ? CreateDC(FDriver.c_str(), Name.c_str(), nullptr, FDevMode.get())
                 : CreateIC(FDriver.c_str(), Name.c_str(), nullptr, FDevMode.get());
  if (!FDC) throw Exception("Printer selected is not valid");
  FCanvas->SetHandle(FDC);
  ReadMetrics();
  FCanvas->UpdateFont();
}

void TrptPrinter::SetPaperForView(int PaperSize, bool Landscape, Extended APaperWidth, Extended APaperHeight) {
  if (!FDevMode) return;
  if (PaperSize == DMPAPER_USER) {
    // Custom paper borrows an A4 context for resolution and margins, then its own size replaces
    // A4's. The width and height are taken as given, not swapped for landscape. The call nests
    // only once, as A4 takes the other branch.
    SetPaperForView(DMPAPER_A4, Landscape, 0, 0);
    PaperWidth = APaperWidth;
    PaperHeight = APaperHeight;
  } else {
    FDevMode->dmFields = DM_ORIENTATION | DM_PAPERSIZE;
    FDevMode->dmPaperSize = static_cast<short>(PaperSize);
    FDevMode->dmOrientation = Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    RecreateDC();
  }
  Paper = PaperSize;
  Orientation = Landscape;
}

void TrptPrinter::SetPaperForPrinting(int PaperSize, bool Landscape, Extended APaperWidth, Extended APaperHeight,
                                      int ABin, int Duplex) {
  if (!FDevMode) return;
  // Flags are added here, where SetPaperForView replaces them, so other driver settings the user
  // made stay in force for the job.
  FDevMode->dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE;
  if (Duplex != 1) FDevMode->dmFields |= DM_DUPLEX;
  if (PaperSize == DMPAPER_USER) {
    FDevMode->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    // The driver wants tenths of a millimetre: 297 mm becomes 2970.
    FDevMode->dmPaperLength = static_cast<short>(std::lround(APaperHeight * 10));
    FDevMode->dmPaperWidth = static_cast<short>(std::lround(APaperWidth * 10));
  }
  FDevMode->dmPaperSize = static_cast<short>(PaperSize);
  FDevMode->dmOrientation = Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  // Copies are already laid out as pages by rptPrintPreparedPages; a driver count above 1 would
  // multiply them.
  FDevMode->dmCopies = 1;
  // A bin picked in the properties dialog goes before the one the page asks for.
  FDevMode->dmDefaultSource = static_cast<short>(Bin != -1 ? Bin : ABin);
  // 1 leaves the driver's duplex setting untouched, 4 asks for one-sided printing, and 2 and 3 are
  // the driver's own values.
  if (Duplex == 4)
    FDevMode->dmDuplex = DMDUP_SIMPLEX;
  else if (Duplex != 1)
    FDevMode->dmDuplex = static_cast<short>(Duplex);
  // ResetDC changes the paper within the running job. RecreateDC would delete the context and the
  // job with it.
  if (FDC) {
    ResetDC(FDC, FDevMode.get());
    ResetDC(FDC, FDevMode.get());
    FCanvas->SetHandle(FDC);
    ReadMetrics();
    FCanvas->UpdateFont();
  }
  Paper = PaperSize;
  Orientation = Landscape;
}

void TrptPrinter::BeginDoc() {
  // Set before RecreateDC, which otherwise would make an information context that cannot print.
  Printing = true;
  DOCINFOA info{};
  info.cbSize = sizeof(info);
  info.lpszDocName = Title.c_str();
  // Without a file name the job goes to the printer's own port.
  info.lpszOutput = FileName.empty() ? nullptr : FileName.c_str();
  RecreateDC();
  if (StartDoc(FDC, &info) <= 0) {
    Printing = false;
    // Back to an information context, so that the printer can still be measured after the failed
    // start.
    RecreateDC();
    throw Exception("Printing failed: " + SysErrorMessage(GetLastError()));
  }
}

void TrptPrinter::BeginPage() {
  if (FDC) StartPage(FDC);
}
void TrptPrinter::EndPage() {
  // The leading colons reach the Windows function; the plain name would mean this method.
  if (FDC) ::EndPage(FDC);
}

void TrptPrinter::EndDoc() {
  if (FDC) ::EndDoc(FDC);
  Printing = false;
  RecreateDC();
  // The bin picked by the user serves one job only.
  Bin = -1;
}

// Ends like EndDoc, but the spooler drops the job instead of printing it.
void TrptPrinter::Abort() {
  if (FDC) AbortDoc(FDC);
  Printing = false;
  RecreateDC();
  Bin = -1;
}

// Sends data straight to the spooler, past the device context and its canvas. Call WriteRaw after
// this and EndRawJob last. Title and type are copied because the structure wants writable strings,
// which must live until StartDocPrinter returns.
void TrptPrinter::BeginRawJob() {
  RecreateDC();
  if (!FHandle) return;
  DOC_INFO_1A info{};
  std::string title = Title;
  std::string type = "RAW";
  info.pDocName = title.data();
  info.pOutputFile = nullptr;
  info.pDatatype = type.data();
  StartDocPrinter(FHandle, 1, &info);
  StartPagePrinter(FHandle);
}

void TrptPrinter::WriteRaw(const std::string& Text) {
  if (!FHandle) return;
  DWORD written = 0;
  // The length is passed along, so zero bytes within printer commands are sent too.
  WritePrinter(FHandle, Text.data(), static_cast<DWORD>(Text.size()), &written);
}

void TrptPrinter::EndRawJob() {
  if (!FHandle) return;
  EndPagePrinter(FHandle);
  EndDocPrinter(FHandle);
}

void TrptPrinter::ShowPropertiesDialog() {
  if (!FHandle || !FDevMode) return;
  if (DocumentProperties(GetActiveWindow(), FHandle, Name.c_str(), FDevMode.get(), FDevMode.get(),
                         DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER) == IDOK) {
    // Remembered so that it overrides the pages' bins until the job ends.
    Bin = FDevMode->dmDefaultSource;
    RecreateDC();
  }
}

// ---- virtual printer ----

void TrptVirtualPrinter::Init() {
  if (Initialized) return;
  DPI = POINT{600, 600};
  DefPaper = DMPAPER_A4;
  DefOrientation = false;
  DefPaperWidth = 210;
  DefPaperHeight = 297;
  // The papers have no names here, only numbers, which is what IndexOfPaper searches.
  for (const TrptPaperEntry& p : rptPaperTable()) AddNumber(Papers.get(), "", p.Number);
  Bin = -1;
  SetPaperForView(DefPaper, false, DefPaperWidth, DefPaperHeight);
  Initialized = true;
}

// The table gives upright sizes, so landscape swaps them: A4 becomes 297 by 210. A number that is
// not in the table is treated as custom paper with the size given.
void TrptVirtualPrinter::SetPaperForView(int PaperSize, bool Landscape, Extended APaperWidth,
                                         Extended APaperHeight) {
  Extended w = 0, h = 0;
  if (PaperSize != DMPAPER_USER && rptPaperSizeMM(PaperSize, w, h)) {
    Paper = PaperSize;
    PaperWidth = Landscape ? h : w;
    PaperHeight = Landscape ? w : h;
  } else {
    Paper = DMPAPER_USER;
    PaperWidth = APaperWidth;
    PaperHeight = APaperHeight;
  }
  Orientation = Landscape;
  LeftMargin = TopMargin = RightMargin = BottomMargin = 5;
}

void TrptVirtualPrinter::SetPaperForPrinting(int PaperSize, bool Landscape, Extended APaperWidth,
                                             Extended APaperHeight, int ABin, int) {
  SetPaperForView(PaperSize, Landscape, APaperWidth, APaperHeight);
  Bin = ABin;
}

// ---- the list ----

TrptPrinters::TrptPrinters() : FNames(std::make_unique<TStringList>()) { FillPrinters(); }

TrptPrinters::~TrptPrinters() = default;

// Destroys all printer objects first, so pointers taken from the list earlier are no longer valid.
// FNames and FPrinters are filled in step; the print dialog relies on a name's position being the
// printer's index.
void TrptPrinters::FillPrinters() {
  FPrinters.clear();
  FNames->Clear();
  FPrinterIndex = -1;
  DWORD needed = 0, returned = 0;
  const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  // With their ports: the print dialog shows where a printer prints, and a printer on "FILE:"
  // asks for its file (rptPrintPreparedPages).
  EnumPrinters(flags, nullptr, 5, nullptr, 0, &needed, &returned);
  if (needed > 0) {
    // The records come first in this buffer and the strings they point to lie in it as well, so
    // names and ports are copied while it lives.
    std::vector<BYTE> buf(needed);
    if (EnumPrinters(flags, nullptr, 5, buf.data(), needed, &needed, &returned)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_5A*>(buf.data());
      for (DWORD i = 0; i < returned; ++i) {
        const std::string name = info[i].pPrinterName ? info[i].pPrinterName : "";
        FPrinters.push_back(std::make_unique<TrptPrinter>(name, info[i].pPortName ? info[i].pPortName : ""));
        FNames->Add(name);
      }
    }
  }
  if (!FPrinters.empty()) {
    FHasPhysicalPrinters = true;
    // The whole profile value, however long the printer's name is.
    std::string device;
    for (DWORD size = 256;; size *= 2) {
      std::vector<char> buf(size, 0);
      const DWORD got = GetProfileString("windows", "device", "", buf.data(), size);
      // A value that was cut fills the buffer to size - 1, so only a shorter result is surely
      // whole; otherwise the size doubles, up to 1 MB.
      if (got + 1 < size || size >= (1u << 20)) {
        device.assign(buf.data(), strnlen(buf.data(), size));
        break;
      }
    }
    // The value reads "name,driver,port"; without a comma the whole of it is the name.
    const std::string name = device.substr(0, device.find(','));
    int index = IndexOf(name);
    // A default that is not installed (any more) leaves the first printer current, so that
    // printing always has a printer to work with.
    if (index < 0) index = 0;
    SetPrinterIndex(index);
  } else {
    FHasPhysicalPrinters = false;
    // Keeps the list from being empty, so index 0 can always be selected.
    FPrinters.push_back(std::make_unique<TrptVirtualPrinter>(rptGet("prVirtual"), ""));
    FNames->Add(rptGet("prVirtual"));
    SetPrinterIndex(0);
  }
}

// -1 is out of bounds too, so GetPrinter throws while no printer is current.
TrptCustomPrinter* TrptPrinters::GetItems(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  return FPrinters[static_cast<size_t>(Index)].get();
}

int TrptPrinters::IndexOf(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiCompareText(FPrinters[static_cast<size_t>(i)]->Name, Name) == 0) return i;
  return -1;
}

void TrptPrinters::SetPrinterIndex(int Value) {
  // Initialized before the index changes: if this throws, the earlier printer stays current.
  if (Value != -1) GetItems(Value)->Init();
  FPrinterIndex = Value;
}

TrptCustomPrinter* TrptPrinters::GetPrinter() const { return GetItems(FPrinterIndex); }

namespace {
std::unique_ptr<TrptPrinters>& GlobalPrinters() {
  static std::unique_ptr<TrptPrinters> printers;
  return printers;
}
}  // namespace

// The first call lists the printers; later calls return the same list until rptFreeGlobalPrinters.
TrptPrinters* rptGlobalPrinters() {
  if (!GlobalPrinters()) GlobalPrinters() = std::make_unique<TrptPrinters>();
  return GlobalPrinters().get();
}

// Pointers to the list and its printers end here; the next rptGlobalPrinters call builds a new
// list.
void rptFreeGlobalPrinters() { GlobalPrinters().reset(); }
