// The blend modes' loops: a family of its own, which compiles beside blend_spans.cpp (the loops
// of every mode for every instruction set are the most of its compiling).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "canvas/cpu/blend_spans_modes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "canvas/cpu/blend_spans_inl.h"
#include "common/assert.h"

HWY_BEFORE_NAMESPACE();
namespace quoril::HWY_NAMESPACE {

void BlendModeSpan(std::uint32_t code, float* HWY_RESTRICT dst, const float* HWY_RESTRICT src,
                   const float* HWY_RESTRICT k4, float k, std::size_t pixels, const std::uint8_t* HWY_RESTRICT src_bytes) {
  switch (code) {
#define QUORIL_MODE(n) \
  case n: return ModeSpan<n>(dst, src, k4, k, pixels, src_bytes);
    QUORIL_EACH_SPAN_MODE(QUORIL_MODE)
#undef QUORIL_MODE
    default: QUORIL_ASSERT(false, "the mode loop is asked only for the modes it has");
  }
}

}  // namespace quoril::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quoril {

HWY_EXPORT(BlendModeSpan);

void blend_mode_span(std::uint32_t code, float* dst, const float* src, const float* k4, float k, std::size_t pixels,
                     const std::uint8_t* src_bytes) {
  HWY_DYNAMIC_DISPATCH(BlendModeSpan)(code, dst, src, k4, k, pixels, src_bytes);
}

}  // namespace quoril
#endif  // HWY_ONCE
