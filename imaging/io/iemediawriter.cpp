// The media writer over FFmpeg: see iemediagraph.h.
#include "imaging/io/iemediagraph.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "imaging/io/iemediaffmpeg.h"
#include "platform/rtl/filereplace.h"

namespace {

using iemedia::FF;
using iemedia::FFmpegLoad;
using iemedia::kNoMediaLibraries;
using iemedia::TScalerRows;

}  // namespace

// The state of one file being written. Open builds it in a local pointer and hands it to FImpl
// only after the header is written, so a set FImpl means that frames can be encoded at once.
struct TIEMediaWriter::TImpl {
  AVFormatContext* Format = nullptr;
  std::string FileName;
  const AVCodec* Decoder = nullptr;
  AVCodecContext* Codec = nullptr;
  AVStream* Stream = nullptr;
  SwsContext* Scaler = nullptr;
  TScalerRows ScalerRows;  // the frame given, as the scaler reads it
  AVFrame* Frame = nullptr;
  AVPacket* Packet = nullptr;
  int64_t FrameTime = 0;
  // Starts below zero so that a first frame at tick 0 is still later than it.
  int64_t LastPts = -1;
  bool HeaderWritten = false;
  bool Failed = false;
  // The file written: beside the named one, put in its place only whole by Close (a writer
  // that fails or is dropped leaves an older file of the name as it was).
  std::unique_ptr<TFileReplacement> Replace;

  // Also cleans up after an Open that stops half way, so each part may still be null. The output
  // is closed by hand because avformat_free_context does not close pb.
  ~TImpl() {
    if (Scaler) FF.sws_freeContext(Scaler);
    FF.av_frame_free(&Frame);
    FF.av_packet_free(&Packet);
    FF.avcodec_free_context(&Codec);
    if (Format) {
      if (Format->pb) FF.avio_closep(&Format->pb);
      FF.avformat_free_context(Format);
    }
  }

  // Sends Frame (nil: the end) to the encoder and writes the packets it gives.
  bool Encode(AVFrame* F) {
    if (FF.avcodec_send_frame(Codec, F) < 0) return false;
    for (;;) {
      int r = FF.avcodec_receive_packet(Codec, Packet);
      // Neither code is an error: EAGAIN means the encoder wants another frame before it gives
      // more, EOF that the flush begun by a nil frame is complete.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      // The muxer may change the stream's time base while writing the header, so packet times are
      // converted from the encoder's ticks.
      FF.av_packet_rescale_ts(Packet, Codec->time_base, Stream->time_base);
      Packet->stream_index = Stream->index;
      r = FF.av_interleaved_write_frame(Format, Packet);
      FF.av_packet_unref(Packet);
      if (r < 0) return false;
    }
  }
};

TIEMediaWriter::TIEMediaWriter() = default;

TIEMediaWriter::~TIEMediaWriter() { Close(); }

bool TIEMediaWriter::Open(const std::string& FileName, TKind Kind, int Width, int Height, int64_t FrameTime,
                          std::string& Error) {
  // A file still open is finished and put in place first, even if the arguments below are then
  // refused.
  Close();
  FFrames = 0;
  if (Width <= 0 || Height <= 0 || FrameTime <= 0) {
    Error = "No frame size or rate to write";
    return false;
  }
  if (!FFmpegLoad()) {
    Error = kNoMediaLibraries;
    return false;
  }
  auto m = std::make_unique<TImpl>();
  m->FrameTime = FrameTime;
  const char* muxer = Kind == mwASF ? "asf" : "avi";
  if (FF.avformat_alloc_output_context2(&m->Format, nullptr, muxer, FileName.c_str()) < 0 || !m->Format) {
    Error = "Cannot make a media file";
    return false;
  }
  const AVCodec* enc = FF.avcodec_find_encoder(Kind == mwASF ? AV_CODEC_ID_WMV2 : AV_CODEC_ID_RAWVIDEO);
  if (!enc) {
    Error = "No encoder for this kind of media file";
    return false;
  }
  m->Stream = FF.avformat_new_stream(m->Format, nullptr);
  m->Codec = FF.avcodec_alloc_context3(enc);
  m->Frame = FF.av_frame_alloc();
  m->Packet = FF.av_packet_alloc();
  if (!m->Stream || !m->Codec || !m->Frame || !m->Packet) {
    Error = "Out of memory";
    return false;
  }
  // One tick of the time base per frame.
  AVRational tb = FF.av_d2q(static_cast<double>(FrameTime) / 10000000.0, 1000000);
  // FrameTime counts units of 100 ns: 400000 gives 0.04 s, a time base of 1/25.
  m->Codec->time_base = tb;
  m->Stream->time_base = tb;
  m->Codec->width = Width;
  m->Codec->height = Height;
  m->Codec->pix_fmt = Kind == mwASF ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR24;
  if (Kind == mwASF) {
    m->Codec->gop_size = 12;
    // Constant quality instead of a bit rate: global_quality is in lambda units, here quantizer 2.
    m->Codec->flags |= AV_CODEC_FLAG_QSCALE;
    m->Codec->global_quality = FF_QP2LAMBDA * 2;
  }
  // Has to be set before avcodec_open2, which then puts the codec headers in extradata for the
  // container's header.
  if (m->Format->oformat->flags & AVFMT_GLOBALHEADER) m->Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (FF.avcodec_open2(m->Codec, enc, nullptr) < 0 || FF.avcodec_parameters_from_context(m->Stream->codecpar, m->Codec) < 0) {
    Error = "Cannot start the encoder";
    return false;
  }
  m->Frame->format = m->Codec->pix_fmt;
  m->Frame->width = Width;
  m->Frame->height = Height;
  if (FF.av_frame_get_buffer(m->Frame, 0) < 0) {
    Error = "Out of memory";
    return false;
  }
  m->Replace = std::make_unique<TFileReplacement>(FileName);
  if (!m->Replace->Begin()) {
    Error = "Cannot create " + FileName + ": " + m->Replace->ErrorText();
    return false;
  }
  if (FF.avio_open(&m->Format->pb, m->Replace->TempName().c_str(), AVIO_FLAG_WRITE) < 0) {
    Error = "Cannot create " + FileName;
    return false;
  }
  if (FF.avformat_write_header(m->Format, nullptr) < 0) {
    Error = "Cannot write the header of " + FileName;
    return false;
  }
  m->HeaderWritten = true;
  FImpl = std::move(m);
  return true;
}

