/*
 * Puts finished pictures on screen as textured quads, in two independent sets of resources. One
 * replaces the canvas drawing within a screen rectangle; the other is blended over it within a
 * canvas rectangle. For each, a build function makes the pipeline and buffers once, a vertex
 * function turns the view state into clip coordinates, and a draw function records the quad into
 * the caller's pass. The sharp view also needs an upload before it shows anything, while the
 * canvas picture samples a view that the caller hands in. Both draws end in draw_quad, which skips
 * the vertex upload while the quad stays put.
 */
#include "canvas/sharp_view_layer.h"

#include "canvas/compositor_shaders.h"

#include <algorithm>
#include <cstring>

namespace quoril {

namespace {

// Carries two coordinate pairs: one samples the picture, the other says where on the canvas the
// pixel lies. They differ because the quad covers just a part of the canvas.
const char* const kSharpVertex = R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texcoord;
layout(location = 2) in vec2 canvas_texcoord;
out vec2 uv;
out vec2 canvas_uv;
void main() {
  uv = texcoord;
  canvas_uv = canvas_texcoord;
  gl_Position = vec4(position, 0.0, 1.0);
}
)";

// The page under the picture as the canvas view draws it, its edge measured in canvas
// coordinates so it stays on the page's border and never runs along the picture's.
const char* const kSharpFragment = R"(
layout(binding = 0) uniform sampler2D picture;
layout(std140, binding = 4) uniform Lookup {
  float proof_on; float lookup_scale; float lookup_offset; float unused;
  vec4 page_color;
};
layout(std140, binding = 5) uniform Backdrop { vec4 backdrop_color; };
in vec2 uv;
in vec2 canvas_uv;
out vec4 color;
void main() {
  vec4 c = under_page(texture(picture, uv), page_color, canvas_uv);
  color = c + backdrop_color * (1.0 - c.a);
}
)";


// Straight sRGB-encoded colour to premultiplied linear light, laid over what is drawn.
const char* const kPictureFragment = R"(
layout(binding = 0) uniform sampler2D picture;
in vec2 uv;
out vec4 color;
void main() {
  vec4 s = texture(picture, uv);
  color = vec4(srgb_decode(s.rgb) * s.a, s.a);
}
)";

// Writes the quad's vertices when they changed and draws it.
template <std::size_t N>
void draw_quad(gpu::Device& device, gpu::RenderPass& pass, const std::shared_ptr<gpu::RenderPipeline>& pipeline,
               const std::shared_ptr<gpu::BindGroup>& group, const std::shared_ptr<gpu::Buffer>& buffer,
               std::optional<std::array<float, N>>& uploaded, const std::array<float, N>& vertices,
               const std::shared_ptr<gpu::Buffer>& quad_indices) {
  // The copy in uploaded must match the buffer, so whoever makes a new buffer has to reset it too;
  // otherwise an unmoved quad would never be written to it.
  if (!uploaded || *uploaded != vertices) {
    std::uint8_t bytes[sizeof(vertices)];
    std::memcpy(bytes, vertices.data(), sizeof(bytes));
    device.queue().write_buffer(buffer, 0, bytes);
    uploaded = vertices;
  }
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.set_vertex_buffer(buffer);
  pass.set_index_buffer(quad_indices, gpu::IndexFormat::Uint16);
  // Six indices make two triangles from four corners. The corners must go round the quad in order
  // so that the triangles meet along a diagonal.
  pass.draw_indexed(6);
}

}  // namespace

