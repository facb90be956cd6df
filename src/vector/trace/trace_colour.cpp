/*
 * Turns an RGBA image into stacked single-colour shapes. Pixels become OkLab features with a
 * weight that is high in flat areas, a weighted clustering of samples gives the palette, and every
 * pixel with any alpha gets its nearest and second nearest colour. Colours are then ordered by
 * pixel count, and each is traced as a coverage field that reaches under the smaller colours drawn
 * over it. Label sets are 64-bit masks, so labels have to stay below 64, and 255 marks a pixel
 * without one. Random choices and sums run serially, which keeps the result independent of thread
 * timing.
 */
#include "vector/trace/trace_colour.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vector/trace/contour_trace.h"

namespace quoril {

namespace {

// Stands for "no distance".
constexpr float kFarthest = std::numeric_limits<float>::max();
constexpr std::uint8_t kNoLabel = 255;

float dist_sq(const OkLab& a, const OkLab& b) {
  const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}

// xorshift64* with a fixed start, fresh for every trace.
struct TraceRandom {
  std::uint64_t x = 0x03F721DFFE39B342ull;
  float next() {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    const std::uint64_t m = x * 0x2545F4914F6CDD1Dull;
    // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1, exact in a
    // float.
    return float(m >> 40) * (1.0f / 16777216.0f);
  }
};

}  // namespace

const std::array<float, 256>& srgb_decode_table() {
  // Built once on first use; the language makes this initialisation safe across the parallel
  // callers.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int v = 0; v < 256; ++v) {
      const float c = float(v) / 255.0f;
      t[std::size_t(v)] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    return t;
  }();
  return table;
}

