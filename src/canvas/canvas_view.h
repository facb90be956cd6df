// The pipelines that put the composite on screen: the backdrop behind the canvas and the
// canvas view, which draws the canvas quad from the composite (smooth or, from zoom 2 on,
// nearest sampling) through the soft-proof colour lookup when it is switched on.
//
// The quad follows the view's zoom, pan, turn and mirrors; the document's pixels never move.
#pragma once

#include "canvas/bind_cache.h"
#include "canvas/compositor.h"
#include "canvas/tile_draw.h"
#include "document/view_transform.h"
#include "platform/gpu/gpu.h"

#include <array>
#include <expected>
#include <memory>
#include <optional>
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
// told from the pasteboard around it.
void write_page_color(gpu::Device& device, const ColorLookupSet& set, std::optional<std::array<std::uint8_t, 3>> rgb,
                      bool checkerboard = false, bool edge = false);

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

// The close-up group (nearest sampling) from zoom 2.0 on, so magnified pixels stay sharp.
const std::shared_ptr<gpu::BindGroup>& canvas_view_group(const CanvasViewResources& r, float zoom);

// The overlay view: the composite with a picture of the canvas laid over it (0 composite,
// 1 sampler, 2 the picture, 3 its 16-byte block: opacity, coverage switch, two unused words,
// 4 an 8-bit coverage texture, 5 to 7 the colour lookup set), with the page and the proof.
struct OverlayViewResources {
  std::shared_ptr<gpu::BindGroupLayout> layout;
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  std::shared_ptr<gpu::Buffer> params;  // 16 bytes
};
std::expected<OverlayViewResources, std::string> build_overlay_view_pipeline(gpu::Device& device,
                                                                             gpu::TextureFormat surface_format);
// The mix view: the composite with a picture drawn on the CPU into the canvas upload texture
// laid over it (0 composite, 1 the upload texture's sRGB view, 2 sampler, 3 its 32-byte
// block: opacity, erase switch, two unused words, then the rectangle it covers in texture
// coordinates, 4 to 6 the colour lookup set), with the page and the proof.
struct MixViewResources {
  std::shared_ptr<gpu::Buffer> params;  // 32 bytes
  std::shared_ptr<gpu::BindGroupLayout> layout;
  std::shared_ptr<gpu::RenderPipeline> pipeline;
};
std::expected<MixViewResources, std::string> build_mix_view_pipeline(gpu::Device& device,
                                                                     gpu::TextureFormat surface_format);
void write_overlay_params(gpu::Device& device, const OverlayViewResources& r, float opacity, bool use_coverage);
void write_mix_params(gpu::Device& device, const MixViewResources& r, float opacity, bool erases,
                      std::array<float, 4> rect);

// The GPU side of the selection for the canvas views: an 8-bit mask texture and the
// three-entry layout (mask, sampler, block) of the selection groups with their two blocks.
struct SelectionViewResources {
  std::shared_ptr<gpu::BindGroupLayout> layout;
  std::shared_ptr<gpu::Buffer> params, second_params;  // 16 bytes each
  std::shared_ptr<gpu::Texture> mask;
  ViewRef mask_view;
};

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

// Everything the canvas views and the tile draws are made of, and the groups over the
// canvas's textures, made again for every composite texture.
struct CanvasViewSet : CanvasViewBinding {
  OverlayViewResources overlay;
  MixViewResources mix;
  TileDrawResources tile_draw;
  SelectionViewResources selection;
  CanvasUploadTextures upload;
  std::shared_ptr<gpu::BindGroup> overlay_group, mix_group, selection_group, tile_draw_group,
      second_selection_group;
};
// Lets go of the groups that hold the composite (the view, overlay and mix groups), so its
// memory can go before another one is made; the canvas is not drawn until they are rebuilt.
void drop_composite_bind_groups(CanvasViewSet& set);
// True when the groups were made over `composite` (and it is there).
bool canvas_groups_current(const CanvasViewBinding& set, const std::shared_ptr<gpu::Texture>& composite);
// True when the groups were made over the compositor's reduced chain and its close level as they are.
bool canvas_groups_current(const CanvasViewBinding& set, const Compositor& c);

// The canvas upload textures (`width` x `height`, 2048 x 2048 at bring-up) and the two groups
// on them: the mix view's over `composite_view` and the tile draw's.
struct CanvasUploadResources {
  CanvasUploadTextures textures;
  std::shared_ptr<gpu::BindGroup> mix_group, tile_draw_group;
};
CanvasUploadResources create_canvas_upload_resources(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                                     const ViewRef& composite_view,
                                                     const std::shared_ptr<gpu::Sampler>& linear,
                                                     const std::shared_ptr<gpu::Sampler>& nearest,
                                                     const MixViewResources& mix, const TileDrawResources& tile_draw,
                                                     const ColorLookupSet& lookup, const ViewRef& selection_mask);

// Every canvas pipeline, the selection resources, the upload resources, with the groups made
// over `levels` (the composite's level views then).
std::expected<CanvasViewSet, std::string> build_canvas_view_set(gpu::Device& device, gpu::TextureFormat surface_format,
                                                                const CompositeLevels& levels,
                                                                const std::shared_ptr<gpu::Sampler>& linear,
                                                                const std::shared_ptr<gpu::Sampler>& nearest,
                                                                const ColorLookupSet& lookup,
                                                                const CloseViews& close = {});

// The picture of the canvas the overlay view lays over it: the first level of the composite's
// chain whose longer side is at most 1,024 pixels (the chain's last level when none is).
ViewRef reduced_canvas_view(const CompositeLevels& levels);

// Makes the seven canvas groups again over `levels` and the close level (the default view over
// the whole chain, the close-up view, the overlay and mix groups over the close level or, without
// one, the chain's first level, the selection, tile-draw and second selection groups),
// each replacing the one before. A composite without level views leaves them all as they
// were; false then.
bool rebuild_canvas_bind_groups(gpu::Device& device, CanvasViewSet& set, const CompositeLevels& levels,
                                const std::shared_ptr<gpu::Sampler>& linear,
                                const std::shared_ptr<gpu::Sampler>& nearest, const ColorLookupSet& lookup,
                                const CloseViews& close = {});

}  // namespace quoril
