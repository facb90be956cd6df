#include "canvas/canvas_view.h"

#include "canvas/compositor_shaders.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quoril {

std::array<float, 16> canvas_view_quad_vertices(const ViewState& view) {
  constexpr std::array<std::array<float, 2>, 4> kCorners{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  const float vw = float(std::max<std::uint32_t>(view.view_width, 1)), vh = float(std::max<std::uint32_t>(view.view_height, 1));
  std::array<float, 16> out{};
  for (std::size_t i = 0; i < kCorners.size(); ++i) {
    const Point2 at = canvas_to_view(view, {kCorners[i][0] * float(view.canvas_width), kCorners[i][1] * float(view.canvas_height)});
    out[i * 4 + 0] = 2.0f * at.x / vw - 1.0f;
    out[i * 4 + 1] = 1.0f - 2.0f * at.y / vh;
    out[i * 4 + 2] = kCorners[i][0];
    out[i * 4 + 3] = kCorners[i][1];
  }
  return out;
}

namespace {

const char* const kQuadVertex = R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texcoord;
out vec2 uv;
void main() {
  uv = texcoord;
  gl_Position = vec4(position, 0.0, 1.0);
}
)";

const char* const kBackdropFragment = R"(
layout(std140, binding = 0) uniform Backdrop { vec4 backdrop_color; vec4 reserved[5]; };
out vec4 color;
void main() { color = backdrop_color; }
)";

// The page under the layers, as GLSL: what the layers leave uncovered shows it. Without a
// page, the transparency checkerboard shows it instead: squares of 8 screen pixels, white and
// light grey, fixed to the screen so they read the same at every zoom. With neither, a
// transparent page would read as the pasteboard, so a one-screen-pixel line of mid grey runs
// along its border, under the layers (`canvas_uv`: the canvas coordinates, 0 to 1).
const char* const kPageUnder = R"(
vec4 under_page(vec4 c, vec4 page_color, vec2 canvas_uv) {
  if (page_color.a > 2.5) {
    vec2 inside = min(canvas_uv, 1.0 - canvas_uv) / max(fwidth(canvas_uv), vec2(1e-6));
    if (min(inside.x, inside.y) < 1.0) c = c + vec4(srgb_decode(vec3(0.6)), 1.0) * (1.0 - c.a);
  } else if (page_color.a > 1.5) {
    vec2 cell = floor(gl_FragCoord.xy / 8.0);
    float shade = mod(cell.x + cell.y, 2.0) < 1.0 ? 1.0 : 0.8;
    c = c + vec4(srgb_decode(vec3(shade)), 1.0) * (1.0 - c.a);
  } else if (page_color.a > 0.5) {
    c = c + vec4(srgb_decode(page_color.rgb), 1.0) * (1.0 - c.a);
  }
  return c;
}
)";

// The composite holds premultiplied colour; the lookup works on straight sRGB-encoded
// colour placed on the cube's texel centres. The page and the proof are compiled in only where
// the variant needs them: the software renderer runs a switched-off branch for every pixel, a
// third of the view's cost.
const char* const kViewFragment = R"(
layout(binding = 0) uniform sampler2D composite;
layout(binding = 2) uniform sampler3D proof_lookup;
layout(std140, binding = 4) uniform Lookup {
  float proof_on; float lookup_scale; float lookup_offset; float unused;
  vec4 page_color;  // straight sRGB; alpha 1 when the document has a page colour, 2 for the
                    // checkerboard, 3 for the page's edge alone
};
in vec2 uv;
out vec4 color;
void main() {
  vec4 c = texture(composite, uv);
#ifdef VIEW_PAGE
  c = under_page(c, page_color, uv);
#endif
#ifdef VIEW_PROOF
  if (proof_on > 0.5 && c.a > 0.0) {
    vec3 e = srgb_encode(c.rgb / c.a);
    vec3 proofed = texture(proof_lookup, e * lookup_scale + lookup_offset).rgb;
    c = vec4(srgb_decode(proofed) * c.a, c.a);
  }
#endif
  color = c;
}
)";

}  // namespace

