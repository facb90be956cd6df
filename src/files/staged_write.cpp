#include "files/staged_write.h"

#include "common/system_error.h"
#include "files/staging_cleanup.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <exception>
#include <vector>

namespace quoril {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Path components. std::filesystem::path::filename() gives "" for "a/b/", where a save
// destination wants "b"; these rules ignore trailing separators and "." components after
// the first, and refuse a last component that is a root, "." or "..".

struct SplitPath {
  std::string parent;  // "." when there is no parent part
  std::string file_name;
};

std::optional<SplitPath> split_last_component(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const bool absolute = text.front() == '/';
  const bool leading_dot = text == "." || text.starts_with("./");
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  SplitPath split;
  split.file_name = std::move(parts.back());
  parts.pop_back();
  if (absolute) split.parent = "/";
  else if (leading_dot) split.parent = ".";
  for (const std::string& part : parts) {
    if (!split.parent.empty() && split.parent.back() != '/') split.parent += '/';
    split.parent += part;
  }
  if (split.parent.empty()) split.parent = ".";
  return split;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string changed_during_save(const fs::path& destination) {
  return fmt::format("destination changed while the save was being prepared: {}",
                     destination.native());
}

// Opens a folder for name-relative steps; a path holding a NUL byte never opens (the C
// call would silently open a shorter path).
int open_folder(const std::string& folder) {
  if (has_nul(folder)) {
    errno = EINVAL;
    return -1;
  }
  return file_syscalls().openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

// Exclusive rename between names; falls back to link-then-unlink on file systems without
// RENAME_NOREPLACE, which keeps the never-replace guarantee. 0 or an errno.
int exclusive_rename_at(int from_dir, const char* from, int to_dir, const char* to) {
  FileSyscalls& sys = file_syscalls();
  if (sys.renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  if (sys.linkat(from_dir, from, to_dir, to, 0) != 0) return errno;
  // The new name is in place; a leftover second name of the same file is harmless.
  sys.unlinkat(from_dir, from, 0);
  return 0;
}

std::string staging_name_from(const std::array<std::uint8_t, 16>& entropy) {
  // The 16 bytes are one little-endian 128-bit number, printed most significant digit first.
  std::string name(kStagingPrefix);
  for (std::size_t i = entropy.size(); i-- > 0;) name += fmt::format("{:02x}", entropy[i]);
  return name;
}

// Copies the user.* extended attributes; security.* and trusted.* belong to the system and
// system.* ACLs go through the ACL copy. 0 or an errno.
int copy_user_xattrs(int from, int to) {
  FileSyscalls& sys = file_syscalls();
  std::vector<char> names;
  for (;;) {
    const ssize_t size = sys.flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    names.resize(static_cast<std::size_t>(size));
    if (size == 0) return 0;
    const ssize_t got = sys.flistxattr(from, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return errno;  // the list grew between the two calls: ask again
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    const std::string_view view(name);
    at += view.size() + 1;
    if (!view.starts_with("user.")) continue;
    ssize_t got = -1;
    for (;;) {
      const ssize_t size = sys.fgetxattr(from, name, nullptr, 0);
      if (size < 0) {
        if (errno == ENODATA) break;  // removed meanwhile
        return errno;
      }
      value.resize(static_cast<std::size_t>(size));
      got = sys.fgetxattr(from, name, value.data(), value.size());
      // A value that grew between the two calls is asked for again.
      if (got >= 0 && static_cast<std::size_t>(got) <= value.size()) break;
      if (got < 0 && errno != ERANGE) break;
    }
    if (got < 0) {
      if (errno == ENODATA) continue;
      return errno;
    }
    if (sys.fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0)
      return errno;
  }
  return 0;
}

// The shared body of the two whole-file entry points.
std::expected<DurableWriteOutcome, std::string> write_file(const fs::path& path,
                                                           std::span<const std::uint8_t> bytes,
                                                           bool durable) {
  auto destination = prepare_save_destination(path);
  if (!destination) return std::unexpected(std::move(destination.error()));
  auto created = create_staging_file(*destination);
  if (!created) return std::unexpected(std::move(created.error()));
  auto& [staging_path, staging] = *created;
  std::optional<FileIdentity> staging_identity;
  if (auto id = inspect_opened_destination(staging.get())) staging_identity = *id;

  auto fail = [&](std::string_view cause) {
    staging.reset();
    return std::unexpected(describe_staging_write_failure(staging_path, cause, staging_identity));
  };
  if (auto copied = copy_destination_permissions(destination->existing_file, staging.get());
      !copied)
    return fail(copied.error());
  if (auto failure = write_all(staging.get(), bytes)) return fail(*failure);
  if (durable) {
    if (const int e = sync_fully(staging.get()))
      return fail(fmt::format("could not sync staging file: {}", system_error_text(e)));
  }
  struct stat st {};
  if (file_syscalls().fstat(staging.get(), &st) != 0) return fail(system_error_text(errno));
  DurableWriteOutcome outcome;
  outcome.bytes_on_disk = static_cast<std::uint64_t>(st.st_size);
  staging.reset();

  auto committed = commit_staging_file(*destination, staging_path);
  if (!committed)
    return std::unexpected(
        describe_staging_write_failure(staging_path, committed.error(), staging_identity));
  outcome.leftover_warning = std::move(committed->leftover_warning);
  if (durable) {
    if (const int e = sync_fully(destination->folder.get()))
      outcome.durability_warning = fmt::format(
          "the new file was saved, but crash durability could not be confirmed: {}",
          system_error_text(e));
  }
  return outcome;
}

}  // namespace

std::optional<std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  FileSyscalls& sys = file_syscalls();
  while (!bytes.empty()) {
    const ssize_t n = sys.write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error_text(errno);
    }
    if (n == 0) return std::string("failed to write whole buffer");
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Preparation and staging

std::expected<SaveDestination, std::string> prepare_save_destination(const fs::path& path) {
  const auto split = split_last_component(path.native());
  if (!split) return std::unexpected(std::string("invalid destination path"));
  if (has_nul(split->file_name))
    return std::unexpected(fmt::format("{} contains a NUL byte", "destination file name"));

  SaveDestination destination;
  destination.destination_path = path;
  destination.folder_path = split->parent;
  destination.file_name = split->file_name;
  destination.folder = UniqueFd(open_folder(split->parent));
  if (!destination.folder)
    return std::unexpected(fmt::format("could not open destination directory {}: {}",
                                       split->parent, system_error_text(errno)));

  FileSyscalls& sys = file_syscalls();
  struct stat st {};
  if (sys.fstatat(destination.folder.get(), destination.file_name.c_str(), &st,
                  AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return destination;
    return std::unexpected(system_error_text(errno));
  }
  if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
    return std::unexpected(fmt::format("destination is read-only: {}", path.native()));
  if (S_ISLNK(st.st_mode))
    return std::unexpected(fmt::format(
        "destination is a symbolic link and was not replaced: {}. Save to the resolved file "
        "path instead",
        path.native()));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("destination is not a regular file: {}", path.native()));

  // O_NONBLOCK: a FIFO swapped in after the status read must not hang the save; the
  // identity test below then refuses it.
  destination.existing_file = UniqueFd(
      sys.openat(destination.folder.get(), destination.file_name.c_str(),
                 O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0));
  if (!destination.existing_file)
    return std::unexpected(fmt::format("could not open existing destination {} safely: {}",
                                       path.native(), system_error_text(errno)));
  auto opened = inspect_opened_destination(destination.existing_file.get());
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (*opened != identity_of(st))
    return std::unexpected(
        fmt::format("destination changed while preparing the save: {}", path.native()));
  destination.existing_identity = *opened;
  return destination;
}

std::expected<FileIdentity, std::string> inspect_opened_destination(int fd) {
  struct stat st {};
  if (file_syscalls().fstat(fd, &st) != 0)
    return std::unexpected(
        fmt::format("could not inspect opened destination: {}", system_error_text(errno)));
  return identity_of(st);
}

std::expected<std::pair<fs::path, UniqueFd>, std::string> create_staging_file(
    const SaveDestination& destination) {
  FileSyscalls& sys = file_syscalls();
  for (int attempt = 0; attempt < kStagingNameAttempts; ++attempt) {
    std::array<std::uint8_t, 16> entropy{};
    if (sys.getentropy(entropy.data(), entropy.size()) != 0)
      return std::unexpected(
          fmt::format("could not create secure staging name: {}", system_error_text(errno)));
    const std::string name = staging_name_from(entropy);
    fs::path path = destination.folder_path / name;
    const int reserved = reserve_open_staging_file(path);
    // From its creation until its own lock is taken the file looks abandoned; the folder's
    // shared lock keeps a sweep of another instance out of the folder meanwhile.
    const FolderCreationLock creating(destination.folder.get(), destination.folder_path);
    const int fd = sys.openat(destination.folder.get(), name.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                              0666);
    if (fd >= 0) {
      enter_open_staging_file(reserved, destination.folder.get(), name, fd);
      return std::pair{std::move(path), UniqueFd(fd)};
    }
    const int open_error = errno;
    release_open_staging_file(reserved);
    errno = open_error;
    if (errno != EEXIST)
      return std::unexpected(
          fmt::format("could not create staging file: {}", system_error_text(errno)));
  }
  return std::unexpected(fmt::format(
      "could not create staging file after {} collision-safe attempts", kStagingNameAttempts));
}

std::expected<void, std::string> copy_destination_permissions(const UniqueFd& existing_file,
                                                              int staging_fd) {
  if (!existing_file) return {};
  FileSyscalls& sys = file_syscalls();
  // The ACL goes first: setting it rewrites the group bits, which the mode then restores.
  int e = sys.copy_access_acl(existing_file.get(), staging_fd) == 0 ? 0 : errno;
  if (e == 0) e = copy_user_xattrs(existing_file.get(), staging_fd);
  if (e != 0)
    return std::unexpected(fmt::format(
        "could not preserve destination ACLs and extended attributes: {}", system_error_text(e)));
  struct stat st {};
  if (sys.fstat(existing_file.get(), &st) != 0)
    return std::unexpected(
        fmt::format("could not inspect destination permissions: {}", system_error_text(errno)));
  while (sys.fchmod(staging_fd, st.st_mode & 07777) != 0) {
    if (errno != EINTR)
      return std::unexpected(
          fmt::format("could not preserve destination permissions: {}", system_error_text(errno)));
  }
  return {};
}

int sync_fully(int fd) {
  while (file_syscalls().fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Commit and clean-up

namespace {

std::expected<StagingCommit, std::string> commit_staging_file_in_place(const SaveDestination& destination,
                                                                       const fs::path& staging_path) {
  FileSyscalls& sys = file_syscalls();
  const int folder = destination.folder.get();
  const char* name = destination.file_name.c_str();
  const bool existed = static_cast<bool>(destination.existing_file);
  struct stat st {};
  bool present = true;
  if (sys.fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return std::unexpected(system_error_text(errno));
    present = false;
  }
  if (present != existed ||
      (present && (!S_ISREG(st.st_mode) || identity_of(st) != destination.existing_identity)))
    return std::unexpected(changed_during_save(destination.destination_path));

  const auto staging = split_last_component(staging_path.native());
  if (!staging) return std::unexpected(std::string("invalid staging path"));
  if (has_nul(staging->file_name))
    return std::unexpected(std::string("staging file name contains NUL"));
  const char* staging_name = staging->file_name.c_str();

  // Exclusive: a file created at the destination since the status read is never replaced.
  const auto commit_as_new_file = [&]() -> std::expected<StagingCommit, std::string> {
    const int e = exclusive_rename_at(folder, staging_name, folder, name);
    if (e == EEXIST) return std::unexpected(changed_during_save(destination.destination_path));
    if (e != 0) return std::unexpected(system_error_text(e));
    return StagingCommit{};
  };
  if (!existed) return commit_as_new_file();

  // Swap instead of overwrite, then prove that what came out is the file found at
  // preparation; anything else is put back, so a file swapped in meanwhile survives.
  struct stat ours {};
  if (sys.fstatat(folder, staging_name, &ours, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(system_error_text(errno));
  if (sys.renameat2(folder, staging_name, folder, name, RENAME_EXCHANGE) != 0) {
    // Removed since the identity test: nothing to swap with, so it is saved as a new file,
    // which is what a plain rename would have done.
    if (errno == ENOENT) return commit_as_new_file();
    if (errno != EINVAL) return std::unexpected(system_error_text(errno));
    // No exchange on this file system: the plain rename after the identity test.
    if (sys.renameat2(folder, staging_name, folder, name, 0) != 0)
      return std::unexpected(system_error_text(errno));
    return StagingCommit{};
  }
  struct stat out {};
  if (sys.fstatat(folder, staging_name, &out, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(out.st_mode) &&
      identity_of(out) == destination.existing_identity) {
    // The new file is in place. The old bytes now sit under the staging name; if they
    // cannot be removed, the caller is told where they are.
    StagingCommit commit;
    if (sys.unlinkat(folder, staging_name, 0) != 0)
      commit.leftover_warning = fmt::format(
          "the previous version could not be removed and remains at {}: {}",
          staging_path.native(), system_error_text(errno));
    return commit;
  }
  // Put back only while the destination still holds this save's file: a writer that replaced
  // it meanwhile saved the newest file, which must neither be covered by the older one nor end
  // up under this staging name.
  struct stat now {};
  if (sys.fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && identity_of(now) == identity_of(ours))
    sys.renameat2(folder, staging_name, folder, name, RENAME_EXCHANGE);
  return std::unexpected(changed_during_save(destination.destination_path));
}

}  // namespace

std::expected<StagingCommit, std::string> commit_staging_file(const SaveDestination& destination,
                                                              const fs::path& staging_path) {
  auto committed = commit_staging_file_in_place(destination, staging_path);
  // The write is over: what the staging name holds now is no longer a write in progress.
  if (committed) leave_open_staging_file(staging_path);
  return committed;
}

bool remove_staging_file_if_ours(const fs::path& staging_path,
                                 const std::optional<FileIdentity>& staging_identity) {
  // Given up either way: a file left here is now a leftover like any other.
  leave_open_staging_file(staging_path);
  if (!staging_identity) return true;
  const auto split = split_last_component(staging_path.native());
  if (!split || has_nul(split->file_name)) return true;
  UniqueFd folder(open_folder(split->parent));
  if (!folder) return true;
  FileSyscalls& sys = file_syscalls();
  // O_PATH needs no read permission and never blocks, whatever the name now holds.
  UniqueFd file(sys.openat(folder.get(), split->file_name.c_str(),
                           O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!file) return true;
  struct stat st {};
  if (sys.fstat(file.get(), &st) != 0 || identity_of(st) != *staging_identity) return true;
  return sys.unlinkat(folder.get(), split->file_name.c_str(), 0) != 0;
}

std::string describe_staging_write_failure(const fs::path& staging_path, std::string_view cause,
                                           const std::optional<FileIdentity>& staging_identity) {
  if (!remove_staging_file_if_ours(staging_path, staging_identity))
    return fmt::format("write failed: {}", cause);
  return fmt::format(
      "write failed: {}; Quoril retained the staging file at {} because it could not confirm "
      "the file at that path is the one this save created",
      cause, staging_path.native());
}

std::string describe_staging_write_failure_io(
    const fs::path& staging_path, int error_number,
    const std::optional<FileIdentity>& staging_identity) {
  return describe_staging_write_failure(staging_path, system_error_text(error_number),
                                        staging_identity);
}

// ---------------------------------------------------------------------------------------
// Entry points

std::expected<StagingCommit, std::string> write_file_atomically(
    const fs::path& path, std::span<const std::uint8_t> bytes) {
  auto written = write_file(path, bytes, /*durable=*/false);
  if (!written) return std::unexpected(std::move(written.error()));
  return StagingCommit{std::move(written->leftover_warning)};
}

std::expected<DurableWriteOutcome, std::string> write_file_durably(
    const fs::path& path, std::span<const std::uint8_t> bytes) {
  return write_file(path, bytes, /*durable=*/true);
}

std::expected<StagedWrite, std::string> begin_staged_write(const fs::path& path) {
  auto destination = prepare_save_destination(path);
  if (!destination) return std::unexpected(std::move(destination.error()));
  auto created = create_staging_file(*destination);
  if (!created) return std::unexpected(std::move(created.error()));
  StagedWrite staged;
  staged.staging_path = std::move(created->first);
  staged.staging = std::move(created->second);
  if (auto id = inspect_opened_destination(staged.staging.get())) staged.staging_identity = *id;
  if (auto copied = copy_destination_permissions(destination->existing_file, staged.staging.get());
      !copied) {
    staged.staging.reset();
    return std::unexpected(
        describe_staging_write_failure(staged.staging_path, copied.error(), staged.staging_identity));
  }
  staged.destination_path = path;
  staged.destination = std::move(*destination);
  return staged;
}

std::expected<StagingCommit, std::string> commit_staged_write(StagedWrite staged) {
  staged.staging.reset();
  auto committed = commit_staging_file(staged.destination, staged.staging_path);
  if (!committed)
    return std::unexpected(describe_staging_write_failure(staged.staging_path, committed.error(),
                                                          staged.staging_identity));
  return committed;
}

std::expected<void, std::string> finish_staged_write_new_file(StagedWrite staged) {
  staged.staging.reset();
  if (const int e = rename_without_replacing(staged.staging_path, staged.destination_path))
    return std::unexpected(
        describe_staging_write_failure_io(staged.staging_path, e, staged.staging_identity));
  return {};
}

std::string abandon_staged_write(StagedWrite staged, std::string_view cause) {
  staged.staging.reset();
  return describe_staging_write_failure(staged.staging_path, cause, staged.staging_identity);
}

int rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (has_nul(from.native()) || has_nul(to.native())) return EINVAL;
  const int e = exclusive_rename_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
  if (e == 0) leave_open_staging_file(from);
  return e;
}

// ---------------------------------------------------------------------------------------
// Export publication

ExportControlLock::ExportControlLock(ExportControl& control)
    : control_(control), lock_(control.mutex), exceptions_at_entry_(std::uncaught_exceptions()) {}

ExportControlLock::~ExportControlLock() {
  if (std::uncaught_exceptions() > exceptions_at_entry_) control_.broken = true;
}

std::expected<void, std::string> publish_export_staging(ExportControl& control,
                                                       const fs::path& staging_path,
                                                       const fs::path& destination) {
  ExportControlLock lock(control);
  if (control.broken) return std::unexpected(std::string("Export control failed."));
  if (control.cancelled)
    return std::unexpected(std::string("Export cancelled before publication."));
  if (const int e = rename_without_replacing(staging_path, destination))
    return std::unexpected(system_error_text(e));
  return {};
}

void cancel_export(ExportControl& control) {
  ExportControlLock lock(control);
  control.cancelled = true;
}

std::optional<WriteWarningNotice> durable_write_notice(std::string_view path_text,
                                                       const std::optional<std::string>& durability_warning,
                                                       const std::optional<std::string>& leftover_warning) {
  if (durability_warning) {
    WriteWarningNotice notice{"Saved with a durability warning",
                              fmt::format("{} was saved, but Quoril could not confirm crash durability. {}", path_text,
                                          *durability_warning)};
    if (leftover_warning) notice.body += fmt::format(" Also, {}.", *leftover_warning);
    return notice;
  }
  // The write is complete, but a file the user did not make is in their folder: they are
  // told where it is.
  if (leftover_warning)
    return WriteWarningNotice{"Saved, but the previous version was left behind",
                              fmt::format("{} was saved, but {}. It can be deleted.", path_text, *leftover_warning)};
  return std::nullopt;
}

}  // namespace quoril
