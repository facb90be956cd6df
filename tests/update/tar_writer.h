// A ustar archive written entry by entry, for the updater's tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quoril::update_test {

// One tar entry: a folder (name ends with "/"), a file, or any other type flag.
struct TarEntry {
  std::string name;
  std::string content;
  std::uint32_t mode = 0644;
  char type = '0';
};
std::string tar_bytes(const std::vector<TarEntry>& entries);

}  // namespace quoril::update_test
