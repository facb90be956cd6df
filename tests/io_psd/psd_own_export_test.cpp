// A document exported to PSD by the built program opens again as its PNG export shows it: one
// drawn from an SVG (a folder at partial opacity, a mask, a line of text) and one of layers in
// blend modes (Soft Light among them), a masked layer and a faded folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/temp_folder.h"
#include "io/raster/image_import.h"
#include "io_psd/hand_psd.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

// The built program beside this test, run with no display and preferences of its own.
int run_quoril(const fs::path& binary, const fs::path& config, const std::vector<std::string>& args) {
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + config.string() + "' '" + binary.string() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's PNG of `input`, and its PNG of the PSD it exports of `input`: every channel
// within one level.
void expect_psd_reopens_as_shown(const fs::path& binary, const fs::path& folder, const fs::path& input) {
  const fs::path config = folder / "config", png = folder / "doc.png", psd = folder / "doc.psd",
                 back = folder / "back.png";
  ASSERT_EQ(run_quoril(binary, config, {"--export", png.string(), input.string()}), 0);
  ASSERT_EQ(run_quoril(binary, config, {"--export", psd.string(), input.string()}), 0);
  ASSERT_EQ(run_quoril(binary, config, {"--export", back.string(), psd.string()}), 0);
  auto shown = load_raster_image(png);
  ASSERT_TRUE(shown) << shown.error();
  auto reopened = load_raster_image(back);
  ASSERT_TRUE(reopened) << reopened.error();
  ASSERT_EQ(reopened->width, shown->width);
  ASSERT_EQ(reopened->height, shown->height);
  std::size_t off = 0;
  for (std::size_t i = 0; i < shown->pixels.size(); ++i)
    if (std::abs(int(shown->pixels[i]) - int(reopened->pixels[i])) > 1) ++off;
  EXPECT_EQ(off, 0u) << "channels that differ between the PNG export and the reopened PSD";
}

TEST(PsdOwnExport, ADocumentReopensFromItsPsdAsItsPngShowsIt) {
  const fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / "quoril";
  if (!fs::exists(binary)) GTEST_SKIP() << "the program is not built beside this test";
  {
    SCOPED_TRACE("svg with text");
    test::TempFolder dir;
    const fs::path svg = dir.path / "doc.svg";
    test::write_text(svg, R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80" viewBox="0 0 120 80">
  <defs><mask id="m"><rect width="120" height="80" fill="white"/><circle cx="40" cy="35" r="15" fill="black"/></mask></defs>
  <rect width="120" height="80" fill="#e8d070"/>
  <g opacity="0.8">
    <rect x="10" y="10" width="60" height="50" fill="#3060c0" mask="url(#m)"/>
    <circle cx="80" cy="40" r="30" fill="#c03030"/>
  </g>
  <text x="8" y="75" font-family="DejaVu Sans" font-size="14" fill="#106010">Quoril</text>
</svg>)svg");
    expect_psd_reopens_as_shown(binary, dir.path, svg);
  }
  {
    // Written byte by byte, so the file it starts from does not hang on the writer it checks.
    SCOPED_TRACE("layers in blend modes");
    using namespace hand_psd;
    test::TempFolder dir;
    constexpr std::uint32_t w = 16, h = 8;
    const auto layer = [&](std::string name, std::string key, std::array<std::uint8_t, 4> c, std::uint32_t right) {
      HandLayer l;
      l.name = std::move(name);
      l.key = std::move(key);
      l.bottom = h;
      l.right = std::int32_t(right);
      for (std::int16_t id : {-1, 0, 1, 2})
        l.channels.push_back({id, raw_channel(Bytes(std::size_t{right} * h, c[id < 0 ? 3 : std::size_t(id)]))});
      return l;
    };
    HandLayer paper = layer("Paper", "norm", {230, 200, 120, 255}, w);
    HandLayer end_marker;
    end_marker.name = "</Layer group>";
    end_marker.blocks = section_block("lsct", {0, 0, 0, 3});
    HandLayer multiply = layer("Multiply", "mul ", {40, 120, 220, 255}, w / 2);
    // Over the Multiply's dark red, where the two soft lights part.
    HandLayer soft = layer("Soft", "sLit", {230, 240, 200, 255}, w / 4);
    HandLayer screen = layer("Screen", "scrn", {200, 30, 60, 200}, w);
    Bytes ramp;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) ramp.push_back(std::uint8_t(x * 17));
    screen.channels.push_back({-2, raw_channel(ramp)});
    screen.mask = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::uint8_t(h), 0, 0, 0, std::uint8_t(w), 0, 0, 0, 0};
    HandLayer folder;
    folder.name = "Faded";
    folder.opacity = 150;
    folder.blocks = section_block("lsct", {0, 0, 0, 1});
    Bytes merged{0, 0};
    merged.resize(2 + std::size_t{w} * h * 3, 255);
    const Bytes file = file_of(header(w, h, 3, 8, 3), section_of(layer_info({paper, end_marker, multiply, soft, screen, folder})),
                               merged);
    const fs::path in = dir.path / "in.psd";
    test::write_text(in, std::string(file.begin(), file.end()));
    expect_psd_reopens_as_shown(binary, dir.path, in);
  }
}

}  // namespace
}  // namespace quoril
