// The tile budget of a canvas composited over several frames follows the frames' cost: one
// slow frame brings it down to what fits the frame at once, quick frames grow it at most
// twofold, and a frame that composited nothing leaves it alone.
#include <gtest/gtest.h>

#include <chrono>

#include "app/app_fixture.h"
#include "app/documents/canvas_preparation.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

TEST(CanvasPreparationBudget, FollowsTheCostOfATile) {
  struct Case {
    const char* what;
    std::uint64_t budget, done;
    std::chrono::milliseconds frame;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"a software renderer's first 64 tiles took 640 ms: 3 fit 30 ms", 64, 64, 640ms, 3},
      {"a tile dearer than the whole frame still leaves one a frame", 8, 1, 200ms, 1},
      {"quick frames grow it, twofold at most", 64, 64, 8ms, 128},
      {"a little quicker than the aim grows it a little", 64, 64, 25ms, 76},
      {"the growth stops at the largest budget", 4000, 4000, 1ms, 4096},
      {"a frame that composited nothing says nothing of the cost", 64, 0, 500ms, 64},
  };
  for (const Case& c : cases) {
    test::FakeApp f;
    App& app = f.app;
    app.canvas_preparation.tile_budget = c.budget;
    const auto start = std::chrono::steady_clock::now();
    step_canvas_preparation(app, 10000, 9000, start);  // a run in progress
    step_canvas_preparation(app, 9000, 9000 - c.done, start + c.frame);
    EXPECT_EQ(app.canvas_preparation.tile_budget, c.expected) << c.what;
  }
}

TEST(CanvasPreparationBudget, TheLineShowsHowFarTheRunGotAndEndsWithIt) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 512, 512, std::nullopt, false);
  const auto start = std::chrono::steady_clock::now();
  step_canvas_preparation(app, 200, 150, start);
  const auto line = canvas_preparation_line(app);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "Preparing canvas… 25%");
  EXPECT_FLOAT_EQ(line->done, 0.25f);
  const int redraws = f.redraws;
  step_canvas_preparation(app, 150, 0, start + 10ms);
  EXPECT_FALSE(canvas_preparation_line(app)) << "a finished run shows nothing";
  EXPECT_GT(f.redraws, redraws) << "the frame that finished the run is followed by one without its line";
  const int after = f.redraws;
  step_canvas_preparation(app, 0, 0, start + 20ms);
  EXPECT_EQ(f.redraws, after) << "with nothing left to composite, no frame is asked for";
}

}  // namespace
}  // namespace quoril
