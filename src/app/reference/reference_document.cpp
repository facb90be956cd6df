/*
 * Moves reference images between the live document's stored record and the one board the host
 * keeps. Work on the board runs in a fixed order: bind it to the live document, change it, then
 * store it back. The host remembers the document and the pixel buffer addresses of the record it
 * last saw, and that pair decides whether the board is still current or has to be rebuilt. Pasted
 * pixels and decoded files both follow this order and bring the board forward once an image went
 * in.
 */
#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "app/live_document.h"
#include "app/reference/reference_host_state.h"
#include "io/raster/image_import.h"
#include "ui/dialogs/reference_board_store.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

// Addresses in record order, so comparing two lists shows images added, removed, replaced or
// reordered, but no other difference. No record and a record without images both give an empty
// list.
std::vector<const void*> pixel_buffers(const std::optional<ReferenceBoardData>& record) {
  std::vector<const void*> out;
  if (record)
    for (const ReferenceImageData& image : record->images) out.push_back(image.pixels.get());
  return out;
}

// The file's name for a failure line: its last component, or the whole path without one.
std::string display_name(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.empty() ? path.string() : name;
}

}  // namespace

void bind_reference_board(DocumentsPart& app) {
  ReferenceHost& host = reference_host(app);
  OpenDocument* doc = app.live.get();
  if (!doc) {
    if (host.bound || !host.board.images.empty()) host.board = ReferenceBoard{};
    host.bound = nullptr;
    host.written.clear();
    return;
  }
  const auto& record = doc->content.reference_board;
  // The same document with the same buffers keeps the board as it is; a rebuild here would throw
  // away board state not yet stored.
  if (host.bound == doc && pixel_buffers(record) == host.written) return;
  ReferenceBoards stored;
  if (record) stored.boards.push_back(*record);
  host.board = restore_reference_board(stored);
  host.bound = doc;
  host.written = pixel_buffers(record);
  // Rebuilding is no change: with the flag left set, the next store would write the record
  // straight back.
  host.board.changed = false;
}

// Does nothing unless the board is bound to the live document, so one document's images can't end
// up in another's record. `changed` decides whether the record is rewritten, `modified` whether
// the document becomes unsaved.
void store_reference_board(DocumentsPart& app) {
  ReferenceHost& host = reference_host(app);
  OpenDocument* doc = app.live.get();
  if (!doc || host.bound != doc) return;
  ReferenceBoard& board = host.board;
  if (board.changed) {
    board.changed = false;
    std::optional<ReferenceBoardData> record = clone_reference_board(board);
    // An image whose pixels are those that were loaded keeps its stored PNG: the save writes
    // it as it stands instead of encoding it again.
    if (record && doc->content.reference_board) {
      for (ReferenceImageData& image : record->images) {
        for (const ReferenceImageData& old : doc->content.reference_board->images)
          if (old.pixels == image.pixels && old.png) image.png = old.png;
      }
    }
    // The old record is replaced only after the loop above has taken its PNGs.
    doc->content.reference_board = std::move(record);
    // Without the new addresses the next bind would take this record for a foreign one and rebuild
    // the board.
    host.written = pixel_buffers(doc->content.reference_board);
  }
  if (std::exchange(board.modified, false)) doc->side_changes = true;
}

namespace {

// After an image went onto the board: the board comes forward and is drawn again.
void bring_board_forward(AppCore& app) {
  if (reference_popped_out(app)) {
    request_reference_window(app, {ReferenceWindowRequest::BringToFront});
  } else {
    show_reference_panel_tab(app);
  }
  request_reference_redraw(app);
}

}  // namespace

void paste_into_reference_board(DocumentsPart& app, const std::vector<std::uint8_t>& rgba, std::uint64_t width,
                                std::uint64_t height) {
  if (!app.live || width == 0 || height == 0) return;
  // The clipboard refuses edges past 8192, so the product fits; the checks keep it honest.
  if (width > UINT32_MAX || height > UINT32_MAX || width > SIZE_MAX / 4 / height) return;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  // A 2 by 2 image needs 16 bytes: 15 are ignored, and of 20 the first 16 are used.
  if (rgba.size() < bytes) return;
  bind_reference_board(app);
  ReferenceHost& host = reference_host(app);
  ReferencePixels pixels{std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(bytes)),
                         static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  if (!add_reference_image(host.board, limit_reference_image(std::move(pixels)))) {
    const ReferenceNotice full = reference_paste_full_notice();
    show_notice(app, full.title, full.body);
    return;
  }
  store_reference_board(app);
  bring_board_forward(app);
  request_app_redraw(app);
}

void load_reference_images(DocumentsPart& app, const std::vector<fs::path>& paths) {
  if (!app.live) return;
  bind_reference_board(app);
  ReferenceHost& host = reference_host(app);
  std::vector<std::string> failures;
  std::size_t not_added = 0;
  bool added = false;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    // Tested before decoding, so no file is read for a full board. With five paths and the board
    // full at k = 3, not_added is 2.
    if (host.board.images.size() >= kReferenceBoardMax) {
      not_added = paths.size() - k;
      break;
    }
    auto image = load_raster_image(paths[k]);
    if (!image) {
      // A file that fails to load is noted and the loop goes on; a full board ends it.
      failures.push_back(fmt::format("{} ({})", display_name(paths[k]), image.error()));
      continue;
    }
    ReferencePixels pixels{std::move(image->pixels), image->width, image->height};
    if (!add_reference_image(host.board, limit_reference_image(std::move(pixels)))) {
      not_added = paths.size() - k;
      break;
    }
    added = true;
  }
  store_reference_board(app);
  if (const auto notice = reference_import_notice(failures, not_added)) show_notice(app, notice->title, notice->body);
  if (added) bring_board_forward(app);
  request_app_redraw(app);
}

}  // namespace quoril
