// Filters and step walks over the plain lists that the save model, the Home screen and the
// menus keep: which keyed entries are listed and present, which flagged values are set, and
// the next menu entry a search text matches. Pure functions of their inputs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quoril {

// ---- Keyed entries with a presence flag
struct PresenceEntry {
  std::uint64_t key = 0;
  std::array<std::uint8_t, 16> content{};
  std::uint8_t kind = 0;      // 0: no kind (never listed)
  std::uint8_t present = 0;   // 1: present
  std::array<std::uint8_t, 2> extra{};
  bool operator==(const PresenceEntry&) const = default;
};
struct ListedEntry {
  std::uint64_t key = 0;
  std::array<std::uint8_t, 16> content{};
  std::uint8_t kind = 0;
  std::array<std::uint8_t, 2> extra{};
  bool operator==(const ListedEntry&) const = default;
};
// The entries whose key is in `keys`, whose presence flag is 1 and whose kind is not 0, in
// list order, without their presence flag.
std::vector<ListedEntry> listed_present_entries(std::span<const PresenceEntry> entries,
                                                const std::unordered_set<std::uint64_t>& keys);

// ---- Flagged values
struct FlaggedEntry {
  std::uint8_t flag = 0;  // 1: set
  std::uint64_t value = 0;
  std::uint8_t byte = 0;
};
// (value, byte) of every entry whose flag is 1, in list order.
std::vector<std::pair<std::uint64_t, std::uint8_t>> flagged_entry_values(std::span<const FlaggedEntry> entries);

// ---- Menu search
struct MenuSearchEntry {
  std::string label;
  std::string keywords;
};
// One step of the walk from `cursor`: the index of the next entry whose label, lower-cased,
// contains the query, or else whose keyword text (as written) contains it; the cursor moves
// past it. None at the end of the list.
std::optional<std::size_t> next_matching_menu_entry(std::span<const MenuSearchEntry> entries, std::string_view query,
                                                    std::size_t& cursor);

}  // namespace quoril
