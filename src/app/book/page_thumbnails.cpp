#include "app/book/page_thumbnails.h"

#include "canvas/cpu/panel_burn.h"
#include "tiles/tile.h"
#include "document/tile_copy.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_restore.h"
#include "io/raster/document_export.h"

namespace quoril {

PageThumbnailKey page_thumbnail_key(const LoadedDocument& doc) {
  const DocumentLayers& l = doc.layers_state;
  return {doc.undo_history ? doc.undo_history->change_counter : 0, l.revision, l.change_stamp};
}

std::optional<PageThumbnailJob> page_thumbnail_job(const std::shared_ptr<TileStore>& store, const LoadedDocument& doc,
                                                   std::uint64_t page_id, std::uint32_t paper) {
  if (!store || doc.width == 0 || doc.height == 0) return std::nullopt;
  PageThumbnailJob job;
  job.page_id = page_id;
  job.key = page_thumbnail_key(doc);
  auto layers = detach_page_layers(store, doc.layers_state);
  if (!layers) return std::nullopt;
  job.layers = std::move(*layers);
  job.width = doc.width;
  job.height = doc.height;
  job.paper = paper;
  return job;
}

std::optional<PageThumbnail> render_page_thumbnail(const PageThumbnailJob& job) {
  auto rgba = composite_document_rgba(job.layers, job.width, job.height, 0);
  if (!rgba) return std::nullopt;
  PageThumbnail t = downscale_page_thumbnail(*rgba, job.width, job.height);
  if (t.rgba.empty()) return std::nullopt;
  // The card shows the page as it looks: its comic panels drawn in.
  if (!job.layers.panels.empty())
    burn_panels_into_image(t.rgba, t.width, t.height, job.layers.panels, float(t.width) / float(job.width), 1.0f,
                           job.paper);
  return t;
}

PageThumbnailWorker::~PageThumbnailWorker() {
  if (thread_.joinable()) thread_.request_stop();
}

void PageThumbnailWorker::start(std::uint64_t generation, std::vector<PageThumbnailJob> jobs) {
  if (busy()) return;
  generation_ = generation;
  shared_ = std::make_shared<Shared>();
  thread_ = std::jthread([shared = shared_, jobs = std::move(jobs)](std::stop_token stop) {
    std::vector<PageThumbnailResult> results;
    for (const PageThumbnailJob& job : jobs) {
      if (stop.stop_requested()) break;
      results.push_back({job.page_id, job.key, render_page_thumbnail(job)});
    }
    std::lock_guard lock(shared->mutex);
    shared->results = std::move(results);
    shared->done = true;
  });
}

std::optional<std::pair<std::uint64_t, std::vector<PageThumbnailResult>>> PageThumbnailWorker::take() {
  if (!busy()) return std::nullopt;
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->done) return std::nullopt;
  }
  thread_.join();
  auto results = std::move(shared_->results);
  shared_.reset();
  return std::pair{generation_, std::move(results)};
}

}  // namespace quoril
