// The key frames of DV streams as the media graph reads them while indexing (see iemediadv.h).
// A frame is DIF sequences of 150 blocks of 80 bytes: a header block, two subcode blocks, three
// video auxiliary blocks, then audio and video blocks, each video block a macroblock's coded
// coefficients. Its decoder reads only three fields to know the frame's system: the header
// block's 50-field flag (the top bit of its fourth byte) and sampling bits (the low three of its
// fifth), and the signal type of the source pack in the third video auxiliary block (the low five
// bits of the frame's byte 451). Fields naming a system larger than the packet make it refuse the
// frame; fields naming no system make it take the system of the frame before; what else a frame
// holds, damaged or not, it decodes or conceals within the frame (no damage reported, nothing
// kept from the frames before). So a packet is a key frame here where those fields are the first
// packet's, a system known here, and the packet that system's size: its picture is the one a
// reading from the first packet gives. Any other packet is a suspect.
#include "imaging/io/iemediadv.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using iemedia::TDvFrame;
using iemedia::TKeyHeaders;
using iemedia::TKeyPicture;

// The systems ffmpeg's DV encoder writes: the header's 50-field flag, the source pack's signal
// type and the frame's size (12 DIF sequences of 150 blocks for 625 lines at 25 Mbit/s, 10 for
// 525; twice those at 50 Mbit/s, and more for high definition).
struct TDvSystem {
  int Fifty, SignalType;
  size_t FrameBytes;
};
constexpr TDvSystem kDvSystems[] = {
    {0, 0x00, 120000}, {1, 0x00, 144000},  // 25 Mbit/s: 525 lines 4:1:1; 625 lines 4:2:0 or 4:1:1
    {0, 0x04, 240000}, {1, 0x04, 288000},  // 50 Mbit/s 4:2:2
    {0, 0x18, 240000}, {1, 0x18, 288000},  // 720 lines, 60 and 50 frames a second
    {0, 0x14, 480000}, {1, 0x14, 576000},  // 1080 lines, 60 and 50 fields a second
};

// The byte of a frame holding the source pack's signal type (the third video auxiliary block's,
// after its three ID bytes and the pack's place in it).
constexpr size_t kDvSignalTypeByte = 80 * 5 + 48 + 3;

// DV: every packet its own random-access point, a key frame where the fields its decoder takes
// the system from are the first packet's and name a known system whose size the packet is.
class TDvKeys : public TKeyHeaders {
public:
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    const TDvFrame f = iemedia::DvFrame(Data, Size);
    if (!FRead) {
      // A first frame of a system not known here: the clip is read from its first packet.
      FGaveUp = !f.Known;
      FFirst = f;
    }
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    TKeyPicture p;
    p.Whole = f.Known && f.Fifty == FFirst.Fifty && f.Sampling == FFirst.Sampling && f.SignalType == FFirst.SignalType;
    p.Key = p.Whole;
    return p;
  }

private:
  TDvFrame FFirst;
};

}  // namespace

namespace iemedia {

TDvFrame DvFrame(const uint8_t* Data, size_t Size) {
  TDvFrame f;
  if (!Data || Size <= kDvSignalTypeByte) return f;
  f.Fifty = Data[3] >> 7;
  f.Sampling = Data[4] & 7;
  f.SignalType = Data[kDvSignalTypeByte] & 0x1F;
  for (const TDvSystem& s : kDvSystems)
    if (s.Fifty == f.Fifty && s.SignalType == f.SignalType) {
      f.FrameBytes = s.FrameBytes;
      f.Known = Size == s.FrameBytes;
    }
  return f;
}

std::unique_ptr<TKeyHeaders> DvKeys() { return std::make_unique<TDvKeys>(); }

}  // namespace iemedia
