// The media graph's seeks from the key frames a clip's packets' headers tell (Motion JPEG, VP8,
// VP9, ProRes and the others TKeyHeaders reads: see iemediaintra.h and iemediagraph.h).
#include "imaging/io/iemediagraph.h"

#include <cstddef>
#include <cstdint>

#include "imaging/io/iemediareader.h"

bool TIEMediaGraph::SeeksFromReadKey(int64_t Index) {
  const TImpl& m = *FImpl;
  if (!m.LongReading || m.Known || Index < FPrefix || Index >= FrameCount() || Index >= m.IndexGood || m.FromStartFailed)
    return false;
  const int64_t key = StartKey(Index);
  const int64_t packet = FPacketOfRank[static_cast<size_t>(FRankOfFrame[static_cast<size_t>(Index)])];
  if (key <= 0 || packet < key || key >= m.Unresolved) return false;
  // The decoder meets no suspect packet on its way: the headers of every packet from the key frame
  // to the frame's read whole, so each shows the frames its headers say, as in a reading from the
  // first packet (damage in their data that its decoder reports sends the seek there: see
  // DecodeAgain).
  return m.NoSuspectIn(key, packet);
}

bool TIEMediaGraph::DecodeAgain(int64_t Index) {
  TImpl& m = *FImpl;
  if (m.KeysRead && m.LongReading && IndexThrough(Index)) {
    m.AtEnd = true;  // the frames changed: the decoder's place is sought afresh
    if (Index >= FrameCount()) return false;
  }
  return DecodeFrom(Index, false);
}
