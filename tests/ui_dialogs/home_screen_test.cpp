/*
 * Drives the home screen without a window: the page is painted into a recording painter, then its
 * texts, boxes and returned output are checked. A simulated click takes two paints, one without a
 * pointer to locate a label and one with the pointer on it, so the strings here must equal the
 * painted text exactly, icons included. The output carries application actions, a request for the
 * new document dialog or a link to open. Tests change the shared input between clicks, so the
 * order of steps inside a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/dialogs/home_screen.h"
#include "ui/gui/icons.h"

namespace quoril {
namespace {

// click paints in this same area, so a box that find located here is still in place for the second
// paint.
const UiRect kArea = UiRect::from_min_size(0, 0, 1280, 800);

// Paints the page once to find a text's box, then clicks its middle.
struct Home {
  // Kept between calls: what a test sets here also applies to its later find and click calls.
  HomeScreenInput in;
  // Compares the whole string and returns the first match in paint order, so a text painted twice
  // yields the earlier box. Nothing is returned when the text isn't painted, which is how tests
  // check that a row is hidden.
  std::optional<UiRect> find(std::string_view text, const UiRect& area = kArea) {
    RecordingPainter p;
    paint_home_screen(p, area, in, {}, dark_palette());
    for (const PaintShape& s : p.shapes)
      if (const auto* t = std::get_if<paint::Text>(&s); t && t->text == text) return t->box;
    return std::nullopt;
  }
  // A missing label is recorded as a failure, and the default point stands in for its centre so
  // that the empty box isn't dereferenced and the test can go on.
  HomeScreenOutput click(std::string_view text) {
    const std::optional<UiRect> box = find(text);
    EXPECT_TRUE(box) << text;
    const UiPoint c = box ? box->center() : UiPoint{};
    RecordingPainter p;
    return paint_home_screen(p, kArea, in, {c, c, std::nullopt}, dark_palette());
  }
};

// The header shows the version it is given (the running build's), no other.
TEST(HomeScreen, TheHeaderShowsTheRunningVersion) {
  Home home;
  home.in.version = "3.4.5-rc1";
  EXPECT_TRUE(home.find("3.4.5-rc1"));
  EXPECT_FALSE(home.find("0.9.0"));
}

TEST(HomeScreen, PresetsCreateOrSwitchTheMode) {
  const auto presets = home_presets();
  // The second argument is the current mode. The expected size is A4 at 300 pixels per inch: 210 /
  // 25.4 * 300 = 2480.3 and 297 / 25.4 * 300 = 3507.9, rounded to 2480 and 3508.
  const AppAction a4 = home_preset_action(presets[2], 0);
  ASSERT_EQ(a4.tag, ActionTag::NewDocument);
  const auto* r = a4.get<RecordPayload>()->get<CreateDocumentRequest>();
  EXPECT_EQ(*r, (CreateDocumentRequest{Rgb8{255, 255, 255}, 2480, 3508, 300, false, 0}));
  // In the Animation mode the Vector preset creates directly; from Illustration Animation
  // switches the mode, and in the mode already it creates the animation.
  EXPECT_EQ(home_preset_action(presets[4], 2).get<RecordPayload>()->get<CreateDocumentRequest>()->mode, 1);
  const AppAction switch_mode = home_preset_action(presets[5], 0);
  EXPECT_EQ(switch_mode.tag, ActionTag::SwitchMode);
  // A mode switch carries a plain byte, the mode to enter, where a new document carries a record.
  EXPECT_EQ(*switch_mode.get<std::uint8_t>(), 2);
  for (const std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{2}}) {
    const AppAction made = home_preset_action(presets[mode == 1 ? 4 : 5], mode);
    ASSERT_EQ(made.tag, ActionTag::NewDocument);
    EXPECT_EQ(made.get<RecordPayload>()->get<CreateDocumentRequest>()->mode, mode);
  }
  const AppAction animation = home_preset_action(presets[5], 2);
  EXPECT_EQ(*animation.get<RecordPayload>()->get<CreateDocumentRequest>(),
            (CreateDocumentRequest{Rgb8{255, 255, 255}, 1920, 1080, 72, false, 2}));

  Home home;
  // Goes through the painted page instead of the mapping function, so it also covers the link
  // between a button and its preset.
  const HomeScreenOutput out = home.click("4K");
  ASSERT_EQ(out.actions.size(), 1u);
  EXPECT_EQ(out.actions[0].get<RecordPayload>()->get<CreateDocumentRequest>()->width, 3840u);
  EXPECT_TRUE(home.click("More sizes\xE2\x80\xA6").open_new_document);
  EXPECT_TRUE(home.click(icon_label(icon::kPlus, "New Canvas")).open_new_document);
}

TEST(HomeScreen, LastUsedRowOnlyWithAStoredSize) {
  Home home;
  EXPECT_FALSE(home.find("Last used"));
  home.in.last_canvas = LastCanvas{1234, 567, 150};
  EXPECT_TRUE(home.find("1234 \xC3\x97 567 px"));
  const HomeScreenOutput out = home.click("Last used");
  ASSERT_EQ(out.actions.size(), 1u);
  EXPECT_EQ(*out.actions[0].get<RecordPayload>()->get<CreateDocumentRequest>(),
            (CreateDocumentRequest{Rgb8{255, 255, 255}, 1234, 567, 150, false, 0}));
}

TEST(HomeScreen, BooksAreOffInTheAnimationMode) {
  Home home;
  EXPECT_EQ(home.click("New Book\xE2\x80\xA6").actions.at(0).tag, ActionTag::NewBook);
  home.in.animation_mode = true;
  // click expects to find the label too, so the button has to stay painted in this mode and merely
  // give no action.
  EXPECT_TRUE(home.click("New Book\xE2\x80\xA6").actions.empty());
  EXPECT_EQ(home.click("Open File\xE2\x80\xA6").actions.at(0).tag, ActionTag::Open);
}

TEST(HomeScreen, IntroLinksAndDismissal) {
  Home home;
  home.in.links.manual = "https://example.org/manual";
  const HomeSection& comic = home_sections()[2];
  EXPECT_EQ(home_section_url(home.in.links, comic), "https://example.org/manual#book-comics-and-manga");
  // The click just reports the wish. The page hides the intro once its input says so, hence the
  // flag set by hand below.
  EXPECT_EQ(home.click(icon_utf8(icon::kX)).actions.at(0).tag, ActionTag::DismissHomeIntro);
  home.in.intro_dismissed = true;
  EXPECT_FALSE(home.find("New to Quoril?"));
  EXPECT_EQ(home.click("Terms " + icon_utf8(icon::kLinkOut)).open_url, std::optional<std::string>(home.in.links.terms));
}

TEST(HomeScreen, HeaderFooterAndRecentHeader) {
  Home home;
  EXPECT_FALSE(home.find(icon_label(icon::kArrowLeft, "Back to canvas")));
  EXPECT_TRUE(home.find("Works you open or save will appear here."));
  home.in.document_open = true;
  EXPECT_EQ(home.click(icon_label(icon::kArrowLeft, "Back to canvas")).actions.at(0).tag, ActionTag::Home);
  {
    // Hovering the way back names its key under it.
    RecordingPainter p;
    const UiPoint c = home.find(icon_label(icon::kArrowLeft, "Back to canvas"))->center();
    paint_home_screen(p, kArea, home.in, {c, std::nullopt, std::nullopt}, dark_palette());
    EXPECT_TRUE(std::any_of(p.shapes.begin(), p.shapes.end(), [](const PaintShape& s) {
      const auto* t = std::get_if<paint::Text>(&s);
      return t && t->text == "Esc";
    }));
  }
  // Unset counts as on: a click turns it off.
  const HomeScreenOutput off = home.click("Show Home Screen on Startup");
  EXPECT_EQ(off.actions.at(0).tag, ActionTag::SetShowHomeScreenOnStartup);
  EXPECT_EQ(*off.actions.at(0).get<std::uint8_t>(), 0);
  home.in.recent.resize(2);
  home.in.recent[0].name = "a";
  home.in.recent[1].name = "b";
  EXPECT_TRUE(home.find("2 works"));
  EXPECT_FALSE(home.find("Works you open or save will appear here."));
  // A narrow window still gives the right column 180 points.
  const std::optional<UiRect> recent = home.find("Recent", UiRect::from_min_size(0, 0, 300, 800));
  ASSERT_TRUE(recent);
  // The left edge stays at 256 although the area is 300 wide, so a column of 180 points ends at
  // 436, beyond the area.
  EXPECT_FLOAT_EQ(recent->min.x, 26 + 208 + 22);
}

}  // namespace
}  // namespace quoril
