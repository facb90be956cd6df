#include "app/workspace_state.h"
#include "app/documents/document_open.h"
#include "common/exit_waited_threads.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app.h"
#include "app/live_document.h"
#include "app/documents/document_save.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "app/documents/home_thumbnails.h"
#include "app/documents/layered_open.h"
#include "app/documents/picture_opening.h"
#include "canvas/coarse_composite.h"
#include "canvas/compositor.h"
#include "color/adjustments/compositor_adjustment.h"
#include "common/utf8_lossy.h"
#include "diagnostics/crash_log.h"
#include "files/same_file.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore.h"
#include "io/native/save/save_outcome.h"
#include "io/raster/image_document.h"
#include "settings/settings.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kOpenPhaseLogPixels = 16'777'216;

bool is_image_key(std::string_view key) {
  for (std::string_view k : {"png", "jpg", "gif", "bmp", "tga", "tif", "jpeg", "webp", "tiff", "heic",
                             "heif", "avif"})
    if (key == k) return true;
  return false;
}

// Plain or compressed, as Inkscape saves either.
bool is_svg_key(std::string_view key) { return key == "svg" || key == "svgz"; }

std::string display_name(const fs::path& path) { return save_display_name(path); }

void log_open_phase(const LoadedDocument& doc, std::string_view phase) {
  if (std::uint64_t{doc.width} * doc.height < kOpenPhaseLogPixels) return;
  append_crash_log_line(fmt::format("open {}x{}: {}", doc.width, doc.height, phase));
}

// "unsupported file version N" with N >= 71: the file comes from a newer program.
std::optional<std::uint32_t> newer_format_version(const LoadError& error) {
  constexpr std::string_view kPrefix = "unsupported file version ";
  if (error.kind != LoadError::Kind::Message || !error.text.starts_with(kPrefix)) return std::nullopt;
  std::string_view digits = std::string_view(error.text).substr(kPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint32_t version = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  if (version < 71) return std::nullopt;
  return version;
}

std::string open_failure_hint(const LoadError& error, const fs::path& path) {
  if (error.kind == LoadError::Kind::Io)
    return std::string(tr("open.hint.io"));
  const std::string key = extension_key(path);
  if (key == "psd" || key == "psb" || key == "ora" || is_svg_key(key))
    return std::string(tr("open.hint.layered"));
  if (key == "abr" || key == "qbrush")
    return std::string(tr("open.hint.brush"));
  if (key == "quorilbook") return std::string(tr("open.hint.book"));
  if (is_image_key(key))
    return std::string(tr("open.hint.image"));
  return std::string(tr("open.hint.other"));
}

void report_load_failure(AppCore& app, const fs::path& path, const LoadError& error) {
  const std::string name = display_name(path);
  if (const auto version = newer_format_version(error)) {
    show_notice(app, std::string(tr("open.newer.title")),
                tr_args("open.newer.text", {{"name", name}, {"version", std::to_string(*version)}}));
    return;
  }
  show_notice(app, std::string(tr("notice.open_file_failed.title")),
              tr_args("open.failed.text",
                      {{"name", name}, {"reason", tr_error_text(error.display())}, {"hint", open_failure_hint(error, path)}}));
}

// The same file open in a tab already: that tab becomes the live one.
bool activate_open_tab(App& app, const fs::path& path) {
  for (std::size_t i = 0; i < app.tabs.size(); ++i) {
    const auto& tab_path = app.tabs[i].path;
    if (tab_path && paths_refer_to_same_file(*tab_path, path)) {
      activate_document_tab(app, i);
      return true;
    }
  }
  return false;
}

using ReadResult = std::expected<LoadedDocument, LoadError>;

// The file decoded and its layers restored into the tile store: all of an open but installing.
ReadResult read_native_document(const fs::path& path, const std::shared_ptr<TileStore>& store) {
  auto decoded = decode_document_at_path(path);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  auto restored = restore_document(std::move(*decoded), store);
  if (!restored) return std::unexpected(LoadError::message(std::move(restored.error())));
  return std::move(*restored);
}

bool refuse_in_book(DocumentsPart& app) {
  if (!app.book_open) return false;
  show_notice(app, std::string(tr("open.book_open.title")), std::string(tr("open.book_open.standalone")));
  return true;
}

}  // namespace

