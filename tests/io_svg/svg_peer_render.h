// What the reader makes of an SVG file, drawn as the document would draw its layers, and
// compared with what rsvg-convert or Inkscape draws of the same file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

struct PeerImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // premultiplied sRGB, rows from the top
};

// The file read and its layers composited over transparency.
std::expected<PeerImage, std::string> render_svg_file_ours(const std::filesystem::path& path);
// The SVG renderers people use beside us.
enum class SvgPeer : std::uint8_t { Rsvg, Inkscape };
const char* svg_peer_program(SvgPeer peer);  // the installed program's path
bool svg_peer_installed(SvgPeer peer);
// The peer's picture of the file at the file's own size (96 dots per inch); why there is
// none when the program is missing or fails (its exit status and what it said).
std::expected<PeerImage, std::string> render_svg_file_peer(const std::filesystem::path& path, SvgPeer peer = SvgPeer::Rsvg);
// The share of pixels whose four premultiplied channels all lie within `levels`. Inkscape
// rounds a fractional canvas size to the nearest pixel where the reader (like rsvg-convert)
// rounds up, so pictures one pixel apart in a side are compared on the area they share;
// others do not match at all.
double share_within(const PeerImage& a, const PeerImage& b, int levels);

}  // namespace quoril
