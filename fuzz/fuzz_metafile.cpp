// Metafiles: the bytes as a metafile file, loaded by the class library's metafile, its text
// records read back, drawn onto a small canvas, and imported by the IO front end at a small size
// with and without alpha (the import draws it twice).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "fuzz/fuzz_mutate.h"
#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/graphics.h"
#include "platform/win/wingdi.h"

namespace {

int CountText(HDC, HANDLETABLE*, const ENHMETARECORD* Rec, int, LPARAM Data) {
  *reinterpret_cast<size_t*>(Data) += GetEnhMetaRecordText(Rec).size();
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool started = [] {
    IEImagingStartup();
    return true;
  }();
  (void)started;
  if (Size > (1u << 20)) return 0;
  try {
    TMemoryStream ms;
    if (Size) ms.WriteBuffer(Data, static_cast<int64_t>(Size));
    ms.SetPosition(0);
    TMetafile mf;
    mf.LoadFromStream(&ms);
    size_t text = 0;
    EnumEnhMetaFile(nullptr, mf.Handle(), &CountText, &text, nullptr);
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(64, 48);
    bmp.Canvas()->StretchDraw(RECT{0, 0, 64, 48}, &mf);
    TImageryIO io(nullptr);
    io.ImportMetafileFromTMetafile(&mf, 40, -1, false);
    io.ImportMetafileFromTMetafile(&mf, 32, 24, true);
  } catch (const std::exception&) {
  }
  return 0;
}

// Mutation that knows the metafile records (fuzz_mutate.h), with libFuzzer's byte mutation beside it.
extern "C" size_t LLVMFuzzerMutate(uint8_t* Data, size_t Size, size_t MaxSize);
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* Data, size_t Size, size_t MaxSize, unsigned int Seed) {
  return orvfuzz::MutateMetafile(Data, Size, MaxSize, Seed, &LLVMFuzzerMutate);
}
