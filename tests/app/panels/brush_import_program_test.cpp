// Brush import with the real program on the test display: a pack handed to the program as
// the desktop hands it a file is imported, its brushes (named with letters whose last UTF-8
// byte is 0x85 or 0xA0) are in brushes.dat, and the next start loads that library: opening the
// pack again replaces each brush in place and saves, which a library that did not load (and so
// is protected) would refuse.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <variant>

#include "app/app_fixture.h"
#include "brush/abr/abr_convert.h"
#include "brush/brush_library_file.h"
#include "brush/builtin_brushes.h"
#include "app/program_harness.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::vector<std::string> kNames = {"\u00E0", "\u00C5", "\u0160", "\u0105", "\u0420", "\u3045", "\u4E05"};

// The names of the user brushes in the library file, when it reads.
std::optional<std::vector<std::string>> stored_names(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  const LibraryLoad load = read_brush_file(bytes);
  const auto* loaded = std::get_if<LibraryLoaded>(&load);
  if (!loaded) return std::nullopt;
  std::vector<std::string> names;
  for (const BrushPreset& p : loaded->user_presets) names.push_back(p.name);
  return names;
}

// Waits on the clock: the import runs after the program's start, which a loaded machine slows.
bool wait_for_names(const fs::path& file, fs::file_time_type after) {
  const auto end = std::chrono::steady_clock::now() + test::kHangLimit;
  do {
    std::error_code error;
    if (fs::exists(file, error) && fs::last_write_time(file, error) > after && stored_names(file) == kNames) return true;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

TEST(BrushImportProgram, ImportedBrushesSurviveARestart) {
  test::Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  test::TempFolder folder("quoril-brush-import-program");
  std::vector<AbrSample> samples;
  for (const std::string& name : kNames) {
    BrushPreset p = default_brush_preset();
    p.name = name;
    p.size = 30;
    samples.push_back(abr_sample_of(p));
  }
  const fs::path pack = folder.path / "Letters.abr";
  {
    const auto bytes = encode_abr_file(samples);
    ASSERT_TRUE(bytes) << bytes.error();
    std::ofstream(pack, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  const fs::path home = folder.path / "home";
  const fs::path library = home / "config" / "quoril" / "brushes.dat";

  {
    test::HomeProgram first({pack.string()}, home, {});
    ASSERT_NE(test::wait_for_main_window(x.display, first.pid), 0u);
    ASSERT_TRUE(wait_for_names(library, fs::file_time_type::min())) << "the import never reached brushes.dat";
    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(first.wait_exit(20s), 0);
  }
  const auto saved_at = fs::last_write_time(library);
  std::this_thread::sleep_for(20ms);  // a later save gets a later time

  test::HomeProgram second({pack.string()}, home, {});
  ASSERT_NE(test::wait_for_main_window(x.display, second.pid), 0u);
  EXPECT_TRUE(wait_for_names(library, saved_at))
      << "the restarted program did not load the library and save the pack over it";
  ::kill(second.pid, SIGTERM);
  EXPECT_EQ(second.wait_exit(20s), 0);
  EXPECT_EQ(stored_names(library), kNames);
}

}  // namespace
}  // namespace quoril
