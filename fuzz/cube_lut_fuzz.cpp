// Fuzz target for .cube Color Lookup text: any bytes parse to a table whose invariants hold
// or to an error sentence; a table that parses also builds a lattice.
#include "color/adjustments/color_lookup.h"
#include "fuzz_driver.h"

#include <cmath>
#include <cstdlib>
#include <string>

// Aborts when the parser breaks a promise; a refusal with a reason and a sound table both return
// 0. Small tables go on to the lattice builder, which gets the raw bytes rather than the parsed
// table. The seeds give mutation well-formed text to start from.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace quoril;
  std::span<const std::uint8_t> text(data, size);
  auto table = parse_cube(text);
  if (!table) {
    if (table.error().empty()) std::abort();
    return 0;
  }
  const std::uint64_t e = table->edge;
  if (e < 2 || e > kCubeEdgeMax || table->samples.size() != e * e * e) std::abort();
  // Negated so that a NaN bound, which fails every comparison, aborts too.
  for (int c = 0; c < 3; ++c)
    if (!(table->domain_max[c] > table->domain_min[c])) std::abort();
  for (const auto& s : table->samples)
    for (float v : s)
      if (!std::isfinite(v)) std::abort();
  // At most 9 * 9 * 9 = 729 samples reach the lattice; larger tables have only their parse
  // checked.
  if (e <= 9) {
    ColorLookupWire lookup = identity_color_lookup();
    lookup.cube.assign(data, data + size);
    (void)build_color_lookup_lattice(lookup);
  }
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril;
  std::vector<std::vector<uint8_t>> seeds;
  seeds.push_back(identity_color_lookup().cube);
  // Eight rows for edge 2, the first column changing fastest; the last spells 1 1 1 in three
  // number forms.
  const std::string full =
      "\xEF\xBB\xBF# comment\r\nTITLE \"x\"\r\nDOMAIN_MIN 0 0 0\r\nDOMAIN_MAX 1 1 1\r\n"
      "LUT_3D_INPUT_RANGE 0 1\r\nLUT_3D_SIZE 2\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n1 1 0\r\n"
      "0 0 1\r\n1 0 1\r\n0 1 1\r\n1e0 1.0 .1\r\n";
  seeds.emplace_back(full.begin(), full.end());
  const std::string one_d = "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n";
  seeds.emplace_back(one_d.begin(), one_d.end());
  return seeds;
}
