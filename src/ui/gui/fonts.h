// The interface's fonts: which font files make up each family (the definition set), and
// the baked font atlas built from it for one pixels-per-point factor.
//
// Families list their fonts in the order glyphs are looked up: the first font that has a
// glyph draws it. The proportional family is the desktop's UI face, the toolkit's own font,
// the Phosphor icon font and, last, a CJK face; "semibold" puts the UI face's semibold in
// front of that list. The toolkit bakes glyphs ahead of time, so the atlas holds a fixed set
// of sizes per family and the CJK glyphs only for a Japanese interface, at body size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace quoril {

inline constexpr const char* kFontPhosphor = "phosphor";
inline constexpr const char* kFontSystemUi = "system-ui";
inline constexpr const char* kFontSystemUiSemibold = "system-ui-semibold";
inline constexpr const char* kFontSystemCjk = "system-cjk";
inline constexpr const char* kFontToolkitDefault = "toolkit-default";
inline constexpr const char* kFamilyProportional = "proportional";
inline constexpr const char* kFamilyMonospace = "monospace";
inline constexpr const char* kFamilySemibold = "semibold";


struct FontData {
  std::string name;
  // The file's bytes; empty for the toolkit's built-in font.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::span<const std::uint8_t> embedded;  // data carried inside the program
  std::uint32_t face_index = 0;
  std::optional<float> weight_axis;  // the variable font's `wght` setting
  bool builtin = false;
  std::filesystem::path source;  // for diagnostics
};

struct FontFamilyDef {
  std::string name;
  std::vector<std::string> fonts;
};

struct FontDefinitions {
  std::vector<FontData> data;
  std::vector<FontFamilyDef> families;

  const FontData* find_data(std::string_view name) const;
  const FontFamilyDef* find_family(std::string_view name) const;
  FontFamilyDef* find_family(std::string_view name);
};

// One face of the desktop's own UI typeface as the font configuration names it.
struct DesktopFace {
  std::filesystem::path file;
  std::uint32_t face_index = 0;
};

// Everything setup_ui_fonts reads from outside, so that tests can replace it.
struct FontEnvironment {
  std::optional<std::string> windir;
  // The whole file, or nothing when it cannot be read.
  std::function<std::optional<std::vector<std::uint8_t>>(const std::filesystem::path&)> read;
  // The desktop's UI face (regular, semibold) and its Japanese face, when a font
  // configuration service answers; checked before the fixed candidate paths.
  std::function<std::optional<DesktopFace>()> desktop_regular;
  std::function<std::optional<DesktopFace>()> desktop_semibold;
  std::function<std::optional<DesktopFace>()> desktop_cjk;
};

// The environment of this machine: fontconfig, WINDIR and bounded file reads.
FontEnvironment system_font_environment();

FontDefinitions setup_ui_fonts(const FontEnvironment& env);
inline FontDefinitions setup_ui_fonts() { return setup_ui_fonts(system_font_environment()); }

// The Phosphor icon font carried inside the program (empty when the build had none).
std::span<const std::uint8_t> phosphor_font_data();

enum class FontFamily : std::uint8_t { Proportional, Semibold, Monospace };

// The baked fonts of one atlas: one merged font per (family, size).
class FontSet {
 public:
  // The baked font of the family whose size is nearest to size_pt.
  ImFont* font(FontFamily family, float size_pt) const;
  void add(FontFamily family, float size_pt, ImFont* font) { fonts_[{family, key(size_pt)}] = font; }
  bool empty() const { return fonts_.empty(); }

 private:
  static int key(float size_pt) { return static_cast<int>(size_pt * 10.0f + 0.5f); }
  std::map<std::pair<FontFamily, int>, ImFont*> fonts_;
};

struct AtlasOptions {
  float pixels_per_point = 1.0f;
  bool cjk_glyphs = false;  // bake the Japanese glyphs (all of them at the main text sizes)
  // Only what the interface's own texts and icons draw, at every size: an atlas a fraction of
  // the whole one's baking time, for the frames until the whole one is ready. A glyph it has
  // is drawn exactly as the whole atlas draws it.
  bool interface_glyphs_only = false;
  std::string interface_language = "en-US";  // whose texts those are
};

// Replaces the atlas's fonts with the baked families and builds it. The definitions must
// outlive the atlas (it refers to their bytes).
FontSet build_font_atlas(ImFontAtlas& atlas, const FontDefinitions& defs, const AtlasOptions& options);

// The sizes in points baked for each family.
std::span<const float> baked_sizes(FontFamily family);

inline constexpr float kTextSmall = 11.0f;
inline constexpr float kTextBody = 12.5f;
inline constexpr float kTextButton = 12.5f;
inline constexpr float kTextHeading = 17.0f;

}  // namespace quoril
