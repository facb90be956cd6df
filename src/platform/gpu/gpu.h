// Quoril's GPU layer: a small WebGPU-shaped API over OpenGL 4.5 core (direct state access,
// loaded through libepoxy), on an SDL2 window context or a headless EGL context.
//
// Rules the back end keeps so callers can think in the usual modern terms:
// - Row 0 of every texture is the top row (glClipControl upper-left); viewport and scissor
//   rectangles are measured from the top-left; clears ignore the scissor.
// - sRGB formats encode on write and decode on sample; copies and read-backs move raw bytes.
// - Command encoders record; nothing reaches GL until submit, so a dropped encoder does
//   nothing. Queue writes run at call time, i.e. before any later submit.
// - GL is called on the main thread (the one that made the device) only. A handle whose last
//   reference goes on another thread queues its GL object for deletion on the main thread.
//   The one exception is the storage worker (`allocate_texture_off_thread`): a thread with a
//   context of its own, sharing the device's objects, that only allocates texture storage.
// - Texture views and bind groups carry 64-bit ids that are never reused (GL reuses names),
//   so caches can key on them.
// - Bindings: (group g, binding b) is GL texture unit / uniform block binding 16 g + b; a
//   texture entry names the sampler entry it is sampled with. Immediates are
//   `layout(location = 0) uniform vec4 imm[N];`, set before each draw.
// - Errors of the GL driver (KHR_debug, out of memory) go to the error callback; a graphics
//   reset or destroy() goes to the device-lost callback. Both are meant for the fault mailbox.
#pragma once

#include "diagnostics/gpu_fault_mailbox.h"
#include "common/gpu_fwd.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct SDL_Window;

namespace quoril::gpu {

namespace detail {
struct DeviceCore;
struct Command;
struct AllocationJob;
class StorageWorker;
}  // namespace detail

// ---------------------------------------------------------------- formats and descriptors

enum class TextureFormat : uint8_t {
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  R8Unorm,
  Rgba16Float,
};
std::string_view format_name(TextureFormat format);
uint32_t bytes_per_pixel(TextureFormat format);

namespace TextureUsage {
enum : uint32_t { CopySrc = 1, CopyDst = 2, TextureBinding = 4, RenderAttachment = 8 };
}
enum class TextureDimension : uint8_t { D2, D3 };

struct Extent3d {
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t depth = 1;
};
struct Origin3d {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t z = 0;
};

struct TextureDesc {
  std::string label;
  Extent3d size;
  uint32_t mip_level_count = 1;
  TextureDimension dimension = TextureDimension::D2;
  TextureFormat format = TextureFormat::Rgba8UnormSrgb;
  uint32_t usage = 0;
  std::vector<TextureFormat> view_formats;  // extra formats views may take
};

struct TextureViewDesc {
  std::optional<TextureFormat> format;  // none: the texture's own
  uint32_t base_mip_level = 0;
  std::optional<uint32_t> mip_level_count;  // none: to the last level
};

namespace BufferUsage {
enum : uint32_t { MapRead = 1, CopySrc = 2, CopyDst = 4, Uniform = 8, Vertex = 16, Index = 32 };
}
struct BufferDesc {
  std::string label;
  uint64_t size = 0;
  uint32_t usage = 0;
};

enum class FilterMode : uint8_t { Nearest, Linear };
enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat };
struct SamplerDesc {
  std::string label;
  AddressMode address_u = AddressMode::ClampToEdge;
  AddressMode address_v = AddressMode::ClampToEdge;
  AddressMode address_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
};

enum class BindingType : uint8_t { Texture, Sampler, UniformBuffer };
struct BindGroupLayoutEntry {
  uint32_t binding = 0;
  BindingType type = BindingType::Texture;
  bool has_dynamic_offset = false;          // uniform buffers
  std::optional<uint32_t> sampler_binding;  // textures: the sampler entry that samples it
};
struct BindGroupLayoutDesc {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

struct BufferBinding {
  std::shared_ptr<Buffer> buffer;
  uint64_t offset = 0;
  uint64_t size = 0;  // 0: to the end of the buffer
};
using BindingResource =
    std::variant<std::shared_ptr<TextureView>, std::shared_ptr<Sampler>, BufferBinding>;
struct BindGroupEntry {
  uint32_t binding = 0;
  BindingResource resource;
};
struct BindGroupDesc {
  std::string label;
  std::shared_ptr<BindGroupLayout> layout;
  std::vector<BindGroupEntry> entries;
};

enum class BlendFactor : uint8_t {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
};
enum class BlendOperation : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
struct BlendComponent {
  BlendFactor src = BlendFactor::One;
  BlendFactor dst = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};
struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
};

