// The Objects rows' pictures: an object fitted and centred in 32 x 32 straight-alpha pixels,
// hairlines widened, nothing for an object with no outline; the cache draws the pictures of
// the rows asked for, at most 64 a pass, again only what changed (moved, shown again), keeps
// no more than its bound and rests once the rows asked for are pictured.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/tools/object_thumbnails.h"
#include "app/app_fixture.h"
#include "app/panels/workspace_host.h"
#include "document/layers.h"
#include "tools/vector/object_picks.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"
#include "app/workspace_state.h"

namespace quoril {
namespace {

using ThumbPixel = std::array<int, 4>;

ThumbPixel thumb_pixel(const std::vector<std::uint8_t>& px, int x, int y) {
  const std::size_t at = (std::size_t(y) * kObjectThumbSide + std::size_t(x)) * 4;
  return {px[at], px[at + 1], px[at + 2], px[at + 3]};
}

VectorObject thumb_line(std::uint64_t id, float length, float width) {
  VectorObject line;
  line.id = id;
  SubPath sp;
  for (VectorPoint p : {VectorPoint{0, 0}, VectorPoint{length, 0}}) sp.anchors.push_back({p, p, p});
  line.subpaths = {sp};
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = SolidPaint{{0, 0, 255, 255}, std::nullopt, 1.0f};
  stroke.width = width;
  line.appearance.rows = {stroke};
  return line;
}

TEST(ObjectThumbnailPicture, FitsTheObjectInTheMiddleInStraightAlpha) {
  // A wide half-transparent red box far from the origin: centred all the same, its colour
  // not darkened by its alpha.
  const VectorObject box = test::filled_rectangle(1, 5000, 5000, 5400, 5100, {200, 0, 0, 128});
  const auto px = render_object_thumbnail(box, kIdentityTransform);
  ASSERT_TRUE(px);
  ASSERT_EQ(px->size(), std::size_t{kObjectThumbSide} * kObjectThumbSide * 4);
  const ThumbPixel centre = thumb_pixel(*px, 16, 16);
  EXPECT_NEAR(centre[0], 200, 4);
  EXPECT_EQ(centre[1], 0);
  EXPECT_NEAR(centre[3], 128, 2);
  EXPECT_GT(thumb_pixel(*px, 3, 16)[3], 0) << "28 pixels wide, from x = 2";
  EXPECT_EQ(thumb_pixel(*px, 0, 16)[3], 0);
  EXPECT_EQ(thumb_pixel(*px, 16, 2)[3], 0) << "a quarter as tall, centred";
  EXPECT_EQ(thumb_pixel(*px, 16, 29)[3], 0);
  EXPECT_GT(thumb_pixel(*px, 16, 14)[3], 0);

  // The world transform moves and scales it; the picture stays the same.
  const VectorObject unit = test::filled_rectangle(1, 0, 0, 4, 1, {200, 0, 0, 128});
  const auto moved = render_object_thumbnail(unit, {100, 0, 0, 100, 5000, 5000});
  ASSERT_TRUE(moved);
  EXPECT_EQ(thumb_pixel(*moved, 16, 16), centre);
}

TEST(ObjectThumbnailPicture, AHairlineShowsAndNoOutlineGivesNoPicture) {
  // A 0.1-unit line 2,000 units long: 1.5 pixels at least, where the plain scale gives 0.0014.
  const auto px = render_object_thumbnail(thumb_line(1, 2000, 0.1f), kIdentityTransform);
  ASSERT_TRUE(px);
  int painted_rows = 0, strongest = 0;
  for (int y = 0; y < int(kObjectThumbSide); ++y) {
    const int a = thumb_pixel(*px, 16, y)[3];
    painted_rows += a > 0;
    strongest = std::max(strongest, a);
  }
  EXPECT_GE(painted_rows, 2);
  EXPECT_GT(strongest, 150);

  VectorObject empty;
  empty.id = 2;
  empty.appearance = thumb_line(2, 1, 1).appearance;
  EXPECT_FALSE(render_object_thumbnail(empty, kIdentityTransform));
  VectorObject lone = thumb_line(3, 0, 1);
  lone.subpaths[0].anchors.resize(1);
  EXPECT_FALSE(render_object_thumbnail(lone, kIdentityTransform)) << "a lone point is one path element";
}

struct ObjectThumbnailPasses : ::testing::Test {
  DocumentLayers layers;
  ObjectThumbnailCache cache;
  int uploads = 0;
  ThumbnailUpload upload = [this](std::span<const std::uint8_t> rgba) {
    EXPECT_EQ(rgba.size(), std::size_t{kObjectThumbSide} * kObjectThumbSide * 4);
    ++uploads;
    return UiTexture{};
  };
  // The rows asked for before each pass, as the panels ask for the rows they draw.
  std::vector<std::uint64_t> rows, rows_near;

