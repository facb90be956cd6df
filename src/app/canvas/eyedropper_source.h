// The pixels a colour pick samples while it is held (the Eyedropper's drag, the Alt pick, a
// held touch): the document composite (straight alpha) with Sample Merged on, else the active
// layer (premultiplied), after every pending painting has landed. A pick reads only the cells
// around the point it samples, never the whole canvas (a print-size canvas is 1 GiB), and
// keeps what it read while the canvas stays as it was, so a drag reads again only where it
// leaves the cells it has.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/pixel_rect.h"
#include "common/rgb8.h"
#include "document/color_sample.h"

namespace quoril {

struct App;

// Reads a rectangle (inside the canvas) of the pixels a pick samples; none when they cannot
// be read.
using PickPatchReader = std::function<std::optional<CanvasPatch>(App&, const PixelRect&)>;

// The patch a pick read last and the canvas generation it was read at.
struct KeptPatch {
  std::optional<CanvasPatch> patch;
  std::uint64_t generation = 0;
};

struct EyedropperSource {
  PickPatchReader read;
  bool premultiplied = false;
  bool report = false;  // a read that fails later shows a status message too
  // Shared by the copies of the source, which all sample the same pixels.
  std::shared_ptr<KeptPatch> kept = std::make_shared<KeptPatch>();
};

// None when the pixels cannot be read; `report` shows that, and a later read's failure, as a
// status message. Nothing is read or composited at the press: with Sample Merged each pick
// composites only the tiles under its square that wait for it.
std::optional<EyedropperSource> capture_eyedropper_source(App& app, bool report);
// The Eyedropper's average around the canvas point (clamped to the canvas); none for a
// transparent spot or pixels that cannot be read.
std::optional<Rgb8> sample_eyedropper_source(App& app, const EyedropperSource& source, std::array<float, 2> at);

// The patch holding `needed`: the kept one while it holds it at this canvas generation, else
// the cells around `needed` read anew (and kept); null when they cannot be read.
const CanvasPatch* patch_around(App& app, KeptPatch& kept, const PickPatchReader& read, const PixelRect& needed,
                                std::uint64_t generation);
// A rectangle of the document composite as the screen shows it (adjustment layers applied).
std::optional<CanvasPatch> read_composite_patch(App& app, const PixelRect& rect);
// Raised by every change of the canvas's pixels (0 without a GPU compositor).
std::uint64_t pick_canvas_generation(App& app);

}  // namespace quoril
