// Video frames of clips damaged at random, a seed a clip, in every coding the media graph seeks in
// its own way (by the key frames its packets' headers confirm, by its decoder's own state, or from
// each frame's own packet) and each container it is commonly kept in: groups of five, each clip
// damaged at three packets, key frames among them one time in two: bytes of a frame's first 40 (its
// headers, its first bit, the start of its coded data), or of the Matroska block that holds it
// (its time among them). Every frame, sought any way (read whole at opening and as its frames are
// asked for, on one decoding thread and on eight, as a person scrubs and in a scrambled order), is
// the frame ffmpeg shows on one thread (`-fps_mode passthrough`: in the order its decoder gives
// them, whatever times the container stored).
// Before, a long clip's reading from the first packet took pictures from the pool a run from a key
// frame had filled with its pattern (FFV1: frame 14 of seed 6), a block's time damaged moved its
// frame to the end of a long clip (VP8: every frame after it one off), a VP8 frame whose headers
// do not read whole decoded on eight threads to a picture none of ffmpeg's (seed 14 of the
// blocks), and so did the frames after a VP8 key frame whose clamping type the damage changed
// (seed 17 of the frames' bytes). 40 seeds of each passed by hand (ORVANTA_TEST_SEEDS=40), and
// seeds 60 to 199 of VP8's, FFV1's and the intra rows below, but three. Motion JPEG's seed 152 and
// FFV1 with slice CRCs' seed 122 are cases of their own below (MediaRandomDamageCases). VP8's seed
// 131 (VP8AltRef's alike) is left: a key frame's size damaged to 13888x13616, 189 megapixels past
// what the read budget admits (134), which the graph's decoder refuses where ffmpeg shows its
// group's five frames scaled to the clip's size. Seeds 200 to 299 of the three VP8 rows pass by
// hand: none failed; nor did any of seeds 300 to 599.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imaging/io/iemediagraph.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_random_damage {
namespace {

constexpr int kFrames = 60, kGroup = 5;

struct TCoding {
  const char* Name;
  const char* Ext;
  const char* Video;    // ffmpeg's video options (a key frame every kGroup)
  const char* Encoder;  // as ffmpeg lists it
  bool Block;           // the container's block damaged too, not only the frame's bytes
  int Seeds = 8;        // clips, a seed each
  int Head = 4;         // bytes from where ffprobe places a packet (a Matroska block) to its frame
  bool Refuses = false; // its decoder refuses damaged packets: read as its frames are asked for, the
                        // clip counts its packets until it has been read to its end
  size_t MinPackets = kFrames - 2;  // packets a clip must have (a hidden frame or two more, or fewer)
  int W = 64, H = 48;               // the clip's sides (a coding of fixed picture sizes asks more)
};

void PrintTo(const TCoding& C, std::ostream* Os) { *Os << C.Name; }

class MediaRandomDamage : public ::testing::TestWithParam<TCoding> {};

// The clips a coding's case makes: its own count, or ORVANTA_TEST_SEEDS of them (more by hand).
int SeedsOf(const TCoding& C) {
  const char* more = std::getenv("ORVANTA_TEST_SEEDS");
  return more && std::atoi(more) > 0 ? std::atoi(more) : C.Seeds;
}

// The first seed a case damages: 0, or ORVANTA_TEST_SEED_FROM (to try seeds past those tried by
// hand without making the earlier ones again).
int FirstSeed() {
  const char* from = std::getenv("ORVANTA_TEST_SEED_FROM");
  return from && std::atoi(from) > 0 ? std::atoi(from) : 0;
}

TEST_P(MediaRandomDamage, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  const TCoding& c = GetParam();
  if (!mediaseeks::FfmpegHasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder" << c.Encoder;
  const int seeds = SeedsOf(c), first = std::min(FirstSeed(), seeds - 1);
  const size_t frameBytes = size_t(c.W) * size_t(c.H) * 3;
  TTempDir dir;
  // One clip made and its packets placed, damaged anew for each seed: the encoders write the same
  // clip each time, and starting ffmpeg and ffprobe for each seed cost more than the seeks.
  const std::string made = dir / ("made." + std::string(c.Ext));
  const std::string make = mediaseeks::MakeClipCommand(c.W, c.H, kFrames, c.Video, {});
  ASSERT_EQ(iotest::MadeOnceARun(make, made), 0) << make << " " << made;
  const std::vector<uint8_t> whole = ReadAll(made);
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_TRUE(mediaseeks::PacketPlaces(made, whole.size(), packets));
  ASSERT_GE(packets.size(), c.MinPackets) << made;
  std::vector<std::string> clips;
  std::string decode = "ffmpeg -nostdin -v error -y", outputs;
  for (int seed = first; seed < seeds; ++seed) {
    const std::string clip = dir / ("damaged" + std::to_string(seed) + "." + c.Ext);
    std::vector<uint8_t> bytes = whole;
    std::mt19937 random(uint32_t(seed) * 7919u + 17u);
    for (int k = 0; k < 3; ++k) {
      // One time in two a key frame (a group's first packet), never the clip's first packet.
      // (A row of fewer packets than frames takes its last packet for a key frame past its end.)
      const size_t at = random() % 2 ? std::min<size_t>((1 + random() % (kFrames / kGroup - 1)) * kGroup, packets.size() - 1)
                                     : 1 + random() % (packets.size() - 1);
      // Where ffprobe places a Matroska packet is its block: the track number, time and flags,
      // then the frame (Head: 4); an FLV packet, its tag; an AVI or QuickTime packet, its frame;
      // an MPEG-TS packet, the first TS packet's header, then its adaptation field and PES header.
      const size_t block = packets[at].first, size = packets[at].second, from = c.Block ? block : block + size_t(c.Head);
      for (int b = 0, n = 1 + int(random() % 3); b < n; ++b) bytes[from + random() % std::min<size_t>(size, 40)] ^= uint8_t(1 + random() % 255);
    }
    ASSERT_TRUE(mediaseeks::WriteBytes(clip, bytes));
    clips.push_back(clip);
    decode += " -threads 1 -i " + clip;
    outputs += " -map " + std::to_string(seed - first) + ":v:0 -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + clip + ".raw";
  }
  const std::string all = decode + outputs;
  ASSERT_EQ(std::system(all.c_str()), 0) << all;
  int checked = 0;  // clips ffmpeg shows two frames or more of: the others tell nothing
  for (int seed = first; seed < seeds; ++seed) {
    const std::string& clip = clips[size_t(seed - first)];
    SCOPED_TRACE(clip);
    const std::vector<uint8_t> shown = ReadAll(clip + ".raw");
    const int n = int(shown.size() / frameBytes);
    if (n < 2) continue;
    ++checked;
    EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(clip, shown, frameBytes, n, kGroup, double(c.W) * c.H * 20, 31u + uint32_t(seed),
                                           7u, 20, c.Refuses),
              "")
        << "frames that are not ffmpeg's on one thread, by the way they were sought";
  }
  EXPECT_GE(2 * checked, seeds - first) << "clips of which ffmpeg shows fewer than two frames: the damage tells nothing of most";
}

std::string CaseName(const ::testing::TestParamInfo<TCoding>& Info) { return Info.param.Name; }

// A suite of each coding, that CTest runs side by side (a coding's faults told above its line).
constexpr const char* kVp8 = "-c:v libvpx -g 5 -b:v 200k -auto-alt-ref 0";
INSTANTIATE_TEST_SUITE_P(Ffv1Golomb, MediaRandomDamage, ::testing::Values(TCoding{"Ffv1Golomb", "mkv", "-c:v ffv1 -level 0 -g 5", " ffv1 ", false}), CaseName);
INSTANTIATE_TEST_SUITE_P(Ffv1RangeTable, MediaRandomDamage,
                         ::testing::Values(TCoding{"Ffv1RangeTable", "mkv", "-c:v ffv1 -level 1 -g 5 -coder range_tab", " ffv1 ", false}), CaseName);
INSTANTIATE_TEST_SUITE_P(Ffv1Blocks, MediaRandomDamage,
                         ::testing::Values(TCoding{"Ffv1Blocks", "mkv", "-c:v ffv1 -level 1 -g 5 -coder range_def", " ffv1 ", true}), CaseName);
INSTANTIATE_TEST_SUITE_P(Vp8, MediaRandomDamage, ::testing::Values(TCoding{"Vp8", "webm", kVp8, " libvpx ", false, 18}), CaseName);
INSTANTIATE_TEST_SUITE_P(Vp8AltRef, MediaRandomDamage, ::testing::Values(TCoding{"Vp8AltRef", "webm", "-c:v libvpx -g 5 -b:v 200k", " libvpx ", false}),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Vp8Blocks, MediaRandomDamage, ::testing::Values(TCoding{"Vp8Blocks", "webm", kVp8, " libvpx ", true, 16}), CaseName);

// H.264 (its other containers under More routes below). 100 seeds passed by hand, and 300 (none
// of 200 to 299 failed), and 400 (none of 300 to 399 failed).
INSTANTIATE_TEST_SUITE_P(H264, MediaRandomDamage, ::testing::Values(TCoding{"H264", "mkv", "-c:v libx264 -g 5 -bf 2", " libx264 ", false}), CaseName);
// H.265: before, a B slice damaged past its order count, which its decoder refuses (its collocated
// picture named past its lists), read as whole: the header reader stopped at the order count, so a
// long clip counted it as a frame until read to its end (seed 23 of 30: 58 frames at opening where
// ffmpeg shows 57). Slice headers are now read to their quantiser (reference picture sets,
// long-term pictures, list counts and reordering, the collocated picture, weights). At 60 seeds,
// seed 55: a CRA picture's order count damaged upward (30 to 41) made its decoder hold it back past
// the next two groups, and the window decoded around it gave their frames first; placed again
// from the key frame before, whose leading pictures a decoder started there passes over, those
// four counted as showing nothing (55 frames at opening where ffmpeg shows 59). Such a window now
// stays unresolved, and a window placed again from a CRA picture keeps the places of the leading
// pictures its reading passed over. 60 seeds passed by hand (ORVANTA_TEST_SEEDS=60). At 100 seeds,
// seed 84: a CRA picture's unit length damaged to run past its packet, which its decoder refuses
// whole, in a window left unresolved (an order count damaged before it, held back to the clip's
// end): the refused picture kept its place (60 frames at opening where ffmpeg shows 59). A packet
// whose units' lengths its decoder cannot split is now taken as showing nothing, none of its units
// read (a case of its own below). 100 seeds passed by hand. At 200 seeds, seed 179: a CRA
// picture's order count damaged from 5 to 19 waited to be shown past the sixteen pictures the
// reader followed, and the picture of 19 nineteen pictures on, which its decoder refuses as met
// twice, read as whole (59 frames at opening where ffmpeg shows 58). The reader now follows the
// pictures that may still wait to be shown (test_mediaheaders.cpp keeps such a stream). 300 seeds
// passed by hand. Past 300, seed 304: a P-picture's slice data damaged, which its decoder ends
// after its first blocks without a word, leaving the rest of the picture as the buffer it took
// held (a picture decoded before); a long clip's seek to frame 27 (a B-picture made from it) ran
// from the key frame before, whose buffer held another picture, and showed another frame. A run
// from an H.265 key frame now marks its pictures where their rows end (a case of its own below,
// kKeptH265Seeds). 450 seeds passed by hand. Of 450 to 599, all but seed 521, which is left: a
// leading picture's order count damaged from 43 to -82 (packet 42; packets 5 and 10 its decoder
// refuses whole), which its decoder shows at once, before the CRA picture of the group before (frame
// 40), and the pictures after it made over one it makes up; read as its frames are asked for, a
// long clip counts 57 frames at opening where ffmpeg shows 58 (its frames all ffmpeg's, the last
// refused; read whole at opening, 58). Mended: a decoder started at a CRA picture passes over
// every RASL picture of a count not above its own, and the window decoded around the pictures
// after it began at the CRA picture of the group before; such a window now begins at the key
// frame before that (a case of its own below, kKeptH265Seeds). 600 seeds pass by hand.
INSTANTIATE_TEST_SUITE_P(H265, MediaRandomDamage,
                         ::testing::Values(TCoding{"H265", "mkv", "-c:v libx265 -x265-params keyint=5:min-keyint=5:log-level=none", " libx265 ", false}),
                         CaseName);
// And with its Matroska blocks damaged, a block's time damaged out of its cluster's reach left its
// packet without a time (seeds 17 and 22 of 30): the pictures were then not put in their headers'
// order at all and the clip was ranked by its key frames alone, so a far seek counted frames from a
// key frame otherwise than a reading from the first packet (seed 17: frame 36 showed the picture
// two frames on; seed 22: frame 45 a later picture). A packet without a time now takes one its
// headers' place allows, between the timed packets around it, and stays a suspect. At 60 seeds,
// seed 56: a slice's own reference set damaged to keep a picture not decoded yet (order count 49)
// read whole; its decoder makes that picture up without a word, then refuses the real one as an
// order count met twice (58 frames at opening where ffmpeg shows 57). The H.265 header reader now
// follows the pictures its decoder holds: a picture naming one it does not hold or made up, or of
// an order count it holds, is a suspect. (Seed 84 of 100: a block without a time whose headers do
// not read left the clip ranked by its key frames, frames 45 to 48 showing 49 to 52; it now shares
// the time of the packet before it.) 60 seeds passed by hand. Seeds 85 and 86 of 100: a block's
// flags damaged to mark a key frame (and a lacing that leaves its units unreadable), taken for one
// as its headers did not read: the window decoded around it began there, among the leading
// pictures of the CRA picture before, which its decoder, started at that CRA picture, passed over,
// and they were counted as showing nothing (seed 85: 50 frames at opening where ffmpeg shows 51,
// behind a block header damaged to lose eight blocks; seed 86: 56 for 57). A packet whose headers
// do not read whole is no key frame now (seed 86 is a case of its own below). 100 seeds passed by
// hand. At 200 seeds, seed 155: a packet whose one slice unit the damage gave a reserved kind, which
// its decoder passes over, counted as a frame in a window left unresolved (55 frames for 54): a
// packet without a slice its decoder decodes now shows nothing. Seed 101: CRA pictures' order
// counts damaged to those of pictures decoded later, which its decoder refuses as met twice (56
// for 55), mended as seed 179 of the frames' bytes. Seed 196: a CRA picture's count damaged ahead
// (20 made 45) made its decoder refuse the CRA picture of 45 twenty-five pictures on; found a
// suspect, it was decoded around from the key frame before it, whose decoder never held the first
// picture of 45, and showed it (58 frames for 57): the packets from the picture it meets on are
// suspects too now (a case of its own below). 300 seeds passed by hand, and 600 (none of 300 to
// 599 failed).
INSTANTIATE_TEST_SUITE_P(H265Blocks, MediaRandomDamage, ::testing::Values(TCoding{"H265Blocks", "mkv", "-c:v libx265 -x265-params keyint=5:min-keyint=5:log-level=none", " libx265 ", true, 4}), CaseName);
// H.265 in MPEG-TS, its frames' bytes damaged (its key packets repeat their parameter sets).
// Before, a key packet whose parameter sets were damaged read well by its slices' headers, so
// nothing near it was a suspect: a damaged set its decoder refuses makes it drop the sets it held
// and refuse every picture up to the next key packet, whose leading pictures it then passes over
// (seeds 1 and 2 of 30: 55 and 54 frames counted at opening for ffmpeg's 46 and 50); a damaged video
// parameter set taken as another starts a new sequence there and again at the next key packet,
// whose sets change back, passing over both key pictures' leading pictures without a word (seeds 0
// and 15: 60 counted for 52, frames 31 to 39 refused or misplaced). A packet whose parameter sets
// are not byte for byte those of the last packet that carried any is now a suspect. At 60 seeds,
// seed 49: a damaged start code joined two pictures in one packet, the first lost; the pictures
// referring to it are made from a picture its decoder makes up, otherwise by a flushed decoder
// than a new one and on eight threads than on one (frames 56 and 57, sought from the CRA picture
// before them, were other pictures). They are now suspects, a clip with H.265 suspects decodes on
// one thread, and each run from a key frame starts a new decoder. 60 seeds passed by hand, and
// 300, and 600 (none of 300 to 599 failed). By hand, in the clip's raw stream: every one-bit
// change of the fourth key packet's video, sequence and picture parameter sets that changed
// ffmpeg's frames left the pictures from the next key packet on (whose sets are the clip's again)
// as a decoder started there gives them: no key frame whose sets changed back needs to be passed
// over, as H.264's does. Left: that picture parameter set's extra slice header bits changed from
// 0 to 4 (in the transport stream) made its decoder refuse three of its group's pictures and hold
// one back to the clip's end, and a long clip counts 60 frames at opening where ffmpeg shows 57.
// Mended: the reader skipped the bits as its decoder does, but took the slices it refuses at their
// headers for pictures that may still show; a picture whose first slice segment's header its
// decoder refuses now shows nothing (a case of its own below,
// H265TsExtraSliceHeaderBitsRefuseThePictures).
INSTANTIATE_TEST_SUITE_P(H265Ts, MediaRandomDamage, ::testing::Values(TCoding{"H265Ts", "ts", "-vf noise=alls=20:allf=t -c:v libx265 -x265-params keyint=5:min-keyint=5:log-level=none", " libx265 ", false, 4, 31}), CaseName);
// With the TS and PES headers damaged too (H265TsPackets): a packet whose PES start code or stream
// number was damaged is passed over by the demuxer, its picture lost (a key picture among them).
// Before, a picture that refers to such a lost picture was decoded over one its decoder makes up
// without a word, and a decoder flushed after a run elsewhere made up another on eight threads than
// a fresh one: a long clip showed a picture ffmpeg does not after far seeks (seed 8 of 60: frame 12
// sought after frames 19 and 31; seed 55: frame 7 after 12 and 32), which only every frame sought
// in a scrambled order reached. Such a picture is now taken for concealed: the frames from it to
// the next IDR picture are read from the first packet on one thread. 60 seeds passed by hand, and
// 300, and 600 (none of 300 to 599 failed).
INSTANTIATE_TEST_SUITE_P(H265TsPackets, MediaRandomDamage,
                         ::testing::Values(TCoding{"H265TsPackets", "ts", "-vf noise=alls=20:allf=t -c:v libx265 -x265-params keyint=5:min-keyint=5:log-level=none", " libx265 ", true, 4}),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(Mpeg4, MediaRandomDamage, ::testing::Values(TCoding{"Mpeg4", "mkv", "-c:v mpeg4 -g 5 -bf 1", " mpeg4 ", false}), CaseName);

// MPEG-4 part 2 in AVI.
// Every key frame of ffmpeg's AVI repeats the sequence, object and layer headers (the Matroska row
// keeps them in the container), and with B-frames the AVI has no presentation times (ffmpeg writes
// them unpacked: packed B-frames are the packed suite's, MediaPacked). Before, a key frame's layer
// header damaged where the header reader does not look (its picture size) read as clean: its
// decoder lost the pictures up to the next key frame, and a far seek in a long clip started at the
// key frame after it showed a frame some pictures on (seed 17 of 30, on eight threads; seeds 15 and
// 17 of the B-frames'). A layer header damaged to say the stream has B-pictures made its decoder
// show a picture twice and lose the one it held at the next layer header: the window decoded around
// it at opening named a packet twice and stayed unplaced, so a long clip counted 59 frames where
// ffmpeg shows 58 (seed 0). And in the Matroska row, a picture's start code damaged into a layer
// header's made its decoder refuse every picture after it, unseen by the headers (seed 17 of 30: 53
// frames counted, 48 shown). 30 seeds of each passed by hand. Of 100, seed 66 of the B-frames'
// failed: a key frame's sequence header damaged to a studio profile, after which its decoder
// refuses every layer header (ffmpeg shows 45 frames), was a suspect only up to the next key
// frame's headers, and a long clip counted 48 (a case of its own below, MediaRandomDamageSeeds).
// 100 seeds of each passed by hand, and 100 of the Matroska row. Past them, seed 124 of the
// B-frames' failed: a P-picture damaged into a sprite picture, whose header has no rounding type
// in a layer without sprites, was read with one, and its vector range of 0, which its decoder
// refuses, went unseen (a case of its own below). 140 seeds of the B-frames' row and of the
// Matroska row pass by hand; of the row without B-frames, seeds 101 and 114 failed: a layer
// header damaged to another time resolution, whose increment length its decoder finds from the
// pictures (101: 56 frames counted at opening for ffmpeg's 58), and one damaged to say the stream
// has B-pictures in the clip's last group, whose held picture its decoder gives at the end (114:
// 59 for 60); cases of their own below (kKeptMpeg4Seeds). 300 seeds of that row pass by hand.
// Past 140, seeds 255 and 270 of the B-frames' row and of the Matroska row failed: a B-picture
// after a P-picture damaged to read as not coded, which the window decoded around a later
// suspect, begun at the group's key frame, did not show (55 frames counted for ffmpeg's 56; cases
// of their own below). 300 seeds of both rows pass by hand. Seed 168 of the Matroska row failed
// (56 frames counted for 57): a P-picture whose increment its decoder read at 16 bits made it
// count 65536 ticks a second from then on, and a B-picture after a refused key frame, which a
// reading from the first packet shows, fell outside its references' times on a decoder started
// at a later key frame, which counts the layer's 25; a window decoded around damage at opening
// now begins at a key frame where a decoder started counts as the first packet's reading does (a
// case of its own below). Past 300, seed 308 of both B-frames' rows failed (60 frames counted for
// 59): a P-picture damaged into an I-picture without the group of pictures' header before it,
// where a window began on a decoder counting from 0 seconds; such a key frame is no start either
// (a case of its own below). 600 seeds of the three rows pass by hand since. On clips made on one
// processor (the table run under `taskset -c 0`), seeds 83 and 93 of the B-frames' row and 78 of
// the Matroska row failed (cases of their own below, kKeptMpeg4OneProcessorSeeds); 200 seeds of
// each row pass, and 400 of both B-frames' rows since. Seed 687 of the B-frames' row failed: a
// key frame's user data damaged to name no encoder its decoder knows ("Kavc" for "Lavc") was taken
// for another encoder's, and the seeks' decoders kept their padding guess (a case of its own below).
// 1000 seeds of each of the three rows pass on one processor since, and on two. A P-picture right
// after an I-picture damaged into a B-picture, as Flash Video's disposable pictures right after a
// key frame, was tried by hand in the row without B-frames, and in the B-frames' rows' clips made
// on one processor (the P-picture after key frame 13, and 33): every reading passes over it alike,
// and every way of seeking gives ffmpeg's frames (a case of its own below, MediaRandomDamageCases).
INSTANTIATE_TEST_SUITE_P(Mpeg4Avi, MediaRandomDamage,
                         ::testing::Values(TCoding{"Mpeg4Avi", "avi", "-c:v mpeg4 -g 5", " mpeg4 ", false, 8, 0},
                                           TCoding{"Mpeg4AviB", "avi", "-c:v mpeg4 -g 5 -bf 1", " mpeg4 ", false, 8, 0}),
                         CaseName);

// MPEG-2.
// Its decoder drops pictures for damage (a packet without its picture's start code shows nothing;
// a sequence header of another picture size makes it start afresh and drop the reference picture
// it held, and the B-pictures after): a long clip counts its packets until read to its end.
// Before, a packet whose picture header did not read kept the key frame flag the demuxer's parser
// gave it, and the B-pictures after it were taken for leading pictures dropped by a run from the
// I-picture before (seed 1: frames 48 to 57 one off as asked for, the count one short); a sequence
// header damaged to another picture size was no suspect, and a far seek after it took the places
// that counted the six pictures the decoder dropped there (seed 2: frames 43 to 45); a decoder made
// while the demuxer stood past a sequence header that lost its extension was opened as MPEG-1,
// failed, and the next run flushed it and crashed (seed 14 of 30); and eight threads conceal a
// damaged slice otherwise than one and say nothing of it (MPEG-1's seed 21 of 30: frames 51 and
// 52 on eight threads). 30 seeds passed by hand (ORVANTA_TEST_SEEDS=30), and 100 since, and
// seeds 100 to 199. Of 300, seed 271 failed: a key frame's sequence header damaged to another
// picture size (packet 55), after which its decoder drops the I-picture it held back (packet 52):
// the window decoded around it at opening began at that I-picture and kept its place, so a long
// clip read as far as ffmpeg's last frame counted 54 frames for its 53. Such a window now takes in
// that I-picture's group, decoded from the key frame before (a case of its own below,
// MediaRandomDamageSeeds). 300 seeds passed by hand. Of 400, seed 300 failed: a key frame's
// sequence extension damaged into a display extension that states BT.709 colours (packet 37),
// which its decoder keeps through every sequence header after it that states none, and through a
// flush: ffmpeg's frames after it are converted as BT.709, a long clip's runs from a later key
// frame on a new decoder as unstated, and runs before it on the decoder flushed after the window
// decoded around it at opening as BT.709 (frames 6 to 32 and 36 to 52 in other colours). No seek
// starts at a key frame a decoder started at shows in other colours now, and where a packet states
// colours other than the extra data's each run starts on a new decoder (a case of its own below).
// 800 seeds passed by hand, and seeds 800 to 1999 (none failed).
INSTANTIATE_TEST_SUITE_P(Mpeg2, MediaRandomDamage,
                         ::testing::Values(TCoding{"Mpeg2", "mkv", "-c:v mpeg2video -g 5 -bf 2", " mpeg2video ", false, 8, 4, true}), CaseName);
// With the TS and PES headers damaged too (Mpeg2TsPackets), a picture's time damaged in its PES
// header (seeds 2, 8, 12, 15 and 24 of 30: past the clip's end) placed its frame last in a long
// clip and every frame after its place one off; and a B-picture's time damaged to just after the
// next reference picture (seed 9), or a P-picture left with the time before its place where a lost
// PES start joined it to the packet before (seeds 0, 14 and 21), put the places the decoding around
// it gave out of order, and the frame was refused: a picture's time that does not lie between those
// of its neighbours by its group and temporal reference now takes one between them, the packet
// suspect. Of 60, seed 38 failed: a B-picture's picture start code damaged into a slice's, the
// demuxer's parser left the header's first bytes at the end of the I-picture's packet before it,
// and its decoder showed neither that B-picture nor the P-picture it held back (frame 3). The
// decoding around the damage at opening began at the clip's first packet, and a picture lost
// before such a window's group was looked for only in windows begun at a later key frame, so
// frame 3 kept its place: a long clip counted 58 frames for ffmpeg's 57, and its first seeks to
// 44, 32, 27 and 19 showed the frame before. A window read from the first packet that loses a
// picture before it now places those packets from its reading too. 60 seeds passed by hand. Of
// 100, seed 75 failed: a B-picture read as an I-picture after the damage, shown after the
// B-picture decoded next, its headers and time placing it before; a long clip's first seek to
// frame 50 ran from a key frame that never gave it, and was refused. A whole picture whose
// temporal reference is out of line with its decoder's order is now a suspect, placed as one
// whose headers do not read (a case of its own below). 100 seeds passed by hand, and seeds 100 to
// 199. Of 300, seed 214 failed: a packet lost whole and an I-picture's time lost (packet 39) left
// a grid of times that reached past the packets' count, and the clip was ranked by its key frames
// at their decode positions (frame 54 sought first showed the I-picture shown two frames on): a
// lost packet's place is now left free on the grid. Seed 247: a key frame's TS packet header
// damaged ran its group's header and I-picture into the packet before, the group's pictures were
// counted in the group before, and a B-picture's time damaged far off in the next group moved the
// time of that group's I-picture halfway to it (frames 27 to 58 other pictures): a temporal
// reference that falls back now starts a group. Cases of their own below. 300 seeds passed by
// hand. Past 300, seed 487: a P-picture's time lost and its decode time damaged to a later
// picture's, which sent it past the clip's last frame on the grid of times (it now takes a place
// from the one after the packet before it on); and seed 610: two times out of line side by side
// bounding each other (the bounds are now the nearest times in line): cases of their own below.
// 800 seeds passed by hand but seed 797: a B-picture whose packet does not read whole (the start
// codes of its picture coding extension and first slice damaged), its time damaged to lie among
// the group before's, three frames early (packet 53), took a place there, and frames 50 and 51
// were one off as asked for on one thread (ffmpeg shows it after the I-picture of the group
// before, as its decoder decodes it). Put between its neighbours by the headers, as a time far off
// is, such a time broke other seeds: a packet whose headers do not read follows the picture
// decoded before it by them, a reference picture a B-picture is shown before. Its picture header
// still read, a B-picture whose temporal reference lies between its references' now takes a time
// between those of the pictures placed around that place, where its own does not lie between them
// (a case of its own below). A P-picture so damaged (tried by hand on a clip of groups of 12, its
// time among the B-pictures shown before it) was placed right already: those B-pictures lie in the
// window decoded around it. 1000 seeds passed by hand since, and seeds 1000 to 1399 (none
// failed). Of 1400 to 1999 (with or without that mend), seeds 1697, 1916 and 1921 fail, each at a
// long clip's first far seek, which shows the picture two frames on (1697: frame 54; 1916: 49, and
// 46 on eight threads; 1921: 51, 45 and 39); each has a packet without a time: 1697, a key frame's
// sequence header start code damaged and its time lost (packet 40); 1916, a key frame's sequence
// header start code damaged and its time damaged far past the clip's end (packet 28), and a later
// I-picture's time lost (packet 52); 1921, a B-picture's PES header lost, its picture header run
// into the I-picture's packet before (packet 5), and a key frame's time 15 ticks early (packet 16).
// Read as a long clip frame by frame from frame 0 (an order the table does not seek in), 1697 and
// 1916 also show ffmpeg's frame 6 at frame 4. Left: not the B-picture above, and not looked into
// further. Each has a second time damaged beside the one lost (1697: an I-picture's 3 ticks late,
// packet 49; 1916: a key frame's far past the clip's end, packet 28; 1921: a key frame's 15 ticks
// early, packet 16), which breaks the grid of decode times the lost one takes its place on: the
// clip is ranked by its key frames at their decode positions, and the I-picture shown after the
// two B-pictures that follow it takes the first one's place (frame 4 shows frame 6). Giving an
// MPEG picture's lost time one between its neighbours' by the headers (as MissingTimes does, a
// suspect) passed all three, but an undamaged MPEG-1 program stream, whose muxer leaves out many
// times, then read its first far seeks from its first packet: left. Mended since: only in a
// transport stream or Matroska, whose muxers write a time on every picture (a program stream's
// leaves them out by design), does a picture without one take a time between its neighbours' by
// the headers, a suspect; the three seeds pass (1697 and 1916: cases of their own below), and
// seeds 0 to 1999 of this row but 994 and of MPEG-1's in a transport stream passed. Stepped too (see
// NotFfmpegsAnyWay), with that change, seeds 0 to 1999 of this row and of MPEG-1's in a transport
// stream passed but 994 of this row, which the table's orders pass and which fails stepped
// without the change too: a B-picture's time damaged to lie just before the I-picture shown as
// frame 42 (packet 45, frame 44's), and a later key frame lost whole (packet 55); stepped, and at
// a first seek, frame 42 is refused ("it does not decode") and frame 43 shows ffmpeg's frame 42.
// Mended since: that B-picture's packet does not read whole (its picture start code damaged), its
// time lay before that of the I-picture decoded three pictures before it, which its decoder has
// shown before it, so that it took the I-picture's place and the window decoded around it gave
// that place to the B-picture shown after the I-picture. Such a time is out of line too, however
// near its decode position, and is put between its neighbours' by the headers (a case of its own
// below). With that mend alone, stepped too, seeds 0 to 1999 of MPEG-1's row in a transport stream
// pass, and of this row all but 1697, 1916 and 1921 and six more that fail stepped at frame 4
// alike without it (201, 649, 889, 1882, 1991 and 1996): each a key frame's time lost.
INSTANTIATE_TEST_SUITE_P(Mpeg2TsPackets, MediaRandomDamage, ::testing::Values(TCoding{"Mpeg2TsPackets", "ts", "-vf noise=alls=20:allf=t -c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 4, 0, true}), CaseName);

// MPEG-1.
// Its decoder refuses damaged packets and drops the picture held back before a sequence header of
// another picture size (or the one after it, back to the first size): a long clip counts its
// packets until read to its end. Before, a far seek after such a header took the places, which
// still showed the dropped picture (seed 2: frame 51; seed 23 of 30: frames 48 and 52), and eight
// threads gave other pictures than one for a damaged slice without a word (seed 21 of 30, see
// MPEG-2 above). 30 seeds passed by hand (ORVANTA_TEST_SEEDS=30), and 100 since, and 800, and
// seeds 800 to 1999 (none failed).
INSTANTIATE_TEST_SUITE_P(Mpeg1, MediaRandomDamage,
                         ::testing::Values(TCoding{"Mpeg1", "mkv", "-c:v mpeg1video -g 5", " mpeg1video ", false, 8, 4, true}), CaseName);
// With the TS and PES headers damaged too (Mpeg1TsPackets). Before, a long clip had no reading
// from the first packet of its own: opened again, the transport stream named its video MPEG-2 (the
// stream type ffmpeg's muxer gives MPEG-1 video too), not the MPEG-1 of the first opening, and the
// reader was refused. Where the decoding around damage at opening could not confirm the places (a
// sequence header damaged to another picture size, whose decoder drops the picture it held back:
// seed 6, packet 10's height 48 read as 59, packet 9's P-picture lost), nothing counted the frames
// again: 57 frames where ffmpeg shows 56, frame 9 refused and every frame after it one off (seeds 4
// of 30, and 41, 44 and 57 of 60, failed too, each passing with the reader). The two codings are
// taken for one there now. 60 seeds passed by hand. Of 100, seed 93 failed: a key frame's first
// TS packet lost with its group's header put that group's pictures among the group before by
// their headers, so the next picture's time, damaged past the clip's end, was not put right, and
// the decoding around the damage at opening gave that far place to its window's last packet
// (frame 32 refused at a first seek). Such a picture is now placed as one whose headers do not
// read (see MPEG-2's seed 75; a case of its own below). 100 seeds passed by hand, and seeds 100 to
// 199. Of 300, seed 259 failed: as MPEG-2's seed 247, a key frame lost with its group's header put
// the pictures after the packet it ran into (packet 15, which does not read whole) among the group
// before, sharing its places, and a time damaged far off among them (packet 17) was not put right
// (frames 23 to 58 one on); a temporal reference that falls back now starts a group (a case of
// its own below). 800 seeds passed by hand, and seeds 800 to 1999 (none failed; the B-picture
// placed by its picture header, MPEG-2's seed 797, has no like here: no B-pictures).
INSTANTIATE_TEST_SUITE_P(Mpeg1TsPackets, MediaRandomDamage, ::testing::Values(TCoding{"Mpeg1TsPackets", "ts", "-vf noise=alls=20:allf=t -c:v mpeg1video -g 5", " mpeg1video ", true, 4, 0, true}), CaseName);

// VP9.
// Before, a key frame whose size the damage changed read whole, as a change of size does, and was
// taken as a key frame, which its decoder refuses where the size outgrows the data (seed 3, 48
// rows read as 1999: a long clip counted 60 frames where ffmpeg shows 59, refused frames 40 to 43
// and showed the frames after them one place off; seeds 23 and 24 alike): a frame of another size
// than the stream's is a suspect now. Hidden alternate references (auto-alt-ref, a lag of 16
// frames) and damaged Matroska blocks showed that fault alone (seeds 23 and 24; 17 of the blocks).
// 30 seeds of each pass by hand, and 80 but seed 60 (66 of the blocks), which ffmpeg's program
// alone shows otherwise: after a key frame of another size, two packets its decoder refuses one
// after the other leave it refusing every packet after them (it asks the decoder for no picture
// after a refused packet); the decoder asked as the graph asks it gives their frames. Seeds 60 to
// 199 pass but 60, 100, 155, 159 and 170, each of that kind (ffmpeg shows 40 or 20 frames where
// its library, as ffprobe counts, gives the graph's 55 or 54; 159 by its count alone, as ffmpeg
// decodes that clip alone to no frame). Seeds 80 to 199 tried again: those five alone fail. Of 200
// to 299, seeds 220, 233 and 263 fail, each of that kind: a key frame (packet 15, 5 and 15)
// damaged to state RGB colour, which profile 0 does not carry, is refused, and so are the four
// packets after it (their reference of another format); ffmpeg shows 15, 5 and 15 frames, the
// frames before that key frame, where its library, as ffprobe counts, gives the graph's 54.
INSTANTIATE_TEST_SUITE_P(Vp9, MediaRandomDamage,
                         ::testing::Values(TCoding{"Vp9", "webm", "-c:v libvpx-vp9 -g 5 -b:v 200k -deadline realtime -cpu-used 8", " libvpx-vp9 ", false}),
                         CaseName);

// Theora.
// Its encoder writes an empty packet for a picture of which it codes no block (one it takes for
// the picture before: the test picture at 64x48 repeats itself), and Matroska's and Ogg's muxers
// leave such packets out (52 packets for 60 frames, a group's first packet no longer its key
// frame): light noise on every picture keeps a packet a frame. Ogg places a packet at its page, so
// the damage falls in the page's header or first bytes and the page's CRC fails: its demuxer
// passes over the page, its frames (a key frame's too) lost. No fault was found: 100 seeds of the
// frames' bytes, 40 damaged anywhere in their packets or in their first 2 or 8 bytes, 30 of 4:2:2
// and 4:4:4 clips, of the Matroska blocks and of Ogg passed by hand, and so did clips whose empty
// packets were left out (damaged by hand: the table's damage asks for 56 packets), 39 seeds of the
// frames' bytes and 31 of the blocks. Seeds 60 to 199 of both rows pass too, and 200 to 399.
INSTANTIATE_TEST_SUITE_P(Theora, MediaRandomDamage,
                         ::testing::Values(TCoding{"Theora", "mkv", "-vf noise=alls=2:allf=t -c:v libtheora -g 5", " libtheora ", false},
                                           TCoding{"TheoraOgg", "ogg", "-vf noise=alls=2:allf=t -c:v libtheora -g 5", " libtheora ", false, 8, 0}),
                         CaseName);

// More routes.
// H.264 in MPEG-TS (its frames kept over 188 bytes by noise, Head 31: past a TS packet's header,
// its adaptation field and the PES header, into the frame), in AVI, in MP4 of four slices, and with
// its Matroska blocks damaged; plain H.263 (128x96, a size it codes); FFV1 with slice CRCs and
// Motion JPEG in AVI. Before, a sequence header damaged in an H.264 key frame in MPEG-TS (seed 14)
// left the picture after it, which ffmpeg shows only as the next IDR picture is decoded, to a drain
// at the end of the decoding around the damage at Open: the drain lost it, and a long clip counted
// one frame fewer (54 of 55) and showed each later frame one on; in AVI an IDR picture whose
// sequence header was damaged where its headers' reading does not look (seed 7) decoded to nothing,
// so the pictures after it were made from those before it, but that decoding began at it and showed
// none of its group (55 frames of 56); and a far seek began at a key frame found damaged at Open
// (seed 2), whose decoder then lacked what a reading from the first packet had from before it, and
// showed another picture for frame 49. With its Matroska blocks damaged, a block's time moved an
// IDR picture among a later period's pictures (seed 27 of 30: ranked by that time it took the last
// place, and a long clip's frames from 44 on showed the picture after theirs): a time that puts a
// picture in another period than its headers' now gives way to one their order allows (and without
// B-frames, a decode time out of order to one between its neighbours'). And a B-picture whose slice
// header its decoder refused (its first macroblock past the picture) was still shown, made up from
// the decoder's memory without a word, and the pictures after it were made from it (seed 17 of 30:
// a run from the IDR picture showed other pictures for frames 46, 48 and 49): a shown picture whose
// headers did not read whole is now taken for concealed. 30 seeds of the blocks passed by hand.
// With the TS and PES headers damaged too (H264TsPackets), a picture's time damaged in its PES
// header (seeds 2, 7, 12 and 29 of 30: a B-picture's or an IDR picture's time past the clip's end)
// placed its frame last in a long clip and every frame between one off, as the decoding around it
// gave out only its group's places, the far one among them: such a time now takes one between its
// neighbours' by the headers, also for a packet whose headers do not read whole (seed 46 of 60:
// two pictures run together where a start code was damaged). 60 seeds passed by hand. In AVI, a
// sequence parameter set damaged to state full range (seed 36 of 60) turned every frame after it
// to full range in ffmpeg's reading, which a decoder started at a later IDR picture did not show
// (see test_media_colours.cpp); with its blocks damaged, seed 49 of 60 is a case of its own below.
// 60 seeds of each of the two passed by hand. Of 100, AVI's seed 64: a key packet's picture
// parameter set renamed by the damage (its first start code damaged too, its sequence parameter
// set lost) left its slices the damaged set of the key packet before, from which ffmpeg concealed
// the picture, while a long clip's first seek to its frame began at it and gave it otherwise
// (frame 33): a key frame whose slices take sets a decoder started there does not hold is now
// no place to start a seek (a case of its own below). And AVI's seed 121: a B-picture's order
// count damaged below its IDR picture's was counted as a frame its decoder does not show (a case
// of its own below). 100 seeds of each H.264 row passed by hand (140 of AVI's), but the TS row's
// seed 47, which ffmpeg's program alone shows otherwise: it shows a picture from a buffer its
// decoder reuses after refusing the last picture's slice header. Seed 47 is mended: a seek's
// decoder restarted at the first packet took that buffer from the clip's pool as the runs before
// had left it, where ffmpeg's fresh decoder takes it from a fresh pool (a case of its own below,
// kKeptH264Seeds); 200 seeds of each H.264 row pass by hand (seed 168 of the TS row is a case of
// its own below too). Of 200 to 299, AVI's seeds 250 and 280 failed: a P-picture made after a
// lost IDR picture, which its decoder gives only as the packet after the next IDR picture is
// decoded, lost by the drain that ended the window decoded around it at opening (250: 55 frames
// counted for ffmpeg's 56; the window's reading now goes on past its closing key frame until a
// frame of it comes out); and an IDR picture whose packet carries the extra data's sets again
// after a picture decoded with a damaged one, whose luma ffmpeg's decoder then decodes otherwise
// than a decoder started there (280: frames 16 to 20; such a key frame is now no place to start a
// seek). Both are cases of their own below; 300 seeds of each H.264 row pass by hand (the other
// rows' 200 to 299 failed nowhere). Of 300 to 399, the MP4 row's seed 399 failed: a packet its
// decoder shows two pictures for (a slice header refused among its slices) and an IDR picture
// refused whole in the same window decoded at opening, whose places stood (60 frames counted
// where ffmpeg shows 57): such a window now counts the frames its reading shows (a case of its
// own below). The other rows' 300 to 399 failed nowhere; 400 seeds of each H.264 row pass by hand.
// Plain H.263: seeds 0 to 2199 pass by hand (see the H.263 family's below).
const TCoding kMoreRoutes[] = {
    TCoding{"H264Ts", "ts", "-vf noise=alls=20:allf=t -c:v libx264 -g 5 -bf 2", " libx264 ", false, 8, 31},
    TCoding{"H264TsPackets", "ts", "-vf noise=alls=20:allf=t -c:v libx264 -g 5 -bf 2", " libx264 ", true, 4},
    TCoding{"H264Avi", "avi", "-c:v libx264 -g 5 -bf 2", " libx264 ", false, 8, 0},
    TCoding{"H264Mp4Slices", "mp4", "-c:v libx264 -g 5 -bf 2 -x264-params slices=4", " libx264 ", false, 4, 0},
    TCoding{"H264Blocks", "mkv", "-c:v libx264 -g 5 -bf 2", " libx264 ", true, 4},
    TCoding{"H263", "mov", "-c:v h263 -g 5", " h263 ", false, 4, 0, false, kFrames - 2, 128, 96},
    TCoding{"Ffv1CrcAvi", "avi", "-c:v ffv1 -level 3 -g 5 -slicecrc 1", " ffv1 ", false, 4, 0},
    TCoding{"MjpegAvi", "avi", "-c:v mjpeg", " mjpeg ", false, 4, 0},
};
// Each a suite of its own: together they took 77 s in a sanitized run on eight cores.
INSTANTIATE_TEST_SUITE_P(H264Ts, MediaRandomDamage, ::testing::Values(kMoreRoutes[0]), CaseName);
INSTANTIATE_TEST_SUITE_P(H264TsPackets, MediaRandomDamage, ::testing::Values(kMoreRoutes[1]), CaseName);
INSTANTIATE_TEST_SUITE_P(H264Avi, MediaRandomDamage, ::testing::Values(kMoreRoutes[2]), CaseName);
INSTANTIATE_TEST_SUITE_P(H264Mp4Slices, MediaRandomDamage, ::testing::Values(kMoreRoutes[3]), CaseName);
INSTANTIATE_TEST_SUITE_P(H264Blocks, MediaRandomDamage, ::testing::Values(kMoreRoutes[4]), CaseName);
INSTANTIATE_TEST_SUITE_P(H263, MediaRandomDamage, ::testing::Values(kMoreRoutes[5]), CaseName);
INSTANTIATE_TEST_SUITE_P(Ffv1CrcAvi, MediaRandomDamage, ::testing::Values(kMoreRoutes[6]), CaseName);
INSTANTIATE_TEST_SUITE_P(MjpegAvi, MediaRandomDamage, ::testing::Values(kMoreRoutes[7]), CaseName);

// The H.263 family, each in its own container. Seeds 60 to 99 of each passed by hand, as did those
// of plain H.263 and of SVQ1. Seeds 100 to 2199 of each of the six pass too (their clips made on
// two processors), Flash Video's seed 338 mended: a picture right after a key frame damaged into a
// disposable one, which a decoder started at that key frame shows nothing for, and whose frame a
// long clip's first seek then refused (a case of its own below, kKeptFlvSeeds). Flash Video's seeds
// 659 and 1536 are left: a picture's size damaged to 33329x7292 and 7728x25212, 243 and 195
// megapixels, past what the read budget admits (134), which the graph's decoder refuses where
// ffmpeg shows it scaled to the clip's size (every route counts 59 frames of 60; with a budget of
// 8 GiB all are ffmpeg's), as VP8's seed 131. Seeds 2200 to 2399 of the five rows below pass
// but the second MPEG-4 variant's seed 2304, left: an inter picture (frame 9) damaged in its data,
// which its decoder conceals and says so, right before a key frame (10) damaged in its data where
// its decoder says nothing; ffmpeg's decoder then decodes that key frame from what the
// concealment left behind (with its error concealment off, or the inter picture undamaged, a
// decoder started at the key frame gives ffmpeg's picture), so a long clip's first seek into that
// group, from its key frame, gives other pictures for frames 10 to 14 until a reading from the
// first packet has passed them. Neither the headers nor the decoder tell it: only a run from
// before the key frame would, which every seek would pay for. Of seeds 2400 to 2599, the variant's
// seed 2428 is another of that kind (the same two packets damaged: frames 11 to 14), and Flash
// Video's seed 2460 another of 659's (a picture's size damaged to 6192x25214, 156 megapixels: 58
// frames counted where ffmpeg shows 59); the other rows pass.
INSTANTIATE_TEST_SUITE_P(H263Family, MediaRandomDamage,
                         ::testing::Values(TCoding{"Flv1", "flv", "-c:v flv1 -g 5", " flv ", false, 8, 12},
                                           TCoding{"Msmpeg4v2", "avi", "-c:v msmpeg4v2 -g 5", " msmpeg4v2 ", false, 8, 0},
                                           TCoding{"Wmv1", "avi", "-c:v wmv1 -g 5", " wmv1 ", false, 8, 0},
                                           TCoding{"Wmv2", "avi", "-c:v wmv2 -g 5", " wmv2 ", false, 8, 0}),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Svq1, MediaRandomDamage, ::testing::Values(TCoding{"Svq1", "mov", "-c:v svq1 -g 5", " svq1 ", false, 8, 0}), CaseName);

// Codings of key frames only, and those whose key frames the decoder's own state says (QuickTime
// RLE, Cinepak, MS Video 1, FFV1 with slice CRCs, the extended HuffYUV's context mode).
// (Two suites: the six rows took 52 s together in a sanitized run on eight cores.)
// Seeds 200 to 299 of each row below, and of FFV1 with slice CRCs and Motion JPEG in AVI (More
// routes), pass by hand, and so do seeds 300 to 499; their encoders write the same packets on one
// processor as on two, so a seed damages the same bytes on either.
INSTANTIATE_TEST_SUITE_P(IntraHuffman, MediaRandomDamage,
                         ::testing::Values(TCoding{"Huffyuv", "mkv", "-c:v huffyuv", " huffyuv ", false},
                                           TCoding{"FfvhuffContext", "mkv", "-c:v ffvhuff -context 1", " ffvhuff ", false},
                                           TCoding{"Utvideo", "mkv", "-c:v utvideo", " utvideo ", false}),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(IntraLossless, MediaRandomDamage,
                         ::testing::Values(TCoding{"Png", "mkv", "-c:v png", " png ", false},
                                           TCoding{"Ffv1Crc", "mkv", "-c:v ffv1 -level 3 -g 5 -slicecrc 1", " ffv1 ", false},
                                           TCoding{"Raw", "avi", "-c:v rawvideo -pix_fmt bgr24", " rawvideo ", false, 8, 0}),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(IntraLossy, MediaRandomDamage,
                         ::testing::Values(TCoding{"Prores", "mov", "-c:v prores_ks", " prores_ks ", false, 8, 0},
                                           TCoding{"Mjpeg", "mkv", "-c:v mjpeg", " mjpeg ", false},
                                           TCoding{"Jpeg2000", "mkv", "-c:v jpeg2000", " jpeg2000 ", false}),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Palette, MediaRandomDamage,
                         ::testing::Values(TCoding{"Qtrle", "mov", "-c:v qtrle -g 5", " qtrle ", false, 8, 0},
                                           TCoding{"Cinepak", "mov", "-c:v cinepak -g 5", " cinepak ", false, 8, 0},
                                           TCoding{"Msvideo1", "avi", "-c:v msvideo1 -g 5", " msvideo1 ", false, 8, 0}),
                         CaseName);

// The damage of a seed kept as a case of its own: the packet (as ffprobe counts them), the byte
// from where ffprobe places it, and what it is changed by.
struct TKeptDamage {
  size_t Packet, At;
  uint8_t By;
};

constexpr size_t kFrameBytes = 64 * 48 * 3;  // a frame of the kept cases' clips, as ffmpeg writes it

// A 64x48 clip of kFrames made with ffmpeg's Video options as Dir/made.Ext: its bytes, and where
// ffprobe places its packets.
void MakeKeptClip(const TTempDir& Dir, const char* Ext, const char* Video, std::vector<uint8_t>& Whole,
                  std::vector<std::pair<size_t, size_t>>& Packets) {
  const std::string made = Dir / ("made." + std::string(Ext));
  const std::string make = mediaseeks::MakeClipCommand(64, 48, kFrames, Video, {});
  ASSERT_EQ(iotest::MadeOnceARun(make, made), 0) << make << " " << made;
  Whole = ReadAll(made);
  ASSERT_TRUE(mediaseeks::PacketPlaces(made, Whole.size(), Packets));
}

// The frames ffmpeg shows of Clip on one thread, in its decoder's order.
void ShownByFfmpeg(const std::string& Clip, std::vector<uint8_t>& Shown) {
  const std::string decode = "ffmpeg -nostdin -v error -y -threads 1 -i " + Clip + " -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + Clip + ".raw";
  ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
  Shown = ReadAll(Clip + ".raw");
}

// Bytes damaged byte for byte, written as Clip, and the frames ffmpeg shows of it. Head: bytes
// from where ffprobe places a packet to its frame (an FLV tag's header), which the damage may
// reach past too.
void WriteDamaged(const std::string& Clip, std::vector<uint8_t> Bytes, const std::vector<std::pair<size_t, size_t>>& Packets,
                  const std::vector<TKeptDamage>& Damage, std::vector<uint8_t>& Shown, size_t Head = 0) {
  for (const TKeptDamage& d : Damage) {
    ASSERT_LT(d.Packet, Packets.size()) << Clip;
    ASSERT_LT(d.At, Head + Packets[d.Packet].second) << Clip;
    ASSERT_LT(Packets[d.Packet].first + d.At, Bytes.size()) << Clip;
    Bytes[Packets[d.Packet].first + d.At] ^= d.By;
  }
  ASSERT_TRUE(mediaseeks::WriteBytes(Clip, Bytes));
  ShownByFfmpeg(Clip, Shown);
}

// Clip read as a long clip on one decoding thread and on eight: the frames of Order are ffmpeg's,
// and (Counted) so is the count at opening.
void SoughtOnOneThreadAndEight(const std::string& Clip, const std::vector<uint8_t>& Shown, const std::vector<int>& Order, bool Counted) {
  const double savedWhole = TIEMediaGraph::WholeDecodePixels;
  const int savedThreads = TIEMediaGraph::DecodingThreads;
  for (const int threads : {1, 8}) {
    TIEMediaGraph::WholeDecodePixels = 64.0 * 48 * 20;
    TIEMediaGraph::DecodingThreads = threads;
    TIEMediaGraph graph;
    std::string error;
    const bool opened = graph.Open(Clip, error);
    EXPECT_TRUE(opened) << error;
    if (!opened) continue;
    if (Counted) {
      EXPECT_EQ(graph.FrameCount(), int(Shown.size() / kFrameBytes)) << "threads " << threads;
    }
    EXPECT_EQ(mediaseeks::NotFfmpegs(graph, Shown, kFrameBytes, Order), "") << "threads " << threads;
  }
  TIEMediaGraph::WholeDecodePixels = savedWhole;
  TIEMediaGraph::DecodingThreads = savedThreads;
}

// The damage of the blocks' row's seed 49 of 60, kept as a case of its own (a row of 60 seeds
// would cost the suite minutes): an IDR picture's block whose time the damage took (its packet
// without a time), and damage in the blocks of a B-picture before it and of the picture after it.
// Before, frame 55 was given by the long clip's reading from the first packet at its first seek,
// and at a later one decoded from that IDR picture on eight threads, whose pictures came out
// without the times that place them: the frame never came, and was refused ("it does not
// decode"). A frame a reading from the first packet gave is now sought there again instead.
TEST(MediaRandomDamageCases, IdrBlockWithoutTimeSoughtAgainOnEightThreads) {
  if (!mediaseeks::FfmpegHasEncoder(" libx264 ")) GTEST_SKIP() << "ffmpeg lacks libx264";
  TTempDir dir;
  std::vector<uint8_t> whole, shown;
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, "mkv", "-c:v libx264 -g 5 -bf 2", whole, packets));
  ASSERT_GE(packets.size(), size_t(kFrames));
  // The bytes from each packet's block's start.
  const std::string clip = dir / "damaged.mkv";
  ASSERT_NO_FATAL_FAILURE(WriteDamaged(clip, whole, packets, {{56, 17, 0xe1}, {56, 20, 0xb6}, {39, 5, 0x9a}, {39, 4, 0xf2}, {39, 0, 0x29}, {55, 11, 0x74}, {55, 1, 0xbb}}, shown));
  ASSERT_GT(int(shown.size() / kFrameBytes), 56);
  SoughtOnOneThreadAndEight(clip, shown, {55, 25, 55, 42, 55, 10, 25, 55}, false);
}

// The damage of three seeds of the H.265 rows, each kept as a case of its own, its bytes those of
// the seed that show the fault: the table's default seeds do not reach them. Read as a long clip,
// each counted at opening one frame more or fewer than ffmpeg shows (no wrong picture shown).
// Seed 84 of the frames' bytes: a CRA picture's first unit's length damaged to run past its
// packet, which its decoder refuses whole, and an order count damaged in the picture before it
// (126 for 14), which its decoder holds back to the clip's end, past the window decoded around
// them: the window stayed unresolved, and the refused picture kept its place (60 frames where
// ffmpeg shows 59). Seed 86 of the blocks: a block's flags damaged to mark a key frame (and a
// lacing that leaves its picture's units unreadable), taken for one as its headers did not read:
// the window decoded around it began there, among the leading pictures of the CRA picture before,
// which its decoder, started at that CRA picture, passed over (58 frames where ffmpeg shows 59).
// Seed 196 of 200 of the blocks: a CRA picture's order count damaged from 20 to 45, which its
// decoder holds to show after 44, and refuses the CRA picture of 45 twenty-five pictures on as met
// twice; the window decoded around that one began at the key frame before it, whose decoder never
// held the first, and showed it (60 frames where ffmpeg shows 59).
TEST(MediaRandomDamageCases, H265PacketRefusedWholeOrFlaggedKeyCountedAtOpening) {
  if (!mediaseeks::FfmpegHasEncoder(" libx265 ")) GTEST_SKIP() << "ffmpeg lacks libx265";
  TTempDir dir;
  std::vector<uint8_t> whole;
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, "mkv", "-c:v libx265 -x265-params keyint=5:min-keyint=5:log-level=none", whole, packets));
  ASSERT_GE(packets.size(), size_t(kFrames));
  // The bytes from each packet's block's start.
  const std::vector<std::vector<TKeptDamage>> cases = {{{15, 10, 0x0e}, {16, 5, 0xd1}}, {{54, 3, 0xf4}}, {{16, 11, 0xe4}}};
  for (size_t c = 0; c < cases.size(); ++c) {
    const std::string clip = dir / ("damaged" + std::to_string(c) + ".mkv");
    SCOPED_TRACE(clip);
    std::vector<uint8_t> shown;
    ASSERT_NO_FATAL_FAILURE(WriteDamaged(clip, whole, packets, cases[c], shown));
    const int n = int(shown.size() / kFrameBytes);
    ASSERT_EQ(n, kFrames - 1);
    EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(clip, shown, kFrameBytes, n, kGroup, 64.0 * 48 * 20, 31u, 7u, 20), "");
  }
}

// The damage of FFV1 with slice CRCs' seed 122 (a row of 122 seeds would cost the suite minutes):
// a key frame's first bytes (packet 15), the key flag of the next key frame (packet 20, which its
// decoder then decodes on from the one before) and a later frame's slice (packet 24), each CRC
// failing. Before, a long clip's reading from the first packet, which stood at frame 21 when a
// seek decoded frame 26 from the key frame at 25, shared the clip's pool of pictures with that
// run: read on, it gave other pictures than ffmpeg's for frames 22 and 24 (its decoder conceals
// from the memory it reuses). The reading of a damaged clip now takes a pool of its own.
TEST(MediaRandomDamageCases, Ffv1ReadingFromTheFirstPacketKeepsItsOwnPictures) {
  if (!mediaseeks::FfmpegHasEncoder(" ffv1 ")) GTEST_SKIP() << "ffmpeg lacks ffv1";
  TTempDir dir;
  std::vector<uint8_t> whole, shown;
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, "mkv", "-c:v ffv1 -level 3 -g 5 -slicecrc 1", whole, packets));
  ASSERT_EQ(packets.size(), size_t(kFrames));
  // The bytes from each packet's block's start.
  const std::string clip = dir / "damaged.mkv";
  ASSERT_NO_FATAL_FAILURE(WriteDamaged(clip, whole, packets, {{15, 7, 0xfd}, {15, 21, 0x28}, {15, 24, 0x7c}, {20, 4, 0xc5}, {24, 10, 0xcb}}, shown));
  ASSERT_EQ(int(shown.size() / kFrameBytes), kFrames);
  SoughtOnOneThreadAndEight(clip, shown, {21, 26, 22, 36, 24, 23}, false);
}

