#include "io/svg/svg_reader_filters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

namespace quoril {

namespace {

using Picture = SvgFilterPicture;

Picture filter_blank(const Picture& like) {
  Picture p;
  p.width = like.width, p.height = like.height;
  p.rgba.assign(like.rgba.size(), 0.0f);
  return p;
}

// One pass of a running box average along rows (`horizontal`) or columns, with the window
// [i - left, i + right].
void filter_box_pass(const Picture& src, Picture& dst, int left, int right, bool horizontal) {
  const int w = int(src.width), h = int(src.height);
  if (!horizontal) {
    // Columns run together, a row at a time, so the picture is read in memory order.
    const float scale = 1.0f / float(left + right + 1);
    const std::size_t row = std::size_t(w) * 4;
    std::vector<float> sum(row, 0.0f);
    for (int i = 0; i <= right && i < h; ++i)
      for (std::size_t k = 0; k < row; ++k) sum[k] += src.rgba[std::size_t(i) * row + k];
    for (int y = 0; y < h; ++y) {
      float* out = &dst.rgba[std::size_t(y) * row];
      for (std::size_t k = 0; k < row; ++k) out[k] = sum[k] * scale;
      const int add = y + right + 1, drop = y - left;
      if (add < h)
        for (std::size_t k = 0; k < row; ++k) sum[k] += src.rgba[std::size_t(add) * row + k];
      if (drop >= 0)
        for (std::size_t k = 0; k < row; ++k) sum[k] -= src.rgba[std::size_t(drop) * row + k];
    }
    return;
  }
  const int lines = horizontal ? h : w, length = horizontal ? w : h;
  const float scale = 1.0f / float(left + right + 1);
  for (int line = 0; line < lines; ++line) {
    const auto at = [&](int i) -> std::size_t {
      return horizontal ? (std::size_t(line) * w + i) * 4 : (std::size_t(i) * w + line) * 4;
    };
    float sum[4] = {0, 0, 0, 0};
    for (int i = -left; i <= right && i < length; ++i)
      if (i >= 0)
        for (int k = 0; k < 4; ++k) sum[k] += src.rgba[at(i) + k];
    for (int i = 0; i < length; ++i) {
      for (int k = 0; k < 4; ++k) dst.rgba[at(i) + k] = sum[k] * scale;
      const int add = i + right + 1, drop = i - left;
      if (add < length)
        for (int k = 0; k < 4; ++k) sum[k] += src.rgba[at(add) + k];
      if (drop >= 0)
        for (int k = 0; k < 4; ++k) sum[k] -= src.rgba[at(drop) + k];
    }
  }
}

// A true Gaussian kernel along one axis, for small deviations.
void filter_kernel_pass(const Picture& src, Picture& dst, float sigma, bool horizontal) {
  const int radius = std::max(1, int(std::ceil(sigma * 3.0f)));
  std::vector<float> kernel(std::size_t(radius) * 2 + 1);
  float total = 0;
  for (int i = -radius; i <= radius; ++i) total += kernel[std::size_t(i + radius)] = std::exp(-float(i * i) / (2 * sigma * sigma));
  for (float& v : kernel) v /= total;
  const int w = int(src.width), h = int(src.height);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (int i = -radius; i <= radius; ++i) {
        const int sx = horizontal ? x + i : x, sy = horizontal ? y : y + i;
        if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
        const float kv = kernel[std::size_t(i + radius)];
        const float* p = &src.rgba[(std::size_t(sy) * w + sx) * 4];
        for (int k = 0; k < 4; ++k) sum[k] += p[k] * kv;
      }
      std::copy(sum, sum + 4, &dst.rgba[(std::size_t(y) * w + x) * 4]);
    }
}

void filter_blur_axis(Picture& p, float sigma, bool horizontal) {
  if (!(sigma > 0)) return;
  sigma = std::min(sigma, 20000.0f);  // wider than any picture: the same as a flat average
  Picture tmp = filter_blank(p);
  if (sigma < 2.0f) {
    filter_kernel_pass(p, tmp, sigma, horizontal);
    p = std::move(tmp);
    return;
  }
  // Three box passes approximate the Gaussian, as the SVG rules give them.
  const int d = int(std::floor(sigma * 3.0 * std::sqrt(2.0 * std::numbers::pi) / 4.0 + 0.5));
  if (d % 2 == 1) {
    const int r = d / 2;
    filter_box_pass(p, tmp, r, r, horizontal);
    filter_box_pass(tmp, p, r, r, horizontal);
    filter_box_pass(p, tmp, r, r, horizontal);
  } else {
    const int r = d / 2;
    filter_box_pass(p, tmp, r, r - 1, horizontal);
    filter_box_pass(tmp, p, r - 1, r, horizontal);
    filter_box_pass(p, tmp, r, r, horizontal);
  }
  p = std::move(tmp);
}

Picture filter_blur(Picture p, float sx, float sy) {
  filter_blur_axis(p, sx, true);
  filter_blur_axis(p, sy, false);
  return p;
}

Picture filter_offset(const Picture& src, float dx, float dy) {
  Picture out = filter_blank(src);
  const auto whole = [](float v) { return std::isfinite(v) ? int(std::lround(std::clamp(v, -1e7f, 1e7f))) : 0; };
  const int ox = whole(dx), oy = whole(dy);
  const int w = int(src.width), h = int(src.height);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = x - ox, sy = y - oy;
      if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
      std::copy_n(&src.rgba[(std::size_t(sy) * w + sx) * 4], 4, &out.rgba[(std::size_t(y) * w + x) * 4]);
    }
  return out;
}

