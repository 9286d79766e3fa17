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
//
// Grain (0: none, the sample shoot) adds a camera sensor's noise to every channel of every pixel,
// of about that many levels, and writes the photo at a camera's quality (92 instead of 88): the
// detail a camera records is what a JPEG decoder spends its time on, and smooth drawn photos
// decode four to six times faster than camera photos of the same size.
bool MakeShootPhoto(const std::string& Folder, int Number, int LongSide, int Grain = 0);
