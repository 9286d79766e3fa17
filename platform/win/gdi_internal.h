// Internal structures of the software GDI: the object table, regions, device contexts and the
// pixel-level helpers the drawing files share. Not for use outside platform/win.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/gdi_surface.h"

// ---- Regions: y-bands of sorted, disjoint x-spans (half-open in both directions) ----
struct TSpan {
  int x0, x1;
};
struct TBand {
  int top, bottom;
  std::vector<TSpan> spans;
};
class TRegion {
public:
  std::vector<TBand> Bands;  // sorted by top, disjoint, no empty bands

  static TRegion FromRect(int l, int t, int r, int b);
  static TRegion FromRect(const RECT& r) { return FromRect(r.left, r.top, r.right, r.bottom); }
  // Builds from one span list per row, rows top .. top + rows.size() - 1 (spans may overlap).
  static TRegion FromRows(int top, std::vector<std::vector<TSpan>>& rows);
  static TRegion Combine(const TRegion& a, const TRegion& b, int mode);
  // The union of many regions, merged in pairs round after round (about log2(n) combinations
  // for each part, where adding them one at a time grows with the square of their number).
  static TRegion UnionOf(std::vector<TRegion> parts);
  // Builds from bands in any order, each with its spans in any order (spans may touch or
  // overlap); bands overlapping one another are united.
  static TRegion FromBands(std::vector<TBand> bands);
  // The union of rectangles (corners in either order): those sharing their rows make one band,
  // so the rectangles of a region's data, band by band, are joined in one pass.
  static TRegion FromRects(std::vector<RECT> rects);
  bool Empty() const { return Bands.empty(); }
  RECT Box() const;
  int Kind() const;  // NULLREGION, SIMPLEREGION or COMPLEXREGION
  void Offset(int dx, int dy);
  bool Contains(int x, int y) const;
  bool Intersects(const RECT& r) const;
  const TBand* BandAt(int y) const;
  std::vector<RECT> Rects() const;
  bool operator==(const TRegion& o) const;
};
// Rasterises polygons with the GDI fill rule (pixel centres inside, right and bottom edges out).
// Within, when given, limits the result to that box (device pixels): only its rows are
// rasterised and spans are cut to its columns, so a shape reaching far beyond what can be seen
// costs only the part inside; the pixels kept are those of the whole shape.
TRegion PolygonRegion(const POINT* pts, const int* counts, int polys, int mode, const RECT* Within = nullptr);
TRegion EllipseRegion(int l, int t, int r, int b, const RECT* Within = nullptr);
TRegion RoundRectRegion(int l, int t, int r, int b, int w, int h, const RECT* Within = nullptr);
// The bands and spans a region holds: the work of copying it or of passing over it once.
int64_t RegionParts(const TRegion& R);

// A clip region held by a DC's state and shared with the copies of the state (SaveDC, a
// metafile player's saved states) until one of them changes it: a copy of the state copies a
// pointer, not a region of thousands of bands. Empty: no clip region.
class TSharedRegion {
public:
  explicit operator bool() const { return FRegion != nullptr; }
  const TRegion& operator*() const { return *FRegion; }
  const TRegion* operator->() const { return FRegion.get(); }
  TSharedRegion& operator=(TRegion R) {
    FRegion = std::make_shared<TRegion>(std::move(R));
    return *this;
  }
  void reset() { FRegion.reset(); }
  // The region to change in place, copied first when another state shares it.
  TRegion& Own() {
    if (FRegion.use_count() > 1) FRegion = std::make_shared<TRegion>(*FRegion);
    return *FRegion;
  }

private:
  std::shared_ptr<TRegion> FRegion;
};

