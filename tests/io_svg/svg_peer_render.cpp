#include "io_svg/svg_peer_render.h"

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "canvas/cpu/vector_raster.h"
#include "io/svg/svg_reader.h"
#include "io/svg/svg_scene_layers.h"
#include "vector/draw_list.h"

namespace quoril {

namespace {

void over(PeerImage& dst, const std::vector<std::uint8_t>& src_premul, std::int64_t x0, std::int64_t y0,
          std::uint32_t w, std::uint32_t h) {
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::int64_t cx = x0 + x, cy = y0 + y;
      if (cx < 0 || cy < 0 || cx >= dst.width || cy >= dst.height) continue;
      const std::uint8_t* s = &src_premul[(std::size_t(y) * w + x) * 4];
      std::uint8_t* d = &dst.rgba[(std::size_t(cy) * dst.width + cx) * 4];
      for (int k = 0; k < 4; ++k) d[k] = static_cast<std::uint8_t>(s[k] + (d[k] * (255 - s[3]) + 127) / 255);
    }
}

// The layer tiles' form (premultiplied in linear light, sRGB-encoded) as premultiplied sRGB.
std::vector<std::uint8_t> tile_form_to_premultiplied_srgb(std::vector<std::uint8_t> pixels) {
  const auto decode = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const auto encode = [](double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const double a = pixels[i + 3] / 255.0;
    if (a <= 0) continue;
    for (int k = 0; k < 3; ++k) {
      const double straight = std::min(1.0, decode(pixels[i + k] / 255.0) / a);
      pixels[i + k] = static_cast<std::uint8_t>(std::lround(encode(straight) * a * 255.0));
    }
  }
  return pixels;
}

}  // namespace

std::expected<PeerImage, std::string> render_svg_file_ours(const std::filesystem::path& path) {
  auto scene = read_svg_file_scene(path.string());
  if (!scene) return std::unexpected(scene.error());
  PeerImage out;
  out.width = scene->width;
  out.height = scene->height;
  if (std::uint64_t(out.width) * out.height > 4096u * 4096u) return std::unexpected(std::string("too large to compare"));
  out.rgba.assign(std::size_t(out.width) * out.height * 4, 0);
  std::uint64_t next_id = 1;
  std::vector<SymbolDefinition> symbols;
  // As the document it opens as mixes: on the stored values unless the file says otherwise.
  const bool stored_mixing = !scene->linear_light;
  auto layers = svg_scene_layers(std::move(*scene), next_id, &symbols);
  if (!layers) return std::unexpected(layers.error());
  // Pattern paints draw from the symbols, as the document draws them.
  std::vector<std::shared_ptr<const SymbolDefinition>> shared;
  for (SymbolDefinition& symbol : symbols) shared.push_back(std::make_shared<const SymbolDefinition>(std::move(symbol)));
  for (const SvgImportedLayer& layer : *layers) {
    if (!layer.visible) continue;
    if (layer.image) {
      std::vector<std::uint8_t> premul = layer.image->pixels;
      for (std::size_t i = 0; i < premul.size(); i += 4) {
        premul[i + 3] = static_cast<std::uint8_t>(std::lround(premul[i + 3] * std::clamp(layer.opacity, 0.0f, 1.0f)));
        for (int k = 0; k < 3; ++k) premul[i + k] = static_cast<std::uint8_t>((premul[i + k] * premul[i + 3] + 127) / 255);
      }
      over(out, premul, layer.image->x, layer.image->y, layer.image->width, layer.image->height);
      continue;
    }
    const std::vector<DrawItem> items = build_draw_list(layer.nodes);
    const PatternTileCache tiles = render_pattern_tiles(layer.nodes, shared);
    const auto pixels = render_vector_region(items, {0, 0, out.width, out.height}, &tiles, nullptr, {},
                                             stored_mixing ? ColorMixing::StoredValues : ColorMixing::LinearLight);
    std::vector<std::uint8_t> premul = tile_form_to_premultiplied_srgb(pixels);
    // The layer's own opacity (a layer group's); its blend mode is not drawn here.
    if (const float opacity = std::clamp(layer.opacity, 0.0f, 1.0f); opacity < 1.0f)
      for (std::uint8_t& v : premul) v = static_cast<std::uint8_t>(std::lround(v * opacity));
    over(out, premul, 0, 0, out.width, out.height);
  }
  return out;
}

