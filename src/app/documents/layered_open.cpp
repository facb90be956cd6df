#include "app/documents/layered_open.h"

#include <fmt/format.h>

#include <memory>

#include "app/app.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "app/live_document.h"
#include "io/native/save/save_outcome.h"
#include "io/raster/layered_import.h"
#include "io/raster/openraster_import.h"
#include "io/raster/psd_import.h"
#include "io/raster/svg_import.h"
#include "settings/settings.h"

namespace quoril {

namespace fs = std::filesystem;

void import_layered_document(App& app, LayeredImport&& import, const fs::path& path, std::string_view format_name,
                             std::string_view source_name) {
  const std::string name = save_display_name(path);
  std::vector<std::string> notes = std::move(import.notes);
  auto built = build_layered_document(app.store, std::move(import), name);
  if (!built) return show_notice(app, fmt::format("Could not import {}", format_name), built.error());
  auto doc = std::make_unique<OpenDocument>();
  doc->content = std::move(*built);
  if (!install_document_in_new_tab(app, std::move(doc))) return;
  if (!notes.empty()) show_notice(app, "Imported with changes", imported_with_changes_body(name, source_name, notes));
}

void import_openraster_file(App& app, const fs::path& path) {
  if (app.book_open)
    return show_notice(app, "Book is open", "Close the open Book before importing an OpenRaster document.");
  auto imported = read_openraster_file(path);
  if (!imported)
    return show_notice(app, "Could not import OpenRaster",
                       fmt::format("{} could not be imported.\n\n{}", save_display_name(path), imported.error()));
  import_layered_document(app, std::move(*imported), path, "OpenRaster", "its source program");
}

void import_svg_file(App& app, const fs::path& path) {
  if (app.book_open)
    return show_notice(app, "Book is open", "Close the open Book before importing an SVG as a standalone document.");
  const SvgOutlineStrokes outline = app.settings.svg_outline_uneven_strokes ? SvgOutlineStrokes::Yes : SvgOutlineStrokes::No;
  auto opened = open_svg_document(app.store, path, outline);
  if (!opened)
    return show_notice(app, "Could not import SVG",
                       fmt::format("{} could not be imported.\n\n{}", save_display_name(path), opened.error()));
  const std::string name = save_display_name(path);
  std::vector<std::string> notes = std::move(opened->notes);
  auto doc = std::make_unique<OpenDocument>();
  doc->content = std::move(opened->content);
  if (!install_document_in_new_tab(app, std::move(doc))) return;
  if (!notes.empty()) show_notice(app, "Imported with changes", imported_with_changes_body(name, "its source program", notes));
}

void import_psd_file(App& app, const fs::path& path) {
  if (app.book_open)
    return show_notice(app, "Book is open", "Close the open Book before importing a PSD as a standalone document.");
  auto imported = read_psd_file(path);
  if (!imported)
    return show_notice(app, "Could not import PSD",
                       fmt::format("{} could not be imported.\n\n{}", save_display_name(path), imported.error()));
  import_layered_document(app, std::move(*imported), path, "PSD", "Photoshop");
}

void import_layered_command(App& app) {
  if (app.book_open)
    return show_notice(app, "Book is open", "Close the open Book before importing a layered document.");
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Open;
  request.title = "Open Photoshop, OpenRaster or SVG File";
  request.filters = {{"Layered document", {"psd", "psb", "ora", "svg"}}};
  std::error_code error;
  if (app.settings.last_open_dir && fs::is_directory(*app.settings.last_open_dir, error))
    request.folder = app.settings.last_open_dir;
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  show_file_panel(app, PendingFileDialog::Purpose::ImportLayered, 0, request);
}

}  // namespace quoril