enum class VertexFormat : uint8_t { Float32x2, Float32x4 };
struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x2;
  uint32_t offset = 0;
  uint32_t location = 0;
};
struct VertexBufferLayout {
  uint32_t stride = 0;
  std::vector<VertexAttribute> attributes;
};
enum class IndexFormat : uint8_t { Uint16, Uint32 };

struct RenderPipelineDesc {
  std::string label;
  std::string vertex_source;    // GLSL 4.50 without the #version line
  std::string fragment_source;  // GLSL 4.50 without the #version line
  std::vector<std::shared_ptr<BindGroupLayout>> bind_group_layouts;
  uint32_t immediate_size = 0;  // bytes, a multiple of 16
  std::optional<VertexBufferLayout> vertex_buffer;
  TextureFormat target_format = TextureFormat::Rgba8UnormSrgb;
  std::optional<BlendState> blend;  // none: replace
};

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};
enum class LoadOp : uint8_t { Clear, Load };
struct RenderPassDesc {
  std::string label;
  std::shared_ptr<TextureView> target;
  LoadOp load = LoadOp::Load;
  Color clear_value;
};

struct TexelCopyTextureInfo {
  std::shared_ptr<Texture> texture;
  uint32_t mip_level = 0;
  Origin3d origin;
};
struct TexelCopyBufferLayout {
  uint64_t offset = 0;
  uint32_t bytes_per_row = 0;
  uint32_t rows_per_image = 0;  // 0: the copy's height
};
struct TexelCopyBufferInfo {
  std::shared_ptr<Buffer> buffer;
  TexelCopyBufferLayout layout;
};

// ---------------------------------------------------------------- objects

class Texture {
 public:
  ~Texture();
  const TextureDesc& desc() const { return desc_; }
  uint32_t width() const { return desc_.size.width; }
  uint32_t height() const { return desc_.size.height; }
  TextureFormat format() const { return desc_.format; }
  uint32_t gl_name() const { return name_; }
  std::shared_ptr<TextureView> create_view(const TextureViewDesc& desc = {});

 private:
  friend struct detail::DeviceCore;
  friend class Device;
  friend class TextureAllocation;
  Texture(std::shared_ptr<detail::DeviceCore> core, TextureDesc desc, uint32_t name);
  std::shared_ptr<detail::DeviceCore> core_;
  TextureDesc desc_;
  uint32_t name_;
  std::weak_ptr<Texture> self_;
};

class TextureView {
 public:
  ~TextureView();
  uint64_t id() const { return id_; }
  const std::shared_ptr<Texture>& texture() const { return texture_; }
  TextureFormat format() const { return format_; }
  uint32_t base_mip_level() const { return base_mip_; }
  uint32_t mip_level_count() const { return mip_count_; }
  uint32_t gl_name() const { return name_; }
  // Width and height of the view's first level.
  uint32_t width() const;
  uint32_t height() const;
  uint32_t framebuffer();  // created on first use; main thread

 private:
  friend class Texture;
  TextureView() = default;
  std::shared_ptr<detail::DeviceCore> core_;
  std::shared_ptr<Texture> texture_;
  TextureFormat format_ = TextureFormat::Rgba8Unorm;
  uint32_t base_mip_ = 0;
  uint32_t mip_count_ = 1;
  uint32_t name_ = 0;
  bool owns_name_ = false;
  uint32_t fbo_ = 0;
  uint64_t id_ = 0;
};

class Buffer {
 public:
  ~Buffer();
  uint64_t size() const { return desc_.size; }
  uint32_t usage() const { return desc_.usage; }
  uint32_t gl_name() const { return name_; }
  // Maps a range for reading once the work writing it has finished (Device::poll_wait).
  // The error is the GL layer's reason. Unmap before the buffer is used again.
  std::expected<std::span<const uint8_t>, std::string> map_read(uint64_t offset, uint64_t size);
  void unmap();
  bool mapped() const { return mapped_; }

