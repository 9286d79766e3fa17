// The structure of DV packets as the media graph reads them while indexing (see iemediaintra.h):
// each packet one frame of a fixed size for its system (DIF sequences of 150 blocks of 80 bytes),
// its own random-access point. Its decoder takes the system (the frame's size, pixel format and
// sampling) from three fields of the frame's first DIF sequence: the 50-field flag of the header
// block, the header's sampling bits and the signal type of the video auxiliary source pack. It
// refuses a frame those name a system larger than the packet; where they name none, it takes the
// system of the frame before (a picture that depends on what came before); damage anywhere else
// it conceals within the frame without a word, each picture from its own packet alone. Internal
// to the media graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/io/iemediaintra.h"

namespace iemedia {

// What a DV packet's header says of it.
struct TDvFrame {
  // The fields its decoder takes the system from name one of the systems known here, and the
  // packet is that system's size.
  bool Known = false;
  int Fifty = 0;       // the header's 50-field flag (625 lines) or 0 (525)
  int Sampling = 0;    // the header's sampling bits (625 lines at 25 Mbit/s: 0 4:2:0, else 4:1:1)
  int SignalType = 0;  // the signal type of the video auxiliary source pack (0 25, 4 50 Mbit/s, 0x14 and 0x18 high definition)
  size_t FrameBytes = 0;  // the system's frame size
};
TDvFrame DvFrame(const uint8_t* Data, size_t Size);

// The reader of DV streams.
std::unique_ptr<TKeyHeaders> DvKeys();

}  // namespace iemedia
