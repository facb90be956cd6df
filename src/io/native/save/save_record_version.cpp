/*
 * Picks a document record version by reducing a DocFile to a RecordVersionFacts and testing those
 * facts against a table ordered from the newest version down. record_version_facts does the
 * looking: it turns lists into flags and passes the adjustment kinds through
 * max_adjustment_version, which rests on the band table. choose_record_version then reads the
 * facts alone. The facts are a snapshot, so they have to be taken after the record's lists are
 * filled.
 */
#include "io/native/save/save_record_version.h"

#include "records/doc_file.h"

#include <algorithm>
#include <array>
#include <limits>
#include <ranges>

namespace quoril {

namespace {

struct AdjustmentBand {
  std::uint16_t first_kind, last_kind;
  std::uint32_t version;
};

// The bands cover kinds 0 to 20 without gaps or overlap, and the version rises with the kind. Each
// version here except 26 has a row in kVersionRows that asks adjustment_band for it; 26 is reached
// through fill_or_adjustment_layers. A new band version therefore needs a row too, or the choice
// falls through to an older version.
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

// Equality is enough because the fact is already the largest version over the adjustment layers.
// An empty optional equals no number, so a document without known adjustment kinds fails these
// rows.
bool adjustment_band(const Facts& f, std::uint32_t version) {
  return f.max_adjustment_version == version;
}

// The condition is a plain function pointer, so a row's lambda can't capture and must decide from
// the facts alone. That also lets the table be constexpr.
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

// Kind 13 falls in the band 13 to 13 and gives 34; kind 21 lies past the last band and gives
// nothing.
std::optional<std::uint32_t> adjustment_min_version(std::uint16_t kind) {
  for (const auto& band : kAdjustmentVersions)
    if (kind >= band.first_kind && kind <= band.last_kind) return band.version;
  return std::nullopt;
}

// Unknown kinds are skipped and don't fail the call: kinds 3, 13 and 99 give 26, 34 and nothing,
// so the result is 34. value_or(0) lets the first known kind set the value.
std::optional<std::uint32_t> max_adjustment_version(std::span<const std::uint16_t> kinds) {
  std::optional<std::uint32_t> highest;
  for (const std::uint16_t kind : kinds)
    if (const auto v = adjustment_min_version(kind)) highest = std::max(highest.value_or(0), *v);
  return highest;
}

// The descending row order turns the first match into the highest version needed. With text_spans
// and folder_masks both set, row 68 answers before row 42 is tried. Facts with nothing set match
// no row and give 24.
std::uint32_t choose_record_version(const RecordVersionFacts& facts) {
  for (const auto& row : kVersionRows)
    if (row.holds(facts)) return row.version;
  return kOldestWritableRecordVersion;
}

RecordVersionFacts record_version_facts(const DocFile& doc) {
  const auto any = [](const auto& list, auto&& pred) { return std::ranges::any_of(list, pred); };
  const auto has_tile = [](const StoredTileList& tiles) {
    return std::ranges::any_of(tiles, [](const StoredTile& t) { return t.has_value(); });
  };
  std::vector<std::uint16_t> kinds;
  kinds.reserve(doc.adjustment_layers.size());
  // The index of the stored alternative serves as the kind number, so the order of the
  // alternatives has to agree with the bands above.
  for (const auto& [id, kind] : doc.adjustment_layers)
    kinds.push_back(static_cast<std::uint16_t>(kind.index()));

  RecordVersionFacts f;
  f.colorize_layers = !doc.colorize_layers.empty();
  f.retained_transforms = !doc.retained_transforms.empty();
  f.text_spans = !doc.text_spans.empty();
  f.extended_effects = !doc.extended_effects.empty();
  f.layer_clone_links = !doc.clone_layer_links.empty();
  f.max_adjustment_version = max_adjustment_version(kinds);
  // Both tests must hold on the same marker. Any other marker counts only through onion_markers,
  // so it asks for 43 where this one asks for 64.
  f.onion_marker_of_third_kind = any(doc.onion_markers, [](const OnionMarkerData& m) {
    return m.flag && m.value == std::numeric_limits<std::uint64_t>::max();
  });
  f.canvas_background = doc.page_color.has_value();
  f.corner_styles_or_text_flags = !doc.corner_styles.empty() || !doc.path_object_ids.empty();
  f.vector_document_lists = !doc.advanced.deliverables.artboards.empty() ||
                            !doc.advanced.deliverables.sets.empty() ||
                            !doc.advanced.objects.empty();
  f.text_layouts = !doc.text_layouts.empty();
  f.live_spirals = !doc.live_spirals.empty();
  f.vector_texts = !doc.vector_texts.empty();
  f.live_offsets = !doc.live_offsets.empty();
  f.pattern_paints = !doc.pattern_paints.empty();
  f.symbols_or_symbol_links = !doc.symbols.empty() || !doc.symbol_pairs.empty();
  f.clip_modes = !doc.clip_modes.empty();
  f.shared_gradients_or_links = !doc.shared_gradients.empty() || !doc.gradient_links.empty();
  f.clone_links = !doc.clone_links.empty();
  f.live_arcs = !doc.live_arcs.empty();
  f.group_composites = !doc.group_composites.empty();
  f.anchor_kinds = !doc.anchor_kinds.empty();
  f.gradient_spreads = !doc.gradient_spreads.empty();
  f.audio_tracks = !doc.audio_tracks.empty();
  f.timeline_links = !doc.layer_attachments.empty();
  // Channels 10 and 24 are both included. A track on channel 9 alone gives version 44 through
  // channel_keys, while one on channel 12 gives 45.
  f.channel_key_type_10_to_24 = any(doc.channel_key_tracks, [](const ChannelKeyTrack& t) {
    return t.channel >= 10 && t.channel <= 24;
  });
  f.channel_keys = !doc.channel_key_tracks.empty();
  f.onion_markers = !doc.onion_markers.empty();
  f.folder_masks = !doc.folder_masks.empty();
  f.placed_images = !doc.placed_images.empty();
  // One pattern fill among the fill layers asks for 39; fills of other types ask only for 26,
  // through fill_or_adjustment_layers.
  f.pattern_fill_layer = any(doc.fill_layers, [](const FillLayerEntry& e) {
    return std::holds_alternative<PatternFillData>(e.second);
  });
  f.vector_mask_params = !doc.vector_mask_params.empty();
  f.layer_effects = !doc.layer_effects.empty();
  f.vector_masks = !doc.vector_masks.empty();
  f.auto_spacing_or_layout_epochs = !doc.auto_spacing.empty() || !doc.text_layout_epochs.empty();
  // A mask whose tile entries are all empty doesn't count, so the mere presence of masks doesn't
  // force version 30.
  f.layer_mask_with_tile = any(doc.masks, [&](const MaskData& m) { return has_tile(m.tiles); });
  f.text_layer_newer_fields = any(doc.text_layers, [](const TextLayerEntry& e) {
    return e.data.wrap_width.has_value() || e.data.outline.has_value();
  });
  f.reference_boards = !doc.reference_boards.boards.empty();
  f.selection_channels = !doc.selections.empty();
  f.fill_or_adjustment_layers = !doc.fill_layers.empty() || !doc.adjustment_layers.empty();
  f.layer_without_cells_or_pairs =
      any(doc.layers, [](const LayerData& l) { return l.tiles.empty(); }) ||
      !doc.folder_parents.empty();
  return f;
}

}  // namespace quoril
