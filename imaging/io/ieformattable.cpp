// The built-in format records: registry entry, the IO component's routes and the codec calls.
#include "imaging/io/ieformattable.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iemask.h"
#include "imaging/io/iebytes.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/streams.h"

namespace {

using C = TIECodecs;
using R = TIEReadCall;
using W = TIEWriteCall;
using IO = TImageryIO;
using Name = const std::string&;

// A mask built from the alpha channel (nil without one), for the PNG and TGA writers.
std::unique_ptr<TIEMask> AlphaAsMask(TIEBitmap* B) {
  // The result owns its mask. The PNG and TGA writers keep it in a local variable and pass the raw
  // pointer to the codec, so the mask lives exactly as long as the write call. A null result
  // becomes a null mask argument there.
  if (B == nullptr || !B->HasAlphaChannel()) return nullptr;
  TIEBitmap* a = B->GetAlphaChannel();
  auto m = std::make_unique<TIEMask>();
  // The size comes from the alpha channel itself, not from B, so the loops below stay within both
  // the source rows and the mask. With 8 bits per pixel the mask holds the alpha value as it is,
  // so partial transparency is not reduced to on or off.
  m->AllocateBits(a->Width(), a->Height(), 8);
  for (int y = 0; y < a->Height(); ++y) {
    // Each row is read as one byte per pixel, so x indexes the alpha value directly.
    const uint8_t* row = a->Scanline(y);
    for (int x = 0; x < a->Width(); ++x) m->SetPixel(x, y, row[x]);
  }
  return m;
}

// Metafiles need the graphics layer's metafile player, which this library does not hold: a file
// load sets the abort flag and finishes.
void MetafileNotAvailable(IO* io, Name) {
  // The flag is raised before DoFinishWork, so the finishing step and whatever it notifies already
  // see the load as aborted. The file name is not used. Both metafile records share this routine
  // for file loads, and their stream loads are set to Ignored.
  io->Aborting.store(true);
  io->DoFinishWork();
}

// ---- content tests ----

using D = TIEDetectInput;

// The first bytes as zero-terminated text (at most Len bytes) equal Text.
bool TextIs(const D& In, int Len, const char* Text) {
  // Len may be at most 16, the size of buf; the callers here pass 4 or 5. The buffer starts
  // zeroed, so a head shorter than Len still ends in a terminator.
  char buf[16] = {};
  const int m = std::min(Len, In.N);
  // A negative N is raised to 0 and then copies nothing, where a plain cast to size_t would turn
  // it into a huge length.
  std::memcpy(buf, In.Head, static_cast<size_t>(std::max(m, 0)));
  // The terminator goes right after the copied bytes. With Len 5 and Text "TIFF" the fifth byte
  // takes part in the comparison and has to be zero, so a text file that starts with "TIFFany"
  // does not match. In the same way "PCX" with Len 4 does not accept a head of "PCX2".
  buf[std::min(m, 15)] = 0;
  return std::strcmp(buf, Text) == 0;
}

// JP2 files and bare code streams go through one codec; only the writer's form value differs.
bool Jpeg2000CanRead(const C& c) { return c.Jpeg2000ReadImage != nullptr; }
// Shared by the JP2 and J2K records. A Read routine returns an int, which the TIFF and GIF records
// fill from their codec call; this codec reports no such number, so the result is 0.
int Jpeg2000Read(const C& c, const R& r) {
  c.Jpeg2000ReadImage(r.Stream, r.Bitmap, r.Params, r.Progress, r.Preview);
  return 0;
}
// Shared by the JP2 and J2K records as well, so both become writable together once the one codec
// hook is set.
bool Jpeg2000CanWrite(const C& c) { return c.Jpeg2000WriteImage != nullptr; }

// Compares raw bytes with an explicit count, because several signatures contain zero bytes and
// strlen would cut them short. The length test comes first so that memcmp stays inside the head
// bytes: "DICM" at offset 128 needs N to be at least 132.
bool StartsWith(const D& In, const void* Bytes, int Count, int At = 0) {
  return In.N >= At + Count && std::memcmp(In.Head + At, Bytes, static_cast<size_t>(Count)) == 0;
}

// Checks an icon (Type 1) or cursor (Type 2) directory. The format has no distinctive signature,
// since it opens with a zero word and a small number, so the first directory entry must also make
// sense. Further entries are not looked at.
bool IconDirectory(const D& In, uint16_t Type) {
  const uint8_t* h = In.Head;
  // 22 bytes are the 6-byte directory header plus one 16-byte entry, the furthest this test reads.
  if (In.N < 22) return false;
  if (IELE16(h) != 0 || IELE16(h + 2) != Type) return false;
  const uint16_t count = IELE16(h + 4);
  // A directory without images is refused; this also means that the entry read next is one the
  // header declares.
  if (count == 0) return false;
  const uint8_t* e = h + 6;  // first entry
  const uint32_t bytes = IELE32(e + 8), offset = IELE32(e + 12);
  // Byte 3 of an entry is reserved and must be zero, and an image with no data cannot be decoded.
  if (e[3] != 0 || bytes == 0) return false;
  // Image data has to begin after the whole directory and before the end of the stream. With 3
  // images the smallest offset is 6 + 16 * 3 = 54. Offsets count from the start of the image, so
  // the upper limit is the size less Start, and the comparison is done in 64 bits because offset
  // uses the full unsigned 32-bit range.
  if (offset < 6u + 16u * count || int64_t(offset) >= In.Stream->Size() - In.Start) return false;
  // In a cursor these two bytes hold the hotspot's x coordinate, which may be any value, so the
  // limit applies to icons alone. Both 0 and 1 are accepted.
  if (Type == 1 && IELE16(e + 4) > 1) return false;  // planes of an icon image
  return true;
}

// Targa files carry no signature at the start, so this test accepts a head only when the fields of
// the 18-byte header fit together. Loosening one check makes it more likely that unrelated data is
// taken for a Targa image.
bool TgaHeader(const D& In) {
  const uint8_t* h = In.Head;
  if (In.N < 18) return false;
  const uint8_t cmapType = h[1], type = h[2], depth = h[16];
  const uint16_t w = IELE16(h + 12), hh = IELE16(h + 14);
  // The colour map flag can only be 0 or 1, and an image with no width or no height is refused.
  if (cmapType > 1 || w == 0 || hh == 0) return false;
  if (h[17] & 0xC0) return false;  // interleaving bits are never set
  // Types 9, 10 and 11 are the run-length coded forms of 1, 2 and 3, so each pair shares its
  // rules. Anything else, including type 0 for a file without image data, falls to the default and
  // is refused.
  switch (type) {
    case 1:
    case 9: {
      // Colour-mapped images must bring their palette, and only 8-bit indices are accepted.
      if (cmapType != 1 || depth != 8) return false;
      const uint8_t es = h[7];
      // Byte 7 is the size of a palette entry in bits and the word at 5 is the number of entries,
      // so an empty palette is refused too.
      return (es == 15 || es == 16 || es == 24 || es == 32) && IELE16(h + 5) > 0;
    }
    case 2:
    // True-colour types must have no palette: a header with cmapType 1 is refused here even when
    // the depth is valid.
    case 10: return cmapType == 0 && (depth == 15 || depth == 16 || depth == 24 || depth == 32);
    case 3:
    // Grey images may have 8 bits, or 16 when an alpha byte goes with each grey byte.
    case 11: return cmapType == 0 && (depth == 8 || depth == 16);
    default: return false;
  }
}

// Accepts "P1" to "P6", the plain and raw forms of bitmap, greymap and pixmap. The third byte must
// be white space or the start of a comment, which keeps out text that merely begins with such a
// pair: "P5\n" passes, "P5x" and "P7\n" do not.
bool PnmHeader(const D& In) {
  const uint8_t* h = In.Head;
  return In.N >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6' &&
         (h[2] == ' ' || h[2] == '\n' || h[2] == '\r' || h[2] == '\t' || h[2] == '#');
}

bool WmfHeader(const D& In) {
  const uint8_t* h = In.Head;
  // The placeable form begins with this key, stored as the bytes D7 CD C6 9A. It is enough by
  // itself, so a head of 4 bytes can already match.
  if (In.N >= 4 && IELE32(h) == 0x9AC6CDD7u) return true;
  // Without the key, the standard header is tested: type 1 (memory) or 2 (disk), a header length
  // of 9 words, which is 18 bytes, and version 0x100 or 0x300.
  return In.N >= 6 && (IELE16(h) == 1 || IELE16(h) == 2) && IELE16(h + 2) == 9 &&
         (IELE16(h + 4) == 0x100 || IELE16(h + 4) == 0x300);
}

// The number 42 must be stored in the byte order that the first two bytes announce, so "II" needs
// 42, 0 and "MM" needs 0, 42. A mixed pair is refused. The 8 bytes asked for are the complete
// header, including the offset of the first directory.
bool TiffHeader(const D& In) {
  const uint8_t* h = In.Head;
  return In.N >= 8 && ((h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
                       (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42));
}

// Camera RAW files that are not TIFF-based, recognised by their signatures (the RAW codec may
// supply a full identification through IECodecs.IsCameraRaw).
bool RawSignature(const D& In) {
  // The fallback for when the IsCameraRaw hook is unset or says no. RAW files built on TIFF are
  // not covered: without the hook they look like ordinary TIFF files and pass the TIFF record's
  // test.
  return StartsWith(In, "FUJIFILM", 8) ||      // RAF
         StartsWith(In, "\0MRM", 4) ||         // MRW
         StartsWith(In, "FOVb", 4) ||          // X3F
         StartsWith(In, "HEAPCCDR", 8, 6);     // CRW
}

// A JPEG start (FF D8 FF) within the first 150 bytes.
bool JpegStart(const D& In) {
  // The search covers a range because other bytes may precede the image. The whole three-byte
  // marker must lie inside the range: with 150 or more head bytes the last start tried is 147, and
  // with fewer than 3 bytes the loop does not run.
  for (int i = 0; i + 3 <= std::min(In.N, 150); ++i)
    if (In.Head[i] == 0xFF && In.Head[i + 1] == 0xD8 && In.Head[i + 2] == 0xFF) return true;
  return false;
}

// The codec library's content test when it is there, else the front end's header test.
bool HookOr(const D& In, bool (*Test)(TStream*), bool (*Header)(const D&)) {
  // When a library test is installed its answer is final; the header test is not tried after a
  // false. The header tests look only at the bytes in Head, so only the hook path moves the
  // stream, and Hook puts it back.
  return Test != nullptr ? In.Hook(Test) : Header(In);
}

// clang-format off
const TIEFormatRecord Records[] = {
  {.FileType = ioTIFF, .FullName = "TIFF Bitmap", .Extensions = "TIF;TIFF;FAX;G3N;G3F;XIF", .DialogPage = ppTIFF,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{7, [](const D& In) { return In.Size > 12 && TextIs(In, 5, "TIFF"); }},
              {9, [](const D& In) { return HookOr(In, IECodecs.TiffDetect, TiffHeader) && !In.Hook(IECodecs.IsCameraRaw); }}}, .SaveExtensions = ".tif;.tiff;.fax;.g3f;.g3n", .StreamHeader = "TIFF",
   .Alpha = true,
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileTIFF(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamTIFF(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFileTIFF(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamTIFF(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = [](const C& c) { return c.TiffReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {
     // count starts at 0 and goes to the codec, and whatever it holds after the call is the result
     // of Read.
     int count = 0;
     // The codec takes the bitmap before the stream here, the reverse of the GIF and BMP calls. A
     // preview also sets NoMask, since it fills parameters and needs no transparency mask.
     c.TiffReadImage(r.Bitmap, r.Stream, count, {.Preview = r.Preview, .NoMask = r.Preview, .AtPosition = true},
                     r.Alpha, r.Progress, r.Params);
     return count;
   },
   .CanWrite = [](const C& c) { return c.TiffWriteImage != nullptr; },
   .Write = [](const C& c, const W& w) { c.TiffWriteImage(w.Stream, false, w.Bitmap, w.Progress, w.Params); }},

  {.FileType = ioGIF, .FullName = "CompuServe Bitmap", .Extensions = "GIF", .DialogPage = ppGIF,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{2, [](const D& In) { return In.Size > 13 && StartsWith(In, "GIF", 3); }}}, .SaveExtensions = ".gif",
   .NoViewDPIFile = true, .NoViewDPIStream = true,
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileGIF(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamGIF(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFileGIF(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamGIF(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = [](const C& c) { return c.GifReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {
     // Works as in the TIFF record: the codec receives count, and its value after the call is
     // returned to the caller.
     int count = 0;
     c.GifReadImage(r.Stream, r.Bitmap, count, {.Preview = r.Preview, .NoMask = r.Preview}, r.Alpha, r.Progress,
                    r.Params);
     return count;
   },
   .CanWrite = [](const C& c) { return c.GifWriteImage != nullptr; },
   .Write = [](const C& c, const W& w) { c.GifWriteImage(w.Stream, w.Bitmap, w.Params, w.Progress); }},

  {.FileType = ioJPEG, .FullName = "JPEG Bitmap", .Extensions = "JPG;JPEG;JPE;JIF", .DialogPage = ppJPEG,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{1, [](const D& In) { return In.Size > 12 && TextIs(In, 5, "JFIF"); }}, {16, JpegStart}}, .SaveExtensions = ".jpg;.jpeg;.jpe;.jif", .StreamHeader = "JFIF",
   .Save24 = true,
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileJpeg(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamJpeg(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFileJpeg(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamJpeg(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = [](const C& c) { return c.JpegReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {
     // Only Preview and NativePixelFormat follow the caller's request. The profile and metadata
     // flags are fixed, so each JPEG read through this table asks for both.
     c.JpegReadImage(r.Stream, nullptr, r.Bitmap,
                     {.Preview = r.Preview, .NativePixelFormat = r.NativePixelFormat, .ReadICC = true,
                      .ApplyICC = true, .ParseMetadata = true},
                     r.Progress, r.Params);
     return 0;
   },
   .CanWrite = [](const C& c) { return c.JpegWriteImage != nullptr; },
   .Write = [](const C& c, const W& w) { c.JpegWriteImage(w.Stream, w.Bitmap, w.Params, w.Progress); }},

  {.FileType = ioPCX, .FullName = "PaintBrush", .Extensions = "PCX", .DialogPage = ppPCX,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{3, [](const D& In) { return In.Size > 12 && TextIs(In, 5, "PCX2"); }},
              {4, [](const D& In) { return In.Size > 4 && TextIs(In, 4, "PCX"); }},
              {6, [](const D& In) { return In.Size > 128 && In.N >= 2 && In.Head[0] == 0x0A && In.Head[1] <= 5; }}}, .SaveExtensions = ".pcx", .StreamHeader = "PCX2",
   .Save24 = true,
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFilePCX(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamPCX(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFilePCX(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamPCX(s); },
   .Preview = TIEPreviewRead::WholeStream,
   .CanRead = [](const C& c) { return c.PcxReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {
     // DataSize goes along because a 256-colour PCX keeps its palette at the end of the data, so
     // the reader has to know where that end is.
     c.PcxReadImage(r.Stream, r.Bitmap, r.Params, r.Preview, r.Progress, r.DataSize);
     return 0;
   },
   .CanWrite = [](const C& c) { return c.PcxWriteImage != nullptr; },
   .Write = [](const C& c, const W& w) { c.PcxWriteImage(w.Stream, w.Bitmap, w.Params, w.Progress); }},

  {.FileType = ioBMP, .FullName = "Windows Bitmap", .Extensions = "BMP;DIB;RLE", .DialogPage = ppBMP,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{5, [](const D& In) { return In.Size > 14 && StartsWith(In, "BM", 2); }}}, .SaveExtensions = ".bmp;.dib;.rle",
   .Alpha = true,
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileBMP(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamBMP(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFileBMP(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamBMP(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = [](const C& c) { return c.BmpReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {
     // The mask depends on the user's BMP_HandleTransparency parameter and not on Preview, as it
     // does for TIFF, GIF and TGA. With the parameter off, NoMask is on.
     c.BmpReadImage(r.Stream, r.Bitmap, r.DataSize, {.Preview = r.Preview, .NoMask = !r.Params.BMP_HandleTransparency},
                    r.Alpha, r.Progress, r.Params);
     return 0;
   },
   .CanWrite = [](const C& c) { return c.BmpWriteImage != nullptr; },
   .Write = [](const C& c, const W& w) {
     // The same parameter steers the writer, so reading and writing treat the alpha data of a
     // bitmap by one switch.
     c.BmpWriteImage(w.Stream, w.Bitmap, w.Params, w.Params.BMP_HandleTransparency, w.Progress);
   }},

  {.FileType = ioBMPRAW, .FullName = "Raw Bitmap", .Extensions = "", .DialogPage = 0,
   .ListedRead = true, .ListedWrite = true,
   .NoViewDPIFile = true, .NoViewDPIStream = true, .NoCheckDPI = true, .NoAdjustDPI = true,
   .FileLoad = TIEFileLoad::FormatGiven, .LoadFile = [](IO* io, Name f) { io->LoadFromFileRawPixels(f); },
   .StreamLoad = TIEStreamLoad::FormatGiven, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamRawPixels(s); },
   .CanRead = [](const C& c) { return c.RawPixelsRead != nullptr; },
   .Read = [](const C& c, const R& r) {
     // Raw pixels have no header to recognise, so this record has no Detect test and its load
     // modes are FormatGiven. The layout has to come from r.Params.
     c.RawPixelsRead(r.Stream, r.Bitmap, r.Params, r.Progress);
     return 0;
   }},

  {.FileType = ioICO, .FullName = "Windows Icon", .Extensions = "ICO", .DialogPage = 0,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{12, [](const D& In) { return IconDirectory(In, 1); }}}, .SaveExtensions = ".ico",
   .Alpha = true, .NoViewDPIStream = true, .Save24 = true,
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileICO(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamICO(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFileICO(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamICO(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = [](const C& c) { return c.IcoReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {
     c.IcoReadImage(r.Stream, r.Bitmap, r.Params, {.Preview = r.Preview}, r.Alpha, r.Progress);
     return 0;
   },
   .CanWrite = [](const C& c) { return c.IcoWriteImage != nullptr; },
   .Write = [](const C& c, const W& w) {
     // ICO_Sizes is a list closed by an entry of width 0. Widths 64, 32, 0 give n = 2, and entries
     // after the zero are ignored. The limit is tested before the element is read, so a completely
     // filled array is not overrun.
     int n = 0;
     while (n < IEMaxIcoImages && w.Params.ICO_Sizes[n].Width != 0) ++n;
     // n tells the codec how many of the sizes are in use. It is 0 when the first width is 0.
     c.IcoWriteImage(w.Stream, w.Bitmap, w.Params, w.Params.ICO_BitCount, w.Params.ICO_Sizes, n, w.Progress);
   }},

  {.FileType = ioCUR, .FullName = "Windows Cursor", .Extensions = "CUR", .DialogPage = 0,
   .ListedRead = true, .ListedWrite = false,
   .Detect = {{13, [](const D& In) { return IconDirectory(In, 2); }}},
   .Alpha = true, .NoViewDPIStream = true,
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileCUR(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamCUR(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = [](const C& c) { return c.CurReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {
     // Cursors are read in the same way as icons, but the record has no CanWrite, so
     // IECanWriteFormat answers false for ioCUR without asking the codecs.
     c.CurReadImage(r.Stream, r.Bitmap, r.Params, {.Preview = r.Preview}, r.Alpha, r.Progress);
     return 0;
   }},

  {.FileType = ioPNG, .FullName = "Portable Network Graphics", .Extensions = "PNG", .DialogPage = ppPNG,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{10, [](const D& In) { return In.Size > 8 && StartsWith(In, "\x89PNG\r\n\x1A\n", 8); }}}, .SaveExtensions = ".png",
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFilePNG(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamPNG(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFilePNG(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamPNG(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = [](const C& c) { return c.PngReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {
     // Unlike the BMP, ICO and TGA calls, this one does not pass r.Alpha on, which agrees with the
     // record leaving Alpha unset.
     c.PngReadImage(r.Stream, r.Bitmap, r.Params, r.Preview, r.Progress);
     return 0;
   },
   .CanWrite = [](const C& c) { return c.PngWriteImage != nullptr; },
   .Write = [](const C& c, const W& w) {
     // m must stay alive until the write call returns, because the codec receives only the raw
     // pointer. Without an alpha channel that pointer is null.
     auto m = AlphaAsMask(w.Bitmap);
     c.PngWriteImage(w.Stream, w.Bitmap, w.Params, m.get(), w.Progress);
   }},

  {.FileType = ioDICOM, .FullName = "DICOM Bitmap", .Extensions = "DCM;DIC;DICOM", .DialogPage = 0,
   .ListedRead = true, .ListedWrite = false,
   .Detect = {{11, [](const D& In) { return StartsWith(In, "DICM", 4, 128); }}},
   .NoViewDPIFile = true, .NoViewDPIStream = true, .NoCheckDPI = true, .NoAdjustDPI = true,
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileDICOM(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamDICOM(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = [](const C& c) { return c.DicomReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {
     c.DicomReadImage(r.Stream, r.Params, r.Bitmap, r.Preview, r.Progress);
     return 0;
   }},

  {.FileType = ioWMF, .FullName = "Windows Metafile", .Extensions = "WMF", .DialogPage = 0,
   .ListedRead = true, .ListedWrite = false,
   .Detect = {{21, [](const D& In) { return HookOr(In, IECodecs.WmfDetect, WmfHeader); }}},
   .FileLoad = TIEFileLoad::Always, .LoadFile = &MetafileNotAvailable, .StreamLoad = TIEStreamLoad::Ignored},

  {.FileType = ioEMF, .FullName = "Enhanced Windows Metafile", .Extensions = "EMF", .DialogPage = 0,
   .ListedRead = true, .ListedWrite = false,
   .Detect = {{22, [](const D& In) {
                 // An installed hook decides alone, as in HookOr. The fallback wants a first
                 // record of type 1 and the signature " EMF" at offset 40, which together need 44
                 // bytes. The leading space belongs to the signature.
                 return IECodecs.EmfDetect != nullptr ? In.Hook(IECodecs.EmfDetect)
                                                      : In.N >= 44 && IELE32(In.Head) == 1 && StartsWith(In, " EMF", 4, 40);
               }}},
   .FileLoad = TIEFileLoad::Always, .LoadFile = &MetafileNotAvailable, .StreamLoad = TIEStreamLoad::Ignored},

  {.FileType = ioTGA, .FullName = "Targa Bitmap", .Extensions = "TGA;TARGA;VDA;ICB;VST;PIX", .DialogPage = ppTGA,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{14, [](const D& In) { return HookOr(In, IECodecs.TgaDetect, TgaHeader); }}}, .SaveExtensions = ".tga;.targa;.vda;.icb;.vst;.win",
   .Alpha = true, .NoViewDPIStream = true, .Save24 = true,
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileTGA(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamTGA(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFileTGA(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamTGA(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = [](const C& c) { return c.TgaReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {
     c.TgaReadImage(r.Stream, r.Bitmap, r.Params, {.Preview = r.Preview, .NoMask = r.Preview}, r.Alpha, r.Progress);
     return 0;
   },
   .CanWrite = [](const C& c) { return c.TgaWriteImage != nullptr; },
   .Write = [](const C& c, const W& w) {
     // The alpha channel is copied into a temporary mask that is freed when this routine ends,
     // after the codec has finished with it.
     auto m = AlphaAsMask(w.Bitmap);
     c.TgaWriteImage(w.Stream, w.Bitmap, w.Params, m.get(), w.Progress);
   }},

  {.FileType = ioPXM, .FullName = "Portable Pixmap, GrayMap, BitMap", .Extensions = "PXM;PPM;PGM;PBM;PNM",
   .DialogPage = 0, .ListedRead = true, .ListedWrite = true,
   .Detect = {{15, [](const D& In) { return HookOr(In, IECodecs.PnmDetect, PnmHeader); }}},
   .SaveExtensions = ".pxm;.pbm;.pgm;.ppm;.pnm",
   .NoViewDPIFile = true, .NoViewDPIStream = true, .Save24 = true,
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFilePXM(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamPXM(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFilePXM(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamPXM(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = [](const C& c) { return c.PnmReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {
     c.PnmReadImage(r.Stream, r.Bitmap, r.Params, r.Progress, r.Preview);
     return 0;
   },
   .CanWrite = [](const C& c) { return c.PnmWriteImage != nullptr; },
   .Write = [](const C& c, const W& w) { c.PnmWriteImage(w.Stream, w.Bitmap, w.Params, w.Progress); }},

  {.FileType = ioWBMP, .FullName = "Wireless Bitmap", .Extensions = "WBMP", .DialogPage = 0,
   .ListedRead = true, .ListedWrite = true, .SaveExtensions = ".wbmp",
   .NoViewDPIFile = true, .NoViewDPIStream = true, .NoAdjustDPI = true, .Save24 = true,
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileWBMP(f); },
   .StreamLoad = TIEStreamLoad::FormatGiven, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamWBMP(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFileWBMP(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamWBMP(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = [](const C& c) { return c.WbmpReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {
     // A WBMP file has no signature to test, so the record has no Detect entry and its stream
     // loading is FormatGiven, while file loading is set to Always.
     c.WbmpReadImage(r.Stream, r.Bitmap, r.Params, r.Progress, r.Preview);
     return 0;
   },
   .CanWrite = [](const C& c) { return c.WbmpWriteImage != nullptr; },
   .Write = [](const C& c, const W& w) { c.WbmpWriteImage(w.Stream, w.Bitmap, w.Params, w.Progress); }},

  {.FileType = ioJP2, .FullName = "JPEG2000", .Extensions = "JP2", .DialogPage = ppJ2000,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{17, [](const D& In) { return StartsWith(In, "\0\0\0\x0CjP  \r\n\x87\n", 12); }}}, .SaveExtensions = ".jp2",
   .Save24 = true,
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileJP2(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamJP2(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFileJP2(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamJP2(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = Jpeg2000CanRead, .Read = Jpeg2000Read, .CanWrite = Jpeg2000CanWrite,
   .Write = [](const C& c, const W& w) { c.Jpeg2000WriteImage(w.Stream, w.Bitmap, w.Params, 0, w.Progress); }},

  {.FileType = ioJ2K, .FullName = "JPEG2000 Code Stream", .Extensions = "J2K;JPC;J2C", .DialogPage = ppJ2000,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{18, [](const D& In) { return StartsWith(In, "\xFF\x4F\xFF\x51", 4); }}}, .SaveExtensions = ".j2k;.jpc;.j2c",
   .Save24 = true,
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileJ2K(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamJ2K(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFileJ2K(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamJ2K(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = Jpeg2000CanRead, .Read = Jpeg2000Read, .CanWrite = Jpeg2000CanWrite,
   .Write = [](const C& c, const W& w) { c.Jpeg2000WriteImage(w.Stream, w.Bitmap, w.Params, 1, w.Progress); }},

  {.FileType = ioPS, .FullName = "PostScript Level 2", .Extensions = "PS;EPS", .DialogPage = 0,
   .ListedRead = false, .ListedWrite = true, .SaveExtensions = ".ps;.eps",
   .Save24 = true,
   .StreamLoad = TIEStreamLoad::Ignored,
   .SaveFile = [](IO* io, Name f) { io->SaveToFilePS(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamPS(s); },
   .CanWrite = [](const C& c) { return c.PsWriteImage != nullptr; },
   .Write = [](const C& c, const W& w) { c.PsWriteImage(w.Stream, w.Bitmap, w.Params, w.Progress); }},

  {.FileType = ioPDF, .FullName = "Adobe PDF", .Extensions = "PDF", .DialogPage = 0,
   .ListedRead = false, .ListedWrite = true, .SaveExtensions = ".pdf",
   .Save24 = true,
   .StreamLoad = TIEStreamLoad::Ignored,
   .SaveFile = [](IO* io, Name f) { io->SaveToFilePDF(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamPDF(s); },
   .CanWrite = [](const C& c) { return c.PdfWriteImage != nullptr; },
   .Write = [](const C& c, const W& w) { c.PdfWriteImage(w.Stream, w.Bitmap, w.Params, w.Progress); }},

  {.FileType = ioDCX, .FullName = "Multipage PCX", .Extensions = "DCX", .DialogPage = 0,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{20, [](const D& In) {
                 // The fallback compares the first four bytes with the DCX identifier, stored low
                 // byte first as B1 68 DE 3A.
                 return IECodecs.DcxDetect != nullptr ? In.Hook(IECodecs.DcxDetect) : In.N >= 4 && IELE32(In.Head) == 987654321u;
               }}}, .SaveExtensions = ".dcx",
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileDCX(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamDCX(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFileDCX(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamDCX(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = [](const C& c) { return c.DcxReadPage != nullptr; },
   .Read = [](const C& c, const R& r) {
     c.DcxReadPage(r.Stream, r.Bitmap, r.Params, r.Preview, r.Progress);
     return 0;
   },
   .CanWrite = [](const C& c) { return c.DcxInsertPage != nullptr; },
   .Write = [](const C& c, const W& w) {  // a save makes a document of this one page
     // DcxInsertPage adds to what the stream holds, so it has to be emptied first or the pages of
     // an earlier document would remain. This discards the complete stream, including anything
     // before the current position, so a DCX document cannot be appended to other data through
     // this route.
     w.Stream->SetSize(0);
     w.Stream->SetPosition(0);
     c.DcxInsertPage(w.Stream, w.Bitmap, w.Params, w.Progress);
   }},

  {.FileType = ioRAW, .FullName = "Camera RAW", .Extensions = "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2",
   .DialogPage = 0, .ListedRead = true, .ListedWrite = false,
   .Detect = {{kIEDetectRegistryOrder + 1, [](const D& In) { return In.Hook(IECodecs.IsCameraRaw) || RawSignature(In); }}},
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileRAW(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamRAW(s); },
   .Preview = TIEPreviewRead::StreamOnly,
   .CanRead = [](const C& c) { return c.CameraRawReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {
     c.CameraRawReadImage(r.Stream, r.Bitmap, r.Params, r.Progress, r.Preview);
     return 0;
   }},

  {.FileType = ioPSD, .FullName = "Photoshop PSD", .Extensions = "PSD", .DialogPage = 0,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{23, [](const D& In) { return StartsWith(In, "8BPS", 4); }}}, .SaveExtensions = ".psd",
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFilePSD(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamPSD(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFilePSD(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamPSD(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = [](const C& c) { return c.PsdReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {  // an attached view takes the document's layers
     // The view route needs a view, a codec that can fill it and a real read. A preview never goes
     // to the view, so asking for parameters leaves its layers as they are.
     if (r.View != nullptr && c.PsdReadIntoView != nullptr && !r.Preview)
       c.PsdReadIntoView(r.View, r.Stream, r.Bitmap, r.Params, r.Progress);
     else
       c.PsdReadImage(r.Stream, r.Bitmap, r.Params, nullptr, false, r.Progress);
     return 0;
   },
   .CanWrite = [](const C& c) { return c.PsdWriteImage != nullptr; },
   .Write = [](const C& c, const W& w) {  // an attached view gives its layers
     // If there is no view, or the codec has no routine for views, the flat bitmap is written
     // instead, so the save still works but without layers.
     if (w.View != nullptr && c.PsdWriteFromView != nullptr)
       c.PsdWriteFromView(w.View, w.Stream, w.Bitmap, w.Params, w.Progress);
     else
       c.PsdWriteImage(w.Stream, w.Params, w.Progress, nullptr, w.Bitmap);
   }},

  {.FileType = ioIEV, .FullName = "Vectorial objects", .Extensions = "IEV", .DialogPage = 0,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{24, [](const D& In) { return In.Hook(IECodecs.IsVectorObjectsFile); }}},
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileLayersObjects(f, ioIEV); },
   .StreamLoad = TIEStreamLoad::Always,
   .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamLayersObjects(s, ioIEV); }},

  {.FileType = ioLYR, .FullName = "Layers", .Extensions = "LYR", .DialogPage = 0,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{25, [](const D& In) { return In.Hook(IECodecs.IsLayersFile); }}},
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileLayersObjects(f, ioLYR); },
   .StreamLoad = TIEStreamLoad::Always,
   .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamLayersObjects(s, ioLYR); }},

  {.FileType = ioALL, .FullName = "Layers and objects", .Extensions = "ALL", .DialogPage = 0,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{26, [](const D& In) { return In.Hook(IECodecs.IsLayersObjectsFile); }}},
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileLayersObjects(f, ioALL); },
   .StreamLoad = TIEStreamLoad::Always,
   .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamLayersObjects(s, ioALL); }},

  // Registered only when IEWICAvailable.
  {.FileType = ioHDP, .FullName = "Microsoft HD Photo", .Extensions = "WDP;HDP", .DialogPage = 0,
   .ListedRead = true, .ListedWrite = true,
   .Detect = {{8, [](const D& In) {
                // IEWICAvailable is tested first, so without HD Photo support neither the hook nor
                // the header test runs. HD Photo shares the "II" start with little-endian TIFF;
                // the third byte tells them apart, 0xBC here against 42 there.
                return IEWICAvailable && (IECodecs.IsHDPhoto != nullptr
                                              ? In.Hook(IECodecs.IsHDPhoto)
                                              : In.N >= 4 && In.Head[0] == 'I' && In.Head[1] == 'I' && In.Head[2] == 0xBC);
              }}}, .SaveExtensions = ".hdp;.wdp",
   .FileLoad = TIEFileLoad::Always, .LoadFile = [](IO* io, Name f) { io->LoadFromFileHDP(f); },
   .StreamLoad = TIEStreamLoad::Always, .LoadStream = [](IO* io, TStream* s) { io->LoadFromStreamHDP(s); },
   .SaveFile = [](IO* io, Name f) { io->SaveToFileHDP(f); },
   .SaveStream = [](IO* io, TStream* s) { io->SaveToStreamHDP(s); },
   .Preview = TIEPreviewRead::Reader,
   .CanRead = [](const C& c) { return c.HdPhotoReadImage != nullptr; },
   .Read = [](const C& c, const R& r) {
     c.HdPhotoReadImage(r.Stream, r.Bitmap, r.Params, r.Progress, r.Preview);
     return 0;
   },
   .CanWrite = [](const C& c) { return c.HdPhotoWriteImage != nullptr; },
   .Write = [](const C& c, const W& w) { c.HdPhotoWriteImage(w.Stream, w.Bitmap, w.Params, w.Progress); }},

  // Video clips: loaded by extension through the media route (a frame at a time), no registry entry.
  {.FileType = ioAVI,
   .Detect = {{19, [](const D& In) { return IEIsAVIStream(In.Stream); }}},
   .StreamLoad = TIEStreamLoad::Ignored},
};
// clang-format on

}  // namespace

// The span points at the static table, so it and pointers to its records stay valid while the
// program runs. Callers must not free them.
std::span<const TIEFormatRecord> IEFormatRecords() { return Records; }

// Runs a library test on the stream itself. An unset test counts as "no", which lets Detect
// entries call optional hooks directly; for the TIFF record, a missing IsCameraRaw therefore
// excludes nothing.
bool TIEDetectInput::Hook(bool (*Test)(TStream* Stream)) const {
  if (Test == nullptr) return false;
  // The test must start at the image, wherever an earlier reader left the position. It goes back
  // to Start afterwards as well, because a test may read any number of bytes and the next one
  // relies on the same place.
  Stream->SetPosition(Start);
  const bool r = Test(Stream);
  Stream->SetPosition(Start);
  return r;
}

// A linear search that returns the first match, or null for an id without a record such as
// ioUnknown. ioAVI is found here although it has no registry entry, so a record does not prove
// that a format is registered.
const TIEFormatRecord* IEFormatRecordOf(int32_t FileType) {
  for (const TIEFormatRecord& r : Records)
    if (r.FileType == FileType) return &r;
  return nullptr;
}

bool IECanReadFormat(int32_t FileType) {
  const TIEFormatRecord* r = IEFormatRecordOf(FileType);
  // The tests run from left to right, so IEStartedCodecs is called only for a record that has a
  // CanRead routine. For ioPS, ioPDF and ioAVI the answer is false at the second test; for the
  // others it depends on whether the codec hook is set.
  return r != nullptr && r->CanRead != nullptr && r->CanRead(IEStartedCodecs());
}

bool IECanWriteFormat(int32_t FileType) {
  const TIEFormatRecord* r = IEFormatRecordOf(FileType);
  // Works like the read test. ListedWrite plays no part in it: the answer rests on the CanWrite
  // routine and the installed codec.
  return r != nullptr && r->CanWrite != nullptr && r->CanWrite(IEStartedCodecs());
}

// Finds the record whose save extensions contain Ext. Ext must be in lower case and keep its dot,
// as in ".tif", because the comparison is exact; "TIF" and "tif" find nothing. The registry's own
// search by extension differs, as it ignores case and drops the dot.
const TIEFormatRecord* IEFormatRecordBySaveExt(const std::string& Ext) {
  if (Ext.empty()) return nullptr;
  // The semicolons on both sides force a match of the whole extension. The key ";.jp;" is not
  // found in ";.jpg;.jpeg;.jpe;.jif;", while ";.jpe;" is. The list gets the same two semicolons so
  // that its first and last items can match.
  const std::string key = ";" + Ext + ";";
  // Records without save extensions hold a null pointer and are skipped before a string is built
  // from it. If two records listed the same extension, the earlier one in the table would win.
  for (const TIEFormatRecord& r : Records)
    if (r.SaveExtensions != nullptr && (";" + std::string(r.SaveExtensions) + ";").find(key) != std::string::npos)
      return &r;
  return nullptr;
}
