// Fuzz target for GIMP palette (".gpl") text: any bytes give a palette within the limits or
// an error sentence, never a crash.
#include "color/paint/gimp_palette.h"
#include "fuzz_driver.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace quoril;
  auto palette = parse_gimp_palette({data, size});
  if (!palette) {
    if (palette.error().empty()) std::abort();
    return 0;
  }
  if (palette->colors.empty() || palette->colors.size() > kGimpPaletteColorsMax) std::abort();
  if (palette->name && (palette->name->empty() || palette->name->size() > 4 * kPaletteNameCharsMax)) std::abort();
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  auto bytes = [](std::string s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  return {
      bytes("GIMP Palette\nName: Sea Greens\nColumns: 4\n#\n  0 128 128\tTeal\n 46 139  87\tSea Green\n"),
      bytes("\xEF\xBB\xBF  GIMP Palette  \r\nName: Warm\r\nColumns: +0\r\n\r\n220 40 40 Red\r\n235 +140 -0\r\n"),
      bytes("GIMP Palette\nName:\xC2\xA0\xE3\x80\x80x\x01y\n255 255 255\n"),
  };
}
