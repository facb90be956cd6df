// The home screen: a full-window page shown instead of the dock area. Header with the back
// button, the New Canvas card on the left, the getting-started panel and the recent works on
// the right, the start-up option and the links in the footer.
//
// paint_home_screen lays the page out and paints it through the painter, reading the
// pointer of this frame, so its rules are tested with the recording painter; home_screen
// draws it into the current toolkit frame. Neither changes the App: what the user asked for
// comes back in HomeScreenOutput.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_open.h"
#include "settings/app_settings.h"
#include "ui/commands/app_action.h"
#include "ui/dialogs/home_recent.h"
#include "ui/dialogs/new_document.h"
#include "ui/gui/painter.h"

namespace quoril {

class UiContext;

// The web addresses the page links to.
struct HomeLinks {
  std::string manual = "https://quoril.org/manual";
  std::string community = "https://quoril.org/community";
  std::string docs = "https://quoril.org/manual";
  std::string terms = "https://quoril.org/terms";
  std::string privacy = "https://quoril.org/privacy";
};

struct HomeScreenInput {
  bool document_open = false;
  bool animation_mode = false;  // the working mode: presets create directly, Books are off
  std::uint8_t working_mode = 0;  // 0 Illustration, 1 Vector, 2 Animation
  bool books_built = true;      // false while New Book is not carried out yet: the row is greyed
  std::optional<LastCanvas> last_canvas;
  bool intro_dismissed = false;
  std::optional<bool> show_on_startup;  // unset counts as on
  std::vector<HomeRecentItem> recent;
  HomeLinks links;
  std::string version;  // the running build's, shown beside the name
};

struct HomePointer {
  std::optional<UiPoint> hover;
  std::optional<UiPoint> click;        // primary
  std::optional<UiPoint> right_click;  // secondary
};

struct HomeScreenOutput {
  std::vector<AppAction> actions;
  std::optional<NewDocumentDialog> open_new_document;  // the New Document dialog to open
  std::optional<std::string> open_url;
  bool open_url_failed = false;  // no browser could be started for it
  std::optional<std::size_t> recent_menu;  // the recent entry whose context menu opens
  bool pointing_hand = false;              // the pointer is over something clickable
};

// A New Canvas preset: label, size text, size, dpi and mode (0 Illustration, 1 Vector,
// 2 Animation).
struct HomePreset {
  std::string_view label, size_text;  // the label is a localisation key
  std::uint32_t width, height;
  float dpi;
  std::uint8_t mode;
};
std::span<const HomePreset> home_presets();
// A preset's click: a new document directly (Illustration presets, any preset in the
// Animation mode, and a preset of the mode the window is in already, where a switch would do
// nothing), else a switch of the working mode (0 Illustration, 1 Vector, 2 Animation).
AppAction home_preset_action(const HomePreset& preset, std::uint8_t working_mode);
// The "Last used" row's click.
AppAction home_last_canvas_action(const LastCanvas& last);

// The getting-started sections: glyph, title, description, manual anchor.
struct HomeSection {
  char32_t glyph;
  std::string_view title, description, anchor;  // title and description are localisation keys
};
std::span<const HomeSection> home_sections();
// "{manual}#{anchor}".
std::string home_section_url(const HomeLinks& links, const HomeSection& section);

// Lays the page out in `area` and paints it; answers what the pointer asked for.
HomeScreenOutput paint_home_screen(Painter& painter, const UiRect& area, const HomeScreenInput& in,
                                   const HomePointer& pointer, const UiPalette& palette);

// The page in the current toolkit frame, over `area` (points): paints, opens the recent
// entries' context menu, opens links through the launcher and shows the pointing hand.
// Escape goes back to the canvas while a document is open.
HomeScreenOutput home_screen(UiContext& context, const UiRect& area, const HomeScreenInput& in,
                             const ProcessLauncher& launch);

}  // namespace quoril
