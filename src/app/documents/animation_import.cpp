/*
 * Turns a GIF or a folder of images into a new document tab in two stages. A command opens a panel
 * tagged with its purpose; the matching `_from` function takes the chosen path, remembers a folder
 * for the next panel and starts the work. The worker prepares the frames against the tile store
 * and returns a landing, which installs the document or shows the error.
 */
#include "app/documents/animation_import.h"

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/documents/document_open.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "app/live_document.h"
#include "tiles/tile_store.h"
#include "io/raster/image_document.h"
#include "io/raster/image_sequence.h"
#include "settings/settings.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

// The separator goes in only once something is written: no notes give an empty string, and two
// give the first, a blank line, then the second.
std::string joined(const std::vector<std::string>& notes) {
  std::string out;
  for (const std::string& note : notes) {
    if (!out.empty()) out += "\n\n";
    out += tr_error_text(note, "import_note.");
  }
  return out;
}

void show_image_panel(DocumentsPart& app, PendingFileDialog::Purpose purpose, FileDialogRequest request) {
  std::error_code error;
  // The error code overload does not throw, so a remembered folder that has since gone is simply
  // not offered.
  if (app.settings.last_image_dir && fs::is_directory(*app.settings.last_image_dir, error))
    request.folder = app.settings.last_image_dir;
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  show_file_panel(app, purpose, 0, request);
}

void install_sequence(App& app, const std::string& title, std::expected<PreparedSequence, std::string> prepared);

// Decoding every frame takes seconds for a long sequence: it runs on a worker (the window
// keeps drawing, with the opening's progress and Cancel), and the new tab lands afterwards.
template <class Prepare>
void import_on_worker(App& app, const fs::path& path, std::string title, Prepare prepare) {
  open_file_on_worker(app, path, [title = std::move(title), prepare](const std::shared_ptr<TileStore>& store) {
    // Held by shared pointer so the landing can be copied and can still move the result out
    // through its const capture. That move empties the result, so a landing is good for one run.
    auto prepared = std::make_shared<std::expected<PreparedSequence, std::string>>(prepare(store));
    return FileLanding([title, prepared](App& app) { install_sequence(app, title, std::move(*prepared)); });
  });
}

void install_sequence(App& app, const std::string& title, std::expected<PreparedSequence, std::string> prepared) {
  if (!prepared) return show_notice(app, title, tr_error_text(prepared.error()));
  // Taken out first, because building the document below gives away the rest of the prepared
  // sequence.
  std::vector<std::string> notes = std::move(prepared->notes);
  auto doc = std::make_unique<OpenDocument>();
  doc->content = sequence_document(app.store, std::move(*prepared));
  // Without a new tab the notes are dropped, as they would describe a document nobody can see.
  if (!install_document_in_new_tab(app, std::move(doc))) return;
  if (!notes.empty()) show_notice(app, title, joined(notes));
}

}  // namespace

void import_gif_command(DocumentsPart& app) {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Open;
  request.title = std::string(tr("anim_import.gif_panel"));
  request.filters = {{"GIF", {"gif"}}};
  show_image_panel(app, PendingFileDialog::Purpose::ImportGif, std::move(request));
}

void import_gif_from(App& app, const fs::path& path) {
  // A bare "walk.gif" has no parent and keeps the earlier folder; "/art/walk.gif" stores "/art".
  if (path.has_parent_path()) app.settings.last_image_dir = path.parent_path();
  if (app.store && tile_store_fault(*app.store)) return;
  import_on_worker(app, path, std::string(tr("anim_import.gif")),
                   [path](const std::shared_ptr<TileStore>& store) { return prepare_gif_import(store, path); });
}

void import_image_sequence_command(DocumentsPart& app) {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::ChooseFolder;
  request.title = std::string(tr("anim_import.sequence_panel"));
  show_image_panel(app, PendingFileDialog::Purpose::ImportImageSequence, std::move(request));
}

void import_image_sequence_from(App& app, const fs::path& folder) {
  app.settings.last_image_dir = folder;
  // A store that reports a fault ends the import before any worker starts, though the folder stays
  // remembered.
  if (app.store && tile_store_fault(*app.store)) return;
  import_on_worker(app, folder, std::string(tr("anim_import.sequence")),
                   [folder](const std::shared_ptr<TileStore>& store) { return prepare_image_sequence(store, folder); });
}

}  // namespace quoril
