// Real SVG files that no one here wrote, read into vector layers and drawn, against
// rsvg-convert's picture of the same files. Skipped without rsvg-convert.
//
// QUORIL_SVG_PEER_SET=<folder> measures a larger set instead and prints the share of files
// that match within 2 levels on 99% of pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "io_svg/svg_peer_render.h"

namespace quoril {
namespace {

std::filesystem::path samples() {
  const char* source = std::getenv("QUORIL_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "tests/io_svg/peer_samples";
}

TEST(SvgPeer, SamplesMatchTheSvgRendererWithin2LevelsOn99PercentOfPixels) {
  if (!std::filesystem::exists("/usr/bin/rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(samples()))
    if (entry.path().extension() == ".svg") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    auto peer = render_svg_file_peer(file);
    ASSERT_TRUE(peer) << file;
    auto ours = render_svg_file_ours(file);
    ASSERT_TRUE(ours) << file << ": " << ours.error();
    EXPECT_GE(share_within(*ours, *peer, 2), 0.99) << file.filename();
  }
}

TEST(SvgPeer, LargerSetShare) {
  const char* set = std::getenv("QUORIL_SVG_PEER_SET");
  if (!set) GTEST_SKIP() << "QUORIL_SVG_PEER_SET names no folder";
  std::size_t total = 0, matched = 0, failed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(set)) {
    if (entry.path().extension() != ".svg") continue;
    auto peer = render_svg_file_peer(entry.path());
    if (!peer) continue;
    ++total;
    auto ours = render_svg_file_ours(entry.path());
    if (!ours) {
      ++failed;
      std::printf("refused %s: %s\n", entry.path().c_str(), ours.error().c_str());
      std::fflush(stdout);
      continue;
    }
    const double share = share_within(*ours, *peer, 2);
    if (share >= 0.99) ++matched;
    else std::printf("differs %.4f %s\n", share, entry.path().c_str()), std::fflush(stdout);
  }
  std::printf("matched %zu of %zu files (%zu refused)\n", matched, total, failed);
}

}  // namespace
}  // namespace quoril
