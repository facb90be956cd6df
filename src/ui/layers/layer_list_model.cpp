/*
 * Turns the document's layer tree into the rows of a list, and clicks, drops and menu choices on
 * those rows into actions for a caller to queue; the document is only read. Rows come in stages:
 * `refresh_layer_list_cache` keeps the flattened tree current, `panel_rows` walks it and drops
 * what collapsed folders hide, and `object_row_runs` adds object lists without making a row per
 * object. Widths chain too, with the badge reserve entering the name room and the name room
 * capping the indent. The cache is the one piece of state kept between calls, and it has to be
 * refreshed before rows are built, since `panel_rows` does not compare stamps.
 */
#include "ui/layers/layer_list_model.h"

#include <algorithm>
#include <cmath>

#include "effects/effects_edit.h"
#include "document/layer_tree.h"
#include "ui/commands/localisation.h"
#include "ui/layers/layer_actions.h"

namespace quoril {

namespace {

using T = ActionTag;

// Glyphs of the icon font the rows and menus use.
constexpr char32_t kGlyphLock = 0xE2FA, kGlyphLockOpen = 0xE306, kGlyphCheckerboard = 0xE8C4,
                   kGlyphClip = 0xE018, kGlyphLighthouse = 0xE9F6, kGlyphBezier = 0xEB00, kGlyphRoller = 0xE6F4,
                   kGlyphDuplicate = 0xE1CA, kGlyphClone = 0xE1CC, kGlyphPlus = 0xE3D4, kGlyphMask = 0xE744,
                   kGlyphEffects = 0xEB40, kGlyphMerge = 0xE05C, kGlyphBreakLink = 0xE2E4, kGlyphRasterize = 0xE2CC,
                   kGlyphOutOfFolder = 0xE254, kGlyphTrash = 0xE4A6;

std::string tr_text(std::string_view key) { return std::string(tr(key)); }

// Decides whether the context menu offers a clone of the layer. Since `clone_source` rules a layer
// out, a clone is not offered for cloning again. A new special kind of layer has to be added here,
// or it will count as plain raster.
bool ordinary_raster(const Layer& l) {
  return !l.text && !l.vector_strokes && !l.graphic && !l.fill && !l.adjustment && !l.clone_source && !l.colorize;
}

}  // namespace

// The values are button style, button size, thumbnail size and indent, in that order. A size
// outside 0 to 2 gets the Comfortable metrics through the default case.
RowMetrics row_metrics_for(std::uint8_t row_size) {
  switch (row_size) {
    case 2: return {1, 30.0f, 40.0f, 30.0f};
    case 0: return {0, 22.0f, 18.0f, 20.0f};
    default: return {0, 22.0f, 26.0f, 24.0f};
  }
}

// ---- Records and rows ---------------------------------------------------------------------

std::vector<std::uint64_t> empty_folder_ids(const DocumentLayers& doc) {
  // A layer lies in its own folder and at most 7 further ancestors (8 levels in all).
  std::vector<std::uint64_t> holding;
  // Works from the layers upwards: each layer marks its folder and that folder's ancestors as
  // holding something, so a folder with only a nested, filled folder inside it does not count as
  // empty. What no layer marked is empty.
  for (const Layer& layer : doc.layers) {
    if (!layer.folder) continue;
    holding.push_back(*layer.folder);
    const std::vector<std::uint64_t> chain = folder_chain(doc.folders, *layer.folder);
    holding.insert(holding.end(), chain.begin(), chain.begin() + std::min<std::ptrdiff_t>(chain.size(), 7));
  }
  // The binary search below needs sorted ids. Removing duplicates only shortens the list, as many
  // layers share the same ancestors. The result is read off `doc.folders`, so it keeps folder
  // order and not id order.
  std::sort(holding.begin(), holding.end());
  holding.erase(std::unique(holding.begin(), holding.end()), holding.end());
  std::vector<std::uint64_t> empty;
  for (const FolderNode& f : doc.folders)
    if (!std::binary_search(holding.begin(), holding.end(), f.id)) empty.push_back(f.id);
  return empty;
}

LayerListCache build_layer_list_cache(const DocumentLayers& doc) {
  LayerListCache cache;
  // Both lists are made together from the same document state, which is why other code may test
  // `records` alone before using `empty_folders`. They are const and shared, so someone still
  // holding the old lists keeps them intact when the cache is replaced.
  cache.records = std::make_shared<const std::vector<LayerTreeEntry>>(collect_layer_records(doc));
  cache.empty_folders = std::make_shared<const std::vector<std::uint64_t>>(empty_folder_ids(doc));
  cache.change_stamp = doc.change_stamp;
  return cache;
}

const LayerListCache& refresh_layer_list_cache(LayerListCache& cache, const DocumentLayers& doc) {
  // Any difference in the stamp rebuilds, also a smaller one, as after switching to another
  // document state. An edit that leaves the stamp as it was would go on showing the old rows.
  if (!cache.records || cache.change_stamp != doc.change_stamp) cache = build_layer_list_cache(doc);
  return cache;
}

namespace {

// The empty folders at the top level (no parent) or under `parent`, each followed by its own
// empty children while expanded.
void add_empty_folders(const DocumentLayers& doc, const std::vector<std::uint64_t>& empty,
                       std::optional<std::uint64_t> parent, std::uint8_t depth, std::vector<PanelRow>& rows) {
  if (depth > kMaxFolderDepth) return;  // a parent loop in a damaged tree stops here
  for (std::uint64_t id : empty) {
    const FolderNode* f = find_folder(doc, id);
    // Comparing the optionals makes `nullopt` match just the folders without a parent. The whole
    // empty list is scanned again at each level, so siblings come out in folder order whatever
    // their depth.
    if (!f || f->parent != parent) continue;
    rows.push_back({PanelRowKind::Folder, depth, id, false});
    if (!f->collapsed) add_empty_folders(doc, empty, id, static_cast<std::uint8_t>(depth + 1), rows);
  }
}

}  // namespace

// Walks the flattened records once, with a single skip depth in place of a stack. While a folder
// hides its members, records deeper than `skip_depth` are passed over, and the close record at
// that same depth ends it. Example: a collapsed folder at depth 1 holds a folder at depth 2; the
// inner open and close are ignored because 2 is not 1, and rows resume after the outer close.
std::vector<PanelRow> panel_rows(const DocumentLayers& doc, const LayerListCache& cache) {
  std::vector<PanelRow> rows;
  if (!cache.records) return rows;
  const std::vector<std::uint64_t>& empty = *cache.empty_folders;
  // Empty folders hold no layer and are placed from their own list: the top-level ones go first,
  // and nested ones are added under their parent when its row is made.
  add_empty_folders(doc, empty, std::nullopt, 0, rows);
  bool skipping = false;
  std::uint8_t skip_depth = 0;
  rows.reserve(rows.size() + cache.records->size());
  for (const LayerTreeEntry& r : *cache.records) {
    switch (r.kind) {
      case LayerTreeStep::FolderClose:
        if (skipping && r.depth == skip_depth) skipping = false;
        break;
      case LayerTreeStep::FolderOpen: {
        if (skipping && r.depth > skip_depth) break;
        const FolderNode* f = find_folder(doc, r.id);
        // With no folder to draw, the record gives no row, but skipping still has to start so that
        // its members do not appear under the wrong parent.
        if (!f) {
          skipping = true;
          skip_depth = r.depth;
          break;
        }
        // The record's range is inclusive at both ends and counts layer indices, not ids. Each
        // ancestor of the active layer passes this test, so nested folders each get their own
        // blend and properties rows.
        const bool holds = doc.active_layer >= r.first_layer && doc.active_layer <= r.last_layer;
        rows.push_back({PanelRowKind::Folder, r.depth, r.id, holds});
        // This comes before the collapse test on purpose of order: a collapsed folder that holds
        // the active layer still shows its blend and properties rows, and only its members are
        // hidden.
        if (holds) {
          rows.push_back({PanelRowKind::FolderBlend, r.depth, r.id, true});
          rows.push_back({PanelRowKind::FolderProps, r.depth, r.id, true});
        }
        if (f->collapsed) {
          skipping = true;
          skip_depth = r.depth;
        } else {
          add_empty_folders(doc, empty, r.id, static_cast<std::uint8_t>(r.depth + 1), rows);
        }
        break;
      }
      case LayerTreeStep::Layer:
        if (skipping && r.depth > skip_depth) break;
        rows.push_back({PanelRowKind::Layer, r.depth, r.id, false});
        break;
    }
  }
  return rows;
}

// Copies the rows into runs with running start places. Example: a graphic layer with an open list
// of 5 objects, followed by a plain layer, gives runs starting at 0 (layer), 1 (toggle), 2 (5
// objects) and 7 (plain layer), so the size is 8.
PanelRowRuns object_row_runs(const std::vector<PanelRow>& rows, const DocumentLayers& doc,
                             const std::function<bool(std::uint64_t layer_id)>& open,
                             const std::function<std::size_t(std::uint64_t layer_id)>& shown) {
  PanelRowRuns out;
  out.runs.reserve(rows.size());
  std::size_t at = 0;
  const auto add = [&](const PanelRow& row, std::size_t count) {
    out.runs.push_back({at, row, count});
    at += count;
  };
  for (const PanelRow& row : rows) {
    add(row, 1);
    // A layer row's `id` is an index into `doc.layers`, so it is checked against the size before
    // use. The callbacks below take the layer's lasting id instead; mixing the two up would open
    // the wrong list.
    if (row.kind != PanelRowKind::Layer || row.id >= doc.layers.size() || !doc.layers[row.id].graphic) continue;
    PanelRow toggle = row;
    toggle.kind = PanelRowKind::LayerObjects;
    add(toggle, 1);
    const std::uint64_t layer_id = doc.layers[row.id].id;
    if (!open || !open(layer_id)) continue;
    PanelRow object = row;
    object.kind = PanelRowKind::ObjectRow;
    object.item = 0;
    // An open list with nothing to show adds no run. Every run therefore has at least one row and
    // the start places strictly increase, which the lookup in `operator[]` relies on.
    if (const std::size_t n = shown ? shown(layer_id) : 0; n > 0) add(object, n);
  }
  return out;
}

// Finds the first run that starts after `i` and steps back one. With runs starting at 0, 1, 2 and
// 7, row 4 finds the run at 7, steps back to the one at 2 and gets item 4 - 2 = 2. `i` must be
// below `size()`: with no runs there is nothing to step back to, and a larger `i` is not caught.
PanelRow PanelRowRuns::operator[](std::size_t i) const {
  const auto run = std::ranges::upper_bound(runs, i, {}, &Run::first) - 1;
  PanelRow row = run->row;
  row.item += i - run->first;
  return row;
}

std::vector<PanelRow> with_object_rows(const std::vector<PanelRow>& rows, const DocumentLayers& doc,
                                       const std::function<bool(std::uint64_t layer_id)>& open,
                                       const std::function<std::size_t(std::uint64_t layer_id)>& shown) {
  // Expands every run into real rows, so the cost grows with the number of objects shown; a caller
  // that draws just a few rows can index the runs directly.
  const PanelRowRuns runs = object_row_runs(rows, doc, open, shown);
  std::vector<PanelRow> out;
  out.reserve(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) out.push_back(runs[i]);
  return out;
}

std::string layer_object_count_text(std::size_t count) {
  // Only exactly 1 takes the singular text, so a count of 0 reads as "0 objects".
  return count == 1 ? tr_text("layers.objects.count_one")
                    : tr_args("layers.objects.count_many", {{"count", std::to_string(count)}});
}

// ---- Layer row ----------------------------------------------------------------------------

std::vector<char32_t> layer_badge_glyphs(const Layer& l) {
  // The push order is the order on screen. A glyph added here also needs a case in
  // `layer_badge_hover_key`, or its badge gets an empty hover key.
  std::vector<char32_t> g;
  if (l.locked) g.push_back(kGlyphLock);
  if (l.transparency_locked) g.push_back(kGlyphCheckerboard);
  if (l.clipped) g.push_back(kGlyphClip);
  if (l.reference) g.push_back(kGlyphLighthouse);
  if (l.vector_strokes) g.push_back(kGlyphBezier);
  if (l.fill) g.push_back(kGlyphRoller);
  return g;
}

bool layer_shows_fx(const Layer& layer) { return layer.live_effects != nullptr; }

// Subtracts each fixed part of the row from the available width. Example with style 0, thumbnail
// 26, available 300, spacing 8, padding 4, eye glyph 16, checkbox 18 and no ruler, mask or badges:
// 300 - 24 - 18 - 26 - 24 (three gaps) - 24 leaves 184.
float layer_name_room(const RowBudgetInput& in) {
  const bool square = in.metrics.button_style == 1;
  const float pad2 = 2.0f * in.button_padding;
  const float eye = square ? in.metrics.button_size : in.eye_glyph_width + pad2;
  const bool ruler = in.ruler_glyph_width > 0;
  const bool mask = in.mask_glyph_width > 0;
  const float ruler_w = ruler ? in.ruler_glyph_width + pad2 : 0.0f;
  const float checkbox = square ? 0.7f * in.metrics.button_size : in.checkbox_width;
  const float mask_w = mask ? std::max(in.metrics.thumb_size, in.mask_glyph_width + pad2) : 0.0f;
  // One spacing per neighbouring pair of parts: 3 with neither mask nor ruler, 4 with one of them,
  // 5 with both. A new part in the row needs its gap counted here, or the name runs into what
  // follows.
  const float gaps = static_cast<float>(4 + (mask ? 1 : 0) - (ruler ? 0 : 1)) * in.item_spacing;
  const float badge_pad = in.badge_reserve > 0 ? 4.0f : 0.0f;
  const float room = in.available - eye - ruler_w - checkbox - in.metrics.thumb_size - mask_w - gaps -
                     in.badge_reserve - badge_pad - 24.0f;
  return std::max(room, 0.0f);
}

float layer_row_indent(std::uint8_t depth, float indent, float name_room) {
  // The cap keeps deep rows from pushing their contents out of the panel. At depth 3 with indent
  // 24 and a name room of 40, the wanted 72 becomes 40; with no room at all the indent is still up
  // to 4, so nesting stays visible.
  return std::min(static_cast<float>(depth) * indent, std::max(name_room, 4.0f));
}

float badge_reserve_width(const std::vector<float>& glyph_widths, float fx_text_width, bool fx, float item_spacing,
                          float button_padding) {
  // Stays 0 without badges and fx button, and `layer_name_room` then also leaves out its 4-point
  // badge pad.
  float w = 0;
  for (float g : glyph_widths) w += g + item_spacing;
  if (fx) w += fx_text_width + 2.0f * button_padding + item_spacing;
  return w;
}

bool editing_layer_mask(const Layer& layer, bool active, bool mask_editing) {
  return active && mask_editing && layer.mask && layer.mask->enabled;
}

std::string_view mask_badge_hover_key(const Layer& layer, bool active, bool mask_editing) {
  // The disabled case goes first, because `editing_layer_mask` is false for a disabled mask and
  // the text would otherwise invite painting on it.
  if (layer.mask && !layer.mask->enabled) return "layers.layer_mask_disabled_layer_enable_disable_1630";
  return editing_layer_mask(layer, active, mask_editing) ? "layers.editing_the_mask_paint_black_to_80c2"
                                                         : "layers.layer_mask_click_to_paint_on_ea0b";
}

std::vector<AppAction> mask_badge_click(std::uint64_t index, bool active, bool mask_editing) {
  // The new state is sent as an explicit 0 or 1, not as a toggle. On another row the order
  // matters: the layer is made active first, so that mask editing then applies to it and not to
  // the layer that was active before.
  if (active) return {make_action<T::SetMaskEditing>(static_cast<std::uint8_t>(mask_editing ? 0 : 1))};
  return {make_action<T::SetActiveLayer>(index), make_action<T::SetMaskEditing>(std::uint8_t{1})};
}

std::string_view layer_badge_hover_key(char32_t glyph) {
  switch (glyph) {
    case kGlyphLock: return "layers.layer_locked_toggle_in_the_active_9c6b";
    case kGlyphCheckerboard: return "layers.transparency_locked_toggle_in_the_active_3bc0";
    case kGlyphClip: return "layers.clipped_to_the_layer_below_toggle_ebda";
    case kGlyphLighthouse: return "layers.reference_layer_toggle_in_the_active_e0c8";
    case kGlyphBezier: return "layers.vector_layer_strokes_stay_editable_lines_570d";
    case kGlyphRoller: return "layers.fill_layer_its_color_or_gradient_7ee7";
    default: return {};
  }
}

std::string_view vector_mask_hover_key(const Layer& layer, bool editing) {
  if (layer.locked) return "layers.unlock_the_layer_to_edit_its_b640";
  return editing ? "layers.editing_vector_mask_points" : "layers.vector_mask_edit_its_anchors_and_2e4c";
}

// The toggle names no layer, so the clicked layer has to be made active before it. The lock is not
// looked at here, as no layer is passed in; the caller keeps a locked layer's button from asking.
std::vector<AppAction> vector_mask_click(std::uint64_t index, bool active) {
  if (active) return {make_action<T::ToggleVectorMaskEditing>()};
  return {make_action<T::SetActiveLayer>(index), make_action<T::ToggleVectorMaskEditing>()};
}

AppAction layer_click_action(std::uint64_t index, bool ctrl, bool shift) {
  // Ctrl wins when both keys are held.
  if (ctrl) return make_action<T::AddLayerToSelection>(index);
  if (shift) return make_action<T::SelectLayerRange>(index);
  return make_action<T::SetActiveLayer>(index);
}

TreeConnector tree_connector(float applied_indent, float indent) {
  TreeConnector c;
  c.x = std::max(applied_indent - 0.54f * indent, 2.0f);
  c.stub = std::min(std::max(applied_indent - c.x, 2.0f), 0.375f * indent);
  return c;
}

// ---- Drops and nesting --------------------------------------------------------------------

std::optional<std::string_view> folder_move_check(const DocumentLayers& doc, std::uint64_t folder_id,
                                                  std::optional<std::uint64_t> target) {
  // With A holding B and B holding C, moving A into C is refused because A is among C's ancestors;
  // accepting it would close a loop in the tree. No target means the top level, where such a loop
  // cannot arise, so only the depth check remains.
  constexpr std::string_view kInsideItself = "layers.you_cannot_nest_a_folder_inside_8425";
  if (target) {
    if (*target == folder_id) return kInsideItself;
    const std::vector<std::uint64_t> ancestors = folder_chain(doc.folders, *target);
    if (std::find(ancestors.begin(), ancestors.end(), folder_id) != ancestors.end()) return kInsideItself;
  }
  if (folder_move_too_deep(doc, folder_id, target).too_deep) return "layers.that_would_nest_the_folder_too_60cb";
  return std::nullopt;
}

// A dragged folder lands beside the row, split at half height, and takes the target layer's own
// folder as its parent. A dragged layer has three zones: above 0.3 and below 0.7 it is placed next
// to the target, and from 0.3 to 0.7 it is dropped onto it. An outcome with no feedback and no
// action means the row does not take the payload.
DropOutcome layer_row_drop(const DocumentLayers& doc, const LayerDragPayload& payload, std::uint64_t index,
                           std::optional<float> fraction) {
  DropOutcome out;
  if (index >= doc.layers.size()) return out;
  const Layer& target = doc.layers[index];
  // An unknown pointer height counts as the top edge, so the drop goes above the row.
  const float f = fraction ? std::clamp(*fraction, 0.0f, 1.0f) : 0.0f;
  if (payload.kind == kDragFolder) {
    // The payload carries only an id, and the dragged item may have been removed during the drag,
    // so it is looked up again before anything is offered.
    if (!find_folder(doc, payload.id)) return out;
    const bool above = f < 0.5f;
    if (auto reason = folder_move_check(doc, payload.id, target.folder)) {
      out.feedback = above ? DropFeedback::RefusedAbove : DropFeedback::RefusedBelow;
      out.refusal = reason;
      return out;
    }
    out.feedback = above ? DropFeedback::LineAbove : DropFeedback::LineBelow;
    out.action = make_action<T::MoveFolder>(
        RecordPayload::of(FolderMoveRequest{payload.id, target.folder, target.id, above}));
    return out;
  }
  // A layer dropped on its own row does nothing, at any height.
  if (payload.id == target.id || !layer_index_of(doc, payload.id)) return out;
  if (f < 0.3f || f > 0.7f) {
    const bool above = f < 0.3f;
    out.feedback = above ? DropFeedback::LineAbove : DropFeedback::LineBelow;
    out.action = make_action<T::ReorderLayer>(RecordPayload::of(LayerRelativeMove{payload.id, target.id, above}));
    return out;
  }
  // Index 0 is the bottom of the stack. Its edges still accept a reorder; only dropping onto it is
  // ruled out.
  if (index == 0) return out;  // the middle of the bottom layer takes nothing
  out.feedback = DropFeedback::Into;
  out.action = make_action<T::DropLayerOnLayer>(payload::U64x2{payload.id, target.id});
  return out;
}

DropOutcome folder_row_drop(const DocumentLayers& doc, const LayerDragPayload& payload, std::uint64_t folder_id) {
  DropOutcome out;
  if (!find_folder(doc, folder_id)) return out;
  if (payload.kind == kDragFolder) {
    if (!find_folder(doc, payload.id)) return out;
    if (auto reason = folder_move_check(doc, payload.id, folder_id)) {
      out.feedback = DropFeedback::Refused;
      out.refusal = reason;
      return out;
    }
    out.feedback = DropFeedback::Into;
    // The request names no sibling to stand next to, unlike a drop on a layer row, which gives the
    // target layer and a side.
    out.action = make_action<T::MoveFolder>(RecordPayload::of(FolderMoveRequest{payload.id, folder_id, {}, false}));
    return out;
  }
  if (!layer_index_of(doc, payload.id)) return out;
  out.feedback = DropFeedback::Into;
  out.action = make_action<T::MoveLayer>(payload::U64x2{payload.id, folder_id});
  return out;
}

// No nesting check is needed here: moving a folder to the top level cannot put it inside itself or
// make its contents deeper.
std::optional<AppAction> zone_drop(const DocumentLayers& doc, const LayerDragPayload& payload) {
  if (payload.kind == kDragLayer) {
    if (!layer_index_of(doc, payload.id)) return std::nullopt;
    return make_action<T::MoveLayer>(payload::U64x2{payload.id, kNoFolderId});
  }
  const FolderNode* f = find_folder(doc, payload.id);
  if (!f || !f->parent) return std::nullopt;  // a top-level folder is already there
  return make_action<T::MoveFolder>(RecordPayload::of(FolderMoveRequest{payload.id, std::nullopt, std::nullopt, false}));
}

float refusal_strength(double elapsed) {
  // Written as a negated comparison so that NaN is turned away along with negative times.
  if (!(elapsed >= 0.0) || elapsed >= kRefusalSeconds) return 0.0f;
  // Full strength for the first 66% of the time, then a straight fade to 0 over the remaining 34%.
  // With 2.4 seconds the fade starts at about 1.58; at 2.0 the result is about 0.49. Before the
  // fade the term exceeds 1 and the clamp brings it back.
  const double s = 1.0 - (elapsed / kRefusalSeconds - 0.66) / 0.34;
  return static_cast<float>(std::clamp(s, 0.0, 1.0));
}

// ---- Action bar ---------------------------------------------------------------------------

std::optional<std::string_view> merge_down_block_reason(const DocumentLayers& doc) {
  const std::uint64_t i = doc.active_layer, n = doc.layers.size();
  // Has to come before the lock test, which reads the layer at `i - 1`. It also covers an empty
  // document and an active index past the end.
  if (i == 0 || i >= n) return "layers.the_bottom_layer_has_nothing_below_2ba2";
  if (doc.layers[i].locked || doc.layers[i - 1].locked) return "cmd.reason.merge_locked";
  return std::nullopt;
}

std::optional<std::string_view> dissolve_folder_block_reason(const DocumentLayers& doc) {
  if (doc.active_layer < doc.layers.size() && doc.layers[doc.active_layer].folder) return std::nullopt;
  return "layers.the_active_layer_is_not_in_a_folder";
}

std::optional<std::string_view> merge_visible_block_reason(const DocumentLayers& doc) {
  int shown = 0;
  // Stops counting at the second visible layer, as the answer cannot change after that.
  for (std::uint64_t i = 0; i < doc.layers.size() && shown < 2; ++i) shown += layer_is_effectively_visible(doc, i) ? 1 : 0;
  if (shown >= 2) return std::nullopt;
  return "layers.at_least_two_visible_layers_are_e72b";
}

std::optional<std::uint64_t> delete_target_folder(const DocumentLayers& doc) {
  // A folder choice is good only for the document state it was made in. After any change of the
  // stamp Delete falls back to layers, so an old choice cannot remove a folder unexpectedly.
  if (!doc.selected_folder || doc.selected_folder->change_stamp != doc.change_stamp) return std::nullopt;
  if (!find_folder(doc, doc.selected_folder->id)) return std::nullopt;
  return doc.selected_folder->id;
}

// ---- Context menu -------------------------------------------------------------------------

namespace {

LayerMenuEntry entry_of(LayerMenuEntry::Kind kind) {
  LayerMenuEntry e;
  e.kind = kind;
  return e;
}

// Why the layer cannot open its effects, as a localisation key; none when it can. The state
// word carries the document mode in bits 16 to 23 and "more than one frame" in bit 8.
std::optional<std::string_view> layer_effects_reason(const DocumentLayers& doc, std::uint64_t index,
                                                      std::uint32_t state_word) {
  // Mode values above 2 are lowered to 2 to keep the cast in range. The single frame bit becomes a
  // count of 2 or 1, enough to tell several frames from one. Example: 0x00020101 gives mode 2 and
  // 2 frames.
  const auto mode = static_cast<EffectsMode>(std::min<std::uint32_t>((state_word >> 16) & 0xFFu, 2));
  return layer_effects_unavailable_key(&doc, index, mode, (state_word & 0x100u) != 0 ? 2 : 1);
}

}  // namespace

// Builds the menu for the row at `index`, which need not be the active layer, so the reasons for
// disabling are worked out from `index` and not taken from the action bar's checks. Entries that
// cannot run now mostly stay in the list with a reason; those that make no sense for the layer are
// left out.
std::vector<LayerMenuEntry> layer_context_entries(const DocumentLayers& doc, std::uint64_t index,
                                                  std::uint32_t state_word) {
  std::vector<LayerMenuEntry> e;
  if (index >= doc.layers.size()) return e;
  const Layer& l = doc.layers[index];
  // Actions that carry no layer work on the active one, so their entries queue this first. Entries
  // whose action carries the index or id leave it out, and so do not change the active layer.
  const AppAction select = make_action<T::SetActiveLayer>(index);
  auto item = [&](char32_t glyph, std::string_view key, std::string_view hover, std::vector<AppAction> actions) {
    LayerMenuEntry m;
    m.glyph = glyph;
    m.label = tr_text(key);
    if (!hover.empty()) m.hover = tr_text(hover);
    m.actions = std::move(actions);
    e.push_back(std::move(m));
    // The pointer leads into `e`, and the next `push_back` may move the entries. Finish changing
    // an entry before adding another one or a separator.
    return &e.back();
  };
  auto separator = [&] { e.push_back(entry_of(LayerMenuEntry::Kind::Separator)); };
  auto toggle = [&](LayerMenuEntry* m, bool on) {
    m->toggle = true;
    m->selected = on;
  };

  LayerMenuEntry title = entry_of(LayerMenuEntry::Kind::Title);
  title.label = l.name;
  e.push_back(std::move(title));
  item(kGlyphDuplicate, "layers.duplicate_layer", "", {select, make_action<T::DuplicateLayer>()});
  if (ordinary_raster(l))
    item(kGlyphClone, "layers.new_clone_layer", "layers.a_live_copy_of_this_layer_11fe",
         {select, make_action<T::NewCloneLayer>()});
  item(kGlyphPlus, "layers.add_layer_below", "layers.add_a_raster_layer_directly_below_4f41",
       {select, make_action<T::AddLayerBelow>()});
  separator();
  toggle(item(l.locked ? kGlyphLock : kGlyphLockOpen, "layers.lock_layer",
              "layers.blocks_painting_transforms_moving_and_merging", {make_action<T::ToggleLayerLock>(index)}),
         l.locked);
  toggle(item(kGlyphCheckerboard, "layers.lock_transparency", "layers.paint_only_where_the_layer_already_6c9d",
              {make_action<T::ToggleLockTransparency>(index)}),
         l.transparency_locked);
  LayerMenuEntry* clip = item(kGlyphClip, "layers.clip_to_layer_below", "layers.mask_this_layer_to_the_shape_947f",
                              {make_action<T::ToggleClipping>(index)});
  toggle(clip, l.clipped);
  if (index == 0) clip->disabled_reason = tr_text("layers.the_bottom_layer_has_nothing_below_2ba2");
  toggle(item(kGlyphLighthouse, "layers.reference_layer", "layers.fill_and_magic_wand_read_this_841c",
              {make_action<T::ToggleReferenceLayer>(index)}),
         l.reference);
  separator();
  if (!l.mask)
    item(kGlyphMask, "layers.add_layer_mask", "layers.paint_black_on_the_mask_to_8dd3",
         {select, make_action<T::AddLayerMask>()});
  const std::uint8_t mode = static_cast<std::uint8_t>(state_word >> 16);
  // Mode 1 gets no effects entry at all, while in the other modes an unavailable effect editor is
  // shown disabled with its reason.
  if (mode != 1) {
    LayerMenuEntry* fx = item(kGlyphEffects, "menu.layer_effects", "layers.layer_effects_hover",
                              {make_action<T::OpenLayerEffectsEditor>(l.id)});
    if (auto why = layer_effects_reason(doc, index, state_word)) fx->disabled_reason = tr_text(*why);
  }
  LayerMenuEntry* merge = item(kGlyphMerge, "layers.merge_down", "layers.merge_this_layer_into_the_one_ae72",
                               {select, make_action<T::MergeDown>()});
  // The bottom layer is handled first, so the lock test never reads index -1. A lock on either of
  // the two layers blocks the merge.
  if (index == 0) {
    merge->disabled_reason = tr_text("layers.the_bottom_layer_has_nothing_below_2ba2");
  } else if (l.locked || doc.layers[index - 1].locked) {
    merge->disabled_reason = tr_text("cmd.reason.merge_locked");
  }
  // A clone layer gets Break Link in place of Rasterize, even if it also matches the second test.
  // Text and vector stroke layers match neither and get no entry here.
  if (l.clone_source) {
    LayerMenuEntry* b = item(kGlyphBreakLink, "layers.break_link", "layers.stop_this_clone_layer_following_its_e669",
                             {select, make_action<T::BreakCloneLink>()});
    if (l.locked) b->disabled_reason = tr_text("layers.unlock_this_layer_first");
  } else if (l.fill || l.adjustment || l.colorize || l.graphic) {
    LayerMenuEntry* r = item(kGlyphRasterize, "layers.rasterize_layer", "layers.bake_this_fill_or_adjustment_layer_aeee",
                             {select, make_action<T::RasterizeLayer>()});
    if (l.locked) r->disabled_reason = tr_text("cmd.reason.layer_locked");
  }
  if (l.folder) {
    const FolderNode* f = find_folder(doc, *l.folder);
    // Moves out one level, not straight to the top: a layer in B, where B lies in A, goes to A. If
    // the folder has no parent or can no longer be found, the layer goes to the top level.
    const std::uint64_t parent = f && f->parent ? *f->parent : kNoFolderId;
    item(kGlyphOutOfFolder, "layers.remove_from_folder", "layers.move_this_layer_out_one_folder_c397",
         {make_action<T::MoveLayer>(payload::U64x2{l.id, parent})});
  }
  separator();
  e.push_back(entry_of(LayerMenuEntry::Kind::ColorRow));
  separator();
  LayerMenuEntry* del = item(kGlyphTrash, "layers.delete_layer", "", {select, make_action<T::DeleteLayer>()});
  if (doc.layers.size() <= 1) del->disabled_reason = tr_text("cmd.the_last_layer_cannot_be_deleted");
  return e;
}

std::string clone_source_text(const DocumentLayers& doc, std::uint64_t source_id) {
  // The source is found by id, since its index changes when layers are reordered.
  const auto source = std::find_if(doc.layers.begin(), doc.layers.end(), [&](const Layer& l) { return l.id == source_id; });
  const std::string name = source != doc.layers.end() ? source->name : tr_text("layers.a_missing_layer");
  return tr_args("layers.clone_of", {{"source", name}});
}

// Clamping comes before the comparison, so typing past the limit when the offset is already at the
// limit queues nothing. Both values pass through 32-bit unsigned before being joined; otherwise
// the sign bits of a negative x would overwrite y. Example: x = -1 and y = 2 pack to
// 0x00000002FFFFFFFF.
std::optional<AppAction> clone_offset_action(const CloneLink& link, bool changed, int x, int y) {
  x = std::clamp(x, -kCloneOffsetLimit, kCloneOffsetLimit);
  y = std::clamp(y, -kCloneOffsetLimit, kCloneOffsetLimit);
  if (!changed || (x == link.offset_x && y == link.offset_y)) return std::nullopt;
  // dx in the low 32 bits, dy in the high 32 bits, both signed.
  const std::uint64_t packed = std::uint64_t{static_cast<std::uint32_t>(x)} | std::uint64_t{static_cast<std::uint32_t>(y)} << 32;
  return make_action<T::SetCloneOffset>(packed);
}

AppAction color_label_action(std::uint64_t index, std::optional<std::uint8_t> current, std::uint8_t clicked) {
  // With no current label nothing can match, so a click always sets one.
  const bool clear = current && *current == clicked;
  return make_action<T::SetLayerColorLabel>(payload::U64U8{index, clear ? kClearColorLabel : clicked});
}

}  // namespace quoril
