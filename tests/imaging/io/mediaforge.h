// Small video clips written byte by byte for the media graph's read-budget table: containers (AVI,
// Matroska, MP4, MPEG transport streams) around streams of raw pixels, motion JPEG, H.264 and
// MPEG-4 part 2 whose headers declare any picture size, frame count and rate, with as many or as
// few bytes of picture data behind them as a case asks for. The pictures' data are junk from a
// fixed seed after well-formed headers: a decoder reads the headers, builds the declared picture
// and conceals what the junk does not give.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/forgedheaders.h"

namespace mediaforge {

using forged::Be16;
using forged::Be32;
using forged::Le16;
using forged::Le32;

inline void Be64(std::string& S, uint64_t V) {
  Be32(S, static_cast<uint32_t>(V >> 32));
  Be32(S, static_cast<uint32_t>(V));
}

// Bits written most significant first, with H.264's exponential-Golomb codes.
struct TBitWriter {
  std::string Bytes;
  int Used = 8;  // bits used of the last byte
  void Put(uint32_t V, int N) {
    for (int i = N - 1; i >= 0; --i) {
      if (Used == 8) {
        Bytes += '\0';
        Used = 0;
      }
      if ((V >> i) & 1) Bytes.back() = static_cast<char>(Bytes.back() | (0x80 >> Used));
      ++Used;
    }
  }
  void Ue(uint32_t V) {
    const uint64_t x = uint64_t(V) + 1;
    int bits = 0;
    while ((x >> bits) > 1) ++bits;
    Put(0, bits);
    Put(static_cast<uint32_t>(x >> 32), bits + 1 > 32 ? bits + 1 - 32 : 0);
    Put(static_cast<uint32_t>(x), std::min(bits + 1, 32));
  }
  void Se(int32_t V) { Ue(V > 0 ? uint32_t(2 * V - 1) : uint32_t(-2 * int64_t(V))); }
  // The stop bit and zeros to the byte's end.
  void Trailing() {
    Put(1, 1);
    if (Used < 8) Put(0, 8 - Used);
  }
  // Up to the byte's end with ones after a zero (MPEG-4 part 2 stuffing).
  void Stuff() {
    Put(0, 1);
    if (Used < 8) Put((1u << (8 - Used)) - 1, 8 - Used);
  }
};

// Junk bytes from the case's generator, with no start code in them (no two zero bytes in a row).
// One distribution serves every byte (it keeps no state between draws, so the bytes are those of
// a distribution made for each), written through the string's data: the read-budget suite makes
// megabytes of junk, and a distribution and a checked string access for each byte were a tenth of
// its processor time under the sanitizers.
inline std::string Junk(std::mt19937& Rng, size_t N) {
  std::string s(N, '\0');
  std::uniform_int_distribution<int> byte(1, 255);
  char* out = s.data();
  for (size_t i = 0; i < N; ++i) out[i] = static_cast<char>(byte(Rng));
  return s;
}

enum class TCoding { Raw, Mjpeg, H264, Mpeg4 };
enum class TContainer { Avi, Mkv, Mp4, Ts };

inline const char* CodingName(TCoding C) {
  switch (C) {
    case TCoding::Raw: return "raw";
    case TCoding::Mjpeg: return "mjpeg";
    case TCoding::H264: return "h264";
    default: return "mpeg4";
  }
}
inline const char* ContainerName(TContainer C) {
  switch (C) {
    case TContainer::Avi: return "avi";
    case TContainer::Mkv: return "mkv";
    case TContainer::Mp4: return "mp4";
    default: return "ts";
  }
}

// What a clip declares and holds.
struct TClipShape {
  TCoding Coding = TCoding::H264;
  TContainer Container = TContainer::Avi;
  uint32_t Width = 1024, Height = 1024;  // declared (the coding's fields hold what they can)
  uint32_t Packets = 2;                  // video packets (frames) written
  uint32_t Data = 1024;                  // bytes of picture data over all packets, about
  uint32_t KeyEvery = 0;                 // a key frame every so many packets, 0 the first only
  uint32_t DeclaredFrames = 0;           // the frame count the container claims, 0 the true one
  uint32_t RateNum = 25, RateDen = 1;    // the frame rate the container claims
};

// ---- the codings: a stream's header (what a container keeps beside it) and its packets ----

// H.264 (Annex B): baseline, CAVLC, pictures of whole macroblocks, no deblocking.
inline std::string H264Nal(int Type, const std::string& Rbsp) {
  std::string s("\0\0\0\1", 4);
  s += static_cast<char>(0x60 | Type);
  // Emulation prevention: no 00 00 0x (x <= 3) inside.
  int zeros = 0;
  for (char c : Rbsp) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (zeros >= 2 && b <= 3) {
      s += '\3';
      zeros = 0;
    }
    s += c;
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return s;
}
inline std::string H264Sps(uint32_t W, uint32_t H) {
  TBitWriter b;
  b.Put(66, 8);  // baseline
  b.Put(0, 8);
  b.Put(51, 8);  // level 5.1
  b.Ue(0);       // the set's id
  b.Ue(0);       // frame numbers of 4 bits
  b.Ue(2);       // picture order from the frame number
  b.Ue(1);       // one reference frame
  b.Put(0, 1);
  b.Ue(std::max<uint32_t>((W + 15) / 16, 1) - 1);
  b.Ue(std::max<uint32_t>((H + 15) / 16, 1) - 1);
  b.Put(1, 1);  // frames only
  b.Put(1, 1);  // direct 8x8
  b.Put(0, 1);  // no cropping
  b.Put(0, 1);  // no usability information
  b.Trailing();
  return H264Nal(7, b.Bytes);
}
inline std::string H264Pps() {
  TBitWriter b;
  b.Ue(0);
  b.Ue(0);
  b.Put(0, 1);  // CAVLC
  b.Put(0, 1);
  b.Ue(0);  // one slice group
  b.Ue(0);
  b.Ue(0);
  b.Put(0, 1);
  b.Put(0, 2);
  b.Se(0);
  b.Se(0);
  b.Se(0);
  b.Put(1, 1);  // deblocking control present
  b.Put(0, 1);
  b.Put(0, 1);
  b.Trailing();
  return H264Nal(8, b.Bytes);
}
// An intra picture (its macroblocks junk, which the decoder conceals where they fail), or a
// predicted one whose macroblocks are all skipped: a few bytes for a whole picture.
inline std::string H264Slice(bool Idr, uint32_t FrameNum, uint32_t Mbs, std::mt19937& Rng, size_t JunkBytes) {
  TBitWriter b;
  b.Ue(0);                 // first macroblock
  b.Ue(Idr ? 7 : 5);       // I or P, all the slices of the picture
  b.Ue(0);                 // the picture set
  b.Put(FrameNum & 15, 4);
  if (Idr) b.Ue(0);        // its id
  if (!Idr) {
    b.Put(0, 1);  // the default reference count
    b.Put(0, 1);  // no reordering
  }
  if (Idr) {
    b.Put(0, 1);
    b.Put(0, 1);
  } else {
    b.Put(0, 1);  // sliding window
  }
  b.Se(0);  // quantiser delta
  b.Ue(1);  // no deblocking
  if (!Idr) {
    b.Ue(Mbs);  // every macroblock skipped
    b.Trailing();
    return H264Nal(1, b.Bytes);
  }
  b.Trailing();
  return H264Nal(5, b.Bytes + Junk(Rng, JunkBytes));
}

// MPEG-4 part 2 (simple profile): the layer header, and pictures intra (junk macroblocks) or not
// coded (a few bytes: the picture before, shown again).
inline std::string Mpeg4Header(uint32_t W, uint32_t H) {
  std::string s("\0\0\1\xB0\x01\0\0\1\0\0\0\1\x20", 13);
  TBitWriter b;
  b.Put(0, 1);   // random access
  b.Put(1, 8);   // simple object
  b.Put(0, 1);   // no identifier
  b.Put(1, 4);   // square pixels
  b.Put(0, 1);   // no control parameters
  b.Put(0, 2);   // rectangular
  b.Put(1, 1);
  b.Put(25, 16);  // time resolution
  b.Put(1, 1);
  b.Put(0, 1);   // no fixed rate
  b.Put(1, 1);
  b.Put(std::min<uint32_t>(W, 8191), 13);
  b.Put(1, 1);
  b.Put(std::min<uint32_t>(H, 8191), 13);
  b.Put(1, 1);
  b.Put(0, 1);  // progressive
  b.Put(1, 1);  // no overlapped motion
  b.Put(0, 1);  // no sprite
  b.Put(0, 1);  // 8 bits
  b.Put(0, 1);  // H.263 quantiser
  b.Put(1, 1);  // no complexity estimation
  b.Put(1, 1);  // no resync markers
  b.Put(0, 1);  // not partitioned
  b.Put(0, 1);  // not scalable
  b.Stuff();
  return s + b.Bytes;
}
inline std::string Mpeg4Picture(bool Intra, uint32_t Time, std::mt19937& Rng, size_t JunkBytes) {
  std::string s("\0\0\1\xB6", 4);
  TBitWriter b;
  b.Put(Intra ? 0 : 1, 2);
  b.Put(0, 1);  // no whole seconds
  b.Put(1, 1);
  b.Put(Time % 25, 5);
  b.Put(1, 1);
  if (!Intra) {
    b.Put(0, 1);  // not coded
    b.Stuff();
    return s + b.Bytes;
  }
  b.Put(1, 1);   // coded
  b.Put(0, 3);   // intra DC threshold
  b.Put(8, 5);   // quantiser
  return s + b.Bytes + Junk(Rng, JunkBytes);
}

// A baseline JPEG header of W x H (sides of 16 bits; the decoder's default Huffman tables), junk
// entropy-coded data, and its end.
inline std::string MjpegPicture(uint32_t W, uint32_t H, std::mt19937& Rng, size_t JunkBytes) {
  std::string s("\xFF\xD8", 2);
  s += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x08');
  s += std::string("\xFF\xC0\x00\x11\x08", 5);
  Be16(s, std::min<uint32_t>(H, 65535));
  Be16(s, std::min<uint32_t>(W, 65535));
  s += std::string("\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00", 10);
  s += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
  std::string junk = Junk(Rng, JunkBytes);
  for (char& c : junk)
    if (c == '\xFF') c = '\x7F';  // no marker inside
  return s + junk + "\xFF\xD9";
}

// The packets of a stream: the first (and every KeyEvery-th) a key frame carrying the data; the
// others the smallest pictures the coding has. Raw pixels: each packet Data / Packets bytes.
struct TStream {
  std::string Header;  // what the container keeps beside the stream (H.264 sets, MPEG-4 layer)
  std::vector<std::string> Packets;
  std::vector<bool> Keys;
};

inline TStream MakeStream(const TClipShape& C, std::mt19937& Rng) {
  TStream s;
  const uint32_t n = std::max<uint32_t>(C.Packets, 1);
  uint32_t keys = 0;
  for (uint32_t i = 0; i < n; ++i) keys += i == 0 || (C.KeyEvery > 0 && i % C.KeyEvery == 0);
  const size_t perKey = std::max<size_t>(C.Data / std::max<uint32_t>(keys, 1), 1);
  const uint64_t mbs = uint64_t((C.Width + 15) / 16) * ((C.Height + 15) / 16);
  if (C.Coding == TCoding::H264) s.Header = H264Sps(C.Width, C.Height) + H264Pps();
  if (C.Coding == TCoding::Mpeg4) s.Header = Mpeg4Header(C.Width, C.Height);
  uint32_t frameNum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const bool key = i == 0 || (C.KeyEvery > 0 && i % C.KeyEvery == 0);
    std::string p;
    switch (C.Coding) {
      case TCoding::Raw: {
        // Whole pictures (rows of 24-bit pixels padded to 4 bytes) where the data reach them.
        const uint64_t picture = (uint64_t(C.Width) * 3 + 3) / 4 * 4 * C.Height;
        p = Junk(Rng, picture <= C.Data / n ? size_t(picture) : std::max<size_t>(C.Data / n, 1));
        break;
      }
      case TCoding::Mjpeg: p = MjpegPicture(C.Width, C.Height, Rng, key ? perKey : 1); break;
      case TCoding::H264:
        if (key) frameNum = 0;
        p = (i == 0 && C.Container == TContainer::Ts ? s.Header : std::string()) +
            H264Slice(key, frameNum++, static_cast<uint32_t>(std::min<uint64_t>(mbs, 0xFFFFFFFEu)), Rng, perKey);
        break;
      case TCoding::Mpeg4:
        p = (i == 0 && C.Container == TContainer::Ts ? s.Header : std::string()) + Mpeg4Picture(key, i, Rng, perKey);
        break;
    }
    s.Packets.push_back(p);
    s.Keys.push_back(key || C.Coding == TCoding::Raw || C.Coding == TCoding::Mjpeg);
  }
  return s;
}