 private:
  friend class Device;
  Buffer(std::shared_ptr<detail::DeviceCore> core, BufferDesc desc, uint32_t name)
      : core_(std::move(core)), desc_(std::move(desc)), name_(name) {}
  std::shared_ptr<detail::DeviceCore> core_;
  BufferDesc desc_;
  uint32_t name_;
  bool mapped_ = false;
};

// A mark in the queue after the work submitted so far. `signalled` asks without waiting, so
// a read-back can be collected frames later instead of stalling the one that asked for it.
class Fence {
 public:
  ~Fence();
  Fence(const Fence&) = delete;
  Fence& operator=(const Fence&) = delete;
  // Main thread. A lost device or a failed query counts as signalled: mapping then reports it.
  bool signalled();

 private:
  friend class Device;
  Fence(std::shared_ptr<detail::DeviceCore> core, void* sync) : core_(std::move(core)), sync_(sync) {}
  std::shared_ptr<detail::DeviceCore> core_;
  void* sync_ = nullptr;  // the GL sync object, deleted once signalled
};

class Sampler {
 public:
  ~Sampler();
  uint32_t gl_name() const { return name_; }

 private:
  friend class Device;
  Sampler(std::shared_ptr<detail::DeviceCore> core, uint32_t name)
      : core_(std::move(core)), name_(name) {}
  std::shared_ptr<detail::DeviceCore> core_;
  uint32_t name_;
};

class BindGroupLayout {
 public:
  // Entries in rising binding order.
  const BindGroupLayoutDesc& desc() const { return desc_; }

 private:
  friend class Device;
  explicit BindGroupLayout(BindGroupLayoutDesc d) : desc_(std::move(d)) {}
  BindGroupLayoutDesc desc_;
};

class BindGroup {
 public:
  uint64_t id() const { return id_; }
  const BindGroupDesc& desc() const { return desc_; }

 private:
  friend class Device;
  BindGroup(BindGroupDesc d, uint64_t id) : desc_(std::move(d)), id_(id) {}
  BindGroupDesc desc_;
  uint64_t id_;
};

class RenderPipeline {
 public:
  ~RenderPipeline();
  const RenderPipelineDesc& desc() const { return desc_; }
  uint32_t program() const { return program_; }
  uint32_t vertex_array() const { return vao_; }
  // False when neither shader reads the immediates (the compiler then drops the array).
  bool uses_immediates() const { return uses_immediates_; }

 private:
  friend class Device;
  RenderPipeline(std::shared_ptr<detail::DeviceCore> core, RenderPipelineDesc d, uint32_t program,
                 uint32_t vao)
      : core_(std::move(core)), desc_(std::move(d)), program_(program), vao_(vao) {}
  std::shared_ptr<detail::DeviceCore> core_;
  RenderPipelineDesc desc_;
  uint32_t program_;
  uint32_t vao_;
  bool uses_immediates_ = false;
};

// A finished, replayable list of commands.
class CommandBuffer {
 public:
  CommandBuffer();
  CommandBuffer(CommandBuffer&&) noexcept;
  CommandBuffer& operator=(CommandBuffer&&) noexcept;
  ~CommandBuffer();

 private:
  friend class CommandEncoder;
  friend class RenderPass;
  friend class Queue;
  std::vector<detail::Command> commands_;
};

class CommandEncoder;

// Records into its encoder; end() (or destruction) closes the pass.
class RenderPass {
 public:
  RenderPass(RenderPass&& other) noexcept : encoder_(std::exchange(other.encoder_, nullptr)) {}
  RenderPass& operator=(RenderPass&&) = delete;
  ~RenderPass() { end(); }

  void set_pipeline(const std::shared_ptr<RenderPipeline>& pipeline);
  void set_bind_group(uint32_t index, const std::shared_ptr<BindGroup>& group,
                      std::span<const uint32_t> dynamic_offsets = {});
  // `data` is copied; offset and size are multiples of 16 bytes within the immediate block.
  void set_immediates(uint32_t offset, std::span<const uint8_t> data);
  void set_viewport(float x, float y, float width, float height, float min_depth = 0.0f,
                    float max_depth = 1.0f);
  void set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void set_vertex_buffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset = 0);
  void set_index_buffer(const std::shared_ptr<Buffer>& buffer, IndexFormat format,
                        uint64_t offset = 0);
  void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0,
            uint32_t first_instance = 0);
  void draw_indexed(uint32_t index_count, uint32_t instance_count = 1, uint32_t first_index = 0,
                    int32_t base_vertex = 0, uint32_t first_instance = 0);
  void end();

 private:
  friend class CommandEncoder;
  explicit RenderPass(CommandEncoder* e) : encoder_(e) {}
  CommandEncoder* encoder_;
};

