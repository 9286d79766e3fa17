// Acquisition objects over SANE: see ieacquire.h.
#include "imaging/io/ieacquire.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "imaging/core/iebitmap.h"
#include "imaging/io/iemio.h"
#include "imaging/io/iesane.h"

// Scans images over SANE: the device manager lists devices and pulls pages, and the settings
// object translates its values to and from the device's options. A transfer picks a device ID,
// opens the scanner, applies the settings and then scans page by page into a caller's callback.
// Options are found by name and their string choices by word fragments, because devices word them
// differently. A changed device list travels through the event callback objects, which set the
// manager's last event and raise its change handler.
ORV_CLASS_IMPL(TIEWiaDeviceInfo, TObject)
ORV_CLASS_IMPL(TWiaEventCallBack, TObject)
ORV_CLASS_IMPL(TIEWia, TObject)
ORV_CLASS_IMPL(TIETWainParams, TObject)

const char* const IEWiaEventItemCreated = "{4C8F4EF5-E14F-11D2-B326-00C04F68CE61}";
const char* const IEWiaEventItemDeleted = "{1D22A559-E14F-11D2-B326-00C04F68CE61}";
const char* const IEWiaEventTreeUpdated = "{C9859B91-4AB2-4CD6-A1FC-582EEC55E585}";

