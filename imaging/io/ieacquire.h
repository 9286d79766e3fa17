// Acquisition from scanners and cameras, over SANE (iesane.h).
//
// TIEWia: the device manager of one IO component. It lists the devices the scanner library finds
// (DevicesInfo, refreshed by FillListWithDevices, which reports a changed list as an item created,
// item deleted or tree updated event), remembers the chosen device (CurrentIndex) and transfers
// pages from it, reporting progress through ProgressCallback (which answers whether to go on).
//
// TIETWainParams: the scanner settings of an IO component. Each list holds one setting: its
// CurrentValue is the value asked for, its items or range what the open device offers (filled by
// FillFromScanner). Apply maps them onto the device's options where it has one: PixelType onto
// "mode" (0 black and white, 1 grey, 2 colour), BitDepth onto "depth", XResolution and
// YResolution onto "resolution" (or "x-resolution" and "y-resolution"), Brightness, Contrast and
// Threshold onto the options of those names (only once changed), the acquire frame (inches) onto
// "tl-x", "tl-y", "br-x" and "br-y", FeederEnabled onto a "source" naming a document feeder.
// XScaling, YScaling, Rotation, Orientation, Units and Gamma have no scanner option: devices
// that have none ignore them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ielists.h"
#include "platform/rtl/object.h"

class TIEBitmap;
class TIESaneScanner;
class TIEWia;
class TIOParamsVals;

// Pixel types of TIETWainParams.PixelType.
enum : int32_t { ieptBW = 0, ieptGray = 1, ieptRGB = 2 };

// Device events (TIEWia.LastEvent).
enum : uint8_t { ieweNone = 0, ieweTreeUpdated = 1, ieweItemCreated = 2, ieweItemDeleted = 3 };
// Their identifiers, as ImageEventCallback receives them.
extern const char* const IEWiaEventItemCreated;
extern const char* const IEWiaEventItemDeleted;
extern const char* const IEWiaEventTreeUpdated;

// One device of the list.
class TIEWiaDeviceInfo : public TObject {
  ORV_CLASS(TIEWiaDeviceInfo, TObject)
public:
  std::string ID;            // the scanner library's device name
  std::string Name;          // model
  std::string Manufacturer;  // vendor
  std::string DeviceType;    // "flatbed scanner", "virtual device", ...
};

// Receives device events for its TIEWia.
class TWiaEventCallBack : public TObject {
  ORV_CLASS(TWiaEventCallBack, TObject)
public:
  explicit TWiaEventCallBack(TIEWia* Owner) : FOwner(Owner) {}
  // Maps the event identifier to TIEWia.LastEvent and raises OnItemsChanged; any other
  // identifier does nothing. Answers 0.
  int ImageEventCallback(const std::string& EventID);

private:
  TIEWia* FOwner;
};

class TIETWainParams;

class TIEWia : public TObject {
  ORV_CLASS(TIEWia, TObject)
public:
  explicit TIEWia(TObject* Owner);
  ~TIEWia() override;

  std::function<void(TObject* Sender)> OnItemsChanged;
  TObject* ParentControl = nullptr;
  std::function<void(TObject* Sender)> OnMultiTransfer;
  // Percent done of a transfer; answers whether to go on.
  std::function<bool(void* Data, int Percent)> ProgressCallback;
  void* ProgressData = nullptr;
  TIEBitmap* ProcessingBitmap = nullptr;
  bool TakePicture = true;
  bool DeleteTakenPicture = false;
  std::string TransferFileName;
  int32_t TransferFormat = 0;
  int32_t CurrentIndex = 0;  // the device to transfer from
  uint8_t LastEvent = ieweNone;

  // Reads the device list again; when it differs from the list read before, reports an item
  // created (devices added), item deleted (devices gone) or tree updated (both) event.
  void FillListWithDevices();
  void ClearDevicesInfo();
  int DevicesInfoCount() const { return static_cast<int>(FDevicesInfo.size()); }
  TIEWiaDeviceInfo* DevicesInfo(int Index) const;
  // Chooses a device by its ID (the list is read when empty); false when there is none.
  bool SelectDevice(const std::string& ID);

  // Transfers pages from the current device with Settings applied: one page, or with
  // Settings.FeederEnabled and AutoFeed every page until the feeder is empty. Each page goes to
  // OnPage with its resolution. Answers the pages transferred, or -1 when the transfer failed or
  // was cancelled through ProgressCallback (LastError tells which).
  int Transfer(TIETWainParams* Settings, bool Multiple,
               const std::function<void(TIEBitmap* Page, double DpiX, double DpiY)>& OnPage);
  const std::string& LastError() const { return FLastError; }
  // Opens the device Settings name (else the current one) and fills Settings' lists with what
  // it offers (TIETWainParams.FillFromScanner). False when it cannot be opened.
  bool ReadCapabilities(TIETWainParams* Settings);

private:
  std::string DeviceFor(TIETWainParams* Settings);
  std::vector<std::unique_ptr<TIEWiaDeviceInfo>> FDevicesInfo;
  std::vector<std::string> FKnownIDs;
  bool FListRead = false;
  std::unique_ptr<TObject> FRootItem;
  std::unique_ptr<TWiaEventCallBack> FEventCallbacks[3];
  std::string FLastError;
};

class TIETWainParams : public TObject {
  ORV_CLASS(TIETWainParams, TObject)
public:
  explicit TIETWainParams(TObject* Owner);
  ~TIETWainParams() override;
  TObject* Owner() const { return FOwner; }

  // Clears every list and string and sets every value to its default.
  void SetDefaults();

  // Numeric settings (CurrentValue) with what the device offers.
  TIEDoubleList XResolution, YResolution, XScaling, YScaling, Contrast, Brightness, Threshold, Rotation;
  TIEIntegerList PixelType, BitDepth, Orientation, Units;

  bool VisibleDialog = true;
  bool ShowSettingsOnly = false;
  bool ProgressIndicators = true;
  bool DuplexEnabled = false;
  // True by default for the multi-image input, which takes every page of a feeder.
  bool FeederEnabled = false;
  bool AutoFeed = false;
  bool AcquireMultiple = false;
  bool AcquireFrameEnabled = false;
  double AcquireFrameLeft = 0, AcquireFrameTop = 0, AcquireFrameRight = 0, AcquireFrameBottom = 0;  // inches
  double Gamma = 2.2;
  int32_t BufferedTransfer = 1;
  // The source to use (a device ID; empty: the device manager's current one) and its identity,
  // filled when it is opened.
  std::string SelectedSourceName, Manufacturer, ProductFamily, ProductName;

  // Maps the settings onto the scanner's options (see above).
  void Apply(TIESaneScanner& Scanner) const;
  // Fills each list's values or range (and the current value) from the scanner's options.
  void FillFromScanner(TIESaneScanner& Scanner);

private:
  TObject* FOwner;
};

// Fills a parameter set from an acquired page: size, samples, no palette, the resolution.
void IEFillAcquiredParams(TIOParamsVals* Params, TIEBitmap* Page, double DpiX, double DpiY);
