// The slider row of the brush creation wizard's pressure section: a 52-point label, a thin
// track that follows clicks, drags and the arrow keys, and a 30-point value cell. The row's
// arithmetic is apart from its drawing, so it is tested without a window.
#pragma once

#include <functional>
#include <string>

#include "ui/gui/palette.h"

namespace quoril {

class UiContext;

// The value under pointer x on a track from `left` to `right`: min + t × (max − min), t
// clamped to 0..1.
float wizard_slider_value_at(float x, float left, float right, float min, float max);
// `steps` arrow presses (−1 left, +1 right): the value moves by steps × (max − min) / 100,
// kept within the range.
float wizard_slider_stepped(float value, int steps, float min, float max);
// The filled share of the track: (value − min) / (max − min) within 0..1; 0 when max ≤ min.
float wizard_slider_fill(float value, float min, float max);
// The track's width: the available width less the value cell and one item spacing, at least 24.
float wizard_track_width(float available, float item_spacing);

struct WizardSliderRow {
  std::string label;
  std::string hover;  // shown while the label is hovered; none when empty
  Rgba8 widget_color, accent_color, text_color, text_weak_color;
  float min = 0, max = 1;
  float* value = nullptr;
  bool* changed = nullptr;  // set when the row stored a new value
  std::function<std::string(float)> format;
};

void wizard_slider_row(UiContext& context, const WizardSliderRow& row);

}  // namespace quoril
