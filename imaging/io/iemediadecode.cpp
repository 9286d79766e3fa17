// The media graph's decoding: restarting the decoder at a key frame and decoding on to a frame,
// in a clip known by its places or by a reading from its first packet (see iemediagraph.h).
#include "imaging/io/iemediagraph.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "imaging/io/iemediareader.h"

namespace {

using iemedia::FF;
using iemedia::ConvertFrame;
using iemedia::PictureHash;

// Whether a packet read after a seek is the index's packet of Size bytes but for zero bytes before
// its first start code. A stream's parser that splits pictures at their start codes gives the zero
// byte of a four-byte start code to the packet before while it reads on, but to the picture's own
// packet where it starts after a seek (H.264 and H.265 in a transport stream): the same picture.
bool AsIndexedButLeadingZeros(const AVPacket* P, int Size) {
  const int more = P->size - Size;
  if (more <= 0 || more > 4 || P->size < more + 3) return false;
  for (int i = 0; i < more; ++i)
    if (P->data[i] != 0) return false;
  return P->data[more] == 0 && P->data[more + 1] == 0 && P->data[more + 2] == 1;
}

}  // namespace

bool TIEMediaGraph::SeekToPacket(TImpl& m, int64_t Packet) {
  auto seekTime = [this](int64_t d) {
    const TPacketInfo& p = FPackets[static_cast<size_t>(d)];
    if (p.Dts == AV_NOPTS_VALUE) return p.Pts;
    return p.Pts == AV_NOPTS_VALUE ? p.Dts : std::min(p.Dts, p.Pts);
  };
  // First the key frame itself, then the start of the file; the demuxer must land on a key frame
  // at or before it (or on the first packet). A demuxer asked for a key frame may pass over
  // the packets before the first one it knows (a clip that starts inside a group of pictures):
  // then it is asked for any packet, and at last the file is opened again.
  for (int64_t target : {Packet, int64_t(0), int64_t(-1)})
  for (int flags : {AVSEEK_FLAG_BACKWARD, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY}) {
    if (target < 0) {
      if (flags != AVSEEK_FLAG_BACKWARD || !m.Reopen()) continue;
    } else {
      const int64_t t = seekTime(target);
      if (t == AV_NOPTS_VALUE || FF.av_seek_frame(m.Format, m.Stream, t, flags) < 0) continue;
    }
    m.NextPacket = -1;
    m.FlushUnpack();  // nothing held over from before the seek
    if (!m.ReadVideoPacket()) continue;
    int64_t landed = m.Identify(m.Packet);
    // A whole packet at a place the index does not know, taken for the index's packet of its
    // decode time, which lies elsewhere: another packet, one a reading from the first packet never
    // gives (an AVI chunk whose size runs over the next chunk's header: read in order, the demuxer
    // passes over the rest of that chunk and counts the one after in its place; after a seek, it
    // reads the chunks where its index places them).
    if (landed >= 0 && m.Packet->pos >= 0 && FPackets[static_cast<size_t>(landed)].Pos >= 0 &&
        m.Packet->pos != FPackets[static_cast<size_t>(landed)].Pos && m.Packet->size == FPackets[static_cast<size_t>(landed)].Size &&
        m.PacketAtPos.find(m.Packet->pos) == m.PacketAtPos.end())
      landed = -1;
    // A demuxer that lands inside the data of a packet (MPEG program streams) may first give a
    // piece of it and then the whole packet, without its position. Not a packed stream's packet,
    // which holds a picture more than the index's packet of its place, nor one with the zero byte
    // of its start code (see AsIndexedButLeadingZeros): the file was read from its first packet to
    // there instead.
    const int indexed = landed >= 0 ? FPackets[static_cast<size_t>(landed)].Size : 0;
    // An MPEG program stream's parser may give the picture a seek lands on after the last bytes of
    // the picture before it (the pack the seek landed in begins there): those are let go.
    if (landed >= 0 && m.Mpeg2 && m.Packet->size > indexed) {
      const int tail = m.Packet->size - indexed;
      if (iemedia::Mpeg2StartsAt(m.Packet->data, static_cast<size_t>(m.Packet->size), static_cast<size_t>(tail))) {
        m.Packet->data += tail;
        m.Packet->size = indexed;
      }
    }
    if (landed >= 0 && !m.Repacked && m.Packet->size != indexed && !AsIndexedButLeadingZeros(m.Packet, indexed)) {
      const int64_t pos = m.Packet->pos;
      FF.av_packet_unref(m.Packet);
      if (!m.ReadVideoPacket()) continue;
      if ((m.Packet->pos >= 0 && m.Packet->pos != pos) || m.Packet->size != FPackets[static_cast<size_t>(landed)].Size)
        landed = -1;
    }
    // A demuxer that knows only some key frames lands on an earlier one: the packets before the
    // key frame asked for are passed over, as a demuxer landing on it would. Not in packed
    // MPEG-4 part 2, whose packets may hold a picture of the packet after them (the key frames
    // are those of the unpacked stream).
    if (!(m.Mpeg4 && m.Repacked) && landed >= 0 && landed < Packet && FPackets[static_cast<size_t>(Packet)].Key) {
      while (landed >= 0 && landed < Packet) {
        FF.av_packet_unref(m.Packet);
        m.NextPacket = landed + 1;
        landed = m.ReadVideoPacket() ? m.Identify(m.Packet) : -2;
      }
      if (landed == -2) continue;  // no packet read
      if (landed != Packet) landed = -1;
    }
    if (landed >= 0 && landed <= Packet && (landed == 0 || FPackets[static_cast<size_t>(landed)].Key)) {
      m.FromStart = landed == 0;
      m.MarkRun(landed != 0);
      m.HoldAfter = landed == 0 ? -1 : landed;
      m.Send(landed);
      FF.av_packet_unref(m.Packet);
      return true;
    }
    FF.av_packet_unref(m.Packet);
  }
  return false;
}

