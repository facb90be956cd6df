/*
 * Checks for a newer release and downloads it on detached worker threads, publishing progress as
 * one UpdateState behind a mutex and calling the waker after each change they make. A check
 * fetches the signed record, verifies it, applies the issue-time floor and compares versions,
 * ending in Available when there is something to offer. A download starts only from Available and
 * passes through Downloading and Verifying to Ready or Failed. The busy flag admits one worker at
 * a time. The configuration is filled in before make_updater and read without the lock afterwards,
 * so it must not change while workers run.
 */
#include "update/updater.h"

#include <fmt/format.h>
#include <pthread.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "common/unicode_text.h"
#include "common/utf8_lossy.h"
#include "files/bounded_read.h"
#include "settings/settings_folder.h"
#include "update/address_rules.h"
#include "update/build_settings.h"
#include "update/staged_install.h"
#include "update/update_package.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;
using namespace update_state;

// Clears the busy flag and wakes the main thread when a worker ends, however it ends.
struct BusyGuard {
  // Holding the handle keeps the shared data alive for a detached worker. The guard is the
  // worker's first local, so it is destroyed after the final state is stored, and its wake lets
  // the main thread see that state with busy already clear.
  UpdaterHandle shared;
  ~BusyGuard() {
    shared->busy.store(false);
    if (shared->waker) shared->waker();
  }
};

// Starts `body` on a named thread; the error text when the thread could not start.
std::optional<std::string> spawn_worker(const char* name, std::function<void()> body) {
  // std::thread reports a failed start by throwing. The name is captured as a bare pointer and
  // must outlive the thread, as a literal does. Linux allows 15 characters, which
  // "update-download" fills exactly.
  try {
    std::thread worker([name, body = std::move(body)] {
      pthread_setname_np(pthread_self(), name);
      body();
    });
    // Nothing joins the worker, so the body must own whatever it uses; the callers capture the
    // handle by value.
    worker.detach();
    return std::nullopt;
  } catch (const std::system_error& e) {
    return e.code().message();
  }
}

// The size test matters because 62 valid digits would also convert, leaving the last byte of the
// key unset. With no ignore set given, separators such as spaces or colons are refused.
std::optional<Ed25519PublicKey> key_from_hex(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string hex = value.get<std::string>();
  Ed25519PublicKey key{};
  std::size_t length = 0;
  if (hex.size() != 64 || sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &length, nullptr) != 0 ||
      length != key.size())
    return std::nullopt;
  return key;
}

}  // namespace

void apply_update_source(UpdaterConfig& config, const fs::path& file) {
  std::error_code error;
  // The status is taken without following links, so a missing file, a folder or a symbolic link
  // leaves the configuration as it was.
  if (!fs::is_regular_file(fs::symlink_status(file, error))) return;
  // From here on a file that cannot be used leaves the updater trusting nothing, rather than
  // falling back to a source its owner meant to replace.
  config.keys.reset();
  const auto bytes = read_bounded_file(file, 16 * 1024);
  if (!bytes) return;
  // With exceptions turned off, a syntax error gives a discarded value, which the object test then
  // rejects.
  const nlohmann::json doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!doc.is_object()) return;
  const auto text = [&](const char* name) -> std::optional<std::string> {
    const auto it = doc.find(name);
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto address = text("address");
  const auto domain = text("download_domain");
  const auto first = doc.contains("key_1") ? key_from_hex(doc["key_1"]) : std::nullopt;
  // A missing second key repeats the first, but one that is present and malformed makes the whole
  // file unusable.
  const auto second = doc.contains("key_2") ? key_from_hex(doc["key_2"]) : first;
  if (!address || !is_safe_update_address(*address) || !domain || domain->empty() || !first || !second) return;
  // Assigned only after every required member has passed, so the address, domain and keys change
  // together. The signature prefix is not touched: records from the other source must carry the
  // built-in one.
  config.address = *address;
  config.download_domain = *domain;
  config.keys = VerifierKeys{*first, *second};
  if (const auto authorities = text("ca_file")) config.limits.ca_file = fs::path(*authorities);
}