Picture filter_flood(const Picture& like, const std::array<float, 4>& c) {
  Picture out = filter_blank(like);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    out.rgba[i] = c[0] * c[3], out.rgba[i + 1] = c[1] * c[3], out.rgba[i + 2] = c[2] * c[3], out.rgba[i + 3] = c[3];
  }
  return out;
}

Picture filter_composite(const Picture& a, const Picture& b, const std::string& op, const std::array<float, 4>& k) {
  Picture out = filter_blank(a);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    const float aa = a.rgba[i + 3], ab = b.rgba[i + 3];
    for (int c = 0; c < 4; ++c) {
      const float x = a.rgba[i + c], y = b.rgba[i + c];
      float v;
      if (op == "in") v = x * ab;
      else if (op == "out") v = x * (1 - ab);
      else if (op == "atop") v = x * ab + y * (1 - aa);
      else if (op == "xor") v = x * (1 - ab) + y * (1 - aa);
      else if (op == "arithmetic") v = k[0] * x * y + k[1] * x + k[2] * y + k[3];
      else if (op == "lighter") v = x + y;
      else v = x + y * (1 - aa);  // over
      out.rgba[i + c] = std::clamp(v, 0.0f, 1.0f);
    }
    if (op == "arithmetic")
      for (int c = 0; c < 3; ++c) out.rgba[i + c] = std::min(out.rgba[i + c], out.rgba[i + 3]);
  }
  return out;
}

float filter_blend_channel(const std::string& mode, float cs, float cb) {
  // Straight source and backdrop colours.
  if (mode == "multiply") return cs * cb;
  if (mode == "screen") return cs + cb - cs * cb;
  if (mode == "darken") return std::min(cs, cb);
  if (mode == "lighten") return std::max(cs, cb);
  if (mode == "difference") return std::fabs(cs - cb);
  if (mode == "exclusion") return cs + cb - 2 * cs * cb;
  if (mode == "overlay" || mode == "hard-light") {
    const float s = mode == "overlay" ? cb : cs, d = mode == "overlay" ? cs : cb;
    return s <= 0.5f ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
  }
  if (mode == "color-dodge") return cb == 0 ? 0 : cs >= 1 ? 1 : std::min(1.0f, cb / (1 - cs));
  if (mode == "color-burn") return cb >= 1 ? 1 : cs <= 0 ? 0 : 1 - std::min(1.0f, (1 - cb) / cs);
  if (mode == "soft-light") {
    if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
    const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
    return cb + (2 * cs - 1) * (d - cb);
  }
  return cs;
}

// `a` (in) is drawn over `b` (in2) in the blend mode.
// The blend modes that mix whole colours (hue, saturation, color, luminosity), by the
// compositing rules' lightness and saturation helpers; none for the per-channel modes.
std::optional<std::array<float, 3>> filter_blend_whole(const std::string& mode, const std::array<float, 3>& cs,
                                                       const std::array<float, 3>& cb) {
  using Rgb = std::array<float, 3>;
  const auto lum = [](const Rgb& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; };
  const auto clip = [&](Rgb c) {
    const float l = lum(c), n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (float& v : c) {
      if (n < 0 && l - n > 0) v = l + (v - l) * l / (l - n);
      if (x > 1 && x - l > 0) v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
  };
  const auto set_lum = [&](Rgb c, float l) {
    const float d = l - lum(c);
    for (float& v : c) v += d;
    return clip(c);
  };
  const auto sat = [](const Rgb& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); };
  const auto set_sat = [](Rgb c, float s) {
    const float n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (float& v : c) v = x > n ? (v - n) * s / (x - n) : 0.0f;
    return c;
  };
  if (mode == "hue") return set_lum(set_sat(cs, sat(cb)), lum(cb));
  if (mode == "saturation") return set_lum(set_sat(cb, sat(cs)), lum(cb));
  if (mode == "color") return set_lum(cs, lum(cb));
  if (mode == "luminosity") return set_lum(cb, lum(cs));
  return std::nullopt;
}

Picture filter_blend(const Picture& a, const Picture& b, const std::string& mode) {
  Picture out = filter_blank(a);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    const float as = a.rgba[i + 3], ab = b.rgba[i + 3];
    const float ao = as + ab * (1 - as);
    std::array<float, 3> top{}, bottom{};
    for (int c = 0; c < 3; ++c) {
      top[c] = as > 0 ? a.rgba[i + c] / as : 0;
      bottom[c] = ab > 0 ? b.rgba[i + c] / ab : 0;
    }
    const auto whole = filter_blend_whole(mode, top, bottom);
    for (int c = 0; c < 3; ++c) {
      const float cs = top[c], cb = bottom[c];
      const float mixed = whole ? (*whole)[c] : filter_blend_channel(mode, cs, cb);
      out.rgba[i + c] = std::clamp((1 - ab) * a.rgba[i + c] + (1 - as) * b.rgba[i + c] + as * ab * mixed, 0.0f, 1.0f);
    }
    out.rgba[i + 3] = std::clamp(ao, 0.0f, 1.0f);
  }
  return out;
}

