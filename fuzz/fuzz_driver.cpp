// Stand-alone driver for a fuzz target when libFuzzer is not available.
//
//   target PATH...          replays each file (each file of a folder, in name order)
//   target --smoke N        runs N inputs: random bytes, and mutations (byte flips, cuts,
//                           insertions) of the target's seed inputs, from a fixed seed
//   target --write-seeds D  writes the seed inputs into folder D (a campaign's first queue)
#include "fuzz_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

std::vector<uint8_t> mutate(std::vector<uint8_t> in, std::mt19937_64& rng) {
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int s = 0; s < steps; ++s) {
    switch (rng() % 4) {
      case 0:
        if (!in.empty()) in[rng() % in.size()] = static_cast<uint8_t>(rng());
        break;
      case 1:
        if (!in.empty()) in.resize(rng() % in.size());
        break;
      case 2:
        in.insert(in.begin() + static_cast<std::ptrdiff_t>(in.empty() ? 0 : rng() % in.size()),
                  static_cast<uint8_t>(rng()));
        break;
      default:
        // A large little-endian count somewhere, the shape that stresses reservations.
        if (in.size() >= 8) {
          const std::size_t at = rng() % (in.size() - 7);
          const uint64_t big = rng() >> (rng() % 64);
          std::memcpy(in.data() + at, &big, 8);
        }
        break;
    }
  }
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--smoke") == 0) {
    const long runs = std::strtol(argv[2], nullptr, 10);
    const auto seeds = fuzz_seed_inputs();
    std::mt19937_64 rng(0x51C0DEC);
    for (long i = 0; i < runs; ++i) {
      std::vector<uint8_t> input;
      if (seeds.empty() || i % 4 == 0) {
        input.resize(rng() % 256);
        for (auto& b : input) b = static_cast<uint8_t>(rng());
      } else {
        input = mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], rng);
      }
      LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
    std::printf("%ld inputs, %zu seeds\n", runs, seeds.size());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) {
    const std::filesystem::path dir = argv[2];
    std::filesystem::create_directories(dir);
    const auto seeds = fuzz_seed_inputs();
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      std::ofstream out(dir / ("seed-" + std::to_string(i)), std::ios::binary);
      out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
      if (!out) {
        std::fprintf(stderr, "cannot write seed %zu into %s\n", i, argv[2]);
        return 1;
      }
    }
    std::printf("%zu seeds\n", seeds.size());
    return 0;
  }
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    if (std::filesystem::is_directory(argv[i], ec)) {
      std::vector<std::filesystem::path> in_dir;
      for (const auto& e : std::filesystem::directory_iterator(argv[i], ec))
        if (e.is_regular_file()) in_dir.push_back(e.path());
      std::sort(in_dir.begin(), in_dir.end());
      files.insert(files.end(), in_dir.begin(), in_dir.end());
    } else {
      files.emplace_back(argv[i]);
    }
  }
  for (const auto& path : files) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), {});
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%zu inputs replayed\n", files.size());
  return 0;
}