bool TIEMediaGraph::Restart(int64_t Key) {
  TImpl& m = *FImpl;
  // A new decoder rather than a flushed one, so that it decodes from Key as a decoder that
  // reads the file from there (from its start: as one that reads the whole file) does. A flushed
  // MPEG-4 part 2 decoder keeps its picture times; and a clip cut inside a group of pictures
  // starts with frames made over missing pictures, which a flushed H.265 decoder makes
  // differently. At a later key frame a flush does for the others (their threads start once), but
  // for a decoder that keeps through a flush what the pictures before gave it (see
  // iemedia::TKeyHeaders::FreshDecoder).
  // An H.265 decoder flushed makes a picture its references miss (one lost to damage) otherwise
  // than a new one does, as ffmpeg's decoder started at the clip's start makes it: in a clip
  // found damaged, every run starts on a new decoder (of one thread: cheap to make).
  const bool missing = m.Decoder && m.Decoder->id == AV_CODEC_ID_HEVC && m.OneThread;
  // An H.264 decoder keeps through a flush the parameter sets it took from the packets, so a
  // flushed one decodes a key frame that takes the extra data's sets with those of a packet it
  // met since, elsewhere in the clip (a set the damage changed, or a stream whose sets change),
  // where a decoder started there, as a player's, holds the extra data's: a run from a key frame
  // before a packet carrying another picture parameter set gave other pictures than ffmpeg's once
  // a run had passed that packet, and a seek was read from the first packet instead. Where a
  // packet carries such a set, each run starts on a new decoder.
  m.AtEnd = true;
  if (!m.Codec || m.Mpeg4 || Key == 0 || missing || m.PacketSets || m.Threads != m.WantedThreads() || (m.KeyHeaders && m.KeyHeaders->FreshDecoder())) {
    // A reading from the first packet of a coding whose decoder leaves rows undecoded without a
    // word, or of a clip that showed damage, takes its pictures from a pool of its own, fresh as
    // ffmpeg's decoder's is: the rows it leaves, and the pictures it conceals from the memory it
    // reuses, then hold what they hold in ffmpeg's reading, not what the runs before left in the
    // buffers (or the pattern a run from a key frame filled them with): see TImpl::FreshPool.
    // The pictures held for the run before are let go into their pool first (see TClient::Mark).
    if (Key == 0 && m.FreshPool()) {
      m.PictureClient.Mark(iemedia::TPictureMarks::None);
      m.Pictures = m.Pictures->Afresh();
      m.PictureClient.Pool = m.Pictures.get();
    }
    if (!m.OpenDecoder(Key > 0)) return false;
  } else {
    FF.avcodec_flush_buffers(m.Codec);
  }
  m.AtEnd = m.Drained = false;
  m.LastRank = m.LastFrame = -1;
  m.Outputs = 0;
  m.DropAhead();
  m.Damaged = false;
  m.DamagedFirst = INT64_MAX;
  m.DamagedLast = -1;
  m.RunKey = Key;
  m.RunPrev = m.DropsUnseen ? FirstFrameFrom(Key) - 1 : -2;
  m.RunWhole = Key == 0 || !FPackets[static_cast<size_t>(Key)].Recovery;
  m.RunHashes.clear();
  m.HighestSent = m.MaxRankSent = -1;
  m.Scanned = Key - 1;
  if (SeekToPacket(m, Key)) return true;
  m.AtEnd = true;
  return false;
}

