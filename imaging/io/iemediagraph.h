// The media graph: our stand-in for the platform's filter graph, over FFmpeg (libavformat,
// libavcodec, libswscale). One graph plays the first video stream of one media file: it opens
// and indexes the file (every video packet in decode order with its times, position and key
// flag, so frame counts and seeks are exact), seeks to a frame and decodes it, and while running
// decodes one frame after another at the stream's pace on a thread of its own. The current
// decoded frame is kept as 24-bit pixels, top row first, blue, green, red per pixel.
//
// Frame N is the N-th frame in presentation order, as a decoder reading the file from its start
// shows them. Each packet's place in that order (its rank) comes from its presentation time;
// where the container leaves those out (AVI stores none, so B-frame streams have them only for
// the frames the demuxer could infer), the missing ones take the free places of the frame grid
// in decode order, since reference frames are shown in the order they are decoded. Without any
// presentation time, key frames stand at their decode position and the frames after them are
// counted in the decoder's output. MPEG-4 part 2 streams are ordered by the kinds of their
// pictures instead (read from each packet's picture header), as their decoder shows them: the
// times some encoders store with their B-frames do not follow that order. Every packet sent to
// the decoder carries its decode index as its time stamp, so each decoded frame says which
// packet it came from.
//
// The frames before the first key frame's are the ones a decoder starting at the first packet
// shows, found by doing so at Open: a clip cut inside a group of pictures starts with packets
// that decode to nothing, or (MPEG-4 part 2) to frames made over a blank picture. When they
// differ from what the packets' places say, they are reached by counting that decoder's output.
//
// Packets whose pictures a decoder may show otherwise than that (damaged, sharing a presentation
// time, out of time: clips joined one after another) are found while indexing; but damage that
// reads well in the headers shows only to the decoder, so a clip is decoded whole at Open and its
// frames placed as the decoder shows them; a long clip is read from its first packet by a reader
// of its own, in order, as far as its frames are asked for, and its frames become that reading's
// before a frame past the first damage or misplaced frame is shown (a clip that cannot be read
// within the bound on one operation keeps the places of its packets). H.264 and H.265 packets'
// headers are read whole while indexing (their order counts place the frames where the
// container's times do not), so a long clip of theirs is read from the IDR picture, or the
// key frame (an open group's, an H.265 random-access point), before a frame far into it, and
// reads from the first packet only the frames made from a picture it conceals (or one whose
// headers did not read whole). MPEG-1 and MPEG-2
// packets' headers are read too (their key frames, leading B-pictures and damaged packets), so a
// long clip of theirs is sought from the I-picture before a frame far into it, as MPEG-4 part 2's.
// A clip whose places still do not give the frames a decoder reading from its first packet shows
// has every frame counted from that packet. A clip
// in which that reading met damage keeps each frame's packet and a fingerprint of its picture: a
// frame is decoded from the key frame before its packet and taken when its picture is the one
// that reading gave (past the damage, or where the decoder recovered from it), else from an
// earlier key frame or the first packet.
//
// Every wait is bounded: file reads stop when an operation has spent more than OperationTimeoutMs of
// processor time (or waited OperationHangMs on the clock), and a seek reads at most the file's packet count (plus the decoder's delay) before giving up.
// The decoders of a clip take their pictures from one pool kept for the clip (see
// iemedia::TPicturePool), and the frame shown stays in the converter's rows; large planes and
// the rows are mapped in huge pages where the system gives them (iemedia::TPictureMemory).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace iemedia {
struct TMpeg4Vop;      // iemediaheaders.h
struct TMpeg2Picture;  // iemediampeg2.h
}

// Writes frames to a media file: AVI with uncompressed 24-bit frames, or ASF with Windows Media
// Video 8 frames. Frames come as 24-bit pixels, top row first, blue, green, red per pixel.
class TIEMediaWriter {
public:
  enum TKind { mwAVI, mwASF };
  TIEMediaWriter();
  ~TIEMediaWriter();
  TIEMediaWriter(const TIEMediaWriter&) = delete;
  TIEMediaWriter& operator=(const TIEMediaWriter&) = delete;
  // Creates the file for frames of Width x Height, one every FrameTime (100-ns units).
  bool Open(const std::string& FileName, TKind Kind, int Width, int Height, int64_t FrameTime, std::string& Error);
  // Time in 100-ns units from the first frame; a frame not later than the previous one is
  // skipped. False when the frame cannot be written.
  bool WriteFrame(const uint8_t* Pixels, int64_t Time);
  // Finishes the file (its index and trailer). False when writing failed.
  bool Close();
  bool IsOpen() const { return FImpl != nullptr; }
  int64_t FramesWritten() const { return FFrames; }

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  int64_t FFrames = 0;
};

