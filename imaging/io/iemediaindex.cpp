// The media graph's index: the packets of a clip read at Open, their places in presentation
// order, the frames before the first key frame, a cut tail, and the groups of pictures decoded
// around suspect packets (see iemediagraph.h).
#include "imaging/io/iemediagraph.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "imaging/core/iereadbudget.h"
#include "imaging/io/iemediareader.h"

namespace {

using iemedia::FF;
using iemedia::Mpeg4Picture;
using iemedia::NalUnitsWhole;
using iemedia::TBits;
using iemedia::TH264Headers;
using iemedia::TH264Picture;
using iemedia::TH265Headers;
using iemedia::TMpeg4Vop;
using iemedia::To100ns;
using iemedia::TWindowRead;

// Whether the picture of an H.263 or older MPEG-4 variant packet is coded without reference to
// another: 1 intra, 0 not, -1 when its header does not say. Some files mark every packet of these
// streams as a key frame; a decoder starting at a picture that is not intra makes it over a grey
// one.
int IntraPicture(AVCodecID Codec, const uint8_t* Data, size_t Size) {
  TBits b{Data, Size};
  int intra = -1;
  if (Codec == AV_CODEC_ID_H263 || Codec == AV_CODEC_ID_H263P) {
    if (b.Get(22) != 0x20) return -1;  // the picture start code
    b.Get(8);                          // its number
    if (b.Get(2) != 2) return -1;
    b.Get(3);  // split screen, document camera, freeze release
    const uint32_t format = b.Get(3);
    if (format >= 1 && format <= 5) {
      intra = b.Get(1) == 0;
    } else if (format == 7) {  // the extended header: its kind of picture, 0 intra
      if (b.Get(3) == 1) b.Get(18);
      intra = b.Get(3) == 0;
    }
  } else if (Codec == AV_CODEC_ID_MSMPEG4V1 || Codec == AV_CODEC_ID_MSMPEG4V2 || Codec == AV_CODEC_ID_MSMPEG4V3) {
    if (Codec == AV_CODEC_ID_MSMPEG4V1 && (b.Get(32) != 0x100 || (b.Get(5), false))) return -1;
    intra = b.Get(2) == 0;
  }
  return b.Failed ? -1 : intra;
}

// A time for a picture placed between two pictures of times Low and High (High - Low of 2 or
// more): a frame's step after Low where that leaves room, else halfway.
int64_t TimeBetween(int64_t Low, int64_t High, int64_t Step) { return Low + Step < High ? Low + Step : Low + (High - Low) / 2; }

}  // namespace

