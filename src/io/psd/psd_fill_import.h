// Photoshop fill layers: solid colour ("SoCo"), gradient ("GdFl") and pattern ("PtFl") fills
// read as editable fills, a pattern with a copy of its tile from the document's patterns. A
// fill block that cannot be read, or a pattern the file does not hold, keeps the pixels
// Photoshop drew, with a note that the fill cannot be re-edited.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/psd/psd_descriptor_fields.h"
#include "io/psd/psd_pattern_store.h"
#include "io/psd/psd_reader.h"
#include "records/fill_adjustment_records.h"

namespace quoril {

// The layer's rectangle (left, top, right, bottom) places an aligned gradient; a layer stored
// without pixels gives the bounds of its shape, or the canvas. Fill colours of CMYK come to
// RGB through `cmyk` when the document has it. Whether the file holds pixels for the layer
// decides what a note says of a fill that cannot be read.
struct PsdFillPlace {
  std::uint32_t width = 0, height = 0;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool stored_pixels = true;
  const PsdCmykTransform* cmyk = nullptr;
  bool linear_rgb = false;  // a 32-bit document's colours are in linear light
  bool lab = false;         // a Lab document, whose gradients mix their stops in Lab
  bool* lab_clipped = nullptr;  // set when a Lab gradient's colour lies outside sRGB
  bool shape_fill_off = false;  // a shape's stroke settings switch its fill off
  bool psb = false;             // the large form, whose long keys' block lengths are 8 bytes
};

// Every pattern fill keeps its own copy of its tile; the copies of one import share a budget.
inline constexpr std::uint64_t kPsdPatternCopiesMax = 1ull << 30;
struct PsdPatternCopies {
  std::uint64_t held = 0;
};

// A Photoshop gradient stop: its location (0..1), its midpoint (the fraction of the way from
// the stop before it where the value is half-way) and its colour, or its opacity in value[0].
struct PsdGradientStop {
  float location = 0, midpoint = 0.5f;
  std::array<std::uint8_t, 3> value{};
};

// The one rule every gradient read from a PSD follows (fills, effects, Gradient Maps): the
// midpoint a stop carries shapes the segment that ends at that stop. Photoshop writes 50 on
// every first stop and keeps a moved midpoint on the last one, which only this reading uses.
inline constexpr std::size_t psd_midpoint_stop(std::size_t segment) { return segment + 1; }
// The fraction of the way from one stop's value to the next's at `t` (0..1) of the way along
// a segment whose midpoint is `midpoint` (kept within 0.01..0.99): a half at the midpoint,
// straight on either side of it.
double psd_through_midpoint(double t, double midpoint);
// Photoshop's smooth gradient between stops `i` and `i + 1` of one channel (`at` the stops'
// positions, increasing, `value` theirs) at `f` (0..1) of the way: a cubic through the stops
// whose slope at an inner stop runs from the stop before it to the one after, and at an end
// stop is half its segment's. `smooth` (0..1) moves from the straight mix to that cubic; with
// two stops it is half-way between the straight mix and a smoothstep.
double psd_smooth_between(std::span<const float> at, std::span<const double> value, std::size_t i, double f,
                          double smooth);

// The space a gradient's colour stops mix in: their stored (encoded) values, linear light, or
// Oklab (Photoshop's Perceptual method).
enum class PsdStopMixing : std::uint8_t { Stored, Linear, Oklab };
// A gradient descriptor's interpolation method ("gradientsInterpolationMethod"; Classic when it
// has none), and the method of its four-character key.
std::expected<PsdStopMixing, std::string> psd_gradient_method(const ActionDescriptor& d, DescriptorItems items);
PsdStopMixing psd_gradient_method_of(std::string_view key);
// A stop colour's bytes as values in the space `mixing` names (bytes themselves for Stored),
// and such values back to bytes, rounded and kept within 0..255.
std::array<double, 3> psd_stop_value(const std::array<std::uint8_t, 3>& bytes, PsdStopMixing mixing);
std::array<std::uint8_t, 3> psd_stop_bytes(std::array<double, 3> value, PsdStopMixing mixing);

// The stop at `position` of the gradient the colour and the transparency stops (each in
// location order) make together. A list that is empty, or whose stops around the position
// do not increase, gives "gradient color stops are not strictly increasing" or "gradient
// transparency stops are not strictly increasing". The colours mix in the space `mixing` names
// (a 32-bit document's classic gradients in linear light); `smooth` (0..1, the gradient's
// smoothness) eases the mix into and out of each stop.
std::expected<ToolGradientStop, std::string> sample_gradient_stop(float position, std::span<const PsdGradientStop> colors,
                                                                  std::span<const PsdGradientStop> alphas,
                                                                  PsdStopMixing mixing = PsdStopMixing::Stored,
                                                                  float smooth = 0.0f);

// A pattern fill keeps its tile only when the tile is 1 to 8,192 pixels a side and the copy
// fits `copies` (no budget when none is given).
std::optional<FillKind> read_psd_fill_layer(std::span<const std::uint8_t> bytes, std::size_t start,
                                            const PsdFillPlace& place, std::string_view layer_name,
                                            std::vector<std::string>& notes, const PsdPatternStore* patterns = nullptr,
                                            PsdPatternCopies* copies = nullptr);

}  // namespace quoril
