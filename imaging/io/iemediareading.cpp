// The media graph's readings of a clip from its first packet: the whole clip at Open, and a long
// clip's reading on a reader of its own as far as its frames are asked for, whose frames the clip's
// become where they differ from the places or damage was met (see iemediagraph.h).
#include "imaging/io/iemediagraph.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/io/iemediareader.h"

namespace {

using iemedia::FF;
using iemedia::PictureHash;

}  // namespace

bool TIEMediaGraph::ReadWholeClip(std::vector<int64_t>& Stamps, std::vector<uint64_t>& Hashes, bool& Damaged) {
  TImpl& m = *FImpl;
  // The reading of the decode-around pass when its window was the whole clip and (a damaged
  // clip) it ran on one thread.
  if (m.WholeRead && (!m.WholeDamaged || m.WholeOneThread)) {
    Stamps = std::move(m.WholeStamps);
    Hashes = std::move(m.WholeHashes);
    Damaged = m.WholeDamaged;
    m.WholeRead = false;
    if (Damaged) m.OneThread = true;  // damage: the frames are decoded on one thread (see OpenDecoder)
    return true;
  }
  // A clip too long to be read whole within the bound on one operation keeps the places of its
  // packets. Else read here; again on one thread where a decoder on several met damage.
  if (m.WholeTimedOut) return false;
  if (m.WholeRead && m.WholeDamaged) m.OneThread = true;
  m.WholeRead = false;
  for (int pass = 0; pass < 2; ++pass) {
    Stamps.clear();
    Hashes.clear();
    m.Arm();
    if (!Restart(0)) return false;
    int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
    while (m.ReceiveDecoded(budget)) {
      Stamps.push_back(m.Frame->pts);
      if (m.Threads == 1) Hashes.push_back(PictureHash(m.Frame));
      FF.av_frame_unref(m.Frame);
    }
    const bool whole = m.Drained && m.AtEnd;  // read to its end, the decoder drained
    Damaged = m.Damaged;
    m.AtEnd = true;  // the next frame is sought afresh
    if (!whole) return false;
    if (!Damaged || m.Threads == 1) return true;
    m.OneThread = true;
  }
  return false;
}

void TIEMediaGraph::CountWhereUnplaced() {
  // The packets of the frames a decoder reading from the first packet shows, in its order.
  std::vector<int64_t> stamps;
  std::vector<uint64_t> hashes;
  bool damaged = false;
  if (!ReadWholeClip(stamps, hashes, damaged) || stamps.empty()) return;
  TakeWholeReading(std::move(stamps), std::move(hashes), damaged);
}

int64_t TIEMediaGraph::PlacedFrame(int64_t D, int64_t& LastRank) const {
  // The frame the places give that stamp, as FrameOfDecoded finds it.
  const int64_t n = static_cast<int64_t>(FPackets.size());
  int64_t rank = D >= 0 && D < n ? FRankOf[static_cast<size_t>(D)] : -1;
  if (rank < 0) rank = LastRank >= 0 ? LastRank + 1 : -1;
  if (rank >= 0 && rank <= LastRank) rank = -1;
  if (rank >= 0) LastRank = rank;
  const auto first = FRankOfFrame.begin() + static_cast<std::ptrdiff_t>(std::min<int64_t>(FPrefix, FrameCount()));
  const auto it = rank >= 0 ? std::lower_bound(first, FRankOfFrame.end(), rank) : FRankOfFrame.end();
  return it != FRankOfFrame.end() && *it == rank ? it - FRankOfFrame.begin() : -1;
}

bool TIEMediaGraph::PlacedAt(int64_t F, int64_t D, int64_t& LastRank) const { return PlacedFrame(D, LastRank) == F; }

bool TIEMediaGraph::ReachedWithinBound(int64_t Index) const {
  const TImpl& m = *FImpl;
  if (!m.OverFromStart) return true;
  // The frames of the reading's stamps, as FrameOfDecoded counts them from the first packet.
  int64_t lastRank = -1;
  for (size_t j = 0; j < m.OverStamps.size(); ++j) {
    const int64_t frame = static_cast<int64_t>(j) < FPrefix ? static_cast<int64_t>(j) : PlacedFrame(m.OverStamps[j], lastRank);
    if (frame == Index) return true;
  }
  return false;
}

