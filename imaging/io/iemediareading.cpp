// The media graph's readings of a clip from its first packet: the whole clip at Open, and a long
// clip's reading on a reader of its own as far as its frames are asked for, whose frames the clip's
// become where they differ from the places or damage was met (see iemediagraph.h).
#include "imaging/io/iemediagraph.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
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

int64_t TIEMediaGraph::PlacedThrough(const std::vector<int64_t>& Stamps) const {
  int64_t lastRank = -1;
  const int64_t n = static_cast<int64_t>(Stamps.size());
  for (int64_t j = FPrefix; j < n; ++j)
    if (!PlacedAt(j, Stamps[static_cast<size_t>(j)], lastRank)) return j;
  return n;
}

void TIEMediaGraph::NoteWholeRun(int64_t Frame) {
  TImpl& m = *FImpl;
  if (Frame < 0) return;
  if (Frame == m.WholeTo && Frame == m.RunPrev + 1) ++m.WholeTo;
  m.RunPrev = Frame;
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
  if (hashes.size() != stamps.size()) return;
  if (damaged) {
    m.KnowFrames(std::move(Stamps), std::move(hashes));
  } else {
    // Frame F is the reading's F-th: its fingerprint is ffmpeg's one-thread picture's, which a
    // run from a recovery point is held to (see TImpl::RunWhole).
    m.FrameHashes = std::move(hashes);
  }
}

int64_t TIEMediaGraph::FrameOfPacket(int64_t Packet) const {
  return FrameOfRank(Packet >= 0 && Packet < static_cast<int64_t>(FRankOf.size()) ? FRankOf[static_cast<size_t>(Packet)] : -1);
}

int64_t TIEMediaGraph::FrameOfRank(int64_t Rank) const {
  const auto first = FRankOfFrame.begin() + static_cast<std::ptrdiff_t>(std::min<int64_t>(FPrefix, FrameCount()));
  const auto it = Rank >= 0 ? std::lower_bound(first, FRankOfFrame.end(), Rank) : FRankOfFrame.end();
  return it != FRankOfFrame.end() && *it == Rank ? it - FRankOfFrame.begin() : -1;
}

int64_t TIEMediaGraph::FirstRankFrom(int64_t Key) const {
  if (Key < 0 || Key >= static_cast<int64_t>(FRankOf.size())) return -1;
  const int64_t own = FRankOf[static_cast<size_t>(Key)];
  if (own < 0 || !FPackets[static_cast<size_t>(Key)].Idr) return own;
  // Leading pictures come right after their random-access point in decode order, before its
  // first trailing picture (shown after it); those that refer to pictures before it (RASL after
  // a BLA picture) show nothing and have no place. A CRA picture's leading pictures, in the
  // middle of a stream, may be ones a decoder started there passes over: only its own place.
  int64_t first = own;
  for (int64_t d = Key + 1; d < static_cast<int64_t>(FPackets.size()); ++d) {
    const int64_t rank = FRankOf[static_cast<size_t>(d)];
    if (FPackets[static_cast<size_t>(d)].Key || rank > own) break;
    if (rank >= 0 && FPackets[static_cast<size_t>(d)].Shown) first = std::min(first, rank);
  }
  return first;
}

int64_t TIEMediaGraph::FirstFrameFrom(int64_t Key) const { return FrameOfRank(FirstRankFrom(Key)); }

bool TIEMediaGraph::PassesOver(int64_t Key, int64_t D) const {
  const int64_t n = static_cast<int64_t>(FPackets.size());
  if (Key < 0 || D <= Key || D >= n) return false;
  const TPacketInfo& key = FPackets[static_cast<size_t>(Key)];
  const TPacketInfo& p = FPackets[static_cast<size_t>(D)];
  if (!key.RaslFloor || !key.Ordered || !p.Rasl || !p.Ordered || p.Poc > key.Poc) return false;
  // A RASL picture of a kind others refer to above the key frame's count, decoded on the way,
  // ends the passing over.
  for (int64_t d = Key + 1; d < D; ++d) {
    const TPacketInfo& q = FPackets[static_cast<size_t>(d)];
    if (q.Rasl == 'R' && q.Ordered && q.Poc > key.Poc) return false;
  }
  return true;
}

