// Align and distribute on boxes of plain rectangles: the references, the minimum counts and
// the moves that leave no change.
#include <gtest/gtest.h>

#include "vector/commands/object_align.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

std::vector<SceneSnapshot> row_of_three() {
  return {{{make_vector_node(test::filled_rectangle(1, 10, 10, 20, 20, {255, 0, 0, 255})),
            make_vector_node(test::filled_rectangle(2, 40, 30, 50, 40, {0, 255, 0, 255})),
            make_vector_node(test::filled_rectangle(3, 100, 50, 120, 60, {0, 0, 255, 255}))},
           1}};
}

// The x translation each node ended with.
std::vector<float> moved_x(const std::vector<SceneChange>& changes) {
  std::vector<float> out;
  if (changes.empty()) return {0, 0, 0};
  for (const VectorNodeRef& n : changes[0].after) out.push_back(n->object()->transform[4]);
  return out;
}

TEST(ObjectAlign, ReferencesAndDistribution) {
  const std::array<float, 4> canvas{0, 0, 200, 100};
  struct Case {
    std::vector<std::uint64_t> selection;
    AlignRequest request;
    std::vector<float> x;
  };
  const Case cases[] = {
      {{2}, {0, 2, 0, 0}, {0, -40, 0}},            // left edge to the canvas
      {{2}, {0, 1, 0, 0}, {0, 0, 0}},              // one object to its own bounds: nothing
      {{1, 3}, {2, 4, 0, 0}, {100, 0, 0}},         // right edges to the last selected
      {{1, 3}, {0, 3, 0, 0}, {0, 0, -90}},         // left edges to the first selected
      {{1, 2}, {6, 1, 0, 0}, {0, 0, 0}},           // centres of two: nothing
      {{1, 2, 3}, {6, 1, 0, 0}, {0, 17.5f, 0}},    // centre of the middle between the outer two
      {{1, 2, 3}, {8, 1, 1, 10.0f}, {0, -10, -50}},  // fixed spacing 10 from the leftmost
      {{1, 2, 3}, {8, 1, 1, -4.0f}, {0, -20, -70}},  // negative spacing: touching
  };
  for (const Case& c : cases) {
    auto changes = align_objects(row_of_three(), c.selection, c.request, canvas, std::nullopt);
    ASSERT_TRUE(changes);
    EXPECT_EQ(moved_x(*changes), c.x) << int(c.request.operation) << " ref " << int(c.request.reference);
  }
  auto no_artboard = align_objects(row_of_three(), std::vector<std::uint64_t>{1, 2}, {0, 0, 0, 0}, canvas, std::nullopt);
  ASSERT_FALSE(no_artboard);
  EXPECT_EQ(no_artboard.error(), kNoActiveArtboardBody);
  auto to_artboard = align_objects(row_of_three(), std::vector<std::uint64_t>{1}, {3, 0, 0, 0}, canvas, std::array<float, 4>{0, 5, 50, 50});
  ASSERT_TRUE(to_artboard);
  ASSERT_EQ(to_artboard->size(), 1u);
  EXPECT_EQ((*to_artboard)[0].after[0]->object()->transform[5], -5.0f);
}

}  // namespace
}  // namespace quoril