// ---- the containers ----

inline std::string Fourcc(const TClipShape& C) {
  switch (C.Coding) {
    case TCoding::Raw: return std::string("\0\0\0\0", 4);
    case TCoding::Mjpeg: return "MJPG";
    case TCoding::H264: return "H264";
    default: return "FMP4";
  }
}

// The picture's header as Windows keeps it (AVI, and Matroska's compatibility mode).
inline std::string BitmapInfo(const TClipShape& C, const std::string& Extra) {
  std::string s;
  Le32(s, 40 + uint32_t(Extra.size()));
  Le32(s, C.Width);
  Le32(s, C.Height);
  Le16(s, 1);
  Le16(s, 24);
  s += Fourcc(C);
  Le32(s, C.Coding == TCoding::Raw ? 0 : C.Width * C.Height * 3);
  Le32(s, 0);
  Le32(s, 0);
  Le32(s, 0);
  Le32(s, 0);
  return s + Extra;
}

inline std::string RiffChunk(const std::string& Id, const std::string& Body) {
  std::string s = Id;
  Le32(s, uint32_t(Body.size()));
  s += Body;
  if (Body.size() % 2) s += '\0';
  return s;
}

inline std::string Avi(const TClipShape& C, const TStream& S) {
  const uint32_t frames = C.DeclaredFrames ? C.DeclaredFrames : uint32_t(S.Packets.size());
  std::string avih;
  Le32(avih, C.RateNum ? uint32_t(uint64_t(1000000) * C.RateDen / C.RateNum) : 0);
  Le32(avih, 0);
  Le32(avih, 0);
  Le32(avih, 0x10);  // has an index
  Le32(avih, frames);
  Le32(avih, 0);
  Le32(avih, 1);
  Le32(avih, 0);
  Le32(avih, C.Width);
  Le32(avih, C.Height);
  for (int i = 0; i < 4; ++i) Le32(avih, 0);
  std::string strh = "vids" + Fourcc(C);
  Le32(strh, 0);
  Le32(strh, 0);
  Le32(strh, 0);
  Le32(strh, C.RateDen);  // scale
  Le32(strh, C.RateNum);  // rate
  Le32(strh, 0);
  Le32(strh, frames);
  Le32(strh, 0);
  Le32(strh, 0xFFFFFFFF);
  Le32(strh, 0);
  for (int i = 0; i < 4; ++i) Le16(strh, 0);
  const std::string strl = "strl" + RiffChunk("strh", strh) + RiffChunk("strf", BitmapInfo(C, S.Header));
  const std::string hdrl = "hdrl" + RiffChunk("avih", avih) + RiffChunk("LIST", strl);
  std::string movi = "movi", idx;
  for (size_t i = 0; i < S.Packets.size(); ++i) {
    const uint32_t at = uint32_t(movi.size());
    const std::string body = (i == 0 && C.Coding != TCoding::Raw && C.Coding != TCoding::Mjpeg ? S.Header : "") +
                             S.Packets[i];
    movi += RiffChunk("00dc", body);
    idx += "00dc";
    Le32(idx, S.Keys[i] ? 0x10 : 0);
    Le32(idx, at);
    Le32(idx, uint32_t(body.size()));
  }
  return RiffChunk("RIFF", "AVI " + RiffChunk("LIST", hdrl) + RiffChunk("LIST", movi) + RiffChunk("idx1", idx));
}