class CommandEncoder {
 public:
  CommandEncoder();
  CommandEncoder(CommandEncoder&&) noexcept;
  ~CommandEncoder();

  RenderPass begin_render_pass(const RenderPassDesc& desc);
  void copy_texture_to_texture(const TexelCopyTextureInfo& src, const TexelCopyTextureInfo& dst,
                               Extent3d size);
  void copy_texture_to_buffer(const TexelCopyTextureInfo& src, const TexelCopyBufferInfo& dst,
                              Extent3d size);
  CommandBuffer finish();

 private:
  friend class RenderPass;
  CommandBuffer buffer_;
  bool in_pass_ = false;
};

class Queue {
 public:
  // Runs now: before any later submit.
  void write_texture(const TexelCopyTextureInfo& dst, std::span<const uint8_t> data,
                     const TexelCopyBufferLayout& layout, Extent3d size);
  // Zeroes a box of one level on the GPU: no zeros go up from memory.
  void clear_texture(const TexelCopyTextureInfo& dst, Extent3d size);
  void write_buffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                    std::span<const uint8_t> data);
  // Replays the buffers in order; returns the submission index.
  uint64_t submit(std::vector<CommandBuffer> buffers);
  uint64_t submit(CommandBuffer buffer);

 private:
  friend class Device;
  std::shared_ptr<detail::DeviceCore> core_;
};

// A texture whose storage the device's storage worker allocates, so a very large one (most of
// a second to clear on a software renderer) does not hold the main thread. Main thread only.
// Dropped before it is ready, the worker deletes the texture once it has made it.
class TextureAllocation {
 public:
  enum class State : uint8_t { Allocating, Ready, Failed };
  ~TextureAllocation();
  TextureAllocation(const TextureAllocation&) = delete;
  TextureAllocation& operator=(const TextureAllocation&) = delete;
  // Asks without waiting. Ready once the worker's fence has signalled, so the device's context
  // sees the whole storage; the texture is then used like any other.
  State poll();
  // Waits until the worker is done and its fence has signalled: Ready or Failed.
  State wait();
  std::shared_ptr<Texture> texture() const { return texture_; }
  // Once Failed: why. The caller then makes the texture with create_texture, whose faults
  // reach the error callback as ever (this one reports nothing itself).
  const std::string& error() const { return error_; }
  const TextureDesc& desc() const;

 private:
  friend class Device;
  TextureAllocation(std::shared_ptr<detail::DeviceCore> core, std::shared_ptr<detail::AllocationJob> job);
  std::shared_ptr<detail::DeviceCore> core_;
  std::shared_ptr<detail::AllocationJob> job_;
  State state_ = State::Allocating;
  std::shared_ptr<Texture> texture_;
  std::string error_;
};

// A GL context and the drawable it renders to. Platform back ends: headless EGL, SDL2.
class GlContext {
 public:
  virtual ~GlContext() = default;
  virtual bool make_current() = 0;
  virtual std::string_view kind() const = 0;
  // Called on the thread this context is current on: leaves that thread with none, so the
  // context can be destroyed from another.
  virtual void release_current() = 0;
  // A context sharing this one's objects, made on this thread (where this one stays current)
  // to be made current on another. The error says why none can be made.
  virtual std::expected<std::unique_ptr<GlContext>, std::string> create_shared() = 0;
};

std::expected<std::unique_ptr<GlContext>, std::string> create_headless_gl_context();
// Call before creating an SDL window that will hold the GL 4.5 core context.
void set_sdl_gl_attributes();
std::expected<std::unique_ptr<GlContext>, std::string> create_sdl_gl_context(SDL_Window* window);

struct DeviceLimits {
  uint32_t max_texture_dimension_2d = 0;
  uint32_t max_texture_dimension_3d = 0;
  uint32_t min_uniform_buffer_offset_alignment = 256;
};

class Device : public std::enable_shared_from_this<Device> {
 public:
  using ErrorCallback = std::function<void(GpuErrorKind, std::string_view)>;
  using LostCallback = std::function<void(DeviceLostReason, std::string_view)>;

