// Enhanced metafiles: a recording DC, the record list, playback at any scale and enumeration.
//
// Records are kept in the enhanced-metafile shape (type, size, parameters), 4-byte aligned, in
// one byte block that can be saved and loaded. Coordinates are recorded in the reference
// device's pixels (the recording DC's mapping already applied), so playback only has to map
// the picture frame onto the target rectangle. Text records use the EMREXTTEXTOUTW layout with
// UTF-16 text, so a search can walk the text of a page.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/rtl/fileutils.h"
#include "platform/win/gdi_internal.h"
#include "platform/win/gdi_text.h"
#include "platform/win/gdi_user.h"
#include "platform/win/winerror.h"

struct TMetaRecorder {
  std::vector<uint8_t> Bytes;  // records after the header
  DWORD Records = 0;
  DWORD Handles = 1;           // index 0 is the metafile itself
  RECT Bounds{0, 0, 0, 0};
  bool HasBounds = false;
  RECT Frame{0, 0, 0, 0};      // 0.01 mm; empty: from the bounds
  std::string File;
  std::string Description;
  int DpiX = ScreenDpi, DpiY = ScreenDpi;
  SIZE Device{ScreenWidth, ScreenHeight};
};

namespace {

struct TEnhMetaObj : TGdiObject {
  std::vector<uint8_t> Bytes;  // the whole metafile: header first, EOF last
};

const ENHMETAHEADER* HeaderOf(const TEnhMetaObj* m) { return reinterpret_cast<const ENHMETAHEADER*>(m->Bytes.data()); }

void AddBounds(TMetaRecorder& r, int l, int t, int rr, int b) {
  if (l > rr) std::swap(l, rr);
  if (t > b) std::swap(t, b);
  if (!r.HasBounds) {
    r.Bounds = RECT{l, t, rr, b};
    r.HasBounds = true;
    return;
  }
  r.Bounds.left = std::min<LONG>(r.Bounds.left, l);
  r.Bounds.top = std::min<LONG>(r.Bounds.top, t);
  r.Bounds.right = std::max<LONG>(r.Bounds.right, rr);
  r.Bounds.bottom = std::max<LONG>(r.Bounds.bottom, b);
}

void Append(TMetaRecorder& r, DWORD type, const void* payload, size_t n) {
  DWORD size = static_cast<DWORD>((8 + n + 3) & ~size_t(3));
  size_t at = r.Bytes.size();
  r.Bytes.resize(at + size, 0);
  std::memcpy(&r.Bytes[at], &type, 4);
  std::memcpy(&r.Bytes[at + 4], &size, 4);
  if (n) std::memcpy(&r.Bytes[at + 8], payload, n);
  ++r.Records;
}

// Which parameters of a record are points (pairs) and which are lengths.
void ToDevice(HDC dc, DWORD type, std::vector<int32_t>& v) {
  auto pt = [&](size_t i) {
    if (i + 1 >= v.size() + 0 && i + 1 > v.size() - 1 + 1) return;
    v[i] = dc->MapX(v[i]) - dc->Origin.x;
    v[i + 1] = dc->MapY(v[i + 1]) - dc->Origin.y;
  };
  TMetaRecorder& r = *dc->Rec;
  switch (type) {
    case EMR_RECTANGLE: case EMR_ELLIPSE: case EMR_EXCLUDECLIPRECT: case EMR_INTERSECTCLIPRECT:
    case EMR_FILLRECT_PRIVATE:
      pt(0); pt(2);
      AddBounds(r, v[0], v[1], v[2], v[3]);
      break;
    case EMR_ROUNDRECT:
      pt(0); pt(2);
      v[4] = dc->ScaleX(v[4]);
      v[5] = dc->ScaleY(v[5]);
      AddBounds(r, v[0], v[1], v[2], v[3]);
      break;
    case EMR_ARC: case EMR_CHORD: case EMR_PIE:
      pt(0); pt(2); pt(4); pt(6);
      AddBounds(r, v[0], v[1], v[2], v[3]);
      break;
    case EMR_MOVETOEX: case EMR_LINETO: case EMR_SETPIXELV:
      pt(0);
      AddBounds(r, v[0], v[1], v[0] + 1, v[1] + 1);
      break;
    case EMR_POLYLINE: case EMR_POLYGON:
      for (size_t i = 1; i + 1 < v.size(); i += 2) { pt(i); AddBounds(r, v[i], v[i + 1], v[i] + 1, v[i + 1] + 1); }
      break;
    case EMR_POLYPOLYGON: {
      size_t first = 1 + static_cast<size_t>(v[0]);
      for (size_t i = first; i + 1 < v.size(); i += 2) { pt(i); AddBounds(r, v[i], v[i + 1], v[i] + 1, v[i + 1] + 1); }
      break;
    }
    case EMR_FILLRGN:
      for (size_t i = 0; i + 3 < v.size(); i += 4) { pt(i); pt(i + 2); AddBounds(r, v[i], v[i + 1], v[i + 2], v[i + 3]); }
      break;
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_STRETCHDIBITS: {
      int x0 = dc->MapX(v[0]) - dc->Origin.x, y0 = dc->MapY(v[1]) - dc->Origin.y;
      int x1 = dc->MapX(v[0] + v[2]) - dc->Origin.x, y1 = dc->MapY(v[1] + v[3]) - dc->Origin.y;
      v[0] = x0; v[1] = y0; v[2] = x1 - x0; v[3] = y1 - y0;
      AddBounds(r, x0, y0, x1, y1);
      break;
    }
    default: break;
  }
}

TEnhMetaObj* Meta(HENHMETAFILE h) { return GdiAs<TEnhMetaObj>(h, OBJ_ENHMETAFILE); }

HENHMETAFILE NewMeta(std::vector<uint8_t>&& bytes) {
  auto* m = new TEnhMetaObj;
  m->Bytes = std::move(bytes);
  return static_cast<HENHMETAFILE>(GdiRegister(m, OBJ_ENHMETAFILE));
}

bool ValidBytes(const std::vector<uint8_t>& b) {
  if (b.size() < sizeof(ENHMETAHEADER)) return false;
  const auto* h = reinterpret_cast<const ENHMETAHEADER*>(b.data());
  if (h->iType != EMR_HEADER || h->dSignature != 0x464D4520 || h->nBytes != b.size()) return false;
  size_t at = 0;
  while (at < b.size()) {
    if (at + 8 > b.size()) return false;
    DWORD size;
    std::memcpy(&size, &b[at + 4], 4);
    if (size < 8 || size % 4 || at + size > b.size()) return false;
    at += size;
  }
  return true;
}

}  // namespace

