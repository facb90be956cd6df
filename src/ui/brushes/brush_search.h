// The brush library's search: a small query language (words that must all occur, !excluded
// words, #folder and @pack filters, "exact phrases"), matched case-insensitively as
// substrings of a brush's name, folder and pack; and the folder groups the rail shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

struct BrushLibraryState;

struct SearchTerm {
  enum class Kind : std::uint8_t { Exclude, Folder, Pack, Phrase, Word };
  Kind kind = Kind::Word;
  std::string text;  // trimmed, lower case, never empty
  bool operator==(const SearchTerm&) const = default;
};

std::vector<SearchTerm> parse_brush_search_query(std::string_view text);

// Lower case of a UTF-8 text (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters).
std::string brush_search_lower(std::string_view text);

// Every term passes for this brush; the texts are lower-cased here.
bool brush_matches_query(const std::vector<SearchTerm>& terms, std::string_view name, std::string_view folder,
                         std::string_view pack);

// Blender tools (5 Smudge, 6 Blur) list only the "Blend" folder; every other tool the rest.
bool brush_visible_for_tool(std::string_view folder, std::uint8_t tool);

struct BrushGroup {
  std::string name;
  std::vector<std::size_t> indices;  // library order
};

// The folders visible for the tool with their brushes: folders in order of first use in the
// library, then the user's empty folders.
std::vector<BrushGroup> brush_groups(const BrushLibraryState& state, const std::vector<std::string>& user_folders,
                                     std::uint8_t tool);
std::vector<std::size_t> brush_search_results(const BrushLibraryState& state, const std::vector<SearchTerm>& terms,
                                              std::uint8_t tool);

}  // namespace quoril
