// Read-back of a document that was just written to its staging file, before it may replace
// the destination. It checks structure and identity, not content: for a native container
// the first two entries ("mimetype", then "manifest.bin" with the stamp and version 70), the
// end record and every central record's signature and extent; for a single record stream
// the stamp and version. It neither inflates nor checksums nor decodes the record.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quoril {

// "the file did not read back correctly ({reason}). Nothing was saved, ..."
std::string read_back_failure(std::string_view reason);

// `fd` is the staging file, positioned at the end of what was written. Only reads; the
// position is left wherever the last read ended.
std::expected<void, std::string> verify_staged_document(int fd);

}  // namespace quoril
