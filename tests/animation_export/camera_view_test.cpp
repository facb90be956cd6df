// The camera an exported frame is seen through: the identity keeps every pixel, zooming out
// supersamples and leaves transparent margins, rotation leaves transparent corners, and
// transparent regions stay (0, 0, 0, 0).
#include <gtest/gtest.h>

#include <numbers>

#include "io/animation/camera_view.h"
#include "export_support.h"

namespace quoril {
namespace {

const std::uint8_t* pixel(const std::vector<std::uint8_t>& f, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  return f.data() + (static_cast<std::size_t>(y) * w + x) * 4;
}

TEST(CameraView, SupersamplingByZoom) {
  const std::pair<float, std::uint32_t> cases[] = {{1.0f, 1}, {3.0f, 1}, {100.0f, 1}, {0.5f, 2},
                                                   {0.3f, 4}, {0.01f, 4}, {0.4f, 3}};
  for (const auto& [zoom, n] : cases) EXPECT_EQ(camera_supersampling(zoom), n) << zoom;
}

TEST(CameraView, IdentityKeepsEveryPixel) {
  const std::vector<std::uint8_t> frame = test::test_frame(37, 21, 4, true);
  // Only the colour under alpha 0 goes: a clear pixel is (0, 0, 0, 0).
  std::vector<std::uint8_t> expected = frame;
  for (std::size_t i = 0; i < expected.size(); i += 4)
    if (expected[i + 3] == 0) expected[i] = expected[i + 1] = expected[i + 2] = 0;
  EXPECT_EQ(render_animation_frame(frame, 37, 21, CameraView{}), expected);
}

TEST(CameraView, ZoomAndRotationLeaveTheCanvasEdgesTransparent) {
  std::vector<std::uint8_t> grey(32 * 32 * 4);
  for (std::size_t i = 0; i < grey.size(); i += 4) grey[i] = grey[i + 1] = grey[i + 2] = 128, grey[i + 3] = 255;

  // Zoomed out to half: the canvas fills the middle 16 x 16, the margin is clear, and the
  // averaged grey stays grey (linear light of one value is that value).
  const auto half = render_animation_frame(grey, 32, 32, CameraView{0.5f, 0.5f, 0.5f, 0.0f});
  EXPECT_EQ(pixel(half, 32, 2, 2)[3], 0);
  EXPECT_EQ(pixel(half, 32, 16, 16)[0], 128);
  EXPECT_EQ(pixel(half, 32, 16, 16)[3], 255);

  // A quarter turn of a square keeps it covered; an eighth leaves the corners clear.
  const auto quarter = render_animation_frame(grey, 32, 32, CameraView{0.5f, 0.5f, 1.0f, std::numbers::pi_v<float> / 2});
  EXPECT_EQ(pixel(quarter, 32, 0, 0)[3], 255);
  const auto eighth = render_animation_frame(grey, 32, 32, CameraView{0.5f, 0.5f, 1.0f, std::numbers::pi_v<float> / 4});
  EXPECT_EQ(pixel(eighth, 32, 0, 0)[3], 0);
  EXPECT_EQ(pixel(eighth, 32, 0, 0)[0], 0) << "clear means (0, 0, 0, 0)";
  EXPECT_EQ(pixel(eighth, 32, 16, 16)[3], 255);

  // Panned right by half the canvas: the right half of the view shows nothing.
  const auto panned = render_animation_frame(grey, 32, 32, CameraView{1.0f, 0.5f, 1.0f, 0.0f});
  EXPECT_EQ(pixel(panned, 32, 8, 16)[3], 255);
  EXPECT_EQ(pixel(panned, 32, 24, 16)[3], 0);
}

}  // namespace
}  // namespace quoril