template <typename F>
Picture filter_per_pixel_straight(const Picture& src, F&& f) {
  Picture out = filter_blank(src);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    const float a = src.rgba[i + 3];
    float v[4] = {a > 0 ? src.rgba[i] / a : 0, a > 0 ? src.rgba[i + 1] / a : 0, a > 0 ? src.rgba[i + 2] / a : 0, a};
    f(v);
    const float na = std::clamp(v[3], 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c) out.rgba[i + c] = std::clamp(v[c], 0.0f, 1.0f) * na;
    out.rgba[i + 3] = na;
  }
  return out;
}

float filter_transfer(const SvgTransferFunction& f, float c) {
  using T = SvgTransferFunction::Type;
  const std::size_t n = f.table.size();
  switch (f.type) {
    case T::Identity: return c;
    case T::Table: {
      if (n == 0) return c;
      if (n == 1) return f.table[0];
      const float pos = std::clamp(c, 0.0f, 1.0f) * float(n - 1);
      const std::size_t k = std::min(std::size_t(pos), n - 2);
      return f.table[k] + (pos - float(k)) * (f.table[k + 1] - f.table[k]);
    }
    case T::Discrete: {
      if (n == 0) return c;
      const std::size_t k = std::min(std::size_t(std::clamp(c, 0.0f, 1.0f) * float(n)), n - 1);
      return f.table[k];
    }
    case T::Linear: return f.slope * c + f.intercept;
    case T::Gamma: return f.amplitude * std::pow(std::max(c, 0.0f), f.exponent) + f.offset;
  }
  return c;
}

Picture filter_morphology(const Picture& src, float rx, float ry, bool dilate) {
  const int w = int(src.width), h = int(src.height);
  const int rxi = std::min(int(std::lround(rx)), w), ryi = std::min(int(std::lround(ry)), h);
  Picture tmp = filter_blank(src), out = filter_blank(src);
  const auto pick = [dilate](float a, float b) { return dilate ? std::max(a, b) : std::min(a, b); };
  // Each output is the extreme of the 2r + 1 values around it, those outside the picture
  // transparent. A small window is read whole. A larger line is cut into blocks of the
  // window's length: a window always spans the tail of one block and the head of the next,
  // so the extremes running forward and backward within each block give every window in two
  // reads, whatever the radius. The four channels of a pixel are kept together, so a column
  // is walked once.
  std::vector<float> line, head, tail;
  const auto pass = [&](const Picture& in, Picture& to, int r, bool horizontal) {
    const int n = horizontal ? w : h, lines = horizontal ? h : w, k = 2 * r + 1;
    const std::size_t step = horizontal ? 4 : std::size_t(w) * 4;
    const auto start = [&](int l) { return horizontal ? std::size_t(l) * w * 4 : std::size_t(l) * 4; };
    if (r <= 4) {
      for (int l = 0; l < lines; ++l)
        for (int i = 0; i < n; ++i)
          for (int c = 0; c < 4; ++c) {
            float v = dilate ? 0.0f : 1.0f;
            for (int j = std::max(0, i - r), last = std::min(n - 1, i + r); j <= last; ++j)
              v = pick(v, in.rgba[start(l) + std::size_t(j) * step + c]);
            if (i - r < 0 || i + r >= n) v = pick(v, 0.0f);
            to.rgba[start(l) + std::size_t(i) * step + c] = v;
          }
      return;
    }
    const std::size_t padded = (std::size_t(n) + 2 * std::size_t(r) + k - 1) / k * k;
    line.assign(padded * 4, 0.0f), head.resize(padded * 4), tail.resize(padded * 4);
    for (int l = 0; l < lines; ++l) {
      std::fill(line.begin(), line.end(), 0.0f);
      for (int i = 0; i < n; ++i) std::copy_n(&in.rgba[start(l) + std::size_t(i) * step], 4, &line[std::size_t(r + i) * 4]);
      for (std::size_t b = 0; b < padded; b += std::size_t(k)) {
        std::copy_n(&line[b * 4], 4, &head[b * 4]);
        for (std::size_t i = b + 1; i < b + k; ++i)
          for (int c = 0; c < 4; ++c) head[i * 4 + c] = pick(head[(i - 1) * 4 + c], line[i * 4 + c]);
        std::copy_n(&line[(b + k - 1) * 4], 4, &tail[(b + k - 1) * 4]);
        for (std::size_t i = b + k - 1; i-- > b;)
          for (int c = 0; c < 4; ++c) tail[i * 4 + c] = pick(tail[(i + 1) * 4 + c], line[i * 4 + c]);
      }
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
          to.rgba[start(l) + std::size_t(i) * step + c] =
              pick(tail[std::size_t(i) * 4 + c], head[(std::size_t(i) + 2 * r) * 4 + c]);
    }
  };
  pass(src, tmp, rxi, true);
  pass(tmp, out, ryi, false);
  return out;
}

