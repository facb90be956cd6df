#include <gtest/gtest.h>

#include <random>

#include "ui/dock/dock_layouts.h"
#include "ui/dock/dock_record.h"
#include "ui/dock/tab_titles.h"

namespace quoril {
namespace {

using P = PanelTab;
using Tabs = std::vector<PanelTab>;

std::vector<Tabs> leaves(const DockTree& t) {
  std::vector<Tabs> out;
  for (const DockNode& n : t.nodes)
    if (n.kind == DockNode::Kind::Leaf) out.push_back(n.leaf.tabs);
  return out;
}

const DockTree& main_tree(const DockState& d) { return d.surfaces[0].tree; }

TEST(DockDefaults, PerMode) {
  const DockState ill = default_dock_layout(DockMode::Illustration);
  ASSERT_EQ(main_tree(ill).nodes.size(), 3u);
  EXPECT_EQ(main_tree(ill).nodes[0].kind, DockNode::Kind::Vertical);
  EXPECT_FLOAT_EQ(main_tree(ill).nodes[0].split.fraction, 0.55f);
  EXPECT_EQ(leaves(main_tree(ill)), (std::vector<Tabs>{{P::Layers, P::Navigator}, {P::Color, P::Timelapse, P::Reference}}));

  const DockState anim = default_dock_layout(DockMode::Animation);
  EXPECT_FLOAT_EQ(main_tree(anim).nodes[0].split.fraction, 0.6f);
  EXPECT_EQ(leaves(main_tree(anim)), (std::vector<Tabs>{{P::Layers}, {P::Color}}));

  const DockState vec = default_dock_layout(DockMode::Vector);
  EXPECT_FLOAT_EQ(main_tree(vec).nodes[0].split.fraction, 0.58f);
  EXPECT_EQ(leaves(main_tree(vec)), (std::vector<Tabs>{{P::GProperties, P::Layers}, {P::Color, P::GSwatches, P::GGradient}}));
  EXPECT_EQ(leaves(main_tree(vector_workspace_dock_layout(1)))[0],
            (Tabs{P::GProperties, P::Layers, P::GAlign, P::GPathfinder}));
  EXPECT_EQ(leaves(main_tree(vector_workspace_dock_layout(2)))[1], (Tabs{P::Color, P::GSwatches, P::GSymbols}));

  EXPECT_EQ(leaves(main_tree(default_left_dock_layout(DockMode::Illustration))),
            (std::vector<Tabs>{{P::BrushSettings, P::Brush}}));
  EXPECT_FALSE(dock_has_any_tab(default_left_dock_layout(DockMode::Vector)));
  for (DockMode m : {DockMode::Illustration, DockMode::Vector, DockMode::Animation})
    EXPECT_TRUE(dock_state_is_valid(default_dock_layout(m)));
}

TEST(DockRecord, WritesKeysInTheirFixedOrder) {
  DockState d = dock_with_tabs({P::Layers});
  DockLeaf& leaf = d.surfaces[0].tree.nodes[0].leaf;
  leaf.rect = UiRect::from_min_max(1, 2, 3.5f, 4);
  leaf.viewport = UiRect::from_min_max(1, 2, 3.5f, 4);
  const std::string text = write_dock_layout(d);
  const std::string expected =
      R"({"surfaces":[{"Main":{"nodes":[{"Leaf":{"rect":{"min":{"x":1.0,"y":2.0},"max":{"x":3.5,"y":4.0}},)"
      R"("viewport":{"min":{"x":1.0,"y":2.0},"max":{"x":3.5,"y":4.0}},"tabs":["Layers"],"active":0,"scroll":0.0,)"
      R"("collapsed":false}}],"focused_node":null,"collapsed":false,"collapsed_leaf_count":0}}],"focused_surface":null,)"
      R"("translations":{"tab_context_menu":{"close_button":)";
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  const auto close_all = text.find("\"close_all_button\"");
  const auto tooltip = text.find("\"close_button_disabled_tooltip\"");
  const auto minimize = text.find("\"minimize_button_modifier_menu_hint\"");
  EXPECT_LT(tooltip, close_all);
  EXPECT_LT(close_all, minimize);
}

TEST(DockRecord, FloatsAreWrittenAsThirtyTwoBitValues) {
  DockState d = default_dock_layout(DockMode::Illustration);
  const std::string text = write_dock_layout(d);
  EXPECT_NE(text.find("\"fraction\":0.55,"), std::string::npos) << text;
  EXPECT_EQ(text.find("0.550000"), std::string::npos);
}

TEST(DockRecord, RoundTripsEveryField) {
  Docks docks = default_docks();
  docks.main.surfaces[0].tree.nodes[1].leaf.rect = UiRect::from_min_max(900, 40, 1204, 400);
  float_panel_tab(docks, P::Navigator, {600, 300});
  DockSurface& w = docks.main.surfaces.back();
  w.window.screen_rect = UiRect::from_min_max(552, 286, 852, 666);
  w.window.expanded_height = 380;
  w.window.minimized = true;
  docks.main.focused_surface = 1;
  docks.main.translations.close_button = "Schließen";
  const std::string text = write_dock_layout(docks.main);
  auto back = read_dock_layout(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, docks.main);
  EXPECT_EQ(write_dock_layout(*back), text);
}

TEST(DockRecord, NullLayoutCachesReadAsNotLaidOut) {
  // A leaf never drawn has an empty rectangle: its infinite coordinates are written as null.
  const DockState d = default_dock_layout(DockMode::Animation);
  const std::string text = write_dock_layout(d);
  EXPECT_NE(text.find("\"x\":null"), std::string::npos);
  auto back = read_dock_layout(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(leaves(main_tree(*back)), leaves(main_tree(d)));
  EXPECT_TRUE(main_tree(*back).nodes[1].leaf.rect.is_empty());
}

TEST(DockRecord, RefusesBrokenRecordsWhole) {
  const std::string good = write_dock_layout(default_dock_layout(DockMode::Illustration));
  ASSERT_TRUE(read_dock_layout(good));
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at, from.size(), to);
    return t;
  };
  const std::string cases[] = {
      "",                                                  // not JSON
      good.substr(0, good.size() - 1),                     // truncated
      replaced("\"fraction\":0.55", "\"fraction\":\"0.55\""),  // wrong type
      replaced("\"fraction\":0.55", "\"fraction\":null"),      // null outside the caches
      replaced("\"fraction\":0.55", "\"fraction\":1.5"),       // outside 0..1
      replaced("\"Navigator\"", "\"Brushes\""),                // unknown tab name
      replaced("\"active\":0,", ""),                            // missing field
      replaced("\"active\":0,", "\"active\":-1,"),              // negative index
      replaced("\"active\":0,", "\"active\":0,\"active\":1,"),  // duplicate key
      replaced("\"collapsed\":false}}", "\"collapsed\":0}}"),   // a number for a boolean
      replaced("{\"Main\":", "{\"Window\":"),                   // no main surface
      replaced("\"Vertical\"", "\"Diagonal\""),                 // unknown node kind
  };
  for (const std::string& text : cases) EXPECT_FALSE(read_dock_layout(text)) << text.substr(0, 200);
}

TEST(DockRecord, RefusesOversizedTrees) {
  std::string nodes = "[";
  for (int i = 0; i < 1100; ++i) nodes += std::string(i ? "," : "") + "\"Empty\"";
  nodes += "]";
  std::string text = write_dock_layout(dock_with_tabs({}));
  text.replace(text.find("\"nodes\":[]"), 10, "\"nodes\":" + nodes);
  EXPECT_FALSE(read_dock_layout(text));
}

TEST(DockOps, OpenClosePlacesAndRemovesEveryCopy) {
  Docks docks = default_docks();
  set_panel_open(docks, P::Stats, true);
  EXPECT_EQ(main_tree(docks.main).nodes[1].leaf.tabs.back(), P::Stats);
  EXPECT_EQ(main_tree(docks.main).nodes[1].leaf.active, 2u);
  // Opening a present panel only makes it active.
  set_panel_open(docks, P::Layers, true);
  EXPECT_EQ(main_tree(docks.main).nodes[1].leaf.active, 0u);
  EXPECT_EQ(main_tree(docks.main).nodes[1].leaf.tabs.size(), 3u);
  // A vector panel held by both docks is removed from both.
  add_tab_to_main(docks.left, P::GAlign);
  add_tab_to_main(docks.main, P::GAlign);
  set_panel_open(docks, P::GAlign, false);
  EXPECT_FALSE(panel_tab_open(docks, P::GAlign));
  EXPECT_TRUE(dock_state_is_valid(docks.main));
  EXPECT_TRUE(dock_state_is_valid(docks.left));
}

TEST(DockOps, ClosingTheOnlyTabOfAWindowRemovesIt) {
  Docks docks = default_docks();
  float_panel_tab(docks, P::Reference, {500, 500});
  ASSERT_EQ(docks.main.surfaces.size(), 2u);
  set_panel_open(docks, P::Reference, false);
  EXPECT_EQ(docks.main.surfaces.size(), 1u);
}

TEST(DockOps, FloatPlacesTheWindowBesideThePointerWithTheLeafSize) {
  Docks docks = default_docks();
  float_panel_tab(docks, P::Color, {400, 300});
  const DockSurface& w = docks.main.surfaces.back();
  ASSERT_EQ(w.kind, DockSurface::Kind::Window);
  EXPECT_EQ(w.window.next_position, (UiPoint{352, 286}));
  EXPECT_EQ(w.window.next_size, (UiPoint{300, 380}));  // the leaf was never laid out
  docks.main.surfaces[0].tree.nodes[1].leaf.rect = UiRect::from_min_size(0, 0, 600, 100);
  float_panel_tab(docks, P::Layers, {400, 300});
  EXPECT_EQ(docks.main.surfaces.back().window.next_size, (UiPoint{460, 200}));
}

TEST(DockOps, SplitOffRules) {
  Docks docks = default_docks();
  // The only tab of a main area stays.
  split_panel_tab_off(docks, P::BrushSettings, DockSide::Left, 0);
  split_panel_tab_off(docks, P::Brush, DockSide::Left, 0);
  EXPECT_EQ(leaves(main_tree(docks.left)).size(), 2u);
  Docks one;
  one.main = dock_with_tabs({P::Layers});
  split_panel_tab_off(one, P::Layers, DockSide::Main, 0);
  EXPECT_EQ(leaves(main_tree(one.main)), (std::vector<Tabs>{{P::Layers}}));

  // Two "New Column Right": the newest takes the right half of everything before it.
  docks = default_docks();
  split_panel_tab_off(docks, P::Navigator, DockSide::Main, 1);
  split_panel_tab_off(docks, P::Reference, DockSide::Main, 1);
  const DockTree& t = main_tree(docks.main);
  EXPECT_EQ(t.nodes[0].kind, DockNode::Kind::Horizontal);
  EXPECT_EQ(t.nodes[2].leaf.tabs, (Tabs{P::Reference}));
  EXPECT_EQ(t.nodes[1].kind, DockNode::Kind::Horizontal);
  EXPECT_EQ(t.nodes[4].leaf.tabs, (Tabs{P::Navigator}));
  EXPECT_EQ(t.nodes[3].kind, DockNode::Kind::Vertical);
  EXPECT_TRUE(dock_state_is_valid(docks.main));

  // "Stack Below" from a window moves the tab under the main area; the window goes.
  docks = default_docks();
  float_panel_tab(docks, P::Reference, {500, 500});
  split_panel_tab_off(docks, P::Reference, DockSide::Main, 3);
  EXPECT_EQ(docks.main.surfaces.size(), 1u);
  EXPECT_EQ(main_tree(docks.main).nodes[0].kind, DockNode::Kind::Vertical);
  EXPECT_EQ(main_tree(docks.main).nodes[2].leaf.tabs, (Tabs{P::Reference}));
}

TEST(DockOps, NormalisationDropsRasterDuplicatesFromTheRightDockOnly) {
  Docks docks = default_docks();
  add_tab_to_main(docks.main, P::BrushSettings);
  add_tab_to_main(docks.main, P::GAlign);
  add_tab_to_main(docks.left, P::GAlign);
  normalise_docks(docks);
  EXPECT_FALSE(dock_holds_tab(docks.main, P::BrushSettings));
  EXPECT_TRUE(dock_holds_tab(docks.left, P::BrushSettings));
  EXPECT_TRUE(dock_holds_tab(docks.main, P::GAlign));
  EXPECT_TRUE(dock_holds_tab(docks.left, P::GAlign));
}

TEST(DockOps, LeftWindowsMoveRightOnceDrawn) {
  Docks docks = default_docks();
  float_panel_tab(docks, P::Brush, {300, 300});
  ASSERT_EQ(docks.left.surfaces.size(), 2u);  // not drawn yet: stays
  docks.left.surfaces[1].window.screen_rect = UiRect::from_min_size(252, 286, 300, 380);
  gather_floating_windows(docks.main, docks.left);
  EXPECT_EQ(docks.left.surfaces.size(), 1u);
  ASSERT_EQ(docks.main.surfaces.size(), 2u);
  EXPECT_EQ(docks.main.surfaces[1].window.next_position, (UiPoint{252, 286}));
  EXPECT_EQ(docks.main.surfaces[1].window.next_size, (UiPoint{300, 380}));
}

TEST(DockOps, ModeMemoryAndReset) {
  Docks docks = default_docks();
  set_panel_open(docks, P::Stats, true);
  change_dock_mode(docks, DockMode::Vector);
  EXPECT_EQ(docks.mode, DockMode::Vector);
  EXPECT_TRUE(dock_holds_tab(docks.main, P::GProperties));
  EXPECT_FALSE(dock_has_any_tab(docks.left));
  change_dock_mode(docks, DockMode::Illustration);
  EXPECT_TRUE(dock_holds_tab(docks.main, P::Stats));
  reset_workspace_layout(docks);
  EXPECT_FALSE(dock_holds_tab(docks.main, P::Stats));
  apply_vector_workspace_preset(docks, 2);  // not in Vector mode: nothing
  EXPECT_FALSE(dock_holds_tab(docks.main, P::GTypography));
}

TEST(DockOps, StartupRestore) {
  Docks stored_from = default_docks();
  set_panel_open(stored_from, P::Stats, true);
  DockSettings s = capture_dock_settings(stored_from);
  EXPECT_EQ(s.last_active_mode, "illustration");
  EXPECT_EQ(s.dock_layout_version, 17u);

  Docks a = default_docks();
  restore_docks_at_startup(a, s, DockMode::Illustration);
  EXPECT_TRUE(dock_holds_tab(a.main, P::Stats));

  DockSettings old = s;
  old.dock_layout_version = 16;
  Docks b = default_docks();
  restore_docks_at_startup(b, old, DockMode::Illustration);
  EXPECT_FALSE(dock_holds_tab(b.main, P::Stats));

  DockSettings left_only = s;
  left_only.dock_layout.reset();
  Docks c = default_docks();
  restore_docks_at_startup(c, left_only, DockMode::Illustration);
  EXPECT_EQ(c.main, default_dock_layout(DockMode::Illustration));

  // Another working mode: its defaults now, the stored one remembered for later.
  Docks d = default_docks();
  restore_docks_at_startup(d, s, DockMode::Vector);
  EXPECT_TRUE(dock_holds_tab(d.main, P::GProperties));
  change_dock_mode(d, DockMode::Illustration);
  EXPECT_TRUE(dock_holds_tab(d.main, P::Stats));

  // The empty left dock of Vector mode is not stored.
  EXPECT_FALSE(capture_dock_settings(d.mode == DockMode::Vector ? d : [&] {
                 Docks v = default_docks();
                 load_dock_layout_for_mode(v, DockMode::Vector);
                 return v;
               }())
                   .dock_layout_left);
}

// Random sequences of every operation: the trees stay valid, and no tab is ever lost or
// duplicated by a move (only closing removes one).
TEST(DockOps, RandomOperationSequencesKeepTheTreesValid) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    Docks docks = default_docks();
    for (int step = 0; step < 40; ++step) {
      const PanelTab tab = static_cast<PanelTab>(rng() % kPanelTabCount);
      const bool was_open = panel_tab_open(docks, tab);
      const int op = static_cast<int>(rng() % 7);
      switch (op) {
        case 0: set_panel_open(docks, tab, true); break;
        case 1: set_panel_open(docks, tab, false); break;
        case 2: float_panel_tab(docks, tab, {float(rng() % 1000), float(rng() % 800)}); break;
        case 3: split_panel_tab_off(docks, tab, rng() % 2 ? DockSide::Left : DockSide::Main, rng() % 5); break;
        case 4: move_panel_tabs_to_dock(docks, {tab}, rng() % 2 ? DockSide::Left : DockSide::Main); break;
        case 5:
          // A window drawn somewhere, as the frame does.
          for (DockState* d : {&docks.main, &docks.left})
            for (DockSurface& s : d->surfaces)
              if (s.kind == DockSurface::Kind::Window) s.window.screen_rect = UiRect::from_min_size(10, 10, 300, 300);
          normalise_docks(docks);
          break;
        case 6: drop_duplicate_panel_tabs(docks.main, docks.left); break;
      }
      ASSERT_TRUE(dock_state_is_valid(docks.main)) << "round " << round << " step " << step << " op " << op;
      ASSERT_TRUE(dock_state_is_valid(docks.left)) << "round " << round << " step " << step << " op " << op;
      if (op >= 2 && op != 3) {
        EXPECT_EQ(panel_tab_open(docks, tab), was_open || op == 4) << "op " << op;
      }
      if (op == 3) {
        EXPECT_EQ(panel_tab_open(docks, tab), was_open);
      }
      for (int i = 0; i <= 8; ++i) {
        const PanelTab t = static_cast<PanelTab>(i);
        EXPECT_FALSE(dock_holds_tab(docks.main, t) && dock_holds_tab(docks.left, t));
      }
      auto back = read_dock_layout(write_dock_layout(docks.main));
      ASSERT_TRUE(back) << back.error();
    }
  }
}

