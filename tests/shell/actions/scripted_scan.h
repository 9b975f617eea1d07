// A scan thread body whose messages the test writes: it waits until the
// test opens its gate, sends its messages, drops its sending end and only
// then reports that it ended, so a poll afterwards sees every message and,
// after the last, a closed channel.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/actions/scan.h"

namespace qmtest {

class ScriptedScan {
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        bool ended = false;
        std::vector<qm::ScanMessage> messages;
        std::vector<std::string> args;  // expected id, PDF path, library path
    };

public:
    explicit ScriptedScan(std::vector<qm::ScanMessage> messages = {}) : s_(std::make_shared<State>())
    {
        s_->messages = std::move(messages);
    }

    ScriptedScan(const ScriptedScan&) = delete;
    ScriptedScan& operator=(const ScriptedScan&) = delete;
    // A body still waiting is let go, so that no thread outlives its test blocked.
    ~ScriptedScan()
    {
        std::lock_guard lock(s_->m);
        s_->open = true;
        s_->cv.notify_all();
    }

    qm::ScanThreadBody body() const
    {
        return [s = s_](qm::ScanSender sender, std::string admin, qm::fs::Path pdf, qm::fs::Path library) {
            {
                qm::ScanSender out = std::move(sender);
                std::unique_lock lock(s->m);
                s->args = {admin, pdf.string(), library.string()};
                s->cv.wait(lock, [&] { return s->open; });
                for (auto& m : s->messages)
                    out.send(std::move(m));
            }
            std::lock_guard lock(s->m);
            s->ended = true;
            s->cv.notify_all();
        };
    }

    // Lets the body send everything and waits until it has ended.
    void run_to_end()
    {
        std::unique_lock lock(s_->m);
        s_->open = true;
        s_->cv.notify_all();
        s_->cv.wait(lock, [&] { return s_->ended; });
    }

    std::vector<std::string> args()
    {
        std::unique_lock lock(s_->m);
        return s_->args;
    }

private:
    std::shared_ptr<State> s_;
};

inline qm::ScanMessage progress(uint32_t page, uint32_t count) { return qm::ScanProgress{page, count}; }
inline qm::ScanMessage finished(const std::string& admin, qm::Result<qm::ScanImport> r)
{
    return qm::ScanFinished{admin, std::move(r)};
}

}  // namespace qmtest
