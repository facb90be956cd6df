/*
 * Maps a description of the active layer to a decision through a chain of early returns, so the
 * first test that matches wins and later ones may rely on the earlier ones having failed. The
 * function keeps no state. Refusals go through one helper that fixes the target to Refused; the
 * two accepting returns leave title and text empty.
 */
#include "color/commands/filter_target.h"

#include <fmt/format.h>

namespace quoril {

namespace {

FilterTargetDecision refuse(RefusalSlot slot, std::string title, std::string text = {}) {
  return {FilterTarget::Refused, slot, std::move(title), std::move(text)};
}

}  // namespace

FilterTargetDecision check_filter_target(const FilterTargetInputs& in) {
  if (!in.document_open) return refuse(RefusalSlot::None, {});
  // A mask that is disabled or not being edited doesn't count, so the request then falls through
  // to the tests on the layer itself.
  const bool mask_in_use = in.mask_editing && in.has_mask && in.mask_enabled;
  // Tested before the mask branch, so a locked layer refuses filters on its mask too.
  if (in.locked) return refuse(RefusalSlot::Notice, "Layer is locked", "Unlock the layer to filter it.");
  if (mask_in_use) {
    if (in.color_to_alpha)
      return refuse(RefusalSlot::Notice, "Masks have no transparency",
                    "Color to Alpha writes transparency, which a mask does not have. Switch to the "
                    "layer's pixels to use it.");
    // Returning ahead of the layer-kind tests lets the mask of a text, fill, vector or clone layer
    // be filtered although its pixels are refused.
    return {FilterTarget::LayerMask, RefusalSlot::None, {}, {}};
  }
  if (in.vector)
    return refuse(RefusalSlot::CanvasHint,
                  fmt::format("{} is not available on a vector layer. Rasterize the layer to use it.",
                              "Filtering"));
  if (in.clone) return refuse(RefusalSlot::CloneCheck, "Filtering");
  if (in.adjustment || in.colorize || in.fill) {
    const char* name;
    const char* sentence;
    // If several flags are set, adjustment wins over colorize and colorize over fill. A kind added
    // to the outer condition needs its own branch here, or it gets the fill wording.
    if (in.adjustment) {
      name = "an adjustment layer";
      sentence = "An adjustment layer has no pixels of its own: it changes the layers below it. "
                 "Filter a layer below it instead.";
    } else if (in.colorize) {
      name = "a Colorize color layer";
      sentence = "Its colors are solved from the Colorize hints over its line layer, so a filter "
                 "would be lost at the next solve. Use Layer > Rasterize > Rasterize Layer first.";
    } else {
      name = "a fill layer";
      sentence = "A fill layer draws itself from its settings, so a filter would be lost the next "
                 "time it redraws. Use Layer > Rasterize > Rasterize Layer first.";
    }
    std::string detail = sentence;
    if (in.has_mask) detail += " Or select its mask to filter the mask.";
    return refuse(RefusalSlot::Status, fmt::format("Filtering is not available on {}", name),
                  std::move(detail));
  }
  if (in.text)
    return refuse(RefusalSlot::Notice, "Rasterize text first",
                  "Rasterize this text layer before filtering its pixels, or select its mask to "
                  "filter the mask.");
  if (in.color_to_alpha && in.lock_transparency)
    return refuse(RefusalSlot::Notice, "Transparency is locked",
                  "Color to Alpha writes transparency, which Lock Transparency holds. Turn off Lock "
                  "Transparency for this layer to use it.");
  return {FilterTarget::LayerPixels, RefusalSlot::None, {}, {}};
}

}  // namespace quoril
