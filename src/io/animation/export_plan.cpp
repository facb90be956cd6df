// The export's arithmetic (sizes, frame counts, delays, the colour sample) and the bounded
// frame channel between the main thread and the worker.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "io/animation/animation_export.h"
#include "common/numeric.h"

namespace quoril {

AnimationFormatInfo animation_format_info(AnimationExportFormat format) {
  switch (format) {
    case AnimationExportFormat::Gif: return {"animation.gif", "gif"};
    case AnimationExportFormat::Mp4: return {"animation.mp4", "mp4"};
    case AnimationExportFormat::Apng: return {"animation.png", "png"};
    case AnimationExportFormat::PngSequence: break;
  }
  return {"frame.png", "png"};
}

namespace {

AnimationFrameSize fit_long_side(std::uint32_t w, std::uint32_t h, std::uint32_t limit) {
  const std::uint32_t longest = std::max(w, h);
  if (longest <= limit) return {w, h};
  const double f = static_cast<double>(limit) / longest;
  return {std::max<std::uint32_t>(1, saturating_round<std::uint32_t>(w * f)),
          std::max<std::uint32_t>(1, saturating_round<std::uint32_t>(h * f))};
}

// H.264's rule works in single precision and keeps reduced sides even.
std::uint32_t even_side(float side) {
  const std::uint32_t s = std::max<std::uint32_t>(2, saturating_round<std::uint32_t>(side));
  return s & ~1u;
}

}  // namespace

AnimationFrameSize clamp_animation_export_size(std::uint32_t w, std::uint32_t h, AnimationExportFormat format) {
  switch (format) {
    case AnimationExportFormat::Gif: return fit_long_side(w, h, 1280);
    case AnimationExportFormat::Apng:
    case AnimationExportFormat::PngSequence: return fit_long_side(w, h, 16384);
    case AnimationExportFormat::Mp4: break;
  }
  if (std::max(w, h) > 3840) {
    const float f = 3840.0f / static_cast<float>(std::max(w, h));
    w = even_side(static_cast<float>(w) * f);
    h = even_side(static_cast<float>(h) * f);
  }
  if (std::min(w, h) > 2160) {
    const float f = 2160.0f / static_cast<float>(std::min(w, h));
    w = even_side(static_cast<float>(w) * f);
    h = even_side(static_cast<float>(h) * f);
  }
  return {w, h};
}

AnimationFrameSize requested_export_size(std::uint32_t w, std::uint32_t h, std::uint32_t scale_pct) {
  const double scale = std::clamp<std::uint32_t>(scale_pct, 10, 400);
  return {std::max<std::uint32_t>(1, saturating_round<std::uint32_t>(w * scale / 100.0)),
          std::max<std::uint32_t>(1, saturating_round<std::uint32_t>(h * scale / 100.0))};
}

std::uint32_t expected_export_frames(std::uint32_t frame_count, std::uint32_t step) {
  step = std::max<std::uint32_t>(step, 1);
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(frame_count) + step - 1) / step);
}

std::uint32_t frames_covered(std::uint32_t k, std::uint32_t frame_count, std::uint32_t step) {
  step = std::max<std::uint32_t>(step, 1);
  const std::uint64_t first = static_cast<std::uint64_t>(k) * step;
  if (first >= frame_count) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(step, frame_count - first));
}

std::expected<std::uint16_t, std::string> gif_frame_delay(std::uint64_t k, std::uint32_t frame_count,
                                                          std::uint32_t fps, std::uint32_t step) {
  const auto invalid = std::unexpected(std::string("invalid GIF frame delay"));
  step = std::max<std::uint32_t>(step, 1);
  if (fps == 0 || k >= (std::uint64_t{1} << 32)) return invalid;
  const std::uint64_t first = k * step;
  if (first > std::numeric_limits<std::uint32_t>::max() || first >= frame_count) return invalid;
  const std::int64_t f = static_cast<std::int64_t>(first);
  const std::int64_t n = std::min<std::int64_t>(step, static_cast<std::int64_t>(frame_count) - f);
  const std::int64_t half = fps / 2;
  const std::int64_t delay = ((f + n) * 100 + half) / fps - (f * 100 + half) / fps;
  if (delay <= 0 || delay > 65535) return invalid;
  return static_cast<std::uint16_t>(delay);
}

void collect_palette_sample(std::span<const std::uint8_t> frame, std::uint64_t stride,
                            std::vector<std::uint8_t>& sample) {
  stride = std::max<std::uint64_t>(stride, 1);
  const std::uint64_t pixels = frame.size() / 4;
  for (std::uint64_t i = 0; i < pixels; i += stride) {
    const std::uint8_t* p = frame.data() + i * 4;
    if (p[3] < 128) continue;
    sample.insert(sample.end(), {p[0], p[1], p[2], 255});
  }
}

void GifColourCount::add(std::span<const std::uint8_t> rgba) {
  std::uint32_t last = 0xFFFFFFFFu;  // no colour: the previous pixel's, already counted
  for (std::size_t i = 0; i + 3 < rgba.size() && !overflowed; i += 4) {
    const std::uint8_t* p = rgba.data() + i;
    if (p[3] < 128) {
      if (!transparent) overflowed = colours.size() >= 256;
      transparent = true;
      continue;
    }
    const std::uint32_t c = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    if (c == last) continue;
    last = c;
    const auto at = std::lower_bound(colours.begin(), colours.end(), c);
    if (at != colours.end() && *at == c) continue;
    if (colours.size() + (transparent ? 1 : 0) >= 256) {
      overflowed = true;
      break;
    }
    colours.insert(at, c);
  }
}

// ============================================================================ frame channel

FrameSender& FrameSender::operator=(FrameSender&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

FrameSender::~FrameSender() { close(); }

void FrameSender::close() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }
  state_->ready.notify_all();
  state_.reset();
}

FrameSendOutcome FrameSender::try_send(std::vector<std::uint8_t>& frame) {
  if (!state_) return FrameSendOutcome::Disconnected;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return FrameSendOutcome::Disconnected;
    if (state_->queue.size() >= state_->capacity) return FrameSendOutcome::Full;
    state_->queue.push_back(std::move(frame));
  }
  frame = {};
  state_->ready.notify_one();
  return FrameSendOutcome::Accepted;
}

FrameReceiver::~FrameReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  state_->queue.clear();
}

std::optional<std::vector<std::uint8_t>> FrameReceiver::recv() {
  std::unique_lock lock(state_->mutex);
  state_->ready.wait(lock, [&] { return !state_->queue.empty() || !state_->sender_alive; });
  if (state_->queue.empty()) return std::nullopt;
  std::vector<std::uint8_t> frame = std::move(state_->queue.front());
  state_->queue.pop_front();
  return frame;
}

std::pair<FrameSender, FrameReceiver> make_frame_channel(std::size_t capacity) {
  auto state = std::make_shared<FrameChannelState>();
  state->capacity = std::max<std::size_t>(capacity, 1);
  return {FrameSender(state), FrameReceiver(state)};
}

}  // namespace quoril
