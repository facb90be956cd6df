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
#include <vector>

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

// baseline-shift and text-decoration given by style sheet rules (a class, !important over the
// attribute, an invalid declaration leaving the one before it, a group's) draw as the same
// properties given as attributes do. Peers draw decoration bars a pixel apart from ours, so the
// two files are held against each other in our own pictures.
TEST(SvgCases, StyleSheetTextPropertiesDrawAsTheirAttributes) {
  const std::string head =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="290" font-family="DejaVu Sans" font-size="22">)";
  const std::string by_sheet = head + R"(
    <style>.up { baseline-shift: super } .down { baseline-shift: -8px } .under { text-decoration: underline }
           .over { text-decoration: overline !important }</style>
    <text x="10" y="40">A<tspan class="up">up</tspan>B<tspan class="down">dn</tspan></text>
    <text x="10" y="85">Plain <tspan class="under">under</tspan></text>
    <text x="10" y="130" class="under">Whole <tspan font-weight="bold">line</tspan></text>
    <text x="10" y="180" class="over" text-decoration="underline">Important</text>
    <text x="10" y="225" class="under" style="text-decoration: bogus">Kept line</text>
    <g class="under"><text x="10" y="270">In a group</text></g></svg>)";
  const std::string by_attributes = head + R"(
    <text x="10" y="40">A<tspan baseline-shift="super">up</tspan>B<tspan baseline-shift="-8px">dn</tspan></text>
    <text x="10" y="85">Plain <tspan text-decoration="underline">under</tspan></text>
    <text x="10" y="130" text-decoration="underline">Whole <tspan font-weight="bold">line</tspan></text>
    <text x="10" y="180" text-decoration="overline">Important</text>
    <text x="10" y="225" text-decoration="underline">Kept line</text>
    <text x="10" y="270" text-decoration="underline">In a group</text></svg>)";
  const std::string plain = head + R"(
    <text x="10" y="40">AupBdn</text><text x="10" y="85">Plain under</text><text x="10" y="130">Whole
    <tspan font-weight="bold">line</tspan></text><text x="10" y="180">Important</text>
    <text x="10" y="225">Kept line</text><text x="10" y="270">In a group</text></svg>)";
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "svg-sheet-text";
  std::filesystem::create_directories(folder);
  std::vector<PeerImage> images;
  for (const auto& [name, text] : {std::pair{"sheet.svg", &by_sheet}, {"attributes.svg", &by_attributes}, {"plain.svg", &plain}}) {
    std::ofstream(folder / name) << *text;
    auto image = render_svg_file_ours(folder / name);
    ASSERT_TRUE(image) << name << ": " << image.error();
    images.push_back(std::move(*image));
  }
  EXPECT_GE(share_within(images[0], images[1], 2), 0.9999);
  // And the attributes do draw something the plain text lacks.
  EXPECT_LT(share_within(images[1], images[2], 2), 0.99);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quoril
