// The Fill and Stroke rows that the Appearance and Stroke panels and the Properties sections
// show for the selection: a show checkbox, the row's name and its paint (a colour swatch, the
// word Gradient or Pattern, or a Mixed menu holding a swatch). The rows only post actions.
#pragma once

#include <vector>

#include "common/rgb8.h"
#include "ui/commands/app_action.h"

namespace quoril {

// What a Fill or Stroke row shows of the selection's first fill or stroke: its colour,
// whether it shows, whether it is a gradient or a pattern, and whether the selected objects
// differ in it.
struct PaintRowState {
  Rgba8Bytes rgba{0, 0, 0, 255};
  float width = 1;  // a stroke row's width
  bool visible = true;
  bool gradient = false;
  bool pattern = false;
  bool mixed = false;
};

// What stands in the row after its name: Mixed wins over a gradient or a pattern, which have
// no colour control here.
enum class PaintRowShows : std::uint8_t { Swatch, Gradient, Pattern, Mixed };
PaintRowShows paint_row_shows(const PaintRowState& state);

// The rows' contents. They post SetFillVisible / SetStrokeVisible (the checkbox's new state)
// and SetFillColor / SetStrokeColor (the picked colour), in the order they are drawn. The
// swatch edits a copy: the change shows once the action has run.
void fill_row_contents(const PaintRowState& state, std::vector<AppAction>& actions);
void stroke_row_contents(const PaintRowState& state, std::vector<AppAction>& actions);

}  // namespace quoril
