#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <thread>

#include "ui/gui/font_preparation.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

constexpr ImWchar kLetter = 0x0141;  // "Ł": in the whole atlas, in no interface text

// Takes the whole atlas as the window's frames do, for up to ten seconds: true once taken.
bool whole_atlas_taken(UiContext& ui) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ui.fonts_pending() && std::chrono::steady_clock::now() < end) {
    if (ui.take_prepared_fonts()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Fonts baked ahead are taken only for the zoom and the Japanese glyphs the window has: the
// first atlas at once, the whole one in its place once baked.
TEST(FontPreparation, TakenOnlyForTheWindowsZoomAndGlyphs) {
  if (!setup_ui_fonts().find_data(kFontSystemUi)) GTEST_SKIP() << "no UI font on this machine";
  struct Case {
    const char* what;
    float pixels_per_point;
    bool cjk_glyphs;
    bool taken;
  };
  for (const Case& c : {Case{"the same", 1.0f, false, true}, Case{"another zoom", 1.5f, false, false},
                        Case{"the Japanese glyphs", 1.0f, true, false}}) {
    SCOPED_TRACE(c.what);
    UiContext ui;
    ui.set_scale(1.0f, 1.0f);
    auto preparing = std::make_unique<FontPreparation>(AtlasOptions{c.pixels_per_point, c.cjk_glyphs, false, "en-US"});
    ASSERT_EQ(ui.install_prepared_fonts(std::move(preparing), false), c.taken);
    if (!c.taken) continue;
    EXPECT_TRUE(ui.fonts_changed());
    const ImFont* first = ui.font(FontFamily::Proportional, kTextBody);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FontSize, kTextBody);
    EXPECT_NE(first->FindGlyphNoFallback(U'A'), nullptr);
    EXPECT_EQ(first->FindGlyphNoFallback(kLetter), nullptr);
    ASSERT_TRUE(whole_atlas_taken(ui));
    EXPECT_NE(ui.font(FontFamily::Proportional, kTextBody)->FindGlyphNoFallback(kLetter), nullptr);
    EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
  }
}

// A zoom changed before the whole atlas is baked bakes anew at once; the worker's atlas, baked
// for the former zoom, never replaces it.
TEST(FontPreparation, ANewZoomDropsTheAtlasBakedForTheFormerOne) {
  if (!setup_ui_fonts().find_data(kFontSystemUi)) GTEST_SKIP() << "no UI font on this machine";
  UiContext ui;
  ui.set_scale(1.0f, 1.0f);
  ASSERT_TRUE(ui.install_prepared_fonts(std::make_unique<FontPreparation>(AtlasOptions{1.0f, false, false, "en-US"}),
                                        false));
  ASSERT_TRUE(ui.set_scale(1.0f, 1.5f));
  ui.rebuild_fonts();
  (void)whole_atlas_taken(ui);
  const ImFont* body = ui.font(FontFamily::Proportional, kTextBody);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->FontSize, kTextBody * 1.5f);
  EXPECT_NE(body->FindGlyphNoFallback(kLetter), nullptr);
}

// Interfaces of the same font files (each read anew) draw with one atlas, baked once; a zoom
// or the Japanese glyphs asked for in one bakes it another atlas and leaves the other's fonts
// as they were, and an interface that goes leaves the atlas to those still drawing with it.
TEST(FontPreparation, InterfacesOfTheSameFontsShareOneAtlasThatAnotherZoomLeavesAlone) {
  if (!setup_ui_fonts().find_data(kFontSystemUi)) GTEST_SKIP() << "no UI font on this machine";
  const auto atlas_of = [](const UiContext& ui) {
    ui.make_current();
    return ImGui::GetIO().Fonts;
  };
  auto first = std::make_unique<UiContext>();
  first->set_scale(1.0f, 1.0f);
  first->install_fonts(setup_ui_fonts(), false);
  UiContext second;
  second.set_scale(1.0f, 1.0f);
  second.install_fonts(setup_ui_fonts(), false);
  ImFontAtlas* shared = atlas_of(second);
  ASSERT_EQ(atlas_of(*first), shared);
  const ImFont* body = second.font(FontFamily::Proportional, kTextBody);
  ASSERT_NE(body, nullptr);
  const int glyphs = body->Glyphs.Size;

  for (const bool cjk : {false, true}) {
    SCOPED_TRACE(cjk ? "the Japanese glyphs" : "another zoom");
    if (cjk) {
      first->install_fonts(setup_ui_fonts(), true);
    } else {
      ASSERT_TRUE(first->set_scale(1.0f, 1.5f));
      first->rebuild_fonts();
    }
    EXPECT_NE(atlas_of(*first), shared);
    EXPECT_EQ(first->font(FontFamily::Proportional, kTextBody)->FontSize, kTextBody * 1.5f);
    EXPECT_EQ(atlas_of(second), shared);
    EXPECT_EQ(second.font(FontFamily::Proportional, kTextBody), body);
    EXPECT_EQ(body->FontSize, kTextBody);
    EXPECT_EQ(body->Glyphs.Size, glyphs);
  }
  first.reset();
  // Still whole, with its pixels for a renderer that uploads it next.
  ASSERT_TRUE(shared->IsBuilt());
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  shared->GetTexDataAsAlpha8(&pixels, &width, &height);
  EXPECT_NE(pixels, nullptr);
  EXPECT_NE(body->FindGlyphNoFallback(kLetter), nullptr);
}

}  // namespace
}  // namespace quoril
