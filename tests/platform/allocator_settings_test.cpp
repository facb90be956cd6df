// Memory a worker thread frees goes back to the system, even after the program has freed a
// block large enough to have raised the allocator's own thresholds (as an opened painting's
// buffers do), which left each worker's arena keeping up to twice that block for good.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/allocator_settings.h"

namespace quoril {
namespace {

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4;
}

TEST(AllocatorSettings, WhatAWorkerFreesGoesBackToTheSystem) {
  set_allocator_thresholds();
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  {
    void* large = std::malloc(16 * kMiB);  // an opened document's read buffer
    ASSERT_NE(large, nullptr);
    std::memset(large, 1, 16 * kMiB);
    std::free(large);
  }
  const long before = resident_kb();
  std::thread worker([&] {
    std::vector<void*> blocks;
    for (int i = 0; i < 24; ++i) {  // an export's bands and encoder blocks
      void* block = std::malloc(kMiB);
      ASSERT_NE(block, nullptr);
      std::memset(block, 1, kMiB);
      blocks.push_back(block);
    }
    for (void* block : blocks) std::free(block);
  });
  worker.join();
  EXPECT_LT(resident_kb() - before, 4 * 1024) << "the worker's arena kept what it freed";
}

}  // namespace
}  // namespace quoril
