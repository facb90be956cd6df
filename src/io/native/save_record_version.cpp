/*
 * Chooses a record version from facts that are already gathered, and tells which version an
 * adjustment kind needs. The two halves meet in the max_adjustment_version fact, which the
 * adjustment rows compare with their own version. The work is a scan of constant tables, with no
 * state kept between calls.
 */
#include "io/native/save_record_version.h"

#include <algorithm>
#include <array>

namespace quoril {

namespace {

struct AdjustmentBand {
  std::uint16_t first_kind, last_kind;
  std::uint32_t version;
};

// Versions rise with the kind, so the highest known kind decides for a document with several:
// kinds 9 and 15 need 32 and 35, hence 35.
constexpr std::array<AdjustmentBand, 7> kAdjustmentVersions{{
    {0, 7, 26},    // Levels .. Threshold
    {8, 9, 32},    // Hue/Saturation, Exposure
    {10, 12, 33},  // Black & White, Vibrance, Color Lookup
    {13, 13, 34},  // Brightness/Contrast, modern form
    {14, 16, 35},  // Photo Filter, Selective Color, Channel Mixer
    {17, 17, 41},  // Gaussian Blur
    {18, 20, 65},  // Motion Blur, Sharpen, Median
}};

using Facts = RecordVersionFacts;

// The fact is a single maximum, so at most one adjustment row can hold. With 41 in it the rows for
// 32 to 35 would fail, but row 41 has answered before they are reached.
bool adjustment_band(const Facts& f, std::uint32_t version) {
  return f.max_adjustment_version == version;
}

struct VersionRow {
  std::uint32_t version;
  bool (*holds)(const Facts&);
};

// Newest first; the first row that holds wins.
constexpr VersionRow kVersionRows[] = {
    {70, [](const Facts& f) { return f.colorize_layers; }},
    {69, [](const Facts& f) { return f.retained_transforms; }},
    {68, [](const Facts& f) { return f.text_spans; }},
    {67, [](const Facts& f) { return f.extended_effects; }},
    {66, [](const Facts& f) { return f.layer_clone_links; }},
    {65, [](const Facts& f) { return adjustment_band(f, 65); }},
    {64, [](const Facts& f) { return f.onion_marker_of_third_kind; }},
    {63, [](const Facts& f) { return f.canvas_background; }},
    {62, [](const Facts& f) { return f.corner_styles_or_text_flags; }},
    {61, [](const Facts& f) { return f.vector_document_lists; }},
    {60, [](const Facts& f) { return f.text_layouts; }},
    {59, [](const Facts& f) { return f.live_spirals; }},
    {58, [](const Facts& f) { return f.vector_texts; }},
    {57, [](const Facts& f) { return f.live_offsets; }},
    {56, [](const Facts& f) { return f.pattern_paints; }},
    {55, [](const Facts& f) { return f.symbols_or_symbol_links; }},
    {54, [](const Facts& f) { return f.clip_modes; }},
    {53, [](const Facts& f) { return f.shared_gradients_or_links; }},
    {52, [](const Facts& f) { return f.clone_links; }},
    {51, [](const Facts& f) { return f.live_arcs; }},
    {50, [](const Facts& f) { return f.group_composites; }},
    {49, [](const Facts& f) { return f.anchor_kinds; }},
    {48, [](const Facts& f) { return f.gradient_spreads; }},
    {47, [](const Facts& f) { return f.audio_tracks; }},
    {46, [](const Facts& f) { return f.timeline_links; }},
    {45, [](const Facts& f) { return f.channel_key_type_10_to_24; }},
    {44, [](const Facts& f) { return f.channel_keys; }},
    {43, [](const Facts& f) { return f.onion_markers; }},
    {42, [](const Facts& f) { return f.folder_masks; }},
    {41, [](const Facts& f) { return adjustment_band(f, 41); }},
    {40, [](const Facts& f) { return f.placed_images; }},
    {39, [](const Facts& f) { return f.pattern_fill_layer; }},
    {38, [](const Facts& f) { return f.vector_mask_params; }},
    {37, [](const Facts& f) { return f.layer_effects; }},
    {36, [](const Facts& f) { return f.vector_masks; }},
    {35, [](const Facts& f) { return adjustment_band(f, 35); }},
    {34, [](const Facts& f) { return adjustment_band(f, 34); }},
    {33, [](const Facts& f) { return adjustment_band(f, 33); }},
    {32, [](const Facts& f) { return adjustment_band(f, 32); }},
    {31, [](const Facts& f) { return f.auto_spacing_or_layout_epochs; }},
    {30, [](const Facts& f) { return f.layer_mask_with_tile; }},
    {29, [](const Facts& f) { return f.text_layer_newer_fields; }},
    // The older layouts, each dropping what the next older one cannot hold.
    {28, [](const Facts& f) { return f.reference_boards; }},
    {27, [](const Facts& f) { return f.selection_channels; }},
    {26, [](const Facts& f) { return f.fill_or_adjustment_layers; }},
    {25, [](const Facts& f) { return f.layer_without_cells_or_pairs; }},
};

}  // namespace

// Both ends of a band belong to it, so kind 7 gives 26 and kind 8 gives 32.
std::optional<std::uint32_t> adjustment_min_version(std::uint16_t kind) {
  for (const auto& band : kAdjustmentVersions)
    if (kind >= band.first_kind && kind <= band.last_kind) return band.version;
  return std::nullopt;
}

// An empty span and a span of unknown kinds give the same empty result. The 0 stands in until a
// known kind is met and can't win, as the versions in the table are all above it.
std::optional<std::uint32_t> max_adjustment_version(std::span<const std::uint16_t> kinds) {
  std::optional<std::uint32_t> highest;
  for (const std::uint16_t kind : kinds)
    if (const auto v = adjustment_min_version(kind)) highest = std::max(highest.value_or(0), *v);
  return highest;
}

// A new row must be placed by its number: if a lower version stood above a higher one, it would
// hide it. With canvas_background set and a largest adjustment version of 65, row 65 is met before
// row 63. Finding no row isn't an error and gives 24, one below the last row.
std::uint32_t choose_record_version(const RecordVersionFacts& facts) {
  for (const auto& row : kVersionRows)
    if (row.holds(facts)) return row.version;
  return kOldestWritableRecordVersion;
}

}  // namespace quoril
