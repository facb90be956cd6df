// The pure rules the vector panels decide by: when Align and Distribute can act, which dash
// preset a stroke's lengths are, how a typed dash pattern reads, and where the transform
// fields' reference point lies and what a typed field does to the selection.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/vector/object_properties_summary.h"

namespace quoril {

struct ObjectTreeRow;

// The order the Align to list offers the references in: Selection, Page, Active artboard,
// First selected, Last selected.
inline constexpr std::array<std::uint8_t, 5> kAlignReferenceOrder{1, 2, 0, 3, 4};
inline constexpr std::uint8_t kAlignReferenceArtboard = 0;
inline constexpr std::uint8_t kAlignReferencePage = 2;

bool align_enabled(std::uint64_t selected, std::uint8_t reference, bool active_artboard);
bool distribute_enabled(std::uint64_t selected);

// Dash presets: 0 Solid, 1 Dashed, 2 Dotted, 3 Dash dot, 4 Long dash; 255 any other pattern.
inline constexpr std::uint8_t kDashCustom = 255;
inline constexpr std::uint8_t kDashPresetCount = 5;
// The presets' and the arrowheads' names in the localisation table, in code order (arrowhead
// codes run from 1).
inline constexpr std::array<const char*, 5> kDashPresetKeys{"vpanel.dash.solid", "vpanel.dash.dashed", "vpanel.dash.dotted",
                                                     "vpanel.dash.dash_dot", "vpanel.dash.long_dash"};
inline constexpr std::array<const char*, 5> kMarkerKeys{"vpanel.marker.arrow", "vpanel.marker.triangle",
                                                 "vpanel.marker.circle", "vpanel.marker.square", "vpanel.marker.bar"};
// The width profile presets' names, in preset code order (0 Taper end .. 4 Wave).
inline constexpr std::array<const char*, 5> kProfileKeys{"vpanel.profile.taper_end", "vpanel.profile.taper_start",
                                                  "vpanel.profile.taper_both", "vpanel.profile.bulge",
                                                  "vpanel.profile.wave"};

// The lengths a preset stands for at the stroke width `width` (at least 0.1; 1 when not finite).
std::vector<float> dash_preset_lengths(std::uint8_t preset, float width);
std::uint8_t dash_preset_of(const std::vector<float>& dash, float width);
// The stored lengths as the pattern field shows them: two decimals at most, spaces between.
std::string dash_pattern_text(const std::vector<float>& dash);
// A typed pattern: pieces split at white space and commas; none when a piece is not a finite,
// non-negative number. An odd count is repeated once.
std::optional<std::vector<float>> parse_dash_pattern(std::string_view text);

// The transform fields: 0 X, 1 Y, 2 W, 3 H, and the scrubs 4 Rotate and 5 Shear (degrees).
enum class BoxField : std::uint8_t { X = 0, Y = 1, W = 2, H = 3, Rotate = 4, Shear = 5 };
inline constexpr float kShearLimitDegrees = 85.0f;
// The reference point of the 3 x 3 grid cell `index` (0 top left .. 8 bottom right) over
// `bounds` (left, top, right, bottom).
std::array<float, 2> reference_point_of(const std::array<float, 4>& bounds, std::uint8_t index);
// The affine map (a, b, c, d, e, f: x' = a x + c y + e, y' = b x + d y + f) a typed field
// applies to the selection; none when nothing would change or the value is not finite.
std::optional<std::array<float, 6>> field_transform(const std::array<float, 4>& bounds, std::uint8_t reference,
                                                    bool constrain, BoxField field, float value);

// A Properties section's body: at least 60 points wide, whatever the sidebar's usable width,
// and its sliders 150 points narrower, kept to 48..180.
struct SectionBodyWidths {
  float body = 60;
  float slider = 48;
};
SectionBodyWidths section_body_widths(float content_width, float indent);

// The gap before a section header's full-panel button, which puts the button at the row's
// right edge: content width - 14 - the row's used width - 48, at least 4, on a 1/32 point.
float section_link_space(float content_width, float used);

// How far open a section is drawn (0 closed .. 1 open), one frame of `dt` seconds on from
// `openness` towards its open flag; a whole open or close takes kSectionOpenSeconds.
inline constexpr float kSectionOpenSeconds = 1.0f / 12.0f;
float section_openness_step(float openness, bool open, float dt);
// The height a half-open body is clipped to: its share of the last measured full height, or
// of 10 points before the body was ever measured.
float section_clip_height(float openness, float measured);

// Which Objects list rows show: with no search, all but those under a collapsed group (layer
// rows always); with a search (lower case), the rows whose name or kind holds it, each with
// its ancestors, whatever is collapsed.
std::vector<bool> object_rows_shown(const std::vector<ObjectTreeRow>& rows, std::string_view query,
                                    const std::function<bool(std::uint64_t)>& expanded);

// The shown rows of an Objects list kept between frames: a list of a million rows is read
// again only when its rows, the search or a group's expanded flag (`expanded_generation`,
// raised by every change of one) changed. `shown` holds the shown rows' indices in order and
// `layer_places` the places in `shown` of the layer rows.
struct ObjectRowsShownCache {
  std::weak_ptr<const std::vector<ObjectTreeRow>> rows;
  std::string query;
  std::uint64_t expanded_generation = 0;
  bool made = false;
  std::vector<std::size_t> shown;
  std::vector<std::size_t> layer_places;
};
void refresh_object_rows_shown(ObjectRowsShownCache& cache, const ObjectTreeRows& rows, std::string_view query,
                               const std::function<bool(std::uint64_t)>& expanded, std::uint64_t expanded_generation);

// What the Stroke rows show of one stroke row (the selection's first, or the defaults' style):
// its paint's colour and shown state, width, caps, joins, dashes, markers and the width profile
// preset it matches.
void describe_stroke(StrokeSummary& out, const AppearanceItem& row, const VectorPaint& paint);

}  // namespace quoril
