/*
 * Takes an flock on a file and hands it back as a move-only owner of the descriptor.
 * acquire_config_lock creates the folder, opens the file, then polls flock until it succeeds,
 * fails for good or passes the deadline. From the successful flock on, the descriptor belongs to
 * the ConfigLock; the error exits after the open close it themselves. A released or moved-from
 * ConfigLock holds -1, which turns release into a no-op.
 */
#include "settings/config_lock.h"

#include "common/system_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quoril {


ConfigLock& ConfigLock::operator=(ConfigLock&& other) noexcept {
  if (this != &other) {
    // The lock already held here goes first; overwriting fd_ would leak its descriptor and keep
    // that lock taken.
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void ConfigLock::release() noexcept {
  if (fd_ < 0) return;
  (void)::flock(fd_, LOCK_UN);
  (void)::close(fd_);
  fd_ = -1;
}

std::expected<ConfigLock, std::string> acquire_config_lock(const std::filesystem::path& folder,
                                                           std::string_view file_name,
                                                           std::uint64_t timeout_seconds) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("could not create the lock folder ({})",
                                             system_error_text(ec.value())));

  const std::filesystem::path path = folder / std::filesystem::path(file_name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::unexpected(fmt::format("could not open the config lock ({})", system_error_text(errno)));

  // Keep the lock file private; a file we may not change is still usable as a lock.
  (void)::fchmod(fd, 0600);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  // A timeout too large for the clock waits as long as the clock can count, not zero.
  const auto max_wait = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
  // Comparing whole seconds before adding keeps now + timeout from overflowing the clock.
  const Clock::time_point deadline =
      timeout_seconds >= static_cast<std::uint64_t>(max_wait.count())
          ? Clock::time_point::max()
          : now + std::chrono::seconds(timeout_seconds);

  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return ConfigLock(fd);
    // Saved at once, because the close below may change errno.
    const int err = errno;
    // EWOULDBLOCK means another holder has the lock and EINTR that a signal came in; both are
    // worth another try, while any other error ends the wait.
    if (err != EWOULDBLOCK && err != EINTR) {
      ::close(fd);
      return std::unexpected(fmt::format("could not lock {} ({})", path.string(), system_error_text(err)));
    }
    // Tested after the attempt, so a timeout of 0 still tries once: the deadline is then now, and
    // this test ends the loop.
    if (Clock::now() >= deadline) {
      ::close(fd);
      return std::unexpected(fmt::format(
          "timed out waiting for another Quoril process to finish updating {}", path.string()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // resumes after signals
  }
}

}  // namespace quoril