bool TIEMediaGraph::DecodeAt(int64_t Index) {
  if (!FImpl || Index < 0 || Index >= FrameCount()) return false;
  // The picture the long clip's reading keeps for this seek is let go once it is over.
  struct TDropKept {
    TImpl& M;
    ~TDropKept() { M.DropKept(); }
  } dropKept{*FImpl};
  FImpl->FromStartFailed = false;
  FImpl->RefusedAtOnce = false;
  FImpl->RefusedUnseen = false;
  FImpl->ProbeKey = -1;
  FImpl->Probe.clear();
  FImpl->RecoveryRetry = false;
  // The frame shown already, as ffmpeg shows it: a person stepping onto it again waits for nothing
  // (a frame made from a concealed picture would be read from the first packet once more).
  const int64_t current = FCurrent.load();
  const bool shown = FHaveFrame && FImpl->RowsHold == Index && current == Index;
  FImpl->RowsHold = -1;
  if ((FImpl->Indexer || (FImpl->Checked && FImpl->LongReading)) && !SeeksFromKey(Index) && IndexThrough(Index)) {
    FImpl->AtEnd = true;  // the frames changed: the decoder's place is sought afresh
    if (Index >= FrameCount()) return false;
  } else if (shown) {
    FImpl->RowsHold = Index;
    return true;
  }
  // A frame shortly after the current one is reached by decoding on (sequential reads cost one
  // decode per frame) unless a seek starts past the packets the decoder has read; anything else,
  // or a frame the decoder passed, seeks to a key frame. A decoder reading from the first packet
  // on one thread gives that reading's pictures: a frame ahead of it that a seek would read from
  // the first packet (one made from a concealed picture) is read on to, however far.
  const TImpl& m = *FImpl;
  const bool fromStart = m.FromStart && m.Threads == 1 && (StartKey(Index) == 0 || (m.Checked && MadeFromConcealed(Index)));
  const bool onward = current >= 0 && Index > current && !m.AtEnd && m.LastFrame == current &&
                      ((Index - current <= 64 && StartKey(Index) <= m.HighestSent) || fromStart);
  if (onward && DecodeFrom(Index, true)) return true;
  return DecodeFrom(Index, false);
}

bool TIEMediaGraph::SeeksFromKey(int64_t Index) {
  const TImpl& m = *FImpl;
  if (m.KeysRead) return SeeksFromReadKey(Index);
  if (!(m.Mpeg4 || m.Mpeg2Checked) || !m.LongReading || m.Known || Index < FPrefix || Index >= m.IndexGood || m.FromStartFailed) return false;
  const int64_t key = StartKey(Index);
  const int64_t packet = FPacketOfRank[static_cast<size_t>(FRankOfFrame[static_cast<size_t>(Index)])];
  // Not a packed stream: damage only in a picture's data, which no header shows, can make the
  // decoder of packed streams lose the B-picture packed behind that picture, and every frame after
  // it is then one on; only the reading from the first packet tells where.
  // MPEG-1 and MPEG-2: a decoder started at an I-picture makes every picture it shows from the
  // packets from there on (it passes over the B-pictures that refer to the group before), so only
  // a suspect among the packets it decodes to the frame's touches the frame; the frames after a
  // suspect group take the places its decoding at Open gave them.
  const bool clean = m.Mpeg2Checked ? m.NoSuspectIn(key, packet) : packet < m.CleanBefore;
  return !m.Repacked && key > 0 && packet >= key && clean && key < m.Unresolved;
}

int64_t TIEMediaGraph::StartKey(int64_t Index) {
  TImpl& m = *FImpl;
  if (m.Known) return m.KnownStart(Index, FKeys);
  // The last key frame that the wanted frame can be decoded from: at or before its packet in
  // decode order, not shown after it, and where a decoder started shows the colours a reading from
  // the first packet does; the first packet for a frame counted from there. In a
  // long clip whose headers give the places, not a key frame found damaged at Open: its group was
  // placed by a decoding from the key frame before, and a decoder started at it may lack the
  // sequence header a reading from the first packet has from before. (A short clip's every packet
  // is a suspect, its whole reading the frames' measure.)
  int64_t key = 0;
  if (Index >= FPrefix) {
    const int64_t wanted = FRankOfFrame[static_cast<size_t>(Index)];  // its place
    const int64_t packet = FPacketOfRank[static_cast<size_t>(wanted)];
    // The key frame of the packet's group (the last at or before it) is passed over where a
    // decoder started there shows nothing for the packet's picture.
    bool own = packet >= 0 && FPackets[static_cast<size_t>(packet)].NeedsEarlierKey;
    for (auto it = FKeys.rbegin(); it != FKeys.rend(); ++it) {
      if (own && *it <= packet) {
        own = false;
        continue;
      }
      const int64_t rank = FirstRankFrom(*it);
      if (m.Checked && m.LongReading && *it > 0 && std::binary_search(m.OpenSuspects.begin(), m.OpenSuspects.end(), *it)) continue;
      if (FPackets[static_cast<size_t>(*it)].ColourFromBefore) continue;
      if (packet >= 0 && PassesOver(*it, packet)) continue;  // its decoder passes over the picture
      if ((packet < 0 || *it <= packet) && rank >= 0 && rank <= wanted && RecoveryStarts(*it, Index)) {
        key = *it;
        break;
      }
    }
  }
  // A group where a run from its key frame met damage is decoded from the first packet, as a
  // reading of the whole file decodes it.
  return m.DamagedFrom.count(key) != 0 ? 0 : key;
}

