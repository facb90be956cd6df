#include "common/environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace quoril;

namespace {
const std::optional<std::string_view> kUnset;
}

TEST(Environment, ContainerSaveSwitch) {
  // true: ZIP container; false: single record stream.
  EXPECT_TRUE(parse_container_save_switch(kUnset));
  for (const char* zip : {"", "0"}) EXPECT_TRUE(parse_container_save_switch(zip)) << zip;
  for (const char* stream : {"00", "1", " 0", "0 ", "yes", "\xff"})
    EXPECT_FALSE(parse_container_save_switch(stream)) << stream;
}

TEST(Environment, BackupInterval) {
  EXPECT_EQ(parse_backup_interval(kUnset), 120u);
  const struct {
    const char* text;
    std::uint64_t secs;
  } cases[] = {
      {"", 120},  {"abc", 120}, {"4", 120},   {"+", 120},      {"-5", 120},  {" 5", 120},
      {"5 ", 120}, {"++5", 120}, {"5", 5},     {"+300", 300},  {"86400", 86400},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", 120},  {"\xff" "5", 120},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_backup_interval(c.text), c.secs) << c.text;
}

TEST(Environment, CachePages) {
  EXPECT_EQ(parse_cache_pages(kUnset), 32u);
  const struct {
    const char* text;
    std::uint64_t pages;
  } cases[] = {
      {"", 32},   {"a", 32},   {"-4", 32},   {"12x", 32}, {"+", 32},  {" 9", 32},
      {"99999999999999999999", 32},  {"+12", 12}, {"0", 8},  {"3", 8},
      {"8", 8},   {"100", 100}, {"64", 64},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cache_pages(c.text), c.pages) << c.text;
}

TEST(Environment, PresentMode) {
  EXPECT_EQ(parse_present_mode(kUnset), PresentMode::Fifo);
  EXPECT_EQ(parse_present_mode("novsync"), PresentMode::NoVsync);
  for (const char* other : {"", "NOVSYNC", "novsync ", " novsync", "vsync"})
    EXPECT_EQ(parse_present_mode(other), PresentMode::Fifo) << other;
}

TEST(Environment, ReadOnceAtFirstUse) {
  ::setenv("MORVINEL_AUTOSAVE_SECS", "+300", 1);
  ::setenv("MORVINEL_CLASSIC_SAVE", "1", 1);
  EXPECT_EQ(backup_interval_secs(), 300u);
  EXPECT_FALSE(container_save_switch());
  ::setenv("MORVINEL_AUTOSAVE_SECS", "60", 1);
  ::unsetenv("MORVINEL_CLASSIC_SAVE");
  EXPECT_EQ(backup_interval_secs(), 300u);
  EXPECT_FALSE(container_save_switch());
  ::unsetenv("MORVINEL_AUTOSAVE_SECS");
}
