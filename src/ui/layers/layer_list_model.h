// The layers panel's rules without a window: which rows the list shows and in what order,
// the row metrics per Row Size, the width budget and indent of a layer row, what a click or
// a drop on a row queues, the nesting rules for folders, and the states of the action bar.
//
// Everything here reads the document and answers values or `AppAction`s; the views in this
// folder draw from these answers, so the rules are tested without a toolkit frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/layer_tree_flatten.h"
#include "document/layers.h"
#include "ui/commands/app_action.h"

namespace quoril {

// The row metrics shared by layer and folder rows. Style 1 draws fixed square glyph buttons.
struct RowMetrics {
  std::uint32_t button_style = 0;
  float button_size = 0;
  float thumb_size = 0;
  float indent = 0;
  bool operator==(const RowMetrics&) const = default;
};
// Row Size: 0 "Compact", 1 "Comfortable", 2 "Large (touch)".
RowMetrics row_metrics_for(std::uint8_t row_size);

struct ColorLabel {
  std::string_view name;
  std::uint8_t r = 0, g = 0, b = 0;
};
inline constexpr std::array<ColorLabel, 8> color_label_palette = {{
    {"Red", 224, 82, 82},
    {"Orange", 224, 153, 82},
    {"Yellow", 224, 200, 82},
    {"Green", 111, 191, 115},
    {"Blue", 82, 144, 224},
    {"Purple", 155, 111, 217},
    {"Pink", 217, 111, 184},
    {"Gray", 154, 160, 166},
}};

// What a drag in the panel carries: a layer (kind 0) or a folder (kind 1), by id.
struct LayerDragPayload {
  std::uint8_t kind = 0;
  std::uint64_t id = 0;
  bool operator==(const LayerDragPayload&) const = default;
};
inline constexpr std::uint8_t kDragLayer = 0, kDragFolder = 1;

// ---- Records and rows -------------------------------------------------------------------

// The flattened tree and the folders that hold no layer, built for one change stamp and
// shared between frames until the document changes.
struct LayerListCache {
  std::shared_ptr<const std::vector<LayerTreeEntry>> records;
  std::shared_ptr<const std::vector<std::uint64_t>> empty_folders;
  std::uint64_t change_stamp = 0;
};
// The ids of the folders no layer lies in (within 8 levels of its own folder), in folder order.
std::vector<std::uint64_t> empty_folder_ids(const DocumentLayers& doc);
LayerListCache build_layer_list_cache(const DocumentLayers& doc);
// The cache for this document: `cache` itself while its stamp matches, else a new one.
const LayerListCache& refresh_layer_list_cache(LayerListCache& cache, const DocumentLayers& doc);

// FolderBlend, then FolderProps: the blend mode line and the opacity line under a folder that
// holds the active layer. LayerObjects: a graphic layer's object-list toggle; ObjectRow: one
// of its object rows.
enum class PanelRowKind : std::uint8_t { Folder, Layer, FolderProps, LayerObjects, ObjectRow, FolderBlend };
struct PanelRow {
  PanelRowKind kind = PanelRowKind::Layer;
  std::uint8_t depth = 0;
  std::uint64_t id = 0;              // a layer index, or a folder id
  bool holds_active = false;         // a folder row whose range holds the active layer
  std::uint64_t item = 0;            // an ObjectRow's place in its layer's shown rows
  bool operator==(const PanelRow&) const = default;
};
// The rows top to bottom: the top-level empty folders (with the empty children of expanded
// ones), then the tree with the members of collapsed folders skipped; an expanded folder's
// empty child folders follow its row, and a folder holding the active layer its properties
// line. A record of a folder that no longer exists hides its
// members.
std::vector<PanelRow> panel_rows(const DocumentLayers& doc, const LayerListCache& cache);
// The rows with each graphic layer's object-list toggle after its row and, while its list is
// open, one row per object row it shows (`shown`, by layer id).
std::vector<PanelRow> with_object_rows(const std::vector<PanelRow>& rows, const DocumentLayers& doc,
                                       const std::function<bool(std::uint64_t layer_id)>& open,
                                       const std::function<std::size_t(std::uint64_t layer_id)>& shown);
// The same rows held as runs: an open list's object rows are one run however many objects the
// layer holds, so a frame does not make a row for each of a million objects to draw a few.
struct PanelRowRuns {
  struct Run {
    std::size_t first = 0;  // the place of its first row
    PanelRow row;           // the row; of an object run, its first object row
    std::size_t count = 1;  // rows in the run: an object run's items 0 .. count - 1
  };
  std::vector<Run> runs;
  std::size_t size() const { return runs.empty() ? 0 : runs.back().first + runs.back().count; }
  PanelRow operator[](std::size_t i) const;
};
PanelRowRuns object_row_runs(const std::vector<PanelRow>& rows, const DocumentLayers& doc,
                             const std::function<bool(std::uint64_t layer_id)>& open,
                             const std::function<std::size_t(std::uint64_t layer_id)>& shown);
// The toggle row's count: "1 object", "{count} objects".
std::string layer_object_count_text(std::size_t count);

// ---- Layer row --------------------------------------------------------------------------

// The status badges of a layer row, in their order, and whether it shows the "fx" button.
std::vector<char32_t> layer_badge_glyphs(const Layer& layer);
bool layer_shows_fx(const Layer& layer);

// The widths the row's width budget is made of (points, from the toolkit's style).
struct RowBudgetInput {
  float available = 0;
  float item_spacing = 0;
  float button_padding = 0;
  float checkbox_width = 0;
  float eye_glyph_width = 0;
  float ruler_glyph_width = 0;  // 0: the layer carries no ruler
  float mask_glyph_width = 0;   // 0: the layer has no raster mask
  float badge_reserve = 0;
  RowMetrics metrics;
};
// The room left for the name (never below 0).
float layer_name_room(const RowBudgetInput& in);
// depth × indent, but never more than max(name room, 4).
float layer_row_indent(std::uint8_t depth, float indent, float name_room);
// The sum of the badge glyph widths plus one item spacing each, plus the fx button.
float badge_reserve_width(const std::vector<float>& glyph_widths, float fx_text_width, bool fx, float item_spacing,
                          float button_padding);

// A primary click on a row's thumbnail or name: Ctrl (Cmd) toggles the checked state, else
// Shift checks the range, else the layer becomes the only selected one.
AppAction layer_click_action(std::uint64_t index, bool ctrl, bool shift);

// The layer mask badge. The mask counts as being edited on the active row while mask editing
// is on and the mask is enabled (a disabled mask is never painted on).
bool editing_layer_mask(const Layer& layer, bool active, bool mask_editing);
std::string_view mask_badge_hover_key(const Layer& layer, bool active, bool mask_editing);
// On the active row a click flips mask editing; on another row it makes that layer active and
// starts painting on its mask.
std::vector<AppAction> mask_badge_click(std::uint64_t index, bool active, bool mask_editing);

// The hover text key of a status badge glyph (one of `layer_badge_glyphs`).
std::string_view layer_badge_hover_key(char32_t glyph);

// The vector mask button: its hover text key, and what a click queues (on the active row it
// switches point editing; on another row it makes that layer active first). A locked layer's
// button is greyed and queues nothing.
std::string_view vector_mask_hover_key(const Layer& layer, bool editing);
std::vector<AppAction> vector_mask_click(std::uint64_t index, bool active);

// The connector line of a nested row: x of the vertical line (from the row's left edge) and
// the stub's length.
struct TreeConnector {
  float x = 0;
  float stub = 0;
};
TreeConnector tree_connector(float applied_indent, float indent);

// ---- Drops and nesting ------------------------------------------------------------------

// Refuses a folder move: onto itself or a descendant, or deeper than 8 levels. The answer is
// the localisation key of the reason.
std::optional<std::string_view> folder_move_check(const DocumentLayers& doc, std::uint64_t folder_id,
                                                  std::optional<std::uint64_t> target);

enum class DropFeedback : std::uint8_t { None, LineAbove, LineBelow, Into, RefusedAbove, RefusedBelow, Refused };
struct DropOutcome {
  DropFeedback feedback = DropFeedback::None;
  std::optional<AppAction> action;       // queued on release
  std::optional<std::string_view> refusal;  // key of the reason posted on release
};
// A payload over a layer row; `fraction` is the pointer's height inside the row (0 top, 1
// bottom), none when the pointer position is unknown.
DropOutcome layer_row_drop(const DocumentLayers& doc, const LayerDragPayload& payload, std::uint64_t index,
                           std::optional<float> fraction);
// A payload over a folder row: nests it into that folder.
DropOutcome folder_row_drop(const DocumentLayers& doc, const LayerDragPayload& payload, std::uint64_t folder_id);
// A payload released on the zone below the rows: to the top level.
std::optional<AppAction> zone_drop(const DocumentLayers& doc, const LayerDragPayload& payload);

// How strongly the refusal message shows `elapsed` seconds after it was posted (0 once gone).
float refusal_strength(double elapsed);
inline constexpr double kRefusalSeconds = 2.4;

// ---- Action bar -------------------------------------------------------------------------

// Why Merge Down is not possible for the active layer (a localisation key), or none.
std::optional<std::string_view> merge_down_block_reason(const DocumentLayers& doc);
// Why the panel options' Dissolve Active Folder and Merge Visible are not possible (a
// localisation key), or none. Merge Visible needs two layers that show, their folders too.
std::optional<std::string_view> dissolve_folder_block_reason(const DocumentLayers& doc);
std::optional<std::string_view> merge_visible_block_reason(const DocumentLayers& doc);
// The folder Delete works on: the active folder while it was chosen at the current change
// stamp and still exists; none in layer mode.
std::optional<std::uint64_t> delete_target_folder(const DocumentLayers& doc);

// ---- Active-layer strip -----------------------------------------------------------------

// "Clone of {source}": the first layer with the source id, else "a missing layer".
std::string clone_source_text(const DocumentLayers& doc, std::uint64_t source_id);
// SetCloneOffset with the edited pair (clamped to the limit), only when a field reported a
// change and the pair differs from the link's offset.
std::optional<AppAction> clone_offset_action(const CloneLink& link, bool changed, int x, int y);

// ---- Context menu -----------------------------------------------------------------------

// One entry of the layer context menu, as the menu view draws it.
struct LayerMenuEntry {
  enum class Kind : std::uint8_t { Title, Item, Separator, ColorRow };
  Kind kind = Kind::Item;
  char32_t glyph = 0;
  std::string label;                 // translated (the title: the layer's name)
  std::string hover;                 // translated
  std::optional<std::string> disabled_reason;
  bool toggle = false;
  bool selected = false;
  std::vector<AppAction> actions;    // queued in order on a click
};
// Document state word: bit 0 open, bit 8 animation frames, bits 16-23 mode (0 Illustration,
// 1 Vector, 2 Animation).
std::vector<LayerMenuEntry> layer_context_entries(const DocumentLayers& doc, std::uint64_t index,
                                                  std::uint32_t state_word);
// The colour label row's click: on the current label clears it, else sets that label.
AppAction color_label_action(std::uint64_t index, std::optional<std::uint8_t> current, std::uint8_t clicked);

}  // namespace quoril
