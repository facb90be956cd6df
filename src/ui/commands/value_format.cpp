/*
 * Turns numbers into field text with a unit, reads typed text back into a number, and supplies the
 * labels of the adjustable parameters. A ParamId is an index into one constant table, whose row
 * gives the name, unit and decimals. The name is expanded into locale keys, which tr looks up when
 * labels are requested. The unit that param_labels returns holds the kind and decimals that
 * format_unit_value takes. The two width functions pass the same labels to a measuring callback to
 * size a column.
 */
#include "ui/commands/value_format.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>

#include "common/numeric.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace {

// 12.5 gives "13" and -12.5 gives "-13", with no decimal point and no digit grouping.
std::string whole(double v) { return fmt::format("{}", saturating_round<std::int64_t>(v)); }

// The inner braces take the precision from decimals at run time: fixed(2.5, 2) gives "2.50".
std::string fixed(double v, int decimals) { return fmt::format("{:.{}f}", v, decimals); }

// A row's position is its ParamId, so a row inserted in the middle renumbers those after it. The
// static_assert below the table catches a wrong count but not a wrong order.
struct ParamRow {
  std::string_view name;
  // The number of a UnitKind, cast back in param_labels. With unit 6 and decimals 1, as BlurRadius
  // has, 2.5 is shown as "2.5 px".
  std::uint8_t unit;
  // Used by format_unit_value for Decimal and DecimalPixels; the other kinds fix their own
  // precision.
  std::uint8_t decimals;
  // When false, param_labels leaves the abbreviation unset and does not look up the .abbrev key,
  // although that key is built for the row all the same.
  bool has_abbrev;
};

