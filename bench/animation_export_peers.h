// ffmpeg as the peer of the animation export benches: the closeness of a written animation to
// the frames it was made from (ffmpeg's psnr filter, in RGB, averaged over every frame), and
// x264 (libx264, preset medium) at the same closeness as ours, found by bisecting its
// constant-rate factor, so sizes are compared at equal PSNR.
#pragma once

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quoril::bench {

// The PSNR of `video` (decoded through `decode`, a filter chain ending in a comma or empty)
// against the frames `reference` names as ffmpeg input arguments; 0 when it cannot be read.
inline double ffmpeg_psnr(const std::filesystem::path& video, const std::string& reference, const std::string& decode) {
  const std::string command = fmt::format(
      "ffmpeg -hide_banner -nostats -i '{}' {} -lavfi '[0:v]{}format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr' "
      "-f null - 2>&1 | grep -o 'average:[0-9.inf]*' | tail -n 1 | cut -d: -f2",
      video.string(), reference, decode);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return 0;
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  return read ? std::atof(line) : 0;
}

inline double file_bytes(const std::filesystem::path& p) {
  std::error_code error;
  const auto size = std::filesystem::file_size(p, error);
  return error ? 0 : double(size);
}

// The decode chain for an MP4 of ours: limited-range BT.709 (HD) or BT.601, as it is tagged.
inline std::string mp4_decode(std::uint32_t width, std::uint32_t height) {
  const bool hd = width >= 1280 || height > 576;
  return fmt::format("scale=in_color_matrix={}:in_range=tv,", hd ? "bt709" : "bt601");
}

struct X264AtPsnr {
  bool ok = false;
  double bytes = 0;  // at the target PSNR, between the two closest encodes
  double crf = 0;
  double psnr = 0;  // of the closest encode
  double seconds = 0;  // of the closest encode's command
};

// x264 medium at the PSNR `target`: the CRF bisected until an encode is within 0.05 dB (at
// most 8 encodes), the size read off between the two encodes around it. `encode(crf)` writes
// the file and returns its wall time in seconds (negative when it failed); `measure()` gives
// the written file's PSNR and `bytes()` its size.
template <typename Encode, typename Measure, typename Bytes>
X264AtPsnr bisect_x264_crf(double target, Encode&& encode, Measure&& measure, Bytes&& bytes_of) {
  X264AtPsnr best;
  double lo = 0, hi = 51;  // crf: lower is closer
  double below_crf = -1, below_bytes = 0, below_psnr = 0, above_crf = -1, above_bytes = 0, above_psnr = 0;
  for (int i = 0; i < 8; ++i) {
    const double crf = (lo + hi) / 2;
    const double seconds = encode(crf);
    if (seconds < 0) return best;
    const double psnr = measure();
    const double bytes = bytes_of();
    if (!best.ok || std::abs(psnr - target) < std::abs(best.psnr - target)) best = {true, bytes, crf, psnr, seconds};
    if (psnr >= target) {
      below_crf = crf, below_bytes = bytes, below_psnr = psnr;
      lo = crf;
    } else {
      above_crf = crf, above_bytes = bytes, above_psnr = psnr;
      hi = crf;
    }
    if (std::abs(psnr - target) < 0.05) break;
  }
  if (below_crf >= 0 && above_crf >= 0 && below_psnr > above_psnr) {
    // Size grows about exponentially with PSNR over a small step.
    const double t = (target - above_psnr) / (below_psnr - above_psnr);
    best.bytes = std::exp(std::log(above_bytes) + t * (std::log(below_bytes) - std::log(above_bytes)));
  }
  return best;
}

// x264 medium on the same frames (RGBA, converted by ffmpeg to the matrix ours uses) at the
// RGB PSNR `target` of ours. `run` runs a shell command and returns its wall time in seconds,
// negative when it failed.
template <typename Run>
X264AtPsnr x264_at_psnr(const std::string& input, std::uint32_t width, std::uint32_t height, double target,
                        const std::filesystem::path& out, Run&& run) {
  const std::string matrix = width >= 1280 || height > 576 ? "bt709" : "bt601";
  return bisect_x264_crf(
      target,
      [&](double crf) {
        return run(fmt::format(
            "ffmpeg -loglevel error -y {} -vf scale=out_color_matrix={}:out_range=tv -c:v libx264 -preset medium "
            "-crf {:.2f} -pix_fmt yuv420p '{}'",
            input, matrix, crf, out.string()));
      },
      [&] { return ffmpeg_psnr(out, input, fmt::format("scale=in_color_matrix={}:in_range=tv,", matrix)); },
      [&] { return file_bytes(out); });
}

}  // namespace quoril::bench
