// The key menus through the real toolkit, headless: which interpolations a key's menu lists,
// what a click on an entry posts, and that the menu closes after it. Entries are found by
// sweeping the pointer down the open menu until the toolkit reports the entry hovered.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/headless_imgui.h"
#include "ui/gui/icons.h"
#include "ui/timeline/timeline_popups.h"

namespace quoril {
namespace {

const ImVec2 kMenuAt{100, 100};

class KeyMenus : public ::testing::Test {
 protected:
  test::HeadlessImGui toolkit{ImVec2(800, 600)};

  // One frame of a host window whose menu opens on the first frame; `watched` is the label
  // of the entry whose hovering is reported.
  bool frame(ImVec2 pointer, bool down, const std::function<void()>& body, const std::string& watched = {}) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({800, 600});
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    if (!opened_) ImGui::OpenPopup("##key_menu");
    opened_ = true;
    ImGui::SetNextWindowPos(kMenuAt);
    bool hovered = false;
    menu_open_ = ImGui::BeginPopup("##key_menu");
    if (menu_open_) {
      body();
      hovered = !watched.empty() && GImGui->HoveredId == ImGui::GetID(watched.c_str());
      ImGui::EndPopup();
    }
    ImGui::End();
    ImGui::Render();
    return hovered;
  }
  // Where the entry lies in the open menu, or none when the menu does not list it.
  std::optional<ImVec2> find(const std::string& entry, const std::function<void()>& body) {
    for (float y = kMenuAt.y; y < kMenuAt.y + 260; y += 3) {
      const ImVec2 at{kMenuAt.x + 40, y};
      if (frame(at, false, body, entry)) return at;
    }
    return std::nullopt;
  }
  void click(ImVec2 at, const std::function<void()>& body) {
    frame(at, false, body);
    frame(at, true, body);
    frame(at, false, body);
    frame(at, false, body);  // a close asked for in a frame shows in the next
  }

  bool opened_ = false;
  bool menu_open_ = false;
  std::vector<AppAction> actions;
};

const std::string kLinear = "Linear##tl_keys.interp_linear";
const std::string kExponential = "Exponential##tl_keys.interp_exponential";
const std::string kDeleteKey = icon_label(0xE4A6, "Delete Key##delete_key");

// A channel key keeps Exponential only on the channels that can hold it (scale, the camera's
// zoom and the like); every other interpolation and Delete Key are always there.
TEST_F(KeyMenus, AChannelKeyListsExponentialOnlyWhereItsChannelKeepsIt) {
  struct Case {
    std::uint8_t channel;
    bool exponential;
  };
  for (const Case c : {Case{0, false}, Case{4, false}, Case{2, true}, Case{20, true}}) {
    SCOPED_TRACE(static_cast<int>(c.channel));
    opened_ = false;
    const ChannelKeyRef key{1, 3, c.channel, 0};
    const auto body = [&] { channel_key_menu(key, std::uint8_t{4}, 0.0f, actions); };
    EXPECT_TRUE(find(kLinear, body));
    EXPECT_TRUE(find(kDeleteKey, body));
    EXPECT_EQ(find(kExponential, body).has_value(), c.exponential);
  }
  EXPECT_TRUE(actions.empty()) << "hovering posts nothing";
}

// Choosing an interpolation posts it for that key and closes the menu; choosing the one the
// key already has posts it again.
TEST_F(KeyMenus, ChoosingAnInterpolationPostsItAndClosesTheMenu) {
  const ChannelKeyRef key{1, 3, 2, 7};
  for (const std::uint8_t current : {std::uint8_t{4}, std::uint8_t{1}}) {
    opened_ = false;
    actions.clear();
    const auto body = [&] { channel_key_menu(key, current, 0.0f, actions); };
    const auto linear = find(kLinear, body);
    ASSERT_TRUE(linear);
    click(*linear, body);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].tag, ActionTag::SetChannelKeyInterpolation);
    const auto* record = actions[0].get<RecordPayload>();
    const auto* request = record ? record->get<ChannelKeyInterpolationRequest>() : nullptr;
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->interpolation, 1);
    EXPECT_EQ(request->key.frame, 7u);
    EXPECT_EQ(request->key.channel, 2);
    EXPECT_EQ(request->key.layer_index, 3u);
    EXPECT_FALSE(menu_open_) << "the menu closed";
  }

  // The camera's key list has all six and names the key by its frame.
  opened_ = false;
  actions.clear();
  const auto camera = [&] { camera_key_menu(12, 2, actions); };
  EXPECT_TRUE(find(kExponential, camera));
  click(*find(kLinear, camera), camera);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::SetCameraKeyInterpolation);
  const auto* code = actions[0].get<payload::U64U8>();
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(*code, (payload::U64U8{12, 1}));
}

// On a frame without a key the menu offers only Add Key at that frame (counted from 1), which
// keys it at the curve's value there.
TEST_F(KeyMenus, AFrameWithoutAKeyOffersAddKeyThere) {
  for (const std::uint32_t frame : {0u, 9u}) {
    opened_ = false;
    actions.clear();
    const ChannelKeyRef key{1, 0, 0, frame};
    const auto body = [&] { channel_key_menu(key, std::nullopt, 0.75f, actions); };
    EXPECT_FALSE(find(kLinear, body));
    const auto add = find(icon_label(0xE3D4, "Add Key at Frame " + std::to_string(frame + 1) + "##graph_add_key"), body);
    ASSERT_TRUE(add) << frame;
    click(*add, body);
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions[0].tag, ActionTag::SetChannelKey);
    const auto* record = actions[0].get<RecordPayload>();
    const auto* request = record ? record->get<ChannelKeyValueRequest>() : nullptr;
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->key.frame, frame);
    EXPECT_FLOAT_EQ(request->value, 0.75f);
    EXPECT_FALSE(menu_open_);
  }
}

}  // namespace
}  // namespace quoril
