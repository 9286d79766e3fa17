// The key frames of Cinepak and MS Video 1 streams as the media graph reads them while indexing
// (see iemediacinepak.h): every packet's structure read and its blocks' codes walked as the
// decoders walk them. A packet whose decoder would refuse it, or pass over damage without a word,
// is a suspect; one that writes every block of its picture from its own bytes (and, in Cinepak,
// from codebook entries it sets itself) is a key frame.
#include "imaging/io/iemediacinepak.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>

namespace {

using iemedia::TCinepakBooks;
using iemedia::TCinepakFrame;
using iemedia::TKeyHeaders;
using iemedia::TKeyPicture;
using iemedia::TMsVideo1Frame;

uint32_t CinepakBe16(const uint8_t* P) { return (uint32_t(P[0]) << 8) | P[1]; }
uint32_t CinepakBe24(const uint8_t* P) { return (uint32_t(P[0]) << 16) | (uint32_t(P[1]) << 8) | P[2]; }
uint32_t CinepakBe32(const uint8_t* P) { return (CinepakBe24(P) << 8) | P[3]; }

// The decoder keeps this many strips' codebooks, and decodes no more strips of a frame.
constexpr int kCinepakSlots = 32;

// The entries a codebook chunk of Id sets, as its decoder reads it: full updates (the lowest bit
// clear) set entries from the first, partial ones those whose bit is set in the 32-bit flags
// before each 32 entries; each entry six bytes (colour) or four (grey: the third bit of Id), up
// to 256 of them or until the chunk's data runs out (without a word).
void CinepakBook(uint8_t Id, const uint8_t* Data, size_t Size, std::bitset<256>& Set) {
  const size_t entry = (Id & 4) ? 4 : 6;
  const bool partial = (Id & 1) != 0;
  size_t at = 0;
  uint32_t flags = 0, mask = 0;
  for (size_t i = 0; i < 256; ++i) {
    if (partial && !(mask >>= 1)) {
      if (at + 4 > Size) return;
      flags = CinepakBe32(Data + at);
      at += 4;
      mask = 0x80000000u;
    }
    if (!partial || (flags & mask)) {
      if (at + entry > Size) return;
      Set.set(i);
      at += entry;
    }
  }
}

// Walks the block codes of a vectors' chunk of Id (0x30 intra, 0x31 inter, 0x32 whole-block
// codes only) over a strip's Blocks blocks as its decoder does: flags read 32 at a time where the
// chunk has them (inter: a block coded or kept; then coded: v1 or v4), one v1 index or four v4
// indices a coded block, each used entry added to UsedV1 and UsedV4, Kept counting the blocks
// kept. False where the codes run past the chunk (the decoder stops there without a word).
bool CinepakVectors(uint8_t Id, const uint8_t* Data, size_t Size, size_t Blocks, std::bitset<256>& UsedV1,
                    std::bitset<256>& UsedV4, size_t& Kept) {
  size_t at = 0;
  uint32_t flags = 0, mask = 0;
  for (size_t b = 0; b < Blocks; ++b) {
    if ((Id & 1) && !(mask >>= 1)) {
      if (at + 4 > Size) return false;
      flags = CinepakBe32(Data + at);
      at += 4;
      mask = 0x80000000u;
    }
    if ((Id & 1) && !(flags & mask)) {
      ++Kept;
      continue;
    }
    if (!(Id & 2) && !(mask >>= 1)) {
      if (at + 4 > Size) return false;
      flags = CinepakBe32(Data + at);
      at += 4;
      mask = 0x80000000u;
    }
    if ((Id & 2) || !(flags & mask)) {
      if (at + 1 > Size) return false;
      UsedV1.set(Data[at++]);
    } else {
      if (at + 4 > Size) return false;
      for (int k = 0; k < 4; ++k) UsedV4.set(Data[at++]);
    }
  }
  return true;
}

// Reads a Cinepak packet (see iemedia::CinepakFrame). Own collects the entries set in the packet
// alone, Books (where given) those since a key frame; UsedOutside is set where a block uses an
// entry Books lacks.
TCinepakFrame CinepakRead(const uint8_t* Data, size_t Size, int Width, int Height, TCinepakBooks& Own, TCinepakBooks* Books,
                          bool& UsedOutside) {
  TCinepakFrame f;
  UsedOutside = false;
  if (!Data || Size < 10 || Width <= 0 || Height <= 0) return f;
  const uint8_t flags = Data[0];
  const size_t length = CinepakBe24(Data + 1);
  const size_t strips = CinepakBe16(Data + 8);
  // The decoder's refusals.
  if (strips == 0 || Size < 10 + 12 * strips || Size < length * 5 / 100) return f;
  const size_t first = CinepakBe24(Data + 11);
  if (first < 12 || first > length) return f;
  f.Shown = true;
  f.Strips = int(strips);
  if (length != Size || strips > size_t(kCinepakSlots)) return f;
  // The decoder draws whole blocks over a picture of sides rounded up to multiples of four and
  // shows its Width x Height (a part block's pixels past the picture dropped).
  const size_t width = (size_t(Width) + 3) / 4 * 4, height = (size_t(Height) + 3) / 4 * 4;
  bool intra = true;
  size_t at = 10, y0 = 0;
  for (size_t s = 0; s < strips; ++s) {
    const uint8_t* h = Data + at;
    if (at + 12 > Size) return f;
    const size_t stripLength = CinepakBe24(h + 1);
    if (stripLength < 12 || stripLength > Size - at) return f;
    // A strip's rectangle: its top of zero places it below the strip before, its bottom then a
    // height.
    size_t y1 = CinepakBe16(h + 4), y2 = CinepakBe16(h + 8);
    const size_t x1 = CinepakBe16(h + 6), x2 = CinepakBe16(h + 10);
    if (y1 == 0) y1 = y0, y2 += y0;
    if (x2 > width || y2 > height || x1 >= x2 || y1 >= y2) return f;
    // Whole rows of the picture, each strip below the one before.
    intra = intra && x1 == 0 && x2 == width && y1 == y0;
    if (s > 0 && !(flags & 1)) {
      Own.V4[s] = Own.V4[s - 1], Own.V1[s] = Own.V1[s - 1];
      if (Books) Books->V4[s] = Books->V4[s - 1], Books->V1[s] = Books->V1[s - 1];
    }
    bool vectors = false;
    for (size_t c = at + 12; c + 4 <= at + stripLength;) {
      const uint8_t id = Data[c];
      const size_t chunk = CinepakBe24(Data + c + 1);
      if (chunk < 4 || chunk > at + stripLength - c) return f;
      const uint8_t* d = Data + c + 4;
      const size_t n = chunk - 4;
      if (id >= 0x20 && id <= 0x27) {
        const bool v1 = (id & 2) != 0;
        CinepakBook(id, d, n, v1 ? Own.V1[s] : Own.V4[s]);
        if (Books) CinepakBook(id, d, n, v1 ? Books->V1[s] : Books->V4[s]);
      } else if (id >= 0x30 && id <= 0x32) {
        std::bitset<256> usedV1, usedV4;
        size_t kept = 0;
        if (!CinepakVectors(id, d, n, ((x2 - x1 + 3) / 4) * ((y2 - y1 + 3) / 4), usedV1, usedV4, kept)) return f;
        intra = intra && kept == 0 && (usedV1 & ~Own.V1[s]).none() && (usedV4 & ~Own.V4[s]).none();
        if (Books) UsedOutside = UsedOutside || (usedV1 & ~Books->V1[s]).any() || (usedV4 & ~Books->V4[s]).any();
        vectors = true;
        break;  // the decoder reads no more of the strip
      }
      c += chunk;
    }
    if (!vectors) return f;
    at += stripLength;
    y0 = y2;
  }
  if (at != Size) return f;
  f.Whole = true;
  f.Intra = intra && y0 == height;
  return f;
}

// A fingerprint of a packet's bytes.
uint64_t CinepakHash(const uint8_t* Data, size_t Size) {
  uint64_t h = 1469598103934665603ull ^ Size;
  for (size_t i = 0; i < Size; ++i) h = (h ^ Data[i]) * 1099511628211ull;
  return h;
}

// Cinepak: a packet is a key frame where it reads Intra (every block coded from entries it sets
// itself), whole where its structure reads and its blocks use only entries set since the key
// frame before it (a decoder started at that key frame has no others: a reading from the first
// packet may have had them from frames before). A clip whose first packet is not a key frame, or
// is not its frame's length (the decoder then reads every frame of the clip as another
// container's, from a few bytes on), is read from its first packet.
class TCinepakKeys : public TKeyHeaders {
public:
  TCinepakKeys(int Width, int Height) : FWidth(Width), FHeight(Height) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    TCinepakBooks own;
    bool outside = false;
    const TCinepakFrame f = CinepakRead(Data, Size, FWidth, FHeight, own, &FBooks, outside);
    if (!FRead) FGaveUp = !f.Intra;
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    TKeyPicture p;
    p.Key = f.Intra;
    p.Whole = f.Intra || (f.Whole && !outside);
    if (f.Intra) FBooks = own;
    if (!p.Whole && f.Shown) FDrawnOtherwise.insert(CinepakHash(Data, Size));
    return p;
  }
  // The decoder keeps its codebooks and its picture through a flush.
  bool FreshDecoder() const override { return true; }
  // A suspect the decoder draws (not one it refuses, which changes nothing): it may draw from
  // codebook entries a decoder started at a key frame lacks (its blocks use entries set before
  // the key frame, or its damage leaves unknown which it uses), so a run from a key frame that
  // meets it, in a clip read whole at opening too, is sent to the reading from the first packet.
  // Known by its bytes.
  bool DecodesWhole(const uint8_t* Data, size_t Size) const override {
    return FDrawnOtherwise.empty() || !FDrawnOtherwise.count(CinepakHash(Data, Size));
  }

private:
  int FWidth, FHeight;
  TCinepakBooks FBooks;  // the entries set since the last key frame
  std::unordered_set<uint64_t> FDrawnOtherwise;  // the fingerprints of the suspects drawn
};

