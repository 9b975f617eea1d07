// The ordered pool: outcomes in the order of the tasks whatever order the
// workers finish in, the bound on tasks held at once, a task's exception at
// its own place, and no worker left once the pool is gone.
#include "core/ordered_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(OrderedPool, OutcomesComeBackInTheOrderOfTheTasks)
{
    // Early tasks take longest, so later ones finish first.
    for (unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        qm::OrderedPool<int, std::string> pool(threads, 16, [](int i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * (12 - i)));
            return std::to_string(i * i);
        });
        EXPECT_EQ(pool.threads(), threads);
        std::vector<std::string> got;
        for (int i = 0; i < 12; ++i) {
            pool.submit(i);
            if (i % 5 == 4)
                got.push_back(pool.take());  // taking between submissions keeps the order too
        }
        while (pool.outstanding() > 0)
            got.push_back(pool.take());
        std::vector<std::string> want;
        for (int i = 0; i < 12; ++i)
            want.push_back(std::to_string(i * i));
        EXPECT_EQ(got, want);
        EXPECT_THROW(pool.take(), qm::InternalFault);
    }
}

// A task that counts how many tasks exist at once.
struct Counted {
    explicit Counted(std::atomic<int>& live, std::atomic<int>& most) : live_(&live)
    {
        const int now = ++live;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
    Counted(Counted&& o) noexcept : live_(std::exchange(o.live_, nullptr)) {}
    Counted& operator=(Counted&&) = delete;
    ~Counted()
    {
        if (live_)
            --*live_;
    }
    std::atomic<int>* live_;
};

TEST(OrderedPool, HoldsAtMostItsLimitOfTasks)
{
    std::atomic<int> live{0}, most{0};
    {
        qm::OrderedPool<Counted, int> pool(4, 6, [](Counted) {
            std::this_thread::sleep_for(3ms);
            return 1;
        });
        int sum = 0;
        for (int i = 0; i < 40; ++i)
            pool.submit(Counted(live, most));  // never taken until the end: outcomes do not count
        while (pool.outstanding() > 0)
            sum += pool.take();
        EXPECT_EQ(sum, 40);
    }
    // The limit, plus the one being made before submit takes it.
    EXPECT_LE(most.load(), 7);
    EXPECT_GE(most.load(), 6);
    EXPECT_EQ(live.load(), 0);
}

TEST(OrderedPool, AFailingTaskThrowsAtItsOwnPlace)
{
    qm::OrderedPool<int, int> pool(3, 8, [](int i) {
        if (i == 2)
            throw std::runtime_error("task 2 failed");
        return i;
    });
    for (int i = 0; i < 5; ++i)
        pool.submit(i);
    EXPECT_EQ(pool.take(), 0);
    EXPECT_EQ(pool.take(), 1);
    try {
        pool.take();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task 2 failed");
    }
    EXPECT_EQ(pool.take(), 3);
    EXPECT_EQ(pool.take(), 4);
}

TEST(OrderedPool, NoWorkerRunsOnceThePoolIsGone)
{
    // Both workers busy in tasks that wait for a gate, eight more waiting:
    // the pool is given up as when a page fails. The gate opens only while
    // the pool is being destroyed, which has dropped the waiting tasks and
    // waits for the two running ones.
    std::atomic<int> started{0}, running{0};
    std::atomic<bool> gate{false}, destroying{false};
    auto pool = std::make_unique<qm::OrderedPool<int, int>>(2, 10, [&](int i) {
        ++started;
        ++running;
        while (!gate)
            std::this_thread::sleep_for(1ms);
        --running;
        return i;
    });
    for (int i = 0; i < 10; ++i)
        pool->submit(i);
    while (started < 2)
        std::this_thread::sleep_for(1ms);
    std::thread opener([&] {
        while (!destroying)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(500ms);
        gate = true;
    });
    destroying = true;
    pool.reset();
    EXPECT_EQ(running.load(), 0);
    EXPECT_EQ(started.load(), 2);
    opener.join();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(started.load(), 2);
}

}  // namespace
