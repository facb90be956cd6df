// Channel throughput against a plain mutex-guarded deque, the floor it is built on.
#include "common/channel.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>

namespace channel_bench {

namespace {

// One thread sends a batch of 1024 and then drains it, so the figure holds no contention and no
// wake-up of a waiting receiver.
void BM_ChannelSendRecv(benchmark::State& state) {
  auto [tx, rx] = quoril::make_channel<int>();
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) (void)tx.send(i);
    for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(rx.try_recv());
  }
  // An item is one send plus its receive, so 10 iterations count 10,240.
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ChannelSendRecv);

void BM_BaselineMutexDeque(benchmark::State& state) {
  std::mutex m;
  std::deque<int> q;
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) {
      // Locked per element, not once per batch, so that each push pays for its own lock.
      std::lock_guard l(m);
      q.push_back(i);
    }
    for (int i = 0; i < 1024; ++i) {
      std::lock_guard l(m);
      // Never empty here: the loop above pushed as many as this one pops.
      benchmark::DoNotOptimize(q.front());
      q.pop_front();
    }
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_BaselineMutexDeque);

}  // namespace

}  // namespace channel_bench
