// The export worker: its thread, the staging file the encoders write, the common ending that
// publishes or cleans up, and the destination inspection the main thread does first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "io/animation/export_encoders.h"
#include "common/system_error.h"
#include "files/file_syscalls.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kWriteBuffer = 8192;
}

// ============================================================================ staging file

std::expected<StagingFile, std::string> StagingFile::create(const fs::path& path) {
  auto fd = create_animation_staging(path, false);
  if (!fd) return std::unexpected(fmt::format("could not create {}: {}", path.string(), system_error_text(fd.error())));
  return StagingFile(path, fd->release());
}

StagingFile StagingFile::adopt(fs::path path, UniqueFd fd) { return StagingFile(std::move(path), fd.release()); }

StagingFile::StagingFile(StagingFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      buffer_(std::move(other.buffer_)),
      position_(other.position_),
      owned_(std::exchange(other.owned_, false)) {}

StagingFile::~StagingFile() {
  fd_.reset();
  if (owned_) (void)remove_animation_staging_output(path_);
}

std::expected<void, std::string> StagingFile::write(std::span<const std::uint8_t> bytes) {
  if (buffer_.size() + bytes.size() > kWriteBuffer) {
    if (auto f = flush(); !f) return f;
  }
  if (bytes.size() >= kWriteBuffer) {
    if (auto e = write_all(fd_.get(), bytes)) return std::unexpected(*e);
  } else {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  }
  position_ += static_cast<std::int64_t>(bytes.size());
  return {};
}

std::expected<void, std::string> StagingFile::flush() {
  if (buffer_.empty()) return {};
  if (auto e = write_all(fd_.get(), buffer_)) return std::unexpected(*e);
  buffer_.clear();
  return {};
}

std::expected<void, std::string> StagingFile::seek(std::int64_t offset) {
  if (auto f = flush(); !f) return f;
  if (::lseek(fd_.get(), offset, SEEK_SET) < 0) return std::unexpected(system_error_text(errno));
  position_ = offset;
  return {};
}

std::expected<void, std::string> StagingFile::read_at(std::int64_t offset, std::span<std::uint8_t> bytes) {
  if (auto f = flush(); !f) return f;
  const ssize_t n = pread_fully(fd_.get(), bytes, static_cast<std::uint64_t>(offset));
  if (n < 0) return std::unexpected(system_error_text(errno));
  if (std::size_t(n) < bytes.size()) return std::unexpected(std::string("the file ended early"));
  return {};
}

std::expected<void, std::string> StagingFile::finish() {
  if (auto f = flush(); !f) return f;
  if (const int e = sync_fully(fd_.get())) return std::unexpected(system_error_text(e));
  if (file_syscalls().close(fd_.release()) != 0) return std::unexpected(system_error_text(errno));
  return {};
}

// ============================================================================ endings

ExportWorkerResult finish_single_file_export(const AnimationExportSpec& spec, StagingFile staging,
                                             std::expected<EncodeEnd, std::string> outcome, ExportControl& control,
                                             std::uint32_t frames_written) {
  auto clean_up = [&](ExportWorkerResult result) -> ExportWorkerResult {
    staging.release();
    if (auto removed = remove_animation_staging_output(staging.path()); !removed) {
      if (std::holds_alternative<ExportStreamEnded>(result)) return ExportFailed{removed.error()};
      return ExportFailed{fmt::format("{}\n\n{}", std::get<ExportFailed>(result).message, removed.error())};
    }
    return result;
  };
  if (!outcome) return clean_up(ExportFailed{outcome.error()});
  if (*outcome == EncodeEnd::StreamEnded) return clean_up(ExportStreamEnded{});
  if (auto done = staging.finish(); !done)
    return clean_up(ExportFailed{fmt::format("could not write {}: {}", staging.path().string(), done.error())});
  ExportControlLock lock(control);
  if (control.cancelled) return clean_up(ExportStreamEnded{});
  staging.release();  // from here publication owns the name
  if (auto published = publish_staged_animation(staging.path(), spec.destination.path,
                                                authorization_of(spec.destination));
      !published)
    return ExportFailed{published.error()};
  return AnimationWritten{spec.destination.path, frames_written, std::nullopt};
}

namespace {

ExportWorkerResult run_encoder(const AnimationExportSpec& spec, FrameReceiver& frames, ExportControl& control) {
  switch (spec.format) {
    case AnimationExportFormat::Gif: return encode_gif(spec, frames, control);
    case AnimationExportFormat::Apng: return encode_apng(spec, frames, control);
    case AnimationExportFormat::Mp4: return encode_mp4(spec, frames, control);
    case AnimationExportFormat::PngSequence: break;
  }
  return encode_png_sequence(spec, frames, control);
}

// The WAV goes first and whole (frames wait in the channel meanwhile), so the animation is
// never published without its sound; nothing may stand at the WAV's name, which the user
// never saw asked about.
ExportWorkerResult run_with_sidecar(const AnimationExportSpec& spec, FrameReceiver frames, ExportControl& control) {
  const WavSidecarPlan& plan = *spec.sidecar;
  struct stat st{};
  if (file_syscalls().fstatat(AT_FDCWD, plan.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return ExportFailed{"a file or directory already exists there; choose a different export name to keep it"};
  if (errno != ENOENT)
    return ExportFailed{fmt::format("could not inspect the audio sidecar destination: {}", system_error_text(errno))};
  auto staged = stage_wav_sidecar(plan, control);
  if (!staged) return ExportFailed{staged.error()};
  if (!*staged) return ExportStreamEnded{};
  const fs::path staging = **staged;
  const auto drop_staging = [&](ExportWorkerResult result) -> ExportWorkerResult {
    if (auto removed = remove_animation_staging_output(staging); !removed) {
      if (const auto* failed = std::get_if<ExportFailed>(&result))
        return ExportFailed{fmt::format("{}\n\n{}", failed->message, removed.error())};
      return ExportFailed{removed.error()};
    }
    return result;
  };
  ExportWorkerResult result = run_encoder(spec, frames, control);
  auto* written = std::get_if<AnimationWritten>(&result);
  if (!written) return drop_staging(std::move(result));
  if (auto published = publish_staged_animation(staging, plan.path, DestinationAuthorization{}); !published)
    return ExportFailed{fmt::format("The animation was written to {}, but its audio sidecar was not completed: {}",
                                    spec.destination.path.string(), published.error())};
  written->sidecar_name = plan.file_name;
  return result;
}

}  // namespace

ExportWorkerResult run_export_worker(AnimationExportSpec spec, FrameReceiver frames, ExportControl& control) {
  if (spec.width == 0 || spec.height == 0 || expected_export_frames(spec.frame_count, spec.step) == 0)
    return ExportFailed{"nothing to export"};
  if (spec.fps < 1 || spec.fps > 60) return ExportFailed{"The animation export frame rate or step is invalid."};
  if (spec.sidecar) return run_with_sidecar(spec, std::move(frames), control);
  return run_encoder(spec, frames, control);
}

// ============================================================================ thread

ExportWorkerHandle spawn_export_worker(AnimationExportSpec spec, FrameReceiver frames) {
  auto shared = std::make_shared<ExportWorkerShared>();
  std::thread thread([shared, spec = std::move(spec), frames = std::move(frames)]() mutable {
    // Staging owners remove their files while unwinding; the crash is reported, not hidden.
    try {
      shared->result = run_export_worker(std::move(spec), std::move(frames), shared->control);
    } catch (const std::exception& e) {
      shared->result = ExportFailed{fmt::format("worker crashed: {}", e.what())};
    } catch (...) {
      shared->result = ExportFailed{"worker crashed"};
    }
    shared->finished.store(true, std::memory_order_release);
  });
  return ExportWorkerHandle(std::move(thread), std::move(shared));
}

ExportWorkerHandle::~ExportWorkerHandle() {
  if (!thread_.joinable()) return;
  cancel();
  thread_.join();
}

ExportWorkerResult ExportWorkerHandle::join() {
  if (thread_.joinable()) thread_.join();
  if (!shared_->result) return ExportFailed{"worker crashed"};
  return *shared_->result;
}

// ============================================================================ destination

std::expected<AnimationExportDestination, std::string> inspect_animation_destination(const fs::path& path,
                                                                                     AnimationExportFormat format) {
  AnimationExportDestination destination;
  destination.path = path;
  if (format == AnimationExportFormat::PngSequence) {
    auto family = scan_png_sequence_family(path);
    if (!family) return std::unexpected(family.error());
    destination.kind = AnimationExportDestination::PngSequenceFamily{std::move(*family)};
    return destination;
  }
  struct stat st{};
  if (file_syscalls().fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return destination;
    return std::unexpected(
        fmt::format("could not inspect animation export destination {}: {}", path.string(), system_error_text(errno)));
  }
  if (!S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("animation export destination {} is not a regular file", path.string()));
  auto identity = inspect_regular_file(path);
  if (!identity) return std::unexpected(identity.error());
  destination.kind = AnimationExportDestination::ExistingFile{*identity};
  return destination;
}

DestinationAuthorization authorization_of(const AnimationExportDestination& destination) {
  if (const auto* file = std::get_if<AnimationExportDestination::ExistingFile>(&destination.kind))
    return {file->identity};
  return {};
}

}  // namespace quoril
