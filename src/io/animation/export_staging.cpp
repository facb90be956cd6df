#include "io/animation/export_staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <span>

#include <fmt/format.h>

#include "common/system_error.h"
#include "common/utf8_lossy.h"
#include "files/file_syscalls.h"
#include "files/staged_write.h"
#include "files/staging_cleanup.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> staging_counter{0};

bool ordinary_last_component(const fs::path& path) {
  if (path.empty() || !path.has_filename()) return false;
  const fs::path name = path.filename();
  return name != ".." && name != "." && path != path.root_path();
}

int status_of(const fs::path& path, struct stat& st) {
  if (file_syscalls().fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return 0;
}

// 0, or an errno; a missing name counts as removed.
int unlink_missing_ok(const fs::path& path, int flags) {
  if (file_syscalls().unlinkat(AT_FDCWD, path.c_str(), flags) == 0 || errno == ENOENT) return 0;
  return errno;
}

std::string join_problems(std::string first, const std::string& second) {
  return fmt::format("{}\n\n{}", first, second);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::expected<fs::path, std::string> animation_staging_path(const fs::path& destination, std::string_view extension) {
  if (!ordinary_last_component(destination)) return std::unexpected(std::string("invalid animation export destination"));
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  const std::string name = fmt::format("{}{}-{}-{}.{}", kAnimationStagingPrefix, static_cast<long>(::getpid()),
                                       staging_counter.fetch_add(1), ns, extension);
  return destination.has_parent_path() ? destination.parent_path() / name : fs::path(name);
}

std::expected<UniqueFd, int> create_animation_staging(const fs::path& path, bool folder) {
  // The slot first: a signal between the creation and the entry still finds the name.
  const int reserved = reserve_open_staging_file(path, folder);
  int fd = -1;
  if (!folder) {
    fd = file_syscalls().openat(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } else if (::mkdir(path.c_str(), 0777) == 0) {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int e = errno;
      ::rmdir(path.c_str());
      errno = e;
    }
  }
  if (fd < 0) {
    const int e = errno;
    release_open_staging_file(reserved);
    return std::unexpected(e);
  }
  enter_open_staging_file(reserved, AT_FDCWD, path.native(), fd);
  return UniqueFd(fd);
}

std::expected<AnimationFileIdentity, std::string> inspect_regular_file(const fs::path& path) {
  struct stat st{};
  if (const int e = status_of(path, st))
    return std::unexpected(fmt::format("could not inspect {}: {}", path.string(), system_error_text(e)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("{} is not a regular file", path.string()));
  return file_stamp_of(st);
}

bool file_still_matches(const fs::path& path, const AnimationFileIdentity& identity) {
  const auto now = inspect_regular_file(path);
  return now && *now == identity;
}

int link_without_replacing(const fs::path& source, const fs::path& target) {
  if (source.native().find('\0') != std::string::npos || target.native().find('\0') != std::string::npos)
    return EINVAL;
  if (file_syscalls().linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), 0) == 0) return 0;
  const int link_error = errno;
  struct stat st{};
  // A volume without hard links: the exclusive rename still never replaces anything.
  if (status_of(target, st) == ENOENT) return rename_without_replacing(source, target);
  return link_error;
}

namespace {

std::expected<void, std::string> remove_staging_output(const fs::path& path) {
  struct stat st{};
  const int e = status_of(path, st);
  if (e == ENOENT) return {};
  auto failed = [&](int error) {
    return std::unexpected(
        fmt::format("could not remove animation staging output {}: {}", path.string(), system_error_text(error)));
  };
  if (e) return failed(e);
  if (S_ISDIR(st.st_mode)) {
    // The staging folder of a PNG sequence is flat: our own frame files only.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path, ec))
      if (const int u = unlink_missing_ok(entry.path(), 0)) return failed(u);
    if (ec) return failed(ec.value());
    if (const int u = unlink_missing_ok(path, AT_REMOVEDIR)) return failed(u);
    return {};
  }
  if (const int u = unlink_missing_ok(path, 0)) return failed(u);
  return {};
}

}  // namespace

std::expected<void, std::string> remove_animation_staging_output(const fs::path& path) {
  auto removed = remove_staging_output(path);
  (void)leave_open_staging_file(path);
  return removed;
}

// ============================================================================ publication

AnimationPublication::AnimationPublication(AnimationPublication&& other) noexcept
    : published_(other.published_),
      done_(std::exchange(other.done_, true)),
      published_identity_(other.published_identity_),
      staging_(std::move(other.staging_)),
      destination_(std::move(other.destination_)),
      backup_(std::move(other.backup_)),
      authorised_(other.authorised_) {}

AnimationPublication::~AnimationPublication() {
  if (!done_) (void)roll_back_animation_output(*this);
}

std::expected<AnimationPublication, std::string> prepare_animation_publication(
    const fs::path& staging, const fs::path& destination, const DestinationAuthorization& authorization) {
  AnimationPublication p;
  p.staging_ = staging;
  p.destination_ = destination;
  p.authorised_ = authorization.previous;
  p.done_ = true;  // nothing to roll back until this returns
  struct stat st{};
  const int e = status_of(destination, st);
  if (e == ENOENT) {
    if (authorization.previous)
      return std::unexpected(
          fmt::format("animation export destination {} disappeared after it was authorized", destination.string()));
    p.done_ = false;
    return p;
  }
  if (e)
    return std::unexpected(fmt::format("could not inspect animation export destination {}: {}", destination.string(),
                                       system_error_text(e)));
  if (!authorization.previous)
    return std::unexpected(fmt::format("a filesystem entry appeared at {} after the animation export was authorized",
                                       destination.string()));
  if (!S_ISREG(st.st_mode) || file_stamp_of(st) != *authorization.previous)
    return std::unexpected(
        fmt::format("animation export destination {} changed after it was authorized", destination.string()));
  auto backup = animation_staging_path(destination, "previous");
  if (!backup) return std::unexpected(backup.error());
  if (const int r = rename_without_replacing(destination, *backup))
    return std::unexpected(fmt::format("could not preserve the previous animation export {}: {}", destination.string(),
                                       system_error_text(r)));
  if (!file_still_matches(*backup, *authorization.previous)) {
    if (const int r = rename_without_replacing(*backup, destination))
      return std::unexpected(fmt::format(
          "animation export destination {} changed while it was being preserved, and restoring it failed: {}; "
          "the changed file is at {}",
          destination.string(), system_error_text(r), backup->string()));
    return std::unexpected(
        fmt::format("animation export destination {} changed while it was being preserved", destination.string()));
  }
  p.backup_ = std::move(*backup);
  p.done_ = false;
  return p;
}

std::expected<void, std::string> publish_animation_output(AnimationPublication& p) {
  auto staged = inspect_regular_file(p.staging_);
  if (!staged) return std::unexpected(staged.error());
  if (const int e = link_without_replacing(p.staging_, p.destination_))
    return std::unexpected(
        fmt::format("could not finish animation export {}: {}", p.destination_.string(), system_error_text(e)));
  p.published_ = true;
  // A link keeps the inode; the exclusive-rename fallback keeps it too.
  p.published_identity_ = *staged;
  return {};
}

std::expected<void, std::string> verify_published_animation(AnimationPublication& p) {
  p.done_ = true;
  const bool output_ok = p.published_ && file_still_matches(p.destination_, p.published_identity_);
  const bool backup_ok = !p.backup_ || (p.authorised_ && file_still_matches(*p.backup_, *p.authorised_));
  if (output_ok && backup_ok) {
    (void)unlink_missing_ok(p.staging_, 0);
    if (p.backup_) (void)unlink_missing_ok(*p.backup_, 0);
    return {};
  }
  const std::string detail = p.backup_ ? fmt::format("recovery backup retained at {}", p.backup_->string())
                                       : std::string("no previous-output backup was created");
  return std::unexpected(fmt::format("animation output {} or its recovery data changed before final verification; {}",
                                     p.destination_.string(), detail));
}

std::expected<void, std::string> roll_back_animation_output(AnimationPublication& p) {
  p.done_ = true;
  std::vector<std::string> problems;
  const std::string dest = p.destination_.string();
  std::optional<fs::path> quarantine;
  if (p.published_) {
    struct stat st{};
    const int e = status_of(p.destination_, st);
    if (e == ENOENT) {
      p.published_ = false;
    } else if (e) {
      problems.push_back(
          fmt::format("could not inspect incomplete animation output {}: {}", dest, system_error_text(e)));
    } else if (!S_ISREG(st.st_mode) || file_stamp_of(st) != p.published_identity_) {
      problems.push_back(fmt::format(
          "could not remove animation output {} because a different file now occupies that path", dest));
    } else if (auto q = animation_staging_path(p.destination_, "rollback"); !q) {
      problems.push_back(
          fmt::format("could not choose a recovery path for incomplete animation output {}: {}", dest, q.error()));
    } else if (const int r = rename_without_replacing(p.destination_, *q)) {
      problems.push_back(
          fmt::format("could not quarantine incomplete animation output {}: {}", dest, system_error_text(r)));
    } else {
      quarantine = *q;
      p.published_ = false;
    }
  }
  if (!p.published_ && p.backup_) {
    struct stat st{};
    const int e = status_of(p.destination_, st);
    if (e == 0) {
      problems.push_back(fmt::format(
          "could not restore previous animation output {} because another filesystem entry now occupies that path; "
          "backup preserved at {}",
          dest, p.backup_->string()));
    } else if (e != ENOENT) {
      problems.push_back(fmt::format("could not inspect animation output {} before restoring {}: {}", dest,
                                     p.backup_->string(), system_error_text(e)));
    } else if (!p.authorised_ || !file_still_matches(*p.backup_, *p.authorised_)) {
      problems.push_back(fmt::format(
          "could not restore previous animation output {} because backup {} changed; backup retained", dest,
          p.backup_->string()));
    } else if (const int r = rename_without_replacing(*p.backup_, p.destination_)) {
      problems.push_back(fmt::format("could not restore previous animation output {} from {}: {}", dest,
                                     p.backup_->string(), system_error_text(r)));
    } else {
      p.backup_.reset();
    }
  }
  if (problems.empty()) {
    for (const fs::path* path : {&p.staging_, quarantine ? &*quarantine : nullptr}) {
      if (!path) continue;
      if (const int e = unlink_missing_ok(*path, 0)) {
        problems.push_back(
            fmt::format("could not remove animation recovery output {}: {}", path->string(), system_error_text(e)));
        break;
      }
    }
  }
  if (problems.empty()) return {};
  std::string text = problems.front();
  for (std::size_t i = 1; i < problems.size(); ++i) text += "\n" + problems[i];
  return std::unexpected(text);
}

std::expected<void, std::string> publish_staged_animation(const fs::path& staging, const fs::path& destination,
                                                          const DestinationAuthorization& authorization) {
  // However it ends, the staging name is no longer a write under way.
  struct Leave {
    const fs::path& staging;
    ~Leave() { (void)leave_open_staging_file(staging); }
  } leave{staging};
  auto publication = prepare_animation_publication(staging, destination, authorization);
  if (!publication) {
    std::string text = publication.error();
    if (auto removed = remove_animation_staging_output(staging); !removed) text = join_problems(text, removed.error());
    return std::unexpected(text);
  }
  if (auto published = publish_animation_output(*publication); !published) {
    std::string text = published.error();
    if (auto back = roll_back_animation_output(*publication); !back) text = join_problems(text, back.error());
    return std::unexpected(text);
  }
  return verify_published_animation(*publication);
}

// ============================================================================ PNG sequences

std::string png_sequence_stem(const fs::path& destination) {
  if (!destination.has_filename()) return "frame";
  const std::string name = destination.filename().string();
  const auto dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(stem.data()), stem.size());
  if (stem.empty() || utf8_lossy(bytes) != stem) return "frame";
  return stem;
}

