/*
 * Turns the bytes of a palette file into a named list of colours, or into one sentence saying why
 * not. The file reader loads the bytes under a size limit, the parser walks them line by line, and
 * the naming step then picks a name from the parsed result or from the path. The first error ends
 * the parse, so no partial palette comes out. Names from either source go through the same
 * cleaning, which expects valid UTF-8: the parser checks its whole text first, and a file name is
 * converted beforehand.
 */
#include "color/paint/gimp_palette.h"

#include <charconv>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "common/system_error.h"
#include "common/unicode_text.h"
#include "common/utf8_encode.h"
#include "common/utf8_lossy.h"
#include "files/bounded_read.h"
#include "settings/toml_writer.h"

namespace quoril {

namespace {

// A decimal integer with an optional sign ("+" allowed); a lone sign is no integer.
template <class I>
std::optional<I> parse_integer(std::string_view t) {
  // std::from_chars takes no leading plus, so one is removed here; "+12" reads as 12 and "+" alone
  // is left empty and refused.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return std::nullopt;
  I v{};
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return v;
}

bool is_name_break(char32_t c) { return is_unicode_white_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

// Works on decoded characters, so the limit counts code points, not bytes, and a cut never splits
// a UTF-8 sequence.
std::string clean_palette_name(std::string_view text) {
  std::string out;
  std::size_t chars = 0;
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size() && chars < kPaletteNameCharsMax;) {
    const Utf8Decoded d = decode_utf8_at(text, i);
    const char32_t c = d.c;
    i += d.len;
    if (is_name_break(c)) {
      // A break is only noted here and written once a later character arrives, so a run gives one
      // space and a trailing run gives none. While nothing has been written, chars is 0 and
      // leading breaks vanish. " a \t b " becomes "a b".
      pending_space = chars > 0;
      continue;
    }
    if (pending_space) {
      pending_space = false;
      // The space goes in only while it and the character after it both fit.
      if (chars + 2 <= kPaletteNameCharsMax) {
        out += ' ';
        ++chars;
      }
    }
    append_utf8(out, c);
    ++chars;
  }
  return out;
}

std::expected<GimpPalette, std::string> parse_gimp_palette(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!settings_detail::is_valid_utf8(text))
    return std::unexpected(std::string("palette is not valid UTF-8: invalid byte sequence"));
  if (text.empty()) return std::unexpected(std::string("palette file is empty"));

  GimpPalette out;
  std::size_t line_no = 0;
  // pos may equal text.size() so that the empty piece after a final line feed is still visited and
  // ends the loop below. On the last line pos becomes size + 1, which also stops the loop.
  for (std::size_t pos = 0; pos <= text.size();) {
    std::size_t end = text.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (last && line.empty() && line_no > 0) break;  // the text ended with a line feed
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank and comment lines count too, so the numbers in messages match those a text editor
    // shows.
    ++line_no;

    if (line_no == 1) {
      if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
      if (trim_white_space(line) != "GIMP Palette") return std::unexpected(std::string("missing GIMP Palette header on line 1"));
      if (last) break;
      continue;
    }
    line = trim_white_space(line);
    if (line.empty() || line.front() == '#') {
    } else if (line.starts_with("Name:")) {
      // The name is cleaned before the test, so a "Name:" line holding only white space keeps the
      // name from an earlier line.
      std::string name = clean_palette_name(line.substr(5));
      if (!name.empty()) out.name = std::move(name);
    } else if (line.starts_with("Columns:")) {
      const auto t = split_white_space(line.substr(8));
      if (t.empty()) return std::unexpected(fmt::format("line {}: Columns requires an integer", line_no));
      // The value is parsed only to refuse a malformed file; nothing of it reaches the result.
      if (t.size() > 1 || !parse_integer<std::uint32_t>(t[0]) || t[0].front() == '-')
        return std::unexpected(fmt::format("line {}: invalid Columns value", line_no));
    } else {
      const auto t = split_white_space(line);
      static constexpr const char* kChannel[] = {"red", "green", "blue"};
      Rgb8 rgb{};
      // Only the first three fields are read, so "255 128 0 Orange" gives {255, 128, 0} and the
      // rest of the line is ignored.
      for (std::size_t k = 0; k < 3; ++k) {
        if (k >= t.size()) return std::unexpected(fmt::format("line {}: expected red, green, and blue values", line_no));
        // Parsed as signed, so "-5" reaches the range check and is reported as outside 0..255,
        // while "1x" is reported as invalid.
        const auto v = parse_integer<std::int32_t>(t[k]);
        if (!v) return std::unexpected(fmt::format("line {}: invalid {} value {}", line_no, kChannel[k], t[k]));
        if (*v < 0 || *v > 255)
          return std::unexpected(fmt::format("line {}: {} value {} is outside 0..255", line_no, kChannel[k], *v));
        rgb[k] = static_cast<std::uint8_t>(*v);
      }
      // Tested before the push, so exactly kGimpPaletteColorsMax colours pass and one more refuses
      // the whole file.
      if (out.colors.size() >= kGimpPaletteColorsMax)
        return std::unexpected(fmt::format("palette contains more than {} colors", kGimpPaletteColorsMax));
      out.colors.push_back(rgb);
    }
    if (last) break;
  }
  if (out.colors.empty()) return std::unexpected(std::string("palette contains no colors"));
  return out;
}

std::string imported_palette_name(const GimpPalette& palette, const std::filesystem::path& path) {
  if (palette.name) return *palette.name;
  const std::string file = path.filename().native();
  const std::size_t dot = file.rfind('.');
  // Only the last extension goes: "warm.v2.gpl" gives "warm.v2". A dot in first place starts a
  // hidden file's name, not an extension, so ".gpl" stays whole.
  const std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  std::string name = clean_palette_name(
      utf8_lossy({reinterpret_cast<const std::uint8_t*>(stem.data()), stem.size()}));
  return name.empty() ? std::string("Imported palette") : name;
}

std::expected<SwatchPalette, std::string> read_gimp_palette_file(const std::filesystem::path& path) {
  auto bytes = read_bounded_file(path, kGimpPaletteBytesMax);
  if (!bytes) {
    const std::string shown = path.string();
    // The final else takes every alternative not named before it, so an alternative added to
    // BoundedReadError would be reported as a memory shortage unless it gets its own branch.
    return std::unexpected(std::visit(
        [&](const auto& e) -> std::string {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, BoundedReadError::Io>) {
            return fmt::format("could not open {}: {}", shown, system_error_text(e.error_number));
          } else if constexpr (std::is_same_v<E, BoundedReadError::NotRegularFile>) {
            return fmt::format("could not open {}: not a regular file", shown);
          } else if constexpr (std::is_same_v<E, BoundedReadError::TooLarge>) {
            return fmt::format("palette file is larger than the {}-byte limit", kGimpPaletteBytesMax);
          } else {
            return fmt::format("could not read {}: not enough memory", shown);
          }
        },
        bytes.error().value));
  }
  auto parsed = parse_gimp_palette(*bytes);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // Braced initialisers are evaluated left to right, so the name is worked out before the colours
  // are moved away.
  return SwatchPalette{imported_palette_name(*parsed, path), std::move(parsed->colors)};
}

}  // namespace quoril
