// Private to the GPU layer: the GL state shared by every object of one device, and the
// recorded command form. Includes the GL headers; never include it outside platform/gpu.
#pragma once

#include "platform/gpu/gpu.h"

#include <epoxy/gl.h>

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

// What every handle of one device shares: the main thread, the deferred deletions and the
// lost state. Outlives the device while handles remain; once the context is gone, late
// releases are dropped.
struct DeviceCore {
  std::thread::id main_thread;
  std::mutex mutex;
  std::vector<std::pair<GlKind, GLuint>> pending;
  bool context_alive = true;  // guarded by mutex
  std::shared_ptr<std::atomic<bool>> lost = std::make_shared<std::atomic<bool>>(false);
  Device::ErrorCallback on_error;
  Device::LostCallback on_lost;
  GLsync last_fence = nullptr;
  uint64_t submissions = 0;
  uint64_t content_writes = 0;  // texture and buffer writes and submissions, for `content_writes()`
  bool debug_output = false;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
  void release(GlKind kind, GLuint name);
  void delete_now(GlKind kind, GLuint name);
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

}  // namespace quoril::gpu::detail
