// Device bring-up, the deferred-release queue, fault reporting, queue writes, submission
// and fences.
#include "common/assert.h"
#include "platform/gpu/gl_internal.h"

#include <fmt/format.h>

#include <cstring>

namespace quoril::gpu {
namespace detail {

// Texture formats map to GL enums here, and the device comes up, takes uploads and submissions,
// frees GL objects and shuts down. Device, Queue and each Fence share one DeviceCore, which holds
// the lost flag, the release queue, the counters and the fault callbacks. GL calls belong to the
// thread that created the device. Releases from other threads wait in `pending` until a submit, a
// process_deferred_releases() or close() drains them. Large storage takes one more step through
// `held`, so that the storage worker can free it after a fence.
FormatInfo format_info(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm:
      return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8UnormSrgb:
      return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    // The BGRA formats are stored in RGBA storage. GL_BGRA as the transfer format makes GL swap
    // red and blue on the way in and out, so callers keep their own byte order.
    case TextureFormat::Bgra8Unorm:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case TextureFormat::Bgra8UnormSrgb:
      return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case TextureFormat::R8Unorm:
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba16Float:
      return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

void DeviceCore::assert_main_thread() const {
  QUORIL_ASSERT(on_main_thread(), "GL calls run on the main thread only");
}

void DeviceCore::delete_now(GlKind kind, GLuint name) {
  switch (kind) {
    case GlKind::Texture:
      glDeleteTextures(1, &name);
      break;
    case GlKind::Buffer:
      glDeleteBuffers(1, &name);
      break;
    case GlKind::Sampler:
      glDeleteSamplers(1, &name);
      break;
    case GlKind::Framebuffer:
      glDeleteFramebuffers(1, &name);
      break;
    case GlKind::Program:
      glDeleteProgram(name);
      break;
    case GlKind::VertexArray:
      glDeleteVertexArrays(1, &name);
      break;
  }
}

// Frees a GL name from any thread: at once on the main thread, otherwise through `pending`. Name 0
// is ignored, and once the context is gone the name is dropped, because the object went with it.
void DeviceCore::release(GlKind kind, GLuint name, StorageShape shape) {
  if (name == 0) return;
  std::unique_lock lock(mutex);
  if (!context_alive) return;
  if (!on_main_thread()) {
    pending.push_back({kind, name, shape});
    return;
  }
  // The lock covers only the test and the push. dispose() makes GL calls, which can run the error
  // callback, so it runs unlocked and does not hold up other threads' releases.
  lock.unlock();
  dispose(kind, name, shape);
}

// Deletes a name, but for large storage first makes a second name, the keeper, that shares it.
// Deleting the first name then does not free the memory; that happens when hand_off_held() lets go
// of the keeper. Small objects, and everything once the device is lost, are deleted directly.
void DeviceCore::dispose(GlKind kind, GLuint name, const StorageShape& shape) {
  if (shape.bytes > 0 && hand_off_large && !lost->load() && (kind == GlKind::Texture || kind == GlKind::Buffer)) {
    // A view of all its levels, or a buffer texture over the whole buffer: the same storage
    // under a name of ours, which nothing binds.
    GLuint keeper = 0;
    if (kind == GlKind::Texture) {
      // glTextureView wants a name that has no target yet, so this one comes from glGenTextures.
      // The buffer case below needs an existing texture object and uses glCreateTextures.
      glGenTextures(1, &keeper);
      glTextureView(keeper, shape.view_target, name, shape.internal_format, 0, shape.levels, 0, 1);
    } else {
      glCreateTextures(GL_TEXTURE_BUFFER, 1, &keeper);
      glTextureBuffer(keeper, GL_RGBA32UI, name);
    }
    // A texture may be in the frame's bound state; a buffer is bound only while a copy runs.
    held.push_back({keeper, kind == GlKind::Texture, sampled_draws + presents});
    ++content_writes;  // the screen draws again, which lets go of it
  }
  delete_now(kind, name);
}

// Swaps the list out under the lock and disposes of it afterwards, so a worker can queue more
// releases meanwhile; those wait for the next drain.
void DeviceCore::drain_pending() {
  std::vector<Release> list;
  {
    std::lock_guard lock(mutex);
    list.swap(pending);
  }
  for (const Release& r : list) dispose(r.kind, r.name, r.shape);
}

void DeviceCore::report_error(GpuErrorKind kind, std::string_view text) {
  if (on_error) on_error(kind, text);
}

// The exchange lets only the first caller through, so on_lost runs at most once, with the first
// reason. A destroy() after a context reset therefore reports nothing new.
void DeviceCore::mark_lost(DeviceLostReason reason, std::string_view message) {
  if (lost->exchange(true)) return;
  if (on_lost) on_lost(reason, message);
}

// Asks GL whether the context was reset and turns a reset into a lost device. A reset shows up
// only when this runs, which is at each submit and around the waits in poll_wait().
void DeviceCore::check_reset() {
  const GLenum status = glGetGraphicsResetStatus();
  if (status == GL_NO_ERROR) return;
  const char* what = status == GL_GUILTY_CONTEXT_RESET     ? "guilty context reset"
                     : status == GL_INNOCENT_CONTEXT_RESET ? "innocent context reset"
                                                           : "unknown context reset";
  mark_lost(DeviceLostReason::Unknown, fmt::format("OpenGL reported a {}", what));
}

namespace {

void GLAPIENTRY debug_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length,
                              const GLchar* message, const void* user) {
  // Performance hints and other notices end here; only messages typed as errors reach the error
  // callback.
  if (type != GL_DEBUG_TYPE_ERROR) return;
  (void)severity;
  auto* core = static_cast<DeviceCore*>(const_cast<void*>(user));
  // A negative length means that the text ends with a null byte, so it has to be measured.
  std::string_view text(message,
                        length >= 0 ? static_cast<std::size_t>(length) : std::strlen(message));
  // The callback gets no error kind that tells memory from misuse, so the message text decides.
  if (text.find("GL_OUT_OF_MEMORY") != std::string_view::npos) {
    core->report_error(GpuErrorKind::OutOfMemory, text);
  } else {
    core->report_error(GpuErrorKind::Validation, text);
  }
}

}  // namespace
}  // namespace detail

using detail::DeviceCore;
using detail::GlKind;

std::string_view format_name(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm:
      return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb:
      return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm:
      return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb:
      return "Bgra8UnormSrgb";
    case TextureFormat::R8Unorm:
      return "R8Unorm";
    case TextureFormat::Rgba16Float:
      return "Rgba16Float";
  }
  return "?";
}

