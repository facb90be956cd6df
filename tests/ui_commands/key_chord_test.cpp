#include "ui/commands/key_chord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ui/commands/localisation.h"
#include "ui/commands/vector_commands.h"

namespace quoril {
namespace {

CommandId named(std::string_view id) { return *parse_command_id(id); }
KeyChord chord_of(const BindingList& list, std::string_view id) {
  return find_binding(list, *parse_command_id(id))->chord;
}

TEST(KeyChord, BytesAreLittleEndian) {
  const KeyChord c = KeyChord::of(key_code::letter('Z'), true, true, false);
  EXPECT_EQ(c.bits(), 0x2C000101u);
  EXPECT_EQ(KeyChord::from_bits(c.bits()).bits(), c.bits());
  EXPECT_FALSE(KeyChord::none() == KeyChord::none());
  EXPECT_EQ(format_key_chord(c), "Ctrl+Shift+Z");
  EXPECT_EQ(format_key_chord(KeyChord::of(200)), "?");
  EXPECT_EQ(format_key_chord(KeyChord::of(key_code::digit(3), true, false, true)), "Ctrl+Alt+3");
}

TEST(KeyChord, PhysicalCodesMapToKeyCodes) {
  EXPECT_EQ(key_code_from_physical("KeyA"), 19);
  EXPECT_EQ(key_code_from_physical("Digit0"), 5);
  EXPECT_EQ(key_code_from_physical("Backquote"), 0);
  EXPECT_EQ(key_code_from_physical("F12"), 170);
  EXPECT_EQ(key_code_from_physical("ArrowUp"), 82);
  EXPECT_EQ(key_code_from_physical("Escape"), 114);
  EXPECT_TRUE(key_name(key_code_from_physical("Numpad1")).empty());
  EXPECT_EQ(key_code_from_physical("SomethingNew"), key_code::kUnknown);
  EXPECT_EQ(chord_from_key("KeyK", true, false, false), KeyChord::of(key_code::letter('K'), true));
  EXPECT_EQ(format_key_chord(chord_from_key("BracketRight", false, true, true)), "Shift+Alt+]");
  EXPECT_EQ(format_key_chord(chord_from_key("", true, false, false)), "Ctrl+?");
  int named_keys = 0;
  for (int c = 0; c < 256; ++c) named_keys += !key_name(static_cast<std::uint8_t>(c)).empty();
  EXPECT_EQ(named_keys, 72);
}

TEST(DefaultShortcuts, CountsAndNoChordTwicePerDomain) {
  const BindingList list = default_shortcuts();
  ASSERT_EQ(list.size(), 199u);
  std::set<std::uint32_t> common, vector;
  int chords = 0;
  for (const Binding& b : list) {
    if (!b.chord.is_chord()) continue;
    ++chords;
    auto& domain = b.command.is_vector() ? vector : common;
    EXPECT_TRUE(domain.insert(b.chord.bits()).second) << command_id_str(b.command);
  }
  EXPECT_EQ(vector.size(), 51u);
  EXPECT_EQ(chords, 48 + 16 + 51);
  EXPECT_EQ(command_id_str(list.back().command), "select_layer_alpha");
  EXPECT_EQ(list[0].command, named("undo"));
  EXPECT_EQ(format_key_chord(chord_of(list, "redo")), "Ctrl+Shift+Z");
  EXPECT_EQ(format_key_chord(chord_of(list, "memory_readout")), "`");
  EXPECT_EQ(format_key_chord(chord_of(list, "delete_layer")), "Shift+Delete");
  EXPECT_EQ(format_key_chord(chord_of(list, "vector.tool_curvature")), "Shift+`");
  EXPECT_FALSE(chord_of(list, "new_vector_document").is_chord());
  // The eleven vector rows that stand for named commands have no entry of their own.
  EXPECT_EQ(find_binding(list, CommandId::vector("vector.cut")), nullptr);
}

TEST(ShortcutOverrides, Table) {
  set_ui_language("en-US");
  {
    const BindingList l = apply_shortcut_overrides({{"undo", "Ctrl+Shift+Y"}});
    EXPECT_EQ(shortcut_label(l, named("undo")), "Ctrl+Shift+Y");
    EXPECT_EQ(apply_shortcut_overrides({{"undo", "Cmd+Shift+Y"}})[0].chord.bits(),
              l[0].chord.bits());
  }
  {
    const BindingList l = apply_shortcut_overrides({{"redo", ""}});
    EXPECT_EQ(shortcut_label(l, named("redo")), "no shortcut");
    EXPECT_EQ(shortcut_overrides_to_store(l), (ShortcutStore{{"redo", ""}}));
  }
  {
    const BindingList l = apply_shortcut_overrides({{"copy", "Ctrl+C"}, {"cut", "Ctrl+C"}});
    EXPECT_EQ(shortcut_label(l, named("cut")), "Ctrl+C");
    EXPECT_EQ(shortcut_label(l, named("copy")), "no shortcut");
    EXPECT_EQ(shortcut_overrides_to_store(l), (ShortcutStore{{"copy", ""}, {"cut", "Ctrl+C"}}));
  }
  {
    const BindingList l = apply_shortcut_overrides({{"tool_brush", "Cmd+B"}});
    EXPECT_EQ(shortcut_label(l, CommandId::for_tool(0)), "Ctrl+B");
    EXPECT_EQ(shortcut_label(l, CommandId::vector("vector.paste_in_back")), "Ctrl+B");
  }
  for (const char* bad : {"Ctrl+Shift", "Ctrl+Foo", "Cmd + Z", "Ctrl+?"}) {
    const BindingList l = apply_shortcut_overrides({{"undo", bad}});
    EXPECT_EQ(shortcut_label(l, named("undo")), "Ctrl+Z") << bad;
  }
  {
    const BindingList l = apply_shortcut_overrides(
        {{"select_layer_alpha", "Ctrl+Alt+A"}, {"tool_blur", "B"}, {"vector.cut", "K"}, {"nope", "K"}});
    EXPECT_EQ(shortcut_label(l, named("select_layer_alpha")), "Ctrl+Alt+A");
    EXPECT_EQ(shortcut_label(l, CommandId::for_tool(0)), "B");  // tool_blur is not bindable
  }
  EXPECT_TRUE(shortcut_overrides_to_store(default_shortcuts()).empty());
}

TEST(ShortcutCapture, ModifiersWaitEscapeCancelsKeysBind) {
  BindingList l = default_shortcuts();
  const CommandId open = named("open");
  EXPECT_EQ(capture_shortcut_key(l, open, key_code::kShiftLeft, false, true, false),
            CaptureResult::KeepWaiting);
  EXPECT_EQ(capture_shortcut_key(l, open, key_code::kEscape, false, false, false),
            CaptureResult::Cancelled);
  EXPECT_EQ(capture_shortcut_key(l, open, key_code_from_physical("Numpad5"), false, false, false),
            CaptureResult::Ignored);
  EXPECT_EQ(capture_shortcut_key(l, open, key_code::letter('S'), true, false, false),
            CaptureResult::Bound);
  EXPECT_EQ(shortcut_label(l, open), "Ctrl+S");
  EXPECT_EQ(shortcut_label(l, named("save")), "no shortcut");
}

TEST(ChordLookup, VectorBindingsActOnlyInVectorMode) {
  const BindingList l = default_shortcuts();
  const KeyChord ctrl_v = KeyChord::of(key_code::letter('V'), true);
  EXPECT_EQ(find_chord_command(l, ctrl_v, true), CommandId::vector("vector.paste"));
  EXPECT_EQ(find_chord_command(l, ctrl_v, false), named("paste_new_layer"));
  const KeyChord x = KeyChord::of(key_code::letter('X'));
  EXPECT_EQ(find_chord_command(l, x, true), CommandId::vector("vector.swap_paint_target"));
  EXPECT_EQ(find_chord_command(l, x, false), named("swap_colors"));
  EXPECT_EQ(find_chord_command(l, KeyChord::none(), false), std::nullopt);
}

TEST(CommandIds, ParseRules) {
  EXPECT_EQ(parse_command_id("tool_blur"), std::nullopt);
  EXPECT_EQ(parse_command_id("tool_other"), std::nullopt);
  EXPECT_EQ(parse_command_id("vector.nothing"), std::nullopt);
  EXPECT_EQ(parse_command_id("tool_"), std::nullopt);
  EXPECT_EQ(parse_command_id(""), std::nullopt);
  EXPECT_EQ(parse_command_id("vector.cut"), CommandId::vector("vector.cut"));
  EXPECT_EQ(command_for_vector_id("vector.cut"), named("cut"));
  EXPECT_EQ(command_for_vector_id("vector.blend"), CommandId::vector("vector.blend"));
  EXPECT_EQ(parse_command_id("tool_mesh"), CommandId::for_tool(25));
  EXPECT_EQ(command_id_str(CommandId::for_tool(6)), "tool_blur");
  EXPECT_EQ(command_id_str(CommandId::for_tool(40)), "tool_other");
  // The stored keys of tools 0 to 27 (preferences and shortcut overrides hold them).
  const std::string_view keys[] = {
      "tool_brush", "tool_ink_pen", "tool_raster_pencil", "tool_airbrush", "tool_eraser",
      "tool_smudge", "tool_blur", "tool_clone", "tool_heal", "tool_select_rect",
      "tool_select_ellipse", "tool_lasso", "tool_select_polygon", "tool_transform", "tool_crop",
      "tool_magic_wand", "tool_fill", "tool_other", "tool_eyedropper", "tool_rectangle",
      "tool_ellipse", "tool_line", "tool_curve", "tool_gradient", "tool_layer_move", "tool_mesh",
      "tool_liquefy", "tool_text"};
  for (std::uint8_t t = 0; t < 28; ++t) EXPECT_EQ(tool_settings_key(t), keys[t]) << int{t};
  EXPECT_EQ(tool_settings_key(28), "tool_other");
  EXPECT_EQ(tool_settings_key(255), "tool_other");
  for (int t = 0; t < kNamedCommandCount; ++t) {
    const CommandId id = CommandId::named(static_cast<CommandTag>(t));
    EXPECT_EQ(parse_command_id(command_id_str(id)), id);
  }
  set_ui_language("en-US");
  EXPECT_EQ(command_display_name(named("brush_size_down")), "Brush Size \u2212");
  EXPECT_EQ(command_display_name(CommandId::for_tool(17)), "Tool");
  EXPECT_EQ(command_display_name(CommandId::for_tool(7)), "Tool: Clone Stamp");
  EXPECT_EQ(command_display_name(CommandId::vector("vector.none")), "Vector command");
  EXPECT_EQ(command_display_name(CommandId::vector("vector.blend")), "Make Blend");
}

TEST(VectorTable, RowsAndRequirements) {
  const auto rows = vector_command_rows();
  ASSERT_EQ(rows.size(), 133u);
  std::set<std::string_view> ids;
  for (const auto& r : rows) EXPECT_TRUE(ids.insert(r.id).second) << r.id;
  VectorSelectionSummary s;
  s.document_open = true;
  s.selected_objects = 1;
  EXPECT_EQ(vector_requirement_reason(3, s), "Select at least two graphic objects");
  s.selected_objects = 2;
  EXPECT_EQ(vector_requirement_reason(3, s), std::nullopt);
  s.clipboard_ready = false;
  EXPECT_EQ(vector_requirement_reason(18, s), "Copy graphic objects or an image first");
  s.clipboard_ready = true;
  EXPECT_EQ(vector_requirement_reason(18, s), std::nullopt);
  s.document_open = false;
  EXPECT_EQ(vector_requirement_reason(18, s), "Open or create a document first");
  EXPECT_EQ(vector_requirement_reason(20, s), std::nullopt) << "an unknown code has no reason";
  s.book_open = true;
  EXPECT_EQ(vector_requirement_reason(0, s), "Close the Book before creating a standalone document");
  const AppAction a = vector_row_action(*find_vector_command("vector.hide_objects"));
  EXPECT_EQ(a.tag, ActionTag::VectorLockAndHide);
  EXPECT_EQ(*a.get<payload::U8x3>(), (payload::U8x3{0, 1, 0}));
  const AppAction p = vector_row_action(*find_vector_command("vector.advanced_panel"));
  EXPECT_EQ(*p.get<payload::U8x2>(), (payload::U8x2{18, 1}));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(MenuLabels, FirstBindingWithANamedKey) {
  BindingList l = default_shortcuts();
  EXPECT_EQ(menu_chord_label(l, CommandId::named(CommandTag::undo)), "Ctrl+Z");
  EXPECT_EQ(menu_chord_label(l, CommandId::named(CommandTag::new_vector_document)), std::nullopt);
  EXPECT_EQ(menu_chord_label(l, CommandId::vector("vector.Join")), std::nullopt);
  set_binding(l, CommandId::for_tool(0), KeyChord::of(200));
  EXPECT_EQ(menu_chord_label(l, CommandId::for_tool(0)), std::nullopt);  // a key without a name
  EXPECT_EQ(menu_chord_label({}, CommandId::named(CommandTag::undo)), std::nullopt);
  const auto vector = vector_command_shortcuts(default_shortcuts());
  ASSERT_FALSE(vector.empty());
  EXPECT_EQ(vector.size(), 51u + 10u);  // and ten of the eleven rows that stand for named commands
  // A command bound twice shows its first entry's chord, as its menu entry does.
  BindingList twice = default_shortcuts();
  const CommandId blend = CommandId::vector("vector.blend");
  twice.insert(twice.begin(), Binding{blend, KeyChord::of(15, true, false, false)});
  twice.push_back(Binding{blend, KeyChord::of(45, true, false, false)});
  const auto labels = vector_command_shortcuts(twice);
  const auto shown = std::ranges::find(labels, std::string_view("vector.blend"), [](const auto& l) { return l.first; });
  ASSERT_NE(shown, labels.end());
  EXPECT_EQ(shown->second, menu_chord_label(twice, blend));
  EXPECT_EQ(shown->second, "Ctrl+=");
  const auto tools = vector_tool_shortcut_labels(default_shortcuts());
  ASSERT_FALSE(tools.empty());
  int unassigned = 0;
  for (const auto& [tool, label] : tools) unassigned += label == "Unassigned";
  EXPECT_GT(unassigned, 0);
}

}  // namespace
}  // namespace quoril
