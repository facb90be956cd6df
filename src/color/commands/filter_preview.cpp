#include "color/commands/filter_preview.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <numeric>
#include <set>
#include <thread>
#include <utility>

#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "color/commands/filter_dispatch.h"
#include "common/pixel_resize.h"
#include "common/process_values.h"
#include "document/tile_grid.h"

namespace quoril {

void restore_locked_alpha(std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& saved) {
  const std::size_t n = std::min(pixels.size(), saved.size()) / 4;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* p = &pixels[i * 4];
    const std::uint8_t* s = &saved[i * 4];
    const unsigned a0 = s[3], a1 = p[3];
    if (a0 == 0) {
      p[0] = p[1] = p[2] = p[3] = 0;
      continue;
    }
    if (a1 <= 31)
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((s[c] * (32 - a1) + p[c] * a1 + 16) / 32);
    p[3] = static_cast<std::uint8_t>(a0);
  }
}

namespace {

// Packs the cells, counting each one done in `done` when given.
// A mask plane's cells keep no tile where every value reveals (255), and their padding
// outside the canvas reveals too.
CellBlobs pack_cells_counted(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                             std::span<const std::uint64_t> cells, std::atomic<std::size_t>* done,
                             bool mask_plane) {
  CellBlobs out(cells.size());
  if (rgba.size() != std::size_t{width} * height * 4) return out;
  const std::uint64_t across = grid_size_for_canvas(width, height).tiles_across;
  auto pack_range = [&](std::size_t begin, std::size_t end) {
    TilePixels scratch(kTileBytes);
    for (std::size_t k = begin; k < end; ++k) {
      const std::uint64_t cell = cells[k];
      const std::uint64_t x0 = cell % across * kTileSize, y0 = cell / across * kTileSize;
      std::fill(scratch.begin(), scratch.end(), mask_plane ? std::uint8_t{255} : std::uint8_t{0});
      bool any = false;
      if (x0 < width && y0 < height) {
        const std::size_t w = std::min<std::uint64_t>(kTileSize, width - x0);
        const std::size_t h = std::min<std::uint64_t>(kTileSize, height - y0);
        for (std::size_t y = 0; y < h; ++y) {
          const std::uint8_t* row = rgba.data() + ((y0 + y) * width + x0) * 4;
          std::memcpy(scratch.data() + y * kTileSize * 4, row, w * 4);
          if (mask_plane) {
            for (std::size_t x = 0; x < w && !any; ++x) any = row[x * 4] != 255;
          } else {
            for (std::size_t x = 0; x < w && !any; ++x) any = row[x * 4 + 3] != 0;
          }
        }
      }
      if (any) {
        if (!mask_plane) premultiply_linear_pixels(scratch);
        out[k] = pack_tile(scratch);
      }
      if (done) done->fetch_add(1, std::memory_order_relaxed);
    }
  };
  if (cells.size() > 1 && pool_is_parallel()) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, cells.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& r) { pack_range(r.begin(), r.end()); });
  } else {
    pack_range(0, cells.size());
  }
  return out;
}

}  // namespace

CellBlobs pack_straight_cells(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                              std::span<const std::uint64_t> cells) {
  return pack_cells_counted(rgba, width, height, cells, nullptr, false);
}

// What the main thread and the worker share: the work running now, so that a newer preview
// or the end of the session can stop it, and the final pass's progress.
struct FilterPreviewSession::Shared {
  std::mutex mutex;
  std::shared_ptr<tbb::task_group> running;
  bool running_final = false;
  std::uint64_t running_generation = 0;
  bool closed = false;  // the session is gone: whatever is queued or starts now is stopped
  std::atomic<float> progress{0.0f};
  std::atomic<std::size_t> cells_packed{0};
  std::atomic<std::size_t> cells_total{0};
  // A canvas-sized pixel buffer a shown result gave back: the next pass fills it in place of
  // allocating another.
  std::vector<std::uint8_t> spare;

  std::vector<std::uint8_t> take_spare() {
    std::lock_guard lock(mutex);
    return std::exchange(spare, {});
  }
  void give_back(std::vector<std::uint8_t> pixels) {
    std::lock_guard lock(mutex);
    if (pixels.capacity() > spare.capacity()) spare = std::move(pixels);
  }

