// The Advanced Authoring tab's pure edits: the effect stack's requests, new effects, and
// resampling a mesh or envelope grid to a new size from the old one.
#include <gtest/gtest.h>

#include "ui/vector/advanced_objects_section.h"

namespace quoril {
namespace {

std::vector<AdvEffect> three_effects() {
  std::vector<AdvEffect> effects;
  for (std::uint32_t kind = 0; kind < 3; ++kind) effects.push_back(new_live_effect(kind));
  return effects;
}

TEST(AdvancedObjectsSection, EffectRequestsRemoveOrSwap) {
  const AdvEffect wave = new_live_effect(0);
  EXPECT_EQ(wave.amount, 10.0f);
  EXPECT_EQ(wave.frequency, 2.0f);
  EXPECT_EQ(wave.angle, 30.0f);
  EXPECT_EQ(wave.seed, 1u);
  EXPECT_EQ(wave.copies, 3u);
  EXPECT_TRUE(wave.enabled);

  auto effects = three_effects();
  // Remove on the second of three leaves the first and third in order; a move asked in the
  // same frame is dropped.
  EXPECT_TRUE(apply_live_effect_requests(effects, 1, std::pair<std::size_t, std::size_t>{0, 1}));
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0].kind, 0u);
  EXPECT_EQ(effects[1].kind, 2u);
  effects = three_effects();
  EXPECT_TRUE(apply_live_effect_requests(effects, std::nullopt, std::pair<std::size_t, std::size_t>{2, 1}));
  EXPECT_EQ(effects[1].kind, 2u);
  EXPECT_EQ(effects[2].kind, 1u);
  EXPECT_FALSE(apply_live_effect_requests(effects, std::nullopt, std::pair<std::size_t, std::size_t>{2, 3}))
      << "a move past the end changes nothing";
  EXPECT_FALSE(apply_live_effect_requests(effects, 7, std::nullopt));
  EXPECT_EQ(effects.size(), 3u);
}

TEST(AdvancedObjectsSection, AGridResamplesFromTheOldOne) {
  AdvMesh mesh{2, 2, {{{0, 0}, {0, 0, 0, 255}}, {{100, 0}, {200, 0, 0, 255}},
                      {{0, 50}, {0, 200, 0, 255}}, {{100, 50}, {0, 0, 200, 255}}}};
  const AdvMesh bigger = resample_mesh(mesh, 3, 3);
  ASSERT_EQ(bigger.points.size(), 9u);
  EXPECT_EQ(bigger.rows, 3);
  EXPECT_EQ(bigger.points[0], mesh.points[0]) << "the corners stay";
  EXPECT_EQ(bigger.points[8], mesh.points[3]);
  EXPECT_NEAR(bigger.points[4].position[0], 50.0f, 1e-3);
  EXPECT_NEAR(bigger.points[4].position[1], 25.0f, 1e-3);
  EXPECT_EQ(bigger.points[2].position, (std::array<float, 2>{100, 0})) << "row-major: the first row's end";

  AdvEnvelope envelope{2, 2, {{0, 0}, {100, 0}, {0, 50}, {100, 50}}, {0, 0, 100, 50}};
  const AdvEnvelope finer = resample_envelope(envelope, 2, 3);
  ASSERT_EQ(finer.points.size(), 6u);
  EXPECT_NEAR(finer.points[1][0], 50.0f, 1e-3);
  EXPECT_EQ(finer.bounds, envelope.bounds);
  // A grid whose nodes do not match its size is left as it is.
  AdvMesh broken = mesh;
  broken.points.pop_back();
  EXPECT_EQ(resample_mesh(broken, 3, 3), broken);
}

}  // namespace
}  // namespace quoril
