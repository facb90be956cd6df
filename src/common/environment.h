// The four environment settings that tune the program. Each is read from the environment at
// the first use of its value and never again: a change to the environment afterwards has no
// effect. The parse_* functions hold the rules and take the variable's raw bytes (none when
// it is unset), so the rules are testable without touching the process environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quoril {

inline constexpr std::uint64_t kDefaultBackupIntervalSecs = 120;
inline constexpr std::uint64_t kMinBackupIntervalSecs = 5;
inline constexpr std::uint64_t kDefaultCachePages = 32;
inline constexpr std::uint64_t kMinCachePages = 8;

enum class PresentMode { Fifo, NoVsync };

// "MORVINEL_CLASSIC_SAVE": true (save as a ZIP container) when unset, empty or exactly "0";
// any other bytes ("00", " 0", "1") select the single record stream.
bool parse_container_save_switch(std::optional<std::string_view> value);
// "MORVINEL_AUTOSAVE_SECS": an unsigned decimal with an optional leading "+" and nothing
// else; unset, unparsable, past 64 bits or below 5 gives 120. No upper bound.
std::uint64_t parse_backup_interval(std::optional<std::string_view> value);
// "MORVINEL_CACHE_PAGES": the same number form; unset or unparsable gives 32, below 8
// gives 8. No upper bound.
std::uint64_t parse_cache_pages(std::optional<std::string_view> value);
// "MORVINEL_PRESENT": exactly "novsync" presents without vertical sync; anything else FIFO.
PresentMode parse_present_mode(std::optional<std::string_view> value);

// The process-wide values, each read once.
bool container_save_switch();
std::uint64_t backup_interval_secs();
std::uint64_t cache_page_budget();
PresentMode present_mode();

}  // namespace quoril
