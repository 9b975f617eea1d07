// The worker channel tells "empty" from "closed".
#include "core/channel.h"

#include <gtest/gtest.h>

#include <thread>

using Ch = qm::Channel<int>;

TEST(Channel, EmptyWhileSendersLiveClosedAfterDrain)
{
    auto [tx, rx] = Ch::make();
    EXPECT_EQ(rx.try_recv().state, Ch::State::Empty);
    // The closure owns the only sender, so it dies with the thread and join() puts that before the
    // drain. Closed may appear only after all 1000 messages.
    std::thread worker([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 1000; ++i)
            tx.send(i);
    });
    worker.join();
    for (int i = 0; i < 1000; ++i) {
        auto r = rx.try_recv();
        ASSERT_EQ(r.state, Ch::State::Message);
        EXPECT_EQ(*r.message, i);
    }
    EXPECT_EQ(rx.try_recv().state, Ch::State::Closed);
}

TEST(Channel, SendAfterReceiverGoneIsRefused)
{
    auto pair = Ch::make();
    Ch::Sender tx = pair.first;
    { Ch::Receiver dropped = std::move(pair.second); }
    // The receiver moved into the inner scope is already destroyed here.
    EXPECT_FALSE(tx.send(1));
}
