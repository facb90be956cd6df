// Fuzz target for release archives: any bytes read as a tar archive (plain, or xz-compressed
// as releases are packed) give the unpacked size within the limits or a refusal sentence,
// never a crash.
#include <lzma.h>

#include <cstdlib>
#include <string>

#include "fuzz_driver.h"
#include "update/tar_writer.h"
#include "update/update_package.h"

// Both outcomes are checked: a refusal must carry a message, and an accepted size must stay within
// the limit passed in. A breach aborts, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace quoril;
  // Small inputs can cross these: 65 bare tar headers of 512 bytes, about 33 KB, already exceed
  // the 64 entries.
  const ArchiveLimits limits{.max_entries = 64, .max_unpacked_bytes = 1 << 20, .max_path_bytes = 256};
  const auto r = scan_update_archive({reinterpret_cast<const char*>(data), size}, limits);
  if (!r && r.error().message.empty()) std::abort();
  if (r && *r > limits.max_unpacked_bytes) std::abort();
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using quoril::update_test::tar_bytes;
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  auto xz = [](const std::string& s) {
    // The bound is the worst case, so the buffer is cut to the written length below; otherwise the
    // seed would end in unused zero bytes.
    std::vector<uint8_t> out(lzma_stream_buffer_bound(s.size()));
    std::size_t written = 0;
    lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(s.data()), s.size(), out.data(),
                            &written, out.size());
    out.resize(written);
    return out;
  };
  // The first two seeds hold the same entries, compressed and plain. The third adds a symbolic
  // link (type '2') and the fourth a path with a .. step.
  return {
      xz(tar_bytes({{"quoril/", "", 0755, '5'},
                    {"quoril/bin/quoril", "\x7f" "ELF program", 0755, '0'},
                    {"quoril/share/quoril/version", "1.0.0\n", 0644, '0'}})),
      bytes(tar_bytes({{"quoril/", "", 0755, '5'},
                       {"quoril/bin/quoril", "\x7f" "ELF program", 0755, '0'},
                       {"quoril/share/quoril/version", "1.0.0\n", 0644, '0'}})),
      bytes(tar_bytes({{"quoril/bin/quoril", "x", 0755, '0'},
                       {"quoril/share/quoril/version", "2", 0644, '0'},
                       {"quoril/lib", "", 0777, '2'}})),
      bytes(tar_bytes({{"quoril/../x", "y", 0644, '0'}})),
  };
}
