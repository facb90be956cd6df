/*
 * Holds the fixed tables of choices and draws them as selectable rows that edit a value in place.
 * The typed functions hand their table to shown_choice_list, which draws every row and leaves the
 * decision about a click to pick_choice; blend modes follow the same pattern with their own list
 * and name table. Translated text is used for drawing only, while row ids and the values stored
 * come from the tables, so switching language disturbs neither. The row functions need an open
 * toolkit window to draw into; the lookups do not.
 */
#include "ui/gui/choice_lists.h"

#include <imgui.h>

#include <array>
#include <string>

#include "ui/commands/localisation.h"

namespace quoril {

namespace {

constexpr std::array<ChoiceItem, 5> kShapes = {{{0, "Linear", "choice.shape.linear"},
                                                 {1, "Radial", "choice.shape.radial"},
                                                 {2, "Reflected", "choice.shape.reflected"},
                                                 {3, "Conical", "choice.shape.conical"},
                                                 {4, "Diamond", "choice.shape.diamond"}}};
constexpr std::array<ChoiceItem, 5> kSymmetry = {{{0, "Off", "choice.symmetry.off"},
                                                   {1, "Vertical", "choice.symmetry.vertical"},
                                                   {2, "Horizontal", "choice.symmetry.horizontal"},
                                                   {3, "Both (4-way)", "choice.symmetry.both"},
                                                   {4, "Radial (N-fold)", "choice.symmetry.radial"}}};
constexpr std::array<ChoiceItem, 4> kPerspective = {{{0, "Off", "choice.perspective.off"},
                                                     {1, "1-point", "choice.perspective.one"},
                                                     {2, "2-point", "choice.perspective.two"},
                                                     {3, "3-point", "choice.perspective.three"}}};
constexpr std::array<ChoiceItem, 2> kBevelStyle = {{{0, "Inner", "choice.bevel.inner"}, {1, "Outer", "choice.bevel.outer"}}};
// "Up" is the true value and still comes first.
constexpr std::array<ChoiceItem, 2> kBevelDirection = {{{1, "Up", "choice.bevel.up"}, {0, "Down", "choice.bevel.down"}}};
constexpr std::array<ChoiceItem, 3> kStrokePosition = {
    {{0, "Outside", "choice.stroke.outside"}, {1, "Inside", "choice.stroke.inside"}, {2, "Center", "choice.stroke.center"}}};
constexpr std::array<ChoiceItem, 2> kGlowSource = {{{0, "Edge", "choice.glow.edge"}, {1, "Center", "choice.glow.center"}}};
constexpr std::array<ChoiceItem, 4> kChannels = {{{0, "RGB", "choice.channel.rgb"},
                                                  {1, "Red", "choice.channel.red"},
                                                  {2, "Green", "choice.channel.green"},
                                                  {3, "Blue", "choice.channel.blue"}}};

// The shown names of the blend modes, in `BlendMode` order; the stored names stay English.
constexpr std::array<const char*, kBlendModeCount> kBlendModeKeys = {
    "blend.normal",        "blend.multiply",      "blend.screen",       "blend.overlay",      "blend.darken",
    "blend.lighten",       "blend.color_dodge",   "blend.color_burn",   "blend.linear_dodge", "blend.linear_burn",
    "blend.hard_light",    "blend.soft_light",    "blend.difference",   "blend.exclusion",    "blend.hue",
    "blend.saturation",    "blend.color",         "blend.luminosity",   "blend.subtract",     "blend.divide",
    "blend.vivid_light",   "blend.linear_light",  "blend.pin_light",    "blend.hard_mix",     "blend.darker_color",
    "blend.lighter_color", "blend.pass_through",  "blend.dissolve",     "blend.grain_merge",  "blend.grain_extract",
    "blend.hard_mix_soft", "blend.soft_light_photoshop",
};

// An item without a key is never passed to tr; its English label is shown as it is.
std::string shown_text(const ChoiceItem& item) { return std::string(item.key ? tr(item.key) : item.label); }

// Runs a two-row table on a bool by way of a 0 or 1 copy, so the table may hold only those two
// values. The bool is written only after a real pick: with `up` true, clicking Down turns the copy
// from 1 to 0 and the answer is true.
bool bool_choices(std::span<const ChoiceItem> items, bool& value) {
  std::uint8_t v = value ? 1 : 0;
  if (!shown_choice_list(items, v)) return false;
  value = v != 0;
  return true;
}

}  // namespace

// These spans view tables with static lifetime, so callers may keep them, and the labels in them,
// for as long as the program runs.
std::span<const ChoiceItem> gradient_shape_items() { return kShapes; }
std::span<const ChoiceItem> symmetry_mode_items() { return kSymmetry; }
std::span<const ChoiceItem> perspective_mode_items() { return kPerspective; }
std::span<const ChoiceItem> bevel_style_items() { return kBevelStyle; }
std::span<const ChoiceItem> bevel_direction_items() { return kBevelDirection; }
std::span<const ChoiceItem> stroke_position_items() { return kStrokePosition; }
std::span<const ChoiceItem> inner_glow_source_items() { return kGlowSource; }
std::span<const ChoiceItem> curve_channel_items() { return kChannels; }

// Searches by stored value, not by position, because a table's order may differ: in
// kBevelDirection the value 0 is the second row.
std::optional<const char*> choice_label(std::span<const ChoiceItem> items, std::uint8_t value) {
  for (const ChoiceItem& item : items)
    if (item.value == value) return item.label;
  return std::nullopt;
}

// A value of 9 in the shapes table gives "Linear". An empty table gives an empty string, since
// front() may not be called on it.
const char* choice_label_or_first(std::span<const ChoiceItem> items, std::uint8_t value) {
  return choice_label(items, value).value_or(items.empty() ? "" : items.front().label);
}

std::string choice_shown_label(std::span<const ChoiceItem> items, std::uint8_t value) {
  for (const ChoiceItem& item : items)
    if (item.value == value) return shown_text(item);
  return items.empty() ? std::string() : shown_text(items.front());
}

bool pick_choice(std::uint8_t& value, std::uint8_t picked) {
  if (picked == value) return false;
  value = picked;
  return true;
}

// A value the table lacks leaves every row unselected, although choice_shown_label names the first
// entry for it. Picking that first entry then counts as a change, for example from 9 to 0.
bool shown_choice_list(std::span<const ChoiceItem> items, std::uint8_t& value) {
  bool changed = false;
  // The row to highlight is fixed before the loop, so a pick partway through does not mark a
  // second row as selected in the same frame.
  const std::uint8_t shown = value;
  for (const ChoiceItem& item : items) {
    // The toolkit hashes only from "###" on, so the id rests on the English label and survives a
    // change of language. Labels within one table must therefore differ from each other.
    const std::string text = shown_text(item) + "###" + item.label;
    // Selectable also answers true for a click on the current row; pick_choice filters that out.
    if (ImGui::Selectable(text.c_str(), item.value == shown)) changed |= pick_choice(value, item.value);
  }
  return changed;
}

// Builds a new vector on each call by walking the enum's numbers from 0, so the order of the rows
// is the enum's own.
std::vector<BlendMode> blend_mode_choice_list() {
  std::vector<BlendMode> modes;
  for (std::uint8_t b = 0; b < kBlendModeCount; ++b)
    if (static_cast<BlendMode>(b) != BlendMode::PassThrough) modes.push_back(static_cast<BlendMode>(b));
  return modes;
}

std::string blend_mode_shown_name(BlendMode mode) {
  const auto i = static_cast<std::uint8_t>(mode);
  // The key table is indexed by the mode's number, so its entries must stay in step with the enum.
  // A number beyond the table falls back to the stored English name.
  return i < kBlendModeKeys.size() ? std::string(tr(kBlendModeKeys[i])) : std::string(blend_mode_name(mode));
}

bool blend_mode_selectable(BlendMode mode, bool selected) {
  const std::string text = blend_mode_shown_name(mode) + "###" + std::string(blend_mode_name(mode));
  return ImGui::Selectable(text.c_str(), selected);
}

// If the value is PassThrough, no row is selected, as the list leaves that mode out, and any pick
// replaces it.
bool blend_mode_choices(BlendMode& value) {
  bool changed = false;
  const BlendMode shown = value;
  for (const BlendMode mode : blend_mode_choice_list()) {
    if (blend_mode_selectable(mode, mode == shown) && mode != value) {
      value = mode;
      changed = true;
    }
  }
  return changed;
}

const char* gradient_shape_name(std::uint8_t shape) { return choice_label_or_first(kShapes, shape); }

bool gradient_shape_choices(std::uint8_t& shape) { return shown_choice_list(kShapes, shape); }

// The flag can gather edits from several controls, while the return value tells of this list's
// pick alone.
bool gradient_shape_choices(std::uint8_t& shape, bool& changed) {
  const bool picked = shown_choice_list(kShapes, shape);
  if (picked) changed = true;
  return picked;
}

bool symmetry_mode_choices(std::uint8_t& mode) { return shown_choice_list(kSymmetry, mode); }
bool perspective_mode_choices(std::uint8_t& mode) { return shown_choice_list(kPerspective, mode); }
bool bevel_direction_choices(bool& up) { return bool_choices(kBevelDirection, up); }
bool curve_channel_choices(std::uint8_t& channel) { return shown_choice_list(kChannels, channel); }

}  // namespace quoril
