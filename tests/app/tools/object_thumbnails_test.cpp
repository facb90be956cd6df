// The Objects rows' pictures: an object fitted and centred in 32 x 32 straight-alpha pixels,
// hairlines widened, nothing for an object with no outline; the cache draws at most 64 a pass,
// draws again only what changed (moved, shown again) and drops what is no longer seen.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/tools/object_thumbnails.h"
#include "document/layers.h"
#include "tools/vector/object_picks.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"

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
  std::size_t pass() { return refresh_thumbnail_cache(cache, layers, upload); }
};

TEST_F(ObjectThumbnailPasses, DrawsSixtyFourAPassAndThenOnlyWhatChanged) {
  VectorNodeList list;
  for (std::uint64_t id = 1; id <= 200; ++id)
    list.push_back(make_vector_node(test::filled_rectangle(id, float(id), 0, float(id) + 10, 10, {0, 0, 0, 255})));
  set_nodes(list);
  for (std::size_t expected : {64u, 64u, 64u, 8u}) {
    EXPECT_EQ(pass(), expected);
    EXPECT_EQ(cache.work_remains, expected == 64u);
  }
  EXPECT_EQ(cache.entries.size(), 200u);
  EXPECT_EQ(uploads, 200);
  EXPECT_EQ(pass(), 0u) << "nothing changed";

  // Moved: drawn again. Hidden: gone. Shown again: drawn afresh.
  VectorNodeList edited = nodes();
  ASSERT_TRUE(translate_node_by_id(edited, 7, 30, 0).changed);
  set_nodes(edited);
  EXPECT_EQ(pass(), 1u);
  ASSERT_TRUE(toggle_hidden_by_id(edited, 9).found);
  set_nodes(edited);
  EXPECT_EQ(pass(), 0u);
  EXPECT_FALSE(cache.entries.contains(9));
  ASSERT_TRUE(toggle_hidden_by_id(edited, 9).found);
  set_nodes(edited);
  EXPECT_EQ(pass(), 1u);
  EXPECT_TRUE(cache.entries.contains(9));

  // Deleted, and a whole group hidden: their entries go.
  VectorGroup group;
  group.id = 500;
  group.children = {make_vector_node(test::filled_rectangle(501, 0, 0, 5, 5, {0, 0, 0, 255}))};
  edited.erase(edited.begin());
  edited.push_back(make_vector_node(group));
  set_nodes(edited);
  EXPECT_EQ(pass(), 1u) << "the group's child";
  EXPECT_FALSE(cache.entries.contains(1));
  EXPECT_FALSE(cache.entries.contains(500)) << "groups have no picture of their own";
  ASSERT_TRUE(toggle_hidden_by_id(edited, 500).found);
  set_nodes(edited);
  EXPECT_EQ(pass(), 0u);
  EXPECT_FALSE(cache.entries.contains(501));
}

// A document of more objects than the pictures kept gets as many as are kept, and the passes
// then rest instead of drawing on; the pictured ones still follow their edits.
TEST_F(ObjectThumbnailPasses, PastThePicturesKeptThePassesRestAndEditsStillRedraw) {
  cache.max_entries = 3;
  VectorNodeList list;
  for (std::uint64_t id = 1; id <= 5; ++id)
    list.push_back(make_vector_node(test::filled_rectangle(id, float(id), 0, float(id) + 10, 10, {0, 0, 0, 255})));
  set_nodes(list);
  EXPECT_EQ(pass(), 3u);
  EXPECT_FALSE(cache.work_remains) << "the passes go on past the pictures kept";
  EXPECT_EQ(cache.entries.size(), 3u);
  EXPECT_EQ(pass(), 0u);
  VectorNodeList edited = nodes();
  ASSERT_TRUE(translate_node_by_id(edited, 2, 30, 0).changed);
  set_nodes(edited);
  EXPECT_EQ(pass(), 1u) << "a pictured object moved keeps its picture up to date";
  EXPECT_EQ(cache.entries.size(), 3u);
}

