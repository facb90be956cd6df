// Photoshop fill layers: a solid colour fill ("SoCo") read as an editable fill. Gradient and
// pattern fills keep the pixels Photoshop drew for them, with a note that the fill cannot be
// re-edited; so does a fill block that cannot be read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/records/fill_adjustment_records.h"

namespace quoril {

std::optional<FillKind> read_psd_fill_layer(std::span<const std::uint8_t> bytes, std::size_t start,
                                            std::string_view layer_name, std::vector<std::string>& notes);

}  // namespace quoril