bool TIEMediaGraph::RecoveryStarts(int64_t Key, int64_t Index) const {
  const TImpl& m = *FImpl;
  if (!FPackets[static_cast<size_t>(Key)].Recovery) return true;
  // Not the run this seek compares with, nor a later one. One that gave a frame wrongly only for
  // the frames after the last it gave wrongly, from the first it gave whole: elsewhere in its
  // group the start before is taken at once (x264's recovery points of clips without B-frames
  // give a whole group of pictures wrongly), rather than a run from it compared again.
  if (m.ProbeKey >= 0 && Key >= m.ProbeKey) return false;
  const auto wrong = m.RecoveryWrongTo.find(Key);
  if (wrong == m.RecoveryWrongTo.end()) return true;
  const auto whole = m.RecoveryWholeFrom.find(Key);
  return Index > wrong->second && whole != m.RecoveryWholeFrom.end() && Index >= whole->second;
}

bool TIEMediaGraph::DecodeFrom(int64_t Index, bool Onward) {
  TImpl& m = *FImpl;
  if (m.Known) return DecodeKnown(Index, Onward);
  // A seek tried again from an earlier start for a recovery point's picture goes on within the
  // seek's bound.
  if (!m.RecoveryRetry) m.Arm();
  m.RecoveryRetry = false;
  if (m.Checked && MadeFromConcealed(Index)) {
    // Shown only as a reading from the first packet on one thread gives it: taken from the
    // clip's reading (below), or decoded from there, unless this seek's reading from there was
    // given up already.
    if (!Onward && TakeKept(Index)) return true;
    // A decoder reading from the first packet on one thread reads on: its pictures are that
    // reading's. Any other onward read leaves it to the seek.
    const bool readsOn = Onward && m.FromStart && m.Threads == 1;
    if ((Onward && !readsOn) || m.FromStartFailed) {
      m.AtEnd = true;
      return false;
    }
    m.OneThread = true;
    const int64_t key = StartKey(Index);
    if (key != 0) m.DamagedFrom.insert(key);
  }
  if (!Onward && m.WantedThreads() == 1 && StartKey(Index) == 0 &&
      ((m.OverFromStart && !ReachedWithinBound(Index)) || Index > m.FromStartReach)) {
    // A decoder on one thread from the first packet would stop at the bound before this frame,
    // where the clip's reading from there stopped, or a seek's decoder from there did.
    m.RefusedAtOnce = true;
    m.OverWork = m.OverFromStartWork;
    m.AtEnd = true;
    return false;
  }
  // DNxHD whose reading from the first packet was given up: a frame past the packets known to
  // give their pictures is refused at once, and an onward run that met a refused packet goes no
  // further (see TImpl::DropsUnseen).
  const bool unseen = m.DropsUnseen && !m.KeysRead && m.OverFromStart;
  const auto refuseUnseen = [&] {
    m.AtEnd = true;
    if (!Onward) m.RefusedAtOnce = m.RefusedUnseen = true;
    return false;
  };
  if (unseen && (Onward ? m.RunPrev >= m.WholeTo : Index > m.WholeTo)) return refuseUnseen();
  if (!Onward && TakeKept(Index)) return true;
  if (!Onward && !Restart(StartKey(Index))) return false;
  // At most every packet of the file plus the decoder's delay before the frame must appear.
  int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
  // A run from a recovery point that does not give the frame whole, or at all (a decoder keeps
  // back the pictures before the one it takes for recovered, which may come after the frame):
  // again from an earlier start (see TImpl::RunWhole), or (an onward read) left to the seek.
  const bool fromRecovery = m.RunKey > 0 && FPackets[static_cast<size_t>(m.RunKey)].Recovery;
  const auto again = [&] {
    m.AtEnd = true;
    if (Onward) return false;
    m.RecoveryRetry = true;
    return DecodeFrom(Index, false);
  };
  while (m.Receive(budget)) {
    const int64_t frame = FrameOfDecoded();
    if (m.DropsUnseen) {
      NoteWholeRun(frame);
      if (unseen && frame >= m.WholeTo) {
        FF.av_frame_unref(m.Frame);
        return refuseUnseen();
      }
    }
    if ((!m.RunWhole || m.ProbeKey >= 0) && frame >= 0) NoteRunFrame(frame);
    if (frame == Index && !m.RunWhole && !ConfirmRecovery(Index, Onward)) {
      FF.av_frame_unref(m.Frame);
      return again();
    }
    if (frame == Index) {
      if (m.ProbeKey >= 0) SettleProbe();
      const bool threaded = m.Threads != 1;
      // A reading from the first packet on one thread (the clip's at Open, or a long clip's as
      // its frames are asked for) has given this frame already: a picture that is not that
      // reading's is not ffmpeg's frame, whatever run gave it. A decoder on several threads met
      // damage, whether or not it said so (see ThreadedDamageUnreported); one on one thread
      // started at a key frame whose decoder state the packets before it set (a coding read
      // without its packets' headers, whose container marks key frames its decoder does not
      // start from alone). Only the reading on one thread from the first packet is that
      // reading itself.
      const uint64_t known = m.HashOf(Index);
      const bool unlike = (threaded || !m.FromStart) && known != 0 && PictureHash(m.Frame) != known;
      const bool converted = !unlike && ConvertFrame(m.Frame, m.Scaler, m.ScalerRows, FWidth, FHeight);
      FF.av_frame_unref(m.Frame);
      if (!unlike) FHaveFrame = converted;
      if (!converted && !unlike) break;
      // A decoder on several threads that met damage: its picture depends on its threads.
      if ((!m.FromStart || threaded) && (unlike || !UndamagedSoFar())) {
        // Damage met on the way: the decoder's picture may not be a whole reading's. Again from
        // the first packet (an onward read leaves that to the seek its caller makes next), and
        // on one thread.
        if (!m.FromStart) m.DamagedFrom.insert(m.RunKey);
        if (threaded) m.OneThread = true;
        m.AtEnd = true;
        return !Onward && DecodeAgain(Index);
      }
      FCurrent = Index;
      if (!threaded || known != 0) m.RowsHold = Index;
      return true;
    }
    FF.av_frame_unref(m.Frame);
    if (frame > Index && fromRecovery) {
      if (MissedByRecovery(Index)) return again();
      m.AtEnd = true;
      return false;
    }
    if (frame > Index) break;
    if ((!m.FromStart || m.Threads != 1) && DamageTouches(Index)) {
      // Damage met on the way, before the frame: whatever picture this decoder gives for it is
      // not taken (see above), so it is sought from the first packet now rather than after
      // decoding the rest of the group.
      if (!m.FromStart) m.DamagedFrom.insert(m.RunKey);
      if (m.Threads != 1) m.OneThread = true;
      m.AtEnd = true;
      return !Onward && DecodeAgain(Index);
    }
  }
  if (fromRecovery && m.AtEnd && MissedByRecovery(Index)) return again();
  if (!Onward && (!m.FromStart || m.Threads != 1) && m.HashOf(Index) != 0 && !m.OverWork && !m.OverTime) {
    // A frame a reading from the first packet on one thread gave that this run did not give (its
    // pictures came out without the times that place them: a key picture whose time the damage
    // took, on several threads): again from the first packet, on one thread, as that reading went.
    if (!m.FromStart) m.DamagedFrom.insert(m.RunKey);
    if (m.Threads != 1) m.OneThread = true;
    m.AtEnd = true;
    return DecodeAgain(Index);
  }
  if (m.FromStart && m.Threads == 1 && (m.OverWork || m.OverTime) && !Onward) {
    // The bound stopped a decoder on one thread from the first packet before the frame: a seek to
    // a frame past the last it gave, from there, is refused at once from now on.
    m.FromStartReach = std::min(m.FromStartReach, std::max<int64_t>(m.LastFrame, 0));
    m.OverFromStartWork = m.OverFromStartWork || m.OverWork;
  }
  m.AtEnd = true;  // the decoder's place is unknown now: the next frame is sought afresh
  return false;
}

