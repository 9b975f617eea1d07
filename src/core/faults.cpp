/*
 * Counts checkpoints and fails the one picked by fail_at: after fail_at(2) the first succeeds, the
 * second fails and later ones succeed again.
 */
#include "core/faults.h"

#include <atomic>

namespace qm::faults {

namespace {
std::atomic<int> g_target{0};
std::atomic<int> g_passed{0};
}  // namespace

Status checkpoint()
{
    if (g_target.load(std::memory_order_relaxed) == 0)
        return ok();
    int n = ++g_passed;
    if (n == g_target.load())
        return Error("injected failure");
    return ok();
}

void fail_at(int nth)
{
    g_passed = 0;
    g_target = nth;
}

int passed() { return g_passed.load(); }

}  // namespace qm::faults