// A native document on its way from a worker. The worker holds its own reference: a dropped
// opening (Cancel, quitting) lets the worker finish reading and its result goes with it.
//
// Its Home picture is read from the screen's composite once the canvas has been composited
// (home_thumbnails.h): a whole-canvas composite on the CPU took seconds of a large painting's
// open and competed with the first frames for the cores.
struct DocumentOpening {
  fs::path path;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::mutex lock;
  std::optional<ReadResult> read;  // under `lock`, set once by the worker
  FileLanding land;                 // the same for a file of another kind (open_file_on_worker)
  std::atomic<bool> done{false};
  std::atomic<bool> dropped{false};  // cancelled
  std::optional<FileStamp> stamp;    // the file as it was before the read
  OpeningLanding landing = OpeningLanding::Document;
  // A picture shown while it decodes (picture_opening.h), and whether it has taken the window.
  std::shared_ptr<OpeningPicture> picture;
  bool took_window = false;
  // A document's first look made by the worker after its read (under `lock`), laid by its tab's
  // first frame.
  std::shared_ptr<const OfferedCoarsePictures> look;
};

// The window as an open began: a first look made on its worker is made at the level the new
// tab's fitted view will read there (a window resized meanwhile reads another, and the canvas
// then makes its own).
struct FittedWindow {
  std::uint32_t surface_width = 0, surface_height = 0;
  std::optional<std::array<float, 4>> area;
};

std::optional<FittedWindow> fitted_window(const App& app) {
  if (!app.gpu) return std::nullopt;
  const auto& config = app.gpu->surface.configuration;
  return FittedWindow{config.width, config.height, app.canvas_area};
}

// The first look of a document just read, made on its worker as the canvas would make its own
// (sampled from kSampledLookFromLevel on, else the mean): a tab opened beside a live document
// then shows the look in its first frame, where it showed the backdrop while its canvas texture
// and look were made, and the document beside it stays live meanwhile. None for a canvas that
// gets no first look, or a read given up.
std::shared_ptr<const OfferedCoarsePictures> first_look_of_read(const LoadedDocument& doc, const FittedWindow& window,
                                                                const std::atomic<bool>& dropped) {
  const std::uint32_t level =
      first_look_level_for(window.surface_width, window.surface_height, window.area, doc.width, doc.height, 1.0f);
  if (level == 0 || dropped.load()) return nullptr;
  const AdjustmentMap adjustments = adjustment_map_of(doc.layers_state);
  auto picture = make_coarse_picture(doc.layers_state, doc.width, doc.height, level, &adjustments, 0, {},
                                     level >= kSampledLookFromLevel ? LevelSampling::Centre : LevelSampling::Mean);
  if (!picture) return nullptr;
  return std::make_shared<const OfferedCoarsePictures>(
      OfferedCoarsePictures{layer_list_stamp(doc.layers_state), {std::move(*picture)}});
}

