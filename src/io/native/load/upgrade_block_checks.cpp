#include "io/native/load/upgrade_block_checks.h"

#include "records/doc_extension_records.h"
#include "records/record_io.h"
#include "vector/artboards.h"

#include <cmath>

namespace quoril {

namespace {

// Counts the bytes of an encode without keeping them.
class CountingSink final : public RecordSink {
 public:
  std::expected<void, EncodeError> write(std::span<const uint8_t> bytes) override {
    count_ += bytes.size();
    return {};
  }
  uint64_t count() const { return count_; }

 private:
  uint64_t count_ = 0;
};

}  // namespace

std::expected<void, std::string> validate_advanced_data(const AdvancedData& advanced) {
  const auto too_big = [] {
    return std::unexpected(std::string("advanced document metadata exceeds its size limit"));
  };
  if (advanced.objects.size() > kMaxAdvancedObjects) return too_big();
  // The estimate is the record's size in the stored form, counted by encoding it.
  CountingSink sink;
  RecordWriter w(sink);
  record_io(w, advanced);
  if (sink.count() > kMaxAdvancedDataBytes) return too_big();
  // The lists are checked for themselves here; the fit inside the canvas is checked once the
  // canvas is known.
  return validate_artboards(advanced.deliverables, std::nullopt);
}

}  // namespace quoril
