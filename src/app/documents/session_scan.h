// The start-up scan of the recovery folder: which snapshots belong to sessions that no longer
// run, and which lock files of dead sessions can go.
//
// A session is dead when its lock can be taken. A dead session's lock is then kept by this
// process for the rest of its life (the adopted-lock table), so two instances starting
// together never both adopt the same snapshots, and the snapshots stay this process's to
// reopen or delete. The own session's lock is held on another descriptor, so the own
// snapshots are never adopted.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quoril {

struct RecoveryCandidate {
  std::filesystem::path snapshot;
  std::optional<std::filesystem::path> source;  // from the sidecar
};

struct SessionScan {
  std::vector<RecoveryCandidate> offered;  // documents first, then Books newest first
  bool folder_unreadable = false;
  std::optional<std::uint64_t> next_tab_number;  // above the adopted tab snapshots' numbers
};

// Removes the lock files of dead sessions without snapshots and adopts the snapshots of dead
// sessions. `own_session` is never adopted nor its lock file removed.
SessionScan scan_recovery_sessions(const std::filesystem::path& folder, std::string_view own_session);

// When the session of an id started (its middle part: nanoseconds since the epoch, in
// hexadecimal); none for an id of another form or beyond the clock's range.
std::optional<std::chrono::system_clock::time_point> session_started(std::string_view id);
// The start of the oldest session that still runs: the own one, and each other whose lock in
// the recovery folder `folder` is held (a dead session's lock this process adopted does not
// count). Anything a running session writes is newer than this. A held lock whose id tells
// no time counts as the oldest possible.
std::chrono::system_clock::time_point oldest_running_session_start(const std::optional<std::filesystem::path>& folder,
                                                                   std::string_view own_session);

}  // namespace quoril