OkLab pixel_oklab(const std::uint8_t* px) {
  // Colour bytes under zero alpha are ignored.
  if (px[3] == 0) return {0, 0, 0};
  const auto& dec = srgb_decode_table();
  const float r = dec[px[0]], g = dec[px[1]], b = dec[px[2]];
  // Linear RGB to cone-like responses, whose cube roots the second matrix turns into lightness and
  // two colour axes.
  const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

float pixel_interior_weight(std::span<const std::uint8_t> image, std::span<const OkLab> features, std::size_t width,
                            std::size_t height, std::size_t i) {
  const std::uint8_t coverage = image[i * 4 + 3];
  if (coverage < 128) return 0.0f;
  const std::size_t x = i % width, y = i / width;
  // The largest squared step to a neighbour; std::max keeps d when a step is not a number.
  float d = 0;
  if (x > 0) d = std::max(d, dist_sq(features[i], features[i - 1]));
  if (x + 1 < width) d = std::max(d, dist_sq(features[i], features[i + 1]));
  if (y > 0) d = std::max(d, dist_sq(features[i], features[i - width]));
  if (y + 1 < height) d = std::max(d, dist_sq(features[i], features[i + width]));
  // A flat opaque pixel gets 1; a colour step of 0.1 to a neighbour gives d = 0.01 and 1 / 5 =
  // 0.2. Transparent neighbours read as black, so a white pixel beside one drops to about 0.0025.
  return (float(coverage) / 255.0f) / (400.0f * d + 1.0f);
}

std::optional<RegionChoice> pixel_region_choice(std::span<const float> score, std::span<const float> tolerance,
                                                std::span<const std::uint8_t> labels, std::span<const OkLab> features,
                                                std::span<const PaletteColour> palette, std::size_t width,
                                                std::size_t height, std::size_t i) {
  // Only labelled pixels of low weight are reconsidered; the negated test leaves out a NaN score
  // too.
  if (!(score[i] < 0.6f) || labels[i] == kNoLabel) return std::nullopt;
  const std::size_t x = i % width, y = i / width;
  std::uint64_t set = 0;
  // Collects the labels of confident pixels in the 7 x 7 window, clipped at the image border.
  for (std::size_t yy = y >= 3 ? y - 3 : 0; yy <= std::min(height - 1, y + 3); ++yy) {
    for (std::size_t xx = x >= 3 ? x - 3 : 0; xx <= std::min(width - 1, x + 3); ++xx) {
      const std::size_t j = yy * width + xx;
      if (score[j] >= 0.6f && labels[j] != kNoLabel) set |= std::uint64_t(1) << labels[j];
    }
  }
  if (set == 0) return std::nullopt;
  RegionChoice c{kFarthest, kNoLabel, kNoLabel, kFarthest};
  for (std::size_t label = 0; label < palette.size() && label < 64; ++label) {
    if (!(set & (std::uint64_t(1) << label))) continue;
    const float d = std::sqrt(dist_sq(features[i], palette[label].centre));
    // Both start at the largest finite distance: a distance that is not a number, or
    // infinite, never becomes a choice; on a tie the lower label stays ahead.
    if (d < c.distance) {
      c.second = c.label, c.second_distance = c.distance;
      c.label = std::uint8_t(label), c.distance = d;
    } else if (d < c.second_distance) {
      c.second = std::uint8_t(label), c.second_distance = d;
    }
  }
  // The new colour may be only moderately worse than the present one: a current distance of 0.1
  // allows up to 0.17. If no label had a usable distance, this also rejects the empty choice.
  if (c.distance > 1.5f * tolerance[i] + 0.02f) return std::nullopt;
  return c;
}

namespace {

// Needs at least one centre; ties go to the lower index.
std::size_t nearest_centre(const OkLab& f, std::span<const OkLab> centres) {
  std::size_t best = 0;
  float best_d = dist_sq(f, centres[0]);
  for (std::size_t c = 1; c < centres.size(); ++c) {
    const float d = dist_sq(f, centres[c]);
    if (d < best_d) best_d = d, best = c;
  }
  return best;
}

}  // namespace

TracePalette build_trace_palette(std::span<const std::uint8_t> image, std::size_t width, std::size_t height,
                                 std::uint32_t colors, std::vector<OkLab>& features, std::vector<float>& weights) {
  const std::size_t count = width * height;
  features.assign(count, {});
  weights.assign(count, 0.0f);
  tbb::parallel_for(std::size_t(0), count, [&](std::size_t i) { features[i] = pixel_oklab(&image[i * 4]); });
  // A second pass, because each weight reads the finished features of its neighbours.
  tbb::parallel_for(std::size_t(0), count,
                    [&](std::size_t i) { weights[i] = pixel_interior_weight(image, features, width, height, i); });

  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < count; ++i) {
    // Strong edges and pixels below half alpha do not shape the palette. Without any candidate the
    // palette is empty, and trace_colour_shapes returns no shapes.
    if (weights[i] > 0.02f) candidates.push_back(i);
  }
  if (candidates.empty()) return {};
  // An even stride thins large images: 1,000,000 candidates give a step of 5 and 200,000 samples,
  // though just under 400,000 still use a step of 1.
  const std::size_t step = std::max<std::size_t>(1, candidates.size() / 200000);
  std::vector<std::size_t> samples;
  for (std::size_t i = 0; i < candidates.size(); i += step) samples.push_back(candidates[i]);
  const std::size_t m = samples.size();
  // A request for zero colours counts as one.
  const std::size_t k = colors == 0 ? 1 : std::min<std::size_t>({colors, m, kTracePaletteMax});

  std::vector<OkLab> centres;
  // A fixed fraction of the way through the samples: 1000 samples start from index 52.
  centres.push_back(features[samples[std::size_t(float(m) * 0.05279082f) % m]]);
  std::vector<float> nearest(m);
  for (std::size_t i = 0; i < m; ++i) nearest[i] = dist_sq(features[samples[i]], centres[0]);
  TraceRandom random;
  // Each further centre is drawn with a probability proportional to weight times squared distance
  // to the nearest existing centre, which spreads the centres out.
  while (centres.size() < k) {
    double total = 0;
    for (std::size_t i = 0; i < m; ++i) total += double(nearest[i]) * weights[samples[i]];
    // The samples already coincide with the centres, so the palette ends up smaller than
    // requested.
    if (total <= 1e-12) break;
    double target = total * double(random.next());
    // Used when rounding leaves a little of the target after the last sample.
    std::size_t pick = m - 1;
    for (std::size_t i = 0; i < m; ++i) {
      target -= double(nearest[i]) * weights[samples[i]];
      if (target <= 0) {
        pick = i;
        break;
      }
    }
    centres.push_back(features[samples[pick]]);
    // Only the newest centre can shorten a distance, so the older ones are not compared again.
    for (std::size_t i = 0; i < m; ++i) nearest[i] = std::min(nearest[i], dist_sq(features[samples[i]], centres.back()));
  }

  std::vector<std::uint8_t> labels(m, 0);
  // Assign and average, at most 12 times. The assignment runs in parallel because each sample
  // writes its own label; the sums stay serial so that rounding does not vary.
  for (int round = 0; round < 12; ++round) {
    tbb::parallel_for(std::size_t(0), m, [&](std::size_t i) {
      labels[i] = std::uint8_t(nearest_centre(features[samples[i]], centres));
    });
    std::vector<std::array<double, 4>> sums(centres.size(), {0, 0, 0, 0});
    for (std::size_t i = 0; i < m; ++i) {
      const double w = weights[samples[i]];
      const OkLab& f = features[samples[i]];
      auto& s = sums[labels[i]];
      s[0] += w * f[0], s[1] += w * f[1], s[2] += w * f[2], s[3] += w;
    }
    float largest_move = 0;
    for (std::size_t c = 0; c < centres.size(); ++c) {
      // A centre that attracted no samples stays where it is.
      if (!(sums[c][3] > 0)) continue;
      const OkLab moved{float(sums[c][0] / sums[c][3]), float(sums[c][1] / sums[c][3]), float(sums[c][2] / sums[c][3])};
      largest_move = std::max(largest_move, dist_sq(moved, centres[c]));
      centres[c] = moved;
    }
    // A squared move, so the rounds end once no centre shifts by 0.0001 or more.
    if (largest_move < 1e-8f) break;
  }

  // Merge near-identical centres.
  std::vector<OkLab> kept;
  std::vector<std::uint8_t> map(centres.size());
  for (std::size_t c = 0; c < centres.size(); ++c) {
    std::size_t found = kept.size();
    for (std::size_t j = 0; j < kept.size(); ++j) {
      // Squared again: centres closer than about 0.0245 become one. The first of a group keeps its
      // position, and later ones are compared with it, not with an average.
      if (dist_sq(centres[c], kept[j]) < 6e-4f) {
        found = j;
        break;
      }
    }
    if (found == kept.size()) kept.push_back(centres[c]);
    map[c] = std::uint8_t(found);
  }
  // Labels still refer to the unmerged centres until this step.
  for (std::uint8_t& l : labels) l = map[l];

  // Drop clusters made mostly of edge pixels.
  std::vector<double> weight_sum(kept.size(), 0);
  std::vector<std::size_t> members(kept.size(), 0);
  for (std::size_t i = 0; i < m; ++i) weight_sum[labels[i]] += weights[samples[i]], ++members[labels[i]];
  double best_mean = 0;
  std::vector<double> mean(kept.size(), 0);
  for (std::size_t c = 0; c < kept.size(); ++c) {
    mean[c] = members[c] ? weight_sum[c] / double(members[c]) : 0;
    best_mean = std::max(best_mean, mean[c]);
  }
  if (best_mean > 0) {
    std::vector<OkLab> strong;
    std::vector<std::uint8_t> remap(kept.size(), kNoLabel);
    for (std::size_t c = 0; c < kept.size(); ++c) {
      // With a best mean weight of 0.8, clusters below 0.28 go. The best cluster passes its own
      // test, so at least one remains.
      if (mean[c] >= 0.35 * best_mean) remap[c] = std::uint8_t(strong.size()), strong.push_back(kept[c]);
    }
    if (strong.size() != kept.size()) {
      for (std::size_t i = 0; i < m; ++i) {
        // Samples of a dropped cluster move to the nearest survivor; the others only get their
        // compacted index.
        labels[i] = remap[labels[i]] != kNoLabel ? remap[labels[i]]
                                                 : std::uint8_t(nearest_centre(features[samples[i]], strong));
      }
      kept = std::move(strong);
    }
  }

  // Display colours averaged in linear light.
  TracePalette palette;
  const auto& dec = srgb_decode_table();
  std::vector<std::array<double, 4>> lin(kept.size(), {0, 0, 0, 0});
  for (std::size_t i = 0; i < m; ++i) {
    const std::uint8_t* px = &image[samples[i] * 4];
    const double w = weights[samples[i]];
    auto& s = lin[labels[i]];
    s[0] += w * dec[px[0]], s[1] += w * dec[px[1]], s[2] += w * dec[px[2]], s[3] += w;
  }
  for (std::size_t c = 0; c < kept.size(); ++c) {
    // The centre is what pixels are matched against in OkLab; the colour is what the shape is
    // painted with.
    PaletteColour pc{kept[c], {0, 0, 0, 255}};
    if (lin[c][3] > 0) {
      for (int ch = 0; ch < 3; ++ch) {
        const double v = std::clamp(lin[c][std::size_t(ch)] / lin[c][3], 0.0, 1.0);
        // Back to sRGB: an equal mix of black and white is 0.5 in linear light and encodes to 188,
        // not the 128 that averaging bytes would give.
        const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        pc.colour[std::size_t(ch)] = std::uint8_t(std::clamp(e * 255 + 0.5, 0.0, 255.0));
      }
    }
    palette.colours.push_back(pc);
  }
  return palette;
}

