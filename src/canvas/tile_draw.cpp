#include "canvas/tile_draw.h"

#include "canvas/compositor_shaders.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quoril {

namespace {

// One cell of the canvas-sized source laid into the slot's square: the draw's viewport. The
// source is read at the cell's pixel; past the canvas's right or bottom edge it is empty.
const char* const kTileDrawFragment = R"(
layout(binding = 0) uniform sampler2D source;
layout(std140, binding = 2) uniform TileDraw {
  vec2 cell_origin;
  vec2 cell_size;
  float limit_to_selection;
  float opacity;
  float scaled_by_single;
  uint mode;
  float stroke_applied;
  float slot_x;
  float slot_y;
  float selector;
};
layout(binding = 3) uniform sampler2D selection_mask;
layout(binding = 5) uniform sampler2D slot_before;
layout(binding = 6) uniform sampler2D single;
out vec4 color;

vec4 decoded(vec4 raw) { return vec4(srgb_decode(raw.rgb), raw.a); }

void main() {
  vec2 local = gl_FragCoord.xy - vec2(slot_x, slot_y);
  vec2 at = cell_origin + cell_size * (local / 256.0);
  float k = clamp(opacity, 0.0, 1.0);
  vec4 cell = vec4(0.0);
  if (at.x < 1.0 && at.y < 1.0) {
    cell = decoded(texture(source, at));
    if (scaled_by_single > 0.5) k *= texture(single, at).r;
    if (limit_to_selection > 0.5) k *= texture(selection_mask, at).r;
  }
#ifdef TILE_REPLACE
  vec4 o = cell * k;
#else
  vec4 before = decoded(texelFetch(slot_before, ivec2(local), 0));
  vec4 s = cell * k;
  vec4 o;
  if (stroke_applied > 0.5) {
    o = mix(before, cell, k);  // the cell already holds the layer with the stroke on it
  } else if (mode == 1u) {
    o = before * (1.0 - s.a);
  } else {
    o = s + before * (1.0 - s.a);
  }
#endif
  color = vec4(srgb_encode(o.rgb), o.a);
}
)";

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

}  // namespace

CanvasUploadTextures create_cleared_render_texture(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  using gpu::TextureFormat;
  const std::uint32_t usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst |
                              gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;
  CanvasUploadTextures t;
  t.width = std::max(width, 1u);
  t.height = std::max(height, 1u);
  t.color = device.create_texture({"canvas upload", {t.width, t.height, 1}, 1, gpu::TextureDimension::D2,
                                   TextureFormat::Rgba8UnormSrgb, usage, {TextureFormat::Rgba8Unorm}});
  t.srgb_view = t.color->create_view();
  t.unorm_view = t.color->create_view({TextureFormat::Rgba8Unorm, 0, 1});
  t.single = device.create_texture({"canvas upload 8-bit", {t.width, t.height, 1}, 1, gpu::TextureDimension::D2,
                                    TextureFormat::R8Unorm, usage, {}});
  t.single_view = t.single->create_view();
  auto encoder = device.create_command_encoder();
  encoder.begin_render_pass({"clear canvas upload", t.srgb_view, gpu::LoadOp::Clear, {}}).end();
  encoder.begin_render_pass({"clear canvas upload 8-bit", t.single_view, gpu::LoadOp::Clear, {}}).end();
  device.queue().submit(encoder.finish());
  return t;
}

