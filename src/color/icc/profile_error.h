// Why an embedded colour profile (or the colour metadata around it) stops an import. The
// kind is one byte; the text shown to the user is built from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quoril {

enum class ProfileConversionError : std::uint8_t {
  ProfileTooLarge = 0,
  ProfileTooComplex = 1,
  ProfileMalformed = 2,
  MetadataMalformed = 3,
  NotRgbProfile = 4,
  UnsupportedConnectionSpace = 5,
  UnsupportedProfileClass = 6,
  UnsupportedHdrTransfer = 7,
  UnsupportedMetadataColorSpace = 8,
  ExternalProfileLink = 9,
  UnsupportedPixelFormat = 10,
  NoSafeConversion = 11,
  PixelBufferMalformed = 12,
  PixelConversionFailed = 13,
  OutOfMemory = 14,
};

// The reason that stands inside the message ("the profile is too large"); empty for
// OutOfMemory, whose message has no reason.
std::string_view profile_error_reason(ProfileConversionError error);
// The whole sentence shown to the user.
std::string fmt_profile_conversion_error(ProfileConversionError error);

}  // namespace quoril
