#include "ui/commands/command_id.h"

#include <array>
#include <string>

#include "ui/commands/localisation.h"
#include "ui/commands/vector_commands.h"

namespace quoril {

namespace {

struct NamedCommand {
  std::string_view id;
  std::string_view name_key;
};

constexpr std::array<NamedCommand, kNamedCommandCount> kNamed = {{
    {"undo", "cmd.undo.name"},
    {"redo", "cmd.redo.name"},
    {"new_document", "cmd.new_document.name"},
    {"new_vector_document", "cmd.new_vector_document.name"},
    {"save", "cmd.save.name"},
    {"save_as", "cmd.save_as.name"},
    {"open", "cmd.open.name"},
    {"export_png", "cmd.export_png.name"},
    {"fit_view", "cmd.fit_view.name"},
    {"actual_pixels", "cmd.actual_pixels.name"},
    {"toggle_fullscreen", "cmd.toggle_fullscreen.name"},
    {"copy", "cmd.copy.name"},
    {"cut", "cmd.cut.name"},
    {"new_layer", "cmd.new_layer.name"},
    {"duplicate_layer", "cmd.duplicate_layer.name"},
    {"delete_layer", "cmd.delete_layer.name"},
    {"brush_size_up", "cmd.brush_size_up.name"},
    {"brush_size_down", "cmd.brush_size_down.name"},
    {"cycle_blend_mode", "cmd.cycle_blend_mode.name"},
    {"opacity_up", "cmd.opacity_up.name"},
    {"opacity_down", "cmd.opacity_down.name"},
    {"toggle_layer_visible", "cmd.toggle_layer_visible.name"},
    {"memory_readout", "cmd.memory_readout.name"},
    {"group_graphic", "cmd.group_graphic.name"},
    {"ungroup_graphic", "cmd.ungroup_graphic.name"},
    {"clone_graphic", "cmd.clone_graphic.name"},
    {"unlink_graphic_clone", "cmd.unlink_graphic_clone.name"},
    {"toggle_mode", "cmd.toggle_mode.name"},
    {"toggle_smart_guides", "cmd.toggle_smart_guides.name"},
    {"paste", "cmd.paste.name"},
    {"paste_new_layer", "cmd.paste_new_layer.name"},
    {"select_all", "cmd.select_all.name"},
    {"deselect", "cmd.deselect.name"},
    {"reselect", "cmd.reselect.name"},
    {"select_layer_alpha", "cmd.select_layer_alpha.name"},
    {"fill_selection_foreground", "cmd.fill_selection_foreground.name"},
    {"invert_selection", "cmd.invert_selection.name"},
    {"repeat_last_filter", "cmd.repeat_last_filter.name"},
    {"anim_new_frame", "cmd.anim_new_frame.name"},
    {"anim_duplicate_frame", "cmd.anim_duplicate_frame.name"},
    {"anim_clone_frame", "cmd.anim_clone_frame.name"},
    {"anim_delete_frame", "cmd.anim_delete_frame.name"},
    {"anim_copy_frame", "cmd.anim_copy_frame.name"},
    {"anim_paste_frame", "cmd.anim_paste_frame.name"},
    {"anim_toggle_onion", "cmd.anim_toggle_onion.name"},
    {"open_command_palette", "cmd.open_command_palette.name"},
    {"toggle_canvas_focus", "cmd.toggle_canvas_focus.name"},
    {"open_manual", "cmd.open_manual.name"},
    {"swap_colors", "cmd.swap_colors.name"},
    {"reset_colors", "cmd.reset_colors.name"},
    {"toggle_soft_proof", "cmd.toggle_soft_proof.name"},
}};

// Tools 0 to 27 have settings keys of their own, made from the tool registry's stored names;
// Colorize (17) and every later tool share "tool_other".
constexpr std::uint8_t kToolsWithKeys = 28;

// "tool_" and the stored name in snake case: "SelectRect" -> "tool_select_rect",
// "ink_pen" -> "tool_ink_pen".
std::string tool_key_from_name(std::string_view name) {
  std::string key = "tool_";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0 && name[i - 1] != '_') key += '_';
      key += static_cast<char>(c - 'A' + 'a');
    } else {
      key += c;
    }
  }
  return key;
}