  // Takes the context, makes it current on this thread (the main thread from now on) and
  // checks that it is OpenGL 4.5 core.
  static std::expected<std::shared_ptr<Device>, std::string> create(
      std::unique_ptr<GlContext> context);
  // Closes the device when it is dropped on the main thread; see close() for another thread.
  ~Device();
  // Ends the device's GL life, on the main thread: the storage worker stops (freeing what it
  // was given), the deletions queued from other threads and the large storage still waiting
  // for a frame run here, and the context goes. Whatever still holds the device or
  // its objects afterwards (a worker's tiles hold the tile store, which holds the device) may
  // drop them on any thread: their releases are dropped and no GL runs. A device whose last
  // reference goes on another thread before it was closed runs no GL there either; it leaves
  // its context (and the storage worker's) to the end of the process. Main thread only; a
  // second call does nothing.
  void close();
  bool closed() const { return closed_; }

  std::shared_ptr<Texture> create_texture(const TextureDesc& desc);
  // The same texture as create_texture, its storage allocated on the storage worker (started
  // on first use with a context sharing this device's). None when no worker can run here (the
  // driver cannot share a context): create_texture it on this thread then. `zeroed`: the
  // worker also clears every level to zeros (fresh storage holds anything on most drivers).
  std::shared_ptr<TextureAllocation> allocate_texture_off_thread(const TextureDesc& desc, bool zeroed = false);
  std::shared_ptr<Buffer> create_buffer(const BufferDesc& desc);
  std::shared_ptr<Sampler> create_sampler(const SamplerDesc& desc);
  std::shared_ptr<BindGroupLayout> create_bind_group_layout(const BindGroupLayoutDesc& desc);
  std::shared_ptr<BindGroup> create_bind_group(const BindGroupDesc& desc);
  // A shader that does not compile or link is reported to the error callback as a
  // validation error and returned as the error text.
  std::expected<std::shared_ptr<RenderPipeline>, std::string> create_render_pipeline(
      const RenderPipelineDesc& desc);
  CommandEncoder create_command_encoder() { return CommandEncoder(); }
  Queue& queue() { return queue_; }

  // Waits until every submitted command has finished. Fails on a lost device or a failed
  // wait, with the reason.
  std::expected<void, std::string> poll_wait();
  // A fence after everything submitted so far (flushed, so it signals without a wait).
  std::shared_ptr<Fence> insert_fence();

  void set_error_callback(ErrorCallback cb);
  void set_lost_callback(LostCallback cb);
  // Gives the device up: it counts as lost from now on (reason Destroyed).
  void destroy();
  bool is_lost() const;
  std::shared_ptr<const std::atomic<bool>> lost_flag() const;
  // Counts the queue's texture and buffer writes and its submissions: while it stays the
  // same, nothing the device holds has changed.
  uint64_t content_writes() const;

  // Once a frame, after its draws: deletes the GL objects whose last handle went on another
  // thread, and gives the storage worker the large textures and buffers let go of, once the
  // frame's draws no longer hold them, to free there: a software renderer frees storage where
  // its last reference goes, and a closed 16384 x 16384 document's freed in a frame's draws held
  // the window for over 100 ms. Whatever is left goes at close(). Main thread.
  void process_deferred_releases();
  // Large textures and buffers let go of whose storage is not freed yet (waiting for a draw, or
  // on the storage worker's queue).
  std::size_t large_releases_outstanding() const;
  bool on_main_thread() const;
  const DeviceLimits& limits() const { return limits_; }
  GlContext& context() { return *context_; }
  const std::shared_ptr<detail::DeviceCore>& core() const { return core_; }

 private:
  Device() = default;
  // Starts the storage worker if it is not running; false when no shared context can be made.
  bool start_storage_worker();
  // Gives the storage worker the held large storage that no draw holds any more (all of it
  // with `all`); deletes it here when there is no worker.
  void hand_off_held(bool all);
  std::unique_ptr<GlContext> context_;
  std::shared_ptr<detail::DeviceCore> core_;
  Queue queue_;
  DeviceLimits limits_;
  std::unique_ptr<detail::StorageWorker> storage_worker_;
  bool storage_worker_refused_ = false;  // no shared context could be made: not asked again
  bool closed_ = false;
};

// Never-reused ids for views and bind groups.
uint64_t next_object_id();

// Routes the device's error and device-lost callbacks into the fault mailbox. The callbacks
// run on the main thread (GL debug output is synchronous) and never block on it.
void connect_fault_sink(Device& device, GpuFaultSink sink);

}  // namespace quoril::gpu
