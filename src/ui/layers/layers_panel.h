// The layers panel's body: the active-layer strip at the top, the scrolling list of folder
// and layer rows, and the action bar at the bottom. Drawn once per frame inside the panel's
// child window; every change is an appended `AppAction`.
//
// Only the rows inside the visible part of the list are laid out: the rows all have one
// height, so the list skips straight to the first visible one. Thumbnails are asked for
// only for those rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "document/layers.h"
#include "ui/commands/app_action.h"

namespace quoril {

class UiContext;

// A texture of the toolkit with its size in pixels; a null texture or a zero size draws no
// picture.
struct LayerThumb {
  void* texture = nullptr;
  std::uint32_t width = 0, height = 0;
};

struct LayersPanelInput {
  const DocumentLayers* layers = nullptr;
  // Asked only for the rows drawn in this frame.
  std::function<LayerThumb(std::uint64_t layer_id)> thumbnail;
  std::function<LayerThumb(std::uint64_t layer_id)> mask_thumbnail;
  std::uint8_t row_size = 1;       // 0 Compact, 1 Comfortable, 2 Large (touch)
  std::uint32_t state_word = 1;    // bit 0 open, bit 8 animation frames, bits 16-23 mode
  std::string delete_chord;        // the shortcut text of delete_layer
  bool mask_editing = false;       // painting goes to the active layer's mask
  std::string placed_source_name;  // the active placed layer's embedded file, as shown
};

struct LayersPanelOutput {
  std::size_t rows_total = 0;
  std::size_t rows_drawn = 0;      // the rows laid out in this frame
};

LayersPanelOutput layers_panel(UiContext& context, const LayersPanelInput& in, std::vector<AppAction>& actions);

// Queues `FinishLayerPropertyEdit` when a press over the current window starts and when its
// release ends: the edits between (an opacity drag) land as one undo step. Presses elsewhere
// (a stroke on the canvas) are not the window's.
void bracket_property_gesture(bool& pressed_here, std::vector<AppAction>& actions);

// The parts, each drawn into the current toolkit window.
void active_layer_strip(UiContext& context, const LayersPanelInput& in, std::vector<AppAction>& actions);
LayersPanelOutput layers_list(UiContext& context, const LayersPanelInput& in, std::vector<AppAction>& actions);
void layers_action_bar(UiContext& context, const LayersPanelInput& in, std::vector<AppAction>& actions);

}  // namespace quoril
