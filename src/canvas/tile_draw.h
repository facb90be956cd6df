// Canvas-sized pixels going into tile slots on the GPU: the canvas upload textures (the CPU
// canvas buffer's pixels and an 8-bit companion, e.g. coverage), and the tile draw, which
// lays one 256-pixel cell of such a canvas-sized source into a slot of a page texture, over
// the slot's old pixels or in place of them.
//
// Sources and slots hold stored bytes (premultiplied colour, sRGB-encoded) and are read and
// written through their plain RGBA8 views; the shaders decode and encode with the
// compositor's own formula, so a cell laid at full opacity over an empty slot keeps its bytes.
#pragma once

#include "canvas/bind_cache.h"
#include "platform/gpu/gpu.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace quoril {

// The canvas upload textures: RGBA (Rgba8UnormSrgb, viewable as Rgba8Unorm) with both views,
// and a one-channel 8-bit texture of the same size; both cleared to zero when made.
struct CanvasUploadTextures {
  std::shared_ptr<gpu::Texture> color;
  ViewRef srgb_view, unorm_view;
  std::shared_ptr<gpu::Texture> single;
  ViewRef single_view;
  std::uint32_t width = 0, height = 0;
};
inline constexpr std::uint32_t kStartupUploadSize = 2048;
CanvasUploadTextures create_cleared_render_texture(gpu::Device& device, std::uint32_t width, std::uint32_t height);

// What a tile draw needs from the bring-up: its bind group layout (0 source, 1 sampler,
// 2 the parameter block with a dynamic offset, 3 selection mask, 4 sampler, 5 the slot's old
// pixels, 6 the 8-bit source), the blend pipeline, the replacement pipelines a non-zero
// selector picks (entry 0: the cell copied in place of the slot's pixels), the parameter
// buffer (64 blocks of 256 bytes) and the 256 x 256 texture the slot's old pixels are copied
// into before a blend.
struct TileDrawResources {
  std::shared_ptr<gpu::BindGroupLayout> layout;
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  std::vector<std::shared_ptr<gpu::RenderPipeline>> replacement_pipelines;
  std::shared_ptr<gpu::Buffer> params;
  std::shared_ptr<gpu::Texture> backdrop;
  ViewRef backdrop_view;
};
inline constexpr std::uint32_t kTileDrawSlots = 64;
inline constexpr std::uint32_t kTileDrawStride = 256;
std::expected<TileDrawResources, std::string> create_tile_draw_resources(gpu::Device& device);

// The tile-draw group over a canvas-sized source: 0 `source` (plain RGBA8 view), 1 and 4
// `sampler`, 2 the parameter buffer (offset 0, a 256-byte window), 3 `selection`, 5 the
// backdrop copy, 6 `single` (8-bit).
std::shared_ptr<gpu::BindGroup> make_tile_draw_group(gpu::Device& device, const TileDrawResources& r,
                                                     const ViewRef& source, const std::shared_ptr<gpu::Sampler>& sampler,
                                                     const ViewRef& selection, const ViewRef& single);

// Mode values of a tile draw: the cell laid over the slot, or the slot's pixels thinned by
// the cell's alpha.
enum class TileDrawMode : std::uint32_t { Over = 0, Erase = 1 };

// One tile draw as its 48-byte block describes it.
struct TileDraw {
  std::uint32_t canvas_width = 1, canvas_height = 1;
  std::uint64_t cell = 0;      // row-major over the canvas's 256-pixel cells
  std::uint64_t cells_across = 1;
  std::uint32_t slot_x = 0, slot_y = 0;  // the slot's origin in the page, in pixels
  float opacity = 1.0f;
  bool replace = false;    // in place of the slot's pixels (else over them)
  bool extra = false;      // the source's alpha is scaled by the 8-bit texture
  bool selection = false;  // limited to the selection (counts only while one is active)
  bool selection_active = false;
  bool stroke_applied = false;  // the source already holds the stroke laid over the layer
  std::uint32_t mode = 0;
  std::uint32_t slot_number = 0;  // its parameter block is slot_number mod 64
  std::uint32_t pipeline_selector = 0;
};
// The block's twelve words (source cell origin and size in texture coordinates, selection
// flag, opacity, extra flag, mode, stroke-applied flag, slot origin, selector flag).
std::array<std::uint32_t, 12> tile_draw_block(const TileDraw& d);

// Records one tile draw into `encoder`: writes the draw's block, copies the slot's old pixels
// into the backdrop texture when it blends, and draws the cell into the slot's square of
// `target` (blend, or replace with a non-zero selector) or `alternative` (replace with
// selector 0). The views are the page's plain RGBA8 views.
void encode_tile_draw(gpu::Device& device, const TileDrawResources& r, gpu::CommandEncoder& encoder,
                      const std::shared_ptr<gpu::BindGroup>& group, const ViewRef& target,
                      const ViewRef& alternative, const std::shared_ptr<gpu::Texture>& page_texture,
                      const TileDraw& draw);

// One blend of a cell over a slot, in its own submission; returns the submission index.
std::uint64_t render_tiles_pass(gpu::Device& device, const TileDrawResources& r,
                                const std::shared_ptr<gpu::BindGroup>& group, const ViewRef& target,
                                const ViewRef& alternative, const std::shared_ptr<gpu::Texture>& page_texture,
                                TileDraw draw);

}  // namespace quoril
