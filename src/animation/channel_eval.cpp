#include "animation/channel_eval.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quoril {

namespace {

struct ChannelRange {
  float lo, hi, fallback;
  bool clamped = true;
};

// Per channel type 0..24: range and default.
constexpr std::array<ChannelRange, kMaxChannelType + 1> kRanges{{
    {-4, 4, 0},        {-4, 4, 0},       {0.05f, 64, 1},  {0.05f, 64, 1},  {0, 0, 0, false},
    {0, 1, 1},         {-4, 4, 0.5f},    {-4, 4, 0.5f},   {0.05f, 64, 1},  {0, 0, 0, false},
    {-1, 1, 0},        {-1, 1, 0},       {-20, 20, 0},    {-0.5f, 0.5f, 0}, {0.01f, 9.99f, 1},
    {-180, 180, 0},    {-1, 1, 0},       {-1, 1, 0},      {0, 1, 0},       {0, 1, 1},
    {0.1f, 9.99f, 1},  {0, 1, 0},        {0, 1, 1},       {0, 1, 0.5f},    {2, 255, 6},
}};

}  // namespace

std::optional<float> evaluate_channel(const KeyChannel& keys, std::uint32_t frame) {
  if (keys.empty()) return std::nullopt;
  const auto after = keys.upper_bound(frame);
  if (after == keys.begin()) return after->second.value;  // before the first key
  const auto at = std::prev(after);
  if (after == keys.end()) return at->second.value;
  const float t = (static_cast<float>(frame) - static_cast<float>(at->first)) /
                  (static_cast<float>(after->first) - static_cast<float>(at->first));
  const float va = at->second.value, vb = after->second.value;
  float s = t;
  switch (static_cast<KeyInterpolation>(at->second.interpolation)) {
    case KeyInterpolation::Exponential:
      if (va > 0 && vb > 0) return va * std::exp(std::log(vb / va) * t);
      break;
    case KeyInterpolation::Hold: s = 0; break;
    case KeyInterpolation::Smooth: s = t * t * (3 - 2 * t); break;
    case KeyInterpolation::EaseIn: s = t * t; break;
    case KeyInterpolation::EaseOut: s = 1 - (1 - t) * (1 - t); break;
    default: break;
  }
  return va + (vb - va) * s;
}

float clamp_channel_value(std::uint8_t type, float value) {
  if (type > kMaxChannelType) return value;
  const ChannelRange& r = kRanges[type];
  if (!std::isfinite(value)) return r.fallback;
  return r.clamped ? std::clamp(value, r.lo, r.hi) : value;
}

}  // namespace quoril
