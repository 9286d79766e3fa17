// The scans a progressive JPEG's decoding at 1/8 scale leaves out (the AC scans of components whose
// blocks come out as one pixel each, see jpegfilt.cpp): checked whole before they are left out,
// so that a damaged file is decoded whole and its damage reported as the library reports it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class TStream;
struct jpeg_decompress_struct;

enum class TJpegSkippedCheck : uint8_t {
  Whole,       // every left-out scan decodes to its blocks exactly: leaving them out changes nothing
  NotWhole,    // one may be damaged (or the library would refuse it): the file is decoded whole
  OverBudget,  // the read budget refused the work of the check
};

// Checks the stretches Skipped ([start of a scan's header, end of its coded data), in order) of
// the coded data between From (just after the first scan's header, which the library has read
// into Info with the tables and components before it) and End. A left-out scan is whole when its
// header is one the library takes in its place in the progression, its tables are defined, and
// its Huffman codes decode its blocks exactly: no invalid code, no bit wanted beyond its data or
// a restart marker, no whole byte left over, the restart markers in order where the interval
// puts them, no run past its band or its blocks. Every encoder writes such scans; anything else
// is taken for damage (the answer is never less strict than the library's warnings, only
// sometimes more). The work is spent from the read budget as the library's decoding of those
// scans would spend it (their blocks). The stream position is kept.
TJpegSkippedCheck JpegSkippedScansCheck(TStream* S, int64_t From, int64_t End, const jpeg_decompress_struct& Info,
                                        const std::vector<std::pair<int64_t, int64_t>>& Skipped);

// The scans found whole by the check since the program started (each then left out of its
// decoding): what tells a test that the 1/8 decoding of a whole file took the short way.
uint64_t JpegSkippedScansWhole();
