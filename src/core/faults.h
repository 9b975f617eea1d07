// Injected failures for tests of multi-step storage operations: each
// operation passes numbered checkpoints, and a test can make the Nth
// checkpoint fail to prove that nothing half-written remains.
#pragma once

#include "core/error.h"

namespace qm::faults {

// Fails (with "injected failure") when this is the checkpoint a test chose;
// otherwise succeeds. Costs one relaxed atomic load when no test is running.
Status checkpoint();

// Makes the nth checkpoint from now fail (1 = the next one); 0 switches off.
void fail_at(int nth);
// Number of checkpoints passed since the last fail_at.
int passed();

}  // namespace qm::faults