  // `spared`: a preview of this generation is left to finish (0: none).
  void stop_running(bool final_too, std::uint64_t spared = 0) {
    std::lock_guard lock(mutex);
    if (running && (final_too || !running_final) && (running_final || running_generation != spared || spared == 0))
      running->cancel();
  }
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    if (running) running->cancel();
  }
  // Makes `group` the running work; false once the session is gone.
  bool start(const std::shared_ptr<tbb::task_group>& group, bool final, std::uint64_t generation) {
    std::lock_guard lock(mutex);
    if (closed) return false;
    running = group;
    running_final = final;
    running_generation = generation;
    return true;
  }
};

namespace {

// Workers outliving their session. A stopped worker is joined by the next session's start,
// and at exit the process waits for the stopped ones and joins them, so the thread pool and
// the heap are never torn down under a worker still running or still ending (a count that
// dropped is not enough: the thread's own exit still uses the pool's per-thread state). The
// wait is bounded, so a session never closed cannot hold the exit up for good; the registry
// is never destroyed, so a worker ending after that still finds it.
class LiveWorkers {
 public:
  // Counts a worker about to start: before its thread exists, so it cannot end uncounted.
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  // Keeps the started worker's thread, and joins the workers that have ended.
  void keep(std::thread worker) {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(mutex_);
      std::erase_if(workers_, [&](std::thread& t) {
        if (!ended_.contains(t.get_id())) return false;
        ended_.erase(t.get_id());
        done.push_back(std::move(t));
        return true;
      });
      workers_.push_back(std::move(worker));
    }
    for (std::thread& t : done) t.join();
  }
  void remove() {
    std::lock_guard lock(mutex_);
    ended_.insert(std::this_thread::get_id());
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_at_exit() {
    std::vector<std::thread> workers;
    {
      std::unique_lock lock(mutex_);
      if (!idle_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ == 0; })) return;
      workers.swap(workers_);
      ended_.clear();
    }
    for (std::thread& t : workers) t.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t count_ = 0;
  std::vector<std::thread> workers_;
  std::set<std::thread::id> ended_;
};

LiveWorkers& live_workers() {
  static LiveWorkers& workers = *new LiveWorkers;
  // Made with the first worker, so it runs at exit before the pool it uses is torn down.
  static const struct WaitAtExit {
    ~WaitAtExit() { live_workers().wait_at_exit(); }
  } wait_at_exit;
  return workers;
}

// Counts one worker for its lifetime; declared before the worker's own state, so that state is
// gone before the count drops.
struct LiveWorker {
  LiveWorker() = default;
  LiveWorker(const LiveWorker&) = delete;
  LiveWorker& operator=(const LiveWorker&) = delete;
  ~LiveWorker() { live_workers().remove(); }
};

// Share of the final pass's progress that the filter itself takes (packing is the rest).
constexpr float kFilterShare = 0.8f;

// With QUORIL_HOLD_FILTER_APPLY naming a file, a final pass waits once its pixels are filtered
// while that file exists (or until it is stopped): tests look at the window while an apply
// surely runs, however fast the machine filters. The variable is read as the pass is asked
// for, on the window's thread: a worker reading the environment could race a setenv there.
void wait_while_apply_held(const std::filesystem::path& hold) {
  if (hold.empty()) return;
  std::error_code error;
  while (!tbb::is_current_task_group_canceling() && std::filesystem::exists(hold, error))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

FilterPreviewResult compute(const FilterPreviewSource& src, std::span<const std::uint64_t> cells,
                            std::uint64_t generation, FilterMode mode, const FilterSettings& settings,
                            const std::filesystem::path& hold, std::atomic<float>& progress,
                            std::atomic<std::size_t>& packed, std::vector<std::uint8_t> buffer) {
  const bool final = mode == FilterMode::Final;
  FilterPreviewResult r;
  r.generation = generation;
  r.mode = mode;
  r.pixels = std::move(buffer);
  r.pixels.assign(src.pixels.begin(), src.pixels.end());  // keeps a given buffer's capacity
  if (final) progress = 0.05f;
  run_filter(FilterCanvas{r.pixels, src.width, src.height, src.resolution_dpi},
             FilterSelection{src.mask, src.first_row, src.last_row}, settings, mode);
  if (src.mask_plane) {
    // A mask has no transparency: the filter's grey is the new value.
    for (std::size_t i = 0; i + 3 < r.pixels.size(); i += 4) {
      r.pixels[i + 1] = r.pixels[i + 2] = r.pixels[i];
      r.pixels[i + 3] = 255;
    }
  } else if (src.lock_transparency) {
    restore_locked_alpha(r.pixels, src.pixels);
  }
  if (final) progress = kFilterShare;
  if (final) wait_while_apply_held(hold);
  packed = 0;
  r.cells.assign(cells.begin(), cells.end());
  r.blobs = pack_cells_counted(r.pixels, src.width, src.height, cells, final ? &packed : nullptr, src.mask_plane);
  if (final) progress = 1.0f;
  return r;
}

}  // namespace

