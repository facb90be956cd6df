// Book page thumbnails made on a worker thread, so a Book of large pages fills in its page
// cards while the window keeps drawing (one large page composites for most of a second).
//
// The main thread takes each page's layers with tiles of their own (GPU-newer pixels are read
// back first, there, since only the main thread touches the GPU); the worker composites them,
// reduces the picture to fit in 256 x 256 and draws the comic panels on it. One batch runs at a
// time; its results wait until the main thread takes them. A job's key says which state of
// its page it shows, so a card is made again only after the page changed.
#pragma once

#include "app/documents/detached_layers.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "book/book_thumbnail.h"
#include "document/layers.h"

namespace quoril {

struct LoadedDocument;
struct TileStore;

// The state of a page's document a thumbnail shows: its undo changes, layer revision and
// pixel change stamp.
struct PageThumbnailKey {
  std::uint64_t changes = 0;
  std::uint64_t revision = 0;
  std::uint64_t stamp = 0;
  bool operator==(const PageThumbnailKey&) const = default;
};
PageThumbnailKey page_thumbnail_key(const LoadedDocument& doc);

struct PageThumbnailJob {
  std::uint64_t page_id = 0;
  PageThumbnailKey key;
  DocumentLayers layers;  // tiles of its own: nothing the main thread changes
  std::uint32_t width = 0, height = 0;
  std::uint32_t paper = 0;  // under the comic panels: R | G << 8 | B << 16
};

struct PageThumbnailResult {
  std::uint64_t page_id = 0;
  PageThumbnailKey key;
  std::optional<PageThumbnail> thumbnail;  // none: the page could not be composited
};

// Main thread. None when the canvas is empty or its tiles cannot be read back.
std::optional<PageThumbnailJob> page_thumbnail_job(const std::shared_ptr<TileStore>& store, const LoadedDocument& doc,
                                                   std::uint64_t page_id, std::uint32_t paper);
// Any thread: the composite, reduced, with the panels drawn over it.
std::optional<PageThumbnail> render_page_thumbnail(const PageThumbnailJob& job);

class PageThumbnailWorker {
 public:
  PageThumbnailWorker() = default;
  ~PageThumbnailWorker();  // stops after the page being composited
  PageThumbnailWorker(const PageThumbnailWorker&) = delete;
  PageThumbnailWorker& operator=(const PageThumbnailWorker&) = delete;

  // A batch runs or its results wait to be taken.
  bool busy() const { return thread_.joinable(); }
  // Starts a batch; `generation` comes back with its results. Only when not busy.
  void start(std::uint64_t generation, std::vector<PageThumbnailJob> jobs);
  // The finished batch's generation and results; none while it runs or when idle.
  std::optional<std::pair<std::uint64_t, std::vector<PageThumbnailResult>>> take();

 private:
  struct Shared {
    std::mutex mutex;
    bool done = false;
    std::vector<PageThumbnailResult> results;
  };
  std::shared_ptr<Shared> shared_;
  std::uint64_t generation_ = 0;
  std::jthread thread_;
};

}  // namespace quoril
