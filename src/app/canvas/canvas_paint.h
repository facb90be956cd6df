// What the canvas's pointer input holds while it paints, for the rooms that ask about the open
// stroke: the paint engine, the stroke's tiles and textures and the stroke being merged.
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
#include "canvas/stroke_tiles.h"
#include "common/pixel_rect.h"
#include "tools/paint_engine.h"
#include "tools/stroke_commit.h"
#include "tools/tool_id.h"

namespace quoril {

namespace gpu {
class Texture;
class TextureView;
}  // namespace gpu
struct StrokeTextures;

// What the live stroke is drawn from. A brush stroke: the tiles it touches (`tiles`), made
// as it reaches them, so its memory follows what it paints; they hold its last stroke until
// its next one clears them. Smudge and Blur keep theirs in tiles of their own. A lifted
// vector object: the canvas-sized stroke texture and its 8-bit coverage texture, made when
// first lent; outside a lift they hold zeros.
struct StrokeTexture {
  StrokeTiles tiles;
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::TextureView> view;
  std::shared_ptr<gpu::Texture> coverage;
  std::shared_ptr<gpu::TextureView> coverage_view;
  std::uint32_t width = 0, height = 0;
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
  // The stroke texture (and its coverage) lent to a lifted vector object; none without a canvas.
  virtual std::optional<StrokeTextures> lend_stroke_textures() = 0;
  // Before Smudge or Blur read the layer: a brush stroke open or being finished is brought
  // into the document. False without a GPU canvas to show their stroke on.
  virtual bool prepare_mixing_stroke() = 0;
  virtual void land_stroke_merge(bool wait) = 0;
};

// The live canvas input when it paints (none in tests that put another input in).
CanvasPaintInput* canvas_paint_input_of(const CanvasPart& app);

}  // namespace quoril
