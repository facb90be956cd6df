// Hands a large buffer back to the system on a thread of its own: freeing a few hundred
// megabytes of touched pages holds the calling thread tens of milliseconds, a frame's worth.
#pragma once

#include <thread>
#include <utility>

namespace quoril {

template <typename Buffer>
void release_off_thread(Buffer&& owned) {
  std::thread([gone = std::forward<Buffer>(owned)]() mutable { Buffer().swap(gone); }).detach();
}

}  // namespace quoril