void MetaRecord(HDC dc, DWORD type, const std::vector<int32_t>& params, const void* extra, size_t extraSize) {
  if (!dc->Rec) return;
  std::vector<int32_t> v = params;
  ToDevice(dc, type, v);
  std::vector<uint8_t> payload(v.size() * 4 + extraSize);
  if (!v.empty()) std::memcpy(payload.data(), v.data(), v.size() * 4);
  if (extraSize) std::memcpy(payload.data() + v.size() * 4, extra, extraSize);
  Append(*dc->Rec, type, payload.data(), payload.size());
}

// Objects are recorded when selected: a create record with a new handle index, then the select.
void MetaRecordObject(HDC dc, HGDIOBJ obj) {
  TMetaRecorder& r = *dc->Rec;
  TGdiObject* o = GdiLookup(obj);
  if (!o) return;
  DWORD ih = r.Handles++;
  switch (o->Type) {
    case OBJ_PEN:
    case OBJ_EXTPEN: {
      auto* p = static_cast<TGdiPenObj*>(o);
      int32_t v[5] = {static_cast<int32_t>(ih), static_cast<int32_t>(p->Style), dc->ScaleX(p->Width), 0, static_cast<int32_t>(p->Color)};
      Append(r, EMR_CREATEPEN, v, sizeof v);
      break;
    }
    case OBJ_BRUSH: {
      auto* b = static_cast<TGdiBrushObj*>(o);
      // Pattern brushes are recorded as their average colour.
      COLORREF c = b->Color;
      UINT style = b->Style == BS_PATTERN ? BS_SOLID : b->Style;
      if (b->Style == BS_PATTERN && !b->PatColors.empty()) c = b->PatColors[0];
      int32_t v[4] = {static_cast<int32_t>(ih), static_cast<int32_t>(style), static_cast<int32_t>(c), b->Hatch};
      Append(r, EMR_CREATEBRUSHINDIRECT, v, sizeof v);
      break;
    }
    case OBJ_FONT: {
      auto* f = static_cast<TGdiFontObj*>(o);
      LOGFONTA lf = f->Lf;
      lf.lfHeight = dc->ScaleY(std::abs(lf.lfHeight)) * (lf.lfHeight < 0 ? -1 : 1);
      lf.lfWidth = dc->ScaleX(lf.lfWidth);
      std::vector<uint8_t> p(4 + sizeof lf);
      std::memcpy(p.data(), &ih, 4);
      std::memcpy(p.data() + 4, &lf, sizeof lf);
      Append(r, EMR_EXTCREATEFONTINDIRECTW, p.data(), p.size());
      break;
    }
    default:
      --r.Handles;
      return;
  }
  Append(r, EMR_SELECTOBJECT, &ih, 4);
}

