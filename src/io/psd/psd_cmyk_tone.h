// Tone adjustments of CMYK and grayscale documents on the document's own channels. Photoshop
// applies an Invert, Posterize, Levels, Curves or Brightness/Contrast layer of a CMYK document
// to each ink plate, black among them, and a Threshold to the picture's lightness, in black
// ink alone; a grayscale document's adjustments act on its grey before any profile takes it
// to sRGB. No change of the converted RGB colours gives the same picture. The import keeps
// the stack below such a layer in the document's channels (a running composite of the plain
// layers under it), applies the tone to it and brings the layer in as the pixels that gives.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/psd/psd_reader.h"

namespace quoril {

// One table a plate over the stored values (255 no ink), the master curve folded into each.
// A grey document uses the first plate's table.
struct PsdCmykTone {
  std::string kind;  // "Invert", "Posterize", "Levels", "Curves", "Brightness/Contrast" or "Threshold"
  std::array<std::array<std::uint8_t, 256>, 4> plates{};
  // A Threshold's level: darker lightness goes black, the rest white; the plates are unused.
  std::optional<std::uint8_t> threshold;
};

// The tone of an Invert, Posterize, Levels, Curves, Brightness/Contrast or Threshold block
// among a record's additional information from `start`; none for another kind, or a block
// that does not read (the adjustment reader says why).
std::optional<PsdCmykTone> read_psd_cmyk_tone(std::span<const std::uint8_t> bytes, std::size_t start, bool psb);

// The composite of the layers so far, as stored inks (or a grey document's grey in the first
// three) and coverage, 0..1 a channel.
class PsdCmykComposite {
 public:
  PsdCmykComposite(std::uint32_t width, std::uint32_t height, bool grey = false);
  static std::uint64_t bytes_for(std::uint32_t width, std::uint32_t height) {
    return std::uint64_t{width} * height * 5 * sizeof(float);
  }

  // A layer over the composite in Normal mode: its stored plates (`stored` canvas RGBA with
  // cyan, magenta, yellow in the colour bytes; `black` the stored black, empty for none),
  // through its mask, at `opacity`.
  void add(std::span<const std::uint8_t> stored, std::span<const std::uint8_t> black,
           std::span<const std::uint8_t> mask, float opacity);

  // The tone applied to the composite: its RGB pixels (the composite's coverage as alpha; a
  // grey document's still its grey, for its profile to convert), and the composite after the
  // adjustment layer, through its mask at `opacity`.
  std::vector<std::uint8_t> apply(const PsdCmykTone& tone, std::span<const std::uint8_t> mask, float opacity,
                                  const PsdCmykTransform* cmyk);

 private:
  std::uint32_t width_, height_;
  bool grey_;
  std::vector<float> planes_;  // c, m, y, k, alpha a pixel
};

}  // namespace quoril
