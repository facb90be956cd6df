// Colours as Photoshop's descriptors keep them, in whichever model the colour picker used:
// RGB (0..255, or the linear floats of 32-bit documents), HSB, CMYK ink percentages, a grey
// ink percentage or Lab. Each comes to the document's RGB the way its pixels do: CMYK through
// the document's conversion when it has one, 32-bit floats through the same sRGB encoding.
#pragma once

#include <expected>
#include <string>

#include "common/rgb8.h"
#include "io/psd/psd_descriptor_fields.h"
#include "io/psd/psd_reader.h"

namespace quoril {

// `colour` is the object value ("RGBC", "HSBC", "CMYC", "Grsc", "LbCl"); the model is told by
// its channel keys, the class named only in the messages. A channel far outside its range, a
// colour-book entry without values or a missing channel gives the reason.
std::expected<Rgb8, std::string> read_psd_descriptor_colour(const ActionDescriptor& d, const DescriptorValue& colour,
                                                            const PsdCmykTransform* cmyk = nullptr);

}  // namespace quoril
