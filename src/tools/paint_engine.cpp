#include "tools/paint_engine.h"

#include <algorithm>
#include <cstring>

namespace quoril {
namespace {

void widen(std::optional<PixelRect>& into, const PixelRect& r) { into = into ? union_rect(*into, r) : r; }

// Zeroes a rectangle of the CPU copy, handing its whole pages back.
void release_stroke_copy(PaintEngine& e, const PixelRect& r) {
  release_layout_rect(e.stroke_pixels.data(), 4, e.stroke_layout, r);
}

// Zeroes a rectangle of the CPU copy and of the GPU texture, the latter in bands so a
// canvas-wide stroke does not need a canvas-sized zero patch.
void clear_stroke_copy(PaintEngine& e, const PixelRect& r) {
  const std::size_t w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
  release_stroke_copy(e, r);
  if (e.hooks.clear_rect) return e.hooks.clear_rect(r);
  if (!e.hooks.upload_patch) return;
  constexpr std::size_t kBand = 256;
  StrokeResult::Patch zero;
  zero.x = uint32_t(r.x0), zero.width = uint32_t(w);
  for (std::size_t y = 0; y < h; y += kBand) {
    zero.y = uint32_t(r.y0 + y), zero.height = uint32_t(std::min(kBand, h - y));
    zero.pixels.assign(w * zero.height * 4, 0);
    e.hooks.upload_patch(zero);
  }
}

template <typename Kind>
bool send_request(PaintEngine& e, Kind kind) {
  if (!e.worker) restart_stamp_worker(e, true);
  if (auto sent = e.worker->send(StrokeRequest{std::move(kind)}); !sent) {
    restart_stamp_worker(e, true);
    return false;
  }
  return true;
}

void finish(PaintEngine& e, const StrokeCommitKey& key, StrokeResult::Finished& finished) {
  e.stroke_in_progress = false;
  if (e.hooks.finish_stroke) e.hooks.finish_stroke(key, finished);
  // The finisher has taken the pixels into the document; the CPU copy's pages go back to the
  // system. The GPU copy keeps showing the stroke until the next Begin clears it, so
  // `stroke_rect` stays.
  if (e.stroke_rect) release_stroke_copy(e, *e.stroke_rect);
}

}  // namespace

void start_paint_engine(PaintEngine& e, uint32_t width, uint32_t height) {
  e.width = width;
  e.height = height;
  e.wait = {};
  e.stroke_in_progress = false;
  e.stroke_layout = PixelLayout::tiled(width, height);
  fresh_zero_pages(e.stroke_pixels, e.stroke_layout.pixels() * 4);
  e.stroke_rect.reset();
  e.redraw_region.reset();
  e.worker.reset();
  e.worker.emplace(e.spawn(width, height));
}

bool apply_stroke_patch(PaintEngine& e, const StrokeResult::Patch& p) {
  if (p.width == 0 || p.height == 0) return false;
  if (uint64_t{p.x} + p.width > e.width || uint64_t{p.y} + p.height > e.height) return false;
  if (p.pixels.size() < std::size_t{p.width} * p.height * 4) return false;
  const std::size_t row = std::size_t{p.width} * 4;
  // Only the runs that change are written: the copy sits on zero pages, and a patch of a
  // stroke's whole box (its end drawn again) is mostly zeros over zeros, which written would
  // make the box's every page resident.
  const PixelRect r{p.x, p.y, uint64_t{p.x} + p.width - 1, uint64_t{p.y} + p.height - 1};
  for_each_run(e.stroke_layout, r, [&](uint64_t x, uint64_t y, std::size_t at, std::size_t n) {
    uint8_t* to = e.stroke_pixels.data() + at * 4;
    const uint8_t* from = p.pixels.data() + (y - p.y) * row + (x - p.x) * 4;
    if (std::memcmp(to, from, n * 4) != 0) std::memcpy(to, from, n * 4);
  });
  if (e.hooks.upload_patch) e.hooks.upload_patch(p);
  widen(e.stroke_rect, r);
  widen(e.redraw_region, r);
  return true;
}

bool begin_paint_stroke(PaintEngine& e, StrokeRequest::Begin begin, const StrokeCommitKey& key) {
  // A stroke still being finished is settled first: its pixels belong to the document.
  wait_for_stamp_worker(e);
  if (e.stroke_rect) clear_stroke_copy(e, *e.stroke_rect);
  e.stroke_rect.reset();
  e.stroke_key = key;
  e.wait.latest_position.reset();  // the new stroke has no smoothed point yet
  e.last_point = {begin.tilt, begin.time, begin.x, begin.y, begin.pressure};
  if (!send_request(e, std::move(begin))) return false;
  e.stroke_in_progress = true;
  return true;
}

bool paint_stroke_sample(PaintEngine& e, const StrokeRequest::Point& point) {
  if (!e.stroke_in_progress) return false;
  e.last_point = point;
  return send_request(e, StrokeRequest::Sample{point});
}

bool set_paint_stroke_size(PaintEngine& e, float size) {
  if (!e.stroke_in_progress) return false;
  return send_request(e, StrokeRequest::SetSize{size});
}

bool end_paint_stroke(PaintEngine& e, const StrokeRequest::Point& point) {
  if (!e.stroke_in_progress) return false;
  e.last_point = point;
  if (!send_request(e, StrokeRequest::End{point})) return false;
  start_stroke_wait_deadline(e, e.stroke_key);
  return true;
}

void start_stroke_wait_deadline(PaintEngine& e, const StrokeCommitKey& key) {
  e.wait.latest_position.reset();
  e.wait.key = key;
  e.wait.deadline = std::chrono::steady_clock::now() + e.wait_limit;
}

void wait_for_stamp_worker(PaintEngine& e) {
  if (!e.wait.deadline) return;
  SteadyInstant deadline = *e.wait.deadline;
  const StrokeCommitKey key = e.wait.key;
  e.wait.deadline.reset();
  for (;;) {
    if (!e.worker) {
      restart_stamp_worker(e, true);
      return;
    }
    auto next = e.worker->results().recv_until(std::max(deadline, std::chrono::steady_clock::now()));
    if (!next) {
      restart_stamp_worker(e, true);
      return;
    }
    // The deadline catches a worker that stopped answering, not a long stroke: a large stroke
    // on a large canvas takes longer to finish, and each answer shows the worker is still at it.
    deadline = std::max(deadline, std::chrono::steady_clock::now() + e.wait_limit);
    if (auto* patch = std::get_if<StrokeResult::Patch>(&next->kind)) {
      apply_stroke_patch(e, *patch);
    } else if (auto* finished = std::get_if<StrokeResult::Finished>(&next->kind)) {
      finish(e, key, *finished);
      return;
    }
  }
}

void poll_stroke_end(PaintEngine& e) {
  if (!e.wait.deadline && e.stroke_in_progress) {
    StrokeCommitKey key = e.stroke_key;
    key.origin = 2;
    if (!send_request(e, StrokeRequest::End{e.last_point})) return;
    e.wait.latest_position.reset();
    e.wait.key = key;
    e.wait.deadline = std::chrono::steady_clock::now() + e.wait_limit;
  }
  wait_for_stamp_worker(e);
}

void drain_stroke_results(PaintEngine& e, SteadyInstant now) {
  if (!e.worker) return;
  bool answered = false;
  // A frame takes a slice of the patches waiting: the end of a stroke across the largest
  // canvas brings so many that taking them all held the frame past a tenth of a second. The
  // rest wait in order for the next frames.
  constexpr std::chrono::milliseconds kDrainSlice{25};
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    if (answered && std::chrono::steady_clock::now() - began > kDrainSlice) {
      if (e.hooks.request_redraw) e.hooks.request_redraw();
      break;
    }
    auto next = e.worker->results().try_recv();
    if (!next) {
      if (next.error() == ChannelError::Disconnected) {
        restart_stamp_worker(e, e.stroke_in_progress);
        return;
      }
      break;
    }
    answered = true;
    if (auto* patch = std::get_if<StrokeResult::Patch>(&next->kind)) {
      apply_stroke_patch(e, *patch);
    } else if (auto* progress = std::get_if<StrokeResult::Progress>(&next->kind)) {
      if (!e.wait.deadline) e.wait.latest_position = progress->position;
    } else if (auto* finished = std::get_if<StrokeResult::Finished>(&next->kind)) {
      if (!e.wait.deadline) continue;  // nobody waits for it
      const StrokeCommitKey key = e.wait.key;
      e.wait.deadline.reset();
      finish(e, key, *finished);
    }
  }
  // A worker still answering is still finishing the stroke (see wait_for_stamp_worker).
  if (answered && e.wait.deadline) e.wait.deadline = std::max(*e.wait.deadline, now + e.wait_limit);
  if (e.wait.deadline && now > *e.wait.deadline) restart_stamp_worker(e, true);
}

void restart_stamp_worker(PaintEngine& e, bool reset) {
  e.wait.deadline.reset();
  if (reset) {
    e.stroke_in_progress = false;
    e.wait.latest_position.reset();
    // The incomplete preview goes; the document never received it.
    if (e.stroke_rect) clear_stroke_copy(e, *e.stroke_rect);
    e.stroke_rect.reset();
  }
  e.worker.reset();
  e.worker.emplace(e.spawn(e.width, e.height));
  ++e.restarts;
  if (e.hooks.show_notice) e.hooks.show_notice(kBrushStoppedTitle, reset ? kBrushStoppedResetBody : kBrushStoppedBody);
  if (e.hooks.request_redraw) e.hooks.request_redraw();
}

}  // namespace quoril
