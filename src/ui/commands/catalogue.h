// The command catalogue: every command a user can find by name (323 rows, built once per UI
// language and never freed), the facts of the App its availability rules read, and the
// reason a row cannot run now. The palette, Quick Access, recents and run-by-id use it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "document/document_mode_id.h"
#include "ui/commands/app_action.h"
#include "ui/commands/command_id.h"
#include "ui/commands/vector_commands.h"

namespace quoril {

// What the availability rules read of the App, filled by the App once per frame (a plain
// snapshot, so the rules are tested without an App).
struct CommandContext {
  bool has_document = false;
  DocumentMode mode = DocumentMode::Illustration;
  bool book_open = false;
  bool home_shown = false;
  bool page_manager_shown = false;
  bool has_pixel_selection = false;
  bool has_previous_pixel_selection = false;
  std::size_t undo_len = 0;
  std::size_t redo_len = 0;
  bool interaction_in_progress = false;
  bool clipboard_has_pixels = false;
  std::uint64_t frame_count = 0;
  std::size_t layer_count = 0;
  std::optional<std::size_t> active_layer;

  // The active layer.
  enum class LayerKind : std::uint8_t { Raster, Fill, Adjustment, Clone, ColorLink, Graphic, Text, Other };
  LayerKind active_kind = LayerKind::Raster;
  bool active_locked = false;
  bool below_locked = false;  // the layer under the active one
  bool active_has_mask = false;
  bool active_has_vector_mask = false;
  // A plain raster layer: no content record of another kind, not a clone, no colorize link.
  bool active_plain_raster = true;
  bool bottom_is_paper_base = false;
  // The layer effects availability of the active layer: a localisation key, or none.
  std::optional<std::string_view> layer_effects_reason_key;
  // Vector mode: the selection summary (its selected-object count answers "a graphic object
  // is selected") and the kept previous object selection.
  VectorSelectionSummary vector;
};

// The facts of the bottom layer that make it a paper base.
struct BottomLayerFacts {
  float opacity = 1.0f;
  bool in_folder = false;
  bool clipped = false;
  bool generated_effect = false;
  std::size_t tiles_present = 0;
  std::size_t tile_cells = 0;
};
bool is_paper_base(const BottomLayerFacts& bottom);

enum class CommandCategory : std::uint8_t {
  File, Edit, Selection, View, Layer, Filter, Object, Path, Tools, Panels, Workspace, Animation, App,
};
std::string_view category_label(CommandCategory category);  // localised

enum class Availability : std::uint8_t {
  Always, NeedsDocument, NotInBook, NeedsBook, NeedsAnimationMode, NeedsVectorMode,
  NotInVectorMode, RasterBrushes, NeedsSelection, NeedsSelectionOrObjects, CanReselect, CanUndo,
  CanRedo, CanPaste, CanDeleteLayer, CanMergeDown, CanAddPaperLayer, CanRasterizeLayer,
  CanBreakCloneLink, CanAddLayerMask, NeedsLayerMask, NeedsVectorMask, CanResizeDocument,
  CanCropToSelection, CanExportAnimation, CanEnterAnimationMode, LayerEffects, Vectorize,
};

// The starting values of a filter dialog that a catalogue row opens; the filter dialogs read
// the values in their own order.
struct FilterDialogRequest {
  std::uint8_t kind = 0;
  std::array<float, 3> values{};
  std::uint8_t flag = 0;
  std::array<std::uint8_t, 3> color{};
};

// The starting values of the filter dialog of one kind, as the Filter and Image menus and
// the catalogue rows open it.
FilterDialogRequest filter_start_values(std::uint8_t kind);

struct CommandSpec {
  std::variant<CommandId, AppAction> action;
  std::string_view id;
  std::string_view title;
  std::string_view keywords;
  Availability availability = Availability::Always;
  CommandCategory category = CommandCategory::File;
};

std::vector<CommandSpec> build_command_specs();
// The catalogue of the current UI language, built on first use per language and kept.
std::span<const CommandSpec> command_specs();
const CommandSpec* find_command_spec(std::span<const CommandSpec> specs, std::string_view id);

// None when the row can run now, else the localised reason.
std::optional<std::string_view> action_unavailable_reason(const CommandSpec& row,
                                                          const CommandContext& ctx);
// The screen rules alone for a CommandId (the chord runner's check).
std::optional<std::string_view> screen_refusal(const CommandId& id, const CommandContext& ctx);

}  // namespace quoril
