/*
 * Checks colour lookup tables from cube text to pixels: parsing, the limits on names and sizes,
 * the lattice built from a table, and reading a table from disk. The tests feed parse_cube,
 * build_color_lookup and read_color_lookup_file small texts made by bytes() and cube2(), and
 * compare refusals as whole strings, so rewording a message in the parser breaks them. Lattice
 * tests start from identity_color_lookup() and replace its cube. Sample rows run with red fastest
 * and blue slowest, and the generated tables must keep that loop order. File tests write into a
 * TempFolder that is removed when the test ends.
 */
#include "color/adjustments/color_lattice.h"
#include "color/adjustments/color_lookup.h"
#include "color/adjustments/prepared_adjustment.h"

#include <gtest/gtest.h>

#include <string>

namespace quoril {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Success becomes the text "(parsed)", so one string comparison covers both accepted and refused
// input.
std::string parse_error(std::string_view text) {
  auto r = parse_cube(bytes(text));
  return r ? std::string("(parsed)") : r.error();
}

constexpr std::string_view kIdentitySamples =
    "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

std::string cube2(std::string_view header) {
  return std::string(header) + "LUT_3D_SIZE 2\n" + std::string(kIdentitySamples);
}

TEST(ColorLookup, ParsesTheRealFormat) {
  // One text mixes a byte order mark, CRLF ends, a title with an unclosed quote and a # in it, a
  // signed size, a blank line between samples, and a no-break space and a tab as separators. The
  // last literal is split after \xA0 because a hex escape would otherwise take in the digit 1 that
  // follows.
  const std::string text =
      "\xEF\xBB\xBF# made by hand\r\nTITLE \"warm # not a comment end\r\n"
      "DOMAIN_MIN 0 0 0\r\nDOMAIN_MAX 1 1 1 # trailing\r\nLUT_3D_SIZE +2\r\n"
      "0 0 0\r\n1.0 0 0\r\n0 1. 0\r\n1 1 0\r\n\r\n0 0 .5e1\r\n1 0 1\r\n0 1 1\r\n"
      "1\xC2\xA0" "1\t1\r\n";
  auto t = parse_cube(bytes(text));
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->edge, 2u);
  ASSERT_EQ(t->samples.size(), 8u);
  // Row 4 is the first with blue at 1, and its .5e1 reads as 5.
  EXPECT_EQ(t->samples[4][2], 5.0f);  // values are not clamped
  EXPECT_EQ(t->samples[7], (std::array<float, 3>{1, 1, 1}));

  // The single pair of numbers sets the range for all three channels.
  auto range = parse_cube(bytes("LUT_3D_INPUT_RANGE 0 1023\n" + cube2("")));
  ASSERT_TRUE(range);
  EXPECT_EQ(range->domain_max, (std::array<float, 3>{1023, 1023, 1023}));
}

