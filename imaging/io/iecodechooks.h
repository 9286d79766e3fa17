// The table of built-in codec routines the IO front end calls. The codec library sits above this
// one (it uses the parameter set and the progress record), so the IO front end reaches it only
// through these pointers, which the codec library fills at start-up (for example from a routine
// of its own that the program calls before the imaging library starts). A nil entry means the
// format is not available: a load or save through it sets the component's abort flag and
// finishes (a file save then creates no file).
//
// Argument lists follow each codec's own shape, with the readers' switches gathered in
// TIEReadOptions; every reader reports bad data by setting
// *Progress.Aborting instead of raising. Out alpha masks are created by the reader (or left nil);
// the caller copies them into the alpha channel and frees them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/io/iefileformats.h"

class TStream;
class TIEBitmap;
class TIEMask;
class TList;
class TIEView;
class TImageryIO;
struct TIEPSContext;
struct TIEPDFContext;

// What a GIF read learns of the whole file on its way to the trailer: where each frame's
// descriptor is and the graphic control before it, and the frames' extent. A caller that reads
// the frames one after another (the multi-image input) keeps it between the reads, so that each
// read goes straight to its frame instead of walking every frame before it again. The file's
// comments are given to the parameters of the read that walks the file (the first one) only;
// reads from the walk give their frame's parameters without them.
struct TIEGifWalk {
  bool Known = false;             // a read walked the whole file and filled the rest
  std::vector<int64_t> FrameAt;   // the position of each frame's descriptor (after its 0x2C)
  std::vector<uint8_t> Controls;  // six bytes a frame: the graphic control before it (zero without)
  int64_t ReachW = 0, ReachH = 0, Widest = 0, Tallest = 0, AllData = 0;
};

// The switches of a reader call through the table. Each reader takes the ones that apply to it;
// the rest are ignored. Callers name the switches they set (designated initialisers), so a call
// reads as what it asks for.
struct TIEReadOptions {
  bool Preview = false;        // fill the parameter set only (TIFF: read the page's tags, no pixels)
  bool NoMask = false;         // build no alpha mask (TIFF, GIF, TGA, ICO and CUR; BMP: ignore transparency)
  // TIFF
  bool ThumbnailMode = false;  // refuse pages above 400 x 400
  bool AtPosition = false;     // offsets count from the stream position
  // BMP
  bool Headerless = false;     // the data start at the info header (no file header)
  // JPEG
  bool NativePixelFormat = false;
  int RowLimit = -1;           // -1: every row
  bool ReadICC = false;
  bool ApplyICC = false;
  bool InvertCMYK = false;
  bool ParseMetadata = false;  // IPTC, EXIF and XMP markers into the parameter set
  bool KeepYCbCr = false;
  // GIF
  TIEGifWalk* GifWalk = nullptr;  // the walk of the file, kept between reads of its frames
};

struct TIECodecs {
  // JPEG. Stream2 is nil (or the stream of separate tables).
  void (*JpegReadImage)(TStream* Stream, TStream* Stream2, TIEBitmap* Bitmap, const TIEReadOptions& Options,
                        TIEProgressRec& Progress, TIOParamsVals& IOParams) = nullptr;
  void (*JpegWriteImage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                         TIEProgressRec& Progress) = nullptr;

  // TIFF. Loads read at the stream position (AtPosition); parameter reads also set Preview and NoMask.
  void (*TiffReadImage)(TIEBitmap* Bitmap, TStream* Stream, int& PageCount, const TIEReadOptions& Options,
                        TIEMask*& AlphaMask, TIEProgressRec& Progress, TIOParamsVals& IOParams) = nullptr;
  // With a bitmap and Append false: a new one-page TIFF at the stream position; with no bitmap:
  // the EXIF-only structure; with a bitmap, TIFF_Compression 6 and image index 1: appends it.
  void (*TiffWriteImage)(TStream* Stream, bool Append, TIEBitmap* Bitmap, TIEProgressRec& Progress,
                         TIOParamsVals& IOParams) = nullptr;

  // GIF. Parameter reads set Preview and NoMask.
  void (*GifReadImage)(TStream* Stream, TIEBitmap* Bitmap, int& FrameCount, const TIEReadOptions& Options,
                       TIEMask*& AlphaMask, TIEProgressRec& Progress, TIOParamsVals& IOParams) = nullptr;
  void (*GifWriteImage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                        TIEProgressRec& Progress) = nullptr;

