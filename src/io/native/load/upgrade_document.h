// The decoded document: every stream version's record carried into the field set of the
// newest record, and the header checks every version block runs before that.
//
// A field the stored version lacks holds its empty value (an empty list, nothing, zero).
// `version` is the stream version the loader dispatched on; `width`, `height` and `dpi` are
// as the header check returns them. The tile size is not kept: it is always 256. Records
// are taken over by move; no list element is inspected or converted on the way except where
// the stored form is older (text layers before version 29, the strokes of version 9).
#pragma once

#include "document/view_aids.h"
#include "records/doc_file.h"
#include "records/doc_versions_legacy.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quoril {

inline constexpr uint32_t kStoredTileSize = 256;
inline constexpr uint32_t kMaxCanvasEdge = 16384;
inline constexpr float kLegacyCanvasDpi = 96.0f;

// `record` is the newest record form: its `version` is the stream version, `width`,
// `height` and `dpi` are as the header check returned them, `tile_size` is 256, and the two
// fields the loader never keeps are empty (`vector_handles`; `reference_boards`, whose
// first entry is `reference_board`). `warnings` holds what the user should know about
// damage already found (a container's damage warnings), in the order found.
struct DecodedDocument {
  DocFile record;
  std::optional<ReferenceBoardData> reference_board;
  std::vector<std::string> warnings;
  std::optional<DrawingAidsSetup> drawing_aids;  // a container's symmetry and perspective
};

struct CanvasHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  float dpi = 0.0f;
};

// Versions 3 to 70, tested in this order: "file tile size does not match this build",
// "file has an invalid canvas size" (an edge outside 1 to 16,384), "file has an invalid DPI"
// (not a finite number above zero).
std::expected<CanvasHeader, std::string> check_canvas_header(uint32_t tile_size, uint32_t width,
                                                             uint32_t height, float dpi);
// Versions 1 and 2: the tile size, then a square edge that is a multiple of 256 up to
// 16,384; the canvas gets 96 dots per inch.
std::expected<CanvasHeader, std::string> check_legacy_canvas_header(uint32_t canvas_size,
                                                                    uint32_t tile_size);

// Versions 1 to 70 pass; any other gives "unsupported file version {}".
std::expected<void, std::string> unsupported_version_error(uint32_t version);

// The twelve-field text layers of versions 6 to 28, as the current record with its two
// later fields absent.
std::vector<TextLayerEntry> upgrade_text_layers(std::vector<TextLayerEntryV28>&& layers);

// Gives the fields that `version` does not store the values an upgraded document of that
// version gets where they differ from the record's own defaults. Every record carried to a
// later version runs it with the version it was stored in (a container's manifest too).
void apply_upgrade_defaults(DocFile& record, uint32_t version);

// The version blocks: the header check, then the take-over. The record is consumed; on
// failure it is released and the check's message returned. `version` is the stream version
// the loader dispatched on (1 to 28, or 29 to 70).
std::expected<DecodedDocument, std::string> upgrade_legacy_doc_file(LegacyDocFile&& record,
                                                                    uint32_t version);
std::expected<DecodedDocument, std::string> upgrade_doc_file(DocFile&& record,
                                                             uint32_t version);

}  // namespace quoril
