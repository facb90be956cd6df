#include "io/native/load/upgrade_block_checks.h"

#include "io/records/doc_extension_records.h"
#include "io/records/record_io.h"

#include <cmath>

namespace quoril {

namespace {

constexpr uint8_t kFrameText = 1;
constexpr uint8_t kPathText = 2;

bool coordinate_ok(float v) { return std::isfinite(v) && std::fabs(v) <= kMaxLayoutCoordinate; }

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

std::expected<void, std::string> validate_text_layouts(
    const std::vector<GraphicTextLayoutData>& layouts) {
  const auto fail = [](const char* text) { return std::unexpected(std::string(text)); };
  if (layouts.size() > kMaxTextLayouts) return fail("document has too many text layouts");
  std::size_t total_points = 0;
  for (const GraphicTextLayoutData& l : layouts) {
    if (l.kind != kFrameText && l.kind != kPathText) return fail("unsupported vector text layout");
    if (l.baseline.size() > kMaxBaselinePoints) return fail("text baseline exceeds the point limit");
    total_points += l.baseline.size();
    if (total_points > kMaxDocumentBaselinePoints)
      return fail("document text baselines exceed the point limit");
    bool finite = std::isfinite(l.width) && std::isfinite(l.height) && std::isfinite(l.start) &&
                  std::isfinite(l.offset);
    for (const Vec2f& p : l.baseline) finite = finite && coordinate_ok(p[0]) && coordinate_ok(p[1]);
    if (!finite) return fail("invalid vector text layout coordinates");
    if (l.kind == kPathText && l.baseline.size() < 2) return fail("text baseline has no path");
    if (l.kind == kFrameText && !(l.width >= 1.0f && l.width <= kMaxLayoutCoordinate &&
                                  l.height >= 1.0f && l.height <= kMaxLayoutCoordinate))
      return fail("invalid text frame dimensions");
  }
  return {};
}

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
  return {};
}

}  // namespace quoril