// The rows of a rounded rectangle whose corners are ellipses w x h (an ellipse when they span
// the whole box), one at a time, as RoundRectRegion makes them.
struct TRoundRows {
  int L = 0, T = 0, R = 0, B = 0;  // the box, coordinates cut to +-2^30
  int Top = 0, Bottom = 0;         // the rows to make (none when Top >= Bottom)
  int64_t XMin = 0, XMax = 0;      // the columns kept
  double A = 0, Bb = 0;            // the corners' radii
  bool Plain = false;              // corners too small to round: a rectangle
  bool Whole = false;              // a rectangle with no box to cut it to: the whole box
  TRoundRows(int l, int t, int r, int b, int64_t w, int64_t h, const RECT* Within);
  // Appends row y's span (Top <= y < Bottom) to out.
  void Row(int y, std::vector<TSpan>& out) const;
};

// An edge of a polygon, pointing down (y1 < y2); dir is +1 when it was drawn downwards.
struct TPolyEdge {
  int64_t x1, y1, x2, y2;
  int dir;
};

// The union of many small shapes inside a box, each exactly the pixels PolygonRegion (under
// the winding rule) or EllipseRegion make of it there, rasterised together in one pass over the
// box's rows: a row costs only the shapes over it, and no region is made and merged for each
// shape. The outline of a wide pen is made so, of thousands of segments, caps and joins.
class TShapeUnion {
public:
  explicit TShapeUnion(const RECT& Within) : W(Within) {}
  // Room for the shapes about to be added (a guess: more may be added).
  void Reserve(size_t polygons, size_t edges, size_t ellipses);
  void AddPolygon(const POINT* pts, int n);
  void AddEllipse(int l, int t, int r, int b);
  TRegion Region();

private:
  struct TPiece {
    int Top, Bottom;
    size_t First;    // the first edge (a polygon) or the ellipse
    int Count;       // the edges of a polygon; 0 for an ellipse
    int64_t XL, XR;  // its spans lie in columns XL .. XR - 1 (a crossing lies between its edge's ends)
  };
  RECT W;
  int64_t XLo = INT64_MAX, XHi = INT64_MIN;  // the columns the shapes reach
  std::vector<TPiece> Pieces;
  std::vector<TPolyEdge> Edges;
  std::vector<TRoundRows> Ellipses;
};

// ---- GDI objects ----
struct TGdiObject {
  int Type = 0;
  bool Stock = false;
  int Selected = 0;          // number of DC states it is selected into
  bool PendingDelete = false;
  virtual ~TGdiObject() = default;
};
struct TGdiPenObj : TGdiObject {
  DWORD Style = PS_SOLID;    // full style with type, caps and joins
  int Width = 0;
  COLORREF Color = 0;
  bool Extended = false;
  std::vector<DWORD> User;   // PS_USERSTYLE dash lengths
  UINT Kind() const { return Style & PS_STYLE_MASK; }
  bool Geometric() const { return (Style & PS_TYPE_MASK) == PS_GEOMETRIC || Width > 1; }
};
struct TGdiBrushObj : TGdiObject {
  UINT Style = BS_SOLID;
  COLORREF Color = 0;
  int Hatch = 0;
  // Pattern brushes: a copy of the pattern, as colours, or as bits of a monochrome pattern
  // (which take the text and background colours of the DC it is used on).
  int PatW = 0, PatH = 0;
  std::vector<COLORREF> PatColors;
  std::vector<uint8_t> PatBits;  // monochrome: 1 = background colour
  bool PatMono = false;
};
// The zeroed pixel memory of a bitmap. Picture-sized blocks are mapped pages of their own (huge
// pages asked for): the system hands them out zeroed, so they are written only by whoever draws
// into them, and faulted in 2 MB at a time where the system allows.
class TGdiPixels {
public:
  TGdiPixels() = default;
  TGdiPixels(const TGdiPixels&) = delete;
  TGdiPixels& operator=(const TGdiPixels&) = delete;
  ~TGdiPixels() { Release(); }
  void Allocate(size_t Size);  // zeroed; throws std::bad_alloc
  uint8_t* data() const { return FData; }
  size_t size() const { return FSize; }

private:
  void Release();
  uint8_t* FData = nullptr;
  size_t FSize = 0, FMapped = 0;  // FMapped: the length of the mapping, 0 for heap blocks
};

