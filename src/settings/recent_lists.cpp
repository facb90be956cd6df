// The recent documents lists: newest first, at most 8 documents, 8 Books and 24 Home
// entries after any addition. Paths compare by components.
#include "settings/settings.h"

#include "files/same_file.h"

#include <algorithm>
#include <chrono>

namespace quoril {

namespace {

// Equal paths are removed before the insert, so a reopened document moves to the front instead of
// appearing twice. With a max of 8 and 8 other paths in the list, it grows to 9 and the last one,
// the oldest, is dropped.
void note_path(std::vector<std::filesystem::path>& list, const std::filesystem::path& path,
               std::size_t max) {
  std::erase_if(list, [&](const std::filesystem::path& p) { return paths_equal(p, path); });
  list.insert(list.begin(), path);
  if (list.size() > max) list.resize(max);
}

// Gives the first match or end(). The iterator must be used before the list is next changed.
std::vector<HomeRecentEntry>::iterator find_entry(std::vector<HomeRecentEntry>& list,
                                                  const std::filesystem::path& path) {
  return std::find_if(list.begin(), list.end(),
                      [&](const HomeRecentEntry& e) { return paths_equal(e.path, path); });
}

std::uint64_t seconds_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0; casting the negative count would wrap it to a huge unsigned
  // number.
  return seconds < 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(seconds), kLargestStoredInteger);
}

// A file's last change in whole seconds since the Unix epoch; 0 when it cannot be read or
// lies before the epoch.
std::uint64_t changed_seconds(const std::filesystem::path& path) {
  std::error_code error;
  const auto stamp = std::filesystem::last_write_time(path, error);
  if (error) return 0;
  // The file clock may count from another epoch than the system clock, so the stamp is converted
  // before seconds are taken from it.
  const auto since = std::chrono::file_clock::to_sys(stamp).time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(seconds), kLargestStoredInteger);
}

}  // namespace

// Fills the Home list once from the two older lists. The flag is set even when Home already has
// entries, and the result is true in that case too, because the settings changed; false means
// nothing was touched.
bool seed_home_recent(AppSettings& settings) {
  if (settings.home_seeded) return false;
  settings.home_seeded = true;
  if (!settings.home_recent.empty()) return true;
  std::vector<HomeRecentEntry> seeded;
  const auto add = [&](const std::vector<std::filesystem::path>& paths, HomeRecentKind kind) {
    for (const std::filesystem::path& path : paths) {
      HomeRecentEntry entry;
      entry.path = path;
      entry.kind = kind;
      // A file that cannot be read gets 0 here and so sorts to the end, but it stays in the list
      // unless the cut below drops it.
      entry.last_opened = changed_seconds(path);
      seeded.push_back(std::move(entry));
    }
  };
  add(settings.recent_files, HomeRecentKind::Document);
  add(settings.recent_books, HomeRecentKind::Book);
  // Equal times keep the documents before the Books, each in its list's order.
  std::stable_sort(seeded.begin(), seeded.end(),
                   [](const HomeRecentEntry& a, const HomeRecentEntry& b) { return a.last_opened > b.last_opened; });
  // Cut only after the sort, so the oldest entries go, whichever list they came from.
  if (seeded.size() > kHomeRecentMax) seeded.resize(kHomeRecentMax);
  settings.home_recent = std::move(seeded);
  return true;
}

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return paths_equal_by_components(a, b);
}

void note_recent_file(AppSettings& settings, const std::filesystem::path& path) {
  note_path(settings.recent_files, path, kRecentFilesMax);
}

void note_recent_book(AppSettings& settings, const std::filesystem::path& path) {
  note_path(settings.recent_books, path, kRecentBooksMax);
}

// An entry already in the list is taken out and reused, so fields not set here, such as thumb,
// survive. Size and mode replace the old values only when given; time and kind are replaced on
// each call.
void note_home_recent(AppSettings& settings, const std::filesystem::path& path,
                      HomeRecentKind kind, std::optional<CanvasSize> size,
                      std::optional<std::string_view> mode) {
  auto& list = settings.home_recent;
  HomeRecentEntry entry;
  if (auto it = find_entry(list, path); it != list.end()) {
    // Moved out before the erase destroys the element.
    entry = std::move(*it);
    list.erase(it);
  } else {
    entry.path = path;
  }
  entry.last_opened = seconds_since_epoch();
  entry.kind = kind;
  if (size) {
    entry.width = size->width;
    entry.height = size->height;
  }
  if (mode) entry.mode = std::string(*mode);
  list.insert(list.begin(), std::move(entry));
  if (list.size() > kHomeRecentMax) list.resize(kHomeRecentMax);
}

// Leaves the list as it is when the name is not a plain file name or the path has no entry.
// Neither the order nor last_opened changes.
void set_home_recent_thumb(std::vector<HomeRecentEntry>& home_recent,
                           const std::filesystem::path& path, std::string thumb) {
  if (!is_plain_file_name(thumb)) return;
  if (auto it = find_entry(home_recent, path); it != home_recent.end()) it->thumb = std::move(thumb);
}

// Removes the entry and hands its thumb name to the caller. An empty result means no entry, no
// thumb, or a name that is_plain_file_name refuses; in the last two cases the entry is removed all
// the same.
std::optional<std::string> take_home_recent_entry(AppSettings& settings,
                                                  const std::filesystem::path& path) {
  auto& list = settings.home_recent;
  auto it = find_entry(list, path);
  if (it == list.end()) return std::nullopt;
  std::optional<std::string> thumb = std::move(it->thumb);
  list.erase(it);
  if (thumb && !is_plain_file_name(*thumb)) return std::nullopt;
  return thumb;
}

}  // namespace quoril
