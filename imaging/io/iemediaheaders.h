// The headers of the compressed pictures the media graph reads while indexing a clip: MPEG-4
// part 2 layer and picture headers (kinds and times of pictures), H.264 NAL units and parameter
// sets. Internal to the media graph (its reader and index).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace iemedia {

// Bits of an MPEG-4 part 2 header, first bit the highest of the first byte; reading past the end
// gives zeros and sets Failed.
struct TBits {
  const uint8_t* Data;
  size_t Size, At = 0;  // At in bits
  bool Failed = false;
  uint32_t Get(int N) {
    uint32_t v = 0;
    for (int i = 0; i < N; ++i, ++At) {
      if (At >= Size * 8) {
        Failed = true;
        return 0;
      }
      v = (v << 1) | ((Data[At >> 3] >> (7 - (At & 7))) & 1u);
    }
    return v;
  }
};

// What the headers of an MPEG-4 part 2 video object layer say about the times of its pictures:
// the resolution of the time increments (ticks per second) and the length in bits of an increment
// (enough for the resolution less one); -1 and 0 until a layer header is met.
struct TMpeg4Times {
  int TimeBits = -1;
  int64_t Resolution = 0;
  // A picture whose marker is not where the increment's length puts it has its decoder find
  // another length from the picture's bits (see Mpeg4Picture), and where 2 to that length is more
  // ticks a second than it counts, count that many from then on (that picture's times too), up
  // to the next layer header: LayerBits is the layer's own length, Clock the ticks a second its
  // decoder counts. A decoder started at a later key frame without a layer header of its own
  // holds the layer's.
  int LayerBits = -1;
  int64_t Clock = 0;
  // The whole seconds its decoder counts the pictures from: a group of pictures' time code, and
  // the seconds each reference picture adds (a decoder started afresh counts from 0).
  int64_t Seconds = 0;
  // The rest of the layer header that says how a picture header goes on (Layout false when it
  // was not read: a shape other than a rectangle, or a header cut short).
  bool Layout = false;
  bool Interlaced = false;
  uint32_t Sprites = 0;  // 0 none, 1 static, 2 global motion compensation
  int QuantBits = 5;
  bool operator==(const TMpeg4Times&) const = default;
};

// Reads the time resolution of a video object layer header (the bytes after its start code) into
// Times; nothing when the header does not say.
void ReadVolTimes(const uint8_t* Data, size_t Size, TMpeg4Times& Times);

// The time fields of a picture header: whole seconds since the last reference picture's second
// (the modulo time base) and the increment within the second, in ticks of the layer's resolution.
// Clean is false when the header is not as the layer header says (markers out of place, or no
// layer header met): then the times tell nothing.
struct TMpeg4Vop {
  char Kind = 0;
  char Type = 0;  // the coded kind ('I', 'P', 'B', 'S'), also of a picture that is not coded
  int64_t Resolution = 0;  // the layer's, at this picture
  // The decoder reading the stream from its first packet comes to the picture with a length of
  // time increment or ticks a second other than its layer header's (see TMpeg4Times::Clock): a
  // decoder started here, which holds the layer header's, may count the times of the pictures
  // after it otherwise, and show a B-picture the first passes over, or pass over one it shows.
  bool ClockFromBefore = false;
  // No group of pictures' header comes before the picture in its packet, and the reading from the
  // first packet counts whole seconds there, where a decoder started at it counts from 0 (a
  // P-picture's kind damaged into an I-picture's, in a stream whose encoder writes such a header
  // before each I-picture): the two count its time and the pictures' after it whole seconds
  // apart up to the next such header, which puts them back in step, and the B-pictures that come
  // after the picture of that header may be passed over by one and shown by the other.
  bool SecondsFromBefore = false;
  int Seconds = 0;
  int64_t Increment = 0;
  bool Clean = false;
  // The header names a quantiser or motion vector range of zero, which its decoder refuses: the
  // picture is not shown.
  bool Refused = false;
  // A start code out of place: one that is no header before the picture's, or any after it
  // (the data of a picture holds none; damage makes them, and its decoder then reads a header
  // there, of another layer or picture, or keeps what follows for the packet after).
  bool Stray = false;
  // A second picture follows the first in the packet (a packed stream's B-picture). Not known
  // where Stray is set: the reading stops at the stray start code.
  bool Second = false;
  // Bytes without a start code among them: the data of every packet starts with one, so damage
  // took it (a packed stream's placeholder whose start code the damage changed, say).
  bool NoCode = false;
  // User data before the picture (an encoder's name and its flags: a packed stream's says so).
  bool UserData = false;
  // The encoder that user data names: ffmpeg's ("Lavc" and its version of three numbers: its
  // major one), 0 another its decoder takes workarounds from ("DivX", "XviD", ffmpeg's older
  // names, "FFmpeg ..." and "ffmpeg"), -1 none: no user data, or user data whose name its decoder
  // does not take (another encoder's flags, or a name the damage changed: "Lavc" made "Kavc", a
  // version that is not three numbers), which changes nothing in the decoder.
  int Lavc = -1;
  // The time code of a group of pictures' header before the picture, in seconds (-1 none): its
  // decoder counts the whole seconds of the pictures after it from there.
  int64_t Group = -1;
  // Fingerprints of the layer header before the picture and of the sequence and object headers,
  // their bytes as stored (0: none). An encoder repeats the same ones before each key picture;
  // others are headers the damage changed (a picture size, a delay or colours its decoder takes
  // from there) or a join.
  uint64_t Layer = 0, Object = 0;
  // The profile and level a sequence header before the picture names (-1 none): its decoder
  // keeps to a studio profile (0xE1 to 0xE8) once it has met one, and refuses the other profiles'
  // layer headers from then on.
  int Profile = -1;
};

