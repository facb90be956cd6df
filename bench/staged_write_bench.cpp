// A 256 MiB durable save through the staged write against the floor it is built on: a plain
// write of the same bytes into one file followed by fsync. The difference is the price of the
// staging file, the permission copy, the identity tests, the rename and the folder sync.
// The files go to $TMPDIR (else /tmp); point it at the disk you want to measure.
#include "files/staged_write.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace staged_write_bench {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBytes = std::size_t(256) << 20;

const std::vector<std::uint8_t>& payload() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(kBytes);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    return b;
  }();
  return bytes;
}

fs::path bench_file(const char* name) { return fs::temp_directory_path() / name; }

void BM_WriteFileDurably(benchmark::State& state) {
  const auto& bytes = payload();
  const fs::path path = bench_file("quoril-bench-durable.bin");
  (void)quoril::write_file_durably(path, bytes);  // warm the page cache outside the timing
  for (auto _ : state) {
    auto outcome = quoril::write_file_durably(path, bytes);
    if (!outcome) {
      state.SkipWithError(outcome.error().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  fs::remove(path);
}
BENCHMARK(BM_WriteFileDurably)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void BM_BaselineWriteFsync(benchmark::State& state) {
  const auto& bytes = payload();
  const fs::path path = bench_file("quoril-bench-plain.bin");
  (void)quoril::write_file_atomically(path, bytes);  // warm the page cache outside the timing
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (fd < 0 || done != bytes.size() || ::fsync(fd) != 0) {
      state.SkipWithError("plain write failed");
      if (fd >= 0) ::close(fd);
      break;
    }
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  fs::remove(path);
}
BENCHMARK(BM_BaselineWriteFsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

}  // namespace staged_write_bench