// The damage of Motion JPEG in AVI's seed 152 (a row of 152 seeds would cost the suite minutes):
// a picture's comment marker damaged into JPEG-LS's parameters marker, which its decoder reads and
// refuses the picture for ("invalid id"), and its siblings: another's into JPEG-LS's frame header,
// and a third's into a restart interval (the comment's length where its decoder takes 4 bytes).
// Before, their markers read whole as segments of unknown kinds, so a long clip counted 60 frames
// where ffmpeg shows 57, each frame after a refused picture one off; they are now suspects.
TEST(MediaRandomDamageCases, MjpegMarkersItsDecoderRefusesAreSuspects) {
  if (!mediaseeks::FfmpegHasEncoder(" mjpeg ")) GTEST_SKIP() << "ffmpeg lacks mjpeg";
  TTempDir dir;
  const std::string clip = dir / "damaged.avi";
  std::vector<uint8_t> bytes, shown;
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, "avi", "-c:v mjpeg", bytes, packets));
  ASSERT_EQ(packets.size(), size_t(kFrames));
  // The packet and the marker its comment's (0xFF 0xFE, in its first 40 bytes) becomes.
  const std::pair<size_t, uint8_t> damage[] = {{25, 0xF8}, {10, 0xF7}, {40, 0xDD}};
  for (const auto& [packet, marker] : damage) {
    const auto [from, size] = packets[packet];
    size_t at = from;
    while (at + 1 < from + std::min<size_t>(size, 40) && !(bytes[at] == 0xFF && bytes[at + 1] == 0xFE)) ++at;
    ASSERT_LT(at + 1, from + std::min<size_t>(size, 40)) << "a comment in packet " << packet;
    bytes[at + 1] = marker;
  }
  ASSERT_TRUE(mediaseeks::WriteBytes(clip, bytes));
  ASSERT_NO_FATAL_FAILURE(ShownByFfmpeg(clip, shown));
  const int n = int(shown.size() / kFrameBytes);
  ASSERT_EQ(n, kFrames - 3) << "ffmpeg refuses the three damaged pictures";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(clip, shown, kFrameBytes, n, kGroup, 64.0 * 48 * 20, 183u, 7u, 20), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}


