#include "common/zero_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace quoril {
namespace {

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

constexpr std::size_t kMiB = 1 << 20;

bool all_zero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

TEST(ZeroPages, CostOnlyWrittenPagesAndGiveClearedOnesBack) {
  const std::size_t before = resident_bytes();
  ZeroPageVector<std::uint8_t> v;
  fresh_zero_pages(v, 256 * kMiB);
  ASSERT_EQ(v.size(), 256 * kMiB);
  EXPECT_LT(resident_bytes(), before + 8 * kMiB) << "a fresh buffer is not resident";
  EXPECT_TRUE(all_zero(v.data() + 100 * kMiB, kMiB));

  // A rectangle of 2048 narrow rows (a stroke's box), off page boundaries: each row lies on
  // one or two pages, which are given back whole.
  constexpr std::size_t kStride = 128 * 1024, kRow = 1000, kRows = 2048, kAt = 3777;
  for (std::size_t r = 0; r < kRows; ++r) std::fill_n(v.data() + kAt + r * kStride, kRow, std::uint8_t{9});
  const std::size_t written = resident_bytes();
  EXPECT_GT(written, before + kRows * 4096 * 9 / 10);
  release_zero_rows(v.data() + kAt, kStride, kRow, kRows);
  EXPECT_LT(resident_bytes(), written - kRows * 4096 * 8 / 10) << "the cleared pages went back";
  for (std::size_t r = 0; r < kRows; r += 97) EXPECT_TRUE(all_zero(v.data() + kAt + r * kStride, kRow)) << "row " << r;

  // Pages between the rows that hold zeros but are resident (cleared by hand) go back with
  // the rows.
  for (std::size_t r = 0; r < kRows; ++r) std::fill_n(v.data() + kAt + r * kStride + 64 * 1024, 8192, std::uint8_t{0});
  std::fill_n(v.data() + kAt, kRow, std::uint8_t{9});
  const std::size_t zeros_resident = resident_bytes();
  release_zero_rows(v.data() + kAt, kStride, kRow, kRows);
  EXPECT_LT(resident_bytes(), zeros_resident - kRows * 8192 * 8 / 10) << "the zero pages between the rows stayed";
  EXPECT_TRUE(all_zero(v.data() + kAt, kRow));

  // Rows that fill their stride, cleared in one go.
  std::fill_n(v.data(), 3 * kStride, std::uint8_t{1});
  release_zero_rows(v.data(), kStride, kStride, 3);
  EXPECT_TRUE(all_zero(v.data(), 3 * kStride));
}

}  // namespace
}  // namespace quoril
