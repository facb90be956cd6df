// The reference host's state, shared by its interface side (reference_host.cpp,
// reference_window.cpp) and its document side (reference_document.cpp), which cannot share
// one file: the interface's and the stored records' colour types have one name.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/app_parts.h"
#include "app/reference/reference_host.h"
#include "app/app_handles.h"
#include "ui/dialogs/reference_board.h"
#include "ui/gui/gui_renderer.h"

namespace quoril {

class UiContext;

struct ReferenceTexture {
  const void* pixels = nullptr;  // the pixel buffer it was made from
  UiTexture texture;
};

struct ReferenceHost {
  ReferenceBoard board;
  // The document the board belongs to, and the pixel buffers of the record last written
  // to it: a record that differs was replaced (another document at the same address).
  const void* bound = nullptr;
  std::vector<const void*> written;
  // Textures by image id (main thread, GL current).
  std::unordered_map<std::uint64_t, ReferenceTexture> textures;
  std::optional<ReferenceWindowAsk> window_request;
  bool popped_out = false;
  bool redraw = false;
  // Where the drag over the main window last said the pointer is.
  std::optional<std::pair<double, double>> drag_pointer;
  ReferenceWindowPtr window;  // while the board is popped out
};

ReferenceHost& reference_host(AppCore& app);

// ---- the document side (reference_document.cpp)

// Binds the board to the live document: rebuilt from its record when the live document
// changed; emptied without one.
void bind_reference_board(DocumentsPart& app);
// Writes a changed board to the live document's record; a change the user made leaves the
// document unsaved.
void store_reference_board(DocumentsPart& app);

// ---- the interface side

// The board in the current toolkit window of `ui`, bound and stored around it; textures
// made for new images. `in_window`: the Reference window's.
void reference_board_body(ToolsPart& app, UiContext& ui, std::vector<AppAction>& actions, bool in_window);
// Opens the dock's Reference tab and brings it to the front.
void show_reference_panel_tab(AppCore& app);

}  // namespace quoril