int64_t TIEMediaGraph::ReadingKey(int64_t Index) const {
  const TImpl& m = *FImpl;
  if (!m.Checked || m.Known || Index < FPrefix || Index >= static_cast<int64_t>(FRankOfFrame.size())) return 0;
  const int64_t wanted = FRankOfFrame[static_cast<size_t>(Index)];
  const int64_t packet = FPacketOfRank[static_cast<size_t>(wanted)];
  for (auto it = m.IdrKeys.rbegin(); it != m.IdrKeys.rend(); ++it) {
    const int64_t d = *it;
    if (d <= 0) return 0;
    const int64_t rank = FirstRankFrom(d);
    // Shown, its first frame not after the frame, and before any group whose places stayed
    // unknown; and a decoder started there shows the colours a reading from the first packet does.
    const TPacketInfo& idr = FPackets[static_cast<size_t>(d)];
    if (!idr.Shown || idr.ColourFromBefore || rank < 0 || rank > wanted || (packet >= 0 && d > packet) || d > m.Unresolved)
      continue;
    if (FirstFrameFrom(d) >= 0) return d;
  }
  return 0;
}

void TIEMediaGraph::NoteConcealed(int64_t Packet) {
  const int64_t group = GroupOf(Packet);
  auto [at, added] = FImpl->ConcealedFrom.emplace(group, Packet);
  if (!added) at->second = std::min(at->second, Packet);
}

bool TIEMediaGraph::MadeFromConcealed(int64_t Index) const {
  const TImpl& m = *FImpl;
  if (m.ConcealedFrom.empty() || Index < FPrefix || Index >= static_cast<int64_t>(FRankOfFrame.size())) return false;
  const int64_t packet = FPacketOfRank[static_cast<size_t>(FRankOfFrame[static_cast<size_t>(Index)])];
  if (packet < 0) return false;
  const auto it = m.ConcealedFrom.find(GroupOf(packet));
  return it != m.ConcealedFrom.end() && it->second <= packet;
}

int64_t TIEMediaGraph::GroupOf(int64_t Packet) const {
  const std::vector<int64_t>& keys = FImpl->IdrKeys;
  auto it = std::upper_bound(keys.begin(), keys.end(), Packet);
  return it == keys.begin() ? 0 : *(it - 1);
}

bool TIEMediaGraph::StartReadingAt(int64_t Key) {
  TImpl& m = *FImpl;
  std::unique_ptr<TImpl> ix = m.NewIndexer();
  if (!ix) return false;
  ix->CountsFromStart = false;
  ix->Arm();
  ix->NextPacket = -1;
  ix->FromStart = false;
  if (!SeekToPacket(*ix, Key) || ix->FromStart) return false;  // landed on the first packet: not a jump
  m.ParkReading();
  m.Indexer = std::move(ix);
  m.IndexFrom = Key;
  m.IndexBase = FirstFrameFrom(Key);
  m.IndexStamps.clear();
  m.IndexHashes.clear();
  m.IndexLastRank = -1;
  m.IndexGood = INT64_MAX;
  m.IndexPending.clear();
  m.IndexGroup = -1;
  m.IndexTopRank = -1;
  m.IndexTaint = INT64_MAX;
  return true;
}

