#include "io/animation/neuquant.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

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
}

int NeuQuant::nearest(int r, int g, int b) const {
  const int netsize = static_cast<int>(net_.size());
  int bestd = std::numeric_limits<int>::max();
  int best = 0;
  // Search outward from the first neuron of this green; a neuron whose green alone is as
  // far as the best distance ends that direction.
  int i = green_index_[static_cast<std::size_t>(std::clamp(g, 0, 255))];
  int j = i - 1;
  while (i < netsize || j >= 0) {
    if (i < netsize) {
      const Neuron& n = net_[static_cast<std::size_t>(i)];
      const int dg = n.g - g;
      if (dg >= bestd) {
        i = netsize;
      } else {
        ++i;
        const int d = dg + std::abs(n.r - r) + std::abs(n.b - b);
        if (d < bestd) {
          bestd = d;
          best = n.index;
        }
      }
    }
    if (j >= 0) {
      const Neuron& n = net_[static_cast<std::size_t>(j)];
      const int dg = g - n.g;
      if (dg >= bestd) {
        j = -1;
      } else {
        --j;
        const int d = dg + std::abs(n.r - r) + std::abs(n.b - b);
        if (d < bestd) {
          bestd = d;
          best = n.index;
        }
      }
    }
  }
  return best;
}

}  // namespace quoril