// Whether Profile (a sequence header's profile and level) is one of the studio profiles.
inline bool Mpeg4Studio(int Profile) { return Profile >= 0xE1 && Profile <= 0xE8; }

// The first picture of an MPEG-4 part 2 packet: its kind 'I', 'P', 'B', 'S' (sprite), 'N' for a
// picture that is not coded (its decoder shows nothing for it), 0 when the packet has none; and
// its times. The headers of a video object layer met on the way set Times, which says the length
// of the time increment that comes before the coded flag (until one is met the picture counts as
// coded).
TMpeg4Vop Mpeg4Picture(const uint8_t* Data, size_t Size, TMpeg4Times& Times);

// The first start code (00 00 01) in Data at or after From: the place of its first zero, Size
// where none.
size_t FindStartCode(const uint8_t* Data, size_t Size, size_t From);

// Whether the first start code of an MPEG-4 part 2 packet begins a visual object sequence: the
// first picture of a clip, as an encoder starts one (and as clips joined one after another show
// where each starts).
bool Mpeg4StartsSequence(const uint8_t* Data, size_t Size);

// Unsigned Exp-Golomb code of an H.264 header; past the end: Failed, and a large value.
uint32_t ReadUe(TBits& B);

// The first bytes of an H.264 NAL unit's payload with the emulation prevention bytes taken out.
std::vector<uint8_t> NalPayload(const uint8_t* Data, size_t Size, size_t Most);

// Signed Exp-Golomb code of an H.264 header.
int64_t ReadSe(TBits& B);

