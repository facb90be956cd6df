// A written PDF page as poppler draws it at 72 dpi: its pixels read back from the PPM file
// that pdftoppm leaves.
#pragma once

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quoril::test {

struct PdfPagePixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Empty when pdftoppm fails or leaves no page.
inline PdfPagePixels pdf_page_pixels(const std::filesystem::path& pdf, const std::filesystem::path& folder) {
  PdfPagePixels page;
  if (std::system(("/usr/bin/pdftoppm -r 72 -singlefile '" + pdf.string() + "' '" + (folder / "page").string() + "'").c_str()) != 0)
    return page;
  std::ifstream ppm(folder / "page.ppm", std::ios::binary);
  std::string magic;
  int max = 0;
  ppm >> magic >> page.width >> page.height >> max;
  ppm.get();
  if (!ppm || page.width <= 0 || page.height <= 0) return {};
  page.rgb.resize(std::size_t(page.width) * std::size_t(page.height) * 3);
  ppm.read(reinterpret_cast<char*>(page.rgb.data()), std::streamsize(page.rgb.size()));
  return page;
}

}  // namespace quoril::test