TIEMediaGraph::TReadOn TIEMediaGraph::ReadFromKey(int64_t Index) {
  TImpl& m = *FImpl;
  TImpl& ix = *m.Indexer;
  std::vector<int64_t>& stamps = m.IndexStamps;
  // A reading from the first packet gives every picture as ffmpeg shows it, concealed or not.
  const bool exact = m.IndexFrom == 0;
  TReadOn result = TReadOn::Stopped;
  bool settled = false;
  // Confirms or drops the frames waiting; All: their group has come out whole.
  const auto settle = [&](bool All) {
    while (!m.IndexPending.empty()) {
      const TImpl::TPendingFrame p = m.IndexPending.front();
      if (!All && !exact) {
        // The pictures decoded before it in its group have all come out (their places, given in
        // order, reach the highest of theirs).
        int64_t before = -1;
        for (int64_t d = p.Stamp - 1; d >= m.IndexGroup && d >= 0; --d) before = std::max(before, FRankOf[static_cast<size_t>(d)]);
        if (m.IndexTopRank < before) return;
      }
      m.IndexPending.pop_front();
      const bool whole = exact || m.IndexTaint > p.Stamp;
      if (whole) m.KnowHash(p.Frame, p.Hash);
      if (p.Frame != Index) continue;
      settled = true;
      if (whole && m.HasKept() && m.KeptOutput >= 0) {
        m.KeptConfirmed = true;
        m.KeptFrame = Index;
      } else if (!whole) {
        m.DropKept();
      }
      result = whole ? TReadOn::Reached : TReadOn::Tainted;
    }
  };
  // The packet of the frame asked for: once a picture of its group decoded before it is found
  // concealed, it is known to be one a reading from the first packet must give.
  const int64_t wanted = Index >= FPrefix && Index < static_cast<int64_t>(FRankOfFrame.size())
                             ? FPacketOfRank[static_cast<size_t>(FRankOfFrame[static_cast<size_t>(Index)])]
                             : -1;
  int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
  settle(false);
  while (!settled) {
    if (!exact && wanted >= 0 && m.IndexTaint <= wanted && GroupOf(wanted) == m.IndexGroup) {
      m.DropKept();
      return TReadOn::Tainted;
    }
    if (m.HashOf(Index) != 0 && m.IndexPending.empty()) return TReadOn::Reached;
    const bool damagedBefore = ix.Damaged;
    if (!ix.ReceiveDecoded(budget)) {
      if (ix.AtEnd && ix.Drained) {
        settle(true);  // every picture has come out
        return settled ? result : TReadOn::Stopped;
      }
      return ix.OverWork || TImpl::Interrupt(&ix) ? TReadOn::Bound : TReadOn::Stopped;
    }
    const bool flawed = ix.Flawed();
    if (!exact && ix.Damaged && !damagedBefore && !flawed) {
      // A packet its decoder refused: which pictures that touches is not known here.
      NoteConcealed(m.IndexGroup >= 0 ? m.IndexGroup : m.IndexFrom);
      FF.av_frame_unref(ix.Frame);
      m.IndexGood = std::min(m.IndexGood, m.IndexBase + static_cast<int64_t>(stamps.size()));
      m.DropKept();
      return TReadOn::Tainted;
    }
    const int64_t f = m.IndexBase + static_cast<int64_t>(stamps.size());
    stamps.push_back(ix.Frame->pts);
    const int64_t stamp = stamps.back();
    const uint64_t hash = PictureHash(ix.Frame);
    m.IndexHashes.push_back(hash);
    if ((f >= FPrefix || !exact) && !PlacedAt(f, stamp, m.IndexLastRank)) {
      FF.av_frame_unref(ix.Frame);
      m.IndexGood = std::min(m.IndexGood, f);
      m.DropKept();
      return TReadOn::Unplaced;
    }
    const int64_t group = exact ? 0 : GroupOf(stamp);
    if (group != m.IndexGroup) {
      settle(true);  // an IDR picture came out: every picture before it did
      m.IndexGroup = group;
      m.IndexTopRank = -1;
      m.IndexTaint = INT64_MAX;
    }
    if (stamp >= 0 && stamp < static_cast<int64_t>(FRankOf.size()))
      m.IndexTopRank = std::max(m.IndexTopRank, FRankOf[static_cast<size_t>(stamp)]);
    if (flawed) {
      m.IndexTaint = std::min(m.IndexTaint, stamp);
      if (m.Checked) NoteConcealed(stamp);
    }
    m.IndexPending.push_back({f, stamp, hash});
    if (f == Index && !m.HasKept()) m.Keep(ix.Frame, static_cast<int64_t>(stamps.size()) - 1, hash, stamps);
    FF.av_frame_unref(ix.Frame);
    settle(false);
  }
  return result;
}