void MetaRecordText(HDC dc, int x, int y, UINT options, const RECT* rc, const std::u32string& chars, const INT* dx) {
  TMetaRecorder& r = *dc->Rec;
  const std::u16string text = U32ToU16(chars);
  EMREXTTEXTOUTW e{};
  e.emr.iType = EMR_EXTTEXTOUTW;
  e.iGraphicsMode = static_cast<DWORD>(dc->S.GraphicsMode);
  e.exScale = e.eyScale = 1.0f;
  POINT ref = (dc->S.TextAlign & TA_UPDATECP) ? dc->S.CurPos : POINT{x, y};
  e.emrtext.ptlReference = POINT{dc->MapX(ref.x) - dc->Origin.x, dc->MapY(ref.y) - dc->Origin.y};
  e.emrtext.nChars = static_cast<DWORD>(text.size());
  e.emrtext.fOptions = options;
  if (rc) {
    RECT d = dc->MapRect(rc->left, rc->top, rc->right, rc->bottom);
    OffsetRect(&d, -dc->Origin.x, -dc->Origin.y);
    e.emrtext.rcl = d;
  }
  // Advances in device units, per character: given ones, or the font's. With ETO_PDY the given
  // spacing holds a pair per character: the advance along x and along y.
  const bool pairs = dx && (options & ETO_PDY);
  std::vector<int32_t> perChar(chars.size() * (pairs ? 2 : 1));
  // The mapping scales a given advance's size (clamped to 2^30) and keeps its sign.
  auto scaled = [&](int v, bool vertical) {
    const int size = vertical ? dc->ScaleY(v) : dc->ScaleX(v);
    return v < 0 ? -size : size;
  };
  if (pairs) {
    for (size_t i = 0; i < chars.size(); ++i) {
      perChar[2 * i] = scaled(dx[2 * i], false);
      perChar[2 * i + 1] = scaled(dx[2 * i + 1], true);
    }
  } else if (dx) {
    for (size_t i = 0; i < chars.size(); ++i) perChar[i] = scaled(dx[i], false);
  } else if (auto f = FaceOf(dc)) {
    std::vector<TGlyphMetrics> g;
    LayoutMetrics(*f, chars, g);
    if (FaceRotated(*f)) {
      // Playback spaces the characters along the baseline, whatever its direction: a rotated
      // face's advance is its length (its x part alone is none at 90 degrees, and goes back at
      // 180). Rounded where the run has got to, so the places do not drift from the drawn ones.
      double along = 0;
      int32_t placed = 0;
      for (size_t i = 0; i < chars.size() && i < g.size(); ++i) {
        along += std::hypot(static_cast<double>(g[i].AdvX), static_cast<double>(g[i].AdvY)) / 64.0;
        const auto at = static_cast<int32_t>(std::lround(along));
        perChar[i] = at - placed;
        placed = at;
      }
    } else {
      for (size_t i = 0; i < chars.size() && i < g.size(); ++i) perChar[i] = static_cast<int32_t>((g[i].AdvX + 32) >> 6);
    }
  }
  // The record's spacing is per UTF-16 unit.
  const std::vector<int32_t> adv = SpacingPerUnit(chars, perChar, pairs);
  // The pens lie from Lo to Hi along x from the run's start, which ends Total from it: summed
  // in 64 bits, as advances of up to 2^30 each pass the int range.
  int64_t total = 0, lo = 0, hi = 0;
  for (size_t i = 0; i < adv.size(); i += pairs ? 2 : 1) {
    total += adv[i];
    lo = std::min(lo, total);
    hi = std::max(hi, total);
  }
  TEXTMETRICA tm{};
  if (auto f = FaceOf(dc)) tm = *FaceMetrics(*f);
  const int height = tm.tmHeight;
  size_t textBytes = (text.size() * 2 + 3) & ~size_t(3);
  e.emrtext.offString = sizeof(EMREXTTEXTOUTW);
  e.emrtext.offDx = static_cast<DWORD>(sizeof(EMREXTTEXTOUTW) + textBytes);
  int64_t start = e.emrtext.ptlReference.x;
  int top = e.emrtext.ptlReference.y;
  UINT h = dc->S.TextAlign & (TA_CENTER | TA_RIGHT);
  if (h == TA_CENTER) start -= total / 2;
  else if (h == TA_RIGHT) start -= total;
  UINT v = dc->S.TextAlign & TA_BASELINE;
  if (v == TA_BASELINE) top -= tm.tmAscent;
  else if (v == TA_BOTTOM) top -= height;
  // Bounds kept to the device's coordinates, as everything drawn is.
  auto device = [](int64_t x) { return static_cast<int>(std::clamp<int64_t>(x, -(1 << 30), 1 << 30)); };
  int left = device(start + lo), right = device(start + hi), bottom = top + height;
  if (auto f = FaceOf(dc); f && FaceRotated(*f)) {
    // The cell turned about the reference point: along the baseline from Lo to Hi, across it
    // from the top of the cell to its foot.
    const double a = FaceAngle(*f), ux = std::cos(a), uy = -std::sin(a);
    const double rx = e.emrtext.ptlReference.x, ry = e.emrtext.ptlReference.y;
    const double from = static_cast<double>(start - e.emrtext.ptlReference.x);
    const double across0 = top - ry, across1 = top + height - ry;
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (double along : {from + static_cast<double>(lo), from + static_cast<double>(hi)})
      for (double across : {across0, across1}) {
        // Along the baseline (ux, uy), across it (-uy, ux) downwards.
        const double x = rx + ux * along - uy * across, y = ry + uy * along + ux * across;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    auto whole = [&](double v) { return device(static_cast<int64_t>(std::clamp(v, -4e18, 4e18))); };
    left = whole(std::floor(x0));
    right = whole(std::ceil(x1));
    top = whole(std::floor(y0));
    bottom = whole(std::ceil(y1));
  }
  e.rclBounds = RECT{left, top, right, bottom};
  AddBounds(r, left, top, right, bottom);
  std::vector<uint8_t> p(sizeof e - 8 + textBytes + adv.size() * 4, 0);
  std::memcpy(p.data(), reinterpret_cast<const uint8_t*>(&e) + 8, sizeof e - 8);
  if (!text.empty()) std::memcpy(p.data() + sizeof e - 8, text.data(), text.size() * 2);
  if (!adv.empty()) std::memcpy(p.data() + sizeof e - 8 + textBytes, adv.data(), adv.size() * 4);
  Append(r, EMR_EXTTEXTOUTW, p.data(), p.size());
}

void MetaRecordBits(HDC dc, DWORD type, const std::vector<int32_t>& params, HDC src, int sx, int sy, int sw, int sh) {
  if (src && ValidDC(src) && src->Surf && sw != 0 && sh != 0)
    MetaRecordSurfaceBits(dc, type, params, src->Surf, src->MapX(sx), src->MapY(sy), src->MapX(sx + sw),
                          src->MapY(sy + sh));
  else
    MetaRecordSurfaceBits(dc, type, params, nullptr, 0, 0, 0, 0);
}

void MetaRecordSurfaceBits(HDC dc, DWORD type, const std::vector<int32_t>& params, const TGdiSurface* src, int x0,
                           int y0, int x1, int y1) {
  // The source pixels go with the record as a 32-bit top-down block: width, height, pixels.
  std::vector<int32_t> v = params;
  ToDevice(dc, type, v);
  std::vector<uint8_t> p(v.size() * 4);
  std::memcpy(p.data(), v.data(), p.size());
  int32_t wh[2] = {0, 0};
  std::vector<uint32_t> px;
  if (src) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    x0 = std::max(x0, 0); y0 = std::max(y0, 0);
    x1 = std::min(x1, src->Width); y1 = std::min(y1, src->Height);
    if (x1 > x0 && y1 > y0 && static_cast<int64_t>(x1 - x0) * (y1 - y0) <= (1 << 24)) {
      wh[0] = x1 - x0;
      wh[1] = y1 - y0;
      px.resize(static_cast<size_t>(wh[0]) * wh[1]);
      for (int y = y0; y < y1; ++y) LoadRGBRow(*src, y, x0, wh[0], &px[static_cast<size_t>(y - y0) * wh[0]]);
    }
  }
  size_t at = p.size();
  p.resize(at + 8 + px.size() * 4);
  std::memcpy(&p[at], wh, 8);
  if (!px.empty()) std::memcpy(&p[at + 8], px.data(), px.size() * 4);
  Append(*dc->Rec, type, p.data(), p.size());
}