bool TIEMediaWriter::WriteFrame(const uint8_t* Pixels, int64_t Time) {
  if (!FImpl || !Pixels) return false;
  TImpl& m = *FImpl;
  const int64_t pts = (Time + m.FrameTime / 2) / m.FrameTime;
  // Time is rounded to the nearest tick: with a FrameTime of 400000, times 400000 and 500000 both
  // give tick 1, and the second frame is dropped. That counts as success, but FFrames does not
  // grow.
  if (pts <= m.LastPts) return true;  // not later than the previous frame
  // The encoder may still hold a reference to the previous picture's buffer; this gives the frame
  // a new one in that case.
  if (FF.av_frame_make_writable(m.Frame) < 0) return false;
  const int w = m.Codec->width, h = m.Codec->height;
  // Pixels holds 3 bytes per pixel with no padding between rows, while the scaler's rows have
  // their own stride.
  const size_t rowLen = static_cast<size_t>(w) * 3;
  m.ScalerRows.Size(w, h);
  for (int y = 0; y < h; ++y)
    std::memcpy(m.ScalerRows.Row(y), Pixels + rowLen * static_cast<size_t>(y), rowLen);
  const uint8_t* src[4] = {m.ScalerRows.Data, nullptr, nullptr, nullptr};
  const int srcStride[4] = {m.ScalerRows.Stride, 0, 0, 0};
  // Returns the same context while sizes and formats match, otherwise frees it and makes another,
  // so the result must replace the old pointer.
  m.Scaler = FF.sws_getCachedContext(m.Scaler, w, h, AV_PIX_FMT_BGR24, w, h, m.Codec->pix_fmt, SWS_BILINEAR, nullptr,
                                  nullptr, nullptr);
  if (!m.Scaler || FF.sws_scale(m.Scaler, src, srcStride, 0, h, m.Frame->data, m.Frame->linesize) != h) return false;
  m.Frame->pts = pts;
  m.LastPts = pts;
  if (!m.Encode(m.Frame)) {
    // Makes Close skip the flush and the commit.
    m.Failed = true;
    return false;
  }
  ++FFrames;
  return true;
}

bool TIEMediaWriter::Close() {
  if (!FImpl) return true;
  TImpl& m = *FImpl;
  // The nil frame drains packets the encoder still holds, which must be written before the
  // trailer.
  bool ok = !m.Failed && m.Encode(nullptr);
  // The call stands before "&& ok" here and below so that it runs even after an earlier failure.
  if (m.HeaderWritten) ok = FF.av_write_trailer(m.Format) == 0 && ok;
  if (m.Format->pb) ok = FF.avio_closep(&m.Format->pb) == 0 && ok;
  // Comes after the output is closed, since closing writes out the last buffered bytes and can
  // itself fail.
  if (ok && m.Replace) ok = m.Replace->Commit();
  FImpl.reset();
  return ok;
}