// Needs a palette with at least one colour. Runs in three stages whose order matters: nearest
// colours, then correction of edge pixels, then removal of small regions, which works on the
// corrected labels.
LabelPlanes label_trace_pixels(std::span<const std::uint8_t> image, std::size_t width, std::size_t height,
                               const TracePalette& palette, std::span<const OkLab> features,
                               std::span<const float> weights, std::uint32_t speckle_size) {
  const std::size_t count = width * height;
  LabelPlanes p{std::vector<std::uint8_t>(count, kNoLabel), std::vector<std::uint8_t>(count, kNoLabel),
                std::vector<float>(count, 0.0f), std::vector<float>(count, kFarthest)};
  const auto& colours = palette.colours;
  tbb::parallel_for(std::size_t(0), count, [&](std::size_t i) {
    const std::uint8_t a = image[i * 4 + 3];
    if (a == 0) return;
    std::size_t best = 0, second = kNoLabel;
    float bd = dist_sq(features[i], colours[0].centre), sd = kFarthest;
    for (std::size_t c = 1; c < colours.size(); ++c) {
      const float d = dist_sq(features[i], colours[c].centre);
      if (d < bd) {
        // The former best becomes the second choice.
        second = best, sd = bd, best = c, bd = d;
      } else if (d < sd) {
        second = c, sd = d;
      }
    }
    if (a >= 128) {
      p.label[i] = std::uint8_t(best), p.second[i] = std::uint8_t(second);
      // With a single colour the second distance is the root of the largest float, about 1.8e19,
      // which still makes the pixel's share 1 in colour_set_coverage.
      p.distance[i] = std::sqrt(bd), p.second_distance[i] = std::sqrt(sd);
    } else {
      // Below half alpha the pixel stays unlabelled, and its nearest colour goes into the second
      // slot, where colour_set_coverage looks for it.
      p.second[i] = std::uint8_t(best), p.distance[i] = 0, p.second_distance[i] = std::sqrt(bd);
    }
  });

  // Weak edge pixels follow their confident neighbours; decisions read a copy.
  const std::vector<std::uint8_t> copied = p.label;
  struct Decision {
    bool changed = false;
    std::uint8_t label = 0, second = 0;
    float distance = 0, second_distance = 0;
  };
  // Decisions are gathered first and applied afterwards, because the parallel step also reads the
  // distances that the serial loop overwrites.
  std::vector<Decision> decisions(count);
  tbb::parallel_for(std::size_t(0), count, [&](std::size_t i) {
    const auto choice = pixel_region_choice(weights, p.distance, copied, features, colours, width, height, i);
    if (choice) decisions[i] = {true, choice->label, choice->second, choice->distance, choice->second_distance};
  });
  for (std::size_t i = 0; i < count; ++i) {
    const Decision& d = decisions[i];
    if (!d.changed) continue;
    p.label[i] = d.label, p.second[i] = d.second, p.distance[i] = d.distance, p.second_distance[i] = d.second_distance;
  }

  // Regions of equal label (4-connected), numbered in raster order; only small ones keep
  // their pixels.
  struct Region {
    std::vector<std::size_t> pixels;
    std::size_t size = 0;
  };
  std::vector<Region> small;
  std::vector<std::uint8_t> seen(count, 0);
  std::vector<std::size_t> stack;
  // Flood fill with its own stack, so a large region cannot exhaust the call stack. Unlabelled
  // pixels form regions as well, which lets small gaps be filled.
  for (std::size_t start = 0; start < count; ++start) {
    if (seen[start]) continue;
    const std::uint8_t l = p.label[start];
    Region r;
    seen[start] = 1;
    stack.assign(1, start);
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      ++r.size;
      // A region that reaches the speckle size stops collecting and is discarded later. A size of
      // 0 or 1 removes nothing.
      if (r.size < speckle_size) r.pixels.push_back(i);
      const std::size_t x = i % width, y = i / width;
      auto visit = [&](std::size_t j) {
        // Marked when pushed, so a pixel enters the stack once.
        if (!seen[j] && p.label[j] == l) seen[j] = 1, stack.push_back(j);
      };
      if (x > 0) visit(i - 1);
      if (x + 1 < width) visit(i + 1);
      if (y > 0) visit(i - width);
      if (y + 1 < height) visit(i + width);
    }
    if (r.size < speckle_size) small.push_back(std::move(r));
  }
  // Smallest first; labels are read live, so a larger speck sees what the smaller ones beside it
  // have become.
  std::stable_sort(small.begin(), small.end(), [](const Region& a, const Region& b) { return a.size < b.size; });
  for (const Region& r : small) {
    const std::uint8_t l = p.label[r.pixels[0]];
    std::array<std::uint32_t, 256> hist{};
    for (std::size_t i : r.pixels) {
      const std::size_t x = i % width, y = i / width;
      auto count_label = [&](std::size_t j) {
        // Counts touching sides, not distinct neighbours: a pixel bordering the region on two
        // sides counts twice.
        if (p.label[j] != l) ++hist[p.label[j]];
      };
      if (x > 0) count_label(i - 1);
      if (x + 1 < width) count_label(i + 1);
      if (y > 0) count_label(i - width);
      if (y + 1 < height) count_label(i + width);
    }
    int chosen = -1;
    for (int c = 0; c < 255; ++c) {
      // The label with the longest shared border wins, and on a tie the higher one: 5 sides each
      // for labels 2 and 4 choose 4.
      if (hist[std::size_t(c)] > 0 && (chosen < 0 || hist[std::size_t(c)] >= hist[std::size_t(chosen)])) chosen = c;
    }
    // Pixels without a label win only when no labelled neighbour exists; a region with no
    // differing neighbour keeps its label.
    const std::uint8_t next = chosen >= 0 ? std::uint8_t(chosen) : (hist[255] > 0 ? kNoLabel : l);
    if (next == l) continue;
    // Resetting the distances gives the new label a full share, since the old ones described
    // another colour.
    for (std::size_t i : r.pixels) p.label[i] = next, p.distance[i] = 0, p.second[i] = kNoLabel, p.second_distance[i] = kFarthest;
  }
  return p;
}

