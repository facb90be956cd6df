// The vector model's document-level records: the shared gradients and the symbol
// definitions. The document holds them as shared immutable records and the undo history
// exchanges whole lists of them.
//
// Ids are unique within their list and never handed out twice: the document's next id stays
// above every id that a list it installs holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/tool_gradient.h"

namespace quoril {

struct VectorNode;

struct SharedGradient {
  std::string name;
  ToolGradient ramp;
  std::uint64_t id = 0;
  std::uint8_t kind = 0;    // 0 linear, 1 radial
  std::uint8_t spread = 0;  // pad, reflect, repeat
};

struct SymbolDefinition {
  std::string name;
  std::vector<std::shared_ptr<const VectorNode>> roots;  // the top-level nodes
  std::uint64_t id = 0;
};

}  // namespace quoril
