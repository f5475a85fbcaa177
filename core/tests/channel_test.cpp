#include "core/channel.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace tesmo {
namespace {

TEST(Channel, ValuesArriveInOrderAndEndWithTheLastSender) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
  ASSERT_TRUE(tx.send(1).is_ok());
  Sender<int> copy = tx;
  ASSERT_TRUE(copy.send(2).is_ok());
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.try_recv().value(), 2);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);  // one sender left
  ASSERT_TRUE(copy.send(3).is_ok());
  { auto gone = std::move(copy); }
  // Queued values are still delivered after the last sender is gone.
  EXPECT_EQ(rx.recv(), 3);
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
}

TEST(Channel, SendAfterTheReceiverIsGoneGivesTheValueBack) {
  auto [tx, rx] = make_channel<std::unique_ptr<int>>();
  { auto gone = std::move(rx); }
  auto sent = tx.send(std::make_unique<int>(7));
  ASSERT_TRUE(sent.is_err());
  EXPECT_EQ(*sent.error().value, 7);
  EXPECT_EQ(sent.error().message(), "sending on a closed channel");
}

TEST(Channel, ValuesSentTogetherArriveInTurnOrComeBackTogether) {
  auto [tx, rx] = make_channel<int>();
  Sender<int> copy = tx;
  EXPECT_TRUE(copy.same_channel(tx));
  EXPECT_FALSE(make_channel<int>().first.same_channel(tx));
  ASSERT_TRUE(tx.send(1).is_ok());
  ASSERT_TRUE(copy.send_all(std::array{2, 3, 4}).is_ok());
  ASSERT_TRUE(tx.send(5).is_ok());
  for (int expected = 1; expected <= 5; ++expected) EXPECT_EQ(rx.recv(), expected);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);

  { auto gone = std::move(rx); }
  auto sent = tx.send_all(std::array{6, 7});
  ASSERT_TRUE(sent.is_err());
  EXPECT_EQ(sent.error().value, (std::array{6, 7}));
}

TEST(Channel, ManyProducersOneConsumer) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([t, tx = tx] {
      for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(t * 1000 + i).is_ok());
    });
  { auto gone = std::move(tx); }
  std::set<int> seen;
  std::vector<int> last(4, -1);
  while (auto value = rx.recv()) {
    seen.insert(*value);
    // Each producer's values keep their order.
    EXPECT_GT(*value % 1000, last[*value / 1000]);
    last[*value / 1000] = *value % 1000;
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(seen.size(), 4000u);
}

// Senders copied and dropped on another thread while the receiver waits: a value sent through
// a copy made after the first sender went is still delivered, and the last one gone wakes the
// receiver (a lost wake-up would leave it waiting for good).
TEST(Channel, SendersCopiedAndDroppedOnAnotherThreadEndTheWaitOnce) {
  for (int round = 0; round < 200; ++round) {
    auto [tx, rx] = make_channel<int>();
    std::thread producer([tx = std::move(tx), round]() mutable {
      std::vector<Sender<int>> copies(8, tx);
      { auto gone = std::move(tx); }
      ASSERT_TRUE(copies[round % 8].send(round).is_ok());
      while (!copies.empty()) copies.pop_back();
    });
    EXPECT_EQ(rx.recv(), round);
    EXPECT_EQ(rx.recv(), std::nullopt);
    producer.join();
  }
}

}  // namespace
}  // namespace tesmo
