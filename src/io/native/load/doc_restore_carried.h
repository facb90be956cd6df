// The document file's vector side records (strokes, trees, masks, text spans and layouts,
// symbols and the other vector side tables), taken out of the record as it loads: the restores
// build the live artwork, text and stroke layers from them and the document keeps them, each
// per-layer entry only when its layer id names exactly one layer; the save writes them back,
// per-layer entries only for layers it saves.
#pragma once

#include <unordered_set>

#include "records/doc_file.h"

namespace quoril {

struct CarriedRecords {
  // Only the carried fields are set; every other field stays empty.
  DocFile record;
};

// Moves the carried fields of `from` into a new bundle.
CarriedRecords take_carried_records(DocFile& from);
// Copies the carried fields into `to`, leaving out per-layer entries whose layer id is not
// in `layer_ids`.
void put_carried_records(const CarriedRecords& carried,
                         const std::unordered_set<std::uint64_t>& layer_ids, DocFile& to);

}  // namespace quoril
