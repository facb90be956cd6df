// The live preview of one filter on one layer, without blocking the window. The committed
// pixels are kept aside untouched; a worker thread filters a copy of them whenever the
// settings change (a newer request replaces any older one still queued) and hands each
// finished preview back over a channel, which the main thread polls once a frame. Cancel
// gives back the committed pixels byte for byte; Apply filters them once more at full
// resolution. Destroying the session never waits: a preview still being computed finishes
// on its own thread (which holds its own reference to the pixels) and is dropped.
#pragma once

#include "color/commands/filter_dispatch.h"
#include "common/channel.h"

#include <cstdint>
#include <optional>
#include <memory>
#include <vector>

namespace quoril {

struct FilterPreviewSource {
  std::vector<std::uint8_t> pixels;  // width x height x 4, straight alpha
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> mask;    // empty: no selection
  std::optional<std::uint32_t> first_row, last_row;
  float resolution_dpi = 96.0f;
  bool lock_transparency = false;
};

struct FilterPreviewResult {
  std::uint64_t generation = 0;
  std::vector<std::uint8_t> pixels;
};

class FilterPreviewSession {
 public:
  explicit FilterPreviewSession(FilterPreviewSource source);
  ~FilterPreviewSession();
  FilterPreviewSession(const FilterPreviewSession&) = delete;
  FilterPreviewSession& operator=(const FilterPreviewSession&) = delete;

  // Queues a preview of these settings; returns its generation at once.
  std::uint64_t request(const FilterSettings& settings);
  // The newest finished preview since the last poll, if any (older ones are dropped).
  std::optional<FilterPreviewResult> poll();
  // Waits for the preview of `generation` (tests and the final frame of a dialog).
  std::optional<FilterPreviewResult> wait_for(std::uint64_t generation);
  // The pixels as they were when the session opened: what Cancel puts back.
  const std::vector<std::uint8_t>& committed() const { return source_->pixels; }
  // The committed pixels filtered once in final mode, alpha restored under lock
  // transparency; the caller installs them as one undo entry.
  std::vector<std::uint8_t> apply(const FilterSettings& settings) const;

 private:
  struct Request {
    std::uint64_t generation = 0;
    FilterSettings settings;
  };
  std::shared_ptr<const FilterPreviewSource> source_;
  std::uint64_t next_generation_ = 1;
  std::optional<Sender<Request>> requests_;
  std::optional<Receiver<FilterPreviewResult>> results_;
};

// Puts back the saved alpha of every pixel (lock transparency).
void restore_locked_alpha(std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& saved);

}  // namespace quoril
