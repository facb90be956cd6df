// The Artboard tool's drag: what a press picks (a handle of the active artboard, its inside,
// another artboard, empty canvas), how moves, resizes and new rectangles are held in the
// canvas, and the one edit a release makes (or none for a click or a tiny drag).
#include <gtest/gtest.h>

#include "vector/artboard_drag.h"

namespace quoril {
namespace {

constexpr CanvasBounds kDragCanvas{200, 150};

// Artboard 1 fills the left half; artboard 2, active, sits on the right.
Deliverables drag_boards() {
  Deliverables d;
  d.artboards = {Artboard{1, "Artboard 1", {0, 0, 100, 150}}, Artboard{2, "Poster", {120, 20, 180, 80}}};
  d.active = 2;
  d.next_id = 3;
  return d;
}

ArtboardDrag dragged(std::array<float, 2> from, std::array<float, 2> to, const Deliverables& d = drag_boards()) {
  ArtboardDrag drag = begin_artboard_drag(d, from, 4);
  update_artboard_drag(drag, to, kDragCanvas);
  return drag;
}

TEST(ArtboardDrag, APressPicksAHandleTheInsideAnotherBoardOrEmptyCanvas) {
  struct Case {
    std::array<float, 2> at;
    ArtboardDrag::Mode mode;
    std::uint8_t handle;
    std::uint64_t id;
    bool activated;
  };
  const Case cases[] = {
      {{121, 19}, ArtboardDrag::Mode::Resize, 0, 2, false},   // near the top-left corner
      {{180, 50}, ArtboardDrag::Mode::Resize, 5, 2, false},   // the right edge's middle
      {{150, 60}, ArtboardDrag::Mode::Move, 0, 2, false},     // inside the active one
      {{50, 50}, ArtboardDrag::Mode::Move, 0, 1, true},       // inside the other: it turns active
      {{150, 120}, ArtboardDrag::Mode::New, 0, 0, false},     // empty canvas
  };
  for (const Case& c : cases) {
    const ArtboardDrag drag = begin_artboard_drag(drag_boards(), c.at, 4);
    EXPECT_EQ(drag.mode, c.mode) << c.at[0] << "," << c.at[1];
    EXPECT_EQ(drag.handle, c.handle) << c.at[0] << "," << c.at[1];
    EXPECT_EQ(drag.artboard_id, c.id) << c.at[0] << "," << c.at[1];
    EXPECT_EQ(drag.activated, c.activated) << c.at[0] << "," << c.at[1];
  }
}

TEST(ArtboardDrag, RectanglesStayInTheCanvasAndCrossedEdgesSwap) {
  EXPECT_EQ(dragged({150, 60}, {200, 60}).current_rect, (ArtboardRect{140, 20, 200, 80})) << "moved to the edge";
  // The top-left handle dragged past the bottom-right corner: the edges swap.
  EXPECT_EQ(dragged({120, 20}, {190, 100}).current_rect, (ArtboardRect{180, 80, 190, 100}));
  EXPECT_EQ(dragged({150, 120}, {250, 200}).current_rect, (ArtboardRect{150, 120, 200, 150})) << "a new one clamped";
  EXPECT_EQ(dragged({150, 120}, {-50, 130}).current_rect, (ArtboardRect{0, 120, 150, 130}));
  EXPECT_EQ(dragged({-50, 120}, {-20, 130}).current_rect, (ArtboardRect{0, 120, 1, 130})) << "wholly left of the canvas";
  // A board as large as the canvas does not move.
  Deliverables whole;
  whole.artboards = {Artboard{1, "Artboard 1", {0, 0, 200, 150}}};
  whole.active = 1;
  whole.next_id = 2;
  EXPECT_EQ(dragged({100, 70}, {130, 90}, whole).current_rect, (ArtboardRect{0, 0, 200, 150}));
}

TEST(ArtboardDrag, TheReleaseMakesOneEditOrNone) {
  const auto edit_of = [](const ArtboardDrag& drag) { return finish_artboard_drag(drag); };
  EXPECT_FALSE(edit_of(begin_artboard_drag(drag_boards(), {150, 120}, 4))) << "a click on empty canvas";
  EXPECT_FALSE(edit_of(dragged({150, 100}, {153, 150}))) << "3 wide adds nothing";
  EXPECT_FALSE(edit_of(begin_artboard_drag(drag_boards(), {150, 60}, 4))) << "a click inside the active one";

  const auto added = edit_of(dragged({150, 100}, {154, 104}));
  ASSERT_TRUE(added);
  const auto* place = std::get_if<PlaceArtboard>(&*added);
  ASSERT_TRUE(place);
  EXPECT_FALSE(place->id);
  auto applied = edit_deliverables(drag_boards(), *added, {kDragCanvas, std::unexpected(std::string()), {}});
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->artboards.back().name, "Artboard 3");
  EXPECT_EQ(applied->artboards.back().rect, (ArtboardRect{150, 100, 154, 104}));
  EXPECT_EQ(applied->active, 3u);

  const auto activated = edit_of(begin_artboard_drag(drag_boards(), {50, 50}, 4));
  ASSERT_TRUE(activated);
  EXPECT_EQ(std::get<SetActiveArtboard>(*activated).id, 1u) << "a click on another board activates it";

  const auto moved = edit_of(dragged({50, 50}, {60, 50}));
  ASSERT_TRUE(moved);
  EXPECT_EQ(std::get<PlaceArtboard>(*moved).id, 1u);
  EXPECT_EQ(std::get<PlaceArtboard>(*moved).rect, (ArtboardRect{10, 0, 110, 150}));
  EXPECT_EQ(std::get<SetActiveArtboard>(*edit_of(dragged({50, 50}, {40, 50}))).id, 1u)
      << "held at the canvas edge it stays where it was: only the activation is left";

  // The 257th artboard is refused by the lists' own rule.
  Deliverables full;
  for (std::uint64_t i = 1; i <= kMaxArtboards; ++i) full.artboards.push_back(Artboard{i, "A", {0, 0, 10, 10}});
  full.next_id = kMaxArtboards + 1;
  auto refused = edit_deliverables(full, PlaceArtboard{std::nullopt, {10, 10, 20, 20}}, {kDragCanvas, std::unexpected(std::string()), {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "A document supports at most 256 artboards and 256 export sets.");
}

}  // namespace
}  // namespace quoril