void MetaStartRecording(HDC dc) {
  if (dc->Rec) MetaDestroy(dc);
  dc->Rec = new TMetaRecorder;
  // The state the drawing starts from: the objects and attributes chosen before.
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(dc->S.Pen), static_cast<HGDIOBJ>(dc->S.Brush), static_cast<HGDIOBJ>(dc->S.Font)})
    if (o) MetaRecordObject(dc, o);
  MetaRecord(dc, EMR_SETTEXTCOLOR, {static_cast<int32_t>(dc->S.TextColor)});
  MetaRecord(dc, EMR_SETBKCOLOR, {static_cast<int32_t>(dc->S.BkColor)});
  MetaRecord(dc, EMR_SETBKMODE, {dc->S.BkMode});
  MetaRecord(dc, EMR_SETROP2, {dc->S.Rop2});
  MetaRecord(dc, EMR_SETPOLYFILLMODE, {dc->S.PolyFillMode});
  MetaRecord(dc, EMR_SETTEXTALIGN, {static_cast<int32_t>(dc->S.TextAlign)});
}

void MetaRecordRaster(HDC dc, const RECT& r) {
  if (!dc->Rec) return;
  int32_t v[4] = {r.left - dc->Origin.x, r.top - dc->Origin.y, r.right - dc->Origin.x, r.bottom - dc->Origin.y};
  AddBounds(*dc->Rec, v[0], v[1], v[2], v[3]);
  Append(*dc->Rec, kEmrRasterPrivate, v, sizeof v);
}

std::vector<uint8_t> MetaTakeRecords(HDC dc) {
  std::vector<uint8_t> out;
  if (!dc->Rec) return out;
  out.swap(dc->Rec->Bytes);
  MetaDestroy(dc);
  return out;
}

void MetaDestroy(HDC dc) {
  delete dc->Rec;
  dc->Rec = nullptr;
}

HDC CreateEnhMetaFile(HDC ref, LPCSTR file, const RECT* frame, LPCSTR description) {
  HDC dc = CreateCompatibleDC(ref && ValidDC(ref) ? ref : nullptr);
  if (!dc) return nullptr;
  // A metafile DC draws nowhere; it only records (its initial bitmap is the shared stock one).
  dc->Kind = TDCKind::Metafile;
  dc->Bitmap = nullptr;
  dc->Surf = nullptr;
  dc->Touch();
  auto* r = new TMetaRecorder;
  if (file) r->File = file;
  if (description) r->Description = description;
  if (frame) r->Frame = *frame;
  if (ref && ValidDC(ref)) {
    r->DpiX = GetDeviceCaps(ref, LOGPIXELSX);
    r->DpiY = GetDeviceCaps(ref, LOGPIXELSY);
    r->Device = SIZE{GetDeviceCaps(ref, HORZRES), GetDeviceCaps(ref, VERTRES)};
  }
  dc->Rec = r;
  return dc;
}

HENHMETAFILE CloseEnhMetaFile(HDC dc) {
  if (!ValidDC(dc) || !dc->Rec) return nullptr;
  TMetaRecorder& r = *dc->Rec;
  Append(r, EMR_EOF, nullptr, 0);
  ENHMETAHEADER h{};
  h.iType = EMR_HEADER;
  h.nSize = sizeof h;
  h.rclBounds = r.HasBounds ? r.Bounds : RECT{0, 0, 0, 0};
  if (r.Frame.right > r.Frame.left && r.Frame.bottom > r.Frame.top) {
    h.rclFrame = r.Frame;
  } else {
    // The frame from the bounds, in 0.01 mm.
    RECT b = h.rclBounds;
    h.rclFrame = RECT{MulDiv(b.left, 2540, r.DpiX), MulDiv(b.top, 2540, r.DpiY), MulDiv(b.right, 2540, r.DpiX), MulDiv(b.bottom, 2540, r.DpiY)};
  }
  h.dSignature = 0x464D4520;  // " EMF"
  h.nVersion = 0x10000;
  h.nRecords = r.Records + 1;
  h.nHandles = static_cast<WORD>(std::min<DWORD>(r.Handles, 0xFFFF));
  h.szlDevice = r.Device;
  h.szlMillimeters = SIZE{MulDiv(r.Device.cx, 254, r.DpiX * 10), MulDiv(r.Device.cy, 254, r.DpiY * 10)};
  std::vector<uint8_t> bytes(sizeof h);
  bytes.insert(bytes.end(), r.Bytes.begin(), r.Bytes.end());
  h.nBytes = static_cast<DWORD>(bytes.size());
  std::memcpy(bytes.data(), &h, sizeof h);
  std::string file = r.File;
  DeleteDC(dc);
  if (!file.empty()) {
    // Whole or not at all: a failed write leaves an older file of the name as it was.
    if (!ReplaceFileContent(file, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
      return nullptr;
  }
  return NewMeta(std::move(bytes));
}

BOOL DeleteEnhMetaFile(HENHMETAFILE mf) {
  TEnhMetaObj* m = Meta(mf);
  if (!m) return FALSE;
  GdiDestroy(m);
  return TRUE;
}

HENHMETAFILE CopyEnhMetaFile(HENHMETAFILE mf, LPCSTR file) {
  TEnhMetaObj* m = Meta(mf);
  if (!m) return nullptr;
  if (file) {
    if (!ReplaceFileContent(file, std::string(reinterpret_cast<const char*>(m->Bytes.data()), m->Bytes.size())))
      return nullptr;
  }
  return NewMeta(std::vector<uint8_t>(m->Bytes));
}

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data) {
  if (!data) return nullptr;
  std::vector<uint8_t> b(data, data + size);
  if (!ValidBytes(b)) return nullptr;
  return NewMeta(std::move(b));
}

HENHMETAFILE GetEnhMetaFile(LPCSTR file) {
  if (!file) return nullptr;
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!ValidBytes(b)) return nullptr;
  return NewMeta(std::move(b));
}

