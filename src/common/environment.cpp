#include "common/environment.h"

#include <cstdlib>
#include <limits>

namespace quoril {
namespace {

std::optional<std::string_view> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// "+"? digits+, nothing else, within 64 bits. Text that is not ASCII never parses, so a
// value that is not valid UTF-8 falls to the default like any other unparsable text.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

bool parse_container_save_switch(std::optional<std::string_view> value) {
  return !value || value->empty() || *value == "0";
}

std::uint64_t parse_backup_interval(std::optional<std::string_view> value) {
  const auto secs = value ? parse_unsigned(*value) : std::nullopt;
  return secs && *secs >= kMinBackupIntervalSecs ? *secs : kDefaultBackupIntervalSecs;
}

std::uint64_t parse_cache_pages(std::optional<std::string_view> value) {
  const auto pages = value ? parse_unsigned(*value) : std::nullopt;
  if (!pages) return kDefaultCachePages;
  return *pages < kMinCachePages ? kMinCachePages : *pages;
}

PresentMode parse_present_mode(std::optional<std::string_view> value) {
  return value == "novsync" ? PresentMode::NoVsync : PresentMode::Fifo;
}

// Function-local statics: built once, by the first caller, thread-safely.
bool container_save_switch() {
  static const bool value = parse_container_save_switch(variable("MORVINEL_CLASSIC_SAVE"));
  return value;
}

std::uint64_t backup_interval_secs() {
  static const std::uint64_t value = parse_backup_interval(variable("MORVINEL_AUTOSAVE_SECS"));
  return value;
}

std::uint64_t cache_page_budget() {
  static const std::uint64_t value = parse_cache_pages(variable("MORVINEL_CACHE_PAGES"));
  return value;
}

PresentMode present_mode() {
  static const PresentMode value = parse_present_mode(variable("MORVINEL_PRESENT"));
  return value;
}

}  // namespace quoril