// The noise of feTurbulence, as the SVG rules give its reference code. Stitching compares the
// lattice points with the tile's wrap before they are cut to the lattice, which is what the
// reference code means to do.
class Turbulence {
 public:
  explicit Turbulence(long seed) {
    seed = setup(seed);
    int i = 0;
    for (int k = 0; k < 4; ++k)
      for (i = 0; i < kSize; ++i) {
        lattice_[i] = i;
        for (int j = 0; j < 2; ++j) gradient_[k][i][j] = double(((seed = next(seed)) % (kSize + kSize)) - kSize) / kSize;
        const double s = std::sqrt(gradient_[k][i][0] * gradient_[k][i][0] + gradient_[k][i][1] * gradient_[k][i][1]);
        if (s > 0) gradient_[k][i][0] /= s, gradient_[k][i][1] /= s;
      }
    while (--i) {
      const int k = lattice_[i];
      const int j = int((seed = next(seed)) % kSize);
      lattice_[i] = lattice_[j];
      lattice_[j] = k;
    }
    for (i = 0; i < kSize + 2; ++i) {
      lattice_[kSize + i] = lattice_[i];
      for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 2; ++j) gradient_[k][kSize + i][j] = gradient_[k][i][j];
    }
  }
  // Where the lattice wraps for stitching: its width and height in lattice cells, and the
  // first cell past the tile, each doubled with every octave.
  struct Stitch {
    long width = 0, height = 0, wrap_x = 0, wrap_y = 0;
  };
  // The base frequencies moved to the nearest ones that fit a whole number of lattice cells
  // into the tile (x, y, width, height), and the stitch that wraps it.
  static Stitch stitch_for(double& fx, double& fy, const std::array<float, 4>& tile) {
    const auto fit = [](double f, double extent) {
      if (f == 0 || !(extent > 0)) return f;
      const double lo = std::floor(extent * f) / extent, hi = std::ceil(extent * f) / extent;
      return lo > 0 && f / lo < hi / f ? lo : hi;
    };
    fx = fit(fx, tile[2]), fy = fit(fy, tile[3]);
    const auto whole = [](double v) { return long(std::clamp(v, -1e9, 1e9)); };
    Stitch s;
    s.width = whole(tile[2] * fx + 0.5), s.height = whole(tile[3] * fy + 0.5);
    s.wrap_x = whole(tile[0] * fx + kPerlin + double(s.width));
    s.wrap_y = whole(tile[1] * fy + kPerlin + double(s.height));
    return s;
  }
  double sum(int channel, double x, double y, double fx, double fy, int octaves, bool fractal,
             std::optional<Stitch> stitch) const {
    double total = 0, ratio = 1;
    double v[2] = {x * fx, y * fy};
    for (int o = 0; o < octaves; ++o) {
      const double n = noise(channel, v, stitch ? &*stitch : nullptr);
      total += (fractal ? n : std::fabs(n)) / ratio;
      v[0] *= 2, v[1] *= 2, ratio *= 2;
      if (stitch) {
        stitch->width *= 2, stitch->height *= 2;
        stitch->wrap_x = 2 * stitch->wrap_x - kPerlin, stitch->wrap_y = 2 * stitch->wrap_y - kPerlin;
      }
    }
    return total;
  }

 private:
  static constexpr int kSize = 0x100, kMask = 0xff, kPerlin = 0x1000;
  static long setup(long seed) {
    if (seed <= 0) seed = -(seed % (2147483647 - 1)) + 1;
    if (seed > 2147483647 - 1) seed = 2147483647 - 1;
    return seed;
  }
  static long next(long seed) {
    long r = 16807 * (seed % 127773) - 2836 * (seed / 127773);
    if (r <= 0) r += 2147483647;
    return r;
  }
  double noise(int channel, const double v[2], const Stitch* stitch) const {
    const auto curve = [](double t) { return t * t * (3. - 2. * t); };
    const auto mix = [](double t, double a, double b) { return a + t * (b - a); };
    double t = v[0] + kPerlin;
    long bx0 = long(t), bx1 = bx0 + 1;
    const double rx0 = t - double(long(t)), rx1 = rx0 - 1.0;
    t = v[1] + kPerlin;
    long by0 = long(t), by1 = by0 + 1;
    const double ry0 = t - double(long(t)), ry1 = ry0 - 1.0;
    if (stitch) {
      if (bx0 >= stitch->wrap_x) bx0 -= stitch->width;
      if (bx1 >= stitch->wrap_x) bx1 -= stitch->width;
      if (by0 >= stitch->wrap_y) by0 -= stitch->height;
      if (by1 >= stitch->wrap_y) by1 -= stitch->height;
    }
    bx0 &= kMask, bx1 &= kMask, by0 &= kMask, by1 &= kMask;
    const int i = lattice_[bx0], j = lattice_[bx1];
    const int b00 = lattice_[i + by0], b10 = lattice_[j + by0], b01 = lattice_[i + by1], b11 = lattice_[j + by1];
    const double sx = curve(rx0), sy = curve(ry0);
    const double* q = gradient_[channel][b00];
    double u = rx0 * q[0] + ry0 * q[1];
    q = gradient_[channel][b10];
    double w = rx1 * q[0] + ry0 * q[1];
    const double a = mix(sx, u, w);
    q = gradient_[channel][b01];
    u = rx0 * q[0] + ry1 * q[1];
    q = gradient_[channel][b11];
    w = rx1 * q[0] + ry1 * q[1];
    return mix(sy, a, mix(sx, u, w));
  }
  int lattice_[kSize + kSize + 2]{};
  double gradient_[4][kSize + kSize + 2][2]{};
};

