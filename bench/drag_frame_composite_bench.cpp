// Where a drag frame's time goes on the GPU: one object held by the Selection tool over white
// paper on a 2048 x 2048 canvas. Each frame of the move writes the object's picture into the
// stroke texture and composites the tiles it covers before and after with that picture laid
// over its layer (the live preview), whatever else the document holds: with one object or
// five thousand, the same tiles and passes. Against the same tiles composited from the layers
// alone, and against a frame that composites one tile of an empty layer list (the clear and
// resolve every tile pays), and against the frame that composites nothing: the object's
// layer on top of the stack, the screen lays its picture over the drawn canvas (a quad of
// the object's pixels in a 1600 x 1000 frame). All wait for the device, as the screen's next
// frame does.
#include "canvas/sharp_view_layer.h"
#include "document/layers.h"
#include "document/tile_grid.h"

#include <benchmark/benchmark.h>

#include "headless_compositor.h"

#include <vector>

namespace drag_frame_composite_bench {

using namespace quoril;

namespace {

constexpr std::uint32_t kSide = 2048;
constexpr std::uint32_t kObject = 200;  // the held object's picture, pixels a side

struct DragScene {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<TileStore> store;
  std::unique_ptr<Compositor> compositor;
  DocumentLayers doc, empty;
  StrokeTextures stroke;
  std::vector<std::uint8_t> picture;  // canvas-sized, straight sRGB bytes
};

DragScene* drag_scene() {
  static std::unique_ptr<DragScene> made = []() -> std::unique_ptr<DragScene> {
    auto h = bench::headless_compositor();
    if (!h) return nullptr;
    auto s = std::make_unique<DragScene>();
    s->device = h->device;
    s->store = h->store;
    s->compositor = std::move(h->compositor);
    const std::uint64_t cells = canvas_tile_total(kSide, kSide);
    Layer paper;
    paper.id = 1;
    const TileRef white = solid_color_tile(s->store, {1, 1, 1, 1});
    paper.tiles.assign(cells, white);
    Layer artwork;  // the graphic layer the object was lifted out of: empty here
    artwork.id = 2;
    artwork.tiles.assign(cells, nullptr);
    s->doc.layers = {std::move(paper), std::move(artwork)};
    s->doc.active_layer = 1;
    s->empty.layers = {};
    reset_canvas(*s->compositor, kSide, kSide);
    gpu::Device& d = *s->device;
    s->stroke.color = d.create_texture({"stroke", {kSide, kSide, 1}, 1, gpu::TextureDimension::D2,
                                        gpu::TextureFormat::Rgba8Unorm,
                                        gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst, {}});
    s->stroke.color_view = s->stroke.color->create_view();
    s->picture.assign(std::size_t(kSide) * kSide * 4, 0);
    if (!composite_canvas(*s->compositor, s->doc, {nullptr, nullptr, 0xFFFFFF01u})) return nullptr;
    if (!d.poll_wait()) return nullptr;
    return s;
  }();
  return made.get();
}

// The object's picture at x (orange, opaque) with the rectangle it left cleared, and the cells
// of both.
std::vector<std::uint64_t> move_picture(DragScene& s, std::uint32_t from, std::uint32_t to) {
  const std::uint32_t y = 900;
  for (std::uint32_t row = y; row < y + kObject; ++row) {
    std::fill_n(&s.picture[(std::size_t(row) * kSide + from) * 4], std::size_t(kObject) * 4, std::uint8_t{0});
    for (std::uint32_t x = to; x < to + kObject; ++x) {
      std::uint8_t* p = &s.picture[(std::size_t(row) * kSide + x) * 4];
      p[0] = 255, p[1] = 165, p[2] = 0, p[3] = 255;
    }
  }
  const PixelRect rect{std::min(from, to), y, std::max(from, to) + kObject - 1, y + kObject - 1};
  upload_stroke_rect(s.device->queue(), s.stroke, s.picture, {}, rect);
  const GridSize grid = grid_size_for_canvas(kSide, kSide);
  return tiles_in_rect(rect.x0, rect.y0, rect.x1, rect.y1, grid.tiles_across, grid.tiles_down);
}

void BM_DragFrameWithTheLivePreview(benchmark::State& state) {
  DragScene* s = drag_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  std::uint32_t x = 900, step = 0;
  std::size_t tiles = 0;
  for (auto _ : state) {
    const std::uint32_t to = 900 + (++step % 32) * 3;
    const auto cells = move_picture(*s, x, to);
    x = to;
    tiles = cells.size();
    PreviewInputs preview;
    preview.stroke = LiveStroke{s->stroke.color_view, nullptr, nullptr};
    if (!composite_canvas_for_screen(*s->compositor, s->doc, {nullptr, nullptr, 0xFFFFFF01u}, cells, preview))
      return state.SkipWithError("composite failed");
    if (!s->device->poll_wait()) return state.SkipWithError("wait failed");
  }
  state.counters["tiles"] = double(tiles);
}
BENCHMARK(BM_DragFrameWithTheLivePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DragFrameLaidOverTheCanvas(benchmark::State& state) {
  DragScene* s = drag_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  gpu::Device& d = *s->device;
  auto picture = build_canvas_picture_pipeline(d, gpu::TextureFormat::Rgba8UnormSrgb);
  if (!picture) return state.SkipWithError("no picture pipeline");
  auto frame = d.create_texture({"frame", {1600, 1000, 1}, 1, gpu::TextureDimension::D2, gpu::TextureFormat::Rgba8UnormSrgb,
                                 gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding, {}});
  const auto frame_view = frame->create_view();
  const std::uint16_t order[6] = {0, 1, 2, 0, 2, 3};
  auto indices = d.create_buffer({"", sizeof(order), gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst});
  d.queue().write_buffer(indices, 0, {reinterpret_cast<const std::uint8_t*>(order), sizeof(order)});
  ViewState view;
  view.view_width = 1600, view.view_height = 1000, view.canvas_width = view.canvas_height = kSide;
  view.half_extent_x = 0.6f, view.half_extent_y = 0.96f;  // the canvas at about 47 %, as fitted
  std::uint32_t x = 900, step = 0;
  for (auto _ : state) {
    const std::uint32_t to = 900 + (++step % 32) * 3;
    (void)move_picture(*s, x, to);
    x = to;
    gpu::CommandEncoder encoder = d.create_command_encoder();
    {
      gpu::RenderPass pass = encoder.begin_render_pass({"", frame_view, gpu::LoadOp::Load, {}});
      draw_canvas_picture(d, pass, *picture, s->stroke.color_view,
                          canvas_picture_vertices(view, {to, 900, to + kObject - 1, 900 + kObject - 1}), indices);
      pass.end();
    }
    d.queue().submit(encoder.finish());
    if (!d.poll_wait()) return state.SkipWithError("wait failed");
  }
}
BENCHMARK(BM_DragFrameLaidOverTheCanvas)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SameTilesFromTheLayers(benchmark::State& state) {
  DragScene* s = drag_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  const GridSize grid = grid_size_for_canvas(kSide, kSide);
  const auto cells = tiles_in_rect(900, 900, 900 + 96 + kObject - 1, 900 + kObject - 1, grid.tiles_across, grid.tiles_down);
  for (auto _ : state) {
    mark_tiles_dirty(*s->compositor, cells);
    if (!composite_canvas(*s->compositor, s->doc, {nullptr, nullptr, 0xFFFFFF01u})) return state.SkipWithError("composite failed");
    if (!s->device->poll_wait()) return state.SkipWithError("wait failed");
  }
  state.counters["tiles"] = double(cells.size());
}
BENCHMARK(BM_SameTilesFromTheLayers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneTileOfNoLayers(benchmark::State& state) {
  DragScene* s = drag_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  const std::uint64_t cell[1] = {3 * 8 + 3};
  for (auto _ : state) {
    mark_tiles_dirty(*s->compositor, cell);
    if (!composite_canvas(*s->compositor, s->empty, {nullptr, nullptr, 0xFFFFFF01u})) return state.SkipWithError("composite failed");
    if (!s->device->poll_wait()) return state.SkipWithError("wait failed");
  }
}
BENCHMARK(BM_OneTileOfNoLayers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace drag_frame_composite_bench
