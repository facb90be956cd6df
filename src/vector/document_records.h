// The vector model's document-level records: the shared gradients and the symbol
// definitions. The document holds them as shared immutable records and the undo history
// exchanges whole lists of them; both read only the fields below, so only these are here
// until the vector model itself is built around them.
//
// Ids are unique within their list and never handed out twice: the document's next id stays
// above every id that a list it installs holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quoril {

struct VectorNode;

struct SharedGradient {
  std::string name;
  std::uint64_t id = 0;
};

struct SymbolDefinition {
  std::string name;
  std::vector<std::shared_ptr<const VectorNode>> roots;  // the top-level nodes
  std::uint64_t id = 0;
};

}  // namespace quoril
