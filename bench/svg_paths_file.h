// The SVG of many small paths the SVG benches draw (the SVG window bench's paths.svg, path for
// path at 50,000): curves with fills, half of them stroked, a third with a gradient, in groups
// of 100 over a 2000^2 page. Written once to `path`; a file already there is kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace quoril::bench {

inline void write_svg_paths_file(const std::filesystem::path& path, int paths) {
  if (std::filesystem::exists(path)) return;
  std::ofstream out(path);
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\">\n"
         "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#f80\"/><stop offset=\"1\" "
         "stop-color=\"#08f\"/></linearGradient></defs>\n";
  unsigned seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % 2000;
  };
  for (int i = 0; i < paths; ++i) {
    if (i % 100 == 0) out << (i ? "</g>\n" : "") << "<g transform=\"translate(" << i % 7 << " " << i % 5 << ")\">\n";
    const unsigned x = next(), y = next();
    out << "<path d=\"M" << x << ' ' << y << " C" << x + 20 << ' ' << y - 30 << ' ' << x + 40 << ' ' << y + 30 << ' '
        << x + 60 << ' ' << y << " L" << x + 50 << ' ' << y + 40 << " Q" << x + 20 << ' ' << y + 60 << ' ' << x << ' '
        << y + 40 << " Z\"";
    if (i % 3 == 0) out << " fill=\"url(#g)\"";
    else out << " fill=\"#" << std::hex << (0x100000 + (next() * 7919) % 0xEFFFFF) << std::dec << "\"";
    if (i % 2 == 0) out << " stroke=\"#222\" stroke-width=\"1.5\"";
    out << "/>\n";
  }
  out << "</g>\n</svg>\n";
}

}  // namespace quoril::bench
