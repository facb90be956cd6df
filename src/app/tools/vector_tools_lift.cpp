// The object a move lifts out of its layer, and the shape or stroke being drawn out: drawn
// alone into the stroke texture or into a picture of its own that the screen carries by the
// move, so a frame of the drag composites few tiles or none.
#include "app/tools/vector_tools_parts.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <tbb/parallel_for.h>

#include "app/app.h"
#include "app/canvas/canvas_paint.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "canvas/compositor.h"
#include "canvas/cpu/sharp_view.h"
#include "canvas/cpu/stroke_merge.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "canvas/cpu/vector_raster.h"
#include "canvas/layer_pixels.h"
#include "common/pixel_rect.h"
#include "common/pixel_resize.h"
#include "common/process_values.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "tiles/tile_store.h"
#include "tools/vector/object_picks.h"
#include "vector/draw_list.h"
#include "vector/tree_copies.h"
#include "app/app_gpu.h"

namespace quoril {

namespace {

// The canvas pixels of `b` grown by `margin`; none when it misses the canvas.
std::optional<PixelRect> canvas_pixels_of(const std::array<float, 4>& b, std::uint32_t w, std::uint32_t h, float margin) {
  const float x0 = std::floor(b[0] - margin), y0 = std::floor(b[1] - margin);
  const float x1 = std::ceil(b[2] + margin), y1 = std::ceil(b[3] + margin);
  // Written so that NaN fails too.
  if (!(x1 >= 0 && y1 >= 0 && x0 < float(w) && y0 < float(h) && x0 <= x1 && y0 <= y1)) return std::nullopt;
  return PixelRect{std::uint64_t(std::max(x0, 0.0f)), std::uint64_t(std::max(y0, 0.0f)),
                   std::uint64_t(std::min(x1, float(w - 1))), std::uint64_t(std::min(y1, float(h - 1)))};
}

// The scratch holds zeros outside `r`: its pages there go back to the system.
void zero_scratch_rect(ZeroPageVector<std::uint8_t>& scratch, std::uint32_t w, const PixelRect& r) {
  release_zero_rows(&scratch[(r.y0 * w + r.x0) * 4], std::size_t(w) * 4, std::size_t(r.x1 - r.x0 + 1) * 4, r.y1 - r.y0 + 1);
}

// The canvas-sized scratch, zero, made on first use for this canvas size.
void ensure_lift_scratch(VectorToolsState& st, std::uint32_t w, std::uint32_t h) {
  if (st.lift_scratch.size() != std::size_t(w) * h * 4) fresh_zero_pages(st.lift_scratch, std::size_t(w) * h * 4);
}

void mark_canvas_rect_dirty(DocumentsPart& app, const PixelRect& r) {
  if (!app.gpu || !app.gpu->compositor) return;
  const GridSize grid = grid_size_for_canvas(app.live->content.width, app.live->content.height);
  mark_tiles_dirty(*app.gpu->compositor, tiles_in_rect(r.x0, r.y0, r.x1, r.y1, grid.tiles_across, grid.tiles_down));
}

// The stroke textures, lent when the lift first draws into them: a move the screen carries
// as a picture of its own never does, and making the canvas-sized pair cost a session's
// first drag tens of milliseconds.
bool lend_lift_textures(ToolsPart& app, LiftedObject& lift) {
  if (lift.textures.color_view) return true;
  auto textures = lend_stroke_textures(app);
  if (!textures) return false;
  lift.textures = std::move(*textures);
  return true;
}

// Erases the picture's last drawing, draws `node` under `edit` (none: nothing new) and
// uploads the rectangle that changed.
void replace_lifted_picture(ToolsPart& app, VectorToolsState& st, LiftedObject& lift, const VectorNodeRef& node,
                            const VectorTransform& edit, float stroke_scale) {
  if (!lend_lift_textures(app, lift)) return;
  const std::uint32_t w = app.live->content.width, h = app.live->content.height;
  ensure_lift_scratch(st, w, h);
  std::optional<PixelRect> upload = std::exchange(lift.last, std::nullopt);
  if (upload) zero_scratch_rect(st.lift_scratch, w, *upload);
  if (node) lift.last = draw_lifted_picture(node, edit, stroke_scale, lift.patterns, st.lift_scratch, w, h);
  if (lift.last) upload = upload ? union_rect(*upload, *lift.last) : *lift.last;
  if (!upload || !app.device) return;
  upload_stroke_rect(app.device->queue(), lift.textures, st.lift_scratch, {}, *upload);
  lift.uploaded = lift.uploaded ? union_rect(*lift.uploaded, *upload) : *upload;
  accumulate_dirty_rects(app, *upload);
}

// The paint bounds of a draw list's entries; an object `memo` holds is not measured again.
std::optional<std::array<float, 4>> draw_list_paint_bounds(const std::vector<DrawItem>& items,
                                                           const DrawBoundsMemo* memo = nullptr) {
  std::optional<std::array<float, 4>> out;
  const auto measured = [memo](const DrawItem& item) {
    if (memo)
      if (const auto at = memo->find(&item); at != memo->end()) return at->second;
    return object_paint_bounds(*item.object, item.transform);
  };
  for (const DrawItem& item : items) {
    const auto b = item.object ? measured(item) : draw_list_paint_bounds(item.children, memo);
    if (!b) continue;
    out = out ? std::array<float, 4>{std::min((*out)[0], (*b)[0]), std::min((*out)[1], (*b)[1]),
                                     std::max((*out)[2], (*b)[2]), std::max((*out)[3], (*b)[3])}
              : *b;
  }
  return out;
}

// Draws `node` moved by `edit` into a straight-colour picture of its own, `scale` pixels a
// canvas pixel: its paint bounds within the canvas grown by half a canvas each way (what a
// move may bring into sight), at most the largest texture side. Rows are drawn in bands on
// the worker threads, which share one measure of the objects' bounds: a group of thousands of
// paths is measured once, not once more for every band. With `keep_object` the pixels stay in
// the renderer's form, for the layers above to be carried over them.
std::optional<MovedPictureJob::Pixels> draw_moved_pixels(const VectorNodeRef& node, const VectorTransform& edit,
                                                         const PatternTileCache& patterns, std::uint32_t w,
                                                         std::uint32_t h, float scale, bool keep_object,
                                                         float stroke_scale) {
  VectorNodeList one{node};
  (void)transform_top_nodes(one, {node->id()}, edit, stroke_scale);
  const std::vector<DrawItem> items = build_draw_list(one);
  const DrawBoundsMemo memo = measure_draw_bounds(items);
  const auto painted = draw_list_paint_bounds(items, &memo);
  if (!painted) return std::nullopt;
  constexpr std::int64_t kLargest = 8192;
  const float gx = float(w / 2), gy = float(h / 2);
  const std::array<float, 4> held{std::max((*painted)[0] - 2.0f, -gx), std::max((*painted)[1] - 2.0f, -gy),
                                  std::min((*painted)[2] + 2.0f, float(w) + gx), std::min((*painted)[3] + 2.0f, float(h) + gy)};
  // In the picture's pixels, whole ones.
  const CanvasRegion region{std::int64_t(std::floor(held[0] * scale)), std::int64_t(std::floor(held[1] * scale)),
                            std::int64_t(std::ceil(held[2] * scale)), std::int64_t(std::ceil(held[3] * scale))};
  if (region.x1 <= region.x0 || region.y1 <= region.y0) return std::nullopt;
  if (region.width() > kLargest || region.height() > kLargest) return std::nullopt;
  const auto pw = std::uint32_t(region.width());
  MovedPictureJob::Pixels out{std::vector<std::uint8_t>(std::size_t(pw) * std::uint32_t(region.height()) * 4), region,
                              *painted};
  constexpr std::int64_t kBand = 128;
  const std::int64_t bands = (region.height() + kBand - 1) / kBand;
  tbb::parallel_for(std::int64_t{0}, bands, [&](std::int64_t b) {
    const CanvasRegion band{region.x0, region.y0 + b * kBand, region.x1, std::min(region.y0 + (b + 1) * kBand, region.y1)};
    std::vector<std::uint8_t> pixels = render_vector_region(items, band, &patterns, &memo, PixelScale{scale, 0, 0});
    if (!keep_object) unpremultiply_linear_pixels(pixels);
    std::copy(pixels.begin(), pixels.end(), out.picture.begin() + std::ptrdiff_t(std::size_t(b * kBand) * pw * 4));
  });
  return out;
}

// Those pixels as the picture the screen carries, drawn with the move `edit`.
std::optional<LiftedObject::MovedPicture> upload_moved_picture(gpu::Device& device, MovedPictureJob::Pixels pixels,
                                                               const VectorTransform& edit, float scale,
                                                               bool keep_object) {
  const CanvasRegion& region = pixels.region;
  const auto pw = std::uint32_t(region.width()), ph = std::uint32_t(region.height());
  LiftedObject::MovedPicture out;
  out.texture = device.create_texture({"moved object", {pw, ph, 1}, 1, gpu::TextureDimension::D2,
                                       gpu::TextureFormat::Rgba8Unorm,
                                       gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst, {}});
  if (!out.texture) return std::nullopt;
  out.view = out.texture->create_view();
  device.queue().write_texture({out.texture, 0, {0, 0, 0}}, pixels.picture, {0, pw * 4, ph}, {pw, ph, 1});
  if (keep_object) {
    // The texels are made by the caller, the layers above carried over the object.
    out.object = std::move(pixels.picture);
    out.origin = {region.x0, region.y0};
  }
  out.rect = {float(region.x0) / scale, float(region.y0) / scale, float(region.x1) / scale, float(region.y1) / scale};
  out.painted = pixels.painted;
  out.drawn = edit;
  out.scale = scale;
  return out;
}

std::optional<LiftedObject::MovedPicture> draw_moved_picture(gpu::Device& device, const VectorNodeRef& node,
                                                             const VectorTransform& edit, const PatternTileCache& patterns,
                                                             std::uint32_t w, std::uint32_t h, float scale,
                                                             bool keep_object = false, float stroke_scale = 1.0f) {
  auto pixels = draw_moved_pixels(node, edit, patterns, w, h, scale, keep_object, stroke_scale);
  if (!pixels) return std::nullopt;
  return upload_moved_picture(device, std::move(*pixels), edit, scale, keep_object);
}

// A lifted node of this many objects or more has its first picture drawn by a worker: some
// hundreds of paths already take longer than a frame to draw, and fewer draw within the
// frame of the lift, which then shows the picture at once.
constexpr std::size_t kObjectsDrawnAside = 500;

// Whether `node` holds at least `count` objects, counting no further.
bool holds_at_least(const VectorNode& node, std::size_t count) {
  std::size_t seen = 0;
  std::vector<const VectorNode*> todo{&node};
  while (!todo.empty()) {
    const VectorNode* n = todo.back();
    todo.pop_back();
    if (const VectorGroup* g = n->group()) {
      for (const VectorNodeRef& child : g->children) todo.push_back(child.get());
    } else if (++seen >= count) {
      return true;
    }
  }
  return false;
}

// Starts the worker that draws a move's first picture.
std::shared_ptr<MovedPictureJob> start_moved_picture(const VectorToolsState& st, const LiftedObject& lift,
                                                     const VectorTransform& edit, std::uint32_t w, std::uint32_t h,
                                                     float scale) {
  auto job = std::make_shared<MovedPictureJob>();
  job->node = lift.node;
  job->edit = edit;
  job->patterns = lift.patterns;
  job->width = w, job->height = h;
  job->scale = scale;
  job->keep_object = lift.above != nullptr;
  job->gate = st.lift_picture_gate;
  job->wake = st.wake_loop;
  job->worker = std::thread([j = job.get()] {
    // Nothing may leave the worker, or the program ends with every unsaved document: the
    // picture may not fit in memory, and the band renders pass their failures back here. It
    // then gives no picture, and the drag draws the object itself as when there is none.
    try {
      if (j->gate) j->gate();
      j->pixels = draw_moved_pixels(j->node, j->edit, j->patterns, j->width, j->height, j->scale, j->keep_object, 1.0f);
    } catch (...) {
      j->pixels.reset();
    }
    j->done.store(true, std::memory_order_release);
    if (j->wake) j->wake();
  });
  return job;
}

// The worker's picture put in place, waiting for it first: none when it gave none, and each
// step then draws the object here.
void take_moved_picture(ToolsPart& app, LiftedObject& lift) {
  const std::shared_ptr<MovedPictureJob> job = std::exchange(lift.drawing_picture, nullptr);
  if (!job) return;
  if (job->worker.joinable()) job->worker.join();
  if (job->pixels && app.device)
    if (auto made = upload_moved_picture(*app.device, std::move(*job->pixels), job->edit, job->scale, job->keep_object))
      lift.moved = std::move(*made);
  if (!lift.moved) lift.drawn_here = true;
}

// A move of an object laid over the screen carries its own picture by the move, drawn once
// (again when the move brings into sight what the picture left out). False for a drag that
// scales, turns or widens strokes, which is drawn each step.
bool move_lifted_picture(ToolsPart& app, VectorToolsState& st, LiftedObject& lift, const VectorTransform& edit,
                         float stroke_scale) {
  const bool moves_only = edit[0] == 1.0f && edit[1] == 0.0f && edit[2] == 0.0f && edit[3] == 1.0f;
  // A picture a worker draws for a move stops holding the lift's tiles back once the drag
  // does more than move.
  if (!moves_only) take_moved_picture(app, lift);
  // Under layers the picture carries, a drag that scales or turns draws the object's picture
  // again each step: the stroke texture would show it over those layers.
  if (!moves_only && !lift.above) return false;
  const std::uint32_t w = app.live->content.width, h = app.live->content.height;
  const auto shift_of = [&](const LiftedObject::MovedPicture& m) {
    return VectorPoint{edit[4] - m.drawn[4], edit[5] - m.drawn[5]};
  };
  // Zoomed out, the picture is drawn at the view's size (the next power of two above it), as
  // a composite level would show it: far fewer pixels to draw and to sample.
  const float zoom = app_view_zoom_factor(app).value_or(1.0f);
  const float scale = zoom >= 1.0f || !(zoom > 0.0f) ? 1.0f : std::max(std::exp2(std::ceil(std::log2(zoom))), 1.0f / 64);
  // A move's first picture, which for thousands of paths takes longer than several frames, is
  // drawn by a worker; the frames meanwhile show the object where it was.
  if (moves_only && !lift.moved && !lift.drawn_here && lift.many) {
    if (!lift.drawing_picture) lift.drawing_picture = start_moved_picture(st, lift, edit, w, h, scale);
    // Until then the frames come from input alone: the worker wakes the loop as it finishes,
    // and asking for frames meanwhile would take a core from it.
    if (!lift.drawing_picture->done.load(std::memory_order_acquire)) return true;
    take_moved_picture(app, lift);
    if (!lift.moved) return false;
  }
  if (!moves_only || !lift.moved || lift.moved->scale != scale ||
      !moved_picture_covers(lift.moved->rect, lift.moved->painted, shift_of(*lift.moved), w, h)) {
    auto made = draw_moved_picture(*app.device, lift.node, edit, lift.patterns, w, h, scale, lift.above != nullptr,
                                   stroke_scale);
    if (!made) return false;
    lift.moved = std::move(*made);
  }
  // What the stroke texture showed of the object goes; the screen lays the picture on now.
  if (lift.last) replace_lifted_picture(app, st, lift, nullptr, edit, 1.0f);
  lift.shift = shift_of(*lift.moved);
  carry_layers_above(app, lift);
  const auto& r = lift.moved->rect;
  if (const auto seen = canvas_pixels_of({r[0] + lift.shift[0], r[1] + lift.shift[1], r[2] + lift.shift[0], r[3] + lift.shift[1]},
                                         w, h, 1.0f))
    accumulate_dirty_rects(app, *seen);
  request_app_redraw(app);
  return true;
}

// What a shape drag or a freehand stroke would make now (id 0), none while too small: the
// stroke's points as drawn, before the release simplifies them.
std::optional<VectorObject> new_object_preview(ToolsPart& app, const VectorToolsState& st) {
  if (st.shape) return shape_of(app, *st.shape, 0);
  if (!st.freehand || st.freehand->points.size() < 2) return std::nullopt;
  SubPath sp;
  for (const VectorPoint& p : st.freehand->points) sp.anchors.push_back({p, p, p});
  return drawn_path_object(app, *st.freehand, 0, std::move(sp));
}

// Over `region` (picture pixels, at `scale`), the layers above laid over the canvas moved by
// -`shift`, in linear light, premultiplied: what the picture's pixels lie under once the
// screen carries them by `shift`.
std::vector<std::array<float, 4>> draw_layers_above(const LayersAbove& above, const CanvasRegion& region, float scale,
                                                    VectorPoint shift) {
  const std::size_t n = std::size_t(region.width()) * std::size_t(region.height());
  std::vector<std::array<float, 4>> out(n, std::array<float, 4>{0, 0, 0, 0});
  const auto& decode = srgb_to_linear_table();
  const PixelScale at{scale, -double(shift[0]) * scale, -double(shift[1]) * scale};
  for (const auto& layer : above.layers) {
    if (layer->items.empty() || !(layer->opacity > 0)) continue;
    const std::vector<std::uint8_t> px = render_vector_region(layer->items, region, &layer->patterns, &layer->memo, at);
    const float o = std::clamp(layer->opacity, 0.0f, 1.0f);
    // The compositor's source-over of a Normal layer at its opacity.
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = &px[i * 4];
      if (p[3] == 0) continue;
      const std::array<float, 4> src{decode[p[0]] * o, decode[p[1]] * o, decode[p[2]] * o, float(p[3]) / 255.0f * o};
      std::array<float, 4>& d = out[i];
      const float rest = 1.0f - src[3];
      for (std::size_t c = 0; c < 4; ++c) d[c] = src[c] + d[c] * rest;
    }
  }
  return out;
}

}  // namespace