// The damage of the AVI row's seed 64 of 100, the bytes that show its fault kept as a case of its
// own: the picture parameter set of key packet 30 changed (its decoder takes it, and refuses or
// conceals the pictures after), and key packet 35's renamed (its slices then take packet 30's),
// once with packet 35's first start code damaged too (00 00 00 01 to 00 00 00 87: its sequence
// parameter set lost among bytes its decoder passes over), as in the seed. Before, the headers
// read packet 35 as whole (the sets its slices name were there, and only a first byte other than
// zero counted as bytes before the first start code), and a long clip's first seek to its frame
// began at it: its decoder, holding the extra data's sets, gave another picture than the one
// ffmpeg's reading from the first packet conceals with packet 30's. A picture whose slices take
// sets a decoder started at its packet does not hold (neither the packet's own nor the extra
// data's, byte for byte) is now no place to start a seek, and any byte but zeros before a
// packet's first start code makes it a suspect: the frame is read from the first packet.
TEST(MediaRandomDamageCases, IdrTakingAPictureParameterSetHeldFromBefore) {
  if (!mediaseeks::FfmpegHasEncoder(" libx264 ")) GTEST_SKIP() << "ffmpeg lacks libx264";
  TTempDir dir;
  std::vector<uint8_t> whole;
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, "avi", "-c:v libx264 -g 5 -bf 2", whole, packets));
  ASSERT_GE(packets.size(), size_t(kFrames));
  // The bytes from each packet's start (ffprobe places an AVI packet at its frame).
  const std::vector<TKeptDamage> renamed = {{30, 34, 0xdb}, {35, 33, 0x91}};
  const std::vector<TKeptDamage> startCodeToo = {{30, 34, 0xdb}, {35, 3, 0x86}, {35, 33, 0x91}};
  for (const auto* damage : {&renamed, &startCodeToo}) {
    const std::string clip = dir / ("damaged" + std::to_string(damage->size()) + ".avi");
    SCOPED_TRACE(clip);
    std::vector<uint8_t> shown;
    ASSERT_NO_FATAL_FAILURE(WriteDamaged(clip, whole, packets, *damage, shown));
    ASSERT_GT(int(shown.size() / kFrameBytes), 40);
    // Frame 33 is packet 35's picture: ffmpeg shows none for two of the packets before it.
    SoughtOnOneThreadAndEight(clip, shown, {33, 40, 33, 29}, true);
  }
}

