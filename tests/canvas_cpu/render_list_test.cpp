#include "canvas/cpu/filter_blocks.h"
#include "canvas/cpu/invalidation.h"
#include "edit/undo_entry.h"
#include "canvas/cpu/onion_frames.h"
#include "canvas/cpu/render_list.h"
#include "canvas/cpu/masked_span.h"
#include "document/layers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace quoril;

namespace {

// Layers bottom first; each entry names its folder (0 = top level).
DocumentLayers doc_of(std::vector<std::uint64_t> folder_of_layer,
                      std::vector<FolderNode> folders = {}) {
  DocumentLayers doc;
  for (std::size_t i = 0; i < folder_of_layer.size(); ++i) {
    Layer l;
    l.id = 100 + i;
    if (folder_of_layer[i]) l.folder = folder_of_layer[i];
    doc.layers.push_back(std::move(l));
  }
  doc.folders = std::move(folders);
  return doc;
}

FolderNode folder(std::uint64_t id, std::optional<std::uint64_t> parent = std::nullopt,
                  BlendMode mode = BlendMode::Normal, float opacity = 1.0f) {
  FolderNode f;
  f.id = id;
  f.parent = parent;
  f.blend_mode = mode;
  f.opacity = opacity;
  return f;
}

std::string shape(const std::vector<RenderItem>& list) {
  std::string s;
  for (const auto& it : list) {
    if (!s.empty()) s += ' ';
    switch (it.kind) {
      case RenderItemKind::Layer: s += "L" + std::to_string(it.key); break;
      case RenderItemKind::GroupBegin: s += "B" + std::to_string(it.key) + "/" + std::to_string(it.depth); break;
      case RenderItemKind::GroupEnd: s += "E" + std::to_string(it.key) + "/" + std::to_string(it.depth); break;
    }
  }
  return s;
}

}  // namespace

TEST(RenderList, OrderAndDepths) {
  struct Case {
    const char* name;
    DocumentLayers doc;
    std::string expected;
  };
  const Case cases[] = {
      {"no folders", doc_of({0, 0, 0}), "L0 L1 L2"},
      {"one folder", doc_of({0, 7, 7, 0}, {folder(7)}), "L0 B7/0 L1 L2 E7/0 L3"},
      {"nested", doc_of({8, 7, 0}, {folder(7), folder(8, 7)}), "B7/0 B8/1 L0 E8/1 L1 E7/0 L2"},
      // A pure pass-through folder adds no level: the folder inside it stays at depth 0.
      {"pass-through outer", doc_of({8, 7}, {folder(7, {}, BlendMode::PassThrough), folder(8, 7)}),
       "B7/0 B8/0 L0 E8/0 L1 E7/0"},
  };
  for (const auto& c : cases) EXPECT_EQ(shape(build_render_order(c.doc)), c.expected) << c.name;
}

TEST(RenderList, FoldersDeeperThanEightGetNoGroupItems) {
  std::vector<FolderNode> chain;
  for (std::uint64_t id = 1; id <= 10; ++id)
    chain.push_back(folder(id, id == 1 ? std::nullopt : std::optional<std::uint64_t>(id - 1)));
  const auto list = build_render_order(doc_of({10}, chain));
  // The layer's chain holds its own folder and eight enclosing ones (folders 2..10); the
  // one at nesting depth 8 (folder 10) opens no group.
  EXPECT_EQ(shape(list), "B2/0 B3/1 B4/2 B5/3 B6/4 B7/5 B8/6 B9/7 L0 E9/7 E8/6 E7/5 E6/4 E5/3 "
                         "E4/2 E3/1 E2/0");
}

TEST(RenderList, PassThroughIsolationFlags) {
  struct Case {
    float opacity;
    bool mask;
    bool pure, isolated;
  };
  for (const Case c : {Case{1.0f, false, true, false}, Case{0.5f, false, false, true},
                       Case{1.0f, true, false, true}}) {
    auto doc = doc_of({7}, {folder(7, {}, BlendMode::PassThrough, c.opacity)});
    if (c.mask) doc.folder_masks[7] = LayerMask{};
    const auto list = build_render_order(doc);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].pure_pass_through(), c.pure);
    EXPECT_EQ(list[0].isolated_pass_through(), c.isolated);
    EXPECT_EQ(list[2].pure_pass_through(), c.pure);
    EXPECT_EQ(list[2].isolated_pass_through(), c.isolated);
  }
}

