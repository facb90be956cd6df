// The per-user settings folder: $XDG_CONFIG_HOME/quoril, else ~/.config/quoril.
//
// It is decided once per process, on first use, from any thread; every later call returns
// the same answer without touching the file system. Callers join their own file names to it
// (settings.toml, brushes.dat, crash.log, autosave/, thumbs/, updates/) and treat none as
// having nowhere to store anything. The folder is not created here, except by a migration
// from the legacy folder; whoever stores a file creates it with its parents.
#pragma once

#include <filesystem>
#include <optional>

namespace quoril {

// The process-wide answer, computed by the first call through prepare_settings_folder.
std::optional<std::filesystem::path> settings_folder();

// Makes settings_folder() answer `folder` for the guard's life, then the previous answer again.
// For tests, which run many homes in one process; the program never installs one.
class ScopedSettingsFolder {
 public:
  explicit ScopedSettingsFolder(std::optional<std::filesystem::path> folder);
  ~ScopedSettingsFolder();
  ScopedSettingsFolder(const ScopedSettingsFolder&) = delete;
  ScopedSettingsFolder& operator=(const ScopedSettingsFolder&) = delete;

 private:
  std::optional<std::filesystem::path> folder_;
  const std::optional<std::filesystem::path>* previous_;
};

// The body run once by settings_folder: resolves the folder and, when it does not exist yet
// but the legacy folder does, copies the legacy folder into place under the migration lock.
// Returns none only without a home directory, or when the migration lock could not be taken
// and the folder still does not exist. Migration failures are not reported.
std::optional<std::filesystem::path> prepare_settings_folder();

}  // namespace quoril
