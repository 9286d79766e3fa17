// The movie's bitmap decoders (JPEG through libjpeg, the zlib-packed lossless formats), used by
// the parser. Each checks the declared size against the limits and the data, and returns false
// with a reason on damaged input.
//
// Each decoder opens the read budget (platform/rtl/readbudget.h) itself and declares what it
// builds there, with the bytes of the file its data come from: the movie opens one around all
// its pictures, so pictures that share data (JPEG pictures sharing the movie's one table) are
// bounded by those bytes once, and each scan of a JPEG picture is counted in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "swf/swfmovie.h"

// Where a decoder's data lie in the movie: (position, byte count) pieces, in the order the data
// join them (a picture of the first kind is the movie's JPEG tables followed by its own bytes).
using TSwfDataPieces = std::vector<std::pair<int64_t, int64_t>>;

// Decodes JPEG bytes as a movie stores them: possibly with a stray end/start marker pair between
// the tables and the picture. MaxPixels bounds the picture's size.
bool SwfDecodeJpeg(const uint8_t* Data, size_t Size, const TSwfDataPieces& At, int64_t MaxPixels, TSwfBitmap& Out,
                   std::string& Error);
// Applies a zlib-packed alpha plane (one byte per pixel), Size bytes at At of the movie, to a
// decoded bitmap, premultiplying.
bool SwfApplyAlphaPlane(const uint8_t* Data, size_t Size, int64_t At, TSwfBitmap& B, std::string& Error);
// Decodes a lossless bitmap body (Size bytes at At of the movie): format byte, width, height,
// [colour count], zlib data. WithAlpha: the second lossless kind (RGBA colour table, ARGB pixels).
bool SwfDecodeLossless(const uint8_t* Data, size_t Size, int64_t At, bool WithAlpha, int64_t MaxPixels,
                       TSwfBitmap& Out, std::string& Error);
// Inflates exactly Expected bytes of zlib data; false when the data is damaged or shorter.
bool SwfInflateExact(const uint8_t* Data, size_t Size, uint8_t* Out, size_t Expected);
// Appends exactly Expected inflated bytes of zlib data to Out; false when the data is damaged or
// shorter. Out grows with what really inflates, never to Expected ahead of the data, so a few
// bytes that declare a large size cost only what they hold.
bool SwfInflateGrowing(const uint8_t* Data, size_t Size, size_t Expected, std::vector<uint8_t>& Out);
