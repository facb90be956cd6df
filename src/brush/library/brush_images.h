// The images a brush carries: the image tip that replaces the round tip, the tip set of extra
// tips, and the two grain slots (paper texture, dual-brush second tip). Images arrive as
// straight RGBA8 pixels already decoded by the caller; each function builds new records and
// never changes a shared one in place, so stroke snapshots that hold the old image stay valid.
#pragma once

#include "brush/brush_preset.h"
#include "brush/library/brush_settings.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

// The longest side of an imported tip or grain image.
inline constexpr std::uint32_t kBrushImageMaxSide = 512;

// The image scaled down so its longer side is at most 512, as coverage: with every alpha above
// 249 the darkness (255 - luma), else the alpha. Nothing when the pixel count does not match.
std::optional<TipImage> image_to_tip_coverage(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgba);
bool tip_has_shape(const TipImage& tip);

// New tip image and flags; false (nothing changed) without a tip image or when no flag differs.
bool set_brush_tip_orientation(BrushPreset& brush, bool invert, bool flip_h, bool flip_v);
// Sets a new tip image, clearing the orientation flags; none clears it back to the round tip.
void set_brush_tip_image(BrushPreset& brush, std::optional<TipImage> tip);

// A grain image: at most 512 on its longer side, grey by luma, depth 1 for the dual tip and
// 0.8 for the paper texture, no levels applied.
GrainTexture make_grain_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                              bool dual);
// Levels over the kept source (or the current pixels, which then become the source);
// invert off with brightness and contrast 0 brings the source back and drops it.
void apply_grain_levels(GrainTexture& image, bool invert, float brightness, float contrast);
// A copy taking the source pixels (when kept) as its pixels, with the levels applied afresh.
GrainTexture derive_grain_image(const GrainTexture& image, bool invert, float brightness, float contrast);
// False (nothing changed) for an empty or unknown slot.
bool set_brush_grain_settings(BrushPreset& brush, const BrushGrainSettings& settings);

// What adding images to a tip set did: the count added and a line per skipped file.
struct TipSetImport {
  std::size_t added = 0;
  std::vector<std::string> skipped;
};
// The notice body when something was skipped.
std::string tip_set_import_text(const TipSetImport& result);

}  // namespace quoril
