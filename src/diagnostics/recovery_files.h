// The recovery folder ("autosave" in the settings folder): snapshot names, sidecars, session
// locks and the one-off names of emergency copies.
//
// Every running instance writes its snapshots under its own session id and holds an
// exclusive flock on ".autosave-session-<id>.lock" for as long as it runs; the kernel drops
// the lock when the process dies. So a snapshot whose session lock can be taken belongs to a
// session that no longer runs. Locks are flock on close-on-exec descriptors (fcntl locks would
// vanish when any other descriptor of the file closed, and an exec'd child must not carry
// them). Without the own lock no snapshot is ever written: another instance could otherwise
// adopt or delete the files of a live session.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/config_lock.h"

namespace quoril {

inline constexpr std::string_view kSnapshotExtension = "morvinel";
inline constexpr std::string_view kBookSnapshotExtension = "quorilbook";
inline constexpr std::uint64_t kMetaSidecarLimit = 65536;
inline constexpr int kReservationAttempts = 64;

// Three "-"-separated parts: an unsigned 32-bit decimal (an optional leading "+"), then two
// non-empty runs of hexadecimal digits.
bool is_valid_session_id(std::string_view id);
// The session id a snapshot, sidecar or reservation name carries; none for other names.
std::optional<std::string> session_id_of_snapshot(const std::filesystem::path& path);
// The tab number a recovery folder entry names: "tab<n>" or "tab<n>-<rest>" before its last
// extension, <n> decimal with an optional "+"; none for any other name.
std::optional<std::uint64_t> tab_number_of_snapshot(const std::filesystem::path& path);
std::string session_lock_name(std::string_view session_id);

// The settings folder joined with "autosave", created with its parents each time (errors
// ignored); none without a settings folder.
std::optional<std::filesystem::path> recovery_folder_path();
// The same for a given settings folder.
std::optional<std::filesystem::path> recovery_folder_in(
    const std::optional<std::filesystem::path>& settings_folder);

struct SnapshotPaths {
  std::filesystem::path snapshot;
  std::filesystem::path sidecar;
};
SnapshotPaths tab_snapshot_paths_in(const std::filesystem::path& folder, std::string_view session,
                                    std::uint64_t tab_id);
SnapshotPaths book_snapshot_paths_in(const std::filesystem::path& folder, std::string_view session);
// With the own session id; the own session lock is taken first (once per process).
std::optional<SnapshotPaths> tab_snapshot_paths(std::uint64_t tab_id);
std::optional<SnapshotPaths> book_snapshot_paths();

// Takes the own session's lock in `folder` once per process (2 seconds at most) and keeps
// the outcome: nothing when held, else the failure text. Later calls return the first outcome.
const std::expected<void, std::string>& ensure_own_session_lock(const std::filesystem::path& folder);
// One non-blocking attempt at another session's lock; none when it is held or cannot be taken.
std::optional<ConfigLock> lock_recovery_session(const std::filesystem::path& folder,
                                                std::string_view session_id);

// The log of the folders a session made staging files in (set_staging_folder_log), kept in
// the recovery folder under the session's id.
std::filesystem::path staging_folder_log_in(const std::filesystem::path& folder, std::string_view session_id);
// The folder logs of sessions that no longer run (their session lock can be taken), other
// than `own_session`'s, each with the folders it names.
struct EndedStagingLog {
  std::filesystem::path log;
  std::vector<std::filesystem::path> folders;
};
std::vector<EndedStagingLog> ended_sessions_staging_logs(const std::filesystem::path& folder,
                                                         std::string_view own_session);
// After the sweep: removes each log none of whose folders holds a staging name any more; a
// log with a leftover the sweep had to keep (a running session might still own it) stays for
// the next start.
void remove_swept_staging_logs(const std::vector<EndedStagingLog>& logs);

// An emergency-copy name: the snapshot file and its reservation both exist, empty. Dropping it
// removes the reservation, and the snapshot too unless it was kept.
class SnapshotReservation {
 public:
  SnapshotReservation(std::filesystem::path snapshot, std::filesystem::path reservation);
  SnapshotReservation(SnapshotReservation&& other) noexcept;
  SnapshotReservation& operator=(SnapshotReservation&&) = delete;
  SnapshotReservation(const SnapshotReservation&) = delete;
  ~SnapshotReservation();
  const std::filesystem::path& snapshot() const { return snapshot_; }
  const std::filesystem::path& reservation() const { return reservation_; }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path snapshot_;
  std::filesystem::path reservation_;
  bool kept_ = false;
  bool owned_ = true;
};

// "gpu-failure-<session>--<n>-<tag>.<extension>", n from a process-wide counter; 64 attempts.
std::expected<SnapshotReservation, std::string> reserve_gpu_failure_snapshot(
    const std::filesystem::path& folder, std::string_view session, std::string_view tag,
    std::string_view extension);

// The snapshot with its extension replaced by "meta".
std::filesystem::path sidecar_of(const std::filesystem::path& snapshot);
// Removes the own session's snapshot and sidecar of a tab (or of the Book when `book`).
enum class SnapshotTarget : std::uint8_t { Tab = 0, Book = 1 };
void remove_snapshot_pair(SnapshotTarget kind, std::uint64_t tab_id);
void move_snapshot_with_meta(const std::filesystem::path& from, const std::filesystem::path& to,
                             const std::filesystem::path& sidecar_to,
                             const std::optional<std::string>& meta_text);

bool is_inside_folder(const std::filesystem::path& path, const std::filesystem::path& folder);
bool is_inside_recovery_folder(const std::filesystem::path& path);
// The source path to record beside a snapshot; none without a path or for one inside the
// recovery folder, and for a path that is not valid UTF-8 (it could not be read back exactly).
std::optional<std::string> meta_text_for(const std::optional<std::filesystem::path>& path);
// The source path a snapshot's sidecar names: a regular file (not a link) of at most 64 KiB,
// valid UTF-8, trimmed, not empty and not inside `folder`.
std::optional<std::filesystem::path> read_meta_sidecar(const std::filesystem::path& snapshot,
                                                       const std::filesystem::path& folder);

}  // namespace quoril