namespace {

tbb::task_arena& filter_arena() {
  static tbb::task_arena arena(filter_pass_threads());
  return arena;
}

}  // namespace

// Filters run on every core this process may use but one, which stays with the window's thread
// so it keeps drawing while a long filter works; on two cores they take both, as leaving one to
// a window that mostly waits would double every filter's time. The cores are the process's
// affinity (taskset, a container), not the machine's: TBB gives no more workers than those, and
// an arena asking for more only warns.
int filter_pass_threads() {
  const int cores = static_cast<int>(usable_cores());
  return cores <= 2 ? cores : cores - 1;
}

FilterPreviewSession::FilterPreviewSession(FilterPreviewSource source) : shared_(std::make_shared<Shared>()) {
  auto [req_tx, req_rx] = make_channel<Request>();
  auto [res_tx, res_rx] = make_channel<FilterPreviewResult>();
  requests_.emplace(std::move(req_tx));
  results_.emplace(std::move(res_rx));
  live_workers().add();
  std::thread worker([shared_in = shared_, src_in = std::move(source), rx_in = std::move(req_rx),
               tx_in = std::move(res_tx)]() mutable {
    const LiveWorker counted;
    const std::shared_ptr<Shared> shared = std::move(shared_in);
    FilterPreviewSource src = std::move(src_in);
    Receiver<Request> rx = std::move(rx_in);
    Sender<FilterPreviewResult> tx = std::move(tx_in);
    if (src.read) src.pixels = std::exchange(src.read, nullptr)();
    if (src.mask_plane) {
      std::vector<std::uint8_t> grey(src.pixels.size() * 4);
      for (std::size_t i = 0; i < src.pixels.size(); ++i) {
        std::uint8_t* p = &grey[i * 4];
        p[0] = p[1] = p[2] = src.pixels[i];
        p[3] = 255;
      }
      src.pixels = std::move(grey);
      src.tile_form = false;
    } else if (src.tile_form) {
      unpremultiply_linear_pixels(src.pixels);
      src.tile_form = false;
    }
    std::vector<std::uint64_t> cells = std::move(src.cells);
    if (cells.empty()) {
      cells.resize(grid_size_for_canvas(src.width, src.height).tile_count);
      std::iota(cells.begin(), cells.end(), std::uint64_t{0});
    }
    shared->cells_total = cells.size();
    // A final pass waiting for the preview it lets finish first.
    std::optional<Request> after;
    while (true) {
      std::optional<Request> next = std::exchange(after, std::nullopt);
      if (!next) {
        auto received = rx.recv();
        if (!received) break;
        next = std::move(*received);
      }
      Request req = std::move(*next);
      // The newest request wins, but a preview never replaces a final pass, and a final pass
      // that spares a preview still queued comes after it.
      while (auto newer = rx.try_recv()) {
        if (req.mode == FilterMode::Final && newer->mode == FilterMode::Preview) continue;
        if (req.mode == FilterMode::Preview && newer->mode == FilterMode::Final && newer->spared == req.generation) {
          after = std::move(*newer);
          continue;
        }
        req = std::move(*newer);
      }
      auto group = std::make_shared<tbb::task_group>();
      if (!shared->start(group, req.mode == FilterMode::Final, req.generation)) return;  // nobody waits any more
      std::optional<FilterPreviewResult> out;
      bool failed = false;
      tbb::task_group_status status = tbb::not_complete;
      try {
        filter_arena().execute([&] {
          status = group->run_and_wait([&] {
            out = compute(src, cells, req.generation, req.mode, req.settings, req.hold, shared->progress,
                          shared->cells_packed, shared->take_spare());
          });
        });
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      {
        std::lock_guard lock(shared->mutex);
        shared->running.reset();
      }
      if (status == tbb::canceled && !failed) continue;  // stopped: a newer request follows, or nobody waits
      if (failed || !out) {
        out.emplace();
        out->generation = req.generation;
        out->mode = req.mode;
        out->failed = true;
      } else if (req.mode == FilterMode::Preview) {
        // A final pass that let this preview finish, where the preview computed exactly what
        // the pass would, takes the preview's pixels and tiles: the pass is not run again, and
        // the result lands when the preview would have shown.
        if (!after)
          if (auto queued = rx.try_recv()) after = std::move(*queued);
        if (after && after->mode == FilterMode::Final && after->spared == req.generation &&
            after->settings == req.settings && filter_preview_is_final(req.settings)) {
          const Request final_req = std::move(*std::exchange(after, std::nullopt));
          if (!final_req.hold.empty()) {
            shared->progress = kFilterShare;  // filtered, as the pass stands while held
            auto held = std::make_shared<tbb::task_group>();
            if (!shared->start(held, true, final_req.generation)) return;
            const auto waited = held->run_and_wait([&] { wait_while_apply_held(final_req.hold); });
            {
              std::lock_guard lock(shared->mutex);
              shared->running.reset();
            }
            if (waited == tbb::canceled) continue;
          }
          out->generation = final_req.generation;
          out->mode = FilterMode::Final;
          shared->cells_packed = shared->cells_total.load();
          shared->progress = 1.0f;
        }
      }
      if (!tx.send(std::move(*out))) return;
    }
  });
  live_workers().keep(std::move(worker));
}

FilterPreviewSession::~FilterPreviewSession() {
  shared_->close();
  results_.reset();   // a result finishing later has nowhere to go and ends the worker
  requests_.reset();  // an idle worker sees the channel close and ends
}

std::uint64_t FilterPreviewSession::send(FilterMode mode, const FilterSettings& settings, std::uint64_t spared) {
  const std::uint64_t generation = next_generation_++;
  Request request{generation, mode, settings, {}, spared};
  if (mode == FilterMode::Final)
    if (const char* held = std::getenv("QUORIL_HOLD_FILTER_APPLY")) request.hold = held;
  (void)requests_->send(std::move(request));
  return generation;
}

std::uint64_t FilterPreviewSession::request(const FilterSettings& settings) {
  shared_->stop_running(false);
  return send(FilterMode::Preview, settings);
}

std::uint64_t FilterPreviewSession::request_final(const FilterSettings& settings, std::uint64_t spared_preview) {
  shared_->stop_running(false, spared_preview);
  shared_->progress = 0.0f;
  return send(FilterMode::Final, settings, spared_preview);
}

std::optional<FilterPreviewResult> FilterPreviewSession::poll() {
  std::optional<FilterPreviewResult> newest;
  while (auto r = results_->try_recv()) {
    if (newest) recycle(std::move(newest->pixels));
    newest = std::move(*r);
  }
  return newest;
}

void FilterPreviewSession::recycle(std::vector<std::uint8_t> pixels) { shared_->give_back(std::move(pixels)); }

std::optional<FilterPreviewResult> FilterPreviewSession::wait_for(std::uint64_t generation) {
  while (auto r = results_->recv()) {
    if (r->generation >= generation) return std::move(*r);
  }
  return std::nullopt;
}

float FilterPreviewSession::final_progress() const {
  const float p = shared_->progress.load();
  const std::size_t total = shared_->cells_total.load();
  if (p < kFilterShare || p >= 1.0f || total == 0) return p;
  // While packing: the share of the cells done.
  const float packed = static_cast<float>(std::min(shared_->cells_packed.load(), total)) / static_cast<float>(total);
  return kFilterShare + (1.0f - kFilterShare) * packed;
}

}  // namespace quoril
