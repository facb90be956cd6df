// What a filter acts on (the active layer's pixels, its mask, or nothing) and, when it acts on
// nothing, the message that says why. The caller describes the active layer and shows the
// message in the slot named here; the order of the tests is part of the behaviour.
#pragma once

#include <cstdint>
#include <string>

namespace quoril {

enum class FilterTarget : std::uint8_t { LayerPixels, LayerMask, Refused };
// Where a refusal's text goes: nowhere (no document), the modal notice, the status message
// (level 1), the canvas refusal hint, or the document model's clone-layer check ("Filtering").
enum class RefusalSlot : std::uint8_t { None, Notice, Status, CanvasHint, CloneCheck };

struct FilterTargetInputs {
  bool document_open = false;
  bool mask_editing = false;  // the user chose to paint on masks
  bool locked = false, lock_transparency = false;
  bool has_mask = false, mask_enabled = false;
  bool clone = false, text = false, vector = false, fill = false, adjustment = false,
       colorize = false;
  bool color_to_alpha = false;  // the request is Color to Alpha
};

struct FilterTargetDecision {
  FilterTarget target = FilterTarget::Refused;
  RefusalSlot slot = RefusalSlot::None;
  std::string title, text;
};

FilterTargetDecision check_filter_target(const FilterTargetInputs& in);

}  // namespace quoril
