// The routes this area registers, together with the stand-ins for owners that have not
// landed, give every action exactly one route.
#include <gtest/gtest.h>

#include "ui/commands/palette_routes.h"
#include "ui/commands/preference_routes.h"
#include "ui/commands/ruler_theme_routes.h"

namespace quoril {
namespace {

// One object stands in for all three host interfaces. Where two of them declare the same function,
// as with save_settings_or_notify, a single override serves both. The bodies can stay empty
// because the test registers these routes without running them.
struct NullHosts final : PaletteRoutesHost, PreferenceHost, RulerThemeHost {
  CommandContext ctx;
  // Recents and favorites share this vector, which works only while no route that edits either
  // list is run.
  std::vector<std::string> lists;
  PaletteState state;
  BindingList list;
  std::optional<CommandId> capture;
  AppSettings s;
  RulerOptions rulers;
  bool modal_state_active() const override { return false; }
  const CommandContext& command_context() const override { return ctx; }
  std::vector<std::string>& command_recents() override { return lists; }
  void save_settings_or_notify() override {}
  void flush_pending_layer_region() override {}
  void run_command(const CommandId&) override {}
  void execute_action(AppAction) override {}
  PaletteState& palette() override { return state; }
  std::vector<std::string>& command_favorites() override { return lists; }
  BindingList& bindings() override { return list; }
  std::optional<CommandId>& shortcut_capture() override { return capture; }
  void set_shortcuts_editor_open(bool) override {}
  AppSettings& settings() override { return s; }
  void save_settings_quietly() override {}
  void request_redraw() override {}
  void request_watermark_image_chooser() override {}
  void apply_interface_scale(float) override {}
  void refresh_language_dependent_ui() override {}
  RulerOptions& ruler_options() override { return rulers; }
  void apply_custom_theme(const std::optional<CustomTheme>&) override {}
  std::optional<CustomTheme> stored_custom_theme() const override { return std::nullopt; }
  void commit_pending_selection_state() override {}
  void snapshot_selection_state() override {}
  void commit_selection_state_undo() override {}
};

TEST(RouteTable, EveryActionHasExactlyOneRoute) {
  NullHosts hosts;
  ActionRoutes routes;
  register_palette_routes(routes, hosts);
  register_preference_routes(routes, hosts);
  register_ruler_theme_routes(routes, hosts);
  std::vector<std::string> statuses;
  const std::size_t stand_ins = routes.fill_missing([&](ActionTag tag) {
    return not_available_route(tag, [&](std::string_view, std::string_view detail) {
      statuses.emplace_back(detail);
    });
  });
  // The three numbers are the routes of the palette, preference and ruler and theme groups, 34 in
  // all. Adding or removing a route in a group means changing its number here.
  EXPECT_EQ(stand_ins, kActionCount - 7 - 19 - 8);
  // The count above says how many gaps were filled; this loop names the action if one was
  // registered twice or not at all.
  for (std::size_t i = 0; i < kActionCount; ++i) {
    EXPECT_EQ(routes.registrations(static_cast<ActionTag>(i)), 1) << action_name(static_cast<ActionTag>(i));
  }
  routes.route(ActionTag::MergeDown)(AppAction{ActionTag::MergeDown, {}});
  ASSERT_EQ(statuses.size(), 1u);
}

}  // namespace
}  // namespace quoril
