// What the program's shoot benchmarks share: settings from the environment, the photos' copies
// without their EXIF blocks, and djpeg as the reference, run beside the program.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace shootbench {

using TClock = std::chrono::steady_clock;

inline int EnvInt(const char* Name, int Default) {
  const char* v = std::getenv(Name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : Default;
}

inline int Cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

inline double Ms(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

inline double CpuMs(int Who) {
  rusage u{};
  getrusage(Who, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Copies a JPEG file without its APP1 segments (EXIF and its thumbnail), as a camera that
// writes no thumbnail would have made it.
inline void CopyWithoutExif(const std::string& From, const std::string& To) {
  std::ifstream in(From, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out = data.substr(0, 2);
  size_t p = 2;
  while (p + 4 <= data.size() && static_cast<uint8_t>(data[p]) == 0xFF) {
    const uint8_t marker = static_cast<uint8_t>(data[p + 1]);
    if (marker == 0xDA) break;  // the scan: the rest is copied as it is
    const size_t len = (static_cast<uint8_t>(data[p + 2]) << 8) | static_cast<uint8_t>(data[p + 3]);
    if (marker != 0xE1) out += data.substr(p, len + 2);
    p += len + 2;
  }
  out += data.substr(p);
  const std::string tmp = To + ".part";
  std::ofstream(tmp, std::ios::binary) << out;
  std::filesystem::rename(tmp, To);
}

struct TTimes {
  double Wall = 0, Cpu = 0;
};

// djpeg with Args over each of Files, at most Parallel processes at a time; output discarded.
inline TTimes Djpeg(const std::vector<std::string>& Files, const std::vector<std::string>& Args, int Parallel) {
  const double cpu0 = CpuMs(RUSAGE_CHILDREN);
  const auto t0 = TClock::now();
  size_t next = 0;
  int running = 0;
  while (next < Files.size() || running > 0) {
    while (running < Parallel && next < Files.size()) {
      std::vector<std::string> argv{"djpeg"};
      argv.insert(argv.end(), Args.begin(), Args.end());
      argv.insert(argv.end(), {"-outfile", "/dev/null", Files[next++]});
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      pid_t pid;
      if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, a.data(), environ) != 0) {
        std::fprintf(stderr, "djpeg cannot be started (apt-get install libjpeg-turbo-progs)\n");
        std::exit(1);
      }
      ++running;
    }
    int status;
    if (wait(&status) > 0) --running;
  }
  return {Ms(TClock::now() - t0), CpuMs(RUSAGE_CHILDREN) - cpu0};
}

}  // namespace shootbench
