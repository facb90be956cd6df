// The storage worker: texture storage allocated on a thread of its own, on a context sharing
// the device's objects. On a software renderer glTextureStorage2D clears the whole storage
// before it returns; for the largest canvas that is most of a second the window would not draw.
#include "common/assert.h"
#include "platform/gpu/gl_internal.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace quoril::gpu {

using detail::AllocationJob;
using detail::DeviceCore;
using detail::StorageWorker;

namespace detail {

StorageWorker::StorageWorker(std::unique_ptr<GlContext> context)
    : context_(std::move(context)), thread_([this] { run(); }) {}

StorageWorker::~StorageWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // An allocation under way finishes first: glTextureStorage cannot be interrupted, and the
  // context goes only once no thread has it current.
  thread_.join();
  context_.reset();
}

void StorageWorker::post(std::shared_ptr<AllocationJob> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

namespace {

void finish_job(AllocationJob& job, GLuint name, GLsync fence, std::string error) {
  std::lock_guard lock(job.mutex);
  if (job.abandoned) {
    // Nobody will take it: this context deletes what it made.
    if (fence) glDeleteSync(fence);
    if (name) glDeleteTextures(1, &name);
    return;
  }
  job.name = name;
  job.fence = fence;
  job.error = std::move(error);
  job.done = true;
  job.finished.notify_all();
}

void fail_job(AllocationJob& job, std::string error) { finish_job(job, 0, nullptr, std::move(error)); }

void allocate_storage(AllocationJob& job) {
  {
    std::lock_guard lock(job.mutex);
    if (job.abandoned) return;
  }
  // Earlier errors are not this job's. Bounded: a lost context reports one on every call.
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
  GLuint name = detail::create_texture_storage(job.desc);
  // This context reports no debug messages: its errors are read here and go back with the job.
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    glDeleteTextures(1, &name);
    return fail_job(job, error == GL_OUT_OF_MEMORY
                             ? fmt::format("GL_OUT_OF_MEMORY allocating texture \"{}\"", job.desc.label)
                             : fmt::format("allocating texture \"{}\" failed (GL error 0x{:x})",
                                           job.desc.label, error));
  }
  if (job.zeroed) {
    const auto info = detail::format_info(job.desc.format);
    // In bands of about 16 MB: a clear holds the textures' shared lock throughout, and the
    // main thread's draws waited on it for the whole of a gigabyte's clear (frames of a stroke
    // begun on a new large canvas held past 100 ms).
    constexpr std::uint64_t kBandBytes = std::uint64_t{16} << 20;
    const std::uint64_t pixel = bytes_per_pixel(job.desc.format);
    for (std::uint32_t level = 0; level < job.desc.mip_level_count; ++level) {
      const std::uint32_t w = std::max(job.desc.size.width >> level, 1u), h = std::max(job.desc.size.height >> level, 1u);
      if (job.desc.dimension == TextureDimension::D3) {
        glClearTexImage(name, static_cast<GLint>(level), info.pixel_format, info.pixel_type, nullptr);
        continue;
      }
      const std::uint32_t band = std::uint32_t(std::clamp<std::uint64_t>(kBandBytes / (w * pixel * job.desc.size.depth), 1, h));
      for (std::uint32_t y = 0; y < h; y += band) {
        glClearTexSubImage(name, static_cast<GLint>(level), 0, static_cast<GLint>(y), 0, static_cast<GLsizei>(w),
                           static_cast<GLsizei>(std::min(band, h - y)), static_cast<GLsizei>(job.desc.size.depth),
                           info.pixel_format, info.pixel_type, nullptr);
        glFlush();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the main thread gets in between
      }
    }
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
      glDeleteTextures(1, &name);
      return fail_job(job, fmt::format("clearing texture \"{}\" failed (GL error 0x{:x})", job.desc.label, error));
    }
  }
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  if (fence == nullptr) {
    // Without a fence the device's context cannot know the storage is complete.
    glFinish();
  }
  finish_job(job, name, fence, {});
}

}  // namespace

void StorageWorker::post_release(std::vector<GLuint> keepers, GLsync fence) {
  {
    std::lock_guard lock(mutex_);
    releases_outstanding_ += keepers.size();
    releases_.push_back({std::move(keepers), fence});
  }
  wake_.notify_one();
}

namespace {

void run_release(std::vector<GLuint>& keepers, GLsync fence, bool current) {
  if (!current) return;  // no GL here: the context's end takes them with it
  if (fence) {
    // Until the device's commands that used the storage have run; bounded, for a lost context.
    for (int i = 0; i < 50; ++i) {
      const GLenum r = glClientWaitSync(fence, 0, 100'000'000ull);
      if (r != GL_TIMEOUT_EXPIRED) break;
    }
    glDeleteSync(fence);
  }
  glDeleteTextures(static_cast<GLsizei>(keepers.size()), keepers.data());
  glFlush();
}

}  // namespace

