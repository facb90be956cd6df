// The selection host's state, shared by its files (commands and clipboard in
// selection_host.cpp; paint, Quick Mask and the canvas overlay in selection_overlay.cpp; the
// toolbar and the Modify Selection dialog in selection_toolbar_host.cpp). Nothing outside the
// host includes it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_parts.h"
#include "app/canvas/view_mapping.h"
#include "tiles/tile_store.h"
#include "common/pixel_rect.h"
#include "edit/pixel_clipboard.h"
#include "edit/quick_mask.h"
#include "edit/selection_commands.h"
#include "edit/selection_gesture.h"
#include "edit/selection_outline.h"
#include "platform/system_clipboard.h"
#include "ui/gui/ui_rect.h"
#include "ui/selection/modify_selection_dialog.h"
#include "ui/selection/rename_channel_dialog.h"

namespace quoril {

struct App;

namespace gpu {
class Device;
class Texture;
class TextureView;
}  // namespace gpu

struct PendingPaste {
  bool new_layer = false;
  std::chrono::steady_clock::time_point started;
  bool reference_board = false;  // the image goes onto the reference board
};

// A canvas-sized GPU texture made from the selection plane, with the part still to copy.
struct MaskTexture {
  const gpu::Device* device = nullptr;  // the device it was made on
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::TextureView> view;
  std::uint64_t width = 0, height = 0;
  std::optional<PixelRect> pending;
};

struct SelectionHost {
  // The document the selection belongs to (its tab id and size).
  std::uint64_t tab_id = ~std::uint64_t{0};
  std::uint64_t width = 0, height = 0;
  SelectionSession session;
  SelectionGesture gesture;
  QuickMaskState quick_mask;

  std::optional<PixelClipboard> clipboard;
  std::optional<PublishedClipboardImage> published;
  std::unique_ptr<SystemClipboard> system;
  bool system_tried = false;
  std::optional<PendingPaste> pending_paste;

  std::vector<OutlineRun> outline;
  bool outline_stale = true;
  bool outline_shown = false;  // the last frame drew the outline (it marches on a timer)
  MaskTexture gpu;   // R8 coverage, for passes that limit to the selection
  MaskTexture tint;  // RGBA, the red of protected areas while Quick Mask is on

  std::optional<ModifySelectionDialog> modify_dialog;
  std::optional<RenameChannelDialogState> rename_channel_dialog;
  // The canvas viewport of the last frame: where the action bar hangs without an anchor.
  std::optional<UiRect> canvas_area;
};

// The host with its selection sized to the live document; none without one.
SelectionHost* live_host(SelectionPart& app);
// After the selection changed: the outline and anchor follow, and a frame is asked for.
void selection_changed(AppCore& app, SelectionHost& h);

// The active layer is not the bottom (paper) one.
bool active_layer_above_bottom(DocumentsPart& app);
// The dock shows the Vector workspace.
bool vector_workspace_shown(AppCore& app);


// ---- the layer mask as the edit target (selection_mask_edit.cpp)

// The active layer's mask inside the selection into the clipboard (grey = the mask value,
// alpha = the coverage); false when nothing was copied, the clipboard then unchanged.
bool copy_layer_mask_inside_selection(DocumentsPart& app, SelectionHost& h);
// Hides the selected part of the active layer's mask (with `outside`, the unselected part):
// only the cells whose values change get new tiles, one undo step. False when nothing
// changed (a locked layer, no mask, nothing selected there).
std::expected<bool, GpuTileError> delete_on_layer_mask(SelectionPart& app, SelectionHost& h, bool outside);

}  // namespace quoril