std::string extension_key(const fs::path& path) {
  if (!path.has_filename()) return {};
  const std::string name = path.filename().string();
  if (name == "." || name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::string key = name.substr(dot + 1);
  const std::vector<std::uint8_t> bytes(key.begin(), key.end());
  if (utf8_lossy(bytes) != key) return {};
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

void open_path(App& app, const fs::path& path, OpenedBy how) {
  const bool opened = how == OpenedBy::Command;
  // A live preview belongs to the document it was opened on, and a Book export reads the
  // pages as they are: a new document must not slip in under either.
  if (app.documents_asks.filter_dialog_open(app) || app.documents_asks.app_effects_editor_open(app)) {
    show_notice(app, std::string(tr("open.live_preview.title")), std::string(tr("open.live_preview.text")));
    return;
  }
  if (app.documents_asks.book_export_running(app)) {
    show_notice(app, std::string(tr("notice.book.export_running.title")), std::string(tr("open.book_export.text")));
    return;
  }
  const std::string key = extension_key(path);
  const bool document_key =
      key == "psd" || key == "psb" || key == "ora" || is_svg_key(key) || key == "quoril" || key == "morvinel";
  if (app.book_open && document_key) {
    show_notice(app, std::string(tr("open.book_open.title")),
                std::string(tr(opened ? "open.book_open.open_layered" : "open.book_open.drop_layered")));
    return;
  }
  if (key == "quoril" || key == "morvinel") return open_native_document_on_worker(app, path);
  // A Book goes through the Book's own handler, so its refusals hold for a drop too.
  if (key == "quorilbook") return run_app_action(app, make_action<ActionTag::OpenRecentBook>(path));
  if (is_image_key(key)) return open_image_file(app, path);
  if (key == "ora") return import_openraster_file(app, path);
  if (is_svg_key(key)) return import_svg_file(app, path);
  if (key == "psd" || key == "psb") return import_psd_file(app, path);
  if (key == "abr" || key == "qbrush") return app.documents_asks.import_brush_file_from(app, path);
  show_notice(app, std::string(tr("open.unsupported.title")),
              tr_args(opened ? "open.unsupported.opened" : "open.unsupported.dropped", {{"name", display_name(path)}}));
}

namespace {

// With `picture_from_screen` the Home picture is read from the screen's composite once the
// canvas is whole.
void install_read_document(App& app, const fs::path& path, ReadResult restored, std::optional<FileStamp> stamp,
                           bool picture_from_screen = false,
                           std::shared_ptr<const OfferedCoarsePictures> look = nullptr) {
  if (!restored) return report_load_failure(app, path, restored.error());

  auto doc = std::make_unique<OpenDocument>();
  doc->content = std::move(*restored);
  doc->path = path;
  doc->disk_stamp = stamp;
  LoadedDocument& content = doc->content;
  log_open_phase(content, "decoded");
  std::vector<std::string> warnings = content.warnings;
  const std::uint32_t width = content.width, height = content.height;
  if (!install_document_in_new_tab(app, std::move(doc))) return;
  // Laid only while the document is still the one it shows (offered_picture_at).
  if (look && app.gpu && app.gpu->compositor) offer_coarse_pictures(*app.gpu->compositor, std::move(look));
  begin_canvas_preparation(app);
  log_open_phase(app.live->content, "canvas surfaces rebuilt");
  log_open_phase(app.live->content, "installed");

  // Open Recent lists what was opened: the path goes to the front of the recent documents.
  note_recent_file(app.settings, path);
  note_home_recent(app.settings, path, HomeRecentKind::Document, quoril::CanvasSize{width, height},
                   document_mode_name(app));
  if (path.has_parent_path()) app.settings.last_open_dir = path.parent_path();
  if (picture_from_screen && app.gpu && app.gpu->compositor && app.active_tab < app.tabs.size())
    app.home.from_screen.push_back({app.tabs[app.active_tab].id, path});
  else
    composite_home_picture_on_worker(app, path);
  log_open_phase(app.live->content, "home thumbnail captured");
  log_open_phase(app.live->content, "workspace set");

  if (!warnings.empty()) {
    std::string joined;
    for (const std::string& w : warnings) {
      if (!joined.empty()) joined += '\n';
      joined += tr_error_text(w);
    }
    show_notice(app, std::string(tr("open.damaged.title")),
                tr_args("open.damaged.text", {{"name", display_name(path)}, {"warnings", joined}}));
  }
}

}  // namespace

void open_native_document(App& app, const fs::path& path) {
  if (refuse_in_book(app) || activate_open_tab(app, path)) return;
  // Stamped before the read: a file saved over while it was read makes the next save ask.
  std::optional<FileStamp> stamp = file_stamp(path);
  install_read_document(app, path, read_native_document(path, app.store), stamp);
}

namespace {

int failing_opening_thread_starts = 0;  // main thread only

// The notice of a file whose reading ran out of memory.
FileLanding out_of_memory_landing(const fs::path& path) {
  constexpr const char* kReason = "not enough memory to read the document";
  return [path](App& app) {
    const std::string key = extension_key(path);
    if (key == "quoril" || key == "morvinel") return report_load_failure(app, path, LoadError::message(kReason));
    std::string format = key;
    for (char& c : format) c = char(std::toupper(static_cast<unsigned char>(c)));
    show_notice(app, tr_args("import.failed.title", {{"format", format}}),
                tr_args("import.failed.text", {{"name", display_name(path)}, {"reason", tr_error_text(kReason)}}));
  };
}

// No thread to read it on (the system's limit on memory or tasks): the open ends with its notice
// in its turn, so the ones asked for after it still land and the exit waits for no worker that
// never ran.
template <class Ended>
void opening_thread_refused(DocumentOpening& job, const Ended& count_ended) {
  count_ended();
  job.land = out_of_memory_landing(job.path);
  job.done = true;
}

// Starts `read` (the job's file into the store) on a worker of its own; the opening is
// listed first, so the status line shows it at once.
template <class Read>
void start_opening(DocumentsPart& app, const fs::path& path, OpeningLanding landing, Read read,
                   std::shared_ptr<OpeningPicture> picture = nullptr) {
  auto job = std::make_shared<DocumentOpening>();
  job->path = path;
  job->landing = landing;
  job->picture = std::move(picture);
  job->stamp = file_stamp(path);
  app.canvas_preparation.openings.push_back(job);
  leave_home_for_progress(app);
  // The tile store takes tiles from any thread: the worker restores the layers into it too.
  // Counted while they run, dropped ones too: the process waits for them at exit.
  ExitWaitedThreads& workers = exit_waited_threads();
  {
    std::lock_guard hold(workers.lock);
    ++workers.running;
  }
  const auto count_ended = [&workers] {
    std::lock_guard hold(workers.lock);
    --workers.running;
    workers.ended.notify_all();
  };
  try {
    if (failing_opening_thread_starts > 0) {
      --failing_opening_thread_starts;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "opening thread");
    }
    std::thread([job, store = app.store, read = std::move(read), count_ended]() mutable {
      // A reading that runs out of memory ends with its notice, not the program with every
      // other open document.
      try {
        read(*job, store);
      } catch (const std::bad_alloc&) {
        std::lock_guard hold(job->lock);
        job->read.reset();
        job->land = out_of_memory_landing(job->path);
      }
      job->done = true;
      job.reset();  // a dropped opening's document goes here, still inside the count
      store.reset();
      count_ended();
    }).detach();
  } catch (const std::system_error&) {
    opening_thread_refused(*job, count_ended);
  } catch (const std::bad_alloc&) {
    opening_thread_refused(*job, count_ended);
  }
  request_app_redraw(app);
}

}  // namespace

void fail_opening_thread_starts_for_tests(int count) { failing_opening_thread_starts = count; }

void open_native_document_on_worker(App& app, const fs::path& path) {
  // Without a window there is nothing to keep drawing: the document opens at once.
  if (!app.main_window) return open_native_document(app, path);
  if (refuse_in_book(app) || activate_open_tab(app, path)) return;
  // With QUORIL_HOLD_DOCUMENT_READ naming a file, the read waits before it starts while that
  // file exists (or until the open is cancelled): tests look at the window while an open surely
  // runs, however fast the machine reads. Read here, on the window's thread: a worker reading
  // the environment could race a setenv there.
  const char* held = std::getenv("QUORIL_HOLD_DOCUMENT_READ");
  const fs::path read_hold = held ? fs::path(held) : fs::path();
  start_opening(app, path, OpeningLanding::Document,
                [read_hold, window = fitted_window(app)](DocumentOpening& job, const std::shared_ptr<TileStore>& store) {
                  std::error_code error;
                  while (!read_hold.empty() && !job.dropped.load() && fs::exists(read_hold, error))
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  ReadResult read = read_native_document(job.path, store);
                  auto look = read && window ? first_look_of_read(*read, *window, job.dropped) : nullptr;
                  std::lock_guard hold(job.lock);
                  job.read = std::move(read);
                  job.look = std::move(look);
                });
}

void open_file_on_worker(App& app, const fs::path& path, FileRead read, OpeningLanding landing) {
  open_file_on_worker(
      app, path,
      StoppableFileRead([read = std::move(read)](const std::shared_ptr<TileStore>& store, const std::atomic<bool>&) {
        return read(store);
      }),
      landing);
}

void open_file_on_worker(App& app, const fs::path& path, StoppableFileRead read, OpeningLanding landing) {
  open_file_on_worker(app, path, std::move(read), landing, nullptr);
}

void open_file_on_worker(App& app, const fs::path& path, StoppableFileRead read, OpeningLanding landing,
                         std::shared_ptr<OpeningPicture> picture) {
  if (!app.main_window) {
    FileLanding land;
    const std::atomic<bool> kept{false};
    try {
      land = read(app.store, kept);
    } catch (const std::bad_alloc&) {
      land = out_of_memory_landing(path);
    }
    return land(app);
  }
  start_opening(
      app, path, landing,
      [read = std::move(read)](DocumentOpening& job, const std::shared_ptr<TileStore>& store) {
        FileLanding land = read(store, job.dropped);
        std::lock_guard hold(job.lock);
        job.land = std::move(land);
      },
      std::move(picture));
}

bool finish_document_openings(App& app) {
  auto& openings = app.canvas_preparation.openings;
  bool opened = false;
  while (!openings.empty() && openings.front()->done) {
    std::shared_ptr<DocumentOpening> job = openings.front();
    openings.erase(openings.begin());
    if (FileLanding land = [&] {
          std::lock_guard hold(job->lock);
          return std::move(job->land);
        }()) {
      // Another kind of file becomes a new untitled tab, unless a Book was opened meanwhile.
      if (job->landing == OpeningLanding::Book || !refuse_in_book(app)) land(app);
      opened = true;
      continue;
    }
    auto [read, look] = [&] {
      std::lock_guard hold(job->lock);
      return std::pair(std::move(*job->read), std::move(job->look));
    }();
    // What changed while it was read is asked again: a Book opened since, the same file
    // opened by another way in the meantime.
    if (!refuse_in_book(app) && !activate_open_tab(app, job->path))
      install_read_document(app, job->path, std::move(read), job->stamp, true, std::move(look));
    opened = true;
  }
  if (!openings.empty()) request_app_redraw(app);  // the status line's progress moves on
  if (opened) return_home_unless_opened(app);
  step_opening_pictures(app);
  return opened;
}

const OpeningPicture* shown_opening_picture(const DocumentsPart& app) {
  const auto& openings = app.canvas_preparation.openings;
  if (openings.empty() || app.live || app.home_visible || app.book_open) return nullptr;
  const DocumentOpening& job = *openings.front();
  if (!job.picture || !job.took_window) return nullptr;
  std::lock_guard hold(job.picture->lock);
  return job.picture->width > 0 ? job.picture.get() : nullptr;
}

std::optional<float> opening_picture_progress(const DocumentsPart& app) {
  const auto& openings = app.canvas_preparation.openings;
  if (openings.empty() || !openings.front()->picture) return std::nullopt;
  return opening_picture_share(*openings.front()->picture);
}

std::optional<float> opening_picture_share(const OpeningPicture& picture) {
  std::lock_guard hold(picture.lock);
  // A whole first look before any rows (an SVG's page while its tiles are drawn) tells no share.
  if (picture.height == 0 || (picture.whole && picture.rows_taken == 0)) return std::nullopt;
  return opening_rows_share(picture.rows_taken, picture.rows_inflated, picture.height);
}

void step_opening_pictures(App& app) {
  auto& prep = app.canvas_preparation;
  if (!prep.openings.empty()) {
    DocumentOpening& job = *prep.openings.front();
    const bool sized = job.picture && [&] {
      std::lock_guard hold(job.picture->lock);
      return job.picture->width > 0;
    }();
    if (sized && !job.took_window && !app.book_open && !app.home_visible) {
      // Once: a document live now is parked in its tab while the picture shows, so nothing can
      // be painted or saved under a picture that is not a document yet. One that cannot be
      // parked (a stroke that will not settle, a timelapse recording, no tab to hold it) keeps
      // the window, and the picture opens in the status line as before.
      job.took_window = true;
      const std::optional<std::uint64_t> tab =
          app.live && app.active_tab < app.tabs.size() ? std::optional(app.tabs[app.active_tab].id) : std::nullopt;
      if (app.live && (!tab || !suspend_live_document(app))) {
        {
          // An open waiting for its picture to show goes on without it.
          std::lock_guard hold(job.picture->lock);
          job.picture->declined = true;
        }
        job.picture.reset();
      } else {
        if (tab) prep.parked_for_picture = tab;
        app.canvas_needs_composite = true;
        request_app_redraw(app);
      }
    }
  }
  // The parked document comes back when the picture gave no document (it failed, or was
  // cancelled), unless another one was made live meanwhile.
  const bool picture_pending =
      std::ranges::any_of(prep.openings, [](const auto& job) { return job->picture && job->took_window; });
  if (prep.parked_for_picture && (app.live || !picture_pending)) {
    const std::uint64_t tab = *std::exchange(prep.parked_for_picture, std::nullopt);
    if (!app.live)
      if (const auto index = tab_index_of(app, tab)) activate_document_tab(app, *index);
  }
}

std::optional<OpeningProgress> document_opening_progress(const DocumentsPart& app) {
  const auto& openings = app.canvas_preparation.openings;
  if (openings.empty()) return std::nullopt;
  const DocumentOpening& job = *openings.front();
  return OpeningProgress{display_name(job.path),
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - job.started).count()};
}

