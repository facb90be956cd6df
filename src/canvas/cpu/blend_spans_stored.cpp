// The loops of a document that mixes on its stored values: a family of its own, which compiles
// beside blend_spans.cpp and the modes' family.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "canvas/cpu/blend_spans_stored.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "canvas/cpu/blend_spans_inl.h"
#include "common/assert.h"

HWY_BEFORE_NAMESPACE();
namespace quoril::HWY_NAMESPACE {

void BlendStoredSpan(std::uint32_t code, float* HWY_RESTRICT dst, const float* HWY_RESTRICT src,
                     const float* HWY_RESTRICT k4, float k, std::size_t pixels) {
  switch (code) {
    case 51: return StoredSpan<51>(dst, src, k4, k, pixels);
#define QUORIL_MODE(n) \
  case n: return StoredSpan<n>(dst, src, k4, k, pixels);
    QUORIL_EACH_SPAN_MODE(QUORIL_MODE)
#undef QUORIL_MODE
    default:
      QUORIL_ASSERT(code == 0 || (code > kLastBlendModeCode && code != 50), "the stored loop is asked only for the codes it has");
      return StoredSpan<0>(dst, src, k4, k, pixels);
  }
}

}  // namespace quoril::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quoril {

HWY_EXPORT(BlendStoredSpan);

void blend_stored_span(std::uint32_t code, float* dst, const float* src, const float* k4, float k, std::size_t pixels) {
  HWY_DYNAMIC_DISPATCH(BlendStoredSpan)(code, dst, src, k4, k, pixels);
}

}  // namespace quoril
#endif  // HWY_ONCE
