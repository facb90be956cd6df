// The event loop's background tick on a fake App: the Liquefy brush repeating on its 60 Hz grid
// while the pen rests, when a held stroke is due to snap, and what still runs between polls.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_fixture.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/recovery.h"
#include "app/frame/background_tick.h"
#include "app/tools/raster_tools_state.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::FakeApp;

const Instant kTickNow = Instant{} + std::chrono::hours(2);
constexpr std::chrono::nanoseconds kPeriod{16'666'667};

// A Liquefy stroke in a live document whose pen rests at (12, 34) with pressure 0.6, due to
// repeat at `due`.
LiquefyStroke& resting_liquefy_stroke(App& app, Instant due) {
  if (!app.live) app.live = test::make_document(app, 64, 48, std::nullopt, false);
  LiquefySession& s = raster_tools_state(app).liquefy.emplace();
  s.stroke.mode = LiquefyMode::Pinch;
  s.stroke.last_point = LiquefyPoint{12, 34, 0.6f};
  s.stroke.repeat_deadline = due;
  return s.stroke;
}

TEST(BackgroundTick, LiquefyRepeatsCatchUpAtMostFourSamplesOnTheSixtyHertzGrid) {
  struct Row {
    std::chrono::nanoseconds late;  // how long after the repeat time the tick comes
    std::size_t samples;
    std::chrono::nanoseconds next;  // the next repeat time, after the tick
  };
  const Row rows[] = {
      {0ns, 1, kPeriod},                 // exactly on time: one sample, one period on
      {40ms, 3, 10'000'001ns},           // two whole periods late
      {100ms, 4, 2ns},                   // five whole periods late, capped: the next grid point
      {-1ns, 0, 1ns},                    // not yet due: nothing moves
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.late.count());
    FakeApp f;
    const Instant due = kTickNow - row.late;
    LiquefyStroke& stroke = resting_liquefy_stroke(f.app, due);
    EXPECT_EQ(background_tick(f.app, false, kTickNow), row.samples > 0);
    ASSERT_EQ(stroke.queue.size(), row.samples);
    for (const LiquefyDab& dab : stroke.queue) {
      EXPECT_EQ(dab.x, 12);
      EXPECT_EQ(dab.y, 34);
      EXPECT_EQ(dab.dx, 0);
      EXPECT_EQ(dab.dy, 0);
      EXPECT_FLOAT_EQ(dab.pressure, 0.6f);
      EXPECT_EQ(dab.weight, 1);
    }
    ASSERT_TRUE(stroke.repeat_deadline);
    EXPECT_EQ(*stroke.repeat_deadline - kTickNow, row.next);
  }
  // With the pen lifted nothing is queued, but the grid moves on.
  FakeApp f;
  LiquefyStroke& stroke = resting_liquefy_stroke(f.app, kTickNow);
  stroke.last_point.reset();
  EXPECT_FALSE(liquefy_hold_repeat(f.app, kTickNow));
  EXPECT_TRUE(stroke.queue.empty());
  EXPECT_EQ(*stroke.repeat_deadline, kTickNow + kPeriod);
}

TEST(BackgroundTick, AHeldStrokeSnapsOnceThePenRestedFourFifthsOfASecond) {
  struct Row {
    const char* what;
    HeldStrokeState state;
    std::chrono::nanoseconds rested;
    bool due;
  };
  const HeldStrokeState brush{tool::kBrush, true, false, kTickNow};
  auto with = [&](auto change) {
    HeldStrokeState s = brush;
    change(s);
    return s;
  };
  const Row rows[] = {
      {"rested 0.79 s", brush, 790ms, false},
      {"rested 0.8 s", brush, 800ms, true},
      {"rested longer", brush, 3s, true},
      {"the clock reads earlier", brush, -1s, false},
      {"the airbrush", with([](HeldStrokeState& s) { s.tool = tool::kAirbrush; }), 1s, true},
      {"the eraser", with([](HeldStrokeState& s) { s.tool = tool::kEraser; }), 1s, false},
      {"no stroke drawn", with([](HeldStrokeState& s) { s.stroke_in_progress = false; }), 1s, false},
      {"a shape already showing", with([](HeldStrokeState& s) { s.shape_pending = true; }), 1s, false},
      {"the hold not armed", with([](HeldStrokeState& s) { s.resting_since.reset(); }), 1s, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(held_stroke_snap_due(row.state, kTickNow + row.rested), row.due);
  }
}

TEST(BackgroundTick, BetweenPollsTheToolsAndTheBackupRunButNoJobIsCollected) {
  FakeApp f;
  App& app = f.app;
  install_document_in_new_tab(app, test::make_document(app, 32, 32, std::nullopt, true));
  install_document_in_new_tab(app, test::make_document(app, 64, 48, std::nullopt, true));
  ASSERT_TRUE(app.tabs[0].suspended && app.tabs[0].dirty) << "the first tab owes a snapshot";
  // A save that fails at once (nobody may create files there) holds the backup back.
  queue_save_or_export(app, {SaveOrExportJob::Kind::Save, "/proc/quoril-cannot-write/x.quoril", current_tab_id(app)});
  start_pending_save_or_export(app);
  ASSERT_TRUE(app.running_save);
  // A backup is overdue, and the last one failed: running it tells the failure.
  app.recovery = std::make_unique<AppRecovery>();
  app.recovery->backup.failure = BackupFailure{SnapshotTarget::Tab, app.tabs[0].id, "disk full"};
  const LiquefyStroke& stroke = resting_liquefy_stroke(app, kTickNow);
  std::this_thread::sleep_for(200ms);  // the save's result waits on its channel

  EXPECT_TRUE(background_tick(app, false, kTickNow));
  EXPECT_EQ(stroke.queue.size(), 1u) << "the Liquefy brush repeats";
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Recovery backup failed") << "the backup ran";
  EXPECT_TRUE(app.running_save) << "the save's outcome is not collected";

  for (int i = 0; i < 500 && app.running_save; ++i) {
    (void)background_tick(app, true, kTickNow);
    if (app.running_save) std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(app.running_save) << "a due poll collects it";
  EXPECT_TRUE(document_unsaved(*app.live));
}

}  // namespace
}  // namespace quoril
