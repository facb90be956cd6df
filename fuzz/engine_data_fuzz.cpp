// Fuzz target for the EngineData reader: every input ends in a tree within the nesting and
// value limits, with unique keys in each dictionary, or in a failure text.
#include "fuzz_driver.h"
#include "io/psd/engine_data.h"

#include <cstdlib>
#include <set>
#include <span>
#include <string_view>

namespace {

// Walks the tree with an explicit stack, as deep trees need.
void check(const quoril::EngineDataValue& root) {
  using quoril::EngineDataValue;
  std::vector<std::pair<const EngineDataValue*, std::size_t>> stack{{&root, 0}};
  std::size_t values = 0;
  while (!stack.empty()) {
    const auto [v, depth] = stack.back();
    stack.pop_back();
    if (++values > quoril::kEngineDataValuesMax || depth > quoril::kEngineDataDepthMax) std::abort();
    std::set<std::string_view> keys;
    for (const auto& e : v->entries) {
      if (e.key.empty() || !keys.insert(e.key).second) std::abort();
      stack.push_back({&e.value, depth + 1});
    }
    for (const auto& item : v->items) stack.push_back({&item, depth + 1});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto parsed = quoril::parse_engine_data(std::span<const uint8_t>(data, size));
  if (!parsed) {
    if (parsed.error().empty()) std::abort();
    return 0;
  }
  check(*parsed);
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  const std::string_view texts[] = {
      "\n\n<<\n\t/EngineDict\n\t<<\n\t\t/Editor\n\t\t<<\n\t\t\t/Text (\xFE\xFF\x00H\x00i\x00\\)\x00\r)\n\t\t>>\n\t\t"
      "/ParagraphRun\n\t\t<<\n\t\t\t/RunArray [\n\t\t\t<<\n\t\t\t\t/ParagraphSheet\n\t\t\t\t<<\n\t\t\t\t\t/Properties\n"
      "\t\t\t\t\t<<\n\t\t\t\t\t\t/Justification 0\n\t\t\t\t\t\t/AutoLeading 1.2\n\t\t\t\t\t>>\n\t\t\t\t>>\n\t\t\t>>\n"
      "\t\t\t]\n\t\t\t/RunLengthArray [ 3 ]\n\t\t\t/IsJoinable 1\n\t\t>>\n\t\t/AntiAlias 4\n\t\t/UseFractionalGlyphWidths "
      "true\n\t>>\n\t/ResourceDict\n\t<<\n\t\t/FontSet [\n\t\t<<\n\t\t\t/Name (\xFE\xFF\x00A)\n\t\t\t/Script 0\n\t\t\t/Synthetic "
      "0\n\t\t>>\n\t\t]\n\t>>\n>>",
      "% a comment\n[ .5 -.5 +5 5. /Name true false ( ( nested ) ) [ ] << >> ]",
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (std::string_view t : texts) seeds.emplace_back(t.begin(), t.end());
  return seeds;
}
