// The pipelines that put the composite on screen: the backdrop behind the canvas and the
// canvas view, which draws the canvas quad from the composite (smooth or, from zoom 2 on,
// nearest sampling) through the soft-proof colour lookup when it is switched on.
//
// The quad follows the view's zoom, pan, turn and mirrors; the document's pixels never move.
#pragma once

#include "canvas/bind_cache.h"
#include "canvas/compositor.h"
#include "document/view_transform.h"
#include "platform/gpu/gpu.h"

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quoril {

// The canvas quad to draw through the view mapping (document/view_transform.h): four
// (x, y, u, v), x and y in NDC, at the canvas corners top-left, top-right, bottom-right,
// bottom-left, so the turn and the mirrors move the corners and the texture follows them.
std::array<float, 16> canvas_view_quad_vertices(const ViewState& view);

// The soft-proof lookup: a 33 x 33 x 33 RGBA8 cube (identity at start-up), its sampler and
// a 32-byte block: proof switch (1.0 on), scale 32/33, offset 0.5/33, the mip level of the
// composite the canvas view reads (0 at start-up), then the page colour drawn under the
// composite (straight sRGB red, green, blue; 1.0 when there is one).
struct ColorLookupSet {
  std::shared_ptr<gpu::Texture> texture;
  ViewRef view;
  std::shared_ptr<gpu::Sampler> sampler;
  std::shared_ptr<gpu::Buffer> params;
  bool proof_on = false;  // as last written
  std::uint32_t view_level = 0;
};
ColorLookupSet create_color_lookup_set(gpu::Device& device);
// Writes the block's first 16 bytes with the switch on or off.
void write_soft_proof_switch(gpu::Device& device, ColorLookupSet& set, bool on);
// Sets the composite level the canvas view samples (`composite_view_level`); writes the block
// only when it changes. A view bound to a single level reads that level whatever this says.
void write_view_level(gpu::Device& device, ColorLookupSet& set, std::uint32_t level);
// Writes the page colour the view draws under the composite; none draws no page, or the
// transparency checkerboard when `checkerboard` is set, or else, when `edge` is set, only a
// one-pixel line along the page's border under the composite, so a transparent page can be
// told from the pasteboard around it. `stored_mixing`: the document mixes on its stored values,
// and so do its layers over the page.
void write_page_color(gpu::Device& device, const ColorLookupSet& set, std::optional<std::array<std::uint8_t, 3>> rgb,
                      bool checkerboard = false, bool edge = false, bool stored_mixing = false);

// The pixels (straight sRGB-encoded RGBA bytes) laid over the document's page as the view lays
// the composite over it (`under_page` in its shader; the one rule for every picture of the
// canvas with its page, such as the navigator's): in linear light, or on the stored values for
// a document that mixes on them. They come out opaque. A document without a page colour
// keeps them as they are: what shows under them there is the viewer's own (checkerboard,
// empty-page field).
void lay_over_document_page(std::span<std::uint8_t> rgba, const DocumentLayers& doc);

// The close level as the canvas view reads it (none: the view reads the reduced chain only):
// its texture, the held-tile texture and the geometry (canvas width and height, then the close
// texture's).
struct CloseViews {
  ViewRef close;
  ViewRef held_map;
  std::array<float, 4> geometry{};
};
CloseViews close_views_of(const Compositor& c);

struct CanvasViewResources {
  std::shared_ptr<gpu::BindGroupLayout> view_layout;
  // The close level's block (geometry, then a word set while one is read), its repeating
  // samplers (the window wraps) and what the groups bind while there is none.
  std::shared_ptr<gpu::Buffer> close_params;
  std::shared_ptr<gpu::Sampler> close_linear, close_nearest;
  ViewRef no_close_view, no_held_view;
  std::shared_ptr<gpu::Buffer> backdrop_params;  // 96 bytes: the backdrop colour first
  std::shared_ptr<gpu::BindGroupLayout> backdrop_layout;
  std::shared_ptr<gpu::BindGroup> backdrop_group;
  std::shared_ptr<gpu::RenderPipeline> backdrop_pipeline;
  std::shared_ptr<gpu::RenderPipeline> view_pipeline;        // with the page and the proof
  std::shared_ptr<gpu::RenderPipeline> view_pipeline_page;   // the same without the proof
  std::shared_ptr<gpu::RenderPipeline> view_pipeline_plain;  // the composite alone
  std::shared_ptr<gpu::BindGroup> view_group_default;   // first sampler (linear)
  std::shared_ptr<gpu::BindGroup> view_group_close_up;  // second sampler (nearest)
};

std::expected<CanvasViewResources, std::string> build_canvas_view_pipelines(
    gpu::Device& device, gpu::TextureFormat surface_format, const ViewRef& composite_view,
    const std::shared_ptr<gpu::Sampler>& first, const std::shared_ptr<gpu::Sampler>& second,
    const ColorLookupSet& lookup, const CloseViews& close = {});

// The view pipeline that draws the same pixels as the full one with the least work: without
// the proof while it is off, without the page where the document has none (`page`: a page
// colour or the checkerboard lies under the composite).
const std::shared_ptr<gpu::RenderPipeline>& canvas_view_pipeline(const CanvasViewResources& r,
                                                                 const ColorLookupSet& lookup, bool page);

// The GLSL function the view draws the page under the composite with:
// `vec4 under_page(vec4 composite, vec4 page_color, vec2 canvas_uv)`, page_color as the
// lookup block's second half. It reads `srgb_decode`, which the blend formulas define.
const char* canvas_page_shading();
// The vertex shader of a quad of (x, y, u, v) vertices, x and y in NDC: `uv` goes on to the
// fragment shader.
const char* canvas_quad_vertex_shader();

// A view group over one picture in place of the composite (a one-level sRGB texture the size of
// the composite level the view reads, with that level written to the lookup block): the view
// draws it as it would that level, page and proof included, while the composite is not made yet.
std::shared_ptr<gpu::BindGroup> canvas_view_group_over_picture(gpu::Device& device, const CanvasViewResources& r,
                                                               const ViewRef& picture,
                                                               const std::shared_ptr<gpu::Sampler>& linear,
                                                               const ColorLookupSet& lookup);

// The close-up group (nearest sampling) from zoom 2.0 on, so magnified pixels stay sharp.
const std::shared_ptr<gpu::BindGroup>& canvas_view_group(const CanvasViewResources& r, float zoom);

// The canvas view alone, with the composite its default and close-up groups were made over:
// all the main window draws the canvas with.
struct CanvasViewBinding {
  CanvasViewResources view;
  std::weak_ptr<gpu::Texture> groups_composite;  // the reduced chain the groups were made over
  std::weak_ptr<gpu::Texture> groups_close, groups_held_map;  // and the close level's textures
};
// The view pipelines with their groups over `levels`; an error when it has no level views.
std::expected<CanvasViewBinding, std::string> build_canvas_view_binding(gpu::Device& device,
                                                                        gpu::TextureFormat surface_format,
                                                                        const CompositeLevels& levels,
                                                                        const std::shared_ptr<gpu::Sampler>& linear,
                                                                        const std::shared_ptr<gpu::Sampler>& nearest,
                                                                        const ColorLookupSet& lookup,
                                                                        const CloseViews& close = {});
// Makes the two view groups again over `levels` and the close level; false (nothing changed)
// without level views.
bool rebind_canvas_view(gpu::Device& device, CanvasViewBinding& binding, const CompositeLevels& levels,
                        const std::shared_ptr<gpu::Sampler>& linear, const std::shared_ptr<gpu::Sampler>& nearest,
                        const ColorLookupSet& lookup, const CloseViews& close = {});
// Lets go of the view groups, so the composite's memory can go before another one is made.
void drop_canvas_view_groups(CanvasViewBinding& binding);

// True when the groups were made over `composite` (and it is there).
bool canvas_groups_current(const CanvasViewBinding& set, const std::shared_ptr<gpu::Texture>& composite);
// True when the groups were made over the compositor's reduced chain and its close level as they are.
bool canvas_groups_current(const CanvasViewBinding& set, const Compositor& c);

}  // namespace quoril
