// The Image menu (adjustments, sizes, crop, canvas orientation) and the adjustment layer
// menu of the Layer menu's New submenu.
#include <algorithm>
#include <array>
#include <string>

#include "records/fill_adjustment_records.h"
#include "ui/menus/menu_helpers.h"
#include "ui/menus/menus.h"

namespace quoril {

using namespace menu_detail;


namespace {

// One row of the Adjustments submenu. The key and hover are translation keys, an empty hover means
// no tooltip, and start is the request handed out when the row is chosen.
struct AdjustmentEntry {
  std::string_view key;
  char32_t glyph;
  std::string_view hover;
  FilterDialogRequest start;
};

// Draws two groups of five and then Color to Alpha on its own. A choice only places a filter
// dialog request in out, and image_menu has already checked that a document is open and no dialog
// is in the way.
void adjustments_submenu(MenuSink& sink, MenuOutputs& out) {
  using namespace filter_kind;
  const std::array<AdjustmentEntry, 5> first = {{
      {"menu.brightness_contrast", 0xE472, {}, filter_start_values(kBrightnessContrast)},
      {"menu.levels", 0xE150, {}, filter_start_values(kLevels)},
      {"menu.curves", 0xE154, {}, filter_start_values(kCurves)},
      {"menu.hue_saturation_lightness", 0xE210, {}, filter_start_values(kHueSaturation)},
      {"menu.color_balance", 0xE750, {}, filter_start_values(kColorBalance)},
  }};
  const std::array<AdjustmentEntry, 5> second = {{
      {"menu.invert", 0xE18E, {}, filter_start_values(kInvert)},
      {"menu.posterize", 0xE466, {}, filter_start_values(kPosterize)},
      {"menu.threshold", 0xE18A, {}, filter_start_values(kThreshold)},
      {"menu.halftone", 0xE1FC, "menu.turn_continuous_tone_into_a_screen_4ef1", filter_start_values(kHalftone)},
      {"menu.gradient_map", 0xE6C8, {}, filter_start_values(kGradientMap)},
  }};
  // Shared by both groups and the single last row, so they all handle a missing hover and a click
  // in the same way.
  auto draw = [&](const AdjustmentEntry& e) {
    const std::string label = icon_text(e.glyph, e.key);
    const std::string hover = e.hover.empty() ? std::string() : std::string(tr(e.hover));
    if (menu_action(sink, MenuEntry{.label = label, .hover = hover})) out.filter_dialog = e.start;
  };
  for (const AdjustmentEntry& e : first) draw(e);
  sink.separator();
  for (const AdjustmentEntry& e : second) draw(e);
  sink.separator();
  draw({"menu.color_to_alpha", 0xE21E, "menu.turn_one_color_into_transparency_white_79b9",
        filter_start_values(kColorToAlpha)});
  sink.label(tr("menu.acts_on_the_active_layer_or_3709"), LabelStyle::Weak);
}

// Draws the three rotations and two flips. The position in kLabels is also the value posted with
// OrientCanvas, so the order of the labels cannot change alone.
void rotate_canvas_submenu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  constexpr std::array<std::string_view, 5> kLabels = {"menu.orient.rotate_cw", "menu.orient.rotate_ccw",
                                                       "menu.orient.rotate_180", "menu.orient.flip_horizontal",
                                                       "menu.orient.flip_vertical"};
  const std::string_view hover = tr("menu.reorient_the_whole_document_losslessly_every_57b4");
  const std::string_view quarter_reason = tr("menu.book_pages_share_one_fixed_canvas_22a5");
  for (std::uint8_t kind = 0; kind < 5; ++kind) {
    // Kinds 0 and 1 are quarter turns, which swap width and height: 1200 by 1800 would become 1800
    // by 1200, which a page on the book's shared canvas cannot do. The half turn and the flips
    // keep the size, so they stay available on a page.
    const bool enabled = kind >= 2 || !in.book_page;
    if (menu_action(sink, for_action(in, ActionTag::OrientCanvas, MenuEntry{.label = tr(kLabels[kind]), .enabled = enabled, .hover = hover, .disabled_hover = quarter_reason})))
      push<ActionTag::OrientCanvas>(out, kind);
  }
}

}  // namespace

