/*
 * Copies a vector mask to and from its record field by field, with the path going through the
 * object wire conversion. Dropping a layer's vector mask is the one operation here that changes
 * the document.
 */
#include "vector/vector_mask.h"

#include "document/layers.h"
#include "vector/vector_wire.h"

namespace quoril {

VectorMask restore_vector_mask(const VectorMaskData& record) {
  VectorMask mask;
  mask.path = restore_vector_object(record.object);
  mask.roles = record.list_a;
  mask.list_b = record.list_b;
  mask.list_c = record.list_c;
  mask.value = record.value;
  mask.flag = record.flag;
  return mask;
}

VectorMaskData vector_mask_to_record(std::uint64_t layer_id, const VectorMask& mask) {
  VectorMaskData record;
  record.id = layer_id;
  record.object = object_to_wire(mask.path);
  record.list_a = mask.roles;
  record.list_b = mask.list_b;
  record.list_c = mask.list_c;
  record.value = mask.value;
  record.flag = mask.flag;
  return record;
}

bool convert_vector_mask_to_raster(DocumentLayers& doc, std::uint64_t layer_id) {
  for (Layer& layer : doc.layers) {
    if (layer.id != layer_id) continue;
    if (!layer.vector_mask) return false;
    // The raster mask is left alone because it already holds the combined result, and the revision
    // rises only when a mask was dropped.
    layer.vector_mask.reset();
    layer.painted_mask.reset();
    ++doc.revision;
    return true;
  }
  return false;
}

bool active_layer_has_vector_mask(const DocumentLayers& doc) {
  // The bounds test comes first, so an empty layer list gives false without indexing.
  return doc.active_layer < doc.layers.size() && doc.layers[doc.active_layer].vector_mask != nullptr;
}

}  // namespace quoril
