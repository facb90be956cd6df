#include "canvas/canvas_view.h"

#include "canvas/compositor_shaders.h"
#include "canvas/cpu/reference_composite.h"

#include <algorithm>
#include <array>
#include <cmath>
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
// transparent page would read as the pasteboard, so it shows a dark grey field, well darker
// than the pasteboard's grey, inside a one-screen-pixel line of mid grey along its border,
// under the layers (`canvas_uv`: the canvas coordinates, 0 to 1). A document that mixes on its
// stored values lays its layers over the page on those values too, as its flattened export
// does: mixed in linear light, a half-covered page would show lighter than the file.
const char* const kPageUnder = R"(
vec4 over_page(vec4 c, vec3 page, bool stored) {
  if (!stored) return c + vec4(srgb_decode(page), 1.0) * (1.0 - c.a);
  vec3 e = c.a > 0.0 ? srgb_encode(c.rgb / c.a) * c.a : vec3(0.0);
  return vec4(srgb_decode(e + page * (1.0 - c.a)), 1.0);
}
vec4 under_page(vec4 c, vec4 page_color, vec2 canvas_uv) {
  bool stored = page_color.a > 3.5;
  float under = stored ? page_color.a - 4.0 : page_color.a;
  if (under > 2.5) {
    vec2 inside = min(canvas_uv, 1.0 - canvas_uv) / max(fwidth(canvas_uv), vec2(1e-6));
    const float field = 0.25, edge = 0.6;
    c = over_page(c, vec3(min(inside.x, inside.y) < 1.0 ? edge : field), stored);
  } else if (under > 1.5) {
    vec2 cell = floor(gl_FragCoord.xy / 8.0);
    float shade = mod(cell.x + cell.y, 2.0) < 1.0 ? 1.0 : 0.8;
    c = over_page(c, vec3(shade), stored);
  } else if (under > 0.5) {
    c = over_page(c, page_color.rgb, stored);
  }
  return c;
}
)";

// The composite holds premultiplied colour; the lookup works on straight sRGB-encoded
// colour, the cube's points on its texels, read tetrahedrally (a grey mixes only the grey
// points, so a press that keeps greys neutral shows them neutral, not tinted by the colours
// around them). The page and the proof are compiled in only where the variant needs them: the
// software renderer runs a switched-off branch for every pixel, a third of the view's cost.
// Every on-screen view ends the same way; its lookup set sits at LOOKUP_CUBE (cube, then its
// sampler) and LOOKUP_BLOCK.
const char* const kViewLookupHead = R"(
layout(binding = LOOKUP_CUBE) uniform sampler3D proof_lookup;
vec3 cube_at(int r, int g, int b) { return texelFetch(proof_lookup, ivec3(r, g, b), 0).rgb; }
)";
const char* const kViewFinish = R"(
layout(std140, binding = LOOKUP_BLOCK) uniform Lookup {
  float proof_on; float lookup_scale; float lookup_offset;
  float view_level;  // the composite's mip level the canvas view's zoom reads (kept current)
  vec4 page_color;  // straight sRGB; alpha 1 when the document has a page colour, 2 for the
                    // checkerboard, 3 for the page's edge alone, 4 more when the document
                    // mixes on its stored values
};
in vec2 uv;
out vec4 color;
vec4 finish_view(vec4 c) {
#ifdef VIEW_PAGE
  c = under_page(c, page_color, uv);
#endif
#ifdef VIEW_PROOF
  if (proof_on > 0.5 && c.a > 0.0) {
    vec3 e = srgb_encode(c.rgb / c.a);
    vec3 proofed = cube_lookup(e);
    c = vec4(srgb_decode(proofed) * c.a, c.a);
  }
#endif
  return c;
}
)";

