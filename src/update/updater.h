// The updater's shared state and its two workers.
//
// One UpdaterShared per App, shared by reference count with the worker threads. The busy
// flag makes a check and a download exclude each other (set by an atomic exchange, cleared
// by the worker's guard when it ends however it ends). The state changes under its mutex
// and every change wakes the main thread, which reads a copy each frame.
//
// Nothing is fetched unless the user asks or has turned the automatic check on.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "update/signed_document.h"
#include "update/update_record.h"
#include "update/update_transfer.h"

namespace quoril {

namespace update_state {
struct Idle {};
struct Checking {};
struct UpToDate {};
struct Available {
  Manifest release;
};
struct Downloading {};
struct Verifying {};
struct Ready {
  Manifest release;
  std::filesystem::path archive;
};
struct Failed {
  std::string message;
};
}  // namespace update_state

using UpdateState = std::variant<update_state::Idle, update_state::Checking, update_state::UpToDate,
                                 update_state::Available, update_state::Downloading, update_state::Verifying,
                                 update_state::Ready, update_state::Failed>;

// Where the updater looks and what it trusts: the build settings, or a test's own.
struct UpdaterConfig {
  std::string address;
  std::string download_domain;
  std::string signature_prefix;
  std::optional<VerifierKeys> keys;  // none: the built-in keys failed their self-check
  TransferLimits limits;
  // The "updates" folder of the settings folder; none without a settings folder.
  std::optional<std::filesystem::path> updates_folder;
};

// The product's download page (a build setting).
std::string_view update_download_page();

// The build's settings with the updates folder of the settings folder, and, for an installed
// release, its own source file when it has one.
UpdaterConfig default_updater_config();

// A release's own update source, kUpdateSourceFile in its folder (a mirror,
// or a test's local server): a JSON object with "address", "download_domain", "key_1",
// optional "key_2" (64 hex digits each; the second defaults to the first) and optional
// "ca_file" (the authorities to trust instead of the system's). The release script never
// writes one. A file that is present but unusable leaves `config` trusting no key.
void apply_update_source(UpdaterConfig& config, const std::filesystem::path& file);

struct UpdaterShared {
  std::atomic<bool> busy{false};
  std::mutex mutex;
  UpdateState state;
  std::function<void()> waker;  // asks the main thread for a frame; any thread
  UpdaterConfig config;
};
using UpdaterHandle = std::shared_ptr<UpdaterShared>;

UpdaterHandle make_updater(UpdaterConfig config, std::function<void()> waker);

void set_update_state(UpdaterShared& shared, UpdateState state);
UpdateState snapshot_update_state(UpdaterShared& shared);
void reset_update_state(UpdaterShared& shared);  // Idle, without waking
std::optional<std::filesystem::path> ready_update_path(UpdaterShared& shared);

enum class CheckKind : std::uint8_t { Automatic, Manual };

// Starts the "update-check" worker unless a check or download runs.
void start_update_check(const UpdaterHandle& handle, CheckKind kind, std::optional<std::string> skip_version);
// Starts the "update-download" worker for an Available release unless one runs.
void start_update_download(const UpdaterHandle& handle);

// The bodies of the workers, run on the calling thread (the workers call them; tests too).
// The check's final state; the download sets Verifying on the way.
UpdateState run_update_check(const UpdaterConfig& config, CheckKind kind, const std::optional<std::string>& skip_version);
UpdateState run_update_download(UpdaterShared& shared, const Manifest& release);

// The archive's name in the updates folder (its form is read from its first bytes).
inline constexpr std::string_view kUpdateArchiveName = "Quoril-Update.tar.xz";

// True when an automatic check is due: never checked, or at least a day since the last one
// (a stored time in the future counts as just now).
bool automatic_check_due(std::optional<std::uint64_t> last_check, std::uint64_t now_seconds);

}  // namespace quoril
