#include "vector/appearance_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vector/appearance_stack.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

VectorObject summary_square(std::uint64_t id) { return test::filled_rectangle(id, 0, 0, 10, 10, {200, 0, 0, 255}); }

VectorObject summary_text(std::uint64_t id, float line_spacing) {
  VectorObject o = summary_square(id);
  LiveText text;
  text.text = "Title";
  text.family = "Sans";
  text.line_spacing = line_spacing;
  o.live = text;
  return o;
}

std::vector<std::string> mixed_names(const std::vector<VectorObject>& objects) {
  VectorNodeList nodes;
  for (const VectorObject& o : objects) nodes.push_back(make_vector_node(o));
  std::vector<const VectorNode*> selection;
  for (const VectorNodeRef& n : nodes) selection.push_back(n.get());
  const AppearanceSummary s = summarize_selection_appearance(selection);
  return {s.mixed.begin(), s.mixed.end()};
}

using Names = std::vector<std::string>;

TEST(AppearanceSummary, NamesEachPropertyInWhichAnotherObjectDiffers) {
  const VectorObject plain = summary_square(1);
  VectorObject stroked = summary_square(2);
  stroked.appearance.rows.push_back(test::solid_stroke_row({0, 0, 0, 255}, 2));
  VectorObject second_stroke = stroked;
  second_stroke.id = 3;
  second_stroke.appearance.rows.push_back(test::solid_stroke_row({0, 0, 255, 255}, 8));
  VectorObject dashed = stroked;
  dashed.appearance.rows[1].dash = {4, 2};
  VectorObject faded = plain;
  faded.appearance.opacity = 0.5f;
  VectorObject multiplied = plain;
  multiplied.appearance.blend = BlendMode::Multiply;
  VectorObject nan_opacity = plain;
  nan_opacity.appearance.opacity = std::nanf("");
  VectorObject even_odd = plain;
  even_odd.appearance.rows[0].fill_rule = 1;

  struct Case {
    const char* what;
    std::vector<VectorObject> objects;
    Names mixed;
  };
  const Case cases[] = {
      {"one object", {stroked}, {}},
      {"only a lower second stroke", {stroked, second_stroke}, {"Appearance stack"}},
      {"a stroke beside none", {plain, stroked}, {"Stroke", "Width", "Cap", "Join", "Stroke details", "Appearance stack"}},
      {"dashes", {stroked, dashed}, {"Stroke details", "Appearance stack"}},
      {"opacity", {plain, faded}, {"Opacity"}},
      {"blend", {plain, multiplied}, {"Blend mode"}},
      // The reference meets itself: NaN equals nothing, even alone.
      {"a NaN opacity", {nan_opacity}, {"Opacity"}},
      {"fill rule", {plain, even_odd}, {"Fill", "Appearance stack"}},
      {"line spacing only", {summary_text(1, 1.0f), summary_text(2, 1.5f)}, {"Line spacing"}},
      {"one text object", {summary_text(1, 1.0f), plain}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(mixed_names(c.objects), c.mixed) << c.what;
}

TEST(AppearanceSummary, ReadsVisibleUnlockedObjectsInsideGroupsOnly) {
  VectorObject hidden = summary_square(2);
  hidden.hidden = true;
  hidden.appearance.opacity = 0.1f;
  VectorObject locked = summary_square(3);
  locked.locked = true;
  locked.appearance.blend = BlendMode::Screen;
  VectorObject inner = summary_square(4);
  inner.appearance.rows.push_back(test::solid_stroke_row({0, 0, 0, 255}, 3));
  VectorGroup group;
  group.id = 9;
  group.children = {make_vector_node(hidden), make_vector_node(locked), make_vector_node(inner)};
  const VectorNodeRef g = make_vector_node(group);
  const VectorNode* selection[] = {g.get()};
  const AppearanceSummary s = summarize_selection_appearance(selection);
  ASSERT_TRUE(s.appearance);
  EXPECT_EQ(s.appearance->rows.size(), 2u) << "the first visible, unlocked object inside the group";
  EXPECT_TRUE(s.mixed.empty());
  EXPECT_FALSE(s.text);
  EXPECT_FALSE(summary_mixes_appearance(s));

  const VectorNodeRef h = make_vector_node(hidden);
  const VectorNode* only_hidden[] = {h.get()};
  const AppearanceSummary none = summarize_selection_appearance(only_hidden);
  EXPECT_FALSE(none.appearance);
  EXPECT_TRUE(none.mixed.empty());
}

// A whole-stack edit lands only on the stack the panel showed, shared by every object; a
// fill row's leftover stroke details (width, caps) do not tell two fills apart.
TEST(AppearanceSummary, AStackReplacementNeedsTheShownStackOnEveryObjectAndAtMost128Rows) {
  const AppearanceItem stroke = test::solid_stroke_row({0, 0, 0, 255}, 2);
  AppearanceItem wider = stroke;
  wider.width = 3;
  VectorObject plain = summary_square(1);
  plain.appearance.rows.push_back(stroke);
  VectorObject leftover = plain;
  leftover.appearance.rows[0].width = 7;
  leftover.appearance.rows[0].cap = 1;
  VectorObject ruled = plain;
  ruled.appearance.rows[0].fill_rule = 1;
  VectorObject widened = plain;
  widened.appearance.rows[1] = wider;
  const std::vector<AppearanceItem> shown = plain.appearance.rows;
  struct Case {
    const char* what;
    std::vector<const VectorObject*> objects;
    std::vector<AppearanceItem> expected;
    std::size_t new_rows;
    StackReplacement result;
  };
  const Case cases[] = {
      {"the shown stack", {&plain}, shown, 1, StackReplacement::Apply},
      {"128 rows", {&plain}, shown, 128, StackReplacement::Apply},
      {"129 rows", {&plain}, shown, 129, StackReplacement::TooManyRows},
      {"an empty new list", {&plain}, shown, 0, StackReplacement::Apply},
      {"a fill row's stroke details", {&plain, &leftover}, shown, 1, StackReplacement::Apply},
      {"a fill rule", {&plain, &ruled}, shown, 1, StackReplacement::Stale},
      {"a stroke width", {&plain, &widened}, shown, 1, StackReplacement::Stale},
      {"a stack changed since shown", {&widened}, shown, 1, StackReplacement::Stale},
  };
  for (const Case& c : cases) {
    const std::vector<AppearanceItem> rows(c.new_rows, stroke);
    EXPECT_EQ(check_stack_replacement(summarize_stacks(c.objects), c.expected, rows), c.result) << c.what;
  }
}

}  // namespace
}  // namespace quoril
