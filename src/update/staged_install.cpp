#include "update/staged_install.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "common/system_error.h"
#include "common/unicode_text.h"
#include "files/bounded_read.h"
#include "files/staged_write.h"
#include "update/address_rules.h"
#include "update/build_settings.h"

extern char** environ;

namespace quoril {
namespace {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> probe_attempts{0};

InstallOutcome fallback(std::string message) { return {InstallOutcome::Kind::Fallback, std::move(message)}; }
InstallOutcome discard(std::string message) { return {InstallOutcome::Kind::Discard, std::move(message)}; }

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string rename_error(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return system_error_text(errno);
}

// The relaunched program, with its end of the answer pipe as fd 3 and nothing else open
// beyond the standard streams (on the null device), in a session of its own.
struct Relaunch {
  pid_t pid = -1;
  int answer_fd = -1;
};

std::expected<Relaunch, std::string> relaunch(const fs::path& program) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(system_error_text(errno));
  const std::string variable = fmt::format("{}=3", kUpdateAnswerFdVariable);
  std::vector<char*> env;
  const std::string prefix = std::string(kUpdateAnswerFdVariable) + "=";
  for (char** e = environ; e && *e; ++e)
    if (!std::string_view(*e).starts_with(prefix)) env.push_back(*e);
  env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const std::string path = program.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe_fds[1]);
  if (result != 0) {
    ::close(pipe_fds[0]);
    return std::unexpected(system_error_text(result));
  }
  return Relaunch{pid, pipe_fds[0]};
}

// True when the program wrote its answer before the limit; EOF (it ended or closed the
// pipe) or silence is no answer.
bool wait_for_answer(int fd, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string got;
  while (got.size() < 2) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[16];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got.starts_with("ok");
}

void remove_quietly(const fs::path& p) {
  std::error_code ignored;
  fs::remove_all(p, ignored);
}

}  // namespace

std::string_view install_blocker_text(InstallBlocker blocker) {
  switch (blocker) {
    case InstallBlocker::NotInstalledApp: return "it is not running from an installed release";
    case InstallBlocker::FolderNotWritable: return "its folder cannot be changed without permission changes";
  }
  return "";
}

