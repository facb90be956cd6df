// Private to the GPU layer: the GL state shared by every object of one device, and the
// recorded command form. Includes the GL headers; never include it outside platform/gpu.
#pragma once

#include "platform/gpu/gpu.h"

#include <epoxy/gl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quoril::gpu::detail {

enum class GlKind : uint8_t { Texture, Buffer, Sampler, Framebuffer, Program, VertexArray };

struct FormatInfo {
  GLenum internal_format;
  GLenum pixel_format;
  GLenum pixel_type;
};
FormatInfo format_info(TextureFormat format);
// glCreateTextures and its immutable storage, levels and label, on the current context.
GLuint create_texture_storage(const TextureDesc& desc);

// Textures and buffers of this many bytes or more are freed on the storage worker.
inline constexpr uint64_t kWorkerReleaseFrom = uint64_t{16} << 20;

// What it takes to keep a texture's or a buffer's storage alive once its own name is deleted:
// its size, and for a texture the view that can name the same storage. `bytes` 0: small, or
// not storage at all (the object is simply deleted).
struct StorageShape {
  uint64_t bytes = 0;
  GLenum view_target = 0;  // GL_TEXTURE_2D or GL_TEXTURE_3D; 0 for a buffer
  GLenum internal_format = 0;
  GLuint levels = 0;
};
StorageShape texture_shape(const TextureDesc& desc);

// What every handle of one device shares: the main thread, the deferred deletions and the
// lost state. Outlives the device while handles remain; once the context is gone, late
// releases are dropped.
struct DeviceCore {
  struct Release {
    GlKind kind;
    GLuint name;
    StorageShape shape;
  };
  // A large storage let go of: its own name is gone, and `keeper` (a texture on the same
  // storage, never bound anywhere) holds it for the storage worker to delete. A software
  // renderer frees the storage wherever the last reference goes, and the main context's bound
  // state keeps one until its next draw that samples textures: a texture waits for such a draw
  // or a frame presented (the interface's draws sample), so the worker's deletion is the last.
  struct Held {
    GLuint keeper;
    bool wait_for_draw;
    uint64_t draws;  // sampled_draws + presents when it was let go of
  };
  std::thread::id main_thread;
  std::mutex mutex;
  std::vector<Release> pending;
  std::vector<Held> held;  // main thread only
  uint64_t sampled_draws = 0;  // draws replayed with a pipeline that samples textures
  uint64_t presents = 0;       // frames presented to a surface
  bool hand_off_large = true;  // false once no storage worker can run: large storage is deleted here
  bool context_alive = true;  // guarded by mutex
  std::shared_ptr<std::atomic<bool>> lost = std::make_shared<std::atomic<bool>>(false);
  Device::ErrorCallback on_error;
  Device::LostCallback on_lost;
  GLsync last_fence = nullptr;
  uint64_t submissions = 0;
  uint64_t content_writes = 0;  // texture and buffer writes and submissions, for `content_writes()`
  bool debug_output = false;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
  void release(GlKind kind, GLuint name, StorageShape shape = {});
  void delete_now(GlKind kind, GLuint name);
  // Main thread: deletes the name, keeping large storage in `held` for the storage worker.
  void dispose(GlKind kind, GLuint name, const StorageShape& shape);
  void drain_pending();
  void report_error(GpuErrorKind kind, std::string_view text);
  void mark_lost(DeviceLostReason reason, std::string_view message);
  void check_reset();
  void assert_main_thread() const;
};

struct CmdBeginPass {
  std::shared_ptr<TextureView> target;
  LoadOp load;
  Color clear;
};
struct CmdSetPipeline {
  std::shared_ptr<RenderPipeline> pipeline;
};
struct CmdSetBindGroup {
  uint32_t index;
  std::shared_ptr<BindGroup> group;
  std::vector<uint32_t> dynamic_offsets;
};
struct CmdSetImmediates {
  uint32_t offset;
  std::vector<uint8_t> data;
};
struct CmdSetViewport {
  float x, y, w, h, min_depth, max_depth;
};
struct CmdSetScissor {
  uint32_t x, y, w, h;
};
struct CmdSetVertexBuffer {
  std::shared_ptr<Buffer> buffer;
  uint64_t offset;
};
struct CmdSetIndexBuffer {
  std::shared_ptr<Buffer> buffer;
  IndexFormat format;
  uint64_t offset;
};
struct CmdDraw {
  uint32_t vertex_count, instance_count, first_vertex, first_instance;
};
struct CmdDrawIndexed {
  uint32_t index_count, instance_count, first_index;
  int32_t base_vertex;
  uint32_t first_instance;
};
struct CmdEndPass {};
struct CmdCopyTextureToTexture {
  TexelCopyTextureInfo src, dst;
  Extent3d size;
};
struct CmdCopyTextureToBuffer {
  TexelCopyTextureInfo src;
  TexelCopyBufferInfo dst;
  Extent3d size;
};

struct Command {
  std::variant<CmdBeginPass, CmdSetPipeline, CmdSetBindGroup, CmdSetImmediates, CmdSetViewport,
               CmdSetScissor, CmdSetVertexBuffer, CmdSetIndexBuffer, CmdDraw, CmdDrawIndexed,
               CmdEndPass, CmdCopyTextureToTexture, CmdCopyTextureToBuffer>
      op;
};

void replay(DeviceCore& core, std::vector<Command>& commands);

// One texture for the storage worker to make. The worker fills the result under the mutex;
// an allocation dropped first sets `abandoned`, and the worker then deletes what it made.
struct AllocationJob {
  TextureDesc desc;
  bool zeroed = false;  // every level cleared to zeros after the storage
  std::mutex mutex;
  std::condition_variable finished;  // signalled once done
  bool done = false;
  bool abandoned = false;
  GLuint name = 0;
  GLsync fence = nullptr;  // after the storage, flushed on the worker's context
  std::string error;
};

// The storage worker: its own thread and context (sharing the device's objects), which runs
// nothing but texture storage allocations, in order. Stopping joins the thread, so its context
// is never destroyed while current on it; jobs not yet begun then fail.
class StorageWorker {
 public:
  explicit StorageWorker(std::unique_ptr<GlContext> context);
  ~StorageWorker();
  StorageWorker(const StorageWorker&) = delete;
  StorageWorker& operator=(const StorageWorker&) = delete;
  void post(std::shared_ptr<AllocationJob> job);
  // Deletes `keepers` (textures holding large storage the device let go of) once `fence` (made
  // and flushed on the device's context) has signalled, so the storage is freed on this thread.
  // Runs before the allocations waiting, and still runs when the worker stops.
  void post_release(std::vector<GLuint> keepers, GLsync fence);
  // Keepers posted and not yet deleted.
  std::size_t releases_outstanding() const { return releases_outstanding_.load(); }

 private:
  struct ReleaseJob {
    std::vector<GLuint> keepers;
    GLsync fence;
  };
  void run();
  std::unique_ptr<GlContext> context_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<AllocationJob>> jobs_;  // guarded by mutex_
  std::deque<ReleaseJob> releases_;                  // guarded by mutex_
  std::atomic<std::size_t> releases_outstanding_{0};
  bool stopping_ = false;                            // guarded by mutex_
  std::thread thread_;
};

}  // namespace quoril::gpu::detail