// clang-format off
constexpr ParamRow kParams[] = {
    {"BrushSize", 1, 0, false},
    {"BrushHardness", 0, 0, true},
    {"BrushOpacity", 0, 0, true},
    {"BrushFlow", 0, 0, false},
    {"BrushSmoothing", 0, 0, false},
    {"BrushRoundness", 0, 0, false},
    {"BrushScatter", 0, 0, false},
    {"LineWidth", 1, 0, true},
    {"Tolerance", 3, 0, true},
    {"Feather", 1, 0, false},
    {"LiquefySize", 1, 0, false},
    {"LiquefyStrength", 0, 0, false},
    {"ShapeSides", 3, 0, false},
    {"ShapePoints", 3, 0, false},
    {"ShapeInnerRadius", 0, 0, false},
    {"ShapeCorner", 1, 0, false},
    {"SpiralTurns", 4, 1, false},
    {"SymmetrySectors", 3, 0, false},
    {"PerspectiveGridDensity", 3, 0, false},
    {"RulerMagnetism", 0, 0, false},
    {"VectorPinchRange", 1, 0, false},
    {"VectorSimplifyTolerance", 6, 1, false},
    {"VectorFidelity", 6, 1, false},
    {"VectorHairline", 6, 2, false},
    {"VectorizeColors", 3, 0, false},
    {"VectorizeThreshold", 3, 0, false},
    {"VectorizeDetail", 0, 0, false},
    {"VectorizeSmoothing", 0, 0, false},
    {"VectorizeSpeckle", 1, 0, false},
    {"PatternOpacity", 0, 0, false},
    {"LayerOpacity", 0, 0, true},
    {"EffectOpacity", 0, 0, true},
    {"EffectDistance", 1, 0, false},
    {"EffectSpread", 0, 0, false},
    {"EffectSize", 1, 0, false},
    {"EffectAngle", 2, 0, false},
    {"EffectChoke", 0, 0, false},
    {"EffectDepth", 0, 0, false},
    {"EffectSoften", 1, 0, false},
    {"EffectAltitude", 2, 0, true},
    {"EffectScale", 0, 0, false},
    {"Hue", 2, 0, false},
    {"Saturation", 0, 0, true},
    {"Lightness", 0, 0, false},
    {"Brightness", 0, 0, false},
    {"Contrast", 0, 0, false},
    {"Exposure", 4, 2, false},
    {"Gamma", 4, 2, false},
    {"LevelsInputBlack", 0, 0, false},
    {"LevelsInputWhite", 0, 0, false},
    {"LevelsOutputBlack", 0, 0, false},
    {"LevelsOutputWhite", 0, 0, false},
    {"BlurRadius", 6, 1, true},
    {"SharpenAmount", 0, 0, false},
    {"SharpenThreshold", 3, 0, false},
    {"Threshold", 0, 0, false},
    {"Vibrance", 5, 0, false},
    {"Posterize", 3, 0, false},
    {"CyanRed", 0, 0, false},
    {"MagentaGreen", 0, 0, false},
    {"YellowBlue", 0, 0, false},
    {"Density", 0, 0, false},
    {"Angle", 2, 0, false},
    {"LightAngle", 2, 0, true},
    {"Amount", 0, 0, false},
    {"Zoom", 5, 0, false},
    {"Rotation", 2, 0, false},
    {"GridSize", 1, 0, false},
    {"TimelapseSpeed", 4, 1, false},
    {"TextSize", 1, 0, false},
    {"TextTracking", 1, 0, true},
    {"TextLineSpacing", 4, 2, false},
    {"ChannelRed", 3, 0, true},
    {"ChannelGreen", 3, 0, true},
    {"ChannelBlue", 3, 0, true},
    {"ChannelHue", 2, 0, true},
    {"ChannelSaturation", 5, 0, true},
    {"ChannelValue", 5, 0, true},
    {"ChannelLightness", 5, 0, true},
    {"ChannelCyan", 5, 0, true},
    {"ChannelMagenta", 5, 0, true},
    {"ChannelYellow", 5, 0, true},
    {"ChannelBlack", 5, 0, true},
    {"GradientStopOpacity", 5, 0, true},
    {"GradientStopPosition", 5, 0, false},
    {"GradientStopAlpha", 5, 0, false},
    {"PatternScale", 5, 0, false},
    {"VectorEraserSize", 1, 0, false},
    {"SmudgeSampleRadius", 5, 0, true},
    {"GroupOpacity", 0, 0, false},
    {"BrushSizeMin", 0, 0, true},
    {"BrushTooth", 0, 0, false},
    {"BrushColorLife", 0, 0, false},
    {"CaptureInterval", 4, 1, false},
    {"WatermarkSize", 5, 0, false},
    {"WatermarkOpacity", 5, 0, true},
    {"SliceHeight", 1, 0, false},
    {"PageBleed", 7, 0, false},
    {"PageSafeArea", 7, 0, false},
    {"HalftoneFrequency", 3, 0, false},
    {"ColorToAlphaTransparency", 0, 0, false},
    {"ColorToAlphaOpacity", 0, 0, true},
    {"MedianRadius", 1, 0, true},
    {"MedianPercentile", 5, 0, false},
    {"LensBlurRadius", 1, 0, true},
    {"MotionBlurDistance", 1, 0, false},
    {"ModernBrightness", 5, 0, false},
    {"ModernContrast", 5, 0, false},
    {"ExposureOffset", 4, 4, false},
    {"PhotoFilterDensity", 5, 0, false},
    {"BlackWhiteReds", 5, 0, false},
    {"BlackWhiteYellows", 5, 0, false},
    {"BlackWhiteGreens", 5, 0, false},
    {"BlackWhiteCyans", 5, 0, false},
    {"BlackWhiteBlues", 5, 0, false},
    {"BlackWhiteMagentas", 5, 0, false},
    {"SelectiveCyan", 5, 0, false},
    {"SelectiveMagenta", 5, 0, false},
    {"SelectiveYellow", 5, 0, false},
    {"SelectiveBlack", 5, 0, false},
    {"ChannelMixerRed", 5, 0, false},
    {"ChannelMixerGreen", 5, 0, false},
    {"ChannelMixerBlue", 5, 0, false},
    {"ChannelMixerConstant", 5, 0, false},
    {"VibranceSaturation", 5, 0, true},
};
// clang-format on
static_assert(std::size(kParams) == kParamCount);

