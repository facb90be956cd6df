// The type tool block ("TySh") of an exported text layer: the transform that puts the text's
// origin where the layout's centre lands on the layer's centre, the text descriptor with the
// layer's EngineData, a plain warp, and the bounds.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "io/psd/engine_data_writer.h"

namespace quoril {

struct PsdTextPlacement {
  std::array<double, 6> transform{1, 0, 0, 1, 0, 0};  // xx, xy, yx, yy, tx, ty
  std::array<double, 4> rect{};                       // left, top, right, bottom in text units
};

// "Editable PSD text contains unsupported non-finite layout values." when a value is not finite.
std::expected<PsdTextPlacement, std::string> psd_text_placement(const PsdTextExportModel& model);

std::vector<std::uint8_t> write_psd_text_block(const PsdTextExportModel& model, const PsdTextPlacement& placement,
                                               std::span<const std::uint8_t> engine_data);

}  // namespace quoril
