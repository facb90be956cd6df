// What the benches draw with and run on: tiles of paint like an artist's (grain over soft
// noise, crossed by brush strokes with soft edges), and the number of cores this process may
// run on (its affinity: a bench started under taskset or in a container gets fewer than the
// machine has, and std::thread::hardware_concurrency counts the machine's).
#pragma once

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace quoril::bench {

// The program a bench runs as a whole process: QUORIL when set (a relative path taken from the
// folder the bench started in), else the one built beside the benches (build/quoril, the benches
// in build/bench/), so a bench started from any folder finds it. Empty when there is none.
inline std::filesystem::path built_quoril() {
  if (const char* named = std::getenv("QUORIL")) return std::filesystem::absolute(named);
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  for (const auto& candidate : {self / "quoril", self.parent_path() / "quoril"})
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  return {};
}

// ImageMagick's convert with room for a print-size canvas: the system policy caps what it may
// hold (256 MiB of memory, 1 GiB of disk) below a 4096 x 4096 painting's layers, so a policy of
// the bench's own, written into `folder`, lets it keep them in memory as ours does.
inline std::string magick_convert_with_room(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "policy.xml") << "<policymap>\n"
                                          "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
                                          "  <policy domain=\"resource\" name=\"map\" value=\"16GiB\"/>\n"
                                          "  <policy domain=\"resource\" name=\"area\" value=\"4GP\"/>\n"
                                          "  <policy domain=\"resource\" name=\"disk\" value=\"32GiB\"/>\n"
                                          "</policymap>\n";
  return "MAGICK_CONFIGURE_PATH='" + folder.string() + "' convert";
}

inline std::uint32_t cores_given() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return std::max(1, CPU_COUNT(&set));
}

// A 256 x 256 tile (premultiplied RGBA8, the tiles' form) of paint in `rgb` at coverage up to
// `alpha`: per-pixel grain over a low-frequency noise, and three strokes whose place, width and
// angle come from `seed`. Distinct seeds give distinct tiles; nothing is one solid colour.
inline std::vector<std::uint8_t> artist_tile_pixels(std::uint32_t seed, std::array<double, 3> rgb, double alpha) {
  constexpr int kSide = 256;
  std::vector<std::uint8_t> px(std::size_t{kSide} * kSide * 4);
  std::uint32_t h = seed * 2654435761u + 1;
  const auto next = [&] {
    h ^= h << 13, h ^= h >> 17, h ^= h << 5;
    return h;
  };
  struct Stroke {
    double x0, y0, dx, dy, width;
  };
  std::array<Stroke, 3> strokes{};
  for (Stroke& s : strokes) {
    const double angle = (next() % 6283) / 1000.0;
    s = {double(next() % kSide), double(next() % kSide), std::cos(angle), std::sin(angle), 6.0 + next() % 20};
  }
  const double fx = 0.02 + (next() % 100) / 4000.0, fy = 0.02 + (next() % 100) / 4000.0, phase = next() % 628 / 100.0;
  std::array<double, kSide> across{}, down{};
  for (int i = 0; i < kSide; ++i) across[i] = 0.25 * std::sin(i * fx + phase), down[i] = 0.25 * std::cos(i * fy - phase);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double soft = 0.5 + across[x] + down[y];
      const double grain = double(next() % 1000) / 1000.0 - 0.5;
      double cover = std::clamp(0.35 * soft + 0.08 * grain, 0.0, 1.0);
      for (const Stroke& s : strokes) {
        const double d = std::abs((x - s.x0) * s.dy - (y - s.y0) * s.dx);
        cover = std::max(cover, std::clamp((s.width - d) / 3.0, 0.0, 1.0) * (0.85 + 0.15 * grain));
      }
      const double a = std::clamp(cover * alpha, 0.0, 1.0);
      std::uint8_t* p = &px[(std::size_t(y) * kSide + x) * 4];
      for (int c = 0; c < 3; ++c) {
        const double v = std::clamp(rgb[c] * (0.8 + 0.4 * soft) + 0.1 * grain, 0.0, 1.0);
        p[c] = std::uint8_t(std::lround(v * a * 255.0));
      }
      p[3] = std::uint8_t(std::lround(a * 255.0));
    }
  return px;
}

}  // namespace quoril::bench
