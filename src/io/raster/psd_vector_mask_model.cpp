/*
 * Copies a vector mask between the PSD reader's form and the document's, field by field, with
 * nothing checked or dropped among subpaths and anchors. The two directions differ in the
 * transform: reading leaves the path's own at its default, writing bakes it into each point.
 */
#include "io/raster/psd_vector_mask_model.h"

namespace quoril {

VectorMask vector_mask_from_psd(const PsdVectorMask& psd) {
  VectorMask mask;
  mask.path.name = "Vector Mask";
  mask.path.subpaths.reserve(psd.subpaths.size());
  for (const PsdPathSubpath& from : psd.subpaths) {
    SubPath& to = mask.path.subpaths.emplace_back();
    to.closed = from.closed;
    to.anchors.reserve(from.anchors.size());
    // Linked handles become a smooth anchor; the last two values are fixed, since the PSD anchor
    // supplies nothing for them.
    for (const PsdPathAnchor& a : from.anchors)
      to.anchors.push_back(
          Anchor{a.pos, a.in_handle, a.out_handle, a.linked ? AnchorKind::Smooth : AnchorKind::Corner, 0.0f,
                 CornerStyle::Round});
  }
  mask.roles = psd.component_ops;
  mask.list_b = psd.record_words;
  mask.list_c = psd.subpath_ids;
  mask.value = psd.flags;
  mask.flag = psd.initial_fill;
  return mask;
}

PsdVectorMask psd_vector_mask_from(const VectorMask& mask) {
  PsdVectorMask psd;
  const VectorTransform& t = mask.path.transform;
  psd.subpaths.reserve(mask.path.subpaths.size());
  for (const SubPath& from : mask.path.subpaths) {
    PsdPathSubpath& to = psd.subpaths.emplace_back();
    to.closed = from.closed;
    to.anchors.reserve(from.anchors.size());
    // Handles are transformed along with the position, or curves would bend. Every kind but Corner
    // is written as linked.
    for (const Anchor& a : from.anchors)
      to.anchors.push_back(PsdPathAnchor{apply_transform(t, a.in_handle), apply_transform(t, a.pos),
                                         apply_transform(t, a.out_handle), a.kind != AnchorKind::Corner});
  }
  psd.component_ops = mask.roles;
  psd.record_words = mask.list_b;
  psd.subpath_ids = mask.list_c;
  psd.flags = mask.value;
  psd.initial_fill = mask.flag;
  return psd;
}

}  // namespace quoril