void TIEMediaGraph::NoteRunFrame(int64_t Frame) {
  TImpl& m = *FImpl;
  if (!m.RunWhole) {
    // A run from a recovery point gives whole pictures from the frame a run from there was
    // confirmed at (the same packets from the same start give the same pictures).
    const auto whole = m.RecoveryWholeFrom.find(m.RunKey);
    const auto wrong = m.RecoveryWrongTo.find(m.RunKey);
    m.RunWhole = whole != m.RecoveryWholeFrom.end() && Frame >= whole->second &&
                 (wrong == m.RecoveryWrongTo.end() || Frame > wrong->second);
  }
  // Its fingerprints are kept while it is not whole, or while a later run waits to be compared.
  if (!m.RunWhole || m.ProbeKey >= 0) m.RunHashes.push_back({Frame, PictureHash(m.Frame), m.RunWhole});
}

int64_t TIEMediaGraph::CompareWithProbe() {
  TImpl& m = *FImpl;
  // The later run's frames against this run's: the last one where they differ is given wrongly
  // by the later run (this one started earlier, or whole), and from the first after it where they
  // agree the later run's pictures are whole.
  std::unordered_map<int64_t, uint64_t> here;
  for (const TImpl::TRunFrame& r : m.RunHashes) here.emplace(r.Frame, r.Hash);
  int64_t differ = -1, agree = INT64_MAX;
  for (const TImpl::TRunFrame& p : m.Probe) {
    const auto it = here.find(p.Frame);
    if (it == here.end()) continue;
    if (it->second != p.Hash) {
      differ = std::max(differ, p.Frame);
      agree = INT64_MAX;
    } else if (p.Frame > differ) {
      agree = std::min(agree, p.Frame);
    }
  }
  if (differ >= 0) {
    int64_t& to = m.RecoveryWrongTo.emplace(m.ProbeKey, differ).first->second;
    to = std::max(to, differ);
  }
  if (agree != INT64_MAX) {
    int64_t& from = m.RecoveryWholeFrom.emplace(m.ProbeKey, agree).first->second;
    from = std::min(from, agree);
  }
  return agree;
}

