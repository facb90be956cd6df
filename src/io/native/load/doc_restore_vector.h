// Vector artwork of a loaded document: the stored trees of graphic layers (live and held by
// the undo history) become live node trees with their side tables applied, and the
// document's shared gradients and symbol definitions are installed. The stored records are
// then dropped from the carried set: the live model is what the next save writes.
#pragma once

#include <cstdint>

#include "io/native/load/doc_restore_steps.h"

namespace quoril {

// Returns the document-wide next vector object id.
std::uint64_t restore_vector_artwork(RestoreState& s, DocFile& carried);

}  // namespace quoril