TEST(TabTitles, FullThenActiveOnlyThenIcons) {
  DockState d = dock_with_tabs({P::Layers, P::Color, P::Stats});
  DockLeaf& leaf = d.surfaces[0].tree.nodes[0].leaf;
  leaf.active = 7;  // past the end: the last tab
  // Every text costs its byte count in points.
  auto measure = [](std::string_view t) { return static_cast<float>(t.size()); };
  // Full labels: icon (3 bytes) + 2 spaces + name, plus 16 each: 27 + 26 + 26 = 79.
  const DockTabStyle style{4, 4, 0};
  const float overhead = 8 + 24 + 1;
  leaf.rect = UiRect::from_min_size(0, 0, overhead + 79, 10);
  for (const DockTabTitle& t : fit_dock_tab_titles(d, style, measure)) EXPECT_TRUE(t.full);
  leaf.rect = UiRect::from_min_size(0, 0, overhead + 78, 10);
  auto titles = fit_dock_tab_titles(d, style, measure);
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_FALSE(titles[0].full);
  EXPECT_TRUE(titles[2].full);
  leaf.rect = UiRect::from_min_size(0, 0, overhead + 19 + 19 + 26 - 1, 10);
  for (const DockTabTitle& t : fit_dock_tab_titles(d, style, measure)) EXPECT_FALSE(t.full);
  leaf.rect = UiRect::nothing();
  EXPECT_TRUE(fit_dock_tab_titles(d, style, measure).empty());
}

