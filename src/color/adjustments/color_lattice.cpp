#include "color/adjustments/color_lattice.h"

#include "color/adjustments/color_lanes.h"

#include "color/filters/filter_pixels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quoril {

namespace {

using Rgbd = std::array<double, 3>;

// Fills every lattice point from its three input bytes.
template <class Fn>
ColorLattice fill(Fn&& point) {
  ColorLattice out;
  for (std::size_t gi = 0; gi < kLatticeSide; ++gi)
    for (std::size_t bi = 0; bi < kLatticeSide; ++bi)
      for (std::size_t ri = 0; ri < kLatticeSide; ++ri) {
        const std::array<std::uint8_t, 3> rgb =
            point(lattice_byte(ri), lattice_byte(gi), lattice_byte(bi));
        std::copy(rgb.begin(), rgb.end(), out.rgb.begin() + lattice_index(ri, gi, bi) * 3);
      }
  return out;
}

std::uint8_t byte_of_d(double v) {
  return static_cast<std::uint8_t>(std::clamp(v * 255.0 + 0.5, 0.0, 255.0));
}
// A value in byte units, rounded half away from zero and limited to 0..255.
std::uint8_t rounded_byte(double c) {
  return static_cast<std::uint8_t>(std::clamp(std::round(c), 0.0, 255.0));
}

double luma(const Rgbd& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

// Brings a colour into 0..255 keeping its luma (the non-separable blend modes' ClipColor).
Rgbd clip_color(Rgbd c) {
  const double l = luma(c);
  const double n = std::min({c[0], c[1], c[2]});
  const double x = std::max({c[0], c[1], c[2]});
  if (n < 0 && l != n)
    for (auto& v : c) v = l + (v - l) * l / (l - n);
  if (x > 255 && x != l)
    for (auto& v : c) v = l + (v - l) * (255 - l) / (x - l);
  return c;
}

// Hue sector 0..6 of a colour with chroma d > 0 (red tested first, then green).
template <class F>
F hue_sector(F r, F g, F b, F mx, F d) {
  if (r == mx) {
    F s = std::fmod((g - b) / d, F(6));
    if (s < 0) s += 6;
    return s;
  }
  if (g == mx) return (b - r) / d + 2;
  return (r - g) / d + 4;
}

}  // namespace

ColorLattice identity_lattice() {
  return fill([](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return std::array<std::uint8_t, 3>{r, g, b};
  });
}

ColorLattice hsl_lattice(const HslData& a) {
  return fill([&](std::uint8_t R, std::uint8_t G, std::uint8_t B) {
    const auto hsl = rgb_to_hsl(R / 255.0f, G / 255.0f, B / 255.0f);
    float h = std::fmod(hsl[0] + a.hue / 360.0f, 1.0f);
    if (h < 0) h += 1;
    const float s = std::clamp(hsl[1] * (1 + a.saturation), 0.0f, 1.0f);
    float l = hsl[2];
    l = a.lightness >= 0 ? l + (1 - l) * a.lightness : l * (1 + a.lightness);
    return hsl_to_rgb8(h, s, std::clamp(l, 0.0f, 1.0f));
  });
}

ColorLattice black_white_lattice(const BlackWhiteData& a) {
  const double w[6] = {
      static_cast<double>(std::clamp(a.reds, -200, 300)),
      static_cast<double>(std::clamp(a.yellows, -200, 300)),
      static_cast<double>(std::clamp(a.greens, -200, 300)),
      static_cast<double>(std::clamp(a.cyans, -200, 300)),
      static_cast<double>(std::clamp(a.blues, -200, 300)),
      static_cast<double>(std::clamp(a.magentas, -200, 300))};
  enum { kReds, kYellows, kGreens, kCyans, kBlues, kMagentas };
  Rgbd tint{};
  for (int k = 0; k < 3; ++k)
    tint[k] = std::isfinite(a.tint_color[k]) ? std::clamp(a.tint_color[k], 0.0, 255.0) : 0.0;
  return fill([&](std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
    const double R = r8, G = g8, B = b8;
    const double mx = std::max({R, G, B}), mn = std::min({R, G, B}), d = mx - mn;
    double grey = mn;
    if (d != 0) {
      int wa, wb;
      double t;
      if (G >= B && R == mx) wa = kReds, wb = kYellows, t = (G - B) / d;
      else if (G != mx) {
        if (B != mx) wa = kMagentas, wb = kReds, t = (mx - B) / d;
        else if (G >= R) wa = kCyans, wb = kBlues, t = (mx - G) / d;
        else wa = kBlues, wb = kMagentas, t = (R - G) / d;
      } else if (R >= B) wa = kYellows, wb = kGreens, t = (mx - R) / d;
      else wa = kGreens, wb = kCyans, t = (B - R) / d;
      grey = std::clamp(mn + d * (w[wa] + t * (w[wb] - w[wa])) / 100, 0.0, 255.0);
    }
    if (!a.tint) {
      const auto v = static_cast<std::uint8_t>(std::min(grey + 0.5, 255.0));
      return std::array<std::uint8_t, 3>{v, v, v};
    }
    const double shift = grey - luma(tint);
    const Rgbd c = clip_color({tint[0] + shift, tint[1] + shift, tint[2] + shift});
    std::array<std::uint8_t, 3> out{};
    for (int k = 0; k < 3; ++k)
      out[k] = static_cast<std::uint8_t>(std::clamp(c[k], 0.0, 255.0) + 0.5);
    return out;
  });
}

ColorLattice vibrance_lattice(const VibranceData& a) {
  const double v = std::clamp(a.vibrance, -100, 100) / 100.0;
  const double s = std::clamp(a.saturation, -100, 100) / 100.0;
  return fill([&](std::uint8_t R, std::uint8_t G, std::uint8_t B) {
    std::array<std::uint8_t, 3> px{R, G, B};
    if (v != 0) {
      const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
      const double V = std::max({r, g, b}), C = V - std::min({r, g, b});
      if (V > 0 && C > 0) {
        const double S = C / V;
        const double sector = hue_sector(r, g, b, V, C);
        const double H = sector * 60;
        double hh = std::fmod(H - 155 + 180, 360.0);
        if (hh < 0) hh += 360;
        const double w = 2 * std::max(0.0, 1 - std::abs(hh - 180) / 45);
        const double f = (w * (1 - S) * (1 - S) + 0.75) * v;
        const double V2 = std::clamp(V + (1 - V) * 0.06 * v * S * (1 - S), 0.0, 1.0);
        const double S2 = std::clamp(S + (1 - S) * f * S * S, 0.0, 1.0);
        if (S2 == 0) {
          px.fill(byte_of_d(V2));
        } else {
          double frac = std::fmod(sector / 6, 1.0);
          if (frac < 0) frac += 1;
          const double x = 6 * frac;
          const double i = std::floor(x), phi = x - i;
          const double p = V2 * (1 - S2), q = V2 * (1 - S2 * phi), t = V2 * (1 - S2 * (1 - phi));
          Rgbd o;
          switch (static_cast<int>(i) % 6) {
            case 0: o = {V2, t, p}; break;
            case 1: o = {q, V2, p}; break;
            case 2: o = {p, V2, t}; break;
            case 3: o = {p, q, V2}; break;
            case 4: o = {t, p, V2}; break;
            default: o = {V2, p, q}; break;
          }
          for (int k = 0; k < 3; ++k) px[k] = byte_of_d(o[k]);
        }
      }
    }
    if (s != 0) {
      Rgbd c;
      for (int k = 0; k < 3; ++k) c[k] = std::pow(px[k] / 255.0, 2.2);
      const double Y = 0.2880402 * c[0] + 0.7118741 * c[1] + 0.0000857 * c[2];
      for (int k = 0; k < 3; ++k)
        px[k] = byte_of_d(std::pow(std::clamp(Y + (c[k] - Y) * (1 + s), 0.0, 1.0), 1 / 2.2));
    }
    return px;
  });
}

ColorLattice photo_filter_lattice(const PhotoFilterData& a) {
  const double L = a.lightness / 100.0, la = a.a / 100.0, lb = a.b / 100.0;
  const double fy = (L + 16) / 116, fx = fy + la / 500, fz = fy - lb / 200;
  auto g = [](double f) {
    constexpr double e = 6.0 / 29;
    return f > e ? f * f * f : (f - 4.0 / 29) * 3 * e * e;
  };
  const double X = 0.96422 * g(fx), Y = g(fy), Z = 0.82521 * g(fz);
  const double Fr = 3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z;
  const double Fg = -0.9787684 * X + 1.9161415 * Y + 0.033454 * Z;
  const double Fb = 0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z;
  static constexpr double kCoef[9][3] = {
      {0.53785723, 0.28717078, 0.17497199000000002},
      {0.28706852, -0.35461577, 0.06754725},
      {0.17503168, 0.06759387, -0.24262555},
      {-0.09814887, 0.13520181, -0.037052940000000006},
      {0.13525263, 0.83463191, 0.030115459999999983},
      {-0.03708662, 0.03012811, 0.006958510000000001},
      {0.00318295, -0.02170007, 0.018517119999999998},
      {-0.02169364, -0.09057857, 0.11227221},
      {0.01850522, 0.11230544, 0.86918934}};
  const double k = std::min<std::uint32_t>(a.density, 100) / 100.0;
  double M[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double m = kCoef[i * 3 + j][0] * Fr + kCoef[i * 3 + j][1] * Fg + kCoef[i * 3 + j][2] * Fb;
      const double id = i == j ? 1.0 : 0.0;
      M[i][j] = id + k * (m - id);
    }
  auto decode = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  auto encode = [](double v) {
    v = std::max(v, 0.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  };
  return fill([&](std::uint8_t R, std::uint8_t G, std::uint8_t B) {
    const Rgbd lin{decode(R / 255.0), decode(G / 255.0), decode(B / 255.0)};
    Rgbd f;
    for (int i = 0; i < 3; ++i) {
      const double v = M[i][0] * lin[0] + M[i][1] * lin[1] + M[i][2] * lin[2];
      f[i] = std::round(std::clamp(encode(v), 0.0, 1.0) * 255);
    }
    std::array<std::uint8_t, 3> out{};
    if (!a.preserve_luminosity) {
      for (int i = 0; i < 3; ++i) out[i] = static_cast<std::uint8_t>(f[i]);
      return out;
    }
    const double shift = luma({double(R), double(G), double(B)}) - luma(f);
    const Rgbd c = clip_color({f[0] + shift, f[1] + shift, f[2] + shift});
    for (int i = 0; i < 3; ++i) out[i] = rounded_byte(c[i]);
    return out;
  });
}

ColorLattice selective_color_lattice(const SelectiveColorData& a) {
  const bool relative = a.method == 0;
  return fill([&](std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
    const int R = r8, G = g8, B = b8;
    const int mx = std::max({R, G, B}), mn = std::min({R, G, B});
    const int mid = R + G + B - mx - mn;
    const int weight[9] = {
        R == mx ? mx - mid : 0,
        B <= std::min(R, G) ? mid - mn : 0,
        G == mx ? mx - mid : 0,
        R == mn ? mid - mn : 0,
        B >= std::max(R, G) ? mx - mid : 0,
        G == mn ? mid - mn : 0,
        (R > 128 && G > 128 && B > 128) ? 2 * mn - 255 : 0,
        (mx == 0 && mn == 0) || (mx == 255 && mn == 255)
            ? 0
            : (510 - std::abs(2 * mx - 255) - std::abs(2 * mn - 255)) / 2,
        (R < 128 && G < 128 && B < 128) ? 255 - 2 * mx : 0};
    const int in[3] = {R, G, B};
    std::array<std::uint8_t, 3> out{};
    for (int ch = 0; ch < 3; ++ch) {
      const double X = in[ch];
      const double f = 1 - X / 255;
      double sum = 0;
      for (int range = 0; range < 9; ++range) {
        if (weight[range] <= 0) continue;
        const double ink = std::clamp<int>(a.ranges[range][ch], -100, 100) / 100.0;
        const double black = std::clamp<int>(a.ranges[range][3], -100, 100) / 100.0;
        double c = -ink - black * (1 + ink);
        if (relative) c *= f;
        c = std::clamp(c, -X / 255, f);
        sum += weight[range] * c;
      }
      out[ch] = rounded_byte(X + sum);
    }
    return out;
  });
}

ColorLattice channel_mixer_lattice(const ChannelMixerData& a) {
  auto mix = [](const std::array<std::int16_t, 5>& row, int R, int G, int B) {
    const std::int64_t sum = std::int64_t{R} * row[0] + std::int64_t{G} * row[1] +
                             std::int64_t{B} * row[2] + std::int64_t{255} * row[4];
    return rounded_byte(static_cast<double>(sum) / 100.0);
  };
  return fill([&](std::uint8_t R, std::uint8_t G, std::uint8_t B) {
    if (a.monochrome) {
      const std::uint8_t grey = mix(a.rows[0], R, G, B);
      return std::array<std::uint8_t, 3>{grey, grey, grey};
    }
    return std::array<std::uint8_t, 3>{mix(a.rows[0], R, G, B), mix(a.rows[1], R, G, B),
                                       mix(a.rows[2], R, G, B)};
  });
}

void apply_lattice(const ColorLattice& lattice, std::uint8_t* rgba, std::size_t pixels) {
  // Per byte value and axis: the byte offsets of the lower and upper lattice points and the
  // two weights, computed once with the same single-precision steps a per-pixel evaluation
  // takes. A corner of weight zero adds exactly zero, so it needs no test.
  struct Axis {
    std::uint32_t off[2];
    float w[2];
  };
  struct Axes {
    std::array<Axis, 256> r, g, b;
  };
  static const Axes kAxes = [] {
    Axes a{};
    for (int v = 0; v < 256; ++v) {
      const float pos = static_cast<float>(v) * 0.1254902f;
      const auto i0 = static_cast<std::uint32_t>(pos);
      const std::uint32_t i1 = std::min<std::uint32_t>(i0 + 1, 32);
      const float f = pos - static_cast<float>(i0);
      a.r[v] = {{static_cast<std::uint32_t>(lattice_index(i0, 0, 0) * 3),
                 static_cast<std::uint32_t>(lattice_index(i1, 0, 0) * 3)}, {1 - f, f}};
      a.g[v] = {{static_cast<std::uint32_t>(lattice_index(0, i0, 0) * 3),
                 static_cast<std::uint32_t>(lattice_index(0, i1, 0) * 3)}, {1 - f, f}};
      a.b[v] = {{static_cast<std::uint32_t>(lattice_index(0, 0, i0) * 3),
                 static_cast<std::uint32_t>(lattice_index(0, 0, i1) * 3)}, {1 - f, f}};
    }
    return a;
  }();
  const std::uint8_t* lut = lattice.rgb.data();
  for (std::size_t p = lattice_lanes(lattice, rgba, pixels); p < pixels; ++p) {
    std::uint8_t* px = rgba + p * 4;
    const Axis& r = kAxes.r[px[0]];
    const Axis& g = kAxes.g[px[1]];
    const Axis& b = kAxes.b[px[2]];
    float s0 = 0, s1 = 0, s2 = 0;
    // Corners in the order red bit, green bit, blue bit (corner = xr + 2 xg + 4 xb).
    for (int corner = 0; corner < 8; ++corner) {
      const int xr = corner & 1, xg = (corner >> 1) & 1, xb = corner >> 2;
      const float w = r.w[xr] * g.w[xg] * b.w[xb];
      const std::uint8_t* e = lut + r.off[xr] + g.off[xg] + b.off[xb];
      s0 += w * static_cast<float>(e[0]);
      s1 += w * static_cast<float>(e[1]);
      s2 += w * static_cast<float>(e[2]);
    }
    px[0] = static_cast<std::uint8_t>(std::min(std::max(s0 + 0.5f, 0.0f), 255.0f));
    px[1] = static_cast<std::uint8_t>(std::min(std::max(s1 + 0.5f, 0.0f), 255.0f));
    px[2] = static_cast<std::uint8_t>(std::min(std::max(s2 + 0.5f, 0.0f), 255.0f));
  }
}

}  // namespace quoril
