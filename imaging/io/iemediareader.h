// The media graph's reader of one file (internal to the graph, see iemediagraph.h): its demuxer,
// its decoder, where both stand, and what the decoder told since it was restarted. The graph
// holds one; a long clip's reading from its first packet holds a second (see Indexer).
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "imaging/io/iemediaffmpeg.h"
#include "imaging/io/iemediagraph.h"
#include "imaging/io/iemediaheaders.h"
#include "imaging/io/iemediaintra.h"
#include "imaging/io/iemediampeg2.h"

namespace iemedia {

// What a decoder gave for a window of packets (see TImpl::ReadWindow).
struct TWindowRead {
  std::vector<int64_t> Shown;   // the stamps of the frames of the window's packets, in its order
  std::vector<int64_t> Stamps;  // every frame's stamp, in its order
  std::vector<uint64_t> Hashes;  // with one decoding thread: every frame's fingerprint
  bool Ordered = true;  // no frame of a packet before the window after one of the window
  bool AfterEnd = false;  // a frame of a packet past the window came before one of the window's
  bool Damaged = false, Ended = false;
  bool Sent = true;  // the window was not sent whole (the read stopped early)
};

}  // namespace iemedia

struct TIEMediaGraph::TImpl {
  AVFormatContext* Format = nullptr;
  std::string FileName;
  const AVCodec* Decoder = nullptr;
  // The stream's parameters as the opening found them (after its look at the streams): every
  // decoder of the clip is opened with them, as a player opens its one decoder. The demuxer
  // changes the stream's own as it reads on: its parser takes an MPEG-2 stream whose sequence
  // header lost its extension to damage for MPEG-1 until the next whole one, and a decoder
  // opened with that coding while the demuxer stands there does not open.
  std::shared_ptr<AVCodecParameters> Params;
  const AVCodecParameters* StreamParams() const { return Params ? Params.get() : Format->streams[Stream]->codecpar; }
  // Takes a copy of the stream's parameters as they stand now into Params (kept as they are where
  // the copy fails).
  void KeepParams() {
    AVCodecParameters* p = iemedia::FF.avcodec_parameters_alloc();
    if (!p) return;
    if (iemedia::FF.avcodec_parameters_copy(p, Format->streams[Stream]->codecpar) < 0) {
      iemedia::FF.avcodec_parameters_free(&p);
      return;
    }
    Params.reset(p, [](AVCodecParameters* q) { iemedia::FF.avcodec_parameters_free(&q); });
  }
  // The pictures of every decoder of the clip, this reader's and its second reader's (see
  // TPicturePool): made once for the clip, not again by each decoder a seek makes.
  std::shared_ptr<iemedia::TPicturePool> Pictures = std::make_shared<iemedia::TPicturePool>();
  // This reader's decoder as the pool serves it: whether the run under way marks its pictures (see
  // MarkRun).
  iemedia::TPicturePool::TClient PictureClient;
  AVCodecContext* Codec = nullptr;
  // MPEG-4 part 2 streams are indexed through FFmpeg's unpacking filter: the AVI files of some
  // encoders pack a B-frame into the packet of the frame before it and leave a small placeholder
  // packet in its place; the filter moves each B-frame into its placeholder, one packet out for
  // each in, so that the index reads each packet's picture kind where its decoder shows it. It is
  // freed after the index: the decoder takes the packets as stored.
  AVBSFContext* Unpack = nullptr;
  // Only a packet the filter can change goes through it (see ReadVideo): one holding more than
  // one picture (or none, or a start code out of place), or user data, or any while it may hold
  // a B-frame.
  int UnpackInSize = 0;  // the size of the packet last given to the filter
  iemedia::TMpeg4Times UnpackTimes;  // the layer as the packets read (before the filter) say
  bool UnpackRefused = false;  // the first picture of the packet last given is refused
  bool UnpackGiven = false;  // the filter was given a packet since it was last flushed
  bool UnpackHolds = false;  // one of them may have left it a B-frame (not one of one picture)
  bool UnpackNoPicture = false;  // the packet last given had no picture (see ReadVideo)
  bool UnpackPacked = false;  // the last packet of a picture given held two: the filter holds a B-frame
  // While indexing an MPEG-4 part 2 stream: ReadVideo reads the first picture of each packet it
  // gives into PacketVop, on Times (see Mpeg4Picture), so that each packet is read once.
  bool ReadsPictures = false;
  iemedia::TMpeg4Vop PacketVop;
  bool Repacked = false;  // the filter changed a packet: the stream was packed
  SwsContext* Scaler = nullptr;
  // Its output: the graph's current frame (see TIEMediaGraph::FHaveFrame), kept in the scaler's
  // rows and copied from them when asked, rather than copied at each frame into a second
  // picture (of 4K, 25 MB more for the system to clear and map).
  iemedia::TScalerRows ScalerRows;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  int Stream = -1;
  AVRational TimeBase{1, 1};
  // When the operation under way started: TIEMediaGraph::ClockMs and WorkMs (thread, process).
  int64_t ArmedClock = 0, ArmedThreadWork = 0, ArmedProcessWork = 0;
  // Since then: the pixels of the pictures the decoder gave beyond what their own packets hold
  // (see TIEMediaGraph::OperationFloorPixels); whether they passed the bound.
  double WorkPixels = 0;
  bool OverWork = false;
  bool OverTime = false;  // it ran past its processor time, or waited past the hang bound
  // The seek under way refused its frame at once: a frame made from a concealed picture past
  // where the clip's reading from its first packet stopped at the bound (see OverStamps).
  bool RefusedAtOnce = false;
  // A reading from the first packet made over several operations (the second reader's): its
  // pictures are counted against the bound from the first packet on, so it stops where a decoder
  // restarted there stops within one operation (see OverStamps).
  bool CountsFromStart = false;
  // The graph's packets (their sizes, by decode index), for the pictures' own bytes.
  const std::vector<TPacketInfo>* PacketTable = nullptr;
  // The graph's count of the pictures its decoders gave (see PicturesDecoded).
  std::atomic<int64_t>* Decoded = nullptr;
  // The graph's count of the video packets its readers read after the index (see VideoPacketsRead).
  std::atomic<int64_t>* PacketsRead = nullptr;
  // The most pixels a picture the decoders make may have (the clip's picture as the read budget
  // admitted it); 0 for no bound of ours.
  int64_t MaxPixels = 0;
  int64_t FileBytes = 0;  // the file's size at Open
  bool AtEnd = false;  // the demuxer is exhausted and the decoder drained
  bool Drained = false;  // the end was sent to the decoder
  int64_t NextPacket = -1;  // decode index of the next video packet read, -1 unknown
  int64_t LastRank = -1;    // rank of the last frame the decoder gave since it was flushed
  int64_t LastFrame = -1;   // frame index of the last frame it gave, -1 none or unknown
  int64_t LastStamp = -1;   // the decode index stamped on that frame
  bool FromStart = false;   // the decoder was restarted at the first packet
  int64_t Outputs = 0;      // the frames it gave since then
  bool Mpeg4 = false;       // an MPEG-4 part 2 stream (the kinds of its pictures are read)
  // MPEG-1 or MPEG-2 video: its decoder runs several threads over the slices of one picture, and
  // so run it neither reports a damaged slice nor conceals it as on one thread (a far seek into a
  // clip damaged where no header shows would take another picture without a word).
  bool Mpeg12 = false;
  iemedia::TMpeg4Times Times;        // its layer's time resolution (see Mpeg4Picture)
  // The fingerprints of the headers its extra data holds (see TMpeg4Vop::Layer; 0 none), and the
  // profile of its sequence header (-1 none).
  uint64_t ExtraLayer = 0, ExtraObject = 0;
  int ExtraProfile = -1;
  int ExtraLavc = -1;  // the encoder its user data names (see TMpeg4Vop::Lavc)
  // MPEG-4 part 2 whose user data names ffmpeg's encoder only, of a version (58 on) whose pictures
  // its decoder takes with none of the workarounds it guesses from an encoder's name and build:
  // the one guess left is the padding's (see OpenDecoder).
  bool GuessesPaddingOnly = false;
  // H.264 or H.265 stored as length-prefixed NAL units: the length's size in bytes, else 0.
  int NalLengthSize = 0;
  // H.264 (both layouts): its headers, read packet by packet while indexing.
  std::unique_ptr<iemedia::TH264Headers> H264;
  // H.264: a packet carries a parameter set other than the extra data's (see
  // iemedia::TH264Picture::OtherSets); MPEG-1 and MPEG-2: a packet states a colour description
  // other than the extra data's (see iemedia::TMpeg2Headers::OtherColours). A decoder keeps
  // either through a flush: each run starts on a new decoder (see TIEMediaGraph::Restart).
  bool PacketSets = false;
  // H.265 (both layouts): its headers, read packet by packet while indexing, as H.264's.
  std::unique_ptr<iemedia::TH265Headers> H265;
  // Motion JPEG, VP8, VP9, ProRes and the other codings iemedia::TKeyHeaders reads: the reader of
  // their packets' key frames, read packet by packet while indexing. KeysRead: it read
  // every packet, so that a long clip's far seek decodes from the key frame before the frame rather
  // than reading from the first packet (see TIEMediaGraph::SeeksFromKey).
  std::unique_ptr<iemedia::TKeyHeaders> KeyHeaders;
  bool KeysRead = false;
  // MPEG-1 and MPEG-2 video: its headers, read packet by packet while indexing; and whether they
  // read as frame pictures throughout (no field pictures, none of MPEG-1's D-pictures), each
  // packet's but the suspects' whole: its key frames are then its I-pictures and its leading
  // B-pictures known, so that a long clip's far seek starts at the I-picture before the frame (see
  // TIEMediaGraph::SeeksFromKey).
  std::unique_ptr<iemedia::TMpeg2Headers> Mpeg2;
  bool Mpeg2Checked = false;
  // The packets found suspect at Open (decode indices, rising). A far seek into a clip whose
  // headers tell its key frames (MPEG-1/2 and the codings TKeyHeaders reads) decodes from the key
  // frame only where none lies among the packets it decodes, from there to the frame's.
  std::vector<int64_t> OpenSuspects;
  bool NoSuspectIn(int64_t From, int64_t To) const {
    const auto suspect = std::lower_bound(OpenSuspects.begin(), OpenSuspects.end(), From);
    return suspect == OpenSuspects.end() || *suspect > To;
  }
  // H.264 or H.265 whose every packet's headers were read (see TIEMediaGraph::OrderByHeaders): its
  // frames' places are known without decoding where the headers read whole, so a long clip's
  // frames are not read from its first packet to learn them (see IndexThrough).
  bool Checked = false;
  // The first suspect packet (decode index) whose group could not be decoded at Open: the places
  // after it are not known from the headers (INT64_MAX: none).
  int64_t Unresolved = INT64_MAX;
  // MPEG-4 part 2: the key frame of the group holding the first suspect packet (INT64_MAX: no
  // suspect). The groups before it read from their own key frames give ffmpeg's frames, each
  // counted where the places put it; a picture at or after it may be concealed, keep a layer
  // header the damage made, or lose a packed picture, so its frames are read from the first packet.
  int64_t CleanBefore = INT64_MAX;
  // Per packet: a B-picture that follows an I-picture in decode order and is shown before it
  // (it needs the picture before that I-picture).
  std::vector<char> LeadingB;
  // The palettes the packets carried when the clip was indexed (8-bit clips: raw video, RLE and
  // other palette codings), each from its packet (decode index) on. A demuxer gives a palette with
  // the packet read after its header or a palette change, once: the indexing took it, and after a
  // seek the packets read again carry none. So each packet sent without one is given the palette
  // in force where it stands (see GivePalette), as a reading from the first packet has it.
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> Palettes;
  int64_t HoldAfter = -1;  // the key frame a seek started at, while its leading B-pictures come
  std::unordered_map<int64_t, int64_t> PacketAtPos;  // byte position -> decode index
  // Since the decoder was restarted: it reported a picture that does not decode whole (a frame
  // whose damage it concealed, or a packet it refused). How it conceals damage depends on all it
  // read before (an MPEG-4 part 2 decoder's guesses about the encoder's habits grow with every
  // picture), so such a run from a later key frame can give pictures other than a reading from the
  // first packet does.
  bool Damaged = false;
  // The first and last packets (decode indices) of that damage; a report that names no packet
  // counts as one at the key frame (the earliest it can be).
  int64_t DamagedFirst = INT64_MAX, DamagedLast = -1;
  void NoteDamage(int64_t Packet) {
    const int64_t d = Packet >= 0 ? Packet : std::max<int64_t>(RunKey, 0);
    DamagedFirst = std::min(DamagedFirst, d);
    DamagedLast = std::max(DamagedLast, d);
    Damaged = true;
  }
  int64_t RunKey = -1;         // the key frame the decoder was restarted at
  int64_t HighestSent = -1;    // the highest decode index sent since the restart
  int64_t Scanned = -1;        // the packets up to here are in MaxRankSent
  int64_t MaxRankSent = -1;    // the highest place of the packets sent since the restart
  std::deque<AVFrame*> Ahead;  // frames received to look past the frame wanted, in their order
  // The key frames from which a run met damage: frames sought there are decoded from the first packet.
  std::unordered_set<int64_t> DamagedFrom;
  // A run from a recovery point (see TPacketInfo::Recovery) gives pictures that depend on what the
  // decoder held before until the column refreshed last has swept the picture, and in practice
  // longer: a decoder started at one misses the pictures the marking of reference pictures names,
  // keeps others in their place, and builds later pictures from them (x264's first recovery point
  // after the IDR picture of a clip, say, gives pictures that differ until after the next one). A
  // picture of such a run is taken only where it is known to be ffmpeg's one-thread picture (its
  // fingerprint from a reading from the first packet, FrameHashes), or where a run from the start
  // before gives the same picture: the pictures then no longer depend on what the decoder held
  // before the recovery point. Once a run from a recovery point gave a picture so confirmed, its
  // later pictures are taken as they come (the decoder caught up with the stream), and a run
  // started there again takes the frames from that one on (RecoveryWholeFrom); where it gave
  // another picture or none, the frames up to that one are decoded from an earlier start
  // (RecoveryWrongTo). What the clip learns so is kept until it closes.
  bool RunWhole = true;  // the run under way gives whole pictures (its start, or a picture confirmed)
  // The frames it gave and their fingerprints while it was not whole or another run waits to be
  // compared with it, and whether each was whole then.
  struct TRunFrame {
    int64_t Frame;
    uint64_t Hash;
    bool Whole;
  };
  std::vector<TRunFrame> RunHashes;
  std::unordered_map<int64_t, int64_t> RecoveryWholeFrom, RecoveryWrongTo;  // by recovery point
  // During a seek: the run from a recovery point whose picture waits to be compared with a run from
  // an earlier start (its key frame, -1 none, and its frames' fingerprints).
  int64_t ProbeKey = -1;
  std::vector<TRunFrame> Probe;
  bool RecoveryRetry = false;  // the seek is tried again from an earlier start: not armed again
  std::unordered_map<int64_t, int64_t> PacketAtDts;  // decode time -> decode index
  // A decoder met damage in the clip: decoders from then on run one thread (see OpenDecoder).
  bool OneThread = false;
  // The readings at Open, which tell whether the clip is damaged: their decoders run one thread.
  bool Judging = false;
  // The index found packets suspect (their headers, their times): the clip may be damaged where
  // no decoder reported it (see FreshPool).
  bool Suspected = false;
  // The decode-around pass read the whole clip from its first packet to its end: the stamps of
  // the frames it gave, in their order, and whether it met damage.
  bool WholeRead = false, WholeDamaged = false, WholeOneThread = false;
  bool WholeTimedOut = false;  // that window ran past the bound on one operation
  std::vector<int64_t> WholeStamps;
  std::vector<uint64_t> WholeHashes;  // on one thread: the fingerprints of its frames
  // A clip whose reading from the first packet on one thread met damage has its frames known by
  // that reading: frame N is its N-th frame, which packet it came from (its stamp) and its
  // picture's fingerprint. A frame is then decoded from the key frame before its packet and
  // taken where the decoder gives the same picture (past the damage, or where the decoder
  // recovered from it), else from the key frame before that, else from the first packet.
  bool Known = false;
  std::vector<int64_t> KnownStamp;
  std::vector<uint64_t> KnownHash;
  std::unordered_map<int64_t, int64_t> FrameOfStamp;  // the frames of stamps given once
  std::vector<uint8_t> KnownTries;  // per frame: the key frames tried that did not give it
  int Threads = 0;  // the decoder's thread count as asked (0 as many as processors)
  // The frame whose picture the scaler's rows hold as ffmpeg's one-thread frame (given by a reading
  // from the first packet, by one from an IDR picture that decoded it whole, by a decoder on one
  // thread, or checked against such a reading's fingerprint), -1 none: a seek to it again has
  // nothing to decode. Any seek may write the rows, so it is set again only where one ends.
  int64_t RowsHold = -1;
  // A clip too long to be read whole at Open: a reader of its own reading it from the first
  // packet on one thread as far as frames are asked for (see TIEMediaGraph::IndexThrough), the
  // stamps and fingerprints of the frames it gave, and how far the places give them: the frames
  // before IndexGood are the places' (past it the places gave another frame, or the reading met
  // damage there).
  //
  // A clip whose frames' places its headers give (Checked) has that reading start at the IDR
  // picture before the frame asked for (IndexFrom; IndexBase the frame of its first picture)
  // rather than at the first packet, where no suspect packet before it stayed unresolved: the
  // decoder forgets every picture before an IDR picture, so the pictures it decodes whole are the
  // ones a reading from the first packet gives, and each frame it gives is checked against the
  // places as the reading from the first packet's are. IndexStamps and IndexHashes are its
  // outputs, in order; IndexGood a frame.
  std::unique_ptr<TImpl> Indexer;
  bool LongReading = false;  // the clip was given that reader at Open
  std::vector<int64_t> IndexStamps;
  std::vector<uint64_t> IndexHashes;
  int64_t IndexLastRank = -1;
  int64_t IndexGood = INT64_MAX;
  int64_t IndexFrom = 0, IndexBase = 0;
  // A reading from an IDR picture confirms a frame only where its picture is decoded whole and
  // made from pictures decoded whole: a concealed picture depends on what the decoder did long
  // before (the memory it reuses), so it and the pictures decoded after it up to the next IDR
  // picture are a reading from the first packet's to give. The frames it gave that wait for the
  // pictures decoded before them in their group to come out (IndexPending), that group's IDR
  // picture (IndexGroup), the highest place given in it, and its first picture found concealed
  // (IndexTaint, a decode index; INT64_MAX none).
  struct TPendingFrame {
    int64_t Frame, Stamp;
    uint64_t Hash;
  };
  std::deque<TPendingFrame> IndexPending;
  int64_t IndexGroup = -1, IndexTopRank = -1, IndexTaint = INT64_MAX;
  std::vector<int64_t> IdrKeys;  // the IDR pictures' decode indices, rising
  // A clip where a reading found a picture concealed keeps its reading from the first packet
  // where it stands while a reading from an IDR picture takes Indexer's place: the frames made
  // from a concealed picture are that reading's to give, so a later seek to one at or after where
  // it stands reads on from there rather than from the first packet again (a seek to one before it
  // still starts anew). One such reading a clip, freed with the clip.
  std::unique_ptr<TImpl> Parked;
  std::vector<int64_t> ParkedStamps;
  std::vector<uint64_t> ParkedHashes;
  int64_t ParkedLastRank = -1;
  // Sets Indexer's reading aside when it is one from the first packet worth keeping (see Parked),
  // in place of one set aside before.
  void ParkReading() {
    if (!Indexer || IndexFrom != 0 || ConcealedFrom.empty() || IndexGood < static_cast<int64_t>(IndexStamps.size())) return;
    Parked = std::move(Indexer);
    ParkedStamps = std::move(IndexStamps);
    ParkedHashes = std::move(IndexHashes);
    ParkedLastRank = IndexLastRank;
    IndexStamps.clear();
    IndexHashes.clear();
  }
  // Takes the reading set aside back into Indexer (the reading there dropped) when it stands at or
  // before frame Index; false (nothing changed) otherwise.
  bool UnparkReading(int64_t Index) {
    if (!Parked || static_cast<int64_t>(ParkedStamps.size()) > Index) return false;
    Indexer = std::move(Parked);
    IndexStamps = std::move(ParkedStamps);
    IndexHashes = std::move(ParkedHashes);
    IndexLastRank = ParkedLastRank;
    ParkedStamps.clear();
    ParkedHashes.clear();
    IndexFrom = IndexBase = 0;
    IndexGood = INT64_MAX;
    IndexPending.clear();
    IndexGroup = IndexTopRank = -1;
    IndexTaint = INT64_MAX;
    return true;
  }
  // The groups (by IDR picture) where a reading found a picture concealed, and its lowest decode
  // index in each: the frames of the packets from there to the next IDR picture are shown only as
  // a reading from the first packet gives them (see MadeFromConcealed).
  std::unordered_map<int64_t, int64_t> ConcealedFrom;
  // The packets the groups decoded around suspect packets at Open showed nothing for, though their
  // headers named a picture that did not read whole, and those they showed a picture for whose
  // headers did not read whole: damaged pictures a decoder may conceal and refer to without
  // reporting it; and the H.265 pictures that refer to a picture no packet before them carried
  // (see iemedia::TH264Picture::MissingReference). A long clip takes each as one found
  // concealed.
  std::vector<int64_t> HiddenDamage;
  // This seek's reading from the first packet was given up: the seek does not make another.
  bool FromStartFailed = false;
  // The fingerprints of the frames such readings gave and the places confirmed, by frame (their
  // pictures on one thread, as a reading from the first packet gives them); 0 where none did.
  std::vector<uint64_t> FrameHashes;
  // Records frame F's fingerprint.
  void KnowHash(int64_t F, uint64_t Hash) {
    if (F < 0) return;
    if (static_cast<int64_t>(FrameHashes.size()) <= F) FrameHashes.resize(static_cast<size_t>(F) + 1, 0);
    FrameHashes[static_cast<size_t>(F)] = Hash;
  }
  // Frame F's fingerprint as such a reading gave it, 0 when none did.
  uint64_t HashOf(int64_t F) const { return F >= 0 && F < static_cast<int64_t>(FrameHashes.size()) ? FrameHashes[static_cast<size_t>(F)] : 0; }
  // That reading, when the bound on one operation (its pictures, see OperationFloorPixels, or its
  // processor time) stopped it in an operation that began at the first packet, or a read failed:
  // the stamps of the frames it gave. What it learned is kept for the clip: a frame past them that
  // only a reading from the first packet gives is refused at once, not decoded to the bound again
  // at every seek (a person stepping through a damaged group of a long clip would wait the bound
  // at each frame). A
  // decoder on one thread restarted at the first packet gives the same frames in the same order,
  // each counted alike, so the bound stops it after the same frames: a seek from there to a frame
  // not among them is refused at once instead of decoding to the bound again.
  bool OverFromStart = false;
  bool OverFromStartWork = false;  // the bound on its pictures stopped it
  // The last frame a seek's decoder on one thread restarted at the first packet gave before the
  // bound stopped it (INT64_MAX: none was stopped): frames past it that a seek decodes from the
  // first packet are refused at once, as past where the reading stopped.
  int64_t FromStartReach = INT64_MAX;
  std::vector<int64_t> OverStamps;
  // DNxHD, read from the first packet: its container marks every packet a key frame, and each
  // packet is one picture of its own bytes, but its decoder refuses a packet (no frame out, the
  // frames after it one on) for damage in its rows' coded data that no header shows. Once the
  // clip's reading from the first packet was given up at the bound (OverFromStart), the places
  // give frame F only where every packet before F's gave its picture: the packets before WholeTo
  // are known so, those before where that reading departed from the places (see
  // TIEMediaGraph::PlacedThrough), and a run that decodes on from there with no packet refused
  // (RunPrev: the last frame it gave, a frame before its first at a restart) moves WholeTo on
  // (see NoteWholeRun). A seek to a frame past WholeTo is refused at once (RefusedUnseen): a
  // decoder started at the frame's own packet would give the picture of a packet before the one
  // ffmpeg shows for the frame where a packet between was refused.
  bool DropsUnseen = false;
  int64_t WholeTo = INT64_MAX;
  int64_t RunPrev = -2;
  bool RefusedUnseen = false;
  // A reading from the first packet was given up (past the bound on one operation, or a read
  // failed) or read the whole clip: none is made again (where the places would have to be
  // checked from there, they stand).
  bool FromStartOver = false;
  // The picture that reading gave as its output KeptOutput (counted from the first packet) while a
  // seek to that frame waited on it, its fingerprint and the stamps of the outputs up to there: the
  // picture a decoder restarted at the first packet on one thread gives there, which the seek shows
  // rather than decoding it again (see TIEMediaGraph::TakeKept). Held for that seek only. At Open,
  // where no frame is shown yet (KeepInRows, the clip's picture KeepWidth x KeepHeight), it is
  // converted into ScalerRows at once (KeptInRows) rather than held: the reading goes on without
  // it, and its decoder needs no further picture in the pool for it.
  AVFrame* Kept = nullptr;
  bool KeptInRows = false;
  // Kept by a reading of a clip whose headers give the places, which confirmed it as frame
  // KeptFrame: its place, and its picture as a reading from the first packet gives it.
  bool KeptConfirmed = false;
  int64_t KeptFrame = -1;
  int64_t KeptOutput = -1;
  uint64_t KeptHash = 0;
  std::vector<int64_t> KeptStamps;
  bool KeepInRows = false;
  int KeepWidth = 0, KeepHeight = 0;

