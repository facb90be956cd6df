/*
 * Copies a layer's undoable properties out, compares two such copies and writes one back. The
 * three functions must cover the same fields: one missing from the comparison would let its edit
 * pass as no change.
 */
#include "document/layer_props.h"

namespace quoril {

LayerProps snapshot_layer_properties(const Layer& l) {
  LayerProps p;
  p.name = l.name;
  p.text = l.text;
  p.live_effects = l.live_effects;
  p.opacity = l.opacity;
  p.visible = l.visible;
  p.clipped = l.clipped;
  // Stays empty without a mask, so gaining or losing one also makes two captures differ.
  if (l.mask) p.mask_enabled = l.mask->enabled;
  p.blend_mode = l.blend_mode;
  return p;
}

bool layer_props_equal(const LayerProps& a, const LayerProps& b) {
  return a.name == b.name && a.text == b.text && a.live_effects == b.live_effects &&
         a.opacity == b.opacity && a.visible == b.visible && a.clipped == b.clipped &&
         a.mask_enabled == b.mask_enabled && a.blend_mode == b.blend_mode;
}

void restore_layer_properties(Layer& l, const LayerProps& p) {
  l.name = p.name;
  l.blend_mode = p.blend_mode;
  l.opacity = p.opacity;
  l.visible = p.visible;
  l.clipped = p.clipped;
  l.text = p.text;
  l.live_effects = p.live_effects;
  if (p.mask_enabled && l.mask) l.mask->enabled = *p.mask_enabled;
}

}  // namespace quoril
