// MP4 export of three 10 s shots of 1280 x 720 at 24 fps, as an artist's cuts go, through the
// real worker and staging, against x264 (preset medium, through ffmpeg) at the same closeness:
//
// - held: a lip-sync over a still character and painted background, the mouth redrawn on
//   twos and threes, a blink and a gesture now and then;
// - camera: the same cut under a camera zooming in by a third and drifting;
// - noise: the held cut under a fine grain new on every frame.
//
// Closeness is the Y-PSNR over every frame's luma (from the total squared error) against the
// frames as the program converts them (BT.709 limited 4:2:0, the form the file declares); the
// peer is handed those same planes raw, so both are measured on one picture. Counters:
// "psnr" ours, "mb" our size, "x264_mb" x264's at our PSNR (its CRF bisected, "crf"),
// "x_size" ours over it; "ffmpeg_s" the time of the x264 encode nearest our PSNR from the
// planes; "s" our export's wall time and "ffmpeg_rgba_s" that of the same encode from the
// RGBA frames ours is given (converted by ffmpeg on the way), each the median of three runs
// taken in turn, "x_time" ours over ffmpeg's. Both run on the cores this process was given.
//
// Figures on two cores (taskset -c 5,6) of the shared 15-core machine, loads of 15 to 40:
//            ours before (OpenH264)            ours (x264, CRF 19)                 x264 at our PSNR
//   held     0.145 MB at 53.86 dB, 1.7 s       0.136 MB at 53.86 dB, 1.8 s         0.137 MB (x_size 0.99)
//   camera   1.23 MB at 48.75 dB, 1.3 s        0.99 MB at 50.75 dB, 4.2 s          0.99 MB (x_size 1.00)
//   noise    27.9 MB at 39.76 dB, 4.2 s        28.8 MB at 39.47 dB, 13.7 s         28.8 MB (x_size 1.00)
// Before, x264 at our PSNR was 0.135 MB, 0.58 MB and 30.5 MB (x_size 1.07, 2.13, 0.91: on
// grain new every frame OpenH264's fixed quantiser is the closer for its bits). ffmpeg's
// medians from RGBA: 2.0 s, 4.0 s and 14.2 s (x_time 0.87, 1.05 and 0.96; runs of the same
// build vary by a tenth). I420Conversion720p: 1.8 ms a frame, against 0.06 ms to copy it.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "animation_export_peers.h"
#include "bench_content.h"
#include "io/animation/animation_export.h"
#include "io/animation/h264_mp4.h"