UINT GetEnhMetaFileBits(HENHMETAFILE mf, UINT size, BYTE* out) {
  TEnhMetaObj* m = Meta(mf);
  if (!m) return 0;
  if (!out) return static_cast<UINT>(m->Bytes.size());
  if (size < m->Bytes.size()) return 0;
  std::memcpy(out, m->Bytes.data(), m->Bytes.size());
  return static_cast<UINT>(m->Bytes.size());
}

UINT GetEnhMetaFileHeader(HENHMETAFILE mf, UINT size, ENHMETAHEADER* out) {
  TEnhMetaObj* m = Meta(mf);
  if (!m) return 0;
  if (!out) return sizeof(ENHMETAHEADER);
  if (size < sizeof(ENHMETAHEADER)) return 0;
  std::memcpy(out, m->Bytes.data(), sizeof(ENHMETAHEADER));
  return sizeof(ENHMETAHEADER);
}

// ---- Playback ----
namespace {

struct TPlayer {
  HDC Dc;
  double SX = 1, SY = 1, OX = 0, OY = 0;  // device = O + (recorded - frame origin) * S
  double FX = 0, FY = 0;
  std::vector<HGDIOBJ> Handles;
  // Object indexes a record may use: 1 up to the header's handle count (index 0 is the
  // metafile itself). A record naming another index is refused, so a few bytes cannot size the
  // table to billions of entries.
  DWORD MaxHandles = 0xFFFF;
  HGDIOBJ OldPen = nullptr, OldBrush = nullptr, OldFont = nullptr;
  int Saved = 0;

  // The largest text a record may draw, and the largest font, pen and glyph sizes in device
  // pixels: beyond these a record cannot be meant for any picture this platform draws, and
  // laying out or stroking it would take seconds.
  static constexpr DWORD kMaxTextChars = 16384;
  static constexpr int kMaxFontPixels = 4096;
  // Fonts are further held to a few times the picture being drawn: a glyph many times the
  // picture's size shows nothing of itself but takes long to lay out.
  double MaxFont = kMaxFontPixels;
  static constexpr int kMaxPenPixels = 4096;

  // Device coordinates a shape, line or clipping record may reach: far beyond any picture drawn
  // here (imports stop at 8000 pixels), yet small enough that outlining or filling the shape
  // row by row stays quick. A record reaching farther is refused.
  static constexpr double kMaxCoord = 65536;
  // Curved and polygonal shapes are built row by row as regions: they may reach less far.
  static constexpr double kMaxShapeCoord = 16384;

  bool UsableIndex(int32_t ih) const { return ih > 0 && static_cast<DWORD>(ih) < MaxHandles; }
  bool Near(double v, bool Vertical, double Limit = kMaxCoord) const {
    const double d = Vertical ? OY + (v - FY) * SY : OX + (v - FX) * SX;
    return d >= -Limit && d <= Limit;
  }
  // True when the K coordinate pairs from P (x, y, x, y, ...) all lie near the picture.
  bool NearPoints(const int32_t* P, size_t K, double Limit = kMaxCoord) const {
    for (size_t i = 0; i < K; ++i)
      if (!Near(P[2 * i], false, Limit) || !Near(P[2 * i + 1], true, Limit)) return false;
    return true;
  }
  bool NearSize(double W, double H) const {
    return std::fabs(W * SX) <= kMaxCoord && std::fabs(H * SY) <= kMaxCoord;
  }

  int X(double v) const { return static_cast<int>(std::lround(OX + (v - FX) * SX)); }
  int Y(double v) const { return static_cast<int>(std::lround(OY + (v - FY) * SY)); }
  int W(double v) const { return static_cast<int>(std::lround(v * std::fabs(SX))); }
  int H(double v) const { return static_cast<int>(std::lround(v * std::fabs(SY))); }

  void Select(DWORD ih, HGDIOBJ obj) {
    if (!UsableIndex(static_cast<int32_t>(ih))) {
      if (obj) DeleteObject(obj);
      return;
    }
    if (ih >= Handles.size()) Handles.resize(ih + 1, nullptr);
    if (Handles[ih]) DeleteObject(Handles[ih]);  // goes once deselected
    Handles[ih] = obj;
  }

  // The brush of a create-brush record. Its third value is a hatch index for hatched brushes;
  // for pattern brushes it would be a bitmap handle or the address of a packed bitmap in the
  // process that recorded it, which means nothing here and is never used as one. Pattern
  // brushes are recorded as a solid brush of their colour, so any pattern style read from a
  // file plays back that way too.
  static HBRUSH RecordedBrush(UINT Style, COLORREF Color, int32_t Hatch) {
    switch (Style) {
      case BS_SOLID:
      case BS_PATTERN:
      case BS_DIBPATTERN:
      case BS_DIBPATTERNPT:
      case BS_PATTERN8X8:
      case BS_DIBPATTERN8X8:
        return CreateSolidBrush(Color);
      case BS_HATCHED: return CreateHatchBrush(Hatch, Color);
      case BS_NULL: {
        LOGBRUSH lb{BS_NULL, 0, 0};
        return CreateBrushIndirect(&lb);
      }
      default: return nullptr;
    }
  }

