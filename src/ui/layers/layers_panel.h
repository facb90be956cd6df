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

#include "document/blend_mode.h"
#include "document/layers.h"
#include "ui/commands/app_action.h"
#include "ui/layers/drawing_aids.h"

namespace quoril {

class UiContext;

// A texture of the toolkit with its size in pixels; a null texture or a zero size draws no
// picture.
struct LayerThumb {
  void* texture = nullptr;
  std::uint32_t width = 0, height = 0;
};

// The objects of the graphic layers, listed under their layer's row: how many objects a layer
// holds, how many rows it shows now (a collapsed group hides its contents), and each row drawn
// at an indent (points) by the vector panels' object rows.
struct LayerObjectRows {
  std::function<std::size_t(std::uint64_t layer_id)> object_count;
  std::function<std::size_t(std::uint64_t layer_id)> shown_rows;
  std::function<void(std::uint64_t layer_id, std::size_t row, float indent, std::vector<AppAction>& actions)> draw;
};

struct LayersPanelInput {
  const DocumentLayers* layers = nullptr;
  // Asked only for the rows drawn in this frame.
  std::function<LayerThumb(std::uint64_t layer_id)> thumbnail;
  std::function<LayerThumb(std::uint64_t layer_id)> mask_thumbnail;
  std::uint8_t row_size = 1;       // 0 Compact, 1 Comfortable, 2 Large (touch)
  std::uint32_t state_word = 1;    // bit 0 open, bit 8 animation frames, bits 16-23 mode
  std::string delete_chord;        // the shortcut text of delete_layer
  std::string duplicate_chord;     // ... of duplicate_layer
  std::string group_chord;         // ... of group_graphic
  bool mask_editing = false;       // painting goes to the active layer's mask
  bool vector_mask_editing = false;  // the active layer's vector mask points are being edited
  bool active_hidden = false;      // no row shows the active-layer highlight
  bool touch_contact = false;      // the pointer is a finger on a touch screen
  std::uint32_t touch_fingers = 0; // fingers on the screen now (two or more: a pinch)
  bool touch_cancelled = false;    // the system took the touch back since the last frame
  DrawingAidsView drawing_aids;
  LayerRulerList rulers;           // the layers that carry a ruler
  std::string placed_source_name;  // the active placed layer's embedded file, as shown
  std::string adjustment_name;     // the active adjustment layer's kind, as shown
  LayerObjectRows objects;         // empty: no object lists under graphic layers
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
// The width of the active-layer strip's mode box on a strip `strip` wide: room for
// `longest_name` (the longest mode name with the box's arrow and padding), or 38% of the strip
// up to 132 where that is more, as far as the opacity slider keeps its least (`opacity_least`);
// never below 82.
float blend_box_width(float strip, float longest_name, float opacity_least);
void active_layer_strip(UiContext& context, const LayersPanelInput& in, std::vector<AppAction>& actions);
// The folder opacity row: `gap` points of space, then the shared Opacity row of a folder
// ("Folder") on `opacity` (0..1), its track as wide as the row leaves after the label, the
// value box, two item spacings and the gap (never below 0). True when the value changed.
float folder_opacity_slider_width(float available, float spacing, float value_box, float label, float gap);
bool folder_opacity_row(UiContext& context, float gap, float& opacity);
// The folder blend row: `gap` points of space, then the folder blend drop-down as wide as the
// row leaves; a mode other than the folder's own appends SetFolderBlendMode.
void folder_blend_row(float gap, std::uint64_t folder_id, BlendMode mode, std::vector<AppAction>& actions);
// A folder's blend list: Pass Through first, a separator, then the thirty other modes in
// order; true when a mode other than `value` was picked (and stored in it).
bool folder_blend_list(BlendMode& value);
LayersPanelOutput layers_list(UiContext& context, const LayersPanelInput& in, std::vector<AppAction>& actions);
void layers_action_bar(UiContext& context, const LayersPanelInput& in, std::vector<AppAction>& actions);
// The "Guides & Rulers" section under the rows (nothing while the document has no aid).
void drawing_aids_section(UiContext& context, const DrawingAidsView& aids, std::vector<AppAction>& actions);

}  // namespace quoril
