// The Customize Theme window: a draft of the custom theme (chrome base, accent, optional text
// and tool-icon colours) previewed live on the whole interface while it is edited, then kept
// (Apply), dropped for the Dark or Light preset (Reset) or given up for the theme last saved
// (Cancel). Not modal: the rest of the interface keeps working while it is open.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "settings/app_settings.h"
#include "ui/commands/app_action.h"
#include "ui/gui/palette.h"

namespace quoril {

class UiContext;

// The draft the editor opens on: base and accent of the palette in use, the text and icon
// overrides of the custom theme in use (none without one).
CustomTheme theme_editor_draft(const UiPalette& palette, const std::optional<CustomThemeColors>& custom);

// Turns an override on (starting at the colour text has now, so nothing changes until the
// colour is moved) or off. True when the draft changed.
bool set_theme_override(std::optional<Rgb8>& slot, bool on, Rgb8 text_now);

// What the button row asks for, and the action that carries it out.
enum class ThemeEditorOutcome : std::uint8_t { None, Apply, Reset, Cancel };
std::optional<AppAction> theme_editor_action(ThemeEditorOutcome outcome, const CustomTheme& draft);
AppAction theme_preview_action(const CustomTheme& draft);

// The window, each frame while the draft exists; true when it is finished (the caller drops
// the draft). Edits append the preview, the buttons their outcome.
bool theme_editor_window(UiContext& context, CustomTheme& draft, std::vector<AppAction>& actions);

}  // namespace quoril
