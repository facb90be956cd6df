// Why an embedded colour profile (or the colour metadata around it) stops an import. The
// kind is one byte; the text shown to the user is built from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quoril {

enum class ProfileConversionError : std::uint8_t {
  TooLarge = 0,
  TooComplex = 1,
  Malformed = 2,
  MetadataMalformed = 3,
  NotRgb = 4,
  UnsupportedConnectionSpace = 5,
  UnsupportedClass = 6,
  UnsupportedHdr = 7,
  UnsupportedColorSpace = 8,
  LinkedProfile = 9,
  UnsupportedPixelFormat = 10,
  NoSafeConversion = 11,
  MalformedPixelBuffer = 12,
  PixelConversionFailed = 13,
  OutOfMemory = 14,
};

// The reason that stands inside the message ("the profile is too large"); empty for
// OutOfMemory, whose message has no reason.
std::string_view profile_error_reason(ProfileConversionError error);
// The whole sentence shown to the user.
std::string profile_error_message(ProfileConversionError error);

}  // namespace quoril
