// The repairs made to a record read without error, before the session uses it.
#include "settings/settings.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace quoril {

namespace {

// Decodes the code point starting at `i` (the text is valid UTF-8: it came from the file).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) { length = 1; return c; }
  length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (i + length > s.size()) { length = 1; return c; }
  char32_t cp = c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string trim_unicode_whitespace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t length;
    if (!is_unicode_whitespace(decode_at(s, begin, length))) break;
    begin += length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;  // back up to the first byte of the last code point
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t length;
    if (!is_unicode_whitespace(decode_at(s, start, length))) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool keep_pressure_profile(std::vector<std::string>& kept_names, DevicePressureProfile& profile) {
  profile.device = trim_unicode_whitespace(profile.device);
  if (profile.device.empty()) return false;
  if (std::find(kept_names.begin(), kept_names.end(), profile.device) != kept_names.end()) return false;
  auto curve = sanitize_pressure_curve(std::move(profile.curve));
  if (!curve) return false;
  profile.curve = std::move(*curve);
  kept_names.push_back(profile.device);
  return true;
}

void repair_settings(AppSettings& s) {
  if (s.tool_gradient) sanitize_gradient_stops(s.tool_gradient->stops);
  for (ToolGradient& preset : s.gradient_presets) sanitize_gradient_stops(preset.stops);

  std::vector<Rgb8> history;
  for (const Rgb8& colour : s.color_history)
    if (std::find(history.begin(), history.end(), colour) == history.end()) history.push_back(colour);
  if (history.size() > kColorHistoryMax) history.resize(kColorHistoryMax);
  s.color_history = std::move(history);

  if (s.swatch_palettes.size() > kSwatchPalettesMax) s.swatch_palettes.resize(kSwatchPalettesMax);
  if (s.active_swatch_palette >= s.swatch_palettes.size())
    s.active_swatch_palette = s.swatch_palettes.empty() ? 0 : s.swatch_palettes.size() - 1;

  s.eyedropper.radius = std::min(s.eyedropper.radius, kEyedropperRadiusMax);

  if (s.pen_pressure_curve) s.pen_pressure_curve = sanitize_pressure_curve(std::move(*s.pen_pressure_curve));
  if (s.pen_pressure_gamma) {
    auto gamma = sanitize_pressure_curve(PressureGamma{*s.pen_pressure_gamma});
    s.pen_pressure_gamma.reset();
    if (gamma) s.pen_pressure_gamma = std::get<PressureGamma>(*gamma).exponent;
  }
  std::vector<std::string> kept_names;
  std::erase_if(s.pen_pressure_profiles,
                [&](DevicePressureProfile& p) { return !keep_pressure_profile(kept_names, p); });

  // A thumbnail name is later joined to the thumbnails folder and deleted: anything but one
  // plain file name could reach outside it.
  for (HomeRecentEntry& entry : s.home_recent)
    if (entry.thumb && !is_plain_file_name(*entry.thumb)) entry.thumb.reset();
}

}  // namespace quoril
