// The record sink over the document's capped buffer: every write goes through capped_write,
// so the buffer's limit is checked against the bytes written, all or nothing per value.
#pragma once

#include "records/record_writer.h"

namespace quoril {

struct CappedDocumentBuffer;

class CappedDocumentSink final : public RecordSink {
 public:
  explicit CappedDocumentSink(CappedDocumentBuffer& buffer) : buffer_(buffer) {}
  // Fails as an I/O error carrying the buffer's text ("document exceeds the {} MiB safety
  // limit", "not enough memory to encode document").
  std::expected<void, EncodeError> write(std::span<const uint8_t> bytes) override;

 private:
  CappedDocumentBuffer& buffer_;
};

}  // namespace quoril
