// Real SVG files that no one here wrote, read into vector layers and drawn, against
// rsvg-convert's and Inkscape's pictures of the same files. Each peer is skipped when it is
// not installed.
//
// A larger set, the icon theme the desktop installs (or QUORIL_SVG_PEER_SET=<folder>), is
// measured too: the share of its files that match within 2 levels on 99% of pixels, printed and
// held to 99%; QUORIL_SVG_PEER=inkscape measures it against Inkscape instead of rsvg-convert.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "io_svg/svg_peer_render.h"

namespace quoril {
namespace {

std::filesystem::path samples() {
  const char* source = std::getenv("QUORIL_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "tests/io_svg/peer_samples";
}

void expect_samples_match(SvgPeer peer) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(samples()))
    if (entry.path().extension() == ".svg") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    auto theirs = render_svg_file_peer(file, peer);
    ASSERT_TRUE(theirs) << theirs.error();
    auto ours = render_svg_file_ours(file);
    ASSERT_TRUE(ours) << file << ": " << ours.error();
    EXPECT_GE(share_within(*ours, *theirs, 2), 0.99) << file.filename() << " against " << svg_peer_program(peer);
  }
}

TEST(SvgPeer, SamplesMatchRsvgWithin2LevelsOn99PercentOfPixels) {
  if (!svg_peer_installed(SvgPeer::Rsvg)) GTEST_SKIP() << "rsvg-convert is not installed";
  expect_samples_match(SvgPeer::Rsvg);
}

TEST(SvgPeer, SamplesMatchInkscapeWithin2LevelsOn99PercentOfPixels) {
  if (!svg_peer_installed(SvgPeer::Inkscape)) GTEST_SKIP() << "Inkscape is not installed";
  expect_samples_match(SvgPeer::Inkscape);
}

// Ours on the left, the peer's on the right, as a PAM picture for looking at differences.
void write_side_by_side(const PeerImage& ours, const PeerImage& peer, const std::filesystem::path& path) {
  if (ours.width != peer.width || ours.height != peer.height) return;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", ours.width * 2, ours.height);
  for (std::uint32_t y = 0; y < ours.height; ++y)
    for (const PeerImage* image : {&ours, &peer})
      std::fwrite(image->rgba.data() + std::size_t(y) * image->width * 4, 1, std::size_t(image->width) * 4, f);
  std::fclose(f);
}

TEST(SvgPeer, LargerSetShare) {
  // QUORIL_SVG_PEER_DUMP names a folder for the pictures of the files that differ.
  const char* named = std::getenv("QUORIL_SVG_PEER_SET");
  const std::filesystem::path set = named ? named : "/usr/share/icons/Adwaita/scalable";
  if (!std::filesystem::is_directory(set)) GTEST_SKIP() << set << " is not there";
  const char* which = std::getenv("QUORIL_SVG_PEER");
  const SvgPeer peer = which && std::string_view(which) == "inkscape" ? SvgPeer::Inkscape : SvgPeer::Rsvg;
  if (!svg_peer_installed(peer)) GTEST_SKIP() << svg_peer_program(peer) << " is not installed";
  std::size_t total = 0, matched = 0, failed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(set)) {
    if (entry.path().extension() != ".svg") continue;
    auto theirs = render_svg_file_peer(entry.path(), peer);
    if (!theirs) continue;
    ++total;
    auto ours = render_svg_file_ours(entry.path());
    if (!ours) {
      ++failed;
      std::printf("refused %s: %s\n", entry.path().c_str(), ours.error().c_str());
      std::fflush(stdout);
      continue;
    }
    const double share = share_within(*ours, *theirs, 2);
    if (share >= 0.99) ++matched;
    else {
      std::printf("differs %.4f %s\n", share, entry.path().c_str()), std::fflush(stdout);
      if (const char* dump = std::getenv("QUORIL_SVG_PEER_DUMP")) write_side_by_side(*ours, *theirs, std::filesystem::path(dump) / (entry.path().stem().string() + ".pam"));
    }
  }
  std::printf("matched %zu of %zu files (%zu refused) against %s\n", matched, total, failed, svg_peer_program(peer));
  ASSERT_GT(total, 0u) << "no file of " << set << " could be drawn by " << svg_peer_program(peer);
  EXPECT_EQ(failed, 0u) << "files the peer draws were refused";
  EXPECT_GE(double(matched) / double(total), 0.99) << "share of " << set << " that matches";
}

}  // namespace
}  // namespace quoril