uint32_t bytes_per_pixel(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
      return 1;
    case TextureFormat::Rgba16Float:
      return 8;
    default:
      return 4;
  }
}

// Ids start at 1, so 0 is never handed out first, and the atomic add gives two threads different
// ids.
uint64_t next_object_id() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

std::expected<std::shared_ptr<Device>, std::string> Device::create(
    std::unique_ptr<GlContext> context) {
  // The context must be current before the version query below, which asks the driver through it.
  if (!context || !context->make_current())
    return std::unexpected(std::string("the OpenGL context cannot be made current"));
  // The version is major times ten plus minor: a 4.3 driver gives 43, fails the test against 45
  // and is reported as "4.3".
  const int version = epoxy_gl_version();
  if (version < 45 || !epoxy_is_desktop_gl())
    return std::unexpected(fmt::format("OpenGL 4.5 core is required; the driver offers {}.{}",
                                       version / 10, version % 10));
  std::shared_ptr<Device> device(new Device());
  device->context_ = std::move(context);
  device->core_ = std::make_shared<DeviceCore>();
  // The creating thread becomes the main thread for good; every later on_main_thread() check
  // compares with it.
  device->core_->main_thread = std::this_thread::get_id();
  device->queue_.core_ = device->core_;

  GLint v = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
  device->limits_.max_texture_dimension_2d = static_cast<uint32_t>(v);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &v);
  device->limits_.max_texture_dimension_3d = static_cast<uint32_t>(v);
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &v);
  device->limits_.min_uniform_buffer_offset_alignment = static_cast<uint32_t>(v);

  // Fixed state for the whole life of the context.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Writes are sRGB-encoded only where the target has an sRGB format; a plain RGBA8 target is left
  // as it is.
  glEnable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  // GL pads rows to 4 bytes by default. With alignment 1, an R8 row 5 pixels wide takes 5 bytes
  // and not 8, as the size checks in this code assume.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (epoxy_has_gl_extension("GL_KHR_debug") || version >= 43) {
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output runs the callback inside the failing GL call, on the same thread, so
    // on_error is called without a lock on the main thread.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    // GL keeps this as a raw pointer, so close() removes the callback before the core can go away.
    glDebugMessageCallback(&detail::debug_message, device->core_.get());
    device->core_->debug_output = true;
  }
  return device;
}

