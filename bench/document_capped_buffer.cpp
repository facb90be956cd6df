// Filling the capped document buffer with 128 MiB in 16-byte writes, the way the record
// encoders write primitives, beside one memcpy of the same 128 MiB.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "records/capped_buffer.h"

namespace document_capped_buffer {

namespace {

constexpr std::size_t kTotal = 134217728;

void BM_CappedWrite16(benchmark::State& state) {
  std::uint8_t piece[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (auto _ : state) {
    quoril::CappedDocumentBuffer buf;
    for (std::size_t n = 0; n < kTotal; n += sizeof piece)
      if (!quoril::capped_write(buf, piece)) state.SkipWithError("write refused");
    benchmark::DoNotOptimize(buf.bytes.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kTotal));
}
BENCHMARK(BM_CappedWrite16)->Unit(benchmark::kMillisecond);

void BM_BaselineMemcpy(benchmark::State& state) {
  std::vector<std::uint8_t> src(kTotal, 7);
  for (auto _ : state) {
    std::vector<std::uint8_t> dst(kTotal);
    std::memcpy(dst.data(), src.data(), kTotal);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kTotal));
}
BENCHMARK(BM_BaselineMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace document_capped_buffer
