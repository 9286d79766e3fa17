// The key frames of uncompressed video as the media graph reads them while indexing (see
// iemediaraw.h): each packet its own key frame where it is of the clip's frame size, a suspect
// where it is not (shorter: its decoder refuses it; longer: it reads the packet's first frame of
// bytes, but a size the clip's encoder did not write is not trusted to be laid out as it wrote).
#include "imaging/io/iemediaraw.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include "imaging/io/iemediaffmpeg.h"

namespace {

using iemedia::TKeyHeaders;
using iemedia::TKeyPicture;

// Uncompressed video: a packet is a key frame where it is of the frame size (Exact), or of the
// size of the clip's first packet (at least the frame size: raw video's rows may be aligned past
// their pixels, and its decoder lays out every packet of one size alike). A clip whose first packet
// is not one is read as before.
class TRawKeys : public TKeyHeaders {
public:
  TRawKeys(size_t Bytes, bool Exact) : FBytes(Bytes), FExact(Exact) {}
  TKeyPicture Read(const uint8_t*, size_t Size, bool ContainerKey) override {
    if (!FRead) {
      FGaveUp = FBytes == 0 || (FExact ? Size != FBytes : Size < FBytes);
      FSize = Size;
    }
    FRead = true;
    if (FGaveUp) return {true, ContainerKey, true};
    TKeyPicture p;
    p.Whole = Size == FSize;
    p.Key = p.Whole;
    return p;
  }

private:
  size_t FBytes;
  bool FExact;
  size_t FSize = 0;  // the first packet's
};

}  // namespace

namespace iemedia {

bool RawCoding(int Codec) {
  switch (Codec) {
    case AV_CODEC_ID_RAWVIDEO:
    case AV_CODEC_ID_V210:
    case AV_CODEC_ID_V410:
    case AV_CODEC_ID_R210:
    case AV_CODEC_ID_R10K:
    case AV_CODEC_ID_AVRP:
    case AV_CODEC_ID_V308:
    case AV_CODEC_ID_V408:
    case AV_CODEC_ID_AYUV:
    case AV_CODEC_ID_Y41P:
    case AV_CODEC_ID_YUV4:
      return true;
    default:
      return false;
  }
}

size_t RawFrameBytes(int Codec, int Format, int Width, int Height, bool& Exact) {
  Exact = Codec != AV_CODEC_ID_RAWVIDEO;
  if (Width <= 0 || Height <= 0 || Width > 65536 || Height > 65536) return 0;
  const size_t w = size_t(Width), h = size_t(Height);
  switch (Codec) {
    case AV_CODEC_ID_V210:  // six pixels in 16 bytes, rows of whole 128-byte blocks of 48 pixels
      return (w + 47) / 48 * 128 * h;
    case AV_CODEC_ID_R210:  // four bytes a pixel, rows of whole 64 pixels
    case AV_CODEC_ID_AVRP:
      return (w + 63) / 64 * 256 * h;
    case AV_CODEC_ID_V410:
    case AV_CODEC_ID_R10K:
    case AV_CODEC_ID_V408:
    case AV_CODEC_ID_AYUV:
      return 4 * w * h;
    case AV_CODEC_ID_V308:
      return 3 * w * h;
    case AV_CODEC_ID_Y41P:  // eight pixels in 12 bytes
      return w % 8 == 0 ? w * h * 3 / 2 : 0;
    case AV_CODEC_ID_YUV4:  // a 2 x 2 block's four luma samples and two chroma in six bytes
      return 6 * ((w + 1) / 2) * ((h + 1) / 2);
    case AV_CODEC_ID_RAWVIDEO:
      break;
    default:
      return 0;
  }
  // Raw video: its planes' rows end to end. A palette the decoder keeps from packet to packet (set
  // by packets' side data), packed bits (whose rows some containers align) and formats not known
  // are not read here.
  if (!FF.Loaded || Format < 0) return 0;
  const AVPixelFormat format = static_cast<AVPixelFormat>(Format);
  const AVPixFmtDescriptor* d = FF.av_pix_fmt_desc_get(format);
  if (!d || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) != 0) return 0;
  int lines[4] = {};
  size_t sizes[4] = {};
  if (FF.av_image_fill_linesizes(lines, format, Width) < 0) return 0;
  const ptrdiff_t linesizes[4] = {lines[0], lines[1], lines[2], lines[3]};
  if (FF.av_image_fill_plane_sizes(sizes, format, Height, linesizes) < 0) return 0;
  return sizes[0] + sizes[1] + sizes[2] + sizes[3];
}

std::unique_ptr<TKeyHeaders> RawKeys(int Codec, int Format, int Width, int Height) {
  bool exact = false;
  const size_t bytes = RawFrameBytes(Codec, Format, Width, Height, exact);
  return bytes > 0 ? RawKeys(bytes, exact) : nullptr;
}

std::unique_ptr<TKeyHeaders> RawKeys(size_t Bytes, bool Exact) { return std::make_unique<TRawKeys>(Bytes, Exact); }

}  // namespace iemedia
