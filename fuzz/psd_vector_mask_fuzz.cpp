// Fuzz target for the vector-mask block reader: every input ends in a mask within the subpath
// and knot limits whose lists run beside its subpaths, or in a text. What was read is written
// again (a point past the writer's range leaves it out, which is not a fault). A mask of no
// subpaths is a whole path that starts filled: it reveals the layer.
#include "fuzz_driver.h"
#include "io/psd/psd_vector_mask.h"

#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto mask = quoril::read_psd_vector_mask(std::span<const uint8_t>(data, size), 640, 480);
  if (!mask) {
    if (mask.error().empty()) std::abort();
    return 0;
  }
  const std::size_t n = mask->subpaths.size();
  if (n > quoril::kPsdVectorMaskSubpathsMax || mask->component_ops.size() != n ||
      mask->record_words.size() != n || mask->subpath_ids.size() != n || mask->flags >= 8)
    std::abort();
  std::size_t knots = 0;
  for (const auto& s : mask->subpaths) knots += s.anchors.size();
  if (knots > quoril::kPsdVectorMaskKnotsMax) std::abort();
  (void)quoril::encode_psd_vector_mask(*mask, 640, 480);
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  quoril::PsdVectorMask m;
  const quoril::PsdPathAnchor a{{10, 20}, {30, 40}, {50, 60}, true}, b{{5, 5}, {5, 5}, {5, 5}, false};
  m.subpaths = {{{a, b, a}, true}, {{b, a}, false}};
  m.component_ops = {1, 2};
  m.record_words = {1, 1};
  m.subpath_ids = {0, 9};
  m.initial_fill = true;
  return {*quoril::encode_psd_vector_mask(m, 640, 480)};
}
