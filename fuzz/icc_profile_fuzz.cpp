// Fuzz target for ICC profiles as files bring them: an image's embedded profile (the limit
// check, the conversion to sRGB and its description) and a press profile chosen in Proof
// Setup. Limits named by the readers: kMaxEmbeddedProfileBytes (4 MiB) with every tag
// count, offset and size checked before Little CMS sees the bytes, and
// kMaxPressProfileBytes (16 MiB). A refusal must say why; a loaded press profile carries its
// full soft-proof table.
#include <cstdlib>
#include <span>

#include "color/icc/embedded_profile.h"
#include "color/icc/press_profile.h"
#include "color_icc/icc_test_profiles.h"
#include "fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  (void)quoril::icc_profile_description(bytes);
  auto outcome = quoril::convert_embedded_rgb_profile(bytes);
  if (!outcome && quoril::fmt_profile_conversion_error(outcome.error()).empty()) std::abort();
  if (outcome) {
    std::vector<uint8_t> pixels = {0, 0, 0, 255, 128, 64, 32, 128, 255, 255, 255, 0};
    (void)quoril::transform_rgba_rows(*outcome, pixels, 3);
  }
  auto press = quoril::open_press_profile_bytes(std::vector<uint8_t>(data, data + size), "fuzz.icc");
  if (!press && press.error().empty()) std::abort();
  if (press && press->proof_lut.size() != quoril::kProofLutBytes) std::abort();
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril::test;
  return {display_p3_profile(), adobe_rgb_profile(), gray_gamma_profile(1.8), cmyk_press_profile()};
}
