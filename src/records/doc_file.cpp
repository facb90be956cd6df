/*
 * Reads and writes a whole document record, and answers a few lookups over its history and key
 * tracks. The encoders go through encode_in_layout, which checks the layout version and runs
 * doc_fields with a writer. The decoders run the same doc_fields with a reader, which takes its
 * layout from the version just read, so one template fixes the field order for both directions.
 * Errors stay in the writer or reader and are picked up once the fields are done.
 */
#include "records/doc_file.h"

#include "records/capped_document_sink.h"
#include "records/record_io.h"

#include <fmt/format.h>

#include <cstring>

namespace quoril {

namespace {

// One field list for every layout: a version's fields are present when the layout is at
// least that version.
template <class Io, class D>
void doc_fields(Io& io, D& d, uint32_t layout) {
  // These fields belong to every layout. version has to stay first: decode_manifest_doc_file looks
  // for it in the first four bytes.
  record_fields(io, d.version, d.width, d.height, d.dpi, d.tile_size, d.active_layer, d.layers,
                d.history, d.groups, d.timelapse_segments, d.text_layers, d.masks,
                d.vector_strokes, d.brushes, d.stats, d.vector_trees, d.corners, d.clips,
                d.locked_layer_ids, d.reference_layer_ids, d.vector_handles, d.anim_meta,
                d.cel_tracks, d.cels, d.frame_pair, d.frame_tags, d.panels, d.rulers, d.guides,
                d.camera_keys, d.layer_key_tracks, d.alpha_locked_layer_ids,
                d.clipped_layer_ids, d.layer_color_labels, d.folder_color_labels,
                d.folder_parents, d.fill_layers, d.adjustment_layers, d.selections,
                d.reference_boards);
  if constexpr (std::is_same_v<Io, RecordReader>) {
    // The layout read is the one the stored version names.
    layout = d.version;
    // The ok() test keeps an earlier decode error from being replaced by a version message, as
    // version may not have been read by then. Returning here leaves the extension fields
    // untouched.
    if (io.ok() && (layout < kDocFileFirstVersion || layout > kDocFileLastVersion)) {
      io.fail(RecordDecodeError::custom(fmt::format("unsupported file version {}", layout)));
      return;
    }
  }
  // Layout 45, for example, takes everything up to channel_key_tracks (44) and stops before
  // layer_attachments (46). Versions without a line add no field, so 64 and 65 have the same
  // fields as 63.
  const auto since = [layout](uint32_t v) { return layout >= v; };
  if (since(31)) record_fields(io, d.auto_spacing, d.text_layout_epochs);
  if (since(36)) record_fields(io, d.vector_masks);
  if (since(37)) record_fields(io, d.layer_effects);
  if (since(38)) record_fields(io, d.vector_mask_params);
  if (since(40)) record_fields(io, d.placed_images);
  if (since(42)) record_fields(io, d.folder_masks);
  if (since(43)) record_fields(io, d.onion_markers);
  if (since(44)) record_fields(io, d.channel_key_tracks);
  if (since(46)) record_fields(io, d.layer_attachments);
  if (since(47)) record_fields(io, d.audio_tracks);
  if (since(48)) record_fields(io, d.gradient_spreads);
  if (since(49)) record_fields(io, d.anchor_kinds);
  if (since(50)) record_fields(io, d.group_composites);
  if (since(51)) record_fields(io, d.live_arcs);
  if (since(52)) record_fields(io, d.clone_links);
  if (since(53)) record_fields(io, d.shared_gradients, d.gradient_links);
  if (since(54)) record_fields(io, d.clip_modes);
  if (since(55)) record_fields(io, d.symbols, d.symbol_pairs);
  if (since(56)) record_fields(io, d.pattern_paints);
  if (since(57)) record_fields(io, d.live_offsets);
  if (since(58)) record_fields(io, d.vector_texts);
  if (since(59)) record_fields(io, d.live_spirals);
  if (since(60)) record_fields(io, d.text_layouts);
  if (since(61)) record_fields(io, d.advanced);
  if (since(62)) record_fields(io, d.corner_styles, d.path_object_ids);
  if (since(63)) record_fields(io, d.page_color);
  if (since(66)) record_fields(io, d.clone_layer_links);
  if (since(67)) record_fields(io, d.extended_effects);
  if (since(68)) record_fields(io, d.text_spans);
  if (since(69)) record_fields(io, d.retained_transforms);
  if (since(70)) record_fields(io, d.colorize_layers);
}

std::expected<void, EncodeError> encode_in_layout(RecordSink& sink, const DocFile& doc,
                                                  uint32_t layout) {
  // Checked before the writer exists, so an unsupported version puts nothing in the sink. A later
  // failure can leave part of the document there.
  if (layout < kDocFileFirstVersion || layout > kDocFileLastVersion) {
    return std::unexpected(
        EncodeError::field(fmt::format("record version {} cannot be written", layout)));
  }
  RecordWriter w(sink);
  doc_file_io(w, doc, layout);
  return w.status();
}

}  // namespace

void doc_file_io(RecordWriter& w, const DocFile& doc, uint32_t layout) {
  // doc_fields also serves the reader, which fills the document, so it takes a mutable reference;
  // the cast lets a const document use the same list.
  doc_fields(w, const_cast<DocFile&>(doc), layout);
}

// The 0 never selects fields: doc_fields overwrites it with the stored version before the first
// since test.
void doc_file_io(RecordReader& r, DocFile& doc) { doc_fields(r, doc, 0); }

std::expected<void, EncodeError> encode_document_stream_to_file(const DocFile& doc,
                                                                BufferedFileSink& sink) {
  // Fields newer than doc.version are dropped without an error: a document at version 45 is
  // written without its audio_tracks, which start at 47.
  return encode_in_layout(sink, doc, doc.version);
}

std::expected<void, EncodeError> encode_document_stream_to_vec(const DocFile& doc,
                                                               CappedDocumentBuffer& buffer) {
  CappedDocumentSink sink(buffer);
  return encode_in_layout(sink, doc, doc.version);
}

std::expected<void, EncodeError> encode_manifest_body(const DocFile& doc, ByteVectorSink& sink) {
  // The layout is the last one whatever doc.version says, but the version field is still written
  // from doc. The reader picks its layout from that field, so the two must agree for the body to
  // read back.
  return encode_in_layout(sink, doc, kDocFileLastVersion);
}

std::expected<DocFile, RecordDecodeError> decode_doc_file(RecordReader& reader) {
  DocFile doc;
  doc_file_io(reader, doc);
  if (reader.failed()) return std::unexpected(reader.error());
  return doc;
}

std::expected<DocFile, RecordDecodeError> decode_manifest_doc_file(std::span<const uint8_t> body) {
  // Manifests have their own lowest version, tested here before the base fields are decoded. A
  // body under four bytes skips the test and is left to the reader.
  if (body.size() >= 4) {
    uint32_t version = 0;
    std::memcpy(&version, body.data(), 4);
    if (version < kManifestFirstVersion || version > kDocFileLastVersion) {
      return std::unexpected(
          RecordDecodeError::custom(fmt::format("unsupported manifest version {}", version)));
    }
  }
  RecordReader reader = RecordReader::over_manifest(body);
  auto doc = decode_doc_file(reader);
  if (!doc) return doc;
  // decode_doc_file does not look at what follows the document; this closing check does, and its
  // failure discards the decoded result.
  if (auto end = reader.finish_manifest(); !end) return std::unexpected(end.error());
  return doc;
}

// ---- loader lookups ------------------------------------------------------------------------

const LayerData* next_removed_layer(const SavedHistory& history, RemovedLayerWalk& walk) {
  // The walk resumes where the last call stopped, undo first, then redo. If undo ends in removed
  // layer A and redo starts with removed layer B, successive calls give A, then B. Once list
  // reaches 2, further calls return null. The pointer refers into history and lasts only as long
  // as that edit does.
  for (; walk.list < 2; ++walk.list, walk.index = 0) {
    const auto& list = walk.list == 0 ? history.undo : history.redo;
    while (walk.index < list.size()) {
      const SavedEdit& edit = list[walk.index++];
      if (const auto* removed = std::get_if<SavedLayerRemoved>(&edit)) return &removed->layer;
    }
  }
  return nullptr;
}

const LayerData* find_removed_layer(const SavedHistory& history, RemovedLayerWalk& walk,
                                    uint64_t layer_id) {
  // Layers passed over are used up, so an id that lies earlier in the history needs a fresh walk.
  // Repeating an id with the same walk finds its next occurrence.
  while (const LayerData* layer = next_removed_layer(history, walk)) {
    if (layer->id == layer_id) return layer;
  }
  return nullptr;
}

namespace {
// Scans every key, so keys need not be sorted, and no tracks or no keys gives false. With keys at
// 3 and 8, frame 8 gives true and 9 false.
template <class Tracks>
bool any_key_at_or_after(const Tracks& tracks, uint32_t frame) {
  for (const auto& track : tracks) {
    for (const auto& key : track.keys) {
      if (key.frame >= frame) return true;
    }
  }
  return false;
}
}  // namespace

bool any_layer_key_at_or_after(const std::vector<LayerKeyTrackData>& tracks, uint32_t frame) {
  return any_key_at_or_after(tracks, frame);
}

bool any_channel_key_at_or_after(const std::vector<ChannelKeyTrack>& tracks, uint32_t frame) {
  return any_key_at_or_after(tracks, frame);
}

}  // namespace quoril
