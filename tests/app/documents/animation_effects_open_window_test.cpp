// A Photoshop file whose layer carries live effects, opened while the window is in Animation
// mode, opens in Illustration: Animation keys move one layer at a time, so the styled layer
// would come apart from the layers drawn from its effects; a Redo that brings effects back
// in Animation leaves it the same way. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "effects/layer_effect_entries.h"
#include "io/psd/psd_effects_export.h"
#include "io/psd/psd_writer.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::run;

struct AnimationEffectsOpenWindow : test::ProgramWindow {
  AnimationEffectsOpenWindow() : ProgramWindow("quoril-animation-effects-open") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};

fs::path write_styled_psd(const fs::path& folder) {
  PsdWriterLayer styled;
  styled.name = "Styled";
  styled.bottom = 80;
  styled.right = 120;
  styled.rgba.assign(std::size_t{120} * 80 * 4, 255);
  LayerEffects fx;
  fx.drop_shadows = {{{0, 0, 0}, BlendMode::Multiply, 0.75f, 120, 2, 0, 1}};
  styled.effects_block = *write_psd_layer_effects(fx);
  auto file = write_psd_document(120, 80, 72.0f, {}, std::vector<PsdSectionRecord>{styled},
                                 std::vector<std::uint8_t>(std::size_t{120} * 80 * 4, 255));
  EXPECT_TRUE(file) << file.error();
  const fs::path path = folder / "styled.psd";
  if (file) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));
  return path;
}

TEST_F(AnimationEffectsOpenWindow, AStyledPsdOpensInIllustration) {
  const fs::path psd = write_styled_psd(folder.path);
  start_with(std::nullopt);
  // The Home screen's Animation preset, with no document open, switches the working mode.
  click(90, 395);
  ASSERT_TRUE(eventually([&] { return saved_mode() == "animation"; })) << "the window never entered Animation mode";
  shot("animation_mode");

  key("ctrl+o");
  ASSERT_TRUE(answer_file_panel("Open", psd)) << "the Open panel never appeared";
  EXPECT_TRUE(eventually([&] { return saved_mode() == "illustration"; }))
      << "the styled file left the window in Animation mode";
  settle();
  shot("opened_in_illustration");
  EXPECT_EQ(program->terminate(), 0);
}

// Window points: Layer > Layer Effects, the editor's Add Effect and its Drop Shadow entry,
// Apply; the working-mode switcher's Animation and the prompt's "Convert this document".
constexpr std::array<int, 2> kEffectsItem{170, 96};
constexpr std::array<int, 2> kEffectsAdd{507, 210};
constexpr std::array<int, 2> kEffectsDropShadow{544, 226};
constexpr std::array<int, 2> kEffectsApply{818, 510};
constexpr std::array<int, 2> kModeAnimation{1161, 14};
constexpr std::array<int, 2> kConvertThisDocument{583, 486};

// A drop shadow applied and undone, the document converted to Animation, then Redo: the
// shadow is back, so the window leaves Animation again and says why.
TEST_F(AnimationEffectsOpenWindow, ARedoThatBringsBackEffectsLeavesAnimation) {
  const fs::path doc = folder.path / "layers.quoril";
  test::write_blue_under_half_red(doc);
  start_with(doc);
  click(test::kLayerMenu[0], test::kLayerMenu[1]);
  click(kEffectsItem[0], kEffectsItem[1]);
  click(kEffectsAdd[0], kEffectsAdd[1]);
  click(kEffectsDropShadow[0], kEffectsDropShadow[1]);
  click(kEffectsApply[0], kEffectsApply[1]);
  click(200, 450);  // the window takes the keyboard (a panel, not the canvas)
  key("ctrl+z");
  click(kModeAnimation[0], kModeAnimation[1]);
  click(kConvertThisDocument[0], kConvertThisDocument[1]);
  ASSERT_TRUE(eventually([&] { return saved_mode() == "animation"; })) << "the document never entered Animation";
  shot("redo_effects_animation");
  click(200, 450);
  key("ctrl+shift+z");
  EXPECT_TRUE(eventually([&] { return saved_mode() == "illustration"; })) << "Redo left live effects in Animation";
  settle();
  shot("redo_effects_left_animation");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
