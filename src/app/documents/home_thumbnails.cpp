#include "app/documents/home_thumbnails.h"
#include "settings/settings_folder.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/app.h"
#include "app/documents/detached_layers.h"
#include "app/live_document.h"
#include "app/app_gpu.h"
#include "canvas/compositor.h"
#include "app/documents/recovery.h"
#include "canvas/cpu/panel_burn.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore.h"
#include "io/native/save/save_outcome.h"
#include "io/raster/document_export.h"
#include "io/raster/export_pixels.h"
#include "io/raster/image_document.h"
#include "settings/settings.h"

namespace quoril {

namespace {

constexpr std::uint32_t kThumbnailEdge = 256;

}  // namespace

namespace fs = std::filesystem;

namespace {

std::optional<std::uint64_t> size_of_file(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool home_quiet(const DocumentsPart& app) {
  return app.home_visible && !app.live && app.tabs.empty() && !app.book_open && !app.close_prompt && !app.close_after_save &&
         !app.quitting && !app.job && !app.running_save && !app.file_dialog && !app.notice &&
         !(app.recovery && app.recovery->prompt);
}

}  // namespace

std::optional<MissingThumbnail> next_missing_thumbnail(const std::vector<HomeRecentEntry>& entries,
                                                       const std::unordered_set<std::uint64_t>& known,
                                                       const fs::path& folder, std::size_t& cursor) {
  while (cursor < entries.size()) {
    const HomeRecentEntry& entry = entries[cursor++];
    if (!entry.thumb || !is_plain_file_name(*entry.thumb)) continue;
    const std::uint64_t key = home_thumbnail_key(entry.path);
    if (known.contains(key)) continue;
    return MissingThumbnail{key, folder / *entry.thumb};
  }
  return std::nullopt;
}

std::optional<fs::path> next_quiet_open_candidate(
    const std::vector<HomeRecentEntry>& entries, const std::vector<fs::path>& tried,
    const std::function<std::optional<std::uint64_t>(const fs::path&)>& size_of) {
  for (const HomeRecentEntry& entry : entries) {
    if (entry.thumb) continue;
    if (std::any_of(tried.begin(), tried.end(), [&](const fs::path& p) { return paths_equal(p, entry.path); }))
      continue;
    if (!size_of(entry.path)) continue;  // a missing file: the next entry, in the same frame
    return entry.path;
  }
  return std::nullopt;
}

namespace {

// The Home picture of a document, reduced from its composite band by band (a large canvas is
// never held flattened whole); empty when the composite fails or is stopped.
HomeThumbnailPixels home_picture_of(const DocumentLayers& layers, std::uint32_t width, std::uint32_t height,
                                    std::stop_token stop) {
  const std::pair<std::uint32_t, std::uint32_t> size[] = {home_thumbnail_size(width, height)};
  auto reduced = composite_document_reduced(layers, width, height, 0, size, stop);
  if (!reduced) return {};
  HomeThumbnailPixels picture{std::move(reduced->front()), size[0].first, size[0].second};
  // The card shows the page as it looks on the canvas: its comic panels drawn in.
  if (!layers.panels.empty() && width > 0)
    burn_panels_into_image(picture.rgba, picture.width, picture.height, layers.panels,
                           float(picture.width) / float(width), 1.0f, kWhitePaper);
  return picture;
}

// The worker's side of a quiet open: the file read, its layers restored into tiles of their own
// and composited as the open document would be, and the picture reduced for the Home screen.
void read_quiet_picture(HomePictureJob& job, const std::shared_ptr<TileStore>& store, std::stop_token stop) {
  auto finish = [&job](HomeThumbnailPixels picture) {
    std::lock_guard hold(job.lock);
    job.rgba = std::move(picture.rgba);
    job.width = picture.width;
    job.height = picture.height;
    job.done = true;
  };
  auto decoded = decode_document_at_path(job.path);
  if (!decoded || stop.stop_requested()) return finish({});
  auto restored = restore_document(std::move(*decoded), store);
  if (!restored || stop.stop_requested()) return finish({});
  finish(home_picture_of(restored->layers_state, restored->width, restored->height, stop));
}

// The finished quiet open's picture goes to its entry; true while one is still on its way.
bool collect_quiet_open(DocumentsPart& app) {
  auto& job = app.home.quiet_opening;
  if (!job) return false;
  {
    std::lock_guard hold(job->lock);
    if (!job->done) return true;
  }
  // An entry given a picture meanwhile (the file opened or saved) keeps that newer one.
  const auto& entries = app.settings.home_recent;
  const bool still_wanted = std::any_of(entries.begin(), entries.end(), [&](const HomeRecentEntry& e) {
    return !e.thumb && paths_equal(e.path, job->path);
  });
  if (still_wanted && !job->rgba.empty())
    store_home_thumbnail(app, job->path, std::move(job->rgba), job->width, job->height);
  job.reset();
  request_app_redraw(app);
  return false;
}

// The finished pictures of live documents go to their entries; true while one is on its way.
bool collect_live_pictures(DocumentsPart& app) {
  auto& jobs = app.home.live_pictures;
  bool pending = false;
  std::erase_if(jobs, [&](std::unique_ptr<HomePictureJob>& job) {
    {
      std::lock_guard hold(job->lock);
      if (!job->done) {
        pending = true;
        return false;
      }
    }
    if (!job->superseded && !job->rgba.empty())
      store_home_thumbnail(app, job->path, std::move(job->rgba), job->width, job->height);
    return true;
  });
  return pending;
}

}  // namespace

void composite_home_picture_on_worker(DocumentsPart& app, const fs::path& path) {
  if (app.live) composite_home_picture_on_worker(app, path, app.live->content);
}

void composite_home_picture_on_worker(DocumentsPart& app, const fs::path& path, const LoadedDocument& doc) {
  if (!app.store || !app.home.pictures_collected || !home_thumbnail_folder()) return;
  std::optional<DocumentLayers> layers = detach_page_layers(app.store, doc.layers_state);
  if (!layers) return;
  for (auto& older : app.home.live_pictures)
    if (paths_equal(older->path, path)) older->superseded = true;
  auto job = std::make_unique<HomePictureJob>();
  job->path = path;
  HomePictureJob& running = *job;
  job->thread = std::jthread([&running, layers = std::move(*layers), width = doc.width,
                              height = doc.height](std::stop_token stop) mutable {
    HomeThumbnailPixels picture;
    // The composite looks at the stop before each row of tiles, its first included.
    picture = home_picture_of(layers, width, height, stop);
    layers = DocumentLayers{};  // the shared tiles go before the main thread looks
    std::lock_guard hold(running.lock);
    running.rgba = std::move(picture.rgba);
    running.width = picture.width;
    running.height = picture.height;
    running.done = true;
  });
  app.home.live_pictures.push_back(std::move(job));
  request_app_redraw(app);
}

void quiet_open_for_thumbnail(DocumentsPart& app, Instant now) {
  HomeThumbnailState& home = app.home;
  if (collect_live_pictures(app)) request_app_redraw(app);  // looked at again next frame
  if (collect_quiet_open(app)) return request_app_redraw(app);
  if (!home_quiet(app) || home.quiet_opens >= kQuietOpensPerRun || !app.store) return;
  if (home.last_quiet_open && now - *home.last_quiet_open < kQuietOpenSpacing) return;
  const auto path = next_quiet_open_candidate(app.settings.home_recent, home.tried, size_of_file);
  if (!path) return;
  home.last_quiet_open = now;
  home.tried.push_back(*path);
  const auto size = size_of_file(*path);
  if (!size || *size > kQuietOpenMaxBytes) return;
  ++home.quiet_opens;
  auto job = std::make_unique<HomePictureJob>();
  job->path = *path;
  HomePictureJob& running = *job;
  job->thread = std::jthread([&running, store = app.store](std::stop_token stop) { read_quiet_picture(running, store, stop); });
  home.quiet_opening = std::move(job);
  request_app_redraw(app);
}

void take_home_pictures_from_screen(DocumentsPart& app, bool ghosts) {
  auto& waiting = app.home.from_screen;
  if (waiting.empty()) return;
  std::erase_if(waiting, [&](const HomeThumbnailState::FromScreen& w) {
    return std::none_of(app.tabs.begin(), app.tabs.end(), [&](const DocumentTab& t) { return t.id == w.tab; });
  });
  if (!app.live || !app.gpu || !app.gpu->compositor || app.active_tab >= app.tabs.size() || ghosts) return;
  const std::uint64_t tab = app.tabs[app.active_tab].id;
  const auto it = std::find_if(waiting.begin(), waiting.end(), [&](const auto& w) { return w.tab == tab; });
  Compositor& c = *app.gpu->compositor;
  if (it == waiting.end() || app.canvas_needs_composite) return;
  const auto [tw, th] = home_thumbnail_size(c.width, c.height);
  const std::uint32_t level = composite_level_covering(c, tw, th);
  // A level finer than a tab's kept ones would wait for a zoom or an edit to end their hold.
  if (!composite_level_ready_to_keep(c, level)) return;
  const std::filesystem::path path = std::move(it->path);
  waiting.erase(it);
  std::optional<std::vector<std::uint8_t>> pixels;
  if (level == 0 && !close_level_complete(c)) {
    // A canvas small enough to be pictured at full size, held at that size only around a
    // zoomed-in view (or not at all): its tiles are composited again for the picture.
    if (const auto whole = app_composite_pixels(app)) pixels = *whole;  // already straight
  } else if (auto read = read_back_composite_level(c, level)) {
    pixels = std::move(*read);
    tile_to_straight_rgba8(*pixels);
  }
  if (!pixels) return;
  const std::uint32_t lw = std::max(c.width >> level, 1u), lh = std::max(c.height >> level, 1u);
  std::vector<std::uint8_t> small = (lw == tw && lh == th) ? std::move(*pixels) : resize_rgba_box(*pixels, lw, lh, tw, th);
  store_home_thumbnail(app, path, std::move(small), tw, th);
}

void drain_home_thumbnails(App& app) {
  HomeThumbnailState& home = app.home;
  if (!home.channel) return;
  for (;;) {
    auto message = home.channel->try_recv();
    if (message) {
      if (home.set_home_thumb_texture) home.set_home_thumb_texture(app, std::move(*message));
      continue;
    }
    if (message.error() == ChannelError::Disconnected) home.channel.reset();
    return;
  }
}

std::pair<std::uint32_t, std::uint32_t> home_thumbnail_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t w = std::max<std::uint32_t>(width, 1), h = std::max<std::uint32_t>(height, 1);
  if (w <= kThumbnailEdge && h <= kThumbnailEdge) return {w, h};
  if (w >= h) return {kThumbnailEdge, std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::uint64_t{h} * kThumbnailEdge / w), 1, h)};
  return {std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::uint64_t{w} * kThumbnailEdge / h), 1, w), kThumbnailEdge};
}