// The damage of the AVI row's seed 121 (past the seeds tried by hand), the bytes that show its
// fault kept as a case of its own: a B-picture's order count damaged from 4 to 40 in the group of
// the IDR picture of packet 30, which puts it 24 before that picture. AVI keeps no presentation
// times, so the headers' order placed it there unchecked, while its decoder, having shown the IDR
// picture already, shows nothing for it: a long clip counted 60 frames at opening where ffmpeg
// shows 59, and the last frame was refused. A picture whose order count is below its IDR
// picture's is now a suspect, its group decoded at opening.
TEST(MediaRandomDamageCases, OrderCountDamagedBelowTheIdrPictures) {
  if (!mediaseeks::FfmpegHasEncoder(" libx264 ")) GTEST_SKIP() << "ffmpeg lacks libx264";
  TTempDir dir;
  std::vector<uint8_t> whole, shown;
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, "avi", "-c:v libx264 -g 5 -bf 2", whole, packets));
  ASSERT_GE(packets.size(), size_t(kFrames));
  // The bytes from packet 33's start (ffprobe places an AVI packet at its frame): its slice header.
  const std::string clip = dir / "damaged.avi";
  ASSERT_NO_FATAL_FAILURE(WriteDamaged(clip, whole, packets, {{33, 6, 0x16}, {33, 8, 0x3e}, {33, 9, 0xba}}, shown));
  const int n = int(shown.size() / kFrameBytes);
  ASSERT_GT(n, 40);
  SoughtOnOneThreadAndEight(clip, shown, {n - 1, 31, 33, 29, 45}, true);
}



