// Unbounded channel between a worker thread and the UI thread.
//
// The receiver never waits: try_recv answers with a message, with "empty"
// (senders still alive, nothing queued) or with "closed" (every sender gone
// and nothing left). A worker that ends without its final message therefore
// shows up as "closed", never as an endless "empty".
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qm {

template <class T>
class Channel {
    struct Shared {
        std::mutex mutex;
        std::deque<T> queue;
        int senders = 0;
        bool receiver_alive = true;
    };

public:
    enum class State { Message, Empty, Closed };

    struct Received {
        State state;
        std::optional<T> message;
    };

    class Sender {
    public:
        Sender() = default;
        explicit Sender(std::shared_ptr<Shared> s) : s_(std::move(s))
        {
            std::lock_guard lock(s_->mutex);
            ++s_->senders;
        }
        Sender(const Sender& o) : Sender(o.s_) {}
        Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
        Sender& operator=(Sender o) noexcept
        {
            std::swap(s_, o.s_);
            return *this;
        }
        ~Sender()
        {
            if (s_) {
                std::lock_guard lock(s_->mutex);
                --s_->senders;
            }
        }
        // True while the receiving end exists. A worker asks before work whose
        // only point is the receiver's (a file saved for an interface that
        // has closed would be a file nobody asked for).
        bool receiver_alive() const
        {
            std::lock_guard lock(s_->mutex);
            return s_->receiver_alive;
        }
        // False when the receiver is gone (the message is dropped).
        bool send(T message)
        {
            std::lock_guard lock(s_->mutex);
            if (!s_->receiver_alive)
                return false;
            s_->queue.push_back(std::move(message));
            return true;
        }

    private:
        std::shared_ptr<Shared> s_;
    };

    class Receiver {
    public:
        Receiver() = default;
        explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&& o) noexcept
        {
            release();
            s_ = std::move(o.s_);
            return *this;
        }
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;
        ~Receiver() { release(); }

        Received try_recv()
        {
            std::lock_guard lock(s_->mutex);
            if (!s_->queue.empty()) {
                Received r{State::Message, std::move(s_->queue.front())};
                s_->queue.pop_front();
                return r;
            }
            return {s_->senders > 0 ? State::Empty : State::Closed, std::nullopt};
        }

    private:
        void release()
        {
            if (s_) {
                std::lock_guard lock(s_->mutex);
                s_->receiver_alive = false;
                s_->queue.clear();
            }
        }
        std::shared_ptr<Shared> s_;
    };

    static std::pair<Sender, Receiver> make()
    {
        auto s = std::make_shared<Shared>();
        return {Sender(s), Receiver(s)};
    }
};

}  // namespace qm
