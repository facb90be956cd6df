// Fuzz target for the action descriptor reader: every input ends in a tree whose child
// indices stay inside the arena, within the node limit, or in a failure text.
#include "fuzz_driver.h"
#include "descriptor/action_descriptor.h"
#include "descriptor/big_endian_out.h"

#include <cstdlib>
#include <span>
#include <string_view>

namespace {

void check(const std::expected<quoril::ActionDescriptor, std::string>& read) {
  using namespace quoril;
  if (!read) {
    if (read.error().empty()) std::abort();
    return;
  }
  if (read->nodes.size() > kDescriptorNodeLimit) std::abort();
  for (std::uint32_t i : read->items)
    if (i >= read->nodes.size()) std::abort();
  for (const DescriptorValue& v : read->nodes)
    for (std::uint32_t c : v.children)
      if (c >= read->nodes.size()) std::abort();
}

void put_key(std::vector<uint8_t>& out, std::string_view key) {
  quoril::put32(out, key.size() == 4 ? 0 : static_cast<std::uint32_t>(key.size()));
  out.insert(out.end(), key.begin(), key.end());
}

void put_type(std::vector<uint8_t>& out, std::string_view type) { out.insert(out.end(), type.begin(), type.end()); }

// A descriptor's head: an empty Unicode name and a class id.
void put_head(std::vector<uint8_t>& out, std::string_view class_id, std::uint32_t items) {
  quoril::put32(out, 0);
  put_key(out, class_id);
  quoril::put32(out, items);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  check(quoril::read_versioned_descriptor(bytes));
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using quoril::put32;
  std::vector<uint8_t> d;
  put32(d, 16);
  put_head(d, "null", 6);
  put_key(d, "Nm  ");
  put_type(d, "TEXT");
  put32(d, 3);
  d.insert(d.end(), {0, 'I', 0, 'n', 0, 0});
  put_key(d, "Opct");
  put_type(d, "UntF");
  put_type(d, "#Prc");
  d.insert(d.end(), {0x40, 0x59, 0, 0, 0, 0, 0, 0});
  put_key(d, "enab");
  put_type(d, "bool");
  d.push_back(1);
  put_key(d, "Md  ");
  put_type(d, "enum");
  put_key(d, "BlnM");
  put_key(d, "Mltp");
  put_key(d, "Clr ");
  put_type(d, "Objc");
  put_head(d, "RGBC", 1);
  put_key(d, "Rd  ");
  put_type(d, "doub");
  d.insert(d.end(), {0x40, 0x6F, 0xE0, 0, 0, 0, 0, 0});
  put_key(d, "Lst ");
  put_type(d, "VlLs");
  put32(d, 2);
  put_type(d, "long");
  put32(d, 7);
  put_type(d, "Objc");
  put_head(d, "Pnt ", 0);
  return {d};
}