TEST(RenderList, ClipFlags) {
  constexpr std::uint8_t G = kClipInGroup, A = kClipToBaseAlpha, B = kClipGroupBase;
  // 0 a hidden base, 1 clips by its alpha; folder 7 with a clipping layer at its bottom -> 0,
  // then a clipping layer above the folder joins the folder's group.
  auto doc = doc_of({0, 0, 7, 7, 0, 0}, {folder(7)});
  for (std::size_t i : {1u, 2u, 4u}) doc.layers[i].clipped = true;
  doc.layers[0].visible = false;  // a hidden base still counts
  EXPECT_EQ(compute_clip_flags(doc, build_render_order(doc)),
            (std::vector<std::uint8_t>{0, A, 0, 0, G, 0}));
  // A visible base opens a group for the clipping layers above it.
  doc.layers[0].visible = true;
  EXPECT_EQ(compute_clip_flags(doc, build_render_order(doc)),
            (std::vector<std::uint8_t>{B, G, 0, 0, G, 0}));
  // Inside a pure pass-through folder, clipping layers clip to what lies below the folder.
  auto pass = doc_of({0, 7}, {folder(7, {}, BlendMode::PassThrough)});
  pass.layers[1].clipped = true;
  EXPECT_EQ(compute_clip_flags(pass, build_render_order(pass)), (std::vector<std::uint8_t>{B, G}));
  // An isolated pass-through folder inherits its parent's base, which lies outside its level.
  auto iso = doc_of({0, 7}, {folder(7, {}, BlendMode::PassThrough, 0.5f)});
  iso.layers[1].clipped = true;
  EXPECT_EQ(compute_clip_flags(iso, build_render_order(iso)), (std::vector<std::uint8_t>{0, A}));
  // An adjustment base, and a clipping filter layer drawn apart, leave the group model.
  auto adj = doc_of({0, 0, 0}, {});
  adj.layers[1].clipped = adj.layers[2].clipped = true;
  AdjustmentMap adjustments;
  adjustments[adj.layers[1].id] = LayerAdjustment{};
  EXPECT_EQ(compute_clip_flags(adj, build_render_order(adj), &adjustments, 1),
            (std::vector<std::uint8_t>{0, A, A}));
  adj.layers[1].clipped = false;
  EXPECT_EQ(compute_clip_flags(adj, build_render_order(adj), &adjustments),
            (std::vector<std::uint8_t>{0, 0, A}));
}

TEST(RenderList, MarginsAndFilterSpot) {
  auto gauss = [](float r) { LayerAdjustment a; a.kind = AdjustmentTag::GaussianBlur; a.gaussian_radius = r; return a; };
  LayerAdjustment motion;
  motion.kind = AdjustmentTag::MotionBlur;
  motion.motion_distance = 24;
  LayerAdjustment sharpen;
  sharpen.kind = AdjustmentTag::Sharpen;
  sharpen.sharpen_amount = 1.0f;
  sharpen.sharpen_radius = 0.2f;
  sharpen.sharpen_mode = 1;
  LayerAdjustment sharpen0 = sharpen;
  sharpen0.sharpen_amount = 0.0f;
  struct Case {
    LayerAdjustment adj;
    std::uint32_t reach;
  };
  for (const Case& c : {Case{gauss(0.4f), 0}, Case{gauss(8.0f), 24}, Case{motion, 13},
                        Case{sharpen0, 0}, Case{sharpen, 2},
                        Case{gauss(std::numeric_limits<float>::quiet_NaN()), 0},
                        Case{gauss(3e9f), std::numeric_limits<std::uint32_t>::max()}})
    EXPECT_EQ(adjustment_reach(c.adj), c.reach);

  // Layers: 0 pixels, 1 blur inside hidden folder 7, 2 hidden blur, 3 blur 8, 4 motion 24.
  auto doc = doc_of({0, 7, 0, 0, 0}, {folder(7)});
  doc.folders[0].visible = false;
  doc.layers[2].visible = false;
  AdjustmentMap adj{{101, gauss(8)}, {102, gauss(8)}, {103, gauss(8)}, {104, motion}};
  const auto list = build_render_order(doc);
  EXPECT_EQ(expansion_margin(doc, list, adj), 24u + 13u);
  const FilterSpot spot = find_filter_layer(doc, list, adj);
  ASSERT_TRUE(spot.found());
  EXPECT_EQ(spot.layer_index, 3u);
  EXPECT_EQ(spot.position, 5u);  // L0 B7 L1 E7 L2 L3 L4
  EXPECT_EQ(spot.margin, 24u);
  EXPECT_EQ(spot.kind, 2);
  EXPECT_FLOAT_EQ(spot.first, 8.0f);
  // A filter inside a visible isolating folder is not found.
  doc.folders[0].visible = true;
  AdjustmentMap only_inside{{101, gauss(8)}};
  EXPECT_FALSE(find_filter_layer(doc, build_render_order(doc), only_inside).found());
}

