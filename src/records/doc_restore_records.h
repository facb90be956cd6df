// The per-layer records a restored layer holds for text, fills, Smart Object placements,
// retained transforms and Colorize links. Each keeps its stored fields until the
// subsystem that edits it grows its own form.
#pragma once

#include "records/doc_extension_records.h"
#include "records/fill_adjustment_records.h"
#include "records/scene_side_records.h"

namespace quoril {

// A text layer's text: its settings, its own style runs (each naming the layer, with the
// layer itself as target) and its layout epoch byte (absent: none was stored).
struct TextLayerRecord {
  TextLayerData data;
  std::vector<TextSpanData> spans;
  std::optional<std::uint8_t> epoch;
  bool operator==(const TextLayerRecord&) const = default;
};

struct FillLayerRecord {
  FillKind fill;
  bool operator==(const FillLayerRecord&) const = default;
};

struct PlacedImage {
  PlacedImageData data;  // its layer id is the holding layer's
  bool operator==(const PlacedImage&) const = default;
};

struct RetainedTransform {
  RetainedTransformData data;
  bool operator==(const RetainedTransform&) const = default;
};

// The hints are sanitised; `data.layer_id` is the colour layer, `data.source_id` the
// line-art layer it solves over.
struct ColorizeLink {
  ColorizeLayerData data;
  bool operator==(const ColorizeLink&) const = default;
};

}  // namespace quoril
