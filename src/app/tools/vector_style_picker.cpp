// The vector Style Picker: a press samples what lies under the pointer, by the chosen mode
// (the rendered colour, or the topmost object's fill, stroke or whole style), and applies it
// to the selected objects as one undo step, or to what new objects get when nothing is
// selected.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/app.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "app/workspace_state.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/vector_tools_host.h"
#include "app/tools/vector_tools_state.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "io/raster/document_export.h"
#include "tools/vector/object_picks.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "vector/selection_edits.h"
#include "vector/tree_walk.h"

namespace quoril {

// Named, not anonymous: the room's unity batches share one anonymous namespace per batch.
namespace style_picker {

// Picks closer together than this on one selection undo as one step.
constexpr auto kPickMergeWindow = std::chrono::milliseconds(900);

constexpr float kPickPixels = 4.0f;
constexpr const char* kModeKeys[] = {"tooloptions.style_picker.rendered", "tooloptions.style_picker.fill",
                                     "tooloptions.style_picker.stroke", "tooloptions.style_picker.whole"};

std::string text_of(std::string_view key) { return std::string(tr(key)); }

// The composite's pixel under the canvas point; none when it cannot be read.
std::optional<std::array<std::uint8_t, 4>> rendered_pixel(DocumentsPart& app, VectorPoint p) {
  const LoadedDocument& doc = app.live->content;
  if (doc.width == 0 || doc.height == 0) return std::nullopt;
  auto pixels = composite_document_rgba(doc.layers_state, doc.width, doc.height, 0);
  if (!pixels) return std::nullopt;
  // The right and bottom edges sample the last column and row.
  const auto column = std::min<std::uint32_t>(std::uint32_t(std::clamp(p[0], 0.0f, float(doc.width))), doc.width - 1);
  const auto row = std::min<std::uint32_t>(std::uint32_t(std::clamp(p[1], 0.0f, float(doc.height))), doc.height - 1);
  const std::size_t at = (std::size_t(row) * doc.width + column) * 4;
  if (at + 4 > pixels->size()) return std::nullopt;
  return std::array<std::uint8_t, 4>{(*pixels)[at], (*pixels)[at + 1], (*pixels)[at + 2], (*pixels)[at + 3]};
}

// The topmost object under the point on the visible, unlocked graphic layers.
const VectorObject* object_at(CanvasPart& app, VectorPoint p) {
  const DocumentLayers& doc = app.live->content.layers_state;
  const float tolerance = kPickPixels / vector_pixel_scale(app);
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!object_layer_reachable(doc, i)) continue;
    const VectorNodeList& nodes = doc.layers[i].graphic->nodes;
    if (const auto id = leaf_object_at(nodes, p, tolerance))
      if (const VectorObject* o = find_object_by_id(nodes, *id)) return o;
  }
  return nullptr;
}

const AppearanceItem* first_of(const Appearance& a, AppearanceRowKind kind) {
  const auto it = std::find_if(a.rows.begin(), a.rows.end(), [kind](const AppearanceItem& r) { return r.kind == kind; });
  return it == a.rows.end() ? nullptr : &*it;
}

// Nothing selected: the sample becomes what new objects get.
void sample_into_defaults(ToolsPart& app, std::uint8_t mode, const Appearance& sample) {
  if (mode == 3) return app.tools_asks.adopt_drawing_appearance(app, sample);
  VectorPaintDefaults& d = app_paint_defaults(app);
  const AppearanceItem* fill = first_of(sample, AppearanceRowKind::Fill);
  const AppearanceItem* stroke = first_of(sample, AppearanceRowKind::Stroke);
  if (mode == 1) d.fill = fill && fill->visible ? fill->paint : VectorPaint{NoPaint{}};
  if (mode != 2) return;
  // The whole stroke row is taken over (paint, whether it shows, caps, joins, dashes,
  // arrowheads, width profile), so the next object's stroke is the sampled one; without a
  // stroke the next object gets the plain one, unpainted.
  AppearanceItem style = stroke ? *stroke : VectorPaintDefaults::default_stroke_style();
  d.stroke = clone_paint(style.paint);
  d.stroke_width = std::isfinite(style.width) ? std::clamp(style.width, 0.0f, kStrokeWidthMax) : 1.0f;
  style.kind = AppearanceRowKind::Stroke;
  style.paint = NoPaint{};
  d.stroke_style = std::move(style);
}

