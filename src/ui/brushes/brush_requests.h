// Payloads of the brush actions that carry more than one value (RecordPayload records),
// shared by the brush panels that raise them and the handler that carries them out.
#pragma once

#include <cstdint>
#include <string>

namespace quoril {

struct RenameBrushRequest {
  std::uint64_t index = 0;
  std::string name;
};

struct MoveBrushRequest {
  std::uint64_t index = 0;
  std::string folder;
};

}  // namespace quoril
