// Fuzz target for timelapse segment files, which can come from someone else's document: any
// bytes open as a segment whose declared numbers passed the checks, or give an error
// sentence; every sample then reads within the frame-size bound, and its conversion to an
// Annex B stream either fits its length prefixes or says it is not AVCC data.
#include "io/timelapse/timelapse_recorder.h"
#include "io/timelapse/timelapse_segment.h"
#include "fuzz_driver.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The bytes as a file the reader can open by name, without touching the disk.
std::filesystem::path memory_file(const uint8_t* data, std::size_t size) {
  static int fd = -1;
  if (fd < 0) fd = ::memfd_create("segment", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace quoril;
  auto segment = open_timelapse_segment(memory_file(data, size));
  if (!segment) {
    if (segment.error().empty()) std::abort();
    return 0;
  }
  if (segment->codec > 1 || std::uint64_t{segment->sample_count} > size / 2) std::abort();
  if (segment->codec == 0 && (segment->sps.empty() || segment->pps.empty())) std::abort();
  const std::uint64_t bound = std::uint64_t{segment->width} * 4 * segment->height + 1048576;
  bool first = true;
  for (int n = 0; n < 4096; ++n) {
    auto sample = read_next_segment_sample(*segment);
    if (!sample) {
      if (sample.error().empty()) std::abort();
      break;
    }
    if (!*sample) break;
    if ((*sample)->bytes.size() > bound || (*sample)->bytes.size() > size) std::abort();
    auto stream = avcc_to_annex_b(*segment, (*sample)->bytes, first);
    if (!stream && stream.error().empty()) std::abort();
    first = false;
  }
  return 0;
}

// A segment recorded by the program itself (three small frames), and its first half.
std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril;
  const auto folder = std::filesystem::temp_directory_path();
  auto reserved = reserve_timelapse_segment_file(folder);
  if (!reserved) return {};
  const auto path = reserved->first;
  auto encoder = TimelapseEncoderHandle::start(path, std::move(reserved->second), 32, 16, 19);
  if (!encoder) return {};
  for (std::uint8_t i = 0; i < 3; ++i) (void)encoder->send_frame(std::vector<std::uint8_t>(32 * 16 * 4, i * 80));
  if (!encoder->finish()) return {};
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> whole{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove(path);
  std::vector<uint8_t> half(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  return {whole, half};
}
