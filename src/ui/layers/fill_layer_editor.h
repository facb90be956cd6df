// The fill layer editor: a floating window that edits the active fill layer's colour, gradient
// or pattern placement. It works on copies of the layer's settings and queues one action per
// frame in which something changed; the kind of a fill never changes here.
//
// The window is opened by the active-layer strip's Edit button (an open flag kept in the
// toolkit's memory) and drawn by the layers panel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/rgb8.h"
#include "common/tool_gradient.h"
#include "document/layers.h"
#include "ui/commands/app_action.h"

namespace quoril {

class UiContext;

// ---- Rules ------------------------------------------------------------------------------

// The localisation key of the fill's kind: "Solid Color", "Gradient" or "Pattern".
std::string_view fill_kind_key(const FillLayerRecord& fill);
// "{name} ({w} × {h} px)", or the unnamed form "{w} × {h} px tile".
std::string pattern_tile_text(std::string_view name, std::uint32_t width, std::uint32_t height);
// A stop's alpha from the slider's percentage: rounded half away from zero, clamped.
std::uint8_t stop_alpha_from_percent(float percent);
// The slider width of the stop row: the room left beside the colour and remove buttons.
float fill_stop_slider_width(float available, float item_spacing);
// A stop given its own colour stops following the main colour.
void set_stop_color(ToolGradientStop& stop, Rgb8 color);
// Removes the stop (the later ones move up); refused while the gradient has 2 stops or fewer.
bool remove_fill_stop(std::vector<ToolGradientStop>& stops, std::size_t index);

// The actions the editor queues.
AppAction fill_color_action(Rgb8 color);
AppAction fill_gradient_action(std::vector<ToolGradientStop> stops, bool reverse, ToolGradientShape shape,
                               bool dither);
AppAction fill_direction_action(std::uint8_t direction);  // 0 horizontal, 1 vertical, 2 diagonal
AppAction fill_pattern_action(double scale, double origin_x, double origin_y);

// ---- Views ------------------------------------------------------------------------------

// Opens the window (the strip's Edit button).
void open_fill_layer_editor(UiContext& context);
// The window, while it is open and the active layer is a fill layer. A press inside it and the
// release after it bracket the edits of one gesture (`FinishLayerPropertyEdit`).
void fill_layer_window(UiContext& context, const DocumentLayers& layers, std::vector<AppAction>& actions);
// The body; draws nothing for a layer without a fill.
void fill_layer_editor(UiContext& context, const Layer& layer, std::vector<AppAction>& actions);

}  // namespace quoril