std::string_view update_download_page() { return update_build::kDownloadPage; }

UpdaterConfig default_updater_config() {
  UpdaterConfig c;
  c.address = update_build::kUpdateAddress;
  c.download_domain = update_build::kDownloadDomain;
  c.signature_prefix = update_build::kSignaturePrefix;
  c.keys = built_in_verifier_keys();
  // Without a settings folder this stays empty: a check then skips the issue-time floor, and a
  // download fails at once.
  if (const auto folder = settings_folder()) c.updates_folder = *folder / "updates";
  // An installed release may name another source in its own folder: only whoever may
  // replace the program itself can write there.
  if (const auto executable = running_executable())
    if (const auto release = release_folder_of(*executable)) apply_update_source(c, *release / kUpdateSourceFile);
  return c;
}

// The waker may be empty. Otherwise it is called from worker threads as well as from whichever
// thread starts a check or download, so it must cope with both.
UpdaterHandle make_updater(UpdaterConfig config, std::function<void()> waker) {
  auto shared = std::make_shared<UpdaterShared>();
  shared->config = std::move(config);
  shared->waker = std::move(waker);
  return shared;
}

void set_update_state(UpdaterShared& shared, UpdateState state) {
  {
    const std::lock_guard lock(shared.mutex);
    shared.state = std::move(state);
  }
  // Called after the lock is released, so that a waker may itself read the state through
  // snapshot_update_state.
  if (shared.waker) shared.waker();
}

UpdateState snapshot_update_state(UpdaterShared& shared) {
  const std::lock_guard lock(shared.mutex);
  return shared.state;
}

// Wakes nobody and leaves busy alone; a worker still running stores its own result over Idle
// later.
void reset_update_state(UpdaterShared& shared) {
  const std::lock_guard lock(shared.mutex);
  shared.state = Idle{};
}

std::optional<fs::path> ready_update_path(UpdaterShared& shared) {
  const std::lock_guard lock(shared.mutex);
  if (const auto* ready = std::get_if<Ready>(&shared.state)) return ready->archive;
  return std::nullopt;
}

bool automatic_check_due(std::optional<std::uint64_t> last_check, std::uint64_t now_seconds) {
  if (!last_check) return true;
  // A last check in the future, as after the clock was set back, counts as zero seconds ago
  // instead of wrapping to a huge number. With a last check at 100000, the next falls due at
  // 186400.
  const std::uint64_t since = now_seconds > *last_check ? now_seconds - *last_check : 0;
  return since >= 86'400;
}

UpdateState run_update_check(const UpdaterConfig& config, CheckKind kind, const std::optional<std::string>& skip_version) {
  const bool manual = kind == CheckKind::Manual;
  // Only a manual check shows its errors; an automatic one falls back to Idle.
  auto failed = [&](std::string message) -> UpdateState {
    if (manual) return Failed{std::move(message)};
    return Idle{};
  };
  auto body = fetch_update_record(config.address, config.limits);
  if (!body) return failed(body.error());
  static const std::string kNotSigned = "the update info was not signed by Quoril";
  // Text that is not UTF-8 cannot be a signed record.
  const std::string_view raw = *body;
  // The lossy conversion replaces invalid bytes, so any difference from the input means the text
  // was not valid UTF-8.
  if (utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size())) != raw) return failed(kNotSigned);
  const std::string_view text = trim_white_space(raw);
  // Keys are absent, for example, after apply_update_source met a file it could not use.
  if (!config.keys) return failed(kNotSigned);
  const auto payload = verify_signed_document(text, config.signature_prefix, true, *config.keys);
  if (!payload) return failed(kNotSigned);
  auto record = decode_update_payload(*payload, config.download_domain);
  if (!record) return failed(record.error());
  if (config.updates_folder) {
    // Reached only after the signature and fields have passed, so an unsigned record cannot raise
    // the floor. With a floor of 100, an issue time of 99 is refused, 100 is accepted without a
    // write, and 101 is accepted and stored.
    const std::uint64_t floor = read_issue_floor(*config.updates_folder);
    if (record->issued_at < floor) return failed("the update info is older than one already seen; it was ignored");
    if (record->issued_at > floor) write_issue_floor(*config.updates_folder, record->issued_at);
  }
  const auto release = release_for_this_platform(*record);
  const bool newer = release && parse_release_version(release->version) > parse_release_version(running_version());
  if (!newer) return manual ? UpdateState(UpToDate{}) : UpdateState(Idle{});
  // A skipped version is matched exactly and only in automatic checks, so a later release or a
  // manual check still brings an offer.
  if (!manual && skip_version && release->version == *skip_version) return Idle{};
  return Available{*release};
}