TEST(ColorLookup, RefusesDamagedTextNamingTheLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Two bytes plus 4095 make 4097, one over the limit; the newline is not counted.
  const std::string long_line = "# " + std::string(4095, 'x') + "\n";
  // Some refusals depend on the order of the parser's checks. A lowercase keyword is taken for a
  // sample row, a ninth row is refused for its position before its words are read as numbers, and
  // a trailing comment is dropped before the numbers are counted. In the first UTF-8 case the size
  // line fills bytes 0 to 13, so the bad byte is at 14. DOMAIN_MIN 0 0 1 fails because the maximum
  // defaults to 1, and channels count from 0.
  const Case cases[] = {
      {"", "Color Lookup cube has no LUT_3D_SIZE"},
      {"\xEF\xBB\xBF", "Color Lookup cube has no LUT_3D_SIZE"},
      {"LUT_3D_SIZE 2\n\xC3(\n", "Color Lookup cube is not UTF-8: invalid utf-8 sequence of 1 bytes from index 14"},
      {"ab\xE2\x82", "Color Lookup cube is not UTF-8: incomplete utf-8 byte sequence from index 2"},
      {"LUT_3D_SIZE 33.0\n", "Color Lookup has an invalid LUT_3D_SIZE on line 1"},
      {"\nLUT_3D_SIZE -2\n", "Color Lookup has an invalid LUT_3D_SIZE on line 2"},
      {"LUT_3D_SIZE\n", "Color Lookup has an invalid LUT_3D_SIZE on line 1"},
      {"LUT_3D_SIZE 2 2\n", "Color Lookup has an invalid LUT_3D_SIZE on line 1"},
      {"LUT_3D_SIZE 99999999999999999999999\n", "Color Lookup has an invalid LUT_3D_SIZE on line 1"},
      {"LUT_3D_SIZE 2\r\nLUT_3D_SIZE 2\r\n", "Color Lookup has an invalid LUT_3D_SIZE on line 2"},
      {"LUT_3D_SIZE 66\n", "Color Lookup cube edge 66 is outside 2..=65"},
      {"LUT_3D_SIZE 1\n", "Color Lookup cube edge 1 is outside 2..=65"},
      {"TITLE x\nLUT_1D_SIZE 1024\n", "Color Lookup contains a 1D LUT on line 2; only 3D cubes are supported"},
      {"lut_3d_size 2\n", "Color Lookup sample appears before LUT_3D_SIZE on line 1"},
      {"LUT_3D_SIZE 2\n0 0 # two\n", "Color Lookup sample on line 2 needs exactly three numbers"},
      {"LUT_3D_SIZE 2\n0 0 1e39\n", "Color Lookup sample has a non-finite number on line 2"},
      {"LUT_3D_SIZE 2\n0 0 nan\n", "Color Lookup sample has a non-finite number on line 2"},
      {"LUT_3D_SIZE 2\n0 0 -Infinity\n", "Color Lookup sample has a non-finite number on line 2"},
      {"LUT_3D_SIZE 2\n0 1,0 0\n", "Color Lookup sample has an invalid number on line 2"},
      {"LUT_3D_SIZE 2\n0 0x1 0\n", "Color Lookup sample has an invalid number on line 2"},
      {"DOMAIN_MIN 0 0\n", "Color Lookup DOMAIN_MIN on line 1 needs exactly three numbers"},
      {"DOMAIN_MAX 1 1 e\n", "Color Lookup DOMAIN_MAX has an invalid number on line 1"},
      {"LUT_3D_INPUT_RANGE 0\n", "Color Lookup LUT_3D_INPUT_RANGE on line 1 needs two numbers"},
      {"LUT_3D_INPUT_RANGE 0 inf\n", "Color Lookup LUT_3D_INPUT_RANGE maximum has a non-finite number on line 1"},
      {cube2("") + "what is this\n", "Color Lookup cube has more than 8 samples; first extra sample is on line 10"},
      {"LUT_3D_SIZE 2\n0 0 0\n", "Color Lookup cube has 1 samples; a 2x2x2 cube needs 8"},
      {cube2("DOMAIN_MIN 0 0 1\n"), "Color Lookup DOMAIN_MAX must exceed DOMAIN_MIN on channel 2"},
      {"\n" + long_line, "Color Lookup line 2 is 4097 bytes; the limit is 4096"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
  // A line of exactly 4096 bytes is fine.
  EXPECT_EQ(parse_error("#" + std::string(4095, 'x') + "\n" + cube2("")), "(parsed)");
  // 1e-50 is too small for a float, yet the row is accepted, unlike 1e39. The error is only about
  // the count, which shows the row was taken as one sample.
  EXPECT_EQ(parse_error("LUT_3D_SIZE 2\n0 0 1e-50\n"),
            "Color Lookup cube has 1 samples; a 2x2x2 cube needs 8");
}

TEST(ColorLookup, BuildChecksLimitsInOrder) {
  auto ok = build_color_lookup("a", "a.cube", bytes(cube2("")), std::nullopt, true, 1, 0);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->dither);
  EXPECT_EQ(ok->data_order, 1u);
  // The empty cube would be refused too, so this message shows that the name is checked before the
  // text is parsed.
  auto long_name = build_color_lookup(std::string(4097, 'n'), "a", {}, std::nullopt, false, 0, 0);
  EXPECT_EQ(long_name.error(), "Color Lookup name is too long; the limit is 4096 bytes");
  // These spaces form one line far over the 4096-byte line limit, so the size message shows that
  // the total is checked before any line.
  auto huge = build_color_lookup("a", "a", std::vector<std::uint8_t>(kColorLookupDataLimit + 1, ' '),
                                 std::nullopt, false, 0, 0);
  EXPECT_EQ(huge.error(), "Color Lookup cube is 67108865 bytes; the limit is 67108864");
  auto bad = build_color_lookup("a", "a", bytes("LUT_3D_SIZE 1\n"), std::nullopt, false, 0, 0);
  EXPECT_EQ(bad.error(), "Color Lookup cube edge 1 is outside 2..=65");

  // An entry of another adjustment kind passes through the check without an error.
  std::vector<AdjustmentLayerEntry> layers{{1, HslData{}}, {2, identity_color_lookup()}};
  EXPECT_TRUE(check_color_lookups(layers));
  ColorLookupWire broken = identity_color_lookup();
  broken.cube = bytes("LUT_3D_SIZE 2\n");
  layers.emplace_back(3, broken);
  EXPECT_EQ(check_color_lookups(layers).error(), "Color Lookup cube has 0 samples; a 2x2x2 cube needs 8");
}

TEST(ColorLookup, IdentityCubeLeavesPixelsUnchanged) {
  const ColorLookupWire id = identity_color_lookup();
  EXPECT_EQ(id.cube.size(), 86u);
  EXPECT_EQ(build_color_lookup_lattice(id), identity_lattice());
  ColorLookupWire broken = id;
  // Text that does not parse gives the identity lattice instead of an error, so such a layer
  // leaves colours as they are.
  broken.cube = bytes("garbage");
  EXPECT_EQ(build_color_lookup_lattice(broken), identity_lattice());

  // A 65-point identity table builds and also gives the identity lattice.
  std::string big = "LUT_3D_SIZE 65\n";
  // Steps of 1/64 are multiples of 0.015625, so the six decimals of std::to_string hold them
  // exactly. The 274625 rows take about 7 MB, well under the data limit.
  for (int b = 0; b < 65; ++b)
    for (int g = 0; g < 65; ++g)
      for (int r = 0; r < 65; ++r)
        big += std::to_string(r / 64.0) + " " + std::to_string(g / 64.0) + " " +
               std::to_string(b / 64.0) + "\n";
  auto lookup = build_color_lookup("big", "big.cube", bytes(big), std::nullopt, false, 0, 0);
  ASSERT_TRUE(lookup) << lookup.error();
  const ColorLattice lattice = build_color_lookup_lattice(*lookup);
  const ColorLattice expected = identity_lattice();
  for (std::size_t i = 0; i < lattice.rgb.size(); ++i)
    ASSERT_LE(std::abs(lattice.rgb[i] - expected.rgb[i]), 1) << i;

  std::vector<std::uint8_t> px;
  // Each colour channel runs through all 256 values in a different order, so mixed-up channels
  // would show. The constant 7 checks that alpha is left alone.
  for (int v = 0; v < 256; ++v) px.insert(px.end(), {std::uint8_t(v), std::uint8_t(v ^ 0x5A), std::uint8_t(255 - v), 7});
  const auto before = px;
  apply_lattice(build_color_lookup_lattice(id), px.data(), 256);
  EXPECT_EQ(px, before);
}

TEST(ColorLookup, SwappedTableAndInputRange) {
  // A table that swaps red and blue.
  std::string swap = "LUT_3D_SIZE 2\n";
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r)
        swap += std::to_string(b) + " " + std::to_string(g) + " " + std::to_string(r) + "\n";
  ColorLookupWire l = identity_color_lookup();
  l.cube = bytes(swap);
  const ColorLattice lat = build_color_lookup_lattice(l);
  // Red is at point 32 of 32, green at 16 and blue at 1. After the swap red gets 1/32 of 255,
  // about 8, green stays at half, 128, and blue gets the full 255.
  const std::size_t i = lattice_index(32, 16, 1) * 3;
  EXPECT_EQ(lat.rgb[i], 8);
  EXPECT_EQ(lat.rgb[i + 1], 128);
  EXPECT_EQ(lat.rgb[i + 2], 255);

  // An input range of 0..1023 squeezes every colour into the first cell of a 33-point table.
  std::string wide = "LUT_3D_INPUT_RANGE 0 1023\nLUT_3D_SIZE 33\n";
  for (int b = 0; b < 33; ++b)
    for (int g = 0; g < 33; ++g)
      for (int r = 0; r < 33; ++r)
        wide += std::to_string(r / 32.0) + " " + std::to_string(g / 32.0) + " " +
                std::to_string(b / 32.0) + "\n";
  l.cube = bytes(wide);
  const ColorLattice squeezed = build_color_lookup_lattice(l);
  // The table itself is an identity, so if the input range were ignored the values would reach
  // 255.
  for (std::uint8_t v : squeezed.rgb) ASSERT_LE(v, 8);  // at most 1/32 of full scale
}

}  // namespace
}  // namespace quoril

