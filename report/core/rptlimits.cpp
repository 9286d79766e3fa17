#include "report/core/rptlimits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptbands.h"
#include "report/core/rptbarcodeview.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptstyles.h"
#include "report/core/rptview.h"
#include "report/core/rptxml.h"
#include "report/core/rptxmlserializer.h"

namespace {

// Object bounds are pixels at 96 per inch: 100000 is about 26 metres, far outside any page.
constexpr double kFarOutside = 100000;
// Paper sizes and margins are millimetres: the same 26 metres, in whole millimetres.
constexpr double kFarOutsideMM = 26458;
// Gaps, spacing and corner curves inside one object, in pixels (about 26 cm).
constexpr double kInsideObject = 1000;
// Rows of a band without a dataset and records of a range: each one is a printed band.
constexpr double kMaxRows = 1000000;

std::vector<TrptValueLimit> BuildLimits() {
  const TClass comp = TrptComponent::StaticClass(), page = TrptReportPage::StaticClass(),
               band = TrptDataBand::StaticClass(), memo = TrptCustomMemoView::StaticClass();
  return {
      {comp, "Left", -kFarOutside, kFarOutside},
      {comp, "Top", -kFarOutside, kFarOutside},
      {comp, "Width", 0, kFarOutside},
      {comp, "Height", 0, kFarOutside},
      // A line runs from its Left and Top corner to the opposite one, either way: a diagonal
      // line keeps a negative width or height when its end is dragged above or left of its start.
      {TrptCustomLineView::StaticClass(), "Width", -kFarOutside, kFarOutside},
      {TrptCustomLineView::StaticClass(), "Height", -kFarOutside, kFarOutside},
      {page, "PaperWidth", 0, kFarOutsideMM},
      {page, "PaperHeight", 0, kFarOutsideMM},
      {page, "LeftMargin", 0, kFarOutsideMM},
      {page, "RightMargin", 0, kFarOutsideMM},
      {page, "TopMargin", 0, kFarOutsideMM},
      {page, "BottomMargin", 0, kFarOutsideMM},
      {page, "ColumnWidth", 0, kFarOutsideMM},
      {page, "Columns", 0, rptMaxColumns},
      {band, "Columns", 0, rptMaxColumns},
      {band, "ColumnWidth", 0, kFarOutside},
      {band, "ColumnGap", 0, kFarOutside},
      {band, "RowCount", 0, kMaxRows},
      {memo, "GapX", 0, kInsideObject},
      {memo, "GapY", 0, kInsideObject},
      {memo, "CharSpacing", 0, kInsideObject},
      {memo, "LineSpacing", 0, kInsideObject},
      {memo, "ParagraphGap", 0, kInsideObject},
      {memo, "Rotation", -360, 360},
      {TrptBarCodeView::StaticClass(), "Rotation", -360, 360},
      {TrptBarCodeView::StaticClass(), "Zoom", 0.01, 100},
      {TrptShapeView::StaticClass(), "Curve", 0, kInsideObject},
      {TrptFrame::StaticClass(), "Width", 0, 100},
      {TrptFrame::StaticClass(), "ShadowWidth", 0, 100},
      // Points. A height is pixels at 96 dpi, negative for the character height: the heights of
      // the sizes the Size row takes, 1 to 1000 points, are -1 to -1333 (Size = -Height * 72 / 96,
      // rounded). A height of 0 has size 0 (the text drew as a blot) and a positive one a
      // negative size (the text vanished): the inspector takes neither, nor does a file.
      {TFont::StaticClass(), "Size", 1, 1000},
      {TFont::StaticClass(), "Height", -1333, -1},
      {TrptPrintOptions::StaticClass(), "Copies", 1, 999},
      {TrptPreviewOptions::StaticClass(), "OutlineWidth", 0, 10000},
      {TrptPreviewOptions::StaticClass(), "Zoom", 0.01, 100},
      {TrptEngineOptions::StaticClass(), "MaxMemSize", 0, 1048576},
      {TrptDataSet::StaticClass(), "RangeEndCount", 0, kMaxRows},
  };
}

const std::vector<TrptValueLimit>& Limits() {
  static const std::vector<TrptValueLimit> limits = BuildLimits();
  return limits;
}

std::string NumberText(double V) { return FloatToStr(V); }

// Property names compared as the inspector and the file reader name them, in any letter case
// (the names are ASCII).
int LimitsCompareNames(std::string_view A, std::string_view B) {
  const auto lower = [](char C) {
    const int c = static_cast<unsigned char>(C);
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  };
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    const int a = lower(A[i]), b = lower(B[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() < B.size() ? -1 : A.size() > B.size() ? 1 : 0;
}

// The rows by name, and for one name the most derived class first (rows of equal depth in the
// table's order): a property's row is found without going through the table. Every numeric
// property of every object read (a report, and each prepared page read back) asks.
struct TLimitsIndexEntry {
  const TrptValueLimit* Row;
  int Depth;
};
const std::vector<TLimitsIndexEntry>& LimitsIndex() {
  static const std::vector<TLimitsIndexEntry> index = [] {
    std::vector<TLimitsIndexEntry> v;
    for (const TrptValueLimit& l : Limits()) {
      int depth = 0;
      for (TClass c = l.Class; c; c = c->Parent) ++depth;
      v.push_back({&l, depth});
    }
    std::stable_sort(v.begin(), v.end(), [](const TLimitsIndexEntry& A, const TLimitsIndexEntry& B) {
      const int c = LimitsCompareNames(A.Row->Name, B.Row->Name);
      return c != 0 ? c < 0 : A.Depth > B.Depth;
    });
    return v;
  }();
  return index;
}

}  // namespace

const TrptValueLimit* rptValueLimits(size_t& Count) {
  Count = Limits().size();
  return Limits().data();
}

const TrptValueLimit* rptFindValueLimit(const TObject* Obj, std::string_view Name) {
  return Obj ? rptFindClassValueLimit(Obj->ClassType(), Name) : nullptr;
}

const TrptValueLimit* rptFindClassValueLimit(TClass Cls, std::string_view Name) {
  if (!Cls) return nullptr;
  const std::vector<TLimitsIndexEntry>& index = LimitsIndex();
  auto it = std::lower_bound(index.begin(), index.end(), Name, [](const TLimitsIndexEntry& E, std::string_view N) {
    return LimitsCompareNames(E.Row->Name, N) < 0;
  });
  // The row of the most derived class the object is of wins: the first of the name's rows.
  for (; it != index.end() && LimitsCompareNames(it->Row->Name, Name) == 0; ++it)
    if (Cls->InheritsFrom(it->Row->Class)) return it->Row;
  return nullptr;
}

void rptCheckEditedValue(const TObject* Obj, std::string_view Name, double Value, const std::string& Text) {
  const TrptValueLimit* l = rptFindValueLimit(Obj, Name);
  if (!l) return;
  if (std::isfinite(Value) && Value >= l->Min && Value <= l->Max) return;
  throw EConvertError("'" + Trim(Text) + "' is out of range: " + l->Name + " takes " + NumberText(l->Min) +
                      " to " + NumberText(l->Max));
}

void rptCheckLoadedValue(const TObject* Obj, std::string_view Name, double Value, std::string_view Text,
                         std::string_view Attr) {
  rptCheckLoadedLimit(rptFindValueLimit(Obj, Name), Value, Text, Attr);
}

bool rptWithinLimit(const TrptValueLimit* Limit, double Value) {
  return !Limit || (std::isfinite(Value) && Value >= Limit->Min && Value <= Limit->Max);
}

void rptCheckLoadedLimit(const TrptValueLimit* Limit, double Value, std::string_view Text, std::string_view Attr) {
  if (rptWithinLimit(Limit, Value)) return;
  const TrptValueLimit* l = Limit;
  throw EReadError("Invalid property value: " + std::string(Attr.empty() ? std::string_view(l->Name) : Attr) +
                   "=\"" + std::string(Text) + "\": " + l->Name + " takes " + NumberText(l->Min) + " to " +
                   NumberText(l->Max));
}

namespace {
uint32_t LE(const uint8_t* P, int Bytes) {
  uint32_t v = 0;
  for (int i = Bytes - 1; i >= 0; --i) v = v << 8 | P[i];
  return v;
}
uint32_t BE16(const uint8_t* P) { return static_cast<uint32_t>(P[0]) << 8 | P[1]; }

// The size stated by the header of a picture file: BMP, GIF (the logical screen) or JPEG (the
// first frame header).
bool FileSize(std::span<const uint8_t> F, int64_t& W, int64_t& H) {
  const size_t n = F.size();
  if (n >= 26 && F[0] == 'B' && F[1] == 'M') {
    if (LE(&F[14], 4) == 12) {
      W = LE(&F[18], 2);
      H = LE(&F[20], 2);
    } else {
      W = static_cast<int32_t>(LE(&F[18], 4));
      H = static_cast<int32_t>(LE(&F[22], 4));
    }
    W = W < 0 ? -W : W;
    H = H < 0 ? -H : H;
    return true;
  }
  if (n >= 10 && std::memcmp(F.data(), "GIF8", 4) == 0) {
    W = LE(&F[6], 2);
    H = LE(&F[8], 2);
    return true;
  }
  if (n >= 4 && F[0] == 0xFF && F[1] == 0xD8) {
    size_t i = 2;
    while (i + 4 <= n && F[i] == 0xFF) {
      const uint8_t m = F[i + 1];
      if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7) || m == 0xFF) {
        i += m == 0xFF ? 1 : 2;
        continue;
      }
      const size_t len = BE16(&F[i + 2]);
      const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
      if (frame && i + 9 <= n) {
        H = BE16(&F[i + 5]);
        W = BE16(&F[i + 7]);
        return true;
      }
      if (m == 0xDA || len < 2) break;
      i += 2 + len;
    }
  }
  return false;
}
}  // namespace

