/*
 * Saves the original file kept inside a placed layer to disk, and swaps a placed layer's contents
 * for another image file. Each job has two halves: a command checks the active layer and opens a
 * file panel, then a second function does the work with the chosen path. The layer's id, stored on
 * the pending panel, links the halves. Each half checks `app.live` for itself, and refusals before
 * the panel opens are silent, while read, decode and write failures show a notice.
 */
#include "app/documents/placed_image_host.h"

#include <cstring>

#include "app/app.h"
#include "app/documents/document_save.h"
#include "app/documents/file_panels.h"
#include "app/live_document.h"
#include "document_commands/placed_images.h"
#include "files/bounded_read.h"
#include "files/staged_write.h"
#include "io/raster/image_import.h"
#include "platform/window.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

// Why a replacement file could not be read: the size limit in the Part's words, else the
// system's.
std::string read_failure(const BoundedReadError& e) {
  // The reason is only the tail of a sentence: the caller puts it through `tr_error_text` and into
  // the notice beside the path.
  if (std::holds_alternative<BoundedReadError::TooLarge>(e.value)) return std::string(kPlacedTooLarge);
  // Uses the error number stored with the failure, since `errno` may have been overwritten by
  // later calls.
  if (const auto* io = std::get_if<BoundedReadError::Io>(&e.value)) return std::strerror(io->error_number);
  if (std::holds_alternative<BoundedReadError::NotRegularFile>(e.value)) return "it is not a regular file";
  // Whatever was not matched above ends here, so a new alternative in `BoundedReadError` needs its
  // own test before this line or it is reported as a memory shortage.
  return "there is not enough memory to read it";
}

void show_panel(DocumentsPart& app, FileDialogRequest request, PendingFileDialog::Purpose purpose, std::uint64_t layer_id) {
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  // The id is written only when the panel was put up; otherwise `file_dialog` may not hold this
  // request.
  if (show_file_panel(app, purpose, current_tab_id(app), request)) app.file_dialog->layer_id = layer_id;
}

}  // namespace

void export_placed_original_command(DocumentsPart& app) {
  if (!app.live) return;
  const auto original = active_placed_original(app.live->content.layers_state);
  if (!original) return;
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.title = std::string(tr("placed.export_original"));
  request.filters = {{std::string(tr("placed.original_filter")), {original->extension}}};
  request.file_name = original->display_name;
  request.folder = documents_folder();
  show_panel(app, std::move(request), PendingFileDialog::Purpose::ExportPlacedOriginal, original->layer_id);
}

void write_placed_original(DocumentsPart& app, const fs::path& path, std::uint64_t layer_id) {
  if (!app.live) return;
  // Looked up by the id the panel carried, not by the active layer, which can differ from the one
  // the export began on.
  const auto bytes = placed_original_bytes(app.live->content.layers_state, layer_id);
  if (!bytes) return;
  // Staged, so a failed write never leaves a cut-off file where an older one was.
  if (auto written = write_file_atomically(path, *bytes); !written)
    return show_notice(app, std::string(tr("placed.export_original")),
                       tr_args("placed.export_failed", {{"path", path.string()}, {"reason", tr_error_text(written.error())}}));
  const auto original = active_placed_original(app.live->content.layers_state);
  show_status(app, std::string(tr("placed.exported")), original ? original->display_name : path.filename().string(), false);
  request_app_redraw(app);
}

void replace_placed_contents_command(DocumentsPart& app) {
  if (!app.live) return;
  bool allowed = false;
  std::uint64_t layer_id = 0;
  run_layer_command(app, [&](LayerCommandContext& ctx) {
    allowed = can_replace_placed_contents(ctx);
    if (allowed) layer_id = active_layer(ctx.doc).id;
  });
  // `layer_id` is still 0 when the command was refused or the lambda never ran, so no panel may
  // open with it.
  if (!allowed) return;
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Open;
  request.title = std::string(tr("placed.replace_contents"));
  request.filters = {{std::string(tr("dialog.import.filter_images")), {"png", "jpg", "jpeg", "bmp", "gif", "tif", "tiff", "webp"}}};
  show_panel(app, std::move(request), PendingFileDialog::Purpose::ReplacePlacedContents, layer_id);
}

// Reads and decodes the whole file before the layer command runs, so a file that is too large or
// undecodable leaves the document untouched.
void replace_placed_contents_from(DocumentsPart& app, const fs::path& path, std::uint64_t layer_id) {
  if (!app.live) return;
  auto fail = [&](std::string_view reason) {
    show_notice(app, std::string(tr("placed.replace_contents")),
                tr_args("placed.replace_failed", {{"path", path.string()}, {"reason", tr_error_text(reason)}}));
  };
  auto bytes = read_bounded_file(path, kPlacedOriginalLimit);
  if (!bytes) return fail(read_failure(bytes.error()));
  auto image = decode_import_bytes(*bytes, path.extension() == ".tga");
  if (!image) return fail(image.error().display());
  const std::optional<std::string> note = color_profile_converted_note(image->profile, "The replacement image");
  // Must follow the decode, which reads `*bytes`: here the file's bytes and the pixels are moved
  // out, leaving only the new width, height and name copied or built.
  PlacedReplacement replacement{std::move(*bytes), replacement_file_name(path.filename().string()), image->width,
                                image->height, std::move(image->pixels)};
  bool replaced = false;
  run_layer_command(app, [&](LayerCommandContext& ctx) {
    replaced = replace_placed_contents(ctx, layer_id, std::move(replacement));
  });
  // The colour profile note waits for the result, so a refused replacement doesn't announce a
  // conversion.
  if (replaced && note) show_notice(app, std::string(tr("open.profile_converted.title")), tr_error_text(*note, "import_note."));
}

}  // namespace quoril
