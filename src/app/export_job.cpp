/*
 * Runs an export in three steps on the main thread with the slow part on a worker: the command
 * shows the save panel, export_image_to composites the pixels and hands them to std::async, and
 * poll_image_export collects the result. The steps share app.running_export, which is set when the
 * worker starts, stays until the poll takes the result, and blocks a second export meanwhile. An
 * import has no worker here: the file is decoded and added as a layer in the call that receives
 * its path.
 */
#include "app/export_job.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <vector>

#include "app/app.h"
#include "app/app_commands.h"
#include "app/document_save.h"
#include "app/document_tabs.h"
#include "app/file_panels.h"
#include "app/live_document.h"
#include "common/utf8_lossy.h"
#include "document/commands/layer_commands.h"
#include "edit/undo_history.h"
#include "io/raster/document_export.h"
#include "io/raster/image_document.h"
#include "io/raster/image_import.h"
#include "platform/window.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

struct ExportFormat {
  const char* filter_name;
  std::vector<std::string> extensions;
  const char* label;
};

ExportFormat format_of(ImageExportKind kind) {
  switch (kind) {
    case ImageExportKind::Png: return {"PNG image", {"png"}, "PNG"};
    case ImageExportKind::Jpeg: return {"JPEG image", {"jpg", "jpeg"}, "JPEG"};
  }
  return {"PNG image", {"png"}, "PNG"};
}

// Ignores ASCII case, so "Photo.JPG" counts as having jpg. The name must be longer than the dot
// and extension together: ".png" has 4 characters, which is not more than 3 + 1, so it does not
// count.
bool ends_with_extension(const fs::path& path, const std::vector<std::string>& extensions) {
  std::string name = path.filename().string();
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const std::string& ext : extensions)
    if (name.size() > ext.size() + 1 && name.ends_with("." + ext)) return true;
  return false;
}


PendingFileDialog::Purpose export_purpose(ImageExportKind kind) {
  return kind == ImageExportKind::Jpeg ? PendingFileDialog::Purpose::ExportJpeg
                                       : PendingFileDialog::Purpose::ExportPng;
}

}  // namespace

std::string export_stem(const fs::path* document_path) {
  if (!document_path || !document_path->has_filename()) return "artwork";
  const std::string name = document_path->filename().string();
  std::string stem = name;
  if (name != ".." ) {
    // The last dot splits the name, so "sky.v2.png" gives "sky.v2"; a dot at position 0 does not
    // split, so ".hidden" stays whole.
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) stem = name.substr(0, dot);
  }
  const std::vector<std::uint8_t> bytes(stem.begin(), stem.end());
  // utf8_lossy alters bytes that are not valid UTF-8, so a stem that comes back different gives
  // way to the fallback name.
  if (stem.empty() || utf8_lossy(bytes) != stem) return "artwork";
  return stem;
}

void export_image_command(App& app, ImageExportKind kind) {
  if (!app.live) {
    if (kind == ImageExportKind::Png) no_document_notice(app);
    return;
  }
  if (!finish_pending_edits(app)) return;
  const ExportFormat format = format_of(kind);
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.title = fmt::format("Export {}", format.label);
  request.filters = {{format.filter_name, format.extensions}};
  const fs::path* path = app.live->path ? &*app.live->path : nullptr;
  request.file_name = fmt::format("{}.{}", export_stem(path), format.extensions.front());
  // A root path is its own parent and a bare file name has none; both leave the folder unset, so
  // the documents folder is proposed instead.
  if (path && path->has_parent_path() && path->parent_path() != *path) request.folder = path->parent_path();
  if (!request.folder) request.folder = documents_folder();
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  show_file_panel(app, export_purpose(kind), current_tab_id(app), request);
}