// Seeds of the table past those it makes by default whose damage showed a fault, each kept as a
// case of its own: the seed's clip made and damaged byte for byte as the table damaged it (the
// packet as ffprobe counts them, the byte from where ffprobe places it, what it is changed by),
// and sought as the table seeks it (NotFfmpegsAnyWay, with the seed's own orders).
struct TKeptSeed {
  const char* Name;
  const char* Ext;
  const char* Video;
  const char* Encoder;
  bool Refuses;  // as TCoding::Refuses
  int Seed;      // the table's seed (its seeks' orders)
  std::vector<TKeptDamage> Damage;
  size_t Head = 0;  // as TCoding::Head (an FLV packet's damage reaches past its frame's size)
};

void PrintTo(const TKeptSeed& C, std::ostream* Os) { *Os << C.Name; }

class MediaRandomDamageSeeds : public ::testing::TestWithParam<TKeptSeed> {};

TEST_P(MediaRandomDamageSeeds, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  const TKeptSeed& c = GetParam();
  if (!mediaseeks::FfmpegHasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder" << c.Encoder;
  TTempDir dir;
  std::vector<uint8_t> whole, shown;
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, c.Ext, c.Video, whole, packets));
  const std::string clip = dir / ("damaged." + std::string(c.Ext));
  ASSERT_NO_FATAL_FAILURE(WriteDamaged(clip, whole, packets, c.Damage, shown, c.Head));
  const int n = int(shown.size() / kFrameBytes);
  ASSERT_GE(n, 40) << "the damage no longer tells what it told";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(clip, shown, kFrameBytes, n, kGroup, 64.0 * 48 * 20, 31u + uint32_t(c.Seed), 7u, 20, c.Refuses), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// Seed 66 of the B-frames' MPEG-4 AVI row: a key frame's visual object sequence header (packet 45)
// damaged to name a studio profile. Its decoder keeps to that profile and refuses every layer
// header after it, so ffmpeg shows none of the 15 frames from there (45 frames); before, the
// packets from the next key frame on were no suspects, and a long clip counted 48 frames, refusing
// frames 45 to 47. Seed 75 of the MPEG-2 transport stream with its packet headers damaged: a
// B-picture whose header the damage made an I-picture's (packet 50, of temporal reference 0 after
// the I-picture of 2), which its decoder shows after the B-picture decoded next; its headers and
// times placed it before, and a long clip's first seek to frame 50 ran from a key frame and was
// refused. Seed 93 of the MPEG-1 transport stream so damaged: a key frame's first TS packet lost
// (packet 10, its group's header with it, the rest run into the packet before) and the next
// picture's time damaged far past the clip's end: its headers put it among the group before, so
// its time was not put right, and the decoding around the damage at opening gave its far place to
// the last packet of its window (frame 32 refused at a first seek). Seed 124 of the B-frames' MPEG-4
// AVI row (tried past 100): a P-picture's kind damaged into a sprite picture's (packet 43) in a
// layer without sprites, which has no rounding type: read with one, its vector range read as 1
// where its decoder reads 0 and refuses the picture, so it was no suspect, and a long clip counted
// 56 frames where ffmpeg shows 57. Seeds of the MPEG rows tried past 200: seed 214 of the MPEG-2
// transport stream with its packet headers damaged: a packet lost whole (its PES start damaged,
// its bytes run into the packet before) and the time of a later I-picture lost (packet 39), so
// that the grid of times, which reached past the packets' count, did not fit, and the clip was
// ranked by its key frames at their decode positions: a first seek to frame 54 decoded the
// I-picture shown two frames on. Seed 247 of that row: a key frame's TS packet header damaged,
// its group's header and I-picture run into the B-picture's packet before (packet 24), whose
// group's pictures were counted in the group before by their headers, and a B-picture's time
// damaged far past the clip's end in the next group (packet 28): the time of the I-picture before
// it (packet 22) was put halfway to that far one, and frames 27 to 58 were other pictures. Seed
// 259 of the MPEG-1 transport stream so damaged: the same lost group's pictures after a packet
// that does not read whole (packet 15) shared the places of the group before, and a time damaged
// far off among them (packet 17) was not put right (frames 23 to 58 one on). Seed 271 of MPEG-2
// in Matroska: a key frame's sequence header damaged to another picture size (packet 55), after
// which its decoder drops the I-picture it held back (packet 52) and refuses the rest: the window
// decoded around it at opening began at that I-picture and kept its place, and a long clip read
// to ffmpeg's last frame counted 54 frames for its 53. Past 300, seeds 487 and 610 of the MPEG-2
// transport stream so damaged: a P-picture whose time was lost and whose decode time was damaged
// to a later picture's (packet 37), which took a place past the clip's last frame, and a window
// decoded around it gave that place to its last packet (frames from 39 on one off); and an
// I-picture's time damaged a little early (packet 13) next to a B-picture's damaged far past the
// clip's end (packet 15), each bounding the other's, so neither was put right (frames 14 to 58).
// Seed 300 of MPEG-2 in Matroska: a key frame's sequence extension damaged into a display
// extension stating BT.709 colours (packet 37), which its decoder keeps through the headers after
// it and through a flush: seeks from the key frames after it gave ffmpeg's frames in unstated
// colours, and seeks before it, on the decoder flushed after the window decoded around it at
// opening, in BT.709 (frames 6 to 32 and 36 to 52). Seed 797 of the MPEG-2 transport stream with
// its packet headers damaged: a key frame's packet lost whole (packet 37: its TS packet's
// adaptation field length damaged over its PES header), and a B-picture's PES time damaged to lie
// among the group before's, three frames early (packet 53), the start codes of its picture coding
// extension and first slice damaged too, so that its packet does not read whole though its
// picture header does: its time was left, and a long clip's reading from the first packet showed
// frames 50 and 51 one off. Seeds 1697 and 1916 of that row: a picture's time lost from its PES
// header and a second time damaged (1697: a key frame's sequence header start code damaged and its
// time lost, packet 40, and an I-picture's time 3 ticks late, packet 49; 1916: a key frame's
// sequence header start code damaged and its time damaged far past the clip's end, packet 28, and
// a later I-picture's time lost, packet 52): the clip, its lost time left, was placed on the grid
// of decode times, which the second time does not fit, and ranked by its key frames at their
// decode positions: a long clip's first far seek (1697: frame 54; 1916: 49) and frame 4 stepped
// to from frame 0 showed the picture two frames on. Seed 254 of MPEG-2 in Matroska with its
// blocks damaged too (the Mpeg2 row with Block set, tried by hand): a B-picture's block time
// damaged out of its cluster's reach and its picture start code damaged (packet 20: no time) and
// another B-picture's time damaged far past the clip's end (packet 45), the same fault (a long
// clip's first far seek to frame 42, and frame 4 stepped to, showed the picture two frames on).
// Seed 994 of the MPEG-2 transport stream row: a B-picture's PES time damaged (packet 45) to lie
// just before that of the I-picture decoded three pictures before it (packet 40), its picture
// start code damaged too, and a later key frame lost whole (packet 55): the B-picture's time
// took a place before the I-picture's, which the window decoded around it at opening gave to the
// B-picture shown after that I-picture; read frame by frame from frame 0, or sought first, frame
// 42 was refused and frame 43 showed ffmpeg's frame 42. Seed 1401 of MPEG-2 in Matroska with its
// blocks damaged too: an I-picture's picture start code damaged (packet 25), and a B-picture's
// start code and block time (packet 26, its time before that of the I-picture shown two frames
// before it), which its decoder shows nothing for; the lost I-picture's packet, which kept its
// own time three frames on, bounded the B-picture's, which stayed, and the window decoded around
// them at opening gave its place to the B-picture shown after that I-picture: stepped frame by
// frame, frame 21 was refused and frame 22 showed frame 21's picture. Seed 755 of that variant: a
// B-picture's kind damaged into an I-picture's (packet 41), a key frame that does not decode,
// after which its decoder shows the B-picture decoded next from the two pictures before it; the
// window decoded around it at opening, begun at the key frame before, showed nothing for that
// B-picture, and a long clip counted 58 frames where ffmpeg shows 59, a first seek to frame 46,
// 54 or 55 showing the picture one frame on. Seed 1946 of that variant: an I-picture's packet
// that does not read whole (packet 49: its group of pictures' start code damaged) and whose block
// time was damaged far past the clip's end; its time was put between those of the B-picture
// decoded before it and of the I-picture shown after that B-picture (packet 46), so the window
// decoded around it at opening gave out a place before that I-picture among its own, and a
// long clip's first seek to frame 49 (the B-picture decoded after it) showed frame 48's picture.
const TKeptSeed kKeptSeeds[] = {
    {"Mpeg4AviBStudio66", "avi", "-c:v mpeg4 -g 5 -bf 1", " mpeg4 ", false, 66,
     {{45, 14, 0xa2}, {45, 9, 0x88}, {45, 4, 0x12}, {31, 22, 0x3b}, {31, 24, 0x51}, {31, 39, 0x82}, {40, 15, 0x2d}}},
    {"Mpeg2TsPacketsKind75", "ts", "-vf noise=alls=20:allf=t -c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 75,
     {{53, 5, 0x25}, {53, 23, 0xed}, {53, 38, 0x68}, {50, 31, 0x91}, {4, 30, 0x0f}, {4, 15, 0xb4}, {4, 17, 0x6b}}},
    {"Mpeg1TsPacketsGroup93", "ts", "-vf noise=alls=20:allf=t -c:v mpeg1video -g 5", " mpeg1video ", true, 93,
     {{35, 10, 0xbd}, {35, 33, 0xae}, {10, 24, 0x3c}, {10, 10, 0xb1}, {10, 2, 0x3e}, {11, 22, 0xa4}, {11, 15, 0xab}, {11, 9, 0x95}}},
    {"Mpeg4AviBSprite124", "avi", "-c:v mpeg4 -g 5 -bf 1", " mpeg4 ", false, 124, {{4, 4, 0x3f}, {43, 4, 0x85}, {25, 29, 0x03}}},
    {"Mpeg2TsPacketsLostPacketAndTime214", "ts", "-vf noise=alls=20:allf=t -c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 214,
     {{40, 22, 0x3e}, {40, 19, 0xb7}, {21, 15, 0x8e}, {21, 12, 0xe0}, {21, 38, 0x21}, {29, 37, 0x24}}},
    {"Mpeg2TsPacketsGroupLost247", "ts", "-vf noise=alls=20:allf=t -c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 247,
     {{35, 22, 0x37}, {35, 7, 0x15}, {35, 34, 0x0c}, {25, 2, 0x81}, {25, 38, 0x01}, {29, 15, 0xb5}}},
    {"Mpeg1TsPacketsGroupLost259", "ts", "-vf noise=alls=20:allf=t -c:v mpeg1video -g 5", " mpeg1video ", true, 259,
     {{18, 23, 0x2a}, {18, 18, 0x4c}, {15, 39, 0x90}, {15, 13, 0xc9}, {41, 7, 0xe3}}},
    {"Mpeg2HeldPictureDropped271", "mkv", "-c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 271,
     {{40, 5, 0x65}, {45, 38, 0xdc}, {45, 12, 0x78}, {45, 6, 0x1c}, {55, 8, 0xde}, {55, 22, 0xf6}}},
    {"Mpeg2TsPacketsDecodeTimeDamaged487", "ts", "-vf noise=alls=20:allf=t -c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 487,
     {{15, 23, 0xa7}, {15, 37, 0xaa}, {15, 35, 0x86}, {31, 4, 0x24}, {31, 24, 0x04}, {31, 7, 0xd9}, {38, 31, 0x4a}, {38, 19, 0xe6}, {38, 9, 0x70}}},
    {"Mpeg2TsPacketsTwoTimesOutOfLine610", "ts", "-vf noise=alls=20:allf=t -c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 610,
     {{13, 24, 0xb8}, {15, 15, 0xb8}, {15, 34, 0x50}, {15, 9, 0x26}, {59, 31, 0xb1}, {59, 0, 0x8b}, {59, 31, 0x70}}},
    {"Mpeg2ColoursStatedBefore300", "mkv", "-c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 300, {{37, 20, 0x33}, {24, 4, 0x2a}, {20, 40, 0x8c}}},
    {"Mpeg2TsPacketsBTimeAmongTheGroupBefore797", "ts", "-vf noise=alls=20:allf=t -c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 797,
     {{53, 28, 0x7f}, {53, 16, 0xcf}, {53, 37, 0x87}, {24, 8, 0x78}, {24, 34, 0xba}, {24, 24, 0x3f}, {37, 4, 0x64}, {37, 24, 0xf5}}},
    {"Mpeg2TsPacketsTimeLostAndOneOff1697", "ts", "-vf noise=alls=20:allf=t -c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 1697,
     {{40, 19, 0xf4}, {40, 33, 0xe2}, {40, 19, 0x04}, {42, 25, 0x49}, {42, 13, 0x10}, {49, 25, 0x06}}},
    {"Mpeg2TsPacketsTimeLostAndOneFar1916", "ts", "-vf noise=alls=20:allf=t -c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 1916,
     {{52, 19, 0x9c}, {18, 25, 0x7c}, {28, 34, 0x74}, {28, 10, 0x1d}, {28, 22, 0x08}}},
    {"Mpeg2BlocksTimeLostAndOneFar254", "mkv", "-c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 254,
     {{45, 37, 0xa2}, {45, 37, 0x47}, {45, 1, 0xe1}, {55, 22, 0x9c}, {55, 36, 0xa1}, {20, 6, 0x0a}, {20, 1, 0x7f}}},
    {"Mpeg2BlocksStartCodesLost1401", "mkv", "-c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 1401,
     {{25, 34, 0xd6}, {26, 5, 0x86}, {26, 2, 0xb9}, {26, 8, 0xd8}, {55, 7, 0x36}}},
    {"Mpeg2BlocksBMadeAKeyFrame755", "mkv", "-c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 755,
     {{41, 25, 0x92}, {41, 37, 0x9e}, {41, 9, 0x12}, {35, 17, 0xe8}, {35, 8, 0x14}, {50, 15, 0x6a}, {50, 29, 0x48}, {50, 37, 0xe6}}},
    {"Mpeg2BlocksKeyTimeFar1946", "mkv", "-c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 1946,
     {{34, 9, 0xda}, {34, 3, 0x83}, {49, 28, 0x3a}, {49, 13, 0x8b}, {49, 1, 0x17}, {57, 21, 0xb6}}},
    {"Mpeg2TsPacketsBTimeBeforeAKeyFrame994", "ts", "-vf noise=alls=20:allf=t -c:v mpeg2video -g 5 -bf 2", " mpeg2video ", true, 994,
     {{55, 14, 0xae}, {55, 7, 0x15}, {55, 29, 0x09}, {55, 11, 0x65}, {55, 35, 0xab}, {45, 32, 0x2d}, {45, 16, 0x46}, {45, 18, 0xe9}}},
};
INSTANTIATE_TEST_SUITE_P(Mpeg, MediaRandomDamageSeeds, ::testing::ValuesIn(kKeptSeeds),
                         [](const ::testing::TestParamInfo<TKeptSeed>& Info) { return std::string(Info.param.Name); });

// An undamaged MPEG-2 transport stream whose muxer writes a time on every other picture only (a
// transport stream need only carry one every 0.7 s): every odd packet's PES header made to say it
// holds none (its header's length kept, the time's bytes passed over as padding). A picture
// without a time in a stream that has one on every picture lost it to damage, and is a suspect,
// the windows around it decoded at opening; half of them lost is the muxer's way, and the headers
// and the grid of times place them as before: opening decodes no window, and every frame is
// ffmpeg's every way.
TEST(MediaRandomDamageCases, Mpeg2TsTimeOnEveryOtherPictureIsNoDamage) {
  if (!mediaseeks::FfmpegHasEncoder(" mpeg2video ")) GTEST_SKIP() << "ffmpeg lacks mpeg2video";
  TTempDir dir;
  std::vector<uint8_t> whole, shown;
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, "ts", "-c:v mpeg2video -g 5 -bf 2", whole, packets));
  ASSERT_GE(packets.size(), size_t(kFrames));
  int cleared = 0;
  for (size_t d = 1; d < packets.size(); d += 2) {
    // The PES header in the TS packet ffprobe places the picture at: its flags' byte after the
    // start code, stream id, length and first flags.
    const size_t from = packets[d].first, to = std::min(from + 188, whole.size());
    for (size_t i = from; i + 9 < to; ++i)
      if (whole[i] == 0 && whole[i + 1] == 0 && whole[i + 2] == 1 && whole[i + 3] == 0xe0) {
        ASSERT_NE(whole[i + 7] & 0xc0, 0) << "packet " << d << " has a time";
        whole[i + 7] &= 0x3f;
        ++cleared;
        break;
      }
  }
  ASSERT_GE(cleared, kFrames / 2 - 1) << "the odd pictures' PES headers";
  const std::string clip = dir / "sparse.ts";
  ASSERT_TRUE(mediaseeks::WriteBytes(clip, whole));
  ASSERT_NO_FATAL_FAILURE(ShownByFfmpeg(clip, shown));
  const int n = int(shown.size() / kFrameBytes);
  ASSERT_EQ(n, kFrames) << "ffmpeg shows every picture";
  const double savedWhole = TIEMediaGraph::WholeDecodePixels;
  TIEMediaGraph::WholeDecodePixels = 64.0 * 48 * 20;
  {
    TIEMediaGraph graph;
    std::string error;
    ASSERT_TRUE(graph.Open(clip, error)) << error;
    EXPECT_LE(graph.PicturesDecoded(), 2 * kGroup) << "pictures decoded at opening";
  }
  TIEMediaGraph::WholeDecodePixels = savedWhole;
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(clip, shown, kFrameBytes, n, kGroup, 64.0 * 48 * 20, 59u, 7u, 20), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// Seeds 101 and 114 of the MPEG-4 AVI row without B-frames (tried past 100). Seed 101: a key
// frame's layer header damaged to a time resolution of 1 tick a second (packet 30), an increment
// of 1 bit, where its pictures carry 5: its decoder, finding no marker after a 1-bit increment,
// takes the length at which the bits after it read as a picture's start (5), and keeps it to the
// next layer header; the header reader kept 1 bit and read two coded P-pictures as not coded, and a
// long clip counted 56 frames where ffmpeg shows 58. Seed 114: a key frame's layer header damaged
// to say the stream has B-pictures (packet 55, in the clip's last group): its decoder shows the
// picture it held once more and, no layer header coming after it, gives the picture it holds as it
// is drained, a frame more than the packets; a long clip counted 59 frames where ffmpeg shows 60.
// Seeds 255 and 270 of the B-frames' AVI row (and of the Matroska row): a P-picture damaged to
// read as not coded (packet 15), which its decoder shows nothing for, and the B-picture after it,
// which its decoder then makes from the reference picture before the group's key frame; the
// window decoded around a suspect in the group after, begun at that key frame, had no such
// picture and showed nothing for the B-picture: a long clip counted 55 frames where ffmpeg shows
// 56. Such a window is now decoded again from the key frame before. Seed 168 of the Matroska row
// (its layer header kept apart, in the extra data): a P-picture's marker damaged (packet 35) made
// its decoder read its increment at 16 bits and count 65536 ticks a second from then on; a key
// frame damaged so too (packet 45), refused for a quantiser of zero, still moved its decoder's
// times, and the B-picture after it fell between its references as that clock counts them, so a
// reading from the first packet shows it; the window decoded around it at opening, begun at key
// frame 41 on a decoder that counts the layer's 25, passed over it, and a long clip counted 56
// frames where ffmpeg shows 57. A window now begins at a key frame a decoder started at counts as
// the first packet's reading does (of the table's damage, a byte of packet 40's block past the 17
// bytes ffprobe gives the packet is left out). Seed 308 of the Matroska row (and of the B-frames'
// AVI row; tried past 300): a P-picture damaged into an I-picture (packet 31), a key frame without
// the group of pictures' header ffmpeg's encoder writes before each I-picture, of the time the key
// frame after it has: the reading from the first packet counts no time between them and passes
// over the B-picture after the second; the window decoded around it at opening, begun at packet
// 31 on a decoder counting from 0 seconds there, showed it, and a long clip counted 60 frames
// where ffmpeg shows 59. Such a key frame is now no start either. A packed Xvid AVI clip (libxvid
// with one B-frame, each packed behind the picture before it), damaged by hand as the table's rows
// damage theirs (seed 55 of 400 tried): the placeholder of packet 12's last byte damaged, so that
// no marker follows its time increment. Its decoder decodes the B-frame packed in packet 11 in
// that packet's place and never reads its header, and shows every frame of the clip as made; the
// reading of the packets for the unpacking filter took from it an increment of 1 bit, with which
// the packed P-picture of packet 13 read as refused and its B-frame as let go: a long clip
// counted 58 frames at opening where ffmpeg shows 59. The packet after a packed one now tells
// that reading no increment length. Seed 246 of that damage, and by hand the coded flag of the
// packed P-picture of packet 29 cleared: its decoder shows nothing for a picture not coded and
// never decodes the B-frame packed behind it, which the unpacking filter gave to the placeholder
// after it, and a long clip counted 58 frames at opening where ffmpeg shows 57. That B-frame is
// now let go, as behind a picture its decoder refuses.
const TKeptSeed kKeptMpeg4Seeds[] = {
    {"XvidPlaceholderWithoutItsMarker55", "avi", "-c:v libxvid -bf 1 -g 24 -q:v 3", " libxvid ", false, 55, {{12, 5, 0x4e}}},
    {"XvidPackedPictureNotCoded29", "avi", "-c:v libxvid -bf 1 -g 24 -q:v 3", " libxvid ", false, 29, {{29, 5, 0x20}}},
    {"Mpeg4AviBAfterAReferenceNotCoded255", "avi", "-c:v mpeg4 -g 5 -bf 1", " mpeg4 ", false, 255,
     {{15, 5, 0xaa}, {40, 8, 0x9b}, {40, 0, 0x0d}, {40, 13, 0x08}, {58, 1, 0x1e}}},
    {"Mpeg4AviBAfterAReferenceNotCoded270", "avi", "-c:v mpeg4 -g 5 -bf 1", " mpeg4 ", false, 270,
     {{15, 32, 0x50}, {15, 5, 0xbe}, {44, 7, 0x6b}, {44, 15, 0x28}, {37, 7, 0x81}, {37, 22, 0x8d}, {37, 27, 0xcc}}},
    {"Mpeg4AviLayerTimeResolution101", "avi", "-c:v mpeg4 -g 5", " mpeg4 ", false, 101,
     {{16, 11, 0x91}, {16, 2, 0x98}, {55, 21, 0x6f}, {55, 5, 0xeb}, {30, 12, 0x3f}, {30, 24, 0xc3}}},
    {"Mpeg4AviDelayedToTheEnd114", "avi", "-c:v mpeg4 -g 5", " mpeg4 ", false, 114,
     {{24, 24, 0x80}, {24, 22, 0x7c}, {24, 15, 0x33}, {55, 30, 0xbb}, {55, 22, 0xa7}, {35, 20, 0xaf}, {35, 28, 0x2a}, {35, 34, 0xa9}}},
    {"Mpeg4BClockFromBefore168", "mkv", "-c:v mpeg4 -g 5 -bf 1", " mpeg4 ", false, 168,
     {{35, 9, 0xfb}, {45, 16, 0xe7}, {45, 27, 0xf7}, {45, 43, 0xdd}, {40, 13, 0xa1}}},
    {"Mpeg4BKeyFrameWithoutItsGroup308", "mkv", "-c:v mpeg4 -g 5 -bf 1", " mpeg4 ", false, 308,
     {{53, 37, 0xe5}, {53, 27, 0x07}, {44, 8, 0xa4}, {31, 8, 0x47}}},
};
INSTANTIATE_TEST_SUITE_P(Mpeg4Kept, MediaRandomDamageSeeds, ::testing::ValuesIn(kKeptMpeg4Seeds),
                         [](const ::testing::TestParamInfo<TKeptSeed>& Info) { return std::string(Info.param.Name); });