  // PCX and DCX. DataSize: bytes of PCX data.
  void (*PcxReadImage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview,
                       TIEProgressRec& Progress, int64_t DataSize) = nullptr;
  void (*PcxWriteImage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                        TIEProgressRec& Progress) = nullptr;
  void (*DcxReadPage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview,
                      TIEProgressRec& Progress) = nullptr;
  void (*DcxInsertPage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                        TIEProgressRec& Progress) = nullptr;
  int (*DcxPageCount)(TStream* Stream) = nullptr;

  // BMP. DataSize 0: the rest of the stream. The IO passes NoMask = !BMP_HandleTransparency.
  void (*BmpReadImage)(TStream* Stream, TIEBitmap* Bitmap, int64_t DataSize, const TIEReadOptions& Options,
                       TIEMask*& AlphaMask, TIEProgressRec& Progress, TIOParamsVals& IOParams) = nullptr;
  void (*BmpWriteImage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool HandleTransparency,
                        TIEProgressRec& Progress) = nullptr;

  // ICO and CUR: read image ICO_ImageIndex (CUR_ImageIndex), fill ICO_Sizes and ICO_BitCount.
  void (*IcoReadImage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, const TIEReadOptions& Options,
                       TIEMask*& AlphaMask, TIEProgressRec& Progress) = nullptr;
  void (*CurReadImage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, const TIEReadOptions& Options,
                       TIEMask*& AlphaMask, TIEProgressRec& Progress) = nullptr;
  // One icon entry per element of BitCounts / Sizes (Count elements each).
  void (*IcoWriteImage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, const int32_t* BitCounts,
                        const TIEIcoSize* Sizes, int Count, TIEProgressRec& Progress) = nullptr;
  int (*IcoImageCount)(TStream* Stream) = nullptr;

  // PNG. AlphaMask may be nil.
  void (*PngReadImage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview,
                       TIEProgressRec& Progress) = nullptr;
  void (*PngWriteImage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIEMask* AlphaMask,
                        TIEProgressRec& Progress) = nullptr;

  // TGA. Parameter reads set Preview and NoMask.
  void (*TgaReadImage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, const TIEReadOptions& Options,
                       TIEMask*& AlphaMask, TIEProgressRec& Progress) = nullptr;
  void (*TgaWriteImage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIEMask* AlphaMask,
                        TIEProgressRec& Progress) = nullptr;

