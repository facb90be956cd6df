// H.264 video in an MP4 file: x264 (through libavcodec) or OpenH264 encodes, libavformat's
// MP4 muxer writes the container into a staging file. The video timescale is the frame rate,
// so a frame lasts a whole number of ticks (the timeline frames it covers); the video starts
// at zero and `moov` comes last. OpenH264's pictures are shown in the order they are stored,
// so its file needs no edit list unless it has sound; x264's B-frames are stored ahead of
// the pictures they sit between, and an edit list starts the video at its first picture.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace quoril {

class StagingFile;
enum class H264Encoder : std::uint8_t;

enum class YuvMatrix : std::uint8_t { Bt601, Bt709 };

// The matrix a video of that size is encoded and tagged with: BT.709 for HD (1280 wide or
// more than 576 lines), as players assume for an untagged HD stream, else BT.601.
YuvMatrix h264_matrix_for(std::uint32_t width, std::uint32_t height);
// The encoder threads (and slices) a picture of that size is encoded with: few, as slices
// cost quality and the composite of the frames keeps the cores busy.
std::uint32_t h264_encoder_threads(std::uint32_t width, std::uint32_t height);

// Limited-range I420 of an RGBA frame whose sides are even; alpha is ignored.
void rgba_to_i420(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::uint8_t* y_plane,
                  std::uint8_t* u_plane, std::uint8_t* v_plane, YuvMatrix matrix = YuvMatrix::Bt601);

// The constant quantiser a quality level (12 best .. 32) encodes with: 16 .. 36.
std::uint32_t h264_quantiser(std::uint32_t quality);
// Target bit rate for a quality level (12 best .. 32; each 7 steps halves the rate), which
// the encoder's buffer model is sized by.
std::uint32_t h264_target_bitrate(std::uint32_t width, std::uint32_t height, std::uint32_t fps, std::uint32_t quality);

inline constexpr std::uint32_t kAnimationVideoQuality = 18;
// A key frame at least every 240 frames (10 s at 24 fps), as often as common encoders place
// them.
inline constexpr std::uint32_t kH264KeyFrameInterval = 240;

struct H264Mp4State;

class H264Mp4Writer {
 public:
  // Odd sides are padded with opaque black to even ones. With `X264WherePresent`, OpenH264
  // encodes when the system's libavcodec has no libx264 or it does not start.
  static std::expected<H264Mp4Writer, std::string> start(StagingFile& file, std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t fps, std::uint32_t quality,
                                                         H264Encoder encoder);
  H264Mp4Writer(H264Mp4Writer&&) noexcept;
  ~H264Mp4Writer();
  // One frame of width x height x 4 bytes shown for `duration` ticks of 1/fps.
  std::expected<void, std::string> encode_frame(std::span<const std::uint8_t> rgba, std::uint32_t duration);
  // Before the first frame: the sound that goes with the video, interleaved float samples
  // from the video's start, encoded as AAC-LC (128 kbit/s stereo, 96 kbit/s mono) on the
  // second track and cut where the video ends. Mono and stereo only.
  std::expected<void, std::string> attach_aac_track(std::span<const float> samples, std::uint32_t sample_rate,
                                                    std::uint16_t channels);
  std::expected<void, std::string> finish();
  // Whether x264 encodes (else OpenH264).
  bool uses_x264() const;

 private:
  explicit H264Mp4Writer(std::unique_ptr<H264Mp4State> state);
  std::unique_ptr<H264Mp4State> state_;
};

}  // namespace quoril
