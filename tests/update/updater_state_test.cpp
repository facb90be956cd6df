#include <gtest/gtest.h>

#include <thread>

#include "update/updater.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

TEST(UpdaterState, AutomaticCheckIsDueOncePerDay) {
  const std::uint64_t now = 1'800'000'000;
  EXPECT_TRUE(automatic_check_due(std::nullopt, now));
  EXPECT_FALSE(automatic_check_due(now - 86'399, now));
  EXPECT_TRUE(automatic_check_due(now - 86'400, now));
  EXPECT_FALSE(automatic_check_due(now + 5, now));  // a stored time ahead of the clock waits
  EXPECT_FALSE(automatic_check_due(now, 0));
}

TEST(UpdaterState, OneWorkerAtATime) {
  // A download is asked for only while a release is offered; a busy updater starts nothing
  // and keeps its state.
  UpdaterConfig config;
  config.address = "http://not-https.example/";
  int wakes = 0;
  const UpdaterHandle updater = make_updater(config, [&] { ++wakes; });
  start_update_download(updater);
  EXPECT_TRUE(std::holds_alternative<update_state::Idle>(snapshot_update_state(*updater)));
  updater->busy = true;
  start_update_check(updater, CheckKind::Manual, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<update_state::Idle>(snapshot_update_state(*updater)));
  EXPECT_EQ(wakes, 1);  // only asked for a redraw
  updater->busy = false;
  start_update_check(updater, CheckKind::Manual, std::nullopt);
  for (const test::HangDeadline deadline; updater->busy && deadline.left();) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto state = snapshot_update_state(*updater);
  ASSERT_TRUE(std::holds_alternative<update_state::Failed>(state));
  EXPECT_EQ(std::get<update_state::Failed>(state).message, "the update address must use HTTPS");
  EXPECT_FALSE(ready_update_path(*updater));
}

}  // namespace
}  // namespace quoril