void TIEMediaGraph::TakeWholeReading(std::vector<int64_t> Stamps, std::vector<uint64_t> Hashes, bool Damaged) {
  TImpl& m = *FImpl;
  const std::vector<int64_t>& stamps = Stamps;
  if (stamps.empty()) return;
  bool placed = static_cast<int64_t>(stamps.size()) == FrameCount();
  int64_t lastRank = -1;
  for (int64_t f = FPrefix; placed && f < static_cast<int64_t>(stamps.size()); ++f)
    placed = PlacedAt(f, stamps[static_cast<size_t>(f)], lastRank);
  const bool damaged = Damaged;
  std::vector<uint64_t>& hashes = Hashes;
  if (!placed) {
    // The places do not give the decoder's frames (damage it unpacks, conceals or passes over
    // otherwise than the headers say): every frame is counted from the first packet.
    FPrefix = static_cast<int64_t>(stamps.size());
    FRankOfFrame.assign(stamps.size(), -1);
    SetFrameTimes();
  }
  if (damaged && hashes.size() == stamps.size()) m.KnowFrames(std::move(Stamps), std::move(hashes));
}

bool TIEMediaGraph::IndexThrough(int64_t Index) {
  TImpl& m = *FImpl;
  if (!m.Indexer) return false;
  TImpl& ix = *m.Indexer;
  std::vector<int64_t>& stamps = m.IndexStamps;
  // Reads on until the reading gave frame Index, or the places stopped giving its frames, or it
  // met damage, or reached the end. The frames it gave before the damage was met decoded before
  // it; the frames after may be concealed, passed over or put otherwise.
  auto readOn = [&](int64_t Wanted) {
    int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
    while (static_cast<int64_t>(stamps.size()) <= Wanted) {
      const bool got = ix.ReceiveDecoded(budget);
      const int64_t f = static_cast<int64_t>(stamps.size());
      if (ix.Damaged && m.IndexGood > f) m.IndexGood = f;
      if (!got) return;
      stamps.push_back(ix.Frame->pts);
      m.IndexHashes.push_back(PictureHash(ix.Frame));
      // The picture of the frame asked for, where the places or this reading make it that frame:
      // the seek takes it from here (see TakeKept) rather than decoding it again.
      if (f == Index && !m.HasKept()) m.Keep(ix.Frame, f, m.IndexHashes.back(), stamps);
      FF.av_frame_unref(ix.Frame);
      if (f >= FPrefix && !PlacedAt(f, stamps.back(), m.IndexLastRank) && m.IndexGood > f) m.IndexGood = f;
    }
  };
  const auto giveUp = [&] {
    m.Indexer.reset();
    m.IndexStamps.clear();
    m.IndexHashes.clear();
    return false;
  };
  ix.Arm();
  // The operation begins at the first packet: where the bound stops it is where it stops a
  // decoder restarted there (see TImpl::OverStamps).
  const bool fromStart = stamps.empty();
  const auto overBound = [&] {
    if (!fromStart || !ix.OverWork) return;
    m.OverFromStart = true;
    m.OverStamps = stamps;
  };
  if (Index < m.IndexGood && static_cast<int64_t>(stamps.size()) <= Index) readOn(Index);
  const bool ended = ix.AtEnd && ix.Drained;  // read to its end, the decoder drained
  if (!ended && TImpl::Interrupt(&ix)) {  // too long: the places stand
    overBound();
    return giveUp();
  }
  if (!ended && Index < m.IndexGood) {
    // The frames up to Index are the places': nothing changes. A reading that stopped short
    // of them (a read failed) tells nothing more.
    if (static_cast<int64_t>(stamps.size()) > Index) return false;
    return giveUp();
  }
  // Past the damage or a frame the places do not give (or at the end): the reading goes on to the
  // end and the clip's frames become its frames.
  readOn(INT64_MAX - 1);
  if (!(ix.AtEnd && ix.Drained)) {
    overBound();
    return giveUp();
  }
  const bool damaged = ix.Damaged;
  std::vector<int64_t> allStamps = std::move(m.IndexStamps);
  std::vector<uint64_t> allHashes = std::move(m.IndexHashes);
  giveUp();
  const int64_t before = FrameCount();
  const int64_t prefix = FPrefix;
  if (damaged) m.OneThread = true;  // damage: the frames are decoded on one thread (see OpenDecoder)
  TakeWholeReading(std::move(allStamps), std::move(allHashes), damaged);
  return damaged || FrameCount() != before || FPrefix != prefix;
}