std::shared_ptr<const LayersAbove> layers_above(const DocumentLayers& doc, std::uint64_t layer_id) {
  const auto run = sharp_view_run(doc);
  if (!run) return nullptr;
  const auto at = std::ranges::find_if(run->layers, [&](std::uint64_t i) { return doc.layers[i].id == layer_id; });
  if (at == run->layers.end() || at + 1 == run->layers.end() || doc.layers[*at].opacity < 1.0f) return nullptr;
  auto out = std::make_shared<LayersAbove>();
  for (auto i = at + 1; i != run->layers.end(); ++i) {
    const Layer& l = doc.layers[*i];
    auto drawn = std::make_unique<LayersAbove::Drawn>();
    drawn->layer_id = l.id;
    drawn->opacity = l.opacity;
    drawn->graphic = l.graphic;
    drawn->items = build_draw_list(l.graphic->nodes);
    drawn->patterns = render_pattern_tiles(l.graphic->nodes, doc.symbols);
    drawn->memo = measure_draw_bounds(drawn->items);
    if (const auto b = draw_list_paint_bounds(drawn->items, &drawn->memo)) {
      const auto& p = out->painted;
      out->painted = p ? std::array<float, 4>{std::min((*p)[0], (*b)[0]), std::min((*p)[1], (*b)[1]),
                                              std::max((*p)[2], (*b)[2]), std::max((*p)[3], (*b)[3])}
                       : *b;
    }
    out->layers.push_back(std::move(drawn));
  }
  return out;
}

