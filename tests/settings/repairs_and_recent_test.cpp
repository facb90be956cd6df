#include "settings/settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace quoril;
namespace fs = std::filesystem;

namespace {

ToolGradientStop stop_at(float pos, std::uint8_t tag = 0) { return {pos, {tag, tag, tag}, 255, false}; }

std::vector<float> positions(const std::vector<ToolGradientStop>& stops) {
  std::vector<float> out;
  for (const auto& s : stops) out.push_back(s.pos);
  return out;
}

PressureCurve points(std::vector<CurvePoint> p) { return PressurePoints{std::move(p)}; }

const PressureCurve kLinear = points({{0, 0}, {1, 1}});

}  // namespace

TEST(SettingsRepair, GradientStopsAreBoundedSortedAndCompleted) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<ToolGradientStop> in;
    std::vector<float> out;
  } cases[] = {
      {{stop_at(1.5f), stop_at(-0.2f), stop_at(inf), stop_at(std::nanf(""))}, {0, 0, 0, 1}},
      {{stop_at(0.8f), stop_at(0.2f), stop_at(0.5f)}, {0.2f, 0.5f, 0.8f}},
  };
  for (auto& c : cases) {
    sanitize_gradient_stops(c.in);
    EXPECT_EQ(positions(c.in), c.out);
  }
  // Equal positions keep their order; -0 sorts before 0.
  std::vector<ToolGradientStop> ties = {stop_at(0.5f, 1), stop_at(0.0f, 2), stop_at(0.5f, 3), stop_at(-0.0f, 4)};
  sanitize_gradient_stops(ties);
  EXPECT_EQ(ties[0].color[0], 4);
  EXPECT_EQ(ties[1].color[0], 2);
  EXPECT_EQ(ties[2].color[0], 1);
  EXPECT_EQ(ties[3].color[0], 3);

  std::vector<ToolGradientStop> many;
  for (int i = 19; i >= 0; --i) many.push_back(stop_at(i / 20.0f));
  sanitize_gradient_stops(many);
  ASSERT_EQ(many.size(), 16u);
  EXPECT_EQ(many.back().pos, 15 / 20.0f);

  const std::vector<ToolGradientStop> ramp = {{0, {255, 255, 255}, 255, true}, {1, {255, 255, 255}, 0, true}};
  for (std::vector<ToolGradientStop> few : {std::vector<ToolGradientStop>{}, {stop_at(0.3f)}}) {
    sanitize_gradient_stops(few);
    EXPECT_EQ(few, ramp);
  }
}

TEST(SettingsRepair, LoadRepairsBringListsAndValuesIntoUse) {
  AppSettings s;
  for (int i = 0; i < 30; ++i) s.color_history.push_back(Rgb8{static_cast<std::uint8_t>(i < 5 ? 0 : i), 0, 0});
  for (int i = 0; i < 70; ++i) s.swatch_palettes.push_back({std::to_string(i), {}});
  s.active_swatch_palette = 68;
  s.eyedropper.radius = 1000;
  s.pen_pressure_gamma = 10;
  s.pen_pressure_curve = PressureGamma{1e30f * 1e30f};  // infinite
  s.tool_gradient = ToolGradient{{stop_at(0.9f), stop_at(0.1f)}};
  s.gradient_presets = {ToolGradient{{stop_at(0.5f)}}};
  s.home_recent.resize(5);
  const char* thumbs[] = {"a.png", "../settings.toml", "/etc/passwd", "..", ""};
  for (int i = 0; i < 5; ++i) s.home_recent[i].thumb = thumbs[i];
  repair_settings(s);

  ASSERT_EQ(s.color_history.size(), 24u);  // 25 distinct, cut to 24
  EXPECT_EQ(s.color_history[0], (Rgb8{0, 0, 0}));
  EXPECT_EQ(s.color_history[1], (Rgb8{5, 0, 0}));
  EXPECT_EQ(s.swatch_palettes.size(), 64u);
  EXPECT_EQ(s.active_swatch_palette, 63u);
  EXPECT_EQ(s.eyedropper.radius, 300);
  EXPECT_EQ(s.pen_pressure_gamma, 4.0f);
  EXPECT_FALSE(s.pen_pressure_curve);
  EXPECT_EQ(positions(s.tool_gradient->stops), (std::vector<float>{0.1f, 0.9f}));
  EXPECT_EQ(s.gradient_presets[0].stops.size(), 2u);
  EXPECT_EQ(s.home_recent[0].thumb, "a.png");
  for (int i = 1; i < 5; ++i) EXPECT_FALSE(s.home_recent[i].thumb) << thumbs[i];

  struct GammaCase {
    float in;
    std::optional<float> out;
  } gammas[] = {{0.1f, 0.25f}, {2.0f, 2.0f}, {std::nanf(""), std::nullopt}};
  for (const auto& g : gammas) {
    AppSettings t;
    t.pen_pressure_gamma = g.in;
    t.active_swatch_palette = 5;
    repair_settings(t);
    EXPECT_EQ(t.pen_pressure_gamma, g.out);
    EXPECT_EQ(t.active_swatch_palette, 0u);
  }
}