void export_image_to(App& app, ImageExportKind kind, fs::path chosen) {
  if (!app.live) return;
  // Replacing running_export while its task runs would destroy a std::async future, and that
  // blocks the main thread until the task ends.
  if (app.running_export || app.job || app.running_save) {
    show_notice(app, "Export not started", "Another save or export is still running. Try again when it has finished.");
    return;
  }
  const ExportFormat format = format_of(kind);
  if (!ends_with_extension(chosen, format.extensions)) chosen += "." + format.extensions.front();
  // Open edits settle before the composite so that the exported pixels contain them.
  if (!finish_pending_edits(app)) return;
  const LoadedDocument& doc = app.live->content;
  RasterExportOptions options;
  options.format = kind == ImageExportKind::Jpeg ? RasterExportFormat::Jpeg : RasterExportFormat::Png;
  options.dpi = doc.dpi;
  // The flattened pixels are taken here, where the tiles live; the rest runs on the worker.
  auto pixels = composite_document_rgba(doc.layers_state, doc.width, doc.height, options.background);
  if (!pixels) {
    show_notice(app, "Export failed", fmt::format("{} could not be exported.\n\n{}",
                                                  chosen.filename().string(), pixels.error()));
    return;
  }
  auto running = std::make_unique<RunningExport>();
  running->destination = chosen;
  // The task owns the image and its own copies of the options and path, so later edits to the
  // document cannot reach it. The launch policy matters to the poll: a deferred task would never
  // report ready.
  running->result = std::async(std::launch::async, [image = ExportImage{std::move(*pixels), doc.width, doc.height},
                                                    options, chosen]() mutable {
    if (options.format == RasterExportFormat::Jpeg)
      return export_jpeg_file(std::move(image), options.crop, options.resize, options.watermark, chosen);
    return export_png_file(std::move(image), options.crop, options.resize, options.dpi, options.watermark, chosen);
  });
  app.running_export = std::move(running);
  show_status(app, fmt::format("Exporting {}\u2026", chosen.filename().string()), {}, false);
  request_app_redraw(app);
}

bool poll_image_export(App& app) {
  if (!app.running_export) return false;
  RunningExport& running = *app.running_export;
  // A zero wait only asks for the state, so the main thread is not held up while the worker runs.
  if (running.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  auto written = running.result.get();
  // running refers into the object that the reset below destroys, so the result and the
  // destination are taken out first.
  const fs::path destination = std::move(running.destination);
  app.running_export.reset();
  app.status.reset();
  if (!written) {
    show_notice(app, "Export failed",
                fmt::format("{} could not be exported.\n\n{}", destination.filename().string(), written.error()));
  } else {
    note_export_finished(app, destination);
    if (written->leftover_warning) show_notice(app, "Export complete", *written->leftover_warning);
  }
  request_app_redraw(app);
  return true;
}

// Only waits: the result stays in the future and no notice is shown. Waiting on a future without
// shared state is undefined, hence the valid check.
void finish_image_export(App& app) {
  if (app.running_export && app.running_export->result.valid()) app.running_export->result.wait();
}

void import_image_layer_command(App& app) {
  if (!app.live) return;
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Open;
  request.title = "Import Image";
  request.filters = {{"Images", {"png", "jpg", "jpeg", "webp", "tif", "tiff", "gif", "bmp", "tga", "heic", "heif",
                                 "avif"}}};
  if (app.live->path && app.live->path->has_parent_path()) request.folder = app.live->path->parent_path();
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  show_file_panel(app, PendingFileDialog::Purpose::ImportImageLayer, current_tab_id(app), request);
}

void import_image_layer_from(App& app, const fs::path& path) {
  if (!app.live || !app.store) return;
  // Decoding comes before the layer command, so an unreadable file leaves the layers and the undo
  // history as they were.
  auto image = decode_import_image(path);
  if (!image) return show_notice(app, "Import image", import_failure_body(path, image.error().display()));
  const std::optional<std::string> note = color_profile_converted_note(image->profile, "This image");
  run_layer_command(app, [&](LayerCommandContext& ctx) {
    const std::uint64_t index =
        add_image_layer_to_document(ctx.doc, ctx.tiles, ctx.width, ctx.height, *image, image_layer_name(path));
    // An index outside the layer list means there is no new layer to record, so no undo entry is
    // pushed.
    if (index < ctx.doc.layers.size())
      push_undo_entry(ctx.history, LayerAddedEntry{index, ctx.doc.layers[index].id});
  });
  if (note) show_notice(app, "Color profile converted", *note);
}

}  // namespace quoril
