#include "records/capped_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace quoril {
namespace {

TEST(CappedDocumentBuffer, LimitIsInclusiveAndRefusalsChangeNothing) {
  CappedDocumentBuffer buf;
  buf.limit = 1048576;  // 1 MiB keeps the test light
  std::vector<std::uint8_t> chunk(buf.limit - 3, 7);
  ASSERT_TRUE(capped_write(buf, chunk));
  std::vector<std::uint8_t> four(4, 1), three(3, 2);
  auto refused = capped_write(buf, four);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "document exceeds the 1 MiB safety limit");
  EXPECT_EQ(buf.bytes.size(), buf.limit - 3);
  ASSERT_TRUE(capped_write(buf, three));
  EXPECT_EQ(buf.bytes.size(), buf.limit);
  EXPECT_TRUE(capped_write(buf, {}));  // an empty write to a full buffer succeeds
  EXPECT_EQ(buf.bytes.back(), 2);
}

TEST(CappedDocumentBuffer, DefaultLimitIs128MiB) {
  CappedDocumentBuffer buf;
  EXPECT_EQ(buf.limit, 134217728u);
  std::vector<std::uint8_t> all(134217728, 0);
  ASSERT_TRUE(capped_write(buf, all));
  std::uint8_t one = 0;
  auto refused = capped_write(buf, std::span(&one, 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "document exceeds the 128 MiB safety limit");
  EXPECT_EQ(buf.bytes.size(), 134217728u);
}

}  // namespace
}  // namespace quoril
