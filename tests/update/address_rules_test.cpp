#include "update/address_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace quoril {
namespace {

TEST(UpdateAddress, SafeAddressRules) {
  const std::string long_path = "https://a.example/" + std::string(2048 - 18, 'x');
  ASSERT_EQ(long_path.size(), 2048u);
  struct Case {
    std::string address;
    bool safe;
  };
  const Case cases[] = {
      {"https://", false},
      {"https://quoril.example", true},
      {"HTTPS://quoril.example/", false},
      {"http://quoril.example/", false},
      {"https://user@quoril.example/", false},
      {"https://quoril.example/a@b", true},
      {"https://quoril.example/#top", false},
      {"https://[::1]/", false},
      {"https://quoril.example:1:2/", false},
      {"https://quoril.example:/", false},
      {"https://quoril.example:0/", false},
      {"https://quoril.example:65536/", false},
      {"https://quoril.example:+443/", false},
      {"https://quoril.example:65535/", true},
      {"https://-quoril.example/", false},
      {"https://quoril-.example/", false},
      {"https://quoril..example/", false},
      {"https://.quoril.example/", false},
      {"https://quoril.example./", false},
      {"https://192.168.0.1/record", true},
      {"https://quoril.example/a b", false},
      {"https://quoril.example/a<b", false},
      {"https://quoril.example/a\"b", false},
      {"https://quoril.example/{|}^~?q=1", true},
      {"https://quoril.example/\xc3\xa9", false},
      {long_path, true},
      {long_path + "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_safe_update_address(c.address), c.safe) << c.address;
}

TEST(UpdateAddress, DownloadDomain) {
  EXPECT_TRUE(is_allowed_download_address("https://quoril.example/a", "quoril.example"));
  EXPECT_TRUE(is_allowed_download_address("https://dl.QUORIL.example:8443/a", "quoril.example"));
  EXPECT_FALSE(is_allowed_download_address("https://evilquoril.example/a", "quoril.example"));
  EXPECT_FALSE(is_allowed_download_address("https://example/a", "quoril.example"));
  EXPECT_FALSE(is_allowed_download_address("https://quoril.example.evil/a", "quoril.example"));
}

TEST(UpdateAddress, ReleaseVersionTexts) {
  for (const char* good : {"1.2", "v1.2.3-beta.1", "10", "1.2.3+build-7"})
    EXPECT_TRUE(is_valid_release_version(good)) << good;
  for (const char* bad : {"1..2", "1.2.3.4", "v", "1.2-", "01.x", "1.2.3-a_b", "", "99999999999999999999"})
    EXPECT_FALSE(is_valid_release_version(bad)) << bad;
}

TEST(UpdateAddress, ReleaseOrder) {
  struct Case {
    std::string text;
    ReleaseVersion v;
  };
  const Case cases[] = {
      {"v1.2.3", {1, 2, 3}},   {"1.2.3", {1, 2, 3}},        {"vv2", {2, 0, 0}},     {"1.2", {1, 2, 0}},
      {"1.2.3.9", {1, 2, 3}},  {"1.2.3-beta.4", {1, 2, 3}}, {"+1.2.3", {0, 0, 0}},  {"1.x.3", {1, 0, 3}},
      {"99999999999999999999.1", {0, 1, 0}}, {" 1.0.0\n", {1, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_release_version(c.text), c.v) << c.text;
  EXPECT_GT(parse_release_version("0.10.0"), parse_release_version("0.9.0"));
  EXPECT_EQ(parse_release_version("0.9.0-hotfix"), parse_release_version("0.9.0"));
}

}  // namespace
}  // namespace quoril