std::expected<CanvasPictureResources, std::string> build_canvas_picture_pipeline(gpu::Device& device,
                                                                                 gpu::TextureFormat surface_format) {
  using gpu::BindingType;
  CanvasPictureResources r;
  r.layout = device.create_bind_group_layout(
      {"canvas picture", {{0, BindingType::Texture, false, 1}, {1, BindingType::Sampler, false, {}}}});
  // Four floats a vertex, 16 bytes: position at 0 and texture coordinate at 8. Four such vertices
  // fill the 64-byte buffer below.
  const gpu::VertexBufferLayout quad{16, {{gpu::VertexFormat::Float32x2, 0, 0}, {gpu::VertexFormat::Float32x2, 8, 1}}};
  // One rather than source alpha, because the fragment shader has already multiplied the colour by
  // it.
  const gpu::BlendState premultiplied{{gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha},
                                      {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha}};
  auto pipeline = device.create_render_pipeline({"canvas picture", canvas_quad_vertex_shader(), with_blend_formulas(kPictureFragment),
                                                 {r.layout}, 0, quad, surface_format, premultiplied});
  if (!pipeline) return std::unexpected(pipeline.error());
  r.pipeline = *pipeline;
  r.sampler = device.create_sampler(gpu::SamplerDesc{});
  r.vertices = device.create_buffer({"canvas picture quad", 64, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  return r;
}

// The rectangle's last pixel is inclusive, so 1 is added to reach its far edge. On a canvas 1000
// wide, pixels 100 to 199 become the edges 100 and 200 and the texture coordinates 0.1 and 0.2.
// The lower bound of 1 avoids dividing by an empty canvas.
std::array<float, 16> canvas_picture_vertices(const ViewState& view, const std::array<std::uint64_t, 4>& rect) {
  const float cw = float(std::max<std::uint32_t>(view.canvas_width, 1)), ch = float(std::max<std::uint32_t>(view.canvas_height, 1));
  const float x0 = float(rect[0]), y0 = float(rect[1]), x1 = float(rect[2] + 1), y1 = float(rect[3] + 1);
  return canvas_picture_vertices(view, {x0, y0, x1, y1}, {x0 / cw, y0 / ch, x1 / cw, y1 / ch});
}

std::array<float, 16> canvas_picture_vertices(const ViewState& view, const std::array<float, 4>& area,
                                              const std::array<float, 4>& texels) {
  const float vw = float(std::max<std::uint32_t>(view.view_width, 1)), vh = float(std::max<std::uint32_t>(view.view_height, 1));
  const std::array<std::array<float, 4>, 4> corners{{{area[0], area[1], texels[0], texels[1]},
                                                     {area[2], area[1], texels[2], texels[1]},
                                                     {area[2], area[3], texels[2], texels[3]},
                                                     {area[0], area[3], texels[0], texels[3]}}};
  std::array<float, 16> out{};
  for (std::size_t i = 0; i < corners.size(); ++i) {
    // Each corner goes through the view mapping by itself, so a turned view yields a turned quad
    // instead of an upright box around it.
    const Point2 at = canvas_to_view(view, {corners[i][0], corners[i][1]});
    // View pixels to clip space, with y flipped because view rows count downwards. In a view of
    // 800 x 600, the point (200, 150) becomes (-0.5, 0.5).
    out[i * 4 + 0] = 2.0f * at.x / vw - 1.0f;
    out[i * 4 + 1] = 1.0f - 2.0f * at.y / vh;
    out[i * 4 + 2] = corners[i][2];
    out[i * 4 + 3] = corners[i][3];
  }
  return out;
}

void draw_canvas_picture(gpu::Device& device, gpu::RenderPass& pass, CanvasPictureResources& r, const ViewRef& picture,
                         const std::array<float, 16>& vertices, const std::shared_ptr<gpu::Buffer>& quad_indices) {
  if (!picture) return;
  // The group is tied to one view and made again only when another is passed; new pixels in the
  // same texture need no new group.
  if (!r.group || r.group_view != picture) {
    r.group = device.create_bind_group({"", r.layout, {{0, picture}, {1, r.sampler}}});
    r.group_view = picture;
  }
  draw_quad(device, pass, r.pipeline, r.group, r.vertices, r.uploaded_vertices, vertices, quad_indices);
}

std::expected<SharpViewResources, std::string> build_sharp_view_pipeline(gpu::Device& device,
                                                                         gpu::TextureFormat surface_format,
                                                                         const gpu::Color& backdrop) {
  using gpu::BindingType;
  SharpViewResources r;
  r.layout = device.create_bind_group_layout(
      {"sharp view",
       {{0, BindingType::Texture, false, 1}, {1, BindingType::Sampler, false, {}},
        {4, BindingType::UniformBuffer, false, {}}, {5, BindingType::UniformBuffer, false, {}}}});
  // Six floats a vertex, 24 bytes, with the canvas coordinate at 16; four vertices fill the
  // 96-byte buffer below.
  const gpu::VertexBufferLayout quad{24, {{gpu::VertexFormat::Float32x2, 0, 0},
                                          {gpu::VertexFormat::Float32x2, 8, 1},
                                          {gpu::VertexFormat::Float32x2, 16, 2}}};
  // The page shading goes in front of the fragment text because GLSL needs a function declared
  // before it is called. No blend state is given, so the quad overwrites what lies under it, and
  // the shader mixes in the backdrop itself.
  auto pipeline = device.create_render_pipeline({"sharp view", kSharpVertex, with_blend_formulas((std::string(canvas_page_shading()) + kSharpFragment).c_str()),
                                                 {r.layout}, 0, quad, surface_format, std::nullopt});
  if (!pipeline) return std::unexpected(pipeline.error());
  r.pipeline = *pipeline;
  r.sampler = device.create_sampler(gpu::SamplerDesc{});
  r.vertices = device.create_buffer({"sharp view quad", 96, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  r.params = device.create_buffer({"sharp view backdrop", 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  // Matches the shader's Backdrop block, a single vec4 of 16 bytes. It is written at build time,
  // and the upload merely binds it.
  const float block[4] = {float(backdrop.r), float(backdrop.g), float(backdrop.b), float(backdrop.a)};
  device.queue().write_buffer(r.params, 0, {reinterpret_cast<const std::uint8_t*>(block), sizeof(block)});
  return r;
}

void upload_sharp_view(gpu::Device& device, SharpViewResources& r, const ColorLookupSet& lookup,
                       std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels) {
  // A zero size or too few bytes changes nothing, so an earlier picture stays and goes on being
  // drawn. The size is widened before the multiplication.
  if (width == 0 || height == 0 || pixels.size() < std::size_t(width) * height * 4) return;
  // Pictures of the same size reuse the texture. A new one needs a new group as well, since the
  // old group still points to the old texture's view.
  if (!r.texture || r.width != width || r.height != height) {
    r.texture = device.create_texture({"sharp view", {width, height, 1}, 1, gpu::TextureDimension::D2,
                                       gpu::TextureFormat::Rgba8UnormSrgb,
                                       gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding,
                                       {}});
    r.width = width;
    r.height = height;
    r.group = device.create_bind_group({"", r.layout,
                                        {{0, r.texture->create_view()}, {1, r.sampler},
                                         {4, gpu::BufferBinding{lookup.params}}, {5, gpu::BufferBinding{r.params}}}});
  }
  device.queue().write_texture({r.texture, 0, {}}, pixels, {0, width * 4, height}, {width, height, 1});
}

// Works from the screen towards the canvas, the reverse of canvas_picture_vertices. The quad stays
// upright on screen and its texture runs from 0 to 1 however the view is turned; just the canvas
// coordinates follow the view. In a view of 800 x 600, the rectangle (200, 150, 400, 300) spans
// -0.5 to 0.5 on both axes.
std::array<float, 24> sharp_view_vertices(const ViewState& view, const std::array<std::uint32_t, 4>& rect) {
  const float vw = float(std::max<std::uint32_t>(view.view_width, 1)), vh = float(std::max<std::uint32_t>(view.view_height, 1));
  const float cw = float(std::max<std::uint32_t>(view.canvas_width, 1)), ch = float(std::max<std::uint32_t>(view.canvas_height, 1));
  constexpr std::array<std::array<float, 2>, 4> kCorners{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  std::array<float, 24> out{};
  for (std::size_t i = 0; i < kCorners.size(); ++i) {
    const float x = float(rect[0]) + kCorners[i][0] * float(rect[2]);
    const float y = float(rect[1]) + kCorners[i][1] * float(rect[3]);
    const Point2 at = view_to_canvas(view, {x, y});
    out[i * 6 + 0] = 2.0f * x / vw - 1.0f;
    out[i * 6 + 1] = 1.0f - 2.0f * y / vh;
    out[i * 6 + 2] = kCorners[i][0];
    out[i * 6 + 3] = kCorners[i][1];
    // Fractions of the canvas, which fall outside 0 to 1 where the rectangle reaches past the
    // page.
    out[i * 6 + 4] = at.x / cw;
    out[i * 6 + 5] = at.y / ch;
  }
  return out;
}

void draw_sharp_view(gpu::Device& device, gpu::RenderPass& pass, SharpViewResources& r,
                     const std::array<float, 24>& vertices, const std::shared_ptr<gpu::Buffer>& quad_indices) {
  // There is no group until an upload has succeeded, so nothing is drawn before that.
  if (!r.group) return;
  draw_quad(device, pass, r.pipeline, r.group, r.vertices, r.uploaded_vertices, vertices, quad_indices);
}

}  // namespace quoril
