/*
 * Builds the texts, names and checks a Book needs and keeps no state of its own. Titles and errors
 * pass through shorten_text before they enter a message, and page_display_label names a page the
 * same way in the damage report's sentence and in its error list. Warnings gather in a
 * PageWarnings that the caller holds over several calls, until page_warning_lines turns it into
 * lines. Only canonical_paths_equal asks the file system; the others work on their arguments.
 */
#include "book/book_text.h"

#include "common/unicode_text.h"
#include "common/utf8_lossy.h"

#include <fmt/format.h>

#include <cmath>
#include <span>

namespace quoril {

namespace {

// Zero counts as one digit, and 1000 goes through 100 and 10 to 1 and gives 4.
std::size_t decimal_digits(std::uint64_t n) {
  std::size_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// "a", "a and b", "a, b and c".
std::string join_items(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  if (items.size() == 1) return items.front();
  std::string head;
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    if (i > 0) head += ", ";
    head += items[i];
  }
  return fmt::format("{} and {}", head, items.back());
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

// Returns the first failure, so each check can rely on the ones before it. Zero edges, the
// defaults of NewBookSettings, are refused.
std::expected<void, std::string> validate_book_page_setup(const NewBookSettings& s) {
  if (s.page_width < 1 || s.page_width > 16384 || s.page_height < 1 || s.page_height > 16384)
    return std::unexpected(fmt::format("book page width and height must each be between 1 and {} pixels", 16384));
  if (!std::isfinite(s.dpi) || !(s.dpi > 0.0f))
    return std::unexpected(std::string("book page DPI must be a finite positive number"));
  // Both edges are at most 16384 here, so the product cannot overflow 64 bits.
  const std::uint64_t bytes = std::uint64_t{s.page_width} * s.page_height * 18;
  // At 18 bytes a pixel, 16384 x 16384 needs 4608 MiB and fails against 3072 MiB although both
  // edges are in range. The message rounds up, so a page just above the limit reads 3073 MiB and
  // not the limit itself.
  if (bytes > kBookWorkingMemoryLimit)
    return std::unexpected(fmt::format(
        "a {}x{} Book page would require about {} MiB of full-canvas working memory, above Quoril's {} MiB safety "
        "limit. Choose a smaller page size",
        s.page_width, s.page_height, (bytes + (1u << 20) - 1) >> 20, kBookWorkingMemoryLimit >> 20));
  constexpr std::string_view label = "book default page setup";
  if (!std::isfinite(s.page_setup.bleed) || !std::isfinite(s.page_setup.safe))
    return std::unexpected(fmt::format("{} bleed and safe margins must be finite numbers", label));
  if (s.page_setup.bleed < 0.0f || s.page_setup.safe < 0.0f)
    return std::unexpected(fmt::format("{} bleed and safe margins cannot be negative", label));
  return {};
}

// canonical fails for a path that does not exist, so two spellings of a missing file, such as
// "x/../b" and "b", count as different.
bool canonical_paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto resolved = [](const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::path c = std::filesystem::canonical(p, ec);
    return ec ? p : c;
  };
  return resolved(a) == resolved(b);
}

// Steps by the decoded length of each character, so that the cut falls between characters. The
// dots come on top of n: "abcd" gives "ab..." for n = 2 and comes back unchanged for n = 4.
std::string shorten_text(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t kept = 0; i < text.size() && kept < n; ++kept) i += decode_utf8_at(text, i).len;
  if (i >= text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "...";
}

// The index counts from 0, the label from 1. Index 2 with the title " Page 3 " gives plain "Page
// 3", since the trimmed title only repeats the label.
std::string page_display_label(std::size_t index, std::string_view title) {
  std::string label = fmt::format("Page {}", index + 1);
  const std::string shown = shorten_text(trim_white_space(title), kBookTitleShown);
  if (shown.empty() || shown == label) return label;
  return fmt::format("{} ({})", label, shown);
}

// The limit covers the whole collection, not one page. With 14 lines held, a page with 5 messages
// adds 2 and raises omitted by 3.
void collect_page_warnings(PageWarnings& warnings, std::size_t index, std::string_view title,
                           const std::vector<std::string>& messages) {
  for (const std::string& message : messages) {
    if (warnings.lines.size() >= kBookReportLines) {
      // The loop runs on past the limit just to count. The count stops at its maximum, as wrapping
      // to 0 would hide the omission.
      if (warnings.omitted != ~std::uint64_t{0}) ++warnings.omitted;
      continue;
    }
    warnings.lines.push_back(fmt::format("Page {} ({}): {}", index + 1, shorten_text(title, kBookTitleShown),
                                         shorten_text(message, kBookErrorShown)));
  }
}

std::vector<std::string> page_warning_lines(const PageWarnings& warnings) {
  std::vector<std::string> lines = warnings.lines;
  if (warnings.omitted > 0)
    lines.push_back(fmt::format("{} additional Book page warning(s) omitted", warnings.omitted));
  return lines;
}

std::string damaged_page_error_list(const std::vector<DamagedPage>& damaged) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < damaged.size() && i < kBookReportLines; ++i)
    lines.push_back(fmt::format("{}: {}", page_display_label(damaged[i].index, damaged[i].title),
                                shorten_text(damaged[i].error, kBookErrorShown)));
  if (damaged.size() > kBookReportLines)
    lines.push_back(fmt::format("{} more page(s) could not be read", damaged.size() - kBookReportLines));
  return join_lines(lines);
}

