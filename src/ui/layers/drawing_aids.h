// The drawing aids the layers panel lists and badges: the document's guides, its perspective
// and symmetry rulers, and the rulers that layers carry. The panel reads them through these
// plain views, which the App fills from wherever it keeps the aids; the rules of the
// "Guides & Rulers" rows, the ruler badge and the ruler menu are here, without a toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/layers/layer_list_model.h"

namespace quoril {

inline constexpr std::size_t kGuideSlots = 16;
inline constexpr std::uint8_t kEmptyGuideSlot = 2;

struct DrawingAidsView {
  // Slot i stands for the document guide with index i: kEmptyGuideSlot when there is none,
  // else its visible flag (0 or 1).
  std::array<std::uint8_t, kGuideSlots> guides;
  std::uint8_t perspective_mode = 0;  // 0 none, 1-3 one- to three-point
  std::uint8_t symmetry_mode = 0;     // 0 none, 1 Vertical, 2 Horizontal, 3 Both, 4 Radial
  bool perspective_visible = true;
  bool symmetry_visible = true;
  DrawingAidsView() { guides.fill(kEmptyGuideSlot); }
};

bool has_guides(const DrawingAidsView& aids);
// The section and its separator show only while some aid exists.
bool drawing_aids_shown(const DrawingAidsView& aids);

// One row of the section: its label, whether the aid shows, and what its eye and its remove
// button queue.
struct DrawingAidRow {
  std::string label;
  bool visible = true;
  AppAction toggle;
  AppAction remove;
};
// Perspective, then symmetry, then each filled guide slot in slot order (numbered by slot, so
// the numbers have gaps where slots are empty).
std::vector<DrawingAidRow> drawing_aid_rows(const DrawingAidsView& aids);

// The room a ruler row's label gets: what is left after the delete button (its glyph, twice
// the button padding, one item spacing), never below 0.
float drawing_aid_label_width(float available, float delete_glyph_width, float button_padding, float item_spacing);

// ---- Rulers that layers carry --------------------------------------------------------------

struct LayerRulerFlags {
  bool shown = true;
  bool all_layers = false;
  bool operator==(const LayerRulerFlags&) const = default;
};
using LayerRulerList = std::vector<std::pair<std::uint64_t, LayerRulerFlags>>;

std::optional<LayerRulerFlags> ruler_of(const LayerRulerList& rulers, std::uint64_t layer_id);

// The badge's hover text key and the factor its accent colour is drawn at (0.4 while hidden).
std::string_view ruler_badge_hover_key(const LayerRulerFlags& flags);
float ruler_badge_strength(const LayerRulerFlags& flags);
// A click shows or hides the owner's ruler.
AppAction ruler_badge_click(std::uint64_t layer_id, const LayerRulerFlags& flags);

// The right-click menu of a ruler badge: the scope switch, "Move to Active Layer" (only when
// the owner is not the active layer and the active layer has no ruler), then Delete Ruler.
std::vector<LayerMenuEntry> ruler_menu_entries(bool all_layers, std::uint64_t owner_id, std::uint64_t active_id,
                                               bool active_has_ruler);

}  // namespace quoril
