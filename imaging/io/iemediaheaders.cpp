// The headers of compressed pictures, as the media graph reads them: see iemediaheaders.h.
#include "imaging/io/iemediaheaders.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace iemedia {

// Reads the time resolution of a video object layer header (the bytes after its start code) into
// Times; nothing when the header does not say.
void ReadVolTimes(const uint8_t* Data, size_t Size, TMpeg4Times& Times) {
  TBits b{Data, Size};
  b.Get(1);  // random access
  b.Get(8);  // object type
  uint32_t version = 1;
  if (b.Get(1)) {  // layer identifier: version and priority
    version = b.Get(4);
    b.Get(3);
  }
  if (b.Get(4) == 15) b.Get(16);  // an extended pixel aspect ratio
  if (b.Get(1)) {                 // control parameters: chroma format, low delay, buffer
    b.Get(3);
    if (b.Get(1)) {
      for (int i = 0; i < 5; ++i) b.Get(15);
      b.Get(4);
    }
  }
  const uint32_t shape = b.Get(2);
  if (shape == 3 && version != 1) b.Get(4);  // grey scale shape extension
  if (b.Get(1) != 1) return;                 // marker
  const uint32_t resolution = b.Get(16);
  if (b.Get(1) != 1 || b.Failed || resolution == 0) return;
  int bits = 1;
  while ((1u << bits) < resolution) ++bits;
  Times.TimeBits = bits;
  Times.Resolution = resolution;
  Times.Layout = false;
  if (b.Get(1)) b.Get(bits);  // a fixed increment
  if (shape != 0) return;     // only rectangles are followed further
  b.Get(1), b.Get(13), b.Get(1), b.Get(13), b.Get(1);  // width and height between markers
  Times.Interlaced = b.Get(1) == 1;
  b.Get(1);  // overlapped block motion compensation off
  Times.Sprites = version == 1 ? b.Get(1) : b.Get(2);
  if (Times.Sprites == 1 || Times.Sprites == 2) {
    if (Times.Sprites == 1)
      for (int i = 0; i < 4; ++i) b.Get(13), b.Get(1);  // the sprite's size and place
    b.Get(6), b.Get(2), b.Get(1);  // warping points, their accuracy, brightness change
    if (Times.Sprites == 1) b.Get(1);  // low latency
  }
  Times.QuantBits = b.Get(1) ? static_cast<int>(b.Get(4)) : 5;  // not 8 bits: the quantiser's length
  Times.Layout = !b.Failed && Times.QuantBits > 0;
}

// The first picture of an MPEG-4 part 2 packet: its kind 'I', 'P', 'B', 'S' (sprite), 'N' for a
// picture that is not coded (its decoder shows nothing for it), 0 when the packet has none; and
// its times. The headers of a video object layer met on the way set Times, which says the length
// of the time increment that comes before the coded flag (until one is met the picture counts as
// coded).
TMpeg4Vop Mpeg4Picture(const uint8_t* Data, size_t Size, TMpeg4Times& Times) {
  TMpeg4Vop vop;
  for (size_t i = 0; i + 4 < Size; ++i) {
    if (Data[i] != 0 || Data[i + 1] != 0 || Data[i + 2] != 1) continue;
    const uint8_t code = Data[i + 3];
    if (code >= 0x20 && code <= 0x2F) {  // a video object layer
      ReadVolTimes(Data + i + 4, Size - i - 4, Times);
    } else if (code == 0xB6) {  // a picture
      TBits b{Data + i + 4, Size - i - 4};
      vop.Kind = vop.Type = "IPBS"[b.Get(2)];
      vop.Resolution = Times.Resolution;
      if (Times.TimeBits <= 0) return vop;
      for (; b.Get(1) && !b.Failed; ++vop.Seconds)
        if (vop.Seconds > 60) return vop;
      const bool marker1 = b.Get(1) == 1;
      vop.Increment = b.Get(Times.TimeBits);
      const bool marker2 = b.Get(1) == 1;
      const bool coded = b.Get(1) == 1;
      // Markers out of place: the header is not as the layer header said; the picture counts.
      if (b.Failed || !marker1 || !marker2) return vop;
      vop.Clean = true;
      if (!coded) {
        vop.Kind = 'N';
        return vop;
      }
      // The rest of the header, as far as the quantiser and the vector ranges, where the layer
      // says how it goes (sprite pictures carry a trajectory first: not followed).
      if (!Times.Layout || (vop.Type == 'S' && Times.Sprites != 0)) return vop;
      if (vop.Type == 'P' || vop.Type == 'S') b.Get(1);  // rounding
      b.Get(3);  // the intra DC threshold
      if (Times.Interlaced) b.Get(2);
      const uint32_t quant = b.Get(Times.QuantBits);
      const uint32_t forward = vop.Type != 'I' ? b.Get(3) : 1;
      const uint32_t backward = vop.Type == 'B' ? b.Get(3) : 1;
      vop.Refused = !b.Failed && (quant == 0 || forward == 0 || backward == 0);
      return vop;
    }
    i += 2;
  }
  return vop;
}

// Whether the first start code of an MPEG-4 part 2 packet begins a visual object sequence: the
// first picture of a clip, as an encoder starts one (and as clips joined one after another show
// where each starts).
bool Mpeg4StartsSequence(const uint8_t* Data, size_t Size) {
  for (size_t i = 0; i + 3 < Size; ++i)
    if (Data[i] == 0 && Data[i + 1] == 0 && Data[i + 2] == 1) return Data[i + 3] == 0xB0;
  return false;
}