// Seeds of the B-frames' rows on clips made on one processor (`-threads 1`: the encoder's output
// differs from the table's, made on two, so the same seed damages other bytes): seeds 83 and 93 of
// the AVI row, 78 of the Matroska row. A P-picture's or B-picture's data damaged to leave junk
// after its last macroblock, a picture or two after a key frame: its decoder takes such junk for an
// encoder's padding while its score of the pictures' ends says the encoder may pad, which a decoder
// started at the key frame scores anew, so a long clip's seek from there decoded the picture whole
// without a word, where ffmpeg's reading from the first packet, long sure the encoder does not pad,
// conceals it (seed 83: frames 40 and 41 other pictures; 93: frames 12 and 13; 78: frame 56; of
// 78's damage, a byte of packet 40's block past the 9 bytes ffprobe gives the packet is left out).
// Their table rows, on one processor, pass 100 seeds (run under `taskset -c 0`). Seed 687 of the
// AVI row: a P-picture's data damaged two pictures after key frame 13 (packet 15), which its
// decoder conceals (and the I-picture shown before it with it), and a later key frame's user data
// damaged from "Lavc59.37.100" to "Kavc59.37.100" (packet 25), which its decoder passes over as
// naming no encoder; the header reader took it for another encoder's name, so the seeks' decoders
// from key frames kept their padding guess for the whole clip, and one started at key frame 13
// showed other pictures for frames 15 to 17 (as `ffmpeg -ss` started there does) than ffmpeg's
// reading from the first packet, long sure the encoder does not pad. Only the names its decoder
// knows count now.
const TKeptSeed kKeptMpeg4OneProcessorSeeds[] = {
    {"Mpeg4AviBJunkAfterTheData83", "avi", "-c:v mpeg4 -g 5 -bf 1 -threads 1", " mpeg4 ", false, 83, {{58, 3, 0xb2}, {39, 14, 0x4f}, {15, 35, 0xd4}}},
    {"Mpeg4AviBJunkAfterTheData93", "avi", "-c:v mpeg4 -g 5 -bf 1 -threads 1", " mpeg4 ", false, 93,
     {{35, 10, 0xbd}, {35, 33, 0xae}, {10, 9, 0x3c}, {10, 18, 0xb1}, {10, 15, 0x3e}, {11, 22, 0xa4}, {11, 15, 0xab}, {11, 9, 0x95}}},
    {"Mpeg4BJunkAfterTheData78", "mkv", "-c:v mpeg4 -g 5 -bf 1 -threads 1", " mpeg4 ", false, 78,
     {{5, 38, 0x64}, {5, 30, 0x81}, {5, 34, 0x4f}, {55, 21, 0x7b}, {40, 7, 0x76}, {40, 6, 0x32}}},
    {"Mpeg4AviBUserDataNamingNone687", "avi", "-c:v mpeg4 -g 5 -bf 1 -threads 1", " mpeg4 ", false, 687,
     {{25, 35, 0x07}, {44, 6, 0x13}, {44, 3, 0xe1}, {15, 16, 0x38}, {15, 32, 0x2c}, {15, 30, 0xba}}},
};
INSTANTIATE_TEST_SUITE_P(Mpeg4OneProcessor, MediaRandomDamageSeeds, ::testing::ValuesIn(kKeptMpeg4OneProcessorSeeds),
                         [](const ::testing::TestParamInfo<TKeptSeed>& Info) { return std::string(Info.param.Name); });

// MPEG-4 part 2 without B-frames, in AVI and Matroska, a P-picture right after an I-picture
// damaged into a B-picture (its two coding-type bits, 01 made 10): the sibling of Flash Video's
// disposable picture right after a key frame, which a decoder shows only once it holds two
// pictures it keeps. Its decoder shows such a picture nowhere: it passes over a B-picture that
// does not lie between its two references in time, and this one's time is past both the I-picture's
// and the picture's before (a reading from the first packet), or it holds only the I-picture (a
// decoder started there, or the clip's first): ffmpeg shows a frame fewer for each, and every way
// a long clip is sought gives its frames. After the clip's first I-picture (packet 1), after a
// later one (packet 11), and two in a row (packets 31 and 32).
TEST(MediaRandomDamageCases, Mpeg4PictureAfterAnIPictureDamagedIntoAB) {
  if (!mediaseeks::FfmpegHasEncoder(" mpeg4 ")) GTEST_SKIP() << "ffmpeg lacks mpeg4";
  for (const auto& [ext, head] : {std::pair<const char*, size_t>{"avi", 0}, {"mkv", 4}}) {
    TTempDir dir;
    std::vector<uint8_t> whole;
    std::vector<std::pair<size_t, size_t>> packets;
    ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, ext, "-c:v mpeg4 -g 5", whole, packets));
    ASSERT_EQ(packets.size(), size_t(kFrames));
    // The byte after the picture's start code (AVI: the packet's first; Matroska: after its
    // block's 4 bytes), whose two high bits are its coding type.
    const size_t at = head + 4;
    for (const size_t k : {size_t(1), size_t(11), size_t(31), size_t(32)}) {
      const uint8_t* p = whole.data() + packets[k].first + head;
      ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB6) << ext << " packet " << k << " a picture";
      ASSERT_EQ(p[4] & 0xC0, 0x40) << ext << " packet " << k << " a P-picture";
    }
    const std::vector<std::vector<TKeptDamage>> cases = {{{1, at, 0xC0}}, {{11, at, 0xC0}}, {{31, at, 0xC0}, {32, at, 0xC0}}};
    for (size_t c = 0; c < cases.size(); ++c) {
      const std::string clip = dir / ("damaged" + std::to_string(c) + "." + ext);
      SCOPED_TRACE(clip);
      std::vector<uint8_t> shown;
      ASSERT_NO_FATAL_FAILURE(WriteDamaged(clip, whole, packets, cases[c], shown));
      const int n = int(shown.size() / kFrameBytes), first = int(cases[c][0].Packet);
      ASSERT_EQ(n, kFrames - int(cases[c].size())) << "ffmpeg shows none of them";
      EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(clip, shown, kFrameBytes, n, kGroup, 64.0 * 48 * 20, 31u + uint32_t(c), 7u, 20), "");
      // First seeks to the frame in the lost picture's place, and around it.
      SoughtOnOneThreadAndEight(clip, shown, {first, first - 1, first + 1, n - 1, first}, true);
    }
  }
}

