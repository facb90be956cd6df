/*
 * Turns colour adjustments into three-dimensional lookup tables and applies such a table to RGBA
 * pixels. Each builder prepares its settings once, then hands fill a function that maps one input
 * colour to one output colour; fill calls it for every lattice point and set_lattice_point limits
 * and stores the result. Point functions may therefore return values outside 0..255. apply_lattice
 * lets lattice_lanes do the leading pixels and finishes the rest itself with the same steps,
 * leaving alpha alone. A change to its arithmetic has to be made in both places.
 */
#include "color/adjustments/color_lattice.h"

#include "color/adjustments/color_lanes.h"
#include "color/adjustments/tone_tables.h"

#include "color/filters/filter_pixels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quoril {

namespace {

using Rgbd = std::array<double, 3>;

}  // namespace

// The position is the offset of the point's first component, three times its lattice index, and
// both arrays share it.
void set_lattice_point(ColorLattice& out, std::size_t at, const std::array<double, 3>& levels) {
  for (int c = 0; c < 3; ++c) {
    // A NaN or an infinity of either sign becomes 0; only finite values are clamped, so 300 gives
    // 255 but infinity gives 0.
    const double v = std::isfinite(levels[c]) ? std::clamp(levels[c], 0.0, 255.0) : 0.0;
    // The unrounded level is kept beside the byte: 127.6 is stored as 127.6 here and as 128 in the
    // table apply_lattice reads.
    out.levels[at + c] = static_cast<float>(v);
    out.rgb[at + c] = static_cast<std::uint8_t>(std::round(v));
  }
}

namespace {

// Fills every lattice point from the exact input it stands for, in byte units (0..255, not
// rounded), the point function giving its colour in byte units, unrounded.
template <class Fn>
ColorLattice fill(Fn&& point) {
  ColorLattice out;
  // Red runs fastest, then blue, then green. This is the table's own order, so the points are
  // written one after another.
  for (std::size_t gi = 0; gi < kLatticeSide; ++gi)
    for (std::size_t bi = 0; bi < kLatticeSide; ++bi)
      for (std::size_t ri = 0; ri < kLatticeSide; ++ri)
        set_lattice_point(out, lattice_index(ri, gi, bi) * 3,
                          point(lattice_level(ri), lattice_level(gi), lattice_level(bi)));
  return out;
}

// The weights add up to 1, so adding the same shift to all three channels moves the luma by
// exactly that shift. The tint and the photo filter rely on this.
double luma(const Rgbd& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

// Brings a colour into 0..255 keeping its luma (the non-separable blend modes' ClipColor).
Rgbd clip_color(Rgbd c) {
  const double l = luma(c);
  const double n = std::min({c[0], c[1], c[2]});
  const double x = std::max({c[0], c[1], c[2]});
  // Pulls the channels towards the luma until the lowest is 0. (-20, 100, 100) has luma 64 and
  // becomes about (0, 91.4, 91.4), still luma 64. The test against l avoids dividing by zero for a
  // grey.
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
    // Red's sector spans the wrap, so a bluish red comes out negative: (1, 0, 0.5) gives -0.5 and
    // becomes 5.5.
    F s = std::fmod((g - b) / d, F(6));
    if (s < 0) s += 6;
    return s;
  }
  if (g == mx) return (b - r) / d + 2;
  return (r - g) / d + 4;
}

}  // namespace

ColorLattice identity_lattice() {
  return fill([](double r, double g, double b) { return Rgbd{r, g, b}; });
}

