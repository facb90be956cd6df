// Fuzz target for the ABR reader and conversion: every input yields brushes or a failure
// text, and whatever it yields converts into presets and writes back out as a pack.
#include "fuzz_driver.h"
#include "../tests/brush/abr_fixtures.h"
#include "brush/abr/abr_convert.h"
#include "brush/library/brush_import.h"

#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace quoril;
  AbrBudget budget;
  auto brushes = read_abr_bytes(std::span<const uint8_t>(data, size), budget);
  if (!brushes) {
    if (brushes.error().empty()) std::abort();
    return 0;
  }
  for (const AbrBrush& b : *brushes)
    if (b.tip.size() != std::size_t{b.tip_size[0]} * b.tip_size[1]) std::abort();
  const auto presets = convert_abr_brushes(std::move(*brushes));
  std::vector<AbrSample> samples;
  for (const BrushPreset& p : presets) samples.push_back(abr_sample_of(p));
  if (!samples.empty() && !encode_abr_file(samples)) std::abort();
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril;
  using namespace quoril::abr_fixture;
  std::vector<std::vector<uint8_t>> seeds;
  std::vector<uint8_t> tip(6 * 6);
  for (std::size_t i = 0; i < tip.size(); ++i) tip[i] = static_cast<uint8_t>(i * 7);
  // Our own writer's version 2 packs.
  BrushPreset round = default_brush_preset();
  round.size = 30;
  if (auto b = encode_abr_file({abr_sample_of(round), AbrSample{"Tip", tip, 6, 6, 0.3f}})) seeds.push_back(*b);
  // Version 1 with a PackBits bitmap and a computed record.
  seeds.push_back(records_file(1, 2, {computed_record(), sampled_record(false, 20, "", 0, 0, 2, 4, 8, 1,
                                                                        {0, 3, 0, 2, 253, 9, 1, 1, 2})}));
  // Version 6 sections: tips, a pattern and descriptors.
  const std::string id = "a0a0a0a0-1111-2222-3333-444455556666";
  const std::string pid = "c0c0c0c0-1111-2222-3333-444455556666";
  const std::vector<Item> brush = {text_item("Nm  ", "Seed"), object_item("Brsh", {text_item("sampledData", id), unit_item("Dmtr", 9)}),
                                   bool_item("useTexture", true), object_item("Txtr", {text_item("Idnt", pid)})};
  seeds.push_back(sections_file({section("samp", samp_record(id, 6, 6, tip)),
                                 section("patt", patt_record(pid, 4, 4, std::vector<uint8_t>(16, 3))),
                                 section("desc", versioned_descriptor({object_list_item("Brsh", {brush})}))}));
  return seeds;
}