bool TIEMediaGraph::IndexFromKey(int64_t Index) {
  TImpl& m = *FImpl;
  // A frame made from a picture a reading found concealed is a reading from the first packet's to
  // give: no reading from an IDR picture is tried for it, and one from the first packet standing
  // before it reads on (here, or in IndexThrough once taken back from where it was set aside).
  const bool concealed = MadeFromConcealed(Index);
  const bool fromStart = m.Indexer && m.IndexFrom == 0;
  if (concealed && !fromStart) return false;
  const int64_t key = ReadingKey(Index);
  const int64_t next = m.IndexBase + static_cast<int64_t>(m.IndexStamps.size());
  // A key frame after that IDR picture, or where there is none before the frame (an open group's
  // intra picture, a recovery point of a clip refreshed a column at a time): the seek decodes from
  // there, as a player seeks, its places those the headers gave (no suspect before it stayed
  // unresolved), and its own run tells damage it meets and, from a recovery point, whether its
  // pictures are whole (see TImpl::RunWhole). Not where a reading under way reaches the frame
  // with fewer pictures; nor for a frame placed at or after a picture of a group whose places
  // stayed unknown: a run through that group gives its pictures in the decoder's order, which its
  // places are not (a picture held back past the next groups, say), and counts the frames after it
  // by them.
  if (!concealed) {
    const int64_t start = StartKey(Index);
    const bool nearer = fromStart && m.IndexGood >= next && next <= Index && Index - next <= Index - FirstFrameFrom(start);
    bool placed = Index >= FPrefix && Index < static_cast<int64_t>(FRankOfFrame.size());
    for (int64_t d = m.Unresolved; placed && d < static_cast<int64_t>(FPackets.size()); ++d)
      placed = FRankOf[static_cast<size_t>(d)] < 0 || FRankOf[static_cast<size_t>(d)] > FRankOfFrame[static_cast<size_t>(Index)];
    if (start > std::max<int64_t>(key, 0) && start <= m.Unresolved && placed && FirstFrameFrom(start) >= 0 && !nearer) return true;
  }
  if (key <= 0 && m.IndexFrom != 0) return false;
  // The reading under way goes on where it stands between that key frame's picture and the
  // frame, its frames so far confirmed (a reading from the first packet, too); else it starts
  // again at the key frame.
  const bool goesOn = m.Indexer && m.IndexGood >= next && next <= Index + 1 &&
                      (key <= 0 || FirstFrameFrom(key) <= next || (concealed && fromStart));
  if (!goesOn && (key <= 0 || !StartReadingAt(key))) return false;
  // What it reads now is this operation's, against its own bound.
  if (goesOn) m.Indexer->Arm();
  switch (ReadFromKey(Index)) {
    case TReadOn::Reached: return true;
    case TReadOn::Bound:
      // Too long: the places stand. A reading from the first packet stopped by the bound on its
      // pictures stopped where a decoder restarted there stops (see TImpl::OverStamps).
      if (m.IndexFrom == 0) {
        m.OverFromStart = true;
        m.OverFromStartWork = m.Indexer->OverWork;
        m.OverStamps = m.IndexStamps;
        m.FromStartOver = true;
        m.Parked.reset();
      }
      m.Indexer.reset();
      m.IndexStamps.clear();
      m.IndexHashes.clear();
      m.IndexPending.clear();
      return true;
    default: return false;
  }
}