// Opens the file's demuxer, finds its first video stream and opens a decoder for it, and reads
// what the stream's parameters say about its headers (the MPEG-4 part 2 layer, the H.264 and
// H.265 configuration records); FFormatName set. Nil (with Error set) when any of it fails.
std::unique_ptr<TIEMediaGraph::TImpl> TIEMediaGraph::OpenReader(const std::string& FileName, std::string& Error) {
  const TIEReadBudget::TScope budget;
  // Only ordinary files: a pipe without a writer or an endless device would block the reader
  // where no time bound reaches it.
  struct stat info {};
  if (::stat(FileName.c_str(), &info) != 0) {
    Error = "Cannot open " + FileName;
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    Error = "Not a media file: " + FileName;
    return nullptr;
  }
  auto impl = std::make_unique<TImpl>();
  impl->FileName = FileName;
  // Until the video packets are known, the file's whole size bounds their bytes: no decoder,
  // the demuxer's look at the streams included, makes a picture larger than the read budget
  // allows for that many bytes (see TIEMediaGraph::VideoBytesPerPixel).
  impl->FileBytes = static_cast<int64_t>(info.st_size);
  impl->MaxPixels = TIEMediaGraph::AdmittedPixels(impl->FileBytes);
  impl->Format = FF.avformat_alloc_context();
  if (!impl->Format) {
    Error = "Out of memory";
    return nullptr;
  }
  impl->Format->interrupt_callback.callback = &TImpl::Interrupt;
  impl->Format->interrupt_callback.opaque = impl.get();
  impl->Arm();
  if (FF.avformat_open_input(&impl->Format, FileName.c_str(), nullptr, nullptr) < 0) {
    impl->Format = nullptr;  // freed by the failed open
    Error = TImpl::Interrupt(impl.get()) ? "Reading " + FileName + " took too long" : "Not a media file: " + FileName;
    return nullptr;
  }
  // The sizes the container declares, before the look at the streams drops one past the bound.
  std::vector<std::pair<int, int>> declared;
  for (unsigned i = 0; i < impl->Format->nb_streams; ++i)
    declared.emplace_back(impl->Format->streams[i]->codecpar->width, impl->Format->streams[i]->codecpar->height);
  std::vector<AVDictionary*> options(impl->Format->nb_streams, nullptr);
  for (AVDictionary*& o : options) FF.av_dict_set(&o, "max_pixels", std::to_string(impl->MaxPixels).c_str(), 0);
  const int found = FF.avformat_find_stream_info(impl->Format, options.empty() ? nullptr : options.data());
  for (AVDictionary*& o : options) FF.av_dict_free(&o);
  if (found < 0 || TImpl::Interrupt(impl.get())) {
    Error = TImpl::Interrupt(impl.get()) ? "Reading " + FileName + " took too long"
                                         : "Cannot read the streams of " + FileName;
    return nullptr;
  }
  const AVCodec* decoder = nullptr;
  impl->Stream = FF.av_find_best_stream(impl->Format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (impl->Stream < 0 || !decoder) {
    Error = "No video stream that can be decoded in " + FileName;
    return nullptr;
  }
  AVStream* st = impl->Format->streams[impl->Stream];
  if ((st->codecpar->width <= 0 || st->codecpar->height <= 0) && static_cast<size_t>(impl->Stream) < declared.size()) {
    // A picture the decoders were not let make: refused with the read budget's reason.
    const auto [w, h] = declared[static_cast<size_t>(impl->Stream)];
    if (!TIEReadBudget::Admit("video frame", w, h, TIEMediaGraph::VideoBytesPerPixel, -1, impl->FileBytes,
                              TIEMediaGraph::VideoPixelsPerByte)) {
      Error = "Cannot play " + FileName + ": " + TIEReadBudget::Refusal();
      return nullptr;
    }
  }
  impl->TimeBase = st->time_base;
  impl->Decoder = decoder;
  impl->KeepParams();
  impl->Mpeg4 = st->codecpar->codec_id == AV_CODEC_ID_MPEG4;
  impl->Mpeg12 = st->codecpar->codec_id == AV_CODEC_ID_MPEG1VIDEO || st->codecpar->codec_id == AV_CODEC_ID_MPEG2VIDEO;
  if (!impl->OpenDecoder()) {
    Error = "Cannot open the video decoder for " + FileName;
    return nullptr;
  }
  impl->Packet = FF.av_packet_alloc();
  impl->Frame = FF.av_frame_alloc();
  if (!impl->Packet || !impl->Frame) {
    Error = "Out of memory";
    return nullptr;
  }
  const uint8_t* extra = st->codecpar->extradata;
  const int extraSize = extra ? st->codecpar->extradata_size : 0;
  if (impl->Mpeg4 && extra) {  // the layer header, where the container keeps it
    const iemedia::TMpeg4Vop headers = Mpeg4Picture(extra, static_cast<size_t>(std::max(extraSize, 0)), impl->Times);
    impl->ExtraLayer = headers.Layer;
    impl->ExtraObject = headers.Object;
    impl->ExtraProfile = headers.Profile;
    impl->ExtraLavc = headers.Lavc;
  }
  impl->UnpackTimes = impl->Times;
  // H.264 and H.265 in MP4 and Matroska: a configuration record (version 1) says how long the
  // length before each NAL unit is; other containers keep units after start codes. The headers of
  // H.264 are read in both, from the parameter sets the extra data holds on.
  if (st->codecpar->codec_id == AV_CODEC_ID_H264) {
    if (extraSize >= 7 && extra[0] == 1) impl->NalLengthSize = (extra[4] & 3) + 1;
    if (TIEMediaGraph::HeadersPlaceFrames) {
      impl->H264 = std::make_unique<TH264Headers>();
      if (extra) impl->H264->NoteExtra(extra, static_cast<size_t>(extraSize));
    }
  }
  if (st->codecpar->codec_id == AV_CODEC_ID_HEVC) {
    if (extraSize >= 23 && extra[0] == 1) impl->NalLengthSize = (extra[21] & 3) + 1;
    if (TIEMediaGraph::HeadersPlaceFrames) {
      impl->H265 = std::make_unique<TH265Headers>();
      if (extra) impl->H265->NoteExtra(extra, static_cast<size_t>(extraSize));
    }
  }
  if (TIEMediaGraph::HeadersPlaceFrames)
    impl->KeyHeaders = iemedia::TKeyHeaders::For(st->codecpar->codec_id, st->codecpar->width, st->codecpar->height, extra,
                                                 static_cast<size_t>(std::max(extraSize, 0)), st->codecpar->format,
                                                 st->codecpar->bits_per_coded_sample);
  const AVCodecID id = st->codecpar->codec_id;
  impl->DropsUnseen = id == AV_CODEC_ID_DNXHD;
  if ((id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO) && TIEMediaGraph::HeadersPlaceFrames) {
    impl->Mpeg2 = std::make_unique<iemedia::TMpeg2Headers>();
    if (extra) impl->Mpeg2->NoteExtra(extra, static_cast<size_t>(extraSize));
  }
  if (impl->Mpeg4) {
    const AVBitStreamFilter* unpack = FF.av_bsf_get_by_name("mpeg4_unpack_bframes");
    if (unpack && FF.av_bsf_alloc(unpack, &impl->Unpack) >= 0) {
      impl->Unpack->time_base_in = st->time_base;
      if (FF.avcodec_parameters_copy(impl->Unpack->par_in, st->codecpar) < 0 || FF.av_bsf_init(impl->Unpack) < 0)
        FF.av_bsf_free(&impl->Unpack);
    }
  }
  {
    uint32_t tag = st->codecpar->codec_tag;
    std::string name;
    for (int i = 0; i < 4; ++i) {
      char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
      if (c >= 32 && c < 127) name += c;
    }
    FFormatName = name.size() == 4 ? name : std::string(decoder->name);
  }
  return impl;
}

// Index: every video packet in decode order, from one pass over the file. A file whose
// reading ends in an error or a damaged packet rather than at its end, or whose container's
// index names more packets than it holds, was cut short.
// Suspects: the packets whose pictures a decoder may show otherwise than the index says (found
// damaged here); Vops (MPEG-4 part 2): per packet, its first picture. False (Error set) when the
// reading took too long.
bool TIEMediaGraph::ReadPacketIndex(TImpl& M, std::vector<int64_t>& Suspects, std::vector<iemedia::TMpeg4Vop>& Vops,
                                    int64_t& LastDuration, bool& Cut, std::string& Error) {
  AVStream* st = M.Format->streams[M.Stream];
  LastDuration = 0;
  Cut = false;
  bool field = false;  // H.264: a field picture met
  // H.265: the last packet of each place by the headers (period and order count).
  std::map<std::pair<int64_t, int64_t>, int64_t> lastOfPlace;
  std::vector<iemedia::TMpeg2Picture> mpeg2;  // MPEG-1 and MPEG-2: per packet, its picture
  M.ReadsPictures = M.Mpeg4;
  for (;;) {
    const int r = M.ReadVideo();
    if (r == AVERROR_EXIT) {
      M.ReadsPictures = false;
      ClearIndex();
      Error = "Reading " + M.FileName + " took too long";
      return false;
    }
    if (r < 0) {
      Cut = r != AVERROR_EOF;
      break;
    }
    const AVPacket* p = M.Packet;
    const int64_t d = static_cast<int64_t>(FPackets.size());
    char vop = 0;
    if (M.Mpeg4) {  // a packet without a picture shows nothing either
      Vops.push_back(M.PacketVop);
      vop = Vops.back().Kind ? Vops.back().Kind : 'N';
    }
    const size_t size = static_cast<size_t>(std::max(p->size, 0));
    TH264Picture picture;
    const bool headers = M.H264 || M.H265;
    const iemedia::TKeyPicture own =
        M.KeyHeaders ? M.KeyHeaders->Read(p->data, size, (p->flags & AV_PKT_FLAG_KEY) != 0) : iemedia::TKeyPicture{};
    if (M.H264) {
      picture = M.H264->Read(p->data, size, M.NalLengthSize);
      field = field || picture.Field;
    } else if (M.H265) {
      picture = M.H265->Read(p->data, size, M.NalLengthSize);
    }
    if (M.Mpeg2) mpeg2.push_back(M.Mpeg2->Read(p->data, size));
    if ((p->flags & AV_PKT_FLAG_CORRUPT) != 0 || (headers && !picture.Whole) || picture.NewParameters || picture.BeforeItsIdr || !own.Whole ||
        picture.MissingReference || (!headers && M.NalLengthSize > 0 && !NalUnitsWhole(p->data, size, M.NalLengthSize)))
      Suspects.push_back(d);
    // A picture made over one its decoder made up (a reference picture lost with its packet) is
    // concealed without a word: the frames made from it are a reading from the first packet's on
    // one thread to give (a flushed decoder on several threads makes up another; see
    // TImpl::HiddenDamage). So is one made over a picture its decoder showed nothing for (a packet
    // it refused, or one without a slice it decodes), which the pictures after it may name: their
    // frames too are the reading from the first packet's.
    if (picture.MissingReference || picture.NoPicture) M.HiddenDamage.push_back(d);
    if (picture.OtherSets) M.PacketSets = true;
    // A picture of the place of one decoded before it that its decoder may still hold (one whose
    // order count the damage moved ahead waits to be shown, however many come after it) is refused
    // as met twice, or not, as that one's reading went: the packets from that one on are suspects
    // too, so that the window decoded around it at opening begins before it (begun at the key
    // frame before this one, its decoder never held the first, and showed this one).
    if (M.H265 && picture.Ordered) {
      const auto [met, fresh] = lastOfPlace.try_emplace({picture.Period, picture.Poc}, d);
      if (!fresh && picture.MissingReference)
        for (int64_t k = met->second; k < d; ++k) Suspects.push_back(k);
      met->second = d;
    }
    // A packet whose own structure does not read whole is damaged whether or not its decoder says
    // so: the clip's decoders run one thread from now on, as once a decoder met damage (a VP8
    // frame damaged in its first partition decodes on several threads to another picture than on
    // one, without a word).
    if (M.KeyHeaders && M.KeyHeaders->Any() && !own.Whole) M.OneThread = true;
    bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
    if (key) {  // a key frame by the container, but not intra by its picture header: not one
      const int intra = IntraPicture(st->codecpar->codec_id, p->data, size);
      key = intra != 0;
    }
    // H.265: the random-access points its headers name are the key frames, whatever the container
    // marks, and only they: a packet whose headers do not read whole is none either (a key flag
    // the damage set in a Matroska block's flags, taken for one, began the window decoded around
    // it among the leading pictures of the random-access point before, which a decoder started
    // there passes over, and they were counted as showing nothing). A leading picture its decoder
    // passes over, and a packet it refuses whole or that holds no slice it decodes, show nothing.
    if (M.H265 && M.H265->Any()) key = picture.Whole && picture.RandomAccess;
    // The codings whose key frames their headers tell (see TImpl::KeyHeaders): those only.
    if (M.KeyHeaders) key = own.Key;
    const bool shown = (p->flags & AV_PKT_FLAG_DISCARD) == 0 && !picture.Skipped && !picture.NoPicture && own.Shown;
    FPackets.push_back({p->pos, p->dts, p->pts, p->size, key, shown, vop});
    TPacketInfo& info = FPackets.back();
    info.Idr = picture.Whole && picture.Idr;
    info.Recovery = key && picture.Whole && !picture.Idr && !picture.Intra;
    info.ColourFromBefore = picture.ColourFromBefore || picture.SetsFromBefore;
    info.NeedsEarlierKey = !own.KeyBeforeShows;
    info.Ordered = picture.Ordered;
    info.Period = picture.Period;
    info.Poc = picture.Poc;
    info.Rasl = picture.Rasl;
    info.RaslFloor = picture.RaslFloor;
    size_t paletteSize = 0;
    if (const uint8_t* palette = FF.av_packet_get_side_data(p, AV_PKT_DATA_PALETTE, &paletteSize); palette && paletteSize > 0)
      M.Palettes.emplace_back(d, std::vector<uint8_t>(palette, palette + paletteSize));
    if (p->pos >= 0) M.PacketAtPos.emplace(p->pos, d);
    if (p->dts != AV_NOPTS_VALUE) M.PacketAtDts.emplace(p->dts, d);
    LastDuration = p->duration;
    Cut = Cut || (p->flags & AV_PKT_FLAG_CORRUPT) != 0;
    FF.av_packet_unref(M.Packet);
  }
  M.ReadsPictures = false;
  Cut = Cut || FF.avformat_index_get_entries_count(st) > static_cast<int>(FPackets.size());
  // H.264 and H.265 whose packets were all read by their headers (field pictures are not ordered
  // here).
  M.Checked = (M.H264 && M.H264->Any() && !field) || (M.H265 && M.H265->Any());
  M.KeysRead = M.KeyHeaders && M.KeyHeaders->Any();
  if (M.Mpeg2) TakeMpeg2Headers(M, mpeg2, Suspects);
  return true;
}

void TIEMediaGraph::TakeMpeg2Headers(TImpl& M, const std::vector<iemedia::TMpeg2Picture>& Pictures, std::vector<int64_t>& Suspects) {
  // Field pictures and D-pictures are not followed here: such a clip is indexed as before.
  const bool frames = std::all_of(Pictures.begin(), Pictures.end(),
                                  [](const iemedia::TMpeg2Picture& P) { return !P.Field && P.Kind != 'D'; });
  M.Mpeg2Checked = M.Mpeg2->Any() && frames && Pictures.size() == FPackets.size();
  if (!M.Mpeg2Checked) return;
  std::vector<signed char> keys;
  iemedia::Mpeg2Keys(Pictures, M.Mpeg2->Steady(), keys, M.LeadingB);
  for (size_t d = 0; d < Pictures.size(); ++d) {
    // A packet whose picture header does not read is no key frame, whatever its container (or the
    // demuxer's parser, taking damaged bytes for a picture's) says: a decoder started there has no
    // picture to start from, and taking it for one would make the B-pictures after it leading
    // pictures of the I-picture before, dropped by a run from there.
    FPackets[d].Key = keys[d] == 1;
    if (!Pictures[d].Whole || Pictures[d].NewSequence) Suspects.push_back(static_cast<int64_t>(d));
    // Nor does a seek start at a key frame a decoder started at shows in other colours than the
    // reading from the first packet (a colour description stated before it, which the decoder
    // keeps); and where a packet states one other than the extra data's, each run starts on a new
    // decoder, as a flushed one keeps it too (before, a key frame's sequence extension damaged
    // into a display extension stating BT.709 colours left every frame after it to ffmpeg in
    // those colours, while a long clip's seeks from the key frames after it gave them unstated,
    // and its seeks before it, on a decoder flushed after the window decoded around it at
    // opening, in BT.709: seed 300 of MPEG-2 in Matroska).
    FPackets[d].ColourFromBefore = Pictures[d].ColourFromBefore;
  }
  if (M.Mpeg2->OtherColours()) M.PacketSets = true;
  // Each whole picture's place by its headers, as OrderByHeaders takes an H.264 picture's: its
  // group of pictures (counted by their headers, and from a picture whose temporal reference
  // falls back, as where a group's header was lost: see Mpeg2Order) and its temporal reference
  // within it, which orders the group's pictures as its decoder shows them. A transport stream
  // keeps the times apart from the pictures, in its packet headers, where damage may move one far
  // off.
  // A picture whose temporal reference is out of line with its decoder's order is placed as one
  // whose headers do not read, after the picture decoded before it: its own place may lie among
  // another group's pictures (its group's header lost), where a time damaged too would not be
  // put right (seed 93 of the MPEG-1 transport stream with its packet headers damaged).
  std::vector<int64_t> outOfLine, groups;
  std::vector<char> placedB;
  iemedia::Mpeg2Order(Pictures, groups, outOfLine, &placedB);
  for (size_t d = 0; d < Pictures.size(); ++d) {
    const iemedia::TMpeg2Picture& p = Pictures[d];
    FPackets[d].Ordered = p.Whole && p.TemporalReference >= 0 && !std::binary_search(outOfLine.begin(), outOfLine.end(), static_cast<int64_t>(d));
    FPackets[d].PlacedB = placedB[d] != 0;
    FPackets[d].Reference = p.Kind == 'I' || p.Kind == 'P';
    FPackets[d].Period = groups[d];
    FPackets[d].Poc = p.TemporalReference;
  }
  Suspects.insert(Suspects.end(), outOfLine.begin(), outOfLine.end());
}

void TIEMediaGraph::OrderByHeaders(TImpl& M, std::vector<int64_t>& Suspects) {
  // MPEG-1 and MPEG-2 whose packets' headers read as frame pictures: only their times out of line
  // are repaired below (their places by the headers set in TakeMpeg2Headers). A B-picture's time
  // one place off (after the reference picture its decoder shows after it) already makes the
  // decoding around it at opening give out its places out of order, so for these any whole
  // picture's time that does not lie between its neighbours' by the headers gives way.
  if (!M.Checked && !M.Mpeg2Checked) return;
  const int64_t n = static_cast<int64_t>(FPackets.size());
  // Each packet's place by its headers: its period and order count, then its decode index; a
  // packet whose headers do not say follows the one before it. An MPEG reference picture's among
  // them (its picture header read as an I- or P-picture's) follows the latest placed of the
  // pictures decoded before it: its decoder shows it only after all of them, the reference
  // picture decoded before it too, which it shows as it decodes this one. Before, such an
  // I-picture, its packet not read whole and its block time damaged far past the clip's end,
  // took a time between the B-picture decoded before it and the I-picture shown after that
  // B-picture, so the window decoded around it at opening gave out a place before that I-picture
  // among its own, and a long clip's first seek to the B-picture decoded after it showed that
  // I-picture (seed 1946 of MPEG-2 in Matroska with its blocks damaged too).
  using TKey = TOrderKey;
  std::vector<TKey> keys(static_cast<size_t>(n));
  TKey last{-1, 0, -1}, latest{-1, 0, -1};
  bool allDts = true, decodeTimes = true, reordered = false, untimed = true, timedAsDecoded = true;
  int64_t withoutPts = 0;
  for (int64_t d = 0; d < n; ++d) {
    const TPacketInfo& p = FPackets[static_cast<size_t>(d)];
    const TKey k = p.Ordered ? TKey{p.Period, p.Poc, d} : p.Reference ? TKey{latest.Period, latest.Poc, d} : TKey{last.Period, last.Poc, d};
    reordered = reordered || (p.Ordered && d > 0 && k < last);
    keys[static_cast<size_t>(d)] = k;
    if (p.Ordered) last = k;
    if (p.Ordered && latest < k) latest = k;
    withoutPts += p.Pts == AV_NOPTS_VALUE;
    allDts = allDts && p.Dts != AV_NOPTS_VALUE;
    decodeTimes = decodeTimes && p.Pts == p.Dts;
    timedAsDecoded = timedAsDecoded && (p.Pts == p.Dts || p.Pts == AV_NOPTS_VALUE);
    untimed = untimed && p.Pts == AV_NOPTS_VALUE && p.Dts == AV_NOPTS_VALUE;
  }
  const bool mpeg2 = !M.Checked;
  // MPEG in a transport stream or in Matroska: the muxer writes a time on every picture (in the
  // packet header, in the block), so a picture without one lost it to damage (a PES header's
  // flags, a block's time out of its cluster's reach), and the picture takes a time between those
  // of its neighbours by the headers, a suspect (as MissingTimes gives it). Left without one, the
  // clip was placed on the grid of decode times, which a second time damaged a few ticks off or
  // far past the end does not fit, and ranked by its key frames at their decode positions: an
  // I-picture shown after the B-pictures that follow it took the first one's place, and a long
  // clip's first far seek showed the picture two frames on (seeds 1697, 1916 and 1921 of MPEG-2
  // in a transport stream with its packet headers damaged; seed 254 of MPEG-2 in Matroska with
  // its blocks damaged). A program stream's muxer leaves the times out by design (a packet's time
  // is that of the first picture starting in it): there a missing time is no damage, and the grid
  // places the picture; taken for suspects, an undamaged clip's many would have a far seek read
  // it from its first packet. So would a stream whose muxer writes a time only every few pictures
  // (a transport stream need only carry one every 0.7 s), and the windows decoded around so many
  // suspects at opening would read most of it: only a few pictures without a time (one in eight at
  // most) are taken for lost ones.
  bool allPts = withoutPts == 0;
  const char* container = M.Format && M.Format->iformat ? M.Format->iformat->name : nullptr;
  const bool timesEveryPicture =
      container && (std::strcmp(container, "mpegts") == 0 || std::strncmp(container, "matroska", 8) == 0);
  const bool lostTimes = mpeg2 && !allPts && !untimed && timesEveryPicture && withoutPts * 8 <= n;
  if (mpeg2 && ((!allPts && !lostTimes) || timedAsDecoded)) return;
  // The packets in the order of their headers (the keys differ in their decode index at least).
  std::vector<int64_t> order(static_cast<size_t>(n)), byHeaders(static_cast<size_t>(n));
  for (int64_t d = 0; d < n; ++d) order[static_cast<size_t>(d)] = byHeaders[static_cast<size_t>(d)] = d;
  std::sort(byHeaders.begin(), byHeaders.end(), [&keys](int64_t A, int64_t B) { return keys[static_cast<size_t>(A)] < keys[static_cast<size_t>(B)]; });
  const int64_t step = std::max<int64_t>(FAvgTimePerFrame > 0 ? FF.av_rescale_q(FAvgTimePerFrame, AVRational{1, 10000000}, M.TimeBase) : 1, 1);
  if (!allPts && (!allDts || lostTimes) && !untimed) allPts = MissingTimes(byHeaders, Suspects, step);
  if (mpeg2 && !allPts) return;  // a time lost at an end of the clip: the grid places it
  if (untimed && reordered && M.H265 && FAvgTimePerFrame > 0) {
    // A raw H.265 stream, without any time: the headers' order, one frame apart.
    for (int64_t r = 0; r < n; ++r) FPackets[static_cast<size_t>(byHeaders[static_cast<size_t>(r)])].Pts = r * step;
    return;
  }
  if (allDts && (!allPts || decodeTimes)) {
    // Shown in decode order: the decode times are the times, but for one that a block's damage
    // put out of that order (its decoder never reads it), ahead of or behind both pictures
    // around it while they follow on: ranked by it, its frame would move there and every frame
    // between be one off. It takes a time between theirs and stays a suspect.
    if (!reordered) {
      if (allPts) SteadyDecodeTimes(Suspects, step);
      return;
    }
    // The times the container gives, in rising order, go to the pictures in the headers' order.
    std::vector<int64_t> times;
    for (const TPacketInfo& p : FPackets) times.push_back(p.Dts);
    std::sort(times.begin(), times.end());
    for (int64_t r = 0; r < n; ++r) FPackets[static_cast<size_t>(byHeaders[static_cast<size_t>(r)])].Pts = times[static_cast<size_t>(r)];
    return;
  }
  if (!allPts) return;
  OutOfLineTimes(keys, byHeaders, mpeg2, Suspects);
  if (mpeg2) return;
  // The pictures in the order of their times: their headers' places rise along it, else the two
  // packets where they do not are suspect (damage to an order count, a picture stored twice).
  std::stable_sort(order.begin(), order.end(), [this](int64_t A, int64_t B) {
    return FPackets[static_cast<size_t>(A)].Pts < FPackets[static_cast<size_t>(B)].Pts;
  });
  int64_t previous = -1;
  for (const int64_t d : order) {
    if (!FPackets[static_cast<size_t>(d)].Ordered) continue;
    const TKey& k = keys[static_cast<size_t>(d)];
    if (previous >= 0) {
      const TKey& b = keys[static_cast<size_t>(previous)];
      if (!(b.Period < k.Period || (b.Period == k.Period && b.Poc < k.Poc))) {
        Suspects.push_back(previous);
        Suspects.push_back(d);
      }
    }
    previous = d;
  }
  OutOfPeriodTimes(keys, order, byHeaders, step);
}


void TIEMediaGraph::OutOfLineTimes(const std::vector<TOrderKey>& Keys, const std::vector<int64_t>& ByHeaders, bool AnyOutOfLine,
                                  std::vector<int64_t>& Suspects) {
  // A time out of line: a picture whose time does not lie between those of the pictures its
  // headers place before and after it, while theirs rise. Its decoder shows it where its headers
  // say, whatever time the container stored; a time damaged in a container that keeps it apart
  // from the picture (a transport stream's packet header) would place its frame far off, and the
  // decoding around a suspect packet gives out only the places its packets hold, that far one
  // among them. Where the time is farther from the picture's decode position than its headers'
  // place is, the time is taken for the damaged one and put between its neighbours', the packet
  // suspect still (its group decoded at opening, its frames placed as the decoder shows them);
  // else the headers may be the damaged ones, and the times stand.
  const int64_t n = static_cast<int64_t>(FPackets.size());
  std::vector<int64_t> byTimes(static_cast<size_t>(n));
  for (int64_t d = 0; d < n; ++d) byTimes[static_cast<size_t>(d)] = d;
  std::stable_sort(byTimes.begin(), byTimes.end(), [this](int64_t A, int64_t B) {
    return FPackets[static_cast<size_t>(A)].Pts < FPackets[static_cast<size_t>(B)].Pts;
  });
  std::vector<int64_t> headerRank(static_cast<size_t>(n)), timeRank(static_cast<size_t>(n));
  for (int64_t r = 0; r < n; ++r) {
    headerRank[static_cast<size_t>(ByHeaders[static_cast<size_t>(r)])] = r;
    timeRank[static_cast<size_t>(byTimes[static_cast<size_t>(r)])] = r;
  }
  std::vector<int64_t> ordered;  // the pictures whose headers place them, in that order
  for (const int64_t d : ByHeaders)
    if (FPackets[static_cast<size_t>(d)].Ordered) ordered.push_back(d);
  const auto placeOf = [&Keys](int64_t D) { return std::make_pair(Keys[static_cast<size_t>(D)].Period, Keys[static_cast<size_t>(D)].Poc); };
  const auto timeOf = [this](int64_t D) -> int64_t& { return FPackets[static_cast<size_t>(D)].Pts; };
  const int64_t m = static_cast<int64_t>(ordered.size());
  // The pictures whose times rise along the headers' order, as many as can (the longest such
  // run): a time off it is out of line, and no bound for its neighbours' times. Before, a time
  // damaged far off bounded the picture next to it by the headers, whose time was then put
  // halfway to it, or left two out of line side by side, neither put right (seed 610 of MPEG-2
  // in a transport stream with its packet headers damaged: an I-picture's time damaged a little
  // early and the B-picture's before it by the headers far past the clip's end).
  std::vector<char> inLine(static_cast<size_t>(m), 0);
  {
    // Per length, the least last time of a rising run so long, and where it is; per picture, the
    // picture before it in the run it ends.
    std::vector<int64_t> tails, tailAt, previous(static_cast<size_t>(m), -1);
    for (int64_t j = 0; j < m; ++j) {
      const int64_t t = timeOf(ordered[static_cast<size_t>(j)]);
      const size_t at = static_cast<size_t>(std::lower_bound(tails.begin(), tails.end(), t) - tails.begin());
      previous[static_cast<size_t>(j)] = at > 0 ? tailAt[at - 1] : -1;
      if (at == tails.size()) {
        tails.push_back(t);
        tailAt.push_back(j);
      } else {
        tails[at] = t;
        tailAt[at] = j;
      }
    }
    for (int64_t j = tailAt.empty() ? -1 : tailAt.back(); j >= 0; j = previous[static_cast<size_t>(j)]) inLine[static_cast<size_t>(j)] = 1;
  }
  // The nearest picture in line from J on, a step of Step (-1 or 1) at a time; -1 where none.
  const auto inLineFrom = [&](int64_t J, int64_t Step) {
    for (J += Step; J >= 0 && J < m; J += Step)
      if (inLine[static_cast<size_t>(J)]) return J;
    return int64_t{-1};
  };
  for (int64_t j = 0; j < m; ++j) {
    const int64_t d = ordered[static_cast<size_t>(j)];
    if (!AnyOutOfLine && std::llabs(timeRank[static_cast<size_t>(d)] - d) <= std::llabs(headerRank[static_cast<size_t>(d)] - d)) continue;
    // The neighbours by the headers (a place shared with another picture tells nothing), and the
    // step between the nearest in line and the picture: half the gap between the two, or at an
    // end of the clip the gap between the next two.
    const int64_t prior = j > 0 ? ordered[static_cast<size_t>(j - 1)] : -1, later = j + 1 < m ? ordered[static_cast<size_t>(j + 1)] : -1;
    if ((prior >= 0 && !(placeOf(prior) < placeOf(d))) || (later >= 0 && !(placeOf(d) < placeOf(later)))) continue;
    const int64_t jb = inLineFrom(j, -1), ja = inLineFrom(j, 1);
    const int64_t before = jb >= 0 ? ordered[static_cast<size_t>(jb)] : -1, after = ja >= 0 ? ordered[static_cast<size_t>(ja)] : -1;
    int64_t time = 0;
    if (before >= 0 && after >= 0) {
      const int64_t low = timeOf(before), high = timeOf(after);
      if (high - low < 2 || (low < timeOf(d) && timeOf(d) < high)) continue;
      time = low + (high - low) / 2;
    } else if (m >= 3) {
      const int64_t jn = jb >= 0 ? jb : ja, jf = jn >= 0 ? inLineFrom(jn, jb >= 0 ? -1 : 1) : -1;
      if (jf < 0) continue;
      const int64_t near = ordered[static_cast<size_t>(jn)], far = ordered[static_cast<size_t>(jf)];
      const int64_t step = before >= 0 ? timeOf(near) - timeOf(far) : timeOf(far) - timeOf(near);
      if (step <= 0 || (before >= 0 ? timeOf(d) > timeOf(near) : timeOf(d) < timeOf(near))) continue;
      time = before >= 0 ? timeOf(near) + step : timeOf(near) - step;
    } else {
      continue;
    }
    timeOf(d) = time;
    inLine[static_cast<size_t>(j)] = 1;  // put right: a bound for the pictures after it
    Suspects.push_back(d);
  }
  // A packet whose headers do not place it (damaged, or two pictures run together where the
  // container's packet headers were lost) is suspect already; but a time of it farther from its
  // decode position than the headers move any picture of the clip would place its frames far
  // off too. It is put between the times of the packets on either side of it by the headers
  // (it follows the picture decoded before it), its frames placed as the decoder shows them.
  int64_t depth = 0;  // the most any picture's place by its headers lies from its decode position
  for (const int64_t d : ordered) depth = std::max<int64_t>(depth, std::llabs(headerRank[static_cast<size_t>(d)] - d));
  // MPEG-1 and MPEG-2: per packet, whether its picture's place is in line and its time a bound
  // (see shownBefore below).
  std::vector<char> bound(static_cast<size_t>(AnyOutOfLine ? n : 0), 0);
  for (int64_t j = 0; AnyOutOfLine && j < m; ++j)
    if (inLine[static_cast<size_t>(j)]) bound[static_cast<size_t>(ordered[static_cast<size_t>(j)])] = 1;
  // MPEG-1 and MPEG-2: the latest time in line of the pictures decoded before packet D that its
  // decoder has shown before it, whatever D holds; AV_NOPTS_VALUE where none is known. Its decoder
  // shows a B-picture as it decodes it and a reference picture as it decodes the next one, so a
  // picture decoded before D that a later one decoded before D follows by the headers is shown
  // before D: a B-picture, or a reference picture the next reference picture followed. Looked for
  // among the pictures a group of B-pictures' reach before D (the headers move none farther).
  const auto shownBefore = [&](int64_t D) {
    int64_t latest = AV_NOPTS_VALUE;
    std::pair<int64_t, int64_t> after{INT64_MIN, INT64_MIN};  // the latest place of the pictures between
    for (int64_t p = D - 1; p >= 0 && p >= D - 2 * (depth + 2); --p) {
      if (!FPackets[static_cast<size_t>(p)].Ordered) continue;
      if (placeOf(p) < after && bound[static_cast<size_t>(p)] && (latest == AV_NOPTS_VALUE || timeOf(p) > latest)) latest = timeOf(p);
      after = std::max(after, placeOf(p));
    }
    return latest;
  };
  // Per packet, whether its time bounds a packet after it by the headers that does not read whole:
  // a picture its headers place, or a packet put right below.
  std::vector<char> settled(static_cast<size_t>(n), 0);
  for (int64_t d = 0; d < n; ++d) settled[static_cast<size_t>(d)] = FPackets[static_cast<size_t>(d)].Ordered;
  for (int64_t j = 0; j < n; ++j) {
    const int64_t d = ByHeaders[static_cast<size_t>(j)];
    if (FPackets[static_cast<size_t>(d)].Ordered || j == 0 || j + 1 >= n) continue;
    if (FPackets[static_cast<size_t>(d)].PlacedB) {
      // An MPEG B-picture whose picture header read, in line, though its packet does not read
      // whole: its decoder shows it where that header places it, between the pictures placed
      // before and after it (not after the picture decoded before it, a reference picture it is
      // shown before), however near its decode position a damaged time put it (seed 797 of
      // MPEG-2 in a transport stream with its packet headers damaged: a B-picture whose picture
      // coding extension's start code was damaged, its time among the group before's, three
      // frames early, where a long clip's reading from the first packet showed it).
      const std::pair<int64_t, int64_t> place{FPackets[static_cast<size_t>(d)].Period, FPackets[static_cast<size_t>(d)].Poc};
      const auto at = std::lower_bound(ordered.begin(), ordered.end(), place,
                                       [&](int64_t D, const std::pair<int64_t, int64_t>& P) { return placeOf(D) < P; });
      if (at == ordered.begin() || at == ordered.end() || placeOf(*at) == place) continue;  // no bounds, or a place shared
      const int64_t low = timeOf(*(at - 1)), high = timeOf(*at);
      if (high - low < 2 || (low < timeOf(d) && timeOf(d) < high)) continue;
      timeOf(d) = low + (high - low) / 2;
      Suspects.push_back(d);
      continue;
    }
    // MPEG-1 and MPEG-2: a time at or before that of a picture its decoder has shown before it,
    // however near its decode position, is out of line too. Left, it took that picture's place
    // or one before it, and the window decoded around it gave that place to the first frame the
    // window's reading showed, after that picture (seed 994 of MPEG-2 in a transport stream with
    // its packet headers damaged: a B-picture's time damaged to lie just before that of the
    // I-picture decoded three pictures before it, and a long clip's frame 42 was refused).
    const bool far = std::llabs(timeRank[static_cast<size_t>(d)] - d) > depth + 1;
    const int64_t shown = AnyOutOfLine && !far ? shownBefore(d) : AV_NOPTS_VALUE;
    if (!far && (shown == AV_NOPTS_VALUE || timeOf(d) > shown)) continue;
    // Its neighbours are the nearest pictures by the headers whose headers place them (or, before
    // it, a packet put right here): a packet beside it that does not read whole either, its time
    // left as it was, bounds nothing, that time as likely damaged (before, an I-picture's packet
    // whose picture start code was lost, which its decoder shows nothing for, kept the time of a
    // picture three frames on, and bounded a B-picture's packet after it without a picture start
    // code, whose block time was damaged to lie before that of the I-picture shown before it: its
    // time stayed, the window decoded around them at opening gave its place to the first frame that
    // window's reading showed after that I-picture, and a long clip stepped frame by frame refused
    // frame 21 and showed frame 21's picture for frame 22: seed 1401 of MPEG-2 in Matroska with its
    // blocks damaged too).
    int64_t jl = j - 1, jh = j + 1;
    while (jl > 0 && !settled[static_cast<size_t>(ByHeaders[static_cast<size_t>(jl)])]) --jl;
    while (jh + 1 < n && !FPackets[static_cast<size_t>(ByHeaders[static_cast<size_t>(jh)])].Ordered) ++jh;
    const int64_t low = timeOf(ByHeaders[static_cast<size_t>(jl)]), high = timeOf(ByHeaders[static_cast<size_t>(jh)]);
    if (high - low < 2 || (low < timeOf(d) && timeOf(d) < high)) continue;
    if (!far && low + (high - low) / 2 <= shown) continue;  // no room after that picture's time
    timeOf(d) = low + (high - low) / 2;
    settled[static_cast<size_t>(d)] = 1;
    Suspects.push_back(d);
  }
}

bool TIEMediaGraph::MissingTimes(const std::vector<int64_t>& ByHeaders, std::vector<int64_t>& Suspects, int64_t Step) {
  // A packet without a time among packets that have theirs lost it to damage (a Matroska block's
  // time out of its cluster's reach, which its decoder never reads): left so, the clip would be
  // ranked without the times of any packet, by its key frames alone, and a far seek would count
  // its frames from a key frame otherwise than a reading from the first packet. It takes a time
  // between those of the timed packets its headers place it between (one whose headers do not
  // read, after the packet before it), where there is room, and stays a suspect: the decoding
  // around it puts it where its decoder shows it, or not at all.
  bool all = true;
  int64_t last = AV_NOPTS_VALUE;  // the time of the timed packet before in the headers' order
  for (size_t i = 0; i < ByHeaders.size(); ++i) {
    TPacketInfo& p = FPackets[static_cast<size_t>(ByHeaders[i])];
    if (p.Pts != AV_NOPTS_VALUE) {
      last = p.Pts;
      continue;
    }
    size_t j = i + 1;
    while (j < ByHeaders.size() && FPackets[static_cast<size_t>(ByHeaders[j])].Pts == AV_NOPTS_VALUE) ++j;
    const int64_t next = j < ByHeaders.size() ? FPackets[static_cast<size_t>(ByHeaders[j])].Pts : AV_NOPTS_VALUE;
    if (last != AV_NOPTS_VALUE && !p.Ordered && (next == AV_NOPTS_VALUE || next - last < 2)) {
      // Its headers do not place it either (the packet before it by them is the one decoded
      // before it): without room, it shares that one's time. Left without one, it would send the
      // clip to being ranked by its key frames alone, where a key frame whose leading pictures are
      // shown before it (an H.265 CRA picture's) is not at its decode position.
      p.Pts = last;
      Suspects.push_back(ByHeaders[i]);
      continue;
    }
    if (last == AV_NOPTS_VALUE || next == AV_NOPTS_VALUE || next - last < 2) {
      all = false;  // at an end of the clip, or no room between: no time known
      continue;
    }
    p.Pts = TimeBetween(last, next, Step);
    last = p.Pts;
    Suspects.push_back(ByHeaders[i]);
  }
  return all;
}

void TIEMediaGraph::SteadyDecodeTimes(std::vector<int64_t>& Suspects, int64_t Step) {
  std::vector<int64_t> shown;
  for (int64_t d = 0; d < static_cast<int64_t>(FPackets.size()); ++d)
    if (FPackets[static_cast<size_t>(d)].Shown) shown.push_back(d);
  for (size_t i = 1; i + 1 < shown.size(); ++i) {
    const int64_t before = FPackets[static_cast<size_t>(shown[i - 1])].Pts, after = FPackets[static_cast<size_t>(shown[i + 1])].Pts;
    TPacketInfo& p = FPackets[static_cast<size_t>(shown[i])];
    if (after - before < 2 || (p.Pts > before && p.Pts < after)) continue;
    p.Pts = TimeBetween(before, after, Step);
    Suspects.push_back(shown[i]);
  }
}

void TIEMediaGraph::OutOfPeriodTimes(const std::vector<TOrderKey>& Keys, const std::vector<int64_t>& ByTime, const std::vector<int64_t>& ByHeaders,
                                    int64_t Step) {
  // A decoder shows every picture of a period (up to an IDR picture, or one that resets the order
  // count) before any picture of the next, whatever times the container stored. A time that puts
  // a picture among another period's pictures is damaged (a Matroska block's time, which its
  // decoder never reads): ranked by it, the picture would take a place far from its own and every
  // frame between would be one off, which the decoding around the suspect packets cannot put
  // right (it gives out again only the places of the packets it decodes). The pictures whose
  // times keep the periods in order are the most that do (the longest run of rising periods in
  // the order of the times); each other one takes a time between those of the pictures its
  // headers place it between, where there is room. It stays a suspect: the decoding around it
  // puts it among the pictures of its period.
  std::vector<int64_t> pictures;  // the ordered pictures shown, in the order of their times
  for (const int64_t d : ByTime)
    if (FPackets[static_cast<size_t>(d)].Ordered && FPackets[static_cast<size_t>(d)].Shown) pictures.push_back(d);
  const size_t n = pictures.size();
  std::vector<size_t> tails, before(n, SIZE_MAX);  // the longest run's ends by length; each one's predecessor
  for (size_t i = 0; i < n; ++i) {
    const int64_t period = Keys[static_cast<size_t>(pictures[i])].Period;
    const auto at = std::upper_bound(tails.begin(), tails.end(), period,
                                     [&](int64_t P, size_t T) { return P < Keys[static_cast<size_t>(pictures[T])].Period; });
    if (at != tails.begin()) before[i] = *(at - 1);
    if (at == tails.end()) tails.push_back(i);
    else *at = i;
  }
  if (tails.size() == n) return;  // every time in its period
  std::vector<char> kept(FPackets.size(), 0);
  for (size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = before[i]) kept[static_cast<size_t>(pictures[i])] = 1;
  // The same pictures in the order of their headers.
  pictures.clear();
  for (const int64_t d : ByHeaders)
    if (FPackets[static_cast<size_t>(d)].Ordered && FPackets[static_cast<size_t>(d)].Shown) pictures.push_back(d);
  int64_t last = AV_NOPTS_VALUE;  // the time of the picture before in the headers' order
  for (size_t i = 0; i < n; ++i) {
    TPacketInfo& p = FPackets[static_cast<size_t>(pictures[i])];
    if (kept[static_cast<size_t>(pictures[i])]) {
      last = p.Pts;
      continue;
    }
    size_t j = i + 1;
    while (j < n && !kept[static_cast<size_t>(pictures[j])]) ++j;
    if (last == AV_NOPTS_VALUE || j == n) continue;  // at an end of the clip: no room known
    const int64_t next = FPackets[static_cast<size_t>(pictures[j])].Pts;
    if (next - last < 2) continue;
    p.Pts = TimeBetween(last, next, Step);
    last = p.Pts;
  }
}

void TIEMediaGraph::PlaceAsDecoded(std::vector<int64_t> Suspects) {
  // Damage the checks of the headers do not see (a picture header damaged so that it still reads
  // well, a slice its decoder refuses) changes which pictures the decoder shows and in what order: a clip
  // of at most WholeDecodePixels in all its pictures is decoded whole here, every packet a
  // suspect, and its frames are the ones that decoder gives. The frames before its first key
  // frame are the ones counted at its start. A longer clip is read from its first packet by a
  // reader of its own as its frames are asked for, in order (see IndexThrough), so that opening
  // it costs a bounded part of a second, not a decoding of the whole clip.
  const double pictureSize = static_cast<double>(FWidth) * FHeight;
  const bool readWhole = pictureSize * static_cast<double>(FPackets.size()) <= WholeDecodePixels;
  // H.265 packets found suspect by their headers: a picture lost to the damage leaves the pictures
  // after it a reference short, which its decoder makes up without a word, otherwise on several
  // threads than on one (and flushed than new: see Restart). The clip decodes on one thread, as
  // once a decoder met damage.
  if (FImpl->H265 && !Suspects.empty()) FImpl->OneThread = true;
  if (readWhole) {
    const int64_t from = FPrefix > 0 ? (FKeys.size() > 1 ? FKeys[1] : static_cast<int64_t>(FPackets.size())) : 0;
    for (int64_t d = from; d < static_cast<int64_t>(FPackets.size()); ++d) Suspects.push_back(d);
  }
  if (!Suspects.empty()) {
    std::sort(Suspects.begin(), Suspects.end());
    Suspects.erase(std::unique(Suspects.begin(), Suspects.end()), Suspects.end());
    const auto key = std::upper_bound(FKeys.begin(), FKeys.end(), Suspects.front());  // FKeys starts with 0
    FImpl->CleanBefore = *(key - 1);
    FImpl->OpenSuspects = Suspects;
    DecodeAround(Suspects);
    if (FrameCount() == 0) return;
  }
  // A long clip whose suspects spread over all of it was read whole by the pass above, from its
  // first packet on one thread and to its end: that is the reading a reader of its own would make
  // again, picture for picture, so it is taken as a short clip's is.
  const TImpl& m = *FImpl;
  const bool readAround = m.WholeRead && (!m.WholeDamaged || m.WholeOneThread);
  if (readWhole || readAround) {
    CountWhereUnplaced();
  } else if ((FImpl->Indexer = FImpl->NewIndexer())) {
    FImpl->LongReading = true;
    FImpl->IdrKeys.clear();
    for (const int64_t d : FKeys)
      if (FPackets[static_cast<size_t>(d)].Idr) FImpl->IdrKeys.push_back(d);
    for (const int64_t d : FImpl->HiddenDamage) NoteConcealed(d);
    FImpl->IndexStamps.clear();
    FImpl->IndexHashes.clear();
    FImpl->IndexLastRank = -1;
    FImpl->IndexGood = INT64_MAX;
  }
}

void TIEMediaGraph::BuildRanks(int VideoDelay, int TimeBaseNum, int TimeBaseDen, bool Untimed, bool InDecodeOrder) {
  const AVRational timeBase{TimeBaseNum, TimeBaseDen};
  const int64_t n = static_cast<int64_t>(FPackets.size());
  FRankOf.assign(static_cast<size_t>(n), -1);
  FPacketOfRank.assign(static_cast<size_t>(n), -1);
  FPrefix = 0;
  int64_t places = n;  // the places in presentation order
  std::vector<int64_t> times(static_cast<size_t>(n), 0);  // per rank, stream time base
  auto place = [&](int64_t d, int64_t rank, int64_t time) {
    FRankOf[static_cast<size_t>(d)] = rank;
    FPacketOfRank[static_cast<size_t>(rank)] = d;
    times[static_cast<size_t>(rank)] = time;
  };
  // The step of the frame grid in the stream's time base.
  const int64_t step =
      std::max<int64_t>(FAvgTimePerFrame > 0 ? FF.av_rescale_q(FAvgTimePerFrame, AVRational{1, 10000000}, timeBase) : 1, 1);
  bool kinds = n > 0;
  for (const TPacketInfo& p : FPackets) kinds = kinds && p.Vop != 0;
  bool ranked = false;
  if (kinds) {
    // MPEG-4 part 2 with the kind of every picture known: the order its decoder shows them in.
    // A B-picture is shown when it is decoded, a reference picture (I, P, S) when the next one
    // is decoded (the last at the end); a picture not coded shows nothing. The key frames are
    // the I-pictures (the flags of a packed stream's placeholders say otherwise). The stored
    // times do not decide the order: some encoders give B-frames the times of the references
    // they follow.
    FKeys.clear();
    int64_t rank = 0, pending = -1;
    auto show = [&](int64_t d) { place(d, rank, rank); ++rank; };
    for (int64_t d = 0; d < n; ++d) {
      TPacketInfo& p = FPackets[static_cast<size_t>(d)];
      p.Key = p.Vop == 'I';
      if (p.Key) FKeys.push_back(d);
      if (p.Vop == 'N') {
        p.Shown = false;
      } else if (p.Vop == 'B') {
        show(d);
      } else {
        if (pending >= 0) show(pending);
        pending = d;
      }
    }
    if (pending >= 0) show(pending);
    places = rank;
    // Times: the packets' own ones in rising order when every packet has one (they are the
    // frames' times, whichever frame each was stored with), else one frame apart.
    std::vector<int64_t> stored;
    for (int64_t r = 0; r < places && !Untimed; ++r) {
      const int64_t t = FPackets[static_cast<size_t>(FPacketOfRank[static_cast<size_t>(r)])].Pts;
      if (t == AV_NOPTS_VALUE) break;
      stored.push_back(t);
    }
    std::sort(stored.begin(), stored.end());
    for (int64_t r = 0; r < places; ++r)
      times[static_cast<size_t>(r)] = static_cast<int64_t>(stored.size()) == places ? stored[static_cast<size_t>(r)] : r * step;
    ranked = true;
  }
  if (!kinds) {
    FKeys.clear();
    for (int64_t d = 0; d < n; ++d)
      if (FPackets[static_cast<size_t>(d)].Key) FKeys.push_back(d);
  }
  if (FKeys.empty() || FKeys.front() != 0) FKeys.insert(FKeys.begin(), 0);  // the decoder starts there
  int64_t known = 0;
  bool allDts = true;
  for (const TPacketInfo& p : FPackets) {
    // A packet that shows nothing needs no time (H.265 leading pictures its decoder passes over,
    // stored without one where a clip was cut before its random-access point).
    known += p.Pts != AV_NOPTS_VALUE || !p.Shown;
    allDts = allDts && (p.Dts != AV_NOPTS_VALUE || !p.Shown);
  }
  if (Untimed) {
    known = 0;
    VideoDelay = std::max(VideoDelay, 1);  // B-frames: only the key frames' places are known
  }
  if (ranked) {
  } else if (VideoDelay <= 0 && InDecodeOrder) {
    // A coding whose packets' headers were read for its key frames (see iemediaintra.h), whose
    // decoder shows each picture as it decodes it: the frames come in decode order, whatever times
    // the container stored (a block's time damaged puts one far from its neighbours). The times
    // are the stored ones where they rise among the frames shown, else one frame after the frame
    // before.
    int64_t last = AV_NOPTS_VALUE;  // the time of the frame shown before
    for (int64_t d = 0; d < n; ++d) {
      const TPacketInfo& p = FPackets[static_cast<size_t>(d)];
      int64_t t = Untimed ? AV_NOPTS_VALUE : p.Pts;
      if (p.Shown) {
        // The next frame shown's time, to tell a time too far ahead of both neighbours.
        int64_t next = AV_NOPTS_VALUE;
        for (int64_t e = d + 1; e < n && next == AV_NOPTS_VALUE; ++e)
          if (FPackets[static_cast<size_t>(e)].Shown) next = FPackets[static_cast<size_t>(e)].Pts;
        const bool backward = t != AV_NOPTS_VALUE && t <= last;
        const bool ahead = t != AV_NOPTS_VALUE && next != AV_NOPTS_VALUE && next > last && t > next;
        if (last != AV_NOPTS_VALUE && (t == AV_NOPTS_VALUE || backward || ahead)) t = last + step;
        if (t != AV_NOPTS_VALUE) last = t;
      }
      place(d, d, t == AV_NOPTS_VALUE ? 0 : t);
    }
    ranked = true;
  } else if (known == n) {
    // Every packet has its presentation time: the order of those times.
    std::vector<int64_t> order(static_cast<size_t>(n));
    for (int64_t d = 0; d < n; ++d) order[static_cast<size_t>(d)] = d;
    std::stable_sort(order.begin(), order.end(), [this](int64_t a, int64_t b) {
      return FPackets[static_cast<size_t>(a)].Pts < FPackets[static_cast<size_t>(b)].Pts;
    });
    for (int64_t r = 0; r < n; ++r) {
      const int64_t d = order[static_cast<size_t>(r)];
      place(d, r, FPackets[static_cast<size_t>(d)].Pts);
    }
    ranked = true;
  } else if (known > 0 && allDts && n > 1) {
    // Some times are missing (a container without presentation times, whose demuxer inferred
    // them for the frames shown as soon as they are decoded). The frames lie on a grid of one
    // step from the first decode time plus the decoder's delay; the known times take their
    // places, and the others take the free ones in decode order. Times off the grid or taken
    // twice leave the packets unranked.
    std::vector<int64_t> steps;
    for (int64_t d = 1; d < n; ++d) {
      const int64_t s = FPackets[static_cast<size_t>(d)].Dts - FPackets[static_cast<size_t>(d - 1)].Dts;
      if (s > 0) steps.push_back(s);
    }
    if (!steps.empty()) {
      std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
      const int64_t gridStep = steps[steps.size() / 2];
      const int64_t first = FPackets.front().Dts + std::max(VideoDelay, 0) * gridStep;
      // A packet the damage took whole (its packet header lost, its bytes run into the packet
      // before) leaves its place on the grid empty: the grid may reach past the packets' count,
      // and the places are the slots taken, in their order. A packet without a time is shown no
      // earlier than it is decoded, after the packet before it: it takes the first free slot
      // from the earlier of its decode time and the next after that packet's (damage may have
      // moved either) on. Before, a clip that lost a packet did not fit the grid and was ranked
      // by its key frames alone, each at its decode position, where an I-picture shown after the
      // B-pictures that follow it is not.
      const int64_t slots = 2 * n;
      std::vector<int64_t> taken(static_cast<size_t>(slots), -1);  // per slot, its packet
      bool fits = true;
      for (int64_t d = 0; d < n && fits; ++d) {
        const int64_t t = FPackets[static_cast<size_t>(d)].Pts;
        if (t == AV_NOPTS_VALUE) continue;
        const int64_t slot = (t - first) / gridStep;
        fits = t >= first && (t - first) % gridStep == 0 && slot < slots && taken[static_cast<size_t>(slot)] < 0;
        if (fits) taken[static_cast<size_t>(slot)] = d;
      }
      int64_t slot = 0;
      for (int64_t d = 0; d < n && fits; ++d) {
        const TPacketInfo& p = FPackets[static_cast<size_t>(d)];
        if (p.Pts != AV_NOPTS_VALUE) continue;
        const int64_t before = d > 0 ? FPackets[static_cast<size_t>(d - 1)].Dts : AV_NOPTS_VALUE;
        const int64_t decoded = before != AV_NOPTS_VALUE ? std::min(p.Dts, before + gridStep) : p.Dts;
        if (decoded > first) slot = std::max(slot, (decoded - first + gridStep - 1) / gridStep);
        while (slot < slots && taken[static_cast<size_t>(slot)] >= 0) ++slot;
        fits = slot < slots;
        if (fits) taken[static_cast<size_t>(slot)] = d;
      }
      for (int64_t s = 0, rank = 0; s < slots && fits; ++s)
        if (taken[static_cast<size_t>(s)] >= 0) place(taken[static_cast<size_t>(s)], rank++, first + s * gridStep);
      ranked = fits;
      if (!fits) {
        FRankOf.assign(static_cast<size_t>(n), -1);
        FPacketOfRank.assign(static_cast<size_t>(n), -1);
      }
    }
  }
  if (!ranked) {
    // No presentation times: a key frame is shown after every frame decoded before it, and the
    // frames after it are counted as the decoder gives them. Without reordering that is the
    // decode order.
    for (int64_t d = 0; d < n; ++d) {
      const TPacketInfo& p = FPackets[static_cast<size_t>(d)];
      const int64_t t = Untimed ? AV_NOPTS_VALUE : p.Dts != AV_NOPTS_VALUE ? p.Dts : p.Pts;
      times[static_cast<size_t>(d)] = t;
      if (VideoDelay <= 0 || std::binary_search(FKeys.begin(), FKeys.end(), d)) {
        FRankOf[static_cast<size_t>(d)] = d;
        FPacketOfRank[static_cast<size_t>(d)] = d;
      }
    }
    // Times in decode order; any gap is filled from the one before at the frame rate.
    for (int64_t r = 0; r < n; ++r) {
      int64_t& t = times[static_cast<size_t>(r)];
      if (t == AV_NOPTS_VALUE || (r > 0 && t <= times[static_cast<size_t>(r - 1)]))
        t = r > 0 ? times[static_cast<size_t>(r - 1)] + step : 0;
    }
  }
  // The frames: the places of the packets shown (a place whose packet is not known yet is one).
  FRankOfFrame.clear();
  times.resize(static_cast<size_t>(places));
  FTimeOfRank = std::move(times);
  FTimeBaseNum = TimeBaseNum;
  FTimeBaseDen = TimeBaseDen;
  for (int64_t r = 0; r < places; ++r) {
    const int64_t d = FPacketOfRank[static_cast<size_t>(r)];
    if (d < 0 || FPackets[static_cast<size_t>(d)].Shown) FRankOfFrame.push_back(r);
  }
  SetFrameTimes();
}

void TIEMediaGraph::SetFrameTimes() {
  const int64_t count = static_cast<int64_t>(FRankOfFrame.size());
  const int64_t prefix = std::min(FPrefix, count);
  std::vector<int64_t> times(static_cast<size_t>(count), 0);
  // The frames counted from the start one frame apart, then the others from their places' times.
  const int64_t step = std::max<int64_t>(FAvgTimePerFrame, 1);
  for (int64_t f = 0; f < prefix; ++f) times[static_cast<size_t>(f)] = f * step;
  if (prefix < count) {
    const AVRational timeBase{FTimeBaseNum, FTimeBaseDen};
    auto timeOf = [this](int64_t f) { return FTimeOfRank[static_cast<size_t>(FRankOfFrame[static_cast<size_t>(f)])]; };
    // A place without a time (a picture stored without one, before a cut clip's first
    // random-access point, that the decoder shows all the same) is one frame after the frame
    // before it; the timed frames count from the first of them.
    int64_t timed = prefix;
    while (timed < count && timeOf(timed) == AV_NOPTS_VALUE) ++timed;
    const int64_t first = timed < count ? timeOf(timed) : 0;
    for (int64_t f = prefix; f < count; ++f) {
      const int64_t t = timeOf(f);
      times[static_cast<size_t>(f)] = t == AV_NOPTS_VALUE ? (f > 0 ? times[static_cast<size_t>(f - 1)] + step : 0)
                                                         : timed * step + To100ns(t - first, timeBase);
    }
  }
  PublishTimes(std::move(times));
}

void TIEMediaGraph::ObserveStart() {
  TImpl& m = *FImpl;
  const int64_t n = static_cast<int64_t>(FPackets.size());
  int64_t key = 0;  // the first key frame
  while (key < n && !FPackets[static_cast<size_t>(key)].Key) ++key;
  // A clip that starts with its key frame and places nothing before it shows nothing before it;
  // one without key frames keeps its places (it would be decoded whole here).
  if (key == n || (key == 0 && (FRankOfFrame.empty() || FRankOfFrame.front() >= FRankOf[0]))) return;
  m.Arm();
  if (!Restart(0)) return;
  std::vector<int64_t> seen;  // the packets of the frames given before the key frame's (-1 unknown)
  bool keySeen = false;
  int64_t budget = n + 64;
  while (!keySeen && m.Receive(budget)) {
    const int64_t d = m.Frame->pts;
    FF.av_frame_unref(m.Frame);
    if (d == key) keySeen = true;
    else seen.push_back(d >= 0 && d < n ? d : -1);
  }
  m.AtEnd = true;  // the next frame is sought afresh
  // The key frame's picture did not come (too long, a read failed, or it does not decode): the
  // places stand.
  const int64_t keyRank = FRankOf[static_cast<size_t>(key)];
  if (!keySeen || keyRank < 0) return;
  // The frames the places put before the key frame's, and their packets.
  size_t before = 0;
  while (before < FRankOfFrame.size() && FRankOfFrame[before] < keyRank) ++before;
  bool fits = before == seen.size();
  for (size_t i = 0; i < before && fits; ++i) {
    const int64_t d = FPacketOfRank[static_cast<size_t>(FRankOfFrame[i])];
    fits = d < 0 || d == seen[i];
  }
  if (fits) return;
  std::vector<int64_t> ranks(seen.size(), -1);
  ranks.insert(ranks.end(), FRankOfFrame.begin() + static_cast<std::ptrdiff_t>(before), FRankOfFrame.end());
  FRankOfFrame = std::move(ranks);
  FPrefix = static_cast<int64_t>(seen.size());
  SetFrameTimes();
}

// The windows decoded around the suspects and the reading of a cut clip's tail start there, as a
// long clip's seeks do (see StartKey). Seed 168 of the damage table's Matroska row: a P-picture
// (packet 35) whose increment its decoder read at 16 bits made it count 65536 ticks a second to
// the clip's end (its layer header kept apart, in the extra data); a refused key frame (45)
// read so too, and the B-picture after it, which a reading from the first packet shows, fell
// outside its references' times as a decoder started at key frame 41 counts them, and was passed
// over (a long clip counted 56 frames at opening where ffmpeg shows 57).
int64_t TIEMediaGraph::StartAtOpening(int64_t Key) const {
  if (!FImpl || !FImpl->Mpeg4) return Key;
  auto key = std::upper_bound(FKeys.begin(), FKeys.end(), Key);  // FKeys starts with 0
  while (key - 1 != FKeys.begin() && FPackets[static_cast<size_t>(*(key - 1))].ColourFromBefore) --key;
  return std::min(Key, *(key - 1));
}

void TIEMediaGraph::DropUndecodableTail() {
  TImpl& m = *FImpl;
  // Decodes from the last key frame to the end, noting the places of the frames that come out
  // (from the one before where a decoder started there counts the times otherwise).
  const int64_t key = StartAtOpening(FKeys.back());
  const int64_t keyRank = FRankOf[static_cast<size_t>(key)];
  if (keyRank < 0 || FPrefix >= FrameCount()) return;
  m.Arm();
  if (!Restart(key)) return;
  m.FromStart = false;  // frames by their places only
  std::vector<char> decoded(FPackets.size(), 0);
  int64_t budget = static_cast<int64_t>(FPackets.size()) + 64;
  while (m.Receive(budget)) {
    const int64_t rank = RankOfDecoded();
    if (rank >= 0 && rank < static_cast<int64_t>(decoded.size())) decoded[static_cast<size_t>(rank)] = 1;
    FF.av_frame_unref(m.Frame);
  }
  m.AtEnd = true;  // the next frame is sought afresh
  // Only a read that reached the end tells which frames are missing.
  if (!m.Drained) return;
  std::vector<int64_t> ranks;
  for (size_t f = 0; f < FRankOfFrame.size(); ++f) {
    const int64_t r = FRankOfFrame[f];
    if (r < keyRank || decoded[static_cast<size_t>(r)]) ranks.push_back(r);
  }
  FRankOfFrame = std::move(ranks);
  SetFrameTimes();
}

// The steps of DecodeAround (a nested class: it reaches the graph's index). A suspect packet's
// group of pictures and the next are decoded from the key frame before them (so that the pictures
// shown before the group's key frame have what they are made from), and the frames of their
// packets take their places in the order the decoder shows them. The frames of a group's packets
// follow the frames of the packets before it: the places of the two groups are the same set,
// given out again in that order. Overlapping windows are decoded as one.
struct TIEMediaGraph::TAround {
  struct TWindow {
    int64_t From, First, End;  // decoding starts at From; the places of [First, End) are given out
  };
  TIEMediaGraph& G;
  TImpl& M;
  int64_t N;  // the packets
  // The packets of each place the headers give (period, order count), counted at the first ask.
  std::map<std::pair<int64_t, int64_t>, int> Orders;

  // How many packets have packet D's place by their headers.
  int OrderShared(int64_t D) {
    if (Orders.empty())
      for (const TPacketInfo& p : G.FPackets)
        if (p.Ordered) ++Orders[{p.Period, p.Poc}];
    const TPacketInfo& p = G.FPackets[static_cast<size_t>(D)];
    return Orders[{p.Period, p.Poc}];
  }

  // The windows around the suspect packets (decode indices, rising), overlapping ones merged.
  // Where the group's key frame is an IDR picture (H.264), the decoder forgets every picture
  // before it: the group is decoded from there, unless that picture is the suspect (a damaged
  // picture is concealed from the picture decoded before it); and where the next group's key
  // frame is one, the pictures after it are made from nothing before it, so the window ends there.
  std::vector<TWindow> Windows(const std::vector<int64_t>& Suspects) const {
    std::vector<TWindow> windows;
    const std::vector<int64_t>& keys = G.FKeys;
    const auto idr = [this](int64_t D) { return G.FPackets[static_cast<size_t>(D)].Idr; };
    for (const int64_t d : Suspects) {
      auto key = std::upper_bound(keys.begin(), keys.end(), d);  // FKeys starts with 0
      const size_t g = static_cast<size_t>(key - keys.begin()) - 1;
      int64_t first = keys[g];
      const int64_t from = idr(first) && first != d ? first : g > 0 ? keys[g - 1] : 0;
      // MPEG-4 part 2: the reference picture before a damaged key frame is shown only as the key
      // frame is decoded, and a decoder that takes a new layer there lets it go; so the group
      // before takes its places from this reading too, from its own key frame on but for the
      // B-pictures shown before that (a decoder started there does not make them).
      if (M.Mpeg4 && from < first) {
        int64_t own = from + 1;
        while (own < first && M.LeadingB[static_cast<size_t>(own)]) ++own;
        first = own;
      }
      const int64_t end = g + 1 < keys.size() && idr(keys[g + 1]) ? keys[g + 1] : g + 2 < keys.size() ? keys[g + 2] : N;
      if (!windows.empty() && first <= windows.back().End) windows.back().End = std::max(windows.back().End, end);
      else windows.push_back({G.StartAtOpening(from), first, end});
    }
    for (TWindow& w : windows) w.From = ShowingAll(w);
    return windows;
  }

  // Where W's decoder starts: at its key frame, or before it where a decoder started there passes
  // over a picture of the window's packets that a reading from the first packet shows (H.265: see
  // PassesOver). Its reading would show nothing for that picture, and the window's places would
  // lose one (seed 521 of the damage table's H.265 row: a CRA picture's RASL picture whose order
  // count was damaged from 43 to -82, passed over by a decoder started at the CRA picture of the
  // group before, which the window around the pictures made from it began at; 57 frames at
  // opening where ffmpeg shows 58).
  int64_t ShowingAll(const TWindow& W) const {
    int64_t from = W.From;
    for (;;) {
      bool over = false;
      for (int64_t d = std::max(W.First, from + 1); d < W.End && !over; ++d)
        over = G.FPackets[static_cast<size_t>(d)].Shown && G.PassesOver(from, d);
      if (!over || from <= 0 || (G.FPrefix > 0 && from <= FirstKey())) return from;  // not into the frames counted from the start
      from = *(std::lower_bound(G.FKeys.begin(), G.FKeys.end(), from) - 1);  // FKeys starts with 0
    }
  }

  // The first key frame: a clip that starts before it keeps the frames counted from its start.
  int64_t FirstKey() const {
    int64_t key = 0;
    while (key < N && !G.FPackets[static_cast<size_t>(key)].Key) ++key;
    return key;
  }

  // The places of the window's packets, rising: their ranks, or (a stream without presentation
  // times, where only the key frames have places, at their decode positions) the positions
  // (Positions set). False when the window's places cannot be told.
  bool Places(const TWindow& W, std::vector<int64_t>& Places, bool& Positions) const {
    Places.clear();
    Positions = false;
    bool known = true;
    for (int64_t d = W.First; d < W.End; ++d) {
      const int64_t r = G.FRankOf[static_cast<size_t>(d)];
      if (r >= 0) Places.push_back(r);
      else Positions = Positions || G.FPackets[static_cast<size_t>(d)].Shown;
      known = known && (r < 0 || r == d);
    }
    if (Positions) {
      if (!known) return false;
      Places.clear();
      for (int64_t d = W.First; d < W.End; ++d) Places.push_back(d);
    }
    std::sort(Places.begin(), Places.end());
    return true;
  }

  // Decodes the window from its key frame: the packets of the frames the decoder shows, in its
  // order, into Read. A window of the whole clip from its first packet, read to its end, is kept
  // as the reading CountWhereUnplaced needs. False when the decoder cannot be restarted there.
  bool Read(const TWindow& W, TWindowRead& Read) {
    M.Arm();
    if (!G.Restart(W.From)) return false;
    const bool whole = W.From == 0 && W.First == 0 && W.End == N;
    // Its first picture is the first frame's that Open then shows, where the reading sent every
    // packet as a seek's decoder does (see TakeKept).
    M.ReadWindow(W.From, W.First, W.End, Read, whole);
    if (!(whole && Read.Ended && !Read.Sent)) M.DropKept();
    M.AtEnd = true;  // the next frame is sought afresh
    M.WholeTimedOut = whole && TImpl::Interrupt(&M);
    if (whole && Read.Ended && !Read.Sent) {
      M.WholeStamps = std::move(Read.Stamps);
      M.WholeHashes = std::move(Read.Hashes);
      M.WholeDamaged = Read.Damaged || M.Damaged;
      M.WholeOneThread = M.Threads == 1;
      M.WholeRead = true;
    }
    return true;
  }

  // Whether a picture the window's decoder was sent before the window, and that the places show,
  // did not come out: its key frame's own, or (MPEG-1 and MPEG-2) any but the B-pictures passed
  // over after it. An MPEG-1 or MPEG-2 decoder that meets another picture size starts afresh and
  // drops the reference picture it held back, which the places show; an MPEG-2 decoder given the
  // slices of a B-picture whose picture header was lost (the header's damaged start code left at
  // the end of the I-picture's packet before it) showed neither that B-picture nor the P-picture
  // it held back. A window read from the first packet is no exception: the places of the packets
  // before it are then not its reading's either.
  bool LostBefore(const TWindow& W, const TWindowRead& Read) const {
    if (W.From < 0 || W.From >= W.First) return false;
    const auto lost = [&](int64_t D) {
      return G.FPackets[static_cast<size_t>(D)].Shown && std::find(Read.Stamps.begin(), Read.Stamps.end(), D) == Read.Stamps.end();
    };
    if (lost(W.From)) return true;
    if (!M.Mpeg12) return false;
    int64_t d = W.From + 1;
    while (d < W.First && d < static_cast<int64_t>(M.LeadingB.size()) && M.LeadingB[static_cast<size_t>(d)]) ++d;  // not sent
    for (; d < W.First; ++d)
      if (lost(d)) return true;
    return false;
  }

  // MPEG-1 and MPEG-2: whether the reading of W did not show a B-picture of its packets that
  // follows an I-picture of an open group (TImpl::LeadingB), one with a place. Its decoder makes
  // it from that I-picture and the reference picture before it; where the I-picture is the
  // window's damaged key frame and does not decode, a decoder started at the key frame before
  // holds one reference picture only and drops the B-picture, which a reading from the first
  // packet shows, made from the two before.
  bool MissedLeadingB(const TWindow& W, const TWindowRead& Read) const {
    if (!M.Mpeg12) return false;
    for (int64_t d = W.First; d < W.End && d < static_cast<int64_t>(M.LeadingB.size()); ++d)
      if (M.LeadingB[static_cast<size_t>(d)] && G.FPackets[static_cast<size_t>(d)].Shown && G.FRankOf[static_cast<size_t>(d)] >= 0 &&
          std::find(Read.Stamps.begin(), Read.Stamps.end(), d) == Read.Stamps.end())
        return true;
    return false;
  }

  // Whether the reading of a window of MPEG-4 part 2 did not show a B-picture of the group it began
  // at that has a place, one that follows a reference picture its decoder shows nothing for.
  bool MissedB(const TWindow& W, const TWindowRead& Read) const {
    const auto next = std::upper_bound(G.FKeys.begin(), G.FKeys.end(), W.From);
    const int64_t end = std::min(next == G.FKeys.end() ? N : *next, W.End);
    bool lost = false;  // a reference picture before it showed nothing
    for (int64_t d = W.From + 1; d < end; ++d) {
      const TPacketInfo& p = G.FPackets[static_cast<size_t>(d)];
      const bool given = std::find(Read.Stamps.begin(), Read.Stamps.end(), d) != Read.Stamps.end();
      if (p.Vop != 'B') lost = lost || !given;
      else if (lost && d >= W.First && G.FRankOf[static_cast<size_t>(d)] >= 0 && !given) return true;
    }
    return false;
  }

  // Whether the reading finished and shows each packet at most once, no more of them than the
  // window has places.
  static bool Finished(const TWindowRead& Read, size_t PlaceCount) {
    if (Read.Sent || !Read.Ordered || Read.Shown.size() > PlaceCount) return false;
    std::vector<int64_t> once = Read.Shown;
    std::sort(once.begin(), once.end());
    return std::adjacent_find(once.begin(), once.end()) == once.end();
  }

  // The frames shown take the first places in their order; the packets not shown keep the rest,
  // as packets that show nothing. False (nothing changed) when a packet that had no place now
  // shows a frame, so that the frames shown and the packets keeping a place outnumber the places.
  bool Replace(const TWindow& W, const std::vector<int64_t>& Shown, const std::vector<int64_t>& Places, bool Positions) {
    std::vector<char> isShown(static_cast<size_t>(W.End - W.First), 0);
    for (const int64_t d : Shown) isShown[static_cast<size_t>(d - W.First)] = 1;
    size_t wanted = Shown.size();
    for (int64_t d = W.First; d < W.End; ++d)
      if (!isShown[static_cast<size_t>(d - W.First)] && (G.FRankOf[static_cast<size_t>(d)] >= 0 || Positions)) ++wanted;
    if (wanted > Places.size()) return false;
    for (size_t i = 0; i < Shown.size(); ++i) {
      const int64_t d = Shown[i];
      G.FRankOf[static_cast<size_t>(d)] = Places[i];
      G.FPacketOfRank[static_cast<size_t>(Places[i])] = d;
      TPacketInfo& p = G.FPackets[static_cast<size_t>(d)];
      // A picture whose headers did not read whole that the decoder shows may be one it began and
      // could not decode (a slice header it refused), made up from whatever its memory held and
      // referred to by the pictures after it, without a word: a run from its IDR picture gives
      // other pictures for them than a reading from the first packet (see TImpl::HiddenDamage).
      if (M.Checked && !p.Ordered) M.HiddenDamage.push_back(d);
      p.Shown = true;
    }
    size_t next = Shown.size();
    for (int64_t d = W.First; d < W.End; ++d) {
      if (isShown[static_cast<size_t>(d - W.First)]) continue;
      TPacketInfo& p = G.FPackets[static_cast<size_t>(d)];
      // A picture whose headers did not read whole, or whose order count no other picture has
      // (not one stored twice), that the decoder shows nothing for was damaged: it may still be
      // concealed and referred to by the pictures after it without a word from the decoder (damage
      // to an order count in Matroska, say), so they are a reading from the first packet's to give
      // (see TImpl::HiddenDamage).
      if (M.Checked && p.Shown && (!p.Ordered || OrderShared(d) == 1)) M.HiddenDamage.push_back(d);
      p.Shown = false;
      if (G.FRankOf[static_cast<size_t>(d)] < 0 && !Positions) continue;  // it had no place
      G.FRankOf[static_cast<size_t>(d)] = Places[next];
      G.FPacketOfRank[static_cast<size_t>(Places[next])] = d;
      ++next;
    }
    return true;
  }

  // Count places after the clip's last, one frame apart, each of no known packet, added to
  // Places (a window's, reaching the clip's end): frames a decoder gives past its packets' places.
  void AddPlacesAtEnd(size_t Count, std::vector<int64_t>& Places) {
    std::vector<int64_t>& times = G.FTimeOfRank;
    const AVRational timeBase{G.FTimeBaseNum, G.FTimeBaseDen};
    const int64_t step = std::max<int64_t>(G.FAvgTimePerFrame > 0 ? FF.av_rescale_q(G.FAvgTimePerFrame, AVRational{1, 10000000}, timeBase) : 1, 1);
    for (size_t i = 0; i < Count; ++i) {
      const int64_t rank = static_cast<int64_t>(times.size());
      const int64_t last = times.empty() ? AV_NOPTS_VALUE : times.back();
      times.push_back(last == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : last + step);
      if (G.FPacketOfRank.size() <= static_cast<size_t>(rank)) G.FPacketOfRank.resize(static_cast<size_t>(rank) + 1, -1);
      G.FPacketOfRank[static_cast<size_t>(rank)] = -1;
      Places.push_back(rank);
    }
  }

  // The frames: those outside the window as they were, and the window's places now shown.
  void PlaceFrames(size_t ShownCount, const std::vector<int64_t>& Places) {
    const size_t prefix = static_cast<size_t>(std::min<int64_t>(G.FPrefix, G.FrameCount()));
    std::vector<int64_t>& rankOfFrame = G.FRankOfFrame;
    std::vector<int64_t> frames;
    for (size_t f = prefix; f < rankOfFrame.size(); ++f)
      if (!std::binary_search(Places.begin(), Places.end(), rankOfFrame[f])) frames.push_back(rankOfFrame[f]);
    for (size_t i = 0; i < ShownCount; ++i) frames.push_back(Places[i]);
    std::sort(frames.begin(), frames.end());
    rankOfFrame.resize(prefix);
    rankOfFrame.insert(rankOfFrame.end(), frames.begin(), frames.end());
  }
};

void TIEMediaGraph::DecodeAround(const std::vector<int64_t>& Suspects) {
  TAround around{*this, *FImpl, static_cast<int64_t>(FPackets.size()), {}};
  const int64_t firstKey = around.FirstKey();
  std::vector<int64_t> places;
  for (TAround::TWindow w : around.Windows(Suspects)) {
    if (FPrefix > 0 && w.First <= firstKey) continue;  // the frames counted from the start stay
    bool positions = false;
    TWindowRead read;
    bool decoded = around.Places(w, places, positions) && around.Read(w, read);
    // A window begun at an IDR picture that showed nothing for it: the picture did not decode (its
    // sequence header damaged where its headers' reading does not look), so the decoder kept the
    // pictures before it, and the pictures after it may be made from them. It is decoded again
    // from the key frame before.
    if (decoded && w.From == w.First && w.From > 0 && FPackets[static_cast<size_t>(w.From)].Idr &&
        std::find(read.Shown.begin(), read.Shown.end(), w.From) == read.Shown.end()) {
      w.From = *(std::lower_bound(FKeys.begin(), FKeys.end(), w.From) - 1);  // FKeys starts with 0
      w.From = around.ShowingAll(w);
      read = TWindowRead{};
      decoded = around.Read(w, read);
    }
    // MPEG-4 part 2: a B-picture of the group before the suspect's that the reading did not show,
    // where the reference picture after it was lost (not coded, or refused): its decoder makes it
    // from the reference picture before that group's key frame, which a decoder started at that
    // key frame does not hold, so it showed nothing for it (seed 255 of the B-frames' AVI row: a
    // long clip counted 55 frames at opening where ffmpeg shows 56). It is decoded again from the
    // key frame before.
    if (decoded && FImpl->Mpeg4 && w.From > 0 && w.From < w.First && around.MissedB(w, read)) {
      w.From = StartAtOpening(*(std::lower_bound(FKeys.begin(), FKeys.end(), w.From) - 1));  // FKeys starts with 0
      read = TWindowRead{};
      decoded = around.Read(w, read);
    }
    // MPEG-1 and MPEG-2: a picture sent before the window did not come out (a decoder that meets
    // another picture size starts afresh and drops the reference picture it held back, which is
    // the key frame the window began at, after its leading B-pictures, which the window's decoder
    // passed over): that group's frames are not the places' either. The window takes it in,
    // decoded from the key frame before, so that its reading places them too (before, the group's
    // places stood, the dropped picture's among them, and a long clip counted a frame more than
    // ffmpeg shows until read to its end: seed 271 of MPEG-2 in Matroska, 54 frames for 53).
    // So too where it did not show a B-picture of the window's that follows its damaged key
    // frame, an I-picture that does not decode, made from the picture before (see
    // MissedLeadingB; before, that B-picture's place went to the pictures after it, which took
    // places before the key frame the window began at, and a long clip counted 58 frames where
    // ffmpeg shows 59, its first seeks past the window showing the picture one frame on: seed 755
    // of MPEG-2 in Matroska with its blocks damaged too, a B-picture's kind damaged into an
    // I-picture's).
    if (decoded && FImpl->Mpeg12 && w.From > 0 && w.From < w.First && !read.Sent &&
        (around.LostBefore(w, read) || around.MissedLeadingB(w, read)) && (FPrefix == 0 || w.From > firstKey)) {
      const TAround::TWindow wide{*(std::lower_bound(FKeys.begin(), FKeys.end(), w.From) - 1), w.From, w.End};  // FKeys starts with 0
      TWindowRead again;
      if (around.Places(wide, places, positions) && around.Read(wide, again)) {
        w = wide;
        read = std::move(again);
      } else {
        decoded = around.Places(w, places, positions);
      }
    }
    // A window read from the clip's first packet (and not past frames counted from it) is the
    // reading a decoder started there makes: where a picture of the packets before the window that
    // the places show did not come out of it, those packets take their places from it too.
    const bool fromFirst = decoded && w.From == 0 && FPrefix == 0 && !read.Sent && around.LostBefore(w, read);
    bool placed = !fromFirst && decoded && TAround::Finished(read, places.size()) && around.Replace(w, read.Shown, places, positions);
    if (decoded && !placed && w.From < w.First && !read.Sent && !read.AfterEnd) {
      // The decoder showed a frame of the window's groups before the last of the group before
      // them (a key picture lost: the pictures after it show with the frames before it), or lost
      // one of them in a reading from the first packet: the frames of that group too take their
      // places from this reading, which began at its key frame. (Not where it showed a frame of
      // the groups after the window before one of the window's: a picture held back past them,
      // whose place no window's reading tells.) The leading pictures of that key frame that the
      // reading passed over (an H.265 CRA picture's that refer to pictures before it, which a
      // reading from the first packet shows) keep their places, and so does the key frame's own,
      // shown before any of the window's.
      int64_t first = w.From + 1;
      const auto given = [&read](int64_t D) { return std::find(read.Stamps.begin(), read.Stamps.end(), D) != read.Stamps.end(); };
      while (first < w.First && FRankOf[static_cast<size_t>(first)] >= 0 &&
             FRankOf[static_cast<size_t>(first)] < FRankOf[static_cast<size_t>(w.From)] && !given(first))
        ++first;
      const TAround::TWindow wide{w.From, first == w.From + 1 ? w.From : first, w.End};
      TWindowRead all = read;
      all.Shown.clear();
      all.Ordered = true;
      for (const int64_t d : read.Stamps)
        if (d >= wide.First && d < wide.End) all.Shown.push_back(d);
        else if (!all.Shown.empty() || d != w.From) all.Ordered = false;
      placed = all.Ordered && around.Places(wide, places, positions) && TAround::Finished(all, places.size()) &&
               around.Replace(wide, all.Shown, places, positions);
      if (placed) read = std::move(all);
    }
    // A window whose places stay unknown: the places after it are not the decoder's for sure.
    if (placed) around.PlaceFrames(read.Shown.size(), places);
    else FImpl->Unresolved = std::min(FImpl->Unresolved, w.First);
    // MPEG-4 part 2: a decoder that took a layer header the damage changed (one that says the
    // stream has B-pictures) shows a picture twice before the next layer header, which loses the
    // picture it holds. One place a packet cannot say that, but the reading, finished in order,
    // tells how many frames the window's packets give: the clip counts them, and its frames from
    // the window on are read from the first packet (the places there are not the decoder's).
    // Where no layer header comes after it to the clip's end, the decoder gives the picture it
    // holds as it is drained, one frame more than the packets show: a window that reaches the end
    // takes places past the last for its frames over (seed 114 of the AVI row without B-frames:
    // the count at opening was one short of ffmpeg's 60).
    // Any other coding alike where the reading shows a packet twice: H.264's decoder shows two
    // pictures for a packet of slices (a slice header it refused among them), and none for the
    // B-picture before it: one place a packet cannot say that either, and its window's other
    // losses went uncounted (seed 399 of the damage table's MP4 row of four slices: packet 29 so,
    // and IDR picture 35, refused whole, with two pictures after it in the same window; a long
    // clip counted 60 frames at opening where ffmpeg shows 57). Its count is the reading's too;
    // the window stays unresolved, so no seek starts at its key frames or after (see
    // SeeksFromReadKey). The rule holds for every coding, not H.264's alone: a count taken from a
    // decoder's finished reading is never wrong, and only costs the window's seeks.
    // (Looked for only where the other conditions leave it to decide.)
    const auto twice = [&read] {
      std::vector<int64_t> once = read.Shown;
      std::sort(once.begin(), once.end());
      return std::adjacent_find(once.begin(), once.end()) != once.end();
    };
    if (!placed && decoded && !read.Sent && read.Ordered && (FImpl->Mpeg4 || twice()) && around.Places(w, places, positions) &&
        (read.Shown.size() <= places.size() || (w.End == around.N && !positions))) {
      if (read.Shown.size() > places.size()) around.AddPlacesAtEnd(read.Shown.size() - places.size(), places);
      around.PlaceFrames(read.Shown.size(), places);
      FImpl->CleanBefore = std::min(FImpl->CleanBefore, w.First);
    }
    // A picture decoded before the window did not come out: the frames of the group before it are
    // not the places' either, from its key frame on (see LostBefore).
    if (decoded && !(fromFirst && placed) && around.LostBefore(w, read)) FImpl->Unresolved = std::min(FImpl->Unresolved, w.From);
  }
  SetFrameTimes();
}
