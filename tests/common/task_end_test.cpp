// A pool task's end as its owner sees it before freeing what the task writes: a task not
// started yet is taken off and never runs, a running one is waited for to its last touch.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "common/task_end.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

TEST(TaskEnd, ATaskNotStartedIsTakenOffAndNeverRuns) {
  TaskEnd end;
  end.queue();
  EXPECT_FALSE(end.settle()) << "a queued task was counted as ended";
  EXPECT_FALSE(end.begin()) << "a task given up on went on to run";
}

TEST(TaskEnd, TheOwnerWaitsForARunningTaskToItsLastTouch) {
  auto end = std::make_shared<TaskEnd>();
  end->queue();
  ASSERT_TRUE(end->begin());
  std::atomic<bool> written{false}, settled{false}, saw_written{false};
  std::thread owner([&] {
    settled = end->settle();
    saw_written = written.load();
  });
  // The owner is inside its wait: the task still writes, then ends.
  ASSERT_TRUE(test::poll_until([&] { return end->settling() == 1; })) << "the owner did not wait for the task";
  written = true;
  end->end();
  owner.join();
  EXPECT_TRUE(settled);
  EXPECT_TRUE(saw_written) << "the owner went on while the task still ran";
}

TEST(TaskEnd, ATaskEndedOrWaitedForSettlesAtOnceAndCanRunAgain) {
  TaskEnd end;
  EXPECT_TRUE(end.settle());  // never queued
  end.queue();
  ASSERT_TRUE(end.begin());
  end.end();
  EXPECT_TRUE(end.settle());
  end.queue();
  end.waited();  // the pool cancelled it unstarted and its wait said so
  EXPECT_TRUE(end.settle());
  end.queue();
  EXPECT_TRUE(end.begin());
  end.end();
}

}  // namespace
}  // namespace quoril