// What the headers of one H.264 or H.265 packet say of its picture (see TH264Headers::Read and
// TH265Headers::Read).
struct TH264Picture {
  // Every unit of the packet is whole and one its decoder takes, the packet holds one picture
  // (every slice of one frame: the first starts at the first macroblock, the others after it,
  // all naming the same parameter set, frame number and order count), each slice header reads
  // to its end within the ranges its decoder takes, and the frame number follows on from the
  // reference picture before.
  bool Whole = false;
  bool Idr = false;
  // Every slice is intra (I or SI): a decoder started at it gives it and the pictures shown after
  // it whole (an IDR picture, or an open group's key picture). A key frame that is not (a
  // recovery point of a clip refreshed a column at a time) leaves the decoder's pictures
  // depending on what it held before.
  bool Intra = false;
  bool Reference = false;  // its nal_ref_idc is not 0
  // A field picture (one field of a frame): the stream's pictures are not ordered by them here.
  bool Field = false;
  // Its place in the order the decoder shows pictures: the period (a new one at each IDR picture
  // and at a picture that resets the order count) and its picture order count in that period.
  // Known only for a whole picture.
  bool Ordered = false;
  int64_t Period = 0;
  int64_t Poc = 0;
  // H.265: a random-access point (an IDR, CRA or BLA picture), where a decoder may start; and a
  // leading picture its decoder passes over (a RASL picture after a random-access point that
  // starts the stream or is a BLA picture: it refers to pictures before that point).
  bool RandomAccess = false;
  bool Skipped = false;
  // H.265: a RASL picture, 'R' of a kind other pictures refer to, 'N' of one none refers to (0
  // another picture); and, of a CRA or BLA picture (a random-access point that is no IDR
  // picture), that a decoder started there passes over every RASL picture after it whose order
  // count is not above its own, until it decodes one of kind 'R' above it (see
  // TIEMediaGraph::PassesOver). An encoder gives the leading pictures of later points higher
  // counts; damage to one may not.
  char Rasl = 0;
  bool RaslFloor = false;
  // H.265 in the length-prefixed layout: a unit's length is zero or runs past the packet's end.
  // Its decoder refuses the packet whole before it takes any of its units (parameter sets too):
  // it shows nothing, whatever its container says, and the decoder holds what it held before.
  bool Refused = false;
  // H.265: the packet holds no slice segment its decoder decodes (none at all, or only units it
  // passes over: of a reserved kind, a forbidden bit set, a temporal layer of zero, a layer above
  // the first), or it is Refused, or its first slice segment's header is one its decoder refuses
  // (a kind past I, P and B, a random-access point not intra, a P or B slice that refers to no
  // picture: see TH265Headers::Read): it shows nothing, whatever its container says.
  bool NoPicture = false;
  // H.265: the parameter sets the packet carries before its picture (their units, byte for byte)
  // are not those the last packet that carried any had. A damaged one its decoder refuses, or
  // takes as another, makes it drop the sets it held or start a new sequence, which passes over
  // the leading pictures of this and the next random-access point without a word, however well
  // the headers read. H.264 alike (the extra data's sets before the first packet that carries
  // any), where the packet's sets are not the extra data's either (see OtherSets): a damaged set
  // its decoder refuses, or reads otherwise than the headers' reader, loses pictures after it
  // without a word.
  bool NewParameters = false;
  // H.265: the picture's reference pictures are not what its decoder holds (see
  // TH265Headers::Read): it makes up a picture its set names that is not there, or refuses a
  // picture of an order count it holds already, without a word, however well the headers read.
  bool MissingReference = false;
  // H.264: a decoder started at this packet shows its pictures with another colour range or
  // matrix than a reading from the first packet: a sequence parameter set before it stated them,
  // and the sets since (its own, the extra data's) do not, or state others. Its decoder keeps
  // the last stated through sets that state nothing, so a run from such a key frame gives
  // pictures that convert otherwise than ffmpeg's.
  bool ColourFromBefore = false;
  // H.264: the parameter sets its slices name (the picture parameter set and its sequence
  // parameter set) are not those a decoder started at this packet holds, the packet's own or
  // else the extra data's, byte for byte: they are sets of a packet before, which damage changed,
  // or a set of the packet itself was lost or renamed. A reading from the first packet decodes
  // the picture with them, a decoder started here otherwise, without a word. Or the packet
  // carries the extra data's sets where the last packet that carried any carried another, or one
  // that does not read: ffmpeg's decoder, having decoded pictures with a damaged picture
  // parameter set, decodes the luma of the IDR picture that takes the extra data's set of that id
  // again otherwise than a decoder started there (seed 280 of the damage table's AVI row: frames
  // 16 to 20 of a seek that began at that IDR picture were not ffmpeg's).
  bool SetsFromBefore = false;
  // H.264: the packet carries a parameter set that is not the extra data's of its id byte for
  // byte, or one the reader does not read (a stream whose sets change, or damage). Its decoder
  // takes it, and keeps it through a flush: a decoder flushed after it decodes a key frame before
  // it that takes the extra data's set with this one instead.
  bool OtherSets = false;
  // H.264: its order count is below that of the IDR picture before it (damage to it, as an
  // encoder shows no picture after an IDR picture before it): its decoder, having shown the IDR
  // picture already, shows nothing for it, or shows it out of the headers' order.
  bool BeforeItsIdr = false;
};

