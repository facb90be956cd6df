#include "io/animation/h264_x264.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "common/process_values.h"
#include "io/animation/h264_mp4.h"

namespace quoril {

namespace {

constexpr const char* kEncoderName = "libx264";
// x264's threads each take frames; past eight they add frames held in memory (a 4K picture
// is 12 MB per frame) for little more speed, and the frames' composite needs cores too.
constexpr std::uint32_t kMostThreads = 8;

}  // namespace

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return fmt::format("{} (status {})", text, code);
}

bool x264_available() { return avcodec_find_encoder_by_name(kEncoderName) != nullptr; }

float x264_rate_factor(std::uint32_t quality) {
  // At 18 (the animation export's), CRF 19: a held drawing comes out as close as the OpenH264
  // path's refinement made it (53.9 dB luma on a 720p lip-sync, which x264 medium reaches
  // at CRF 19.1), a camera move and grain closer than it did (they needed CRF 23 and
  // more), at smaller sizes for all three.
  return static_cast<float>(std::clamp<std::uint32_t>(quality, 12, 32)) + 1.0f;
}

X264Encoder::~X264Encoder() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&context_);
}

std::expected<std::unique_ptr<X264Encoder>, std::string> X264Encoder::start(std::uint32_t width, std::uint32_t height,
                                                                            std::uint32_t fps, std::uint32_t quality,
                                                                            YuvMatrix matrix) {
  // The encoder's notes (its settings, its statistics at the end) would reach stderr.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  const AVCodec* codec = avcodec_find_encoder_by_name(kEncoderName);
  if (!codec) return std::unexpected(std::string("could not start the H.264 encoder: libavcodec has no libx264"));
  std::unique_ptr<X264Encoder> e(new X264Encoder);
  e->width_ = width;
  e->height_ = height;
  e->context_ = avcodec_alloc_context3(codec);
  e->frame_ = av_frame_alloc();
  e->packet_ = av_packet_alloc();
  if (!e->context_ || !e->frame_ || !e->packet_)
    return std::unexpected(std::string("could not start the H.264 encoder: out of memory"));
  AVCodecContext& c = *e->context_;
  c.width = static_cast<int>(width);
  c.height = static_cast<int>(height);
  c.pix_fmt = AV_PIX_FMT_YUV420P;
  c.time_base = AVRational{1, static_cast<int>(std::max<std::uint32_t>(fps, 1))};
  c.framerate = AVRational{static_cast<int>(std::max<std::uint32_t>(fps, 1)), 1};
  // x264 puts a key frame at each cut as well.
  c.gop_size = static_cast<int>(kH264KeyFrameInterval);
  // Two frame threads a core: a frame thread waits on the rows of the frame it predicts
  // from, and another takes the core meanwhile, as does the worker's own conversion. On two
  // cores a 720p camera move took 4.6 s with two threads, 4.1 s with three (x264's own
  // choice) and 3.6 s with four, at the same size.
  c.thread_count = static_cast<int>(std::clamp<std::uint32_t>(usable_cores() * 2, 1, kMostThreads));
  // The parameter sets go to the sample entry once, not before every key frame.
  c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const bool hd = matrix == YuvMatrix::Bt709;
  c.color_range = AVCOL_RANGE_MPEG;
  c.color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
  c.color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
  c.colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  // A constant rate factor: bits go where the eye keeps them (a held drawing costs almost
  // nothing after its first frame), the closeness stays the same from shot to shot.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", "medium", 0);
  av_dict_set(&options, "crf", fmt::format("{:.1f}", x264_rate_factor(quality)).c_str(), 0);
  // Above 1080p the 40 frames x264 looks ahead by hold about 1.9 GB at 4K; 20 hold 1.4 GB
  // and cost a few per cent in size.
  if (std::uint64_t{width} * height > std::uint64_t{1920} * 1088) av_dict_set(&options, "rc-lookahead", "20", 0);
  const int opened = avcodec_open2(e->context_, codec, &options);
  av_dict_free(&options);
  if (opened < 0) return std::unexpected(fmt::format("could not start the H.264 encoder: {}", av_error_text(opened)));
  if (!c.extradata || c.extradata_size < 8)
    return std::unexpected(std::string("could not start the H.264 encoder: it gave no parameter sets"));
  e->frame_->format = AV_PIX_FMT_YUV420P;
  e->frame_->width = c.width;
  e->frame_->height = c.height;
  if (const int r = av_frame_get_buffer(e->frame_, 0); r < 0)
    return std::unexpected(fmt::format("could not start the H.264 encoder: {}", av_error_text(r)));
  return e;
}

std::span<const std::uint8_t> X264Encoder::parameter_sets() const {
  return {context_->extradata, static_cast<std::size_t>(context_->extradata_size)};
}

std::expected<void, std::string> X264Encoder::send(const std::uint8_t* planes, std::int64_t pts) {
  if (!planes) {
    if (const int r = avcodec_send_frame(context_, nullptr); r < 0 && r != AVERROR_EOF)
      return std::unexpected(fmt::format("H.264 encode failed: {}", av_error_text(r)));
    return {};
  }
  // The encoder may still hold the last picture's buffer.
  if (const int r = av_frame_make_writable(frame_); r < 0)
    return std::unexpected(fmt::format("H.264 encode failed: {}", av_error_text(r)));
  const std::uint8_t* at = planes;
  for (int p = 0; p < 3; ++p) {
    const std::uint32_t w = p ? width_ / 2 : width_, h = p ? height_ / 2 : height_;
    for (std::uint32_t y = 0; y < h; ++y, at += w)
      std::memcpy(frame_->data[p] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[p], at, w);
  }
  frame_->pts = pts;
  if (const int r = avcodec_send_frame(context_, frame_); r < 0)
    return std::unexpected(fmt::format("H.264 encode failed: {}", av_error_text(r)));
  return {};
}

std::expected<std::optional<X264Picture>, std::string> X264Encoder::receive() {
  av_packet_unref(packet_);
  const int r = avcodec_receive_packet(context_, packet_);
  if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return std::optional<X264Picture>{};
  if (r < 0) return std::unexpected(fmt::format("H.264 encode failed: {}", av_error_text(r)));
  return X264Picture{{packet_->data, static_cast<std::size_t>(packet_->size)},
                     packet_->pts,
                     packet_->dts,
                     (packet_->flags & AV_PKT_FLAG_KEY) != 0};
}

}  // namespace quoril