bool rptStoredPictureSize(std::span<const uint8_t> Data, int64_t& Width, int64_t& Height) {
  if (Data.empty() || Data.size() < 1u + Data[0] + 4u) return false;
  const size_t at = 1u + Data[0];
  const uint32_t length = LE(&Data[at], 4);
  std::span<const uint8_t> file = Data.subspan(at + 4);
  if (length < file.size()) file = file.first(length);
  return FileSize(file, Width, Height);
}

void rptCheckStoredPicture(std::span<const uint8_t> Data) {
  int64_t w = 0, h = 0;
  if (!rptStoredPictureSize(Data, w, h) || w * h <= rptMaxPicturePixels) return;
  throw EReadError("Picture too large: " + IntToStr(w) + " x " + IntToStr(h) + " pixels, at most " +
                   IntToStr(rptMaxPicturePixels) + " pixels are read");
}

int64_t rptObjectCount(const TrptComponent* Root) {
  if (!Root) return 0;
  int64_t n = 0;
  std::vector<const TrptComponent*> pending{Root};
  while (!pending.empty()) {
    const TrptComponent* c = pending.back();
    pending.pop_back();
    n += static_cast<int64_t>(c->Objects.size());
    // The elements kept unknown are objects of the file too, written with the others.
    if (c->Unknown)
      for (const auto& e : c->Unknown->Elements) {
        std::vector<const TrptXMLItem*> items{e.Item.get()};
        while (!items.empty()) {
          const TrptXMLItem* it = items.back();
          items.pop_back();
          if (it->IsText) continue;  // a run of text is no object
          ++n;
          for (int i = 0; i < it->GetCount(); ++i) items.push_back(it->GetItems(i));
        }
      }
    pending.insert(pending.end(), c->Objects.begin(), c->Objects.end());
  }
  return n;
}

std::string rptObjectRoomRefusal(int64_t Held, int64_t Adding) {
  if (Adding <= 0 || Held + Adding <= rptMaxObjects) return std::string();
  return "Too many objects: the report would hold " + IntToStr(Held + Adding) + ", at most " +
         IntToStr(rptMaxObjects) + " can be saved";
}

void rptCheckObjectsToSave(const TrptComponent* Root) {
  const int64_t held = rptObjectCount(Root);
  if (held <= rptMaxObjects) return;
  throw EWriteError("Too many objects: the report holds " + IntToStr(held) + ", at most " +
                    IntToStr(rptMaxObjects) + " can be saved");
}
