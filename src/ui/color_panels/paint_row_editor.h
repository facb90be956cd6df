// The "Edit Paint" menu of a vector object's appearance row: it edits the working copy of one
// row's paint in place (kind, solid colour, every gradient setting and stop, pattern opacity
// and placement); the caller compares the edited row with the one it started from and queues
// the change. A gradient that followed a shared gradient is unlinked once anything of it was
// edited here.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "vector/vector_paint.h"

namespace quoril {

class UiContext;

// A symbol definition of the document as the paint editors see it.
struct SymbolDefinitionView {
  std::uint64_t id = 0;
  std::string name;
  bool pattern = false;
  std::array<float, 2> origin{};
  std::array<float, 2> size{};
};

struct PaintPanelContext {
  std::array<std::uint8_t, 4> main{0, 0, 0, 255};  // the current main colour
  std::span<const SymbolDefinitionView> symbols;
};

enum class PaintKindChoice : std::uint8_t { None = 0, Solid = 1, Gradient = 2 };

// The kind row's choice: the paint unchanged when it already is of that kind, else a new
// solid of the main colour (no swatch, tint 1) or a new gradient from the main colour to
// white (dithered, Linear, Pad, scale 100, unlinked).
VectorPaint paint_of_kind(const VectorPaint& paint, PaintKindChoice kind, std::array<std::uint8_t, 4> main);
// The pattern menu button's label: the symbol's name, "Missing pattern" for an unknown
// symbol, "Choose pattern symbol" for a paint that is no pattern.
std::string pattern_button_label(const VectorPaint& paint, std::span<const SymbolDefinitionView> symbols);
// A pattern of the symbol; a pattern paint keeps its placement and opacity.
VectorPaint pattern_of_symbol(const VectorPaint& paint, const SymbolDefinitionView& symbol);
// A linked gradient whose values differ from `before` (floats compared exactly) follows its
// shared gradient no more; an unlinked one is never linked here.
void unlink_if_edited(const GradientPaint& before, GradientPaint& after);
// Removes the selected stop (clamped to the last) while three or more remain.
bool remove_paint_stop(GradientPaint& gradient, std::size_t selected);
// The placement's scale (first axis length, at least 0.001) and angle (degrees).
float placement_scale(const PaintXform& x);
float placement_angle(const PaintXform& x);
// Both axes turned by the angle change and scaled by the scale ratio; the offset stays.
void set_placement(PaintXform& x, float scale, float angle_degrees);
// The "Paint placement" section of a pattern or gradient: a collapsing header over the rows
// below, which edit the transform in place.
void paint_placement_section(PaintXform& x);
// The dimmed note, the origin row, then Scale (0.01..10,000) and Angle (-180..180), which
// turn and scale both axes of the transform together.
void pattern_placement_rows(PaintXform& x);
// One button per symbol, enabled for those usable as a pattern (with a note when none is);
// a click makes the paint a pattern of that symbol in place (a pattern keeps its placement
// and opacity) and, unless `keep_open`, closes the popup it sits in.
void pattern_symbol_list(std::span<const SymbolDefinitionView> symbols, VectorPaint& paint, bool keep_open);
// The tile's offset from the object's origin, X and Y, each within a million pixels.
void pattern_origin_row(float& x, float& y);

// Draws the editor into the open menu and edits `paint` in place.
void paint_row_editor(UiContext& context, VectorPaint& paint, const PaintPanelContext& panel);

}  // namespace quoril
