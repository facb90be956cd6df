// The Layer Effects window drawn through the real toolkit, headless: a draft that names
// effects this program cannot draw is shown read-only, so the keys that apply an editable
// draft do nothing to it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/commands/localisation.h"
#include "ui/effects/layer_effects_window.h"
#include "ui/gui/fonts.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

struct WindowFrames {
  UiContext context;
  WindowFrames() {
    set_ui_language("en-US");
    context.install_fonts(FontDefinitions{}, false);
  }
  EffectsWindowFrame run(LayerEffectsEditorState& state) {
    context.begin_frame({1280, 800}, 0, InputBlocking::Open);
    const EffectsWindowFrame out = draw_layer_effects_window(context, state, UiRect{{0, 0}, {1280, 800}});
    context.end_frame();
    EXPECT_EQ(GImGui->DisabledStackSize, 0);
    return out;
  }
  EffectsWindowFrame press_enter(LayerEffectsEditorState& state) {
    context.input().push(gui_input::Key{ImGuiKey_Enter, true});
    const EffectsWindowFrame out = run(state);
    context.input().push(gui_input::Key{ImGuiKey_Enter, false});
    run(state);
    return out;
  }
};

TEST(LayerEffectsWindow, ADraftNamingUndrawableEffectsIsNotApplied) {
  WindowFrames f;
  LayerEffects fx;
  fx.drop_shadows.resize(1);
  LayerEffectsEditorState editable = make_effects_editor_state(2, "Ink", fx);
  f.run(editable);
  EXPECT_TRUE(f.press_enter(editable).enter);

  fx.unsupported_effects = {"Satin"};
  LayerEffectsEditorState shown = make_effects_editor_state(2, "Ink", fx);
  f.run(shown);
  const EffectsWindowFrame frame = f.press_enter(shown);
  EXPECT_FALSE(frame.enter);
  EXPECT_EQ(frame.verdict, EditorVerdict::None);
  EXPECT_EQ(shown.stack, fx);
}

// The remove request comes back from a section; the window takes the effect out (and asks for a
// preview) only when that removes something and the stack may change.
TEST(LayerEffectsWindow, ARemovalPreviewsOnlyWhenItTakesAnEffectOut) {
  WindowFrames f;
  LayerEffects fx;
  fx.strokes.resize(1);
  LayerEffectsEditorState s = make_effects_editor_state(2, "Ink", fx);
  f.run(s);
  s.pending_removal = PendingEffectRemoval{"bevel", 0};
  EXPECT_FALSE(f.run(s).changed) << "no bevel to remove";
  s.pending_removal = PendingEffectRemoval{"stroke", 1};
  EXPECT_FALSE(f.run(s).changed) << "a stale index";
  s.lock_reason = "The layer is locked";
  s.pending_removal = PendingEffectRemoval{"stroke", 0};
  EXPECT_FALSE(f.run(s).changed);
  EXPECT_EQ(s.stack, fx);
  s.lock_reason.reset();
  s.pending_removal = PendingEffectRemoval{"stroke", 0};
  EXPECT_TRUE(f.run(s).changed);
  EXPECT_TRUE(s.stack.strokes.empty());
  EXPECT_FALSE(s.pending_removal);
}

// A frame without input over a stack of every kind draws each section and leaves the draft as
// it was: nothing asks for a preview on its own.
TEST(LayerEffectsWindow, AnIdleFrameOverEveryKindChangesNothing) {
  WindowFrames f;
  LayerEffectsEditorState s = make_effects_editor_state(3, "Ink", LayerEffects{});
  for (std::string_view key : kEffectKindKeys) ASSERT_TRUE(add_default_effect(s, key)) << key;
  // Glows shaped in another program show their contour and range read-only, and keep them.
  ASSERT_TRUE(s.stack.outer_glow && !s.stack.inner_glows.empty());
  s.stack.outer_glow->contour = EffectContourWire{{}, true};
  s.stack.outer_glow->range = 0.25f;
  s.stack.inner_glows[0].range = 1.0f;
  const LayerEffects drawn = s.stack;
  for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(f.run(s).changed) << "frame " << frame;
  EXPECT_EQ(s.stack, drawn);
}

}  // namespace
}  // namespace quoril
