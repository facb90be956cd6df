/*
 * Runs the palette's routes against a fake host that records every effect, so the test reads plain
 * fields instead of a real window. The routes are registered once and then called by action tag,
 * in the way a dispatcher would. One host serves the whole test, so each block relies on the state
 * the block before it left behind.
 */
#include "ui/commands/palette_routes.h"

#include <gtest/gtest.h>

#include "ui/commands/localisation.h"

namespace quoril {
namespace {

// Both run_command and execute_action append to ran, the first with the command's id text and the
// second with the action's name, so an entry's spelling shows which way a command went.
struct FakePaletteHost : PaletteRoutesHost {
  bool modal = false;
  CommandContext ctx;
  std::vector<std::string> recents, favorites;
  PaletteState state;
  BindingList list = default_shortcuts();
  std::optional<CommandId> capture;
  bool editor = false;
  int saves = 0;
  std::vector<std::string> ran;
  bool modal_state_active() const override { return modal; }
  const CommandContext& command_context() const override { return ctx; }
  std::vector<std::string>& command_recents() override { return recents; }
  void save_settings_or_notify() override { ++saves; }
  void flush_pending_layer_region() override {}
  void run_command(const CommandId& id) override { ran.emplace_back(command_id_str(id)); }
  void execute_action(AppAction a) override { ran.emplace_back(action_name(a.tag)); }
  PaletteState& palette() override { return state; }
  std::vector<std::string>& command_favorites() override { return favorites; }
  BindingList& bindings() override { return list; }
  std::optional<CommandId>& shortcut_capture() override { return capture; }
  void set_shortcuts_editor_open(bool open) override { editor = open; }
};

TEST(PaletteRoutes, OpenRunStarAndShortcuts) {
  set_ui_language("en-US");
  FakePaletteHost host;
  host.ctx.has_document = true;
  ActionRoutes routes;
  register_palette_routes(routes, host);
  // The route is looked up before the argument is moved from, because C++17 evaluates the called
  // expression ahead of its arguments; a.tag is therefore still valid here.
  auto run = [&](AppAction a) { routes.route(a.tag)(std::move(a)); };

  // A leftover query and a selection of 5 make the reset on opening visible.
  host.state.query = "old";
  host.state.selected = 5;
  run(make_action<ActionTag::OpenCommandPalette>());
  EXPECT_TRUE(host.state.open);
  EXPECT_TRUE(host.state.query.empty());
  EXPECT_EQ(host.state.selected, 0u);
  // The palette is closed by hand first, otherwise the open flag from the run above would hide
  // that a modal blocks opening.
  host.state = {};
  host.modal = true;
  run(make_action<ActionTag::OpenCommandPalette>());
  EXPECT_FALSE(host.state.open);
  host.modal = false;

  // The same command leaves two spellings: the action name in ran and the text id in recents.
  run(make_action<ActionTag::RunCommand>(std::string("zoom_in")));
  EXPECT_EQ(host.ran, std::vector<std::string>{"ZoomIn"});
  EXPECT_EQ(host.recents, std::vector<std::string>{"zoom_in"});

  run(make_action<ActionTag::ToggleCommandFavorite>(std::string("undo")));
  run(make_action<ActionTag::ToggleCommandFavorite>(std::string("undo")));
  EXPECT_TRUE(host.favorites.empty());

  run(make_action<ActionTag::StartShortcutCapture>(CommandId::named(CommandTag::open)));
  ASSERT_TRUE(host.capture.has_value());
  // Puts open on the chord that save holds by default, so the reset has to give it back to save as
  // well as end the capture begun above.
  set_binding(host.list, CommandId::named(CommandTag::open), KeyChord::of(key_code::letter('S'), true));
  run(make_action<ActionTag::ResetShortcuts>());
  EXPECT_FALSE(host.capture.has_value());
  EXPECT_EQ(shortcut_label(host.list, CommandId::named(CommandTag::save)), "Ctrl+S");
}

}  // namespace
}  // namespace quoril