Picture filter_turbulence(const Picture& like, const SvgFilterPrimitive& p) {
  Picture out = filter_blank(like);
  // A fractional seed is cut to its whole part, not rounded. A seed beyond what the
  // generator's 32-bit start takes is held there, so that every larger seed starts it at its
  // own top value as the reference generator does.
  const double seed = std::isnan(p.k[1]) ? 0.0 : std::clamp(double(p.k[1]), -2147483648.0, 2147483647.0);
  const auto noise = std::make_unique<Turbulence>(long(std::trunc(seed)));
  const int octaves = std::isfinite(p.k[0]) ? std::clamp(int(std::clamp(p.k[0], 0.0f, 24.0f)), 0, 24) : 0;
  const bool fractal = p.op == "fractalNoise";
  double fx = p.sx, fy = p.sy;
  std::optional<Turbulence::Stitch> stitch;
  if (p.stitch_tile) stitch = Turbulence::stitch_for(fx, fy, *p.stitch_tile);
  const auto& m = p.to_user;
  for (std::uint32_t y = 0; y < like.height; ++y)
    for (std::uint32_t x = 0; x < like.width; ++x) {
      const double ux = m[0] * x + m[2] * y + m[4], uy = m[1] * x + m[3] * y + m[5];
      float c[4];
      for (int k = 0; k < 4; ++k) {
        double v = noise->sum(k, ux, uy, fx, fy, octaves, fractal, stitch);
        v = fractal ? (v + 1) / 2 : v;
        c[k] = float(std::clamp(v, 0.0, 1.0));
      }
      float* d = &out.rgba[(std::size_t(y) * like.width + x) * 4];
      d[0] = c[0] * c[3], d[1] = c[1] * c[3], d[2] = c[2] * c[3], d[3] = c[3];
    }
  return out;
}

Picture filter_displacement(const Picture& src, const Picture& map, float scale_x, float scale_y, const std::string& channels) {
  Picture out = filter_blank(src);
  scale_x = std::isfinite(scale_x) ? std::clamp(scale_x, -1e6f, 1e6f) : 0.0f;
  scale_y = std::isfinite(scale_y) ? std::clamp(scale_y, -1e6f, 1e6f) : 0.0f;
  const int w = int(src.width), h = int(src.height);
  const auto channel = [](char c) { return c == 'R' ? 0 : c == 'G' ? 1 : c == 'B' ? 2 : 3; };
  const int cx = channel(channels.size() > 0 ? channels[0] : 'A'), cy = channel(channels.size() > 1 ? channels[1] : 'A');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float* m = &map.rgba[(std::size_t(y) * w + x) * 4];
      const float a = m[3];
      const float mx = cx == 3 ? a : a > 0 ? m[cx] / a : 0, my = cy == 3 ? a : a > 0 ? m[cy] / a : 0;
      const int sx = int(std::floor(x + scale_x * (mx - 0.5f) + 0.5f)), sy = int(std::floor(y + scale_y * (my - 0.5f) + 0.5f));
      if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
      std::copy_n(&src.rgba[(std::size_t(sy) * w + sx) * 4], 4, &out.rgba[(std::size_t(y) * w + x) * 4]);
    }
  return out;
}

Picture filter_convolve(const Picture& src, const SvgFilterPrimitive& p) {
  Picture out = filter_blank(src);
  const int w = int(src.width), h = int(src.height);
  const float divisor = p.k[0] != 0 ? p.k[0] : 1.0f, bias = p.k[1];
  const auto fetch = [&](int x, int y, int c) -> float {
    if (p.op == "wrap") x = ((x % w) + w) % w, y = ((y % h) + h) % h;
    else if (p.op == "none") {
      if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
    } else x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
    return src.rgba[(std::size_t(y) * w + x) * 4 + c];
  };
  // Cells a kernel unit apart that fall between pixels take the four around them by their
  // distance, each by the edge mode.
  const bool unit_pixels = p.kernel_unit[0] == 1 && p.kernel_unit[1] == 1;
  const auto sample = [&](float fx, float fy, float v[4]) {
    const float x0 = std::floor(fx), y0 = std::floor(fy), tx = fx - x0, ty = fy - y0;
    for (int c = 0; c < 4; ++c) v[c] = 0;
    for (int q = 0; q < 4; ++q) {
      const float weight = (q & 1 ? tx : 1 - tx) * (q & 2 ? ty : 1 - ty);
      if (weight == 0) continue;
      const int sx = int(x0) + (q & 1), sy = int(y0) + (q >> 1);
      for (int c = 0; c < 4; ++c) v[c] += weight * fetch(sx, sy, c);
    }
  };
  const int n = p.order_x * p.order_y;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* d = &out.rgba[(std::size_t(y) * w + x) * 4];
      const float alpha = src.rgba[(std::size_t(y) * w + x) * 4 + 3];
      float sum[4] = {0, 0, 0, 0};
      for (int i = 0; i < p.order_y; ++i)
        for (int j = 0; j < p.order_x; ++j) {
          const float kv = p.kernel[std::size_t(n - 1 - (i * p.order_x + j))];
          float v[4];
          if (unit_pixels) {
            const int sx = x - p.target_x + j, sy = y - p.target_y + i;
            for (int c = 0; c < 4; ++c) v[c] = fetch(sx, sy, c);
          } else {
            sample(float(x) + float(j - p.target_x) * p.kernel_unit[0], float(y) + float(i - p.target_y) * p.kernel_unit[1], v);
          }
          if (p.preserve_alpha) {
            for (int c = 0; c < 3; ++c) sum[c] += (v[3] > 0 ? v[c] / v[3] : 0) * kv;
          } else {
            for (int c = 0; c < 4; ++c) sum[c] += v[c] * kv;
          }
        }
      if (p.preserve_alpha) {
        for (int c = 0; c < 3; ++c) d[c] = std::clamp(sum[c] / divisor + bias, 0.0f, 1.0f) * alpha;
        d[3] = alpha;
      } else {
        d[3] = std::clamp(sum[3] / divisor + bias, 0.0f, 1.0f);
        for (int c = 0; c < 3; ++c) d[c] = std::clamp(sum[c] / divisor + bias * d[3], 0.0f, d[3]);
      }
    }
  return out;
}

