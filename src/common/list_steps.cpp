#include "common/list_steps.h"

namespace quoril {

std::vector<ListedEntry> listed_present_entries(std::span<const PresenceEntry> entries,
                                                const std::unordered_set<std::uint64_t>& keys) {
  std::vector<ListedEntry> out;
  for (const PresenceEntry& e : entries)
    if (keys.contains(e.key) && e.present == 1 && e.kind != 0) out.push_back({e.key, e.content, e.kind, e.extra});
  return out;
}

std::vector<std::pair<std::uint64_t, std::uint8_t>> flagged_entry_values(std::span<const FlaggedEntry> entries) {
  std::vector<std::pair<std::uint64_t, std::uint8_t>> out;
  for (const FlaggedEntry& e : entries)
    if (e.flag == 1) out.emplace_back(e.value, e.byte);
  return out;
}

std::optional<std::size_t> next_matching_menu_entry(std::span<const MenuSearchEntry> entries, std::string_view query,
                                                    std::size_t& cursor) {
  while (cursor < entries.size()) {
    const MenuSearchEntry& e = entries[cursor++];
    std::string label = e.label;
    for (char& c : label)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (label.find(query) != std::string::npos || e.keywords.find(query) != std::string::npos) return cursor - 1;
  }
  return std::nullopt;
}

}  // namespace quoril
