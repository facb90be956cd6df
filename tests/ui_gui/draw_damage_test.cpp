// What the interface draws differently from one frame to the next, told from its draw lists:
// the boxes cover every change (in either frame's place) and little more, and what cannot be
// told apart that way damages the whole frame.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/gui/draw_damage.h"

namespace quoril {
namespace {

constexpr float kW = 800, kH = 600;

// The toolkit on its own, drawing a frame of windows at fixed places.
struct Toolkit {
  ImGuiContext* context = ImGui::CreateContext();
  Toolkit() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {kW, kH};
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(font());
  }
  ~Toolkit() { ImGui::DestroyContext(context); }
  static ImTextureID font() { return reinterpret_cast<ImTextureID>(std::uintptr_t{1}); }
  static ImTextureID picture() { return reinterpret_cast<ImTextureID>(std::uintptr_t{2}); }

  // A frame of a panel along the bottom (its playhead at `playhead`, its frame number `label`
  // and, far from it, a readout) and, with `extra`, a second window.
  const ImDrawData& frame(float playhead, const std::string& label, const std::string& readout = "12 fps",
                          bool extra = false, bool image = false) {
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 400});
    ImGui::SetNextWindowSize({kW, 200});
    ImGui::Begin("timeline", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (int i = 0; i < 40; ++i) list->AddRectFilled({10.0f + 19 * i, 480}, {26.0f + 19 * i, 500}, 0xff505050);
    list->AddLine({playhead, 440}, {playhead, 590}, 0xff00c0ff, 2.0f);
    list->AddText({20, 410}, 0xffffffff, label.c_str());
    list->AddText({700, 410}, 0xffffffff, readout.c_str());
    if (image) list->AddImage(picture(), {300, 520}, {364, 556});
    ImGui::End();
    if (extra) {
      ImGui::SetNextWindowPos({100, 100});
      ImGui::SetNextWindowSize({200, 100});
      ImGui::Begin("popup", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::TextUnformatted("more");
      ImGui::End();
    }
    ImGui::Render();
    return *ImGui::GetDrawData();
  }
};

std::uint64_t area(const std::vector<ScreenBox>& boxes) {
  std::uint64_t a = 0;
  for (const auto& b : boxes) a += std::uint64_t{b[2]} * b[3];
  return a;
}

bool covers(const std::vector<ScreenBox>& boxes, float x0, float y0, float x1, float y1) {
  for (const auto& b : boxes)
    if (float(b[0]) <= x0 && float(b[1]) <= y0 && float(b[0] + b[2]) >= x1 && float(b[1] + b[3]) >= y1) return true;
  return false;
}

TEST(DrawDamage, BoxesCoverEachChangeAndLittleElse) {
  Toolkit ui;
  DrawSnapshot kept;
  EXPECT_EQ(kept.damage(ui.frame(100, "Frame 9"), {}), std::nullopt) << "nothing drawn yet";

  kept.take(ui.frame(100, "Frame 9"));
  const auto same = kept.damage(ui.frame(100, "Frame 9"), {});
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->empty()) << "the same frame again changes nothing";

  // The playhead moves a cell and the frame number gains a digit: each is covered where it
  // was and where it is, the cells between them and the readout are not.
  const auto step = kept.damage(ui.frame(119, "Frame 10"), {});
  ASSERT_TRUE(step);
  EXPECT_TRUE(covers(*step, 99, 440, 121, 590)) << "the playhead, old and new";
  EXPECT_TRUE(covers(*step, 60, 414, 80, 420)) << "the frame number's digits";
  EXPECT_FALSE(covers(*step, 700, 414, 701, 415)) << "the readout did not change";
  EXPECT_LT(area(*step), std::uint64_t(kW * kH / 20)) << "a small share of the frame";

  // Two changes far apart in the same list are two boxes, not one across the panel.
  kept.take(ui.frame(100, "Frame 9"));
  const auto apart = kept.damage(ui.frame(100, "Frame 9", "11 fps"), {});
  ASSERT_TRUE(apart);
  EXPECT_TRUE(covers(*apart, 708, 414, 714, 420)) << "the digit that changed";
  EXPECT_FALSE(covers(*apart, 720, 414, 721, 415)) << "nor the unit after it";
  EXPECT_FALSE(covers(*apart, 400, 414, 401, 415)) << "nothing between the changes";
  const auto both = kept.damage(ui.frame(119, "Frame 9", "11 fps"), {});
  ASSERT_TRUE(both);
  EXPECT_GE(both->size(), 2u);
  EXPECT_TRUE(covers(*both, 99, 440, 121, 590) && covers(*both, 708, 414, 714, 420));
  EXPECT_LT(area(*both), std::uint64_t(kW * kH / 20));
}

TEST(DrawDamage, ImagesAndWhatCannotBeMatched) {
  Toolkit ui;
  DrawSnapshot kept;
  kept.take(ui.frame(100, "Frame 9", "12 fps", false, true));
  // An image whose texture may hold other pixels damages its place, and only while it may.
  const auto unchanged = kept.damage(ui.frame(100, "Frame 9", "12 fps", false, true), {});
  ASSERT_TRUE(unchanged);
  EXPECT_TRUE(unchanged->empty());
  const auto changed = kept.damage(ui.frame(100, "Frame 9", "12 fps", false, true), [](ImTextureID id) { return id == Toolkit::picture(); });
  ASSERT_TRUE(changed);
  EXPECT_TRUE(covers(*changed, 300, 520, 364, 556));
  EXPECT_FALSE(covers(*changed, 20, 410, 21, 411));

  // Another window (a popup opened) is the whole frame.
  kept.take(ui.frame(100, "Frame 9"));
  EXPECT_EQ(kept.damage(ui.frame(100, "Frame 9", "12 fps", true), {}), std::nullopt);
}

TEST(DrawDamage, MergedBoxesStayInTheFrameAndJoinWhereTheyTouch) {
  const struct {
    std::vector<ScreenBox> in;
    std::vector<ScreenBox> out;
  } rows[] = {
      {{}, {}},
      {{{10, 10, 0, 5}}, {}},                                       // empty
      {{{790, 590, 50, 50}}, {{790, 590, 10, 10}}},                 // held to the frame
      {{{10, 10, 10, 10}, {18, 12, 10, 10}}, {{10, 10, 18, 12}}},   // overlapping
      {{{10, 10, 10, 10}, {400, 300, 10, 10}}, {{10, 10, 10, 10}, {400, 300, 10, 10}}},
  };
  for (const auto& row : rows) EXPECT_EQ(merge_screen_boxes(row.in, 800, 600), row.out);
  // Past the most boxes, the closest join first, and every pixel stays covered.
  std::vector<ScreenBox> many;
  for (std::uint32_t i = 0; i < 10; ++i) many.push_back({i * 70, (i % 2) * 300, 8, 8});
  const auto joined = merge_screen_boxes(many, 800, 600, 4);
  EXPECT_LE(joined.size(), 4u);
  for (const auto& b : many)
    EXPECT_TRUE(covers(joined, float(b[0]), float(b[1]), float(b[0] + b[2]), float(b[1] + b[3])));
}

}  // namespace
}  // namespace quoril
