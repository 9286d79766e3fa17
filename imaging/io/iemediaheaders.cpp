// The headers of compressed pictures, as the media graph reads them: see iemediaheaders.h.
#include "imaging/io/iemediaheaders.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  Times.TimeBits = Times.LayerBits = bits;
  Times.Resolution = Times.Clock = resolution;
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

// The first start code (00 00 01) at or after From: the place of its first zero, Size where none.
// Coded data holds a 1 about every 256 bytes, and every packet of a clip is searched while it is
// indexed: sixteen bytes are looked at a time where the processor can.
size_t FindStartCode(const uint8_t* Data, size_t Size, size_t From) {
  if (Size < 3 || From > Size - 3) return Size;
  size_t one = From + 2;  // where the start code's 1 would be
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(1);
  for (; one + 16 <= Size; one += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + one));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + one - 1));
    const __m128i twoBefore = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + one - 2));
    const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(here, ones), _mm_cmpeq_epi8(_mm_or_si128(before, twoBefore), zero));
    if (const int bits = _mm_movemask_epi8(hit)) return one + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(bits))) - 2;
  }
#endif
  // By the ones of the start codes (memchr runs through the data many bytes at a time).
  while (one < Size) {
    const void* at = std::memchr(Data + one, 1, Size - one);
    if (!at) break;
    one = static_cast<size_t>(static_cast<const uint8_t*>(at) - Data);
    if (Data[one - 1] == 0 && Data[one - 2] == 0) return one - 2;
    ++one;
  }
  return Size;
}

// The first picture of an MPEG-4 part 2 packet: its kind 'I', 'P', 'B', 'S' (sprite), 'N' for a
// picture that is not coded (its decoder shows nothing for it), 0 when the packet has none; and
// its times. The headers of a video object layer met on the way set Times, which says the length
// of the time increment that comes before the coded flag (until one is met the picture counts as
// coded).
namespace {

// Whether a start code follows the picture header at At (the bytes after its start code): a
// packed stream's packet holds a second picture after the first (which the filter that unpacks it
// leaves alone), no other. Second: such a picture was met before any stray start code.
bool StrayAfterPicture(const uint8_t* Data, size_t Size, size_t At, bool& Second) {
  if (Size < 1) return false;
  const size_t coded = Size - 1;  // a start code's byte after it lies in the packet
  for (size_t k = FindStartCode(Data, coded, At); k < coded; k = FindStartCode(Data, coded, k + 1)) {
    if (Data[k + 3] != 0xB6 || Second) return true;
    Second = true;
  }
  return false;
}

// Whether the bit after a time increment of Bits bits, from where B stands, is the marker (a 1).
bool MarkerAfterIncrement(TBits B, int Bits) {
  B.Get(Bits);
  return B.Get(1) == 1 && !B.Failed;
}

// The length of the time increment its decoder takes for a picture of Kind whose marker is not
// where the layer's length puts it (a layer header damaged to another time resolution): the first
// from 1 bit up at which the bits after the increment read as such a picture starts, a marker,
// the coded flag and an intra DC threshold of 0 (a P-picture's, and a sprite picture's of global
// motion compensation, with their rounding type between), else 16. Its decoder keeps that length
// for the pictures after it, up to the next layer header, and counts 2 to it ticks a second where
// that is more than it counted (see TMpeg4Times::Clock).
int IncrementBitsByAnalysis(const TBits& B, char Kind, uint32_t Sprites) {
  const bool rounding = Kind == 'P' || (Kind == 'S' && Sprites == 2);
  for (int bits = 1; bits < 16; ++bits) {
    TBits at = B;
    at.Get(bits);
    const uint32_t next = rounding ? at.Get(6) : at.Get(5);
    if (at.Failed) continue;
    if (rounding ? (next & 0x37) == 0x30 : next == 0x18) return bits;
  }
  return 16;
}

}  // namespace