// Matroska: EBML elements of 8-byte sizes.
inline std::string Ebml(uint32_t Id, const std::string& Body) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8)
    if ((Id >> shift) != 0 || shift == 0) s += static_cast<char>((Id >> shift) & 0xFF);
  s += '\x01';
  for (int shift = 48; shift >= 0; shift -= 8) s += static_cast<char>((uint64_t(Body.size()) >> shift) & 0xFF);
  return s + Body;
}
inline std::string EbmlUint(uint32_t Id, uint64_t V) {
  std::string b;
  Be64(b, V);
  return Ebml(Id, b);
}

inline std::string Mkv(const TClipShape& C, const TStream& S) {
  const std::string head = Ebml(0x1A45DFA3, EbmlUint(0x4286, 1) + EbmlUint(0x42F7, 1) + EbmlUint(0x42F2, 4) +
                                                EbmlUint(0x42F3, 8) + Ebml(0x4282, "matroska") +
                                                EbmlUint(0x4287, 2) + EbmlUint(0x4285, 2));
  const uint64_t frameNs = C.RateNum ? uint64_t(1000000000) * C.RateDen / C.RateNum : 40000000;
  std::string info = EbmlUint(0x2AD7B1, 1000000);  // milliseconds
  if (C.DeclaredFrames) {
    std::string d;
    const double ms = double(C.DeclaredFrames) * double(frameNs) / 1e6;
    uint64_t bits;
    static_assert(sizeof(double) == 8);
    std::memcpy(&bits, &ms, 8);
    Be64(d, bits);
    info += Ebml(0x4489, d);
  }
  std::string track = EbmlUint(0xD7, 1) + EbmlUint(0x73C5, 1) + EbmlUint(0x83, 1) + EbmlUint(0x23E383, frameNs);
  track += Ebml(0x86, "V_MS/VFW/FOURCC") + Ebml(0x63A2, BitmapInfo(C, S.Header));
  track += Ebml(0xE0, EbmlUint(0xB0, C.Width) + EbmlUint(0xBA, C.Height));
  std::string segment = Ebml(0x1549A966, info) + Ebml(0x1654AE6B, Ebml(0xAE, track));
  // One cluster per 256 packets, each a simple block at its time.
  for (size_t first = 0; first < S.Packets.size(); first += 256) {
    std::string cluster = EbmlUint(0xE7, first * frameNs / 1000000);
    for (size_t i = first; i < std::min(first + 256, S.Packets.size()); ++i) {
      std::string block("\x81", 1);
      Be16(block, uint32_t((i - first) * frameNs / 1000000) & 0x7FFF);
      block += S.Keys[i] ? '\x80' : '\0';
      cluster += Ebml(0xA3, block + S.Packets[i]);
    }
    segment += Ebml(0x1F43B675, cluster);
  }
  return head + Ebml(0x18538067, segment);
}

