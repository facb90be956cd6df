// The settings area's entry header: the preferences record, reading and writing
// settings.toml, the start-up load with its fallbacks, saving with backup and recovery file,
// and the recent documents lists.
//
// AppSettings is owned by the main thread; every subsystem changes its fields directly and
// then calls save_settings, which writes the whole record. A session whose start-up load
// found the stored files unusable carries a SettingsRecoveryState and never touches
// settings.toml or its backup: its saves go to a private recovery file instead.
#pragma once

#include "common/canvas_size.h"
#include "settings/app_settings.h"

#include "files/file_syscalls.h"
#include "files/staged_write.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quoril {

// Why a settings document could not be read: the message in its fixed wording, the key path
// to the value ("workspaces[2].name") and the value's position in the text (1-based; 0 when
// unknown). The loader shows none of it; tests and diagnostics do.
struct SettingsReadError {
  std::string message;
  std::string key;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// Parses a settings document and reads its root table; an empty text gives the defaults.
std::expected<AppSettings, SettingsReadError> parse_settings_text(std::string_view text);

// The whole record as the text of settings.toml, or why it cannot be written.
std::expected<std::string, std::string> encode_settings(const AppSettings& settings);

// The repairs a freshly read record gets before use: gradient stops sanitised, colour
// history deduplicated and cut to 24, at most 64 palettes with the active index in range, the
// eyedropper radius at most 300, unusable pressure curves dropped, pressure profiles
// filtered, and Home thumbnail names that are not one plain file name forgotten.
void repair_settings(AppSettings& settings);

// The profile filter of the repair: trims `profile.device`, refuses an empty or already kept
// name or an unusable curve, and otherwise keeps the sanitised curve and notes the name.
bool keep_pressure_profile(std::vector<std::string>& kept_names, DevicePressureProfile& profile);

// ---- files ---------------------------------------------------------------------------------

struct SettingsFileMissing {};
struct SettingsFileLoaded {
  AppSettings settings;
};
struct SettingsFileFailed {
  std::string problem;  // a full sentence ending with a full stop
};
using SettingsFileLoad = std::variant<SettingsFileMissing, SettingsFileLoaded, SettingsFileFailed>;

// Reads, parses and repairs one settings file.
SettingsFileLoad read_settings_file(const std::filesystem::path& path);

// settings.toml in the settings folder, which is created (with its parents) on the way;
// none without a settings folder.
std::optional<std::filesystem::path> settings_file_path();

// The path with ".bak" appended: settings.toml.bak.
std::filesystem::path backup_file_path(const std::filesystem::path& path);

// The session's record: settings.toml, else its backup, else the defaults. Never fails;
// falling back from a file that exists but cannot be used attaches a recovery state.
AppSettings load_settings();
// The same for a given settings.toml path (none: the defaults).
AppSettings load_settings_from(const std::optional<std::filesystem::path>& settings_path);

// Writes the whole record: settings.toml then its backup, or the session's recovery file.
// A write that succeeded may still carry a notice: its durability could not be confirmed, or
// the previous version could not be removed and was left beside it.
using SettingsSaved = std::optional<WriteWarningNotice>;
std::expected<SettingsSaved, std::string> save_settings(const AppSettings& settings);
void save_settings_quietly(const AppSettings& settings);
std::expected<SettingsSaved, std::string> write_settings_file(const AppSettings& settings,
                                                              const std::filesystem::path& settings_path);

// Full sync of an open folder, then close; 0 or the errno of the sync.
int sync_dir_and_close(UniqueFd folder);
std::string settings_dir_sync_error(int error_number);

// The body of the "Settings recovery" notice; none without a recovery state.
std::optional<std::string> settings_recovery_notice(
    const std::shared_ptr<SettingsRecoveryState>& state);

// ---- recent documents lists ------------------------------------------------------------------

inline constexpr std::size_t kRecentFilesMax = 8;
inline constexpr std::size_t kRecentBooksMax = 8;
inline constexpr std::size_t kHomeRecentMax = 24;

// Equal when both are absolute or both relative and their names match one by one; repeated
// separators, a trailing separator and "." after the first component are ignored.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

void note_recent_file(AppSettings& settings, const std::filesystem::path& path);
void note_recent_book(AppSettings& settings, const std::filesystem::path& path);

// Once per set of preferences (`home_seeded`): a Home list still empty is filled from the
// recent documents and then the recent Books, each dated by its file's last change, newest
// first, at most 24. True when it ran.
bool seed_home_recent(AppSettings& settings);
void note_home_recent(AppSettings& settings, const std::filesystem::path& path,
                      HomeRecentKind kind, std::optional<CanvasSize> size,
                      std::optional<std::string_view> mode);
void set_home_recent_thumb(std::vector<HomeRecentEntry>& home_recent,
                           const std::filesystem::path& path, std::string thumb);
// Removes the path's entry and returns its thumbnail file name, if it had one.
std::optional<std::string> take_home_recent_entry(AppSettings& settings,
                                                  const std::filesystem::path& path);

// One plain file name: not empty, no '/', no NUL, not "." or "..". Only such a thumbnail name
// is ever joined to the thumbnails folder.
bool is_plain_file_name(std::string_view name);

}  // namespace quoril
