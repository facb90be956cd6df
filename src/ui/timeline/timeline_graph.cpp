/*
 * Draws the graph row of the timeline and the channel list beside it, and turns mouse input on
 * them into actions on animation keys. Both read a GraphView and change nothing in it; edits come
 * back through later views. graph_value_y and graph_y_value are inverses over the range from
 * curve_value_range, so drawing, picking and dragging must use the same plot and range. A drag or
 * an open key menu spans several frames, and the little it has to remember lives in ImGui's state
 * storage, keyed by channel.
 */
#include "ui/timeline/timeline_graph.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/commands/localisation.h"
#include "ui/gui/widgets.h"
#include "ui/timeline/timeline_grid.h"
#include "ui/timeline/timeline_popups.h"

namespace quoril {

namespace {

// Shared by the graph and the channel list so that the two end at the same height; the list's 22
// and 134 add up to it.
constexpr float kGraphRowHeight = 156.0f;
// Larger than the drawn diamond, which reaches 4.5 from its centre, so that a key is easier to
// hit.
constexpr float kKeyPickRadius = 8.0f;

// Scales the alpha of the theme's check mark colour; strength 1 leaves it as the theme has it.
ImU32 graph_accent(float strength) {
  ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_CheckMark);
  c.w *= strength;
  return ImGui::GetColorU32(c);
}

// strength becomes the alpha byte: 0.35 gives 89 of 255.
ImU32 channel_colour(std::uint8_t type, float strength) {
  const auto rgb = graph_channel_colour(type);
  return IM_COL32(rgb[0], rgb[1], rgb[2], static_cast<int>(std::lround(255 * strength)));
}

// The first field tells the owner: 0 for the camera, 1 for a layer. The layer index is filled in
// for the camera as well.
ChannelKeyRef graph_key_ref(const GraphView& view, std::uint8_t channel, std::uint32_t frame) {
  return ChannelKeyRef{view.camera ? 0u : 1u, view.layer_index, channel, frame};
}

// Sends the value alone and does not close the edit. A drag posts many of these, so the caller
// adds EndAnimationEdit once it is finished.
void post_channel_value(const GraphView& view, std::uint8_t channel, std::uint32_t frame, float value,
                        std::vector<AppAction>& actions) {
  actions.push_back(make_action<ActionTag::SetChannelKey>(
      RecordPayload::of(ChannelKeyValueRequest{graph_key_ref(view, channel, frame), value})));
}

// Scales the curve to its own range, so curves drawn together show shape and timing, and their
// heights can't be compared with one another.
void draw_curve(ImDrawList* draw, const ChannelCurveView& curve, const GraphPlot& plot, ImU32 colour, float stroke) {
  if (curve.values.empty() || stroke <= 0) return;
  const auto range = curve_value_range(curve);
  // One sample means a constant curve, drawn as a level line over the full width, since a polyline
  // needs two points.
  if (curve.values.size() == 1) {
    const float y = graph_value_y(plot, range, curve.values[0]);
    draw->AddLine({plot.x0, y}, {plot.right, y}, colour, stroke);
    return;
  }
  std::vector<ImVec2> points;
  points.reserve(curve.values.size());
  // A sample sits in the middle of its column: with 20 pixel columns, frame 3 lies 70 right of x0.
  // Keys use the same half column offset, which puts them on the curve.
  for (std::size_t i = 0; i < curve.values.size(); ++i)
    points.push_back({plot.x0 + (static_cast<float>(i) + 0.5f) * plot.w, graph_value_y(plot, range, curve.values[i])});
  draw->AddPolyline(points.data(), static_cast<int>(points.size()), colour, 0, stroke);
}

}  // namespace

// Key values join the samples, so a key whose value no sample reaches still counts towards the
// range. This works on a copy; the view's samples stay as they are.
std::pair<float, float> curve_value_range(const ChannelCurveView& curve) {
  std::vector<float> values = curve.values;
  for (const GraphKeyView& k : curve.keys) values.push_back(k.value);
  return channel_value_range(curve.channel, values);
}

