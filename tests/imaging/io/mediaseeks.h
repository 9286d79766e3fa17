// What the media suites that seek a clip every way share: whether ffmpeg has an encoder, where
// ffprobe places a clip's packets, orders of seeks drawn from fixed seeds (as a person scrubbing,
// and scrambled), and the frames a graph shows otherwise than ffmpeg's frames of the clip.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sched.h>

#include <map>

#include "imaging/io/iemediagraph.h"
#include "iotestcodecs.h"

namespace mediaseeks {

// A clip a suite made and ffmpeg's frames of it on one thread (bgr24, one after another), N of them.
struct TMadeClip {
  std::string Clip;
  std::vector<uint8_t> Frames;
  int N = 0;
};

// A suite whose clips are made once, in a folder of its own (Made, by case name), and whose cases
// change the graph's switches: they are put back after each case.
template <class TParam>
class TMadeClipSuite : public ::testing::TestWithParam<TParam> {
protected:
  static inline iotest::TTempDir* Dir = nullptr;
  static inline std::map<std::string, TMadeClip>* Made = nullptr;
  double SavedWhole = TIEMediaGraph::WholeDecodePixels;

  void TearDown() override {
    TIEMediaGraph::DecodingThreads = 0;
    TIEMediaGraph::WholeDecodePixels = SavedWhole;
  }
  // ffmpeg's frames of the clips Names (each made at its Made entry's Clip), decoded on one thread
  // in one run, bgr24 of FrameBytes a frame: each entry's Frames and N.
  static void DecodeMade(const std::vector<std::string>& Names, size_t FrameBytes) {
    std::string decode = "ffmpeg -nostdin -v error -y", outputs;
    int i = 0;
    for (const std::string& name : Names) {
      decode += " -threads 1 -i " + (*Made)[name].Clip;
      outputs += " -map " + std::to_string(i++) + ":v:0 -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + (*Dir / (name + ".raw"));
    }
    decode += outputs;
    EXPECT_EQ(std::system(decode.c_str()), 0) << decode;
    for (const std::string& name : Names) {
      TMadeClip& m = (*Made)[name];
      m.Frames = iotest::ReadAll(*Dir / (name + ".raw"));
      m.N = static_cast<int>(m.Frames.size() / FrameBytes);
    }
  }
  // The clips of the table among Tables (each a first and last row) that holds C (by its Name),
  // each made at Dir/<Name>.<Ext> by MakeOne(K, Clip), which gives its frames' bytes (bgr24; 0:
  // not made, as where ffmpeg lacks its encoder), then ffmpeg's frames of them, one run a frame
  // size (DecodeMade). C's clip, nil where it is missing or shows MinFrames frames or fewer.
  template <class TMakeOne>
  static const TMadeClip* MadeFrom(const TParam& C, std::initializer_list<std::pair<const TParam*, const TParam*>> Tables,
                                   int MinFrames, TMakeOne&& MakeOne) {
    if (!Dir) {
      Dir = new iotest::TTempDir;
      Made = new std::map<std::string, TMadeClip>;
      std::map<size_t, std::vector<std::string>> bySize;
      for (const auto& [first, last] : Tables) {
        if (std::find_if(first, last, [&C](const TParam& K) { return std::string(K.Name) == C.Name; }) == last) continue;
        for (const TParam* k = first; k != last; ++k) {
          const std::string clip = *Dir / (std::string(k->Name) + "." + k->Ext);
          const size_t bytes = MakeOne(*k, clip);
          if (bytes == 0) continue;
          (*Made)[k->Name].Clip = clip;
          bySize[bytes].push_back(k->Name);
        }
        break;
      }
      for (const auto& [bytes, names] : bySize) DecodeMade(names, bytes);
    }
    const auto it = Made->find(C.Name);
    return it != Made->end() && it->second.N > MinFrames ? &it->second : nullptr;
  }
  static void TearDownTestSuite() {
    delete Made;
    delete Dir;
    Made = nullptr;
    Dir = nullptr;
  }
};

// Writes Bytes over Clip (a clip a test damaged where it stands); false where it did not write.
inline bool WriteBytes(const std::string& Clip, const std::vector<uint8_t>& Bytes) {
  std::ofstream out(Clip, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
  return out.good();
}

// What a shell command writes to its output, "" when it cannot run.
inline std::string CommandOutput(const std::string& Cmd) {
  std::string text;
  if (FILE* p = popen(Cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    pclose(p);
  }
  return text;
}

// The encoders ffmpeg runs split their work by the processors they may use (slices, frame
// threads), so a clip made on another count of them is another clip: a seed of a damage table, or
// damage given byte for byte, would meet other bytes on another machine. Clips are made on two
// processors (the first two this process may use), as the tests' seeds were tried on; "" where
// it may use only one, whose clips are its own.
inline std::string OnTwoProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "";
  std::string cpus;
  for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
    if (CPU_ISSET(c, &set)) cpus += (n++ ? "," : "") + std::to_string(c);
  return cpus.find(',') == std::string::npos ? "" : "taskset -c " + cpus + " ";
}

// The ffmpeg command (without its output file) that makes a clip of Frames frames of testsrc2 at
// W x H, 25 a second, with the video options Video, and noise from ffmpeg's noise filter on the
// packets Noise (none where it is empty), run on two processors (see OnTwoProcessors).
inline std::string MakeClipCommand(int W, int H, int Frames, const std::string& Video, const std::vector<int>& Noise) {
  std::string make = OnTwoProcessors() + "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(W) + "x" + std::to_string(H) +
                     ":rate=25 -frames:v " + std::to_string(Frames) + " " + Video;
  if (!Noise.empty()) {
    std::string at;
    for (const int p : Noise) at += (at.empty() ? "eq(n\\," : "+eq(n\\,") + std::to_string(p) + ")";
    make += " -bsf:v \"noise=amount=(" + at + ")*20\"";
  }
  return make;
}

// Whether ffmpeg lists the encoder Name (" libx264 ", say, with its spaces); its list read once
// (iotest::FfmpegEncoderList).
inline bool FfmpegHasEncoder(const std::string& Name) { return iotest::FfmpegEncoderList().find(Name) != std::string::npos; }

// The video packets of Clip, in decode order, where ffprobe places them: each one's position in
// the file and its size. False when a line does not read as a packet inside the file of Bytes
// bytes (an empty line, which ffprobe writes for a packet's side data such as a palette, is
// passed over). Suites of a run place the packets of the same clips (made once a run: see
// iotest::MadeOnceARun), so where the run has a cache ffprobe's places are kept there, under a
// name drawn from the clip's bytes, its name's extension (ffprobe's hint of its container) and
// ffmpeg's version.
inline bool PacketPlaces(const std::string& Clip, size_t Bytes, std::vector<std::pair<size_t, size_t>>& Places) {
  const std::string probe = "ffprobe -v error -select_streams v:0 -show_entries packet=size,pos -of csv=p=0 ";
  std::string places;
  if (!iotest::RunCacheFolder().empty() && !iotest::FfmpegVersion().empty()) {
    const std::vector<uint8_t> bytes = iotest::ReadAll(Clip);
    const std::string key = probe + std::filesystem::path(Clip).extension().string() + "\n" + iotest::FfmpegVersion() + "\n" +
                            std::string(bytes.begin(), bytes.end());
    places = iotest::OutputOnceARun(probe + Clip, "places/" + iotest::RunCacheName(key) + ".txt");
  } else {
    places = CommandOutput(probe + Clip);
  }
  std::istringstream packets(places);
  Places.clear();
  for (std::string line; std::getline(packets, line);) {
    if (line.empty()) continue;
    size_t size = 0, at = 0;
    if (std::sscanf(line.c_str(), "%zu,%zu", &size, &at) != 2 || at > Bytes || size > Bytes - at) return false;
    Places.emplace_back(at, size);
  }
  return true;
}

// Seeks drawn from a seed: a frame far ahead, then back by up to four groups of Group frames, then
// on, as a person scrubbing a clip does; each in [0, N) (N of one frame or more).
inline std::vector<int> Scrubbing(uint32_t Seed, int N, int Count, int Group) {
  std::vector<int> order;
  uint32_t state = Seed;
  const auto next = [&state](uint32_t Below) {
    state = state * 1103515245u + 12345u;
    return int((state >> 8) % Below);
  };
  int at = N - 1 - next(uint32_t(std::max(N / 4, 1)));
  for (int i = 0; i < Count; ++i) {
    order.push_back(at);
    const int step = next(uint32_t(4 * Group)) - 2 * Group - (i % 3 == 0 ? Group : 0);
    at = std::min(std::max(at + step, 0), N - 1);
  }
  return order;
}

// A fixed scrambled order of 0 .. N-1.
inline std::vector<int> Scrambled(int N, uint32_t Seed) {
  std::vector<int> order(static_cast<size_t>(N));
  for (int k = 0; k < N; ++k) order[size_t(k)] = k;
  uint32_t state = Seed;
  for (int k = N - 1; k > 0; --k) {
    state = state * 1103515245u + 12345u;
    std::swap(order[size_t(k)], order[size_t((state >> 8) % uint32_t(k + 1))]);
  }
  return order;
}

// Frame K as Graph shows it is ffmpeg's (Frames: ffmpeg's frames, bgr24, FrameBytes each, one
// after another), to the bit.
inline bool IsFfmpegs(TIEMediaGraph& Graph, const std::vector<uint8_t>& Frames, size_t FrameBytes, int K,
                      std::vector<uint8_t>& Px) {
  return Graph.SeekFrame(K) && Graph.CopyFrame(Px) && Px.size() == FrameBytes &&
         std::memcmp(Px.data(), Frames.data() + size_t(K) * FrameBytes, FrameBytes) == 0;
}

// The first seeks, each in a graph of its own on one decoding thread, to the frames Far of Clip
// that decoded other than one picture or read more than two packets (" frame:pictures/packets"
// each; " frame:failed" where the clip did not open or the seek failed): "" where each one
// decoded its frame's own packet alone.
inline std::string OwnPacketSeeksCostlier(const std::string& Clip, const std::vector<int>& Far) {
  const int threads = TIEMediaGraph::DecodingThreads;
  TIEMediaGraph::DecodingThreads = 1;
  std::ostringstream costly;
  for (const int k : Far) {
    TIEMediaGraph graph;
    std::string error;
    if (!graph.Open(Clip, error)) {
      costly << " " << k << ":failed";
      continue;
    }
    const int64_t pictures = graph.PicturesDecoded(), packets = graph.VideoPacketsRead();
    if (!graph.SeekFrame(k)) {
      costly << " " << k << ":failed";
      continue;
    }
    if (graph.PicturesDecoded() - pictures != 1 || graph.VideoPacketsRead() - packets > 2)
      costly << " " << k << ":" << graph.PicturesDecoded() - pictures << "/" << graph.VideoPacketsRead() - packets;
  }
  TIEMediaGraph::DecodingThreads = threads;
  return costly.str();
}

// Each frame of Ks sought first, in a graph opened anew on Made's clip, on one and on eight
// decoding threads (TIEMediaGraph::DecodingThreads, left at eight): Wrong lists the frames not
// shown as ffmpeg's, Costly those whose seek decoded more than MaxPictures pictures, Read those
// whose seek read more than MaxPackets packets, and (Slack 0 or more) Few those whose seek read
// fewer packets than the frame's number less Slack, so not from the first packet (" frame/threads"
// and ":count").
struct TFirstSeeks {
  std::string Wrong, Costly, Read, Few;
};
inline TFirstSeeks FirstSeeks(const TMadeClip& Made, size_t FrameBytes, const std::vector<int>& Ks, int64_t MaxPictures,
                              int64_t MaxPackets, int64_t Slack = -1) {
  std::ostringstream wrong, costly, read, few;
  for (const int threads : {1, 8}) {
    TIEMediaGraph::DecodingThreads = threads;
    for (const int k : Ks) {
      TIEMediaGraph graph;
      std::string error;
      if (!graph.Open(Made.Clip, error)) {
        ADD_FAILURE() << Made.Clip << ": " << error;
        wrong << " " << k << "/" << threads << ":unopened";
        continue;
      }
      const int64_t before = graph.PicturesDecoded(), packetsBefore = graph.VideoPacketsRead();
      std::vector<uint8_t> px;
      if (!IsFfmpegs(graph, Made.Frames, FrameBytes, k, px)) wrong << " " << k << "/" << threads;
      const int64_t pictures = graph.PicturesDecoded() - before;
      if (pictures > MaxPictures) costly << " " << k << "/" << threads << ":" << pictures;
      const int64_t packets = graph.VideoPacketsRead() - packetsBefore;
      if (packets > MaxPackets) read << " " << k << "/" << threads << ":" << packets;
      if (Slack >= 0 && packets < k - Slack) few << " " << k << "/" << threads << ":" << packets;
    }
  }
  return {wrong.str(), costly.str(), read.str(), few.str()};
}

// The frames of Order, sought in turn, that Graph does not show as ffmpeg's: " K" for another
// picture, " K:fails(reason)" for none.
inline std::string NotFfmpegs(TIEMediaGraph& Graph, const std::vector<uint8_t>& Frames, size_t FrameBytes,
                              const std::vector<int>& Order) {
  std::ostringstream wrong;
  std::vector<uint8_t> px;
  for (const int k : Order)
    if (!IsFfmpegs(Graph, Frames, FrameBytes, k, px))
      wrong << " " << k << (Graph.CurrentFrame() == k ? "" : ":fails(" + Graph.SeekError() + ")");
  return wrong.str();
}

// The frames a clip shows otherwise than ffmpeg's, sought every way: read whole at opening and
// read as its frames are asked for (its pictures above LongPixels), on one decoding thread and on
// eight; each time 16 frames as a person scrubs (ScrubSeed, groups of Group frames) and the first
// Scrambled of a scrambled order (ScrambleSeed); both seeds plus the threads. Each way that goes wrong is named ("as asked for, threads 8:"),
// with a count other than N, a failed opening, or the frames of NotFfmpegs. ReadToTheEnd: the last
// frame is sought too, and the count is checked after the seeks, with a seek past the last frame
// failing (a clip read from its first packet whose decoder refuses packets: read as its frames are
// asked for, it counts its packets at opening, ffmpeg's frames once it has been read to its end).
// Then, read as asked for on one thread and on eight, every frame from the first to the last in
// order, each in a graph of its own ("stepped, threads 1:").
inline std::string NotFfmpegsAnyWay(const std::string& Clip, const std::vector<uint8_t>& Frames, size_t FrameBytes, int N,
                                    int Group, double LongPixels, uint32_t ScrubSeed, uint32_t ScrambleSeed, int Scrambled,
                                    bool ReadToTheEnd = false) {
  const double savedWhole = TIEMediaGraph::WholeDecodePixels;
  const int savedThreads = TIEMediaGraph::DecodingThreads;
  std::ostringstream wrong;
  const auto Opened = [&](TIEMediaGraph& Graph, const std::string& Way) {
    std::string error;
    const bool opened = Graph.Open(Clip, error);
    if (!opened) wrong << Way << " cannot open: " << error;
    return opened;
  };
  for (const bool whole : {true, false}) {
    for (const int threads : {1, 8}) {
      TIEMediaGraph::WholeDecodePixels = whole ? savedWhole : LongPixels;
      TIEMediaGraph::DecodingThreads = threads;
      const std::string way = std::string(whole ? " [read whole" : " [as asked for") + ", threads " + std::to_string(threads) + "]";
      TIEMediaGraph graph;
      if (!Opened(graph, way)) continue;
      if (!ReadToTheEnd && graph.FrameCount() != N) wrong << way << " " << graph.FrameCount() << " frames";
      std::vector<int> order = Scrubbing(ScrubSeed + uint32_t(threads), N, 16, Group);
      const std::vector<int> scrambled = mediaseeks::Scrambled(N, ScrambleSeed + uint32_t(threads));
      order.insert(order.end(), scrambled.begin(), scrambled.begin() + std::min<std::ptrdiff_t>(Scrambled, N));
      if (ReadToTheEnd) order.push_back(N - 1);
      if (const std::string frames = NotFfmpegs(graph, Frames, FrameBytes, order); !frames.empty()) wrong << way << frames;
      if (ReadToTheEnd) {
        if (graph.SeekFrame(N + 2)) wrong << way << " a frame past the last";
        if (graph.FrameCount() != N) wrong << way << " " << graph.FrameCount() << " frames";
      }
    }
  }
  // Stepped: a long clip read as its frames are asked for, frame by frame from its first to its
  // last, in a graph of its own on each count of threads, as a person stepping with the arrow key
  // or a player reads it. Each seek then asks for the frame after the one shown, from the first
  // frame on, which the orders above seldom ask: a frame placed wrong near the clip's start, or
  // one a run onward from the frame before shows otherwise than a seek to it, shows only so
  // (seeds 1697 and 1916 of the MPEG-2 transport stream with its packet headers damaged: frame 4).
  for (const int threads : {1, 8}) {
    TIEMediaGraph::WholeDecodePixels = LongPixels;
    TIEMediaGraph::DecodingThreads = threads;
    const std::string way = " [stepped, threads " + std::to_string(threads) + "]";
    TIEMediaGraph graph;
    if (!Opened(graph, way)) continue;
    std::vector<int> order(static_cast<size_t>(N));
    std::iota(order.begin(), order.end(), 0);
    if (const std::string frames = NotFfmpegs(graph, Frames, FrameBytes, order); !frames.empty()) wrong << way << frames;
  }
  TIEMediaGraph::WholeDecodePixels = savedWhole;
  TIEMediaGraph::DecodingThreads = savedThreads;
  return wrong.str();
}

}  // namespace mediaseeks
