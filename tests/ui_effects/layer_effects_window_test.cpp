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

}  // namespace
}  // namespace quoril
