// A few worker threads for tasks handed in one after another and handed back
// in the same order: the caller submits tasks 0, 1, 2, ... and takes their
// outcomes 0, 1, 2, ..., whichever worker finished first. At most `limit`
// tasks wait or run at once (submit waits for room), which bounds the memory
// the tasks hold; finished outcomes wait to be taken without counting.
//
// A task's exception is caught on its worker and thrown again by the take()
// of its number. Destroying the pool (also while unwinding) drops the tasks
// not yet begun, waits for the ones running and joins every worker: no worker
// outlives it, so whatever the caller reports after it has no thread behind.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"

namespace qm {

template <class Task, class Outcome>
class OrderedPool {
public:
    using Work = std::function<Outcome(Task)>;

    // Starts `threads` workers (at least one). Threads the system refuses
    // beyond the first are done without; none at all is an internal fault.
    OrderedPool(unsigned threads, size_t limit, Work work) : limit_(limit < 1 ? 1 : limit), work_(std::move(work))
    {
        for (unsigned i = 0; i < (threads < 1 ? 1 : threads); ++i) {
            try {
                workers_.emplace_back([this] {
                    try {
                        run();
                    } catch (...) {
                        // Only the locking itself can throw here; the tasks'
                        // own exceptions are caught in run().
                    }
                });
            } catch (const std::system_error& e) {
                if (workers_.empty())
                    fault(std::string("cannot start a worker thread: ") + e.what());
                break;
            }
        }
    }

    ~OrderedPool()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        for (std::thread& t : workers_)
            t.join();
    }

    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    size_t threads() const { return workers_.size(); }

    // Queues the next task once fewer than `limit` wait or run.
    void submit(Task task)
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return busy_ < limit_; });
        // The outcome's place exists before any worker needs it: a worker
        // never allocates under the lock, so it cannot fail there.
        slots_.emplace_back();
        try {
            queue_.push_back(Queued{submitted_, std::move(task)});
        } catch (...) {
            slots_.pop_back();
            throw;
        }
        ++submitted_;
        ++busy_;
        wake_.notify_one();
    }

    // Submitted tasks whose outcomes were not taken yet.
    uint64_t outstanding() const
    {
        std::lock_guard lock(mutex_);
        return submitted_ - taken_;
    }

    // Whether the next outcome in order is there (take() would not wait).
    bool next_ready() const
    {
        std::lock_guard lock(mutex_);
        return !slots_.empty() && slots_.front().finished;
    }

    // The outcome of the next task in order, waiting for it; its task's
    // exception is thrown here. Taking more than was submitted is a fault.
    Outcome take()
    {
        std::unique_lock lock(mutex_);
        if (slots_.empty())
            fault("no task left to take an outcome of");
        done_.wait(lock, [&] { return slots_.front().finished; });
        Slot slot = std::move(slots_.front());
        slots_.pop_front();
        ++taken_;
        lock.unlock();
        if (slot.failure)
            std::rethrow_exception(slot.failure);
        return std::move(*slot.outcome);
    }

private:
    struct Queued {
        uint64_t number;
        Task task;
    };
    struct Slot {
        bool finished = false;
        std::optional<Outcome> outcome;
        std::exception_ptr failure;
    };

    void run()
    {
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            Queued q = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            std::optional<Outcome> outcome;
            std::exception_ptr failure;
            try {
                // The task goes into the call, so what it holds is freed
                // before its room is given back.
                outcome.emplace(work_(std::move(q.task)));
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            Slot& slot = slots_[size_t(q.number - taken_)];
            slot.outcome = std::move(outcome);
            slot.failure = std::move(failure);
            slot.finished = true;
            --busy_;
            lock.unlock();
            room_.notify_one();
            done_.notify_all();
        }
    }

    const size_t limit_;
    const Work work_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;  // a task was queued, or the pool stops
    std::condition_variable room_;  // a task finished: room for another
    std::condition_variable done_;  // an outcome arrived
    std::deque<Queued> queue_;
    std::deque<Slot> slots_;  // outcomes from number taken_ on
    uint64_t submitted_ = 0;
    uint64_t taken_ = 0;
    size_t busy_ = 0;  // queued or running
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace qm
