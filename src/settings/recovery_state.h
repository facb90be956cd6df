// The session-wide state of a session whose start-up load found the stored settings files
// unusable. Its saves never touch settings.toml or its backup; they go to a private
// recovery file, and each replacement first proves that the file is still the one this
// session wrote (same device and inode, same bytes). Every field is read and changed with
// the mutex held; an exception that leaves a holder marks the state broken for good.
#pragma once

#include "files/file_syscalls.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace quoril {

struct SettingsRecoveryState {
  std::mutex mutex;
  // The recovery file's path, or why no such file could be named.
  std::variant<std::filesystem::path, std::string> recovery_file;
  bool identity_retained = false;
  FileIdentity identity;  // of the recovery file as this session last wrote it
  std::filesystem::path settings_path;
  std::string startup_problem;  // the notice sentence composed by the load
  std::optional<std::string> last_written;
  std::optional<std::string> last_failure;
  bool broken = false;
};

}  // namespace quoril