float colour_set_coverage(const LabelPlanes& planes, std::uint8_t alpha, std::uint64_t set, std::size_t i) {
  // Alpha ramp from 0.2 to 0.8: bytes up to 51 give 0, 128 gives about 0.503 and 204 gives 1.
  const float g = std::clamp((float(alpha) / 255.0f - 0.2f) / 0.6f, 0.0f, 1.0f);
  if (!(g > 0)) return 0.0f;
  auto in_set = [&](std::uint8_t l) { return l != kNoLabel && (set & (std::uint64_t(1) << l)); };
  const std::uint8_t label = planes.label[i], second = planes.second[i];
  if (label == kNoLabel && alpha < 128) return in_set(second) ? g : 0.0f;
  const float d = planes.distance[i], d2 = planes.second_distance[i];
  const bool a = in_set(label), b = in_set(second);
  float e = 0;
  // Both nearest colours lie in the set, so no boundary runs through this pixel.
  if (a && b) {
    e = d == kFarthest ? 0.0f : 1.0f;
  } else if (a) {
    // Distances of 0.1 and 0.3 give 0.75 to the nearest colour and, in the next branch, 0.25 to
    // the second. The two add up to 1, so neighbouring colours share one edge. The small floor
    // avoids dividing zero by zero.
    e = d == kFarthest ? 0.0f : (d2 == kFarthest ? 1.0f : d2 / std::max(d + d2, 1e-6f));
  } else if (b) {
    e = d2 == kFarthest ? 0.0f : (d == kFarthest ? 1.0f : d / std::max(d + d2, 1e-6f));
  }
  return std::min(e, g);
}

