// A half-covered white page in the real window, on a private virtual display: the canvas lays
// the layers over the page in the document's own mixing, as a flattened export of a document
// that mixes on its stored values writes it (a half green of 192 there, not the lighter 205
// that mixing in linear light would give), and the navigator's picture shows it so too. Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "document/layers.h"
#include "io/raster/codecs.h"
#include "tiles/tile_blob.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

// The Navigator's tab beside Layers in the default window's right dock, and a point inside its
// picture of a square canvas.
constexpr std::array<int, 2> kNavigatorTab{1082, 82}, kNavigatorPicture{1130, 200};

struct PageMixingWindow : test::ProgramWindow {
  PageMixingWindow() : ProgramWindow("quoril-page-mixing-window") {}
};

// One layer of green (0, 128, 0) at half coverage over a white page.
void write_half_green_document(const std::filesystem::path& path, ColorMixing mixing) {
  DocFile doc = test::blank_doc_file(512, 512);
  doc.page_color = Rgb8{255, 255, 255};
  doc.color_mixing = std::uint8_t(mixing);
  std::vector<std::uint8_t> pixels(256 * 256 * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0;
    pixels[i + 1] = 128;
    pixels[i + 2] = 0;
    pixels[i + 3] = 128;
  }
  const TileBlob blob = pack_tile(pixels);
  LayerData layer;
  layer.id = 0;
  layer.name = "Half green";
  layer.tiles.assign(4, std::vector<std::uint8_t>(blob.begin(), blob.end()));
  doc.layers.push_back(std::move(layer));
  doc.active_layer = 0;
  test::write_doc_file(path, std::move(doc));
}

// The middle pixel of the document as the built program exports it (straight RGBA, the layers
// alone), laid over the white page in the document's mixing: on the stored values, or in linear
// light; nothing when the export fails.
std::optional<std::array<int, 3>> exported_over_page(const std::filesystem::path& doc, const std::filesystem::path& work,
                                                     ColorMixing mixing) {
  const auto binary = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quoril";
  const auto out = work / (doc.stem().string() + ".png");
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + (work / "config").string() +
                              "' '" + binary.string() + "' --export '" + out.string() + "' '" + doc.string() +
                              "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::ifstream in(out, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const auto image = decode_codec_rgba(ImageFormat::Png, bytes, {}, false);
  if (!image || image->width != 512 || image->height != 512) return std::nullopt;
  const std::size_t at = (std::size_t{256} * 512 + 256) * 4;
  const double a = image->pixels[at + 3] / 255.0;
  const auto decode = [](double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); };
  const auto encode = [](double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; };
  std::array<int, 3> over{};
  for (int i = 0; i < 3; ++i) {
    const double e = image->pixels[at + i] / 255.0;
    const double mixed = mixing == ColorMixing::StoredValues ? e * a + (1 - a) : encode(decode(e) * a + (1 - a));
    over[i] = int(std::lround(mixed * 255));
  }
  return over;
}

struct MixingCase {
  const char* what;
  ColorMixing mixing;
};

TEST_F(PageMixingWindow, TheCanvasLaysItsLayersOverThePageInTheDocumentsMixing) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  for (const MixingCase c : {MixingCase{"stored values", ColorMixing::StoredValues},
                             MixingCase{"linear light", ColorMixing::LinearLight},
                             MixingCase{"linear modes", ColorMixing::LinearModes}}) {
    SCOPED_TRACE(c.what);
    const auto path = folder.path / (std::string("half-green-") + std::to_string(int(c.mixing)) + ".quoril");
    write_half_green_document(path, c.mixing);
    const auto exported = exported_over_page(path, folder.path, c.mixing);
    ASSERT_TRUE(exported) << "the export failed";

    start_drawing_with(path);
    const auto [cx, cy] = test::canvas_area_centre();
    test::Screen screen(display.name);
    ASSERT_NE(screen.display, nullptr);
    std::array<int, 3> shown{};
    const auto near_export = [&](int x, int y) {
      test::count_window_points(screen.display, window, std::array<int, 4>{x, y, 1, 1}, [&](int r, int g, int b) {
        shown = {r, g, b};
        return true;
      });
      for (int i = 0; i < 3; ++i)
        if (std::abs(shown[i] - (*exported)[i]) > 3) return false;
      return true;
    };
    const auto expect_export = [&](const char* where, int x, int y) {
      const bool same = test::eventually([&] { return near_export(x, y); });
      shot(std::string("page_mixing_") + where + "_" + std::to_string(int(c.mixing)));
      EXPECT_TRUE(same) << "the " << where << " shows " << shown[0] << "," << shown[1] << "," << shown[2]
                        << " where the export over the page is " << (*exported)[0] << "," << (*exported)[1] << ","
                        << (*exported)[2];
    };
    expect_export("canvas", cx, cy);
    click(kNavigatorTab[0], kNavigatorTab[1]);
    expect_export("navigator", kNavigatorPicture[0], kNavigatorPicture[1]);
    EXPECT_EQ(program->terminate(), 0);
  }
}

}  // namespace
}  // namespace quoril
