// A layer's vector mask: a path whose rasterisation masks the layer, with one role entry per
// sub-path (1 outer, 2 hole) and two further per-sub-path values kept as read.
//
// While a layer has a vector mask, its raster `mask` holds the effective mask (the path
// rasterised, times the painted component in `painted_mask`); the path is what the user edits.
#pragma once

#include <cstdint>
#include <vector>

#include "records/doc_extension_records.h"
#include "vector/vector_node.h"

namespace quoril {

struct DocumentLayers;

struct VectorMask {
  VectorObject path;
  std::vector<std::uint16_t> roles;  // 1 outer, 2 hole
  std::vector<std::uint16_t> list_b;
  std::vector<std::uint32_t> list_c;
  std::uint32_t value = 0;
  bool flag = false;
};

// The painted component is the caller's: records hold it as tiles.
VectorMask restore_vector_mask(const VectorMaskData& record);
VectorMaskData vector_mask_to_record(std::uint64_t layer_id, const VectorMask& mask);

inline constexpr const char* kVectorMaskConvertedTitle = "Vector mask converted to pixels";
inline constexpr const char* kVectorMaskConvertedDetail =
    "Editing the raster mask keeps its exact current result but removes editable vector points. Undo restores "
    "them.";
inline constexpr const char* kVectorMaskLockedTitle = "Vector mask is locked";
inline constexpr const char* kVectorMaskLockedDetail =
    "Unlock the layer before editing its vector-mask anchors and handles.";

// Before the raster mask is edited directly: drops the vector mask and its painted
// component, keeping the mask's pixels (the effective result). False, and nothing changed,
// for a layer without a vector mask; the caller shows the status and has pushed the entry
// that restores the vector mask.
bool convert_vector_mask_to_raster(DocumentLayers& doc, std::uint64_t layer_id);
bool active_layer_has_vector_mask(const DocumentLayers& doc);

}  // namespace quoril