// MS Video 1: a packet is a key frame where it codes every block, whole where its codes lie
// within it. A clip whose first packet is not a key frame is read from its first packet.
class TMsVideo1Keys : public TKeyHeaders {
public:
  TMsVideo1Keys(int Width, int Height, bool EightBit) : FWidth(Width), FHeight(Height), FEightBit(EightBit) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    const TMsVideo1Frame f = iemedia::MsVideo1Frame(Data, Size, FWidth, FHeight, FEightBit);
    const bool key = f.Whole && f.Kept == 0;
    if (!FRead) FGaveUp = !key;
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    TKeyPicture p;
    p.Whole = f.Whole;
    p.Key = key;
    return p;
  }
  // The decoder keeps its picture (and an 8-bit clip's palette) through a flush.
  bool FreshDecoder() const override { return true; }

private:
  int FWidth, FHeight;
  bool FEightBit;
};

}  // namespace

namespace iemedia {

TCinepakFrame CinepakFrame(const uint8_t* Data, size_t Size, int Width, int Height, TCinepakBooks* Books, bool* Used) {
  TCinepakBooks own;
  bool outside = false;
  const TCinepakFrame f = CinepakRead(Data, Size, Width, Height, own, Books, outside);
  if (Books && f.Intra) *Books = own;
  if (Used) *Used = !outside;
  return f;
}

TMsVideo1Frame MsVideo1Frame(const uint8_t* Data, size_t Size, int Width, int Height, bool EightBit) {
  TMsVideo1Frame f;
  if ((!Data && Size > 0) || Width <= 0 || Height <= 0) return f;
  // The whole blocks within the picture (the decoder writes no part ones).
  const size_t blocks = size_t(Width / 4) * size_t(Height / 4);
  // The decoder refuses a packet too small for its blocks were each run of kept ones as long as
  // a code can make it.
  if (Size < blocks / 512) return f;
  f.Shown = true;
  size_t at = 0, skip = 0;
  bool skipRest = false;
  for (size_t b = 0; b < blocks; ++b) {
    if (skipRest || skip > 0) {
      skip -= skip > 0;
      ++f.Kept;
      continue;
    }
    if (at + 2 > Size) return f;
    const uint8_t a = Data[at], c = Data[at + 1];
    at += 2;
    if ((c & 0xFC) == 0x84) {
      // A run of kept blocks, this one among them (a count of zero keeps every block left).
      const size_t run = (size_t(c - 0x84) << 8) + a;
      skipRest = run == 0;
      skip = run == 0 ? 0 : run - 1;
      ++f.Kept;
      continue;
    }
    size_t more = 0;
    if (EightBit) more = c < 0x80 ? 2 : c >= 0x90 ? 8 : 0;
    else if (c < 0x80) more = at + 4 <= Size && (Data[at + 1] & 0x80) ? 16 : 4;
    if (at + more > Size) return f;
    at += more;
  }
  f.Whole = true;
  return f;
}

std::unique_ptr<TKeyHeaders> CinepakKeys(int Width, int Height) {
  if (Width <= 0 || Height <= 0) return nullptr;
  return std::make_unique<TCinepakKeys>(Width, Height);
}

std::unique_ptr<TKeyHeaders> MsVideo1Keys(int Width, int Height, bool EightBit) {
  if (Width <= 0 || Height <= 0) return nullptr;
  return std::make_unique<TMsVideo1Keys>(Width, Height, EightBit);
}

}  // namespace iemedia