Device::~Device() {
  if (!core_) return;
  if (core_->on_main_thread()) {
    close();
    return;
  }
  // The last reference went on another thread (a worker dropping the last tile of a store
  // the main thread let go of). GL may not run here and the contexts are not this thread's to
  // destroy: they are left to the end of the process, and late releases are dropped.
  (void)context_.release();
  (void)storage_worker_.release();
  std::lock_guard lock(core_->mutex);
  core_->context_alive = false;
  core_->pending.clear();
  core_->held.clear();
  core_->on_error = nullptr;
  core_->on_lost = nullptr;
}

// Shuts down in a fixed order and does nothing when called again. The worker goes first, then the
// GL objects while the context is current, then the shared state, and the context last.
void Device::close() {
  if (!core_ || closed_) return;
  core_->assert_main_thread();
  closed_ = true;
  storage_worker_.reset();  // joins its thread, then destroys its context
  // A context that can no longer be made current (its window already gone) takes its
  // objects with it; calling GL without it would abort.
  if (context_ && context_->make_current()) {
    // Draining comes first because it can add keepers to `held`, which the next line then deletes.
    core_->drain_pending();
    hand_off_held(true);  // the worker is gone: deleted here
    if (core_->last_fence) glDeleteSync(std::exchange(core_->last_fence, nullptr));
    if (core_->debug_output) glDebugMessageCallback(nullptr, nullptr);
  }
  {
    std::lock_guard lock(core_->mutex);
    // From here on release() drops names and ~Fence() skips its delete, so textures, buffers and
    // fences may outlive the device.
    core_->context_alive = false;
    core_->pending.clear();
    core_->held.clear();
    core_->on_error = nullptr;
    core_->on_lost = nullptr;
  }
  context_.reset();
}

// Both callbacks hold their own copy of the sink, and setting them replaces the ones that were
// there.
void connect_fault_sink(Device& device, GpuFaultSink sink) {
  device.set_error_callback(
      [sink](GpuErrorKind kind, std::string_view text) { report_gpu_error(sink, kind, text); });
  device.set_lost_callback([sink](DeviceLostReason reason, std::string_view message) {
    report_device_lost(sink, reason, message);
  });
}

void Device::set_error_callback(ErrorCallback cb) { core_->on_error = std::move(cb); }
void Device::set_lost_callback(LostCallback cb) { core_->on_lost = std::move(cb); }

// Only marks the device lost and tells the lost callback; GL objects and the context stay until
// close().
void Device::destroy() {
  core_->mark_lost(DeviceLostReason::Destroyed, "the device was destroyed");
}

uint64_t Device::content_writes() const { return core_->content_writes; }

bool Device::is_lost() const { return core_->lost->load(); }

// The flag is shared, so a holder can go on reading it after the device is gone.
std::shared_ptr<const std::atomic<bool>> Device::lost_flag() const { return core_->lost; }

bool Device::on_main_thread() const { return core_->on_main_thread(); }