// The input's own area repeated over the whole picture.
Picture filter_tile(const Picture& src, const std::array<int, 4>& area) {
  Picture out = filter_blank(src);
  const int w = int(src.width), h = int(src.height);
  const int x0 = std::clamp(area[0], 0, w), y0 = std::clamp(area[1], 0, h);
  const int tw = std::clamp(area[2], 0, w) - x0, th = std::clamp(area[3], 0, h) - y0;
  if (tw <= 0 || th <= 0) return out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = x0 + (((x - x0) % tw) + tw) % tw, sy = y0 + (((y - y0) % th) + th) % th;
      std::copy_n(&src.rgba[(std::size_t(sy) * w + sx) * 4], 4, &out.rgba[(std::size_t(y) * w + x) * 4]);
    }
  return out;
}

Picture filter_lighting(const Picture& src, const SvgFilterPrimitive& p, bool specular) {
  Picture out = filter_blank(src);
  const int w = int(src.width), h = int(src.height);
  const float scale = p.k[0], constant = p.k[1], exponent = p.k[2];
  const auto alpha = [&](int x, int y) {
    return src.rgba[(std::size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)) * 4 + 3];
  };
  // With a kernel unit, the surface is measured a unit either side, between pixels by their
  // distance, and the slope is per unit: the normals stay the same at any resolution.
  const float ux = p.kernel_unit[0], uy = p.kernel_unit[1];
  const bool unit_pixels = ux == 1 && uy == 1;
  const auto alpha_at = [&](float fx, float fy) {
    fx = std::clamp(fx, 0.0f, float(w - 1)), fy = std::clamp(fy, 0.0f, float(h - 1));
    const int x0 = int(fx), y0 = int(fy);
    const float tx = fx - float(x0), ty = fy - float(y0);
    const float top = alpha(x0, y0) + tx * (alpha(x0 + 1, y0) - alpha(x0, y0));
    const float bottom = alpha(x0, y0 + 1) + tx * (alpha(x0 + 1, y0 + 1) - alpha(x0, y0 + 1));
    return top + ty * (bottom - top);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float nx = 0, ny = 0;
      if (unit_pixels) {
        // Sobel gradients of the alpha surface. On the picture's edges the kernels leave out
        // the row or column beyond it and take the pixel itself for the missing neighbour,
        // each weighed so that a plane keeps its slope (2/3 in a corner, 1/3 and 1/2 along a
        // side).
        const int left = x > 0 ? x - 1 : x, right = x + 1 < w ? x + 1 : x;
        const int up = y > 0 ? y - 1 : y, down = y + 1 < h ? y + 1 : y;
        float gx = 0, gy = 0, weights_x = 0, weights_y = 0;
        for (int k = -1; k <= 1; ++k) {
          const float weight = k == 0 ? 2.0f : 1.0f;
          if (y + k >= 0 && y + k < h) gx += weight * (alpha(right, y + k) - alpha(left, y + k)), weights_x += weight;
          if (x + k >= 0 && x + k < w) gy += weight * (alpha(x + k, down) - alpha(x + k, up)), weights_y += weight;
        }
        nx = right > left ? -scale * 2 / (float(right - left) * weights_x) * gx : 0.0f;
        ny = down > up ? -scale * 2 / (float(down - up) * weights_y) * gy : 0.0f;
      } else {
        float gx = 0, gy = 0;
        for (int k = -1; k <= 1; ++k) {
          const float weight = k == 0 ? 2.0f : 1.0f;
          gx += weight * (alpha_at(x + ux, y + k * uy) - alpha_at(x - ux, y + k * uy));
          gy += weight * (alpha_at(x + k * ux, y + uy) - alpha_at(x + k * ux, y - uy));
        }
        nx = -scale / 4 * gx, ny = -scale / 4 * gy;
      }
      const float nl = std::sqrt(nx * nx + ny * ny + 1);
      const float n[3] = {nx / nl, ny / nl, 1 / nl};
      float l[3];
      std::array<float, 3> colour{p.color[0], p.color[1], p.color[2]};
      if (p.light == 0) {
        std::copy(p.light_at.begin(), p.light_at.end(), l);
      } else {
        // The surface's height is in kernel units where a unit is given.
        const float z = scale * alpha(x, y) * (unit_pixels ? 1.0f : (ux + uy) / 2);
        l[0] = p.light_at[0] - x, l[1] = p.light_at[1] - y, l[2] = p.light_at[2] - z;
        const float ll = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        if (ll > 0) l[0] /= ll, l[1] /= ll, l[2] /= ll;
        if (p.light == 2) {
          float sd[3] = {p.light_to[0] - p.light_at[0], p.light_to[1] - p.light_at[1], p.light_to[2] - p.light_at[2]};
          const float sl = std::sqrt(sd[0] * sd[0] + sd[1] * sd[1] + sd[2] * sd[2]);
          if (sl > 0) sd[0] /= sl, sd[1] /= sl, sd[2] /= sl;
          const float minus_ls = -(l[0] * sd[0] + l[1] * sd[1] + l[2] * sd[2]);
          // The cone's edge is smoothed over a narrow band of angles inside it, not cut.
          constexpr float kConeEdge = 0.016f;
          const float outer = p.has_cone ? std::cos(p.cone * std::numbers::pi_v<float> / 180.0f) : 0.0f;
          const bool outside = minus_ls <= 0 || (p.has_cone && minus_ls < outer);
          float f = outside ? 0.0f : std::pow(minus_ls, p.spot_exponent);
          if (!outside && p.has_cone && minus_ls < outer + kConeEdge) f *= (minus_ls - outer) / kConeEdge;
          for (float& c : colour) c *= f;
        }
      }
      float* d = &out.rgba[(std::size_t(y) * w + x) * 4];
      if (!specular) {
        const float ndl = std::max(0.0f, n[0] * l[0] + n[1] * l[1] + n[2] * l[2]);
        for (int c = 0; c < 3; ++c) d[c] = std::clamp(constant * ndl * colour[std::size_t(c)], 0.0f, 1.0f);
        d[3] = 1;
      } else {
        float hv[3] = {l[0], l[1], l[2] + 1};
        const float hl = std::sqrt(hv[0] * hv[0] + hv[1] * hv[1] + hv[2] * hv[2]);
        if (hl > 0) hv[0] /= hl, hv[1] /= hl, hv[2] /= hl;
        const float ndh = std::max(0.0f, n[0] * hv[0] + n[1] * hv[1] + n[2] * hv[2]);
        const float f = constant * std::pow(ndh, exponent);
        float c3[3];
        for (int c = 0; c < 3; ++c) c3[c] = std::clamp(f * colour[std::size_t(c)], 0.0f, 1.0f);
        const float a = std::max({c3[0], c3[1], c3[2]});
        for (int c = 0; c < 3; ++c) d[c] = std::min(c3[c], a);
        d[3] = a;
      }
    }
  return out;
}

}  // namespace

