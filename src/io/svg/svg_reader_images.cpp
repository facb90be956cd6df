// Images: embedded and linked pictures placed as raster images, and SVG images read as
// scenes of their own.
#include "io/svg/svg_reader_inside.h"

#include <sodium.h>
#include <webp/decode.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <variant>

#include "files/bounded_read.h"
#include "vector/width_profiles.h"
#include "io/native/container/zip_reader.h"

extern "C" {
unsigned char* stbi_load_from_memory(const unsigned char* buffer, int len, int* x, int* y, int* comp, int req_comp);
void stbi_image_free(void* retval_from_stbi_load);
int stbi_info_from_memory(const unsigned char* buffer, int len, int* x, int* y, int* comp);
}

namespace quoril::svg_read {

bool is_data_url(std::string_view href) {
  return href.size() >= 5 && svg_ascii_lower(href.substr(0, 5)) == "data:";
}

std::string data_url_media_type(std::string_view href) {
  if (!is_data_url(href)) return {};
  std::string_view meta = href.substr(5, std::min(href.find(','), href.size()) - 5);
  return svg_ascii_lower(svg_trim(meta.substr(0, meta.find(';'))));
}

std::vector<std::uint8_t> decode_data_url(std::string_view href) {
  if (!is_data_url(href)) return {};
  const std::size_t comma = href.find(',');
  if (comma == std::string_view::npos) return {};
  const std::string_view meta = href.substr(5, comma - 5);
  // The base64 mark is the last parameter, in any case and with spaces allowed around it.
  const std::size_t last = meta.rfind(';');
  const bool base64 = last != std::string_view::npos && svg_ascii_lower(svg_trim(meta.substr(last + 1))) == "base64";
  std::string_view data = href.substr(comma + 1);
  if (!base64) {
    // Percent-encoded text, as SVG images are often written.
    std::vector<std::uint8_t> out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (data[i] == '%' && i + 2 < data.size() && std::isxdigit(static_cast<unsigned char>(data[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(data[i + 2]))) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(data.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
      } else {
        out.push_back(static_cast<std::uint8_t>(data[i]));
      }
    }
    return out;
  }
  std::string compact;
  compact.reserve(data.size());
  for (char c : data)
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  std::vector<std::uint8_t> bytes(compact.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), compact.data(), compact.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  bytes.resize(length);
  return bytes;
}

namespace {

// A clear image of `w` by `h` canvas pixels whose corner is the pixel holding (x, y).
SvgImage clear_image(double x, double y, double w, double h) {
  SvgImage out;
  out.x = static_cast<std::int64_t>(std::floor(x));
  out.y = static_cast<std::int64_t>(std::floor(y));
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.pixels.assign(std::size_t(out.width) * out.height * 4, 0);
  return out;
}

// Straight RGBA pixels (`w` by `h`) placed on the canvas rectangle `at` (x0, y0, x1, y1) and
// shown inside `shown`, as an image of `out_w` by `out_h` canvas pixels: every canvas pixel
// inside samples the source between its four nearest pixels (premultiplied), or the nearest
// one where crisp pixels are asked for.
SvgImage placed_pixels(const std::uint8_t* decoded, int w, int h, std::array<float, 4> at, std::array<float, 4> shown,
                       double out_w, double out_h, bool crisp) {
  const auto [x0, y0, x1, y1] = at;
  const auto [cx0, cy0, cx1, cy1] = shown;
  SvgImage out = clear_image(cx0, cy0, out_w, out_h);
  for (std::uint32_t row = 0; row < out.height; ++row)
    for (std::uint32_t col = 0; col < out.width; ++col) {
      const double cx = out.x + col + 0.5, cy = out.y + row + 0.5;
      if (cx < cx0 || cx > cx1 || cy < cy0 || cy > cy1) continue;
      std::uint8_t* d = &out.pixels[(std::size_t(row) * out.width + col) * 4];
      if (crisp) {
        const int sx = std::clamp(int((cx - x0) / (x1 - x0) * w), 0, w - 1);
        const int sy = std::clamp(int((cy - y0) / (y1 - y0) * h), 0, h - 1);
        std::memcpy(d, decoded + (std::size_t(sy) * w + sx) * 4, 4);
        continue;
      }
      sample_picture(decoded, w, h, (cx - x0) / (x1 - x0) * w - 0.5, (cy - y0) / (y1 - y0) * h - 0.5,
                     PictureEdge::Extend, d);
    }
  return out;
}

// Straight RGBA pixels (`w` by `h`) drawn through `to_canvas` (from the picture's pixel space
// to the canvas) where it turns, skews or mirrors them: an axis-aligned image covering what
// shows of the picture inside `clip` (a rectangle of its pixel space), each canvas pixel
// sampled at its centre between the four nearest picture pixels (or the nearest, crisp), and
// faded by the share of it that the turned rectangle covers, so the edges stay smooth.
// Nothing, with no reason, where nothing shows (a flat transform, far off the canvas); nothing
// with the limit's text where the image would pass the edge limit or `budget_left` bytes.
std::expected<std::optional<SvgImage>, std::string> turned_pixels(const std::uint8_t* decoded, int w, int h,
                                                                  const VectorTransform& to_canvas,
                                                                  std::array<float, 4> clip, bool crisp,
                                                                  std::uint64_t budget_left) {
  const auto inverse = invert_affine_2d(to_canvas);
  if (!inverse) return std::nullopt;
  const auto [u0, v0, u1, v1] = clip;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (VectorPoint p : {VectorPoint{u0, v0}, VectorPoint{u1, v0}, VectorPoint{u0, v1}, VectorPoint{u1, v1}}) {
    const VectorPoint q = apply_transform(to_canvas, p);
    x0 = std::min<double>(x0, q[0]), y0 = std::min<double>(y0, q[1]);
    x1 = std::max<double>(x1, q[0]), y1 = std::max<double>(y1, q[1]);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return std::nullopt;
  if (std::fabs(x0) > 1e9 || std::fabs(y0) > 1e9) return std::nullopt;
  const double out_w = std::ceil(x1) - std::floor(x0), out_h = std::ceil(y1) - std::floor(y0);
  if (!(out_w >= 1) || !(out_h >= 1)) return std::nullopt;
  if (out_w > kSvgImageEdgeMax || out_h > kSvgImageEdgeMax)
    return std::unexpected(fmt::format("a transformed SVG image exceeds the supported {} pixel edge limit", kSvgImageEdgeMax));
  if (std::uint64_t(out_w) * std::uint64_t(out_h) * 4 > budget_left)
    return std::unexpected(fmt::format("SVG raster images exceed the {} byte import working-memory limit", kSvgImageBudget));
  SvgImage out = clear_image(x0, y0, out_w, out_h);
  const VectorTransform& m = *inverse;
  const auto inside = [&](double cx, double cy) {
    const double u = m[0] * cx + m[2] * cy + m[4], v = m[1] * cx + m[3] * cy + m[5];
    return u >= u0 && u <= u1 && v >= v0 && v <= v1;
  };
  for (std::uint32_t row = 0; row < out.height; ++row)
    for (std::uint32_t col = 0; col < out.width; ++col) {
      const double px = double(out.x) + col, py = double(out.y) + row;
      // Whole pixels inside take full coverage; pixels the edge crosses count 4x4 samples.
      int covered = 16;
      if (!(inside(px, py) && inside(px + 1, py) && inside(px, py + 1) && inside(px + 1, py + 1))) {
        covered = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) covered += inside(px + (sx + 0.5) / 4, py + (sy + 0.5) / 4);
        if (covered == 0) continue;
      }
      const double cx = px + 0.5, cy = py + 0.5;
      const double u = std::clamp<double>(m[0] * cx + m[2] * cy + m[4], u0, u1);
      const double v = std::clamp<double>(m[1] * cx + m[3] * cy + m[5], v0, v1);
      std::uint8_t* d = &out.pixels[(std::size_t(row) * out.width + col) * 4];
      if (crisp) {
        std::memcpy(d, decoded + (std::size_t(std::clamp(int(v), 0, h - 1)) * w + std::clamp(int(u), 0, w - 1)) * 4, 4);
      } else {
        sample_picture(decoded, w, h, u - 0.5, v - 0.5, PictureEdge::Extend, d);
      }
      if (covered < 16) d[3] = static_cast<std::uint8_t>((d[3] * covered + 8) / 16);
    }
  return out;
}

}  // namespace

void sample_picture(const std::uint8_t* rgba, int w, int h, double u, double v, PictureEdge edge, std::uint8_t* out) {
  const auto source = [&](int sx, int sy, int k) -> double {
    if (edge == PictureEdge::Clear && (sx < 0 || sy < 0 || sx >= w || sy >= h)) return 0;
    const std::uint8_t* p = rgba + (std::size_t(std::clamp(sy, 0, h - 1)) * w + std::clamp(sx, 0, w - 1)) * 4;
    return k == 3 ? p[3] : double(p[k]) * p[3] / 255.0;
  };
  const int u0 = int(std::floor(u)), v0 = int(std::floor(v));
  const double fu = u - u0, fv = v - v0;
  double px[4];
  for (int k = 0; k < 4; ++k)
    px[k] = (source(u0, v0, k) * (1 - fu) + source(u0 + 1, v0, k) * fu) * (1 - fv) +
            (source(u0, v0 + 1, k) * (1 - fu) + source(u0 + 1, v0 + 1, k) * fu) * fv;
  out[3] = static_cast<std::uint8_t>(std::lround(std::clamp(px[3], 0.0, 255.0)));
  for (int k = 0; k < 3; ++k)
    out[k] = px[3] > 0 ? static_cast<std::uint8_t>(std::lround(std::clamp(px[k] * 255.0 / px[3], 0.0, 255.0))) : 0;
}

std::vector<SvgItem> Reader::image(const pugi::xml_node& node, const VectorTransform& own, const VectorTransform& ctm,
                                   bool crisp, const std::optional<std::array<float, 4>>& box) {
  const std::string based = svg_based_href(node, svg_href(node));
  std::string_view href = based;
  // Web addresses are never read.
  const bool svg_data = data_url_media_type(href) == "image/svg+xml";
  std::vector<std::uint8_t> bytes;
  if (is_data_url(href)) {
    bytes = decode_data_url(href);
  } else if (auto linked = linked_file(href)) {
    bytes = std::move(linked->bytes);
  } else {
    ++counts.images_not_read;
    return {};
  }
  // A compressed SVG picture inflates within the cap of a whole file.
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    auto inflated = inflate_gzip_capped(bytes, kSvgFileBytesMax);
    if (!inflated) {
      ++counts.images_not_decoded;
      return {};
    }
    bytes = std::move(*inflated);
  }
  const auto looks_svg = [&] {
    std::size_t i = 0;
    while (i < bytes.size() && std::isspace(bytes[i])) ++i;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
    return i < bytes.size() && bytes[i] == '<';
  };
  if (!bytes.empty() && (svg_data || looks_svg())) {
    auto items = svg_image(bytes, node, own, ctm, box);
    if (error) return {};
    if (!items) ++counts.images_not_decoded;
    return items ? std::move(*items) : std::vector<SvgItem>{};
  }
  int w = 0, h = 0, comp = 0;
  // WebP through libwebp, every other kind through stb_image; the header's size first, so the
  // edge limit and the budget hold before any pixel is decoded.
  const bool webp = bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
                    std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
  WebPBitstreamFeatures features{};
  if (bytes.empty() || bytes.size() > INT32_MAX ||
      (webp ? WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK || features.has_animation
            : !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp))) {
    ++counts.images_not_decoded;
    return {};
  }
  if (webp) w = features.width, h = features.height;
  if (w <= 0 || h <= 0 || std::uint32_t(w) > kSvgImageEdgeMax || std::uint32_t(h) > kSvgImageEdgeMax) {
    fail(fmt::format("an SVG source image exceeds the supported 1..={} pixel edge range", kSvgImageEdgeMax));
    return {};
  }
  const auto [x, y, bw, bh] = box ? *box : image_box(node, float(w), float(h));
  if (!(bw > 0) || !(bh > 0)) return {};
  // preserveAspectRatio: scaled evenly to fit (or to fill, slice), placed by its alignment.
  float iw = bw, ih = bh, ix = x, iy = y;
  const SvgAspect par = svg_parse_aspect(node.attribute("preserveAspectRatio").value());
  if (!par.none) {
    const float s = par.slice ? std::max(bw / w, bh / h) : std::min(bw / w, bh / h);
    iw = w * s, ih = h * s, ix = x + (bw - iw) * par.x, iy = y + (bh - ih) * par.y;
  }
  // The image shows only inside its box.
  float vx0 = INFINITY, vy0 = INFINITY, vx1 = -INFINITY, vy1 = -INFINITY;
  for (VectorPoint p : {VectorPoint{x, y}, VectorPoint{x + bw, y}, VectorPoint{x, y + bh}, VectorPoint{x + bw, y + bh}}) {
    const VectorPoint q = apply_transform(compose_transforms(ctm, own), p);
    vx0 = std::min(vx0, q[0]), vy0 = std::min(vy0, q[1]), vx1 = std::max(vx1, q[0]), vy1 = std::max(vy1, q[1]);
  }
  const VectorTransform t = compose_transforms(ctm, own);
  // The picture's pixels, once the budget holds them and the `need` bytes made with them;
  // nothing (noted, or the import stopped) otherwise.
  const auto decode = [&](std::uint64_t need) -> std::unique_ptr<unsigned char, void (*)(void*)> {
    std::unique_ptr<unsigned char, void (*)(void*)> none(nullptr, stbi_image_free);
    if (image_bytes + need > kSvgImageBudget) {
      fail(fmt::format("SVG raster images exceed the {} byte import working-memory limit", kSvgImageBudget));
      return none;
    }
    if (webp) {
      std::unique_ptr<unsigned char, void (*)(void*)> decoded(
          static_cast<unsigned char*>(std::malloc(std::size_t(w) * std::size_t(h) * 4)), std::free);
      if (!decoded || !WebPDecodeRGBAInto(bytes.data(), bytes.size(), decoded.get(), std::size_t(w) * h * 4, w * 4)) {
        ++counts.images_not_decoded;
        return none;
      }
      return decoded;
    }
    std::unique_ptr<unsigned char, void (*)(void*)> decoded(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 4), stbi_image_free);
    if (!decoded) ++counts.images_not_decoded;
    return decoded;
  };
  if (std::fabs(t[1]) > 1e-6f || std::fabs(t[2]) > 1e-6f || t[0] < 0 || t[3] < 0) {
    // Turned, skewed or mirrored: drawn through the whole transform into the pixels of the box
    // it covers on the canvas, what lies outside the image's box left clear.
    const VectorTransform to_canvas = compose_transforms(t, VectorTransform{iw / w, 0, 0, ih / h, ix, iy});
    const std::array<float, 4> clip{std::max(0.0f, (x - ix) * w / iw), std::max(0.0f, (y - iy) * h / ih),
                                    std::min(float(w), (x + bw - ix) * w / iw), std::min(float(h), (y + bh - iy) * h / ih)};
    if (!(clip[2] > clip[0]) || !(clip[3] > clip[1])) return {};
    const auto decoded = decode(std::uint64_t(w) * h * 4);
    if (!decoded) return {};
    auto out = turned_pixels(decoded.get(), w, h, to_canvas, clip, crisp,
                             kSvgImageBudget - image_bytes - std::uint64_t(w) * h * 4);
    if (!out) {
      fail(std::move(out.error()));
      return {};
    }
    if (!*out) return {};
    image_bytes += (*out)->pixels.size();
    return {SvgItem{SvgItemKind::Image, std::move(**out)}};
  }
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (VectorPoint p : {VectorPoint{ix, iy}, VectorPoint{ix + iw, iy}, VectorPoint{ix, iy + ih}, VectorPoint{ix + iw, iy + ih}}) {
    const VectorPoint q = apply_transform(t, p);
    x0 = std::min(x0, q[0]), y0 = std::min(y0, q[1]), x1 = std::max(x1, q[0]), y1 = std::max(y1, q[1]);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return {};
  // Pixels are made for the part inside the box only.
  const float cx0 = std::max(x0, vx0), cy0 = std::max(y0, vy0), cx1 = std::min(x1, vx1), cy1 = std::min(y1, vy1);
  if (!(cx1 > cx0) || !(cy1 > cy0)) return {};
  if (std::fabs(cx0) > 1e9f || std::fabs(cy0) > 1e9f) return {};  // far off the canvas
  if (std::round(double(x1) - x0) > kSvgImageEdgeMax || std::round(double(y1) - y0) > kSvgImageEdgeMax) {
    fail(fmt::format("a transformed SVG image exceeds the supported {} pixel edge limit", kSvgImageEdgeMax));
    return {};
  }
  const double out_w = std::clamp(std::ceil(double(cx1) - std::floor(cx0)), 1.0, double(kSvgImageEdgeMax));
  const double out_h = std::clamp(std::ceil(double(cy1) - std::floor(cy0)), 1.0, double(kSvgImageEdgeMax));
  const auto decoded = decode(std::uint64_t(w) * h * 4 + std::uint64_t(out_w) * std::uint64_t(out_h) * 4);
  if (!decoded) return {};
  SvgImage out = placed_pixels(decoded.get(), w, h, {x0, y0, x1, y1}, {cx0, cy0, cx1, cy1}, out_w, out_h, crisp);
  image_bytes += out.pixels.size();
  return {SvgItem{SvgItemKind::Image, std::move(out)}};
}

