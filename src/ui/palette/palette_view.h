// The command palette's view: a modal over the main window with the search field and the
// ranked rows of the palette model. The host presents it each frame while the palette is
// open and turns the user's choice into actions (RunCommand, ToggleCommandFavorite); the
// palette itself never runs a command.
//
// Row painting is separate from the toolkit calls (paint_palette_row takes a Painter), so the
// row rules are tested with a recording painter.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/commands/palette_model.h"
#include "ui/gui/painter.h"
#include "ui/gui/text_measure.h"

namespace quoril {

class UiContext;

inline constexpr float kPaletteRowHeight = 22.0f;

// The geometry of one row: where the name may go, whether the right text is drawn, the star.
struct PaletteRowLayout {
  UiRect row;
  float name_x = 0;
  float name_room = 0;  // width for the (elided) name
  bool right_text_drawn = false;
  float right_text_right = 0;  // the right text is right-aligned here
  UiRect star_zone;
};
PaletteRowLayout layout_palette_row(UiRect row, std::optional<float> right_text_width);

struct PaletteRowLook {
  bool selected = false;
  bool hovered = false;
  bool star_hovered = false;
  bool search_mode = false;
};

// The text at the row's right: the shortcut, else the group in search mode only.
std::optional<std::string_view> palette_right_text(const PaletteRow& row, bool search_mode);
// The ten corners of the star, one point up.
std::array<UiPoint, 10> palette_star_points(UiPoint center);
// Paints one row; answers whether the name was shortened (its full text goes in a tooltip).
bool paint_palette_row(Painter& painter, const PaletteRowLayout& layout, const PaletteRow& row,
                       const PaletteRowLook& look, const UiPalette& colors, const MeasureText& measure_body);

// What the palette reported in one frame.
struct PaletteFrameResult {
  std::optional<std::string> chosen;
  std::optional<std::string> star;
  bool close = false;
};

// The contents: search field, keys, separator and the scrolling row list.
void command_palette_contents(UiContext& context, PaletteState& state, std::span<const PaletteRow> rows,
                              PaletteFrameResult& result);

// The host: while open, shows the modal and appends RunCommand / ToggleCommandFavorite to
// the frame's actions (the run first); a frame without rows closes the palette.
void command_palette_host(UiContext& context, PaletteState& state, const std::vector<PaletteRow>* rows,
                          std::vector<AppAction>& actions);

}  // namespace quoril
