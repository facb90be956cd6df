// The lowest document record version that can hold a document, for single-stream saves, the
// container writer's fallback and Book pages. The choice is one table read newest first: the
// first row whose condition holds fixes the version. Versions that only widened what an
// existing field may hold (65, 64, 45, 41, 39, 32 to 35, 30) have rows of their own.
//
// Also the adjustment version table: the lowest record version that stores each adjustment
// kind. The loader refuses a document stored below it with the same table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quoril {

struct DocFile;

inline constexpr std::uint32_t kOldestWritableRecordVersion = 24;
inline constexpr std::uint32_t kNewestRecordVersion = 70;

// The lowest version storing an adjustment layer of `kind`; nothing for an unknown kind.
std::optional<std::uint32_t> adjustment_min_version(std::uint16_t kind);

// The largest adjustment_min_version over the kinds; nothing for no (known) kinds.
std::optional<std::uint32_t> max_adjustment_version(std::span<const std::uint16_t> kinds);

// What the version choice needs to know of a document, one flag per test. "Present" flags
// mean the model's list is not empty.
struct RecordVersionFacts {
  bool colorize_layers = false;
  bool retained_transforms = false;
  bool text_spans = false;
  bool extended_effects = false;
  bool layer_clone_links = false;
  std::optional<std::uint32_t> max_adjustment_version;  // over the adjustment layers
  bool onion_marker_of_third_kind = false;  // frame u64::MAX with its flag set
  bool canvas_background = false;           // bit 0 of the document flags
  bool corner_styles_or_text_flags = false;
  bool vector_document_lists = false;  // artboards, export sets or advanced data
  bool text_layouts = false;
  bool live_spirals = false;
  bool vector_texts = false;
  bool live_offsets = false;
  bool pattern_paints = false;
  bool symbols_or_symbol_links = false;
  bool clip_modes = false;
  bool shared_gradients_or_links = false;
  bool clone_links = false;
  bool live_arcs = false;
  bool group_composites = false;
  bool anchor_kinds = false;
  bool gradient_spreads = false;
  bool audio_tracks = false;
  bool timeline_links = false;
  bool channel_key_type_10_to_24 = false;
  bool channel_keys = false;
  bool onion_markers = false;
  bool folder_masks = false;
  bool placed_images = false;
  bool pattern_fill_layer = false;
  bool vector_mask_params = false;
  bool layer_effects = false;
  bool vector_masks = false;
  bool auto_spacing_or_layout_epochs = false;
  bool layer_mask_with_tile = false;
  bool text_layer_newer_fields = false;  // either optional field the version 28 form lacks
  bool reference_boards = false;
  bool selection_channels = false;
  bool fill_or_adjustment_layers = false;
  bool layer_without_cells_or_pairs = false;  // an empty cell list, or the v25 pair list
};

std::uint32_t choose_record_version(const RecordVersionFacts& facts);

// The facts of a document record (version 70 field set).
RecordVersionFacts record_version_facts(const DocFile& doc);

}  // namespace quoril