ColorLookupSet create_color_lookup_set(gpu::Device& device) {
  ColorLookupSet set;
  set.texture = device.create_texture({"colour lookup", {33, 33, 33}, 1, gpu::TextureDimension::D3,
                                       gpu::TextureFormat::Rgba8Unorm,
                                       gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding,
                                       {}});
  std::vector<std::uint8_t> cube;
  cube.reserve(33 * 33 * 33 * 4);
  for (std::uint32_t b = 0; b < 33; ++b)
    for (std::uint32_t g = 0; g < 33; ++g)
      for (std::uint32_t r = 0; r < 33; ++r) {
        for (std::uint32_t i : {r, g, b}) cube.push_back(static_cast<std::uint8_t>((i * 255 + 16) >> 5));
        cube.push_back(255);
      }
  device.queue().write_texture({set.texture, 0, {}}, cube, {0, 33 * 4, 33}, {33, 33, 33});
  set.view = set.texture->create_view();
  gpu::SamplerDesc linear;
  linear.mag_filter = linear.min_filter = gpu::FilterMode::Linear;
  set.sampler = device.create_sampler(linear);
  set.params = device.create_buffer({"colour lookup params", 32,
                                     gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  write_soft_proof_switch(device, set, false);
  write_page_color(device, set, std::nullopt);
  return set;
}

void write_soft_proof_switch(gpu::Device& device, ColorLookupSet& set, bool on) {
  set.proof_on = on;
  const float block[4] = {on ? 1.0f : 0.0f, 32.0f / 33.0f, 0.5f / 33.0f, 0.0f};
  device.queue().write_buffer(set.params, 0, {reinterpret_cast<const std::uint8_t*>(block), 16});
}

void write_page_color(gpu::Device& device, const ColorLookupSet& set, std::optional<std::array<std::uint8_t, 3>> rgb,
                      bool checkerboard, bool edge) {
  const float under = rgb ? 1.0f : checkerboard ? 2.0f : edge ? 3.0f : 0.0f;
  const float block[4] = {rgb ? (*rgb)[0] / 255.0f : 0.0f, rgb ? (*rgb)[1] / 255.0f : 0.0f,
                          rgb ? (*rgb)[2] / 255.0f : 0.0f, under};
  device.queue().write_buffer(set.params, 16, {reinterpret_cast<const std::uint8_t*>(block), 16});
}

std::expected<CanvasViewResources, std::string> build_canvas_view_pipelines(
    gpu::Device& device, gpu::TextureFormat surface_format, const ViewRef& composite_view,
    const std::shared_ptr<gpu::Sampler>& first, const std::shared_ptr<gpu::Sampler>& second,
    const ColorLookupSet& lookup) {
  using gpu::BindingType;
  CanvasViewResources r;
  r.backdrop_layout = device.create_bind_group_layout(
      {"canvas backdrop", {{0, BindingType::UniformBuffer, false, {}}}});
  r.backdrop_params = device.create_buffer(
      {"canvas backdrop", 96, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  r.backdrop_group = device.create_bind_group(
      {"", r.backdrop_layout, {{0, gpu::BufferBinding{r.backdrop_params}}}});
  auto backdrop = device.create_render_pipeline(
      {"canvas backdrop", fullscreen_vertex_shader(), kBackdropFragment, {r.backdrop_layout}, 0,
       std::nullopt, surface_format, std::nullopt});
  if (!backdrop) return std::unexpected(backdrop.error());
  r.backdrop_pipeline = *backdrop;

  r.view_layout = device.create_bind_group_layout(
      {"canvas view",
       {{0, BindingType::Texture, false, 1}, {1, BindingType::Sampler, false, {}},
        {2, BindingType::Texture, false, 3}, {3, BindingType::Sampler, false, {}},
        {4, BindingType::UniformBuffer, false, {}}}});
  gpu::VertexBufferLayout quad{16, {{gpu::VertexFormat::Float32x2, 0, 0},
                                    {gpu::VertexFormat::Float32x2, 8, 1}}};
  const gpu::BlendState premultiplied{
      {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha},
      {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha}};
  for (auto [defines, pipeline] : {std::pair{"#define VIEW_PAGE\n#define VIEW_PROOF\n", &r.view_pipeline},
                                   std::pair{"#define VIEW_PAGE\n", &r.view_pipeline_page},
                                   std::pair{"", &r.view_pipeline_plain}}) {
    const std::string source = with_blend_formulas((std::string(defines) + kPageUnder + kViewFragment).c_str());
    auto view = device.create_render_pipeline({"canvas view", kQuadVertex, source, {r.view_layout}, 0, quad,
                                               surface_format, premultiplied});
    if (!view) return std::unexpected(view.error());
    *pipeline = *view;
  }
  auto group = [&](const std::shared_ptr<gpu::Sampler>& s) {
    return device.create_bind_group({"", r.view_layout,
                                     {{0, composite_view}, {1, s}, {2, lookup.view},
                                      {3, lookup.sampler}, {4, gpu::BufferBinding{lookup.params}}}});
  };
  r.view_group_default = group(first);
  r.view_group_close_up = group(second);
  return r;
}

const std::shared_ptr<gpu::RenderPipeline>& canvas_view_pipeline(const CanvasViewResources& r,
                                                                 const ColorLookupSet& lookup, bool page) {
  if (lookup.proof_on) return r.view_pipeline;
  return page ? r.view_pipeline_page : r.view_pipeline_plain;
}

const char* canvas_page_shading() { return kPageUnder; }

const char* canvas_quad_vertex_shader() { return kQuadVertex; }

const std::shared_ptr<gpu::BindGroup>& canvas_view_group(const CanvasViewResources& r, float zoom) {
  return zoom >= 2.0f ? r.view_group_close_up : r.view_group_default;
}

}  // namespace quoril