// The composite as the canvas view reads it: full-size pixels from the close level where it
// holds the tile (a window of slots that wraps, read through a repeating sampler), the reduced
// chain's first level where it does not yet, and the chain's own levels when zoomed out. The
// pixel is held inside the canvas, so the window's neighbouring slots never bleed into its edge,
// and inside its tile on a side whose neighbour the close level does not hold yet: that slot
// holds another tile's picture or none, and the filter would mix a line of it into the edge
// while the canvas fills in.
const char* const kViewFragment = R"(
layout(binding = 0) uniform sampler2D composite;
layout(binding = 5) uniform sampler2D close_level;
layout(binding = 7) uniform sampler2D held_tiles;
layout(std140, binding = 8) uniform Close { vec4 close_geometry; vec4 close_state; };
vec4 composite_at(vec2 at) {
  if (view_level < 0.5) {
    vec2 size = close_geometry.xy;
    vec2 px = at * size;
    if (close_state.x > 0.5) {
      ivec2 tile = ivec2(clamp(floor(px / 256.0), vec2(0.0), floor((size - 1.0) / 256.0)));
      if (texelFetch(held_tiles, tile, 0).r > 0.5) {
        vec2 q = clamp(px, vec2(0.5), size - 0.5);
        vec2 lo = vec2(tile) * 256.0 + 0.5, hi = lo + 255.0;
        ivec2 side = ivec2(q.x < lo.x ? -1 : (q.x > hi.x ? 1 : 0), q.y < lo.y ? -1 : (q.y > hi.y ? 1 : 0));
        bool x_out = side.x != 0 && texelFetch(held_tiles, tile + ivec2(side.x, 0), 0).r < 0.5;
        bool y_out = side.y != 0 && texelFetch(held_tiles, tile + ivec2(0, side.y), 0).r < 0.5;
        if (side.x != 0 && side.y != 0 && !x_out && !y_out && texelFetch(held_tiles, tile + side, 0).r < 0.5) x_out = true;
        if (x_out) q.x = clamp(q.x, lo.x, hi.x);
        if (y_out) q.y = clamp(q.y, lo.y, hi.y);
        return textureLod(close_level, q / close_geometry.zw, 0.0);
      }
    }
    return textureLod(composite, at, 0.0);
  }
  return textureLod(composite, at, view_level - 1.0);
}
void main() {
  // The level is chosen on the host, where it is also brought up to date: the driver's own
  // choice rounds to the nearer level and could read one no pass has refreshed.
  color = finish_view(composite_at(uv));
}
)";

// The overlay view: a picture of the canvas (the reduced copy, premultiplied, sRGB) laid over
// the composite at the block's opacity, where the coverage texture's red channel allows when
// the block asks for it.
std::string view_source(const char* defines, int cube, int block, const char* body) {
  const std::string head = std::string(defines) + "#define LOOKUP_CUBE " + std::to_string(cube) +
                           "\n#define LOOKUP_BLOCK " + std::to_string(block) + "\n" + kPageUnder + kViewLookupHead +
                           kCubeLookup + kViewFinish + body;
  return with_blend_formulas(head.c_str());
}

const gpu::VertexBufferLayout& quad_layout() {
  static const gpu::VertexBufferLayout quad{16, {{gpu::VertexFormat::Float32x2, 0, 0},
                                                 {gpu::VertexFormat::Float32x2, 8, 1}}};
  return quad;
}

constexpr gpu::BlendState kPremultiplied{{gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha},
                                         {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha}};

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
  const float block[4] = {on ? 1.0f : 0.0f, 32.0f / 33.0f, 0.5f / 33.0f, float(set.view_level)};
  device.queue().write_buffer(set.params, 0, {reinterpret_cast<const std::uint8_t*>(block), 16});
}

void write_view_level(gpu::Device& device, ColorLookupSet& set, std::uint32_t level) {
  if (set.view_level == level) return;
  set.view_level = level;
  const float word = float(level);
  device.queue().write_buffer(set.params, 12, {reinterpret_cast<const std::uint8_t*>(&word), 4});
}

void write_page_color(gpu::Device& device, const ColorLookupSet& set, std::optional<std::array<std::uint8_t, 3>> rgb,
                      bool checkerboard, bool edge, bool stored_mixing) {
  const float shown = rgb ? 1.0f : checkerboard ? 2.0f : edge ? 3.0f : 0.0f;
  const float under = shown > 0.0f && stored_mixing ? shown + 4.0f : shown;
  const float block[4] = {rgb ? (*rgb)[0] / 255.0f : 0.0f, rgb ? (*rgb)[1] / 255.0f : 0.0f,
                          rgb ? (*rgb)[2] / 255.0f : 0.0f, under};
  device.queue().write_buffer(set.params, 16, {reinterpret_cast<const std::uint8_t*>(block), 16});
}

namespace {
std::shared_ptr<gpu::BindGroup> view_group(gpu::Device& device, const CanvasViewResources& r, const ViewRef& composite,
                                           const std::shared_ptr<gpu::Sampler>& sampler, const ColorLookupSet& lookup,
                                           const CloseViews& close, bool close_up);
void write_close_params(gpu::Device& device, const CanvasViewResources& r, const CloseViews& close);
}  // namespace