void StorageWorker::run() {
  const bool current = context_->make_current();
  for (;;) {
    std::shared_ptr<AllocationJob> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty() || !releases_.empty(); });
      if (!releases_.empty()) {
        // Frees memory first, before allocating more.
        ReleaseJob release = std::move(releases_.front());
        releases_.pop_front();
        lock.unlock();
        run_release(release.keepers, release.fence, current);
        releases_outstanding_ -= release.keepers.size();
        continue;
      }
      if (jobs_.empty()) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      if (stopping_) {
        lock.unlock();
        fail_job(*job, "the device was closed before the texture was allocated");
        continue;
      }
    }
    if (!current) {
      fail_job(*job, "the storage worker's context cannot be made current");
      continue;
    }
    allocate_storage(*job);
  }
  if (current) context_->release_current();
}

}  // namespace detail

// ---------------------------------------------------------------- allocations

TextureAllocation::TextureAllocation(std::shared_ptr<DeviceCore> core, std::shared_ptr<AllocationJob> job)
    : core_(std::move(core)), job_(std::move(job)) {}

const TextureDesc& TextureAllocation::desc() const { return job_->desc; }

TextureAllocation::~TextureAllocation() {
  GLuint name = 0;
  GLsync fence = nullptr;
  {
    std::lock_guard lock(job_->mutex);
    if (!job_->done) {
      job_->abandoned = true;
      return;
    }
    name = std::exchange(job_->name, 0);
    fence = std::exchange(job_->fence, nullptr);
  }
  if (fence && core_->on_main_thread()) {
    std::lock_guard lock(core_->mutex);
    if (core_->context_alive) glDeleteSync(fence);
  }
  core_->release(detail::GlKind::Texture, name, detail::texture_shape(job_->desc));
}

TextureAllocation::State TextureAllocation::poll() {
  core_->assert_main_thread();
  if (state_ != State::Allocating) return state_;
  std::lock_guard lock(job_->mutex);
  if (!job_->done) return state_;
  if (!job_->error.empty()) {
    error_ = job_->error;
    return state_ = State::Failed;
  }
  bool alive = false;
  {
    std::lock_guard core_lock(core_->mutex);
    alive = core_->context_alive;
  }
  if (!alive || core_->lost->load()) {
    error_ = alive ? "the device is lost" : "the device was closed";
    return state_ = State::Failed;
  }
  if (job_->fence) {
    if (glClientWaitSync(job_->fence, 0, 0) == GL_TIMEOUT_EXPIRED) return state_;
    glDeleteSync(std::exchange(job_->fence, nullptr));
  }
  texture_.reset(new Texture(core_, job_->desc, std::exchange(job_->name, 0)));
  texture_->self_ = texture_;
  ++core_->content_writes;  // a texture the screen may show from the next frame on
  return state_ = State::Ready;
}

TextureAllocation::State TextureAllocation::wait() {
  core_->assert_main_thread();
  if (state_ != State::Allocating) return state_;
  {
    std::unique_lock lock(job_->mutex);
    job_->finished.wait(lock, [&] { return job_->done; });
  }
  // The worker flushed its fence, so this wait ends without a flush of its own.
  if (job_->fence && job_->error.empty()) {
    std::lock_guard core_lock(core_->mutex);
    if (core_->context_alive)
      glClientWaitSync(job_->fence, 0, std::numeric_limits<GLuint64>::max());
  }
  return poll();
}

bool Device::start_storage_worker() {
  if (storage_worker_) return true;
  if (storage_worker_refused_) return false;
  auto shared = context_->create_shared();
  if (!shared) {
    storage_worker_refused_ = true;
    core_->hand_off_large = false;
    return false;
  }
  storage_worker_ = std::make_unique<StorageWorker>(std::move(*shared));
  return true;
}

std::shared_ptr<TextureAllocation> Device::allocate_texture_off_thread(const TextureDesc& desc, bool zeroed) {
  core_->assert_main_thread();
  QUORIL_ASSERT(desc.size.width > 0 && desc.size.height > 0 && desc.size.depth > 0 &&
                    desc.mip_level_count > 0,
                "a texture has a size and at least one level");
  if (is_lost() || !start_storage_worker()) return nullptr;
  auto job = std::make_shared<AllocationJob>();
  job->desc = desc;
  job->zeroed = zeroed;
  storage_worker_->post(job);
  return std::shared_ptr<TextureAllocation>(new TextureAllocation(core_, std::move(job)));
}

}  // namespace quoril::gpu
