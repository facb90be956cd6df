// A private folder under /tmp for one test, removed with the object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace quoril::test {

struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    char pattern[] = "/tmp/quoril-diagnostics-test-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace quoril::test
