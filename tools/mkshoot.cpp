// mkshoot <folder> [count] [long side]: makes a sample shoot folder of generated photos (36 by
// default, 3000 x 2000 or 2000 x 3000; see shootphoto.h).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/codecs/iecodecs.h"
#include "tools/shootphoto.h"

// Turns the command line into a folder, a photo count and a long side, then has MakeShootPhoto
// produce the photos one by one between imaging startup and shutdown.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: mkshoot <folder> [count (36)] [long side in pixels (3000)]\n");
    return 2;
  }
  std::string folder = argv[1];
  // atoi gives 0 for text that is not a number, so such an argument fails the range check below.
  const int count = argc > 2 ? std::atoi(argv[2]) : 36;
  const int longSide = argc > 3 ? std::atoi(argv[3]) : 3000;
  if (count < 1 || longSide < 48) {
    std::fprintf(stderr, "mkshoot: the count must be at least 1 and the long side 48 pixels\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  IEImagingStartup();
  bool ok = true;
  // Numbers run from 1; the first failure ends the loop, and shutdown still runs.
  for (int i = 1; i <= count && ok; ++i) ok = MakeShootPhoto(folder, i, longSide);
  IEImagingShutdown();
  if (!ok) {
    std::fprintf(stderr, "mkshoot: cannot write the photos into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
