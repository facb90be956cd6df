#include "app/panels/export_sets_host.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <expected>
#include <map>
#include <functional>
#include <future>
#include <unordered_set>
#include <mutex>
#include <atomic>
#include <optional>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/export_job.h"
#include "app/effects/effects_mode.h"
#include "io/raster/export_notes.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "app/live_document.h"
#include "app/open_document.h"
#include "app/tools/object_commands_host.h"
#include "app/book/page_thumbnails.h"
#include "canvas/cpu/vector_raster.h"
#include "document/canvas_raster.h"
#include "io/raster/image_document.h"
#include "vector/draw_list.h"
#include "io/raster/layered_export.h"
#include "io/raster/svg_document.h"
#include "document/layer_tree.h"
#include "vector/geometry/node_bounds.h"
#include "vector/geometry/node_edits.h"
#include "common/pixel_resize.h"
#include "io/files/bounded_read.h"
#include "io/native/load/doc_restore_carried.h"
#include "platform/window.h"
#include "io/files/staged_write.h"
#include "io/raster/document_export.h"
#include "io/raster/export_encoders.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "vector/deliverable_edits.h"
#include "vector/export_set_jobs.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

// One file of a run: its crop of the composite (or, on the SVG route, its region of the
// canvas) and the size it is written at.
struct ExportFileJob {
  std::string file_name;
  bool svg = false;
  std::array<std::uint32_t, 4> source{};  // left, top, width, height of the snapshot
  std::array<float, 4> region{};          // the SVG's view box, canvas pixels
  std::uint32_t out_width = 0, out_height = 0;
  // An object set: only the chosen objects, layer by layer, drawn into the SVG or the PNG.
  std::optional<std::vector<SvgExportLayer>> objects;
  bool png = false;  // an object set written as PNG: its objects rendered alone
};

}  // namespace

// What the main thread and the worker share: the cancel flag (held under the lock for the
// final rename, so a cancel that comes first always stops publication) and the count of
// files written, for the progress line.
struct ExportRunControl {
  std::mutex lock;
  bool cancelled = false;
  std::atomic<std::uint32_t> written{0};
  std::uint32_t total = 0;
  std::function<void(std::size_t)> before_file;  // a test's stand-in for a worker that dies
};

struct ExportSetsState {
  std::vector<ExportSet> waiting;  // the sets whose destination the panel is asking for
  std::future<std::expected<fs::path, std::string>> result;
  std::shared_ptr<ExportRunControl> control;
  std::function<void(std::size_t)> before_file;
};

namespace {

ExportSetsState& state(App& app) {
  if (!app.export_sets) app.export_sets = std::make_shared<ExportSetsState>();
  return *app.export_sets;
}

std::string text_of(std::string_view key) { return std::string(tr(key)); }

void refuse(App& app, std::string body) { show_notice(app, text_of("notice.export_sets.cannot"), std::move(body)); }

std::expected<void, std::string> write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(
        tr_args("notice.export_sets.cannot_create", {{"path", path.string()}, {"error", tr_error_text(std::strerror(errno))}}));
  if (const auto failure = write_all(fd, bytes)) {
    ::close(fd);
    return std::unexpected(
        tr_args("notice.export_sets.cannot_write", {{"path", path.string()}, {"error", tr_error_text(*failure)}}));
  }
  const bool synced = sync_fully(fd) == 0;
  if (::close(fd) != 0 || !synced) return std::unexpected(tr_args("notice.export_sets.cannot_finish", {{"path", path.string()}}));
  // Read back, so a file the disk did not keep is never published.
  auto back = read_bounded_file(path, bytes.size() + 1);
  if (!back || back->size() != bytes.size() || !std::equal(back->begin(), back->end(), bytes.begin()))
    return std::unexpected(tr_args("notice.export_sets.not_read_back", {{"path", path.string()}}));
  return {};
}

bool rename_no_replace(const fs::path& from, const fs::path& to) { return rename_without_replacing(from, to) == 0; }

// Everything a run needs, taken from the document on the main thread: the layers with tiles
// of their own (the main thread may paint on while the worker composites), the files, and
// what the SVG files draw with.
struct ExportRun {
  DocumentLayers layers;
  std::uint32_t width = 0, height = 0;
  std::vector<ExportFileJob> jobs;
  fs::path destination;
  bool single = false;
  std::optional<std::array<std::uint8_t, 3>> page;
  std::vector<SymbolDefinition> symbols;
  // The switched-on folder masks as packed tiles, taken where the tiles live, for the
  // whole-canvas SVG files.
  std::map<std::uint64_t, std::vector<SharedBytes>> folder_masks;
};