void Device::process_deferred_releases() {
  core_->assert_main_thread();
  if (closed_) return;
  core_->drain_pending();
  hand_off_held(false);
}

// Lets go of the keepers in `held` whose storage may no longer be bound; with `all` set, of every
// one. They go to the storage worker, or are deleted here when the device is lost or no worker can
// be started.
void Device::hand_off_held(bool all) {
  auto& held = core_->held;
  if (held.empty()) return;
  std::vector<GLuint> ready;
  const uint64_t draws = core_->sampled_draws + core_->presents;
  std::erase_if(held, [&](const detail::DeviceCore::Held& h) {
    // A texture may still sit in a texture unit, so it waits until a sampling draw or a present
    // has come after its release. Held at count 41, it stays while the count is 41 and goes at 42.
    // Buffers do not wait.
    if (!all && h.wait_for_draw && h.draws == draws) return false;
    ready.push_back(h.keeper);
    return true;
  });
  if (ready.empty()) return;
  if (all || is_lost() || !start_storage_worker()) {
    glDeleteTextures(static_cast<GLsizei>(ready.size()), ready.data());
    return;
  }
  // The fence comes after all GL work issued so far, and that may still read the storage. Without
  // the flush it might never reach the GPU, and a wait on it from another context could hang.
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  storage_worker_->post_release(std::move(ready), fence);
}

std::size_t Device::large_releases_outstanding() const {
  return core_->held.size() + (storage_worker_ ? storage_worker_->releases_outstanding() : 0);
}

// Blocks until the GPU has finished the newest submission, or returns an error when the device is
// lost or the wait fails. With nothing submitted since the last wait it returns at once.
std::expected<void, std::string> Device::poll_wait() {
  core_->assert_main_thread();
  core_->check_reset();
  if (is_lost()) return std::unexpected(std::string("the device is lost"));
  if (core_->last_fence == nullptr) return {};
  for (;;) {
    // Waits one second at a time, so that a reset during the wait is noticed below; a plain
    // timeout goes round again.
    const GLenum r =
        glClientWaitSync(core_->last_fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000ull);
    if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED) break;
    if (r == GL_WAIT_FAILED) {
      core_->check_reset();
      return std::unexpected(std::string("glClientWaitSync failed"));
    }
    core_->check_reset();
    if (is_lost()) return std::unexpected(std::string("the device is lost"));
  }
  glDeleteSync(core_->last_fence);
  core_->last_fence = nullptr;
  return {};
}

// Marks the present point in the GL command stream. On a lost device the fence has no sync object
// and counts as signalled, so nobody waits for a GPU that will not answer.
std::shared_ptr<Fence> Device::insert_fence() {
  core_->assert_main_thread();
  GLsync sync = is_lost() ? nullptr : glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (sync) glFlush();
  return std::shared_ptr<Fence>(new Fence(core_, sync));
}

Fence::~Fence() {
  if (!sync_ || !core_->on_main_thread()) return;  // a context made on this thread only
  std::lock_guard lock(core_->mutex);
  if (core_->context_alive) glDeleteSync(static_cast<GLsync>(sync_));
}

bool Fence::signalled() {
  core_->assert_main_thread();
  if (!sync_) return true;
  if (core_->lost->load()) return true;  // the destructor deletes it while the context lives
  // A timeout of 0 only asks and never blocks. No flush flag is needed, as insert_fence() has
  // flushed. Any answer but a timeout counts as done, a failed wait included.
  if (glClientWaitSync(static_cast<GLsync>(sync_), 0, 0) == GL_TIMEOUT_EXPIRED) return false;
  glDeleteSync(static_cast<GLsync>(sync_));
  sync_ = nullptr;
  return true;
}

// ---------------------------------------------------------------- queue