// MP4: one track of the stream's packets, one chunk, the sample table naming the key frames.
inline std::string Box(const char* Type, const std::string& Body) {
  std::string s;
  Be32(s, uint32_t(8 + Body.size()));
  return s + Type + Body;
}
inline std::string FullBox(const char* Type, uint32_t VersionFlags, const std::string& Body) {
  std::string b;
  Be32(b, VersionFlags);
  return Box(Type, b + Body);
}

inline std::string Mp4(const TClipShape& C, const TStream& S) {
  const uint32_t n = uint32_t(S.Packets.size());
  const uint32_t timescale = std::max<uint32_t>(C.RateNum, 1), delta = std::max<uint32_t>(C.RateDen, 1);
  const uint32_t declared = C.DeclaredFrames ? C.DeclaredFrames : n;
  std::string ftyp = Box("ftyp", std::string("isom\0\0\2\0isomiso2mp41", 20));
  // H.264 in MP4: each packet's NAL unit after its length instead of a start code, the
  // parameter sets in the sample entry's configuration record.
  std::vector<std::string> packets = S.Packets;
  if (C.Coding == TCoding::H264)
    for (std::string& p : packets) {
      std::string q;
      Be32(q, uint32_t(p.size() - 4));
      p = q + p.substr(4);
    }
  std::string mdat;
  for (const std::string& p : packets) mdat += p;
  std::string entry(6, '\0');
  Be16(entry, 1);  // data reference
  entry += std::string(16, '\0');
  Be16(entry, std::min<uint32_t>(C.Width, 65535));
  Be16(entry, std::min<uint32_t>(C.Height, 65535));
  Be32(entry, 0x480000);
  Be32(entry, 0x480000);
  Be32(entry, 0);
  Be16(entry, 1);
  entry += std::string(32, '\0');
  Be16(entry, 24);
  Be16(entry, 0xFFFF);
  std::string sample;
  if (C.Coding == TCoding::Mpeg4) {
    // The elementary stream descriptor with the layer header as its decoder's configuration.
    std::string dsi = std::string("\x05", 1) + static_cast<char>(S.Header.size()) + S.Header;
    std::string dcd = std::string("\x04", 1) + static_cast<char>(13 + dsi.size()) + std::string("\x20\x11", 2) +
                      std::string(11, '\0') + dsi;
    std::string es = std::string("\x03", 1) + static_cast<char>(3 + dcd.size() + 3) + std::string("\0\1\0", 3) + dcd +
                     std::string("\x06\x01\x02", 3);
    sample = Box("mp4v", entry + FullBox("esds", 0, es));
  } else if (C.Coding == TCoding::H264) {
    const size_t ppsAt = S.Header.find(std::string("\0\0\0\1", 4), 4);
    const std::string sps = S.Header.substr(4, ppsAt - 4), pps = S.Header.substr(ppsAt + 4);
    std::string avcc("\x01", 1);
    avcc += sps.substr(1, 3);
    avcc += std::string("\xFF\xE1", 2);
    Be16(avcc, uint32_t(sps.size()));
    avcc += sps + '\x01';
    Be16(avcc, uint32_t(pps.size()));
    avcc += pps;
    sample = Box("avc1", entry + Box("avcC", avcc));
  } else if (C.Coding == TCoding::Mjpeg) {
    sample = Box("jpeg", entry);
  } else {
    sample = Box("raw ", entry);
  }
  std::string stsd;
  Be32(stsd, 1);
  std::string stts;
  Be32(stts, 1);
  Be32(stts, n);
  Be32(stts, delta);
  std::string stsc;
  Be32(stsc, 1);
  Be32(stsc, 1);
  Be32(stsc, n);
  Be32(stsc, 1);
  std::string stsz;
  Be32(stsz, 0);
  Be32(stsz, n);
  for (const std::string& p : packets) Be32(stsz, uint32_t(p.size()));
  std::string stss;
  uint32_t keys = 0;
  for (uint32_t i = 0; i < n; ++i) keys += S.Keys[i];
  Be32(stss, keys);
  for (uint32_t i = 0; i < n; ++i)
    if (S.Keys[i]) Be32(stss, i + 1);
  auto build = [&](uint32_t MdatAt) {
    std::string stco;
    Be32(stco, 1);
    Be32(stco, MdatAt + 8);
    const std::string stbl = Box("stbl", FullBox("stsd", 0, stsd + sample) + FullBox("stts", 0, stts) +
                                             FullBox("stsc", 0, stsc) + FullBox("stsz", 0, stsz) +
                                             FullBox("stss", 0, stss) + FullBox("stco", 0, stco));
    std::string vmhd(8, '\0');
    std::string dref;
    Be32(dref, 1);
    dref += FullBox("url ", 1, "");
    const std::string minf = Box("minf", FullBox("vmhd", 1, vmhd) + Box("dinf", FullBox("dref", 0, dref)) + stbl);
    std::string mdhd;
    Be32(mdhd, 0);
    Be32(mdhd, 0);
    Be32(mdhd, timescale);
    Be32(mdhd, declared * delta);
    Be32(mdhd, 0);
    std::string hdlr(4, '\0');
    hdlr += "vide";
    hdlr += std::string(12, '\0');
    hdlr += std::string("v\0", 2);
    const std::string mdia = Box("mdia", FullBox("mdhd", 0, mdhd) + FullBox("hdlr", 0, hdlr) + minf);
    std::string tkhd;
    Be32(tkhd, 0);
    Be32(tkhd, 0);
    Be32(tkhd, 1);
    Be32(tkhd, 0);
    Be32(tkhd, declared * delta);
    tkhd += std::string(8, '\0');
    Be32(tkhd, 0);
    Be32(tkhd, 0);
    for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) Be32(tkhd, v);
    Be32(tkhd, std::min<uint32_t>(C.Width, 65535) << 16);
    Be32(tkhd, std::min<uint32_t>(C.Height, 65535) << 16);
    std::string mvhd;
    Be32(mvhd, 0);
    Be32(mvhd, 0);
    Be32(mvhd, timescale);
    Be32(mvhd, declared * delta);
    Be32(mvhd, 0x10000);
    Be16(mvhd, 0x100);
    mvhd += std::string(10, '\0');
    for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) Be32(mvhd, v);
    mvhd += std::string(24, '\0');
    Be32(mvhd, 2);
    return Box("moov", FullBox("mvhd", 0, mvhd) + Box("trak", FullBox("tkhd", 3, tkhd) + mdia));
  };
  const uint32_t moovSize = uint32_t(build(0).size());
  return ftyp + build(uint32_t(ftyp.size()) + moovSize) + Box("mdat", mdat);
}

