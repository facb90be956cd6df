// Staging files of writes in progress, and the ones interrupted writes left behind.
//
// A write killed part way leaves its staging file (".quoril-tmp-" and 32 hexadecimal digits)
// beside its destination, up to the whole file's size; an animation export killed part way
// leaves its ".quoril-animation-<pid>-<counter>-<ns>.part" file or ".frames" folder. To tell such a leftover from a file
// some instance is still writing, every staging file this process creates is entered in a
// table for as long as its write lasts, and a second descriptor of it holds an exclusive
// flock meanwhile: the kernel drops the lock when the writer ends, however it ends. A
// sweep removes only files of the exact staging name that are regular, the user's own, not
// locked, and older than a given instant (the start of the oldest running session); an
// animation's staging also only when the process its name records no longer runs.
//
// Between a staging file's creation and its lock, a writer holds a shared flock on the
// folder (FolderCreationLock) and a sweep takes the folder's exclusive one, so a file of
// another instance is never seen unlocked in that moment.
//
// The table is fixed slots of atomics and fixed buffers, so a signal handler may walk it
// (remove_open_staging_files_now) and unlink what the interrupted writes staged.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quoril {

inline constexpr std::size_t kOpenStagingSlots = 64;

// ".quoril-tmp-" followed by exactly 32 lowercase hexadecimal digits.
bool is_staging_file_name(std::string_view name);

inline constexpr std::string_view kAnimationStagingPrefix = ".quoril-animation-";
// An animation export's staging: a ".part" file, or a ".frames" folder of a PNG sequence.
enum class AnimationStagingKind : std::uint8_t { File, Folder };
struct AnimationStagingName {
  long pid = 0;  // of the process that made it
  AnimationStagingKind kind = AnimationStagingKind::File;
};
// ".quoril-animation-<pid>-<counter>-<ns>.part" or ".frames", each number plain decimal
// digits. The "previous" and "rollback" names of a publication are not staging: they hold
// the user's earlier file, or the export that replaced it.
std::optional<AnimationStagingName> animation_staging_name(std::string_view name);

// Reserves a slot for a staging file about to be created at `path` (a fresh random name),
// before it is created, so a signal arriving between the creation and its entry still finds
// it. Returns the slot, or -1 without a free one (the file is then protected only by its age).
// A folder (an animation's frames) goes with all it holds.
int reserve_open_staging_file(const std::filesystem::path& path, bool folder = false);
// Gives back a reserved slot whose file was never created.
void release_open_staging_file(int reserved);
// Enters the staging file just created in `folder` (an open folder descriptor) under `name`
// into the slot reserved for it; `fd` is the descriptor it was created on. When the name no
// longer holds that file, the slot is given back.
void enter_open_staging_file(int reserved, int folder, std::string_view name, int fd);
// Ends the entry of a staging file that was committed, removed or given up, and drops its
// lock. No effect for a path not entered. False when a signal handler is removing it now:
// the writer then puts nothing more in it (the process is ending).
bool leave_open_staging_file(const std::filesystem::path& path);
// How many staging files are entered now.
std::size_t open_staging_file_count();

// For a signal handler: unlinks every entered staging file whose path still names the file
// that was entered (never one put there since), and a reserved one being created (its random
// name is its own); an entered folder with what it holds. Only async-signal-safe calls.
void remove_open_staging_files_now() noexcept;

// Held across the creation of a staging file in the open folder `folder` (at `folder_path`)
// until its entry holds the file's own lock: a shared flock of the folder, which a sweep waits
// for. Never taken inside an animation's frames folder, which its writer holds whole.
class FolderCreationLock {
 public:
  FolderCreationLock(int folder, const std::filesystem::path& folder_path) noexcept;
  ~FolderCreationLock();
  FolderCreationLock(const FolderCreationLock&) = delete;
  FolderCreationLock& operator=(const FolderCreationLock&) = delete;

 private:
  int folder_ = -1;
};

// Where this session's staging files were made, for the start after a crash: the first
// staging file reserved in a folder enters the folder's absolute path in `log` (each path ends
// in a NUL byte), before the file is created, so a session that dies while writing leaves a
// record of every folder it may have left a staging file in, wherever the document lay. Set
// once when the session starts; an empty path records nothing.
void set_staging_folder_log(const std::filesystem::path& log);
// The absolute folders a log names, each once, in the order first entered. A log is read only
// up to kStagingFolderLogLimit bytes; a missing or unreadable one names none.
inline constexpr std::uint64_t kStagingFolderLogLimit = 1048576;
std::vector<std::filesystem::path> read_staging_folder_log(const std::filesystem::path& log);

struct StagingSweep {
  std::uint64_t removed = 0;
  std::uint64_t bytes = 0;
};
// Removes the abandoned staging files directly in `folder`: the exact staging name, a regular
// file (never a link) owned by this user, modified before `older_than`, and whose lock can be
// taken (no writer holds it), while no writer is creating one there (a folder in which one
// stays busy is left for a later sweep). An animation's staging also needs its process gone; its frames
// folder goes only while it holds plain files and no earlier frame moved aside. Nothing else
// in the folder is touched; an unreadable folder sweeps nothing.
StagingSweep remove_abandoned_staging_files(const std::filesystem::path& folder,
                                            std::chrono::system_clock::time_point older_than);

}  // namespace quoril
