// The headers of MPEG-1 and MPEG-2 video the media graph reads while indexing a clip: each packet's
// sequence header, group of pictures' header and picture header, and whether the packet's start
// codes and header fields are as its decoder takes them. Internal to the media graph (its reader
// and index).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace iemedia {

// What the headers of one MPEG-1 or MPEG-2 packet say of its picture (see TMpeg2Headers::Read).
struct TMpeg2Picture {
  // The packet holds one frame picture and its headers read whole: its start codes come in their
  // order (a sequence header with its extensions, a group of pictures' header, the picture header
  // with its extensions, user data between them, then the slices, rising down the picture, and at
  // most the end of the sequence), every field of them within the values its decoder takes, and
  // slices cover every row of macroblocks of the picture (MPEG-2; MPEG-1's slices may run over
  // rows: only their order and places are looked at).
  bool Whole = false;
  // Its kind by its picture header ('I', 'P', 'B'; 'D' for an MPEG-1 picture of DC coefficients
  // only), 0 where the packet has none or its header does not read.
  char Kind = 0;
  // A field picture (MPEG-2): one field of a frame, whose two fields may lie in one packet or two.
  bool Field = false;
  // A sequence header comes before the picture in the packet: a decoder started there takes the
  // stream's sizes and quantiser matrices from it.
  bool Sequence = false;
  // That sequence header, with its extensions, is not byte for byte the stream's first one, or
  // not the one before it: a decoder that meets another picture size there starts afresh and lets
  // go of the picture it held back, so the frames around it are not those its places give.
  bool NewSequence = false;
  // The header of a group of pictures before it, and what that says: its pictures refer to none
  // of the group before (closed), or they should but that group was cut away (broken link).
  bool Group = false;
  bool Closed = false;
  bool BrokenLink = false;
  int TemporalReference = -1;
  // A decoder started at this packet shows its pictures in other colours than a reading from the
  // first packet: a sequence display extension before it stated a colour description (primaries,
  // transfer, matrix), which its decoder keeps through every header after it that states none,
  // and neither this packet's headers nor the extra data's state the same.
  bool ColourFromBefore = false;
};

// The headers of an MPEG-1 or MPEG-2 video stream read packet by packet, in decode order: the
// sequence header in force (the picture's size in macroblocks, which the slices are checked
// against) and whether every sequence header met was the first one.
class TMpeg2Headers {
public:
  TMpeg2Headers();
  ~TMpeg2Headers();
  TMpeg2Headers(const TMpeg2Headers&) = delete;
  TMpeg2Headers& operator=(const TMpeg2Headers&) = delete;
  // Takes the sequence header of a stream's extra data (Matroska and MP4 keep one there).
  void NoteExtra(const uint8_t* Data, size_t Size);
  // Reads the headers of the next packet.
  TMpeg2Picture Read(const uint8_t* Data, size_t Size);
  // A sequence header has been met (in the extra data or a packet).
  bool Any() const;
  // Every sequence header met was byte for byte the first one, with its extensions, and no
  // picture loaded quantiser matrices of its own: a decoder keeps what such headers set until the
  // next one, so it decodes an I-picture the same whatever sequence header it read last.
  bool Steady() const;
  // A packet stated a colour description other than the extra data's: its decoder keeps it
  // through a flush, as through the headers after it.
  bool OtherColours() const;

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// Whether the bytes of a packet from At on begin a picture's headers: a sequence header, a group
// of pictures' header or a picture header.
bool Mpeg2StartsAt(const uint8_t* Data, size_t Size, size_t At);

// The key frames and leading pictures of a clip by its packets' pictures (in decode order), its
// sequence headers Steady or not (see TMpeg2Headers::Steady). Per packet, Keys: 1 for an I-picture a
// decoder can start at (a sequence header before it in its packet, or every sequence header of the
// clip alike), 0 for another picture, -1 where its header did not read. LeadingB: a B-picture that
// follows an I-picture in decode order, before the next reference picture, in an open group of
// pictures: it refers to the picture before that I-picture, so a decoder started there passes
// over it (ffmpeg's drops it, and shows nothing for it).
void Mpeg2Keys(const std::vector<TMpeg2Picture>& Pictures, bool Steady, std::vector<signed char>& Keys, std::vector<char>& LeadingB);

// The group of pictures of each picture (by decode index, counted from 1 at the first group's
// header) into Groups, and into Suspects the pictures that read whole but whose temporal
// references do not place them where their decoder shows them: it shows a B-picture as it decodes
// it and a reference picture as it decodes the next one, whatever their headers say, so within a
// group of pictures a reference picture's temporal reference rises over the reference's before
// it, a B-picture's lies between those of the references around it, and the B-pictures' between
// the same two references rise. Damage breaks that where it changed a picture's kind or temporal
// reference and the header still reads (a B-picture read as an I-picture), or where a group's
// header was lost with the packet header before it. A temporal reference that falls back to or
// below the one shown before it (a reference picture's, or a B-picture's after another) starts a
// group, as a lost header would: the pictures after it count from it, not among the group before,
// whose places they would share or come before. Into PlacedB, where given, 1 for each packet
// that does not read whole but whose first picture header read as a B-picture's whose temporal
// reference lies between its references' (the one after it in showing order met): its decoder
// shows it as it decodes it, where that header places it, whatever its slices' damage.
void Mpeg2Order(const std::vector<TMpeg2Picture>& Pictures, std::vector<int64_t>& Groups, std::vector<int64_t>& Suspects,
                std::vector<char>* PlacedB = nullptr);

}  // namespace iemedia
