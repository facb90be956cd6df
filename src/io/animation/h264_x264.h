// H.264 through x264 (libavcodec's "libx264" encoder), the MP4 writer's encoder where the
// system's libavcodec has it: at the same closeness its files are about half the size of
// OpenH264's on a camera move, as it looks ahead, predicts from several frames both ways
// (B-frames) and spends its bits by how long a region lasts. (Grain new on every frame is
// the exception: there x264's eye-weighted choices cost it about a tenth more than OpenH264's
// fixed quantiser for the same PSNR.) Pictures go in as
// limited-range I420 in display order and come out as Annex B units in decoding order, each
// with its presentation and decoding time in ticks of 1/fps; the parameter sets are the
// stream's header, never repeated in a picture.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace quoril {

enum class YuvMatrix : std::uint8_t;

// An FFmpeg status as text, with its number.
std::string av_error_text(int code);

// Whether the system's libavcodec (loaded first) offers libx264.
bool x264_available();

// The constant-rate factor a quality level (12 best .. 32) encodes with, chosen so that an
// export is at least as close to its frames as the constant quantiser of the OpenH264
// encoder made it, on held drawings, camera moves and grain alike.
float x264_rate_factor(std::uint32_t quality);

struct X264Picture {
  std::span<const std::uint8_t> annex_b;
  std::int64_t pts = 0, dts = 0;  // ticks of 1/fps
  bool key = false;
};

class X264Encoder {
 public:
  // `width` and `height` even.
  static std::expected<std::unique_ptr<X264Encoder>, std::string> start(std::uint32_t width, std::uint32_t height,
                                                                        std::uint32_t fps, std::uint32_t quality,
                                                                        YuvMatrix matrix);
  ~X264Encoder();
  X264Encoder(const X264Encoder&) = delete;
  X264Encoder& operator=(const X264Encoder&) = delete;

  // The SPS and PPS as Annex B units.
  std::span<const std::uint8_t> parameter_sets() const;
  // One picture of I420 planes (width x height luma, then the two quarter-size chroma planes)
  // shown from tick `pts`; none ends the stream, after which `receive` gives what is held.
  std::expected<void, std::string> send(const std::uint8_t* planes, std::int64_t pts);
  // The next coded picture, valid until the next call; none while the encoder holds its
  // pictures for the frames it looks ahead to.
  std::expected<std::optional<X264Picture>, std::string> receive();

 private:
  X264Encoder() = default;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::uint32_t width_ = 0, height_ = 0;
};

}  // namespace quoril
