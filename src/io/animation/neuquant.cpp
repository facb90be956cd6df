#include "io/animation/neuquant.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <vector>

namespace quoril {

namespace {

constexpr int kCycles = 100;
constexpr int kNetBiasShift = 4;
constexpr int kIntBiasShift = 16;
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusBias = 1 << kRadiusBiasShift;
constexpr int kRadiusDec = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);
// Steps through the sample by a prime number of pixels so that consecutive training pixels
// are far apart in the image.
constexpr int kPrimes[4] = {499, 491, 487, 503};

}  // namespace

NeuQuant::NeuQuant(std::span<const std::uint8_t> sample, int colours, int sample_factor) {
  colours = std::clamp(colours, 2, 256);
  net_.resize(static_cast<std::size_t>(colours));
  bias_.assign(net_.size(), 0);
  freq_.assign(net_.size(), kIntBias / colours);
  radpower_.assign(static_cast<std::size_t>(colours >> 3) + 1, 0);
  for (int i = 0; i < colours; ++i) {
    const int v = (i << (kNetBiasShift + 8)) / colours;
    net_[static_cast<std::size_t>(i)] = {v, v, v, i};
  }
  learn(sample, std::clamp(sample_factor, 1, 30));
  // Unbias, remember each neuron's colour by its original index, then sort for the lookup.
  palette_.resize(net_.size());
  for (std::size_t i = 0; i < net_.size(); ++i) {
    Neuron& n = net_[i];
    n.r = std::clamp(n.r >> kNetBiasShift, 0, 255);
    n.g = std::clamp(n.g >> kNetBiasShift, 0, 255);
    n.b = std::clamp(n.b >> kNetBiasShift, 0, 255);
    n.index = static_cast<int>(i);
    palette_[i] = {static_cast<std::uint8_t>(n.r), static_cast<std::uint8_t>(n.g), static_cast<std::uint8_t>(n.b)};
  }
  build_index();
}

void NeuQuant::refine(std::span<const std::uint8_t> sample, int passes) {
  for (int pass = 0; pass < passes; ++pass) {
    std::vector<std::array<std::int64_t, 4>> sums(palette_.size(), {0, 0, 0, 0});
    for (std::size_t i = 0; i + 3 < sample.size(); i += 4) {
      auto& sum = sums[static_cast<std::size_t>(nearest(sample[i], sample[i + 1], sample[i + 2]))];
      sum[0] += sample[i], sum[1] += sample[i + 1], sum[2] += sample[i + 2], ++sum[3];
    }
    for (Neuron& n : net_) {
      const auto& sum = sums[static_cast<std::size_t>(n.index)];
      if (sum[3] == 0) continue;
      n.r = static_cast<int>((sum[0] + sum[3] / 2) / sum[3]);
      n.g = static_cast<int>((sum[1] + sum[3] / 2) / sum[3]);
      n.b = static_cast<int>((sum[2] + sum[3] / 2) / sum[3]);
      palette_[static_cast<std::size_t>(n.index)] = {static_cast<std::uint8_t>(n.r), static_cast<std::uint8_t>(n.g),
                                                     static_cast<std::uint8_t>(n.b)};
    }
    build_index();
  }
}

std::array<std::uint8_t, 3> NeuQuant::colour(int i) const { return palette_[static_cast<std::size_t>(i)]; }

void NeuQuant::learn(std::span<const std::uint8_t> sample, int sample_factor) {
  const int netsize = static_cast<int>(net_.size());
  const std::int64_t pixels_in = static_cast<std::int64_t>(sample.size() / 4);
  if (pixels_in == 0) return;
  // A small sample is learnt whole.
  if (pixels_in < kPrimes[3]) sample_factor = 1;
  const int alphadec = 30 + (sample_factor - 1) / 3;
  const std::int64_t sample_pixels = std::max<std::int64_t>(1, pixels_in / sample_factor);
  std::int64_t delta = std::max<std::int64_t>(1, sample_pixels / kCycles);
  int alpha = kInitAlpha;
  int radius = (netsize >> 3) * kRadiusBias;
  int rad = radius >> kRadiusBiasShift;
  if (rad <= 1) rad = 0;
  auto set_radpower = [&] {
    for (int i = 0; i < rad; ++i)
      radpower_[static_cast<std::size_t>(i)] =
          static_cast<int>(static_cast<std::int64_t>(alpha) * (((rad * rad - i * i) * kRadBias) / (rad * rad)));
  };
  set_radpower();
  std::int64_t step = 1;
  for (const int prime : kPrimes) {
    if (pixels_in % prime != 0) {
      step = prime;
      break;
    }
  }
  std::int64_t pix = 0;
  for (std::int64_t i = 0; i < sample_pixels;) {
    const std::uint8_t* p = sample.data() + pix * 4;
    const int r = p[0] << kNetBiasShift;
    const int g = p[1] << kNetBiasShift;
    const int b = p[2] << kNetBiasShift;
    const int j = contest(r, g, b);
    alter_single(alpha, j, r, g, b);
    if (rad) alter_neighbours(rad, j, r, g, b);
    pix += step;
    if (pix >= pixels_in) pix %= pixels_in;
    ++i;
    if (i % delta == 0) {
      alpha -= alpha / alphadec;
      radius -= radius / kRadiusDec;
      rad = radius >> kRadiusBiasShift;
      if (rad <= 1) rad = 0;
      set_radpower();
    }
  }
}

