// Failures as values: an Error is a chain of already translated texts,
// outermost first, shown joined by ": ". Internal faults (broken invariants)
// are a separate kind, thrown as InternalFault and caught only at the edges.
#pragma once

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qm {

class Error {
public:
    Error() = default;
    explicit Error(std::string text) { chain_.push_back(std::move(text)); }

    // Puts a further, outer text in front of the chain.
    Error& context(std::string outer) &
    {
        chain_.insert(chain_.begin(), std::move(outer));
        return *this;
    }
    Error&& context(std::string outer) &&
    {
        chain_.insert(chain_.begin(), std::move(outer));
        return std::move(*this);
    }

    const std::vector<std::string>& chain() const { return chain_; }
    // The innermost text (the original failure).
    const std::string& root() const;
    std::string text() const;

private:
    std::vector<std::string> chain_;
};

// A programming error: an unknown message key, a nested borrow, a broken
// invariant. Outside a script call it ends the process with exit code 101.
class InternalFault : public std::runtime_error {
public:
    explicit InternalFault(const std::string& what) : std::runtime_error(what) {}
};

[[noreturn]] void fault(const std::string& what);

struct Unit {};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() &
    {
        check();
        return std::get<0>(v_);
    }
    const T& value() const&
    {
        check();
        return std::get<0>(v_);
    }
    T&& value() &&
    {
        check();
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const&
    {
        if (ok())
            fault("error() on a successful result");
        return std::get<1>(v_);
    }
    Error&& error() &&
    {
        if (ok())
            fault("error() on a successful result");
        return std::get<1>(std::move(v_));
    }

    // Adds an outer text to a failure; a success passes through.
    Result&& context(std::string outer) &&
    {
        if (!ok())
            std::get<1>(v_).context(std::move(outer));
        return std::move(*this);
    }

private:
    void check() const
    {
        if (!ok())
            fault("value() on a failed result: " + std::get<1>(v_).text());
    }
    std::variant<T, Error> v_;
};

using Status = Result<Unit>;
inline Status ok() { return Unit{}; }

}  // namespace qm

// Early return of a failure from a function returning any Result.
#define QM_TRY(expr)                                    \
    do {                                                \
        auto qm_try_r_ = (expr);                        \
        if (!qm_try_r_.ok())                            \
            return std::move(qm_try_r_).error();        \
    } while (0)

#define QM_CONCAT_INNER(a, b) a##b
#define QM_CONCAT(a, b) QM_CONCAT_INNER(a, b)
// QM_TRY_ASSIGN(auto x, f()); declares x from a successful result or returns the failure.
#define QM_TRY_ASSIGN(decl, expr) QM_TRY_ASSIGN_IMPL(QM_CONCAT(qm_try_v_, __LINE__), decl, expr)
#define QM_TRY_ASSIGN_IMPL(tmp, decl, expr)     \
    auto tmp = (expr);                          \
    if (!tmp.ok())                              \
        return std::move(tmp).error();          \
    decl = std::move(tmp).value()
