// The update download's rules over the HTTPS transport (fetch.h).
#include "updates/fetch.h"

#include <algorithm>
#include <optional>

#include "core/i18n.h"
#include "core/numbers.h"

namespace qm {

namespace {

using Clock = std::chrono::steady_clock;

// No caller asks for more than the largest signed installer.
constexpr uint64_t reserve_at_most = uint64_t{1} << 27;

// Counts the body against the limit and the budget as it arrives. Memory
// for the whole limit is taken once the status is known to be 200, so that
// a refused response costs nothing and an accepted one is never copied.
class BodyRules final : public https::Sink {
public:
    BodyRules(uint64_t limit, const FetchLimits& limits) : limit_(limit), limits_(limits) {}

    Status status(long code) override
    {
        if (code != 200)
            return message_error("updates.http_status", {format_i64(code)});
        body_.reserve(static_cast<size_t>(std::min<uint64_t>(limit_, reserve_at_most)));
        started_ = limits_.now();
        return ok();
    }

    Status chunk(std::string_view bytes) override
    {
        QM_TRY(within_budget());
        if (bytes.size() > limit_ - body_.size())
            return message_error("updates.download_size");
        body_.append(bytes);
        return ok();
    }

    Status within_budget() const
    {
        if (started_ && std::chrono::floor<std::chrono::seconds>(limits_.now() - *started_) > limits_.budget)
            return message_error("updates.download_timeout");
        return ok();
    }

    std::string take() { return std::move(body_); }

private:
    uint64_t limit_;
    const FetchLimits& limits_;
    std::optional<Clock::time_point> started_;
    std::string body_;
};

}  // namespace

Result<std::string> fetch_update_file(const UpdateServer& server, std::string_view name, uint64_t limit,
                                      const FetchLimits& limits)
{
    https::Request request{server.host, server.port, "/quiremark/" + std::string(name), server.ca_pem};
    BodyRules rules(limit, limits);
    QM_TRY(https::get(request, limits.timeouts, rules));
    QM_TRY(rules.within_budget());
    return rules.take();
}

}  // namespace qm