namespace {

bool has_scheme(std::string_view href) {
  // A scheme is letters first, then letters, digits, "+", "-" or ".", up to the colon.
  const std::size_t colon = href.find(':');
  return colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(href[0])) &&
         std::all_of(href.begin(), href.begin() + colon, [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
         });
}

// `relative` against `base` as addresses join: the base up to its last slash, then the
// reference; a reference with a scheme or a leading slash replaces the base's path.
std::string joined_address(std::string_view base, std::string_view relative) {
  if (base.empty() || has_scheme(relative)) return std::string(relative);
  if (relative.starts_with("/")) {
    // Keeps the base's scheme and host, if it has them.
    const std::size_t authority = base.find("://");
    if (authority == std::string_view::npos) return std::string(relative);
    const std::size_t path = base.find('/', authority + 3);
    return std::string(base.substr(0, path)) + std::string(relative);
  }
  base = base.substr(0, base.find_first_of("?#"));
  const std::size_t slash = base.rfind('/');
  const std::string joined =
      (slash == std::string_view::npos ? std::string() : std::string(base.substr(0, slash + 1))) + std::string(relative);
  // Dot segments go as addresses drop them, by the text alone: a base may name a folder that
  // does not exist when a later base climbs out of it.
  const std::size_t authority = joined.find("://");
  const std::size_t start = authority == std::string::npos ? 0 : joined.find('/', authority + 3);
  if (start == std::string::npos) return joined;
  const std::size_t end = std::min(joined.size(), joined.find_first_of("?#", start));
  std::vector<std::string_view> kept;
  const std::string_view path = std::string_view(joined).substr(start, end - start);
  const bool rooted = path.starts_with("/");
  int climbs = 0;  // ".." past the start of a relative path stays
  for (std::size_t at = rooted ? 1 : 0; at <= path.size();) {
    const std::size_t next = std::min(path.size(), path.find('/', at));
    const std::string_view segment = path.substr(at, next - at);
    if (segment == "..") {
      if (kept.size() > std::size_t(climbs)) kept.pop_back();
      else if (!rooted) kept.push_back(segment), ++climbs;
    } else if (segment != "." && !(segment.empty() && next < path.size())) {
      kept.push_back(segment);
    }
    at = next + 1;
  }
  std::string out = joined.substr(0, start) + (rooted ? "/" : "");
  for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + std::string(kept[i]);
  return out + joined.substr(end);
}

}  // namespace

