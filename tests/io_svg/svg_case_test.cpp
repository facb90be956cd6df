// Small SVG cases, a few per kind of feature, each read, drawn and compared with
// rsvg-convert's picture of the same file. The table of per-kind shares is printed; a case
// that matched once must go on matching, and the cases listed in `expected_differ.txt`
// (with the reason) are drawn but not held. The cases listed in `inkscape_holds.txt`, where
// rsvg-convert departs from the rules and Inkscape follows them, are held against Inkscape's
// picture instead (left out when Inkscape is not installed). A case `NAME.svg` with a
// `NAME.ref.svg` beside it, where both peers depart from the rules, is held against
// rsvg-convert's picture of that reference: the same picture drawn with plain features only.
// Files under a `linked` folder are what cases link to, not cases.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "io_svg/svg_peer_render.h"

namespace quoril {
namespace {

std::filesystem::path cases() {
  const char* source = std::getenv("QUORIL_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "tests/io_svg/cases";
}

// A case matches when 99% of its pixels lie within 12 levels of the peer's: anti-aliasing
// and blur kernels differ by a few levels along edges, a wrong feature differs by far more.
constexpr int kLevels = 12;
constexpr double kShare = 0.99;

// The case names a list file holds, one a line before its reason.
std::set<std::string> listed_cases(const char* list) {
  std::set<std::string> out;
  std::ifstream in(cases() / list);
  for (std::string line; std::getline(in, line);) {
    const auto end = line.find_first_of(" \t#");
    if (end != 0 && !line.empty()) out.insert(line.substr(0, end));
  }
  return out;
}

// Ours on the left, the peer's on the right, for looking at a difference
// (QUORIL_SVG_CASE_DUMP names the folder).
void write_side_by_side_png(const PeerImage& ours, const PeerImage& peer, const std::filesystem::path& path) {
  const std::uint32_t w = std::max(ours.width, peer.width), h = std::max(ours.height, peer.height);
  std::vector<std::uint8_t> rgba(std::size_t(w) * 2 * h * 4, 255);
  for (int side = 0; side < 2; ++side) {
    const PeerImage& image = side ? peer : ours;
    for (std::uint32_t y = 0; y < image.height; ++y)
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const std::uint8_t* s = &image.rgba[(std::size_t(y) * image.width + x) * 4];
        std::uint8_t* d = &rgba[(std::size_t(y) * w * 2 + x + side * w) * 4];
        // Premultiplied over white.
        for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>(s[k] + 255 - s[3]);
      }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w * 2;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr);
}

TEST(SvgCases, EachKindMatchesRsvg) {
  if (!svg_peer_installed(SvgPeer::Rsvg)) GTEST_SKIP() << "rsvg-convert is not installed";
  const std::set<std::string> differ = listed_cases("expected_differ.txt");
  const std::set<std::string> by_inkscape = listed_cases("inkscape_holds.txt");
  const bool inkscape = svg_peer_installed(SvgPeer::Inkscape);
  std::map<std::string, std::pair<int, int>> table;  // kind: matched, total
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cases()))
    if (entry.path().extension() == ".svg" && !entry.path().stem().string().ends_with(".ref") &&
        entry.path().parent_path().filename() != "linked")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    const std::string kind = file.parent_path().filename().string();
    const std::string name = kind + "/" + file.filename().string();
    const bool held_by_inkscape = by_inkscape.contains(name);
    if (held_by_inkscape && !inkscape) continue;
    std::filesystem::path reference = file;
    reference.replace_extension(".ref.svg");
    const bool by_reference = std::filesystem::exists(reference);
    auto theirs = by_reference ? render_svg_file_peer(reference, SvgPeer::Rsvg)
                               : render_svg_file_peer(file, held_by_inkscape ? SvgPeer::Inkscape : SvgPeer::Rsvg);
    ASSERT_TRUE(theirs) << name << ": " << theirs.error();
    auto ours = render_svg_file_ours(file);
    if (!ours) std::printf("refused  %s: %s\n", name.c_str(), ours.error().c_str());
    const double share = ours ? share_within(*ours, *theirs, kLevels) : 0.0;
    if (const char* dump = std::getenv("QUORIL_SVG_CASE_DUMP"); dump && ours && share < kShare)
      write_side_by_side_png(*ours, *theirs, std::filesystem::path(dump) / (kind + "_" + file.stem().string() + ".png"));
    const bool match = share >= kShare;
    auto& [matched, total] = table[kind];
    matched += match, ++total;
    std::printf("%-8s %.4f %s%s\n", match ? "match" : "differs", share, name.c_str(),
                held_by_inkscape ? " (against Inkscape)" : by_reference ? " (against its reference)" : "");
    if (!differ.contains(name)) EXPECT_TRUE(match) << name << " matches on " << share << " of its pixels";
  }
  int all_matched = 0, all = 0;
  for (const auto& [kind, counts] : table) {
    std::printf("%-10s %d of %d\n", kind.c_str(), counts.first, counts.second);
    all_matched += counts.first, all += counts.second;
  }
  std::printf("%-10s %d of %d\n", "all", all_matched, all);
}

}  // namespace
}  // namespace quoril
