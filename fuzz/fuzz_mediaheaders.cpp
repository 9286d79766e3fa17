// The headers of compressed pictures the media graph reads while indexing a clip, without
// FFmpeg: H.264 parameter sets and slice headers, after start codes and length-prefixed (the
// picture order and whether each packet is one whole picture), H.265 units, parameter sets and
// slice segment headers (the same, and its random-access points), MPEG-4 part 2 layer
// and picture headers (kinds, times, refused quantisers) and the times that follow on, MPEG-1 and
// MPEG-2 sequence, group and picture headers and slices (kinds, key frames), and the key frames of
// Motion JPEG (its markers, its scans' codes), VP8, VP9, ProRes (its headers, its slices'
// codes), DV packets (the fields naming its system), Theora packets (the structure before their
// tokens, and their tokens, by the tables of the headers in the extra data), SVQ1 packets (the
// picture header and the codes of its blocks) and JPEG 2000 packets (their boxes, main headers,
// tile-parts and packet headers). The input:
// a first byte choosing the layout (its value modulo 5: 0 units after start codes, else the
// length before each unit, in bytes), then the stream's extra data and its packets, each after
// the separator F0 0D F0 0D.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "imaging/io/iemediaheaders.h"
#include "imaging/io/iemediaintra.h"
#include "imaging/io/iemediaj2k.h"
#include "imaging/io/iemediampeg2.h"
#include "imaging/io/iemediaprores.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1 || Size > (1u << 22)) return 0;
  const int lengthSize = Data[0] % 5;
  static const uint8_t kSeparator[4] = {0xF0, 0x0D, 0xF0, 0x0D};
  std::vector<std::pair<const uint8_t*, size_t>> parts;
  size_t from = 1;
  for (size_t i = 1; i + 4 <= Size; ++i) {
    if (std::memcmp(Data + i, kSeparator, 4) != 0) continue;
    parts.emplace_back(Data + from, i - from);
    from = i + 4;
    i += 3;
  }
  parts.emplace_back(Data + from, Size - from);
  iemedia::TH264Headers h264;
  h264.NoteExtra(parts[0].first, parts[0].second);
  iemedia::TH265Headers h265;
  h265.NoteExtra(parts[0].first, parts[0].second);
  iemedia::TMpeg4Times times;
  iemedia::Mpeg4Picture(parts[0].first, parts[0].second, times);
  iemedia::TMpeg2Headers mpeg2;
  mpeg2.NoteExtra(parts[0].first, parts[0].second);
  std::vector<iemedia::TMpeg2Picture> pictures;
  std::vector<iemedia::TMpeg4Vop> vops;
  int64_t ordered = 0;
  using iemedia::TKeyCoding;
  // UT Video's extra data as its encoder writes it: two slices, Huffman-coded.
  static constexpr uint8_t kUtVideoTwoSlices[16] = {0xF0, 0, 0, 1, 'Y', 'V', '1', '2', 4, 0, 0, 0, 1, 0, 0, 1};
  // FFV1 with extra data (a later version's layout): its slices' CRCs are read. A stream without
  // has its key frames' headers read by FFmpeg's decoder, which is not what this target fuzzes.
  static constexpr uint8_t kFfv1Extra[1] = {0};
  std::unique_ptr<iemedia::TKeyHeaders> keys[] = {
      iemedia::TKeyHeaders::Make(TKeyCoding::Jpeg, 128, 96), iemedia::TKeyHeaders::Make(TKeyCoding::Vp9, 0, 0),
      iemedia::TKeyHeaders::Make(TKeyCoding::Vp8, 128, 96), iemedia::TKeyHeaders::Make(TKeyCoding::ProRes, 128, 96),
      iemedia::TKeyHeaders::Make(TKeyCoding::Dv, 720, 576), iemedia::TKeyHeaders::Make(TKeyCoding::Huffyuv, 128, 96),
      iemedia::TKeyHeaders::Make(TKeyCoding::Ffv1, 128, 96, kFfv1Extra, sizeof kFfv1Extra),
      iemedia::TKeyHeaders::Make(TKeyCoding::Png, 128, 96),
      iemedia::TKeyHeaders::Make(TKeyCoding::H263, 128, 96), iemedia::TKeyHeaders::Make(TKeyCoding::Flv, 128, 96),
      iemedia::TKeyHeaders::Make(TKeyCoding::Msmpeg4v2, 128, 96), iemedia::TKeyHeaders::Make(TKeyCoding::Raw, 16, 8),
      iemedia::TKeyHeaders::Make(TKeyCoding::Msmpeg4v3, 128, 96), iemedia::TKeyHeaders::Make(TKeyCoding::Wmv1, 128, 96),
      iemedia::TKeyHeaders::Make(TKeyCoding::Wmv2, 128, 96, parts[0].first, parts[0].second),
      iemedia::TKeyHeaders::Make(TKeyCoding::Cinepak, 128, 96), iemedia::TKeyHeaders::Make(TKeyCoding::MsVideo1, 128, 96),
      iemedia::TKeyHeaders::Make(TKeyCoding::MsVideo1Pal8, 16, 8), iemedia::TKeyHeaders::Make(TKeyCoding::Qtrle, 128, 96),
      iemedia::TKeyHeaders::Make(TKeyCoding::Theora, 0, 0, parts[0].first, parts[0].second),
      iemedia::TKeyHeaders::Make(TKeyCoding::UtVideo, 32, 16, kUtVideoTwoSlices, sizeof kUtVideoTwoSlices, AV_PIX_FMT_YUV420P),
      iemedia::TKeyHeaders::Make(TKeyCoding::UtVideo, 8, 4, kUtVideoTwoSlices, sizeof kUtVideoTwoSlices, AV_PIX_FMT_GBRAP),
      iemedia::TKeyHeaders::Make(TKeyCoding::Svq1, 64, 48),
      iemedia::TKeyHeaders::Make(TKeyCoding::Jpeg2000, 128, 96)};
  for (size_t p = 1; p < parts.size(); ++p) {
    const auto [bytes, size] = parts[p];
    const iemedia::TH264Picture picture = h264.Read(bytes, size, lengthSize);
    ordered += picture.Ordered ? picture.Poc : 0;
    const iemedia::TH264Picture hevc = h265.Read(bytes, size, lengthSize);
    ordered += hevc.Ordered ? hevc.Poc + hevc.Period : 0;
    iemedia::NalUnitsWhole(bytes, size, lengthSize > 0 ? lengthSize : 4);
    vops.push_back(iemedia::Mpeg4Picture(bytes, size, times));
    for (const auto& k : keys) {
      if (!k) continue;  // a coding not read without its extra data
      const iemedia::TKeyPicture key = k->Read(bytes, size, p == 1);
      ordered += key.Whole + 2 * key.Key + 4 * key.Shown + 8 * k->DecodesWhole(bytes, size);
    }
    ordered += iemedia::JpegMarkers(bytes, size).Width;
    int slices = 0, clean = 0;
    ordered += iemedia::ProResSlicesWalk(bytes, size, slices, clean) + slices + clean;
    ordered += iemedia::J2kFrame(bytes, size).Tiles;
    pictures.push_back(mpeg2.Read(bytes, size));
  }
  std::vector<signed char> mpeg2Keys;
  std::vector<char> leading;
  iemedia::Mpeg2Keys(pictures, mpeg2.Steady(), mpeg2Keys, leading);
  std::vector<int64_t> suspects;
  iemedia::Mpeg4TimeSuspects(vops, suspects);
  static volatile int64_t sink = 0;
  for (size_t d = 0; d < mpeg2Keys.size(); ++d) ordered += mpeg2Keys[d] + leading[d];
  sink = sink + ordered + static_cast<int64_t>(suspects.size());
  return 0;
}
