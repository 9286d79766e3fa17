// The headers of MPEG-1 and MPEG-2 video, as the media graph reads them: see iemediampeg2.h.
#include "imaging/io/iemediampeg2.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/io/iemediaheaders.h"

namespace iemedia {

namespace {

// Start codes of MPEG-1 and MPEG-2 video (the byte after 00 00 01).
constexpr uint8_t kMpeg2Picture = 0x00, kMpeg2SliceLast = 0xAF, kMpeg2UserData = 0xB2, kMpeg2Sequence = 0xB3,
                  kMpeg2Extension = 0xB5, kMpeg2SequenceEnd = 0xB7, kMpeg2Group = 0xB8;

// Where a packet's reading stands: what the start codes met so far let come next.
enum TMpeg2Stage { kMpeg2AtStart, kMpeg2InSequence, kMpeg2InGroup, kMpeg2InPicture, kMpeg2InSlices, kMpeg2AtEnd };

// Reads a quantiser matrix that its header says is loaded: false where a value is 0, which its
// decoder refuses.
bool Mpeg2Matrix(TBits& B) {
  if (B.Get(1) == 0) return true;
  bool ok = true;
  for (int i = 0; i < 64; ++i) ok = B.Get(8) != 0 && ok;
  return ok;
}

// A motion vector range (f_code) its decoder takes for a direction a picture predicts from.
bool Mpeg2Range(uint32_t Code) { return Code >= 1 && Code <= 9; }

}  // namespace

struct TMpeg2Headers::TState {
  bool Any = false;       // a sequence header met
  bool Known = false;     // whether the stream is MPEG-2 is known (its first sequence header)
  bool Mpeg2 = false;     // sequence extensions follow its sequence headers
  bool Progressive = true;  // MPEG-2: its sequence extension says every frame is progressive
  int Width = 0, Height = 0;
  std::vector<uint8_t> First;  // the first sequence header's bytes, its extensions' after them
  std::vector<uint8_t> Last;   // the last one's
  bool Steady = true;
  // The colour description (primaries, transfer, matrix; empty where none was stated) a decoder
  // holds: the extra data's, and a reading's from the first packet after the packets read.
  std::vector<uint32_t> ExtraColour, Colour;
  bool OtherColours = false;

