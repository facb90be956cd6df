#include "common/zeroed_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quoril {
namespace {

TEST(ZeroedBuffer, EmptySmallAndImpossibleRequests) {
  const auto empty = try_zeroed_buffer(0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  const auto small = try_zeroed_buffer(4096);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->size(), 4096u);
  EXPECT_EQ(std::count(small->begin(), small->end(), 0), 4096);
  // More than any machine has: a failure naming the request, not a crash or a promise.
  for (const std::uint64_t n : {std::uint64_t{1} << 50, ~std::uint64_t{0}}) {
    const auto huge = try_zeroed_buffer(n);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().requested, n);
  }
}

}  // namespace
}  // namespace quoril
