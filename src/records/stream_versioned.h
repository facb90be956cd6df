// The versioned document record the single-stream save writes: a record of any layout from
// version 24 to 70. Versions 24 to 28 keep the older text layer form and the shorter field
// list; 29 to 70 are the current record, written in the layout of its version field. The
// variant is never stored: the stream carries the record, whose first field says its layout.
#pragma once

#include "records/doc_file.h"
#include "records/doc_versions_legacy.h"

#include <cstdint>
#include <expected>
#include <variant>

namespace quoril {

class RecordSink;

struct VersionedDocFile {
  std::variant<DocFileV28, DocFile> record;
  uint32_t version() const;
};

// `doc` as the record of `version` (24 to 70). For 24 to 28 only the fields that layout
// holds are taken (the caller has chosen a version that holds everything the document
// uses); text layers lose their two later fields.
VersionedDocFile versioned_doc_file(DocFile&& doc, uint32_t version);

// Writes the record, version field first, into `sink`; no stamp. The first sink error is
// returned; the bytes already written stay in the sink, which the caller discards.
std::expected<void, EncodeError> encode_versioned_doc_file(const VersionedDocFile& doc,
                                                           RecordSink& sink);

}  // namespace quoril
