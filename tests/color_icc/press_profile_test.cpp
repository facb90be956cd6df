#include "color/icc/press_profile.h"
#include "color_icc/icc_test_profiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

namespace quoril {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quoril-icc-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(path / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    return path / name;
  }
};

TEST(PressProfile, LoadsACmykProfileWithItsProofTable) {
  TempFolder dir;
  const fs::path file = dir.write("press.icc", test::cmyk_press_profile());
  auto profile = open_press_profile_file(file);
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->path, file);
  EXPECT_EQ(press_profile_description(*profile->core), "Test Press CMYK");
  ASSERT_EQ(profile->proof_lut.size(), kProofLutBytes);
  for (std::size_t i = 3; i < profile->proof_lut.size(); i += 4) ASSERT_EQ(profile->proof_lut[i], 255);
  const std::uint8_t* black = profile->proof_lut.data();
  const std::uint8_t* white = profile->proof_lut.data() + (kProofLutBytes - 4);
  EXPECT_LT(black[0] + black[1] + black[2], 3 * 40);
  EXPECT_GT(white[0] + white[1] + white[2], 3 * 230);

  const std::uint8_t red[3] = {255, 0, 0};
  std::uint8_t cmyk[4], back[3];
  press_to_cmyk(*profile->core, red, cmyk, 1);
  EXPECT_LT(cmyk[0], 40);   // little cyan
  EXPECT_GT(cmyk[1], 200);  // full magenta
  press_from_cmyk(*profile->core, cmyk, back, 1);
  EXPECT_GT(back[0], 200);
  EXPECT_LT(back[1], 60);
}

// Profiles read for a picture's inks are kept with their transforms: each, asked for again
// after another of the same size, is still its own.
TEST(PressProfile, AProfileReadForInksAgainIsItsOwn) {
  const std::vector<std::uint8_t> test_press = test::cmyk_press_profile();
  // The description's first letter changed wherever it is stored (as ASCII, as UTF-16):
  // another profile of the same size.
  std::vector<std::uint8_t> best_press = test_press;
  int changed = 0;
  for (const std::string_view word : {std::string_view("Test Press"), std::string_view("\0T\0e\0s\0t", 8)})
    for (auto at = std::search(best_press.begin(), best_press.end(), word.begin(), word.end()); at != best_press.end();
         at = std::search(at + 1, best_press.end(), word.begin(), word.end()), ++changed)
      at[word[0] == 'T' ? 0 : 1] = 'B';
  ASSERT_GT(changed, 0);
  using Named = std::pair<const std::vector<std::uint8_t>*, const char*>;
  for (const auto& [bytes, name] : {Named{&test_press, "Test Press CMYK"}, Named{&best_press, "Best Press CMYK"},
                                    Named{&test_press, "Test Press CMYK"}, Named{&best_press, "Best Press CMYK"}}) {
    auto profile = open_press_profile_bytes(*bytes, "embedded", PressProfileUse::ReadInks);
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(press_profile_description(*profile->core), name);
    EXPECT_TRUE(std::ranges::equal(press_profile_bytes(*profile->core), *bytes)) << name;
    const std::uint8_t magenta[4] = {0, 255, 0, 0};
    std::uint8_t rgb[3];
    press_from_cmyk(*profile->core, magenta, rgb, 1);
    EXPECT_GT(rgb[0], 150) << name;
    EXPECT_LT(rgb[1], 100) << name;
  }
}

TEST(PressProfile, RefusalsSayWhy) {
  TempFolder dir;
  auto rgb = open_press_profile_file(dir.write("p3.icc", test::display_p3_profile()));
  ASSERT_FALSE(rgb);
  EXPECT_EQ(rgb.error(), "Display P3 is not a CMYK press profile. Ask your print provider for a CMYK profile (.icc).");

  auto lab = open_press_profile_file(dir.write("lab.icc", test::lab_profile()));
  ASSERT_FALSE(lab);
  EXPECT_EQ(lab.error(), "profile is not a printer or display profile.");

  auto folder = open_press_profile_file(dir.path);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Could not read the profile file: not a regular file");

  auto bytes = test::cmyk_press_profile();
  bytes[3] ^= 1;  // declared size no longer the length
  auto bad = open_press_profile_file(dir.write("bad.icc", bytes));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "not a readable ICC profile.");

  // A multi-language description claiming 33 million records in a few bytes: Little CMS
  // would size its allocation from the count, so the tag table is checked first.
  auto counted = test::cmyk_press_profile();
  const auto be32_at = [&](std::size_t at) {
    return std::uint32_t{counted[at]} << 24 | std::uint32_t{counted[at + 1]} << 16 |
           std::uint32_t{counted[at + 2]} << 8 | counted[at + 3];
  };
  for (std::uint32_t i = 0; i < be32_at(128); ++i) {
    const std::size_t entry = 132 + std::size_t{i} * 12;
    if (std::memcmp(&counted[entry], "desc", 4) != 0) continue;
    const std::size_t element = be32_at(entry + 4);
    const std::uint8_t mluc[16] = {'m', 'l', 'u', 'c', 0, 0, 0, 0, 0x02, 0, 0, 1, 0, 0, 0, 12};
    std::copy(std::begin(mluc), std::end(mluc), counted.begin() + static_cast<std::ptrdiff_t>(element));
  }
  auto complex = open_press_profile_file(dir.write("complex.icc", counted));
  ASSERT_FALSE(complex);
  EXPECT_EQ(complex.error(), "profile is too complex (too many tags or too much text).");

  auto huge = open_press_profile_file(dir.write("huge.icc", std::vector<std::uint8_t>(kMaxPressProfileBytes + 5, 0)));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "This profile file is too large (16777217 bytes).");
}

