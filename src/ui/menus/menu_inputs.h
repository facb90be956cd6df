// What the menus read and write for one frame. The caller (the application's frame) fills
// MenuInputs from its state before the UI is built; the menus never read the document. What
// a click asks for leaves through MenuOutputs: the actions for the dispatcher, in click
// order, and the opening states of the dialogs a few entries open directly.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/commands/catalogue.h"
#include "ui/commands/key_chord.h"
#include "ui/commands/vector_commands.h"
#include "ui/menus/menu_sink.h"

namespace quoril {

// The active layer's facts the Layer menu reads, computed by layer_menu_flags.
struct LayerMenuFlags {
  bool has_document = false;
  std::uint8_t rasterize_state = 0;  // 0 nothing to bake, 1 locked, 2 can run
  bool can_break_link = false;
  bool has_mask = false;
  bool has_vector_mask = false;
  bool active_is_text = false;
  bool can_add_paper = false;
  bool can_delete_layer = false;
  std::uint8_t merge_down_state = 0;  // 0 bottom layer, 1 locked, 2 can run
  bool operator==(const LayerMenuFlags&) const = default;
};

// The per-frame command availability the Layer menu reads.
struct FrameCommandState {
  std::optional<std::string> vectorize_unavailable;
  std::optional<std::string> layer_effects_unavailable;
  bool edit_transform_available = false;
  bool show_layer_effects = true;
  bool active_is_editable_stroke_layer = false;
  // The active layer is a clone layer (for the Break Link reason).
  bool active_is_clone = false;
};

struct AnimationMenuStatus {
  std::uint32_t frame_count = 0;
  bool animation_mode = false;
  bool export_running = false;
};

struct ViewMenuState {
  float zoom = 1.0f;
  bool mirrored_h = false, mirrored_v = false;
  bool grid = false;
  std::uint32_t grid_spacing = 64;
  bool brush_size_cursor = true, crosshair_in_brush_tip = false, canvas_scrollbars = false;
  bool transparency_checkerboard = false, tool_strip_captions = false, frame_time = false;
  bool editable_stroke_paths = false;
  bool snap_to_special_ruler = false, smart_guides = false;
  std::array<bool, 4> vector_snap{};  // anchors, guides, grid, object edges
  bool soft_proof = false;
  std::optional<std::filesystem::path> proof_profile;
  std::optional<std::string> custom_profile_name;
  struct PressProfile {
    std::string name;
    std::filesystem::path path;
    bool built_in = false;
  };
  std::vector<PressProfile> press_profiles;
  bool profile_scan_running = false;
};

struct PreferencesState {
  float interface_scale = 1.0f;
  bool show_home_on_startup = true;
  bool copy_held_drawing = true;
  bool outline_uneven_svg_strokes = false;
  bool update_checks_available = false;
  bool check_updates_automatically = false;
  bool light_theme = false;
};

struct WindowMenuState {
  struct Panel {
    std::uint8_t kind = 0;
    bool open = false;
  };
  std::vector<Panel> panels;
  bool left_area_has_panels = false;
  bool left_panels_shown = false;
  std::uint8_t left_panels_choice = 2;  // 0 hidden, 1 shown, 2 responsive
  std::vector<std::string> workspaces;
  MenuRgb open_panel_tint{60, 120, 200};  // theme colour 8
};

struct HelpMenuState {
  bool in_app_updates = false;
  std::optional<std::filesystem::path> crash_log_path;
  // The manual shipped with the program (a file:// link); empty when this copy has none.
  std::string manual_url;
  std::string download_url = "https://quoril.app/download";
  std::string privacy_url = "https://quoril.app/privacy";
  std::string terms_url = "https://quoril.app/terms";
};

struct SelectionChannelRow {
  std::string name;
  std::uint64_t id = 0;
};

// The destination rows of the Vector-mode context menu's Move to Layer submenu.
struct MoveDestination {
  std::string name;
  std::uint64_t layer_id = 0;
  bool can_take_objects = true;
};
struct MoveGroupRow {
  std::uint64_t layer_id = 0;
  std::uint64_t group_id = 0;
  std::string name;
  std::uint16_t depth = 0;
  bool listed = true;
  bool blocked = false;  // any of the three blocking flags
};

struct MenuInputs {
  DocumentMode mode = DocumentMode::Illustration;
  const BindingList* bindings = nullptr;  // null: no bindings
  // Whether an action has a route that carries it out; empty: every action has one. An
  // entry whose action has none is greyed with the reason "not available yet".
  std::function<bool(ActionTag)> routed;

  bool has_document = false;
  std::uint64_t active_document_id = 0;
  bool book_open = false;
  bool book_page = false;  // the document is a page of a Book
  bool mixes_on_stored_values = false;  // the document's colour mixing
  bool modes_on_linear_values = false;  // its blend modes work on linear values
  bool can_undo = false, can_redo = false;
  bool has_selection = false, can_paste = false, can_reselect = false, quick_mask_on = false;
  std::vector<std::filesystem::path> recent_files, recent_books;
  AnimationMenuStatus animation;
  std::uint32_t canvas_width = 0, canvas_height = 0;
  float resolution = 72.0f;
  bool adjustment_dialog_open = false;
  bool filter_dialog_open = false;

  LayerMenuFlags layer;
  FrameCommandState commands;
  std::vector<SelectionChannelRow> channels;
  ViewMenuState view;
  PreferencesState prefs;
  std::optional<std::string_view> explicit_language;  // none: follows the system
  std::string_view system_language = "en-US";
  WindowMenuState window;
  HelpMenuState help;

  VectorSelectionSummary vector;
  std::vector<MoveDestination> move_destinations;
  std::vector<MoveGroupRow> move_groups;

  bool books_available() const { return mode != DocumentMode::Animation; }
};

// New writes this instead of appending an action.
struct NewDocumentRequest {
  float width = 2048, height = 2048, resolution = 72;
  std::array<std::uint8_t, 3> background{255, 255, 255};
  std::uint8_t reserved = 0;
  std::uint8_t mode = 255;  // 1 Vector, 255 no preset mode
  std::array<std::uint8_t, 2> tail{0, 0};
  bool operator==(const NewDocumentRequest&) const = default;
};

struct ModifySelectionRequest {
  float amount = 4.0f;
  std::uint8_t kind = 0;  // 0 Expand, 1 Contract, 2 Border, 3 Feather
  bool operator==(const ModifySelectionRequest&) const = default;
};

struct ImageSizeRequest {
  std::uint32_t width = 1, height = 1;
  float resolution = 72, width_f = 1, resolution_again = 72;
  bool open = true;
  bool operator==(const ImageSizeRequest&) const = default;
};

struct CanvasSizeRequest {
  std::uint8_t anchor = 4;
  float width = 0, height = 0;
  bool operator==(const CanvasSizeRequest&) const = default;
};

struct ChannelRenamePrompt {
  std::string text;
  std::uint64_t target = 0;
  bool open = false;
};

struct MenuOutputs {
  std::vector<AppAction> actions;
  std::optional<NewDocumentRequest> new_document;
  std::optional<ModifySelectionRequest> modify_selection;
  std::optional<FilterDialogRequest> filter_dialog;  // filters and destructive adjustments
  std::optional<ImageSizeRequest> image_size;
  std::optional<CanvasSizeRequest> canvas_size;
  ChannelRenamePrompt channel_rename;
  bool open_skin_editor = false;
};

}  // namespace quoril