// The whole canvas as SVG text: every exported layer rendered from the run's own copy.
std::expected<std::string, std::string> canvas_svg(const ExportRun& run) {
  std::vector<ExportLayerPixels> rendered;
  ExportClipBases bases(run.layers, run.width, run.height);
  for (const std::size_t index : exported_layer_indices(run.layers, AdjustmentLayers::Leave)) {
    auto layer = render_svg_export_layer(run.layers, index, run.width, run.height, &bases);
    if (!layer) return std::unexpected(layer.error());
    rendered.push_back(std::move(*layer));
  }
  // Each masked folder around the rendered layers keeps its mask, read once however many
  // layers it holds.
  SvgFolderMaskValues masks;
  for (const ExportLayerPixels& layer : rendered)
    for (const ExportFolderLink& folder : layer.folders)
      if (const auto blobs = run.folder_masks.find(folder.id); blobs != run.folder_masks.end() && !masks.contains(folder.id))
        masks.emplace(folder.id, mask_plane_from_blobs(blobs->second, run.width, run.height));
  auto images = encode_svg_folder_masks(masks, run.width, run.height);
  if (!images) return std::unexpected(images.error());
  auto items = svg_layers_from_pixels(rendered, *images);
  if (!items) return std::unexpected(items.error());
  return write_svg_document(*items, run.width, run.height, run.page, run.symbols);
}

// An object set's PNG pixels: the chosen objects alone over transparency, each layer's part a
// group with the layer's opacity and blend, mapped from the region onto the output size.
std::vector<std::uint8_t> object_set_pixels(const ExportRun& run, const ExportFileJob& job) {
  const float sx = float(job.out_width) / std::max(job.region[2] - job.region[0], 1e-6f);
  const float sy = float(job.out_height) / std::max(job.region[3] - job.region[1], 1e-6f);
  VectorNodeList roots;
  for (const SvgExportLayer& layer : *job.objects) {
    const auto* content = std::get_if<SvgVectorContent>(&layer.content);
    if (!content) continue;
    VectorGroup group;
    group.children = content->nodes;
    group.opacity = layer.opacity;
    group.blend = layer.blend;
    group.transform = {sx, 0, 0, sy, -job.region[0] * sx, -job.region[1] * sy};
    roots.push_back(make_vector_node(std::move(group)));
  }
  const PatternTileCache patterns = render_pattern_tiles(roots, run.layers.symbols);
  std::vector<std::uint8_t> pixels = render_vector_region(
      build_draw_list(roots), CanvasRegion{0, 0, std::int64_t(job.out_width), std::int64_t(job.out_height)}, &patterns);
  tile_to_straight_rgba8(pixels);
  return pixels;
}

// The worker: the composite (only when a snapshot needs it), every file into the staging
// folder, then one rename publishes them; a cancel is honoured before each file and at the
// rename. A worker that throws leaves nothing staged behind.
std::expected<fs::path, std::string> write_export_files(ExportRun& run, ExportRunControl& control, const fs::path& staging);

std::expected<fs::path, std::string> run_export_files(ExportRun run, std::shared_ptr<ExportRunControl> control) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  const fs::path staging =
      run.destination.parent_path() / fmt::format(".quoril-export-{}-{}.partial", ::getpid(), ns.count());
  if (::mkdir(staging.c_str(), 0777) != 0)
    return std::unexpected(tr_args("notice.export_sets.cannot_stage",
                                   {{"path", staging.string()}, {"error", tr_error_text(std::strerror(errno))}}));
  try {
    return write_export_files(run, *control, staging);
  } catch (...) {
    // The run ends without a result (the main thread says so); what it had staged is
    // removed so that no half-written files are left beside the destination.
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    throw;
  }
}

