// Colorize hints in the live document.
#include "app/workspace_state.h"
#include "app/tools/colorize_host.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/app.h"
#include "ui/commands/localisation.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/effects/linked_layers_host.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/tools/tool_host.h"
#include "tiles/tile_store.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "records/doc_restore_records.h"
#include "tools/colorize/colorize_hints.h"
#include "tools/colorize/hint_overlay.h"
#include "ui/commands/app_action.h"
#include "ui/gui/widgets.h"
#include "ui/tools/tool_settings.h"

namespace quoril {

namespace {

// Collects pointer positions into an open stroke, turns it into a hint on release and writes the
// hint into a colour layer's shared record, making that layer first when there is none. Deletions,
// clearing and option changes go the same way: copy the record, edit the copy and hand it to
// replace_record, which swaps it in and keeps the old one for undo. target_index picks the layer
// they all act on. The open stroke lives in the raster tools state, shared by the event handler,
// settle_colorize and the overlay; until release or settling it changes nothing in the document.
struct Refusal {  // the keys of a refusal's title and detail
  const char* title;
  const char* detail;
};
constexpr Refusal kLocked{"colorize.refused.locked.title", "colorize.refused.locked.text"};
constexpr Refusal kAnimation{"colorize.refused.animation.title", "colorize.refused.animation.text"};
// Shares its title with kAnimation but has its own text, for the case where the hint would first
// need a new colour layer.
constexpr Refusal kAnimationNewLayer{"colorize.refused.animation.title", "colorize.refused.animation_new.text"};
constexpr Refusal kNeedsLineArt{"colorize.refused.line_art.title", "colorize.refused.line_art.text"};

void refuse(AppCore& app, const Refusal& r) { show_status(app, std::string(tr(r.title)), std::string(tr(r.detail)), true); }

// The colour layer a gesture or command acts on: the active layer when it is one, else the
// first colour layer solved over the active layer.
std::optional<std::uint64_t> target_index(const DocumentLayers& layers) {
  if (layers.active_layer >= layers.layers.size()) return std::nullopt;
  const Layer& active = layers.layers[layers.active_layer];
  if (active.colorize) return layers.active_layer;
  // Links go by the source layer's id, not its index, so they hold when layers move. With several
  // colour layers over one source, the lowest index wins.
  for (std::size_t i = 0; i < layers.layers.size(); ++i)
    if (layers.layers[i].colorize && layers.layers[i].colorize->data.source_id == active.id) return i;
  return std::nullopt;
}

// The target, or none with the refusal shown when it is locked or the document animates.
std::optional<std::uint64_t> editable_target(DocumentsPart& app) {
  // replace_record dereferences both of these without checking, so callers that come through here
  // rely on this test.
  if (!app.live || !app.live->content.undo_history) return std::nullopt;
  const auto index = target_index(app.live->content.layers_state);
  // No target returns silently; a refusal is shown only when there is a layer that can't be
  // edited.
  if (!index) return std::nullopt;
  if (app_animation_mode(app)) {
    refuse(app, kAnimation);
    return std::nullopt;
  }
  if (app.live->content.layers_state.layers[*index].locked) {
    refuse(app, kLocked);
    return std::nullopt;
  }
  return index;
}

// The newest colorize step a held control pushed: its history, the history's length after
// it and the control's gesture.
struct ColorizeFold {
  // Only compared with the address of the history at hand, never read through.
  const UndoHistory* history = nullptr;
  // A different length means other steps were pushed or undone since, so the newest step is no
  // longer the one to fold into.
  std::size_t undo_size = 0;
  std::optional<std::uint64_t> gesture;
};

// The common update: the new record, one undo step holding the old one. With `merge`, a
// drag's (or a typed amount's) later steps fold into the step its first one pushed; the
// first one of a new gesture never folds into an older edit's step.
void replace_record(DocumentsPart& app, std::uint64_t index, ColorizeLayerData data, bool merge = false) {
  static ColorizeFold fold;
  DocumentLayers& layers = app.live->content.layers_state;
  UndoHistory& history = *app.live->content.undo_history;
  Layer& layer = layers.layers[index];
  // The record is const and shared, so an edit installs a new one and leaves the old one intact
  // for the undo entry.
  SharedRecord<ColorizeLink> old = std::exchange(layer.colorize, std::make_shared<const ColorizeLink>(ColorizeLink{std::move(data)}));
  ++layers.revision;
  const auto* last = history.undo.empty() ? nullptr : history.undo.back().as<ColorizeLinkEntry>();
  // Without an interface every merging update continues the newest step.
  const std::optional<std::uint64_t> gesture = held_control_gesture();
  const bool same_gesture = !ImGui::GetCurrentContext() ||
                            (gesture && fold.gesture == gesture && fold.history == &history && fold.undo_size == history.undo.size());
  // A drag whose first update takes the history from 5 to 6 steps stores 6 in `fold`; its next
  // update finds 6 and the same gesture and pushes nothing. The step still holds the record from
  // before the drag, so one undo reverts the whole drag. An open undo group or a newest step for
  // another layer prevents folding.
  const bool folded = merge && same_gesture && !history.open_group && last != nullptr && last->layer_id == layer.id;
  if (!merge) close_merge_windows(history);
  if (!folded) push_undo_entry(history, ColorizeLinkEntry{layer.id, std::move(old)});
  // Updated on folded calls too, so a long drag keeps matching. An edit without merge stores no
  // gesture, which keeps a following drag from folding into it.
  fold = {&history, history.undo.size(), merge ? gesture : std::nullopt};
  layers.change_stamp = draw_layer_change_stamp();
  request_app_redraw(app);
}

bool line_art_layer(const DocumentLayers& layers) {
  // Index 0 is never accepted, so a document with a single layer can't get a colour layer this
  // way.
  if (layers.active_layer == 0 || layers.active_layer >= layers.layers.size()) return false;
  const Layer& l = layers.layers[layers.active_layer];
  return !(l.fill || l.adjustment || l.clone_source || l.colorize || l.vector_strokes || l.graphic || l.text);
}

// A new colour layer directly under the active line-art layer, which stays active and the
// only one selected; its index.
std::uint64_t add_colour_layer(ToolsPart& app) {
  DocumentLayers& layers = app.live->content.layers_state;
  const ToolSettings& ts = app_tool_settings(app);
  const Layer& line = layers.layers[layers.active_layer];
  // The id and name are copied before the insertion, because `line` refers into the layer list
  // that add_raster_layer changes.
  const std::uint64_t line_id = line.id;
  const std::string name = line.name + " color";
  const std::uint64_t index = add_raster_layer(layers, layers.active_layer);
  set_layer_name(layers, index, name);
  ColorizeLayerData data;
  data.layer_id = layers.layers[index].id;
  data.source_id = line_id;
  data.mode = ts.colorize_walls ? 1 : 0;
  data.amount = ts.colorize_drop_leaks;
  data.option = 64;
  layers.layers[index].colorize = std::make_shared<const ColorizeLink>(ColorizeLink{std::move(data)});
  push_undo_entry(*app.live->content.undo_history, LayerAddedEntry{index, layers.layers[index].id});
  // The insertion can shift the line layer's index, so it is found again by id.
  if (const auto at = layer_index_of(layers, line_id)) {
    layers.active_layer = *at;
    layers.selected_layers = {*at};
  }
  ++layers.revision;
  return index;
}

// Repeats the animation and lock checks made at the press, since the document may have changed
// while the stroke was drawn and settle_colorize also ends up here. It doesn't use editable_target
// because a missing target means making a layer here, not giving up.
void add_colorize_hint(ToolsPart& app, std::vector<Vec2f> points) {
  if (points.empty() || !app.live || !app.store || !app.live->content.undo_history) return;
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  const ToolSettings& ts = app_tool_settings(app);
  ColorizeHintData hint = make_colorize_hint(std::move(points), canvas_paint_color(app), ts.colorize_clear_mode,
                                             ts.colorize_width);
  // An invalid stroke is dropped before anything changes, so it never leaves an empty layer.
  if (!colorize_hint_valid(hint, doc.width, doc.height)) return;
  std::optional<std::uint64_t> index = target_index(layers);
  UndoHistory& history = *doc.undo_history;
  bool group = false;
  if (!index) {
    if (!line_art_layer(layers)) return refuse(app, kNeedsLineArt);
    if (app_animation_mode(app) || doc.timeline.frame_count > 1) return refuse(app, kAnimationNewLayer);
    // Checked before the group opens, so a faulted store leaves neither a new layer nor an open
    // group.
    if (tile_store_fault(*app.store)) return;
    // The new layer and its first hint undo together.
    begin_undo_group(history);
    group = true;
    index = add_colour_layer(app);
  } else if (app_animation_mode(app)) {
    return refuse(app, kAnimation);
  } else if (layers.layers[*index].locked) {
    return refuse(app, kLocked);
  }
  if (auto added = add_colorize_hint_to(layers.layers[*index].colorize->data, std::move(hint)))
    replace_record(app, *index, std::move(*added));
  if (group) end_undo_group(history);
}

float screen_per_canvas(const CanvasPart& app) { return canvas_view_scale(app); }

std::optional<Vec2f> colorize_point(const CanvasPart& app, const CanvasPointerEvent& e) {
  const auto p = app_window_to_canvas(app, e.x, e.y);
  if (!p || !std::isfinite((*p)[0]) || !std::isfinite((*p)[1])) return std::nullopt;
  return Vec2f{(*p)[0], (*p)[1]};
}

void delete_hint_at(CanvasPart& app, Vec2f at) {
  const auto index = editable_target(app);
  if (!index) return;
  const ColorizeLayerData& data = app.live->content.layers_state.layers[*index].colorize->data;
  const auto hit = colorize_hint_at(data.hints, at, colorize_pick_radius(screen_per_canvas(app)));
  if (!hit) return;
  // Edits a copy: `data` refers to the shared record that the undo step will keep.
  ColorizeLayerData next = data;
  next.hints.erase(next.hints.begin() + std::ptrdiff_t(*hit));
  replace_record(app, *index, std::move(next));
}

void edit_hints(DocumentsPart& app, bool all) {
  const auto index = editable_target(app);
  if (!index) return;
  const ColorizeLayerData& data = app.live->content.layers_state.layers[*index].colorize->data;
  // Returning here avoids an undo step that changes nothing, and pop_back below never meets an
  // empty list.
  if (data.hints.empty()) return;
  ColorizeLayerData next = data;
  if (all) {
    next.hints.clear();
  } else {
    next.hints.pop_back();
  }
  replace_record(app, *index, std::move(next));
}

}  // namespace

void colorize_tool_event(ToolsPart& app, const CanvasPointerEvent& e) {
  if (!app.live) return;
  RasterToolsState& st = raster_tools_state(app);
  const auto at = colorize_point(app, e);
  if (e.phase == kPointerDown) {
    st.colorize_stroke.reset();
    if (app_animation_mode(app)) return refuse(app, kAnimation);
    // No target is no refusal at the press: the colour layer may still be made on release.
    if (const auto index = target_index(app.live->content.layers_state);
        index && app.live->content.layers_state.layers[*index].locked)
      return refuse(app, kLocked);
    if (!at) return;
    // Alt leaves no stroke open, so the moves and the release that follow are ignored.
    if (app.alt) {
      delete_hint_at(app, *at);
    } else {
      st.colorize_stroke = std::vector<Vec2f>{*at};
    }
  } else if (st.colorize_stroke) {
    // A position that can't be mapped to the canvas is skipped without ending the stroke; a
    // release there still commits the points gathered so far.
    if (at) append_colorize_hint_point(*st.colorize_stroke, *at);
    if (e.phase == kPointerUp) add_colorize_hint(app, *std::exchange(st.colorize_stroke, std::nullopt));
  }
  request_app_redraw(app);
}

void settle_colorize(ToolsPart& app) {
  if (!app.raster_tools || !app.raster_tools->colorize_stroke) return;
  add_colorize_hint(app, *std::exchange(app.raster_tools->colorize_stroke, std::nullopt));
}

// Builds the changed record first and writes it only if it differs. Without a target layer the
// action does nothing here.
void apply_colorize_option(DocumentsPart& app, const AppAction& action) {
  if (!app.live || !app.live->content.undo_history) return;
  const auto index = target_index(app.live->content.layers_state);
  if (!index) return;
  const ColorizeLayerData& data = app.live->content.layers_state.layers[*index].colorize->data;
  ColorizeLayerData next = data;
  bool dragging = false;
  if (action.tag == ActionTag::ColorizeWalls) {
    const auto* on = action.get<std::uint8_t>();
    if (on == nullptr) return;
    next.mode = *on != 0 ? 1 : 0;
    // Turning the option on also resets this value to the one new colour layers start with;
    // turning it off leaves it as it is.
    if (*on != 0) next.option = 64;
  } else if (const auto* d = action.get<payload::I32F32>(); d && action.tag == ActionTag::ColorizeDropLeaks) {
    // The first field switches the amount on, the second is its value: 1 and 1.4 store 1.0, while
    // 0 with any value, or a value that isn't finite, stores no amount.
    next.amount = d->a != 0 && std::isfinite(d->b) ? std::optional<float>{std::clamp(d->b, 0.0f, 1.0f)} : std::nullopt;
  } else if (const auto* f = action.get<float>(); f && action.tag == ActionTag::ColorizeRecompute && std::isfinite(*f)) {
    next.amount = std::clamp(*f, 0.0f, 1.0f);
    // A slider sends many of these in one drag, so they merge into one undo step.
    dragging = true;
  } else {
    return;
  }
  // The comparison comes first, so choosing the value already set shows no refusal, even on a
  // locked layer.
  if (next == data || !editable_target(app)) return;
  replace_record(app, *index, std::move(next), dragging);
}

void draw_colorize_overlay(ToolsPart& app) {
  if (!app.live || canvas_tool(app).value_or(tool::kBrush) != tool::kColorize) return;
  const DocumentLayers& layers = app.live->content.layers_state;
  // Probes the mapping with the canvas origin; with no usable view nothing is drawn.
  if (!canvas_point_to_window(app, Vec2{0, 0})) return;
  const float s = screen_per_canvas(app);
  auto to_window = [&](const Vec2f& p) {
    const auto w = canvas_point_to_window(app, Vec2{p[0], p[1]});
    return w ? std::array<float, 2>{w->x, w->y} : std::array<float, 2>{0, 0};
  };
  std::vector<HintStrokeOverlay> items;
  // Uses target_index, not editable_target, so the hints of a locked layer still show and drawing
  // raises no refusal each frame.
  if (const auto index = target_index(layers)) {
    for (const ColorizeHintData& h : layers.layers[*index].colorize->data.hints) {
      HintStrokeOverlay item;
      for (const Vec2f& p : h.points) item.points.push_back(to_window(p));
      item.colour = {h.color[0], h.color[1], h.color[2]};
      item.has_colour = h.color[3] != 0;
      // Sizes are in canvas pixels: a hint of size 20 at a view scale of 0.5 is drawn 10 window
      // pixels wide.
      item.width = h.size * s;
      items.push_back(std::move(item));
    }
  }
  if (app.raster_tools && app.raster_tools->colorize_stroke) {
    const ToolSettings& ts = app_tool_settings(app);
    HintStrokeOverlay item;
    for (const Vec2f& p : *app.raster_tools->colorize_stroke) item.points.push_back(to_window(p));
    item.has_colour = !ts.colorize_clear_mode;
    if (item.has_colour) item.colour = canvas_paint_color(app);
    item.width = ts.colorize_width * s;
    item.in_progress = true;
    items.push_back(std::move(item));
  }
  // Window pixels and ImGui's units are the same here (the overlay draws unscaled).
  ImDrawList* list = ImGui::GetWindowDrawList();
  for (const HintDraw& d : hint_overlay_draws(items, 1.0f)) {
    const ImU32 c = IM_COL32(d.rgba[0], d.rgba[1], d.rgba[2], d.rgba[3]);
    // For a dot the width serves as the circle's radius; for a line it is the thickness.
    if (d.kind == HintDraw::Kind::Dot) {
      list->AddCircleFilled(ImVec2(d.a[0], d.a[1]), d.width, c);
    } else {
      list->AddLine(ImVec2(d.a[0], d.a[1]), ImVec2(d.b[0], d.b[1]), c, d.width);
    }
  }
}

// The handlers keep a pointer to `app`, which must stay valid for as long as they can be called.
void register_colorize_routes(App& app) {
  app.asks.add_app_route(app, ActionTag::ColorizeDeleteLast, [a = &app](AppAction&&) { edit_hints(*a, false); });
  app.asks.add_app_route(app, ActionTag::ColorizeClearHints, [a = &app](AppAction&&) { edit_hints(*a, true); });
}

}  // namespace quoril
