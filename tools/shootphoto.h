// The photos of the sample shoot folder (tools/mkshoot; the thumbnail grid's benchmarks make
// their large shoots with it too).
//
// Every photo is a JPEG file "IMG_0001.JPG", "IMG_0002.JPG", ... of camera size (LongSide x
// LongSide * 2 / 3, every third one upright), with an EXIF block (maker, model, dates, exposure,
// a 160-pixel thumbnail). Landscapes in the wide photos: a sky at some time of day, a sun,
// clouds, ranges of hills fading into the distance, sometimes a lake reflecting them and pines
// in front; flowers in the tall ones, over out-of-focus lights. The picture depends only on the
// photo's number, so the same folder comes out every time.
#pragma once

#include <string>

// Writes photo Number (1, 2, ...) into Folder (which ends with "/") as "IMG_%04d.JPG", through a
// temporary file renamed into place, so a photo that exists is whole. Safe to call from several
// threads at once for different numbers. False when the photo could not be written.
bool MakeShootPhoto(const std::string& Folder, int Number, int LongSide);
