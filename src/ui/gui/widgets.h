// Small shared widgets and helpers drawn with the toolkit inside the current frame:
// the menu separator, the dialog button row, labels that fit their box, icon lines, and the
// routines panels share (commit-on-Enter text field, scrub rows, button widths).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/gui/painter.h"
#include "ui/gui/text_measure.h"

namespace quoril {

class UiContext;

// A horizontal separator: 5 points of space, a 1-point line in the palette's border colour
// across the available width (no width while a menu measures itself), 5 points of space.
void menu_separator(const UiContext& context);
// The divider between the readouts of a bar: a slot 1 point wide and one row tall that takes
// no input, with a 1-point line in the border colour through its middle, top to bottom.
void paint_mid_separator();

struct DialogButtons {
  std::string primary;
  bool primary_enabled = true;
  std::optional<std::string> primary_hover;
  std::optional<std::string> secondary;
  std::optional<std::string> secondary_hover;
  std::vector<std::string> extras;
  std::vector<bool> extras_enabled;
  std::vector<std::optional<std::string>> extras_hover;
};

struct DialogButtonResult {
  enum class Kind : std::uint8_t { None, Primary, Secondary, Extra };
  Kind kind = Kind::None;
  std::size_t extra = 0;
  bool operator==(const DialogButtonResult&) const = default;
};

// The order buttons appear in, left to right for a row (right-aligned, primary at the right
// edge) or top to bottom for the overflowing column. Entries: -2 primary, -1 secondary,
// i ≥ 0 extra i.
std::vector<int> dialog_button_visual_order(const DialogButtons& buttons, bool overflowing);

// The bottom row of a dialog: separator, then the buttons right-aligned (stacked when they
// do not fit); answers which button was clicked in this frame.
DialogButtonResult dialog_button_row(const UiContext& context, const DialogButtons& buttons);

// An icon stored as a point list, placed and scaled, as one open polyline.
struct IconPlacement {
  float offset_x = 0, offset_y = 0, scale = 1;
};
void paint_icon_line(Painter& painter, IconPlacement placement, std::span<const UiPoint> points, Stroke stroke);

// A small arc turning with time, `size` points across and one text line high, then the
// cursor on the same line after a gap of 4: the start of a "working…" line.
void busy_spinner(float size);

// The gesture of the control the interface holds: one number for as long as one control is
// dragged or typed into (a typed number applies with each character, however long the pauses
// between them), a new one each time a control is taken up; none while no control is held or
// without an interface. The frame a control is let go still belongs to its gesture, so the
// value Escape puts back lands in the same step. Edits that carry the same gesture are one
// undo step.
std::optional<std::uint64_t> held_control_gesture();

// The range a keyed channel's graph shows and the display text of a channel value.
std::pair<float, float> channel_value_range(std::uint8_t channel_type, std::span<const float> values);
std::string format_param_value(std::uint8_t channel_type, std::uint32_t canvas_width, std::uint32_t canvas_height,
                               float value);

// The toolkit's sliders with their value drawn inside the track. The toolkit paints the value
// over the thumb in the plain text colour, which vanishes against the bright accent thumb;
// these paint it again with a dark outline, so it reads over the thumb and the track alike.
// Arguments and result as ImGui::SliderFloat / ImGui::SliderInt.
bool value_slider_float(const char* label, float* value, float min, float max, const char* format, int flags = 0);
bool value_slider_int(const char* label, int* value, int min, int max, const char* format = "%d", int flags = 0);

}  // namespace quoril
