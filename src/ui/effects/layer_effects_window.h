// The "Layer Effects" window: a header with the layer's name, the Add Effect menu, one
// collapsible section per effect of the draft (its rows edit the draft in place) and the
// Apply and Cancel buttons. The window reports what happened in this frame; the host turns
// that into preview, apply and cancel actions.
#pragma once

#include "ui/effects/effects_editor_model.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

class UiContext;

struct EffectsWindowFrame {
  bool changed = false;   // some value of the draft changed this frame
  EditorVerdict verdict = EditorVerdict::None;
  bool window_open = true;  // false: closed with its close button
  bool widget_focused = false;
  bool escape = false;  // pressed this frame, with no modifier
  bool enter = false;
};

EffectsWindowFrame draw_layer_effects_window(UiContext& ui, LayerEffectsEditorState& state, const UiRect& content);

}  // namespace quoril