// The sample written into every selected object of the reachable layers, one undo step.
void sample_into_selection(ToolsPart& app, std::uint8_t mode, const Appearance& sample, std::span<const std::uint64_t> ids) {
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!object_layer_reachable(doc, i)) continue;
    std::vector<const VectorObject*> objects;
    collect_selected_objects(doc.layers[i].graphic->nodes, ids, objects);
    for (const VectorObject* o : objects)
      if (o->live && std::holds_alternative<LiveClone>(*o->live)) {
        show_notice(app, text_of("notice.linked_appearance.title"), text_of("notice.linked_appearance.body"));
        return;
      }
  }
  std::vector<SceneChange> changes;
  std::vector<std::uint64_t> layers;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!object_layer_reachable(doc, i)) continue;
    const VectorNodeList& before = doc.layers[i].graphic->nodes;
    VectorNodeList after = before;
    apply_sampled_style_selected(after, ids, mode, sample);
    if (after == before) continue;
    changes.push_back({before, doc.layers[i].id, std::move(after)});
    layers.push_back(doc.layers[i].id);
  }
  if (changes.empty() || !app.live->content.undo_history) return;
  UndoHistory& history = *app.live->content.undo_history;
  std::optional<VectorToolsState::StylePick>& last = vector_tools_state(app).last_style_pick;
  const auto now = std::chrono::steady_clock::now();
  const bool joins = last && last->history == &history && last->change_counter == history.change_counter &&
                     std::ranges::equal(last->ids, ids) && last->layers == layers &&
                     now - last->at < kPickMergeWindow && !history.open_group;
  if (!commit_edited_objects(app, std::move(changes))) return;
  // The step just pushed holds the previous pick's trees, which the older step restores past.
  if (joins) drop_superseded_undo_step(history);
  last = VectorToolsState::StylePick{&history, history.change_counter, {ids.begin(), ids.end()}, std::move(layers), now};
}

}  // namespace style_picker

void pick_style_at_point(ToolsPart& app, VectorPoint p) {
  using namespace style_picker;
  if (!app.live || !finish_pending_edits(app)) return;
  const auto mode = std::min<std::uint8_t>(static_cast<std::uint8_t>(app.settings.vector_style_picker), 3);
  const std::vector<std::uint64_t> ids = scoped_object_ids(app);
  if (mode == 0) {
    const auto pixel = rendered_pixel(app, p);
    if (!pixel) return;
    const bool stroke = app_paint_defaults(app).target == 1;
    run_app_action(app, AppAction{stroke ? ActionTag::SetStrokeColor : ActionTag::SetFillColor, RecordPayload::of(*pixel)});
    app.main_color = Rgb8{(*pixel)[0], (*pixel)[1], (*pixel)[2]};
    request_app_redraw(app);
    return;
  }
  const VectorObject* hit = object_at(app, p);
  if (hit == nullptr) {
    show_status(app, text_of("status.style_picker.nothing"), {}, false);
    request_app_redraw(app);
    return;
  }
  const Appearance sample = hit->appearance;
  const std::string name = hit->name;
  if (ids.empty()) sample_into_defaults(app, mode, sample);
  else sample_into_selection(app, mode, sample, ids);
  // The whole style sampled is also what the next object takes.
  if (!ids.empty() && mode == 3) app.tools_asks.adopt_drawing_appearance(app, sample);
  show_status(app, text_of("status.style_picker.sampled"),
              tr_args("status.style_picker.sampled.detail", {{"mode", tr(kModeKeys[mode])}, {"name", name}}), false);
  request_app_redraw(app);
}

void drop_superseded_undo_step(UndoHistory& history) {
  if (history.undo.size() < 2) return;
  history.undo_bytes -= std::min(history.undo_bytes, undo_entry_size(history.undo.back()));
  history.undo.pop_back();
  mark_document_changed_outside_undo(history);
}

}  // namespace quoril