std::expected<CanvasViewResources, std::string> build_canvas_view_pipelines(
    gpu::Device& device, gpu::TextureFormat surface_format, const ViewRef& composite_view,
    const std::shared_ptr<gpu::Sampler>& first, const std::shared_ptr<gpu::Sampler>& second,
    const ColorLookupSet& lookup, const CloseViews& close) {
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
        {4, BindingType::UniformBuffer, false, {}}, {5, BindingType::Texture, false, 6},
        {6, BindingType::Sampler, false, {}}, {7, BindingType::Texture, false, {}},
        {8, BindingType::UniformBuffer, false, {}}}});
  r.close_params = device.create_buffer({"canvas view close level", 32,
                                         gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  for (auto [sampler, filter] : {std::pair{&r.close_linear, gpu::FilterMode::Linear},
                                 std::pair{&r.close_nearest, gpu::FilterMode::Nearest}}) {
    gpu::SamplerDesc d;
    d.address_u = d.address_v = gpu::AddressMode::Repeat;
    d.mag_filter = d.min_filter = filter;
    *sampler = device.create_sampler(d);
  }
  for (auto [view, format] : {std::pair{&r.no_close_view, gpu::TextureFormat::Rgba8UnormSrgb},
                              std::pair{&r.no_held_view, gpu::TextureFormat::R8Unorm}}) {
    auto t = device.create_texture({"no close level", {1, 1, 1}, 1, gpu::TextureDimension::D2, format,
                                    gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding, {}});
    const std::uint8_t zeros[4] = {0, 0, 0, 0};
    device.queue().write_texture({t, 0, {}}, {zeros, format == gpu::TextureFormat::R8Unorm ? 1u : 4u},
                                 {0, 4, 1}, {1, 1, 1});
    *view = t->create_view();
  }
  write_close_params(device, r, close);
  for (auto [defines, pipeline] : {std::pair{"#define VIEW_PAGE\n#define VIEW_PROOF\n", &r.view_pipeline},
                                   std::pair{"#define VIEW_PAGE\n", &r.view_pipeline_page},
                                   std::pair{"", &r.view_pipeline_plain}}) {
    auto view = device.create_render_pipeline({"canvas view", kQuadVertex, view_source(defines, 2, 4, kViewFragment),
                                               {r.view_layout}, 0, quad_layout(), surface_format, kPremultiplied});
    if (!view) return std::unexpected(view.error());
    *pipeline = *view;
  }
  r.view_group_default = view_group(device, r, composite_view, first, lookup, close, false);
  r.view_group_close_up = view_group(device, r, composite_view, second, lookup, close, true);
  return r;
}

const std::shared_ptr<gpu::RenderPipeline>& canvas_view_pipeline(const CanvasViewResources& r,
                                                                 const ColorLookupSet& lookup, bool page) {
  if (lookup.proof_on) return r.view_pipeline;
  return page ? r.view_pipeline_page : r.view_pipeline_plain;
}

const char* canvas_page_shading() { return kPageUnder; }

void lay_over_document_page(std::span<std::uint8_t> rgba, const DocumentLayers& doc) {
  // The page word: bit 0 when there is a page colour, its red, green and blue bytes above.
  const std::uint32_t word = doc.page_color;
  if ((word & 1) == 0) return;
  const bool stored = doc.color_mixing == ColorMixing::StoredValues;
  const auto& decoded = srgb_decode_byte_table();
  const std::array<std::uint8_t, 3> page{std::uint8_t(word >> 8), std::uint8_t(word >> 16), std::uint8_t(word >> 24)};
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const float a = float(rgba[i + 3]) / 255.0f;
    for (std::size_t k = 0; k < 3; ++k) {
      if (stored) {
        const float mixed = float(rgba[i + k]) * a + float(page[k]) * (1.0f - a);
        rgba[i + k] = std::uint8_t(std::clamp(std::lround(mixed), 0l, 255l));
      } else {
        rgba[i + k] = srgb_encode_rounded_byte(decoded[rgba[i + k]] * a + decoded[page[k]] * (1.0f - a));
      }
    }
    rgba[i + 3] = 255;
  }
}

const char* canvas_quad_vertex_shader() { return kQuadVertex; }

const std::shared_ptr<gpu::BindGroup>& canvas_view_group(const CanvasViewResources& r, float zoom) {
  return zoom >= 2.0f ? r.view_group_close_up : r.view_group_default;
}

}  // namespace quoril