std::expected<fs::path, std::string> write_export_files(ExportRun& run, ExportRunControl& control, const fs::path& staging) {
  const auto failed = [&staging](const std::string& why) {
    return std::unexpected(tr_args("notice.export_sets.retained", {{"cause", why}, {"path", staging.string()}}));
  };
  const auto cancelled = [&control] {
    std::lock_guard hold(control.lock);
    return control.cancelled;
  };
  std::optional<std::vector<std::uint8_t>> composite;
  std::optional<std::string> svg_canvas;
  std::uint64_t total_bytes = 0;
  for (std::size_t index = 0; index < run.jobs.size(); ++index) {
    const ExportFileJob& job = run.jobs[index];
    if (cancelled()) return failed(text_of("notice.export_sets.cancelled"));
    if (control.before_file) control.before_file(index);
    std::vector<std::uint8_t> bytes;
    if (job.png) {
      auto png = encode_png_rgba(object_set_pixels(run, job), job.out_width, job.out_height);
      if (!png) return failed(tr_error_text(png.error()));
      bytes = std::move(*png);
    } else if (job.svg) {
      if (!svg_canvas && !job.objects) {
        auto text = canvas_svg(run);
        if (!text) return failed(text.error());
        svg_canvas = std::move(*text);
      }
      auto svg = set_svg_viewport(job.objects ? write_svg_document(*job.objects, run.width, run.height, run.page, run.symbols)
                                              : *svg_canvas,
                                  run.width, run.height, job.region, job.out_width, job.out_height);
      if (!svg) return failed(svg.error());
      bytes.assign(svg->begin(), svg->end());
    } else {
      if (!composite) {
        auto pixels = composite_document_rgba(run.layers, run.width, run.height, 0);
        if (!pixels) return failed(text_of("notice.export_sets.readback"));
        composite = std::move(*pixels);
      }
      const auto [left, top, width, height] = job.source;
      std::vector<std::uint8_t> crop;
      crop.reserve(std::size_t(width) * height * 4);
      for (std::uint32_t y = top; y < top + height; ++y) {
        const std::size_t at = (std::size_t(y) * run.width + left) * 4;
        if (at + std::size_t(width) * 4 > composite->size()) return failed(text_of("notice.export_sets.changed"));
        crop.insert(crop.end(), composite->begin() + std::ptrdiff_t(at),
                    composite->begin() + std::ptrdiff_t(at + std::size_t(width) * 4));
      }
      PixelBuffer scaled;
      std::span<const std::uint8_t> pixels = crop;
      if (job.out_width != width || job.out_height != height) {
        scaled = resample_rgba(crop, width, height, job.out_width, job.out_height);
        pixels = scaled;
      }
      auto png = encode_png_rgba(pixels, job.out_width, job.out_height);
      if (!png) return failed(tr_error_text(png.error()));
      bytes = std::move(*png);
    }
    total_bytes += bytes.size();
    if (total_bytes > kExportRunBytesMax) return failed(text_of("notice.export_sets.run_limit"));
    if (cancelled()) return failed(text_of("notice.export_sets.cancelled"));
    if (auto written = write_new_file(staging / job.file_name, bytes); !written) return failed(written.error());
    control.written.fetch_add(1);
  }
  std::unique_lock hold(control.lock);
  if (control.cancelled) return failed(text_of("notice.export_sets.cancelled"));
  if (run.single) {
    if (!rename_no_replace(staging / run.jobs.front().file_name, run.destination))
      return failed(tr_args("notice.export_sets.cannot_publish",
                             {{"path", run.destination.string()}, {"error", tr_error_text(std::strerror(errno))}}));
    hold.unlock();
    ::rmdir(staging.c_str());
  } else if (!rename_no_replace(staging, run.destination)) {
    return failed(tr_args("notice.export_sets.cannot_publish",
                             {{"path", run.destination.string()}, {"error", tr_error_text(std::strerror(errno))}}));
  }
  return run.destination;
}

// An object set's objects: each visible graphic layer cut down to the listed members (hidden
// ones never), their bounds' union as the region and its size at the scale.
struct ChosenObjects {
  std::vector<SvgExportLayer> layers;
  std::array<float, 4> region{};
  std::array<std::uint32_t, 2> size{};
};
std::expected<ChosenObjects, std::string> chosen_objects(const DocumentLayers& doc, const std::vector<std::uint64_t>& ids,
                                                         float scale) {
  const std::unordered_set<std::uint64_t> wanted(ids.begin(), ids.end());
  std::unordered_set<std::uint64_t> found;
  ChosenObjects out;
  std::optional<BoundsRect> box;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    const Layer& layer = doc.layers[i];
    if (!layer.graphic || !layer_is_effectively_visible(doc, i)) continue;
    VectorNodeList chosen = export_set_subtree(layer.graphic->nodes, wanted, found);
    if (chosen.empty()) continue;
    for (const VectorNodeRef& n : chosen)
      if (const auto b = find_node_bounds(chosen, n->id(), kIdentityTransform))
        box = box ? BoundsRect{std::fmin((*box)[0], (*b)[0]), std::fmin((*box)[1], (*b)[1]), std::fmax((*box)[2], (*b)[2]),
                               std::fmax((*box)[3], (*b)[3])}
                  : *b;
    out.layers.push_back({SvgVectorContent{std::move(chosen)}, layer.opacity, layer.blend_mode, {}});
  }
  if (ids.empty() || found.empty() || !std::all_of(ids.begin(), ids.end(), [&](std::uint64_t id) { return found.contains(id); }))
    return std::unexpected(text_of("notice.export_sets.objects_missing"));
  if (!box) return std::unexpected(text_of("notice.export_sets.no_bounds"));
  out.region = {(*box)[0], (*box)[1], (*box)[2], (*box)[3]};
  auto size = export_output_size(out.region[2] - out.region[0], out.region[3] - out.region[1], scale);
  if (!size) return std::unexpected(size.error());
  out.size = *size;
  return out;
}

