// The real photograph some benchmarks run on besides their drawn patterns: a binary PPM named by
// ORVANTA_BENCH_PHOTO (bench/photo/mkphoto.sh makes a 1920 x 1080 one from Debian's sample
// photos). A drawn pattern compresses and resamples unlike a photo, so the speed comparisons
// with outside libraries are read on the photo.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

struct TBenchPhoto {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;  // rows top down, red first
};

// False (with Why set) when ORVANTA_BENCH_PHOTO is unset or not a binary 8-bit PPM.
inline bool BenchLoadPhoto(TBenchPhoto& Photo, std::string& Why) {
  const char* path = std::getenv("ORVANTA_BENCH_PHOTO");
  if (path == nullptr || *path == 0) {
    Why = "ORVANTA_BENCH_PHOTO names no photo (make one with bench/photo/mkphoto.sh)";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic;
  auto number = [&](int& v) {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    in >> v;
  };
  number(Photo.Width);
  number(Photo.Height);
  number(maxval);
  in.get();
  if (!in || magic != "P6" || maxval != 255 || Photo.Width <= 0 || Photo.Height <= 0) {
    Why = std::string(path) + " is not a binary PPM of 8-bit samples";
    return false;
  }
  Photo.Rgb.resize(size_t(Photo.Width) * Photo.Height * 3);
  in.read(reinterpret_cast<char*>(Photo.Rgb.data()), std::streamsize(Photo.Rgb.size()));
  if (!in) {
    Why = std::string(path) + " is cut short";
    return false;
  }
  return true;
}