  void SetUp() override {
    Layer paper;
    paper.id = 1;
    layers.layers.push_back(std::move(paper));
    Layer art;
    art.id = 2;
    art.graphic = std::make_shared<GraphicContent>();
    layers.layers.push_back(std::move(art));
  }
  VectorNodeList nodes() const { return layers.layers[1].graphic->nodes; }
  void set_nodes(VectorNodeList list) {
    layers.layers[1].graphic = std::make_shared<GraphicContent>(GraphicContent{std::move(list)});
  }
  // `count` black squares, ids from 1.
  void squares(std::uint64_t count) {
    VectorNodeList list;
    for (std::uint64_t id = 1; id <= count; ++id)
      list.push_back(make_vector_node(test::filled_rectangle(id, float(id), 0, float(id) + 10, 10, {0, 0, 0, 255})));
    set_nodes(list);
  }
  void show(std::uint64_t from, std::uint64_t to) {
    rows.clear();
    for (std::uint64_t id = from; id <= to; ++id) rows.push_back(id);
  }
  std::size_t pass(std::optional<std::chrono::steady_clock::duration> budget = std::nullopt) {
    for (std::uint64_t id : rows) ask_object_thumbnail(cache, id);
    for (std::uint64_t id : rows_near) ask_object_thumbnail(cache, id, true);
    return refresh_thumbnail_cache(cache, layers, upload, budget);
  }
  bool pictured(std::uint64_t id) const { return cache.entries.contains(id) && cache.entries.at(id).drawable; }
};

TEST_F(ObjectThumbnailPasses, DrawsSixtyFourAPassAndThenOnlyWhatChanged) {
  squares(200);
  show(1, 200);
  for (std::size_t expected : {64u, 64u, 64u, 8u}) {
    EXPECT_EQ(pass(), expected);
    EXPECT_EQ(cache.work_remains, expected == 64u);
  }
  EXPECT_EQ(cache.entries.size(), 200u);
  EXPECT_EQ(uploads, 200);
  EXPECT_EQ(pass(), 0u) << "nothing changed";

  // Moved: drawn again. Hidden: its picture goes. Shown again: drawn afresh.
  VectorNodeList edited = nodes();
  ASSERT_TRUE(translate_node_by_id(edited, 7, 30, 0).changed);
  set_nodes(edited);
  EXPECT_EQ(pass(), 1u);
  ASSERT_TRUE(toggle_hidden_by_id(edited, 9).found);
  set_nodes(edited);
  EXPECT_EQ(pass(), 0u);
  EXPECT_FALSE(pictured(9));
  ASSERT_TRUE(toggle_hidden_by_id(edited, 9).found);
  set_nodes(edited);
  EXPECT_EQ(pass(), 1u);
  EXPECT_TRUE(pictured(9));

  // Deleted, and a whole group hidden: their pictures go; a group has none of its own.
  VectorGroup group;
  group.id = 500;
  group.children = {make_vector_node(test::filled_rectangle(501, 0, 0, 5, 5, {0, 0, 0, 255}))};
  edited.erase(edited.begin());
  edited.push_back(make_vector_node(group));
  set_nodes(edited);
  show(2, 200);
  rows.push_back(500);
  rows.push_back(501);
  EXPECT_EQ(pass(), 1u) << "the group's child";
  EXPECT_FALSE(cache.entries.contains(1));
  EXPECT_FALSE(pictured(500)) << "groups have no picture of their own";
  EXPECT_TRUE(pictured(501));
  ASSERT_TRUE(toggle_hidden_by_id(edited, 500).found);
  set_nodes(edited);
  EXPECT_EQ(pass(), 0u);
  EXPECT_FALSE(pictured(501));
}

// Scrolled far into a long list, the rows in sight get their pictures first and those near
// them next, while the pictures kept stay within their bound: the ones asked for least
// recently give way. A screenful bigger than the bound gets what fits and the passes rest.
TEST_F(ObjectThumbnailPasses, FarDownTheListTheRowsInSightArePicturedWithinTheBound) {
  cache.max_entries = 16;
  squares(5000);
  show(1, 10);
  EXPECT_EQ(pass(), 10u);
  // A scroll to the rows 4,001 to 4,010, with the rows around them near.
  show(4001, 4010);
  rows_near = {4011, 4000, 4012, 3999};
  EXPECT_EQ(pass(), 14u);
  for (std::uint64_t id = 4001; id <= 4010; ++id) EXPECT_TRUE(pictured(id)) << id;
  EXPECT_TRUE(pictured(4011) && pictured(3999)) << "the rows near are pictured too";
  EXPECT_LE(cache.entries.size(), 16u);
  EXPECT_FALSE(cache.work_remains);
  EXPECT_EQ(pass(), 0u);

  // Further still, the near rows left out: the top rows, asked for longest ago, went first.
  rows_near.clear();
  show(2501, 2510);
  EXPECT_EQ(pass(), 10u);
  for (std::uint64_t id = 2501; id <= 2510; ++id) EXPECT_TRUE(pictured(id)) << id;
  EXPECT_LE(cache.entries.size(), 16u);
  EXPECT_FALSE(cache.entries.contains(1)) << "a picture far from sight kept in place of one in it";

  // A pictured object moved keeps its picture up to date.
  VectorNodeList edited = nodes();
  ASSERT_TRUE(translate_node_by_id(edited, 2505, 30, 0).changed);
  set_nodes(edited);
  EXPECT_EQ(pass(), 1u);

  // More rows in sight than pictures kept: as many as are kept, and then rest.
  show(101, 130);
  EXPECT_EQ(pass(), 16u);
  EXPECT_TRUE(cache.full);
  EXPECT_FALSE(cache.work_remains) << "the passes go on past the pictures kept";
  EXPECT_EQ(cache.entries.size(), 16u);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(cache.entries.size(), 16u);
}

// A pass whose time is spent draws one picture and leaves the rest to the next passes, so the
// pictures of a screenful fill in without holding up the frames; none is lost, and each pass
// reads no more of the rows than it draws.
TEST_F(ObjectThumbnailPasses, APassPastItsTimeDrawsOnePictureAndTheNextGoesOnFromThere) {
  squares(6);
  show(1, 6);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(pass(std::chrono::steady_clock::duration::zero()), 1u) << "pass " << k;
    EXPECT_EQ(cache.work_remains, k < 6) << "pass " << k;
    EXPECT_EQ(cache.hashed, 1u) << "pass " << k << " read rows it did not draw";
  }
  EXPECT_EQ(cache.entries.size(), 6u);
  EXPECT_EQ(uploads, 6);

