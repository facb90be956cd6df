/*
 * Supplies shared fixtures for the stream tests: a densely filled document, its bytes in a chosen
 * stream version, and a comparable byte form of a decoded result. A test can encode the sample at
 * some version, decode it elsewhere, and compare fingerprints instead of comparing fields one at a
 * time. Encoding problems are reported as test failures from inside the helpers.
 */
#include "stream_fixtures.h"

#include "io/native/container/container_layout.h"
#include "records/record_io.h"
#include "records/stream_versioned.h"

#include <gtest/gtest.h>

namespace quoril::testing {

// The result is not a coherent drawing: layer 7 is raster, text, fill and adjustment at once, and
// folder 9 names a parent 10 that no group defines. It serves to fill the record's lists, not to
// pass as a valid document.
DocFile sample_doc_file() {
  DocFile d;
  d.width = 512;
  d.height = 512;
  d.dpi = 300.0f;
  d.active_layer = 0;
  LayerData layer{7, "Sky", 0, 1.0f, true, {}};
  // Four cells with only the first stored, so the present and the absent form both occur.
  layer.tiles = {std::vector<uint8_t>{1, 2, 3}, std::nullopt, std::nullopt, std::nullopt};
  d.layers = {layer};
  d.history.undo = {SavedLayerAdded{0}};
  d.groups = {GroupData{9, "Folder", 0, 1.0f, true, {7}}};
  d.timelapse_segments = {SavedTlSegment{1, 2, 3, {4}}};
  TextLayerEntry text{7, {}};
  text.data.text = "hi";
  text.data.wrap_width = 40.0f;
  d.text_layers = {text};
  d.masks = {MaskData{7, true, {std::vector<uint8_t>{5}}}};
  VStrokeData stroke;
  stroke.points = {VPoint{}};
  stroke.starts_at_first = false;
  stroke.ends_at_last = false;
  d.vector_strokes = {VStrokeSet{7, 1, {stroke}}};
  d.brushes = {BrushData{}};
  d.stats = {1234, 5};
  d.vector_trees = {VectorTreeEntry{7, 1, {}}};
  d.corners = {GraphicCorner{1, 0, 0, 2.0f}};
  d.clips = {3};
  d.locked_layer_ids = {7};
  d.reference_layer_ids = {7};
  d.vector_handles = {VectorHandleData{}};
  d.anim_meta = AnimMeta{};
  d.cel_tracks = {CelTrackEntry{7, 0, 1}};
  d.cels = {CelData{1, {}}};
  d.frame_pair = FramePair{0, 1};
  d.frame_tags = {FrameTag{0, 1}};
  d.panels = {PanelData{}};
  d.rulers = {RulerData{}};
  d.guides = {GuideData{}};
  d.camera_keys = {CameraKeyData{}};
  d.layer_key_tracks = {LayerKeyTrackData{}};
  d.alpha_locked_layer_ids = {7};
  d.clipped_layer_ids = {7};
  d.layer_color_labels = {{7, 1}};
  d.folder_color_labels = {{9, 2}};
  d.folder_parents = {{9, 10}};
  d.fill_layers = {FillLayerEntry{7, Rgba8Bytes{1, 2, 3, 4}}};
  d.adjustment_layers = {AdjustmentLayerEntry{7, InvertData{}}};
  d.selections = {NamedSelectionData{1, "sel", 1, 1, encode_selection_runs({255})}};
  d.reference_boards.boards = {ReferenceBoardData{{}, {1.0f, 2.0f}, 2.0f}};
  // A default-constructed entry is enough to make a list non-empty, so its element layout is
  // exercised as well as its count.
  d.auto_spacing.emplace_back();
  d.text_layout_epochs = {{7, 1}};
  d.vector_masks.emplace_back();
  d.layer_effects.emplace_back();
  d.vector_mask_params.emplace_back();
  d.placed_images.emplace_back();
  d.folder_masks = {MaskData{9, true, {}}};
  d.onion_markers.emplace_back();
  d.channel_key_tracks.emplace_back();
  d.layer_attachments = {{7, 8}};
  d.audio_tracks.emplace_back();
  d.gradient_spreads.emplace_back();
  d.anchor_kinds.emplace_back();
  d.group_composites.emplace_back();
  d.live_arcs.emplace_back();
  d.clone_links = {{1, 2}};
  d.shared_gradients.emplace_back();
  d.gradient_links.emplace_back();
  d.clip_modes = {{1, 1}};
  d.symbols.emplace_back();
  d.symbol_pairs = {{1, 2}};
  d.pattern_paints.emplace_back();
  d.live_offsets.emplace_back();
  d.vector_texts.emplace_back();
  d.live_spirals.emplace_back();
  d.text_layouts = {GraphicTextLayoutData{4, 1, 10.0f, 10.0f, {}, 0.0f, 0.0f, false, false}};
  d.advanced.deliverables.next_id = 5;
  d.corner_styles.emplace_back();
  d.path_object_ids = {4};
  d.page_color = Rgb8{9, 8, 7};
  d.clone_layer_links.emplace_back();
  d.extended_effects.emplace_back();
  d.text_spans.emplace_back();
  d.retained_transforms.emplace_back();
  d.colorize_layers.emplace_back();
  return d;
}

std::vector<uint8_t> stream_bytes(const DocFile& doc, uint32_t version) {
  std::vector<uint8_t> out(kDocumentStamp.begin(), kDocumentStamp.end());
  ByteVectorSink sink(out);
  RecordWriter w(sink);
  // The record for versions 1 and 2 has a single size field, so the height is dropped, as is
  // whatever lies beyond tile size, active layer, layers and history.
  if (version <= 2) {
    DocFileV1 square{version, doc.width, doc.tile_size, doc.active_layer, doc.layers,
                     doc.history};
    write_legacy_doc_file(w, square);
  } else if (version <= kLastLegacyStreamVersion) {
    DocFile copy = doc;
    // The conversion targets 28 for the whole legacy range, and std::get throws if another record
    // type comes back. The requested version is then set on the record, the only place the writer
    // can get it from.
    auto legacy = std::get<DocFileV28>(versioned_doc_file(std::move(copy), 28).record);
    legacy.version = version;
    write_legacy_doc_file(w, legacy);
  } else {
    DocFile copy = doc;
    copy.version = version;
    doc_file_io(w, copy, version);
  }
  EXPECT_TRUE(w.ok());
  return out;
}

std::vector<uint8_t> document_fingerprint(const DecodedDocument& doc) {
  DocFile copy = doc.record;
  // Documents read from different stream versions would differ in this field, so it is levelled
  // before encoding.
  copy.version = kDocFileLastVersion;
  // A board decoded separately replaces the list, so both ways of carrying it lead to the same
  // bytes.
  if (doc.reference_board) copy.reference_boards.boards = {*doc.reference_board};
  std::vector<uint8_t> out;
  ByteVectorSink sink(out);
  EXPECT_TRUE(encode_manifest_body(copy, sink).has_value());
  return out;
}

}  // namespace quoril::testing