TEST(PanelTabs, NamesTitlesAndDefaultTitles) {
  for (int i = 0; i < kPanelTabCount; ++i) {
    const PanelTab t = static_cast<PanelTab>(i);
    EXPECT_EQ(panel_from_stored_name(panel_stored_name(t)), t);
  }
  EXPECT_FALSE(panel_from_stored_name("layers"));
  EXPECT_EQ(dock_tab_title({}, P::Layers), "\xEE\x91\xA4  Layers");
  EXPECT_EQ(dock_tab_title({{P::Layers, "A"}, {P::Layers, "B"}}, P::Layers), "A");
  EXPECT_EQ(dock_tab_title({{P::Layers, ""}}, P::Layers), "");
  EXPECT_EQ(panel_title(P::BrushSettings), "Tool Settings");
  EXPECT_EQ(panel_id(P::GLayers), "panel_glayers");
}

TEST(DockWindowRestore, ReturnsWhereAndAsLargeAsItWasOnTheScreen) {
  const UiRect screen = UiRect::from_min_size(0, 0, 1600, 1000);
  struct Case {
    UiRect stored;
    UiRect want;
  };
  const Case cases[] = {
      // Kept as it was.
      {UiRect::from_min_size(900, 300, 420, 510), UiRect::from_min_size(900, 300, 420, 510)},
      // Hanging off the right and bottom edges (a larger screen before): moved back on.
      {UiRect::from_min_size(1500, 950, 400, 300), UiRect::from_min_size(1200, 700, 400, 300)},
      // Above and left of the screen.
      {UiRect::from_min_size(-300, -50, 200, 150), UiRect::from_min_size(0, 0, 200, 150)},
      // Larger than the screen: shrunk to it.
      {UiRect::from_min_size(100, 100, 3000, 2000), UiRect::from_min_size(0, 0, 1600, 1000)},
      // Below the minimum: grown to it.
      {UiRect::from_min_size(10, 10, 20, 20), UiRect::from_min_size(10, 10, 160, 120)},
  };
  for (const Case& c : cases) {
    const auto got = restored_window_rect(c.stored, screen);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want) << c.stored.min.x << "," << c.stored.min.y;
  }
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(restored_window_rect(UiRect::nothing(), screen));
  EXPECT_FALSE(restored_window_rect(UiRect::from_min_size(0, 0, 0, 100), screen));
  EXPECT_FALSE(restored_window_rect(UiRect::from_min_size(std::nanf(""), 0, 100, 100), screen));
  EXPECT_FALSE(restored_window_rect(UiRect::from_min_size(0, 0, inf, 100), screen));
  EXPECT_FALSE(restored_window_rect(UiRect::from_min_size(0, 0, 100, 100), UiRect::nothing()));
}

// A saved layout brings the window's rectangle back through the record.
TEST(DockWindowRestore, RectangleSurvivesTheRecord) {
  DockState d = dock_with_tabs({P::Layers});
  add_window(d, {P::BrushCreate}, {50, 50}, {300, 200});
  d.surfaces[1].window.screen_rect = UiRect::from_min_size(700, 240, 380, 460);
  const auto back = read_dock_layout(write_dock_layout(d));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->surfaces.size(), 2u);
  EXPECT_EQ(back->surfaces[1].window.screen_rect, UiRect::from_min_size(700, 240, 380, 460));
}

}  // namespace
}  // namespace quoril
