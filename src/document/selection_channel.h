// A saved selection channel: a named 8-bit plane carried with the document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quoril {

struct SelectionChannel {
  std::string name;
  std::vector<std::uint8_t> plane;  // width x height bytes, 255 selected
  std::uint64_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const SelectionChannel&, const SelectionChannel&) = default;
};

}  // namespace quoril
