// Colours as Photoshop's descriptors keep them, in whichever model the colour picker used:
// RGB (0..255, or the linear floats of 32-bit documents), HSB, CMYK ink percentages, a grey
// ink percentage or Lab. Each comes to the document's RGB the way its pixels do: CMYK through
// the document's conversion when it has one, 32-bit floats through the same sRGB encoding.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "common/rgb8.h"
#include "io/psd/psd_descriptor_fields.h"
#include "io/psd/psd_reader.h"

namespace quoril {

// `colour` is the object value ("RGBC", "HSBC", "CMYC", "Grsc", "LbCl"); the model is told by
// its channel keys, the class named only in the messages. A channel far outside its range, a
// colour-book entry without values or a missing channel gives the reason.
// A 32-bit document keeps even its 0..255 RGB channels and its grey ink in linear light
// (`linear_rgb`); they are encoded as its floats are.
std::expected<Rgb8, std::string> read_psd_descriptor_colour(const ActionDescriptor& d, const DescriptorValue& colour,
                                                            const PsdCmykTransform* cmyk = nullptr,
                                                            bool linear_rgb = false);

// A colour of Photoshop's binary colour structure: its colour-space word (0 RGB, 1 HSB, 2 CMYK,
// 7 Lab, 8 grey) and four 16-bit values; none for another space.
std::optional<Rgb8> psd_colour_structure_to_rgb(std::uint16_t space, const std::array<std::uint16_t, 4>& v,
                                                const PsdCmykTransform* cmyk = nullptr);

// A Lab colour object as a Lab document stores its pixels (L x 2.55, a + 128, b + 128); none
// for a colour of another model or with a channel that cannot be read.
std::optional<std::array<std::uint8_t, 3>> psd_descriptor_lab_bytes(const ActionDescriptor& d,
                                                                   const DescriptorValue& colour);
// Those stored Lab bytes as the document's RGB, the way its pixels come; sets `clipped` when
// given and the colour lies outside sRGB.
Rgb8 psd_lab_bytes_to_rgb(const std::array<std::uint8_t, 3>& lab, bool* clipped = nullptr);

// The grey of the same lightness, for a grey document: the sRGB colour's luminance.
Rgb8 psd_grey_of(const Rgb8& rgb);

}  // namespace quoril
