// The canvas seen through the camera must show what the exported frame shows: every frame
// pixel the export samples from canvas point p appears, on screen, where the view through
// the camera puts p.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/camera_framing.h"

namespace quoril {
namespace {

// The export's sampling rule: frame point (x, y) reads the canvas at this point.
Point2 exported_frame_source(const CameraSample& cam, float w, float h, Point2 q) {
  // Offsets are taken from the frame's centre, turned by minus the camera's rotation, divided by
  // the zoom and placed around the camera's centre, which is a fraction of the canvas. With centre
  // (0.3, 0.7) on 640 by 360, the frame's middle (320, 180) reads canvas point (192, 252) at
  // whatever zoom or rotation.
  const float c = std::cos(cam.rotation), s = std::sin(cam.rotation);
  const float dx = q.x - w / 2, dy = q.y - h / 2;
  return {(dx * c + dy * s) / cam.zoom + cam.center_x * w, (dy * c - dx * s) / cam.zoom + cam.center_y * h};
}

ViewState framing_test_view(float rotation, bool flip_h, bool flip_v) {
  ViewState v;
  v.view_width = 1200;
  v.view_height = 800;
  v.canvas_width = 640;
  v.canvas_height = 360;
  v.pan_x = 0.1f;
  v.pan_y = -0.05f;
  v.half_extent_x = 0.8f;
  // Comes to 0.675. 0.8 * 1200 / 640 and 0.675 * 800 / 360 both equal 1.5, so the canvas has one
  // scale in both directions.
  v.half_extent_y = 0.8f * (360.0f / 640.0f) * (1200.0f / 800.0f);
  v.rotation = rotation;
  v.flip_horizontal = flip_h;
  v.flip_vertical = flip_v;
  return v;
}

TEST(CameraFraming, TheScreenShowsTheExportedFrameUnderEveryViewTurnAndMirror) {
  const CameraSample cameras[] = {{0.5f, 0.5f, 1.0f, 0.0f}, {0.3f, 0.7f, 2.0f, 0.6f}, {0.8f, 0.2f, 0.5f, -1.2f}};
  const Point2 frame_points[] = {{0, 0}, {640, 0}, {320, 180}, {100, 300}, {600, 40}};
  for (const float rotation : {0.0f, 0.4f, -2.0f}) {
    for (const bool flip_h : {false, true}) {
      for (const bool flip_v : {false, true}) {
        const ViewState view = framing_test_view(rotation, flip_h, flip_v);
        for (const CameraSample& cam : cameras) {
          const ViewState through = view_through_camera(view, cam);
          for (const Point2 q : frame_points) {
            // The frame has the canvas's size, so a frame point can go through the plain view as
            // if it were a canvas point. Taking that screen position back through the camera's
            // view must land on the point the export reads.
            const Point2 on_screen = canvas_to_view(view, q);
            const Point2 shown = view_to_canvas(through, on_screen);
            const Point2 want = exported_frame_source(cam, 640, 360, q);
            EXPECT_NEAR(shown.x, want.x, 0.05f) << rotation << flip_h << flip_v << " cam " << cam.rotation;
            EXPECT_NEAR(shown.y, want.y, 0.05f) << rotation << flip_h << flip_v << " cam " << cam.rotation;
          }
        }
      }
    }
  }
}

TEST(CameraFraming, AKeyOutsideTheExportsBoundsFramesAsTheExportClampsIt) {
  const ViewState view = framing_test_view(0, false, false);
  // Zoom 500 must give the same extent as zoom 64, the upper limit.
  const ViewState far_in = view_through_camera(view, {0.5f, 0.5f, 500.0f, 0.0f});
  const ViewState at_limit = view_through_camera(view, {0.5f, 0.5f, 64.0f, 0.0f});
  EXPECT_FLOAT_EQ(far_in.half_extent_x, at_limit.half_extent_x);
  // Non-finite centre, zoom and rotation must each fall back to the value of a default
  // CameraSample. The comparison needs all three, because a NaN left in a view field would fail
  // its equality check.
  const ViewState broken = view_through_camera(view, {NAN, 0.5f, NAN, INFINITY});
  const ViewState rest = view_through_camera(view, {});
  EXPECT_FLOAT_EQ(broken.pan_x, rest.pan_x);
  EXPECT_FLOAT_EQ(broken.rotation, rest.rotation);
  EXPECT_FLOAT_EQ(broken.half_extent_x, rest.half_extent_x);
}

}  // namespace
}  // namespace quoril
