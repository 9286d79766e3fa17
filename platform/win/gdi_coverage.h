// Coverage of polygons by the exact area they cover in each pixel, accumulated edge by edge.
//
// Each edge adds its signed share of every pixel row it crosses to the cells it passes; a sweep
// along each row then sums the shares into the winding of each pixel's area (in four rows a
// pixel, so that the fill rule sees the windings of each quarter). The time grows with
// the edges' length in pixels and the surface's area, never with how often edges cross one
// another (a scan converter keeping each row's edges in order pays for every crossing: a dense
// path crossing itself millions of times takes it seconds). Used by the anti-aliased interface
// for such paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TWholeCells;

class TAreaCoverage {
public:
  // The pixel rows Top..Top + Height of a surface Width pixels wide.
  TAreaCoverage(int Width, int Height, int Top = 0);
  // One directed edge of a closed outline, in pixels: x to the right, y downwards, pixel (i, j)
  // spanning i..i+1 and j..j+1. The parts outside the surface count as they should: left of it
  // as edges along its left side, above or below it not at all.
  void Edge(double X0, double Y0, double X1, double Y1);
  // A closed polygon of Count points (x, y pairs), the last joined to the first. One wholly
  // outside the surface changes no pixel and is passed over at once.
  void Polygon(const double* XY, size_t Count);
  // The same polygon's shares of the quarter rows RowFrom .. RowEnd - 1 of the band alone (rows
  // are summed apart, so these rows take what the whole polygon gives them): a polygon reaching
  // only cells known to be wholly covered in its other rows is laid where it still counts.
  void Polygon(const double* XY, size_t Count, int RowFrom, int RowEnd);
  // Each pixel's coverage, 0..255, rows top first: the share of its area whose winding is not 0
  // (EvenOdd: is odd), as the exact area of each polygon's share summed; overlapping polygons'
  // shares are summed and held to the whole pixel. Binary: 255 where at least half the pixel is
  // covered, else 0. Whole: cells known to be wholly covered (by one of the polygons added, or
  // by one lying wholly inside their union), counted as such under the nonzero rule whatever
  // their sums, so that polygons lying wholly on such cells need not be added at all.
  std::vector<uint8_t> Resolve(bool EvenOdd, bool Binary, const TWholeCells* Whole = nullptr) const;
  // The rows (a quarter of a pixel each) the edges added so far passed: the work of adding them.
  size_t RowsPassed() const { return FRowsPassed; }
  // Marks in Whole (of the same rows) the cells whose sum of shares so far is Least or more (by
  // its size: polygons turned alike only add to it). Under the nonzero rule such a cell is covered
  // whatever is added later, as a wholly covered one is. Whole's counts are made again after.
  void MarkCovered(TWholeCells& Whole, double Least) const;

  // Each pixel row is taken as this many rows, each with its own winding: where windings differ
  // across a pixel its fill rule is applied to each part rather than to their mean.
  static constexpr int kSubRows = 4;

private:
  // Edge, cut to the quarter rows Top .. Bottom of the band.
  void EdgeInRows(double X0, double Y0, double X1, double Y1, double Top, double Bottom);
  void EdgeInside(double X0, double Y0, double X1, double Y1);
  int FW, FH, FTop;
  size_t FStride;
  size_t FRowsPassed = 0;
  std::vector<double> FCells;  // FStride per row: the signed shares
  std::vector<double> FRamps;  // FStride per row: where a run of equal shares starts and ends
};

// The cells of a TAreaCoverage (a pixel wide and a quarter of a pixel high) lying wholly inside
// at least one of the convex polygons marked: under the nonzero rule such a cell is covered
// whatever else is added over it, so a polygon lying wholly on such cells changes no pixel.
class TWholeCells {
public:
  // The pixel rows Top..Top + Height of a surface Width pixels wide, as TAreaCoverage's.
  TWholeCells(int Width, int Height, int Top);
  // Marks the cells lying wholly inside the convex polygon of Count points (x, y pairs).
  void Convex(const double* XY, size_t Count);
  // Makes the counts Covers and Whole look at from the polygons marked so far: once every polygon
  // is marked, or along the way, so that polygons lying on cells marked already can be passed over.
  void Done();
  // The polygons marked since the last Done.
  size_t MarkedSinceDone() const { return FSinceDone; }
  // Whether any cell is marked.
  bool Any() const { return FAny; }
  // Whether the cell in column X, quarter row Row (of the band's rows) is marked.
  bool Whole(int X, int Row) const { return FCount[static_cast<size_t>(Row) * FStride + static_cast<size_t>(X)] > 0; }
  // Whether every cell of the surface the box X0..X1 x Y0..Y1 (pixels) reaches is marked (after
  // Done): what lies within it changes no pixel. A box reaching no cell of the band is covered.
  bool Covers(double X0, double Y0, double X1, double Y1) const;
  // Whether every cell of the band the convex polygon of Count points (x, y pairs) reaches is
  // marked (after Done): each quarter row is looked at from the polygon's leftmost to its
  // rightmost point within it, so a thin slanting polygon needs only the cells along it.
  // With OpenFrom and OpenEnd: every row is looked at, and they are set to the first and one past
  // the last quarter row of the band where the polygon reaches a cell not marked (when it does).
  bool CoversConvex(const double* XY, size_t Count, int* OpenFrom = nullptr, int* OpenEnd = nullptr) const;
  // Marks the cells A..B - 1 of quarter row Row (of the band).
  void MarkRun(int Row, int A, int B);

private:
  int FW, FH, FTop, FRows;
  size_t FStride;
  bool FAny = false;
  size_t FSinceDone = 0;
  std::vector<int32_t> FBegun;  // per quarter row: marks begun minus ended at each cell
  std::vector<int32_t> FCount;  // as of the last Done: the marks over each cell
  std::vector<int32_t> FOpen;   // (FRows + 1) x (FW + 1): the cells not marked above and left of each corner
};

// Coverage of polygons by the winding at sample points: Grid x Grid points evenly in each pixel
// (Grid 1: its centre), each counted under the fill rule. Each edge marks where it passes each
// row of points, a sweep along the row sums the marks into windings: no edges are ever put in
// order, so the time grows with the rows of points the edges pass, never with their crossings.
// Unlike the sums of areas, the fill rule sees the winding of each point however finely the edges
// cross (the fill of a path crossing itself within a pixel).
class TSampledCoverage {
public:
  // The pixel rows Top..Top + Height of a surface Width pixels wide.
  TSampledCoverage(int Width, int Height, int Top, int Grid);
  // As TAreaCoverage::Edge; Weight times over (the same edge Weight times, or turned the other
  // way for a negative Weight).
  void Edge(double X0, double Y0, double X1, double Y1, int32_t Weight = 1);
  void Polygon(const double* XY, size_t Count);  // as TAreaCoverage::Polygon
  // Each pixel's share of points whose winding is not 0 (EvenOdd: is odd), 0..255.
  std::vector<uint8_t> Resolve(bool EvenOdd) const;
  // The rows of points the edges added so far passed: the work of adding them.
  size_t RowsPassed() const { return FRowsPassed; }

private:
  int FW, FH, FTop, FGrid;
  size_t FRowsPassed = 0;
  size_t FStride;              // marks a row of points: one a point and one past the last
  std::vector<int32_t> FMarks;
};
