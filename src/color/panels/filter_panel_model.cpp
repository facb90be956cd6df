/*
 * Turns the active alternative of a `FilterSettings` variant into rows whose pointers edit that
 * same object, and answers questions about it for the panel. Code that touches fields dispatches
 * on the type through `std::visit`, while the Reset test and the texts switch on the bare variant
 * index and so depend on the order of the alternatives. Within a frame the rows are built, the
 * caller writes through their pointers, and `apply_panel_rules` then repairs combinations that the
 * separate slider ranges cannot exclude. Nothing is remembered between calls.
 */
#include "color/panels/filter_panel_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace quoril {

namespace {

// The three builders fill the row by position, so their order must follow the fields of
// `FilterPanelRow`. `param` and `label` are neighbours of the same type, and swapping them would
// still compile. One of the three value pointers is set, the one that matches `kind`.
FilterPanelRow slider(std::string_view param, float lo, float hi, float* v, std::string_view hover = {}) {
  return {FilterRowKind::Float, param, {}, lo, hi, hover, v, nullptr, nullptr};
}
FilterPanelRow int_slider(std::string_view param, float lo, float hi, std::uint32_t* v,
                    std::string_view hover = {}) {
  return {FilterRowKind::Int, param, {}, lo, hi, hover, nullptr, v, nullptr};
}
// `param` stays empty here, which is how `filter_panel_label_params` knows to leave check boxes
// out of the label column.
FilterPanelRow check(std::string_view label, bool* v, std::string_view hover) {
  return {FilterRowKind::Check, {}, label, 0, 1, hover, nullptr, nullptr, v};
}

// Writes only on a real difference, so a clamp that runs every frame on a value already in range
// does not report a change each time.
bool set_if(auto& field, auto value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

// The rows borrow from `settings`: their pointers lead into the alternative held now, so they must
// be dropped once the variant switches to another kind or goes away. The texts are string literals
// and have no such limit.
std::vector<FilterPanelRow> filter_panel_rows(FilterSettings& settings) {
  // `auto&` binds to the stored alternative itself, and a by-value parameter would leave the
  // pointers aimed at a dead copy. `if constexpr` is required because the fields named in one
  // branch do not exist in the other types.
  return std::visit(
      [](auto& k) -> std::vector<FilterPanelRow> {
        using K = std::remove_cvref_t<decltype(k)>;
        if constexpr (std::is_same_v<K, HslData>) {
          return {slider("Hue", -180, 180, &k.hue), slider("Saturation", -1, 1, &k.saturation),
                  slider("Lightness", -1, 1, &k.lightness)};
        } else if constexpr (std::is_same_v<K, ChannelLevels>) {
          // These rows bind the master set only, and the red, green and blue sets get no rows
          // here.
          return {slider("LevelsInputBlack", 0, 1, &k.master.input_black),
                  slider("LevelsInputWhite", 0, 1, &k.master.input_white),
                  slider("Gamma", 0.01f, 9.99f, &k.master.gamma),
                  slider("LevelsOutputBlack", 0, 1, &k.master.output_black),
                  slider("LevelsOutputWhite", 0, 1, &k.master.output_white)};
        } else if constexpr (std::is_same_v<K, ColorBalanceData>) {
          std::vector<FilterPanelRow> rows;
          // Gives nine sliders, three for each tone in the order shadows, midtones, highlights.
          // The parameter names repeat from tone to tone, so a row is told apart by its position
          // or its `value` pointer and not by `param`.
          for (auto* tone : {&k.shadows, &k.midtones, &k.highlights}) {
            rows.push_back(slider("CyanRed", -1, 1, &(*tone)[0]));
            rows.push_back(slider("MagentaGreen", -1, 1, &(*tone)[1]));
            rows.push_back(slider("YellowBlue", -1, 1, &(*tone)[2]));
          }
          rows.push_back(check("Preserve lightness", &k.preserve_luminosity, {}));
          return rows;
        } else if constexpr (std::is_same_v<K, GaussianBlurFilter>) {
          return {slider("BlurRadius", 0, 100, &k.radius)};
        } else if constexpr (std::is_same_v<K, SharpenData>) {
          // `BlurRadius` also names the Gaussian blur's slider, but with the range 0 to 100. The
          // range belongs to the row and cannot be looked up from the parameter name alone.
          return {slider("SharpenAmount", 0, 4, &k.amount),
                  slider("BlurRadius", 0.5f, 20, &k.radius,
                         "How far the sharpening looks around each edge, in canvas pixels. "
                         "Sub-pixel radii are real"),
                  check("Lightness only", &k.lightness_only,
                        "Sharpens the brightness edges only and leaves color alone, so a hue edge "
                        "grows no colored rim")};
        } else if constexpr (std::is_same_v<K, PosterizeData>) {
          return {int_slider("Posterize", 2, 64, &k.levels)};
        } else if constexpr (std::is_same_v<K, ThresholdFilter>) {
          return {slider("Threshold", 0, 1, &k.level)};
        } else if constexpr (std::is_same_v<K, BrightnessContrastData>) {
          return {slider("Brightness", -1, 1, &k.brightness), slider("Contrast", -1, 1, &k.contrast)};
        } else if constexpr (std::is_same_v<K, HalftoneParams>) {
          return {slider("HalftoneFrequency", 10, 200, &k.frequency,
                         "Lines per inch, against the document's resolution. 60 is coarse newsprint, "
                         "85 a standard comic screen, 133 fine magazine work."),
                  slider("Angle", 0, 90, &k.angle,
                         "45 degrees is the traditional single-color angle: the eye sees a 45 degree "
                         "grid least."),
                  slider("Density", 0.25f, 2, &k.density,
                         "Dot gain: pushes every dot bigger or smaller at the same tone.")};
        } else if constexpr (std::is_same_v<K, ColorToAlphaFilter>) {
          return {slider("ColorToAlphaTransparency", 0, 1, &k.transparency,
                         "Pixels at least this close to the color become fully transparent. Raise it "
                         "to swallow paper grain and JPEG noise near the chosen color."),
                  slider("ColorToAlphaOpacity", 0, 1, &k.opacity,
                         "Pixels at least this far from the color stay fully opaque. Lower it to keep "
                         "the ink solid instead of semi-transparent.")};
        } else if constexpr (std::is_same_v<K, MedianFilter>) {
          return {int_slider("MedianRadius", 1, 100, &k.radius,
                             "How far each pixel looks around itself (a disc). Bigger removes bigger "
                             "specks and moves edges further."),
                  slider("MedianPercentile", 0, 100, &k.percentile,
                         "Which neighbor wins: 50 is the median (despeckle), 0 keeps the darkest so "
                         "ink thickens, 100 keeps the lightest so ink thins.")};
        } else if constexpr (std::is_same_v<K, LensBlurFilter>) {
          return {int_slider("LensBlurRadius", 1, 100, &k.radius)};
        } else if constexpr (std::is_same_v<K, MotionBlurFilter>) {
          return {slider("Angle", 0, 180, &k.angle, "0 smears horizontally, 90 vertically."),
                  int_slider("MotionBlurDistance", 2, 200, &k.distance)};
        } else if constexpr (std::is_same_v<K, EmbossFilter>) {
          return {slider("LightAngle", 0, 360, &k.light_angle),
                  slider("Amount", 0.1f, 4, &k.amount, "How deeply the relief is carved")};
        } else if constexpr (std::is_same_v<K, EdgeDetectFilter>) {
          return {check("Invert (dark lines on white)", &k.invert,
                        "Off: bright edges on black, the classic Sobel view. On: dark lines on "
                        "white, ready to multiply over a drawing.")};
        } else {
          // Kinds without a branch above give an empty list, which callers must accept as a normal
          // answer.
          return {};
        }
      },
      settings);
}

// Collects each name once, in row order: Color Balance has nine sliders but yields three names.
std::vector<std::string_view> filter_panel_label_params(const FilterSettings& settings) {
  // `filter_panel_rows` needs a mutable object, so it works on a copy. The rows' pointers end with
  // that copy, but the returned names view string literals and outlive it.
  FilterSettings copy = settings;
  std::vector<std::string_view> out;
  for (const FilterPanelRow& row : filter_panel_rows(copy))
    if (!row.param.empty() && std::find(out.begin(), out.end(), row.param) == out.end())
      out.push_back(row.param);
  return out;
}

bool filter_has_reset(const FilterSettings& s) {
  // The numbers are positions in the variant. Inserting or reordering an alternative shifts them
  // silently, here and in `filter_description` and `filter_hint`.
  switch (s.index()) {
    case 2: case 9: case 10: case 11: case 12: case 13: case 14: return true;
    default: return false;
  }
}

// Replaces the whole value, so fields without a row are reset too. The answer is true for a kind
// with a Reset even when the settings already held those values.
bool reset_filter_settings(FilterSettings& s) {
  if (!filter_has_reset(s)) return false;
  s = new_filter_settings(*filter_kind_of(s));
  return true;
}

std::string_view filter_description(const FilterSettings& s) {
  switch (s.index()) {
    case 8: return "Inverts every color (each channel becomes 255 minus itself). Alpha is left unchanged.";
    case 13:
      return "Turns the chosen color into transparency and keeps what it cannot explain: white "
             "removes scanned paper, antialiased ink survives as partial alpha.";
    case 14:
      return "Each pixel takes the chosen rank of its neighborhood. The median smooths speckle and "
             "keeps edges; the extremes grow or shrink ink.";
    case 15:
      return "Blurs through a flat aperture disc: small bright specks bloom into crisp bokeh circles "
             "instead of the Gaussian's soft mush.";
    case 16:
      return "Smears along one direction, like a camera moving during the exposure: the speed-line "
             "blur.";
    case 17:
      return "Carves the image into a mid-gray relief lit from the chosen angle: flat areas go gray, "
             "edges become highlights and shadows.";
    case 18: return "Traces where colors change fastest (Sobel gradient). Alpha is left unchanged.";
    default: return {};
  }
}

std::string_view filter_hint(const FilterSettings& s) {
  if (s.index() == 3)
    return "Click to add a point \u00b7 drag to move \u00b7 drag off the edge, right-click, or "
           "double-click a point to remove";
  if (s.index() == 5) return "Click the bar to add a stop \u00b7 drag a stop to move it";
  return {};
}

// Meant to run after the rows have written their values, since it judges the fields against each
// other as they stand at that moment.
bool apply_panel_rules(FilterSettings& settings, bool opacity_row_changed) {
  return std::visit(
      [&](auto& k) -> bool {
        using K = std::remove_cvref_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ChannelLevels>) {
          // Input white gives way and input black stays where the user put it: black 0.6 with
          // white 0.5 moves white to 0.61. The cap holds white at 1, so black 1 gives white 1, and
          // the following frame reports no change.
          if (k.master.input_black >= k.master.input_white)
            return set_if(k.master.input_white, std::min(k.master.input_black + 0.01f, 1.0f));
          return false;
        } else if constexpr (std::is_same_v<K, SharpenData>) {
          return false;  // the threshold is a byte: always in range
        } else if constexpr (std::is_same_v<K, PosterizeData>) {
          return set_if(k.levels, std::clamp<std::uint32_t>(k.levels, 2, 256));
        } else if constexpr (std::is_same_v<K, ColorToAlphaFilter>) {
          // Written as a negated comparison so that a NaN in either field also leaves both
          // untouched.
          if (!(k.transparency > k.opacity)) return false;
          // The row the user moved wins and the other follows it. With transparency 0.5 and
          // opacity 0.3, a moved opacity row pulls transparency down to 0.3, and otherwise opacity
          // rises to 0.5.
          if (opacity_row_changed) k.transparency = k.opacity;
          else k.opacity = k.transparency;
          return true;
        } else if constexpr (std::is_same_v<K, MedianFilter> || std::is_same_v<K, LensBlurFilter>) {
          // Both types name the field `radius`, so one branch serves them: 0 becomes 1 and 250
          // becomes 100. The median's percentile is not checked here.
          return set_if(k.radius, std::clamp<std::uint32_t>(k.radius, 1, 100));
        } else if constexpr (std::is_same_v<K, MotionBlurFilter>) {
          return set_if(k.distance, std::clamp<std::uint32_t>(k.distance, 2, 200));
        } else {
          return false;
        }
      },
      settings);
}

std::string halftone_readout(float dpi, float frequency) {
  // 300 DPI at 60 lines per inch gives 5.0 px per dot. The floor of 1 keeps a zero or negative
  // frequency from dividing by zero or turning the sign.
  float per_dot = dpi / std::max(frequency, 1.0f);
  // The negated test catches NaN as well as negative results, and both print as 0.0.
  if (!(per_dot >= 0)) per_dot = 0;
  return fmt::format("About {:.1f} px per dot at {:.0f} DPI", per_dot, dpi);
}

}  // namespace quoril