SvgFilterPicture run_svg_filter(const std::vector<SvgFilterPrimitive>& chain, const SvgFilterPicture& source,
                                const SvgFilterPicture* background, bool linear) {
  std::map<std::string, Picture> results;
  std::map<std::string, bool> result_linear;  // each result's colour space
  std::map<std::string, std::array<int, 4>> areas;  // where each result was drawn
  const std::array<int, 4> whole{0, 0, int(source.width), int(source.height)};
  std::array<int, 4> last_area = whole;
  const auto area_of = [&](const std::string& name) {
    if (name.empty()) return last_area;
    if (auto it = areas.find(name); it != areas.end()) return it->second;
    return whole;
  };
  Picture alpha = filter_blank(source);
  for (std::size_t i = 3; i < source.rgba.size(); i += 4) alpha.rgba[i] = source.rgba[i];
  Picture last = source;
  std::optional<Picture> blank;
  std::optional<Picture> background_alpha;
  if (background && background->width == source.width && background->height == source.height) {
    background_alpha = filter_blank(source);
    for (std::size_t i = 3; i < background->rgba.size(); i += 4) background_alpha->rgba[i] = background->rgba[i];
  } else {
    background = nullptr;
  }
  // A name no earlier primitive gave its result reads as no name: the previous result, or
  // the source for the first primitive. The paint inputs, which no renderer people use draws
  // any more, read as the source (as browsers do). The background inputs with no background
  // kept (no group around starts one) are transparent black.
  const auto canonical = [&](const std::string& name) -> std::string {
    if (name == "SourceGraphic" || name == "SourceAlpha" || results.contains(name)) return name;
    if (name == "BackgroundImage" || name == "BackgroundAlpha") return name;
    if (name == "FillPaint" || name == "StrokePaint") return "SourceGraphic";
    return {};
  };
  bool last_linear = linear;
  // Inputs are read in place (the pictures may be large), or as a copy taken to the colour
  // space of the primitive reading them. Alpha alone and transparency are the same in both.
  std::deque<Picture> converted;
  bool want_linear = linear;
  const auto input = [&](const std::string& given) -> const Picture& {
    const std::string name = canonical(given);
    const Picture* picture = nullptr;
    bool space = linear;
    if (name.empty()) picture = &last, space = last_linear;
    else if (name == "SourceGraphic") picture = &source;
    else if (name == "SourceAlpha") return alpha;
    else if (name == "BackgroundImage") picture = background;
    else if (name == "BackgroundAlpha" && background_alpha) return *background_alpha;
    else if (auto it = results.find(name); it != results.end()) picture = &it->second, space = result_linear.at(name);
    if (!picture) {
      if (!blank) blank = filter_blank(source);
      return *blank;
    }
    if (space == want_linear) return *picture;
    Picture& copy = converted.emplace_back(*picture);
    if (want_linear) svg_filter_to_linear(copy);
    else svg_filter_to_srgb(copy);
    return copy;
  };
  for (const SvgFilterPrimitive& p : chain) {
    want_linear = p.linear.value_or(linear);
    converted.clear();
    Picture out;
    switch (p.kind) {
      case SvgFilterKind::Blur: out = filter_blur(input(p.in), p.sx, p.sy); break;
      case SvgFilterKind::Offset: out = filter_offset(input(p.in), p.sx, p.sy); break;
      case SvgFilterKind::Flood: out = filter_flood(source, p.color); break;
      case SvgFilterKind::Composite: out = filter_composite(input(p.in), input(p.in2), p.op, p.k); break;
      case SvgFilterKind::Merge: {
        out = filter_blank(source);
        for (const std::string& name : p.inputs) out = filter_composite(input(name), out, "over", p.k);
        break;
      }
      case SvgFilterKind::Blend: out = filter_blend(input(p.in), input(p.in2), p.op); break;
      case SvgFilterKind::ColorMatrix:
        out = filter_per_pixel_straight(input(p.in), [&](float* v) {
          float r[4];
          for (int row = 0; row < 4; ++row)
            r[row] = p.matrix[row * 5] * v[0] + p.matrix[row * 5 + 1] * v[1] + p.matrix[row * 5 + 2] * v[2] +
                     p.matrix[row * 5 + 3] * v[3] + p.matrix[row * 5 + 4];
          std::copy(r, r + 4, v);
        });
        break;
      case SvgFilterKind::ComponentTransfer:
        out = filter_per_pixel_straight(input(p.in), [&](float* v) {
          for (int c = 0; c < 4; ++c) v[c] = filter_transfer(p.transfer[std::size_t(c)], v[c]);
        });
        break;
      case SvgFilterKind::Morphology: out = filter_morphology(input(p.in), p.sx, p.sy, p.op == "dilate"); break;
      case SvgFilterKind::DropShadow: {
        const Picture& in = input(p.in);
        Picture shade = filter_blank(in);
        for (std::size_t i = 3; i < in.rgba.size(); i += 4) shade.rgba[i] = in.rgba[i];
        shade = filter_offset(filter_blur(std::move(shade), p.sx, p.sy), p.dx, p.dy);
        shade = filter_composite(filter_flood(in, p.color), shade, "in", p.k);
        out = filter_composite(in, shade, "over", p.k);
        break;
      }
      case SvgFilterKind::Turbulence: out = filter_turbulence(source, p); break;
      case SvgFilterKind::DiffuseLighting: out = filter_lighting(input(p.in), p, false); break;
      case SvgFilterKind::SpecularLighting: out = filter_lighting(input(p.in), p, true); break;
      case SvgFilterKind::DisplacementMap: out = filter_displacement(input(p.in), input(p.in2), p.sx, p.sy, p.op); break;
      case SvgFilterKind::ConvolveMatrix: out = filter_convolve(input(p.in), p); break;
      case SvgFilterKind::Tile: out = filter_tile(input(p.in), area_of(p.in)); break;
      case SvgFilterKind::Image:
        out = p.image.rgba.size() == source.rgba.size() ? p.image : filter_blank(source);
        break;
      case SvgFilterKind::Nothing: out = filter_blank(source); break;
    }
    // A primitive draws only inside its subregion: by default the union of its inputs' (the
    // whole picture for a standard input, no input, or a tile).
    std::array<int, 4> area = whole;
    bool clip = bool(p.subregion);
    if (p.subregion) {
      area = *p.subregion;
    } else if (p.kind != SvgFilterKind::Flood && p.kind != SvgFilterKind::Image && p.kind != SvgFilterKind::Turbulence &&
               p.kind != SvgFilterKind::Tile && p.kind != SvgFilterKind::Nothing) {
      std::vector<std::string> names;
      if (p.kind == SvgFilterKind::Merge) names = p.inputs;
      else names.push_back(p.in);
      if (p.kind == SvgFilterKind::Composite || p.kind == SvgFilterKind::Blend || p.kind == SvgFilterKind::DisplacementMap)
        names.push_back(p.in2);
      for (std::string& name : names) name = canonical(name);
      bool standard = names.empty();
      std::array<int, 4> joined{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
      for (const std::string& name : names) {
        if (name == "SourceGraphic" || name == "SourceAlpha" || (name.empty() && &p == &chain.front()) ||
            (!name.empty() && !areas.contains(name))) {
          standard = true;
          break;
        }
        const std::array<int, 4> a = area_of(name);
        joined = {std::min(joined[0], a[0]), std::min(joined[1], a[1]), std::max(joined[2], a[2]), std::max(joined[3], a[3])};
      }
      if (!standard) area = joined, clip = true;
    }
    if (clip) {
      const int w = int(source.width), h = int(source.height);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (x < area[0] || y < area[1] || x >= area[2] || y >= area[3])
            std::fill_n(&out.rgba[(std::size_t(y) * w + x) * 4], 4, 0.0f);
    }
    if (!p.result.empty()) results[p.result] = out, areas[p.result] = area, result_linear[p.result] = want_linear;
    last = std::move(out);
    last_linear = want_linear;
    last_area = area;
  }
  if (last_linear != linear) {
    if (linear) svg_filter_to_linear(last);
    else svg_filter_to_srgb(last);
  }
  return last;
}

namespace {
float filter_decode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
float filter_encode(float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f; }
}  // namespace

void svg_filter_to_srgb(SvgFilterPicture& picture) {
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    const float a = picture.rgba[i + 3];
    if (!(a > 0)) continue;
    for (int c = 0; c < 3; ++c) picture.rgba[i + c] = filter_encode(std::min(1.0f, picture.rgba[i + c] / a)) * a;
  }
}

void svg_filter_to_linear(SvgFilterPicture& picture) {
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    const float a = picture.rgba[i + 3];
    if (!(a > 0)) continue;
    for (int c = 0; c < 3; ++c) picture.rgba[i + c] = filter_decode(std::min(1.0f, picture.rgba[i + c] / a)) * a;
  }
}

}  // namespace quoril
