// The Book's small rules and texts: checking a new Book's settings, page labels, text
// shortening, the capped list of page warnings, the damage report of a Book that opened with
// unreadable pages, and the output names of a PNG page export. Pure functions on plain data.
#pragma once

#include "common/rgb8.h"
#include "records/book_records.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

enum class BookBinding : std::uint32_t { LeftBound = 0, RightBound = 1 };

// What the New Book dialog hands over.
struct NewBookSettings {
  std::optional<Rgb8> paper_color;
  std::uint32_t page_width = 0;
  std::uint32_t page_height = 0;
  float dpi = 300.0f;
  PageSetup page_setup;
  BookBinding binding = BookBinding::LeftBound;
  bool right_to_left = false;
  bool option_flag = false;
};

inline constexpr std::uint64_t kBookWorkingMemoryLimit = 3'221'225'472;
inline constexpr std::size_t kBookTitleShown = 80;
inline constexpr std::size_t kBookErrorShown = 1024;
inline constexpr std::size_t kBookReportLines = 16;

std::expected<void, std::string> validate_book_page_setup(const NewBookSettings& settings);

// The first n characters (Unicode scalar values), then "..." when more followed.
std::string shorten_text(std::string_view text, std::size_t n);
// Whether two paths name the same file: each resolved where it can be, then compared part by
// part (a path that cannot be resolved is compared as given).
bool canonical_paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

// "Page {}" with the title in parentheses when it says more than the label.
std::string page_display_label(std::size_t index, std::string_view title);

// At most 16 lines "Page {} ({}): {}", the rest counted.
struct PageWarnings {
  std::vector<std::string> lines;
  std::uint64_t omitted = 0;
};
void collect_page_warnings(PageWarnings& warnings, std::size_t index, std::string_view title,
                           const std::vector<std::string>& messages);
// The lines, then "{} additional Book page warning(s) omitted" when some were not kept.
std::vector<std::string> page_warning_lines(const PageWarnings& warnings);

struct DamagedPage {
  std::size_t index = 0;
  std::string title;
  std::string error;
};

// "{label}: {error}" for the first 16, then "{} more page(s) could not be read".
std::string damaged_page_error_list(const std::vector<DamagedPage>& damaged);

struct BookNotice {
  std::string title;
  std::string body;
};
// Where the Book came from, for the damage report's wording.
struct BookOrigin {
  bool recovery = false;
  std::optional<std::string> name;  // the display name of the Book file (none for a recovery without one)
};
BookNotice book_damage_report(const std::vector<DamagedPage>& damaged, const BookOrigin& origin,
                              const std::vector<std::string>& warnings);

// The PNG files of a page export, in page order and within a page in strip order.
std::vector<std::filesystem::path> book_page_output_paths(const std::filesystem::path& chosen,
                                                          std::uint64_t page_count, std::uint32_t page_height,
                                                          bool split, std::uint32_t strip_height);

// The name a typed Book name saves under ("{name}.quorilbook" in the Documents folder): the
// typed text trimmed, only its last path component (a plain name, not "." or ".."), valid
// UTF-8, without a ".quorilbook" ending, trimmed again. None when nothing usable is left.
std::optional<std::string> book_save_name(std::string_view typed);

// Recovery snapshots are offered documents first (by path), then Books, the newest first
// (one with a known modification time before one without; equal ones by path), so the Book
// that opens is the last one worked on.
struct RecoveryOrderKey {
  std::filesystem::path path;
  std::optional<std::pair<std::int64_t, std::int64_t>> modified;  // seconds, nanoseconds
};
bool recovery_snapshot_order(const RecoveryOrderKey& a, const RecoveryOrderKey& b);

}  // namespace quoril
