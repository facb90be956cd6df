// The NeuQuant neural-net colour quantiser (a Kohonen self-organising map over RGB): trained
// once on a colour sample, then a nearest-colour lookup sorted by green. Integer arithmetic
// throughout, so the palette is the same on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quoril {

class NeuQuant {
 public:
  // `sample` is RGBA (alpha ignored); `colours` 2..256; `sample_factor` 1..30 (1 learns from
  // every pixel, 10 from a tenth).
  NeuQuant(std::span<const std::uint8_t> sample, int colours, int sample_factor);

  // Lloyd's passes over the sample after the learning: each entry moves to the mean of the
  // sample's pixels nearest to it, which brings the palette closer to the picture (the net
  // leaves entries between the colours it saw).
  void refine(std::span<const std::uint8_t> sample, int passes);

  int colour_count() const { return static_cast<int>(net_.size()); }
  // Entry i of the palette, as (r, g, b).
  std::array<std::uint8_t, 3> colour(int i) const;
  // The palette entry nearest to (r, g, b) by the sum of squared differences, the error a
  // picture's closeness is measured by (of equally near ones, the one whose green is closest
  // in the sorted order).
  int nearest(int r, int g, int b) const;

 private:
  struct Neuron {
    int r, g, b, index;
  };
  void learn(std::span<const std::uint8_t> sample, int sample_factor);
  int contest(int r, int g, int b);
  void alter_single(int alpha, int i, int r, int g, int b);
  void alter_neighbours(int rad, int i, int r, int g, int b);
  void build_index();

  std::vector<Neuron> net_;
  std::vector<int> bias_;
  std::vector<int> freq_;
  std::vector<int> radpower_;
  std::array<int, 256> green_index_{};
  std::vector<int> lane_r_, lane_g_, lane_b_;  // the sorted entries' channels, for nearest()
  std::vector<std::array<std::uint8_t, 3>> palette_;  // by original index
};

}  // namespace quoril
