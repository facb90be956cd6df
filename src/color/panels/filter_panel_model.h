// What the filter dialog shows for each kind of `FilterSettings`, as data the drawing layer
// walks each frame: the slider and check-box rows bound to the settings' fields, with their
// ranges and hover texts, the Reset values, the description, and the rules the panel applies
// after the rows (clamps, Color to Alpha's linked thresholds, the Levels input-white rule).
// No drawing here; the rows point into the settings the caller owns for this frame.
#pragma once

#include "color/filters/filter_settings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

enum class FilterRowKind : std::uint8_t { Float, Int, Check };

struct FilterPanelRow {
  FilterRowKind kind = FilterRowKind::Float;
  std::string_view param;  // the ParamId's name; empty for a check box
  std::string_view label;  // check boxes only
  float min = 0, max = 1;
  std::string_view hover;  // empty: the parameter's standard hover text
  float* value = nullptr;           // Float
  std::uint32_t* int_value = nullptr;  // Int (a 32-bit copy is edited and written back)
  bool* flag = nullptr;             // Check
};

// The rows of the kind, bound to the fields of `settings`.
std::vector<FilterPanelRow> filter_panel_rows(FilterSettings& settings);
// The parameter names whose widest label sets the label column.
std::vector<std::string_view> filter_panel_label_params(const FilterSettings& settings);
// Writes the kind's Reset values; false (and nothing written) when the kind has no Reset.
bool reset_filter_settings(FilterSettings& settings);
bool filter_has_reset(const FilterSettings& settings);
// The wrapping description under the rows, or empty.
std::string_view filter_description(const FilterSettings& settings);
// The hint under the Curves and Gradient Map editors, or empty.
std::string_view filter_hint(const FilterSettings& settings);

// The rules after the rows; `opacity_row_changed` says which Color to Alpha row moved this
// frame. Returns true when a value changed.
bool apply_panel_rules(FilterSettings& settings, bool opacity_row_changed);

// "About {} px per dot at {} DPI".
std::string halftone_readout(float resolution_dpi, float frequency);

}  // namespace quoril
