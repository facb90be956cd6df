#include "common/assert.h"
#include "common/process_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace quoril;

TEST(ProcessValues, SrgbToLinear) {
  const auto& t = srgb_to_linear_table();
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_EQ(t[255], 1.0f);
  EXPECT_EQ(t[10], 10.0f / 255.0f / 12.92f);  // on the linear segment
  EXPECT_EQ(t[11], std::pow((11.0f / 255.0f + 0.055f) / 1.055f, 2.4f));  // just past it
  for (int i = 1; i < 256; ++i) EXPECT_LT(t[i - 1], t[i]);
}

TEST(ProcessValues, EightBitTables) {
  const auto& scale = linear_light_scale_table();
  const auto& product = product8_table();
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(scale[v * 256 + 255], v) << v;
    EXPECT_EQ(scale[v * 256 + 0], 0) << v;
    EXPECT_EQ(product[255 * 256 + v], v) << v;
    EXPECT_EQ(product[v * 256 + 0], 0) << v;
  }
  EXPECT_EQ(product[128 * 256 + 128], 64);
  EXPECT_EQ(product[65535], 255);
}

TEST(ProcessValues, SessionIdIsBuiltOnce) {
  EXPECT_EQ(format_session_id(4242, 0x17f3a2b4c5d6e7f8, 0), "4242-17f3a2b4c5d6e7f8-0");
  EXPECT_EQ(format_session_id(1, 0, 26), "1-0-1a");
  const std::string& id = session_id();
  EXPECT_TRUE(std::regex_match(id, std::regex(std::to_string(::getpid()) + "-[0-9a-f]+-0"))) << id;
  std::vector<std::thread> threads;
  std::vector<const std::string*> seen(4);
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = &session_id(); });
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, &id);
  EXPECT_EQ(input_reference_instant(), input_reference_instant());
}

