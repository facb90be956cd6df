/*
 * Passes the bytes straight to capped_write, so an empty span succeeds, and moves a failure's
 * message into the encode error.
 */
#include "records/capped_document_sink.h"

#include "records/capped_buffer.h"

namespace quoril {

std::expected<void, EncodeError> CappedDocumentSink::write(std::span<const uint8_t> bytes) {
  auto r = capped_write(buffer_, bytes);
  if (!r) return std::unexpected(EncodeError::io(std::move(r.error().message)));
  return {};
}

}  // namespace quoril