void TIEMediaGraph::KnowRunHashes(int64_t From) {
  TImpl& m = *FImpl;
  // Only a decoder on one thread that met no damage gives ffmpeg's one-thread pictures for sure.
  if (m.Threads != 1 || m.Damaged) return;
  for (const TImpl::TRunFrame& r : m.RunHashes)
    if (r.Whole || r.Frame >= From) m.KnowHash(r.Frame, r.Hash);
}

void TIEMediaGraph::EndProbe() {
  TImpl& m = *FImpl;
  m.RunHashes.clear();
  m.ProbeKey = -1;
  m.Probe.clear();
}

bool TIEMediaGraph::ConfirmRecovery(int64_t Index, bool Onward) {
  TImpl& m = *FImpl;
  const uint64_t hash = m.RunHashes.back().Hash;
  const uint64_t exact = m.HashOf(Index);
  if (exact != 0 && hash == exact) {
    // Known from a reading from the first packet, or from runs compared before.
    int64_t& from = m.RecoveryWholeFrom.emplace(m.RunKey, Index).first->second;
    from = std::min(from, Index);
    m.RunWhole = true;
    if (m.ProbeKey >= 0) CompareWithProbe();
    EndProbe();
    return true;
  }
  if (exact != 0 || (Onward && m.ProbeKey < 0)) {
    if (exact != 0) {
      int64_t& to = m.RecoveryWrongTo.emplace(m.RunKey, Index).first->second;
      to = std::max(to, Index);
    }
    return false;  // an onward read leaves the comparing to the seek
  }
  const int64_t agree = m.ProbeKey >= 0 ? CompareWithProbe() : INT64_MAX;
  if (agree <= Index) {
    // Two runs from different starts give the same pictures from there to this frame: they no
    // longer depend on what the decoder held before. This one's are whole from there as well.
    int64_t& whole = m.RecoveryWholeFrom.emplace(m.RunKey, agree).first->second;
    whole = std::min(whole, agree);
    KnowRunHashes(agree);
    m.RunWhole = true;
    EndProbe();
    return true;
  }
  if (Onward) return false;
  // Unconfirmed: this run's pictures wait for a run from an earlier start.
  m.ProbeKey = m.RunKey;
  m.Probe = std::move(m.RunHashes);
  m.RunHashes.clear();
  return false;
}

void TIEMediaGraph::SettleProbe() {
  // A whole run gave the frames the later run from a recovery point gave first: whether that
  // one's pictures were whole, and the fingerprints of this one's.
  CompareWithProbe();
  KnowRunHashes(INT64_MAX);
  EndProbe();
}

bool TIEMediaGraph::MissedByRecovery(int64_t Index) {
  TImpl& m = *FImpl;
  // The run from the recovery point did not give the frame (a decoder keeps back the pictures
  // before the point it takes for recovered): an earlier start gives it. Not where the seek's
  // bound stopped it.
  if (m.OverWork || TImpl::Interrupt(&m)) return false;
  int64_t& to = m.RecoveryWrongTo.emplace(m.RunKey, Index).first->second;
  to = std::max(to, Index);
  return true;
}

