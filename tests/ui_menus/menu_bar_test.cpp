#include <gtest/gtest.h>

#include <array>

#include "ui/commands/localisation.h"
#include "ui/menus/menus.h"
#include "ui/menus/recording_menu_sink.h"

namespace quoril {
namespace {

class MenuBar : public ::testing::Test {
 protected:
  void SetUp() override { set_ui_language("en-US"); }
  void TearDown() override { set_ui_language("en-US"); }
};

TEST_F(MenuBar, TitleFittingBoundaries) {
  const MenuMetrics base{4, 8, 0};
  const std::array<float, 9> nine = {20, 20, 30, 30, 30, 30, 20, 40, 20};  // C(9) = 240 + 9*8 = 312
  const float c9 = 240 + 9 * 8;
  auto fit = [&](std::span<const float> w, float a, bool vector) {
    MenuMetrics m = base;
    m.available_width = a;
    return fit_menu_titles(w, 10, m, vector);
  };
  // Standard: C(9) + 8S = A fits exactly, one point less does not.
  EXPECT_EQ(fit(nine, c9 + 8 * 8, false), 9);
  EXPECT_LT(fit(nine, c9 + 8 * 8 - 1, false), 9);
  // With the overflow button M = 10 + 8: the largest k with C(k) + M + kS <= A.
  // C(8) = 220 + 64 = 284; 284 + 18 + 64 = 366.
  EXPECT_EQ(fit(nine, 366, false), 8);
  EXPECT_EQ(fit(nine, 365, false), 7);
  // Nothing fits, not even one title with the overflow button.
  EXPECT_EQ(fit(nine, 10, false), 0);

  // Vector bar: ten titles need ten spacings; with only nine, Help goes to the overflow
  // even though C(10) + 9S fits.
  const std::array<float, 10> ten = {20, 20, 30, 30, 30, 30, 20, 40, 20, 20};  // C(10) = 260 + 80 = 340
  EXPECT_EQ(fit(ten, 340 + 10 * 8, true), 10);
  const float nine_spacings = 340 + 9 * 8;  // 412: C(9) + M + 9S = 312 + 18 + 72 = 402 fits
  EXPECT_EQ(fit(ten, nine_spacings, true), 9);
}

TEST_F(MenuBar, MenuTitleIsExactAndCaseSensitive) {
  EXPECT_EQ(menu_title("File"), "File");
  EXPECT_EQ(menu_title("Tools"), "Tools");
  EXPECT_EQ(menu_title("file"), "file");
  set_ui_language("de");
  EXPECT_NE(menu_title("Edit"), "Edit");
  EXPECT_EQ(menu_title("Tools"), "Tools");
}

TEST_F(MenuBar, OverflowListsHiddenMenusWithTheSameContent) {
  MenuInputs in;
  in.has_document = true;
  MenuOutputs out;

  RecordingMenuSink wide;
  top_menu_bar(wide, in, out);
  RecordingMenuSink narrow;
  narrow.available_width = 0;  // nothing fits: the overflow button alone, holding all menus
  top_menu_bar(narrow, in, out);

  std::vector<std::string> top;
  for (const RecordedItem* i : narrow.children("")) top.emplace_back(i->label);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(narrow.find(top[0])->hover, "More menus");
  const auto hidden = narrow.children(std::string(menu_text_of(top[0])));
  ASSERT_EQ(hidden.size(), 9u);
  EXPECT_EQ(hidden.front()->text(), "File");
  EXPECT_EQ(hidden.back()->text(), "Help");

  // The Layer menu reached through the overflow shows exactly the entries of the row's.
  auto entries = [](const RecordingMenuSink& s, const std::string& path) {
    std::vector<std::pair<std::string, std::string>> v;
    for (const RecordedItem* i : s.children(path)) v.emplace_back(i->label, i->hover);
    return v;
  };
  const std::string overflow_path = std::string(menu_text_of(top[0])) + "/Layer";
  EXPECT_EQ(entries(wide, "Layer"), entries(narrow, overflow_path));
  EXPECT_FALSE(entries(wide, "Layer").empty());

  // Vector mode: ten menus; the overflow button has no hover text.
  in.mode = DocumentMode::Vector;
  RecordingMenuSink vec;
  vec.available_width = 0;
  top_menu_bar(vec, in, out);
  const auto vtop = vec.children("");
  ASSERT_EQ(vtop.size(), 1u);
  EXPECT_EQ(vtop[0]->hover, "");
  EXPECT_EQ(vec.children(std::string(vtop[0]->text())).size(), 10u);

  // In another language the Vector bar translates only Layer; the standard bar translates all.
  set_ui_language("de");
  RecordingMenuSink german;
  top_menu_bar(german, in, out);
  std::vector<std::string> titles;
  for (const RecordedItem* i : german.children("")) titles.emplace_back(i->text());
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", std::string(tr("menu.layer")), "Object", "Path", "Type",
                                              "Select", "View", "Window", "Help"}));
  EXPECT_NE(titles[2], "Layer");
  in.mode = DocumentMode::Illustration;
  RecordingMenuSink standard;
  top_menu_bar(standard, in, out);
  EXPECT_NE(standard.children("").front()->text(), "File");
}

TEST_F(MenuBar, LayerMenuFlagsFromTheLayerList) {
  using K = LayerFacts::Kind;
  std::vector<LayerFacts> layers = {{K::Raster, true}, {K::Graphic, false}, {K::Clone, true, true}};
  LayerMenuFlags f = layer_menu_flags(true, layers, 1, false);
  EXPECT_EQ(f.rasterize_state, 2);
  EXPECT_EQ(f.merge_down_state, 1);  // the layer below is locked
  EXPECT_TRUE(f.can_delete_layer);
  EXPECT_TRUE(f.can_add_paper);
  f = layer_menu_flags(true, layers, 2, true);
  EXPECT_EQ(f.rasterize_state, 1);
  EXPECT_FALSE(f.can_break_link);  // locked clone
  EXPECT_FALSE(f.can_add_paper);
  f = layer_menu_flags(true, layers, 0, false);
  EXPECT_EQ(f.rasterize_state, 0);
  EXPECT_EQ(f.merge_down_state, 0);  // bottom layer, locks aside
  EXPECT_EQ(layer_menu_flags(false, layers, 1, false), LayerMenuFlags{});
  EXPECT_EQ(layer_menu_flags(true, {}, 0, false), LayerMenuFlags{});
  layers[2].locked = false;
  EXPECT_TRUE(layer_menu_flags(true, layers, 2, false).can_break_link);
}

TEST_F(MenuBar, TintedCheckboxHoverSaturates) {
  EXPECT_EQ(lighten_for_hover({10, 239, 240}), (MenuRgb{26, 255, 255}));
  EXPECT_EQ(lighten_for_hover({255, 0, 100}), (MenuRgb{255, 16, 116}));
}

}  // namespace
}  // namespace quoril