ColorLattice hsl_lattice(const HslData& a) {
  // A whole turn of hue is no turn, to the last bit of every point.
  const float turn = std::fmod(a.hue / 360.0f, 1.0f);
  return fill([&](double R, double G, double B) {
    const auto hsl = rgb_to_hsl(static_cast<float>(R / 255), static_cast<float>(G / 255),
                                static_cast<float>(B / 255));
    // fmod keeps the sign, so a hue turned below 0 needs a whole turn added: 0.1 - 0.25 = -0.15
    // becomes 0.85.
    float h = std::fmod(hsl[0] + turn, 1.0f);
    if (h < 0) h += 1;
    const float s = std::clamp(hsl[1] * (1 + a.saturation), 0.0f, 1.0f);
    float l = hsl[2];
    // Above 0 the lightness covers a share of the way to white, below 0 a share of the way to
    // black, so -1 and 1 reach the ends exactly.
    l = a.lightness >= 0 ? l + (1 - l) * a.lightness : l * (1 + a.lightness);
    const auto c = hsl_to_rgb(h, s, std::clamp(l, 0.0f, 1.0f));
    return Rgbd{c[0] * 255.0, c[1] * 255.0, c[2] * 255.0};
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
  // The order must match the array above, since these names index it.
  enum { kReds, kYellows, kGreens, kCyans, kBlues, kMagentas };
  Rgbd tint{};
  for (int k = 0; k < 3; ++k)
    tint[k] = std::isfinite(a.tint_color[k]) ? std::clamp(a.tint_color[k], 0.0, 255.0) : 0.0;
  return fill([&](double R, double G, double B) {
    const double mx = std::max({R, G, B}), mn = std::min({R, G, B}), d = mx - mn;
    // A grey has no hue to weigh and keeps its level whatever the six settings are.
    double grey = mn;
    if (d != 0) {
      // The hue lies between two neighbours of the six named colours, and t is its distance from
      // the first to the second. For (200, 150, 50) these are reds and yellows with t = 2/3;
      // settings of 40 and 60 mix to 53.3 percent, giving 50 + 150 * 0.533 = 130.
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
    if (!a.tint) return Rgbd{grey, grey, grey};
    // Moves the tint to the grey's luma; clip_color then brings it into range without changing
    // that luma.
    const double shift = grey - luma(tint);
    return clip_color({tint[0] + shift, tint[1] + shift, tint[2] + shift});
  });
}

ColorLattice vibrance_lattice(const VibranceData& a) {
  const double v = std::clamp(a.vibrance, -100, 100) / 100.0;
  const double s = std::clamp(a.saturation, -100, 100) / 100.0;
  return fill([&](double R, double G, double B) {
    Rgbd px{R, G, B};
    if (v != 0) {
      const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
      const double V = std::max({r, g, b}), C = V - std::min({r, g, b});
      // Black and greys have no saturation to raise, and they would divide by zero below.
      if (V > 0 && C > 0) {
        const double S = C / V;
        const double sector = hue_sector(r, g, b, V, C);
        const double H = sector * 60;
        // Turns the hue circle so that 155 degrees sits at 180, away from the wrap. The extra
        // weight is 2 there and falls to 0 at 45 degrees to either side, hues 110 and 200.
        double hh = std::fmod(H - 155 + 180, 360.0);
        if (hh < 0) hh += 360;
        const double w = 2 * std::max(0.0, 1 - std::abs(hh - 180) / 45);
        const double f = (w * (1 - S) * (1 - S) + 0.75) * v;
        const double V2 = std::clamp(V + (1 - V) * 0.06 * v * S * (1 - S), 0.0, 1.0);
        // Full saturation stays where it is and middling values move most. With S = 0.5, w = 0 and
        // v = 1, f is 0.75 and S2 is 0.5 + 0.5 * 0.75 * 0.25 = 0.594.
        const double S2 = std::clamp(S + (1 - S) * f * S * S, 0.0, 1.0);
        if (S2 == 0) {
          px.fill(V2 * 255);
        } else {
          // Back from hue, saturation and value to RGB. The remainder folds a sector that rounded
          // up to 6 onto 0, so the switch sees a proper sector.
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
          for (int k = 0; k < 3; ++k) px[k] = std::clamp(o[k], 0.0, 1.0) * 255;
        }
      }
    }
    // Works on the result of the vibrance step, so the order of the two blocks matters.
    if (s != 0) {
      Rgbd c;
      for (int k = 0; k < 3; ++k) c[k] = std::pow(px[k] / 255.0, 2.2);
      // These weights add up to 1, so a grey equals its own Y and stays put. Scaling the distance
      // from Y by 1 + s gives a full grey at -1 and double the distance at 1.
      const double Y = 0.2880402 * c[0] + 0.7118741 * c[1] + 0.0000857 * c[2];
      for (int k = 0; k < 3; ++k)
        px[k] = std::pow(std::clamp(Y + (c[k] - Y) * (1 + s), 0.0, 1.0), 1 / 2.2) * 255;
    }
    return px;
  });
}

ColorLattice photo_filter_lattice(const PhotoFilterData& a) {
  // The filter colour is held in hundredths of CIE L*a*b* units. It goes through XYZ to three
  // linear RGB factors, Fr, Fg and Fb.
  const double L = a.lightness / 100.0, la = a.a / 100.0, lb = a.b / 100.0;
  const double fy = (L + 16) / 116, fx = fy + la / 500, fz = fy - lb / 200;
  auto g = [](double f) {
    constexpr double e = 6.0 / 29;
    // The cube and the straight line meet at 6/29, where both give about 0.00886, so the curve has
    // no jump.
    return f > e ? f * f * f : (f - 4.0 / 29) * 3 * e * e;
  };
  const double X = 0.96422 * g(fx), Y = g(fy), Z = 0.82521 * g(fz);
  const double Fr = 3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z;
  const double Fg = -0.9787684 * X + 1.9161415 * Y + 0.033454 * Z;
  const double Fb = 0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z;
  // Row i * 3 + j tells how the filter's three factors build the share of input channel j in
  // output channel i. The rows for i = j add up to 1 and the others to 0, so a filter with all
  // factors 1 leaves colours as they are.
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
      // Density blends from the identity matrix to the full filter, so density 0 leaves M as the
      // identity.
      M[i][j] = id + k * (m - id);
    }
  auto decode = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  auto encode = [](double v) {
    // The matrix can give negative light, and a fractional power of a negative number would be
    // NaN.
    v = std::max(v, 0.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  };
  return fill([&](double R, double G, double B) {
    const Rgbd lin{decode(R / 255.0), decode(G / 255.0), decode(B / 255.0)};
    Rgbd f;
    for (int i = 0; i < 3; ++i) {
      const double v = M[i][0] * lin[0] + M[i][1] * lin[1] + M[i][2] * lin[2];
      f[i] = std::clamp(encode(v), 0.0, 1.0) * 255;
    }
    if (!a.preserve_luminosity) return f;
    // The filter usually changes the brightness; adding the luma difference to every channel
    // restores it. An input luma of 120 filtered to 90 adds 30 to each.
    const double shift = luma({R, G, B}) - luma(f);
    return clip_color({f[0] + shift, f[1] + shift, f[2] + shift});
  });
}

ColorLattice color_balance_lattice(const ColorBalanceData& a) {
  return fill([&](double R, double G, double B) {
    const Rgbd in{R / 255, G / 255, B / 255};
    Rgbd f;
    for (int c = 0; c < 3; ++c) f[c] = color_balance_level(a, c, static_cast<float>(in[c]));
    const double mx = std::max({f[0], f[1], f[2]}), mn = std::min({f[0], f[1], f[2]});
    // The balanced colour keeps its hue and saturation and takes back the lightness,
    // (max + min) / 2, that the colour had before, so the balance tints without lightening.
    const double l = (std::max({in[0], in[1], in[2]}) + std::min({in[0], in[1], in[2]})) / 2;
    // With equal channels there is no hue to rebuild, and the division by mx - mn below would
    // fail.
    if (mx - mn <= 0) return Rgbd{l * 255, l * 255, l * 255};
    const double lf = (mx + mn) / 2;
    const double s = std::min((mx - mn) / (1 - std::abs(2 * lf - 1)), 1.0);
    const double chroma = (1 - std::abs(2 * l - 1)) * s;
    Rgbd out;
    // Each channel keeps its relative place between the lowest and the highest. For grey 0.5
    // balanced to (0.8, 0.6, 0.6), s and chroma are 1/3 and the result is (0.667, 0.333, 0.333),
    // again of lightness 0.5.
    for (int c = 0; c < 3; ++c) out[c] = (l - chroma / 2 + (f[c] - mn) / (mx - mn) * chroma) * 255;
    return out;
  });
}

ColorLattice selective_color_lattice(const SelectiveColorData& a) {
  const bool relative = a.method == 0;
  return fill([&](double R, double G, double B) {
    const double mx = std::max({R, G, B}), mn = std::min({R, G, B});
    const double mid = R + G + B - mx - mn;
    // How strongly the colour belongs to each of the nine ranges, in byte units. (200, 150, 50)
    // gives 50 for the first, 100 for the second and 105 for the eighth, 255 in all. When two
    // channels tie for highest or lowest, the difference is 0, so no range counts twice.
    const double weight[9] = {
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
    const double in[3] = {R, G, B};
    Rgbd out{};
    for (int ch = 0; ch < 3; ++ch) {
      const double X = in[ch];
      const double f = 1 - X / 255;
      double sum = 0;
      for (int range = 0; range < 9; ++range) {
        if (weight[range] <= 0) continue;
        const double ink = std::clamp<int>(a.ranges[range][ch], -100, 100) / 100.0;
        const double black = std::clamp<int>(a.ranges[range][3], -100, 100) / 100.0;
        // More ink darkens, and black ink adds to what the coloured ink left: ink 0.2 and black
        // 0.1 give -0.2 - 0.12 = -0.32.
        double c = -ink - black * (1 + ink);
        // The relative method scales by the ink the channel already has, so a channel at 255
        // doesn't change.
        if (relative) c *= f;
        // One range can move the channel no further than to 0 or 255 at full weight.
        c = std::clamp(c, -X / 255, f);
        sum += weight[range] * c;
      }
      out[ch] = X + sum;
    }
    return out;
  });
}

ColorLattice channel_mixer_lattice(const ChannelMixerData& a) {
  auto mix = [](const std::array<std::int16_t, 5>& row, double R, double G, double B) {
    // Settings are percentages and the fifth is a constant share of 255; the fourth is not used. A
    // row of 100, 0, 0 with constant 10 turns red 100 into 125.5.
    return (R * row[0] + G * row[1] + B * row[2] + 255.0 * row[4]) / 100.0;
  };
  return fill([&](double R, double G, double B) {
    // The first row alone makes the grey in this mode; the other two are ignored.
    if (a.monochrome) {
      const double grey = mix(a.rows[0], R, G, B);
      return Rgbd{grey, grey, grey};
    }
    return Rgbd{mix(a.rows[0], R, G, B), mix(a.rows[1], R, G, B), mix(a.rows[2], R, G, B)};
  });
}

void apply_lattice(const ColorLattice& lattice, std::uint8_t* rgba, std::size_t pixels) {
  // Per byte value and axis: the byte offset of the lower lattice point, the step to the upper
  // one (0 at the last point) and the fraction between them, computed once with the same
  // single-precision steps a per-pixel evaluation takes.
  struct Axis {
    std::uint32_t off, step;
    float f;
  };
  struct Axes {
    std::array<Axis, 256> r, g, b;
  };
  // Built on the first call and shared by later ones; it depends only on the lattice layout, not
  // on the adjustment.
  static const Axes kAxes = [] {
    Axes a{};
    for (int v = 0; v < 256; ++v) {
      const float pos = static_cast<float>(v) * 0.1254902f;
      const auto i0 = static_cast<std::uint32_t>(pos);
      // Byte 255 sits on point 32, so both indices agree and the step is 0; a step of one more
      // would leave the table.
      const std::uint32_t i1 = std::min<std::uint32_t>(i0 + 1, 32);
      const float f = pos - static_cast<float>(i0);
      auto axis = [&](std::size_t lo, std::size_t hi) {
        return Axis{static_cast<std::uint32_t>(lo * 3), static_cast<std::uint32_t>((hi - lo) * 3), f};
      };
      a.r[v] = axis(lattice_index(i0, 0, 0), lattice_index(i1, 0, 0));
      a.g[v] = axis(lattice_index(0, i0, 0), lattice_index(0, i1, 0));
      a.b[v] = axis(lattice_index(0, 0, i0), lattice_index(0, 0, i1));
    }
    return a;
  }();
  const std::uint8_t* lut = lattice.rgb.data();
  for (std::size_t p = lattice_lanes(lattice, rgba, pixels); p < pixels; ++p) {
    std::uint8_t* px = rgba + p * 4;
    const Axis& r = kAxes.r[px[0]];
    const Axis& g = kAxes.g[px[1]];
    const Axis& b = kAxes.b[px[2]];
    // Tetrahedral interpolation: the cell is cut along its grey diagonal into six tetrahedra,
    // and the pixel mixes the four corners of its own, walking from the lower corner along the
    // axes in order of their fractions. A grey walks the diagonal and mixes only the two grey
    // corners, so a lattice that keeps greys grey keeps every grey between its points grey too;
    // the eight corners of a trilinear mix would bring in the off-grey ones. Ties take red
    // first for the largest fraction and blue first for the smallest, so the two are never
    // the same axis.
    const float fr = r.f, fg = g.f, fb = b.f;
    const std::uint32_t top = fr >= fg && fr >= fb ? r.step : (fg >= fb ? g.step : b.step);
    const std::uint32_t bottom = fb <= fr && fb <= fg ? b.step : (fg <= fr ? g.step : r.step);
    const float hi = std::max(std::max(fr, fg), fb), lo = std::min(std::min(fr, fg), fb);
    const float mid = std::max(std::min(fr, fg), std::min(std::max(fr, fg), fb));
    const std::uint32_t o0 = r.off + g.off + b.off, o3 = o0 + r.step + g.step + b.step;
    // From the lower corner along the largest fraction's axis, then the middle one, then the
    // smallest. The third corner is reached backwards from the far one, which saves finding the
    // middle axis.
    const std::uint8_t* e[4] = {lut + o0, lut + o0 + top, lut + o3 - bottom, lut + o3};
    const float w[4] = {1 - hi, hi - mid, mid - lo, lo};
    float s0 = 0, s1 = 0, s2 = 0;
    for (int k = 0; k < 4; ++k) {
      s0 += w[k] * static_cast<float>(e[k][0]);
      s1 += w[k] * static_cast<float>(e[k][1]);
      s2 += w[k] * static_cast<float>(e[k][2]);
    }
    // Adding a half before the cut rounds to nearest. The clamp comes before the cast because a
    // float outside the byte's range has no defined conversion.
    px[0] = static_cast<std::uint8_t>(std::min(std::max(s0 + 0.5f, 0.0f), 255.0f));
    px[1] = static_cast<std::uint8_t>(std::min(std::max(s1 + 0.5f, 0.0f), 255.0f));
    px[2] = static_cast<std::uint8_t>(std::min(std::max(s2 + 0.5f, 0.0f), 255.0f));
  }
}

}  // namespace quoril