TEST(PressProfile, ScanListsCmykProfilesOnce) {
  TempFolder dir;
  const std::vector<std::uint8_t> press = test::cmyk_press_profile();
  auto with_class = [&](const char* device_class) {
    std::vector<std::uint8_t> b = press;
    std::memcpy(b.data() + 12, device_class, 4);
    return b;
  };
  // A bare CMYK output header with no tags: no description, so the file name names it.
  std::vector<std::uint8_t> bare(128, 0);
  std::memcpy(bare.data() + 12, "prtrCMYK", 8);
  std::memcpy(bare.data() + 36, "acsp", 4);
  dir.write("b-press.icc", press);
  dir.write("a-same-name.icc", press);
  dir.write("rgb.icc", test::display_p3_profile());
  dir.write("scanner.icc", with_class("scnr"));
  dir.write("short.icc", std::vector<std::uint8_t>(bare.begin(), bare.begin() + 39));
  dir.write("Plain Stock.icm", bare);
  dir.write("c-space.icc", with_class("spac"));  // named like a-same-name, which sorts first
  dir.write("bad\xfe.icc", bare);
  dir.write("press.txt", press);  // a profile's bytes under another name are not a profile file
  // 17 MiB with a valid header is too large to list.
  const fs::path big = dir.write("big.icc", bare);
  fs::resize_file(big, 17u << 20);
  fs::create_directory(dir.path / "sub");
  dir.write("sub/deeper.icc", press);

  std::vector<CmykProfileEntry> found;
  std::vector<std::string> taken;
  scan_cmyk_profile_folder(dir.path, 1, found, taken);
  std::vector<std::pair<std::string, std::string>> listed;
  for (const CmykProfileEntry& e : found) {
    listed.emplace_back(e.path.filename().string(), e.name);
    EXPECT_EQ(e.source, 1);
  }
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                        {"Plain Stock.icm", "Plain Stock"},
                        {"a-same-name.icc", "Test Press CMYK"},
                        {"bad\xfe.icc", "bad\xEF\xBF\xBD"},
                    }));
  EXPECT_EQ(taken, (std::vector<std::string>{"Plain Stock", "Test Press CMYK", "bad\xEF\xBF\xBD"}));

  // A later folder's profile of a name already taken is left out.
  TempFolder system;
  system.write("other.icc", press);
  system.write("Plain Stock.icc", bare);
  system.write("own.icc", with_class("mntr"));
  std::vector<CmykProfileEntry> more;
  scan_cmyk_profile_folder(system.path, 0, more, taken);
  EXPECT_TRUE(more.empty());
  scan_cmyk_profile_folder(system.path / "missing", 0, more, taken);
  EXPECT_TRUE(more.empty());
}

// Packages install their profiles in sub-folders of the system folder (ghostscript/, krita/):
// those are listed after the folder's own, a link back up is not followed, and a profile
// buried deeper than two levels is left out.
TEST(PressProfile, TheScanFindsProfilesInSubFolders) {
  TempFolder dir;
  std::vector<std::uint8_t> bare(128, 0);
  std::memcpy(bare.data() + 12, "prtrCMYK", 8);
  std::memcpy(bare.data() + 36, "acsp", 4);
  fs::create_directories(dir.path / "ghostscript");
  fs::create_directories(dir.path / "krita");
  fs::create_directories(dir.path / "a" / "b" / "c");
  dir.write("top.icc", bare);
  dir.write("ghostscript/ps_cmyk.icc", bare);
  dir.write("ghostscript/default_cmyk.icc", test::cmyk_press_profile());
  dir.write("ghostscript/srgb.icc", test::display_p3_profile());
  dir.write("krita/cmyk.icm", bare);
  dir.write("a/b/two-down.icc", bare);
  dir.write("a/b/c/three-down.icc", bare);
  fs::create_directory_symlink(dir.path, dir.path / "loop");

  std::vector<CmykProfileEntry> found;
  std::vector<std::string> taken;
  scan_cmyk_profile_folder(dir.path, 0, found, taken);
  std::vector<std::string> listed;
  for (const CmykProfileEntry& e : found) listed.push_back(e.path.lexically_relative(dir.path).string() + " " + e.name);
  EXPECT_EQ(listed, (std::vector<std::string>{"top.icc top", "a/b/two-down.icc two-down",
                                              "ghostscript/default_cmyk.icc Test Press CMYK",
                                              "ghostscript/ps_cmyk.icc ps_cmyk", "krita/cmyk.icm cmyk"}));
}

TEST(PressProfile, ProfileFilesAreKnownByTheirExtension) {
  // Names past the short-string length too (a reference into the temporary file name read
  // freed memory there).
  for (const char* name : {"Profile.ICM", "a.icc", "b.Icc", "x.y.icm", "default_cmyk.icc", "/usr/share/color/icc/ghostscript/ISOcoated_v2_300_eci.icc"})
    EXPECT_TRUE(is_colour_profile_file_name(name)) << name;
  for (const char* name : {".icc", "a.icc2", "a.ic", "icc", "a.", "..", "dir.icc/file"})
    EXPECT_FALSE(is_colour_profile_file_name(name)) << name;
}

TEST(PressProfile, InstalledFoldersFollowHome) {
  TempFolder home;
  fs::create_directories(home.path / ".local/share/icc");
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  ::setenv("HOME", home.path.c_str(), 1);
  const auto folders = installed_profile_folders();
  if (old) ::setenv("HOME", saved.c_str(), 1);
  EXPECT_NE(std::find(folders.begin(), folders.end(), home.path / ".local/share/icc"), folders.end());
  EXPECT_EQ(std::find(folders.begin(), folders.end(), home.path / ".color/icc"), folders.end());
}

}  // namespace
}  // namespace quoril