namespace quoril::animation_export_shots_bench {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kW = 1280, kH = 720, kFps = 24, kFrames = 240;
constexpr std::size_t kRgbaBytes = std::size_t{kW} * kH * 4, kYuvBytes = std::size_t{kW} * kH * 3 / 2;

enum class Shot { Held, Camera, Noise };

std::uint32_t hash3(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  std::uint32_t h = x * 374761393u + y * 668265263u + z * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Value noise of cell size `cell` at canvas point (u, v), -0.5 .. 0.5.
float value_noise(float u, float v, float cell, std::uint32_t seed) {
  const float x = u / cell, y = v / cell;
  const float fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::uint32_t>(static_cast<std::int32_t>(fx)),
             iy = static_cast<std::uint32_t>(static_cast<std::int32_t>(fy));
  const float tx = x - fx, ty = y - fy;
  const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  auto n = [&](std::uint32_t a, std::uint32_t b) { return (hash3(a, b, seed) & 0xFFFF) / 65535.0f - 0.5f; };
  const float top = n(ix, iy) + (n(ix + 1, iy) - n(ix, iy)) * sx;
  const float bottom = n(ix, iy + 1) + (n(ix + 1, iy + 1) - n(ix, iy + 1)) * sx;
  return top + (bottom - top) * sy;
}

// Coverage of an ellipse's inside (rx, ry around cx, cy) at (u, v), soft over a pixel of the
// frame (`px` canvas units).
float ellipse_cover(float u, float v, float cx, float cy, float rx, float ry, float px) {
  const float dx = (u - cx) / rx, dy = (v - cy) / ry;
  const float d = (std::sqrt(dx * dx + dy * dy) - 1.0f) * std::min(rx, ry);
  return std::clamp(0.5f - d / px, 0.0f, 1.0f);
}

struct Rgb {
  float r, g, b;
};
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// What the drawings of frame k show.
struct Pose {
  std::uint32_t hand = 0;  // one of three places, held for a second each
  bool blink = false;  // for three frames every two and a half seconds
  float mouth_w = 0, mouth_h = 0;  // one of five drawings, each held for two or three frames
};

Pose pose_of(std::uint32_t k) {
  static constexpr float kMouths[5][2] = {{28, 4}, {36, 18}, {30, 26}, {20, 14}, {40, 10}};
  std::uint32_t at = 0, drawing = 0;
  for (std::uint32_t step = 0; at + 2 + (hash3(step, 0, 7) & 1) <= k; ++step) {
    at += 2 + (hash3(step, 0, 7) & 1);
    drawing = hash3(step, 1, 7) % 5;
  }
  return {(k / 24) % 3, k % 60 >= 40 && k % 60 < 43, kMouths[drawing][0], kMouths[drawing][1]};
}

// The cut's drawing in `pose` at canvas point (u, v).
Rgb scene(float u, float v, const Pose& pose, float px) {
  // Painted background: a sky over a hill, with soft brush texture.
  const float paint = value_noise(u, v, 48, 1) * 0.10f + value_noise(u, v, 9, 2) * 0.05f;
  Rgb c = v < 430 + 40 * std::sin(u * 0.004f) ? mix(Rgb{0.55f, 0.70f, 0.90f}, Rgb{0.85f, 0.88f, 0.95f}, v / 450)
                                               : Rgb{0.45f, 0.62f, 0.35f};
  c = {c.r + paint, c.g + paint, c.b + paint * 0.5f};
  // The character: a body and a head with a dark line around them.
  const Rgb line{0.12f, 0.10f, 0.10f}, skin{0.96f, 0.80f, 0.66f}, shirt{0.80f, 0.25f, 0.22f};
  const float body_out = ellipse_cover(u, v, 640, 640, 170, 190, px), body_in = ellipse_cover(u, v, 640, 640, 165, 185, px);
  c = mix(mix(c, line, body_out), shirt, body_in);
  const float hx = 430 + 60.0f * pose.hand, hy = 520 - 50.0f * (pose.hand == 1);
  c = mix(mix(c, line, ellipse_cover(u, v, hx, hy, 40, 40, px)), skin, ellipse_cover(u, v, hx, hy, 36, 36, px));
  c = mix(mix(c, line, ellipse_cover(u, v, 640, 320, 125, 140, px)), skin, ellipse_cover(u, v, 640, 320, 120, 135, px));
  const bool blink = pose.blink;
  for (const float ex : {595.0f, 685.0f}) {
    const float white = ellipse_cover(u, v, ex, 290, 20, blink ? 3 : 24, px);
    c = mix(c, blink ? line : Rgb{1, 1, 1}, white);
    if (!blink) c = mix(c, line, ellipse_cover(u, v, ex + 4, 294, 9, 11, px));
  }
  const float mw = pose.mouth_w, mh = pose.mouth_h;
  c = mix(c, line, ellipse_cover(u, v, 640, 385, mw + 3, mh + 3, px));
  c = mix(c, Rgb{0.55f, 0.15f, 0.18f}, ellipse_cover(u, v, 640, 385, mw, mh, px));
  return c;
}

std::vector<std::uint8_t> shot_frame(Shot shot, std::uint32_t k) {
  std::vector<std::uint8_t> f(kRgbaBytes);
  // The camera zooms from 1 to 1.33 over the shot, drifting towards the character's hand.
  const float t = static_cast<float>(k) / kFrames;
  const float zoom = shot == Shot::Camera ? 1.0f + t / 3 : 1.0f;
  const float cx = shot == Shot::Camera ? 640 - 120 * t : 640, cy = shot == Shot::Camera ? 360 + 80 * t : 360;
  const Pose pose = pose_of(k);
  auto rows = [&](std::uint32_t y0, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        const float u = (x + 0.5f - kW / 2.0f) / zoom + cx, v = (y + 0.5f - kH / 2.0f) / zoom + cy;
        Rgb c = scene(u, v, pose, 1.0f / zoom);
        if (shot == Shot::Noise) {
          const float grain = ((hash3(x, y, k + 99) & 0xFF) / 255.0f - 0.5f) * 0.06f;
          c = {c.r + grain, c.g + grain, c.b + grain};
        }
        std::uint8_t* p = f.data() + (std::size_t{y} * kW + x) * 4;
        p[0] = static_cast<std::uint8_t>(std::lround(std::clamp(c.r, 0.0f, 1.0f) * 255));
        p[1] = static_cast<std::uint8_t>(std::lround(std::clamp(c.g, 0.0f, 1.0f) * 255));
        p[2] = static_cast<std::uint8_t>(std::lround(std::clamp(c.b, 0.0f, 1.0f) * 255));
        p[3] = 255;
      }
  };
  std::vector<std::thread> threads;
  const std::uint32_t n = bench::cores_given();
  for (std::uint32_t i = 0; i < n; ++i) threads.emplace_back(rows, kH * i / n, kH * (i + 1) / n);
  for (auto& th : threads) th.join();
  return f;
}

// Where a run keeps its frames and files (about 1.3 GB for a shot); removed at the end.
struct ShotFolder {
  fs::path dir = fs::temp_directory_path() / fmt::format("quoril-shots-bench-{}", ::getpid());
  ShotFolder() { fs::create_directories(dir); }
  ~ShotFolder() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

const fs::path& shot_folder() {
  static const ShotFolder folder;
  return folder.dir;
}

// The shot's frames as raw RGBA (what the export is fed) and as the program's own I420 planes
// (what both encoders are measured against, and what x264 is fed).
bool write_shot(Shot shot, const fs::path& rgba, const fs::path& yuv) {
  std::FILE* a = std::fopen(rgba.c_str(), "wb");
  std::FILE* b = std::fopen(yuv.c_str(), "wb");
  bool ok = a && b;
  std::vector<std::uint8_t> planes(kYuvBytes);
  for (std::uint32_t k = 0; ok && k < kFrames; ++k) {
    const auto f = shot_frame(shot, k);
    rgba_to_i420(f, kW, kH, planes.data(), planes.data() + kW * kH, planes.data() + kW * kH * 5 / 4,
                 h264_matrix_for(kW, kH));
    ok = std::fwrite(f.data(), 1, f.size(), a) == f.size() && std::fwrite(planes.data(), 1, kYuvBytes, b) == kYuvBytes;
  }
  if (a) std::fclose(a);
  if (b) std::fclose(b);
  return ok;
}

struct Closeness {
  std::uint32_t frames = 0;
  double psnr = 0;
};

// The video decoded by ffmpeg, frame for frame as stored, against the reference planes: the
// luma's PSNR over every frame, and how many frames there were.
Closeness y_psnr(const fs::path& video, const fs::path& reference) {
  Closeness out;
  const std::string command = fmt::format(
      "ffmpeg -v error -i '{}' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -", video.string());
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::FILE* ref = std::fopen(reference.c_str(), "rb");
  if (!pipe || !ref) {
    if (pipe) ::pclose(pipe);
    if (ref) std::fclose(ref);
    return out;
  }
  std::vector<std::uint8_t> decoded(kYuvBytes), source(kYuvBytes);
  double squared = 0;
  while (std::fread(decoded.data(), 1, kYuvBytes, pipe) == kYuvBytes &&
         std::fread(source.data(), 1, kYuvBytes, ref) == kYuvBytes) {
    for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i) {
      const double d = double(decoded[i]) - double(source[i]);
      squared += d * d;
    }
    ++out.frames;
  }
  ::pclose(pipe);
  std::fclose(ref);
  if (out.frames == 0) return out;
  const double mse = squared / (double(out.frames) * kW * kH);
  out.psnr = mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
  return out;
}

// Our export of the frames in `rgba`, fed one at a time as the window's pump does; its wall time.
double export_ours(const fs::path& rgba, const fs::path& out, benchmark::State& state) {
  fs::remove(out);
  AnimationExportSpec spec;
  spec.format = AnimationExportFormat::Mp4;
  spec.destination = *inspect_animation_destination(out, AnimationExportFormat::Mp4);
  spec.frame_count = kFrames;
  spec.fps = kFps;
  spec.width = kW;
  spec.height = kH;
  std::FILE* in = std::fopen(rgba.c_str(), "rb");
  if (!in) {
    state.SkipWithError("could not read the frames");
    return -1;
  }
  const auto start = std::chrono::steady_clock::now();
  auto [sender, receiver] = make_frame_channel();
  ExportWorkerHandle worker = spawn_export_worker(std::move(spec), std::move(receiver));
  for (std::uint32_t k = 0; k < kFrames; ++k) {
    std::vector<std::uint8_t> frame(kRgbaBytes);  // the channel takes it
    if (std::fread(frame.data(), 1, kRgbaBytes, in) != kRgbaBytes) break;
    while (sender.try_send(frame) == FrameSendOutcome::Full) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::fclose(in);
  { FrameSender closed = std::move(sender); }
  const ExportWorkerResult result = worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!std::holds_alternative<AnimationWritten>(result)) {
    const auto* failed = std::get_if<ExportFailed>(&result);
    state.SkipWithError(failed ? ("the export failed: " + failed->message).c_str() : "the export ended early");
    return -1;
  }
  return seconds;
}

void Mp4Shot(benchmark::State& state, Shot shot) {
  if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) return state.SkipWithError("ffmpeg is not installed");
  const fs::path& dir = shot_folder();
  const fs::path rgba = dir / "shot.rgba", yuv = dir / "shot.yuv", ours = dir / "ours.mp4",
                 peer = dir / "x264.mp4";
  if (!write_shot(shot, rgba, yuv)) return state.SkipWithError("could not write the frames");
  double seconds = 0;
  for (auto _ : state) seconds = export_ours(rgba, ours, state);
  if (seconds < 0) return;
  const Closeness mine = y_psnr(ours, yuv);
  if (mine.frames != kFrames) return state.SkipWithError(fmt::format("our file decoded to {} frames", mine.frames).c_str());
  const std::string input =
      fmt::format("-f rawvideo -pix_fmt yuv420p -s {}x{} -framerate {} -i '{}'", kW, kH, kFps, yuv.string());
  bool frames_ok = true;
  const auto x264 = bench::bisect_x264_crf(
      mine.psnr,
      [&](double crf) {
        const auto start = std::chrono::steady_clock::now();
        const std::string command = fmt::format(
            "ffmpeg -loglevel error -y {} -c:v libx264 -preset medium -crf {:.2f} -color_range tv -colorspace bt709 "
            "-color_primaries bt709 -color_trc bt709 '{}'",
            input, crf, peer.string());
        if (std::system(command.c_str()) != 0) return -1.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      },
      [&] {
        const Closeness theirs = y_psnr(peer, yuv);
        frames_ok = frames_ok && theirs.frames == kFrames;
        return theirs.psnr;
      },
      [&] { return bench::file_bytes(peer); });
  // The times: ours and ffmpeg's from the frames as ours gets them (RGBA, converted on the
  // way, at that CRF) in turn, three times each, the medians (the machine is shared).
  std::vector<double> ours_runs{seconds}, ffmpeg_runs;
  bool from_rgba = true;
  for (int round = 0; round < 3 && from_rgba; ++round) {
    const auto start = std::chrono::steady_clock::now();
    from_rgba = std::system(fmt::format("ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgba -s {}x{} -framerate {} "
                                        "-i '{}' -vf scale=out_color_matrix=bt709:out_range=tv -c:v libx264 "
                                        "-preset medium -crf {:.2f} -pix_fmt yuv420p '{}'",
                                        kW, kH, kFps, rgba.string(), x264.crf, peer.string())
                                .c_str()) == 0;
    ffmpeg_runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (round < 2) ours_runs.push_back(export_ours(rgba, ours, state));
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  seconds = median(ours_runs);
  const double rgba_seconds = median(ffmpeg_runs);
  fs::remove(yuv);
  fs::remove(rgba);
  if (!x264.ok || !frames_ok || !from_rgba) return state.SkipWithError("ffmpeg's x264 failed");
  state.counters["psnr"] = mine.psnr;
  state.counters["mb"] = bench::file_bytes(ours) / 1e6;
  state.counters["s"] = seconds;
  state.counters["x264_mb"] = x264.bytes / 1e6;
  state.counters["crf"] = x264.crf;
  state.counters["x264_psnr"] = x264.psnr;
  state.counters["ffmpeg_s"] = x264.seconds;
  state.counters["x_size"] = bench::file_bytes(ours) / x264.bytes;
  state.counters["ffmpeg_rgba_s"] = rgba_seconds;
  state.counters["x_time"] = seconds / rgba_seconds;
}
BENCHMARK_CAPTURE(Mp4Shot, held, Shot::Held)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Mp4Shot, camera, Shot::Camera)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Mp4Shot, noise, Shot::Noise)->Unit(benchmark::kSecond)->Iterations(1);

// The conversion of one 720p frame to the encoder's planes, against copying the frame.
void I420Conversion720p(benchmark::State& state) {
  const auto frame = shot_frame(Shot::Noise, 0);
  std::vector<std::uint8_t> planes(kYuvBytes);
  for (auto _ : state) {
    rgba_to_i420(frame, kW, kH, planes.data(), planes.data() + kW * kH, planes.data() + kW * kH * 5 / 4,
                 YuvMatrix::Bt709);
    benchmark::DoNotOptimize(planes.data());
  }
}
BENCHMARK(I420Conversion720p)->Unit(benchmark::kMillisecond);

void FrameCopy720p(benchmark::State& state) {
  const auto frame = shot_frame(Shot::Noise, 0);
  std::vector<std::uint8_t> copy(kRgbaBytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), kRgbaBytes);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(FrameCopy720p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quoril::animation_export_shots_bench
