// The vector panels' pure rules: when Align and Distribute can act, the dash presets and the
// typed pattern, and the maps the typed transform fields apply.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>

#include "ui/vector/object_properties_summary.h"
#include "ui/vector/vector_panel_rules.h"

namespace quoril {
namespace {

TEST(VectorPanelRules, AlignAndDistributeNeedEnoughObjectsForTheReference) {
  struct Case {
    std::uint64_t selected;
    std::uint8_t reference;
    bool artboard;
    bool align;
  };
  // 0 artboard, 1 selection, 2 page, 3 first, 4 last selected.
  for (const Case c : {Case{0, 2, false, false}, Case{1, 1, false, false}, Case{1, 2, false, true},
                       Case{1, 3, false, false}, Case{1, 0, false, false}, Case{1, 0, true, true},
                       Case{2, 1, false, true}, Case{2, 4, false, true}, Case{3, 0, false, false}}) {
    EXPECT_EQ(align_enabled(c.selected, c.reference, c.artboard), c.align)
        << c.selected << " objects, reference " << int(c.reference);
  }
  EXPECT_FALSE(distribute_enabled(2));
  EXPECT_TRUE(distribute_enabled(3));
}

TEST(VectorPanelRules, SectionBodiesKeepAWorkableWidthInANarrowSidebar) {
  struct Case {
    float content, indent;
    float body, slider;
  };
  // Indent 21: a 400-point sidebar leaves 367 for the body and the slider stops at 180; a
  // narrow or broken width still gives 60 and 48.
  for (const Case c : {Case{400, 21, 367, 180}, Case{280, 21, 247, 97}, Case{100, 21, 67, 48}, Case{20, 21, 60, 48},
                       Case{std::nanf(""), 21, 60, 48}}) {
    const SectionBodyWidths w = section_body_widths(c.content, c.indent);
    EXPECT_EQ(w.body, c.body) << c.content;
    EXPECT_EQ(w.slider, c.slider) << c.content;
  }
}

TEST(VectorPanelRules, SectionHeadersPlaceTheirButtonAndAnimateTheirBodies) {
  // The button's gap: what the row leaves of the content width, at least 4, on 1/32 point.
  EXPECT_EQ(section_link_space(300, 100), 138.0f);
  EXPECT_EQ(section_link_space(300.01f, 100), 138.0f);
  EXPECT_EQ(section_link_space(300.02f, 100), 138.03125f);
  EXPECT_EQ(section_link_space(150, 100), 4.0f);
  EXPECT_EQ(section_link_space(NAN, 100), 4.0f);
  // Opening and closing run over the same time and stop at 0 and 1; a lost frame time does
  // not move the body, a broken openness lands on the flag.
  const float half = kSectionOpenSeconds / 2;
  EXPECT_FLOAT_EQ(section_openness_step(0, true, half), 0.5f);
  EXPECT_FLOAT_EQ(section_openness_step(0.5f, true, kSectionOpenSeconds), 1.0f);
  EXPECT_FLOAT_EQ(section_openness_step(1, false, half), 0.5f);
  EXPECT_FLOAT_EQ(section_openness_step(0.25f, false, kSectionOpenSeconds), 0.0f);
  EXPECT_FLOAT_EQ(section_openness_step(0.25f, true, NAN), 0.25f);
  EXPECT_FLOAT_EQ(section_openness_step(NAN, false, half), 0.0f);
  // A half-open body shows half its full height; before it was ever measured, of 10 points.
  EXPECT_FLOAT_EQ(section_clip_height(0.5f, 240), 120.0f);
  EXPECT_FLOAT_EQ(section_clip_height(0.5f, 0), 5.0f);
  EXPECT_FLOAT_EQ(section_clip_height(2.0f, 240), 240.0f);
}

TEST(VectorPanelRules, DashPresetsFollowTheStrokeWidth) {
  EXPECT_EQ(dash_preset_lengths(1, 4.0f), (std::vector<float>{12, 8}));
  EXPECT_EQ(dash_preset_lengths(3, 2.0f), (std::vector<float>{8, 4, 2, 4}));
  EXPECT_EQ(dash_preset_lengths(2, NAN), (std::vector<float>{1, 2}));  // a broken width counts as 1
  EXPECT_EQ(dash_preset_lengths(4, 0.0f), (std::vector<float>{0.8f, 0.3f}));  // at least 0.1
  struct Case {
    std::vector<float> dash;
    float width;
    std::uint8_t preset;
  };
  for (const Case& c : {Case{{}, 4, 0}, Case{{0, 0}, 4, 0}, Case{{-3, NAN}, 4, 0}, Case{{12, 8}, 4, 1},
                        Case{{12.005f, 8}, 4, 1}, Case{{12, 8}, 5, kDashCustom}, Case{{4, 8}, 4, 2},
                        Case{{32, 12}, 4, 4}, Case{{5}, 4, kDashCustom}, Case{{0.3f, 0.2f}, 0.05f, 1},
                        Case{{3, 2}, NAN, 1}}) {
    EXPECT_EQ(dash_preset_of(c.dash, c.width), c.preset) << c.dash.size() << " lengths at width " << c.width;
  }
}

TEST(VectorPanelRules, ThePatternFieldShowsAndReadsLengths) {
  EXPECT_EQ(dash_pattern_text({6, 4}), "6 4");
  EXPECT_EQ(dash_pattern_text({4.5f, 2.25f}), "4.5 2.25");
  EXPECT_EQ(dash_pattern_text({}), "");
  EXPECT_EQ(parse_dash_pattern("6 4"), (std::vector<float>{6, 4}));
  EXPECT_EQ(parse_dash_pattern(" 4,2  1 ,2 "), (std::vector<float>{4, 2, 1, 2}));
  EXPECT_EQ(parse_dash_pattern("5"), (std::vector<float>{5, 5}));  // an odd count repeats once
  EXPECT_EQ(parse_dash_pattern(""), std::vector<float>{});       // solid
  for (const char* bad : {"6 x", "-1 2", "inf 2", "nan", "3 4px"}) EXPECT_FALSE(parse_dash_pattern(bad)) << bad;
}

// The map applied to a point.
std::array<float, 2> mapped(const std::array<float, 6>& m, float x, float y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

TEST(VectorPanelRules, TypedFieldsMoveAndSizeAboutTheReferencePoint) {
  const std::array<float, 4> box{10, 20, 50, 100};  // 40 x 80
  EXPECT_EQ(reference_point_of(box, 0), (std::array<float, 2>{10, 20}));
  EXPECT_EQ(reference_point_of(box, 4), (std::array<float, 2>{30, 60}));
  EXPECT_EQ(reference_point_of(box, 8), (std::array<float, 2>{50, 100}));
  EXPECT_EQ(reference_point_of(box, 200), (std::array<float, 2>{50, 100}));

  // X about the centre: the centre goes to 100.
  auto x = field_transform(box, 4, false, BoxField::X, 100);
  ASSERT_TRUE(x);
  EXPECT_EQ(mapped(*x, 30, 60), (std::array<float, 2>{100, 60}));
  // W doubled about the bottom right: that corner stays, the height stays unless constrained.
  auto w = field_transform(box, 8, false, BoxField::W, 80);
  ASSERT_TRUE(w);
  EXPECT_EQ(mapped(*w, 50, 100), (std::array<float, 2>{50, 100}));
  EXPECT_EQ(mapped(*w, 10, 20), (std::array<float, 2>{-30, 20}));
  auto wh = field_transform(box, 8, true, BoxField::W, 80);
  ASSERT_TRUE(wh);
  EXPECT_EQ(mapped(*wh, 10, 20), (std::array<float, 2>{-30, -60}));
  // A zero-width selection divides by 0.001 and stops at a factor of 1,000,000.
  auto flat = field_transform({5, 5, 5, 9}, 0, false, BoxField::W, 5000);
  ASSERT_TRUE(flat);
  EXPECT_FLOAT_EQ((*flat)[0], 1000000.0f);
  // Nothing to do, or nothing sensible typed.
  EXPECT_FALSE(field_transform(box, 0, false, BoxField::Y, 20));
  EXPECT_FALSE(field_transform(box, 0, false, BoxField::H, NAN));
}

TEST(VectorPanelRules, RotateAndShearTurnAboutTheReferencePoint) {
  const std::array<float, 4> box{10, 20, 50, 100};
  const auto near = [](std::array<float, 2> a, std::array<float, 2> b) {
    return std::abs(a[0] - b[0]) < 1e-3f && std::abs(a[1] - b[1]) < 1e-3f;
  };
  // A quarter turn clockwise on the page (y down) about the top-left corner.
  auto turn = field_transform(box, 0, false, BoxField::Rotate, 90);
  ASSERT_TRUE(turn);
  EXPECT_TRUE(near(mapped(*turn, 10, 20), {10, 20})) << "the reference point stays";
  EXPECT_TRUE(near(mapped(*turn, 50, 20), {10, 60}));
  // Shear about the bottom row: that row stays, the top row moves by tan(45) x the height.
  auto shear = field_transform(box, 7, false, BoxField::Shear, 45);
  ASSERT_TRUE(shear);
  EXPECT_TRUE(near(mapped(*shear, 10, 100), {10, 100}));
  EXPECT_TRUE(near(mapped(*shear, 10, 20), {-70, 20}));
  // Beyond 85 degrees the shear stops at 85.
  auto steep = field_transform(box, 7, false, BoxField::Shear, 89);
  auto limit = field_transform(box, 7, false, BoxField::Shear, 85);
  ASSERT_TRUE(steep && limit);
  EXPECT_EQ(*steep, *limit);
  // A scrub back at 0 changes nothing.
  EXPECT_FALSE(field_transform(box, 4, false, BoxField::Rotate, 0));
  EXPECT_FALSE(field_transform(box, 4, false, BoxField::Shear, INFINITY));
}

TEST(VectorPanelRules, MixedNamesMatchWholeAndCaseSensitive) {
  ObjectPropertiesSummary s;
  s.mixed = {"Width", "Stroke details"};
  EXPECT_TRUE(summary_mixed(s, "Width"));
  EXPECT_FALSE(summary_mixed(s, "width"));
  EXPECT_FALSE(summary_mixed(s, "Stroke"));
}

TEST(VectorPanelRules, ObjectRowsFollowCollapsedGroupsAndSearches) {
  // Layer A: Group g (collapsed) holding Inner group holding "Star", then "Box"; layer B: "Dot".
  auto row = [](std::uint64_t id, std::uint32_t depth, std::string name, bool layer = false, bool children = false) {
    ObjectTreeRow r;
    r.id = id;
    r.depth = depth;
    r.name = std::move(name);
    r.layer = layer;
    r.has_children = children;
    r.kind = children ? "Group" : "Path";
    return r;
  };
  const std::vector<ObjectTreeRow> rows{row(100, 0, "A", true), row(1, 1, "g", false, true), row(2, 2, "Inner", false, true),
                                        row(3, 3, "Star"),       row(4, 1, "Box"),           row(200, 0, "B", true),
                                        row(5, 1, "Dot")};
  const auto collapsed_g = [](std::uint64_t id) { return id != 1; };
  EXPECT_EQ(object_rows_shown(rows, "", collapsed_g), (std::vector<bool>{true, true, false, false, true, true, true}))
      << "a collapsed group hides its whole subtree, not its next sibling";
  EXPECT_EQ(object_rows_shown(rows, "", [](std::uint64_t) { return true; }), std::vector<bool>(7, true));
  EXPECT_EQ(object_rows_shown(rows, "star", collapsed_g), (std::vector<bool>{true, true, true, true, false, true, false}))
      << "a deep match shows every ancestor, collapsed or not";
  EXPECT_EQ(object_rows_shown(rows, "group", collapsed_g), (std::vector<bool>{true, true, true, false, false, true, false}))
      << "the kind word is searched too";
  std::vector<ObjectTreeRow> badged = rows;
  badged[3].clone_source = "Petal";
  badged[6].symbol_name = "Leaf";
  EXPECT_EQ(object_rows_shown(badged, "petal", collapsed_g), (std::vector<bool>{true, true, true, true, false, true, false}))
      << "a clone is found by its source's name";
  EXPECT_EQ(object_rows_shown(badged, "leaf", collapsed_g), (std::vector<bool>{true, false, false, false, false, true, true}))
      << "an instance is found by its symbol's name";
}

// The shown rows kept between frames are what reading the rows whole gives, after every
// change that can alter them: other rows (a new list made where a freed one was too), another
// search, a group opened or closed; while none changes the rows are not read again.
TEST(VectorPanelRules, KeptShownRowsFollowEveryChangeAndNothingElse) {
  const auto tree = [](std::uint64_t seed) {
    ObjectTreeRows rows;
    for (std::uint64_t layer = 0; layer < 2; ++layer) {
      ObjectTreeRow l;
      l.id = l.layer_id = 900 + layer;
      l.layer = true;
      l.name = "Layer";
      rows.edit().push_back(l);
      for (std::uint64_t i = 1; i <= 30; ++i) {
        ObjectTreeRow r;
        r.id = layer * 100 + i;
        r.layer_id = l.id;
        r.depth = (i + seed) % 5 == 0 ? 1 : 2;
        r.has_children = r.depth == 1;
        r.kind = r.has_children ? "Group" : "Path";
        r.name = (i + seed) % 3 == 0 ? "Star" : "Box";
        rows.edit().push_back(r);
      }
    }
    return rows;
  };
  std::set<std::uint64_t> closed{5, 110};
  int reads = 0;
  const auto expanded = [&](std::uint64_t id) {
    ++reads;
    return !closed.contains(id);
  };
  const auto whole = [&](const ObjectTreeRows& rows, std::string_view query) {
    const std::vector<bool> flags = object_rows_shown(rows, query, [&](std::uint64_t id) { return !closed.contains(id); });
    std::vector<std::size_t> shown, layers;
    for (std::size_t i = 0; i < flags.size(); ++i)
      if (flags[i]) {
        if (rows[i].layer) layers.push_back(shown.size());
        shown.push_back(i);
      }
    return std::pair{shown, layers};
  };
  ObjectRowsShownCache cache;
  std::uint64_t generation = 0;
  const auto check = [&](const ObjectTreeRows& rows, std::string_view query, const char* what) {
    refresh_object_rows_shown(cache, rows, query, expanded, generation);
    const auto [shown, layers] = whole(rows, query);
    EXPECT_EQ(cache.shown, shown) << what;
    EXPECT_EQ(cache.layer_places, layers) << what;
  };
  std::optional<ObjectTreeRows> rows = tree(0);
  check(*rows, "", "first");
  reads = 0;
  check(*rows, "", "unchanged");
  EXPECT_EQ(reads, 0) << "the rows were read again with nothing changed";
  check(*rows, "star", "a search");
  check(*rows, "", "the search cleared");
  closed = {5};
  ++generation;
  check(*rows, "", "a group opened");
  rows.reset();
  rows = tree(1);  // often where the last list was
  check(*rows, "", "other rows");
  check(ObjectTreeRows{}, "", "no rows");
}

}  // namespace
}  // namespace quoril