namespace quoril {

namespace {

std::span<const std::uint8_t> float_bytes(const float* values, std::size_t count) {
  return {reinterpret_cast<const std::uint8_t*>(values), count * sizeof(float)};
}

gpu::BindGroupLayoutEntry entry_tex(std::uint32_t binding, std::uint32_t sampler) {
  return {binding, gpu::BindingType::Texture, false, sampler};
}
gpu::BindGroupLayoutEntry entry_smp(std::uint32_t binding) { return {binding, gpu::BindingType::Sampler, false, {}}; }
gpu::BindGroupLayoutEntry entry_ubo(std::uint32_t binding) { return {binding, gpu::BindingType::UniformBuffer, false, {}}; }

std::shared_ptr<gpu::BindGroup> view_group(gpu::Device& device, const CanvasViewResources& r, const ViewRef& composite,
                                           const std::shared_ptr<gpu::Sampler>& sampler, const ColorLookupSet& lookup,
                                           const CloseViews& close, bool close_up) {
  return device.create_bind_group(
      {"", r.view_layout,
       {{0, composite}, {1, sampler}, {2, lookup.view}, {3, lookup.sampler}, {4, gpu::BufferBinding{lookup.params}},
        {5, close.close ? close.close : r.no_close_view}, {6, close_up ? r.close_nearest : r.close_linear},
        {7, close.held_map ? close.held_map : r.no_held_view}, {8, gpu::BufferBinding{r.close_params}}}});
}

void write_close_params(gpu::Device& device, const CanvasViewResources& r, const CloseViews& close) {
  const float block[8] = {close.geometry[0], close.geometry[1], close.geometry[2], close.geometry[3],
                          close.close && close.held_map ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
  device.queue().write_buffer(r.close_params, 0, float_bytes(block, 8));
}

}  // namespace

std::shared_ptr<gpu::BindGroup> canvas_view_group_over_picture(gpu::Device& device, const CanvasViewResources& r,
                                                               const ViewRef& picture,
                                                               const std::shared_ptr<gpu::Sampler>& linear,
                                                               const ColorLookupSet& lookup) {
  // No close level: a view reading a smaller level never looks at it.
  return view_group(device, r, picture, linear, lookup, {}, false);
}

CloseViews close_views_of(const Compositor& c) {
  CloseViews v;
  if (!c.close.texture || !c.held_map_view) return v;
  v.close = c.close.srgb_view;
  v.held_map = c.held_map_view;
  v.geometry = {float(c.width), float(c.height), float(c.close.texture->width()), float(c.close.texture->height())};
  return v;
}

std::expected<CanvasViewBinding, std::string> build_canvas_view_binding(gpu::Device& device,
                                                                        gpu::TextureFormat surface_format,
                                                                        const CompositeLevels& levels,
                                                                        const std::shared_ptr<gpu::Sampler>& linear,
                                                                        const std::shared_ptr<gpu::Sampler>& nearest,
                                                                        const ColorLookupSet& lookup,
                                                                        const CloseViews& close) {
  if (levels.level_views.empty()) return std::unexpected(std::string("the composite has no level views"));
  const ViewRef& whole = levels.all_levels_view ? levels.all_levels_view : levels.level_views[0];
  auto view = build_canvas_view_pipelines(device, surface_format, whole, linear, nearest, lookup, close);
  if (!view) return std::unexpected(view.error());
  CanvasViewBinding binding{std::move(*view), {}};
  binding.groups_composite = levels.level_views[0]->texture();
  binding.groups_close = close.close ? close.close->texture() : nullptr;
  binding.groups_held_map = close.held_map ? close.held_map->texture() : nullptr;
  return binding;
}

bool rebind_canvas_view(gpu::Device& device, CanvasViewBinding& binding, const CompositeLevels& levels,
                        const std::shared_ptr<gpu::Sampler>& linear, const std::shared_ptr<gpu::Sampler>& nearest,
                        const ColorLookupSet& lookup, const CloseViews& close) {
  if (levels.level_views.empty()) return false;
  const ViewRef& level0 = levels.level_views[0];
  const ViewRef whole = levels.all_levels_view ? levels.all_levels_view : level0->texture()->create_view();
  write_close_params(device, binding.view, close);
  binding.view.view_group_default = view_group(device, binding.view, whole, linear, lookup, close, false);
  binding.view.view_group_close_up = view_group(device, binding.view, whole, nearest, lookup, close, true);
  binding.groups_composite = level0->texture();
  binding.groups_close = close.close ? close.close->texture() : nullptr;
  binding.groups_held_map = close.held_map ? close.held_map->texture() : nullptr;
  return true;
}

void drop_canvas_view_groups(CanvasViewBinding& binding) {
  binding.view.view_group_default.reset();
  binding.view.view_group_close_up.reset();
  binding.groups_composite.reset();
  binding.groups_close.reset();
  binding.groups_held_map.reset();
}

bool canvas_groups_current(const CanvasViewBinding& set, const std::shared_ptr<gpu::Texture>& composite) {
  return composite && set.view.view_group_default && set.groups_composite.lock() == composite;
}

bool canvas_groups_current(const CanvasViewBinding& set, const Compositor& c) {
  const CloseViews close = close_views_of(c);
  const auto same = [](const std::weak_ptr<gpu::Texture>& held, const ViewRef& now) {
    return now ? held.lock() == now->texture() : held.expired();
  };
  return canvas_groups_current(set, c.reduced) && same(set.groups_close, close.close) &&
         same(set.groups_held_map, close.held_map);
}

}  // namespace quoril
