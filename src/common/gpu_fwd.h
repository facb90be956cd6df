// Forward declarations of the GPU layer's objects, for headers that only hold handles.
// Handles are std::shared_ptr to these; dropping one needs no GPU headers, and the last
// reference dropped off the main thread queues the GL object for deletion there.
#pragma once

namespace quoril::gpu {

class Device;
class Texture;
class TextureAllocation;
class TextureView;
class Buffer;
class Sampler;
class RenderPipeline;
class BindGroupLayout;
class BindGroup;
class Surface;

}  // namespace quoril::gpu
