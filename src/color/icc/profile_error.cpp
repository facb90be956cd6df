/*
 * Turns an error kind into the sentence shown when an import stops. fmt_profile_conversion_error
 * picks one of three sentences and, except when memory ran out, sets the short phrase from
 * profile_error_reason in its parentheses.
 */
#include "color/icc/profile_error.h"

#include <fmt/format.h>

namespace quoril {

std::string_view profile_error_reason(ProfileConversionError error) {
  using E = ProfileConversionError;
  // There is no default case, so a compiler can warn about a new kind that has no phrase. The
  // return after the switch covers values outside the enum. The views point at string literals and
  // stay valid.
  switch (error) {
    case E::ProfileTooLarge: return "the profile is too large";
    case E::ProfileTooComplex: return "the profile is too complex";
    case E::ProfileMalformed: return "the profile data is malformed";
    case E::MetadataMalformed: return "the color metadata is malformed";
    case E::NotRgbProfile: return "the profile is not an RGB profile";
    case E::UnsupportedConnectionSpace: return "the profile uses an unsupported connection space";
    case E::UnsupportedProfileClass: return "the profile class is unsupported";
    case E::UnsupportedHdrTransfer: return "the profile uses an unsupported HDR transfer function";
    case E::UnsupportedMetadataColorSpace: return "the color metadata describes an unsupported color space";
    case E::ExternalProfileLink: return "the bitmap links to an external color profile";
    case E::UnsupportedPixelFormat: return "profile conversion for this pixel format is unsupported";
    case E::NoSafeConversion: return "the profile has no safe conversion to sRGB";
    case E::PixelBufferMalformed: return "the decoded pixel buffer is malformed";
    case E::PixelConversionFailed: return "the pixel conversion failed";
    case E::OutOfMemory: return "";
  }
  return "";
}

std::string fmt_profile_conversion_error(ProfileConversionError error) {
  using E = ProfileConversionError;
  // Handled first because its reason is empty and would leave bare parentheses in the sentences
  // below.
  if (error == E::OutOfMemory)
    return "Quoril did not have enough memory to convert this file's embedded color profile. "
           "Close other documents or applications and try again. Nothing was imported.";
  // These two kinds blame the color metadata, so the sentence must not speak of an embedded
  // profile.
  if (error == E::MetadataMalformed || error == E::UnsupportedMetadataColorSpace)
    return fmt::format(
        "This file uses color metadata Quoril cannot convert safely ({}). Convert it to sRGB in "
        "a color-managed editor and try again. Nothing was imported.",
        profile_error_reason(error));
  // ProfileTooLarge, for example, puts "(the profile is too large)" after "safely".
  return fmt::format(
      "This file uses an embedded color profile Quoril cannot convert safely ({}). Convert it "
      "to sRGB in a color-managed editor and try again. Nothing was imported.",
      profile_error_reason(error));
}

}  // namespace quoril