const char* svg_peer_program(SvgPeer peer) {
  return peer == SvgPeer::Rsvg ? "/usr/bin/rsvg-convert" : "/usr/bin/inkscape";
}

bool svg_peer_installed(SvgPeer peer) { return access(svg_peer_program(peer), X_OK) == 0; }

std::expected<PeerImage, std::string> render_svg_file_peer(const std::filesystem::path& path, SvgPeer peer) {
  const std::string program = svg_peer_program(peer);
  if (!svg_peer_installed(peer)) return std::unexpected(program + " is not installed");
  if (path.string().find('\'') != std::string::npos) return std::unexpected("a quote in the path " + path.string());
  // A folder of this call's own, never one another run (or a process of a reused id) writes.
  std::string folder = (std::filesystem::temp_directory_path() / "quoril-peer-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return std::unexpected("no scratch folder: " + std::string(std::strerror(errno)));
  const std::filesystem::path scratch = folder;
  const std::filesystem::path png = scratch / "peer.png", log = scratch / "peer.log";
  // Inkscape keeps its preferences under HOME: a scratch one leaves the user's alone and
  // makes every run start from the defaults (transparent page, 96 dots per inch). The
  // timeout is a bound for a hang only: on a loaded machine a filter case takes many times
  // its usual few seconds.
  const std::string command =
      peer == SvgPeer::Rsvg
          ? "timeout 600 " + program + " -o '" + png.string() + "' '" + path.string() + "' 2>'" + log.string() + "'"
          : "HOME='" + scratch.string() + "' timeout 600 " + program + " --export-type=png --export-filename='" +
                png.string() + "' '" + path.string() + "' >'" + log.string() + "' 2>&1";
  // A peer that could not start or was killed (a loaded machine short of memory) is the
  // machine's failure, not the file's: it gets a second try.
  int status = std::system(command.c_str());
  const auto machine_failure = [](int st) { return st == -1 || !WIFEXITED(st) || WEXITSTATUS(st) > 128; };
  if (machine_failure(status)) status = std::system(command.c_str());
  const auto said = [&] {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.empty() ? std::string() : ": " + text.substr(0, 2000);
  };
  std::string failure;
  if (status == -1) failure = program + " could not be started: " + std::strerror(errno);
  else if (!WIFEXITED(status)) failure = program + " was ended by signal " + std::to_string(WTERMSIG(status));
  else if (WEXITSTATUS(status) > 128) failure = program + " was ended by signal " + std::to_string(WEXITSTATUS(status) - 128);
  else if (WEXITSTATUS(status) == 124) failure = program + " was still drawing after 600 s";
  else if (WEXITSTATUS(status) != 0) failure = program + " ended with status " + std::to_string(WEXITSTATUS(status)) + said();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  PeerImage out;
  if (failure.empty() && !png_image_begin_read_from_file(&image, png.string().c_str()))
    failure = program + " wrote no picture that reads back (" + image.message + ")" + said();
  if (failure.empty()) {
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
      failure = program + "'s picture did not read whole (" + image.message + ")";
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  if (!failure.empty()) return std::unexpected(failure + " (" + path.string() + ")");
  for (std::size_t i = 0; i < out.rgba.size(); i += 4)
    for (int k = 0; k < 3; ++k) out.rgba[i + k] = static_cast<std::uint8_t>((out.rgba[i + k] * out.rgba[i + 3] + 127) / 255);
  return out;
}

double share_within(const PeerImage& a, const PeerImage& b, int levels) {
  const auto near = [](std::uint32_t x, std::uint32_t y) { return (x > y ? x - y : y - x) <= 1; };
  if (!near(a.width, b.width) || !near(a.height, b.height)) return 0.0;
  const std::uint32_t w = std::min(a.width, b.width), h = std::min(a.height, b.height);
  if (w == 0 || h == 0) return 0.0;
  std::size_t good = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = &a.rgba[(std::size_t(y) * a.width + x) * 4];
      const std::uint8_t* q = &b.rgba[(std::size_t(y) * b.width + x) * 4];
      bool close = true;
      for (int k = 0; k < 4 && close; ++k) close = std::abs(int(p[k]) - int(q[k])) <= levels;
      good += close;
    }
  return double(good) / (double(w) * h);
}

}  // namespace quoril