// Graph states, as the media control reports them.
enum TIEMediaGraphState : int { mgsStopped = 0, mgsPaused = 1, mgsRunning = 2 };
// Event code posted when a running graph has shown its last frame.
constexpr long IEMediaEventComplete = 1;

class TIEMediaGraph {
public:
  // The bound on one operation (opening, a seek, a reading of the whole clip): the processor time
  // it spent, not the time on the clock, which on a busy machine grows with the other work there.
  // While the decoder runs on one thread that is the processor time of the thread doing the
  // operation (it demuxes and decodes); while it runs on several, the processor time of the whole
  // process divided by the decoder's threads (at most the processors): FFmpeg does not name its
  // threads, and on a quiet machine that quotient is the time the operation takes, as the bound
  // always meant. Other work of the process beside it then counts too, which can only make the
  // operation give up sooner, never hang.
  static constexpr int OperationTimeoutMs = 10000;
  // The time on the clock bounds an operation only against a hang: one that waits without doing
  // work (a starved machine gives a reader little processor time, but some).
  static constexpr int OperationHangMs = 600000;
  // The clocks of those bounds, in milliseconds (tests put pretend ones here): WorkMs(false) the
  // processor time of the calling thread, WorkMs(true) that of the process; ClockMs a steady clock.
  static int64_t (*WorkMs)(bool Process);
  static int64_t (*ClockMs)();
  // The decoders' threads: 0 as many as processors (tests set a number while no graph is open or
  // playing; graphs read it when they make a decoder). A decoder that meets damage decodes on one
  // thread whatever this says: how a decoder running several pictures at once conceals damage
  // depends on how many it runs, and so on the machine.
  static int DecodingThreads;
  // Tests set this to make a decoder running on several threads report no damage at all, as one
  // may when its threads happen to go so: FFmpeg's frame threads hand a thread's error back with
  // another picture or not at all, and conceal a damaged picture or not as the pictures around
  // it are decoded before or after it. The readings that decide whether a clip is damaged (all
  // of those at Open) therefore run on one thread, whose reports do not depend on the machine;
  // and a long clip's frame that a decoder on several threads gives before its reading from the
  // first packet met any damage is taken only where its fingerprint is that reading's.
  static bool ThreadedDamageUnreported;
  // What a clip makes the graph build and do is bounded by its bytes of video data (the read
  // budget, imaging/core/iereadbudget.h). Its picture is declared at Open, before anything is
  // decoded past the demuxer's look at the stream: VideoBytesPerPixel bytes a pixel (the converted
  // frame, the scaler's rows, the caller's bitmap, and the decoder's pictures, references and
  // output, 4:2:0 at a byte and a half each), against the video packets' bytes at
  // VideoPixelsPerByte, and within the budget's memory limit (2 GiB: 134 megapixels at 16 bytes).
  // The decoders are held to the pixels so admitted: a picture whose own headers declare more, in
  // the middle of a clip, is refused.
  static constexpr double VideoBytesPerPixel = 16;
  // Compressed video holds many pixels a byte: a still scene's predicted pictures skip every
  // block in a few bytes, a flat intra picture of H.264's arithmetic coding takes a fraction of a
  // bit a block. The most pixels a byte of any coding the graph plays gives, with room.
  static constexpr double VideoPixelsPerByte = 65536;
  // The pixels one operation (opening's readings, a seek, a decode onward, a reading from the
  // first packet as far as a frame) may decode beyond what the pictures' own packets hold: each
  // picture counts the pixels it has past VideoPixelsPerByte a byte of its own packet, so a long
  // clip's frames, which share nothing, are each judged by their own bytes, not by the whole
  // file's nor by a large key frame's. Pictures of real clips hold that much (x264's predicted
  // pictures of a black 4K clip, every block skipped, take 236 bytes, 35,000 pixels a byte):
  // only pictures of fewer bytes than that count, as those of a clip forged to make a decoder
  // build pictures from nothing do. Past the bound the operation stops as one that ran past its
  // time does (see OperationTimeoutMs). It is some 64 pictures of 4K beyond their bytes.
  static constexpr double OperationFloorPixels = double(int64_t(1) << 29);
  // The most pixels a picture of a clip with Bytes bytes of video data may have: what the read
  // budget admits for them at VideoBytesPerPixel.
  static int64_t AdmittedPixels(int64_t Bytes);
  // A clip of at most this many pixels in all its pictures (a 720p clip of some 270 pictures) is
  // read whole at Open; a longer one is read from its first packet, in order, as far as its
  // frames are asked for (see IndexThrough), unless the groups around its suspect packets were
  // decoded at Open in one reading of the whole clip, which is then taken as a short clip's is.
  // Tests lower it to make small clips long.
  static double WholeDecodePixels;
  // Whether the headers of H.264 and H.265 pictures are read at Open to place the frames and find damaged
  // packets without decoding (see OrderByHeaders), MPEG-1 and MPEG-2 ones to find their key
  // frames and damaged packets (see TakeMpeg2Headers), and those of the codings whose key frames
  // their packets tell (Motion JPEG, VP8, VP9, ProRes, DV: see SeeksFromReadKey). Tests turn it off to have
  // such a clip read as one of a coding whose picture headers are not read: a long clip's frames then
  // change when a reading from its first packet meets damage the checks of the packets did not see.
  static bool HeadersPlaceFrames;