std::string svg_based_href(const pugi::xml_node& node, std::string_view href) {
  // An absolute path goes through the bases too: under a web address's base it names a path on
  // that site, never a local file.
  if (href.empty() || href.starts_with("#") || has_scheme(href)) return std::string(href);
  std::vector<std::string_view> bases;
  for (pugi::xml_node n = node; n; n = n.parent())
    if (const pugi::xml_attribute base = n.attribute("xml:base")) bases.emplace_back(base.value());
  std::string base;
  for (auto it = bases.rbegin(); it != bases.rend(); ++it)
    if (!svg_trim(*it).empty()) base = joined_address(base, svg_trim(*it));
  return joined_address(base, href);
}

// The bytes of a local file the SVG links to, and where it lies. A relative reference
// ("..", sibling folders included) resolves against the SVG's folder and an absolute path or
// file: address is read as named, as a desktop editor opens a document's linked pictures;
// only a regular file is read (the bounded read refuses devices, pipes, sockets and folders
// after following links), and web addresses and every other scheme are never fetched.
std::optional<LinkedFile> Reader::linked_file(std::string_view href) const {
  if (folder.empty()) return std::nullopt;  // bytes from nowhere: nothing beside them to read
  if (href.starts_with("file://localhost/")) href.remove_prefix(16);
  else if (href.starts_with("file:///")) href.remove_prefix(7);
  else if (has_scheme(href)) return std::nullopt;
  // Addresses escape spaces and other bytes as %XX.
  std::string path;
  const std::string_view raw = href.substr(0, href.find_first_of("?#"));
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto hex = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (raw[i] == '%' && i + 2 < raw.size() && hex(raw[i + 1]) >= 0 && hex(raw[i + 2]) >= 0) {
      path += char(hex(raw[i + 1]) * 16 + hex(raw[i + 2]));
      i += 2;
    } else {
      path += raw[i];
    }
  }
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  // Dot segments go by the text alone, as an address resolves: a folder named on the way
  // ("sub/../a.png") need not exist.
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::canonical(
      (path.starts_with("/") ? std::filesystem::path(path) : folder / path).lexically_normal(), ec);
  if (ec) return std::nullopt;
  auto bytes = read_bounded_file(target, kSvgFileBytesMax);
  if (!bytes || bytes->empty()) return std::nullopt;
  return LinkedFile{std::move(*bytes), target};
}

