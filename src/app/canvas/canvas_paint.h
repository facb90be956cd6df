// What the canvas's pointer input holds while it paints, for the rooms that ask about the open
// stroke: the paint engine, the canvas-sized stroke texture and the stroke being merged.
// The input itself, which hands the pointer to the tools, is made above them
// (app/tools/canvas_tool_input.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "app/app.h"
#include "app/canvas/stroke_merge_job.h"
#include "common/pixel_rect.h"
#include "tools/paint_engine.h"
#include "tools/stroke_commit.h"
#include "tools/tool_id.h"

namespace quoril {

namespace gpu {
class Texture;
class TextureView;
class TextureAllocation;
}  // namespace gpu
struct StrokeTextures;

// The canvas-sized stroke texture the live stroke is drawn from: the brush's patches, or the
// stroke buffers of Smudge and Blur, which also fill the 8-bit coverage texture (made on their
// first stroke). Outside the stroke being drawn it holds zeros, or the brush's last stroke
// until its next one clears it (`holds_brush_stroke`).
struct StrokeTexture {
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::TextureView> view;
  std::shared_ptr<gpu::Texture> coverage;
  std::shared_ptr<gpu::TextureView> coverage_view;
  std::uint32_t width = 0, height = 0;
  bool holds_brush_stroke = false;
  // A large canvas's stroke texture, made and zeroed by the storage worker (over a second on
  // a software renderer at the largest size): a stroke begun before it lands keeps its pixels
  // in the engine's CPU copy, which goes up to the texture once it is ready.
  std::shared_ptr<gpu::TextureAllocation> pending;
  // The rows of that stroke's rectangle still to go up, a band a frame (a canvas-wide stroke's
  // copy at once held its frame 80 ms and more); the stroke shows through the texture once
  // they are all up. Patches arriving meanwhile go straight to the texture as ever: the CPU
  // copy holds them too, so a band written after them writes the same pixels.
  std::optional<PixelRect> landing;
};

struct PaintState {
  PaintEngine engine;
  StrokeTexture texture;
  ToolId tool = tool::kBrush;
  bool erasing = false;  // of the open stroke
  bool erasing_lines = false;  // an eraser pass over the lines of a stroke layer runs
  float stroke_opacity = 1.0f;
  // The open stroke's tiles still to show over the composite (a frame shows its budget's
  // worth, the first rows first).
  std::set<std::uint64_t> live_cells;
  // The finished brush stroke being merged into its layer by a worker; the live stroke keeps
  // showing it until it lands.
  std::unique_ptr<StrokeMergeJob> merging;
  StrokeCommitKey merging_key;
};

// The canvas input that paints: what the open stroke's questions reach.
class CanvasPaintInput : public CanvasInput {
 public:
  virtual PaintState& paint() = 0;
  virtual const std::optional<std::array<double, 4>>& zoom_box() const = 0;
  // Brings an open brush stroke, and one a worker merges, into the document.
  virtual void settle_brush() = 0;
  // The stroke texture (and its coverage) lent to Smudge and Blur; none without a canvas.
  virtual std::optional<StrokeTextures> lend_stroke_textures() = 0;
  virtual void land_stroke_merge(bool wait) = 0;
  virtual void prepare_stroke_texture() = 0;
};

// The live canvas input when it paints (none in tests that put another input in).
CanvasPaintInput* canvas_paint_input_of(const CanvasPart& app);

}  // namespace quoril