std::string home_thumbnail_file_name(const fs::path& path) {
  return fmt::format("{:016x}.png", home_thumbnail_key(path));
}

HomeThumbnailPixels home_thumbnail_pixels(std::span<const std::uint8_t> composite, std::uint32_t width,
                                          std::uint32_t height) {
  const auto [tw, th] = home_thumbnail_size(width, height);
  std::vector<std::uint8_t> small = (tw == width && th == height)
                                        ? std::vector<std::uint8_t>(composite.begin(), composite.end())
                                        : resize_rgba_box(composite, width, height, tw, th);
  return {std::move(small), tw, th};
}

void store_home_thumbnail(DocumentsPart& app, const fs::path& path, std::vector<std::uint8_t> small, std::uint32_t tw,
                          std::uint32_t th) {
  const auto folder = home_thumbnail_folder();
  if (!folder) return;
  const std::string name = home_thumbnail_file_name(path);
  set_home_recent_thumb(app.settings.home_recent, path, name);
  // The picture shows at once; the file is written on a worker (a failure leaves no file).
  // A newer picture of the same file replaces one the Home screen has not taken yet.
  std::erase_if(app.home.arrived, [&](const HomeThumbnail& t) { return t.path == path; });
  app.home.arrived.push_back(HomeThumbnail{path, name, tw, th, small});
  std::erase_if(app.home.writes, [](const HomeThumbnailState::Write& w) { return w.done->load(); });
  HomeThumbnailState::Write& write = app.home.writes.emplace_back();
  write.thread = std::jthread([file = *folder / name, rgba = std::move(small), tw, th, done = write.done] {
    if (auto png = encode_png_rgba(rgba, tw, th)) (void)write_file_atomically(file, *png);
    done->store(true);
  });
}

std::optional<fs::path> home_thumbnail_folder() {
  // The one settings folder the rest of the program uses (recovery removes thumbnails from it),
  // not the environment's reading of the moment.
  const auto settings = settings_folder();
  if (!settings) return std::nullopt;
  const fs::path folder = *settings / "thumbs";
  std::error_code error;
  fs::create_directories(folder, error);
  if (!fs::is_directory(folder, error)) return std::nullopt;
  return folder;
}

}  // namespace quoril
