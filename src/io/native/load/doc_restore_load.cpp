/*
 * Turns the bytes of a document into an opened one in two stages, decoding and then restoring, and
 * gathers the inputs for saving it again. Panels pass through two matching converters, one for
 * each direction, whose field orders must stay in step.
 */
#include "io/native/load/doc_restore_load.h"

namespace quoril {

std::expected<LoadedDocument, LoadError> load_document_from_bytes(
    std::span<const std::uint8_t> source, std::uint64_t limit,
    const std::shared_ptr<TileStore>& store) {
  auto decoded = decode_document_from_bytes(source, limit);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  auto loaded = restore_document(std::move(*decoded), store);
  // A decoding error is passed on as it is, but restoring fails with a plain string, which is
  // wrapped here to fit the same error type.
  if (!loaded) return std::unexpected(LoadError::message(std::move(loaded.error())));
  return std::move(*loaded);
}

std::vector<PanelData> panel_records(const std::vector<Panel>& panels) {
  std::vector<PanelData> out;
  out.reserve(panels.size());
  for (const Panel& p : panels)
    out.push_back({{p.x0, p.y0, p.x1, p.y1}, p.rotation, p.border_width, p.border_rgba, p.fill_rgba});
  return out;
}

std::vector<Panel> panels_from_records(const std::vector<PanelData>& records) {
  std::vector<Panel> out;
  out.reserve(records.size());
  for (const PanelData& r : records)
    out.push_back({r.rect[0], r.rect[1], r.rect[2], r.rect[3], r.value_a, r.value_b, r.border_color, r.fill_color});
  return out;
}

SaveModelInputs save_model_inputs(const LoadedDocument& doc, std::shared_ptr<TileStore> store) {
  SaveModelInputs in;
  in.store = std::move(store);
  in.document = &doc.layers_state;
  // Null when the document has no history object. The history, layers and timeline are borrowed
  // pointers, while the panel list is built afresh.
  in.history = doc.undo_history.get();
  in.width = doc.width;
  in.height = doc.height;
  in.resolution = doc.dpi;
  in.timelapse_segments = doc.timelapse_segments;
  in.drawing_time = doc.stats.first;
  in.edit_count = doc.stats.second;
  in.timeline = &doc.timeline;
  // The live list is what the Panel tool edited since the load.
  in.panels = panel_records(doc.layers_state.panels);
  in.rulers = doc.rulers;
  in.guides = doc.guides;
  in.reference_board = doc.reference_board;
  in.carried = doc.carried;
  return in;
}

}  // namespace quoril