TEST(RenderList, BlendCodesAndUniforms) {
  EXPECT_EQ(blend_code(BlendMode::Normal, false), 0u);
  EXPECT_EQ(blend_code(BlendMode::LighterColor, false), 25u);
  EXPECT_EQ(blend_code(BlendMode::PassThrough, false), 0u);
  EXPECT_EQ(blend_code(BlendMode::PassThrough, true), 51u);
  EXPECT_EQ(blend_code(BlendMode::Dissolve, false), 26u);
  EXPECT_EQ(blend_code(BlendMode::HardMixSoft, true), 29u);
  EXPECT_EQ(blend_code(BlendMode::SoftLightPhotoshop, false), 30u);
  EXPECT_EQ(adjustment_class(AdjustmentTag::Reserved13), 0u);
  EXPECT_EQ(adjustment_class(AdjustmentTag::Posterize), 5u);
  EXPECT_EQ(adjustment_class(AdjustmentTag::Median), 4u);

  auto doc = doc_of({7}, {folder(7, {}, BlendMode::PassThrough, 0.25f)});
  doc.folder_masks[7] = LayerMask{};
  const LayerUniform fu = folder_uniform(doc, doc.folders[0]);
  EXPECT_EQ(fu.code, 51u);
  EXPECT_FLOAT_EQ(fu.opacity, 0.25f);
  EXPECT_EQ(fu.finished_source, 1u);
  EXPECT_FLOAT_EQ(fu.mask, 1.0f);
  Layer l;
  l.opacity = 0.5f;
  l.mask = LayerMask{};
  const LayerUniform lu = layer_uniform(doc, l, 1, 0.5f);
  EXPECT_FLOAT_EQ(lu.opacity, 0.25f);
  EXPECT_FLOAT_EQ(lu.clipped, 1.0f);
  EXPECT_EQ(lu.finished_source, 0u);
  EXPECT_FLOAT_EQ(lu.mask, 1.0f);

  // Keyed opacity applies only while animating a timeline of two frames or more.
  AnimationInputs anim;
  anim.keyed_opacity[5] = 0.3f;
  anim.animation_mode = true;
  EXPECT_FLOAT_EQ(animated_opacity(&anim, 5), 1.0f);
  anim.frame_count = 2;
  EXPECT_FLOAT_EQ(animated_opacity(&anim, 5), 0.3f);
  anim.layer_subset_readback = true;
  EXPECT_FLOAT_EQ(animated_opacity(&anim, 5), 1.0f);
}