// A packed stream (an Xvid AVI: each B-frame packed behind the picture before it, a picture not
// coded left in its own packet as a placeholder) whose placeholders' start codes the damage took
// (00 00 01 made 00 00 04) or changed into another's (B6 made CC), as noise on long Xvid clips
// does. The decoder of packed streams decodes the B-frame it keeps in place of whatever packet
// comes next; the unpacking filter, which tells the index the kinds of the pictures, gave such a
// packet back as it was and kept the B-frame for the next picture, dropping that one's own, so
// a long clip counted a frame fewer at opening than ffmpeg shows for each, the frames after them
// one off. Such a packet now takes the B-frame as the decoder does, and is a suspect.
TEST(MediaRandomDamageCases, PackedPlaceholdersWithoutAPicturesStartCode) {
  if (!mediaseeks::FfmpegHasEncoder(" libxvid ")) GTEST_SKIP() << "ffmpeg lacks libxvid";
  TTempDir dir;
  std::vector<uint8_t> whole, shown;
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, "avi", "-c:v libxvid -bf 1 -g 24 -q:v 3 -vtag DX50", whole, packets));
  // The pictures' start codes in packet K.
  const auto pictures = [&](size_t K) {
    int n = 0;
    for (size_t i = packets[K].first; i + 3 < packets[K].first + packets[K].second; ++i)
      n += whole[i] == 0 && whole[i + 1] == 0 && whole[i + 2] == 1 && whole[i + 3] == 0xB6;
    return n;
  };
  std::vector<size_t> placeholders;  // a start code and a few bytes, after a packet of two pictures
  for (size_t k = 1; k < packets.size(); ++k)
    if (packets[k].second <= 8 && pictures(k) == 1 && pictures(k - 1) == 2) placeholders.push_back(k);
  ASSERT_GE(placeholders.size(), size_t(8)) << "a packed stream";
  const size_t taken = placeholders[1], changed = placeholders[placeholders.size() / 2];
  const std::string clip = dir / "damaged.avi";
  ASSERT_NO_FATAL_FAILURE(WriteDamaged(clip, whole, packets, {{taken, 2, 0x05}, {changed, 3, 0x7A}}, shown));
  const int n = int(shown.size() / kFrameBytes);
  ASSERT_GE(n, int(packets.size()) - 1) << "ffmpeg shows a frame for each damaged placeholder";
  SoughtOnOneThreadAndEight(clip, shown, {n - 1, 10, n / 2, 3, n - 8}, true);
}

// Seed 47 of the H.264 in MPEG-TS row (its bytes kept, as the table damaged them): the slice
// header of the clip's last packet (packet 59, a B-picture) damaged to reorder its lists past the
// frame numbers, which its decoder refuses after it took the picture's buffer, so that it shows
// that buffer as its pool gave it, without a word. ffmpeg's fresh decoder gives it the memory a
// fresh pool holds there; before, a seek's decoder restarted at the first packet took the clip's
// pool as the runs before had left it, and showed other pictures for frame 59 (read whole at
// opening on one thread, and as asked for on one thread and on eight). Every reading from the
// first packet of a clip that showed damage now takes an empty pool. Seed 168 of that row (tried
// past 100): the parameter sets of key packets 40 and 45 damaged, packet 45's headers still
// reading whole with them; its decoder showed its IDR picture and none of its group's others, so
// a long clip counted 55 frames at opening where ffmpeg shows 51. A packet whose sets are neither
// those of the last packet that carried any nor the extra data's is now a suspect, as in H.265.
// Seed 250 of the AVI row (tried past 200): IDR picture 15's sequence parameter set damaged, and
// its slice's start code, its picture lost; its decoder holds P-picture 16, made after it, and
// gives it only as packet 21, after IDR picture 20, is decoded. The window decoded around the damage at opening ended with IDR picture 20 and a
// drain, which loses both, so a long clip counted 55 frames where ffmpeg shows 56. A window's
// reading now goes on past its closing key frame until a frame of it comes out. Seed 280 of that
// row: IDR picture 15's picture parameter set damaged to another coding (its slice lost with its
// start code), with which its decoder decodes P-picture 16; ffmpeg then decodes IDR picture 20,
// whose packet carries the extra data's sets again, otherwise (its luma) than a decoder started
// there, and a long clip's seeks to frames 16 to 20 began at it and showed other pictures. Such a
// key frame is now no place to start a seek. Seed 399 of the MP4 row of four slices (tried past
// 300): P-picture 29's first slice header damaged (its lists' reordering past the frame numbers),
// which its decoder refuses; it then shows two pictures for that packet and none for B-picture 28
// before it; and IDR picture 35's first unit length damaged past its packet, refused whole, and
// two pictures of its group after it show nothing. The window decoded around both at
// opening, one from IDR picture 25 to 40, showed packet 29 twice and kept its packets' places
// whole, and a long clip counted 60 frames where ffmpeg shows 57 (the frames it gave were
// ffmpeg's, 57 to 59 refused). Such a window now counts the frames its reading shows.
const TKeptSeed kKeptH264Seeds[] = {
    {"H264TsRefusedSlice47", "ts", "-vf noise=alls=20:allf=t -c:v libx264 -g 5 -bf 2", " libx264 ", false, 47,
     {{59, 35, 0x83}, {59, 38, 0x1e}, {59, 37, 0x2c}, {40, 33, 0x5c}, {40, 54, 0x5e}, {40, 58, 0x8a}, {46, 33, 0x44}, {46, 53, 0x0c}, {46, 36, 0x8b}}},
    {"H264TsSetsChanged168", "ts", "-vf noise=alls=20:allf=t -c:v libx264 -g 5 -bf 2", " libx264 ", false, 168,
     {{35, 36, 0xfb}, {45, 43, 0xe7}, {45, 54, 0xf7}, {45, 70, 0xdd}, {40, 65, 0xd3}, {40, 46, 0xa1}}},
    {"H264AviHeldPastTheIdr250", "avi", "-c:v libx264 -g 5 -bf 2", " libx264 ", false, 250,
     {{46, 6, 0x18}, {46, 7, 0x84}, {46, 11, 0x2f}, {15, 18, 0x32}, {15, 39, 0x72}, {15, 9, 0x62}, {5, 24, 0x9e}, {5, 10, 0x90}}},
    {"H264AviSetsChangedBack280", "avi", "-c:v libx264 -g 5 -bf 2", " libx264 ", false, 280,
     {{15, 33, 0x27}, {15, 38, 0x4e}, {50, 31, 0x8a}, {35, 37, 0x60}, {35, 14, 0xdf}}},
    {"H264Mp4SlicesTwoPicturesOfAPacket399", "mp4", "-c:v libx264 -g 5 -bf 2 -x264-params slices=4", " libx264 ", false, 399,
     {{35, 8, 0x78}, {35, 1, 0x68}, {29, 9, 0x6a}, {19, 13, 0xdb}, {19, 38, 0x05}}},
};
INSTANTIATE_TEST_SUITE_P(H264, MediaRandomDamageSeeds, ::testing::ValuesIn(kKeptH264Seeds),
                         [](const ::testing::TestParamInfo<TKeptSeed>& Info) { return std::string(Info.param.Name); });

// Seed 304 of the H.265 row (tried past 300; the bytes from each packet's block's start): the
// slice data of packet 26 (the P-picture of frame 29) damaged, which its decoder ends after its
// first blocks without a word, the rest of the picture left as the buffer it took held (a
// picture decoded before), and the B-pictures of frames 26 to 28 made from it. ffmpeg's reading
// from the first packet shows there what its pool held; before, a long clip's seek to frame 27
// decoded from the key frame of frame 25, whose buffer held another picture, and showed another
// frame (read as asked for, on one thread). A run from an H.265 key frame now marks its pictures
// where their rows end, and one left unwritten sends the seek to the reading from the first
// packet. Seed 521 of that row (tried past 450): the RASL picture of packet 42, a leading picture
// of the CRA picture of packet 41 (order count 45), its count damaged from 43 to -82, and packets
// 5 and 10 damaged so that its decoder refuses them whole. A reading from the first packet shows
// it at once, before the CRA picture of packet 36 (count 40), and makes the pictures after it
// over one it makes up for 43; a decoder started at that CRA picture passes over every RASL
// picture of a count not above 40, this one too. Before, the window decoded around those pictures
// at opening began there and showed nothing for it, so a long clip counted 57 frames where ffmpeg
// shows 58 (the last refused). Such a window now begins at the key frame before.
const TKeptSeed kKeptH265Seeds[] = {
    {"H265Seed304", "mkv", "-c:v libx265 -x265-params keyint=5:min-keyint=5:log-level=none", " libx265 ", false, 304,
     {{55, 7, 0x78}, {55, 17, 0x7c}, {26, 35, 0xe3}, {30, 17, 0xc7}}, 4},
    {"H265RaslPassedOver521", "mkv", "-c:v libx265 -x265-params keyint=5:min-keyint=5:log-level=none", " libx265 ", false, 521,
     {{42, 11, 0x17}, {42, 10, 0x38}, {5, 4, 0x13}, {5, 10, 0xf4}, {10, 6, 0x91}, {10, 15, 0x06}, {10, 9, 0x19}}, 4},
};
INSTANTIATE_TEST_SUITE_P(H265, MediaRandomDamageSeeds, ::testing::ValuesIn(kKeptH265Seeds),
                         [](const ::testing::TestParamInfo<TKeptSeed>& Info) { return std::string(Info.param.Name); });

// Seed 338 of the Flash Video row (tried past 200; the bytes from each packet's tag, 12 before its
// frame): an inter picture right after the key frame of packet 45 (every macroblock skipped)
// damaged to a disposable one, which ffmpeg's decoder reading from the first packet shows (frame
// 45: packet 3's start code is damaged too, and refused), and a decoder started at packet 45 shows
// nothing for: it shows a disposable picture only once it holds two pictures it keeps. Before, a
// long clip's first seek to frame 45 ran from packet 45 and was refused ("it does not decode"). The
// frame of a disposable picture right after a key frame is now sought from the key frame before.
const TKeptSeed kKeptFlvSeeds[] = {
    {"FlvDisposableAfterAKeyFrame338", "flv", "-c:v flv1 -g 5", " flv ", false, 338,
     {{40, 25, 0x0c}, {46, 20, 0x76}, {46, 18, 0x7c}, {3, 51, 0x10}, {3, 41, 0xbf}, {3, 13, 0x9f}}, 12},
};
INSTANTIATE_TEST_SUITE_P(Flv, MediaRandomDamageSeeds, ::testing::ValuesIn(kKeptFlvSeeds),
                         [](const ::testing::TestParamInfo<TKeptSeed>& Info) { return std::string(Info.param.Name); });

// Its siblings, each inter picture's kind (the two bits after its 8-bit width and height: byte 6
// of its frame) made disposable: right after the clip's first packet, which ffmpeg's decoder
// shows nothing for either (59 frames: a long clip counted 60 at opening, and every frame after
// it one off), and two in a row right after the key frame of packet 45, whose frames a long
// clip's first seeks to them ran from there and were refused.
TEST(MediaRandomDamageCases, FlvDisposablePicturesRightAfterAKeyFrame) {
  if (!mediaseeks::FfmpegHasEncoder(" flv ")) GTEST_SKIP() << "ffmpeg lacks flv";
  TTempDir dir;
  std::vector<uint8_t> whole;
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, "flv", "-c:v flv1 -g 5", whole, packets));
  ASSERT_EQ(packets.size(), size_t(kFrames));
  constexpr size_t kTag = 12;  // an FLV packet's tag header and its video byte, before the frame
  // An inter picture of the clip's own size in 8-bit fields (format 0): kind 01, made 10.
  for (const size_t k : {size_t(1), size_t(46), size_t(47)}) {
    ASSERT_GT(packets[k].second, 7u);
    ASSERT_EQ(whole[packets[k].first + kTag + 6] & 0x60, 0x20) << "packet " << k << " an inter picture";
  }
  struct TCase {
    std::vector<TKeptDamage> Damage;
    int Frames;              // ffmpeg shows
    std::vector<int> Order;  // seeks
  };
  const TCase cases[] = {{{{1, kTag + 6, 0x60}}, kFrames - 1, {kFrames - 2, 1, 30, 0}},
                         {{{46, kTag + 6, 0x60}, {47, kTag + 6, 0x60}}, kFrames, {46, 47, 45, 46, 48}}};
  for (size_t c = 0; c < std::size(cases); ++c) {
    const std::string clip = dir / ("damaged" + std::to_string(c) + ".flv");
    SCOPED_TRACE(clip);
    std::vector<uint8_t> shown;
    ASSERT_NO_FATAL_FAILURE(WriteDamaged(clip, whole, packets, cases[c].Damage, shown, kTag));
    ASSERT_EQ(int(shown.size() / kFrameBytes), cases[c].Frames);
    SoughtOnOneThreadAndEight(clip, shown, cases[c].Order, true);
  }
}

// The bits of a parameter set's unit (after its header byte), read as Exp-Golomb codes.
struct TUnitBits {
  const std::vector<uint8_t>& Bytes;
  size_t At;  // in bits, from the unit's first byte
  int Bit() {
    const int b = (Bytes[At / 8] >> (7 - At % 8)) & 1;
    ++At;
    return b;
  }
  uint32_t Ue() {
    int zeros = 0;
    while (Bit() == 0) ++zeros;
    uint32_t v = 0;
    for (int i = 0; i < zeros; ++i) v = v << 1 | uint32_t(Bit());
    return (1u << zeros) - 1 + v;
  }
};

