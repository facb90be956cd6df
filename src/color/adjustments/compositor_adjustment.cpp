#include "color/adjustments/compositor_adjustment.h"

#include "color/adjustment_layer.h"
#include "document/layers.h"

#include <type_traits>

namespace quoril {

LayerAdjustment layer_adjustment_input(const AdjustmentKind& kind,
                                       const PreparedAdjustment& prepared) {
  LayerAdjustment out;
  out.kind = static_cast<AdjustmentTag>(kind.index());
  std::visit(
      [&](const auto& k) {
        using K = std::remove_cvref_t<decltype(k)>;
        if constexpr (std::is_same_v<K, GaussianBlurData>) {
          out.gaussian_radius = k.radius;
        } else if constexpr (std::is_same_v<K, MotionBlurData>) {
          out.motion_angle_deg = k.angle;
          out.motion_distance = k.distance;
        } else if constexpr (std::is_same_v<K, SharpenData>) {
          out.sharpen_amount = k.amount;
          out.sharpen_radius = k.radius;
          out.sharpen_threshold = k.threshold;
          out.sharpen_mode = k.lightness_only ? 1 : 0;
        } else if constexpr (std::is_same_v<K, MedianData>) {
          out.median_radius = k.radius;
        }
      },
      kind);
  std::visit(
      [&](const auto& p) {
        using P = std::remove_cvref_t<decltype(p)>;
        if constexpr (std::is_same_v<P, AdjustmentChannelTables>) {
          ChannelTables t;
          t.tables = p.tables;
          out.lookup = t;
        } else if constexpr (std::is_same_v<P, AdjustmentGreyRamp>) {
          ColorRamp r;
          r.entries = p.entries;
          out.lookup = r;
        } else if constexpr (std::is_same_v<P, ColorLattice>) {
          ColorCube cube;
          cube.rgb.resize(kCubeEntries * 3);
          cube.levels.resize(kCubeEntries * 3);
          for (std::size_t g = 0; g < kCubeSide; ++g)
            for (std::size_t b = 0; b < kCubeSide; ++b)
              for (std::size_t r = 0; r < kCubeSide; ++r) {
                const std::size_t from = lattice_index(r, g, b) * 3;
                const std::size_t to = (r + kCubeSide * g + kCubeSide * kCubeSide * b) * 3;
                for (int c = 0; c < 3; ++c) {
                  cube.rgb[to + c] = p.rgb[from + c];
                  cube.levels[to + c] = p.levels[from + c] / 255.0f;
                }
              }
          out.lookup = std::move(cube);
        }
      },
      prepared);
  return out;
}

AdjustmentMap adjustment_map_of(const DocumentLayers& doc) {
  AdjustmentMap map;
  const bool stored = doc.color_mixing == ColorMixing::StoredValues;
  for (const Layer& layer : doc.layers) {
    if (!layer.adjustment) continue;
    const AdjustmentKind& kind = layer.adjustment->kind;
    // A document mixed on its stored values counts Exposure's stops on them as on a 2.2 power,
    // as the program it came from does.
    const auto* exposure = std::get_if<ExposureData>(&kind);
    map.emplace(layer.id, stored && exposure
                              ? layer_adjustment_input(kind, prepare_exposure(*exposure, ExposureStops::Gamma22))
                              : layer_adjustment_input(kind, layer.adjustment->prepared));
  }
  return map;
}

}  // namespace quoril