UpdateState run_update_download(UpdaterShared& shared, const Manifest& release) {
  const UpdaterConfig& config = shared.config;
  if (!config.updates_folder) return Failed{"no config directory"};
  std::error_code error;
  fs::create_directories(*config.updates_folder, error);
  if (error) return Failed{fmt::format("could not create the updates folder ({})", error.message())};
  const fs::path destination = *config.updates_folder / kUpdateArchiveName;
  // The download creates its file exclusively, so a leftover archive would make it fail.
  fs::remove(destination, error);
  // A download that is refused, or that stops part way, leaves nothing behind: the archive is
  // only ever kept for an install.
  const auto refused = [&](std::string message) -> UpdateState {
    fs::remove(destination, error);
    return Failed{std::move(message)};
  };
  auto downloaded = download_update_file(release.url, destination, config.download_domain, config.limits);
  if (!downloaded) return refused(downloaded.error());
  set_update_state(shared, Verifying{});
  if (!digest_matches(release.sha256, downloaded->sha256_hex))
    return refused("the download did not match its checksum; it was not run");
  // A look through the whole archive before it is offered: the same checks as the install.
  const fs::path trial = *config.updates_folder / "Quoril-Update-Check";
  // Cleared beforehand in case an earlier run left the folder, and again below before the refusal
  // is looked at, so both outcomes remove it.
  fs::remove_all(trial, error);
  auto unpacked = unpack_update_archive(destination, trial);
  std::optional<std::string> refusal;
  if (!unpacked)
    refusal = unpacked.error().message;
  else if (auto checked = check_staged_release(trial, release.version); !checked)
    refusal = checked.error();
  fs::remove_all(trial, error);
  if (refusal) return refused(*refusal);
  return Ready{release, destination};
}

void start_update_check(const UpdaterHandle& handle, CheckKind kind, std::optional<std::string> skip_version) {
  // The exchange tests and sets in one step, so two callers cannot both start a worker. The one
  // that loses only wakes the main thread.
  if (handle->busy.exchange(true)) {
    if (handle->waker) handle->waker();
    return;
  }
  // Set before the thread starts; set afterwards, it could overwrite the result of a quick worker.
  set_update_state(*handle, Checking{});
  const auto error = spawn_worker("update-check", [handle, kind, skip = std::move(skip_version)] {
    const BusyGuard guard{handle};
    set_update_state(*handle, run_update_check(handle->config, kind, skip));
  });
  if (!error) return;
  // No worker ran, so no BusyGuard will clear the flag. It is cleared before the state is set, so
  // the wake finds the updater idle.
  handle->busy.store(false);
  if (kind == CheckKind::Manual)
    set_update_state(*handle, Failed{fmt::format("could not start the update check ({})", *error)});
  else
    set_update_state(*handle, Idle{});
}

void start_update_download(const UpdaterHandle& handle) {
  const UpdateState now = snapshot_update_state(*handle);
  // Points into the local snapshot, so later state changes do not affect it; the worker gets its
  // own copy of the release.
  const auto* available = std::get_if<Available>(&now);
  if (!available) return;
  if (handle->busy.exchange(true)) {
    if (handle->waker) handle->waker();
    return;
  }
  set_update_state(*handle, Downloading{});
  const auto error = spawn_worker("update-download", [handle, release = available->release] {
    const BusyGuard guard{handle};
    set_update_state(*handle, run_update_download(*handle, release));
  });
  if (!error) return;
  handle->busy.store(false);
  set_update_state(*handle, Failed{fmt::format("could not start the update download ({})", *error)});
}

}  // namespace quoril
