// The close view's sharp picture on screen: a texture of screen pixels laid exactly over the
// part of the canvas quad it was drawn for, in place of the magnified composite there. It is
// shaded as the canvas view shades the composite (the page colour, the checkerboard or the
// page's edge under it) and replaces what the canvas quad drew, the backdrop mixed in where it
// is not opaque. The soft proof has no such pass: the caller shows none while it is on.
#pragma once

#include "canvas/canvas_view.h"
#include "document/view_transform.h"
#include "platform/gpu/gpu.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quoril {

struct SharpViewResources {
  std::shared_ptr<gpu::BindGroupLayout> layout;
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  std::shared_ptr<gpu::Sampler> sampler;  // nearest: one texel a screen pixel
  std::shared_ptr<gpu::Buffer> vertices;  // 4 x (x, y, u, v, canvas u, canvas v)
  std::shared_ptr<gpu::Buffer> params;    // the backdrop colour
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::BindGroup> group;
  std::uint32_t width = 0, height = 0;  // of `texture`
  std::optional<std::array<float, 24>> uploaded_vertices;
};

std::expected<SharpViewResources, std::string> build_sharp_view_pipeline(gpu::Device& device,
                                                                         gpu::TextureFormat surface_format,
                                                                         const gpu::Color& backdrop);

// Writes a picture (width x height x 4 bytes in the composite's form) into the texture, which
// is made again when its size changes.
void upload_sharp_view(gpu::Device& device, SharpViewResources& r, const ColorLookupSet& lookup,
                       std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels);

// The quad of a screen rectangle (x, y, width, height in surface pixels) under the view
// mapping, with the canvas coordinates of its corners for the page's edge.
std::array<float, 24> sharp_view_vertices(const ViewState& view, const std::array<std::uint32_t, 4>& rect);

// Draws the uploaded picture over `vertices`; the pass's index buffer of 0, 1, 2, 0, 2, 3 is
// `quad_indices`.
void draw_sharp_view(gpu::Device& device, gpu::RenderPass& pass, SharpViewResources& r,
                     const std::array<float, 24>& vertices, const std::shared_ptr<gpu::Buffer>& quad_indices);

// A canvas-sized picture held apart from the layers (straight colour, sRGB bytes, as the
// stroke texture holds a lifted object) laid over the drawn canvas within a canvas rectangle,
// through the view mapping (turns and mirrors included), premultiplied over what is there.
struct CanvasPictureResources {
  std::shared_ptr<gpu::BindGroupLayout> layout;
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  std::shared_ptr<gpu::Sampler> sampler;
  std::shared_ptr<gpu::Buffer> vertices;  // 4 x (x, y, u, v)
  std::shared_ptr<gpu::BindGroup> group;
  ViewRef group_view;  // the picture `group` samples
  std::optional<std::array<float, 16>> uploaded_vertices;
};
std::expected<CanvasPictureResources, std::string> build_canvas_picture_pipeline(gpu::Device& device,
                                                                                 gpu::TextureFormat surface_format);
// The quad of the inclusive canvas pixel rectangle (x0, y0, x1, y1) on screen.
std::array<float, 16> canvas_picture_vertices(const ViewState& view, const std::array<std::uint64_t, 4>& rect);
// The same for a picture of its own: the canvas rectangle `area` (x0, y0, x1, y1, any
// fraction) shows the picture's part `texels` (texture coordinates, same order).
std::array<float, 16> canvas_picture_vertices(const ViewState& view, const std::array<float, 4>& area,
                                              const std::array<float, 4>& texels);
void draw_canvas_picture(gpu::Device& device, gpu::RenderPass& pass, CanvasPictureResources& r, const ViewRef& picture,
                         const std::array<float, 16>& vertices, const std::shared_ptr<gpu::Buffer>& quad_indices);

}  // namespace quoril
