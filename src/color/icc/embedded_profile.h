// Embedded colour profiles on import: deciding whether an image's ICC profile leaves its
// pixels alone, converts them to sRGB, or refuses the file, and the row transform that
// applies a conversion to RGBA8 pixels (alpha untouched).
//
// Every size, count and offset of a profile is checked here before Little CMS sees it. The
// conversions returned are shared and read-only; any thread may run them.
#pragma once

#include "color/icc/profile_error.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

inline constexpr std::size_t kMaxEmbeddedProfileBytes = 4'194'304;

// An RGB profile's transform to sRGB (RGBA8 in, RGBA8 out) or a gray profile's 256-entry
// table of RGB triples. Opaque; run it with transform_rgba_rows.
struct ColorConversion;

struct ProfileOutcome {
  enum class Kind : std::uint8_t {
    NoProfile,    // keep the pixels
    BuiltinSrgb,  // the built-in profile byte for byte: keep the pixels
    Unchanged,    // converting moves no probe colour by more than one level: keep the pixels
    Converted,    // run `conversion` over the pixels
    Ignored,      // a profile for another colour model than the image's: keep the pixels
  };
  Kind kind = Kind::NoProfile;
  std::string name;  // display name, for Unchanged, Converted and Ignored
  std::shared_ptr<const ColorConversion> conversion;  // Converted only
};

std::expected<void, ProfileConversionError> check_embedded_profile_limits(
    std::span<const std::uint8_t> profile);
// The checks above without the size limit, for profiles read under another budget: the
// header, the tag table (no repeats, no overlaps, every element inside the file) and the
// text and table budgets. Little CMS sizes some allocations from counts inside the tags
// (a multi-language text's record count), so a few hundred bytes could otherwise ask it
// for gigabytes.
std::expected<void, ProfileConversionError> check_icc_tag_table(std::span<const std::uint8_t> profile);
// The profile as the checks above take it: when its text passes their budget, the text tags
// no transform or name reads ('targ' measurement data, 'cprt', 'dmnd', 'dmdd', 'vued') are
// left out, largest first, until the rest fits, and the profile is laid out again without
// them (its ID cleared, as its bytes changed). Only the tag table is read to decide that: the
// left-out text is never parsed. Any other profile comes back byte for byte, for the checks to
// judge (a malformed one stays malformed).
std::vector<std::uint8_t> without_unread_text_tags(std::span<const std::uint8_t> profile);
// What the image stores, as the profile step needs it: its colour model and whether its
// samples have 16 bits (the conversion then also takes them at full precision).
enum class SampleModel : std::uint8_t { Rgb, Gray };
struct ImageSamples {
  SampleModel model = SampleModel::Rgb;
  bool sixteen_bit = false;
};

// None: the file has no profile. A gray profile on an RGB image (or an RGB one on a gray
// image) describes other pixels than the file holds: it is ignored.
std::expected<ProfileOutcome, ProfileConversionError> convert_embedded_rgb_profile(
    std::optional<std::span<const std::uint8_t>> profile, ImageSamples samples = {});

// The profile's 'desc' text (version 2 'desc' or version 4 'mluc'), or none.
std::optional<std::string> icc_profile_description(std::span<const std::uint8_t> profile);
// At most 80 visible characters, separators folded, quotes made apostrophes;
// "embedded RGB profile" when nothing is left.
std::string profile_display_name(const std::optional<std::string>& description);

// Runs the outcome's conversion over every row of `pixels` (RGBA8, `width` pixels a row),
// keeping each alpha byte; only checks the buffer for the other outcomes. Rows already
// converted stay converted when a later row fails.
std::expected<void, ProfileConversionError> transform_rgba_rows(const ProfileOutcome& outcome,
                                                                std::span<std::uint8_t> pixels,
                                                                std::uint64_t width);

// The same for 16-bit straight RGBA samples (`width` pixels a row, a gray image with its level
// in the red sample), written as RGBA8 into `out`; the outcome must have been made for
// 16-bit samples. Other outcomes scale the samples to 8 bits.
std::expected<void, ProfileConversionError> transform_rgba16_rows(const ProfileOutcome& outcome,
                                                                  std::span<const std::uint16_t> samples,
                                                                  std::span<std::uint8_t> out, std::uint64_t width);

bool is_tiff_signature(std::span<const std::uint8_t> head);

}  // namespace quoril