constexpr std::array<std::uint8_t, 26> kBindableTools = {
    0, 1, 2, 3, 4, 5, 7, 8, 26, 16, 18, 23, 9, 10, 11, 12, 15, 13, 14, 24, 27, 19, 20, 21, 22, 25,
};

constexpr std::uint8_t kColorize = 17;

struct VectorAlias {
  std::string_view vector_id;
  CommandTag named;
};
constexpr std::array<VectorAlias, 11> kVectorAliases = {{
    {"vector.cut", CommandTag::cut},
    {"vector.copy", CommandTag::copy},
    {"vector.group", CommandTag::group_graphic},
    {"vector.clone", CommandTag::clone_graphic},
    {"vector.invert", CommandTag::invert_selection},
    {"vector.ungroup", CommandTag::ungroup_graphic},
    {"vector.deselect", CommandTag::deselect},
    {"vector.reselect", CommandTag::reselect},
    {"vector.select_all", CommandTag::select_all},
    {"vector.new_document", CommandTag::new_vector_document},
    {"vector.unlink_clone", CommandTag::unlink_graphic_clone},
}};

}  // namespace

std::span<const std::uint8_t> bindable_tools() { return kBindableTools; }

std::string_view tool_settings_key(std::uint8_t tool) {
  static const std::array<std::string, kToolsWithKeys> keys = [] {
    std::array<std::string, kToolsWithKeys> out;
    for (std::uint8_t t = 0; t < kToolsWithKeys; ++t) out[t] = t == kColorize ? "tool_other" : tool_key_from_name(tool_name(t));
    return out;
  }();
  return tool < kToolsWithKeys ? std::string_view(keys[tool]) : std::string_view("tool_other");
}

std::string_view command_id_str(const CommandId& id) {
  switch (id.tag) {
    case CommandTag::Tool:
      return tool_settings_key(id.tool);
    case CommandTag::Vector:
      return id.vector_id;
    default:
      return kNamed[static_cast<std::size_t>(id.tag)].id;
  }
}

std::string_view command_display_name(const CommandId& id) {
  switch (id.tag) {
    case CommandTag::Tool: {
      if (id.tool > 27 || id.tool == kColorize) return tr("tool.tool");
      // The key lives as long as the program: keys are built once per tool.
      static const auto* keys = [] {
        auto* k = new std::array<std::string, 28>();
        for (std::size_t t = 0; t < k->size(); ++t) {
          (*k)[t] = "tool." + std::string(tool_name(static_cast<ToolId>(t))) + ".shortcut";
        }
        return k;
      }();
      return tr((*keys)[id.tool]);
    }
    case CommandTag::Vector: {
      const VectorCommandRow* row = find_vector_command(id.vector_id);
      return row != nullptr ? vector_command_title(*row) : tr("cmd.vector_command");
    }
    default:
      return tr(kNamed[static_cast<std::size_t>(id.tag)].name_key);
  }
}

std::optional<CommandId> parse_command_id(std::string_view text) {
  if (text.size() >= 7 && text.starts_with("vector.")) {
    const VectorCommandRow* row = find_vector_command(text);
    if (row == nullptr) return std::nullopt;
    return CommandId::vector(row->id);
  }
  if (text.size() >= 5 && text.starts_with("tool_")) {
    for (std::uint8_t t : kBindableTools) {
      if (tool_settings_key(t) == text) return CommandId::for_tool(t);
    }
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kNamed.size(); ++i) {
    if (kNamed[i].id == text) return CommandId::named(static_cast<CommandTag>(i));
  }
  return std::nullopt;
}

CommandId command_for_vector_id(std::string_view vector_id) {
  for (const VectorAlias& a : kVectorAliases) {
    if (a.vector_id == vector_id) return CommandId::named(a.named);
  }
  const VectorCommandRow* row = find_vector_command(vector_id);
  return CommandId::vector(row != nullptr ? row->id : vector_id);
}

}  // namespace quoril
