// The Panel tool's geometry: drawing, handles, drags and edge snapping.
#include "tools/shapes/comic_panel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoril {
namespace {

constexpr float kQuarter = 1.57079633f;

Panel rect(float x0, float y0, float x1, float y1, float rotation = 0) {
  Panel p;
  p.x0 = x0, p.y0 = y0, p.x1 = x1, p.y1 = y1, p.rotation = rotation;
  return p;
}

void expect_rect(const Panel& p, float x0, float y0, float x1, float y1) {
  EXPECT_NEAR(p.x0, x0, 1e-3);
  EXPECT_NEAR(p.y0, y0, 1e-3);
  EXPECT_NEAR(p.x1, x1, 1e-3);
  EXPECT_NEAR(p.y1, y1, 1e-3);
}

TEST(ComicPanel, DrawingNeedsFourPixelsEachWay) {
  EXPECT_FALSE(drawn_panel({10, 10}, {13, 60}));
  EXPECT_FALSE(drawn_panel({10, 10}, {60, 13.9f}));
  const auto p = drawn_panel({14, 14}, {10, 10});
  ASSERT_TRUE(p);
  expect_rect(*p, 10, 10, 14, 14);
}

TEST(ComicPanel, InsideTestFollowsTheTurnAndTopmostWins) {
  const Panel turned = rect(0, 40, 100, 60, kQuarter);  // a 100 x 20 bar stood upright about (50, 50)
  EXPECT_TRUE(point_in_panel(turned, {50, 5}));
  EXPECT_FALSE(point_in_panel(turned, {5, 50}));
  const Panel list[] = {rect(0, 0, 100, 100), rect(40, 40, 60, 60)};
  EXPECT_EQ(topmost_panel_at(list, {50, 50}), 1u);
  EXPECT_EQ(topmost_panel_at(list, {10, 10}), 0u);
  EXPECT_FALSE(topmost_panel_at(list, {150, 10}));
}

TEST(ComicPanel, HandlesInTheirOrderWithinTwelveWindowPixels) {
  const Panel p = rect(100, 100, 200, 160);
  const auto doubled = [](PanelPoint q) { return PanelPoint{q[0] * 2, q[1] * 2}; };  // 2 window pixels a canvas pixel
  struct Case {
    PanelPoint pointer;
    std::optional<PanelHandleHit> want;
  } cases[] = {
      {{300, 200 - 28}, PanelHandleHit{PanelDragKind::Rotate, 0}},  // 14 canvas pixels above the top middle
      {{208, 208}, PanelHandleHit{PanelDragKind::Corner, 0}},
      {{400, 320}, PanelHandleHit{PanelDragKind::Corner, 2}},
      {{300, 311}, PanelHandleHit{PanelDragKind::Edge, 2}},
      {{200, 260}, PanelHandleHit{PanelDragKind::Edge, 3}},
      {{300, 260}, std::nullopt},
      {{200, 213}, std::nullopt},  // 13 window pixels from the corner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer[0]);
    EXPECT_EQ(panel_handle_at(p, c.pointer, 2.0f, doubled), c.want);
  }
}

TEST(ComicPanel, DragsKeepTheOppositeSideAndAMinimumSize) {
  const Panel start = rect(10, 10, 50, 30);
  const auto drag = [&](PanelDragKind kind, std::uint8_t index, PanelPoint anchor, PanelPoint to) {
    return dragged_panel(PanelEditStart{{kind, index}, anchor, start}, to);
  };
  expect_rect(drag(PanelDragKind::Move, 0, {20, 20}, {25, 17}), 15, 7, 55, 27);
  // Bottom-right corner: the top-left stays.
  expect_rect(drag(PanelDragKind::Corner, 2, {50, 30}, {70, 50}), 10, 10, 70, 50);
  // Past the opposite corner the panel flips over to the other side.
  expect_rect(normalised_panel(drag(PanelDragKind::Corner, 2, {50, 30}, {0, 0})), 0, 0, 10, 10);
  // Onto the opposite corner: 4 x 4 at the least.
  const Panel tiny = drag(PanelDragKind::Corner, 2, {50, 30}, {10, 10});
  EXPECT_NEAR(tiny.x1 - tiny.x0, 4, 1e-4);
  EXPECT_NEAR(tiny.y1 - tiny.y0, 4, 1e-4);
  // The right edge follows the pointer, never closer than 4 pixels to the left one.
  expect_rect(drag(PanelDragKind::Edge, 1, {50, 20}, {80, 99}), 10, 10, 80, 30);
  expect_rect(drag(PanelDragKind::Edge, 1, {50, 20}, {0, 20}), 10, 10, 14, 30);
  expect_rect(drag(PanelDragKind::Edge, 0, {30, 10}, {30, 40}), 10, 26, 50, 30);
  // Turning: the angle swept about the centre (30, 20).
  const Panel turned = drag(PanelDragKind::Rotate, 0, {30, 0}, {50, 20});
  EXPECT_NEAR(turned.rotation, kQuarter, 1e-5);
  expect_rect(turned, 10, 10, 50, 30);
}

TEST(ComicPanel, CornerDragOfATurnedPanelKeepsTheOppositeCornerInPlace) {
  const Panel start = rect(0, 0, 40, 20, 0.5f);
  const auto fixed = panel_corners(start)[0];
  const Panel p = dragged_panel(PanelEditStart{{PanelDragKind::Corner, 2}, {}, start}, {60, 60});
  const auto after = panel_corners(p)[0];
  EXPECT_NEAR(after[0], fixed[0], 1e-3);
  EXPECT_NEAR(after[1], fixed[1], 1e-3);
  EXPECT_EQ(p.rotation, 0.5f);
}

TEST(ComicPanel, EdgesSnapWithinTenWindowPixels) {
  const Panel others[] = {rect(100, 100, 200, 200), rect(0, 0, 50, 50, 0.2f)};
  const PanelSnapLines lines = panel_snap_lines(others, std::nullopt);
  // The turned panel gives no lines.
  EXPECT_EQ(lines.xs, (std::vector<float>{100, 200}));
  EXPECT_EQ(lines.ys, (std::vector<float>{100, 200}));
  struct Case {
    float x0, want;
  } cases[] = {{95.1f, 100}, {104.9f, 100}, {105.1f, 105.1f}, {150, 150}};
  for (const Case& c : cases) {
    Panel p = rect(c.x0, 300, 400, 400);
    snap_panel_edges(p, lines, 2.0f);  // zoom 2: 5 canvas pixels
    EXPECT_FLOAT_EQ(p.x0, c.want) << c.x0;
  }
  // The excluded panel gives no lines; on a tie the first line listed wins.
  EXPECT_TRUE(panel_snap_lines(others, 0).xs.empty());
  Panel tie = rect(150, 0, 400, 10);
  snap_panel_edges(tie, PanelSnapLines{{148, 152}, {}}, 1.0f);
  EXPECT_FLOAT_EQ(tie.x0, 148);
}

// On a Book page the edges also snap to the page lines: with bleed 20, at zoom 2 (5 canvas
// pixels) an edge 4.9 pixels from the trim line snaps to it, 5.1 pixels away it does not.
TEST(ComicPanel, PageLinesOfABookPage) {
  const PanelSnapLines page = page_snap_lines(20, 20, 200, 300);
  EXPECT_EQ(page.xs, (std::vector<float>{0, 200, 20, 180, 40, 160}));
  EXPECT_EQ(page.ys, (std::vector<float>{0, 300, 20, 280, 40, 260}));
  const PanelSnapLines lines = panel_snap_lines({}, std::nullopt, page);
  for (auto [x0, want] : {std::pair{24.9f, 20.0f}, std::pair{25.1f, 25.1f}}) {
    Panel p = rect(x0, 100, 120, 200);
    snap_panel_edges(p, lines, 2.0f);
    EXPECT_FLOAT_EQ(p.x0, want) << x0;
  }

  struct Case {
    bool book, document, manager, panels;
    float bleed, safe;
    bool want;
  } cases[] = {
      {true, true, false, false, 0.4f, 0.5f, false},  // no panels, no margins worth showing
      {true, true, false, false, 0.6f, 0.0f, true},
      {true, true, false, false, 0.0f, 0.6f, true},
      {true, true, false, true, 0.0f, 0.0f, true},
      {true, true, true, true, 20, 10, false},  // the page manager covers the canvas
      {false, true, false, true, 20, 10, false},
      {true, false, false, true, 20, 10, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(page_overlay_visible(c.book, c.document, c.manager, c.panels, c.bleed, c.safe), c.want)
        << c.book << c.document << c.manager << c.panels << c.bleed << ' ' << c.safe;
}

// The overlay's coverage and fill images: cells inside a panel are covered, a later fill lies
// over an earlier one, the rest of a filled panel's box takes its colour without alpha, and a
// panel that is not finite or lies off the canvas is passed over.
TEST(ComicPanel, OverlayImages) {
  Panel a = rect(0, 0, 50, 50);
  a.fill_rgba = std::array<std::uint8_t, 4>{10, 20, 30, 255};
  Panel b = rect(30, 30, 80, 80);
  b.rotation = 0.5f;
  b.fill_rgba = std::array<std::uint8_t, 4>{200, 0, 0, 128};
  const Panel lost = rect(NAN, 0, 10, 10);
  const Panel far = rect(-5000, -5000, 1e9f, 20);  // clamped to the grid
  const Panel panels[] = {a, b, lost, far};
  const PanelOverlayImages img = build_panel_overlay_images(panels, 100, 100, 10, 10);
  const auto cover = [&](int i, int j) { return img.coverage[std::size_t(j) * 10 + i]; };
  const auto fill = [&](int i, int j) {
    const std::uint8_t* p = img.fill.data() + (std::size_t(j) * 10 + i) * 4;
    return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(cover(2, 2), 255);
  EXPECT_EQ(fill(2, 2), (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
  EXPECT_EQ(fill(4, 4), (std::array<std::uint8_t, 4>{200, 0, 0, 128})) << "the later panel on top";
  EXPECT_EQ(cover(9, 9), 0);
  EXPECT_EQ(cover(8, 2), 0);
  EXPECT_EQ(fill(8, 2), (std::array<std::uint8_t, 4>{200, 0, 0, 0})) << "in the turned panel's box, outside it";
  EXPECT_EQ(cover(5, 1), 255) << "the wide panel along the top is clamped to the grid";
  EXPECT_EQ(cover(9, 5), 0);

  EXPECT_EQ(panel_paper_linear({255, 255, 255}), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_NEAR(panel_paper_linear({128, 0, 10})[0], 0.2158605f, 1e-6);
  EXPECT_NEAR(panel_paper_linear({128, 0, 10})[2], 10 / 255.0f / 12.92f, 1e-7);
}

}  // namespace
}  // namespace quoril
