// The Objects list through the real toolkit, headless: a long list draws only the rows in
// sight, and what it shows is what drawing every row shows.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/panel_frame.h"
#include "ui/vector/object_properties_summary.h"
#include "ui/vector/vector_panels.h"

namespace quoril {
namespace {

// Two graphic layers of 150 rows each, groups among the paths, one layer named longer.
ObjectPropertiesSummary long_list() {
  ObjectPropertiesSummary s;
  s.document_open = true;
  for (std::uint64_t layer = 0; layer < 2; ++layer) {
    ObjectTreeRow l;
    l.id = l.layer_id = 9000 + layer;
    l.layer = true;
    l.name = layer == 0 ? "Paths" : "More paths";
    s.tree.edit().push_back(l);
    for (std::uint64_t i = 1; i <= 150; ++i) {
      ObjectTreeRow r;
      r.id = layer * 1000 + i;
      r.layer_id = l.id;
      r.depth = i % 10 == 1 ? 1 : 2;
      r.has_children = r.depth == 1;
      r.group = r.has_children;
      r.kind = r.group ? "Group" : "Path";
      r.name = "Object " + std::to_string(r.id);
      s.tree.edit().push_back(r);
    }
  }
  return s;
}

// The item under each point down a column of the panel (every 4 points from `from` over
// `height`), scrolled by `scroll`, and where the list's room ends.
struct Column {
  std::vector<ImGuiID> items;
  float end = 0;
};
Column column_of(float window, float scroll, float x, float from, float height,
                 const std::function<void*(std::uint64_t)>& pictures, const std::function<void()>& settled = {}) {
  const ObjectPropertiesSummary s = long_list();
  Column out;
  test::PanelFrame panel{[&](std::vector<AppAction>& actions) {
                           ImGui::SetScrollY(scroll);
                           objects_panel(s, nullptr, actions, pictures);
                           out.end = ImGui::GetCursorPosY();
                         },
                         window};
  for (int i = 0; i < 3; ++i) panel.frame({-10, -10}, false);  // the scroll and the rows' pitch settle
  if (settled) settled();
  for (float y = from; y < from + height; y += 4) out.items.push_back(panel.frame({x, y - scroll}, false).first);
  return out;
}

TEST(ObjectsList, ALongListDrawsTheRowsInSightAsDrawingThemAllDoes) {
  std::vector<std::uint64_t> asked;
  const auto pictures = [&](std::uint64_t id) -> void* {
    asked.push_back(id);
    return nullptr;
  };
  // All 302 rows in one tall window, against a short one scrolled into the middle (its
  // edges left out: the window's padding there is no row's).
  constexpr float kScroll = 3000, kShort = 700, kEdge = 12;
  for (const float x : {30.0f, 250.0f}) {
    SCOPED_TRACE(x);
    const Column whole = column_of(8000, 0, x, kScroll + kEdge, kShort - 2 * kEdge, {});
    const Column seen = column_of(kShort, kScroll, x, kScroll + kEdge, kShort - 2 * kEdge, pictures, [&] { asked.clear(); });
    ASSERT_EQ(whole.items.size(), seen.items.size());
    std::size_t rows_hit = 0;
    for (std::size_t i = 0; i < whole.items.size(); ++i) {
      EXPECT_EQ(seen.items[i], whole.items[i]) << "at " << kScroll + kEdge + 4 * float(i);
      rows_hit += whole.items[i] != 0;
    }
    EXPECT_GT(rows_hit, 20u) << "the column crossed no rows";
    EXPECT_NEAR(seen.end, whole.end, 0.5f) << "the list's room differs from that of all its rows";
    EXPECT_GT(whole.end, kScroll + kShort) << "the tall window holds no rows past the short one's view";
  }
  // Once settled, only the rows in sight asked for their pictures: a short window's worth.
  ASSERT_FALSE(asked.empty());
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  EXPECT_LT(asked.size(), 100u) << "pictures asked for rows out of sight";
  EXPECT_GT(asked.front(), 100u) << "the rows at the top, out of sight, asked for theirs";
}

// The rows a page above and below those in sight are asked for next, nearest first, so
// that a scroll finds its next rows pictured; rows further off are not.
TEST(ObjectsList, TheRowsNearThoseInSightAreAskedForNearestFirst) {
  const ObjectPropertiesSummary s = long_list();
  std::vector<std::uint64_t> order;  // the object rows' ids, top to bottom
  for (const ObjectTreeRow& r : s.tree)
    if (!r.layer) order.push_back(r.id);
  const auto place = [&](std::uint64_t id) { return std::size_t(std::find(order.begin(), order.end(), id) - order.begin()); };
  std::vector<std::uint64_t> seen, near;
  test::PanelFrame panel{[&](std::vector<AppAction>& actions) {
                           ImGui::SetScrollY(3000);
                           objects_panel(
                               s, nullptr, actions,
                               [&](std::uint64_t id) -> void* {
                                 seen.push_back(id);
                                 return nullptr;
                               },
                               [&](std::uint64_t id) { near.push_back(id); });
                         },
                         700};
  for (int i = 0; i < 3; ++i) panel.frame({-10, -10}, false);
  seen.clear();
  near.clear();
  panel.frame({-10, -10}, false);
  ASSERT_FALSE(seen.empty());
  ASSERT_FALSE(near.empty());
  std::vector<std::size_t> sight;
  for (std::uint64_t id : seen) sight.push_back(place(id));
  const auto [lo, hi] = std::minmax_element(sight.begin(), sight.end());
  const std::size_t page = std::max<std::size_t>(*hi - *lo + 1, 8);
  EXPECT_EQ(place(near[0]), *hi + 1) << "the row just below those in sight comes first";
  EXPECT_EQ(place(near[1]), *lo - 1) << "then the one just above";
  for (std::uint64_t id : near) {
    const std::size_t at = place(id);
    EXPECT_TRUE(at < *lo || at > *hi) << "row " << at << " is in sight";
    EXPECT_LE(at < *lo ? *lo - at : at - *hi, page) << "row " << at << " is more than a page away";
  }
}

}  // namespace
}  // namespace quoril
