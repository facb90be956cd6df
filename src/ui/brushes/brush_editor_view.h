// The brush editor: the parameters of the brush in use in nine sections (Basic, Tip shape,
// Ink, Color, Stroke, Texture, Dual brush, Taper, Correction), chosen on a rail of section
// buttons. Every control raises at most one action per change, in the frame of the change;
// groups of values one action carries (colour jitter, colour mixing, grain settings, tip
// orientation) are edited on local copies and sent whole. The chosen section is remembered
// per panel identity in the toolkit's memory; the rail asks for a section by action.
//
// The size, flow and roundness rows carry a dynamics button whose popup binds the value to
// pen pressure through a response curve, with speed, tilt and random variation.
#pragma once

#include "brush/brush_preset.h"
#include "brush/library/brush_params.h"
#include "ui/commands/app_action.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

class IdMemory;
class UiContext;

inline constexpr std::uint8_t kBrushEditorSectionCount = 9;
// Narrower than this, the rail shows glyphs only and the section gets a heading.
inline constexpr float kBrushEditorCompactWidth = 300.0f;

// A Dynamics record drives its value when pressure is on or speed, tilt or random is above 0.
bool dynamics_active(const Dynamics& dynamics);
// "Dynamics: driven by pressure + random", or the invitation when nothing drives it.
std::string dynamics_hover_text(const Dynamics& dynamics);

// The "Anti-aliasing" entry shown for an edge feather: the nearest of 0, 0.5, 1, 1.5, the
// lower on a tie.
std::uint8_t edge_feather_entry(float feather);
inline constexpr float kEdgeFeatherValues[4] = {0.0f, 0.5f, 1.0f, 1.5f};

// The action a single-value row raises: the setting's own (brush_param_actions.h), else
// SetBrushOption.
AppAction brush_param_action(BrushParam param, float value);
// The dynamics action of the size (0), flow (1) or roundness (2) row.
AppAction brush_dynamics_action(std::uint8_t row, const Dynamics& dynamics);

struct BrushEditorInput {
  const BrushPreset* brush = nullptr;
  std::uint64_t panel_id = 0;
  bool figure = false;  // the brush stamps a shape tool's figure: its size is the line width
};

// The section the editor of `panel_id` shows from its next frame (SetBrushEditorTab, which
// the section rail raises); a number past the last section picks the last.
void set_brush_editor_section(IdMemory& memory, std::uint64_t panel_id, std::uint8_t section);

// The editor; `context` draws the response curves (none: the curves are not shown).
void brush_editor(IdMemory& memory, UiContext* context, const BrushEditorInput& in, std::vector<AppAction>& actions);

// An image tip's size line, its orientation check boxes (one SetBrushTipOrientation with all
// three) and the random flips (one SetBrushRandomFlip with both); nothing for a round tip.
// `invert_hover` is the text key of the Invert box's hover text.
void image_tip_rows(const BrushPreset& brush, const char* invert_hover, std::vector<AppAction>& actions);

// One dynamics row's popup content, on a copy of the record; true when anything changed. The
// hints are text keys.
bool dynamics_popup(UiContext* context, std::string_view salt, Dynamics& dynamics, std::string_view speed_hint,
                    std::string_view tilt_hint);

}  // namespace quoril