TEST(OnionFrames, GhostList) {
  OnionSettings s;
  std::vector<OnionMarker> markers;
  s.opacity = 0.6f;
  s.frames_before = 3;
  s.frames_after = 2;
  auto g = onion_ghost_frames(s, markers, 0, 10, std::nullopt);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].frame, 1u);
  EXPECT_FLOAT_EQ(g[0].opacity, 0.6f);
  EXPECT_EQ(g[1].frame, 2u);
  EXPECT_FLOAT_EQ(g[1].opacity, 0.3f);
  EXPECT_FALSE(g[0].is_before);

  s.frames_before = 20;
  s.frames_after = 0;
  g = onion_ghost_frames(s, markers, 15, 20, std::nullopt);
  ASSERT_EQ(g.size(), 12u);
  EXPECT_EQ(g.back().frame, 3u);
  EXPECT_FLOAT_EQ(g.back().opacity, 0.6f / 12);

  // Markers: an offset onto an existing ghost sets its opacity; offset 0, the current frame
  // and a pose without a key frame are skipped; a pinned frame ghosts with its side's tint.
  s.frames_before = 2;
  markers = {{OnionMarkerKind::Offset, -1, 0.9f}, {OnionMarkerKind::Offset, 0, 1.0f},
             {OnionMarkerKind::Pinned, 2, 1.0f}, {OnionMarkerKind::PreviousKey, 0, 0.7f},
             {OnionMarkerKind::Pinned, 7, 0.4f}};
  g = onion_ghost_frames(s, markers, 2, 10, std::nullopt);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_FLOAT_EQ(g[0].opacity, 0.9f);
  EXPECT_EQ(g[2].frame, 7u);
  s.tint_after = {0.1f, 0.2f, 0.3f};
  EXPECT_EQ(onion_ghost_frames(s, markers, 2, 10, std::nullopt)[2].tint, s.tint_after);
  EXPECT_FLOAT_EQ(g[2].opacity, 0.4f);
  g = onion_ghost_frames(s, markers, 2, 10, 0u);
  ASSERT_EQ(g.size(), 3u);  // frame 0 is already a before-ghost: it becomes the pose
  EXPECT_TRUE(g[1].is_pose);
  EXPECT_FLOAT_EQ(g[1].opacity, 0.7f);

  // A damaged opacity is clamped before use, so the falloff clamp cannot invert.
  for (float bad : {-1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 7.0f}) {
    s.opacity = bad;
    markers.clear();
    for (const auto& ghost : onion_ghost_frames(s, markers, 5, 10, std::nullopt)) {
      EXPECT_GE(ghost.opacity, 0.05f / 2);
      EXPECT_LE(ghost.opacity, 1.0f);
    }
  }
}

TEST(OnionFrames, AffineHelpers) {
  EXPECT_TRUE(is_identity_transform({1, 0, 0, 1, 0.009f, -0.009f}));
  EXPECT_FALSE(is_identity_transform({1, 0, 0, 1, 0.01f, 0}));
  EXPECT_EQ(invert_affine({0, 0, 0, 0, 5, 5}), (Affine2x3{1, 0, 0, 1, 0, 0}));
  const Affine2x3 t{2, 0, 0, 4, 10, 20};
  const Affine2x3 id = compose_affine(invert_affine(t), t);
  EXPECT_TRUE(is_identity_transform(id));
}

TEST(FilterBlocks, WindowRectsAndBlocks) {
  auto v = window_valid_rect(0, 2, 300, 300);
  EXPECT_FLOAT_EQ(v.left, 256);
  EXPECT_FLOAT_EQ(v.top, 256);
  EXPECT_FLOAT_EQ(v.right, 299 + 256);
  v = window_valid_rect(1, 2, 300, 300);
  EXPECT_FLOAT_EQ(v.left, 0);
  EXPECT_FLOAT_EQ(v.right, 44 + 255);
  EXPECT_EQ(horizontal_blur_scissor(24), (ScissorRect{256, 232, 256, 304}));
  EXPECT_EQ(horizontal_blur_scissor(300), (ScissorRect{256, 0, 256, 768}));
  const auto m = motion_block(90, 0, v);
  EXPECT_EQ(m[2], 1u);
  EXPECT_NEAR(std::bit_cast<float>(m[0]), 0.0f, 1e-6f);
  EXPECT_NEAR(std::bit_cast<float>(m[1]), -1.0f, 1e-6f);
  EXPECT_EQ(median_block(5, v)[0], 2u);
  EXPECT_EQ(median_block(1, v)[0], 1u);
  EXPECT_FLOAT_EQ(sharpen_blur_radius(std::bit_cast<std::uint32_t>(0.2f)), 0.5f);
}