  // The rows of macroblocks of a frame picture as its decoder counts them.
  int Rows() const { return Mpeg2 && !Progressive ? 2 * ((Height + 31) / 32) : (Height + 15) / 16; }
};

TMpeg2Headers::TMpeg2Headers() : FState(std::make_unique<TState>()) {}
TMpeg2Headers::~TMpeg2Headers() = default;

bool TMpeg2Headers::Any() const { return FState->Any; }
bool TMpeg2Headers::Steady() const { return FState->Steady; }
bool TMpeg2Headers::OtherColours() const { return FState->OtherColours; }

void TMpeg2Headers::NoteExtra(const uint8_t* Data, size_t Size) {
  Read(Data, Size);
  FState->ExtraColour = FState->Colour;
}

TMpeg2Picture TMpeg2Headers::Read(const uint8_t* Data, size_t Size) {
  TState& s = *FState;
  TMpeg2Picture picture;
  bool ok = true;
  TMpeg2Stage stage = kMpeg2AtStart;
  int pictures = 0;
  bool codingExtension = false, sequenceExtension = false, frame = true;
  int structure = 3;
  int lastRow = 0;
  std::vector<char> rows;
  std::vector<uint8_t> sequence;  // this packet's sequence header and its extensions
  // The sequence header read in this packet is done with: the stream's first, or like it.
  const auto endSequence = [&] {
    if (stage != kMpeg2InSequence) return;
    if (s.Mpeg2 && !sequenceExtension) ok = false;  // an MPEG-2 sequence header needs its extension
    if (s.First.empty()) s.First = sequence;
    else if (sequence != s.First) s.Steady = false, picture.NewSequence = true;
    if (!s.Last.empty() && sequence != s.Last) picture.NewSequence = true;  // back to the first one, too
    s.Last = sequence;
  };
  // The colour descriptions its sequence display extensions state, wherever they lie: its decoder
  // takes each it meets, whole headers around it or not (a sequence extension damaged into one).
  std::vector<uint32_t> own = s.ExtraColour;
  for (size_t at = FindStartCode(Data, Size, 0); at + 4 < Size; at = FindStartCode(Data, Size, at + 4)) {
    if (Data[at + 3] != kMpeg2Extension || (Data[at + 4] >> 4) != 2) continue;
    TBits display{Data + at + 4, Size - at - 4};
    display.Get(4 + 3);  // its id, the video format
    if (display.Get(1) == 0) continue;
    std::vector<uint32_t> colour(3);
    for (uint32_t& c : colour) c = display.Get(8);
    if (display.Failed) continue;
    own = s.Colour = colour;
    s.OtherColours = s.OtherColours || colour != s.ExtraColour;
  }
  picture.ColourFromBefore = own != s.Colour;
  size_t k = FindStartCode(Data, Size, 0);
  for (size_t i = 0; i < k; ++i) ok = ok && Data[i] == 0;  // only zeros may come before the first
  while (k < Size && ok) {
    if (k + 3 >= Size) {  // a start code cut short
      ok = false;
      break;
    }
    const uint8_t code = Data[k + 3];
    const size_t next = FindStartCode(Data, Size, k + 4);
    const uint8_t* payload = Data + k + 4;
    const size_t length = next - (k + 4);
    TBits b{payload, length};
    if (code != kMpeg2Extension) endSequence();
    if (code == kMpeg2Sequence) {
      if (stage != kMpeg2AtStart) ok = false;
      const uint32_t width = b.Get(12), height = b.Get(12), aspect = b.Get(4), rate = b.Get(4);
      b.Get(18);  // bit rate
      const uint32_t marker = b.Get(1);
      b.Get(10), b.Get(1);  // buffer size, constrained parameters
      const bool matrices = Mpeg2Matrix(b) && Mpeg2Matrix(b);
      ok = ok && !b.Failed && matrices && width > 0 && height > 0 && aspect != 0 && aspect != 15 && rate != 0 && rate <= 13 &&
           marker == 1;
      if (!ok) break;
      s.Width = static_cast<int>(width);
      s.Height = static_cast<int>(height);
      // A sequence extension right after the stream's first sequence header makes it MPEG-2.
      const bool extended = next + 4 < Size && Data[next + 3] == kMpeg2Extension && (Data[next + 4] >> 4) == 1;
      if (!s.Known) {
        s.Known = true;
        s.Mpeg2 = extended;
      }
      if (!s.Mpeg2) s.Progressive = true;
      s.Any = true;
      picture.Sequence = true;
      sequence.assign(payload, payload + length);
      while (!sequence.empty() && sequence.back() == 0) sequence.pop_back();  // stuffing
      sequenceExtension = false;
      stage = kMpeg2InSequence;
    } else if (code == kMpeg2Extension) {
      const uint32_t id = b.Get(4);
      if (stage == kMpeg2InSequence) {
        if (id == 1) {  // the sequence extension
          if (sequenceExtension || !s.Mpeg2) {
            ok = false;
            break;
          }
          b.Get(8);  // profile and level
          const uint32_t progressive = b.Get(1), chroma = b.Get(2), widthHigh = b.Get(2), heightHigh = b.Get(2);
          b.Get(12);
          const uint32_t marker = b.Get(1);
          ok = !b.Failed && chroma != 0 && marker == 1;
          s.Progressive = progressive == 1;
          s.Width |= static_cast<int>(widthHigh << 12);
          s.Height |= static_cast<int>(heightHigh << 12);
          sequenceExtension = true;
        } else if (id != 2) {  // but the display extension: scalable layers and others not decoded here
          ok = false;
        }
        if (!sequenceExtension) ok = false;  // the sequence extension comes first
        const size_t at = sequence.size();
        sequence.insert(sequence.end(), payload, payload + length);
        while (sequence.size() > at && sequence.back() == 0) sequence.pop_back();
      } else if (stage == kMpeg2InPicture && s.Mpeg2) {
        if (id == 8) {  // the picture coding extension
          if (codingExtension) {
            ok = false;
            break;
          }
          uint32_t range[2][2];
          for (auto& direction : range)
            for (uint32_t& r : direction) r = b.Get(4);
          b.Get(2);  // the intra DC precision
          structure = static_cast<int>(b.Get(2));
          b.Get(2);  // top field first, frame prediction and frame DCT
          const uint32_t concealment = b.Get(1);
          const bool forward = picture.Kind == 'P' || picture.Kind == 'B' || concealment == 1;
          const bool backward = picture.Kind == 'B';
          ok = !b.Failed && structure != 0 && (!forward || (Mpeg2Range(range[0][0]) && Mpeg2Range(range[0][1]))) &&
               (!backward || (Mpeg2Range(range[1][0]) && Mpeg2Range(range[1][1])));
          codingExtension = true;
        } else if (id == 3) {
          // Quantiser matrices of a picture's own: its decoder keeps them for the pictures after.
          s.Steady = false;
        } else if (id != 4 && id != 7) {  // but copyright and picture display extensions
          ok = false;
        }
        if (id != 8 && !codingExtension) ok = false;  // the picture coding extension comes first
      } else {
        ok = false;
      }
    } else if (code == kMpeg2Group) {
      if (stage != kMpeg2AtStart && stage != kMpeg2InSequence) ok = false;
      b.Get(1);  // drop frame
      const uint32_t hours = b.Get(5), minutes = b.Get(6), marker = b.Get(1), seconds = b.Get(6), frames = b.Get(6);
      picture.Closed = b.Get(1) == 1;
      picture.BrokenLink = b.Get(1) == 1;
      picture.Group = true;
      ok = ok && !b.Failed && hours < 24 && minutes < 60 && marker == 1 && seconds < 60 && frames < 60;
      stage = kMpeg2InGroup;
    } else if (code == kMpeg2Picture) {
      // A second picture only as the second field of a frame whose first field came.
      const bool second = stage == kMpeg2InSlices && pictures == 1 && structure != 3;
      if (!s.Any || (stage != kMpeg2AtStart && stage != kMpeg2InSequence && stage != kMpeg2InGroup && !second)) ok = false;
      const uint32_t reference = b.Get(10), type = b.Get(3);
      b.Get(16);  // buffer delay
      static const char kKinds[8] = {0, 'I', 'P', 'B', 'D', 0, 0, 0};
      const char kind = kKinds[type & 7];
      if (kind == 'P' || kind == 'B') {
        b.Get(1);
        if (!s.Mpeg2 && b.Get(3) == 0) ok = false;  // MPEG-1's forward range
      }
      if (kind == 'B') {
        b.Get(1);
        if (!s.Mpeg2 && b.Get(3) == 0) ok = false;  // its backward range
      }
      if (b.Failed || kind == 0) ok = false;
      if (pictures == 0) {
        picture.Kind = kind;
        picture.TemporalReference = static_cast<int>(reference);
      }
      ++pictures;
      codingExtension = false;
      lastRow = 0;
      stage = kMpeg2InPicture;
    } else if (code >= 0x01 && code <= kMpeg2SliceLast) {
      if (stage != kMpeg2InPicture && stage != kMpeg2InSlices) ok = false;
      if (s.Mpeg2 && !codingExtension) ok = false;
      if (rows.empty()) rows.assign(static_cast<size_t>(s.Rows()), 0);
      // Pictures more than 2800 lines high count their rows past 175 in the slice header: their
      // rows are not followed here.
      if (s.Height > 2800) b.Get(3);
      const int row = code;
      const uint32_t quantiser = b.Get(5);
      ok = ok && !b.Failed && quantiser != 0 && (s.Height > 2800 || (row <= s.Rows() && row >= lastRow));
      if (ok && s.Height <= 2800) rows[static_cast<size_t>(row - 1)] = 1;
      lastRow = row;
      stage = kMpeg2InSlices;
    } else if (code == kMpeg2UserData) {
      if (stage == kMpeg2InSlices || stage == kMpeg2AtEnd) ok = false;
    } else if (code == kMpeg2SequenceEnd) {
      if (stage != kMpeg2InSlices) ok = false;
      stage = kMpeg2AtEnd;
    } else {
      ok = false;  // a start code of no header of a video stream
    }
    k = next;
  }
  if (ok) endSequence();
  frame = structure == 3;
  picture.Field = !frame;
  bool covered = !rows.empty();
  // MPEG-2's slices each lie within a row: every row has one. MPEG-1's may run over rows.
  if (s.Mpeg2 && s.Height <= 2800)
    for (const char r : rows) covered = covered && r != 0;
  picture.Whole = ok && pictures == 1 && frame && covered && (picture.Kind == 'I' || picture.Kind == 'P' || picture.Kind == 'B') &&
                  (stage == kMpeg2InSlices || stage == kMpeg2AtEnd) && (!s.Mpeg2 || codingExtension);
  return picture;
}

bool Mpeg2StartsAt(const uint8_t* Data, size_t Size, size_t At) {
  if (At > Size || Size - At < 4 || Data[At] != 0 || Data[At + 1] != 0 || Data[At + 2] != 1) return false;
  const uint8_t code = Data[At + 3];
  return code == kMpeg2Sequence || code == kMpeg2Group || code == kMpeg2Picture;
}

void Mpeg2Keys(const std::vector<TMpeg2Picture>& Pictures, bool Steady, std::vector<signed char>& Keys, std::vector<char>& LeadingB) {
  Keys.assign(Pictures.size(), -1);
  LeadingB.assign(Pictures.size(), 0);
  char reference = 0;   // the kind of the last picture before but B-pictures
  bool closed = false;  // the group of pictures of that picture is closed
  for (size_t d = 0; d < Pictures.size(); ++d) {
    const TMpeg2Picture& p = Pictures[d];
    if (p.Group) closed = p.Closed;
    if (p.Kind == 0) continue;  // its header did not read: the container's flag stands
    Keys[d] = p.Kind == 'I' && (p.Sequence || Steady) ? 1 : 0;
    LeadingB[d] = p.Kind == 'B' && reference == 'I' && !closed;
    if (p.Kind != 'B') reference = p.Kind;
  }
}

void Mpeg2Order(const std::vector<TMpeg2Picture>& Pictures, std::vector<int64_t>& Groups, std::vector<int64_t>& Suspects,
                std::vector<char>* PlacedB) {
  Groups.assign(Pictures.size(), 0);
  if (PlacedB) PlacedB->assign(Pictures.size(), 0);
  int64_t group = 0;
  // The last two reference pictures' temporal references in the group under way, and the last
  // B-picture's since the later of them: -1 where there is none (its header came after them).
  int last = -1, before = -1, lastB = -1;
  for (size_t d = 0; d < Pictures.size(); ++d) {
    const TMpeg2Picture& p = Pictures[d];
    if (p.Group) {
      ++group;
      last = before = lastB = -1;  // the temporal references count from 0 again
    }
    const int t = p.TemporalReference;
    const bool b = t >= 0 && p.Kind == 'B', reference = t >= 0 && p.Kind != 0 && p.Kind != 'B';
    // Its temporal reference falls back to or below the picture's it follows in its decoder's
    // order of showing (a reference picture's before it, a B-picture's since that one): a group
    // starts there, whose header was lost (or this picture's header is damaged).
    const bool falls = (reference && last >= 0 && t <= last) || (b && lastB >= 0 && t <= lastB);
    const bool outside = b && ((last >= 0 && t >= last) || (before >= 0 && t <= before));  // not between its references
    // A packet that does not read whole is suspect already; its first picture's header, where it
    // read, still says what the pictures after it are checked against (a B-picture's, where it
    // lies between its references: one damaged past them says nothing of the next).
    if (p.Whole && (falls || outside)) Suspects.push_back(static_cast<int64_t>(d));
    if (PlacedB && !p.Whole && b && !falls && !outside && last >= 0) (*PlacedB)[d] = 1;
    if (falls) {
      ++group;
      last = before = lastB = -1;
    }
    Groups[d] = group;
    if (b) {
      if (!outside || falls) lastB = t;
    } else if (reference) {
      before = last;
      last = t;
      lastB = -1;
    }
  }
}

}  // namespace iemedia