  // Whether the operation under way ran past its bound (see OperationTimeoutMs): its work, counted
  // on the calling thread while the decoder runs on it, else on the process over the decoder's
  // threads; or its time on the clock, against a hang.
  static int Interrupt(void* Opaque) {
    auto* self = static_cast<TImpl*>(Opaque);
    if (self->WorkPixels > OperationFloorPixels) {
      self->OverWork = true;
      return 1;
    }
    if (TIEMediaGraph::ClockMs() - self->ArmedClock > OperationHangMs) return self->OverTime = true, 1;
    const int threads = self->Codec ? self->Codec->thread_count : 1;
    bool over;
    if (threads == 1) {
      over = TIEMediaGraph::WorkMs(false) - self->ArmedThreadWork > OperationTimeoutMs;
    } else {
      // 0: as many as FFmpeg chose, at most one busy per processor.
      const int processors = Processors();
      const int64_t workers = threads <= 0 || threads > processors ? processors : threads;
      over = (TIEMediaGraph::WorkMs(true) - self->ArmedProcessWork) / workers > OperationTimeoutMs;
    }
    self->OverTime = self->OverTime || over;
    return over ? 1 : 0;
  }
  // The processors online, counted once in the process: counting them opens and reads a file of
  // the system's (some microseconds each time), and the bound above looks at the count before
  // every read of a clip decoded on several threads, tens of thousands of times while a long clip
  // is indexed. A processor taken online or off later only moves that bound's share of the work.
  static int Processors() {
    static const int processors = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
    return processors;
  }
  void Arm() {
    if (!CountsFromStart) WorkPixels = 0;
    OverWork = false;
    OverTime = false;
    ArmedClock = TIEMediaGraph::ClockMs();
    ArmedThreadWork = TIEMediaGraph::WorkMs(false);
    ArmedProcessWork = TIEMediaGraph::WorkMs(true);
  }

