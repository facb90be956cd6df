// Test support for animation exports: made-up frames, a whole export run through the real
// worker thread, and FFmpeg's own tools (ffprobe, ffmpeg) as the independent reader.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "io/animation/animation_export.h"

namespace quoril::test {

// A soft gradient with a grey square that moves with `index`; alpha 0 in the top-left
// quarter when `with_hole`.
inline std::vector<std::uint8_t> test_frame(std::uint32_t w, std::uint32_t h, std::uint32_t index, bool with_hole) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = out.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(40 + 160 * x / std::max<std::uint32_t>(w - 1, 1));
      p[1] = static_cast<std::uint8_t>(60 + 120 * y / std::max<std::uint32_t>(h - 1, 1));
      p[2] = static_cast<std::uint8_t>(128 + 60 * std::sin((x + y + index * 3) * 0.05));
      p[3] = 255;
      const std::uint32_t sx = (index * 5) % std::max<std::uint32_t>(w / 2, 1);
      if (x >= sx && x < sx + w / 4 && y >= h / 2 && y < h / 2 + h / 4) p[0] = p[1] = p[2] = 200;
      if (with_hole && x < w / 4 && y < h / 4) p[3] = 0;
    }
  }
  return out;
}

inline AnimationExportSpec spec_for(AnimationExportFormat format, const std::filesystem::path& path, std::uint32_t w,
                                    std::uint32_t h, std::uint32_t frame_count, std::uint32_t fps,
                                    std::uint32_t step = 1) {
  AnimationExportSpec spec;
  spec.format = format;
  auto destination = inspect_animation_destination(path, format);
  if (destination) spec.destination = std::move(*destination);
  spec.destination.path = path;
  spec.frame_count = frame_count;
  spec.fps = fps;
  spec.step = step;
  spec.width = w;
  spec.height = h;
  return spec;
}

// Sends `frames` through the channel as the main thread does (never waiting on a full
// channel, retrying a pending frame), then closes it; `before_close` runs after the last
// frame was accepted.
template <typename BeforeClose>
ExportWorkerResult run_export(AnimationExportSpec spec, std::vector<std::vector<std::uint8_t>> frames,
                              BeforeClose&& before_close) {
  auto [sender, receiver] = make_frame_channel();
  ExportWorkerHandle worker = spawn_export_worker(std::move(spec), std::move(receiver));
  for (auto& frame : frames) {
    for (;;) {
      const FrameSendOutcome sent = sender.try_send(frame);
      if (sent == FrameSendOutcome::Accepted || sent == FrameSendOutcome::Disconnected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  before_close(worker);
  { FrameSender closed = std::move(sender); }
  return worker.join();
}

inline ExportWorkerResult run_export(AnimationExportSpec spec, std::vector<std::vector<std::uint8_t>> frames) {
  return run_export(std::move(spec), std::move(frames), [](ExportWorkerHandle&) {});
}

inline std::vector<std::vector<std::uint8_t>> test_frames(std::uint32_t w, std::uint32_t h, std::uint32_t n,
                                                          bool with_hole) {
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::uint32_t i = 0; i < n; ++i) frames.push_back(test_frame(w, h, i, with_hole));
  return frames;
}

inline bool have_program(const char* name) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", name).c_str()) == 0;
}

inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// ffprobe's key=value lines for the streams and the container: "video.codec_name",
// "video.nb_read_frames", "video.color_space", "audio.codec_name", "format.duration",
// "streams" (the count).
// An animated PNG needs its demuxer named: by extension ffprobe reads a still image.
inline std::string input_format(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(16384, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  return head.find("acTL") != std::string::npos ? "-f apng" : "";
}

inline std::map<std::string, std::string> probe(const std::filesystem::path& file) {
  const std::string text = command_output(fmt::format(
      "ffprobe -v error -count_frames -show_entries "
      "stream=codec_type,codec_name,profile,nb_read_frames,r_frame_rate,width,height,pix_fmt,start_time,color_space,"
      "color_primaries,color_transfer,color_range:format=duration -of flat {} '{}'",
      input_format(file), file.string()));
  std::map<std::string, std::string> out;
  std::map<std::string, std::string> type_of_stream;
  std::vector<std::pair<std::string, std::string>> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    lines.emplace_back(line.substr(0, eq), value);
  }
  int streams = 0;
  for (const auto& [key, value] : lines) {
    // streams.stream.N.codec_type
    if (key.starts_with("streams.stream.") && key.ends_with(".codec_type")) {
      type_of_stream[key.substr(0, key.size() - 11)] = value;
      ++streams;
    }
  }
  for (const auto& [key, value] : lines) {
    if (key.starts_with("format.")) {
      out[key] = value;
      continue;
    }
    const std::size_t dot = key.rfind('.');
    const auto type = type_of_stream.find(key.substr(0, dot));
    if (type != type_of_stream.end()) out[type->second + key.substr(dot)] = value;
  }
  out["streams"] = std::to_string(streams);
  return out;
}

// Every frame ffmpeg decodes from the file, as RGBA (or as the decoder's own I420 with
// `yuv`), without frame-rate conversion.
inline std::vector<std::vector<std::uint8_t>> decode_frames(const std::filesystem::path& file, std::uint32_t w,
                                                            std::uint32_t h, bool yuv = false) {
  const std::string raw = command_output(fmt::format("ffmpeg -v error {} -i '{}' -fps_mode passthrough -f rawvideo -pix_fmt {} -",
                                                     input_format(file), file.string(), yuv ? "yuv420p" : "rgba"));
  const std::size_t frame_bytes = yuv ? static_cast<std::size_t>(w) * h * 3 / 2 : static_cast<std::size_t>(w) * h * 4;
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::size_t at = 0; at + frame_bytes <= raw.size(); at += frame_bytes)
    frames.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at),
                        raw.begin() + static_cast<std::ptrdiff_t>(at + frame_bytes));
  return frames;
}

// Peak signal-to-noise ratio over every byte, in dB.
inline double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
    ++n;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quoril::test