namespace {

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// can hold for non-ASCII text.
std::string AcqLower(std::string S) {
  for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

// Only S is lowered, so Part must already be lower case or it can never match.
bool Contains(const std::string& S, const char* Part) { return AcqLower(S).find(Part) != std::string::npos; }

// The first choice of a string option that contains one of Parts (in the order of Parts).
std::string Choose(const std::vector<std::string>& Choices, std::initializer_list<const char*> Parts) {
  // Parts is the outer loop, so its order is the priority. With "duplex" before "adf", the choices
  // "ADF Front" and "ADF Duplex" give "ADF Duplex", although it is listed second.
  for (const char* p : Parts)
    for (const std::string& c : Choices)
      if (Contains(c, p)) return c;
  return {};
}

// The values or the range the option allows, and its current value.
void FillDouble(TIESaneScanner& S, const char* Option, TIEDoubleList& L) {
  L.Clear();
  TIESaneConstraint c;
  if (!S.GetConstraint(Option, c)) return;
  if (c.IsRange) {
    L.RangeMin = c.Min;
    L.RangeMax = c.Max;
    L.RangeStep = c.Step;
  }
  for (double v : c.Values) L.Add(v);
  double v;
  if (S.GetNumber(Option, v)) L.CurrentValue = v;
}

}  // namespace

// ---------------------------------------------------------------- events

int TWiaEventCallBack::ImageEventCallback(const std::string& EventID) {
  if (!FOwner) return 0;
  uint8_t code;
  if (EventID == IEWiaEventTreeUpdated)
    code = ieweTreeUpdated;
  else if (EventID == IEWiaEventItemCreated)
    code = ieweItemCreated;
  else if (EventID == IEWiaEventItemDeleted)
    code = ieweItemDeleted;
  else
    return 0;
  // Set before the handler runs, so that the handler can read which event it was called for.
  FOwner->LastEvent = code;
  if (FOwner->OnItemsChanged) FOwner->OnItemsChanged(FOwner);
  return 0;
}

// ---------------------------------------------------------------- device manager

TIEWia::TIEWia(TObject* Owner) : ParentControl(Owner) {
  // Item created, item deleted and tree updated, in this order.
  for (auto& cb : FEventCallbacks) cb = std::make_unique<TWiaEventCallBack>(this);
}

TIEWia::~TIEWia() {
  for (auto& cb : FEventCallbacks) cb.reset();
  ClearDevicesInfo();
  FRootItem.reset();
}

// Frees the device records, so pointers obtained from DevicesInfo must not be kept across a
// refresh.
void TIEWia::ClearDevicesInfo() {
  while (!FDevicesInfo.empty()) FDevicesInfo.pop_back();
}

// Answers nullptr for an index outside the list. DeviceFor relies on this, since CurrentIndex can
// point past the end of an empty or shortened list.
TIEWiaDeviceInfo* TIEWia::DevicesInfo(int Index) const {
  return Index >= 0 && Index < DevicesInfoCount() ? FDevicesInfo[static_cast<size_t>(Index)].get() : nullptr;
}

void TIEWia::FillListWithDevices() {
  ClearDevicesInfo();
  std::vector<std::string> ids;
  for (const TIESaneDevice& d : IESaneDevices()) {
    auto info = std::make_unique<TIEWiaDeviceInfo>();
    info->ID = d.Name;
    info->Name = d.Model;
    info->Manufacturer = d.Vendor;
    info->DeviceType = d.Type;
    ids.push_back(d.Name);
    FDevicesInfo.push_back(std::move(info));
  }
  // The first read only sets the baseline for later comparisons and raises no event.
  const bool first = !FListRead;
  FListRead = true;
  std::vector<std::string> before = FKnownIDs;
  // Stored before any event is raised, so a handler that refreshes the list again compares with
  // the new state and does not report the same change twice.
  FKnownIDs = ids;
  if (first) return;
  // binary_search needs sorted input. Sorting both copies also means that a mere change of order
  // is no event.
  std::sort(before.begin(), before.end());
  std::sort(ids.begin(), ids.end());
  bool added = false, removed = false;
  // Example: before A, B and now B, C makes C added and A removed, which is reported as one tree
  // updated event rather than two separate ones.
  for (const std::string& id : ids) added |= !std::binary_search(before.begin(), before.end(), id);
  for (const std::string& id : before) removed |= !std::binary_search(ids.begin(), ids.end(), id);
  if (added && removed)
    FEventCallbacks[2]->ImageEventCallback(IEWiaEventTreeUpdated);
  else if (added)
    FEventCallbacks[0]->ImageEventCallback(IEWiaEventItemCreated);
  else if (removed)
    FEventCallbacks[1]->ImageEventCallback(IEWiaEventItemDeleted);
}

// CurrentIndex changes only on a match; an unknown ID leaves the earlier choice in place.
bool TIEWia::SelectDevice(const std::string& ID) {
  if (FDevicesInfo.empty()) FillListWithDevices();
  for (int i = 0; i < DevicesInfoCount(); ++i)
    if (FDevicesInfo[static_cast<size_t>(i)]->ID == ID) {
      CurrentIndex = i;
      return true;
    }
  return false;
}

// Each page lives only for one turn of the loop, so OnPage must copy or take over the pixels it
// wants to keep. A failure on a later page answers -1 even though earlier pages were already
// delivered.
int TIEWia::Transfer(TIETWainParams* Settings, bool Multiple,
                     const std::function<void(TIEBitmap* Page, double DpiX, double DpiY)>& OnPage) {
  FLastError.clear();
  const std::string id = DeviceFor(Settings);
  if (id.empty()) return -1;
  TIESaneScanner scanner;
  if (!scanner.Open(id, FLastError)) return -1;
  if (Settings) {
    for (const TIESaneDevice& d : IESaneDevices())
      if (d.Name == id) {
        Settings->Manufacturer = d.Vendor;
        Settings->ProductFamily = d.Type;
        Settings->ProductName = d.Model;
      }
    Settings->Apply(scanner);
  }
  // Read after Apply, so the pages carry the resolution the device reports rather than the one
  // asked for. A device without "y-resolution" gets the horizontal value for both.
  double dpiX = 0, dpiY = 0;
  if (!scanner.GetNumber("resolution", dpiX)) scanner.GetNumber("x-resolution", dpiX);
  if (!scanner.GetNumber("y-resolution", dpiY)) dpiY = dpiX;
  const bool feeder = Settings && Settings->FeederEnabled && Settings->AutoFeed && Multiple;
  int pages = 0;
  for (;;) {
    TIEBitmap page;
    auto progress = [this](int Percent) { return !ProgressCallback || ProgressCallback(ProgressData, Percent); };
    // Points at the loop's local bitmap, so it is reset right after the scan to avoid a dangling
    // pointer.
    ProcessingBitmap = &page;
    TIESaneScanner::TResult r = scanner.ScanPage(&page, progress, FLastError);
    ProcessingBitmap = nullptr;
    // An empty feeder is the normal end once a page has arrived: with three sheets the fourth scan
    // lands here and 3 is returned. Before the first page it is an error.
    if (r == TIESaneScanner::srNoDocs) {
      if (pages > 0) break;
      FLastError = "The document feeder is empty";
      return -1;
    }
    if (r == TIESaneScanner::srCancelled) {
      FLastError = "The transfer was cancelled";
      return -1;
    }
    if (r != TIESaneScanner::srOK) return -1;
    ++pages;
    if (OnPage) OnPage(&page, dpiX, dpiY);
    if (OnMultiTransfer) OnMultiTransfer(this);
    if (!feeder) break;
  }
  return pages;
}

// A source named in Settings wins and is not checked against the list; otherwise the device at
// CurrentIndex is used, reading the list first if it is empty. An empty answer means failure, with
// FLastError set.
std::string TIEWia::DeviceFor(TIETWainParams* Settings) {
  std::string id = Settings ? Settings->SelectedSourceName : std::string();
  if (id.empty()) {
    if (FDevicesInfo.empty()) FillListWithDevices();
    if (TIEWiaDeviceInfo* d = DevicesInfo(CurrentIndex)) id = d->ID;
  }
  if (id.empty()) FLastError = "No scanner or camera is available";
  return id;
}

bool TIEWia::ReadCapabilities(TIETWainParams* Settings) {
  FLastError.clear();
  if (!Settings) return false;
  const std::string id = DeviceFor(Settings);
  if (id.empty()) return false;
  TIESaneScanner scanner;
  if (!scanner.Open(id, FLastError)) return false;
  Settings->FillFromScanner(scanner);
  return true;
}

// ---------------------------------------------------------------- scanner settings

TIETWainParams::TIETWainParams(TObject* Owner) : FOwner(Owner) { SetDefaults(); }

TIETWainParams::~TIETWainParams() = default;

// The lists are cleared before the current values are assigned. The feeder settings default to on
// only when the owner is a TImageryMIO; a null owner fails the cast and leaves them off.
void TIETWainParams::SetDefaults() {
  for (TIEDoubleList* l : {&XResolution, &YResolution, &XScaling, &YScaling, &Contrast, &Brightness, &Threshold,
                           &Rotation})
    l->Clear();
  for (TIEIntegerList* l : {&PixelType, &BitDepth, &Orientation, &Units}) l->Clear();
  PixelType.CurrentValue = ieptRGB;
  BitDepth.CurrentValue = 8;
  XScaling.CurrentValue = YScaling.CurrentValue = 1.0;
  VisibleDialog = true;
  ShowSettingsOnly = false;
  ProgressIndicators = true;
  DuplexEnabled = false;
  const bool multi = dynamic_cast<TImageryMIO*>(FOwner) != nullptr;
  FeederEnabled = AutoFeed = AcquireMultiple = multi;
  AcquireFrameEnabled = false;
  AcquireFrameLeft = AcquireFrameTop = AcquireFrameRight = AcquireFrameBottom = 0;
  Gamma = 2.2;
  BufferedTransfer = 1;
  SelectedSourceName.clear();
  Manufacturer.clear();
  ProductFamily.clear();
  ProductName.clear();
}

void TIETWainParams::Apply(TIESaneScanner& S) const {
  TIESaneConstraint c;
  // Source first: the other options may depend on it.
  if (S.GetConstraint("source", c) && !c.Strings.empty()) {
    std::string src;
    if (FeederEnabled)
      src = DuplexEnabled ? Choose(c.Strings, {"duplex", "feeder", "adf"}) : Choose(c.Strings, {"feeder", "adf"});
    else
      for (const std::string& s : c.Strings)
        if (!Contains(s, "feeder") && !Contains(s, "adf")) {
          // Without the feeder, the first source naming neither "feeder" nor "adf" is taken, such
          // as "Flatbed".
          src = s;
          break;
        }
    if (!src.empty()) S.SetString("source", src);
  }
  bool lineartByDepth = false;
  if (S.GetConstraint("mode", c) && !c.Strings.empty()) {
    std::string mode;
    switch (PixelType.CurrentValue) {
      case ieptBW:
        mode = Choose(c.Strings, {"lineart", "binary", "black"});
        // A device with no black and white mode is asked for grey at a depth of 1 bit instead.
        // Where such a mode exists, no depth is sent at all.
        if (mode.empty()) {
          mode = Choose(c.Strings, {"gray", "grey"});
          lineartByDepth = true;
        }
        break;
      case ieptGray:
        mode = Choose(c.Strings, {"gray", "grey"});
        break;
      default:
        mode = Choose(c.Strings, {"color", "colour", "rgb"});
        break;
    }
    if (!mode.empty()) S.SetString("mode", mode);
  }
  if (lineartByDepth)
    S.SetNumber("depth", 1);
  else if (BitDepth.CurrentValue > 0 && PixelType.CurrentValue != ieptBW)
    S.SetNumber("depth", BitDepth.CurrentValue);
  // "x-resolution" is tried only when setting "resolution" fails.
  if (XResolution.CurrentValue > 0) {
    if (!S.SetNumber("resolution", XResolution.CurrentValue)) S.SetNumber("x-resolution", XResolution.CurrentValue);
  }
  if (YResolution.CurrentValue > 0) S.SetNumber("y-resolution", YResolution.CurrentValue);
  // Zero stands for unchanged in these three settings, so it is never sent and the device keeps
  // its own value.
  if (Brightness.CurrentValue != 0) S.SetNumber("brightness", Brightness.CurrentValue);
  if (Contrast.CurrentValue != 0) S.SetNumber("contrast", Contrast.CurrentValue);
  if (Threshold.CurrentValue != 0) S.SetNumber("threshold", Threshold.CurrentValue);
  if (AcquireFrameEnabled && AcquireFrameRight > AcquireFrameLeft && AcquireFrameBottom > AcquireFrameTop) {
    double dpi = 0;
    S.GetNumber("resolution", dpi);
    // Converts inches to the option's own unit: 8.5 inches becomes 215.9 for an option in
    // millimetres, or 2550 at 300 dpi otherwise. Without a positive dpi the second form cannot be
    // computed and the option is left alone.
    auto put = [&S, dpi](const char* Option, double Inches) {
      if (S.IsMillimetres(Option))
        S.SetNumber(Option, Inches * 25.4);
      else if (dpi > 0)
        S.SetNumber(Option, Inches * dpi);
    };
    put("tl-x", AcquireFrameLeft);
    put("tl-y", AcquireFrameTop);
    put("br-x", AcquireFrameRight);
    put("br-y", AcquireFrameBottom);
  }
}

void TIETWainParams::FillFromScanner(TIESaneScanner& S) {
  FillDouble(S, S.HasOption("resolution") ? "resolution" : "x-resolution", XResolution);
  FillDouble(S, S.HasOption("y-resolution") ? "y-resolution" : (S.HasOption("resolution") ? "resolution" : "x-resolution"),
             YResolution);
  FillDouble(S, "brightness", Brightness);
  FillDouble(S, "contrast", Contrast);
  FillDouble(S, "threshold", Threshold);
  // BitDepth must be filled before PixelType, which looks for a depth of 1 in it.
  BitDepth.Clear();
  TIESaneConstraint c;
  if (S.GetConstraint("depth", c))
    for (double v : c.Values) BitDepth.Add(static_cast<int32_t>(v));
  double v;
  if (S.GetNumber("depth", v)) BitDepth.CurrentValue = static_cast<int32_t>(v);
  PixelType.Clear();
  if (S.GetConstraint("mode", c)) {
    // Black and white is offered for a matching mode or for a depth of 1, mirroring the fallback
    // in Apply. Modes "Gray" and "Color" with depths 1 and 8 therefore list all three pixel types.
    bool oneBit = false;
    for (int i = 0; i < BitDepth.Count; ++i) oneBit |= BitDepth.Get(i) == 1;
    if (oneBit || !Choose(c.Strings, {"lineart", "binary", "black"}).empty()) PixelType.Add(ieptBW);
    if (!Choose(c.Strings, {"gray", "grey"}).empty()) PixelType.Add(ieptGray);
    if (!Choose(c.Strings, {"color", "colour", "rgb"}).empty()) PixelType.Add(ieptRGB);
  }
}
