// Fuzz target for release archives: any bytes read as a tar archive give the unpacked size
// within the limits or a refusal sentence, never a crash.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_driver.h"
#include "update/update_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace quoril;
  const ArchiveLimits limits{.max_entries = 64, .max_unpacked_bytes = 1 << 20, .max_path_bytes = 256};
  const auto r = scan_update_archive({reinterpret_cast<const char*>(data), size}, limits);
  if (!r && r.error().message.empty()) std::abort();
  if (r && *r > limits.max_unpacked_bytes) std::abort();
  return 0;
}

namespace {

// A ustar archive of the given (name, type, content) entries.
std::vector<uint8_t> tar_of(std::initializer_list<std::tuple<const char*, char, std::string>> entries) {
  std::vector<uint8_t> out;
  for (const auto& [name, type, content] : entries) {
    char h[512] = {};
    std::strncpy(h, name, 100);
    std::snprintf(h + 100, 8, "%07o", type == '5' ? 0755 : 0644);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    std::snprintf(h + 124, 12, "%011o", static_cast<unsigned>(content.size()));
    std::snprintf(h + 136, 12, "%011o", 0);
    h[156] = type;
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    out.insert(out.end(), h, h + 512);
    out.insert(out.end(), content.begin(), content.end());
    out.resize(out.size() + (512 - content.size() % 512) % 512, 0);
  }
  out.resize(out.size() + 1024, 0);
  return out;
}

}  // namespace

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  return {
      tar_of({{"quoril/", '5', ""}, {"quoril/bin/quoril", '0', "\x7f" "ELF program"}, {"quoril/share/quoril/version", '0', "1.0.0\n"}}),
      tar_of({{"quoril/bin/quoril", '0', "x"}, {"quoril/share/quoril/version", '0', "2"}, {"quoril/lib", '2', ""}}),
      tar_of({{"quoril/../x", '0', "y"}}),
  };
}
