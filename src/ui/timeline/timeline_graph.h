// The graph editor: each keyed channel of the active layer or of the camera drawn as a curve
// of its value over the frames, under the frame grid, with the selected channel's keys as
// diamonds to drag (up and down for the value, sideways to another frame), double-click (add
// or delete) and open the key menu on; and beside it, at the foot of the names, the owner
// tabs and the list of channels to choose from. The geometry (value to height, the key under
// the pointer, the channel colours) is plain functions; the rows draw from them and post
// every gesture as an action.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

struct GraphKeyView {
  std::uint32_t frame = 0;
  float value = 0;
  bool filled = true;
  std::uint8_t interpolation = 1;
};

struct ChannelCurveView {
  std::vector<GraphKeyView> keys;  // ascending frames
  std::vector<float> values;       // the channel's value at frame 0, 1, 2 ...
  float default_value = 0;         // for frames at or past the end of `values`
  std::uint8_t channel = 0;        // the channel type, 0..24
};

// What the graph shows: whose channels (a layer by its index, or the camera), their curves
// and the one whose keys are edited.
struct GraphView {
  bool camera = false;
  std::uint64_t layer_index = 0;
  std::string layer_name;
  std::vector<ChannelCurveView> curves;
  std::uint8_t selected = 0;
  std::uint32_t current_frame = 0;  // whose values the channel list shows
  std::uint32_t canvas_width = 0, canvas_height = 0;
};

// The plot inside the row: column origin and width, the top and bottom of the values and the
// row's right end.
struct GraphPlot {
  float x0 = 0, w = 1, top = 0, bottom = 0, right = 0;
};

// The curve's vertical range: its keys and values by the channel type's rule.
std::pair<float, float> curve_value_range(const ChannelCurveView& curve);
// Where a value lies between the plot's bottom (low) and top (high).
float graph_value_y(const GraphPlot& plot, std::pair<float, float> range, float value);
// The value a height stands for, held within the range.
float graph_y_value(const GraphPlot& plot, std::pair<float, float> range, float y);
// The curve's value at a frame: its evaluated value, or the default past the end.
float curve_value_at(const ChannelCurveView& curve, std::uint32_t frame);
// The key whose diamond centre lies nearest the pointer within 8 points (inclusive); the
// earlier key on a tie; none farther away.
std::optional<GraphKeyView> pick_channel_key(const ChannelCurveView& curve, const GraphPlot& plot, float px, float py);
// The channel's colour (opaque RGB).
std::array<std::uint8_t, 3> graph_channel_colour(std::uint8_t type);
// The curve of the selected channel, else the first; none without curves.
const ChannelCurveView* active_graph_curve(const GraphView& view);
// The localisation key of a channel type's name.
const char* graph_channel_name_key(std::uint8_t type);

// The graph row, `frame_count` columns of `column_width` by 156 points at the cursor.
void graph_editor_row(const GraphView& view, std::uint32_t frame_count, std::uint32_t current_frame, float column_width,
                      std::vector<AppAction>& actions);
// The owner tabs and the channel list, `width` by 156 points at the cursor.
void graph_channel_list(const GraphView& view, float width, std::vector<AppAction>& actions);

}  // namespace quoril
