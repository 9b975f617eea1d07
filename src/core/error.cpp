// Error chains and internal faults.
#include "core/error.h"

namespace qm {

const std::string& Error::root() const
{
    // Static, because the function returns a reference, which must stay valid when the chain is
    // empty.
    static const std::string empty;
    return chain_.empty() ? empty : chain_.back();
}

std::string Error::text() const
{
    std::string out;
    for (size_t i = 0; i < chain_.size(); ++i) {
        // Two texts give "outer: inner"; an empty chain gives "".
        if (i)
            out += ": ";
        out += chain_[i];
    }
    return out;
}

void fault(const std::string& what) { throw InternalFault(what); }

}  // namespace qm
