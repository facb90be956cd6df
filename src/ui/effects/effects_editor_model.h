// The layer effects editor's working state and its edits, without a window: the draft stack,
// the targets that relate it to the stack at opening, adding and removing effects and
// gradient stops, and how a frame's keys and buttons settle into apply or cancel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "effects/effects_edit.h"
#include "ui/commands/value_format.h"

namespace quoril {

// What the effect actions carry: the layer, a draft stack and its targets.
struct LayerEffectsRequest {
  std::uint64_t layer_id = 0;
  LayerEffects stack;
  EffectTargets targets;
};

struct PendingEffectRemoval {
  std::string kind_key;
  std::uint32_t index = 0;
};

struct LayerEffectsEditorState {
  std::uint64_t layer_id = 0;
  std::string owner_name;
  LayerEffects stack;
  EffectTargets targets;
  std::optional<std::string> note;         // shown under the title (frames, Vector mode)
  std::optional<std::string> lock_reason;  // disables Remove Effect
  std::optional<PendingEffectRemoval> pending_removal;
  std::optional<PendingEffectRemoval> focused;  // this effect's section is held open
  // Every section opens by default while the stack holds fewer than 4 effects, else only the
  // first one drawn; the effect added last opens once.
  bool expand_all = true;
  std::optional<PendingEffectRemoval> just_added;
};

LayerEffectsEditorState make_effects_editor_state(std::uint64_t layer_id, std::string owner_name,
                                                  const LayerEffects& stack);

// The read-only note under the sections when the stack names effects it cannot draw: the
// names joined by ", " in the localised sentence; none when it names none. Such a stack is
// shown but not edited.
std::optional<std::string> unsupported_effects_note(const LayerEffects& fx);
bool effects_read_only(const LayerEffects& fx);

// The line under the layer's name: how many effects the window edits (a bevel's highlight and
// shadow count apart), or that there are none yet.
std::string effects_summary_text(std::size_t editable);
// The tallest the effect list grows: the screen's height less 220 points, within 220..620.
float effects_list_max_height(float screen_height);

// Drop shadows, inner shadows, strokes, colour overlays, inner glows, gradient and pattern
// overlays, plus 1 for an outer glow and 2 for a bevel.
std::size_t editable_row_count(const LayerEffects& fx);
// The Add Effect menu's entries, in the order it lists them, each enabled while the layer
// holds fewer of that kind than it can carry. Pattern overlays are only edited once present
// (a pattern needs a source the menu cannot pick), so the menu does not offer them.
struct AddEffectEntry {
  std::string_view kind_key;
  bool enabled = false;
};
std::array<AddEffectEntry, 8> add_effect_entries(const LayerEffects& fx);
// False when the kind is already at its limit (or unknown).
bool add_default_effect(LayerEffectsEditorState& state, std::string_view kind_key);
// Takes the effect at `index` of its kind out of the draft, with its target slot; false (and
// nothing changed) for an index past the end or an absent outer glow or bevel.
bool remove_effect(LayerEffectsEditorState& state, std::string_view kind_key, std::uint32_t index);

// Gradient overlay stops: a new stop in the widest gap (the later of equal gaps), or white at
// 0.5 when fewer than two; removal keeps at least two; sorting is stable in total order.
void add_gradient_stop(EffectGradientOverlayWire& overlay);
bool remove_gradient_stop(EffectGradientOverlayWire& overlay, std::size_t index);
void sort_gradient_stops(EffectGradientOverlayWire& overlay);

enum class EditorVerdict : std::uint8_t { None, Apply, Cancel };
struct VerdictInputs {
  EditorVerdict from_body = EditorVerdict::None;
  bool window_open = true;
  bool notice_pending = false;
  bool escape = false;
  bool enter = false;
  bool widget_focused = false;
};
EditorVerdict settle_editor_verdict(const VerdictInputs& in);

}  // namespace quoril
