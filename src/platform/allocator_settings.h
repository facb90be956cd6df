// How the C library's allocator gives memory back. By default it raises its thresholds as
// large blocks are freed, until each of its arenas (one per worker thread, up to eight a core)
// may keep 64 MB of freed memory at its end, which no later trim returns: after an export of
// a 64 MiB painting the program held 14 MB more than before it for good. Set once at the
// start, before any thread: blocks under 32 MB still come from the arenas, and an arena's end
// beyond 1 MB goes back to the system as it is freed.
//
// Each arena also reserves 64 MB of address space when it is made: on a 15-core machine the
// arenas of the program's threads came to some 650 MB reserved and unused, and under an
// address-space limit (`ulimit -v`) the GL driver's own allocations then failed at the start.
// A few arenas serve the program's threads as well: the tile packing of a large picture's open,
// the busiest allocator of them, takes no longer with four.
#pragma once

namespace quoril {

void set_allocator_thresholds();

}  // namespace quoril
