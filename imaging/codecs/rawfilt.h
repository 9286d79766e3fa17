// Camera RAW reader around LibRaw: camera identification, decoding to 24-bit or 48-bit RGB
// through the library's own white point and gamma table, the EXIF information and embedded
// thumbnail of the file (from its TIFF structure, from the heaps of "HEAPCCDR" files, or from
// LibRaw's thumbnail), and the thumbnail-only read the thumbnail grid uses.
#pragma once

#include <string>

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

// True for a camera file built on TIFF (CameraRawTiffDetect: a DNG by its tags, a sensor's
// samples in the first directory, a small preview in front of sub-directories), whether LibRaw
// is there or not, and when LibRaw recognises a camera format in the stream (from its
// position); position restored.
bool CameraRawDetect(TStream* Stream);
// Never raises: an unrecognised or undecodable file sets the abort flag, and
// CameraRawLastErrorText says why (so does a read without LibRaw, which reads nothing of the
// file). With RAW_GetExifThumbnail set and an embedded thumbnail, the bitmap is the thumbnail.
void CameraRawReadImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIEProgressRec& Progress,
                        bool Preview);
// Why the last CameraRawReadImage of this thread failed ("Camera RAW: the camera library cannot
// be loaded (libraw_r.so.23: cannot open shared object file: ...)"); empty after one that did not.
const std::string& CameraRawLastErrorText();
// The file name of LibRaw's library this build opens at the first camera file ("libraw_r.so.23").
const std::string& CameraRawLibraryFile();
// Reads the description, make, model, software, image size, maker-note tags 1 and 4 and the
// smallest embedded JPEG of a "HEAPCCDR" file from the stream position (restored). Each heap is walked
// once, at most eight levels deep; records pointing outside their heap are skipped. Always false.
bool RawEmbeddedInfoRead(TStream* Stream, TIOParamsVals& IOParams);

// Fills the camera RAW entries of the IO front end's codec table.
void IERegisterCameraRawCodec();
