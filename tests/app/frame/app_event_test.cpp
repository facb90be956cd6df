/*
 * Checks how requests from the native side, such as terminate, open, reopen and menu commands,
 * turn into AppEvents on a channel and what they leave in BridgeFlags. Each test reads the posted
 * events from the receiving end, or destroys that end to play an event loop that has gone. The
 * flags are passed from call to call and changed in place, so the order of calls within a test
 * matters. The remaining tests feed the wake observer pairs of clock readings and compare the
 * native menu's items with the actions their tags give.
 */
#include "app/app_event.h"

#include <gtest/gtest.h>

#include "app/commands/native_menu.h"
#include "app/frame/app_shell.h"
#include "ui/commands/native_menu_model.h"

namespace quoril {
namespace {

// The receiver is moved into an optional so that a test can destroy it with `reset()` while the
// proxy still holds a sender. `ends` must stay declared first, since both other members are
// initialised from it.
struct Channel {
  std::pair<Sender<AppEvent>, Receiver<AppEvent>> ends = make_channel<AppEvent>();
  std::optional<Receiver<AppEvent>> receiver{std::move(ends.second)};
  AppEventProxy proxy{ends.first, nullptr};
  // Takes what is queued and stops at the first empty read. It dereferences `receiver`, so it must
  // not be called after a `reset()`.
  std::vector<AppEvent> drain() {
    std::vector<AppEvent> out;
    while (auto e = receiver->try_recv()) out.push_back(std::move(*e));
    return out;
  }
};

TEST(Bridge, TerminateAnswerForEveryFlagCombination) {
  // Walks 8 flag patterns, 3 reply states and 2 receiver states, 48 cases in all. Bits 5, for
  // example, means the app handles terminate, no quit has started and an intent is set.
  for (int bits = 0; bits < 8; ++bits) {
    for (std::uint8_t reply = 0; reply <= 2; ++reply) {
      for (bool alive : {true, false}) {
        const bool handles = bits & 1, started = bits & 2, intent = bits & 4;
        Channel channel;
        if (!alive) channel.receiver.reset();
        BridgeFlags flags;
        flags.app_handles_terminate = handles;
        flags.quit_started = started;
        flags.intent_during_quit = intent;
        flags.terminate_reply = reply;
        const TerminateReply answer = bridge_should_terminate(channel.proxy, flags);
        const std::size_t posted = alive ? channel.drain().size() : 0;
        const std::string where = "handles=" + std::to_string(handles) + " started=" + std::to_string(started) +
                                  " intent=" + std::to_string(intent) + " reply=" + std::to_string(reply) +
                                  " alive=" + std::to_string(alive);
        // Both quit flags are used up by the call whatever the answer, so one request's state
        // cannot decide the next.
        EXPECT_FALSE(flags.quit_started) << where;
        EXPECT_FALSE(flags.intent_during_quit) << where;
        if (started && intent) {
          // An intent arrived during the application's own quit: the quit is dropped.
          EXPECT_EQ(answer, TerminateReply::Cancel) << where;
          EXPECT_EQ(posted, 0u) << where;
          EXPECT_EQ(flags.terminate_reply, reply) << where;
        } else if (!handles) {
          // Without the app's own handling the answer is Now even when the receiver is gone and
          // nothing could be posted.
          EXPECT_EQ(answer, TerminateReply::Now) << where;
          EXPECT_EQ(posted, alive ? 1u : 0u) << where;
        } else if (reply == kTerminateIdle) {
          EXPECT_EQ(answer, alive ? TerminateReply::Later : TerminateReply::Cancel) << where;
          EXPECT_EQ(posted, alive ? 1u : 0u) << where;
          // The state moves to waiting only if the event was posted; after a failed post it stays
          // idle, so a later request can post again.
          EXPECT_EQ(flags.terminate_reply, alive ? kTerminateWaiting : kTerminateIdle) << where;
        } else {
          // Waiting: later again without a second event. Replying: cancel.
          EXPECT_EQ(answer, reply == kTerminateWaiting ? TerminateReply::Later : TerminateReply::Cancel) << where;
          EXPECT_EQ(posted, 0u) << where;
          EXPECT_EQ(flags.terminate_reply, reply) << where;
        }
      }
    }
  }
}

TEST(Bridge, IntentsAreCountedAndAGoneReceiverGivesTheEventBack) {
  Channel channel;
  BridgeFlags flags;
  bridge_open_urls(channel.proxy, flags,
                   {{OpenUrlItem::Kind::File, "/a"}, {OpenUrlItem::Kind::Url, "https://x"}, {OpenUrlItem::Kind::Unreadable, ""}});
  // One call counts as one intent and one event, however many items it carries; the unreadable
  // item is kept in its place too.
  EXPECT_EQ(flags.pending_intents, 1u);
  auto events = channel.drain();
  ASSERT_EQ(events.size(), 1u);
  const auto& open = std::get<app_event::OpenUrls>(events[0]);
  ASSERT_EQ(open.items.size(), 3u);
  EXPECT_EQ(open.items[0].bytes, "/a");
  EXPECT_EQ(open.items[2].kind, OpenUrlItem::Kind::Unreadable);

  flags.quit_started = true;
  EXPECT_TRUE(bridge_should_handle_reopen(channel.proxy, flags, false));
  EXPECT_TRUE(flags.intent_during_quit);
  EXPECT_EQ(flags.pending_intents, 2u);

  channel.receiver.reset();
  // A failed send returns the event itself as the error, so the caller still has the tag 7 it
  // tried to post.
  const auto given_back = send_app_event(channel.proxy, app_event::NativeMenuCommand{7});
  ASSERT_FALSE(given_back);
  EXPECT_EQ(std::get<app_event::NativeMenuCommand>(given_back.error()).tag, 7u);
  EXPECT_FALSE(bridge_should_handle_reopen(channel.proxy, flags, true));
  bridge_open_urls(channel.proxy, flags, {{OpenUrlItem::Kind::File, "/b"}});
  EXPECT_EQ(flags.pending_intents, 2u) << "a post to a gone loop restores the count";
}

// The second decrement finds 0 and leaves it there; an unsigned counter would otherwise wrap to
// UINT32_MAX.
TEST(Bridge, PendingIntentsNeverWrapBelowZero) {
  BridgeFlags flags;
  flags.pending_intents = 1;
  decrement_pending_intents(flags);
  decrement_pending_intents(flags);
  EXPECT_EQ(flags.pending_intents, 0u);
}

// One more intent would wrap the full counter to 0. The block runs in a child process, so its
// channel and flags are built inside it and the abort does not end the test run.
TEST(Bridge, IntentCounterOverflowIsFatal) {
  EXPECT_DEATH(
      {
        Channel channel;
        BridgeFlags flags;
        flags.pending_intents = UINT32_MAX;
        bridge_should_handle_reopen(channel.proxy, flags, false);
      },
      "too many pending application intents");
}

// The readings are nanoseconds, and what counts is how far the first clock pulls ahead of the
// second between calls. The lead goes from 1 s to 1.5 s, then to 9 s, a jump of 7.5 s that counts
// as sleep. It is still 9 s at the last call, which is false because each call compares with the
// one before.
TEST(Bridge, SystemWakeFollowsASuspendedClockGap) {
  Channel channel;
  SystemWakeObserver observer(channel.proxy);
  EXPECT_FALSE(observer.suspended_since_last(10'000'000'000, 9'000'000'000));
  EXPECT_FALSE(observer.suspended_since_last(12'000'000'000, 10'500'000'000)) << "0.5 s drift is not sleep";
  EXPECT_TRUE(observer.suspended_since_last(20'000'000'000, 11'000'000'000));
  EXPECT_FALSE(observer.suspended_since_last(21'000'000'000, 12'000'000'000));
}

TEST(NativeMenu, CommandTagsMapToActionsAndZeroIsNotPosted) {
  using T = ActionTag;
  const std::pair<std::uint32_t, std::optional<ActionTag>> table[] = {
      {0, std::nullopt}, {1, T::Home}, {2, T::Open}, {3, T::Save}, {4, T::SaveAs}, {5, T::ExportPng},
      {6, std::nullopt}, {7, T::Undo}, {8, T::Redo}, {9, T::CheckForUpdates}, {10, std::nullopt},
      {UINT32_MAX, std::nullopt}};
  for (const auto& [tag, expected] : table) {
    const auto action = native_menu_tag_action(tag);
    EXPECT_EQ(action ? std::optional<ActionTag>(action->tag) : std::nullopt, expected) << tag;
  }

  std::vector<std::uint32_t> command_tags;
  int menus = 0;
  std::string_view last_menu;
  for (const NativeMenuItem& item : native_menu_items()) {
    // Counts changes of menu name between neighbours, so a menu whose items were not adjacent
    // would be counted twice.
    if (item.menu != last_menu) ++menus, last_menu = item.menu;
    if (item.tag != 0) command_tags.push_back(item.tag);
  }
  EXPECT_EQ(menus, 6);
  // The comparison includes order, so moving an item in the menu model changes the result as well
  // as adding one.
  EXPECT_EQ(command_tags, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 7, 8, 9}));

  Channel channel;
  // Tag 0 must leave the channel empty, so the single event drained below comes from tag 7.
  native_menu_command(channel.proxy, 0);
  native_menu_command(channel.proxy, 7);
  auto events = channel.drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(app_event_kind(events[0]), 15u);
}

}  // namespace
}  // namespace quoril