#include "color/adjustments/cube_file.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace quoril {
namespace {

// Owns a folder named after the process id, so test processes running side by side do not share
// files. Two of these alive in one process would share the folder, and the first to go would
// delete the other's files.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    path = std::filesystem::temp_directory_path() / ("quoril-cube-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path write(const std::string& name, std::string_view text) const {
    const auto p = path / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
};

TEST(ColorLookupFile, ReadsNamesAndKeepsTheLayersBytes) {
  TempFolder dir;
  ColorLookupWire current = identity_color_lookup();
  current.dither = true;
  current.data_order = 1;
  // A profile is set here so that its absence from the result shows that loading a new file drops
  // it, while dither and data_order carry over.
  current.profile = std::vector<std::uint8_t>{1, 2, 3};
  const auto ok = read_color_lookup_file(dir.write("warm.cube", cube2("TITLE \"w\"\n")), current);
  ASSERT_TRUE(ok) << ok.error();
  // The name comes from the file's stem, not from the TITLE "w" inside it.
  EXPECT_EQ(ok->name, "warm");
  EXPECT_EQ(ok->file_name, "warm.cube");
  EXPECT_TRUE(ok->dither);
  EXPECT_EQ(ok->data_order, 1u);
  EXPECT_EQ(ok->table_order, 1u);
  EXPECT_FALSE(ok->profile);

  // These bytes are not valid UTF-8, so both the file name and the layer name fall back to fixed
  // texts, yet the file still loads.
  const auto odd = dir.write("\xFF\xFE.cube", cube2(""));
  EXPECT_EQ(color_lookup_file_name(odd), "lookup.cube");
  EXPECT_EQ(color_lookup_stem(odd), "Color Lookup");
  EXPECT_EQ(read_color_lookup_file(odd, current)->file_name, "lookup.cube");

  const auto bad = dir.write("bad.cube", "LUT_1D_SIZE 4\n");
  EXPECT_EQ(read_color_lookup_file(bad, current).error(),
            bad.native() + " is not a valid 3D LUT: Color Lookup contains a 1D LUT on line 1; "
                           "only 3D cubes are supported");
  const auto big = dir.path / "big.cube";
  std::ofstream(big).close();
  // Growing the empty file sets its length one byte past the limit without writing 64 MiB of data.
  std::filesystem::resize_file(big, kColorLookupDataLimit + 1);
  EXPECT_EQ(read_color_lookup_file(big, current).error(),
            big.native() + " could not be read: the file is larger than Quoril's 64 MiB Color Lookup limit");
  const auto missing = read_color_lookup_file(dir.path / "missing.cube", current);
  ASSERT_FALSE(missing);
  // Only the path and the fixed words are compared; the reason that follows is left open.
  EXPECT_TRUE(missing.error().starts_with((dir.path / "missing.cube").native() + " could not be read: "));
}

}  // namespace
}  // namespace quoril
