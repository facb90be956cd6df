// The vector command menus (one category of the vector command table), the Vector bar's
// menu contents, and the canvas context menu.
#include <array>
#include <string>
#include <variant>

#include "ui/menus/menu_helpers.h"
#include "ui/menus/menus.h"

namespace quoril {

using namespace menu_detail;

// Defined with the Edit menu.
void history_entries(MenuSink& sink, const MenuInputs& in, MenuOutputs& out, bool glyphs);
void clipboard_and_fill_entries(MenuSink& sink, const MenuInputs& in, MenuOutputs& out);

namespace {

struct LayoutItem {
  enum class Kind : std::uint8_t { Command, Submenu, Separator };
  Kind kind;
  std::string_view a;  // row id or the submenu title's locale key
  std::string_view b;  // submenu category
};
constexpr LayoutItem cmd(std::string_view id) { return {LayoutItem::Kind::Command, id, {}}; }
constexpr LayoutItem sub(std::string_view title, std::string_view category) {
  return {LayoutItem::Kind::Submenu, title, category};
}
constexpr LayoutItem sep() { return {LayoutItem::Kind::Separator, {}, {}}; }

constexpr std::array<LayoutItem, 23> kObjectLayout = {{
    sub("vector.menu.transform", "Object Transform"), sub("vector.menu.arrange", "Object Arrange"), cmd("vector.align_panel"), sep(),
    cmd("vector.group"), cmd("vector.ungroup"), sub("vector.menu.lock_hide", "Object Visibility"), sep(),
    cmd("vector.convert_path"), cmd("vector.outline_stroke"), cmd("vector.offset_options"), sep(),
    sub("vector.menu.masks", "Object Masks"), sub("vector.menu.compound", "Path Compound"),
    sub("vector.menu.symbols", "Object Symbols"), sub("vector.menu.styles", "Object Styles"),
    sub("vector.menu.advanced", "Object Advanced"), cmd("vector.artboards_panel"), sep(),
    cmd("vector.graphic_layer"), cmd("vector.objects_panel"), cmd("vector.enter_isolation"),
    cmd("vector.exit_isolation"),
}};
constexpr std::array<LayoutItem, 7> kTypeLayout = {{
    cmd("vector.type"), cmd("vector.area_text"), cmd("vector.path_text"), sep(), cmd("vector.text_outlines"), sep(),
    cmd("vector.typography_panel"),
}};

struct SubCategory {
  std::string_view category, title_key, sub_category;
};
constexpr std::array<SubCategory, 6> kSubCategories = {{
    {"Path", "vector.menu.nodes", "Path Nodes"}, {"Path", "vector.menu.combine", "Path Combine"},
    {"Path", "vector.menu.compound", "Path Compound"}, {"View", "vector.menu.guides", "Guides"},
    {"Select", "vector.menu.same", "Select Same"}, {"Select", "vector.menu.by_type", "Select Type"},
}};

void vector_command_menu_item(MenuSink& sink, const VectorCommandRow& row, const MenuInputs& in, MenuOutputs& out) {
  const std::optional<std::string_view> reason = vector_requirement_reason(row.requirement, in.vector);
  const std::string chord = chord_text(in, command_for_vector_id(row.id));
  IdScope id(sink, row.id);
  if (menu_action(sink, for_action(in, row.tag, MenuEntry{.label = vector_command_title(row), .shortcut = chord, .enabled = !reason.has_value(),
                         .disabled_hover = reason.value_or(std::string_view{})})))
    push<ActionTag::VectorCommand>(out, std::string(row.id));
}

// The scope is the title's key, so a submenu keeps its id in every language.
void submenu_of(MenuSink& sink, std::string_view title_key, std::string_view category, const MenuInputs& in,
                MenuOutputs& out) {
  IdScope id(sink, title_key);
  if (sink.begin_menu({.label = tr(title_key)})) {
    vector_command_menu(sink, category, in, out);
    sink.end_menu();
  }
}

void walk_layout(MenuSink& sink, std::span<const LayoutItem> layout, const MenuInputs& in, MenuOutputs& out) {
  for (const LayoutItem& item : layout) {
    switch (item.kind) {
      case LayoutItem::Kind::Separator: sink.separator(); break;
      case LayoutItem::Kind::Submenu: submenu_of(sink, item.a, item.b, in, out); break;
      case LayoutItem::Kind::Command:
        if (const VectorCommandRow* row = find_vector_command(item.a)) vector_command_menu_item(sink, *row, in, out);
        break;
    }
  }
}

}  // namespace

void vector_command_menu(MenuSink& sink, std::string_view category, const MenuInputs& in, MenuOutputs& out) {
  if (category == "Object") return walk_layout(sink, kObjectLayout, in, out);
  if (category == "Type") return walk_layout(sink, kTypeLayout, in, out);
  for (const VectorCommandRow& row : vector_command_rows())
    if (row.category == category) vector_command_menu_item(sink, row, in, out);
  bool first = true;
  for (const SubCategory& s : kSubCategories) {
    if (s.category != category) continue;
    if (first) sink.separator();
    first = false;
    submenu_of(sink, s.title_key, s.sub_category, in, out);
  }
}

void vector_workspace_list(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  static constexpr std::array<std::string_view, 3> kWorkspaceKeys{"menu.vector_workspace.essentials",
                                                                  "menu.vector_workspace.node_editing",
                                                                  "menu.vector_workspace.lettering"};
  for (std::uint8_t preset = 0; preset < kWorkspaceKeys.size(); ++preset)
    if (menu_action(sink, for_action(in, ActionTag::ApplyVectorWorkspace, MenuEntry{.label = tr(kWorkspaceKeys[preset])})))
      push<ActionTag::ApplyVectorWorkspace>(out, preset);
}

void vector_menu_content(MenuSink& sink, std::string_view title, const MenuInputs& in, MenuOutputs& out) {
  if (title == "File") {
    file_menu(sink, in, out, 1);
  } else if (title == "Edit") {
    history_entries(sink, in, out, false);
    sink.separator();
    vector_command_menu(sink, "Edit", in, out);
    sink.separator();
    application_menu(sink, in, out);
  } else if (title == "Layer") {
    layer_menu(sink, in, out);
  } else if (title == "View") {
    sink.push_keep_open();
    vector_command_menu(sink, "View", in, out);
    sink.separator();
    view_menu(sink, in, out, true);
    sink.pop_keep_open();
  } else if (title == "Window") {
    // A workspace pick closes the menu: the dock it shows is new.
    if (sink.begin_menu({.label = tr("menu.vector_workspaces")})) {
      vector_workspace_list(sink, in, out);
      sink.end_menu();
    }
    sink.push_keep_open();
    if (sink.begin_menu({.label = tr("menu.all_vector_tools")})) {
      vector_command_menu(sink, "Tools", in, out);
      sink.end_menu();
    }
    if (menu_action(sink, for_action(in, ActionTag::ShowPanel, MenuEntry{.label = tr("menu.customize_vector_toolbar")})))
      push<ActionTag::ShowPanel>(out, payload::U8x2{16, 1});
    sink.separator();
    sink.pop_keep_open();
    window_menu(sink, in, out, true);
  } else if (title == "Help") {
    if (sink.begin_menu({.label = tr("menu.vector_tools_and_commands")})) {
      sink.label(tr("menu.use_the_command_palette_to_find_2181"));
      if (menu_action(sink, for_action(in, ActionTag::OpenCommandPalette, MenuEntry{.label = tr("menu.command_palette"),
                             .shortcut = chord_text(in, named(CommandTag::open_command_palette))})))
        push<ActionTag::OpenCommandPalette>(out);
      sink.end_menu();
    }
    help_menu(sink, in, out);
  } else {
    vector_command_menu(sink, title, in, out);
  }
}

namespace {

void move_destination_list(MenuSink& sink, const MoveDestination& d, const MenuInputs& in, MenuOutputs& out) {
  if (menu_action(sink, for_action(in, ActionTag::MoveObjectsToLayer, MenuEntry{.label = tr("vector.menu.layer_root")})))
    push<ActionTag::MoveObjectsToLayer>(out, payload::U64x2{d.layer_id, 0});
  for (const MoveGroupRow& g : in.move_groups) {
    if (g.layer_id != d.layer_id || !g.listed) continue;
    const std::string label = std::string(2u * g.depth, ' ') + g.name;
    IdScope id(sink, std::to_string(g.group_id));
    if (menu_action(sink, for_action(in, ActionTag::MoveObjectsToLayer, MenuEntry{.label = label, .enabled = !g.blocked})))
      push<ActionTag::MoveObjectsToLayer>(out, payload::U64x2{d.layer_id, g.group_id});
  }
}

}  // namespace

void canvas_context_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  if (in.mode != DocumentMode::Vector) {
    history_entries(sink, in, out, true);
    sink.separator();
    clipboard_and_fill_entries(sink, in, out);
    return;
  }
  vector_command_menu(sink, "Edit", in, out);
  sink.separator();
  submenu_of(sink, "menu.object", "Object", in, out);
  submenu_of(sink, "menu.path", "Path", in, out);
  sink.separator();
  if (sink.begin_menu({.label = tr("vector.menu.move_to_layer")})) {
    sink.label(tr("vector.menu.move_hint"), LabelStyle::Weak);
    for (std::size_t i = in.move_destinations.size(); i-- > 0;) {
      const MoveDestination& d = in.move_destinations[i];
      IdScope id(sink, std::to_string(d.layer_id));
      DisabledScope scope(sink, !d.can_take_objects);
      if (sink.begin_menu({.label = d.name, .enabled = d.can_take_objects})) {
        move_destination_list(sink, d, in, out);
        sink.end_menu();
      }
    }
    sink.end_menu();
  }
}

}  // namespace quoril