bool installed_by_package_manager(const fs::path& executable, const fs::path& dpkg_info) {
  // dpkg's list of the package's files, one absolute path a line.
  const auto bytes = read_bounded_file(dpkg_info / "quoril.list", 4u << 20);
  if (!bytes) return false;
  std::string_view rest(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  const std::string wanted = executable.lexically_normal().string();
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (rest.substr(0, end) == wanted) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

std::expected<InstallLayout, InstallBlocker> check_install_preconditions(const fs::path& executable) {
  const auto bundle = release_folder_of(executable);
  if (!bundle) return std::unexpected(InstallBlocker::NotInstalledApp);
  InstallLayout layout{*bundle, bundle->parent_path()};
  if (layout.parent.empty()) return std::unexpected(InstallBlocker::NotInstalledApp);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const long long nanos = now.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() : 0;
  for (int tried = 0; tried < 64; ++tried) {
    const fs::path probe = layout.parent / fmt::format(".quoril-write-probe-{}-{}-{}", ::getpid(), nanos, probe_attempts++);
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return std::unexpected(InstallBlocker::FolderNotWritable);
    ::close(fd);
    if (::unlink(probe.c_str()) != 0) return std::unexpected(InstallBlocker::FolderNotWritable);
    return layout;
  }
  return std::unexpected(InstallBlocker::FolderNotWritable);
}

namespace {

InstallOutcome install_from_staging(const InstallRequest& request);

}  // namespace

InstallOutcome install_staged_update(const InstallRequest& request) {
  InstallOutcome outcome = install_from_staging(request);
  // Once installed, or found unusable, the archive has done its work; only an update that
  // must be finished by hand keeps it.
  if (outcome.kind != InstallOutcome::Kind::Fallback) {
    std::error_code ignored;
    fs::remove(request.archive, ignored);
  }
  return outcome;
}

namespace {

InstallOutcome install_from_staging(const InstallRequest& request) {
  const auto layout = check_install_preconditions(request.executable);
  if (!layout) return fallback(fmt::format("preconditions changed: {}", install_blocker_text(layout.error())));
  const InstallLayout& l = *layout;
  std::error_code error;
  if (fs::remove_all(l.staging(), error); error)
    return fallback(fmt::format("could not clear the update staging folder ({})", error.message()));
  if (fs::create_directories(l.staging(), error); error)
    return fallback(fmt::format("could not create the update staging folder ({})", error.message()));

  // The archive on disk may have changed since it was verified: hash it again.
  const auto digest = sha256_of_file(request.archive);
  if (!digest || !digest_matches(request.release.sha256, *digest)) {
    remove_quietly(l.staging());
    return discard("the download did not match its checksum; it was not run");
  }
  if (auto unpacked = unpack_update_archive(request.archive, l.new_copy(), request.archive_limits); !unpacked) {
    remove_quietly(l.staging());
    if (unpacked.error().kind == StageError::Kind::CannotWrite) return fallback(unpacked.error().message);
    return discard(unpacked.error().message);
  }
  if (auto checked = check_staged_release(l.new_copy(), request.release.version); !checked) {
    remove_quietly(l.staging());
    return discard(checked.error());
  }
  // The source this copy was told to update from stays the new version's source.
  if (fs::is_regular_file(fs::symlink_status(l.bundle / kUpdateSourceFile, error)) &&
      !fs::exists(l.new_copy() / kUpdateSourceFile, error)) {
    if (fs::copy_file(l.bundle / kUpdateSourceFile, l.new_copy() / kUpdateSourceFile, error); error) {
      remove_quietly(l.staging());
      return fallback(fmt::format("could not carry the update source over ({})", error.message()));
    }
  }
  if (fs::remove_all(l.rollback(), error); error) {
    remove_quietly(l.staging());
    return fallback(fmt::format("could not clear the previous update rollback ({})", error.message()));
  }
  if (const std::string e = rename_error(l.bundle, l.rollback()); !e.empty()) {
    remove_quietly(l.staging());
    return fallback(fmt::format("could not set the current program aside ({})", e));
  }
  if (const std::string e1 = rename_error(l.new_copy(), l.bundle); !e1.empty()) {
    const std::string e2 = rename_error(l.rollback(), l.bundle);
    remove_quietly(l.staging());
    if (!e2.empty())
      return fallback(fmt::format("could not move the update into place ({}) or restore the current program ({}); "
                                  "the previous program was kept at {}",
                                  e1, e2, l.rollback().string()));
    return fallback(fmt::format("could not move the update into place ({}); the current program was restored", e1));
  }
  sync_folder(l.parent);
  remove_quietly(l.staging());

  // The new program must start and answer; otherwise the old one goes back in place.
  bool answered = false;
  if (auto child = relaunch(l.executable())) {
    answered = wait_for_answer(child->answer_fd, request.answer_timeout);
    ::close(child->answer_fd);
    if (!answered) {
      ::kill(-child->pid, SIGKILL);
      ::kill(child->pid, SIGKILL);
    }
    // Reaped at once when it failed; a started program is left to run (its parent is about
    // to quit), reaped by whoever inherits it.
    if (!answered) ::waitpid(child->pid, nullptr, 0);
  }
  if (answered) return {InstallOutcome::Kind::Installed, {}};
  const fs::path failed = l.staging();
  if (::renameat2(AT_FDCWD, l.rollback().c_str(), AT_FDCWD, l.bundle.c_str(), RENAME_EXCHANGE) == 0) {
    sync_folder(l.parent);
    remove_quietly(l.rollback());
    return discard("the new version did not start, so the previous version was put back");
  }
  const std::string e1 = rename_error(l.bundle, failed);
  const std::string e2 = e1.empty() ? rename_error(l.rollback(), l.bundle) : e1;
  sync_folder(l.parent);
  if (!e2.empty())
    return fallback(fmt::format("the new version did not start, and the previous version could not be put back ({}); "
                                "it was kept at {}",
                                e2, l.rollback().string()));
  remove_quietly(failed);
  return discard("the new version did not start, so the previous version was put back");
}

}  // namespace

void clean_update_leftovers(const fs::path& executable) {
  // Only beside an installed release: a build tree or a packaged copy has nothing of ours.
  const auto bundle = release_folder_of(executable);
  if (!bundle || bundle->parent_path().empty()) return;
  const InstallLayout l{*bundle, bundle->parent_path()};
  remove_quietly(l.rollback());
  remove_quietly(l.staging());
}

void answer_update_relaunch() {
  const char* value = std::getenv(std::string(kUpdateAnswerFdVariable).c_str());
  if (!value) return;
  const int fd = std::atoi(value);
  ::unsetenv(std::string(kUpdateAnswerFdVariable).c_str());
  if (fd < 3) return;
  // Only a pipe is an installer's: an inherited number that names something else is left alone.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  (void)!::write(fd, "ok", 2);
  ::close(fd);
}

}  // namespace quoril