bool TIEMediaGraph::TakeKept(int64_t Index) {
  TImpl& m = *FImpl;
  if (!m.HasKept() || m.KeptOutput < 0 || static_cast<int64_t>(m.KeptStamps.size()) != m.KeptOutput + 1) return false;
  if (m.KeptConfirmed) {
    // A reading from an IDR picture gave it as this frame, its place confirmed.
    if (m.KeptFrame != Index) return false;
  } else if (m.Known) {
    // The frame is the reading's output of its number, known by its fingerprint.
    if (m.KeptOutput != Index || Index >= static_cast<int64_t>(m.KnownHash.size()) ||
        m.KeptHash != m.KnownHash[static_cast<size_t>(Index)])
      return false;
  } else {
    // A seek restarts at the first packet and takes the first picture that FrameOfDecoded makes
    // this frame, giving up at one past it: the kept picture is that one when the outputs before
    // it are neither. On one thread that decoder gives the reading's pictures; on several it gives
    // them as well, or meets damage and decodes them again on one thread.
    if (StartKey(Index) != 0) return false;
    int64_t lastRank = -1;
    for (int64_t j = 0; j <= m.KeptOutput; ++j) {
      const int64_t frame = j < FPrefix ? j : PlacedFrame(m.KeptStamps[static_cast<size_t>(j)], lastRank);
      if (j == m.KeptOutput) {
        if (frame != Index) return false;
      } else if (frame >= Index) {
        return false;
      }
    }
  }
  // Converted now, or at Open when it was kept (no frame was shown: the rows held nothing).
  const bool converted = m.KeptInRows || ConvertFrame(m.Kept, m.Scaler, m.ScalerRows, FWidth, FHeight);
  m.DropKept();
  FHaveFrame = converted;
  m.AtEnd = true;  // the decoder itself stands where it stood: the next frame is sought afresh
  if (!converted) return false;
  FCurrent = Index;
  m.RowsHold = Index;
  return true;
}

bool TIEMediaGraph::DecodeKnown(int64_t Index, bool Onward) {
  TImpl& m = *FImpl;
  m.Arm();
  if (!Onward && TakeKept(Index)) return true;
  if (!Onward && !Restart(StartKey(Index))) return false;
  // A picture decoded from a key frame is taken only where it is the one the reading from the
  // first packet gave; otherwise an earlier key frame is tried (a decoder read from the first
  // packet gives it as that reading did). An onward read that missed it leaves that to the seek
  // its caller makes next (it may have started at another key frame than a seek would).
  const auto retry = [&] {
    m.AtEnd = true;
    if (m.FromStart || Onward) return false;
    uint8_t& tries = m.KnownTries[static_cast<size_t>(Index)];
    tries = static_cast<uint8_t>(std::min(tries + 1, 2));
    return DecodeKnown(Index, false);
  };
  int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
  while (m.Receive(budget)) {
    const int64_t frame = m.KnownFrameOfDecoded();
    if (frame == Index) {
      const bool same = m.FromStart || PictureHash(m.Frame) == m.KnownHash[static_cast<size_t>(Index)];
      const bool converted = same && ConvertFrame(m.Frame, m.Scaler, m.ScalerRows, FWidth, FHeight);
      FF.av_frame_unref(m.Frame);
      if (same) FHaveFrame = converted;
      if (!same) return retry();
      if (!converted) break;
      FCurrent = Index;
      m.RowsHold = Index;
      return true;
    }
    FF.av_frame_unref(m.Frame);
    if (frame > Index) return retry();  // passed: it did not come where it should
  }
  return retry();
}

bool TIEMediaGraph::DamageTouches(int64_t Index) const {
  const TImpl& m = *FImpl;
  if (!m.Damaged) return false;
  // In a clip whose headers give the places, the decoder forgets every picture before an IDR
  // picture: damage met only in other groups than the frame's (a later group's pictures decoded
  // before the last of the frame's come out, an earlier group's on the way) leaves it whole.
  if (!m.Checked || m.IdrKeys.empty() || Index < FPrefix || Index >= static_cast<int64_t>(FRankOfFrame.size())) return true;
  const int64_t packet = FPacketOfRank[static_cast<size_t>(FRankOfFrame[static_cast<size_t>(Index)])];
  if (packet < 0) return true;
  const int64_t group = GroupOf(packet);
  const auto next = std::upper_bound(m.IdrKeys.begin(), m.IdrKeys.end(), group);
  const int64_t end = next == m.IdrKeys.end() ? INT64_MAX : *next;
  return m.DamagedLast >= group && m.DamagedFirst < end;
}

