// The preparation of an export-set run: regions and pixel crops, output sizes at the scale
// limits, the route each set takes, file names, the run budget, and the refusal texts.
#include <gtest/gtest.h>

#include "vector/export_set_jobs.h"

namespace quoril {
namespace {

// Format 0 is PNG; the file name test below shows 1 as SVG and 2 as PDF.
ExportSet png_set(std::uint64_t id, ExportScope scope, float scale = 1.0f) {
  return ExportSet{id, "Set", std::move(scope), 0, scale};
}

TEST(ExportSetPlans, RegionsCropsAndRoutes) {
  // The four numbers are edges, not a size: left 10.5, top 0, right 20.2, bottom 10. The pixel
  // crop below is x, y, width, height, so it runs from 10 (rounded down) to 21 (rounded up) and is
  // 11 wide. The SVG plan keeps the fractional edges.
  const std::vector<Artboard> boards = {Artboard{4, "A", {10.5f, 0, 20.2f, 10}}};
  const std::vector<ExportSet> sets = {png_set(1, ExportScopeDocument{}), png_set(2, std::uint64_t{4}),
                                       ExportSet{3, "Vec", std::uint64_t{4}, 1, 2.0f},
                                       png_set(5, std::vector<std::uint64_t>{9})};
  std::vector<ExportSetPlan> plans;
  for (const ExportSet& set : sets) {
    auto plan = plan_export_set(set, boards, 2000, 1000);
    ASSERT_TRUE(plan) << plan.error();
    plans.push_back(*plan);
  }
  EXPECT_EQ(plans[0].source, (std::array<std::uint32_t, 4>{0, 0, 2000, 1000}));
  EXPECT_EQ(plans[0].out_width, 2000u);
  EXPECT_EQ(plans[1].source, (std::array<std::uint32_t, 4>{10, 0, 11, 10})) << "whole pixels around it";
  EXPECT_FALSE(plans[1].svg_route);
  EXPECT_TRUE(plans[2].svg_route) << "SVG files";
  EXPECT_EQ(plans[2].region, (std::array<float, 4>{10.5f, 0, 20.2f, 10}));
  EXPECT_TRUE(plans[3].svg_route) << "object sets are drawn from the vector tree";
  // A PDF page of an artboard far past the snapshot's pixel limit is drawn from the tree.
  const std::vector<Artboard> wide = {Artboard{6, "Wide", {0, 0, 8000, 4000}}};
  // 8000 x 4000 is 32 million pixels, twice what a snapshot may hold, yet the plan succeeds
  // because drawing from the tree needs no snapshot.
  const auto pdf = plan_export_set(ExportSet{7, "Print", std::uint64_t{6}, 2, 1.0f}, wide, 8000, 4000);
  ASSERT_TRUE(pdf) << pdf.error();
  EXPECT_TRUE(pdf->svg_route);
}

// The rows of the region, each from its own offset in the composite; a composite shorter
// than the canvas promises ends the run.
TEST(ExportSetPlans, SnapshotsCopyTheRegionsRowsOrRefuseAShortComposite) {
  // A canvas of 4 x 3 pixels at four bytes each, with every byte equal to its own index, so the
  // expected values are also offsets. The crop at (1, 1) starts its first row at (1 * 4 + 1) * 4 =
  // 20 and its second one stride of 16 bytes later, at 36.
  std::vector<std::uint8_t> composite(4 * 3 * 4);
  for (std::size_t i = 0; i < composite.size(); ++i) composite[i] = std::uint8_t(i);
  auto crop = crop_export_snapshot(composite, 4, {1, 1, 2, 2});
  ASSERT_TRUE(crop) << crop.error();
  const std::vector<std::uint8_t> expected = {20, 21, 22, 23, 24, 25, 26, 27, 36, 37, 38, 39, 40, 41, 42, 43};
  EXPECT_EQ(*crop, expected);
  // The crop reads up to byte 43, so 40 bytes end before its last pixel.
  EXPECT_EQ(crop_export_snapshot(std::span(composite).first(40), 4, {1, 1, 2, 2}).error(),
            "Canvas pixels changed during export.");
}

TEST(ExportSetPlans, OutputSizesAtTheLimits) {
  struct Case {
    float w, h, scale;
    bool ok;
    std::uint32_t out_w;
  };
  // 5 * 0.1 = 0.5 still gives one pixel. 2048 * 8 = 16384 is exactly the side limit and passes,
  // while 2049 * 8 = 16392 does not. A height of zero is refused with the same text. In the last
  // row both sides are allowed, but their product of 16,781,312 is over the pixel limit.
  for (const Case& c : {Case{5, 5, 0.1f, true, 1}, Case{2048, 1, 8, true, 16384}, Case{2049, 1, 8, false, 0},
                        Case{10, 0, 1, false, 0}, Case{4096, 4097, 1, false, 0}}) {
    auto size = export_output_size(c.w, c.h, c.scale);
    ASSERT_EQ(size.has_value(), c.ok) << c.w << " x " << c.h << " at " << c.scale;
    if (c.ok) EXPECT_EQ((*size)[0], c.out_w);
    else EXPECT_EQ(size.error(), "Export is limited to 16 million pixels and 16384 pixels per side.");
  }
}

TEST(ExportSetPlans, FileNamesKeepSafeCharactersAndTheId) {
  struct Case {
    std::string name;
    std::uint64_t id;
    std::uint32_t format;
    std::string file;
  };
  // The slash, the space and the two-byte letter each turn into one underscore, so replacement
  // goes by character and not by byte. An empty name becomes "asset". The cut at 80 characters
  // applies to the name alone; the id and extension are added after it.
  for (const Case& c : {Case{"Logo/Icon \xC3\xBC", 7, 1, "Logo_Icon__-7.svg"}, Case{"", 3, 0, "asset-3.png"},
                        Case{"Poster", 4, 2, "Poster-4.pdf"},
                        Case{std::string(81, 'a'), 2, 0, std::string(80, 'a') + "-2.png"}}) {
    EXPECT_EQ(export_file_name(ExportSet{c.id, c.name, ExportScopeDocument{}, c.format, 1.0f}), c.file);
  }
}

TEST(ExportSetPlans, ASetThatCannotBePlacedSaysWhy) {
  const std::vector<Artboard> boards = {Artboard{4, "A", {0, 0, 100, 100}}};
  struct Case {
    ExportSet set;
    std::uint32_t width, height;
    std::string message;
  };
  // Each row is meant to trip one check. In the last one the output, 2500 x 2500, is well inside
  // the export limit, but the source of 25 million pixels is not, so the snapshot limit counts
  // pixels before scaling.
  const std::vector<Case> cases = {
      {png_set(3, std::uint64_t{99}), 200, 200, "An export set references a deleted artboard."},
      {png_set(1, ExportScopeDocument{}, 0.09f), 200, 200, "Export scale must be between 0.1 and 8."},
      {png_set(1, std::uint64_t{4}), 50, 50,
       "Artboards must have positive dimensions and fit inside the document canvas. For more space, enlarge the "
       "canvas with Canvas Size in the command palette."},
      {png_set(1, ExportScopeDocument{}, 2.0f), 10000, 1000,
       "Export is limited to 16 million pixels and 16384 pixels per side."},
      {png_set(1, ExportScopeDocument{}, 0.5f), 5000, 5000,
       "A PNG snapshot is limited to 16 million pixels. Use smaller artboards."},
  };
  for (const Case& c : cases) {
    auto plan = plan_export_set(c.set, boards, c.width, c.height);
    ASSERT_FALSE(plan) << c.message;
    EXPECT_EQ(plan.error(), c.message);
  }
}

TEST(ExportSetPlans, TheSvgViewportShowsTheRegionAtTheOutputSize) {
  // The rectangle repeats the root's width, height and viewBox text exactly, so a replacement of
  // every match would damage it.
  const std::string canvas = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">)"
                             R"(<rect width="200" height="100" viewBox="0 0 200 100"/></svg>)";
  // The region is again given as edges, so the viewBox height is 30 - 12.5 = 17.5. The last two
  // arguments are the output size in pixels.
  auto set = set_svg_viewport(canvas, 200, 100, {12, 12.5f, 8.75f, 30}, 8, 35);
  ASSERT_TRUE(set) << set.error();
  EXPECT_NE(set->find(R"(width="8" height="35" viewBox="12 12.5 -3.25 17.5")"), std::string::npos) << *set;
  EXPECT_NE(set->find(R"(<rect width="200" height="100" viewBox="0 0 200 100"/>)"), std::string::npos)
      << "only the first occurrence is rewritten";
  // A canvas width of 300 does not match the 200 written in the root, so there is nothing to
  // rewrite. That is an error and not an unchanged SVG.
  EXPECT_EQ(set_svg_viewport(canvas, 300, 100, {0, 0, 1, 1}, 1, 1).error(),
            "The SVG viewport could not be set. No output was published.");
}

}  // namespace
}  // namespace quoril
