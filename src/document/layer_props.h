// The property snapshot of one layer that makes property edits undoable: capture, change
// one field, capture again, and record the first capture only when the two differ.
#pragma once

#include <optional>
#include <string>

#include "document/layers.h"

namespace quoril {

struct LayerProps {
  std::string name;
  SharedRecord<TextLayerRecord> text;
  SharedRecord<LayerEffects> live_effects;
  float opacity = 1.0f;
  bool visible = true;
  bool clipped = false;
  std::optional<bool> mask_enabled;
  BlendMode blend_mode = BlendMode::Normal;
};

LayerProps snapshot_layer_properties(const Layer& layer);
// Field by field; opacities compare as floats (two NaNs differ), shared records by identity
// (records are immutable, so the same record means equal content).
bool layer_props_equal(const LayerProps& a, const LayerProps& b);
// Writes the snapshot back; the mask flag only when both the snapshot and the layer have one.
void restore_layer_properties(Layer& layer, const LayerProps& props);

}  // namespace quoril
