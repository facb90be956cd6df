// Loading the session's preferences: settings.toml, else its backup, else the defaults, with
// a recovery state whenever a file that exists could not be used.
#include "settings/settings.h"

#include "settings/random_name.h"
#include "settings/recovery_state.h"
#include "settings/settings_folder.h"
#include "settings/toml_writer.h"

#include "common/system_error.h"
#include "files/bounded_read.h"

#include <fmt/format.h>

#include <string_view>

namespace quoril {

namespace fs = std::filesystem;

namespace {

// Far beyond any real preferences file, and small enough that a huge or endless file cannot
// exhaust memory at start-up.
constexpr std::uint64_t kSettingsReadLimit = 16ull << 20;

enum class EmptyFile : std::uint8_t { IsEmptyDocument, IsMissing };

std::string read_failure_reason(const BoundedReadError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, BoundedReadError::Io>) return system_error_text(e.error_number);
        else if constexpr (std::is_same_v<E, BoundedReadError::NotRegularFile>) return "not a regular file";
        else if constexpr (std::is_same_v<E, BoundedReadError::TooLarge>)
          return fmt::format("the file is larger than the limit of {} bytes", kSettingsReadLimit);
        else return "not enough memory to read the file";
      },
      error.value);
}

struct FileRead {
  SettingsFileLoad load;
  bool empty = false;  // the file exists and holds no bytes
};

FileRead read_file(const fs::path& path, EmptyFile empty) {
  auto bytes = read_bounded_file(path, kSettingsReadLimit);
  if (!bytes) {
    if (const auto* io = std::get_if<BoundedReadError::Io>(&bytes.error().value); io && io->error_number == ENOENT)
      return {SettingsFileMissing{}};
    return {SettingsFileFailed{fmt::format("Could not read {}: {}.", path.native(), read_failure_reason(bytes.error()))}};
  }
  // An empty primary is what an interrupted copy or a full disk leaves; taking it as the
  // defaults would let the next save overwrite a good backup.
  if (bytes->empty() && empty == EmptyFile::IsMissing) return {SettingsFileMissing{}, true};
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!settings_detail::is_valid_utf8(text))
    return {SettingsFileFailed{
        fmt::format("Could not read {}: stream did not contain valid UTF-8.", path.native())}};
  auto settings = parse_settings_text(text);
  if (!settings)
    return {SettingsFileFailed{fmt::format("The settings file {} could not be parsed.", path.native())}};
  repair_settings(*settings);
  return {SettingsFileLoaded{std::move(*settings)}, bytes->empty()};
}

std::shared_ptr<SettingsRecoveryState> make_recovery_state(const fs::path& settings_path,
                                                           std::string problem) {
  auto state = std::make_shared<SettingsRecoveryState>();
  if (auto bytes = settings_detail::draw_random_bytes())
    state->recovery_file = settings_path.parent_path() /
                           ("settings-recovery-" + settings_detail::hex_digits(*bytes) + ".toml");
  else
    state->recovery_file = fmt::format("could not name a private settings recovery file: {}",
                                       system_error_text(bytes.error()));
  state->settings_path = settings_path;
  state->startup_problem = std::move(problem);
  return state;
}

}  // namespace

SettingsFileLoad read_settings_file(const fs::path& path) {
  return read_file(path, EmptyFile::IsEmptyDocument).load;
}

std::optional<fs::path> settings_file_path() {
  auto folder = settings_folder();
  if (!folder) return std::nullopt;
  std::error_code ignored;  // a failure shows in the read or write that follows
  fs::create_directories(*folder, ignored);
  return *folder / "settings.toml";
}

fs::path backup_file_path(const fs::path& path) {
  return fs::path(path.native() + ".bak");
}

AppSettings load_settings() { return load_settings_from(settings_file_path()); }

AppSettings load_settings_from(const std::optional<fs::path>& settings_path) {
  if (!settings_path) return AppSettings{};
  FileRead primary = read_file(*settings_path, EmptyFile::IsMissing);
  if (auto* loaded = std::get_if<SettingsFileLoaded>(&primary.load)) return std::move(loaded->settings);

  const auto* primary_failed = std::get_if<SettingsFileFailed>(&primary.load);
  // An empty primary is treated as missing, but a notice says what is true of it.
  const std::string primary_problem =
      primary_failed  ? primary_failed->problem
      : primary.empty ? fmt::format("The settings file {} is empty.", settings_path->native())
                      : std::string("The primary settings file was not found.");
  SettingsFileLoad backup = read_settings_file(backup_file_path(*settings_path));

  AppSettings settings;
  std::optional<std::string> notice;
  if (auto* loaded = std::get_if<SettingsFileLoaded>(&backup)) {
    settings = std::move(loaded->settings);
    if (primary_failed)
      notice = fmt::format("{} Quoril is using the last readable backup for this session.", primary_problem);
  } else if (const auto* failed = std::get_if<SettingsFileFailed>(&backup)) {
    notice = fmt::format("{} {} This session starts with temporary default preferences.", primary_problem,
                         failed->problem);
  } else if (primary_failed) {
    notice = fmt::format("{} No backup was found, so this session starts with temporary default preferences.",
                         primary_problem);
  }
  if (notice) settings.recovery_state = make_recovery_state(*settings_path, std::move(*notice));
  return settings;
}

}  // namespace quoril
