// The id of a placed layer's content and where its four corners lie on the canvas.
#pragma once

#include <array>
#include <string>

namespace quoril {

struct PlacedLayerTransform {
  std::string unique_id;
  std::array<double, 8> corners{};  // x, y of top left, top right, bottom right, bottom left
};

}  // namespace quoril