// Finds the closest neuron and the best one after the frequency bias (which keeps every
// neuron in use), and moves the frequencies.
int NeuQuant::contest(int r, int g, int b) {
  int bestd = std::numeric_limits<int>::max();
  int best_biasd = bestd;
  int bestpos = 0;
  int best_biaspos = 0;
  for (std::size_t i = 0; i < net_.size(); ++i) {
    const Neuron& n = net_[i];
    const int dist = std::abs(n.g - g) + std::abs(n.r - r) + std::abs(n.b - b);
    if (dist < bestd) {
      bestd = dist;
      bestpos = static_cast<int>(i);
    }
    const int biasdist = dist - (bias_[i] >> (kIntBiasShift - kNetBiasShift));
    if (biasdist < best_biasd) {
      best_biasd = biasdist;
      best_biaspos = static_cast<int>(i);
    }
    const int betafreq = freq_[i] >> kBetaShift;
    freq_[i] -= betafreq;
    bias_[i] += betafreq << kGammaShift;
  }
  freq_[static_cast<std::size_t>(bestpos)] += kBeta;
  bias_[static_cast<std::size_t>(bestpos)] -= kBetaGamma;
  return best_biaspos;
}

void NeuQuant::alter_single(int alpha, int i, int r, int g, int b) {
  Neuron& n = net_[static_cast<std::size_t>(i)];
  n.r -= (alpha * (n.r - r)) / kInitAlpha;
  n.g -= (alpha * (n.g - g)) / kInitAlpha;
  n.b -= (alpha * (n.b - b)) / kInitAlpha;
}

void NeuQuant::alter_neighbours(int rad, int i, int r, int g, int b) {
  const int netsize = static_cast<int>(net_.size());
  const int lo = std::max(i - rad, -1);
  const int hi = std::min(i + rad, netsize);
  int j = i + 1;
  int k = i - 1;
  std::size_t m = 1;
  auto pull = [&](Neuron& n, std::int64_t a) {
    n.r -= static_cast<int>((a * (n.r - r)) / kAlphaRadBias);
    n.g -= static_cast<int>((a * (n.g - g)) / kAlphaRadBias);
    n.b -= static_cast<int>((a * (n.b - b)) / kAlphaRadBias);
  };
  while (j < hi || k > lo) {
    const std::int64_t a = m < radpower_.size() ? radpower_[m] : 0;
    ++m;
    if (j < hi) pull(net_[static_cast<std::size_t>(j++)], a);
    if (k > lo) pull(net_[static_cast<std::size_t>(k--)], a);
  }
}

void NeuQuant::build_index() {
  std::stable_sort(net_.begin(), net_.end(), [](const Neuron& a, const Neuron& b) { return a.g < b.g; });
  // green_index_[g] is the first sorted position whose green is >= g (or the closest).
  std::size_t pos = 0;
  for (int g = 0; g < 256; ++g) {
    while (pos < net_.size() && net_[pos].g < g) ++pos;
    green_index_[static_cast<std::size_t>(g)] = static_cast<int>(std::min(pos, net_.size() - 1));
  }
  // The entries' channels in sorted order, padded to whole lanes with entries too far to win.
  const std::size_t padded = (net_.size() + 7) / 8 * 8;
  lane_r_.assign(padded, 1000);
  lane_g_.assign(padded, 1000);
  lane_b_.assign(padded, 1000);
  for (std::size_t i = 0; i < net_.size(); ++i) {
    lane_r_[i] = net_[i].r;
    lane_g_[i] = net_[i].g;
    lane_b_[i] = net_[i].b;
  }
}

namespace {

using Lanes = int __attribute__((vector_size(32)));  // eight ints
constexpr int kLanes = 8;


}  // namespace

// Every entry's distance at once, eight at a time: the entry found is the nearest, and among
// equally near ones the one a search outward from this green would meet first (rank 0 the
// first entry of this green, 1 the one below it, 2 the one after the first, ...), so the
// answer is the search's. Key = distance x 512 + rank; the smallest key names the entry.
[[gnu::target_clones("avx2", "default")]] int NeuQuant::nearest(int r, int g, int b) const {
  const int first = green_index_[static_cast<std::size_t>(std::clamp(g, 0, 255))];
  Lanes best = Lanes{} + std::numeric_limits<int>::max();
  Lanes at = Lanes{0, 1, 2, 3, 4, 5, 6, 7} - first;
  for (std::size_t p = 0; p < lane_r_.size(); p += kLanes) {
    Lanes lr, lg, lb;
    std::memcpy(&lr, lane_r_.data() + p, sizeof lr);
    std::memcpy(&lg, lane_g_.data() + p, sizeof lg);
    std::memcpy(&lb, lane_b_.data() + p, sizeof lb);
    const Lanes dr = lr - r, dg = lg - g, db = lb - b;
    const Lanes d = dr * dr + dg * dg + db * db;
    const Lanes rank = at >= 0 ? at * 2 : -at * 2 - 1;
    const Lanes key = d * 512 + rank;
    best = key < best ? key : best;
    at += kLanes;
  }
  int key = best[0];
  for (int i = 1; i < kLanes; ++i) key = std::min(key, best[i]);
  const int rank = key & 511;
  const int p = rank % 2 == 0 ? first + rank / 2 : first - (rank + 1) / 2;
  return net_[static_cast<std::size_t>(p)].index;
}

}  // namespace quoril
