#include "io/native/load/doc_restore_load.h"

namespace quoril {

std::expected<LoadedDocument, LoadError> load_document_from_bytes(
    std::span<const std::uint8_t> source, std::uint64_t limit,
    const std::shared_ptr<TileStore>& store) {
  auto decoded = decode_document_from_bytes(source, limit);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  auto loaded = restore_document(std::move(*decoded), store);
  if (!loaded) return std::unexpected(LoadError::message(std::move(loaded.error())));
  return std::move(*loaded);
}

SaveModelInputs save_model_inputs(const LoadedDocument& doc, std::shared_ptr<TileStore> store) {
  SaveModelInputs in;
  in.store = std::move(store);
  in.document = &doc.layers_state;
  in.history = doc.undo_history.get();
  in.width = doc.width;
  in.height = doc.height;
  in.resolution = doc.dpi;
  in.timelapse_segments = doc.timelapse_segments;
  in.drawing_time = doc.stats.first;
  in.edit_count = doc.stats.second;
  in.timeline = &doc.timeline;
  in.panels = doc.panels;
  in.rulers = doc.rulers;
  in.guides = doc.guides;
  in.reference_board = doc.reference_board;
  in.carried = doc.carried;
  return in;
}

}  // namespace quoril