fs::path timing_file_path(const fs::path& destination) {
  const std::string name = png_sequence_stem(destination) + ".timing.json";
  return destination.has_parent_path() ? destination.parent_path() / name : fs::path(name);
}

bool is_png_sequence_member_name(std::string_view name, std::string_view stem) {
  if (name.size() < stem.size() + 1 + 4 + 4) return false;
  if (!ascii_iequal(name.substr(0, stem.size()), stem) || name[stem.size()] != '_') return false;
  if (!ascii_iequal(name.substr(name.size() - 4), ".png")) return false;
  const std::string_view digits = name.substr(stem.size() + 1, name.size() - stem.size() - 5);
  return digits.size() >= 4 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::expected<std::vector<std::pair<fs::path, AnimationFileIdentity>>, std::string> scan_png_sequence_family(
    const fs::path& destination) {
  const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  const std::string stem = png_sequence_stem(destination);
  const fs::path timing = timing_file_path(destination);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    return std::unexpected(
        fmt::format("could not read export folder {}: {}", folder.string(), system_error_text(errno)));
  std::vector<fs::path> members;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      const int e = errno;
      ::closedir(dir);
      if (e)
        return std::unexpected(
            fmt::format("could not inspect an entry in {}: {}", folder.string(), system_error_text(e)));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    if (utf8_lossy(bytes) != name) continue;
    const fs::path path = folder / name;
    if (ascii_iequal(name, timing.filename().string())) {
      const auto a = inspect_regular_file(path);
      const auto b = inspect_regular_file(timing);
      if (path == timing || (a && b && *a == *b)) members.push_back(path);
    } else if (is_png_sequence_member_name(name, stem)) {
      const fs::path spelled = folder / fmt::format("{}{}", stem, name.substr(stem.size()));
      const auto a = inspect_regular_file(path);
      const auto b = inspect_regular_file(spelled);
      if (path == spelled || (a && b && *a == *b)) members.push_back(path);
    }
  }
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  std::vector<std::pair<fs::path, AnimationFileIdentity>> family;
  for (const fs::path& path : members) {
    auto identity = inspect_regular_file(path);
    if (!identity) return std::unexpected(identity.error());
    family.emplace_back(path, *identity);
  }
  return family;
}

}  // namespace quoril