void show_progress(App& app, const ExportRunControl& control) {
  app.status = StatusLine{text_of("status.exporting_sets"),
                          tr_args("status.exporting_sets.progress",
                                  {{"done", std::to_string(control.written.load())}, {"count", std::to_string(control.total)}}),
                          false};
}

}  // namespace

bool export_sets_running(const App& app) { return app.export_sets && app.export_sets->result.valid(); }

void export_export_sets(App& app, std::vector<ExportSet> sets) {
  if (!app.live) return;
  ExportSetsState& s = state(app);
  if (s.result.valid())
    return show_notice(app, text_of("notice.export_sets.running.title"), text_of("notice.export_sets.running.body"));
  if (sets.empty())
    return show_notice(app, text_of("notice.export_sets.nothing.title"), text_of("notice.export_sets.nothing.body"));
  const std::vector<std::uint64_t> selected = scoped_object_ids(app);
  for (ExportSet& set : sets) {
    auto scope = resolve_export_scope(set.scope, selected);
    if (!scope) return refuse(app, scope.error());
    set.scope = std::move(*scope);
  }
  s.waiting = std::move(sets);
  const bool svg_renderer = std::ranges::any_of(s.waiting, [](const ExportSet& set) {
    return set.format == 1 || std::holds_alternative<std::vector<std::uint64_t>>(set.scope);
  });
  if (svg_renderer) {
    auto lines = translated_export_notes(
        export_notes(ExportTarget::Svg, collect_export_features(app.live->content, app_workspace_code(app) == 2)));
    if (!lines.empty()) {
      return show_export_sets_question(app, std::move(lines));
    }
  }
  ask_export_sets_destination(app);
}

void drop_waiting_export_sets(App& app) { state(app).waiting.clear(); }

void ask_export_sets_destination(App& app) {
  ExportSetsState& s = state(app);
  if (!app.live || s.waiting.empty()) return;
  const std::vector<ExportSet>& sets = s.waiting;
  FileDialogRequest request;
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  if (sets.size() == 1) {
    request.mode = FileDialogRequest::Mode::Save;
    request.title = text_of("dialog.export_sets.file_title");
    const std::string extension = sets.front().format == 1 ? "svg" : "png";
    request.filters = {{extension, {extension}}};
    request.file_name = fmt::format("{}.{}", sets.front().name, extension);
  } else {
    request.mode = FileDialogRequest::Mode::ChooseFolder;
    request.title = text_of("dialog.export_sets.folder_title");
  }
  (void)show_file_panel(app, PendingFileDialog::Purpose::ExportSets, current_tab_id(app), request);
}

