#include "io/native/load/upgrade_document.h"

#include "io/native/load/upgrade_block_checks.h"

#include <fmt/format.h>

#include <cmath>

namespace quoril {

std::expected<CanvasHeader, std::string> check_canvas_header(uint32_t tile_size, uint32_t width,
                                                             uint32_t height, float dpi) {
  if (tile_size != kStoredTileSize)
    return std::unexpected(std::string("file tile size does not match this build"));
  if (width == 0 || width > kMaxCanvasEdge || height == 0 || height > kMaxCanvasEdge)
    return std::unexpected(std::string("file has an invalid canvas size"));
  if (!std::isfinite(dpi) || !(dpi > 0.0f))
    return std::unexpected(std::string("file has an invalid DPI"));
  return CanvasHeader{width, height, dpi};
}

std::expected<CanvasHeader, std::string> check_legacy_canvas_header(uint32_t canvas_size,
                                                                    uint32_t tile_size) {
  if (tile_size != kStoredTileSize)
    return std::unexpected(std::string("file tile size does not match this build"));
  if (canvas_size == 0 || canvas_size > kMaxCanvasEdge || canvas_size % kStoredTileSize != 0)
    return std::unexpected(std::string("file has an invalid canvas size"));
  return CanvasHeader{canvas_size, canvas_size, kLegacyCanvasDpi};
}

std::expected<void, std::string> unsupported_version_error(uint32_t version) {
  if (version >= kOldestStreamVersion && version <= kNewestStreamVersion) return {};
  return std::unexpected(fmt::format("unsupported file version {}", version));
}

std::vector<TextLayerEntry> upgrade_text_layers(std::vector<TextLayerEntryV28>&& layers) {
  std::vector<TextLayerEntry> out;
  out.reserve(layers.size());
  for (TextLayerEntryV28& layer : layers) {
    out.push_back(std::move(layer.entry));
    out.back().data.wrap_width.reset();
    out.back().data.outline.reset();
  }
  layers = {};
  return out;
}

namespace {

void set_header(DocFile& d, uint32_t version, const CanvasHeader& h) {
  d.version = version;
  d.width = h.width;
  d.height = h.height;
  d.dpi = h.dpi;
  d.tile_size = kStoredTileSize;
  // Before version 61 a document has no stored artboards: it gets the empty set a new
  // document starts with (outlines shown, ids counted from 1).
  if (version < 61) {
    d.advanced = AdvancedData{};
    d.advanced.deliverables.show_outlines = true;
    d.advanced.deliverables.next_id = 1;
  }
}

DecodedDocument take_square(DocFileV1&& r) {
  DecodedDocument out;
  DocFile& d = out.record;
  d.active_layer = r.active_layer;
  d.layers = std::move(r.layers);
  d.history = std::move(r.history);  // empty for version 1, which stores none
  return out;
}

// Moves every field the record has; the ones the version does not store were never read
// and are still empty, which is the value a document of that version gets. The handles are
// moved only to be dropped with the others below.
DecodedDocument take_v28(DocFileV28&& r) {
  DecodedDocument out;
  for_each_shared_field(r, out.record, [](auto& from, auto& to) { to = std::move(from); });
  out.record.text_layers = upgrade_text_layers(std::move(r.text_layers));
  if (!r.reference_boards.boards.empty())
    out.reference_board = std::move(r.reference_boards.boards.front());
  return out;
}

}  // namespace

std::expected<DecodedDocument, std::string> upgrade_legacy_doc_file(LegacyDocFile&& record,
                                                                    uint32_t version) {
  if (auto* square = std::get_if<DocFileV1>(&record)) {
    auto header = check_legacy_canvas_header(square->canvas_size, square->tile_size);
    if (!header) return std::unexpected(std::move(header.error()));
    DecodedDocument out = take_square(std::move(*square));
    set_header(out.record, version, *header);
    return out;
  }
  auto& r = std::get<DocFileV28>(record);
  auto header = check_canvas_header(r.tile_size, r.width, r.height, r.dpi);
  if (!header) return std::unexpected(std::move(header.error()));
  DecodedDocument out = take_v28(std::move(r));
  set_header(out.record, version, *header);
  out.record.vector_handles = {};  // read for the layout only: no effect on the document
  return out;
}

std::expected<DecodedDocument, std::string> upgrade_doc_file(DocFile&& record,
                                                             uint32_t version) {
  // The later blocks check their vector data before the header: a document with both a bad
  // header and bad text layouts reports the text layouts.
  if (version >= 61) {
    if (auto ok = validate_advanced_data(record.advanced); !ok) return std::unexpected(ok.error());
  }
  if (version >= 60) {
    if (auto ok = validate_text_layouts(record.text_layouts); !ok)
      return std::unexpected(ok.error());
  }
  auto header = check_canvas_header(record.tile_size, record.width, record.height, record.dpi);
  if (!header) return std::unexpected(std::move(header.error()));
  DecodedDocument out;
  out.record = std::move(record);
  set_header(out.record, version, *header);
  out.record.vector_handles = {};
  auto& boards = out.record.reference_boards.boards;
  if (!boards.empty()) out.reference_board = std::move(boards.front());
  boards = {};
  return out;
}

}  // namespace quoril