// MPEG transport stream: the programme tables and one PES packet per picture (no sizes stored:
// the stream's own headers declare them).
inline std::string Ts(const TClipShape& C, const TStream& S) {
  std::string out;
  uint8_t counters[0x2000] = {};
  auto crc32 = [](const std::string& D) {
    uint32_t crc = 0xFFFFFFFF;
    for (char c : D) {
      crc ^= uint32_t(uint8_t(c)) << 24;
      for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
  };
  auto packets = [&](uint16_t Pid, const std::string& Payload, bool Pcr = false, uint64_t PcrValue = 0) {
    size_t at = 0;
    for (bool first = true; first || at < Payload.size(); first = false) {
      std::string p("\x47", 1);
      Be16(p, (first ? 0x4000u : 0u) | Pid);
      bool adapted = first && Pcr;
      std::string field;  // the adaptation field after its length byte
      if (adapted) {
        field = std::string("\x10", 1);
        Be32(field, uint32_t(PcrValue >> 1));
        field += static_cast<char>(((PcrValue & 1) << 7) | 0x7E);
        field += '\0';
      }
      size_t room = 184 - (adapted ? 1 + field.size() : 0);
      const size_t left = Payload.size() - at;
      if (left < room) {
        size_t stuffing = room - left;
        if (!adapted) {
          adapted = true;
          --stuffing;  // the length byte
          if (stuffing > 0) field = std::string(1, '\0') + std::string(stuffing - 1, '\xFF');
        } else {
          field += std::string(stuffing, '\xFF');
        }
        room = left;
      }
      p += static_cast<char>((adapted ? 0x30 : 0x10) | (counters[Pid]++ & 15));
      if (adapted) p += static_cast<char>(field.size()) + field;
      p += Payload.substr(at, room);
      at += room;
      out += p;
    }
  };
  auto section = [&](uint16_t Pid, uint8_t Table, uint16_t Ext, const std::string& Body) {
    std::string s;
    s += static_cast<char>(Table);
    Be16(s, 0xB000 | uint32_t(Body.size() + 9));
    Be16(s, Ext);
    s += std::string("\xC1\x00\x00", 3);
    s += Body;
    Be32(s, crc32(s));
    packets(Pid, std::string(1, '\0') + s);
  };
  std::string pat;
  Be16(pat, 1);
  Be16(pat, 0xE000 | 0x1000);
  section(0, 0x00, 1, pat);
  std::string pmt;
  Be16(pmt, 0xE000 | 0x100);
  Be16(pmt, 0xF000);
  pmt += static_cast<char>(C.Coding == TCoding::H264 ? 0x1B : 0x10);
  Be16(pmt, 0xE000 | 0x100);
  Be16(pmt, 0xF000);
  section(0x1000, 0x02, 1, pmt);
  const uint64_t step = C.RateNum ? uint64_t(90000) * C.RateDen / C.RateNum : 3600;
  for (size_t i = 0; i < S.Packets.size(); ++i) {
    const uint64_t pts = 90000 + i * std::max<uint64_t>(step, 1);
    std::string pes("\0\0\1\xE0\0\0\x80\x80\x05", 9);
    const uint64_t t = pts & 0x1FFFFFFFFull;
    pes += static_cast<char>(0x21 | ((t >> 29) & 0x0E));
    Be16(pes, uint32_t(((t >> 14) & 0xFFFE) | 1));
    Be16(pes, uint32_t(((t << 1) & 0xFFFE) | 1));
    packets(0x100, pes + S.Packets[i], true, pts);
  }
  return out;
}

inline std::string MakeClip(const TClipShape& C, uint32_t Seed) {
  std::mt19937 rng(Seed);
  const TStream s = MakeStream(C, rng);
  switch (C.Container) {
    case TContainer::Avi: return Avi(C, s);
    case TContainer::Mkv: return Mkv(C, s);
    case TContainer::Mp4: return Mp4(C, s);
    default: return Ts(C, s);
  }
}

}  // namespace mediaforge
