// Vector-object files: an IEV stream (or an ALL stream: a layer stream followed by an IEV stream)
// loaded into a vector view without a window, then every object drawn over a small picture,
// with and without supersampling, measured, saved again and loaded back.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "fuzz/fuzz_mutate.h"
#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iestreams.h"
#include "imaging/views/imageryvect.h"
#include "platform/rtl/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool started = [] {
    IEImagingStartup();
    return true;
  }();
  (void)started;
  if (Size > (1u << 20)) return 0;
  try {
    TIEMemStream ms(Data, static_cast<int64_t>(Size));
    TImageryVect view(nullptr);
    view.GetIEBitmap()->Allocate(96, 64, ie24RGB);
    view.GetIEBitmap()->Fill(0x808080);
    bool loaded = false;
    if (AllDetect(&ms))
      loaded = view.LoadFromStreamAll(&ms);
    else if (IevDetect(&ms))
      loaded = view.LoadFromStreamIEV(&ms);
    if (!loaded || view.ObjectsCount() > 64) return 0;
    for (int i = 0; i < view.ObjectsCount(); ++i) {
      (void)view.GetObjectLength(i);
      (void)view.GetObjectAngle(i);
    }
    TIEBitmap canvas;
    canvas.Allocate(96, 64, ie24RGB);
    canvas.Fill(0x406080);
    view.CopyObjectsToBitmap(&canvas, false);
    view.CopyObjectsToBitmap(&canvas, true);
    TMemoryStream again;
    view.SaveToStreamIEV(&again);
    again.SetPosition(0);
    (void)view.LoadFromStreamIEV(&again);
  } catch (const std::exception&) {
  }
  return 0;
}

// Mutation that knows the vector-object records (fuzz_mutate.h), with libFuzzer's byte mutation beside it.
extern "C" size_t LLVMFuzzerMutate(uint8_t* Data, size_t Size, size_t MaxSize);
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* Data, size_t Size, size_t MaxSize, unsigned int Seed) {
  return orvfuzz::MutateVectorObjects(Data, Size, MaxSize, Seed, &LLVMFuzzerMutate);
}
