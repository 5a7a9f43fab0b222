// Counts the process's heap blocks and bytes while a test runs, so a test can
// say "every block taken during the run was given back" and "the run never
// held more than so much at once".
//
// In a plain build the counter replaces malloc and its kin for the whole test
// program (forwarding to the C library's own allocator); under
// AddressSanitizer it listens through the sanitizer's allocation hooks.
#pragma once

#include <cstddef>

namespace heap_counter {

struct Snapshot {
    long long blocks; // live heap blocks
    long long bytes;  // bytes in them
};

// False when this build cannot count (then every figure is 0).
bool Available();
Snapshot Now();
// Restarts the peak at what is live now.
void ResetPeak();
// The most bytes live at once since the last ResetPeak.
long long PeakBytes();

} // namespace heap_counter