  TIEMediaGraph();
  ~TIEMediaGraph();
  TIEMediaGraph(const TIEMediaGraph&) = delete;
  TIEMediaGraph& operator=(const TIEMediaGraph&) = delete;

  // Opens FileName and decodes its first frame. False (with Error set) when the file cannot be
  // read, is not a media file, has no video stream or no frame that decodes.
  bool Open(const std::string& FileName, std::string& Error);
  void Close();
  bool IsOpen() const { return FImpl != nullptr; }

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // The compressed format's four-character name ("MJPG", "H264", ...).
  const std::string& FormatName() const { return FFormatName; }
  // The frame count and times may be asked on any thread, also while another plays or seeks: a
  // long clip's frames can change when a frame past damage is first decoded (see IndexThrough),
  // and each of these answers from the frames either before or after that change, never from
  // half of it.
  int64_t FrameCount() const;
  // Length in 100-nanosecond units: from the first frame's start to the last frame's end.
  int64_t Duration() const;
  // Average time of one frame in 100-nanosecond units, 0 when the stream does not say.
  int64_t AvgTimePerFrame() const;
  // Start time of frame Index in 100-nanosecond units (from the first frame).
  int64_t FrameTime(int64_t Index) const;
  // The frame shown at Time: the last one that starts at or before it.
  int64_t FrameAtTime(int64_t Time) const;

  // Makes frame Index the current frame (the graph keeps its state: a running graph goes on
  // from there). False when Index is outside the file or the frame does not decode, with the
  // reason in SeekError.
  bool SeekFrame(int64_t Index);
  // Why the last SeekFrame did not make its frame current ("Frame 7000 of clip.mkv cannot be
  // shown: ..."), empty after one that did. A frame made from a damaged picture that only a
  // reading from the clip's first packet decodes as written, past where such a reading stopped at
  // the bound on one operation, is refused at once with that reason. Any thread.
  std::string SeekError() const;
  int64_t CurrentFrame() const { return FCurrent.load(); }
  int64_t CurrentTime() const { return FrameTime(FCurrent.load()); }
  // The picture buffers the clip's decoders were given that had to be made (each plane of a
  // picture one): every decoder of the clip, a seek's new one and the second reader's, takes its
  // pictures from one pool kept for the clip, so seeks make none once the first decoder made
  // what it holds at once. 0 when no clip is open.
  int64_t PictureBuffersMade() const;
  // The blocks of picture memory asked of the system in huge pages so far, by every clip.
  static int64_t HugePageBlocks();
  // Loads the media libraries (FFmpeg and the hundred-odd libraries it pulls in) as the first
  // Open would, through the same loader; false when they cannot be loaded. Loading them is some
  // 0.1-0.3 s of processor time, once a process: a program that plays clips in processes it
  // forks (without exec) loads them before the first fork, and no child loads them again.
  static bool LoadLibraries();
  // The times this process (and, before a fork, its parent) loaded the media libraries: 0 or 1.
  static int64_t LibraryLoads();
  // While a clip is open, the process's malloc keeps FFmpeg's freed pictures for the next ones in
  // a room of its heap marked for huge pages, given back when the last clip closes (see
  // iemediaffmpeg.cpp): the bytes of that room now (0 while no clip is open, or where the C
  // library's malloc is not the one in use), and the planes of the clips' picture pools made
  // there, by every clip.
  static int64_t HeapRoomBytes();
  static int64_t HeapPicturePlanes();
  // The pictures the decoders of the clips this graph opened gave, the second reader's of a long
  // clip included (pictures decoded on the way to a frame as well as the frames shown).
  int64_t PicturesDecoded() const { return FPicturesDecoded.load(); }
  // The video packets the demuxers of the clips this graph opened gave since each was indexed
  // (seeks, readings on, the second reader's): what reaching a frame read of the file.
  int64_t VideoPacketsRead() const { return FVideoPacketsRead.load(); }
  // Copies the current frame (Width x Height x 3 bytes, top row first). False without a frame.
  bool CopyFrame(std::vector<uint8_t>& Pixels);
  // Copies the current frame into rows given by the caller.
  bool CopyFrameRows(const std::function<uint8_t*(int Row)>& RowOf);