namespace {

thread_local std::uint32_t svg_image_depth = 0;

}  // namespace

// An SVG image: its scene's artwork as a vector group placed in the image's box.
std::optional<std::vector<SvgItem>> Reader::svg_image(std::span<const std::uint8_t> bytes, const pugi::xml_node& node,
                                                      const VectorTransform& own, const VectorTransform& ctm,
                                                      const std::optional<std::array<float, 4>>& viewport) {
  if (svg_image_depth >= kSvgImageNestingMax) {
    // An image that shows its own file, or a chain of them, stops here.
    std::string_view href = svg_href(node);
    note_reference(counts.deep_references,
                   fmt::format("SVG image {}", is_data_url(href) ? std::string_view("data") : href.substr(0, 64)));
    return std::vector<SvgItem>{};
  }
  ++svg_image_depth;
  // A picture shows as a picture does on a web page: drawn from its own bytes, its own links
  // to other files never followed (so a picture cannot reach beyond what the document names).
  const auto place_box = [&](float w, float h) { return viewport ? *viewport : image_box(node, w, h); };
  auto scene = read_svg_picture(bytes, outline, [&](float w, float h) {
    const auto [bx, by, bw, bh] = place_box(w, h);
    return std::array<float, 2>{bw, bh};
  });
  --svg_image_depth;
  if (!scene) return std::nullopt;
  float iw = float(scene->width), ih = float(scene->height);
  const auto [x, y, bw, bh] = place_box(iw, ih);
  if (!(bw > 0) || !(bh > 0) || !(iw > 0) || !(ih > 0)) return std::vector<SvgItem>{};
  const SvgAspect par = svg_parse_aspect(node.attribute("preserveAspectRatio").value());
  // A picture without a viewBox or a size of its own has nothing to fit into the box: it was
  // read with the box as its viewport, drawn at its own scale and clipped there.
  if (scene->sizeless) iw = bw, ih = bh;
  float sx = bw / iw, sy = bh / ih, tx = x, ty = y;
  if (!par.none) {
    const float sc = par.slice ? std::max(sx, sy) : std::min(sx, sy);
    sx = sy = sc;
    tx = x + (bw - iw * sc) * par.x, ty = y + (bh - ih * sc) * par.y;
  }
  // Pattern paints of the image name its own patterns: they move behind this file's.
  const std::uint64_t shift = patterns.size();
  const auto renumber = [&](auto& self, std::vector<SvgItem>& items) -> void {
    for (SvgItem& item : items) {
      if (auto* o = std::get_if<SvgObject>(&item.payload)) {
        for (AppearanceItem& row : o->rows)
          if (auto* p = std::get_if<PatternPaint>(&row.paint)) p->symbol += shift;
      } else if (auto* g = std::get_if<SvgGroup>(&item.payload)) {
        self(self, g->children);
        if (g->clip)
          for (AppearanceItem& row : g->clip->rows)
            if (auto* p = std::get_if<PatternPaint>(&row.paint)) p->symbol += shift;
      }
    }
  };
  for (SvgPatternSymbol& p : scene->patterns) {
    renumber(renumber, p.items);
    patterns.push_back(std::move(p));
  }
  // What shows is the image's own canvas within the viewport, which a sliced image overflows.
  const float cx0 = std::max(0.0f, (x - tx) / sx), cy0 = std::max(0.0f, (y - ty) / sy);
  const float cx1 = std::min(iw, (x + bw - tx) / sx), cy1 = std::min(ih, (y + bh - ty) / sy);
  if (!(cx1 > cx0) || !(cy1 > cy0)) return std::vector<SvgItem>{};
  const auto fresh_group = [&] {
    SvgGroup inner;
    inner.name = "Image";
    inner.transform = compose_transforms(own, VectorTransform{sx, 0, 0, sy, tx, ty});
    inner.clip = rect_clip(cx0, cy0, cx1 - cx0, cy1 - cy0);
    return inner;
  };
  // The image's own pixels are resampled from its canvas into this one, inside its box, in
  // paint order between the vector parts around them.
  const VectorTransform to_canvas = compose_transforms(ctm, compose_transforms(own, VectorTransform{sx, 0, 0, sy, tx, ty}));
  const auto canvas_box = [&](float x0, float y0, float x1, float y1) {
    std::array<float, 4> b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (VectorPoint p : {VectorPoint{x0, y0}, VectorPoint{x1, y0}, VectorPoint{x0, y1}, VectorPoint{x1, y1}}) {
      const VectorPoint q = apply_transform(to_canvas, p);
      b = {std::min(b[0], q[0]), std::min(b[1], q[1]), std::max(b[2], q[0]), std::max(b[3], q[1])};
    }
    return b;
  };
  const std::array<float, 4> box = canvas_box(cx0, cy0, cx1, cy1);
  const auto resampled = [&](const SvgImage& picture) -> std::optional<SvgImage> {
    const std::array<float, 4> at = canvas_box(float(picture.x), float(picture.y), float(picture.x + picture.width),
                                               float(picture.y + picture.height));
    const std::array<float, 4> shown{std::max(at[0], box[0]), std::max(at[1], box[1]), std::min(at[2], box[2]),
                                     std::min(at[3], box[3])};
    for (float v : at)
      if (!std::isfinite(v) || std::fabs(v) > 1e9f) return std::nullopt;
    if (!(shown[2] > shown[0]) || !(shown[3] > shown[1])) return std::nullopt;
    const double out_w = std::ceil(double(shown[2]) - std::floor(shown[0]));
    const double out_h = std::ceil(double(shown[3]) - std::floor(shown[1]));
    if (out_w > kSvgImageEdgeMax || out_h > kSvgImageEdgeMax) return std::nullopt;
    if (image_bytes + std::uint64_t(out_w) * std::uint64_t(out_h) * 4 > kSvgImageBudget) return std::nullopt;
    if (std::fabs(to_canvas[1]) > 1e-6f || std::fabs(to_canvas[2]) > 1e-6f || to_canvas[0] < 0 || to_canvas[3] < 0) {
      const VectorTransform from_pixels =
          compose_transforms(to_canvas, VectorTransform{1, 0, 0, 1, float(picture.x), float(picture.y)});
      const std::array<float, 4> clip{std::max(0.0f, cx0 - float(picture.x)), std::max(0.0f, cy0 - float(picture.y)),
                                      std::min(float(picture.width), cx1 - float(picture.x)),
                                      std::min(float(picture.height), cy1 - float(picture.y))};
      if (!(clip[2] > clip[0]) || !(clip[3] > clip[1])) return std::nullopt;
      auto turned = turned_pixels(picture.pixels.data(), int(picture.width), int(picture.height), from_pixels, clip,
                                  false, kSvgImageBudget - image_bytes);
      if (!turned || !*turned) return std::nullopt;
      image_bytes += (*turned)->pixels.size();
      return std::move(**turned);
    }
    SvgImage out = placed_pixels(picture.pixels.data(), int(picture.width), int(picture.height), at, shown,
                                 std::max(out_w, 1.0), std::max(out_h, 1.0), false);
    image_bytes += out.pixels.size();
    return out;
  };
  // Stroke widths are canvas pixels of the image's own canvas: they take the scale it is
  // placed at, as its shapes do.
  const float stroke_scale = transform_scale(to_canvas);
  const auto scale_strokes = [&](auto& self, std::vector<SvgItem>& items) -> void {
    for (SvgItem& item : items) {
      if (auto* o = std::get_if<SvgObject>(&item.payload)) {
        for (AppearanceItem& row : o->rows) {
          if (row.kind != AppearanceRowKind::Stroke) continue;
          row.width *= stroke_scale;
          for (float& d : row.dash) d *= stroke_scale;
          row.dash_offset *= stroke_scale;
        }
      } else if (auto* g = std::get_if<SvgGroup>(&item.payload)) {
        self(self, g->children);
      }
    }
  };
  std::vector<SvgItem> out;
  SvgGroup inner = fresh_group();
  const auto flush = [&] {
    if (!inner.children.empty()) out.push_back(SvgItem{SvgItemKind::VectorGroup, std::exchange(inner, fresh_group())});
  };
  std::uint64_t lost = 0;
  for (SvgLayerGroup& layer : scene->layers) {
    if (!layer.visible) continue;
    renumber(renumber, layer.items);
    if (std::isfinite(stroke_scale) && stroke_scale > 0 && stroke_scale != 1) scale_strokes(scale_strokes, layer.items);
    // A shadow carried as a layer effect there is only its pixels here.
    if (layer.shadow) {
      std::vector<std::uint8_t>& px = layer.shadow->pixels.pixels;
      for (std::size_t i = 3; i < px.size(); i += 4) px[i] = std::uint8_t(std::lround(px[i] * layer.shadow->opacity));
      layer.items.insert(layer.items.begin(), SvgItem{SvgItemKind::Image, std::move(layer.shadow->pixels)});
    }
    for (SvgItem& item : layer.items) {
      if (const auto* picture = std::get_if<SvgImage>(&item.payload)) {
        flush();
        if (auto placed = resampled(*picture)) out.push_back(SvgItem{SvgItemKind::Image, std::move(*placed)});
        else ++lost;
        continue;
      }
      if (item.kind == SvgItemKind::FolderGroup) {
        ++lost;
        continue;
      }
      inner.children.push_back(std::move(item));
    }
  }
  flush();
  vector_objects += scene->vector_objects;
  for (std::string& note : scene->notes)
    if (nested_notes.size() < 16) nested_notes.push_back("In an embedded SVG image: " + note);
  if (lost) counts.images_not_decoded += lost;
  return out;
}

}  // namespace quoril::svg_read