// Screen y grows downwards, so the low end of the range is at the bottom. With top 110, bottom 246
// and range 0 to 100, 25 gives 246 * 0.75 + 110 * 0.25 = 212. The tiny floor avoids dividing by
// zero on a flat range.
float graph_value_y(const GraphPlot& plot, std::pair<float, float> range, float value) {
  const float r = std::max(range.second - range.first, 0.000001f);
  const float t = (value - range.first) / r;
  return plot.bottom * (1 - t) + plot.top * t;
}

// Inverse of graph_value_y: y 212 in that example gives 34 / 136 = 0.25 and so 25. The clamp holds
// a pointer above or below the plot to the ends of the range, and a plot without height returns
// the low end.
float graph_y_value(const GraphPlot& plot, std::pair<float, float> range, float y) {
  const float span = plot.bottom - plot.top;
  const float t = span > 0 ? std::clamp((plot.bottom - y) / span, 0.0f, 1.0f) : 0.0f;
  return range.first + t * std::max(range.second - range.first, 0.000001f);
}

// Frames past the last sample, and curves without samples, read the channel's default.
float curve_value_at(const ChannelCurveView& curve, std::uint32_t frame) {
  return frame < curve.values.size() ? curve.values[frame] : curve.default_value;
}

// Returns the nearest key within the radius, the edge included; of two equally near, the earlier
// in the list wins. The distance is to the key's drawn centre, so pass the plot it was drawn with.
std::optional<GraphKeyView> pick_channel_key(const ChannelCurveView& curve, const GraphPlot& plot, float px, float py) {
  const auto range = curve_value_range(curve);
  std::optional<GraphKeyView> best;
  float nearest = 0;
  for (const GraphKeyView& k : curve.keys) {
    const float x = plot.x0 + (static_cast<float>(k.frame) + 0.5f) * plot.w;
    const float d = std::hypot(px - x, py - graph_value_y(plot, range, k.value));
    if (d <= kKeyPickRadius && (!best || d < nearest)) {
      best = k;
      nearest = d;
    }
  }
  return best;
}

// Types 0 to 9 have their own entry, where 6, 7, 8 and 9 repeat the colours of 0, 1, 2 and 4.
// Higher types run through the five cycle colours: type 13 takes entry 13 % 5 = 3.
std::array<std::uint8_t, 3> graph_channel_colour(std::uint8_t type) {
  static constexpr std::array<std::array<std::uint8_t, 3>, 10> kOwn{{{214, 96, 96},
                                                                     {96, 190, 110},
                                                                     {226, 160, 70},
                                                                     {222, 200, 90},
                                                                     {170, 120, 230},
                                                                     {190, 190, 200},
                                                                     {214, 96, 96},
                                                                     {96, 190, 110},
                                                                     {226, 160, 70},
                                                                     {170, 120, 230}}};
  static constexpr std::array<std::array<std::uint8_t, 3>, 5> kCycle{
      {{214, 96, 96}, {96, 190, 110}, {226, 160, 70}, {120, 160, 230}, {190, 190, 200}}};
  return type < kOwn.size() ? kOwn[type] : kCycle[type % kCycle.size()];
}

// Falls back to the first curve when the selected channel is not in the view, and to null when
// there are none. The pointer refers into view.curves, so it holds as long as that vector does;
// graph_editor_row compares it by address.
const ChannelCurveView* active_graph_curve(const GraphView& view) {
  for (const ChannelCurveView& c : view.curves)
    if (c.channel == view.selected) return &c;
  return view.curves.empty() ? nullptr : &view.curves.front();
}