  void Play(const ENHMETARECORD* rec) {
    const auto* p = reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(rec) + 8);
    size_t n = (rec->nSize - 8) / 4;
    auto need = [&](size_t k) { return n >= k; };
    switch (rec->iType) {
      case EMR_CREATEPEN:
        if (need(5) && UsableIndex(p[0])) {
          const int width = W(p[2]);
          if (width < 0 || width > kMaxPenPixels) break;
          Select(static_cast<DWORD>(p[0]), CreatePen(p[1] & PS_STYLE_MASK, width, static_cast<COLORREF>(p[4])));
        }
        break;
      case EMR_CREATEBRUSHINDIRECT:
        if (need(4) && UsableIndex(p[0])) Select(static_cast<DWORD>(p[0]), RecordedBrush(static_cast<UINT>(p[1]), static_cast<COLORREF>(p[2]), p[3]));
        break;
      case EMR_EXTCREATEFONTINDIRECTW:
        if (rec->nSize >= 8 + 4 + sizeof(LOGFONTA) && UsableIndex(p[0])) {
          LOGFONTA lf;
          std::memcpy(&lf, reinterpret_cast<const uint8_t*>(p) + 4, sizeof lf);
          const double height = std::fabs(static_cast<double>(lf.lfHeight)) * std::fabs(SY);
          const double width = std::fabs(static_cast<double>(lf.lfWidth)) * std::fabs(SX);
          if (!(height <= MaxFont) || !(width <= MaxFont)) break;
          lf.lfHeight = H(std::fabs(static_cast<double>(lf.lfHeight))) * (lf.lfHeight < 0 ? -1 : 1);
          if (lf.lfHeight == 0) lf.lfHeight = -1;
          lf.lfWidth = W(lf.lfWidth);
          Select(static_cast<DWORD>(p[0]), CreateFontIndirect(&lf));
        }
        break;
      case EMR_SELECTOBJECT:
        if (need(1) && static_cast<size_t>(p[0]) < Handles.size() && Handles[p[0]]) SelectObject(Dc, Handles[p[0]]);
        break;
      case EMR_SETTEXTCOLOR: if (need(1)) SetTextColor(Dc, static_cast<COLORREF>(p[0])); break;
      case EMR_SETBKCOLOR: if (need(1)) SetBkColor(Dc, static_cast<COLORREF>(p[0])); break;
      case EMR_SETBKMODE: if (need(1)) SetBkMode(Dc, p[0]); break;
      case EMR_SETROP2: if (need(1)) SetROP2(Dc, p[0]); break;
      case EMR_SETPOLYFILLMODE: if (need(1)) SetPolyFillMode(Dc, p[0]); break;
      case EMR_SETSTRETCHBLTMODE: if (need(1)) SetStretchBltMode(Dc, p[0]); break;
      case EMR_SETTEXTALIGN: if (need(1)) SetTextAlign(Dc, static_cast<UINT>(p[0])); break;
      case EMR_SAVEDC: SaveDC(Dc); ++Saved; break;
      case EMR_RESTOREDC:
        if (Saved > 0 && need(1)) { RestoreDC(Dc, -1); --Saved; }
        break;
      case EMR_MOVETOEX: if (need(2) && NearPoints(p, 1)) MoveToEx(Dc, X(p[0]), Y(p[1]), nullptr); break;
      case EMR_LINETO: if (need(2) && NearPoints(p, 1)) LineTo(Dc, X(p[0]), Y(p[1])); break;
      case EMR_SETPIXELV: if (need(3)) SetPixelV(Dc, X(p[0]), Y(p[1]), static_cast<COLORREF>(p[2])); break;
      case EMR_RECTANGLE: if (need(4) && NearPoints(p, 2)) Rectangle(Dc, X(p[0]), Y(p[1]), X(p[2]), Y(p[3])); break;
      case EMR_ELLIPSE: if (need(4) && NearPoints(p, 2, kMaxShapeCoord)) Ellipse(Dc, X(p[0]), Y(p[1]), X(p[2]), Y(p[3])); break;
      case EMR_ROUNDRECT: if (need(6) && NearPoints(p, 2, kMaxShapeCoord) && NearSize(p[4], p[5])) RoundRect(Dc, X(p[0]), Y(p[1]), X(p[2]), Y(p[3]), W(p[4]), H(p[5])); break;
      case EMR_ARC: case EMR_CHORD: case EMR_PIE:
        if (need(8) && NearPoints(p, 4, kMaxShapeCoord)) {
          auto fn = rec->iType == EMR_ARC ? &Arc : rec->iType == EMR_CHORD ? &Chord : &Pie;
          fn(Dc, X(p[0]), Y(p[1]), X(p[2]), Y(p[3]), X(p[4]), Y(p[5]), X(p[6]), Y(p[7]));
        }
        break;
      case EMR_EXCLUDECLIPRECT: if (need(4) && NearPoints(p, 2)) ExcludeClipRect(Dc, X(p[0]), Y(p[1]), X(p[2]), Y(p[3])); break;
      case EMR_INTERSECTCLIPRECT: if (need(4) && NearPoints(p, 2)) IntersectClipRect(Dc, X(p[0]), Y(p[1]), X(p[2]), Y(p[3])); break;
      case EMR_POLYLINE: case EMR_POLYGON:
        if (need(1) && p[0] >= 0 && n >= 1 + 2 * static_cast<size_t>(p[0]) && NearPoints(p + 1, static_cast<size_t>(p[0]), kMaxShapeCoord)) {
          std::vector<POINT> pts(static_cast<size_t>(p[0]));
          for (int i = 0; i < p[0]; ++i) pts[i] = POINT{X(p[1 + 2 * i]), Y(p[2 + 2 * i])};
          if (rec->iType == EMR_POLYLINE) Polyline(Dc, pts.data(), p[0]);
          else Polygon(Dc, pts.data(), p[0]);
        }
        break;
      case EMR_POLYPOLYGON:
        if (need(1) && p[0] > 0 && n >= 1 + static_cast<size_t>(p[0])) {
          std::vector<INT> counts(p + 1, p + 1 + p[0]);
          size_t total = 0;
          for (INT c : counts) total += static_cast<size_t>(std::max(c, 0));
          if (n >= 1 + counts.size() + 2 * total && NearPoints(p + 1 + counts.size(), total, kMaxShapeCoord)) {
            std::vector<POINT> pts(total);
            const int32_t* q = p + 1 + counts.size();
            for (size_t i = 0; i < total; ++i) pts[i] = POINT{X(q[2 * i]), Y(q[2 * i + 1])};
            PolyPolygon(Dc, pts.data(), counts.data(), static_cast<int>(counts.size()));
          }
        }
        break;
      case EMR_FILLRECT_PRIVATE:
        if (need(4) && NearPoints(p, 2)) {
          RECT r{X(p[0]), Y(p[1]), X(p[2]), Y(p[3])};
          FillRect(Dc, &r, static_cast<HBRUSH>(GetCurrentObject(Dc, OBJ_BRUSH)));
        }
        break;
      case EMR_FILLRGN:
        for (size_t i = 0; i + 3 < n; i += 4) {
          if (!NearPoints(p + i, 2)) continue;
          RECT r{X(p[i]), Y(p[i + 1]), X(p[i + 2]), Y(p[i + 3])};
          FillRect(Dc, &r, static_cast<HBRUSH>(GetCurrentObject(Dc, OBJ_BRUSH)));
        }
        break;
      case EMR_EXTTEXTOUTW: {
        if (rec->nSize < sizeof(EMREXTTEXTOUTW)) break;
        EMREXTTEXTOUTW e;
        std::memcpy(&e, rec, sizeof e);
        const auto* base = reinterpret_cast<const uint8_t*>(rec);
        DWORD nc = e.emrtext.nChars;
        if (nc > kMaxTextChars || e.emrtext.offString + nc * 2ull > rec->nSize) break;
        std::u16string text(nc, u'\0');
        std::memcpy(text.data(), base + e.emrtext.offString, nc * 2);
        // The spacing array holds an advance per character, or with ETO_PDY a pair of them.
        const size_t spacing = (e.emrtext.fOptions & ETO_PDY) ? 2 * size_t{nc} : size_t{nc};
        std::vector<INT> dx;
        if (nc > 0 && e.emrtext.offDx && e.emrtext.offDx + spacing * 4ull <= rec->nSize) {
          dx.resize(spacing);
          std::memcpy(dx.data(), base + e.emrtext.offDx, spacing * 4);
          for (size_t k = 0; k < dx.size(); ++k) {
            INT& d = dx[k];
            const bool down = spacing != nc && k % 2 == 1;  // the vertical advance of a pair
            d = std::fabs(d * (down ? SY : SX)) <= kMaxCoord ? (down ? H(d) : W(d)) : 0;
          }
        }
        // Drawing takes the spacing per character: a surrogate pair's entries are added up.
        if (!dx.empty()) dx = SpacingPerChar(text, dx, spacing != nc);
        if (!Near(e.emrtext.ptlReference.x, false) || !Near(e.emrtext.ptlReference.y, true)) break;
        if (!Near(e.emrtext.rcl.left, false) || !Near(e.emrtext.rcl.right, false) || !Near(e.emrtext.rcl.top, true) ||
            !Near(e.emrtext.rcl.bottom, true))
          break;
        RECT rc{X(e.emrtext.rcl.left), Y(e.emrtext.rcl.top), X(e.emrtext.rcl.right), Y(e.emrtext.rcl.bottom)};
        bool hasRect = e.emrtext.rcl.right > e.emrtext.rcl.left;
        ExtTextOutW(Dc, X(e.emrtext.ptlReference.x), Y(e.emrtext.ptlReference.y), e.emrtext.fOptions, hasRect ? &rc : nullptr,
                    text.data(), nc, dx.empty() ? nullptr : dx.data());
        break;
      }
      case EMR_BITBLT:
        if (need(5) && NearPoints(p, 1) && NearSize(p[2], p[3])) PatBlt(Dc, X(p[0]), Y(p[1]), W(p[2]) * (p[2] < 0 ? -1 : 1), H(p[3]) * (p[3] < 0 ? -1 : 1), static_cast<DWORD>(p[4]));
        break;
      case EMR_STRETCHBLT:
      case EMR_STRETCHDIBITS:
        if (need(7)) {
          int w = p[5], h = p[6];
          if (w <= 0 || h <= 0 || n < 7 + static_cast<size_t>(w) * h) break;
          if (!NearPoints(p, 1) || !NearSize(p[2], p[3])) break;
          BITMAPINFO bi{};
          bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
          // The far corner is summed in floating point: two int32 values may pass int's range.
          int dx0 = X(p[0]), dy0 = Y(p[1]), dx1 = X(double(p[0]) + p[2]), dy1 = Y(double(p[1]) + p[3]);
          StretchDIBits(Dc, dx0, dy0, dx1 - dx0, dy1 - dy0, 0, 0, w, h, p + 7, &bi, DIB_RGB_COLORS, static_cast<DWORD>(p[4]));
        }
        break;
      default: break;
    }
  }
};