  // Plain shapes.
  TIEReadImageProc PnmReadImage = nullptr;
  TIEWriteImageProc PnmWriteImage = nullptr;
  TIEReadImageProc WbmpReadImage = nullptr;
  TIEWriteImageProc WbmpWriteImage = nullptr;
  TIEReadImageProc HdPhotoReadImage = nullptr;
  TIEWriteImageProc HdPhotoWriteImage = nullptr;
  TIEWriteImageProc PsWriteImage = nullptr;
  TIEWriteImageProc PdfWriteImage = nullptr;
  // Multi-page documents: begin, one call per page, end (which frees the context; nil: nothing).
  // The PostScript document is written as it grows; the PDF one is held until its end.
  TIEPSContext* (*PsBeginDocument)(TStream* Stream, TIOParamsVals& IOParams) = nullptr;
  void (*PsWritePage)(TIEPSContext* Context, TStream* Stream, TIEBitmap* Bitmap, TIEProgressRec& Progress,
                      TIOParamsVals& IOParams) = nullptr;
  void (*PsEndDocument)(TIEPSContext* Context, TStream* Stream) = nullptr;
  TIEPDFContext* (*PdfBeginDocument)() = nullptr;
  void (*PdfWritePage)(TIEPDFContext* Context, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                       TIEProgressRec& Progress) = nullptr;
  void (*PdfEndDocument)(TIEPDFContext* Context, TStream* Stream, TIOParamsVals& IOParams) = nullptr;
  TIEReadImageProc Jpeg2000ReadImage = nullptr;
  // Kind 0: JP2 file, 1: code stream.
  void (*Jpeg2000WriteImage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, int Kind,
                             TIEProgressRec& Progress) = nullptr;
  TIEReadImageProc CameraRawReadImage = nullptr;
  void (*RawPixelsRead)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                        TIEProgressRec& Progress) = nullptr;
  // PSD: Layers (a TList of layer objects the caller frees) may be nil.
  void (*PsdReadImage)(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TList* Layers,
                       bool LoadLayers, TIEProgressRec& Progress) = nullptr;
  void (*PsdWriteImage)(TStream* Stream, TIOParamsVals& IOParams, TIEProgressRec& Progress, TList* Layers,
                        TIEBitmap* Merged) = nullptr;
  // DICOM: note the parameter set comes before the bitmap.
  void (*DicomReadImage)(TStream* Stream, TIOParamsVals& IOParams, TIEBitmap* Bitmap, bool Preview,
                         TIEProgressRec& Progress) = nullptr;
  int (*DicomFrameCount)(TStream* Stream) = nullptr;

  // Content tests that need a codec's knowledge; nil: the front end's own test is used (or, for
  // camera RAW and HD Photo, the format is not detected by content).
  bool (*IsCameraRaw)(TStream* Stream) = nullptr;
  // The TIFF codec's content test (a header, then a first directory with a width and a height);
  // nil: the front end's header test.
  bool (*TiffDetect)(TStream* Stream) = nullptr;
  bool (*IsHDPhoto)(TStream* Stream) = nullptr;
  // The codec library's content tests of TGA, PNM, DCX and the two metafile kinds (each restores
  // the position); nil: the front end's own header test.
  bool (*TgaDetect)(TStream* Stream) = nullptr;
  bool (*PnmDetect)(TStream* Stream) = nullptr;
  bool (*DcxDetect)(TStream* Stream) = nullptr;
  bool (*WmfDetect)(TStream* Stream) = nullptr;
  bool (*EmfDetect)(TStream* Stream) = nullptr;
  // Filled by the views: PSD loads and saves of an IO component attached to a view. The load
  // moves the document's layers into the view (the image alone when it has none); the save
  // writes the view's layers with their flattened image.
  void (*PsdReadIntoView)(TIEView* View, TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                          TIEProgressRec& Progress) = nullptr;
  void (*PsdWriteFromView)(TIEView* View, TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                           TIEProgressRec& Progress) = nullptr;
  // Filled by the views: their vector-object, layer and layers-and-objects files.
  bool (*IsVectorObjectsFile)(TStream* Stream) = nullptr;
  bool (*IsLayersFile)(TStream* Stream) = nullptr;
  bool (*IsLayersObjectsFile)(TStream* Stream) = nullptr;
  // Filled by the views: loads a layer file from the stream's position. With View a single-image
  // view the file's layers replace the view's (IntoView set); otherwise, when Bitmap is given, the
  // layers are flattened into it. False when nothing was loaded (the target is left as it was).
  bool (*LoadLayersFile)(TIEView* View, TStream* Stream, TIEBitmap* Bitmap, bool& IntoView) = nullptr;
  // Filled by the views: loads a vector-object file (FileType ioIEV) or a layers-and-objects file
  // (ioALL) from the stream. With View a vector view the objects (and layers) replace the view's
  // (IntoView set); otherwise, when Bitmap is given, an unseen vector view loads the file and the
  // objects are burnt into an image of their extent (the flattened layers for ALL) that Bitmap
  // takes. False when nothing was loaded (the target is left as it was).
  bool (*LoadVectorObjectsFile)(TIEView* View, TStream* Stream, int32_t FileType, TIEBitmap* Bitmap,
                                bool& IntoView) = nullptr;
  // Filled by the views: the modal parameters dialog of TImageryIO.DoPreviews over the IO's
  // (already prepared) target; true when it closed with OK, false also when no page can show.
  bool (*PreviewsDialog)(TImageryIO* IO, TIEDialogPages Pages) = nullptr;
};

// The process-wide table (all nil until the codec library fills it).
extern TIECodecs IECodecs;
// The table for a public entry that reads it outside a load (detection, the formats that can be
// read or written, the EXIF thumbnail): a program that never started the library gets it started
// first, as the IO components do when they are made, so the codecs are in it.
const TIECodecs& IEStartedCodecs();
