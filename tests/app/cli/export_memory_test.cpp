// `quoril --export` as the built program under a data limit, for what a user hands it: SVG
// artwork whose filtered pieces become pictures of their own. Each picture is laid into the
// tiles it reaches; spread over a page-size plane first, sixteen small blurs on an 8000-pixel
// page took 4 GB and the program died of it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

#include "app/app_fixture.h"
#include "files/bounded_read.h"
#include "io/raster/codecs.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kPage = 8000;

// Sixteen small rectangles on a 4 x 4 grid, each blurred, each its own colour.
std::string blurred_pieces_svg() {
  std::string svg = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{0}\">"
      "<defs><filter id=\"soft\"><feGaussianBlur stdDeviation=\"6\"/></filter></defs>",
      kPage);
  for (int i = 0; i < 16; ++i)
    svg += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"120\" height=\"90\" fill=\"#{:02x}40c0\" filter=\"url(#soft)\"/>",
                       200 + (i % 4) * 1800, 200 + (i / 4) * 1800, (i * 37) % 256);
  return svg + "</svg>";
}

// The program's exit status (128 + the signal that ended it), run with at most `data_limit`
// bytes of data and no display.
int run_program_limited(const fs::path& config, const std::vector<std::string>& args, rlim_t data_limit) {
  const fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / "quoril";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit limit{data_limit, data_limit};
    ::setrlimit(RLIMIT_DATA, &limit);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ExportMemory, SmallFilteredPiecesOnALargePageExportInAFractionOfThePage) {
  test::TempFolder folder{"quoril-export-memory"};
  const fs::path input = folder.path / "pieces.svg";
  std::ofstream(input) << blurred_pieces_svg();
  const fs::path output = folder.path / "pieces.png";
  // Six page-size planes' worth: the sixteen planes the pieces once took are far past it.
  const rlim_t limit = rlim_t{kPage} * kPage * 4 * 6;
  ASSERT_EQ(run_program_limited(folder.path / "config", {"--export", output.string(), input.string()}, limit), 0);

  const auto bytes = read_bounded_file(output, 1 << 26);
  ASSERT_TRUE(bytes);
  const auto image = png_decode(*bytes, CodecLimits{}, false);
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->width, kPage);
  const auto at = [&](std::uint32_t x, std::uint32_t y) { return &image->pixels[(std::size_t{y} * kPage + x) * 4]; };
  // Every piece shows its colour at its middle, blurred at its edge, and nothing between them.
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t x = 200 + (i % 4) * 1800, y = 200 + (i / 4) * 1800;
    const std::uint8_t* middle = at(x + 60, y + 45);
    EXPECT_NEAR(middle[0], (i * 37) % 256, 2) << "piece " << i;
    EXPECT_NEAR(middle[2], 0xC0, 2) << "piece " << i;
    const std::uint8_t* edge = at(x, y + 45);
    EXPECT_GT(edge[3], 0) << "piece " << i;
    EXPECT_LT(edge[3], 255) << "piece " << i << " is blurred at its edge";
    EXPECT_EQ(at(x + 900, y + 900)[3], 0) << "between the pieces";
  }
}

}  // namespace
}  // namespace quoril