BOOL Enumerate(HDC dc, TEnhMetaObj* m, const RECT* rc, ENHMFENUMPROC proc, void* data) {
  const ENHMETAHEADER* h = HeaderOf(m);
  TPlayer pl;
  pl.Dc = dc;
  pl.MaxHandles = std::max<DWORD>(h->nHandles, 1);
  if (rc && dc) {
    // The picture frame (0.01 mm) in recorded device units, mapped onto rc.
    double dpx = h->szlMillimeters.cx ? h->szlDevice.cx / (h->szlMillimeters.cx * 100.0) : ScreenDpi / 2540.0;
    double dpy = h->szlMillimeters.cy ? h->szlDevice.cy / (h->szlMillimeters.cy * 100.0) : ScreenDpi / 2540.0;
    double fl = h->rclFrame.left * dpx, ft = h->rclFrame.top * dpy;
    double fw = (double(h->rclFrame.right) - h->rclFrame.left) * dpx, fh = (double(h->rclFrame.bottom) - h->rclFrame.top) * dpy;
    pl.FX = fl;
    pl.FY = ft;
    pl.OX = rc->left;
    pl.OY = rc->top;
    pl.SX = fw > 0 ? (double(rc->right) - rc->left) / fw : 1;
    pl.SY = fh > 0 ? (double(rc->bottom) - rc->top) / fh : 1;
    // A header whose frame maps a recorded unit to less than 1/65536 of a pixel or more than
    // 65536 pixels describes no picture: at such scales every coordinate of the file would pass
    // the checks of how near the picture it lies. It is played as damaged: nothing is drawn.
    auto sane = [](double k) { return k == 0 || (std::fabs(k) >= 1.0 / 65536 && std::fabs(k) <= 65536); };
    if (!sane(pl.SX) || !sane(pl.SY)) return FALSE;
    const double side = std::max(std::fabs(double(rc->right) - rc->left), std::fabs(double(rc->bottom) - rc->top));
    pl.MaxFont = std::min<double>(TPlayer::kMaxFontPixels, 4 * side + 64);
  }
  int saved = dc ? SaveDC(dc) : 0;
  // A playback's drawing work is bounded by its records' bytes and the target's pixels (the
  // target rectangle's part inside the clip box): a few bytes of a record can ask for a line
  // across the whole picture, and thousands of them zig-zagging through it cost far more than
  // any picture of that size and file of that length draws. Past the bound the playback stops:
  // the target keeps what was drawn, and the call fails with ERROR_NOT_ENOUGH_QUOTA.
  TDrawBudget budget;
  TDrawBudget* const outer = dc ? dc->Budget : nullptr;
  if (dc && !proc && rc) {
    const RECT target = dc->MapRect(rc->left, rc->top, rc->right, rc->bottom);
    const RECT box = dc->Clip().Box();
    RECT seen;
    const int64_t pixels = IntersectRect(&seen, &target, &box) ? int64_t{seen.right - seen.left} * (seen.bottom - seen.top) : 0;
    budget.Left = GdiPlaybackWorkBound(static_cast<int64_t>(m->Bytes.size()), pixels);
    dc->Budget = &budget;
  }
  std::vector<HGDIOBJ> table(std::max<size_t>(h->nHandles, 1), nullptr);
  size_t at = 0;
  BOOL ok = TRUE;
  while (at + 8 <= m->Bytes.size() && !budget.Spent) {
    const auto* rec = reinterpret_cast<const ENHMETARECORD*>(&m->Bytes[at]);
    if (rec->nSize < 8 || at + rec->nSize > m->Bytes.size()) break;
    if (proc) {
      if (!proc(dc, reinterpret_cast<HANDLETABLE*>(table.data()), rec, static_cast<int>(table.size()), reinterpret_cast<LPARAM>(data))) {
        ok = FALSE;
        break;
      }
    } else if (dc) {
      pl.Play(rec);
    }
    at += rec->nSize;
  }
  if (dc) {
    dc->Budget = outer;
    for (int i = 0; i < pl.Saved; ++i) RestoreDC(dc, -1);
    RestoreDC(dc, saved);
    for (HGDIOBJ o : pl.Handles)
      if (o) DeleteObject(o);
  }
  if (budget.Spent) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  return ok;
}

}  // namespace

BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE mf, const RECT* rc) {
  TEnhMetaObj* m = Meta(mf);
  if (!ValidDC(dc) || !m || !rc) return FALSE;
  return Enumerate(dc, m, rc, nullptr, nullptr);
}

BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE mf, ENHMFENUMPROC proc, void* data, const RECT* rc) {
  TEnhMetaObj* m = Meta(mf);
  if (!m || !proc) return FALSE;
  if (dc && !ValidDC(dc)) return FALSE;
  return Enumerate(dc, m, rc, proc, data);
}

BOOL PlayEnhMetaFileRecord(HDC dc, HANDLETABLE*, const ENHMETARECORD* rec, UINT) {
  if (!ValidDC(dc) || !rec) return FALSE;
  TPlayer pl;
  pl.Dc = dc;
  pl.Play(rec);
  for (HGDIOBJ o : pl.Handles)
    if (o) DeleteObject(o);
  return TRUE;
}

std::string GetEnhMetaRecordText(const ENHMETARECORD* rec) {
  if (!rec || (rec->iType != EMR_EXTTEXTOUTW && rec->iType != EMR_EXTTEXTOUTA) || rec->nSize < sizeof(EMREXTTEXTOUTW)) return {};
  EMREXTTEXTOUTW e;
  std::memcpy(&e, rec, sizeof e);
  DWORD nc = e.emrtext.nChars;
  if (e.emrtext.offString + nc * 2ull > rec->nSize) return {};
  std::u16string text(nc, u'\0');
  std::memcpy(text.data(), reinterpret_cast<const uint8_t*>(rec) + e.emrtext.offString, nc * 2);
  return U32ToUtf8(TextToU32(text.data(), static_cast<int>(nc)));
}