std::expected<TileDrawResources, std::string> create_tile_draw_resources(gpu::Device& device) {
  using gpu::BindingType;
  TileDrawResources r;
  r.layout = device.create_bind_group_layout(
      {"tile draw",
       {{0, BindingType::Texture, false, 1}, {1, BindingType::Sampler, false, {}},
        {2, BindingType::UniformBuffer, true, {}}, {3, BindingType::Texture, false, 4},
        {4, BindingType::Sampler, false, {}}, {5, BindingType::Texture, false, 4},
        {6, BindingType::Texture, false, 4}}});
  const std::string blend = with_blend_formulas(kTileDrawFragment);
  const std::string replace = with_blend_formulas((std::string("#define TILE_REPLACE\n") + kTileDrawFragment).c_str());
  auto pipeline = device.create_render_pipeline({"tile draw", fullscreen_vertex_shader(), blend, {r.layout}, 0,
                                                 std::nullopt, gpu::TextureFormat::Rgba8Unorm, std::nullopt});
  if (!pipeline) return std::unexpected(pipeline.error());
  r.pipeline = *pipeline;
  auto copy = device.create_render_pipeline({"tile draw replace", fullscreen_vertex_shader(), replace, {r.layout}, 0,
                                             std::nullopt, gpu::TextureFormat::Rgba8Unorm, std::nullopt});
  if (!copy) return std::unexpected(copy.error());
  r.replacement_pipelines.push_back(*copy);
  r.params = device.create_buffer({"tile draw params", std::uint64_t{kTileDrawSlots} * kTileDrawStride,
                                   gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  r.backdrop = device.create_texture({"tile draw backdrop", {256, 256, 1}, 1, gpu::TextureDimension::D2,
                                      gpu::TextureFormat::Rgba8UnormSrgb,
                                      gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding,
                                      {gpu::TextureFormat::Rgba8Unorm}});
  r.backdrop_view = r.backdrop->create_view({gpu::TextureFormat::Rgba8Unorm, 0, 1});
  return r;
}

std::shared_ptr<gpu::BindGroup> make_tile_draw_group(gpu::Device& device, const TileDrawResources& r,
                                                     const ViewRef& source, const std::shared_ptr<gpu::Sampler>& sampler,
                                                     const ViewRef& selection, const ViewRef& single) {
  return device.create_bind_group({"", r.layout,
                                   {{0, source},
                                    {1, sampler},
                                    {2, gpu::BufferBinding{r.params, 0, kTileDrawStride}},
                                    {3, selection},
                                    {4, sampler},
                                    {5, r.backdrop_view},
                                    {6, single}}});
}

std::array<std::uint32_t, 12> tile_draw_block(const TileDraw& d) {
  const std::uint64_t across = std::max<std::uint64_t>(d.cells_across, 1);
  const float w = float(std::max(d.canvas_width, 1u)), h = float(std::max(d.canvas_height, 1u));
  const float column = float(d.cell % across), row = float(d.cell / across);
  const float opacity = std::clamp(d.opacity, 0.0f, 1.0f);
  return {bits(column * 256.0f / w),
          bits(row * 256.0f / h),
          bits(256.0f / w),
          bits(256.0f / h),
          bits(d.selection && d.selection_active ? 1.0f : 0.0f),
          bits(opacity == opacity ? opacity : 0.0f),  // NaN lays nothing
          bits(d.extra ? 1.0f : 0.0f),
          d.mode,
          bits(!d.replace && d.stroke_applied ? 1.0f : 0.0f),
          bits(float(d.slot_x)),
          bits(float(d.slot_y)),
          bits(!d.replace && d.pipeline_selector != 0 ? 1.0f : 0.0f)};
}

void encode_tile_draw(gpu::Device& device, const TileDrawResources& r, gpu::CommandEncoder& encoder,
                      const std::shared_ptr<gpu::BindGroup>& group, const ViewRef& target,
                      const ViewRef& alternative, const std::shared_ptr<gpu::Texture>& page_texture,
                      const TileDraw& draw) {
  const std::uint32_t slot = draw.slot_number % kTileDrawSlots;
  const auto block = tile_draw_block(draw);
  std::uint8_t bytes[sizeof(block)];
  std::memcpy(bytes, block.data(), sizeof(bytes));
  device.queue().write_buffer(r.params, std::uint64_t{slot} * kTileDrawStride, bytes);
  const ViewRef* into = &target;
  const std::shared_ptr<gpu::RenderPipeline>* pipeline = &r.pipeline;
  if (!draw.replace) {
    encoder.copy_texture_to_texture({page_texture, 0, {draw.slot_x, draw.slot_y, 0}}, {r.backdrop, 0, {}},
                                    {256, 256, 1});
  } else {
    if (draw.pipeline_selector == 0) into = &alternative;
    const std::size_t entry = std::min<std::size_t>(draw.pipeline_selector, r.replacement_pipelines.size() - 1);
    pipeline = &r.replacement_pipelines[entry];
  }
  auto pass = encoder.begin_render_pass({"tile draw", *into, gpu::LoadOp::Load, {}});
  pass.set_viewport(float(draw.slot_x), float(draw.slot_y), 256.0f, 256.0f);
  pass.set_scissor_rect(draw.slot_x, draw.slot_y, 256, 256);
  pass.set_pipeline(*pipeline);
  const std::uint32_t offset = slot * kTileDrawStride;
  pass.set_bind_group(0, group, std::span<const std::uint32_t>(&offset, 1));
  pass.draw(3);
  pass.end();
}

std::uint64_t render_tiles_pass(gpu::Device& device, const TileDrawResources& r,
                                const std::shared_ptr<gpu::BindGroup>& group, const ViewRef& target,
                                const ViewRef& alternative, const std::shared_ptr<gpu::Texture>& page_texture,
                                TileDraw draw) {
  draw.replace = false;
  draw.slot_number = 0;
  draw.pipeline_selector = 0;
  draw.extra = false;
  draw.selection = false;
  auto encoder = device.create_command_encoder();
  encode_tile_draw(device, r, encoder, group, target, alternative, page_texture, draw);
  return device.queue().submit(encoder.finish());
}

}  // namespace quoril
