/*
 * Checks the preset palettes, the palettes derived from a base and an accent colour, and the theme
 * state that switches between them. Colours are held premultiplied and turned straight for the
 * toolkit. Theme calls take both a ThemeState and a UiContext, and the tests compare the two
 * because widgets' colours are read back through the context.
 */
#include <gtest/gtest.h>

#include "ui/gui/palette.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

TEST(Palette, TranslucentPresetColoursArePremultipliedOnce) {
  // Multiplied once, 190 at alpha 40 gives 30; a second pass would leave about 5.
  EXPECT_EQ(dark_palette().border_color, (Rgba8{30, 31, 35, 40}));
  EXPECT_EQ(dark_palette().border_hover_color, (Rgba8{49, 51, 55, 60}));
  EXPECT_EQ(light_palette().border_color, (Rgba8{0, 0, 0, 38}));
  EXPECT_EQ(light_palette().border_hover_color, (Rgba8{200, 200, 200, 200}));
  EXPECT_EQ(theme_palette(), dark_palette());
  EXPECT_FALSE(dark_palette().light);
  EXPECT_TRUE(light_palette().light);
}

TEST(Palette, StraightColourUndoesThePremultiplication) {
  // The toolkit blends straight colours: a premultiplied colour must come back unmultiplied.
  const std::uint32_t c = straight_color(premultiply(190, 200, 222, 40));
  // At alpha 40 one stored step is worth 255 / 40, about 6.4, so rounding can lose some 3.2: 190
  // is stored as 30 and comes back near 191.
  EXPECT_NEAR(static_cast<int>(c & 0xFF), 190, 4);
  EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), 200, 4);
  EXPECT_NEAR(static_cast<int>((c >> 16) & 0xFF), 222, 4);
  EXPECT_EQ(c >> 24, 40u);
  // Red sits in the lowest byte and alpha in the highest: 12, 34, 56 are 0x0C, 0x22, 0x38.
  EXPECT_EQ(straight_color(opaque(12, 34, 56)), 0xFF38220Cu);
  // With zero alpha there is nothing to divide by, so the result is plain zero.
  EXPECT_EQ(straight_color(Rgba8{0, 0, 0, 0}), 0u);
}

TEST(Palette, DerivedModeFollowsTheBaseBrightness) {
  struct Case {
    Rgb8 base;
    bool light;
  };
  // The cases sit on both sides of a weighted brightness of 110. With the usual green weight of
  // 0.587, 187 gives 109.8 and 188 gives 110.4.
  const Case cases[] = {{{110, 110, 110}, true}, {{109, 110, 110}, false}, {{0, 187, 0}, false}, {{0, 188, 0}, true}};
  for (const Case& c : cases) {
    const UiPalette p = derive_custom_palette({c.base, {45, 226, 255}, {}, {}});
    // The channels are cast because a stream would print bytes as characters.
    EXPECT_EQ(p.light, c.light) << int(c.base[0]) << "," << int(c.base[1]) << "," << int(c.base[2]);
  }
}

TEST(Palette, DerivedSumsClampPerChannel) {
  const UiPalette light = derive_custom_palette({{250, 250, 250}, {24, 158, 196}, {}, {}});
  // A sum past 255 must stop there; wrapping round would turn a near-white window almost black.
  EXPECT_EQ(light.window_color, opaque(255, 255, 255));
  EXPECT_EQ(light.backdrop_color, opaque(204, 204, 204));
  const UiPalette dark = derive_custom_palette({{5, 5, 5}, {24, 158, 196}, {}, {}});
  EXPECT_EQ(dark.field_color, opaque(0, 0, 0));
  EXPECT_EQ(dark.panel_color, opaque(5, 5, 5));
  EXPECT_EQ(dark.bar_color, opaque(2, 2, 2));
  // The borders come from the preset of the derived mode.
  EXPECT_EQ(dark.border_color, dark_palette().border_color);
  EXPECT_EQ(light.border_color, light_palette().border_color);
}

TEST(Palette, DerivedMixesAndTextColours) {
  // The soft accent shows the truncation: 200 + 55 * 0.45 is 224.75 and becomes 224, not 225.
  const UiPalette p = derive_custom_palette({{40, 40, 40}, {200, 100, 0}, {}, {}});
  // accent + (base - accent) * 0.45, truncated.
  EXPECT_EQ(p.widget_active_color, opaque(128, 73, 18));
  // accent + (255 - accent) * 0.45.
  EXPECT_EQ(p.accent_soft_color, opaque(224, 169, 114));
  EXPECT_EQ(p.text_color, opaque(225, 229, 236));
  EXPECT_EQ(p.text_weak_color, opaque(140, 148, 160));
  EXPECT_EQ(p.icon_color, p.text_color);

  const UiPalette q = derive_custom_palette({{40, 40, 40}, {200, 100, 0}, Rgb8{240, 200, 100}, Rgb8{1, 2, 3}});
  EXPECT_EQ(q.text_color, opaque(240, 200, 100));
  // The weak text follows a custom text colour, mixed 0.45 of the way to the base: 240 + (40 -
  // 240) * 0.45 = 150.
  EXPECT_EQ(q.text_weak_color, opaque(150, 128, 73));
  EXPECT_EQ(q.icon_color, opaque(1, 2, 3));
}

TEST(Palette, OnAccentPicksTheStrongerContrast) {
  EXPECT_EQ(on_accent_color_for({255, 128, 0}), opaque(10, 16, 22));
  EXPECT_EQ(on_accent_color_for({20, 40, 160}), opaque(240, 246, 252));
  EXPECT_EQ(on_accent_color_for({45, 226, 255}), opaque(10, 16, 22));
  EXPECT_EQ(on_accent_color_for({0, 0, 0}), opaque(240, 246, 252));
}

TEST(Theme, ContextHandsOutWhatWasAppliedElseTheDarkPreset) {
  UiContext context;
  EXPECT_EQ(ui_palette(context), dark_palette());
  ThemeState theme;
  set_ui_theme_mode(theme, context, true);
  EXPECT_EQ(ui_palette(context), light_palette());
}

TEST(Theme, ToggleDropsTheCustomThemeAndFlipsItsMode) {
  UiContext context;
  ThemeState theme;
  apply_custom_theme(theme, context, CustomThemeColors{{220, 220, 220}, {200, 50, 50}, {}, {}});
  ASSERT_TRUE(theme.palette.light);
  ASSERT_TRUE(theme.custom);
  // The custom base of 220 made a light palette, so the toggle lands on the dark preset.
  toggle_ui_theme(theme, context);
  EXPECT_FALSE(theme.custom);
  EXPECT_EQ(theme.palette, dark_palette());
  EXPECT_EQ(ui_palette(context), dark_palette());

  // Dropping the custom theme brings back the preset of the current mode.
  apply_custom_theme(theme, context, CustomThemeColors{{220, 220, 220}, {200, 50, 50}, {}, {}});
  apply_custom_theme(theme, context, std::nullopt);
  // The mode comes from the custom theme just dropped, not from the dark preset that was active
  // before it.
  EXPECT_EQ(theme.palette, light_palette());
}

}  // namespace
}  // namespace quoril