// The position in the table is the channel type, so the order is fixed. A type past the end gets
// the first name.
const char* graph_channel_name_key(std::uint8_t type) {
  static constexpr std::array<const char*, 25> kNames{
      "tl_keys.position_x",     "tl_keys.position_y",     "tl_keys.scale_x",        "tl_keys.scale_y",
      "tl_keys.rotation",       "tl_keys.opacity",        "tl_camera.center_x",     "tl_camera.center_y",
      "tl_camera.zoom",         "tl_camera.rotation",     "tl_graph.channel_10",    "tl_graph.channel_11",
      "tl_graph.channel_12",    "tl_graph.channel_13",    "tl_graph.channel_14",    "tl_graph.channel_15",
      "tl_graph.channel_16",    "tl_graph.channel_17",    "tl_graph.channel_18",    "tl_graph.channel_19",
      "tl_graph.channel_20",    "tl_graph.channel_21",    "tl_graph.channel_22",    "tl_graph.channel_23",
      "tl_graph.channel_24"};
  return type < kNames.size() ? kNames[type] : kNames[0];
}

// Draws the graph and handles its input in one pass. The hover, click and drag queries all refer
// to the one invisible button, so no other widget may be submitted before the last of them;
// everything drawn goes straight to the draw list.
void graph_editor_row(const GraphView& view, std::uint32_t frame_count, std::uint32_t current_frame, float column_width,
                      std::vector<AppAction>& actions) {
  // At least one column, so the invisible button below has a width even for an empty timeline.
  const std::uint32_t n = std::max<std::uint32_t>(frame_count, 1);
  const float w = column_width;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float x0 = origin.x, y0 = origin.y, x1 = x0 + n * w, y1 = y0 + kGraphRowHeight;
  ImGui::InvisibleButton("##graph", {n * w, kGraphRowHeight}, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const bool hovered = ImGui::IsItemHovered();
  const ImGuiIO& io = ImGui::GetIO();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled({x0 + 1, y0 + 1}, {x1 - 1, y1 - 1}, ImGui::GetColorU32(ImGuiCol_FrameBg), 3.0f);
  ImVec4 text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  text.w *= 0.1f;
  // Starts at 1 and stops before frame_count: lines fall between columns and not on the outer
  // edges.
  for (std::uint32_t k = 1; k < frame_count; ++k)
    draw->AddLine({x0 + k * w, y0 + 10}, {x0 + k * w, y1 - 10}, ImGui::GetColorU32(text), 1.0f);
  if (current_frame < n) draw->AddRectFilled({x0 + current_frame * w, y0}, {x0 + (current_frame + 1) * w, y1}, graph_accent(0.09f));

  // Ten pixels are kept free above and below, so a diamond at either end of the range stays inside
  // the row.
  const GraphPlot plot{x0, w, y0 + 10, y1 - 10, x1};
  const ChannelCurveView* curve = active_graph_curve(view);
  // The other curves come first and faint, so the active one lies on top of them.
  for (const ChannelCurveView& c : view.curves)
    if (&c != curve) draw_curve(draw, c, plot, channel_colour(c.channel, 0.35f), 1.0f);
  // With no curve there is nothing to pick or edit; the background and the current column remain.
  if (!curve) return;
  draw_curve(draw, *curve, plot, graph_accent(1.0f), 1.6f);
  const auto range = curve_value_range(*curve);
  const std::uint8_t channel = curve->channel;

  // The drag of a key, read where the press happened: found, the key's frame, and whether
  // the pointer has moved far enough to count as a drag.
  ImGuiStorage* memory = ImGui::GetStateStorage();
  // The IDs include the channel, so a drag remembered for one channel is not taken up by another
  // after a switch.
  ImGui::PushID("graph_drag");
  ImGui::PushID(channel);
  const ImGuiID found_id = ImGui::GetID("found"), frame_id = ImGui::GetID("frame");
  ImGui::PopID();
  ImGui::PopID();
  // True in the frame of the press. The button also answers to the right mouse button, hence the
  // check for the left. The key is looked up once here, and the drag holds on to it by frame even
  // when the pointer later passes other keys.
  if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    const auto key = pick_channel_key(*curve, plot, io.MouseClickedPos[0].x, io.MouseClickedPos[0].y);
    memory->SetInt(found_id, key ? 1 : 0);
    memory->SetInt(frame_id, key ? static_cast<int>(key->frame) : 0);
  }
  const bool found = memory->GetInt(found_id, 0) == 1;
  const auto dragged = static_cast<std::uint32_t>(memory->GetInt(frame_id, 0));

  for (const GraphKeyView& k : curve->keys) {
    // Keys beyond the last frame have no column and are not drawn.
    if (k.frame >= n) continue;
    const float x = x0 + (static_cast<float>(k.frame) + 0.5f) * w, y = graph_value_y(plot, range, k.value);
    const ImVec2 diamond[4] = {{x, y - 4.5f}, {x + 4.5f, y}, {x, y + 4.5f}, {x - 4.5f, y}};
    const bool held = found && k.frame == dragged;
    float stroke = held ? 2.0f : 1.0f;
    // No fill means an outline only. A filled key is solid on the current frame or while held, and
    // at 0.6 otherwise.
    std::optional<ImU32> fill;
    if (k.frame == current_frame) {
      stroke = 2.0f;
      if (k.filled) fill = graph_accent(1.0f);
    } else if (k.filled) {
      fill = graph_accent(held ? 1.0f : 0.6f);
    }
    if (fill) draw->AddConvexPolyFilled(diamond, 4, *fill);
    draw->AddPolyline(diamond, 4, graph_accent(1.0f), ImDrawFlags_Closed, stroke);
  }
  // The column under the pointer now, used by the hover text, the drop, a double click and the
  // menu. A single click uses the position of its press instead.
  const std::uint32_t under = frame_at_x(io.MousePos.x, x0, w, n);
  if (hovered) {
    // Frames are stored from 0 and shown from 1.
    const std::string label = tr_args("tl_graph.hover", {{"frame", std::to_string(under + 1)},
                                                         {"value", format_param_value(channel, view.canvas_width, view.canvas_height,
                                                                                      curve_value_at(*curve, under))}});
    // A step smaller than the body text, in the weak text colour.
    draw->AddText(ImGui::GetFont(), ImGui::GetFontSize() * 0.85f, {x0 + 6, y0 + 4}, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                  label.c_str());
    if (found || pick_channel_key(*curve, plot, io.MousePos.x, io.MousePos.y)) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }

  // A key follows the pointer up and down while dragged; on release it moves to the column
  // under the pointer, and the whole drag ends as one edit.
  const bool released = ImGui::IsItemDeactivated();
  // Posts a value while the button is held and the pointer has gone past ImGui's drag threshold,
  // so a plain click on a key leaves its value alone. Distances are squared: a threshold of 6 is
  // compared as 36. The largest distance since the press counts, so coming back to the start is
  // still a drag.
  if (found && (ImGui::IsItemActive() || released) && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f) &&
      (io.MouseDragMaxDistanceSqr[0] >= io.MouseDragThreshold * io.MouseDragThreshold))
    post_channel_value(view, channel, dragged, graph_y_value(plot, range, io.MousePos.y), actions);
  if (released) {
    const bool moved = io.MouseDragMaxDistanceSqr[0] >= io.MouseDragThreshold * io.MouseDragThreshold;
    if (found && moved) {
      // The mouse button is already up in this frame, so the block above posts nothing and the
      // final value is sent here. The order matters: the value addresses the key by its old frame,
      // the move then takes it away from there, and the end closes both as one edit.
      post_channel_value(view, channel, dragged, graph_y_value(plot, range, io.MousePos.y), actions);
      // Dropped in its own column, the key keeps its frame and no move is posted.
      if (under != dragged)
        actions.push_back(make_action<ActionTag::MoveChannelKey>(
            RecordPayload::of(ChannelKeyMoveRequest{graph_key_ref(view, channel, dragged), under})));
      actions.push_back(make_action<ActionTag::EndAnimationEdit>());
    }
    // Cleared after a plain click too; otherwise the key would go on being drawn as held.
    memory->SetInt(found_id, 0);
  }

  // A double click adds a key holding the curve's value, or deletes the key under it; a
  // single click away from the keys goes to its frame.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    if (const auto key = pick_channel_key(*curve, plot, io.MousePos.x, io.MousePos.y)) {
      actions.push_back(make_action<ActionTag::DeleteChannelKey>(RecordPayload::of(graph_key_ref(view, channel, key->frame))));
    } else {
      // The new key takes the value the curve already has at that frame, not the height of the
      // pointer.
      post_channel_value(view, channel, under, curve_value_at(*curve, under), actions);
      actions.push_back(make_action<ActionTag::EndAnimationEdit>());
    }
  } else if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
    const std::uint32_t pressed = frame_at_x(io.MouseClickedPos[0].x, x0, w, n);
    // A press on a key may start a drag, so it doesn't change the frame; neither does a press in
    // the current column.
    if (!pick_channel_key(*curve, plot, io.MouseClickedPos[0].x, io.MouseClickedPos[0].y) && pressed != current_frame)
      actions.push_back(make_action<ActionTag::GoToFrame>(pressed));
  }

  // The key menu: on a key its interpolations and Delete Key, elsewhere Add Key there.
  ImGui::PushID("graph_menu");
  // Opening and beginning the popup must happen under the same pushed IDs, because a popup is
  // found by its full ID. The separate scope also keeps this "frame" apart from the one the drag
  // stores.
  ImGui::PushID(channel);
  const ImGuiID menu_frame_id = ImGui::GetID("frame"), menu_key_id = ImGui::GetID("on_key");
  // The target is stored at the click, since the pointer moves away from it to use the menu.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
    const auto key = pick_channel_key(*curve, plot, io.MousePos.x, io.MousePos.y);
    memory->SetInt(menu_frame_id, static_cast<int>(key ? key->frame : under));
    memory->SetInt(menu_key_id, key ? 1 : 0);
    ImGui::OpenPopup("##graph_key_menu");
  }
  if (ImGui::BeginPopup("##graph_key_menu")) {
    const auto frame = static_cast<std::uint32_t>(memory->GetInt(menu_frame_id, 0));
    // Empty tells the menu there is no key at the frame. On a key it starts at 1 and takes the
    // key's own interpolation when found; the 1 stays if the key has gone while the menu was open.
    std::optional<std::uint8_t> interpolation;
    if (memory->GetInt(menu_key_id, 0) == 1) {
      interpolation = std::uint8_t{1};
      for (const GraphKeyView& k : curve->keys)
        if (k.frame == frame) interpolation = k.interpolation;
    }
    channel_key_menu(graph_key_ref(view, channel, frame), interpolation, curve_value_at(*curve, frame), actions);
    ImGui::EndPopup();
  }
  ImGui::PopID();
  ImGui::PopID();
}