  // An edit while pictures remain: the next pass draws those not drawn yet and the one gone
  // goes.
  cache = ObjectThumbnailCache{};
  for (int k = 1; k <= 3; ++k) (void)pass(std::chrono::steady_clock::duration::zero());
  ASSERT_TRUE(cache.work_remains);
  VectorNodeList fewer = nodes();
  fewer.erase(fewer.begin());
  set_nodes(fewer);
  show(2, 6);
  EXPECT_EQ(pass(), 3u) << "the three not drawn yet";
  EXPECT_FALSE(cache.work_remains);
  for (std::uint64_t id = 2; id <= 6; ++id) EXPECT_TRUE(pictured(id)) << id;
}

// Once every asked row's picture holds, a pass costs the rows' lookups: it neither hashes nor
// locates, and asks for no other frame. An edit checks the rows in sight again, drawing only
// what it changed, through the paths already known while nodes moved no more than a little.
TEST_F(ObjectThumbnailPasses, ThePassesRestOnceTheRowsArePicturedAndAnEditRedrawsItsOwn) {
  squares(100);
  VectorNodeList list = nodes();
  VectorGroup group;
  group.id = 500;
  for (std::uint64_t id = 501; id <= 503; ++id)
    group.children.push_back(make_vector_node(test::filled_rectangle(id, 0, float(id), 5, float(id) + 5, {0, 0, 0, 255})));
  list.push_back(make_vector_node(group));
  set_nodes(list);
  show(31, 50);
  rows.insert(rows.end(), {500, 501, 502, 503});
  EXPECT_EQ(pass(), 23u);
  EXPECT_EQ(cache.locator_builds, 1u);
  const std::uint64_t busy = cache.busy_passes;
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(cache.hashed, 0u);
    EXPECT_FALSE(cache.work_remains);
  }
  EXPECT_EQ(cache.busy_passes, busy) << "the window at rest kept the passes working";

  VectorNodeList edited = nodes();
  ASSERT_TRUE(translate_node_by_id(edited, 40, 30, 0).changed);
  ASSERT_TRUE(translate_node_by_id(edited, 502, 0, 3).changed);
  set_nodes(edited);
  EXPECT_EQ(pass(), 2u);
  EXPECT_EQ(cache.hashed, 23u) << "the rows in sight checked again";
  // The whole group moved: its children's pictures still hold.
  ASSERT_TRUE(transform_top_nodes(edited, {500}, {1, 0, 0, 1, 40.5f, -7}));
  set_nodes(edited);
  EXPECT_EQ(pass(), 0u) << "a move drew the group's children again";
  EXPECT_EQ(cache.locator_builds, 1u) << "edits that moved no node about read the trees whole again";