// A pass whose time is spent draws one picture and leaves the rest to the next passes, so the
// pictures of a large document fill in without holding up the frames; each pass goes on
// from where the last stopped, not reading again the nodes already drawn, and none is lost.
TEST_F(ObjectThumbnailPasses, APassPastItsTimeDrawsOnePictureAndTheNextGoesOnFromThere) {
  VectorNodeList list;
  for (std::uint64_t id = 1; id <= 6; ++id)
    list.push_back(make_vector_node(test::filled_rectangle(id, float(id), 0, float(id) + 10, 10, {0, 0, 0, 255})));
  set_nodes(list);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(refresh_thumbnail_cache(cache, layers, upload, std::chrono::steady_clock::duration::zero()), 1u)
        << "pass " << k;
    EXPECT_EQ(cache.work_remains, k < 6) << "pass " << k;
    EXPECT_LE(cache.walked, 2u) << "pass " << k << " read the nodes the passes before drew";
  }
  EXPECT_EQ(cache.entries.size(), 6u);
  EXPECT_EQ(uploads, 6);

  // An edit while pictures remain starts a whole pass again, which finds what went.
  cache = ObjectThumbnailCache{};
  for (int k = 1; k <= 3; ++k) (void)refresh_thumbnail_cache(cache, layers, upload, std::chrono::steady_clock::duration::zero());
  ASSERT_TRUE(cache.work_remains);
  VectorNodeList fewer = nodes();
  fewer.erase(fewer.begin());
  set_nodes(fewer);
  EXPECT_EQ(pass(), 3u) << "the three not drawn yet";
  EXPECT_FALSE(cache.work_remains);
  EXPECT_EQ(cache.entries.size(), 5u);
  EXPECT_FALSE(cache.entries.contains(1));
}

// A pass walks only the top-level nodes changed since their leaves were all drawn: moving one
// of many objects, or one child of a group, hashes that node's leaves alone.
TEST_F(ObjectThumbnailPasses, APassReadsOnlyTheTopLevelNodesThatChanged) {
  VectorNodeList list;
  for (std::uint64_t id = 1; id <= 100; ++id)
    list.push_back(make_vector_node(test::filled_rectangle(id, float(id), 0, float(id) + 10, 10, {0, 0, 0, 255})));
  VectorGroup group;
  group.id = 500;
  for (std::uint64_t id = 501; id <= 503; ++id)
    group.children.push_back(make_vector_node(test::filled_rectangle(id, 0, float(id), 5, float(id) + 5, {0, 0, 0, 255})));
  list.push_back(make_vector_node(group));
  set_nodes(list);
  EXPECT_EQ(pass(), 64u);
  EXPECT_EQ(pass(), 39u);
  EXPECT_EQ(cache.hashed, 103u - 64u) << "the first pass drew its 64 leaves' nodes whole";

  VectorNodeList edited = nodes();
  ASSERT_TRUE(translate_node_by_id(edited, 40, 30, 0).changed);
  set_nodes(edited);
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(cache.hashed, 1u);

  ASSERT_TRUE(translate_node_by_id(edited, 502, 0, 3).changed);
  set_nodes(edited);
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(cache.hashed, 3u);
  EXPECT_EQ(cache.entries.size(), 103u);

  // The whole group moved: its children are read again, and their pictures still hold.
  ASSERT_TRUE(transform_top_nodes(edited, {500}, {1, 0, 0, 1, 40.5f, -7}));
  set_nodes(edited);
  EXPECT_EQ(pass(), 0u) << "a move drew the group's children again";
  EXPECT_EQ(cache.hashed, 3u);

  // Gone from the tree: its entry goes, while the untouched nodes keep theirs unread.
  edited.erase(edited.begin());
  set_nodes(edited);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(cache.hashed, 0u);
  EXPECT_FALSE(cache.entries.contains(1));
  EXPECT_EQ(cache.entries.size(), 102u);
}

TEST_F(ObjectThumbnailPasses, AnObjectWithoutOutlineIsRememberedUntilItChanges) {
  VectorObject empty = thumb_line(1, 10, 1);
  empty.subpaths.clear();
  set_nodes({make_vector_node(empty), make_vector_node(thumb_line(2, 10, 1))});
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

}  // namespace
}  // namespace quoril
