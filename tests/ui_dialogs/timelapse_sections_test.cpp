// The recording section's texts: the video size a canvas records at, the encoder it picks,
// the quality choice a stored quantiser shows, the quality buttons and the size recorded so far.
#include <gtest/gtest.h>

#include <imgui.h>

#include "ui/dialogs/prompts.h"
#include "ui/dialogs/timelapse_sections.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

TEST(TimelapseSections, VideoSizeAndEncoder) {
  struct Case {
    std::uint32_t w, h;
    TimelapseResolution resolution;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> continuing;
    const char* size;
    const char* encoder;
  };
  using R = TimelapseResolution;
  const Case cases[] = {
      {5000, 3000, R::P1080, {}, "1920 \u00d7 1152 video, scaled from 5000 \u00d7 3000", "H.264"},
      // 3840 × 2304 first, then held to 2160 on the shorter side.
      {5000, 3000, R::Max4K, {}, "3600 \u00d7 2160 video, scaled from 5000 \u00d7 3000", "H.264"},
      {1001, 701, R::Max4K, {}, "1001 \u00d7 701 video", "H.264"},  // fits: odd sides stay
      {8000, 2000, R::Max4K, {}, "3840 \u00d7 960 video, scaled from 8000 \u00d7 2000", "H.264"},
      {4000, 4000, R::Max4K, {}, "2160 \u00d7 2160 video, scaled from 4000 \u00d7 4000", "H.264"},
      {3000, 2, R::P720, {}, "1280 \u00d7 2 video, scaled from 3000 \u00d7 2", "H.264"},  // never below 2
      {8000, 2000, R::P720, std::pair{4608u, 2160u}, "4608 \u00d7 2160 video (continuing the saved timelapse)",
       "HEVC"},
  };
  for (const Case& c : cases) {
    TimelapseOptionsView view;
    view.canvas_width = c.w;
    view.canvas_height = c.h;
    view.resolution = c.resolution;
    view.continuing = c.continuing;
    EXPECT_EQ(timelapse_video_size_text(view), c.size) << c.w << " x " << c.h;
    EXPECT_EQ(timelapse_encoder_text(view), std::string("Encoded as ") + c.encoder + ", picked automatically.") << c.w << " x " << c.h;
  }
}

TEST(TimelapseSections, QualityChoiceAndRecordedSize) {
  // 0 Draft (32), 1 Good (25), 2 High (18), 3 Max (12); a tie goes to the larger quantiser.
  const std::pair<std::uint8_t, std::uint8_t> qualities[] = {{15, 2}, {12, 3}, {0, 3}, {32, 0}, {40, 0}, {22, 1}, {21, 2},
                                                            {28, 1}, {29, 0}};
  for (const auto& [q, choice] : qualities) EXPECT_EQ(timelapse_quality_choice(q), choice) << int(q);

  const std::pair<std::uint64_t, const char*> sizes[] = {
      {50'000, "50 KB"},      {400, "1 KB"},           {99'999, "100 KB"},           {2'500'000, "2.5 MB"},
      {150'000'000, "150 MB"}, {1'234'567'890, "1.23 GB"}, {999'999'999'999, "1000.00 GB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(recorded_size_text(bytes), text) << bytes;
}

// A click on a quality button asks for its quantiser, unless that button is the one selected.
TEST(TimelapseSections, TheQualityRowAsksOnlyForAnotherQuality) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  struct Case {
    std::uint8_t quality;
    bool asks;  // a click on "Max"
  };
  for (const Case c : {Case{25, true}, Case{19, true}, Case{12, false}, Case{13, false}}) {
    std::vector<AppAction> actions;
    ImVec2 max_button;
    auto frame = [&] {
      context.begin_frame({800, 400}, 0, InputBlocking::Open);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 200));
      ImGui::Begin("quality", nullptr, ImGuiWindowFlags_NoDecoration);
      timelapse_quality_row(c.quality, actions);
      max_button = ImGui::GetItemRectMin();  // the last button drawn
      ImGui::End();
      context.end_frame();
    };
    frame();
    frame();
    context.input().push(gui_input::PointerMove{max_button.x + 4, max_button.y + 4});
    frame();
    context.input().push(gui_input::Button{0, true});
    frame();
    context.input().push(gui_input::Button{0, false});
    frame();
    if (c.asks) {
      ASSERT_EQ(actions.size(), 1u) << int(c.quality);
      EXPECT_EQ(actions[0].tag, ActionTag::SetTimelapseQuality);
      ASSERT_TRUE(actions[0].get<std::int32_t>());
      EXPECT_EQ(*actions[0].get<std::int32_t>(), 12);
    } else {
      EXPECT_TRUE(actions.empty()) << int(c.quality);
    }
  }
}

// The start prompt with both sections, drawn by the real presenter: the sections draw in real
// frames, and Escape closes it without recording or changing a setting.
TEST(TimelapseSections, TheStartPromptDrawsBothSectionsAndEscapeRecordsNothing) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  ImGuiModalPresenter presenter(context);
  std::optional<TimelapseStartPrompt> prompt = TimelapseStartPrompt{};
  prompt->recording.canvas_width = 5000;
  prompt->recording.canvas_height = 3000;
  prompt->recording.capture = 1;
  prompt->recording.recorded_bytes = 50'000;
  prompt->watermark.canvas_width = 5000;
  prompt->watermark.canvas_height = 3000;
  std::vector<AppAction> actions;
  auto frames = [&](int n) {
    for (int i = 0; i < n && prompt; ++i) {
      context.begin_frame({800, 900}, 0, InputBlocking::Open);
      host_timelapse_start_prompt(presenter, context, prompt, actions);
      context.end_frame();
    }
  };
  frames(3);
  ASSERT_TRUE(prompt);
  const int escape = gui_key_of_code("Escape");
  ASSERT_GE(escape, 0);
  context.input().push(gui_input::Key{escape, true, true});
  context.input().push(gui_input::Key{escape, false, true});
  frames(3);
  EXPECT_FALSE(prompt);
  EXPECT_TRUE(actions.empty());
}

}  // namespace
}  // namespace quoril
