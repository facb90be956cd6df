// A command that can carry a key binding: one of the 51 named commands, a tool, or a row of
// the vector command table. The vector form borrows the row's id text from the static table,
// so a CommandId is a small plain value that is copied freely.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quoril {

enum class CommandTag : std::uint8_t {
  undo, redo, new_document, new_vector_document, save, save_as, open, export_png, fit_view,
  actual_pixels, toggle_fullscreen, copy, cut, new_layer, duplicate_layer, delete_layer,
  brush_size_up, brush_size_down, cycle_blend_mode, opacity_up, opacity_down,
  toggle_layer_visible, memory_readout, group_graphic, ungroup_graphic, clone_graphic,
  unlink_graphic_clone, toggle_mode, toggle_smart_guides, paste, paste_new_layer, select_all,
  deselect, reselect, select_layer_alpha, fill_selection_foreground, invert_selection,
  repeat_last_filter, anim_new_frame, anim_duplicate_frame, anim_clone_frame,
  anim_delete_frame, anim_copy_frame, anim_paste_frame, anim_toggle_onion,
  open_command_palette, toggle_canvas_focus, open_manual, swap_colors, reset_colors,
  toggle_soft_proof,
  Tool,    // 51
  Vector,  // 52
};

inline constexpr int kNamedCommandCount = 51;

struct CommandId {
  CommandTag tag = CommandTag::undo;
  std::uint8_t tool = 0;         // Tool only
  std::string_view vector_id;    // Vector only: the table's own text

  static constexpr CommandId named(CommandTag t) { return CommandId{t, 0, {}}; }
  static constexpr CommandId for_tool(std::uint8_t t) { return CommandId{CommandTag::Tool, t, {}}; }
  static constexpr CommandId vector(std::string_view id) {
    return CommandId{CommandTag::Vector, 0, id};
  }

  friend constexpr bool operator==(const CommandId& a, const CommandId& b) {
    if (a.tag != b.tag) return false;
    if (a.tag == CommandTag::Tool) return a.tool == b.tool;
    if (a.tag == CommandTag::Vector) return a.vector_id == b.vector_id;
    return true;
  }
  bool is_vector() const { return tag == CommandTag::Vector; }
};

// The stable id text ("undo", "tool_brush", "vector.blend"); never fails.
std::string_view command_id_str(const CommandId& id);
// The name shown in the catalogue, palette and shortcuts editor, in the current language.
std::string_view command_display_name(const CommandId& id);
// A stored id text back to a command: "vector." texts must name a vector row, "tool_" texts
// one of the bindable tools, anything else a named command.
std::optional<CommandId> parse_command_id(std::string_view text);
// The named command a vector row stands for (eleven rows), else Vector of the id.
CommandId command_for_vector_id(std::string_view vector_id);

// The 26 tools that carry bindings, in binding and catalogue order.
std::span<const std::uint8_t> bindable_tools();
// The settings key of a tool: tools 0 to 27 have their own, every other gives "tool_other".
std::string_view tool_settings_key(std::uint8_t tool);
// The fixed English identifier of a tool ("Brush", "RulerLinear"); "" past the last tool.
std::string_view tool_name(std::uint8_t tool);
inline constexpr int kToolCount = 66;

}  // namespace quoril