void cancel_document_openings(DocumentsPart& app) {
  if (app.canvas_preparation.openings.empty()) return;
  for (const auto& job : app.canvas_preparation.openings) job->dropped = true;
  app.canvas_preparation.openings.clear();
  return_home_unless_opened(app);
  request_app_redraw(app);
}

void open_image_file(App& app, const fs::path& path) {
  // A picture that decodes a strip at a time shows its rows as they come (picture_opening.h);
  // with no window there is nothing to show them in.
  std::shared_ptr<EarlyPictureOpen> early;
  if (auto& ahead = app.canvas_preparation.early_picture; ahead && ahead->path == path) early = std::exchange(ahead, nullptr);
  auto picture = early && app.main_window ? early->picture : app.main_window ? std::make_shared<OpeningPicture>() : nullptr;
  std::shared_ptr<EarlyPictureRead> read_ahead = early ? early->read : nullptr;
  open_file_on_worker(app, path, StoppableFileRead([path, picture, read_ahead](const std::shared_ptr<TileStore>& store, const std::atomic<bool>& dropped) -> FileLanding {
    // A cancelled opening stops decoding at its next strip of rows; its landing never runs.
    const PictureRowsWatch watch = picture ? opening_picture_watch(picture, &dropped) : PictureRowsWatch{};
    auto image = open_image_document(store, path, &dropped, picture ? &watch : nullptr, read_ahead);
    if (!image)
      return [path, error = image.error().display()](App& app) {
        show_notice(app, std::string(tr("open.image.title")), tr_error_text(import_failure_body(path, error)));
      };
    auto opened = std::make_shared<std::remove_reference_t<decltype(*image)>>(std::move(*image));
    return [opened, path, picture](App& app) {
      auto doc = std::make_unique<OpenDocument>();
      doc->content = std::move(opened->content);
      if (!install_document_in_new_tab(app, std::move(doc), &path)) return;
      // The levels its rows were reduced to while it decoded are the canvas's first look.
      if (picture) offer_opening_picture_levels(app, *picture);
      if (opened->profile_note)
        show_notice(app, std::string(tr("open.profile_converted.title")),
                    tr_error_text(*opened->profile_note, "import_note."));
    };
  }), OpeningLanding::Document, picture);
}

