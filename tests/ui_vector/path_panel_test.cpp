// The Path panel through the real toolkit, headless: which of its buttons a selection enables
// (a disabled one posts nothing), and the offset the buttons send once it was dragged.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "support/panel_frame.h"
#include "ui/vector/object_properties_summary.h"
#include "ui/vector/vector_panels.h"

namespace quoril {
namespace {

using T = ActionTag;

class PathPanelRows : public ::testing::Test {
 protected:
  ObjectPropertiesSummary summary;
  test::PanelFrame panel{[this](std::vector<AppAction>& out) { path_panel(summary, nullptr, out); }};
  std::vector<AppAction>& actions = panel.actions;

  std::pair<ImGuiID, bool> frame(ImVec2 pointer, bool down) { return panel.frame(pointer, down); }
  std::map<ImGuiID, std::pair<ImVec2, bool>> items() { return panel.items(); }
  void click(ImVec2 at) { panel.click(at); }
  // What clicking each enabled item posts, as tags with their byte payload where they have one.
  std::multiset<std::pair<T, int>> posted_by_clicking(const std::map<ImGuiID, std::pair<ImVec2, bool>>& found) {
    std::multiset<std::pair<T, int>> out;
    for (const auto& [id, item] : found) {
      actions.clear();
      click(item.first);
      for (const AppAction& a : actions) {
        const auto* byte = a.get<std::uint8_t>();
        out.emplace(a.tag, byte ? int(*byte) : -1);
      }
    }
    return out;
  }
};

// One object enables only Outline of the ten pathfinder buttons and not Make Compound; two
// enable them all; Release Compound follows the compound path in the selection.
TEST_F(PathPanelRows, TheSelectionEnablesThePathfinderButtons) {
  struct Case {
    std::size_t selected;
    bool compound;
    std::size_t disabled;  // pathfinder buttons, Make Compound and Release Compound left off
    std::vector<int> operations;
    bool make, release;
  };
  for (const Case& c : {Case{1, false, 11, {6}, false, false}, Case{1, true, 10, {6}, false, true},
                        Case{2, false, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true, false}}) {
    SCOPED_TRACE(c.selected * 10 + c.compound);
    summary = {};
    summary.document_open = true;
    summary.selected_objects = c.selected;
    summary.has_object_selection = true;
    summary.compound_selected = c.compound;
    const auto found = items();
    std::size_t disabled = 0;
    for (const auto& [id, item] : found) disabled += item.second;
    EXPECT_EQ(disabled, c.disabled);
    const std::multiset<std::pair<T, int>> posted = posted_by_clicking(found);
    std::multiset<std::pair<T, int>> expected{{T::OffsetPath, -1}, {T::SetLiveOffset, -1}, {T::SimplifyPaths, -1},
                                              {T::VectorOutlineStroke, -1}};
    for (int op : c.operations) expected.emplace(T::VectorCombinePaths, op);
    if (c.make) expected.emplace(T::VectorCompound, -1);
    if (c.release) expected.emplace(T::VectorReleaseCompound, -1);
    EXPECT_EQ(posted, expected);
  }
}

// The offset starts at 10 px; the value dragged to is what Offset Path sends from then on,
// and a drag past the range stops at its end.
TEST_F(PathPanelRows, OffsetPathSendsTheDistanceLastDragged) {
  summary.document_open = true;
  summary.selected_objects = 1;
  summary.has_object_selection = true;
  // The first two items of the panel, top to bottom, are the offset field and Offset Path.
  std::vector<std::pair<ImVec2, ImGuiID>> row;
  for (const auto& [id, item] : items()) row.emplace_back(item.first, id);
  std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) {
    return a.first.y != b.first.y ? a.first.y < b.first.y : a.first.x < b.first.x;
  });
  ASSERT_GE(row.size(), 2u);
  const ImVec2 field = row[0].first;
  ImVec2 button = row[1].first;
  for (const auto& r : row)
    if (r.first.y == field.y && r.first.x > field.x && r.second != row[0].second) {
      button = r.first;
      break;
    }
  auto offset_sent = [&] {
    actions.clear();
    click(button);
    const auto* d = actions.size() == 1 && actions[0].tag == T::OffsetPath ? actions[0].get<float>() : nullptr;
    return d ? *d : NAN;
  };
  EXPECT_FLOAT_EQ(offset_sent(), 10.0f);
  // Dragged left by 30 points at half a unit per point, then far past the range's end.
  for (const auto& [moved, sent] : {std::pair{30.0f, -5.0f}, std::pair{20000.0f, -2000.0f}}) {
    frame(field, false);
    frame(field, true);
    for (float step : {moved / 3, moved * 2 / 3, moved}) frame({field.x - step, field.y}, true);
    frame({field.x - moved, field.y}, false);
    EXPECT_FLOAT_EQ(offset_sent(), sent) << moved;
  }
}

}  // namespace
}  // namespace quoril