TEST(SettingsRepair, PressureCurvesAndProfiles) {
  struct Case {
    PressureCurve curve;
    bool usable;
  } curves[] = {
      {points({{0.2f, 0}, {0.8f, 1}}), true},
      {points({{0, 0.01f}, {1, 1}}), false},
      {points({{0, 0}, {1, 0.99f}}), false},
      {points({{0, 0}, {0, 0.5f}, {1, 1}}), false},
      {points({{0, 0}}), false},
      {points({}), false},
      {points({{0, 0}, {0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}, {0.4f, 0.4f}, {0.5f, 0.5f}, {0.6f, 0.6f},
               {0.7f, 0.7f}, {1, 1}}),
       false},
  };
  for (const auto& c : curves) {
    AppSettings s;
    s.pen_pressure_curve = c.curve;
    repair_settings(s);
    EXPECT_EQ(s.pen_pressure_curve.has_value(), c.usable);
    if (c.usable) {
      EXPECT_EQ(*s.pen_pressure_curve, c.curve);
    }
  }

  AppSettings s;
  s.pen_pressure_profiles = {{" \u3000Pen A\t", points({{0, 0.5f}, {1, 1}})},  // unusable: dropped, keeps no name
                             {"\u00a0Pen A ", kLinear},
                             {"Pen A", kLinear},
                             {"  ", kLinear},
                             {"Pen B", PressureGamma{9}}};
  repair_settings(s);
  ASSERT_EQ(s.pen_pressure_profiles.size(), 2u);
  EXPECT_EQ(s.pen_pressure_profiles[0], (DevicePressureProfile{"Pen A", kLinear}));
  EXPECT_EQ(s.pen_pressure_profiles[1], (DevicePressureProfile{"Pen B", PressureGamma{4}}));
}

TEST(RecentLists, PathsCompareByComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"/a//b/", "/a/b", true},    {"/a/./b", "/a/b", true},  {"a/./b", "a/b", true},
      {"./a", "a", false},         {"/a", "a", false},        {"/a/../b", "/b", false},
      {"/A", "/a", false},         {"/a/b/.", "/a/b", true},  {"", "", true},
      {"./a", ".//a/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(RecentLists, AdditionsMoveToTheFrontAndApplyTheBounds) {
  AppSettings s;
  for (int i = 0; i < 9; ++i) note_recent_file(s, "/docs/" + std::to_string(i));
  ASSERT_EQ(s.recent_files.size(), 8u);
  EXPECT_EQ(s.recent_files.front(), "/docs/8");
  EXPECT_EQ(s.recent_files.back(), "/docs/1");
  note_recent_file(s, "/docs//5/");
  EXPECT_EQ(s.recent_files.size(), 8u);
  EXPECT_EQ(s.recent_files.front(), "/docs//5/");
  EXPECT_EQ(std::count_if(s.recent_files.begin(), s.recent_files.end(),
                          [](const fs::path& p) { return paths_equal(p, "/docs/5"); }),
            1);
  for (int i = 0; i < 9; ++i) note_recent_book(s, "/books/" + std::to_string(i));
  EXPECT_EQ(s.recent_books.size(), 8u);

  // A stored list longer than the bound stays until the next addition.
  AppSettings h;
  for (int i = 0; i < 30; ++i) {
    HomeRecentEntry e;
    e.path = "/h/" + std::to_string(i);
    h.home_recent.push_back(e);
  }
  note_home_recent(h, "/new", HomeRecentKind::Document, std::nullopt, std::nullopt);
  ASSERT_EQ(h.home_recent.size(), 24u);
  EXPECT_EQ(h.home_recent[0].path, "/new");
  EXPECT_EQ(h.home_recent[23].path, "/h/22");
  EXPECT_EQ(h.home_recent[0].width, 0u);
  EXPECT_GT(h.home_recent[0].last_opened, 1700000000u);
}

