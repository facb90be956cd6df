// The staged install at quit, its rollback and the relaunch.
//
// The installed program is a folder B holding "bin/quoril" and "share/quoril/version" (a
// release archive unpacked; a build tree or a distribution's package has no version file
// and is never replaced). Beside B, in its parent P:
//   S  ".Quoril-update-staging"      the archive is unpacked into S/quoril (N) and checked;
//   R  ".Quoril-rollback"            the previous program, set aside by rename.
// The swap is two renames (B to R, N to B). The new program is then started with one end of
// a pipe whose number it finds in QUORIL_UPDATE_ANSWER_FD, and must answer on it within a
// time limit; otherwise it is stopped and R is renamed back over it, so the old program,
// still running, stays the installed one. R is removed by the next start of the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "update/update_package.h"
#include "update/update_record.h"

namespace quoril {

inline constexpr std::string_view kUpdateAnswerFdVariable = "QUORIL_UPDATE_ANSWER_FD";
// A release's own update source (see apply_update_source), carried over to the new version.
inline constexpr std::string_view kUpdateSourceFile = "share/quoril/update-source.json";

struct InstallLayout {
  std::filesystem::path bundle;  // B
  std::filesystem::path parent;  // P
  std::filesystem::path staging() const { return parent / ".Quoril-update-staging"; }
  std::filesystem::path new_copy() const { return staging() / "quoril"; }
  std::filesystem::path rollback() const { return parent / ".Quoril-rollback"; }
  std::filesystem::path executable() const { return bundle / "bin" / "quoril"; }
};

enum class InstallBlocker : std::uint8_t { NotInstalledApp, FolderNotWritable };
std::string_view install_blocker_text(InstallBlocker blocker);

// B from the path of the program: ".../B/bin/quoril"; none for any other shape.
std::optional<std::filesystem::path> app_bundle_of_executable(const std::filesystem::path& executable);

// B and P when the program at `executable` can replace itself: an installed release whose
// folder can be written (checked with a probe file that is removed again).
std::expected<InstallLayout, InstallBlocker> check_install_preconditions(const std::filesystem::path& executable);

// The file name of the program proper, which the `quoril` front starts from the same folder.
inline constexpr std::string_view kProgramProperName = "quoril-main";
// The path of the running program: the front's when the program proper runs beside it.
std::optional<std::filesystem::path> running_executable();

// The folder B of an installed release (a program at B/bin/quoril with the version file
// B/share/quoril/version); none for a build tree, a package or any other copy.
std::optional<std::filesystem::path> release_folder_of(const std::filesystem::path& executable);

// True when a package manager installed the program at `executable`: dpkg lists it among
// the files of the package "quoril". Such a copy gets its updates from the package manager.
bool installed_by_package_manager(const std::filesystem::path& executable,
                                  const std::filesystem::path& dpkg_info = "/var/lib/dpkg/info");

struct InstallRequest {
  std::filesystem::path executable;  // the running program
  std::filesystem::path archive;     // the downloaded, verified archive
  Manifest release;                  // what the signed record offered
  std::chrono::milliseconds answer_timeout{20'000};
  ArchiveLimits archive_limits;
};

struct InstallOutcome {
  enum class Kind : std::uint8_t {
    Installed,  // the new program runs; the quit goes on
    Fallback,   // the update is good but could not be put in place: finish by hand
    Discard,    // the update is unusable (or did not start): drop it
  };
  Kind kind = Kind::Installed;
  std::string message;
};

// Everything from the staging folder to the answer of the relaunched program. Every failure
// before the set-aside leaves B untouched; a failure after it restores B.
InstallOutcome install_staged_update(const InstallRequest& request);

// Removes R and S beside the running program's folder; failures are ignored.
void clean_update_leftovers(const std::filesystem::path& executable);

// The relaunched program's answer: tells the waiting installer that it started. Does nothing
// when the program was not started by an install.
void answer_update_relaunch();

}  // namespace quoril
