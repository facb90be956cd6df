// The floating action bar under the current canvas edit: Confirm and Cancel for a text block,
// Confirm, Cancel and the flips under a transform, Confirm, Cancel and Reset during a mesh
// warp, and under a pixel selection the selection commands. Every button queues an action;
// the bar keeps no state between frames (the toolkit remembers only its window by the name
// "selection_toolbar").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/commands/key_chord.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

class UiContext;

struct SelectionBarInputs {
  bool vector_mode = false;
  bool text_editing = false;
  bool transform_pending = false;
  bool mesh_pending = false;
  bool selection_exists = false;
  bool layer_above_bottom = false;  // the active layer is not the bottom (paper) one
  bool paste_available = false;
  bool aspect_locked = false;
  // Under the current edit, in window pixels: the middle of the transform box's lower edge,
  // else the selection's anchor. None when unknown.
  std::optional<UiPoint> anchor_px;
  float pixels_per_point = 1.0f;
  const BindingList* bindings = nullptr;  // for the shortcut labels; none: "no shortcut"
  // Whether an action has a handler yet; a button without one is disabled. None: all have.
  std::function<bool(ActionTag)> routed;
};

struct SelectionBarItem {
  std::string label;
  std::optional<std::string> hover;
  AppAction action;
  bool enabled = true;
};

// Whether the bar shows this frame: never in the Vector mode; for a text block, a transform or
// a mesh warp; for a selection only when its anchor is known.
bool selection_bar_shown(const SelectionBarInputs& in);
// The buttons of the variant that applies (text, transform, mesh warp, else selection), in order.
std::vector<SelectionBarItem> selection_bar_items(const SelectionBarInputs& in);
// Rows of at most six buttons.
std::vector<std::vector<SelectionBarItem>> selection_bar_rows(std::vector<SelectionBarItem> items);
// The top centre of the bar in points: the anchor, else the middle of the top edge of
// `screen`, then 12 points lower (keep_selection_bar_inside then keeps it on the canvas).
UiPoint selection_bar_position(const SelectionBarInputs& in, const UiRect& screen);
// The top centre moved so that a bar of `size` points stays inside `area` (the canvas): an
// anchor near the canvas's lower edge would otherwise put the bar over the status bar, or
// past the window. A bar larger than the area keeps its place on that axis.
UiPoint keep_selection_bar_inside(UiPoint top_centre, UiPoint size, const UiRect& area);

// Shows the bar for one frame when it is due; its window rectangle in points, none when hidden.
// `area` is the part of the window the canvas shows in (none: the whole window).
std::optional<UiRect> selection_action_bar(const UiContext& ui, const SelectionBarInputs& in,
                                           std::optional<UiRect> area, std::vector<AppAction>& actions);

}  // namespace quoril
