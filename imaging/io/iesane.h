// Scanners through SANE (libsane): our small layer over the library, used by the acquisition
// objects (ieacquire.h). The library is started when the first user needs it and ended when the
// last one lets go, so a device list read while no scanner is open is always fresh (backends
// read their configuration at start). Everything runs on the calling thread.
//
// A scan delivers one page as a TIEBitmap: 1-bit grey pages as ie1g, grey pages as ie8g, colour
// pages (one frame or three single-colour frames) as ie24RGB; 16-bit samples keep their high byte.
// Pages of unknown length (hand scanners) are read to their end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TIEBitmap;

struct TIESaneDevice {
  std::string Name;    // the library's device name ("backend:device"), used to open it
  std::string Vendor;
  std::string Model;
  std::string Type;    // "flatbed scanner", "virtual device", ...
};

// The devices the library finds now (empty when it cannot start).
std::vector<TIESaneDevice> IESaneDevices();

// How many requests for asynchronous thread cancellation this process has taken as deferred
// (iesane.cpp tells why); the scanner library's page readers make one each.
int IESaneDeferredCancelRequests();

// The range or the list of values a numeric option allows.
struct TIESaneConstraint {
  bool IsRange = false;
  double Min = 0, Max = 0, Step = 0;
  std::vector<double> Values;            // word lists
  std::vector<std::string> Strings;      // string lists
};

class TIESaneScanner {
public:
  enum TResult { srOK, srNoDocs, srCancelled, srError };

  TIESaneScanner() = default;
  ~TIESaneScanner();
  TIESaneScanner(const TIESaneScanner&) = delete;
  TIESaneScanner& operator=(const TIESaneScanner&) = delete;

  bool Open(const std::string& DeviceName, std::string& Error);
  void Close();
  bool IsOpen() const { return FHandle != nullptr; }

  // Options by their well-known names ("mode", "resolution", "tl-x", ...). An option counts only
  // while it is active and settable. Numbers are in the option's own unit (dpi, mm, percent).
  bool HasOption(const std::string& Name) const;
  bool GetNumber(const std::string& Name, double& Value) const;
  bool GetConstraint(const std::string& Name, TIESaneConstraint& Constraint) const;
  // Sets a number; integer options take it rounded, values outside a range or list are brought
  // to the nearest allowed one. False when the option is missing or refuses the value.
  bool SetNumber(const std::string& Name, double Value);
  bool SetString(const std::string& Name, const std::string& Value);
  // True when the option's unit is millimetres (else pixels, for geometry options).
  bool IsMillimetres(const std::string& Name) const;

  // Scans one page into Bitmap. Progress gets the percent done and answers whether to go on;
  // answering false cancels the scan (srCancelled, Bitmap untouched). srNoDocs when a document
  // feeder is empty. Error tells what failed on srError.
  TResult ScanPage(TIEBitmap* Bitmap, const std::function<bool(int Percent)>& Progress, std::string& Error);

private:
  int FindOption(const std::string& Name) const;
  void* FHandle = nullptr;
  bool FStarted = false;
};
