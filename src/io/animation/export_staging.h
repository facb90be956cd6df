// Staging an animation export beside its destination and publishing it without ever
// overwriting a file the user did not authorise.
//
// The main thread records what the destination held when the user chose it (nothing, or a
// regular file with its five-field identity). The worker writes into a staging name
// ".quoril-animation-<pid>-<counter>-<ns>.<ext>" in the same folder; publication moves an
// authorised old file aside to a "previous" backup, links the new file into place without
// replacing anything, and checks both identities again before the backup and the staging
// name go. Any failure after the destination was touched rolls back: the incomplete output
// goes to a "rollback" quarantine and the old file comes back. A file another program put
// in place meanwhile is never deleted: the step stops and names what it kept.
//
// Every name-changing call goes through file_syscalls(), so tests can fail any single step.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/file_stamp.h"
#include "files/file_syscalls.h"

namespace quoril {

// Device, inode, size and modification time of a file read without following links; two
// identities match only when all five agree.
using AnimationFileIdentity = FileStamp;

// What the destination held when the user authorised it; none means nothing was there.
struct DestinationAuthorization {
  std::optional<AnimationFileIdentity> previous;
};

std::expected<std::filesystem::path, std::string> animation_staging_path(const std::filesystem::path& destination,
                                                                         std::string_view extension);
// Creates the staging file (or with `folder`, the frames folder) at `path`, exclusively and
// never through a link, entered among the staging an ending signal removes and the start-up
// sweep leaves alone while this process runs. Its descriptor (the file open for writing, the
// folder for reading), or an errno. remove_animation_staging_output and publication end the
// entry.
std::expected<UniqueFd, int> create_animation_staging(const std::filesystem::path& path, bool folder);
std::expected<AnimationFileIdentity, std::string> inspect_regular_file(const std::filesystem::path& path);
bool file_still_matches(const std::filesystem::path& path, const AnimationFileIdentity& identity);
// A hard link named `target`; where links are refused and nothing is at `target`, an
// exclusive rename instead. 0 or an errno.
int link_without_replacing(const std::filesystem::path& source, const std::filesystem::path& target);
// Removes a staging file or folder tree; a missing one counts as removed. Its entry among the
// staging under way ends with it.
std::expected<void, std::string> remove_animation_staging_output(const std::filesystem::path& path);

// One publication of a staging file at its destination. Dropped before it was verified, it
// rolls back and ignores the errors (a worker that unwinds leaves the old file in place).
class AnimationPublication {
 public:
  AnimationPublication(AnimationPublication&& other) noexcept;
  AnimationPublication& operator=(AnimationPublication&&) = delete;
  ~AnimationPublication();

  friend std::expected<AnimationPublication, std::string> prepare_animation_publication(
      const std::filesystem::path& staging, const std::filesystem::path& destination,
      const DestinationAuthorization& authorization);
  friend std::expected<void, std::string> publish_animation_output(AnimationPublication& publication);
  friend std::expected<void, std::string> verify_published_animation(AnimationPublication& publication);
  friend std::expected<void, std::string> roll_back_animation_output(AnimationPublication& publication);

  const std::optional<std::filesystem::path>& backup() const { return backup_; }

 private:
  AnimationPublication() = default;
  bool published_ = false;
  bool done_ = false;
  AnimationFileIdentity published_identity_;
  std::filesystem::path staging_;
  std::filesystem::path destination_;
  std::optional<std::filesystem::path> backup_;
  std::optional<AnimationFileIdentity> authorised_;
};

std::expected<AnimationPublication, std::string> prepare_animation_publication(
    const std::filesystem::path& staging, const std::filesystem::path& destination,
    const DestinationAuthorization& authorization);
std::expected<void, std::string> publish_animation_output(AnimationPublication& publication);
std::expected<void, std::string> verify_published_animation(AnimationPublication& publication);
std::expected<void, std::string> roll_back_animation_output(AnimationPublication& publication);

// The three publication steps in order, rolling back when publishing fails; the staging file
// is removed when preparation fails. Texts of a failed step and its clean-up are joined by a
// blank line.
std::expected<void, std::string> publish_staged_animation(const std::filesystem::path& staging,
                                                          const std::filesystem::path& destination,
                                                          const DestinationAuthorization& authorization);

// PNG-sequence family of a destination "<folder>/<stem>.png": "<stem>_<4+ digits>.png" and
// "<stem>.timing.json" in that folder, sorted by path.
std::string png_sequence_stem(const std::filesystem::path& destination);
std::filesystem::path timing_file_path(const std::filesystem::path& destination);
bool is_png_sequence_member_name(std::string_view name, std::string_view stem);
std::expected<std::vector<std::pair<std::filesystem::path, AnimationFileIdentity>>, std::string>
scan_png_sequence_family(const std::filesystem::path& destination);

}  // namespace quoril