bool TIEMediaGraph::IndexThrough(int64_t Index) {
  TImpl& m = *FImpl;
  // A clip whose headers give the places reads from its key frames whatever became of a reading
  // from the first packet.
  if (!m.Indexer && !(m.Checked && m.LongReading)) return false;
  // A frame a reading gave already, its place confirmed.
  if (m.Checked && m.HashOf(Index) != 0) return false;
  if (m.Checked && IndexFromKey(Index)) return false;
  m.IndexPending.clear();
  if (m.IndexFrom != 0 || !m.Indexer) {
    // Back to a reading from the first packet (a reading from a key frame found the places wrong,
    // or a picture concealed), unless one was given up already.
    if (m.FromStartOver) return false;
    // The reading set aside goes on where it stands, else a new one starts (the clip keeps one).
    if (!m.UnparkReading(Index)) {
      m.Parked.reset();
      m.Indexer = m.NewIndexer();
      m.IndexFrom = m.IndexBase = 0;
      m.IndexStamps.clear();
      m.IndexHashes.clear();
      m.IndexLastRank = -1;
      m.IndexGood = INT64_MAX;
      if (!m.Indexer) return false;
    }
  }
  TImpl& ix = *m.Indexer;
  std::vector<int64_t>& stamps = m.IndexStamps;
  // Reads on until the reading gave frame Index, or the places stopped giving its frames, or it
  // met damage, or reached the end. The frames it gave before the damage was met decoded before
  // it; the frames after may be concealed, passed over or put otherwise. In a clip whose headers
  // give its frames' places, damage does not stop them: a reading from the first packet gives
  // the pictures ffmpeg shows whatever it meets, and the places are checked frame by frame.
  auto readOn = [&](int64_t Wanted) {
    int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
    while (static_cast<int64_t>(stamps.size()) <= Wanted) {
      const bool got = ix.ReceiveDecoded(budget);
      const int64_t f = static_cast<int64_t>(stamps.size());
      if (ix.Damaged && !m.Checked && m.IndexGood > f) m.IndexGood = f;
      if (!got) return;
      stamps.push_back(ix.Frame->pts);
      m.IndexHashes.push_back(PictureHash(ix.Frame));
      // The picture of the frame asked for, where the places or this reading make it that frame:
      // the seek takes it from here (see TakeKept) rather than decoding it again.
      if (f == Index && !m.HasKept()) m.Keep(ix.Frame, f, m.IndexHashes.back(), stamps);
      FF.av_frame_unref(ix.Frame);
      if (f >= FPrefix && !PlacedAt(f, stamps.back(), m.IndexLastRank) && m.IndexGood > f) m.IndexGood = f;
      if (f < m.IndexGood) m.KnowHash(f, m.IndexHashes.back());
      // In a clip whose headers give the places, that picture is the frame's wherever the
      // reading stands: it was read from the first packet and its place confirmed.
      if (f == Index && m.Checked && f < m.IndexGood && m.HasKept()) {
        m.KeptConfirmed = true;
        m.KeptFrame = f;
      }
    }
  };
  const auto giveUp = [&] {
    m.Indexer.reset();
    m.Parked.reset();
    m.IndexStamps.clear();
    m.IndexHashes.clear();
    m.FromStartOver = true;
    m.FromStartFailed = static_cast<int64_t>(stamps.size()) <= Index;
    return false;
  };
  ix.Arm();
  // Its pictures are counted from the first packet (TImpl::CountsFromStart): where the bound
  // stops it is where it stops a decoder restarted there (see TImpl::OverStamps).
  const auto overBound = [&] {
    m.OverFromStart = true;
    m.OverFromStartWork = ix.OverWork;
    m.OverStamps = stamps;
    // Its frames up to where it departed from the places are those of packets its decoder gave
    // each a picture: a frame past them is shown only where a run from there confirms the rest.
    if (m.DropsUnseen) m.WholeTo = std::min(m.WholeTo, PlacedThrough(stamps));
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
  m.FrameHashes.clear();  // the frames are that reading's now
  TakeWholeReading(std::move(allStamps), std::move(allHashes), damaged);
  return damaged || FrameCount() != before || FPrefix != prefix;
}