  // The file opened again at the same stream, its demuxer at the first packet and the stream's
  // parameters as the first opening found them (the new decoders' are taken from them); its reads
  // are bounded as Owner's operations (see Interrupt). A demuxer that makes its streams as it reads
  // packets (MPEG program streams) has none right after the opening: it reads packets, as far as
  // the first opening's look at the streams may have read, until the stream appears, and then goes
  // back to the first byte, from where it gives the packets the first opening read, at the same
  // positions and times. Nil when the file cannot be opened or the stream is not found again.
  AVFormatContext* OpenAgain(TImpl* Owner) const {
    struct stat info {};
    if (::stat(FileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;  // as at Open
    AVFormatContext* f = iemedia::FF.avformat_alloc_context();
    if (!f) return nullptr;
    f->interrupt_callback.callback = &TImpl::Interrupt;
    f->interrupt_callback.opaque = Owner;
    if (iemedia::FF.avformat_open_input(&f, FileName.c_str(), nullptr, nullptr) < 0) return nullptr;  // f freed
    const AVCodecParameters* par = StreamParams();
    if (static_cast<int>(f->nb_streams) <= Stream && (f->ctx_flags & AVFMTCTX_NOHEADER)) {
      bool read = false;
      if (AVPacket* p = iemedia::FF.av_packet_alloc()) {
        const int64_t bound = std::max<int64_t>(f->probesize, 1 << 20);
        int64_t bytes = 0;
        while (static_cast<int>(f->nb_streams) <= Stream && iemedia::FF.av_read_frame(f, p) >= 0) {
          read = true;
          bytes += p->size;
          const bool far = std::max(p->pos, bytes) > bound;
          iemedia::FF.av_packet_unref(p);
          if (far) break;
        }
        iemedia::FF.av_packet_free(&p);
      }
      if (read && iemedia::FF.av_seek_frame(f, -1, 0, AVSEEK_FLAG_BYTE) < 0) read = false;
      if (!read) iemedia::FF.avformat_close_input(&f);  // f nil
    }
    // The coding as the demuxer names it before any look at the packets, which MPEG-1 and MPEG-2
    // video may not tell apart: a transport stream may give MPEG-1 video MPEG-2's stream type
    // (ffmpeg's muxer does), and only its sequence header, which the first opening's look read,
    // says MPEG-1. The two are taken for one (the decoder is opened with the first opening's
    // parameters all the same).
    const auto family = [](AVCodecID Id) { return Id == AV_CODEC_ID_MPEG1VIDEO ? AV_CODEC_ID_MPEG2VIDEO : Id; };
    if (!f || static_cast<int>(f->nb_streams) <= Stream || family(f->streams[Stream]->codecpar->codec_id) != family(par->codec_id)) {
      if (f) iemedia::FF.avformat_close_input(&f);
      return nullptr;
    }
    iemedia::FF.avcodec_parameters_copy(f->streams[Stream]->codecpar, par);
    return f;
  }

  // Opens the file again, its demuxer at the first packet: some demuxers cannot seek to the
  // packets before the first key frame they know. False (the demuxer kept) when that fails.
  bool Reopen() {
    AVFormatContext* f = OpenAgain(this);
    if (!f) return false;
    iemedia::FF.avformat_close_input(&Format);
    Format = f;
    return true;
  }

  // A reader of the same stream from the first packet, with a decoder of its own on one thread
  // (see Indexer); nil when the file cannot be opened again.
  std::unique_ptr<TImpl> NewIndexer() const {
    auto ix = std::make_unique<TImpl>();
    ix->FileName = FileName;
    ix->Stream = Stream;
    ix->TimeBase = TimeBase;
    ix->Decoder = Decoder;
    ix->Params = Params;
    // Of a coding whose decoder leaves rows undecoded without a word, or of a clip that showed
    // damage, the reading takes its pictures from a pool of its own, fresh as ffmpeg's decoder's
    // is: what a decoder leaves unwritten or conceals from the memory it reuses then holds what it
    // holds in ffmpeg's reading, not the pattern the runs from key frames filled the clip's
    // buffers with, nor those runs' pictures (see MarkRun; FreshPool).
    ix->Pictures = FreshPool() ? Pictures->Afresh() : Pictures;
    ix->Mpeg4 = Mpeg4;
    ix->Mpeg12 = Mpeg12;
    ix->MaxPixels = MaxPixels;
    ix->PacketTable = PacketTable;
    ix->Decoded = Decoded;
    ix->PacketsRead = PacketsRead;
    ix->OneThread = true;
    ix->Arm();
    ix->Format = OpenAgain(ix.get());
    if (!ix->Format) return nullptr;
    ix->Packet = iemedia::FF.av_packet_alloc();
    ix->Frame = iemedia::FF.av_frame_alloc();
    if (!ix->Packet || !ix->Frame || !ix->OpenDecoder()) return nullptr;
    ix->PacketAtPos = PacketAtPos;
    ix->PacketAtDts = PacketAtDts;
    ix->NextPacket = 0;
    ix->FromStart = true;
    ix->CountsFromStart = true;
    return ix;
  }

  // The decoding threads a decoder made now runs (0 as many as processors): see OpenDecoder.
  int WantedThreads() const { return Mpeg4 || Mpeg12 || OneThread || Judging ? 1 : std::max(TIEMediaGraph::DecodingThreads, 0); }
  // Whether the decoder's reports of damage are taken (see ThreadedDamageUnreported).
  bool DamageReported() const { return Threads == 1 || !TIEMediaGraph::ThreadedDamageUnreported; }

  // A new decoder for the stream (the one before freed). An MPEG-4 part 2 decoder that is only
  // flushed keeps some of what it read: the times of the pictures before, from which it works
  // out the field times of interlaced B-frames and whether a B-frame is in order, so it decodes
  // the frames after a seek differently from a decoder that reads the file from there. FromKey:
  // for a run from a key frame (see iemedia::TKeyHeaders::GuessesPadding).
  bool OpenDecoder(bool FromKey = false) {
    iemedia::FF.avcodec_free_context(&Codec);
    Codec = iemedia::FF.avcodec_alloc_context3(Decoder);
    if (!Codec) return false;
    // As many decoding threads as processors; one for MPEG-4 part 2, whose decoder takes the
    // field times of interlaced B-frames from the first B-frame each of its threads meets, so
    // that with several threads its frames depend on how many there are; one for MPEG-1 and
    // MPEG-2, whose decoder's threads say nothing of damage (see Mpeg12); and one once the clip
    // showed damage: a decoder running several pictures at once makes the pictures after a
    // damaged one from it before or after it is concealed, as its threads happen to go.
    // One too for the readings at Open, which tell whether the clip is damaged at all.
    Threads = WantedThreads();
    Codec->thread_count = Threads;
    Pictures->Serve(Codec, PictureClient);
    if (MaxPixels > 0) Codec->max_pixels = MaxPixels;
    // So does the MPEG-4 part 2 decoder (of the same family): it tolerates junk after a picture's
    // data as padding while its score says the encoder pads, and a decoder started at a key frame
    // scores anew, so the pictures just after a key frame whose data the damage left junk in
    // are decoded whole there without a word, where a reading from the first packet, long sure
    // that the encoder does not pad, conceals them (seeds 83 and 93 of the B-frames' AVI row, on
    // clips made on one processor). Made without its guesses, such a decoder conceals them too,
    // and says so: only where the stream's encoder asks for no other workaround than the padding.
    if (FromKey && ((KeysRead && KeyHeaders->GuessesPadding()) || (Mpeg4 && GuessesPaddingOnly))) Codec->workaround_bugs = 0;
    if (iemedia::FF.avcodec_parameters_to_context(Codec, StreamParams()) >= 0 && iemedia::FF.avcodec_open2(Codec, Decoder, nullptr) >= 0)
      return true;
    // None kept that did not open: the next run makes a new one rather than flushing it.
    iemedia::FF.avcodec_free_context(&Codec);
    return false;
  }

  ~TImpl() {
    DropKept();
    DropAhead();
    if (Scaler) iemedia::FF.sws_freeContext(Scaler);
    iemedia::FF.av_bsf_free(&Unpack);
    iemedia::FF.av_frame_free(&Frame);
    iemedia::FF.av_packet_free(&Packet);
    iemedia::FF.avcodec_free_context(&Codec);
    if (Format) iemedia::FF.avformat_close_input(&Format);
  }

  // The decode index of a packet just read: by its byte position, else following the one read
  // before, else by its decode time; -1 when none tells.
  int64_t Identify(const AVPacket* P) {
    if (P->pos >= 0) {
      auto it = PacketAtPos.find(P->pos);
      if (it != PacketAtPos.end()) return it->second;
    }
    if (NextPacket >= 0) return NextPacket;
    if (P->dts != AV_NOPTS_VALUE) {
      auto it = PacketAtDts.find(P->dts);
      if (it != PacketAtDts.end()) return it->second;
    }
    return -1;
  }

  // Sends the video packet in Packet, stamped with its decode index (Known, or as Identify
  // finds it). After a seek to an
  // I-picture, the B-pictures shown before it are not sent: the decoder cannot decode them
  // without the picture before it, and MPEG-4 part 2's would take its interval of B-frames from
  // the first one it meets (one that a reading from the start meets only after others). Not in a
  // packed stream: there a stored packet holds a picture more than its place in the index, and
  // the decoder keeps a packed B-picture for the packet after it; one not sent leaves it to be
  // decoded in place of the next picture, which is lost with every picture made from it.
  void Send(int64_t Known = -1) {
    const int64_t d = Known >= 0 ? Known : Identify(Packet);
    NextPacket = d >= 0 ? d + 1 : -1;
    const bool leading =
        !Repacked && d >= 0 && d < static_cast<int64_t>(LeadingB.size()) && LeadingB[static_cast<size_t>(d)];
    if (HoldAfter >= 0 && d > HoldAfter && leading) return;
    if (d != HoldAfter) HoldAfter = -1;
    Packet->pts = d >= 0 ? d : AV_NOPTS_VALUE;
    HighestSent = std::max(HighestSent, d);
    // A run from a key frame of a coding whose decoder passes over some damage silently: its
    // reader tells (see iemedia::TKeyHeaders::DecodesWhole).
    if (KeyHeaders && !FromStart && !KeyHeaders->DecodesWhole(Packet->data, static_cast<size_t>(std::max(Packet->size, 0))))
      NoteDamage(d);
    GivePalette(d);
    const int r = iemedia::FF.avcodec_send_packet(Codec, Packet);
    if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF && DamageReported()) NoteDamage(d);
  }

  // Gives Packet, the packet of decode index D, the palette in force there where it carries none
  // (see Palettes). Every packet is given it, not only a run's first: a decoder keeps the palette
  // it was last given through a flush, and a run may begin anywhere.
  void GivePalette(int64_t D) {
    if (Palettes.empty() || D < 0) return;
    size_t n = 0;
    if (iemedia::FF.av_packet_get_side_data(Packet, AV_PKT_DATA_PALETTE, &n)) return;
    auto at = std::upper_bound(Palettes.begin(), Palettes.end(), D,
                               [](int64_t V, const std::pair<int64_t, std::vector<uint8_t>>& P) { return V < P.first; });
    if (at == Palettes.begin()) return;  // none before it: none a reading from the first packet has
    const std::vector<uint8_t>& palette = std::prev(at)->second;
    if (uint8_t* to = iemedia::FF.av_packet_new_side_data(Packet, AV_PKT_DATA_PALETTE, palette.size()))
      std::memcpy(to, palette.data(), palette.size());
  }

  // A run of the decoder begins, from a key frame (FromKey) or the first packet: one from a key
  // frame of a coding whose decoder leaves rows undecoded without a word marks its pictures, and
  // each it gives that still holds the mark where a row ends met damage (see
  // iemedia::TKeyHeaders::MarksPictures). Only such runs pay for it.
  void MarkRun(bool FromKey) { PictureClient.Mark(FromKey ? Marks() : iemedia::TPictureMarks::None); }
  // How the runs from key frames of this clip's coding mark their pictures (none where its packets'
  // headers were not read). H.265 whose headers were read marks the ends of its rows as VP8 does:
  // its decoder, where a slice's data is damaged, may end the slice before the picture's last
  // block without a word and leave the blocks after as the buffer held them, a picture the pool
  // gave before, which differs between a run from a key frame and a reading from the first packet
  // (seed 304 of the damage table's H.265 row: a P-picture left so, sought from the key frame
  // before it, gave other pictures for it and the three B-pictures made from it).
  iemedia::TPictureMarks Marks() const {
    if (KeysRead && KeyHeaders) return KeyHeaders->MarksPictures();
    return H265 && Checked ? iemedia::TPictureMarks::RowEnds : iemedia::TPictureMarks::None;
  }
  // Whether a reading from the first packet (the clip's own, see NewIndexer, and a seek's
  // decoder restarted there, see TIEMediaGraph::Restart) takes a pool of its own, fresh as
  // ffmpeg's decoder's is: of a coding whose decoder leaves rows undecoded without a word, and of
  // any clip that showed damage, whose decoder may conceal a damaged part from the memory it
  // reuses (FFV1 whose slices fail their CRCs after a damaged key frame: seed 122 of the damage
  // table, whose reading stood at frame 21 while a run from the key frame at 25 took pictures from
  // the shared pool; read on, it gave other pictures for frames 22 and 24). A clip showed damage
  // where a decoder reported it (OneThread), the index found suspect packets, a picture was taken
  // for concealed, or a run from a key frame gave another picture than the reading from the first
  // packet; and every reading at Open, which tells it, takes one. An H.264 picture whose slice
  // header its decoder refuses after it took the picture's buffer (a reordering of its lists past
  // the frame numbers) is shown as that buffer held, without a word: a decoder restarted at the
  // first packet on the pool the runs before used showed another picture than ffmpeg's for it
  // (seed 47 of the damage table's H.264 in MPEG-TS row, frame 59). An undamaged clip's readings
  // share the clip's pool.
  bool FreshPool() const {
    return Marks() != iemedia::TPictureMarks::None || OneThread || Judging || Suspected || !HiddenDamage.empty() || !ConcealedFrom.empty() ||
           !DamagedFrom.empty();
  }

  // Whether the picture the decoder just gave in Frame was not decoded whole (damage concealed).
  bool Flawed() const {
    return (Frame->decode_error_flags != 0 || (Frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) && DamageReported();
  }

  // Counts the picture the decoder just gave in Frame against the operation's bound: its pixels
  // beyond VideoPixelsPerByte a byte of its own packet (its stamp names it; none when it names
  // no packet).
  void CountPicture() {
    if (Decoded) Decoded->fetch_add(1);
    const double pixels = static_cast<double>(std::max(Frame->width, 0)) * std::max(Frame->height, 0);
    const int64_t d = Frame->pts;
    const bool known = PacketTable && d >= 0 && d < static_cast<int64_t>(PacketTable->size());
    const double own = known ? static_cast<double>(std::max((*PacketTable)[static_cast<size_t>(d)].Size, 0)) : 0;
    WorkPixels += std::max(pixels - VideoPixelsPerByte * own, 0.0);
  }

  // Frees the picture kept for a seek.
  void DropKept() {
    iemedia::FF.av_frame_free(&Kept);
    KeptInRows = false;
    KeptConfirmed = false;
    KeptFrame = -1;
    KeptOutput = -1;
    KeptStamps.clear();
  }
  bool HasKept() const { return Kept || KeptInRows; }
  // Keeps the picture in Picture (taken from it), the Output-th from the first packet, its
  // fingerprint and the stamps of the outputs up to it (see Kept).
  void Keep(AVFrame* Picture, int64_t Output, uint64_t Hash, std::vector<int64_t> Stamps) {
    DropKept();
    if (KeepInRows) {
      KeptInRows = iemedia::ConvertFrame(Picture, Scaler, ScalerRows, KeepWidth, KeepHeight);
      iemedia::FF.av_frame_unref(Picture);
      if (!KeptInRows) return;
    } else {
      if (!(Kept = iemedia::FF.av_frame_alloc())) return;
      iemedia::FF.av_frame_move_ref(Kept, Picture);
    }
    KeptOutput = Output;
    KeptHash = Hash;
    KeptStamps = std::move(Stamps);
  }

  // Frees the frames looked ahead at.
  void DropAhead() {
    for (AVFrame*& f : Ahead) iemedia::FF.av_frame_free(&f);
    Ahead.clear();
  }

  // Lets go of what the unpacking filter holds (a B-frame of a packed packet).
  void FlushUnpack() {
    if (Unpack) iemedia::FF.av_bsf_flush(Unpack);
    UnpackGiven = UnpackHolds = false;
    UnpackRefused = UnpackNoPicture = UnpackPacked = false;
  }
  // Reads the next packet of the video stream into Packet (through the unpacking filter where it
  // can change the packet): 0, or FFmpeg's error at the end of the file or on a read failure,
  // AVERROR_EXIT when the time is up.
  int ReadVideo() {
    for (;;) {
      if (Interrupt(this)) return AVERROR_EXIT;
      if (UnpackGiven && iemedia::FF.av_bsf_receive_packet(Unpack, Packet) == 0) {
        Repacked = Repacked || Packet->size != UnpackInSize;
        // The decoder of packed streams keeps a B-frame packed behind a picture only once that
        // picture is decoded: behind a picture it refuses, the B-frame is lost as well.
        if (UnpackRefused) FlushUnpack();
        UnpackRefused = false;
        if (ReadsPictures) PacketVop = iemedia::Mpeg4Picture(Packet->data, static_cast<size_t>(std::max(Packet->size, 0)), Times);
        PacketVop.Stray = PacketVop.Stray || UnpackNoPicture;  // its packet was damaged (below)
        UnpackNoPicture = false;
        return 0;
      }
      const int r = iemedia::FF.av_read_frame(Format, Packet);
      if (r < 0) return r;
      if (Packet->stream_index != Stream) {
        iemedia::FF.av_packet_unref(Packet);
        continue;
      }
      if (PacketsRead) PacketsRead->fetch_add(1, std::memory_order_relaxed);
      const size_t size = static_cast<size_t>(std::max(Packet->size, 0));
      if (!Unpack) {
        if (ReadsPictures) PacketVop = iemedia::Mpeg4Picture(Packet->data, size, Times);
        return 0;
      }
      UnpackInSize = Packet->size;
      // A B-frame the filter holds from a packed packet is let go where a new sequence starts
      // (clips joined one after another: the last packet of one was packed with a B-frame that
      // its clip never shows), as the decoder of packed streams lets it go there. Otherwise the
      // filter would put it in place of the next clip's first picture and drop that.
      if (iemedia::Mpeg4StartsSequence(Packet->data, size)) FlushUnpack();
      const iemedia::TMpeg4Times before = UnpackTimes;
      const iemedia::TMpeg4Vop in = iemedia::Mpeg4Picture(Packet->data, size, UnpackTimes);
      // The decoder of packed streams decodes the B-frame it keeps in place of the packet after
      // the one it was packed in, whose own header it never reads: that packet tells it no time
      // increment length. A placeholder whose marker the damage took read as one of another
      // length (found from its bits), with which the packed P-picture after it read as refused,
      // its B-frame let go, where its decoder shows every frame of the clip as made (a long
      // Xvid AVI clip counted a frame fewer at opening than ffmpeg shows).
      if (UnpackPacked) UnpackTimes = before;
      // A packed packet whose first picture is not coded loses its B-frame too: its decoder shows
      // nothing for that picture and never decodes the B-frame behind it (a P-picture's coded
      // flag damaged, a long Xvid AVI clip counted a frame more at opening than ffmpeg shows).
      UnpackRefused = in.Refused || (in.Kind == 'N' && in.Second);
      // A packet of one picture, while the filter holds nothing, comes out of it as it went in
      // (a stream that is not packed never needs it): given as read, its picture read once. Not
      // one with user data, where the filter clears the flag that says the stream is packed.
      if (!UnpackHolds && in.Type != 0 && !in.Second && !in.Stray && !in.UserData) {
        UnpackRefused = false;  // the filter holds nothing to let go
        if (ReadsPictures) {
          if (Times == before) PacketVop = in, Times = UnpackTimes;
          else PacketVop = iemedia::Mpeg4Picture(Packet->data, size, Times);
        }
        return 0;
      }
      UnpackGiven = true;
      // A packet without a picture's start code after one packed with a B-frame (a placeholder
      // whose start code the damage took or changed into another's): the decoder of packed
      // streams decodes the B-frame it keeps in place of whatever packet comes next, while the
      // filter gives such a packet back as it is and keeps the B-frame for the next picture,
      // dropping that one's own (a long Xvid AVI clip counted a frame fewer at opening than
      // ffmpeg shows for each). The filter is given a placeholder of a picture not coded, whose
      // place it gives the B-frame, as the decoder does; the packet is a suspect.
      UnpackNoPicture = UnpackPacked && in.Type == 0 && size > 0;
      if (UnpackNoPicture) {
        static const uint8_t placeholder[] = {0x00, 0x00, 0x01, 0xB6, 0x40};
        // Its times, place and flags stay (the bytes are let go).
        const int64_t pts = Packet->pts, dts = Packet->dts, pos = Packet->pos, duration = Packet->duration;
        const int flags = Packet->flags, stream = Packet->stream_index;
        iemedia::FF.av_packet_unref(Packet);
        if (iemedia::FF.av_new_packet(Packet, static_cast<int>(sizeof placeholder)) < 0) return AVERROR(ENOMEM);
        std::memcpy(Packet->data, placeholder, sizeof placeholder);
        Packet->pts = pts, Packet->dts = dts, Packet->pos = pos, Packet->duration = duration;
        Packet->flags = flags, Packet->stream_index = stream;
      }
      UnpackHolds = UnpackHolds || in.Type == 0 || in.Second || in.Stray;
      if (in.Type != 0 || UnpackNoPicture) UnpackPacked = in.Second;
      if (iemedia::FF.av_bsf_send_packet(Unpack, Packet) < 0) iemedia::FF.av_packet_unref(Packet);
    }
  }
  // Decodes the packets from From up to End (the decoder restarted at From), then the key frame at
  // End and the packets after it until a frame of End or later comes out (kAfterEnd of them at
  // most), and drains the decoder: the packets of the frames it shows from [First, End) in its
  // order, and every frame's stamp before End (with its picture's fingerprint on one thread) in
  // Read. The key frame at End is decoded as a reading through it decodes it: some pictures come
  // out only then, not at a drain (an H.264 picture after a damaged sequence header, which ffmpeg
  // shows as the IDR picture after it is decoded), and an IDR picture may drop the pictures held.
  // So are the packets after it: an H.264 decoder that holds a picture made after a lost IDR
  // picture gives it only as the packet after the next IDR picture is decoded, and a drain right
  // after that IDR picture loses both (seed 250 of the damage table's AVI row: a long clip
  // counted 55 frames at opening where ffmpeg shows 56). The frames of End and
  // after are not the window's: one before a frame of the window leaves the window out of order.
  // KeepFirst (a window of the whole clip from its first packet): its first picture on one thread
  // is kept as frame 0's (see Kept).
  static constexpr int64_t kAfterEnd = 16;
  void ReadWindow(int64_t From, int64_t First, int64_t End, iemedia::TWindowRead& Read, bool KeepFirst = false) {
    int64_t budget = (End - From) + 64;
    bool past = false;     // a frame of the key frame at End, or of a packet after it, came out
    bool endSent = false;  // the key frame at End was sent
    int64_t after = 0;     // packets sent after it
    for (;;) {
      const int r = iemedia::FF.avcodec_receive_frame(Codec, Frame);
      if (r == 0) {
        CountPicture();
        const int64_t d = Frame->pts;
        if (d >= End) {
          past = true;
          iemedia::FF.av_frame_unref(Frame);
          continue;
        }
        if (past) Read.Ordered = false;
        if (past && d >= First) Read.AfterEnd = true;
        Read.Damaged = Read.Damaged || ((Frame->decode_error_flags != 0 || (Frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) && DamageReported());
        int64_t unwritten = -1;  // rows left undecoded (see MarkRun); the pictures held let go
        if (PictureClient.Marking != iemedia::TPictureMarks::None && Pictures->Unwritten(Frame, PictureClient, unwritten)) Read.Damaged = true;
        if (Threads == 1) Read.Hashes.push_back(iemedia::PictureHash(Frame));
        if (KeepFirst && Threads == 1 && Read.Stamps.empty() && !HasKept()) Keep(Frame, 0, Read.Hashes.back(), {d});
        iemedia::FF.av_frame_unref(Frame);
        Read.Stamps.push_back(d);
        if (d >= First && d < End) Read.Shown.push_back(d);
        else if (!Read.Shown.empty()) Read.Ordered = false;
        continue;
      }
      if (r == AVERROR_EOF) {
        Read.Ended = true;
        return;
      }
      if (r != AVERROR(EAGAIN)) {  // a picture that does not decode
        Read.Damaged = Read.Damaged || DamageReported();
        if (--budget < 0) return;
        continue;
      }
      if (!Read.Sent || --budget < 0 || Interrupt(this)) return;  // the decoder holds what it has
      if (!endSent || (!past && after < kAfterEnd)) {
        const int got = ReadVideo();
        const int64_t d = got == 0 ? Identify(Packet) : -1;
        if (got == 0 && d >= 0 && (endSent ? d > End : d <= End)) {
          Send(d);
          iemedia::FF.av_packet_unref(Packet);
          if (endSent) ++after;
          endSent = endSent || d == End;
          continue;
        }
        if (got == 0) iemedia::FF.av_packet_unref(Packet);
        if (got == AVERROR_EXIT || (got == 0 && d < 0)) return;  // too long, or lost in the file
      }
      iemedia::FF.avcodec_send_packet(Codec, nullptr);  // the window is sent: the decoder gives the rest
      Read.Sent = false;
    }
  }

  // Takes the frames of a damaged clip as a reading from its first packet on one thread gave
  // them: their stamps and fingerprints (see Known).
  void KnowFrames(std::vector<int64_t> Stamps, std::vector<uint64_t> Hashes) {
    KnownStamp = std::move(Stamps);
    KnownHash = std::move(Hashes);
    KnownTries.assign(KnownStamp.size(), 0);
    FrameOfStamp.clear();
    std::unordered_set<int64_t> twice;
    for (size_t f = 0; f < KnownStamp.size(); ++f) {
      const int64_t d = KnownStamp[f];
      if (d < 0 || twice.count(d) != 0) continue;
      if (!FrameOfStamp.emplace(d, static_cast<int64_t>(f)).second) {
        FrameOfStamp.erase(d);
        twice.insert(d);
      }
    }
    Known = true;
  }

  // The frame index of the frame the decoder just gave, in a clip whose frames are known: counted
  // from the first packet, else by its stamp (-1 when its stamp names no frame or several).
  int64_t KnownFrameOfDecoded() {
    int64_t frame = -1;
    if (FromStart) {
      frame = Outputs++;
    } else {
      const auto it = FrameOfStamp.find(Frame->pts);
      if (it != FrameOfStamp.end()) frame = it->second;
    }
    LastFrame = frame;
    return frame;
  }

  // The key frame (of Keys, rising from 0) that frame Index of a known clip is decoded from:
  // the last one at or before its packet, or on later tries the one before that; the first
  // packet when those did not give its picture or its packet is not known.
  int64_t KnownStart(int64_t Index, const std::vector<int64_t>& Keys) const {
    const size_t f = static_cast<size_t>(Index);
    const int64_t d = KnownStamp[f];
    if (KnownTries[f] >= 2 || d < 0 || FrameOfStamp.count(d) == 0) return 0;
    auto key = std::upper_bound(Keys.begin(), Keys.end(), d);  // Keys starts with 0
    const std::ptrdiff_t g = (key - Keys.begin()) - 1 - KnownTries[f];
    return g > 0 ? Keys[static_cast<size_t>(g)] : 0;
  }

  // Reads up to the next packet of the video stream into Packet; false at the end of the file,
  // on a read failure or when the time is up.
  bool ReadVideoPacket() { return ReadVideo() == 0; }

  // Receives the next decoded frame of the video stream; false at the end of the file, on a
  // read failure, when the time is up or when Budget video packets were read (it counts down).
  // A frame the decoder reports as failed is passed over, as a player goes on after it (each
  // such report counts against the budget too).
  bool Receive(int64_t& Budget) {
    if (!Ahead.empty()) {
      iemedia::FF.av_frame_move_ref(Frame, Ahead.front());
      iemedia::FF.av_frame_free(&Ahead.front());
      Ahead.pop_front();
      return true;
    }
    return ReceiveDecoded(Budget);
  }
  // Receive, from the decoder only (not the frames looked ahead at).
  bool ReceiveDecoded(int64_t& Budget) {
    for (;;) {
      int r = iemedia::FF.avcodec_receive_frame(Codec, Frame);
      if (r == 0) {
        CountPicture();
        int64_t unwritten = -1;
        if (Flawed()) NoteDamage(Frame->pts);
        if (PictureClient.Marking != iemedia::TPictureMarks::None && Pictures->Unwritten(Frame, PictureClient, unwritten)) NoteDamage(unwritten);
        return true;
      }
      if (r == AVERROR_EOF) {
        AtEnd = true;
        return false;
      }
      if (r != AVERROR(EAGAIN)) {
        if (DamageReported()) NoteDamage(-1);
        if (--Budget < 0) return false;
        continue;
      }
      if (Budget <= 0 || Interrupt(this)) return false;  // read enough, or too long
      r = ReadVideo();
      if (r < 0) {
        if (r == AVERROR_EXIT || Drained) return false;  // timed out, or nothing more comes
        iemedia::FF.avcodec_send_packet(Codec, nullptr);  // drain the decoder
        Drained = true;
        continue;
      }
      Send();
      --Budget;
      iemedia::FF.av_packet_unref(Packet);
    }
  }
};
