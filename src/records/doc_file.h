// The stored document record of versions 29 to 70.
//
// `DocFile` holds the 40 base fields (the layout of versions 29 and 30) and every field that
// versions 31 to 70 append, flat. A record is written and read in the layout of one version:
// the base, then each later version's fields up to that version, with no marker between
// them (versions that add nothing share the previous layout). The layout's own version is
// the record's `version` field, stored once as its first value; the writer never derives it.
//
// Entry points: the stream encoders (any layout 29..70, over the file sink or the capped
// buffer), `encode_manifest_body` (always the version 70 layout), the stream decoder over a
// stream or file reader, and the manifest decoder, which refuses trailing bytes.
#pragma once

#include "records/brush_records.h"
#include "records/doc_extension_records.h"
#include "records/doc_file_base.h"
#include "records/fill_adjustment_records.h"
#include "records/layer_records.h"
#include "records/record_error.h"
#include "records/reference_board_records.h"
#include "records/scene_side_records.h"
#include "records/vector_records.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quoril {

class RecordWriter;
class RecordReader;
class RecordSink;
class BufferedFileSink;
class ByteVectorSink;
struct CappedDocumentBuffer;

inline constexpr uint32_t kDocFileFirstVersion = 29;
inline constexpr uint32_t kDocFileLastVersion = 70;
inline constexpr uint32_t kManifestFirstVersion = 42;

// Versions 29 to 70: the base record (29 and 30 hold just that) with later fields appended.
struct DocFile : DocFileBase<TextLayerEntry, kDocFileLastVersion> {
  // ---- appended by later versions ----
  std::vector<VectorAutoSpacingData> auto_spacing;      // 31
  std::vector<TextLayoutEpoch> text_layout_epochs;      // 31
  std::vector<VectorMaskData> vector_masks;             // 36
  std::vector<LayerEffectEntry> layer_effects;          // 37
  std::vector<VectorMaskParamsData> vector_mask_params; // 38
  std::vector<PlacedImageData> placed_images;           // 40
  std::vector<MaskData> folder_masks;                   // 42
  std::vector<OnionMarkerData> onion_markers;           // 43
  std::vector<ChannelKeyTrack> channel_key_tracks;      // 44
  IdPairList layer_attachments;                         // 46
  std::vector<AudioTrackData> audio_tracks;             // 47
  std::vector<GradientSpreadData> gradient_spreads;     // 48
  std::vector<AnchorKindData> anchor_kinds;             // 49
  std::vector<GroupCompositeData> group_composites;     // 50
  std::vector<LiveArcData> live_arcs;                   // 51
  std::vector<CloneLinkData> clone_links;               // 52
  std::vector<SharedGradientData> shared_gradients;     // 53
  std::vector<GradientLinkData> gradient_links;         // 53
  std::vector<ClipModeData> clip_modes;                 // 54
  std::vector<SymbolData> symbols;                      // 55
  IdPairList symbol_pairs;                              // 55
  std::vector<PatternPaintData> pattern_paints;         // 56
  std::vector<LiveOffsetData> live_offsets;             // 57
  std::vector<VectorTextData> vector_texts;             // 58
  std::vector<LiveSpiralData> live_spirals;             // 59
  std::vector<GraphicTextLayoutData> text_layouts;      // 60
  AdvancedData advanced;                                // 61
  std::vector<GraphicCornerStyleData> corner_styles;    // 62
  std::vector<uint64_t> path_object_ids;                // 62
  std::optional<Rgb8> page_color;                       // 63
  std::vector<CloneLayerLink> clone_layer_links;        // 66
  std::vector<ExtendedEffectsEntry> extended_effects;   // 67
  std::vector<TextSpanData> text_spans;                 // 68
  std::vector<RetainedTransformData> retained_transforms;  // 69
  std::vector<ColorizeLayerData> colorize_layers;       // 70
  // Not a record field: the text objects with kerning off travel in the native container's
  // own entry, since no record version is left to carry them.
  std::vector<uint64_t> text_kerning_off;
  // Not a record field either: radial gradients' focal circles, appended to the same entry.
  std::vector<GradientFocalRadiusData> gradient_focal_radii;
  // Nor is this: the document's colour mixing (0 linear light, 1 on the stored values), in the
  // same entry, which holds it only when it is not linear light.
  uint8_t color_mixing = 0;
  // Nor the folders' Fill below 1 (folder id, fill), in the same entry.
  std::vector<std::pair<uint64_t, float>> folder_fills;
  // Nor the knockout layers (layer id, 1 shallow or 2 deep, their Fill), in the same entry.
  std::vector<LayerKnockoutEntry> layer_knockouts;
  // Nor whether the bottom layer is the document's Background, which knockouts cut down to;
  // the entry holds it only when it is not.
  bool bottom_is_background = true;
  // Nor the glows' contours and ranges, in the same entry; the loader gives them to the glows.
  std::vector<EffectShapeEntry> effect_shapes;
  // Nor whether the generated layers of effects that carry their strength in their colour
  // (a dodge or burn laid over its layer) were saved so; the loader lays those of a document
  // saved before as they are drawn now.
  bool effect_strength_in_colour = false;
};

// Writes `doc` in the layout of `layout` (29..70), its version field as held.
void doc_file_io(RecordWriter& w, const DocFile& doc, uint32_t layout);
// Reads the version field first and then the fields of that version's layout; a version
// outside 29..70 fails with "unsupported file version {}".
void doc_file_io(RecordReader& r, DocFile& doc);

// The stream encoders: the layout of the record's own version; no stamp (the caller writes
// "MORVINEL" first).
std::expected<void, EncodeError> encode_document_stream_to_file(const DocFile& doc,
                                                                BufferedFileSink& sink);
std::expected<void, EncodeError> encode_document_stream_to_vec(const DocFile& doc,
                                                               CappedDocumentBuffer& buffer);
// Appends the version 70 layout whatever the version field holds; no stamp.
std::expected<void, EncodeError> encode_manifest_body(const DocFile& doc, ByteVectorSink& sink);

// Decodes one record from a stream or file reader (the loader has re-served the version).
std::expected<DocFile, RecordDecodeError> decode_doc_file(RecordReader& reader);
// Decodes `manifest.bin` after its 8-byte stamp: versions 42..70, no bytes left over.
std::expected<DocFile, RecordDecodeError> decode_manifest_doc_file(std::span<const uint8_t> body);

// Loader lookups over decoded records.
// Resumable walk over the layers that saved history steps removed: undo steps first, then
// redo steps, each call continuing after the previous match.
struct RemovedLayerWalk {
  std::size_t list = 0;  // 0 undo, 1 redo, 2 done
  std::size_t index = 0;
};
const LayerData* next_removed_layer(const SavedHistory& history, RemovedLayerWalk& walk);
const LayerData* find_removed_layer(const SavedHistory& history, RemovedLayerWalk& walk,
                                    uint64_t layer_id);
bool any_layer_key_at_or_after(const std::vector<LayerKeyTrackData>& tracks, uint32_t frame);
bool any_channel_key_at_or_after(const std::vector<ChannelKeyTrack>& tracks, uint32_t frame);

}  // namespace quoril
