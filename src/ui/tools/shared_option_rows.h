// Row builders of the options code that other panels use: an Align or Distribute button of
// the object properties and the pixel length fields of the live shape rows.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

// The payload of VectorAlign: the operation 0..9 (Left, Center, Right, Top, Middle, Bottom,
// even horizontal and vertical spacing, equal horizontal and vertical gaps), what the
// objects align to, and for the gap kinds the panel's gap setting.
struct AlignObjectsRequest {
  std::uint8_t kind = 0;
  std::uint8_t reference = 0;
  std::uint32_t gap_mode = 0;
  float gap = 0;
  bool operator==(const AlignObjectsRequest&) const = default;
};

struct AlignRowContext {
  std::uint32_t gap_mode = 0;
  float gap = 0;
  std::uint8_t reference = 0;
  std::vector<AppAction>* actions = nullptr;
};

// The request a click sends: the gap setting only for kinds 8 and 9.
AlignObjectsRequest align_request(const AlignRowContext& row, std::uint8_t kind);
void align_button(const AlignRowContext& row, std::string_view glyph, std::string_view label, std::uint8_t kind,
                  std::string_view tooltip, bool enabled, std::string_view disabled_tooltip);

// A length typed or dragged into a field, held to 0.1..100000 or 0..100000.
float clamp_px_positive(float v);
float clamp_px_non_negative(float v);
// Drag fields with the " px" suffix and one decimal, as wide as the next item width the
// caller set; true when the value changed.
bool px_field_positive(const char* id, float& value);
bool px_field_non_negative(const char* id, float& value);

}  // namespace quoril
