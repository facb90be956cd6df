// The timeline's popups and menus in all five languages, read back from what the toolkit drew
// with the pointer on each of their items in turn (hover texts included): no text a user sees
// is a localisation key.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/panel_frame.h"
#include "ui/commands/localisation.h"
#include "ui/timeline/timeline_popups.h"
#include "ui_gui/drawn_text.h"

namespace quoril {
namespace {

struct Surface {
  const char* name;
  std::function<void(std::vector<AppAction>&)> draw;
};

std::vector<Surface> timeline_surfaces() {
  static const std::vector<OnionMarker> markers{{OnionMarkerKind::Offset, 2, 0.45f}};
  static const AudioTrackView audio = [] {
    AudioTrackView a;
    a.name = "voice.wav";
    a.duration = 3;
    return a;
  }();
  static const LayerKeysView layer = [] {
    LayerKeysView k;
    k.has_keys = true;
    k.key_here = true;
    k.candidates = {{0, "Sky"}};
    return k;
  }();
  return {
      {"onion skin", [](auto& a) { onion_skin_popup(OnionSettings{}, markers, 24, 3, {kNoGhostShift, GhostShift{4, 0, 0, 1}}, a); }},
      {"audio without a track", [](auto& a) { audio_track_panel(24, std::nullopt, a); }},
      {"audio track", [](auto& a) { audio_track_panel(24, audio, a); }},
      {"audio settings", [](auto& a) { audio_track_settings_button(24, audio, a); }},
      {"layer key menu", [](auto& a) { layer_key_menu(1, 3, 1, a); }},
      {"camera key menu", [](auto& a) { camera_key_menu(3, 2, a); }},
      {"channel key menu", [](auto& a) { channel_key_menu(ChannelKeyRef{1, 1, 2, 3}, std::uint8_t{1}, 0.5f, a); }},
      {"camera keys", [](auto& a) { camera_keys_popup(CameraKeysView{}, 24, 3, a); }},
      {"layer keys", [](auto& a) { layer_keyframes_popup(layer, 24, 3, a); }},
  };
}

TEST(ShownKeys, NoTimelinePopupShowsAKeyInAnyLanguage) {
  const ParsedBlock english = parse_translation_block(locale_block("en-US"));
  ASSERT_GT(english.table.texts.size(), 1000u);
  for (const Surface& surface : timeline_surfaces()) {
    SCOPED_TRACE(surface.name);
    test::PanelFrame panel(surface.draw);
    const auto items = panel.items(700);
    ASSERT_FALSE(items.empty());
    const test::DrawnTextReader reader;
    for (const UiLanguage& language : ui_languages()) {
      set_ui_language(language.code);
      std::set<std::string> keys_shown;
      std::size_t texts = 0;
      for (const auto& [id, at] : items) {
        // The first frame finds the item under the pointer, the second draws its hover text.
        for (int f = 0; f < 2; ++f) {
          panel.frame(at.first, false);
          for (const std::string& text : reader.read(ImGui::GetDrawData())) {
            ++texts;
            if (english.table.texts.contains(text)) keys_shown.insert(text);
          }
        }
      }
      EXPECT_GT(texts, items.size()) << language.code << ": the reader found no texts";
      for (const std::string& key : keys_shown) ADD_FAILURE() << language.code << " shows the key " << key;
    }
    set_ui_language("en-US");
  }
}

}  // namespace
}  // namespace quoril