void export_sets_to(App& app, const fs::path& chosen) {
  ExportSetsState& s = state(app);
  std::vector<ExportSet> sets = std::exchange(s.waiting, {});
  if (!app.live || sets.empty() || s.result.valid()) return;
  const bool single = sets.size() == 1;
  fs::path destination = chosen;
  std::error_code ec;
  if (single) {
    const std::string extension = sets.front().format == 1 ? ".svg" : ".png";
    if (destination.extension() != extension) destination += extension;
    if (fs::exists(destination, ec)) return refuse(app, text_of("notice.export_sets.exists"));
  } else {
    destination = chosen / "Vector Export";
    for (int n = 2; fs::exists(destination, ec); ++n) destination = chosen / fmt::format("Vector Export {}", n);
  }
  const LoadedDocument& doc = app.live->content;
  auto plans = plan_export_sets(sets, doc.carried ? std::span<const Artboard>(doc.carried->record.advanced.deliverables.artboards)
                                                  : std::span<const Artboard>(),
                                doc.width, doc.height);
  if (!plans) return refuse(app, plans.error());
  // The worker composites and renders from a copy whose tiles are its own: the window keeps
  // drawing, and later edits do not reach the files.
  auto layers = detach_page_layers(app.store, doc.layers_state);
  if (!layers) return refuse(app, text_of("notice.export_sets.readback"));
  ExportRun run;
  run.layers = std::move(*layers);
  run.width = doc.width;
  run.height = doc.height;
  run.destination = destination;
  run.single = single;
  const std::uint32_t page = doc.layers_state.page_color;
  if (app.settings.svg_include_page && (page & 1) != 0)
    run.page = std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(page >> 8), static_cast<std::uint8_t>(page >> 16),
                                           static_cast<std::uint8_t>(page >> 24)};
  for (const auto& symbol : run.layers.symbols)
    if (symbol) run.symbols.push_back(*symbol);
  for (std::size_t i = 0; i < plans->size(); ++i) {
    const ExportSetPlan& plan = (*plans)[i];
    ExportFileJob job{plan.file_name, plan.svg_route, plan.snapshot.source, plan.region, plan.out_width, plan.out_height, {}};
    if (const auto* ids = std::get_if<std::vector<std::uint64_t>>(&sets[i].scope)) {
      auto chosen = chosen_objects(run.layers, *ids, sets[i].scale);
      if (!chosen) return refuse(app, chosen.error());
      job.region = chosen->region;
      job.out_width = chosen->size[0];
      job.out_height = chosen->size[1];
      job.objects = std::move(chosen->layers);
      job.png = sets[i].format != 1;
    }
    run.jobs.push_back(std::move(job));
  }
  if (std::ranges::any_of(run.jobs, [](const ExportFileJob& j) { return j.svg && !j.objects; }))
    for (const auto& [id, mask] : doc.layers_state.folder_masks) {
      if (!mask.enabled) continue;
      auto blobs = snapshot_grid_blobs(app.store, mask.tiles);
      if (!blobs) return refuse(app, text_of("notice.export_sets.readback"));
      run.folder_masks.emplace(id, std::move(*blobs));
    }
  s.control = std::make_shared<ExportRunControl>();
  s.control->total = std::uint32_t(run.jobs.size());
  s.control->before_file = s.before_file;
  s.result = std::async(std::launch::async, run_export_files, std::move(run), s.control);
  show_progress(app, *s.control);
  request_app_redraw(app);
}

bool poll_export_sets(App& app) {
  ExportSetsState& s = state(app);
  if (!s.result.valid()) return false;
  if (s.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (s.control) show_progress(app, *s.control);
    return false;
  }
  std::expected<fs::path, std::string> outcome = std::unexpected(text_of("notice.export_sets.worker_stopped"));
  try {
    outcome = s.result.get();
  } catch (...) {
    // A worker that died reported nothing: the run is a failure like any other.
  }
  s.control.reset();
  app.status.reset();
  const bool quit_waits = app.quitting && app.shutdown_deadline.has_value();
  if (!outcome) {
    show_notice(app, text_of("notice.export_sets.unpublished"), tr_error_text(outcome.error()));
    if (quit_waits) cancel_quit(app);  // the failure is seen before anything closes
  } else if (!quit_waits) {
    note_export_finished(app, *outcome);
  }
  request_app_redraw(app);
  return true;
}

std::optional<ExportSetsProgress> export_sets_progress(const App& app) {
  if (!export_sets_running(app) || !app.export_sets->control) return std::nullopt;
  const ExportRunControl& c = *app.export_sets->control;
  std::lock_guard hold(app.export_sets->control->lock);
  return ExportSetsProgress{c.written.load(), c.total, c.cancelled};
}

void cancel_export_sets(App& app) {
  if (!export_sets_running(app) || !app.export_sets->control) return;
  {
    std::lock_guard hold(app.export_sets->control->lock);
    app.export_sets->control->cancelled = true;
  }
  request_app_redraw(app);
}

void set_export_sets_before_file(App& app, std::function<void(std::size_t)> call) { state(app).before_file = std::move(call); }

void finish_export_sets(App& app) {
  ExportSetsState& s = state(app);
  if (s.result.valid()) s.result.wait();
}

}  // namespace quoril