  // A node gone ahead of the rows moves them a place: they are found there, the trees unread.
  edited.erase(edited.begin());
  set_nodes(edited);
  EXPECT_EQ(pass(), 0u);
  EXPECT_TRUE(pictured(31) && pictured(501));
  // A new object on top, and one sent to the back, are found at the ends of the layer.
  edited.push_back(make_vector_node(test::filled_rectangle(900, 0, 0, 8, 8, {0, 0, 0, 255})));
  const auto back = std::ranges::find_if(edited, [](const VectorNodeRef& n) { return n->id() == 45; });
  ASSERT_NE(back, edited.end());
  const VectorNodeRef sent = *back;
  edited.erase(back);
  edited.insert(edited.begin(), sent);
  set_nodes(edited);
  rows.push_back(900);
  EXPECT_EQ(pass(), 1u) << "the new object";
  EXPECT_TRUE(pictured(900) && pictured(45));
  EXPECT_EQ(cache.locator_builds, 1u) << "edits that moved nodes a little read the trees whole again";

  // Fifty nodes put in ahead of the rows move them further than is looked: the trees are read
  // again, once.
  for (std::uint64_t id = 1000; id < 1050; ++id)
    edited.insert(edited.begin(), make_vector_node(test::filled_rectangle(id, 0, 0, 8, 8, {0, 0, 0, 255})));
  set_nodes(edited);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(cache.locator_builds, 2u);
  EXPECT_TRUE(pictured(31) && pictured(501) && pictured(900));
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(cache.locator_builds, 2u);
}

TEST_F(ObjectThumbnailPasses, AnObjectWithoutOutlineIsRememberedUntilItChanges) {
  VectorObject empty = thumb_line(1, 10, 1);
  empty.subpaths.clear();
  set_nodes({make_vector_node(empty), make_vector_node(thumb_line(2, 10, 1))});
  show(1, 2);
  EXPECT_EQ(pass(), 2u);
  EXPECT_EQ(uploads, 1) << "only the line has a picture";
  ASSERT_TRUE(cache.entries.contains(1));
  EXPECT_FALSE(cache.entries.at(1).drawable);

  VectorNodeList edited = nodes();
  ASSERT_TRUE(translate_node_by_id(edited, 2, 5, 5).changed);
  set_nodes(edited);
  EXPECT_EQ(pass(), 1u) << "the empty path is not drawn again";
  empty.subpaths = thumb_line(1, 10, 1).subpaths;
  edited[0] = make_vector_node(empty);
  set_nodes(edited);
  EXPECT_EQ(pass(), 1u);
  EXPECT_TRUE(cache.entries.at(1).drawable);
}

// The rows drawn ask for another frame only while a picture of theirs is not known to hold,
// so that the window rests once the rows in sight (and near them) are pictured, and wakes
// for the next pass when a scroll or an edit shows a row whose picture must be drawn.
TEST_F(ObjectThumbnailPasses, ARowAsksForAnotherFrameOnlyWhileItsPictureIsNotKnownToHold) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 200, 100, std::nullopt, false);
  set_windowless_mode(app, DocumentMode::Vector);
  app.object_thumbnails = std::make_shared<ObjectThumbnailCache>();
  ObjectThumbnailCache& shared = *app.object_thumbnails;
  const auto app_pass = [&] { return refresh_thumbnail_cache(shared, layers, upload); };
  squares(3);
  const int before = f.redraws;
  EXPECT_EQ(object_thumbnail_texture(app, 1), nullptr);
  want_object_thumbnail_near(app, 2);
  want_object_thumbnail_near(app, 77);  // a row of an object no longer there
  EXPECT_EQ(f.redraws, before + 3);
  EXPECT_EQ(app_pass(), 2u);
  for (int frame = 0; frame < 4; ++frame) {
    (void)object_thumbnail_texture(app, 1);
    want_object_thumbnail_near(app, 2);
    want_object_thumbnail_near(app, 77);
    EXPECT_EQ(app_pass(), 0u);
  }
  EXPECT_EQ(f.redraws, before + 3) << "frames asked for while every picture held";

  VectorNodeList edited = nodes();
  ASSERT_TRUE(translate_node_by_id(edited, 1, 0, 0.5f).changed);
  set_nodes(edited);
  ask_object_thumbnail(shared, 1);
  EXPECT_EQ(app_pass(), 1u);
  (void)object_thumbnail_texture(app, 1);
  EXPECT_EQ(f.redraws, before + 3);
  (void)object_thumbnail_texture(app, 3);  // scrolled to
  EXPECT_EQ(f.redraws, before + 4);

  // Outside Vector mode the rows (the Layers panel's) are drawn without a pass to picture them.
  set_windowless_mode(app, DocumentMode::Illustration);
  (void)object_thumbnail_texture(app, 3);
  EXPECT_EQ(f.redraws, before + 4) << "a row asked for frames no pass would use";
}

}  // namespace
}  // namespace quoril