  // Frames shown while running are also written to FileName (created at Run, finished at Stop
  // and Close); the frame current at Run is the first. A file that cannot be made or written
  // leaves OutputError set; playing goes on.
  void SetOutput(const std::string& FileName, TIEMediaWriter::TKind Kind);
  const std::string& OutputError() const { return FOutputError; }

  void Run();
  void Pause();
  void Stop();
  TIEMediaGraphState State() const { return FState.load(); }

  // Called on the graph's thread for each frame a running graph decodes, and with
  // IEMediaEventComplete when it reaches the end. A running graph passes over frames that do not
  // decode, as a player goes on past damage: those refused at once (see SeekError), a few others,
  // and where several in a row do not decode, the rest of their group of pictures; it reaches
  // the end only at the clip's last frame.
  std::function<void()> OnNewFrame;
  std::function<void(long Code)> OnEvent;

private:
  struct TImpl;
  // The steps of Open (see iemediaindex.cpp): the file's demuxer and decoder; the index of its
  // video packets; and (under FLock, the index built) the frames placed as the decoder shows
  // them where the headers cannot tell.
  std::unique_ptr<TImpl> OpenReader(const std::string& FileName, std::string& Error);
  bool ReadPacketIndex(TImpl& M, std::vector<int64_t>& Suspects, std::vector<iemedia::TMpeg4Vop>& Vops,
                       int64_t& LastDuration, bool& Cut, std::string& Error);
  void PlaceAsDecoded(std::vector<int64_t> Suspects);
  // MPEG-1 and MPEG-2 video whose packets' headers read as frame pictures (TImpl::Mpeg2Checked):
  // its key frames are its I-pictures a decoder can start at, its leading B-pictures are known
  // (TImpl::LeadingB), and the packets whose headers did not read whole are added to Suspects. Each
  // whole picture's place by its headers is its group of pictures and its temporal reference (see
  // OrderByHeaders).
  void TakeMpeg2Headers(TImpl& M, const std::vector<iemedia::TMpeg2Picture>& Pictures, std::vector<int64_t>& Suspects);
  // H.264 or H.265 whose headers were read (TImpl::Checked): the pictures' order by their headers
  // against the container's times. Where the times are missing or are the decode times (a raw
  // stream put in a container as it comes; a raw H.265 stream without any), the packets take the
  // times in the order their headers give (a decode time out of that order, from damage, takes
  // one between its neighbours': see SteadyDecodeTimes); else a packet that the times place
  // otherwise than its headers is added to Suspects, its time first put between those of its
  // neighbours by the headers where it lies farther from its decode position than its headers'
  // place (or, for a packet its headers do not place, than the headers move any picture): a time
  // damaged where the container keeps it, as a transport stream's packet headers do; and a time
  // that puts its picture among another period's gives way (see OutOfPeriodTimes). MPEG-1 and
  // MPEG-2 (TImpl::Mpeg2Checked) whose presentation times are not their decode times: only those
  // times are repaired, a whole picture's wherever it does not lie between its neighbours' by the
  // headers (its decoder shows a B-picture at once, so any time out of line is the damaged one).
  void OrderByHeaders(TImpl& M, std::vector<int64_t>& Suspects);
  // A packet's place by its headers: its period and order count, then its decode index.
  struct TOrderKey {
    int64_t Period, Poc, Decode;
    bool operator<(const TOrderKey& O) const {
      return Period != O.Period ? Period < O.Period : Poc != O.Poc ? Poc < O.Poc : Decode < O.Decode;
    }
  };
  // The pictures whose stored times put them among another period's pictures (Keys: each packet's
  // place by its headers; ByTime and ByHeaders: the packets in the order of their times and of
  // their headers) are given times their headers' places allow, Step (a frame) after the picture
  // before where there is room.
  void OutOfPeriodTimes(const std::vector<TOrderKey>& Keys, const std::vector<int64_t>& ByTime, const std::vector<int64_t>& ByHeaders,
                        int64_t Step);
  // The times out of line with the headers' order (Keys and ByHeaders as above; AnyOutOfLine: every
  // such time, not only one farther from its decode position than its headers' place, and that of
  // a packet the headers do not place at or before the time of a picture its decoder has shown
  // before it: MPEG-1 and MPEG-2) are put between their neighbours' by the headers and their
  // packets added to Suspects (see OrderByHeaders).
  void OutOfLineTimes(const std::vector<TOrderKey>& Keys, const std::vector<int64_t>& ByHeaders, bool AnyOutOfLine,
                      std::vector<int64_t>& Suspects);
  // The packets without a time among timed ones (ByHeaders: the packets in the order of their
  // headers) are given times their headers' places allow, Step (a frame) after the one before
  // where there is room (one its headers do not place, without room: the time of the one before
  // it), and added to Suspects; whether every packet now has one.
  bool MissingTimes(const std::vector<int64_t>& ByHeaders, std::vector<int64_t>& Suspects, int64_t Step);
  // Pictures shown in decode order whose times are the decode times: a time ahead of or behind
  // both of the pictures' around it, while theirs follow on, is given one between them, Step (a
  // frame) after the one before where there is room, and its packet is added to Suspects.
  void SteadyDecodeTimes(std::vector<int64_t>& Suspects, int64_t Step);
  bool DecodeAt(int64_t Index);          // under FLock
  bool DecodeFrom(int64_t Index, bool Onward);  // under FLock
  // A run from a recovery point (see TImpl::RunWhole), under FLock. Whether a seek to frame Index
  // may start at key frame Key; the frame the run just gave (its fingerprint kept, or the run
  // whole from there); whether the run's picture of frame Index is taken (true), else the run is
  // compared with one from an earlier start; the run compared with this one: where its pictures
  // were wrong, and the first frame from which they agree (INT64_MAX none); this run's
  // fingerprints known as ffmpeg's from frame From (and where it was whole); the comparing done;
  // what a whole run's pictures say of the run compared with; and the run passed frame Index
  // without giving it (true: an earlier start is tried).
  bool RecoveryStarts(int64_t Key, int64_t Index) const;
  void NoteRunFrame(int64_t Frame);
  bool ConfirmRecovery(int64_t Index, bool Onward);
  int64_t CompareWithProbe();
  void KnowRunHashes(int64_t From);
  void EndProbe();
  void SettleProbe();
  bool MissedByRecovery(int64_t Index);
  // The packet a seek to frame Index restarts the decoder at (a key frame or the first packet).
  int64_t StartKey(int64_t Index);
  // DecodeFrom for a clip whose frames a reading from the first packet made known (a damaged
  // clip): see TImpl::Known.
  bool DecodeKnown(int64_t Index, bool Onward);
  // Makes frame Index current from the picture the long clip's reading from its first packet
  // kept for it on its way (see TImpl::Kept), where a seek would show that picture; false (nothing
  // changed) otherwise. Under FLock.
  bool TakeKept(int64_t Index);
  bool DecodeNext(int64_t& Index);       // under FLock: the next frame in presentation order
  // Under FLock: the demuxer of M (the graph's reader or its second) at a key frame at or before
  // Packet, that key frame's packet sent to M's decoder.
  bool SeekToPacket(TImpl& M, int64_t Packet);
  // Empties the decoder and puts the demuxer at key frame Key (under FLock); false when it
  // cannot get there.
  bool Restart(int64_t Key);
  // Fills the ranks, key frames and frame times from FPackets. Untimed: the packets' times are
  // taken as unknown (a stream whose B-frames were packed into the packets before them).
  // InDecodeOrder: the packets' headers were read for their key frames (a coding whose decoder,
  // without a delay, shows each picture as it decodes it): the frames are in decode order.
  void BuildRanks(int VideoDelay, int TimeBaseNum, int TimeBaseDen, bool Untimed, bool InDecodeOrder);
  // The place of the frame the decoder just gave (under FLock), -1 unknown; advances LastRank.
  int64_t RankOfDecoded();
  // The frame index of the frame the decoder just gave (under FLock), -1 when it is none.
  int64_t FrameOfDecoded();
  // Whether the decoder met no damage since its restart in the pictures up to the frame it just
  // gave and those sent before it (received ahead to know, kept for the frames after); under FLock.
  bool UndamagedSoFar();
  // Whether the damage the decoder met since its restart can touch frame Index's picture; under
  // FLock.
  bool DamageTouches(int64_t Index) const;
  // Decodes from the first packet to the first key frame's picture and takes the frames shown
  // before it from that decoder (under FLock); see FPrefix.
  void ObserveStart();
  // Publishes the frame times from FRankOfFrame, FPrefix and FTimeOfRank (under FLock, or in Open
  // before the graph is shown to other threads).
  void SetFrameTimes();
  // Decodes the groups of pictures around the suspect packets (decode indices, rising) and puts
  // the frames of their packets in the order the decoder shows them, leaving out the packets it
  // shows nothing for (under FLock).
  void DecodeAround(const std::vector<int64_t>& Suspects);
  struct TAround;  // its steps
  // Decodes the whole clip from the first packet and, where the places do not give the frames
  // that decoder shows, counts every frame from the first packet instead (under FLock).
  void CountWhereUnplaced();
  // The stamps of the frames a decoder reading the whole clip from its first packet gives, in its
  // order, whether it met damage, and (on one thread, as a damaged clip is read) the fingerprints
  // of their pictures; false when the reading did not reach the end (under FLock).
  bool ReadWholeClip(std::vector<int64_t>& Stamps, std::vector<uint64_t>& Hashes, bool& Damaged);
  // Takes a reading of the whole clip from its first packet on one thread (the stamps of its
  // frames in its order, their fingerprints, whether it met damage): where the places do not give
  // those frames, every frame is counted from the first packet, and a damaged clip's frames are
  // known by that reading (under FLock).
  // Whether the F-th frame of a reading from the first packet, stamped D, is the one the places
  // give as frame F (LastRank: the place of the reading's frame before, advanced).
  bool PlacedAt(int64_t F, int64_t D, int64_t& LastRank) const;
  // The frame the places give the frame stamped D that a decoder restarted at the first packet
  // gives after the place LastRank (advanced), as FrameOfDecoded finds it past FPrefix; -1 none.
  int64_t PlacedFrame(int64_t D, int64_t& LastRank) const;
  // Whether a decoder on one thread restarted at the first packet gives frame Index before the
  // bound on one operation stops it, as the long clip's reading from the first packet told
  // (TImpl::OverStamps); true when that is not known.
  bool ReachedWithinBound(int64_t Index) const;
  // The count of frames a reading from the first packet that gave the frames stamped Stamps gave
  // each at the place the packets give it, from the first frame on: where it first departed from
  // the places (a packet its decoder refused), or where it stopped.
  int64_t PlacedThrough(const std::vector<int64_t>& Stamps) const;
  // A run's frame Frame came out (see TImpl::DropsUnseen): the packets known to give their
  // pictures reach on past it where the run gave every frame from there without a gap.
  void NoteWholeRun(int64_t Frame);
  void TakeWholeReading(std::vector<int64_t> Stamps, std::vector<uint64_t> Hashes, bool Damaged);
  // A clip longer than WholeDecodePixels: its reading from the first packet (on a decoder of its
  // own) goes on until it has given frame Index and the frames the places give match it; where
  // they do not, or the reading met damage, it goes on to the end and the clip's frames become
  // that reading's. True when the frames changed (under FLock). A reading that runs past the
  // bound on one operation is given up: the places stand. A clip whose headers give the places
  // (TImpl::Checked) is read from the IDR picture before the frame instead (IndexFromKey), and
  // from the first packet only where that reading cannot confirm the frame (damage met there
  // does not make it read on to the end).
  bool IndexThrough(int64_t Index);
  // A long MPEG-4 part 2 clip's frame Index is sought from the I-picture before it, as a player
  // seeks, not read from the first packet: its group and the one its decoding starts in lie
  // before every suspect packet (see TImpl::CleanBefore), the stream is not packed, and no
  // reading from the first packet found the places wrong before it. So is an MPEG-1 or MPEG-2
  // clip's whose headers read as frame pictures (TImpl::Mpeg2Checked): a packet whose headers
  // read whole holds one picture of the kind they say, which its decoder shows where the
  // container's times place it, so damage no header shows conceals a picture but does not move
  // the frames after it; the seek's own run tells such damage (a frame it touches is decoded
  // from the first packet, see DecodeFrom). Its suspects matter only among the packets the seek
  // decodes, from the I-picture to the frame's (TImpl::OpenSuspects), not all after the first.
  bool SeeksFromKey(int64_t Index);
  // SeeksFromKey for a clip whose packets' headers tell its key frames (TImpl::KeysRead: Motion
  // JPEG, VP8, VP9, ProRes, DV; see iemediakeyseek.cpp): its frame
  // Index is sought from the key frame before it where no packet from there to the frame's was
  // found suspect at Open, none before it stayed unresolved, and no reading from the first packet
  // found the places wrong before it.
  bool SeeksFromReadKey(int64_t Index);
  // A seek to frame Index whose decoder met damage on its way from a key frame, made again from
  // the first packet: in a clip whose headers tell its key frames, after the long clip's reading
  // from there has checked the frames' places up to it (the damage may make that decoder give
  // more or fewer pictures than the packets); under FLock.
  bool DecodeAgain(int64_t Index);
  // The frame whose place is packet Packet's, -1 none (a packet not shown, or a frame counted from
  // the first packet).
  int64_t FrameOfPacket(int64_t Packet) const;
  // The frame at place Rank, -1 none.
  int64_t FrameOfRank(int64_t Rank) const;
  // The place of the first picture a decoder started at key frame Key shows, -1 none: the key
  // frame's own, or (an IDR or BLA picture, a CRA picture that starts the stream) that of a
  // leading picture decoded after it and shown before it (RADL pictures, made from it and the
  // pictures after it). Every seek and reading from a key frame asks here where its frames begin.
  int64_t FirstRankFrom(int64_t Key) const;
  // The frame of that picture, -1 none.
  int64_t FirstFrameFrom(int64_t Key) const;
  // H.265: whether a decoder started at key frame Key passes over the picture of packet D (after
  // it in decode order) that a reading from the first packet shows: a RASL picture whose order
  // count is not above the key frame's (a CRA or BLA picture), with no RASL picture of a kind
  // others refer to above it between them. A decoder started at a CRA picture passes over RASL
  // pictures so, not only its own leading ones: a later CRA picture's whose order count damage
  // made low comes out of a reading from the first packet but not of a run from there (seed 521
  // of the damage table's H.265 row). Every window decoded at opening and every seek starts
  // where no picture it is to give is passed over.
  bool PassesOver(int64_t Key, int64_t D) const;
  // A clip whose headers give its frames' places (TImpl::Checked): the IDR picture a reading on
  // one thread for frame Index starts at; 0 for the first packet (no such picture, or the places
  // before it not known).
  int64_t ReadingKey(int64_t Index) const;
  // The IDR picture whose group holds packet Packet (0 before the first).
  int64_t GroupOf(int64_t Packet) const;
  // A reading decoded the picture of packet Packet concealed (a clip whose headers give the
  // places): see TImpl::ConcealedFrom.
  void NoteConcealed(int64_t Packet);
  // Whether frame Index is made from a picture a reading found concealed (its own, or one before
  // it in its group): only a reading from the first packet gives it as ffmpeg shows it.
  bool MadeFromConcealed(int64_t Index) const;
  // Makes the clip's second reader read from Key (an IDR picture); false when it cannot get there.
  bool StartReadingAt(int64_t Key);
  // What the second reader's reading met on its way to a frame: the frame given and confirmed;
  // its picture concealed, or made after one concealed (not a reading from the first packet's);
  // a frame the places do not give; the end or a failed read before it; the bound on one
  // operation.
  enum class TReadOn { Reached, Tainted, Unplaced, Stopped, Bound };
  TReadOn ReadFromKey(int64_t Index);
  // IndexThrough for a clip whose headers give its frames' places: the reading for frame Index
  // made from the IDR picture before it, or going on where it stands; true when it gave the
  // frame, confirmed (or a reading from a key frame ran past the bound on one operation: the
  // places stand), false when the reading from the first packet must tell.
  bool IndexFromKey(int64_t Index);
  // Leaves out the frames after the last key frame that do not decode (a file cut short whose
  // index names packets it no longer holds whole); under FLock.
  void DropUndecodableTail();
  // The key frame a decoding at opening starts at for one at Key: the last at or before it that is
  // no key frame a decoder started at counts the pictures' times otherwise than a reading from the
  // first packet (MPEG-4 part 2: see TPacketInfo::ColourFromBefore); Key itself for the others.
  int64_t StartAtOpening(int64_t Key) const;
  void ClearIndex();
  void StopThread();
  void PlayLoop();
  void WriteCurrent();  // under FLock
  void FinishOutput();

