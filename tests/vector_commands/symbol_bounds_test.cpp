// Where a symbol's artwork lies, for placing its instances: the union of its leaves under
// their group transforms, never thinner than one unit, from the first definition of an id.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vector/commands/symbol_bounds.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

std::shared_ptr<const SymbolDefinition> symbol_of(std::uint64_t id, VectorNodeList roots) {
  SymbolDefinition s;
  s.id = id;
  s.roots = std::move(roots);
  return std::make_shared<const SymbolDefinition>(std::move(s));
}

TEST(SymbolDefinitionBounds, LeavesUniteUnderTheirGroupsAndNoSideIsShorterThanOne) {
  const std::array<std::uint8_t, 4> ink{0, 0, 0, 255};
  // The leaf covers 0 to 10 in its own space and 200 to 210 once the group's shift is applied.
  VectorGroup moved;
  moved.id = 20;
  moved.transform = {1, 0, 0, 1, 200, 0};
  moved.children = {make_vector_node(test::filled_rectangle(21, 0, 0, 10, 10, ink))};
  // A single NaN in the matrix is enough to make the leaf's bounds non-finite. The leaf must be
  // skipped, or it would spoil the union for its siblings.
  VectorObject nowhere = test::filled_rectangle(30, 0, 0, 1, 1, ink);
  nowhere.transform = {std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, 0, 0};
  // An object without subpaths has no extent at all, a second way for a leaf to contribute
  // nothing.
  VectorObject empty;
  empty.id = 31;
  const std::vector<std::shared_ptr<const SymbolDefinition>> symbols{
      symbol_of(1, {make_vector_node(test::filled_rectangle(2, 0, 5, 100, 5, ink))}),  // a flat line
      symbol_of(1, {make_vector_node(test::filled_rectangle(3, 0, 0, 500, 500, ink))}),
      symbol_of(4, {make_vector_node(test::filled_rectangle(5, 0, 0, 10, 20, ink)), make_vector_node(moved),
                    make_vector_node(nowhere)}),
      symbol_of(6, {make_vector_node(nowhere), make_vector_node(empty)}),
      symbol_of(7, {}),
  };
  struct Case {
    const char* what;
    std::uint64_t id;
    std::optional<BoundsRect> expected;
  };
  // For id 4, the leaf 0,0 to 10,20 and the moved leaf 200,0 to 210,10 unite to 0,0 to 210,20. For
  // id 1, y runs from 5 to 5 and is widened to 6. When nothing can be measured the result is
  // empty, not a rectangle of zero size.
  const Case cases[] = {
      {"a horizontal line is one unit tall; the second definition of id 1 is not read", 1, BoundsRect{0, 5, 100, 6}},
      {"a group's transform moves its leaves; a leaf without finite bounds is left out", 4, BoundsRect{0, 0, 210, 20}},
      {"no leaf with finite bounds", 6, std::nullopt},
      {"no artwork", 7, std::nullopt},
      {"an unknown id", 99, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(symbol_definition_bounds(symbols, c.id), c.expected) << c.what;
}

}  // namespace
}  // namespace quoril
