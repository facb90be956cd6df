// Staged file replacement: every file the program writes goes through here.
//
// A write never touches the destination until one same-folder rename: the new bytes go to a
// staging file ".quoril-tmp-<32 hex digits>" beside the destination, created exclusively,
// and only replace the destination after proving it is still the file found at preparation
// (device and inode). Name-based steps run relative to the folder handle taken at
// preparation, so renaming the folder path meanwhile cannot redirect them. A staging file is
// deleted after a failure only when it is provably the one this write created; otherwise it
// stays and the error text names it.
//
// Every failure is one English sentence. Entry points: write_file_atomically,
// write_file_durably, and begin_staged_write for callers that write through the handle
// themselves and then finish with exactly one of the three finishing operations.
#pragma once

#include "files/file_syscalls.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace quoril {

inline constexpr int kStagingNameAttempts = 16;
inline constexpr std::string_view kStagingPrefix = ".quoril-tmp-";

struct SaveDestination {
  std::filesystem::path destination_path;
  std::filesystem::path folder_path;  // "." when the path has no parent part
  std::string file_name;
  UniqueFd existing_file;          // read-only; empty when the destination was new
  FileIdentity existing_identity;  // meaningful only with existing_file
  UniqueFd folder;
};

struct StagedWrite {
  std::optional<FileIdentity> staging_identity;  // absent when its status read failed
  SaveDestination destination;
  std::filesystem::path destination_path;
  std::filesystem::path staging_path;
  UniqueFd staging;  // read-write; the caller writes, may sync, and closes it before finishing
};

// A successful commit. The replaced file's bytes come out under the staging name; when they
// cannot be removed, the warning names the file left behind.
struct StagingCommit {
  std::optional<std::string> leftover_warning;
};

struct DurableWriteOutcome {
  std::uint64_t bytes_on_disk = 0;
  std::optional<std::string> durability_warning;
  std::optional<std::string> leftover_warning;  // as StagingCommit's
};

// What the user is told about a write that reached its destination but left a warning, in
// the words of the document save; none when both warnings are absent. `path_text` is the
// destination as it is shown.
struct WriteWarningNotice {
  std::string title;
  std::string body;
};
std::optional<WriteWarningNotice> durable_write_notice(std::string_view path_text,
                                                       const std::optional<std::string>& durability_warning,
                                                       const std::optional<std::string>& leftover_warning);

// Shared by an export worker and the interface: cancellation and publication meet under the
// one lock, so an export is either published or cancelled, never both.
struct ExportControl {
  std::mutex mutex;
  bool cancelled = false;
  // Set when a holder of the lock left it by an exception; the control is unusable after.
  bool broken = false;
};

// Holds the export lock; leaving the scope by an exception marks the control broken.
class ExportControlLock {
 public:
  explicit ExportControlLock(ExportControl& control);
  ~ExportControlLock();
  ExportControlLock(const ExportControlLock&) = delete;
  ExportControlLock& operator=(const ExportControlLock&) = delete;
  ExportControl& control() { return control_; }

 private:
  ExportControl& control_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

// The pieces.
std::expected<SaveDestination, std::string> prepare_save_destination(
    const std::filesystem::path& path);
std::expected<std::pair<std::filesystem::path, UniqueFd>, std::string> create_staging_file(
    const SaveDestination& destination);
std::expected<FileIdentity, std::string> inspect_opened_destination(int fd);
std::expected<void, std::string> copy_destination_permissions(const UniqueFd& existing_file,
                                                              int staging_fd);
// A destination removed since preparation is committed as a new file (never over a file
// that appeared meanwhile).
std::expected<StagingCommit, std::string> commit_staging_file(
    const SaveDestination& destination, const std::filesystem::path& staging_path);
// True when the file was left in place.
bool remove_staging_file_if_ours(const std::filesystem::path& staging_path,
                                 const std::optional<FileIdentity>& staging_identity);
std::string describe_staging_write_failure(const std::filesystem::path& staging_path,
                                           std::string_view cause,
                                           const std::optional<FileIdentity>& staging_identity);
std::string describe_staging_write_failure_io(
    const std::filesystem::path& staging_path, int error_number,
    const std::optional<FileIdentity>& staging_identity);

// Whole-file entry points.
std::expected<StagingCommit, std::string> write_file_atomically(
    const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::expected<DurableWriteOutcome, std::string> write_file_durably(
    const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Writing through an open staged write.
std::expected<StagedWrite, std::string> begin_staged_write(const std::filesystem::path& path);
std::expected<StagingCommit, std::string> commit_staged_write(StagedWrite staged);
std::expected<void, std::string> finish_staged_write_new_file(StagedWrite staged);
std::string abandon_staged_write(StagedWrite staged, std::string_view cause);

// Writes every byte to `fd`, repeating interrupted and short writes. Returns the failure
// cause as text, or nothing when all bytes were written.
std::optional<std::string> write_all(int fd, std::span<const std::uint8_t> bytes);

// Full sync of a file or folder, repeated only while interrupted (after an I/O error a
// second fsync may report success for data that never reached the disk). 0 or an errno.
int sync_fully(int fd);

// Moves a file to a name that must not exist; a file that appeared there is never replaced.
// 0 or an errno (EEXIST when the name is taken, EINVAL for a path holding a NUL byte).
int rename_without_replacing(const std::filesystem::path& from,
                             const std::filesystem::path& to);

std::expected<void, std::string> publish_export_staging(ExportControl& control,
                                                       const std::filesystem::path& staging_path,
                                                       const std::filesystem::path& destination);
// Sets the cancelled flag under the lock; no effect on an export already published.
void cancel_export(ExportControl& control);

}  // namespace quoril