namespace {

// Separable running maximum over a (2r + 1)-square window, NaN skipped.
std::vector<float> dilate(const std::vector<float>& field, std::size_t width, std::size_t height, std::size_t r) {
  std::vector<float> rows(field.size()), out(field.size());
  auto fold = [](float acc, float v) { return v == v && v > acc ? v : acc; };
  // Row maxima first, then the maximum of those down each column: for r = 2 that is 10 reads per
  // pixel instead of 25.
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      float m = 0;
      for (std::size_t xx = x >= r ? x - r : 0; xx <= std::min(width - 1, x + r); ++xx) m = fold(m, field[y * width + xx]);
      rows[y * width + x] = m;
    }
  }
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      float m = 0;
      for (std::size_t yy = y >= r ? y - r : 0; yy <= std::min(height - 1, y + r); ++yy) m = fold(m, rows[yy * width + x]);
      out[y * width + x] = m;
    }
  }
  return out;
}

}  // namespace

std::vector<TracedShape> trace_colour_shapes(std::span<const std::uint8_t> image, std::size_t width,
                                             std::size_t height, const TraceSettings& settings,
                                             const TraceDerived& derived, const TraceFitParams& fit) {
  std::vector<OkLab> features;
  std::vector<float> weights;
  const TracePalette palette = build_trace_palette(image, width, height, settings.colors, features, weights);
  if (palette.colours.empty()) return {};
  const LabelPlanes planes =
      label_trace_pixels(image, width, height, palette, features, weights, derived.speckle_size);
  const std::size_t count = width * height;
  const std::size_t k = palette.colours.size();

  std::vector<std::size_t> pixel_count(k, 0);
  // One mask per colour of the labels it touches. Looking right and down only is enough, as each
  // contact is recorded in both masks; count stands for "no neighbour".
  std::vector<std::uint64_t> adjacent(k, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t a = planes.label[i];
    if (a == kNoLabel) continue;
    ++pixel_count[a];
    const std::size_t x = i % width;
    for (std::size_t j : {x + 1 < width ? i + 1 : count, i + width < count ? i + width : count}) {
      if (j >= count) continue;
      const std::uint8_t b = planes.label[j];
      if (b == kNoLabel || b == a) continue;
      adjacent[a] |= std::uint64_t(1) << b;
      adjacent[b] |= std::uint64_t(1) << a;
    }
  }
  std::vector<std::size_t> order;
  for (std::size_t c = 0; c < k; ++c) {
    if (pixel_count[c] > 0) order.push_back(c);
  }
  // Largest colour first, which is also the painting order from bottom to top; equal counts keep
  // palette order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return pixel_count[a] > pixel_count[b]; });

  // The set of a colour holds itself and the colours painted later that it reaches through
  // touching colours of the same kind. If A, B, C are in this order, A touches B and B touches C,
  // the sets are {A, B, C}, {B, C} and {C}.
  std::vector<std::uint64_t> sets(order.size());
  for (std::size_t p = 0; p < order.size(); ++p) {
    std::uint64_t later = 0;
    for (std::size_t q = p; q < order.size(); ++q) later |= std::uint64_t(1) << order[q];
    std::uint64_t set = std::uint64_t(1) << order[p], frontier = set;
    while (frontier) {
      std::uint64_t reach = 0;
      for (std::size_t c = 0; c < k; ++c) {
        if (frontier & (std::uint64_t(1) << c)) reach |= adjacent[c];
      }
      // Subtracting the labels already found makes the search end.
      frontier = reach & later & ~set;
      set |= frontier;
    }
    sets[p] = set;
  }

  // How far a shape may run beneath its neighbours, in working pixels: tolerance 0.7 at scale 1
  // gives 2.15, rounded up to 3. This overlap covers gaps that separately fitted edges could
  // leave.
  const std::size_t radius = std::max<std::size_t>(
      2, std::size_t(std::ceil((2 * derived.tolerance + 0.75f) * fit.scale)));
  // One slot per colour, so the parallel tasks never share an element and the order survives.
  std::vector<std::optional<TracedShape>> shapes(order.size());
  tbb::parallel_for(std::size_t(0), order.size(), [&](std::size_t p) {
    const PaletteColour& colour = palette.colours[order[p]];
    // Near-white gets no shape of its own, but the sets are already built, so it still counts in
    // those of larger colours.
    if (settings.ignore_white && colour.colour[0] > 246 && colour.colour[1] > 246 && colour.colour[2] > 246) return;
    std::vector<float> field(count);
    for (std::size_t i = 0; i < count; ++i) field[i] = colour_set_coverage(planes, image[i * 4 + 3], sets[p], i);
    // The bottom shape keeps its whole set. The others are limited to the grown area of their own
    // colour, so they do not stretch under everything smaller that they touch.
    if (p > 0) {
      std::vector<float> own(count);
      const std::uint64_t alone = std::uint64_t(1) << order[p];
      for (std::size_t i = 0; i < count; ++i) own[i] = colour_set_coverage(planes, image[i * 4 + 3], alone, i);
      const std::vector<float> grown = dilate(own, width, height, radius);
      for (std::size_t i = 0; i < count; ++i) {
        const float v = std::min(grown[i], field[i]);
        field[i] = v == v ? v : grown[i];
      }
    }
    const std::vector<TraceContour> contours = trace_contours(field, width, height);
    std::vector<SubPath> paths;
    for (const TraceContour& c : contours) {
      // Contours below the minimum area or without a fit vanish here; a colour that loses all of
      // them leaves its slot empty.
      if (auto s = fit_outline(c, fit)) paths.push_back(std::move(*s));
    }
    if (!paths.empty()) shapes[p] = TracedShape{std::move(paths), colour.colour};
  });
  std::vector<TracedShape> out;
  for (auto& s : shapes) {
    if (s) out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace quoril
