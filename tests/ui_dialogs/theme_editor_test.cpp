// The Customize Theme window's rules: the draft it opens on, the text and icon overrides,
// and the action each outcome sends.
#include <gtest/gtest.h>

#include "ui/commands/ruler_theme_routes.h"
#include "ui/dialogs/theme_editor.h"

namespace quoril {
namespace {

std::optional<CustomTheme> carried(const AppAction& action) {
  const auto* record = action.get<RecordPayload>();
  const auto* theme = record ? record->get<CustomThemePayload>() : nullptr;
  return theme ? *theme : std::nullopt;
}

TEST(ThemeEditor, OpensOnTheThemeInUse) {
  UiPalette palette = dark_palette();
  palette.panel_color = opaque(20, 22, 24);
  palette.accent_color = opaque(200, 90, 10);
  const CustomTheme preset = theme_editor_draft(palette, std::nullopt);
  EXPECT_EQ(preset.base, (Rgb8{20, 22, 24}));
  EXPECT_EQ(preset.accent, (Rgb8{200, 90, 10}));
  EXPECT_FALSE(preset.text || preset.icon);
  // A custom theme in use keeps its overrides (the icon's absence included).
  const CustomTheme custom = theme_editor_draft(palette, CustomThemeColors{{1, 2, 3}, {4, 5, 6}, Rgb8{7, 8, 9}, {}});
  EXPECT_EQ(custom.text, (Rgb8{7, 8, 9}));
  EXPECT_FALSE(custom.icon);
}

TEST(ThemeEditor, AnOverrideStartsAtTheTextColourNowAndGoesAway) {
  std::optional<Rgb8> slot;
  EXPECT_FALSE(set_theme_override(slot, false, {1, 1, 1}));
  EXPECT_TRUE(set_theme_override(slot, true, {230, 231, 232}));
  EXPECT_EQ(slot, (Rgb8{230, 231, 232}));
  EXPECT_FALSE(set_theme_override(slot, true, {0, 0, 0}));  // already on: the colour stays
  EXPECT_EQ(slot, (Rgb8{230, 231, 232}));
  EXPECT_TRUE(set_theme_override(slot, false, {0, 0, 0}));
  EXPECT_FALSE(slot);
}

TEST(ThemeEditor, EachOutcomeSendsItsAction) {
  const CustomTheme draft{{10, 10, 10}, {200, 100, 0}, std::nullopt, Rgb8{9, 9, 9}};
  EXPECT_FALSE(theme_editor_action(ThemeEditorOutcome::None, draft));
  const auto apply = theme_editor_action(ThemeEditorOutcome::Apply, draft);
  ASSERT_TRUE(apply);
  EXPECT_EQ(apply->tag, ActionTag::SetCustomTheme);
  EXPECT_EQ(carried(*apply), draft);
  const auto reset = theme_editor_action(ThemeEditorOutcome::Reset, draft);
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->tag, ActionTag::SetCustomTheme);
  EXPECT_FALSE(carried(*reset));  // no theme: the preset comes back
  EXPECT_EQ(theme_editor_action(ThemeEditorOutcome::Cancel, draft)->tag, ActionTag::RevertCustomTheme);
  const AppAction preview = theme_preview_action(draft);
  EXPECT_EQ(preview.tag, ActionTag::PreviewCustomTheme);
  EXPECT_EQ(carried(preview), draft);
}

}  // namespace
}  // namespace quoril
