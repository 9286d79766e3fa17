// Resizing of images: the filtered resamplers (two-pass kernel filters, fast linear, area
// average with bilinear or bicubic evaluation, black-and-white projections and area average),
// the nearest-pixel stretch that every pixel format supports, and IEResample, which picks one
// by filter and pixel format and resamples the alpha channel alongside.
//
// Destinations are allocated by the caller at the target size; a method never resizes them
// (except the projections' switch to ie1g at the same size). A source format or filter that a
// method does not handle leaves the destination unchanged.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/core/iedefs.h"
#include "imaging/core/ieprocdefs.h"

class TIEBitmap;

// Weight function and support radius of a kernel filter (rfTriangle .. rfLinear).
double IEFilterWeight(TResampleFilter Filter, double x);
double IEFilterRadius(TResampleFilter Filter);

void IEResampleColor(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
                     TObject* Sender);
// One 8-bit channel (ie8g or an alpha channel) into an allocated 8-bit destination.
void IEResampleGray8(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter);
// ie1g source; Dest is ie24RGB (grey) or ie1g for the projections.
void IEResampleBW(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter);
// Averages the inclusive rectangle (x1, y1)-(x2, y2) of an ie1g image into the whole ie24RGB Dest.
void IEShrinkBWToGray(TIEBitmap* Source, int x1, int y1, int x2, int y2, TIEBitmap* Dest);

// Nearest-pixel scaling into the allocated Dest of the same pixel format; returns Dest.
TIEBitmap* IEStretch(TIEBitmap* Source, TIEBitmap* Dest, TObject* Sender, const TIEProgressEvent& OnProgress);
// Scales Source into the allocated Dest with Filter, alpha channel included.
void IEResample(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter, TObject* Sender,
                const TIEProgressEvent& OnProgress);
// Every pixel of an ie24RGB bitmap whose alpha is 0 takes Color.
void IEFillTransparentPixels(TIEBitmap* Bitmap, TIERGBPixel Color);

// A picture reduced as its rows come, holding only the rows the next rows of the result need (a
// few rows of the reduced width, whatever the picture's height): the reductions of the
// whole-picture resamplers, made by the same code, so a picture reduced row by row equals the
// picture reduced whole, pixel for pixel.
//  - 1-bit rows (ie1g) averaged into grey over the spans IEShrinkBWToGray takes; Dest ie24RGB.
//    Dest may also be larger than the source (spans of one pixel).
//  - 8-bit or 24-bit rows averaged over the spans of rfFastLinear's reduction; Dest of the same
//    format, no larger than the source on either side.
// Dest is allocated by the caller. Rows are given in order from FirstRow to LastRow, or the other
// way with BottomUp; each destination row is written as soon as the source rows it needs have
// come.
class TIERowReducer {
public:
  // The whole Width x Height source into Dest.
  TIERowReducer(int Width, int Height, TIEPixelFormat Format, TIEBitmap* Dest, bool BottomUp = false);
  // 1-bit only: the inclusive rectangle (X1, Y1)-(X2, Y2) of a Width x Height source into Dest,
  // as IEShrinkBWToGray takes it.
  TIERowReducer(int Width, int Height, int X1, int Y1, int X2, int Y2, TIEBitmap* Dest, bool BottomUp = false);
  ~TIERowReducer();
  TIERowReducer(const TIERowReducer&) = delete;
  TIERowReducer& operator=(const TIERowReducer&) = delete;
  // The source rows the destination is made of: rows outside them need not be given.
  int FirstRow() const;
  int LastRow() const;
  // The next source row, in the source's format; a row of zero bytes; the row given last again
  // (a row of zero bytes when none was given), which costs a row of the destination's width.
  void Push(const uint8_t* Row);
  void PushZero();
  void Repeat();
  // Source rows given so far; whether every destination row is written.
  int Pushed() const;
  bool Done() const;
  // The bytes it holds besides Dest (its rows and tables), for a reader's account of what it
  // holds while it decodes.
  int64_t HeldBytes() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// Whether a Width x Height picture of Format is made smaller when fitted into BoxWidth x
// BoxHeight (IEFitSize) by a reduction TIEFitRows makes row by row: a 1-bit or 24-bit picture
// that is larger than the box.
bool IEFitReducesByRows(int Width, int Height, TIEPixelFormat Format, int BoxWidth, int BoxHeight);

// A picture fitted into a box as the thumbnail grid stores its pictures, made as its rows come:
// the size IEFitSize gives, 24-bit; a 1-bit picture averaged into grey (IEShrinkBWToGray), a
// 24-bit one by rfFastLinear, its transparent pixels (alpha 0) first made grey (128, 128, 128)
// and its alpha channel reduced by rfFastLinear alongside. For pictures IEFitReducesByRows
// accepts; the whole picture is never held.
class TIEFitRows {
public:
  // Allocates Dest (and its alpha channel when Alpha); rows come top first, or bottom first.
  TIEFitRows(int Width, int Height, TIEPixelFormat Format, bool Alpha, int BoxWidth, int BoxHeight, TIEBitmap* Dest,
             bool BottomUp = false);
  ~TIEFitRows();
  TIEFitRows(const TIEFitRows&) = delete;
  TIEFitRows& operator=(const TIEFitRows&) = delete;
  // Whether Dest could be allocated.
  bool Ready() const { return FReady; }
  // The next row (Format) and its alpha (8-bit; nil: opaque). A 24-bit row's transparent pixels
  // are made grey in place.
  void Push(uint8_t* Row, const uint8_t* AlphaRow);
  // The next row a file did not give: Blank (zero bytes when nil), its alpha 0. Blank rows one
  // after another (the same Blank) cost a row of the box's width each.
  void PushBlank(const uint8_t* Blank = nullptr);
  int Pushed() const;
  // Gives the rows not given as blank rows and settles the alpha channel's Full flag.
  void Finish(const uint8_t* Blank = nullptr);
  // What it holds besides Dest.
  int64_t HeldBytes() const;
  // The bytes Dest takes (pixels and alpha), and at most what the whole fitting holds (Dest and
  // the rows and tables beside it), known before it is made.
  static int64_t DestBytes(int Width, int Height, bool Alpha, int BoxWidth, int BoxHeight);
  static int64_t MostHeldBytes(int Width, int Height, bool Alpha, int BoxWidth, int BoxHeight);
  // Dest holds a 24-bit Source (with an alpha channel, or without: both alike) fitted as this
  // class fits it, into Dest's size (a reduction): its pixels that the source pixels of the
  // inclusive rectangle (X0, Y0)-(X1, Y1) reach are made again from the source, so that after a
  // change of those pixels Dest equals the changed source fitted whole, for the work of the
  // rectangle (an animation's frame drawn over its screen), not of the whole source. Returns the
  // source pixels read.
  static int64_t Refit(TIEBitmap* Source, TIEBitmap* Dest, int X0, int Y0, int X1, int Y1);

private:
  TIEBitmap* FDest;
  std::unique_ptr<TIERowReducer> FColour, FAlpha;
  std::unique_ptr<uint8_t[]> FWork;  // a row of the source's width
  const uint8_t* FLastBlank = nullptr;
  bool FLastWasBlank = false;
  int FHeight = 0, FPushed = 0;
  bool FOpaque = true, FReady = false, FWithAlpha = false, FGreyFill = false;
  int FWidth = 0;
  size_t FRowBytes = 0;
};