TEST(RecentLists, HomeEntriesKeepWhatANoteDoesNotGive) {
  AppSettings s;
  note_home_recent(s, "/docs/a.quoril", HomeRecentKind::Document, CanvasSize{800, 600}, "vector");
  set_home_recent_thumb(s.home_recent, "/docs/a.quoril", "a.png");
  set_home_recent_thumb(s.home_recent, "/docs/a.quoril", "../../escape");  // not a plain name: ignored
  note_home_recent(s, "/docs/b.quoril", HomeRecentKind::Book, std::nullopt, std::nullopt);
  note_home_recent(s, "/docs/a.quoril/", HomeRecentKind::Book, std::nullopt, std::nullopt);
  ASSERT_EQ(s.home_recent.size(), 2u);
  const HomeRecentEntry& a = s.home_recent[0];
  EXPECT_EQ(a.path, "/docs/a.quoril");  // the stored text stays
  EXPECT_EQ(a.kind, HomeRecentKind::Book);
  EXPECT_EQ(a.width, 800u);
  EXPECT_EQ(a.height, 600u);
  EXPECT_EQ(a.mode, "vector");
  EXPECT_EQ(a.thumb, "a.png");

  set_home_recent_thumb(s.home_recent, "/nowhere", "x.png");
  EXPECT_EQ(take_home_recent_entry(s, "/docs/a.quoril"), "a.png");
  EXPECT_EQ(take_home_recent_entry(s, "/docs/b.quoril"), std::nullopt);
  EXPECT_EQ(take_home_recent_entry(s, "/docs/b.quoril"), std::nullopt);
  EXPECT_TRUE(s.home_recent.empty());

  // Only the first equal entry moves.
  HomeRecentEntry dup;
  dup.path = "/d";
  s.home_recent = {dup, dup};
  s.home_recent[1].mode = "second";
  HomeRecentEntry other;
  other.path = "/o";
  s.home_recent.insert(s.home_recent.begin(), other);
  note_home_recent(s, "/d", HomeRecentKind::Document, std::nullopt, "first");
  ASSERT_EQ(s.home_recent.size(), 3u);
  EXPECT_EQ(s.home_recent[0].mode, "first");
  EXPECT_EQ(s.home_recent[1].path, "/o");
  EXPECT_EQ(s.home_recent[2].mode, "second");
}

// The first start with a Home list: the recent documents and Books go in once, dated by their
// files, newest first (equal dates: documents before Books, each in list order), 24 at most.
TEST(RecentLists, TheHomeListIsSeededOnceFromTheRecentFiles) {
  const fs::path folder = fs::temp_directory_path() / ("quoril-home-seed-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const auto file_at = [&](const std::string& name, int seconds) {
    const fs::path p = folder / name;
    std::ofstream(p) << name;
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
    return p;
  };
  AppSettings s;
  const fs::path old_doc = file_at("old.quoril", 3000), new_doc = file_at("new.quoril", 10);
  const fs::path book = file_at("vol.quorilbook", 1000);
  s.recent_files = {old_doc, folder / "gone.quoril", new_doc};
  s.recent_books = {book, folder / "gone.quorilbook"};
  ASSERT_TRUE(seed_home_recent(s));
  std::vector<fs::path> order;
  for (const HomeRecentEntry& e : s.home_recent) order.push_back(e.path);
  EXPECT_EQ(order, (std::vector<fs::path>{new_doc, book, old_doc, folder / "gone.quoril", folder / "gone.quorilbook"}));
  EXPECT_EQ(s.home_recent[1].kind, HomeRecentKind::Book);
  EXPECT_EQ(s.home_recent[3].last_opened, 0u) << "a missing file has no date";
  EXPECT_FALSE(s.home_recent[0].thumb.has_value());
  EXPECT_TRUE(s.home_seeded);

  // Once only: a later start leaves the list as the user left it, even empty.
  s.home_recent.clear();
  EXPECT_FALSE(seed_home_recent(s));
  EXPECT_TRUE(s.home_recent.empty());
  // A list already there is kept as it is, and the seeding counts as done.
  AppSettings kept;
  kept.home_recent = {HomeRecentEntry{"/kept.quoril"}};
  kept.recent_files = {new_doc};
  EXPECT_TRUE(seed_home_recent(kept));
  ASSERT_EQ(kept.home_recent.size(), 1u);
  EXPECT_EQ(kept.home_recent[0].path, "/kept.quoril");
  // Thirty files: the 24 newest.
  AppSettings many;
  for (int i = 0; i < 30; ++i) many.recent_files.push_back(file_at("f" + std::to_string(i), 100 * (i + 1)));
  EXPECT_TRUE(seed_home_recent(many));
  ASSERT_EQ(many.home_recent.size(), 24u);
  EXPECT_EQ(many.home_recent.front().path, folder / "f0");
  EXPECT_EQ(many.home_recent.back().path, folder / "f23");
  fs::remove_all(folder);
}