// The three keys of each id, built once and kept for the program's life like the tables.
struct ParamKeys {
  std::string word, hover, abbrev;
};
const std::array<ParamKeys, kParamCount>& param_keys() {
  // The array is allocated and not freed, so the keys stay usable while other static objects are
  // destroyed at exit. The static is initialised once even if several threads arrive together.
  static const auto* keys = [] {
    auto* k = new std::array<ParamKeys, kParamCount>();
    for (int i = 0; i < kParamCount; ++i) {
      // The first row gives "param.BrushSize.word", "param.BrushSize.hover" and
      // "param.BrushSize.abbrev".
      const std::string base = "param." + std::string(kParams[i].name);
      (*k)[i] = {base + ".word", base + ".hover", base + ".abbrev"};
    }
    return k;
  }();
  return *keys;
}

}  // namespace

std::string format_unit_value(UnitKind kind, std::uint8_t decimals, double value) {
  switch (kind) {
    // A stored 0.256 becomes 25.6 and shows as "26%". The Percent kind skips the multiplication,
    // so there 25.6 itself shows as "26%".
    case UnitKind::FractionPercent: return whole(value * 100.0) + "%";
    case UnitKind::Pixels: return whole(value) + " px";
    case UnitKind::Degrees: return whole(value) + "°";
    case UnitKind::Whole: return whole(value);
    case UnitKind::Decimal: return fixed(value, decimals);
    case UnitKind::Percent: return whole(value) + "%";
    case UnitKind::DecimalPixels: return fixed(value, decimals) + " px";
    case UnitKind::Millimetres: return fixed(value, 1) + " mm";
  }
  // Reached when kind holds a number outside the enumerators, which a cast from std::uint8_t
  // permits; the value is then shown whole and without a unit.
  return whole(value);
}

// Filtering comes before parsing, so "1,200 px" becomes "1200" and reads as 1200. The words "inf"
// and "nan" lose their letters and leave nothing, which gives nullopt like other text without a
// number.
std::optional<double> keep_number_chars(bool as_typed, std::string_view text) {
  std::string kept;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e') kept += c;
  }
  std::string_view s = kept;
  // from_chars takes no leading "+"; a second sign after it is still refused below.
  if (s.size() > 1 && s[0] == '+' && s[1] != '+' && s[1] != '-') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The kept text must be consumed to its end: "1.2.3" parses as 1.2, stops at the second point
  // and is refused. So is "1e999", which is out of range for a double.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  // In a percent field "50%" is filtered to "50" and returned as 0.5, the fraction that
  // FractionPercent shows as "50%".
  return as_typed ? value : value / 100.0;
}

std::string format_one_decimal(float value) { return fixed(value, 1); }
std::string format_two_decimals(float value) { return fixed(value, 2); }
// A tie goes to the even number here: 0.125 gives 12.5 and then "12%", where format_unit_value
// with FractionPercent gives "13%".
std::string format_fraction_percent(float value) {
  return fixed(static_cast<float>(value * 100.0f), 0) + "%";
}

// An id from kParamCount up gives an empty name, unlike param_labels, which falls back to a real
// row.
std::string_view param_name(ParamId id) {
  return id < kParamCount ? kParams[id].name : std::string_view();
}

// An id out of range borrows row 0, BrushSize, so both table lookups stay in bounds. The texts are
// looked up again on each call; what is kept between calls is the keys.
ParamLabels param_labels(ParamId id) {
  const ParamId i = id < kParamCount ? id : 0;
  const ParamKeys& keys = param_keys()[i];
  ParamLabels out;
  out.word = tr(keys.word);
  if (kParams[i].has_abbrev) out.abbrev = tr(keys.abbrev);
  out.hover = tr(keys.hover);
  out.unit = ParamUnit{static_cast<UnitKind>(kParams[i].unit), kParams[i].decimals};
  return out;
}

float widest_param_label(std::span<const ParamId> ids,
                         const std::function<float(std::string_view)>& measure) {
  float widest = 0.0f;
  for (ParamId id : ids) widest = max_keep_nan(widest, measure(param_labels(id).word));
  return widest;
}

float widest_short_param_label(std::span<const ParamId> ids,
                               const std::function<float(std::string_view)>& measure) {
  float widest = 0.0f;
  for (ParamId id : ids) {
    const ParamLabels labels = param_labels(id);
    widest = max_keep_nan(widest, measure(labels.abbrev.value_or(labels.word)));
  }
  // Rounding comes once, after the maximum is known: widths of 40.9 and 41.2 give 42.
  return std::ceil(widest);
}

}  // namespace quoril