void carry_layers_above(ToolsPart& app, LiftedObject& lift) {
  if (!lift.above || !lift.moved || !lift.moved->texture || !app.device) return;
  LiftedObject::MovedPicture& m = *lift.moved;
  if (m.carried == lift.shift) return;
  const std::uint32_t pw = m.texture->width(), ph = m.texture->height();
  if (m.object.size() != std::size_t(pw) * ph * 4) return;
  // The composite under the picture holds the layers above (A) over the rest (B): C = A +
  // (1 - aA) B. A picture P of the object's alpha aO laid over it gives A over O over B when
  // P = (1 - aA) O + aO A: P + (1 - aO) C = A + (1 - aA) (O + (1 - aO) B).
  const VectorPoint shift = lift.shift;
  // Picture rows y0 to y1 where the screen lays them meet the artwork above (grown by the
  // pixels its edges blend into); where they do not, their texels are the object's own.
  const auto meets_artwork = [&](std::int64_t y0, std::int64_t y1) {
    if (!lift.above->painted) return false;
    const std::array<float, 4>& b = *lift.above->painted;
    const float s = m.scale, margin = 2.0f / std::min(s, 1.0f);
    const float x0 = float(m.origin[0]) / s + shift[0], x1 = float(m.origin[0] + std::int64_t(pw)) / s + shift[0];
    const float top = float(m.origin[1] + y0) / s + shift[1], bottom = float(m.origin[1] + y1) / s + shift[1];
    return x0 < b[2] + margin && b[0] - margin < x1 && top < b[3] + margin && b[1] - margin < bottom;
  };
  const bool meets = meets_artwork(0, ph);
  if (!meets && m.plain) {
    m.carried = shift;
    return;
  }
  std::vector<std::uint8_t> texels(m.object.size());
  constexpr std::int64_t kBand = 128;
  const std::int64_t bands = (std::int64_t(ph) + kBand - 1) / kBand;
  tbb::parallel_for(std::int64_t{0}, bands, [&](std::int64_t b) {
    const std::int64_t y0 = b * kBand, y1 = std::min(std::int64_t(ph), y0 + kBand);
    const std::size_t first = std::size_t(y0) * pw, count = std::size_t(y1 - y0) * pw;
    const std::span<std::uint8_t> rows = std::span(texels).subspan(first * 4, count * 4);
    if (!meets_artwork(y0, y1)) {
      std::copy_n(m.object.begin() + std::ptrdiff_t(first * 4), count * 4, rows.begin());
      unpremultiply_linear_pixels(rows);
      return;
    }
    const CanvasRegion band{m.origin[0], m.origin[1] + y0, m.origin[0] + std::int64_t(pw), m.origin[1] + y1};
    const std::vector<std::array<float, 4>> a = draw_layers_above(*lift.above, band, m.scale, shift);
    const auto& decode = srgb_to_linear_table();
    for (std::size_t i = 0; i < a.size(); ++i) {
      const std::uint8_t* o = &m.object[(first + i) * 4];
      std::uint8_t* p = &texels[(first + i) * 4];
      const float ao = float(o[3]) / 255.0f, keep = 1.0f - a[i][3];
      for (std::size_t c = 0; c < 3; ++c) p[c] = linear_to_srgb_byte(std::min(keep * decode[o[c]] + ao * a[i][c], ao));
      p[3] = o[3];
    }
    unpremultiply_linear_pixels(rows);
  });
  app.device->queue().write_texture({m.texture, 0, {0, 0, 0}}, texels, {0, pw * 4, ph}, {pw, ph, 1});
  m.carried = shift;
  m.plain = !meets;
}