// A Matroska clip whose extra data holds the only parameter sets, with a non-reference B-picture's
// packet (after the IDR picture of packet 30) made to carry a picture parameter set of the extra
// data's id and another initial quantiser (its Exp-Golomb code's last bit flipped: the same
// length), and nothing else: ffmpeg's decoder takes it and decodes every picture after it with it,
// whole, without a word. An H.264 decoder keeps the sets it took through a flush: before, a seek
// whose decoder had passed that packet flushed it and restarted at the IDR picture of an earlier
// group, decoded with the packet's set rather than the extra data's, and gave pictures that were
// not ffmpeg's; taken only as a reading from the first packet gave them, each such seek read the
// clip from its first packet (frame 12: 24 pictures read whole at opening, 14 as asked for, where
// its group takes 3 to 5). Each run of such a clip now starts on a new decoder.
TEST(MediaRandomDamageCases, H264SetInAPacketIsNotKeptByAFlushedDecoder) {
  if (!mediaseeks::FfmpegHasEncoder(" libx264 ")) GTEST_SKIP() << "ffmpeg lacks libx264";
  TTempDir dir;
  std::vector<uint8_t> bytes, shown;
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, "mkv", "-c:v libx264 -g 5 -bf 2", bytes, packets));
  ASSERT_EQ(packets.size(), size_t(kFrames));
  // The extra data's picture parameter set: its record's count of one, its length, its unit.
  size_t pps = 0, ppsSize = 0;
  for (size_t i = 0; i + 4 < packets[0].first && pps == 0; ++i)
    if (bytes[i] == 1 && bytes[i + 1] == 0 && bytes[i + 2] >= 4 && bytes[i + 2] < 16 && bytes[i + 3] == 0x68) {
      pps = i + 3;
      ppsSize = bytes[i + 2];
    }
  ASSERT_GT(pps, 0u) << "the extra data's picture parameter set";
  std::vector<uint8_t> set(bytes.begin() + std::ptrdiff_t(pps), bytes.begin() + std::ptrdiff_t(pps + ppsSize));
  // Its ids, its coding's flag and the field order flag, its slice groups (none), its reference
  // counts, its weighting; then the initial quantiser's code, whose last bit is flipped.
  TUnitBits bits{set, 8};
  bits.Ue();
  bits.Ue();
  bits.At += 2;
  ASSERT_EQ(bits.Ue(), 0u) << "slice groups";
  bits.Ue();
  bits.Ue();
  bits.At += 3;
  const size_t code = bits.At;
  ASSERT_GT(bits.Ue(), 0u) << "a code of more than one bit";
  set[(bits.At - 1) / 8] ^= uint8_t(0x80 >> ((bits.At - 1) % 8));
  ASSERT_GT(bits.At, code + 1);
  // The first non-reference picture after the IDR picture of packet 30 carries it alone (the
  // bytes from its block's start: the frame after its 4 bytes, a unit's length first).
  size_t packet = 31;
  while (packet < 40 && (bytes[packets[packet].first + 8] & 0x60) != 0) ++packet;
  ASSERT_LT(packet, size_t(40)) << "a non-reference picture";
  const auto [from, size] = packets[packet];
  ASSERT_GE(size, set.size() + 4);
  const size_t frame = from + 4, unit = size - 4;
  std::fill(bytes.begin() + std::ptrdiff_t(frame), bytes.begin() + std::ptrdiff_t(frame + size), uint8_t(0));
  for (int i = 0; i < 4; ++i) bytes[frame + size_t(i)] = uint8_t(unit >> (24 - 8 * i));
  std::copy(set.begin(), set.end(), bytes.begin() + std::ptrdiff_t(frame + 4));
  const std::string clip = dir / "sets.mkv";
  ASSERT_TRUE(mediaseeks::WriteBytes(clip, bytes));
  ASSERT_NO_FATAL_FAILURE(ShownByFfmpeg(clip, shown));
  ASSERT_EQ(int(shown.size() / kFrameBytes), kFrames - 1) << "the packet shows nothing";
  const double savedWhole = TIEMediaGraph::WholeDecodePixels;
  const int savedThreads = TIEMediaGraph::DecodingThreads;
  TIEMediaGraph::DecodingThreads = 1;
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "read whole at opening" : "read as asked for");
    TIEMediaGraph::WholeDecodePixels = whole ? savedWhole : 64.0 * 48 * 20;
    TIEMediaGraph graph;
    std::string error;
    ASSERT_TRUE(graph.Open(clip, error)) << error;
    std::vector<uint8_t> px;
    // Past the packet, then back into the groups before it: each seek decodes its own group.
    EXPECT_TRUE(mediaseeks::IsFfmpegs(graph, shown, kFrameBytes, 50, px));
    for (const int k : {12, 7, 22, 13}) {
      const int64_t before = graph.PicturesDecoded();
      EXPECT_TRUE(mediaseeks::IsFfmpegs(graph, shown, kFrameBytes, k, px)) << "frame " << k;
      EXPECT_LE(graph.PicturesDecoded() - before, 2 * kGroup) << "pictures decoded for frame " << k;
    }
  }
  TIEMediaGraph::WholeDecodePixels = savedWhole;
  TIEMediaGraph::DecodingThreads = savedThreads;
}

// An H.265 transport stream made as the H265Ts row's clip (its key packets repeat their parameter
// sets), a key packet's picture parameter set damaged to say four extra slice header bits (0 made
// 4: a bit of its first byte past the ids, no emulation prevention byte near it): the fourth key
// packet's (packet 11) and, apart, the sixth's (packet 21). Its decoder takes the set, reads the
// slices of that packet and of the pictures after it up to the next key packet with the four bits
// skipped, and refuses three of them at their headers (the key picture's slice read as a kind
// past I, P and B; two name a reference picture set of the sequence, which has none), holding
// another, whose order count the bits moved far ahead, back to the clip's end. Before, the
// headers' reader read the same, but took a slice it refuses for one that did not read whole and
// may still show a picture; the window decoded around them at opening could not be placed (the
// picture held back came after the groups past it), and a long clip counted 60 frames at opening
// where ffmpeg shows 57. A picture whose first slice segment's header its decoder refuses now
// shows nothing.
TEST(MediaRandomDamageCases, H265TsExtraSliceHeaderBitsRefuseThePictures) {
  if (!mediaseeks::FfmpegHasEncoder(" libx265 ")) GTEST_SKIP() << "ffmpeg lacks libx265";
  TTempDir dir;
  std::vector<uint8_t> whole;
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, "ts", "-vf noise=alls=20:allf=t -c:v libx265 -x265-params keyint=5:min-keyint=5:log-level=none", whole, packets));
  ASSERT_GE(packets.size(), size_t(kFrames));
  // The picture parameter sets' units (a start code, then 0x44 0x01), in the file's order: one per
  // key packet (the first packet's, then every fifth's from packet 1).
  std::vector<size_t> sets;
  for (size_t i = 0; i + 8 < whole.size(); ++i)
    if (whole[i] == 0 && whole[i + 1] == 0 && whole[i + 2] == 1 && whole[i + 3] == 0x44 && whole[i + 4] == 0x01) sets.push_back(i + 5);
  ASSERT_GE(sets.size(), size_t(6)) << "the key packets' picture parameter sets";
  for (const size_t k : {size_t(3), size_t(5)}) {
    const std::string clip = dir / ("extra" + std::to_string(k) + ".ts");
    SCOPED_TRACE(clip);
    std::vector<uint8_t> bytes = whole;
    const size_t at = sets[k];
    ASSERT_LT(at % 188 + 4, size_t(188)) << "the set's first bytes in one TS packet";
    ASSERT_FALSE(bytes[at] == 0 && bytes[at + 1] == 0) << "no emulation prevention byte among the bits read";
    // Its ids, its dependent segments' and output flags, then the three bits of the count.
    std::vector<uint8_t> unit(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 4));
    TUnitBits bits{unit, 0};
    bits.Ue();
    bits.Ue();
    bits.At += 2;
    const size_t count = bits.At;
    ASSERT_LE(count + 3, size_t(8)) << "the count in the set's first byte";
    ASSERT_EQ((unit[0] >> (5 - count)) & 7, 0) << "no extra bits";
    bytes[at] = uint8_t(bytes[at] | (4 << (5 - count)));
    ASSERT_GT(bytes[at], 3) << "no start code or emulation prevention made";
    ASSERT_TRUE(mediaseeks::WriteBytes(clip, bytes));
    std::vector<uint8_t> shown;
    ASSERT_NO_FATAL_FAILURE(ShownByFfmpeg(clip, shown));
    const int n = int(shown.size() / kFrameBytes);
    ASSERT_EQ(n, kFrames - 3) << "ffmpeg refuses three pictures";
    EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(clip, shown, kFrameBytes, n, kGroup, 64.0 * 48 * 20, 31u + uint32_t(k), 7u, 20), "")
        << "frames that are not ffmpeg's on one thread, by the way they were sought";
  }
}

// The places of the first slice units of an H.264 clip's pictures (their unit header bytes), in
// decode order: in a transport stream the units after start codes whose first macroblock is 0, in
// MP4 (Packets: where ffprobe places its packets) each packet's first slice unit after its length.
std::vector<size_t> FirstSlices(const std::vector<uint8_t>& Bytes, bool Ts, const std::vector<std::pair<size_t, size_t>>& Packets) {
  std::vector<size_t> slices;
  const auto slice = [&Bytes](size_t At) { return (Bytes[At] & 0x80) == 0 && ((Bytes[At] & 0x1F) == 1 || (Bytes[At] & 0x1F) == 5); };
  if (Ts) {
    for (size_t i = 0; i + 4 < Bytes.size(); ++i)
      if (Bytes[i] == 0 && Bytes[i + 1] == 0 && Bytes[i + 2] == 1 && slice(i + 3) && (Bytes[i + 4] & 0x80) != 0) slices.push_back(i + 3);
    return slices;
  }
  for (const auto& [at, size] : Packets) {
    for (size_t unit = at; unit + 5 <= at + size && unit + 5 <= Bytes.size();) {
      const size_t length = size_t(Bytes[unit]) << 24 | size_t(Bytes[unit + 1]) << 16 | size_t(Bytes[unit + 2]) << 8 | Bytes[unit + 3];
      if (slice(unit + 4)) {
        slices.push_back(unit + 4);
        break;
      }
      unit += 4 + length;
    }
  }
  return slices;
}

// Gives the slice whose unit header byte is at At another kind (Kind, unless negative) and picture
// parameter set (Pps, unless negative), its other fields as they were: the header's bits after them
// follow on, shifted, over the unit's first eight bytes (the unit is longer), and the bytes after
// those are left as they were (its decoder refuses the slice at its header, and reads none of its
// data).
void GiveSliceHeader(std::vector<uint8_t>& Bytes, size_t At, int Kind, int Pps) {
  constexpr size_t kBytes = 8;  // the bytes rewritten after the unit header
  ASSERT_LT(At + 1 + kBytes + 4, Bytes.size());
  const std::vector<uint8_t> unit(Bytes.begin() + std::ptrdiff_t(At + 1), Bytes.begin() + std::ptrdiff_t(At + 1 + kBytes + 4));
  for (size_t i = 0; i + 1 < unit.size(); ++i)
    ASSERT_FALSE(unit[i] == 0 && unit[i + 1] == 0) << "no emulation prevention byte near the header, nor the unit's end";
  TUnitBits bits{unit, 0};
  ASSERT_EQ(bits.Ue(), 0u) << "the picture's first slice";
  const size_t from = bits.At;
  const uint32_t kind = bits.Ue(), pps = bits.Ue();
  std::vector<int> out;
  for (size_t i = 0; i < from; ++i) out.push_back((unit[i / 8] >> (7 - i % 8)) & 1);
  for (const uint32_t value : {Kind < 0 ? kind : uint32_t(Kind), Pps < 0 ? pps : uint32_t(Pps)}) {
    const uint32_t coded = value + 1;
    const int width = 32 - __builtin_clz(coded);
    for (int i = 1; i < width; ++i) out.push_back(0);
    for (int i = width - 1; i >= 0; --i) out.push_back(int(coded >> i) & 1);
  }
  for (size_t i = bits.At; out.size() < kBytes * 8; ++i) out.push_back((unit[i / 8] >> (7 - i % 8)) & 1);
  for (size_t i = 0; i < kBytes; ++i) {
    uint8_t byte = 0;
    for (size_t b = 0; b < 8; ++b) byte = uint8_t(byte << 1 | out[i * 8 + b]);
    Bytes[At + 1 + i] = byte;
  }
  for (size_t i = At; i < At + 1 + kBytes; ++i) ASSERT_FALSE(Bytes[i] == 0 && Bytes[i + 1] == 0) << "no start code or emulation prevention made";
}

// H.264 clips as the H264Ts row's (a transport stream, and its MP4 alike) with one picture's only
// slice given a header its decoder refuses as it reads it: a kind of slice past the ten there are,
// a picture parameter set the stream does not have, an IDR picture's slice that is not intra (of
// the key packet 5, an IDR picture, or of a later packet of its group, a P or B picture). Its
// decoder starts no picture for it ("decode_slice_header error", "no frame!"), and loses the
// pictures that refer to it. The headers' reader takes such a packet for a suspect that may
// still show a picture, and the window decoded around it at opening finds what the decoder shows:
// the count at opening and every frame by every route are ffmpeg's. A picture whose first slice
// alone is refused (of four: of the key packet 5) is started at its second, and shows: ffmpeg shows every
// frame.
TEST(MediaRandomDamageCases, H264SliceHeadersItsDecoderRefuses) {
  if (!mediaseeks::FfmpegHasEncoder(" libx264 ")) GTEST_SKIP() << "ffmpeg lacks libx264";
  struct TRefusal {
    const char* Name;
    size_t Picture;  // in decode order
    int Unit;        // its kind of unit: 5 IDR, 1 another
    int Kind, Pps;   // what the slice is given (negative: as it was)
  };
  const TRefusal refusals[] = {
      {"key-kind-past-ten", 5, 5, 12, -1}, {"later-kind-past-ten", 7, 1, 12, -1}, {"key-set-not-there", 5, 5, -1, 3},
      {"later-set-not-there", 6, 1, -1, 3}, {"key-not-intra", 5, 5, 5, -1},
  };
  TTempDir dir;
  uint32_t seed = 31;
  for (const char* ext : {"ts", "mp4"}) {
    std::vector<uint8_t> whole;
    std::vector<std::pair<size_t, size_t>> packets;
    ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, ext, "-vf noise=alls=20:allf=t -c:v libx264 -g 5 -bf 2", whole, packets));
    const bool ts = std::string(ext) == "ts";
    const std::vector<size_t> slices = FirstSlices(whole, ts, packets);
    ASSERT_EQ(slices.size(), size_t(kFrames)) << ext;
    for (const TRefusal& r : refusals) {
      const std::string clip = dir / (std::string(r.Name) + "." + ext);
      SCOPED_TRACE(clip);
      const size_t at = slices[r.Picture];
      ASSERT_EQ(whole[at] & 0x1F, r.Unit);
      if (ts) {
        ASSERT_LT(at % 188 + 20, size_t(188)) << "the slice's header in one TS packet";
      }
      std::vector<uint8_t> bytes = whole;
      ASSERT_NO_FATAL_FAILURE(GiveSliceHeader(bytes, at, r.Kind, r.Pps));
      ASSERT_TRUE(mediaseeks::WriteBytes(clip, bytes));
      std::vector<uint8_t> shown;
      ASSERT_NO_FATAL_FAILURE(ShownByFfmpeg(clip, shown));
      const int n = int(shown.size() / kFrameBytes);
      ASSERT_LT(n, kFrames) << "ffmpeg refuses the picture";
      EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(clip, shown, kFrameBytes, n, kGroup, 64.0 * 48 * 20, seed++, 7u, 20), "")
          << "frames that are not ffmpeg's on one thread, by the way they were sought";
    }
  }
  std::vector<uint8_t> whole;
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_NO_FATAL_FAILURE(MakeKeptClip(dir, "mp4", "-c:v libx264 -g 5 -bf 2 -x264-params slices=4", whole, packets));
  const std::vector<size_t> slices = FirstSlices(whole, false, packets);
  ASSERT_EQ(slices.size(), size_t(kFrames));
  const std::string clip = dir / "first-of-four.mp4";
  std::vector<uint8_t> bytes = whole;
  ASSERT_NO_FATAL_FAILURE(GiveSliceHeader(bytes, slices[5], 12, -1));
  ASSERT_TRUE(mediaseeks::WriteBytes(clip, bytes));
  std::vector<uint8_t> shown;
  ASSERT_NO_FATAL_FAILURE(ShownByFfmpeg(clip, shown));
  ASSERT_EQ(int(shown.size() / kFrameBytes), kFrames) << "the picture starts at its second slice";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(clip, shown, kFrameBytes, kFrames, kGroup, 64.0 * 48 * 20, seed, 7u, 20), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}
}  // namespace
}  // namespace media_random_damage