  std::unique_ptr<TImpl> FImpl;
  std::mutex FLock;
  std::thread FThread;
  std::atomic<bool> FStopRequest{false};
  std::atomic<TIEMediaGraphState> FState{mgsStopped};
  std::atomic<int64_t> FCurrent{-1};
  std::atomic<int64_t> FPicturesDecoded{0};
  std::atomic<int64_t> FVideoPacketsRead{0};
  int FWidth = 0, FHeight = 0;
  std::string FFormatName;
  // The video packets in decode order.
  struct TPacketInfo {
    int64_t Pos, Dts, Pts;  // byte position (-1 unknown), times in the stream's time base
    int Size;               // bytes
    bool Key;
    // false for a packet that is decoded but shows nothing: one the container marks so (cut by
    // an edit list), or an MPEG-4 part 2 picture that is not coded
    bool Shown;
    char Vop;  // MPEG-4 part 2: the picture's kind ('I', 'P', 'B', 'S'; 'N' not coded), 0 unknown
    // H.264 or H.265 whose headers were read (see TImpl::Checked): an IDR picture (the decoder
    // forgets every picture before it; H.265: an IDR or BLA picture); whether its headers place it in the order pictures are shown, and
    // where (the period between IDR pictures, its order count in it).
    bool Idr = false;
    bool Ordered = false;
    int64_t Period = 0, Poc = 0;
    // MPEG-1 and MPEG-2: a packet that is not Ordered (its headers do not read whole), but whose
    // picture header read as a B-picture's in line with its references (see iemedia::Mpeg2Order):
    // Period and Poc still place it where its decoder shows it.
    bool PlacedB = false;
    // MPEG-1 and MPEG-2: its picture header read as an I- or P-picture's, whether or not the
    // packet reads whole (a reference picture, which its decoder shows only after every picture
    // decoded before it).
    bool Reference = false;
    // A key frame whose picture is neither an IDR picture nor intra (H.264 whose headers were
    // read): a recovery point of a clip refreshed a column at a time, which the container marks
    // as a key frame. A decoder started there gives pictures that depend on what it held before
    // for a while, longer than the recovery point says (see TImpl::RunWhole).
    bool Recovery = false;
    // A key frame a decoder started at shows with other colours than a reading from the first
    // packet, or decodes with other parameter sets (H.264: see TH264Picture::ColourFromBefore
    // and SetsFromBefore), or counts the pictures' times otherwise (MPEG-4 part 2: see
    // TMpeg4Vop::ClockFromBefore and SecondsFromBefore): no seek starts there, nor (MPEG-4 part 2)
    // a window decoded around a suspect at opening.
    bool ColourFromBefore = false;
    // A picture a decoder started at the last key frame before it shows nothing for (it needs a
    // picture from before that key frame: see iemedia::TKeyPicture::KeyBeforeShows): its frame
    // is sought from an earlier key frame.
    bool NeedsEarlierKey = false;
    // H.265 whose headers were read: a RASL picture ('R', 'N') and a random-access point whose
    // decoder passes over RASL pictures by their order counts (see TH264Picture::Rasl, PassesOver).
    char Rasl = 0;
    bool RaslFloor = false;
  };
  std::vector<TPacketInfo> FPackets;
  std::vector<int64_t> FRankOf;       // per packet: its place in presentation order, -1 unknown
  std::vector<int64_t> FPacketOfRank; // per place: its packet, -1 unknown
  // per frame (the places of packets shown): its place; -1 for the first FPrefix frames
  std::vector<int64_t> FRankOfFrame;
  // The frames before the first key frame's that are not the packets' places: frame N of them is
  // the N-th frame a decoder starting at the first packet gives.
  int64_t FPrefix = 0;
  std::vector<int64_t> FTimeOfRank;   // per place: its time in the stream's time base
  int FTimeBaseNum = 1, FTimeBaseDen = 1;
  std::vector<int64_t> FKeys;         // decode indices of the key frames
  int64_t FAvgTimePerFrame = 0;       // as the stream says (published with the frame times)
  int64_t FLastLength = 0;  // the last frame's length, 100-ns units
  // The frame times, as one table that is never changed once published: a new table replaces it
  // whole. Every reader, on whatever thread, takes the table of the moment (a shared pointer, under
  // the table's own lock, held only to copy the pointer) and reads that; the frames' owner (under
  // FLock) publishes a new one. Nothing else reaches it.
  struct TFrameTimes {
    std::vector<int64_t> Times;  // per frame: 100-ns units from the first frame
    int64_t Duration = 0;        // from the first frame's start to the last frame's end
    int64_t AvgTimePerFrame = 0;
  };
  class TPublishedTimes {
  public:
    std::shared_ptr<const TFrameTimes> Load() const {
      std::lock_guard<std::mutex> lock(FTableLock);
      return FTable;
    }
    // The table replaced is freed by its last reader, outside the lock.
    void Store(std::shared_ptr<const TFrameTimes> Table) {
      std::lock_guard<std::mutex> lock(FTableLock);
      FTable.swap(Table);
    }

  private:
    mutable std::mutex FTableLock;
    std::shared_ptr<const TFrameTimes> FTable = std::make_shared<const TFrameTimes>();
  };
  TPublishedTimes FTimes;
  // Publishes Times with the duration they and FLastLength give.
  void PublishTimes(std::vector<int64_t> Times);
  // Whether there is a current frame: the scaler's rows of the reader hold it (see
  // TImpl::ScalerRows); under FLock.
  bool FHaveFrame = false;
  // Whether this graph holds the heap's room for the clips' pictures (from Open to Close).
  bool FHoldsHeap = false;
  mutable std::mutex FSeekErrorLock;
  std::string FSeekError;  // under FSeekErrorLock
  // The reason frame Index was not made current by the decoding just done (under FLock).
  std::string RefusalOf(int64_t Index) const;
  // Under FLock: the frame of the first key frame whose frame is after frame Index, FrameCount()
  // when there is none (a running graph goes on there past frames that do not decode).
  int64_t NextGroupFrame(int64_t Index) const;
  std::string FOutputName, FOutputError;
  TIEMediaWriter::TKind FOutputKind = TIEMediaWriter::mwAVI;
  std::unique_ptr<TIEMediaWriter> FWriter;
  int64_t FLastWritten = -1;
};