void Queue::write_texture(const TexelCopyTextureInfo& dst, std::span<const uint8_t> data,
                          const TexelCopyBufferLayout& layout, Extent3d size) {
  core_->assert_main_thread();
  const Texture& tex = *dst.texture;
  const auto info = detail::format_info(tex.format());
  const uint32_t bpp = bytes_per_pixel(tex.format());
  // Zero in the layout means tightly packed: rows of width times pixel size, and images of exactly
  // the box's height.
  const uint32_t bpr = layout.bytes_per_row ? layout.bytes_per_row : size.width * bpp;
  const uint32_t rows = layout.rows_per_image ? layout.rows_per_image : size.height;
  // The last row needs only its pixels, not its full stride. For a 10x4x2 RGBA8 box with 256-byte
  // rows and offset 0 that is 256*4*1 + 256*3 + 40 = 1832 bytes. The 64-bit terms keep large boxes
  // from wrapping.
  const uint64_t needed = layout.offset + uint64_t{bpr} * rows * (size.depth - 1) +
                          uint64_t{bpr} * (size.height - 1) + uint64_t{size.width} * bpp;
  QUORIL_ASSERT(size.width > 0 && size.height > 0 && size.depth > 0 && needed <= data.size(),
                "queue texture write stays inside its data");
  ++core_->content_writes;
  // GL counts the stride in pixels: 256 bytes at 4 per pixel become 64.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bpr / bpp));
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(rows));
  const uint8_t* p = data.data() + layout.offset;
  if (tex.desc().dimension == TextureDimension::D3) {
    glTextureSubImage3D(tex.gl_name(), static_cast<GLint>(dst.mip_level), dst.origin.x,
                        dst.origin.y, dst.origin.z, size.width, size.height, size.depth,
                        info.pixel_format, info.pixel_type, p);
  } else {
    glTextureSubImage2D(tex.gl_name(), static_cast<GLint>(dst.mip_level), dst.origin.x,
                        dst.origin.y, size.width, size.height, info.pixel_format, info.pixel_type,
                        p);
  }
  // Other uploads rely on the default of 0, which means rows as wide as the box.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
}

void Queue::clear_texture(const TexelCopyTextureInfo& dst, Extent3d size) {
  core_->assert_main_thread();
  const Texture& tex = *dst.texture;
  QUORIL_ASSERT(size.width > 0 && size.height > 0 && size.depth > 0, "a cleared box is not empty");
  const auto info = detail::format_info(tex.format());
  ++core_->content_writes;
  // Null data makes GL fill the box with zeros, with no upload.
  glClearTexSubImage(tex.gl_name(), static_cast<GLint>(dst.mip_level), dst.origin.x, dst.origin.y, dst.origin.z,
                     size.width, size.height, size.depth, info.pixel_format, info.pixel_type, nullptr);
}

void Queue::write_buffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                         std::span<const uint8_t> data) {
  core_->assert_main_thread();
  // Testing the offset first keeps the subtraction from wrapping, and unlike offset + size this
  // form cannot overflow.
  QUORIL_ASSERT(offset <= buffer->size() && data.size() <= buffer->size() - offset,
                "queue buffer write stays inside the buffer");
  ++core_->content_writes;
  glNamedBufferSubData(buffer->gl_name(), static_cast<GLintptr>(offset),
                       static_cast<GLsizeiptr>(data.size()), data.data());
}

uint64_t Queue::submit(CommandBuffer buffer) {
  std::vector<CommandBuffer> list;
  list.push_back(std::move(buffer));
  return submit(std::move(list));
}

// Replays the buffers in list order, then fences and flushes them. Releases queued by other
// threads are disposed of first.
uint64_t Queue::submit(std::vector<CommandBuffer> buffers) {
  core_->assert_main_thread();
  core_->drain_pending();
  ++core_->content_writes;
  for (auto& b : buffers) detail::replay(*core_, b.commands_);
  // One fence is enough: the newest signals only after all earlier work, so poll_wait() on it
  // covers the older submissions too.
  if (core_->last_fence) glDeleteSync(core_->last_fence);
  core_->last_fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  core_->check_reset();
  return ++core_->submissions;
}

}  // namespace quoril::gpu