void image_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const std::string_view no_doc = tr("cmd.reason.no_doc");
  const std::string_view book = tr("menu.book_pages_share_one_fixed_canvas_3552");
  // Two reasons for the entries that change the canvas, both naming the book page first. They
  // differ only off a book page: reason_c then speaks of the missing document, while reason_d lets
  // selection_reason choose the text, as cropping also needs a selection.
  const std::string_view reason_c = in.book_page ? book : no_doc;
  const std::string_view reason_d = in.book_page ? book : selection_reason(in.has_document);
  {
    const bool enabled = in.has_document && !in.adjustment_dialog_open && !in.filter_dialog_open;
    // Closes with its block, so Image Size and the entries after it follow their own conditions.
    DisabledScope scope(sink, !enabled);
    const std::string label = icon_text(0xE18C, "menu.adjustments");
    // An open dialog is the other cause; its own reason reads better than "no document".
    const std::string_view reason = in.has_document ? tr("menu.close_the_open_filter_first") : no_doc;
    if (sink.begin_menu(MenuEntry{.label = label, .enabled = enabled, .disabled_hover = reason})) {
      adjustments_submenu(sink, out);
      sink.end_menu();
    }
  }
  sink.separator();
  // Common to Image Size, Canvas Size and Crop to Selection, all of which alter the dimensions
  // that book pages share.
  const bool sizable = in.has_document && !in.book_page;
  const std::string image_size = icon_text(0xE0A2, "menu.image_size");
  if (menu_action(sink, MenuEntry{.label = image_size, .enabled = sizable,
                                  .hover = tr("menu.scale_the_artwork_itself_or_change_19ae"), .disabled_hover = reason_c})) {
    ImageSizeRequest r;
    // Raised to at least 1, so a canvas side of 0 reaches the dialog as 1.
    r.width = std::max<std::uint32_t>(in.canvas_width, 1);
    r.height = std::max<std::uint32_t>(in.canvas_height, 1);
    r.resolution = in.resolution;
    // Taken from r.width after the lower limit was applied, so the whole and the floating point
    // width start out equal. It must stay below that assignment.
    r.width_f = static_cast<float>(r.width);
    r.resolution_again = in.resolution;
    out.image_size = r;
  }
  const std::string canvas_size = icon_text(0xE626, "menu.canvas_size");
  if (menu_action(sink, MenuEntry{.label = canvas_size, .enabled = sizable,
                                  .hover = tr("menu.resize_or_crop_the_canvas_preserves_4564"), .disabled_hover = reason_c}))
    out.canvas_size = CanvasSizeRequest{4, static_cast<float>(in.canvas_width), static_cast<float>(in.canvas_height)};
  const std::string crop = icon_text(0xE1D4, "menu.crop_to_selection");
  // Besides a canvas that may be resized, this needs a selection, hence the separate reason_d.
  if (menu_action(sink, for_action(in, ActionTag::CropToSelection, MenuEntry{.label = crop, .enabled = sizable && in.has_selection,
                                  .hover = tr("menu.resize_the_canvas_to_the_selection_a513"), .disabled_hover = reason_d})))
    push<ActionTag::CropToSelection>(out);
  {
    DisabledScope scope(sink, !in.has_document);
    const std::string rotate = icon_text(0xE036, "menu.rotate_canvas");
    if (sink.begin_menu(MenuEntry{.label = rotate, .enabled = in.has_document})) {
      rotate_canvas_submenu(sink, in, out);
      sink.end_menu();
    }
  }
  // How the document mixes what shows through its layers: checked, on the stored values; the
  // second, in linear light with the blend modes on the linear values too.
  sink.separator();
  // The checkbox needs a variable to work on, but its new value is not sent. The action is a
  // toggle, so the handler flips the state it holds. The linear modes entry below works the same
  // way.
  bool stored = in.mixes_on_stored_values;
  if (sink.checkbox(for_action(in, ActionTag::ToggleColorMixing,
                               MenuEntry{.label = tr("menu.mix_on_stored_values"), .enabled = in.has_document,
                                         .hover = tr("menu.mix_on_stored_values.hover"), .disabled_hover = no_doc}),
                    stored))
    push<ActionTag::ToggleColorMixing>(out);
  bool linear_modes = in.modes_on_linear_values;
  if (sink.checkbox(for_action(in, ActionTag::ToggleLinearModes,
                               MenuEntry{.label = tr("menu.blend_modes_on_linear_values"), .enabled = in.has_document,
                                         .hover = tr("menu.blend_modes_on_linear_values.hover"),
                                         .disabled_hover = no_doc}),
                    linear_modes))
    push<ActionTag::ToggleLinearModes>(out);
}

// The smallest colour table that changes nothing: two points per axis give 2 x 2 x 2 = 8 lines,
// one for each corner of the colour cube, and each corner maps to itself. Red varies fastest, as
// the cube format requires, so the second line is "1 0 0". The view refers to a string literal and
// stays valid for the life of the program.
std::string_view identity_cube_text() {
  return "TITLE \"Quoril Identity\"\n"
         "LUT_3D_SIZE 2\n"
         "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
}

