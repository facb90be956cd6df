#include "common/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace quoril;
using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAcrossThreads) {
  auto [tx, rx] = make_channel<int>();
  std::thread producer([tx = std::move(tx)] {
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(i).has_value());
  });
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(rx.recv().value(), i);
  producer.join();
  // The only sender is gone and the queue is drained.
  EXPECT_EQ(rx.recv().error(), ChannelError::Disconnected);
  EXPECT_EQ(rx.try_recv().error(), ChannelError::Disconnected);
}

TEST(Channel, TryAndTimedReceiveTellEmptyFromTimeout) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.try_recv().error(), ChannelError::Empty);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_for(20ms).error(), ChannelError::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  ASSERT_TRUE(tx.send(7).has_value());
  EXPECT_EQ(rx.recv_for(0ms).value(), 7);
}

TEST(Channel, QueuedValuesSurviveTheLastSender) {
  auto [tx, rx] = make_channel<std::string>();
  {
    auto copy = tx;
    ASSERT_TRUE(copy.send("a").has_value());
  }
  ASSERT_TRUE(tx.send("b").has_value());
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv().value(), "a");
  EXPECT_EQ(rx.recv().value(), "b");
  EXPECT_EQ(rx.recv().error(), ChannelError::Disconnected);
}

TEST(Channel, SendToGoneReceiverHandsTheValueBack) {
  auto [tx, rx] = make_channel<std::string>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.receiver_alive());
  auto result = tx.send("payload");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "payload");
}

TEST(Channel, BlockedReceiverWakesWhenSendersGo) {
  auto [tx, rx] = make_channel<int>();
  std::thread closer([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(10ms);
    auto gone = std::move(tx);
  });
  EXPECT_EQ(rx.recv().error(), ChannelError::Disconnected);
  closer.join();
}
