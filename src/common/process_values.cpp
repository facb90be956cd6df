#include "common/process_values.h"

#include "common/assert.h"

#include <fmt/format.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

namespace quoril {
namespace {

float srgb_to_linear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float l) {
  return l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 0.41666666f) - 0.055f;
}

std::uint8_t to_byte(float v) {
  const float clamped = std::fmin(std::fmax(v, 0.0f), 255.0f);  // also maps NaN to 0
  return static_cast<std::uint8_t>(clamped);
}

}  // namespace

const std::array<float, 256>& srgb_to_linear_table() {
  static const auto table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = srgb_to_linear(static_cast<float>(i) / 255.0f);
    return t;
  }();
  return table;
}

const std::array<std::uint8_t, 65536>& linear_light_scale_table() {
  static const auto table = [] {
    std::array<std::uint8_t, 65536> t{};
    const auto& linear = srgb_to_linear_table();
    for (int v = 0; v < 256; ++v)
      for (int f = 0; f < 256; ++f)
        t[v * 256 + f] =
            to_byte(linear_to_srgb(linear[v] * static_cast<float>(f) / 255.0f) * 255.0f + 0.5f);
    return t;
  }();
  return table;
}

const std::array<std::uint8_t, 65536>& product8_table() {
  static const auto table = [] {
    std::array<std::uint8_t, 65536> t{};
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b)
        t[a * 256 + b] =
            to_byte(static_cast<float>(a) / 255.0f * static_cast<float>(b) + 0.5f);
    t[65535] = 255;
    return t;
  }();
  return table;
}

std::uint32_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return static_cast<std::uint32_t>(std::max(1, CPU_COUNT(&set)));
}

std::chrono::steady_clock::time_point input_reference_instant() {
  static const auto instant = std::chrono::steady_clock::now();
  return instant;
}

std::string format_session_id(std::uint64_t pid, std::uint64_t unix_nanos, std::uint64_t counter) {
  return fmt::format("{}-{:x}-{:x}", pid, unix_nanos, counter);
}

const std::string& session_id() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::string id = [] {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    return format_session_id(static_cast<std::uint64_t>(::getpid()),
                             nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos),
                             counter.fetch_add(1));
  }();
  return id;
}

}  // namespace quoril