namespace {

// The starting value of each adjustment layer kind, in the order the menu lists them.
AdjustmentKind adjustment_start(std::size_t row) {
  // The case numbers are row positions in kRows of adjustment_layer_menu, and nothing but their
  // order links the two. Moving or inserting a row there without renumbering here would add a
  // different adjustment from the one named in the menu.
  switch (row) {
    case 0: return BrightnessContrastData{};
    case 1: return LevelsData{};
    case 2: return CurvesData{};
    case 3: return ColorBalanceData{};
    case 4: return HslData{};
    case 5: return ExposureData{};
    case 6: {
      BlackWhiteData d{40, 60, 40, 60, 20, 80};
      d.tint_color = {225.00045776367188, 211.00067138671875, 179.00115966796875};
      return d;
    }
    case 7: return VibranceData{};
    case 8: {
      ColorLookupWire d;
      d.name = "Identity";
      d.file_name = "identity.cube";
      const std::string_view cube = identity_cube_text();
      // Copies the text into the record, so the layer carries its own table and does not depend on
      // a file named identity.cube.
      d.cube.assign(cube.begin(), cube.end());
      return d;
    }
    case 9: return PhotoFilterData{6706, 3200, 12000, 25, true};
    case 10: return SelectiveColorData{};
    case 11: {
      ChannelMixerData d;
      for (std::size_t i = 0; i < 4; ++i) d.rows[i][i] = 100;  // each output from its own input, then the further 100
      return d;
    }
    case 12: return GaussianBlurData{8.0f};
    case 13: return MotionBlurData{0.0f, 24};
    case 14: return SharpenData{1.0f, 2.0f, false, 0};
    case 15: return MedianData{1};
    case 16: return InvertData{};
    case 17: return PosterizeData{6};
    case 18: return ThresholdData{0.5f};
    // Reached by row 19, the last in the menu, and also supplies the return value for any larger
    // number.
    default: {
      GradientMapData d;
      d.stops[0] = {0.0f, Rgb8{0, 0, 0}};
      d.stops[1] = {1.0f, Rgb8{255, 255, 255}};
      // Has to agree with the number of stops filled in above: black at 0 and white at 1 make a
      // plain ramp from dark to light.
      d.stop_count = 2;
      return d;
    }
  }
}

}  // namespace

// Lists the adjustment layer kinds and posts the chosen one with its starting values. Choosing row
// 12, for example, sends GaussianBlurData with 8.0.
void adjustment_layer_menu(MenuSink& sink, MenuOutputs& out) {
  struct Row {
    std::string_view key;
    char32_t glyph;
  };
  // Row order must match the cases in adjustment_start, which receives only the index.
  constexpr std::array<Row, 20> kRows = {{
      {"menu.brightness_contrast_adj", 0xE472}, {"menu.levels_adj", 0xE150}, {"menu.curves_adj", 0xE154},
      {"menu.color_balance_7d8d", 0xE750}, {"menu.hue_saturation_adj", 0xE210}, {"menu.exposure_adj", 0xE474},
      {"menu.black_white_adj", 0xE462}, {"menu.vibrance_adj", 0xE566}, {"menu.color_lookup", 0xE6C8},
      {"menu.photo_filter", 0xE10E}, {"menu.selective_color", 0xE5B8}, {"menu.channel_mixer", 0xE228},
      {"menu.gaussian_blur_4a8b", 0xEE32}, {"menu.motion_blur_5d23", 0xE06C}, {"menu.sharpen_adj", 0xE1EC},
      {"menu.median_adj", 0xE1FC}, {"menu.invert", 0xE18E}, {"menu.posterize_adj", 0xE466},
      {"menu.threshold_adj", 0xE18A}, {"menu.gradient_map_98c0", 0xEB42},
  }};
  // Optional because row 0 is a real choice, so a plain index would have no value left to mean
  // that nothing was picked.
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    // Separates the last four rows, invert to gradient map, from the sixteen before them. The
    // number has to move if a row is added above.
    if (i == 16) sink.separator();
    const std::string label = icon_text(kRows[i].glyph, kRows[i].key);
    // Only the first row explains what an adjustment layer is. The others pass an empty hover.
    const std::string_view hover = i == 0 ? tr("menu.a_non_destructive_layer_that_adjusts_91fd") : std::string_view{};
    if (menu_action(sink, MenuEntry{.label = label, .hover = hover})) chosen = i;
  }
  // The choice is appended once, after both groups are drawn.
  if (chosen) push<ActionTag::AddAdjustmentLayer>(out, RecordPayload::of(adjustment_start(*chosen)));
}

}  // namespace quoril