TEST(Invalidation, RectanglesRegionsAndCloneRefresh) {
  EXPECT_EQ(tiles_in_canvas_rect(300, 300, {0, 0, 0, 0}), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(tiles_in_canvas_rect(300, 300, {250, 250, 9000, 260}),
            (std::vector<std::uint64_t>{0, 1, 2, 3}));

  EditRegions regions;
  const std::optional<PixelRect> bounds[] = {PixelRect{5, 5, 10, 10}, std::nullopt,
                                             PixelRect{0, 7, 6, 300}};
  fold_edit_bounds(regions, bounds);
  EXPECT_FALSE(regions.redraw);  // no edit in progress
  regions.edit_in_progress = true;
  fold_edit_bounds(regions, bounds);
  EXPECT_EQ(regions.redraw, (PixelRect{0, 5, 10, 300}));
  EXPECT_TRUE(take_dirty_tiles(regions, 300, 300).empty());  // nothing pending
  EXPECT_FALSE(regions.redraw);
  regions.pending_dirty = PixelRect{260, 0, 270, 10};
  EXPECT_EQ(take_dirty_tiles(regions, 300, 300), (std::vector<std::uint64_t>{1}));

  // Tiles 3 and 7 of a layer two clones follow; a later record of one clone absorbs its list.
  auto doc = doc_of({0, 0, 0});
  doc.layers[1].clone_source = CloneLink{100};
  doc.layers[2].clone_source = CloneLink{100};
  std::vector<UndoEntry> group;
  group.push_back(LayerTilesEntry{{{3, std::nullopt}, {7, std::nullopt}}, std::nullopt, 100});
  LayerRemovedEntry removed;
  removed.layer = std::make_unique<Layer>(doc.layers[2]);
  group.push_back(std::move(removed));
  const auto refresh = collect_clone_refresh(UndoEntry(GroupEntry{std::move(group)}), doc);
  EXPECT_EQ(refresh, (std::vector<CloneRefresh>{{101, std::vector<std::uint64_t>{3, 7}}, {102, std::nullopt}}));
}

TEST(RenderList, MaskedFolderSpan) {
  // Folder 7 (masked) holds a layer, folder 8 with a layer, and a layer; it sits inside
  // folder 6, so its own depth is 1 and the span counts from there.
  auto doc = doc_of({0, 7, 8, 7, 0}, {folder(6), folder(7, 6), folder(8, 7)});
  doc.layers[4].folder = 6;
  doc.folders[1].visible = false;  // a hidden masked folder is still composited for its picture
  doc.folder_masks[7] = LayerMask{};
  const auto order = build_render_order(doc);
  const auto span = masked_folder_span(order, doc, 7);
  ASSERT_TRUE(span) << span.error();
  EXPECT_EQ(shape(*span), "B7/0 L1 B8/1 L2 E8/1 L3 E7/0");
  EXPECT_TRUE(span->front().visible());

  // A masked folder with no members gives its open and close alone.
  const std::vector<RenderItem> empty{{RenderItemKind::Layer, 0, 0, 0, 0, 0, 0},
                                      {RenderItemKind::GroupBegin, 1, 0, 0, 9, 0, 0},
                                      {RenderItemKind::GroupEnd, 0, 0, 0, 9, 0, 0}};
  const auto bare = masked_folder_span(empty, doc, 9);
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(shape(*bare), "B9/0 E9/0");
}

TEST(RenderList, MaskedFolderSpanRefusals) {
  const DocumentLayers doc = doc_of({0});
  const RenderItem open{RenderItemKind::GroupBegin, 1, 0, 0, 7, 0, 2};
  const RenderItem close{RenderItemKind::GroupEnd, 0, 0, 0, 7, 0, 2};
  RenderItem pass_open = open;
  pass_open.flag_b = 1;
  RenderItem shallow_open{RenderItemKind::GroupBegin, 1, 0, 0, 8, 0, 1};
  RenderItem shallow_close{RenderItemKind::GroupEnd, 0, 0, 0, 8, 0, 1};
  struct Case {
    const char* name;
    std::vector<RenderItem> list;
    const char* error;
  };
  const Case cases[] = {
      {"absent", {}, "masked folder 7 is absent from the composite stream"},
      // Pass-through is told before the missing close.
      {"pass-through", {pass_open}, "masked folder 7 remained pass-through in the composite stream"},
      {"unclosed", {open, {RenderItemKind::Layer, 0, 0, 0, 0, 0, 0}}, "masked folder 7 has no composite close"},
      {"open escaped", {open, shallow_open, close}, "nested folder depth escaped its masked parent"},
      {"close escaped", {open, shallow_close, close}, "nested folder close escaped its masked parent"},
  };
  for (const Case& c : cases) {
    const auto span = masked_folder_span(c.list, doc, 7);
    ASSERT_FALSE(span) << c.name;
    EXPECT_EQ(span.error(), c.error) << c.name;
  }
  // A layer entry outside the layer list is left out rather than refused.
  const auto stale = masked_folder_span(std::vector<RenderItem>{open, {RenderItemKind::Layer, 0, 0, 0, 5, 0, 0}, close}, doc, 7);
  ASSERT_TRUE(stale);
  EXPECT_EQ(shape(*stale), "B7/0 E7/0");
}