// Two owner tabs above one row per curve, placed by absolute position. The rows divide a fixed
// height, so the block is as tall as the graph whatever the number of channels.
void graph_channel_list(const GraphView& view, float width, std::vector<AppAction>& actions) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled({origin.x + 1, origin.y + 1}, {origin.x + width - 1, origin.y + kGraphRowHeight - 1},
                      ImGui::GetColorU32(ImGuiCol_FrameBg), 3.0f);
  // The owner tabs: switching owner selects the other owner's first channel.
  const float tab_width = width / 2;
  for (int tab = 0; tab < 2; ++tab) {
    const bool camera = tab == 1;
    // Tabs are 16 high with 3 pixels free on both sides: at a width of 200 they cover 3 to 97 and
    // 103 to 197.
    const ImVec2 a{origin.x + tab * tab_width + 3, origin.y + 3}, b{origin.x + (tab + 1) * tab_width - 3, origin.y + 19};
    ImGui::SetCursorScreenPos(a);
    // Both tabs use the same label, so the pushed index is what gives them different IDs.
    ImGui::PushID(tab);
    ImGui::InvisibleButton("##graph_owner", {b.x - a.x, b.y - a.y});
    ImGui::PopID();
    const bool selected = view.camera == camera;
    if (selected) draw->AddRectFilled(a, b, graph_accent(0.25f), 3.0f);
    else if (ImGui::IsItemHovered()) draw->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_HeaderHovered), 3.0f);
    const std::string label(tr(camera ? "tl_graph.camera" : "tl_graph.layer"));
    const ImVec2 size = ImGui::CalcTextSize(label.c_str());
    draw->AddText({(a.x + b.x - size.x) / 2, (a.y + b.y - size.y) / 2}, ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", camera ? std::string(tr("tl_graph.camera_tip")).c_str()
                                     : tr_args("tl_graph.layer_tip", {{"name", view.layer_name}}).c_str());
    // 6 and 0 are the first camera and first layer channel in graph_channel_name_key's table.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && !selected)
      actions.push_back(make_action<ActionTag::SelectGraphChannel>(static_cast<std::uint8_t>(camera ? 6 : 0)));
  }
  const float rows_top = origin.y + 22;
  // Five curves get 26.8 pixels each. The floor of one avoids dividing by zero when there are
  // none.
  const float row_height = 134.0f / static_cast<float>(std::max<std::size_t>(view.curves.size(), 1));
  for (std::size_t i = 0; i < view.curves.size(); ++i) {
    const ChannelCurveView& c = view.curves[i];
    const ImVec2 a{origin.x + 2, rows_top + i * row_height}, b{origin.x + width - 2, rows_top + (i + 1) * row_height};
    ImGui::SetCursorScreenPos(a);
    ImGui::PushID(static_cast<int>(i));
    // ImGui does not accept a button of zero height; the floor keeps a row at one pixel or more.
    ImGui::InvisibleButton("##graph_row", {b.x - a.x, std::max(b.y - a.y, 1.0f)});
    ImGui::PopID();
    const bool selected = c.channel == view.selected;
    if (selected) draw->AddRectFilled(a, b, graph_accent(0.18f), 2.0f);
    else if (ImGui::IsItemHovered()) draw->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_HeaderHovered), 2.0f);
    const float cy = (a.y + b.y) / 2;
    // The selected row's swatch takes the accent, as its curve does in the graph; the others show
    // their channel colour at full strength.
    draw->AddRectFilled({a.x + 8, cy - 4}, {a.x + 16, cy + 4}, selected ? graph_accent(1.0f) : channel_colour(c.channel, 1.0f), 2.0f);
    const std::string name(tr(graph_channel_name_key(c.channel)));
    const float text_h = ImGui::GetTextLineHeight();
    draw->AddText({a.x + 22, cy - text_h / 2}, ImGui::GetColorU32(ImGuiCol_Text), name.c_str());
    // The value at the current frame, in the same format as the graph's hover text, set against
    // the right edge by its measured width.
    const std::string value = format_param_value(c.channel, view.canvas_width, view.canvas_height, curve_value_at(c, view.current_frame));
    const float value_w = ImGui::CalcTextSize(value.c_str()).x;
    draw->AddText({b.x - 6 - value_w, cy - text_h / 2}, ImGui::GetColorU32(ImGuiCol_TextDisabled), value.c_str());
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && !selected)
      actions.push_back(make_action<ActionTag::SelectGraphChannel>(c.channel));
  }
  // The absolute placements left the cursor at the last row. It is put below the block, and the
  // empty item makes ImGui count that position in the parent's size.
  ImGui::SetCursorScreenPos({origin.x, origin.y + kGraphRowHeight});
  ImGui::Dummy({width, 0});
}

}  // namespace quoril