bool moved_picture_covers(const std::array<float, 4>& region, const std::array<float, 4>& painted, VectorPoint shift,
                          std::uint32_t w, std::uint32_t h) {
  const float x0 = std::max(painted[0] - 2.0f + shift[0], 0.0f), y0 = std::max(painted[1] - 2.0f + shift[1], 0.0f);
  const float x1 = std::min(painted[2] + 2.0f + shift[0], float(w)), y1 = std::min(painted[3] + 2.0f + shift[1], float(h));
  if (!(x0 < x1 && y0 < y1)) return true;  // off the canvas: nothing to show
  return x0 >= region[0] + shift[0] && y0 >= region[1] + shift[1] && x1 <= region[2] + shift[0] && y1 <= region[3] + shift[1];
}

void draw_lifted_object(ToolsPart& app, VectorToolsState& st, LiftedObject& lift) {
  if (!st.drag || !lift.node || !app.device) return;
  const VectorTransform edit = drag_edit_of(*st.drag);
  if (lift.drawn == edit && !lift.drawing_picture) return;
  lift.drawn = edit;
  const float stroke_scale = st.drag->scale_strokes ? stroke_scale_of(edit) : 1.0f;
  if (lift.on_screen && move_lifted_picture(app, st, lift, edit, stroke_scale)) return;
  lift.moved.reset();
  // The same edit the release commits, so the preview shows the committed object.
  replace_lifted_picture(app, st, lift, lift.node, edit, stroke_scale);
}

