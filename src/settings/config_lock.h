// A named inter-process lock: an exclusive flock on a lock file in a folder, taken without
// blocking and retried every 10 ms until a timeout. The lock lives as long as the ConfigLock
// and disappears with the process, so a dead holder never leaves a stale lock. The lock file
// is never deleted, written or truncated; its content plays no part.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quoril {

class ConfigLock {
 public:
  ConfigLock(ConfigLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ConfigLock& operator=(ConfigLock&& other) noexcept;
  ConfigLock(const ConfigLock&) = delete;
  ConfigLock& operator=(const ConfigLock&) = delete;
  ~ConfigLock() { release(); }

  // Unlocks (ignoring an error) and closes the lock file; later calls do nothing.
  void release() noexcept;
  bool held() const { return fd_ >= 0; }

 private:
  friend std::expected<ConfigLock, std::string> acquire_config_lock(
      const std::filesystem::path&, std::string_view, std::uint64_t);
  explicit ConfigLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Creates `folder` with its parents when missing, opens `folder/file_name` (refusing a
// symbolic link, close-on-exec, 0600) and takes the lock. A timeout of 0 makes exactly one
// attempt. Errors are full texts naming the lock file.
std::expected<ConfigLock, std::string> acquire_config_lock(const std::filesystem::path& folder,
                                                           std::string_view file_name,
                                                           std::uint64_t timeout_seconds);

}  // namespace quoril