// Expects at least one damaged page, as the wording has no form for zero. The body says which
// pages failed, what became of the file, the errors and, when there are warnings, what was
// restored only in part.
BookNotice book_damage_report(const std::vector<DamagedPage>& damaged, const BookOrigin& origin,
                              const std::vector<std::string>& warnings) {
  const std::size_t d = damaged.size();
  BookNotice notice;
  if (origin.recovery)
    notice.title = d == 1 ? "Recovered Book has a damaged page" : fmt::format("Recovered Book has {} damaged pages", d);
  else
    notice.title = d == 1 ? "Book opened with a damaged page" : fmt::format("Book opened with {} damaged pages", d);

  std::vector<std::string> items;
  for (std::size_t i = 0; i < d && i < kBookReportLines; ++i)
    items.push_back(page_display_label(damaged[i].index, damaged[i].title));
  // The remainder is joined like one more label, so a long list ends in "and 2 more" for 18 pages.
  if (d > kBookReportLines) items.push_back(fmt::format("{} more", d - kBookReportLines));
  const std::string first = fmt::format(
      "{}{} could not be read, so {} opened as a blank page. {}", join_items(items),
      origin.recovery ? " of the recovery backup" : "", d == 1 ? "it" : "each",
      origin.recovery ? "The other pages were recovered." : "The other pages opened normally.");
  std::string second;
  if (origin.recovery && origin.name)
    second = fmt::format(
        "The recovered Book opened as an unsaved copy, so {} is untouched. Saving asks for a new name. The backup is "
        "kept, and Quoril offers it again the next time it starts.",
        *origin.name);
  else if (origin.recovery)
    second =
        "The recovered Book opened as an unsaved copy. Saving asks for a name. The backup is kept, and Quoril offers "
        "it again the next time it starts.";
  else
    second = fmt::format(
        "The Book opened as an unsaved copy, so {} is untouched and still holds the damaged page{}. Saving asks for a "
        "new name.",
        origin.name.value_or(std::string("the Book file")), d > 1 ? "s" : "");
  notice.body = fmt::format("{}\n\n{}\n\n{}", first, second, damaged_page_error_list(damaged));
  if (!warnings.empty())
    notice.body += fmt::format("\n\nSome content on the pages that opened could not be restored completely:\n{}",
                               join_lines(warnings));
  return notice;
}

std::vector<std::filesystem::path> book_page_output_paths(const std::filesystem::path& chosen,
                                                          std::uint64_t page_count, std::uint32_t page_height,
                                                          bool split, std::uint32_t strip_height) {
  const std::filesystem::path folder = chosen.has_parent_path() ? chosen.parent_path() : std::filesystem::path(".");
  std::string stem = "page";
  const std::string name = chosen.filename().string();
  // A name that is not valid UTF-8 is left out of the output names, and the stem stays "page".
  const bool valid_name = !name.empty() && !find_utf8_fault(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  if (valid_name) {
    const std::size_t dot = name.rfind('.');
    // Only the last extension goes: "comic.v2.png" gives "comic.v2", while ".png" stays whole.
    stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  }
  const std::size_t page_digits = std::max<std::size_t>(3, decimal_digits(page_count));
  const bool strips = split && strip_height > 0 && strip_height < page_height;
  // Rounds up so that a shorter last strip gets its file: 2500 rows in strips of 1000 give (2500 +
  // 999) / 1000 = 3.
  const std::uint64_t strip_count = strips ? (std::uint64_t{page_height} + strip_height - 1) / strip_height : 1;
  const std::size_t strip_digits = std::max<std::size_t>(2, decimal_digits(strip_count));
  std::vector<std::filesystem::path> out;
  for (std::uint64_t page = 1; page <= page_count; ++page) {
    if (!strips) {
      // Each padded field takes the number and then its width. Page 7 of 1200 with the stem "ink"
      // becomes ink_0007.png, so names sort in page order.
      out.push_back(folder / fmt::format("{}_{:0{}}.png", stem, page, page_digits));
      continue;
    }
    for (std::uint64_t strip = 1; strip <= strip_count; ++strip)
      out.push_back(folder / fmt::format("{}_{:0{}}_{:0{}}.png", stem, page, page_digits, strip, strip_digits));
  }
  return out;
}

std::optional<std::string> book_save_name(std::string_view typed) {
  std::string_view last;
  std::string_view rest = trim_white_space(typed);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // Empty and "." parts do not replace the last name, so "a/b/" and "a/b/." both give "b". A
    // ".." does, and is refused after the loop instead of being resolved.
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (last.empty() || last == "..") return std::nullopt;
  const std::string name(last);
  // Lossy decoding replaces invalid bytes, so any difference means the name was not valid UTF-8.
  if (utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size())) != name)
    return std::nullopt;
  std::string_view stem = name;
  if (stem.ends_with(".quorilbook")) stem.remove_suffix(std::string_view(".quorilbook").size());
  // Removing the ending can bare a space, as in "My Book .quorilbook". A lone ".quorilbook" leaves
  // nothing and gives no name.
  stem = trim_white_space(stem);
  if (stem.empty()) return std::nullopt;
  return std::string(stem);
}

bool recovery_snapshot_order(const RecoveryOrderKey& a, const RecoveryOrderKey& b) {
  const auto is_book = [](const std::filesystem::path& p) { return p.extension() == ".quorilbook"; };
  const bool book_a = is_book(a.path), book_b = is_book(b.path);
  if (book_a != book_b) return !book_a;
  // Times count between Books only; two documents go straight to the path. Inside this branch the
  // times differ, so at most one is missing.
  if (book_a && a.modified != b.modified) {
    if (!a.modified || !b.modified) return a.modified.has_value();
    return *a.modified > *b.modified;
  }
  return a.path < b.path;
}

}  // namespace quoril