struct TGdiBitmapObj : TGdiObject {
  TGdiSurface Surf;
  TGdiPixels Own;
  bool DibSection = false;
  BITMAPINFOHEADER Bih{};
  DWORD Masks[3] = {0, 0, 0};
  HDC SelectedIn = nullptr;
  SIZE Dimension{0, 0};
};
struct TGdiRegionObj : TGdiObject {
  TRegion Rgn;
};
struct TGdiPaletteObj : TGdiObject {
  std::vector<PALETTEENTRY> Entries;
};
struct TFontFace;
struct TGdiFontObj : TGdiObject {
  LOGFONTA Lf{};
  std::mutex FaceLock;
  std::shared_ptr<TFontFace> Face;  // resolved on first use
  int FaceHeight = 0;               // the device height Face was opened at
};

// The object table: handles are the objects' addresses, known only while they live.
HGDIOBJ GdiRegister(TGdiObject* obj, int type);
TGdiObject* GdiLookup(HGDIOBJ h);
template <class T> T* GdiAs(HGDIOBJ h, int type) {
  TGdiObject* o = GdiLookup(h);
  return o && o->Type == type ? static_cast<T*>(o) : nullptr;
}
void GdiDestroy(TGdiObject* obj);  // removes from the table and deletes

// 0x00bbggrr <-> 0x00rrggbb
inline uint32_t SwapRB(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// ---- Device contexts ----
enum class TDCKind { Memory, Surface, Printer, Info, Metafile };
struct TMetaRecorder;
struct TPrinterState;

struct TDCState {
  HPEN Pen = nullptr;
  HBRUSH Brush = nullptr;
  HFONT Font = nullptr;
  HPALETTE Palette = nullptr;
  COLORREF TextColor = 0;
  COLORREF BkColor = 0xFFFFFF;
  COLORREF DCBrushColor = 0xFFFFFF;
  COLORREF DCPenColor = 0;
  int BkMode = OPAQUE;
  int Rop2 = R2_COPYPEN;
  int StretchMode = BLACKONWHITE;
  int PolyFillMode = ALTERNATE;
  UINT TextAlign = 0;
  int CharExtra = 0;
  int MapMode = MM_TEXT;
  int GraphicsMode = GM_COMPATIBLE;
  int ArcDirection = AD_COUNTERCLOCKWISE;
  POINT ViewportOrg{0, 0}, WindowOrg{0, 0};
  SIZE ViewportExt{1, 1}, WindowExt{1, 1};
  POINT BrushOrg{0, 0};
  POINT CurPos{0, 0};
  TSharedRegion Clip;  // device coordinates, relative to the DC origin
};

// A bound on the drawing work done on a DC: a metafile playback sets one so that what a file makes
// it draw stays in proportion to the file and the picture. Work is counted where pixels are
// drawn (TakeDrawWork): each step a thin line takes across the clip box, each pixel a fill or a
// blit paints. Once a piece of drawing would pass what is Left, it and everything after it
// are left undrawn and Spent is set.
struct TDrawBudget {
  int64_t Left = 0;
  bool Spent = false;
};

struct HDC__ {
  TDCKind Kind = TDCKind::Memory;
  TGdiSurface* Surf = nullptr;
  HBITMAP Bitmap = nullptr;            // memory DCs: the selected bitmap
  std::unique_ptr<TGdiSurface> OwnSurface;
  std::vector<uint8_t> OwnPixels;
  POINT Origin{0, 0};                  // where the DC's (0,0) lies on the surface
  std::optional<TRegion> Visible;      // surface coordinates
  TPrinterPage Page;
  TDCState S;
  std::vector<TDCState> Saved;
  TMetaRecorder* Rec = nullptr;        // metafile DCs
  TPrinterState* Printer = nullptr;    // DCs of a named printer: its settings and the job (owned)
  TDrawBudget* Budget = nullptr;       // a metafile playback's bound on the drawing work, or none
  // Effective clip in surface coordinates, recomputed after any change.
  bool ClipDirty = true;
  TRegion EffClip;

  const TRegion& Clip();
  void Touch() { ClipDirty = true; }
  bool Identity() const {
    return S.ViewportExt.cx == S.WindowExt.cx && S.ViewportExt.cy == S.WindowExt.cy;
  }
  // Logical to surface coordinates.
  int MapX(int x) const;
  int MapY(int y) const;
  POINT Map(int x, int y) const { return POINT{MapX(x), MapY(y)}; }
  int ScaleX(int dx) const;  // a logical length to device pixels
  int ScaleY(int dy) const;
  // Logical rectangle to a normalised surface rectangle.
  RECT MapRect(int l, int t, int r, int b) const;
};
bool ValidDC(HDC dc);
void SelectInState(TDCState& st, HGDIOBJ obj, int type);  // selection bookkeeping
void ReleaseState(TDCState& st);

// ---- Pixels ----
// Native pixel values: the raw bits of one pixel (0x00RRGGBB for 24 and 32 bits, the packed
// word for 16 bits, the index for 1, 4 and 8 bits). ROP2 and ternary operations work on them.
uint32_t ToNative(const TGdiSurface& s, COLORREF c);
COLORREF FromNative(const TGdiSurface& s, uint32_t v);
uint32_t NativeMask(const TGdiSurface& s);
uint32_t GetNative(const TGdiSurface& s, int x, int y);
void PutNative(const TGdiSurface& s, int x, int y, uint32_t v);
// Reads n pixels of row y from x as 0x00RRGGBB (32-bit surfaces keep their alpha byte).
void LoadRGBRow(const TGdiSurface& s, int y, int x, int n, uint32_t* out, const RGBQUAD* paletteOverride = nullptr);
void LoadNativeRow(const TGdiSurface& s, int y, int x, int n, uint32_t* out);
void StoreNativeRow(const TGdiSurface& s, int y, int x, int n, const uint32_t* in);
uint32_t Rop2Apply(int rop2, uint32_t pen, uint32_t dst);
COLORREF ResolveColor(HDC dc, COLORREF c);  // palette-relative colours to RGB
int NearestIndex(const std::vector<RGBQUAD>& pal, COLORREF c);

// What a fill paints: one colour or a pattern repeating from the brush origin.
struct TPaint {
  bool Null = true;
  bool Pattern = false;
  uint32_t Pixel = 0;               // native
  int Rop2 = R2_COPYPEN;
  int PW = 0, PH = 0, OX = 0, OY = 0;
  std::vector<uint32_t> Pat;        // native pixels
  std::vector<uint8_t> Mask;        // pattern pixels to paint (empty: all)
};
TPaint BrushPaint(HDC dc, HBRUSH br);    // honours ROP2, bk mode and brush origin
TPaint SolidPaint(HDC dc, COLORREF c);  // honours ROP2
// Counts Work units of drawing about to be done on dc (GdiDrawnWork adds them up). False when
// the DC's drawing budget cannot take them: the caller then draws none of it.
bool TakeDrawWork(HDC dc, int64_t Work);
// Paints a span of row y, [x0, x1) in surface coordinates, already clipped.
void PaintSpan(const TGdiSurface& s, int y, int x0, int x1, const TPaint& p);
// Paints the part of a region (surface coordinates) inside the DC's clip.
void PaintRegion(HDC dc, const TRegion& rgn, const TPaint& p);
void PaintRect(HDC dc, RECT r, const TPaint& p);  // r in surface coordinates
// Calls fn(x0, x1) for the parts of row y, [x0, x1), inside the clip.
template <class F> void ForClipSpans(HDC dc, int y, int x0, int x1, F&& fn) {
  const TBand* b = dc->Clip().BandAt(y);
  if (!b) return;
  for (const TSpan& s : b->spans) {
    if (s.x1 <= x0) continue;
    if (s.x0 >= x1) break;
    int a = s.x0 > x0 ? s.x0 : x0, e = s.x1 < x1 ? s.x1 : x1;
    fn(a, e);
  }
}
// Paints a region's outline pixels (4-connected boundary, width w x h) with a brush.
TRegion FrameOf(const TRegion& r, int w, int h);

// ---- Bitmaps shared by the DIB and blit code ----
TGdiBitmapObj* NewBitmapObj(int w, int h, int bpp, bool topDown, const RGBQUAD* pal, int palCount);
std::vector<RGBQUAD> DefaultPalette(int bpp);
// Ternary raster operation on arrays of native pixels; P or S may be null when unused.
void ApplyRop3(uint8_t rop, const uint32_t* P, const uint32_t* S, uint32_t* D, int n);
bool RopUsesSource(DWORD rop);
bool RopUsesPattern(DWORD rop);
// Fills n native pattern pixels of row y starting at x (surface coordinates).
void PatternRow(const TPaint& p, int y, int x, int n, uint32_t* out);

// ---- Text (gdi_text.cpp) ----
void DestroyFontFace(TGdiFontObj* f);

// ---- Printer DCs (gdi_print.cpp) ----
// A DC (or, with info, an information context) of a named printer; null with the reason in
// GetLastError for an unknown printer.
HDC CreatePrinterDeviceDC(LPCSTR device, const void* devmode, bool info);
// Aborts a job still running and frees the printer state; called by DeleteDC.
void DestroyPrinterState(HDC dc);
// Sets a printer DC's page metrics; with a surface, a white page of the printable size is made
// (any earlier page surface is released first).
void SetPrinterDCPage(HDC dc, const TPrinterPage& page, bool withSurface);

// ---- Metafile recording (gdi_metafile.cpp) ----
// Each drawing call on a metafile DC reports itself here first; the recorder keeps a record
// and the call then also draws on the DC's own reference surface (for extents and bounds).
void MetaRecord(HDC dc, DWORD type, const std::vector<int32_t>& params, const void* extra = nullptr, size_t extraSize = 0);
void MetaRecordObject(HDC dc, HGDIOBJ obj);
// Records text whose spacing dx (when given) holds an entry, or with ETO_PDY a pair, per
// character; the record holds UTF-16 text and its spacing per unit, as metafiles do.
void MetaRecordText(HDC dc, int x, int y, UINT options, const RECT* rc, const std::u32string& chars, const INT* dx);
void MetaRecordBits(HDC dc, DWORD type, const std::vector<int32_t>& params, HDC src, int sx, int sy, int sw, int sh);
// The same with the source pixels read from a surface: the rectangle x0, y0 .. x1, y1 of it.
void MetaRecordSurfaceBits(HDC dc, DWORD type, const std::vector<int32_t>& params, const TGdiSurface* src, int x0,
                           int y0, int x1, int y1);
void MetaDestroy(HDC dc);
// A recorder on a DC that goes on drawing (a printer's page): the selected objects and the
// attributes are recorded first. MetaTakeRecords hands over the records and stops recording.
void MetaStartRecording(HDC dc);
// Pixels written by an operation the recorder has no record shape for (blends, masks, colour
// keys, gdiplus drawing): a record of the rectangle (device coordinates of the surface) that a
// printer's vector page takes from the page bitmap. Metafile playback passes over it.
constexpr DWORD kEmrRasterPrivate = 122;
void MetaRecordRaster(HDC dc, const RECT& surfaceRect);
std::vector<uint8_t> MetaTakeRecords(HDC dc);