bool TIEMediaGraph::UndamagedSoFar() {
  TImpl& m = *FImpl;
  // Frames come out in the order of their places: once one at or past the highest place sent has
  // come, every picture sent before the frame given has been decoded and told whether it was whole
  // (a reference picture shown after the B-pictures made from it comes after them). The frames
  // received on the way are kept for the frames after. Only the pictures sent before the frame
  // count: those the decoder is sent while they come would put the highest place further on with
  // each picture, and the reading would go on to the end of the file.
  int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
  double aheadPixels = 0;
  for (const AVFrame* f : m.Ahead) aheadPixels += static_cast<double>(f->width) * f->height;
  // A packet that shows nothing (cut by an edit list: its place is after every frame's) never
  // comes out: waiting for its place would read on to the end of the file.
  for (; m.Scanned < m.HighestSent && m.Scanned + 1 < static_cast<int64_t>(FPackets.size()); ++m.Scanned)
    if (FPackets[static_cast<size_t>(m.Scanned + 1)].Shown)
      m.MaxRankSent = std::max(m.MaxRankSent, FRankOf[static_cast<size_t>(m.Scanned + 1)]);
  for (;;) {
    if (DamageTouches(m.LastFrame)) return false;
    const AVFrame* last = m.Ahead.empty() ? nullptr : m.Ahead.back();
    const int64_t d = last ? last->pts : m.LastStamp;
    const int64_t rank = d >= 0 && d < static_cast<int64_t>(FPackets.size()) ? FRankOf[static_cast<size_t>(d)] : -1;
    if (rank >= m.MaxRankSent) return true;
    if (!m.ReceiveDecoded(budget)) return !DamageTouches(m.LastFrame) && m.Drained;  // the end: every picture decoded
    // The pictures held to look past the frame are held to four of the largest the clip was
    // admitted with: a decoder that holds back more tells nothing the graph could keep.
    aheadPixels += static_cast<double>(m.Frame->width) * m.Frame->height;
    if (m.MaxPixels > 0 && aheadPixels > 4.0 * static_cast<double>(m.MaxPixels)) {
      FF.av_frame_unref(m.Frame);
      return false;
    }
    AVFrame* f = FF.av_frame_alloc();
    if (!f) return false;
    FF.av_frame_move_ref(f, m.Frame);
    m.Ahead.push_back(f);
  }
}

int64_t TIEMediaGraph::RankOfDecoded() {
  TImpl& m = *FImpl;
  // The frame's stamp is the decode index of its packet; a frame whose packet has no known
  // place follows the one before it.
  const int64_t d = m.Frame->pts;
  m.LastStamp = d;
  int64_t rank = d >= 0 && d < static_cast<int64_t>(FPackets.size()) ? FRankOf[static_cast<size_t>(d)] : -1;
  if (rank < 0) rank = m.LastRank >= 0 ? m.LastRank + 1 : -1;
  if (rank >= 0 && rank <= m.LastRank) rank = -1;  // out of order: the place is not known
  if (rank >= 0) m.LastRank = rank;
  return rank;
}

int64_t TIEMediaGraph::FrameOfDecoded() {
  TImpl& m = *FImpl;
  int64_t frame = -1;
  if (m.FromStart && m.Outputs < FPrefix) {
    frame = m.Outputs;  // counted from the first packet
  } else {
    const int64_t rank = RankOfDecoded();
    if (rank >= 0) {
      auto first = FRankOfFrame.begin() + static_cast<std::ptrdiff_t>(std::min<int64_t>(FPrefix, FrameCount()));
      auto it = std::lower_bound(first, FRankOfFrame.end(), rank);
      if (it != FRankOfFrame.end() && *it == rank) frame = it - FRankOfFrame.begin();
    }
  }
  if (m.FromStart) ++m.Outputs;
  m.LastFrame = frame;
  return frame;
}

bool TIEMediaGraph::DecodeNext(int64_t& Index) {
  if (!FImpl) return false;
  // The next frame that decodes, as a player goes on past damage: a frame refused at once (see
  // SeekError) is passed over, and a few others that do not decode (each a seek); where several
  // in a row do not, the graph goes on at the next group of pictures. A graph asked to stop stops
  // looking.
  int64_t i = FCurrent.load() + 1;
  int failed = 0;
  while (i < FrameCount() && !FStopRequest) {
    if (DecodeAt(i)) {
      Index = i;
      return true;
    }
    if (FImpl->RefusedAtOnce || ++failed < 3) {
      ++i;
      continue;
    }
    failed = 0;
    i = std::max(i + 1, NextGroupFrame(i));
  }
  return false;
}

int64_t TIEMediaGraph::NextGroupFrame(int64_t Index) const {
  const TImpl& m = *FImpl;
  int64_t next = FrameCount();
  for (const int64_t key : FKeys) {
    int64_t frame = -1;
    if (m.Known) {
      const auto it = m.FrameOfStamp.find(key);
      if (it != m.FrameOfStamp.end()) frame = it->second;
    } else {
      frame = FirstFrameFrom(key);
    }
    if (frame > Index) next = std::min(next, frame);
  }
  return next;
}
