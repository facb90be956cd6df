/*
 * Maps a tool id to its icon, label, tooltip and caption. Text keys are "tool." plus the tool's
 * name and a suffix, looked up through tr on each call, while the icon comes from a table indexed
 * by id. The default order is flattened from the strip's default groups, so it follows a
 * regrouping there.
 */
#include "ui/tools/tool_catalog.h"

#include "ui/tools/painted_tool_icons.h"

#include <array>

#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/tools/tool_strip_layout.h"

namespace quoril {

namespace {

// Indexed by ToolId, so entries must stand in id order. A list that is too short still compiles
// and leaves 0 for the last tools.
constexpr std::array<char32_t, kToolCount> kGlyphs = {
    0xE6F0, 0xE3AC, 0xE3B2, 0xE776, 0xE21E, 0xE23E, 0xE566, 0xEA48, 0xE0B2, 0xE69A, 0xE602,
    0xEDC6, 0xE6D0, 0xE626, 0xE1D4, 0xE6B6, 0xE392, 0xE6C8, 0xE568, 0xE3F0, 0xE18A, 0xE6D2,
    0xEA9A, 0xEB42, 0xE0A4, 0xE296, 0xE6DE, 0xE48A, 0xE1DC, 0xEB00, 0xE6B8, 0xE21C, 0xE0AA,
    0xE47C, 0xED6A, 0xEBE6, 0xE3AC, 0xE7C8, 0xE1DC, 0xE48A, 0xE568, 0xEDC6, 0xEB06, 0xE6F0,
    0xE45E, 0xE18A, 0xE6D2, 0xEC7E, 0xE46A, 0xE9FA, 0xEAE0, 0xE2E2, 0xEB42, 0xE3AE, 0xE636,
    0xE87E, 0xEC5E, 0xE21E, 0xEB00, 0xE626, 0xE036, 0xE0A2, 0xED6A, 0xE464, 0xE298, 0xE310,
};

std::string tool_key(ToolId tool, std::string_view suffix) {
  std::string key = "tool.";
  key += tool_name(tool);
  key += suffix;
  return key;
}

}  // namespace

// The modulo keeps an id past the table inside it, showing another tool's icon.
char32_t tool_icon_code(ToolId tool) { return kGlyphs[tool % kToolCount]; }

std::string tool_icon_glyph(ToolId tool) { return icon_utf8(tool_icon_code(tool)); }

std::string tool_label(ToolId tool) { return std::string(tr(tool_key(tool, ".label"))); }

std::string tool_tip(ToolId tool) {
  using namespace tool;
  // These tools have no tip sentence of their own: their name stands for it.
  switch (tool % kToolCount) {
    case kEraser:
    case kSmudge:
    case kBlur:
    case kFill:
    case kEyedropper:
    case kRectangle:
    case kEllipse:
    case kGradient:
    case kPanel: return tool_label(tool);
    default: return std::string(tr(tool_key(tool, ".tip")));
  }
}

std::vector<ToolId> default_tool_order() {
  std::vector<ToolId> out;
  for (const ToolSlot& slot : default_tool_strip_groups()) out.insert(out.end(), slot.begin(), slot.end());
  return out;
}

// Relies on the ids from kRulerLinear to kPerspective being contiguous: a tool inserted between
// them becomes a guide.
bool is_guide_tool(ToolId tool) { return tool == tool::kMesh || (tool >= tool::kRulerLinear && tool <= tool::kPerspective); }

std::string tool_button_caption(ToolId tool) { return tool_icon_glyph(tool) + "  " + tool_label(tool); }

bool tool_has_painted_icon(ToolId tool) { return tool == tool::kAirbrush || tool_has_painter(tool); }

}  // namespace quoril