// Unsigned Exp-Golomb code of an H.264 header; past the end: Failed, and a large value.
uint32_t ReadUe(TBits& B) {
  int zeros = 0;
  while (B.Get(1) == 0 && !B.Failed)
    if (++zeros > 31) {
      B.Failed = true;
      return UINT32_MAX;
    }
  return B.Failed ? UINT32_MAX : (1u << zeros) - 1 + B.Get(zeros);
}

// The first bytes of an H.264 NAL unit's payload with the emulation prevention bytes taken out.
std::vector<uint8_t> NalPayload(const uint8_t* Data, size_t Size, size_t Most) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < Size && out.size() < Most; ++i) {
    if (i >= 2 && Data[i] == 3 && Data[i - 1] == 0 && Data[i - 2] == 0) continue;
    out.push_back(Data[i]);
  }
  return out;
}

void TH264Sets::Note(const uint8_t* Nal, size_t Size) {
  if (Size < 2 || (Nal[0] & 0x1F) != 8) return;
  const std::vector<uint8_t> payload = NalPayload(Nal + 1, Size - 1, 8);
  TBits b{payload.data(), payload.size()};
  const uint32_t id = ReadUe(b);
  if (!b.Failed && id < 256) Pictures[id] = Any = true;
}

void TH264Sets::NoteRecord(const uint8_t* Data, size_t Size) {
  if (Size < 7) return;
  size_t at = 6;
  for (int list = 0; list < 2; ++list) {
    if (at >= Size) return;
    const int count = list == 0 ? (Data[5] & 0x1F) : Data[at++];
    for (int i = 0; i < count; ++i) {
      if (Size - at < 2) return;
      const size_t length = (size_t(Data[at]) << 8) | Data[at + 1];
      at += 2;
      if (length > Size - at) return;
      Note(Data + at, length);
      at += length;
    }
  }
}

// Whether a packet of length-prefixed NAL units (H.264 or H.265 as MP4 and Matroska store them,
// LengthSize bytes before each unit) holds whole units that its decoder takes: a damaged length
// runs past the packet's end, a unit whose forbidden bit is set is not one, and (H.264, Sets
// given) a slice whose header names a kind of slice or a picture parameter set that does not
// exist is passed over, as are partitioned slices; a packet without a slice has no picture.
bool NalUnitsWhole(const uint8_t* Data, size_t Size, int LengthSize, TH264Sets* Sets) {
  size_t at = 0;
  bool slice = false;
  while (at < Size) {
    if (Size - at < static_cast<size_t>(LengthSize)) return false;
    uint64_t length = 0;
    for (int i = 0; i < LengthSize; ++i) length = (length << 8) | Data[at + static_cast<size_t>(i)];
    at += static_cast<size_t>(LengthSize);
    if (length == 0 || length > Size - at || (Data[at] & 0x80) != 0) return false;
    if (Sets) {
      const int type = Data[at] & 0x1F;
      Sets->Note(Data + at, static_cast<size_t>(length));
      if (type >= 2 && type <= 4) return false;
      if ((type == 1 || type == 5) && Sets->Any) {
        const std::vector<uint8_t> payload = NalPayload(Data + at + 1, static_cast<size_t>(length) - 1, 16);
        TBits b{payload.data(), payload.size()};
        ReadUe(b);  // the first macroblock
        const uint32_t kind = ReadUe(b);
        const uint32_t set = ReadUe(b);
        if (b.Failed || kind > 9 || set > 255 || !Sets->Pictures[set]) return false;
        slice = true;
      }
    }
    at += static_cast<size_t>(length);
  }
  return slice || !Sets || !Sets->Any;
}

// Adds to Suspects the MPEG-4 part 2 pictures (by decode index) whose times do not follow on as
// its decoder counts them: a reference picture not later than the one before (a join of two
// clips, a damaged header), a B-picture not between its two references (the decoder passes over
// it: a reference picture went missing), and a header that does not read as its layer says.
void Mpeg4TimeSuspects(const std::vector<TMpeg4Vop>& Vops, std::vector<int64_t>& Suspects) {
  int64_t seconds = 0, lastSeconds = 0;  // the reference pictures' whole seconds, and those before
  int64_t lastReference = 0, between = 0;  // the last reference picture's time, and its distance
  int references = 0;
  for (size_t d = 0; d < Vops.size(); ++d) {
    const TMpeg4Vop& v = Vops[d];
    if (v.Type == 0) continue;  // no picture
    if (!v.Clean || v.Refused || v.Resolution <= 0) {
      Suspects.push_back(static_cast<int64_t>(d));
      continue;
    }
    if (v.Type != 'B') {
      lastSeconds = seconds;
      seconds += v.Seconds;
      const int64_t time = seconds * v.Resolution + v.Increment;
      between = time - lastReference;
      if (references > 0 && between <= 0) Suspects.push_back(static_cast<int64_t>(d));
      lastReference = time;
      ++references;
    } else if (references >= 2) {
      const int64_t time = (lastSeconds + v.Seconds) * v.Resolution + v.Increment;
      const int64_t after = between - (lastReference - time);  // from the reference before
      if (between <= 0 || after <= 0 || after >= between) Suspects.push_back(static_cast<int64_t>(d));
    }
  }
}

}  // namespace iemedia