void open_document_command(DocumentsPart& app) {
  if (app.book_open) {
    show_notice(app, std::string(tr("open.book_open.title")), std::string(tr("open.book_open.standalone")));
    return;
  }
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Open;
  request.title = std::string(tr("open.panel.title"));
  request.filters = {{std::string(tr("open.filter.native")), {"quoril", "morvinel"}},
                     {std::string(tr("open.filter.psd")), {"psd", "psb"}},
                     {std::string(tr("open.filter.ora")), {"ora"}},
                     {std::string(tr("open.filter.svg")), {"svg", "svgz"}},
                     {std::string(tr("open.filter.image")), {"png", "jpg", "jpeg", "gif", "webp", "bmp", "tga", "tif", "tiff", "heic", "heif", "avif"}}};
  // The panel shows its first filter: every file the program opens, whatever its kind.
  FileFilter all{std::string(tr("open.filter.all")), {}};
  for (const FileFilter& kind : request.filters)
    all.extensions.insert(all.extensions.end(), kind.extensions.begin(), kind.extensions.end());
  request.filters.insert(request.filters.begin(), std::move(all));
  std::error_code error;
  if (app.settings.last_open_dir && fs::is_directory(*app.settings.last_open_dir, error)) {
    request.folder = app.settings.last_open_dir;
  } else if (app.live && app.live->path && app.live->path->has_parent_path()) {
    request.folder = app.live->path->parent_path();
  }
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  show_file_panel(app, PendingFileDialog::Purpose::OpenDocument, 0, request);
}

void open_chosen_document(App& app, const fs::path& path) {
  const std::string key = extension_key(path);
  if (key == "psd" || key == "psb" || key == "ora" || is_svg_key(key)) return open_path(app, path, OpenedBy::Command);
  // The panel offers images: one chosen there opens as a document of its own, not as a
  // Quoril document it is not.
  if (is_image_key(key)) return open_image_file(app, path);
  open_native_document_on_worker(app, path);
}

}  // namespace quoril