TMpeg4Vop Mpeg4Picture(const uint8_t* Data, size_t Size, TMpeg4Times& Times) {
  TMpeg4Vop vop;
  bool sawCode = false;
  int wanted = 0;  // the kind of header that must come next (see below), 0 any
  // The sequence, object or layer header under way (its start code's place, Size none), whose
  // bytes go into its fingerprint once the next start code ends it.
  size_t headerFrom = Size;
  uint64_t* print = nullptr;
  const auto endHeader = [&](size_t To) {
    if (!print) return;
    uint64_t h = *print ? *print : 14695981039346656037ull;
    for (size_t k = headerFrom; k < To; ++k) h = (h ^ Data[k]) * 1099511628211ull;
    *print = h | 1u;
    print = nullptr;
  };
  for (size_t i = 0; i + 4 < Size; ++i) {
    if (Data[i] != 0 || Data[i + 1] != 0 || Data[i + 2] != 1) continue;
    const uint8_t code = Data[i + 3];
    endHeader(i);
    if (code == 0xB0) vop.Profile = Data[i + 4];
    if (code == 0xB0 || code == 0xB5 || code <= 0x2F) {
      headerFrom = i;
      print = code >= 0x20 && code <= 0x2F ? &vop.Layer : &vop.Object;
    }
    // The headers a picture's may follow: a sequence's (and its end), user data, a group's, a
    // visual object's, video objects' and layers'.
    const bool header = code <= 0x2F || (code >= 0xB0 && code <= 0xB5);
    // A packet starts with its first start code: bytes before it are a damaged one.
    if ((!header && code != 0xB6) || (vop.Type == 0 && i > 0 && !sawCode)) vop.Stray = true;
    sawCode = true;
    // A sequence's header goes on to a visual object's, that one to a video object's, and a
    // video object's to its layer's (user data may come between): one missing was damaged.
    const int kind = code == 0xB0 ? 1 : code == 0xB5 ? 2 : code <= 0x1F ? 3 : code <= 0x2F ? 4 : 0;
    vop.UserData = vop.UserData || code == 0xB2;
    if (code == 0xB2) {  // "Lavc" and its version ("Lavc59.37.100"), or another encoder's name
      // Only the names its decoder knows count: it takes its workarounds from them, and passes
      // over any other user data. Seed 687 of the damage table's B-frames' AVI row, on a clip made
      // on one processor: a key frame's "Lavc" damaged to "Kavc" (packet 25) was taken for
      // another encoder's name, and the seeks' decoders from key frames kept the padding guess
      // for the whole clip (frames 15 to 17 other pictures, see TImpl::GuessesPaddingOnly).
      // Its decoder takes ffmpeg's name only with a version of three numbers ("Lavc59.37" names
      // none); any other name it knows counts as another encoder's.
      const auto names = [&](const char* Name) { return i + 8 <= Size && std::memcmp(Data + i + 4, Name, 4) == 0; };
      if (names("Lavc")) {
        int lavc = 0, numbers = 0;
        for (size_t k = i + 8; k < Size && numbers < 3;) {
          size_t digits = 0;
          for (; k < Size && Data[k] >= '0' && Data[k] <= '9'; ++k, ++digits)
            if (numbers == 0 && lavc < 1000) lavc = lavc * 10 + (Data[k] - '0');
          if (digits == 0) break;
          ++numbers;
          if (numbers < 3 && (k >= Size || Data[k++] != '.')) break;
        }
        if (numbers == 3) vop.Lavc = vop.Lavc < 0 ? lavc : std::min(vop.Lavc, lavc);
      } else if (names("DivX") || names("XviD") || names("FFmp") || names("ffmp")) {
        vop.Lavc = 0;
      }
    }
    if (code != 0xB2) {
      if (wanted != 0 && kind != wanted) vop.Stray = true;
      wanted = kind >= 1 && kind <= 3 ? kind + 1 : 0;
    }
    if (code >= 0x20 && code <= 0x2F) {  // a video object layer
      ReadVolTimes(Data + i + 4, Size - i - 4, Times);
    } else if (code == 0xB3) {  // a group of pictures: hours, minutes, a marker, seconds
      TBits b{Data + i + 4, Size - i - 4};
      const int64_t hours = b.Get(5), minutes = b.Get(6);
      b.Get(1);
      const int64_t seconds = b.Get(6);
      if (!b.Failed) vop.Group = Times.Seconds = seconds + 60 * (minutes + 60 * hours);
    } else if (code == 0xB6) {  // a picture
      vop.Stray = vop.Stray || StrayAfterPicture(Data, Size, i + 4, vop.Second);
      TBits b{Data + i + 4, Size - i - 4};
      vop.Kind = vop.Type = "IPBS"[b.Get(2)];
      vop.Resolution = Times.Resolution;
      vop.SecondsFromBefore = vop.Group < 0 && Times.Seconds != 0;
      if (Times.TimeBits <= 0) return vop;
      for (; b.Get(1) && !b.Failed; ++vop.Seconds)
        if (vop.Seconds > 60) return vop;
      if (vop.Type != 'B') Times.Seconds += vop.Seconds;
      const bool marker1 = b.Get(1) == 1;
      vop.ClockFromBefore = Times.TimeBits != Times.LayerBits || Times.Clock != Times.Resolution;
      if (!MarkerAfterIncrement(b, Times.TimeBits)) {
        Times.TimeBits = IncrementBitsByAnalysis(b, vop.Type, Times.Sprites);
        Times.Clock = std::max<int64_t>(Times.Clock, int64_t{1} << Times.TimeBits);
      }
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
      // The rounding type: a P-picture's, and a sprite picture's of global motion compensation
      // only (not here: see above). A sprite picture of a layer without sprites has none, so its
      // decoder reads the vector range a bit sooner (seed 124 of the B-frames' AVI row: a
      // P-picture's kind damaged into a sprite's read as a range of 1, its decoder refused it
      // for a range of 0, and a long clip counted a frame fewer than ffmpeg shows).
      if (vop.Type == 'P') b.Get(1);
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
  endHeader(Size);
  vop.NoCode = !sawCode && Size >= 4;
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

int64_t ReadSe(TBits& B) {
  const uint32_t k = ReadUe(B);
  if (B.Failed) return 0;
  return (k & 1) ? static_cast<int64_t>(k / 2) + 1 : -static_cast<int64_t>(k / 2);
}

namespace {

// A sequence parameter set, as far as the slice headers and the picture order need it.
struct TH264Sps {
  int ChromaArrayType = 1;  // 0 when the colour planes are coded apart
  bool SeparatePlanes = false;
  int BitDepthLuma = 8;
  int FrameNumBits = 4;
  int PocType = 0;
  int PocLsbBits = 4;
  bool DeltaPocAlwaysZero = false;
  int64_t OffsetForNonRef = 0, OffsetTopToBottom = 0;
  std::vector<int64_t> OffsetForRefFrame;
  bool GapsAllowed = false;
  bool FrameMbsOnly = true;
  int64_t MbsInPicture = 0;  // of a frame
  // What its video usability information says of the pictures' colours: their range (0 limited,
  // 1 full) and matrix, kNotStated where it says nothing, kUnread where it does not read. Its
  // decoder keeps the last stated for the pictures after, through sets that do not state them.
  static constexpr int kNotStated = -1, kUnread = -2;
  int Range = kNotStated, Matrix = kNotStated;
  std::vector<uint8_t> Unit;  // its unit's bytes after the header byte, as stored
};

// A picture parameter set, likewise.
struct TH264Pps {
  int Sps = 0;
  bool Cabac = false;
  bool BottomFieldPocInFrame = false;
  bool SliceGroups = false;  // more than one slice group: the headers are not followed
  int RefL0 = 1, RefL1 = 1;  // the default counts of reference pictures
  bool WeightedPred = false;
  int WeightedBipred = 0;
  int InitQp = 26;
  bool DeblockingControl = false;
  bool RedundantPicCount = false;
  std::vector<uint8_t> Unit;  // its unit's bytes after the header byte, as stored
};

// Skips a scaling list of Size entries; false when its values run out of range.
bool SkipScalingList(TBits& B, int Size) {
  int64_t last = 8, next = 8;
  for (int j = 0; j < Size; ++j) {
    if (next != 0) {
      const int64_t delta = ReadSe(B);
      if (delta < -128 || delta > 127) return false;
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
  return !B.Failed;
}

// The colour range and matrix a sequence parameter set's video usability information states,
// read from past its frame size on (B there). A set whose information does not read is still
// taken by its decoder: what it states of the colours is then not known here (kUnread).
void ReadSpsColour(TBits& B, TH264Sps& S) {
  if (!S.FrameMbsOnly) B.Get(1);  // adaptive frame and field macroblocks
  B.Get(1);                        // direct 8x8 inference
  if (B.Get(1)) {                  // cropping
    for (int i = 0; i < 4; ++i) ReadUe(B);
  }
  if (B.Get(1) == 0 || B.Failed) return;  // no usability information
  if (B.Get(1) && B.Get(8) == 255) B.Get(32);  // the sample aspect ratio, of its own sides
  if (B.Get(1)) B.Get(1);                         // overscan
  int range = TH264Sps::kNotStated, matrix = TH264Sps::kNotStated;
  if (B.Get(1)) {  // the video signal type
    B.Get(3);      // the video format
    range = static_cast<int>(B.Get(1));
    if (B.Get(1)) {  // the colour description: primaries, transfer, matrix
      B.Get(16);
      matrix = static_cast<int>(B.Get(8));
    }
  }
  S.Range = B.Failed ? TH264Sps::kUnread : range;
  S.Matrix = B.Failed ? TH264Sps::kUnread : matrix;
}

bool ParseSps(const uint8_t* Payload, size_t Size, int& Id, TH264Sps& S) {
  TBits b{Payload, Size};
  const uint32_t profile = b.Get(8);
  b.Get(16);  // constraint flags, level
  const uint32_t id = ReadUe(b);
  if (id > 31) return false;
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: {
      const uint32_t chroma = ReadUe(b);
      if (chroma > 3) return false;
      S.ChromaArrayType = static_cast<int>(chroma);
      if (chroma == 3) S.SeparatePlanes = b.Get(1) == 1;
      if (S.SeparatePlanes) S.ChromaArrayType = 0;
      const uint32_t depthLuma = ReadUe(b), depthChroma = ReadUe(b);
      if (depthLuma > 6 || depthChroma > 6) return false;
      S.BitDepthLuma = 8 + static_cast<int>(depthLuma);
      b.Get(1);  // transform bypass
      if (b.Get(1)) {
        for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i)
          if (b.Get(1) && !SkipScalingList(b, i < 6 ? 16 : 64)) return false;
      }
      break;
    }
    default: break;
  }
  const uint32_t frameNumBits = ReadUe(b);
  const uint32_t pocType = ReadUe(b);
  if (frameNumBits > 12 || pocType > 2) return false;
  S.FrameNumBits = 4 + static_cast<int>(frameNumBits);
  S.PocType = static_cast<int>(pocType);
  if (pocType == 0) {
    const uint32_t lsbBits = ReadUe(b);
    if (lsbBits > 12) return false;
    S.PocLsbBits = 4 + static_cast<int>(lsbBits);
  } else if (pocType == 1) {
    S.DeltaPocAlwaysZero = b.Get(1) == 1;
    S.OffsetForNonRef = ReadSe(b);
    S.OffsetTopToBottom = ReadSe(b);
    const uint32_t cycle = ReadUe(b);
    if (cycle > 255) return false;
    for (uint32_t i = 0; i < cycle && !b.Failed; ++i) S.OffsetForRefFrame.push_back(ReadSe(b));
  }
  const uint32_t refFrames = ReadUe(b);
  S.GapsAllowed = b.Get(1) == 1;
  const uint32_t widthMbs = ReadUe(b), heightUnits = ReadUe(b);
  if (refFrames > 16 || widthMbs > 2047 || heightUnits > 2047) return false;
  S.FrameMbsOnly = b.Get(1) == 1;
  S.MbsInPicture = int64_t(widthMbs + 1) * int64_t(heightUnits + 1) * (S.FrameMbsOnly ? 1 : 2);
  if (b.Failed) return false;
  Id = static_cast<int>(id);
  ReadSpsColour(b, S);
  return true;
}

bool ParsePps(const uint8_t* Payload, size_t Size, int& Id, TH264Pps& P) {
  TBits b{Payload, Size};
  const uint32_t id = ReadUe(b), sps = ReadUe(b);
  if (id > 255 || sps > 31) return false;
  P.Sps = static_cast<int>(sps);
  P.Cabac = b.Get(1) == 1;
  P.BottomFieldPocInFrame = b.Get(1) == 1;
  const uint32_t groups = ReadUe(b);
  if (groups > 7) return false;
  P.SliceGroups = groups > 0;
  if (!P.SliceGroups) {
    const uint32_t l0 = ReadUe(b), l1 = ReadUe(b);
    if (l0 > 31 || l1 > 31) return false;
    P.RefL0 = static_cast<int>(l0) + 1;
    P.RefL1 = static_cast<int>(l1) + 1;
    P.WeightedPred = b.Get(1) == 1;
    P.WeightedBipred = static_cast<int>(b.Get(2));
    const int64_t qp = ReadSe(b);
    ReadSe(b);  // the initial qs
    ReadSe(b);  // the chroma offset
    if (P.WeightedBipred > 2 || qp < -26 - 36 || qp > 25) return false;
    P.InitQp = 26 + static_cast<int>(qp);
    P.DeblockingControl = b.Get(1) == 1;
    b.Get(1);  // constrained intra prediction
    P.RedundantPicCount = b.Get(1) == 1;
  }
  if (b.Failed) return false;
  Id = static_cast<int>(id);
  return true;
}

// What a slice header says (see ReadSlice).
struct TH264Slice {
  uint32_t FirstMb = 0;
  int Type = 0;  // 0 P, 1 B, 2 I, 3 SP, 4 SI
  int Pps = 0;
  uint32_t FrameNum = 0;
  bool Field = false, Bottom = false;
  int64_t PocLsb = 0, DeltaBottom = 0, Delta0 = 0, Delta1 = 0;
  bool ResetsOrder = false;  // memory management operation 5
};

// The steps of ReadSlice, in the order of the header's fields; each false where a value is out of
// the range its decoder takes.

// From the first macroblock to the redundant picture count: the picture the slice belongs to and
// its order count's fields. P and Sps: the parameter sets it names.
bool ReadSliceStart(TBits& B, bool Idr, const std::vector<std::unique_ptr<TH264Pps>>& Ppss,
                    const std::vector<std::unique_ptr<TH264Sps>>& Spss, TH264Slice& S, const TH264Pps*& P, const TH264Sps*& Sps) {
  S.FirstMb = ReadUe(B);
  const uint32_t type = ReadUe(B);
  const uint32_t pps = ReadUe(B);
  if (B.Failed || type > 9 || pps > 255 || !Ppss[pps]) return false;
  P = Ppss[pps].get();
  if (!Spss[static_cast<size_t>(P->Sps)]) return false;
  Sps = Spss[static_cast<size_t>(P->Sps)].get();
  const TH264Pps& p = *P;
  const TH264Sps& sps = *Sps;
  S.Type = static_cast<int>(type % 5);
  S.Pps = static_cast<int>(pps);
  if (Idr && S.Type != 2 && S.Type != 4) return false;
  if (sps.SeparatePlanes && B.Get(2) > 2) return false;
  S.FrameNum = B.Get(sps.FrameNumBits);
  if (!sps.FrameMbsOnly) {
    S.Field = B.Get(1) == 1;
    if (S.Field) S.Bottom = B.Get(1) == 1;
  }
  if (S.FirstMb >= static_cast<uint64_t>(sps.MbsInPicture) / (S.Field ? 2 : 1)) return false;
  if (Idr && (S.FrameNum != 0 || ReadUe(B) > 65535)) return false;  // the IDR picture's identifier
  if (sps.PocType == 0) {
    S.PocLsb = B.Get(sps.PocLsbBits);
    if (p.BottomFieldPocInFrame && !S.Field) S.DeltaBottom = ReadSe(B);
  } else if (sps.PocType == 1 && !sps.DeltaPocAlwaysZero) {
    S.Delta0 = ReadSe(B);
    if (p.BottomFieldPocInFrame && !S.Field) S.Delta1 = ReadSe(B);
  }
  return !(p.RedundantPicCount && ReadUe(B) > 127);
}

// The counts of reference pictures in each list (Refs), as the picture parameter set gives them or
// the slice overrides them.
bool ReadRefCounts(TBits& B, const TH264Pps& P, const TH264Slice& S, int Refs[2]) {
  Refs[0] = P.RefL0;
  Refs[1] = S.Type == 1 ? P.RefL1 : 0;
  if (S.Type != 0 && S.Type != 1 && S.Type != 3) {
    Refs[0] = 0;
    return true;
  }
  if (!B.Get(1)) return true;  // not overridden
  const uint32_t most = S.Field ? 32 : 16;
  const uint32_t l0 = ReadUe(B) + 1;
  if (l0 > most) return false;
  Refs[0] = static_cast<int>(l0);
  if (S.Type != 1) return true;
  const uint32_t l1 = ReadUe(B) + 1;
  if (l1 > most) return false;
  Refs[1] = static_cast<int>(l1);
  return true;
}

// The reordering of the reference lists.
bool SkipListReordering(TBits& B, const TH264Sps& Sps, const TH264Slice& S, const int Refs[2]) {
  if (S.Type == 2 || S.Type == 4) return true;
  for (int list = 0; list < (S.Type == 1 ? 2 : 1); ++list) {
    if (!B.Get(1)) continue;
    for (int n = 0;; ++n) {
      const uint32_t op = ReadUe(B);
      if (B.Failed) return false;
      if (op == 3) break;
      if (op > 2 || n >= Refs[list]) return false;
      const uint32_t value = ReadUe(B);
      if (op < 2 ? value >= ((S.Field ? 2u : 1u) << Sps.FrameNumBits) : value > (S.Field ? 63u : 31u)) return false;
    }
  }
  return true;
}

// The weights of the reference pictures, where the picture parameter set says the slice has them.
bool SkipWeights(TBits& B, const TH264Pps& P, const TH264Sps& Sps, const TH264Slice& S, const int Refs[2]) {
  if (!((P.WeightedPred && (S.Type == 0 || S.Type == 3)) || (P.WeightedBipred == 1 && S.Type == 1))) return true;
  if (ReadUe(B) > 7) return false;
  if (Sps.ChromaArrayType != 0 && ReadUe(B) > 7) return false;
  const int planes = Sps.ChromaArrayType != 0 ? 2 : 1;
  for (int list = 0; list < (S.Type == 1 ? 2 : 1); ++list) {
    for (int i = 0; i < Refs[list]; ++i) {
      for (int plane = 0; plane < planes; ++plane) {
        if (!B.Get(1)) continue;
        for (int c = 0; c < (plane == 0 ? 1 : 2); ++c) {
          const int64_t weight = ReadSe(B), offset = ReadSe(B);
          if (weight < -128 || weight > 127 || offset < -128 || offset > 127) return false;
        }
      }
    }
  }
  return true;
}

// The marking of reference pictures (of a reference picture only); operation 5 resets the order.
bool SkipRefMarking(TBits& B, bool Idr, int RefIdc, TH264Slice& S) {
  if (RefIdc == 0) return true;
  if (Idr) {
    B.Get(2);
    return true;
  }
  if (!B.Get(1)) return true;
  for (int n = 0;; ++n) {
    const uint32_t op = ReadUe(B);
    if (B.Failed || op > 6 || n > 66) return false;
    if (op == 0) return true;
    if (op == 5) S.ResetsOrder = true;
    if (op == 1 || op == 2 || op == 3) ReadUe(B);  // a difference of frame numbers, or a long-term number
    if (op == 3 || op == 6) ReadUe(B);             // the long-term index given
    if (op == 4) ReadUe(B);                        // the most long-term indices
  }
}

// The rest: the arithmetic coder's table, the quantisers and the deblocking filter's offsets.
bool ReadSliceTail(TBits& B, const TH264Pps& P, const TH264Sps& Sps, const TH264Slice& S) {
  if (P.Cabac && S.Type != 2 && S.Type != 4 && ReadUe(B) > 2) return false;
  const int64_t qp = P.InitQp + ReadSe(B);
  if (qp < -6 * (Sps.BitDepthLuma - 8) || qp > 51) return false;
  if (S.Type == 3 || S.Type == 4) {
    if (S.Type == 3) B.Get(1);
    const int64_t qs = P.InitQp + ReadSe(B);
    if (qs < 0 || qs > 51) return false;
  }
  if (P.DeblockingControl) {
    const uint32_t mode = ReadUe(B);
    if (mode > 2) return false;
    if (mode != 1) {
      const int64_t alpha = ReadSe(B), beta = ReadSe(B);
      if (alpha < -6 || alpha > 6 || beta < -6 || beta > 6) return false;
    }
  }
  return !B.Failed;
}

// Reads a slice header to its end (the slice data follows), checking each value against what
// its decoder takes; false where it does not read so.
bool ReadSlice(TBits& B, bool Idr, int RefIdc, const std::vector<std::unique_ptr<TH264Pps>>& Ppss,
               const std::vector<std::unique_ptr<TH264Sps>>& Spss, TH264Slice& S) {
  const TH264Pps* p = nullptr;
  const TH264Sps* sps = nullptr;
  if (!ReadSliceStart(B, Idr, Ppss, Spss, S, p, sps)) return false;
  if (p->SliceGroups) return !B.Failed;  // not followed further
  if (S.Type == 1) B.Get(1);  // direct spatial prediction
  int refs[2] = {0, 0};
  return ReadRefCounts(B, *p, S, refs) && SkipListReordering(B, *sps, S, refs) && SkipWeights(B, *p, *sps, S, refs) &&
         SkipRefMarking(B, Idr, RefIdc, S) && ReadSliceTail(B, *p, *sps, S);
}

// Reads a parameter set from its unit (HeaderBytes of unit header first, left out) with Parse into a
// new set, kept in Table at the id it names (the set and its id given in Kept and KeptId); false
// (Table unchanged) when it does not read.
template <class TSet, class TParse>
bool KeepParameterSet(const uint8_t* Nal, size_t Size, size_t HeaderBytes, TParse Parse, std::vector<std::unique_ptr<TSet>>& Table,
                      TSet** Kept = nullptr, int* KeptId = nullptr) {
  const std::vector<uint8_t> payload = NalPayload(Nal + HeaderBytes, Size - HeaderBytes, 4096);
  int id = 0;
  auto set = std::make_unique<TSet>();
  if (!Parse(payload.data(), payload.size(), id, *set)) return false;
  if (Kept) *Kept = set.get();
  if (KeptId) *KeptId = id;
  Table[static_cast<size_t>(id)] = std::move(set);
  return true;
}

}  // namespace

struct TH264Headers::TState {
  std::vector<std::unique_ptr<TH264Sps>> Sps = std::vector<std::unique_ptr<TH264Sps>>(32);
  std::vector<std::unique_ptr<TH264Pps>> Pps = std::vector<std::unique_ptr<TH264Pps>>(256);
  bool Any = false;
  // The picture order before: the reference picture before (its order count's high and low
  // parts, its frame number), the frame number offsets of the picture before.
  bool Started = false;
  int64_t PrevMsb = 0, PrevLsb = 0;
  uint32_t PrevRefFrameNum = 0;
  uint32_t PrevFrameNum = 0;
  int64_t PrevFrameNumOffset = 0;
  int64_t Period = -1;
  // The order count of the IDR picture that began the period (none: the lowest there is).
  int64_t IdrPoc = INT64_MIN;
  // The colour range and matrix the sequence parameter sets stated last (see TH264Sps::Range):
  // those read so far from the first packet, those of the extra data alone, and those a decoder
  // started at the packet being read has (the extra data's, then the packet's own sets').
  struct TColour {
    int Range = TH264Sps::kNotStated, Matrix = TH264Sps::kNotStated;
    bool operator==(const TColour&) const = default;
    void Take(const TH264Sps& S) {
      if (S.Range != TH264Sps::kNotStated) Range = S.Range;
      if (S.Matrix != TH264Sps::kNotStated) Matrix = S.Matrix;
    }
  };
  TColour Colour, ExtraColour, FreshColour;
  // The units of the parameter sets a decoder started at the packet being read holds: the extra
  // data's (by id, empty where it has none) and those of the packet itself met so far (their ids;
  // the tables above hold them).
  std::vector<std::vector<uint8_t>> ExtraSps = std::vector<std::vector<uint8_t>>(32), ExtraPps = std::vector<std::vector<uint8_t>>(256);
  std::vector<int> OwnSps, OwnPps;
  // The packet being read carries a set other than the extra data's (see TH264Picture::OtherSets).
  bool OtherSets = false;
  // The parameter set units of the last packet that carried any, byte for byte, else the extra
  // data's (see TH264Picture::NewParameters).
  std::string LastSets;
  // The last packet that carried parameter sets carried one other than the extra data's, or one
  // that does not read: a reading from the first packet holds it (see TH264Picture::SetsFromBefore).
  bool HeldOther = false;
  // Adds a parameter set to Sets: its kind (7 or 8), its size and its unit's bytes after the
  // header byte (whose reference mark encoders write as they like).
  static void AddSet(std::string& Sets, int Type, const uint8_t* Bytes, size_t Size) {
    Sets.push_back(static_cast<char>(Type));
    Sets.append(reinterpret_cast<const char*>(&Size), sizeof Size);
    Sets.append(reinterpret_cast<const char*>(Bytes), Size);
  }

  // Takes a parameter set (its unit, header byte first); false when it does not read.
  bool Note(const uint8_t* Nal, size_t Size) {
    const int type = Size > 0 ? Nal[0] & 0x1F : 0;
    // A set that does not read may be one its decoder takes all the same.
    const bool set = type == 7 || type == 8;
    if (Size < 2) {
      OtherSets = OtherSets || set;
      return false;
    }
    if (!set) return true;
    // Keeps the set in Table with its unit and its id in Own: the set kept, or null where it does
    // not read (a set other than the extra data's, as one that reads otherwise than theirs).
    auto keep = [&](auto Parse, auto& Table, const std::vector<std::vector<uint8_t>>& Extra, std::vector<int>& Own) {
      typename std::remove_reference_t<decltype(Table)>::value_type::element_type* kept = nullptr;
      int id = 0;
      if (KeepParameterSet(Nal, Size, 1, Parse, Table, &kept, &id)) {
        kept->Unit.assign(Nal + 1, Nal + Size);
        OtherSets = OtherSets || kept->Unit != Extra[static_cast<size_t>(id)];
        Own.push_back(id);
      } else {
        kept = nullptr;
        OtherSets = true;
      }
      return kept;
    };
    if (type == 7) {
      const TH264Sps* sps = keep(ParseSps, Sps, ExtraSps, OwnSps);
      if (!sps) return false;
      Colour.Take(*sps);
      FreshColour.Take(*sps);
      return true;
    }
    if (!keep(ParsePps, Pps, ExtraPps, OwnPps)) return false;
    Any = true;
    return true;
  }

  // The steps of TH264Headers::Read. The slices of one packet's picture as Read takes them: its
  // first slice's header, its reference and IDR marks, and whether its units are whole and make
  // one picture.
  struct TSlices {
    bool Any = false;  // a slice met
    bool Whole = true;
    TH264Slice Head;
    int RefIdc = 0;
    bool Idr = false;
    bool Intra = true;  // every slice intra (I or SI)
    bool SetsFromBefore = false;  // see TH264Picture::SetsFromBefore
  };
  TSlices ReadSlices(const std::vector<std::pair<const uint8_t*, size_t>>& Units);
  bool SetsFromBefore(int PpsId) const;
  static bool SameSlicePicture(const TSlices& Picture, const TH264Slice& Slice, bool Idr, int RefIdc);
  bool OrderCount(const TSlices& Picture, const TH264Sps& Sps, int64_t& FrameNumOffset, int64_t& Poc);
};

TH264Headers::TH264Headers() : FState(std::make_unique<TState>()) {}
TH264Headers::~TH264Headers() = default;

bool TH264Headers::Any() const { return FState->Any; }

namespace {

// The NAL units of a packet, in order: each unit's bytes (header byte first); Broken when a
// length runs past the packet or a unit is empty. Refused (length-prefixed units) where a length
// is zero or runs past the packet: a decoder's split of the packet into units fails there, and it
// refuses the packet whole (fewer bytes than a length at the packet's end it passes over).
struct TNalUnits {
  std::vector<std::pair<const uint8_t*, size_t>> Units;
  bool Broken = false;
  bool Refused = false;
};

TNalUnits SplitUnits(const uint8_t* Data, size_t Size, int LengthSize) {
  TNalUnits out;
  if (LengthSize > 0) {
    size_t at = 0;
    while (at < Size) {
      if (Size - at < static_cast<size_t>(LengthSize)) {
        out.Broken = true;
        break;
      }
      uint64_t length = 0;
      for (int i = 0; i < LengthSize; ++i) length = (length << 8) | Data[at + static_cast<size_t>(i)];
      at += static_cast<size_t>(LengthSize);
      if (length == 0 || length > Size - at) {
        out.Broken = out.Refused = true;
        break;
      }
      out.Units.emplace_back(Data + at, static_cast<size_t>(length));
      at += static_cast<size_t>(length);
    }
    return out;
  }
  // Start codes (00 00 01, or 00 00 00 01): a unit runs to the next start code, its trailing
  // zeros (the next start code's) left out. Bytes but zeros (a stream's leading zero bytes)
  // before the first start code are a unit whose start code damage changed: its decoder passes
  // over them and loses the unit (a key packet's sequence parameter set: its picture is then
  // decoded with the set held from before).
  size_t i = FindStartCode(Data, Size, 0);
  if (std::any_of(Data, Data + i, [](uint8_t Byte) { return Byte != 0; })) out.Broken = true;
  while (i < Size) {
    const size_t begin = i + 3;
    size_t j = FindStartCode(Data, Size, begin);
    size_t end = j;
    while (end > begin && Data[end - 1] == 0) --end;
    if (end > begin) out.Units.emplace_back(Data + begin, end - begin);
    else out.Broken = true;
    i = j;
  }
  return out;
}

// Takes Count units of a configuration record, each after its length in two bytes, from At on
// (moved past them), with Note; false when a length runs past the record's Size.
template <class TNote>
bool NoteRecordUnits(const uint8_t* Data, size_t Size, size_t& At, size_t Count, TNote Note) {
  for (size_t i = 0; i < Count; ++i) {
    if (Size - At < 2) return false;
    const size_t length = (size_t(Data[At]) << 8) | Data[At + 1];
    At += 2;
    if (length > Size - At) return false;
    Note(Data + At, length);
    At += length;
  }
  return true;
}

}  // namespace

void TH264Headers::NoteExtra(const uint8_t* Data, size_t Size) {
  TState& s = *FState;
  if (Size >= 7 && Data[0] == 1) {  // a configuration record: its two lists of parameter sets
    size_t at = 6;
    for (int list = 0; list < 2; ++list) {
      if (at >= Size) break;
      const size_t count = list == 0 ? (Data[5] & 0x1F) : Data[at++];
      if (!NoteRecordUnits(Data, Size, at, count, [&s](const uint8_t* Unit, size_t Length) { s.Note(Unit, Length); })) break;
    }
  } else {
    for (const auto& [unit, size] : SplitUnits(Data, Size, 0).Units) s.Note(unit, size);
  }
  s.ExtraColour = s.Colour;
  // The extra data's sets in the order a packet carries them: sequence sets, then picture sets.
  s.LastSets.clear();
  for (const auto& set : s.Sps)
    if (set) TState::AddSet(s.LastSets, 7, set->Unit.data(), set->Unit.size());
  for (const auto& set : s.Pps)
    if (set) TState::AddSet(s.LastSets, 8, set->Unit.data(), set->Unit.size());
  for (size_t id = 0; id < s.Sps.size(); ++id) s.ExtraSps[id] = s.Sps[id] ? s.Sps[id]->Unit : std::vector<uint8_t>();
  for (size_t id = 0; id < s.Pps.size(); ++id) s.ExtraPps[id] = s.Pps[id] ? s.Pps[id]->Unit : std::vector<uint8_t>();
}

// Whether the picture parameter set PpsId (which the tables hold) or its sequence parameter set is
// not the one a decoder started at the packet being read holds: not the packet's own, and not
// the extra data's byte for byte (a set of a packet before, which the damage changed, or where
// a packet's own set was lost).
bool TH264Headers::TState::SetsFromBefore(int PpsId) const {
  const auto fresh = [](const std::vector<int>& Own, const std::vector<std::vector<uint8_t>>& Extra, int Id, const std::vector<uint8_t>& Held) {
    return std::find(Own.begin(), Own.end(), Id) != Own.end() || Extra[static_cast<size_t>(Id)] == Held;
  };
  const TH264Pps& pps = *Pps[static_cast<size_t>(PpsId)];
  return !fresh(OwnPps, ExtraPps, PpsId, pps.Unit) || !fresh(OwnSps, ExtraSps, pps.Sps, Sps[static_cast<size_t>(pps.Sps)]->Unit);
}

TH264Headers::TState::TSlices TH264Headers::TState::ReadSlices(const std::vector<std::pair<const uint8_t*, size_t>>& Units) {
  TState& st = *this;
  TSlices out;
  uint32_t lastMb = 0;
  for (const auto& [unit, size] : Units) {
    const int type = unit[0] & 0x1F;
    const int ref = (unit[0] >> 5) & 3;
    if ((unit[0] & 0x80) != 0) {
      out.Whole = false;
      continue;
    }
    if (type == 1 || type == 5) {
      const std::vector<uint8_t> payload = NalPayload(unit + 1, size - 1, 1024);
      TBits b{payload.data(), payload.size()};
      TH264Slice slice;
      // A header that needs more than the bytes taken out reads as cut short: the packet is
      // then taken for damaged, which costs only a decoding of its group at opening.
      if (!ReadSlice(b, type == 5, ref, st.Pps, st.Sps, slice)) {
        out.Whole = false;
        continue;
      }
      out.Intra = out.Intra && (slice.Type == 2 || slice.Type == 4);
      out.SetsFromBefore = out.SetsFromBefore || st.SetsFromBefore(slice.Pps);
      if (!out.Any) {
        out.Head = slice;
        out.RefIdc = ref;
        out.Idr = type == 5;
        out.Whole = out.Whole && slice.FirstMb == 0;
        out.Any = true;
      } else {
        out.Whole = out.Whole && SameSlicePicture(out, slice, type == 5, ref) && slice.FirstMb > lastMb;
        out.Head.ResetsOrder = out.Head.ResetsOrder || slice.ResetsOrder;
      }
      lastMb = slice.FirstMb;
      continue;
    }
    if (out.Any) {
      // After the picture's slices only the ends of a sequence or stream and filler may come; an
      // access unit delimiter, a parameter set or any other unit there begins another picture
      // (two in one packet) or is one made by damage. Its decoder takes such a set all the same.
      out.Whole = out.Whole && (type == 10 || type == 11 || type == 12);
      st.OtherSets = st.OtherSets || type == 7 || type == 8;
      continue;
    }
    if (type == 7 || type == 8) {
      out.Whole = st.Note(unit, size) && out.Whole;
    } else if (type == 0 || (type >= 2 && type <= 4) || type >= 22) {
      out.Whole = false;  // partitioned slices (not decoded) or a kind of unit that does not exist
    }
  }
  return out;
}

// The slices of one picture: after one another, naming what the first names.
bool TH264Headers::TState::SameSlicePicture(const TSlices& Picture, const TH264Slice& Slice, bool Idr, int RefIdc) {
  const TH264Slice& head = Picture.Head;
  return Slice.Pps == head.Pps && Slice.FrameNum == head.FrameNum && Slice.Field == head.Field &&
         Slice.Bottom == head.Bottom && Slice.PocLsb == head.PocLsb && Slice.DeltaBottom == head.DeltaBottom &&
         Slice.Delta0 == head.Delta0 && Idr == Picture.Idr && (RefIdc != 0) == (Picture.RefIdc != 0);
}

// The picture order count of the picture (8.2.1 of the standard, frames only), with the frame
// number offset it gives the next; false where the offsets of order type 1 run past 64 bits.
bool TH264Headers::TState::OrderCount(const TSlices& Picture, const TH264Sps& Sps, int64_t& FrameNumOffset, int64_t& Poc) {
  TState& st = *this;
  const TH264Slice& head = Picture.Head;
  const bool idr = Picture.Idr;
  const int refIdc = Picture.RefIdc;
  const uint32_t maxFrameNum = 1u << Sps.FrameNumBits;
  FrameNumOffset = 0;
  if (!idr) FrameNumOffset = st.PrevFrameNum > head.FrameNum ? st.PrevFrameNumOffset + maxFrameNum : st.PrevFrameNumOffset;
  if (Sps.PocType == 0) {
    const int64_t maxLsb = int64_t(1) << Sps.PocLsbBits;
    const int64_t prevMsb = idr ? 0 : st.PrevMsb, prevLsb = idr ? 0 : st.PrevLsb;
    int64_t msb = prevMsb;
    if (head.PocLsb < prevLsb && prevLsb - head.PocLsb >= maxLsb / 2) msb = prevMsb + maxLsb;
    else if (head.PocLsb > prevLsb && head.PocLsb - prevLsb > maxLsb / 2) msb = prevMsb - maxLsb;
    const int64_t top = msb + head.PocLsb;
    Poc = head.Field ? (head.Bottom ? msb + head.PocLsb : top) : std::min(top, top + head.DeltaBottom);
    if (refIdc != 0) {
      st.PrevMsb = msb;
      st.PrevLsb = head.PocLsb;
    }
    return true;
  }
  int64_t abs = Sps.PocType == 1 && Sps.OffsetForRefFrame.empty() ? 0 : FrameNumOffset + head.FrameNum;
  if (Sps.PocType != 1) {
    Poc = idr ? 0 : (refIdc == 0 ? 2 * abs - 1 : 2 * abs);
    return true;
  }
  if (refIdc == 0 && abs > 0) --abs;
  // The offsets are each within 32 bits; their sums are kept within 64, else the picture's
  // place is not known.
  int64_t expected = 0;
  bool fits = true;
  if (abs > 0) {
    const int64_t n = static_cast<int64_t>(Sps.OffsetForRefFrame.size());
    int64_t perCycle = 0;
    for (const int64_t o : Sps.OffsetForRefFrame) perCycle += o;
    const int64_t cycles = (abs - 1) / n, inCycle = (abs - 1) % n;
    fits = !__builtin_mul_overflow(cycles, perCycle, &expected);
    for (int64_t i = 0; i <= inCycle && fits; ++i)
      fits = !__builtin_add_overflow(expected, Sps.OffsetForRefFrame[static_cast<size_t>(i)], &expected);
  }
  if (!fits || expected > (int64_t(1) << 60) || expected < -(int64_t(1) << 60)) return false;
  if (refIdc == 0) expected += Sps.OffsetForNonRef;
  const int64_t top = expected + head.Delta0;
  const int64_t bottom = top + Sps.OffsetTopToBottom + head.Delta1;
  Poc = head.Field ? (head.Bottom ? expected + Sps.OffsetTopToBottom + head.Delta0 : top) : std::min(top, bottom);
  return true;
}

TH264Picture TH264Headers::Read(const uint8_t* Data, size_t Size, int LengthSize) {
  TState& st = *FState;
  TH264Picture pic;
  const TNalUnits units = SplitUnits(Data, Size, LengthSize);
  st.FreshColour = st.ExtraColour;
  st.OwnSps.clear();
  st.OwnPps.clear();
  st.OtherSets = false;
  std::string sets;
  for (const auto& [unit, size] : units.Units)
    if (size > 0 && ((unit[0] & 0x1F) == 7 || (unit[0] & 0x1F) == 8)) TState::AddSet(sets, unit[0] & 0x1F, unit + 1, size - 1);
  const bool changed = !sets.empty() && !st.LastSets.empty() && sets != st.LastSets;
  const bool carries = !sets.empty();
  if (carries) st.LastSets = std::move(sets);
  const TState::TSlices slices = st.ReadSlices(units.Units);
  pic.ColourFromBefore = !(st.FreshColour == st.Colour);
  // Sets changed back to the extra data's after a packet that carried others: a reading from the
  // first packet decodes this picture after pictures decoded with those, which its decoder does
  // otherwise than a decoder started here (see TH264Picture::SetsFromBefore).
  const bool back = carries && !st.OtherSets && st.HeldOther;
  if (carries || st.OtherSets) st.HeldOther = st.OtherSets;
  pic.SetsFromBefore = slices.SetsFromBefore || (back && slices.Any);
  pic.OtherSets = st.OtherSets;
  // Sets changed back to the extra data's are those a decoder started anywhere holds: no suspect.
  pic.NewParameters = changed && st.OtherSets;
  if (!slices.Any) return pic;  // no slice: no picture
  const TH264Slice& head = slices.Head;
  const bool idr = slices.Idr;
  const TH264Sps& sps = *st.Sps[static_cast<size_t>(st.Pps[static_cast<size_t>(head.Pps)]->Sps)];
  pic.Idr = idr;
  pic.Intra = slices.Intra;
  pic.Reference = slices.RefIdc != 0;
  pic.Field = head.Field;
  // The frame number follows on from the reference picture before, unless the stream allows gaps.
  const uint32_t maxFrameNum = 1u << sps.FrameNumBits;
  const bool follows = idr || !st.Started || sps.GapsAllowed || head.FrameNum == st.PrevRefFrameNum ||
                       head.FrameNum == (st.PrevRefFrameNum + 1) % maxFrameNum;
  pic.Whole = !units.Broken && slices.Whole && follows;
  if (!pic.Whole) return pic;
  if (idr) ++st.Period;
  if (st.Period < 0) st.Period = 0;
  int64_t frameNumOffset = 0, poc = 0;
  if (!st.OrderCount(slices, sps, frameNumOffset, poc)) return pic;
  if (idr) st.IdrPoc = poc;
  pic.BeforeItsIdr = !idr && poc < st.IdrPoc;
  st.PrevFrameNumOffset = frameNumOffset;
  st.PrevFrameNum = head.FrameNum;
  if (slices.RefIdc != 0) st.PrevRefFrameNum = head.FrameNum;
  st.Started = true;
  pic.Ordered = true;
  pic.Period = st.Period;
  pic.Poc = poc;
  if (head.ResetsOrder) {
    // The pictures after it count their order afresh, from this one (its count becomes 0), and
    // are shown after every picture before it.
    pic.Period = ++st.Period;
    pic.Poc = 0;
    st.IdrPoc = INT64_MIN;
    st.PrevMsb = 0;
    st.PrevLsb = 0;
    st.PrevFrameNum = 0;
    st.PrevFrameNumOffset = 0;
    st.PrevRefFrameNum = 0;
  }
  return pic;
}

bool NalUnitsWhole(const uint8_t* Data, size_t Size, int LengthSize) {
  const TNalUnits units = SplitUnits(Data, Size, LengthSize);
  if (units.Broken) return false;
  for (const auto& [unit, size] : units.Units)
    if ((unit[0] & 0x80) != 0) return false;
  return true;
}

// Adds to Suspects the MPEG-4 part 2 pictures (by decode index) whose times do not follow on as
// its decoder counts them: a reference picture not later than the one before (a join of two
// clips, a damaged header), a B-picture not between its two references (the decoder passes over
// it: a reference picture went missing), and a header that does not read as its layer says.
void Mpeg4TimeSuspects(const std::vector<TMpeg4Vop>& Vops, std::vector<int64_t>& Suspects, uint64_t Layer, uint64_t Object,
                       int Profile) {
  int64_t seconds = 0, lastSeconds = 0;  // the reference pictures' whole seconds, and those before
  int64_t lastReference = 0, between = 0;  // the last reference picture's time, and its distance
  int references = 0;
  uint64_t layer = Layer, object = Object;  // the headers met last
  bool changed = false;  // they are not the ones before them
  bool other = Profile >= 0 && !Mpeg4Studio(Profile);  // a sequence header of a profile not studio met
  bool lost = false;  // a studio one met after it
  for (size_t d = 0; d < Vops.size(); ++d) {
    const TMpeg4Vop& v = Vops[d];
    // A sequence header of a studio profile after one of another: its decoder keeps to the studio
    // profile from then on and refuses every layer header of the other profiles (a sequence
    // header of another profile does not bring it back), so every picture to the clip's end is
    // lost (seed 66 of the B-frames' AVI row: a key frame's profile damaged to a studio one,
    // ffmpeg shows none of the 15 frames from there).
    if (v.Profile >= 0) {
      lost = lost || (other && Mpeg4Studio(v.Profile));
      other = other || !Mpeg4Studio(v.Profile);
    }
    if (lost) {
      Suspects.push_back(static_cast<int64_t>(d));
      continue;
    }
    // Headers other than the last ones: the decoder takes them from there, up to the next ones (a
    // picture size, shape or delay the damage changed loses pictures without a word from the
    // picture headers after it), so every packet up to them is suspect. The first packet's are
    // taken as they are (a container's copy of the headers may be written otherwise than the
    // stream's, and every picture of a stream that never repeats them would be suspect).
    if (v.Layer != 0 || v.Object != 0) {
      changed = d > 0 && ((v.Layer != 0 && layer != 0 && v.Layer != layer) || (v.Object != 0 && object != 0 && v.Object != object));
      if (v.Layer != 0) layer = v.Layer;
      if (v.Object != 0) object = v.Object;
    }
    if (changed) {
      Suspects.push_back(static_cast<int64_t>(d));
      continue;
    }
    if (v.Type == 0) {  // no picture: none shown, but where the damage took its start code
      if (v.NoCode) Suspects.push_back(static_cast<int64_t>(d));
      continue;
    }
    if (v.Group >= 0) seconds = v.Group;  // the decoder's whole seconds start there again
    if (!v.Clean || v.Refused || v.Stray || v.Resolution <= 0) {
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

namespace {

// A short-term reference picture set of H.265: the pictures before the current one and after it
// that it keeps, by their distance in order count, and whether the current picture refers to
// each.
struct TH265Rps {
  std::vector<int32_t> Before, After;  // the distances, nearest first (Before negative)
  std::vector<bool> UsedBefore, UsedAfter;
  int Used() const {
    return static_cast<int>(std::count(UsedBefore.begin(), UsedBefore.end(), true) + std::count(UsedAfter.begin(), UsedAfter.end(), true));
  }
};

// The pictures a slice's short-term set names, by their distance in order count (a set keeps
// kH265MostReferences at most).
constexpr uint32_t kH265MostReferences = 15;
struct TH265Names {
  bool Read = false;
  int Count = 0;
  int32_t Distance[kH265MostReferences] = {};
};

// What an H.265 sequence parameter set says that its slice headers' reading needs.
struct TH265Sps {
  bool SeparatePlanes = false;
  int PocBits = 4;       // the bits of an order count's low part
  int64_t Ctbs = 0;      // the coding tree blocks of a picture
  int AddressBits = 0;   // the bits of a slice segment's address
  // The rest read (Refs): what a slice header names its reference pictures by and what follows.
  // Only for the profiles whose slice headers are read so (not those of several layers or of
  // screen content, which add to them).
  bool Refs = false;
  int Chroma = 1;        // 0: monochrome (or its planes coded apart)
  int DepthLuma = 8, DepthChroma = 8;
  bool Sao = false;
  std::vector<TH265Rps> Sets;
  bool LongTerm = false;
  std::vector<bool> LongTermUsed;  // of the long-term pictures it lists
  bool TemporalMvp = false;
};

// What an H.265 picture parameter set says of the slice headers that name it.
struct TH265Pps {
  int Sps = 0;
  bool DependentSlices = false;
  bool OutputFlag = false;
  int ExtraBits = 0;
  // The rest read (Refs): what the slice header's reference lists, weights and quantiser need.
  bool Refs = false;
  bool CabacInit = false;
  uint32_t RefL0 = 1, RefL1 = 1;  // the default counts of the reference lists
  int64_t InitQp = 26;
  bool ChromaOffsets = false;
  bool WeightedPred = false, WeightedBipred = false;
  bool ListsModification = false;
};

void SkipBits(TBits& B, int N) {
  for (; N > 0 && !B.Failed; N -= 32) B.Get(std::min(N, 32));
}

// The bits of an index below N (N of one or more).
int IndexBits(size_t N) {
  int bits = 0;
  while ((size_t(1) << bits) < N) ++bits;
  return bits;
}

// A profile, tier and level (its general profile present) of SubLayers sub-layers past the first.
void SkipProfileTierLevel(TBits& B, int SubLayers) {
  SkipBits(B, 96);  // the general profile, its compatibility and constraint flags, the level
  bool profile[8] = {}, level[8] = {};
  for (int i = 0; i < SubLayers; ++i) {
    profile[i] = B.Get(1) != 0;
    level[i] = B.Get(1) != 0;
  }
  if (SubLayers > 0) SkipBits(B, 2 * (8 - SubLayers));
  for (int i = 0; i < SubLayers; ++i) SkipBits(B, (profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
}

// Scaling lists; false where a list refers to one that does not come before it.
bool SkipH265ScalingLists(TBits& B) {
  for (int size = 0; size < 4; ++size) {
    for (int matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
      if (!B.Get(1)) {
        if (ReadUe(B) > static_cast<uint32_t>(matrix / (size == 3 ? 3 : 1))) return false;
        continue;
      }
      if (size > 1) ReadSe(B);
      for (int i = 0, n = std::min(64, 1 << (4 + (size << 1))); i < n && !B.Failed; ++i) ReadSe(B);
    }
  }
  return !B.Failed;
}

// kH265MostReferences: the most pictures a short-term reference picture set keeps (a decoder keeps
// sixteen, the current one among them).

// A short-term reference picture set, the Index'th of the sequence's Sets (Index equal to their
// count: a slice's own set); false where it does not read as its decoder takes one: more pictures
// than a decoder keeps, or a set predicted from one that is not there.
bool ReadH265Rps(TBits& B, const std::vector<TH265Rps>& Sets, size_t Index, TH265Rps& R) {
  R = TH265Rps{};
  if (Index != 0 && B.Get(1)) {  // predicted from an earlier set, moved by a distance
    const uint32_t back = Index == Sets.size() ? ReadUe(B) + 1 : 1;
    if (B.Failed || back > Index) return false;
    const TH265Rps& ref = Sets[Index - back];
    const int64_t sign = B.Get(1) ? -1 : 1, step = int64_t(ReadUe(B)) + 1;
    if (B.Failed || step > 32768) return false;
    const int64_t delta = sign * step;
    // Per picture of the earlier set (its pictures before, then after, then the earlier picture
    // itself), whether the current one refers to it, and whether the set keeps it.
    const size_t before = ref.Before.size(), after = ref.After.size(), n = before + after + 1;
    std::vector<bool> used(n), kept(n, true);
    for (size_t j = 0; j < n && !B.Failed; ++j) {
      used[j] = B.Get(1) != 0;
      if (!used[j]) kept[j] = B.Get(1) != 0;
    }
    if (B.Failed) return false;
    const auto take = [&R](int64_t Distance, bool Used) {
      (Distance < 0 ? R.Before : R.After).push_back(static_cast<int32_t>(Distance));
      (Distance < 0 ? R.UsedBefore : R.UsedAfter).push_back(Used);
    };
    for (size_t j = after; j-- > 0;)
      if (ref.After[j] + delta < 0 && kept[before + j]) take(ref.After[j] + delta, used[before + j]);
    if (delta < 0 && kept[n - 1]) take(delta, used[n - 1]);
    for (size_t j = 0; j < before; ++j)
      if (ref.Before[j] + delta < 0 && kept[j]) take(ref.Before[j] + delta, used[j]);
    for (size_t j = before; j-- > 0;)
      if (ref.Before[j] + delta > 0 && kept[j]) take(ref.Before[j] + delta, used[j]);
    if (delta > 0 && kept[n - 1]) take(delta, used[n - 1]);
    for (size_t j = 0; j < after; ++j)
      if (ref.After[j] + delta > 0 && kept[before + j]) take(ref.After[j] + delta, used[before + j]);
  } else {
    const uint32_t before = ReadUe(B), after = ReadUe(B);
    if (B.Failed || before > kH265MostReferences || after > kH265MostReferences - before) return false;
    int64_t distance = 0;
    for (uint32_t i = 0; i < before + after && !B.Failed; ++i) {
      if (i == before) distance = 0;
      const uint32_t step = ReadUe(B) + 1;
      if (step > 32768) return false;
      distance += i < before ? -int64_t(step) : int64_t(step);
      (i < before ? R.Before : R.After).push_back(static_cast<int32_t>(distance));
      (i < before ? R.UsedBefore : R.UsedAfter).push_back(B.Get(1) != 0);
    }
  }
  return !B.Failed && R.Before.size() + R.After.size() <= kH265MostReferences;
}

// The part of an H.265 sequence parameter set after the block sizes, up to what the slice headers
// need (TH265Sps::Refs); false where it does not read.
bool ReadH265SpsRefs(TBits& B, TH265Sps& S) {
  for (int i = 0; i < 4; ++i) ReadUe(B);  // the transform block sizes and depths
  if (B.Get(1) && B.Get(1) && !SkipH265ScalingLists(B)) return false;
  B.Get(1);  // asymmetric motion partitions
  S.Sao = B.Get(1) != 0;
  if (B.Get(1)) {  // samples coded raw
    B.Get(8);
    ReadUe(B);
    ReadUe(B);
    B.Get(1);
  }
  const uint32_t sets = ReadUe(B);
  if (B.Failed || sets > 64) return false;
  S.Sets.resize(sets);
  for (size_t i = 0; i < sets; ++i)
    if (!ReadH265Rps(B, S.Sets, i, S.Sets[i])) return false;
  S.LongTerm = B.Get(1) != 0;
  if (S.LongTerm) {
    const uint32_t n = ReadUe(B);
    if (B.Failed || n > 32) return false;
    for (uint32_t i = 0; i < n; ++i) {
      B.Get(S.PocBits);
      S.LongTermUsed.push_back(B.Get(1) != 0);
    }
  }
  S.TemporalMvp = B.Get(1) != 0;
  return !B.Failed;
}

bool ParseH265Sps(const uint8_t* Payload, size_t Size, int& Id, TH265Sps& S) {
  TBits b{Payload, Size};
  b.Get(4);  // the video parameter set
  const int subLayers = static_cast<int>(b.Get(3));
  b.Get(1);
  if (subLayers > 6) return false;
  const int profile = static_cast<int>(Size > 1 ? Payload[1] & 0x1F : 0);  // Main, Main 10, Main Still Picture, range extensions
  SkipProfileTierLevel(b, subLayers);
  const uint32_t id = ReadUe(b);
  const uint32_t chroma = ReadUe(b);
  if (id > 15 || chroma > 3) return false;
  if (chroma == 3) S.SeparatePlanes = b.Get(1) != 0;
  S.Chroma = S.SeparatePlanes ? 0 : static_cast<int>(chroma);
  const uint32_t width = ReadUe(b), height = ReadUe(b);
  if (width == 0 || height == 0 || width > 65536 || height > 65536) return false;
  if (b.Get(1))  // the conformance window
    for (int i = 0; i < 4; ++i) ReadUe(b);
  const uint32_t depthLuma = ReadUe(b), depthChroma = ReadUe(b);
  if (depthLuma > 8 || depthChroma > 8) return false;  // the bit depths
  S.DepthLuma = static_cast<int>(depthLuma) + 8;
  S.DepthChroma = static_cast<int>(depthChroma) + 8;
  const uint32_t pocBits = ReadUe(b);
  if (pocBits > 12) return false;
  S.PocBits = static_cast<int>(pocBits) + 4;
  const bool ordering = b.Get(1) != 0;
  for (int i = ordering ? 0 : subLayers; i <= subLayers; ++i)
    for (int k = 0; k < 3; ++k) ReadUe(b);
  const uint32_t minBlock = ReadUe(b), moreBlock = ReadUe(b);
  if (b.Failed || minBlock > 3 || moreBlock > 3 || minBlock + moreBlock + 3 < 4 || minBlock + moreBlock + 3 > 6) return false;
  const int64_t ctb = int64_t(1) << (minBlock + moreBlock + 3);
  S.Ctbs = ((width + ctb - 1) / ctb) * ((height + ctb - 1) / ctb);
  while ((int64_t(1) << S.AddressBits) < S.Ctbs) ++S.AddressBits;
  // What follows is read for the slice headers' reference pictures; a set that does not read so
  // is still taken, its slices read no further than before.
  S.Refs = profile >= 1 && profile <= 4 && ReadH265SpsRefs(b, S);
  Id = static_cast<int>(id);
  return true;
}

// The part of an H.265 picture parameter set after its extra slice header bits, up to what the
// slice headers need (TH265Pps::Refs); false where it does not read.
bool ReadH265PpsRefs(TBits& B, TH265Pps& P) {
  B.Get(1);  // sign data hiding
  P.CabacInit = B.Get(1) != 0;
  P.RefL0 = ReadUe(B) + 1;
  P.RefL1 = ReadUe(B) + 1;
  if (B.Failed || P.RefL0 > 15 || P.RefL1 > 15) return false;
  P.InitQp = 26 + ReadSe(B);
  B.Get(2);  // constrained intra prediction, transform skip
  if (B.Get(1)) ReadUe(B);  // the quantiser's depth
  ReadSe(B);
  ReadSe(B);
  P.ChromaOffsets = B.Get(1) != 0;
  P.WeightedPred = B.Get(1) != 0;
  P.WeightedBipred = B.Get(1) != 0;
  B.Get(1);  // transform and quantisation bypassed
  const bool tiles = B.Get(1) != 0;
  B.Get(1);  // entropy coding synchronised
  if (tiles) {
    const uint32_t columns = ReadUe(B) + 1, rows = ReadUe(B) + 1;
    if (B.Failed || columns > 64 || rows > 64) return false;
    if (!B.Get(1))
      for (uint32_t i = 0; i + 2 < columns + rows; ++i) ReadUe(B);
    B.Get(1);
  }
  B.Get(1);  // filtering across slices
  if (B.Get(1)) {  // the deblocking filter's control
    B.Get(1);
    if (!B.Get(1)) {
      ReadSe(B);
      ReadSe(B);
    }
  }
  if (B.Get(1) && !SkipH265ScalingLists(B)) return false;
  P.ListsModification = B.Get(1) != 0;
  return !B.Failed;
}

bool ParseH265Pps(const uint8_t* Payload, size_t Size, int& Id, TH265Pps& P) {
  TBits b{Payload, Size};
  const uint32_t id = ReadUe(b), sps = ReadUe(b);
  if (id > 63 || sps > 15) return false;
  P.Sps = static_cast<int>(sps);
  P.DependentSlices = b.Get(1) != 0;
  P.OutputFlag = b.Get(1) != 0;
  P.ExtraBits = static_cast<int>(b.Get(3));
  Id = static_cast<int>(id);
  if (b.Failed) return false;
  TBits rest = b;
  P.Refs = ReadH265PpsRefs(rest, P);
  return true;
}

// The weights of the reference pictures, of Refs[0] pictures (and Refs[1] of a B slice); false
// where a value is past its range (the offsets' as wide as the bit depth allows: some profiles
// take them so).
bool SkipH265Weights(TBits& B, const TH265Sps& Sps, bool BSlice, const uint32_t Refs[2]) {
  const uint32_t denominator = ReadUe(B);
  if (denominator > 7) return false;
  if (Sps.Chroma != 0) {
    const int64_t chroma = int64_t(denominator) + ReadSe(B);
    if (chroma < 0 || chroma > 7) return false;
  }
  const int64_t lumaHalf = int64_t(1) << std::max(Sps.DepthLuma - 1, 7), chromaHalf = int64_t(1) << std::max(Sps.DepthChroma - 1, 7);
  for (int list = 0; list < (BSlice ? 2 : 1); ++list) {
    bool luma[16] = {}, chroma[16] = {};
    for (uint32_t i = 0; i < Refs[list]; ++i) luma[i] = B.Get(1) != 0;
    if (Sps.Chroma != 0)
      for (uint32_t i = 0; i < Refs[list]; ++i) chroma[i] = B.Get(1) != 0;
    for (uint32_t i = 0; i < Refs[list] && !B.Failed; ++i) {
      if (luma[i]) {
        const int64_t weight = ReadSe(B), offset = ReadSe(B);
        if (weight < -128 || weight > 127 || offset < -lumaHalf || offset >= lumaHalf) return false;
      }
      for (int c = 0; c < (chroma[i] ? 2 : 0); ++c) {
        const int64_t weight = ReadSe(B), offset = ReadSe(B);
        if (weight < -128 || weight > 127 || offset < -4 * chromaHalf || offset >= 4 * chromaHalf) return false;
      }
    }
  }
  return !B.Failed;
}

// The rest of an independent slice segment's header after its order count (of a picture not an
// IDR picture: Idr), up to its quantiser: the reference pictures it names, the counts and
// reordering of its lists, the collocated picture, the weights and the quantiser. False where it
// does not read as its decoder takes one: a set of the sequence it does not have, a list longer
// than the decoder keeps, a P or B slice that refers to no picture, an index past its list. Names
// (where not null) takes the distances of the pictures of the short-term set it names, once read.
// Refused is set where its decoder refuses the slice for what it read, whatever follows (a set of
// the sequence named where it has none, a P or B slice that refers to no picture, a list longer
// than the decoder keeps, a collocated picture past its list, five merging candidates more, a
// quantiser out of range); the other checks are of values its decoder may take otherwise.
bool ReadH265SliceRefs(TBits& B, const TH265Sps& Sps, const TH265Pps& Pps, bool Idr, uint32_t Kind, bool& Refused,
                       TH265Names* Names = nullptr) {
  Refused = false;
  const auto refused = [&Refused] {
    Refused = true;
    return false;
  };
  int current = 0;  // the pictures the current one refers to
  bool temporalMvp = false;
  if (!Idr) {
    const TH265Rps* named = nullptr;
    TH265Rps own;
    if (!B.Get(1)) {
      if (!ReadH265Rps(B, Sps.Sets, Sps.Sets.size(), own)) return false;
      named = &own;
    } else {
      if (Sps.Sets.empty()) return refused();
      const uint32_t index = B.Get(IndexBits(Sps.Sets.size()));
      if (index >= Sps.Sets.size()) return false;
      named = &Sps.Sets[index];
    }
    current = named->Used();
    if (Names && !B.Failed) {
      Names->Count = 0;
      for (const std::vector<int32_t>* side : {&named->Before, &named->After})
        for (const int32_t d : *side)
          if (Names->Count < int(kH265MostReferences)) Names->Distance[Names->Count++] = d;
      Names->Read = true;
    }
    if (Sps.LongTerm) {
      const uint32_t listed = Sps.LongTermUsed.empty() ? 0 : ReadUe(B), own = ReadUe(B);
      if (B.Failed || listed > Sps.LongTermUsed.size() || own > 32 || listed + own > 32) return false;
      for (uint32_t i = 0; i < listed + own && !B.Failed; ++i) {
        if (i < listed) {
          const uint32_t index = B.Get(IndexBits(Sps.LongTermUsed.size()));
          if (index >= Sps.LongTermUsed.size()) return false;
          current += Sps.LongTermUsed[index] ? 1 : 0;
        } else {
          B.Get(Sps.PocBits);
          current += B.Get(1) != 0 ? 1 : 0;
        }
        if (B.Get(1)) ReadUe(B);  // the high part of its order count
      }
    }
    if (Sps.TemporalMvp) temporalMvp = B.Get(1) != 0;
  }
  if (Sps.Sao) B.Get(Sps.Chroma != 0 ? 2 : 1);
  if (Kind != 2) {  // P or B
    const bool bSlice = Kind == 0;
    if (current == 0) return refused();
    uint32_t refs[2] = {Pps.RefL0, bSlice ? Pps.RefL1 : 0};
    if (B.Get(1)) {  // the counts overridden
      refs[0] = ReadUe(B) + 1;
      if (bSlice) refs[1] = ReadUe(B) + 1;
      if (B.Failed) return false;
      if (refs[0] > 15 || refs[1] > 15) return refused();
    }
    if (Pps.ListsModification && current > 1) {
      const int bits = IndexBits(static_cast<size_t>(current));
      for (int list = 0; list < (bSlice ? 2 : 1); ++list)
        if (B.Get(1))
          for (uint32_t i = 0; i < refs[list]; ++i)
            if (B.Get(bits) >= static_cast<uint32_t>(current)) return false;
    }
    if (bSlice) B.Get(1);  // no motion vector differences in the second list
    if (Pps.CabacInit) B.Get(1);
    if (temporalMvp) {
      const uint32_t count = !bSlice || B.Get(1) ? refs[0] : refs[1];  // the list of the collocated picture
      if (count > 1 && ReadUe(B) >= count) return B.Failed ? false : refused();
    }
    if (((Pps.WeightedPred && !bSlice) || (Pps.WeightedBipred && bSlice)) && !SkipH265Weights(B, Sps, bSlice, refs)) return false;
    if (ReadUe(B) > 4) return B.Failed ? false : refused();  // the merging candidates, five less
  }
  const int64_t qp = Pps.InitQp + ReadSe(B);
  if (B.Failed) return false;
  return qp >= -6 * (Sps.DepthLuma - 8) && qp <= 51 ? true : refused();
}

}  // namespace

struct TH265Headers::TState {
  std::vector<std::unique_ptr<TH265Sps>> Sps = std::vector<std::unique_ptr<TH265Sps>>(16);
  std::vector<std::unique_ptr<TH265Pps>> Pps = std::vector<std::unique_ptr<TH265Pps>>(64);
  bool Any = false;
  // The pictures its decoder keeps for reference (the last picture and those its set named), by
  // order count, and whether it made each up (a picture a set named that it did not hold), as far
  // as the headers tell (KeptKnown: from a random-access point on, every picture's set read).
  struct TKept {
    int64_t Poc;
    bool MadeUp;
  };
  std::vector<TKept> Kept, Named;  // (Named: the next picture's, made here)
  bool KeptKnown = false;
  // The pictures it took last (those a decoder may still hold to show them, kDecoderPictures of
  // them at most), and the order count of the picture that last started the stream anew.
  static constexpr size_t kDecoderPictures = 16;
  std::vector<int64_t> Recent;
  size_t RecentNext = 0;  // where the next one goes once there are kDecoderPictures
  int64_t AnewPoc = 0;
  // The pictures that may still wait to be shown: a decoder shows the one of the lowest order
  // count once more wait than it keeps (sooner, never later), and all of them where the stream
  // starts anew. A picture whose order count the damage moved far ahead waits so however many
  // pictures come after it (a CRA picture's 5 made 19, refused the picture of 19 nineteen
  // pictures on as met twice).
  std::vector<int64_t> Waiting;
  void Wait(int64_t Poc) {
    Waiting.push_back(Poc);
    if (Waiting.size() > kDecoderPictures) Waiting.erase(std::min_element(Waiting.begin(), Waiting.end()));
  }
  // The next random-access point starts the stream anew (none read yet, or an end of sequence
  // met): the pictures before it are all shown first, and its leading pictures that refer to
  // pictures before it are passed over.
  bool Anew = true;
  bool SkipLeading = false;  // the last random-access point started anew
  int64_t PrevPoc = 0;       // the order count of the last picture of the lowest layer that counts
  int64_t Period = -1;
  // The parameter set units (and units of a layer above the first) before the picture of the last
  // packet that carried any, byte for byte (see TH264Picture::NewParameters).
  std::string LastSets;

  // Takes a parameter set (its unit, the two header bytes first); false when it does not read.
  bool Note(const uint8_t* Nal, size_t Size) {
    if (Size < 3) return false;
    const int type = (Nal[0] >> 1) & 0x3F;
    if (type != 33 && type != 34) return true;
    if (type == 33) return KeepParameterSet(Nal, Size, 2, ParseH265Sps, Sps);
    if (!KeepParameterSet(Nal, Size, 2, ParseH265Pps, Pps)) return false;
    Any = true;
    return true;
  }

  // The slice segments of one packet's picture: its kind of unit, parameter set, temporal layer
  // and the low part of its order count, whether every segment is intra, and whether its units
  // are whole and make one picture.
  struct TSlices {
    bool Any = false;
    bool Whole = true;
    bool Intra = true;
    bool EndOfSequence = false;
    int Type = -1, Pps = -1, TemporalId = 0;
    int64_t LastAddress = -1;
    bool LsbKnown = false;
    uint32_t Lsb = 0;
    TH265Names Names;  // the pictures the first segment's short-term set names (none for an IDR picture)
    // The packet's first slice segment has a header its decoder refuses for what it reads (see
    // ReadH265SliceRefs; a kind of slice past I, P and B, a random-access point's slice not
    // intra), and no later segment starts a picture: its decoder starts no picture for the
    // packet, and passes over the segments after it.
    bool Refused = false, Restarts = false;
  };
  static constexpr size_t kSliceBytes = 128;  // the bytes of a slice segment's unit read
  void ReadSegment(const uint8_t* Nal, size_t Size, int Type, TSlices& P) const {
    const std::vector<uint8_t> payload = NalPayload(Nal + 2, Size - 2, kSliceBytes);
    TBits b{payload.data(), payload.size()};
    const bool first = b.Get(1) != 0;
    if (Type >= 16) b.Get(1);  // no output of prior pictures
    const uint32_t ppsId = ReadUe(b);
    const TH265Pps* pps = ppsId < Pps.size() ? Pps[ppsId].get() : nullptr;
    const TH265Sps* sps = pps ? Sps[static_cast<size_t>(pps->Sps)].get() : nullptr;
    if (!sps) {
      P.Whole = false;
      return;
    }
    bool dependent = false;
    int64_t address = 0;
    if (!first) {
      if (pps->DependentSlices) dependent = b.Get(1) != 0;
      address = b.Get(sps->AddressBits);
    }
    const bool firstSegment = !P.Any;
    P.Restarts = P.Restarts || (P.Any && first);
    if (!P.Any) {
      P.Type = Type;
      P.Pps = static_cast<int>(ppsId);
      P.Whole = P.Whole && first;
    } else if (first || Type != P.Type || static_cast<int>(ppsId) != P.Pps || address <= P.LastAddress) {
      P.Whole = false;
    }
    P.Whole = P.Whole && address < sps->Ctbs;
    P.LastAddress = address;
    P.Any = true;
    if (!dependent) {
      b.Get(pps->ExtraBits);
      const uint32_t kind = ReadUe(b);  // 0 B, 1 P, 2 I
      P.Whole = P.Whole && kind <= 2;
      // A kind past I, P and B, or a random-access point's slice that is not intra: refused.
      if (firstSegment && first && !b.Failed && (kind > 2 || (Type >= 16 && Type <= 21 && kind != 2))) P.Refused = true;
      P.Intra = P.Intra && kind == 2;
      if (pps->OutputFlag) b.Get(1);
      if (sps->SeparatePlanes) b.Get(2);
      if (Type != 19 && Type != 20) {
        const uint32_t lsb = b.Get(sps->PocBits);
        P.Whole = P.Whole && (!P.LsbKnown || lsb == P.Lsb);
        P.Lsb = lsb;
        P.LsbKnown = true;
      }
      // The reference pictures it names and the lists made of them: a slice its decoder refuses
      // for them shows nothing, however well the rest reads. (Only the first bytes of the unit
      // were taken: a header that runs past them reads as far as they go.)
      if (P.Whole && !b.Failed && kind <= 2 && sps->Refs && pps->Refs) {
        TBits rest = b;
        const bool cut = payload.size() >= kSliceBytes;
        const bool idr = Type == 19 || Type == 20;
        const bool firstSet = first && !P.Names.Read;
        bool refused = false;
        if (!ReadH265SliceRefs(rest, *sps, *pps, idr, kind, refused, firstSet ? &P.Names : nullptr) && !(rest.Failed && cut)) P.Whole = false;
        if (refused && firstSegment && first) P.Refused = true;
        P.Names.Read = P.Names.Read || (idr && firstSet);
      }
    }
    P.Whole = P.Whole && !b.Failed;
  }

  // Follows what its decoder holds as it takes picture P of order count Poc (Anew: one that starts
  // the stream anew; RandomAccess: a random-access point). False where the decoder meets what the
  // headers alone do not show: the picture's set names a picture it does not hold (lost to
  // damage, or the set damaged to name another; not one before the point that started the stream
  // anew, which a set may name as gone), which it makes up without a word and keeps while the
  // sets name it; names such a made-up picture; or the picture's order count is that of one it
  // holds, which it refuses as met twice. Not followed where the sequence names long-term
  // pictures, nor from a picture whose headers did not read whole up to the next random-access
  // point (whose set is then taken for what the decoder holds).
  bool KeepPictures(const TSlices& P, const TH265Sps& Sps, int64_t Poc, bool Anew, bool RandomAccess) {
    if (Anew) {
      Kept.assign(1, TKept{Poc, false});
      Recent.assign(1, Poc);
      RecentNext = 1;
      Waiting.assign(1, Poc);
      AnewPoc = Poc;
      KeptKnown = P.Names.Read && !Sps.LongTerm;
      return true;
    }
    if (!P.Names.Read || Sps.LongTerm) {
      KeptKnown = false;
      Wait(Poc);
      return true;
    }
    const bool known = KeptKnown;
    KeptKnown = known || RandomAccess;
    const auto kept = [this](int64_t Of) { return std::find_if(Kept.begin(), Kept.end(), [Of](const TKept& K) { return K.Poc == Of; }); };
    const auto held = [&](int64_t Of) {
      return kept(Of) != Kept.end() || std::find(Recent.begin(), Recent.end(), Of) != Recent.end() ||
             std::find(Waiting.begin(), Waiting.end(), Of) != Waiting.end();
    };
    std::vector<TKept>& named = Named;
    named.clear();
    bool whole = true;
    const auto name = [&](int32_t Distance) {
      const int64_t poc = Poc + Distance;
      const auto k = kept(poc);
      const bool madeUp = known && poc >= AnewPoc && (k != Kept.end() ? k->MadeUp : !held(poc));
      whole = whole && !madeUp;
      named.push_back({poc, madeUp});
    };
    for (int i = 0; i < P.Names.Count; ++i) name(P.Names.Distance[i]);
    if (known && held(Poc)) return false;  // refused: what it holds stays
    named.push_back({Poc, false});
    Kept.swap(named);
    if (Recent.size() < kDecoderPictures) Recent.push_back(Poc);
    else Recent[RecentNext] = Poc;
    RecentNext = (RecentNext + 1) % kDecoderPictures;
    Wait(Poc);
    return whole;
  }
};

TH265Headers::TH265Headers() : FState(std::make_unique<TState>()) {}
TH265Headers::~TH265Headers() = default;

bool TH265Headers::Any() const { return FState->Any; }

void TH265Headers::NoteExtra(const uint8_t* Data, size_t Size) {
  TState& s = *FState;
  if (Size >= 23 && Data[0] == 1) {  // a configuration record: its arrays of parameter sets
    size_t at = 23;
    for (int list = 0, lists = Data[22]; list < lists; ++list) {
      if (Size - at < 3) return;
      const size_t count = (size_t(Data[at + 1]) << 8) | Data[at + 2];
      at += 3;
      if (!NoteRecordUnits(Data, Size, at, count, [&s](const uint8_t* Unit, size_t Length) { s.Note(Unit, Length); })) return;
    }
    return;
  }
  for (const auto& [unit, size] : SplitUnits(Data, Size, 0).Units) s.Note(unit, size);
}

TH264Picture TH265Headers::Read(const uint8_t* Data, size_t Size, int LengthSize) {
  TState& st = *FState;
  TH264Picture pic;
  const TNalUnits units = SplitUnits(Data, Size, LengthSize);
  // A packet its decoder refuses whole: none of its units reach the decoder, which holds what it
  // held before it.
  pic.Refused = pic.NoPicture = units.Refused;
  if (pic.Refused) return pic;
  TState::TSlices p;
  p.Whole = !units.Broken;
  bool slices = false;  // a slice segment unit its decoder decodes met
  std::string sets;
  for (const auto& [unit, size] : units.Units) {
    if (!p.Any && size >= 2 && (((unit[0] >> 1) & 0x3F) - 32u <= 2u || (((unit[0] & 1) << 5) | (unit[1] >> 3)) != 0)) {
      sets.append(reinterpret_cast<const char*>(&size), sizeof size);
      sets.append(reinterpret_cast<const char*>(unit), size);
    }
    const int temporalPlus = size >= 2 ? unit[1] & 7 : 0;
    if (size < 3 || (unit[0] & 0x80) != 0 || temporalPlus == 0) {
      p.Whole = false;
      continue;
    }
    if ((((unit[0] & 1) << 5) | (unit[1] >> 3)) != 0) continue;  // a layer above the first: not decoded
    const int type = (unit[0] >> 1) & 0x3F;
    if (type < 32) {
      if ((type >= 10 && type <= 15) || type >= 22) {  // reserved kinds
        p.Whole = false;
        continue;
      }
      if (!p.Any) p.TemporalId = temporalPlus - 1;
      slices = true;
      st.ReadSegment(unit, size, type, p);
    } else if (type == 36) {
      p.EndOfSequence = true;
    } else if (type >= 32 && type <= 35) {  // parameter sets and delimiters start the next picture
      p.Whole = p.Whole && !p.Any && st.Note(unit, size);
    } else if (type == 39) {
      p.Whole = p.Whole && !p.Any;
    }
  }
  if (!sets.empty()) {
    pic.NewParameters = !st.LastSets.empty() && sets != st.LastSets;
    st.LastSets = std::move(sets);
  }
  if (!p.Any) {  // no picture
    st.Anew = st.Anew || p.EndOfSequence;
    pic.NoPicture = !slices;
    return pic;
  }
  // A picture its decoder refuses at its first slice segment's header shows nothing, whatever its
  // container says. (A key packet's picture parameter set damaged to say four extra slice header
  // bits made its own slice read as a kind past I, P and B, and two pictures after it name a set of
  // the sequence, which has none: a long transport stream counted them at opening, 60 frames where
  // ffmpeg shows 57.)
  pic.NoPicture = p.Refused && !p.Restarts;
  const int type = p.Type;
  const bool randomAccess = type >= 16 && type <= 21;
  pic.RandomAccess = randomAccess;
  pic.Idr = type >= 16 && type <= 20;
  pic.Intra = p.Intra;
  pic.Reference = !(type <= 14 && type % 2 == 0);
  pic.Whole = p.Whole && (!randomAccess || p.Intra);
  if (!pic.Whole) {
    st.KeptKnown = false;  // what its decoder made of it is not known
    return pic;
  }
  const TH265Sps& sps = *st.Sps[static_cast<size_t>(st.Pps[static_cast<size_t>(p.Pps)]->Sps)];
  // A random-access point after which the decoder forgets every picture before (and shows them
  // first): IDR and BLA pictures, and a CRA picture that starts the stream.
  const bool anew = pic.Idr || (randomAccess && st.Anew);
  int64_t poc = 0;
  if (type != 19 && type != 20) {
    const int64_t maxLsb = int64_t(1) << sps.PocBits;
    const int64_t lsb = p.Lsb;
    int64_t msb = 0;
    if (!anew) {
      const int64_t prevLsb = st.PrevPoc & (maxLsb - 1);
      msb = st.PrevPoc - prevLsb;
      if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) msb += maxLsb;
      else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) msb -= maxLsb;
    }
    poc = msb + lsb;
  }
  if (anew || st.Period < 0) ++st.Period;
  if (randomAccess) st.SkipLeading = anew;
  pic.Skipped = (type == 8 || type == 9) && st.SkipLeading;
  pic.Rasl = type == 8 ? 'N' : type == 9 ? 'R' : 0;
  pic.RaslFloor = randomAccess && type != 19 && type != 20;
  // The pictures the next one counts from: of the lowest temporal layer, neither leading nor a
  // sub-layer's picture no other refers to.
  if (p.TemporalId == 0 && pic.Reference && !(type >= 6 && type <= 9)) st.PrevPoc = poc;
  st.Anew = p.EndOfSequence;
  pic.MissingReference = !pic.Skipped && !st.KeepPictures(p, sps, poc, anew, randomAccess);
  pic.Ordered = true;
  pic.Period = st.Period;
  pic.Poc = poc;
  return pic;
}

}  // namespace iemedia
