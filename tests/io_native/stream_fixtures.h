// Test-only writers of single record streams: a sample document with content in every field,
// written as the layout of any version 1 to 70 by cutting the field list where that
// version's record ends.
#pragma once

#include "records/doc_file.h"
#include "io/native/load/doc_file_loader.h"

#include <cstdint>
#include <vector>

namespace quoril::testing {

// One entry in every field of every version, values chosen so that dropping any field
// changes the decoded document.
DocFile sample_doc_file();

// "MORVINEL", then `doc` in the layout of `version` (1 to 70). Versions 1 and 2 take the
// width as their square edge.
std::vector<uint8_t> stream_bytes(const DocFile& doc, uint32_t version);

// The decoded document's content as bytes (its version left out), so two decodes compare
// whole.
std::vector<uint8_t> document_fingerprint(const DecodedDocument& doc);

}  // namespace quoril::testing
