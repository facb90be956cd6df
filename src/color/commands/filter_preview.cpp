#include "color/commands/filter_preview.h"

#include <thread>
#include <utility>

namespace quoril {

void restore_locked_alpha(std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& saved) {
  const std::size_t n = std::min(pixels.size(), saved.size()) / 4;
  for (std::size_t i = 0; i < n; ++i) pixels[i * 4 + 3] = saved[i * 4 + 3];
}

namespace {

std::vector<std::uint8_t> filtered(const FilterPreviewSource& src, const FilterSettings& settings,
                                   FilterMode mode) {
  std::vector<std::uint8_t> px = src.pixels;
  run_filter(FilterCanvas{px, src.width, src.height, src.resolution_dpi},
             FilterSelection{src.mask, src.first_row, src.last_row}, settings, mode);
  if (src.lock_transparency) restore_locked_alpha(px, src.pixels);
  return px;
}

}  // namespace

FilterPreviewSession::FilterPreviewSession(FilterPreviewSource source)
    : source_(std::make_shared<const FilterPreviewSource>(std::move(source))) {
  auto [req_tx, req_rx] = make_channel<Request>();
  auto [res_tx, res_rx] = make_channel<FilterPreviewResult>();
  requests_.emplace(std::move(req_tx));
  results_.emplace(std::move(res_rx));
  std::thread([src = source_, rx = std::move(req_rx), tx = std::move(res_tx)]() mutable {
    while (auto next = rx.recv()) {
      Request req = std::move(*next);
      while (auto newer = rx.try_recv()) req = std::move(*newer);  // the newest wins
      if (!tx.send(FilterPreviewResult{req.generation, filtered(*src, req.settings, FilterMode::Preview)}))
        return;
    }
  }).detach();
}

FilterPreviewSession::~FilterPreviewSession() {
  results_.reset();   // a preview finishing later has nowhere to go and ends the worker
  requests_.reset();  // an idle worker sees the channel close and ends
}

std::uint64_t FilterPreviewSession::request(const FilterSettings& settings) {
  const std::uint64_t generation = next_generation_++;
  (void)requests_->send(Request{generation, settings});
  return generation;
}

std::optional<FilterPreviewResult> FilterPreviewSession::poll() {
  std::optional<FilterPreviewResult> newest;
  while (auto r = results_->try_recv()) newest = std::move(*r);
  return newest;
}

std::optional<FilterPreviewResult> FilterPreviewSession::wait_for(std::uint64_t generation) {
  while (auto r = results_->recv()) {
    if (r->generation >= generation) return std::move(*r);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> FilterPreviewSession::apply(const FilterSettings& settings) const {
  return filtered(*source_, settings, FilterMode::Final);
}

}  // namespace quoril