// The headers of an H.264 stream read packet by packet, in decode order: the parameter sets met so
// far (sequence and picture), and what the picture order count and frame number of the pictures
// before say of the next (the reference picture before, the frame number offsets).
class TH264Headers {
public:
  TH264Headers();
  ~TH264Headers();
  TH264Headers(const TH264Headers&) = delete;
  TH264Headers& operator=(const TH264Headers&) = delete;
  // Takes the parameter sets of a stream's extra data: a configuration record (MP4 and Matroska
  // keep them there) or units after start codes.
  void NoteExtra(const uint8_t* Data, size_t Size);
  // Reads the NAL units of the next packet: LengthSize bytes before each (MP4, Matroska), or 0
  // for units after start codes (transport streams, AVI, raw streams). A packet that is not whole
  // leaves what the pictures before said for the next one.
  TH264Picture Read(const uint8_t* Data, size_t Size, int LengthSize);
  // A picture parameter set has been met.
  bool Any() const;

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// The headers of an H.265 stream read packet by packet, in decode order: its sequence and picture
// parameter sets, and the order count of the picture before that the next one's counts from. A
// picture is Whole where every unit is whole and one its decoder takes, the packet holds one
// picture (its first slice segment starts it, the others follow at rising addresses, all of one
// kind and parameter set and, but for dependent segments, one order count), each independent
// segment's reference pictures, lists, weights and quantiser read as its decoder takes them (a P
// or B slice that refers to no picture, names a set or a list entry that is not there, or has a
// list longer than a decoder keeps is refused), and a random-access point is coded intra. Idr is set for the pictures after which the decoder forgets every one
// before (IDR and BLA pictures); the period of the order counts starts anew at each of them and at
// a CRA picture that starts the stream (as its decoder shows every picture before such a point
// first).
class TH265Headers {
public:
  TH265Headers();
  ~TH265Headers();
  TH265Headers(const TH265Headers&) = delete;
  TH265Headers& operator=(const TH265Headers&) = delete;
  // Takes the parameter sets of a stream's extra data: a configuration record (MP4 and Matroska)
  // or units after start codes.
  void NoteExtra(const uint8_t* Data, size_t Size);
  // Reads the NAL units of the next packet: LengthSize bytes before each, or 0 for start codes.
  TH264Picture Read(const uint8_t* Data, size_t Size, int LengthSize);
  // A picture parameter set has been met.
  bool Any() const;

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// Whether a packet of length-prefixed NAL units (H.265 as MP4 and Matroska store it, LengthSize
// bytes before each unit) holds whole units: a damaged length runs past the packet's end, and a
// unit whose forbidden bit is set is not one.
bool NalUnitsWhole(const uint8_t* Data, size_t Size, int LengthSize);

// Adds to Suspects the MPEG-4 part 2 pictures (by decode index) whose times do not follow on as
// its decoder counts them: a reference picture not later than the one before (a join of two
// clips, a damaged header), a B-picture not between its two references (the decoder passes over
// it: a reference picture went missing), and a header that does not read as its layer says. The
// whole seconds count from a group of pictures' time code where one comes, as the decoder counts
// them (ffmpeg's encoder writes one before every I-picture). And the packets from headers that are
// not the ones met before them on, up to the next ones (see TMpeg4Vop::Layer); the first ones
// against Layer and Object (the fingerprints of those the container keeps apart, 0 none). And
// every packet from a sequence header of a studio profile after one of another (Profile: the
// profile of the container's, -1 none) to the clip's end (see TMpeg4Vop::Profile).
void Mpeg4TimeSuspects(const std::vector<TMpeg4Vop>& Vops, std::vector<int64_t>& Suspects, uint64_t Layer = 0, uint64_t Object = 0,
                       int Profile = -1);

}  // namespace iemedia
