// What the TIFF benchmarks share: writing a bitmap as an LZW TIFF (the predictor follows the
// writer's defaults) into a stream, as every encode benchmark does, and reading the first page
// of a TIFF stream, as every decode benchmark does.
#pragma once

#include <atomic>

#include "imaging/codecs/tiffilt.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iemask.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"

inline void BenchTiffWriteLzw(TStream* Stream, TIEBitmap* Bitmap) {
  TIOParamsVals p;
  p.TIFF_Compression = 5;
  std::atomic<bool> abort{false};
  TIEProgressRec pr;
  pr.Aborting = &abort;
  TiffWriteImage(Stream, false, Bitmap, pr, p);
}

// False when the read was aborted.
inline bool BenchTiffRead(TStream* Stream, TIEBitmap* Bitmap) {
  TIOParamsVals p;
  std::atomic<bool> abort{false};
  TIEProgressRec pr;
  pr.Aborting = &abort;
  TIEMask* mask = nullptr;
  int pages = 0;
  TiffReadImage(Bitmap, Stream, pages, false, false, false, mask, false, pr, p);
  delete mask;
  return !abort.load();
}