void end_lifted_preview(ToolsPart& app) {
  VectorToolsState& st = state_of(app);
  if (!st.lifted) return;
  const std::shared_ptr<LiftedObject> lift = std::exchange(st.lifted, nullptr);
  // What the release, Escape or a save meets is the lift with its picture, as if drawn at once.
  take_moved_picture(app, *lift);
  if (lift->last) zero_scratch_rect(st.lift_scratch, app.live->content.width, *lift->last);
  // The stroke texture is zero again wherever the object was drawn into it.
  if (lift->uploaded && app.device) {
    ensure_lift_scratch(st, app.live->content.width, app.live->content.height);
    upload_stroke_rect(app.device->queue(), lift->textures, st.lift_scratch, {}, *lift->uploaded);
  }
  // A picture laid over the screen was never composited into the tiles.
  if (lift->preview && !lift->on_screen) mark_canvas_rect_dirty(app, *lift->preview);
  request_app_redraw(app);
}

void step_shape_drag_preview(ToolsPart& app, VectorToolsState& st) {
  if (!st.shape && !st.freehand) {
    if (st.lifted && !st.lifted->node) end_lifted_preview(app);
    return;
  }
  if ((st.lifted && st.lifted->node) || (!st.shape && st.freehand->points.empty())) return;
  if (!st.lifted) {
    const DocumentLayers& doc = layers_of(app);
    if (doc.active_layer >= doc.layers.size() || !app.device) return;
    auto textures = lend_stroke_textures(app);
    if (!textures) return;
    auto lift = std::make_shared<LiftedObject>();
    lift->layer_id = doc.layers[doc.active_layer].id;
    lift->textures = std::move(*textures);
    st.lifted = std::move(lift);
  }
  LiftedObject& lift = *st.lifted;
  // A stroke's points only grow; a shape follows its two points, the modifiers and the
  // counts its keys step while the button is held (Up and Down).
  const ShapeToolOptions& o = st.shape_options;
  const std::array<float, 11> key =
      st.shape ? std::array<float, 11>{st.shape->start[0], st.shape->start[1], st.shape->current[0],
                                       st.shape->current[1], app.shift ? 1.0f : 0.0f, app.alt ? 1.0f : 0.0f,
                                       float(o.polygon_sides), float(o.star_points), o.star_ratio, o.spiral_turns,
                                       o.spiral_inner}
               : std::array<float, 11>{float(st.freehand->points.size()), st.freehand->points.front()[0],
                                       st.freehand->points.front()[1], float(st.freehand->tool), -1.0f, -1.0f,
                                       -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
  if (lift.shape_key == key) return;
  lift.shape_key = key;
  // Too small to make a shape: the last picture is only erased.
  auto shape = new_object_preview(app, st);
  replace_lifted_picture(app, st, lift, shape ? make_vector_node(std::move(*shape)) : nullptr, kIdentityTransform, 1.0f);
}

bool put_back_lifted_undrawn(ToolsPart& app) {
  VectorToolsState& st = state_of(app);
  const std::shared_ptr<LiftedObject> lift = st.lifted;
  end_lifted_preview(app);
  if (!st.live) return false;
  const VectorToolsState::LivePreview live = std::move(*st.live);
  st.live.reset();
  DocumentLayers& doc = layers_of(app);
  const auto index = layer_index_of(doc, live.layer_id);
  if (!index || !doc.layers[*index].graphic || doc.layers[*index].graphic->nodes != live.shown) return false;
  // Whether the tiles without the object came or not, the layer's tiles show it either
  // without the object or as the press found it, and the commit draws what differs from both.
  if (lift) (void)drop_lift_redraw(app, *lift);
  auto content = std::make_shared<GraphicContent>(*doc.layers[*index].graphic);
  content->nodes = live.before;
  doc.layers[*index].graphic = std::move(content);
  ++doc.revision;
  return true;
}

bool drag_lifts_alone(DocumentsPart& app, const VectorToolsState::Drag& d) {
  if (d.ids.size() != 1 || !d.others.empty() || !d.copies.empty() || !d.scope.empty() || d.arc || d.segment || d.corner || d.anchor_box ||
      d.handle || !d.anchors.empty() || d.scrub)
    return false;
  const DocumentLayers& doc = layers_of(app);
  if (doc.active_layer >= doc.layers.size()) return false;
  const Layer& layer = doc.layers[doc.active_layer];
  const ObjectSelection s = object_selection(app);
  return layer.id == d.layer_id && layer.graphic && layer.graphic->nodes == d.before && !s.ids.empty() &&
         s.ids.front() == *d.ids.begin();
}

std::optional<LiftedPlace> lifted_object_place(const ToolsPart& app) {
  if (!app.vector_tools || !app.vector_tools->lifted || !app.vector_tools->lifted->node) return std::nullopt;
  const LiftedObject& lifted = *app.vector_tools->lifted;
  return LiftedPlace{lifted.layer_id, lifted.index, lifted.node};
}

bool begin_live_object_edit(ToolsPart& app) {
  if (!app.live || !app.store || recorded_tile_fault(*app.store)) return false;
  (void)land_vector_redraw(app);
  const ObjectSelection s = object_selection(app);
  if (s.ids.empty()) return false;
  DocumentLayers& doc = layers_of(app);
  if (doc.active_layer >= doc.layers.size()) return false;
  const Layer& layer = doc.layers[doc.active_layer];
  if (!layer.graphic || layer.graphic->nodes.empty()) return false;
  const VectorNodeList before = layer.graphic->nodes;
  const auto at = std::find_if(before.begin(), before.end(), [&](const VectorNodeRef& n) { return n->id() == s.ids.front(); });
  if (at == before.end()) return false;
  // What lending the stroke textures needs, there now (they are lent when first drawn into),
  // and the open brush stroke brought into the document first, as lending them does.
  CanvasPaintInput* paint = canvas_paint_input_of(app);
  if (!paint || !app.gpu || !app.device || app.live->content.width == 0 || app.live->content.height == 0) return false;
  paint->settle_brush();
  auto lift = std::make_shared<LiftedObject>();
  lift->layer_id = layer.id;
  lift->index = std::size_t(at - before.begin());
  lift->node = *at;
  lift->many = holds_at_least(**at, kObjectsDrawnAside);
  lift->patterns = render_pattern_tiles({*at}, doc.symbols);
  VectorNodeList without = before;
  without.erase(without.begin() + std::ptrdiff_t(lift->index));
  VectorToolsState& st = state_of(app);
  st.landing.reset();
  end_drag_preview(app);
  const std::uint64_t layer_id = layer.id;
  const std::size_t layer_index = doc.active_layer;
  // The layer's tiles without the object are drawn by a worker: drawn here, thousands of
  // paths or a stack of translucent ones over the object's tiles held the drag's first frame.
  // Until they land the tiles show the layer as it was, the object there under its picture.
  const LoadedDocument& content = app.live->content;
  const auto cells = show_vector_artwork_undrawn(doc, layer_index, without, content.width, content.height);
  if (!cells) return false;
  st.live = VectorToolsState::LivePreview{layer_id, before, without};
  if (!cells->empty()) {
    start_artwork_redraw(app, layer_index, *cells);
    lift->leaving = st.redraw;
  }
  st.lifted = std::move(lift);
  request_app_redraw(app);
  return true;
}

bool lift_picture_drawn(const ToolsPart& app) {
  if (!app.vector_tools) return false;
  const VectorToolsState& st = *app.vector_tools;
  // A layer's tiles drawn aside land at the next frame: without one the canvas stays as it
  // was before them (the dropped object missing where its tiles were drawn again) until
  // something else asks for a frame.
  if (st.redraw && st.redraw->done.load(std::memory_order_acquire)) return true;
  const LiftedObject* lift = st.lifted.get();
  return lift && lift->drawing_picture && lift->drawing_picture->done.load(std::memory_order_acquire);
}

bool lift_picture_drawing(const ToolsPart& app) {
  const LiftedObject* lift = app.vector_tools ? app.vector_tools->lifted.get() : nullptr;
  // Also at the lift's first frame, before its composite of the object decides how it shows.
  return lift && (lift->drawing_picture || (lift->many && !lift->shown_generation));
}

VectorNodeRef vector_lifted_node(const ToolsPart& app) {
  return app.vector_tools && app.vector_tools->lifted ? app.vector_tools->lifted->node : nullptr;
}

void accumulate_dirty_rects(ToolsPart& app, const PixelRect& rect) {
  if (!app.vector_tools || !app.vector_tools->lifted) return;
  LiftedObject& lift = *app.vector_tools->lifted;
  for (std::optional<PixelRect>* r : {&lift.preview, &lift.dirty}) *r = *r ? union_rect(**r, rect) : rect;
}

std::optional<PixelRect> draw_lifted_picture(const VectorNodeRef& node, const VectorTransform& edit, float stroke_scale,
                                             const PatternTileCache& patterns, std::span<std::uint8_t> scratch,
                                             std::uint32_t width, std::uint32_t height) {
  if (!node || std::size_t(width) * height * 4 != scratch.size()) return std::nullopt;
  VectorNodeList one{node};
  (void)transform_top_nodes(one, {node->id()}, edit, stroke_scale);
  const std::vector<DrawItem> items = build_draw_list(one);
  const auto bounds = draw_list_paint_bounds(items);
  const auto rect = bounds ? canvas_pixels_of(*bounds, width, height, 2.0f) : std::nullopt;
  if (!rect) return std::nullopt;
  const CanvasRegion region{std::int64_t(rect->x0), std::int64_t(rect->y0), std::int64_t(rect->x1) + 1,
                            std::int64_t(rect->y1) + 1};
  const std::vector<std::uint8_t> pixels = render_vector_region(items, region, &patterns);
  // The renderer gives the tiles' premultiplied form; the stroke texture takes straight colour.
  const std::size_t row = std::size_t(region.width()) * 4;
  for (std::int64_t y = 0; y < region.height(); ++y) {
    std::uint8_t* out = &scratch[((rect->y0 + std::uint64_t(y)) * width + rect->x0) * 4];
    std::copy_n(&pixels[std::size_t(y) * row], row, out);
    for (std::size_t k = 0; k < row; k += 4)
      if (out[k + 3] != 0) unpremultiply_linear_rgba8(std::span(out + k, 4));
  }
  return rect;
}

}  // namespace quoril
